#pragma once

// A real UV view (Xvfb in CI) drawing the mesh display and the GL widgets of the feature tree, with
// the texture multiplier, grid and main colour map panels registered as the application registers
// them; pixels read back after a paint.

#include "app/commands/NCommandTable.h"
#include "app/panels/CFeatureGrid.h"
#include "app/panels/CFeatureMainColorMap.h"
#include "app/panels/CFeatureTextureMultiplier.h"
#include "app/scripting/CCommandEvent.h"
#include "lib/core/CBox3D.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <wx/frame.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace panelview {

using Pixel = std::array<int, 3>;

class CViewTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { viewtest::StartGlut(); }
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    viewtest::RegisterMeshDisplay(h);
    multiplier = &static_cast<CFeatureTextureMultiplier&>(
        h.app.RegCustom(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI, NJixIds::MacroName(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI),
                        std::make_unique<CFeatureTextureMultiplier>()));
    grid = &static_cast<CFeatureGrid&>(
        h.app.RegCustom(JIXID_CUSTOM_GRID_UI, NJixIds::MacroName(JIXID_CUSTOM_GRID_UI), std::make_unique<CFeatureGrid>()));
    colorMap = &static_cast<CFeatureMainColorMap&>(h.app.RegCustom(
        JIXID_CUSTOM_COLOR_MAP_UI, NJixIds::MacroName(JIXID_CUSTOM_COLOR_MAP_UI), std::make_unique<CFeatureMainColorMap>()));
    ASSERT_NO_FATAL_FAILURE(viewtest::OpenUVView("Display panels", 800, 600, m_frame, canvas));
    // Faces only, flat: no wire or border crosses the probed rows.
    canvas->edgesShown = false;
    Set("Vars.Viewport.ViewportUV.BordersOn", NJIX::CRef(false));
    canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
  }
  void TearDown() override { viewtest::CloseView(m_frame); }

  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  void Load(const std::string& obj)
  {
    ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), obj));
    canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
  }
  // A control of `panel` pressed as its window reports it (toggles and radios: on).
  void Press(CFeature& panel, JIXIDS id)
  {
    CCommandEvent event;
    event.id = id;
    event.integer = 1;
    panel.SetFeat(id).OnCommandEvent(event);
    ASSERT_TRUE(h.Drain());
  }
  // Window pixel (from the bottom left) of a UV point.
  void PixelOf(double u, double v, int& x, int& y) const
  {
    const wxSize size = canvas->GetClientSize();
    const NJIX::CVector3 p = canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
    const double scale = canvas->GetContentScaleFactor();
    x = int(p.x * scale);
    y = int(p.y * scale);
  }
  // The painted row at height v, from u0 to u1 (both inside the view).
  std::vector<Pixel> PaintedRow(double v, double u0, double u1)
  {
    canvas->Paint();
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int x0 = 0, x1 = 0, y = 0;
    PixelOf(u0, v, x0, y);
    PixelOf(u1, v, x1, y);
    std::vector<std::uint8_t> rgb(std::size_t(3 * (x1 - x0 + 1)));
    glReadPixels(x0, y, x1 - x0 + 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<Pixel> row;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      row.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return row;
  }
  Pixel PaintedAt(double u, double v) { return PaintedRow(v, u, u).front(); }
  // Runs of pixels that `differs` tells apart from the previous run's kind, counting the runs
  // where it holds.
  template <class Test>
  static int Runs(const std::vector<Pixel>& row, Test differs)
  {
    int runs = 0;
    bool inside = false;
    for (const Pixel& p : row) {
      const bool now = differs(p);
      if (now && !inside)
        ++runs;
      inside = now;
    }
    return runs;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureTextureMultiplier* multiplier = nullptr;
  CFeatureGrid* grid = nullptr;
  CFeatureMainColorMap* colorMap = nullptr;
  CGLCanvas* canvas = nullptr;

private:
  wxFrame* m_frame = nullptr;
};

inline int Brightness(const Pixel& p)
{
  return p[0] + p[1] + p[2];
}

}
