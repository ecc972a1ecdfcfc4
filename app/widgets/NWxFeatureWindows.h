#pragma once

#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeature.h"

#include <wx/clrpicker.h>
#include <wx/spinctrl.h>
#include <wx/window.h>

// The toolkit's side of the feature tree: what the refresh passes and the window look-ups do to a
// real window, and the control events in the core's form. UI thread only.
namespace NWxFeatureWindows {

// A window as a feature records it: Show and Enable report whether the state changed; the refresh
// repaints the whole window with its background; the tooltip is the feature's text; a colour-map
// legend counts as shown while it and its parent window are.
CFeature::CCreatedWindow Created(wxWindow* window);
// Whether a tooltip text has nothing to read: a feature without label, hotkey and help gives
// "\n\n", which would pop up as an empty box.
bool BlankToolTip(const std::string& text);
// The window's tooltip `text`, or none when it is blank.
void SetToolTip(wxWindow& window, const std::string& text);
// The toolkit parent of a window recorded by Created (null above the top window).
const void* ParentWindow(const void* window);
// The feature of the tree under `root` that owns `window` or its nearest ancestor window.
CFeature* FeatureOfWindow(const CFeature& root, wxWindow* window);

// The core's form of a command event of a button, toggle, check box, text field or menu item: its
// integer and its text.
CCommandEvent FromCommand(const wxCommandEvent& event);
// The core's form of the control events that carry no command integer or text.
CCommandEvent FromSpin(const wxSpinEvent& event);
CCommandEvent FromSpinDouble(const wxSpinDoubleEvent& event);
CCommandEvent FromChoice(const wxCommandEvent& event);
CCommandEvent FromColourPicker(const wxColourPickerEvent& event);

}
