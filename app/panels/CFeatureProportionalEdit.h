#pragma once

#include "app/widgets/CFeaturePanel.h"

#include <wx/event.h>

#include <memory>

class CGLCanvas;
class CJIXGLWidget;

// The "Proportional Edit" panel: the switch and the fall-off settings ("Vars.Proportional.*") that
// the views' move, rotate and scale operations and the transform panel pass to the deform task, so
// a transform spreads to the primitives around the selection. It runs no command itself. It draws
// the fall-off circle around the mouse pointer in the UV view: always with the Select tool, with a
// transform tool only while Tab is held. UI thread only.
class CFeatureProportionalEdit : public CFeaturePanel {
public:
  // What the circle's draw condition reads, at each draw.
  struct SCircleState {
    bool is3D = false;
    bool focusOrCapture = false;
    bool enabled = false;
    int elementMode = 0;
    int toolMode = 0;
    // The key held in the view (0: none).
    int heldKey = 0;
  };
  // Whether the fall-off circle is drawn: a view with the focus or the mouse capture, the UV view,
  // proportional editing on, not in island mode, and the Select tool or Tab held.
  static bool CircleShown(const SCircleState& state);

  // Registers the five controls (all but the switch enabled only while it is on); no window yet.
  CFeatureProportionalEdit();
  ~CFeatureProportionalEdit() override;

  // Rebuilds the fall-off circle from the distance and the screen-space switch as they are now.
  void UpdateFromData(const NJIX::CRef& data) override;
  // The circle follows every change of the settings, also with the panel collapsed.
  bool Skipable() override { return false; }
  // One box: the distance with its screen-space toggle, the profile choice, the pin-map check box.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  void OnCloseEvent(wxCloseEvent& event);

  // The circle's widget; null before the first refresh.
  const CJIXGLWidget* GetCircleWidget() const { return m_circle.get(); }

private:
  std::unique_ptr<CJIXGLWidget> m_circle;
};
