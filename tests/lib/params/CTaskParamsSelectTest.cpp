/*
 * Checks CTaskSelectParams, the selection record, from construction to its typed accessors.
 * Records are built in three ways: from a caller's table, with defaults alone, and from four
 * definition lines that are switched on. The later tests then read and change them through the id
 * list, the two path ends and the primitive kind. A recurring rule is that an absent id reads as
 * 0xFFFFFFFF, while a value of the wrong type throws CExBadType; since keys without a default are
 * not type-checked on construction, such an error shows up at the accessor.
 */
#include "lib/params/CTaskParamsSelect.h"

#include "lib/core/TaskConstants.h"
#include "tests/lib/TaskParamsChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using NTaskParamsChecks::Keys;
using NTaskParamsChecks::Table;

// Equal to -1 converted to 32 unsigned bits. An id of -1 stored in the int list therefore reads
// the same as a missing id.
constexpr std::uint32_t kNoID = 0xFFFFFFFFu;

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Building it inside the function also means that the line constants of other
// translation units are not read during static initialization.
const std::vector<std::string>& SelectLines() {
  static const std::vector<std::string> lines = {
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
  };
  return lines;
}

// The two keys that a record has when nothing is given. It serves both as the expected default
// table and as the state that Reset must return to.
CRef DefaultsOnly() { return Table({{"PrimType", CRef("Edge")}, {"WorkingSet", CRef("Visible")}}); }

TEST(CTaskSelectParams, FollowsItsLinesAndSharesTheRecordBehaviour) {
  // "PyramidalFrustum", "Auto.SharpEdges", "Auto.SizeLimiter" and
  // "Auto.Spectral" have no line of their own.
  NTaskParamsChecks::ExpectRecordBehaviour(
      NTaskParamsChecks::RecordCase<CTaskSelectParams>("CTaskSelectParams", SelectLines(), 4, DefaultsOnly()));
  // Pins the length of the list itself, so adding or dropping a line above means changing this
  // number too.
  EXPECT_EQ(SelectLines().size(), 93u);
}

// Loop.MaxNum has the default 9999, as the constructor cases below show, but a record validated
// from a table does not receive it: Loop keeps the single key it was given. Loop also follows
// PrimType and WorkingSet, which come first as defaults.
TEST(CTaskSelectParams, NestedDefaultsNeverReachAValidatedRecord) {
  const CTaskSelectParams record(*Table({{"Loop", Table({{"GeometryBased", CRef(true)}})}}));
  EXPECT_EQ(Keys(record), (std::vector<std::string>{"PrimType", "WorkingSet", "Loop"}));
  EXPECT_EQ(Keys(record.Get("Loop")), std::vector<std::string>{"GeometryBased"});
  EXPECT_TRUE(record.GetBool("Loop.GeometryBased"));
}

// The constructor starts from the defaults and enables its lines in turn. T_SELECT_NULL fills an
// unused place in the last three positions, but in the first it is taken literally and sets the
// key Null to true. What enabling does depends on the line: a bool becomes true, another type gets
// its empty value or its default, and a present value that is not a bool is left as it is.
TEST(CTaskSelectParams, TheFourLineConstructorSwitchesLinesOn) {
  // A row must hold exactly the four constructor arguments in `lines`, because the loop indexes 0
  // to 3 without a bounds check.
  struct SCase {
    std::string name;
    std::vector<std::string> lines;
    CRef expected;
  };
  const std::string& none = T_SELECT_NULL;
  const std::vector<SCase> cases = {
      {"one switch", {T_SELECT_HIGHLIGHT, none, none, none},
       Table({{"PrimType", CRef("Edge")}, {"WorkingSet", CRef("Visible")}, {"Highlight", CRef(true)}})},
      {"the first line is always switched on", {none, none, none, none},
       Table({{"PrimType", CRef("Edge")}, {"WorkingSet", CRef("Visible")}, {"Null", CRef(true)}})},
      {"non-bool lines are added with their neutral value", {T_SELECT_IDS, T_SELECT_LOOP, T_SELECT_ALL, none},
       Table({{"PrimType", CRef("Edge")},
              {"WorkingSet", CRef("Visible")},
              {"IDs", CRef(VT_INTS)},
              {"Loop", CRef(VT_TABLE)},
              {"All", CRef(true)}})},
      {"a line with a default is added with it", {T_SELECT_LOOP_MAX_NUM, none, none, none},
       Table({{"PrimType", CRef("Edge")}, {"WorkingSet", CRef("Visible")}, {"Loop", Table({{"MaxNum", CRef(9999)}})}})},
      {"present values other than bools stay", {"#WorkingSet string", T_SELECT_PRIM_TYPE, none, none},
       DefaultsOnly()},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CTaskSelectParams record(c.lines[0], c.lines[1], c.lines[2], c.lines[3]);
    // Comparing the key lists as vectors pins the order as well: the enabled keys must follow the
    // two defaults in the order of the arguments.
    EXPECT_EQ(Keys(record), Keys(*c.expected));
    EXPECT_TRUE(record == *c.expected);
  }
  // Switching lines on a record that holds them: a bool turns true, a list
  // keeps its ids.
  CTaskSelectParams given(*Table({{"ResetBefore", CRef(false)}, {"IDs", CRef(std::vector<int>{1, 2})}}));
  given.Enable(T_SELECT_RESET_BEFORE);
  given.Enable(T_SELECT_IDS);
  EXPECT_TRUE(given.GetBool("ResetBefore"));
  EXPECT_EQ(given.GetInts("IDs"), (std::vector<int>{1, 2}));

  // An empty string is not the filler for an unused place. It is treated as a line to enable and
  // refused, and the message names the enabling step ahead of the cause.
  try {
    (void)CTaskSelectParams(T_SELECT_ALL, "", none, none);
    ADD_FAILURE() << "empty line accepted";
  } catch (const CEx& e) {
    EXPECT_EQ(e.Msg(), "Error enabling variable: Cannot add a variable with an empty name.");
  }
}

TEST(CTaskSelectParams, IDsAccessorsReadCopiesAndAnswerMinusOneOutside) {
  const CTaskSelectParams empty(VP_ADDDEFAULT);
  // Filled beforehand to show that the call replaces the vector's contents. With no IDs in the
  // record it must come back empty, not still holding 5 and 6.
  std::vector<std::uint32_t> filled = {5, 6};
  empty.GetPrimIDs(filled);
  EXPECT_TRUE(filled.empty());
  EXPECT_TRUE(empty.GetPrimIDs().empty());
  EXPECT_EQ(empty.GetPrimIDNB(), 0u);
  EXPECT_EQ(empty.GetPrimID(0), kNoID);

  // The middle id is -1 and reads as kNoID, just like an index past the end. GetPrimID alone
  // cannot tell the two apart; GetPrimIDNB, here 3, gives the real range.
  const CTaskSelectParams record(*Table({{"IDs", CRef(std::vector<int>{3, -1, 8})}}));
  const std::vector<std::uint32_t> expected = {3, kNoID, 8};
  EXPECT_EQ(record.GetPrimIDs(), expected);
  filled = {5};
  record.GetPrimIDs(filled);
  EXPECT_EQ(filled, expected);
  EXPECT_EQ(record.GetPrimIDNB(), 3u);
  // Indices 0 to 2 give 3, kNoID and 8; indices 3 to 5 lie outside the list and give kNoID without
  // throwing.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(record.GetPrimID(i), i < 3 ? expected[i] : kNoID) << i;

  // "IDs" given as doubles passes validation (no default) but is no id list.
  const CTaskSelectParams doubles(*Table({{"IDs", CRef(std::vector<double>{1.0})}}));
  try {
    (void)doubles.GetPrimIDs();
    ADD_FAILURE() << "doubles read as ids";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), "IDs");
  }
  EXPECT_THROW((void)doubles.GetPrimID(0), CExBadType);
  EXPECT_THROW((void)doubles.GetPrimIDNB(), CExBadType);
  try {
    doubles.GetPrimIDs(filled);
    ADD_FAILURE() << "doubles read as ids";
  } catch (const CExBadType& e) {
    // The overload that fills a caller's vector reports "?" as the name, whereas the one that
    // returns a vector reports "IDs". Code that shows the name to a user gets different text from
    // the two.
    EXPECT_EQ(e.GetName(), "?");
  }
}

TEST(CTaskSelectParams, ShortestPathEnds) {
  const CTaskSelectParams none(VP_ADDDEFAULT);
  EXPECT_EQ(none.GetStartID(), kNoID);
  EXPECT_EQ(none.GetEndID(), kNoID);

  const CTaskSelectParams path(*Table({{"ShortestPath", Table({{"StartID", CRef(4)}, {"EndID", CRef(12)}})}}));
  EXPECT_EQ(path.GetStartID(), 4u);
  EXPECT_EQ(path.GetEndID(), 12u);

  // StartID is missing inside a table that exists, and still reads as kNoID. EndID is present as
  // 2.5, which passes construction because nested values are not checked, and is refused on
  // reading instead of being rounded.
  const CTaskSelectParams halfway(*Table({{"ShortestPath", Table({{"EndID", CRef(2.5)}})}}));
  EXPECT_EQ(halfway.GetStartID(), kNoID);
  EXPECT_THROW((void)halfway.GetEndID(), CExBadType);
}

TEST(CTaskSelectParams, AddPrimCreateIDsAndReset) {
  CTaskSelectParams record(VP_ADDDEFAULT);
  // The record has no IDs yet, so the first AddPrim creates the list and the second appends to it.
  record.AddPrim(7);
  EXPECT_EQ(record.GetInts("IDs"), std::vector<int>{7});
  EXPECT_EQ(record.Get("IDs").GetProps(), VP_NONE);
  // Taken before the second AddPrim, since an append in place must still change the version.
  // Anything that compares versions to notice changes depends on that.
  const CVersion before = record.Get("IDs").GetVersion();
  record.AddPrim(9);
  EXPECT_EQ(record.GetInts("IDs"), (std::vector<int>{7, 9}));
  EXPECT_NE(record.Get("IDs").GetVersion(), before);

  // On a record that already has ids, CreateIDs leaves an empty list, so 7 and 9 are gone
  // afterwards.
  record.CreateIDs();
  EXPECT_TRUE(record.GetInts("IDs").empty());

  // Reset drops every key but the defaults and keeps the record's place.
  CRef holder(VT_TABLE);
  holder->Add("Params", CRef(record.Clone()));
  // `held` refers to the record inside the holder, not to a copy, which is what makes the parent
  // check after Reset meaningful.
  auto& held = holder->SetAs<CTaskSelectParams>("Params");
  held.AddPrim(1);
  held.Enable(T_SELECT_ALL);
  held.SetPrimType(PRIMTYPE_POLY);
  held.Reset();
  EXPECT_TRUE(held == *DefaultsOnly());
  EXPECT_EQ(held.GetParentPtr(), holder.Ptr());

  CTaskSelectParams doubles(*Table({{"IDs", CRef(std::vector<double>{1.0})}}));
  // The failed call must leave the list as it was: still doubles, still one value, with no
  // conversion to ints.
  EXPECT_THROW(doubles.AddPrim(3), CExBadType);
  EXPECT_EQ(doubles.GetDoubles("IDs"), std::vector<double>{1.0});
}

TEST(CTaskSelectParams, PrimTypeAccessorsNameTheKey) {
  CTaskSelectParams record(VP_ADDDEFAULT);
  record.SetPrimType(PRIMTYPE_ISLAND_GROUP);
  EXPECT_EQ(record.GetString("PrimType"), "IslandGroup");
  EXPECT_EQ(record.GetPrimType(), PRIMTYPE_ISLAND_GROUP);
  // Written as text, past the setter, to check that the reader accepts the word "Default" as well.
  record.SetString("PrimType") = "Default";
  EXPECT_EQ(record.GetPrimType(), PRIMTYPE_DEFAULT);

  // Adding a key that exists replaces its value, here a string by a bool. The exception then names
  // just the key, unlike the cut and weld records, which name the whole definition line.
  record.Add("PrimType", CRef(true));
  try {
    (void)record.GetPrimType();
    ADD_FAILURE() << "bool read as a kind";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), "PrimType");
  }
}

}  // namespace
