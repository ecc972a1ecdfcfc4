#pragma once

// Pieces of the benchmarks that run the views on a screen (xvfb-run): the toolkit started without
// a window of its own, a view in a frame of its own, the application with the colour database and
// the mesh display, rows of a table of timings, and the mesh files to run on.

#include "app/gl/CDispPrimSet.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CApp.h"
#include "bench/BenchTiming.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace NBenchViews {

// Starts the toolkit; false (with a line on stderr) without a screen.
inline bool StartToolkit(const char* program)
{
  static std::string name = program;
  static char* argv[] = {name.data(), nullptr};
  int argc = 1;
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "%s needs a screen: run it under xvfb-run\n", program);
    return false;
  }
  // The display sets draw as in the program; BENCH_DRAW_FROM_BUFFERS=1 keeps them in GL buffers on
  // every renderer, to compare the two.
  const char* buffers = std::getenv("BENCH_DRAW_FROM_BUFFERS");
  CDispPrimSet::SetClientArraysOnSoftware(buffers == nullptr || std::string(buffers) != "1");
  return true;
}

// The files of the command line, else the given defaults under ../shared/meshes.
inline std::vector<std::filesystem::path> MeshFiles(int argc, char** argv, const std::vector<std::string>& defaults)
{
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i)
    files.emplace_back(argv[i]);
  if (files.empty())
    for (const std::string& name : defaults)
      files.push_back(std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / name);
  return files;
}

// The library set up with a short undo history, the colour database and the mesh display, the
// views connected to it.
inline CFeatureMeshDisplay& SetUpDisplay(CApp& app, int undoHistorySize)
{
  NJIX::CRef init(NJIX::VT_TABLE);
  init->Add("UndoHistorySize", NJIX::CRef(undoHistorySize));
  NJIX::CDataRepport report;
  app.GetLib().Do(NJIX::CRef(new NJIX::CTaskInit(init)), report);
  app.RegCustom(JIXID_CUSTOM_COLOR_DB_UI, "JIXID_CUSTOM_COLOR_DB_UI",
                std::make_unique<CFeatureColorDB>(nullptr, JIXID_CUSTOM_COLOR_DB_UI));
  auto& feature = static_cast<CFeatureMeshDisplay&>(
      app.RegCustom(JIXID_CUSTOM_MESH_DISPLAY_UI, "JIXID_CUSTOM_MESH_DISPLAY_UI",
                    std::make_unique<CFeatureMeshDisplay>(nullptr, JIXID_CUSTOM_MESH_DISPLAY_UI)));
  CFeatureColorDB::Refresh(*CAppData::GetData());
  CFeatureMeshDisplay::ConnectViews(app);
  return feature;
}

// A view of 1024 x 768 pixels in a frame of its own.
inline CGLCanvas* NewView(bool is3D)
{
  auto* frame = new wxFrame(nullptr, wxID_ANY, is3D ? "3D" : "UV", wxPoint(0, 0), wxDefaultSize);
  auto* canvas = new CGLCanvas(frame, wxID_ANY, is3D);
  frame->SetClientSize(1024, 768);
  frame->Show();
  for (int i = 0; i < 500 && !(canvas->IsShownOnScreen() && canvas->GetPixelSize().x >= 1024); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  canvas->SetGLTarget(true);
  return canvas;
}

// Closes the views and undoes what they registered.
inline void CloseViews(const std::vector<CGLCanvas*>& views)
{
  CGLCanvas::SetWidgetCollector({});
  CGLCanvas::SetMeshPicking({});
  CGLCanvas::SetSelectionOverlay({});
  CGLCanvas::SetMovingOverlay({});
  for (CGLCanvas* view : views)
    view->GetParent()->Destroy();
  wxYield();
}

// A row: the median and the fastest of the milliseconds, and the goal.
inline void Row(const char* what, const std::vector<double>& ms, const char* goal)
{
  const double fastest = *std::min_element(ms.begin(), ms.end());
  std::printf("  %-46s %9.3f %9.3f   %s\n", what, NBenchTiming::Median(ms), fastest, goal);
}

}
