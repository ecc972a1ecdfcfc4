#pragma once

#include <wx/glcanvas.h>

#include <memory>

// The OpenGL view of one viewport. It initialises OpenGL at its first paint and raises its
// GL-initialised flag then; the idle step waits for that flag before the post-initialisation step.
// For now it clears to the view's background and swaps.
class CGLCanvas : public wxGLCanvas {
public:
  CGLCanvas(wxWindow* parent, int id, bool is3D);
  ~CGLCanvas() override;

  bool IsGLInitialised() const { return m_glInitialised; }
  bool Is3D() const { return m_is3D; }
  // The canvas has the keyboard focus or the mouse capture.
  bool HasFocusOrCapture() const;

private:
  void OnPaint(wxPaintEvent& event);
  void InitGL();

  std::unique_ptr<wxGLContext> m_context;
  bool m_is3D;
  bool m_glInitialised = false;
};
