#pragma once

#include "app/base/CAppData.h"
#include "app/widgets/CFeaturePanel.h"

// The "Seams" panel: Cut and Weld (plain, within islands, across islands) from the selection of
// the element mode or, with nothing selected in edge mode, from the edge under the mouse. A plain
// Weld can first align the islands to the welded edges, and every cut or weld that queued
// something can be followed by a re-unfold or a re-optimisation of the islands just cut (live
// cut), all in one batch. Keeps no state of its own. UI thread.
class CFeatureSeams : public CFeaturePanel {
public:
  // Registers the eight controls; no window yet.
  CFeatureSeams();

  // "Cut & Weld", the transform toggle and the "Update Unwrap" radios in one row.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Cut, the three welds and the stop request; the radios and the toggle go to the base, their
  // binders having written the data tree already.
  void OnCommandEvent(CCommandEvent& event) override;

  // The edge under the mouse in the UV view when it has the focus or the mouse capture, else in
  // the 3D view when it has them; -1 for none.
  static int HoveredEdge();

private:
  // Whether something was queued.
  static bool Cut(CAppData::VIEWPORTS viewport);
  static bool Weld(JIXIDS id, CAppData::VIEWPORTS viewport);
  // The re-unfold or re-optimisation chosen by "Vars.LiveCut", after a cut or weld was queued.
  static void LiveCut(CAppData::VIEWPORTS viewport);
};
