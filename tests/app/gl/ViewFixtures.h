#pragma once

// Pieces of the tests that drive a real view (Xvfb in CI): OBJ meshes as text, the mesh display
// registered with the application, a shown UV view, and a mesh loaded through the load command.

#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CFeatureMeshDisplay.h"
#include "app/gl/CGLCanvas.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/AppFixtures.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace viewtest {

// Starts GLUT once for the process: labels and letters are its bitmap text, which the program
// starts at launch.
inline void StartGlut()
{
  if (glutGet(GLUT_INIT_STATE) == 0) {
    static char name[] = "talvo_view_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
  }
}

// One island: an n x n grid of unit squares, each split into two triangles, UVs the positions / n.
inline std::string TriangleGrid(unsigned n)
{
  std::ostringstream obj;
  for (unsigned y = 0; y <= n; ++y)
    for (unsigned x = 0; x <= n; ++x) {
      obj << "v " << x << ' ' << y << " 0\n";
      obj << "vt " << double(x) / n << ' ' << double(y) / n << " 0\n";
    }
  const auto at = [n](unsigned x, unsigned y) { return y * (n + 1) + x + 1; };
  const auto corner = [](unsigned i) { return std::to_string(i) + "/" + std::to_string(i); };
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      obj << "f " << corner(at(x, y)) << ' ' << corner(at(x + 1, y)) << ' ' << corner(at(x + 1, y + 1)) << "\n";
      obj << "f " << corner(at(x, y)) << ' ' << corner(at(x + 1, y + 1)) << ' ' << corner(at(x, y + 1)) << "\n";
    }
  return obj.str();
}

// The features, the colour database and the mesh display, connected to the views.
inline CFeatureMeshDisplay& RegisterMeshDisplay(apptest::CAppHarness& h)
{
  h.app.RegisterFeatures();
  h.app.RegCustom(JIXID_CUSTOM_COLOR_DB_UI, "JIXID_CUSTOM_COLOR_DB_UI",
                  std::make_unique<CFeatureColorDB>(nullptr, JIXID_CUSTOM_COLOR_DB_UI));
  auto& display = static_cast<CFeatureMeshDisplay&>(
      h.app.RegCustom(JIXID_CUSTOM_MESH_DISPLAY_UI, "JIXID_CUSTOM_MESH_DISPLAY_UI",
                      std::make_unique<CFeatureMeshDisplay>(nullptr, JIXID_CUSTOM_MESH_DISPLAY_UI)));
  CFeatureMeshDisplay::ConnectViews(h.app);
  return display;
}

// A UV or 3D view of width x height in a frame of its own, shown, its context current.
inline void OpenView(const char* title, bool threeD, int width, int height, wxFrame*& frame, CGLCanvas*& canvas)
{
  frame = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize);
  canvas = new CGLCanvas(frame, wxID_ANY, threeD);
  frame->SetClientSize(width, height);
  frame->Show();
  for (int i = 0; i < 300 && !(canvas->IsShownOnScreen() && canvas->GetPixelSize().x >= width); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  ASSERT_TRUE(canvas->SetGLTarget(true)) << "no GL context on the view";
}

inline void OpenUVView(const char* title, int width, int height, wxFrame*& frame, CGLCanvas*& canvas)
{
  OpenView(title, false, width, height, frame, canvas);
}

// One painted pixel: red, green, blue, 0 to 255.
using Pixel = std::array<int, 3>;

// The pixels of a rectangle of GL window coordinates (from the bottom left) as the view paints them
// now, row by row from the bottom; the view's context must be current.
inline std::vector<Pixel> Painted(CGLCanvas& canvas, int x, int y, int w, int h)
{
  canvas.Paint();
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<unsigned char> rgb(std::size_t(3 * w * h));
  glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  std::vector<Pixel> pixels;
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  return pixels;
}
inline Pixel PaintedAt(CGLCanvas& canvas, int x, int y) { return Painted(canvas, x, y, 1, 1)[0]; }

// The indices at which two equally long pixel runs differ.
inline std::vector<int> Differing(const std::vector<Pixel>& before, const std::vector<Pixel>& after)
{
  std::vector<int> indices;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i])
      indices.push_back(int(i));
  return indices;
}

// Undoes what the views and the display registered, then closes the frame.
inline void CloseView(wxFrame* frame)
{
  CGLCanvas::SetWidgetCollector({});
  CGLCanvas::SetMeshPicking({});
  CGLCanvas::SetSelectionOverlay({});
  CGLCanvas::SetMovingOverlay({});
  if (frame != nullptr)
    frame->Destroy();
  wxYield();
}

// Posts command `id` with `params`, unlogged, and runs the queue until it is idle.
inline void Run(apptest::CAppHarness& h, JIXIDS id, const NJIX::CVal& params)
{
  h.app.PostCommand(id, params, false);
  ASSERT_TRUE(h.Drain());
}

// Sets the value at `path` through the set command.
inline void Set(apptest::CAppHarness& h, const std::string& path, NJIX::CRef value)
{
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("Path", NJIX::CRef(path));
  params.Add("Value", std::move(value));
  Run(h, JIXID_CMD_SET, params);
}

// Writes the OBJ text into the folder and loads it with its UVs through the load command.
inline void LoadObj(apptest::CAppHarness& h, const std::string& folder, const std::string& obj)
{
  const std::string path = folder + "/mesh.obj";
  std::ofstream(path) << obj;
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("File", NJIX::CRef(NJIX::VT_TABLE));
  params.Set("File").Add("Path", NJIX::CRef(path));
  params.Set("File").Add("XYZUVW", NJIX::CRef(true));
  Run(h, JIXID_CMD_LOAD, params);
}

// The UVW of each vertex of an island, in the island's order.
inline std::vector<NJIX::CVector3> IslandUVs(const NJIX::CMultiMeshUV& mesh, unsigned island)
{
  std::vector<NJIX::CVector3> uvs;
  const NJIX::CSubMesh& sub = mesh.GetSubMesh(island);
  for (unsigned v = 0; v < sub.GetVertsNB(); ++v)
    uvs.push_back(sub.GetVert(v).GetUVW());
  return uvs;
}

// Every UV moved by `d` from `before` to `after`.
inline void ExpectMovedBy(const std::vector<NJIX::CVector3>& before, const std::vector<NJIX::CVector3>& after,
                          const NJIX::CVector2& d)
{
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t k = 0; k < before.size(); ++k) {
    EXPECT_NEAR(after[k].x - before[k].x, d.x, 1e-9) << k;
    EXPECT_NEAR(after[k].y - before[k].y, d.y, 1e-9) << k;
  }
}

}
