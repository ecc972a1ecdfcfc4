/*
 * Declares the keys that mesh import, mesh export and raster export accept, and builds their
 * records through the shared steps of NTaskParams. Each class supplies its list of lines; Validate
 * or Filter turns it into the table that the CVal base copies. No file or mesh is touched here:
 * the records only carry settings to the tasks.
 */
#include "lib/params/CTaskParamsIO.h"

#include "lib/core/TaskConstants.h"

namespace NJIX {

using NTaskParams::BuildDefinition;
using NTaskParams::CloneRecord;
using NTaskParams::Filter;
using NTaskParams::Validate;

// ---------------------------------------------------------------- import

CRef CTaskImportParams::Definition() {
  // Lines are added in list order, so the tables "Data" and "File" are declared before the keys
  // beneath them. Put a new nested line after its table's line.
  return BuildDefinition({
      T_IMPORT_DATA,
      T_IMPORT_FILE,
      T_IMPORT_DATA_POLY_SIZES,
      T_IMPORT_DATA_POLY_XYZ_IDS,
      T_IMPORT_DATA_TRIANGLES_XYZ_IDS,
      T_IMPORT_DATA_COORDS_XYZ,
      T_IMPORT_DATA_COORDS_UVW,
      T_IMPORT_DATA_POLY_UVW_IDS,
      T_IMPORT_DATA_UNMAPPED_POLY_IDS,
      T_IMPORT_DATA_MAPS,
      T_IMPORT_DATA_USE_IMPORTED_UVW_POLYGONS,
      T_IMPORT_DATA_COORDS_UVW_PARTIAL,
      T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH,
      T_IMPORT_FILE_PATH,
      T_IMPORT_FILE_FBX_USE_UV_SET_NAMES,
      T_IMPORT_FILE_XYZ,
      T_IMPORT_FILE_XYZ_UVW,
      T_IMPORT_FILE_UVW_PROPS,
      T_IMPORT_FILE_IMPORT_GROUPS,
      T_IMPORT_NORMALIZE_UVW,
      T_IMPORT_FILE_UP_AXIS,
  });
}
std::string CTaskImportParams::Brief() { return "Import mesh from a file or by provided vectors data"; }
// A misspelt key under "File" or "Data" passes unnoticed here, while one at the top level raises
// CExNotFound.
CTaskImportParams::CTaskImportParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
// Filter keeps a table only when it carries a bit of the mask itself. With VP_ADDDEFAULT "File" is
// therefore dropped together with "File.UpAxis", although that entry has a default.
CTaskImportParams::CTaskImportParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskImportParams::~CTaskImportParams() = default;
CVal* CTaskImportParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- export

CRef CTaskExportParams::Definition() {
  // As in the import list, the "File" and "Data" tables precede their children.
  return BuildDefinition({
      T_EXPORT_FILE,
      T_EXPORT_DATA,
      T_EXPORT_FILE_PATH,
      T_EXPORT_FILE_UVW_PROPS,
      T_EXPORT_FILE_UVW_IN_XYZ,
      T_EXPORT_FILE_UVW_IN_XYZ_CROPPING_BOX,
      T_EXPORT_INDEX_TABLE_VERTEX_IDS_TO_ISLAND_IDS,
      T_EXPORT_INDEX_TABLE_POLYGON_IDS_TO_ISLAND_IDS,
      T_EXPORT_FILE_FBX_COMPATIBILITY,
      T_EXPORT_FILE_FBX_FORMAT_DESCRIPTOR,
      T_EXPORT_FILE_FBX_USE_UV_SET_NAMES,
      T_EXPORT_FILE_FBX_PARTIAL_UV_SETS,
      T_EXPORT_FILE_FBX_DELETE_UNUSED_UV_SETS,
      T_EXPORT_DATA_USE_IMPORTED_UVW_POLYGONS,
      T_EXPORT_REFRAME_BOX,
      T_EXPORT_FILE_FBX_DONT_RECYCLE_UV_ELEMENTS,
  });
}
std::string CTaskExportParams::Brief() { return "Export mesh data into file or into data structures"; }
CTaskExportParams::CTaskExportParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
// No line has a default, so VP_ADDDEFAULT gives a record without entries.
CTaskExportParams::CTaskExportParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskExportParams::~CTaskExportParams() = default;
CVal* CTaskExportParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- raster export

CRef CTaskRasterExportParams::Definition() {
  return BuildDefinition({
      T_RASTEREXPORT_WORKING_SET,
      T_RASTEREXPORT_FILEPATH,
      T_RASTEREXPORT_WIDTH,
      T_RASTEREXPORT_HEIGHT,
      T_RASTEREXPORT_WIDTH_HEIGHT_UNIT,
      T_RASTEREXPORT_PRINT_RESOLUTION,
      T_RASTEREXPORT_PRINT_RESOLUTION_UNIT,
      T_RASTEREXPORT_CROPPING_BOX,
      T_RASTEREXPORT_FRONTIER_ONLY,
      T_RASTEREXPORT_SELECTED_ISLANDS,
      T_RASTEREXPORT_NO_EXPORT_IF_EMPTY,
      T_RASTEREXPORT_LZW,
  });
}
std::string CTaskRasterExportParams::Brief() { return "Export the UV layout into a raster image file"; }
// Each missing key gets its own default: a table with only "Width" 1024.0 keeps "Height" at 512.0.
// Values and units are separate keys too, so changing "PrintResolutionUnit" alone leaves the
// number 72.0 and does not convert it.
CTaskRasterExportParams::CTaskRasterExportParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskRasterExportParams::CTaskRasterExportParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskRasterExportParams::~CTaskRasterExportParams() = default;
CVal* CTaskRasterExportParams::Clone() const { return CloneRecord(*this); }

}  // namespace NJIX
