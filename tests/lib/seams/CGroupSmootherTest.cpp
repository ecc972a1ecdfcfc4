#include "lib/seams/CGroupSmoother.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

namespace NJIX {
namespace {

// Polygon (i, j) of a 3 x 3 grid has the global id j * 3 + i; the centre is 4.
TEST(CGroupSmootherTest, OnlyPolygonsSharingMoreBorderWithOneOtherGroupMove)
{
  CMultiMeshUV mesh;
  ASSERT_EQ(NFixtures::BuildMesh(mesh, NFixtures::QuadGrid(3, 3)), 0u);
  mesh.Upgrade(false);
  const CSubMesh& island = mesh.GetSubMesh(0);
  using TGroups = CGroupSmoother::TLocalGroups;
  const struct
  {
    const char* name;
    TGroups in;
    TGroups out;
  } cases[] = {
    // The centre sticks into B on three sides: it moves.
    {"sticking out", {{0, 1, 2, 4}, {3, 5, 6, 7, 8}}, {{0, 1, 2}, {3, 4, 5, 6, 7, 8}}},
    // The centre touches B and C: it stays, however surrounded.
    {"two other groups", {{0, 1, 2, 4}, {3, 6, 7}, {5, 8}}, {{0, 1, 2, 4}, {3, 6, 7}, {5, 8}}},
    // Two sides each way: equal lengths keep it.
    {"equal lengths", {{0, 1, 2, 3, 4}, {5, 6, 7, 8}}, {{0, 1, 2, 3, 4}, {5, 6, 7, 8}}},
    // Inside its group or on the border only: nothing moves.
    {"one group", {{0, 1, 2, 3, 4, 5, 6, 7, 8}}, {{0, 1, 2, 3, 4, 5, 6, 7, 8}}},
  };
  // The cases name grid polygons (global ids); the smoother works on island-local ones.
  auto local = [&](const TGroups& groups) {
    TGroups out(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (const unsigned int polyID : groups[g])
        out[g].insert(island.GetPolySubIDFromGlobID(polyID));
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGroupSmoother smoother;
    TGroups out;
    smoother.Smooth(island, local(c.in), out);
    EXPECT_EQ(out, local(c.out));
  }

  // The global form converts both ways and may write over its input.
  std::vector<std::vector<unsigned int>> groups(2);
  groups[0] = {0, 1, 2, 4};
  groups[1] = {3, 5, 6, 7, 8};
  CGroupSmoother smoother;
  smoother.Smooth(island, groups, groups);
  EXPECT_EQ(groups[0].size(), 3u);
  EXPECT_EQ(groups[1].size(), 6u);
}

}  // namespace
}
