/*
 * Forms the border between toolkit windows and events and the feature code, which sees neither
 * type. Created wraps a window in callbacks that act on it, and the From functions copy an event's
 * data into a CCommandEvent, each starting from Base for the id and the source. Created and
 * ParentWindow must agree on the pointer type behind void*, or searches by window would fail.
 */
#include "app/widgets/NWxFeatureWindows.h"

namespace {

CCommandEvent Base(const wxEvent& event)
{
  CCommandEvent core;
  core.id = static_cast<JIXIDS>(event.GetId());
  core.object = event.GetEventObject();
  // A menu's events come from the menu, which is no window.
  if (const auto* window = dynamic_cast<const wxWindow*>(event.GetEventObject()))
    core.objectId = window->GetId();
  return core;
}

}

namespace NWxFeatureWindows {

bool BlankToolTip(const std::string& text)
{
  // An empty text counts as blank too, since the search finds nothing in it.
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

void SetToolTip(wxWindow& window, const std::string& text)
{
  if (BlankToolTip(text))
    window.UnsetToolTip();
  else
    window.SetToolTip(wxString::FromUTF8(text));
}

CFeature::CCreatedWindow Created(wxWindow* window)
{
  CFeature::CCreatedWindow created;
  // The recorded pointer is the wxWindow itself, so that event objects and parents compare to it.
  created.window = window;
  created.setToolTip = [window](const std::string& text) { SetToolTip(*window, text); };
  // Show and Enable return whether the state really changed, and the callbacks pass that on.
  created.show = [window](bool on) { return window->Show(on); };
  created.enable = [window](bool on) { return window->Enable(on); };
  created.refresh = [window] { window->Refresh(true); };
  // Looks one level up only; a hidden grandparent doesn't count.
  created.shownWithParent = [window] {
    return window->IsShown() && (window->GetParent() == nullptr || window->GetParent()->IsShown());
  };
  return created;
}

const void* ParentWindow(const void* window)
{
  // The cast back from void* is valid only for a pointer that was stored as a wxWindow*, as
  // Created does. A top-level window without a parent gives null, which ends a climb.
  return window != nullptr ? static_cast<const wxWindow*>(window)->GetParent() : nullptr;
}

CFeature* FeatureOfWindow(const CFeature& root, wxWindow* window)
{
  // Passes ParentWindow as a callback, so the search can climb from a window to its parents
  // without knowing the toolkit.
  return root.FindFeatByWindow(window, ParentWindow);
}

CCommandEvent FromCommand(const wxCommandEvent& event)
{
  CCommandEvent core = Base(event);
  core.integer = event.GetInt();
  // The core event carries UTF-8 bytes, whatever encoding wxString uses inside.
  core.text = event.GetString().utf8_string();
  return core;
}

CCommandEvent FromSpin(const wxSpinEvent& event)
{
  CCommandEvent core = Base(event);
  core.integer = event.GetPosition();
  return core;
}

CCommandEvent FromSpinDouble(const wxSpinDoubleEvent& event)
{
  CCommandEvent core = Base(event);
  core.real = event.GetValue();
  return core;
}

CCommandEvent FromChoice(const wxCommandEvent& event)
{
  CCommandEvent core = Base(event);
  core.integer = event.GetInt();
  return core;
}

CCommandEvent FromColourPicker(const wxColourPickerEvent& event)
{
  CCommandEvent core = Base(event);
  const wxColour colour = event.GetColour();
  core.red = colour.Red();
  core.green = colour.Green();
  core.blue = colour.Blue();
  return core;
}

}
