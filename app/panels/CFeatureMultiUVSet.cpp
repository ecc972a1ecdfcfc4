/*
 * Turns the panel's buttons and a double click in its list into runs of one UV set command, which
 * differ only in the "Mode" and "Name" they carry. For Set Current, Delete and Copy, Choice()
 * takes a snapshot of the list and the library, Refusal() judges that snapshot without touching a
 * window, and OnSelected() shows the box or runs the command. Create and Rename ask for a name
 * first. The handlers leave the list and labels alone: UpdateFromData() rebuilds them from the
 * library. The control pointers may be used only while the weak reference m_window is set.
 */
#include "app/panels/CFeatureMultiUVSet.h"

#include "app/base/CAppData.h"
#include "app/main/CApp.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxText.h"
#include "lib/core/CTable.h"
#include "lib/library/CTalvoUV.h"
#include "lib/params/CTaskParams.h"

#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/valtext.h>

namespace {

// The cast to a reference throws std::bad_cast when the current application data is not a CApp, so
// there is no null to test for.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

const char* const kRefusalCaption = "Error";

// The shown names of the library's UV sets, in the library's order.
std::vector<std::string> ShownNames()
{
  std::vector<std::string> names;
  for (const NJIX::CTable::CElem& set : CAppData::GetLib().GetTable("UVSets").GetElems())
    names.push_back(NJIX::CVal::M2H(set.GetName()));
  return names;
}

std::string CurrentName()
{
  return NJIX::CVal::M2H(CAppData::GetLib().GetString("CurrentUVSetName"));
}

}

// --- parameter builders

NJIX::CVal CFeatureMultiUVSet::Params(const std::string& mode, const std::string& name)
{
  NJIX::CVal params = NJIX::CTaskUVSetParams(NJIX::VP_ADDDEFAULT);
  params.Add("Mode", NJIX::CRef(mode));
  params.Add("Name", NJIX::CRef(name));
  return params;
}

std::string CFeatureMultiUVSet::Refusal(JIXIDS button, const SChoice& choice)
{
  // Without a selection the press does nothing, and says nothing.
  if (!choice.selected)
    return "";
  const bool current = *choice.selected == choice.current;
  switch (button) {
  case JIXID_MULTI_UV_SET_SET_CURRENT_UI:
    return current ? "This UV Set is already current" : "";
  case JIXID_MULTI_UV_SET_DELETE_UI:
    // The count comes first because the only set is also the current one: with one set, the other
    // text would tell the user to switch to a set that does not exist.
    if (choice.count < 2)
      return "Cannot delete the last UV Set.";
    return current ? "It is not possible to delete the current UV Set. Please switch to another set before" : "";
  case JIXID_MULTI_UV_SET_COPY_UI:
    if (choice.count < 2)
      return "There is only one UV Set. Please create another UV Set before.";
    return current ? "Cannot copy the UV Set on itself. Please select another UV Set." : "";
  default:
    return "";
  }
}

// --- construction

CFeatureMultiUVSet::CFeatureMultiUVSet()
{
  SetLabel("Multiple UV Set");
  SetHelp("A UV set (also called a UV channel) carries its own seams, UV coordinates, tile layout and island "
          "properties, while all the sets share the 3D topology and the 3D positions of the model. The list shows "
          "the sets of the loaded mesh; a double click on a set makes it current, and every tool works on the "
          "current set. OBJ files keep only the current UV set; FBX files keep all of them.");
  // Each button is registered under its id and macro name; CreateWindow() later places the buttons
  // by these same ids.
  const auto button = [this](JIXIDS id, const char* label, const char* help) {
    RegButton(id, NJixIds::MacroName(id), label, "", help, -1, -1);
  };
  button(JIXID_MULTI_UV_SET_SET_CURRENT_UI, "Set Current",
         "Set the selected UV Set in the list current. You can double click direction on on list item to set the "
         "current UV Set.");
  button(JIXID_MULTI_UV_SET_CREATE_UI, "Create", "Create a new UV Set.");
  button(JIXID_MULTI_UV_SET_DELETE_UI, "Delete", "Delete the selected UV Set in the list.");
  button(JIXID_MULTI_UV_SET_COPY_UI, "Copy", "Copy the selected UV Set data in the current set.");
  button(JIXID_MULTI_UV_SET_RENAME_UI, "Rename", "Rename the current UV set.");
}

CFeatureMultiUVSet::~CFeatureMultiUVSet() = default;

// --- operations

CFeatureMultiUVSet::SChoice CFeatureMultiUVSet::Choice() const
{
  SChoice choice;
  // Without a window GetList() gives null and the choice stays empty, so a press does nothing
  // instead of reaching a destroyed list.
  if (wxListBox* list = GetList(); list != nullptr && list->GetSelection() != wxNOT_FOUND)
    choice.selected = NWxText::ToBytes(list->GetString(unsigned(list->GetSelection())));
  // The list holds names in shown form and CurrentName() returns the same form, so Refusal() can
  // compare the two strings directly.
  choice.current = CurrentName();
  choice.count = CAppData::GetLib().GetTable("UVSets").Size();
  return choice;
}

void CFeatureMultiUVSet::OnCommandEvent(CCommandEvent& event)
{
  switch (event.id) {
  case JIXID_MULTI_UV_SET_SET_CURRENT_UI:
  case JIXID_MULTI_UV_SET_DELETE_UI:
  case JIXID_MULTI_UV_SET_COPY_UI:
    OnSelected(event.id);
    break;
  case JIXID_MULTI_UV_SET_CREATE_UI:
  case JIXID_MULTI_UV_SET_RENAME_UI:
    OnNamed(event.id);
    break;
  default:
    break;
  }
}

// A double click reaches OnSelected() without passing through a button, so the busy test has to be
// made here.
void CFeatureMultiUVSet::OnListEvent(wxCommandEvent& event)
{
  // A plain selection only chooses the set the next button acts on.
  if (event.GetEventType() == wxEVT_LISTBOX_DCLICK && !App().IsBusy())
    OnSelected(JIXID_MULTI_UV_SET_SET_CURRENT_UI);
}

void CFeatureMultiUVSet::OnSelected(JIXIDS button)
{
  const SChoice choice = Choice();
  if (!choice.selected)
    return;
  CApp& app = App();
  if (const std::string refusal = Refusal(button, choice); !refusal.empty()) {
    app.GetPort().ShowTitledBox(CAppPort::BOX_INFO, kRefusalCaption, refusal);
    return;
  }
  // "Copy" is what remains after the two tests, which holds because OnCommandEvent() sends only
  // three buttons here. A fourth one would need its own branch.
  const char* mode = button == JIXID_MULTI_UV_SET_SET_CURRENT_UI ? "SetCurrent"
                     : button == JIXID_MULTI_UV_SET_DELETE_UI    ? "Delete"
                                                                 : "Copy";
  app.ExecuteCommand(JIXID_CMD_UVSET, Params(mode, *choice.selected), true, false, false);
}

void CFeatureMultiUVSet::OnNamed(JIXIDS button)
{
  // Rename acts on the current set, whichever one is selected in the list, so neither case looks
  // at the selection.
  const bool create = button == JIXID_MULTI_UV_SET_CREATE_UI;
  const std::optional<std::string> name =
      create ? AskName("New UV Set's Name", "Please enter the name of the created UV set (alpha numeric characters only)")
             : AskName("UV Set's New Name",
                       "Please enter the new name of the current UV set (alpha numeric characters only)");
  if (!name)
    return;
  App().ExecuteCommand(JIXID_CMD_UVSET, Params(create ? "Create" : "Rename", *name), true, false, false);
}

std::optional<std::string> CFeatureMultiUVSet::AskName(const std::string& caption, const std::string& message)
{
  CApp& app = App();
  // Hotkeys are off while the user types, so that letters go into the name and do not start
  // commands. The function has a single exit after they are switched on again; an early return in
  // between would leave them off.
  app.EnableHotkeys(false);
  std::optional<std::string> name;
  // The replacement is tried before the unattended test, so it also answers in unattended runs. An
  // unattended run without one gets no name, the same result as Cancel.
  if (askName) {
    name = askName(caption, message);
  } else if (!app.GetPort().IsUnattended()) {
    wxTextEntryDialog dialog(nullptr, NWxText::FromBytes(message), NWxText::FromBytes(caption), "",
                             wxOK | wxCANCEL | wxCENTRE);
    dialog.SetTextValidator(wxTextValidator(wxFILTER_ALPHANUMERIC));
    if (dialog.ShowModal() == wxID_OK)
      name = NWxText::ToBytes(dialog.GetValue());
  }
  app.EnableHotkeys(true);
  return name;
}

// --- refresh

void CFeatureMultiUVSet::UpdateFromData(const NJIX::CRef&)
{
  wxWindow* window = m_window.get();
  if (window == nullptr)
    return;
  const std::string name = CurrentName();
  ShowTitle();
  m_current->SetLabel(NWxText::FromBytes(name));
  wxArrayString names;
  for (const std::string& shown : ShownNames())
    names.Add(NWxText::FromBytes(shown));
  m_list->Set(names);
  // The new name may be wider or narrower than the old one, so the sizers have to place the
  // controls again.
  window->Layout();
}

// Besides answering the question, this call has a side effect: when the refresh is to be skipped,
// it updates the title.
bool CFeatureMultiUVSet::Skipable()
{
  const bool skip = CFeature::Skipable();
  // The title shows while the section is collapsed: it follows the current set when the rest waits.
  if (skip)
    ShowTitle();
  return skip;
}

void CFeatureMultiUVSet::ShowTitle()
{
  wxWindow* window = m_window.get();
  // The title belongs to the CJIXPanel that is the window's direct parent. Under another kind of
  // parent the cast gives null and no title is touched.
  auto* panel = window != nullptr ? dynamic_cast<CJIXPanel*>(window->GetParent()) : nullptr;
  if (panel == nullptr)
    return;
  // The section's own title, kept for when there is no set to name.
  if (!m_sectionTitle)
    m_sectionTitle = panel->GetTitle();
  const std::string name = CurrentName();
  // A current set named "map1" gives "UV Channel (map1)"; an empty name brings the saved section
  // title back.
  const wxString title = name.empty() ? *m_sectionTitle : NWxText::FromBytes("UV Channel (" + name + ")");
  // This runs on skipped refreshes too, so a title that has not changed is not set again.
  if (panel->GetTitle() != title)
    panel->SetTitle(title);
}

// --- window

wxWindow* CFeatureMultiUVSet::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                           const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  m_window = window;
  using NWxFeatureControls::CreateButton;
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* current = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "Current", GetBoxMargin(), 0);
  m_current = new wxStaticText(current, wxID_ANY, "");
  wxFont font = m_current->GetFont();
  // Adding 0.5 before the cut to int rounds to the nearest size: 9 points give 10.8, then 11.3,
  // and so 11.
  font.SetPointSize(int(font.GetPointSize() * 1.2 + 0.5));
  font.MakeBold().MakeItalic();
  m_current->SetFont(font);
  // The equal stretch spacers on both sides keep the name centred in the space left of the Rename
  // button.
  current->AddStretchSpacer(1);
  current->Add(m_current, 0, wxALIGN_CENTER_VERTICAL, 0);
  current->AddStretchSpacer(1);
  current->Add(CreateButton(*this, current, JIXID_MULTI_UV_SET_RENAME_UI, "", wxDefaultSize, 0), 0, wxEXPAND, 0);
  column->Add(current, 0, wxEXPAND, 0);

  auto* sets = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "UV Sets", GetBoxMargin(), 0);
  m_list = new wxListBox(sets, wxID_ANY, wxDefaultPosition, wxSize(-1, 100), 0, nullptr, wxLB_SINGLE | wxBORDER_NONE);
  sets->Add(m_list, 1, wxEXPAND, 0);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  for (const JIXIDS button : {JIXID_MULTI_UV_SET_SET_CURRENT_UI, JIXID_MULTI_UV_SET_COPY_UI,
                              JIXID_MULTI_UV_SET_CREATE_UI, JIXID_MULTI_UV_SET_DELETE_UI})
    buttons->Add(CreateButton(*this, sets, button, "", wxDefaultSize, 0), 1, wxEXPAND | wxALL, 1);
  sets->Add(buttons, 0, wxEXPAND, 0);
  column->Add(sets, 0, wxEXPAND, 0);

  // Both list events share one handler, which tells them apart by their event type.
  m_list->Bind(wxEVT_LISTBOX, &CFeatureMultiUVSet::OnListEvent, this);
  m_list->Bind(wxEVT_LISTBOX_DCLICK, &CFeatureMultiUVSet::OnListEvent, this);
  window->SetSizer(column);
  column->Fit(window);
  return window;
}
