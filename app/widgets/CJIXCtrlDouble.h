#pragma once

#include "app/widgets/CJIXCtrlNumberBase.h"

// A real field: the buttons step by the increment, or by the increment function at the value.
// Reports changes as wxEVT_SPINCTRLDOUBLE with the new value.
// A slider drag changes the value continuously and reports once, when it ends. UI thread only.
class CJIXCtrlDouble : public CJIXCtrlNumberBase {
public:
  CJIXCtrlDouble(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size, long style, double minimum, double maximum, double uiMinimum, double uiMaximum, double increment);
  ~CJIXCtrlDouble() override;

  void OnCommandEvent(wxCommandEvent& event);
};
