#include "lib/pack/NGridMoves.h"

#include "tests/lib/pack/MoveFixtures.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CTriUV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace NJIX;
using NFixtures::SFaceList;
using NMoveFixtures::ExpectNear;

namespace {

class NGridMovesTest : public NMoveFixtures::CMoveTest {
protected:
  CBox3D TargetBox(const CVertexIOs& moves)
  {
    CBox3D box;
    for (const CVertexIO& entry : moves) box.Grow(entry.Position);
    return box;
  }
  // Unsigned UV area of the triangles of an island, after the moves are applied.
  double UVArea(unsigned int islandID)
  {
    const CSubMesh& island = Mesh().GetSubMesh(islandID);
    double area = 0.0;
    for (unsigned int k = 0; k < island.GetTrisNB(); ++k) area += island.GetTri(k).Area(false, false);
    return area;
  }
};

// A single triangle (a, b, c) as a face list.
SFaceList Triangle(const CVector3& a, const CVector3& b, const CVector3& c)
{
  SFaceList out;
  out.points = {a, b, c};
  out.polys = {{0, 1, 2}};
  return out;
}

}  // namespace

// ---------------------------------------------------------------- snapping

TEST_F(NGridMovesTest, SnapMovesBorderVerticesToTheNearestNodeAndKeepsInteriorOnes)
{
  // 2 x 2 quads: vertex 4 is the only interior vertex.
  Build(NFixtures::QuadGrid(2, 2));
  const std::vector<CVector3> uvs = {{0.5, -0.5, 0.25}, {0.74, 0.1, 0}, {2.2, -0.3, 0},  {-0.5, 0.5, 0}, {1.1, 1.2, 0.5},
                                     {1.9, 1.4, 0},     {0.2, 2.6, 0},  {1.26, 1.6, 0}, {2.4, 2.9, 0}};
  for (unsigned int v = 0; v < uvs.size(); ++v) SetUV(v, uvs[v]);
  const CVector2 grid(0.5, 2.0);
  const CVertexIOs moves = Moves(PRIMTYPE_ISLAND, "SnapToGrid", CTaskMove::CENTERMODE_ORIGIN, 0.0, grid);
  ASSERT_EQ(moves.size(), uvs.size());
  const auto targets = FirstTargets(moves);
  for (unsigned int v = 0; v < uvs.size(); ++v) {
    SCOPED_TRACE(v);
    const CVector3 expected =
      v == 4 ? uvs[v]
             : CVector3(std::round(uvs[v].x / grid.x) * grid.x, std::round(uvs[v].y / grid.y) * grid.y, uvs[v].z);
    ExpectNear(targets.at(v), expected);
  }

  // Halves go away from zero.
  const CVertexIOs unit = Moves(PRIMTYPE_ISLAND, "SnapToGrid", CTaskMove::CENTERMODE_ORIGIN, 0.0, CVector2(1, 1));
  ExpectNear(FirstTargets(unit).at(0), CVector3(1, -1, 0.25));
  ExpectNear(FirstTargets(unit).at(3), CVector3(-1, 1, 0));
}

// ---------------------------------------------------------------- fitting

TEST_F(NGridMovesTest, FitStretchesEachSetOntoGridLines)
{
  struct SCase {
    const char* mode;
    CBox3D box;  // the island's UV box (z is its w range)
    CVector2 grid;
    CBox3D expected;
  };
  const std::vector<SCase> cases = {
    {"FitToGridLarger", {0.2, 0.7, 0.1, 0.4, 0, 0}, {1, 1}, {0, 1, 0, 1, 0, 0}},
    // Inside one cell the smaller bounds come out swapped: the cell again.
    {"FitToGridSmaller", {0.2, 0.7, 0.1, 0.4, 0, 0}, {1, 1}, {0, 1, 0, 1, 0, 0}},
    {"FitToGridSmaller", {0.2, 2.7, -1.5, 1.5, 0, 0}, {1, 1}, {1, 2, -1, 1, 0, 0}},
    // A range that rounds to one line opens toward the farther old bound.
    {"FitToGridClosest", {0.9, 1.2, 0.2, 2.6, 0, 0}, {1, 1}, {1, 2, 0, 3, 0, 0}},
    {"FitToGridClosest", {0.6, 1.1, 0.2, 2.6, 0, 0}, {1, 1}, {0, 1, 0, 3, 0, 0}},
    {"FitToGridLarger", {0.2, 0.7, 0.1, 0.4, 0.5, 0.5}, {0.5, 2}, {0, 1, 0, 2, 0.5, 0.5}},
    {"FitToGridLarger", {-0.7, -0.2, 0.1, 0.4, 0, 0}, {1, 1}, {-1, 0, 0, 1, 0, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.box.GetXMin()));
    library = CTalvoUV();
    Build(NFixtures::QuadGrid(1, 1));
    const CBox3D& b = c.box;
    SetUV(0, {b.GetXMin(), b.GetYMin(), b.GetZMin()});
    SetUV(1, {b.GetXMax(), b.GetYMin(), b.GetZMin()});
    SetUV(2, {b.GetXMin(), b.GetYMax(), b.GetZMin()});
    SetUV(3, {b.GetXMax(), b.GetYMax(), b.GetZMin()});
    const CVertexIOs moves = Moves(PRIMTYPE_ISLAND, c.mode, CTaskMove::CENTERMODE_ORIGIN, 0.0, c.grid);
    ASSERT_EQ(moves.size(), 4u);
    const CBox3D box = TargetBox(moves);
    EXPECT_NEAR(box.GetXMin(), c.expected.GetXMin(), 1e-12);
    EXPECT_NEAR(box.GetXMax(), c.expected.GetXMax(), 1e-12);
    EXPECT_NEAR(box.GetYMin(), c.expected.GetYMin(), 1e-12);
    EXPECT_NEAR(box.GetYMax(), c.expected.GetYMax(), 1e-12);
    // w is kept, not scaled.
    EXPECT_EQ(box.GetZMin(), c.expected.GetZMin());
    EXPECT_EQ(box.GetZMax(), c.expected.GetZMax());
  }
}

TEST_F(NGridMovesTest, FitTreatsEachGroupAloneOnlyInMultiCOG)
{
  // Two islands in one cell each: per group every island fills its own cell; as one set the
  // common box fills the cells they span.
  Build(NFixtures::Joined(NFixtures::QuadGrid(1, 1, 0.5), NFixtures::Moved(NFixtures::QuadGrid(1, 1, 0.5), {2.2, 0.2, 0})));
  for (unsigned int v = 0; v < 4; ++v) SetUV(v, UV(v) + CVector3(0.1, 0.1, 0));
  const auto targetsOf = [&](CTaskMove::CENTERMODES centre) {
    return FirstTargets(Moves(PRIMTYPE_ISLAND, "FitToGridLarger", centre, 0.0, CVector2(1, 1)));
  };
  const auto each = targetsOf(CTaskMove::CENTERMODE_MULTICOG);
  ExpectNear(each.at(0), {0, 0, 0});
  ExpectNear(each.at(3), {1, 1, 0});
  ExpectNear(each.at(4), {2, 0, 0});
  ExpectNear(each.at(7), {3, 1, 0});
  const auto together = targetsOf(CTaskMove::CENTERMODE_COG);
  ExpectNear(together.at(0), {0, 0, 0});
  ExpectNear(together.at(7), {3, 1, 0});
  EXPECT_GT(together.at(3).x, 0.0);
  EXPECT_LT(together.at(3).x, 1.0);
}

TEST_F(NGridMovesTest, AGridSizeOfZeroOrNotFiniteIsRefused)
{
  Build(NFixtures::QuadGrid(1, 1));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const char* mode : {"SnapToGrid", "FitToGridLarger", "FitToGridSmaller", "FitToGridClosest"}) {
    for (const CVector2& grid : {CVector2(0, 0), CVector2(1, 0), CVector2(0, 1), CVector2(inf, 1), CVector2(1, nan)}) {
      SCOPED_TRACE(std::string(mode) + " " + std::to_string(grid.x) + " " + std::to_string(grid.y));
      try {
        Moves(PRIMTYPE_ISLAND, mode, CTaskMove::CENTERMODE_ORIGIN, 0.0, grid);
        FAIL() << "a bad grid size was taken";
      } catch (const CEx& e) {
        EXPECT_NE(std::string(e.what()).find("grid size"), std::string::npos) << e.what();
      }
    }
  }
  // Even with nothing to move the grid size is wrong.
  Mesh().GetSubMesh(0).UnSetProperty(1);
  EXPECT_THROW(Moves(PRIMTYPE_ISLAND, "SnapToGrid", CTaskMove::CENTERMODE_ORIGIN, 0.0, CVector2(0, 0)), CEx);
}

TEST_F(NGridMovesTest, TheMoveTaskRefusesGridModesWithoutAGridAndMovesNothing)
{
  Build(NFixtures::QuadGrid(1, 1));
  SetUV(1, {0.7, 0.2, 0});
  std::vector<CVector3> before;
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) before.push_back(UV(v));
  for (const char* mode : {"SnapToGrid", "FitToGridClosest"}) {
    SCOPED_TRACE(mode);
    CTaskMove task(MoveParams("Island", mode));
    EXPECT_THROW(task.Do(library), CEx);
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
      EXPECT_EQ(UV(v), before[v]) << v;
      EXPECT_FALSE(std::isnan(UV(v).x));
    }
  }
}

// ---------------------------------------------------------------- projections

TEST_F(NGridMovesTest, ProjectionKeepsTheShapeTheUVAreaAndTheBoxCentre)
{
  // A planar strip tilted in 3D, with UVs squashed and shifted: projecting along the mean normal
  // gives back its 3D shape, scaled to the UV area and centred on the UV box.
  SFaceList strip = NFixtures::QuadStrip(3);
  for (CVector3& p : strip.points) p = CVector3(p.x, p.y * 0.6, p.y * 0.8 + 0.3 * p.x);
  Build(strip);
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
    const CVector3 p = Mesh().GetVert(v).Get3D();
    SetUV(v, {2.0 * p.x + 5.0, 0.5 * p.y - 1.0 + 0.1 * p.x * p.x, 0.7});
  }
  const double areaBefore = UVArea(0);
  CBox3D boxBefore;
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) boxBefore.Grow(UV(v));

  const CVertexIOs moves = Moves(PRIMTYPE_ISLAND, "ProjectAvgNormal");
  ASSERT_EQ(moves.size(), Mesh().GetVertsNB());
  Apply(moves);
  EXPECT_NEAR(UVArea(0), areaBefore, 1e-9);
  double area3D = 0.0;
  for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t) area3D += Mesh().GetTri(t).Area(true, false);
  const double scale = std::sqrt(areaBefore / area3D);
  CBox3D boxAfter;
  for (unsigned int a = 0; a < Mesh().GetVertsNB(); ++a) {
    boxAfter.Grow(UV(a));
    EXPECT_EQ(UV(a).z, 0.0);
    for (unsigned int b = 0; b < a; ++b) {
      const double in3D = Mesh().GetVert(a).Get3D().Dist(Mesh().GetVert(b).Get3D());
      EXPECT_NEAR(UV(a).Dist(UV(b)), scale * in3D, 1e-9) << a << " " << b;
    }
  }
  EXPECT_NEAR(boxAfter.GetXCenter(), boxBefore.GetXCenter(), 1e-9);
  EXPECT_NEAR(boxAfter.GetYCenter(), boxBefore.GetYCenter(), 1e-9);
}

TEST_F(NGridMovesTest, BoxProjectionTakesTheNearestAxisAndPlusXOnATie)
{
  struct SCase {
    const char* name;
    SFaceList faces;
    CVector3 dropped;  // the axis the projection runs along
  };
  // A quad tilted a little from facing +y; and two triangles of equal area facing +x and +y, whose
  // mean normal lies exactly between the two axes.
  SFaceList tilted;
  tilted.points = {{0, 0, 0}, {0, 0.2, 1}, {1, 0.2, 1}, {1, 0, 0}};
  tilted.polys = {{0, 1, 2, 3}};
  const SFaceList tie = NFixtures::Joined(Triangle({0, 0, 0}, {0, 1, 0}, {0, 0, 1}),
                                          Triangle({3, 0, 0}, {3, 0, 1}, {4, 0, 0}));
  const std::vector<SCase> cases = {{"facing +y", tilted, {0, 1, 0}}, {"tie of +x and +y", tie, {1, 0, 0}}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    library = CTalvoUV();
    Build(c.faces);
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) SetUV(v, {0.3 * v, 0.1 * v * v, 0});
    double areaUV = 0.0;
    double area3D = 0.0;
    for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t) {
      areaUV += Mesh().GetTri(t).Area(false, false);
      area3D += Mesh().GetTri(t).Area(true, false);
    }
    const double scale = std::sqrt(areaUV / area3D);
    const auto targets = FirstTargets(Moves(PRIMTYPE_ISLAND, "ProjectBox"));
    ASSERT_EQ(targets.size(), Mesh().GetVertsNB());
    const auto flattened = [&](unsigned int v) {
      const CVector3 p = Mesh().GetVert(v).Get3D();
      return p - c.dropped * p.Dot(c.dropped);
    };
    for (unsigned int a = 0; a < Mesh().GetVertsNB(); ++a)
      for (unsigned int b = 0; b < a; ++b)
        EXPECT_NEAR(targets.at(a).Dist(targets.at(b)), scale * flattened(a).Dist(flattened(b)), 1e-9) << a << " " << b;
  }
}

TEST_F(NGridMovesTest, MultiCOGProjectsEachIslandAboutItsOwnCentre)
{
  Build(NFixtures::Joined(NFixtures::QuadGrid(1, 1), NFixtures::Moved(NFixtures::QuadGrid(2, 1), {5, 0, 0})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  // The first island is drawn four times too large in UV, the second at its size but far away.
  for (unsigned int v = 0; v < 4; ++v) SetUV(v, UV(v) * 4.0);
  for (unsigned int v = 4; v < Mesh().GetVertsNB(); ++v) SetUV(v, UV(v) + CVector3(0, 10, 0));
  std::vector<CBox3D> boxes(2);
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) boxes[v < 4 ? 0 : 1].Grow(UV(v));
  const double area0 = UVArea(0);
  const double area1 = UVArea(1);

  Apply(Moves(PRIMTYPE_ISLAND, "ProjectAvgNormal", CTaskMove::CENTERMODE_MULTICOG));
  std::vector<CBox3D> after(2);
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) after[v < 4 ? 0 : 1].Grow(UV(v));
  for (unsigned int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(after[k].GetXCenter(), boxes[k].GetXCenter(), 1e-9);
    EXPECT_NEAR(after[k].GetYCenter(), boxes[k].GetYCenter(), 1e-9);
  }
  EXPECT_NEAR(UVArea(0), area0, 1e-9);
  EXPECT_NEAR(UVArea(1), area1, 1e-9);

  // As one set the islands share one scale: their UV sizes follow their 3D sizes.
  Apply(Moves(PRIMTYPE_ISLAND, "ProjectAvgNormal", CTaskMove::CENTERMODE_ORIGIN));
  EXPECT_NEAR(UVArea(1) / UVArea(0), 2.0, 1e-9);
  EXPECT_NEAR(UVArea(0) + UVArea(1), area0 + area1, 1e-9);
}

TEST_F(NGridMovesTest, ProjectionOfACollapsedOrFlatSetStaysSound)
{
  // UVs collapsed to a point: the set comes back at its 3D size instead of staying a point.
  Build(NFixtures::QuadGrid(2, 1));
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) SetUV(v, {1, 1, 0});
  const auto targets = FirstTargets(Moves(PRIMTYPE_ISLAND, "ProjectBox"));
  for (unsigned int a = 0; a < Mesh().GetVertsNB(); ++a) {
    EXPECT_FALSE(std::isnan(targets.at(a).x));
    for (unsigned int b = 0; b < a; ++b)
      EXPECT_NEAR(targets.at(a).Dist(targets.at(b)), Mesh().GetVert(a).Get3D().Dist(Mesh().GetVert(b).Get3D()), 1e-9);
  }

  // A closed surface: its normals cancel out, so there is no mean normal to project along; the
  // box projection takes +x by its tie rule.
  library = CTalvoUV();
  Build(NFixtures::Cube());
  EXPECT_TRUE(Moves(PRIMTYPE_ISLAND, "ProjectAvgNormal").empty());
  EXPECT_EQ(Moves(PRIMTYPE_ISLAND, "ProjectBox").size(), 8u);

  // No 3D area at all (every point on one line): no direction, so the set stays.
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) Mesh().GetVert(v).Set3D({0.5 * v, 0, 0});
  for (const char* mode : {"ProjectBox", "ProjectAvgNormal"}) EXPECT_TRUE(Moves(PRIMTYPE_ISLAND, mode).empty()) << mode;
}
