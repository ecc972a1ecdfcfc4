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

const CGLCanvas* CGLCanvas::s_contextOwner = nullptr;

CGLCanvas::~CGLCanvas()
{
  if (s_contextOwner == this)
    s_contextOwner = nullptr;
}

bool CGLCanvas::SetGLTarget(bool force)
{
  if (!IsShownOnScreen() || !m_context->IsOK())
    return false;
  if (force || s_contextOwner != this) {
    if (!SetCurrent(*m_context))
      return false;
    s_contextOwner = this;
  }
  return true;
}

wxSize CGLCanvas::GetPixelSize() const
{
  return GetClientSize() * GetContentScaleFactor();
}

void CGLCanvas::CreateGLProjection()
{
  SetGLTarget(false);
  const wxSize size = GetPixelSize();
  glViewport(0, 0, size.x, size.y);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void CGLCanvas::CreateScreenViewProjection()
{
  SetGLTarget(false);
  const wxSize size = GetPixelSize();
  glViewport(0, 0, size.x, size.y);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, size.x, 0.0, size.y, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

NJIX::CVector3 CGLCanvas::Project(const NJIX::CVector3& world) const
{
  GLdouble modelView[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  const auto times = [](const GLdouble* m, const double* v, double* out) {
    for (int r = 0; r < 4; ++r)
      out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
  };
  const double point[4] = {world.x, world.y, world.z, 1.0};
  double eye[4], clip[4];
  times(modelView, point, eye);
  times(projection, eye, clip);
  // A point at the eye plane has no window position: keep it at the origin rather than divide by 0.
  if (clip[3] == 0.0)
    return NJIX::CVector3();
  const double x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
  return NJIX::CVector3(viewport[0] + (x + 1.0) * 0.5 * viewport[2], viewport[1] + (y + 1.0) * 0.5 * viewport[3],
                        (z + 1.0) * 0.5);
}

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
  if (!SetGLTarget(true))
    return;
  if (!m_glInitialised) {
    InitGL();
    m_glInitialised = true;
  }
  const wxSize size = GetPixelSize();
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
