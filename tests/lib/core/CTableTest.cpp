/*
 * Exercises the ordered table of named children and the dotted-path access built on it, through
 * counted CRef handles to CVal nodes. The tests grow a small tree from a VT_TABLE root, read it
 * back by path, index or iterator, and check child order, parent links and version stamps. Root,
 * middle tables and leaves are all CVal nodes, and a table's entries are handles to the next
 * level. Stepped predicts a stamp after one version step, so several tests save a stamp, run one
 * operation and count the steps. NameOfThrown reduces an expected exception to its name, which
 * shows where a path walk stopped.
 */
#include "lib/core/CTable.h"

#include "lib/core/CEx.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace NJIX;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Names of a table's children in order, joined by ','.
std::string Names(const CTable& table) {
  std::string names;
  for (const auto& elem : table) {
    // The comma is written only once some text is there, so a leading child with an empty name
    // leaves no trace in the result.
    if (!names.empty()) names += ',';
    names += elem.GetName();
  }
  return names;
}

// Mirrors one step of a node's version stamp, so nested calls stand for several steps. The
// unsigned arithmetic wraps modulo 2^32: 0 gives 12345 and 1 gives 1103527590. A result of
// 0xFFFFFFFF is replaced by 0, so that value never comes out of a step.
std::uint32_t Stepped(std::uint32_t v) {
  const std::uint32_t r = v * 1103515245u + 12345u;
  return r == 0xFFFFFFFFu ? 0u : r;
}

// The exception of type Ex thrown by f, as a copy; a failure when none is.
template <class Ex>
std::string NameOfThrown(const std::function<void()>& f) {
  // Catches Ex and types derived from it; any other exception passes through to the test
  // framework. The name is returned as a string because the caught object ends with its handler.
  try {
    f();
  } catch (const Ex& e) {
    return e.GetName();
  }
  // ADD_FAILURE records the failure without leaving the function, so a return value is still
  // needed for the caller's comparison.
  ADD_FAILURE() << "expected exception was not thrown";
  return {};
}

} // namespace

// ---------------------------------------------------------------- the table

TEST(CTable, KeysAreByteSumsAndLookupComparesTheBytes) {
  EXPECT_EQ(CTable::CElem::ComputeKey(""), 0);
  // 'a' + 'b' is 97 + 98 = 195. Three 0xFF bytes add up to 765, which an 8-bit key reduces to 253.
  EXPECT_EQ(CTable::CElem::ComputeKey("ab"), static_cast<std::uint8_t>('a' + 'b'));
  EXPECT_EQ(CTable::CElem::ComputeKey(std::string(3, '\xFF')), static_cast<std::uint8_t>(3 * 255 % 256));

  CRef root(VT_TABLE);
  // Both names have the key 195, so the key alone cannot tell them apart. The lookups below return
  // the right child only if the bytes are compared as well.
  root->Add("ab", CRef(1));
  root->Add("ba", CRef(2));
  EXPECT_EQ(CTable::CElem::ComputeKey("ab"), CTable::CElem::ComputeKey("ba"));
  EXPECT_EQ(root->GetInt("ab"), 1);
  EXPECT_EQ(root->GetInt("ba"), 2);
  // Find returns the position in insertion order, or -1 when there is no match. It also accepts a
  // node's address, which identifies the child without using its name.
  EXPECT_EQ(root->GetTable().Find("ba"), 1);
  EXPECT_EQ(root->GetTable().Find("a"), -1);
  EXPECT_EQ(root->GetTable().Find(&root->Get("ba")), 1);
}

TEST(CTable, RemovingKeepsTheOrderOfTheOthers) {
  CRef root(VT_TABLE);
  for (const char* name : {"a", "b", "c"}) root->Add(name, CRef(1));
  // Taking out the middle child must close the gap: "c" moves from index 2 to 1 and still follows
  // "a".
  EXPECT_TRUE(root->Remove("b"));
  EXPECT_EQ(Names(root->GetTable()), "a,c");
  EXPECT_EQ(root->GetTable().Find("c"), 1);
}

TEST(CTable, IndexAccessIsChecked) {
  CRef root(VT_TABLE);
  root->Add("a", CRef(1));
  root->Add("b", CRef(2));
  CTable& table = root->SetTable();
  EXPECT_EQ(table.GetAt(1)->GetInt(), 2);
  EXPECT_EQ(table.GetNameAt(0), "a");

  // A try block replaces EXPECT_THROW here because the exception's fields are read too. GetMax is
  // the last valid index, 1 for two children, not the size.
  try {
    (void)table.GetAt(3);
    ADD_FAILURE() << "not refused";
  } catch (const CExBadArrayIndex& e) {
    EXPECT_EQ(e.GetIndex(), 3u);
    EXPECT_EQ(e.GetMax(), 1u);
  }
  // Index 2 equals the size, so it is the first one out of range; an off-by-one bound in any of
  // these four accessors would let it through.
  for (const std::function<void()>& access : std::vector<std::function<void()>>{
           [&] { (void)table.SetAt(2); }, [&] { table.RemoveAt(2); }, [&] { (void)table.GetNameAt(2); },
           [&] { table.SetNameAt(2, "x"); }}) {
    EXPECT_THROW(access(), CExBadArrayIndex);
  }

  // Renaming must also refresh the stored name key. With the key of "a" left in place, the entry
  // would no longer match its own name.
  table.SetNameAt(0, "renamed");
  EXPECT_EQ(table.Find("renamed"), 0);
  EXPECT_EQ(table.GetElems()[0].GetNameKey(), CTable::CElem::ComputeKey("renamed"));

  // Growing appends entries with an empty name and an empty handle; shrinking drops them from the
  // end, so the first child survives Resize(1).
  table.Resize(3);
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.GetNameAt(2), "");
  EXPECT_FALSE(table.GetAt(2));
  table.Resize(1);
  EXPECT_EQ(Names(table), "renamed");
  table.RemoveAt(0);
  EXPECT_TRUE(table.IsEmpty());
}

TEST(CTable, IteratorsWalkTheChildrenInOrder) {
  CRef root(VT_TABLE);
  root->Add("x", CRef(1));
  root->Add("y", CRef(2));
  int sum = 0;
  std::string names;
  // The mutable iterator reaches the node itself, so adding 10 is visible to the later const walk:
  // 11 + 12 = 23.
  for (auto it = root->SetTable().begin(); it != root->SetTable().end(); ++it) {
    names += it.Name();
    it.Ref()->SetInt() += 10;
  }
  for (auto it = root->GetTable().cbegin(); it != root->GetTable().cend(); ++it) sum += it.Ref()->GetInt();
  EXPECT_EQ(names, "xy");
  EXPECT_EQ(sum, 23);
}

TEST(CTable, TablesCompareByOrderNamesAndValues) {
  CRef first(VT_TABLE);
  CRef second(VT_TABLE);
  first->Add("a", CRef(1));
  first->Add("b", CRef(2));
  second->Add("b", CRef(2));
  second->Add("a", CRef(1));
  EXPECT_FALSE(first->GetTable() == second->GetTable());
  // Building a node from a table copies the children too. Were they shared, the change to "b" in
  // third would show in first as well and the last check would fail.
  CRef third(first->GetTable());
  EXPECT_TRUE(first->GetTable() == third->GetTable());
  third->SetInt("b") = 3;
  EXPECT_TRUE(first->GetTable() != third->GetTable());
}

// ---------------------------------------------------------------- paths

TEST(CTable, PathErrors) {
  CRef root(VT_TABLE);
  root->Add("a", CRef(1));
  // Creates the table "t" on the way, so the tree has both a leaf "a" and a table to walk into.
  root->Add("t.u", CRef(2));

  // The exception names the part that was not found, not the whole path: "x.y" stops at "x", while
  // "t.zz" gets through "t" and stops at "zz".
  EXPECT_EQ(NameOfThrown<CExNotFound>([&] { (void)root->Get("x.y"); }), "x");
  EXPECT_EQ(NameOfThrown<CExNotFound>([&] { (void)root->Get("t.zz"); }), "zz");
  EXPECT_EQ(NameOfThrown<CExNotFound>([&] { (void)root->Get("missing"); }), "missing");
  EXPECT_THROW((void)root->Get("a.y"), CExBadType);
  EXPECT_THROW((void)root->Set("a.y"), CExBadType);
  try {
    (void)root->Get("t.");
    ADD_FAILURE() << "not refused";
  } catch (const CExMisformedPath& e) {
    EXPECT_EQ(e.GetPath(), "t.");
  }
  // The reported path is what was left when the walk stopped: "t.u." has already passed "t", so
  // "u." remains.
  try {
    (void)root->Get("t.u.");
    ADD_FAILURE() << "not refused";
  } catch (const CExMisformedPath& e) {
    EXPECT_EQ(e.GetPath(), "u.");
  }
  EXPECT_THROW(root->Add("t.", CRef(1)), CExMisformedPath);
  EXPECT_THROW((void)root->Exists("t."), CExMisformedPath);

  // An empty name before a dot is refused like a last dot, by every walk, before any change.
  for (const char* path : {".a", "t..u", "..", "t..", "t..u.v"}) {
    SCOPED_TRACE(path);
    // The text of the whole tree is taken before the calls and compared after them, so a middle
    // table created ahead of the throw would be noticed.
    const std::string before = root->ToString();
    EXPECT_THROW((void)root->Get(path), CExMisformedPath);
    EXPECT_THROW((void)root->Set(path), CExMisformedPath);
    EXPECT_THROW((void)root->Exists(path), CExMisformedPath);
    EXPECT_THROW(root->Remove(path), CExMisformedPath);
    EXPECT_THROW(root->Add(path, CRef(1)), CExMisformedPath);
    EXPECT_EQ(root->ToString(), before);
  }
  // The loop above already requires Add to throw for this path; this block reads the details.
  // After "t." is consumed, ".u" is left.
  try {
    root->Add("t..u", CRef(1));
  } catch (const CExMisformedPath& e) {
    EXPECT_EQ(e.GetPath(), ".u");
    EXPECT_STREQ(e.what(), "Error: The path cannot hold an empty name between dots: '.u'");
  }

  // Exists answers false where Get throws: walking through the number "a" or the absent "x" is no
  // error here. Only a malformed path throws.
  EXPECT_FALSE(root->Exists("a.y"));
  EXPECT_FALSE(root->Exists("x.y"));
  EXPECT_TRUE(root->Exists("t.u"));
  EXPECT_FALSE(CVal(1).Exists("a"));

  // When the starting node is itself no table, the exception depends on the call: Get, Set and Add
  // throw CExNotATable, while the handle calls and Remove throw CExBadType.
  CRef leaf(1);
  EXPECT_THROW((void)leaf->Get("a"), CExNotATable);
  EXPECT_THROW((void)leaf->Set("a"), CExNotATable);
  EXPECT_THROW(leaf->Add("a", CRef(1)), CExNotATable);
  EXPECT_THROW((void)leaf->GetRef("a"), CExBadType);
  EXPECT_THROW((void)leaf->Ref("a"), CExBadType);
  EXPECT_THROW((void)leaf->SetRef("a"), CExBadType);
  EXPECT_THROW(leaf->Remove("a"), CExBadType);
}

TEST(CTable, RemoveByPath) {
  CRef root(VT_TABLE);
  root->Add("a.b", CRef(1));
  // The second argument decides about a missing name at the first level: false returns false, true
  // throws.
  EXPECT_FALSE(root->Remove("zz", false));
  EXPECT_THROW(root->Remove("zz", true), CExNotFound);
  // Below the first level a missing name always throws.
  EXPECT_EQ(NameOfThrown<CExNotFound>([&] { root->Remove("a.zz", false); }), "zz");
  EXPECT_EQ(NameOfThrown<CExNotFound>([&] { root->Remove("q.zz", false); }), "q");

  const std::uint32_t stamp = root->Get("a").GetVersion().Value();
  EXPECT_TRUE(root->Remove("a.b"));
  EXPECT_FALSE(root->Exists("a.b"));
  // Stepped once as a middle table, once as the owner of the removed child.
  EXPECT_EQ(root->Get("a").GetVersion().Value(), Stepped(Stepped(stamp)));
}

TEST(CTable, AddCreatesMiddleTablesLinkedToTheirParents) {
  CRef root(VT_TABLE);
  EXPECT_TRUE(root->Add("p.q.r", CRef(5)));
  const CVal& p = root->Get("p");
  const CVal& q = root->Get("p.q");
  EXPECT_EQ(p.GetType(), VT_TABLE);
  EXPECT_EQ(q.GetType(), VT_TABLE);
  // Middle tables made by Add carry no properties, and each must point to the node directly above
  // it; name and path lookups climb these links.
  EXPECT_EQ(p.GetProps(), VP_NONE);
  EXPECT_EQ(q.GetProps(), VP_NONE);
  EXPECT_EQ(p.GetParentPtr(), root.Ptr());
  EXPECT_EQ(q.GetParentPtr(), &p);
  EXPECT_EQ(root->Get("p.q.r").GetParentPtr(), &q);
  EXPECT_EQ(root->GetInt("p.q.r"), 5);
}

TEST(CTable, AddOfAnExistingNameReplacesInPlace) {
  CRef root(VT_TABLE);
  root->Add("a", CRef(1));
  root->Add("b", CRef(2));
  const CVersion stamp = root->GetVersion();
  // This extra handle keeps the first node alive after its replacement, so its parent link can
  // still be checked at the end.
  CRef old = root->GetRef("a");
  EXPECT_FALSE(root->GetTable().GetOwner() == nullptr);

  CTable& table = root->SetTable();
  // SetTable itself steps the owner's version, so the stamp is read after it. The equality below
  // then shows that replacing a child through the table adds no step.
  const CVersion afterSet = root->GetVersion();
  EXPECT_FALSE(table.Add("a", CRef(3)));
  EXPECT_EQ(root->GetVersion(), afterSet);
  EXPECT_NE(afterSet, stamp);
  EXPECT_EQ(Names(root->GetTable()), "a,b");
  EXPECT_EQ(root->GetInt("a"), 3);
  // The replaced node outlives its place without a stale parent link.
  EXPECT_EQ(old->GetParentPtr(), nullptr);
}

TEST(CTable, AddAGetSetPathThroughTwoNewTables) {
  CRef root(VT_TABLE);
  root->Add("TestGetSet.Deeper.myDouble", CRef(0.9));
  const CVal& outer = root->Get("TestGetSet");
  const CVal& deeper = root->Get("TestGetSet.Deeper");
  EXPECT_EQ(outer.GetType(), VT_TABLE);
  EXPECT_EQ(deeper.GetType(), VT_TABLE);
  EXPECT_EQ(outer.GetProps(), VP_NONE);
  EXPECT_EQ(deeper.GetProps(), VP_NONE);
  EXPECT_EQ(outer.GetParentPtr(), root.Ptr());
  EXPECT_EQ(deeper.GetParentPtr(), &outer);
  EXPECT_EQ(root->GetDouble("TestGetSet.Deeper.myDouble"), 0.9);

  const CVal* node = &root->Get("TestGetSet.Deeper.myDouble");
  root->SetDouble("TestGetSet.Deeper.myDouble") = 0.999;
  // Writing through SetDouble must change the value inside the existing node; the unchanged
  // address shows that no new node was put in its place.
  EXPECT_EQ(&root->Get("TestGetSet.Deeper.myDouble"), node);
  EXPECT_EQ(root->GetDouble("TestGetSet.Deeper.myDouble"), 0.999);
}

TEST(CTable, ReAddingATableDropsItsOldChildren) {
  CRef root(VT_TABLE);
  root->Add("ATable", CRef(VT_TABLE));
  root->Add("ATable.MyInt", CRef(33));
  EXPECT_TRUE(root->Exists("ATable.MyInt"));
  // False means the name was already there. The whole node is replaced, not merged, so "MyInt"
  // goes with the old table.
  EXPECT_FALSE(root->Add("ATable", CRef(VT_TABLE)));
  EXPECT_TRUE(root->Exists("ATable"));
  EXPECT_FALSE(root->Exists("ATable.MyInt"));
  EXPECT_TRUE(root->GetTable("ATable").IsEmpty());
}

TEST(CTable, AddedChildrenKeepTheirOrder) {
  CRef root(VT_TABLE);
  root->Add("ATable", CRef(VT_TABLE));
  root->Add("ATable.MyInt", CRef(33));
  root->Add("ATable.ABoolTrue", CRef(true));
  root->Add("ATable.ABoolFalse", CRef(false));
  // Insertion order differs from alphabetical order here, so a table that sorted its names would
  // fail.
  EXPECT_EQ(Names(root->GetTable("ATable")), "MyInt,ABoolTrue,ABoolFalse");
  EXPECT_FALSE(root->GetBool("ATable.ABoolFalse"));
}

TEST(CTable, AddStepsEveryTableOnThePath) {
  CRef root(VT_TABLE);
  root->Add("a.b", CRef(1));
  const CVal& a = root->Get("a");
  const CVal& b = root->Get("a.b");
  // a and b are references to live nodes, so their stamps are copied out as values before the next
  // operation changes them.
  const std::uint32_t rootStamp = root->GetVersion().Value();
  const std::uint32_t aStamp = a.GetVersion().Value();
  const CVersion bStamp = b.GetVersion();
  root->Add("a.c", CRef(2));
  // Root: once by the node operation; a: once as a middle table, once as
  // the owner of the appended child.
  EXPECT_EQ(root->GetVersion().Value(), Stepped(rootStamp));
  EXPECT_EQ(a.GetVersion().Value(), Stepped(Stepped(aStamp)));
  EXPECT_EQ(b.GetVersion(), bStamp);

  // Set steps this node and the middle tables, not the node it returns.
  const std::uint32_t rootBefore = root->GetVersion().Value();
  const std::uint32_t aBefore = a.GetVersion().Value();
  (void)root->Set("a.b");
  EXPECT_EQ(root->GetVersion().Value(), Stepped(rootBefore));
  EXPECT_EQ(a.GetVersion().Value(), Stepped(aBefore));
  EXPECT_EQ(b.GetVersion(), bStamp);
}

TEST(CTable, DefinitionLinesAddressTheirPath) {
  CRef root(VT_TABLE);
  root->Add("Loop.MaxNum", CRef(9999));
  const CVal* node = &root->Get("Loop.MaxNum");
  // A leading '#' marks a definition line: blanks after it are skipped and the path ends at the
  // next space or tab. The type and value that follow play no part in the lookup.
  for (const char* form : {"#Loop.MaxNum int 9999", "#Loop.MaxNum", "#Loop.MaxNum int", "# Loop.MaxNum int 9999",
                           "#Loop.MaxNum\tint 9999"}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(&root->Get(form), node);
    EXPECT_TRUE(root->Exists(form));
    EXPECT_EQ(root->GetInt(form), 9999);
    EXPECT_EQ(root->GetRef(form).Ptr(), node);
    EXPECT_EQ(root->Ref(form).Ptr(), node);
  }
  // The 9999 in the line is ignored; the path is used and the assignment stores 5.
  root->SetInt("#Loop.MaxNum int 9999") = 5;
  EXPECT_EQ(root->GetInt("Loop.MaxNum"), 5);
  EXPECT_EQ(CVal::PathOf("Plain.Path"), "Plain.Path");
  EXPECT_EQ(CVal::PathOf("#"), "");

  EXPECT_TRUE(root->Remove("#Loop.MaxNum int 9999"));
  EXPECT_FALSE(root->Exists("Loop.MaxNum"));
  EXPECT_TRUE(root->Add("#Loop.Other int 1", CRef(1)));
  EXPECT_TRUE(root->Exists("Loop.Other"));
}

TEST(CTable, RefGivesACopyOrAnEmptyHandle) {
  CRef root(VT_TABLE);
  root->Add("a", CRef(1));
  CRef copy = root->Ref("a");
  EXPECT_EQ(copy.Ptr(), &root->Get("a"));
  // Two handles share the node: the table's entry and copy.
  EXPECT_EQ(copy.UseCount(), 2u);
  EXPECT_FALSE(root->Ref("b"));
  // Ref returns an empty handle for an absent name and also for a path through the number "a",
  // where Get throws.
  EXPECT_FALSE(root->Ref("a.b"));

  // SetRef gives access to the entry itself, so this assignment swaps the node in the table. The
  // earlier copy keeps the old node and its value 1.
  root->SetRef("a") = CRef(2);
  EXPECT_EQ(root->GetInt("a"), 2);
  EXPECT_EQ(copy->GetInt(), 1);
}

TEST(CTable, EmptyHandlesCountAsAbsent) {
  CRef root(VT_TABLE);
  root->Add("hole", CRef());
  EXPECT_FALSE(root->Exists("hole"));
  // The entry exists, so GetRef returns its empty handle instead of throwing; Get needs a node and
  // reports the name as not found.
  EXPECT_FALSE(root->GetRef("hole"));
  EXPECT_EQ(NameOfThrown<CExNotFound>([&] { (void)root->Get("hole"); }), "hole");
  EXPECT_EQ(NameOfThrown<CExNotFound>([&] { (void)root->Get("hole.x"); }), "hole");
  // Adding below an empty entry fills it with a table.
  EXPECT_TRUE(root->Add("hole.x", CRef(1)));
  EXPECT_EQ(root->GetInt("hole.x"), 1);
  EXPECT_EQ(root->Get("hole").GetParentPtr(), root.Ptr());
}

TEST(CTable, NamesAndPaths) {
  CRef root(VT_TABLE);
  root->Add("Mesh.Islands", CRef(VT_TABLE));
  const CVal& islands = root->Get("Mesh.Islands");
  EXPECT_EQ(root->GetName(), "");
  EXPECT_EQ(root->GetPath("x"), "x");
  EXPECT_EQ(islands.GetName(), "Islands");
  // GetPath puts the names of the node and its ancestors before the argument, each followed by a
  // dot, so an empty argument leaves a trailing dot. The root adds nothing.
  EXPECT_EQ(islands.GetPath(""), "Mesh.Islands.");
  EXPECT_EQ(islands.GetPath("0"), "Mesh.Islands.0");

  // A node whose parent does not hold it.
  CRef stray(1);
  // Sets the back link alone; root's table does not hold stray, so no name can be found for it.
  stray->SetParentPtr(root.Ptr());
  EXPECT_EQ(stray->GetName(), "");
  EXPECT_EQ(stray->GetPath("z"), "WRONG_PARENT.z");
  EXPECT_THAT(stray->GetPathInfo("> "), AllOf(StartsWith("> ("), EndsWith(")\n(WRONG PARENT) \n")));
  CRef leafParent(1);
  stray->SetParentPtr(leafParent.Ptr());
  EXPECT_THAT(stray->GetPathInfo(), EndsWith("\n(PARENT IS NOT A TABLE) \n"));
  // leafParent is destroyed before stray, so the link is cleared while its target still exists.
  stray->SetParentPtr(nullptr);

  // The listing runs from the node up through its parents to a null parent. The text in
  // parentheses varies, so the checks match only what surrounds it.
  const std::string info = islands.GetPathInfo();
  EXPECT_THAT(info, StartsWith("("));
  EXPECT_THAT(info, HasSubstr(") Islands NJIX::CVal\n("));
  EXPECT_THAT(info, HasSubstr(") Mesh NJIX::CVal\n("));
  EXPECT_THAT(info, EndsWith(") (NullParent) \n"));
}

TEST(CTable, SwitchesAreEnabledByPath) {
  CRef root(VT_TABLE);
  root->Add("off", CRef(false));
  root->Add("number", CRef(0));
  EXPECT_FALSE(root->Enabled("missing"));
  EXPECT_FALSE(root->Enabled("off"));
  // Only an absent node or a false bool counts as off; a number counts as on even when it is 0.
  EXPECT_TRUE(root->Enabled("number"));
  EXPECT_FALSE(CVal(1).Enabled("x"));

  const std::uint32_t stamp = root->Get("off").GetVersion().Value();
  root->Enable("#off bool");
  EXPECT_TRUE(root->Enabled("off"));
  EXPECT_EQ(root->Get("off").GetVersion().Value(), Stepped(stamp));
  // Enable leaves an existing node that is no bool as it is, so the number stays 0.
  root->Enable("number");
  EXPECT_EQ(root->GetInt("number"), 0);

  root->Enable("Group.New");
  EXPECT_TRUE(root->GetBool("Group.New"));
  EXPECT_EQ(root->Get("Group.New").GetProps(), VP_NONE);
  EXPECT_EQ(root->Get("Group.New").GetParentPtr(), &root->Get("Group"));

  EXPECT_EQ(NameOfThrown<CExNotATable>([] { CVal(1).Enable("x"); }), "?");
  try {
    root->Enable("");
    ADD_FAILURE() << "not refused";
  } catch (const CEx& e) {
    EXPECT_STREQ(e.what(), "Error enabling variable: Cannot add a variable with an empty name.");
  }
}

// ---------------------------------------------------------------- ownership

TEST(CTable, ChildrenThatOutliveTheirTableLoseTheParentLink) {
  CRef kept;
  CRef removed;
  {
    CRef root(VT_TABLE);
    root->Add("kept", CRef(1));
    root->Add("removed", CRef(2));
    // The handle has to be taken before Remove, since the table gives up its own handle there.
    removed = root->GetRef("removed");
    root->Remove("removed");
    EXPECT_EQ(removed->GetParentPtr(), nullptr);
    kept = root->GetRef("kept");
    EXPECT_EQ(kept->GetParentPtr(), root.Ptr());
  }
  // The root is gone once the block ends. Its table must clear the links of children that others
  // still hold, or kept would point to a destroyed node.
  EXPECT_EQ(kept->GetParentPtr(), nullptr);
  EXPECT_EQ(kept->GetName(), "");
}

TEST(CTable, ParentLinkingNeedsATableOwner) {
  // Declared before loose, so the owner outlives the table that points to it.
  CVal notATable(1);
  CTable loose(&notATable);
  EXPECT_THROW(loose.Add("x", CRef(1)), CEx);
  // Passing false skips linking the added child, so the owner's type does not matter. For "p.q"
  // the new middle table "p" must still be linked, and the call throws.
  EXPECT_NO_THROW(loose.Add("y", CRef(1), false));
  EXPECT_THROW(loose.Add("p.q", CRef(1), false), CEx);

  // With no owner, first-level children get a null parent; deeper ones still link to the table
  // node above them.
  CTable standalone(nullptr);
  EXPECT_TRUE(standalone.Add("a.b", CRef(1)));
  EXPECT_EQ(standalone.Get("a")->GetParentPtr(), nullptr);
  EXPECT_EQ(standalone.Get("a.b")->GetParentPtr(), standalone.Get("a").Ptr());
}

TEST(CTable, ClearReleasesEveryChild) {
  CRef root(VT_TABLE);
  root->Add("a", CRef(1));
  CRef a = root->GetRef("a");
  CTable& table = root->SetTable();
  // Read after SetTable, which steps the version, so the last check shows that Clear adds no step
  // of its own.
  const CVersion stamp = root->GetVersion();
  table.Clear();
  EXPECT_TRUE(root->GetTable().IsEmpty());
  EXPECT_EQ(a.UseCount(), 1u);
  EXPECT_EQ(a->GetParentPtr(), nullptr);
  EXPECT_EQ(root->GetVersion(), stamp);
}
