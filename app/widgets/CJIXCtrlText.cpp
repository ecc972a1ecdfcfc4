/*
 * Keeps a stored text apart from what the entry shows while the user types. SetValue brings the
 * two together; events from the entry lead to a queued event in the field's name, so parents deal
 * with the field and not with its inner control.
 */
#include "app/widgets/CJIXCtrlText.h"

#include <wx/panel.h>
#include <wx/sizer.h>

CJIXCtrlText::CJIXCtrlText(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size,
                           long style)
    : m_style(style)
{
  Create(parent, id, pos, size, 0, wxPanelNameStr);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(row);
  if (!label.empty() && !(m_style & STYLE_NO_LABEL)) {
    m_label = new wxStaticText(this, wxID_ANY, label);
    row->Add(m_label, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 1);
    row->AddSpacer(3);
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The spacers share the spare height, which centres the entry, and take its background so the
  // column looks like one box.
  m_upperSpacer = new wxWindow(this, wxID_ANY);
  m_entry = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(100, -1), wxNO_BORDER | wxTE_PROCESS_ENTER);
  m_lowerSpacer = new wxWindow(this, wxID_ANY);
  column->Add(m_upperSpacer, 1, wxEXPAND);
  column->Add(m_entry, 0, wxEXPAND);
  column->Add(m_lowerSpacer, 1, wxEXPAND);
  row->Add(column, 1, wxEXPAND);
  row->SetSizeHints(this);
  // A requested width is the field's least width (a path field must show a path); the sizer's
  // minimum alone is the label and a 100-pixel entry.
  if (size.x > GetMinSize().x) {
    SetMinSize(wxSize(size.x, GetMinSize().y));
    SetSize(GetMinSize());
  }
  // Bound on the entry, not on the field: the queued copy has the same type and goes to the field,
  // so it would otherwise come back here and queue itself again.
  m_entry->Bind(wxEVT_TEXT_ENTER, &CJIXCtrlText::OnCommandEvent, this);
  m_entry->Bind(wxEVT_KILL_FOCUS, &CJIXCtrlText::OnFocus, this);
}

CJIXCtrlText::~CJIXCtrlText() = default;

void CJIXCtrlText::SetValue(wxString text)
{
  if (text == m_value)
    return;
  m_value = std::move(text);
  // ChangeValue sends no text event, so setting the value from code isn't taken for typing.
  m_entry->ChangeValue(m_value);
  Refresh();
}

void CJIXCtrlText::Queue(const wxString& text)
{
  wxCommandEvent enter(wxEVT_TEXT_ENTER, GetId());
  enter.SetEventObject(this);
  enter.SetString(text);
  GetEventHandler()->AddPendingEvent(enter);
}

void CJIXCtrlText::OnCommandEvent(wxCommandEvent& event)
{
  SetValue(event.GetString());
  // The entry's own event stops here; the field's copy climbs once the current event is done.
  Queue(m_value);
}

void CJIXCtrlText::OnFocus(wxFocusEvent& event)
{
  // GetValue still answers the old text when this event arrives; a handler must read the event's
  // string and call SetValue to keep it.
  Queue(m_entry->GetLineText(0));
  event.Skip();
}

bool CJIXCtrlText::SetBackgroundColour(const wxColour& colour)
{
  for (wxWindow* part : {m_upperSpacer, m_lowerSpacer, static_cast<wxWindow*>(m_entry)})
    part->SetBackgroundColour(colour);
  // The field blends into its parent, and the new colour stays on the entry and its spacers.
  const wxColour parent = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : colour;
  if (m_label != nullptr)
    m_label->SetBackgroundColour(parent);
  return wxNavigationEnabled<wxWindow>::SetBackgroundColour(parent);
}

bool CJIXCtrlText::SetForegroundColour(const wxColour& colour)
{
  m_entry->SetForegroundColour(colour);
  if (m_label != nullptr)
    m_label->SetForegroundColour(colour);
  return wxNavigationEnabled<wxWindow>::SetForegroundColour(colour);
}

void CJIXCtrlText::SetToolTip(const wxString& tip)
{
  wxWindow::SetToolTip(tip);
  m_entry->SetToolTip(tip);
  if (m_label != nullptr)
    m_label->SetToolTip(tip);
}
