/*
 * Turns a mouse drag into the rotation, scale factors and 2D transform of a move, and packs that
 * transform into deform task parameters. The drag functions give values that fit the fields of
 * SMove, Compose makes one transform of them, and SelectionMoveParams or IslandMoveParams wraps it
 * for the task. No state is kept between calls: ScaleFactors gets its earlier result handed in as
 * `previous`.
 */
#include "app/gl/NMoveOps.h"

#include "app/base/CEditMode.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace NMoveOps {

namespace {

// A table that already exists is left as it stands, with its entries.
void EnsureTable(NJIX::CVal& params, const char* key)
{
  if (!params.Exists(key))
    params.Add(key, NJIX::CRef(NJIX::VT_TABLE));
}

}

NJIX::CVector2 Rotated(const NJIX::CVector2& q, double a)
{
  const double c = std::cos(a), s = std::sin(a);
  return NJIX::CVector2(c * q.x - s * q.y, s * q.x + c * q.y);
}

NJIX::CVector2 DragInBoxFrame(const NJIX::CVector2& d, double boxAngle, int axisMode)
{
  // Turning by minus the box angle brings the drag onto the box's axes: with the box at 90
  // degrees, a drag of (0, 10) becomes (10, 0), all of it along U. An axis mode other than the two
  // below keeps both components.
  NJIX::CVector2 r = Rotated(d, -boxAngle);
  if (axisMode == CEditMode::AXIS_U)
    r.y = 0.0;
  else if (axisMode == CEditMode::AXIS_V)
    r.x = 0.0;
  return r;
}

double RotationFromDrag(double pressY, double mouseY, bool byStep, double stepDegrees)
{
  // The single-precision 6.28 the drag has always turned by.
  double rotation = (pressY - mouseY) * double(6.28f) / 800.0;
  // A zero step would divide by zero below, so it leaves the rotation free.
  if (byStep && stepDegrees != 0.0) {
    const double step = stepDegrees * M_PI / 180.0;
    // The cast drops the fraction. With a step of 15 degrees, 60 pixels give 0.471 rad or 1.8
    // steps, cut to 1, so the result is 15 degrees; the opposite drag gives -15.
    rotation = stepDegrees * double(std::int32_t(rotation / step)) * M_PI / 180.0;
  }
  return rotation;
}

SScale ScaleFactors(int axisMode, const NJIX::CVector2& P, const NJIX::CVector2& M, const NJIX::CVector2& pivot,
                    double boxAngle, const NJIX::CVector2& pressPixels, const NJIX::CVector2& mousePixels,
                    const SScale& previous)
{
  const NJIX::CVector2 u(std::cos(boxAngle), std::sin(boxAngle));
  const NJIX::CVector2 v(std::cos(boxAngle + M_PI / 2), std::sin(boxAngle + M_PI / 2));
  const NJIX::CVector2 m = M - pivot, p = P - pivot;
  // A zero denominator yields an infinity or a NaN, and both fail isfinite.
  const auto ratio = [](double a, double b, double kept) {
    const double r = a / b;
    return std::isfinite(r) ? r : kept;
  };
  SScale s;
  // Press and mouse are projected on each box axis, measured from the pivot. A press at 2 along U
  // with the mouse at 3 gives 1.5; the mouse at -1, past the pivot, gives -0.5, which mirrors.
  s.su = ratio(m.x * u.x + m.y * u.y, p.x * u.x + p.y * u.y, previous.su);
  s.sv = ratio(m.x * v.x + m.y * v.y, p.x * v.x + p.y * v.y, previous.sv);
  switch (axisMode) {
  case CEditMode::AXIS_U:
    s.sv = 1.0;
    break;
  case CEditMode::AXIS_V:
    s.su = 1.0;
    break;
  case CEditMode::AXIS_UV_UNIFORM:
    // A ratio of distances has no sign, so this mode cannot mirror as the projected factors can.
    s.su = s.sv = ratio(std::hypot(m.x, m.y), std::hypot(p.x, p.y), previous.su);
    break;
  case CEditMode::AXIS_V_FOLLOWS_U:
    s.sv = s.su;
    break;
  case CEditMode::AXIS_U_FOLLOWS_V:
    s.su = s.sv;
    break;
  case CEditMode::AXIS_SCREEN: {
    const double dx = mousePixels.x - pressPixels.x, dy = mousePixels.y - pressPixels.y;
    // Right and up enlarge, left and down shrink, and the two terms are averaged. A drag of 100
    // pixels right gives (2 + 1) / 2 = 1.5. Each term stops at 0, so the factor does not turn
    // negative.
    s.su = s.sv = 0.5 * (std::max(1.0 + 2.0 * dx / 200.0, 0.0) + std::max(1.0 - 2.0 * dy / 200.0, 0.0));
    break;
  }
  default:
    break;
  }
  return s;
}

// Scaling acts first, along the box's axes, then the rotation, then the translation. The transpose
// of Rb stands in for its inverse, which holds because Rb is a pure rotation.
NJIX::CTransform2 Compose(const SMove& move)
{
  const double b = move.boxAngle, a = move.rotation;
  const NJIX::CMatrix2 Rb(std::cos(b), -std::sin(b), std::sin(b), std::cos(b));
  const NJIX::CMatrix2 Ra(std::cos(a), -std::sin(a), std::sin(a), std::cos(a));
  const NJIX::CMatrix2 S(move.scale.su, 0.0, 0.0, move.scale.sv);
  // T(p) = R(b) (R(a) S R(-b) (p - c) + t) + c.
  const NJIX::CMatrix2 m = Rb * Ra * S * Rb.Trans();
  NJIX::CTransform2 t;
  t.SetMatrix() = m;
  // What remains of the formula once m p is split off. The pivot itself maps to pivot + R(b) t, so
  // without a translation it stays in place.
  t.SetTranslation() = move.pivot - m * move.pivot + Rb * move.translation;
  t.SetZScale() = move.scale.su * move.scale.sv;
  return t;
}

void AddRealTimeOptimize(NJIX::CVal& params, const CEditMode& mode, const NJIX::CVal& prefs)
{
  if (prefs.GetBool("Deform.RestartModeOn"))
    params.Add("ElasticMode", NJIX::CRef(true));
  EnsureTable(params, "Optimize");
  params.Add("Optimize.PrimType", NJIX::CRef(NJIX::NJIXTools::PrimTypeToStr(mode.GetPrimType())));
  params.Add("Optimize.Iterations", NJIX::CRef(prefs.GetInt("Deform.IterationsNB")));
  params.Add("Optimize.RoomSpace", NJIX::CRef(prefs.GetDouble("RoomSpace")));
  params.Set("Optimize").Add("PinMapName", NJIX::CRef("Pin"));
}

NJIX::CTaskDeformParams SelectionMoveParams(const CEditMode& mode, const SDeformContext& context,
                                            const NJIX::CTransform2& transform, bool start)
{
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  if (mode.HasMode(CEditMode::CENTER_MULTI))
    params.Add("CenterMode", NJIX::CRef("MultiCOG"));
  // An empty selection falls back to islands; the working set and the transform are sent all the
  // same.
  params.Add("PrimType", NJIX::CRef(context.nonEmptySelection ? context.primTypeName : std::string("Island")));
  params.Add("WorkingSet", NJIX::CRef(context.workingSet));
  params.Add("Transform", NJIX::CRef(NJIX::CMatrix3(transform)));
  // Islands move whole: neither a fall-off nor a real-time optimisation applies.
  if (mode.HasMode(CEditMode::ELEMENT_ISLAND))
    return params;
  // Both pointers must be set from here on; the island return above does not touch them.
  const NJIX::CVal& vars = *context.vars;
  const NJIX::CVal& prefs = *context.prefs;
  if (vars.GetBool("Proportional.Enabled")) {
    double distance = vars.GetDouble("Proportional.FallOffDistance");
    // The screen-space distance is a fraction of half the client width: 0.5 at 800 pixels and 0.01
    // units per pixel gives 0.5 x 800 x 0.5 x 0.01 = 2 units.
    if (vars.GetBool("Proportional.FallOffDistanceScreenSpace"))
      distance *= context.clientWidth * 0.5 * context.pixelWorld;
    EnsureTable(params, "Proportional");
    params.Add("Proportional.FallOffDistance", NJIX::CRef(distance));
    params.Add("Proportional.FallOffProfileType", NJIX::CRef(vars.GetInt("Proportional.FallOffProfileType")));
    if (vars.GetBool("Proportional.PinMapEnabled"))
      params.Add("PinMapName", NJIX::CRef("Pin"));
  }
  if (prefs.GetBool("Deform.RealTimeOn")) {
    if (start)
      params.Add("ApplyOptimizeOnUpdate", NJIX::CRef(true));
    // These keys go to the start and the end alike; only the flag above depends on `start`.
    AddRealTimeOptimize(params, mode, prefs);
  }
  return params;
}

NJIX::CTaskDeformParams IslandMoveParams(const std::vector<int>& ids, const NJIX::CTransform2& transform)
{
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  params.Add("PrimType", NJIX::CRef("Island"));
  params.Add("IDs", NJIX::CRef(ids, NJIX::VP_NONE));
  params.Add("Transform", NJIX::CRef(NJIX::CMatrix3(transform)));
  return params;
}

std::string Number(double v)
{
  // A fresh stream has the default precision: 0.12345678 becomes 0.123457 and 1234567 becomes
  // 1.23457e+06.
  std::ostringstream text;
  text << v;
  return text.str();
}

}
