#pragma once

// The transform panel with its gizmo over a real UV view (Xvfb in CI) and the real command table:
// two square islands in UV, the viewports registered as the program registers them, the view
// framing the unit tile. The gizmo tests on screen and with real input share it.

#include "app/base/CEditMode.h"
#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/panels/CFeatureTransform.h"
#include "app/viewport/CFeatureViewport.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <cmath>
#include <limits>
#include <vector>

namespace gizmotest {

// Two quads, each its own island: in UV the squares (0, 0)-(0.4, 0.4) and (0.48, 0)-(0.88, 0.4).
inline const char* const kTwoSquares = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 1.2 0 0\nv 2.2 0 0\nv 2.2 1 0\nv 1.2 1 0\n"
                                       "vt 0 0\nvt 0.4 0\nvt 0.4 0.4\nvt 0 0.4\nvt 0.48 0\nvt 0.88 0\nvt 0.88 0.4\n"
                                       "vt 0.48 0.4\nf 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

class CGizmoOnScreen : public ::testing::Test {
protected:
  static void SetUpTestSuite() { viewtest::StartGlut(); }
  void SetUp() override
  {
    h.app.GetHandler().SetCommandBuilder([this](JIXIDS id, NJIX::CRef params) {
      builtIds.push_back(id);
      return NCommandTable::Build(id, params);
    });
    viewtest::RegisterMeshDisplay(h);
    paneltest::RegisterViewports(h);
    panel = static_cast<CFeatureTransform*>(
        &h.app.RegCustom(JIXID_CUSTOM_TRANSFORM_UI, "JIXID_CUSTOM_TRANSFORM_UI",
                         std::make_unique<CFeatureTransform>(nullptr, JIXID_CUSTOM_TRANSFORM_UI)));
    m_frame = new wxFrame(nullptr, wxID_ANY, "Gizmo", wxPoint(0, 0), wxDefaultSize);
    ASSERT_NO_FATAL_FAILURE(paneltest::ShowViewport(m_frame, false, wxSize(600, 500), 400, canvas));
    ASSERT_NO_FATAL_FAILURE(viewtest::LoadObj(h, home.Folder().string(), kTwoSquares));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    Set("Vars.EditMode.ElementMode", NJIX::CRef(int(CEditMode::ELEMENT_ISLAND)));
    canvas->FocusOnBox(NJIX::CBox3D(-0.1, 1.1, -0.1, 1.1, 0, 0), true);
    canvas->Refresh(CGLCanvas::RMODE_NOW);
  }
  void TearDown() override { viewtest::CloseView(m_frame); }

  NJIX::CMultiMeshUV& Mesh() { return h.app.GetLib().GetMultiMesh(); }
  void Run(JIXIDS id, const NJIX::CVal& params) { viewtest::Run(h, id, params); }
  void Set(const std::string& path, NJIX::CRef value) { viewtest::Set(h, path, std::move(value)); }
  void SelectIsland(int island) { paneltest::Select(h, "Island", {island}); }
  void Undo() { Run(JIXID_CMD_UNDO, NJIX::CVal(NJIX::VT_TABLE)); }
  // GL window coordinates (pixels from the bottom left) of a UV point.
  NJIX::CVector3 Projected(double u, double v) const
  {
    const wxSize size = canvas->GetClientSize();
    return canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
  }
  // The window position (from the top left) of a UV point, moved by (dx, dy) pixels (y down).
  wxPoint WindowAtUV(double u, double v, int dx = 0, int dy = 0) const
  {
    const NJIX::CVector3 p = Projected(u, v);
    return wxPoint(int(std::floor(p.x)) + dx, canvas->GetClientSize().y - 1 - int(std::floor(p.y)) + dy);
  }
  // The UV box of an island's vertices.
  NJIX::CBox3D IslandBox(unsigned island)
  {
    NJIX::CBox3D box;
    for (const NJIX::CVector3& uv : viewtest::IslandUVs(Mesh(), island))
      box.Grow(uv.x, uv.y, 0.0);
    return box;
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeatureTransform* panel = nullptr;
  CGLCanvas* canvas = nullptr;
  std::vector<JIXIDS> builtIds;

private:
  wxFrame* m_frame = nullptr;
};

}
