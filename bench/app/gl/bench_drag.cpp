// The drag update rate on real meshes, on a screen (run under xvfb-run; Mesa llvmpipe in CI): the
// view's operations called as the mouse would call them, through the real command queue. Each
// step of a drag is the deform task's update with the whole transform, the publication of its
// output, the rebuild of the moved island's lists (the idle step's refresh), then a paint of the
// UV view. The same for one touch of a density brush stroke, under the colours shown at start and
// with the density tool chosen (which shows its map). View of 1024 x 768 pixels.
//
// Columns: median and fastest wall milliseconds of the steps. Usage: bench_drag [mesh ...]
// (default: skull and nefertiti-1m of ../shared/meshes).

#include "app/base/CAppPort.h"
#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CApp.h"
#include "bench/BenchFiles.h"
#include "bench/app/BenchApp.h"
#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "bench/app/gl/BenchViews.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CVertexUV.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <GL/gl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;


using NBenchViews::Row;

// Puts the mouse over a UV point.
void MouseAt(CGLCanvas& view, const NJIX::CVector3& uv)
{
  const wxSize size = view.GetClientSize();
  const NJIX::CVector3 p = view.GetCamera().Project(NJIX::CVector3(uv.x, uv.y, 0), size.x, size.y);
  view.currentMouse = NJIX::CVector2(p.x, size.y - 1 - p.y);
}

void Bench(CApp& app, CQueuedBenchPort& port, CGLCanvas& view, CDisplayMesh& display, const fs::path& file,
           int steps)
{
  const NBenchFiles::CReadableFile readable(file, "bench-drag");
  if (readable.Path().empty()) {
    std::printf("%s: cannot decompress\n", file.string().c_str());
    return;
  }
  NJIX::CVal load(NJIX::VT_TABLE);
  load.Add("File", NJIX::CRef(NJIX::VT_TABLE));
  load.Set("File").Add("Path", NJIX::CRef(readable.Path().string()));
  load.Set("File").Add("XYZUVW", NJIX::CRef(true));
  app.PostCommand(JIXID_CMD_LOAD, load, false);
  Drain(app, port);
  NJIX::CMultiMeshUV& mesh = app.GetLib().GetMultiMesh();
  if (mesh.GetSubMeshsNB() == 0) {
    std::printf("%s: the load failed\n", file.string().c_str());
    return;
  }
  // The largest island is dragged.
  unsigned largest = 0;
  for (unsigned i = 1; i < mesh.GetSubMeshsNB(); ++i)
    if (mesh.GetSubMesh(i).GetTrisNB() > mesh.GetSubMesh(largest).GetTrisNB())
      largest = i;
  const NJIX::CSubMesh& island = mesh.GetSubMesh(largest);
  std::printf("%s: %u triangles, %u islands; dragging island %u of %u triangles\n", file.string().c_str(),
              mesh.GetTrisNB(), mesh.GetSubMeshsNB(), largest, island.GetTrisNB());
  std::printf("  %-46s %9s %9s   %s\n", "stage (per drag step)", "median ms", "best ms", "goal");
  view.FocusOnBox(mesh.GetBBox(false, NJIX::IWS_VISIBLE), true);
  view.Paint();
  glFinish();
  NBenchMemory::ResetPeakResident();

  const CEditMode mode = CAppData::GetEditMode();
  MouseAt(view, island.GetVert(0).GetUVW());
  view.pressPosition = wxPoint(int(view.currentMouse.x), int(view.currentMouse.y));
  view.OnOperationStartMoveSingleIsland(mode);
  Drain(app, port);
  const unsigned imagesBefore = view.GetMovingImagesNB(), shiftsBefore = view.GetMovingShiftsNB();
  std::vector<double> update, rebuild, paint, whole;
  for (int k = 1; k <= steps; ++k) {
    view.currentMouse = NJIX::CVector2(view.pressPosition.x + 2.0 * k, view.pressPosition.y + 1.0 * k);
    const auto start = std::chrono::steady_clock::now();
    update.push_back(1000.0 * NBenchTiming::Seconds([&] {
      view.OnOperationProcessingMoveTranslation(mode);
      Drain(app, port);
    }));
    rebuild.push_back(1000.0 * display.GetLastUpdateSeconds());
    paint.push_back(1000.0 * NBenchTiming::Seconds([&] {
      view.Paint();
      glFinish();
    }));
    whole.push_back(1000.0 * NBenchTiming::SecondsSince(start));
  }
  const unsigned images = view.GetMovingImagesNB() - imagesBefore, shifts = view.GetMovingShiftsNB() - shiftsBefore;
  view.OnOperationEndMoveSingleIsland(mode);
  Drain(app, port);
  const double wholeMedian = NBenchTiming::Median(whole);
  Row("move: task update, publish, rebuild", update, "");
  Row("move: - of it the rebuild of the lists", rebuild, "");
  Row("move: paint of the UV view", paint, "");
  Row("move: whole step", whole, "30/s at 100k, 10/s at 1M");
  std::printf("  %-46s %9.1f\n", "move: steps per second (median)", 1000.0 / wholeMedian);
  std::printf("  %-46s %5u of %d\n", "move: paints that shifted the islands' image", shifts, steps);
  std::printf("  %-46s %5u of %d\n", "move: images of the moving islands drawn", images, steps);

  const NJIX::CBox3D box = mesh.GetBBox(false, NJIX::IWS_VISIBLE);
  const NJIX::CVector3 centre(0.5 * (box.GetXMin() + box.GetXMax()), 0.5 * (box.GetYMin() + box.GetYMax()), 0);
  // One stroke under the colours shown at start (the map is not shown), one with the density
  // tool chosen as its button chooses it (the tool shows its map).
  const auto chooseTool = [&](int toolMode) {
    NJIX::CVal set(NJIX::VT_TABLE);
    set.Add("Path", NJIX::CRef("Vars.EditMode.ToolMode"));
    set.Add("Value", NJIX::CRef(toolMode));
    app.PostCommand(JIXID_CMD_SET, set, false);
    Drain(app, port);
  };
  const int toolBefore = CAppData::GetEditMode().GetToolMode();
  for (const bool tool : {false, true}) {
    if (tool)
      chooseTool(int(CEditMode::TOOL_DENSITY));
    const std::string name = tool ? "density tool" : "density brush";
    update.clear();
    rebuild.clear();
    paint.clear();
    whole.clear();
    MouseAt(view, centre);
    view.OnOperationPaint(CGLCanvas::STROKE_START, "Density");
    Drain(app, port);
    const NJIX::CVector2 press = view.currentMouse;
    const unsigned partsBefore = view.GetMovingPartsNB(), overBefore = view.GetOverFacesReusesNB();
    for (int k = 1; k <= steps; ++k) {
      view.currentMouse = NJIX::CVector2(press.x + 2.0 * k, press.y);
      const auto start = std::chrono::steady_clock::now();
      update.push_back(1000.0 * NBenchTiming::Seconds([&] {
        view.OnOperationPaint(CGLCanvas::STROKE_PROCESS, "Density");
        Drain(app, port);
      }));
      rebuild.push_back(1000.0 * display.GetLastUpdateSeconds());
      paint.push_back(1000.0 * NBenchTiming::Seconds([&] {
        view.Paint();
        glFinish();
      }));
      whole.push_back(1000.0 * NBenchTiming::SecondsSince(start));
    }
    view.OnOperationPaint(CGLCanvas::STROKE_END, "Density");
    Drain(app, port);
    Row((name + ": task update, publish, rebuild").c_str(), update, "");
    Row((name + ": - of it the rebuild of the lists").c_str(), rebuild, "");
    Row((name + ": paint of the UV view").c_str(), paint, "");
    Row((name + ": whole touch").c_str(), whole, "");
    std::printf("  %-46s %9.1f\n", (name + ": touches per second (median)").c_str(),
                1000.0 / NBenchTiming::Median(whole));
    std::printf("  %-46s %5u of %d\n", (name + ": paints of the touched part only").c_str(),
                view.GetMovingPartsNB() - partsBefore, steps);
    std::printf("  %-46s %5u of %d\n", (name + ": - of them faces only, the rest laid back").c_str(),
                view.GetOverFacesReusesNB() - overBefore, steps);
  }
  // The next mesh starts with the tool this one started with.
  chooseTool(toolBefore);
  std::printf("  %-46s %9.1f MiB\n", "peak resident during the drags", NBenchMemory::PeakResidentMiB());
}

}

int main(int argc, char** argv)
{
  if (!NBenchViews::StartToolkit("bench_drag"))
    return 1;
  const std::vector<fs::path> files = NBenchViews::MeshFiles(argc, argv, {"skull.obj.xz", "nefertiti-1m.obj.xz"});
  {
    CQueuedBenchPort port;
    CApp app(port);
    app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    app.RegisterFeatures();
    CFeatureMeshDisplay& display = NBenchViews::SetUpDisplay(app, 5);
    CGLCanvas* view = NBenchViews::NewView(false);
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    for (const fs::path& file : files) {
      if (!fs::exists(file)) {
        std::printf("%s: absent\n", file.string().c_str());
        continue;
      }
      Bench(app, port, *view, display.GetDisplayMesh(), file, 30);
    }
    NBenchViews::CloseViews({view});
  }
  wxEntryCleanup();
  return 0;
}
