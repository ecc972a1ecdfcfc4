#pragma once

#include "app/main/CUIEvent.h"

#include <string>

// What the event filter asks of the keyboard and mouse binding customizer while it is open: show
// the hotkey being composed, see the key event, and give a composed hotkey to a clicked control's
// feature. The customizer's feature (id JIXID_CUSTOM_KEYBOARD_MOUSE_CUSTOMIZER_UI) implements it.
class CHotkeyCustomizer {
public:
  virtual ~CHotkeyCustomizer() = default;
  virtual void SetCurrentHotkeyDisplay(const std::string& hotkey) = 0;
  virtual void SetCurrentKeyEvent(const CUIEvent& event) = 0;
  // False when the customizer refuses the assignment (a clash it reports).
  virtual bool AssignActionHotkey(int id, const std::string& hotkey) = 0;
};
