#pragma once

#include "app/gl/CCamera.h"
#include "app/gl/CGLFramebuffer.h"
#include "app/gl/CJIXGLWidgetCompositor.h"
#include "app/gl/CPickImage.h"
#include "lib/core/CVector3.h"

#include <wx/glcanvas.h>

namespace NJIX {
class CBox3D;
}

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The OpenGL view of one viewport. It initialises OpenGL at its first paint and raises its
// GL-initialised flag then; the idle step waits for that flag before the post-initialisation step.
// For now it clears to the view's background and swaps. It is also the compositor of its GL widgets
// and gives them the services they draw with: projections, the hovered colour index, its mode bits.
class CGLCanvas : public CJIXGLWidgetCompositor, public wxGLCanvas {
public:
  CGLCanvas(wxWindow* parent, int id, bool is3D);
  ~CGLCanvas() override;

  bool IsGLInitialised() const { return m_glInitialised; }
  bool Is3D() const { return m_is3D; }
  // The canvas has the keyboard focus or the mouse capture.
  bool HasFocusOrCapture() const;

  // The GL context, the same for every view.
  const wxGLContext& GetContext() const { return *m_context; }
  // Clears to the view's background colour and draws the registered widgets of the normal pass,
  // without swapping. Context current.
  void Paint();

  // --- services of the GL widgets
  // Display-mode bits added to every drawable's: labels, and the UVW positions in the UV view.
  unsigned GetDisplayModes() const { return m_is3D ? 9u : 10u; }
  // The first colour index under the mouse at the last mouse event (-1: none); pens read it.
  std::uint32_t GetHoveredColourIndex() const { return m_hoveredColourIndex; }
  void SetHoveredColourIndex(std::uint32_t colourIndex) { m_hoveredColourIndex = colourIndex; }
  // When shown on screen and `force` is set or another view used the context last, makes the
  // context current on this view. Whether it is current here.
  bool SetGLTarget(bool force);
  // The camera's projection and model-view over the whole drawable.
  void CreateGLProjection();
  CCamera& GetCamera() { return m_camera; }
  const CCamera& GetCamera() const { return m_camera; }
  // Frames the box (see CCamera::FocusOnBox) in this view's size.
  void FocusOnBox(const NJIX::CBox3D& box, bool resetAngles);
  // Pixels, origin at the bottom left; model-view identity.
  void CreateScreenViewProjection();
  // Window coordinates (pixels from the bottom left, depth 0 to 1) of a world point under the
  // current projection and model-view.
  NJIX::CVector3 Project(const NJIX::CVector3& world) const;
  // The drawable size in pixels.
  wxSize GetPixelSize() const;

  // --- picking from a cached id image
  // Draws the registered picking widgets of layers first..last (kOpenEnd: open) into an offscreen
  // image cleared to "no id" and keeps a CPU copy of it. False when the view has no context or no
  // offscreen target.
  bool RenderIdImage(unsigned firstLayer, unsigned lastLayer);
  // Marks the id image stale: the next Hits draws it again. Call when the camera, the display
  // lists, the element mode, the working set or the GL widgets changed.
  void InvalidateIdImage() { m_idImageValid = false; }
  // The ids around window position (x, y) (logical pixels from the top left), nearest first, from
  // the id image of that layer range, drawn again only when stale.
  std::vector<int> Hits(int x, int y, unsigned modes, unsigned firstLayer, unsigned lastLayer);
  // The ids in a rectangle of window positions (logical pixels from the top left) of the current
  // id image; draws nothing.
  std::vector<int> ScanBuffer(int x0, int y0, int x1, int y1, unsigned modes) const;
  const CPickImage& GetIdImage() const { return m_idImage; }
  // Id passes drawn so far.
  unsigned GetIdPassesNB() const { return m_idPasses; }

  // --- GL errors
  // The text of a GL error code ("Invalid Enum", ...; "Unknown GL error code: <n>" otherwise).
  static std::string GetGLErrorString(unsigned code);
  // Reads every pending GL error; for each, the line "GLError in <file's base name> Line <line>
  // <text>" goes to the error sink. Answers the lines. Context current.
  static std::vector<std::string> CheckGLError(const std::string& file, int line);
  // Where error lines go; the default is the application's error log.
  using ErrorSink = std::function<void(const std::string&)>;
  static void SetErrorSink(ErrorSink sink);

private:
  void OnPaint(wxPaintEvent& event);
  void InitGL();

  // The one context of every view (GL names are shared between them); it lives while a view does.
  std::shared_ptr<wxGLContext> m_context;
  static std::weak_ptr<wxGLContext> s_sharedContext;
  bool m_is3D;
  bool m_glInitialised = false;
  CCamera m_camera;
  std::uint32_t m_hoveredColourIndex = ~std::uint32_t(0);
  CGLFramebuffer m_idTarget;
  CPickImage m_idImage;
  bool m_idImageValid = false;
  unsigned m_idFirstLayer = 0;
  unsigned m_idLastLayer = 0;
  unsigned m_idPasses = 0;
  // The view the context was last made current on.
  static const CGLCanvas* s_contextOwner;
};
