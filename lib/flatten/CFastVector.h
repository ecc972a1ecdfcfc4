#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

namespace NJIX {

// Growable array of plain elements for the numerical code: one owned contiguous array, a 32-bit
// size and a 32-bit capacity. Used instead of std::vector for its fixed growth rule (half plus
// one), because every newly exposed slot is filled, and because a lowered size keeps the storage
// for the next fill inside solver loops. The capacity never shrinks.
//
// Growth rule: when m live elements are needed beyond the capacity, the capacity becomes
// floor(3m / 2) + 1 (appending one by one from empty gives 2, 5, 10, 17, 28, ...). Only `reserve`
// sets an exact capacity. No operation checks an index.
template <class T>
class CFastVector
{
public:
  using value_type = T;
  using size_type = std::uint32_t;

  // --- construction and copies
  CFastVector() = default;
  // Starts empty and assigns, so the copy's capacity follows the growth rule from the source's size.
  CFastVector(const CFastVector& other) { CFastVector::operator=(other); }
  CFastVector(CFastVector&& other) noexcept
      : m_Data(std::move(other.m_Data)), m_Size(other.m_Size), m_Capacity(other.m_Capacity)
  {
    other.m_Size = 0;
    other.m_Capacity = 0;
  }
  virtual ~CFastVector() = default;

  // Takes the other's size (growing by the rule, new slots zeroed first) and copies every element;
  // never lowers the capacity.
  virtual CFastVector& operator=(const CFastVector& other)
  {
    if (this == &other)
      return *this;
    resize(other.m_Size, T{});
    std::copy_n(other.m_Data.get(), other.m_Size, m_Data.get());
    return *this;
  }
  CFastVector& operator=(CFastVector&& other) noexcept
  {
    if (this != &other) {
      m_Data = std::move(other.m_Data);
      m_Size = std::exchange(other.m_Size, 0u);
      m_Capacity = std::exchange(other.m_Capacity, 0u);
    }
    return *this;
  }

  // --- size and storage
  size_type size() const { return m_Size; }
  size_type capacity() const { return m_Capacity; }
  bool empty() const { return m_Size == 0; }
  T* data() { return m_Data.get(); }
  const T* data() const { return m_Data.get(); }

  // --- element access (unchecked)
  T& operator[](size_type i) { return m_Data[i]; }
  const T& operator[](size_type i) const { return m_Data[i]; }
  T* begin() { return m_Data.get(); }
  T* end() { return m_Data.get() + m_Size; }
  const T* begin() const { return m_Data.get(); }
  const T* end() const { return m_Data.get() + m_Size; }

  // --- operations
  // Appends v, growing by the rule.
  void push_back(const T& v)
  {
    const T copy = v; // v may live in this array, which growing frees
    Expose(NextSize(), T{});
    m_Data[m_Size - 1] = copy;
  }
  // Above the size: grows by the rule and sets every new slot to v. Otherwise only lowers the size.
  void resize(size_type n, const T& v = T{})
  {
    if (n <= m_Size) {
      m_Size = n;
      return;
    }
    const T fill = v;
    Expose(n, fill);
  }
  // Above the capacity: the capacity becomes exactly n, the live elements stay. Otherwise nothing.
  void reserve(size_type n)
  {
    if (n > m_Capacity)
      Reallocate(n);
  }

protected:
  // Size after one more element; refuses to wrap the 32-bit count.
  size_type NextSize() const
  {
    if (m_Size == UINT32_MAX)
      throw std::length_error("CFastVector: more than 2^32 - 1 elements");
    return m_Size + 1;
  }

  // Makes n (> size) elements live, filling the slots from the old size with fill.
  void Expose(size_type n, const T& fill)
  {
    if (n > m_Capacity)
      Reallocate(GrownCapacity(n));
    std::fill(m_Data.get() + m_Size, m_Data.get() + n, fill);
    m_Size = n;
  }

private:
  // floor(3m / 2) + 1, in 64 bits and clamped so that a huge m cannot wrap below m.
  static size_type GrownCapacity(size_type m)
  {
    const std::uint64_t grown = std::uint64_t(m) * 3u / 2u + 1u;
    return size_type(std::min<std::uint64_t>(grown, UINT32_MAX));
  }

  // Allocates before touching anything, so a failed allocation leaves the array as it was.
  void Reallocate(size_type capacity)
  {
    std::unique_ptr<T[]> fresh = std::make_unique<T[]>(capacity);
    std::copy_n(m_Data.get(), m_Size, fresh.get());
    m_Data = std::move(fresh);
    m_Capacity = capacity;
  }

  std::unique_ptr<T[]> m_Data;
  size_type m_Size = 0;
  size_type m_Capacity = 0;
};

}
