#include "lib/topology/NGeoTopoQuads.h"

#include "tests/lib/Fixtures.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace NJIX {
namespace {

namespace F = NFixtures;
namespace MT = NGeoTopo::MeshTools;
using IDs = std::vector<unsigned int>;

void Build(CMultiMeshUV& mesh, const F::SFaceList& input) {
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 1u);
}

// Every UV becomes f(3D position).
void MapUVs(CMultiMeshUV& mesh, const std::function<CVector3(const CVector3&)>& f) {
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) mesh.GetVert(v).SetUVW(f(mesh.GetVert(v).Get3D()));
}

CVector3 Turned(const CVector3& p, double angle, double scale, const CVector3& offset) {
  return CVector3(scale * (std::cos(angle) * p.x - std::sin(angle) * p.y),
                  scale * (std::sin(angle) * p.x + std::cos(angle) * p.y), 0.0) +
         offset;
}

IDs AllPolys(const CSubMesh& island) {
  IDs ids;
  for (unsigned int k = 0; k < island.GetPolysNB(); ++k) ids.push_back(k);
  return ids;
}

// The new UV of every moved island vertex (local id).
std::map<unsigned int, CVector3> ByVertex(const CVertexIOs& moves) {
  std::map<unsigned int, CVector3> out;
  for (const CVertexIO& move : moves) out[move.VertSubID] = move.Position;
  return out;
}

CBox2D BoxOf(const CVertexIOs& moves) {
  CBox2D box;
  for (const CVertexIO& move : moves) box.Grow(move.Position.GetXY());
  return box;
}

// The corners of an island quad at their new positions.
std::vector<CVector2> Corners(const CSubMesh& island, unsigned int poly, const std::map<unsigned int, CVector3>& at) {
  std::vector<CVector2> corners;
  const CPolyUV& quad = island.GetPoly(poly);
  for (unsigned int k = 0; k < 4; ++k) corners.push_back(at.at(island.GetVertSubIDFromGlobID(quad.GetVertID(k))).GetXY());
  return corners;
}

TEST(NGeoTopoQuadsSparseGrid, DenseCoversTheStoredRange) {
  NTopo::CSparseGrid<MT::CSparseGridElem> grid;
  std::vector<std::vector<MT::CSparseGridElem>> table(1);
  grid.Dense(table);
  EXPECT_TRUE(table.empty());
  MT::CSparseGridElem a;
  a.Polygon = 4;
  MT::CSparseGridElem b;
  b.Polygon = 9;
  grid.Set(-1, 2, a);
  grid.Set(1, 0, b);
  grid.Set(1, 0, a);  // overwritten
  grid.Dense(table);
  ASSERT_EQ(table.size(), 3u);
  for (std::size_t row = 0; row < 3; ++row) {
    ASSERT_EQ(table[row].size(), 3u);
    for (std::size_t column = 0; column < 3; ++column) {
      const bool stored = (row == 0 && column == 2) || (row == 2 && column == 0);
      EXPECT_EQ(table[row][column].Polygon, stored ? 4u : NO_PRIM_ID) << row << "," << column;
    }
  }
}

TEST(NGeoTopoQuads, ShearedGridBecomesARegularGridFittedOnIt) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(4, 3));
  MapUVs(mesh, [](const CVector3& p) { return CVector3(2.0 * p.x + p.y + 5.0, 2.0 * p.y - 1.0, 0.0); });
  const CSubMesh& island = mesh.GetSubMesh(0);
  const CVertexIOs moves = MT::Rectangularize(island, AllPolys(island), "");
  ASSERT_EQ(moves.size(), island.GetVertsNB());
  CVector2 movedMean;
  CVector2 uvMean;
  for (const CVertexIO& move : moves) {
    EXPECT_EQ(move.SubMeshID, island.GetID());
    EXPECT_EQ(move.Weight, 1.0);
    EXPECT_EQ(move.Position.z, 0.0);
    movedMean += move.Position.GetXY();
    uvMean += island.GetVert(move.VertSubID).GetUVW().GetXY();
  }
  // A least-squares fit keeps the centroid.
  EXPECT_NEAR((movedMean - uvMean).Norm() / moves.size(), 0.0, 1e-12);

  // Every quad is the same square, and neighbours share whole sides: p(i, j) = o + i a + j b.
  const auto at = ByVertex(moves);
  const std::vector<CVector2> first = Corners(island, 0, at);
  const CVector2 a = first[1] - first[0];
  const CVector2 b = first[3] - first[0];
  EXPECT_NEAR(a.Dot(b), 0.0, 1e-9);
  EXPECT_NEAR(a.Norm(), b.Norm(), 1e-9);
  EXPECT_GT(a.Norm(), 0.1);
  for (unsigned int j = 0; j <= 3; ++j)
    for (unsigned int i = 0; i <= 4; ++i) {
      const unsigned int local = island.GetVertSubIDFromGlobID(j * 5 + i);
      const CVector2 expected = first[0] + a * double(i) + b * double(j);
      EXPECT_NEAR((at.at(local).GetXY() - expected).Norm(), 0.0, 1e-9) << i << "," << j;
    }
}

TEST(NGeoTopoQuads, AxisModesLayTheLongSideAlongUOrV) {
  // One quad of 3D sides 2, 1, 2, 1 whose UVs are turned by 30 degrees.
  F::SFaceList rectangle;
  rectangle.points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
  rectangle.polys = {{0, 1, 2, 3}};
  CMultiMeshUV mesh;
  Build(mesh, rectangle);
  MapUVs(mesh, [](const CVector3& p) { return Turned(p, M_PI / 6.0, 0.5, CVector3(3, 4, 0)); });
  const CSubMesh& island = mesh.GetSubMesh(0);
  struct SCase {
    std::string mode;
    double width;
    double height;
  };
  for (const SCase& c : {SCase{"Horizontalize", 1.0, 0.5}, SCase{"Verticalize", 0.5, 1.0}}) {
    SCOPED_TRACE(c.mode);
    const CVertexIOs moves = MT::Rectangularize(island, {0}, c.mode);
    ASSERT_EQ(moves.size(), 4u);
    const CBox2D box = BoxOf(moves);
    EXPECT_NEAR(box.GetXDim(), c.width, 1e-12);
    EXPECT_NEAR(box.GetYDim(), c.height, 1e-12);
    // Turned about the fitted box's centre, which is the UV quad's centre.
    const CVector2 centre = Turned(CVector3(1.0, 0.5, 0.0), M_PI / 6.0, 0.5, CVector3(3, 4, 0)).GetXY();
    EXPECT_NEAR((box.GetCenter() - centre).Norm(), 0.0, 1e-12);
  }
  // Any other mode keeps the fitted placement: here exactly the UVs.
  for (const CVertexIO& move : MT::Rectangularize(island, {0}, "Keep"))
    EXPECT_NEAR((move.Position - island.GetVert(move.VertSubID).GetUVW()).Norm(), 0.0, 1e-12);
}

// QuadStrip with each loop starting one corner later: the strip then runs through the seed's
// sides 0 and 2 instead of 1 and 3.
F::SFaceList TurnedLoops(F::SFaceList faces) {
  for (auto& poly : faces.polys) std::rotate(poly.begin(), poly.begin() + 3, poly.end());
  return faces;
}

TEST(NGeoTopoQuads, AStripEndsHorizontalWhicheverWayItWasPlaced) {
  for (const double angle : {0.0, 1.4, -2.0, M_PI}) {
    for (const bool turnedLoops : {false, true}) {
      SCOPED_TRACE(std::to_string(angle) + (turnedLoops ? " turned loops" : ""));
      CMultiMeshUV mesh;
      Build(mesh, turnedLoops ? TurnedLoops(F::QuadStrip(3)) : F::QuadStrip(3));
      MapUVs(mesh, [angle](const CVector3& p) { return Turned(p, angle, 1.0, CVector3()); });
      const CSubMesh& island = mesh.GetSubMesh(0);
      // The listing order does not matter: the lowest polygon id seeds the grid.
      for (const IDs& polys : {IDs{0, 1, 2}, IDs{2, 1, 0}}) {
        const CBox2D box = BoxOf(MT::Rectangularize(island, polys, "Horizontalize"));
        EXPECT_NEAR(box.GetXDim(), 3.0, 1e-9);
        EXPECT_NEAR(box.GetYDim(), 1.0, 1e-9);
      }
      const CBox2D upright = BoxOf(MT::Rectangularize(island, {1, 2, 0}, "Verticalize"));
      EXPECT_NEAR(upright.GetXDim(), 1.0, 1e-9);
      EXPECT_NEAR(upright.GetYDim(), 3.0, 1e-9);
    }
  }
}

TEST(NGeoTopoQuads, AGridRowTakesTheMeanHeightOfItsQuads) {
  // A trapezoid of parallel sides 1 and 3 (mean height 2, mean width (1 + sqrt 5) / 2) beside a
  // 1 by 3 rectangle.
  F::SFaceList row;
  row.points = {{0, 0, 0}, {1, 0, 0}, {1, 3, 0}, {0, 1, 0}, {2, 0, 0}, {2, 3, 0}};
  row.polys = {{0, 1, 2, 3}, {1, 4, 5, 2}};
  CMultiMeshUV mesh;
  Build(mesh, row);
  const CSubMesh& island = mesh.GetSubMesh(0);
  const CVertexIOs moves = MT::Rectangularize(island, {0, 1}, "Horizontalize");
  ASSERT_EQ(moves.size(), 6u);
  const double firstWidth = (1.0 + std::sqrt(5.0)) / 2.0;
  const double width = firstWidth + 1.0;
  const double height = 2.5;
  const CBox2D box = BoxOf(moves);
  EXPECT_NEAR(box.GetXDim() / box.GetYDim(), width / height, 1e-12);
  // The shared side is the column line between the two cells.
  const auto at = ByVertex(moves);
  const double line = at.at(island.GetVertSubIDFromGlobID(1)).x;
  EXPECT_NEAR(at.at(island.GetVertSubIDFromGlobID(2)).x, line, 1e-12);
  const double fraction = (line - box.GetXMin()) / box.GetXDim();
  EXPECT_NEAR(std::min(fraction, 1.0 - fraction), 1.0 / width, 1e-12);
}

TEST(NGeoTopoQuads, SeparateRegionsGiveSeparateGrids) {
  // In a 2 by 2 grid the quads 0 and 3 touch at the centre vertex only.
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(2, 2));
  MapUVs(mesh, [](const CVector3& p) { return Turned(p, 0.3, 2.0, CVector3(1, 1, 0)); });
  const CSubMesh& island = mesh.GetSubMesh(0);
  const unsigned int low = island.GetPolySubIDFromGlobID(0);
  const unsigned int high = island.GetPolySubIDFromGlobID(3);
  const CVertexIOs moves = MT::Rectangularize(island, {high, low}, "");
  ASSERT_EQ(moves.size(), 8u);
  // The region of the lower polygon id first; each in increasing global vertex id.
  const unsigned int lowFirst = low < high ? 0 : 4;
  const IDs firstGrid = {0, 1, 3, 4};
  const IDs secondGrid = {4, 5, 7, 8};
  for (unsigned int k = 0; k < 4; ++k) {
    EXPECT_EQ(island.GetVertGlobID(moves[lowFirst + k].VertSubID), (low < high ? firstGrid : secondGrid)[k]);
    EXPECT_EQ(island.GetVertGlobID(moves[4 - lowFirst + k].VertSubID), (low < high ? secondGrid : firstGrid)[k]);
  }
  // Each square fitted onto its own UVs, which are already square: nothing moves.
  for (const CVertexIO& move : moves)
    EXPECT_NEAR((move.Position - island.GetVert(move.VertSubID).GetUVW()).Norm(), 0.0, 1e-12);
}

TEST(NGeoTopoQuads, PolygonsThatAreNoQuadsAreIgnored) {
  // A quad, a pentagon, a quad in a row: the pentagon splits the quads into two grids.
  F::SFaceList mixed;
  mixed.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0},
                  {2, 1, 0}, {1.5, 1.5, 0}, {3, 0, 0}, {3, 1, 0}};
  mixed.polys = {{0, 1, 2, 3}, {1, 4, 5, 6, 2}, {4, 7, 8, 5}};
  F::SFaceList tris = F::Fan(4, false);
  struct SCase {
    const char* name;
    F::SFaceList faces;
    std::function<IDs(const CSubMesh&)> polys;
    std::size_t entries;
  };
  const std::vector<SCase> cases = {
      {"empty list", F::QuadGrid(2, 1), [](const CSubMesh&) { return IDs{}; }, 0},
      {"triangles only", tris, AllPolys, 0},
      {"pentagons between quads", mixed, AllPolys, 4 + 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Build(mesh, c.faces);
    const CSubMesh& island = mesh.GetSubMesh(0);
    EXPECT_EQ(MT::Rectangularize(island, c.polys(island), "Horizontalize").size(), c.entries);
  }
}

TEST(NGeoTopoQuads, AnIdOutsideTheIslandIsAnInternalError) {
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(2, 1));
  EXPECT_THROW(MT::Rectangularize(mesh.GetSubMesh(0), {0, 2}, ""), CCodeEx);
}

}  // namespace
}  // namespace NJIX
