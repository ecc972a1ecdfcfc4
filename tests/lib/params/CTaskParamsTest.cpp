/*
 * Checks the small task records and the rules that the record types share. One list of record
 * descriptions feeds both the common behaviour check and the comparison of brief texts. A table of
 * validation cases then builds records from given values and expects either a complete result or
 * an exception that names the offending key. The last parts cover ownership, meaning that a record
 * is independent of its input and of its copies, and the primitive-kind accessors, where one
 * template runs the same sequence on the cut and the weld record.
 */
#include "lib/params/CTaskParams.h"

#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "tests/lib/TaskParamsChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using NTaskParamsChecks::Keys;
using NTaskParamsChecks::RecordCase;
using NTaskParamsChecks::Table;

// Returns a fresh list on each call, which two tests below use. The count is 0 in each row because
// these records have no parent table without a line. Being in this list also subjects a record's
// brief text to the uniqueness test at the end.
std::vector<NTaskParamsChecks::SRecordCase> SmallRecords() {
  return {
      RecordCase<CDataMap>("CDataMap",
                           {D_DATAMAP_PRIMTYPE, D_DATAMAP_DATA, D_DATAMAP_SIZE, D_DATAMAP_DEFAULT_VALUE,
                            D_DATAMAP_MAX_VALUE, D_DATAMAP_MIN_VALUE, D_DATAMAP_SCALE_TYPE, D_DATAMAP_WELD_MODE},
                           0,
                           Table({{"PrimType", CRef("Vertex")},
                                  {"Size", CRef(1)},
                                  {"DefaultValue", CRef(0.0)},
                                  {"ScaleType", CRef("Normalized")},
                                  {"MergeMode", CRef("Average")}})),
      RecordCase<CPackElemProperties>(
          "CPackElemProperties",
          {D_PACK_ELEM_PROPERTIES_DISPLAY_LEVEL, D_PACK_ELEM_PROPERTIES_LAYOUT_SCALING_MODE,
           D_PACK_ELEM_PROPERTIES_SCALING, D_PACK_ELEM_PROPERTIES_SCALING_MODE, D_PACK_ELEM_PROPERTIES_ROTATE,
           D_PACK_ELEM_PROPERTIES_ROTATE_MODE, D_PACK_ELEM_PROPERTIES_ROTATE_MIN, D_PACK_ELEM_PROPERTIES_ROTATE_MAX,
           D_PACK_ELEM_PROPERTIES_ROTATE_STEP, D_PACK_ELEM_PROPERTIES_MAX_MUTATIONS,
           D_PACK_ELEM_PROPERTIES_RESOLUTION, D_PACK_ELEM_PROPERTIES_ACCURACY, D_PACK_ELEM_PROPERTIES_SPACING_SIZE,
           D_PACK_ELEM_PROPERTIES_MARGIN_SIZE},
          0, Table({})),
      RecordCase<CTaskInitParams>("CTaskInitParams", {T_INIT_UNDO_HISTORY_SIZE}, 0, Table({})),
      RecordCase<CTaskGetParams>("CTaskGetParams", {T_GET_PATH}, 0, Table({})),
      RecordCase<CTaskUVSetParams>("CTaskUVSetParams", {T_UVSET_MODE, T_UVSET_NAME}, 0,
                                   Table({{"Mode", CRef("SetCurrent")}})),
      RecordCase<CTaskMoveParams>(
          "CTaskMoveParams", {T_MOVE_PRIMTYPE, T_MOVE_WORKING_SET, T_MOVE_TRANSFORM, T_MOVE_CENTER_MODE, T_MOVE_MODE},
          0, Table({{"WorkingSet", CRef("Visible")}})),
      RecordCase<CTaskHideParams>("CTaskHideParams",
                                  {T_HIDE_PRIMTYPE, T_HIDE_HIDE, T_HIDE_ISOLATE, T_HIDE_SHOW, T_HIDE_USE_LIST,
                                   T_HIDE_USE_SELECTION, T_HIDE_USE_ALL, T_HIDE_DESELECT},
                                  0, Table({{"PrimType", CRef("Vertex")}})),
      RecordCase<CTaskXYZToUVWParams>(
          "CTaskXYZToUVWParams", {T_XYZTOUVW_WORKING_SET, T_XYZTOUVW_USE_ISLAND_SELECTION, T_XYZTOUVW_RESCALE}, 0,
          Table({{"WorkingSet", CRef("Visible")}})),
      RecordCase<CTaskCutParams>("CTaskCutParams", {T_CUT_PRIMTYPE, T_CUT_WORKING_SET, T_CUT_IDS}, 0,
                                 Table({{"PrimType", CRef("Edge")}, {"WorkingSet", CRef("Visible")}})),
      RecordCase<CTaskWeldParams>(
          "CTaskWeldParams", {T_WELD_PRIMTYPE, T_WELD_WORKING_SET, T_WELD_IDS, T_WELD_MODE}, 0,
          Table({{"PrimType", CRef("Edge")}, {"WorkingSet", CRef("Visible")}, {"Mode", CRef("All")}})),
      RecordCase<CTaskConstrainParams>(
          "CTaskConstrainParams", {T_CONSTRAIN_PRIM_TYPE, T_CONSTRAIN_WORKING_SET, T_CONSTRAIN_MODE}, 0,
          Table({{"PrimType", CRef("Edge")}, {"WorkingSet", CRef("Visible")}, {"Mode", CRef("Pin")}})),
      RecordCase<CTaskTopoCopyParams>("CTaskTopoCopyParams",
                                      {T_TOPO_COPY_WORKING_SET, T_TOPO_COPY_MODE, T_TOPO_COPY_REFERENCE_ISLAND_IDS,
                                       T_TOPO_COPY_AREA_THRESHOLD, T_TOPO_COPY_ORIENTATION,
                                       T_TOPO_COPY_USE_ISLAND_SELECTION},
                                      0, Table({{"WorkingSet", CRef("Visible")}, {"Mode", CRef("All")}})),
  };
}

TEST(CTaskParams, EveryRecordFollowsItsLinesAndSharesTheRecordBehaviour) {
  for (const auto& record : SmallRecords()) NTaskParamsChecks::ExpectRecordBehaviour(record);
}

// --- validation

enum class EOutcome { Ok, BadType, NotFound };

// One row of the validation table. `build` hides the concrete record type behind CVal, so rows for
// different records fit in one vector. `expected` stays an empty CRef in error rows and must not
// be dereferenced there; the Ok branch alone does so.
struct SValidationCase {
  std::string name;
  std::function<std::unique_ptr<CVal>(const CVal&)> build;
  CRef given;
  EOutcome outcome;
  // Ok: the whole validated record. Errors: only `errorKey` matters.
  CRef expected;
  std::string errorKey;
};

// T has to derive from CVal and be constructible from a const CVal&. Passing the input as a plain
// CVal selects that constructor, the one that validates, and not T's copy constructor. The
// unique_ptr<T> is converted to unique_ptr<CVal> when std::function returns it.
template <class T>
std::function<std::unique_ptr<CVal>(const CVal&)> Builder() {
  return [](const CVal& given) { return std::make_unique<T>(given); };
}

// The rules differ by key. One with a default fixes the type: the int 1 becomes 1.0 for
// DefaultValue, but 2.0 for the int Size and 3 for the string Mode are refused. A declared key
// without a default keeps whatever type it was given, and an undeclared top-level key is an error.
// Below the top level nothing is checked.
TEST(CTaskParams, ValidationCompletesConvertsAndRefuses) {
  const std::vector<SValidationCase> cases = {
      {"defaults first, then given-only keys in given order", Builder<CTaskCutParams>(),
       Table({{"IDs", CRef(std::vector<int>{4, 2})}, {"PrimType", CRef("Polygon")}}), EOutcome::Ok,
       Table({{"PrimType", CRef("Polygon")},
              {"WorkingSet", CRef("Visible")},
              {"IDs", CRef(std::vector<int>{4, 2})}}),
       ""},
      {"an int converts to a defaulted double", Builder<CDataMap>(), Table({{"DefaultValue", CRef(1)}}), EOutcome::Ok,
       Table({{"PrimType", CRef("Vertex")},
              {"Size", CRef(1)},
              {"DefaultValue", CRef(1.0)},
              {"ScaleType", CRef("Normalized")},
              {"MergeMode", CRef("Average")}}),
       ""},
      {"a key without default keeps the given type", Builder<CDataMap>(), Table({{"MinValue", CRef(3)}}),
       EOutcome::Ok,
       Table({{"PrimType", CRef("Vertex")},
              {"Size", CRef(1)},
              {"DefaultValue", CRef(0.0)},
              {"ScaleType", CRef("Normalized")},
              {"MergeMode", CRef("Average")},
              {"MinValue", CRef(3)}}),
       ""},
      {"ids given as doubles stay doubles", Builder<CTaskWeldParams>(),
       Table({{"IDs", CRef(std::vector<double>{1.0})}}), EOutcome::Ok,
       Table({{"PrimType", CRef("Edge")},
              {"WorkingSet", CRef("Visible")},
              {"Mode", CRef("All")},
              {"IDs", CRef(std::vector<double>{1.0})}}),
       ""},
      {"a double does not convert to a defaulted int", Builder<CDataMap>(), Table({{"Size", CRef(2.0)}}),
       EOutcome::BadType, CRef(), "Size"},
      {"an int does not convert to a defaulted string", Builder<CTaskUVSetParams>(), Table({{"Mode", CRef(3)}}),
       EOutcome::BadType, CRef(), "Mode"},
      {"an undeclared key is refused by name", Builder<CTaskWeldParams>(),
       Table({{"Mode", CRef("Edges")}, {"Foo", CRef(true)}}), EOutcome::NotFound, CRef(), "Foo"},
      {"a nested key is never looked at", Builder<CPackElemProperties>(),
       Table({{"Scaling", Table({{"Foo", CRef(1)}})}}), EOutcome::Ok, Table({{"Scaling", Table({{"Foo", CRef(1)}})}}),
       ""},
      {"a single underscore is no exemption", Builder<CTaskGetParams>(), Table({{"_Path", CRef("Mesh")}}),
       EOutcome::NotFound, CRef(), "_Path"},
  };
  for (const SValidationCase& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.outcome) {
    case EOutcome::Ok: {
      const std::unique_ptr<CVal> record = c.build(*c.given);
      // Checks the order too, not just the set of keys. In the first case IDs is given before
      // PrimType, but the result reads PrimType, WorkingSet, IDs, with "Polygon" in place of the
      // default "Edge".
      EXPECT_EQ(Keys(*record), Keys(*c.expected));
      EXPECT_TRUE(*record == *c.expected);
      break;
    }
    case EOutcome::BadType:
      try {
        c.build(*c.given);
        // Marks a missing exception as a failure. An exception of a different type is not caught
        // here, so it escapes and fails the test as well.
        ADD_FAILURE() << "accepted";
      } catch (const CExBadType& e) {
        EXPECT_EQ(e.GetName(), c.errorKey);
      }
      break;
    case EOutcome::NotFound:
      try {
        c.build(*c.given);
        ADD_FAILURE() << "accepted";
      } catch (const CExNotFound& e) {
        EXPECT_EQ(e.GetName(), c.errorKey);
        // The full text is pinned as well as the name; for the key Foo it reads "Error: The
        // parameter 'Foo' is not recognized."
        EXPECT_EQ(e.Msg(), "Error: The parameter '" + c.errorKey + "' is not recognized.");
      }
      break;
    }
  }
}

TEST(CTaskParams, ARecordOwnsItsValuesAndStaysOpenToChanges) {
  const CRef ids(std::vector<int>{7});
  const CRef given = Table({{"IDs", ids}});
  CTaskCutParams record(*given);
  // Changes the list inside the record. The caller's list must still be {7}, which shows that the
  // record took a deep copy and did not share the array.
  record.SetInts("IDs").push_back(8);
  EXPECT_EQ(ids->GetInts(), std::vector<int>{7});
  // The input value must also still belong to the table it came from; building a record may not
  // move it under a new parent.
  EXPECT_EQ(given->Get("IDs").GetParentPtr(), given.Ptr());

  // Not frozen: keys may be added after construction without validation.
  record.Add("Extra", CRef(1));
  EXPECT_EQ(record.GetInt("Extra"), 1);

  // A copy of a record is independent of it.
  CTaskCutParams copy(record);
  // The copy starts with "Edge" like its source, and changing it to "Vertex" must not reach back.
  copy.SetString("PrimType") = "Vertex";
  EXPECT_EQ(record.GetString("PrimType"), "Edge");
}

// --- primitive-kind accessors of the cut and weld records

template <class T>
void ExpectPrimTypeAccessors(const std::string& primTypeLine) {
  // Adds the record type to failure messages, since the same checks run for two types. The steps
  // below share one record and depend on their order: valid kinds, then unknown texts, then a
  // wrong type, and finally a missing key.
  SCOPED_TRACE(typeid(T).name());
  T record(VP_ADDDEFAULT);
  for (const PRIMTYPES type : {PRIMTYPE_DEFAULT, PRIMTYPE_VERT, PRIMTYPE_EDGE, PRIMTYPE_TRI, PRIMTYPE_POLY,
                               PRIMTYPE_ISLAND, PRIMTYPE_ISLAND_GROUP}) {
    // A copy taken before the write. The setter must give the value a new version, so that a
    // change of kind can be noticed without comparing texts.
    const CVersion before = record.Get("PrimType").GetVersion();
    record.SetPrimType(type);
    EXPECT_NE(record.Get("PrimType").GetVersion(), before);
    // The kind is stored as text, using the same words as NJIXTools::PrimTypeToStr, and the next
    // check reads it back to the same enum value.
    EXPECT_EQ(record.GetString("PrimType"), NJIXTools::PrimTypeToStr(type));
    EXPECT_EQ(record.GetPrimType(), type);
  }
  // Text that matches no kind is not an error but reads as PRIMTYPE_DEFAULT. This includes the
  // empty string and the lower-case "vertex", so a misspelt kind goes unreported here.
  for (const char* unlisted : {"Default", "Foo", "vertex", ""}) {
    record.SetString("PrimType") = unlisted;
    EXPECT_EQ(record.GetPrimType(), PRIMTYPE_DEFAULT) << unlisted;
  }

  // The wrong type is named by the whole definition line.
  record.Add("PrimType", CRef(4));
  try {
    (void)record.GetPrimType();
    ADD_FAILURE() << "int read as a kind";
  } catch (const CExBadType& e) {
    EXPECT_EQ(e.GetName(), primTypeLine);
  }
  // The setter refuses to overwrite a value that is not a string, and the int 4 survives the
  // failed call.
  EXPECT_THROW(record.SetPrimType(PRIMTYPE_EDGE), CExBadType);
  EXPECT_EQ(record.GetInt("PrimType"), 4);

  // With the key gone, the setter throws too and does not create it again. This differs from
  // AddPrim on the selection record, which creates its missing list.
  record.Remove("PrimType");
  EXPECT_THROW((void)record.GetPrimType(), CExNotFound);
  EXPECT_THROW(record.SetPrimType(PRIMTYPE_EDGE), CExNotFound);
}

TEST(CTaskParams, CutAndWeldReadAndWriteThePrimitiveKind) {
  // Both calls pass the record's own line, because that whole line, not just "PrimType", is the
  // name expected in the type error.
  ExpectPrimTypeAccessors<CTaskCutParams>(T_CUT_PRIMTYPE);
  ExpectPrimTypeAccessors<CTaskWeldParams>(T_WELD_PRIMTYPE);
}

TEST(CTaskParams, BriefTextsAreDistinct) {
  std::vector<std::string> briefs;
  for (const auto& record : SmallRecords()) briefs.push_back(record.brief());
  // Sorting brings equal texts next to each other, so a search for equal neighbours finds any
  // duplicate. Two records with empty briefs would count as duplicates too.
  std::sort(briefs.begin(), briefs.end());
  EXPECT_EQ(std::adjacent_find(briefs.begin(), briefs.end()), briefs.end());
}

}  // namespace
