/*
 * Sends entry, button and slider events down one path: the base works out a candidate, SetValue
 * clamps and shows it, and ReportNow decides whether a spin event goes out.
 */
#include "app/widgets/CJIXCtrlDouble.h"

#include <wx/spinctrl.h>

CJIXCtrlDouble::CJIXCtrlDouble(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size,
                               long style, double minimum, double maximum, double uiMinimum, double uiMaximum,
                               double increment)
    : CJIXCtrlNumberBase(parent, id, std::move(label), pos, size, style, minimum, maximum, uiMinimum, uiMaximum,
                         increment)
{
  for (const auto type : {wxEVT_TEXT_ENTER, wxEVT_BUTTON})
    Bind(type, &CJIXCtrlDouble::OnCommandEvent, this);
  Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& event) { OnCommandEvent(event); });
  Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& event) { OnCommandEvent(event); });
}

CJIXCtrlDouble::~CJIXCtrlDouble() = default;

void CJIXCtrlDouble::OnCommandEvent(wxCommandEvent& event)
{
  // Read before SetValue, because ReportNow compares the clamped result with it; pressing plus at
  // the maximum therefore counts as no change.
  const double old = m_value;
  const double step = m_incrementFunction ? m_incrementFunction(m_value) : m_increment;
  SetValue(Candidate(event, false, step));
  if (!ReportNow(event, old))
    return;
  wxSpinDoubleEvent changed(wxEVT_SPINCTRLDOUBLE, GetId(), m_value);
  changed.SetEventObject(this);
  // Processed at once, so handlers have run when this returns.
  ProcessEvent(changed);
}
