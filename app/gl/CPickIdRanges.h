#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The 24-bit colour-id space of the id pass, shared by mesh elements and GL widgets: each drawn
// structure takes one contiguous range of ids, and an id read back maps to (structure, local
// index) through this table. 0xFFFFFF means "nothing drawn" and is never handed out. When the
// space runs out the request is refused with a message naming the structure, so an element past
// the end is never drawn with an id that belongs to something else. UI thread.
class CPickIdRanges {
public:
  // Ids that can be handed out: 0 .. kIdCount - 1.
  static constexpr std::uint32_t kIdCount = 0xFFFFFF;
  static constexpr std::uint32_t kNone = ~std::uint32_t(0);

  struct SHit {
    int structure = -1;         // -1: no range holds the id
    std::uint32_t local = 0;    // index inside the structure's range
  };

  // Takes `count` ids for `name`; the first id, or kNone with the refusal in GetMessage() (the
  // table is unchanged then). A count of 0 takes an empty range.
  std::uint32_t Reserve(const std::string& name, std::uint64_t count);
  // Which structure (in reservation order) and local index an id stands for.
  SHit Resolve(std::uint32_t id) const;
  // Forgets every range: the next id pass numbers again from 0.
  void Clear();
  std::uint32_t GetFreeNB() const { return kIdCount - m_next; }
  // The last refusal ("" when none since the last Clear).
  const std::string& GetMessage() const { return m_message; }

private:
  struct SRange {
    std::string name;
    std::uint32_t first;
    std::uint32_t count;
  };
  std::vector<SRange> m_ranges;
  std::uint32_t m_next = 0;
  std::string m_message;
};
