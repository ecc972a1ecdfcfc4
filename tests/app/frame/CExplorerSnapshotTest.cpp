/*
 * Checks the copy that CExplorerSnapshot::Take makes of a value tree: its names, texts, types,
 * parent links and children, and how it handles long lists, a null source and a computed node that
 * is out of date. The tests build a small table, copy it under the name "App" and read the copied
 * nodes directly. The second test counts runs of an update function in a file-wide counter, which
 * it sets to zero before the copy is taken.
 */
#include "app/frame/CExplorerSnapshot.h"

#include "lib/core/CTable.h"
#include "lib/core/CVal.h"

#include <gtest/gtest.h>

namespace {

int g_updates = 0;
void CountUpdate(NJIX::CVal& node)
{
  ++g_updates;
  node.SetInt() = 7;
}

}

TEST(CExplorerSnapshotTest, CopiesTextsAndTheListRule)
{
  NJIX::CRef root(NJIX::VT_TABLE);
  root->Add("Vars.Count", NJIX::CRef(3));
  root->Add("Vars.Empty", NJIX::CRef(NJIX::VT_TABLE));
  const auto ints = [](std::size_t n) {
    NJIX::CRef list(NJIX::VT_INTS);
    list->SetInts().assign(n, 1);
    return list;
  };
  const auto strings = [](std::size_t n) {
    NJIX::CRef list(NJIX::VT_STRINGS);
    list->SetStrings().assign(n, "s");
    return list;
  };
  // The sizes sit on both sides of each limit: 100 integers and 20 strings are still written out,
  // 101 and 21 give the fixed text.
  root->Add("Lists.Ints100", ints(100));
  root->Add("Lists.Ints101", ints(101));
  root->Add("Lists.Strings20", strings(20));
  root->Add("Lists.Strings21", strings(21));

  const auto copy = CExplorerSnapshot::Take(root.Ptr(), "App");
  EXPECT_EQ(copy->name, "App");
  EXPECT_TRUE(copy->container);
  EXPECT_EQ(copy->value, "");
  EXPECT_EQ(copy->type, "table");
  EXPECT_EQ(copy->className, "NJIX::CVal");
  // The dotted paths create nested tables, so the six entries hang under two children, Vars and
  // Lists.
  ASSERT_EQ(copy->children.size(), 2u);
  const CExplorerSnapshot::CNode& vars = *copy->children[0];
  EXPECT_EQ(vars.parent, copy.get());
  EXPECT_EQ(vars.children[0]->name, "Count");
  EXPECT_EQ(vars.children[0]->value, "3");
  EXPECT_EQ(vars.children[0]->type, "int");
  EXPECT_FALSE(vars.children[0]->container);
  EXPECT_TRUE(vars.children[1]->container);
  EXPECT_TRUE(vars.children[1]->children.empty());
  const CExplorerSnapshot::CNode& lists = *copy->children[1];
  EXPECT_NE(lists.children[0]->value, "(Long list of integers)");
  EXPECT_NE(lists.children[0]->value.find('1'), std::string::npos);
  EXPECT_EQ(lists.children[1]->value, "(Long list of integers)");
  EXPECT_NE(lists.children[2]->value, "(Long list of strings)");
  EXPECT_EQ(lists.children[3]->value, "(Long list of strings)");

  // A null source still gives a node to read, with "?" as its value.
  const auto none = CExplorerSnapshot::Take(nullptr, "App");
  EXPECT_EQ(none->value, "?");
  EXPECT_EQ(none->type, "");
  EXPECT_FALSE(none->container);
}

TEST(CExplorerSnapshotTest, LeavesStaleComputedNodesAlone)
{
  NJIX::CRef root(NJIX::VT_TABLE);
  NJIX::CRef source(1);
  NJIX::CRef computed(0);
  computed->SetUpdateFunction(&CountUpdate);
  computed->AddDGDepRef("Source", source);
  root->SetTable().Append("Computed", computed, true);
  g_updates = 0;
  const auto copy = CExplorerSnapshot::Take(root.Ptr(), "App");
  EXPECT_EQ(g_updates, 0);
  EXPECT_EQ(copy->children[0]->value, "(not computed)");
  EXPECT_EQ(copy->children[0]->type, "int");
  // Once brought up to date by its owner, its value shows.
  EXPECT_EQ(computed->GetInt(), 7);
  EXPECT_EQ(CExplorerSnapshot::Take(root.Ptr(), "App")->children[0]->value, "7");
  // The one update came from GetInt; the second Take found the node up to date and ran nothing.
  EXPECT_EQ(g_updates, 1);
}
