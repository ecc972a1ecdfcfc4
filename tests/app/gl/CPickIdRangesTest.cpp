/*
 * Checks how consecutive Reserve calls hand out adjacent id ranges and how Resolve turns an id
 * back into a structure index and a local offset. Structures are numbered by call order, so the
 * order of the reservations decides the expected indices. Ids outside the reserved ranges give
 * structure -1, and a refused reservation returns kNone, leaves a message and changes neither the
 * free count nor the lookups.
 */
#include "app/gl/CPickIdRanges.h"

#include <gtest/gtest.h>

namespace {

TEST(CPickIdRanges, IdsMapBackToTheirStructure)
{
  CPickIdRanges ranges;
  EXPECT_EQ(ranges.Reserve("gizmo", 12), 0u);
  // An empty structure takes an index but no ids: the next one also starts at 12, so id 12
  // resolves to index 2, not 1.
  EXPECT_EQ(ranges.Reserve("empty", 0), 12u);
  EXPECT_EQ(ranges.Reserve("triangles", 1000), 12u);
  struct SCase {
    std::uint32_t id;
    int structure;
    std::uint32_t local;
  };
  for (const SCase& c : {SCase{0, 0, 0}, SCase{11, 0, 11}, SCase{12, 2, 0}, SCase{1011, 2, 999}, SCase{1012, -1, 0},
                         SCase{CPickIdRanges::kIdCount, -1, 0}}) {
    SCOPED_TRACE(c.id);
    const CPickIdRanges::SHit hit = ranges.Resolve(c.id);
    EXPECT_EQ(hit.structure, c.structure);
    if (c.structure >= 0) {
      EXPECT_EQ(hit.local, c.local);
    }
  }
  ranges.Clear();
  EXPECT_EQ(ranges.Resolve(0).structure, -1);
  EXPECT_EQ(ranges.GetFreeNB(), CPickIdRanges::kIdCount);
}

// A mesh with more elements than the space leaves after the widgets is refused with a message,
// and its would-be ids never resolve to anything (no wrong pick).
TEST(CPickIdRanges, OverflowIsRefusedWithAMessage)
{
  struct SCase {
    const char* name;
    std::uint64_t widgets;
    std::uint64_t elements;
    bool fits;
  };
  const std::uint64_t all = CPickIdRanges::kIdCount;
  // The first case ends exactly at kIdCount and the second one past it. The low 32 bits of 1 << 33
  // are zero, so a count narrowed before the check would pass as empty.
  for (const SCase& c : {SCase{"exactly the rest", 100, all - 100, true}, SCase{"one too many", 100, all - 99, false},
                         SCase{"far beyond 32 bits", 0, 1ull << 33, false}}) {
    SCOPED_TRACE(c.name);
    CPickIdRanges ranges;
    ASSERT_EQ(ranges.Reserve("widgets", c.widgets), 0u);
    const std::uint32_t first = ranges.Reserve("mesh vertices", c.elements);
    if (c.fits) {
      EXPECT_EQ(first, c.widgets);
      EXPECT_TRUE(ranges.GetMessage().empty());
      // The last id of the space belongs to the mesh, index 1 after the widgets.
      EXPECT_EQ(ranges.Resolve(CPickIdRanges::kIdCount - 1).structure, 1);
      continue;
    }
    EXPECT_EQ(first, CPickIdRanges::kNone);
    EXPECT_NE(ranges.GetMessage().find("Too many pickable elements: mesh vertices needs"), std::string::npos)
        << ranges.GetMessage();
    EXPECT_EQ(ranges.GetFreeNB(), CPickIdRanges::kIdCount - c.widgets) << "a refusal takes nothing";
    EXPECT_EQ(ranges.Resolve(std::uint32_t(c.widgets)).structure, -1);
  }
}

}
