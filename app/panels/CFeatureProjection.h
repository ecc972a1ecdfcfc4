#pragma once

#include "app/base/CAppData.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <wx/event.h>

#include <string>

// The "Classic Projections" panel: flattens 3D geometry into UV by a planar projection along the
// average normal of each island (or of each isolated group of selected primitives), or by a box
// projection onto the six faces of a cube. Both run the deform task's geometric moves on the
// selection when there is one, else on the whole working set of the view, followed by the
// real-time optimisation when that engine is on. The panel keeps no state. UI thread.
class CFeatureProjection : public CFeaturePanel {
public:
  // The deform task's geometric operations of the two buttons.
  static constexpr const char* kAverageNormal = "ProjectAvgNormal";
  static constexpr const char* kBox = "ProjectBox";

  // Registers the two buttons; no window yet.
  CFeatureProjection();
  ~CFeatureProjection() override;

  // --- parameter builder (plain logic: no window needed)
  // The deform table of projection `geometrical` for the view: the selected primitives of the edit
  // mode when the view has some, else every island of its working set; with "Prefs.Deform.RealTimeOn"
  // the optimisation block of the real-time engine. CExBadType / CExNotFound for a mistyped or
  // missing setting (a "Prefs.RoomSpace" that is no number), before anything is queued.
  static NJIX::CTaskDeformParams CreateProjectionParams(CAppData::VIEWPORTS viewport, const std::string& geometrical);
  // The geometric operation of a button; "" for any other id.
  static std::string Operation(JIXIDS id);

  // --- window and events
  // One "Multi-Planar" box holding "Avg Normal" and "Box".
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Both buttons queue their deform; every other id is ignored.
  void OnCommandEvent(CCommandEvent& event) override;
  // Close requests are swallowed: the panel lives as long as the main window.
  void OnCloseEvent(wxCloseEvent& event);
};
