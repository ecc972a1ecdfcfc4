/*
 * Fills four list boxes from the groupings of the current mesh and turns the chosen rows into
 * commands. Clicks arrive by two routes: the plain Select and Append buttons and double-clicks
 * reach OnWindowEvent and end in Select, while the registered distribute buttons reach
 * OnCommandEvent and end in DistributeInTiles or DistributeInGroups. Both routes first check the
 * selection mode, then work from row numbers, so the lists must keep the order in which Rows
 * returns its entries. Nothing here edits the mesh directly. The version stamps in m_filled decide
 * when a list is refilled.
 */
#include "app/panels/CFeatureModelGroupSelect.h"

#include "app/base/CAppData.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxText.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParamsPack.h"
#include "lib/params/CTaskParamsSelect.h"

#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace NModelGroupSelect;

// Read by the visibility condition set in the constructor and written by OnCloseEvent; both must
// use the same path or closing would not hide the window.
const char* const kShownPath = "Vars.UI.Display.DialogPolygroupSelectionShown";
const char* const kTitle = "Objects / Materials / Poly Groups / Smoothing groups Selection Tool";

CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

const NJIX::CMultiMeshUV& Mesh()
{
  // std::as_const restricts the call to const members, so the mesh is only read through this
  // helper.
  return std::as_const(CAppData::GetLib()).GetMultiMesh();
}

NJIX::CRef RootGroup()
{
  return std::as_const(*CAppData::GetData()).GetRef("Lib.Mesh.RootGroup");
}

// What a distribute button does: the list it reads and whether it fills tiles.
struct CDistribute {
  JIXIDS button;
  KINDS kind;
  bool tiles;
};

// One row for each pairing of the four lists with the two destinations. OnCommandEvent recognises
// its buttons through this table alone, so a distribute button without a row here would be passed
// to the base class.
const CDistribute kDistributes[] = {
    {JIXID_FILE_DATA_SELECT_MATERIALS_TO_TILES_UI, KIND_MATERIALS, true},
    {JIXID_FILE_DATA_SELECT_OBJECTS_TO_TILES_UI, KIND_OBJECTS, true},
    {JIXID_FILE_DATA_SELECT_FILE_GROUPS_TO_TILES_UI, KIND_POLYGROUPS, true},
    {JIXID_FILE_DATA_SELECT_FILE_SMOOTHING_GROUPS_TO_TILES_UI, KIND_SMOOTHING, true},
    {JIXID_FILE_DATA_SELECT_OBJECTS_TO_GROUPS_UI, KIND_OBJECTS, false},
    {JIXID_FILE_DATA_SELECT_MATERIALS_TO_GROUPS_UI, KIND_MATERIALS, false},
    {JIXID_FILE_DATA_SELECT_FILE_GROUPS_TO_GROUPS_UI, KIND_POLYGROUPS, false},
    {JIXID_FILE_DATA_SELECT_FILE_SMOOTHING_GROUPS_TO_GROUPS_UI, KIND_SMOOTHING, false},
};

const CDistribute* DistributeOf(int button)
{
  for (const CDistribute& distribute : kDistributes)
    if (int(distribute.button) == button)
      return &distribute;
  // Null tells OnCommandEvent that the id is not a distribute button.
  return nullptr;
}

// The selection key of a list.
const std::string& SelectKey(KINDS kind)
{
  switch (kind) {
    case KIND_OBJECTS: return NJIX::T_SELECT_OBJECTS;
    case KIND_MATERIALS: return NJIX::T_SELECT_MATERIALS;
    case KIND_POLYGROUPS: return NJIX::T_SELECT_POLY_GROUPS;
    // Leaves the switch for the return below it, which also gives the function a result on every
    // path.
    case KIND_SMOOTHING: break;
  }
  return NJIX::T_SELECT_SMOOTH_GROUPS;
}

// Gives an empty reference when the mesh has no such grouping; UpdateFromData turns that into
// stamp 0.
NJIX::CRef SourceStamp(const NJIX::CVal& mesh, KINDS kind)
{
  return mesh.Exists(SourceKey(kind)) ? mesh.GetRef(SourceKey(kind)) : NJIX::CRef();
}

}

CFeatureModelGroupSelect::CFeatureModelGroupSelect(wxWindow* parent, int id)
{
  SetLabel("Model Group Selector");
  SetVisibleCondition(NJIX::CRef(new CBinder(kShownPath, NJIX::CVal())));
  const auto button = [this](JIXIDS feature, const char* label, const char* help) {
    RegButton(feature, NJixIds::MacroName(feature), label, "", help, -1, -1);
  };
  button(JIXID_FILE_DATA_SELECT_MATERIALS_TO_TILES_UI, "Distribute in Tiles Using Material File Data",
         "Distribute islands in available tiles by material ID.");
  button(JIXID_FILE_DATA_SELECT_OBJECTS_TO_TILES_UI, "Distribute in Tiles Using Object File Data",
         "Distribute islands in available tiles by object ID.");
  button(JIXID_FILE_DATA_SELECT_FILE_GROUPS_TO_TILES_UI, "Distribute in Tiles Using Group File Data",
         "Distribute islands in available tiles by group ID.");
  button(JIXID_FILE_DATA_SELECT_FILE_SMOOTHING_GROUPS_TO_TILES_UI, "Distribute in Tiles Using Smoothing Group File Data",
         "Distribute islands in available tiles by smoothing groups ID.");
  button(JIXID_FILE_DATA_SELECT_OBJECTS_TO_GROUPS_UI, "Distribute in New Groups Using Object File Data",
         "Distribute islands in new groups by object ID.");
  button(JIXID_FILE_DATA_SELECT_MATERIALS_TO_GROUPS_UI, "Distribute in New Groups Using Material File Data",
         "Distribute islands in new groups by material ID.");
  button(JIXID_FILE_DATA_SELECT_FILE_GROUPS_TO_GROUPS_UI, "Distribute in New Groups Using Group File Data",
         "Distribute islands in new groups  by group ID.");
  button(JIXID_FILE_DATA_SELECT_FILE_SMOOTHING_GROUPS_TO_GROUPS_UI, "Distribute in New Groups Using Smoothing File Data",
         "Distribute islands in new groups by smoothing groups ID.");
  // Fresh stamps: the first refresh fills every list.
  for (NJIX::CVersion& stamp : m_filled)
    stamp = NJIX::CVersion();
  // Without a parent only the buttons are registered and the list pointers stay null, which is why
  // UpdateFromData and ChosenRows test them. The call made here runs this class's own
  // CreateWindow, since a virtual call inside a constructor does not reach a derived class.
  if (parent != nullptr)
    CreateWindow(parent, id, WIN_FRAME, wxDefaultSize, kTitle);
}

CFeatureModelGroupSelect::~CFeatureModelGroupSelect()
{
  // The weak reference is null once wxWidgets has destroyed the window. If the window is still
  // there, its close handler holds `this` and has to be removed before this object goes.
  if (wxWindow* window = m_window.get())
    window->Unbind(wxEVT_CLOSE_WINDOW, &CFeatureModelGroupSelect::OnCloseEvent, this);
}

wxWindow* CFeatureModelGroupSelect::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                 const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  m_window = window;
  using namespace NWxFeatureControls;
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(window, wxID_ANY,
                               "TIP: In primitive edge selection mode, this dialog will select the polygon set's "
                               "frontiers, not the edges that are included in them."),
              0, wxALIGN_CENTER | wxALL, 10);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  // The order here only decides the layout from left to right. Each list is stored under its kind,
  // so columns can be moved without touching the code that reads m_lists.
  const struct {
    KINDS kind;
    const char* title;
    JIXIDS tiles;
    JIXIDS groups;
  } columns[] = {
      {KIND_OBJECTS, "Objects", JIXID_FILE_DATA_SELECT_OBJECTS_TO_TILES_UI, JIXID_FILE_DATA_SELECT_OBJECTS_TO_GROUPS_UI},
      {KIND_MATERIALS, "Materials", JIXID_FILE_DATA_SELECT_MATERIALS_TO_TILES_UI,
       JIXID_FILE_DATA_SELECT_MATERIALS_TO_GROUPS_UI},
      {KIND_POLYGROUPS, "Polygroups", JIXID_FILE_DATA_SELECT_FILE_GROUPS_TO_TILES_UI,
       JIXID_FILE_DATA_SELECT_FILE_GROUPS_TO_GROUPS_UI},
      {KIND_SMOOTHING, "Smoothing Groups", JIXID_FILE_DATA_SELECT_FILE_SMOOTHING_GROUPS_TO_TILES_UI,
       JIXID_FILE_DATA_SELECT_FILE_SMOOTHING_GROUPS_TO_GROUPS_UI},
  };
  const int box = GetBoxMargin();
  for (const auto& column : columns) {
    auto* panel = new CJIXPanel(wxVERTICAL, window, column.title, 0, CJIXPanel::STYLE_NO_TOGGLE, wxALL, 0);
    // wxLB_EXTENDED lets several rows be chosen with Shift and Ctrl; each chosen row then counts
    // separately in Select and in the distribute actions.
    auto* list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(-1, 300), 0, nullptr,
                               wxLB_EXTENDED | wxBORDER_NONE);
    list->Bind(wxEVT_LISTBOX_DCLICK, &CFeatureModelGroupSelect::OnWindowEvent, this);
    // wxWidgets owns the list through its parent panel; the array only keeps a pointer to it.
    m_lists[std::size_t(column.kind)] = list;
    panel->Add(list, 1, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
    panel->Add(new wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(10, 10)), 0, 0, 0,
               CJIXPanel::VISIBILITY_CONTENT);
    auto* select = new CJIXStaticBoxSizer(wxHORIZONTAL, panel, "Select", box, 0);
    const int selectId = SelectButtonId(column.kind);
    // The two ids are consecutive, and OnWindowEvent relies on that. For a kind whose value is 2,
    // Select gets 31000 + 2 * 2 = 31004 and Append gets 31005.
    for (const auto& [buttonId, text] : {std::pair{selectId, "Select"}, std::pair{selectId + 1, "Append"}}) {
      auto* plain = new CJIXButton(select, buttonId, wxString(text));
      plain->Bind(wxEVT_BUTTON, &CFeatureModelGroupSelect::OnWindowEvent, this);
      select->Add(plain, 1, wxEXPAND, 0);
    }
    panel->Add(select, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
    auto* distribute = new CJIXStaticBoxSizer(wxHORIZONTAL, panel, "Distribute", box, 0);
    // Unlike the plain buttons above, these are made from feature ids, so their clicks come back
    // through OnCommandEvent and not OnWindowEvent.
    distribute->Add(CreateButton(*this, distribute, column.tiles, "In Tiles", wxDefaultSize, 0), 1, wxEXPAND, 0);
    distribute->Add(CreateButton(*this, distribute, column.groups, "In New Groups", wxDefaultSize, 0), 1, wxEXPAND, 0);
    panel->Add(distribute, 0, wxEXPAND, 0, CJIXPanel::VISIBILITY_CONTENT);
    lists->Add(panel, 1, wxEXPAND | wxALL, 10);
  }
  column->Add(lists, 1, wxEXPAND, 0);
  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureModelGroupSelect::OnCloseEvent, this);
  window->SetSizer(column);
  // Makes the size the content needs the window's minimum, so the columns cannot be squeezed below
  // it by resizing.
  column->SetSizeHints(window);
  window->Fit();
  return window;
}

// The event is handled without Skip(), so the default wxWidgets handler, which would destroy the
// frame, does not run. Setting the flag to false makes the visibility condition fail, and setting
// it to true later can show the same window again.
void CFeatureModelGroupSelect::OnCloseEvent(wxCloseEvent&)
{
  // Hidden by its flag, never destroyed.
  App().ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(kShownPath, NJIX::CRef(false), false, false), true,
                       false, false);
}

void CFeatureModelGroupSelect::UpdateFromData(const NJIX::CRef&)
{
  const NJIX::CMultiMeshUV& mesh = Mesh();
  for (const KINDS kind : {KIND_OBJECTS, KIND_MATERIALS, KIND_SMOOTHING, KIND_POLYGROUPS}) {
    const NJIX::CRef source = SourceStamp(mesh, kind);
    // No source stands as stamp 0, so a mesh without groupings empties the lists once.
    const NJIX::CVersion stamp = source ? source->GetVersion() : NJIX::CVersion(0);
    NJIX::CVersion& filled = m_filled[std::size_t(kind)];
    // Refilling clears the user's selection and costs a pass over the mesh's groupings, so a list
    // whose source has the same version is left alone.
    if (stamp == filled)
      continue;
    filled = stamp;
    wxListBox* list = m_lists[std::size_t(kind)];
    if (list == nullptr)
      continue;
    list->Clear();
    // The list box is not sorted, so row n on screen stays entry n of Rows. Select depends on this
    // when it maps a chosen row back to its name.
    for (const std::string& row : Rows(mesh, kind))
      list->Append(NWxText::FromBytes(row));
  }
}

std::vector<int> CFeatureModelGroupSelect::ChosenRows(KINDS kind) const
{
  std::vector<int> rows;
  wxListBox* list = m_lists[std::size_t(kind)];
  if (list == nullptr)
    return rows;
  wxArrayInt chosen;
  list->GetSelections(chosen);
  // Copied into a standard vector, so the callers need no wxWidgets types.
  for (const int row : chosen)
    rows.push_back(row);
  // Later steps pair sets with tiles or new names by position, so the rows are handed on in screen
  // order whatever order wxWidgets reports them in.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Has a side effect: a refusal shows the warning box. Call it once for each user action, and only
// when that action is really about to start.
bool CFeatureModelGroupSelect::ModeAccepted() const
{
  const NJIX::PRIMTYPES type = CAppData::GetEditMode().GetPrimType();
  if (type == NJIX::PRIMTYPE_EDGE || type == NJIX::PRIMTYPE_TRI || type == NJIX::PRIMTYPE_ISLAND)
    return true;
  App().GetPort().ShowTitledBox(CAppPort::BOX_WARNING, "Warning",
                                "Group Selection works only in edge, polygon or island selection mode.");
  return false;
}

void CFeatureModelGroupSelect::OnWindowEvent(wxCommandEvent& event)
{
  // The busy test comes first, so a click during a running command is dropped silently, without
  // the mode warning.
  if (App().IsBusy() || !ModeAccepted())
    return;
  for (const KINDS kind : {KIND_OBJECTS, KIND_MATERIALS, KIND_POLYGROUPS, KIND_SMOOTHING}) {
    // A double-click is matched by the list that sent it, since the lists share wxID_ANY and have
    // no fixed id to compare. It acts like the Select button: the earlier selection is replaced.
    const bool doubleClick =
        event.GetEventType() == wxEVT_LISTBOX_DCLICK && event.GetEventObject() == m_lists[std::size_t(kind)];
    if (doubleClick || event.GetId() == SelectButtonId(kind)) {
      Select(kind, true);
      return;
    }
    // Append differs from Select only in the `false`, which leaves out the reset of the current
    // selection.
    if (event.GetId() == SelectButtonId(kind) + 1) {
      Select(kind, false);
      return;
    }
  }
}

void CFeatureModelGroupSelect::OnCommandEvent(CCommandEvent& event)
{
  const CDistribute* distribute = DistributeOf(event.id);
  if (distribute == nullptr) {
    // Ids outside the table keep the base class's handling; dropping this call would silence them.
    CFeature::OnCommandEvent(event);
    return;
  }
  if (!ModeAccepted())
    return;
  if (distribute->tiles)
    DistributeInTiles(distribute->kind);
  else
    DistributeInGroups(distribute->kind);
}

// Builds one select command from the chosen rows, for the primitive type of the current edit mode.
// With no row chosen the list of names is empty but the command is still sent, including the reset
// flag if `reset` is true.
void CFeatureModelGroupSelect::Select(KINDS kind, bool reset)
{
  const NJIX::CMultiMeshUV& mesh = Mesh();
  // The names are read again from the mesh and not from the list box, whose text has gone through
  // a conversion for display. The task therefore gets the bytes the mesh holds.
  const std::vector<std::string> rows = Rows(mesh, kind);
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  params.SetPrimType(CAppData::GetEditMode().GetPrimType());
  if (reset)
    params.Enable(NJIX::T_SELECT_RESET_BEFORE);
  params.Enable(NJIX::T_SELECT_SELECT);
  // The names travel as values of the table; only the log's Lua writer turns them into text.
  const std::string key(NJIX::CVal::PathOf(SelectKey(kind)));
  // Smoothing groups are sent as integers, the other kinds as strings. A row "12" becomes the
  // value 12; std::stoi throws on text that does not start with a number, so Rows must give
  // numbers for this kind.
  if (kind == KIND_SMOOTHING) {
    std::vector<int> values;
    for (const int row : ChosenRows(kind))
      if (std::size_t(row) < rows.size())
        values.push_back(std::stoi(rows[std::size_t(row)]));
    params.Add(key, NJIX::CRef(std::move(values)));
  } else {
    std::vector<std::string> names;
    for (const int row : ChosenRows(kind))
      if (std::size_t(row) < rows.size())
        names.push_back(rows[std::size_t(row)]);
    params.Add(key, NJIX::CRef(std::move(names)));
  }
  App().ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
}

std::vector<std::vector<int>> CFeatureModelGroupSelect::IslandSets(KINDS kind) const
{
  const NJIX::CMultiMeshUV& mesh = Mesh();
  std::vector<std::uint32_t> polyIsland;
  // Builds a table from polygon to island: entry n is the sub-mesh id of the polygon with global
  // id n. The loop must keep every entry in order, because the position is the polygon id.
  for (const NJIX::CMultiMeshUV::SDoubleSubID& ids : mesh.GetPolyGlobIDToDoubleSubID())
    polyIsland.push_back(ids.SubMeshID);
  // The namespace is spelled out because the member function of the same name hides the free one.
  return NModelGroupSelect::IslandSets(mesh, kind, ChosenRows(kind), polyIsland, mesh.GetSubMeshsNB());
}

// Moves the islands of set i into tile i with one command a set, then packs. The sets, the tiles
// and the tile selection are all read before the first command goes out, so they describe the same
// state.
void CFeatureModelGroupSelect::DistributeInTiles(KINDS kind)
{
  CApp& app = App();
  const std::vector<std::vector<int>> sets = IslandSets(kind);
  const NJIX::CRef root = RootGroup();
  const bool tileSelected = AnyTileSelected(root);
  const std::vector<std::string> tiles = DestinationTiles(root, tileSelected);
  // Checked before anything is sent, so a shortage changes nothing: 3 sets and 2 tiles show the
  // box and stop. With 2 sets and 3 tiles the third tile simply receives no set.
  if (tiles.size() < sets.size()) {
    app.GetPort().ShowTitledBox(CAppPort::BOX_INFO, "Not enough destination tiles",
                                ShortageText(sets.size(), tiles.size()));
    return;
  }
  for (std::size_t i = 0; i < sets.size(); ++i) {
    NJIX::CTaskIslandGroupParams params(NJIX::VP_ADDDEFAULT);
    params.Add("IslandIDs", NJIX::CRef(sets[i]));
    params.Add("GroupPath", NJIX::CRef(tiles[i]));
    params.Add("AutoDelete", NJIX::CRef(true));
    app.PostCommand(JIXID_CMD_ISLAND_GROUPS, params, true);
  }
  const CAppPrefs& prefs = CAppData::GetPrefs();
  NJIX::CTaskPackParams pack(NJIX::VP_ADDDEFAULT);
  pack.SetInt("RecursionDepth") = prefs.GetBool("PackOptions.__Recursive") ? 1000 : 1;
  pack.Enable(NJIX::T_PACK_TRANSLATE);
  const int displayLevel = prefs.GetInt("Viewport.InteractiveDisplayLevel");
  // A level of zero or less is not passed on, so the preference then has no say in the pack
  // command.
  if (displayLevel > 0)
    pack.Add("DisplayLevel", NJIX::CRef(displayLevel));
  pack.Add("LayoutScalingMode", NJIX::CRef(2));
  pack.Add("Rotate.Mode", NJIX::CRef(0));
  pack.Add("Scaling.Mode", NJIX::CRef(0));
  // The same flag chose the destination tiles above, so the pack is told to follow the tile
  // selection exactly when the destinations were looked up with it.
  if (tileSelected)
    pack.Enable(NJIX::T_PACK_PROCESS_TILE_SELECTION);
  app.ExecuteCommand(JIXID_CMD_PACK, pack, true, false, false);
}

// Sends each set to a group name of its own. Names are made to fit the number of sets, so there is
// no shortage to test for as there is with tiles, and no pack command follows.
void CFeatureModelGroupSelect::DistributeInGroups(KINDS kind)
{
  CApp& app = App();
  const std::vector<std::vector<int>> sets = IslandSets(kind);
  std::vector<std::string> names;
  // The cast throws std::bad_cast if the root is of another type. The names collected here are
  // those already taken, which NewGroupNames is given along with the number of names needed.
  dynamic_cast<const NJIX::CSubMeshGroup&>(*RootGroup()).GetNames(names, true);
  const std::vector<std::string> fresh = NewGroupNames(std::set<std::string>(names.begin(), names.end()), sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    NJIX::CTaskIslandGroupParams params(NJIX::VP_ADDDEFAULT);
    params.Add("IslandIDs", NJIX::CRef(sets[i]));
    // Each new group is addressed directly under the root's children, not inside an existing
    // group. `fresh[i]` belongs to `sets[i]`, so both lists must have the same length and order.
    params.Add("GroupPath", NJIX::CRef("RootGroup.Children." + fresh[i]));
    params.Add("AutoDelete", NJIX::CRef(true));
    app.PostCommand(JIXID_CMD_ISLAND_GROUPS, params, true);
  }
}
