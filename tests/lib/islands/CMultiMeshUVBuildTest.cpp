/*
 * Tests the ways a CMultiMeshUV comes into being or is rebuilt: a whole import, a copy of one
 * island, a copy of a selection, and a cut or weld of its edges. The helpers in the unnamed
 * namespace load face lists, build inputs that must be refused, and look up ring and seam edges in
 * a loaded mesh. SState takes a snapshot before an import that must fail, and the test compares it
 * with a second one taken afterwards. Edge and island numbers belong to the mesh as it stands, so
 * the tests look them up after a load and again after each cut.
 */
#include "lib/islands/CMultiMeshUV.h"

#include "lib/core/CLibStatus.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSymPlane.h"
#include "lib/mesh/CTopoError.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <string>
#include <vector>

using NJIX::CEdgeUV;
using NJIX::CEx;
using NJIX::CMultiMeshUV;
using NJIX::CMVector;
using NJIX::CPolyUV;
using NJIX::CProgress;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CSubMeshGroup;
using NJIX::CSymPlane;
using NJIX::CTopoError;
using NJIX::CTopoErrors;
using NJIX::CTriUV;
using NJIX::CVector3;
using NJIX::CVertexUV;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;
using F::Joined;
using F::Moved;

namespace {

using IDs = std::vector<unsigned int>;

// A failed ASSERT returns from Load alone, not from the test that called it, so the caller still
// runs on with whatever the mesh then holds. The progress check demands that a successful import
// reports itself as complete.
void Load(CMultiMeshUV& mesh, const F::SFaceList& input)
{
  CProgress progress;
  ASSERT_EQ(mesh.Import(progress, input.points, F::Loops(input)), 0);
  EXPECT_DOUBLE_EQ(progress.Eval(), 1.0);
}

// The 3D triangle test of the import nudge, with the area test.
bool WellShaped(const CTriUV& tri)
{
  // The comparison is written as a negated >= so that an angle that is not a number fails too; a
  // plain < 1e-5 would let it pass.
  for (unsigned int k = 0; k < 3; ++k)
    if (!(tri.Angles(k, true) >= 1e-5))
      return false;
  // Only an area of exactly zero is refused here: a tiny or a negative one passes, since thin
  // triangles are the business of the angle test.
  return tri.Area(true, false) != 0.0;
}

// The pentagon polygon plus a triangle whose third side is the pentagon's diagonal: the repair
// records it as unrepairable, which blocks the mesh.
F::SFaceList TriangleOnADiagonal()
{
  F::SFaceList input;
  // The corners of a regular pentagon on the unit circle, 72 degrees apart, listed
  // counterclockwise.
  for (unsigned int i = 0; i < 5; ++i)
    input.points.emplace_back(std::cos(2 * M_PI * i / 5), std::sin(2 * M_PI * i / 5), 0.0);
  input.polys = {{0, 1, 2, 3, 4}};
  // Which diagonals exist depends on how the import splits the pentagon, so a scratch mesh is
  // loaded first and asked for them instead of assuming a split.
  NJIX::CMeshUV scratch;
  CProgress progress;
  scratch.Import(progress, input.points, F::Loops(input));
  unsigned int c = 0;
  // Corners c and c + 2 modulo 5 run through all five diagonals: 0-2, 1-3, 2-4, 3-0 and 4-1. The
  // search stops at the first one that is an edge of the scratch mesh.
  while (c < 5 && scratch.FindEdgeID(c, (c + 2) % 5) == NO_PRIM_ID)
    ++c;
  // With c = 3 this adds the triangle 3, 4, 0, whose side 3-0 is a diagonal inside the pentagon
  // while its other two sides are pentagon borders.
  input.polys.push_back({c, (c + 1) % 5, (c + 2) % 5});
  return input;
}

// Three polygons closing into a ring with a twist (corner loops 1 2 3 4 6 5 / 5 6 8 7 / 7 8 1 2 of
// an OBJ file): no orientation fits, and the repair cannot pull the twist apart.
F::SFaceList TwistedRing()
{
  F::SFaceList input;
  for (unsigned int i = 0; i < 8; ++i)
    input.points.emplace_back(double(i % 2), double(i / 2), double(i * 7 % 3));
  // Neighbours fit when they walk their shared edge in opposite directions. The first two do on
  // 4-5 and the last two on 6-7, but the third polygon and the first both walk from 0 to 1.
  // Flipping any one polygon only moves the clash to another shared edge.
  input.polys = {{0, 1, 2, 3, 5, 4}, {4, 5, 7, 6}, {6, 7, 0, 1}};
  return input;
}

// What a failed load must not change.
struct SState
{
  // Copies everything by value, so the snapshot stays as it was while the mesh is changed or
  // restored afterwards.
  explicit SState(const CMultiMeshUV& mesh)
  {
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      positions.push_back(mesh.GetVert(v).Get3D());
    tris = mesh.GetTrisNB();
    // One word of property bits per island, which makes a lost selection show up as well as a
    // changed island count.
    for (unsigned int k = 0; k < mesh.GetSubMeshsNB(); ++k)
      islandWords.push_back(mesh.GetSubMesh(k).GetProperties());
    errors = mesh.GetErrors().Msg();
    materials = mesh.GetStrings("MaterialsNames");
  }
  // The defaulted operator compares every field below, so a field added to the struct joins the
  // comparison by itself, provided the constructor fills it. Positions must match exactly, without
  // tolerance.
  bool operator==(const SState&) const = default;
  std::vector<CVector3> positions;
  unsigned int tris = 0;
  std::vector<unsigned int> islandWords;
  std::string errors;
  std::vector<std::string> materials;
};

// The ring of edges between rings j and j + 1 of F::Cylinder(around, ...), loaded without repairs.
IDs RingEdges(const CMultiMeshUV& mesh, unsigned int around, unsigned int j)
{
  // Relies on the vertex numbering of an import that moved or split nothing: ring j holds vertices
  // j * around to j * around + around - 1. With around = 8 and j = 1 the edges are 8-9, 9-10 and
  // so on up to 15-8, where the modulo closes the ring.
  IDs edges;
  for (unsigned int i = 0; i < around; ++i) {
    const unsigned int edgeID = mesh.FindEdgeID(j * around + i, j * around + (i + 1) % around);
    // A missing edge is reported but still pushed, so the list keeps its length of around entries.
    EXPECT_NE(edgeID, NO_PRIM_ID);
    edges.push_back(edgeID);
  }
  return edges;
}

// One side of every seam.
IDs SeamEdges(const CMultiMeshUV& mesh)
{
  IDs edges;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    // The two sides of a seam name each other as sisters, and an edge without a sister is skipped.
    // Taking the lower number of the pair keeps one side: edges 4 and 9 as sisters give just 4.
    const unsigned int sister = mesh.GetEdge(e).GetSisterEdgeID();
    if (sister != NO_PRIM_ID && e < sister)
      edges.push_back(e);
  }
  return edges;
}

CSubMeshGroup& Tile(CMultiMeshUV& mesh)
{
  return mesh.SetAs<CSubMeshGroup>("RootGroup.Children.Tile_0_0");
}

// Gathers the island numbers of the whole group tree, not of one tile. Duplicates are kept, so an
// island listed in two groups makes the result differ from the expected list, as does one that is
// listed nowhere.
std::vector<int> ListedIslands(const CMultiMeshUV& mesh)
{
  std::vector<int> all;
  CSubMeshGroup::Recursion(mesh.GetRef("RootGroup"), -1, [&](const CRef& group) {
    const std::vector<int>& ids = group->GetInts("IslandIDs");
    all.insert(all.end(), ids.begin(), ids.end());
  });
  std::sort(all.begin(), all.end());
  return all;
}

}

// --- whole-mesh imports

TEST(CMultiMeshUVBuild, ImportingACubeGivesOneCleanIslandAndMovesNothing)
{
  CMultiMeshUV mesh;
  const F::SFaceList cube = F::Cube();
  Load(mesh, cube);
  EXPECT_EQ(mesh.GetSubMeshsNB(), 1u);
  EXPECT_EQ(mesh.GetSubMesh(0).GetPolysNB(), 6u);
  EXPECT_EQ(mesh.InvariantTest(), "");
  EXPECT_FALSE(mesh.GetErrors().IsBlocking());
  // Asserted, not just expected, because the loop below indexes both the mesh and the input points
  // with the numbers 0 to 7.
  ASSERT_EQ(mesh.GetVertsNB(), 8u);
  for (unsigned int v = 0; v < 8; ++v) {
    EXPECT_EQ(mesh.GetVert(v).Get3D(), cube.points[v]);
    EXPECT_FALSE(mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_REPAIRED));
  }
  // A closed surface without handles gives V - E + F = 2; for the cube's polygons that is 8 - 12 +
  // 6.
  EXPECT_EQ(F::EulerCharacteristic(mesh), 2);
}

// Slivers around the nudge's limit angle (1e-5): below it the corners move, above it (also in the
// band the quick test leaves to the exact one) nothing moves.
TEST(CMultiMeshUVBuild, NudgeLimitAngleOfSlivers)
{
  const struct
  {
    double angle;
    bool moved;
  } cases[] = {{0.9e-5, true}, {1.05e-5, false}, {1.3e-5, false}, {3e-5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    // An isosceles sliver whose two base corners have the angle; its apex is nearly flat.
    F::SFaceList sliver;
    // Each half of the base has length 1, so an apex at height tan(angle) gives both base corners
    // that angle. For 0.9e-5 the apex stands about 0.000009 above the base.
    sliver.points = {{0, 0, 0}, {2, 0, 0}, {1, std::tan(c.angle), 0}};
    sliver.polys = {{0, 1, 2}};
    CMultiMeshUV mesh;
    CProgress progress;
    ASSERT_EQ(mesh.Import(progress, sliver.points, F::Loops(sliver)), 0);
    unsigned int moved = 0;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      moved += mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_REPAIRED) ? 1u : 0u;
    // Asks whether any corner was marked as repaired, not how many, so the test does not depend on
    // which corners the nudge picks.
    EXPECT_EQ(moved > 0, c.moved);
  }
}

TEST(CMultiMeshUVBuild, DegenerateTrianglesAreNudgedApart)
{
  // A quad and a triangle with two coincident corners (points 1 and 4).
  F::SFaceList coincident;
  coincident.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}};
  // The triangle runs from 2 to 1 while the quad runs from 1 to 2, so the two agree in orientation
  // along their shared edge. The fault is confined to the triangle's side 1-4, which has length
  // zero.
  coincident.polys = {{0, 1, 2, 3}, {2, 1, 4}};
  // A lone triangle with collinear corners, given with its triangulation.
  F::SFaceList collinear;
  collinear.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  collinear.polys = {{0, 1, 2}};
  struct SCase
  {
    const char* name;
    F::SFaceList input;
    bool triangulated;
  };
  const SCase cases[] = {
    {"collinear corners beside a quad", F::ZeroAreaFace(), false},
    {"coincident corners", coincident, false},
    {"collinear corners, triangulated import", collinear, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    CProgress progress;
    // The literal corner list 0, 1, 2 fits the collinear input, the one case with the flag set. A
    // new triangulated case would need a corner list of its own.
    if (c.triangulated)
      ASSERT_EQ(mesh.ImportTriangulated(progress, c.input.points, F::Loops(c.input), {0, 1, 2}, false), 0);
    else
      ASSERT_EQ(mesh.Import(progress, c.input.points, F::Loops(c.input)), 0);
    EXPECT_DOUBLE_EQ(progress.Eval(), 1.0);
    EXPECT_EQ(mesh.InvariantTest(), "");
    // Without triangles the shape loop below would pass without checking anything.
    ASSERT_GT(mesh.GetTrisNB(), 0u);
    unsigned int moved = 0;
    for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
      EXPECT_TRUE(WellShaped(mesh.GetTri(t))) << mesh.GetTri(t).GetStrInfos(2);
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
      const CVertexUV& vertex = mesh.GetVert(v);
      if (vertex.HasProperty(CVertexUV::PROPERTY_REPAIRED)) {
        ++moved;
        // A moved vertex is expected to be off the input points, so it is counted and excused from
        // the position check.
        continue;
      }
      // A vertex that was not moved sits exactly on an input point.
      EXPECT_NE(std::find(c.input.points.begin(), c.input.points.end(), vertex.Get3D()), c.input.points.end());
    }
    EXPECT_GE(moved, 3u);
    // The islands' 3D measures follow the moved positions.
    EXPECT_GT(mesh.GetSubMesh(0).GetDouble("Area3D"), 0.0);
  }
}

TEST(CMultiMeshUVBuild, AFailedImportLeavesTheLoadedMeshAsItWas)
{
  struct SCase
  {
    const char* name;
    F::SFaceList input;
    bool topology; // CTopoErrors, else CEx
    const char* says;
  };
  F::SFaceList badIDs = F::QuadStrip(1);
  // Point 17 lies past the end of the strip's points, while the first two corners are valid, so
  // the message must pick out the bad one.
  badIDs.polys.push_back({0, 1, 17});
  // The islands are built only from a topology that does not block the mesh: these once reached
  // the island build and came out as internal errors.
  const SCase cases[] = {
    {"a corner naming no point", badIDs, false, "names point 17, which is out of range"},
    {"a blocking topology", TriangleOnADiagonal(), true, "couldn't repair"},
    {"a twisted ring", TwistedRing(), true, "couldn't repair"},
    {"a Moebius strip", F::MoebiusStrip(8), true, "different orientation"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Load(mesh, F::Cube());
    // The mesh gets a selected island, a recorded error and a material name before the snapshot.
    // With these left at their defaults, an import that cleared them on failure would go
    // unnoticed.
    mesh.GetSubMesh(0).SetProperty(CSubMesh::PROPERTY_SELECTED);
    mesh.SetErrors().Add(CTopoError(CTopoError::TOPO_VERTEX_UNCONNECTED, "kept", 3, false));
    mesh.SetStrings("MaterialsNames") = {"steel"};
    const SState before(mesh);
    CProgress progress;
    bool thrown = false;
    // The handlers run from the special to the general. A CEx handler placed first would also take
    // every exception type derived from CEx, and internal errors could then pass for proper
    // refusals.
    try {
      mesh.Import(progress, c.input.points, F::Loops(c.input));
    } catch (const CTopoErrors& errors) {
      thrown = true;
      EXPECT_TRUE(c.topology);
      EXPECT_TRUE(errors.IsBlocking());
      EXPECT_NE(errors.Msg().find(c.says), std::string::npos) << errors.Msg();
    } catch (const NJIX::CCodeEx& e) {
      // This branch leaves thrown at false, so an internal error also fails the check after the
      // handlers.
      ADD_FAILURE() << "internal error: " << e.Msg();
    } catch (const CEx& e) {
      thrown = true;
      EXPECT_FALSE(c.topology);
      EXPECT_NE(e.Msg().find(c.says), std::string::npos) << e.Msg();
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(SState(mesh) == before);
    EXPECT_EQ(mesh.InvariantTest(), "");
    // The restored mesh works as before: its islands measure it and an edit goes through them.
    EXPECT_DOUBLE_EQ(mesh.GetSubMesh(0).GetDouble("Area3D"), 6.0);
    // Six polygons, all belonging to island 0: the lookup from polygon to island must be back in
    // place along with the islands.
    EXPECT_EQ(mesh.GetInts("PolyIDToIslandIDs"), std::vector<int>(6, 0));
    mesh.GetVert(0).Set3D(CVector3(0.5, 0.5, -1));
    EXPECT_EQ(mesh.GetSubMeshsNB(), 1u);
  }
}

TEST(CMultiMeshUVBuild, ATriangulatedImportRefusesPointsOutsideOneFan)
{
  F::SFaceList lonePoint;
  // A point with no polygon at all: the corner list is empty too, so the check on unused points
  // has to work without a single triangle.
  lonePoint.points = {{0, 0, 0}};
  F::SFaceList unusedPoint;
  unusedPoint.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  unusedPoint.polys = {{0, 1, 2}};
  struct SCase
  {
    const char* name;
    F::SFaceList input;
    std::vector<int> corners;
    const char* says;
  };
  // The bow tie's corner list holds two triangles, 0 1 2 and 0 3 4, which meet in point 0 and
  // share no edge. A unique vertex for that point would have to join two separate fans.
  const SCase cases[] = {
    {"one point and no triangle", lonePoint, {}, "Invalid mesh input: point 0 is used by no triangle."},
    {"a triangle and an unused point", unusedPoint, {0, 1, 2}, "Invalid mesh input: point 3 is used by no triangle."},
    {"a bow tie", F::BowTie(), {0, 1, 2, 0, 3, 4}, "Invalid mesh input: point 0 joins triangles that share no edge"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV mesh;
    Load(mesh, F::Cube());
    const SState before(mesh);
    CProgress progress;
    try {
      mesh.ImportTriangulated(progress, c.input.points, F::Loops(c.input), c.corners, true);
      // ADD_FAILURE neither throws nor returns, so the state checks after the handlers run for an
      // accepted input as well.
      ADD_FAILURE() << "accepted";
    } catch (const NJIX::CCodeEx& e) {
      ADD_FAILURE() << "internal error: " << e.Msg();
    } catch (const CEx& e) {
      // Searching backwards from position 0 can match only at the start, so the message must begin
      // with the expected text and may go on after it.
      EXPECT_EQ(e.Msg().rfind(c.says, 0), 0u) << e.Msg();
    }
    EXPECT_TRUE(SState(mesh) == before);
    EXPECT_EQ(mesh.InvariantTest(), "");
  }
  // The bow tie loads through the whole import, which gives each fan its own vertex.
  CMultiMeshUV mesh;
  // Points 0 to 4 become six vertices because the shared point 0 is doubled, and with no vertex in
  // common the two triangles form two islands.
  Load(mesh, F::BowTie());
  EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_EQ(mesh.GetVertsNB(), 6u);
}

// --- meshes built from an island and from a selection

TEST(CMultiMeshUVBuild, AMeshFromOneIslandHoldsThatIslandInLocalOrder)
{
  CMultiMeshUV mesh;
  Load(mesh, Joined(F::Cube(), Moved(F::Cube(), CVector3(5, 0, 0))));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  // The second island is taken on purpose: its local numbers differ from the mesh's own, so a copy
  // that forgot to translate them would fail. In island 0 the two could coincide.
  CSubMesh& island = mesh.GetSubMesh(1);
  CProgress progress;
  CRef built = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, island, false, {"Density"});
  const CMultiMeshUV& copy = built->GetAs<CMultiMeshUV>();
  EXPECT_EQ(copy.GetVertsNB(), 8u);
  EXPECT_EQ(copy.GetPolysNB(), 6u);
  EXPECT_EQ(copy.GetTrisNB(), 12u);
  EXPECT_EQ(copy.GetEdgesNB(), island.GetEdgesNB());
  EXPECT_EQ(copy.GetSubMeshsNB(), 1u);
  EXPECT_EQ(copy.InvariantTest(), "");
  EXPECT_EQ(F::EulerCharacteristic(copy), 2);
  // The parent of this copy is the island it came from; a copy made from a selection has the mesh
  // as its parent instead.
  EXPECT_EQ(copy.GetParentPtr(), &island);
  for (unsigned int k = 0; k < 8; ++k) {
    EXPECT_EQ(copy.GetVert(k).Get3D(), island.GetVert(k).Get3D());
    EXPECT_EQ(copy.GetVert(k).GetUVW(), island.GetVert(k).GetUVW());
  }
  for (unsigned int k = 0; k < copy.GetEdgesNB(); ++k) {
    const CEdgeUV& edge = copy.GetEdge(k);
    EXPECT_EQ(edge.GetSisterEdgeID(), NO_PRIM_ID);
    // The island's edges hold vertex numbers of the whole mesh. They are translated to the
    // island's local ones, which must be the copy's vertex numbers, in the same order of the two
    // ends.
    EXPECT_EQ(edge.GetVertID(0), island.GetVertSubIDFromGlobID(island.GetEdge(k).GetVertID(0)));
    EXPECT_EQ(edge.GetVertID(1), island.GetVertSubIDFromGlobID(island.GetEdge(k).GetVertID(1)));
  }
  for (unsigned int k = 0; k < copy.GetTrisNB(); ++k)
    for (unsigned int c = 0; c < 3; ++c)
      EXPECT_EQ(copy.GetTri(k).GetVertID(c), island.GetVertSubIDFromGlobID(island.GetTri(k).GetVertID(c)));
}

TEST(CMultiMeshUVBuild, ATopologicalPlaneFollowsTheIslandOnlyWhenItsEdgeIsOnIt)
{
  CMultiMeshUV mesh;
  Load(mesh, Joined(F::Cube(), Moved(F::Cube(), CVector3(5, 0, 0))));
  CSubMesh& island = mesh.GetSubMesh(1);
  // GetEdgeGlobID turns the island's local edge 3 into the mesh's number. The copy numbers its
  // edges in the island's order, so a plane that follows must name edge 3 again.
  const unsigned int inside = island.GetEdgeGlobID(3);
  const unsigned int outside = mesh.GetSubMesh(0).GetEdgeGlobID(0);
  struct SCase
  {
    const char* name;
    unsigned int edgeID;
    unsigned int symEdgeID;
    bool enabled;
    int edgeAfter;
  };
  // The plane stays enabled only when its seed edge lies on the island and no mirror edge is set.
  // In the other two cases it is switched off and its edge number is left untranslated.
  const SCase cases[] = {
    {"seed on the island", inside, NO_PRIM_ID, true, 3},
    {"seed outside the island", outside, NO_PRIM_ID, false, int(outside)},
    {"seed with a mirror edge", inside, outside, false, int(inside)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSymPlane& plane = mesh.SetAs<CSymPlane>("SymPlane");
    // All cases share one mesh, so the flag and both edge numbers are set anew each time and
    // nothing carries over from the case before.
    plane.SetBool("Enabled") = true;
    plane.SetEdgeID(c.edgeID);
    plane.SetSymEdgeID(c.symEdgeID);
    CProgress progress;
    CRef built = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, island, false, {});
    const CSymPlane& copied = built->GetAs<CSymPlane>("SymPlane");
    EXPECT_EQ(copied.GetBool("Enabled"), c.enabled);
    EXPECT_EQ(copied.GetEdgeID(), c.edgeAfter);
  }
}

TEST(CMultiMeshUVBuild, AMeshFromASelectionCopiesThePolygonsWithTheirOrigins)
{
  CMultiMeshUV mesh;
  // An open cylinder with one hole filled (the other is its opening), beside a cube.
  const F::SFaceList input = Joined(F::Cylinder(6, 1), Moved(F::Cube(), CVector3(5, 0, 0)));
  Load(mesh, input);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  mesh.Upgrade(true);
  ASSERT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_POLY, CPolyUV::PROPERTY_FILLIN), 1u);
  // UVW apart from 3D, so the copy shows which one it took where.
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3 p = mesh.GetVert(v).Get3D();
    // The mapping scales x and mixes y with z, so UVW values differ from the 3D ones and a copy
    // that took one for the other would be caught.
    mesh.GetVert(v).SetUVW(0.1 * p.x, 0.1 * p.y + 0.05 * p.z, 0.0);
  }
  struct SCase
  {
    const char* name;
    IDs islands;
    unsigned int modes;
    unsigned int polys;
  };
  // The cylinder has six side quads and one fill-in polygon: 6 without the mode, 7 with it. Both
  // islands together give 6 + 6 = 12.
  const SCase cases[] = {
    {"the cube", {1}, 0, 6},
    {"the cylinder without its fill-in polygons", {0}, 0, 6},
    {"the cylinder with its fill-in polygon", {0}, CMultiMeshUV::CREATE_MODE_FILLIN, 7},
    {"both, cube first", {1, 0}, 0, 12},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CSubMesh*> islands;
    // The expected order is that of the selection first and of each island's own polygons second,
    // so listing island 1 before island 0 puts the cube's polygons in front.
    IDs expectedPolys;
    for (const unsigned int id : c.islands) {
      islands.push_back(&mesh.GetSubMesh(id));
      for (unsigned int k = 0; k < mesh.GetSubMesh(id).GetPolysNB(); ++k) {
        const unsigned int polyID = mesh.GetSubMesh(id).GetPolyGlobID(k);
        if ((c.modes & CMultiMeshUV::CREATE_MODE_FILLIN) != 0 ||
            !mesh.GetPoly(polyID).HasProperty(CPolyUV::PROPERTY_FILLIN))
          expectedPolys.push_back(polyID);
      }
    }
    // The polygons' corners are read on the workers: the same copy at any thread count.
    std::vector<unsigned int> firstCorners;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      CProgress progress;
      CRef built = mesh.BuildMultiMeshFromSelection(progress, islands, c.modes, {"Density"});
      // The forced thread count is global, so it goes back to 0 straight after the build. The
      // assertions below may leave the test early and must not leave it set for later tests.
      NJIX::NParallel::Testing::ForcedThreads() = 0;
      const CMultiMeshUV& copy = built->GetAs<CMultiMeshUV>();
      EXPECT_EQ(copy.GetParentPtr(), &mesh);
      // This count and the size check on origins guard the loop below, which indexes origins and
      // expectedPolys by the copy's polygon numbers.
      ASSERT_EQ(copy.GetPolysNB(), c.polys);
      EXPECT_EQ(copy.GetSubMeshsNB(), c.islands.size());
      EXPECT_EQ(copy.InvariantTest(), "");
      EXPECT_EQ(copy.GetInt("CreationInfo.Mode"), int(c.modes));
      const std::vector<int>& origins = copy.GetInts("CreationInfo.PolyIDToParentPolyIDs");
      ASSERT_EQ(origins.size(), expectedPolys.size());
      EXPECT_EQ(copy.GetInts("CreationInfo.SymTypeByPoly").size(), expectedPolys.size());
      for (unsigned int p = 0; p < copy.GetPolysNB(); ++p) {
        EXPECT_EQ(unsigned(origins[p]), expectedPolys[p]);
        // Corner by corner, the new polygon is its source: 3D from 3D, UVW from UVW.
        const CPolyUV& made = copy.GetPoly(p);
        const CPolyUV& source = mesh.GetPoly(expectedPolys[p]);
        ASSERT_EQ(made.GetVertsNB(), source.GetVertsNB());
        for (unsigned int k = 0; k < made.GetVertsNB(); ++k) {
          EXPECT_EQ(copy.GetVert(made.GetVertID(k)).Get3D(), mesh.GetVert(source.GetVertID(k)).Get3D());
          EXPECT_EQ(copy.GetVert(made.GetVertID(k)).GetUVW(), mesh.GetVert(source.GetVertID(k)).GetUVW());
        }
      }
      // Vertices are numbered by first use in the copied triangles.
      unsigned int next = 0;
      std::vector<bool> seen(copy.GetVertsNB());
      for (unsigned int t = 0; t < copy.GetTrisNB(); ++t)
        for (unsigned int k = 0; k < 3; ++k) {
          const unsigned int vertexID = copy.GetTri(t).GetVertID(k);
          if (!seen[vertexID]) {
            // A vertex met for the first time must carry the next free number. Triangles 0 1 2 and
            // 2 1 3 pass, while 0 2 1 fails at its second corner, where 1 is due.
            EXPECT_EQ(vertexID, next);
            seen[vertexID] = true;
            ++next;
          }
        }
      std::vector<unsigned int> triCorners;
      for (unsigned int t = 0; t < copy.GetTrisNB(); ++t)
        for (unsigned int k = 0; k < 3; ++k)
          triCorners.push_back(copy.GetTri(t).GetVertID(k));
      // The run on one thread sets the reference and compares with itself; the runs on 3 and 7
      // threads must then give the same corners in the same order.
      if (threads == 1)
        firstCorners = triCorners;
      EXPECT_EQ(triCorners, firstCorners);
    }
  }
}

TEST(CMultiMeshUVBuild, TheSymmetricHalfModeKeepsOneSideOfASelfSymmetricIsland)
{
  // Two quads mirrored across x = 1: the middle points are their own mirrors and share an edge.
  CMultiMeshUV mesh;
  Load(mesh, F::QuadStrip(2));
  // The mirror plane x = 1 pairs the vertices geometrically.
  NJIX::CVal& plane = mesh.Set("SymPlane");
  plane.SetVector3D("Point") = CVector3(1, 0, 0);
  plane.SetVector3D("Normal") = CVector3(1, 0, 0);
  plane.SetBool("Enabled") = true;
  // Side A: the triangles left of the plane.
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    if (mesh.GetTri(t).GetG(true).x < 1.0)
      mesh.GetTri(t).SetProperty(CTriUV::PROPERTY_SYM_SIDE_A);
  // Each quad lies wholly on one side of x = 1, so its first triangle decides for the whole
  // polygon. The number is looked up because it becomes the expected origin of the half copy.
  unsigned int leftPoly = NO_PRIM_ID;
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p)
    if (mesh.GetPoly(p).GetTri(0).GetG(true).x < 1.0)
      leftPoly = p;
  ASSERT_NE(leftPoly, NO_PRIM_ID);

  struct SCase
  {
    const char* name;
    unsigned int modes;
    std::vector<int> origins;
  };
  const SCase cases[] = {
    {"one side", CMultiMeshUV::CREATE_MODE_SYM_HALF, {int(leftPoly)}},
    {"both sides", 0, {0, 1}},
  };
  // The polygons copied are chosen on the workers: the same ones at any thread count.
  for (const SCase& c : cases) {
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(threads) + " threads");
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      CProgress progress;
      CRef built = mesh.BuildMultiMeshFromSelection(progress, {&mesh.GetSubMesh(0)}, c.modes, {});
      NJIX::NParallel::Testing::ForcedThreads() = 0;
      const CMultiMeshUV& copy = built->GetAs<CMultiMeshUV>();
      EXPECT_EQ(copy.GetInts("CreationInfo.PolyIDToParentPolyIDs"), c.origins);
      // The same value is expected for every copied polygon in both modes, so choosing one side
      // must not alter the recorded type.
      EXPECT_EQ(copy.GetInts("CreationInfo.SymTypeByPoly"), std::vector<int>(c.origins.size(), 2));
      EXPECT_EQ(copy.GetPolysNB(), c.origins.size());
    }
  }
}

TEST(CMultiMeshUVBuild, ASelectionMustHoldIslandsOfTheMesh)
{
  CMultiMeshUV mesh;
  CMultiMeshUV other;
  Load(mesh, F::Cube());
  // The second mesh holds the same cube, so its island matches in numbers and sizes. It can be
  // refused only by checking which mesh it belongs to.
  Load(other, F::Cube());
  CProgress progress;
  EXPECT_THROW(mesh.BuildMultiMeshFromSelection(progress, {nullptr}, 0, {}), CEx);
  EXPECT_THROW(mesh.BuildMultiMeshFromSelection(progress, {&other.GetSubMesh(0)}, 0, {}), CEx);
}

// --- cut and weld of the whole mesh

class CMultiMeshUVCutWeld : public ::testing::Test
{
protected:
  // Vertices per ring, and so also the quads per band and the edges along one ring cut; the
  // expected counts below are derived from it.
  static constexpr unsigned int kAround = 8;

  // Runs before each test, and one test calls it again by hand to start over. It therefore has to
  // set up everything itself, whatever the mesh held before.
  void SetUp() override
  {
    // A cylinder of two rings (islands 0) beside a cube (island 1), both in the first tile; the
    // cylinder is selected and locked.
    Load(mesh, Joined(F::Cylinder(kAround, 2), Moved(F::Cube(), CVector3(5, 0, 0))));
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    mesh.GetSubMesh(0).SetProperty(CSubMesh::PROPERTY_SELECTED);
    mesh.GetSubMesh(0).Add("TopoStable.Pack.Locked", CRef(true));
    Tile(mesh).SetInts("IslandIDs") = {0, 1};
  }

  CMultiMeshUV mesh;
  CProgress progress;
};

TEST_F(CMultiMeshUVCutWeld, CuttingARingSplitsTheIslandAndBothHalvesKeepItsState)
{
  // Cutting the ring doubles its 8 vertices and its 8 edges, which cancel in V - E + F. The total
  // therefore stays the same through the cut and the weld.
  const int euler = F::EulerCharacteristic(mesh);
  // Rings are numbered 0 to 2, so ring 1 is the middle one and the cut leaves one band of quads on
  // either side. The flag after the edge list is true to cut and false to weld.
  mesh.CutWeld(progress, RingEdges(mesh, kAround, 1), true, false);
  EXPECT_DOUBLE_EQ(progress.Eval(), 1.0);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
  EXPECT_EQ(mesh.InvariantTest(), "");
  // Two open tubes of Euler characteristic 0 each, as the one tube was.
  EXPECT_EQ(F::EulerCharacteristic(mesh), euler);
  for (unsigned int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const CSubMesh& half = mesh.GetSubMesh(k);
    EXPECT_EQ(half.GetPolysNB(), kAround);
    EXPECT_TRUE(half.HasProperty(CSubMesh::PROPERTY_SELECTED | CSubMesh::PROPERTY_VISIBLE |
                                 CSubMesh::PROPERTY_CUT_WELDED));
    EXPECT_TRUE(half.IsLocked());
    EXPECT_TRUE(half.GetBool("TopoStable.Selected"));
  }
  // Clones, not one shared node.
  EXPECT_NE(mesh.GetSubMesh(0).GetRef("TopoStable").Ptr(), mesh.GetSubMesh(1).GetRef("TopoStable").Ptr());
  // The halves take the numbers 0 and 1, which pushes the cube from 1 to 2. Its property word is
  // compared whole, to show that an island the cut did not touch gains no mark.
  const CSubMesh& cube = mesh.GetSubMesh(2);
  EXPECT_EQ(cube.GetProperties(), unsigned(CSubMesh::PROPERTY_VISIBLE));
  EXPECT_FALSE(cube.IsLocked());
  EXPECT_EQ(Tile(mesh).GetInts("IslandIDs"), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(CSubMeshGroup::ValidateOverlapFree(mesh.GetRef("RootGroup"), 3));

  // The seam edges are read from the mesh as the cut left it. One side of each pair is enough to
  // weld it.
  mesh.CutWeld(progress, SeamEdges(mesh), false, false);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_EQ(mesh.InvariantTest(), "");
  EXPECT_EQ(F::EulerCharacteristic(mesh), euler);
  EXPECT_EQ(mesh.GetSubMesh(0).GetPolysNB(), 2 * kAround);
  EXPECT_TRUE(mesh.GetSubMesh(0).HasProperty(CSubMesh::PROPERTY_SELECTED | CSubMesh::PROPERTY_CUT_WELDED));
  EXPECT_TRUE(mesh.GetSubMesh(0).IsLocked());
  EXPECT_EQ(ListedIslands(mesh), (std::vector<int>{0, 1}));
}

TEST_F(CMultiMeshUVCutWeld, AWeldTakesTheStateOfTheIslandWithTheLowestTriangle)
{
  for (const bool selectFirst : {true, false}) {
    SCOPED_TRACE(selectFirst);
    // The first weld has changed the mesh and its groups, so each round loads them afresh.
    SetUp();
    mesh.CutWeld(progress, RingEdges(mesh, kAround, 1), true, false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
    // Island 0 holds triangle 0.
    ASSERT_EQ(mesh.GetTriDoubleSubID(0).SubMeshID, 0u);
    // One half stays selected in either round. With true it is island 0 and the welded island must
    // be selected; with false it is island 1, whose selection must be lost.
    mesh.GetSubMesh(selectFirst ? 1 : 0).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
    // The second half moves to another group.
    CRef group(new CSubMeshGroup());
    group->SetInts("IslandIDs") = {1};
    // The tile keeps half 0 and the cube, numbered 2. After the weld the cube becomes island 1, so
    // the tile must read 0, 1 although it listed 0, 2 before.
    Tile(mesh).SetInts("IslandIDs") = {0, 2};
    mesh.SetAs<CSubMeshGroup>("RootGroup").AddChildGroup("G0", group);

    mesh.CutWeld(progress, SeamEdges(mesh), false, false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    EXPECT_EQ(mesh.GetSubMesh(0).HasProperty(CSubMesh::PROPERTY_SELECTED), selectFirst);
    EXPECT_EQ(Tile(mesh).GetInts("IslandIDs"), (std::vector<int>{0, 1}));
    // A group whose islands all went ends empty.
    EXPECT_TRUE(mesh.GetAs<CSubMeshGroup>("RootGroup.Children.G0").GetInts("IslandIDs").empty());
    EXPECT_EQ(ListedIslands(mesh), (std::vector<int>{0, 1}));
  }
}

TEST_F(CMultiMeshUVCutWeld, AnEmptyListDropsTheFillInPolygonsAndKeepsTheState)
{
  mesh.Upgrade(true);
  ASSERT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_POLY, CPolyUV::PROPERTY_FILLIN), 1u);
  // The rebuild made fresh islands: give the state again.
  mesh.GetSubMesh(0).SetProperty(CSubMesh::PROPERTY_SELECTED);
  mesh.GetSubMesh(0).Add("TopoStable.Pack.Locked", CRef(true));
  // Counted with the fill-in polygon included, so the expected count after the call is one less.
  const unsigned int polys = mesh.GetPolysNB();
  mesh.CutWeld(progress, {}, true, false);
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_POLY, CPolyUV::PROPERTY_FILLIN), 0u);
  EXPECT_EQ(mesh.GetPolysNB(), polys - 1);
  EXPECT_EQ(mesh.InvariantTest(), "");
  ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_TRUE(mesh.GetSubMesh(0).HasProperty(CSubMesh::PROPERTY_SELECTED));
  // With no edge listed nothing was cut, so the island must not be marked as cut or welded, even
  // though it was rebuilt.
  EXPECT_FALSE(mesh.GetSubMesh(0).HasProperty(CSubMesh::PROPERTY_CUT_WELDED));
  EXPECT_TRUE(mesh.GetSubMesh(0).IsLocked());
  EXPECT_EQ(Tile(mesh).GetInts("IslandIDs"), (std::vector<int>{0, 1}));
}

TEST_F(CMultiMeshUVCutWeld, CuttingWithHolesFilledRebuildsThemAndIgnoresFillInEdges)
{
  mesh.Upgrade(true);
  mesh.GetSubMesh(0).SetProperty(CSubMesh::PROPERTY_SELECTED);
  // A diagonal of a fill-in polygon goes with it: listing it must not cut another edge.
  unsigned int fillInEdge = NO_PRIM_ID;
  for (unsigned int e = 0; e < mesh.GetEdgesNB() && fillInEdge == NO_PRIM_ID; ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    // An edge with fill-in triangles on both sides lies inside the filled hole. One on the hole's
    // rim has a fill-in triangle on one side at most and is passed over.
    if (edge.GetTrisNB() == 2 && mesh.GetTri(edge.GetTriID(0)).HasProperty(CTriUV::PROPERTY_FILLIN) &&
        mesh.GetTri(edge.GetTriID(1)).HasProperty(CTriUV::PROPERTY_FILLIN))
      fillInEdge = e;
  }
  ASSERT_NE(fillInEdge, NO_PRIM_ID);
  IDs edges = RingEdges(mesh, kAround, 1);
  edges.push_back(fillInEdge);
  mesh.CutWeld(progress, edges, true, true);
  ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
  EXPECT_EQ(mesh.InvariantTest(), "");
  // Each half closes one of its two border loops (the other is its opening).
  EXPECT_EQ(mesh.CountPrims(NJIX::PRIMTYPE_POLY, CPolyUV::PROPERTY_FILLIN), 2u);
  // Exactly the ring's 8 edges may become seams; a ninth would mean that the listed fill-in edge
  // had cut something.
  EXPECT_EQ(SeamEdges(mesh).size(), std::size_t(kAround));
  for (unsigned int k = 0; k < 2; ++k)
    EXPECT_TRUE(mesh.GetSubMesh(k).HasProperty(CSubMesh::PROPERTY_SELECTED));
}

TEST_F(CMultiMeshUVCutWeld, AnEdgeIdOutsideTheMeshIsRefusedBeforeAnyChange)
{
  const unsigned int edges = mesh.GetEdgesNB();
  const unsigned int polys = mesh.GetPolysNB();
  // Edge 0 is valid and comes first, while the number edges is the first one past the end. The
  // unchanged counts below show that the whole list is checked before anything is cut.
  EXPECT_THROW(mesh.CutWeld(progress, {0, edges}, true, false), CEx);
  EXPECT_EQ(mesh.GetEdgesNB(), edges);
  EXPECT_EQ(mesh.GetPolysNB(), polys);
  EXPECT_EQ(mesh.GetSubMeshsNB(), 2u);
  EXPECT_EQ(mesh.InvariantTest(), "");
  EXPECT_EQ(Tile(mesh).GetInts("IslandIDs"), (std::vector<int>{0, 1}));
}
