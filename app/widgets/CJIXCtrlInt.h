#pragma once

#include "app/widgets/CJIXCtrlNumberBase.h"

// An integer field: typed values truncate, the buttons step by exactly 1. Reports changes as
// wxEVT_SPINCTRL with the new value as position.
// A slider drag changes the value continuously and reports once, when it ends. UI thread only.
class CJIXCtrlInt : public CJIXCtrlNumberBase {
public:
  CJIXCtrlInt(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size, long style, int minimum, int maximum);
  ~CJIXCtrlInt() override;
  // The value clamped to the limits (taken as ints).
  void SetValue(int i);
  int GetIntValue() const { return static_cast<int>(m_value); }
  void OnCommandEvent(wxCommandEvent& event);
};
