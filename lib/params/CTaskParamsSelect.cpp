/*
 * Builds the record that tells the selection task what to select and how, and gives typed access
 * to its most used keys. The constructors fill the CVal base from Definition(), by checking a
 * given table, by filtering on a mask, or by switching on up to four lines over the defaults. The
 * accessors hold no state of their own: they read and write "IDs", "PrimType" and the
 * shortest-path ends in that same table. Ids are unsigned outside and signed ints inside, and
 * reads of an absent id give kNoID.
 */
#include "lib/params/CTaskParamsSelect.h"

#include "lib/core/TaskConstants.h"

namespace NJIX {

namespace {

// Has the same bits as the int -1, so a stored -1 reads back as "no id".
constexpr std::uint32_t kNoID = 0xFFFFFFFFu;
const std::string kIDs = "IDs";
const std::string kPrimType = "PrimType";

}  // namespace

CRef CTaskSelectParams::Definition() {
  // T_SELECT_NULL is listed as well, so "#Null" is a declared key and not just the mark for an
  // unused constructor argument.
  return NTaskParams::BuildDefinition({
      T_SELECT_DISPLAY_LEVEL,
      T_SELECT_PRIM_TYPE,
      T_SELECT_WORKING_SET,
      T_SELECT_SELECT,
      T_SELECT_DESELECT,
      T_SELECT_MIRROR,
      T_SELECT_IDS,
      T_SELECT_RESET_BEFORE,
      T_SELECT_XYZ_SPACE,
      T_SELECT_INTERPRET_IDS_USING_ORIGINAL_UVW_POLYS,
      T_SELECT_EDGES_AS_POLYEDGE_IDS,
      T_SELECT_SELECTED,
      T_SELECT_PROTECT_MAP_NAME,
      T_SELECT_NAMES,
      T_SELECT_NULL,
      T_SELECT_ALL,
      T_SELECT_LIST,
      T_SELECT_SHORTEST_PATH,
      T_SELECT_SHORTEST_PATH_START_ID,
      T_SELECT_SHORTEST_PATH_END_ID,
      T_SELECT_POLY_AREA,
      T_SELECT_POLY_AREA_ABSOLUTE_ANGLE,
      T_SELECT_POLY_AREA_RELATIVE_ANGLE,
      T_SELECT_POLY_AREA_SMOOTH_MIX,
      T_SELECT_POLY_AREA_SMOOTH_ITERATIONS,
      T_SELECT_POLY_AREA_MIN_HOLE_SIZE,
      T_SELECT_INVERTED_NORMALS,
      T_SELECT_OVERLAPS,
      T_SELECT_LOOP,
      T_SELECT_LOOP_MAX_NUM,
      T_SELECT_LOOP_MAX_ANGLE,
      T_SELECT_LOOP_GEOMETRY_BASED,
      T_SELECT_LOOP_STOP_AT_SELECTION,
      T_SELECT_ARC,
      T_SELECT_PARALLEL,
      T_SELECT_BORDER,
      T_SELECT_GROW,
      T_SELECT_UNGROW,
      T_SELECT_HIGHLIGHTED,
      T_SELECT_RAYCAST,
      T_SELECT_ELEMENT,
      T_SELECT_PYRAMIDAL_FRUSTUM_SECTION,
      T_SELECT_PYRAMIDAL_FRUSTUM_SECTION_NORMAL,
      T_SELECT_PYRAMIDAL_FRUSTUM_HEIGHT,
      T_SELECT_PYRAMIDAL_FRUSTUM_APEX,
      T_SELECT_PYRAMIDAL_FRUSTUM_CROSSING,
      T_SELECT_SMOOTH_GROUPS,
      T_SELECT_POLY_GROUPS,
      T_SELECT_MATERIALS,
      T_SELECT_OBJECTS,
      T_SELECT_CONVERT,
      T_SELECT_CONVERT_SOURCE,
      T_SELECT_AUTO,
      T_SELECT_AUTO_QUALITY,
      T_SELECT_AUTO_SMOOTH,
      T_SELECT_AUTO_SMOOTH_ITERATIONS,
      T_SELECT_AUTO_SMOOTH_FORCE,
      T_SELECT_AUTO_SMOOTH_MAP_NAME,
      T_SELECT_AUTO_SKELETON,
      T_SELECT_AUTO_SKELETON_OPEN,
      T_SELECT_AUTO_SKELETON_SEG_LEVELS,
      T_SELECT_AUTO_PIPE_CUTTER,
      T_SELECT_AUTO_HANDLE_CUTTER,
      T_SELECT_AUTO_QUAD_LOOP_CUTTER,
      T_SELECT_AUTO_QUASIDEVELOPABLE,
      T_SELECT_AUTO_QUASIDEVELOPABLE_DEVELOPABILITY,
      T_SELECT_AUTO_QUASIDEVELOPABLE_ISLAND_POLY_NB_MIN,
      T_SELECT_AUTO_QUASIDEVELOPABLE_AREA_MIN_RATIO,
      T_SELECT_AUTO_QUASIDEVELOPABLE_FIT_CONES,
      T_SELECT_AUTO_QUASIDEVELOPABLE_STRAIGHTEN,
      T_SELECT_AUTO_QUASIDEVELOPABLE_ISLANDS_NB,
      T_SELECT_AUTO_BOX,
      T_SELECT_AUTO_BOX_ACTIVE_EDGES,
      T_SELECT_AUTO_SHARP_EDGES_ANGLE_MIN,
      T_SELECT_AUTO_STRETCH_LIMITER,
      T_SELECT_AUTO_FLATTENING_MODE,
      T_SELECT_AUTO_FLATTENING_UNFOLD_PARAMS,
      T_SELECT_AUTO_STORE_COORDS_UVW,
      T_SELECT_AUTO_OUTPUT_COORDS_UVW,
      T_SELECT_AUTO_SKELETON_UNOVERLAP,
      T_SELECT_AUTO_BOOLEAN_UNOVERLAP,
      T_SELECT_AUTO_SIZE_LIMITER_LENGHT_RATIO,
      T_SELECT_AUTO_REWELD,
      T_SELECT_AUTO_REWELD_THRESHOLD,
      T_SELECT_AUTO_REWELD_POLY_MAX,
      T_SELECT_AUTO_REWELD_LENGTH_MAX,
      T_SELECT_AUTO_ISOLATE_EDITED_ISLANDS,
      T_SELECT_AUTO_SPECTRAL,
      T_SELECT_RESET_BEFORE_IF_UNSELECTED,
      T_SELECT_HIGHLIGHT,
      T_SELECT_KEEP_HIGHLIGHTED,
      T_SELECT_FILTER_ISLAND_VISIBLE,
      T_SELECT_FILTER_ISLAND_SELECTED,
  });
}

std::string CTaskSelectParams::Brief() {
  return "Change the selection flag properties of elements using various methods.";
}

CTaskSelectParams::CTaskSelectParams(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}

CTaskSelectParams::CTaskSelectParams(VALPROPS mask) : CVal(*NTaskParams::Filter(Definition(), mask)) {}

// Delegating first means the defaults are in place before Enable touches them, and that the
// destructor still runs if an Enable call throws.
CTaskSelectParams::CTaskSelectParams(const std::string& a, const std::string& b, const std::string& c,
                                     const std::string& d)
    : CTaskSelectParams(VP_ADDDEFAULT) {
  Enable(a);
  for (const std::string* line : {&b, &c, &d}) {
    // The whole line is compared, type included: "#Null bool" is skipped, whereas "#Null" alone
    // would be passed to Enable.
    if (*line != T_SELECT_NULL) Enable(*line);
  }
}

CTaskSelectParams::~CTaskSelectParams() = default;

CVal* CTaskSelectParams::Clone() const { return NTaskParams::CloneRecord(*this); }

std::uint32_t CTaskSelectParams::OptionalID(const std::string& line) const {
  const std::string_view key = PathOf(line);
  // The cast keeps the bits, so ids above 2147483647, which are negative as ints, come back
  // unchanged: -1294967296 gives 3000000000.
  return Enabled(key) ? static_cast<std::uint32_t>(GetInt(key)) : kNoID;
}

// Calling this on a filled list drops its ids, which is why AddPrim checks for the key first.
void CTaskSelectParams::CreateIDs() { CVal::Add(kIDs, CRef(VT_INTS, VP_NONE)); }

// The namespace must be spelled out here and in GetPrimType: the bare name would find the member
// itself, which hides the helper.
void CTaskSelectParams::SetPrimType(PRIMTYPES type) { NTaskParams::SetPrimType(*this, kPrimType, type); }

PRIMTYPES CTaskSelectParams::GetPrimType() const { return NTaskParams::GetPrimType(*this, kPrimType); }

// Assigning only the base is enough because the class has no fields of its own; one added later
// would need resetting here too.
void CTaskSelectParams::Reset() { CVal::operator=(CTaskSelectParams(VP_ADDDEFAULT)); }

std::vector<std::uint32_t> CTaskSelectParams::GetPrimIDs() const {
  if (!Enabled(kIDs)) return {};
  const std::vector<int>& ids = GetInts(kIDs);
  return std::vector<std::uint32_t>(ids.begin(), ids.end());
}

void CTaskSelectParams::GetPrimIDs(std::vector<std::uint32_t>& ids) const {
  // Clearing before the type check leaves the caller's vector empty, not stale, when "IDs" is
  // absent or the read throws.
  ids.clear();
  if (!Enabled(kIDs)) return;
  const std::vector<int>& present = Get(kIDs).GetIntsRaw();
  ids.assign(present.begin(), present.end());
}

std::uint32_t CTaskSelectParams::GetPrimID(std::size_t i) const {
  // Copies the full list on each call, so a loop should fetch GetPrimIDs once: reading 1000 ids
  // one by one through here copies 1000 times 1000 values.
  const std::vector<std::uint32_t> ids = GetPrimIDs();
  return i < ids.size() ? ids[i] : kNoID;
}

std::size_t CTaskSelectParams::GetPrimIDNB() const { return Enabled(kIDs) ? GetInts(kIDs).size() : 0; }

std::uint32_t CTaskSelectParams::GetStartID() const { return OptionalID(T_SELECT_SHORTEST_PATH_START_ID); }

std::uint32_t CTaskSelectParams::GetEndID() const { return OptionalID(T_SELECT_SHORTEST_PATH_END_ID); }

void CTaskSelectParams::AddPrim(std::uint32_t id) {
  if (!Enabled(kIDs)) CreateIDs();
  // Stored bit for bit as an int, which the getters undo with the reverse conversion. Duplicates
  // are kept, so adding 7 twice makes GetPrimIDNB count 2.
  SetInts(kIDs).push_back(static_cast<int>(id));
}

}  // namespace NJIX
