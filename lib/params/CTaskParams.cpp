/*
 * Builds the parameter records of the small tasks and the data records: each class names its
 * definition lines, and shared steps turn that list into a checked or a filtered value table. A
 * record made from a caller's value runs Definition, then Validate, and copies the resulting table
 * into its own CVal base; one made from a mask runs Definition, then Filter. The classes add no
 * fields, so their whole state is the table in that base. Definition is static, which lets a
 * constructor call it before the base exists.
 */
#include "lib/params/CTaskParams.h"

#include "lib/core/CEx.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"

namespace NJIX {

// ---------------------------------------------------------------- shared steps

namespace NTaskParams {

// The list holds references to the lines, so each must be a named std::string that lives through
// the call. An empty list gives an empty table.
CRef BuildDefinition(LineList lines) {
  CRef definition(VT_TABLE, VP_NONE);
  for (const std::string& line : lines) definition->Add(line);
  return definition;
}

// The const covers the CRef handle alone: the definition table behind it may be written while
// validating, so pass the result of a fresh Definition() call.
CRef Validate(const CRef& definition, const CVal& given) {
  // Validation works on a clone so that a failure leaves the caller's value
  // as it was.
  const CRef clone(given.Clone());
  CRef validated = CRef::ValidateParams(definition, clone);
  // The null test has to come first, as IsTable is called through the handle. The constructors
  // dereference the result at once, so this check keeps an empty CRef from reaching the CVal copy.
  if (!validated || !validated->IsTable()) JIX_CODE_EX("Parameter validation gave no table");
  return validated;
}

// Entries without a bit of the mask are left out rather than set to an empty value, so a getter on
// such a key raises CExNotFound. With VP_ADDDEFAULT a CTaskWeldParams keeps "Mode" as "All", while
// a CTaskGetParams has no "Path".
CRef Filter(const CRef& definition, VALPROPS mask) {
  CRef kept = CRef::Filter(definition, mask, CRef::FILTER_ANY, true);
  if (!kept) JIX_CODE_EX("Filtering a definition gave no table");
  return kept;
}

// GetString raises before any name is looked up, so a PRIMTYPE_DEFAULT result means that a string
// was there.
PRIMTYPES GetPrimType(const CVal& record, std::string_view key) {
  return NJIXTools::StrToPrimType(record.GetString(key));
}

void SetPrimType(CVal& record, std::string_view key, PRIMTYPES type) {
  // SetString gives a reference into the table, so the assignment replaces the stored text in
  // place and cannot create the key. A record whose mask dropped the entry needs it added first.
  record.SetString(key) = NJIXTools::PrimTypeToStr(type);
}

}  // namespace NTaskParams

using NTaskParams::BuildDefinition;
using NTaskParams::CloneRecord;
using NTaskParams::Filter;
using NTaskParams::Validate;

// ---------------------------------------------------------------- data map

CRef CDataMap::Definition() {
  // The key text comes from the lines, not from the constants' names: D_DATAMAP_WELD_MODE declares
  // "MergeMode". A new top-level key must be listed here before the validating constructor accepts
  // it.
  return BuildDefinition({D_DATAMAP_PRIMTYPE, D_DATAMAP_DATA, D_DATAMAP_SIZE, D_DATAMAP_DEFAULT_VALUE,
                          D_DATAMAP_MAX_VALUE, D_DATAMAP_MIN_VALUE, D_DATAMAP_SCALE_TYPE, D_DATAMAP_WELD_MODE});
}
std::string CDataMap::Brief() {
  return "Per primitive data storing structure, typically used to store per primitive colors, weights, normals etc...";
}
// The CRef returned by Validate is a temporary that lives until the base has been copied from it,
// so dereferencing it here is valid. When validation throws, no record comes into being.
CDataMap::CDataMap(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CDataMap::CDataMap(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
// Declaring the destructor suppresses the implicit move constructor, so moving a record copies it.
CDataMap::~CDataMap() = default;
// CloneRecord takes its type from the static type of *this, so a class derived from this one must
// override Clone again or it would be cloned as a CDataMap. The caller owns the raw pointer.
CVal* CDataMap::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- pack element properties

CRef CPackElemProperties::Definition() {
  // This list is separate from the pack record's own lines, through which the packer reads these
  // keys, so a property added here alone does not reach the packer.
  return BuildDefinition({D_PACK_ELEM_PROPERTIES_DISPLAY_LEVEL, D_PACK_ELEM_PROPERTIES_LAYOUT_SCALING_MODE,
                          D_PACK_ELEM_PROPERTIES_SCALING, D_PACK_ELEM_PROPERTIES_SCALING_MODE,
                          D_PACK_ELEM_PROPERTIES_ROTATE, D_PACK_ELEM_PROPERTIES_ROTATE_MODE,
                          D_PACK_ELEM_PROPERTIES_ROTATE_MIN, D_PACK_ELEM_PROPERTIES_ROTATE_MAX,
                          D_PACK_ELEM_PROPERTIES_ROTATE_STEP, D_PACK_ELEM_PROPERTIES_MAX_MUTATIONS,
                          D_PACK_ELEM_PROPERTIES_RESOLUTION, D_PACK_ELEM_PROPERTIES_ACCURACY,
                          D_PACK_ELEM_PROPERTIES_SPACING_SIZE, D_PACK_ELEM_PROPERTIES_MARGIN_SIZE});
}
std::string CPackElemProperties::Brief() {
  return "Per element Packing Properties, to define specific property on specific islands, tiles, or island groups.";
}
CPackElemProperties::CPackElemProperties(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CPackElemProperties::CPackElemProperties(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CPackElemProperties::~CPackElemProperties() = default;
CVal* CPackElemProperties::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- initialisation

CRef CTaskInitParams::Definition() { return BuildDefinition({T_INIT_UNDO_HISTORY_SIZE}); }
std::string CTaskInitParams::Brief() { return "Initialize the API"; }
CTaskInitParams::CTaskInitParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
// VP_ADDDEFAULT leaves "UndoHistorySize" out, so it must be added before it is read.
CTaskInitParams::CTaskInitParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskInitParams::~CTaskInitParams() = default;
CVal* CTaskInitParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- get

CRef CTaskGetParams::Definition() { return BuildDefinition({T_GET_PATH}); }
std::string CTaskGetParams::Brief() { return "Read internal data"; }
CTaskGetParams::CTaskGetParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskGetParams::CTaskGetParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskGetParams::~CTaskGetParams() = default;
CVal* CTaskGetParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- UV sets

CRef CTaskUVSetParams::Definition() { return BuildDefinition({T_UVSET_MODE, T_UVSET_NAME}); }
std::string CTaskUVSetParams::Brief() { return "Manage UVSet"; }
// An empty table is completed with "Mode" as "SetCurrent".
CTaskUVSetParams::CTaskUVSetParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskUVSetParams::CTaskUVSetParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskUVSetParams::~CTaskUVSetParams() = default;
CVal* CTaskUVSetParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- move

CRef CTaskMoveParams::Definition() {
  // T_MOVE_MODE declares the key "Geometrical", so a given table with a top-level "Mode" is
  // refused with CExNotFound.
  return BuildDefinition({T_MOVE_PRIMTYPE, T_MOVE_WORKING_SET, T_MOVE_TRANSFORM, T_MOVE_CENTER_MODE, T_MOVE_MODE});
}
std::string CTaskMoveParams::Brief() {
  return "Transform the UV coordinates of elements by a matrix, about a chosen center";
}
CTaskMoveParams::CTaskMoveParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskMoveParams::CTaskMoveParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskMoveParams::~CTaskMoveParams() = default;
CVal* CTaskMoveParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- hide

CRef CTaskHideParams::Definition() {
  // The actions and the sources of elements are separate switches, and nothing in this class makes
  // them exclude each other: one record can carry several at once.
  return BuildDefinition({T_HIDE_PRIMTYPE, T_HIDE_HIDE, T_HIDE_ISOLATE, T_HIDE_SHOW, T_HIDE_USE_LIST,
                          T_HIDE_USE_SELECTION, T_HIDE_USE_ALL, T_HIDE_DESELECT});
}
std::string CTaskHideParams::Brief() { return "Hide and reveal elements"; }
CTaskHideParams::CTaskHideParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskHideParams::CTaskHideParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskHideParams::~CTaskHideParams() = default;
CVal* CTaskHideParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- 3D to UVW

CRef CTaskXYZToUVWParams::Definition() {
  return BuildDefinition({T_XYZTOUVW_WORKING_SET, T_XYZTOUVW_USE_ISLAND_SELECTION, T_XYZTOUVW_RESCALE});
}
std::string CTaskXYZToUVWParams::Brief() { return "Copy 3D coordinates to UVW space"; }
CTaskXYZToUVWParams::CTaskXYZToUVWParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskXYZToUVWParams::CTaskXYZToUVWParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskXYZToUVWParams::~CTaskXYZToUVWParams() = default;
CVal* CTaskXYZToUVWParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- cut

CRef CTaskCutParams::Definition() { return BuildDefinition({T_CUT_PRIMTYPE, T_CUT_WORKING_SET, T_CUT_IDS}); }
std::string CTaskCutParams::Brief() { return "Separate UV polygons using edge set or polygon set limits"; }
CTaskCutParams::CTaskCutParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskCutParams::CTaskCutParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskCutParams::~CTaskCutParams() = default;
CVal* CTaskCutParams::Clone() const { return CloneRecord(*this); }
// The namespace must be spelled out: inside the class the plain name finds this one-argument
// member first and the lookup stops there. The same constant serves as definition line and as key.
void CTaskCutParams::SetPrimType(PRIMTYPES type) { NTaskParams::SetPrimType(*this, T_CUT_PRIMTYPE, type); }
// A record validated from an empty table holds the default "Edge" and so gives the edge kind.
PRIMTYPES CTaskCutParams::GetPrimType() const { return NTaskParams::GetPrimType(*this, T_CUT_PRIMTYPE); }

// ---------------------------------------------------------------- weld

CRef CTaskWeldParams::Definition() {
  return BuildDefinition({T_WELD_PRIMTYPE, T_WELD_WORKING_SET, T_WELD_IDS, T_WELD_MODE});
}
std::string CTaskWeldParams::Brief() { return "Connect UV polygons"; }
CTaskWeldParams::CTaskWeldParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskWeldParams::CTaskWeldParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskWeldParams::~CTaskWeldParams() = default;
CVal* CTaskWeldParams::Clone() const { return CloneRecord(*this); }
// Only the kind's name changes. "IDs" stays as it was, so ids listed for the former kind have to
// be replaced by the caller.
void CTaskWeldParams::SetPrimType(PRIMTYPES type) { NTaskParams::SetPrimType(*this, T_WELD_PRIMTYPE, type); }
PRIMTYPES CTaskWeldParams::GetPrimType() const { return NTaskParams::GetPrimType(*this, T_WELD_PRIMTYPE); }

// ---------------------------------------------------------------- constrain

CRef CTaskConstrainParams::Definition() {
  return BuildDefinition({T_CONSTRAIN_PRIM_TYPE, T_CONSTRAIN_WORKING_SET, T_CONSTRAIN_MODE});
}
std::string CTaskConstrainParams::Brief() { return "Add constraints to edges or vertexes"; }
// Defaults are filled in key by key: a table with only "PrimType" gains "WorkingSet" as "Visible"
// and "Mode" as "Pin".
CTaskConstrainParams::CTaskConstrainParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskConstrainParams::CTaskConstrainParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskConstrainParams::~CTaskConstrainParams() = default;
CVal* CTaskConstrainParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- copy by topology

CRef CTaskTopoCopyParams::Definition() {
  return BuildDefinition({T_TOPO_COPY_WORKING_SET, T_TOPO_COPY_MODE, T_TOPO_COPY_REFERENCE_ISLAND_IDS,
                          T_TOPO_COPY_AREA_THRESHOLD, T_TOPO_COPY_ORIENTATION, T_TOPO_COPY_USE_ISLAND_SELECTION});
}
std::string CTaskTopoCopyParams::Brief() { return "Copy or select edge or island that have a similar topology"; }
// Defaults such as "Mode" as "All" go into the validated clone, so read settings from the record
// and not from `given`.
CTaskTopoCopyParams::CTaskTopoCopyParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskTopoCopyParams::CTaskTopoCopyParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskTopoCopyParams::~CTaskTopoCopyParams() = default;
CVal* CTaskTopoCopyParams::Clone() const { return CloneRecord(*this); }

}  // namespace NJIX
