#include "app/panels/CFeatureViewOrientationSelector.h"

#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"
#include "app/viewport/CFeatureViewport.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using CSelector = CFeatureViewOrientationSelector;

// The 3D viewport's window in a frame of its own, the selector registered under the application.
class CFeatureViewOrientationSelectorTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    viewtest::StartGlut();
  }
  void SetUp() override
  {
    h.app.RegisterFeatures();
    h.app.RegCustom(JIXID_CUSTOM_COLOR_DB_UI, "JIXID_CUSTOM_COLOR_DB_UI",
                    std::make_unique<CFeatureColorDB>(nullptr, JIXID_CUSTOM_COLOR_DB_UI));
    h.app.RegCustom(JIXID_CUSTOM_CANVAS_3D, "JIXID_CUSTOM_CANVAS_3D",
                    std::make_unique<CFeatureViewport>(nullptr, JIXID_CUSTOM_CANVAS_3D, true));
    selector = &static_cast<CSelector&>(h.app.RegCustom(
        JIXID_CUSTOM_VIEW_ORIENTATION_SELECTOR_UI, "JIXID_CUSTOM_VIEW_ORIENTATION_SELECTOR_UI",
        std::make_unique<CSelector>(nullptr, JIXID_CUSTOM_VIEW_ORIENTATION_SELECTOR_UI)));
    CGLCanvas::SetWidgetCollector(
        [this](CGLCanvas& view, bool indexed) { view.CollectGLWidgetsFromFeatureTree(&h.app, indexed); });
    m_frame = new wxFrame(nullptr, wxID_ANY, "View cube", wxPoint(0, 0), wxDefaultSize);
    auto* window = new CFeatureViewport::CWindowViewport(m_frame, true);
    m_frame->SetClientSize(wxSize(640, 480));
    m_frame->Show();
    canvas = window->GetCanvas();
    for (int i = 0; i < 300 && !(canvas->IsShownOnScreen() && canvas->GetClientSize().y > 300); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    ASSERT_TRUE(canvas->SetGLTarget(true)) << "no GL context on the view";
    size = canvas->GetPixelSize();
  }
  void TearDown() override
  {
    CGLCanvas::SetWidgetCollector({});
    if (m_frame != nullptr)
      m_frame->Destroy();
    wxYield();
  }
  // Window position (logical pixels from the top left) of the pixel (dx, dy) inside face i's
  // square, counted from its lower left corner.
  wxPoint At(unsigned face, int dx, int dy) const
  {
    int x = 0, y = 0;
    CSelector::Cell(face, size.x, size.y, x, y);
    return wxPoint(x + dx, size.y - 1 - (y + dy));
  }
  // A left press and release there, as the toolkit sends them to the view.
  void Click(const wxPoint& p)
  {
    for (const wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
      wxMouseEvent event(type);
      event.SetPosition(p);
      event.m_leftDown = type == wxEVT_LEFT_DOWN;
      event.SetEventObject(canvas);
      event.SetId(canvas->GetId());
      canvas->ProcessWindowEvent(event);
    }
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CSelector* selector = nullptr;
  CGLCanvas* canvas = nullptr;
  wxSize size;

private:
  wxFrame* m_frame = nullptr;
};

}

TEST_F(CFeatureViewOrientationSelectorTest, AClickOnASquareSetsItsViewAndNamesIt)
{
  struct SCase {
    unsigned face;
    double pitch, yaw;
    const char* status;
  };
  const double pi = 3.141592653589793;
  const SCase cases[] = {{5, -pi / 2, 0, "View Top"},   {4, 0, 0, "View Face"},      {2, 0, pi, "View Rear"},
                         {0, 0, pi / 2, "View Right"}, {1, 0, -pi / 2, "View Left"}, {3, pi / 2, 0, "View Bottom"}};
  canvas->GetCamera().angles[0] = 0.3;
  canvas->GetCamera().angles[1] = -0.7;
  const NJIX::CVector3 target = canvas->GetCamera().target;
  const NJIX::CVector3 translation = canvas->GetCamera().translation;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.status);
    // Twice: the view is set, not turned further.
    for (int time = 0; time < 2; ++time) {
      Click(At(c.face, 8, 8));
      EXPECT_DOUBLE_EQ(canvas->GetCamera().angles[0], c.pitch);
      EXPECT_DOUBLE_EQ(canvas->GetCamera().angles[1], c.yaw);
      EXPECT_EQ(canvas->GetStatusText(), c.status);
    }
  }
  // Target and distance stay.
  EXPECT_EQ(canvas->GetCamera().target, target);
  EXPECT_EQ(canvas->GetCamera().translation, translation);
}

TEST_F(CFeatureViewOrientationSelectorTest, TheGapBetweenDrawnSquaresStillPicksAFace)
{
  // The first pixel row of the top square is the gap above the front square's face.
  Click(At(5, 8, 0));
  EXPECT_EQ(canvas->GetStatusText(), "View Top");
  // The last pixel column of the front square, the gap before the right square.
  Click(At(4, 15, 8));
  EXPECT_EQ(canvas->GetStatusText(), "View Face");
  // Away from the net the camera stays.
  canvas->GetCamera().angles[0] = 0.25;
  Click(wxPoint(size.x / 2, size.y / 2));
  EXPECT_EQ(canvas->GetCamera().angles[0], 0.25);
}

TEST_F(CFeatureViewOrientationSelectorTest, AViewThatDoesNotTurnShowsNoCube)
{
  canvas->GetCamera().viewRotation = false;
  canvas->InvalidateIdImage();
  canvas->GetCamera().angles[0] = 0.25;
  Click(At(5, 8, 8));
  EXPECT_EQ(canvas->GetCamera().angles[0], 0.25);
  EXPECT_NE(canvas->GetStatusText(), "View Top");
}

TEST_F(CFeatureViewOrientationSelectorTest, FacesShowTheirOwnLettersAndLeaveTheMatricesAsTheyWere)
{
  using Pixel = std::array<unsigned char, 3>;
  ASSERT_EQ(selector->GetGLWidgets().size(), 1u);
  auto& widget = static_cast<CSelector::CGLWidget&>(*selector->GetGLWidgets()[0]);
  ASSERT_TRUE(canvas->SetGLTarget(true));
  glViewport(0, 0, size.x, size.y);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Later drawers find the matrices they had.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-3, 5, -2, 7, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(0.5, 0.25, 0);
  double projection[16], modelView[16], after[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  canvas->SetHoveredColourIndex(CSelector::kFirstIndex + 4);
  // Letters in the colour of the 3D background's top.
  const AppTools::CColour ink = CFeatureColorDB::Background3DUp;
  CFeatureColorDB::Background3DUp = {20, 30, 40, 255};
  widget.Draw(canvas, CSelector::kFirstIndex, false);
  CFeatureColorDB::Background3DUp = ink;
  glGetDoublev(GL_PROJECTION_MATRIX, after);
  EXPECT_TRUE(std::equal(after, after + 16, projection));
  glGetDoublev(GL_MODELVIEW_MATRIX, after);
  EXPECT_TRUE(std::equal(after, after + 16, modelView));

  // Each face's inner 14 x 14 pixels, read back.
  const auto face = [&](unsigned i) {
    int x = 0, y = 0;
    CSelector::Cell(i, size.x, size.y, x, y);
    std::vector<Pixel> pixels(14 * 14);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x + 1, y + 1, 14, 14, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  const auto inked = [](const std::vector<Pixel>& pixels, const Pixel& background) {
    int n = 0;
    for (const Pixel& p : pixels)
      n += p != background;
    return n;
  };
  // The hovered front face is white; the others a quarter white.
  const std::vector<Pixel> front = face(4);
  EXPECT_EQ(front[0], (Pixel{255, 255, 255}));
  const std::vector<Pixel> rear = face(2), bottom = face(3);
  EXPECT_LT(rear[0][0], 100);
  // Letters are drawn, and rear and bottom differ.
  EXPECT_GT(inked(front, front[0]), 5);
  EXPECT_NE(std::find(front.begin(), front.end(), Pixel{20, 30, 40}), front.end());
  EXPECT_GT(inked(rear, rear[0]), 5);
  EXPECT_NE(rear, bottom);
}
