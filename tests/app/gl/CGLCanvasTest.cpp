// The views' selection operations on a real view (Xvfb in CI) with the real command queue: a mesh
// loaded through the load command, drawn and picked in the UV view, clicks and areas posted as
// select commands and run by the library.
#include "app/commands/NCommandTable.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "lib/core/CBox3D.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks that mouse operations on the UV canvas become the right select commands and leave the
// right elements selected. Each test sets an element mode, places the mouse through the camera,
// calls a canvas operation directly and drains the queue before looking at results. Three things
// are then compared: the mesh's own selection state, the parameters kept in `built`, and the
// script lines logged. Both records keep growing, so a test clears `built` or notes the line count
// just before the step it measures.
class CGLCanvasTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The real commands; every select command built is kept with its parameters.
    h.app.GetHandler().SetCommandBuilder([this](JIXIDS id, NJIX::CRef params) {
      // The parameters are cloned before the command is built, so the record does not depend on
      // what the command later does with them.
      if (id == JIXID_CMD_SELECT)
        built.push_back(NJIX::CRef(params->Clone()));
      return NCommandTable::Build(id, params);
    });
    viewtest::RegisterMeshDisplay(h);
    // A failed ASSERT inside a helper only leaves that helper; this wrapper makes SetUp stop as
    // well, before the canvas is used.
    ASSERT_NO_FATAL_FAILURE(viewtest::OpenUVView("Selection", 600, 600, m_frame, canvas));
    ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), viewtest::TriangleGrid(kCells)));
    ASSERT_EQ(Mesh().GetTrisNB(), 2 * kCells * kCells);
    // Brings the whole grid into view, since the tests reach triangles and edges by projecting
    // their UV positions to window pixels.
    canvas->FocusOnBox(Mesh().GetBBox(false, NJIX::IWS_VISIBLE), true);
    // Drops anything recorded while loading, so a test counts only its own select commands.
    built.clear();
  }
  // googletest calls this even when an ASSERT in SetUp failed, so the frame pointer may still be
  // null here.
  void TearDown() override { viewtest::CloseView(m_frame); }

  // Returns with the queue drained, so the caller can read the mesh at once. The ASSERT ends only
  // this helper, not the calling test.
  void Run(JIXIDS id, const NJIX::CVal& params)
  {
    h.app.PostCommand(id, params, false);
    ASSERT_TRUE(h.Drain());
  }
  void SetElementMode(int mode)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Path", NJIX::CRef("Vars.EditMode.ElementMode"));
    params.Add("Value", NJIX::CRef(mode));
    Run(JIXID_CMD_SET, params);
  }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  // Puts the mouse over a UV point (window pixels from the top left).
  void MouseAt(const NJIX::CVector3& uv)
  {
    const wxSize size = canvas->GetClientSize();
    const NJIX::CVector3 p = canvas->GetCamera().Project(NJIX::CVector3(uv.x, uv.y, 0), size.x, size.y);
    // Projected y counts from the bottom and the mouse from the top, so the row is flipped; 0.5
    // then aims at the pixel's centre. With a height of 600, a projected (100.3, 100.3) gives x =
    // 100.5 and y = 600 - 1 - 100 + 0.5 = 499.5.
    canvas->currentMouse = NJIX::CVector2(std::floor(p.x) + 0.5, size.y - 1 - std::floor(p.y) + 0.5);
  }
  // The mean of the corners lies strictly inside the triangle, so a click there is clear of the
  // edges it shares with neighbours.
  NJIX::CVector3 Centroid(unsigned triangle)
  {
    const NJIX::CTriUV& t = Mesh().GetTri(triangle);
    return (t.GetVert(0).GetUVW() + t.GetVert(1).GetUVW() + t.GetVert(2).GetUVW()) / 3.0;
  }
  std::vector<unsigned> SelectedTriangles()
  {
    // Filled in ascending order, so it compares directly with lists built by the same kind of
    // loop.
    std::vector<unsigned> selected;
    for (unsigned t = 0; t < Mesh().GetTrisNB(); ++t)
      if (Mesh().GetTri(t).GetProperties() & 0x2)
        selected.push_back(t);
    return selected;
  }
  // A rectangle from beyond the grid's lower left corner to just short of its middle column line,
  // adding to the selection or replacing it; run through the queue.
  void DragOverTheLeftHalf(bool reset)
  {
    MouseAt(NJIX::CVector3(-0.05, -0.05, 0));
    canvas->pressPosition = wxPoint(int(canvas->currentMouse.x), int(canvas->currentMouse.y));
    // Read once so that the start and the processing step work in the same mode; a test sets the
    // element mode before dragging.
    const CEditMode mode = CAppData::GetEditMode();
    canvas->OnOperationStartAreaSelection(mode);
    // Stopping at 0.48 keeps clear of the right half, which begins at x = 0.5. The column just
    // left of that line is still crossed, though its corners on the line lie outside the
    // rectangle.
    MouseAt(NJIX::CVector3(0.48, 1.05, 0));
    canvas->OnOperationProcessingAreaSelection(mode);
    canvas->OnOperationEndAreaSelection(true, reset);
    ASSERT_TRUE(h.Drain());
  }
  std::vector<std::string> ScriptLines() { return h.port.LinesOf(CAppPort::LOG_PLAIN); }

  // Must stay even: 4 cells put a column line at x = 0.5, while 5 would put lines at 0.4 and 0.6
  // and leave no clean halves. It gives 32 triangles, 16 on each side.
  static constexpr unsigned kCells = 4;
  // Declared before the harness, so the folder is created first and removed last.
  apptest::CTempHome home;
  apptest::CAppHarness h;
  CGLCanvas* canvas = nullptr;
  std::vector<NJIX::CRef> built;

private:
  wxFrame* m_frame = nullptr;
};

TEST_F(CGLCanvasTest, AClickAtATriangleCentreSelectsExactlyIt)
{
  SetElementMode(2);
  // The second round also proves the reset: triangle 5 is still selected when 18 is clicked, and
  // must be gone afterwards.
  for (const unsigned triangle : {5u, 18u}) {
    SCOPED_TRACE(triangle);
    MouseAt(Centroid(triangle));
    const std::size_t lines = ScriptLines().size();
    canvas->OnOperationTriSelection(NJIX::CTaskSelectParams(NJIX::T_SELECT_RESET_BEFORE, NJIX::T_SELECT_SELECT,
                                                            NJIX::T_SELECT_NULL, NJIX::T_SELECT_NULL));
    ASSERT_TRUE(h.Drain());
    EXPECT_EQ(SelectedTriangles(), std::vector<unsigned>{triangle});
    // A click is logged.
    ASSERT_EQ(ScriptLines().size(), lines + 1);
    EXPECT_NE(ScriptLines().back().find("JixSelect"), std::string::npos) << ScriptLines().back();
  }
}

TEST_F(CGLCanvasTest, ARectangleOverHalfTheGridSelectsTheTrianglesInside)
{
  SetElementMode(2);
  DragOverTheLeftHalf(false);
  ASSERT_EQ(canvas->GetAreaOutline().size(), 4u);
  std::vector<unsigned> left;
  for (unsigned t = 0; t < Mesh().GetTrisNB(); ++t)
    if (Centroid(t).x < 0.5)
      left.push_back(t);
  // Guards the expected list itself: half of the 32 triangles is 16.
  ASSERT_EQ(left.size(), kCells * kCells);
  EXPECT_EQ(SelectedTriangles(), left);
  // Without a reset there is no separate group pass, so the drag makes a single command.
  ASSERT_EQ(built.size(), 1u);
  EXPECT_TRUE(built[0]->Exists("PyramidalFrustum.Section"));
}

TEST_F(CGLCanvasTest, TheResetPassComesFirstAndOneUndoRestoresBoth)
{
  SetElementMode(2);
  // Before: the right half selected and the first tile's group selected.
  NJIX::CVal before(NJIX::VT_TABLE);
  std::vector<int> right;
  for (unsigned t = 0; t < Mesh().GetTrisNB(); ++t)
    if (Centroid(t).x > 0.5)
      right.push_back(int(t));
  before.Add("PrimType", NJIX::CRef("Triangle"));
  before.Add("IDs", NJIX::CRef(right));
  before.Add("List", NJIX::CRef(true));
  before.Add("Select", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, before);
  NJIX::CVal group(NJIX::VT_TABLE);
  group.Add("PrimType", NJIX::CRef("IslandGroup"));
  group.Add("Names", NJIX::CRef(std::vector<std::string>{"Tile_0_0"}));
  group.Add("Select", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, group);
  // Looks the group up by name on each call, so no pointer is held across commands and the undo. A
  // missing group also reads as not selected, which is why the state is asserted true before the
  // drag.
  const auto tileSelected = [&] {
    const NJIX::CSubMeshGroup* tile = Mesh().GetAs<NJIX::CSubMeshGroup>("RootGroup").FindGroup("Tile_0_0", true);
    return tile != nullptr && tile->IsSelected();
  };
  ASSERT_TRUE(tileSelected());
  const std::vector<unsigned> selectedBefore = SelectedTriangles();
  // Selecting the group must leave the triangle selection as it was, or the comparison after the
  // undo would start from the wrong state.
  ASSERT_EQ(selectedBefore.size(), right.size());

  built.clear();
  const std::size_t lines = ScriptLines().size();
  DragOverTheLeftHalf(true);
  // Two commands, the group pass first, both logged.
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0]->GetString("PrimType"), "IslandGroup");
  EXPECT_TRUE(built[1]->Enabled("ResetBefore"));
  const std::vector<std::string> logged = ScriptLines();
  // Asserted before indexing, as the next lines read logged[lines] and logged[lines + 1].
  ASSERT_EQ(logged.size(), lines + 2);
  EXPECT_NE(logged[lines].find("IslandGroup"), std::string::npos) << logged[lines];
  EXPECT_NE(logged[lines + 1].find("PyramidalFrustum"), std::string::npos) << logged[lines + 1];
  EXPECT_FALSE(tileSelected());
  EXPECT_EQ(SelectedTriangles().size(), kCells * kCells);
  // The count alone proves nothing, because the right half selected earlier also has 16 triangles;
  // the ids must differ too.
  EXPECT_NE(SelectedTriangles(), selectedBefore);

  // A single undo has to take back both commands of the drag, the group pass and the area
  // selection.
  Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  EXPECT_TRUE(tileSelected());
  EXPECT_EQ(SelectedTriangles(), selectedBefore);
}

TEST_F(CGLCanvasTest, HoveringASelectedEdgePostsAnUnloggedArc)
{
  SetElementMode(1);
  // Two inner edges along x = 0.5: one selected, one not.
  std::vector<unsigned> vertical;
  for (unsigned e = 0; e < Mesh().GetEdgesNB(); ++e) {
    const NJIX::CEdgeUV& edge = Mesh().GetEdge(e);
    const NJIX::CVector3 a = edge.GetVert(0).GetUVW(), b = edge.GetVert(1).GetUVW();
    // Both ends must lie on the line; an edge that only touches it with one end is left out.
    if (std::fabs(a.x - 0.5) < 1e-9 && std::fabs(b.x - 0.5) < 1e-9)
      vertical.push_back(e);
  }
  ASSERT_GE(vertical.size(), 2u);
  const unsigned selectedEdge = vertical[0], otherEdge = vertical[1];
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Edge"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{int(selectedEdge)}));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, select);
  ASSERT_TRUE(Mesh().GetEdge(selectedEdge).HasProperty(NJIX::CEdgeUV::PROPERTY_SELECTED));

  // Returns a copy of the record, so the result of one hover survives the clear in the next. The
  // checks inside are EXPECTs because a fatal ASSERT cannot be used in a function that returns a
  // value.
  const auto hover = [&](unsigned edge) {
    const NJIX::CEdgeUV& e = Mesh().GetEdge(edge);
    MouseAt(0.5 * (e.GetVert(0).GetUVW() + e.GetVert(1).GetUVW()));
    built.clear();
    const std::size_t lines = ScriptLines().size();
    canvas->OnOperationEdgeSelection(
        NJIX::CTaskSelectParams(NJIX::T_SELECT_LOOP, NJIX::T_SELECT_HIGHLIGHT, NJIX::T_SELECT_NULL, NJIX::T_SELECT_NULL));
    EXPECT_TRUE(h.Drain());
    EXPECT_EQ(ScriptLines().size(), lines) << "a hover is not logged";
    return built;
  };
  // Both hovers ask for a loop with the same parameters; only the state of the edge under the
  // mouse decides whether an arc is posted instead.
  const std::vector<NJIX::CRef> onSelected = hover(selectedEdge);
  ASSERT_EQ(onSelected.size(), 1u);
  EXPECT_TRUE(onSelected[0]->Exists("Arc"));
  EXPECT_FALSE(onSelected[0]->Exists("Loop"));
  EXPECT_EQ(onSelected[0]->GetInts("IDs"), std::vector<int>{int(selectedEdge)});
  // Over an unselected edge the hover previews the loop with the preferences' limits.
  const std::vector<NJIX::CRef> onOther = hover(otherEdge);
  ASSERT_EQ(onOther.size(), 1u);
  EXPECT_TRUE(onOther[0]->Exists("Loop"));
  EXPECT_FALSE(onOther[0]->Exists("Arc"));
  EXPECT_EQ(onOther[0]->GetInts("IDs"), std::vector<int>{int(otherEdge)});
  // The same hover again is dropped by the queue's de-duplication.
  EXPECT_TRUE(hover(otherEdge).empty());
}

}
