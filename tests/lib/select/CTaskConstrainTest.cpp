/*
 * Runs the constrain task on a strip of two quads, sometimes with a second island, and checks the
 * pin arrays, edge constraint bits and hinge marks it leaves behind. A test loads the mesh, sets
 * flags straight on its primitives, then passes the task to the library and reads the mesh back.
 * Flags are set after loading and before the run, because the task takes its targets from them.
 * Later tests step through undo and redo, force errors, and look at the copies of the arrays that
 * the task holds.
 */
#include "SelectFixtures.h"

#include "lib/core/CEx.h"
#include "lib/select/CTaskConstrain.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace NJIX {
namespace {

using NSelectFixtures::CSelectLibraryTest;
using NSelectFixtures::Params;
using NSelectFixtures::SParam;

// Vertices, edges and triangles are tested with this same bit; islands are selected through
// CSubMesh::PROPERTY_SELECTED instead.
constexpr unsigned int kSelected = 0x2;
constexpr unsigned int kVisible = 0x1;

// Gives back a bare pointer, which the callers pass at once to Run or wrap in a CRef. The three
// parameters are always filled in, so the task's own defaults play no part here.
CTaskConstrain* Constrain(const std::string& kind, const std::string& mode, const std::string& workingSet = "Visible")
{
  return new CTaskConstrain(
    Params({{"PrimType", CRef(kind)}, {"Mode", CRef(mode)}, {"WorkingSet", CRef(workingSet)}}));
}

// The pin array of an island, or nothing when it has none.
std::optional<std::vector<double>> Pins(const CMultiMeshUV& mesh, unsigned int islandID)
{
  const CSubMesh& island = mesh.GetSubMesh(islandID);
  // A missing array and an array of zeros are different outcomes: unpinning a vertex leaves zeros,
  // while unpinning an island leaves no array.
  if (!island.Exists("Pin"))
    return std::nullopt;
  return island.GetDoubles("Pin");
}

// The pin array of island 0 with 1.0 at the given global vertices.
std::vector<double> PinnedAt(const CMultiMeshUV& mesh, const std::vector<unsigned int>& vertexIDs)
{
  const CSubMesh& island = mesh.GetSubMesh(0);
  // Pin arrays are indexed by the island's own vertex numbers, so global IDs are translated first.
  // For {1, 2} on the strip this gives six entries, with 1.0 at the two translated places; an
  // empty list gives six zeros.
  std::vector<double> pins(island.GetVertsNB(), 0.0);
  for (const unsigned int v : vertexIDs)
    pins[island.GetVertSubIDFromGlobID(v)] = 1.0;
  return pins;
}

// Two quads side by side (one island, vertices 0..5 with 0, 1, 2 along y = 0), then TwoQuads'
// second island far away when `second` is set.
class CTaskConstrainTest : public CSelectLibraryTest
{
public:
  using CSelectLibraryTest::Mesh;

  void LoadStrip(bool second = false)
  {
    NFixtures::SFaceList faces = NFixtures::QuadGrid(2, 1);
    if (second)
      faces = NFixtures::Joined(faces, NFixtures::Moved(NFixtures::QuadGrid(1, 1), CVector3(10, 0, 0)));
    Load(faces);
  }
  // Takes global vertex IDs. The result goes straight into GetEdge, so the two vertices must be
  // joined by an edge: 0-1, 1-2 and 4-5 are, on the strip.
  unsigned int Edge(unsigned int a, unsigned int b) { return Mesh().FindEdgeID(a, b); }
  // A triangle holding the vertex.
  unsigned int TriOf(unsigned int vertexID)
  {
    // Returns the first match in triangle order, so repeated calls on an unchanged mesh agree.
    for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t)
      for (unsigned int k = 0; k < 3; ++k)
        if (Mesh().GetTri(t).GetVertID(k) == vertexID)
          return t;
    return ~0u;
  }
};

TEST_F(CTaskConstrainTest, PinAndUnPinWriteTheSelectedPrimitivesVertices)
{
  struct SCase
  {
    std::string name;
    std::string kind;
    std::string mode;
    // Selects primitives and may give island 0 a pin array first.
    std::function<void(CTaskConstrainTest&)> prepare;
    // Expected array of island 0 (nothing: no array).
    std::function<std::optional<std::vector<double>>(const CMultiMeshUV&)> expected;
  };
  const std::vector<SCase> cases = {
    {"vertex pin skips a hidden selected vertex", "Vertex", "Pin",
     [](CTaskConstrainTest& t) {
       // Both vertices are selected but 1 is hidden, so a pin at vertex 1 would show that
       // visibility was ignored.
       t.Mesh().GetVert(0).SetProperty(kSelected);
       t.Mesh().GetVert(1).SetProperty(kSelected);
       t.Mesh().GetVert(1).UnSetProperty(kVisible);
     },
     [](const CMultiMeshUV& mesh) { return PinnedAt(mesh, {0}); }},
    {"edge pin makes the array", "Edge", "Pin",
     [](CTaskConstrainTest& t) { t.Mesh().GetEdge(t.Edge(1, 2)).SetProperty(kSelected); },
     [](const CMultiMeshUV& mesh) { return PinnedAt(mesh, {1, 2}); }},
    {"triangle pin", "Triangle", "Pin",
     [](CTaskConstrainTest& t) { t.Mesh().GetTri(t.TriOf(5)).SetProperty(kSelected); },
     [&](const CMultiMeshUV& mesh) {
       // Searches again instead of naming corners, so the expectation holds whichever diagonal
       // splits the quad.
       const CTriUV& tri = mesh.GetTri(TriOf(5));
       return PinnedAt(mesh, {tri.GetVertID(0), tri.GetVertID(1), tri.GetVertID(2)});
     }},
    {"unpin without array makes zeros", "Vertex", "UnPin",
     [](CTaskConstrainTest& t) { t.Mesh().GetVert(3).SetProperty(kSelected); },
     [](const CMultiMeshUV& mesh) { return PinnedAt(mesh, {}); }},
    {"unpin clears one entry and grows a short array", "Edge", "UnPin",
     [](CTaskConstrainTest& t) {
       // Three entries for an island of six vertices: the task must lengthen the array with zeros
       // and keep the old values it was not asked to clear.
       t.Mesh().GetSubMesh(0).Add("Pin", CRef(std::vector<double>{1.0, 1.0, 1.0}));
       t.Mesh().GetEdge(t.Edge(0, 1)).SetProperty(kSelected);
     },
     [](const CMultiMeshUV& mesh) {
       std::vector<double> pins(mesh.GetSubMesh(0).GetVertsNB(), 0.0);
       // These are places in the array, not global vertices; the loop below translates the edge's
       // ends before clearing them. Where both numberings agree, the result is {0, 0, 1, 0, 0, 0}.
       pins[0] = pins[1] = pins[2] = 1.0;
       for (const unsigned int v : {0u, 1u})
         pins[mesh.GetSubMesh(0).GetVertSubIDFromGlobID(v)] = 0.0;
       return pins;
     }},
    {"island pin removes the array", "Island", "Pin",
     [](CTaskConstrainTest& t) { t.Mesh().GetSubMesh(0).Add("Pin", CRef(std::vector<double>(6, 1.0))); },
     [](const CMultiMeshUV&) { return std::optional<std::vector<double>>(); }},
    {"island unpin removes the array", "Island", "UnPin",
     [](CTaskConstrainTest& t) { t.Mesh().GetSubMesh(0).Add("Pin", CRef(std::vector<double>(6, 1.0))); },
     [](const CMultiMeshUV&) { return std::optional<std::vector<double>>(); }},
    {"unpin all removes the array", "Polygon", "UnPinAll",
     [](CTaskConstrainTest& t) { t.Mesh().GetSubMesh(0).Add("Pin", CRef(std::vector<double>(6, 1.0))); },
     [](const CMultiMeshUV&) { return std::optional<std::vector<double>>(); }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh mesh for each case keeps flags and arrays of the previous one from leaking in.
    LoadStrip();
    c.prepare(*this);
    Run(Constrain(c.kind, c.mode));
    EXPECT_EQ(Pins(Mesh(), 0), c.expected(Mesh()));
    // The pinned selection is consumed; a hidden selected vertex keeps its flag.
    for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
      EXPECT_FALSE(Mesh().GetEdge(e).HasProperty(kSelected));
    for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t)
      EXPECT_FALSE(Mesh().GetTri(t).HasProperty(kSelected));
    // One comparison covers both directions: a visible vertex must have lost the flag and a hidden
    // one must still have it, as vertex 1 does in the first case.
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      EXPECT_EQ(Mesh().GetVert(v).HasProperty(kSelected), !Mesh().GetVert(v).HasProperty(kVisible));
  }
}

TEST_F(CTaskConstrainTest, EdgeModesLeaveAtMostOneConstraint)
{
  constexpr unsigned int kH = CEdgeUV::PROPERTY_CONSTRAINED_H;
  constexpr unsigned int kV = CEdgeUV::PROPERTY_CONSTRAINED_V;
  constexpr unsigned int kA = CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED;
  struct SCase
  {
    std::string mode;
    std::string kind;
    // Constraint bits of the selected edge (0-1) and of an unselected one (4-5) afterwards.
    unsigned int selectedBits;
    unsigned int otherBits;
    // Whether the selected edge keeps its selected flag.
    bool keepsSelection;
  };
  // Both edges start with kH. EdgeH leaves it set, so the mode is no toggle. With Edge the
  // unselected edge keeps kH; with Island, EdgeV turns both edges to kV. UnConstrainAllEdges
  // clears both and leaves the selection alone.
  const std::vector<SCase> cases = {
    {"EdgeV", "Edge", kV, kH, false},
    {"EdgeH", "Edge", kH, kH, false},
    {"EdgeA", "Edge", kA, kH, false},
    {"UnConstrainEdge", "Edge", 0, kH, false},
    {"EdgeV", "Island", kV, kV, false},
    {"UnConstrainAllEdges", "Vertex", 0, 0, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.kind);
    LoadStrip();
    // A constraint bit takes an edge out of the selection: the selection comes second.
    CEdgeUV& selected = Mesh().GetEdge(Edge(0, 1));
    selected.SetProperty(kH);
    selected.SetProperty(kSelected);
    Mesh().GetEdge(Edge(4, 5)).SetProperty(kH);
    Run(Constrain(c.kind, c.mode));
    // Compares the whole masked value, so a kH left beside a new kV fails even though kV is set.
    EXPECT_EQ(Mesh().GetEdge(Edge(0, 1)).GetProperties() & CEdgeUV::CONSTRAINT_MASK, c.selectedBits);
    EXPECT_EQ(Mesh().GetEdge(Edge(4, 5)).GetProperties() & CEdgeUV::CONSTRAINT_MASK, c.otherBits);
    EXPECT_EQ(Mesh().GetEdge(Edge(0, 1)).HasProperty(kSelected), c.keepsSelection);
  }
}

TEST_F(CTaskConstrainTest, HingeMarksAndUnmarksSelectedVisibleVertices)
{
  LoadStrip();
  Mesh().GetVert(1).SetProperty(kSelected);
  Mesh().GetVert(4).SetProperty(kSelected);
  Run(Constrain("Vertex", "Hinge"));
  EXPECT_TRUE(Mesh().GetVert(1).HasProperty(CVertexUV::PROPERTY_HINGE));
  EXPECT_TRUE(Mesh().GetVert(4).HasProperty(CVertexUV::PROPERTY_HINGE));
  EXPECT_FALSE(Mesh().GetVert(0).HasProperty(CVertexUV::PROPERTY_HINGE));
  EXPECT_FALSE(Mesh().GetVert(1).HasProperty(kSelected));

  // The first run consumed the selection, so vertex 4 is selected again; vertex 1 is not, and must
  // keep its hinge.
  Mesh().GetVert(4).SetProperty(kSelected);
  Run(Constrain("Vertex", "UnHinge"));
  EXPECT_TRUE(Mesh().GetVert(1).HasProperty(CVertexUV::PROPERTY_HINGE));
  EXPECT_FALSE(Mesh().GetVert(4).HasProperty(CVertexUV::PROPERTY_HINGE));
  EXPECT_FALSE(Mesh().GetVert(4).HasProperty(kSelected));
}

TEST_F(CTaskConstrainTest, RefusedRequestsChangeNothingAndAreNotStored)
{
  struct SCase
  {
    std::string kind;
    std::string mode;
    std::string message;
  };
  const std::vector<SCase> cases = {
    {"Edge", "Hinge", "Hinge constraints work only with vertex primitive mode."},
    {"Island", "UnHinge", "Hinge constraints work only with vertex primitive mode."},
    {"Polygon", "Pin", "Unsupported primType for pinUnPin method"},
    {"Vertex", "EdgeH", "Unsupported primType for pinUnPin method"},
    {"Edge", "Pinn", "Unknown mode for Constrain Task: Pinn"},
    {"Edge", "", "Unknown mode for Constrain Task: "},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.mode);
    LoadStrip();
    // Gives the request something to act on; with nothing selected, an unchanged mesh would prove
    // little.
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      Mesh().GetVert(v).SetProperty(kSelected);
    Mesh().GetEdge(Edge(0, 1)).SetProperty(kSelected);
    // A mesh-level pin map stays where it is when the request is refused.
    NDataMap::MoveToMesh(Mesh(), "Pin");
    const std::vector<std::uint64_t> before = NSelectFixtures::Signature(Mesh(), {"Pin"});
    // An unchanged undo position shows that the refused task did not enter the history.
    const std::int32_t position = library.GetUndoPosition();
    try {
      Run(Constrain(c.kind, c.mode));
      // Reached when Run returns normally, so a request that is wrongly accepted fails the case.
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      // Searches for the text inside the message, so wording around it is allowed.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(NSelectFixtures::Signature(Mesh(), {"Pin"}), before);
    EXPECT_TRUE(Mesh().Exists("Maps.Pin.Data"));
    EXPECT_EQ(library.GetUndoPosition(), position);
  }
}

TEST_F(CTaskConstrainTest, OnlyWorkingSetIslandsChange)
{
  LoadStrip(true);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  // Vertices of both islands are selected, which leaves the working set as the one thing that
  // tells the islands apart.
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
    Mesh().GetVert(v).SetProperty(kSelected);
  Mesh().GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  CDataRepport report;
  // Calls the library directly because the report is examined afterwards.
  library.Do(CRef(Constrain("Vertex", "Pin", "Selected")), report);
  EXPECT_FALSE(Pins(Mesh(), 0).has_value());
  // An empty optional never equals a vector, so this also requires the array to exist.
  EXPECT_EQ(Pins(Mesh(), 1), std::vector<double>(4, 1.0));
  // The report marks the pins of the working set only.
  ASSERT_NE(report.GetSubMeshRepport(1), nullptr);
  EXPECT_TRUE(report.GetSubMeshRepport(1)->PinChanged);
  // Island 0 may be absent from the report or present without the pin mark; both mean its pins
  // were untouched.
  EXPECT_TRUE(report.GetSubMeshRepport(0) == nullptr || !report.GetSubMeshRepport(0)->PinChanged);
}

TEST_F(CTaskConstrainTest, UndoAndRedoRestorePinArraysExactly)
{
  LoadStrip(true);
  // Island 0 starts with an array of its own, island 1 with none.
  const std::vector<double> start = {0.25, 0.0, 1.0, 0.0, 0.0, 0.5};
  Mesh().GetSubMesh(0).Add("Pin", CRef(start));
  Mesh().GetEdge(Edge(1, 2)).SetProperty(kSelected);
  // GetEdge wants a global ID, so the second island's first edge is translated from its local
  // number.
  const unsigned int otherEdge = Mesh().GetSubMesh(1).GetEdgeGlobID(0);
  Mesh().GetEdge(otherEdge).SetProperty(kSelected);
  // Taken after selecting, so undo must also restore the selection that the run consumes.
  const std::vector<std::uint64_t> flagsBefore = NSelectFixtures::Signature(Mesh());

  Run(Constrain("Edge", "Pin"));
  const std::optional<std::vector<double>> pinned0 = Pins(Mesh(), 0);
  const std::optional<std::vector<double>> pinned1 = Pins(Mesh(), 1);
  // Without an array here, its disappearance on undo would prove nothing.
  ASSERT_TRUE(pinned1.has_value());
  const std::vector<std::uint64_t> flagsAfter = NSelectFixtures::Signature(Mesh());

  // The second round shows that undoing and redoing does not use up or alter the stored arrays.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Undo();
    EXPECT_EQ(Pins(Mesh(), 0), start);
    EXPECT_FALSE(Pins(Mesh(), 1).has_value());
    EXPECT_EQ(NSelectFixtures::Signature(Mesh()), flagsBefore);
    EXPECT_TRUE(Mesh().GetEdge(Edge(1, 2)).HasProperty(kSelected));
    Redo();
    EXPECT_EQ(Pins(Mesh(), 0), pinned0);
    EXPECT_EQ(Pins(Mesh(), 1), pinned1);
    EXPECT_EQ(NSelectFixtures::Signature(Mesh()), flagsAfter);
  }

  // Later edits of the mesh's arrays leave the task's copies alone.
  Mesh().GetSubMesh(0).SetDoubles("Pin")[0] = 7.0;
  // Entry 0 must return to 0.25; a 7.0 would mean the mesh and the task share one array.
  Undo();
  EXPECT_EQ(Pins(Mesh(), 0), start);
}

TEST_F(CTaskConstrainTest, UndoBringsMeshLevelPinsBackToTheIslands)
{
  LoadStrip();
  Mesh().GetVert(0).SetProperty(kSelected);
  Run(Constrain("Vertex", "Pin"));
  // Another tool left the maps at mesh level.
  NDataMap::MoveAllToMesh(Mesh());
  Undo();
  EXPECT_FALSE(Mesh().Exists("Maps.Pin.Data"));
  // The island had no array before the pin, so undo must leave none, not one of zeros.
  EXPECT_FALSE(Pins(Mesh(), 0).has_value());
  EXPECT_TRUE(Mesh().GetVert(0).HasProperty(kSelected));
}

TEST_F(CTaskConstrainTest, DefaultsAndClonesKeepTheirOwnCopies)
{
  LoadStrip();
  const CTaskConstrain defaults(CRef{});
  EXPECT_EQ(defaults.GetName(), "Constrain");
  EXPECT_EQ(defaults.GetParams().GetString("PrimType"), "Edge");
  EXPECT_EQ(defaults.GetParams().GetString("Mode"), "Pin");
  EXPECT_EQ(defaults.GetParams().GetString("WorkingSet"), "Visible");
  // An unknown parameter name, here "Modes" for "Mode", is refused at construction.
  EXPECT_THROW(CTaskConstrain(Params({{"Modes", CRef("Pin")}})), CExNotFound);

  // An array present before the run gives the task earlier pins to store; 0.5 differs from the 1.0
  // that pinning writes.
  Mesh().GetSubMesh(0).Add("Pin", CRef(std::vector<double>(6, 0.5)));
  Mesh().GetVert(0).SetProperty(kSelected);
  // Held in a CRef because the task is cloned and inspected after it has run.
  CRef task(Constrain("Vertex", "Pin"));
  CDataRepport report;
  library.Do(task, report);
  CRef clone(task->Clone());
  const CTaskConstrain& copy = clone->GetAs<CTaskConstrain>();
  const CTaskConstrain& original = task->GetAs<CTaskConstrain>();
  ASSERT_EQ(copy.GetPinsBefore().size(), 1u);
  // Different pointers with equal contents show that the clone copied the array instead of sharing
  // it.
  EXPECT_NE(copy.GetPinsBefore().at(0).Ptr(), original.GetPinsBefore().at(0).Ptr());
  EXPECT_EQ(copy.GetPinsBefore().at(0)->GetDoubles(), std::vector<double>(6, 0.5));
  EXPECT_EQ(copy.GetPinsAfter().at(0)->GetDoubles(), *Pins(Mesh(), 0));
}

}  // namespace
}  // namespace NJIX
