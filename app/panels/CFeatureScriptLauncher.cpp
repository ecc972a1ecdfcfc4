/*
 * Builds a grid of script buttons and passes their clicks, by id, to the base class, which calls
 * back through the view interface to change a tooltip or ask for a path. The window is held by a
 * weak reference, so the launcher works before it is built and after the toolkit destroys it.
 */
#include "app/panels/CFeatureScriptLauncher.h"

#include "app/widgets/NWxText.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>

namespace {

const char* const kLuaWildcard = "lua script files (*.lua)|*.lua";

}

CFeatureScriptLauncher::CFeatureScriptLauncher(CScriptHost& app) : CScriptLauncher(app)
{
  SetView(this);
}

CFeatureScriptLauncher::~CFeatureScriptLauncher()
{
  // The parent may have destroyed the panel already; the weak reference is then null and there is
  // nothing to unbind.
  if (wxPanel* window = m_window.get()) {
    window->Unbind(wxEVT_BUTTON, &CFeatureScriptLauncher::OnCommandEvent, this);
    window->Destroy();
  }
}

wxWindow* CFeatureScriptLauncher::CreateWindow(wxWindow* parent, int id)
{
  auto* window = new wxPanel(parent, id);
  m_window = window;
  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  auto* inner = new wxBoxSizer(wxHORIZONTAL);
  // The grid fills row by row, so the order of the three loops below is the order of the rows.
  auto* grid = new wxFlexGridSizer(3, kSlots, 2, 2);
  for (int column = 0; column < kSlots; ++column)
    grid->AddGrowableCol(column, 1);
  // Spare height is shared 2 to 1 between the run and edit rows: of 30 extra pixels they get 20
  // and 10. The path row keeps its minimum height.
  grid->AddGrowableRow(0, 2);
  grid->AddGrowableRow(1, 1);

  const auto button = [&](int id, const wxString& label) {
    auto* made = new wxButton(window, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    made->SetToolTip(NWxText::FromBytes(GetFeat(static_cast<JIXIDS>(id)).FormatToolTipString()));
    grid->Add(made, 1, wxEXPAND);
    return made;
  };
  // Slot 3 gets the base id plus 3 and the label "S3", so the ids of a row must stay consecutive.
  // Only run buttons are remembered, because SetRunToolTip changes them later.
  for (int slot = 0; slot < kSlots; ++slot)
    m_runButtons[std::size_t(slot)] = button(JIXID_SCRIPT_LAUNCHER_RUN_S0_UI + slot, wxString::Format("S%d", slot));
  for (int slot = 0; slot < kSlots; ++slot)
    button(JIXID_SCRIPT_LAUNCHER_EDIT_SCRIPT_S0_UI + slot, "Ed");
  for (int slot = 0; slot < kSlots; ++slot)
    button(JIXID_SCRIPT_LAUNCHER_DEFINE_PATH_S0_UI + slot, "...");

  inner->Add(grid, 1, wxEXPAND);
  outer->Add(inner, 1, wxEXPAND | wxALL, GetBorder());
  window->SetSizer(outer);
  outer->Fit(window);
  // Button clicks propagate to the parent, so one binding on the panel serves all three rows.
  window->Bind(wxEVT_BUTTON, &CFeatureScriptLauncher::OnCommandEvent, this);
  return window;
}

void CFeatureScriptLauncher::OnCommandEvent(wxCommandEvent& event)
{
  OnCommand(event.GetId());
}

void CFeatureScriptLauncher::SetRunToolTip(int slot, const std::string& text)
{
  if (wxButton* run = GetRunButton(slot))
    run->SetToolTip(NWxText::FromBytes(text));
}

std::string CFeatureScriptLauncher::ChooseScript(bool forNewFile)
{
  if (chooseScript)
    return chooseScript(forNewFile);
  // A cancelled selector returns an empty path, which is passed on as it is.
  const wxString path =
      forNewFile ? wxFileSelector("Please define a path for your new script file", "", "", "*.lua", kLuaWildcard, wxFD_SAVE)
                 : wxFileSelector("File Load", "", "", "*.lua", kLuaWildcard, wxFD_OPEN);
  return NWxText::ToBytes(path);
}

wxWindow* CreateScriptLauncherWindow(CFeatureScriptLauncher& launcher, wxWindow* parent)
{
  return launcher.CreateWindow(parent, JIXID_CUSTOM_SCRIPT_LAUNCHER_UI);
}
