/*
 * Keeps one contiguous id range per owner name and cuts a new claim back to where it would meet
 * another owner's range or the end of the id space. Stored ranges therefore never overlap, so
 * OwnerOf can stop at its first match. The last refusal text of each owner sits beside the ranges
 * until Release or Clear drops both.
 */
#include "app/gl/CGLWidgetIds.h"

CGLWidgetIds& CGLWidgetIds::Get()
{
  static CGLWidgetIds ids;
  return ids;
}

CGLWidgetIds::SClaim CGLWidgetIds::Claim(const std::string& owner, std::uint64_t first, std::uint64_t count)
{
  // The old range goes first, so an owner that claims again cannot conflict with itself.
  m_ranges.erase(owner);
  SClaim claim;
  std::uint64_t end = first + count;
  std::string conflict;
  if (end > kIdCount) {
    end = first < kIdCount ? kIdCount : first;
    conflict = "the end of the id space";
  }
  // The nearest range of another owner that starts inside the claim, or holds its start.
  for (const auto& [name, range] : m_ranges) {
    if (range.count == 0)
      continue;
    const std::uint64_t rangeEnd = range.first + range.count;
    if (range.first < end && rangeEnd > first) {
      // Shrinking the end makes later ranges compete with the nearest conflict so far: 50 ids from
      // 100 against ranges starting at 120 and 110 end at 110, which grants 10.
      end = range.first > first ? range.first : first;
      conflict = "'" + name + "' (ids " + std::to_string(range.first) + " to " + std::to_string(rangeEnd - 1) + ")";
    }
  }
  claim.granted = end - first;
  if (claim.granted < count)
    claim.message = "Too many pickable items for '" + owner + "': " + std::to_string(count) + " ids from " +
                    std::to_string(first) + " would overlap " + conflict + "; only " + std::to_string(claim.granted) +
                    " can be picked.";
  // A full grant stores an empty text here, so the same refusal counts as new again if it returns
  // after a success.
  std::string& previous = m_refusals[owner];
  claim.newRefusal = !claim.message.empty() && claim.message != previous;
  previous = claim.message;
  if (claim.granted > 0)
    m_ranges[owner] = {first, claim.granted};
  return claim;
}

void CGLWidgetIds::Release(const std::string& owner)
{
  m_ranges.erase(owner);
  m_refusals.erase(owner);
}

std::string CGLWidgetIds::OwnerOf(std::uint64_t id) const
{
  for (const auto& [name, range] : m_ranges)
    if (id >= range.first && id - range.first < range.count)
      return name;
  return "";
}

std::uint64_t CGLWidgetIds::GrantedTo(const std::string& owner) const
{
  const auto found = m_ranges.find(owner);
  return found == m_ranges.end() ? 0 : found->second.count;
}

void CGLWidgetIds::Clear()
{
  m_ranges.clear();
  m_refusals.clear();
}
