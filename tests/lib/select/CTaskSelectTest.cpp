/*
 * Checks how a selection request, given as a table of named parameters, is turned into a task and
 * what running that task does to a mesh. Some tests only build the task and read its name and undo
 * kinds. The fixture tests load a small mesh into the library, run tasks on it, step through undo
 * and redo, and read the result back from primitive properties and from "DataSelect". Steps inside
 * a fixture test build on each other, because every run starts from the mesh the previous one
 * left. The last test calls the static helpers on a mesh of its own, without a library.
 */
#include "SelectFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CDataSelect.h"
#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSelectFixtures;
namespace F = NJIX::NFixtures;

// The grid has 4 x 4 = 16 quads, 32 triangles and 5 x 5 = 25 vertices. The table of bad requests
// below writes 16, 32 and 25 as plain numbers, in ids as well as in messages, so a change here
// must be carried over there.
constexpr unsigned int kGrid = 4;

CRef On() { return CRef(true); }

CTaskSelect* SelectTask(CRef params) { return new CTaskSelect(params); }

// An edge region request with the given section, with or without its apex.
CRef Region(std::vector<double> section, bool withApex)
{
  // Normal, height and operation are filled in for every caller, so a refusal can only concern the
  // section or the apex. "ResetBefore" is set so that a reset done ahead of the check would show
  // up in the mesh.
  CRef params = NJIX::NSelectFixtures::Params({{"PyramidalFrustum.Section", CRef(std::move(section))},
                                               {"PyramidalFrustum.SectionNormal", CRef(CVector3(0, 0, -1))},
                                               {"PyramidalFrustum.Height", CRef(10.0)},
                                               {"Select", CRef(true)},
                                               {"ResetBefore", CRef(true)}});
  if (withApex)
    params->Add("PyramidalFrustum.Apex", CRef(CVector3(0, 0, 10)));
  return params;
}

// --- name and undo kinds

TEST(CTaskSelectBuild, NameFollowsTheLastOperationKeyAndKindsFollowThePrimitive)
{
  // One request with the task name and the undo kinds it must yield. The name field labels the row
  // in failure output.
  struct SCase
  {
    const char* name;
    CRef params;
    std::string taskName;
    TASKDATAS kinds;
  };
  // An operation key gives a name with a trailing space, while a request without one gives plain
  // "Select"; a key set to false counts as missing. Where several keys are present the name
  // combines or overrides them: Select with Mirror reads "Mirror ", Highlight with DeSelect reads
  // "Unhighlight ". Without "PrimType" the kinds are those of edges, polygons share the triangle
  // flags, and "AutoHideIslands" adds the island flags to the edge flags.
  const SCase cases[] = {
    {"no operation", Params({}), "Select", TASKDATA_FLAGS | TASKDATA_EDGE_FLAGS},
    {"select", Params({{"Select", On()}}), "Select ", TASKDATA_FLAGS | TASKDATA_EDGE_FLAGS},
    {"deselect", Params({{"DeSelect", On()}}), "Deselect ", TASKDATA_FLAGS | TASKDATA_EDGE_FLAGS},
    {"select and mirror", Params({{"Select", On()}, {"Mirror", On()}}), "Mirror ", TASKDATA_FLAGS | TASKDATA_EDGE_FLAGS},
    {"highlight", Params({{"Highlight", On()}, {"Select", On()}}), "Highlight ", TASKDATA_FLAGS | TASKDATA_EDGE_FLAGS},
    {"unhighlight", Params({{"Highlight", On()}, {"DeSelect", On()}, {"PrimType", CRef(std::string("Vertex"))}}),
     "Unhighlight ", TASKDATA_FLAGS | TASKDATA_VERT_FLAGS},
    {"mirror highlight", Params({{"Highlight", On()}, {"Mirror", On()}, {"PrimType", CRef(std::string("Triangle"))}}),
     "Mirror highlight ", TASKDATA_FLAGS | TASKDATA_TRI_FLAGS},
    {"false bools are absent", Params({{"Select", CRef(false)}, {"PrimType", CRef(std::string("Polygon"))}}), "Select",
     TASKDATA_FLAGS | TASKDATA_TRI_FLAGS},
    {"islands", Params({{"PrimType", CRef(std::string("Island"))}}), "Select", TASKDATA_FLAGS | TASKDATA_ISLAND_FLAGS},
    {"groups", Params({{"PrimType", CRef(std::string("IslandGroup"))}}), "Select", TASKDATA_FLAGS},
    {"auto hide", Params({{"AutoHideIslands", On()}}), "Select",
     TASKDATA_FLAGS | TASKDATA_EDGE_FLAGS | TASKDATA_ISLAND_FLAGS},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CTaskSelect task(c.params);
    EXPECT_EQ(task.GetName(), c.taskName);
    EXPECT_EQ(task.GetTaskDataType(), c.kinds);
    EXPECT_TRUE(task.IsUndoAble());
  }
  // An unknown key is refused while the task is being built, so no run is needed to find it.
  EXPECT_THROW(CTaskSelect(Params({{"Bogus", On()}})), CExNotFound);
}

// --- edges by list on a 4 x 4 quad grid

class CTaskSelectEdges : public CSelectLibraryTest
{
protected:
  void SetUp() override { Load(F::QuadGrid(kGrid, kGrid)); }
  // Takes the two end points as grid coordinates, i along x and j upwards, and looks the id up in
  // the mesh as it is at the time of the call.
  int Edge(unsigned int i0, unsigned int j0, unsigned int i1, unsigned int j1)
  {
    return GridEdge(Mesh(), kGrid, i0, j0, i1, j1);
  }
  // The vertical grid line at x = i, bottom to top.
  std::vector<int> Column(unsigned int i)
  {
    std::vector<int> ids;
    for (unsigned int j = 0; j < kGrid; ++j)
      ids.push_back(Edge(i, j, i, j + 1));
    return ids;
  }
  // The tests compare this with sorted lists, so they count on ascending ids.
  std::vector<unsigned int> Selected() { return EdgesWith(Mesh(), CEdgeUV::PROPERTY_SELECTED); }
};

TEST_F(CTaskSelectEdges, ListSelectsDeselectsAndTogglesWithUndoAndRedo)
{
  const std::vector<int> column = Column(2);
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints(column)}, {"Select", On()}})));
  const std::vector<unsigned int> expected(column.begin(), column.end());
  // The column runs bottom to top, which need not be ascending id order. The unsorted list is kept
  // because the anchor check needs the id that was named first.
  std::vector<unsigned int> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Selected(), sorted);
  // The anchor is the first id of the request, not the lowest one selected.
  EXPECT_EQ(Mesh().GetAs<CDataSelect>("DataSelect").GetSelectAnchor(), column.front());

  // Mirror toggles: the first two leave, a new one joins.
  const int other = Edge(0, 0, 1, 0);
  // Of the four selected edges two are named and drop out, and the unselected one comes in, which
  // leaves 4 - 2 + 1 = 3.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({column[0], column[1], other})}, {"Mirror", On()}})));
  EXPECT_FALSE(Mesh().GetEdge(unsigned(column[0])).HasProperty(CEdgeUV::PROPERTY_SELECTED));
  EXPECT_TRUE(Mesh().GetEdge(unsigned(other)).HasProperty(CEdgeUV::PROPERTY_SELECTED));

  // One undo takes back the whole toggle, both the edges that left and the one that joined.
  Undo();
  EXPECT_EQ(Selected(), sorted);
  Redo();
  EXPECT_TRUE(Mesh().GetEdge(unsigned(other)).HasProperty(CEdgeUV::PROPERTY_SELECTED));

  // Select wins over Mirror even though the name says "Mirror ".
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({other})}, {"Select", On()}, {"Mirror", On()}})));
  // The redo had already left this edge selected, so a toggle would have cleared it here. That it
  // stays selected shows which key decides.
  EXPECT_TRUE(Mesh().GetEdge(unsigned(other)).HasProperty(CEdgeUV::PROPERTY_SELECTED));

  Run(SelectTask(Params({{"All", On()}, {"DeSelect", On()}})));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(CTaskSelectEdges, ResetAndHighlightFollowTheirKeys)
{
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints(Column(1))}, {"Select", On()}})));
  // The bottom edge from (0, 0) to (1, 0) is not part of column 1, so it is unselected and
  // triggers the conditional reset in the next request.
  const int fresh = Edge(0, 0, 1, 0);
  // Unselected first id: everything is deselected first.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({fresh})}, {"Select", On()}, {"ResetBeforeIfUnselected", On()}})));
  // The four edges of column 1 are gone and only the named edge remains.
  EXPECT_EQ(Selected(), std::vector<unsigned int>{unsigned(fresh)});
  // Highlight without operation: only the highlight changes, and the next request clears it.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints(Column(3))}, {"Highlight", On()}})));
  EXPECT_EQ(EdgesWith(Mesh(), CEdgeUV::PROPERTY_HIGHLIGHTED).size(), kGrid);
  EXPECT_EQ(Selected(), std::vector<unsigned int>{unsigned(fresh)});
  // The highlighted column 3 is not named here, so its highlight can only vanish through the
  // clearing, not through the list.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({fresh})}, {"DeSelect", On()}, {"ResetBefore", On()}})));
  EXPECT_TRUE(EdgesWith(Mesh(), CEdgeUV::PROPERTY_HIGHLIGHTED).empty());
  EXPECT_TRUE(Selected().empty());
}

TEST_F(CTaskSelectEdges, PolygonCornerPairsNameEdges)
{
  const CPolyUV& poly = Mesh().GetPoly(5);
  // With "EdgesAsPolyEdgeIDs" the list is read in pairs of polygon and corner: {5, 2} means edge 2
  // of polygon 5, not the edges 5 and 2.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({5, 2})}, {"EdgesAsPolyEdgeIDs", On()}, {"Select", On()}})));
  EXPECT_EQ(Selected(), std::vector<unsigned int>{poly.GetEdgeID(2)});
}

TEST_F(CTaskSelectEdges, TwinsOfSelectedSeamEdgesAreMarked)
{
  const std::vector<int> column = Column(2);
  // Cutting along x = 2 splits the grid into two islands and gives the cut edges a sister on the
  // other side. The ids collected before the cut are still used afterwards to name one side of the
  // seam.
  Run(new CTaskCut(Params({{"IDs", Ints(column)}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  const unsigned int seam = unsigned(column[1]);
  const unsigned int twin = Mesh().GetEdge(seam).GetSisterEdgeID();
  // This has to stop the test on failure, since the id is used to index the mesh just below.
  ASSERT_NE(twin, NO_PRIM_ID);
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({int(seam)})}, {"Select", On()}})));
  // Only the seam edge is named in the request; its twin gets a separate mark, which the
  // deselection below must take away again.
  EXPECT_TRUE(Mesh().GetEdge(twin).HasProperty(CEdgeUV::PROPERTY_SISTER_SELECTED));
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({int(seam)})}, {"DeSelect", On()}})));
  EXPECT_FALSE(Mesh().GetEdge(twin).HasProperty(CEdgeUV::PROPERTY_SISTER_SELECTED));
}

TEST_F(CTaskSelectEdges, AutoHideShowsTheIslandsHoldingSelectedEdges)
{
  Run(new CTaskCut(Params({{"IDs", Ints(Column(2))}})));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  // This edge lies wholly left of the cut at x = 2, so it belongs to exactly one of the two
  // islands.
  const int left = Edge(0, 1, 1, 1);
  const unsigned int leftIsland = Mesh().GetEdgeDoubleSubID(unsigned(left)).SubMeshID;
  auto visible = [&](unsigned int island) { return Mesh().GetSubMesh(island).HasProperty(CSubMesh::PROPERTY_VISIBLE); };

  // With "Highlight" nothing is hidden.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({left})}, {"Highlight", On()}, {"AutoHideIslands", On()}})));
  EXPECT_TRUE(visible(0) && visible(1));
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({left})}, {"Select", On()}, {"AutoHideIslands", On()}})));
  EXPECT_TRUE(visible(leftIsland));
  // The islands are numbered 0 and 1, so 1 - leftIsland is the other one. This holds only because
  // the count of two was asserted above.
  EXPECT_FALSE(visible(1 - leftIsland));
  // No selected edge anywhere: every island shows again.
  Run(SelectTask(Params({{"All", On()}, {"DeSelect", On()}, {"AutoHideIslands", On()}, {"WorkingSet", CRef(std::string(""))}})));
  EXPECT_TRUE(visible(0) && visible(1));
  Undo();
  // Visibility is part of what undo restores: the right island, shown again by the last request,
  // is hidden once more.
  EXPECT_FALSE(visible(1 - leftIsland));
}

// Bad requests are refused before anything changes: the mesh, the history and "DataSelect" stay.
TEST_F(CTaskSelectEdges, BadRequestsChangeNothing)
{
  // Something must be selected beforehand, otherwise a reset carried out before the refusal would
  // leave no trace in the signature.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints(Column(1))}, {"Select", On()}})));
  const std::vector<std::uint64_t> before = Signature(Mesh());
  const std::int32_t position = library.GetUndoPosition();
  const int edges = int(Mesh().GetEdgesNB());
  struct SCase
  {
    const char* name;
    CRef params;
    std::string message;
  };
  // Most out-of-range ids are the first value past the end, such as polygon 16 of 16, to pin the
  // exact limit. The first row puts the valid id 0 ahead of the bad one, so a list applied element
  // by element would already have changed the mesh. Among the regions, 7 numbers do not divide
  // into triples, 6 make only two points, and 9 make a valid three, so that row gets as far as the
  // missing apex.
  const SCase cases[] = {
    {"edge id past the end", Params({{"List", On()}, {"IDs", Ints({0, edges})}, {"Select", On()}, {"ResetBefore", On()}}),
     "The selection names edge " + std::to_string(edges) + ", but the mesh has " + std::to_string(edges) + " edges."},
    {"negative id", Params({{"List", On()}, {"IDs", Ints({-1})}, {"DeSelect", On()}}),
     "The selection names edge -1, but the mesh has " + std::to_string(edges) + " edges."},
    {"bad corner pair", Params({{"List", On()}, {"IDs", Ints({0, 7})}, {"EdgesAsPolyEdgeIDs", On()}, {"Select", On()}}),
     "The selection names corner 7 of polygon 0, which has 4 sides."},
    {"automatic seams not built", Params({{"Auto", CRef(VT_TABLE)}, {"Select", On()}, {"ResetBefore", On()}}),
     "Selecting edges by \"Auto\" is not available in this version of the library."},
    {"triangle id past the end",
     Params({{"PrimType", CRef(std::string("Triangle"))}, {"List", On()}, {"IDs", Ints({32})}, {"Select", On()}, {"ResetBefore", On()}}),
     "The selection names triangle 32, but the mesh has 32 triangles."},
    {"highlighted polygons",
     Params({{"PrimType", CRef(std::string("Polygon"))}, {"Highlighted", On()}, {"Select", On()}, {"ResetBefore", On()}}),
     "Selection Highlight unimplemented for polygons"},
    {"polygon region not made of triples",
     Params({{"PrimType", CRef(std::string("Polygon"))}, {"PyramidalFrustum.Section", CRef(std::vector<double>(10, 0.0))},
             {"ResetBefore", On()}}),
     "The selection region \"PyramidalFrustum.Section\" must hold x, y, z triples of at least three points, but 10 "
     "numbers were given."},
    {"element seed past the last polygon",
     Params({{"PrimType", CRef(std::string("Polygon"))}, {"Element", CRef(VT_TABLE)}, {"IDs", Ints({16})}, {"Select", On()}}),
     "The selection names polygon 16, but the mesh has 16 polygons."},
    {"imported vertex ids not built",
     Params({{"PrimType", CRef(std::string("Vertex"))}, {"List", On()}, {"IDs", Ints({0})}, {"InterpretIDsUsingOriginalUVWPolys", On()}}),
     "Selecting vertices by the ids of the imported UV polygons (\"InterpretIDsUsingOriginalUVWPolys\") is not "
     "available in this version of the library."},
    {"region not made of triples", Region(std::vector<double>(7, 0.0), true),
     "The selection region \"PyramidalFrustum.Section\" must hold x, y, z triples of at least three points, but 7 "
     "numbers were given."},
    {"region of two points", Region(std::vector<double>(6, 0.0), true),
     "The selection region \"PyramidalFrustum.Section\" must hold x, y, z triples of at least three points, but 6 "
     "numbers were given."},
    {"region without apex", Region(std::vector<double>(9, 0.0), false),
     "The selection region needs \"PyramidalFrustum.Apex\" beside \"PyramidalFrustum.Section\"."},
    {"negative loop limit",
     Params({{"Loop", CRef(VT_TABLE)}, {"Loop.MaxNum", CRef(-1)}, {"IDs", Ints({0})}, {"Select", On()}, {"ResetBefore", On()}}),
     "The loop limit \"Loop.MaxNum\" must be 0 or more, but -1 was given."},
    {"path end past the last vertex",
     Params({{"PrimType", CRef(std::string("Vertex"))}, {"ShortestPath", CRef(VT_TABLE)}, {"ShortestPath.EndID", CRef(25)}, {"Select", On()}}),
     "The selection path \"ShortestPath.EndID\" names vertex 25, but the mesh has 25 vertices."},
    {"island id past the end", Params({{"PrimType", CRef(std::string("Island"))}, {"List", On()}, {"IDs", Ints({1})}}),
     "The selection names island 1, but the mesh has 1 islands."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain EXPECT_THROW could not compare the text, so the error is caught by hand and a run
    // that returns normally is recorded as a failure.
    try {
      Run(SelectTask(c.params));
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    // All rows share one mesh and one starting signature, so a row that leaks a change also makes
    // the rows after it fail.
    EXPECT_EQ(Signature(Mesh()), before);
    EXPECT_EQ(library.GetUndoPosition(), position);
  }
  // For this primitive type only the kind of exception is checked, not its message.
  EXPECT_THROW(Run(SelectTask(Params({{"PrimType", CRef(std::string("Default"))}, {"All", On()}}))), CCodeEx);
  EXPECT_EQ(Signature(Mesh()), before);
  // The wand's settings are read after the source step: a setting that is no number is refused first.
  EXPECT_THROW(Run(SelectTask(Params({{"PrimType", CRef(std::string("Triangle"))}, {"All", On()}, {"Select", On()},
                                      {"PolyArea", CRef(VT_TABLE)}, {"PolyArea.RelativeAngle", CRef(std::string("x"))}}))),
               CEx);
  EXPECT_EQ(Signature(Mesh()), before);
}

// An error met after the reset took place (here the symmetry pairs cannot be made) puts the
// reset back with everything else.
TEST_F(CTaskSelectEdges, AResetBeforeAnErrorIsUndoneWithIt)
{
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints(Column(1))}, {"Select", On()}})));
  // Together with the selection of column 1 this gives the reset two things to clear, a selection
  // and a highlight, and both must come back.
  Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({Edge(0, 0, 1, 0)})}, {"Highlight", On()}})));
  CVal& plane = Mesh().Set("SymPlane");
  // The edge id lies beyond the last edge, so the symmetry plane is enabled but has no edge to
  // stand on. The list in the request below is valid, which lets the run get past its id checks.
  plane.SetInt("EdgeID") = int(Mesh().GetEdgesNB()) + 5;
  plane.SetBool("Enabled") = true;
  // Taken after the plane was edited directly, so that this edit is not mistaken for a change made
  // by the failing task.
  const std::vector<std::uint64_t> before = Signature(Mesh());
  const std::int32_t anchor = Mesh().GetAs<CDataSelect>("DataSelect").GetSelectAnchor();
  EXPECT_THROW(Run(SelectTask(Params({{"List", On()}, {"IDs", Ints({Edge(3, 3, 4, 3)})}, {"Select", On()}, {"ResetBefore", On()}}))),
               CEx);
  EXPECT_EQ(Signature(Mesh()), before);
  EXPECT_EQ(Mesh().GetAs<CDataSelect>("DataSelect").GetSelectAnchor(), anchor);
}

// --- the first island of an island selection

class CTaskSelectFirstIsland : public CSelectLibraryTest
{
protected:
  void SetUp() override
  {
    // Eight separate unit quads: islands 0 to 7.
    F::SFaceList faces = F::QuadGrid(1, 1);
    // The quads are one unit wide and set two units apart, at x = 2, 4 up to 14, so no two of them
    // touch and each stays an island.
    for (unsigned int k = 1; k < 8; ++k)
      faces = F::Joined(faces, F::Moved(F::QuadGrid(1, 1), CVector3(2.0 * k, 0, 0)));
    Load(faces);
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 8u);
  }
  // The operation string is itself the parameter key, for example "Select" or "Mirror", so one
  // call makes exactly one request with one operation.
  void Islands(const char* operation, std::vector<int> ids)
  {
    Run(SelectTask(Params({{"PrimType", CRef(std::string("Island"))}, {"List", On()}, {"IDs", Ints(std::move(ids))}, {operation, On()}})));
  }
  // Reads -1 when no island is selected.
  int First() { return Mesh().Get("DataSelect").GetInt("SelectSequenceFirstIslandID"); }
};

TEST_F(CTaskSelectFirstIsland, FollowsTheSelectionSequence)
{
  struct SStep
  {
    const char* operation;
    std::vector<int> ids;
    int first;
  };
  // The steps are cumulative. Island 5 stays first while 3 and 7 join; when 5 leaves, the lowest
  // one left, 3, takes over; when the rest leave, the value is -1. Selecting {3, 7} from nothing
  // gives 7, the last one named, and not the lowest.
  const SStep steps[] = {
    {"Select", {5}, 5}, {"Select", {3}, 5}, {"Select", {7}, 5}, {"DeSelect", {5}, 3}, {"DeSelect", {3, 7}, -1},
    {"Select", {3, 7}, 7},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(std::string(step.operation) + " " + std::to_string(step.ids.front()));
    Islands(step.operation, step.ids);
    EXPECT_EQ(First(), step.first);
  }
  // Undo and redo must carry the first island along with the selection: back to the empty state
  // before the last step, then to 7 again.
  Undo();
  EXPECT_EQ(First(), -1);
  Redo();
  EXPECT_EQ(First(), 7);
}

TEST_F(CTaskSelectFirstIsland, MirrorTwiceLeavesAnIslandAsItWas)
{
  // The repeated id is applied twice rather than dropped, so the second toggle cancels the first
  // and no first island remains.
  Islands("Mirror", {2, 2});
  EXPECT_FALSE(Mesh().GetSubMesh(2).HasProperty(CSubMesh::PROPERTY_SELECTED));
  EXPECT_EQ(First(), -1);
}

TEST_F(CTaskSelectFirstIsland, AnyTaskMovesTheFirstIslandAndItsUndoTakesItBack)
{
  Islands("Select", {4});
  ASSERT_EQ(First(), 4);
  // A task of another kind deselects island 4: the first island moves to the lowest left.
  Mesh().GetSubMesh(6).SetProperty(CSubMesh::PROPERTY_SELECTED);
  // The probe changes the property directly and does not touch "DataSelect" itself, so the first
  // island has to be updated outside the selection task. It declares the island kind because
  // island properties are what it changes.
  Run(new NTaskFixtures::CProbeTask(TASKDATA_FLAGS | TASKDATA_ISLAND_FLAGS, "Probe", true, [](CTalvoUV& lib, NTaskFixtures::CProbeTask&) {
    lib.GetMultiMesh().GetSubMesh(4).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
  }));
  // With 4 gone, island 6 is the only one still selected.
  EXPECT_EQ(First(), 6);
  Undo();
  EXPECT_EQ(First(), 4);
}

// --- helpers for other tasks

TEST(CTaskSelectHelpers, PseudoSelectionAndTrianglesOfVertices)
{
  CMultiMeshUV mesh;
  ASSERT_EQ(F::BuildMesh(mesh, F::QuadGrid(2, 1)), 0u);
  mesh.Upgrade(false);
  // Points 1 and 4 form the middle line.
  const unsigned int middle = mesh.FindEdgeID(1, 4);
  mesh.GetEdge(middle).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  mesh.GetVert(0).SetProperty(CVertexUV::PROPERTY_SELECTED);
  // Point 2 is the lower right corner, so this triangle lies in the right quad and cannot touch
  // point 0.
  mesh.GetTri(mesh.GetVert(2).GetTriID(0)).SetProperty(CTriUV::PROPERTY_SELECTED);
  // A vertex counts when a selected primitive of the given type touches it. Point 1 is an end of
  // the selected edge; point 0 has only its own vertex flag, which does not count for edges or
  // polygons.
  EXPECT_TRUE(CTaskSelect::IsVertexPseudoSelected(mesh.GetVert(1), PRIMTYPE_EDGE));
  EXPECT_FALSE(CTaskSelect::IsVertexPseudoSelected(mesh.GetVert(0), PRIMTYPE_EDGE));
  EXPECT_TRUE(CTaskSelect::IsVertexPseudoSelected(mesh.GetVert(0), PRIMTYPE_VERT));
  EXPECT_TRUE(CTaskSelect::IsVertexPseudoSelected(mesh.GetVert(2), PRIMTYPE_TRI));
  EXPECT_FALSE(CTaskSelect::IsVertexPseudoSelected(mesh.GetVert(0), PRIMTYPE_POLY));

  std::unordered_set<unsigned int> tris;
  CTaskSelect::VertIDsToTriIDs(mesh, std::unordered_set<unsigned int>{0}, tris);
  EXPECT_EQ(tris.size(), mesh.GetVert(0).GetTrisNB());
  // The set still holds the triangles of point 0 from the call before. Both quads contain points 1
  // and 4, and a triangle uses three of its quad's four corners, so it always has at least one of
  // them. The result is therefore every triangle, whether the set was emptied or added to.
  CTaskSelect::VertIDsToTriIDs(mesh, std::unordered_set<unsigned int>{1, 4}, tris);
  EXPECT_EQ(tris.size(), mesh.GetTrisNB());
}

}  // namespace
