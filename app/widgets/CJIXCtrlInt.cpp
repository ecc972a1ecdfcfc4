/*
 * Runs the base's number field on whole values: an event becomes a candidate, which is held to the
 * limits, cut to an int and reported as a spin event. The base still stores it as a double.
 */
#include "app/widgets/CJIXCtrlInt.h"

#include <wx/spinctrl.h>

#include <algorithm>

CJIXCtrlInt::CJIXCtrlInt(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size, long style,
                         int minimum, int maximum)
    : CJIXCtrlNumberBase(parent, id, std::move(label), pos, size, style, minimum, maximum, minimum, maximum, 1)
{
  for (const auto type : {wxEVT_TEXT_ENTER, wxEVT_BUTTON})
    Bind(type, &CJIXCtrlInt::OnCommandEvent, this);
  Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& event) { OnCommandEvent(event); });
  Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& event) { OnCommandEvent(event); });
}

CJIXCtrlInt::~CJIXCtrlInt() = default;

// Hides the base SetValue(double), so the several-values marker, which has no int form, must be
// set through the base class. The limits are cut to ints too: 0.5 to 9.7 acts as 0 to 9.
void CJIXCtrlInt::SetValue(int i)
{
  const int v = std::max(std::min(i, static_cast<int>(m_maximum)), static_cast<int>(m_minimum));
  if (m_value != kSeveralValues && v == static_cast<int>(m_value) && !m_displayFactor)
    return;
  CJIXCtrlNumberBase::SetValue(static_cast<double>(v));
}

void CJIXCtrlInt::OnCommandEvent(wxCommandEvent& event)
{
  const double old = m_value;
  // Held to the limits before the conversion: a typed 1e300 is no int.
  SetValue(static_cast<int>(std::clamp(Candidate(event, true, 1), m_minimum, m_maximum)));
  if (!ReportNow(event, old))
    return;
  wxSpinEvent changed(wxEVT_SPINCTRL, GetId());
  changed.SetEventObject(this);
  changed.SetPosition(static_cast<int>(m_value));
  ProcessEvent(changed);
}
