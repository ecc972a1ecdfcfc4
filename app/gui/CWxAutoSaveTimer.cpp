/*
 * Hands the core a callback that restarts this toolkit timer, repeating.
 */
#include "app/gui/CWxAutoSaveTimer.h"

CWxAutoSaveTimer::CWxAutoSaveTimer(CApp& app)
    : m_core(app, [this](int periodMs) { wxTimer::Start(periodMs, wxTIMER_CONTINUOUS); })
{
}
