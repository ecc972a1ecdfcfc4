#pragma once

#include "app/base/CAppData.h"
#include "app/gl/CJIXGLWidgetBase.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CSymPlane.h"

#include <wx/event.h>
#include <wx/weakref.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace NJIX {
class CMultiMeshUV;
}

// The "Symmetry Dialog": sets up the mesh's symmetry plane, geometrically (a principal orientation,
// a position at the world origin or at the centre of the selection's box, a point tolerance) or by
// topology (an edge on the axis, or an edge and its mirror on two islands), and the U position of
// the mirror axis in UV space. Every change sends the whole plane through the symmetry-plane
// command. Its GL widget draws the plane as a translucent disc in the 3D view, the mirror axis as a
// line in the UV view, and the vertices that found no mirror as red points. Shown while
// "Vars.UI.Display.DialogSymmetryShown" is true; closing hides it. Refreshed even while hidden, so the
// widget always holds the current plane. UI thread.
class CFeatureSymmetry : public CFeaturePanel {
public:
  static constexpr const char* kShownPath = "Vars.UI.Display.DialogSymmetryShown";
  static constexpr const char* kPlanePath = "Lib.Mesh.SymPlane";
  static constexpr const char* kCenteredText = "Symmetry axis centered on last highlighted primitive.";

  // The drawn plane: the disc and the red points while the dialog is shown, the UV axis while
  // symmetry is on. Layer 6 of both views; no picking.
  class CGLWidget : public CJIXGLWidgetBase {
  public:
    static constexpr unsigned kLayer = 6;
    // Points of the rim of the disc, and triangles of its fill.
    static constexpr int kDiscSegments = 60;

    // A disabled geometric YZ plane with a point tolerance of 0.01, radius 1, not shown.
    CGLWidget();
    void DrawGL(CGLCanvas* canvas, unsigned layer) override;
    // The translucent UV axis and disc; the points are opaque.
    bool BlendsInCachedLayers(const CGLCanvas& canvas) const override;

    // The rim of the disc of radius `radius` around `centre` in the plane of `normal`: kDiscSegments
    // + 1 points, the last one the first again.
    static std::vector<NJIX::CVector3> DiscRim(const NJIX::CVector3& centre, const NJIX::CVector3& normal, float radius);

    // --- data, as of the last refresh
    NJIX::CSymPlane plane;
    // Radius of the disc: the largest extent of the active islands' 3D box (1 when that is 0).
    float size = 1.0f;
    bool shown = false;
    // The top of the UV axis: the tile rows times the reference tile's height.
    double axisHeight = 1.0;
  };

  // `parent` null: no window yet (CreateWindow makes it); else the dialog's floating window at once.
  CFeatureSymmetry(wxWindow* parent, int id);
  ~CFeatureSymmetry() override;

  // --- plane builders (plain logic: no window needed)
  // The plane button `id` (453 to 457, 460) makes of `plane` for the view, as sent; false (and
  // `plane` unchanged) for any other id.
  static bool EditPlane(JIXIDS id, CAppData::VIEWPORTS viewport, NJIX::CSymPlane& plane);
  // The two lowest ids of the visible selected edges of the mesh, -1 where there are fewer.
  static std::array<int, 2> SymmetryEdgeIDs(const NJIX::CMultiMeshUV& mesh);
  // The 3D box of the selected primitives of the edit mode's kind in the view's working set (of all
  // of them when none is selected); empty outside the four element modes.
  static NJIX::CBox3D SelectionBox(CAppData::VIEWPORTS viewport);
  // The widget's radius for an islands' box: its largest extent, 1 when that is 0.
  static float DiscRadius(const NJIX::CBox3D& box);

  // --- refresh and events
  bool Skipable() override { return false; }
  // Copies the mesh's plane, the dialog's shown flag and, while symmetry is on, the disc radius.
  void UpdateFromData(const NJIX::CRef& data) override;
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // The orientation, position and edge buttons edit the plane copy and send it.
  void OnCommandEvent(CCommandEvent& event) override;
  // The point tolerance sends the plane with the new threshold.
  void OnSpinDoubleEvent(CCommandEvent& event) override;
  // Hides the dialog through its flag; the window is never destroyed.
  void OnCloseEvent(wxCloseEvent& event);

  CGLWidget& GetWidget() { return *m_widget; }
  wxWindow* GetWindow() const { return m_window.get(); }

private:
  // Queues the symmetry-plane command with the widget's whole plane.
  void Send();

  std::unique_ptr<CGLWidget> m_widget;
  wxWindow* m_mainFrame = nullptr;
  wxWeakRef<wxWindow> m_window;
};
