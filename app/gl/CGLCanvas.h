#pragma once

#include "app/commands/JIXIDS.h"
#include "app/gl/CCamera.h"
#include "app/gl/CComposer.h"
#include "app/gl/CGLFramebuffer.h"
#include "app/gl/CJIXGLWidgetCompositor.h"
#include "app/gl/CPickImage.h"
#include "app/gl/CSnaper.h"
#include "app/gl/NMoveOps.h"
#include "app/gl/NSelectionOps.h"
#include "lib/core/CVector2.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVector3.h"

#include <wx/glcanvas.h>
#include <wx/timer.h>

namespace NJIX {
class CBox3D;
class CBrush;
class CVal;
}
class CEditMode;
class CFeature;

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The OpenGL view of one viewport. It initialises OpenGL at its first paint and raises its
// GL-initialised flag then; the idle step waits for that flag before the post-initialisation step.
// Each paint registers its composer and the application's widgets, draws the layers, then its own
// overlays (tripod, rulers and snap lines of the UV view, focus border). It is also the compositor
// of its GL widgets and gives them the services they draw with: projections, the hovered colour
// index, its mode bits.
class CGLCanvas : public CJIXGLWidgetCompositor, public wxGLCanvas {
public:
  CGLCanvas(wxWindow* parent, int id, bool is3D);
  // With the OpenGL attributes, style and name given.
  CGLCanvas(wxWindow* parent, int id, bool is3D, const wxGLAttributes& attributes, long style, const wxString& name);
  ~CGLCanvas() override;

  bool IsGLInitialised() const { return m_glInitialised; }
  bool Is3D() const { return m_is3D; }
  // The canvas has the keyboard focus or the mouse capture.
  bool HasFocusOrCapture() const;

  // The GL context, the same for every view.
  const wxGLContext& GetContext() const { return *m_context; }
  // Where a new canvas takes its context (the main window's, which makes it for the first canvas
  // that asks); without one the canvases share one context among themselves.
  using ContextSource = std::function<std::shared_ptr<wxGLContext>(wxGLCanvas* canvas)>;
  static void SetContextSource(ContextSource source);
  // The paint without the swap: initialises GL at the first call, registers the composer and the
  // application's widgets for the normal pass, draws every layer, then the overlays. Nothing when
  // the view is not shown.
  void Paint();
  // Empties the normal (or picking) map and registers the composer, then the application's
  // widgets. A new picking map makes the id image stale.
  void CollectWidgets(bool indexed);
  // Registers the picking widgets again from the feature tree as it is now, before a mouse event is
  // routed to them: a publication since the last pass may have replaced some, and the map must
  // never point at a widget that is gone. The id image goes stale only when the widgets changed.
  void RenewPickingWidgets();
  // Registers the widgets the application's features draw with, in their order; set once by the
  // application.
  using WidgetCollector = std::function<void(CGLCanvas&, bool indexed)>;
  static void SetWidgetCollector(WidgetCollector collector);
  // Registers every GL widget of the feature, in its order, then those of each child, depth first.
  void CollectGLWidgetsFromFeatureTree(const CFeature* feature, bool indexed);
  CComposer& GetComposer() { return m_composer; }
  const CComposer& GetComposer() const { return m_composer; }
  // --- repaint requests (nothing while the view is not shown)
  enum RMODES : unsigned { RMODE_LATER = 0x1, RMODE_NOW = 0x2, RMODE_PICK = 0x4 };
  // RMODE_PICK: the id image is drawn again at once, then the view is repainted at once; else
  // RMODE_LATER: a repaint later; else RMODE_NOW: a repaint at once.
  void Refresh(unsigned modes);
  using wxGLCanvas::Refresh;
  // The camera's settings and the antialias mode ("Viewport.AntialiasMode") from the preferences.
  void ReadSettings(const NJIX::CVal& prefs);

  // --- overlays the view draws itself
  // The background gradient of the rotated view (screen projection).
  void DrawBG();
  // An arrow along +x from the origin: a shaft (optional) and a cone of five triangles.
  static void DrawGLArrow(float length, float headLength, float headRadius, bool withShaft);
  // The axis tripod in the lower left corner, turned with the view.
  void DrawTripod();
  // The visible world rectangle of the UV view at the depth of the origin.
  void VisibleRect(double& left, double& right, double& top, double& bottom) const;
  void DrawRuler();
  void DrawSnapLines();
  // One pixel frame, lighter while the view has the focus or the mouse capture.
  void DrawBorder();
  // World x and y of the snap guide lines of the UV view; DBL_MAX: no line.
  NJIX::CVector2 snapLines{DBL_MAX, DBL_MAX};

  // --- textures
  enum TEXIDS { TEX_CHECKERBOARD = 0, TEX_GRID = 1, TEX_USER = 2, TEX_NONE = -1 };
  // GL_REPLACE or GL_MODULATE; nothing before GL is initialised.
  void SetTextureMode(int mode);
  // Makes `id` the view's texture once GL is initialised (`force`: built again even when it is the
  // current one). A view that draws no texture (`textured` off) only notes it: the image is
  // uploaded at the first PrepareTexture, once per image for all the views of one GL context.
  void SetTexture(TEXIDS id, bool force);
  // Builds the noted texture if no view of this GL context holds its current image yet, and binds
  // it; nothing when none is due. Called before anything is drawn with the texture.
  void PrepareTexture();
  // The image serial the current texture's GL object holds (0: none yet); drawn images follow it.
  std::uint64_t HeldTextureSerial() const;
  // Binds texture name `id` and fills it from the application's image of that slot; an invalid
  // image leaves it unbuilt. Whether it was built.
  bool ComputeTexture(TEXIDS id);
  TEXIDS GetCurrentTexture() const { return m_currentTexture; }
  unsigned GetTextureBuildsNB() const { return m_textureBuilds; }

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
  // Frames the active primitives of the edit mode in the view's working set (with the selection),
  // or the islands of the working set, with a deferred repaint and a status line. Nothing while the
  // application is busy; a failure ends the framing silently.
  void CenterSel();
  void OnResetView(bool resetAngles);
  // The status line of the camera's distances to the target and the clip planes.
  void DisplayClipDistances();
  // Writes field 0 of the main window's status bar; the text last written.
  void SetStatusText(const std::string& text);
  const std::string& GetStatusText() const { return m_statusText; }
  // Whether the application is busy (no application: false).
  static bool AppIsBusy();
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
  // Marks the id image stale: the next Hits draws it again. Call when the display lists, the
  // element mode, the working set or the GL widgets changed; a moved camera or a resized view is
  // noticed by Hits itself.
  void InvalidateIdImage() { m_idImageValid = false; }
  // The same for every view: the mesh display calls it when its lists, the element mode or a
  // working set changed.
  static void InvalidateIdImages()
  {
    ++s_idGeneration;
    ++s_meshGeneration;
  }
  // The id images alone: the lists changed where the mesh images know it otherwise (the moving
  // islands of a drag).
  static void InvalidateIdImagesOnly() { ++s_idGeneration; }
  // --- the cached mesh image: layers up to kMeshImageLastLayer (background, grid, mesh) are drawn
  // into an offscreen image only when the camera, the size, the view's shading or the shown data
  // changed; other paints copy it and draw the later layers (gizmos, brushes, hover marks) and
  // the overlays over it. Layers after kMeshImageLastLayer draw without depth test.
  static constexpr unsigned kMeshImageLastLayer = 12;
  // Makes every view draw its mesh image again at its next paint: the mesh display calls it after
  // every command; a widget of the cached layers that changes otherwise calls it too.
  static void InvalidateMeshImages() { ++s_meshGeneration; }
  // New lists (a new mesh, new islands): the first frames drawn from them leave the renderer's
  // working copies freed in the heap, after the hand-backs of the display build and of the
  // closed-surface check (some 70 MB at a million triangles under a software renderer, which
  // draws from the lists' own arrays). Every view hands the freed pages back at the end of its
  // next paint.
  static void HandBackAfterNextPaints() { ++s_handBackGeneration; }
  // The selection drawn apart: where the mesh display says it can be drawn over the finished
  // image without changing a pixel, the mesh image is drawn without it (DrawsSelectionApart)
  // and the selection over a copy of it, so that a selection change costs the selection alone.
  struct SSelectionOverlay {
    // Whether this view's selection can be drawn apart now.
    std::function<bool(const CGLCanvas&)> apart;
    // Draws the selection over the image (its depth kept), in the state of the mesh layers.
    std::function<void(CGLCanvas&)> draw;
  };
  static void SetSelectionOverlay(SSelectionOverlay overlay);
  // The selection changed and nothing else of the cached layers: the copies with the selection
  // are drawn again, the mesh images kept.
  static void InvalidateSelectionOverlays() { ++s_selectionGeneration; }
  // While the mesh image is drawn without the selection.
  bool DrawsSelectionApart() const { return m_selectionApart; }
  // Selection overlays drawn so far.
  unsigned GetSelectionOverlaysNB() const { return m_selectionOverlays; }
  bool cacheMeshImage = true;
  // Islands moving in a drag, drawn apart: while the steps of a drag change some islands only
  // (the mesh display says which), the mesh image is drawn without them and kept through the
  // drag, and each paint draws only them over it. Where they moved as one translation by whole
  // pixels since their own image was drawn, that image is shifted instead of drawing them again.
  // A moving island lies over the rest where they overlap; the end of the drag draws the whole
  // image again.
  struct SMovingState {
    // What the image without the moving islands shows besides the camera and the settings.
    std::vector<double> restKey;
    // What the moving islands show besides their translation.
    std::vector<double> movingKey;
    // Whether the moving islands moved as one translation since the drag started, and by how
    // much (world).
    bool translated = false;
    NJIX::CVector2 translation;
    // Whether what the moving islands draw over their faces (wire, borders, points, marks) writes
    // colours that do not hang on what lies under it. While their steps only recolour faces, that
    // part is then kept as an image of its own with the pixels it covers, and a paint of some
    // rectangles draws their faces there and lays the image back over them.
    bool overFacesKept = false;
  };
  // Window pixels from the bottom left.
  struct SWindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  struct SMovingOverlay {
    // Whether this view draws the moving islands apart now; fills the state when it does.
    std::function<bool(const CGLCanvas&, SMovingState&)> apart;
    // Draws the mesh layers of the islands DrawnIslands names, over the image (its depth kept),
    // in the state of the mesh layers; while MovingPart names a rectangle, what falls there at
    // least.
    std::function<void(CGLCanvas&)> draw;
    // Whether the moving islands drawn at an earlier moving key differ from what they show now
    // only within the window rectangles it gives (in the state of the mesh layers). Optional.
    std::function<bool(const CGLCanvas&, const std::vector<double>& drawnKey, std::vector<SWindowRect>& rects)>
        changedIn;
  };
  static void SetMovingOverlay(SMovingOverlay overlay);
  // The moving islands changed and nothing else of the cached layers: views that draw them apart
  // keep their images without them, the others draw theirs again.
  static void InvalidateMovingIslands() { ++s_movingGeneration; }
  // Which islands the mesh display draws in the pass under way.
  enum DRAWNISLANDS { ISLANDS_ALL, ISLANDS_REST, ISLANDS_MOVING };
  DRAWNISLANDS DrawnIslands() const { return m_drawnIslands; }
  // What of the moving islands' mesh layers the pass under way draws: all, their faces (with the
  // tints and marks drawn with them), or what comes after those.
  enum MOVINGLAYERS { LAYERS_ALL, LAYERS_FACES, LAYERS_OVER_FACES };
  MOVINGLAYERS MovingLayers() const { return m_movingLayers; }
  // Paints of some rectangles that laid the kept image of what lies over the moving faces back
  // over them instead of drawing it.
  unsigned GetOverFacesReusesNB() const { return m_overFacesReuses; }
  // Images of the moving islands drawn so far, and paints that shifted one.
  unsigned GetMovingImagesNB() const { return m_movingImages; }
  unsigned GetMovingShiftsNB() const { return m_movingShifts; }
  // Where the moving islands changed only in some rectangles since their last paint (a brush
  // stroke recolouring some triangles), the paint draws them again there only, over the image
  // without them, and keeps the rest of their last picture: the rectangle being drawn (null
  // outside such a paint), and the paints so drawn.
  const SWindowRect* MovingPart() const { return m_movingPartShown ? &m_movingPart : nullptr; }
  unsigned GetMovingPartsNB() const { return m_movingParts; }
  bool cacheMovingIslands = true;
  // Mesh images drawn so far, and paints that reused one.
  unsigned GetMeshImagePassesNB() const { return m_meshImagePasses; }
  unsigned GetMeshImageReusesNB() const { return m_meshImageReuses; }
  // Frames the toolkit's paints presented on the window so far.
  unsigned GetPresentsNB() const { return m_presents; }
  // The ids around window position (x, y) (logical pixels from the top left), nearest first, from
  // the id image of that layer range, drawn again only when stale.
  std::vector<int> Hits(int x, int y, unsigned modes, unsigned firstLayer, unsigned lastLayer);
  // The ids in a rectangle of window positions (logical pixels from the top left) of the current
  // id image; draws nothing.
  std::vector<int> ScanBuffer(int x0, int y0, int x1, int y1, unsigned modes) const;
  // What the mesh display picks: the elements of a mode (0 point, 1 edge, 2 triangle, 3 island),
  // their number, and the corners of an edge or a triangle in this view's positions (3D or UV).
  struct SMeshPicking {
    std::function<std::uint64_t(int mode)> count;
    std::function<bool(const CGLCanvas&, std::uint32_t edge, NJIX::CVector3 ends[2])> edge;
    std::function<bool(const CGLCanvas&, std::uint32_t triangle, NJIX::CVector3 corners[3])> triangle;
    // The mesh display's displayed triangles (the composer's smoothing rule).
    std::function<std::size_t()> displayedTriangles;
  };
  static void SetMeshPicking(SMeshPicking mesh);
  // The element mode the mesh display draws ids of in the id pass; -1: the edit mode's.
  int GetPickElementMode() const { return m_pickElementMode; }
  // The id of the element of `mode` nearest the current mouse position in layers first..last;
  // -1 when there is none, the mouse is outside the view or the id is not an element of the mesh.
  int UnderMouse(int mode, unsigned firstLayer, unsigned lastLayer);
  // The mesh point under the mouse: on the hovered triangle's plane when faces are shown, else the
  // middle of the hovered edge when edges are. False when there is none.
  bool PositionUnderMouse(NJIX::CVector3& p);
  // --- navigation helpers
  // A displacement of d pixels as a world displacement in the plane z = 0.
  NJIX::CVector2 DisplaceScreenToWorld2D(const NJIX::CVector2& d) const;
  // At the start of a navigation: the target slides along the view axis to the depth of the mesh
  // point under the mouse, so the orbit and zoom that follow centre there; the camera stays.
  void OnBeginNavigate();
  // The target moves to the mesh point under the mouse, when there is one; whether it moved. With
  // `report`: a deferred repaint and the status line. Nothing while the application is busy.
  bool CenterMouseHit(bool report = false);
  // --- navigation of the viewport's states (positions in window pixels from the top left): one
  // step from the last mouse position to the event's, then a repaint at once.
  void OnOperationOrbit(const wxMouseEvent& event);
  void OnOperationPan(const wxMouseEvent& event);
  // The drag zoom about the press position.
  void OnOperationZoom(const wxMouseEvent& event);
  // Moves the camera `amount` pixel sizes closer keeping the point under (x, y) in place, with the
  // status line of the distances; a step that would reach the target changes nothing.
  void Zoom(int x, int y, double amount);
  // The pointer position the drag operations and brush strokes take as the previous one.
  NJIX::CVector2 lastMouse;
  // --- drawing while the camera moves
  // Above this many displayed triangles a moving view draws its faces only (from the mesh
  // display's coarse copy when it has one); the tests lower it for small meshes.
  static constexpr std::size_t kFacesOnlyTriangles = 250000;
  std::size_t facesOnlyTriangles = kFacesOnlyTriangles;
  // Milliseconds without a navigation step after which the motion counts as stopped.
  static constexpr int kMotionSettleMs = 150;
  // A navigation step moved the camera: the view counts as moving until kMotionSettleMs pass
  // after its last moving frame was presented, then it is drawn whole again.
  void NoteMotion();
  bool IsMoving() const { return m_moving; }
  // A smaller mesh whose whole image took longer than this to draw (milliseconds, the last one
  // drawn still) also draws its faces only while moving, so that a step follows the hand. Meshes
  // of at most kTimedTriangles are always drawn whole: their frames cost little on any GL.
  static constexpr double kMovingImageMs = 20.0;
  double movingImageMs = kMovingImageMs;
  static constexpr std::size_t kTimedTriangles = 20000;
  // Wall milliseconds the last whole mesh image took, drawn and shown; 0 before the first.
  double GetWholeImageMs() const { return m_wholeImageMs; }
  // Whether the mesh display draws faces only: moving, with more than facesOnlyTriangles shown,
  // or with a whole image slower than movingImageMs.
  bool DrawsFacesOnly() const
  {
    const std::size_t shown = m_composer.displayedTriangles;
    return m_moving && (shown > facesOnlyTriangles || (shown > kTimedTriangles && m_wholeImageMs > movingImageMs));
  }
  // The current mouse position (logical pixels from the top left), written at every mouse event.
  NJIX::CVector2 currentMouse;
  bool facesShown = true;
  bool edgesShown = true;
  bool textured = false;
  const CPickImage& GetIdImage() const { return m_idImage; }
  // Id passes drawn so far.
  unsigned GetIdPassesNB() const { return m_idPasses; }

  // --- selection operations: each posts the select command (id 42) through the application's queue,
  // with the parameters NSelectionOps builds. UI thread.
  // Clicks at the current mouse position on the caller's parameters (taken by value: the caller's
  // value never changes). The polygon click is named after the triangles it picks.
  void OnOperationPointSelection(NJIX::CTaskSelectParams params);
  void OnOperationEdgeSelection(NJIX::CTaskSelectParams params);
  void OnOperationTriSelection(NJIX::CTaskSelectParams params);
  void OnOperationIslandSelection(NJIX::CTaskSelectParams params);
  // The area outline, with the edit mode copied when the operation began: Start once, then any
  // number of Processing and Suspend, then End.
  void OnOperationStartAreaSelection(const CEditMode& mode);
  void OnOperationProcessingAreaSelection(const CEditMode& mode);
  void OnOperationSuspendAreaSelection(const CEditMode& mode);
  // Posts the area: `select` adds, else removes; `reset` replaces the selection, after a pass that
  // deselects every island group (one undo batch with it). A tiny area is a click.
  void OnOperationEndAreaSelection(bool select, bool reset);
  // The outline in window pixels; kept after the end until the next start.
  const std::vector<NJIX::CVector2>& GetAreaOutline() const { return m_areaOutline; }
  // The polyline's last point taken back.
  void RemoveLastAreaPoint()
  {
    if (!m_areaOutline.empty())
      m_areaOutline.pop_back();
  }
  // Where the operation in progress was pressed (window pixels); the viewport's state writes it.
  wxPoint pressPosition;

  // --- move operations: a drag of the UV selection or of one island is one deform task (43). The
  // start posts it with the identity, each motion posts the whole transform since the press as the
  // task's update (1), the end writes the one-shot deform line to the script log and the status
  // bar and posts the task end (2). Updates are dropped while the application is busy.
  void OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center);
  void OnOperationProcessingMoveTranslation(const CEditMode& mode);
  void OnOperationProcessingMoveRotation(const CEditMode& mode);
  void OnOperationProcessingMoveScale(const CEditMode& mode);
  // Composes the move state, snaps its translation when `snap`, keeps and posts the transform.
  void OnOperationProcessingMove(const CEditMode& mode, bool snap);
  // The end recomputes the motion of the last mouse position first, so it never sends a transform
  // that lags behind the mouse.
  void OnOperationEndMove(const CEditMode& mode);
  // The pivot the selection move in progress scales and turns about from its next step on.
  void SetMoveCenter(const NJIX::CVector2& center);
  void OnOperationStartMoveSingleIsland(const CEditMode& mode);
  void OnOperationEndMoveSingleIsland(const CEditMode& mode);
  const NMoveOps::SMove& GetMoveState() const { return m_move; }
  const NJIX::CTransform2& GetMoveTransform() const { return m_moveTransform; }
  CSnaper& GetSnaper() { return m_snaper; }

  // --- brush operations: a stroke is one library task; steps numbered as the operations' steps
  // (COperation::OPERATIONSTEPS).
  enum STROKESTEPS : std::int32_t { STROKE_START = 0, STROKE_PROCESS = 1, STROKE_END = 2 };
  // Paints the map ("Density", "Pin", "Protect") with its brush ("Vars.Brushes.<map>") as a cone
  // from the eye; the paint task (44).
  void OnOperationPaint(int step, const std::string& mapName);
  void OnOperationUnfoldPaint(int step);
  void OnOperationOptimizePaint(int step);
  // Spread, pinch or drag by the mode's "ToolMode" (10, 11, 12); the deform task (43).
  void OnOperationSpreadPinchDrag(const CEditMode& mode, int step);
  // Half the client width in pixels: the largest brush radius on screen.
  double MaxSizePixelBrush() const;
  // The last mouse position on the plane through the origin, as x and y; the world size of one pixel
  // at the origin.
  NJIX::CVector2 LastMouseAtOrigin() const { return UnProjectAtOrigin(lastMouse); }
  double ScreenSpaceToWorldSpaceSizeFactor() const { return PixelWorldAtOrigin(); }
  // The brush-size wheel: scales the current tool's brush radius (select: the proportional-edit
  // distance) by 1.2 or 0.8; nothing in a tool mode without a brush. Whether it posted.
  bool OnOperationBrushSizeWheel(int wheelRotation);
  // The magic-wand wheel: one degree up or down on the absolute or relative angle, never below 0.
  void OnOperationMagicWandSizeWheel(bool absolute, int wheelRotation);
  // The brushes of the stroke so far (emptied at the next start).
  const NJIX::CVal& GetStrokeRecord() const { return *m_strokeRecord; }

  // --- GL errors
  // The text of a GL error code ("Invalid Enum", ...; "Unknown GL error code: <n>" otherwise).
  static std::string GetGLErrorString(unsigned code);
  // Reads every pending GL error; for each, the line "GLError in <file's base name> Line <line>
  // <text>" goes to the error sink. Answers the lines. Context current.
  static std::vector<std::string> CheckGLError(const std::string& file, int line);
  // Where error lines go; the default is the application's error log.
  using ErrorSink = std::function<void(const std::string&)>;
  static void SetErrorSink(ErrorSink sink);
  // Where the start-up lines of the GL initialisation go (the command log's comments); none by
  // default.
  using StartupSink = std::function<void(const std::string&)>;
  static void SetStartupSink(StartupSink sink);

private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMotionSettled(wxTimerEvent& event);
  void InitGL();
  // The first id of the kind's scan at the current mouse position (-1: none), from the id image
  // with the elements of that kind.
  int PickForClick(NSelectionOps::CLICKS kind);
  // Posts the click's selection; answers the element picked (-1: none).
  int ClickSelection(NSelectionOps::CLICKS kind, NJIX::CTaskSelectParams params);
  static void PostSelect(const NSelectionOps::SPost& post);
  // Frames the box from FocusOnBox with a deferred repaint and the status line `what` + target.
  void FrameAndReport(const NJIX::CBox3D& box, bool resetAngles, const std::string& what);
  std::string m_statusText;
  static std::uint64_t s_idGeneration;
  static std::uint64_t s_meshGeneration;
  static std::uint64_t s_handBackGeneration;
  // The hand-back generation of this view's last hand-back.
  std::uint64_t m_handedBack = 0;
  static std::uint64_t s_selectionGeneration;
  static std::uint64_t s_movingGeneration;
  // The moving islands over the image without them (from their image, shifted, or their lists).
  bool DrawMovingIslands(const SMovingState& moving);
  // The steps of DrawMovingIslands. Their image, drawn again only when the key changed or the
  // shift is not whole pixels, shifted over the mesh image; false when no image could be drawn.
  bool DrawMovingShifted(const SMovingState& moving, const wxSize& size);
  // The picture kept from the last paint, drawn again inside the rectangles where they changed;
  // false, nothing shown, when that picture or the rectangles are not known.
  bool DrawMovingChanges(const SMovingState& moving, const wxSize& size, const std::vector<double>& drawnKey);
  // Their lists over a copy of the image without them.
  bool DrawMovingOverCopy(const SMovingState& moving, const wxSize& size, const std::vector<double>& drawnKey);
  // Their faces, then what lies over them through an image of its own, keeping that image.
  void DrawMovingFacesThenOver(const wxSize& size, const std::vector<double>& drawnKey);
  // The moving islands' lists, the layers asked, in the mesh layers' state.
  void DrawMovers(MOVINGLAYERS layers);
  // Sets what the mesh layers draw in, for a layer drawn apart from the composer's own pass.
  void SetMeshLayersState();
  DRAWNISLANDS m_drawnIslands = ISLANDS_ALL;
  CGLFramebuffer m_movingTarget;
  std::vector<double> m_movingKey;
  NJIX::CVector3 m_movingAt;
  unsigned m_movingImages = 0;
  unsigned m_movingShifts = 0;
  // The moving islands' picture over the image without them, kept in m_selectionTarget: the moving
  // key it shows, then the mesh image's pass and the size; empty when that target holds another.
  std::vector<double> m_movingDrawnKey;
  // Draws them again inside the rectangles only; false, nothing drawn, when it cannot. With
  // `overFaces`, their faces only, and the kept image of what lies over them laid back there.
  bool DrawMovingParts(const std::vector<SWindowRect>& rects, bool overFaces);
  // In m_movingTarget while it holds what the moving islands draw over their faces, its pixels
  // opaque where they draw: the moving islands' drawn key it goes with (as m_movingDrawnKey).
  std::vector<double> m_overFacesKey;
  unsigned m_overFacesReuses = 0;
  MOVINGLAYERS m_movingLayers = LAYERS_ALL;
  // Sets the alpha of the bound target to opaque where its stencil holds 1, the rest as drawn.
  void StencilToAlpha();
  // Lays the moving target's colours over the bound target, shifted by (sx, sy) pixels, where their
  // alpha is opaque; the scissor as it is.
  void LayMovingTarget(int sx, int sy);
  SWindowRect m_movingPart;
  bool m_movingPartShown = false;
  unsigned m_movingParts = 0;
  // The mesh image with the selection drawn over it, and its key.
  CGLFramebuffer m_selectionTarget;
  std::vector<double> m_selectionKey;
  bool m_selectionApart = false;
  unsigned m_selectionOverlays = 0;
  // Draws the cached layers (into the mesh image when stale) onto the back buffer; false when the
  // view has no offscreen target, and nothing was drawn then.
  bool DrawMeshImage();
  std::vector<double> MeshImageKey() const;
  CGLFramebuffer m_meshTarget;
  std::vector<double> m_meshKey;
  unsigned m_meshImagePasses = 0;
  unsigned m_meshImageReuses = 0;
  unsigned m_presents = 0;

  // The one context of every view (GL names are shared between them); it lives while a view does.
  std::shared_ptr<wxGLContext> m_context;
  static std::weak_ptr<wxGLContext> s_sharedContext;
  static ContextSource s_contextSource;
  bool m_is3D;
  bool m_glInitialised = false;
  CCamera m_camera;
  std::uint32_t m_hoveredColourIndex = ~std::uint32_t(0);
  CGLFramebuffer m_idTarget;
  CPickImage m_idImage;
  bool m_idImageValid = false;
  // The camera and size the id image was drawn with.
  std::vector<double> m_idCameraKey;
  std::vector<double> IdCameraKey() const;
  // The element mode the id pass draws: the pick's own, else the edit mode's; a hover and a click
  // of the same mode share one id image.
  int EffectivePickElementMode() const;
  CComposer m_composer;
  int m_pickElementMode = -1;
  TEXIDS m_currentTexture = TEX_NONE;
  unsigned m_textureBuilds = 0;
  // A texture noted by SetTexture and not yet built or bound; whether it was forced.
  bool m_textureDue = false;
  bool m_textureForced = false;
  unsigned m_idFirstLayer = 0;
  unsigned m_idLastLayer = 0;
  unsigned m_idPasses = 0;
  std::vector<NJIX::CVector2> m_areaOutline;
  // --- moves and strokes
  enum MOVEKINDS { MOVE_NONE, MOVE_TRANSLATION, MOVE_ROTATION, MOVE_SCALE };
  bool SnapSwitchOn() const;
  void SetUpSnapping(const CEditMode& mode);
  // The window depth of the origin, and a window position (logical, from the top left) on the
  // plane through the origin parallel to the screen, reduced to x and y.
  NJIX::CVector2 UnProjectAtOrigin(const NJIX::CVector2& window) const;
  // The world size of one pixel at the origin.
  double PixelWorldAtOrigin() const;
  // `selectionComing`: a selection posted just before will have made the UV selection non-empty
  // by the time the deform runs.
  NMoveOps::SDeformContext DeformContext(bool selectionComing = false) const;
  void ProcessTranslation(const CEditMode& mode);
  void ProcessRotation(const CEditMode& mode);
  void ProcessScale(const CEditMode& mode);
  // Writes the one-shot line of a gesture to the script log and the status bar.
  void LogGesture(JIXIDS id, const NJIX::CVal& params);
  static void Post(JIXIDS id, const NJIX::CVal& params);
  // A brush on the view plane at the mouse, or as a cone from the eye for map painting.
  void PlaceOnViewPlane(NJIX::CBrush& brush);
  void PlaceAsCone(NJIX::CBrush& brush);
  // The unfold and optimise strokes: brushes on the view plane, the start posting task `id`.
  void LocalBrushStroke(int step, NJIX::CBrush& brush, NJIX::CVal& params, JIXIDS id,
                        void (*addTouch)(NJIX::CVal&, const NJIX::CBrush&));
  NMoveOps::SMove m_move;
  NJIX::CTransform2 m_moveTransform;
  MOVEKINDS m_lastMoveKind = MOVE_NONE;
  bool m_singleIslandMove = false;
  // The pivot, the box angle and the snapper of the selection move started last, from the
  // selection as it is now; once per move.
  void SetUpMoveFrame();
  NJIX::CRef m_moveStartMode;
  NJIX::CVector2 m_moveCenter;
  bool m_moveFramePending = false;
  // Brings the move state to the current mouse position for the motion kind in progress.
  void MoveToMouse(const CEditMode& mode);
  NJIX::CTransform2 ComposeMove(bool snap);
  void PostMoveUpdate();
  // At an end: the motion of the last mouse position, posted when the task has not had it.
  void CatchUpMove(const CEditMode& mode);
  // The transform of the last update posted.
  NJIX::CMatrix3 m_postedMove;
  std::vector<int> m_singleIslandIds;
  CSnaper m_snaper;
  NJIX::CRef m_strokeRecord{NJIX::VT_TABLE};
  bool m_moving = false;
  double m_wholeImageMs = 0.0;
  // A moving frame left something out: the motion's end draws the whole image again.
  bool m_leftOut = false;
  wxTimer m_motionTimer;
  // The view the context was last made current on.
  static const CGLCanvas* s_contextOwner;
};
