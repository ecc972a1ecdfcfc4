/*
 * Checks a task that moves UV vertices, first through its static building blocks and then as a
 * whole with undo, redo and interactive drags. The building blocks exchange lists of entries, each
 * holding a position, an island, a vertex number within that island and a weight. Some functions
 * fill such lists from a selection, others transform or extend them, and Task writes them to the
 * mesh. Build must come first in the fixture tests, as the helpers look vertices up in the
 * library's mesh. Expected targets are worked out by hand from unit quads and strips.
 */
#include "lib/pack/CTaskMove.h"

#include "tests/lib/Fixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace NJIX;
using NFixtures::SFaceList;

namespace {

// Used where weights or coordinates come from a short calculation; ExpectNear allows the wider
// 1e-9 for whole points.
constexpr double EPS = 1e-12;

// A unit quad with its lower-left corner at (x, y).
SFaceList QuadAt(double x, double y)
{
  // The corners run counterclockwise from the lower left: 0 at (x, y), 1 to its right, 2
  // diagonally opposite, 3 above 0.
  SFaceList out;
  out.points = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
  out.polys = {{0, 1, 2, 3}};
  return out;
}

SFaceList QuadsAt(const std::vector<double>& xs)
{
  SFaceList out;
  // Quad i owns vertices 4i to 4i + 3, so vertex 4 is the lower-left corner of the second quad.
  // Quads that touch, as at 0 and 1, still have their own points and stay separate islands.
  for (const double x : xs) out = NFixtures::Joined(out, QuadAt(x, 0.0));
  return out;
}

void ExpectNear(const CVector3& actual, const CVector3& expected)
{
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

class CTaskMoveTest : public ::testing::Test {
protected:
  // Sets no UVs. The tests rely on each vertex starting at its 3D position, and later compare UV
  // with Get3D to show that it is back at, or never left, its start.
  void Build(const SFaceList& faces)
  {
    CMultiMeshUV& mesh = Mesh();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  CVector3 UV(unsigned int vertexID) { return Mesh().GetVert(vertexID).GetUVW(); }
  // A move entry for a mesh vertex, targeting p.
  CVertexIO Entry(unsigned int vertexID, const CVector3& p)
  {
    // Entries address a vertex by island and number within the island, while the tests think in
    // mesh ids. GlobalID makes the opposite conversion.
    const CMultiMeshUV::SDoubleSubID& ids = Mesh().GetVertDoubleSubID(vertexID);
    CVertexIO entry;
    entry.Position = p;
    entry.SubMeshID = ids.SubMeshID;
    entry.VertSubID = ids.SubID;
    return entry;
  }
  unsigned int GlobalID(const CVertexIO& entry) { return Mesh().GetSubMesh(entry.SubMeshID).GetVertGlobID(entry.VertSubID); }
  void SelectVertex(unsigned int vertexID) { Mesh().GetVert(vertexID).SetProperty(CVertexUV::PROPERTY_SELECTED); }
  void SelectEdge(unsigned int a, unsigned int b)
  {
    // Index k gives both a neighbour and the edge leading to it. Nothing is selected when a and b
    // are not neighbours, so a wrong pair shows up later as a short list.
    const CVertexUV& vertex = Mesh().GetVert(a);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      if (vertex.GetVertID(k) == b) Mesh().GetEdge(vertex.GetEdgeID(k)).SetProperty(0x2);
  }
  // The first target of each mesh vertex in a list.
  std::map<unsigned int, CVector3> FirstTargets(const CVertexIOs& moves)
  {
    std::map<unsigned int, CVector3> out;
    // emplace ignores a key that is already there, so the first entry of a vertex is kept. That is
    // the same rule by which Task applies a list.
    for (const CVertexIO& entry : moves) out.emplace(GlobalID(entry), entry.Position);
    return out;
  }
  CVertexIOs Moves(PRIMTYPES kind, const std::string& mode, CTaskMove::CENTERMODES centre,
                   double value = CTaskMove::NO_VALUE)
  {
    // Computes targets without moving the mesh, so a test can ask for several modes in a row
    // against the same positions. NO_VALUE stands for a value that was not given, which differs
    // from 0.
    return CTaskMove::GeometricalMoves(kind, IWS_VISIBLE, mode, Mesh(), centre, CVector2(0, 0), CVector2(0, 0), value);
  }
  static CRef MoveParams(const std::string& kind, const std::string& geometrical)
  {
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(kind));
    params->Add("Geometrical", CRef(geometrical));
    return params;
  }

  CTalvoUV library;
};

// ---------------------------------------------------------------- move list data

TEST(CVertexIOsTest, FromDyDataReadsEntriesInStep)
{
  CRef data(VT_TABLE);
  data->Add("xyz", CRef(std::vector<double>{1, 2, 3, 4, 5, 6}));
  data->Add("SubMeshID", CRef(std::vector<int>{0, 2}));
  data->Add("SubVertID", CRef(std::vector<int>{7, 1}));
  CVertexIOs moves;
  moves.FromDyData(*data);
  ASSERT_EQ(moves.size(), 2u);
  // Entry i reads xyz from 3i to 3i + 2 and the two id lists at i. Entry 1 therefore takes 4, 5, 6
  // with island 2 and vertex 1, and without weights in the data it gets weight 1.
  ExpectNear(moves[1].Position, CVector3(4, 5, 6));
  EXPECT_EQ(moves[1].SubMeshID, 2u);
  EXPECT_EQ(moves[1].VertSubID, 1u);
  EXPECT_EQ(moves[1].Weight, 1.0);
}

TEST(CVertexIOsTest, FromDyDataRejectsMalformedDataAndKeepsTheList)
{
  struct SCase {
    const char* name;
    CRef xyz;
    std::vector<int> islands;
    std::vector<int> vertices;
  };
  // The lists must agree: three coordinates and one id of each kind per entry, with no negative
  // ids.
  const std::vector<SCase> cases = {
    {"short xyz", CRef(std::vector<double>{1, 2}), {0}, {0}},
    {"missing vertex id", CRef(std::vector<double>{1, 2, 3, 4, 5, 6}), {0, 0}, {0}},
    {"negative island", CRef(std::vector<double>{1, 2, 3}), {-1}, {0}},
    {"negative vertex", CRef(std::vector<double>{1, 2, 3}), {0}, {-5}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef data(VT_TABLE);
    data->Add("xyz", c.xyz);
    data->Add("SubMeshID", CRef(c.islands));
    data->Add("SubVertID", CRef(c.vertices));
    // Starts with three entries, a size none of the cases describes, so the check after the throw
    // shows that the old list was kept.
    CVertexIOs moves(3);
    EXPECT_THROW(moves.FromDyData(*data), CEx);
    EXPECT_EQ(moves.size(), 3u);
  }
  CRef words(VT_TABLE);
  words->Add("xyz", CRef(std::vector<std::string>{"a", "b", "c"}));
  words->Add("SubMeshID", CRef(std::vector<int>{0}));
  words->Add("SubVertID", CRef(std::vector<int>{0}));
  CVertexIOs moves;
  // Text in place of numbers and an absent list are told apart by the type of the exception.
  EXPECT_THROW(moves.FromDyData(*words), CExBadType);
  CRef missing(VT_TABLE);
  missing->Add("xyz", CRef(std::vector<double>{1, 2, 3}));
  EXPECT_THROW(moves.FromDyData(*missing), CExNotFound);
}

// ---------------------------------------------------------------- Transform

TEST(CTaskMoveTransformTest, WeightBlendsAbsoluteAndScalesRelative)
{
  CTransform2 shift(CVector2(2.0, -4.0));
  shift.SetZScale() = 3.0;
  const CVector3 p(1.0, 1.0, 1.0);
  const CVector3 moved(3.0, -3.0, 3.0);
  // At weight 0.25 the absolute entry goes a quarter of the way from (1, 1, 1) to (3, -3, 3),
  // which is (1.5, 0, 1.5). The relative one holds a quarter of the displacement (2, -4, 2), which
  // is (0.5, -1, 0.5).
  for (const double w : {0.0, 0.25, 1.0}) {
    SCOPED_TRACE(w);
    CVertexIOs absolute(1);
    absolute[0].Position = p;
    absolute[0].Weight = w;
    CVertexIOs relative = absolute;
    CTaskMove::Transform(shift, absolute, false);
    CTaskMove::Transform(shift, relative, true);
    ExpectNear(absolute[0].Position, moved * w + p * (1.0 - w));
    ExpectNear(relative[0].Position, (moved - p) * w);
  }
  CVertexIOs empty;
  CTaskMove::Transform(shift, empty, false);
  EXPECT_TRUE(empty.empty());
}

// ---------------------------------------------------------------- Task

TEST_F(CTaskMoveTest, TaskAppliesTheFirstEntryOfEachVertexOnly)
{
  Build(QuadAt(0, 0));
  // Vertex 0 is listed twice with different targets, so its final place tells which entry was
  // used. Vertex 2 is not listed and must stay at (1, 1).
  const CVertexIOs moves = {Entry(0, CVector3(5, 5, 0)), Entry(1, CVector3(7, 7, 0)), Entry(0, CVector3(9, 9, 0))};
  CTaskMove::Task(library, moves, false, "", PRIMTYPE_DEFAULT, false);
  ExpectNear(UV(0), CVector3(5, 5, 0));
  ExpectNear(UV(1), CVector3(7, 7, 0));
  ExpectNear(UV(2), CVector3(1, 1, 0));

  // Relative: the first displacement only.
  const CVertexIOs shifts = {Entry(2, CVector3(1, 0, 0)), Entry(2, CVector3(100, 0, 0))};
  CTaskMove::Task(library, shifts, true, "", PRIMTYPE_DEFAULT, false);
  // From (1, 1) the first shift gives (2, 1). Adding both would give u = 102.
  ExpectNear(UV(2), CVector3(2, 1, 0));
}

TEST_F(CTaskMoveTest, TaskHoldsMappedVerticesUnlessPseudoSelected)
{
  Build(QuadAt(0, 0));
  CSubMesh& island = Mesh().GetSubMesh(0);
  std::vector<double> pins(island.GetVertsNB(), 0.0);
  // The map is indexed by the vertex number within the island, so each mesh id is converted first.
  pins[Entry(0, {}).VertSubID] = 1.0;
  pins[Entry(1, {}).VertSubID] = 1.0;
  pins[Entry(2, {}).VertSubID] = 0.5;
  island.Add("Pin", CRef(pins));
  // Set by hand so that the last check of this test can show that Task clears it.
  island.SetProperty(8);
  SelectVertex(1);
  const CVertexIOs moves = {Entry(0, CVector3(5, 0, 0)), Entry(1, CVector3(5, 0, 0)), Entry(2, CVector3(3, 1, 0)),
                            Entry(3, CVector3(0, 5, 0))};
  // The kind is the vertex kind, so the selected vertex 1 is free to move although its map value
  // is 1. A map value m otherwise leaves 1 - m of the move: vertex 2 goes from u = 1 towards 3 and
  // stops at 2.
  CTaskMove::Task(library, moves, false, "Pin", PRIMTYPE_VERT, false);
  ExpectNear(UV(0), CVector3(0, 0, 0));  // pinned
  ExpectNear(UV(1), CVector3(5, 0, 0));  // pinned but selected for the kind
  ExpectNear(UV(2), CVector3(2, 1, 0));  // half way
  ExpectNear(UV(3), CVector3(0, 5, 0));  // free
  EXPECT_FALSE(Mesh().GetSubMesh(0).HasProperty(8));
}

TEST_F(CTaskMoveTest, TaskRejectsBadIdsBeforeMovingAnything)
{
  Build(QuadAt(0, 0));
  CVertexIO badIsland = Entry(1, CVector3(9, 9, 0));
  badIsland.SubMeshID = 4;
  CVertexIO badVertex = Entry(1, CVector3(9, 9, 0));
  // The quad has vertices 0 to 3, so 4 is the first number past the end.
  badVertex.VertSubID = 4;
  for (const CVertexIO& bad : {badIsland, badVertex}) {
    // The valid entry for vertex 0 comes first. It would have moved already if ids were checked
    // one by one while moving.
    const CVertexIOs moves = {Entry(0, CVector3(5, 5, 0)), bad};
    EXPECT_THROW(CTaskMove::Task(library, moves, false, "", PRIMTYPE_DEFAULT, false), CEx);
    ExpectNear(UV(0), CVector3(0, 0, 0));
  }
  CSubMesh& island = Mesh().GetSubMesh(0);
  // One value for four vertices: the map's length must match the island, and this too is checked
  // before anything moves.
  island.Add("Pin", CRef(std::vector<double>{0.0}));
  EXPECT_THROW(CTaskMove::Task(library, {Entry(0, CVector3(5, 5, 0))}, false, "Pin", PRIMTYPE_DEFAULT, false), CEx);
  ExpectNear(UV(0), CVector3(0, 0, 0));
}

// ---------------------------------------------------------------- TransformSelected and sets

TEST_F(CTaskMoveTest, CentreModesTurnAboutOriginCommonCentreOrEachGroup)
{
  Build(QuadsAt({0.0, 3.0}));  // islands with centres (0.5, 0.5) and (3.5, 0.5), common centre (2, 0.5)
  CTransform2 doubling;
  doubling.SetMatrix() = CMatrix2(2, 0, 0, 2);
  struct SCase {
    CTaskMove::CENTERMODES centre;
    // Where the corner (3, 0) of the second island goes.
    CVector3 expected;
  };
  // Doubling sends p to c + 2 (p - c). For the corner (3, 0), the centre (2, 0.5) gives (4, -0.5),
  // and the island's own centre (3.5, 0.5) gives (2.5, -0.5).
  const std::vector<SCase> cases = {
    {CTaskMove::CENTERMODE_ORIGIN, CVector3(6, 0, 0)},
    {CTaskMove::CENTERMODE_COG, CVector3(4, -0.5, 0)},
    {CTaskMove::CENTERMODE_MULTICOG, CVector3(2.5, -0.5, 0)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(int(c.centre));
    // The five entries already in the list must be replaced, not added to: the result holds just
    // the eight vertices of the two quads.
    CVertexIOs out(5);
    CTaskMove::TransformSelected(library, PRIMTYPE_ISLAND, IWS_VISIBLE, out, doubling, c.centre);
    ASSERT_EQ(out.size(), 8u);
    ExpectNear(FirstTargets(out).at(4), c.expected);
  }
}

TEST_F(CTaskMoveTest, CommonCentreCountsASharedVertexTwice)
{
  Build(NFixtures::QuadStrip(2));  // (0,0) (0,1) (1,0) (1,1) (2,0) (2,1)
  SelectEdge(0, 2);
  SelectEdge(2, 4);
  // Moves the end vertex away from u = 2. Left there, the entries 0, 1, 1, 2 and the vertices 0,
  // 1, 2 would both average 1, and the test could not tell the two ways of counting apart.
  Mesh().GetVert(4).SetUVW(CVector3(4, 0, 0));
  // Entries at u = 0, 1, 1, 4: centre 1.5 (the three vertices alone would give 5/3).
  CTransform2 halfTurn;
  halfTurn.SetMatrix() = CMatrix2(-1, 0, 0, -1);
  CVertexIOs out;
  CTaskMove::TransformSelected(library, PRIMTYPE_EDGE, IWS_VISIBLE, out, halfTurn, CTaskMove::CENTERMODE_COG);
  ASSERT_EQ(out.size(), 4u);
  // A half turn about 1.5 sends u = 0 to 3. About 5/3 it would land at 10/3.
  ExpectNear(FirstTargets(out).at(0), CVector3(3, 0, 0));
}

TEST_F(CTaskMoveTest, SetModesSplitPerVertexPerGroupOrOne)
{
  Build(NFixtures::QuadStrip(4));
  SelectEdge(0, 2);
  SelectEdge(2, 4);
  SelectEdge(6, 8);  // a second chain, apart from the first
  const std::vector<std::uint32_t> islands = {0};
  struct SCase {
    CTaskMove::CONSTRUCTSET_MODES mode;
    std::vector<std::size_t> sizes;
  };
  // Each selected edge contributes both its ends, so three edges give six entries although they
  // touch five vertices. Vertex 2 ends two edges and counts twice in every mode. The chain of two
  // edges makes the group of 4, the single edge the group of 2.
  const std::vector<SCase> cases = {
    {CTaskMove::CONSTRUCTSET_PER_VERTEX, {1, 1, 1, 1, 1, 1}},
    {CTaskMove::CONSTRUCTSET_PER_GROUP, {4, 2}},
    {CTaskMove::CONSTRUCTSET_ONE, {6}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(int(c.mode));
    std::vector<CVertexIOs> sets;
    CTaskMove::ConstructSetsToTransform(Mesh(), islands, PRIMTYPE_EDGE, c.mode, sets);
    // Sizes are compared without regard to order, since the order of the sets is not fixed here.
    std::multiset<std::size_t> sizes;
    for (const CVertexIOs& set : sets) sizes.insert(set.size());
    EXPECT_EQ(sizes, std::multiset<std::size_t>(c.sizes.begin(), c.sizes.end()));
  }
  std::vector<CVertexIOs> sets;
  CTaskMove::ConstructSetsToTransform(Mesh(), {}, PRIMTYPE_EDGE, CTaskMove::CONSTRUCTSET_ONE, sets);
  // Without islands this mode still returns its one set, so a caller cannot take the number of
  // sets as a sign that there is something to move.
  EXPECT_EQ(sets.size(), 1u);
  EXPECT_THROW(CTaskMove::ConstructSetsToTransform(Mesh(), islands, PRIMTYPE_DEFAULT, CTaskMove::CONSTRUCTSET_ONE, sets),
               CCodeEx);
  // The same kind that throws above is accepted when no island is given, so it is refused only
  // once there is an island to read.
  EXPECT_NO_THROW(CTaskMove::ConstructSetsToTransform(Mesh(), {}, PRIMTYPE_DEFAULT, CTaskMove::CONSTRUCTSET_ONE, sets));
}

// ---------------------------------------------------------------- SoftExtendGroup

TEST_F(CTaskMoveTest, SoftExtensionWeighsEachProfileByPathDistance)
{
  Build(NFixtures::QuadStrip(4));  // column i holds vertices 2i and 2i + 1 at u = i
  const double radius = 2.5;
  for (const BRUSH_PROFILES profile : {BRUSH_PROFILE_STEP, BRUSH_PROFILE_LINEAR, BRUSH_PROFILE_LINEAR_SQUARED,
                                       BRUSH_PROFILE_PARABOLIC, BRUSH_PROFILE_SPHERICAL, BRUSH_PROFILE_GAUSSIAN}) {
    SCOPED_TRACE(int(profile));
    CVertexIOs moves = {Entry(0, UV(0)), Entry(1, UV(1))};
    CTaskMove::SoftExtendGroup(Mesh(), moves, false, radius, profile, PRIMTYPE_VERT);
    // Columns 0, 1 and 2 lie at distances 0, 1 and 2, within 2.5. Column 3 at distance 3 is left
    // out under every profile.
    ASSERT_EQ(moves.size(), 6u);  // columns 0, 1 and 2
    for (const CVertexIO& entry : moves) {
      const unsigned int vertexID = GlobalID(entry);
      // Both vertices of column 0 are in the starting list, so along either side of the strip the
      // distance is the column number. The integer division gives 0 for vertices 0 and 1, 1 for
      // vertices 2 and 3, and so on.
      const double distance = double(vertexID / 2);
      EXPECT_NEAR(entry.Weight, CBrush::FallOff(distance, radius, profile), EPS);
      if (distance == 0.0) {
        EXPECT_NEAR(entry.Weight, 1.0, EPS);
      }
      // Added vertices enter at their present UV, not at a moved position; the weight is what sets
      // them apart until a transform is applied.
      ExpectNear(entry.Position, UV(vertexID));
    }
  }
}

TEST_F(CTaskMoveTest, SoftExtensionFollowsEdgesNotStraightLines)
{
  // A U-shaped strip: vertex 11 lies 1 away from vertex 1 in the plane but 3 along the edges.
  SFaceList u;
  u.points = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0},
              {2, 3, 0}, {1, 3, 0}, {0, 3, 0}, {0, 2, 0}};
  // No polygon joins 1, 3, 7 and 11, which leaves the gap in the U. The path from 1 to 11 runs
  // through 3 and 7.
  u.polys = {{0, 2, 3, 1}, {2, 4, 5, 3}, {3, 5, 6, 7}, {7, 6, 8, 9}, {11, 7, 9, 10}};
  Build(u);
  CVertexIOs moves = {Entry(1, UV(1))};
  // A radius of 1.5 would take in vertex 11 by its straight distance of 1 but not by its path of
  // 3. Vertex 0, one edge away, shows that the extension did reach out.
  CTaskMove::SoftExtendGroup(Mesh(), moves, false, 1.5, BRUSH_PROFILE_LINEAR, PRIMTYPE_VERT);
  const std::map<unsigned int, CVector3> reached = FirstTargets(moves);
  EXPECT_EQ(reached.count(11), 0u);  // 1 away in UV, far along the strip
  EXPECT_EQ(reached.count(0), 1u);
}

TEST_F(CTaskMoveTest, SoftExtensionLeavesPinnedVerticesOutUnlessSelected)
{
  Build(NFixtures::QuadStrip(2));
  Mesh().GetVert(2).SetProperty(CVertexUV::PROPERTY_PINNED);
  Mesh().GetVert(0).SetProperty(CVertexUV::PROPERTY_PINNED);
  // Both 0 and 2 are pinned and only 0 is selected, so the two differ in just what the rule
  // depends on.
  SelectVertex(0);
  CVertexIOs moves = {Entry(0, UV(0))};
  // With a radius of zero the list stays as it was, and the weight is exactly 1 rather than the
  // result of a division by the radius.
  CTaskMove::SoftExtendGroup(Mesh(), moves, false, 0.0, BRUSH_PROFILE_GAUSSIAN, PRIMTYPE_VERT);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GlobalID(moves[0]), 0u);
  EXPECT_EQ(moves[0].Weight, 1.0);
  moves = {Entry(0, UV(0))};
  // Vertices 1 and 2 both lie at distance 1, exactly on the radius. Vertex 1 is taken, so the
  // limit is inclusive and vertex 2 is left out because of its pin alone.
  CTaskMove::SoftExtendGroup(Mesh(), moves, false, 1.0, BRUSH_PROFILE_LINEAR, PRIMTYPE_VERT);
  const std::map<unsigned int, CVector3> reached = FirstTargets(moves);
  EXPECT_EQ(reached.count(0), 1u);
  EXPECT_EQ(reached.count(1), 1u);
  EXPECT_EQ(reached.count(2), 0u);  // pinned, not selected
}

// ---------------------------------------------------------------- geometrical moves

TEST_F(CTaskMoveTest, DistributeLeftSpreadsLeftEdgesEvenly)
{
  Build(QuadsAt({0.0, 1.0, 5.0}));
  const std::map<unsigned int, CVector3> targets =
    FirstTargets(Moves(PRIMTYPE_ISLAND, "DistributeLeft", CTaskMove::CENTERMODE_MULTICOG));
  ASSERT_EQ(targets.size(), 12u);
  ExpectNear(targets.at(0), CVector3(0, 0, 0));
  // The outer left edges 0 and 5 stay, and the middle one goes halfway between them, from 1 to
  // 2.5.
  ExpectNear(targets.at(4), CVector3(2.5, 0, 0));
  ExpectNear(targets.at(8), CVector3(5, 0, 0));
}

TEST_F(CTaskMoveTest, DistributeSpaceKeepsTheMeanGapOrPlacesEdgeToEdge)
{
  Build(QuadsAt({0.0, 1.5, 5.0}));  // gaps 0.5 and 2.5: mean 1.5
  std::map<unsigned int, CVector3> targets =
    FirstTargets(Moves(PRIMTYPE_ISLAND, "DistributeSpaceHorizontally", CTaskMove::CENTERMODE_MULTICOG));
  // After the first quad ends at 1, a gap of 1.5 puts the second at 2.5. It ends at 3.5, and the
  // same gap puts the third at 5, where it already was.
  ExpectNear(targets.at(4), CVector3(2.5, 0, 0));
  ExpectNear(targets.at(8), CVector3(5, 0, 0));
  // A given value replaces the mean gap. Zero is a real value here and packs the unit quads at 0,
  // 1 and 2.
  targets = FirstTargets(Moves(PRIMTYPE_ISLAND, "DistributeSpaceHorizontally", CTaskMove::CENTERMODE_MULTICOG, 0.0));
  ExpectNear(targets.at(4), CVector3(1, 0, 0));
  ExpectNear(targets.at(8), CVector3(2, 0, 0));
  // One set: nothing to distribute.
  SelectVertex(0);
  EXPECT_TRUE(Moves(PRIMTYPE_VERT, "DistributeLeft", CTaskMove::CENTERMODE_ORIGIN).empty());
}

TEST_F(CTaskMoveTest, AlignMovesSetsWholeAndCrushMovesEveryVertex)
{
  Build(NFixtures::Joined(QuadAt(0, 0), QuadAt(3, 2)));
  // A third coordinate of 0.5 shows that aligning and crushing carry it over unchanged.
  Mesh().GetVert(0).SetUVW(CVector3(0, 0, 0.5));
  struct SCase {
    const char* mode;
    unsigned int vertex;
    CVector3 expected;
  };
  // The union is 4 wide and 3 high. Aligning adds one shift to a whole island: AlignTop raises the
  // first quad by 3 - 1 = 2. Crushing puts each vertex on the border itself, so vertex 6 at (4, 3)
  // drops to v = 0 while keeping its u.
  const std::vector<SCase> cases = {
    {"AlignRight", 0, CVector3(3, 0, 0.5)},   // union xmax 4, own xmax 1
    {"AlignLeft", 4, CVector3(0, 2, 0)},
    {"AlignTop", 0, CVector3(0, 2, 0.5)},
    {"AlignVertical", 4, CVector3(3, 1, 0)},  // its centre 2.5 onto the union's 1.5
    {"CrushRight", 0, CVector3(4, 0, 0.5)},
    {"CrushRight", 5, CVector3(4, 2, 0)},
    {"CrushBottom", 6, CVector3(4, 0, 0)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::map<unsigned int, CVector3> targets = FirstTargets(Moves(PRIMTYPE_ISLAND, c.mode, CTaskMove::CENTERMODE_ORIGIN));
    ASSERT_EQ(targets.size(), 8u);
    ExpectNear(targets.at(c.vertex), c.expected);
  }
}

TEST_F(CTaskMoveTest, CrushListsASharedVertexOncePerEdge)
{
  Build(NFixtures::QuadStrip(2));
  SelectEdge(0, 2);
  SelectEdge(2, 4);
  const CVertexIOs moves = Moves(PRIMTYPE_EDGE, "CrushRight", CTaskMove::CENTERMODE_ORIGIN);
  // Vertex 2 ends both edges and is listed twice. Both listings carry the same target, so it does
  // not matter which of them is applied.
  EXPECT_EQ(moves.size(), 4u);
  for (const CVertexIO& entry : moves) EXPECT_NEAR(entry.Position.x, 2.0, EPS);
}

TEST_F(CTaskMoveTest, FlipsMirrorAboutTheSetsOwnAxisOrTheGivenOne)
{
  Build(NFixtures::Joined(QuadAt(0, 0), QuadAt(3, 0)));  // union centre u = 2
  // The expected targets all have 0 as third coordinate, so a flip does not carry this 0.5 over,
  // unlike the align and crush modes.
  Mesh().GetVert(0).SetUVW(CVector3(0, 0, 0.5));
  struct SCase {
    const char* mode;
    CTaskMove::CENTERMODES centre;
    double value;
    // Targets of vertices 0 (0, 0) and 4 (3, 0).
    CVector3 first;
    CVector3 second;
  };
  const double none = CTaskMove::NO_VALUE;
  // A flip sends u to 2a - u for an axis at a. About the union's centre 2, 0 goes to 4 and 3 to 1;
  // about their own centres 0.5 and 3.5 they go to 1 and 4. Left, Right and Top use that border of
  // the set as axis. A given value of 10 overrides the centre mode and yields 20 and 17.
  const std::vector<SCase> cases = {
    {"FlipHorizontal", CTaskMove::CENTERMODE_ORIGIN, none, CVector3(4, 0, 0), CVector3(1, 0, 0)},
    {"FlipHorizontal", CTaskMove::CENTERMODE_COG, none, CVector3(4, 0, 0), CVector3(1, 0, 0)},
    {"FlipHorizontal", CTaskMove::CENTERMODE_MULTICOG, none, CVector3(1, 0, 0), CVector3(4, 0, 0)},
    {"FlipHorizontalLeft", CTaskMove::CENTERMODE_MULTICOG, none, CVector3(0, 0, 0), CVector3(3, 0, 0)},
    {"FlipHorizontalRight", CTaskMove::CENTERMODE_MULTICOG, none, CVector3(2, 0, 0), CVector3(5, 0, 0)},
    {"FlipVerticalTop", CTaskMove::CENTERMODE_MULTICOG, none, CVector3(0, 2, 0), CVector3(3, 2, 0)},
    {"FlipHorizontal", CTaskMove::CENTERMODE_MULTICOG, 10.0, CVector3(20, 0, 0), CVector3(17, 0, 0)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(int(c.centre)));
    const std::map<unsigned int, CVector3> targets = FirstTargets(Moves(PRIMTYPE_ISLAND, c.mode, c.centre, c.value));
    ExpectNear(targets.at(0), c.first);
    ExpectNear(targets.at(4), c.second);
  }
}

TEST_F(CTaskMoveTest, GeometricalMovesRefuseUnknownModesAndKinds)
{
  Build(QuadAt(0, 0));
  try {
    Moves(PRIMTYPE_ISLAND, "alignRight", CTaskMove::CENTERMODE_ORIGIN);
    FAIL() << "a mode differing in case was taken";
  } catch (const CEx& e) {
    EXPECT_EQ(std::string(e.what()), "TaskMove parameter combination not implemented in GeometricalMoves.");
  }
  // Modes that only some kinds take.
  const std::vector<std::pair<PRIMTYPES, const char*>> wrongKinds = {{PRIMTYPE_VERT, "Parallelize"},
                                                                     {PRIMTYPE_ISLAND, "TransformIslandsByEdgePairs"},
                                                                     {PRIMTYPE_TRI, "Align"},
                                                                     {PRIMTYPE_EDGE, "align"}};
  for (const auto& [kind, mode] : wrongKinds) {
    SCOPED_TRACE(mode);
    try {
      Moves(kind, mode, CTaskMove::CENTERMODE_ORIGIN);
      FAIL() << "the combination ran";
    } catch (const CEx& e) {
      EXPECT_EQ(std::string(e.what()), "TaskMove parameter combination not implemented in GeometricalMoves.");
    }
  }
  EXPECT_THROW(Moves(PRIMTYPE_EDGE, "Straighten", CTaskMove::CENTERMODE_ORIGIN), CEx);
  // With a visible island an unsuitable kind is an error of its own type. The same call returns an
  // empty list once the island is hidden below, so the kind matters only when there is something
  // to collect.
  EXPECT_THROW(Moves(PRIMTYPE_DEFAULT, "AlignLeft", CTaskMove::CENTERMODE_ORIGIN), CCodeEx);
  Mesh().GetSubMesh(0).UnSetProperty(1);  // no visible island: empty lists, whatever the kind
  EXPECT_TRUE(Moves(PRIMTYPE_DEFAULT, "AlignLeft", CTaskMove::CENTERMODE_ORIGIN).empty());
  EXPECT_TRUE(Moves(PRIMTYPE_ISLAND, "DistributeTop", CTaskMove::CENTERMODE_ORIGIN).empty());
}

// ---------------------------------------------------------------- the task

TEST_F(CTaskMoveTest, UndoAndRedoReapplyTheListsExactly)
{
  Build(QuadsAt({0.0, 1.0, 5.0}));
  CRef params = MoveParams("Island", "DistributeLeft");
  params->Add("CenterMode", CRef(std::string("MultiCOG")));
  // The task is driven directly, without the library's history, so what Undo and Redo do here
  // rests on the lists the task recorded in Do.
  CTaskMove task(params);
  task.Do(library);
  ExpectNear(UV(4), CVector3(2.5, 0, 0));
  task.Undo(library);
  for (unsigned int v = 0; v < 12; ++v) ExpectNear(UV(v), Mesh().GetVert(v).Get3D());
  task.Redo(library);
  ExpectNear(UV(4), CVector3(2.5, 0, 0));
  ExpectNear(UV(8), CVector3(5, 0, 0));
  for (const CVertexIO& entry : task.GetAfter()) ExpectNear(UV(GlobalID(entry)), entry.Position);
}

TEST_F(CTaskMoveTest, UndoAfterADragRestoresEveryDraggedVertex)
{
  Build(QuadsAt({0.0, 3.0}));
  CRef params = MoveParams("Vertex", "Transform");
  // The shift stands in the last column of the first row, so this matrix moves by +1 in u.
  params->Add("Transform", CRef(CMatrix3(1, 0, 1, 0, 1, 0, 0, 0, 1)));
  SelectVertex(0);
  CTaskMove task(params);
  task.Do(library);
  ExpectNear(UV(0), CVector3(1, 0, 0));

  // The drag moves vertex 0 again and vertex 5, which Do did not touch.
  const CVertexIO dragged0 = Entry(0, CVector3(7, 7, 0));
  const CVertexIO dragged5 = Entry(5, CVector3(8, 8, 0));
  CRef data(VT_TABLE);
  // Drag data holds absolute targets, not displacements: vertex 0 ends at (7, 7) although Do had
  // already moved it.
  data->Add("xyz", CRef(std::vector<double>{7, 7, 0, 8, 8, 0}));
  data->Add("SubMeshID", CRef(std::vector<int>{int(dragged0.SubMeshID), int(dragged5.SubMeshID)}));
  data->Add("SubVertID", CRef(std::vector<int>{int(dragged0.VertSubID), int(dragged5.VertSubID)}));
  task.Update(library, data);
  ExpectNear(UV(5), CVector3(8, 8, 0));

  task.Undo(library);
  // Undo must go back to the position before Do. The position before the drag was (1, 0), so
  // recording the old place of vertex 0 again in Update would fail here.
  ExpectNear(UV(0), CVector3(0, 0, 0));
  // Vertex 5 was first touched by the drag, so Update has to record its start itself.
  ExpectNear(UV(5), CVector3(4, 0, 0));
  task.Redo(library);
  // Redo goes straight to the end of the drag, not to the (1, 0) that Do produced.
  ExpectNear(UV(0), CVector3(7, 7, 0));
  ExpectNear(UV(5), CVector3(8, 8, 0));
}

TEST_F(CTaskMoveTest, TheLibraryRunsDragsAndUndoesThemThroughTheLists)
{
  Build(QuadsAt({0.0, 3.0}));
  CDataRepport report;
  CRef init(VT_TABLE);
  // Gives the library room for undo steps before the move is run, since this test goes through the
  // library's history.
  init->Add("UndoHistorySize", CRef(4));
  library.Do(CRef(new CTaskInit(init)), report);
  CRef params = MoveParams("Island", "FlipVertical");
  params->Add("CenterMode", CRef(std::string("MultiCOG")));
  library.Do(CRef(new CTaskMove(params)), report);
  ExpectNear(UV(0), CVector3(0, 1, 0));  // each island about its own centre line v = 0.5

  const CVertexIO dragged = Entry(6, CVector3(9, 9, 0));
  CRef data(VT_TABLE);
  data->Add("xyz", CRef(std::vector<double>{9, 9, 0}));
  data->Add("SubMeshID", CRef(std::vector<int>{int(dragged.SubMeshID)}));
  data->Add("SubVertID", CRef(std::vector<int>{int(dragged.VertSubID)}));
  library.Update(report, data);
  // Ends the drag that Update continued. The flip and the drag then form one step.
  library.EndDo(report, CRef());
  ExpectNear(UV(6), CVector3(9, 9, 0));

  // A single Undo must take back both the drag of vertex 6 and the flips of both islands, so all
  // eight vertices are compared with their start.
  ASSERT_TRUE(library.Undo(report));
  for (unsigned int v = 0; v < 8; ++v) ExpectNear(UV(v), Mesh().GetVert(v).Get3D());
  ASSERT_TRUE(library.Redo(report));
  ExpectNear(UV(0), CVector3(0, 1, 0));
  ExpectNear(UV(6), CVector3(9, 9, 0));
}

TEST_F(CTaskMoveTest, DragDataWithBadIdsIsRefusedBeforeAnythingMoves)
{
  Build(QuadAt(0, 0));
  CRef params = MoveParams("Island", "Transform");
  // The identity moves nothing but still makes Do record its vertices. Any later difference from
  // the 3D positions must then come from the refused drag.
  params->Add("Transform", CRef(CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1)));
  CTaskMove task(params);
  task.Do(library);
  const std::size_t recorded = task.GetBefore().size();
  struct SCase {
    const char* name;
    int island;
    int vertex;
  };
  for (const SCase& c : {SCase{"no such island", 1, 0}, SCase{"no such vertex", 0, 9}}) {
    SCOPED_TRACE(c.name);
    CRef data(VT_TABLE);
    data->Add("xyz", CRef(std::vector<double>{5, 5, 0, 6, 6, 0}));
    // The first entry is valid and would move vertex 0 to (5, 5) if the data were applied before
    // all its ids were checked.
    data->Add("SubMeshID", CRef(std::vector<int>{0, c.island}));
    data->Add("SubVertID", CRef(std::vector<int>{0, c.vertex}));
    EXPECT_THROW(task.Update(library, data), CEx);
    for (unsigned int v = 0; v < 4; ++v) ExpectNear(UV(v), Mesh().GetVert(v).Get3D());
    // The recorded list must not grow either, since Undo would otherwise use entries of a drag
    // that was refused.
    EXPECT_EQ(task.GetBefore().size(), recorded);
  }
}

TEST_F(CTaskMoveTest, BadParametersFailBeforeAnythingMoves)
{
  Build(QuadAt(0, 0));
  CRef noKind(VT_TABLE);
  noKind->Add("Geometrical", CRef(std::string("AlignLeft")));
  // The constructor accepts a table without a kind; the error comes when Do needs it.
  CTaskMove missingKind(noKind);
  EXPECT_THROW(missingKind.Do(library), CExNotFound);

  CRef words = MoveParams("Island", "Transform");
  words->Add("Transform", CRef(std::string("turn")));
  EXPECT_THROW(CTaskMove(words).Do(library), CExBadType);
  CTaskMove noMatrix(MoveParams("Island", "Transform"));
  // An absent matrix raises the same type as a matrix of the wrong kind, not the one used for an
  // absent PrimType.
  EXPECT_THROW(noMatrix.Do(library), CExBadType);
  for (unsigned int v = 0; v < 4; ++v) ExpectNear(UV(v), Mesh().GetVert(v).Get3D());

  CRef unknown = MoveParams("Island", "AlignLeft");
  unknown->Add("Bogus", CRef(1));
  // Braces are needed: CTaskMove(unknown) as a statement would declare a new variable called
  // unknown instead of building a task from the table.
  EXPECT_THROW(CTaskMove{unknown}, CExNotFound);
}

TEST_F(CTaskMoveTest, TaskFlipsAboutTheOriginOrTheCentreItIsGiven)
{
  struct SCase {
    const char* centre;
    // Targets of vertices 0 (0, 0) and 4 (3, 0).
    CVector3 first;
    CVector3 second;
  };
  // Without a centre mode the task mirrors about u = 0, so 3 goes to -3. GeometricalMoves called
  // with the origin mode, as in the flip test above, mirrors about the union's centre instead.
  const std::vector<SCase> cases = {
    {"", CVector3(0, 0, 0), CVector3(-3, 0, 0)},         // about u = 0
    {"COG", CVector3(4, 0, 0), CVector3(1, 0, 0)},       // about the common centre u = 2
    {"MultiCOG", CVector3(1, 0, 0), CVector3(4, 0, 0)},  // each island about its own centre
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.centre);
    // Each case needs its own library, because the flip of the previous one would have moved the
    // quads.
    CTalvoUV fresh;
    NFixtures::BuildMesh(fresh.GetMultiMesh(), QuadsAt({0.0, 3.0}));
    fresh.GetMultiMesh().Upgrade(false);
    CRef params = MoveParams("Island", "FlipHorizontal");
    // The empty text means that the key is left out, so the first case covers the default and not
    // an empty mode name.
    if (*c.centre != 0) params->Add("CenterMode", CRef(std::string(c.centre)));
    CTaskMove task(params);
    task.Do(fresh);
    ExpectNear(fresh.GetMultiMesh().GetVert(0).GetUVW(), c.first);
    ExpectNear(fresh.GetMultiMesh().GetVert(4).GetUVW(), c.second);
  }
}

TEST_F(CTaskMoveTest, CentreModeTextIsCaseSensitive)
{
  Build(QuadAt(1, 1));
  CRef params = MoveParams("Island", "Transform");
  params->Add("Transform", CRef(CMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 1)));
  // Text that matches no mode raises no error and leaves the default, the origin. Doubling about
  // the quad's centre would send vertex 0 to (0.5, 0.5) instead of (2, 2).
  params->Add("CenterMode", CRef(std::string("cog")));
  CTaskMove task(params);
  task.Do(library);
  ExpectNear(UV(0), CVector3(2, 2, 0));  // about the origin, not the centre (1.5, 1.5)
}

}  // namespace
