/*
 * Wraps a toolkit mouse event together with its own clone of the edit mode, so changes made
 * through SetEditMode stay out of the mode passed in; both accessors cast that stored clone back
 * to its type.
 */
#include "app/gl/CJIXGLMouseEvent.h"

#include "app/base/CEditMode.h"

CJIXGLMouseEvent::CJIXGLMouseEvent(const wxMouseEvent& event, int keyCode, const CEditMode& editMode,
                                   CGLCanvas* canvas)
    : wxMouseEvent(event), m_keyCode(keyCode), m_editMode(editMode.Clone()), m_canvas(canvas)
{
}

CJIXGLMouseEvent::CJIXGLMouseEvent(const CJIXGLMouseEvent& other) = default;

CJIXGLMouseEvent::~CJIXGLMouseEvent() = default;

const CEditMode& CJIXGLMouseEvent::GetEditMode() const
{
  return static_cast<const CEditMode&>(*m_editMode);
}

CEditMode& CJIXGLMouseEvent::SetEditMode()
{
  return static_cast<CEditMode&>(*m_editMode);
}
