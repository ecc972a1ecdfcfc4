// The viewport on real meshes, on a screen (run under xvfb-run; Mesa llvmpipe in CI), driven
// through its own mouse handler as the toolkit drives it: the frame time while orbiting (the route
// of one Alt+left motion, the camera step and the frame, faces only above 250k triangles) and
// once the motion has stopped (the whole image), and the time from a left click to the selection
// drawn (the click's route, the select command through the queue, its publication and the
// frame). The view's drawable is 1024 x 768 pixels.
//
// Columns: median and fastest wall milliseconds. Usage: bench_viewport [mesh ...] (default:
// nefertiti-1m of ../shared/meshes).

#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CApp.h"
#include "app/viewport/CFeatureViewport.h"
#include "bench/app/BenchApp.h"
#include "bench/app/gl/BenchViews.h"
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "lib/core/CBox3D.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Row(const char* what, const std::vector<double>& ms, const std::string& goal)
{
  std::printf("  %-52s %9.2f %9.2f   %s\n", what, NBenchTiming::Median(ms), *std::min_element(ms.begin(), ms.end()),
              goal.c_str());
}

// Lets the toolkit run its timers and paints for `ms` milliseconds.
void Pump(int ms)
{
  for (int i = 0; i < ms / 5; ++i) {
    wxYield();
    wxMilliSleep(5);
  }
}

wxMouseEvent Mouse(wxEventType type, CGLCanvas& canvas, int x, int y, bool alt, bool left)
{
  wxMouseEvent event(type);
  event.SetEventObject(&canvas);
  event.SetId(canvas.GetId());
  event.SetPosition(wxPoint(x, y));
  event.SetAltDown(alt);
  event.SetLeftDown(left);
  return event;
}

void Frame(CGLCanvas& canvas)
{
  canvas.Paint();
  glFinish();
}

bool Load(CApp& app, const fs::path& file)
{
  const NBenchFiles::CReadableFile readable(file, "bench-viewport");
  if (readable.Path().empty()) {
    return false;
  }
  NJIX::CRef params(NJIX::VT_TABLE);
  params->Add("File.Path", NJIX::CRef(readable.Path().string()));
  params->Add("File.XYZUVW", NJIX::CRef(true));
  NJIX::CDataRepport loaded;
  const NJIX::CRef output = app.GetLib().Do(NJIX::CRef(new NJIX::CTaskImport(params)), loaded);
  return !NJIX::CTalvoUV::HasError(output);
}

void Bench(CApp& app, CFeatureMeshDisplay& display, CFeatureViewport& viewport, const fs::path& file)
{
  if (!Load(app, file)) {
    std::printf("%s: cannot be read\n", file.string().c_str());
    return;
  }
  NJIX::CMultiMeshUV& mesh = app.GetLib().GetMultiMesh();
  NJIX::CDataRepport replaced;
  replaced.TaskDataType = NJIX::TASKDATA_MESH;
  display.GetDisplayMesh().UpdateFromRepport(mesh, replaced);
  CGLCanvas& canvas = *viewport.GetCanvas();
  const wxSize size = canvas.GetClientSize();
  std::printf("%s: %u triangles, view %d x %d\n", file.string().c_str(), mesh.GetTrisNB(), size.x, size.y);
  std::printf("  %-52s %9s %9s   %s\n", "stage", "median ms", "best ms", "goal at 1M triangles");
  // Polygon mode, faces and wire: what a user sees while selecting polygons.
  CAppData::SetEditMode().SetInt("ElementMode") = 2;
  canvas.FocusOnBox(mesh.GetBBox(true, NJIX::IWS_VISIBLE), true);
  Frame(canvas);
  Frame(canvas);
  const int cx = size.x / 2, cy = size.y / 2;

  // Orbit: the press enters the state, then each motion is one step and one frame.
  const NBenchMemory::CPeakAboveStart above;
  wxMouseEvent press = Mouse(wxEVT_LEFT_DOWN, canvas, cx, cy, true, true);
  viewport.OnMouseEvent(press);
  std::vector<double> orbit, moving;
  bool facesOnly = true;
  for (int step = 1; step <= 40; ++step) {
    wxMouseEvent motion = Mouse(wxEVT_MOTION, canvas, cx + 3 * step, cy + step, true, true);
    // The step repaints at once itself (the toolkit's paint of the view).
    orbit.push_back(1000.0 * NBenchTiming::Seconds([&] {
      viewport.OnMouseEvent(motion);
      glFinish();
    }));
    facesOnly = facesOnly && canvas.DrawsFacesOnly();
    moving.push_back(1000.0 * NBenchTiming::Seconds([&] { Frame(canvas); }));
  }
  const double wholeMs = canvas.GetWholeImageMs();
  const double fps = 1000.0 / NBenchTiming::Median(orbit);
  char goal[96];
  std::snprintf(goal, sizeof goal, ">= 15 fps (%.1f fps%s)", fps, facesOnly ? ", faces only" : "");
  Row("orbit step as routed: camera step and its repaint", orbit, goal);
  Row("  the frame alone while moving", moving, "");
  std::printf("  %-52s %9.2f           %s\n", "  whole image at rest before the orbit (decides)", wholeMs,
              facesOnly ? "over the moving budget: faces only" : "drawn whole while moving");
  {
    // The first step made the coarse copy of the faces that the moving frames draw.
    const CFacesProxy& proxy = display.GetWidget().GetFacesProxy(true);
    char what[96];
    if (proxy.HasCopy())
      std::snprintf(what, sizeof what, "  first step (makes the coarse copy: %zu triangles)", proxy.GetTrianglesNB());
    else
      std::snprintf(what, sizeof what, "  first step (no coarse copy: too few triangles)");
    Row(what, {orbit.front()}, "");
  }
  // The same orbit with the toolkit's queued paints delivered after each step, as its loop would:
  // the wall time per camera step and the frames presented for it.
  std::vector<double> delivered;
  const unsigned presentsBefore = canvas.GetPresentsNB();
  const int kDeliveredSteps = 20;
  for (int step = 1; step <= kDeliveredSteps; ++step) {
    wxMouseEvent motion = Mouse(wxEVT_MOTION, canvas, cx + 120 - 3 * step, cy + 40 - step, true, true);
    delivered.push_back(1000.0 * NBenchTiming::Seconds([&] {
      viewport.OnMouseEvent(motion);
      wxYield();
      glFinish();
    }));
  }
  const double presentsPerStep = double(canvas.GetPresentsNB() - presentsBefore) / kDeliveredSteps;
  std::snprintf(goal, sizeof goal, "1 present per step (%.2f; %.1f steps/s)", presentsPerStep,
                1000.0 / NBenchTiming::Median(delivered));
  Row("orbit step with the toolkit's paints delivered", delivered, goal);
  wxMouseEvent release = Mouse(wxEVT_LEFT_UP, canvas, cx + 120, cy + 40, true, false);
  viewport.OnMouseEvent(release);
  // Once the motion has stopped the view is whole again.
  Pump(CGLCanvas::kMotionSettleMs + 100);
  std::vector<double> still;
  for (int r = 0; r < 5; ++r)
    still.push_back(1000.0 * NBenchTiming::Seconds([&] { Frame(canvas); }));
  Row(canvas.IsMoving() ? "frame after the motion (STILL MOVING)" : "frame after the motion stopped (whole image)", still,
      "");

  // A left click on the mesh: the press and release routed, the select command run and
  // published, the next frame drawn.
  canvas.FocusOnBox(mesh.GetBBox(true, NJIX::IWS_VISIBLE), true);
  Frame(canvas);
  // Points over the mesh, found before the timing.
  std::vector<wxPoint> points;
  for (int y = cy - 100; y <= cy + 100 && points.size() < 5; y += 20)
    for (int x = cx - 100; x <= cx + 100 && points.size() < 5; x += 37) {
      canvas.currentMouse = NJIX::CVector2(x, y);
      if (canvas.UnderMouse(2, ~0u, ~0u) >= 0)
        points.push_back(wxPoint(x, y));
    }
  std::vector<double> click, clickParts[4];
  for (const wxPoint& at : points) {
    const int x = at.x, y = at.y;
    wxMouseEvent down = Mouse(wxEVT_LEFT_DOWN, canvas, x, y, false, true);
    wxMouseEvent up = Mouse(wxEVT_LEFT_UP, canvas, x, y, false, false);
    double parts[4];
    click.push_back(1000.0 * NBenchTiming::Seconds([&] {
      parts[0] = NBenchTiming::Seconds([&] { viewport.OnMouseEvent(down); });
      parts[1] = NBenchTiming::Seconds([&] { viewport.OnMouseEvent(up); });
      parts[2] = NBenchTiming::Seconds([&] {
        while (app.IsBusy()) {
          app.OnIdle();
          if (app.IsBusy())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
      parts[3] = NBenchTiming::Seconds([&] { Frame(canvas); });
    }));
    for (int k = 0; k < 4; ++k)
      clickParts[k].push_back(1000.0 * parts[k]);
  }
  unsigned selected = 0;
  for (unsigned t = 0; t < mesh.GetTrisNB(); ++t)
    selected += (mesh.GetTri(t).GetProperties() & 0x2) != 0;
  if (!click.empty()) {
    Row("left click to the selection drawn", click, "< 150 ms");
    Row("  press routed (hover pick)", clickParts[0], "");
    Row("  release routed (click pick, select posted)", clickParts[1], "");
    Row("  select command run and published", clickParts[2], "");
    Row("  the frame", clickParts[3], "");
  }
  std::printf("  (%u triangles selected by the last click; state %s)\n", selected,
              viewport.GetMachine().currentState.c_str());
  std::printf("  %-52s %9.1f MiB\n", "peak memory growth while orbiting and clicking",
              above.MiB());
}

}

int main(int argc, char** argv)
{
  if (!NBenchViews::StartToolkit("bench_viewport"))
    return 1;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i)
    files.emplace_back(argv[i]);
  if (files.empty())
    files = {fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "nefertiti-1m.obj.xz"};
  {
    CBenchPort port;
    CApp app(port);
    app.RegisterFeatures();
    CFeatureMeshDisplay& display = NBenchViews::SetUpDisplay(app, 1);
    app.RegCustom(JIXID_CUSTOM_CANVAS_3D, "JIXID_CUSTOM_CANVAS_3D",
                  std::make_unique<CFeatureViewport>(nullptr, JIXID_CUSTOM_CANVAS_3D, true));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "3D", wxPoint(0, 0), wxDefaultSize);
    auto* window = new CFeatureViewport::CWindowViewport(frame, true);
    frame->SetClientSize(1024, 768);
    frame->Show();
    CGLCanvas* canvas = window->GetCanvas();
    // The bar above takes its height: the frame grows until the drawable is 1024 x 768.
    for (int i = 0; i < 500 && !(canvas->IsShownOnScreen() && canvas->GetClientSize() == wxSize(1024, 768)); ++i) {
      const wxSize missing = wxSize(1024, 768) - canvas->GetClientSize();
      if (canvas->IsShownOnScreen() && missing != wxSize(0, 0))
        frame->SetClientSize(frame->GetClientSize() + missing);
      wxYield();
      wxMilliSleep(10);
    }
    canvas->SetGLTarget(true);
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    for (const fs::path& file : files) {
      if (!fs::exists(file)) {
        std::printf("%s: absent\n", file.string().c_str());
        continue;
      }
      Bench(app, display, window->GetFeature(), file);
    }
    CGLCanvas::SetWidgetCollector({});
    CGLCanvas::SetMeshPicking({});
    CGLCanvas::SetSelectionOverlay({});
    CGLCanvas::SetMovingOverlay({});
    frame->Destroy();
    wxYield();
  }
  wxEntryCleanup();
  return 0;
}
