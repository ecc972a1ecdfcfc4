#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

namespace NJIX {

// Small vector of plain values: up to N elements live inside the object; past N all of them live
// in one heap block, whose address then takes the place of the inline elements and whose first
// bytes hold its capacity. Mesh records keep their short id lists in it (an edge's triangles, a
// vertex's fan, a polygon's loop), so the common sizes need no allocation, and a list costs the
// inline slots and a 32-bit size only (the object is aligned as T, not as a pointer).
//
// The heap block grows geometrically, so pushing k elements costs O(k) copies even for a vertex of
// huge valence; shrinking back to N elements or fewer releases it. Growing past N or shrinking back
// moves the elements: references to elements do not survive a change of size across N (iterators,
// which hold positions, do).
template <unsigned N, class T>
class CMVector
{
  static_assert(N > 0, "CMVector needs at least one inline slot");
  static_assert(std::is_trivially_copyable_v<T>, "CMVector holds plain values only");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "heap blocks are aligned as operator new aligns");

public:
  using value_type = T;
  using size_type = unsigned;

  // Index-based iterator: elements are split between two storages, so no raw pointer walks them.
  template <class Owner, class Ref>
  class Iter
  {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::remove_reference_t<Ref>*;
    using reference = Ref;

    Iter() = default;
    Iter(Owner* owner, unsigned pos) : m_Owner(owner), m_Pos(pos) {}
    Ref operator*() const { return (*m_Owner)[m_Pos]; }
    pointer operator->() const { return &(*m_Owner)[m_Pos]; }
    Ref operator[](difference_type d) const { return (*m_Owner)[unsigned(m_Pos + d)]; }
    Iter& operator++() { ++m_Pos; return *this; }
    Iter operator++(int) { Iter old = *this; ++m_Pos; return old; }
    Iter& operator--() { --m_Pos; return *this; }
    Iter operator--(int) { Iter old = *this; --m_Pos; return old; }
    Iter& operator+=(difference_type d) { m_Pos = unsigned(m_Pos + d); return *this; }
    Iter& operator-=(difference_type d) { m_Pos = unsigned(m_Pos - d); return *this; }
    friend Iter operator+(Iter it, difference_type d) { return it += d; }
    friend Iter operator+(difference_type d, Iter it) { return it += d; }
    friend Iter operator-(Iter it, difference_type d) { return it -= d; }
    friend difference_type operator-(const Iter& a, const Iter& b) { return difference_type(a.m_Pos) - difference_type(b.m_Pos); }
    friend bool operator==(const Iter& a, const Iter& b) { return a.m_Pos == b.m_Pos; }
    friend auto operator<=>(const Iter& a, const Iter& b) { return a.m_Pos <=> b.m_Pos; }

  private:
    Owner* m_Owner = nullptr;
    unsigned m_Pos = 0;
  };
  using iterator = Iter<CMVector, T&>;
  using const_iterator = Iter<const CMVector, const T&>;

  // Construction and copies
  CMVector() = default;
  CMVector(std::initializer_list<T> values)
  {
    for (const T& v : values)
      push_back(v);
  }
  CMVector(const CMVector& other) { copyFrom(other); }
  CMVector(CMVector&& other) noexcept { moveFrom(other); }
  ~CMVector()
  {
    if (onHeap())
      freeBlock(heap());
  }

  // Takes the size of the source, then its elements.
  CMVector& operator=(const CMVector& other)
  {
    if (this != &other)
      copyFrom(other);
    return *this;
  }
  CMVector& operator=(CMVector&& other) noexcept
  {
    if (this != &other)
      moveFrom(other);
    return *this;
  }

  // Queries
  unsigned size() const { return m_Size; }
  bool empty() const { return m_Size == 0; }
  // Number of elements beyond the inline slots (size - N when above N).
  unsigned OverflowSize() const { return m_Size > N ? m_Size - N : 0; }
  // Slots of the heap block; 0 while everything fits inline.
  unsigned OverflowCapacity() const { return onHeap() ? capacityOf(heap()) : 0; }
  static constexpr unsigned InlineCapacity() { return N; }

  T& operator[](unsigned i) { return data()[i]; }
  const T& operator[](unsigned i) const { return data()[i]; }
  T& back() { return (*this)[m_Size - 1]; }
  const T& back() const { return (*this)[m_Size - 1]; }

  // Position of the first element equal to value, -1 when absent.
  int Find(const T& value) const
  {
    const T* elements = data();
    for (unsigned i = 0; i < m_Size; ++i)
      if (elements[i] == value)
        return int(i);
    return -1;
  }
  bool Contains(const T& value) const { return Find(value) >= 0; }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, m_Size); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, m_Size); }

  friend bool operator==(const CMVector& a, const CMVector& b)
  {
    if (a.m_Size != b.m_Size)
      return false;
    const T* x = a.data();
    const T* y = b.data();
    for (unsigned i = 0; i < a.m_Size; ++i)
      if (!(x[i] == y[i]))
        return false;
    return true;
  }

  // Operations
  void push_back(const T& value)
  {
    const T copy = value; // value may live in this vector and move on growth
    setSize(m_Size + 1, copy);
  }
  // New slots take value; existing ones keep theirs.
  void resize(unsigned n, const T& value = T())
  {
    const T copy = value;
    setSize(n, copy);
  }
  // Removes element i, keeping the order of the others; i must be below size().
  void erase(unsigned i)
  {
    T* elements = data();
    std::copy(elements + i + 1, elements + m_Size, elements + i);
    setSize(m_Size - 1, T());
  }
  // Removes the first element equal to value; answers whether one was found.
  bool EraseValue(const T& value)
  {
    const int pos = Find(value);
    if (pos < 0)
      return false;
    erase(unsigned(pos));
    return true;
  }
  void clear() { setSize(0, T()); }
  // Makes room for n elements in total without changing the size (only once past N: below it
  // the elements stay inline).
  void reserve(unsigned n)
  {
    if (onHeap() && n > capacityOf(heap()))
      moveToBlock(n);
  }

private:
  // The block's capacity sits before its elements, in a slot as large as T's alignment.
  static constexpr std::size_t kHead = alignof(T) > sizeof(std::uint32_t) ? alignof(T) : sizeof(std::uint32_t);
  static constexpr std::size_t kInlineBytes = N * sizeof(T) > sizeof(T*) ? N * sizeof(T) : sizeof(T*);

  bool onHeap() const { return m_Size > N; }
  T* inlineData() { return std::launder(reinterpret_cast<T*>(m_Bytes)); }
  const T* inlineData() const { return std::launder(reinterpret_cast<const T*>(m_Bytes)); }
  T* heap() const
  {
    T* elements;
    std::memcpy(&elements, m_Bytes, sizeof elements);
    return elements;
  }
  void setHeap(T* elements) { std::memcpy(m_Bytes, &elements, sizeof elements); }
  T* data() { return onHeap() ? heap() : inlineData(); }
  const T* data() const { return onHeap() ? heap() : inlineData(); }

  static unsigned capacityOf(const T* elements)
  {
    std::uint32_t capacity;
    std::memcpy(&capacity, reinterpret_cast<const unsigned char*>(elements) - kHead, sizeof capacity);
    return capacity;
  }
  static T* newBlock(unsigned capacity)
  {
    unsigned char* block = static_cast<unsigned char*>(::operator new(kHead + std::size_t(capacity) * sizeof(T)));
    const std::uint32_t stored = capacity;
    std::memcpy(block, &stored, sizeof stored);
    return reinterpret_cast<T*>(block + kHead);
  }
  static void freeBlock(T* elements) { ::operator delete(reinterpret_cast<unsigned char*>(elements) - kHead); }

  // While on the heap: the elements into a fresh block of the given capacity.
  void moveToBlock(unsigned capacity)
  {
    T* old = heap();
    T* fresh = newBlock(capacity);
    std::copy_n(old, std::min(m_Size, capacity), fresh);
    freeBlock(old);
    setHeap(fresh);
  }

  void setSize(unsigned n, const T& fill)
  {
    if (n == m_Size)
      return;
    if (n <= N) {
      if (onHeap()) {
        T* old = heap();
        std::copy_n(old, n, inlineData());
        freeBlock(old);
      } else if (n > m_Size) {
        std::fill(inlineData() + m_Size, inlineData() + n, fill);
      }
    } else if (!onHeap()) {
      // As many slots past N as a first overflow of four would give, or n.
      T* fresh = newBlock(std::max(n, N + 4u));
      std::copy_n(inlineData(), m_Size, fresh);
      setHeap(fresh);
      std::fill(fresh + m_Size, fresh + n, fill);
    } else {
      const unsigned capacity = capacityOf(heap());
      if (n > capacity)
        moveToBlock(std::max(n, capacity * 2u));
      else if (capacity > 16 && n < capacity / 4)
        moveToBlock(n * 2); // give back memory, keeping room so a push does not reallocate
      if (n > m_Size)
        std::fill(heap() + m_Size, heap() + n, fill);
    }
    m_Size = n;
  }

  void copyFrom(const CMVector& other)
  {
    if (!other.onHeap()) {
      if (onHeap())
        freeBlock(heap());
      std::copy_n(other.inlineData(), other.m_Size, inlineData());
    } else {
      const unsigned need = other.m_Size;
      const unsigned capacity = onHeap() ? capacityOf(heap()) : 0;
      if (need > capacity || capacity > 2 * need + 4) {
        if (onHeap())
          freeBlock(heap());
        setHeap(newBlock(need));
      }
      std::copy_n(other.heap(), need, heap());
    }
    m_Size = other.m_Size;
  }

  void moveFrom(CMVector& other) noexcept
  {
    if (onHeap())
      freeBlock(heap());
    std::memcpy(m_Bytes, other.m_Bytes, sizeof m_Bytes);
    m_Size = other.m_Size;
    other.m_Size = 0;
  }

  // The inline elements, or the heap block's address while the size is above N.
  alignas(T) unsigned char m_Bytes[kInlineBytes]{};
  std::uint32_t m_Size = 0;
};

// Mesh records hold several of these per vertex, edge and polygon: the inline slots and the size.
static_assert(sizeof(CMVector<2u, unsigned>) == 12 && sizeof(CMVector<4u, unsigned>) == 20 &&
              sizeof(CMVector<6u, unsigned>) == 28);

}
