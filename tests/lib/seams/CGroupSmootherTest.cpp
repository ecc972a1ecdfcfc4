#include "lib/seams/CGroupSmoother.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace NJIX {
namespace {

using TGroups = CGroupSmoother::TLocalGroups;

// A 3 x 3 grid of quads in the plane, its columns as wide as the steps of xs: polygon (i, j) has
// the global id j * 3 + i, the centre is 4.
NFixtures::SFaceList Grid3(const std::vector<double>& xs)
{
  NFixtures::SFaceList out;
  for (unsigned int j = 0; j < 4; ++j)
    for (unsigned int i = 0; i < 4; ++i)
      out.points.emplace_back(xs[i], double(j), 0.0);
  const auto at = [](unsigned int j, unsigned int i) { return j * 4 + i; };
  for (unsigned int j = 0; j < 3; ++j)
    for (unsigned int i = 0; i < 3; ++i)
      out.polys.push_back({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)});
  return out;
}

class CGroupSmootherTest : public ::testing::Test {
protected:
  void Load(const NFixtures::SFaceList& faces)
  {
    mesh = CMultiMeshUV();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
  }
  const CSubMesh& Island() { return mesh.GetSubMesh(0); }
  // Groups of grid polygons (global ids) as the smoother's island-local ones.
  TGroups Local(const TGroups& groups)
  {
    TGroups out(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (const unsigned int polyID : groups[g])
        out[g].insert(Island().GetPolySubIDFromGlobID(polyID));
    return out;
  }

  CMultiMeshUV mesh;
};

TEST_F(CGroupSmootherTest, OnlyPolygonsSharingMoreBorderWithOneOtherGroupMove)
{
  Load(Grid3({0, 1, 2, 3}));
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
    // Surrounded by polygons of no group: there is no group to move into.
    {"no group around", {{4}}, {{4}}},
    // A polygon of no group stays out of every group.
    {"a polygon of no group", {{0, 1, 2, 3, 5}, {6, 7, 8}}, {{0, 1, 2, 3, 5}, {6, 7, 8}}},
    {"no groups", {}, {}},
    {"an empty group", {{}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, {{}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGroupSmoother smoother;
    TGroups out;
    smoother.Smooth(Island(), Local(c.in), out);
    EXPECT_EQ(out, Local(c.out));
  }

  // The global form converts both ways and may write over its input.
  std::vector<std::vector<unsigned int>> groups(2);
  groups[0] = {0, 1, 2, 4};
  groups[1] = {3, 5, 6, 7, 8};
  CGroupSmoother smoother;
  smoother.Smooth(Island(), groups, groups);
  ASSERT_EQ(groups.size(), 2u);
  for (std::vector<unsigned int>& group : groups)
    std::sort(group.begin(), group.end());
  EXPECT_EQ(groups[0], (std::vector<unsigned int>{0, 1, 2}));
  EXPECT_EQ(groups[1], (std::vector<unsigned int>{3, 4, 5, 6, 7, 8}));
}

// Border lengths decide, not edge counts: the centre of a grid whose middle column is twice as wide
// shares its long sides with B and its short ones with its own group.
TEST_F(CGroupSmootherTest, LengthsNotEdgeCountsDecide)
{
  // 3 and 5 touch B and C: they never move, whatever the centre does.
  const TGroups in = {{3, 4, 5}, {0, 1, 2, 7}, {6, 8}};
  const struct
  {
    const char* name;
    std::vector<double> xs;
    TGroups out;
  } cases[] = {
    {"square cells: equal lengths", {0, 1, 2, 3}, in},
    {"wide middle column", {0, 1, 3, 4}, {{3, 5}, {0, 1, 2, 4, 7}, {6, 8}}},
    {"narrow middle column", {0, 1, 1.5, 2.5}, in},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Grid3(c.xs));
    CGroupSmoother smoother;
    TGroups out;
    smoother.Smooth(Island(), Local(in), out);
    EXPECT_EQ(out, Local(c.out));
  }
}

// Groups go in index order, each once per call, and a move counts at once: a polygon that left an
// earlier group changes what the later groups' passes see. A further call goes on from there.
TEST_F(CGroupSmootherTest, GroupsGoInIndexOrderAndMovesCountAtOnce)
{
  Load(Grid3({0, 1, 2, 3}));
  const struct
  {
    const char* name;
    TGroups in;
    unsigned int calls;
    TGroups out;
  } cases[] = {
    // Group 0 (polygon 1) goes into group 1 first; then the centre touches only group 2 and goes.
    {"the earlier move frees the centre", {{1}, {0, 2, 4}, {3, 5, 6, 7, 8}}, 1, {{}, {0, 1, 2}, {3, 4, 5, 6, 7, 8}}},
    // The centre's pass comes before polygon 1 joins it: the centre still touches two groups.
    {"the centre's pass comes first", {{0, 2, 4}, {1}, {3, 5, 6, 7, 8}}, 1, {{0, 1, 2, 4}, {}, {3, 5, 6, 7, 8}}},
    // The next call sees the centre touch group 2 only.
    {"a second call", {{0, 2, 4}, {1}, {3, 5, 6, 7, 8}}, 2, {{0, 1, 2}, {}, {3, 4, 5, 6, 7, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGroupSmoother smoother;
    TGroups groups = Local(c.in);
    for (unsigned int call = 0; call < c.calls; ++call) {
      TGroups out;
      smoother.Smooth(Island(), groups, out);
      groups = out;
    }
    EXPECT_EQ(groups, Local(c.out));
  }
}

}  // namespace
}
