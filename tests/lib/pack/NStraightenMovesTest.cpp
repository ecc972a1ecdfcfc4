#include "lib/pack/NStraightenMoves.h"

#include "tests/lib/pack/MoveFixtures.h"

#include "lib/core/CBox3D.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace NJIX;
using NFixtures::SFaceList;
using NMoveFixtures::ExpectNear;

namespace {

class NStraightenMovesTest : public NMoveFixtures::CMoveTest {
protected:
  // Two unit quads side by side as two islands: vertices 0..3 and 4..7.
  void BuildTwoQuads()
  {
    Build(NFixtures::Joined(NFixtures::QuadGrid(1, 1), NFixtures::Moved(NFixtures::QuadGrid(1, 1), {3, 0, 0})));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  }
  // Every vertex's UV turned by angle about centre, then shifted.
  void TurnUVs(double angle, const CVector2& centre, const CVector3& shift)
  {
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
      const CVector3 p = UV(v);
      const double du = p.x - centre.x;
      const double dv = p.y - centre.y;
      SetUV(v, CVector3(centre.x + std::cos(angle) * du - std::sin(angle) * dv,
                        centre.y + std::sin(angle) * du + std::cos(angle) * dv, 0) + shift);
    }
  }
  // Mean of the listed vertices' current UVs, a vertex listed twice counting twice.
  CVector3 Mean(const std::vector<unsigned int>& vertexIDs)
  {
    CVector3 sum;
    for (const unsigned int v : vertexIDs) sum += UV(v);
    return sum * (1.0 / double(vertexIDs.size()));
  }
};

// Direction of a chain of targets from its first to its last vertex, as a unit vector.
CVector3 Direction(const CVector3& from, const CVector3& to)
{
  return (to - from).Normalize();
}

}  // namespace

// ---------------------------------------------------------------- vertices

TEST_F(NStraightenMovesTest, HorizontalizeAndVerticalizePutEveryVertexOnOneCommonLine)
{
  BuildTwoQuads();
  SetUV(0, {0.1, 0.2, 0.5});
  SetUV(3, {0.3, 1.4, 0});
  SetUV(5, {4.2, -0.3, 0});
  for (const unsigned int v : {0u, 3u, 5u}) SelectVertex(v);
  const CVector3 mean = Mean({0, 3, 5});
  struct SCase {
    const char* mode;
    bool vertical;
  };
  for (const SCase& c : {SCase{"Horizontalize", false}, SCase{"Verticalize", true}}) {
    SCOPED_TRACE(c.mode);
    const auto targets = FirstTargets(Moves(PRIMTYPE_VERT, c.mode));
    ASSERT_EQ(targets.size(), 3u);
    for (const auto& [v, target] : targets)
      ExpectNear(target, c.vertical ? CVector3(mean.x, UV(v).y, 0) : CVector3(UV(v).x, mean.y, 0));
  }
  // Nothing selected: nothing to move.
  Mesh().GetVert(0).UnSetProperty(CVertexUV::PROPERTY_SELECTED);
  Mesh().GetVert(3).UnSetProperty(CVertexUV::PROPERTY_SELECTED);
  Mesh().GetVert(5).UnSetProperty(CVertexUV::PROPERTY_SELECTED);
  EXPECT_TRUE(Moves(PRIMTYPE_VERT, "Horizontalize").empty());
}

TEST_F(NStraightenMovesTest, AlignPutsEachIslandsVerticesOnItsOwnLine)
{
  BuildTwoQuads();
  SetUV(0, {0, 0, 0.5});
  SetUV(1, {1, 0.2, 0});
  SetUV(2, {2, 0.1, 0});
  SetUV(5, {4.2, 0.7, 0.3});
  for (const unsigned int v : {0u, 1u, 2u, 5u}) SelectVertex(v);
  const auto targets = FirstTargets(Moves(PRIMTYPE_VERT, "Align"));
  ASSERT_EQ(targets.size(), 4u);
  // A single vertex stays (with w 0).
  ExpectNear(targets.at(5), {4.2, 0.7, 0});
  const CVector3 a = targets.at(0);
  const CVector3 b = targets.at(1);
  const CVector3 c = targets.at(2);
  EXPECT_NEAR((b - a).Cross(c - a).Norm(), 0.0, 1e-12);
  EXPECT_EQ(a.z, 0.0);
  // The line passes through the mean of the points.
  ExpectNear((a + b + c) * (1.0 / 3.0), Mean({0, 1, 2}).GetXY().To3D(0.0));
}

// ---------------------------------------------------------------- edges

TEST_F(NStraightenMovesTest, ParallelizeMakesOppositeChainsParallelNotCrossed)
{
  // Two rows of a 2 x 2 grid, slightly tilted opposite ways: the bottom chain rises, the top one
  // falls. Their common direction is horizontal, so each row ends up level at its own mean v.
  Build(NFixtures::QuadGrid(2, 2));
  SetUV(1, {1, 0.15, 0});
  SetUV(2, {2, 0.2, 0});
  SetUV(6, {0, 2.2, 0});
  SetUV(7, {1, 2.05, 0});
  for (const auto& [a, b] : std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {1, 2}, {6, 7}, {7, 8}}) SelectEdge(a, b);
  // Every edge names both ends, so the middle vertex counts twice.
  const double bottom = Mean({0, 1, 1, 2}).y;
  const double top = Mean({6, 7, 7, 8}).y;
  const CVertexIOs moves = Moves(PRIMTYPE_EDGE, "Parallelize");
  EXPECT_EQ(moves.size(), 8u);
  const auto targets = FirstTargets(moves);
  for (const unsigned int v : {0u, 1u, 2u}) EXPECT_NEAR(targets.at(v).y, bottom, 1e-12) << v;
  for (const unsigned int v : {6u, 7u, 8u}) EXPECT_NEAR(targets.at(v).y, top, 1e-12) << v;
  EXPECT_LT(targets.at(0).x, targets.at(2).x);
  EXPECT_LT(targets.at(6).x, targets.at(8).x);
}

TEST_F(NStraightenMovesTest, EdgeChainsShareTheirDirectionButKeepTheirPlace)
{
  Build(NFixtures::QuadGrid(2, 2));
  // Both rows rise, at different slopes.
  for (unsigned int i = 0; i < 3; ++i) {
    SetUV(i, {double(i), 0.1 * i, 0});
    SetUV(6 + i, {double(i), 2.0 + 0.3 * i, 0.4});
  }
  SetUV(7, {1, 2.35, 0.4});
  for (const auto& [a, b] : std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {1, 2}, {6, 7}, {7, 8}}) SelectEdge(a, b);
  const CVector3 bottomMean = Mean({0, 1, 1, 2});
  const CVector3 topMean = Mean({6, 7, 7, 8});

  struct SCase {
    const char* mode;
    // Checks the two straightened rows.
    std::function<void(const std::map<unsigned int, CVector3>&)> check;
  };
  const auto onLine = [](const CVector3& a, const CVector3& b, const CVector3& c) {
    EXPECT_NEAR((b - a).GetXY().To3D(0.0).Cross((c - a).GetXY().To3D(0.0)).Norm(), 0.0, 1e-12);
  };
  const std::vector<SCase> cases = {
    {"Horizontalize",
     [&](const auto& t) {
       for (const unsigned int v : {0u, 1u, 2u}) EXPECT_NEAR(t.at(v).y, bottomMean.y, 1e-12);
       for (const unsigned int v : {6u, 7u, 8u}) EXPECT_NEAR(t.at(v).y, topMean.y, 1e-12);
     }},
    {"Verticalize",
     [&](const auto& t) {
       for (const unsigned int v : {0u, 1u, 2u}) EXPECT_NEAR(t.at(v).x, bottomMean.x, 1e-12);
       for (const unsigned int v : {6u, 7u, 8u}) EXPECT_NEAR(t.at(v).x, topMean.x, 1e-12);
     }},
    {"Parallelize",
     [&](const auto& t) {
       onLine(t.at(0), t.at(1), t.at(2));
       onLine(t.at(6), t.at(7), t.at(8));
       const CVector3 d0 = Direction(t.at(0), t.at(2));
       const CVector3 d1 = Direction(t.at(6), t.at(8));
       EXPECT_NEAR(d0.Cross(d1).Norm(), 0.0, 1e-12);
       // Between the two slopes.
       EXPECT_GT(d0.y / d0.x, 0.1);
       EXPECT_LT(d0.y / d0.x, 0.3);
     }},
    {"Align",
     [&](const auto& t) {
       onLine(t.at(0), t.at(1), t.at(2));
       onLine(t.at(6), t.at(7), t.at(8));
       // Each on its own regression line: the top row keeps its own slope.
       const CVector3 d1 = Direction(t.at(6), t.at(8));
       EXPECT_GT(d1.y / d1.x, 0.25);
     }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const CVertexIOs moves = Moves(PRIMTYPE_EDGE, c.mode);
    ASSERT_EQ(moves.size(), 8u);
    const auto targets = FirstTargets(moves);
    c.check(targets);
    // Every chain stays about its own mean, and w becomes 0.
    ExpectNear((targets.at(0) + targets.at(1) * 2.0 + targets.at(2)) * 0.25, bottomMean.GetXY().To3D(0.0));
    ExpectNear((targets.at(6) + targets.at(7) * 2.0 + targets.at(8)) * 0.25, topMean.GetXY().To3D(0.0));
  }
}

// ---------------------------------------------------------------- regions

TEST_F(NStraightenMovesTest, RegionsOfQuadsBecomeAxisAlignedGrids)
{
  struct SCase {
    const char* mode;
    bool wide;  // the longer side horizontal
  };
  for (const SCase& c : {SCase{"Horizontalize", true}, SCase{"Verticalize", false}}) {
    SCOPED_TRACE(c.mode);
    library = CTalvoUV();
    Build(NFixtures::QuadGrid(3, 2));
    TurnUVs(0.4, {1.5, 1}, {2, 3, 0});
    SetUV(5, UV(5) + CVector3(0.08, -0.05, 0));
    Apply(Moves(PRIMTYPE_ISLAND, c.mode));
    // Every real edge is horizontal or vertical.
    for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e) {
      const CEdgeUV& edge = Mesh().GetEdge(e);
      if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        continue;
      const CVector3 d = UV(edge.GetVertID(1)) - UV(edge.GetVertID(0));
      EXPECT_NEAR(std::min(std::fabs(d.x), std::fabs(d.y)), 0.0, 1e-9) << e;
    }
    CBox3D box;
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) box.Grow(UV(v));
    EXPECT_EQ(box.GetXDim() > box.GetYDim(), c.wide);
  }
}

TEST_F(NStraightenMovesTest, RegionKindsTakeTheirOwnPolygons)
{
  Build(NFixtures::QuadGrid(3, 1));
  // Nothing selected: polygons and triangles give nothing, the island kind every vertex.
  EXPECT_TRUE(Moves(PRIMTYPE_POLY, "Parallelize").empty());
  EXPECT_TRUE(Moves(PRIMTYPE_TRI, "Parallelize").empty());
  EXPECT_EQ(FirstTargets(Moves(PRIMTYPE_ISLAND, "Parallelize")).size(), 8u);
  // One triangle of the last quad: that quad's corners only.
  const CPolyUV& last = Mesh().GetPoly(2);
  Mesh().GetTri(last.GetTriID(0)).SetProperty(CTriUV::PROPERTY_SELECTED);
  const auto targets = FirstTargets(Moves(PRIMTYPE_TRI, "Parallelize"));
  ASSERT_EQ(targets.size(), 4u);
  for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(targets.count(last.GetVertID(k)), 1u);
}

// ---------------------------------------------------------------- turning islands

TEST_F(NStraightenMovesTest, AlignIslandToSelectionTurnsTheWholeIslandAboutItsSelection)
{
  // A strip of three quads drawn at 30 degrees; its bottom side (vertices 0, 2, 4, 6) selected. A
  // second island, not selected, must not move.
  Build(NFixtures::Joined(NFixtures::QuadStrip(3), NFixtures::Moved(NFixtures::QuadGrid(1, 1), {0, 5, 0})));
  const double turn = std::numbers::pi / 6;
  for (unsigned int v = 0; v < 8; ++v) {
    const CVector3 p = UV(v);
    SetUV(v, {2 + std::cos(turn) * p.x - std::sin(turn) * p.y, 1 + std::sin(turn) * p.x + std::cos(turn) * p.y, 0.2});
  }
  for (unsigned int i = 0; i < 3; ++i) SelectEdge(2 * i, 2 * i + 2);
  const CVector3 centre = (UV(0) + UV(6)) * 0.5;

  struct SCase {
    const char* name;
    double value;
    bool horizontal;
  };
  const std::vector<SCase> cases = {{"no value", CTaskMove::NO_VALUE, true},
                                    {"zero", 0.0, true},
                                    {"quarter turn", std::numbers::pi / 2, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CVertexIOs moves = Moves(PRIMTYPE_EDGE, "AlignIslandToSelection", CTaskMove::CENTERMODE_ORIGIN, c.value);
    const auto targets = FirstTargets(moves);
    ASSERT_EQ(targets.size(), 8u);
    for (const auto& [v, target] : targets) {
      EXPECT_LT(v, 8u);
      EXPECT_EQ(target.z, 0.0);
    }
    // A rigid turn about the centre of the selection.
    ExpectNear((targets.at(0) + targets.at(6)) * 0.5, centre.GetXY().To3D(0.0));
    for (unsigned int a = 0; a < 8; ++a)
      for (unsigned int b = 0; b < a; ++b) EXPECT_NEAR(targets.at(a).Dist(targets.at(b)), UV(a).Dist(UV(b)), 1e-9);
    for (const unsigned int v : {2u, 4u, 6u}) {
      if (c.horizontal) EXPECT_NEAR(targets.at(v).y, targets.at(0).y, 1e-9);
      else EXPECT_NEAR(targets.at(v).x, targets.at(0).x, 1e-9);
    }
    if (c.horizontal) {
      // Turned back by 30 degrees, not on by 150: the strip keeps its left-to-right order.
      EXPECT_LT(targets.at(0).x, targets.at(6).x);
      EXPECT_LT(targets.at(0).y, targets.at(1).y);
    }
  }
}
