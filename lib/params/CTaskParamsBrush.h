#pragma once

#include "lib/params/CTaskParams.h"
#include "lib/core/CVector3.h"

#include <string>

namespace NJIX {

// How a brush's weight falls off with the distance d from its centre, for a
// radius r (q = d / r). Every profile weighs 0 beyond the radius (and when d
// or r is NaN), the Gaussian included: its curve alone would go below 0 there.
enum BRUSH_PROFILES : int {
  BRUSH_PROFILE_STEP = 0,          // 1
  BRUSH_PROFILE_LINEAR = 1,        // 1 - q
  BRUSH_PROFILE_LINEAR_SQUARED = 2,// (1 - q)^2
  BRUSH_PROFILE_PARABOLIC = 3,     // 1 - q^2
  BRUSH_PROFILE_SPHERICAL = 4,     // sqrt|1 - q^2|
  BRUSH_PROFILE_GAUSSIAN = 5,      // exp(-4 q^2) - q exp(-4): 0 from the radius on
};

// One touch of an interactive brush: "Center" (0, 0, 0), "Radius" (1.0),
// "Pressure" (1.0), "ProfileType" (5, Gaussian), "Value" (payload of any
// type, no default), "PyramidalFrustum" (with "Apex": tests against the axis
// from Apex through Center instead of a sphere), and the top-level "Apex" and
// "Height" that map painting reads. Default-constructed it holds the defaults
// only: the neutral brush of tasks that run without one.
// A stroke is the table "BrushStroke" of a task's parameters with the children
// "Brush0", "Brush1", ... in touch order (CTaskUnfoldParams::AddBrushTouch).
class CBrush : public CVal {
public:
  // --- record (see CTaskParams.h)
  static CRef Definition();
  static std::string Brief();
  explicit CBrush(const CVal& given);
  explicit CBrush(VALPROPS mask = VP_ADDDEFAULT);
  // The defaults with "Radius" and "Pressure" set; `value` (shared, not
  // copied) becomes "Value" unless it is empty or of type none.
  CBrush(double radius, double pressure, CRef value);
  CBrush(const CBrush& other) = default;
  ~CBrush() override;
  CVal* Clone() const override;

  // --- accessors: getters convert (CExBadType naming the key otherwise,
  // CExNotFound when absent); setters need the exact type and step its stamp
  double GetPressure() const;
  double& SetPressure();
  double GetRadius() const;
  double& SetRadius();
  CVector3 GetCenter() const;
  CVector3& SetCenter();

  // --- falloff and inclusion
  // Weight of the profile at distance d for radius r; CEx "Brush Profile not
  // implemented" for a value outside BRUSH_PROFILES.
  static double FallOff(double d, double r, BRUSH_PROFILES profile);
  // The static form with this brush's "Radius" and "ProfileType".
  double FallOff(double d) const;
  // Whether p lies strictly inside radius: without `frustum` of the sphere
  // about c, with it of the infinite cylinder about the axis from
  // "PyramidalFrustum.Apex" through this brush's "Center" (c unused; an Apex
  // equal to the Center measures from that point). The distance is written in
  // either case.
  bool IsInside(const CVector3& p, const CVector3& c, double radius, double& distance, bool frustum) const;
  // The form above with this brush's "Center" and "Radius", the cylinder when
  // the brush has a "PyramidalFrustum".
  bool IsInside(const CVector3& p, double& distance) const;
};

}  // namespace NJIX
