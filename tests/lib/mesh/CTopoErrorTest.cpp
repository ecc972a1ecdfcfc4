/*
 * Builds topology error records and lists of them, then compares ids, child types, flags and whole
 * message texts with literal values. A record is a table of named children whose message is worked
 * out from the others, so ids or coordinates added later show up in the next read. A list files
 * its records under their positions, joins their messages and ends with a banner when a fatal
 * record is among them. Expected texts are compared down to spaces and newlines, so any rewording
 * in the library has to be repeated in these tests.
 */
#include "lib/mesh/CTopoError.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using NJIX::CTopoError;
using NJIX::CTopoErrors;

namespace {

const std::string kBorders = "Some polygons attached share noncontinuous borders";
// The trailing space belongs to the text: the id block in braces follows it directly.
const std::string kCorrected = "Involved vertex ID(s) of the corrected polygons topology (0-based): ";

}

TEST(CTopoError, NotFatalVertexRecordReadsExactly)
{
  const CTopoError error(CTopoError::TOPO_NONCONTINUOUS_BORDERS, kBorders, 12, false);
  // A single vertex id gives primitive type 1; the case table further down pins 2 for an edge, 3
  // for a triangle and 4 for a polygon.
  EXPECT_EQ(error.GetInt("PrimType"), 1);
  // The number is pinned beside the enumerator, so reordering the enumeration fails here even
  // though the named comparison would still pass.
  EXPECT_EQ(error.GetInt("Code"), 2);
  EXPECT_EQ(error.GetType(), CTopoError::TOPO_NONCONTINUOUS_BORDERS);
  EXPECT_FALSE(error.GetBool("Fatal"));
  EXPECT_EQ(error.GetImportedVertIDsSize(), 0u);
  // The coordinate table does not exist until a coordinate is added, whereas the imported id list
  // is present from the start and merely empty.
  EXPECT_FALSE(error.Exists("Verts"));
  EXPECT_EQ(error.Msg(), "Topology warning: " + kBorders + "\n" + kCorrected + "{ 12 }\n\n");
}

TEST(CTopoError, ChildrenInOrderWithTheirTypes)
{
  const CTopoError error(CTopoError::TOPO_EDGE_ORIENTATION, "x", 3, 4, true);
  const char* names[] = {"VertIDs", "ImportedVertIDs", "Code", "Fatal", "PrimType", "CustomMsg", "Msg"};
  // Runs parallel to the names above. Lookup by name would not notice a changed order, so the
  // children are read by position.
  const NJIX::VALTYPES types[] = {NJIX::VT_INTS, NJIX::VT_INTS, NJIX::VT_INT,   NJIX::VT_BOOL,
                                  NJIX::VT_INT,  NJIX::VT_STRING, NJIX::VT_STRING};
  const NJIX::CTable& table = error.GetTable();
  ASSERT_EQ(table.Size(), 7u);
  for (std::size_t i = 0; i < table.Size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(table.GetNameAt(i), names[i]);
    EXPECT_EQ(table.GetAt(i)->GetType(), types[i]);
    EXPECT_EQ(table.GetAt(i)->GetProps(), NJIX::VP_NONE);
  }
}

TEST(CTopoError, EachConstructorDescribesItsPrimitive)
{
  struct Case
  {
    const char* name;
    CTopoError error;
    std::vector<int> ids;
    int primType;
  };
  // The two rows that pass a primitive kind instead of ids still get a PrimType but leave the id
  // list empty. Ids given as unsigned numbers are read back as int.
  const Case cases[] = {
    {"kind only", CTopoError(CTopoError::TOPO_VERTEX_UNCONNECTED, "m", NJIX::PRIMTYPE_VERT, false), {}, 1},
    {"kind only, polygon", CTopoError(CTopoError::TOPO_INTERNAL, "m", NJIX::PRIMTYPE_POLY, true), {}, 4},
    {"vertex", CTopoError(CTopoError::TOPO_VERTEX_UNCONNECTED, "m", 7, true), {7}, 1},
    {"edge", CTopoError(CTopoError::TOPO_EDGE_MANY_POLYS, "m", 9, 2, true), {9, 2}, 2},
    {"triangle", CTopoError(CTopoError::TOPO_INTERNAL, "m", 1, 2, 3, true), {1, 2, 3}, 3},
    {"polygon", CTopoError(CTopoError::TOPO_POLY_NOT_TRIANGULATED, "m", std::vector<unsigned>{4, 5, 6, 7}, false),
     {4, 5, 6, 7}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.GetVertIDs(), c.ids);
    EXPECT_EQ(c.error.GetVertIDsSize(), c.ids.size());
    EXPECT_EQ(c.error.GetInt("PrimType"), c.primType);
    // ReadVertIDs receives a bare pointer and no length, so the buffer must be sized from the ids
    // beforehand. For the empty rows there is no room for even one write.
    std::vector<int> read(c.ids.size());
    c.error.ReadVertIDs(read.data());
    EXPECT_EQ(read, c.ids);
  }
}

TEST(CTopoError, FatalMessageHasTheBannerAndNoWarning)
{
  const CTopoError error(CTopoError::TOPO_EDGE_NO_POLY, "The edge is not connected to any polygons", 5, 6, true);
  // A fatal record replaces the "Topology warning: " prefix by a full line of its own; the custom
  // text then starts on the second line.
  EXPECT_EQ(error.Msg(), "UNREPAIRABLE MESH TOPOLOGY ERROR. The Model needs to be cleaned externally.\n"
                         "The edge is not connected to any polygons\n" +
                           kCorrected + "{ 5 6 }\n\n");
}

TEST(CTopoError, KindOnlyRecordStillListsTheEmptyIds)
{
  const CTopoError error(CTopoError::TOPO_VERTEX_UNCONNECTED,
                         "Some primitives have been deleted during mesh healing. The following list may be incomplete.",
                         NJIX::PRIMTYPE_VERT, false);
  EXPECT_TRUE(error.GetVertIDs().empty());
  // An empty id list prints as braces around one space. Searching for this part leaves the rest of
  // the message open.
  EXPECT_NE(error.Msg().find(kCorrected + "{ }\n"), std::string::npos);
}

TEST(CTopoError, CoordinatesAndImportedIdsJoinTheMessage)
{
  CTopoError error(CTopoError::TOPO_EDGE_MANY_POLYS, "m", 3, 3, false);
  // 0.1 has no exact binary form, so the expected text below also pins that coordinates print in
  // their short form.
  for (const double x : {1.0, 2.5, 0.1})
    error.AddCoord(NJIX::CVector3(x, 0, -1));
  const NJIX::CTable& verts = error.GetTable("Verts");
  ASSERT_EQ(verts.Size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(verts.GetNameAt(i), std::to_string(i));
  // The dot in the path steps into the table: "Verts.1" is the second coordinate, added with x =
  // 2.5.
  EXPECT_EQ(error.GetVector3D("Verts.1").x, 2.5);

  // One mesh vertex may stand for several vertices of the file.
  error.SetInts("ImportedVertIDs") = {10, 11, 11, 11};
  EXPECT_EQ(error.GetImportedVertIDsSize(), 4u);
  // Filled with -7 so that a slot the call fails to write stands out.
  std::vector<int> read(4, -7);
  error.ReadImportedVertIDs(read.data());
  EXPECT_EQ(read, (std::vector<int>{10, 11, 11, 11}));

  // Runs of equal ids are shortened to "r count value": 10, 11, 11, 11 prints as "10 r 3 11" and
  // the edge 3, 3 as "r 2 3". Coordinates print as position, type word and three numbers. The
  // double space after "imported" is part of the text.
  EXPECT_EQ(error.Msg(), "Topology warning: m\n"
                         "Involved vertex ID(s) of the imported  polygons topology (0-based): { 10 r 3 11 }\n" +
                           kCorrected + "{ r 2 3 }\n" +
                           "Involved coordinates: {0 vector3d 1 0 -1 1 vector3d 2.5 0 -1 2 vector3d 0.1 0 -1 }\n\n");
}

TEST(CTopoError, CloneKeepsTheClassAndTheComputedMessage)
{
  const CTopoError error(CTopoError::TOPO_UNREPAIRABLE, "u", 1, false);
  NJIX::CRef copy(error.Clone());
  // A cast to a reference throws std::bad_cast if the clone is a plain value, so losing the class
  // fails the test at this point.
  const auto& cloned = dynamic_cast<const CTopoError&>(*copy);
  EXPECT_EQ(cloned.Msg(), error.Msg());
  EXPECT_TRUE(*copy == error);
}

TEST(CTopoErrors, AddNamesRecordsByPositionWithoutDeduplication)
{
  CTopoErrors list;
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Msg(), "");
  const CTopoError error(CTopoError::TOPO_NONCONTINUOUS_BORDERS, kBorders, 12, false);
  list.Add(error);
  list.Add(error);
  ASSERT_EQ(list.ErrorsNB(), 2u);
  EXPECT_EQ(list.GetTable("Errors").GetNameAt(0), "0");
  EXPECT_EQ(list.GetTable("Errors").GetNameAt(1), "1");
  EXPECT_TRUE(list.GetError(0) == list.GetError(1));
  // The messages are joined without a separator because each one already ends in a blank line.
  EXPECT_EQ(list.Msg(), error.Msg() + error.Msg());

  list.Clear();
  EXPECT_TRUE(list.Empty());
  // Reads the child by name instead of through Msg(), so a text left over from before Clear would
  // be noticed.
  EXPECT_EQ(list.GetString("Msg"), "");
  list.Add(CTopoError(CTopoError::TOPO_INTERNAL, "t", 1, 2, 3, true));
  // Numbering restarts after Clear, since names come from the current position and not from a
  // running counter.
  EXPECT_EQ(list.GetTable("Errors").GetNameAt(0), "0");
}

TEST(CTopoErrors, UnrepairableBlocksWithoutBanner)
{
  CTopoErrors list;
  list.Add(CTopoError(CTopoError::TOPO_UNREPAIRABLE,
                      "TalvoUV couldn't repair the topological error of that mesh (t-error)", 4, 5, false));
  // Blocking is wider than fatal: this record has its fatal flag off, yet its code alone makes the
  // list blocking. The banner follows the flag, so it is absent.
  EXPECT_FALSE(list.HasFatalError());
  EXPECT_TRUE(list.HasError(CTopoError::TOPO_UNREPAIRABLE));
  EXPECT_FALSE(list.HasError(CTopoError::TOPO_INTERNAL));
  EXPECT_TRUE(list.IsBlocking());
  EXPECT_EQ(list.Msg().find("***"), std::string::npos);
}

TEST(CTopoErrors, FatalRecordEndsTheMessageWithTheBanner)
{
  CTopoErrors list;
  const CTopoError warning(CTopoError::TOPO_POLY_ONE_VERTEX,
                           "The polygon is composed of 1 vertices only, it has been detached and transformed to a "
                           "triangle.",
                           std::vector<unsigned>{3, 4, 5}, false);
  const CTopoError fatal(CTopoError::TOPO_EDGE_MANY_POLYS, "The edge is connected to more than two polygons", 0, 1,
                         true);
  list.Add(warning);
  list.Add(fatal);
  const std::string banner = "***The mesh contains some topology error than TalvoUV cannot handle, please correct "
                             "these errors and try again***\n";
  // 84 characters from the first literal and 30 from the second, newline included. The count
  // guards against a space lost where the literals join.
  EXPECT_EQ(banner.size(), 114u);
  EXPECT_EQ(list.Msg(), warning.Msg() + fatal.Msg() + banner);
  EXPECT_TRUE(list.HasFatalError());
}

TEST(CTopoErrors, BadPositionsAndPlainTables)
{
  CTopoErrors list;
  EXPECT_THROW(list.GetError(0), NJIX::CExBadArrayIndex);
  list.Add(CTopoError(CTopoError::TOPO_INTERNAL, "t", 1, true));
  // Write access does not create missing records: position 3 in a list of one is refused just like
  // a read.
  EXPECT_THROW(list.SetError(3), NJIX::CExBadArrayIndex);
  // An entry that is a plain table (as after reading the text form) is no record.
  list.CVal::Add("Errors.1", NJIX::CRef(NJIX::VT_TABLE));
  // The position exists but the class is wrong, so the failure is a cast error and not the array
  // index error above.
  EXPECT_THROW(list.GetError(1), std::bad_cast);
  EXPECT_NO_THROW(list.SetError(0).AddCoord(NJIX::CVector3(1, 2, 3)));
}

TEST(CTopoErrors, ThrownCopyIsStillAList)
{
  CTopoErrors list;
  list.Add(CTopoError(CTopoError::TOPO_EDGE_ORIENTATION, "o", 1, 2, true));
  try {
    // The thrown object is a copy, so its records and its message have to survive copying.
    // Catching by reference keeps the list class and its accessors.
    throw CTopoErrors(list);
  } catch (const CTopoErrors& thrown) {
    EXPECT_EQ(thrown.ErrorsNB(), 1u);
    EXPECT_EQ(thrown.Msg(), list.Msg());
    EXPECT_TRUE(thrown.IsBlocking());
  }
}

TEST(CTopoErrors, UpdateFunctionNeedsAListParent)
{
  NJIX::CVal orphan(NJIX::VT_STRING);
  // UpdateMsg is handed the message value and reaches the list through its parent; a value without
  // a parent leaves nothing to update.
  EXPECT_THROW(CTopoErrors::UpdateMsg(&orphan), NJIX::CEx);
  NJIX::CVal table(NJIX::VT_TABLE);
  NJIX::CRef child(NJIX::VT_STRING);
  // Adding gives the child a parent, but a plain table and not an error list, which leads to the
  // second kind of failure.
  table.Add("Msg", child);
  try {
    CTopoErrors::UpdateMsg(child.Ptr());
    FAIL() << "expected a bad parent cast";
  } catch (const NJIX::CEx& ex) {
    // rfind with start position 0 can match at the very beginning only, so this tests for a prefix
    // and leaves the rest of the text open.
    EXPECT_EQ(std::string(ex.what()).rfind("Bad Cast when try to get a ", 0), 0u) << ex.what();
  }
}
