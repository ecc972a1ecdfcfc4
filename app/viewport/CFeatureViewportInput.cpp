// The viewport's input routing: the canvas's mouse, key, focus and capture events.
#include "app/viewport/CFeatureViewport.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/gl/CGLCanvas.h"
#include "app/main/CApp.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/params/CTaskParamsSelect.h"

namespace {

constexpr int kShift = WXK_SHIFT, kAlt = WXK_ALT, kControl = WXK_CONTROL;

bool IsModifier(int code)
{
  return code == kShift || code == kAlt || code == kControl;
}

CApp* App()
{
  try {
    return dynamic_cast<CApp*>(&CAppData::Current());
  } catch (const NJIX::CEx&) {
    return nullptr;
  }
}

bool IsNavigationState(const std::string& state)
{
  return state == "Pan" || state == "Orbit" || state == "Zoom" || state == "ZoomWheel";
}

// Tool modes that act on the UV map only: the 3D view reads them as selection.
bool UVOnlyTool(int mode)
{
  switch (mode) {
  case CEditMode::TOOL_OPTIMIZE:
  case CEditMode::TOOL_UNFOLD:
  case CEditMode::TOOL_SPREAD:
  case CEditMode::TOOL_PINCH:
  case CEditMode::TOOL_DRAG:
  case CEditMode::TOOL_TRANSFORM:
    return true;
  default:
    return false;
  }
}

}

void CFeatureViewport::OnMouseEvent(wxMouseEvent& event)
{
  auto* canvas = dynamic_cast<CGLCanvas*>(event.GetEventObject());
  if (canvas == nullptr)
    return;
  canvas->currentMouse = NJIX::CVector2(event.GetX(), event.GetY());
  if (event.ButtonDown() && !canvas->HasCapture())
    canvas->CaptureMouse();
  if (event.ButtonUp() && canvas->HasCapture()) {
    SetLastKeyCode(0);
    canvas->ReleaseMouse();
  }
  CApp* app = App();
  if (app == nullptr)
    return;
  const wxEventType type = event.GetEventType();
  const bool doubleClick = type == wxEVT_LEFT_DCLICK || type == wxEVT_MIDDLE_DCLICK;
  if (app->IsBusy()) {
    // A release waits as a double click does: dropped, it would leave the drag it ends running
    // (a press that queued a command is soon followed by its release), and the next motion,
    // with no button held, would end it wherever the pointer then is.
    if (!doubleClick && !event.ButtonUp())
      return;
    // The wait runs the idle step, which may publish and so rebuild features and their widgets.
    bool idle = false;
    for (int wait = 0; wait < kDoubleClickWaits && !idle; ++wait) {
      app->GetHandler().WaitIfBusy(kDoubleClickWaitMs, true);
      idle = !app->IsBusy();
    }
    if (!idle) {
      if (event.ButtonUp())
        m_pendingRelease.reset(static_cast<wxMouseEvent*>(event.Clone()));
      return;
    }
  }
  if (m_pendingRelease != nullptr) {
    const std::unique_ptr<wxMouseEvent> release = std::move(m_pendingRelease);
    RouteMouseEvent(*canvas, *release);
    if (app->IsBusy())
      return;
  }
  RouteMouseEvent(*canvas, event);
}

void CFeatureViewport::RouteMouseEvent(CGLCanvas& canvas, wxMouseEvent& event)
{
  const wxEventType type = event.GetEventType();
  canvas.SetGLTarget(false);
  const CEditMode& mode = CAppData::GetEditMode();
  if (type == wxEVT_LEFT_DCLICK && OnIslandGroupDoubleClick(canvas))
    return;
  if (type == wxEVT_MIDDLE_DCLICK && OnElementDoubleClick(canvas, event))
    return;

  // Only widgets registered now are picked and get the event: none that a publication removed,
  // and none hidden since the id image was drawn.
  canvas.RenewPickingWidgets();
  // The one pixel under the mouse, every id, over all layers. While the camera moves every id
  // image would be stale at once: the moves of a navigation keep the last hovered index instead.
  const unsigned presents = canvas.GetPresentsNB();
  std::uint32_t hovered = canvas.GetHoveredColourIndex();
  if (!(IsNavigationState(m_machine->currentState) && (event.Dragging() || event.GetWheelRotation() != 0))) {
    const std::vector<int> hits =
        canvas.Hits(event.GetX(), event.GetY(), CPickImage::SCAN_POINT, CGLCanvas::kOpenEnd, CGLCanvas::kOpenEnd);
    hovered = hits.empty() ? ~std::uint32_t(0) : std::uint32_t(hits.front());
    canvas.SetHoveredColourIndex(hovered);
  }
  if (!canvas.OnMouseEvt(event, GetLastKeyCode(), mode, hovered)) {
    CJIXGLMouseEvent record(event, GetLastKeyCode(), mode, &canvas);
    if (m_is3D) {
      CEditMode& copy = record.SetEditMode();
      if (UVOnlyTool(copy.GetToolMode()))
        copy.SetInt("ToolMode") = CEditMode::TOOL_SELECT;
    }
    m_machine->Next(record);
  }
  // A camera step presents its frame at once; a second paint queued behind it would show the
  // same picture again and halve the frame rate of a navigation.
  if (canvas.GetPresentsNB() == presents)
    canvas.Refresh(CGLCanvas::RMODE_LATER);
}

bool CFeatureViewport::OnIslandGroupDoubleClick(CGLCanvas& canvas)
{
  if (CAppData::GetEditMode().GetElementMode() != CEditMode::ELEMENT_ISLAND || m_machine->currentState != "Initial")
    return false;
  const int island = canvas.UnderMouse(CEditMode::ELEMENT_ISLAND, 1, 11);
  if (island < 0)
    return true;
  const NJIX::CRef root = CAppData::GetLib().GetMultiMesh().Ref("RootGroup");
  const NJIX::CSubMeshGroup::GroupAndName found =
      NJIX::CSubMeshGroup::FindGroupPathByIslandID(root, "RootGroup", unsigned(island));
  const auto* group = dynamic_cast<const NJIX::CSubMeshGroup*>(found.first.Ptr());
  if (group == nullptr || group->IsTile() || found.first.Ptr() == root.Ptr())
    return true;
  // The visible islands of the group and of every group below it.
  std::vector<int> ids;
  NJIX::CSubMeshGroup::Recursion(found.first, -1, [&ids](const NJIX::CRef& member) {
    std::vector<unsigned> visible;
    dynamic_cast<const NJIX::CSubMeshGroup&>(*member).GetActiveSubMeshIDs(visible, false, true, false);
    for (const unsigned id : visible)
      ids.push_back(int(id));
  });
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("PrimType", NJIX::CRef(std::string("Island")));
  params.Add("Select", NJIX::CRef(true));
  params.Add("ResetBefore", NJIX::CRef(true));
  params.Add("IDs", NJIX::CRef(std::move(ids)));
  params.Add("List", NJIX::CRef(true));
  dynamic_cast<CApp&>(CAppData::Current()).ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
  canvas.Refresh(CGLCanvas::RMODE_LATER);
  return true;
}

bool CFeatureViewport::OnElementDoubleClick(CGLCanvas& canvas, const wxMouseEvent& event)
{
  const CEditMode& mode = CAppData::GetEditMode();
  const int element = mode.GetElementMode();
  if ((element != CEditMode::ELEMENT_ISLAND && element != CEditMode::ELEMENT_POLYGON) ||
      m_machine->currentState != "Initial")
    return false;
  int id = canvas.UnderMouse(element, 1, 11);
  if (id < 0)
    return true;
  if (element == CEditMode::ELEMENT_POLYGON)
    id = int(CAppData::GetLib().GetMultiMesh().GetTri(unsigned(id)).GetPolyID());
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("PrimType", NJIX::CRef(std::string(element == CEditMode::ELEMENT_POLYGON ? "Polygon" : "Island")));
  params.Add("Select", NJIX::CRef(true));
  params.Add("ResetBefore", NJIX::CRef(true));
  params.Add("Element", NJIX::CRef(NJIX::VT_TABLE));
  params.Add("IDs", NJIX::CRef(std::vector<int>{id}));
  const auto viewport = CAppData::VIEWPORTS(App()->EvtToVP(event.GetId()));
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(viewport, false, false)));
  if (mode.GetAutoHideMode())
    params.Add("AutoHideIslands", NJIX::CRef(true));
  App()->ExecuteCommand(JIXID_CMD_SELECT, params, true, false, false);
  canvas.Refresh(CGLCanvas::RMODE_LATER);
  return true;
}

void CFeatureViewport::SetLastKeyCode(int code)
{
  if (code != GetLastKeyCode() && m_canvas != nullptr)
    m_canvas->InvalidateIdImage();
  SetInt("LastKeyCode") = code;
}

void CFeatureViewport::OnKeyDown(wxKeyEvent& event)
{
  if (!IsModifier(event.GetKeyCode()))
    SetLastKeyCode(event.GetKeyCode());
  if (m_canvas != nullptr)
    m_canvas->Refresh(CGLCanvas::RMODE_LATER);
}

void CFeatureViewport::OnKeyUp(wxKeyEvent& event)
{
  const int code = event.GetKeyCode();
  // Only the release of the held key ends it and the drag it takes part in: another key released
  // (a hotkey tapped during the drag, a modifier) keeps the key, the capture and the operation.
  if (!IsModifier(code) && code == GetLastKeyCode()) {
    SetLastKeyCode(0);
    if (m_canvas != nullptr && m_canvas->HasCapture())
      m_canvas->ReleaseMouse();
  }
  if (m_canvas != nullptr)
    m_canvas->Refresh(CGLCanvas::RMODE_LATER);
}

void CFeatureViewport::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
  SetLastKeyCode(0);
  if (m_canvas != nullptr)
    m_canvas->Refresh(CGLCanvas::RMODE_LATER);
}

void CFeatureViewport::OnEnterOrLeaveWindow(wxMouseEvent& event)
{
  if (event.Entering() && m_canvas != nullptr)
    m_canvas->SetFocus();
  if (m_canvas != nullptr)
    m_canvas->Refresh(CGLCanvas::RMODE_LATER);
  event.Skip();
}

void CFeatureViewport::OnEventFocus(wxFocusEvent& event)
{
  if (event.GetEventType() == wxEVT_KILL_FOCUS) {
    SetLastKeyCode(0);
    if (m_canvas != nullptr)
      m_canvas->Refresh(CGLCanvas::RMODE_LATER);
  }
  event.Skip();
}
