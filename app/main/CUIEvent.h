#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An event as the application's event filter sees it: what kind, which id, the key and modifiers
// of a key press, and the window it concerns with its ancestors. The interface fills it from the
// toolkit's event before handing it to CApp::FilterEvent.
struct CUIEvent {
  enum KINDS {
    KIND_OTHER = 0,
    KIND_CHAR_HOOK = 1, // a key press as the toolkit first sees it
    KIND_KEY_DOWN = 2,
    KIND_KEY_UP = 3,
    KIND_SET_FOCUS = 4,
    KIND_KILL_FOCUS = 5,
    KIND_BUTTON = 6,
    KIND_TOGGLE_BUTTON = 7,
    KIND_MENU = 8
  };

  KINDS kind = KIND_OTHER;
  int id = -1;
  // Key events: the toolkit's key code (0 none; 306, 307, 308 Shift, Alt, Control alone), the held
  // modifiers (NHotkey::MODIFIERS bits) and the key's name in our key-name table ("RIGHT", "F5",
  // "S"; empty for a key that has none).
  int keyCode = 0;
  std::uint32_t modifiers = 0;
  std::string keyName;
  // Whether the event's object is a text-entry control (plain or styled).
  bool objectIsTextEntry = false;
  // The event's window, then its parent, up to the top window, with their ids; empty when the
  // event's object is no window.
  std::vector<const void*> windows;
  std::vector<int> windowIds;
  // The toolkit's own event, for the binding customizer; opaque to the core.
  const void* native = nullptr;
};
