// The symmetry dialog beside a 3D and a UV view over the real command table (Xvfb in CI): its
// buttons pressed through the events they send, the plane sent read back from the command log and
// the library, and the widget's disc, axis and red points probed in the painted pixels.
#include "app/panels/CFeatureSymmetry.h"

#include "app/commands/NCommandTable.h"
#include "app/gui/NWxEvents.h"
#include "app/gl/CGLCanvas.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using viewtest::Pixel;

// Two quads standing in the XZ plane, mirror images across z = 0; in UV away from u 0.2 to 0.55.
const char* const kStanding = "v 0 0 -1\nv 1 0 -1\nv 1 0 0\nv 0 0 0\nv 1 0 1\nv 0 0 1\n"
                              "vt 0.6 0.1 0\nvt 0.9 0.1 0\nvt 0.9 0.4 0\nvt 0.6 0.4 0\nvt 0.9 0.7 0\nvt 0.6 0.7 0\n"
                              "f 1/1 2/2 3/3 4/4\nf 4/4 3/3 5/5 6/6\n";
// Two quads in the XY plane, mirror images across x = 0 but for the last vertex, moved off its
// mirror place (-1, 1, 0).
const char* const kOneMoved = "v -1 0 0\nv 0 0 0\nv 1 0 0\nv -1 1 0\nv 0 1 0\nv 1.3 1.2 0\n"
                              "vt 0 0 0\nvt 0.5 0 0\nvt 1 0 0\nvt 0 1 0\nvt 0.5 1 0\nvt 1 1 0\n"
                              "f 1/1 2/2 5/5 4/4\nf 2/2 3/3 6/6 5/5\n";

bool Has(const std::string& line, const std::string& part)
{
  return line.find(part) != std::string::npos;
}

class CFeatureSymmetryWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { viewtest::StartGlut(); }
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    viewtest::RegisterMeshDisplay(h);
    m_main = new wxFrame(nullptr, wxID_ANY, "Main", wxPoint(0, 0), wxSize(300, 100));
    m_main->CreateStatusBar(1);
    dialog = &static_cast<CFeatureSymmetry&>(
        h.app.RegCustom(JIXID_CUSTOM_SYMMETRY_DIALOG_UI, "JIXID_CUSTOM_SYMMETRY_DIALOG_UI",
                        std::make_unique<CFeatureSymmetry>(m_main, JIXID_CUSTOM_SYMMETRY_DIALOG_UI)));
    m_main->Show();
    for (const bool is3D : {true, false}) {
      wxFrame*& frame = is3D ? m_frame3D : m_frameUV;
      CGLCanvas*& canvas = is3D ? view3D : viewUV;
      frame = new wxFrame(nullptr, wxID_ANY, is3D ? "3D" : "UV", wxPoint(is3D ? 0 : 420, 120), wxDefaultSize);
      canvas = new CGLCanvas(frame, wxID_ANY, is3D);
      frame->SetClientSize(400, 400);
      frame->Show();
    }
    for (int i = 0; i < 300 && !(Ready(view3D) && Ready(viewUV)); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    ASSERT_TRUE(view3D->SetGLTarget(true)) << "no GL context on the 3D view";
    ASSERT_TRUE(viewUV->SetGLTarget(true)) << "no GL context on the UV view";
  }
  void TearDown() override
  {
    viewtest::CloseView(m_frame3D);
    if (m_frameUV != nullptr)
      m_frameUV->Destroy();
    if (m_main != nullptr)
      m_main->Destroy();
    wxYield();
  }
  std::string Status() const { return m_main->GetStatusBar()->GetStatusText(0).ToStdString(); }
  static bool Ready(CGLCanvas* canvas) { return canvas->IsShownOnScreen() && canvas->GetPixelSize().x >= 400; }

  const NJIX::CMultiMeshUV& Mesh() { return std::as_const(h.app.GetLib()).GetMultiMesh(); }
  const NJIX::CVal& Plane() { return Mesh().Get("SymPlane"); }
  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  void Load(const std::string& obj)
  {
    ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), obj));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 1u);
    // Wide enough for the whole disc around the origin.
    view3D->FocusOnBox(NJIX::CBox3D(-3, 3, -3, 3, -1, 1), true);
    viewUV->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
  }
  wxWindow* Control(JIXIDS id) { return dialog->GetWindow()->FindWindow(int(id)); }
  // A control of the dialog clicked through the event it sends (a toggle switched to `on`); the
  // lines it logged.
  std::vector<std::string> Press(JIXIDS id, bool toggle = false, bool on = true)
  {
    const std::size_t from = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
    wxWindow* control = Control(id);
    EXPECT_NE(control, nullptr) << id;
    if (control == nullptr)
      return {};
    wxCommandEvent click(toggle ? wxEVT_TOGGLEBUTTON : wxEVT_BUTTON, int(id));
    click.SetEventObject(control);
    click.SetInt(on ? 1 : 0);
    control->ProcessWindowEvent(click);
    EXPECT_TRUE(h.Drain());
    const std::vector<std::string> all = h.port.LinesOf(CAppPort::LOG_PLAIN);
    return std::vector<std::string>(all.begin() + std::ptrdiff_t(from), all.end());
  }
  void Enable() { Press(JIXID_SYMMETRY_ENABLED_UI, true); }
  void Show(bool shown) { Set(CFeatureSymmetry::kShownPath, NJIX::CRef(shown)); }
  // The GL window pixel of a world point in a view.
  static void PixelOf(CGLCanvas& canvas, const NJIX::CVector3& p, int& x, int& y)
  {
    const wxSize size = canvas.GetPixelSize();
    const NJIX::CVector3 at = canvas.GetCamera().Project(p, size.x, size.y);
    x = int(std::floor(at.x));
    y = int(std::floor(at.y));
  }
  Pixel At(CGLCanvas& canvas, const NJIX::CVector3& p, int dx = 0, int dy = 0)
  {
    int x = 0, y = 0;
    PixelOf(canvas, p, x, y);
    EXPECT_TRUE(canvas.SetGLTarget(true));
    return viewtest::PaintedAt(canvas, x + dx, y + dy);
  }
  // The whole view as painted, kept beside the tests as a picture of the state.
  static void SavePicture(CGLCanvas& canvas, const std::string& name)
  {
    const wxSize size = canvas.GetPixelSize();
    EXPECT_TRUE(canvas.SetGLTarget(true));
    const std::vector<Pixel> pixels = viewtest::Painted(canvas, 0, 0, size.x, size.y);
    wxImage image(size.x, size.y);
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const Pixel& p = pixels[std::size_t(y * size.x + x)];
        image.SetRGB(x, size.y - 1 - y, (unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2]);
      }
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
      wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8((std::filesystem::current_path() / name).string()), wxBITMAP_TYPE_PNG));
  }
  // Whether `over` is `colour` at `alpha` over `under`, within rounding.
  static bool Blended(const Pixel& over, const Pixel& under, const Pixel& colour, double alpha)
  {
    for (int k = 0; k < 3; ++k)
      if (std::abs(over[k] - (alpha * colour[k] + (1 - alpha) * under[k])) > 4.0)
        return false;
    return true;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureSymmetry* dialog = nullptr;
  CGLCanvas* view3D = nullptr;
  CGLCanvas* viewUV = nullptr;

private:
  wxFrame* m_main = nullptr;
  wxFrame* m_frame3D = nullptr;
  wxFrame* m_frameUV = nullptr;
};

}

// With symmetry off only Enable is usable; once on, XY, YZ and ZX send their principal normals as
// geometric planes, and the box centre button names what it did in the main window's status bar.
TEST_F(CFeatureSymmetryWindowTest, TheOrientationButtonsSendTheirNormals)
{
  ASSERT_NO_FATAL_FAILURE(Load(kStanding));
  ASSERT_NE(dialog->GetWindow(), nullptr);
  const JIXIDS buttons[] = {JIXID_SYMMETRY_SET_XY_UI, JIXID_SYMMETRY_SET_YZ_UI, JIXID_SYMMETRY_SET_ZX_UI,
                            JIXID_SYMMETRY_SET_WORLDORIGIN_UI, JIXID_SYMMETRY_SET_BBOXCENTER_UI,
                            JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI};
  h.app.BaseDataToUI();
  for (const JIXIDS id : buttons) {
    ASSERT_NE(Control(id), nullptr) << id;
    EXPECT_FALSE(Control(id)->IsEnabled()) << id;
  }
  EXPECT_TRUE(Control(JIXID_SYMMETRY_ENABLED_UI)->IsEnabled());
  Enable();
  ASSERT_TRUE(Plane().GetBool("Enabled"));
  for (const JIXIDS id : buttons)
    EXPECT_TRUE(Control(id)->IsEnabled()) << id;

  const struct {
    JIXIDS id;
    NJIX::CVector3 normal;
    const char* text;
  } cases[] = {{JIXID_SYMMETRY_SET_XY_UI, {0, 0, 1}, "Normal={0, 0, 1}"},
               {JIXID_SYMMETRY_SET_YZ_UI, {1, 0, 0}, "Normal={1, 0, 0}"},
               {JIXID_SYMMETRY_SET_ZX_UI, {0, 1, 0}, "Normal={0, 1, 0}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(NJixIds::MacroName(c.id));
    const std::vector<std::string> lines = Press(c.id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("JixSymmetrySet(", 0), 0u) << lines[0];
    const NJIX::CVector3 normal = Plane().GetVector3D("Normal");
    EXPECT_EQ(normal, c.normal);
    EXPECT_TRUE(Has(lines[0], c.text)) << lines[0];
    EXPECT_TRUE(Has(lines[0], "EdgeID=-1")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "SymEdgeID=-1")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "Enabled=true")) << lines[0];
  }
  Press(JIXID_SYMMETRY_SET_BBOXCENTER_UI);
  EXPECT_EQ(Plane().GetVector3D("Point"), NJIX::CVector3(0.5, 0, 0));
  EXPECT_EQ(Status(), CFeatureSymmetry::kCenteredText);

  // Shift-S takes the selected edge as the axis of a topology-based plane.
  const int edge = int(Mesh().GetSubMesh(0).GetEdge(0).GetID());
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Edge"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{edge}, NJIX::VP_NONE));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  viewtest::Run(h, JIXID_CMD_SELECT, select);
  const std::size_t from = h.port.LinesOf(CAppPort::LOG_PLAIN).size();
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = 'S';
  key.m_shiftDown = true;
  key.SetEventObject(dialog->GetWindow());
  EXPECT_EQ(NWxEvents::Filter(&h.app, key), 1) << "the key was not taken as a hotkey";
  ASSERT_TRUE(h.Drain());
  const std::vector<std::string> all = h.port.LinesOf(CAppPort::LOG_PLAIN);
  ASSERT_EQ(all.size(), from + 1);
  EXPECT_TRUE(Has(all.back(), "EdgeID=" + std::to_string(edge) + ",")) << all.back();
  EXPECT_TRUE(Has(all.back(), "SymEdgeID=-1")) << all.back();
  EXPECT_EQ(Plane().GetInt("EdgeID"), edge);
}

// The plane's disc shows in the 3D view, a translucent green over what is behind it, only while the
// dialog is shown and the plane is geometric; closing the dialog hides it and takes the disc away.
TEST_F(CFeatureSymmetryWindowTest, AGreenDiscShowsThePlaneWhileTheDialogIsShown)
{
  ASSERT_NO_FATAL_FAILURE(Load(kStanding));
  Enable();
  Press(JIXID_SYMMETRY_SET_XY_UI);
  Press(JIXID_SYMMETRY_SET_WORLDORIGIN_UI);
  // Off the mesh (seen edge on along y = 0), inside the disc of radius 2 around the origin.
  const NJIX::CVector3 probe(0.5, 0.6, 0);
  const NJIX::CVector3 beyond(0.5, 2.5, 0);
  const Pixel behind = At(*view3D, probe), behindBeyond = At(*view3D, beyond);
  Show(true);
  ASSERT_TRUE(dialog->GetWindow()->IsShown());
  EXPECT_FLOAT_EQ(dialog->GetWidget().size, 2.0f);
  const Pixel disc = At(*view3D, probe);
  EXPECT_TRUE(Blended(disc, behind, {0, 255, 0}, 0.15)) << disc[0] << " " << disc[1] << " " << disc[2] << " over "
                                                         << behind[0] << " " << behind[1] << " " << behind[2];
  EXPECT_EQ(At(*view3D, beyond), behindBeyond) << "beyond the rim";
  SavePicture(*view3D, "TalvoUV-symmetry-plane.png");

  // A plane given by an edge has no disc.
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Edge"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{int(Mesh().GetSubMesh(0).GetEdge(0).GetID())}, NJIX::VP_NONE));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  viewtest::Run(h, JIXID_CMD_SELECT, select);
  Press(JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI);
  ASSERT_NE(Plane().GetInt("EdgeID"), -1);
  EXPECT_EQ(At(*view3D, probe), behind);
  Press(JIXID_SYMMETRY_SET_XY_UI);
  EXPECT_TRUE(Blended(At(*view3D, probe), behind, {0, 255, 0}, 0.15));

  wxWindow* window = dialog->GetWindow();
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, window->GetId());
  close.SetEventObject(window);
  window->ProcessWindowEvent(close);
  ASSERT_TRUE(h.Drain());
  EXPECT_FALSE(h.app.GetVars().GetBool("UI.Display.DialogSymmetryShown"));
  EXPECT_EQ(dialog->GetWindow(), window) << "hidden, not destroyed";
  EXPECT_FALSE(window->IsShown());
  EXPECT_EQ(At(*view3D, probe), behind);
}

// A dialog made taller than it fits (by the user, or a size kept from before) keeps its sections
// together: the space goes below the last one, not into gaps between them.
TEST_F(CFeatureSymmetryWindowTest, ATallerDialogKeepsItsSectionsTogether)
{
  Show(true);
  wxWindow* window = dialog->GetWindow();
  ASSERT_TRUE(window->IsShown());
  // A control's top and bottom in the dialog's client space.
  const auto span = [window](JIXIDS id) {
    int top = 0;
    wxWindow* control = window->FindWindow(int(id));
    EXPECT_NE(control, nullptr) << id;
    for (wxWindow* w = control; w != nullptr && w != window; w = w->GetParent())
      top += w->GetPosition().y;
    return std::pair{top, top + control->GetSize().y};
  };
  const auto gaps = [&] {
    return std::vector<int>{span(JIXID_SYMMETRY_SET_YZ_UI).first - span(JIXID_SYMMETRY_SET_BY_EDGE_SELECTION_UI).second,
                            span(JIXID_SYMMETRY_SET_U_POSITION_UI).first - span(JIXID_SYMMETRY_SET_TOLERANCE_UI).second};
  };
  const std::vector<int> fitted = gaps();
  const wxSize size = window->GetSize();
  window->SetSize(wxSize(size.x, size.y + 300));
  window->Layout();
  wxYield();
  EXPECT_EQ(gaps(), fitted);
  Show(false);
}

// The UV view draws the mirror axis at "UPos" over the tile's height while symmetry is on, shown
// dialog or not; the axis field moves it.
TEST_F(CFeatureSymmetryWindowTest, TheUVAxisLineStandsAtUPos)
{
  ASSERT_NO_FATAL_FAILURE(Load(kStanding));
  // The line's pixel column at height v, and the colour it is drawn over there.
  const auto column = [&](double u, double v) {
    int x = 0, y = 0;
    PixelOf(*viewUV, NJIX::CVector3(u, v, 0), x, y);
    EXPECT_TRUE(viewUV->SetGLTarget(true));
    return viewtest::Painted(*viewUV, x - 2, y, 5, 1);
  };
  const std::vector<Pixel> before = column(0.5, 0.5), beforeQuarter = column(0.25, 0.5),
                           beforeAbove = column(0.5, 1.05);
  Enable();
  ASSERT_DOUBLE_EQ(Plane().GetDouble("UPos"), 0.5);
  const auto greenIn = [](const std::vector<Pixel>& now, const std::vector<Pixel>& under) {
    for (std::size_t k = 0; k < now.size(); ++k)
      if (now[k][1] > under[k][1] + 40 && now[k][0] <= under[k][0])
        return true;
    return false;
  };
  EXPECT_TRUE(greenIn(column(0.5, 0.5), before)) << "the axis at U 0.5";
  EXPECT_FALSE(greenIn(column(0.5, 1.05), beforeAbove)) << "above the tile";
  EXPECT_EQ(column(0.25, 0.5), beforeQuarter);

  Show(true);
  auto* field = dynamic_cast<CJIXCtrlDouble*>(Control(JIXID_SYMMETRY_SET_U_POSITION_UI));
  ASSERT_NE(field, nullptr);
  CCommandEvent change;
  change.id = JIXID_SYMMETRY_SET_U_POSITION_UI;
  change.real = 0.25;
  change.object = field;
  change.objectId = int(JIXID_SYMMETRY_SET_U_POSITION_UI);
  dialog->SetFeat(JIXID_SYMMETRY_SET_U_POSITION_UI).OnSpinDoubleEvent(change);
  ASSERT_TRUE(h.Drain());
  EXPECT_DOUBLE_EQ(Plane().GetDouble("UPos"), 0.25);
  EXPECT_TRUE(greenIn(column(0.25, 0.5), beforeQuarter)) << "the axis at U 0.25";
  EXPECT_EQ(column(0.5, 0.5), before);
}

// A vertex moved off its mirror place has no pair: it and the vertex it mirrored are drawn red while
// the dialog is shown and symmetry is on; paired vertices are not.
TEST_F(CFeatureSymmetryWindowTest, AMovedVertexOfASymmetricMeshIsDrawnRed)
{
  ASSERT_NO_FATAL_FAILURE(Load(kOneMoved));
  view3D->edgesShown = false;
  Enable();
  Press(JIXID_SYMMETRY_SET_YZ_UI);
  Press(JIXID_SYMMETRY_SET_WORLDORIGIN_UI);
  // Up and right of each corner: the point's square, off the faces.
  const NJIX::CVector3 moved(1.3, 1.2, 0), paired(1, 0, 0);
  const Pixel movedBefore = At(*view3D, moved, 1, 1);
  const Pixel pairedBefore = At(*view3D, paired, 1, -1);
  ASSERT_NE(movedBefore, (Pixel{255, 0, 0}));
  Show(true);
  EXPECT_EQ(At(*view3D, moved, 1, 1), (Pixel{255, 0, 0}));
  EXPECT_EQ(At(*view3D, NJIX::CVector3(-1, 1, 0), -1, 1), (Pixel{255, 0, 0})) << "its former mirror";
  EXPECT_EQ(At(*view3D, paired, 1, -1), pairedBefore);
  // Off: no point is red.
  Press(JIXID_SYMMETRY_ENABLED_UI, true, false);
  ASSERT_FALSE(Plane().GetBool("Enabled"));
  EXPECT_EQ(At(*view3D, moved, 1, 1), movedBefore);
}
