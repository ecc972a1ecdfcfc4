/*
 * Ties four optional bounds on polygon count and UV area to shared application variables and, on a
 * button press, turns the islands that meet them into a selection command. The constructor
 * registers the controls against those variables, so the panel holds no filter state of its own,
 * and CreateWindow later builds the widgets from the same registrations. A click takes one
 * snapshot of the variables, tests the islands of the view's working set against it, and hands the
 * ids that pass to the application as a list to select.
 */
#include "app/panels/CFeatureAutoSelectIslands.h"

#include "app/base/CAppData.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXCtrlNumberBase.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParamsSelect.h"

#include <wx/sizer.h>

#include <cfloat>
#include <climits>
#include <string>
#include <utility>

namespace {

// Path prefix for the binders, which address the variables from the "Vars." level. ReadFilters
// starts from CAppData::GetVars() and therefore spells the same keys without that level; a key
// renamed on one side only would part the controls from the filters.
const std::string kVars = "Vars.AutoSelectIslands.";

NJIX::CRef Bound(const std::string& key)
{
  return NJIX::CRef(new CBinder(kVars + key, NJIX::CVal()));
}

// The cast to a reference throws std::bad_cast when the current application object is not a CApp,
// so callers get no null to check.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

}

CFeatureAutoSelectIslands::CFeatureAutoSelectIslands()
{
  SetLabel("Auto Select Islands");
  SetHelp("The panel contains tools to select islands using defined filters that can be combined");
  const auto toggle = [this](JIXIDS id, const char* key, const char* label, const char* help) {
    RegToggle(id, NJixIds::MacroName(id), Bound(key), label, "", help, -1, -1);
  };
  toggle(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_ON_UI, "PolyCountLessThanOn", "Poly Count Max Enabled",
         "Keep islands that have a number of polygons lesser than the specified value.");
  toggle(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_MORE_THAN_ON_UI, "PolyCountMoreThanOn", "Poly Count Min Enabled",
         "Keep islands that have a number of polygons over the specified value.");
  toggle(JIXID_AUTOSELECT_ISLANDS_AREA_LESS_THAN_ON_UI, "AreaLessThanOn", "Area Max Enabled",
         "Keep islands that have a area lesser than the specified value.");
  toggle(JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_ON_UI, "AreaMoreThanOn", "Area Min Enabled",
         "Keep islands that have a area over the specified value.");
  // Each value field takes its enable condition from its own toggle: PolyCountLessThan follows
  // PolyCountLessThanOn. The lower limit of 0 matters because ReadFilters casts the count to
  // unsigned.
  const auto count = [this](JIXIDS id, const char* key, const char* on, const char* label, const char* help) {
    RegInt(id, NJixIds::MacroName(id), Bound(key), label, help, 0, INT_MAX, 0, 100).SetEnableCondition(Bound(on));
  };
  count(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_UI, "PolyCountLessThan", "PolyCountLessThanOn",
        "Poly Count Max Value", "Polygon count max value used to filter the islands set");
  count(JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_MORE_THAN_UI, "PolyCountMoreThan", "PolyCountMoreThanOn",
        "Poly Count Min Value", "Polygon count min value used to filter the islands set");
  // The same pairing of value and toggle for the areas. The upper limit is open, while the slider
  // spans only 0 to 0.05, which leaves small UV areas enough travel to be set by hand.
  const auto area = [this](JIXIDS id, const char* key, const char* on, const char* label, const char* help) {
    RegDouble(id, NJixIds::MacroName(id), Bound(key), label, help, 0, DBL_MAX, 0, 0.05, 0.05)
        .SetEnableCondition(Bound(on));
  };
  area(JIXID_AUTOSELECT_ISLANDS_AREA_LESS_THAN_UI, "AreaLessThan", "AreaLessThanOn", "Area Max Value",
       "Area max value used to filter the islands set");
  area(JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_UI, "AreaMoreThan", "AreaMoreThanOn", "Area Min Value",
       "Area min value used to filter the islands set");
  RegButton(JIXID_AUTOSELECT_ISLAND_SELECT_UI, NJixIds::MacroName(JIXID_AUTOSELECT_ISLAND_SELECT_UI), "Select Islands",
            "", "Select the visible islands that match all criteria.", -1, -1);
}

wxWindow* CFeatureAutoSelectIslands::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                  const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  using namespace NWxFeatureControls;
  auto* column = new wxBoxSizer(wxVERTICAL);
  const wxSize fieldSize(100, -1);
  const long slider = CJIXCtrlNumberBase::STYLE_SLIDER;
  // The minimum fields fill their bar from the right (the slider's swapped style).
  const long fromRight = 8;
  // The field arrives as an argument, so it is created before the toggle button that this lambda
  // makes. The button keeps its own width, and the field, added with proportion 1, takes the rest
  // of the line.
  const auto row = [&](CJIXStaticBoxSizer* box, JIXIDS toggle, const char* text, wxWindow* field) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(CreateButton(*this, box, toggle, text, wxDefaultSize, 0), 0, wxALIGN_CENTER_VERTICAL, 0);
    line->AddSpacer(GetSpacing());
    line->Add(field, 1, wxALIGN_CENTER_VERTICAL, 0);
    box->Add(line, 1, wxEXPAND, 0);
  };

  auto* counts = new CJIXStaticBoxSizer(wxVERTICAL, window, "Polygon Count Filter", GetBoxMargin(), 0);
  row(counts, JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_ON_UI, "Max",
      CreateCtrlInt(*this, counts, JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_LESS_THAN_UI, fieldSize, slider, ""));
  row(counts, JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_MORE_THAN_ON_UI, "Min",
      CreateCtrlInt(*this, counts, JIXID_AUTOSELECT_ISLANDS_POLYCOUNT_MORE_THAN_UI, fieldSize, slider | fromRight, ""));
  column->Add(counts, 0, wxEXPAND, 0);

  auto* areas = new CJIXStaticBoxSizer(wxVERTICAL, window, "Area Filter", GetBoxMargin(), 0);
  row(areas, JIXID_AUTOSELECT_ISLANDS_AREA_LESS_THAN_ON_UI, "Max",
      CreateCtrlDouble(*this, areas, JIXID_AUTOSELECT_ISLANDS_AREA_LESS_THAN_UI, fieldSize, slider, ""));
  row(areas, JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_ON_UI, "Min",
      CreateCtrlDouble(*this, areas, JIXID_AUTOSELECT_ISLANDS_AREA_MORE_THAN_UI, fieldSize, slider | fromRight, ""));
  column->Add(areas, 0, wxEXPAND, 0);

  auto* action = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Action", GetBoxMargin(), 0);
  action->Add(CreateButton(*this, action, JIXID_AUTOSELECT_ISLAND_SELECT_UI, "Select Islands", wxDefaultSize, 0), 1,
              wxEXPAND, 0);
  column->Add(action, 0, wxEXPAND, 0);

  // The empty handler does not call Skip, so the close event ends here and the default wx
  // handling, which would destroy a top-level frame, is not reached.
  window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {});
  // The window owns the sizer from here on. SetSizeHints also sets the minimum size from the
  // content, so a frame cannot be shrunk until controls are cut off.
  window->SetSizer(column);
  column->SetSizeHints(window);
  window->Fit();
  return window;
}

// All eight values are read in one go, so that a pass over the islands tests them against the same
// settings. A stored count of -1 would become 4294967295 in the cast: a maximum that stops no
// island.
CFeatureAutoSelectIslands::CFilters CFeatureAutoSelectIslands::ReadFilters()
{
  const CAppVars& vars = CAppData::GetVars();
  const std::string key = "AutoSelectIslands.";
  CFilters filters;
  filters.maxCountOn = vars.GetBool(key + "PolyCountLessThanOn");
  filters.maxCount = static_cast<unsigned>(vars.GetInt(key + "PolyCountLessThan"));
  filters.minCountOn = vars.GetBool(key + "PolyCountMoreThanOn");
  filters.minCount = static_cast<unsigned>(vars.GetInt(key + "PolyCountMoreThan"));
  filters.maxAreaOn = vars.GetBool(key + "AreaLessThanOn");
  filters.maxArea = vars.GetDouble(key + "AreaLessThan");
  filters.minAreaOn = vars.GetBool(key + "AreaMoreThanOn");
  filters.minArea = vars.GetDouble(key + "AreaMoreThan");
  return filters;
}

// A filter that is off is skipped whatever its bound holds, so with all four off every island
// passes. With a maximum of 10 and a minimum of 4 both on, counts 4 to 10 pass while 3 and 11
// fail; a minimum above the maximum lets nothing through.
bool CFeatureAutoSelectIslands::Passes(const CFilters& filters, unsigned polyCount, double areaUV)
{
  if (filters.maxCountOn && polyCount > filters.maxCount)
    return false;
  if (filters.minCountOn && polyCount < filters.minCount)
    return false;
  if (filters.maxAreaOn && areaUV > filters.maxArea)
    return false;
  if (filters.minAreaOn && areaUV < filters.minArea)
    return false;
  return true;
}

std::vector<int> CFeatureAutoSelectIslands::IslandsToSelect(int viewport)
{
  const CFilters filters = ReadFilters();
  // The current selection plays no part in the candidates, so pressing the button again with
  // looser filters can bring back islands that the previous press left out.
  const auto flags = static_cast<NJIX::IWS>(
      CAppData::GetWorkingSetFlags(static_cast<CAppData::VIEWPORTS>(viewport), false, false));
  const NJIX::CMultiMeshUV& mesh = std::as_const(CAppData::GetLib()).GetMultiMesh();
  std::vector<int> ids;
  for (const unsigned int islandID : mesh.WorkingSetIDs(flags)) {
    const NJIX::CSubMesh& island = mesh.GetSubMesh(islandID);
    if (Passes(filters, island.GetPolysNB(), island.GetDouble("AreaUV")))
      ids.push_back(int(islandID));
  }
  return ids;
}

void CFeatureAutoSelectIslands::OnCommandEvent(CCommandEvent& event)
{
  if (event.id != JIXID_AUTOSELECT_ISLAND_SELECT_UI) {
    CFeature::OnCommandEvent(event);
    return;
  }
  // Outside island mode the filters mean nothing: the island selection is left as it is.
  if (!CAppData::GetEditMode().HasMode(CEditMode::ELEMENT_ISLAND))
    return;
  CApp& app = App();
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  params.SetPrimType(NJIX::PRIMTYPE_ISLAND);
  params.Enable(NJIX::T_SELECT_SELECT);
  // The reset makes the listed islands replace the old selection instead of adding to it. The list
  // is empty when no island passes.
  params.Enable(NJIX::T_SELECT_RESET_BEFORE);
  params.Enable(NJIX::T_SELECT_LIST);
  // The ids are worked out at the click, for the view the event came from, and not when the
  // command runs. Changes to the variables after this point do not affect the queued selection.
  params.Add("IDs", NJIX::CRef(IslandsToSelect(app.EvtToVP(event.objectId))));
  app.ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
}
