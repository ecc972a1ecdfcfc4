/*
 * Checks which layer IDs a default composer lists for its two passes, and when smoothing is kept.
 */
#include "app/gl/CComposer.h"

#include <gtest/gtest.h>

namespace {

TEST(CComposer, LayersOfBothPasses)
{
  const CComposer composer;
  EXPECT_EQ(composer.GetLayerIDs(), (std::vector<unsigned>{1, 2, 3, 4, 5, 9, 11, 12, 16}));
  EXPECT_EQ(composer.GetIndexedLayerIDs(), (std::vector<unsigned>{1, 2, 3, 5, 12, 17}));
}

TEST(CComposer, SmoothingByAntialiasModeAndTriangles)
{
  struct SCase {
    int mode;
    std::size_t triangles;
    bool kept;
  };
  // Mode 2 keeps smoothing up to and including 100000 triangles, while modes 0 and 1 are checked
  // at counts that would not decide it.
  for (const SCase& c : {SCase{0, 0, false}, SCase{1, 5000000, true}, SCase{2, 100000, true}, SCase{2, 100001, false},
                         SCase{2, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.triangles);
    EXPECT_EQ(CComposer::SmoothingKept(c.mode, c.triangles), c.kept);
  }
}

}
