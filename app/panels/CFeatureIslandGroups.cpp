/*
 * Runs the island-group panel: its buttons become commands on the group tree, and each listed
 * group after the root gets a frame widget in the UV view. A group is known by its position in the
 * list that GroupList reads from the tree; RebuildAll encodes that position in the colour indexes
 * of the frame, and Picked decodes it when the mouse comes back. Mouse events drive a state
 * machine whose states resize a box or select, again through commands. UpdateFromData then
 * rebuilds the frames from the tree. m_widgets owns the frames and m_glWidgets holds raw pointers
 * to them, so both must change together.
 */
#include "app/panels/CFeatureIslandGroups.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/base/CEditModeBoolBinder.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CGLWidgetIds.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/main/CApp.h"
#include "app/panels/CFeatureAlignStraightenFlip.h"
#include "app/panels/NIslandGroupFrames.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCustomBinder.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/viewport/COperation.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsPack.h"
#include "lib/params/CTaskParamsSelect.h"

#include <wx/sizer.h>

#include <algorithm>
#include <typeinfo>

namespace {

namespace F = NIslandGroupFrames;
using Op = COperation;

// The texture quad and the margin rectangle share layer 3, island outlines use 7, and box edges
// and labels use 13. Layer 14 is the indexed one: it is added apart with AddIndexedLayer and
// handed to each label together with its colour index.
constexpr unsigned kTextureLayer = 3;
constexpr unsigned kOutlineLayer = 7;
constexpr unsigned kFrameLayer = 13;
constexpr unsigned kPickLayer = 14;

// The cast is to a reference, so it throws std::bad_cast instead of giving null when the current
// application data is not a CApp.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

NJIX::CMultiMeshUV& Mesh()
{
  return CAppData::GetLib().GetMultiMesh();
}

// The key is also the first part of every path that GroupList, FreshGroupPath and the commands
// use, so they all start from the same node.
NJIX::CRef GroupRoot()
{
  return Mesh().Ref("RootGroup");
}

// The path is a full one, with its "Vars." prefix. VarsBool reads the same variables from the Vars
// node itself and so leaves the prefix out: "Vars.Groups.ShowLabels" here is "Groups.ShowLabels"
// there.
NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

// Looks at the element mode alone, so the buttons that use it stay enabled in island mode with
// nothing selected.
NJIX::CRef IslandMode()
{
  return NJIX::CRef(new CEditModeBoolBinder(CEditMode::ELEMENT_ISLAND));
}

// Island mode with active islands in the panel's views.
NJIX::CRef IslandModeWithSelection()
{
  // The value is computed by the callback, not stored. The selection is looked up only when the
  // mode test has passed, so outside island mode the answer is false without a query.
  return NJIX::CRef(new CCustomBinder(
      NJIX::VT_BOOL,
      [](CCustomBinder& binder) {
        bool on = CAppData::GetEditMode().GetElementMode() == CEditMode::ELEMENT_ISLAND;
        if (on)
          on = CApp::NonEmptySelection(CAppData::VIEWPORTS(App().EvtToVP(std::nullopt)), false);
        binder.SetComputed().SetBool() = on;
      },
      {}));
}

bool VarsBool(const std::string& path)
{
  return CAppData::GetVars().GetBool(path);
}

NJIX::CRef Ints(const std::vector<int>& ids)
{
  return NJIX::CRef(ids, NJIX::VP_NONE);
}

// Shared by the three stacking commands (similar, selected and overlapped), so that the groups
// they make carry the same mark.
NJIX::CRef StackedProperties()
{
  NJIX::CRef properties(NJIX::VT_TABLE);
  properties->Add("Pack.Stacked", NJIX::CRef(true));
  return properties;
}

// Callers add only the keys they need. Create and Stack Selected add no "Mode" and so depend on
// the defaults asked for here.
NJIX::CTaskIslandGroupParams GroupParams()
{
  return NJIX::CTaskIslandGroupParams(NJIX::VP_ADDDEFAULT);
}

CColourf WithAlpha(CColourf colour, float alpha)
{
  colour.a = alpha;
  return colour;
}

// Turns byte channels into the 0 to 1 range of CColourf: 51 becomes 0.2 and 255 becomes 1. The 3D
// background colour serves as ink because the label rectangles are filled with the state colour.
CColourf LabelTextColour()
{
  const AppTools::CColour& c = CFeatureColorDB::Background3DUp;
  return CColourf{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// A drawable of the UV view only, in `layer`.
CJIXGLWidget::CGLDrawable Drawable(unsigned layer, const CColourf& colour, float width)
{
  CJIXGLWidget::CGLDrawable drawable;
  drawable.layer = layer;
  drawable.uvOnly = true;
  drawable.pen.colour = colour;
  drawable.pen.width = width;
  return drawable;
}

// Adds two vertices for one line, so a set of n segments holds 2n vertices. The caller counts the
// segments itself and passes that count to the set.
void Segment(CDispPrimSet& set, const NJIX::CVector3& a, const NJIX::CVector3& b)
{
  set.SetUVW().Push(a);
  set.SetUVW().Push(b);
}

}

// --- construction

CFeatureIslandGroups::CFeatureIslandGroups()
{
  SetLabel("Island Groups");
  SetHelp("Island groups classify islands and keep them together: a group is packed as one block, and its islands "
          "can be packed inside it. Double-click an island to select every island of its group. Islands of a stack "
          "group lie over each other: they are never packed again and move only with the group as a whole. In the UV "
          "view each group has a frame: click its name to select the group, click \"islands\" to select its islands, "
          "drag the ratio label to resize its box.");
  // Registers a button under the macro name derived from its id. An empty reference as the last
  // argument sets no enable condition. The three stacking buttons pass a real column and row and
  // are shown as bitmap buttons by CreateWindow; the others pass -1 and are shown with text.
  const auto button = [this](JIXIDS id, const char* label, const char* hotkey, const char* help, int column, int row,
                             NJIX::CRef enabled) -> CFeatureWidget& {
    CFeatureWidget& widget = RegButton(id, NJixIds::MacroName(id), label, hotkey, help, column, row);
    if (enabled)
      widget.SetEnableCondition(std::move(enabled));
    return widget;
  };
  button(JIXID_ISLAND_GROUPS_CREATE_UI, "Island Group Create Group", "G",
         "Create a new group using the current island/group selection.", -1, -1, IslandMode());
  button(JIXID_ISLAND_GROUPS_DELETE_UI, "Island Group Delete Group", "",
         "Delete groups using the current island/group selection.", -1, -1, IslandMode());
  button(JIXID_ISLAND_GROUPS_REMOVE_UI, "Island Group Remove from Group(s)", "Ctrl-G",
         "Remove selected island/group From their respective group using the current island/group selection.", -1,
         -1, IslandMode());
  button(JIXID_ISLAND_GROUPS_STACK_SIMILAR_UI, "Island Group Stack Similar", "Alt-G",
         "Put similar islands over each other so that they form a stack, then group them in stack mode. Applied on "
         "the selected islands. Any island in Group Stack will never be transformed again within the Group Stack, "
         "even if they are selected.",
         10, 10, IslandModeWithSelection());
  button(JIXID_ISLAND_GROUPS_STACK_SELECTED_UI, "Island Group Stack Selected", "Shift-Alt-G",
         "Group selected island in stack mode. Use that feature when you want to group and stack non-similar "
         "islands. Any island in Group Stack will never be transformed again within the Group Stack, even if they "
         "are selected.",
         10, 9, IslandModeWithSelection());
  // Has no enable condition because it can work without a selection: OnCommandEvent then chooses a
  // working set that is not limited to selected islands.
  button(JIXID_ISLAND_GROUPS_STACK_OVERLAPPED_UI, "Island Group Stack Overlapped", "Shift-Ctrl-G",
         "Detect overlapped island sets and create groups in stack mode for all of them.", 11, 9, {});
  // A toggle acts through the variable it is bound to. OnCommandEvent has no case for these ids;
  // CreateGroupWidget reads the variables when it next builds a frame.
  const auto toggle = [this](JIXIDS id, const char* label, const char* help, const char* path) {
    RegToggle(id, NJixIds::MacroName(id), Bound(path), label, "", help, -1, -1);
  };
  toggle(JIXID_ISLAND_GROUPS_ENABLE_OUTLINES_UI, "Island Group Show Outlines",
         "Show colored outlines around islands that are inside groups", "Vars.Groups.ShowOutlines");
  toggle(JIXID_ISLAND_GROUPS_ENABLE_BBOX_UI, "Island Group Show BBoxes",
         "Show colored bounding boxes around islands groups", "Vars.Groups.ShowBBoxes");
  toggle(JIXID_ISLAND_GROUPS_ENABLE_LABELS_UI, "Island Group Show Labels", "Show islands groups labels",
         "Vars.Groups.ShowLabels");
  button(JIXID_ISLAND_GROUPS_SELECT_ALL_UI, "Select All Groups", "", "Select all groups.", -1, -1, {});
  button(JIXID_ISLAND_GROUPS_SELECT_NONE_UI, "Deselect All Groups", "", "Deselect all groups.", -1, -1, {});
  BuildMachine();
}

CFeatureIslandGroups::~CFeatureIslandGroups()
{
  // The raw pointers are dropped first, since the widgets they point at are destroyed with the
  // members after this body. The index range is then given back for other owners to claim.
  m_glWidgets.clear();
  CGLWidgetIds::Get().Release(F::kIdOwner);
}

void CFeatureIslandGroups::BuildMachine()
{
  const COperation& ops = CFeatureViewport::GetOperations();
  // Makes a test for one role of a frame. An id that does not decode belongs to something else and
  // never matches, so the machine ignores it.
  const auto role = [](unsigned k) {
    return [k](int id) {
      const std::optional<F::SIndex> index = F::Decode(std::uint32_t(id));
      return index && index->role == k;
    };
  };
  using E = const CJIXGLMouseEvent;
  m_machine.PushState("Initial");
  // The three callbacks are the steps of a drag: 0 records the press, 1 follows the mouse and 2
  // ends it. The selection states below give only the first callback, so a click acts once.
  m_machine.PushState(
      "Handling", [this](E& e) { Handling(e, 0); }, [this](E& e) { Handling(e, 1); }, [this](E& e) { Handling(e, 2); });
  m_machine.PushState("Select", [this](E& e) { SelectGroupFrame(e, 0); });
  m_machine.PushState("SelectAdd", [this](E& e) { SelectGroupFrame(e, 1); });
  m_machine.PushState("DeSelect", [this](E& e) { SelectGroupFrame(e, 2); });
  m_machine.PushState("SelectContent", [this](E& e) { SelectGroupContent(e, 0); });
  m_machine.PushState("SelectAddContent", [this](E& e) { SelectGroupContent(e, 1); });
  m_machine.PushState("DeSelectContent", [this](E& e) { SelectGroupContent(e, 2); });
  // The resize label answers to select, translate, scale and rotate alike, with or without adding,
  // so a box can be resized whichever of these operations the press stands for.
  const std::vector<Op::OPERATIONS> drags = {Op::OPERATION_SELECT,           Op::OPERATION_SELECT_TRANSLATE,
                                             Op::OPERATION_SELECT_SCALE,     Op::OPERATION_SELECT_ROTATE,
                                             Op::OPERATION_ADD_SELECT,       Op::OPERATION_ADD_SELECT_TRANSLATE,
                                             Op::OPERATION_ADD_SELECT_SCALE, Op::OPERATION_ADD_SELECT_ROTATE};
  // OPERATION_SELECT also starts the selection states below. The role test keeps them apart: only
  // the resize label leads here.
  m_machine.PushTransition(ops.TransitorFactory(drags, true, role(F::ROLE_RESIZE)), "", "Handling");
  // The way back has no role test, so a drag also ends when the button is released away from the
  // label.
  m_machine.PushTransition(ops.InvertedTransitorFactory(drags, false), "Handling", "Initial");
  const std::pair<Op::OPERATIONS, const char*> selections[] = {
      {Op::OPERATION_SELECT, "Select"}, {Op::OPERATION_ADD_SELECT, "SelectAdd"}, {Op::OPERATION_DESELECT, "DeSelect"}};
  // Makes a pair of transitions for each of the six role and operation combinations. The built
  // name must match a state pushed above: ROLE_CONTENT with OPERATION_ADD_SELECT gives
  // "SelectAddContent".
  for (const unsigned k : {unsigned(F::ROLE_SELECT), unsigned(F::ROLE_CONTENT)})
    for (const auto& [op, state] : selections) {
      const std::string name = std::string(state) + (k == F::ROLE_CONTENT ? "Content" : "");
      m_machine.PushTransition(ops.TransitorFactory(op, true, role(k)), "", name);
      m_machine.PushTransition(ops.InvertedTransitorFactory(op, false), name, "Initial");
    }
  m_machine.currentState = "Initial";
}

// --- the window

wxWindow* CFeatureIslandGroups::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                             const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // The similarity controls live under the application root.
  CFeature* top = this;
  // Climbs to the feature without a parent, from which FindFeatRecursive can reach controls
  // registered by other features.
  while (top->GetParent() != nullptr)
    top = top->GetParent();
  CFeature& root = *top;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const auto box = [&](const char* boxTitle) {
    return new CJIXStaticBoxSizer(wxHORIZONTAL, window, boxTitle, GetBoxMargin(), 3);
  };
  // The owner must be a feature from which the control's id can be found: this panel for its own
  // buttons, the root for the similarity controls.
  const auto text = [&](CFeature& owner, CJIXStaticBoxSizer* into, JIXIDS control, const char* label) {
    into->Add(NWxFeatureControls::CreateButton(owner, into, control, label, wxDefaultSize, 0), 1, wxEXPAND, 0);
  };
  auto* first = new wxBoxSizer(wxHORIZONTAL);
  CJIXStaticBoxSizer* edit = box("Edit");
  text(*this, edit, JIXID_ISLAND_GROUPS_CREATE_UI, "Create");
  text(*this, edit, JIXID_ISLAND_GROUPS_REMOVE_UI, "Remove");
  text(*this, edit, JIXID_ISLAND_GROUPS_DELETE_UI, "Delete");
  CJIXStaticBoxSizer* select = box("Select");
  text(*this, select, JIXID_ISLAND_GROUPS_SELECT_ALL_UI, "All");
  text(*this, select, JIXID_ISLAND_GROUPS_SELECT_NONE_UI, "None");
  CJIXStaticBoxSizer* display = box("Display");
  text(*this, display, JIXID_ISLAND_GROUPS_ENABLE_OUTLINES_UI, "Outlines");
  text(*this, display, JIXID_ISLAND_GROUPS_ENABLE_BBOX_UI, "B.Boxes");
  text(*this, display, JIXID_ISLAND_GROUPS_ENABLE_LABELS_UI, "Labels");
  for (CJIXStaticBoxSizer* b : {edit, select, display})
    first->Add(b, 1, wxEXPAND, 0);
  sizer->Add(first, 0, wxEXPAND, 0);
  sizer->AddSpacer(2 * GetBorder());

  auto* second = new wxBoxSizer(wxHORIZONTAL);
  CJIXStaticBoxSizer* similar = box("Similar Islands Stacking");
  // These controls are registered elsewhere and are left out when the lookup finds nothing. The
  // first id decides for all three mode buttons.
  if (root.FindFeatRecursive(JIXID_SELECT_SIMILAR_MODE_BOTH_UI) != nullptr) {
    text(root, similar, JIXID_SELECT_SIMILAR_MODE_BOTH_UI, "B");
    text(root, similar, JIXID_SELECT_SIMILAR_MODE_STRAIGHT_UI, "P");
    text(root, similar, JIXID_SELECT_SIMILAR_MODE_SYMMETRIC_UI, "S");
  }
  if (root.FindFeatRecursive(JIXID_SELECT_SIMILARITY_UI) != nullptr)
    similar->Add(NWxFeatureControls::CreateCtrlDouble(root, similar, JIXID_SELECT_SIMILARITY_UI, wxDefaultSize, 1,
                                                      "Similarity"),
                 1, wxEXPAND, 0);
  similar->Add(NWxFeatureControls::CreateBitmapButton(*this, similar, JIXID_ISLAND_GROUPS_STACK_SIMILAR_UI,
                                                      wxDefaultSize, 0, ""),
               0, wxEXPAND, 0);
  CJIXStaticBoxSizer* overlapped = box("Overlapped");
  overlapped->AddStretchSpacer(1);
  overlapped->Add(NWxFeatureControls::CreateBitmapButton(*this, overlapped, JIXID_ISLAND_GROUPS_STACK_SELECTED_UI,
                                                         wxDefaultSize, 0, ""),
                  0, wxEXPAND, 0);
  overlapped->AddStretchSpacer(1);
  overlapped->Add(NWxFeatureControls::CreateBitmapButton(*this, overlapped, JIXID_ISLAND_GROUPS_STACK_OVERLAPPED_UI,
                                                         wxDefaultSize, 0, ""),
                  0, wxEXPAND, 0);
  overlapped->AddStretchSpacer(1);
  // With proportion 1 this box takes the spare width of the row, while the box beside it, with 0,
  // keeps its minimum. The equal stretch spacers there spread its two buttons over the height or
  // width they get.
  second->Add(similar, 1, wxEXPAND, 0);
  second->Add(overlapped, 0, wxEXPAND, 0);
  sizer->Add(second, 0, wxEXPAND, 0);

  // The window owns the sizer from here on and deletes it, which is why the sizers are made with
  // plain new.
  window->SetSizer(sizer);
  sizer->Fit(window);
  m_window = window;
  return window;
}

// --- what the operations send

std::vector<int> CFeatureIslandGroups::SelectedIslands(const CCommandEvent& event)
{
  // Outside island mode the list is empty, whatever islands are still selected, so the commands
  // below then act on groups alone.
  if (CAppData::GetEditMode().GetElementMode() != CEditMode::ELEMENT_ISLAND)
    return {};
  const auto viewport = CAppData::VIEWPORTS(App().EvtToVP(event.objectId));
  const std::vector<unsigned> ids = Mesh().WorkingSetIDs(NJIX::IWS(CAppData::GetWorkingSetFlags(viewport, true, false)));
  return std::vector<int>(ids.begin(), ids.end());
}

// Walks the tree twice, once for names and once for paths, and pairs the results by index. This
// holds because both walks start at the same root with the same depth. Entry 0 is the root, which
// gets no frame. A position is good only until the tree changes, so callers read the list anew
// instead of keeping it.
std::vector<CFeatureIslandGroups::SListed> CFeatureIslandGroups::GroupList()
{
  std::vector<NJIX::CSubMeshGroup::GroupAndName> named, paths;
  const NJIX::CRef root = GroupRoot();
  NJIX::CSubMeshGroup::FindGroupsByDepth(root, named, -1, "RootGroup");
  NJIX::CSubMeshGroup::FindGroupsAndPathByDepth(root, paths, -1, "RootGroup");
  std::vector<SListed> list;
  for (std::size_t i = 0; i < named.size() && i < paths.size(); ++i)
    list.push_back({named[i].first, named[i].second, paths[i].second});
  return list;
}

// Covers groups that are selected themselves, not groups that merely hold a selected island; the
// delete command adds those on its own.
std::vector<std::string> CFeatureIslandGroups::SelectedGroupPaths()
{
  std::vector<std::string> paths;
  for (const SListed& listed : GroupList()) {
    const auto& group = dynamic_cast<const NJIX::CSubMeshGroup&>(*listed.group);
    // The root has no parent to give its content to: it is never taken apart.
    if (group.IsSelected() && !group.IsTile() && !group.IsRoot())
      paths.push_back(listed.path);
  }
  return paths;
}

// Leaves out tiles only. Unlike SelectedGroupPaths it tests neither the root nor the selection, as
// Select All and Deselect All address every other group by name.
std::vector<std::string> CFeatureIslandGroups::GroupNames()
{
  std::vector<std::string> names;
  for (const SListed& listed : GroupList())
    if (!dynamic_cast<const NJIX::CSubMeshGroup&>(*listed.group).IsTile())
      names.push_back(listed.name);
  return names;
}

// The name is free at the time of the call but is not reserved. The group must be created before
// the next call, or the same name can come back.
std::string CFeatureIslandGroups::FreshGroupPath()
{
  return "RootGroup.Children." + dynamic_cast<const NJIX::CSubMeshGroup&>(*GroupRoot()).GetAvailableName();
}

// Clones the parameters so that the job owns its data, and the background thread reads neither the
// panel nor the event.
CFeatureIslandGroups::SStackSimilarJob CFeatureIslandGroups::PrepareStackSimilar(const CCommandEvent& event)
{
  return SStackSimilarJob{NJIX::CRef(CFeatureAlignStraightenFlip::StackSimilarParams(App().EvtToVP(event.objectId)).Clone())};
}

// Runs on the background thread in two stages: the copy command lays similar islands over each
// other and reports the sets under "Similars", then each set becomes a stacked group. Without such
// a table no group is made.
void CFeatureIslandGroups::RunStackSimilar(const SStackSimilarJob& job)
{
  CApp& app = App();
  const NJIX::CRef output = app.BGCommand(JIXID_CMD_ISLAND_COPY, *job.copyParams, true);
  if (!output || output->GetType() != NJIX::VT_TABLE || !output->Exists("Similars"))
    return;
  const NJIX::CVal& similars = output->Get("Similars");
  for (const auto& entry : similars.GetTable()) {
    const std::vector<int> ids = entry.Ref()->GetInts();
    // A stack needs two islands: a set {4} is passed over, while {4, 7, 9} gets a group.
    if (ids.size() < 2)
      continue;
    // The tree belongs to the UI thread: the name is found there, after the group before exists.
    std::string path;
    // The lambda writes to a local variable by reference, so this call must not return before the
    // lambda has run.
    CAppData::RunOnUIThread([&path] { path = FreshGroupPath(); });
    NJIX::CTaskIslandGroupParams params = GroupParams();
    params.Add("GroupPath", NJIX::CRef(path));
    params.Add("Mode", NJIX::CRef("DefineGroup"));
    params.Add("IslandIDs", Ints(ids));
    params.Add("AutoDelete", NJIX::CRef(true));
    params.Add("Properties", StackedProperties());
    app.BGCommand(JIXID_CMD_ISLAND_GROUPS, params, true);
  }
}

void CFeatureIslandGroups::OnCommandEvent(CCommandEvent& event)
{
  // Read once before the switch, in the view the event came from. It is empty outside island mode.
  const std::vector<int> islands = SelectedIslands(event);
  CApp& app = App();
  const auto run = [&app](JIXIDS id, const NJIX::CVal& params) { app.ExecuteCommand(id, params, true, false, false); };
  switch (event.id) {
  // The two cases differ only in the stacked property. With no island selected the command still
  // runs, with an empty "IslandIDs" list.
  case JIXID_ISLAND_GROUPS_CREATE_UI:
  case JIXID_ISLAND_GROUPS_STACK_SELECTED_UI: {
    NJIX::CTaskIslandGroupParams params = GroupParams();
    params.Add("IslandIDs", Ints(islands));
    params.Add("GroupPath", NJIX::CRef(FreshGroupPath()));
    params.Add("AutoDelete", NJIX::CRef(true));
    if (event.id == JIXID_ISLAND_GROUPS_STACK_SELECTED_UI)
      params.Add("Properties", StackedProperties());
    run(JIXID_CMD_ISLAND_GROUPS, params);
    return;
  }
  // Moves just the selected islands and the selected groups up to their parents. Delete differs:
  // it looks up the group of each selected island and dissolves that whole group. Empty lists are
  // left out of the parameters here.
  case JIXID_ISLAND_GROUPS_REMOVE_UI: {
    const std::vector<std::string> paths = SelectedGroupPaths();
    NJIX::CTaskIslandGroupParams params = GroupParams();
    params.Add("GroupPath", NJIX::CRef("RootGroup"));
    if (!islands.empty())
      params.Add("IslandIDs", Ints(islands));
    params.Add("Mode", NJIX::CRef("TransferToParent"));
    params.Add("AutoDelete", NJIX::CRef(true));
    if (!paths.empty())
      params.Add("GroupPaths", NJIX::CRef(paths));
    run(JIXID_CMD_ISLAND_GROUPS, params);
    return;
  }
  case JIXID_ISLAND_GROUPS_DELETE_UI: {
    // The selected groups and the groups holding a selected island give their content to their
    // parents and go; tiles and the root stay.
    std::vector<std::string> paths = SelectedGroupPaths();
    const NJIX::CRef root = GroupRoot();
    for (const int island : islands) {
      const NJIX::CSubMeshGroup::GroupAndName found =
          NJIX::CSubMeshGroup::FindGroupPathByIslandID(root, "RootGroup", unsigned(island));
      const auto* group = dynamic_cast<const NJIX::CSubMeshGroup*>(found.first.Ptr());
      // Several selected islands can share a group, and the group may be selected too; the search
      // keeps its path in the list once. If islands 3 and 5 lie in one group, the second adds
      // nothing. A failed lookup gives a null pointer and is skipped.
      if (group != nullptr && !group->IsTile() && !group->IsRoot() &&
          std::find(paths.begin(), paths.end(), found.second) == paths.end())
        paths.push_back(found.second);
    }
    if (paths.empty())
      return;
    NJIX::CTaskIslandGroupParams params = GroupParams();
    params.Add("GroupPath", NJIX::CRef("RootGroup"));
    params.Add("Mode", NJIX::CRef("TransferToParent"));
    params.Add("AutoDelete", NJIX::CRef(true));
    params.Add("GroupPaths", NJIX::CRef(paths));
    run(JIXID_CMD_ISLAND_GROUPS, params);
    return;
  }
  case JIXID_ISLAND_GROUPS_SELECT_ALL_UI:
  case JIXID_ISLAND_GROUPS_SELECT_NONE_UI: {
    NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
    params.SetPrimType(NJIX::PRIMTYPE_ISLAND_GROUP);
    params.Add(event.id == JIXID_ISLAND_GROUPS_SELECT_ALL_UI ? "Select" : "DeSelect", NJIX::CRef(true));
    params.Add("Names", NJIX::CRef(GroupNames()));
    run(JIXID_CMD_SELECT, params);
    return;
  }
  case JIXID_ISLAND_GROUPS_STACK_SIMILAR_UI: {
    // Everything the job reads is taken here, on the UI thread.
    const SStackSimilarJob job = PrepareStackSimilar(event);
    // The lambda copies the job, which therefore outlives this handler.
    app.ExecuteBG([job] { RunStackSimilar(job); });
    return;
  }
  case JIXID_ISLAND_GROUPS_STACK_OVERLAPPED_UI: {
    // Asks the UV view, whichever view the event came from, because overlaps are sought there. The
    // answer decides whether the working set string below is limited to the selected islands.
    const bool selection =
        !Mesh().WorkingSetIDs(NJIX::IWS(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, true, false))).empty();
    NJIX::CTaskIslandGroupParams params = GroupParams();
    params.Add("GroupPath", NJIX::CRef("RootGroup"));
    params.Add("IslandIDs", Ints(islands));
    params.Add("Mode", NJIX::CRef("DefineGroupsByOverlapness"));
    params.Add("AutoDelete", NJIX::CRef(true));
    params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(CAppData::VIEWPORT_UV, selection, false)));
    params.Add("Properties", StackedProperties());
    run(JIXID_CMD_ISLAND_GROUPS, params);
    return;
  }
  default:
    return;
  }
}

// --- the frames

std::unique_ptr<CJIXGLWidget> CFeatureIslandGroups::CreateGroupWidget(const NJIX::CRef& groupRef,
                                                                      const std::string& name, unsigned labelIndex,
                                                                      unsigned, unsigned, unsigned)
{
  auto widget = std::make_unique<CJIXGLWidget>(kTextureLayer, kFrameLayer, kOutlineLayer);
  widget->AddIndexedLayer(kPickLayer);
  const auto& group = dynamic_cast<const NJIX::CSubMeshGroup&>(*groupRef);
  const NJIX::CMultiMeshUV& mesh = Mesh();
  // The flags do not ask for the selection, so a frame depends on which islands the UV view
  // includes and not on which are selected.
  const auto ws = NJIX::IWS(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, false, false));
  const std::vector<int> islandIDs = group.GetInts("IslandIDs");
  // The sign is tested before the cast, since -1 as unsigned would be a huge number, and the range
  // before the mesh is indexed. An id that fails counts as not included.
  const auto included = [&](int id) {
    return id >= 0 && unsigned(id) < mesh.GetSubMeshsNB() && NJIX::CMultiMeshUV::Included(mesh.GetSubMesh(unsigned(id)), ws);
  };

  F::SGroup g;
  g.name = name;
  g.tile = group.IsTile();
  g.selected = group.IsSelected();
  g.locked = group.IsLocked();
  // A group without islands, or with none included, is not in the working set, as any_of is false
  // for an empty range.
  g.inWorkingSet = std::any_of(islandIDs.begin(), islandIDs.end(), included);
  // Handling writes this same key during a resize, so the rebuilt frame follows the drag.
  const NJIX::CBox3D box3 = group.GetBox3D("TopoStable.Box");
  g.box = box3.GetBoxXY();
  if (g.tile) {
    g.u = group.GetInt("TopoStable.U");
    g.v = group.GetInt("TopoStable.V");
    g.areaUV = group.GetDouble("AreaUV");
    // The group's own margin wins over the root's; if neither has one, the margin is 0.
    const NJIX::CRef margin =
        NJIX::CRef::FirstPresent("TopoStable.Pack.MarginSize", groupRef, GroupRoot(), NJIX::CRef());
    g.margin = margin ? margin->GetDouble() : 0.0;
  }
  if (group.Exists("TopoStable.Pack") && group.Get("TopoStable.Pack").GetType() == NJIX::VT_TABLE) {
    const CAppPrefs& prefs = CAppData::GetPrefs();
    // With real dimensions on display the lengths are passed on unscaled, with factor 1; otherwise
    // the map resolution is the factor.
    const double factor = prefs.GetBool("UI.DisplayRealDim") ? 1.0 : prefs.GetDouble("PackOptions.MapResolution");
    g.packText = F::PackPropertiesText(group.Get("TopoStable.Pack"), factor);
  }
  F::SSettings settings;
  settings.showOutlines = VarsBool("Groups.ShowOutlines");
  settings.showBBoxes = VarsBool("Groups.ShowBBoxes");
  settings.showLabels = VarsBool("Groups.ShowLabels");
  settings.backgroundTexture = VarsBool("Viewport.BackGroundTextureOn");
  settings.islandMode = CAppData::GetEditMode().GetElementMode() == CEditMode::ELEMENT_ISLAND;
  settings.tileIdDisplay = CAppData::GetPrefs().GetString("Viewport.TileIDDisplay");
  // The position is recovered from the index. A frame without an index falls back to position 0
  // and is described as not pickable.
  const std::optional<F::SIndex> at = F::Decode(labelIndex);
  const std::size_t position = at ? at->position : 0;
  const bool pickable = labelIndex != CJIXGLWidget::kNoIndex;
  // All choices of what to show are made in this call; the code below only turns them into
  // drawables. When nothing is to be drawn the widget is still returned, empty, so that m_widgets
  // keeps one entry for each position.
  const F::SFrame frame = F::Describe(g, position, settings, pickable);
  if (!frame.drawn)
    return widget;

  std::vector<CJIXGLWidget::CGLDrawable>& drawables = widget->SetDrawables();
  if (frame.frameBox) {
    CJIXGLWidget::CGLDrawable edges = Drawable(kFrameLayer, WithAlpha(frame.stateColour, 0.75f), frame.frameWidth);
    edges.primSet.SetRectangle2D(CDispPrimSet::PRIM_EDGES, g.box);
    drawables.push_back(std::move(edges));
  }
  if (frame.outlines)
    for (const int id : islandIDs) {
      if (!included(id) || mesh.GetSubMesh(unsigned(id)).IsLocked())
        continue;
      const NJIX::CSubMesh& island = mesh.GetSubMesh(unsigned(id));
      CJIXGLWidget::CGLDrawable outline = Drawable(kOutlineLayer, WithAlpha(frame.groupColour, 1.0f), 2.0f);
      unsigned segments = 0;
      // Only border edges are drawn, virtual ones included; inner edges are skipped. An island
      // with 4 such edges gives 8 vertices and a count of 4 for the edge set.
      for (unsigned e = 0; e < island.GetEdgesNB(); ++e) {
        const NJIX::CEdgeUV& edge = island.GetEdge(e);
        if (!edge.HasProperty(NJIX::CEdgeUV::PROPERTY_FRONTIER) && !edge.HasProperty(NJIX::CEdgeUV::PROPERTY_VIRTUAL_FRONTIER))
          continue;
        Segment(outline.primSet, edge.GetVert(0).GetUVW(), edge.GetVert(1).GetUVW());
        ++segments;
      }
      outline.primSet.Set(CDispPrimSet::PRIM_EDGES, 0, segments);
      drawables.push_back(std::move(outline));
    }
  if (frame.texture) {
    CJIXGLWidget::CGLDrawable texture = Drawable(kTextureLayer, CColourf{1, 1, 1, 1}, 1.0f);
    texture.pen.textured = true;
    texture.primSet.SetRectangle2D(CDispPrimSet::PRIM_TRIANGLES, g.box);
    drawables.push_back(std::move(texture));
  }
  if (frame.margin) {
    CJIXGLWidget::CGLDrawable margin = Drawable(kTextureLayer, WithAlpha(frame.stateColour, 0.5f), 1.0f);
    margin.primSet.SetRectangle2D(CDispPrimSet::PRIM_EDGES, frame.marginBox);
    drawables.push_back(std::move(margin));
  }
  const CColourf ink = LabelTextColour();
  const CColourf boxColour = WithAlpha(frame.stateColour, 1.0f);
  int mainWidth = 0;
  for (const F::SLabel& label : frame.labels) {
    const NJIX::CVector2 corner = g.box.GetCorner(label.corner);
    const NJIX::CRef anchor(NJIX::CVector3(corner.x, corner.y, 0.0));
    // A label that follows the main one starts 2 beyond its width: a main label 40 wide puts it at
    // 42. The main label must therefore come earlier in the list, because its width is known only
    // once it has been added.
    const NJIX::CVector3 offset(label.afterMain ? mainWidth + 2 : 0, 0, 0);
    const int width = widget->AddLabeledRectangle(label.text, ink, boxColour, label.index, offset, anchor, 3.0,
                                                  label.kind, kFrameLayer, kPickLayer);
    if (!label.afterMain && label.corner == 0)
      mainWidth = width;
  }
  for (const std::uint32_t index : frame.owned)
    widget->AddColorIndex(index);
  // A frame that owns no index cannot be picked, so it gets no mouse handlers.
  if (!frame.owned.empty())
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                                                     wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION})
      widget->Bind(type, &CFeatureIslandGroups::OnMouseEvent, this);
  return widget;
}

void CFeatureIslandGroups::UpdateFromData(const NJIX::CRef&)
{
  // Each step of a drag changes the box through a command, so rebuilding only the dragged frame
  // keeps the refresh small. Position 0 can mean "no drag" because the root has no frame.
  if (m_dragged != 0 && m_machine.currentState == "Handling") {
    RebuildOne(m_dragged);
    return;
  }
  RebuildAll();
}

void CFeatureIslandGroups::RebuildAll()
{
  // The raw pointers go before their owners, so the list never holds a pointer to a destroyed
  // widget.
  m_glWidgets.clear();
  m_widgets.clear();
  const std::vector<SListed> list = GroupList();
  // The frames' indexes: one block per listed group, the root's included.
  const CGLWidgetIds::SClaim claim =
      CGLWidgetIds::Get().Claim(F::kIdOwner, F::kFirstIndex, std::uint64_t(F::kBlock) * list.size());
  if (claim.newRefusal)
    App().LogW(claim.message);
  // When fewer indexes are granted than asked for, the later frames are still built but cannot be
  // picked. With 3 pickable positions and 5 listed groups, 1 and 2 can be clicked, while 3 and 4
  // are built with kNoIndex.
  const std::size_t pickable = F::PickablePositions(claim.granted);
  // Starts after the root, so the widget of position i is m_widgets[i - 1]. RebuildOne relies on
  // this shift.
  for (std::size_t i = 1; i < list.size(); ++i) {
    const unsigned first = i < pickable ? F::IndexOf(i, F::ROLE_SELECT) : CJIXGLWidget::kNoIndex;
    const auto role = [&](unsigned k) { return i < pickable ? first + k : CJIXGLWidget::kNoIndex; };
    m_widgets.push_back(CreateGroupWidget(list[i].group, list[i].name, first, role(1), role(2), role(3)));
    m_glWidgets.push_back(m_widgets.back().get());
    ++m_builtWidgets;
  }
}

void CFeatureIslandGroups::RebuildOne(std::size_t position)
{
  const std::vector<SListed> list = GroupList();
  // If groups came or went since the last full build, positions no longer match widgets: 5 listed
  // groups need 4 widgets. Everything is then rebuilt. The position must be at least 1, which
  // UpdateFromData ensures, as 1 is subtracted below.
  if (list.size() != m_widgets.size() + 1 || position >= list.size()) {
    RebuildAll();
    return;
  }
  std::unique_ptr<CJIXGLWidget>& slot = m_widgets[position - 1];
  // The index needs no new claim: the position comes from a frame that was picked and so already
  // holds its block.
  const unsigned first = F::IndexOf(position, F::ROLE_SELECT);
  std::unique_ptr<CJIXGLWidget> rebuilt =
      CreateGroupWidget(list[position].group, list[position].name, first, first + 1, first + 2, first + 3);
  // The pointer must be swapped while the old widget still exists, because the assignment below
  // destroys it and the old address is what is searched for. The replacement keeps its place in
  // the drawing list.
  std::replace(m_glWidgets.begin(), m_glWidgets.end(), static_cast<CJIXGLWidgetBase*>(slot.get()),
               static_cast<CJIXGLWidgetBase*>(rebuilt.get()));
  slot = std::move(rebuilt);
  ++m_builtWidgets;
}

// --- the mouse

void CFeatureIslandGroups::OnMouseEvent(wxMouseEvent& event)
{
  auto& record = dynamic_cast<CJIXGLMouseEvent&>(event);
  m_machine.Next(record);
  // While a state is active the events stay tied to the picked id, so a drag goes on when the
  // pointer leaves the label. Back in the initial state, -1 ends the capture.
  record.SetCaptureIndex(m_machine.currentState == "Initial" ? -1 : record.GetId());
}

// Finds the group under the mouse in a freshly read list. The result points into the caller's
// list, so that list must outlive it. Null means an id that is not a frame's, the root, or a
// position beyond the end because the tree has shrunk.
const CFeatureIslandGroups::SListed* CFeatureIslandGroups::Picked(const CJIXGLMouseEvent& event,
                                                                  std::vector<SListed>& list) const
{
  list = GroupList();
  const std::optional<F::SIndex> index = F::Decode(std::uint32_t(event.GetId()));
  if (!index || index->position == 0 || index->position >= list.size())
    return nullptr;
  return &list[index->position];
}

void CFeatureIslandGroups::Handling(const CJIXGLMouseEvent& event, int step)
{
  std::vector<SListed> list;
  const SListed* picked = Picked(event, list);
  if (picked == nullptr)
    return;
  // The press is the reference for the whole drag: later steps measure from this point and this
  // box. Decoding cannot fail here, as Picked has just decoded the same id.
  if (step == 0) {
    m_pressX = event.GetX();
    m_pressY = event.GetY();
    m_pressBox = picked->group->GetBox3D("TopoStable.Box");
    m_dragged = F::Decode(std::uint32_t(event.GetId()))->position;
  }
  CGLCanvas* canvas = event.GetCanvas();
  NJIX::CVector2 d(0.0, 0.0);
  // Screen y grows downwards and world y upwards, so the y difference is reversed: a press at 200
  // and a pointer at 180 give +20. Without a canvas the displacement stays 0 and the box keeps its
  // size.
  if (canvas != nullptr)
    d = canvas->DisplaceScreenToWorld2D(NJIX::CVector2(event.GetX() - m_pressX, m_pressY - event.GetY()));
  // Starts from the box at the press, not the current one, so the total displacement is applied
  // once and steps do not add up.
  NJIX::CBox3D box = m_pressBox;
  // The minimum corner stays put and the maximum corner follows the mouse: a maximum x of 1.0 with
  // a displacement of 0.25 becomes 1.25.
  box.Set(m_pressBox.GetXMin(), m_pressBox.GetXMax() + d.x, m_pressBox.GetYMin(), m_pressBox.GetYMax() + d.y,
          m_pressBox.GetZMin(), m_pressBox.GetZMax());
  const CTaskDataTreeChangeParam params("Lib.Mesh." + picked->path + ".TopoStable.Box", NJIX::CRef(box), step != 0,
                                        true);
  // Only the last step passes true as the third argument, as the panel's other commands do; the
  // steps before it are interim changes of the same drag.
  App().ExecuteCommand(JIXID_CMD_SET, params, step == 2, false, false);
  // Cleared after the last command, so later updates rebuild all frames again.
  if (step == 2)
    m_dragged = 0;
}

// Type 0 replaces the selection, 1 adds to it and 2 takes the group out of it. Only type 0 asks
// for a reset first.
void CFeatureIslandGroups::SelectGroupFrame(const CJIXGLMouseEvent& event, int type)
{
  std::vector<SListed> list;
  const SListed* picked = Picked(event, list);
  if (picked == nullptr)
    return;
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  params.SetPrimType(NJIX::PRIMTYPE_ISLAND_GROUP);
  params.Add(type == 2 ? "DeSelect" : "Select", NJIX::CRef(true));
  if (type == 0)
    params.Add("ResetBefore", NJIX::CRef(true));
  params.Add("Names", NJIX::CRef(std::vector<std::string>{picked->name}));
  App().ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
}

void CFeatureIslandGroups::SelectGroupContent(const CJIXGLMouseEvent& event, int type)
{
  std::vector<SListed> list;
  const SListed* picked = Picked(event, list);
  if (picked == nullptr)
    return;
  const auto& group = dynamic_cast<const NJIX::CSubMeshGroup&>(*picked->group);
  const NJIX::CMultiMeshUV& mesh = Mesh();
  std::vector<int> ids;
  // A tile takes its islands by place, any other group by membership.
  if (group.IsTile()) {
    const NJIX::CBox2D tile = group.GetBox3D("TopoStable.Box").GetBoxXY();
    const auto viewport = CAppData::VIEWPORTS(App().EvtToVP(std::nullopt));
    for (const unsigned id : mesh.WorkingSetIDs(NJIX::IWS(CAppData::GetWorkingSetFlags(viewport, false, false)))) {
      // The centre of the bounding box decides, borders included, so an island that sticks out of
      // the tile still counts. For a tile from 0 to 1 a centre at x = 1.0 is inside, and it would
      // also be inside a neighbour that starts at 1.
      const NJIX::CVector3 centre = mesh.GetSubMesh(id).GetBBox().GetCenter();
      if (centre.x >= tile.GetXMin() && centre.x <= tile.GetXMax() && centre.y >= tile.GetYMin() &&
          centre.y <= tile.GetYMax())
        ids.push_back(int(id));
    }
  } else {
    // Visits the nested groups too, so the content of a group includes the islands of its
    // subgroups. Each group's ids go in front of those already gathered.
    NJIX::CSubMeshGroup::Recursion(picked->group, -1, [&ids](const NJIX::CRef& member) {
      std::vector<unsigned> own;
      dynamic_cast<const NJIX::CSubMeshGroup&>(*member).GetActiveSubMeshIDs(own, false, true, false);
      ids.insert(ids.begin(), own.begin(), own.end());
    });
  }
  NJIX::CTaskSelectParams params(NJIX::VP_ADDDEFAULT);
  params.SetPrimType(NJIX::PRIMTYPE_ISLAND);
  params.Add(type == 2 ? "DeSelect" : "Select", NJIX::CRef(true));
  if (type == 0)
    params.Add("ResetBefore", NJIX::CRef(true));
  // The list may be empty, as for a tile without islands. The command still runs, and with type 0
  // it still carries the reset.
  params.Add("IDs", Ints(ids));
  params.Add("List", NJIX::CRef(true));
  App().ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
}
