#pragma once

#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <string>
#include <vector>

class CEditMode;
namespace NJIX {
class CVal;
}

// The maths and parameter building of the views' move operations (translate, rotate, scale of the
// UV selection or of one island by a drag), as plain logic: the view (CGLCanvas::OnOperation...Move)
// reads the mouse and the camera, calls these and posts. Pixel displacements have y upward unless
// said otherwise; angles are radians.
namespace NMoveOps {

// R(a) q: the rotation [[cos a, -sin a], [sin a, cos a]].
NJIX::CVector2 Rotated(const NJIX::CVector2& q, double a);

// A drag in pixels (y upward) in the frame of the selection's box, with the constrained axis
// ("AxisEnableMode" 0 keeps U only, 1 V only) zeroed.
NJIX::CVector2 DragInBoxFrame(const NJIX::CVector2& d, double boxAngle, int axisMode);

// The rotation of a vertical drag from the press to the mouse (window y downward): 800 pixels turn
// by 6.28, upward counter-clockwise. With `byStep` and a non-zero step (degrees) it is cut to whole
// steps toward zero.
double RotationFromDrag(double pressY, double mouseY, bool byStep, double stepDegrees);

struct SScale {
  double su = 1.0;
  double sv = 1.0;
};
// The scale factors along the box's axes of a drag from P to M (UV points at the origin's depth)
// about the pivot, by "AxisEnableMode"; mode 6 reads the screen drag (press to mouse, window
// pixels, y downward) instead. A factor whose denominator vanishes (the press on the pivot's line
// through that axis) is not finite: it keeps its value of `previous`.
SScale ScaleFactors(int axisMode, const NJIX::CVector2& P, const NJIX::CVector2& M, const NJIX::CVector2& pivot,
                    double boxAngle, const NJIX::CVector2& pressPixels, const NJIX::CVector2& mousePixels,
                    const SScale& previous);

// The move's state: the parts the transform is composed of.
struct SMove {
  NJIX::CVector2 pivot;
  double boxAngle = 0.0;
  NJIX::CVector2 translation;
  SScale scale;
  double rotation = 0.0;
  void Reset()
  {
    translation = NJIX::CVector2();
    scale = SScale();
    rotation = 0.0;
  }
};
// T = B o L o B^-1 with L(q) = R(rotation) diag(su, sv) q + translation and B(q) = R(box angle) q +
// pivot; its z scale is su x sv.
NJIX::CTransform2 Compose(const SMove& move);

// What the deform parameters of a move read besides the edit mode.
struct SDeformContext {
  // Whether the UV selection is non-empty, the edit mode's element type name, the UV working set.
  bool nonEmptySelection = false;
  std::string primTypeName;
  std::string workingSet;
  // The world size of one pixel at the origin and the client width, for a screen-space fall-off.
  double pixelWorld = 0.0;
  double clientWidth = 0.0;
  const NJIX::CVal* vars = nullptr;
  const NJIX::CVal* prefs = nullptr;
};
// The deform parameters of a selection move: the start (`start`: "ApplyOptimizeOnUpdate" when
// real-time optimisation is on) or the end, with the given transform.
NJIX::CTaskDeformParams SelectionMoveParams(const CEditMode& mode, const SDeformContext& context,
                                            const NJIX::CTransform2& transform, bool start);
// The deform parameters of a single-island move: "PrimType" "Island", "IDs" (maybe empty) and the
// transform.
NJIX::CTaskDeformParams IslandMoveParams(const std::vector<int>& ids, const NJIX::CTransform2& transform);
// The real-time optimisation keys of a deform ("Prefs.Deform.RealTimeOn"): "ElasticMode" and the
// table "Optimize" with the element type of `mode`.
void AddRealTimeOptimize(NJIX::CVal& params, const CEditMode& mode, const NJIX::CVal& prefs);

// A double in the default stream format (six significant digits), as the status lines show them.
std::string Number(double v);

}
