/*
 * Draws one view of the mesh, 3D or UV, in a wxWidgets GL window, and finds the element under the
 * mouse by drawing element ids offscreen. OnPaint makes the context current and calls Paint, which
 * reuses a kept image of the mesh layers where its key still matches and lays the selection or the
 * dragged islands over it. Mouse operations change the camera and ask for a paint, or turn a pick
 * into a select command. Cached images are guarded by keys of numbers compared for equality, and
 * targets shared by two uses have the other use's key cleared when overwritten. GL work needs
 * SetGLTarget first, since several views can share one context.
 */
#include "app/gl/CGLCanvas.h"

#include "app/gl/CDisplaySubMesh.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "app/scripting/CFeature.h"
#include "app/scripting/CScriptHost.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/NGLOverlay.h"
#include "app/main/CApp.h"
#include "lib/core/CEx.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/core/NHeap.h"
#include "lib/core/NStageClock.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/statusbr.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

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

CGLCanvas::WidgetCollector& Collector()
{
  // Built at first use, so a setter may run before other static objects exist. It starts empty, so
  // callers test it before calling it.
  static CGLCanvas::WidgetCollector collector;
  return collector;
}

}

CGLCanvas::CGLCanvas(wxWindow* parent, int id, bool is3D)
    : CGLCanvas(parent, id, is3D, DisplayAttributes(), wxFULL_REPAINT_ON_RESIZE, "GLCanvas")
{
}

// The context comes from the installed source, or else from the one the living views share. When
// either gives null, this view makes a context and offers it to the views created later.
CGLCanvas::CGLCanvas(wxWindow* parent, int id, bool is3D, const wxGLAttributes& attributes, long style,
                     const wxString& name)
    : wxGLCanvas(parent, attributes, id, wxDefaultPosition, wxDefaultSize, style | wxFULL_REPAINT_ON_RESIZE, name),
      m_context(s_contextSource ? s_contextSource(this) : s_sharedContext.lock()), m_is3D(is3D)
{
  if (!m_context) {
    m_context = std::make_shared<wxGLContext>(this);
    // The static pointer is weak: the views own the context, and it goes away with its last owner.
    s_sharedContext = m_context;
  }
  // The UV view looks straight down at the UV plane.
  m_camera.viewRotation = is3D;
  // GL paints every pixel: no background erase, no flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CGLCanvas::OnPaint, this);
  Bind(wxEVT_SIZE, &CGLCanvas::OnSize, this);
  // SetOwner gives the timer its id, so it must run before the binding below asks for that id.
  m_motionTimer.SetOwner(this);
  Bind(wxEVT_TIMER, &CGLCanvas::OnMotionSettled, this, m_motionTimer.GetId());
}

// The view SetGLTarget made current last. Null makes the next SetGLTarget bind again.
const CGLCanvas* CGLCanvas::s_contextOwner = nullptr;
// The generation counters go into the image keys as doubles and are compared only for equality, so
// stepping one makes the images whose key holds it stale.
std::uint64_t CGLCanvas::s_idGeneration = 0;
std::uint64_t CGLCanvas::s_meshGeneration = 0;
std::uint64_t CGLCanvas::s_handBackGeneration = 0;
std::uint64_t CGLCanvas::s_selectionGeneration = 0;
std::uint64_t CGLCanvas::s_movingGeneration = 0;

namespace {

CGLCanvas::SSelectionOverlay& SelectionOverlay()
{
  static CGLCanvas::SSelectionOverlay overlay;
  return overlay;
}

CGLCanvas::SMovingOverlay& MovingOverlay()
{
  static CGLCanvas::SMovingOverlay overlay;
  return overlay;
}

}

// Members may be left empty: without `apart` or `draw` DrawMeshImage draws the moving islands with
// the rest, and without `changedIn` DrawMovingChanges gives up and the movers are drawn whole.
void CGLCanvas::SetMovingOverlay(SMovingOverlay overlay)
{
  MovingOverlay() = std::move(overlay);
}

void CGLCanvas::SetSelectionOverlay(SSelectionOverlay overlay)
{
  SelectionOverlay() = std::move(overlay);
}
std::weak_ptr<wxGLContext> CGLCanvas::s_sharedContext;
CGLCanvas::ContextSource CGLCanvas::s_contextSource;

void CGLCanvas::SetContextSource(ContextSource source)
{
  s_contextSource = std::move(source);
}

namespace {

CGLCanvas::ErrorSink& Sink()
{
  static CGLCanvas::ErrorSink sink = [](const std::string& text) { CAppServices::Current().LogError(text); };
  return sink;
}

}

// Draws the picking widgets into an offscreen target of the drawable's size and reads the pixels
// back into m_idImage. False when the window is hidden or the target can't be bound; the last id
// image is then left as it was.
bool CGLCanvas::RenderIdImage(unsigned firstLayer, unsigned lastLayer)
{
  if (!SetGLTarget(false))
    return false;
  const wxSize size = GetPixelSize();
  if (!m_idTarget.Bind(size.x, size.y))
    return false;
  // The picking widgets of the feature tree as they are now.
  if (Collector())
    CollectWidgets(true);
  // Saves the state of the normal paint, which the flat id drawing below would otherwise leave
  // changed in a context other views may share.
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
  // Set after the drawing because CollectWidgets(true) above invalidates the id image. The key and
  // layers stored next are what Hits compares before it reuses this image.
  m_idImageValid = true;
  m_idCameraKey = IdCameraKey();
  m_idFirstLayer = firstLayer;
  m_idLastLayer = lastLayer;
  ++m_idPasses;
  return true;
}

// Redraws the id image only when it is invalid, holds other layers or was drawn at another key.
// The key holds the picked element mode, so asking for edges after triangles draws a new image. A
// failed drawing gives no ids.
std::vector<int> CGLCanvas::Hits(int x, int y, unsigned modes, unsigned firstLayer, unsigned lastLayer)
{
  if (!m_idImageValid || firstLayer != m_idFirstLayer || lastLayer != m_idLastLayer || IdCameraKey() != m_idCameraKey)
    if (!RenderIdImage(firstLayer, lastLayer))
      return {};
  return ScanBuffer(x, y, x, y, modes);
}

// A mode forced by UnderMouse or PickForClick wins over the edit mode. Without an application to
// ask, the mode is -1.
int CGLCanvas::EffectivePickElementMode() const
{
  if (m_pickElementMode >= 0)
    return m_pickElementMode;
  try {
    return CAppData::GetEditMode().GetElementMode();
  } catch (const std::exception&) {
    return -1;
  }
}

// The last two entries must stay the element mode and the id generation, in that order:
// MeshImageKey takes this key and pops exactly those two. A new camera value belongs before them.
std::vector<double> CGLCanvas::IdCameraKey() const
{
  const CCamera& c = m_camera;
  const wxSize size = GetPixelSize();
  return {c.translation.x, c.translation.y, c.translation.z, c.target.x, c.target.y, c.target.z,
          c.angles[0], c.angles[1], c.angles[2], c.trackball[0], c.trackball[1], c.trackball[2], c.trackball[3],
          c.fieldOfView, double(c.orbitMode), double(c.upAxis), double(c.viewRotation), c.nearFactor, c.farFactor,
          double(size.x), double(size.y), double(EffectivePickElementMode()), double(s_idGeneration)};
}

std::vector<int> CGLCanvas::ScanBuffer(int x0, int y0, int x1, int y1, unsigned modes) const
{
  // Mouse positions are logical pixels, the image has the drawable's physical ones.
  const double scale = GetContentScaleFactor();
  // At a scale of 1.5 the logical position 101 becomes 151.5 and is floored to pixel 151.
  const auto physical = [scale](int v) { return int(std::floor(v * scale)); };
  return m_idImage.Scan(physical(x0), physical(y0), physical(x1), physical(y1), modes);
}

namespace {

CGLCanvas::SMeshPicking& MeshPicking()
{
  static CGLCanvas::SMeshPicking mesh;
  return mesh;
}

}

void CGLCanvas::SetMeshPicking(SMeshPicking mesh)
{
  MeshPicking() = std::move(mesh);
}

// Picks with a forced element mode and puts the former one back. Gives -1 outside the window, over
// no id, and over an id that is not one of the mesh's elements. A mode outside 0 to 3 throws, but
// only once something was hit.
int CGLCanvas::UnderMouse(int mode, unsigned firstLayer, unsigned lastLayer)
{
  const wxSize client = GetClientSize();
  const double mx = currentMouse.x, my = currentMouse.y;
  // In a window 800 wide the positions from 0 up to but not including 800 count, so the whole
  // pixel passed to Hits stays between 0 and 799.
  if (mx < 0.0 || my < 0.0 || mx >= client.x || my >= client.y)
    return -1;
  const int kept = m_pickElementMode;
  m_pickElementMode = mode;
  const std::vector<int> ids = Hits(int(mx), int(my), CPickImage::SCAN_RING6 | CPickImage::SCAN_FIRST, firstLayer,
                                    lastLayer);
  m_pickElementMode = kept;
  if (ids.empty())
    return -1;
  if (mode < 0 || mode > 3)
    throw NJIX::CEx("UnderMouse not implemented for current element Mode");
  // Without a count function the count is 0 and every id is refused. With 1000 elements and a
  // granted limit of 800, id 850 gives -1 too.
  std::uint64_t count = MeshPicking().count ? MeshPicking().count(mode) : 0;
  // Ids past the mesh's granted range belong to another owner.
  count = std::min<std::uint64_t>(count, CDisplaySubMesh::idLimit);
  // An id past the mesh's elements belongs to something else: no element.
  return std::uint64_t(ids.front()) < count ? ids.front() : -1;
}

// Finds the world point under the mouse: where the view ray meets the picked triangle, or the
// middle of the picked edge when faces are hidden. `p` is written only when the result is true,
// and a view showing neither faces nor edges gives no point.
bool CGLCanvas::PositionUnderMouse(NJIX::CVector3& p)
{
  constexpr unsigned kOpen = kOpenEnd;
  const SMeshPicking& mesh = MeshPicking();
  const wxSize client = GetClientSize();
  // A running command may be changing the mesh.
  if (AppIsBusy())
    return false;
  if (facesShown) {
    const int t = UnderMouse(2, kOpen, kOpen);
    NJIX::CVector3 corners[3];
    if (t < 0 || !mesh.triangle || !mesh.triangle(*this, std::uint32_t(t), corners))
      return false;
    const NJIX::CVector3 c = m_camera.CameraPosition();
    const NJIX::CVector3 d = m_camera.PointingDirection(currentMouse.x, currentMouse.y, client.x, client.y);
    // The ray meets the triangle's plane; a ray along the plane gives no point.
    const NJIX::CVector3 normal = (corners[1] - corners[0]).Cross(corners[2] - corners[0]);
    const double along = normal.Dot(d);
    // Measured against the normal's length, so that the size of the triangle does not decide the
    // outcome.
    if (std::fabs(along) < 1e-12 * normal.Norm())
      return false;
    // Solves normal · (c + s d - corner) = 0 for s. With the plane z = 0, the eye at z = 10 and d
    // = (0, 0, -1), `along` is -1 and the upper product is -10, so s is 10.
    const double s = normal.Dot(corners[0] - c) / along;
    // Written as a negation so that a NaN is refused as well: a triangle without area has a zero
    // normal, passes the test above because 0 < 0 is false, and gives 0 / 0 here.
    if (!(s > m_camera.ClipPlane(true)))
      return false;
    p = c + s * d;
    return true;
  }
  // Reached only when faces are hidden, since the branch above returns either way.
  if (edgesShown) {
    const int e = UnderMouse(1, kOpen, kOpen);
    NJIX::CVector3 ends[2];
    if (e < 0 || !mesh.edge || !mesh.edge(*this, std::uint32_t(e), ends))
      return false;
    p = 0.5 * (ends[0] + ends[1]);
    return true;
  }
  return false;
}

// The click kind serves as the element mode of the id image too. Unlike UnderMouse, this returns
// the first id unchecked against the mesh's element count.
int CGLCanvas::PickForClick(NSelectionOps::CLICKS kind)
{
  // The id image of this kind's elements, drawn again when stale; the position in whole pixels.
  const int kept = m_pickElementMode;
  m_pickElementMode = kind;
  const std::vector<int> ids = Hits(int(currentMouse.x), int(currentMouse.y), NSelectionOps::ScanModes(kind),
                                    kOpenEnd, kOpenEnd);
  m_pickElementMode = kept;
  return ids.empty() ? -1 : ids.front();
}

void CGLCanvas::PostSelect(const NSelectionOps::SPost& post)
{
  // The cast to a reference throws std::bad_cast when the current application is not a CApp.
  dynamic_cast<CApp&>(CAppData::Current()).ExecuteCommand(JIXID_CMD_SELECT, *post.params, post.log, false, post.dedup);
}

// Picks under the mouse, hands the hit and the state of the mesh to NSelectionOps::Click, and
// posts a select command if that asks for one. The hit is returned even when nothing was posted;
// -1 means no element.
int CGLCanvas::ClickSelection(NSelectionOps::CLICKS kind, NJIX::CTaskSelectParams params)
{
  const int hit = PickForClick(kind);
  const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
  NSelectionOps::SClickContext context;
  context.is3D = m_is3D;
  context.autoHide = CAppData::GetEditMode().GetAutoHideMode();
  context.edgeCount = mesh.GetEdgesNB();
  // The range is tested before the edge is read, so an id past the mesh's edges counts as not
  // selected.
  context.edgeSelected = [&mesh](std::uint32_t edge) {
    return edge < mesh.GetEdgesNB() && mesh.GetEdge(edge).HasProperty(NJIX::CEdgeUV::PROPERTY_SELECTED);
  };
  context.prefs = &CAppData::GetPrefs();
  if (const std::optional<NSelectionOps::SPost> post = NSelectionOps::Click(kind, std::move(params), hit, context))
    PostSelect(*post);
  return hit;
}

void CGLCanvas::OnOperationPointSelection(NJIX::CTaskSelectParams params)
{
  ClickSelection(NSelectionOps::CLICK_POINT, std::move(params));
}

void CGLCanvas::OnOperationEdgeSelection(NJIX::CTaskSelectParams params)
{
  ClickSelection(NSelectionOps::CLICK_EDGE, std::move(params));
}

void CGLCanvas::OnOperationTriSelection(NJIX::CTaskSelectParams params)
{
  ClickSelection(NSelectionOps::CLICK_POLYGON, std::move(params));
}

void CGLCanvas::OnOperationIslandSelection(NJIX::CTaskSelectParams params)
{
  ClickSelection(NSelectionOps::CLICK_ISLAND, std::move(params));
}

// The area operations share m_areaOutline: it is started here, extended while the mouse moves, and
// read by OnOperationEndAreaSelection.
void CGLCanvas::OnOperationStartAreaSelection(const CEditMode&)
{
  NSelectionOps::StartOutline(m_areaOutline, currentMouse);
}

void CGLCanvas::OnOperationProcessingAreaSelection(const CEditMode& mode)
{
  NSelectionOps::ProcessOutline(m_areaOutline, mode.GetInt("AreaTool"),
                                NJIX::CVector2(pressPosition.x, pressPosition.y), currentMouse);
}

void CGLCanvas::OnOperationSuspendAreaSelection(const CEditMode&)
{
  NSelectionOps::SuspendOutline(m_areaOutline, currentMouse);
}

// Posts up to two commands, and the reset pass must come first so that it does not undo the new
// selection. An outline as small as a click selects the element under the mouse; a larger one
// selects by the frustum built from it.
void CGLCanvas::OnOperationEndAreaSelection(bool select, bool reset)
{
  const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
  if (reset)
    if (const std::optional<NSelectionOps::SPost> pass = NSelectionOps::ResetPass(mesh.Ref("RootGroup")))
      PostSelect(*pass);
  const CEditMode& mode = CAppData::GetEditMode();
  const CAppData::VIEWPORTS viewport = m_is3D ? CAppData::VIEWPORT_3D : CAppData::VIEWPORT_UV;
  NJIX::CTaskSelectParams params = NSelectionOps::AreaParams(
      mode, select, reset, m_is3D, CApp::GetWorkingSetString(viewport, false, false), CAppData::GetPrefs());
  if (NSelectionOps::IsClickArea(m_areaOutline)) {
    // The element mode is cast to a click kind, so the values of the two must agree.
    ClickSelection(NSelectionOps::CLICKS(mode.GetElementMode()), std::move(params));
    return;
  }
  const wxSize size = GetPixelSize();
  // The outline is in logical mouse pixels and the size in physical ones, hence the scale factor
  // passed along.
  NSelectionOps::AddFrustum(params, m_areaOutline, m_camera, size.x, size.y, GetContentScaleFactor(),
                            mode.GetRayCastingMode(), facesShown);
  // The command gets a clone because `params` ends with this function.
  PostSelect(NSelectionOps::SPost{NJIX::CRef(params.Clone()), true, true});
}

// Turns a mouse movement into a world movement by measuring how many pixels one world unit covers
// on each axis. If a unit of x covers 200 pixels at a scale of 2, a movement of 50 gives 50 * 2 /
// 200 = 0.5. It uses only the across part of x and the up part of y, so it needs a view that is
// not rotated.
NJIX::CVector2 CGLCanvas::DisplaceScreenToWorld2D(const NJIX::CVector2& d) const
{
  const wxSize size = GetPixelSize();
  const NJIX::CVector3 o = m_camera.Project(NJIX::CVector3(0, 0, 0), size.x, size.y);
  const NJIX::CVector3 ex = m_camera.Project(NJIX::CVector3(1, 0, 0), size.x, size.y);
  const NJIX::CVector3 ey = m_camera.Project(NJIX::CVector3(0, 1, 0), size.x, size.y);
  // Mouse pixels are logical, the projection's physical.
  const double scale = GetContentScaleFactor();
  return NJIX::CVector2(d.x * scale / (ex.x - o.x), d.y * scale / (ey.y - o.y));
}

// Moves the orbit centre to the depth of the point under the mouse without moving the eye. Over
// empty background nothing changes.
void CGLCanvas::OnBeginNavigate()
{
  NJIX::CVector3 p;
  if (!PositionUnderMouse(p))
    return;
  // Towards the camera, in the world.
  const NJIX::CVector3 a = m_camera.CreateViewRotation3(true) * NJIX::CVector3(0, 0, 1);
  const double shift = (p - m_camera.target).Dot(a);
  m_camera.target = m_camera.target + shift * a;
  // Makes up for the moved target. At a distance of 10, translation.z is -10; a hit 4 units nearer
  // the eye shifts the target by 4 and makes it -6, so the eye stays in place and the distance
  // becomes 6.
  m_camera.translation.z += shift;
  DisplayClipDistances();
}

// Moves the target to the point under the mouse and leaves the distance alone, so the eye moves
// along. False when there is no point or the picking threw. Without `report` the caller has to
// repaint.
bool CGLCanvas::CenterMouseHit(bool report)
{
  NJIX::CVector3 p;
  try {
    if (!PositionUnderMouse(p))
      return false;
  } catch (const std::exception&) {
    return false;
  }
  m_camera.target = p;
  if (report) {
    Refresh(RMODE_LATER);
    SetStatusText("View centered on hovered element at world coordinates: " + NJIX::CRef(m_camera.target)->ToString());
  }
  return true;
}

void CGLCanvas::OnOperationOrbit(const wxMouseEvent& event)
{
  const wxSize size = GetClientSize();
  m_camera.Orbit(lastMouse.x, lastMouse.y, event.GetX(), event.GetY(), size.x, size.y);
  // Comes before the refresh because RMODE_NOW paints at once, and OnPaint restarts the pause
  // timer only while m_moving is set.
  NoteMotion();
  Refresh(RMODE_NOW);
}

void CGLCanvas::OnOperationPan(const wxMouseEvent& event)
{
  const wxSize size = GetClientSize();
  const double dx = event.GetX() - lastMouse.x, dy = event.GetY() - lastMouse.y;
  // The step follows the pixel size at the target's depth, so a drag moves the view in proportion
  // at any zoom. The signs below move the target against the mouse, with window y growing
  // downwards, so that the mesh follows the mouse.
  const double f = std::fabs(m_camera.PixelSize(m_camera.target, size.x, size.y));
  m_camera.target = m_camera.target + m_camera.CreateViewRotation3(m_camera.viewRotation) *
                                          NJIX::CVector3(-2.0 * f * dx, 2.0 * f * dy, 0.0);
  NoteMotion();
  Refresh(RMODE_NOW);
}

void CGLCanvas::OnOperationZoom(const wxMouseEvent& event)
{
  // The point zoomed about stays where the button was pressed for the whole drag, while the amount
  // comes from the last step alone.
  Zoom(pressPosition.x, pressPosition.y, CCamera::DragZoomAmount(lastMouse.x, lastMouse.y, event.GetX(), event.GetY()));
  Refresh(RMODE_NOW);
}

void CGLCanvas::Zoom(int x, int y, double amount)
{
  const wxSize size = GetClientSize();
  // When the camera refuses the step nothing moved, so no motion is noted and the status text
  // stays.
  if (!m_camera.Zoom(x, y, amount, size.x, size.y))
    return;
  NoteMotion();
  DisplayClipDistances();
}

void CGLCanvas::NoteMotion()
{
  m_moving = true;
  // Starting a running timer restarts it, so the pause counts from the latest step.
  m_motionTimer.StartOnce(kMotionSettleMs);
}

void CGLCanvas::OnMotionSettled(wxTimerEvent&)
{
  // Cleared before the refresh, so that the paint it asks for is one of a view at rest.
  m_moving = false;
  // Only a view that left something out needs the whole image again.
  if (m_leftOut)
    Refresh(RMODE_LATER);
  m_leftOut = false;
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

namespace {

CGLCanvas::StartupSink& StartupLines()
{
  static CGLCanvas::StartupSink sink;
  return sink;
}

void StartupLine(const std::string& text)
{
  if (StartupLines())
    StartupLines()(text);
}

// A GL string, empty when the driver answers none.
std::string GLString(GLenum name)
{
  const GLubyte* text = glGetString(name);
  // glGetString can answer null, from which a std::string must not be built.
  return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

}

void CGLCanvas::SetStartupSink(StartupSink sink)
{
  StartupLines() = std::move(sink);
}

void CGLCanvas::SetErrorSink(ErrorSink sink)
{
  Sink() = std::move(sink);
}

// Reads GL errors until none is left, since each glGetError call clears one flag, and gives a line
// for each to the sink and the caller. The file is cut to its name: "app/gl/CGLCanvas.cpp" becomes
// "CGLCanvas.cpp", and a path without a slash stays whole.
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

// The members are destroyed after this body, so the context is made current here for them to free
// their GL names in.
CGLCanvas::~CGLCanvas()
{
  // The offscreen target's names belong to this view's context.
  if (IsShownOnScreen() && m_context->IsOK())
    SetCurrent(*m_context);
  // A later view could be allocated at this address, and SetGLTarget would then take it for the
  // current one.
  if (s_contextOwner == this)
    s_contextOwner = nullptr;
}

// Makes this view the target of GL calls and skips the switch when it was the last one to ask.
// `force` binds anyway. False means that no GL call may follow: the window is hidden, its context
// is bad or the switch failed.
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

// Client size in physical pixels: 800 by 600 at a scale of 2 is 1600 by 1200. GL viewports need
// this size, mouse positions the logical one.
wxSize CGLCanvas::GetPixelSize() const
{
  return GetClientSize() * GetContentScaleFactor();
}

// Loads the camera's viewport and matrices over whatever is there, without saving it, and leaves
// the model-view matrix mode current.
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

// The id image no longer fits the new camera. Painting is left to the caller, as in
// FrameAndReport.
void CGLCanvas::FocusOnBox(const NJIX::CBox3D& box, bool resetAngles)
{
  const wxSize size = GetClientSize();
  m_camera.FocusOnBox(box, resetAngles, size.x, size.y);
  InvalidateIdImage();
}

// One unit is one physical pixel, counted from the bottom left corner, with depths between -1 and
// 1. The camera's matrices are overwritten, so drawing in world coordinates must call
// CreateGLProjection again.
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

// Uses the matrices and viewport GL holds now, so the result depends on what was loaded last,
// unlike m_camera.Project.
NJIX::CVector3 CGLCanvas::Project(const NJIX::CVector3& world) const
{
  GLdouble modelView[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  // GL matrices are column-major: row r of column c is at m[4 * c + r].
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
  // In a viewport 800 wide starting at 0, x = 0.5 gives 1.5 * 0.5 * 800 = 600. Window y counts
  // from the bottom, and depth is brought to 0 to 1.
  const double x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
  return NJIX::CVector3(viewport[0] + (x + 1.0) * 0.5 * viewport[2], viewport[1] + (y + 1.0) * 0.5 * viewport[3],
                        (z + 1.0) * 0.5);
}

bool CGLCanvas::HasFocusOrCapture() const
{
  return HasFocus() || HasCapture();
}

// Sets the GL state the drawing code starts from, once per view at its first paint, even where
// views share a context. Code that changes this state saves and restores it around its own drawing
// or sets it again.
void CGLCanvas::InitGL()
{
  StartupLine("SetGLTarget...");
  SetGLTarget(true);
  CheckGLError(__FILE__, __LINE__);

  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const AppTools::CColour up = CFeatureColorDB::Background3DUp;
  glClearColor(up.r / 255.0f, up.g / 255.0f, up.b / 255.0f, up.a / 255.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  CheckGLError(__FILE__, __LINE__);

  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDepthMask(GL_TRUE);
  glEnable(GL_DITHER);
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_DONT_CARE);
  glHint(GL_POINT_SMOOTH_HINT, GL_DONT_CARE);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glLineWidth(1.0f);
  glPointSize(5.0f);
  CheckGLError(__FILE__, __LINE__);

  // Fog stays off until a view asks for depth cueing.
  const GLfloat fogColour[4] = {0.4515625f, 0.4515625f, 0.4515625f, 1.0f};
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogfv(GL_FOG_COLOR, fogColour);
  // Density counts only in the exponential fog modes; the linear mode chosen above uses start and
  // end.
  glFogf(GL_FOG_DENSITY, 0.05f);
  glHint(GL_FOG_HINT, GL_DONT_CARE);
  glFogf(GL_FOG_START, 0.4f);
  glFogf(GL_FOG_END, 1.0f);
  glDisable(GL_FOG);
  glDisable(GL_LIGHTING);

  // A strong key light from the upper left and a weaker fill from the lower right, both directional.
  const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The fourth component 0 makes GL read a direction, so only the proportions of the other three
  // matter, not their size.
  const GLfloat keyPosition[4] = {-1e6f, 1e6f, 1e6f, 0.0f};
  const GLfloat keyDiffuse[4] = {1.5f, 1.5f, 1.5f, 1.0f};
  const GLfloat fillPosition[4] = {1e6f, -1e6f, 1e6f, 0.0f};
  const GLfloat fillDiffuse[4] = {0.7f, 0.7f, 0.7f, 1.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, keyPosition);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, keyDiffuse);
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightfv(GL_LIGHT1, GL_POSITION, fillPosition);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, fillDiffuse);
  glLightfv(GL_LIGHT1, GL_AMBIENT, black);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  // Lights back faces with the reversed normal; without it the inner side of an open mesh would
  // face away from its light and look wrong.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  // Lets glColor set the material, so that the colours of the mesh still show under lighting.
  glEnable(GL_COLOR_MATERIAL);
  // Takes effect only where a drawer enables polygon offset. With units at 0 the offset grows with
  // a face's slope, so a face square to the eye is not pushed back.
  glPolygonOffset(1.0f, 0.0f);

  StartupLine("SetTextCheckBoard...");
  CheckGLError(__FILE__, __LINE__);

  StartupLine("glDepthFunc(GL_LEQUAL)...");
  // Equal depths pass, so that something drawn later on the same triangles, such as a selection
  // tint, covers what is there.
  glDepthFunc(GL_LEQUAL);
  CheckGLError(__FILE__, __LINE__);

  StartupLine("GL Version: " + GLString(GL_VERSION));
  StartupLine("GL Vendor: " + GLString(GL_VENDOR));
  StartupLine("GL Renderer: " + GLString(GL_RENDERER));
  StartupLine("GL Extensions: " + GLString(GL_EXTENSIONS));
}


void CGLCanvas::SetWidgetCollector(WidgetCollector collector)
{
  Collector() = std::move(collector);
}

void CGLCanvas::ReadSettings(const NJIX::CVal& prefs)
{
  m_camera.ReadSettings(prefs, m_is3D);
  // A missing or non-integer setting keeps the antialias mode in use.
  if (prefs.Exists("Viewport.AntialiasMode") && prefs.Get("Viewport.AntialiasMode").GetType() == NJIX::VT_INT)
    m_composer.antialiasMode = prefs.GetInt("Viewport.AntialiasMode");
  InvalidateIdImage();
}

void CGLCanvas::CollectGLWidgetsFromFeatureTree(const CFeature* feature, bool indexed)
{
  if (feature == nullptr)
    return;
  feature->Recurse(
      [this, indexed](const CFeature& node) {
        for (CJIXGLWidgetBase* widget : node.GetGLWidgets())
          RegisterWidget(widget, indexed);
      },
      true);
}

// Builds the widget list from nothing, so widgets of features that are gone drop out. New picking
// widgets may draw other ids, so the id image is invalidated.
void CGLCanvas::CollectWidgets(bool indexed)
{
  ClearWidgets(indexed);
  RegisterWidget(&m_composer, indexed);
  if (Collector())
    Collector()(*this, indexed);
  if (indexed)
    InvalidateIdImage();
}

// Collects the picking widgets again but keeps a valid id image when the list comes out the same,
// in the same order. The old list must be copied first because collecting clears it.
void CGLCanvas::RenewPickingWidgets()
{
  const std::vector<CJIXGLWidgetBase*> before = GetIndexedWidgets();
  const bool valid = m_idImageValid;
  CollectWidgets(true);
  if (valid && GetIndexedWidgets() == before)
    m_idImageValid = true;
}

// Runs one paint: set up, collect widgets, draw the mesh layers from the kept image or directly,
// then the decorations over them. The caller swaps the buffers.
void CGLCanvas::Paint()
{
  // The first paint of each view after new lists hands freed pages back when it ends.
  struct SHandBack {
    CGLCanvas& view;
    // Done in a destructor so that the early return below is covered too.
    ~SHandBack()
    {
      if (view.m_handedBack != s_handBackGeneration) {
        view.m_handedBack = s_handBackGeneration;
        NJIX::NHeap::ReturnFreed();
      }
    }
  } handBack{*this};
  CheckGLError(__FILE__, __LINE__);
  if (!SetGLTarget(false))
    return;
  if (!m_glInitialised) {
    // Must come before PrepareTexture, which does nothing until the view is initialised.
    InitGL();
    m_glInitialised = true;
  }
  if (textured)
    PrepareTexture();
  CollectWidgets(false);
  m_composer.displayedTriangles = MeshPicking().displayedTriangles ? MeshPicking().displayedTriangles() : 0;
  CheckGLError(__FILE__, __LINE__);
  const wxSize size = GetPixelSize();
  glViewport(0, 0, size.x, size.y);
  // Layer 2 paints the background; the depth buffer is cleared here for views without widgets.
  glClear(GL_DEPTH_BUFFER_BIT);
  const bool facesOnly = DrawsFacesOnly();
  // Stays set over all frames of a motion until OnMotionSettled has asked for the whole image.
  m_leftOut = m_leftOut || facesOnly;
  // Compared after the drawing: a paint that only reused the kept image is not timed, as its cost
  // says nothing about drawing a whole one.
  const unsigned passes = m_meshImagePasses;
  const auto start = std::chrono::steady_clock::now();
  if (cacheMeshImage && DrawMeshImage()) {
    // The state the composer leaves after the cached layers: smooth shading, blending and
    // smoothing by the antialias rule, the camera's projection, no depth test.
    m_composer.DrawGL(this, 1);
    if (!CComposer::SmoothingKept(m_composer.antialiasMode, m_composer.displayedTriangles)) {
      glDisable(GL_POINT_SMOOTH);
      glDisable(GL_LINE_SMOOTH);
    }
    m_composer.DrawGL(this, kMeshImageLastLayer);
    // The kept image ends at kMeshImageLastLayer, so the later layers are drawn straight onto the
    // window over it.
    DrawGL(this, kMeshImageLastLayer + 1, kOpenEnd);
  } else {
    DrawGL(this);
  }
  // The cost of the whole image decides how the next motion draws (DrawsFacesOnly).
  if (!facesOnly && (!cacheMeshImage || m_meshImagePasses != passes))
    m_wholeImageMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  CheckGLError(__FILE__, __LINE__);
  DrawTripod();
  CheckGLError(__FILE__, __LINE__);
  // Both are lines in the UV plane spanning the visible rectangle, which VisibleRect finds only
  // for a view that is not rotated.
  if (!m_is3D && !m_camera.viewRotation) {
    DrawSnapLines();
    DrawRuler();
  }
  DrawBorder();
  glFlush();
  CheckGLError(__FILE__, __LINE__);
}

// Starts from the camera part of the id key and adds what else changes the mesh layers' pixels.
// Selection and moving islands are left to DrawMeshImage, which knows whether they are drawn
// apart.
std::vector<double> CGLCanvas::MeshImageKey() const
{
  std::vector<double> key = IdCameraKey();
  key.pop_back(); // the id images' generation
  key.pop_back(); // the picked element mode
  // A moving image leaves things out: the still one at the same camera is another image.
  for (const double v : {double(s_meshGeneration), double(facesShown), double(edgesShown), double(textured),
                         double(m_currentTexture), double(m_textureBuilds), double(HeldTextureSerial()),
                         double(DrawsFacesOnly())})
    key.push_back(v);
  return key;
}

// Brings the mesh layers to the window from m_meshTarget, drawing that image again only when its
// key or size changed. The window then gets the image alone, a copy with the selection drawn over
// it, or the image with the moving islands. False means nothing usable was shown and Paint must
// draw all layers directly.
bool CGLCanvas::DrawMeshImage()
{
  const wxSize size = GetPixelSize();
  const SMovingOverlay& movers = MovingOverlay();
  SMovingState moving;
  const bool movingApart = cacheMovingIslands && movers.apart && movers.draw && movers.apart(*this, moving);
  const SSelectionOverlay& overlay = SelectionOverlay();
  // The moving islands are drawn with their selection.
  const bool apart = !movingApart && overlay.apart && overlay.draw && overlay.apart(*this);
  std::vector<double> key = MeshImageKey();
  // Drawn with the image, the selection is part of its key; so are the moving islands.
  key.push_back(apart ? -1.0 : double(s_selectionGeneration));
  if (movingApart) {
    // Generations are never negative, so -1 marks "drawn apart" and a switch between the two ways
    // always changes the key.
    key.push_back(-1.0);
    key.insert(key.end(), moving.restKey.begin(), moving.restKey.end());
  } else {
    key.push_back(double(s_movingGeneration));
  }
  bool drawn = false;
  if (key != m_meshKey || m_meshTarget.GetWidth() != size.x || m_meshTarget.GetHeight() != size.y) {
    if (!m_meshTarget.Bind(size.x, size.y))
      return false;
    glViewport(0, 0, size.x, size.y);
    glClearStencil(0);
    // Colour is not cleared, because the layers drawn next include the background.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Tells the widgets what to leave out of this image. Both are put back right after, or later
    // direct drawing would miss the selection or the moving islands.
    m_selectionApart = apart;
    m_drawnIslands = movingApart ? ISLANDS_REST : ISLANDS_ALL;
    DrawGL(this, 0, kMeshImageLastLayer);
    m_drawnIslands = ISLANDS_ALL;
    m_selectionApart = false;
    glDisable(GL_STENCIL_TEST);
    CGLFramebuffer::Unbind();
    // Stored only after the drawing, so a failed bind above never leaves a key for an image that
    // was not drawn.
    m_meshKey = key;
    ++m_meshImagePasses;
    drawn = true;
  } else {
    ++m_meshImageReuses;
  }
  if (movingApart)
    return DrawMovingIslands(moving);
  if (!apart) {
    m_meshTarget.BlitColourToWindow();
    glViewport(0, 0, size.x, size.y);
    return true;
  }
  // The selection over a copy of the image, with its depth: drawn again when the image was or
  // the selection changed.
  const std::vector<double> selectionKey = {double(m_meshImagePasses), double(s_selectionGeneration)};
  if (drawn || selectionKey != m_selectionKey || m_selectionTarget.GetWidth() != size.x ||
      m_selectionTarget.GetHeight() != size.y) {
    // The selection and the moving islands share m_selectionTarget; overwriting it ends the
    // picture the movers kept there.
    m_movingDrawnKey.clear();
    if (!m_meshTarget.CopyTo(m_selectionTarget)) {
      // The image lacks the selection: the paint draws everything.
      CGLFramebuffer::Unbind();
      m_meshKey.clear();
      return false;
    }
    glViewport(0, 0, size.x, size.y);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    SetMeshLayersState();
    overlay.draw(*this);
    glPopAttrib();
    CGLFramebuffer::Unbind();
    m_selectionKey = selectionKey;
    ++m_selectionOverlays;
  }
  m_selectionTarget.BlitColourToWindow();
  glViewport(0, 0, size.x, size.y);
  return true;
}

void CGLCanvas::SetMeshLayersState()
{
  // The state the composer gives the mesh layers: smooth shading and blending (layer 1), the
  // camera's projection, the antialias rule and depth test (layer 5).
  m_composer.DrawGL(this, 1);
  CreateGLProjection();
  if (!CComposer::SmoothingKept(m_composer.antialiasMode, m_composer.displayedTriangles)) {
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
  }
  glEnable(GL_DEPTH_TEST);
}

// Makes the pixels marked 1 in the stencil opaque and leaves their colours alone, by drawing a
// rectangle over the whole target with only alpha writable. The drawing itself may leave any
// alpha, through blending for instance, so LayMovingTarget could not rely on it otherwise.
void CGLCanvas::StencilToAlpha()
{
  const wxSize size = GetPixelSize();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_SCISSOR_TEST);
  // The matrices are not part of the saved attributes, so whoever draws in world coordinates next
  // has to load the camera's again.
  CreateScreenViewProjection();
  glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
  glRecti(0, 0, size.x, size.y);
  glPopAttrib();
}

// Draws the picture in m_movingTarget shifted by whole pixels, as a textured rectangle. With one
// unit per pixel each texel lands on exactly one pixel: at sx = 3, column 0 of the picture goes to
// column 3. A scissor set by the caller still applies.
void CGLCanvas::LayMovingTarget(int sx, int sy)
{
  const wxSize size = GetPixelSize();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  CreateScreenViewProjection();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glMatrixMode(GL_TEXTURE);
  // The faces may leave a texture matrix for their tiling, which would distort the picture.
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, m_movingTarget.ColourTexture());
  // Takes the texel as it is instead of multiplying it by the current colour.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_ALPHA_TEST);
  // Alpha is 0 where the movers drew nothing and 1 where they did, so 0.5 parts the two.
  glAlphaFunc(GL_GREATER, 0.5f);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2i(sx, sy);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2i(sx + size.x, sy);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2i(sx + size.x, sy + size.y);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2i(sx, sy + size.y);
  glEnd();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  // glPopAttrib brings no matrix contents back, so the camera's are loaded for what is drawn next.
  CreateGLProjection();
}

// Draws the moving islands into whatever target is bound. The two flags are what the overlay reads
// to choose islands and layers, and they are reset for other drawing.
void CGLCanvas::DrawMovers(MOVINGLAYERS layers)
{
  SetMeshLayersState();
  m_drawnIslands = ISLANDS_MOVING;
  m_movingLayers = layers;
  MovingOverlay().draw(*this);
  m_movingLayers = LAYERS_ALL;
  m_drawnIslands = ISLANDS_ALL;
}

// Tries the cheapest way first: shift a kept picture, then redraw changed rectangles, then draw
// the islands whole over a copy. Each returns false to hand over to the next.
bool CGLCanvas::DrawMovingIslands(const SMovingState& moving)
{
  const wxSize size = GetPixelSize();
  if (moving.translated && DrawMovingShifted(moving, size))
    return true;
  // Their picture kept from the last paint, drawn again where they changed since, when they can
  // say where (positions that move by a translation are not in their key).
  std::vector<double> drawnKey = moving.movingKey;
  // DrawMovingChanges relies on these three being last: it compares them on their own and cuts
  // them off to get the moving key back.
  drawnKey.insert(drawnKey.end(), {double(m_meshImagePasses), double(size.x), double(size.y)});
  if (!moving.translated && DrawMovingChanges(moving, size, drawnKey))
    return true;
  return DrawMovingOverCopy(moving, size, drawnKey);
}

// Keeps a picture of the moving islands alone and lays it over the image of the rest at the new
// place. The picture has no depth in common with the rest, so the moving islands cover what they
// overlap.
bool CGLCanvas::DrawMovingShifted(const SMovingState& moving, const wxSize& size)
{
  // Where the translation puts the origin, in pixels: a shift by whole pixels of the image drawn
  // at another translation is the image drawn at this one.
  const NJIX::CVector3 at =
      m_camera.Project(NJIX::CVector3(moving.translation.x, moving.translation.y, 0.0), size.x, size.y);
  std::vector<double> key = moving.movingKey;
  key.insert(key.end(), {double(m_meshImagePasses), double(size.x), double(size.y)});
  const double dx = at.x - m_movingAt.x, dy = at.y - m_movingAt.y;
  // A difference of 12.0004 pixels counts as whole and shifts the picture by 12. At 12.3 the lines
  // would fall differently on the pixels, so the picture is drawn again.
  const bool whole = std::abs(dx - std::round(dx)) < 1e-3 && std::abs(dy - std::round(dy)) < 1e-3;
  if (!(key == m_movingKey && whole)) {
    // LayMovingTarget samples this target as a texture, so the colour must be one before the
    // target is bound. The target also holds what lies over the faces, whose key ends here.
    m_movingTarget.UseColourTexture();
    m_overFacesKey.clear();
    if (!m_movingTarget.Bind(size.x, size.y))
      return false;
    glViewport(0, 0, size.x, size.y);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    // glClear respects the stencil mask, so every bit must be writable first.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The stencil marks every pixel they draw; there the image is opaque, elsewhere clear.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    // Marks a pixel only when the depth test passes too.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    DrawMovers(LAYERS_ALL);
    StencilToAlpha();
    glPopAttrib();
    CGLFramebuffer::Unbind();
    m_movingKey = key;
    m_movingAt = at;
    ++m_movingImages;
  }
  // Measured from where the picture was drawn, not from the last paint, so rounding does not add
  // up over a drag. For a picture just drawn both shifts are 0.
  const int sx = int(std::lround(at.x - m_movingAt.x)), sy = int(std::lround(at.y - m_movingAt.y));
  m_meshTarget.BlitColourToWindow();
  glViewport(0, 0, size.x, size.y);
  LayMovingTarget(sx, sy);
  ++m_movingShifts;
  return true;
}

// Repairs the picture kept in m_selectionTarget by redrawing only the rectangles in which the
// moving islands were recoloured. False when there is no such picture or the overlay can't tell
// where the changes are.
bool CGLCanvas::DrawMovingChanges(const SMovingState& moving, const wxSize& size, const std::vector<double>& drawnKey)
{
  const SMovingOverlay& movers = MovingOverlay();
  // Both keys must end in the same image count and size, since the kept picture lies over that
  // very image. Lengths are compared first, so a cleared key never reaches the iterator
  // arithmetic. Binding comes last because it changes GL state.
  if (!movers.changedIn || m_movingDrawnKey.size() != drawnKey.size() ||
      !std::equal(drawnKey.end() - 3, drawnKey.end(), m_movingDrawnKey.end() - 3) ||
      m_selectionTarget.GetWidth() != size.x || m_selectionTarget.GetHeight() != size.y ||
      !m_selectionTarget.Bind(size.x, size.y))
    return false;
  glViewport(0, 0, size.x, size.y);
  std::vector<SWindowRect> rects;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // changedIn projects boxes to window rectangles and needs the matrices of the mesh layers for
  // it.
  SetMeshLayersState();
  const std::vector<double> drawnMoving(m_movingDrawnKey.begin(), m_movingDrawnKey.end() - 3);
  const bool known = movers.changedIn(*this, drawnMoving, rects);
  glPopAttrib();
  // What lies over their faces is kept while only their faces' colours changed since it was
  // drawn: the steps since the picture kept are known to be such.
  const bool overFaces = known && moving.overFacesKept && m_overFacesKey == m_movingDrawnKey &&
                         m_movingTarget.GetWidth() == size.x && m_movingTarget.GetHeight() == size.y;
  if (!known || !DrawMovingParts(rects, overFaces))
    return false;
  m_movingDrawnKey = drawnKey;
  // If the kept layers over the faces were laid down again, they are valid for the new key as
  // well; otherwise they belong to an older state and are given up.
  if (overFaces)
    m_overFacesKey = drawnKey;
  else
    m_overFacesKey.clear();
  m_selectionTarget.BlitColourToWindow();
  glViewport(0, 0, size.x, size.y);
  return true;
}

// Draws the moving islands in full over a copy of the image without them, with its depths, so that
// they hide and are hidden correctly. The picture is kept for DrawMovingChanges.
bool CGLCanvas::DrawMovingOverCopy(const SMovingState& moving, const wxSize& size, const std::vector<double>& drawnKey)
{
  // Their lists over a copy of the image without them.
  m_movingDrawnKey.clear();
  m_overFacesKey.clear();
  if (!m_meshTarget.CopyTo(m_selectionTarget)) {
    CGLFramebuffer::Unbind();
    // Makes the next paint draw the mesh image anew instead of relying on this one.
    m_meshKey.clear();
    return false;
  }
  // m_selectionTarget now holds the moving islands, so DrawMeshImage must not take it for the
  // selection's picture.
  m_selectionKey.clear();
  glViewport(0, 0, size.x, size.y);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Splitting faces from what lies over them costs an extra pass and pays only if a later paint
  // can redraw parts, which needs changedIn and positions that are in the key.
  if (moving.overFacesKept && !moving.translated && MovingOverlay().changedIn)
    DrawMovingFacesThenOver(size, drawnKey);
  else
    DrawMovers(LAYERS_ALL);
  glPopAttrib();
  CGLFramebuffer::Unbind();
  // A translated position is not in the key, so a picture kept under it could pass for one at
  // another place.
  if (!moving.translated)
    m_movingDrawnKey = drawnKey;
  m_selectionTarget.BlitColourToWindow();
  glViewport(0, 0, size.x, size.y);
  return true;
}

void CGLCanvas::DrawMovingFacesThenOver(const wxSize& size, const std::vector<double>& drawnKey)
{
  // Their faces, then what lies over them drawn into an image of its own over the same depths,
  // opaque where it draws, laid over the faces: the same pixels as drawing it there.
  DrawMovers(LAYERS_FACES);
  m_movingTarget.UseColourTexture();
  m_movingKey.clear();
  // The copy brings the depths along, so wires and points hidden behind faces stay hidden in their
  // own image. If it fails, they are drawn straight over the faces and no picture of them is kept.
  if (!m_selectionTarget.CopyTo(m_movingTarget)) {
    m_selectionTarget.Bind(size.x, size.y);
    glViewport(0, 0, size.x, size.y);
    DrawMovers(LAYERS_OVER_FACES);
    return;
  }
  glViewport(0, 0, size.x, size.y);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  glStencilMask(0xFF);
  // Depth is left out on purpose: clearing it would let hidden lines show through.
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  DrawMovers(LAYERS_OVER_FACES);
  glDisable(GL_STENCIL_TEST);
  StencilToAlpha();
  m_selectionTarget.Bind(size.x, size.y);
  glViewport(0, 0, size.x, size.y);
  LayMovingTarget(0, 0);
  m_overFacesKey = drawnKey;
}

// Redraws the given rectangles of the kept picture one by one. With `overFaces` only the faces are
// drawn and the kept layers over them are laid on top, cut by the same scissor. On a failed copy
// some rectangles may be done already; the caller then draws the whole picture again.
bool CGLCanvas::DrawMovingParts(const std::vector<SWindowRect>& rects, bool overFaces)
{
  const wxSize size = GetPixelSize();
  const SMovingOverlay& movers = MovingOverlay();
  for (const SWindowRect& rect : rects) {
    // The image without them there, then everything of theirs that reaches the rectangle, cut to
    // it: inside it the pixels of a whole paint, outside it those of the last one.
    if (!m_meshTarget.CopyRectTo(m_selectionTarget, rect.x, rect.y, rect.width, rect.height)) {
      CGLFramebuffer::Unbind();
      return false;
    }
    glViewport(0, 0, size.x, size.y);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.x, rect.y, rect.width, rect.height);
    SetMeshLayersState();
    // Tells the overlay's drawing which rectangle is being redrawn, for as long as the flag is
    // set.
    m_movingPart = rect;
    m_movingPartShown = true;
    m_drawnIslands = ISLANDS_MOVING;
    m_movingLayers = overFaces ? LAYERS_FACES : LAYERS_ALL;
    movers.draw(*this);
    m_movingLayers = LAYERS_ALL;
    m_drawnIslands = ISLANDS_ALL;
    m_movingPartShown = false;
    if (overFaces)
      LayMovingTarget(0, 0);
    glPopAttrib();
  }
  CGLFramebuffer::Unbind();
  ++m_movingParts;
  if (overFaces)
    ++m_overFacesReuses;
  return true;
}

// Fills the view with the upper colour down to a quarter of its height and blends to the lower
// colour below that. At a height of 800 it is plain from 800 to 200 and blends from 200 to 0.
void CGLCanvas::DrawBG()
{
  CreateScreenViewProjection();
  const wxSize size = GetPixelSize();
  const double w = size.x, h = size.y, q = 0.25 * h;
  const AppTools::CColour up = CFeatureColorDB::Background3DUp, low = CFeatureColorDB::Background3DLow;
  glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glBegin(GL_QUADS);
  glColor4ub(up.r, up.g, up.b, up.a);
  glVertex3d(w, h, 0.99);
  glVertex3d(0, h, 0.99);
  glVertex3d(0, q, 0.99);
  glVertex3d(w, q, 0.99);
  glVertex3d(w, q, 0.99);
  glVertex3d(0, q, 0.99);
  glColor4ub(low.r, low.g, low.b, low.a);
  glVertex3d(0, 0, 0.99);
  glVertex3d(w, 0, 0.99);
  glEnd();
  glPopAttrib();
}

// Draws along +x from the origin in the current colour and matrix. The head is a five-sided cone
// without a base whose tip lies at length + headLength, 20 + 9 = 29 for the tripod.
void CGLCanvas::DrawGLArrow(float length, float headLength, float headRadius, bool withShaft)
{
  if (withShaft) {
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(length, 0.0f, 0.0f);
    glEnd();
  }
  const double step = 2.0 * M_PI / 5.0;
  for (int k = 1; k <= 5; ++k) {
    glBegin(GL_TRIANGLES);
    glVertex3d(length, headRadius * std::cos(step * (k - 1)), headRadius * std::sin(step * (k - 1)));
    glVertex3d(length + headLength, 0.0, 0.0);
    glVertex3d(length, headRadius * std::cos(step * k), headRadius * std::sin(step * k));
    glEnd();
  }
}

void CGLCanvas::DrawTripod()
{
  CreateScreenViewProjection();
  // Turned, the arrows reach 29 pixels towards and away from the eye: the screen projection's
  // depth range of -1 to 1 would clip them to a dot at the corner.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const wxSize size = GetPixelSize();
  constexpr double kTripodDepth = 64.0;
  glOrtho(0.0, size.x, 0.0, size.y, -kTripodDepth, kTripodDepth);
  glMatrixMode(GL_MODELVIEW);
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glTranslated(30.0, 30.0, 0.0);
  if (m_camera.viewRotation) {
    // The model-view turns the world by the transpose of the view rotation.
    const NJIX::CMatrix3 r = m_camera.CreateViewRotation3(true);
    const double m[16] = {r(0, 0), r(0, 1), r(0, 2), 0, r(1, 0), r(1, 1), r(1, 2), 0,
                          r(2, 0), r(2, 1), r(2, 2), 0, 0,       0,       0,       1};
    glMultMatrixd(m);
  }
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(2.5f);
  glColor3f(1.0f, 0.37f, 0.37f);
  DrawGLArrow(20.0f, 9.0f, 3.0f, true);
  glColor3f(0.37f, 1.0f, 0.37f);
  // The turns add up: 90 degrees about z takes the +x arrow to +y, and the later turn about -y, in
  // the frame already turned, takes it to +z.
  glRotated(90.0, 0.0, 0.0, 1.0);
  DrawGLArrow(20.0f, 9.0f, 3.0f, true);
  glColor3f(0.2f, 0.2f, 1.0f);
  glRotated(90.0, 0.0, -1.0, 0.0);
  DrawGLArrow(20.0f, 9.0f, 3.0f, true);
  glDisable(GL_LINE_SMOOTH);
  glPopAttrib();
}

// Gives the world rectangle the window shows at the depth of the world origin, which in a view
// looking straight down is the plane z = 0. `top` is the larger y.
void CGLCanvas::VisibleRect(double& left, double& right, double& top, double& bottom) const
{
  const wxSize size = GetPixelSize();
  const double z0 = m_camera.Project(NJIX::CVector3(), size.x, size.y).z;
  // GL window positions from the bottom: the top left corner is (0, h).
  const NJIX::CVector3 topLeft = m_camera.UnProject(0.0, size.y, z0, size.x, size.y);
  const NJIX::CVector3 bottomRight = m_camera.UnProject(size.x, 0.0, z0, size.x, size.y);
  left = topLeft.x;
  top = topLeft.y;
  right = bottomRight.x;
  bottom = bottomRight.y;
}

void CGLCanvas::DrawRuler()
{
  double left, right, top, bottom;
  VisibleRect(left, right, top, bottom);
  const wxSize size = GetPixelSize();
  const double pixel2 = 2.0 * m_camera.PixelSize(NJIX::CVector3(), size.x, size.y);
  const std::vector<NGLOverlay::STick> ticks = NGLOverlay::RulerTicks(left, right, top, bottom, pixel2);
  if (ticks.empty())
    return;
  // The ticks are in world coordinates, so the camera's matrices are needed again after the
  // tripod's pixel ones.
  CreateGLProjection();
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glColor4f(0.43f, 0.43f, 0.43f, 0.5f);
  glLineWidth(1.0f);
  glBegin(GL_LINES);
  for (const NGLOverlay::STick& tick : ticks) {
    glVertex3d(tick.x0, tick.y0, 0.0);
    glVertex3d(tick.x1, tick.y1, 0.0);
  }
  glEnd();
  glPopAttrib();
}

void CGLCanvas::DrawSnapLines()
{
  // DBL_MAX in a coordinate means no line for that axis.
  if (snapLines.x == DBL_MAX && snapLines.y == DBL_MAX)
    return;
  double left, right, top, bottom;
  VisibleRect(left, right, top, bottom);
  CreateGLProjection();
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  const AppTools::CColour colour = CFeatureColorDB::DefaultGridLike;
  glColor4ub(colour.r, colour.g, colour.b, colour.a);
  glLineWidth(1.0f);
  glBegin(GL_LINES);
  if (snapLines.x != DBL_MAX) {
    glVertex3d(snapLines.x, top, 0.0);
    glVertex3d(snapLines.x, bottom, 0.0);
  }
  if (snapLines.y != DBL_MAX) {
    glVertex3d(left, snapLines.y, 0.0);
    glVertex3d(right, snapLines.y, 0.0);
  }
  glEnd();
  glPopAttrib();
}

void CGLCanvas::DrawBorder()
{
  CreateScreenViewProjection();
  const wxSize size = GetPixelSize();
  const double w = size.x, h = size.y;
  const float grey = HasFocusOrCapture() ? 0.3f : 0.2f;
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_BLEND);
  glLineWidth(1.0f);
  glColor4f(grey, grey, grey, 1.0f);
  glBegin(GL_LINE_LOOP);
  // The coordinates lie within the outermost pixels so that no side is clipped: at a width of 800
  // the right side is at 799.25, inside pixel 799.
  glVertex2d(0.5, 0.5);
  glVertex2d(0.5, h - 0.75);
  glVertex2d(w - 0.75, h - 0.75);
  glVertex2d(w - 0.75, 0.5);
  glEnd();
  glPopAttrib();
}

// Does nothing before the first paint; the mode is not remembered for later.
void CGLCanvas::SetTextureMode(int mode)
{
  if (!m_glInitialised || !SetGLTarget(false))
    return;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

namespace {

// Per GL context, the image serial each texture name holds (0: none): the views of one context
// share its texture objects.
struct STexturesOfContext
{
  // Weak, so that this record does not keep a closed context alive.
  std::weak_ptr<wxGLContext> context;
  std::uint64_t serials[3] = {0, 0, 0};
};

// Finds or adds the entry of a context. The reference points into a vector that any further call
// may shrink or grow, so it must not be kept across one. `id` is used as an index unchecked:
// callers first make sure it lies from TEX_CHECKERBOARD to TEX_USER.
std::uint64_t& BuiltSerial(const std::shared_ptr<wxGLContext>& context, CGLCanvas::TEXIDS id)
{
  static std::vector<STexturesOfContext> contexts;
  std::erase_if(contexts, [](const STexturesOfContext& entry) { return entry.context.expired(); });
  for (STexturesOfContext& entry : contexts)
    if (entry.context.lock() == context)
      return entry.serials[id];
  contexts.push_back(STexturesOfContext{context});
  return contexts.back().serials[id];
}

}

// Only notes that a texture is due; the upload waits until the view is textured, here or in Paint.
// A forced request stays forced until PrepareTexture takes it, even if an unforced one follows.
void CGLCanvas::SetTexture(TEXIDS id, bool force)
{
  if (!m_glInitialised)
    return;
  // A slot whose image was replaced since it was built is built again.
  const bool replaced = id >= TEX_CHECKERBOARD && id <= TEX_USER &&
                        BuiltSerial(m_context, id) != CAppServices::Current().GetTextureSerial(CAppServices::TEXTURES(id));
  if (force || id != m_currentTexture || replaced) {
    m_currentTexture = id;
    m_textureDue = true;
    m_textureForced = m_textureForced || force;
  }
  if (textured)
    PrepareTexture();
}

// Part of the mesh image key: when another view on the same context builds a new image under the
// shared texture name, this view's kept image becomes stale as well. 0 when the current slot has
// no image.
std::uint64_t CGLCanvas::HeldTextureSerial() const
{
  if (m_currentTexture < TEX_CHECKERBOARD || m_currentTexture > TEX_USER)
    return 0;
  return BuiltSerial(m_context, m_currentTexture);
}

void CGLCanvas::PrepareTexture()
{
  if (!m_textureDue || !m_glInitialised)
    return;
  const TEXIDS id = m_currentTexture;
  const bool forced = m_textureForced;
  // Cleared before the work, so an unusable image is not tried again at every paint but only after
  // the next SetTexture.
  m_textureDue = m_textureForced = false;
  if (id < TEX_CHECKERBOARD || id > TEX_USER)
    return;
  const std::uint64_t serial = CAppServices::Current().GetTextureSerial(CAppServices::TEXTURES(id));
  std::uint64_t& built = BuiltSerial(m_context, id);
  // Another view on this context has built this very image already, so binding it is enough.
  // Serial 0 stands for nothing built and never matches here.
  if (!forced && serial != 0 && built == serial) {
    if (SetGLTarget(false))
      glBindTexture(GL_TEXTURE_2D, GLuint(id));
    return;
  }
  if (ComputeTexture(id))
    built = serial;
}

bool CGLCanvas::ComputeTexture(TEXIDS id)
{
  if (!SetGLTarget(false))
    return false;
  glBindTexture(GL_TEXTURE_2D, GLuint(id));
  const CAppServices& services = CAppServices::Current();
  const CTextureImage& image = id == TEX_CHECKERBOARD ? services.GetCheckTex()
                               : id == TEX_GRID       ? services.GetGridTex()
                                                      : services.GetUserTex();
  // Three bytes per pixel are needed, 12288 for 64 by 64; with fewer GL would read past the end of
  // the data.
  if (!image.IsOk() || image.GetData().size() < std::size_t(image.GetWidth()) * image.GetHeight() * 3)
    return false;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // The driver builds the smaller levels from the full image.
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  // Rows follow each other without padding. At a width of 5 a row has 15 bytes, and the default
  // alignment of 4 would step 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Comes after the mipmap parameter because the smaller levels are generated as the full image is
  // uploaded.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, GLsizei(image.GetWidth()), GLsizei(image.GetHeight()), 0, GL_RGB,
               GL_UNSIGNED_BYTE, image.GetData().data());
  CheckGLError(__FILE__, __LINE__);
  ++m_textureBuilds;
  return true;
}

// The flags are tested in this order and the first one set decides. RMODE_PICK draws a new id
// image and paints at once, RMODE_LATER leaves the paint to the event loop, and RMODE_NOW paints
// before returning. A hidden view ignores the call.
void CGLCanvas::Refresh(unsigned modes)
{
  if (!IsShownOnScreen())
    return;
  if (modes & RMODE_PICK) {
    InvalidateIdImage();
    RenderIdImage(kOpenEnd, kOpenEnd);
    wxGLCanvas::Refresh(false);
    Update();
  } else if (modes & RMODE_LATER) {
    wxGLCanvas::Refresh(true);
  } else if (modes & RMODE_NOW) {
    wxGLCanvas::Refresh(false);
    Update();
  }
}

void CGLCanvas::OnSize(wxSizeEvent& event)
{
  // Lets the toolkit's own size handling run as well.
  event.Skip();
  if (!IsShownOnScreen() || !SetGLTarget(false))
    return;
  CreateGLProjection();
  if (m_glInitialised)
    Refresh(RMODE_LATER);
}

// With no application, or one that runs no scripts, nothing can be busy.
bool CGLCanvas::AppIsBusy()
{
  try {
    const auto* host = dynamic_cast<const CScriptHost*>(&CAppData::Current());
    return host != nullptr && host->IsBusy();
  } catch (const NJIX::CEx&) {
    return false;
  }
}

void CGLCanvas::SetStatusText(const std::string& text)
{
  // Kept even when the window has no status bar to show it.
  m_statusText = text;
  auto* frame = dynamic_cast<wxFrame*>(wxGetTopLevelParent(this));
  if (frame != nullptr && frame->GetStatusBar() != nullptr)
    frame->SetStatusText(wxString::FromUTF8(text), 0);
}

void CGLCanvas::FrameAndReport(const NJIX::CBox3D& box, bool resetAngles, const std::string& what)
{
  FocusOnBox(box, resetAngles);
  Refresh(RMODE_LATER);
  SetStatusText(what + NJIX::CRef(m_camera.target)->ToString());
}

// Frames the islands of this view's working set, in the view's own positions. It does nothing
// while a command runs, as the mesh may be changing.
void CGLCanvas::OnResetView(bool resetAngles)
{
  if (AppIsBusy())
    return;
  try {
    const auto flags = NJIX::IWS(CAppData::GetWorkingSetFlags(m_is3D ? CAppData::VIEWPORT_3D : CAppData::VIEWPORT_UV,
                                                              false, false));
    const NJIX::CBox3D box = CAppData::GetLib().GetMultiMesh().GetBBox(m_is3D, flags);
    FrameAndReport(box, resetAngles, "View centered on all visible islands, at world coordinates: ");
  } catch (const std::exception&) {
    // No mesh to frame (or no application): the view stays.
  }
}

// Frames the selected primitives of the current type and keeps the view angles. If the application
// or the library throws, the view stays.
void CGLCanvas::CenterSel()
{
  if (AppIsBusy())
    return;
  try {
    const auto flags =
        NJIX::IWS(CAppData::GetWorkingSetFlags(m_is3D ? CAppData::VIEWPORT_3D : CAppData::VIEWPORT_UV, true, false));
    const NJIX::CBox3D box = CAppData::GetLib().GetMultiMesh().GetActivePrimitivesBBox(
        m_is3D, CAppData::GetEditMode().GetPrimType(), flags, true);
    FrameAndReport(box, false, "View centered on selection at world coordinates: ");
  } catch (const std::exception&) {
  }
}

void CGLCanvas::DisplayClipDistances()
{
  const auto number = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return std::string(text);
  };
  // The camera looks from a negative translation.z, so the sign is turned: -12.5 is shown as
  // 12.500000.
  SetStatusText("Camera distance to focus point: " + number(-m_camera.translation.z) + ". To near plane: " +
                number(m_camera.ClipPlane(true)) + ". To far plane: " + number(m_camera.ClipPlane(false)));
}

void CGLCanvas::OnPaint(wxPaintEvent&)
{
  // Must exist even if nothing gets drawn: on some platforms an unanswered paint event is sent
  // again and again.
  wxPaintDC dc(this);
  // A hidden window has no drawable yet: the first real paint comes once it is shown.
  if (!SetGLTarget(true))
    return;
  Paint();
  SwapBuffers();
  NJIX::NStageClock::Mark(m_is3D ? "paint 3D" : "paint UV");
  ++m_presents;
  // The pause that ends a motion counts from the moving frame shown, not from the step: a step
  // whose frame takes longer than the pause would otherwise draw the whole image after each one.
  if (m_moving)
    m_motionTimer.StartOnce(kMotionSettleMs);
}
