#pragma once

// A UV view holding the mouse capture beside a panel of the seams and edge loop tests, over the
// real command table, with a 4 x 4 triangle grid loaded: keys through the application's key
// filter, controls through the events they send, the command log as the oracle.

#include "app/commands/NCommandTable.h"
#include "app/gui/NWxEvents.h"
#include "app/main/CFeatureSelectionState.h"
#include "app/scripting/CCommandEvent.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/PanelTestFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace seamstest {

inline std::vector<std::string> Calls(const std::vector<std::string>& lines)
{
  std::vector<std::string> calls;
  for (const std::string& line : lines)
    calls.push_back(line.substr(0, line.find('(')));
  return calls;
}

inline bool Has(const std::string& line, const std::string& part)
{
  return line.find(part) != std::string::npos;
}

inline std::string IdsOf(int edge)
{
  return "IDs={ " + std::to_string(edge) + "}";
}

class CSeamsViewFixture : public ::testing::Test {
protected:
  // Registers `feature` under `id`, shows its window in a frame of its own and loads `obj`.
  void Open(JIXIDS id, std::unique_ptr<CFeaturePanel> feature, const std::string& obj = viewtest::TriangleGrid(4))
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    viewtest::RegisterMeshDisplay(h);
    h.app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI",
                    std::make_unique<CFeatureSelectionState>());
    CFeaturePanel* made = feature.get();
    h.app.RegCustom(id, NJixIds::MacroName(id), std::move(feature));
    panel = made;
    frame = new wxFrame(nullptr, wxID_ANY, "panel");
    window = panel->CreateWindow(frame, id, CFeature::WIN_PANEL, wxDefaultSize, "");
    frame->Show();
    paneltest::RegisterViewports(h);
    view = new wxFrame(nullptr, wxID_ANY, "UV view", wxPoint(0, 0), wxDefaultSize);
    paneltest::ShowViewport(view, false, wxSize(600, 600), 300, canvas);
    viewtest::LoadObj(h, home.Folder().string(), obj);
    canvas->FocusOnBox(NJIX::CBox3D(0, 1, 0, 1, 0, 0), true);
    SetElementMode(CEditMode::ELEMENT_EDGE);
  }
  ~CSeamsViewFixture() override
  {
    if (canvas != nullptr && canvas->HasCapture())
      canvas->ReleaseMouse();
    if (view != nullptr)
      view->Destroy();
    viewtest::CloseView(frame);
  }

  void SetElementMode(int mode) { viewtest::Set(h, "Vars.EditMode.ElementMode", NJIX::CRef(mode)); }
  // The view's pixel of a UV point.
  wxPoint PixelAt(double u, double v) const
  {
    const wxSize size = canvas->GetClientSize();
    const NJIX::CVector3 p = canvas->GetCamera().Project(NJIX::CVector3(u, v, 0), size.x, size.y);
    return wxPoint(int(std::floor(p.x)), size.y - 1 - int(std::floor(p.y)));
  }
  // The mouse over a UV point of the view, which takes the capture; the edge under it.
  int HoverAt(double u, double v)
  {
    const wxPoint p = PixelAt(u, v);
    canvas->currentMouse = NJIX::CVector2(p.x + 0.5, p.y + 0.5);
    if (!canvas->HasCapture())
      canvas->CaptureMouse();
    return canvas->UnderMouse(CEditMode::ELEMENT_EDGE, CJIXGLWidgetCompositor::kOpenEnd,
                              CJIXGLWidgetCompositor::kOpenEnd);
  }
  bool IsSeam(int edge) const
  {
    const NJIX::CMultiMeshUV& mesh = std::as_const(h.app.GetLib()).GetMultiMesh();
    return (mesh.GetEdge(unsigned(edge)).GetProperties() & NJIX::CEdgeUV::FRONTIER_MASK) != 0;
  }
  std::size_t LineCount() const { return h.port.LinesOf(CAppPort::LOG_PLAIN).size(); }
  // The command lines logged since `from`.
  std::vector<std::string> LinesSince(std::size_t from) const
  {
    const std::vector<std::string> all = h.port.LinesOf(CAppPort::LOG_PLAIN);
    std::vector<std::string> lines;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].rfind("Jix", 0) == 0)
        lines.push_back(all[i]);
    return lines;
  }
  // A key pressed while the panel has the focus, through the application's key filter; the lines
  // it logged.
  std::vector<std::string> PressKey(int code, int modifiers = wxMOD_NONE)
  {
    const std::size_t from = LineCount();
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = code;
    key.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    key.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    key.m_altDown = (modifiers & wxMOD_ALT) != 0;
    key.SetEventObject(window);
    EXPECT_EQ(NWxEvents::Filter(&h.app, key), 1) << "the key was not taken as a hotkey";
    EXPECT_TRUE(h.Drain());
    return LinesSince(from);
  }
  // A toggle or radio of the panel clicked through the event it sends, switched to `on`.
  void Toggle(JIXIDS id, bool on = true)
  {
    wxWindow* control = window->FindWindow(int(id));
    ASSERT_NE(control, nullptr) << id;
    wxCommandEvent click(wxEVT_TOGGLEBUTTON, int(id));
    click.SetEventObject(control);
    click.SetInt(on ? 1 : 0);
    control->ProcessWindowEvent(click);
    ASSERT_TRUE(h.Drain());
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  CFeaturePanel* panel = nullptr;
  wxFrame* frame = nullptr;
  wxWindow* window = nullptr;
  wxFrame* view = nullptr;
  CGLCanvas* canvas = nullptr;
};

}
