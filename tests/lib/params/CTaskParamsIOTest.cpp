/*
 * Checks the import, export and raster-export parameter records against the definition lines and
 * defaults they are expected to have. The first test pairs a record type with its lines, a count
 * of keys that have no line, and a table of defaults, then hands each row to a shared checker. The
 * other two build records straight from small tables to pin single cases: nested defaults are not
 * filled in and nested keys are not checked, while top-level defaults are added, decide the stored
 * type and come first in the key order.
 */
#include "lib/params/CTaskParamsIO.h"

#include "lib/core/TaskConstants.h"
#include "tests/lib/TaskParamsChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace NJIX;
using NTaskParamsChecks::Keys;
using NTaskParamsChecks::RecordCase;
using NTaskParamsChecks::Table;

// The number after a line list counts the parent tables that exist in the definition without a
// line of their own: 1 for import, 2 for export, 0 for raster export. Adding a nested line whose
// parent has no line means raising it. The last argument holds the top-level defaults; Table({})
// says that none are expected, even where a nested key has one.
TEST(CTaskParamsIO, EveryRecordFollowsItsLinesAndSharesTheRecordBehaviour) {
  const std::vector<NTaskParamsChecks::SRecordCase> records = {
      // "File.FBX" has no line of its own.
      RecordCase<CTaskImportParams>("CTaskImportParams",
                                    {T_IMPORT_DATA,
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
                                     T_IMPORT_FILE_UP_AXIS},
                                    1, Table({})),
      // "IndexTable" and "File.FBX" have no line of their own.
      RecordCase<CTaskExportParams>("CTaskExportParams",
                                    {T_EXPORT_FILE,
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
                                     T_EXPORT_FILE_FBX_DONT_RECYCLE_UV_ELEMENTS},
                                    2, Table({})),
      RecordCase<CTaskRasterExportParams>(
          "CTaskRasterExportParams",
          {T_RASTEREXPORT_WORKING_SET, T_RASTEREXPORT_FILEPATH, T_RASTEREXPORT_WIDTH, T_RASTEREXPORT_HEIGHT,
           T_RASTEREXPORT_WIDTH_HEIGHT_UNIT, T_RASTEREXPORT_PRINT_RESOLUTION, T_RASTEREXPORT_PRINT_RESOLUTION_UNIT,
           T_RASTEREXPORT_CROPPING_BOX, T_RASTEREXPORT_FRONTIER_ONLY, T_RASTEREXPORT_SELECTED_ISLANDS,
           T_RASTEREXPORT_NO_EXPORT_IF_EMPTY, T_RASTEREXPORT_LZW},
          0,
          Table({{"WorkingSet", CRef("Visible")},
                 {"Width", CRef(512.0)},
                 {"Height", CRef(512.0)},
                 {"WidthHeightUnit", CRef("px")},
                 {"PrintResolution", CRef(72.0)},
                 {"PrintResolutionUnit", CRef("px/cm")}})),
  };
  for (const auto& record : records) NTaskParamsChecks::ExpectRecordBehaviour(record);
}

// With File.Path as the sole input, the import record equals its input and File.UpAxis stays
// absent. Code that reads a nested key therefore has to cope with its absence.
TEST(CTaskParamsIO, ImportAddsNoNestedDefault) {
  const CRef given = Table({{"File", Table({{"Path", CRef("/tmp/in.obj")}})}});
  const CTaskImportParams record(*given);
  EXPECT_TRUE(record == *given);
  EXPECT_FALSE(record.Exists("File.UpAxis"));

  // Map tables under "Data.Maps" are whatever the caller sends.
  const CRef maps = Table({{"Maps", Table({{"Pin", Table({{"Anything", CRef(true)}})}})}});
  // "Data" is a declared name, and that is enough: the made-up key three levels below it is kept
  // and can be read by its dotted path.
  const CTaskImportParams data(*Table({{"Data", maps}}));
  EXPECT_TRUE(data.GetBool("Data.Maps.Pin.Anything"));
}

TEST(CTaskParamsIO, RasterExportConvertsTheSizeAndListsDefaultsFirst) {
  // FilePath is given first yet ends up last, because the six keys with defaults come first and
  // keys without one follow. Width has a default, so the given 1024 takes that place instead of
  // moving to the end.
  const CTaskRasterExportParams record(*Table({{"FilePath", CRef("/tmp/uv.jpg")}, {"Width", CRef(1024)}}));
  EXPECT_EQ(Keys(record), (std::vector<std::string>{"WorkingSet", "Width", "Height", "WidthHeightUnit",
                                                    "PrintResolution", "PrintResolutionUnit", "FilePath"}));
  // The default 512.0 is a double, so the int 1024 is stored as 1024.0 and GetDouble works whether
  // the caller sent an int or a double. Height was not given and keeps 512.0.
  EXPECT_EQ(record.Get("Width").GetType(), VT_DOUBLE);
  EXPECT_EQ(record.GetDouble("Width"), 1024.0);
  EXPECT_EQ(record.GetDouble("Height"), 512.0);
}

}  // namespace
