#pragma once

#include "lib/params/CTaskParams.h"

#include <string>

namespace NJIX {

class CBrush;

// Parameters of the unfold task (flattening, also by brush). Defaults:
// "PrimType" "Edge", "WorkingSet" "Visible", "StopIfZeroMix" false, "Mix" 1.0,
// "RoomSpace" 0.0, "MinAngle" 0.00001, "PreIterations" 5,
// "StopIfOutOFDomain" false. "BrushStroke" exists only once a touch was added
// or given; its entries are validated when a brush is built from them.
class CTaskUnfoldParams : public CVal {
public:
  // --- record (see CTaskParams.h)
  static CRef Definition();
  static std::string Brief();
  explicit CTaskUnfoldParams(const CVal& given);
  explicit CTaskUnfoldParams(VALPROPS mask);
  CTaskUnfoldParams(const CTaskUnfoldParams& other) = default;
  ~CTaskUnfoldParams() override;
  CVal* Clone() const override;

  // --- accessors
  // Writes the kind's name into "PrimType" (CExBadType naming "PrimType" when
  // it is no string, CExNotFound when absent).
  void SetPrimType(PRIMTYPES type);
  // "PrimType" as a kind; unknown names (and "Default") give 0.
  PRIMTYPES GetPrimType() const;
  // Appends a clone of `brush` to params' "BrushStroke" (created empty when
  // absent) as "Brush" + the stroke's child count.
  static void AddBrushTouch(CVal& params, const CBrush& brush);
};

// Parameters of the optimise task (distortion reduction, also by brush).
// Defaults: "PrimType" "Edge", "WorkingSet" "Visible", "Mix" 1.0,
// "AngleDistanceMix" 1.0, "RoomSpace" 0.0, "MinAngle" 0.00001.
class CTaskOptimizeParams : public CVal {
public:
  // --- record (see CTaskParams.h)
  static CRef Definition();
  static std::string Brief();
  explicit CTaskOptimizeParams(const CVal& given);
  explicit CTaskOptimizeParams(VALPROPS mask);
  CTaskOptimizeParams(const CTaskOptimizeParams& other) = default;
  ~CTaskOptimizeParams() override;
  CVal* Clone() const override;

  // --- accessors (as CTaskUnfoldParams)
  void SetPrimType(PRIMTYPES type);
  PRIMTYPES GetPrimType() const;
  static void AddBrushTouch(CVal& params, const CBrush& brush);
  // "Start" when present, else 0.0; CExBadType when it does not convert to
  // double.
  double GetStart() const;
};

// Parameters of the deform task (interactive transforms, proportional
// editing, brush spread, pinch and drag, grid and axis alignments). Defaults:
// "WorkingSet" "Visible", "PrimType" "Edge".
class CTaskDeformParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskDeformParams(const CVal& given);
  explicit CTaskDeformParams(VALPROPS mask);
  CTaskDeformParams(const CTaskDeformParams& other) = default;
  ~CTaskDeformParams() override;
  CVal* Clone() const override;
};

// Parameters of the map-painting task. Its definition holds values, not
// lines: "PaintMode" 0, "BrushStroke" {} and "MapName" "" are defaults;
// "Occlusion" {}, "WorkingSet" "Visible", "Use3D" false, "UseNormal" true and
// "UseRayCast" true are declared without default. It keeps CVal's Clone (a
// clone is a plain table) and has no Brief.
class CTaskPaintParams : public CVal {
public:
  static CRef Definition();
  // The given table validated against the definition.
  explicit CTaskPaintParams(const CVal& given);
  // A copy of the whole definition: every entry with its declared value.
  CTaskPaintParams();
  CTaskPaintParams(const CTaskPaintParams& other) = default;
  ~CTaskPaintParams() override;
};

}  // namespace NJIX
