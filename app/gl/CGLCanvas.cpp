#include "app/gl/CGLCanvas.h"

#include <wx/dcclient.h>

#include <GL/gl.h>

namespace {

// Double-buffered RGBA with a depth buffer; the toolkit's defaults when the display has no such
// visual.
wxGLAttributes DisplayAttributes()
{
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
  if (!wxGLCanvas::IsDisplaySupported(attributes)) {
    attributes.Reset();
    attributes.PlatformDefaults().Defaults().EndList();
  }
  return attributes;
}

}

CGLCanvas::CGLCanvas(wxWindow* parent, int id, bool is3D)
    : wxGLCanvas(parent, DisplayAttributes(), id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      m_context(std::make_unique<wxGLContext>(this)), m_is3D(is3D)
{
  // GL paints every pixel: no background erase, no flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CGLCanvas::OnPaint, this);
}

CGLCanvas::~CGLCanvas() = default;

bool CGLCanvas::HasFocusOrCapture() const
{
  return HasFocus() || HasCapture();
}

void CGLCanvas::InitGL()
{
  glDisable(GL_DITHER);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void CGLCanvas::OnPaint(wxPaintEvent&)
{
  wxPaintDC dc(this);
  // A hidden window has no drawable yet: the first real paint comes once it is shown.
  if (!IsShownOnScreen() || !m_context->IsOK() || !SetCurrent(*m_context))
    return;
  if (!m_glInitialised) {
    InitGL();
    m_glInitialised = true;
  }
  const wxSize size = GetClientSize() * GetContentScaleFactor();
  glViewport(0, 0, size.x, size.y);
  // The two views differ a little, so that one sees where one ends.
  if (m_is3D)
    glClearColor(0.22f, 0.22f, 0.24f, 1.0f);
  else
    glClearColor(0.30f, 0.30f, 0.32f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFlush();
  SwapBuffers();
}
