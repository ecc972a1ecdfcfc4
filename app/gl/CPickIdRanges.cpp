/*
 * Hands out consecutive blocks of ids and maps an id back to its block. Reserve appends at m_next,
 * which keeps m_ranges sorted by first id as Resolve's binary search needs, and Clear resets the
 * table and the counter together.
 */
#include "app/gl/CPickIdRanges.h"

#include <algorithm>

std::uint32_t CPickIdRanges::Reserve(const std::string& name, std::uint64_t count)
{
  // Compared in 64 bits, so the narrowing casts below lose nothing and m_next cannot pass
  // kIdCount.
  if (count > GetFreeNB()) {
    m_message = "Too many pickable elements: " + name + " needs " + std::to_string(count) + " ids, only " +
                std::to_string(GetFreeNB()) + " are left. Picking is off for it.";
    return kNone;
  }
  const std::uint32_t first = m_next;
  m_ranges.push_back({name, first, std::uint32_t(count)});
  m_next += std::uint32_t(count);
  return first;
}

CPickIdRanges::SHit CPickIdRanges::Resolve(std::uint32_t id) const
{
  if (id >= m_next)
    return {};
  // Ranges are handed out in ascending order: the last one starting at or before the id.
  const auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), id,
                                      [](std::uint32_t value, const SRange& range) { return value < range.first; });
  // With ranges (first, count) of (0, 5), (5, 0) and (5, 3), id 6 gives structure 2, local 1.
  for (auto it = after; it != m_ranges.begin();) {
    --it;
    if (id - it->first < it->count)
      return {int(it - m_ranges.begin()), id - it->first};
    if (it->count != 0)
      break;
  }
  return {};
}

void CPickIdRanges::Clear()
{
  m_ranges.clear();
  m_next = 0;
  m_message.clear();
}
