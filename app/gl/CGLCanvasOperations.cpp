// The view's move and brush operations: each gesture is one interactive library task.
#include "app/gl/CGLCanvas.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/NBrushOps.h"
#include "app/main/CApp.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <cmath>

namespace {

// The cast is to a reference, so a current data object that is not a CApp throws std::bad_cast
// here rather than giving a null to check.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// Updates and ends of a move carry the transform in this form, a 3x3 matrix wrapped in a value.
NJIX::CVal MatrixValue(const NJIX::CTransform2& t)
{
  return NJIX::CVal(NJIX::CMatrix3(t));
}

}

// Starts, updates and ends of the gestures go through here with the same flags; the wheel handlers
// call ExecuteCommand themselves because their set command takes a different first flag.
void CGLCanvas::Post(JIXIDS id, const NJIX::CVal& params)
{
  App().ExecuteCommand(id, params, false, false, false);
}

// Runs nothing: it writes the finished gesture as one script line to the log, and shows the same
// line in the status bar.
void CGLCanvas::LogGesture(JIXIDS id, const NJIX::CVal& params)
{
  std::string line = App().GetHandler().GetRegistry().FormatCommandScript(id, params);
  App().Log(line);
  // The log gets the line with its ending, the status bar without it. The empty test comes first
  // because back() on an empty string is undefined.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  SetStatusText(line);
}

// Finds the world point under a window position, at the depth of the world origin. Window units
// are scaled to pixels and y is flipped, since the window counts rows from the top and the camera
// from the bottom: with a scale of 2 and 800 pixel rows, (100, 50) becomes (200, 700).
NJIX::CVector2 CGLCanvas::UnProjectAtOrigin(const NJIX::CVector2& window) const
{
  const wxSize size = GetPixelSize();
  const double scale = GetContentScaleFactor();
  const double z0 = m_camera.Project(NJIX::CVector3(), size.x, size.y).z;
  const NJIX::CVector3 p = m_camera.UnProject(window.x * scale, size.y - window.y * scale, z0, size.x, size.y);
  return NJIX::CVector2(p.x, p.y);
}

// World length that one pixel covers at the origin's depth; it changes with the camera, so it is
// asked for anew at each use.
double CGLCanvas::PixelWorldAtOrigin() const
{
  const wxSize size = GetPixelSize();
  return m_camera.PixelSize(NJIX::CVector3(), size.x, size.y);
}

bool CGLCanvas::SnapSwitchOn() const
{
  const NJIX::CVal& vars = CAppData::GetVars();
  return vars.GetBool("Viewport.Snap.GridSnapOn") || vars.GetBool("Viewport.Snap.PointSnapOn") ||
         vars.GetBool("Viewport.Snap.PixelSnapOn");
}

// The grid's steps and threshold are worked out with the pixel size of this moment and stay in the
// snapper until the next call.
void CGLCanvas::SetUpSnapping(const CEditMode& mode)
{
  const NJIX::CVal& vars = CAppData::GetVars();
  // The reference tile is the unit square at the origin.
  const CSnaper::SGrid grid = CSnaper::GridFromSettings(vars, CAppData::GetPrefs(), 1.0, 1.0, PixelWorldAtOrigin());
  m_snaper.SetOrigin(NJIX::CVector2(0.0, 0.0));
  m_snaper.InitSnap(mode, CAppData::GetLib().GetMultiMesh(), vars.GetBool("Viewport.Snap.PointSnapOn"),
                    grid.stepSnap, grid.threshold, grid.stepU, grid.stepV);
}

// Gathers what the deform parameters need from the current selection and settings. Pass
// selectionComing when a click's selection is posted but may not have run yet: the selection then
// counts as non-empty although the library may still report it empty. The context only points at
// the variables and preferences, it does not own them.
NMoveOps::SDeformContext CGLCanvas::DeformContext(bool selectionComing) const
{
  NMoveOps::SDeformContext context;
  context.nonEmptySelection = selectionComing || CApp::NonEmptySelection(CAppData::VIEWPORT_UV, false);
  context.primTypeName = NJIX::NJIXTools::PrimTypeToStr(CAppData::GetEditMode().GetPrimType());
  context.workingSet = CApp::GetWorkingSetString(CAppData::VIEWPORT_UV, context.nonEmptySelection, false);
  context.pixelWorld = PixelWorldAtOrigin();
  context.clientWidth = GetPixelSize().x;
  context.vars = &CAppData::GetVars();
  context.prefs = &CAppData::GetPrefs();
  return context;
}

// ---------------------------------------------------------------- moves

void CGLCanvas::OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center)
{
  // Becomes true only when the click's selection returns zero or more. It then both tells
  // DeformContext that a selection is coming and puts off SetUpMoveFrame.
  bool picked = false;
  if (mode.GetBool("SelectBeforeMoveTransRot")) {
    NJIX::CTaskSelectParams select(NJIX::VP_ADDDEFAULT);
    if (resetIfUnselected)
      select.Enable(NJIX::T_SELECT_RESET_BEFORE_IF_UNSELECTED);
    select.Enable(NJIX::T_SELECT_SELECT);
    picked = ClickSelection(NSelectionOps::CLICKS(mode.GetElementMode()), std::move(select)) >= 0;
  }
  // The click's selection runs before the deform: an element picked from an empty selection is
  // what moves, not every island of the working set.
  Post(JIXID_CMD_DEFORM, NMoveOps::SelectionMoveParams(mode, DeformContext(picked), NJIX::CTransform2(), true));
  m_move.Reset();
  m_moveTransform = NJIX::CTransform2();
  // The start was posted with a default transform, so that is what CatchUpMove must compare
  // against; a click without a drag then sends no update.
  m_postedMove = NJIX::CMatrix3(m_moveTransform);
  m_lastMoveKind = MOVE_NONE;
  m_singleIslandMove = false;
  // A copy, because the frame may be set up at a later step and must use the centre and box modes
  // the gesture began with.
  m_moveStartMode = NJIX::CRef(mode.Clone());
  m_moveCenter = center;
  m_moveFramePending = true;
  // The pivot, the box and the snapper read the selection: after a click's selection they wait
  // for the first step, which comes once the queue has run it.
  if (!picked)
    SetUpMoveFrame();
}

// Works out pivot, box angle and snapping once per gesture. Each processing step calls it first,
// and the pending flag turns the later calls into no-ops, so the pivot does not wander while the
// selection moves.
void CGLCanvas::SetUpMoveFrame()
{
  if (!m_moveFramePending)
    return;
  m_moveFramePending = false;
  const auto& mode = dynamic_cast<const CEditMode&>(*m_moveStartMode);
  // The fit gives both the centre for CENTER_BOX and the angle for the box axes, so it is taken
  // whatever the centre mode is.
  const CApp::CTransformFit fit = CSnaper::SelectionFit();
  switch (mode.GetInt("CenterMode")) {
  case CEditMode::CENTER_MULTI:
    m_move.pivot = NJIX::CVector2(0.0, 0.0);
    break;
  case CEditMode::CENTER_BOX:
    m_move.pivot = fit.center;
    break;
  case CEditMode::CENTER_MOUSE:
    // The press position, not the current one: by the time a delayed frame is set up the mouse has
    // already moved.
    m_move.pivot = UnProjectAtOrigin(NJIX::CVector2(pressPosition.x, pressPosition.y));
    break;
  case CEditMode::CENTER_USER:
    m_move.pivot = NJIX::CVector2(CAppData::GetVars().GetDouble("Transform.UserCenterU"),
                                  CAppData::GetVars().GetDouble("Transform.UserCenterV"));
    break;
  // The centre handed to OnOperationStartMove, kept in m_moveCenter until now.
  case 4:
    m_move.pivot = m_moveCenter;
    break;
  // Other modes keep the pivot that m_move.Reset() left.
  default:
    break;
  }
  // Only box mode 0 turns the drag axes with the fitted box; otherwise the angle is 0 and they
  // follow the view's U and V.
  m_move.boxAngle = mode.GetInt("BoundingBoxMode") == 0 ? fit.angle : 0.0;
  if (SnapSwitchOn())
    SetUpSnapping(mode);
}

void CGLCanvas::ProcessTranslation(const CEditMode& mode)
{
  SetUpMoveFrame();
  // The whole drag since the press, with y turned upwards: a press at (100, 200) and a mouse at
  // (130, 180) give (30, 20). As the translation is replaced and not added to, a step skipped
  // while busy loses nothing.
  const NJIX::CVector2 d(currentMouse.x - pressPosition.x, pressPosition.y - currentMouse.y);
  m_move.translation =
      DisplaceScreenToWorld2D(NMoveOps::DragInBoxFrame(d, m_move.boxAngle, mode.GetAxisEnableMode()));
  SetStatusText("Relative Translation U=" + NMoveOps::Number(m_move.translation.x) +
                " V=" + NMoveOps::Number(m_move.translation.y));
}

void CGLCanvas::ProcessRotation(const CEditMode& mode)
{
  SetUpMoveFrame();
  // Only the vertical mouse positions count. The result is in radians; the status text turns it
  // into degrees, so pi/2 shows as 90.
  m_move.rotation = NMoveOps::RotationFromDrag(pressPosition.y, currentMouse.y, mode.GetBool("RotationByStep"),
                                               CAppData::GetVars().GetDouble("Transform.RotWInc"));
  SetStatusText("Relative Rotation " + NMoveOps::Number(m_move.rotation * 180.0 / M_PI) + " degrees");
}

void CGLCanvas::ProcessScale(const CEditMode& mode)
{
  SetUpMoveFrame();
  const NJIX::CVector2 press(pressPosition.x, pressPosition.y);
  // The factors come from the press and the current mouse, both in world and in window
  // coordinates, relative to the pivot, so the frame must be set up before. The factors of the
  // previous step go in as the last argument.
  m_move.scale = NMoveOps::ScaleFactors(mode.GetAxisEnableMode(), UnProjectAtOrigin(press),
                                        UnProjectAtOrigin(currentMouse), m_move.pivot, m_move.boxAngle, press,
                                        currentMouse, m_move.scale);
  SetStatusText("Relative Scale SU=" + NMoveOps::Number(m_move.scale.su) +
                " SV=" + NMoveOps::Number(m_move.scale.sv));
}

void CGLCanvas::OnOperationProcessingMoveTranslation(const CEditMode& mode)
{
  // Kept while busy too: the end then catches up with the mouse.
  m_lastMoveKind = MOVE_TRANSLATION;
  // A busy application gets no update, so updates do not pile up behind the mouse; CatchUpMove
  // makes up for the skipped ones.
  if (AppIsBusy())
    return;
  ProcessTranslation(mode);
  // An island's move does not set up the snapper: it would snap to the last selection's points.
  OnOperationProcessingMove(mode, !m_singleIslandMove && SnapSwitchOn());
}

void CGLCanvas::OnOperationProcessingMoveRotation(const CEditMode& mode)
{
  // Set before the busy test: if each step of a drag is skipped, the end still knows that it was a
  // rotation.
  m_lastMoveKind = MOVE_ROTATION;
  if (AppIsBusy())
    return;
  ProcessRotation(mode);
  OnOperationProcessingMove(mode, false);
}

void CGLCanvas::OnOperationProcessingMoveScale(const CEditMode& mode)
{
  // Recorded before the busy test for the same reason as in the other two moves.
  m_lastMoveKind = MOVE_SCALE;
  if (AppIsBusy())
    return;
  ProcessScale(mode);
  OnOperationProcessingMove(mode, false);
}

// Builds the transform from m_move's parts and, on request, lets the snapper adjust it. The old
// snap point is cleared first, so a step that does not snap also removes the lines of the one
// before.
NJIX::CTransform2 CGLCanvas::ComposeMove(bool snap)
{
  NJIX::CTransform2 t = NMoveOps::Compose(m_move);
  m_snaper.ClearSnapPoint();
  if (snap)
    m_snaper.ModifyTransform(t);
  snapLines = m_snaper.GetSnapPoint();
  return t;
}

// Shared tail of the three processing steps; it expects m_move to be filled in already and posts
// the composed transform as an update.
void CGLCanvas::OnOperationProcessingMove(const CEditMode&, bool snap)
{
  if (AppIsBusy())
    return;
  m_moveTransform = ComposeMove(snap);
  PostMoveUpdate();
}

void CGLCanvas::PostMoveUpdate()
{
  // Kept beside the post so that CatchUpMove can tell whether the task has already been sent the
  // final transform.
  m_postedMove = NJIX::CMatrix3(m_moveTransform);
  Post(JIXID_CMD_LIB_TASK_UPDATE, MatrixValue(m_moveTransform));
}

// Recomputes the move for the current mouse position and posts it only if it differs from the last
// one posted. It must run before the end is logged and posted, as both use the m_moveTransform it
// leaves.
void CGLCanvas::CatchUpMove(const CEditMode& mode)
{
  MoveToMouse(mode);
  // The task keeps the last update it applied, not the end's value: an update dropped while busy
  // goes out now, so the gesture ends where the mouse is.
  const NJIX::CMatrix3 last(m_moveTransform);
  // An exact comparison is enough: an unmoved mouse repeats the same arithmetic and gives the same
  // numbers.
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      if (last(r, c) != m_postedMove(r, c)) {
        PostMoveUpdate();
        // One differing cell is enough, since the update carries the whole matrix.
        return;
      }
}

// Repeats the last kind of step without its busy test and without posting, and with the same
// snapping choice as the step itself.
void CGLCanvas::MoveToMouse(const CEditMode& mode)
{
  switch (m_lastMoveKind) {
  case MOVE_TRANSLATION:
    ProcessTranslation(mode);
    m_moveTransform = ComposeMove(!m_singleIslandMove && SnapSwitchOn());
    break;
  case MOVE_ROTATION:
    ProcessRotation(mode);
    m_moveTransform = ComposeMove(false);
    break;
  case MOVE_SCALE:
    ProcessScale(mode);
    m_moveTransform = ComposeMove(false);
    break;
  // No step came after the start, so m_moveTransform is still the one set there.
  case MOVE_NONE:
    break;
  }
}

// Closes the task opened by OnOperationStartMove. The order matters: catching up fixes the final
// transform, then the log and the end both use it.
void CGLCanvas::OnOperationEndMove(const CEditMode& mode)
{
  CatchUpMove(mode);
  // The start was posted with a default transform; the logged command holds the final one, so one
  // line stands for the whole drag. The selection is read as it is now, with no click pending.
  LogGesture(JIXID_CMD_DEFORM, NMoveOps::SelectionMoveParams(mode, DeformContext(), m_moveTransform, false));
  Post(JIXID_CMD_LIB_TASK_END, MatrixValue(m_moveTransform));
  // Takes the snap lines out of the view, now that nothing is being dragged.
  m_snaper.ClearSnapPoint();
  snapLines = m_snaper.GetSnapPoint();
}

void CGLCanvas::SetMoveCenter(const NJIX::CVector2& center)
{
  // A pending frame must be set up first, or the next step would do it and overwrite the centre
  // given here.
  SetUpMoveFrame();
  m_move.pivot = center;
}

// Moves the island under the mouse, whatever is selected. With none there the task still starts,
// on an empty id list, so that the matching end has something to close.
void CGLCanvas::OnOperationStartMoveSingleIsland(const CEditMode&)
{
  const int island = UnderMouse(CEditMode::ELEMENT_ISLAND, kOpenEnd, kOpenEnd);
  // The ids stay in the member until the end, which logs the same island even if the mouse has
  // left it.
  m_singleIslandIds.clear();
  if (island >= 0)
    m_singleIslandIds.push_back(island);
  Post(JIXID_CMD_DEFORM, NMoveOps::IslandMoveParams(m_singleIslandIds, NJIX::CTransform2()));
  m_move.Reset();
  m_moveTransform = NJIX::CTransform2();
  m_postedMove = NJIX::CMatrix3(m_moveTransform);
  m_lastMoveKind = MOVE_NONE;
  m_singleIslandMove = true;
  // Keeps SetUpMoveFrame from replacing the island's pivot with one taken from the selection.
  m_moveFramePending = false;
  if (island < 0)
    return;
  const NJIX::CBox3D box = CAppData::GetLib().GetMultiMesh().GetSubMesh(unsigned(island)).GetBBox();
  // Middle of the island's bounding box: U from 0.2 to 0.6 and V from 0.1 to 0.5 give (0.4, 0.3).
  m_move.pivot = NJIX::CVector2(0.5 * (box.GetXMin() + box.GetXMax()), 0.5 * (box.GetYMin() + box.GetYMax()));
  m_move.boxAngle = 0.0;
}

void CGLCanvas::OnOperationEndMoveSingleIsland(const CEditMode& mode)
{
  // Comes first, as in OnOperationEndMove, so that the log and the end share the final transform.
  CatchUpMove(mode);
  LogGesture(JIXID_CMD_DEFORM, NMoveOps::IslandMoveParams(m_singleIslandIds, m_moveTransform));
  // The end carries the island's transform like a selection move's.
  Post(JIXID_CMD_LIB_TASK_END, MatrixValue(m_moveTransform));
  m_snaper.ClearSnapPoint();
  snapLines = m_snaper.GetSnapPoint();
}

// ---------------------------------------------------------------- brushes

double CGLCanvas::MaxSizePixelBrush() const
{
  return NBrushOps::MaxSizePixelBrush(GetClientSize().x);
}

// Puts the brush under the mouse at the depth of the world origin, for strokes in the UV plane.
// Call it once per fresh copy of the brush: the radius is converted in place, and a second call
// would convert it again.
void CGLCanvas::PlaceOnViewPlane(NJIX::CBrush& brush)
{
  const wxSize size = GetPixelSize();
  const double scale = GetContentScaleFactor();
  const double z0 = m_camera.Project(NJIX::CVector3(), size.x, size.y).z;
  brush.SetCenter() =
      m_camera.UnProject(currentMouse.x * scale, size.y - currentMouse.y * scale, z0, size.x, size.y);
  // The stored radius is a fraction of half the view's width: 0.1 in a view 1000 pixels wide is 50
  // pixels, and at 0.002 world units a pixel it becomes 0.1.
  brush.SetRadius() = brush.GetRadius() * size.x * 0.5 * PixelWorldAtOrigin();
}

// Turns the brush into a cone from the camera through the mouse, for painting on a surface in
// depth. Like PlaceOnViewPlane it converts the radius in place, so it needs a fresh brush.
void CGLCanvas::PlaceAsCone(NJIX::CBrush& brush)
{
  const wxSize size = GetPixelSize();
  const double scale = GetContentScaleFactor();
  brush.Add("Apex", NJIX::CRef(m_camera.CameraPosition()));
  brush.SetCenter() = m_camera.UnProject(currentMouse.x * scale, size.y - currentMouse.y * scale, 0.0, size.x, size.y);
  const NJIX::CVector3 o = m_camera.UnProject(0.0, 0.0, 0.0, size.x, size.y);
  // World distance between two neighbouring pixels at window depth 0, where the brush's centre
  // also lies.
  const double pixel = (m_camera.UnProject(1.0, 0.0, 0.0, size.x, size.y) - o).Norm();
  brush.SetRadius() = pixel * brush.GetRadius() * size.x * 0.5;
  // The height is the distance between window depths 0 and 1, measured at the bottom left corner.
  brush.Add("Height", NJIX::CRef((m_camera.UnProject(0.0, 0.0, 1.0, size.x, size.y) - o).Norm()));
}

// One step of painting on the map named mapName, whose brush settings lie under "Brushes.". The
// start opens the task with the first touch, each process step sends one more, and the end sends
// none.
void CGLCanvas::OnOperationPaint(int step, const std::string& mapName)
{
  const NJIX::CVal& vars = CAppData::GetVars();
  NBrushOps::SPaintContext context;
  context.workingSet =
      CApp::GetWorkingSetString(m_is3D ? CAppData::VIEWPORT_3D : CAppData::VIEWPORT_UV, false, false);
  context.mapName = mapName;
  context.is3D = m_is3D;
  context.rayCast = vars.GetBool("Viewport.PaintRaycastEnabled");
  context.useNormal = vars.GetBool("Viewport.PaintUseNormalEnabled");
  if (step == STROKE_END) {
    Post(JIXID_CMD_LIB_TASK_END, NJIX::CVal());
    // The log takes the touches collected in m_strokeRecord, so a single command describes the
    // whole stroke.
    LogGesture(JIXID_CMD_PAINT_MAP, NBrushOps::PaintEndParams(context, *m_strokeRecord));
    return;
  }
  NJIX::CBrush brush = NBrushOps::CopyBrush(vars, "Brushes." + mapName);
  brush.Remove("__PinMapEnabled", false);
  PlaceAsCone(brush);
  if (step == STROKE_PROCESS) {
    Post(JIXID_CMD_LIB_TASK_UPDATE, NBrushOps::TouchUpdate(brush, "brush"));
  } else {
    // A fresh table for each stroke, otherwise the log would repeat the touches of the one before.
    m_strokeRecord = NJIX::CRef(NJIX::VT_TABLE);
    Post(JIXID_CMD_PAINT_MAP, NBrushOps::PaintStartParams(context, brush));
  }
  // Reached by start and process steps alike, so the record also holds the first touch.
  NBrushOps::AddTouch(*m_strokeRecord, brush, "brush");
}

// Common course of the unfold and optimize strokes. The callers rebuild params at each step, but
// only the start, which posts them, and the end, which logs them, make use of them.
void CGLCanvas::LocalBrushStroke(int step, NJIX::CBrush& brush, NJIX::CVal& params, JIXIDS id,
                                 void (*addTouch)(NJIX::CVal&, const NJIX::CBrush&))
{
  if (step == STROKE_END) {
    Post(JIXID_CMD_LIB_TASK_END, NJIX::CVal());
    // The logged command gets its own copy of the recorded touches.
    params.Add("BrushStroke", NJIX::CRef(m_strokeRecord->Clone()));
    LogGesture(id, params);
    return;
  }
  PlaceOnViewPlane(brush);
  if (step == STROKE_PROCESS) {
    Post(JIXID_CMD_LIB_TASK_UPDATE, NBrushOps::TouchUpdate(brush, "brush"));
  } else {
    m_strokeRecord = NJIX::CRef(NJIX::VT_TABLE);
    // The opening command already carries the first touch, through the function that belongs to
    // its parameter type.
    addTouch(params, brush);
    Post(id, params);
  }
  NBrushOps::AddTouch(*m_strokeRecord, brush, "brush");
}

void CGLCanvas::OnOperationUnfoldPaint(int step)
{
  NJIX::CBrush brush = NBrushOps::CopyBrush(CAppData::GetVars(), "Brushes.Unfold");
  NJIX::CTaskUnfoldParams params = NBrushOps::UnfoldBrushParams(brush, CAppData::GetEditMode().GetPrimType());
  LocalBrushStroke(step, brush, params, JIXID_CMD_UNFOLD, &NJIX::CTaskUnfoldParams::AddBrushTouch);
}

void CGLCanvas::OnOperationOptimizePaint(int step)
{
  NJIX::CBrush brush = NBrushOps::CopyBrush(CAppData::GetVars(), "Brushes.Optimize");
  NJIX::CTaskOptimizeParams params = NBrushOps::OptimizeBrushParams(
      brush, CAppData::GetEditMode().GetPrimType(), CAppData::GetVars().GetBool("Optimize.KeepMetric"));
  LocalBrushStroke(step, brush, params, JIXID_CMD_OPTIMIZE, &NJIX::CTaskOptimizeParams::AddBrushTouch);
}

// One step of the spread, pinch and drag brushes, which deform through a small transform per
// touch. Unlike the other strokes, the start carries no touch: the record is still empty when it
// is posted.
void CGLCanvas::OnOperationSpreadPinchDrag(const CEditMode& mode, int step)
{
  NJIX::CBrush brush = NBrushOps::DeformBrush(mode.GetToolMode(), CAppData::GetVars());
  NBrushOps::SDeformBrushContext context;
  context.nonEmptySelection = CApp::NonEmptySelection(CAppData::VIEWPORT_UV, false);
  context.primTypeName = NJIX::NJIXTools::PrimTypeToStr(CAppData::GetEditMode().GetPrimType());
  context.workingSet = CApp::GetWorkingSetString(CAppData::VIEWPORT_UV, context.nonEmptySelection, false);
  context.prefs = &CAppData::GetPrefs();
  if (step == STROKE_START) {
    m_strokeRecord = NJIX::CRef(NJIX::VT_TABLE);
    Post(JIXID_CMD_DEFORM, NBrushOps::DeformBrushParams(mode, context, brush, true, *m_strokeRecord));
    return;
  }
  if (step == STROKE_END) {
    LogGesture(JIXID_CMD_DEFORM, NBrushOps::DeformBrushParams(mode, context, brush, false, *m_strokeRecord));
    Post(JIXID_CMD_LIB_TASK_END, NJIX::CVal());
    return;
  }
  // Each touch is a move of its own around the mouse, so nothing may remain from the touch before.
  m_move.Reset();
  m_move.pivot = UnProjectAtOrigin(currentMouse);
  const double s = NBrushOps::DeformBrushScale(mode.GetToolMode());
  m_move.scale = NMoveOps::SScale{s, s};
  if (mode.HasMode(CEditMode::TOOL_DRAG)) {
    // Measured from the last mouse position, not from the press as in ProcessTranslation, because
    // each touch adds only its own part: from (50, 80) to (53, 76) gives (3, 4).
    const NJIX::CVector2 d(currentMouse.x - lastMouse.x, lastMouse.y - currentMouse.y);
    m_move.translation =
        DisplaceScreenToWorld2D(NMoveOps::DragInBoxFrame(d, m_move.boxAngle, mode.GetAxisEnableMode()));
  }
  PlaceOnViewPlane(brush);
  // The touch carries its transform as a matrix next to the brush's centre and radius.
  brush.Add("Value", NJIX::CRef(NJIX::CMatrix3(NMoveOps::Compose(m_move))));
  Post(JIXID_CMD_LIB_TASK_UPDATE, NBrushOps::TouchUpdate(brush, "Brush"));
  NBrushOps::AddTouch(*m_strokeRecord, brush, "");
}

// Returns false, changing nothing, when the current tool has no brush size entry, so the caller
// can use the wheel for something else.
bool CGLCanvas::OnOperationBrushSizeWheel(int wheelRotation)
{
  const std::optional<std::string> entry = NBrushOps::BrushSizeEntry(CAppData::GetEditMode().GetToolMode());
  if (!entry)
    return false;
  // The size is multiplied, not added to, so a wheel step changes small and large brushes in the
  // same proportion.
  const double value = CAppData::GetData()->GetDouble(*entry) * NBrushOps::BrushWheelFactor(wheelRotation);
  App().ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(*entry, NJIX::CRef(value), false, false), true, false,
                       false);
  return true;
}

// Changes the absolute or the relative angle limit, then asks for a highlight, not a selection, so
// that the wand's reach is shown again with the wheel's change.
void CGLCanvas::OnOperationMagicWandSizeWheel(bool absolute, int wheelRotation)
{
  const std::string entry =
      absolute ? "Prefs.PolygonMagicWand.MaxAbsoluteAngle" : "Prefs.PolygonMagicWand.MaxRelativeAngle";
  const double value = NBrushOps::MagicWandAngleStep(CAppData::GetData()->GetDouble(entry), wheelRotation);
  App().ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(entry, NJIX::CRef(value), false, false), true, false,
                       false);
  NJIX::CTaskSelectParams highlight(NJIX::VP_ADDDEFAULT);
  highlight.Enable(NJIX::T_SELECT_HIGHLIGHT);
  NSelectionOps::AddMagicWandParams(highlight, CAppData::GetPrefs());
  OnOperationTriSelection(std::move(highlight));
}
