#pragma once

#include "app/scripting/CFeature.h"
#include "app/viewport/CViewportMachine.h"

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/string.h>

#include <memory>
#include <string>

class CGLCanvas;
class CJIXGLWidget;
class CJIXPanel;
class CJIXStaticBoxSizer;
class COperation;
class CViewportView;

// The feature of one view, 3D (id 334, "JIXID_CUSTOM_CANVAS_3D") or UV (id 335,
// "JIXID_CUSTOM_CANVAS_UV"), registered under the application's root: its 25 display controls, its
// window (a button bar above the view's OpenGL canvas), the refresh of the canvas's display
// switches after every command, the routing of the canvas's mouse and key events, and the mouse
// state machine those events step. An id names one feature in the tree: the 3D viewport registers
// the named control ids, the UV viewport the same controls under NJixIds::UVViewportControlId.
// UI thread only.
class CFeatureViewport : public CFeature {
public:
  static constexpr int kId3D = 334;
  static constexpr int kIdUV = 335;

  // The viewport's window: the button bar above the canvas.
  class CWindowViewport : public wxPanel {
  public:
    // The bare panel, repainted whole on resize; CreateWindow fills it.
    CWindowViewport(wxWindow* parent, int id, const wxSize& size, const wxString& name);
    // The window of the application's viewport of that kind, filled by it (CreateWindow); without
    // one (a window built alone) a viewport feature of its own is made and kept with the window.
    CWindowViewport(wxWindow* parent, bool is3D);
    ~CWindowViewport() override;

    CFeatureViewport& GetFeature() const { return *m_feature; }
    CGLCanvas* GetCanvas() const;
    bool Is3D() const;

    // The "Display" group of the button bar, whose title shows the island counts.
    CJIXStaticBoxSizer* display = nullptr;

  private:
    friend class CFeatureViewport;
    CFeatureViewport* m_feature = nullptr;
    std::unique_ptr<CFeatureViewport> m_ownFeature;
  };

  // Registers the controls, the local "LastKeyCode" and the state machine (current state
  // "Initial"); with a parent, also builds the window there.
  CFeatureViewport(wxWindow* parent, int id, bool is3D);
  ~CFeatureViewport() override;

  // The bindings every viewport's machine reads (the application's); set before the viewports are
  // made and kept alive while they live. Without them the built-in preset 0.
  static void SetOperations(const COperation* operations);
  static const COperation& GetOperations();
  // The viewport of that kind under the application's root; null without one.
  static CFeatureViewport* Find(bool is3D);

  // --- window
  // Builds the CWindowViewport with its canvas and button bar; the kind is not looked at.
  CWindowViewport* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& name);
  // The bar of titled groups above the canvas.
  wxPanel* CreateButtons(bool isUV, CWindowViewport* window, int orientation);

  // --- refresh passes and controls
  // The canvas's texture, shading and textured switches from the tree, the area overlay, the
  // "Display" titles.
  void UpdateFromData(const NJIX::CRef& data) override;
  // A deferred repaint.
  void DataToUI() override;
  void OnCommandEvent(CCommandEvent& event) override;
  // The new first texture tiling factor of a step up or down from `factor`: a power-of-ten step of
  // its own magnitude, a tenth of it below a power of ten. 0 steps up to 0.1 and no lower;
  // CEx for a negative or non-finite factor.
  static double TextureMultiplierStep(double factor, bool increase);

  // --- input routing (bound to the canvas)
  void OnMouseEvent(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
  void OnEnterOrLeaveWindow(wxMouseEvent& event);
  void OnEventFocus(wxFocusEvent& event);
  // The element of that mode under the mouse in layers first..last; -1 none or no canvas.
  int UnderMouse(int mode, unsigned firstLayer, unsigned lastLayer);

  // --- state
  CGLCanvas* GetCanvas() const { return m_canvas; }
  bool Is3D() const { return m_is3D; }
  CViewportMachine& GetMachine() { return *m_machine; }
  int GetLastKeyCode() const { return GetInt("LastKeyCode"); }

  // How often a double click waits for a busy application, and how long each wait is.
  static constexpr int kDoubleClickWaits = 6;
  static constexpr int kDoubleClickWaitMs = 100;

private:
  void RegisterControls();
  // This viewport's id of a control named by its 3D id.
  JIXIDS Id(JIXIDS named) const { return m_is3D ? named : NJixIds::UVViewportControlId(named); }
  // A change also marks the view's id image stale: a held key changes what widgets draw (TAB
  // shows the transform gizmo).
  void SetLastKeyCode(int code);
  std::string SettingsPath() const;
  // Posts a logged, not de-duplicated, not undoable set command.
  static void PostSet(const std::string& path, const NJIX::CVal& value);
  // Double clicks that select directly; whether the event ended here.
  bool OnIslandGroupDoubleClick(CGLCanvas& canvas);
  bool OnElementDoubleClick(CGLCanvas& canvas, const wxMouseEvent& event);
  // Steps 5 on of a mouse event that may go on: picking, the widgets, the state machine.
  void RouteMouseEvent(CGLCanvas& canvas, wxMouseEvent& event);
  void RebuildAreaOverlay();
  void StepTextureMultiplier(bool increase);
  // A canvas handler that reaches `handler` while this feature lives: the toolkit may still send
  // the canvas focus events while it tears the frame down after the features are gone.
  template <class Event>
  auto WhileAlive(void (CFeatureViewport::*handler)(Event&))
  {
    return [alive = m_alive, handler](Event& event) {
      if (CFeatureViewport* self = *alive)
        (self->*handler)(event);
      else
        event.Skip();
    };
  }

  std::shared_ptr<CFeatureViewport*> m_alive = std::make_shared<CFeatureViewport*>(this);
  CGLCanvas* m_canvas = nullptr;
  bool m_is3D;
  std::unique_ptr<CViewportView> m_view;
  std::unique_ptr<CViewportMachine> m_machine;
  std::unique_ptr<CJIXGLWidget> m_areaOverlay;
  // A button release that came while a command was still running after the waits: it ends the
  // drag it belongs to before the next event is routed.
  std::unique_ptr<wxMouseEvent> m_pendingRelease;
  std::vector<CWindowViewport*> m_windows;
};
