/*
 * Turns three lists of parameter lines, for the pack, island-group and island-property tasks, into
 * checked records. Each class works the same way: Definition() hands its lines to BuildDefinition,
 * and both constructors pass that table through Validate or Filter and copy the result into their
 * own CVal base. The classes add no fields, so everything a record knows lies in that base.
 */
#include "lib/params/CTaskParamsPack.h"

#include "lib/core/TaskConstants.h"

namespace NJIX {

using NTaskParams::BuildDefinition;
using NTaskParams::CloneRecord;
using NTaskParams::Filter;
using NTaskParams::Validate;

// ---------------------------------------------------------------- pack

CRef CTaskPackParams::Definition() {
  // Both constructors read this list through Definition(), so a new pack line takes effect for
  // given tables and for masks alike once it is added here. The table is requested anew on each
  // call; nothing is cached in this class.
  return BuildDefinition({
      T_PACK_ROOT_GROUP,
      T_PACK_WORKING_SET,
      T_PACK_POST_LAYOUT_SCALING_PROCESS_ISLAND_SELECTION,
      T_PACK_PROCESS_TILE_SELECTION,
      T_PACK_TRANSLATE,
      T_PACK_GLOBAL,
      T_PACK_RECURSION_DEPTH,
      T_PACK_SPACING_SIZE,
      T_PACK_MARGIN_SIZE,
      T_PACK_RESOLUTION,
      T_PACK_ACCURACY,
      T_PACK_MAX_MUTATIONS,
      T_PACK_ROTATE_MODE,
      T_PACK_ROTATE_MIN,
      T_PACK_ROTATE_MAX,
      T_PACK_ROTATE_STEP,
      T_PACK_SCALING_MODE,
      T_PACK_SCALING_SPECIFIED_SCALE,
      T_PACK_LAYOUT_SCALING_MODE,
      T_PACK_PROCESS_ISLAND_SELECTION,
  });
}
std::string CTaskPackParams::Brief() { return "Transform islands into UV space to fill the available space smartly"; }
// The work is done while the base is being initialised, so an exception from building or checking
// the definition leaves no half-made record behind.
CTaskPackParams::CTaskPackParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskPackParams::CTaskPackParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskPackParams::~CTaskPackParams() = default;
// Without this override a clone taken through a CVal would be a plain table and lose the record's
// class, as is the case for CTaskPaintParams.
CVal* CTaskPackParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- island groups

CRef CTaskIslandGroupParams::Definition() {
  return BuildDefinition({
      T_ISLAND_GROUP_MODE,
      T_ISLAND_GROUP_WORKING_SET,
      T_ISLAND_GROUP_ISLAND_IDS,
      T_ISLAND_GROUP_AUTO_DELETE,
      T_ISLAND_GROUP_ISLAND_BY_POLYGON_IDS,
      T_ISLAND_GROUP_GROUP_PATH,
      T_ISLAND_GROUP_GROUP_PATHS,
      T_ISLAND_GROUP_USE_TILE_SELECTION,
      T_ISLAND_GROUP_USE_TILE_LOCKS,
      T_ISLAND_GROUP_USE_ISLAND_LOCKS,
      T_ISLAND_GROUP_PROPERTIES,
      T_ISLAND_GROUP_MERGING_POLICY,
      T_ISLAND_GROUP_MERGING_POLICY_STRING,
      T_ISLAND_GROUP_DESELECT,
      T_ISLAND_GROUP_TILES_ROWS,
      T_ISLAND_GROUP_TILES_COLUMNS,
      T_ISLAND_GROUP_USE_ISLAND_SELECTION,
      T_ISLAND_GROUP_FREEZE_ISLANDS,
      T_ISLAND_GROUP_IDS_TRANSFER,
  });
}
std::string CTaskIslandGroupParams::Brief() { return "Manipulate the island group hierarchy"; }
CTaskIslandGroupParams::CTaskIslandGroupParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskIslandGroupParams::CTaskIslandGroupParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskIslandGroupParams::~CTaskIslandGroupParams() = default;
CVal* CTaskIslandGroupParams::Clone() const { return CloneRecord(*this); }

// ---------------------------------------------------------------- island properties

CRef CTaskIslandPropertiesParams::Definition() {
  // The two merging-policy lines have constants separate from those of the island groups, so a
  // change to the policy keys has to be made in both lists.
  return BuildDefinition({
      T_ISLAND_PROPERTIES_ISLAND_IDS,
      T_ISLAND_PROPERTIES_ISLAND_BY_POLYGON_IDS,
      T_ISLAND_PROPERTIES_PROPERTIES,
      T_ISLAND_PROPERTIES_MERGING_POLICY,
      T_ISLAND_PROPERTIES_MERGING_POLICY_STRING,
  });
}
std::string CTaskIslandPropertiesParams::Brief() { return "Define some of the islands properties"; }
CTaskIslandPropertiesParams::CTaskIslandPropertiesParams(const CVal& given) : CVal(*Validate(Definition(), given)) {}
CTaskIslandPropertiesParams::CTaskIslandPropertiesParams(VALPROPS mask) : CVal(*Filter(Definition(), mask)) {}
CTaskIslandPropertiesParams::~CTaskIslandPropertiesParams() = default;
CVal* CTaskIslandPropertiesParams::Clone() const { return CloneRecord(*this); }

}  // namespace NJIX
