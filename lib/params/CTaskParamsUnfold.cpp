/*
 * Defines the records for flattening, optimising, deforming and painting, each a CVal table filled
 * through its class's Definition(). The first three get their definition from lists of lines,
 * while the paint record assembles its own from values. Unfold and optimise share one helper that
 * appends brush touches to "BrushStroke", so strokes have the same layout in both. A touch is
 * added to an already built table, after the constructor's check has run.
 */
#include "lib/params/CTaskParamsUnfold.h"

#include "lib/params/CTaskParamsBrush.h"
#include "lib/core/TaskConstants.h"

namespace NJIX {

namespace {

const std::string kPrimType = "PrimType";
// Also names the stroke in the paint definition, so changing it moves the key for painting as well
// as for the touches added below.
const std::string kBrushStroke = "BrushStroke";
const std::string kStart = "Start";

// Shared by the unfold and optimise records: one touch appended to a stroke.
void AppendBrushTouch(CVal& params, const CBrush& brush) {
  // The table has to exist before its size is read on the next line, and a record starts without
  // one unless a stroke was given.
  if (!params.Exists(kBrushStroke)) params.Add(kBrushStroke, CRef(VT_TABLE, VP_NONE));
  // The count before the addition is the new number: the first touch becomes "Brush0", the third
  // "Brush2". Names stay unique only while the entries are numbered without gaps; with just
  // "Brush0" and "Brush2" left, the count of 2 would name "Brush2" again.
  const std::size_t index = params.GetTable(kBrushStroke).Size();
  // The dotted path places the entry inside the stroke table. Since a clone is stored, the caller
  // may change or destroy its own brush afterwards.
  params.Add(kBrushStroke + ".Brush" + std::to_string(index), CRef(brush.Clone()));
}

}  // namespace

// ---------------------------------------------------------------- unfold

CRef CTaskUnfoldParams::Definition() {
  return NTaskParams::BuildDefinition({
      T_UNFOLD_DISPLAY_LEVEL,
      T_UNFOLD_PRIM_TYPE,
      T_UNFOLD_WORKING_SET,
      T_UNFOLD_PROCESS_SELECTION,
      T_UNFOLD_IDS,
      T_UNFOLD_PROCESS_USING_BRUSHES,
      T_UNFOLD_PIN_MAP_NAME,
      T_UNFOLD_STOP_IF_ZERO_MIX,
      T_UNFOLD_DISABLE_OPTIMIZE,
      T_UNFOLD_BORDER_INTERSECTIONS,
      T_UNFOLD_TRIANGLE_FLIPS,
      T_UNFOLD_EXPORT_VERT_IDS,
      T_UNFOLD_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS,
      T_UNFOLD_MIX,
      T_UNFOLD_ITERATIONS,
      T_UNFOLD_ROOMSPACE,
      T_UNFOLD_MIN_ANGLE,
      T_UNFOLD_FREE_SELECTION_BORDERS,
      T_UNFOLD_FILL_HOLES,
      T_UNFOLD_PROCESS_ALL_IF_NONE_SELECTED,
      T_UNFOLD_PRE_ITERATIONS,
      T_UNFOLD_STOP_IF_OUT_DOMAIN,
      T_UNFOLD_PROCESS_JUST_CUT,
      T_UNFOLD_PROCESS_NON_FLATS,
      T_UNFOLD_BRUSH_STROKE,
  });
}
std::string CTaskUnfoldParams::Brief() {
  return "Flatten 3d or re-flatten already flattened geometry while minimizing the stretching and distorsions";
}
CTaskUnfoldParams::CTaskUnfoldParams(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}
// With VP_ADDDEFAULT as the mask this gives the record of defaults alone, the way
// CTaskSelectParams uses its own mask constructor.
CTaskUnfoldParams::CTaskUnfoldParams(VALPROPS mask) : CVal(*NTaskParams::Filter(Definition(), mask)) {}
CTaskUnfoldParams::~CTaskUnfoldParams() = default;
CVal* CTaskUnfoldParams::Clone() const { return NTaskParams::CloneRecord(*this); }
void CTaskUnfoldParams::SetPrimType(PRIMTYPES type) { NTaskParams::SetPrimType(*this, kPrimType, type); }
PRIMTYPES CTaskUnfoldParams::GetPrimType() const { return NTaskParams::GetPrimType(*this, kPrimType); }
// Static and taking a CVal, so it works on a plain table as well as on a finished record. The
// touch is not checked against Definition() here.
void CTaskUnfoldParams::AddBrushTouch(CVal& params, const CBrush& brush) { AppendBrushTouch(params, brush); }

// ---------------------------------------------------------------- optimise

CRef CTaskOptimizeParams::Definition() {
  // This list stands apart from the unfold one even where the keys match, so a key meant for both
  // tasks must be added to each.
  return NTaskParams::BuildDefinition({
      T_OPTIMIZE_PRIM_TYPE,
      T_OPTIMIZE_WORKING_SET,
      T_OPTIMIZE_PROCESS_SELECTION,
      T_OPTIMIZE_PROCESS_JUST_CUT,
      T_OPTIMIZE_IDS,
      T_OPTIMIZE_PROCESS_USING_BRUSHES,
      T_OPTIMIZE_PIN_MAP_NAME,
      T_OPTIMIZE_BORDER_INTERSECTIONS,
      T_OPTIMIZE_TRIANGLE_FLIPS,
      T_OPTIMIZE_EXPORT_VERT_IDS,
      T_OPTIMIZE_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS,
      T_OPTIMIZE_MIX,
      T_OPTIMIZE_ANGLE_DISTANCE_MIX,
      T_OPTIMIZE_KEEP_METRIC,
      T_OPTIMIZE_ITERATIONS,
      T_OPTIMIZE_ROOMSPACE,
      T_OPTIMIZE_MIN_ANGLE,
      T_OPTIMIZE_FREE_SELECTION_BORDERS,
      T_OPTIMIZE_FILL_HOLES,
      T_OPTIMIZE_PROCESS_ALL_IF_NONE_SELECTED,
      T_OPTIMIZE_BRUSH_STROKE,
      T_OPTIMIZE_START,
      T_OPTIMIZE_WANTED_UV_AREA,
      T_OPTIMIZE_DISPLAY_LEVEL,
  });
}
std::string CTaskOptimizeParams::Brief() { return "Deform the geometry to reduce stretching"; }
CTaskOptimizeParams::CTaskOptimizeParams(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}
CTaskOptimizeParams::CTaskOptimizeParams(VALPROPS mask) : CVal(*NTaskParams::Filter(Definition(), mask)) {}
CTaskOptimizeParams::~CTaskOptimizeParams() = default;
CVal* CTaskOptimizeParams::Clone() const { return NTaskParams::CloneRecord(*this); }
void CTaskOptimizeParams::SetPrimType(PRIMTYPES type) { NTaskParams::SetPrimType(*this, kPrimType, type); }
PRIMTYPES CTaskOptimizeParams::GetPrimType() const { return NTaskParams::GetPrimType(*this, kPrimType); }
void CTaskOptimizeParams::AddBrushTouch(CVal& params, const CBrush& brush) { AppendBrushTouch(params, brush); }
// The presence test comes first because "Start" has no default, so a record made without it has
// nothing to convert.
double CTaskOptimizeParams::GetStart() const { return Exists(kStart) ? GetDouble(kStart) : 0.0; }

// ---------------------------------------------------------------- deform

CRef CTaskDeformParams::Definition() {
  // "PrimType" and the stroke are declared here too, but this class offers no accessors for them;
  // users read the keys from the table directly.
  return NTaskParams::BuildDefinition({
      T_DEFORM_WORKING_SET,
      T_DEFORM_PRIMTYPE,
      T_DEFORM_CENTER_MODE,
      T_DEFORM_USE_SELECTION_MASK,
      T_DEFORM_PIN_MAP_NAME,
      T_DEFORM_TRANSFORM,
      T_DEFORM_RESET_ISLANDS_SCALE,
      T_DEFORM_IDS,
      T_DEFORM_PROPORTIONAL_FALLOFF_DISTANCE,
      T_DEFORM_PROPORTIONAL_FALLOFF_PROFILE_TYPE,
      T_DEFORM_BRUSH_STROKE,
      T_DEFORM_GEOMETRICAL,
      T_DEFORM_INTERVAL_SIZE,
      T_DEFORM_GRID_SIZE,
      T_DEFORM_GRID_OFFSET,
      T_DEFORM_AXIS_POSITION,
      T_DEFORM_ROTATION,
      T_DEFORM_OPTIMIZE,
      T_DEFORM_ELASTIC_MODE,
      T_DEFORM_APPLY_OPTIMIZE_ON_UPTADE,
      T_DEFORM_PROCESS_SELECTION,
  });
}
std::string CTaskDeformParams::Brief() {
  return "Deform or transform the selected uv coordinates using specified algorithms";
}
CTaskDeformParams::CTaskDeformParams(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}
CTaskDeformParams::CTaskDeformParams(VALPROPS mask) : CVal(*NTaskParams::Filter(Definition(), mask)) {}
CTaskDeformParams::~CTaskDeformParams() = default;
CVal* CTaskDeformParams::Clone() const { return NTaskParams::CloneRecord(*this); }

// ---------------------------------------------------------------- paint

CRef CTaskPaintParams::Definition() {
  // The flag on each entry decides what a bare record holds: the three entries marked
  // VP_ADDDEFAULT are filled in by validation, while the five marked VP_NONE are merely allowed
  // and appear when given.
  CRef definition(VT_TABLE, VP_NONE);
  definition->Add("PaintMode", CRef(0, VP_ADDDEFAULT));
  definition->Add(kBrushStroke, CRef(VT_TABLE, VP_ADDDEFAULT));
  definition->Add("Occlusion", CRef(VT_TABLE, VP_NONE));
  definition->Add("WorkingSet", CRef(sWORKING_SET_VISIBLE, VP_NONE));
  // Spelled as a std::string because CRef also takes a bool, to which a bare literal could
  // convert.
  definition->Add("MapName", CRef(std::string(), VP_ADDDEFAULT));
  definition->Add("Use3D", CRef(false, VP_NONE));
  definition->Add("UseNormal", CRef(true, VP_NONE));
  definition->Add("UseRayCast", CRef(true, VP_NONE));
  return definition;
}
// Code reading a record made this way must allow for absent keys such as "UseNormal", whose
// declared value of true is not filled in.
CTaskPaintParams::CTaskPaintParams(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}
// Skips Validate and Filter, so all eight entries are present, including the five without default.
// Validating an empty table yields only the three defaults, so the two constructors are not
// interchangeable.
CTaskPaintParams::CTaskPaintParams() : CVal(*Definition()) {}
CTaskPaintParams::~CTaskPaintParams() = default;

}  // namespace NJIX
