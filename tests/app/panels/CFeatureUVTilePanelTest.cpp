// The UV tile panel on a screen (Xvfb in CI) over the real command table: typed sizes and offsets,
// the fits, fit origin on its background thread and its undo, reset; the library's tile and the
// logged lines as oracles.
#include "app/panels/CFeatureUVTile.h"

#include "app/commands/NCommandTable.h"
#include "app/scripting/CCommandEvent.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/utils.h>

namespace {

using apptest::CAppHarness;

// Drives the panel through its own controls: helpers send the events a user's action would raise,
// the queued commands run when the harness drains, and checks then read the tile and the island
// boxes from the library. `home` is declared before `h`, so the folder outlives the application
// that uses it.
class CFeatureUVTilePanelTest : public ::testing::Test {
protected:
  CFeatureUVTilePanelTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    // The registry takes ownership of the feature through the unique_ptr; `tile` is only a
    // borrowed pointer to it.
    tile = static_cast<CFeatureUVTile*>(&h.app.RegCustom(
        JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, "JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI",
        std::make_unique<CFeatureUVTile>(nullptr, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI)));
    frame = new wxFrame(nullptr, wxID_ANY, "UV Tile", wxPoint(0, 0), wxSize(400, 120));
    tile->CreateWindow(frame, JIXID_CUSTOM_TILEUV_SIZE_AND_OFFSET_UI, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    wxYield();
    layouttest::LoadThreeIslands(h, home.Folder());
  }
  ~CFeatureUVTilePanelTest() override
  {
    // Destroy defers a frame's deletion to idle time, so the yield lets it happen here, while the
    // harness and the feature behind the controls still exist.
    frame->Destroy();
    wxYield();
  }

  // Controls use their JIXID as window id; the result is null when the frame holds no such window.
  wxWindow* Control(JIXIDS id) const { return frame->FindWindow(int(id)); }
  // The handler runs before this returns, but nothing is drained, unlike in Trigger and Type.
  // Callers drain themselves or, for the background job, wait with RunUntil.
  void Press(JIXIDS id)
  {
    wxWindow* button = Control(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, int(id));
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  }
  // The route of a shortcut or a script: the control's own feature takes the command event.
  void Trigger(JIXIDS id)
  {
    CCommandEvent event;
    event.id = id;
    tile->SetFeat(id).OnCommandEvent(event);
    ASSERT_TRUE(h.Drain());
  }
  // The value travels only in the event; the field itself is not written here. What Shown reads
  // afterwards is therefore what the panel put there.
  void Type(JIXIDS id, double value)
  {
    wxWindow* field = Control(id);
    ASSERT_NE(field, nullptr) << id;
    wxSpinDoubleEvent typed(wxEVT_SPINCTRLDOUBLE, int(id), value);
    typed.SetEventObject(field);
    field->ProcessWindowEvent(typed);
    ASSERT_TRUE(h.Drain());
  }
  double Shown(JIXIDS id) const { return dynamic_cast<CJIXCtrlDouble&>(*Control(id)).GetValue(); }
  NJIX::CBox3D Tile() const { return CFeatureUVTile::GetReferenceTileBox(false); }
  NJIX::CBox3D IslandBox(unsigned island) const
  {
    return h.app.GetLib().GetMultiMesh().GetSubMesh(island).GetBox3D("BBoxUV");
  }
  // The margin sits at Properties.Pack.MarginSize, so each nested table is added before Set
  // reaches into it.
  void SetRootMargin(double margin)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Mode", NJIX::CRef("SetGroupsProperties"));
    params.Add("GroupPaths", NJIX::CRef(std::vector<std::string>{"RootGroup"}));
    params.Add("Properties", NJIX::CRef(NJIX::VT_TABLE));
    params.Set("Properties").Add("Pack", NJIX::CRef(NJIX::VT_TABLE));
    params.Set("Properties").Set("Pack").Add("MarginSize", NJIX::CRef(margin));
    layouttest::Run(h, JIXID_CMD_ISLAND_GROUPS, params);
  }
  void Undo() { layouttest::Run(h, JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE)); }
  // Arguments go by axis, both U edges and then both V edges, not corner by corner.
  void ExpectTile(double xmin, double xmax, double ymin, double ymax)
  {
    const NJIX::CBox3D box = Tile();
    EXPECT_NEAR(box.GetXMin(), xmin, 1e-12);
    EXPECT_NEAR(box.GetXMax(), xmax, 1e-12);
    EXPECT_NEAR(box.GetYMin(), ymin, 1e-12);
    EXPECT_NEAR(box.GetYMax(), ymax, 1e-12);
    EXPECT_EQ(box.GetZMin(), 0.0);
    EXPECT_EQ(box.GetZMax(), 1.0);
    // With the section shown, the panel's copy follows after every command.
    EXPECT_EQ(CFeatureUVTile::GetReferenceTileBox(true), box);
  }

  apptest::CTempHome home;
  CAppHarness h;
  CFeatureUVTile* tile = nullptr;
  wxFrame* frame = nullptr;
};

}

TEST_F(CFeatureUVTilePanelTest, TypedSizesAndOffsetsMoveTheRightEdgesAndResetRestoresTheSquare)
{
  ExpectTile(0, 1, 0, 1);
  Type(JIXID_UV_TILE_SIZE_U_UI, 2.0);
  ExpectTile(0, 2, 0, 1);
  Type(JIXID_UV_TILE_OFFSET_U_UI, 0.5);
  ExpectTile(0.5, 2.5, 0, 1);
  Type(JIXID_UV_TILE_SIZE_V_UI, 3.0);
  Type(JIXID_UV_TILE_OFFSET_V_UI, -1.0);
  // The size makes V run from 0 to 3; the offset of -1 then shifts both edges, giving -1 to 2.
  ExpectTile(0.5, 2.5, -1, 2);
  EXPECT_DOUBLE_EQ(Shown(JIXID_UV_TILE_SIZE_U_UI), 2.0);
  EXPECT_DOUBLE_EQ(Shown(JIXID_UV_TILE_OFFSET_U_UI), 0.5);
  EXPECT_DOUBLE_EQ(Shown(JIXID_UV_TILE_SIZE_V_UI), 3.0);

  // A size of 0 would divide every later measure by 0: refused with a message, nothing queued.
  const std::size_t lines = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  Type(JIXID_UV_TILE_SIZE_U_UI, 0.0);
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN).size(), lines);
  ASSERT_FALSE(h.port.BoxTitles().empty());
  EXPECT_EQ(h.port.BoxTitles().back(), "UV Tile");
  ExpectTile(0.5, 2.5, -1, 2);

  Press(JIXID_UV_TILE_RESET_UI);
  ASSERT_TRUE(h.Drain());
  ExpectTile(0, 1, 0, 1);
  EXPECT_DOUBLE_EQ(Shown(JIXID_UV_TILE_SIZE_U_UI), 1.0);
  EXPECT_DOUBLE_EQ(Shown(JIXID_UV_TILE_SIZE_V_UI), 1.0);
  EXPECT_DOUBLE_EQ(Shown(JIXID_UV_TILE_OFFSET_U_UI), 0.0);
  EXPECT_DOUBLE_EQ(Shown(JIXID_UV_TILE_OFFSET_V_UI), 0.0);
  // Every change is undoable.
  Undo();
  // One undo brings back all four edges, so the reset counts as a single step.
  ExpectTile(0.5, 2.5, -1, 2);
}

TEST_F(CFeatureUVTilePanelTest, FitsTakeTheSelectionOrEveryVisibleIsland)
{
  // Nothing selected: all visible islands, (0.1, 0.1) to (1.55, 0.55).
  Trigger(JIXID_UV_TILE_FIT_UI);
  ExpectTile(0.1, 1.55, 0.1, 0.55);
  layouttest::Set(h, "Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {1});
  Trigger(JIXID_UV_TILE_FIT_UI);
  // This is the box of island 1 alone; the other islands no longer count once something is
  // selected.
  ExpectTile(0.6, 0.85, 0.1, 0.35);
  SetRootMargin(0.05);
  Press(JIXID_UV_TILE_FIT_MARGIN_UI);
  ASSERT_TRUE(h.Drain());
  // The margin of 0.05 is added on every side: U goes from 0.6..0.85 to 0.55..0.9, V from
  // 0.1..0.35 to 0.05..0.4.
  ExpectTile(0.55, 0.9, 0.05, 0.4);
}

TEST_F(CFeatureUVTilePanelTest, FitOriginMovesTheSelectionToTheMarginAndTwoUndosRestoreIt)
{
  layouttest::Set(h, "Vars.EditMode.ElementMode", NJIX::CRef(3));
  layouttest::SelectIslands(h, {1});
  SetRootMargin(0.05);
  // Both boxes are copied before the press, so they still hold the old positions after the job has
  // moved the island.
  const NJIX::CBox3D before = IslandBox(1);
  const NJIX::CBox3D other = IslandBox(2);
  // No drain follows on purpose: the margin has to change between the press and the commands the
  // job leads to.
  Press(JIXID_UV_TILE_FIT_MARGIN_ORIGIN_UI);
  // The job uses what the press saw: a margin changed right after it changes nothing of this run.
  h.app.GetLib().GetMultiMesh().SetRef("RootGroup")->SetDouble("TopoStable.Pack.MarginSize") = 0.2;
  // The tile's right edge starts at 1.0 and ends at 0.35, so leaving 1.0 shows that the tile was
  // set; the busy check also waits for the job to finish.
  ASSERT_TRUE(h.RunUntil([&] { return Tile().GetXMax() != 1.0 && !h.app.IsBusy(); }));
  const NJIX::CBox3D moved = IslandBox(1);
  // The low corner lands on the margin of 0.05 set before the press; had the later 0.2 been used,
  // it would be at 0.2.
  EXPECT_NEAR(moved.GetXMin(), 0.05, 1e-12);
  EXPECT_NEAR(moved.GetYMin(), 0.05, 1e-12);
  EXPECT_EQ(IslandBox(2), other) << "an unselected island moved";
  // The island is 0.25 wide and high, and a margin of 0.05 on both sides makes 0.35.
  ExpectTile(0, 0.35, 0, 0.35);
  const auto lines = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_GE(lines.size(), 2u);
  // The move is logged just before the last line. Its translation is margin minus low corner: 0.05
  // - 0.6 in U, printed with its rounding error, and 0.05 - 0.1 in V.
  EXPECT_EQ(lines[lines.size() - 2],
            "JixMove({WorkingSet=\"Visible&Selected\", PrimType=\"Island\", Geometrical=\"Transform\", "
            "Transform={ 1, 0, -0.5499999999999999, 0, 1, -0.05, 0, 0, 1}})\n");

  // Undo runs backwards: the first takes back only the tile and leaves the island moved, the
  // second takes back the move. The margin command came earlier and stays in force.
  Undo();
  ExpectTile(0, 1, 0, 1);
  EXPECT_EQ(IslandBox(1), moved);
  Undo();
  EXPECT_NEAR(IslandBox(1).GetXMin(), before.GetXMin(), 1e-12);
  EXPECT_NEAR(IslandBox(1).GetYMin(), before.GetYMin(), 1e-12);
}
