#pragma once

// The one-click roads of a new user, pressed through the panels themselves over the real command
// queue, so that every road sends exactly the lines its panel logs:
//
//   U        Open, then Unfold (the unwrap panel's U, nothing selected, nothing hovered)
//   UOP      Open, all islands selected in island mode, then U, O (Optimize) and P (Layout > Pack)
//   AUTO     Open, then the auto seams panel's "Pack After Select Edges" (Full AUTO)
//   P        Open, then Layout > Pack
//   FIRST-U  Open, Unflatten (the islands back to their 3D projection), then U: the first unfold of
//            a mesh, which also distributes and packs
//
// Shared by bench_default_road and the roads' tests, so that both press the same controls.

#include "app/base/CEditMode.h"
#include "app/main/CApp.h"
#include "app/main/CFeatureSelectionState.h"
#include "app/panels/CFeatureAutoSelect.h"
#include "app/panels/CFeatureLayout.h"
#include "app/panels/CFeatureUnwrap.h"
#include "app/scripting/CCommandEvent.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NOneClickRoads {

inline const char* const kRoads[] = {"U", "UOP", "AUTO", "P", "FIRST-U"};

// Registers the panels the roads press (and the selection-state cache the unwrap panel reads) on
// an application whose features are registered.
inline void RegisterPanels(CApp& app)
{
  app.RegCustom(JIXID_CUSTOM_SELECTION_STATE_UI, "JIXID_CUSTOM_SELECTION_STATE_UI",
                std::make_unique<CFeatureSelectionState>());
  app.RegCustom(JIXID_CUSTOM_UNWRAP_UI, "JIXID_CUSTOM_UNWRAP_UI", std::make_unique<CFeatureUnwrap>());
  app.RegCustom(JIXID_CUSTOM_LAYOUT_UI, "JIXID_CUSTOM_LAYOUT_UI",
                std::make_unique<CFeatureLayout>(nullptr, JIXID_CUSTOM_LAYOUT_UI));
  app.RegCustom(JIXID_CUSTOM_AUTOSELECT_UI, "JIXID_CUSTOM_AUTOSELECT_UI", std::make_unique<CFeatureAutoSelect>());
}

// The state a File > Open leaves the roads in: edge mode, nothing selected.
inline void Opened(CApp& app)
{
  app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_EDGE;
}

// The steps of the roads, each ended by `drain`, which steps the idle loop until the queue is idle
// and answers whether it got there; a step answers what its drain answered.

// A press of `control` on the panel `panel`, through the event the control sends.
inline bool Press(CApp& app, JIXIDS panel, JIXIDS control, const std::function<bool()>& drain)
{
  CCommandEvent event;
  event.id = control;
  app.FindFeatRecursive(panel)->OnCommandEvent(event);
  return drain();
}

// Island mode with every island selected, as an area drag over the whole view leaves it.
inline bool SelectAllIslands(CApp& app, const std::function<bool()>& drain)
{
  app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
  std::vector<int> ids;
  for (unsigned int i = 0; i < std::as_const(app.GetLib()).GetMultiMesh().GetSubMeshsNB(); ++i)
    ids.push_back(int(i));
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("PrimType", NJIX::CRef(std::string("Island")));
  params.Add("IDs", NJIX::CRef(ids, NJIX::VP_NONE));
  params.Add("List", NJIX::CRef(true));
  params.Add("Select", NJIX::CRef(true));
  params.Add("ResetBefore", NJIX::CRef(true));
  app.ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
  return drain();
}

// Unflatten: every island back to its 3D projection.
inline bool Unflatten(CApp& app, const std::function<bool()>& drain)
{
  CCommandEvent event;
  event.id = JIXID_RESET_TO_3D_UI;
  app.OnCommandEvent(event);
  return drain();
}

// Runs the road named `road` (one of kRoads) after an open. False for an unknown road or a drain
// that did not end.
inline bool Run(CApp& app, const std::string& road, const std::function<bool()>& drain)
{
  const auto press = [&](JIXIDS panel, JIXIDS control) { return Press(app, panel, control, drain); };
  if (road == "U")
    return press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
  if (road == "UOP")
    return SelectAllIslands(app, drain) && press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI) &&
           press(JIXID_CUSTOM_UNWRAP_UI, JIXID_OPTIMIZE_UI) && press(JIXID_CUSTOM_LAYOUT_UI, JIXID_PACK_UI);
  // UOP without the pack (not in kRoads): the unfold and the optimise alone, for their time.
  if (road == "UO")
    return SelectAllIslands(app, drain) && press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI) &&
           press(JIXID_CUSTOM_UNWRAP_UI, JIXID_OPTIMIZE_UI);
  if (road == "AUTO")
    return press(JIXID_CUSTOM_AUTOSELECT_UI, JIXID_AUTOSELECT_PACK_UI);
  if (road == "P")
    return press(JIXID_CUSTOM_LAYOUT_UI, JIXID_PACK_UI);
  // P pressed twice (not in kRoads): less P's time, the second press's.
  if (road == "PP")
    return press(JIXID_CUSTOM_LAYOUT_UI, JIXID_PACK_UI) && press(JIXID_CUSTOM_LAYOUT_UI, JIXID_PACK_UI);
  if (road == "FIRST-U")
    return Unflatten(app, drain) && press(JIXID_CUSTOM_UNWRAP_UI, JIXID_UNFOLD_UI);
  return false;
}

}
