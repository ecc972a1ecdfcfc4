/*
 * Wraps a colour button and an optional label in one panel that acts as a single control. The
 * button holds the colour; its change event is copied under the panel's identity and queued. With
 * an empty label text the label pointer stays null, so the methods that use it test it first.
 */
#include "app/widgets/CJIXColorPicker.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>

CJIXColorPicker::CJIXColorPicker(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size,
                                 long style)
    : m_style(style)
{
  // The panel starts with default geometry; pos and size go to the inner picker, and the sizer
  // fits the panel round it.
  Create(parent, id, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr);
  long pickerStyle = 0;
  if (m_style & STYLE_TEXT)
    pickerStyle |= wxCLRP_USE_TEXTCTRL;
  if (m_style & STYLE_SHOW_LABEL)
    pickerStyle |= wxCLRP_SHOW_LABEL;
  m_picker = new wxColourPickerCtrl(this, wxID_ANY, *wxBLACK, pos, size, pickerStyle);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(row);
  if (!label.empty()) {
    m_label = new wxStaticText(this, wxID_ANY, label);
    const bool stretch = !(m_style & STYLE_NO_STRETCH);
    if (m_style & STYLE_LABEL_AFTER) {
      row->Add(m_picker, 0, wxEXPAND);
      if (stretch)
        row->AddStretchSpacer(1);
      row->Add(m_label, 0, wxALIGN_CENTER_VERTICAL);
    } else {
      row->Add(m_label, 0, wxALIGN_CENTER_VERTICAL);
      if (stretch)
        row->AddStretchSpacer(1);
      row->Add(m_picker, 0, wxEXPAND);
    }
  } else {
    row->Add(m_picker, 0, wxALIGN_CENTER);
  }
  // Bound on the picker, not on the panel, so the copy queued to the panel doesn't come back into
  // this handler.
  m_picker->Bind(wxEVT_COLOURPICKER_CHANGED, &CJIXColorPicker::OnColorPicker, this);
  row->SetSizeHints(this);
}

CJIXColorPicker::~CJIXColorPicker() = default;

void CJIXColorPicker::OnColorPicker(wxColourPickerEvent& event)
{
  if (event.GetEventType() != wxEVT_COLOURPICKER_CHANGED)
    return;
  wxColourPickerEvent copy(event);
  copy.SetEventObject(this);
  copy.SetId(GetId());
  GetEventHandler()->AddPendingEvent(copy);
}

bool CJIXColorPicker::Enable(bool enable)
{
  // The shift is relative to the label's present colour, so it must run just on a real change of
  // state; a second disable would dim again. With label and picker foreground at 200 and
  // background at 100, disabling gives 200 - 50 = 150, and enabling gives 150 + 50 = 200.
  if (enable != m_picker->IsEnabled() && m_label != nullptr) {
    const wxColour reference = m_picker->GetForegroundColour();
    const wxColour label = m_label->GetForegroundColour();
    const wxColour background = m_label->GetBackgroundColour();
    const int sign = enable ? 1 : -1;
    // Held to a byte: a light theme's dark label would otherwise wrap round.
    const auto shifted = [sign](unsigned char l, unsigned char r, unsigned char b) {
      return static_cast<unsigned char>(std::clamp(int(l + sign * std::abs(int(r) - int(b)) * 0.5), 0, 255));
    };
    m_label->SetForegroundColour(wxColour(shifted(label.Red(), reference.Red(), background.Red()),
                                          shifted(label.Green(), reference.Green(), background.Green()),
                                          shifted(label.Blue(), reference.Blue(), background.Blue())));
  }
  return m_picker->Enable(enable);
}

bool CJIXColorPicker::SetBackgroundColour(const wxColour& colour)
{
  // The native colour button keeps its own look: its colour is its background.
  if (m_label != nullptr)
    m_label->SetBackgroundColour(colour);
  // The panel itself blends into its parent, so the new colour shows behind the label alone.
  const wxColour parent = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : colour;
  return wxNavigationEnabled<wxPanel>::SetBackgroundColour(parent);
}

bool CJIXColorPicker::SetForegroundColour(const wxColour& colour)
{
  // The picker isn't given the colour; its foreground is the reference Enable measures with.
  if (m_label != nullptr)
    m_label->SetForegroundColour(colour);
  return wxNavigationEnabled<wxPanel>::SetForegroundColour(colour);
}

void CJIXColorPicker::SetToolTip(const wxString& tip)
{
  wxWindow::SetToolTip(tip);
  m_picker->SetToolTip(tip);
  if (m_label != nullptr)
    m_label->SetToolTip(tip);
}
