#pragma once

#include "app/main/CUIEvent.h"
#include "app/scripting/CCommandEvent.h"

#include <wx/event.h>

#include <string>

class CApp;

// The toolkit's events as the application core sees them: the key names of hotkey texts, the
// filter's picture of an event, and the filter itself.
namespace NWxEvents {

// Our name of a key code, the one stored hotkeys use: "RIGHT", "F5", "PAGEUP", "S", "1"; "" for
// none and for Shift, Alt or Control alone (the toolkit's own names differ: "Right").
std::string KeyName(int keyCode);
// The filter's picture of an event; kind "other" for the events the filter does not look at.
CUIEvent ToUIEvent(wxEvent& event);
// The core's form of a command event (type command, or close-window for the close type).
CCommandEvent ToCommandEvent(wxCommandEvent& event);
// The toolkit's filter hook for `app` (none: -1): converts the events the filter looks at and asks
// the core. A failure inside (several owners of a hotkey, none owning the window) goes to the
// core's exception report, and the key press has no other effect.
int Filter(CApp* app, wxEvent& event);

}
