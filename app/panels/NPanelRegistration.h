#pragma once

#include "lib/core/CRef.h"

class CApp;
class CFeatureScriptLog;
class CFrame;

// The panels and dialogs directly below the application root, each with the toggle that expands or
// shows it and the conditions under which they are visible (the binding customizer and the explorer
// are the frame's own, registered before). Runs once, after the application's own features and
// before CFrame::Create. UI thread only.
namespace NPanelRegistration {

// Registers every panel and toggle on `app`; dialogs get `frame` as parent. The script launcher's
// window is made through the frame's window maker. CEx when an id is registered already.
void Register(CApp& app, CFrame& frame);

// Whether a view is on screen for "Vars.Layout.ViewportsMode" (read at every refresh pass): the 3D
// view (334) unless the UV view is shown alone (2), the UV side panel (333) unless the 3D view is
// (1). CExBadType when the mode is not an integer.
NJIX::CRef ViewportsCondition(bool is3D);

// The script log window feature (368) of `app`; null before Register.
CFeatureScriptLog* ScriptLog(CApp& app);

}
