#pragma once

// Shared pieces of the panel tests: an application with the real command table and every feature
// registered over a private home, a mesh loaded from OBJ text, settings and selections through
// their commands; a button, a toggle and a spin field worked through the events they send; Escape
// pressed in a modal box.

#include "app/commands/NCommandTable.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CUIEvent.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CFeaturePanel.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/gl/ViewFixtures.h"
#include "tests/app/panels/CFeatureLayoutFixtures.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace paneltest {

// Selects primitives of a kind by id through the select command, the earlier selection dropped.
inline void Select(apptest::CAppHarness& h, const std::string& kind, const std::vector<int>& ids)
{
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("PrimType", NJIX::CRef(kind));
  params.Add("IDs", NJIX::CRef(ids, NJIX::VP_NONE));
  params.Add("List", NJIX::CRef(true));
  params.Add("Select", NJIX::CRef(true));
  params.Add("ResetBefore", NJIX::CRef(true));
  layouttest::Run(h, JIXID_CMD_SELECT, params);
}

// The 3D and UV viewport features, registered on the application so that views find them.
inline void RegisterViewports(apptest::CAppHarness& h)
{
  for (const bool is3D : {true, false}) {
    const JIXIDS id = is3D ? JIXID_CUSTOM_CANVAS_3D : JIXID_CUSTOM_CANVAS_UV;
    h.app.RegCustom(id, NJixIds::MacroName(id), std::make_unique<CFeatureViewport>(nullptr, id, is3D));
  }
}

// A viewport window (view bar and canvas) filling `frame` at `size`, shown on top; waits until the canvas
// is on screen and taller than `minHeight`, then makes its GL context current.
inline void ShowViewport(wxFrame* frame, bool is3D, const wxSize& size, int minHeight, CGLCanvas*& canvas,
                         CFeatureViewport::CWindowViewport** made = nullptr)
{
  auto* viewport = new CFeatureViewport::CWindowViewport(frame, is3D);
  if (made != nullptr)
    *made = viewport;
  frame->SetClientSize(size);
  frame->Show();
  frame->Raise();
  canvas = viewport->GetCanvas();
  for (int i = 0; i < 300 && !(canvas->IsShownOnScreen() && canvas->GetClientSize().y > minHeight); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  ASSERT_TRUE(canvas->SetGLTarget(true)) << "no GL context on the view";
}

// The application of a headless feature test. The constructor loads nothing, so that a test can
// register its own feature first and see the load.
class CAppTest : public ::testing::Test {
protected:
  CAppTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
  }

  // Loads `obj` (positions and UVW) as the mesh through the load command.
  void LoadObj(const std::string& obj) { viewtest::LoadObj(h, home.Folder().string(), obj); }
  void Run(JIXIDS id, const NJIX::CVal& params) { layouttest::Run(h, id, params); }
  void Set(const std::string& path, NJIX::CRef value) { layouttest::Set(h, path, std::move(value)); }
  // Selects primitives of a kind by id, the earlier selection dropped.
  void Select(const std::string& kind, const std::vector<int>& ids) { paneltest::Select(h, kind, ids); }

  apptest::CTempHome home;
  apptest::CAppHarness h;
};

// A panel in a frame of its own beside a UV view 800 x 600, over the real command table and the
// mesh display. The test's SetUp registers its panel, makes its window with OpenPanel, adds what
// else the frame holds, then calls ShowWithView.
class CPanelBesideUVViewTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { viewtest::StartGlut(); }
  CPanelBesideUVViewTest()
  {
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    viewtest::RegisterMeshDisplay(h);
  }
  void TearDown() override
  {
    if (canvas != nullptr && canvas->HasCapture())
      canvas->ReleaseMouse();
    if (panelFrame != nullptr)
      panelFrame->Destroy();
    viewtest::CloseView(m_viewFrame);
  }

  // The window of `panel` (registered under `id`) in a frame of `size` at the right of the view.
  void OpenPanel(CFeaturePanel& panel, JIXIDS id, const wxString& title, const wxSize& size)
  {
    panelFrame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(820, 0), size);
    window = panel.CreateWindow(panelFrame, id, CFeature::WIN_PANEL, wxDefaultSize, "");
  }
  void ShowWithView()
  {
    panelFrame->Show();
    ASSERT_NO_FATAL_FAILURE(viewtest::OpenUVView("UV", 800, 600, m_viewFrame, canvas));
  }

  apptest::CTempHome home;
  apptest::CAppHarness h;
  wxWindow* window = nullptr;
  CGLCanvas* canvas = nullptr;
  wxFrame* panelFrame = nullptr;

private:
  wxFrame* m_viewFrame = nullptr;
};

// Presses `button` (the control of `id`) through the event it sends and runs the queue until idle.
inline void Click(apptest::CAppHarness& h, wxWindow* button, JIXIDS id)
{
  ASSERT_NE(button, nullptr) << id;
  wxCommandEvent click(wxEVT_BUTTON, int(id));
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
  ASSERT_TRUE(h.Drain());
}

// Presses the toggle `toggle` (the control of `id`) into state `on` through the event it sends and
// runs the queue until idle.
inline void ClickToggle(apptest::CAppHarness& h, wxWindow* toggle, JIXIDS id, bool on)
{
  ASSERT_NE(toggle, nullptr) << id;
  wxCommandEvent click(wxEVT_TOGGLEBUTTON, int(id));
  click.SetEventObject(toggle);
  click.SetInt(on ? 1 : 0);
  toggle->ProcessWindowEvent(click);
  ASSERT_TRUE(h.Drain());
}

// Sets the spin field `field` (the control of `id`) to `value` through the event it sends and runs
// the queue until idle.
inline void Spin(apptest::CAppHarness& h, wxWindow* field, JIXIDS id, int value)
{
  ASSERT_NE(field, nullptr) << id;
  wxSpinEvent typed(wxEVT_SPINCTRL, int(id));
  typed.SetPosition(value);
  typed.SetEventObject(field);
  field->ProcessWindowEvent(typed);
  ASSERT_TRUE(h.Drain());
}

// A key press as the toolkit's filter hands it to the application; runs the queue until idle.
inline void Key(apptest::CAppHarness& h, std::uint32_t modifiers, int code, const std::string& name)
{
  CUIEvent event;
  event.kind = CUIEvent::KIND_CHAR_HOOK;
  event.keyCode = code;
  event.modifiers = modifiers;
  event.keyName = name;
  h.app.FilterEvent(event);
  ASSERT_TRUE(h.Drain());
}

// From construction to Stop, presses Escape in the first modal box that comes up, as a real key
// reaches it. A box still up after that is closed by force with `forcedCode`, so that the test
// ends, and `forced` tells it failed.
class CEscapeModal {
public:
  explicit CEscapeModal(int forcedCode)
  {
    m_timer.Bind(wxEVT_TIMER, [this, forcedCode](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog == nullptr || !dialog->IsModal())
          continue;
        shown = dialog->GetTitle().utf8_string();
        if (escaped) {
          forced = true;
          dialog->EndModal(forcedCode);
          return;
        }
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(key);
        escaped = true;
        return;
      }
    });
    m_timer.Start(50);
  }
  CEscapeModal(const CEscapeModal&) = delete;
  CEscapeModal& operator=(const CEscapeModal&) = delete;
  void Stop() { m_timer.Stop(); }

  // The title of the last modal box seen.
  std::string shown;
  bool escaped = false, forced = false;

private:
  wxTimer m_timer;
};

}
