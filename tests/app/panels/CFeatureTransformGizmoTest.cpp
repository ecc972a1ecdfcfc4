// The transform gizmo on a real UV view (Xvfb in CI): its red pixels appear only around a
// selection and only in the transform tool mode (or with "Vars.Transform.ShowTool"), its handles
// pick their own indexes, and it is rebuilt around the frame after every command.
#include "tests/app/panels/CFeatureTransformGizmoFixture.h"

#include "app/gl/CJIXGLWidget.h"
#include "app/panels/NTransformGizmo.h"

#include <wx/image.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace G = NTransformGizmo;
using gizmotest::CGizmoOnScreen;

class CFeatureTransformGizmoTest : public CGizmoOnScreen {
protected:
  // The pure red pixels of the whole view.
  std::size_t RedPixels()
  {
    const wxSize size = canvas->GetClientSize();
    const std::vector<viewtest::Pixel> pixels = viewtest::Painted(*canvas, 0, 0, size.x, size.y);
    return std::size_t(std::count(pixels.begin(), pixels.end(), viewtest::Pixel{255, 0, 0}));
  }
  // The whole view kept as a picture in the working folder.
  void KeepPicture(const std::string& name)
  {
    const wxSize size = canvas->GetClientSize();
    const std::vector<viewtest::Pixel> pixels = viewtest::Painted(*canvas, 0, 0, size.x, size.y);
    wxImage picture(size.x, size.y);
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const viewtest::Pixel& p = pixels[std::size_t(y) * size.x + x];
        picture.SetRGB(x, size.y - 1 - y, (unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2]);
      }
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
      wxImage::AddHandler(new wxPNGHandler);
    picture.SaveFile(wxString::FromUTF8((std::filesystem::current_path() / name).string()), wxBITMAP_TYPE_PNG);
  }
  viewtest::Pixel PaintedAt(const NJIX::CVector3& p, int dx = 0, int dy = 0)
  {
    return viewtest::Painted(*canvas, int(std::floor(p.x)) + dx, int(std::floor(p.y)) + dy, 1, 1)[0];
  }
  // The first id under a window position of the view, with the widgets registered now, as the
  // viewport picks.
  int PickedAt(const wxPoint& at)
  {
    canvas->RenewPickingWidgets();
    const std::vector<int> hits =
        canvas->Hits(at.x, at.y, CPickImage::SCAN_POINT, CGLCanvas::kOpenEnd, CGLCanvas::kOpenEnd);
    return hits.empty() ? -1 : hits.front();
  }
};

}

TEST_F(CFeatureTransformGizmoTest, GizmoPixelsAppearOnlyWithASelectionInTheTransformToolMode)
{
  const viewtest::Pixel red{255, 0, 0};
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_TRANSFORM)));
  EXPECT_EQ(RedPixels(), 0u) << "nothing selected";
  EXPECT_EQ(PickedAt(WindowAtUV(0.4, 0.4)), -1);

  SelectIsland(0);
  const std::size_t shown = RedPixels();
  // Twelve handles of at least a 14-pixel square's area each, the outline and the centre mark.
  EXPECT_GT(shown, 12u * 150u);
  // The top right square sits on the selected island's corner, the disc 70 pixels above its top
  // side's middle, the U arrow 21 pixels right of its right side's middle.
  EXPECT_EQ(PaintedAt(Projected(0.4, 0.4)), red);
  EXPECT_EQ(PaintedAt(Projected(0.2, 0.4), 0, 70), red);
  EXPECT_EQ(PaintedAt(Projected(0.4, 0.2), 21 + 6, 0), red);
  // The handles pick their own indexes; the interior picks the free move.
  EXPECT_EQ(PickedAt(WindowAtUV(0.4, 0.4)), int(G::INDEX_SCALE_TOP_RIGHT));
  EXPECT_EQ(PickedAt(WindowAtUV(0.0, 0.2)), int(G::INDEX_SCALE_LEFT));
  EXPECT_EQ(PickedAt(WindowAtUV(0.2, 0.4, 0, -70)), int(G::INDEX_ROTATE));
  EXPECT_EQ(PickedAt(WindowAtUV(0.3, 0.1)), int(G::INDEX_INTERIOR));
  KeepPicture("TalvoUV-uv-transform-gizmo.png");
  // Nothing of it around the other island.
  EXPECT_NE(PaintedAt(Projected(0.88, 0.4)), red);

  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_SELECT)));
  EXPECT_EQ(RedPixels(), 0u) << "select tool";
  EXPECT_NE(PickedAt(WindowAtUV(0.4, 0.4)), int(G::INDEX_SCALE_TOP_RIGHT));
  Set("Vars.Transform.ShowTool", NJIX::CRef(true));
  EXPECT_EQ(RedPixels(), shown) << "ShowTool";

  // With ShowTool still on, an empty selection hides it.
  NJIX::CVal none(NJIX::VT_TABLE);
  none.Add("PrimType", NJIX::CRef("Island"));
  none.Add("DeSelect", NJIX::CRef(true));
  none.Add("All", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, none);
  ASSERT_EQ(h.app.GetTransformFit().count, 0u);
  EXPECT_EQ(RedPixels(), 0u) << "selection emptied";
}

// After a command that moves the selection the gizmo follows the refitted frame.
TEST_F(CFeatureTransformGizmoTest, TheGizmoFollowsTheFrameAfterACommand)
{
  Set("Vars.EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_TRANSFORM)));
  SelectIsland(1);
  const CJIXGLWidget* before = panel->GetGizmo();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(PickedAt(WindowAtUV(0.88, 0.4)), int(G::INDEX_SCALE_TOP_RIGHT));
  NJIX::CVal move(NJIX::VT_TABLE);
  move.Add("PrimType", NJIX::CRef("Island"));
  move.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(CAppData::VIEWPORT_UV, true, false)));
  move.Add("Transform", NJIX::CRef(NJIX::CMatrix3(1, 0, 0, 0, 1, 0.3, 0, 0, 1)));
  Run(JIXID_CMD_DEFORM, move);
  ASSERT_NEAR(IslandBox(1).GetYMax(), 0.7, 1e-9);
  EXPECT_NE(panel->GetGizmo(), before);
  EXPECT_EQ(PickedAt(WindowAtUV(0.88, 0.7)), int(G::INDEX_SCALE_TOP_RIGHT));
  EXPECT_EQ(viewtest::Painted(*canvas, int(Projected(0.88, 0.7).x), int(Projected(0.88, 0.7).y), 1, 1)[0],
            (viewtest::Pixel{255, 0, 0}));
}
