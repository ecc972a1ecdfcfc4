#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NJIX {

// A set of ids as bits: the seen marks of the island lists stay in the caches.
class CIDBits
{
public:
  explicit CIDBits(std::size_t count) : m_Words((count + 63) / 64, 0) {}
  // Sets the bit; whether it was clear.
  bool Claim(unsigned int id)
  {
    std::uint64_t& word = m_Words[id >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (id & 63);
    if ((word & bit) != 0)
      return false;
    word |= bit;
    return true;
  }
  bool Has(unsigned int id) const { return (m_Words[id >> 6] >> (id & 63) & 1u) != 0; }

private:
  std::vector<std::uint64_t> m_Words;
};

}
