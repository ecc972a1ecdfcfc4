/*
 * Builds a number field from an entry, step buttons and an optional slider, and keeps them showing
 * one stored value. Derived classes bind the events, get the requested number from Candidate,
 * store it through SetValue and ask ReportNow whether to tell the parents. The stored value is
 * unscaled; the display factor applies to the entry's text alone. Label, entry and slider depend
 * on the style and may be null, so they are tested before use.
 */
#include "app/widgets/CJIXCtrlNumberBase.h"

#include "app/scripting/Clua.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXSlider.h"
#include "app/widgets/NWxText.h"

#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The static pair is built on the first call rather than at program start. Both bitmaps stay
// invalid until SetStepBitmaps fills them.
wxBitmap& StepBitmap(bool plus)
{
  static wxBitmap bitmaps[2];
  return bitmaps[plus ? 0 : 1];
}

// A small light arrow on a transparent ground, until the mosaic's arrows are set.
wxBitmap DrawnArrow(bool up)
{
  wxImage image(16, 16);
  image.InitAlpha();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Row 4 is the tip, a single pixel at x = 8, and row 11 the base, from x = 1 to 15. Counting
      // rows from the bottom turns the arrow over.
      const int row = up ? y : 15 - y;
      const bool inside = row >= 4 && row <= 11 && std::abs(x - 8) <= (row - 4);
      image.SetRGB(x, y, 200, 200, 200);
      image.SetAlpha(x, y, inside ? 255 : 0);
    }
  return wxBitmap(image);
}

}

void CJIXCtrlNumberBase::SetStepBitmaps(const wxBitmap& plus, const wxBitmap& minus)
{
  StepBitmap(true) = plus;
  StepBitmap(false) = minus;
}

// The value starts at DBL_MAX, beyond ordinary limits, so that a first SetValue isn't dropped as
// unchanged. The parent must not be null, since its colours are read here.
CJIXCtrlNumberBase::CJIXCtrlNumberBase(wxWindow* parent, int id, wxString label, const wxPoint& pos,
                                       const wxSize& size, long style, double minimum, double maximum,
                                       double uiMinimum, double uiMaximum, double increment)
    : m_increment(increment), m_value(DBL_MAX), m_maximum(maximum), m_minimum(minimum), m_uiMaximum(uiMaximum),
      m_uiMinimum(uiMinimum), m_style(style)
{
  Create(parent, id, pos, size, 0, wxPanelNameStr);
  m_background = parent->GetBackgroundColour();
  m_foreground = parent->GetForegroundColour();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(row);
  if (!label.empty() && !(m_style & STYLE_SLIDER)) {
    m_label = new wxStaticText(this, wxID_ANY, label);
    row->Add(m_label, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 1);
    row->AddSpacer(3);
  }
  if (m_style & STYLE_SLIDER) {
    const bool fixed = (m_style & STYLE_FIXED_SLIDER) != 0;
    // A fixed slider gets one pixel per unit of the soft range: 0 to 200 makes it 200 wide.
    const int width = fixed ? static_cast<int>(m_uiMaximum - m_uiMinimum) : size.x;
    m_slider = new CJIXSlider(this, wxID_ANY, label, 0, 0, 100, wxDefaultPosition, wxSize(width, 22), m_style);
    row->Add(m_slider, fixed ? 0 : 1, wxEXPAND);
  }
  // The 24 taken off is the width of the step buttons: a field 100 wide gets an entry of 76. A
  // width of -1 is kept as it is, because -25 would no longer mean the default.
  const wxSize entrySize = (m_style & STYLE_SLIDER) ? wxSize(50, size.y)
                           : size.x == -1          ? wxSize(-1, size.y)
                                                   : wxSize(size.x - 24, size.y);
  if (!(m_style & STYLE_NO_ENTRY)) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_upperSpacer = new wxWindow(this, wxID_ANY);
    m_entry = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, entrySize, wxNO_BORDER | wxTE_PROCESS_ENTER);
    m_lowerSpacer = new wxWindow(this, wxID_ANY);
    column->Add(m_upperSpacer, 1, wxEXPAND);
    column->Add(m_entry, 0, wxEXPAND);
    column->Add(m_lowerSpacer, 1, wxEXPAND);
    row->Add(column, m_label == nullptr ? 1 : 0, wxEXPAND);
  }
  auto* steps = new wxBoxSizer(wxVERTICAL);
  const wxBitmap plus = StepBitmap(true).IsOk() ? StepBitmap(true) : DrawnArrow(true);
  const wxBitmap minus = StepBitmap(false).IsOk() ? StepBitmap(false) : DrawnArrow(false);
  m_plus = new CJIXButton(this, wxID_ANY, plus, wxDefaultPosition, wxSize(24, 11), 0);
  m_minus = new CJIXButton(this, wxID_ANY, minus, wxDefaultPosition, wxSize(24, 11), 0);
  steps->Add(m_plus, 1);
  steps->Add(m_minus, 1);
  row->Add(steps, 0, wxEXPAND);
  row->SetSizeHints(this);
  if (m_entry != nullptr)
    m_entry->Bind(wxEVT_KILL_FOCUS, &CJIXCtrlNumberBase::OnFocus, this);
}

CJIXCtrlNumberBase::~CJIXCtrlNumberBase() = default;

double CJIXCtrlNumberBase::SliderPosition(double v) const
{
  // Left as a double: a value far past the soft range (or the unset DBL_MAX) has no int form;
  // the slider clamps it.
  const double span = m_uiMaximum - m_uiMinimum;
  // On a soft range of -10 to 10 the value 5 sits at 15 / 20 * 100 = 75. A range of no width gives
  // 0 instead of a division by zero.
  return span != 0 ? (v - m_uiMinimum) / span * 100 : 0;
}

void CJIXCtrlNumberBase::SetValue(double x)
{
  // The marker is handled before the clamp, which could turn it into the maximum.
  if (x == kSeveralValues) {
    if (m_value == kSeveralValues)
      return;
    if (m_entry != nullptr)
      m_entry->ChangeValue("(?)");
    if (m_slider != nullptr)
      m_slider->SetValue(0);
    m_value = kSeveralValues;
    Refresh();
    return;
  }
  const double v = std::max(std::min(x, m_maximum), m_minimum);
  // With a display factor an equal value is shown again, because the factor may have changed
  // since.
  if (v == m_value && !m_displayFactor)
    return;
  m_value = v;
  // With a factor of 100 the value 0.25 reads 25. ChangeValue, unlike the entry's SetValue, sends
  // no text event, so showing a value doesn't look like typing.
  const double factor = m_displayFactor ? m_displayFactor(v) : 1.0;
  if (m_entry != nullptr)
    m_entry->ChangeValue(wxString::FromDouble(factor * v, -1));
  if (m_slider != nullptr)
    m_slider->SetValue(SliderPosition(v));
  Refresh();
}

// The minimum must not exceed the maximum: the integer field hands both to std::clamp, which
// requires that order.
void CJIXCtrlNumberBase::SetLimits(double minimum, double maximum)
{
  m_minimum = minimum;
  m_maximum = maximum;
}

void CJIXCtrlNumberBase::SetUIMin(double uiMinimum)
{
  if (uiMinimum == m_uiMinimum)
    return;
  m_uiMinimum = uiMinimum;
  SoftRangeChanged();
}

void CJIXCtrlNumberBase::SetUIMax(double uiMaximum)
{
  if (uiMaximum == m_uiMaximum)
    return;
  m_uiMaximum = uiMaximum;
  SoftRangeChanged();
}

void CJIXCtrlNumberBase::SoftRangeChanged()
{
  if (m_slider != nullptr) {
    // The slider holds a percentage, so an unchanged value still moves: 5 is at 50 on a range of 0
    // to 10 and at 25 on 0 to 20.
    m_slider->SetValue(SliderPosition(m_value));
    if (m_style & STYLE_FIXED_SLIDER)
      m_slider->SetMinSize(wxSize(static_cast<int>(m_uiMaximum - m_uiMinimum), -1));
  }
  Refresh();
}

bool CJIXCtrlNumberBase::ReportNow(const wxCommandEvent& event, double old)
{
  if (event.GetEventType() == wxEVT_SCROLL_THUMBTRACK) {
    // Dragging from 10 through 12 to 15 sets the mark. The closing event may then find the value
    // already at 15, equal to old, and the mark is what lets it report. A drag that returns to its
    // start reports too.
    m_pending = m_pending || m_value != old;
    return false;
  }
  if (m_value == old && !m_pending)
    return false;
  m_pending = false;
  return true;
}

double CJIXCtrlNumberBase::Candidate(wxCommandEvent& event, bool integral, double step) const
{
  const wxEventType type = event.GetEventType();
  double candidate = m_value;
  if (type == wxEVT_TEXT_ENTER) {
    // Math only, in a state of its own with small caps: the text can compute, never act.
    const NJIX::CRef result = Clua::EvalExpression(NWxText::ToBytes(event.GetString()));
    const NJIX::VALTYPES kind = result->GetType();
    if (kind == NJIX::VT_INT || kind == NJIX::VT_FLOAT || kind == NJIX::VT_DOUBLE) {
      // The factor is taken at the current value, not at the typed one: with a factor of 100 the
      // text "50" asks for 0.5. Text that gives no number leaves the candidate at the current
      // value.
      const double factor = m_displayFactor ? m_displayFactor(m_value) : 1.0;
      candidate = result->GetDouble() / factor;
      if (integral)
        candidate = std::trunc(candidate);
    }
  } else if (type == wxEVT_BUTTON) {
    candidate += (event.GetEventObject() == m_plus ? 1 : -1) * step;
  } else if (type == wxEVT_SCROLL_CHANGED || type == wxEVT_SCROLL_THUMBTRACK) {
    const int position = static_cast<wxScrollEvent&>(event).GetPosition();
    // Position 25 on a soft range of 0 to 8 gives 0.25 * 8 + 0 = 2. Positions are whole, so a drag
    // moves in hundredths of the range.
    candidate = position * 0.01 * (m_uiMaximum - m_uiMinimum) + m_uiMinimum;
    if (integral)
      candidate = std::trunc(candidate);
    else if (m_style & STYLE_FLOOR_SLIDER)
      candidate = std::floor(candidate);
  }
  return candidate;
}

void CJIXCtrlNumberBase::OnFocus(wxFocusEvent& event)
{
  wxCommandEvent enter(wxEVT_TEXT_ENTER, GetId());
  enter.SetEventObject(this);
  enter.SetString(m_entry->GetLineText(0));
  // Queued to the field itself, where the derived class handles it like a typed Enter after the
  // focus change is over.
  GetEventHandler()->AddPendingEvent(enter);
  event.Skip();
}

bool CJIXCtrlNumberBase::Enable(bool enable)
{
  // Returns whether the state changed, and leaves the window's own Enable uncalled.
  if (enable == m_enabled)
    return false;
  m_enabled = enable;
  if (m_entry != nullptr)
    m_entry->SetEditable(enable);
  m_plus->Enable(enable);
  m_minus->Enable(enable);
  if (m_slider != nullptr)
    m_slider->Enable(enable);
  if (m_label != nullptr) {
    // Mixed from the stored colours, not from the label's present one, so repeated switching
    // doesn't drift: 200 over 100 gives 150.
    const auto half = [](unsigned char a, unsigned char b) { return static_cast<unsigned char>((a + b) * 0.5); };
    m_label->SetForegroundColour(enable ? m_foreground
                                        : wxColour(half(m_foreground.Red(), m_background.Red()),
                                                   half(m_foreground.Green(), m_background.Green()),
                                                   half(m_foreground.Blue(), m_background.Blue())));
  }
  Refresh();
  return true;
}

bool CJIXCtrlNumberBase::SetForegroundColour(const wxColour& colour)
{
  m_foreground = colour;
  for (wxWindow* part : {static_cast<wxWindow*>(m_entry), static_cast<wxWindow*>(m_plus),
                         static_cast<wxWindow*>(m_minus), static_cast<wxWindow*>(m_slider),
                         static_cast<wxWindow*>(m_label)})
    if (part != nullptr)
      part->SetForegroundColour(colour);
  return wxNavigationEnabled<wxWindow>::SetForegroundColour(colour);
}

bool CJIXCtrlNumberBase::SetBackgroundColour(const wxColour& colour)
{
  m_background = colour;
  for (wxWindow* part : {m_upperSpacer, m_lowerSpacer, static_cast<wxWindow*>(m_entry),
                         static_cast<wxWindow*>(m_plus), static_cast<wxWindow*>(m_minus),
                         static_cast<wxWindow*>(m_slider)})
    if (part != nullptr)
      part->SetBackgroundColour(colour);
  // The field and its label take the parent's colour; the new one shows on the entry, spacers,
  // buttons and slider.
  const wxColour parent = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : colour;
  if (m_label != nullptr)
    m_label->SetBackgroundColour(parent);
  return wxNavigationEnabled<wxWindow>::SetBackgroundColour(parent);
}

void CJIXCtrlNumberBase::SetToolTip(const wxString& tip)
{
  wxWindow::SetToolTip(tip);
  for (wxWindow* part : {static_cast<wxWindow*>(m_entry), static_cast<wxWindow*>(m_plus),
                         static_cast<wxWindow*>(m_minus), static_cast<wxWindow*>(m_slider),
                         static_cast<wxWindow*>(m_label)})
    if (part != nullptr)
      part->SetToolTip(tip);
}
