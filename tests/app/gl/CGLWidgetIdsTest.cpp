#include "app/gl/CGLWidgetIds.h"

#include "app/panels/NIslandGroupFrames.h"

#include <gtest/gtest.h>

namespace F = NIslandGroupFrames;

// The group frames, the view cube and the mesh elements share the id space: from the 2498th group
// on the frames' blocks would reach the cube's ids, and a mesh of more than 4184304 elements the
// frames' ones; each later claim is refused with a message and only its part before the conflict
// is granted.
TEST(CGLWidgetIds, OverlappingClaimsAreRefusedWithAMessage)
{
  CGLWidgetIds ids;
  const std::uint64_t cube = 4194298;
  EXPECT_EQ(ids.Claim("view cube", cube, 6).granted, 6u);
  // The root and 2497 groups fit below the cube.
  const CGLWidgetIds::SClaim fits = ids.Claim(F::kIdOwner, F::kFirstIndex, 4 * 2498u);
  EXPECT_EQ(fits.granted, 4 * 2498u);
  EXPECT_TRUE(fits.message.empty());
  // One more group: refused, its block stays unowned, the cube keeps its ids.
  const CGLWidgetIds::SClaim more = ids.Claim(F::kIdOwner, F::kFirstIndex, 4 * 2499u);
  EXPECT_EQ(F::PickablePositions(more.granted), 2498u);
  EXPECT_NE(more.message.find("view cube"), std::string::npos) << more.message;
  EXPECT_TRUE(more.newRefusal);
  EXPECT_EQ(ids.OwnerOf(cube), "view cube");
  EXPECT_EQ(ids.OwnerOf(F::IndexOf(2497, 3)), F::kIdOwner);
  EXPECT_EQ(ids.OwnerOf(F::IndexOf(2498, F::ROLE_CONTENT)), "view cube");
  // The same refusal again is not news.
  EXPECT_FALSE(ids.Claim(F::kIdOwner, F::kFirstIndex, 4 * 2499u).newRefusal);

  // A mesh reaching the frames' ids picks only its elements below them.
  const CGLWidgetIds::SClaim mesh = ids.Claim("mesh elements", 0, F::kFirstIndex + 10);
  EXPECT_EQ(mesh.granted, F::kFirstIndex);
  EXPECT_FALSE(mesh.message.empty());
  EXPECT_EQ(ids.OwnerOf(F::kFirstIndex + 5), F::kIdOwner);
  EXPECT_EQ(ids.GrantedTo("mesh elements"), F::kFirstIndex);
  // Past the 24-bit space nothing is granted either.
  EXPECT_EQ(ids.Claim("late", CGLWidgetIds::kIdCount - 2, 5).granted, 2u);
  // A released range is free again.
  ids.Release(F::kIdOwner);
  EXPECT_EQ(ids.Claim("mesh elements", 0, F::kFirstIndex + 10).granted, F::kFirstIndex + 10);
}
