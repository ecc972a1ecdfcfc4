#pragma once

#include "lib/params/CTaskParamsBrush.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <optional>
#include <string>

class CEditMode;
namespace NJIX {
class CVal;
}

// The parameter building of the views' brush strokes (map painting; unfold, optimise; spread,
// pinch and drag) and of the brush-size wheel, as plain logic: the view (CGLCanvas::OnOperation...)
// places the brush under the mouse and posts. Brush radii are fractions of half the view's width.
namespace NBrushOps {

// Half the client width: the largest brush radius on screen, in pixels.
double MaxSizePixelBrush(double clientWidth);
// A radius fraction as pixels on a view `clientWidth` wide.
double ScreenRadius(double radiusFraction, double clientWidth);

// --- stroke records: one brush per touch under prefix + n, n the record's size before adding
// ("brush" for map painting, unfold and optimise, "" for the deform brushes).
void AddTouch(NJIX::CVal& record, const NJIX::CVal& brush, const std::string& prefix);
// The update of one touch: {key = a clone of the brush} ("brush", or "Brush" for the deform brushes).
NJIX::CVal TouchUpdate(const NJIX::CVal& brush, const std::string& key);

// A copy of the brush at the path of "Vars" ("Brushes.Density", ...); the defaults when absent.
NJIX::CBrush CopyBrush(const NJIX::CVal& vars, const std::string& path);

// --- map painting
struct SPaintContext {
  std::string workingSet;
  std::string mapName;
  bool is3D = false;
  // "Viewport.PaintRaycastEnabled", "Viewport.PaintUseNormalEnabled".
  bool rayCast = true;
  bool useNormal = true;
};
// The start's parameters, holding the first brush.
NJIX::CTaskPaintParams PaintStartParams(const SPaintContext& context, const NJIX::CVal& brush);
// The one-shot parameters of the whole stroke, for the log line.
NJIX::CTaskPaintParams PaintEndParams(const SPaintContext& context, const NJIX::CVal& record);

// --- unfold and optimise brushes. Both take "PinMapName" from the brush's "__PinMapEnabled" and
// remove that key from the brush.
NJIX::CTaskUnfoldParams UnfoldBrushParams(NJIX::CVal& brush, NJIX::PRIMTYPES type);
NJIX::CTaskOptimizeParams OptimizeBrushParams(NJIX::CVal& brush, NJIX::PRIMTYPES type, bool keepMetric);

// --- deform brushes
struct SDeformBrushContext {
  bool nonEmptySelection = false;
  std::string primTypeName;
  std::string workingSet;
  const NJIX::CVal* prefs = nullptr;
};
// The brush of a deform tool mode (10 spread, 11 pinch, 12 drag) from "Vars", else the defaults.
NJIX::CBrush DeformBrush(int toolMode, const NJIX::CVal& vars);
// The start (`start`) or end parameters of a deform-brush stroke; the end holds the whole record.
NJIX::CTaskDeformParams DeformBrushParams(const CEditMode& mode, const SDeformBrushContext& context,
                                          const NJIX::CVal& brush, bool start, const NJIX::CVal& record);
// The scale of one spread (1.1) or pinch (0.9) touch; 1 for any other tool mode.
double DeformBrushScale(int toolMode);

// --- size wheels
// The entry the brush-size wheel scales for a tool mode: "Vars.Proportional.FallOffDistance" for
// select, "Vars.Brushes.<name>.Radius" for the brushes (5 to 12); none where no brush applies.
std::optional<std::string> BrushSizeEntry(int toolMode);
// 1.2 for a wheel turn away from the user, else 0.8.
double BrushWheelFactor(int wheelRotation);
// A magic-wand angle one degree up or down by the wheel, never below 0.
double MagicWandAngleStep(double angle, int wheelRotation);

}
