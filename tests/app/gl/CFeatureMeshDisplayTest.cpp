// The mesh display on a real view (Xvfb in CI): meshes loaded through the application's load
// command, drawn and picked in the UV view, pixels read back from the view after a paint.
#include "app/commands/NCommandTable.h"
#include "app/gl/CDispPrimSet.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CGLWidgetIds.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/DisplayFixtures.h"
#include "tests/app/gl/ViewFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using Pixel = std::array<int, 3>;
constexpr unsigned kOpen = CJIXGLWidgetCompositor::kOpenEnd;

// Two quads that share nothing: island 0 flat in UV, island 1 lifted to w = 0.5 (not flat).
const char* const kTwoIslands = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                "vt 0 0 0\nvt 0.4 0 0\nvt 0.4 0.4 0\nvt 0 0.4 0\n"
                                "vt 0.5 0.5 0.5\nvt 0.9 0.5 0.5\nvt 0.9 0.9 0.5\nvt 0.5 0.9 0.5\n"
                                "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

// A grid of n separate quads in 3D and UV (each its own island), `columns` to a row.
std::string SeparateQuads(unsigned n, unsigned columns)
{
  std::ostringstream obj;
  for (unsigned i = 0; i < n; ++i) {
    const double x = double(i % columns), y = double(i / columns);
    for (const auto& [dx, dy] : {std::pair{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}) {
      obj << "v " << x + dx << ' ' << y + dy << " 0\n";
      obj << "vt " << x + dx << ' ' << y + dy << " 0\n";
    }
  }
  for (unsigned i = 0; i < n; ++i) {
    const unsigned b = 4 * i + 1;
    obj << "f " << b << '/' << b << ' ' << b + 1 << '/' << b + 1 << ' ' << b + 2 << '/' << b + 2 << ' ' << b + 3 << '/'
        << b + 3 << "\n";
  }
  return obj.str();
}

class CFeatureMeshDisplayTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    feature = &viewtest::RegisterMeshDisplay(h);
    ASSERT_NO_FATAL_FAILURE(viewtest::OpenUVView("Mesh display", 800, 600, m_frame, canvas));
  }
  void TearDown() override { viewtest::CloseView(m_frame); }

  void Run(JIXIDS id, const NJIX::CVal& params)
  {
    h.app.PostCommand(id, params, false);
    ASSERT_TRUE(h.Drain());
  }
  // Loads the OBJ text through the load command and frames the UV view on its UVs.
  void Load(const std::string& obj)
  {
    ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), obj));
    ASSERT_GT(Mesh().GetSubMeshsNB(), 0u) << "the load did not make islands";
    canvas->FocusOnBox(Mesh().GetBBox(false, NJIX::IWS_VISIBLE), true);
  }
  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  void SetVar(const std::string& path, NJIX::CRef value)
  {
    NJIX::CVal params(NJIX::VT_TABLE);
    params.Add("Path", NJIX::CRef("Vars." + path));
    params.Add("Value", std::move(value));
    Run(JIXID_CMD_SET, params);
  }
  // Window position (logical pixels from the top left) of a UV point.
  wxPoint WindowOf(double u, double v)
  {
    const wxSize size = canvas->GetClientSize();
    const NJIX::CVector3 p = canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
    return wxPoint(int(p.x), size.y - 1 - int(p.y));
  }
  // The painted colour at a UV point.
  Pixel PaintedAt(double u, double v)
  {
    canvas->Paint();
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const wxPoint w = WindowOf(u, v);
    const double scale = canvas->GetContentScaleFactor();
    std::uint8_t rgb[3] = {0, 0, 0};
    glReadPixels(int(w.x * scale), int((canvas->GetClientSize().y - 1 - w.y) * scale), 1, 1, GL_RGB, GL_UNSIGNED_BYTE,
                 rgb);
    return {rgb[0], rgb[1], rgb[2]};
  }
  int PickAt(int mode, double u, double v)
  {
    const wxPoint w = WindowOf(u, v);
    canvas->currentMouse = NJIX::CVector2(w.x, w.y);
    return canvas->UnderMouse(mode, kOpen, kOpen);
  }
  void SetElementMode(int mode)
  {
    SetVar("EditMode.ElementMode", NJIX::CRef(mode));
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureMeshDisplay* feature = nullptr;
  CGLCanvas* canvas = nullptr;

private:
  wxFrame* m_frame = nullptr;
};

void ExpectNear(const Pixel& got, const Pixel& want, int tolerance, const char* what)
{
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tolerance)
        << what << ": (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
}

TEST_F(CFeatureMeshDisplayTest, ASelectedTriangleHasTheSelectedTint)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  ASSERT_EQ(feature->GetDisplayMesh().GetSubMeshNB(), 2u);
  SetElementMode(2);
  // Faces only: no wire across the probed points.
  canvas->edgesShown = false;
  // The quad of island 0, split along one diagonal: probe the middle of each half.
  const NJIX::CSubMesh& island = Mesh().GetSubMesh(0);
  ASSERT_EQ(island.GetTrisNB(), 2u);
  // The faces in the colour map's colour, the same on both halves.
  const Pixel face = PaintedAt(0.1, 0.3);
  ExpectNear(PaintedAt(0.3, 0.1), face, 2, "unselected face");

  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Triangle"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{int(island.GetTriGlobID(0))}));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, select);
  ASSERT_TRUE(Mesh().GetTri(island.GetTriGlobID(0)).GetProperties() & 0x2) << "the select command did not select";
  // The selection takes the whole quad: both its triangles are in the selection list.
  ASSERT_EQ(feature->GetDisplayMesh().GetSubMesh(0).SetSize(4), 2u);
  EXPECT_EQ(feature->GetDisplayMesh().GetSubMesh(1).SetSize(4), 0u);
  // Selected at alpha 100 over the face: 100 / 255 of the colour, the rest the face's.
  const AppTools::CColour s = CFeatureColorDB::Selected;
  const auto blend = [](int c, int under) { return int(c * 100 / 255.0 + under * (1 - 100 / 255.0)); };
  const Pixel tinted = {blend(s.r, face[0]), blend(s.g, face[1]), blend(s.b, face[2])};
  ASSERT_NE(tinted, face);
  ExpectNear(PaintedAt(0.1, 0.3), tinted, 3, "selected face");
  ExpectNear(PaintedAt(0.3, 0.1), tinted, 3, "selected face");
  // Polygon picking answers the triangle under the point.
  const int picked = PickAt(2, 0.1, 0.3);
  EXPECT_TRUE(picked == int(island.GetTriGlobID(0)) || picked == int(island.GetTriGlobID(1))) << picked;
}

TEST_F(CFeatureMeshDisplayTest, IslandModePicksIslandIndexes)
{
  ASSERT_NO_FATAL_FAILURE(Load(SeparateQuads(302, 20)));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 302u);
  SetElementMode(3);
  // Island 300's quad: find where it lies in UV.
  const NJIX::CBox3D box = Mesh().GetSubMesh(300).GetBBox();
  const double u = 0.5 * (box.GetXMin() + box.GetXMax()), v = 0.5 * (box.GetYMin() + box.GetYMax());
  EXPECT_EQ(PickAt(3, u, v), 300);
  // Drawn as (44, 1, 0): red the low byte, green the next.
  const wxPoint w = WindowOf(u, v);
  const std::uint32_t id = canvas->GetIdImage().At(int(w.x * canvas->GetContentScaleFactor()),
                                                   int(w.y * canvas->GetContentScaleFactor()));
  EXPECT_EQ(id & 0xFF, 44u);
  EXPECT_EQ((id >> 8) & 0xFF, 1u);
  EXPECT_EQ(id >> 16, 0u);
  // Between the quads no island is drawn.
  const wxPoint gap = WindowOf(box.GetXMin() - 0.1, v);
  EXPECT_EQ(canvas->GetIdImage().At(int(gap.x * canvas->GetContentScaleFactor()),
                                    int(gap.y * canvas->GetContentScaleFactor())),
            CPickImage::kNoId);
}

// Ids that another owner holds are not the mesh's to draw: an island whose id lies there picks
// nothing (and draws no id) instead of answering for the other owner, with one warning that says
// why; once the ids are free again the island picks itself.
TEST_F(CFeatureMeshDisplayTest, ElementIdsAnotherOwnerHoldsPickNothing)
{
  // The ids are free when the widgets claim them (an earlier mesh of this process may hold them).
  CGLWidgetIds::Get().Release(CFeatureMeshDisplay::kIdOwner);
  ASSERT_EQ(CGLWidgetIds::Get().Claim("test widgets", 1, 10).granted, 10u);
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SetElementMode(3);
  EXPECT_EQ(PickAt(3, 0.2, 0.2), 0);
  EXPECT_EQ(PickAt(3, 0.7, 0.7), -1);
  const wxPoint w = WindowOf(0.7, 0.7);
  EXPECT_EQ(canvas->GetIdImage().At(int(w.x * canvas->GetContentScaleFactor()),
                                    int(w.y * canvas->GetContentScaleFactor())),
            CPickImage::kNoId);
  std::size_t warnings = 0;
  for (const std::string& line : h.port.LinesOf(CAppPort::LOG_WARNING))
    warnings += line.find("Too many pickable items for 'mesh elements'") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  CGLWidgetIds::Get().Release("test widgets");
  SetElementMode(3);
  EXPECT_EQ(PickAt(3, 0.7, 0.7), 1);
}

TEST_F(CFeatureMeshDisplayTest, WorkingSetFlatHidesAndUnpicksNotFlatIslands)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SetElementMode(2);
  canvas->edgesShown = false;
  const Pixel background = {CFeatureColorDB::BackgroundUV.r, CFeatureColorDB::BackgroundUV.g,
                            CFeatureColorDB::BackgroundUV.b};
  // Island 1 (w = 0.5) is drawn and picked while the working set is "Visible".
  EXPECT_NE(PaintedAt(0.7, 0.65), background);
  EXPECT_GE(PickAt(2, 0.7, 0.65), 0);
  SetVar("Viewport.ViewportUV.WorkingSet", NJIX::CRef("Flat"));
  ExpectNear(PaintedAt(0.7, 0.65), background, 0, "not-flat island under Flat");
  EXPECT_EQ(PickAt(2, 0.7, 0.65), -1);
  // The flat island stays.
  EXPECT_NE(PaintedAt(0.1, 0.3), background);
  EXPECT_GE(PickAt(2, 0.1, 0.3), 0);
}

TEST_F(CFeatureMeshDisplayTest, PublishedIslandRebuildsThatIslandOnly)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  CDisplayMesh& display = feature->GetDisplayMesh();
  const auto revisions = [&](unsigned i) {
    std::vector<std::uint64_t> out;
    for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
      const std::vector<std::uint64_t> r = displaytest::Revisions(display.GetSubMesh(i).GetList(list));
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  };
  const std::vector<std::uint64_t> kept0 = revisions(0), kept1 = revisions(1);
  // A task moves island 1's UVs and publishes it while it runs.
  NJIX::CSubMesh& island = Mesh().GetSubMesh(1);
  for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
    NJIX::CVertexUV& vertex = island.GetVert(k);
    vertex.SetUVW(vertex.GetUVW().x + 1.0, vertex.GetUVW().y, vertex.GetUVW().z);
  }
  NJIX::CRef data(NJIX::VT_TABLE);
  data->Add("LibOutputName", NJIX::CRef("SubMesh"));
  data->Add("LibOutput", Mesh().GetSubMeshRef(1));
  feature->UpdateFromData(data);
  EXPECT_EQ(revisions(0), kept0);
  EXPECT_NE(revisions(1), kept1);
  EXPECT_GE(display.GetSubMesh(1).GetList(1).GetUVW()[0], 1.5f);
  // Another name changes nothing.
  const std::vector<std::uint64_t> now1 = revisions(1);
  data->SetString("LibOutputName") = "Other";
  feature->UpdateFromData(data);
  EXPECT_EQ(revisions(1), now1);
  // A published island of the wrong type is refused by its type.
  NJIX::CRef wrong(NJIX::VT_TABLE);
  wrong->Add("LibOutputName", NJIX::CRef("SubMesh"));
  wrong->Add("LibOutput", NJIX::CRef(3));
  EXPECT_THROW(feature->UpdateFromData(wrong), std::bad_cast);
}

}

namespace {

TEST_F(CFeatureMeshDisplayTest, FramingCommandsCentreTheViewAndSayWhere)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  CCamera& camera = canvas->GetCamera();
  camera.target = NJIX::CVector3(5, 5, 5);
  canvas->OnResetView(true);
  const NJIX::CBox3D all = Mesh().GetBBox(false, NJIX::IWS_VISIBLE);
  EXPECT_LT(camera.target.Dist(all.GetCenter()), 1e-9);
  EXPECT_EQ(canvas->GetStatusText(),
            "View centered on all visible islands, at world coordinates: " + NJIX::CRef(camera.target)->ToString());

  SetElementMode(2);
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Triangle"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{int(Mesh().GetSubMesh(1).GetTriGlobID(0))}));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, select);
  canvas->CenterSel();
  // The selected quad is island 1, around (0.7, 0.7) in UV.
  EXPECT_NEAR(camera.target.x, 0.7, 1e-9);
  EXPECT_NEAR(camera.target.y, 0.7, 1e-9);
  EXPECT_EQ(canvas->GetStatusText(),
            "View centered on selection at world coordinates: " + NJIX::CRef(camera.target)->ToString());

  camera.translation = NJIX::CVector3(0, 0, -2.5);
  canvas->DisplayClipDistances();
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "Camera distance to focus point: %f. To near plane: %f. To far plane: %f", 2.5,
                camera.ClipPlane(true), camera.ClipPlane(false));
  EXPECT_EQ(canvas->GetStatusText(), expected);
}

TEST_F(CFeatureMeshDisplayTest, PickRefreshRedrawsTheIdImageOnlyWhenShown)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  const unsigned passes = canvas->GetIdPassesNB();
  canvas->GetParent()->Hide();
  canvas->Refresh(CGLCanvas::RMODE_PICK);
  EXPECT_EQ(canvas->GetIdPassesNB(), passes);
  canvas->GetParent()->Show();
  for (int i = 0; i < 300 && !canvas->IsShownOnScreen(); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  canvas->Refresh(CGLCanvas::RMODE_PICK);
  EXPECT_EQ(canvas->GetIdPassesNB(), passes + 1);
  // Hovering the same view again draws nothing more.
  EXPECT_GE(PickAt(2, 0.1, 0.3), 0);
  const unsigned hovered = canvas->GetIdPassesNB();
  EXPECT_GE(PickAt(2, 0.12, 0.3), 0);
  EXPECT_EQ(canvas->GetIdPassesNB(), hovered);
}

}

namespace {

TEST_F(CFeatureMeshDisplayTest, TheMeshImageIsDrawnAgainOnlyWhenSomethingChanged)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SetElementMode(2);
  const Pixel cached = PaintedAt(0.1, 0.3);
  const unsigned passes = canvas->GetMeshImagePassesNB(), reuses = canvas->GetMeshImageReusesNB();
  struct SStep {
    const char* name;
    std::function<void()> change;
    unsigned redraws;
  };
  const std::vector<SStep> steps = {
      {"nothing changed", [] {}, 0},
      {"camera moved", [this] { canvas->GetCamera().target.x += 0.01; }, 1},
      {"still nothing", [] {}, 0},
      {"shading switched", [this] { canvas->edgesShown = !canvas->edgesShown; }, 1},
      {"a command ran", [this] { SetElementMode(2); }, 1},
  };
  unsigned expected = passes, reused = reuses;
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    canvas->Paint();
    expected += step.redraws;
    reused += 1 - step.redraws;
    EXPECT_EQ(canvas->GetMeshImagePassesNB(), expected);
    EXPECT_EQ(canvas->GetMeshImageReusesNB(), reused);
  }
  // The copy shows what a direct paint shows.
  canvas->GetCamera().target.x -= 0.01;
  canvas->edgesShown = !canvas->edgesShown;
  ExpectNear(PaintedAt(0.1, 0.3), cached, 0, "reused image");
  canvas->cacheMeshImage = false;
  ExpectNear(PaintedAt(0.1, 0.3), cached, 0, "direct paint");
}

}

namespace {

TEST_F(CFeatureMeshDisplayTest, AUVOnlyChangeUploadsTheUVsAlone)
{
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  // Points, wire and faces with their colours: every kind of array is drawn.
  SetElementMode(0);
  canvas->Paint();
  CDisplayMesh& display = feature->GetDisplayMesh();
  std::vector<unsigned> before;
  for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list)
    before.push_back(display.GetSubMesh(0).GetList(list).GetUploadsNB());
  ASSERT_GT(before[1], 0u);
  // The flat island slides along u: its UVs change, nothing else.
  NJIX::CSubMesh& island = Mesh().GetSubMesh(0);
  for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
    NJIX::CVertexUV& vertex = island.GetVert(k);
    vertex.SetUVW(vertex.GetUVW().x + 0.01, vertex.GetUVW().y, vertex.GetUVW().z);
  }
  NJIX::CDataRepport report;
  report.SetSubMeshRepport(0).UVCoordsChanged = true;
  display.UpdateFromRepport(Mesh(), report);
  CGLCanvas::InvalidateMeshImages();
  canvas->Paint();
  for (const unsigned list : {1u, 2u, 3u}) {
    SCOPED_TRACE(list);
    EXPECT_EQ(display.GetSubMesh(0).GetList(list).GetUploadsNB(), before[list] + 1);
  }
  // A paint with nothing changed uploads nothing.
  canvas->Paint();
  EXPECT_EQ(display.GetSubMesh(0).GetList(1).GetUploadsNB(), before[1] + 1);
}

}

namespace {

// A grid of n by n unit quads, UVs the positions / n: one island of 2 n^2 triangles.
std::string Grid(unsigned n)
{
  std::ostringstream obj;
  for (unsigned y = 0; y <= n; ++y)
    for (unsigned x = 0; x <= n; ++x)
      obj << "v " << x << ' ' << y << " 0\nvt " << double(x) / n << ' ' << double(y) / n << " 0\n";
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      const unsigned a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      obj << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << c << '/' << c << ' ' << d << '/' << d << "\n";
    }
  return obj.str();
}

// A 6 x 6 grid of triangles on a tilted plane: every face has a depth slope in the 3D view.
std::string TiltedGrid()
{
  std::ostringstream obj;
  const unsigned n = 6;
  for (unsigned y = 0; y <= n; ++y)
    for (unsigned x = 0; x <= n; ++x)
      obj << "v " << x << ' ' << y << ' ' << 0.5 * x + 0.25 * y << "\nvt " << double(x) / n << ' ' << double(y) / n
          << " 0\n";
  const auto at = [n](unsigned x, unsigned y) { return std::to_string(y * (n + 1) + x + 1); };
  const auto corner = [&](unsigned x, unsigned y) { return at(x, y) + "/" + at(x, y); };
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      obj << "f " << corner(x, y) << ' ' << corner(x + 1, y) << ' ' << corner(x + 1, y + 1) << "\n";
      obj << "f " << corner(x, y) << ' ' << corner(x + 1, y + 1) << ' ' << corner(x, y + 1) << "\n";
    }
  return obj.str();
}

// The whole back buffer after a paint, RGB.
std::vector<std::uint8_t> PaintedImage(CGLCanvas& canvas)
{
  canvas.Paint();
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const wxSize size = canvas.GetPixelSize();
  std::vector<std::uint8_t> rgb(std::size_t(size.x) * size.y * 3);
  glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

TEST_F(CFeatureMeshDisplayTest, AMovingViewDrawsTheCoarseCopyAndTheWholeMeshOnceItStops)
{
  ASSERT_NO_FATAL_FAILURE(Load(Grid(30)));
  SetElementMode(2);
  // A small mesh counts as big here: 1800 triangles, a copy of about 200.
  canvas->facesOnlyTriangles = 100;
  CFeatureMeshDisplay::CGLWidget& widget = feature->GetWidget();
  widget.GetFacesProxy(false).targetTriangles = 200;
  canvas->cacheMeshImage = false;
  const std::vector<std::uint8_t> whole = PaintedImage(*canvas);
  canvas->cacheMeshImage = true;
  ASSERT_EQ(widget.GetProxyFramesNB(), 0u);

  // A navigation step: the copy's faces, without the wire.
  const NJIX::CVector3 target = canvas->GetCamera().target;
  canvas->GetCamera().target.x += 0.001;
  canvas->NoteMotion();
  ASSERT_TRUE(canvas->DrawsFacesOnly());
  const Pixel moving = PaintedAt(0.5, 0.5);
  EXPECT_EQ(widget.GetProxyFramesNB(), 1u);
  EXPECT_GT(widget.GetFacesProxy(false).GetTrianglesNB(), 0u);
  EXPECT_LT(widget.GetFacesProxy(false).GetTrianglesNB(), 600u);
  EXPECT_FALSE(widget.GetFacesProxy(true).HasCopy()) << "the 3D view did not move";
  canvas->cacheMeshImage = false;
  ExpectNear(PaintedAt(0.5, 0.5), moving, 0, "faces of the copy");
  canvas->cacheMeshImage = true;
  canvas->GetCamera().target = target;
  PaintedAt(0.5, 0.5);

  // The motion stops: the timer's repaint, then the whole mesh again, as still, at the same camera.
  const unsigned frames = widget.GetProxyFramesNB(), presents = canvas->GetPresentsNB();
  for (int i = 0; i < 300 && (canvas->IsMoving() || canvas->GetPresentsNB() == presents); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  EXPECT_FALSE(canvas->IsMoving());
  EXPECT_GT(canvas->GetPresentsNB(), presents);
  const std::vector<std::uint8_t> after = PaintedImage(*canvas);
  ASSERT_EQ(after.size(), whole.size());
  std::size_t differing = 0;
  // The image and a direct paint may round a blended value apart.
  for (std::size_t k = 0; k < after.size(); ++k)
    differing += std::abs(int(after[k]) - int(whole[k])) > 1;
  EXPECT_EQ(differing, 0u) << "values differing from the still image";
  EXPECT_EQ(widget.GetProxyFramesNB(), frames);
}

// Below the triangle count that always moves faces only, a mesh whose whole image drew slower
// than the moving budget moves faces only too (from a copy of a share of its faces), and is whole
// again at rest; a small mesh is always drawn whole, however slow its image was.
TEST_F(CFeatureMeshDisplayTest, AMeshWhoseWholeImageIsSlowMovesFacesOnly)
{
  struct SCase {
    unsigned grid; // n x n quads, 2 n^2 triangles
    double budgetMs;
    bool facesOnly;
  };
  const unsigned big = 104; // 21,632 triangles: above the timed floor
  ASSERT_GT(2 * big * big, CGLCanvas::kTimedTriangles);
  for (const SCase& c : {SCase{big, 0.0, true}, SCase{big, 1e9, false}, SCase{30, 0.0, false}}) {
    SCOPED_TRACE("grid " + std::to_string(c.grid) + ", budget " + std::to_string(c.budgetMs) + " ms");
    ASSERT_NO_FATAL_FAILURE(Load(Grid(c.grid)));
    SetElementMode(2);
    ASSERT_LT(Mesh().GetTrisNB(), canvas->facesOnlyTriangles);
    canvas->movingImageMs = c.budgetMs;
    CFeatureMeshDisplay::CGLWidget& widget = feature->GetWidget();
    PaintedAt(0.5, 0.5);
    ASSERT_GT(canvas->GetWholeImageMs(), 0.0);
    const unsigned frames = widget.GetProxyFramesNB(), presents = canvas->GetPresentsNB();

    canvas->GetCamera().target.x += 0.001;
    canvas->NoteMotion();
    EXPECT_EQ(canvas->DrawsFacesOnly(), c.facesOnly);
    PaintedAt(0.5, 0.5);
    EXPECT_EQ(widget.GetProxyFramesNB() - frames, c.facesOnly ? 1u : 0u);
    if (c.facesOnly) {
      const std::size_t copied = widget.GetFacesProxy(false).GetTrianglesNB();
      EXPECT_GT(copied, Mesh().GetTrisNB() / 16);
      EXPECT_LT(copied, Mesh().GetTrisNB() / 2);
    }
    // At rest the whole mesh again; the motion's end repaints only a view that left something out.
    // The count is taken once the moving paint is done and before the motion ends: on a loaded
    // machine the settle period can pass during that paint, and then the view moves once more.
    unsigned before = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (attempt > 0)
        canvas->NoteMotion();
      canvas->Refresh(CGLCanvas::RMODE_NOW);
      for (int i = 0; i < 3; ++i)
        wxYield();
      before = canvas->GetPresentsNB();
      if (canvas->IsMoving())
        break;
    }
    ASSERT_TRUE(canvas->IsMoving()) << "the motion ended during every moving paint";
    for (int i = 0; i < 300 && canvas->IsMoving(); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    // The repaint the motion's end asks for comes through the screen, late on a loaded machine.
    for (int i = 0; i < 100 && canvas->GetPresentsNB() == before; ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    ASSERT_FALSE(canvas->IsMoving());
    EXPECT_EQ(canvas->GetPresentsNB() > before, c.facesOnly) << "presents since " << presents;
    EXPECT_FALSE(canvas->DrawsFacesOnly());
    canvas->movingImageMs = CGLCanvas::kMovingImageMs;
  }
}

TEST_F(CFeatureMeshDisplayTest, ASelectionIsDrawnOverTheKeptMeshImageAsAFullPaintDrawsIt)
{
  ASSERT_NO_FATAL_FAILURE(Load(TiltedGrid()));
  wxFrame* frame = nullptr;
  CGLCanvas* view = nullptr;
  ASSERT_NO_FATAL_FAILURE(viewtest::OpenView("3D", true, 320, 240, frame, view));
  view->FocusOnBox(Mesh().GetBBox(true, NJIX::IWS_VISIBLE), true);
  // The view but for the rulers along the UV view's left and bottom edges.
  const auto paint = [&] {
    const wxSize size = view->GetPixelSize();
    return viewtest::Painted(*view, 20, 20, size.x - 20, size.y - 20);
  };
  struct SCase {
    const char* name;
    int elementMode;
    const char* primType;
    std::vector<int> ids;
  };
  const SCase cases[] = {
      {"polygons", 2, "Triangle", {3, 4, 17, 30}},
      {"an island", 3, "Island", {0}},
      {"points", 0, "Vertex", {8, 9, 24}},
      {"edges", 1, "Edge", {5, 12, 40}},
  };
  // `withImage`: what is drawn after the selection blends with it, so it is drawn with the image.
  const auto run = [&](const SCase& c, bool smoothed, bool withImage) {
    SCOPED_TRACE(testing::Message() << c.name << (smoothed ? ", smoothed" : ""));
    // Smoothed marks blend with what is under them.
    view->GetComposer().antialiasMode = smoothed ? 1 : 0;
    view->cacheMeshImage = true;
    SetElementMode(c.elementMode);
    NJIX::CVal select(NJIX::VT_TABLE);
    select.Add("PrimType", NJIX::CRef(c.primType));
    select.Add("IDs", NJIX::CRef(c.ids));
    select.Add("List", NJIX::CRef(true));
    select.Add("DeSelect", NJIX::CRef(true));
    Run(JIXID_CMD_SELECT, select);
    const std::vector<viewtest::Pixel> unselected = paint();
    const unsigned passes = view->GetMeshImagePassesNB();
    select.SetBool("DeSelect") = false;
    select.Add("Select", NJIX::CRef(true));
    Run(JIXID_CMD_SELECT, select);
    const std::vector<viewtest::Pixel> kept = paint();
    EXPECT_EQ(view->GetMeshImagePassesNB(), passes + (withImage ? 1u : 0u));
    EXPECT_FALSE(viewtest::Differing(unselected, kept).empty()) << "the selection does not show";
    if (withImage)
      return;
    view->cacheMeshImage = false;
    const std::vector<int> differing = viewtest::Differing(kept, paint());
    EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ from a full paint, the first at "
                                   << (differing.empty() ? -1 : differing[0]);
  };
  for (const SCase& c : cases)
    run(c, false, false);
  run({"polygons", 2, "Triangle", {10, 11, 25}}, true, true);
  // The UV view too.
  std::swap(view, canvas);
  view->FocusOnBox(Mesh().GetBBox(false, NJIX::IWS_VISIBLE), true);
  for (const SCase& c : cases)
    run(c, false, false);
  std::swap(view, canvas);
  frame->Destroy();
  wxYield();
}

}

namespace {

// A closed octahedron, its triangles counter-clockwise seen from outside.
std::string Octahedron()
{
  std::ostringstream obj;
  obj << "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n";
  for (const char* vt : {"0.9 0.5", "0.1 0.5", "0.5 0.9", "0.5 0.1", "0.6 0.6", "0.4 0.4"})
    obj << "vt " << vt << " 0\n";
  for (const int sx : {1, -1})
    for (const int sy : {1, -1})
      for (const int sz : {1, -1}) {
        int a = sx > 0 ? 1 : 2, b = sy > 0 ? 3 : 4, c = sz > 0 ? 5 : 6;
        if (sx * sy * sz < 0)
          std::swap(b, c);
        obj << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << c << '/' << c << "\n";
      }
  return obj.str();
}

// Seen from outside a closed surface, its faces turned away are skipped and no pixel changes; from
// inside, or from within its box (where the near plane may cut it), every face is drawn.
TEST_F(CFeatureMeshDisplayTest, AClosedSurfaceSkipsItsFacesTurnedAwayOnlyWhereNoPixelChanges)
{
  ASSERT_NO_FATAL_FAILURE(Load(Octahedron()));
  wxFrame* frame = nullptr;
  CGLCanvas* view = nullptr;
  ASSERT_NO_FATAL_FAILURE(viewtest::OpenView("3D", true, 320, 240, frame, view));
  CFeatureMeshDisplay::CGLWidget& widget = feature->GetWidget();
  CClosedSurface& closed = widget.GetClosedSurface();
  const auto paint = [&] {
    CGLCanvas::InvalidateMeshImages();
    return viewtest::Painted(*view, 0, 0, view->GetPixelSize().x, view->GetPixelSize().y);
  };
  struct SCase {
    const char* name;
    int elementMode;
    double distance; // from the eye to the centre
    bool skipped;
  };
  const SCase cases[] = {
      {"outside, polygon mode", 2, 0.0, true},
      {"outside, point mode", 0, 0.0, true},
      {"eye inside", 2, 0.2, false},
      {"eye in its box, outside the surface", 2, 1.02, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetElementMode(c.elementMode);
    view->FocusOnBox(Mesh().GetBBox(true, NJIX::IWS_VISIBLE), true);
    view->GetCamera().angles[0] = 20.0;
    view->GetCamera().angles[1] = 35.0;
    if (c.distance > 0.0)
      view->GetCamera().translation.z = -c.distance;
    closed.leastTriangles = ~std::size_t(0);
    const std::vector<viewtest::Pixel> bothFaces = paint();
    closed.leastTriangles = 1;
    paint();
    closed.Wait();
    const unsigned culled = widget.GetCulledFramesNB();
    const std::vector<viewtest::Pixel> drawn = paint();
    EXPECT_EQ(widget.GetCulledFramesNB() > culled, c.skipped);
    const std::vector<int> differing = viewtest::Differing(bothFaces, drawn);
    EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ";
    EXPECT_FALSE(viewtest::Differing(bothFaces, std::vector<viewtest::Pixel>(bothFaces.size(), bothFaces[0])).empty())
        << "the view shows the mesh";
  }
  closed.leastTriangles = CClosedSurface::kLeastTriangles;
  frame->Destroy();
  wxYield();
}

// A closed sphere of 32 rings and 64 slices, counter-clockwise seen from outside, its triangles in
// tiles of 8 x 8 quads so that consecutive triangles make patches of the surface.
std::string TiledSphere()
{
  constexpr int kRings = 32, kSlices = 64;
  std::ostringstream obj;
  obj.precision(17);
  // The poles once each, then the rings between them; the last slice is the first.
  obj << "v 0 0 1\nvt 0.5 1 0\n";
  for (int ring = 1; ring < kRings; ++ring)
    for (int slice = 0; slice < kSlices; ++slice) {
      const double theta = M_PI * ring / kRings, phi = 2.0 * M_PI * slice / kSlices;
      obj << "v " << std::sin(theta) * std::cos(phi) << ' ' << std::sin(theta) * std::sin(phi) << ' ' << std::cos(theta)
          << "\nvt " << double(slice) / kSlices << ' ' << 1.0 - double(ring) / kRings << " 0\n";
    }
  obj << "v 0 0 -1\nvt 0.5 0 0\n";
  const auto vertex = [&](int ring, int slice) {
    if (ring == 0)
      return 1;
    if (ring == kRings)
      return 2 + (kRings - 1) * kSlices;
    return 2 + (ring - 1) * kSlices + slice % kSlices;
  };
  const auto face = [&obj](int a, int b, int c) {
    if (a == b || b == c || a == c)
      return;
    obj << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << c << '/' << c << "\n";
  };
  for (int tileRing = 0; tileRing < kRings; tileRing += 8)
    for (int tileSlice = 0; tileSlice < kSlices; tileSlice += 8)
      for (int ring = tileRing; ring < tileRing + 8; ++ring)
        for (int slice = tileSlice; slice < tileSlice + 8; ++slice) {
          const int a = vertex(ring, slice), b = vertex(ring + 1, slice), c = vertex(ring + 1, slice + 1),
                    d = vertex(ring, slice + 1);
          face(a, b, c);
          face(a, c, d);
        }
  return obj.str();
}

// Where the faces turned away are skipped, whole runs of them are left out before GL sees them,
// and no pixel changes: seen from near and far, turned, in point and polygon modes.
TEST_F(CFeatureMeshDisplayTest, RunsOfFacesTurnedAwayAreLeftOutWithoutChangingAPixel)
{
  ASSERT_NO_FATAL_FAILURE(Load(TiledSphere()));
  wxFrame* frame = nullptr;
  CGLCanvas* view = nullptr;
  ASSERT_NO_FATAL_FAILURE(viewtest::OpenView("3D", true, 320, 240, frame, view));
  CFeatureMeshDisplay::CGLWidget& widget = feature->GetWidget();
  CClosedSurface& closed = widget.GetClosedSurface();
  closed.leastTriangles = 1;
  const auto paint = [&] {
    CGLCanvas::InvalidateMeshImages();
    return viewtest::Painted(*view, 0, 0, view->GetPixelSize().x, view->GetPixelSize().y);
  };
  struct SCase {
    const char* name;
    int elementMode;
    double yaw, pitch;
    // The eye's distance to the centre as a share of the framed one (0: as framed).
    double closer;
  };
  const SCase cases[] = {
      {"framed, polygon mode", 2, 20, 35, 0},
      {"framed, point mode", 0, -70, 10, 0},
      {"closer", 2, 120, -40, 0.75},
      {"from below", 1, 0, -90, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetElementMode(c.elementMode);
    view->FocusOnBox(Mesh().GetBBox(true, NJIX::IWS_VISIBLE), true);
    view->GetCamera().angles[0] = c.yaw;
    view->GetCamera().angles[1] = c.pitch;
    if (c.closer > 0.0)
      view->GetCamera().translation.z *= c.closer;
    paint();
    closed.Wait();
    widget.leaveOutTurnedAway = false;
    const unsigned culled = widget.GetCulledFramesNB();
    const std::vector<viewtest::Pixel> sent = paint();
    ASSERT_GT(widget.GetCulledFramesNB(), culled) << "the faces turned away are not skipped";
    widget.leaveOutTurnedAway = true;
    const std::size_t leftOut = widget.GetTurnedAwayLeftOutNB();
    const std::vector<viewtest::Pixel> drawn = paint();
    EXPECT_GT(widget.GetTurnedAwayLeftOutNB(), leftOut) << "no run left out";
    const std::vector<int> differing = viewtest::Differing(sent, drawn);
    EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ";
  }
  closed.leastTriangles = CClosedSurface::kLeastTriangles;
  frame->Destroy();
  wxYield();
}

TEST_F(CFeatureMeshDisplayTest, AWireFinerThanItsPixelsIsLeftOutOverFacesOnly)
{
  ASSERT_NO_FATAL_FAILURE(Load(Grid(30)));
  SetElementMode(0);
  CFeatureMeshDisplay::CGLWidget& widget = feature->GetWidget();
  // Framed, an edge spans some 15 pixels: wire and points are drawn.
  PaintedAt(0.5, 0.5);
  EXPECT_EQ(widget.GetWiresLeftOutNB(), 0u);
  // Forty times farther, a third of a pixel: over the faces they would only cover them.
  canvas->GetCamera().translation.z *= 40.0;
  const unsigned before = widget.GetWiresLeftOutNB();
  const Pixel far = PaintedAt(0.5, 0.5);
  EXPECT_EQ(widget.GetWiresLeftOutNB(), before + 2) << "the wire and the points";
  canvas->edgesShown = false;
  SetElementMode(2);
  ExpectNear(far, PaintedAt(0.5, 0.5), 1, "the faces alone");
  canvas->edgesShown = true;
  SetElementMode(0);
  widget.minWirePixels = 0.0;
  CGLCanvas::InvalidateMeshImages();
  const Pixel covered = PaintedAt(0.5, 0.5);
  EXPECT_GT(std::abs(covered[0] - far[0]) + std::abs(covered[1] - far[1]) + std::abs(covered[2] - far[2]), 30)
      << "drawn, the wire hides the faces";
  // Without faces the wire is all there is: drawn at any size.
  widget.minWirePixels = CFeatureMeshDisplay::CGLWidget::kMinWirePixels;
  canvas->facesShown = false;
  const unsigned leftOut = widget.GetWiresLeftOutNB();
  PaintedAt(0.5, 0.5);
  EXPECT_EQ(widget.GetWiresLeftOutNB(), leftOut);
  canvas->facesShown = true;
}

TEST_F(CFeatureMeshDisplayTest, ASelectionKeepsTheIdImage)
{
  // The id image shows ids and positions, not which elements are selected: hovering after a click
  // reads the same image.
  ASSERT_NO_FATAL_FAILURE(Load(kTwoIslands));
  SetElementMode(2);
  const int picked = PickAt(2, 0.1, 0.3);
  ASSERT_GE(picked, 0);
  const unsigned passes = canvas->GetIdPassesNB();
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Triangle"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{picked}));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, select);
  ASSERT_TRUE(Mesh().GetTri(unsigned(picked)).GetProperties() & 0x2);
  EXPECT_EQ(PickAt(2, 0.1, 0.3), picked);
  EXPECT_EQ(canvas->GetIdPassesNB(), passes);
  // Another element mode draws other ids.
  SetElementMode(3);
  EXPECT_EQ(PickAt(3, 0.1, 0.3), 0);
  EXPECT_EQ(canvas->GetIdPassesNB(), passes + 1);
}

}

namespace {

TEST_F(CFeatureMeshDisplayTest, MovingIslandsAreDrawnOverTheKeptImageAsAFullPaintDrawsThem)
{
  // During a drag the image of the islands that stay is kept, and only the moving island is drawn
  // over it: from its own image shifted while it moves by whole pixels, else from its lists. Each
  // frame is the full paint of the same state, in every element mode and with the island
  // selected; the release draws the whole image again.
  ASSERT_NO_FATAL_FAILURE(Load(SeparateQuads(6, 3)));
  // Smoothed marks blend with what lies under them: drawn over the rest they would differ.
  canvas->GetComposer().antialiasMode = 0;
  const auto paint = [&] {
    const wxSize size = canvas->GetPixelSize();
    return viewtest::Painted(*canvas, 20, 20, size.x - 20, size.y - 20);
  };
  enum EKind { TRANSLATE, ROTATE, SCALE };
  struct SCase {
    const char* name;
    EKind kind;
    int elementMode;
    bool selected;
  };
  const SCase cases[] = {
      {"translation, polygons", TRANSLATE, 2, false},
      {"translation, points, selected", TRANSLATE, 0, true},
      {"translation, edges", TRANSLATE, 1, false},
      {"translation, islands, selected", TRANSLATE, 3, true},
      {"rotation, polygons, selected", ROTATE, 2, true},
      {"scale, islands", SCALE, 3, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetElementMode(c.elementMode);
    NJIX::CVal select(NJIX::VT_TABLE);
    select.Add("PrimType", NJIX::CRef("Island"));
    select.Add("IDs", NJIX::CRef(std::vector<int>{4}));
    select.Add("List", NJIX::CRef(true));
    select.Add(c.selected ? "Select" : "DeSelect", NJIX::CRef(true));
    Run(JIXID_CMD_SELECT, select);
    canvas->FocusOnBox(Mesh().GetBBox(false, NJIX::IWS_VISIBLE), true);
    paint();
    const CEditMode mode = CAppData::GetEditMode();
    // Island 4 sits in the middle of the second row.
    const wxPoint press = WindowOf(1.5, 1.3);
    canvas->currentMouse = NJIX::CVector2(press.x, press.y);
    canvas->pressPosition = press;
    canvas->OnOperationStartMoveSingleIsland(mode);
    ASSERT_TRUE(h.Drain());
    const std::vector<viewtest::Pixel> still = paint();
    const unsigned passes = canvas->GetMeshImagePassesNB();
    const unsigned images = canvas->GetMovingImagesNB(), shifts = canvas->GetMovingShiftsNB();
    std::vector<viewtest::Pixel> dragged;
    for (int k = 1; k <= 3; ++k) {
      canvas->currentMouse = NJIX::CVector2(press.x + 7 * k, press.y - 5 * k);
      if (c.kind == TRANSLATE)
        canvas->OnOperationProcessingMoveTranslation(mode);
      else if (c.kind == ROTATE)
        canvas->OnOperationProcessingMoveRotation(mode);
      else
        canvas->OnOperationProcessingMoveScale(mode);
      ASSERT_TRUE(h.Drain());
      dragged = paint();
    }
    EXPECT_FALSE(viewtest::Differing(still, dragged).empty()) << "the island does not move";
    // The image of the rest is drawn once, at the first step.
    EXPECT_EQ(canvas->GetMeshImagePassesNB(), passes + 1);
    if (c.kind == TRANSLATE) {
      EXPECT_EQ(canvas->GetMovingShiftsNB(), shifts + 3);
      EXPECT_EQ(canvas->GetMovingImagesNB(), images + 1) << "the island's image is drawn once";
    } else {
      EXPECT_EQ(canvas->GetMovingShiftsNB(), shifts);
    }
    canvas->cacheMovingIslands = false;
    const std::vector<int> differing = viewtest::Differing(dragged, paint());
    EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ from a full paint, the first at "
                                   << (differing.empty() ? -1 : differing[0]);
    canvas->cacheMovingIslands = true;
    canvas->OnOperationEndMoveSingleIsland(mode);
    ASSERT_TRUE(h.Drain());
    const unsigned atEnd = canvas->GetMeshImagePassesNB();
    const std::vector<viewtest::Pixel> released = paint();
    EXPECT_EQ(canvas->GetMeshImagePassesNB(), atEnd + 1) << "the release draws the whole image";
    canvas->cacheMeshImage = false;
    EXPECT_TRUE(viewtest::Differing(released, paint()).empty()) << "at rest the picture is a plain paint's";
    canvas->cacheMeshImage = true;
    // The next case starts from the file's layout.
    Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  }
}

}

namespace {

TEST_F(CFeatureMeshDisplayTest, TheThreeDViewDrawsAnIslandScaledInUVOverItsKeptImageAsAFullPaint)
{
  // A scale in UV changes the island's stretch colours in the 3D view too: there it is drawn over
  // the kept image of the rest with the depth of that image, as a full paint draws it.
  ASSERT_NO_FATAL_FAILURE(Load(SeparateQuads(4, 2)));
  canvas->GetComposer().antialiasMode = 0;
  SetVar("Viewport.ColorMapIDDisplayed", NJIX::CRef(2));
  wxFrame* frame = nullptr;
  CGLCanvas* view = nullptr;
  ASSERT_NO_FATAL_FAILURE(viewtest::OpenView("3D", true, 320, 240, frame, view));
  view->GetComposer().antialiasMode = 0;
  view->FocusOnBox(Mesh().GetBBox(true, NJIX::IWS_VISIBLE), true);
  const auto paint3D = [&] {
    const wxSize size = view->GetPixelSize();
    return viewtest::Painted(*view, 0, 0, size.x, size.y);
  };
  ASSERT_TRUE(canvas->SetGLTarget(true));
  const CEditMode mode = CAppData::GetEditMode();
  // Island 0 lies on [0.1, 0.9] x [0.1, 0.9].
  const wxPoint press = WindowOf(0.7, 0.6);
  canvas->currentMouse = NJIX::CVector2(press.x, press.y);
  canvas->pressPosition = press;
  canvas->OnOperationStartMoveSingleIsland(mode);
  ASSERT_TRUE(h.Drain());
  ASSERT_TRUE(view->SetGLTarget(true));
  const std::vector<viewtest::Pixel> still = paint3D();
  const unsigned passes = view->GetMeshImagePassesNB();
  std::vector<viewtest::Pixel> dragged;
  for (int k = 1; k <= 2; ++k) {
    ASSERT_TRUE(canvas->SetGLTarget(true));
    canvas->currentMouse = NJIX::CVector2(press.x + 25 * k, press.y - 10 * k);
    canvas->OnOperationProcessingMoveScale(mode);
    ASSERT_TRUE(h.Drain());
    ASSERT_TRUE(view->SetGLTarget(true));
    dragged = paint3D();
  }
  EXPECT_FALSE(viewtest::Differing(still, dragged).empty()) << "the stretch colours do not change";
  EXPECT_EQ(view->GetMeshImagePassesNB(), passes + 1) << "the rest is drawn once";
  EXPECT_EQ(view->GetMovingShiftsNB(), 0u) << "3D positions do not move with the UVs";
  view->cacheMovingIslands = false;
  const std::vector<int> differing = viewtest::Differing(dragged, paint3D());
  EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ from a full paint";
  view->cacheMovingIslands = true;
  ASSERT_TRUE(canvas->SetGLTarget(true));
  canvas->OnOperationEndMoveSingleIsland(mode);
  ASSERT_TRUE(h.Drain());
  frame->Destroy();
  wxYield();
}

}

namespace {

TEST_F(CFeatureMeshDisplayTest, ADensityStrokeUnderColoursThatDoNotShowItKeepsTheImageAsAFullPaintDrawsIt)
{
  // A density stroke under colours that do not read the map changes nothing drawn: every island
  // stays in the kept image. Under the density colours the brushed island may be drawn over it.
  // Each frame is the full paint of the same state.
  ASSERT_NO_FATAL_FAILURE(Load(SeparateQuads(6, 3)));
  canvas->GetComposer().antialiasMode = 0;
  const auto paint = [&] {
    const wxSize size = canvas->GetPixelSize();
    return viewtest::Painted(*canvas, 20, 20, size.x - 20, size.y - 20);
  };
  struct SCase {
    const char* name;
    int map;
    bool kept;
  };
  const SCase cases[] = {
      {"stretch shown", 1, true},
      {"absolute stretch shown", 2, true},
      {"islands shown", 7, true},
      {"density shown", 3, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetVar("Viewport.ColorMapIDDisplayed", NJIX::CRef(c.map));
    canvas->FocusOnBox(Mesh().GetBBox(false, NJIX::IWS_VISIBLE), true);
    const std::vector<viewtest::Pixel> before = paint();
    // Island 4 sits in the middle of the second row.
    const wxPoint press = WindowOf(1.5, 1.3);
    canvas->currentMouse = NJIX::CVector2(press.x, press.y);
    canvas->OnOperationPaint(CGLCanvas::STROKE_START, "Density");
    ASSERT_TRUE(h.Drain());
    std::vector<viewtest::Pixel> brushed;
    for (int k = 1; k <= 3; ++k) {
      canvas->currentMouse = NJIX::CVector2(press.x + 3 * k, press.y);
      canvas->OnOperationPaint(CGLCanvas::STROKE_PROCESS, "Density");
      ASSERT_TRUE(h.Drain());
      brushed = paint();
    }
    ASSERT_TRUE(Mesh().GetSubMesh(4).Exists("Density")) << "the brush missed the island";
    for (unsigned i = 0; i < Mesh().GetSubMeshsNB(); ++i)
      if (c.kept || i != 4)
        EXPECT_FALSE(feature->GetWidget().IsMoving(i)) << "island " << i;
    if (c.kept)
      EXPECT_TRUE(viewtest::Differing(before, brushed).empty());
    canvas->cacheMovingIslands = false;
    canvas->cacheMeshImage = false;
    const std::vector<int> differing = viewtest::Differing(brushed, paint());
    EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ from a full paint, the first at "
                                   << (differing.empty() ? -1 : differing[0]);
    canvas->cacheMovingIslands = true;
    canvas->cacheMeshImage = true;
    canvas->OnOperationPaint(CGLCanvas::STROKE_END, "Density");
    ASSERT_TRUE(h.Drain());
    Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  }
}

}

namespace {

TEST_F(CFeatureMeshDisplayTest, ABrushStrokeUnderItsMapDrawsTheTouchedPartAsAFullPaintDrawsIt)
{
  // Under the density colours a stroke recolours the triangles it touches: each paint draws the
  // brushed island again only around them, over the kept image, and keeps the rest of its last
  // picture; where what lies over the faces is opaque, it draws the faces only and lays back the
  // image of the rest kept since the stroke's first paint. After touches painted one by one and
  // touches left unpainted, the picture is a full paint's, in every element mode, with the island
  // selected or not, with borders, with a translucent wire, in both views.
  ASSERT_NO_FATAL_FAILURE(Load(viewtest::TriangleGrid(40)));
  canvas->GetComposer().antialiasMode = 0;
  // The density tool shows its map, as its button chooses it.
  SetVar("EditMode.ToolMode", NJIX::CRef(int(CEditMode::TOOL_DENSITY)));
  // A small brush: it touches a part of the island.
  SetVar("Brushes.Density.Radius", NJIX::CRef(0.05));
  wxFrame* frame = nullptr;
  CGLCanvas* view3D = nullptr;
  ASSERT_NO_FATAL_FAILURE(viewtest::OpenView("3D", true, 320, 240, frame, view3D));
  view3D->GetComposer().antialiasMode = 0;
  struct SCase {
    const char* name;
    bool is3D;
    int elementMode;
    bool selected;
    bool borders;
    // The island framed this many times smaller: its triangles are smaller than a pixel.
    double far;
    // The wire blends with the faces under it: it cannot be kept apart from them.
    bool translucentWire = false;
  };
  const SCase cases[] = {
      {"polygons", false, 2, false, false, 1},
      {"points, selected", false, 0, true, false, 1},
      {"edges, borders", false, 1, false, true, 1},
      {"islands, selected", false, 3, true, false, 1},
      {"polygons, smaller than pixels", false, 2, false, false, 15},
      {"3D view, polygons, selected", true, 2, true, false, 1},
      {"3D view, edges", true, 1, false, false, 1},
      {"3D view, islands, smaller than pixels", true, 3, false, false, 8},
      {"polygons, translucent wire", false, 2, false, false, 1, true},
      {"3D view, edges, borders, translucent wire", true, 1, false, true, 1, true},
  };
  const AppTools::CColour wires[2] = {CFeatureColorDB::MeshWireOverPolys, CFeatureColorDB::MeshWireOverPolysEdgeMode};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The colours come back opaque from the preferences after every command: each paint of the
    // case makes the wire over the faces translucent, and the case ends with them as they were.
    struct SWires {
      explicit SWires(const AppTools::CColour (&was)[2]) : m_was(was) {}
      ~SWires()
      {
        CFeatureColorDB::MeshWireOverPolys = m_was[0];
        CFeatureColorDB::MeshWireOverPolysEdgeMode = m_was[1];
      }
      const AppTools::CColour (&m_was)[2];
    } wiresKept(wires);
    SetElementMode(c.elementMode);
    SetVar(c.is3D ? "Viewport.Viewport3D.BordersOn" : "Viewport.ViewportUV.BordersOn", NJIX::CRef(c.borders));
    NJIX::CVal select(NJIX::VT_TABLE);
    select.Add("PrimType", NJIX::CRef("Island"));
    select.Add("IDs", NJIX::CRef(std::vector<int>{0}));
    select.Add("List", NJIX::CRef(true));
    select.Add(c.selected ? "Select" : "DeSelect", NJIX::CRef(true));
    Run(JIXID_CMD_SELECT, select);
    CGLCanvas& view = c.is3D ? *view3D : *canvas;
    ASSERT_TRUE(view.SetGLTarget(true));
    const NJIX::CBox3D box = Mesh().GetBBox(c.is3D, NJIX::IWS_VISIBLE);
    const NJIX::CVector3 middle = box.GetCenter(), half = box.GetDims() * (0.5 * c.far);
    view.FocusOnBox(NJIX::CBox3D(middle - half, middle + half), true);
    const auto paint = [&] {
      if (c.translucentWire)
        for (AppTools::CColour* wire : {&CFeatureColorDB::MeshWireOverPolys, &CFeatureColorDB::MeshWireOverPolysEdgeMode})
          wire->a = 128;
      const wxSize size = view.GetPixelSize();
      return c.is3D ? viewtest::Painted(view, 0, 0, size.x, size.y)
                    : viewtest::Painted(view, 20, 20, size.x - 20, size.y - 20);
    };
    const std::vector<viewtest::Pixel> before = paint();
    const wxSize size = view.GetClientSize();
    const NJIX::CVector3 centre = c.is3D ? NJIX::CVector3(15, 20, 0) : NJIX::CVector3(0.4, 0.5, 0);
    const NJIX::CVector3 at = view.GetCamera().Project(centre, size.x, size.y);
    const NJIX::CVector2 press(at.x, size.y - 1 - at.y);
    view.currentMouse = press;
    view.OnOperationPaint(CGLCanvas::STROKE_START, "Density");
    ASSERT_TRUE(h.Drain());
    const unsigned parts = view.GetMovingPartsNB(), laidBack = view.GetOverFacesReusesNB();
    std::vector<viewtest::Pixel> brushed = paint();
    // Touches 3 and 6 are not painted: the next paint draws what two touches changed.
    for (int k = 1; k <= 7; ++k) {
      view.currentMouse = NJIX::CVector2(press.x + 6 * k, press.y + 2 * k);
      view.OnOperationPaint(CGLCanvas::STROKE_PROCESS, "Density");
      ASSERT_TRUE(h.Drain());
      if (k != 3 && k != 6)
        brushed = paint();
    }
    ASSERT_TRUE(Mesh().GetSubMesh(0).Exists("Density")) << "the brush missed the island";
    EXPECT_FALSE(viewtest::Differing(before, brushed).empty()) << "the stroke shows nothing";
    EXPECT_GE(view.GetMovingPartsNB(), parts + 4) << "the touched part is not drawn alone";
    if (c.translucentWire)
      EXPECT_EQ(view.GetOverFacesReusesNB(), laidBack) << "a wire blended with the faces was laid back";
    else
      EXPECT_GE(view.GetOverFacesReusesNB(), laidBack + 4) << "what lies over the faces was drawn again";
    view.cacheMovingIslands = false;
    view.cacheMeshImage = false;
    const std::vector<int> differing = viewtest::Differing(brushed, paint());
    EXPECT_TRUE(differing.empty()) << differing.size() << " pixels differ from a full paint, the first at "
                                   << (differing.empty() ? -1 : differing[0]);
    view.cacheMovingIslands = true;
    view.cacheMeshImage = true;
    view.OnOperationPaint(CGLCanvas::STROKE_END, "Density");
    ASSERT_TRUE(h.Drain());
    const std::vector<viewtest::Pixel> released = paint();
    view.cacheMeshImage = false;
    EXPECT_TRUE(viewtest::Differing(released, paint()).empty()) << "at rest the picture is a plain paint's";
    view.cacheMeshImage = true;
    Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE));
  }
  frame->Destroy();
  wxYield();
}

}

namespace {

// The program draws from client arrays under a software renderer: every element mode, selected or
// not, in both views, draws the same pixels as from buffers, uploads nothing, and follows a
// UV-only change at once.
TEST_F(CFeatureMeshDisplayTest, ClientArraysOnASoftwareRendererDrawWhatTheBuffersDraw)
{
  ASSERT_NO_FATAL_FAILURE(Load(TiltedGrid()));
  if (!CDispPrimSet::IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER))))
    GTEST_SKIP() << "a hardware renderer draws from buffers only";
  struct SClientArrays {
    SClientArrays() { CDispPrimSet::SetClientArraysOnSoftware(true); }
    ~SClientArrays() { CDispPrimSet::SetClientArraysOnSoftware(false); }
  };
  wxFrame* frame = nullptr;
  CGLCanvas* view = nullptr;
  ASSERT_NO_FATAL_FAILURE(viewtest::OpenView("3D", true, 320, 240, frame, view));
  view->FocusOnBox(Mesh().GetBBox(true, NJIX::IWS_VISIBLE), true);
  CDisplayMesh& display = feature->GetDisplayMesh();
  const auto uploads = [&] {
    unsigned n = 0;
    for (unsigned i = 0; i < display.GetSubMeshNB(); ++i)
      for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list)
        n += display.GetSubMesh(i).GetList(list).GetUploadsNB();
    return n;
  };
  const auto both = [&](CGLCanvas& in) {
    CGLCanvas::InvalidateMeshImages();
    const std::vector<std::uint8_t> buffers = PaintedImage(in);
    std::vector<std::uint8_t> client;
    const unsigned before = uploads();
    {
      SClientArrays on;
      EXPECT_TRUE(CDispPrimSet::DrawsFromClientArrays());
      CGLCanvas::InvalidateMeshImages();
      client = PaintedImage(in);
    }
    EXPECT_EQ(uploads(), before) << "a draw from client arrays uploaded";
    std::size_t differing = 0;
    for (std::size_t k = 0; k < buffers.size(); ++k)
      differing += buffers[k] != client[k];
    EXPECT_EQ(differing, 0u) << "colour bytes differ";
    return buffers;
  };
  NJIX::CVal select(NJIX::VT_TABLE);
  select.Add("PrimType", NJIX::CRef("Triangle"));
  select.Add("IDs", NJIX::CRef(std::vector<int>{3, 4, 17}));
  select.Add("List", NJIX::CRef(true));
  select.Add("Select", NJIX::CRef(true));
  Run(JIXID_CMD_SELECT, select);
  for (const int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "element mode " << mode);
    SetElementMode(mode);
    both(*view);
    both(*canvas);
  }
  // The UVs slide: drawn from the arrays as they are now, without a stale buffer in between.
  SetElementMode(0);
  const std::vector<std::uint8_t> before = both(*canvas);
  NJIX::CDataRepport report;
  for (unsigned i = 0; i < Mesh().GetSubMeshsNB(); ++i) {
    NJIX::CSubMesh& island = Mesh().GetSubMesh(i);
    for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
      NJIX::CVertexUV& vertex = island.GetVert(k);
      vertex.SetUVW(vertex.GetUVW().x + 0.05, vertex.GetUVW().y, vertex.GetUVW().z);
    }
    report.SetSubMeshRepport(i).UVCoordsChanged = true;
  }
  {
    SClientArrays on;
    display.UpdateFromRepport(Mesh(), report);
  }
  EXPECT_NE(both(*canvas), before) << "the slide does not show";
  frame->Destroy();
  wxYield();
}

}
