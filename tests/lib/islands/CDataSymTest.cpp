/*
 * Exercises mirror symmetry of a UV mesh from pairing to layout. A plane stored in the mesh yields
 * a list that holds, for each vertex, the id of its mirror or -1. Islands are classed from that
 * list, half and on-plane bits are written to vertices, edges and triangles, and UVs are then
 * mirrored within one island or onto its mirror island. A plane change takes effect at the next
 * read of the pairs, while the half bits wait for UpdatePropertyFlags or Upgrade, so tests that
 * read those bits make one of these calls first.
 */
#include "lib/islands/CDataSym.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSymPlane.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

using NJIX::CCodeEx;
using NJIX::CDataSym;
using NJIX::CEdgeUV;
using NJIX::CEx;
using NJIX::CMultiMeshUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CSubMeshPropSet;
using NJIX::CSymPlane;
using NJIX::CTriUV;
using NJIX::CVal;
using NJIX::CVector3;
using NJIX::CVertexUV;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;
using F::Joined;
using F::Moved;

namespace {

using Pairs = std::vector<int>;

// Masks that isolate the symmetry bits from an element's other properties. In the vertex mask
// 0x100 is the first half, 0x200 the second and 0x400 marks the plane; edges use 0x2000, 0x4000
// and 0x8000 in the same roles, and triangles carry their half in 0x20 or 0x80.
constexpr unsigned int kVertSymBits = 0x700;
constexpr unsigned int kEdgeSymBits = 0xe000;
constexpr unsigned int kTriSymBits = 0x1a0;

void BuildMesh(CMultiMeshUV& mesh, const F::SFaceList& input, bool fillHoles = false)
{
  // A failing ASSERT leaves just this helper, not the calling test, which then goes on with a mesh
  // that was never upgraded.
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(fillHoles);
}

// The mesh's symmetry node, put in place when the mesh holds a plain value there.
CDataSym& SymOf(CMultiMeshUV& mesh)
{
  if (dynamic_cast<const CDataSym*>(&mesh.Get("DataSym")) == nullptr)
    mesh.Add("DataSym", CRef(new CDataSym(&mesh)));
  return mesh.SetAs<CDataSym>("DataSym");
}

// Writes the plane into the mesh and returns a reference to that stored object, so later changes
// through it reach the next read of the pairs. The half bits are not refreshed here.
CSymPlane& EnablePlane(CMultiMeshUV& mesh, const CVector3& point, const CVector3& normal, double threshold = 0.01)
{
  SymOf(mesh);
  CSymPlane& plane = mesh.SetAs<CSymPlane>("SymPlane");
  plane.SetVector3D("Point") = point;
  plane.SetVector3D("Normal") = normal;
  plane.SetDouble("Threshold") = threshold;
  plane.SetBool("Enabled") = true;
  return plane;
}

// The symmetric grid: 4 by 2 quads, x from 0 to 4, mirrored across x = 2.
constexpr unsigned int kGridNX = 4;
constexpr unsigned int kGridNY = 2;
// Vertices are numbered row by row with five to a row: (1, 1) is 1 * 5 + 1 = 6 and its mirror (3,
// 1) is 8.
unsigned int GridID(unsigned int i, unsigned int j)
{
  return j * (kGridNX + 1) + i;
}

// The pair list expected for the grid: each row is reversed in place, so 5, 6, 7, 8, 9 map to 9,
// 8, 7, 6, 5. The middle column maps to itself, which is how a vertex on the plane is recorded.
Pairs GridMirrors()
{
  Pairs pairs((kGridNX + 1) * (kGridNY + 1));
  for (unsigned int j = 0; j <= kGridNY; ++j)
    for (unsigned int i = 0; i <= kGridNX; ++i)
      pairs[GridID(i, j)] = int(GridID(kGridNX - i, j));
  return pairs;
}

void BuildSymmetricGrid(CMultiMeshUV& mesh)
{
  BuildMesh(mesh, F::QuadGrid(kGridNX, kGridNY));
  // The plane runs along a grid line, so no quad straddles it, and the normal makes the x > 2 side
  // the first half.
  EnablePlane(mesh, CVector3(2, 0, 0), CVector3(1, 0, 0));
}

// Two separate 2 by 1 grids, x in [0, 2] and [3, 5]: mirrors of each other across x = 2.5.
void BuildMirrorIslands(CMultiMeshUV& mesh)
{
  // Each part has six vertices, so the right island owns ids 6 to 11. Vertex 0 at (0, 0) mirrors
  // to 8 at (5, 0), and 3 at (0, 1) to 11 at (5, 1).
  BuildMesh(mesh, Joined(F::QuadGrid(2, 1), Moved(F::QuadGrid(2, 1), CVector3(3, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  EnablePlane(mesh, CVector3(2.5, 0, 0), CVector3(1, 0, 0));
}

// Reflects across a plane of constant x, 3 becoming 1 for a plane at 2. It serves for UV positions
// as well, where x is u.
CVector3 Reflected(const CVector3& p, double planeX)
{
  return CVector3(2 * planeX - p.x, p.y, p.z);
}

}

// --- pairing

TEST(CDataSymTest, GeometricPairingPairsEveryVertexOfASymmetricMeshWithItsMirror)
{
  struct SCase
  {
    const char* name;
    F::SFaceList input;
    double planeX;
  };
  // A flat grid (every centroid in the overflow list) and a tube large enough for several cells,
  // whose plane x = 0 is a cell boundary.
  const SCase cases[] = {{"flat grid", F::QuadGrid(kGridNX, kGridNY), 2.0}, {"tube", F::Cylinder(20, 5), 0.0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    BuildMesh(mesh, c.input);
    EnablePlane(mesh, CVector3(c.planeX, 0, 0), CVector3(1, 0, 0));
    const Pairs& pairs = SymOf(mesh).GetVertPairIDs();
    ASSERT_EQ(pairs.size(), mesh.GetVertsNB());
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      // The lookup yields -1 unless the entry is mutual, so passing the next check means that both
      // vertices name each other.
      const int m = CDataSym::GetSymVertID(pairs, v);
      ASSERT_NE(m, -1) << v;
      const CVector3 expected = Reflected(mesh.GetVert(v).Get3D(), c.planeX);
      EXPECT_LT((mesh.GetVert(unsigned(m)).Get3D() - expected).Norm(), 1e-9) << v;
      EXPECT_TRUE(mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_SYM_PAIRED));
      // Being on the plane is read from the list alone, as a vertex paired with itself; the
      // position is the independent check.
      EXPECT_EQ(CDataSym::IsOnSymPlane(pairs, v), std::fabs(mesh.GetVert(v).Get3D().x - c.planeX) < 1e-9) << v;
    }
    EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(mesh.GetSubMesh(0)), CDataSym::SYMTYPE_SELF);
  }
}

TEST(CDataSymTest, AnAsymmetricVertexPairsWithNoneAndItsIslandIsReset)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  const unsigned int moved = GridID(1, 1);
  const unsigned int mirror = GridID(3, 1);
  // Reflecting the moved vertex gives (3, 1.25, 0), which is 0.25 away from its former partner at
  // (3, 1, 0).
  mesh.GetVert(moved).Set3D(CVector3(1, 1.25, 0));

  // The mirrored corner lies 0.25 from its partner: paired up to that threshold.
  const struct
  {
    double threshold;
    // The limit is inclusive: 0.25 pairs the two vertices and 0.2499 does not.
    bool paired;
  } cases[] = {{0.01, false}, {0.2499, false}, {0.25, true}, {0.5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    // This plane stands apart from the one in the mesh, so each threshold is tried on the static
    // function without touching the node's own list. Only the point is set; the expected pairs
    // rely on the default normal lying along x.
    CSymPlane plane(true, c.threshold);
    plane.SetVector3D("Point") = CVector3(2, 0, 0);
    Pairs pairs;
    CDataSym::ComputeVertPairsGeometryBased(mesh, plane, pairs);
    EXPECT_EQ(pairs[moved], c.paired ? int(mirror) : -1);
    EXPECT_EQ(pairs[mirror], c.paired ? int(moved) : -1);
    Pairs expected = GridMirrors();
    for (unsigned int v = 0; v < pairs.size(); ++v) {
      // The other vertices keep their mirrors whatever the threshold, because the static function
      // returns the raw pairs and does not reset the island as the node does.
      if (v != moved && v != mirror) {
        EXPECT_EQ(pairs[v], expected[v]) << v;
      }
    }
  }

  // The island is no longer symmetric: all its entries are reset, but the vertices that found a
  // mutual mirror keep their paired bit.
  const Pairs& pairs = SymOf(mesh).GetVertPairIDs();
  EXPECT_EQ(pairs, Pairs(mesh.GetVertsNB(), -1));
  EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(mesh.GetSubMesh(0)), CDataSym::SYMTYPE_NONE);
  EXPECT_FALSE(mesh.GetVert(moved).HasProperty(CVertexUV::PROPERTY_SYM_PAIRED));
  EXPECT_TRUE(mesh.GetVert(GridID(0, 0)).HasProperty(CVertexUV::PROPERTY_SYM_PAIRED));
}

TEST(CDataSymTest, TopologicalPairingWalksFromASeedEdgeInEitherOrientation)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  // Returns int so that -1 can stand beside real ids in the table. The check is an EXPECT because
  // a fatal ASSERT needs a function that returns void.
  auto edge = [&mesh](unsigned int a, unsigned int b) {
    const unsigned int id = mesh.FindEdgeID(a, b);
    EXPECT_NE(id, NO_PRIM_ID);
    return int(id);
  };
  const struct
  {
    const char* name;
    int seed;
    int symSeed;
  } cases[] = {
    {"seed on the plane", edge(GridID(2, 0), GridID(2, 1)), -1},
    {"vertical border edges", edge(GridID(0, 0), GridID(0, 1)), edge(GridID(4, 0), GridID(4, 1))},
    {"bottom border edges", edge(GridID(0, 0), GridID(1, 0)), edge(GridID(4, 0), GridID(3, 0))},
    {"inner horizontal edges", edge(GridID(1, 1), GridID(2, 1)), edge(GridID(3, 1), GridID(2, 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSymPlane plane(true, 0.01);
    plane.SetEdgeID(unsigned(c.seed));
    plane.SetSymEdgeID(unsigned(c.symSeed));
    Pairs pairs;
    CDataSym::ComputeVertPairsTopoBased(mesh, plane, pairs);
    EXPECT_EQ(pairs, GridMirrors());
  }
  // The node uses the walk as soon as "EdgeID" is set.
  CSymPlane& plane = mesh.SetAs<CSymPlane>("SymPlane");
  plane.SetEdgeID(unsigned(edge(GridID(2, 1), GridID(2, 2))));
  // No vertex has a mirror across x = 100, so getting the grid's pairs shows that the seed edge
  // was used and the point ignored.
  plane.SetVector3D("Point") = CVector3(100, 0, 0);
  EXPECT_EQ(SymOf(mesh).GetVertPairIDs(), GridMirrors());
}

TEST(CDataSymTest, TopologicalPairingRefusesSeedEdgesThatAreNotInTheMesh)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  CSymPlane plane(true, 0.01);
  Pairs pairs;
  // Caught by hand instead of with EXPECT_THROW because the message is checked too; the failure
  // line is reached only when nothing was thrown.
  try {
    CDataSym::ComputeVertPairsTopoBased(mesh, plane, pairs);
    ADD_FAILURE() << "no error";
  } catch (const CEx& error) {
    EXPECT_EQ(error.Msg(), "EdgeID is equal to -1 in ComputeVertPairsTopoBased");
  }
  const struct
  {
    int seed;
    // The edge count is the first id past the end, -7 is negative without being the -1 of an unset
    // edge, and the last case joins a valid seed to a bad mirror edge.
    int symSeed;
  } cases[] = {{int(mesh.GetEdgesNB()), -1}, {-7, -1}, {0, int(mesh.GetEdgesNB()) + 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seed) + " " + std::to_string(c.symSeed));
    // Written as raw ints, since the typed setters are given unsigned ids elsewhere and the table
    // holds negative ones.
    mesh.SetAs<CSymPlane>("SymPlane").SetInt("EdgeID") = c.seed;
    mesh.SetAs<CSymPlane>("SymPlane").SetInt("SymEdgeID") = c.symSeed;
    EXPECT_THROW(SymOf(mesh).GetVertPairIDs(), CEx);
  }
}

TEST(CDataSymTest, ADisabledPlaneGivesNoPairs)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  ASSERT_FALSE(SymOf(mesh).GetVertPairIDs().empty());
  mesh.SetAs<CSymPlane>("SymPlane").SetBool("Enabled") = false;
  const Pairs& pairs = SymOf(mesh).GetVertPairIDs();
  // A disabled plane yields an empty list, not one filled with -1, so lookups must accept an index
  // past the end: they answer -1 and false.
  EXPECT_TRUE(pairs.empty());
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    EXPECT_EQ(CDataSym::GetSymVertID(pairs, v), -1);
    EXPECT_FALSE(CDataSym::IsOnSymPlane(pairs, v));
  }
  EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(mesh.GetSubMesh(0)), CDataSym::SYMTYPE_DISABLED);
  // Given only a list, the classification cannot tell a disabled plane from a mesh without mirrors
  // and answers NONE; the overload that takes just the island does report DISABLED.
  EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(pairs, mesh.GetSubMesh(0)), CDataSym::SYMTYPE_NONE);
}

TEST(CDataSymTest, PairsFollowThePlaneAndThePolygonsButNotVertexMoves)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  CDataSym& sym = SymOf(mesh);
  EXPECT_EQ(sym.GetVertPairIDs(), GridMirrors());
  // A moved vertex does not recompute the pairs.
  mesh.GetVert(GridID(0, 0)).Set3D(CVector3(0, -3, 0));
  // Vertex 0 now lies at (0, -3, 0), too far from any mirror position, so an unchanged list can
  // only be the one kept from the earlier read.
  EXPECT_EQ(sym.GetVertPairIDs(), GridMirrors());
  // A plane moved to x = 1.5 finds other pairs at the next read.
  mesh.SetAs<CSymPlane>("SymPlane").SetVector3D("Point") = CVector3(1.5, 0, 0);
  // Across x = 1.5 the column at x = 4 would mirror to -1, outside the grid, so the earlier pairs
  // cannot hold.
  EXPECT_NE(sym.GetVertPairIDs(), GridMirrors());
  // A clone holds the same list.
  CRef clone(sym.Clone());
  // The stored list is read raw because the clone is detached from the mesh, and GetInts throws on
  // a node that has no mesh to pair.
  EXPECT_EQ(clone->GetIntsRaw(), sym.GetVertPairIDs());
  EXPECT_EQ(clone->GetParentPtr(), nullptr);
}

TEST(CDataSymTest, ANodeWithoutMeshCannotPair)
{
  CRef node(new CDataSym());
  EXPECT_THROW(node->GetInts(), CEx);
  const Pairs pairs = {0, 1};
  // Even with the pairs supplied the lookup needs the mesh, since the mirrored end points must be
  // turned back into an edge id.
  EXPECT_THROW(dynamic_cast<const CDataSym&>(*node.Ptr()).GetSymEdgeID(pairs, 0), CEx);
}

// --- classes and mirrors

TEST(CDataSymTest, IslandsAreClassedByWhereTheirMirrorsLie)
{
  CMultiMeshUV own;
  BuildSymmetricGrid(own);
  EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(own.GetSubMesh(0)), CDataSym::SYMTYPE_SELF);

  CMultiMeshUV two;
  BuildMirrorIslands(two);
  CDataSym& sym = SymOf(two);
  const Pairs& pairs = sym.GetVertPairIDs();
  for (unsigned int id = 0; id < 2; ++id) {
    EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(two.GetSubMesh(id)), CDataSym::SYMTYPE_OTHER);
    // With two islands the mirror of island 0 is 1 and that of 1 is 0, hence 1 - id.
    EXPECT_EQ(sym.GetSymSubMeshID(pairs, two.GetSubMesh(id)), int(1 - id));
  }
  // A set is classed by its island.
  std::vector<unsigned int> tris = {0};
  CRef sets = CSubMeshPropSet::SplitIntoSets(two, tris);
  EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(sets->GetAs<CSubMeshPropSet>("0")), CDataSym::SYMTYPE_OTHER);

  // An edge on the plane while other mirrors lie in the other island: not symmetric.
  Pairs mixed = pairs;
  // Vertices 0 and 3 become their own mirrors, which puts the edge between them on the plane,
  // while the island's other four vertices still point into the right island. Such a mix is
  // neither SELF nor OTHER.
  mixed[0] = 0;
  mixed[3] = 3;
  ASSERT_NE(two.FindEdgeID(0, 3), NO_PRIM_ID);
  EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(mixed, two.GetSubMesh(0)), CDataSym::SYMTYPE_NONE);
}

TEST(CDataSymTest, MirrorPolygonsTrianglesAndEdgesLieAcrossThePlane)
{
  CMultiMeshUV grid;
  BuildSymmetricGrid(grid);
  const CDataSym& sym = SymOf(grid);
  const Pairs& pairs = sym.GetVertPairIDs();
  for (unsigned int p = 0; p < grid.GetPolysNB(); ++p) {
    const int mirror = sym.GetSymPolyID(pairs, p);
    ASSERT_NE(mirror, -1) << p;
    EXPECT_LT((grid.GetPoly(unsigned(mirror)).GetG(true) - Reflected(grid.GetPoly(p).GetG(true), 2)).Norm(), 1e-12);
  }
  for (unsigned int e = 0; e < grid.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = grid.GetEdge(e);
    const int mirror = sym.GetSymEdgeID(pairs, e);
    // The quads' diagonals all lean the same way: a diagonal's mirror joins two corners that no
    // edge joins.
    if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) {
      // If a quad in the left column were split from 0 to 6, the mirror would need an edge from 4
      // to 8, but the quad there is split from 3 to 9. Polygons are still matched, as their
      // corners all have mirrors.
      EXPECT_EQ(mirror, -1);
      continue;
    }
    ASSERT_NE(mirror, -1) << e;
    EXPECT_LT((grid.GetEdge(unsigned(mirror)).GetG(true) - Reflected(edge.GetG(true), 2)).Norm(), 1e-12);
  }

  // A fan of triangles mirrored across x = 0: every triangle has its mirror.
  CMultiMeshUV fan;
  BuildMesh(fan, F::Fan(8, true));
  EnablePlane(fan, CVector3(0, 0, 0), CVector3(1, 0, 0));
  const CDataSym& fanSym = SymOf(fan);
  const Pairs& fanPairs = fanSym.GetVertPairIDs();
  EXPECT_EQ(CDataSym::Is3DGeometricalySymmetric(fan.GetSubMesh(0)), CDataSym::SYMTYPE_SELF);
  for (unsigned int t = 0; t < fan.GetTrisNB(); ++t) {
    const int mirror = fanSym.GetSymTriID(fanPairs, t);
    ASSERT_NE(mirror, -1) << t;
    EXPECT_LT((fan.GetTri(unsigned(mirror)).GetG(true) - Reflected(fan.GetTri(t).GetG(true), 0)).Norm(), 1e-9);
  }
}

TEST(CDataSymTest, MirrorsNeedMutualPairs)
{
  CMultiMeshUV grid;
  BuildSymmetricGrid(grid);
  const CDataSym& sym = SymOf(grid);
  // Every vertex its own mirror: every element is its own mirror.
  Pairs identity(grid.GetVertsNB());
  std::iota(identity.begin(), identity.end(), 0);
  for (unsigned int p = 0; p < grid.GetPolysNB(); ++p)
    EXPECT_EQ(sym.GetSymPolyID(identity, p), int(p));
  for (unsigned int t = 0; t < grid.GetTrisNB(); ++t)
    EXPECT_EQ(sym.GetSymTriID(identity, t), int(t));
  // A one-way entry is no pair: the polygons around that vertex have no mirror.
  Pairs oneWay = sym.GetVertPairIDs();
  // Vertex 6 still names 8, but 8 now names nobody. Following the entry there and back fails, so 6
  // counts as unpaired as well.
  oneWay[GridID(3, 1)] = -1;
  EXPECT_EQ(CDataSym::GetSymVertID(oneWay, GridID(1, 1)), -1);
  for (unsigned int p = 0; p < grid.GetPolysNB(); ++p) {
    // FindVertCtdID gives the corner's position within the polygon, or a negative value when the
    // polygon does not use that vertex.
    const bool touches = grid.GetPoly(p).FindVertCtdID(GridID(1, 1)) >= 0 || grid.GetPoly(p).FindVertCtdID(GridID(3, 1)) >= 0;
    EXPECT_EQ(sym.GetSymPolyID(oneWay, p) == -1, touches) << p;
  }
  EXPECT_EQ(CDataSym::GetSymVertID(oneWay, 999), -1);
  EXPECT_FALSE(CDataSym::IsOnSymPlane(oneWay, 999));
}

TEST(CDataSymTest, AnIslandWhoseFirstPolygonHasNoMirrorIsASymmetryProblem)
{
  CMultiMeshUV two;
  BuildMirrorIslands(two);
  const CDataSym& sym = SymOf(two);
  // A list of the right size but without any pair, so the first polygon looked up has no mirror
  // from which to learn the other island.
  const Pairs none(two.GetVertsNB(), -1);
  try {
    sym.GetSymSubMeshID(none, two.GetSubMesh(0));
    ADD_FAILURE() << "no error";
  } catch (const CCodeEx& error) {
    EXPECT_EQ(error.GetCustomMsg(), "Symmetry problem");
  }
}

// --- property bits

TEST(CDataSymTest, HalvesOfASelfSymmetricIslandFollowTheNormal)
{
  for (const double side : {1.0, -1.0}) {
    SCOPED_TRACE(side);
    CMultiMeshUV mesh;
    BuildSymmetricGrid(mesh);
    // Turning the normal round must swap the two halves while leaving the pairs as they are.
    mesh.SetAs<CSymPlane>("SymPlane").SetVector3D("Normal") = CVector3(side, 0, 0);
    SymOf(mesh).UpdatePropertyFlags();
    // The first half lies on the side the normal points to.
    auto sideOf = [side](double x) { return x == 2.0 ? 0 : ((x - 2.0) * side > 0 ? 1 : -1); };
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
      const unsigned int bits = mesh.GetTri(t).GetProperties() & kTriSymBits;
      EXPECT_EQ(bits, sideOf(mesh.GetTri(t).GetG(true).x) > 0 ? 0x20u : 0x80u) << t;
    }
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const unsigned int bits = mesh.GetVert(v).GetProperties() & kVertSymBits;
      const int at = sideOf(mesh.GetVert(v).Get3D().x);
      // A vertex on the plane has 0x500, the plane bit together with the first half's bit,
      // whichever way the normal points. Edges on the plane follow the same rule with 0xa000.
      EXPECT_EQ(bits, at == 0 ? 0x500u : (at > 0 ? 0x100u : 0x200u)) << v;
    }
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
      const unsigned int bits = mesh.GetEdge(e).GetProperties() & kEdgeSymBits;
      const int at = sideOf(mesh.GetEdge(e).GetG(true).x);
      EXPECT_EQ(bits, at == 0 ? 0xa000u : (at > 0 ? 0x2000u : 0x4000u)) << e;
    }
  }
}

// Without a mutual pair no island is symmetric: every element of every island loses the bits the
// last classification gave it; a vertex on no island keeps its own.
TEST(CDataSymTest, WithoutPairsTheIslandsLoseTheirHalves)
{
  const struct
  {
    const char* name;
    bool enabled;
    double planeX;
  } cases[] = {{"plane disabled", false, 2.0}, {"plane far from the mesh", true, 100.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    ASSERT_EQ(F::BuildMesh(mesh, Joined(F::QuadGrid(kGridNX, kGridNY), Moved(F::QuadGrid(1, 1), CVector3(0, 5, 0)))),
              0u);
    // Pushed before the upgrade and used by no polygon, so it ends up in no island; this is why
    // the fixture is called directly here instead of the local helper.
    const unsigned int lone = mesh.PushVert(CVector3(9, 9, 9));
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    EnablePlane(mesh, CVector3(2, 0, 0), CVector3(1, 0, 0));
    SymOf(mesh).UpdatePropertyFlags();
    unsigned int marked = 0;
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
      marked += (mesh.GetTri(t).GetProperties() & kTriSymBits) != 0 ? 1u : 0u;
    // Makes sure the first classification did mark something, or the zero checks below would prove
    // nothing.
    ASSERT_GT(marked, 0u);
    mesh.GetVert(lone).SetProperty(0x100);

    mesh.SetAs<CSymPlane>("SymPlane").SetBool("Enabled") = c.enabled;
    // Across x = 100 the grid would mirror to x from 196 to 200, so no vertex finds a partner
    // although the plane stays enabled.
    mesh.SetAs<CSymPlane>("SymPlane").SetVector3D("Point") = CVector3(c.planeX, 0, 0);
    SymOf(mesh).UpdatePropertyFlags();
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
      EXPECT_EQ(mesh.GetTri(t).GetProperties() & kTriSymBits, 0u) << t;
    for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
      EXPECT_EQ(mesh.GetEdge(e).GetProperties() & kEdgeSymBits, 0u) << e;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      EXPECT_EQ(mesh.GetVert(v).GetProperties() & kVertSymBits, v == lone ? 0x100u : 0u) << v;
  }
}

TEST(CDataSymTest, AQuadCutByThePlaneStraddlesIt)
{
  // A diamond with two corners on the plane x = 0, under two quads that share an edge on the plane.
  // The right quad comes first: its side of the plane is the first half and the fill starts there.
  F::SFaceList input;
  input.points = {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 1, 0}, {0, 3, 0}, {1, 3, 0}, {-1, 3, 0}};
  input.polys = {{2, 1, 5, 4}, {0, 1, 2, 3}, {3, 2, 4, 6}};
  // The same four corners started from a different one. The split runs either between 0 and 2,
  // along the plane, or between 1 and 3, across it.
  const std::vector<unsigned int> diamonds[] = {{0, 1, 2, 3}, {1, 2, 3, 0}};
  bool seen[2] = {false, false};
  for (const std::vector<unsigned int>& diamond : diamonds) {
    input.polys[1] = diamond;
    CMultiMeshUV mesh;
    BuildMesh(mesh, input);
    EnablePlane(mesh, CVector3(0, 0, 0), CVector3(1, 0, 0));
    SymOf(mesh).UpdatePropertyFlags();
    ASSERT_EQ(CDataSym::Is3DGeometricalySymmetric(mesh.GetSubMesh(0)), CDataSym::SYMTYPE_SELF);
    std::vector<unsigned int> tris;
    mesh.GetPoly(1).GetTriIDs(tris);
    ASSERT_EQ(tris.size(), 2u);
    // Both triangles touch the plane whichever way the diamond is split, so both carry the
    // on-plane bit in addition to a half.
    for (const unsigned int t : tris)
      EXPECT_TRUE(mesh.GetTri(t).HasProperty(CTriUV::PROPERTY_SYM_ON_PLANE));
    // Triangles 0 and 1 come from the first polygon, the right quad, which lies wholly on the side
    // the normal points to.
    for (const unsigned int t : {0u, 1u})
      EXPECT_EQ(mesh.GetTri(t).GetProperties() & 0xa0u, 0x20u);
    const unsigned int alongPlane = mesh.FindEdgeID(0, 2);
    const unsigned int across = mesh.FindEdgeID(1, 3);
    // The mask 0xa0 keeps just the two half bits, so the on-plane bit does not disturb the
    // comparison.
    const unsigned int halves[2] = {mesh.GetTri(tris[0]).GetProperties() & 0xa0u,
                                    mesh.GetTri(tris[1]).GetProperties() & 0xa0u};
    if (alongPlane != NO_PRIM_ID) {
      SCOPED_TRACE("diagonal on the plane");
      seen[0] = true;
      // The fill stops at the diagonal: the triangles fall into different halves.
      EXPECT_TRUE(mesh.GetEdge(alongPlane).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE));
      EXPECT_NE(halves[0], halves[1]);
    } else {
      SCOPED_TRACE("diagonal across the plane");
      ASSERT_NE(across, NO_PRIM_ID);
      seen[1] = true;
      EXPECT_FALSE(mesh.GetEdge(across).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE));
      // Each border edge of the diamond has one end on the plane and the other off it, as from (0,
      // 0) to (1, 1). Touching the plane is not enough; both ends must lie on it.
      for (unsigned int c = 0; c < 4; ++c)
        EXPECT_FALSE(mesh.GetPoly(1).GetEdge(c).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE));
      // The fill starts in the first half and passes through the straddling quad.
      EXPECT_EQ(halves[0], halves[1]);
    }
    // Each triangle of the island carries exactly one half.
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
      const unsigned int half = mesh.GetTri(t).GetProperties() & 0xa0u;
      EXPECT_TRUE(half == 0x20u || half == 0x80u) << t;
    }
  }
  // The two corner orders triangulate the diamond along its two diagonals.
  EXPECT_TRUE(seen[0] && seen[1]) << seen[0] << seen[1];
}

TEST(CDataSymTest, TopologicalPairingMakesTheLowerMirrorIslandTheFirstHalf)
{
  CMultiMeshUV mesh;
  BuildMirrorIslands(mesh);
  CSymPlane& plane = mesh.SetAs<CSymPlane>("SymPlane");
  // Left island (0, 0)-(0, 1), mirrored by (5, 0)-(5, 1) of the right island.
  plane.SetEdgeID(mesh.FindEdgeID(0, 3));
  plane.SetSymEdgeID(mesh.FindEdgeID(8, 11));
  // The second run starts from elements that are already marked and must end with the same bits.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    SymOf(mesh).UpdatePropertyFlags();
    for (unsigned int id = 0; id < 2; ++id) {
      const CSubMesh& island = mesh.GetSubMesh(id);
      // The left island, with the lower id, becomes the first half even though the normal points
      // towards the right one.
      for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
        EXPECT_EQ(island.GetTri(k).GetProperties() & kTriSymBits, id == 0 ? 0x20u : 0x80u);
      for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
        EXPECT_EQ(island.GetVert(k).GetProperties() & kVertSymBits, id == 0 ? 0x100u : 0x200u);
      for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
        EXPECT_EQ(island.GetEdge(k).GetProperties() & kEdgeSymBits, id == 0 ? 0x2000u : 0x4000u);
    }
  }
}

TEST(CDataSymTest, AnIslandThatIsNotSymmetricLosesEveryBit)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  CDataSym& sym = SymOf(mesh);
  sym.UpdatePropertyFlags();
  mesh.SetAs<CSymPlane>("SymPlane").SetBool("Enabled") = false;
  // Stray bits are cleared too.
  mesh.GetVert(0).SetProperty(kVertSymBits);
  sym.UpdatePropertyFlags();
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    EXPECT_EQ(mesh.GetVert(v).GetProperties() & kVertSymBits, 0u);
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    EXPECT_EQ(mesh.GetTri(t).GetProperties() & kTriSymBits, 0u);
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    EXPECT_EQ(mesh.GetEdge(e).GetProperties() & kEdgeSymBits, 0u);
}

TEST(CDataSymTest, AMeshBuiltFromOneHalfInheritsItsParentsBits)
{
  CMultiMeshUV parent;
  BuildSymmetricGrid(parent);
  SymOf(parent).UpdatePropertyFlags();
  // A child made of the parent's polygons 0, 1 and 2 (same corners in the same order).
  CMultiMeshUV child(&parent);
  F::SFaceList input;
  // Maps a parent vertex to its copy in the child. Corners shared by two polygons are copied once,
  // so the child's polygons stay connected.
  std::vector<unsigned int> childID(parent.GetVertsNB(), NO_PRIM_ID);
  for (unsigned int p = 0; p < 3; ++p) {
    std::vector<unsigned int> corners;
    for (unsigned int c = 0; c < parent.GetPoly(p).GetVertsNB(); ++c) {
      const unsigned int v = parent.GetPoly(p).GetVertID(c);
      if (childID[v] == NO_PRIM_ID) {
        childID[v] = unsigned(input.points.size());
        input.points.push_back(parent.GetVert(v).Get3D());
      }
      corners.push_back(childID[v]);
    }
    input.polys.push_back(corners);
  }
  BuildMesh(child, input);
  // The link to the parent is written after the build, so it is the explicit update below that
  // applies it. Entries 2 and 3 let polygons 0 and 1 inherit, while 0 leaves polygon 2 without
  // bits; the second list names the parent polygon of each child polygon.
  child.SetInt("CreationInfo.Mode") = 1;
  child.SetInts("CreationInfo.SymTypeByPoly") = {2, 3, 0};
  child.SetInts("CreationInfo.PolyIDToParentPolyIDs") = {0, 1, 2};
  SymOf(child).UpdatePropertyFlags();
  for (unsigned int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const bool inherits = p != 2;
    std::vector<unsigned int> tris;
    parent.GetPoly(p).GetTriIDs(tris);
    // One triangle can stand for the whole parent polygon, because no quad of this grid straddles
    // the plane.
    const unsigned int half = parent.GetTri(tris.back()).GetProperties() & 0xa0u;
    for (const CTriUV* tri : child.GetPoly(p).GetTris())
      EXPECT_EQ(tri->GetProperties() & kTriSymBits, inherits ? half : 0u);
    for (unsigned int c = 0; c < 4; ++c) {
      if (!inherits) {
        // Corners shared with an inheriting polygon got their bits from it.
        if (c == 0 || c == 3)
          continue;
      }
      EXPECT_EQ(child.GetPoly(p).GetVert(c).GetProperties() & kVertSymBits,
                inherits ? parent.GetPoly(p).GetVert(c).GetProperties() & kVertSymBits : 0u)
        << c;
    }
  }
}

// --- UV mirroring

TEST(CDataSymTest, ASelfSymmetricIslandMirrorsItsFirstHalfAcrossTheFittedAxis)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  CDataSym& sym = SymOf(mesh);
  sym.UpdatePropertyFlags();
  // A skewed layout whose on-plane vertices lie around u = 0.3 (mean exactly 0.3).
  const double onPlaneU[3] = {0.28, 0.30, 0.32};
  for (unsigned int j = 0; j <= kGridNY; ++j)
    for (unsigned int i = 0; i <= kGridNX; ++i) {
      // The two sides are deliberately not mirror images: (3, 1) gets u = 0.3 + 0.01 + 0.027 =
      // 0.337 and (1, 1) gets 0.113.
      const double u = i == 2 ? onPlaneU[j] : 0.1 * i + 0.01 * j * j + 0.003 * i * i;
      mesh.GetVert(GridID(i, j)).SetUVW(CVector3(u, 0.2 * j + 0.01 * i, 0));
    }
  std::vector<CVector3> before;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    before.push_back(mesh.GetVert(v).GetUVW());

  CSymPlane axis(false, 0.01);
  // True means that the axis was fitted to on-plane vertices, here at their mean u of 0.3. The 0.5
  // passed in is the fallback for an island that has none.
  EXPECT_TRUE(CDataSym::ComputeSymmetryPlaneUV(mesh.GetSubMesh(0), axis, 0.5));
  EXPECT_NEAR(axis.GetVector3D("Point").x, 0.3, 1e-12);
  // The island is mirrored onto itself, so there is no other island to report and the result is
  // -1.
  EXPECT_EQ(CDataSym::ApplySymmetry(mesh.GetSubMesh(0)), -1);

  const Pairs& pairs = sym.GetVertPairIDs();
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3& uvw = mesh.GetVert(v).GetUVW();
    const unsigned int m = unsigned(pairs[v]);
    if (m == v) {
      // On-plane vertices are moved onto the axis, 0.28 and 0.32 both becoming 0.3, and keep their
      // v.
      EXPECT_NEAR(uvw.x, 0.3, 1e-12) << v;
      EXPECT_EQ(uvw.y, before[v].y) << v;
    } else if (mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_SYM_SIDE_B)) {
      // Twice the axis minus the driving u: vertex (3, 1) at 0.337 sends (1, 1) to 0.6 - 0.337 =
      // 0.263, with the same v.
      EXPECT_NEAR(uvw.x, 0.6 - mesh.GetVert(m).GetUVW().x, 1e-12) << v;
      EXPECT_EQ(uvw.y, mesh.GetVert(m).GetUVW().y) << v;
    } else {
      EXPECT_EQ(uvw, before[v]) << v;
    }
  }
}

TEST(CDataSymTest, APinnedMirrorKeepsAFreeFirstHalfVertexFromMovingIt)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  SymOf(mesh).UpdatePropertyFlags();
  // The +x side is the first half: (3, 1) drives (1, 1), which is pinned.
  const unsigned int free = GridID(3, 1);
  const unsigned int pinned = GridID(1, 1);
  ASSERT_TRUE(mesh.GetVert(pinned).HasProperty(CVertexUV::PROPERTY_SYM_SIDE_B));
  mesh.GetVert(pinned).SetProperty(CVertexUV::PROPERTY_PINNED);
  mesh.GetVert(pinned).SetUVW(CVector3(7, 7, 0));
  mesh.GetVert(free).SetUVW(CVector3(-4, 3, 0));
  mesh.GetVert(GridID(4, 1)).SetUVW(CVector3(4, 1.5, 0));
  CDataSym::ApplySymmetry(mesh.GetSubMesh(0));
  // The pin holds, and the free vertex is not pulled to the pin's mirror either, so this pair
  // stays asymmetric.
  EXPECT_EQ(mesh.GetVert(pinned).GetUVW(), CVector3(7, 7, 0));
  EXPECT_EQ(mesh.GetVert(free).GetUVW(), CVector3(-4, 3, 0));
  // A free second-half vertex follows its mirror across the axis u = 2.
  EXPECT_EQ(mesh.GetVert(GridID(0, 1)).GetUVW(), CVector3(0, 1.5, 0));
}

TEST(CDataSymTest, AMirrorIslandTakesTheReflectedLayout)
{
  for (const bool localMode : {false, true}) {
    SCOPED_TRACE(localMode);
    CMultiMeshUV mesh;
    BuildMirrorIslands(mesh);
    CDataSym& sym = SymOf(mesh);
    mesh.SetAs<CSymPlane>("SymPlane").SetBool("LocalMode") = localMode;
    CSubMesh& left = mesh.GetSubMesh(0);
    CSubMesh& right = mesh.GetSubMesh(1);
    // A layout of the left island unlike its 3D shape; the right island somewhere else.
    for (unsigned int k = 0; k < left.GetVertsNB(); ++k) {
      const CVector3 p = left.GetVert(k).Get3D();
      left.GetVert(k).SetUVW(CVector3(0.1 + 0.1 * p.x + 0.02 * p.y, 0.3 * p.y, 0));
    }
    for (unsigned int k = 0; k < right.GetVertsNB(); ++k)
      right.GetVert(k) += CVector3(4, 4, 0);
    const CVector3 centreBefore = right.GetBBox().GetCenter();

    CSymPlane axis(false, 0.01);
    // No vertex of this island is on the plane, so nothing can be fitted: the result is false and
    // the axis falls back to u = 0.5.
    EXPECT_FALSE(CDataSym::ComputeSymmetryPlaneUV(left, axis, 0.5));
    EXPECT_EQ(axis.GetVector3D("Point"), CVector3(0.5, 0, 0));
    // The island passed in is the source, and the 1 returned is the id of the island that was
    // rewritten.
    EXPECT_EQ(CDataSym::ApplySymmetry(left), 1);

    const Pairs& pairs = sym.GetVertPairIDs();
    // Without local mode the copy lands exactly on the reflection. In local mode it is shifted as
    // a whole; the shift is measured from the result itself, so the centre check below is what
    // ties it to the place the island had before.
    const CVector3 shift = localMode ? right.GetBBox().GetCenter() - Reflected(left.GetBBox().GetCenter(), 0.5)
                                     : CVector3();
    for (unsigned int k = 0; k < left.GetVertsNB(); ++k) {
      const unsigned int a = left.GetVertGlobID(k);
      const CVector3 expected = Reflected(mesh.GetVert(a).GetUVW(), 0.5) + shift;
      EXPECT_LT((mesh.GetVert(unsigned(pairs[a])).GetUVW() - expected).Norm(), 1e-12) << a;
    }
    if (localMode) {
      EXPECT_LT((right.GetBBox().GetCenter() - centreBefore).GetXY().Norm(), 1e-12);
    }
  }
}

TEST(CDataSymTest, IslandsThatAreNotSymmetricKeepTheirLayout)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  // Makes the layout lopsided, so that any mirroring would show up in the final comparison.
  mesh.GetVert(GridID(0, 0)).SetUVW(CVector3(5, 5, 0));
  auto layout = [&mesh] {
    std::vector<CVector3> uvs;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      uvs.push_back(mesh.GetVert(v).GetUVW());
    return uvs;
  };
  const std::vector<CVector3> before = layout();
  // Disabled plane (class 1), then an asymmetric island (class 0), then an empty set.
  mesh.SetAs<CSymPlane>("SymPlane").SetBool("Enabled") = false;
  EXPECT_EQ(CDataSym::ApplySymmetry(mesh.GetSubMesh(0)), -1);
  mesh.SetAs<CSymPlane>("SymPlane").SetBool("Enabled") = true;
  // The vertex moves before the pairs are read again under the re-enabled plane; once they are
  // read, a vertex move alone would no longer change the list.
  mesh.GetVert(GridID(0, 0)).Set3D(CVector3(-1, -1, 0));
  EXPECT_EQ(CDataSym::ApplySymmetry(mesh.GetSubMesh(0)), -1);
  CRef empty(new CSubMeshPropSet(&const_cast<CVal&>(mesh.Get("Islands"))));
  EXPECT_EQ(CDataSym::ApplySymmetry(empty->SetAs<CSubMeshPropSet>()), -1);
  EXPECT_EQ(layout(), before);
}

TEST(CDataSymTest, TheMeshRefreshesTheBitsAtEveryRebuild)
{
  CMultiMeshUV mesh;
  BuildSymmetricGrid(mesh);
  // The helper enables the plane after its own upgrade, so no half has been assigned yet.
  EXPECT_EQ(mesh.GetVert(GridID(0, 0)).GetProperties() & kVertSymBits, 0u);
  mesh.Upgrade(false);
  // The second upgrade assigns the halves without a call to UpdatePropertyFlags: x = 0 lies
  // against the normal, x = 4 along it and x = 2 on the plane.
  EXPECT_EQ(mesh.GetVert(GridID(0, 0)).GetProperties() & kVertSymBits, 0x200u);
  EXPECT_EQ(mesh.GetVert(GridID(4, 0)).GetProperties() & kVertSymBits, 0x100u);
  EXPECT_EQ(mesh.GetVert(GridID(2, 0)).GetProperties() & kVertSymBits, 0x500u);
}
