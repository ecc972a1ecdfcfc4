#pragma once

#include "lib/core/CRef.h"

#include <wx/event.h>

class CEditMode;
class CGLCanvas;

// A mouse event of a GL view as the view's state machines and the GL widgets see it: the toolkit's
// event plus the last key code, a copy of the edit mode when it was built, the colour index a
// widget's handler wants to keep the mouse for (capture index), and the view. UI thread.
class CJIXGLMouseEvent : public wxMouseEvent {
public:
  CJIXGLMouseEvent(const wxMouseEvent& event, int keyCode, const CEditMode& editMode, CGLCanvas* canvas);
  CJIXGLMouseEvent(const CJIXGLMouseEvent& other);
  ~CJIXGLMouseEvent() override;
  wxEvent* Clone() const override { return new CJIXGLMouseEvent(*this); }

  int GetKeyCode() const { return m_keyCode; }
  const CEditMode& GetEditMode() const;
  // The record's own copy, which the actions of one step may change for the operations they call;
  // the application's edit mode never sees it.
  CEditMode& SetEditMode();
  CGLCanvas* GetCanvas() const { return m_canvas; }
  // -1: no capture. A handler sets it to its colour index to keep receiving every event.
  int GetCaptureIndex() const { return m_captureIndex; }
  void SetCaptureIndex(int colourIndex) { m_captureIndex = colourIndex; }

private:
  int m_keyCode;
  NJIX::CRef m_editMode;
  int m_captureIndex = -1;
  CGLCanvas* m_canvas;
};
