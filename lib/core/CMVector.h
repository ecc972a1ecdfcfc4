#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>

namespace NJIX {

// Small vector of plain values: the first N elements live inside the object, the rest in one heap
// array. Mesh records keep their short id lists in it (an edge's triangles, a vertex's fan, a
// polygon's loop), so the common sizes need no allocation.
//
// Element i is the inline slot i when i < N, else overflow slot i - N. Past N the overflow array
// grows geometrically, so pushing k elements costs O(k) copies even for a vertex of huge valence;
// shrinking back to N elements or fewer releases it.
template <unsigned N, class T>
class CMVector
{
  static_assert(N > 0, "CMVector needs at least one inline slot");
  static_assert(std::is_trivially_copyable_v<T>, "CMVector holds plain values only");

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
    reserveOverflow(overflowNeed(unsigned(values.size())));
    for (const T& v : values)
      push_back(v);
  }
  CMVector(const CMVector& other) { copyFrom(other); }
  CMVector(CMVector&& other) noexcept { moveFrom(other); }
  ~CMVector() = default;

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
  // Number of elements stored on the heap (size - N when above N).
  unsigned OverflowSize() const { return m_Size > N ? m_Size - N : 0; }
  // Heap slots currently allocated; 0 while everything fits inline.
  unsigned OverflowCapacity() const { return m_Capacity; }
  static constexpr unsigned InlineCapacity() { return N; }

  T& operator[](unsigned i) { return i < N ? m_Inline[i] : m_Overflow[i - N]; }
  const T& operator[](unsigned i) const { return i < N ? m_Inline[i] : m_Overflow[i - N]; }
  T& back() { return (*this)[m_Size - 1]; }
  const T& back() const { return (*this)[m_Size - 1]; }

  // Position of the first element equal to value, -1 when absent.
  int Find(const T& value) const
  {
    for (unsigned i = 0; i < m_Size; ++i)
      if ((*this)[i] == value)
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
    for (unsigned i = 0; i < a.m_Size; ++i)
      if (!(a[i] == b[i]))
        return false;
    return true;
  }

  // Operations
  void push_back(const T& value)
  {
    const T copy = value; // value may live in this vector and move on growth
    setSize(m_Size + 1, T());
    back() = copy;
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
    for (unsigned k = i + 1; k < m_Size; ++k)
      (*this)[k - 1] = (*this)[k];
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
  // Makes room for n elements in total without changing the size.
  void reserve(unsigned n) { reserveOverflow(overflowNeed(n)); }

private:
  static unsigned overflowNeed(unsigned n) { return n > N ? n - N : 0; }

  void reserveOverflow(unsigned need)
  {
    if (need <= m_Capacity)
      return;
    reallocOverflow(std::max({need, m_Capacity * 2u, 4u}));
  }

  void reallocOverflow(unsigned capacity)
  {
    auto fresh = std::make_unique_for_overwrite<T[]>(capacity);
    std::copy_n(m_Overflow.get(), std::min(OverflowSize(), capacity), fresh.get());
    m_Overflow = std::move(fresh);
    m_Capacity = capacity;
  }

  void releaseOverflow()
  {
    m_Overflow.reset();
    m_Capacity = 0;
  }

  void setSize(unsigned n, const T& fill)
  {
    if (n == m_Size)
      return;
    if (n <= N) {
      if (m_Overflow)
        releaseOverflow();
    } else {
      const unsigned need = n - N;
      if (need > m_Capacity)
        reserveOverflow(need);
      else if (m_Capacity > 16 && need < m_Capacity / 4)
        reallocOverflow(need * 2); // give back memory, keeping room so a push does not reallocate
    }
    for (unsigned i = m_Size; i < n; ++i)
      (*this)[i] = fill;
    m_Size = n;
  }

  void copyFrom(const CMVector& other)
  {
    std::copy_n(other.m_Inline, std::min(other.m_Size, N), m_Inline);
    const unsigned need = other.OverflowSize();
    if (need == 0) {
      releaseOverflow();
    } else if (need > m_Capacity || m_Capacity > 2 * need + 4) {
      m_Overflow = std::make_unique_for_overwrite<T[]>(need);
      m_Capacity = need;
    }
    std::copy_n(other.m_Overflow.get(), need, m_Overflow.get());
    m_Size = other.m_Size;
  }

  void moveFrom(CMVector& other) noexcept
  {
    std::copy_n(other.m_Inline, std::min(other.m_Size, N), m_Inline);
    m_Overflow = std::move(other.m_Overflow);
    m_Capacity = other.m_Capacity;
    m_Size = other.m_Size;
    other.m_Capacity = 0;
    other.m_Size = 0;
  }

  T m_Inline[N]{};
  std::unique_ptr<T[]> m_Overflow;
  std::uint32_t m_Size = 0;
  // Kept in the padding after the size: the record stays as large as with the size alone.
  std::uint32_t m_Capacity = 0;
};

// Mesh records hold several of these per vertex, edge and polygon: no table pointer, no padding.
static_assert(sizeof(CMVector<2u, unsigned>) == 24 && sizeof(CMVector<4u, unsigned>) == 32 &&
              sizeof(CMVector<6u, unsigned>) == 40);

}
