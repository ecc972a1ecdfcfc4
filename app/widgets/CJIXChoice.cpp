/*
 * Builds a set of options with an optional label and keeps one selection number for them. The
 * constructor makes either toggles, whose window ids are their indexes, or a drop-down, and
 * arranges them with the label in one row. A toggle's click reaches OnCommandEvent, which turns
 * the id into a selection, lets SetSelection bring the toggles in line and reports a change.
 * m_selection is written only in SetSelection.
 */
#include "app/widgets/CJIXChoice.h"

#include "app/widgets/CJIXToggleButton.h"

#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

CJIXChoice::CJIXChoice(wxWindow* parent, int id, const wxArrayString& choices, wxString label, const wxPoint& pos,
                       const wxSize& size, long style)
    : m_style(style)
{
  Create(parent, id, pos, size, 0, wxPanelNameStr);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(row);
  if (m_style & STYLE_DROP_DOWN) {
    // STYLE_SORTED has the value of wxCB_SORT, so the masked bit serves as the control's style.
    m_dropDown = new wxChoice(this, id, wxDefaultPosition, wxDefaultSize, choices, m_style & STYLE_SORTED);
  } else {
    // Only the toggle form has options of its own: a sizer nobody holds would be lost.
    m_options = new wxBoxSizer((m_style & STYLE_VERTICAL) ? wxVERTICAL : wxHORIZONTAL);
    for (std::size_t i = 0; i < choices.size(); ++i) {
      auto* toggle = new CJIXToggleButton(this, static_cast<int>(i), choices[i]);
      m_toggles.push_back(toggle);
      // Without a label the toggles share the space between them; beside one they keep their own
      // size.
      m_options->Add(toggle, label.empty() ? 1 : 0, 0);
    }
  }
  const auto addOptions = [&](int proportion, int flags) {
    if (m_dropDown != nullptr)
      row->Add(m_dropDown, proportion, flags);
    else
      row->Add(m_options, proportion, flags);
  };
  if (!label.empty()) {
    m_label = new wxStaticText(this, wxID_ANY, label);
    const bool stretch = !(m_style & STYLE_NO_STRETCH);
    if (m_style & STYLE_LABEL_AFTER) {
      addOptions(0, wxALIGN_CENTER);
      if (stretch)
        row->AddStretchSpacer(1);
      row->Add(m_label, 1, wxALIGN_CENTER_VERTICAL);
    } else {
      row->Add(m_label, 1, wxALIGN_CENTER_VERTICAL);
      if (stretch)
        row->AddStretchSpacer(1);
      addOptions(0, wxALIGN_CENTER);
    }
  } else {
    addOptions(1, m_dropDown != nullptr ? int(wxEXPAND) : int(wxALIGN_CENTER));
  }
  // Command events climb from child to parent, so one binding here serves all toggles.
  Bind(wxEVT_TOGGLEBUTTON, &CJIXChoice::OnCommandEvent, this);
  // Also sets the minimum size, which DoGetBestSize answers.
  row->SetSizeHints(this);
}

CJIXChoice::~CJIXChoice() = default;

void CJIXChoice::SetSelection(int selection)
{
  m_selection = selection;
  if (m_dropDown != nullptr) {
    m_dropDown->SetSelection(selection);
    return;
  }
  for (std::size_t k = 0; k < m_toggles.size(); ++k) {
    // With an offset of 10, selection 11 checks toggle 1; a number matching no toggle clears them
    // all. The offset is read here, so set it before selecting.
    const bool checked = selection == static_cast<int>(k) + m_offset;
    if (m_toggles[k]->value != checked) {
      m_toggles[k]->value = checked;
      m_toggles[k]->Refresh();
    }
  }
}

void CJIXChoice::OnCommandEvent(wxCommandEvent& event)
{
  if (event.GetEventType() != wxEVT_TOGGLEBUTTON)
    return;
  const int old = m_selection;
  // The clicked toggle flipped itself; this checks it again when it was the selected one.
  SetSelection(event.GetId() + m_offset);
  // A click on the option already selected ends here without an event.
  if (m_selection == old)
    return;
  // wxSpinEvent derives from wxCommandEvent, so ordinary wxEVT_CHOICE handlers can take it.
  wxSpinEvent changed(wxEVT_CHOICE, GetId());
  changed.SetEventObject(this);
  changed.SetInt(m_selection);
  ProcessEvent(changed);
}

bool CJIXChoice::Enable(bool enable)
{
  // Compares the choice's own flag, not IsEnabled, which is also false under a disabled parent.
  if (IsThisEnabled() != enable) {
    m_enabled = enable;
    if (m_label != nullptr && GetParent() != nullptr) {
      const wxColour fore = GetParent()->GetForegroundColour();
      const wxColour back = GetParent()->GetBackgroundColour();
      const auto half = [](unsigned char a, unsigned char b) { return static_cast<unsigned char>((a + b) * 0.5); };
      m_label->SetForegroundColour(enable ? fore
                                          : wxColour(half(fore.Red(), back.Red()), half(fore.Green(), back.Green()),
                                                     half(fore.Blue(), back.Blue())));
    }
    for (CJIXToggleButton* toggle : m_toggles)
      toggle->Enable(enable);
    Refresh();
  }
  return IsEnabled();
}

bool CJIXChoice::SetBackgroundColour(const wxColour&)
{
  if (GetParent() == nullptr)
    return false;
  return wxNavigationEnabled<wxWindow>::SetBackgroundColour(GetParent()->GetBackgroundColour());
}

bool CJIXChoice::SetForegroundColour(const wxColour& colour)
{
  return wxNavigationEnabled<wxWindow>::SetForegroundColour(colour);
}

void CJIXChoice::SetToolTip(const wxString& tip)
{
  wxWindow::SetToolTip(tip);
  // The label is a window of its own and would not show the choice's tip.
  if (m_label != nullptr)
    m_label->SetToolTip(tip);
}
