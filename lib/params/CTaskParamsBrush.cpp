#include "lib/params/CTaskParamsBrush.h"

#include "lib/core/CEx.h"
#include "lib/geometry/GeoTools.h"
#include "lib/core/TaskConstants.h"

#include <cmath>

namespace NJIX {

namespace {

const std::string kCenter = "Center";
const std::string kRadius = "Radius";
const std::string kPressure = "Pressure";
const std::string kProfileType = "ProfileType";
const std::string kValue = "Value";
const std::string kPyramidalFrustum = "PyramidalFrustum";

}  // namespace

CRef CBrush::Definition() {
  return NTaskParams::BuildDefinition({D_BRUSH_CENTER, D_BRUSH_RADIUS, D_BRUSH_PRESSURE, D_BRUSH_PROFILE_TYPE,
                                       D_BRUSH_VALUE, D_BRUSH_PYRAMIDAL_FRUSTRUM, D_BRUSH_APEX, D_BRUSH_HEIGHT});
}

std::string CBrush::Brief() { return "Define the brush geometry, shape function, pressure etc..."; }

CBrush::CBrush(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}

CBrush::CBrush(VALPROPS mask) : CVal(*NTaskParams::Filter(Definition(), mask)) {}

CBrush::CBrush(double radius, double pressure, CRef value) : CBrush(VP_ADDDEFAULT) {
  SetRadius() = radius;
  if (value && value->GetType() != VT_NONE) CVal::Add(kValue, std::move(value));
  SetPressure() = pressure;
}

CBrush::~CBrush() = default;

CVal* CBrush::Clone() const { return NTaskParams::CloneRecord(*this); }

double CBrush::GetPressure() const { return GetDouble(kPressure); }
double& CBrush::SetPressure() { return SetDouble(kPressure); }
double CBrush::GetRadius() const { return GetDouble(kRadius); }
double& CBrush::SetRadius() { return SetDouble(kRadius); }
CVector3 CBrush::GetCenter() const { return GetVector3D(kCenter); }
CVector3& CBrush::SetCenter() { return SetVector3D(kCenter); }

double CBrush::FallOff(double d, double r, BRUSH_PROFILES profile) {
  // d == r is the rim whatever r is, so a zero-radius brush weighs its own
  // centre as a rim point instead of dividing 0 by 0.
  const double q = d == r ? 1.0 : d / r;
  // False for NaN: a NaN distance or radius weighs nothing in the cut profiles.
  const bool within = d <= r;
  switch (profile) {
  case BRUSH_PROFILE_STEP:
    return within ? 1.0 : 0.0;
  case BRUSH_PROFILE_LINEAR:
    return within ? 1.0 - q : 0.0;
  case BRUSH_PROFILE_LINEAR_SQUARED:
    return within ? (1.0 - q) * (1.0 - q) : 0.0;
  case BRUSH_PROFILE_PARABOLIC:
    return within ? 1.0 - q * q : 0.0;
  case BRUSH_PROFILE_SPHERICAL:
    return within ? std::sqrt(std::fabs(1.0 - q * q)) : 0.0;
  case BRUSH_PROFILE_GAUSSIAN: {
    // The linear term lowers the Gaussian to exactly 0 at the rim (q = 1); beyond it the curve
    // would go negative and push points the wrong way, so it is cut there like the others.
    static const double kExpMinus4 = std::exp(-4.0);
    return within ? std::exp(-4.0 * q * q) - q * kExpMinus4 : 0.0;
  }
  }
  throw CEx("Brush Profile not implemented");
}

double CBrush::FallOff(double d) const {
  return FallOff(d, GetRadius(), static_cast<BRUSH_PROFILES>(GetInt(kProfileType)));
}

bool CBrush::IsInside(const CVector3& p, const CVector3& c, double radius, double& distance, bool frustum) const {
  if (frustum) {
    const CVector3 apex = GetVector3D(T_SELECT_PYRAMIDAL_FRUSTUM_APEX);
    bool outside = false;
    const CVector3 foot = NGeo::ProjectPointOnLine(apex, GetCenter(), p, outside);
    distance = (p - foot).Norm();
  } else {
    distance = (p - c).Norm();
  }
  return radius > distance;
}

bool CBrush::IsInside(const CVector3& p, double& distance) const {
  return IsInside(p, GetCenter(), GetRadius(), distance, Exists(kPyramidalFrustum));
}

}  // namespace NJIX
