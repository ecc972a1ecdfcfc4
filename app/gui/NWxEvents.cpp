/*
 * Translates toolkit events into plain values for the application core and asks the core about
 * those it may intercept. Filter builds a CUIEvent with ToUIEvent, which sorts the event with
 * KindOf, names its key with KeyName and lists the windows around its source; CApp::FilterEvent
 * then decides, and its answer goes back to the toolkit. ToCommandEvent is a separate path for
 * command events. Nothing is kept between calls, and the results point at the live event and its
 * windows, so they are meant for use while that event is being handled.
 */
#include "app/gui/NWxEvents.h"

#include "app/base/NHotkey.h"
#include "app/main/CApp.h"

#include <wx/defs.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/window.h>

#include <array>
#include <utility>

namespace NWxEvents {

namespace {

// Named keys, with the names the stored hotkeys and the built-in ones use.
constexpr std::array<std::pair<int, const char*>, 36> kKeyNames{{
    {WXK_BACK, "BACK"},
    {WXK_TAB, "TAB"},
    {WXK_RETURN, "RETURN"},
    {WXK_ESCAPE, "ESCAPE"},
    {WXK_SPACE, "SPACE"},
    {WXK_DELETE, "DELETE"},
    {WXK_INSERT, "INSERT"},
    {WXK_HOME, "HOME"},
    {WXK_END, "END"},
    {WXK_PAGEUP, "PAGEUP"},
    {WXK_PAGEDOWN, "PAGEDOWN"},
    {WXK_LEFT, "LEFT"},
    {WXK_RIGHT, "RIGHT"},
    {WXK_UP, "UP"},
    {WXK_DOWN, "DOWN"},
    {WXK_PAUSE, "PAUSE"},
    {WXK_PRINT, "PRINT"},
    {WXK_NUMPAD_ENTER, "KP_ENTER"},
    {WXK_NUMPAD_ADD, "KP_ADD"},
    {WXK_NUMPAD_SUBTRACT, "KP_SUBTRACT"},
    {WXK_NUMPAD_MULTIPLY, "KP_MULTIPLY"},
    {WXK_NUMPAD_DIVIDE, "KP_DIVIDE"},
    {WXK_NUMPAD_DECIMAL, "KP_DECIMAL"},
    {WXK_NUMPAD_LEFT, "KP_LEFT"},
    {WXK_NUMPAD_RIGHT, "KP_RIGHT"},
    {WXK_NUMPAD_UP, "KP_UP"},
    {WXK_NUMPAD_DOWN, "KP_DOWN"},
    {WXK_NUMPAD_HOME, "KP_HOME"},
    {WXK_NUMPAD_END, "KP_END"},
    {WXK_NUMPAD_PAGEUP, "KP_PAGEUP"},
    {WXK_NUMPAD_PAGEDOWN, "KP_PAGEDOWN"},
    {WXK_NUMPAD_INSERT, "KP_INSERT"},
    {WXK_NUMPAD_DELETE, "KP_DELETE"},
    {WXK_NUMPAD_SPACE, "KP_SPACE"},
    {WXK_NUMPAD_TAB, "KP_TAB"},
    {WXK_NUMPAD_BEGIN, "KP_BEGIN"},
}};

// The toolkit's event types are variables numbered at start-up, not compile-time constants, so
// they are compared one by one; a switch over them would not compile.
CUIEvent::KINDS KindOf(const wxEvent& event)
{
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_CHAR_HOOK)
    return CUIEvent::KIND_CHAR_HOOK;
  if (type == wxEVT_KEY_DOWN)
    return CUIEvent::KIND_KEY_DOWN;
  if (type == wxEVT_KEY_UP)
    return CUIEvent::KIND_KEY_UP;
  if (type == wxEVT_SET_FOCUS)
    return CUIEvent::KIND_SET_FOCUS;
  if (type == wxEVT_KILL_FOCUS)
    return CUIEvent::KIND_KILL_FOCUS;
  if (type == wxEVT_BUTTON)
    return CUIEvent::KIND_BUTTON;
  if (type == wxEVT_TOGGLEBUTTON)
    return CUIEvent::KIND_TOGGLE_BUTTON;
  if (type == wxEVT_MENU)
    return CUIEvent::KIND_MENU;
  return CUIEvent::KIND_OTHER;
}

bool IsTextEntry(const wxObject* object)
{
  // An event may carry no source object; it then counts as coming from outside a text entry.
  if (object == nullptr)
    return false;
  if (object->IsKindOf(wxCLASSINFO(wxTextCtrl)))
    return true;
  // The script editor's control, without linking its library.
  for (const wxClassInfo* info = object->GetClassInfo(); info != nullptr; info = info->GetBaseClass1())
    if (wxString(info->GetClassName()) == "wxStyledTextCtrl")
      return true;
  return false;
}

}

std::string KeyName(int keyCode)
{
  if (keyCode == WXK_NONE || keyCode == WXK_SHIFT || keyCode == WXK_ALT || keyCode == WXK_CONTROL ||
      keyCode == WXK_RAW_CONTROL || keyCode == WXK_WINDOWS_LEFT || keyCode == WXK_WINDOWS_RIGHT ||
      keyCode == WXK_WINDOWS_MENU)
    return {};
  // The function key codes are consecutive: WXK_F5 - WXK_F1 + 1 is 5, which gives "F5".
  if (keyCode >= WXK_F1 && keyCode <= WXK_F24)
    return "F" + std::to_string(keyCode - WXK_F1 + 1);
  if (keyCode >= WXK_NUMPAD0 && keyCode <= WXK_NUMPAD9)
    return "KP_" + std::to_string(keyCode - WXK_NUMPAD0);
  for (const auto& [code, name] : kKeyNames)
    if (code == keyCode)
      return name;
  // Printable keys are their character; letters in upper case.
  if (keyCode > 32 && keyCode < 127) {
    const char c = static_cast<char>(keyCode);
    // The code of 's' is 115, and 115 - 97 + 65 is 83, 'S', so a letter has one name whichever
    // case its code comes in.
    return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return {};
}

CUIEvent ToUIEvent(wxEvent& event)
{
  CUIEvent ui;
  ui.kind = KindOf(event);
  // Stops before the other fields are filled, so a caller has to check the kind before it reads
  // them.
  if (ui.kind == CUIEvent::KIND_OTHER)
    return ui;
  ui.id = event.GetId();
  ui.native = &event;
  if (auto* key = dynamic_cast<wxKeyEvent*>(&event)) {
    ui.keyCode = key->GetKeyCode();
    // The bits are taken over without translation, so NHotkey's values have to equal the toolkit's
    // wxMOD_ ones; other bits are dropped.
    ui.modifiers = std::uint32_t(key->GetModifiers()) &
                   (NHotkey::MOD_ALT | NHotkey::MOD_CTRL | NHotkey::MOD_SHIFT | NHotkey::MOD_META);
    ui.keyName = KeyName(ui.keyCode);
  }
  wxObject* object = event.GetEventObject();
  ui.objectIsTextEntry = IsTextEntry(object);
  for (wxWindow* window = dynamic_cast<wxWindow*>(object); window != nullptr; window = window->GetParent()) {
    // The source comes first and its outermost ancestor last. Both lists grow together, so one
    // index means the same window in each.
    ui.windows.push_back(window);
    ui.windowIds.push_back(window->GetId());
  }
  return ui;
}

CCommandEvent ToCommandEvent(wxCommandEvent& event)
{
  CCommandEvent command;
  command.type = event.GetEventType() == wxEVT_CLOSE_WINDOW ? CCommandEvent::TYPE_CLOSE_WINDOW
                                                            : CCommandEvent::TYPE_COMMAND;
  command.id = JIXIDS(event.GetId());
  command.integer = event.GetInt();
  command.text = event.GetString().utf8_string();
  // A source that is no window, such as a wxMenu, leaves object and objectId at their defaults.
  if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject())) {
    command.object = window;
    command.objectId = window->GetId();
  }
  return command;
}

int Filter(CApp* app, wxEvent& event)
{
  // To the toolkit, -1 means that the event is processed as usual, and 1 that it has been dealt
  // with.
  if (app == nullptr)
    return -1;
  const CUIEvent ui = ToUIEvent(event);
  if (ui.kind == CUIEvent::KIND_OTHER)
    return -1;
  try {
    return app->FilterEvent(ui);
  } catch (...) {
    // Has to be called inside this handler, because the report rethrows the current exception to
    // find its type; it also resets the command handler.
    app->OnExceptionInMainLoop();
    return 1;
  }
}

}
