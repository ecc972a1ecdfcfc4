#pragma once

#include "app/base/CAppData.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsPack.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <wx/event.h>

#include <string>
#include <vector>

// The "Unwrap" panel: Unfold and Optimize, the options both share, and the constraints (pins,
// hinges, horizontal, vertical and aligned edges) they respect. It keeps no state: every setting
// lives in the data tree and is read when a button is pressed. The first Unfold of a mesh that
// has never been flattened also spreads the islands over the tiles and packs them, in one undo
// step. The parameter builders are class-level so that other panels (seams) build the same
// tables; they read the data tree and queue nothing. UI thread.
class CFeatureUnwrap : public CFeaturePanel {
public:
  CFeatureUnwrap();
  ~CFeatureUnwrap() override;

  // --- parameter builders (plain logic: no window needed)
  // The unfold table for the view's working set. `islands` names the islands to process (the
  // hovered one); empty lets the builder take the selection, else the islands just cut when
  // `justCut`, else the visible islands not flat yet. CExNotFound / CExBadType for a missing or
  // mistyped setting.
  static NJIX::CTaskUnfoldParams CreateUnfoldParams(CAppData::VIEWPORTS viewport, std::vector<int> islands,
                                                    bool justCut);
  // The optimise table; with nothing listed or selected, the visible flat islands.
  static NJIX::CTaskOptimizeParams CreateOptimizeParams(CAppData::VIEWPORTS viewport, std::vector<int> islands);
  // What Optimize says when islands it is given were never unfolded (their UVs still the 3D
  // projection: it works on flat islands only and leaves them as they are), or when it has nothing
  // to act on because no visible island is flat; nothing when it has only flat islands.
  static std::string NeverUnfoldedWarning(const NJIX::CVal& optimizeParams);
  // One constrain table: the edit mode's primitive type, the view's working set and `mode`.
  static NJIX::CTaskConstrainParams CreateConstrainParams(CAppData::VIEWPORTS viewport, const std::string& mode);
  // The constrain task's mode of a constraint button; "" for any other id.
  static std::string ConstrainMode(JIXIDS id);
  // The tables of the first unfold's layout: islands spread over the tiles by their boxes, then
  // evenly (islands left free), then packed.
  static NJIX::CTaskIslandGroupParams CreateDistributeByBBoxParams();
  static NJIX::CTaskIslandGroupParams CreateDistributeEvenlyParams(CAppData::VIEWPORTS viewport);
  static NJIX::CTaskPackParams CreateFirstUnfoldPackParams();

  // --- room-space units of field 190: the factor from stored UV units to shown units, and the
  // step in UV units. Real units: 1 and 0.001; pixels ("Prefs.UI.DisplayRealDim" false): R / W and
  // W / R, W the reference tile's width and R "Prefs.PackOptions.MapResolution".
  static double RoomSpaceDisplayFactor();
  static double RoomSpaceIncrement();

  // --- window and events
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Unfold, Optimize and the constraint buttons queue their commands; the toggles and fields have
  // already written the data tree through their binders.
  void OnCommandEvent(CCommandEvent& event) override;
  // Close requests are swallowed: the panel lives as long as the main window.
  void OnCloseEvent(wxCloseEvent& event);

  // The island under the mouse in the UV view when it has the focus or the mouse capture, else in
  // the 3D view when it has them; -1 for none.
  static int HoveredIsland();

private:
  void RegisterControls();
  // Unfold, or the first unfold with its layout when nothing is flat, selected or hovered yet.
  void Unfold(CAppData::VIEWPORTS viewport, const std::vector<int>& islands);
};
