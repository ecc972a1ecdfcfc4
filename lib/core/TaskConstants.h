/*
 * Supplies the fixed texts by which scripts, files and the library name tasks and their data; it
 * holds constants only, no logic. The prefix tells the role: TN_ is a bare task name, T_ a
 * parameter, TO_ an output, TI_ an internal location and D_ an entry of a data record. A dot in a
 * path steps into a nested table, so "Loop.MaxNum" is the entry MaxNum inside Loop. No constant is
 * built from another, so their order in the header has no effect.
 */
#pragma once

// Task names, definition lines of task parameters, outputs and data records,
// and a few fixed tree paths, shared by the library and the application so
// that every key is spelled the same on both sides. A definition line reads
// '#', path, type name, optional default, optional properties joined by '|'.
//
// Each constant has internal linkage: every unit that includes this header
// builds its own copy during its static initialisation, before the unit's own
// later static objects, so they are safe to use from those. Equal texts under
// different names are distinct constants. A few names differ from the key
// they declare (T_MOVE_MODE declares "Geometrical"): the texts are what
// scripts and files use, so they are never respelled.

#include "lib/core/PrimTypeNames.h"

#include <string>

namespace NJIX {

// Data map record, the entries of a per-primitive data map node (NJIX::CDataMap).
static const std::string D_DATAMAP_PRIMTYPE = "#PrimType string \"Vertex\"";
static const std::string D_DATAMAP_DATA = "#Data doubles";
static const std::string D_DATAMAP_SIZE = "#Size int 1";
// Numeric defaults are written to suit the type: a double carries a decimal point (0.0, 1.0,
// 512.0), an int does not (1, 5, 9999). Keep that form when changing one.
static const std::string D_DATAMAP_DEFAULT_VALUE = "#DefaultValue double 0.0";
static const std::string D_DATAMAP_MAX_VALUE = "#MaxValue double";
static const std::string D_DATAMAP_MIN_VALUE = "#MinValue double";
// The escaped quotes belong to the text: the stored line reads #ScaleType string "Normalized".
// String defaults throughout the header are quoted this way, which keeps them apart from a
// property word that may follow.
static const std::string D_DATAMAP_SCALE_TYPE = "#ScaleType string \"Normalized\"";
// The entry is called MergeMode in the data, although the constant says WELD_MODE; search for both
// when tracing its use.
static const std::string D_DATAMAP_WELD_MODE = "#MergeMode string \"Average\"";

// Brush record, the entries of a brush (NJIX::CBrush).
static const std::string D_BRUSH_CENTER = "#Center vector3d 0.0";
static const std::string D_BRUSH_RADIUS = "#Radius double 1.0";
static const std::string D_BRUSH_PRESSURE = "#Pressure double 1.0";
static const std::string D_BRUSH_PROFILE_TYPE = "#ProfileType int 5";
// The word none stands in the type position, where it is itself a type name (NameToType maps it to
// index 0). It does not mean that a default is missing. T_SET_LIB_DATA_VALUE is declared the same
// way.
static const std::string D_BRUSH_VALUE = "#Value none";
// This table and the Apex and Height entries below are siblings at the top of the record. In the
// Select task the similarly named keys sit one level down, as PyramidalFrustum.Apex and
// PyramidalFrustum.Height, so the texts cannot be swapped.
static const std::string D_BRUSH_PYRAMIDAL_FRUSTRUM = "#PyramidalFrustum table";
static const std::string D_BRUSH_APEX = "#Apex vector3d";
static const std::string D_BRUSH_HEIGHT = "#Height double";

// Per-element pack properties: entries an island, a tile or an island group may carry for packing.
static const std::string D_PACK_ELEM_PROPERTIES_LAYOUT_SCALING_MODE = "#LayoutScalingMode int";
// None of these per-element lines has a default, so each states path and type but supplies no
// value. Many texts equal those of the Pack task, for example "#Rotate.Mode int" in
// T_PACK_ROTATE_MODE; a change to a shared key must be made in both groups to keep them equal.
static const std::string D_PACK_ELEM_PROPERTIES_SCALING_MODE = "#Scaling.Mode int";
static const std::string D_PACK_ELEM_PROPERTIES_ROTATE_MODE = "#Rotate.Mode int";
static const std::string D_PACK_ELEM_PROPERTIES_ROTATE_MIN = "#Rotate.Min double";
static const std::string D_PACK_ELEM_PROPERTIES_ROTATE_MAX = "#Rotate.Max double";
static const std::string D_PACK_ELEM_PROPERTIES_ROTATE_STEP = "#Rotate.Step double";
static const std::string D_PACK_ELEM_PROPERTIES_MAX_MUTATIONS = "#MaxMutations int";
static const std::string D_PACK_ELEM_PROPERTIES_RESOLUTION = "#Resolution int";
static const std::string D_PACK_ELEM_PROPERTIES_ACCURACY = "#Accuracy double";
static const std::string D_PACK_ELEM_PROPERTIES_SPACING_SIZE = "#SpacingSize double";
static const std::string D_PACK_ELEM_PROPERTIES_MARGIN_SIZE = "#MarginSize double";
static const std::string D_PACK_ELEM_PROPERTIES_DISPLAY_LEVEL = "#DisplayLevel int";
// Declares the container of Scaling.Mode as a table; LayoutScalingMode has no dot and so lies
// outside it. The Pack task declares only the dotted entries, with no line for the table itself.
static const std::string D_PACK_ELEM_PROPERTIES_SCALING = "#Scaling table";
static const std::string D_PACK_ELEM_PROPERTIES_ROTATE = "#Rotate table";

// Event listener paths, the paths at which the library object keeps its two event listeners.
static const std::string EVENT_LISTENER_PATH_ROOTGROUP = "Mesh.RootGroup";
// Like the path above, this has no leading '#' and no type name: it is a plain tree path, not a
// definition line, and is not interchangeable with the D_ and T_ texts.
static const std::string EVENT_LISTENER_PATH_DATASELECT = "Mesh.DataSelect";

// Task "Init": its name and its parameters.
static const std::string TN_INIT = "Init";
static const std::string T_INIT_UNDO_HISTORY_SIZE = "#UndoHistorySize int";

// Task "Import": its name and its parameters.
static const std::string TN_IMPORT = "Import";
static const std::string T_IMPORT_DATA_POLY_SIZES = "#Data.PolySizes ints";
static const std::string T_IMPORT_DATA_POLY_XYZ_IDS = "#Data.PolyXYZIDs ints";
static const std::string T_IMPORT_DATA_TRIANGLES_XYZ_IDS = "#Data.TriangleXYZID ints";
static const std::string T_IMPORT_DATA_COORDS_XYZ = "#Data.CoordsXYZ doubles";
// CoordsUVW, PolyUVWIDs and PolySizes carry the same path and type here as in the Export outputs,
// so a change to one of these keys on one side breaks the match between what Export declares and
// what Import declares.
static const std::string T_IMPORT_DATA_COORDS_UVW = "#Data.CoordsUVW doubles";
static const std::string T_IMPORT_DATA_POLY_UVW_IDS = "#Data.PolyUVWIDs ints";
static const std::string T_IMPORT_DATA_UNMAPPED_POLY_IDS = "#Data.UnmappedPolyIDs ints";
static const std::string T_IMPORT_DATA_MAPS = "#Data.Maps table";
static const std::string T_IMPORT_DATA_USE_IMPORTED_UVW_POLYGONS = "#Data.UseImportedUVWPolygons bool";
static const std::string T_IMPORT_DATA_COORDS_UVW_PARTIAL = "#Data.CoordsUVWPartial table";
static const std::string T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH = "#Data.CoordsUVWInternalPath string";
static const std::string T_IMPORT_FILE_PATH = "#File.Path string";
// Lies two tables deep, File then FBX. No line in this header declares File.FBX itself as a table,
// in this task or in Export; only its entries are declared.
static const std::string T_IMPORT_FILE_FBX_USE_UV_SET_NAMES = "#File.FBX.UseUVSetNames bool";
static const std::string T_IMPORT_FILE_XYZ = "#File.XYZ bool";
static const std::string T_IMPORT_FILE_XYZ_UVW = "#File.XYZUVW bool";
static const std::string T_IMPORT_FILE_UVW_PROPS = "#File.UVWProps bool";
static const std::string T_IMPORT_FILE_IMPORT_GROUPS = "#File.ImportGroups bool";
static const std::string T_IMPORT_NORMALIZE_UVW = "#NormalizeUVW bool";
// The only Import entry with a default. The value is the lower-case letter y in quotes, so a
// comparison with "Y" fails unless it ignores case.
static const std::string T_IMPORT_FILE_UP_AXIS = "#File.UpAxis string \"y\"";
static const std::string T_IMPORT_DATA = "#Data table";
static const std::string T_IMPORT_FILE = "#File table";

// Task "Export": its name and its parameters and outputs.
static const std::string TN_EXPORT = "Export";
static const std::string T_EXPORT_FILE = "#File table";
static const std::string T_EXPORT_DATA = "#Data table";
static const std::string T_EXPORT_FILE_PATH = "#File.Path string";
static const std::string T_EXPORT_FILE_UVW_PROPS = "#File.UVWProps bool";
static const std::string T_EXPORT_FILE_UVW_IN_XYZ = "#File.UVWInXYZ table";
static const std::string T_EXPORT_FILE_UVW_IN_XYZ_CROPPING_BOX = "#File.UVWInXYZ.CroppingBox box2d";
// A bool as a parameter, while TO_EXPORT_INDEX_TABLE_VERTEX_IDS_TO_ISLAND_IDS declares the very
// same path as ints. The two differ in type only, so using the wrong constant keeps the key valid
// but gives it the wrong type. PolygonIDsToIslandIDs follows the same pattern.
static const std::string T_EXPORT_INDEX_TABLE_VERTEX_IDS_TO_ISLAND_IDS = "#IndexTable.VertexIDsToIslandIDs bool";
static const std::string T_EXPORT_INDEX_TABLE_POLYGON_IDS_TO_ISLAND_IDS = "#IndexTable.PolygonIDsToIslandIDs bool";
static const std::string T_EXPORT_FILE_FBX_COMPATIBILITY = "#File.FBX.Compatibilty string";
static const std::string T_EXPORT_FILE_FBX_FORMAT_DESCRIPTOR = "#File.FBX.FormatDescriptor string";
static const std::string T_EXPORT_FILE_FBX_USE_UV_SET_NAMES = "#File.FBX.UseUVSetNames bool";
static const std::string T_EXPORT_FILE_FBX_PARTIAL_UV_SETS = "#File.FBX.PartialUVSets bool";
static const std::string T_EXPORT_FILE_FBX_DELETE_UNUSED_UV_SETS = "#File.FBX.DeleteUnusedUVSets bool";
static const std::string T_EXPORT_DATA_USE_IMPORTED_UVW_POLYGONS = "#Data.UseImportedUVWPolygons bool";
static const std::string T_EXPORT_REFRAME_BOX = "#ReframeBox box2d";
// From here the TO_ prefix marks outputs. They lie under the same Data path as the parameter
// Data.UseImportedUVWPolygons, so the path alone does not tell an input from a result; the prefix
// does.
static const std::string TO_EXPORT_DATA_POLY_SIZES = "#Data.PolySizes ints";
static const std::string TO_EXPORT_DATA_POLY_UVW_IDS = "#Data.PolyUVWIDs ints";
static const std::string TO_EXPORT_DATA_COORDS_UVW = "#Data.CoordsUVW doubles";
static const std::string TO_EXPORT_DATA_SELECTED_VERT_IDS = "#Data.SelectedVertIDs ints";
static const std::string TO_EXPORT_INDEX_TABLE_VERTEX_IDS_TO_ISLAND_IDS = "#IndexTable.VertexIDsToIslandIDs ints";
static const std::string TO_EXPORT_INDEX_TABLE_POLYGON_IDS_TO_ISLAND_IDS = "#IndexTable.PolygonIDsToIslandIDs ints";
// A parameter despite its place after the outputs, as its T_ prefix shows; it belongs with the
// other File.FBX entries.
static const std::string T_EXPORT_FILE_FBX_DONT_RECYCLE_UV_ELEMENTS = "#File.FBX.DontRecycleUVElements bool";

// Task "Select": its name and its parameters, outputs and an internal location.
static const std::string TN_SELECT = "Select";
static const std::string T_SELECT_PRIM_TYPE = "#PrimType string \"Edge\"";
// The WorkingSet lines of all tasks that have one share this text and its default, "Visible".
// Changing the default in one task alone would make the same script text mean different things
// from task to task.
static const std::string T_SELECT_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_SELECT_SELECT = "#Select bool";
// The key has a capital S, DeSelect, while IslandGroup and Hide use Deselect. The texts differ, so
// the constants cannot stand in for one another.
static const std::string T_SELECT_DESELECT = "#DeSelect bool";
static const std::string T_SELECT_MIRROR = "#Mirror bool";
static const std::string T_SELECT_IDS = "#IDs ints";
static const std::string T_SELECT_RESET_BEFORE = "#ResetBefore bool";
static const std::string T_SELECT_XYZ_SPACE = "#XYZSpace bool";
static const std::string T_SELECT_INTERPRET_IDS_USING_ORIGINAL_UVW_POLYS = "#InterpretIDsUsingOriginalUVWPolys bool";
static const std::string T_SELECT_EDGES_AS_POLYEDGE_IDS = "#EdgesAsPolyEdgeIDs bool";
static const std::string T_SELECT_SELECTED = "#Selected bool";
static const std::string T_SELECT_PROTECT_MAP_NAME = "#ProtectMapName string";
static const std::string T_SELECT_NAMES = "#Names strings";
static const std::string T_SELECT_NULL = "#Null bool";
static const std::string T_SELECT_ALL = "#All bool";
static const std::string T_SELECT_LIST = "#List bool";
// The two ends of the path are separate entries; their table, ShortestPath, is declared much
// further down as T_SELECT_SHORTEST_PATH.
static const std::string T_SELECT_SHORTEST_PATH_START_ID = "#ShortestPath.StartID int";
static const std::string T_SELECT_SHORTEST_PATH_END_ID = "#ShortestPath.EndID int";
static const std::string T_SELECT_POLY_AREA = "#PolyArea table";
static const std::string T_SELECT_POLY_AREA_ABSOLUTE_ANGLE = "#PolyArea.AbsoluteAngle double";
static const std::string T_SELECT_POLY_AREA_RELATIVE_ANGLE = "#PolyArea.RelativeAngle double";
static const std::string T_SELECT_POLY_AREA_SMOOTH_MIX = "#PolyArea.SmoothMix double";
static const std::string T_SELECT_POLY_AREA_SMOOTH_ITERATIONS = "#PolyArea.SmoothIterations int";
static const std::string T_SELECT_POLY_AREA_MIN_HOLE_SIZE = "#PolyArea.MinHoleSize int";
static const std::string T_SELECT_INVERTED_NORMALS = "#InvertedNormals bool";
static const std::string T_SELECT_OVERLAPS = "#Overlaps bool";
static const std::string T_SELECT_LOOP = "#Loop table";
// The Loop limits have defaults, 9999 and 180.0, while the two Loop flags that follow have none.
// The declarations thus settle both numbers for a Loop table that leaves them out, but not the
// flags.
static const std::string T_SELECT_LOOP_MAX_NUM = "#Loop.MaxNum int 9999";
static const std::string T_SELECT_LOOP_MAX_ANGLE = "#Loop.MaxAngle double 180.0";
static const std::string T_SELECT_LOOP_GEOMETRY_BASED = "#Loop.GeometryBased bool";
static const std::string T_SELECT_LOOP_STOP_AT_SELECTION = "#Loop.StopAtSelection bool";
static const std::string T_SELECT_ARC = "#Arc table";
static const std::string T_SELECT_PARALLEL = "#Parallel bool";
static const std::string T_SELECT_BORDER = "#Border bool";
static const std::string T_SELECT_GROW = "#Grow bool";
static const std::string T_SELECT_UNGROW = "#UnGrow bool";
static const std::string T_SELECT_HIGHLIGHTED = "#Highlighted bool";
static const std::string T_SELECT_RAYCAST = "#Raycast bool";
static const std::string T_SELECT_ELEMENT = "#Element table";
// The PyramidalFrustum entries have no line for their table in this task;
// D_BRUSH_PYRAMIDAL_FRUSTRUM declares that key for the brush record. Section is a plain list of
// doubles, not a fixed-size type, so the line does not bound how many numbers it holds.
static const std::string T_SELECT_PYRAMIDAL_FRUSTUM_SECTION = "#PyramidalFrustum.Section doubles";
static const std::string T_SELECT_PYRAMIDAL_FRUSTUM_SECTION_NORMAL = "#PyramidalFrustum.SectionNormal vector3d";
static const std::string T_SELECT_PYRAMIDAL_FRUSTUM_HEIGHT = "#PyramidalFrustum.Height double";
static const std::string T_SELECT_PYRAMIDAL_FRUSTUM_APEX = "#PyramidalFrustum.Apex vector3d";
static const std::string T_SELECT_PYRAMIDAL_FRUSTUM_CROSSING = "#PyramidalFrustum.Crossing bool";
// Smoothing groups are given as integers, the poly groups, materials and objects below as strings.
// The key reads SmoothingGroups although the constant says SMOOTH_GROUPS.
static const std::string T_SELECT_SMOOTH_GROUPS = "#SmoothingGroups ints";
static const std::string T_SELECT_POLY_GROUPS = "#PolyGroups strings";
static const std::string T_SELECT_MATERIALS = "#Materials strings";
static const std::string T_SELECT_OBJECTS = "#Objects strings";
static const std::string T_SELECT_CONVERT = "#Convert table";
static const std::string T_SELECT_CONVERT_SOURCE = "#Convert.Source string";
static const std::string T_SELECT_AUTO = "#Auto table";
static const std::string T_SELECT_AUTO_QUALITY = "#Auto.Quality double";
// Smooth is itself a table inside Auto, so Auto.Smooth.Iterations lies three levels down.
// Skeleton, QuasiDevelopable, Box and ReWeld are nested in the same way.
static const std::string T_SELECT_AUTO_SMOOTH = "#Auto.Smooth table";
static const std::string T_SELECT_AUTO_SMOOTH_ITERATIONS = "#Auto.Smooth.Iterations int";
static const std::string T_SELECT_AUTO_SMOOTH_FORCE = "#Auto.Smooth.Force double";
static const std::string T_SELECT_AUTO_SMOOTH_MAP_NAME = "#Auto.Smooth.MapName string";
static const std::string T_SELECT_AUTO_SKELETON = "#Auto.Skeleton table";
static const std::string T_SELECT_AUTO_SKELETON_OPEN = "#Auto.Skeleton.Open bool";
static const std::string T_SELECT_AUTO_SKELETON_SEG_LEVELS = "#Auto.Skeleton.SegLevels ints";
static const std::string T_SELECT_AUTO_PIPE_CUTTER = "#Auto.PipesCutter bool";
static const std::string T_SELECT_AUTO_HANDLE_CUTTER = "#Auto.HandleCutter bool";
static const std::string T_SELECT_AUTO_QUAD_LOOP_CUTTER = "#Auto.QuadLoopCutter bool";
static const std::string T_SELECT_AUTO_QUASIDEVELOPABLE = "#Auto.QuasiDevelopable table";
static const std::string T_SELECT_AUTO_QUASIDEVELOPABLE_DEVELOPABILITY = "#Auto.QuasiDevelopable.Developability double";
static const std::string T_SELECT_AUTO_QUASIDEVELOPABLE_ISLAND_POLY_NB_MIN = "#Auto.QuasiDevelopable.IslandPolyNBMin int";
static const std::string T_SELECT_AUTO_QUASIDEVELOPABLE_AREA_MIN_RATIO = "#Auto.QuasiDevelopable.AreaMinRatio double";
static const std::string T_SELECT_AUTO_QUASIDEVELOPABLE_FIT_CONES = "#Auto.QuasiDevelopable.FitCones bool";
static const std::string T_SELECT_AUTO_QUASIDEVELOPABLE_STRAIGHTEN = "#Auto.QuasiDevelopable.Straighten bool";
static const std::string T_SELECT_AUTO_QUASIDEVELOPABLE_ISLANDS_NB = "#Auto.QuasiDevelopable.IslandsNB int";
static const std::string T_SELECT_AUTO_BOX = "#Auto.Box table";
static const std::string T_SELECT_AUTO_BOX_ACTIVE_EDGES = "#Auto.Box.ActiveEdges strings";
// The path passes through Auto.SharpEdges, which has no table line of its own here; the same holds
// for Auto.SizeLimiter and Auto.Spectral. Code that expects each parent to be declared beforehand
// cannot rely on these lines.
static const std::string T_SELECT_AUTO_SHARP_EDGES_ANGLE_MIN = "#Auto.SharpEdges.AngleMin double";
static const std::string T_SELECT_AUTO_STRETCH_LIMITER = "#Auto.StretchLimiter table";
static const std::string T_SELECT_AUTO_FLATTENING_MODE = "#Auto.FlatteningMode int";
// A table with no entries declared here, so this header does not fix which keys it may hold.
// StretchLimiter, SkeletonUnoverlap and BooleanUnoverlap are open in the same way.
static const std::string T_SELECT_AUTO_FLATTENING_UNFOLD_PARAMS = "#Auto.FlatteningUnfoldParams table";
static const std::string T_SELECT_AUTO_STORE_COORDS_UVW = "#Auto.StoreCoordsUVW bool";
static const std::string T_SELECT_AUTO_OUTPUT_COORDS_UVW = "#Auto.OutputCoordsUVW bool";
static const std::string T_SELECT_AUTO_SKELETON_UNOVERLAP = "#Auto.SkeletonUnoverlap table";
static const std::string T_SELECT_AUTO_BOOLEAN_UNOVERLAP = "#Auto.BooleanUnoverlap table";
static const std::string T_SELECT_AUTO_SIZE_LIMITER_LENGHT_RATIO = "#Auto.SizeLimiter.LengthRatio double";
static const std::string T_SELECT_AUTO_REWELD = "#Auto.ReWeld table";
static const std::string T_SELECT_AUTO_REWELD_THRESHOLD = "#Auto.ReWeld.Threshold double";
static const std::string T_SELECT_AUTO_REWELD_POLY_MAX = "#Auto.ReWeld.PolyMax int";
static const std::string T_SELECT_AUTO_REWELD_LENGTH_MAX = "#Auto.ReWeld.LenghtMax double";
// The output's key is Auto.UVW, not Auto.CoordsUVW as the constant might suggest. It is a table,
// and the only output declared for Select.
static const std::string TO_SELECT_AUTO_COORDS_UVW = "#Auto.UVW table";
static const std::string T_SELECT_DISPLAY_LEVEL = "#DisplayLevel int";
static const std::string T_SELECT_SHORTEST_PATH = "#ShortestPath table";
// The key is AutoHideIslands at the top level, outside the Auto table, whatever the constant's
// name suggests: replacing the Auto table does not touch this flag.
static const std::string T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS = "#AutoHideIslands bool";
static const std::string T_SELECT_AUTO_SPECTRAL = "#Auto.Spectral.Vectors int";
static const std::string T_SELECT_RESET_BEFORE_IF_UNSELECTED = "#ResetBeforeIfUnselected bool";
static const std::string T_SELECT_HIGHLIGHT = "#Highlight bool";
static const std::string T_SELECT_KEEP_HIGHLIGHTED = "#KeepHighlighted bool";
static const std::string T_SELECT_FILTER_ISLAND_VISIBLE = "#FilterIslandVisible bool";
static const std::string T_SELECT_FILTER_ISLAND_SELECTED = "#FilterIslandSelected bool";
// Holds '#', a path and a closing space, with no type name. The space is part of the text:
// anything appended to the constant is separated from the path, but a comparison with the bare
// path fails. The location lies under Mesh, the branch that the event listener paths also use.
static const std::string TI_SELECT_AUTO_COORDS_UVW_STORAGE_LOCATION = "#Mesh.Tmp.AutoSelect.UVW ";

// Task "Unfold": its name and its parameters and outputs.
static const std::string TN_UNFOLD = "Unfold";
// Many entries of this task recur word for word in Optimize, from PrimType to
// ProcessAllIfNoneSelected. They are separate constants, so a change to a key or default here
// leaves Optimize as it was.
static const std::string T_UNFOLD_PRIM_TYPE = "#PrimType string \"Edge\"";
static const std::string T_UNFOLD_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_UNFOLD_PROCESS_SELECTION = "#ProcessSelection bool";
static const std::string T_UNFOLD_IDS = "#IDs ints";
static const std::string T_UNFOLD_PROCESS_USING_BRUSHES = "#ProcessUsingBrushes bool";
static const std::string T_UNFOLD_PIN_MAP_NAME = "#PinMapName string";
// One of three bool lines in the header with a written default; StopIfOutOFDomain and Pack's
// ProcessTileSelection are the others. The remaining bools state no default, which is not the same
// text as a default of false.
static const std::string T_UNFOLD_STOP_IF_ZERO_MIX = "#StopIfZeroMix bool false";
static const std::string T_UNFOLD_DISABLE_OPTIMIZE = "#DisableOptimize bool";
static const std::string T_UNFOLD_BORDER_INTERSECTIONS = "#BorderIntersections bool";
static const std::string T_UNFOLD_TRIANGLE_FLIPS = "#TriangleFlips bool";
// A table, not a flag: its entry UseImportedPolygonUVW follows. That key differs from
// Data.UseImportedUVWPolygons in Import and Export, both in word order and in number.
static const std::string T_UNFOLD_EXPORT_VERT_IDS = "#ExportVertIDs table";
static const std::string T_UNFOLD_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS = "#ExportVertIDs.UseImportedPolygonUVW bool";
static const std::string T_UNFOLD_MIX = "#Mix double 1.0";
static const std::string T_UNFOLD_ITERATIONS = "#Iterations int";
static const std::string T_UNFOLD_ROOMSPACE = "#RoomSpace double 0.0";
static const std::string T_UNFOLD_MIN_ANGLE = "#MinAngle double 0.00001";
static const std::string T_UNFOLD_FREE_SELECTION_BORDERS = "#FreeSelectionBorders bool";
static const std::string T_UNFOLD_FILL_HOLES = "#FillHoles bool";
static const std::string TO_UNFOLD_PROCESSED_VERT_IDS = "#ProcessedVertIDs ints";
static const std::string TO_UNFOLD_BIJECTION_FAILED_ISLAND_IDS = "#BijectionFailedIslandIDs ints";
static const std::string T_UNFOLD_PROCESS_ALL_IF_NONE_SELECTED = "#ProcessAllIfNoneSelected bool";
static const std::string T_UNFOLD_BRUSH_STROKE = "#BrushStroke table";
static const std::string T_UNFOLD_DISPLAY_LEVEL = "#DisplayLevel int";
static const std::string T_UNFOLD_PRE_ITERATIONS = "#PreIterations int 5";
static const std::string T_UNFOLD_STOP_IF_OUT_DOMAIN = "#StopIfOutOFDomain bool false";
static const std::string T_UNFOLD_PROCESS_JUST_CUT = "#ProcessJustCut bool";
static const std::string T_UNFOLD_PROCESS_NON_FLATS = "#ProcessNonFlats bool";

// Task "Optimize": its name and its parameters and outputs.
static const std::string TN_OPTIMIZE = "Optimize";
static const std::string T_OPTIMIZE_PRIM_TYPE = "#PrimType string \"Edge\"";
static const std::string T_OPTIMIZE_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_OPTIMIZE_PROCESS_SELECTION = "#ProcessSelection bool";
static const std::string T_OPTIMIZE_PROCESS_JUST_CUT = "#ProcessJustCut bool";
static const std::string T_OPTIMIZE_IDS = "#IDs ints";
static const std::string T_OPTIMIZE_PROCESS_USING_BRUSHES = "#ProcessUsingBrushes bool";
static const std::string T_OPTIMIZE_PIN_MAP_NAME = "#PinMapName string";
static const std::string T_OPTIMIZE_BORDER_INTERSECTIONS = "#BorderIntersections bool";
static const std::string T_OPTIMIZE_TRIANGLE_FLIPS = "#TriangleFlips bool";
static const std::string T_OPTIMIZE_EXPORT_VERT_IDS = "#ExportVertIDs table";
static const std::string T_OPTIMIZE_EXPORT_VERT_IDS_USE_IMPORTED_POLYGONS = "#ExportVertIDs.UseImportedPolygonUVW bool";
static const std::string T_OPTIMIZE_MIX = "#Mix double 1.0";
static const std::string T_OPTIMIZE_ANGLE_DISTANCE_MIX = "#AngleDistanceMix double 1.0";
static const std::string T_OPTIMIZE_KEEP_METRIC = "#KeepMetric bool";
static const std::string T_OPTIMIZE_ITERATIONS = "#Iterations int";
static const std::string T_OPTIMIZE_ROOMSPACE = "#RoomSpace double 0.0";
static const std::string T_OPTIMIZE_MIN_ANGLE = "#MinAngle double 0.00001";
static const std::string T_OPTIMIZE_FREE_SELECTION_BORDERS = "#FreeSelectionBorders bool";
static const std::string T_OPTIMIZE_FILL_HOLES = "#FillHoles bool";
static const std::string TO_OPTIMIZE_PROCESSED_VERT_IDS = "#ProcessedVertIDs ints";
static const std::string T_OPTIMIZE_PROCESS_ALL_IF_NONE_SELECTED = "#ProcessAllIfNoneSelected bool";
static const std::string T_OPTIMIZE_BRUSH_STROKE = "#BrushStroke table";
static const std::string T_OPTIMIZE_START = "#Start double";
static const std::string T_OPTIMIZE_WANTED_UV_AREA = "#WantedUVSurface double";
static const std::string T_OPTIMIZE_DISPLAY_LEVEL = "#DisplayLevel int";

// Task "Pack": its name and its parameters and outputs.
static const std::string TN_PACK = "Pack";
// The default is the name RootGroup alone, without the leading Mesh that
// EVENT_LISTENER_PATH_ROOTGROUP has, so neither text can replace the other.
static const std::string T_PACK_ROOT_GROUP = "#RootGroup string \"RootGroup\"";
static const std::string T_PACK_WORKING_SET = "#WorkingSet string \"Visible\"";
// Separate from ProcessIslandSelection, which is declared at the end of this group: the two are
// different keys, and setting one leaves the other unset.
static const std::string T_PACK_POST_LAYOUT_SCALING_PROCESS_ISLAND_SELECTION = "#PostLayoutScalingProcessIslandSelection bool";
static const std::string T_PACK_PROCESS_TILE_SELECTION = "#ProcessTileSelection bool false";
static const std::string T_PACK_TRANSLATE = "#Translate bool";
static const std::string T_PACK_GLOBAL = "#Global table";
static const std::string T_PACK_RECURSION_DEPTH = "#RecursionDepth int 1";
static const std::string T_PACK_SPACING_SIZE = "#SpacingSize double";
static const std::string T_PACK_MARGIN_SIZE = "#MarginSize double";
static const std::string T_PACK_RESOLUTION = "#Resolution int";
static const std::string T_PACK_ACCURACY = "#Accuracy double";
static const std::string T_PACK_MAX_MUTATIONS = "#MaxMutations int";
// Min, Max and Step below are doubles without a unit or default, and the declarations do not
// enforce that Min is at most Max or that Step is positive.
static const std::string T_PACK_ROTATE_MODE = "#Rotate.Mode int";
static const std::string T_PACK_ROTATE_MIN = "#Rotate.Min double";
static const std::string T_PACK_ROTATE_MAX = "#Rotate.Max double";
static const std::string T_PACK_ROTATE_STEP = "#Rotate.Step double";
static const std::string T_PACK_SCALING_MODE = "#Scaling.Mode int";
static const std::string T_PACK_SCALING_SPECIFIED_SCALE = "#Scaling.SpecifiedScale double";
static const std::string T_PACK_LAYOUT_SCALING_MODE = "#LayoutScalingMode int";
static const std::string TO_PACK_COVERAGES = "#Coverages doubles";
static const std::string T_PACK_PROCESS_ISLAND_SELECTION = "#ProcessIslandSelection bool";

// Task "IslandProperties": its name and its parameters.
static const std::string TN_ISLAND_PROPERTIES = "IslandProperties";
static const std::string T_ISLAND_PROPERTIES_ISLAND_IDS = "#IslandIDs ints";
// A second way to name islands, beside IslandIDs; both are lists of integers, so swapping them is
// not caught by the type.
static const std::string T_ISLAND_PROPERTIES_ISLAND_BY_POLYGON_IDS = "#IslandByPolygonIDs ints";
static const std::string T_ISLAND_PROPERTIES_PROPERTIES = "#Properties table";
static const std::string T_ISLAND_PROPERTIES_MERGING_POLICY = "#MergingPolicy int";
// The '|' signs lie inside the quotes and so belong to the default value, one string of three
// words. They do not open the list of properties that '|' also joins at the end of a definition
// line, so a reader must take the quoted part whole before it splits on '|'.
static const std::string T_ISLAND_PROPERTIES_MERGING_POLICY_STRING = "#MergingPolicyString string \"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\"";

// Task "IslandGroup": its name and its parameters.
static const std::string TN_ISLAND_GROUP = "IslandGroup";
// Several tasks have a Mode entry, each with its own default: DefineGroup here, Pin in Constrain,
// All in Weld and TopoCopy, SetCurrent in UVSet. The constants share a path but not always a text,
// so use the one that belongs to the task at hand.
static const std::string T_ISLAND_GROUP_MODE = "#Mode string \"DefineGroup\"";
static const std::string T_ISLAND_GROUP_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_ISLAND_GROUP_ISLAND_IDS = "#IslandIDs ints";
static const std::string T_ISLAND_GROUP_AUTO_DELETE = "#AutoDelete bool";
static const std::string T_ISLAND_GROUP_ISLAND_BY_POLYGON_IDS = "#IslandByPolygonIDs ints";
static const std::string T_ISLAND_GROUP_GROUP_PATH = "#GroupPath string";
static const std::string T_ISLAND_GROUP_GROUP_PATHS = "#GroupPaths strings";
static const std::string T_ISLAND_GROUP_USE_TILE_SELECTION = "#UseTileSelection bool";
static const std::string T_ISLAND_GROUP_USE_TILE_LOCKS = "#UseTileLocks bool";
static const std::string T_ISLAND_GROUP_USE_ISLAND_LOCKS = "#UseIslandLocks bool";
static const std::string T_ISLAND_GROUP_PROPERTIES = "#Properties table";
static const std::string T_ISLAND_GROUP_MERGING_POLICY = "#MergingPolicy int";
static const std::string T_ISLAND_GROUP_MERGING_POLICY_STRING = "#MergingPolicyString string \"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\"";
static const std::string T_ISLAND_GROUP_DESELECT = "#Deselect bool";
static const std::string T_ISLAND_GROUP_TILES_ROWS = "#TileRows int";
static const std::string T_ISLAND_GROUP_TILES_COLUMNS = "#TileColumns int";
static const std::string T_ISLAND_GROUP_USE_ISLAND_SELECTION = "#UseIslandSelection bool";
static const std::string T_ISLAND_GROUP_FREEZE_ISLANDS = "#FreezeIslands bool";
static const std::string T_ISLAND_GROUP_IDS_TRANSFER = "#IDsTransfer bool";

// Task "Constrain": its name and its parameters.
static const std::string TN_CONSTRAIN = "Constrain";
static const std::string T_CONSTRAIN_PRIM_TYPE = "#PrimType string \"Edge\"";
static const std::string T_CONSTRAIN_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_CONSTRAIN_MODE = "#Mode string \"Pin\"";

// Task "Cut": its name and its parameters.
static const std::string TN_CUT = "Cut";
static const std::string T_CUT_PRIMTYPE = "#PrimType string \"Edge\"";
static const std::string T_CUT_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_CUT_IDS = "#IDs ints";

// Task "Weld": its name and its parameters.
static const std::string TN_WELD = "Weld";
static const std::string T_WELD_PRIMTYPE = "#PrimType string \"Edge\"";
static const std::string T_WELD_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_WELD_IDS = "#IDs ints";
static const std::string T_WELD_MODE = "#Mode string \"All\"";

// Task "TopoCopy": its name and its parameters and outputs.
static const std::string TN_TOPO_COPY = "TopoCopy";
static const std::string T_TOPO_COPY_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_TOPO_COPY_MODE = "#Mode string \"All\"";
static const std::string T_TOPO_COPY_REFERENCE_ISLAND_IDS = "#ReferenceIslandIDs ints";
static const std::string T_TOPO_COPY_AREA_THRESHOLD = "#AreaThreshold double";
static const std::string T_TOPO_COPY_ORIENTATION = "#Orientation string";
// Similars is an output of type table, its inner layout not fixed by this line; it stands between
// two parameters, so go by the prefix.
static const std::string TO_TOPO_COPY_SIMILARS = "#Similars table";
static const std::string T_TOPO_COPY_USE_ISLAND_SELECTION = "#UseIslandSelection bool";

// Task "Deform": its name and its parameters.
static const std::string TN_DEFORM = "Deform";
static const std::string T_DEFORM_WORKING_SET = "#WorkingSet string \"Visible\"";
// Deform defaults to Edge, whereas Move, which has the same Transform, CenterMode and Geometrical
// lines, gives PrimType no default. Leaving PrimType out is therefore not declared alike in the
// two tasks.
static const std::string T_DEFORM_PRIMTYPE = "#PrimType string \"Edge\"";
static const std::string T_DEFORM_CENTER_MODE = "#CenterMode string";
static const std::string T_DEFORM_USE_SELECTION_MASK = "#UseSelectionMask bool";
static const std::string T_DEFORM_PIN_MAP_NAME = "#PinMapName string";
static const std::string T_DEFORM_TRANSFORM = "#Transform matrix3d";
static const std::string T_DEFORM_RESET_ISLANDS_SCALE = "#ResetIslandScale bool";
static const std::string T_DEFORM_IDS = "#IDs ints";
static const std::string T_DEFORM_PROPORTIONAL_FALLOFF_DISTANCE = "#Proportional.FallOffDistance double";
static const std::string T_DEFORM_PROPORTIONAL_FALLOFF_PROFILE_TYPE = "#Proportional.FallOffProfileType int";
static const std::string T_DEFORM_BRUSH_STROKE = "#BrushStroke table";
static const std::string T_DEFORM_GEOMETRICAL = "#Geometrical string";
static const std::string T_DEFORM_INTERVAL_SIZE = "#IntervalSize double";
static const std::string T_DEFORM_GRID_SIZE = "#GridSize vector3d";
static const std::string T_DEFORM_GRID_OFFSET = "#GridOffset vector3d";
static const std::string T_DEFORM_AXIS_POSITION = "#AxisPosition double";
static const std::string T_DEFORM_ROTATION = "#Rotation double";
// A table within the Deform parameters, not the Optimize task name: TN_OPTIMIZE is the bare word,
// while this text has '#' and a type.
static const std::string T_DEFORM_OPTIMIZE = "#Optimize table";
static const std::string T_DEFORM_ELASTIC_MODE = "#ElasticMode bool";
static const std::string T_DEFORM_APPLY_OPTIMIZE_ON_UPTADE = "#ApplyOptimizeOnUpdate bool";
static const std::string T_DEFORM_PROCESS_SELECTION = "#ProcessSelection bool";

// Task "Get": its name and its parameters.
static const std::string TN_GET = "Get";
static const std::string T_GET_PATH = "#Path string";

// Task "UVSet": its name and its parameters.
static const std::string TN_UVSET = "UVSet";
static const std::string T_UVSET_MODE = "#Mode string \"SetCurrent\"";
static const std::string T_UVSET_NAME = "#Name string";

// Task "RasterExport": its name and its parameters.
static const std::string TN_RASTEREXPORT = "RasterExport";
static const std::string T_RASTEREXPORT_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_RASTEREXPORT_FILEPATH = "#FilePath string";
// Width and Height are read together with WidthHeightUnit: 512.0 with the default "px" is 512
// pixels. PrintResolution is paired with PrintResolutionUnit in the same way, 72.0 with "px/cm",
// so overriding a number without its unit, or the reverse, changes the meaning.
static const std::string T_RASTEREXPORT_WIDTH = "#Width double 512.0";
static const std::string T_RASTEREXPORT_HEIGHT = "#Height double 512.0";
static const std::string T_RASTEREXPORT_WIDTH_HEIGHT_UNIT = "#WidthHeightUnit string \"px\"";
static const std::string T_RASTEREXPORT_PRINT_RESOLUTION = "#PrintResolution double 72.0";
static const std::string T_RASTEREXPORT_PRINT_RESOLUTION_UNIT = "#PrintResolutionUnit string \"px/cm\"";
static const std::string T_RASTEREXPORT_CROPPING_BOX = "#CroppingBox box2d";
static const std::string T_RASTEREXPORT_FRONTIER_ONLY = "#FrontierOnly bool";
static const std::string T_RASTEREXPORT_SELECTED_ISLANDS = "#SelectedIslands bool";
static const std::string T_RASTEREXPORT_NO_EXPORT_IF_EMPTY = "#NoExportIfEmpty bool";
static const std::string T_RASTEREXPORT_LZW = "#LZW bool";

// Set-lib task: parameters only, no task-name constant.
static const std::string T_SET_LIB_DATA_PATH = "#DataPath string";
// Takes the type none, as D_BRUSH_VALUE does, so the declaration names no concrete type for the
// value.
static const std::string T_SET_LIB_DATA_VALUE = "#DataValue none";
static const std::string T_SET_LIB_MERGING_POLICY = "#MergingPolicy int";

// Task "Move": its name and its parameters.
static const std::string TN_MOVE = "Move";
static const std::string T_MOVE_PRIMTYPE = "#PrimType string";
static const std::string T_MOVE_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_MOVE_TRANSFORM = "#Transform matrix3d";
static const std::string T_MOVE_CENTER_MODE = "#CenterMode string";
static const std::string T_MOVE_MODE = "#Geometrical string";

// Task "Hide": its name and its parameters.
static const std::string TN_HIDE = "Hide";
static const std::string T_HIDE_PRIMTYPE = "#PrimType string \"Vertex\"";
// Hide, Isolate and Show are three separate flags rather than one mode string, so the declarations
// alone do not stop a call from setting more than one.
static const std::string T_HIDE_HIDE = "#Hide bool";
static const std::string T_HIDE_ISOLATE = "#Isolate bool";
static const std::string T_HIDE_SHOW = "#Show bool";
// Unlike UseSelection and UseAll, which are flags, UseList is a list of integers and carries the
// numbers itself; there is no separate IDs entry in this task.
static const std::string T_HIDE_USE_LIST = "#UseList ints";
static const std::string T_HIDE_USE_SELECTION = "#UseSelection bool";
static const std::string T_HIDE_USE_ALL = "#UseAll bool";
static const std::string T_HIDE_DESELECT = "#Deselect bool";

// Task "XYZToUVW": its name and its parameters.
static const std::string TN_XYZTOUVW = "XYZToUVW";
static const std::string T_XYZTOUVW_WORKING_SET = "#WorkingSet string \"Visible\"";
static const std::string T_XYZTOUVW_USE_ISLAND_SELECTION = "#UseIslandSelection bool";
static const std::string T_XYZTOUVW_RESCALE = "#Rescale bool";

// PostScript export task: one parameter, no task-name constant.
static const std::string T_PSEXPORT_WORKING_SET = "#WorkingSet string \"Visible\"";

}  // namespace NJIX
