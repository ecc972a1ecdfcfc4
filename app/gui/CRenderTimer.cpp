/*
 * Each tick calls wxWakeUpIdle, so idle events come without user input.
 */
#include "app/gui/CRenderTimer.h"

#include <wx/app.h>

namespace {

constexpr int kPeriodMs = 30;

}

void CRenderTimer::Start()
{
  wxTimer::Start(kPeriodMs, wxTIMER_CONTINUOUS);
}

void CRenderTimer::Notify()
{
  wxWakeUpIdle();
}
