#include "app/gl/CGLCanvas.h"

#include "app/base/CAppServices.h"
#include "app/gl/CFeatureColorDB.h"

#include <wx/dcclient.h>

#include <GL/gl.h>

#include <cmath>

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
      m_context(s_sharedContext.lock()), m_is3D(is3D)
{
  if (!m_context) {
    m_context = std::make_shared<wxGLContext>(this);
    s_sharedContext = m_context;
  }
  // The UV view looks straight down at the UV plane.
  m_camera.viewRotation = is3D;
  // GL paints every pixel: no background erase, no flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CGLCanvas::OnPaint, this);
}

const CGLCanvas* CGLCanvas::s_contextOwner = nullptr;
std::weak_ptr<wxGLContext> CGLCanvas::s_sharedContext;

namespace {

CGLCanvas::ErrorSink& Sink()
{
  static CGLCanvas::ErrorSink sink = [](const std::string& text) { CAppServices::Current().LogError(text); };
  return sink;
}

}

bool CGLCanvas::RenderIdImage(unsigned firstLayer, unsigned lastLayer)
{
  if (!SetGLTarget(false))
    return false;
  const wxSize size = GetPixelSize();
  if (!m_idTarget.Bind(size.x, size.y))
    return false;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glViewport(0, 0, size.x, size.y);
  // Flat colours only: every pixel carries exactly one id.
  for (const GLenum capability : {GL_BLEND, GL_DITHER, GL_FOG, GL_LIGHTING, GL_TEXTURE_2D, GL_LINE_SMOOTH,
                                  GL_POINT_SMOOTH, GL_POLYGON_SMOOTH, GL_MULTISAMPLE})
    glDisable(capability);
  glShadeModel(GL_FLAT);
  glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawIndexedGL(this, firstLayer, lastLayer);
  glFinish();
  std::vector<std::uint8_t> rgba;
  m_idTarget.ReadRGBA(rgba);
  glPopAttrib();
  CGLFramebuffer::Unbind();
  m_idImage.Assign(size.x, size.y, rgba);
  m_idImageValid = true;
  m_idFirstLayer = firstLayer;
  m_idLastLayer = lastLayer;
  ++m_idPasses;
  return true;
}

std::vector<int> CGLCanvas::Hits(int x, int y, unsigned modes, unsigned firstLayer, unsigned lastLayer)
{
  if (!m_idImageValid || firstLayer != m_idFirstLayer || lastLayer != m_idLastLayer)
    if (!RenderIdImage(firstLayer, lastLayer))
      return {};
  return ScanBuffer(x, y, x, y, modes);
}

std::vector<int> CGLCanvas::ScanBuffer(int x0, int y0, int x1, int y1, unsigned modes) const
{
  // Mouse positions are logical pixels, the image has the drawable's physical ones.
  const double scale = GetContentScaleFactor();
  const auto physical = [scale](int v) { return int(std::floor(v * scale)); };
  return m_idImage.Scan(physical(x0), physical(y0), physical(x1), physical(y1), modes);
}

std::string CGLCanvas::GetGLErrorString(unsigned code)
{
  switch (code) {
  case GL_NO_ERROR:
    return "No Error";
  case GL_INVALID_ENUM:
    return "Invalid Enum";
  case GL_INVALID_VALUE:
    return "Invalid Value";
  case GL_INVALID_OPERATION:
    return "Invalid Operation";
  case GL_STACK_OVERFLOW:
    return "Stack Overflow";
  case GL_STACK_UNDERFLOW:
    return "Stack Underflow";
  case GL_OUT_OF_MEMORY:
    return "Out of Memory";
  default:
    return "Unknown GL error code: " + std::to_string(code);
  }
}

void CGLCanvas::SetErrorSink(ErrorSink sink)
{
  Sink() = std::move(sink);
}

std::vector<std::string> CGLCanvas::CheckGLError(const std::string& file, int line)
{
  const std::string base = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
  std::vector<std::string> lines;
  // Without a context glGetError answers 0 or loops on an error: bounded either way.
  for (int guard = 0; guard < 64; ++guard) {
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR)
      break;
    lines.push_back("GLError in " + base + " Line " + std::to_string(line) + " " + GetGLErrorString(code));
    if (Sink())
      Sink()(lines.back());
  }
  return lines;
}

CGLCanvas::~CGLCanvas()
{
  // The offscreen target's names belong to this view's context.
  if (IsShownOnScreen() && m_context->IsOK())
    SetCurrent(*m_context);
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
  double matrix[16];
  glMatrixMode(GL_PROJECTION);
  m_camera.Projection(size.x, size.y, matrix);
  glLoadMatrixd(matrix);
  glMatrixMode(GL_MODELVIEW);
  m_camera.ModelView(matrix);
  glLoadMatrixd(matrix);
}

void CGLCanvas::FocusOnBox(const NJIX::CBox3D& box, bool resetAngles)
{
  const wxSize size = GetClientSize();
  m_camera.FocusOnBox(box, resetAngles, size.x, size.y);
  InvalidateIdImage();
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

void CGLCanvas::Paint()
{
  // The 3D view keeps a plain grey of its own until its background gradient is drawn.
  const AppTools::CColour background = m_is3D ? AppTools::CColour{56, 56, 61, 255} : CFeatureColorDB::BackgroundUV;
  glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawGL(this);
  glFlush();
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
  Paint();
  SwapBuffers();
}
