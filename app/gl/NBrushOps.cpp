/*
 * Builds the parameter tables for brush strokes and the steps of the size wheels. The functions
 * share no state: the caller keeps the stroke's record, adds a brush to it per touch with
 * AddTouch, and passes it to the end-parameter builders. Brushes and records go in as clones, so
 * one brush object can serve touch after touch. The unfold and optimise builders also change the
 * brush they are given.
 */
#include "app/gl/NBrushOps.h"

#include "app/base/CEditMode.h"
#include "app/gl/NMoveOps.h"
#include "lib/core/CRef.h"
#include "lib/core/CTable.h"
#include "lib/core/CVal.h"

#include <algorithm>

namespace NBrushOps {

namespace {

constexpr const char* kPinMapEnabled = "__PinMapEnabled";

// Whether the brush asks to respect the pin map; the key is the application's, not the task's.
bool TakePinMapEnabled(NJIX::CVal& brush)
{
  // Read before the removal, so a second call on the same brush answers false.
  const bool enabled = brush.Exists(kPinMapEnabled) && brush.GetBool(kPinMapEnabled);
  brush.Remove(kPinMapEnabled, false);
  return enabled;
}

}

double MaxSizePixelBrush(double clientWidth)
{
  return clientWidth * 0.5;
}

// A fraction of 0.25 on a view 800 pixels wide gives 0.25 * 400 = 100 pixels.
double ScreenRadius(double radiusFraction, double clientWidth)
{
  return radiusFraction * MaxSizePixelBrush(clientWidth);
}

void AddTouch(NJIX::CVal& record, const NJIX::CVal& brush, const std::string& prefix)
{
  // The size before adding numbers the touch: prefix "brush" gives brush0, brush1 and so on, and
  // an empty prefix just 0, 1. Keys stay unique as long as nothing is removed from the record.
  const std::size_t n = record.GetTable().Size();
  record.Add(prefix + std::to_string(n), NJIX::CRef(brush.Clone()));
}

NJIX::CVal TouchUpdate(const NJIX::CVal& brush, const std::string& key)
{
  NJIX::CVal update(NJIX::VT_TABLE);
  update.Add(key, NJIX::CRef(brush.Clone()));
  return update;
}

namespace {

void SetPaintCommon(NJIX::CVal& params, const SPaintContext& context)
{
  params.Add("WorkingSet", NJIX::CRef(context.workingSet));
  params.Add("MapName", NJIX::CRef(context.mapName));
  params.Add("PaintMode", NJIX::CRef(1));
  // Use3D is added only when true; for a 2D view the key is absent rather than false.
  if (context.is3D)
    params.Add("Use3D", NJIX::CRef(true));
  params.Add("UseRayCast", NJIX::CRef(context.rayCast));
  params.Add("UseNormal", NJIX::CRef(context.useNormal));
}

}

NJIX::CTaskPaintParams PaintStartParams(const SPaintContext& context, const NJIX::CVal& brush)
{
  NJIX::CTaskPaintParams params;
  SetPaintCommon(params, context);
  NJIX::CVal& stroke = params.Set("BrushStroke");
  // The key is spelled with a capital here and numbered by the stroke table's own size, so an
  // empty table gives Brush0.
  stroke.Add("Brush" + std::to_string(stroke.GetTable().Size()), NJIX::CRef(brush.Clone()));
  return params;
}

NJIX::CTaskPaintParams PaintEndParams(const SPaintContext& context, const NJIX::CVal& record)
{
  NJIX::CTaskPaintParams params;
  SetPaintCommon(params, context);
  params.Add("BrushStroke", NJIX::CRef(record.Clone()));
  return params;
}

// Call this before cloning the brush into a record or an update: clones made earlier still carry
// the pin-map key, later ones do not. The brush's pressure becomes the mix of the single
// iteration.
NJIX::CTaskUnfoldParams UnfoldBrushParams(NJIX::CVal& brush, NJIX::PRIMTYPES type)
{
  NJIX::CTaskUnfoldParams params(NJIX::VP_ADDDEFAULT);
  params.Add("ProcessUsingBrushes", NJIX::CRef(true));
  if (TakePinMapEnabled(brush))
    params.Add("PinMapName", NJIX::CRef("Pin"));
  params.Add("Iterations", NJIX::CRef(1));
  params.Add("Mix", NJIX::CRef(brush.GetDouble("Pressure")));
  params.SetPrimType(type);
  return params;
}

// Strips the pin-map key from the brush just as UnfoldBrushParams does, so the same order of calls
// applies.
NJIX::CTaskOptimizeParams OptimizeBrushParams(NJIX::CVal& brush, NJIX::PRIMTYPES type, bool keepMetric)
{
  NJIX::CTaskOptimizeParams params(NJIX::VP_ADDDEFAULT);
  params.Add("ProcessUsingBrushes", NJIX::CRef(true));
  if (TakePinMapEnabled(brush))
    params.Add("PinMapName", NJIX::CRef("Pin"));
  params.Add("KeepMetric", NJIX::CRef(keepMetric));
  params.SetPrimType(type);
  params.Add("Iterations", NJIX::CRef(1));
  // The definition declares a double: an integer here would reach the task and the log as one.
  params.Add("AngleDistanceMix", NJIX::CRef(1.0));
  params.Add("Mix", NJIX::CRef(brush.GetDouble("Pressure")));
  return params;
}

NJIX::CBrush CopyBrush(const NJIX::CVal& vars, const std::string& path)
{
  if (!vars.Exists(path))
    return NJIX::CBrush(NJIX::VP_ADDDEFAULT);
  const NJIX::CRef copy(vars.Get(path).Clone());
  // A stored value that is already a CBrush is returned as one; any other table goes through
  // CBrush's converting constructor. The CRef holds the clone while the result is built from it.
  if (const auto* brush = dynamic_cast<const NJIX::CBrush*>(copy.Ptr()))
    return *brush;
  return NJIX::CBrush(*copy);
}

NJIX::CBrush DeformBrush(int toolMode, const NJIX::CVal& vars)
{
  const char* const path = toolMode == CEditMode::TOOL_SPREAD  ? "Brushes.Spread"
                           : toolMode == CEditMode::TOOL_PINCH ? "Brushes.Pinch"
                           : toolMode == CEditMode::TOOL_DRAG  ? "Brushes.Drag"
                                                               : nullptr;
  return path == nullptr ? NJIX::CBrush(NJIX::VP_ADDDEFAULT) : CopyBrush(vars, path);
}

// Unlike the unfold and optimise builders, this one takes the brush as const: the pin-map key is
// read but stays in it. With nothing selected the stroke works on islands and sets no selection
// mask.
NJIX::CTaskDeformParams DeformBrushParams(const CEditMode& mode, const SDeformBrushContext& context,
                                          const NJIX::CVal& brush, bool start, const NJIX::CVal& record)
{
  NJIX::CTaskDeformParams params(NJIX::VP_ADDDEFAULT);
  if (context.nonEmptySelection) {
    params.Add("PrimType", NJIX::CRef(context.primTypeName));
    params.Add("UseSelectionMask", NJIX::CRef(true));
  } else {
    params.Add("PrimType", NJIX::CRef("Island"));
  }
  params.Add("WorkingSet", NJIX::CRef(context.workingSet));
  // Dereferenced on every call, while the context's default is null, so the caller must set prefs
  // first.
  const NJIX::CVal& prefs = *context.prefs;
  const bool realTime = prefs.GetBool("Deform.RealTimeOn");
  if (realTime)
    NMoveOps::AddRealTimeOptimize(params, mode, prefs);
  if (brush.Exists(kPinMapEnabled) && brush.GetBool(kPinMapEnabled))
    params.Add("PinMapName", NJIX::CRef("Pin"));
  // Only a stroke's start asks for optimising on each update, and only with real-time deform on;
  // the end parameters leave the key out.
  if (start && realTime)
    params.Add("ApplyOptimizeOnUpdate", NJIX::CRef(true));
  params.Add("BrushStroke", NJIX::CRef(record.Clone()));
  return params;
}

double DeformBrushScale(int toolMode)
{
  // Touches compound if each one scales the result of the last: two spread touches give 1.1 * 1.1
  // = 1.21.
  return toolMode == CEditMode::TOOL_SPREAD ? 1.1 : toolMode == CEditMode::TOOL_PINCH ? 0.9 : 1.0;
}

std::optional<std::string> BrushSizeEntry(int toolMode)
{
  if (toolMode == CEditMode::TOOL_SELECT)
    return std::string("Vars.Proportional.FallOffDistance");
  // The range test relies on the brush modes being numbered without gaps from TOOL_DENSITY to
  // TOOL_DRAG; a mode inserted between them would get a radius entry too.
  if (toolMode >= CEditMode::TOOL_DENSITY && toolMode <= CEditMode::TOOL_DRAG)
    return std::string("Vars.Brushes.") + CEditMode::ToolModeName(CEditMode::TOOLMODES(toolMode)) + ".Radius";
  return std::nullopt;
}

double BrushWheelFactor(int wheelRotation)
{
  // The factors are not inverses: one turn each way leaves 1.2 * 0.8 = 0.96 of the size.
  return wheelRotation > 0 ? 1.2 : 0.8;
}

double MagicWandAngleStep(double angle, int wheelRotation)
{
  // Clamped after the step: 0.5 turned down gives -0.5 and so 0, and the next turn up gives 1.
  return std::max(angle + (wheelRotation > 0 ? 1.0 : -1.0), 0.0);
}

}
