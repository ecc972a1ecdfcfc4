#pragma once

#include "lib/params/CTaskParams.h"

#include <string>

namespace NJIX {

// Parameters of the import task: a mesh from "File" (path and reading
// switches) or from the arrays under "Data". No default reaches a validated
// record: "File.UpAxis" ("y") sits under the table "File", which has none, so
// the task uses "y" when it is absent. Nested keys are not checked here.
class CTaskImportParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskImportParams(const CVal& given);
  explicit CTaskImportParams(VALPROPS mask);
  CTaskImportParams(const CTaskImportParams& other) = default;
  ~CTaskImportParams() override;
  CVal* Clone() const override;
};

// Parameters of the export task: to a file ("File") or back into arrays
// ("Data", "IndexTable" switches). No defaults.
class CTaskExportParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskExportParams(const CVal& given);
  explicit CTaskExportParams(VALPROPS mask);
  CTaskExportParams(const CTaskExportParams& other) = default;
  ~CTaskExportParams() override;
  CVal* Clone() const override;
};

// Parameters of the raster export of the UV layout. Defaults: "WorkingSet"
// "Visible", "Width" and "Height" 512.0 in "WidthHeightUnit" "px",
// "PrintResolution" 72.0 in "PrintResolutionUnit" "px/cm".
class CTaskRasterExportParams : public CVal {
public:
  static CRef Definition();
  static std::string Brief();
  explicit CTaskRasterExportParams(const CVal& given);
  explicit CTaskRasterExportParams(VALPROPS mask);
  CTaskRasterExportParams(const CTaskRasterExportParams& other) = default;
  ~CTaskRasterExportParams() override;
  CVal* Clone() const override;
};

}  // namespace NJIX
