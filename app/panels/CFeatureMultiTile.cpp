/*
 * Shows and changes the number of UV tile columns and rows, the way tile ids are written, and
 * whether islands are redistributed before packing. The two counts are display only: their binders
 * read the data tree, and an edit goes through OnSpinEvent as an island group command, after which
 * the fields show whatever the tree then holds. The radio buttons and the toggle are bound
 * straight to preferences, so OnCommandEvent has nothing to store and only shows a warning.
 * UpdateFromData keeps a copy of the row count under "NV".
 */
#include "app/panels/CFeatureMultiTile.h"

#include "app/base/CAppData.h"
#include "app/base/CAppPrefs.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"
#include "lib/core/TaskConstants.h"
#include "lib/params/CTaskParamsPack.h"

#include <wx/sizer.h>


namespace {

CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// With a fixed value the control stands for that one value of the path, as the radio buttons need;
// without one it follows the path's own value, as the toggle does.
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// Shows the int at `path` and writes nothing. The counts are computed from the tile groups in
// place: a plain binder's copy of the value has no group above it to count from.
NJIX::CRef Shows(const char* path)
{
  // The lambda reads the tree each time it runs, so no count is cached. It captures the bare
  // pointer, so `path` must outlive the binder, as a string constant does.
  return NJIX::CRef(new CCustomBinder(
      NJIX::VT_INT, [path](CCustomBinder& binder) { binder.SetComputed().SetInt() = CAppData::GetData()->GetInt(path); },
      {}));
}

}

// Neither parameter is used: the constructor registers the controls, and the window exists only
// after CreateWindow.
CFeatureMultiTile::CFeatureMultiTile(wxWindow*, int)
{
  SetLabel("MultiTile");
  SetHelp("This feature controls the UV Tile grid. As it is sometimes more appropriate to place islands into several "
          "tiles instead of a single one, this feature gives the possibility to create a grid of UV tiles.\n\t\t   "
          "Notice that the packing algorithm will distribute the islands into the available or active tiles when "
          "pressing 'P'. If you don't want the island by redistributed into the available tiles, select the islands "
          "before pressing 'P'. Selected islands will be transformed and each of them will remain in their current "
          "tile");
  const auto name = [](JIXIDS id) { return NJixIds::MacroName(id); };
  // The counts show the library's values but write nothing: a change goes through OnSpinEvent.
  RegInt(JIXID_MULTI_TILE_NBU_UI, name(JIXID_MULTI_TILE_NBU_UI), "UV Multi-tile Column Count",
         "Number of columns of the multi UV tiles.", 1, 10, 1, 10)
      .SetValueBinder(Shows(kColumnsPath));
  // Rows may go up to 1000 while columns stop at 10. UDIM numbering has ten columns a row: counted
  // from 0, tile (u, v) is 1001 + u + 10 * v, so an eleventh column (10, 0) would be 1011, the
  // same number as (0, 1).
  RegInt(JIXID_MULTI_TILE_NBV_UI, name(JIXID_MULTI_TILE_NBV_UI), "UV Multi-tile Row Count",
         "Number of rows of UV the multi UV tiles.", 1, 1000, 1, 1000)
      .SetValueBinder(Shows(kRowsPath));
  // The three radio buttons share this path and differ only in the fixed value, so choosing one
  // deselects the others.
  const char* const display = "Prefs.Viewport.TileIDDisplay";
  RegRadio(JIXID_MULTI_TILE_ID_DISPLAY_UDIM_UI, name(JIXID_MULTI_TILE_ID_DISPLAY_UDIM_UI),
           Bound(display, NJIX::CVal("UDim")), "UDIM Tile Display mode", "",
           "Use UDIM convention to display the tile id.", -1, -1);
  RegRadio(JIXID_MULTI_TILE_ID_DISPLAY_U0_V0_UI, name(JIXID_MULTI_TILE_ID_DISPLAY_U0_V0_UI),
           Bound(display, NJIX::CVal("_u_v")), "_u_u Tile Display mode", "",
           "Use _u_v convention to display the tile id (indexes start from 0).", -1, -1);
  RegRadio(JIXID_MULTI_TILE_ID_DISPLAY_U1_V1_UI, name(JIXID_MULTI_TILE_ID_DISPLAY_U1_V1_UI),
           Bound(display, NJIX::CVal("_U_V")), "_U_V Tile Display mode", "",
           "Use _U_V convention to display the tile id (indexes start from 1).", -1, -1);
  RegToggle(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE, name(JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE),
            Bound("Prefs.Layout.DistributeEvenly"), "Redistribute", "",
            "Redistribute evenly all active islands into active tiles before packing. If disabled, the islands will "
            "remains in their current respective tile.",
            -1, -1);
  // Must exist as an integer before the first refresh, because UpdateFromData throws when the
  // entry is absent or of another type.
  Add("NV", NJIX::CRef(0));
}

CFeatureMultiTile::~CFeatureMultiTile() = default;

void CFeatureMultiTile::UpdateFromData(const NJIX::CRef&)
{
  const NJIX::CRef& local = GetRef("NV");
  // Checked before the write, so a replaced entry is reported with its actual type, or VT_NONE for
  // a null reference, and is not overwritten.
  if (!local || local->GetType() != NJIX::VT_INT)
    throw NJIX::CExBadType("NV", NJIX::VT_INT, local ? local->GetType() : NJIX::VT_NONE);
  SetRef("NV")->SetInt() = CAppData::GetData()->GetInt(kRowsPath);
}

void CFeatureMultiTile::OnSpinEvent(CCommandEvent& event)
{
  // Only the two count fields are handled here; spin events of other controls are ignored.
  if (event.id != JIXID_MULTI_TILE_NBU_UI && event.id != JIXID_MULTI_TILE_NBV_UI)
    return;
  // The command carries just the count that was edited. Setting the columns to 4 sends 4 columns
  // and no row count.
  NJIX::CTaskIslandGroupParams params(NJIX::VP_ADDDEFAULT);
  params.Add(NJIX::T_ISLAND_GROUP_GROUP_PATH, NJIX::CRef("RootGroup"));
  params.Add(NJIX::T_ISLAND_GROUP_MODE, NJIX::CRef("SetMultiTileLayout"));
  // The other count is left out: the task keeps the group's own.
  params.Add(event.id == JIXID_MULTI_TILE_NBU_UI ? NJIX::T_ISLAND_GROUP_TILES_COLUMNS : NJIX::T_ISLAND_GROUP_TILES_ROWS,
             NJIX::CRef(event.integer));
  App().ExecuteCommand(JIXID_CMD_ISLAND_GROUPS, params, true, false, false);
}

// Changes no setting itself. The toggle's binding stores the new value, and this handler only
// decides whether the user sees the warning.
void CFeatureMultiTile::OnCommandEvent(CCommandEvent& event)
{
  if (event.id != JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE)
    return;
  // The toggle's own set command has not run yet: the tree still holds the value from before the
  // click, so true means the click switches redistribution off.
  const CAppPrefs& prefs = App().GetPrefs();
  // The box appears only if this warning is still enabled and redistribution was on before the
  // click. Switching it on finds false here and stays silent. Paths are relative to the
  // preferences, so "Layout.DistributeEvenly" is the toggle's "Prefs.Layout.DistributeEvenly".
  if (!prefs.GetBool("UI.WarningBox.Redistribute") || !prefs.GetBool("Layout.DistributeEvenly"))
    return;
  NInformationBox::Show("UI.WarningBox.Redistribute", kRedistributeWarning, false, askInformation);
}

wxWindow* CFeatureMultiTile::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                          const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  const int border = GetBorder();
  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* counts = new wxBoxSizer(wxVERTICAL);
  // The gap under the first field equals the spacer between the two button rows on the right,
  // which keeps both columns aligned.
  counts->Add(CreateCtrlInt(*this, window, JIXID_MULTI_TILE_NBU_UI, wxSize(50, -1), 0, " "), 1, wxEXPAND | wxBOTTOM,
              border);
  counts->Add(CreateCtrlInt(*this, window, JIXID_MULTI_TILE_NBV_UI, wxSize(50, -1), 0, " "), 1, wxEXPAND, 0);
  row->Add(counts, 1, wxEXPAND, 0);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(CreateButton(*this, window, JIXID_MULTI_TILE_REDISTRIBUTE_EVENLY_ENABLE, "Redistribute", wxDefaultSize, 0),
             1, wxEXPAND, 0);
  right->AddSpacer(border);
  auto* ids = new wxBoxSizer(wxHORIZONTAL);
  const struct {
    JIXIDS id;
    const char* label;
  } buttons[] = {{JIXID_MULTI_TILE_ID_DISPLAY_UDIM_UI, "UDIM"},
                 {JIXID_MULTI_TILE_ID_DISPLAY_U0_V0_UI, "_u_v"},
                 {JIXID_MULTI_TILE_ID_DISPLAY_U1_V1_UI, "_U_V"}};
  for (const auto& button : buttons)
    ids->Add(CreateButton(*this, window, button.id, button.label, wxDefaultSize, 0), 1, wxEXPAND, 0);
  right->Add(ids, 1, wxEXPAND, 0);
  // Proportion 0 keeps the buttons at their natural width, so extra width goes to the count
  // fields, added with 1.
  row->Add(right, 0, wxEXPAND, 0);
  outer->Add(row, 1, wxEXPAND | wxALL, border);
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureMultiTile::OnCloseEvent, this);
  window->SetSizer(outer);
  outer->Fit(window);
  return window;
}

// The window is neither hidden nor destroyed: the veto tells the caller of Close() that the close
// did not happen.
void CFeatureMultiTile::OnCloseEvent(wxCloseEvent& event)
{
  event.Veto();
}
