/*
 * Exercises the island group tree of a UV mesh through its public calls, from single groups up to
 * the filing of islands after library tasks. The first tests build free-standing groups and check
 * defaults, computed children, walkers and the text form. Later ones build a mesh of separate
 * squares, list island ids in groups below "RootGroup", call an edit or Distribute, and read back
 * where each island is listed. The last ones run tasks through a library whose root group is
 * registered as a listener. Reading text back needs an extended factory installed first, because
 * it turns the type word into a group.
 */
#include "lib/islands/CSubMeshGroup.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using NJIX::CBox3D;
using NJIX::CEx;
using NJIX::CRef;
using NJIX::CSubMeshGroup;
using NJIX::CVal;

namespace {

// The null parent makes a free-standing tree; AddChildGroup later links such a group into another
// one.
CRef NewGroup()
{
  return CRef(new CSubMeshGroup(nullptr));
}

// Makes the type word "CSubMeshGroup" readable while the guard lives.
class CFactoryGuard
{
public:
  // The previous factory is stored in the initialiser, before the body overwrites the shared
  // static. Nested guards therefore have to end in reverse order, which local variables do by
  // themselves.
  CFactoryGuard() : m_saved(CVal::ExtendedFactory)
  {
    // Other type words get an empty reference, so this factory answers for groups alone.
    CVal::ExtendedFactory = [](const std::string& name, CVal* parent) {
      return name == "CSubMeshGroup" ? CRef(new CSubMeshGroup(parent)) : CRef();
    };
  }
  // Puts back the factory found at construction, so tests that run later in the same process do
  // not inherit this one.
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
  // This has to be an ASSERT: the loop below runs up to the table's size and would index past the
  // expected names if the table were longer.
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
  // NU is the highest U among the tiles plus one. With no tile the maximum stays at its starting
  // value, the smallest int, and the plus one still applies.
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
  // The mesh's root already holds Tile_0_0, so U takes the values 0, 1, 0, 2 and V the values 0,
  // 0, 2, 1. The order of adding is deliberately not sorted.
  for (const STile t : {STile{1, 0}, STile{0, 2}, STile{2, 1}}) {
    CRef tile = NewGroup();
    tile->SetBool("IsTile") = true;
    tile->SetInt("TopoStable.U") = t.u;
    tile->SetInt("TopoStable.V") = t.v;
    root.AddChildGroup("Tile_" + std::to_string(t.u) + "_" + std::to_string(t.v), tile);
  }
  // Highest U is 2 and highest V is 2, so both counts are 3, although only four of the nine cells
  // hold a tile.
  EXPECT_EQ(root.GetInt("TopoStable.NU"), 3);
  EXPECT_EQ(root.GetInt("TopoStable.NV"), 3);
  // A tile's box is the root's box shifted by U widths and V heights. From the unit box, (2, 1)
  // gives x 0+2..1+2 and y 0+1..1+1; z is taken over unchanged.
  EXPECT_EQ(root.GetBox3D("Children.Tile_2_1.TopoStable.Box"), CBox3D(2, 3, 1, 2, 0, 1));
  EXPECT_EQ(root.GetBox3D("Children.Tile_0_0.TopoStable.Box"), CBox3D(0, 1, 0, 1, 0, 1));
  // The root keeps what its writers put there; the tiles follow at their next read.
  root.SetBox3D("TopoStable.Box") = CBox3D(0, 2, 0, 1, 0, 0);
  EXPECT_EQ(root.GetBox3D("TopoStable.Box"), CBox3D(0, 2, 0, 1, 0, 0));
  // The reference box is now 2 wide and 1 high, so the same tile lies at x 2*2..2*2+2, which is
  // 4..6, and y 1..2.
  EXPECT_EQ(root.GetBox3D("Children.Tile_2_1.TopoStable.Box"), CBox3D(4, 6, 1, 2, 0, 0));
}

TEST(CSubMeshGroupTest, AddChildGroupRefusesOtherValues)
{
  CRef group = NewGroup();
  // One reference holds nothing and the other holds a plain table; neither is a group, and both
  // must be refused with the same exception.
  for (CRef bad : {CRef(), CRef(NJIX::VT_TABLE)}) {
    try {
      group->SetAs<CSubMeshGroup>().AddChildGroup("x", bad);
      FAIL() << "no exception";
    } catch (const CEx& e) {
      // The text is compared whole, so a change of wording in the library has to be made here too.
      EXPECT_STREQ(e.what(), "Trying yo add island in the children list of an SubMeshGroup");
    }
  }
  // The refusals happened before the insert: no entry named "x" was left behind.
  EXPECT_EQ(group->GetTable("Children").Size(), 0u);
  CRef child = NewGroup();
  group->SetAs<CSubMeshGroup>().AddChildGroup("a", child);
  // The parent of a child group is the "Children" table, not the group that owns the table. Code
  // that climbs from group to group has to take two steps.
  EXPECT_EQ(child->GetParentPtr(), &group->Get("Children"));
}

TEST(CSubMeshGroupTest, RecursionVisitsByDepth)
{
  // root -> a (a1, a2), b (b1)
  CRef root = NewGroup();
  // The returned reference and the tree share one node. That is why a1 and a2, added through the
  // reference to a, show up when the walk starts at the root.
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
  // Collects the names met by a walk. Depth 0 stands for the start group, -1 for the whole tree,
  // and a positive depth for the groups on exactly that level.
  auto visited = [&root](int depth) {
    std::vector<std::string> names;
    CSubMeshGroup::Recursion(root, depth, [&names](const CRef& group) {
      // The root hangs under no table and so has no name; the label keeps it recognisable in the
      // expected lists.
      names.push_back(group->GetName().empty() ? "root" : group->GetName());
    });
    return names;
  };
  EXPECT_EQ(visited(0), (std::vector<std::string>{"root"}));
  // The whole tree comes in pre-order: a group, then its subtree, then its next sibling.
  EXPECT_EQ(visited(-1), (std::vector<std::string>{"root", "a", "a1", "a2", "b", "b1"}));
  EXPECT_EQ(visited(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(visited(2), (std::vector<std::string>{"a1", "a2", "b1"}));
  // The tree ends at level 2, and a level without groups is simply empty, not an error.
  EXPECT_TRUE(visited(3).empty());
}

// Child groups whose names hold the characters of the text form's structure (names come from
// scripts and files) read back under the same names, their siblings intact.
TEST(CSubMeshGroupTest, OddlyNamedChildGroupsReadBackUnderTheirNames)
{
  // Without the guard the reader would have no factory that knows the type word, and the casts
  // below would find no group.
  const CFactoryGuard factory;
  for (const char* name : {"}", "Group }", "\"G\"", ""}) {
    SCOPED_TRACE(name);
    CRef group = NewGroup();
    group->SetAs<CSubMeshGroup>().AddChildGroup(name, NewGroup());
    // The sibling shows where reading stopped: a brace in a name taken for structure would close
    // the table early and lose "After".
    group->SetAs<CSubMeshGroup>().AddChildGroup("After", NewGroup());
    std::ostringstream out;
    group->WriteTo(out);
    std::istringstream in(out.str());
    const CRef read = CVal::CreateFrom(in, nullptr);
    ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(read.Ptr()), nullptr);
    const NJIX::CTable& children = read->GetTable("Children");
    ASSERT_EQ(children.Size(), 2u) << out.str();
    EXPECT_EQ(children.GetNameAt(0), name);
    EXPECT_EQ(children.GetNameAt(1), "After");
    EXPECT_NE(dynamic_cast<const CSubMeshGroup*>(children.GetAt(0).Ptr()), nullptr);
    // "IsTile" is stored after "Children" in the group's table, so finding it shows that the
    // reader left the child table at the right place.
    EXPECT_TRUE(read->Exists("IsTile"));
  }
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
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // the type word comes first.
  EXPECT_EQ(out.str().rfind("CSubMeshGroup {", 0), 0u) << out.str();

  std::istringstream in(out.str());
  CRef read = CVal::CreateFrom(in, nullptr);
  ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(read.Ptr()), nullptr);
  EXPECT_TRUE(*read == *group);
  // The one tile has U 4, so NU is 4 + 1.
  EXPECT_EQ(read->GetInt("TopoStable.NU"), 5);
  // The computed children recompute after the read.
  read->SetAs<CSubMeshGroup>("Children.Tile_4_0").SetInt("TopoStable.U") = 1;
  // The tile moved to U 1 and NU dropped from 5 to 2. A number merely stored in the text would
  // have stayed at 5, so the read group has its update function.
  EXPECT_EQ(read->GetInt("TopoStable.NU"), 2);
  // U 1 shifts the unit box that was set on the root to x 1..2; the tile's box is computed again
  // after the read as well.
  EXPECT_EQ(read->GetBox3D("Children.Tile_4_0.TopoStable.Box"), CBox3D(1, 2, 0, 1, 0, 1));

  // Read in place of all children, the computed ones get their update functions again.
  std::ostringstream value;
  // Here the value is read into a group that already exists, a different path from CreateFrom. The
  // nested tile still has to be created from its type word, so the guard is needed for this part
  // too.
  group->WriteValue(value, false);
  CRef replaced = NewGroup();
  std::istringstream valueIn(value.str());
  replaced->ReadValue(valueIn, true);
  EXPECT_EQ(replaced->GetInt("TopoStable.NU"), 5);
  replaced->SetAs<CSubMeshGroup>("Children.Tile_4_0").SetInt("TopoStable.U") = 2;
  EXPECT_EQ(replaced->GetInt("TopoStable.NU"), 3);

  // A text without one of the computed children is refused.
  CRef partial = NewGroup();
  // NV is missing from the text written below, and reading that text must throw instead of leaving
  // a group without one of its computed children.
  partial->Remove("TopoStable.NV");
  std::ostringstream partialText;
  partial->WriteValue(partialText, false);
  std::istringstream partialIn(partialText.str());
  EXPECT_THROW(NewGroup()->ReadValue(partialIn, true), NJIX::CExNotFound);
}

// A group whose frame was never set (a new one, a user group over no island) reads back equal:
// its unset frame is not written as a set box at the origin.
TEST(CSubMeshGroupTest, AnUnsetFrameSurvivesTheTextForm)
{
  const CFactoryGuard factory;
  // The counterpart of the new group: a frame that was set, but to zeros. The text form has to
  // tell the two apart although both have no extent.
  CRef set = NewGroup();
  set->SetBox3D("TopoStable.Box") = CBox3D(0, 0, 0, 0, 0, 0);
  set->SetBool("IsRoot") = true;
  for (const CRef& group : {NewGroup(), set}) {
    std::ostringstream out;
    group->WriteTo(out);
    std::istringstream in(out.str());
    const CRef read = CVal::CreateFrom(in, nullptr);
    ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(read.Ptr()), nullptr);
    EXPECT_TRUE(*read == *group) << out.str();
    // Compared on its own, so that the difference between set and unset does not depend on how the
    // equality above treats it.
    EXPECT_EQ(read->GetBox3D("TopoStable.Box").GetIsSet(), group->GetBox3D("TopoStable.Box").GetIsSet());
  }
}

TEST(CSubMeshGroupTest, CloneIsADeepCopyWithItsUpdateFunctions)
{
  CRef group = NewGroup();
  CRef child = NewGroup();
  // V 6 makes NV 7 in both the original and the clone.
  child->SetInt("TopoStable.V") = 6;
  group->SetAs<CSubMeshGroup>().AddChildGroup("c", child);
  const CRef clone(group->Clone());
  ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(clone.Ptr()), nullptr);
  EXPECT_EQ(clone->GetInt("TopoStable.NV"), 7);
  // The reference still points into the original tree. The original's NV follows to 1 + 1, while
  // the clone keeps 7 because it owns its own copy of the child.
  child->SetInt("TopoStable.V") = 1;
  EXPECT_EQ(clone->GetInt("TopoStable.NV"), 7);
  EXPECT_EQ(group->GetInt("TopoStable.NV"), 2);
}

// ---------------------------------------------------------------------------------------------
// Groups over a mesh: state, geometry, walkers, edits, distribution and the after-task listener.

#include "tests/lib/Fixtures.h"
#include "tests/lib/TaskFixtures.h"

#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/core/CTransform.h"
#include "lib/mesh/CVertexUV.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <typeinfo>

using NJIX::CMultiMeshUV;
using NJIX::CSubMesh;
using NJIX::CTalvoUV;
using NJIX::CVector2;
using NJIX::CVector3;
using NJIX::IWS;

namespace {

// Distribute takes its mode as text, and a text it does not know is refused with an exception.
constexpr const char* kEvenly = CSubMeshGroup::kDistributeEvenly;
constexpr const char* kByBox = CSubMeshGroup::kDistributeByBox;

struct SSquare
{
  // Lower left corner and side length; the corners are listed counter-clockwise from there.
  double x, y, side;
};

// A mesh of separate square islands; island i is squares[i], the same in 3D and in UV (W 0, so
// flat). The root holds Tile_0_0 and lists no island yet.
CRef SquaresMesh(const std::vector<SSquare>& squares)
{
  NJIX::NFixtures::SFaceList faces;
  for (const SSquare& s : squares) {
    // Index of this square's first point, so it is taken before the four points are appended: the
    // second square gets 4 and uses points 4 to 7. No point is shared, which keeps each square an
    // island of its own.
    const unsigned base = unsigned(faces.points.size());
    faces.points.insert(faces.points.end(), {CVector3(s.x, s.y, 0), CVector3(s.x + s.side, s.y, 0),
                                             CVector3(s.x + s.side, s.y + s.side, 0), CVector3(s.x, s.y + s.side, 0)});
    faces.polys.push_back({base, base + 1, base + 2, base + 3});
  }
  CRef ref(new CMultiMeshUV());
  CMultiMeshUV& mesh = ref->SetAs<CMultiMeshUV>();
  EXPECT_EQ(NJIX::NFixtures::BuildMesh(mesh, faces), 0u);
  mesh.Upgrade(false);
  // The tests address islands by their position in the list of squares, so the number of islands
  // has to match the number of squares.
  EXPECT_EQ(mesh.GetSubMeshsNB(), squares.size());
  // UVs are copied from the 3D points after the mesh is complete; with z 0 this gives W 0.
  for (unsigned v = 0; v < mesh.GetVertsNB(); ++v)
    mesh.GetVert(v).SetUVW(mesh.GetVert(v).Get3D());
  return ref;
}

// The result refers to a node inside the mesh, so the caller's mesh reference has to outlive it.
CSubMeshGroup& Root(CRef& mesh)
{
  return mesh->SetAs<CSubMeshGroup>("RootGroup");
}

// Adds a group (a tile at (u, v) when tile) listing islands under parent; the new group.
CSubMeshGroup& AddGroup(CSubMeshGroup& parent, const std::string& name, std::vector<int> islands = {},
                        bool tile = false, int u = 0, int v = 0)
{
  // The group is filled in before it is linked, so the tree never sees it half set up.
  CRef group = NewGroup();
  group->SetInts("IslandIDs") = std::move(islands);
  group->SetBool("IsTile") = tile;
  group->SetInt("TopoStable.U") = u;
  group->SetInt("TopoStable.V") = v;
  // The name actually used is not reported back here. If the name is taken, the group is stored
  // under a suffixed one, so callers should keep the returned reference.
  parent.AddChildGroup(name, group);
  return group->SetAs<CSubMeshGroup>();
}

// Derives the name and the U and V values from the same pair, so "Tile_1_0" cannot disagree with
// the cell the tile stands for.
CSubMeshGroup& AddTile(CSubMeshGroup& root, int u, int v, std::vector<int> islands = {})
{
  return AddGroup(root, "Tile_" + std::to_string(u) + "_" + std::to_string(v), std::move(islands), true, u, v);
}

// Serves islands as well as groups. A new group has no "TopoStable.Pack" at all, and a missing
// flag counts as unlocked, so the whole path is added here.
void Lock(CVal& node)
{
  node.Add("TopoStable.Pack.Locked", CRef(true));
}

// Path of the one group listing the island, "nowhere" or "several: ..." otherwise.
std::string Where(const CRef& root, int island, const std::string& rootPath = "RootGroup")
{
  // Depth -1 collects the whole tree, including the start group, whose path is the text passed in.
  std::vector<CSubMeshGroup::GroupAndName> groups;
  CSubMeshGroup::FindGroupsAndPathByDepth(root, groups, -1, rootPath);
  std::vector<std::string> found;
  for (const auto& [group, path] : groups)
    for (const int id : group->GetInts("IslandIDs"))
      if (id == island)
        found.push_back(path);
  if (found.empty())
    return "nowhere";
  // A single listing gives a bare path. An island listed twice gives a text with a different
  // start, so a comparison with a path fails and shows all the places.
  if (found.size() == 1)
    return found.front();
  std::string all = "several:";
  for (const std::string& path : found)
    all += " " + path;
  return all;
}

// Entry i belongs to island i, so a single comparison covers the whole mesh, islands listed
// nowhere included.
std::vector<std::string> WhereAll(const CRef& mesh)
{
  std::vector<std::string> out;
  for (unsigned i = 0; i < mesh->GetAs<CMultiMeshUV>().GetSubMeshsNB(); ++i)
    out.push_back(Where(mesh->GetRef("RootGroup"), int(i)));
  return out;
}

const std::string kRoot = "RootGroup";
const std::string kT00 = "RootGroup.Children.Tile_0_0";
const std::string kT10 = "RootGroup.Children.Tile_1_0";
const std::string kT01 = "RootGroup.Children.Tile_0_1";

// Islands and groups both carry "BBoxUV", so the same helper measures either.
CVector2 UVCentre(const CVal& node)
{
  const CBox3D box = node.GetBox3D("BBoxUV");
  return CVector2(box.GetXCenter(), box.GetYCenter());
}

// Moved coordinates are sums of doubles, so the comparison leaves room for rounding.
void ExpectNear(const CVector2& a, const CVector2& b)
{
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
}

// root -> Tile_0_0 (-> G0), Tile_1_0, without a mesh.
CRef SmallTree()
{
  CRef root = NewGroup();
  root->SetBool("IsRoot") = true;
  CSubMeshGroup& r = root->SetAs<CSubMeshGroup>();
  CSubMeshGroup& t00 = AddTile(r, 0, 0);
  AddGroup(t00, "G0");
  AddTile(r, 1, 0);
  return root;
}

}

// A tile's "AreaUV" refreshes its islands' triangle areas side by side: the refreshed areas are
// those a read measures, kept until a UV change of their island, and the sum follows that change.
TEST(CSubMeshGroupTest, TileAreaRefreshesStaleIslandAreasSideBySide)
{
  CRef mesh = SquaresMesh({{0, 0, 0.1}, {0.2, 0, 0.2}, {0.5, 0, 0.3}, {0, 0.5, 0.4}});
  CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
  // The root already has a Tile_0_0, so this group is stored under a suffixed name; the test
  // reaches it through the returned reference.
  CSubMeshGroup& tile = AddTile(Root(mesh), 0, 0, {0, 1, 2, 3});
  std::vector<CSubMesh*> islands;
  for (unsigned id = 0; id < m.GetSubMeshsNB(); ++id)
    islands.push_back(&m.GetSubMesh(id));
  // Checks that the stored triangle areas are fresh and that they add up to the square's area,
  // side times side.
  const auto expectAreas = [&m](const std::vector<double>& sides) {
    for (unsigned id = 0; id < sides.size(); ++id) {
      SCOPED_TRACE(id);
      const CVal& node = std::as_const(m.GetSubMesh(id)).Get("TrisAreaUV");
      // Freshness is asserted before the values are read, so that a recomputation during the read
      // could not hide stale areas. The const access takes the reading overload.
      ASSERT_TRUE(node.IsUpToDate());
      double sum = 0.0;
      for (const double area : node.GetDoublesStrict())
        sum += area;
      EXPECT_NEAR(sum, sides[id] * sides[id], 1e-12);
    }
  };
  CSubMesh::RefreshTrisAreaUV(islands);
  expectAreas({0.1, 0.2, 0.3, 0.4});
  // The areas of the sides 0.1, 0.2, 0.3 and 0.4 add up to 0.30.
  EXPECT_NEAR(tile.GetDouble("AreaUV"), 0.01 + 0.04 + 0.09 + 0.16, 1e-12);

  // Island 2 doubled: its areas alone go stale, and the tile's sum follows.
  m.GetSubMesh(2).Transform(NJIX::CScale2(2.0, 0.0, 0.0));
  // The version is raised after the points have moved. From then on island 2's areas count as
  // stale, while island 1's stay valid.
  m.GetSubMesh(2).IncUVCoordsVers();
  EXPECT_FALSE(std::as_const(m.GetSubMesh(2)).GetRef("TrisAreaUV")->IsUpToDate());
  EXPECT_TRUE(std::as_const(m.GetSubMesh(1)).GetRef("TrisAreaUV")->IsUpToDate());
  CSubMesh::RefreshTrisAreaUV(islands);
  // The factor 2 about the origin turns side 0.3 into 0.6, so the area grows from 0.09 to 0.36.
  expectAreas({0.1, 0.2, 0.6, 0.4});
  m.GetSubMesh(3).Transform(NJIX::CScale2(0.5, 0.0, 0.0));
  m.GetSubMesh(3).IncUVCoordsVers();
  // No explicit refresh this time: reading the tile's area has to bring island 3 up to date. Its
  // side went from 0.4 to 0.2, and the sum is 0.45.
  EXPECT_NEAR(tile.GetDouble("AreaUV"), 0.01 + 0.04 + 0.36 + 0.04, 1e-12);
  // Confirms that the tile's read left the island areas themselves fresh, not just the sum.
  expectAreas({0.1, 0.2, 0.6, 0.2});
}

TEST(CSubMeshGroupTest, StateFollowsTheIslands)
{
  // Islands 0 and 1 flat, island 2 lifted off the plane.
  CRef mesh = SquaresMesh({{0, 0, 0.2}, {0.5, 0, 0.2}, {0, 0.5, 0.2}});
  CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
  // A single vertex with W 0.25 is enough to make the island count as not flat.
  m.GetVert(m.GetSubMesh(2).GetVertGlobID(0)).SetUVW(0, 0.5, 0.25);
  CSubMeshGroup& root = Root(mesh);
  CSubMeshGroup& flat = AddGroup(root, "Flat", {0, 1});
  CSubMeshGroup& mixed = AddGroup(root, "Mixed", {1, 2});
  CSubMeshGroup& lifted = AddGroup(root, "Lifted", {2});
  CSubMeshGroup& withEmpty = AddGroup(root, "WithEmpty", {0});
  CSubMeshGroup& empty = AddGroup(withEmpty, "Empty");

  // The answer has three values: 1 when the content is flat, 3 when it is not, 2 when it is mixed.
  // An empty group answers 2, and an empty child is enough to turn a group with a flat island from
  // 1 into 2.
  EXPECT_EQ(flat.IsFlat(), 1);
  EXPECT_EQ(mixed.IsFlat(), 2);
  EXPECT_EQ(lifted.IsFlat(), 3);
  EXPECT_EQ(withEmpty.IsFlat(), 2);
  EXPECT_EQ(empty.IsFlat(), 2);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(withEmpty.IsEmpty());
  EXPECT_FALSE(empty.IsVisible());
  EXPECT_TRUE(flat.IsVisible());

  struct SCase
  {
    const char* name;
    const CSubMeshGroup* group;
    IWS flags;
    bool expected;
  };
  const SCase cases[] = {
    {"mixed passes Flat", &mixed, NJIX::IWS_FLAT, true},
    {"mixed passes NotFlat", &mixed, NJIX::IWS_NOTFLAT, true},
    {"flat fails NotFlat", &flat, NJIX::IWS_NOTFLAT, false},
    {"lifted fails Flat", &lifted, NJIX::IWS_FLAT, false},
    {"unlocked fails Locked", &flat, NJIX::IWS_LOCKED, false},
    {"unlocked passes UnLocked", &flat, NJIX::IWS_UNLOCKED, true},
    {"unselected fails Selected", &flat, NJIX::IWS_SELECTED, false},
    {"empty fails Visible", &empty, NJIX::IWS_VISIBLE, false},
    {"no bits", &empty, NJIX::IWS_NONE, true},
  };
  // A group passes when it satisfies the bits it is asked for. Mixed content passes both Flat and
  // NotFlat, and with no bits even the empty group passes.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.group->Included(c.flags), c.expected);
  }

  Lock(flat);
  flat.Select();
  // Two bits in one question: the group is both locked and selected.
  EXPECT_TRUE(flat.Included(NJIX::IWS_LOCKED | NJIX::IWS_SELECTED));
  EXPECT_FALSE(flat.Included(NJIX::IWS_UNLOCKED));
  flat.DeSelect();
  EXPECT_FALSE(flat.IsSelected());
  m.GetSubMesh(0).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  m.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  // Both islands of the group were hidden and nothing on the group itself was changed: its
  // visibility comes from its islands.
  EXPECT_FALSE(flat.Included(NJIX::IWS_VISIBLE));

  // A bool slot holding another type is refused by name.
  root.Set("TopoStable").Add("Selected", CRef(3));
  EXPECT_THROW(root.Select(), NJIX::CExBadType);
}

TEST(CSubMeshGroupTest, ActiveIslandsFallBackToAllWhenNoneIsSelectedAndVisible)
{
  CRef mesh = SquaresMesh({{0, 0, 0.2}, {0.5, 0, 0.2}, {0, 0.5, 0.2}});
  CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
  // The ids are listed out of order on purpose; the results below have to keep this order.
  CSubMeshGroup& group = AddGroup(Root(mesh), "G", {2, 0, 1});
  m.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  // Selected but hidden does not count as selected.
  m.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
  EXPECT_FALSE(group.OneSubMeshSelectedAtLeast());

  // The 99 shows that the call replaces the content of the vector instead of appending to it.
  std::vector<unsigned> out{99};
  // The answer tells whether an island is both selected and visible. It is false here, so with the
  // last flag set the list falls back to the whole group, hidden island 1 included.
  EXPECT_FALSE(group.GetActiveSubMeshIDs(out, true, false, true));
  EXPECT_EQ(out, (std::vector<unsigned>{2, 0, 1}));
  // With the third argument set, hidden islands are dropped from the fallback, which removes
  // island 1.
  EXPECT_FALSE(group.GetActiveSubMeshIDs(out, true, true, true));
  EXPECT_EQ(out, (std::vector<unsigned>{2, 0}));
  // The last flag cleared switches the fallback off. What remains is the selected island 1, kept
  // although hidden, and the answer is still false.
  EXPECT_FALSE(group.GetActiveSubMeshIDs(out, true, false, false));
  EXPECT_EQ(out, (std::vector<unsigned>{1}));

  m.GetSubMesh(0).SetProperty(CSubMesh::PROPERTY_SELECTED);
  // Island 0 is selected and visible, so the answer turns true and the list shrinks to it.
  EXPECT_TRUE(group.GetActiveSubMeshIDs(out, true, true, true));
  EXPECT_EQ(out, (std::vector<unsigned>{0}));
}

TEST(CSubMeshGroupTest, FitBoxKeepsTheFrameRatio)
{
  struct SCase
  {
    const char* name;
    CBox3D previous;
    CBox3D expected;
  };
  // The content is the square 0.5..1.5 (x) by 0.25..1.25 (y).
  const SCase cases[] = {
    {"wider frame grows x", CBox3D(0, 2, 0, 1, 0, 0), CBox3D(0.5, 2.5, 0.25, 1.25, 0, 0)},
    {"taller frame grows y", CBox3D(0, 1, 0, 4, 0, 0), CBox3D(0.5, 1.5, 0.25, 4.25, 0, 0)},
    {"flat frame: ratio 1", CBox3D(0, 3, 0, 0, 0, 0), CBox3D(0.5, 1.5, 0.25, 1.25, 0, 0)},
    {"frame without width: ratio 1", CBox3D(0, 0, 0, 3, 0, 0), CBox3D(0.5, 1.5, 0.25, 1.25, 0, 0)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef mesh = SquaresMesh({{0.5, 0.25, 1.0}});
    CSubMeshGroup& group = AddGroup(Root(mesh), "G", {0});
    group.SetBox3D("TopoStable.Box") = c.previous;
    // The frame keeps the content's lower left corner and grows in one direction to the old ratio.
    // For 2 by 1 the unit square becomes 2 wide, x 0.5..2.5; for 1 by 4 it becomes 4 high, y
    // 0.25..4.25. A frame without width or height has no usable ratio and counts as 1.
    group.FitBox();
    EXPECT_EQ(group.GetBox3D("TopoStable.Box"), c.expected);
  }

  // A user group's frame keeps its size and follows the content; ResetBox takes the content's box.
  CRef mesh = SquaresMesh({{0.5, 0.25, 1.0}});
  CSubMeshGroup& group = AddGroup(Root(mesh), "G", {0});
  group.SetBox3D("TopoStable.Box") = CBox3D(7, 9, 7, 8, 0, 0);
  // The frame was written at (7, 7) with size 2 by 1. Reading it gives the same size, placed at
  // the content's lower left corner (0.5, 0.25).
  EXPECT_EQ(group.GetBox3D("TopoStable.Box"), CBox3D(0.5, 2.5, 0.25, 1.25, 0, 0));
  group.ResetBox();
  EXPECT_EQ(group.GetBox3D("TopoStable.Box"), CBox3D(0.5, 1.5, 0.25, 1.25, 0, 0));
  group.Set("TopoStable").Add("Box", CRef(1.0));
  // "Box" now holds a number in place of a box, and the fit is refused because of the type.
  EXPECT_THROW(group.FitBox(), NJIX::CExBadType);
}

TEST(CSubMeshGroupTest, OutlinePutsTheLastMemberFirstAndTransformMovesTheSubtree)
{
  CRef mesh = SquaresMesh({{0, 0, 0.2}, {0.5, 0, 0.2}, {0, 0.5, 0.2}});
  CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
  CSubMeshGroup& group = AddGroup(Root(mesh), "G", {0, 1});
  AddGroup(group, "Inner", {2});
  std::vector<CVector2> expected;
  // The group lists islands 0 and 1, and its child group holds 2. The outline starts with the
  // child's block and then takes the islands from last to first.
  for (const unsigned island : {2u, 1u, 0u}) {
    const std::vector<CVector2> block = m.GetSubMesh(island).GetOutline();
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(group.GetOutline(), expected);

  group.Transform(NJIX::CTransl2(1.0, 2.0));
  // The content spanned 0..0.7 both ways, so a shift by (1, 2) gives 1..1.7 and 2..2.7. The box is
  // current right after the move, without a version step by the caller.
  const CBox3D box = group.GetBox3D("BBoxUV");
  EXPECT_NEAR(box.GetXMin(), 1.0, 1e-12);
  EXPECT_NEAR(box.GetXMax(), 1.7, 1e-12);
  EXPECT_NEAR(box.GetYMin(), 2.0, 1e-12);
  EXPECT_NEAR(box.GetYMax(), 2.7, 1e-12);
  // Island 2 is listed in the inner group alone, so its move from (0.1, 0.6) shows that the
  // transform went down the tree.
  ExpectNear(UVCentre(m.GetSubMesh(2)), CVector2(1.1, 2.6));
}

TEST(CSubMeshGroupTest, WalkersVisitInDepthOrderWithNamesAndPaths)
{
  CRef root = SmallTree();
  // The start group has no name of its own, so the label passed in stands for it. With full paths
  // it is also the prefix of the labels below.
  const auto named = [&root](int depth, bool fullPath) {
    std::vector<std::string> labels;
    CSubMeshGroup::NamedRecursion(
      root, depth, [&labels](const CRef&, const std::string& label) { labels.push_back(label); }, "RootGroup",
      fullPath);
    return labels;
  };
  EXPECT_EQ(named(-1, true), (std::vector<std::string>{"RootGroup", "RootGroup.Children.Tile_0_0",
                                                       "RootGroup.Children.Tile_0_0.Children.G0",
                                                       "RootGroup.Children.Tile_1_0"}));
  EXPECT_EQ(named(-1, false), (std::vector<std::string>{"RootGroup", "Tile_0_0", "G0", "Tile_1_0"}));
  EXPECT_EQ(named(1, false), (std::vector<std::string>{"Tile_0_0", "Tile_1_0"}));
  EXPECT_EQ(named(2, true), (std::vector<std::string>{"RootGroup.Children.Tile_0_0.Children.G0"}));
  EXPECT_EQ(named(0, true), (std::vector<std::string>{"RootGroup"}));
  // Of the negative depths tested, -1 means the whole tree, while -2 visits nothing.
  EXPECT_TRUE(named(-2, true).empty());

  // The finders append, never clear.
  std::vector<CRef> groups{CRef()};
  CSubMeshGroup::FindGroupsByDepth(root, groups, 1);
  // The empty reference that was there first, plus the two tiles on level 1.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1]->GetName(), "Tile_0_0");
  std::vector<CSubMeshGroup::GroupAndName> withNames;
  CSubMeshGroup::FindGroupsByDepth(root, withNames, -1, "Start");
  ASSERT_EQ(withNames.size(), 4u);
  EXPECT_EQ(withNames[0].first.Ptr(), root.Ptr());
  EXPECT_EQ(withNames[0].second, "Start");
  EXPECT_EQ(withNames[2].second, "G0");
  std::vector<CSubMeshGroup::GroupAndName> withPaths;
  CSubMeshGroup::FindGroupsAndPathByDepth(root, withPaths, 2, "R");
  ASSERT_EQ(withPaths.size(), 1u);
  EXPECT_EQ(withPaths[0].second, "R.Children.Tile_0_0.Children.G0");

  // A false answer prunes the subtree; depths count from the start depth.
  std::vector<std::string> seen;
  // The walk starts counting at 5, so the tiles are at 6. The false answer for Tile_0_0 keeps G0
  // from being visited, but its sibling Tile_1_0 still is.
  CSubMeshGroup::ConditionnalRecursion(
    root,
    [&seen](const CRef& group, int depth) {
      seen.push_back(group->GetName() + "@" + std::to_string(depth));
      return group->GetName() != "Tile_0_0";
    },
    5);
  EXPECT_EQ(seen, (std::vector<std::string>{"@5", "Tile_0_0@6", "Tile_1_0@6"}));

  // The writable walker may change the groups it visits.
  CSubMeshGroup::RecursionNonConst(root, -1, [](CRef& group) { group->SetAs<CSubMeshGroup>().Select(); });
  EXPECT_TRUE(root->GetBool("Children.Tile_0_0.Children.G0.TopoStable.Selected"));

  // A child that is not a group stops every walker that reaches it.
  root->Set("Children.Tile_1_0").Add("Children.Bad", CRef(1));
  // The bad child hangs on level 2. The full walk reaches it, as does the search for depth 2
  // below.
  EXPECT_THROW(CSubMeshGroup::Recursion(root, -1, [](const CRef&) {}), std::bad_cast);
  EXPECT_THROW(CSubMeshGroup::FindGroupsByDepth(root, groups, 2), std::bad_cast);
}

TEST(CSubMeshGroupTest, FindsGroupsByNameAndByIsland)
{
  CRef root = SmallTree();
  CSubMeshGroup& r = root->SetAs<CSubMeshGroup>();
  // A second G0, directly under the root, is found before the deeper one.
  CSubMeshGroup& direct = AddGroup(r, "G0");
  // In pre-order the G0 inside Tile_0_0 would come first. The search looks at the direct children
  // before it goes deeper, so the shallower group is found.
  EXPECT_EQ(r.FindGroup("G0", true), &direct);
  EXPECT_EQ(r.FindGroup("G0", false), &direct);
  CSubMeshGroup& tile = root->SetAs<CSubMeshGroup>("Children.Tile_0_0");
  EXPECT_EQ(r.FindGroup("Tile_0_0", false), &tile);
  // Tile_1_0 is a sibling of the start group; the search covers what lies below the start and
  // nothing beside it.
  EXPECT_EQ(tile.FindGroup("Tile_1_0", true), nullptr);
  EXPECT_EQ(r.FindGroup("Nope", true), nullptr);
  r.SetTable("Children").Append("NotAGroup", CRef(2), true);
  // An entry that is not a group is passed over here, unlike in the walkers, which throw
  // std::bad_cast on it.
  EXPECT_EQ(r.FindGroup("NotAGroup", true), nullptr);
  r.Remove("Children.NotAGroup");

  // The argument is the depth assigned to the start group: from 0 the root reaches G0 at 2, from 3
  // the tile reaches it at 4, and a group without children answers the argument itself.
  EXPECT_EQ(r.FindMaxDepth(0), 2u);
  EXPECT_EQ(tile.FindMaxDepth(3), 4u);
  EXPECT_EQ(direct.FindMaxDepth(7), 7u);
  std::vector<std::string> names{"kept"};
  r.GetNames(names, true);
  // Names are appended in pre-order and the start group's own name is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "Tile_0_0", "G0", "Tile_1_0", "G0"}));
  names.clear();
  r.GetNames(names, false);
  EXPECT_EQ(names, (std::vector<std::string>{"Tile_0_0", "Tile_1_0", "G0"}));

  // The last group in pre-order wins when a (broken) tree lists an island twice.
  root->SetInts("Children.Tile_0_0.Children.G0.IslandIDs") = {4, 5};
  root->SetInts("Children.Tile_1_0.IslandIDs") = {5};
  const auto [group5, path5] = CSubMeshGroup::FindGroupPathByIslandID(root, "RootGroup", 5);
  EXPECT_EQ(path5, "RootGroup.Children.Tile_1_0");
  EXPECT_EQ(group5.Ptr(), root->GetRef("Children.Tile_1_0").Ptr());
  const auto [group4, path4] = CSubMeshGroup::FindGroupPathByIslandID(root, "RootGroup", 4);
  EXPECT_EQ(path4, "RootGroup.Children.Tile_0_0.Children.G0");
  const auto [none, nonePath] = CSubMeshGroup::FindGroupPathByIslandID(root, "RootGroup", 6);
  ASSERT_TRUE(none);
  // When no group lists the island, the reference is still valid but holds a value of type
  // VT_NONE. Callers have to test the type, not the reference.
  EXPECT_EQ(none->GetType(), NJIX::VT_NONE);
  EXPECT_EQ(nonePath, "");
}

TEST(CSubMeshGroupTest, AvailableNamesSkipEveryNameBelow)
{
  CRef root = SmallTree();
  CSubMeshGroup& r = root->SetAs<CSubMeshGroup>();
  AddGroup(root->SetAs<CSubMeshGroup>("Children.Tile_1_0"), "G1");
  AddGroup(r, "G3");
  // G0 and G1 are used inside the tiles and G3 directly below the root, so the lowest free number
  // is 2.
  EXPECT_EQ(r.GetAvailableName(), "G2");
  EXPECT_EQ(NewGroup()->GetAs<CSubMeshGroup>().GetAvailableName(), "G0");
  // Names count only below the group that is asked: Tile_1_0 holds G1 alone, so G0 is free there
  // though it is used under Tile_0_0.
  EXPECT_EQ(root->GetAs<CSubMeshGroup>("Children.Tile_1_0").GetAvailableName(), "G0");
}

TEST(CSubMeshGroupTest, RemoveIslandIDHandsIslandsUpOrAnswersFalse)
{
  struct SCase
  {
    const char* name;
    int island;
    bool toParent;
    bool answer;
    std::vector<int> root, tile, group;
  };
  // Before: root {0}, Tile_0_0 {1}, Tile_0_0.G0 {2, 3}.
  const SCase cases[] = {
    {"from a nested group", 3, false, true, {0}, {1}, {2}},
    {"to the parent", 3, true, true, {0}, {1, 3}, {2}},
    {"from a tile to the root", 1, true, true, {0, 1}, {}, {2, 3}},
    {"root keeps it and says so", 0, true, false, {0}, {1}, {2, 3}},
    {"out of the root", 0, false, true, {}, {1}, {2, 3}},
    {"listed nowhere", 9, true, false, {0}, {1}, {2, 3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef root = SmallTree();
    root->SetInts("IslandIDs") = {0};
    root->SetInts("Children.Tile_0_0.IslandIDs") = {1};
    root->SetInts("Children.Tile_0_0.Children.G0.IslandIDs") = {2, 3};
    // The call goes to the root, which finds the island wherever it is listed below. Handed up,
    // the id goes to the end of the list one group higher. The root has no group above it, so in
    // that case it keeps the island and the answer is false, as for an id listed nowhere.
    EXPECT_EQ(root->SetAs<CSubMeshGroup>().RemoveIslandID(c.island, c.toParent), c.answer);
    EXPECT_EQ(root->GetInts("IslandIDs"), c.root);
    EXPECT_EQ(root->GetInts("Children.Tile_0_0.IslandIDs"), c.tile);
    EXPECT_EQ(root->GetInts("Children.Tile_0_0.Children.G0.IslandIDs"), c.group);
  }

  // Handed on from the last id to the first.
  CRef root = SmallTree();
  root->SetInts("Children.Tile_0_0.IslandIDs") = {1};
  root->SetInts("Children.Tile_0_0.Children.G0.IslandIDs") = {4, 7, 9};
  root->SetAs<CSubMeshGroup>("Children.Tile_0_0.Children.G0").RemoveIslandIDs({4, 7, 9}, true);
  // Working from the back, 9 is appended first, then 7, then 4.
  EXPECT_EQ(root->GetInts("Children.Tile_0_0.IslandIDs"), (std::vector<int>{1, 9, 7, 4}));
  EXPECT_TRUE(root->GetInts("Children.Tile_0_0.Children.G0.IslandIDs").empty());
}

TEST(CSubMeshGroupTest, TransferAndDeleteKeepEveryIslandListedOnce)
{
  // root {0} -> Tile_0_0 {1} -> G1 {2, 3} -> G2 {4}, and Tile_0_0 -> G2 {5} (a name clash below).
  CRef mesh = SquaresMesh({{0, 0, 0.1}, {0.2, 0, 0.1}, {0.4, 0, 0.1}, {0.6, 0, 0.1}, {0.8, 0, 0.1}, {0, 0.2, 0.1}});
  CSubMeshGroup& root = Root(mesh);
  root.SetInts("IslandIDs") = {0};
  CSubMeshGroup& tile = root.SetAs<CSubMeshGroup>("Children.Tile_0_0");
  tile.SetInts("IslandIDs") = {1};
  CSubMeshGroup& g1 = AddGroup(tile, "G1", {2, 3});
  AddGroup(g1, "G2", {4});
  AddGroup(tile, "G2", {5});
  const auto everyIslandOnce = [&mesh]() {
    // Neither "nowhere" nor "several:" begins with the root's name, so this prefix test catches
    // lost islands as well as duplicates.
    for (const std::string& where : WhereAll(mesh))
      EXPECT_TRUE(where.rfind("RootGroup", 0) == 0) << where;
    EXPECT_TRUE(CSubMeshGroup::ValidateOverlapFree(mesh->GetRef("RootGroup"), 6));
  };

  g1.TransferContentToParent();
  // Tile_0_0 had {1} and G1 had {2, 3}; the ids go up from last to first, so 3 lands before 2.
  EXPECT_EQ(tile.GetInts("IslandIDs"), (std::vector<int>{1, 3, 2}));
  EXPECT_TRUE(g1.IsEmpty());
  std::vector<std::string> names;
  tile.GetNames(names, false);
  // G1 stays behind empty. Its child G2 meets a G2 already in the tile and is renamed to G2_1, so
  // neither group nor its island is lost.
  EXPECT_EQ(names, (std::vector<std::string>{"G1", "G2", "G2_1"}));
  EXPECT_EQ(Where(mesh->GetRef("RootGroup"), 4), "RootGroup.Children.Tile_0_0.Children.G2_1");
  everyIslandOnce();

  // The root has no group above: nothing moves.
  root.TransferContentToParent();
  EXPECT_EQ(root.GetInts("IslandIDs"), (std::vector<int>{0}));
  EXPECT_EQ(root.GetTable("Children").Size(), 1u);

  // An empty group inside an otherwise empty group goes first; its parent on the next call.
  // Tiles stay even when empty.
  CSubMeshGroup& outer = AddGroup(root, "Outer");
  AddGroup(outer, "Inner");
  AddTile(root, 1, 0);
  // The answer is the number of direct children left, not of groups deleted: Tile_0_0, Outer and
  // Tile_1_0 remain. Inner and G1 are gone, while Outer stays because it still had a child when it
  // was examined.
  EXPECT_EQ(root.DeleteEmptyGroups(true), 3u);
  EXPECT_TRUE(root.Exists("Children.Outer"));
  EXPECT_FALSE(root.Exists("Children.Outer.Children.Inner"));
  EXPECT_FALSE(root.Exists("Children.Tile_0_0.Children.G1"));
  // Outer has no content any more and goes now, which leaves the two tiles.
  EXPECT_EQ(root.DeleteEmptyGroups(true), 2u);
  EXPECT_FALSE(root.Exists("Children.Outer"));
  EXPECT_TRUE(root.Exists("Children.Tile_1_0"));
  everyIslandOnce();

  // Not recursive: only the direct children are examined.
  AddGroup(root.SetAs<CSubMeshGroup>("Children.Tile_1_0"), "Deep");
  // Still two direct children. Deep is empty too, but it lies one level further down than this
  // call looks.
  EXPECT_EQ(root.DeleteEmptyGroups(false), 2u);
  EXPECT_TRUE(root.Exists("Children.Tile_1_0.Children.Deep"));
}

TEST(CSubMeshGroupTest, RemoveContentSeesEveryElementThenTakesTheChosenOnes)
{
  CRef mesh = SquaresMesh({{0, 0, 0.1}, {0.2, 0, 0.1}, {0.4, 0, 0.1}});
  CSubMeshGroup& root = Root(mesh);
  CSubMeshGroup& tile = root.SetAs<CSubMeshGroup>("Children.Tile_0_0");
  tile.SetInts("IslandIDs") = {0, 1, 2};
  AddGroup(tile, "A");
  AddGroup(tile, "B");
  std::vector<std::string> seen;
  CRef keptAlive;
  // The callback sees the child groups first and then the islands, and it sees the whole content
  // even when earlier elements were chosen for removal.
  tile.RemoveContent(
    [&](const CRef& element, const std::string& name) {
      const CSubMesh* island = dynamic_cast<const CSubMesh*>(element.Ptr());
      seen.push_back(island != nullptr ? "island " + std::to_string(island->GetID()) : name);
      // This extra reference keeps the removed group alive, so that its parent can be checked
      // after the call.
      if (name == "B")
        keptAlive = element;
      return name == "B" || (island != nullptr && island->GetID() != 1);
    },
    true);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "island 0", "island 1", "island 2"}));
  EXPECT_EQ(tile.GetInts("IslandIDs"), (std::vector<int>{1}));
  // The chosen islands 0 and 2 were handed to the parent, again from last to first.
  EXPECT_EQ(root.GetInts("IslandIDs"), (std::vector<int>{2, 0}));
  EXPECT_FALSE(tile.Exists("Children.B"));
  ASSERT_TRUE(keptAlive);
  // The removed group was detached: it must not keep a pointer to the table it was taken from.
  EXPECT_EQ(keptAlive->GetParentPtr(), nullptr);

  // Here the callback receives the group itself, without a separate name, and its true answer
  // removes the group.
  tile.RemoveChildren([](const CSubMeshGroup& group) { return group.GetName() == "A"; });
  EXPECT_TRUE(tile.GetTable("Children").IsEmpty());
  AddGroup(tile, "C", {7});
  tile.RemoveAll();
  EXPECT_TRUE(tile.GetInts("IslandIDs").empty());
  EXPECT_TRUE(tile.GetTable("Children").IsEmpty());
}

TEST(CSubMeshGroupTest, AddElemAddsAndCentresInTheFrame)
{
  // The island's UV box is centred at (0.3, 0.6).
  CRef mesh = SquaresMesh({{0.2, 0.5, 0.2}, {0, 0, 0.5}});
  CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
  CSubMeshGroup& root = Root(mesh);
  CSubMeshGroup& tile = AddTile(root, 1, 0);
  // For an island the name plays no part; its id is added to the list. The last argument asks for
  // the move into the tile's frame.
  tile.AddElem("ignored", m.GetSubMeshRef(0), true);
  EXPECT_EQ(tile.GetInts("IslandIDs"), (std::vector<int>{0}));
  // The frame of tile (1, 0) is centred at (1.5, 0.5), so the island moves by (1.2, -0.1) from
  // (0.3, 0.6).
  ExpectNear(UVCentre(m.GetSubMesh(0)), CVector2(1.5, 0.5));
  // The lower left corner moved by the same offset as the centre, so the island was shifted and
  // not scaled.
  const CBox3D moved = m.GetSubMesh(0).GetBox3D("BBoxUV");
  EXPECT_NEAR(moved.GetXMin(), 0.2 + 1.2, 1e-12);
  EXPECT_NEAR(moved.GetYMin(), 0.5 - 0.1, 1e-12);

  // A group moves with everything below it.
  CRef group = NewGroup();
  group->SetInts("IslandIDs") = {1};
  CSubMeshGroup& tile01 = AddTile(root, 0, 1);
  tile01.AddElem("G", group, true);
  // Island 1 is centred at (0.25, 0.25) and listed in the added group alone; it reaches the centre
  // of tile (0, 1) because the move goes down through the group.
  ExpectNear(UVCentre(m.GetSubMesh(1)), CVector2(0.5, 1.5));
  EXPECT_TRUE(tile01.Exists("Children.G"));

  // Neither a group nor an island: refused before any change.
  EXPECT_THROW(tile01.AddElem("x", CRef(3), true), std::bad_cast);
  EXPECT_THROW(tile01.AddElem("x", CRef(), true), std::bad_cast);
  EXPECT_EQ(tile01.GetTable("Children").Size(), 1u);
}

TEST(CSubMeshGroupTest, AddChildGroupNeverReplacesAGroup)
{
  CRef root = NewGroup();
  CSubMeshGroup& r = root->SetAs<CSubMeshGroup>();
  // The answer is the name under which the group was really stored. Callers that need a path have
  // to use it instead of the name they passed.
  EXPECT_EQ(r.AddChildGroup("G", NewGroup()), "G");
  EXPECT_EQ(r.AddChildGroup("G", NewGroup()), "G_1");
  EXPECT_EQ(r.AddChildGroup("G", NewGroup()), "G_2");
  EXPECT_EQ(r.GetTable("Children").Size(), 3u);
}

TEST(CSubMeshGroupTest, DistributeEvenlyBalancesCountsThenAreas)
{
  struct SCase
  {
    const char* name;
    int tiles;
    std::vector<double> areas;
    std::vector<int> expected;
  };
  // Expected values are the U of the tile for each island. Five equal elements on two tiles split
  // 3 and 2. In the last case the areas sum to 12, an even share would be 4, and the tiles end up
  // with 5, 3 and 4.
  const SCase cases[] = {
    {"one per tile", 2, {1, 1}, {0, 1}},
    {"fewer elements than tiles", 3, {1, 1}, {0, 1}},
    {"a few more than tiles", 2, {1, 1, 1, 1, 1}, {0, 0, 0, 1, 1}},
    {"a big one alone", 2, {10, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1}},
    {"shares of area", 3, {5, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 2, 2, 2, 2}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SSquare> squares;
    // The side grows with the root of the area, so the UV areas keep the listed proportions: 0.01
    // for 1 and 0.05 for 5. The squares overlap in UV, which does not matter because this mode
    // ignores positions.
    for (const double area : c.areas)
      squares.push_back({0.1, 0.1, 0.1 * std::sqrt(area)});
    CRef mesh = SquaresMesh(squares);
    CSubMeshGroup& root = Root(mesh);
    std::vector<int> all;
    for (int i = 0; i < int(c.areas.size()); ++i)
      all.push_back(i);
    root.SetInts("IslandIDs") = all;
    // Starts at 1 because the mesh's root already holds Tile_0_0.
    for (int u = 1; u < c.tiles; ++u)
      AddTile(root, u, 0);
    // The last argument is false, so the islands change their group but keep their UV position.
    CSubMeshGroup::Distribute(mesh->SetAs<CMultiMeshUV>(), "RootGroup", NJIX::IWS_VISIBLE, false, false, false,
                              false, {}, kEvenly, false);
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(Where(mesh->GetRef("RootGroup"), int(i)), "RootGroup.Children.Tile_" +
                                                              std::to_string(c.expected[i]) + "_0")
        << "island " << i;
  }
}

TEST(CSubMeshGroupTest, DistributeEvenlyMovesIntoTheTilesWhenAsked)
{
  CRef mesh = SquaresMesh({{0.1, 0.1, 0.2}, {0.3, 0.3, 0.2}, {5, 5, 0.2}});
  CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
  CSubMeshGroup& root = Root(mesh);
  CSubMeshGroup& g = AddGroup(root, "G", {1});
  root.SetInts("IslandIDs") = {0, 2};
  AddTile(root, 1, 0);
  AddTile(root, 0, 1);
  CSubMeshGroup::Distribute(m, "RootGroup", NJIX::IWS_VISIBLE, false, false, false, false, {}, kEvenly, true);
  // The group comes first (child groups before islands).
  EXPECT_TRUE(root.Exists("Children.Tile_0_0.Children.G"));
  // Three elements for three tiles, one each in the order of the tiles: G goes to Tile_0_0, island
  // 0 to Tile_1_0, island 2 to Tile_0_1. G moves as a whole and keeps its island 1.
  EXPECT_EQ(WhereAll(mesh), (std::vector<std::string>{kT10, kT00 + ".Children.G", kT01}));
  // With the last argument true, each element is centred in the frame of its tile.
  ExpectNear(UVCentre(g), CVector2(0.5, 0.5));
  ExpectNear(UVCentre(m.GetSubMesh(0)), CVector2(1.5, 0.5));
  ExpectNear(UVCentre(m.GetSubMesh(2)), CVector2(0.5, 1.5));
}

TEST(CSubMeshGroupTest, DistributeByBoxPutsEachElementInTheTileHoldingItsCentre)
{
  // Island centres: 0 (0.5, 0.5); 1 (1.5, 0.3); 2 (1.0, 0.5) on the border of Tile_0_0 and
  // Tile_1_0; 3 (0.5, 1.5); 4 (5.1, 5.1) outside every tile; 5 (0.2, 0.2) but listed in Tile_1_0;
  // 6 (1.6, 0.6) in the group G of the root.
  CRef mesh = SquaresMesh({{0.4, 0.4, 0.2}, {1.4, 0.2, 0.2}, {0.9, 0.4, 0.2}, {0.4, 1.4, 0.2}, {5, 5, 0.2},
                           {0.1, 0.1, 0.2}, {1.5, 0.5, 0.2}});
  CSubMeshGroup& root = Root(mesh);
  root.SetInts("IslandIDs") = {0, 1, 2, 3, 4};
  AddTile(root, 1, 0, {5});
  AddTile(root, 0, 1);
  AddGroup(root, "G", {6});
  CSubMeshGroup::Distribute(mesh->SetAs<CMultiMeshUV>(), "RootGroup", NJIX::IWS_VISIBLE, false, false, false, false,
                            {}, kByBox, true);
  // Island 2 lies on the border and goes to the first of the two tiles. Island 4 lies in no tile
  // and stays in the root. Island 5 leaves the tile it was wrongly listed in, and island 6 travels
  // inside its group G.
  EXPECT_EQ(WhereAll(mesh), (std::vector<std::string>{kT00, kT10, kT00, kT01, kRoot, kT00, kT10 + ".Children.G"}));
  // By box nothing moves in UV.
  ExpectNear(UVCentre(mesh->GetAs<CMultiMeshUV>().GetSubMesh(4)), CVector2(5.1, 5.1));
}

TEST(CSubMeshGroupTest, DistributeHonoursLocksSelectionAndVisibility)
{
  // Island 0 lies in Tile_0_0's square, islands 1 to 3 in Tile_1_0's. Island 1 is locked,
  // island 2 hidden, island 3 listed in Tile_0_0; islands 0 to 2 are listed in the root.
  struct SCase
  {
    const char* name;
    IWS workingSet;
    // Whether the locks of islands, the selection of tiles and the locks of tiles are looked at;
    // the flags in the next line set up the state they act on.
    bool useIslandLocks, useTileSelection, useTileLocks;
    bool lockTile00, lockTile10, selectTile10, selectIsland1;
    std::vector<std::string> expected;
  };
  // Island 2 is hidden, so it stays in the root throughout. In the second case no lock is looked
  // at, so island 1 goes to Tile_1_0 despite its lock, and island 3 leaves Tile_0_0 for the tile
  // it lies in. In the fourth case the working set asks for selected islands, so island 1 moves
  // though locked and the others stay.
  const SCase cases[] = {
    {"locked tile neither gives nor takes", NJIX::IWS_VISIBLE, true, false, true, true, false, false, false,
     {kRoot, kRoot, kRoot, kT00}},
    {"no locks consulted", NJIX::IWS_VISIBLE, false, false, false, true, false, false, false,
     {kT00, kT10, kRoot, kT10}},
    {"selected tiles only", NJIX::IWS_VISIBLE, false, true, true, true, false, true, false,
     {kRoot, kT10, kRoot, kT00}},
    {"selected islands ignore their locks", NJIX::IWS_VISIBLE | NJIX::IWS_SELECTED, true, false, true, false,
     false, false, true, {kRoot, kT10, kRoot, kT00}},
    {"every tile locked", NJIX::IWS_VISIBLE, false, false, true, true, true, false, false,
     {kRoot, kRoot, kRoot, kT00}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRef mesh = SquaresMesh({{0.4, 0.4, 0.2}, {1.4, 0.4, 0.2}, {1.2, 0.2, 0.2}, {1.6, 0.6, 0.2}});
    CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
    CSubMeshGroup& root = Root(mesh);
    root.SetInts("IslandIDs") = {0, 1, 2};
    CSubMeshGroup& t00 = root.SetAs<CSubMeshGroup>("Children.Tile_0_0");
    t00.SetInts("IslandIDs") = {3};
    CSubMeshGroup& t10 = AddTile(root, 1, 0);
    // The lock is set in all the cases; useIslandLocks decides whether it has an effect.
    Lock(m.GetSubMesh(1));
    m.GetSubMesh(2).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
    if (c.lockTile00)
      Lock(t00);
    if (c.lockTile10)
      Lock(t10);
    if (c.selectTile10)
      t10.Select();
    if (c.selectIsland1)
      m.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
    CSubMeshGroup::Distribute(m, "RootGroup", c.workingSet, c.useIslandLocks, c.useTileSelection, c.useTileLocks,
                              false, {}, kByBox, true);
    EXPECT_EQ(WhereAll(mesh), c.expected);
  }
}

TEST(CSubMeshGroupTest, DistributeTakesOnlyFromTheGivenGroups)
{
  CRef mesh = SquaresMesh({{0.4, 0.4, 0.2}, {1.4, 0.4, 0.2}, {1.4, 0.2, 0.2}});
  CSubMeshGroup& root = Root(mesh);
  root.SetInts("IslandIDs") = {0};
  AddTile(root, 1, 0);
  AddGroup(root.SetAs<CSubMeshGroup>("Children.Tile_0_0"), "G", {1, 2});
  CSubMeshGroup::Distribute(mesh->SetAs<CMultiMeshUV>(), "RootGroup", NJIX::IWS_VISIBLE, false, false, false, true,
                            {"RootGroup.Children.Tile_0_0.Children.G"}, kByBox, true);
  // Island 0 lies in Tile_0_0's square but stays in the root, which is not among the sources.
  // Islands 1 and 2 leave G one by one: a group named as a source gives its content and is not
  // moved itself.
  EXPECT_EQ(WhereAll(mesh), (std::vector<std::string>{kRoot, kT10, kT10}));
}

TEST(CSubMeshGroupTest, DistributeRefusesBadRequestsAndLosesNothingOnFailure)
{
  CRef mesh = SquaresMesh({{0.4, 0.4, 0.2}, {1.4, 0.4, 0.2}, {0.1, 0.1, 0.1}});
  CMultiMeshUV& m = mesh->SetAs<CMultiMeshUV>();
  CSubMeshGroup& root = Root(mesh);
  root.SetInts("IslandIDs") = {0, 1};
  CSubMeshGroup& t10 = AddTile(root, 1, 0);
  // Island 2 is not listed anywhere yet; it joins the tree with the group "Bad" below.
  const std::vector<std::string> before = WhereAll(mesh);
  // A deep copy, so the comparison after the refused calls covers the whole tree and not just the
  // island lists.
  const CRef snapshot(root.Clone());

  EXPECT_THROW(CSubMeshGroup::Distribute(m, "NoSuchGroup", NJIX::IWS_VISIBLE, false, false, false, false, {}, kByBox,
                                         true),
               NJIX::CExNotFound);
  EXPECT_THROW(CSubMeshGroup::Distribute(m, "RootGroup", NJIX::IWS_VISIBLE, false, false, false, true,
                                         {"RootGroup.Children.Nope"}, kByBox, true),
               NJIX::CExNotFound);
  try {
    CSubMeshGroup::Distribute(m, "RootGroup", NJIX::IWS_VISIBLE, false, false, false, false, {}, "Sideways", true);
    FAIL() << "no exception";
  } catch (const CEx& e) {
    EXPECT_NE(std::string(e.what()).find("Sideways"), std::string::npos);
  }
  // An unknown root path, an unknown source path and an unknown mode are all refused before the
  // tree is touched.
  EXPECT_TRUE(root == *snapshot);

  // The root's islands are taken out before Tile_1_0's group fails to give its area: they come
  // back where they were.
  CSubMeshGroup& bad = AddGroup(t10, "Bad", {2});
  // A text takes the place of the computed area, so measuring this group in the even mode fails on
  // its type.
  bad.Add("AreaUV", CRef(std::string("large")));
  EXPECT_THROW(CSubMeshGroup::Distribute(m, "RootGroup", NJIX::IWS_VISIBLE, false, false, false, false, {}, kEvenly,
                                         true),
               NJIX::CExBadType);
  // Not just the same ids but the same order: the islands are put back as they were before the
  // call.
  EXPECT_EQ(root.GetInts("IslandIDs"), (std::vector<int>{0, 1}));
  EXPECT_EQ(WhereAll(mesh), (std::vector<std::string>{before[0], before[1], kT10 + ".Children.Bad"}));
}

TEST(CSubMeshGroupTest, GroupTreeRoundTripsThroughTheNativeTextForm)
{
  const CTalvoUV library;  // installs the library's extended factory
  // The library has to exist before the text is read, because it supplies the factory; the
  // assertion stops the test if another one is in place.
  ASSERT_EQ(CVal::ExtendedFactory, &CTalvoUV::ExtendedFactory);
  CRef mesh = SquaresMesh({{0.4, 0.4, 0.2}, {1.4, 0.4, 0.2}, {1.1, 0.1, 0.3}});
  CSubMeshGroup& root = Root(mesh);
  root.SetInts("IslandIDs") = {0};
  CSubMeshGroup& t10 = AddTile(root, 1, 0, {1});
  Lock(t10);
  CSubMeshGroup& g = AddGroup(t10, "G0", {2});
  g.Select();
  // Half a unit wide and a quarter high, away from the content on purpose; the last check below
  // depends on the size alone.
  g.SetBox3D("TopoStable.Box") = CBox3D(0, 0.5, 0, 0.25, 0, 0);

  std::ostringstream out;
  // Seventeen significant digits are enough to bring a double back exactly; the default of six
  // would make the equality check fail on rounding.
  out.precision(17);
  root.WriteTo(out);
  std::istringstream in(out.str());
  // The mesh is passed as the parent, so the read groups can reach the islands and measure them.
  CRef read = CVal::CreateFrom(in, mesh.Ptr());
  ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(read.Ptr()), nullptr);
  EXPECT_TRUE(*read == root);
  ASSERT_NE(dynamic_cast<const CSubMeshGroup*>(&read->Get("Children.Tile_1_0.Children.G0")), nullptr);
  EXPECT_EQ(read->GetDouble("TopoStable.Pack.Rotate.Max"), 360.0);
  EXPECT_TRUE(read->GetAs<CSubMeshGroup>("Children.Tile_1_0").IsLocked());
  // The measures of the read tree follow the islands, as those of the written one do.
  EXPECT_EQ(read->GetDouble("AreaUV"), root.GetDouble("AreaUV"));
  EXPECT_EQ(read->GetBox3D("Children.Tile_1_0.BBoxUV"), root.GetBox3D("Children.Tile_1_0.BBoxUV"));
  // The frame keeps its size 0.5 by 0.25 and sits at island 2's lower left corner (1.1, 0.1),
  // which gives 1.1..1.6 and 0.1..0.35.
  EXPECT_EQ(read->GetBox3D("Children.Tile_1_0.Children.G0.TopoStable.Box"), CBox3D(1.1, 1.6, 0.1, 0.35, 0, 0));
}

TEST(CSubMeshGroupTest, OverlapCheckAndPolygonConversions)
{
  CRef root = SmallTree();
  root->SetInts("IslandIDs") = {0};
  root->SetInts("Children.Tile_0_0.IslandIDs") = {2};
  root->SetInts("Children.Tile_0_0.Children.G0.IslandIDs") = {1};
  // True when the ids 0 to count - 1 are each listed exactly once. With 3 that holds; with 4,
  // island 3 is missing.
  EXPECT_TRUE(CSubMeshGroup::ValidateOverlapFree(root, 3));
  EXPECT_FALSE(CSubMeshGroup::ValidateOverlapFree(root, 4));
  root->SetInts("Children.Tile_1_0.IslandIDs") = {1};
  // Island 1 is now listed in both G0 and Tile_1_0.
  EXPECT_FALSE(CSubMeshGroup::ValidateOverlapFree(root, 3));
  root->SetInts("Children.Tile_1_0.IslandIDs").clear();
  root->Set("Children.Tile_1_0").Add("Children.Broken", CRef(1));
  // A child that is not a group makes the answer false; here it does not throw as the walkers do.
  EXPECT_FALSE(CSubMeshGroup::ValidateOverlapFree(root, 3));
  root->Remove("Children.Tile_1_0.Children.Broken");

  // Island 0 holds polygons 0 and 3, island 1 polygon 2, island 2 polygon 1.
  const std::vector<std::vector<unsigned>> islandPolys{{0, 3}, {2}, {1}};
  const std::vector<unsigned> polyIslands{0, 2, 1, 0};
  const CRef before(root->Clone());
  // Ids are replaced by the polygons of their islands: the root's {0} becomes {0, 3}, Tile_0_0's
  // {2} becomes {1}. "PolyIDs" takes the place of "IslandIDs", so a group holds one of the two
  // lists, not both.
  CSubMeshGroup::ConvertIslandIDToPolyIDs(root, islandPolys);
  EXPECT_FALSE(root->Exists("IslandIDs"));
  EXPECT_EQ(root->GetInts("PolyIDs"), (std::vector<int>{0, 3}));
  EXPECT_EQ(root->GetInts("Children.Tile_0_0.PolyIDs"), (std::vector<int>{1}));
  // The way back looks up each polygon's island; polygons 0 and 3 both lead to island 0.
  CSubMeshGroup::ConvertPolyIDsToIslandIDs(root, polyIslands);
  std::vector<CRef> groups, original;
  CSubMeshGroup::FindGroupsByDepth(root, groups, -1);
  CSubMeshGroup::FindGroupsByDepth(before, original, -1);
  ASSERT_EQ(groups.size(), original.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_FALSE(groups[i]->Exists("PolyIDs"));
    const std::vector<int>& ids = groups[i]->GetInts("IslandIDs");
    const std::vector<int>& was = original[i]->GetInts("IslandIDs");
    // Compared as sets, so the order of the ids inside a group is left open.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), std::set<int>(was.begin(), was.end()));
  }

  // Ids without an entry are refused before anything changes.
  root->SetInts("Children.Tile_1_0.IslandIDs") = {7};
  // Id 7 is in the last group of the walk, while the root's list is valid. That the root is still
  // unconverted shows the ids are checked before the first change.
  EXPECT_THROW(CSubMeshGroup::ConvertIslandIDToPolyIDs(root, islandPolys), CEx);
  EXPECT_EQ(root->GetInts("IslandIDs"), (std::vector<int>{0}));
  EXPECT_FALSE(root->Exists("PolyIDs"));
  EXPECT_EQ(root->GetInts("Children.Tile_1_0.IslandIDs"), (std::vector<int>{7}));
  root->Remove("IslandIDs");
  // Polygon 0 has an island, but 9 is past the four entries of the table, so the whole list has to
  // be refused.
  root->Add("PolyIDs", CRef(std::vector<int>{0, 9}));
  EXPECT_THROW(CSubMeshGroup::ConvertPolyIDsToIslandIDs(root, polyIslands), CEx);
  EXPECT_EQ(root->GetInts("PolyIDs"), (std::vector<int>{0, 9}));
}

// --- the root group as the after-task listener

namespace {

using NJIX::NTaskFixtures::CProbeTask;
using NJIX::NTaskFixtures::MoveIsland;

// A probe that edits the island groups, as the island-group task does.
class CGroupProbeTask : public CProbeTask
{
public:
  using CProbeTask::CProbeTask;
  // Overridden so that a copy keeps this type; a copy made as a plain probe would lose the answer
  // given by EditsIslandGroups. The caller takes over the new object.
  CVal* Clone() const override
  {
    CGroupProbeTask* const clone = new CGroupProbeTask(*this);
    // The copy constructor may carry over the original's parent, but the clone does not hang in
    // that parent's table.
    clone->SetParentPtr(nullptr);
    return clone;
  }
  // This answer, and not the task's name, is what marks a task as an island-group task.
  bool EditsIslandGroups() const override { return true; }
};

class CGroupListenerTest : public NJIX::NTaskFixtures::CLibraryTest
{
protected:
  // Island 0 in UV 0..0.2, island 1 in 0.6..0.8 (x) by 0..0.2 (y), both listed in Tile_0_0; the
  // root also holds Tile_1_0 and listens after every task.
  void SetUp() override
  {
    // The base fixture has to run first: it provides the library whose mesh is changed below.
    CLibraryTest::SetUp();
    CMultiMeshUV& mesh = library.GetMultiMesh();
    // The factor 0.2 shrinks the UVs so that both islands fit inside Tile_0_0 and a move by 1 in U
    // carries an island into Tile_1_0.
    for (unsigned v = 0; v < mesh.GetVertsNB(); ++v)
      mesh.GetVert(v).SetUVW(mesh.GetVert(v).Get3D() * 0.2);
    CSubMeshGroup& root = mesh.SetAs<CSubMeshGroup>("RootGroup");
    root.SetInts("Children.Tile_0_0.IslandIDs") = {0, 1};
    AddTile(root, 1, 0);
    // From here on the root group is told about finished tasks; the tree is already complete at
    // this point.
    library.RegisterEventListener(0, "Mesh.RootGroup");
    Initialise(10);
  }
  // Fetches the root anew at each call, so it reflects the tree as it is after the last task, undo
  // or redo.
  std::vector<std::string> Membership()
  {
    const CRef root = library.GetMultiMesh().GetRef("RootGroup");
    return {Where(root, 0), Where(root, 1)};
  }
  void Run(CRef task)
  {
    NJIX::CDataRepport report;
    library.Do(std::move(task), report);
  }
  // An island-group task that moves island 0 by offset (nothing for a zero offset).
  static CRef GroupTask(bool freeze, const CVector3& offset)
  {
    // The name is the same with and without freezing, so the two kinds differ by their parameters
    // alone.
    CRef task(new CGroupProbeTask(NJIX::TASKDATA_COORDS, "IslandGroup", true,
                             [offset](CTalvoUV& lib, CProbeTask&) { MoveIsland(lib, 0, offset); }));
    // Without freezing, the task gets no "Params" from here at all; a missing flag counts as not
    // frozen.
    if (freeze) {
      CRef params(NJIX::VT_TABLE);
      params->Add("FreezeIslands", CRef(true));
      task->Add("Params", params);
    }
    return task;
  }
};

}

TEST_F(CGroupListenerTest, RedistributesAfterTasksThatMovedUVs)
{
  Run(NJIX::NTaskFixtures::MoveTask(0, CVector3(1, 0, 0)));
  // Island 0's centre went from (0.1, 0.1) to (1.1, 0.1), inside Tile_1_0; island 1 was not moved.
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT10, kT00}));
  // Moving it back brings it back.
  Run(NJIX::NTaskFixtures::MoveTask(0, CVector3(-1, 0, 0)));
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT00, kT00}));
}

TEST_F(CGroupListenerTest, LeavesTheTreeAloneAfterTasksThatMovedNothing)
{
  // Island 0 is listed in the wrong tile: only a redistribution would notice.
  CSubMeshGroup& root = library.GetMultiMesh().SetAs<CSubMeshGroup>("RootGroup");
  root.SetInts("Children.Tile_0_0.IslandIDs") = {1};
  root.SetInts("Children.Tile_1_0.IslandIDs") = {0};
  struct SCase
  {
    const char* name;
    std::function<CRef()> task;
  };
  const SCase cases[] = {
    {"a task that moves nothing", [] { return NJIX::NTaskFixtures::MoveTask(0, CVector3(0, 0, 0)); }},
    {"a frozen group task that moves", [] { return GroupTask(true, CVector3(0.1, 0, 0)); }},
    {"a frozen group task", [] { return GroupTask(true, CVector3(0, 0, 0)); }},
  };
  // The cases run one after the other on the same library. The second moves island 0 by 0.1 in U,
  // which leaves it inside Tile_0_0's square, so the listing stays wrong on purpose until the last
  // task.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.task());
    EXPECT_EQ(Membership(), (std::vector<std::string>{kT10, kT00}));
  }
  // A group task that does not freeze the islands redistributes even without a move.
  Run(GroupTask(false, CVector3(0, 0, 0)));
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT00, kT00}));
}

TEST_F(CGroupListenerTest, LockedTilesAndHiddenIslandsKeepTheirPlace)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  Lock(mesh.Set("RootGroup.Children.Tile_1_0"));
  Run(NJIX::NTaskFixtures::MoveTask(0, CVector3(1, 0, 0)));
  // The locked tile takes nothing, yet island 0 does not stay in Tile_0_0, whose square it has
  // left: it goes up to the root.
  EXPECT_EQ(Membership(), (std::vector<std::string>{kRoot, kT00}));

  // A hidden island moved along with a visible one stays in its group.
  mesh.GetSubMesh(1).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  // The move takes island 1 to a centre of (0.7, 1.1), outside both tiles. Were it visible, it
  // would leave Tile_0_0; hidden, it keeps its place, while island 0 is filed back from the root.
  Run(CRef(new CProbeTask(NJIX::TASKDATA_COORDS, "MoveBoth", true, [](CTalvoUV& lib, CProbeTask&) {
    MoveIsland(lib, 0, CVector3(-1, 0, 0));
    MoveIsland(lib, 1, CVector3(0, 1, 0));
  })));
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT00, kT00}));
}

TEST_F(CGroupListenerTest, UndoAndRedoRefileTheIslandsWhereTheirUVsLie)
{
  Run(NJIX::NTaskFixtures::MoveTask(0, CVector3(1, 0, 0)));
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT10, kT00}));
  NJIX::CDataRepport report;
  library.Undo(report);
  // The undo restores the UVs and the listing follows them; the redo below does the same in the
  // other direction.
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT00, kT00}));
  library.Redo(report);
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT10, kT00}));
}

TEST_F(CGroupListenerTest, ATaskIsAGroupTaskByWhatItIsNotByItsName)
{
  // Island 0 is listed in the wrong tile: only a redistribution would notice.
  CSubMeshGroup& root = library.GetMultiMesh().SetAs<CSubMeshGroup>("RootGroup");
  root.SetInts("Children.Tile_0_0.IslandIDs") = {1};
  root.SetInts("Children.Tile_1_0.IslandIDs") = {0};
  // Carries the name of a group task but is a plain probe that moves nothing, so the wrong listing
  // stays.
  Run(CRef(new CProbeTask(NJIX::TASKDATA_COORDS, "IslandGroup", true)));
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT10, kT00}));
  // Same name and again no move, but this task says that it edits island groups, and that is
  // enough for the islands to be filed anew.
  Run(GroupTask(false, CVector3(0, 0, 0)));
  EXPECT_EQ(Membership(), (std::vector<std::string>{kT00, kT00}));
}
