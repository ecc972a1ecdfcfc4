/*
 * Exercises CTaskHide on small quad meshes and reads the outcome from property bits. The fixture
 * builds a mesh inside a CTalvoUV and runs an init task; a test then packs a kind, switches and
 * usually a list of ids into a CRef table, which Run executes through the library. Triangle bits
 * are the reference: polygon visibility is read from them, and vertex and edge visibility is
 * checked against them.
 */
#include "lib/pack/CTaskHide.h"

#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace NJIX;

namespace {

constexpr unsigned int VISIBLE = 0x1;
constexpr unsigned int SELECTED = 0x2;

class CTaskHideTest : public ::testing::Test {
protected:
  // A 2 x 2 grid of quads: vertex 4 in the middle, polygon k the quad (k % 2, k / 2).
  void SetUp() override
  {
    ASSERT_EQ(NFixtures::BuildMesh(Mesh(), NFixtures::QuadGrid(2, 2)), 0u);
    Mesh().Upgrade(false);
    CDataRepport report;
    library.Do(NTaskFixtures::InitTask(10), report);
  }
  CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }
  void Run(const CRef& params)
  {
    CDataRepport report;
    // Going through Do rather than running the task directly lets the library undo and redo it,
    // which the last test relies on.
    library.Do(CRef(new CTaskHide(params)), report);
  }
  static CRef Params(const std::string& kind, const std::vector<std::string>& switches)
  {
    CRef params(VT_TABLE);
    params->Add("PrimType", CRef(kind));
    for (const std::string& name : switches) params->Add(name, CRef(true));
    return params;
  }
  // Walks the edges around a and matches the vertex at the same index k. Returns NO_PRIM_ID when
  // no edge joins the two vertices.
  unsigned int EdgeID(unsigned int a, unsigned int b)
  {
    const CVertexUV& vertex = Mesh().GetVert(a);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      if (vertex.GetVertID(k) == b) return vertex.GetEdgeID(k);
    return NO_PRIM_ID;
  }
  // The polygons whose triangles are all visible; every triangle of a polygon must agree.
  std::set<unsigned int> VisiblePolygons()
  {
    std::set<unsigned int> out;
    for (unsigned int p = 0; p < Mesh().GetPolysNB(); ++p) {
      const CPolyUV& poly = Mesh().GetPoly(p);
      // The first triangle stands for the polygon, so each polygon needs at least one. A mismatch
      // is reported without stopping, and the returned set still follows the first triangle.
      const bool first = Mesh().GetTri(poly.GetTriID(0)).HasProperty(VISIBLE);
      for (unsigned int k = 0; k < poly.GetTrisNB(); ++k)
        EXPECT_EQ(Mesh().GetTri(poly.GetTriID(k)).HasProperty(VISIBLE), first) << "polygon " << p;
      if (first) out.insert(p);
    }
    return out;
  }
  // Every vertex and edge is visible exactly when one of its triangles is.
  void ExpectDerivedVisibility()
  {
    // Generic so that it serves both vertices and edges. With vertex 1 hidden, polygons 0 and 1
    // go: vertices 0 to 2 must be hidden, while 3 to 5 stay visible through polygons 2 and 3. An
    // element with no triangles is expected to be hidden.
    const auto seen = [this](const auto& element) {
      for (unsigned int k = 0; k < element.GetTrisNB(); ++k)
        if (Mesh().GetTri(element.GetTriID(k)).HasProperty(VISIBLE)) return true;
      return false;
    };
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      EXPECT_EQ(Mesh().GetVert(v).HasProperty(VISIBLE), seen(Mesh().GetVert(v))) << "vertex " << v;
    for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
      EXPECT_EQ(Mesh().GetEdge(e).HasProperty(VISIBLE), seen(Mesh().GetEdge(e))) << "edge " << e;
  }

  CTalvoUV library;
};

}  // namespace

// With Show and Hide both set, Hide has the last word: the result is {2, 3}, as for Hide alone.
// Show with an empty list must not hide anything.
TEST_F(CTaskHideTest, PrimitivesHideAndShowWholePolygons)
{
  struct SCase {
    const char* name;
    std::string kind;
    std::vector<std::string> switches;
    std::vector<int> list;
    std::set<unsigned int> visible;  // polygons
  };
  // Vertex 1 is a corner of polygons 0 and 1; vertex 4 of all four.
  const std::vector<SCase> cases = {
    {"hide a border vertex", "Vertex", {"Hide"}, {1}, {2, 3}},
    {"hide the middle vertex", "Vertex", {"Hide"}, {4}, {}},
    {"show and hide together", "Vertex", {"Show", "Hide"}, {1}, {2, 3}},
    {"isolate one triangle", "Triangle", {"Isolate"}, {5}, {2}},
    {"hide an edge", "Edge", {"Hide"}, {-1}, {0, 2}},
    {"show nothing listed", "Triangle", {"Show"}, {}, {0, 1, 2, 3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left polygons hidden, so each one starts from a new library. SetUp is
    // called by hand because the framework runs it just once per test.
    library = CTalvoUV();
    SetUp();
    CRef params = Params(c.kind, c.switches);
    // The edge between polygons 1 and 3 (vertices 4 and 5).
    std::vector<int> list = c.list;
    // The edge id has to be looked up in the built mesh, so the -1 in the table is a placeholder
    // replaced here. Hiding this edge takes both polygons beside it, leaving 0 and 2.
    if (c.kind == "Edge") list = {int(EdgeID(4, 5))};
    params->Add("UseList", CRef(list));
    const unsigned int triOfList = c.kind == "Triangle" && !list.empty() ? unsigned(list[0]) : 0;
    Run(params);
    if (c.kind == "Triangle" && !list.empty()) {
      ASSERT_EQ(c.visible.size(), 1u);
      EXPECT_EQ(Mesh().GetTri(triOfList).GetPolyID(), *c.visible.begin());
    }
    EXPECT_EQ(VisiblePolygons(), c.visible);
    ExpectDerivedVisibility();
  }
}

// Hiding vertex 4 empties the grid, because it touches all four quads. Show then runs with another
// kind and no UseList, and still has to bring everything back.
TEST_F(CTaskHideTest, ShowBringsBackWhatHideTook)
{
  Run([] {
    CRef params = Params("Vertex", {"Hide"});
    params->Add("UseList", CRef(std::vector<int>{4}));
    return params;
  }());
  EXPECT_TRUE(VisiblePolygons().empty());
  CRef show = Params("Triangle", {"Show"});
  Run(show);
  EXPECT_EQ(VisiblePolygons(), (std::set<unsigned int>{0, 1, 2, 3}));
  ExpectDerivedVisibility();
}

TEST_F(CTaskHideTest, DeselectOfEdgesReachesTheirEndsAndPolygons)
{
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) Mesh().GetVert(v).SetProperty(SELECTED);
  for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e) Mesh().GetEdge(e).SetProperty(SELECTED);
  for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t) Mesh().GetTri(t).SetProperty(SELECTED);
  const unsigned int edge = EdgeID(4, 5);
  CRef params = Params("Edge", {"Deselect"});
  params->Add("UseList", CRef(std::vector<int>{int(edge)}));
  Run(params);
  // Deselecting spreads from the edge to its ends and neighbouring polygons, but the other edges
  // of those polygons keep their bit.
  for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
    EXPECT_EQ(Mesh().GetEdge(e).HasProperty(SELECTED), e != edge) << e;
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
    EXPECT_EQ(Mesh().GetVert(v).HasProperty(SELECTED), v != 4 && v != 5) << v;
  // The edge lies between polygons 1 and 3: all their triangles.
  for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t) {
    const unsigned int poly = Mesh().GetTri(t).GetPolyID();
    EXPECT_EQ(Mesh().GetTri(t).HasProperty(SELECTED), poly != 1 && poly != 3) << t;
  }
  // Nothing was hidden.
  EXPECT_EQ(VisiblePolygons().size(), 4u);
}

// Using the listed vertex 4 would hide all four polygons. Losing only polygon 0 shows that the
// selected vertex 0 replaces the list instead of being merged with it.
TEST_F(CTaskHideTest, SelectedVerticesAreTheListWithUseSelection)
{
  Mesh().GetVert(0).SetProperty(SELECTED);
  CRef params = Params("Vertex", {"Hide", "UseSelection"});
  params->Add("UseList", CRef(std::vector<int>{4}));
  Run(params);
  EXPECT_EQ(VisiblePolygons(), (std::set<unsigned int>{1, 2, 3}));
}

TEST_F(CTaskHideTest, IslandsIsolateAndComeBackByTheirIsolateMark)
{
  library = CTalvoUV();
  ASSERT_EQ(NFixtures::BuildMesh(Mesh(), NFixtures::Joined(NFixtures::QuadGrid(1, 1),
                                                           NFixtures::Joined(NFixtures::Moved(NFixtures::QuadGrid(1, 1), {2, 0, 0}),
                                                                             NFixtures::Moved(NFixtures::QuadGrid(1, 1), {4, 0, 0})))),
            0u);
  Mesh().Upgrade(false);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
  CDataRepport report;
  library.Do(NTaskFixtures::InitTask(10), report);
  const auto words = [this] {
    std::vector<unsigned int> out;
    // 0x13 keeps VISIBLE, SELECTED and the isolate mark 0x10, so other bits in the word cannot
    // upset the comparisons.
    for (unsigned int i = 0; i < 3; ++i) out.push_back(Mesh().GetSubMesh(i).GetProperties() & 0x13);
    return out;
  };
  // Island 2 was hidden before: it takes no isolate mark.
  Mesh().GetSubMesh(2).UnSetProperty(VISIBLE);
  CRef isolate = Params("Island", {"Isolate"});
  isolate->Add("UseList", CRef(std::vector<int>{0}));
  Run(isolate);
  EXPECT_EQ(words(), (std::vector<unsigned int>{0x1, 0x10, 0x0}));
  // An isolate of nothing brings back only what an isolate hid.
  CRef restore = Params("Island", {"Isolate"});
  restore->Add("UseList", CRef(std::vector<int>{}));
  Run(restore);
  EXPECT_EQ(words(), (std::vector<unsigned int>{0x1, 0x1, 0x0}));
  // Primitive bits are left alone in the island kind.
  for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t) EXPECT_TRUE(Mesh().GetTri(t).HasProperty(VISIBLE));

  // Selected islands, hidden and deselected.
  Mesh().GetSubMesh(1).SetProperty(SELECTED);
  // Island 1 goes from 0x3 to 0x0: a plain Hide clears VISIBLE without leaving the 0x10 mark that
  // Isolate gave it earlier.
  Run(Params("Island", {"Hide", "Deselect", "UseSelection"}));
  EXPECT_EQ(words(), (std::vector<unsigned int>{0x1, 0x0, 0x0}));
}

// The library is not reset between cases, since each refusal must leave the triangle words
// untouched. The list {0, -1} starts with a valid id, so it shows that a bad id further on also
// stops the whole task. Vertex ids run from 0 to 8 and the grid is one island, so 9 and 1 are the
// first ids out of range.
TEST_F(CTaskHideTest, UnknownKindsAndBadIdsAreRefusedBeforeAnythingChanges)
{
  struct SCase {
    const char* name;
    std::string kind;
    std::vector<int> list;
  };
  const std::vector<SCase> cases = {
    {"polygons", "Polygon", {}},
    {"island groups", "IslandGroup", {}},
    {"no such kind", "Vertices", {}},
    {"a vertex past the end", "Vertex", {9}},
    {"a negative triangle", "Triangle", {0, -1}},
    {"an island past the end", "Island", {1}},
  };
  std::vector<unsigned int> before;
  for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t) before.push_back(Mesh().GetTri(t).GetProperties());
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef params = Params(c.kind, {"Isolate"});
    params->Add("UseList", CRef(c.list));
    EXPECT_THROW(Run(params), CEx);
    for (unsigned int t = 0; t < Mesh().GetTrisNB(); ++t) EXPECT_EQ(Mesh().GetTri(t).GetProperties(), before[t]);
  }
  EXPECT_EQ(library.GetUndoHistorySize(), 10u);
}

// Isolating triangle 0 keeps the whole of polygon 0. Undo must restore the vertices as well as the
// triangles, and Redo must reach the isolated state again without being given the parameters.
TEST_F(CTaskHideTest, UndoAndRedoPutTheWordsBack)
{
  CRef params = Params("Triangle", {"Isolate"});
  params->Add("UseList", CRef(std::vector<int>{0}));
  Run(params);
  CDataRepport report;
  library.Undo(report);
  EXPECT_EQ(VisiblePolygons().size(), 4u);
  for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) EXPECT_TRUE(Mesh().GetVert(v).HasProperty(VISIBLE));
  library.Redo(report);
  EXPECT_EQ(VisiblePolygons(), (std::set<unsigned int>{0}));
  ExpectDerivedVisibility();
}
