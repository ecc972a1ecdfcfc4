/*
 * Lets the user rebind hotkeys and mouse operations in one dialog, and save, export, import or
 * revert them. Hotkeys are changed in the feature tree through UpdateHotKey, while preferences and
 * variables change through posted set commands. Showing the window takes a snapshot of the
 * configuration, from which cancel, the close box and both ways back to saved bindings restore.
 * FillActionGrid and FillOperationGrid redraw the two lists from the live state, after a change
 * made here and in the refresh pass.
 */
#include "app/frame/CFeatureKeyboardMouseCustomizer.h"

#include "app/base/NHotkey.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/frame/NKeyboardConfig.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/viewport/COperation.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CEx.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <set>

namespace {

constexpr const char* kShownPath = "Vars.UI.Display.DialogKeyboardMouseCustomizerShown";
constexpr const char* kListAssignedPath = "Vars.DialogKeyboardMouseCustomizer.ListAssignedFeatures";
constexpr const char* kKeySortedPath = "Vars.DialogKeyboardMouseCustomizer.ShowKeySorted";
// The first number after the built-in presets stands for the user's own bindings, the one mode in
// which the operation list can be edited.
constexpr int kCustomPreset = COperation::PRESET_NUMBER;

const wxColour kMarkYellow(250, 250, 0);
const wxColour kMarkRed(250, 0, 0);

NJIX::CRef Bound(const std::string& path)
{
  return NJIX::CRef(new CBinder(path, NJIX::CVal()));
}

// The operations the list shows: the view moves, then selection and island moves; the paint,
// spread, pinch and drag operations follow SELECT and are not listed.
std::vector<int> ListedOperations()
{
  std::vector<int> listed = {COperation::OPERATION_ORBIT, COperation::OPERATION_ZOOM, COperation::OPERATION_PAN};
  for (int op = COperation::OPERATION_SELECT; op < COperation::OPERATION_CONFIGURABLENUMBER; ++op)
    listed.push_back(op);
  return listed;
}

// The hotkey text of a key press in the toolkit's form.
std::string PressText(const wxKeyEvent& event)
{
  std::uint32_t modifiers = 0;
  if (event.AltDown())
    modifiers |= NHotkey::MOD_ALT;
  if (event.ControlDown())
    modifiers |= NHotkey::MOD_CTRL;
  if (event.ShiftDown())
    modifiers |= NHotkey::MOD_SHIFT;
  const int code = event.GetKeyCode();
  // The entry is built without modifiers, so its text is the bare key name; the modifiers reach
  // PressText as bits of their own.
  wxAcceleratorEntry entry(0, code);
  std::string name = entry.ToString().ToStdString();
  return NHotkey::PressText(code, modifiers, name);
}

// The first feature below `root` (root included) whose hotkey is `hotkey` as parsed.
std::vector<CFeature*> OwnersOf(CFeature& root, const std::string& hotkey)
{
  std::vector<CFeature*> owners;
  // Gathers every owner in the order of the walk: messages name the front one, while
  // AssignActionHotkey takes the hotkey from all of them.
  root.RecurseWrite(
      [&](CFeature& feature) {
        if (!feature.GetHotkey().empty() && NHotkey::Same(feature.GetHotkey(), hotkey))
          owners.push_back(&feature);
      },
      true);
  return owners;
}

}

// The features are registered before the window is made because its controls are created from them
// by id. Without a parent no window is made, and the list and instruction methods do without it.
// The snapshot holds no table until the window is first shown, which is what its users test for.
CFeatureKeyboardMouseCustomizer::CFeatureKeyboardMouseCustomizer(CApp& app, COperation& operations, wxWindow* parent,
                                                                 int id)
    : m_app(app), m_operations(operations), m_snapshot(NJIX::VT_NONE)
{
  SetLabel("Keyboard and Mouse Binding Customizer");
  RegisterControls();
  if (parent != nullptr)
    CreateWindow(parent, id, WIN_FRAME, wxDefaultSize, "Keyboard and Mouse Customizer Dialog");
}

CFeatureKeyboardMouseCustomizer::~CFeatureKeyboardMouseCustomizer()
{
  if (!m_window)
    return;
  // Destroying hides the window: its show event must not reach a feature tree being torn down.
  m_window->Unbind(wxEVT_SHOW, &CFeatureKeyboardMouseCustomizer::OnShowEvent, this);
  m_window->Unbind(wxEVT_CLOSE_WINDOW, &CFeatureKeyboardMouseCustomizer::OnCloseEvent, this);
  m_window->Destroy();
}

CFeatureKeyboardMouseCustomizer& CFeatureKeyboardMouseCustomizer::Register(CApp& app, COperation& operations,
                                                                           wxWindow* parent)
{
  auto dialog = std::make_unique<CFeatureKeyboardMouseCustomizer>(app, operations, parent,
                                                                  JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI);
  // The visibility condition and the toggle below follow the same variable, so setting it to false
  // is enough to hide the dialog and release the toggle.
  dialog->SetVisibleCondition(Bound(kShownPath));
  auto& registered = dynamic_cast<CFeatureKeyboardMouseCustomizer&>(app.RegCustom(
      JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI, "JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI", std::move(dialog)));
  app.RegToggle(JIXID_SHOW_KEYBOARD_MOUSE_CUSTOMIZER_UI, "JIXID_SHOW_KEYBOARD_MOUSE_CUSTOMIZER_UI", Bound(kShownPath),
                "Keyboard Mouse Customizer...", "", "Open the keyboard and mouse customizer dialog", -1, -1);
  return registered;
}

void CFeatureKeyboardMouseCustomizer::RegisterControls()
{
  // One integer holds the preset for all the choice controls of the window; the buttons and
  // toggles that follow are registered with an empty hotkey.
  RegInt(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_MOUSE_PRESET_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_MOUSE_PRESET_UI",
         Bound("Prefs.MousePresetMode"), "Mouse Interaction Model Preset", "Mouse interaction model preset", 0,
         2147483647, 0, 2147483647);
  const auto button = [this](JIXIDS id, const char* macro, const char* label, const char* help) {
    RegButton(id, macro, label, "", help, -1, -1);
  };
  button(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_EXPORT_TO_FILE_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_EXPORT_TO_FILE_UI",
         "Export Current Config to File",
         "Export the hotkey and mouse interaction current configuration into a file.");
  button(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_IMPORT_FROM_FILE_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_IMPORT_FROM_FILE_UI",
         "Import Current Config from File", "Import the hotkey and mouse interaction configuration from a file.");
  button(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SAVE_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SAVE_UI",
         "Save Current Config for Next Sessions",
         "Save the hotkey and mouse interaction configuration into the preference file for next session.");
  button(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_CANCEL_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_CANCEL_UI",
         "Cancel Current Config Edition",
         "Revert the hotkey and mouse interaction configuration to the state they had when the dialog has been "
         "opened.");
  button(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_BUILT_IN_HOTKEYS_UI,
         "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_BUILT_IN_HOTKEYS_UI", "Reset all Hotkeys to Built-in",
         "Revert all hotkeys to their built-in values.");
  button(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_SAVED_HOTKEYS_UI,
         "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_SAVED_HOTKEYS_UI", "Revert all Hotkeys to Saved",
         "Revert all hotkeys to the state they had when the dialog has been opened.");
  const auto toggle = [this](JIXIDS id, const char* macro, const char* path, const char* label, const char* help) {
    RegToggle(id, macro, Bound(path), label, "", help, -1, -1);
  };
  toggle(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SHOW_ASSIGNED_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SHOW_ASSIGNED_UI",
         kListAssignedPath, "List Assigned Features", "List the features that have a hotkey assigned");
  toggle(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SHOW_KEY_SORTED_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SHOW_KEY_SORTED_UI",
         kKeySortedPath, "Sort Assigned Features Using Hotkey", "Sort Assigned Features Using Hotkey");
  toggle(JIXID_KEYBOARD_MOUSE_CUSTOMIZER_ENABLE_MOUSE_WHEEL_UI, "JIXID_KEYBOARD_MOUSE_CUSTOMIZER_ENABLE_MOUSE_WHEEL_UI",
         "Prefs.Viewport.MouseScrollEnabled", "Enable Mouse Wheel",
         "Enable or disable the mouse wheel. Magic mouse user for example may disable this option.");
}

// --- the window

wxFrame* CFeatureKeyboardMouseCustomizer::GetWindow() const
{
  return m_window.get();
}

wxGrid* CFeatureKeyboardMouseCustomizer::GetFeatureList() const
{
  // The grid belongs to the window and goes with it, so its raw pointer counts only while the
  // window is there.
  return m_window ? m_grid : nullptr;
}

wxWindow* CFeatureKeyboardMouseCustomizer::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                        const wxString& title)
{
  wxWindow* window = NWxFeatureControls::DoCreateWindow(*this, parent, id, kind, size, title, 0);
  // For a kind that yields no frame the cast gives null, and the dialog then behaves as if it had
  // no window.
  m_window = wxDynamicCast(window, wxFrame);
  auto* top = new wxBoxSizer(wxVERTICAL);

  // Save, cancel, export, import.
  auto* global = new wxStaticBoxSizer(wxHORIZONTAL, window, "Global Mouse and Keyboard Interaction Configuration");
  const std::pair<JIXIDS, const char*> globalButtons[] = {
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SAVE_UI, "Save and Close"},
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_CANCEL_UI, "Cancel and Close"},
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_EXPORT_TO_FILE_UI, "Export..."},
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_IMPORT_FROM_FILE_UI, "Import..."}};
  for (const auto& [buttonId, label] : globalButtons) {
    if (buttonId != JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SAVE_UI)
      global->AddSpacer(10);
    global->Add(NWxFeatureControls::CreateButton(*this, global->GetStaticBox(), buttonId, label, wxDefaultSize, 0), 1,
                wxEXPAND | wxALL, 2);
  }
  top->Add(global, 0, wxEXPAND | wxALL, 3);

  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  // Left: the mouse half.
  auto* mouse = new wxStaticBoxSizer(wxVERTICAL, window, "Mouse Interactions");
  wxWindow* mouseBox = mouse->GetStaticBox();
  auto* misc = new wxStaticBoxSizer(wxVERTICAL, mouseBox, "Misc");
  wxWindow* wheel = NWxFeatureControls::CreateCheckBox(
      *this, misc->GetStaticBox(), JIXID_KEYBOARD_MOUSE_CUSTOMIZER_ENABLE_MOUSE_WHEEL_UI, "Enable Mouse Wheel",
      wxDefaultSize, 0);
  misc->Add(wheel, 0, wxALL, 2);
  mouse->Add(misc, 0, wxEXPAND | wxALL, 3);
  auto* presets =
      new wxStaticBoxSizer(wxVERTICAL, mouseBox, "Select a built-in preset or CUSTOMIZE if you want to make your own");
  // Read across the strips, the labels must keep the order of the preset numbers, because a choice
  // knows its entries only by position.
  const std::vector<std::vector<const char*>> strips = {
      {"TalvoUV", "TalvoUV Legacy", "Maya", "3DSMax", "Softimage", "Rhino"},
      {"C4D", "Blender", "ZBrush", "Modo", "RMB Orbit"},
      {"CUSTOMIZE"}};
  int offset = 0;
  for (const auto& strip : strips) {
    wxArrayString labels;
    for (const char* label : strip)
      labels.Add(label);
    CJIXChoice* choice = NWxFeatureControls::CreateChoice(*this, presets->GetStaticBox(),
                                                          JIXID_KEYBOARD_MOUSE_CUSTOMIZER_MOUSE_PRESET_UI, labels, "",
                                                          wxDefaultSize, 1);
    // The offset counts the labels of the strips before: 0, 6 and 11. Blender, at position 1 of
    // the second strip, thus stands for preset 7, and CUSTOMIZE for 11.
    choice->SetDisplayOffset(offset);
    offset += int(strip.size());
    presets->Add(static_cast<wxWindow*>(choice), 0, wxEXPAND | wxALL, 2);
  }
  mouse->Add(presets, 0, wxEXPAND | wxALL, 3);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  auto* operationSizer = new wxStaticBoxSizer(wxVERTICAL, mouseBox, "Mouse Interaction List");
  m_operationBox = operationSizer->GetStaticBox();
  m_operationSizer = operationSizer;
  lists->Add(operationSizer, 1, wxEXPAND | wxALL, 3);
  auto* importSizer = new wxStaticBoxSizer(wxVERTICAL, mouseBox, "Import to Custom");
  m_importBox = importSizer->GetStaticBox();
  const char* importLabels[] = {"TalvoUV", "TalvoUV Legacy", "Maya",    "3DSMax", "Softimage",  "Rhino3D",
                                "C4D",     "Blender",        "ZBrush", "Modo",   "RMB Orbit", "Saved Custom"};
  // The index doubles as the preset number, so this order must match the presets as well: Blender
  // has index 7, and OnImportPreset gets 7 back by subtracting the first id. The last button
  // restores the saved bindings and is told apart there by its id.
  for (int i = 0; i < int(std::size(importLabels)); ++i) {
    auto* importButton = new wxButton(m_importBox, kImportPresetFirstId + i, importLabels[i]);
    importButton->Bind(wxEVT_BUTTON, &CFeatureKeyboardMouseCustomizer::OnImportPreset, this);
    importSizer->Add(importButton, 0, wxEXPAND | wxALL, 1);
  }
  lists->Add(importSizer, 0, wxEXPAND | wxALL, 3);
  mouse->Add(lists, 1, wxEXPAND);
  columns->Add(mouse, 0, wxEXPAND | wxALL, 3);

  // Right: the keyboard half.
  auto* right = new wxBoxSizer(wxVERTICAL);
  auto* byButtons = new wxStaticBoxSizer(wxVERTICAL, window, "Hotkey Assignment Using UI Buttons");
  auto* instructions =
      new wxStaticBoxSizer(wxVERTICAL, byButtons->GetStaticBox(), "To change the hotkey please follow the instructions:");
  m_label = new wxStaticText(instructions->GetStaticBox(), wxID_ANY, "");
  m_label->SetForegroundColour(wxColour(255, 100, 100));
  instructions->Add(m_label, 0, wxEXPAND | wxALL, 2);
  byButtons->Add(instructions, 0, wxEXPAND | wxALL, 3);
  right->Add(byButtons, 0, wxEXPAND | wxALL, 3);
  auto* byList = new wxStaticBoxSizer(wxVERTICAL, window, "Hotkey Assignment Using Feature List");
  auto* browse = new wxStaticBoxSizer(
      wxVERTICAL, byList->GetStaticBox(),
      "Browse defined hotkeys, click one of them then compose the Hotkey. Right Click to unassign.");
  wxWindow* browseBox = browse->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const std::pair<JIXIDS, const char*> listButtons[] = {
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SHOW_ASSIGNED_UI, "Show Assigned Only"},
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SHOW_KEY_SORTED_UI, "Sort by Key"},
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_BUILT_IN_HOTKEYS_UI, "Revert Built-In"},
      {JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_SAVED_HOTKEYS_UI, "Revert Saved"}};
  for (const auto& [buttonId, label] : listButtons)
    row->Add(NWxFeatureControls::CreateButton(*this, browseBox, buttonId, label, wxDefaultSize, 0), 1,
             wxEXPAND | wxALL, 2);
  browse->Add(row, 0, wxEXPAND);
  // wxWANTS_CHARS lets the grid receive keys such as Tab and Enter, which keyboard navigation
  // would otherwise take before they could become hotkeys.
  m_grid = new wxGrid(browseBox, wxID_ANY, wxDefaultPosition, wxSize(420, 300), wxWANTS_CHARS);
  m_grid->CreateGrid(0, 4);
  m_grid->SetColSize(0, 300);
  m_grid->SetColSize(1, 100);
  // The two columns of no width carry the feature's id and macro name; the click and key handlers
  // read the id back from column 2.
  m_grid->SetColSize(2, 0);
  m_grid->SetColSize(3, 0);
  m_grid->SetRowLabelSize(0);
  m_grid->SetColLabelSize(0);
  m_grid->EnableGridLines(false);
  m_grid->EnableEditing(false);
  m_grid->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  m_grid->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CFeatureKeyboardMouseCustomizer::OnActionGridEvent, this);
  m_grid->Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &CFeatureKeyboardMouseCustomizer::OnActionGridEvent, this);
  m_grid->Bind(wxEVT_KEY_DOWN, &CFeatureKeyboardMouseCustomizer::OnActionKeyEvent, this);
  browse->Add(m_grid, 1, wxEXPAND | wxALL, 2);
  byList->Add(browse, 1, wxEXPAND | wxALL, 3);
  right->Add(byList, 1, wxEXPAND | wxALL, 3);
  columns->Add(right, 1, wxEXPAND);
  top->Add(columns, 1, wxEXPAND);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureKeyboardMouseCustomizer::OnCloseEvent, this);
  window->Bind(wxEVT_SHOW, &CFeatureKeyboardMouseCustomizer::OnShowEvent, this);
  window->SetSizer(top);
  top->SetSizeHints(window);
  top->Fit(window);
  // Runs after m_window and the operation box are set, since it needs both to make its rows.
  FillOperationGrid();
  return window;
}

// --- the keyboard half

void CFeatureKeyboardMouseCustomizer::ShowInstruction(const std::string& text, bool colour, unsigned char r,
                                                      unsigned char g, unsigned char b)
{
  m_instruction = text;
  if (!m_window)
    return;
  if (colour)
    m_label->SetForegroundColour(wxColour(r, g, b));
  m_label->SetLabel(wxString::FromUTF8(text));
  m_window->Refresh();
}

void CFeatureKeyboardMouseCustomizer::SetCurrentHotkeyDisplay(const std::string& hotkey)
{
  // The two texts are the two steps of assigning by button: an empty hotkey asks for a key
  // combination, a composed one asks for the button to give it to.
  if (hotkey.empty())
    ShowInstruction("1: Please compose a hotkey using ALT|CTRL|SHIFT plus other any single key (i.e ALT+CTRL+F)", true,
                    255, 255, 255);
  else
    ShowInstruction("2: Now please left click on a UI button you want the hotkey " + hotkey + " be assigned to...",
                    true, 100, 255, 100);
}

void CFeatureKeyboardMouseCustomizer::SetCurrentKeyEvent(const CUIEvent& event)
{
  // A modifier pressed alone counts as no key, because a mouse event reports its modifiers itself.
  const bool modifierAlone = event.keyCode == NHotkey::KEY_SHIFT || event.keyCode == NHotkey::KEY_ALT ||
                             event.keyCode == NHotkey::KEY_CONTROL;
  // Zero means that no key is held. OnOperationMouseEvent adds this code to the binding it
  // captures, so holding F while clicking binds the click together with F, until a key-up event
  // clears it.
  m_keyCode = event.kind == CUIEvent::KIND_KEY_UP || modifierAlone ? 0 : event.keyCode;
}

bool CFeatureKeyboardMouseCustomizer::AssignActionHotkey(int id, const std::string& hotkey)
{
  if (hotkey.empty())
    return false;
  // A mouse operation that already uses the keys wins: the answer is then its number, below
  // OPERATION_NUMBER, and the hotkey is refused without a choice.
  const int operation = m_operations.HasHotkey(hotkey);
  if (operation < COperation::OPERATION_NUMBER) {
    m_app.GetPort().ShowTitledBox(CAppPort::BOX_WARNING, " Conflict with mouse interaction bindings detected",
                                  "The hotkey: " + hotkey + " conflicts with " +
                                      COperation::GetOperationName(COperation::OPERATIONS(operation)));
    return false;
  }
  // One id may belong to several features of the tree; they are treated as one and all get the
  // hotkey.
  const std::vector<CFeature*> targets = m_app.FindFeatsRecursive(JIXIDS(id));
  if (targets.empty())
    return false;
  const std::vector<CFeature*> owners = OwnersOf(m_app, hotkey);
  bool assign = true;
  // A front owner with the target's own id means the hotkey is merely set again, so no question is
  // asked. Otherwise, once the user agrees, all owners lose the hotkey before the targets get it,
  // which keeps it from being held twice.
  if (!owners.empty() && owners.front()->GetId() != targets.front()->GetId()) {
    assign = AskReplace(hotkey, owners.front()->GetLabel());
    if (assign)
      for (CFeature* owner : owners)
        m_app.UpdateHotKey(owner, "");
  }
  if (assign)
    for (CFeature* target : targets) {
      ShowInstruction("Hokey " + hotkey + " successfully assigned to feature " + target->GetLabel(), false, 0, 0, 0);
      m_app.UpdateHotKey(target, hotkey);
    }
  // Reached after a refusal too: true tells that the request was dealt with, not that the hotkey
  // changed.
  FillActionGrid();
  return true;
}

bool CFeatureKeyboardMouseCustomizer::UnAssignActionHotkey(int id)
{
  const std::vector<CFeature*> targets = m_app.FindFeatsRecursive(JIXIDS(id));
  for (CFeature* target : targets) {
    ShowInstruction("Feature " + target->GetLabel() + " no longer has hotkey assigned", false, 0, 0, 0);
    m_app.UpdateHotKey(target, "");
  }
  if (targets.empty())
    return false;
  FillActionGrid();
  return true;
}

bool CFeatureKeyboardMouseCustomizer::AskReplace(const std::string& hotkey, const std::string& label)
{
  if (resolveConflict)
    return resolveConflict(hotkey, label);
  wxWindow* parent = m_window ? static_cast<wxWindow*>(m_grid) : nullptr;
  wxDialog dialog(parent, wxID_ANY, "Hotkey Conflict Resolution");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY,
                              wxString::FromUTF8("The hotkey " + hotkey + " is already binded to the feature:")),
             0, wxALL, 5);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(label)), 0, wxALIGN_CENTER | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(&dialog, wxID_OK, wxGetTranslation("Replace")), 0, wxALL, 5);
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, wxGetTranslation("Cancel")), 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_CENTER);
  dialog.SetSizerAndFit(sizer);
  // Hotkeys are off while the question is open, so that keys pressed in it do not run features;
  // they must be switched on again before returning.
  m_app.EnableHotkeys(false);
  const int answer = dialog.ShowModal();
  m_app.EnableHotkeys(true);
  return answer == wxID_OK;
}

std::vector<CFeature*> CFeatureKeyboardMouseCustomizer::GetAppFeaturesSorted(int sort) const
{
  return NKeyboardConfig::SortedFeatures(m_app, sort);
}

void CFeatureKeyboardMouseCustomizer::FillActionGrid()
{
  if (!m_window)
    return;
  const CAppVars& vars = m_app.GetVars();
  const bool byHotkey = vars.GetBool("DialogKeyboardMouseCustomizer.ShowKeySorted");
  const bool onlyAssigned = vars.GetBool("DialogKeyboardMouseCustomizer.ListAssignedFeatures");
  const std::vector<NKeyboardConfig::CGridRow> rows =
      NKeyboardConfig::GridRows(m_app, m_operations, byHotkey, onlyAssigned);
  // Deleting all rows loses the scroll position, so it is read first and put back once the new
  // rows exist.
  const int top = m_grid->GetScrollPos(wxVERTICAL);
  m_grid->BeginBatch();
  if (m_grid->GetNumberRows() > 0)
    m_grid->DeleteRows(0, m_grid->GetNumberRows());
  const CColour& foreground = CFeatureColorDB::DefaultUIForeground;
  m_grid->SetDefaultCellTextColour(wxColour(foreground.r, foreground.g, foreground.b));
  m_grid->AppendRows(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    const NKeyboardConfig::CGridRow& row = rows[std::size_t(r)];
    m_grid->SetCellValue(r, 0, wxString::FromUTF8(row.label));
    m_grid->SetCellValue(r, 1, wxString::FromUTF8(row.hotkey));
    m_grid->SetCellValue(r, 2, wxString::Format("%d", row.id));
    m_grid->SetCellValue(r, 3, wxString::FromUTF8(row.macroName));
    // Two features on one hotkey in red (only one of them can run), a binding's keys in yellow.
    const wxColour* mark = row.featureClash ? &kMarkRed : row.mouseClash ? &kMarkYellow : nullptr;
    // A row that clashes both ways is red, since the feature clash is tested first; a row without
    // a clash keeps the default text colour set above.
    if (mark != nullptr)
      for (int column : {0, 1})
        m_grid->SetCellTextColour(r, column, *mark);
  }
  m_grid->EndBatch();
  m_grid->Scroll(0, top);
}

NJIX::CRef CFeatureKeyboardMouseCustomizer::HotkeysToVal(bool onlyAssigned) const
{
  return m_app.HotkeysToVal(onlyAssigned);
}

void CFeatureKeyboardMouseCustomizer::HotkeysFromVal(const NJIX::CVal& hotkeys)
{
  m_app.HotkeysFromVal(hotkeys);
}

void CFeatureKeyboardMouseCustomizer::RevertBuiltIn()
{
  for (CFeature* feature : GetAppFeaturesSorted(FEAT_SORT_BY_ID))
    m_app.UpdateHotKey(feature, feature->GetBuiltInHotkey());
}

// --- the configuration

void CFeatureKeyboardMouseCustomizer::PostSet(const std::string& path, NJIX::CRef value)
{
  // The value is changed by a set command and not here, so a caller must not count on reading it
  // back at once.
  m_app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), true);
}

NJIX::CRef CFeatureKeyboardMouseCustomizer::ExportToVal() const
{
  const CAppPrefs& prefs = m_app.GetPrefs();
  NJIX::CRef config(NJIX::VT_TABLE);
  config->SetTable().Append("MousePresetMode", NJIX::CRef(prefs.GetInt("MousePresetMode")), true);
  // The bindings are left out when the user has none of their own. The clone cuts the copy loose
  // from the preferences, so later edits do not reach a snapshot.
  if (prefs.Exists("CustomMousePreset"))
    config->SetTable().Append("MousePreset", NJIX::CRef(prefs.Get("CustomMousePreset").Clone()), true);
  // All features are listed, also those without a hotkey, so the record shows which ones had none.
  config->SetTable().Append("Hotkeys", HotkeysToVal(false), true);
  return config;
}

void CFeatureKeyboardMouseCustomizer::ImportFromVal(const NJIX::CVal& config)
{
  // All or nothing: a bad entry anywhere leaves hotkeys and bindings as they are.
  std::set<std::string> macroNames;
  for (const CFeature* feature : GetAppFeaturesSorted(FEAT_SORT_BY_ID))
    macroNames.insert(feature->GetMacroName());
  NKeyboardConfig::Validate(config, &macroNames);
  const NJIX::CTable& table = config.GetTable();
  const auto entry = [&](const char* name) -> const NJIX::CRef* {
    // Find answers a negative index for a missing name. A missing entry is passed over below,
    // which leaves that part of the configuration alone.
    const std::ptrdiff_t at = table.Find(name);
    return at < 0 ? nullptr : &table.GetAt(std::size_t(at));
  };
  if (const NJIX::CRef* hotkeys = entry("Hotkeys"))
    HotkeysFromVal(**hotkeys);
  // The bindings are posted before the mode, so that a change to the custom mode comes when its
  // bindings are already on their way.
  if (const NJIX::CRef* bindings = entry("MousePreset"))
    PostSet("Prefs.CustomMousePreset", NJIX::CRef((*bindings)->Clone()));
  if (const NJIX::CRef* mode = entry("MousePresetMode"))
    PostSet("Prefs.MousePresetMode", NJIX::CRef((*mode)->GetInt()));
}

void CFeatureKeyboardMouseCustomizer::ExportToFile(const std::string& path)
{
  try {
    NKeyboardConfig::Write(path, *ExportToVal());
  } catch (const NJIX::CEx& error) {
    m_app.GetPort().ShowBox(CAppPort::BOX_ERROR, error.Msg());
  }
}

void CFeatureKeyboardMouseCustomizer::ImportFromFile(const std::string& path)
{
  try {
    const NJIX::CRef config = NKeyboardConfig::Read(path);
    ImportFromVal(*config);
  } catch (const NJIX::CEx& error) {
    m_app.GetPort().ShowBox(CAppPort::BOX_ERROR, error.Msg());
    return;
  }
  m_app.SetEditMode();
}

std::string CFeatureKeyboardMouseCustomizer::ChooseFile(bool save)
{
  if (chooseFile)
    return chooseFile(save);
  // Hotkeys stay off while the file window is open. Cancelling it gives an empty path, on which
  // OnCommandEvent returns without doing anything.
  m_app.EnableHotkeys(false);
  const wxString path = save ? wxSaveFileSelector("Choose a file to export the current configuration", ".kbd")
                             : wxLoadFileSelector("Choose a configuration file", ".kbd");
  m_app.EnableHotkeys(true);
  return path.utf8_string();
}

void CFeatureKeyboardMouseCustomizer::Shown(bool shown)
{
  // While the window is shown, the application is in its hotkey-assignment state; hiding the
  // window ends it.
  m_app.SetHotkeyAssignment(shown);
  // Taken on showing, this is the state that cancel returns to. It is taken again on hiding, so
  // anything to be restored must have been read from it before the window goes.
  m_snapshot = ExportToVal();
  if (applyTheme)
    applyTheme(shown);
  SetCurrentHotkeyDisplay("");
  FillOperationGrid();
}

// Serves both the cancel button and the close box: the saved state is imported first, and hiding
// is asked for last, because the hide event replaces the snapshot.
void CFeatureKeyboardMouseCustomizer::CloseRestoring()
{
  m_app.SetHotkeyAssignment(false);
  m_app.SetEditMode();
  if (m_snapshot && m_snapshot->IsTable())
    ImportFromVal(*m_snapshot);
  PostSet(kShownPath, NJIX::CRef(false));
}

int CFeatureKeyboardMouseCustomizer::PresetMode() const
{
  return m_app.GetPrefs().GetInt("MousePresetMode");
}

// --- feature

void CFeatureKeyboardMouseCustomizer::UpdateFromData(const NJIX::CRef& data)
{
  (void)data;
  // The bindings themselves follow the preferences in the application's refresh; here only the
  // lists and the custom box.
  const int mode = PresetMode();
  // The mode counts as custom at -1 or above the last built-in preset: RMB Orbit is entry 10 of
  // the labels, so 11 is custom.
  const bool custom = mode == -1 || mode > COperation::PRESET_RMB_ORBIT;
  // The layout is redone only when the box has to appear or vanish. It appears only once custom
  // bindings exist, but hiding it needs no such condition.
  if (m_window && (!custom || m_app.GetPrefs().Exists("CustomMousePreset")) && m_importBox->IsShown() != custom) {
    m_importBox->Show(custom);
    m_window->Layout();
  }
  FillOperationGrid();
  FillActionGrid();
}

void CFeatureKeyboardMouseCustomizer::OnCommandEvent(CCommandEvent& event)
{
  // Branches that return skip the redraw at the end: cancel and save are about to hide the window,
  // and an empty path has changed nothing. The others break, so both lists show the new state.
  switch (event.id) {
  case JIXID_KEYBOARD_MOUSE_CUSTOMIZER_CANCEL_UI:
    CloseRestoring();
    return;
  case JIXID_KEYBOARD_MOUSE_CUSTOMIZER_SAVE_UI:
    m_app.SetHotkeyAssignment(false);
    m_app.SetEditMode();
    m_app.PostCommand(JIXID_CMD_SAVE_PREFERENCES, NJIX::CVal(), true);
    PostSet(kShownPath, NJIX::CRef(false));
    return;
  case JIXID_KEYBOARD_MOUSE_CUSTOMIZER_EXPORT_TO_FILE_UI: {
    const std::string path = ChooseFile(true);
    if (path.empty())
      return;
    ExportToFile(path);
    break;
  }
  case JIXID_KEYBOARD_MOUSE_CUSTOMIZER_IMPORT_FROM_FILE_UI: {
    const std::string path = ChooseFile(false);
    if (path.empty())
      return;
    ImportFromFile(path);
    break;
  }
  case JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_SAVED_HOTKEYS_UI:
    // Only the hotkeys go back to the snapshot; mouse bindings changed since then stay.
    if (m_snapshot && m_snapshot->IsTable() && m_snapshot->Exists("Hotkeys"))
      HotkeysFromVal(m_snapshot->Get("Hotkeys"));
    break;
  case JIXID_KEYBOARD_MOUSE_CUSTOMIZER_REVERT_BUILT_IN_HOTKEYS_UI:
    RevertBuiltIn();
    break;
  default:
    break;
  }
  FillOperationGrid();
  FillActionGrid();
}

// --- the mouse half

void CFeatureKeyboardMouseCustomizer::FillOperationGrid()
{
  if (!m_window)
    return;
  // The rows are made on the first call only. Later calls, which come with each refresh, just
  // rewrite labels and colours, so the buttons and their handlers stay.
  if (m_operationRows.empty()) {
    for (const int op : ListedOperations()) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      // Both button ids carry the operation: 10 times its number for the name, one more for the
      // binding. Operation 4 gives 40 and 41, and a division by 10 brings both back to 4.
      auto* name = new wxButton(m_operationBox, op * 10, "default", wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE | wxBU_LEFT);
      auto* binding = new wxButton(m_operationBox, op * 10 + 1, "default", wxDefaultPosition, wxDefaultSize,
                                   wxBORDER_NONE | wxBU_LEFT);
      if (op == COperation::OPERATION_PREVIEW_SHORT_PATH) {
        // Follows ADD_SELECT_SHORT_PATH: shown, never edited.
        wxFont italic = m_operationBox->GetFont();
        italic.MakeItalic();
        name->SetFont(italic);
        binding->SetFont(italic);
      } else {
        // The double-click events are bound as well because the toolkit reports the second press
        // of a double click as such and not as another button-down.
        for (wxButton* button : {name, binding})
          for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_RIGHT_DOWN, wxEVT_LEFT_DCLICK,
                                   wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
            button->Bind(type, &CFeatureKeyboardMouseCustomizer::OnOperationMouseEvent, this);
      }
      row->Add(name, 1, wxEXPAND);
      row->Add(binding, 1, wxEXPAND);
      m_operationSizer->Add(row, 0, wxEXPAND);
      m_operationRows.push_back({op, name, binding});
    }
    m_window->Layout();
  }
  const wxColour background = m_operationBox->GetBackgroundColour();
  const wxColour text = m_operationBox->GetForegroundColour();
  for (const COperationRow& row : m_operationRows) {
    const auto op = COperation::OPERATIONS(row.operation);
    const COperation::CSymbol symbol = m_operations.GetOperationSymbol(op);
    row.name->SetBackgroundColour(background);
    row.binding->SetBackgroundColour(background);
    row.name->SetLabel(wxString::FromUTF8(COperation::GetOperationName(op)));
    row.name->SetForegroundColour(text);
    wxColour colour = text;
    if (symbol.GetAssigned()) {
      row.binding->SetLabel(wxString::FromUTF8(symbol.GetDoc(7)));
      // A clash with another operation comes first and gives red; sharing keys with a feature
      // gives yellow. A binding without a key cannot equal a hotkey, so the search of the feature
      // tree is left out for it.
      if (m_operations.DetectConflict(op))
        colour = kMarkRed;
      else if (symbol.GetKeyCode() != 0 && !OwnersOf(m_app, symbol.GetDoc(6)).empty())
        colour = kMarkYellow;
    } else {
      row.binding->SetLabel("Not Assigned");
    }
    row.binding->SetForegroundColour(colour);
  }
  m_window->Refresh();
}

void CFeatureKeyboardMouseCustomizer::OnOperationMouseEvent(wxMouseEvent& event)
{
  if (PresetMode() != kCustomPreset)
    return;
  auto* button = wxDynamicCast(event.GetEventObject(), wxButton);
  if (button == nullptr)
    return;
  const auto op = COperation::OPERATIONS(button->GetId() / 10);
  const auto found = std::find_if(m_operationRows.begin(), m_operationRows.end(),
                                  [&](const COperationRow& row) { return row.operation == op; });
  if (found == m_operationRows.end())
    return;
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_ENTER_WINDOW || type == wxEVT_LEAVE_WINDOW) {
    // The hovered button takes the focus, so a key held for the binding does not go to the feature
    // grid, which would assign it as a hotkey to the selected row.
    button->SetFocus();
    // 120 gives a lighter shade of the box colour, and 100 gives that colour unchanged, so leaving
    // restores the row.
    const wxColour lit = m_operationBox->GetBackgroundColour().ChangeLightness(type == wxEVT_ENTER_WINDOW ? 120 : 100);
    found->name->SetBackgroundColour(lit);
    found->binding->SetBackgroundColour(lit);
    event.Skip();
    return;
  }
  // The reference points into the live bindings, so the capture takes effect while it is being
  // checked; the copy made next is what a refusal puts back.
  COperation::CSymbol& symbol = m_operations.SetOperationSymbol(op);
  const COperation::CSymbol before = symbol;
  symbol.Set(event, m_keyCode);
  symbol.SetDClick(event.ButtonDClick());
  symbol.SetAssigned(!symbol.IsUnbinded());
  if (symbol.GetKeyCode() != 0) {
    const std::vector<CFeature*> owners = OwnersOf(m_app, symbol.GetDoc(6));
    if (!owners.empty()) {
      m_app.GetPort().ShowTitledBox(CAppPort::BOX_WARNING, "Conflict with hotkey detected",
                                    "The keyboard combination: " + symbol.GetDoc(6) + " conflicts with hotkey of action " +
                                        owners.front()->GetLabel() + "\nPlease choose another keyboard combination");
      symbol = before;
      return;
    }
  }
  const COperation::CSymbol captured = symbol;
  // The operations from DENSITY_PAINT to DRAG share the binding of SELECT, so they are rewritten
  // with it. Each keeps its own tool mode, by which they still differ.
  if (op == COperation::OPERATION_SELECT)
    for (int follower = COperation::OPERATION_DENSITY_PAINT; follower <= COperation::OPERATION_DRAG; ++follower) {
      COperation::CSymbol& own = m_operations.SetOperationSymbol(COperation::OPERATIONS(follower));
      const int toolMode = own.GetToolMode();
      own = captured;
      own.SetToolMode(toolMode);
    }
  // The preview takes the new binding without its mouse buttons, so only the modifiers count.
  // Shift with the left button gives a preview on Shift alone; a plain left click has no modifiers
  // and leaves the preview unassigned.
  if (op == COperation::OPERATION_ADD_SELECT_SHORT_PATH) {
    COperation::CSymbol preview = captured;
    preview.SetLeftDown(false);
    preview.SetMiddleDown(false);
    preview.SetRightDown(false);
    preview.SetToolMode(CEditMode::TOOL_SELECT);
    preview.SetAssigned(preview.HasModifiers());
    m_operations.SetOperationSymbol(COperation::OPERATION_PREVIEW_SHORT_PATH) = preview;
  }
  // The live bindings are already changed; the command records all of them as the custom preset.
  PostSet("Prefs.CustomMousePreset", m_operations.GetVal());
}

void CFeatureKeyboardMouseCustomizer::OnImportPreset(wxCommandEvent& event)
{
  const int id = event.GetId();
  if (id == kImportSavedCustomId) {
    // Goes back to the custom bindings as they were when the snapshot was taken; without any in it
    // the button does nothing.
    if (m_snapshot && m_snapshot->IsTable() && m_snapshot->Exists("MousePreset"))
      PostSet("Prefs.CustomMousePreset", NJIX::CRef(m_snapshot->Get("MousePreset").Clone()));
    return;
  }
  const int preset = id - kImportPresetFirstId;
  if (preset < 0 || preset >= COperation::PRESET_NUMBER)
    return;
  // The preset is loaded into the live bindings and posted as the custom set, so the user can edit
  // it from there. The preset mode itself is left as it is.
  m_operations.SetPreset(COperation::PRESETS(preset));
  PostSet("Prefs.CustomMousePreset", m_operations.GetVal());
}

// --- the feature list and the window's events

void CFeatureKeyboardMouseCustomizer::OnActionGridEvent(wxGridEvent& event)
{
  // Remembered for the next key press, which OnActionKeyEvent assigns to this row.
  m_selectedRow = event.GetRow();
  m_grid->ClearSelection();
  m_grid->SelectBlock(m_selectedRow, 0, m_selectedRow, 1);
  if (event.GetEventType() != wxEVT_GRID_CELL_RIGHT_CLICK)
    return;
  wxMenu menu;
  // The id is reserved for this one menu and given back after it closes, so repeated right clicks
  // do not use up the range of ids.
  const int unassign = wxWindow::NewControlId();
  menu.Append(unassign, "Unassign Hotkey");
  m_app.EnableHotkeys(false);
  const int chosen = m_grid->GetPopupMenuSelectionFromUser(menu, event.GetPosition());
  m_app.EnableHotkeys(true);
  wxWindow::UnreserveControlId(unassign);
  long id = 0;
  // A refill may have left fewer rows than the one selected: then there is nothing to act on.
  if (chosen == unassign && m_selectedRow < m_grid->GetNumberRows() &&
      m_grid->GetCellValue(m_selectedRow, 2).ToLong(&id))
    UnAssignActionHotkey(int(id));
}

void CFeatureKeyboardMouseCustomizer::OnActionKeyEvent(wxKeyEvent& event)
{
  const int code = event.GetKeyCode();
  // A modifier alone is only the start of a combination; the assignment waits for the key that
  // completes it.
  if (code == NHotkey::KEY_SHIFT || code == NHotkey::KEY_ALT || code == NHotkey::KEY_CONTROL)
    return;
  long id = 0;
  // The row number is checked at each press because a refill may have shortened the list since the
  // click.
  if (m_selectedRow < 0 || m_selectedRow >= m_grid->GetNumberRows() ||
      !m_grid->GetCellValue(m_selectedRow, 2).ToLong(&id))
    return;
  // The event is not skipped, so the grid does not also move its cursor or scroll.
  AssignActionHotkey(int(id), PressText(event));
}

void CFeatureKeyboardMouseCustomizer::OnCloseEvent(wxCloseEvent& event)
{
  (void)event;
  // Consumed: the window hides through its variable and lives on.
  CloseRestoring();
}

void CFeatureKeyboardMouseCustomizer::OnShowEvent(wxShowEvent& event)
{
  event.Skip();
  // Hidden because the main window is going away: nothing to recolour or remember.
  if (m_window->IsBeingDeleted())
    return;
  Shown(event.IsShown());
}
