/*
 * Turns the selected UV points into a frame, and turns edits of that frame into move and deform
 * commands. UpdateFromData gathers the points, fits the frame, stores it in the application,
 * writes the five local values and rebuilds the gizmo. That stored fit is the shared state: typed
 * values, the gizmo's drawing and its drags all start from it, so it has to be current before any
 * of them runs. A typed number goes through OnSpinDoubleEvent to TypedTransform, which builds an
 * old and a new frame and sends the matrix between them. Quick rotations send a move command
 * instead, and mouse events go to the gizmo machine, which drives the canvas through CCanvasView.
 */
#include "app/panels/CFeatureTransform.h"

#include "app/base/CAppData.h"
#include "app/base/CEditMode.h"
#include "app/base/CEditModeBoolBinder.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CGLWidgetIds.h"
#include "app/gl/CJIXGLWidget.h"
#include "app/gl/NMoveOps.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/viewport/CFeatureViewport.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <wx/sizer.h>
#include <wx/wrapsizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

namespace G = NTransformGizmo;

// The event's UV canvas as the gizmo's drag sees it.
class CFeatureTransform::CCanvasView : public CTransformGizmoView {
public:
  void SetCurrentMouse(int x, int y) override { canvas->currentMouse = NJIX::CVector2(x, y); }
  void SetPressPosition(int x, int y) override { canvas->pressPosition = wxPoint(x, y); }
  void OnOperationStartMove(const CEditMode& mode, bool resetIfUnselected, NJIX::CVector2 center) override
  {
    canvas->OnOperationStartMove(mode, resetIfUnselected, center);
  }
  void OnOperationProcessingMoveTranslation(const CEditMode& mode) override
  {
    canvas->OnOperationProcessingMoveTranslation(mode);
  }
  void OnOperationProcessingMoveRotation(const CEditMode& mode) override
  {
    canvas->OnOperationProcessingMoveRotation(mode);
  }
  void OnOperationProcessingMoveScale(const CEditMode& mode) override { canvas->OnOperationProcessingMoveScale(mode); }
  void OnOperationEndMove(const CEditMode& mode) override { canvas->OnOperationEndMove(mode); }
  void SetTransformCenter(const NJIX::CVector2& center) override { canvas->SetMoveCenter(center); }
  void SetBeginOperationMode(const CEditMode& mode) override
  {
    // The mode is assigned into the application's vars rather than kept in this view, so it does
    // not depend on which canvas the view points at.
    CAppData::GetVars().SetAs<CEditMode>("EditModeBeginOperation") = mode;
  }
  const CEditMode& GetBeginOperationMode() const override
  {
    return CAppData::GetVars().GetAs<CEditMode>("EditModeBeginOperation");
  }
  // Not owned. The constructor's lambda sets it again for each event and hands the view out only
  // when it is not null, which is why the methods above use it without a test.
  CGLCanvas* canvas = nullptr;
};

namespace {

constexpr double kPi = 3.14159265358979323846;

CApp& App()
{
  // The reference form of the cast throws std::bad_cast when the current application data is not a
  // CApp, so callers need no null test.
  return dynamic_cast<CApp&>(CAppData::Current());
}

// With a `fixed` value the binder stands for one choice of a setting, as the radios below need;
// without one it gets an empty CVal and stands for the setting itself.
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// A condition on the edit mode that tests one of its keys only.
NJIX::CRef ModeMask(int CEditModeBoolBinder::*mask, int bits)
{
  // All three keys start at -1, the value for a key that is not tested; then just the mask chosen
  // by the member pointer is replaced. The masks hold one bit per mode value: 5 (binary 101)
  // accepts modes 0 and 2, and 8 accepts mode 3.
  const auto none = static_cast<CEditMode::ELEMENTMODES>(-1);
  auto* binder = new CEditModeBoolBinder(none, none, none);
  binder->*mask = bits;
  return NJIX::CRef(binder);
}

// The UV view's canvas, when the program has one.
CGLCanvas* UVCanvas()
{
  const CFeatureViewport* view = CFeatureViewport::Find(false);
  return view != nullptr ? view->GetCanvas() : nullptr;
}

void EnsureTable(NJIX::CVal& params, const char* key)
{
  // A table that is already there is kept with its entries; adding it again could lose values set
  // earlier.
  if (!params.Exists(key))
    params.Add(key, NJIX::CRef(NJIX::VT_TABLE));
}

std::string Number(double v)
{
  // A default stream prints six significant digits, so 0.1234567 reads 0.123457. That is enough
  // for a message, but not for a value to be read back.
  std::ostringstream text;
  text << v;
  return text.str();
}

// The panel's own values, in contrast to the "Vars." paths. The constructor adds them as 0.0,
// UpdateFromData rewrites them, and TypedTransform reads them as the target frame; the spellings
// must agree in all these places.
const char* const kLocals[] = {"TransU", "TransV", "ScaleU", "ScaleV", "RotW"};

}

// --- arithmetic

int CFeatureTransform::ToggledAxisMode(int current, bool uAxis)
{
  // Mode 0 has U alone on, 1 has V alone and 2 has both, which matches the masks 5 and 6 of the
  // toggles. From 2, a click on U leaves V alone (1). From 0, a click on U changes nothing, as it
  // would switch off the last axis, while a click on V gives both (2).
  switch (current) {
  case 0:
    return uAxis ? 0 : 2;
  case 1:
    return uAxis ? 2 : 1;
  case 2:
    return uAxis ? 1 : 0;
  default:
    return uAxis ? 0 : 2;
  }
}

NJIX::CMatrix3 CFeatureTransform::RotationAbout(double angle, const NJIX::CVector2& c)
{
  // The last column is c - R·c, which keeps the centre in place. For a quarter turn about (1, 0)
  // it is (1, -1): the point (1, 0) maps to itself and (2, 0) maps to (1, 1), so positive angles
  // turn from U towards V.
  const double cs = std::cos(angle);
  const double sn = std::sin(angle);
  return NJIX::CMatrix3(cs, -sn, c.x - (c.x * cs - c.y * sn), sn, cs, c.y - (c.x * sn + c.y * cs), 0, 0, 1);
}

NJIX::CVector2 CFeatureTransform::QuickRotationCentre(int centerMode, const NJIX::CVector2& user,
                                                      const NJIX::CVector2& mouse)
{
  // Modes 0 and 1 also end at the origin, where the matrix is a pure rotation; QuickRotation then
  // names the centre to use in the "CenterMode" parameter.
  if (centerMode == CEditMode::CENTER_USER)
    return user;
  if (centerMode == CEditMode::CENTER_MOUSE)
    return mouse;
  return NJIX::CVector2(0.0, 0.0);
}

bool CFeatureTransform::Degenerate(double extent)
{
  // Written as a negated >= so that NaN counts as degenerate too; a plain < would let NaN through
  // to the division.
  return !(std::fabs(extent) >= FLT_MIN);
}

NJIX::CMatrix3 CFeatureTransform::FrameToFrame(const SFrame& from, const SFrame& to)
{
  // M = R(to.angle) diag(ru, rv) R(-from.angle); the translation carries from.centre onto to.centre.
  const double ru = Degenerate(from.size.x) ? 1.0 : to.size.x / from.size.x;
  // Each axis is judged alone: points on a horizontal line keep ratio 1 in V and can still be
  // scaled in U. Ratio 1 also lets a single point be moved or turned.
  const double rv = Degenerate(from.size.y) ? 1.0 : to.size.y / from.size.y;
  const double c1 = std::cos(to.angle), s1 = std::sin(to.angle);
  const double c0 = std::cos(from.angle), s0 = std::sin(from.angle);
  // R(a) diag(ru, rv) = [[c1 ru, -s1 rv], [s1 ru, c1 rv]]; times R(-a0) = [[c0, s0], [-s0, c0]].
  const double m00 = c1 * ru * c0 + s1 * rv * s0;
  const double m01 = c1 * ru * s0 - s1 * rv * c0;
  const double m10 = s1 * ru * c0 - c1 * rv * s0;
  const double m11 = s1 * ru * s0 + c1 * rv * c0;
  // The translation is what is left after the linear part has moved from.centre. With both centres
  // at (0.5, 0.5), no angle and the width going from 0.2 to 0.4, m00 is 2 and tu is 0.5 - 1.0 =
  // -0.5, so the right edge at u = 0.6 goes to 0.7 and the centre stays.
  const double tu = to.centre.x - (m00 * from.centre.x + m01 * from.centre.y);
  const double tv = to.centre.y - (m10 * from.centre.x + m11 * from.centre.y);
  return NJIX::CMatrix3(m00, m01, tu, m10, m11, tv, 0, 0, 1);
}

double CFeatureTransform::Snapped(double value)
{
  // Keeps rounding residue such as 1e-17 out of the entries. The comparison is strict, so exactly
  // 1e-10 is kept.
  return std::fabs(value) < 1e-10 ? 0.0 : value;
}

CFeatureTransform::SFrame CFeatureTransform::Fit(const std::vector<NJIX::CVector2>& points, bool oriented)
{
  SFrame frame;
  // No points give the default frame without calling the fit; UpdateFromData stores it with a
  // count of 0, and that count keeps the gizmo hidden.
  if (points.empty())
    return frame;
  // The fit writes angle, size and centre through its reference arguments. For an axis-aligned
  // frame the angle is then forced to 0, so that users of the frame may rely on it.
  NJIX::NGeo::BestFitBBox2D(points, frame.angle, frame.size, frame.centre, oriented);
  if (!oriented)
    frame.angle = 0.0;
  return frame;
}

// --- the feature

CFeatureTransform::CFeatureTransform(wxWindow*, int)
    : m_canvasView(std::make_unique<CCanvasView>()),
      m_machine(
          [this](const CJIXGLMouseEvent& event) -> CTransformGizmoView* {
            // Runs when the machine asks for the view of an event, not at construction. A null
            // result tells the machine that the event has no canvas to act on.
            m_canvasView->canvas = event.GetCanvas();
            return m_canvasView->canvas != nullptr ? m_canvasView.get() : nullptr;
          },
          [] {
            // Read at the time of the call, so a drag begins from the latest fit and not from the
            // one that was current when the panel was made.
            const CApp::CTransformFit& fit = App().GetTransformFit();
            return SFrame{fit.center, fit.size, fit.angle};
          })
{
  SetLabel("Transform");
  SetHelp("The transform feature contains tools to translate, rotate, scale the selected points/edges/polygon/islands. "
          "It works by selecting some elements, then by doing one of this 3 actions:\n"
          "1. Pressing the 'TAB' key, then move the gizmo anchor, or\n"
          "2. Pressing the 'SPACE' key, drag the mouse while pressing the left or middle or right button, or\n"
          "3. Changing directly the values in the controllers (you can multiply/divide/add/subtract current values by "
          "others, mathematic expressions are interpreted). \n"
          "In all primitive selection modes (point/edge/polygons/island), pressing the 'D' key + mouse buttons will "
          "transform the island which is under the mouse pointer.");
  const auto reg = [](JIXIDS id) { return NJixIds::MacroName(id); };
  // The toggles' lit state comes from a mask on the axis mode: U is lit in modes 0 and 2 (mask 5),
  // V in modes 1 and 2 (mask 6). The click itself is handled in OnCommandEvent, because the next
  // mode depends on the current one.
  const auto axis = [](int bits) { return ModeMask(&CEditModeBoolBinder::axisMask, bits); };

  RegToggle(JIXID_TRANSFORM_SCALE_U_ENABLED_UI, reg(JIXID_TRANSFORM_SCALE_U_ENABLED_UI), axis(5),
            "Transform Enable Scaling in U axis", "", "Transform Enable Scaling in U axis", -1, -1);
  RegToggle(JIXID_TRANSFORM_TRANS_U_ENABLED_UI, reg(JIXID_TRANSFORM_TRANS_U_ENABLED_UI), axis(5),
            "Transform Enable Translation in U axis", "", "Transform Enable Translation in U axis", -1, -1);
  RegToggle(JIXID_TRANSFORM_SCALE_V_ENABLED_UI, reg(JIXID_TRANSFORM_SCALE_V_ENABLED_UI), axis(6),
            "Transform Enable Scaling in V axis", "", "Transform Enable Scaling in V axis", -1, -1);
  RegToggle(JIXID_TRANSFORM_TRANS_V_ENABLED_UI, reg(JIXID_TRANSFORM_TRANS_V_ENABLED_UI), axis(6),
            "Transform Enable Translation in V axis", "", "Transform Enable Translation in V axis", -1, -1);
  RegToggle(JIXID_TRANSFORM_ROT_WI_ENABLED_UI, reg(JIXID_TRANSFORM_ROT_WI_ENABLED_UI),
            Bound("Vars.EditMode.RotationByStep"), "Transform Enable Rotation by angle increment", "",
            "Transform Enable Rotation by angle increment", -1, -1);
  // Radios that share a path form one group: each binder carries its own fixed value of the same
  // setting. The values must match the modes tested elsewhere, such as BoundingBoxMode 0 for the
  // oriented fit and CenterMode 3 for the user centre.
  const struct {
    JIXIDS id;
    const char* path;
    int value;
    const char* label;
    const char* help;
  } radios[] = {
      {JIXID_TRANSFORM_AXIS_MODE_LOCAL_UI, "Vars.EditMode.BoundingBoxMode", 0, "Transform Local Axis",
       "Use the minimal bounding box's axis for the transformation"},
      {JIXID_TRANSFORM_AXIS_MODE_WORLD_UI, "Vars.EditMode.BoundingBoxMode", 1, "Transform World Axis",
       "Use world's axis for the transformation."},
      {JIXID_TRANSFORM_CENTER_MODE_MULTI_UI, "Vars.EditMode.CenterMode", 0, "Transform Multi Center",
       "Use a per primitive group or per island center for scaling and rotating."},
      {JIXID_TRANSFORM_CENTER_MODE_BOX_CENTER_UI, "Vars.EditMode.CenterMode", 1, "Transform Box Center",
       "Use the bounding box's center for scaling and rotating."},
      {JIXID_TRANSFORM_CENTER_MODE_MOUSE_UI, "Vars.EditMode.CenterMode", 2, "Transform Mouse Center",
       "Use a center specified by the mouse pointer for scaling and rotating."},
      {JIXID_TRANSFORM_CENTER_MODE_USER_UI, "Vars.EditMode.CenterMode", 3, "Transform User Center",
       "Use a center specified by text entries for scaling and rotating."},
  };
  for (const auto& radio : radios)
    RegRadio(radio.id, reg(radio.id), Bound(radio.path, NJIX::CVal(radio.value)), radio.label, "", radio.help, -1,
             -1);
  // The keys are added before the binders that refer to them by name are made below.
  for (const char* key : kLocals)
    Add(key, NJIX::CRef(0.0));

  const double largest = std::numeric_limits<double>::max();
  // Binds to a key of this feature and not to an application setting, so an edit reaches the
  // selection by way of OnSpinDoubleEvent and TypedTransform.
  const auto local = [this](const char* key) {
    return NJIX::CRef(new CBinder(this, key, NJIX::CVal(), false));
  };
  const struct {
    JIXIDS id;
    NJIX::CRef binder;
    const char* label;
    const char* help;
    double step;
  } fields[] = {
      {JIXID_TRANSFORM_SCALE_U_UI, local("ScaleU"), "Transform Scale U ", "Set absolute scale of selection in U direction",
       0.1},
      {JIXID_TRANSFORM_SCALE_V_UI, local("ScaleV"), "Transform Scale V ", "Set absolute scale of selection in V direction",
       0.1},
      {JIXID_TRANSFORM_TRANS_U_UI, local("TransU"), "Transform Translate U ",
       "Set absolute position of selection in U direction", 0.1},
      {JIXID_TRANSFORM_TRANS_V_UI, local("TransV"), "Transform Translate V ",
       "Set absolute position of selection in V direction", 0.1},
      {JIXID_TRANSFORM_ROT_W_UI, local("RotW"), "Transform Rotate W ", "Set absolute orientation of selection (W axis)",
       1},
      {JIXID_TRANSFORM_ROT_WI_UI, Bound("Vars.Transform.RotWInc"), "Transform Rotate Inc W ",
       "Set rotation increment for W axis", 45},
      {JIXID_TRANSFORM_CENTER_U_UI, Bound("Vars.Transform.UserCenterU"), "Transform Center U ",
       "Set absolute position U coordinate of the transformation's center. In world space.", 0.1},
      {JIXID_TRANSFORM_CENTER_V_UI, Bound("Vars.Transform.UserCenterV"), "Transform Center V ",
       "Set absolute position V coordinate of the transformation's center. In world space.", 0.1},
  };
  for (const auto& field : fields) {
    CFeatureWidget& widget = RegDouble(field.id, reg(field.id), field.binder, field.label, field.help, -largest,
                                       largest, -largest, largest, field.step);
    // The centre entries have a meaning in the user centre mode alone, so they are shown only
    // there: 8 is the bit of mode 3.
    if (field.id == JIXID_TRANSFORM_CENTER_U_UI || field.id == JIXID_TRANSFORM_CENTER_V_UI)
      widget.SetVisibleCondition(ModeMask(&CEditModeBoolBinder::centerMask, 8));
  }
  RegButton(JIXID_TRANSFORM_ROTATE_90_CCW_UI, reg(JIXID_TRANSFORM_ROTATE_90_CCW_UI), "Rotate 90 CCW", "Ctrl-PageUp",
            "Rotate selection by 90\xC2\xB0 contrary clock wise.", -1, -1);
  RegButton(JIXID_TRANSFORM_ROTATE_90_CW_UI, reg(JIXID_TRANSFORM_ROTATE_90_CW_UI), "Rotate 90 CW", "Ctrl-PageDown",
            "Rotate selection by 90\xC2\xB0 clock wise.", -1, -1);
  RegButton(JIXID_TRANSFORM_ROTATE_180_UI, reg(JIXID_TRANSFORM_ROTATE_180_UI), "Rotate 180", "Ctrl-Shift-PageUp",
            "Rotate selection by 180\xC2\xB0.", -1, -1);
  // A fixed range: nothing else may draw these ids, and a later claim that reaches them is refused.
  const CGLWidgetIds::SClaim claim = CGLWidgetIds::Get().Claim(G::kIdOwner, G::kFirstIndex, G::kIndexesNB);
  // A refused claim is logged and construction goes on. The pointer form of the cast, unlike
  // App(), does not throw, so the panel can also be built when the current data is not a CApp.
  if (claim.newRefusal)
    if (auto* app = dynamic_cast<CApp*>(&CAppData::Current()))
      app->LogE(claim.message);
}

CFeatureTransform::~CFeatureTransform()
{
  // The list holds plain pointers to the widget that m_gizmo owns. It is emptied first because
  // m_gizmo is destroyed right after this body, while the inherited list lives on until the base
  // class goes.
  m_glWidgets.clear();
  CGLWidgetIds::Get().Release(G::kIdOwner);
}

bool CFeatureTransform::Skipable()
{
  return false;
}

void CFeatureTransform::UpdateFromData(const NJIX::CRef&)
{
  CApp& app = App();
  const CEditMode& mode = CAppData::GetEditMode();
  std::vector<NJIX::CVector2> points;
  NJIX::CBox3D box;
  {
    // The ids come from the active primitives in the UV view's working set, converted to vertices
    // according to the selection mode, so edges, polygons and islands are all fitted through their
    // points.
    const NJIX::CMultiMeshUV& mesh = CAppData::GetLib().GetMultiMesh();
    std::vector<unsigned> ids;
    mesh.GetVertIDsFromActivePrimitives(
        ids, mode.GetPrimType(), NJIX::IWS(CAppData::GetWorkingSetFlags(CAppData::VIEWPORT_UV, true, false)), false);
    points.reserve(ids.size());
    for (const unsigned id : ids) {
      const NJIX::CVector3 uv = mesh.GetVert(id).GetUVW();
      points.emplace_back(uv.x, uv.y);
      box.Grow(uv.x, uv.y, 0.0);
    }
  }
  // Local axes (mode 0) ask for the oriented fit; any other value gives a frame with angle 0.
  const SFrame frame = Fit(points, mode.GetInt("BoundingBoxMode") == 0);
  CApp::CTransformFit fit;
  // The box lies along the U and V axes whatever the frame's angle is, so for a turned selection
  // it differs from the frame built from centre, size and angle.
  fit.box = box;
  fit.center = frame.centre;
  fit.size = frame.size;
  fit.angle = frame.angle;
  fit.count = std::uint32_t(points.size());
  app.SetTransformFit(fit);

  // The position shown is the application's transform centre, which need not be the frame's own
  // centre. TypedTransform starts from the same centre, so an unedited position adds no shift.
  const NJIX::CVector2 centre = app.GetTransformCenter();
  SetDouble("TransU") = Snapped(centre.x);
  SetDouble("TransV") = Snapped(centre.y);
  SetDouble("ScaleU") = Snapped(frame.size.x);
  SetDouble("ScaleV") = Snapped(frame.size.y);
  // The frame keeps radians and the entry shows degrees: π/2 is shown as 90. TypedTransform
  // converts back.
  SetDouble("RotW") = Snapped(frame.angle * 180.0 / kPi);
  // Comes last because the gizmo is drawn from the fit stored above.
  RebuildGizmo();
}

// --- the gizmo

std::unique_ptr<CJIXGLWidget> CFeatureTransform::BuildGizmo(const SFrame& frame)
{
  // The same layer is used for drawing and for the indexed picking drawables, so what is seen and
  // what is picked lie together.
  auto widget = std::make_unique<CJIXGLWidget>(G::kLayer);
  widget->AddIndexedLayer(G::kLayer);
  const CColourf red{1.0f, 0.0f, 0.0f, 1.0f};
  const auto at = [](const NJIX::CVector2& p) { return NJIX::CVector3(p.x, p.y, 0.0); };
  const std::array<NJIX::CVector2, 4> corners = G::Corners(frame);

  CJIXGLWidget::CGLDrawable outline;
  outline.layer = G::kLayer;
  outline.uvOnly = true;
  outline.pen.colour = red;
  outline.pen.width = G::kOutlineWidth;
  // Four separate edges need eight points; the modulo joins corner 3 back to corner 0.
  for (unsigned k = 0; k < 4; ++k) {
    outline.primSet.SetUVW().Push(at(corners[k]));
    outline.primSet.SetUVW().Push(at(corners[(k + 1) % 4]));
  }
  outline.primSet.Set(CDispPrimSet::PRIM_EDGES, 0, 4);
  widget->SetDrawables().push_back(std::move(outline));

  // The interior picks a free move but is never seen.
  CJIXGLWidget::CGLIndexedDrawable interior;
  interior.layer = G::kLayer;
  interior.uvOnly = true;
  interior.colourIndex = G::INDEX_INTERIOR;
  // Two triangles, 0-1-2 and 0-2-3, share the diagonal and fill the frame; this relies on the
  // corners coming in order around it.
  for (const unsigned k : {0u, 1u, 2u, 0u, 2u, 3u})
    interior.primSet.SetUVW().Push(at(corners[k]));
  interior.primSet.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 2);
  widget->SetIndexedDrawables().push_back(std::move(interior));
  widget->AddColorIndex(G::INDEX_INTERIOR);

  // The centre mark: a cross on the screen axes and the arc from the U axis to the frame angle.
  CJIXGLWidget::CGLDrawable mark;
  mark.layer = G::kLayer;
  mark.uvOnly = true;
  mark.pen.colour = red;
  // From here on the points are offsets from the anchor in screen space, so the mark keeps its
  // size when the view is zoomed, while the anchor follows the frame's centre.
  mark.projector.screenSpace = true;
  mark.projector.anchor = NJIX::CRef(at(frame.centre));
  CVBO<float>& points = mark.primSet.SetUVW();
  const double arm = G::kCrossHalfLength;
  for (const auto& [a, b] : {std::pair(NJIX::CVector2(-arm, 0.0), NJIX::CVector2(arm, 0.0)),
                             std::pair(NJIX::CVector2(0.0, -arm), NJIX::CVector2(0.0, arm))}) {
    points.Push(a);
    points.Push(b);
  }
  const std::vector<double> arc = G::ArcAngles(frame.angle);
  const auto onArc = [](double angle) {
    return NJIX::CVector2(std::cos(angle), std::sin(angle)) * G::kArcRadius;
  };
  // Each pair of neighbouring angles gives one segment. Writing i + 1 < size() rather than i <
  // size() - 1 avoids wrapping round to a huge number on an empty list.
  for (std::size_t i = 0; i + 1 < arc.size(); ++i) {
    points.Push(onArc(arc[i]));
    points.Push(onArc(arc[i + 1]));
  }
  // Counts edges, not points: two for the cross and one less than the number of arc angles. Five
  // angles give 2 + 4 = 6 edges; a single angle gives the cross alone. The sum relies on ArcAngles
  // returning at least one angle.
  mark.primSet.Set(CDispPrimSet::PRIM_EDGES, 0, unsigned(2 + arc.size() - 1));
  widget->SetDrawables().push_back(std::move(mark));

  for (const G::SHandle& handle : G::Handles()) {
    // The handle's anchor is given relative to the frame and becomes a UV point here, while the
    // placement turns the shape with the frame. The handle's index is passed along as its picking
    // id, by which a drag can tell the handles apart.
    const NJIX::CVector3 anchor = at(G::ToUV(frame, handle.anchor));
    const NJIX::CTransform2 placement = G::Placement(handle, frame.angle);
    const double half = handle.halfSize;
    switch (handle.shape) {
    case G::SHAPE_SQUARE:
      widget->AddRectangle(anchor, placement, red, handle.index, NJIX::CBox2D(-half, half, -half, half), G::kLayer,
                           G::kLayer);
      break;
    case G::SHAPE_DISC: {
      CGLProjector projector;
      projector.screenSpace = true;
      projector.anchor = NJIX::CRef(anchor);
      // An inner radius of 0 and a full turn make the band a filled disc.
      widget->AddCircleBand(projector, placement, red, handle.index, 0.0f, float(half), 0.0f,
                            float(2.0 * std::numbers::pi), G::kDiscSegmentsPerTurn, G::kLayer, G::kLayer);
      break;
    }
    case G::SHAPE_ARROW:
      widget->AddArrow(anchor, placement, red, handle.index, half, G::kArrowLength, G::kLayer, G::kLayer);
      break;
    }
  }
  return widget;
}

void CFeatureTransform::RebuildGizmo()
{
  // Emptied before m_gizmo is replaced below, since that assignment destroys the old widget and
  // would leave a dangling pointer in the list. The machine is a member of the feature and not of
  // the widget, so the state of a drag survives a rebuild.
  m_glWidgets.clear();
  const CApp::CTransformFit& fit = App().GetTransformFit();
  std::unique_ptr<CJIXGLWidget> fresh = BuildGizmo(SFrame{fit.center, fit.size, fit.angle});
  // Asked again at each use, so the gizmo can appear or vanish with the tool, the keys or a drag
  // without being rebuilt.
  fresh->SetPredicate([this](CGLCanvas*, unsigned) { return GizmoShown(); });
  for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                                                   wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION})
    fresh->Bind(type, &CFeatureTransform::OnMouseEvent, this);
  // Built before the old one goes, so the views see another widget and draw their id images again.
  m_gizmo = std::move(fresh);
  m_glWidgets.push_back(m_gizmo.get());
}

bool CFeatureTransform::GizmoShown() const
{
  G::SShowState state;
  state.pointCount = App().GetTransformFit().count;
  // With no points there is no frame to show, whatever the tool state, so the other lookups are
  // skipped.
  if (state.pointCount == 0)
    return false;
  state.showTool = CAppData::GetVars().GetBool("Transform.ShowTool");
  state.toolMode = CAppData::GetEditMode().GetToolMode();
  state.dragging = m_machine.IsDragging();
  // Without a UV view the key code keeps its default value, and the decision rests on the
  // remaining fields.
  if (const CFeatureViewport* view = CFeatureViewport::Find(false))
    state.lastKeyCode = view->GetLastKeyCode();
  return G::Shown(state);
}

void CFeatureTransform::OnMouseEvent(wxMouseEvent& event)
{
  m_machine.OnMouseEvent(dynamic_cast<CJIXGLMouseEvent&>(event));
}

void CFeatureTransform::OnCommandEvent(CCommandEvent& event)
{
  switch (event.id) {
  case JIXID_TRANSFORM_SCALE_U_ENABLED_UI:
  case JIXID_TRANSFORM_TRANS_U_ENABLED_UI:
  case JIXID_TRANSFORM_SCALE_V_ENABLED_UI:
  case JIXID_TRANSFORM_TRANS_V_ENABLED_UI: {
    // The scale and translation toggles of one axis share a single setting, so Tu and Su have the
    // same effect and light up together. In mode 2 (both axes), a click on either one sets mode 1.
    const bool uAxis =
        event.id == JIXID_TRANSFORM_SCALE_U_ENABLED_UI || event.id == JIXID_TRANSFORM_TRANS_U_ENABLED_UI;
    const int next = ToggledAxisMode(CAppData::GetEditMode().GetAxisEnableMode(), uAxis);
    App().ExecuteCommand(JIXID_CMD_SET,
                         CTaskDataTreeChangeParam("Vars.EditMode.AxisEnableMode", NJIX::CRef(next), false, false),
                         true, false, false);
    break;
  }
  case JIXID_TRANSFORM_ROTATE_90_CCW_UI:
  case JIXID_TRANSFORM_ROTATE_90_CW_UI:
  case JIXID_TRANSFORM_ROTATE_180_UI:
    QuickRotation(event.id, App().EvtToVP(event.objectId));
    break;
  default:
    break;
  }
}

void CFeatureTransform::QuickRotation(JIXIDS id, int viewport)
{
  // Counter-clockwise is positive, in agreement with RotationAbout; any id other than the two
  // quarter turns gives the half turn.
  const double angle = id == JIXID_TRANSFORM_ROTATE_90_CCW_UI ? kPi / 2 : id == JIXID_TRANSFORM_ROTATE_90_CW_UI ? -kPi / 2 : kPi;
  const CEditMode& mode = CAppData::GetEditMode();
  const int centerMode = mode.GetInt("CenterMode");
  const CAppVars& vars = CAppData::GetVars();
  const NJIX::CVector2 user(vars.GetDouble("Transform.UserCenterU"), vars.GetDouble("Transform.UserCenterV"));
  // Stays at the origin unless the mouse mode is on and a UV canvas can supply the position.
  NJIX::CVector2 mouse(0.0, 0.0);
  if (centerMode == CEditMode::CENTER_MOUSE)
    if (const CGLCanvas* canvas = UVCanvas())
      mouse = canvas->LastMouseAtOrigin();
  NJIX::CTaskMoveParams params(NJIX::VP_ADDDEFAULT);
  params.Add("WorkingSet",
             NJIX::CRef(CApp::GetWorkingSetString(CAppData::VIEWPORTS(viewport), true, false)));
  params.Add("PrimType", NJIX::CRef(NJIX::NJIXTools::PrimTypeToStr(mode.GetPrimType())));
  params.Add("Geometrical", NJIX::CRef("Transform"));
  // Multi and box name a centre of gravity for the move task to find, and their matrix turns about
  // the origin. The user and mouse modes carry the centre in the matrix itself; no "CenterMode" is
  // added for the mouse.
  if (centerMode == CEditMode::CENTER_MULTI)
    params.Add("CenterMode", NJIX::CRef("MultiCOG"));
  else if (centerMode == CEditMode::CENTER_BOX)
    params.Add("CenterMode", NJIX::CRef("COG"));
  else if (centerMode == CEditMode::CENTER_USER)
    params.Add("CenterMode", NJIX::CRef("Default"));
  params.Add("Transform", NJIX::CRef(RotationAbout(angle, QuickRotationCentre(centerMode, user, mouse))));
  App().ExecuteCommand(JIXID_CMD_MOVE, params, true, false, false);
}

void CFeatureTransform::OnSpinDoubleEvent(CCommandEvent& event)
{
  switch (event.id) {
  case JIXID_TRANSFORM_SCALE_U_UI:
  case JIXID_TRANSFORM_SCALE_V_UI:
  case JIXID_TRANSFORM_TRANS_U_UI:
  case JIXID_TRANSFORM_TRANS_V_UI:
  case JIXID_TRANSFORM_ROT_W_UI:
    TypedTransform(event.id, event.real, App().EvtToVP(event.objectId));
    break;
  default:
    // The rotation increment and the user centre are settings: their binders post the set.
    break;
  }
}

void CFeatureTransform::TypedTransform(JIXIDS id, double value, int viewport)
{
  const auto view = CAppData::VIEWPORTS(viewport);
  if (!CApp::NonEmptySelection(view, false))
    return;
  CApp& app = App();
  const CApp::CTransformFit& fit = app.GetTransformFit();
  // Starts from the transform centre instead of fit.center, because that is the position the
  // entries show. The size and angle are copied, so a later refit cannot change them under this
  // calculation.
  SFrame from{app.GetTransformCenter(), fit.size, fit.angle};
  // The target begins as the five shown values, and the switch then overwrites the edited one with
  // the event's value. The result therefore does not depend on whether the entry has already
  // written its local value.
  SFrame to{NJIX::CVector2(GetDouble("TransU"), GetDouble("TransV")),
            NJIX::CVector2(GetDouble("ScaleU"), GetDouble("ScaleV")), GetDouble("RotW") * kPi / 180.0};
  switch (id) {
  case JIXID_TRANSFORM_SCALE_U_UI:
    to.size.x = value;
    break;
  case JIXID_TRANSFORM_SCALE_V_UI:
    to.size.y = value;
    break;
  case JIXID_TRANSFORM_TRANS_U_UI:
    to.centre.x = value;
    break;
  case JIXID_TRANSFORM_TRANS_V_UI:
    to.centre.y = value;
    break;
  default:
    to.angle = value * kPi / 180.0;
    break;
  }
  // A frame of no width (one point, points on a line) has no size to scale from.
  const bool uScale = id == JIXID_TRANSFORM_SCALE_U_UI;
  // Only the axis being scaled is tested. Moving or turning a flat selection goes ahead, as
  // FrameToFrame uses ratio 1 for an axis without extent.
  if ((uScale || id == JIXID_TRANSFORM_SCALE_V_UI) && Degenerate(uScale ? from.size.x : from.size.y)) {
    app.GetPort().ShowTitledBox(CAppPort::BOX_WARNING, "Transform",
                                std::string("The selection has no ") + (uScale ? "width" : "height") +
                                    " to scale: the value " + Number(value) + " was not applied.");
    // Refitting and refreshing the controls replaces the number that was not applied with the
    // measured one. The empty argument is fine because UpdateFromData does not read it.
    UpdateFromData(NJIX::CRef());
    BaseDataToUI();
    return;
  }
  const CEditMode& mode = CAppData::GetEditMode();
  // The user centre goes along with the frame: typing 0.7 for U stores 0.7 as UserCenterU too. A
  // scale or rotation writes back the position already shown.
  if (mode.HasMode(CEditMode::CENTER_USER)) {
    CAppVars& vars = CAppData::GetVars();
    vars.SetDouble("Transform.UserCenterU") = to.centre.x;
    vars.SetDouble("Transform.UserCenterV") = to.centre.y;
  }
  const std::string primType = NJIX::NJIXTools::PrimTypeToStr(mode.GetPrimType());
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  params.Add("PrimType", NJIX::CRef(primType));
  params.Add("WorkingSet", NJIX::CRef(CApp::GetWorkingSetString(view, true, false)));
  params.Add("Transform", NJIX::CRef(FrameToFrame(from, to)));
  // Proportional falloff and the real-time optimize options are left out for islands and added for
  // the other selection modes only.
  if (!mode.HasMode(CEditMode::ELEMENT_ISLAND)) {
    const CAppVars& vars = CAppData::GetVars();
    const NJIX::CVal& prefs = CAppData::GetPrefs();
    if (vars.GetBool("Proportional.Enabled")) {
      double distance = vars.GetDouble("Proportional.FallOffDistance");
      // A distance measured on the screen depends on the zoom, so it is converted with the
      // canvas's current factors at the moment of the command; the stored setting is not changed.
      if (vars.GetBool("Proportional.FallOffDistanceScreenSpace"))
        if (const CGLCanvas* canvas = UVCanvas())
          distance *= canvas->MaxSizePixelBrush() * canvas->ScreenSpaceToWorldSpaceSizeFactor();
      // The table comes first because the dotted keys below are entries inside it.
      EnsureTable(params, "Proportional");
      params.Add("Proportional.FallOffDistance", NJIX::CRef(distance));
      params.Add("Proportional.FallOffProfileType", NJIX::CRef(vars.GetInt("Proportional.FallOffProfileType")));
      if (vars.GetBool("Proportional.PinMapEnabled"))
        params.Add("PinMapName", NJIX::CRef("Pin"));
    }
    if (prefs.GetBool("Deform.RealTimeOn"))
      NMoveOps::AddRealTimeOptimize(params, mode, prefs);
  }
  app.ExecuteCommand(JIXID_CMD_DEFORM, params, true, false, false);
}

wxWindow* CFeatureTransform::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                          const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // The groups go on in a second row under a narrow UV view instead of running out of the section.
  auto* top = new wxWrapSizer(wxHORIZONTAL, wxEXTEND_LAST_ON_EACH_LINE);

  auto* axisBox = new CJIXStaticBoxSizer(wxVERTICAL, window, " ", 3, 0);
  auto* axes = new wxBoxSizer(wxVERTICAL);
  axes->Add(CreateButton(*this, axisBox, JIXID_TRANSFORM_AXIS_MODE_LOCAL_UI, "Local", wxDefaultSize, 0), 1, wxEXPAND, 0);
  axes->Add(CreateButton(*this, axisBox, JIXID_TRANSFORM_AXIS_MODE_WORLD_UI, "World", wxDefaultSize, 0), 1, wxEXPAND, 0);
  axisBox->Add(axes, 1, wxEXPAND, 0);
  top->Add(axisBox, 0, wxEXPAND, 0);

  auto* centreBox = new CJIXStaticBoxSizer(wxVERTICAL, window, " ", 3, 0);
  auto* centres = new wxFlexGridSizer(2, 3, 2, 2);
  // The third column, which holds the U and V centre entries, takes the spare width, and the
  // buttons keep theirs. The grid fills row by row, so the order of the Add calls is the layout:
  // Center, Mouse, U, then Multi, User, V.
  centres->AddGrowableCol(2, 1);
  const auto centreEntry = [&](JIXIDS entry) {
    centres->Add(CreateCtrlDouble(*this, centreBox, entry, wxSize(70, -1), 0, " "), 1,
                 wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
  };
  centres->Add(CreateButton(*this, centreBox, JIXID_TRANSFORM_CENTER_MODE_BOX_CENTER_UI, "Center", wxDefaultSize, 0), 0,
               wxEXPAND, 0);
  centres->Add(CreateButton(*this, centreBox, JIXID_TRANSFORM_CENTER_MODE_MOUSE_UI, "Mouse", wxDefaultSize, 0), 0,
               wxEXPAND, 0);
  centreEntry(JIXID_TRANSFORM_CENTER_U_UI);
  centres->Add(CreateButton(*this, centreBox, JIXID_TRANSFORM_CENTER_MODE_MULTI_UI, "Multi", wxDefaultSize, 0), 0,
               wxEXPAND, 0);
  centres->Add(CreateButton(*this, centreBox, JIXID_TRANSFORM_CENTER_MODE_USER_UI, "User", wxDefaultSize, 0), 0,
               wxEXPAND, 0);
  centreEntry(JIXID_TRANSFORM_CENTER_V_UI);
  centreBox->Add(centres, 1, wxEXPAND, 0);
  top->Add(centreBox, 0, wxEXPAND, 0);

  auto* valuesBox = new CJIXStaticBoxSizer(wxVERTICAL, window, " ", 3, 0);
  auto* values = new wxFlexGridSizer(2, 6, 2, 2);
  // Columns count from 0, so 1, 3 and 5 are the entries beside their captions. The calls below
  // must keep alternating caption and entry, six per row, or the entries would land in columns
  // that do not grow.
  values->AddGrowableCol(1, 1);
  values->AddGrowableCol(3, 1);
  values->AddGrowableCol(5, 1);
  const auto toggle = [&](JIXIDS button, const char* caption) {
    values->Add(CreateButton(*this, valuesBox, button, caption, wxDefaultSize, 0), 0, wxEXPAND, 0);
  };
  const auto entry = [&](JIXIDS field) {
    values->Add(CreateCtrlDouble(*this, valuesBox, field, wxSize(100, -1), 0, " "), 1,
                wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
  };
  toggle(JIXID_TRANSFORM_TRANS_U_ENABLED_UI, "Tu");
  entry(JIXID_TRANSFORM_TRANS_U_UI);
  toggle(JIXID_TRANSFORM_SCALE_U_ENABLED_UI, "Su");
  entry(JIXID_TRANSFORM_SCALE_U_UI);
  // Rotation has no axis toggle, so a plain text takes that cell and keeps the grid aligned.
  values->Add(new wxStaticText(valuesBox, 399, "Rw"), 0, wxALIGN_CENTER_VERTICAL, 0);
  entry(JIXID_TRANSFORM_ROT_W_UI);
  toggle(JIXID_TRANSFORM_TRANS_V_ENABLED_UI, "Tv");
  entry(JIXID_TRANSFORM_TRANS_V_UI);
  toggle(JIXID_TRANSFORM_SCALE_V_ENABLED_UI, "Sv");
  entry(JIXID_TRANSFORM_SCALE_V_UI);
  toggle(JIXID_TRANSFORM_ROT_WI_ENABLED_UI, "In");
  entry(JIXID_TRANSFORM_ROT_WI_UI);
  valuesBox->Add(values, 1, wxEXPAND, 0);
  top->Add(valuesBox, 1, wxEXPAND, 0);

  auto* rotationBox = new CJIXStaticBoxSizer(wxVERTICAL, window, " ", 3, 0);
  auto* quarter = new wxBoxSizer(wxHORIZONTAL);
  quarter->Add(CreateButton(*this, rotationBox, JIXID_TRANSFORM_ROTATE_90_CCW_UI, "+90", wxDefaultSize, 0), 1, wxEXPAND,
               0);
  quarter->Add(CreateButton(*this, rotationBox, JIXID_TRANSFORM_ROTATE_90_CW_UI, "-90", wxDefaultSize, 0), 1, wxEXPAND,
               0);
  rotationBox->Add(quarter, 1, wxEXPAND, 0);
  rotationBox->Add(CreateButton(*this, rotationBox, JIXID_TRANSFORM_ROTATE_180_UI, "180", wxDefaultSize, 0), 1,
                   wxEXPAND, 0);
  top->Add(rotationBox, 0, wxEXPAND, 0);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureTransform::OnCloseEvent, this);
  window->SetSizer(top);
  top->Fit(window);
  // Laid out once, a wrapping row asks for the width it was given: the least width is the widest
  // group's, so that a narrower UV side still takes the section (in two rows).
  int widest = 0;
  // CalcMin gives each group's own least width, independent of the row it was placed in. With
  // groups of 80, 220, 400 and 100 the window's least width is 400, not their sum of 800. The
  // height is left open with -1, since it depends on the number of rows.
  for (wxSizerItem* item : top->GetChildren())
    widest = std::max(widest, item->CalcMin().x);
  window->SetMinSize(wxSize(widest, -1));
  return window;
}

// The event is not skipped, so wxWidgets treats it as handled here and does not go on to a default
// close handler.
void CFeatureTransform::OnCloseEvent(wxCloseEvent&)
{
}
