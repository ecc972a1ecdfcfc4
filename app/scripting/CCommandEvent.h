#pragma once

#include "app/commands/JIXIDS.h"

#include <string>

// A control's, menu item's or hotkey's event as the core sees it, and the log lines other threads
// hand to the UI thread. The interface fills it from the toolkit's command events.
struct CCommandEvent {
  enum TYPES {
    TYPE_COMMAND = 0,      // a button, toggle, menu item or hotkey
    TYPE_CLOSE_WINDOW = 1, // a window's close request, which the application ignores
    TYPE_LOG = 2,          // the five kinds of script-log lines, in CAppPort::LOGS order
    TYPE_LOGC = 3,
    TYPE_LOGD = 4,
    TYPE_LOGW = 5,
    TYPE_LOGE = 6
  };

  TYPES type = TYPE_COMMAND;
  JIXIDS id = JIXID_NONE;
  // A toggle's new state (0 or 1), a spin position, a choice's selected index.
  int integer = 0;
  // A real-value field's value.
  double real = 0.0;
  // A colour picker's colour, 0 to 255 each (alpha is not used).
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
  // A text field's text, a log line's text.
  std::string text;
  // The window that sent it (null when none) and that window's id (-1 when none).
  const void* object = nullptr;
  int objectId = -1;

  bool IsLog() const { return type >= TYPE_LOG && type <= TYPE_LOGE; }
};
