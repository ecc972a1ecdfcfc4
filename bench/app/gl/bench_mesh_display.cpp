// The mesh display on real meshes, on a screen (run under xvfb-run; Mesa llvmpipe in CI): the first
// build of every draw list, the rebuild after a UV-only change of every island and of one island,
// a full 3D frame and a full UV frame from the GPU buffers (faces, wire and points), the first
// frame with its uploads, the id pass and a hover pick from the cached id image, and the memory
// of the display data. Views of 1024 x 768 pixels.
//
// Columns: median and fastest wall milliseconds of the repeats. Usage:
// bench_mesh_display [mesh ...] (default: nefertiti-1m and skull of ../shared/meshes, plain and
// seamed).

#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CApp.h"
#include "bench/app/BenchApp.h"
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "bench/app/gl/BenchViews.h"
#include "lib/core/CBox3D.h"
#include "lib/files/CTaskImportExport.h"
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

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using NBenchViews::Row;

std::vector<double> Repeat(int n, const std::function<void()>& step)
{
  std::vector<double> ms;
  for (int i = 0; i < n; ++i)
    ms.push_back(1000.0 * NBenchTiming::Seconds(step));
  return ms;
}

// The calling thread's processor time of each repeat, ms: the part of a frame that software GL
// spends on the drawing thread (vertices and triangle setting-up), which other processes' load
// changes less than the wall time.
std::vector<double> RepeatThreadCpu(int n, const std::function<void()>& step)
{
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * double(t.tv_sec) + double(t.tv_nsec) / 1e6;
  };
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const double start = now();
    step();
    ms.push_back(now() - start);
  }
  return ms;
}

// A paint of everything: the mesh image is drawn again.
// The display data of every island added up by list and by array, MiB of capacity.
void ListsByOwner(const CDisplayMesh& display)
{
  constexpr double kMiB = 1024.0 * 1024.0;
  std::printf("  display data by list (MiB): list  positions  normals  indices  ids  colours\n");
  for (unsigned list = 0; list < CDisplaySubMesh::kListsNB; ++list) {
    double positions = 0, normals = 0, indices = 0, ids = 0, colours = 0;
    for (unsigned i = 0; i < display.GetSubMeshNB(); ++i) {
      const CDisplaySubMesh& island = display.GetSubMesh(i);
      const CDispPrimSet& set = island.GetList(list);
      bool shared = false;
      for (unsigned earlier = 0; earlier < list && !shared; ++earlier)
        shared = set.SharesXYZAndUVW(island.GetList(earlier));
      if (!shared)
        positions += sizeof(float) * double(set.GetXYZ().capacity() + set.GetUVW().capacity());
      normals += sizeof(float) * double(set.GetNormals().capacity());
      indices += sizeof(unsigned) * double(set.GetIndices().capacity());
      ids += sizeof(unsigned) * double(island.GetListIDs(list).capacity());
      for (const CVBO<unsigned>& c : set.GetColourSets())
        colours += sizeof(unsigned) * double(c.capacity());
    }
    if (positions + normals + indices + ids + colours > 0)
      std::printf("    %2u %8.1f %8.1f %8.1f %8.1f %8.1f\n", list, positions / kMiB, normals / kMiB, indices / kMiB,
                  ids / kMiB, colours / kMiB);
  }
}

void Frame(CGLCanvas& view)
{
  CGLCanvas::InvalidateMeshImages();
  view.Paint();
  glFinish();
}

// A paint with nothing changed but what is drawn over the mesh image.
void FrameOverImage(CGLCanvas& view)
{
  view.Paint();
  glFinish();
}

void Bench(CApp& app, CFeatureMeshDisplay& feature, CGLCanvas& view3D, CGLCanvas& viewUV, const fs::path& file,
           int repeats)
{
  const NBenchFiles::CReadableFile readable(file, "bench-mesh-display");
  if (readable.Path().empty()) {
    std::printf("%s: cannot decompress\n", file.string().c_str());
    return;
  }
  NJIX::CTalvoUV& library = app.GetLib();
  NJIX::CRef params(NJIX::VT_TABLE);
  params->Add("File.Path", NJIX::CRef(readable.Path().string()));
  params->Add("File.XYZUVW", NJIX::CRef(true));
  NJIX::CDataRepport loaded;
  const NJIX::CRef output = library.Do(NJIX::CRef(new NJIX::CTaskImport(params)), loaded);
  if (NJIX::CTalvoUV::HasError(output)) {
    std::printf("%s: the import failed\n", file.string().c_str());
    return;
  }
  NJIX::CMultiMeshUV& mesh = library.GetMultiMesh();
  const unsigned islands = mesh.GetSubMeshsNB();
  std::printf("%s: %u triangles, %u islands\n", file.string().c_str(), mesh.GetTrisNB(), islands);
  std::printf("  %-46s %9s %9s   %s\n", "stage", "median ms", "best ms", "goal at 1M triangles");

  NJIX::CDataRepport replaced;
  replaced.TaskDataType = NJIX::TASKDATA_MESH;
  Row("first build of all lists",
      Repeat(repeats, [&] { CDisplayMesh().UpdateFromRepport(mesh, replaced); }), "");

  // The feature's own display, drawn and picked below.
  const NBenchMemory::CPeakAboveStart above;
  CDisplayMesh& display = feature.GetDisplayMesh();
  display.UpdateFromRepport(mesh, replaced);
  const double listsMiB = double(display.GetMemoryBytes()) / (1024.0 * 1024.0);
  ListsByOwner(display);

  // A UV-only change: every vertex moves a little, as a move of islands does, and the islands' UV
  // stamps step, so that their stretch values (the faces' colour map) are computed again.
  double shift = 1e-3;
  const auto moveUVs = [&](unsigned first, unsigned last) {
    NJIX::CDataRepport report;
    for (unsigned i = first; i < last; ++i) {
      NJIX::CSubMesh& island = mesh.GetSubMesh(i);
      for (unsigned k = 0; k < island.GetVertsNB(); ++k) {
        NJIX::CVertexUV& v = island.GetVert(k);
        v.SetUVWNoVersionIncrement(v.GetUVW().x + shift, v.GetUVW().y, v.GetUVW().z);
      }
      island.IncUVCoordsVers();
      report.SetSubMeshRepport(i).UVCoordsChanged = true;
    }
    shift = -shift;
    return report;
  };
  const auto rebuilds = [&](unsigned last) {
    std::vector<double> ms;
    for (int r = 0; r < repeats; ++r) {
      const NJIX::CDataRepport report = moveUVs(0, last);
      ms.push_back(1000.0 * NBenchTiming::Seconds([&] { display.UpdateFromRepport(mesh, report); }));
    }
    return ms;
  };
  Row("rebuild after a UV-only change, all islands", rebuilds(islands), "< 60 ms");
  Row("rebuild after a UV-only change, one island", rebuilds(1), "");
  {
    // What the faces' colour map adds: the stretch values, computed in the value tree on the UI
    // thread before the lists take them.
    std::vector<double> values;
    for (int r = 0; r < repeats; ++r) {
      moveUVs(0, islands);
      values.push_back(1000.0 * NBenchTiming::Seconds([&] {
        for (unsigned i = 0; i < islands; ++i) {
          NJIX::CSubMesh& island = mesh.GetSubMesh(i);
          island.GetDoubles("TrisS");
          island.GetDoubles("Stretch");
        }
      }));
    }
    display.UpdateFromRepport(mesh, moveUVs(0, islands));
    Row("  of which the stretch values of the colour map", values, "");
    CAppData::GetVars().SetInt("Viewport.ColorMapIDDisplayMode") = 0;
    display.UpdateFromRepport(mesh, NJIX::CDataRepport());
    Row("  the same rebuild without a colour map", rebuilds(islands), "");
    CAppData::GetVars().SetInt("Viewport.ColorMapIDDisplayMode") = 1;
    display.UpdateFromRepport(mesh, NJIX::CDataRepport());
  }

  // Faces, wire and points: the point element mode draws all three.
  CAppData::SetEditMode().SetInt("ElementMode") = 0;
  view3D.FocusOnBox(mesh.GetBBox(true, NJIX::IWS_VISIBLE), true);
  viewUV.FocusOnBox(mesh.GetBBox(false, NJIX::IWS_VISIBLE), true);
  Row("first 3D frame (uploads every buffer)", Repeat(1, [&] { Frame(view3D); }), "");
  {
    // The first frame started the check of whether the faces bound a closed surface seen from
    // outside (then the faces turned away are skipped): its time on its own thread.
    CClosedSurface& closed = feature.GetWidget().GetClosedSurface();
    closed.Wait();
    std::vector<CClosedSurface::STriangles> parts;
    // The check reads three corners per triangle: indexed faces are laid out so first.
    std::vector<std::vector<float>> corners(display.GetSubMeshNB());
    for (unsigned i = 0; i < display.GetSubMeshNB(); ++i) {
      const CDispPrimSet& faces = display.GetSubMesh(i).GetList(1);
      const CVBO<float>& p = faces.GetXYZ();
      for (std::size_t k = 0; k < 3 * std::size_t(faces.GetPrimNB()); ++k)
        for (unsigned axis = 0; axis < 3; ++axis)
          corners[i].push_back(p[unsigned(3 * faces.CornerVertex(k) + axis)]);
      parts.push_back({corners[i].data(), corners[i].size() / 9});
    }
    CClosedSurface::EFacing facing = CClosedSurface::OPEN;
    const std::vector<double> ms = Repeat(1, [&] { facing = CClosedSurface::Facing(parts); });
    Row(facing == CClosedSurface::OPEN ? "  closed-surface check (open: both faces drawn)"
                                       : "  closed-surface check (closed: faces turned away skipped)",
        ms, "");
  }
  Row("full 3D frame from buffers", Repeat(repeats, [&] { Frame(view3D); }), "< 120 ms (249 ms client arrays)");
  Row("  the same, the drawing thread's CPU ms", RepeatThreadCpu(repeats, [&] { Frame(view3D); }), "");
  {
    // The same frame with both faces of every triangle drawn, and the pixels that differ.
    CClosedSurface& closed = feature.GetWidget().GetClosedSurface();
    const auto pixels = [&] {
      Frame(view3D);
      const wxSize size = view3D.GetPixelSize();
      std::vector<unsigned char> rgb(std::size_t(size.x) * size.y * 3);
      glReadBuffer(GL_BACK);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      return rgb;
    };
    const std::vector<unsigned char> skipped = pixels();
    // Every run of faces drawn, the culling left to GL alone.
    CFeatureMeshDisplay::CGLWidget& widget = feature.GetWidget();
    const std::size_t leftOutBefore = widget.GetTurnedAwayLeftOutNB();
    Frame(view3D);
    std::printf("  (%zu of %u triangles left out as runs turned away)\n", widget.GetTurnedAwayLeftOutNB() - leftOutBefore,
                mesh.GetTrisNB());
    widget.leaveOutTurnedAway = false;
    Row("  the same with every run of faces sent to GL", Repeat(repeats, [&] { Frame(view3D); }), "");
    Row("  the same, the drawing thread's CPU ms", RepeatThreadCpu(repeats, [&] { Frame(view3D); }), "");
    const std::vector<unsigned char> sent = pixels();
    widget.leaveOutTurnedAway = true;
    std::size_t differingSent = 0;
    for (std::size_t k = 0; k < sent.size(); k += 3)
      differingSent += sent[k] != skipped[k] || sent[k + 1] != skipped[k + 1] || sent[k + 2] != skipped[k + 2];
    std::printf("  (%zu pixels differ between the two)\n", differingSent);
    closed.leastTriangles = ~std::size_t(0);
    Row("  the same with both faces of every triangle", Repeat(repeats, [&] { Frame(view3D); }), "");
    const std::vector<unsigned char> both = pixels();
    closed.leastTriangles = CClosedSurface::kLeastTriangles;
    closed.Update(display);
    closed.Wait();
    std::size_t differing = 0;
    for (std::size_t k = 0; k < both.size(); k += 3)
      differing += both[k] != skipped[k] || both[k + 1] != skipped[k + 1] || both[k + 2] != skipped[k + 2];
    std::printf("  (%zu pixels differ between the two)\n", differing);
    const unsigned culled = feature.GetWidget().GetCulledFramesNB();
    Frame(view3D);
    std::printf("  (%s)\n", feature.GetWidget().GetCulledFramesNB() != culled ? "faces turned away skipped in the rows below"
                                                                             : "both faces drawn in the rows below");
  }
  {
    // The same with the wire and points drawn however fine they are on screen.
    CFeatureMeshDisplay::CGLWidget& widget = feature.GetWidget();
    const unsigned leftOut = widget.GetWiresLeftOutNB();
    Frame(view3D);
    std::printf("  (%s)\n", widget.GetWiresLeftOutNB() != leftOut ? "the wire and points span less than two pixels: left out"
                                                                   : "the wire and points are drawn");
    widget.minWirePixels = 0.0;
    Row("  the same with the wire and points at any size", Repeat(repeats, [&] { Frame(view3D); }), "");
    widget.minWirePixels = CFeatureMeshDisplay::CGLWidget::kMinWirePixels;
  }
  // What the frame is made of: polygon mode draws no points; then faces alone; then no mesh.
  CAppData::SetEditMode().SetInt("ElementMode") = 2;
  Row("  3D frame without points (polygon mode)", Repeat(repeats, [&] { Frame(view3D); }), "");
  view3D.edgesShown = false;
  Row("  3D frame of faces alone", Repeat(repeats, [&] { Frame(view3D); }), "");
  Row("  the same, the drawing thread's CPU ms", RepeatThreadCpu(repeats, [&] { Frame(view3D); }), "");
  view3D.facesShown = false;
  view3D.edgesShown = true;
  Row("  3D frame of the wire alone", Repeat(repeats, [&] { Frame(view3D); }), "");
  view3D.facesShown = true;
  CAppData::SetEditMode().SetInt("ElementMode") = 0;
  {
    // The view's own share: background, tripod, border, without any GL widget.
    CGLCanvas::SetWidgetCollector({});
    Row("  3D frame without the mesh", Repeat(repeats, [&] { Frame(view3D); }), "");
    CFeatureMeshDisplay::ConnectViews(app);
  }
  {
    // The hover tint: the hovered colour index is all that changes between such paints.
    FrameOverImage(view3D);
    std::vector<double> ms;
    for (int r = 0; r < 4 * repeats; ++r) {
      view3D.SetHoveredColourIndex(std::uint32_t(r));
      ms.push_back(1000.0 * NBenchTiming::Seconds([&] { FrameOverImage(view3D); }));
    }
    Row("3D frame over the cached mesh image (hover)", ms, "< 10 ms");
  }
  Row("first UV frame", Repeat(1, [&] { Frame(viewUV); }), "");
  Row("full UV frame from buffers", Repeat(repeats, [&] { Frame(viewUV); }), "");
  Row("  the same, the drawing thread's CPU ms", RepeatThreadCpu(repeats, [&] { Frame(viewUV); }), "");
  // After a UV-only change the next UV frame uploads the UV positions again.
  {
    std::vector<double> ms;
    for (int r = 0; r < repeats; ++r) {
      const NJIX::CDataRepport report = moveUVs(0, islands);
      display.UpdateFromRepport(mesh, report);
      ms.push_back(1000.0 * NBenchTiming::Seconds([&] { Frame(viewUV); }));
    }
    Row("UV frame after a UV-only change (re-uploads)", ms, "");
  }
  const double peakMiB = above.MiB();

  // Picking: the id pass once, then hovering from its copy.
  CAppData::SetEditMode().SetInt("ElementMode") = 2;
  CGLCanvas::InvalidateIdImages();
  view3D.currentMouse = NJIX::CVector2(512, 384);
  Row("triangle id pass (drawn and read back)", Repeat(1, [&] { view3D.UnderMouse(2, ~0u, ~0u); }), "");
  CGLCanvas::InvalidateIdImages();
  Row("id pass again (buffers uploaded)", Repeat(1, [&] { view3D.UnderMouse(2, ~0u, ~0u); }), "");
  int hits = 0;
  std::vector<double> hover;
  for (int r = 0; r < 200; ++r) {
    view3D.currentMouse = NJIX::CVector2(312 + r, 284 + r / 2);
    hover.push_back(1000.0 * NBenchTiming::Seconds([&] { hits += view3D.UnderMouse(2, ~0u, ~0u) >= 0; }));
  }
  Row("hover pick from the cached id image", hover, "< 2 ms");
  std::printf("  %-46s %9.2f µs median\n", "  the same in microseconds", 1000.0 * NBenchTiming::Median(hover));
  std::printf("  %-46s %9.1f MiB CPU lists, %.1f MiB peak growth while building and drawing   < 300 MB\n",
              "display data", listsMiB, peakMiB);
  std::printf("  (%d of 200 hover picks over the mesh)\n", hits);
  // The next mesh starts from nothing.
  display.UpdateFromRepport(mesh, replaced);
}

}

int main(int argc, char** argv)
{
  if (!NBenchViews::StartToolkit("bench_mesh_display"))
    return 1;
  const std::vector<fs::path> files = NBenchViews::MeshFiles(
      argc, argv, {"nefertiti-1m.obj.xz", "seamed/nefertiti-1m.obj.xz", "skull.obj.xz", "seamed/skull.obj.xz"});
  {
    CBenchPort port;
    CApp app(port);
    CFeatureMeshDisplay& feature = NBenchViews::SetUpDisplay(app, 1);
    CGLCanvas* view3D = NBenchViews::NewView(true);
    CGLCanvas* viewUV = NBenchViews::NewView(false);
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    for (const fs::path& file : files) {
      if (!fs::exists(file)) {
        std::printf("%s: absent\n", file.string().c_str());
        continue;
      }
      Bench(app, feature, *view3D, *viewUV, file, 5);
    }
    NBenchViews::CloseViews({view3D, viewUV});
  }
  wxEntryCleanup();
  return 0;
}
