/*
 * Checks CSubMeshGroup, a value tree node whose nested groups sit under "Children" and whose tile
 * counts and tile boxes are computed from other values. Tests build parentless groups, nest them
 * through AddChildGroup, then write plain inputs such as TopoStable.U and read the derived values
 * back by path. A changed input must show at the next read, also after a text round trip or a
 * clone. The text test swaps the process-wide CVal::ExtendedFactory for its duration, since
 * reading text has to turn a type word into an object.
 */
#include "lib/CSubMeshGroup.h"

#include "lib/CBox3D.h"
#include "lib/CEx.h"
#include "lib/CMultiMeshUV.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

using NJIX::CBox3D;
using NJIX::CEx;
using NJIX::CRef;
using NJIX::CSubMeshGroup;
using NJIX::CVal;

namespace {

CRef NewGroup()
{
  return CRef(new CSubMeshGroup(nullptr));
}

// Makes the type word "CSubMeshGroup" readable while the guard lives.
class CFactoryGuard
{
public:
  CFactoryGuard() : m_saved(CVal::ExtendedFactory)
  {
    // Replaces the saved factory instead of chaining to it, so while the guard lives any other
    // type word gets an empty CRef from here.
    CVal::ExtendedFactory = [](const std::string& name, CVal* parent) {
      return name == "CSubMeshGroup" ? CRef(new CSubMeshGroup(parent)) : CRef();
    };
  }
  // Runs on an early return from a failed ASSERT too, so later tests see the former factory.
  ~CFactoryGuard() { CVal::ExtendedFactory = m_saved; }

private:
  CVal::ExtendedFactoryFunction m_saved;
};

}

TEST(CSubMeshGroupTest, NewGroupHasItsChildrenInOrder)
{
  const CRef group = NewGroup();
  const char* const children[] = {"Children", "IslandIDs", "BBoxUV", "BBox3D", "AreaUV",
                                  "Area3D",   "IsRoot",    "TopoStable", "IsTile"};
  const NJIX::CTable& table = group->GetTable();
  // Must be an ASSERT: the loop is bounded by the table's size, and a longer table would index
  // past the end of the expected names.
  ASSERT_EQ(table.Size(), std::size(children));
  for (std::size_t i = 0; i < table.Size(); ++i)
    EXPECT_EQ(table.GetNameAt(i), children[i]);
  const char* const stable[] = {"Selected", "Box", "U", "V", "NU", "NV", "Tiling", "TileRatioMode"};
  const NJIX::CTable& topoStable = group->GetTable("TopoStable");
  ASSERT_EQ(topoStable.Size(), std::size(stable));
  for (std::size_t i = 0; i < topoStable.Size(); ++i)
    EXPECT_EQ(topoStable.GetNameAt(i), stable[i]);
  EXPECT_EQ(group->GetProps(), NJIX::VP_NONE);
  EXPECT_FALSE(group->GetBool("IsRoot"));
  EXPECT_FALSE(group->GetBool("IsTile"));
  EXPECT_EQ(group->GetString("TopoStable.TileRatioMode"), "1:1");
  EXPECT_EQ(group->GetVector3D("TopoStable.Tiling"), NJIX::CVector3(1, 1, 1));
  // Empty: no area, unset boxes, no tiles below.
  EXPECT_EQ(group->GetDouble("AreaUV"), 0.0);
  EXPECT_FALSE(group->GetBox3D("BBoxUV").GetIsSet());
  // NU is the largest child U plus one, and with no children the maximum stays at the lowest int,
  // hence this value instead of 0.
  EXPECT_EQ(group->GetInt("TopoStable.NU"), std::numeric_limits<int>::min() + 1);
  EXPECT_FALSE(group->GetAs<CSubMeshGroup>().IsLocked());
}

TEST(CSubMeshGroupTest, TilesFollowTheReferenceBox)
{
  NJIX::CMultiMeshUV mesh;
  CSubMeshGroup& root = mesh.SetAs<CSubMeshGroup>("RootGroup");
  struct STile
  {
    int u, v;
  };
  for (const STile t : {STile{1, 0}, STile{0, 2}, STile{2, 1}}) {
    CRef tile = NewGroup();
    tile->SetBool("IsTile") = true;
    tile->SetInt("TopoStable.U") = t.u;
    tile->SetInt("TopoStable.V") = t.v;
    root.AddChildGroup("Tile_" + std::to_string(t.u) + "_" + std::to_string(t.v), tile);
  }
  // The largest index plus one, not the number of tiles: U values 1, 0 and 2 give 2 + 1 = 3.
  EXPECT_EQ(root.GetInt("TopoStable.NU"), 3);
  EXPECT_EQ(root.GetInt("TopoStable.NV"), 3);
  // The reference box shifted by U widths in x and V heights in y: from the unit box, U = 2 gives
  // x 2 to 3 and V = 1 gives y 1 to 2.
  EXPECT_EQ(root.GetBox3D("Children.Tile_2_1.TopoStable.Box"), CBox3D(2, 3, 1, 2, 0, 1));
  EXPECT_EQ(root.GetBox3D("Children.Tile_0_0.TopoStable.Box"), CBox3D(0, 1, 0, 1, 0, 1));
  // The root keeps what its writers put there; the tiles follow at their next read.
  root.SetBox3D("TopoStable.Box") = CBox3D(0, 2, 0, 1, 0, 0);
  EXPECT_EQ(root.GetBox3D("TopoStable.Box"), CBox3D(0, 2, 0, 1, 0, 0));
  // The reference is now 2 wide, so U = 2 shifts x by 4, giving 4 to 6. The flat z range carries
  // over unchanged.
  EXPECT_EQ(root.GetBox3D("Children.Tile_2_1.TopoStable.Box"), CBox3D(4, 6, 1, 2, 0, 0));
}

TEST(CSubMeshGroupTest, AddChildGroupRefusesOtherValues)
{
  CRef group = NewGroup();
  // One empty reference and one plain table: a value that exists but has the wrong type must be
  // refused as well.
  for (CRef bad : {CRef(), CRef(NJIX::VT_TABLE)}) {
    try {
      group->SetAs<CSubMeshGroup>().AddChildGroup("x", bad);
      FAIL() << "no exception";
    } catch (const CEx& e) {
      // The whole message is compared, so any rewording of the exception has to be made here too.
      EXPECT_STREQ(e.what(), "Trying yo add island in the children list of an SubMeshGroup");
    }
  }
  // A refused value must leave nothing behind in the list.
  EXPECT_EQ(group->GetTable("Children").Size(), 0u);
  CRef child = NewGroup();
  group->SetAs<CSubMeshGroup>().AddChildGroup("a", child);
  // The parent is the "Children" table, not the group itself; the addresses are compared, so an
  // equal copy would not pass.
  EXPECT_EQ(child->GetParentPtr(), &group->Get("Children"));
}

TEST(CSubMeshGroupTest, RecursionVisitsByDepth)
{
  // root -> a (a1, a2), b (b1)
  CRef root = NewGroup();
  auto add = [](CRef& parent, const std::string& name) {
    CRef child = NewGroup();
    child->SetInt("TopoStable.U") = int(name.size() * 10 + name.back());
    parent->SetAs<CSubMeshGroup>().AddChildGroup(name, child);
    return child;
  };
  CRef a = add(root, "a");
  CRef b = add(root, "b");
  add(a, "a1");
  add(a, "a2");
  add(b, "b1");
  // Collects names in visiting order, so the comparisons below check the order as well as the set.
  // Depth 0 is the start group alone, a positive depth is that exact level, and -1 is the whole
  // tree, parents before their children.
  auto visited = [&root](int depth) {
    std::vector<std::string> names;
    CSubMeshGroup::Recursion(root, depth, [&names](CRef& group) {
      // The start group hangs under no parent and has an empty name, so it gets a label.
      names.push_back(group->GetName().empty() ? "root" : group->GetName());
    });
    return names;
  };
  EXPECT_EQ(visited(0), (std::vector<std::string>{"root"}));
  EXPECT_EQ(visited(-1), (std::vector<std::string>{"root", "a", "a1", "a2", "b", "b1"}));
  EXPECT_EQ(visited(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(visited(2), (std::vector<std::string>{"a1", "a2", "b1"}));
  // A depth below the deepest level visits nothing and is no error.
  EXPECT_TRUE(visited(3).empty());
}

TEST(CSubMeshGroupTest, TextFormRoundTripKeepsTheComputedChildren)
{
  const CFactoryGuard factory;
  CRef group = NewGroup();
  CRef tile = NewGroup();
  tile->SetBool("IsTile") = true;
  tile->SetInt("TopoStable.U") = 4;
  group->SetAs<CSubMeshGroup>().AddChildGroup("Tile_4_0", tile);
  group->SetBool("IsRoot") = true;
  group->SetBox3D("TopoStable.Box") = CBox3D(0, 1, 0, 1, 0, 1);
  std::ostringstream out;
  group->WriteTo(out);
  // rfind with position 0 tests the prefix: the text must open with the type word that the factory
  // is asked for.
  EXPECT_EQ(out.str().rfind("CSubMeshGroup {", 0), 0u) << out.str();

  std::istringstream in(out.str());
  CRef read = CVal::CreateFrom(in, nullptr);
  ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(read.Ptr()), nullptr);
  EXPECT_TRUE(*read == *group);
  // The single tile has U = 4, so NU is 5.
  EXPECT_EQ(read->GetInt("TopoStable.NU"), 5);
  // The computed children recompute after the read.
  read->SetAs<CSubMeshGroup>("Children.Tile_4_0").SetInt("TopoStable.U") = 1;
  EXPECT_EQ(read->GetInt("TopoStable.NU"), 2);
  EXPECT_EQ(read->GetBox3D("Children.Tile_4_0.TopoStable.Box"), CBox3D(1, 2, 0, 1, 0, 1));

  // Read in place of all children, the computed ones get their update functions again.
  std::ostringstream value;
  group->WriteValue(value, false);
  CRef replaced = NewGroup();
  std::istringstream valueIn(value.str());
  replaced->ReadValue(valueIn, true);
  EXPECT_EQ(replaced->GetInt("TopoStable.NU"), 5);
  replaced->SetAs<CSubMeshGroup>("Children.Tile_4_0").SetInt("TopoStable.U") = 2;
  EXPECT_EQ(replaced->GetInt("TopoStable.NU"), 3);

  // A text without one of the computed children is refused.
  CRef partial = NewGroup();
  partial->Remove("TopoStable.NV");
  std::ostringstream partialText;
  partial->WriteValue(partialText, false);
  std::istringstream partialIn(partialText.str());
  // The missing NV must raise an exception during the read instead of leaving a group without it.
  EXPECT_THROW(NewGroup()->ReadValue(partialIn, true), NJIX::CExNotFound);
}

TEST(CSubMeshGroupTest, CloneIsADeepCopyWithItsUpdateFunctions)
{
  CRef group = NewGroup();
  CRef child = NewGroup();
  // IsTile stays false here, yet the child counts towards NV: 6 + 1 = 7.
  child->SetInt("TopoStable.V") = 6;
  group->SetAs<CSubMeshGroup>().AddChildGroup("c", child);
  const CRef clone(group->Clone());
  ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(clone.Ptr()), nullptr);
  EXPECT_EQ(clone->GetInt("TopoStable.NV"), 7);
  // Changing the original's child separates the two trees: the clone keeps 7 from its own child,
  // while the original recomputes to 1 + 1 = 2.
  child->SetInt("TopoStable.V") = 1;
  EXPECT_EQ(clone->GetInt("TopoStable.NV"), 7);
  EXPECT_EQ(group->GetInt("TopoStable.NV"), 2);
}
