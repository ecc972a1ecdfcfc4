#pragma once

#include <atomic>
#include <cstdint>

// Change stamps of the value tree. A write steps the stamp of the node and of
// the tables on its path; a computed node compares its stored stamp with the
// combined stamp of its sources to know whether to recompute.
namespace NJIX {

// 32-bit change stamp. Every construction, step or combination also counts
// the global counter NextID up by one. A stamp is plain memory (a tree is used
// by one thread at a time), but the counter is shared by every tree: the
// application's threads build their own values at once. Copying a stamp does
// not count.
//
// No object with static storage in the library may draw a stamp during
// static initialisation: the first stamp drawn in a process must be 1.
class CVersion {
public:
  // Marks a computed node that must be recomputed; never produced by a step.
  static constexpr std::uint32_t kSpecial = 0xFFFFFFFFu;
  static constexpr std::uint32_t kStepFactor = 1103515245u;
  static constexpr std::uint32_t kStepIncrement = 12345u;

  // Global stamp counter, starts at 1 and is never reset.
  static inline std::atomic<std::uint32_t> NextID{1};

  // Fresh stamp: the counter's value.
  CVersion() : m_value(Count()) {}
  // Given stamp; the counter still counts up.
  explicit CVersion(std::uint32_t value) : m_value(value) { Count(); }
  CVersion(const CVersion&) = default;
  CVersion& operator=(const CVersion&) = default;

  // Steps the stamp in place (linear congruential step, never kSpecial) and
  // returns the new stamp.
  CVersion operator++(int) {
    m_value = Avoid(m_value * kStepFactor + kStepIncrement);
    Count();
    return *this;
  }

  // Combines `other` into this stamp; the order of combining matters.
  CVersion& operator+=(const CVersion& other) {
    m_value = Combine(m_value, other.m_value);
    Count();
    return *this;
  }

  // Combination of the two stamps; nothing stored.
  CVersion operator+(const CVersion& other) const {
    CVersion sum(*this);
    sum += other;
    return sum;
  }

  bool operator==(const CVersion& other) const { return m_value == other.m_value; }
  bool operator!=(const CVersion& other) const { return m_value != other.m_value; }

  bool IsSpecial() const { return m_value == kSpecial; }
  void SetSpecial() { m_value = kSpecial; }
  // Start value of a sum of stamps.
  void PrepareForSum() { m_value = 0; }
  // Takes `other`'s value; true when it differed from the previous one.
  bool Update(const CVersion& other) {
    const bool changed = m_value != other.m_value;
    m_value = other.m_value;
    return changed;
  }

  std::uint32_t Value() const { return m_value; }

private:
  // The counter's value before counting up; only uniqueness matters, not ordering.
  static std::uint32_t Count() { return NextID.fetch_add(1, std::memory_order_relaxed); }
  static std::uint32_t Avoid(std::uint32_t r) { return r == kSpecial ? 0u : r; }
  static std::uint32_t Combine(std::uint32_t a, std::uint32_t b) {
    return Avoid((a + b) * kStepFactor + 2u * kStepIncrement);
  }

  std::uint32_t m_value;
};

// 32-bit additive hash; sums wrap modulo 2^32.
class CHash {
public:
  CHash() = default;
  explicit CHash(std::uint32_t value) : m_value(value) {}

  CHash& operator+=(const CHash& other) {
    m_value += other.m_value;
    return *this;
  }
  CHash operator+(const CHash& other) const { return CHash(m_value + other.m_value); }
  bool operator==(const CHash& other) const { return m_value == other.m_value; }
  bool operator!=(const CHash& other) const { return m_value != other.m_value; }

  std::uint32_t Value() const { return m_value; }

private:
  std::uint32_t m_value = 0;
};

}
