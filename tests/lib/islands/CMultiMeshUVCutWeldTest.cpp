// The partial island rebuild of CMultiMeshUV::CutWeld against the whole rebuild: the same edits run
// on two copies of one mesh, one through CutWeld, one through CutWeldFullRebuild, and everything
// the islands and the mesh hold must come out equal after every step.

#include "lib/islands/CMultiMeshUV.h"

#include "lib/core/CLibStatus.h"
#include "lib/islands/CSubMeshGroup.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using NJIX::CEdgeUV;
using NJIX::CMultiMeshUV;
using NJIX::CPolyUV;
using NJIX::CProgress;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CSubMeshGroup;
using NJIX::CTriUV;
using NJIX::CVector3;
using NJIX::CVertexUV;
using NJIX::NO_PRIM_ID;
namespace F = NJIX::NFixtures;
using IDs = std::vector<unsigned int>;

constexpr unsigned int kAround = 8;

// Pieces side by side along x, one island each, in this order: a cube, a tube, a 4 x 4 grid, a
// second tube, a second cube and an 8 x 8 grid. The x of each piece's origin is 6 times its position.
F::SFaceList Pieces()
{
  F::SFaceList out = F::Cube();
  out = F::Joined(out, F::Moved(F::Cylinder(kAround, 2), CVector3(6, 0, 0)));
  out = F::Joined(out, F::Moved(F::QuadGrid(4, 4), CVector3(12, 0, 0)));
  out = F::Joined(out, F::Moved(F::Cylinder(kAround, 2), CVector3(18, 0, 0)));
  out = F::Joined(out, F::Moved(F::Cube(), CVector3(24, 0, 0)));
  // Never edited: it keeps the edited islands below half of the mesh, where the partial rebuild
  // is chosen.
  out = F::Joined(out, F::Moved(F::QuadGrid(8, 8), CVector3(30, 0, 0)));
  return out;
}

// Edges whose two ends both pass the test on their 3D positions.
IDs EdgesWhere(const CMultiMeshUV& mesh, const std::function<bool(const CVector3&)>& test)
{
  IDs out;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    if (test(mesh.GetVert(edge.GetVertID(0)).Get3D()) && test(mesh.GetVert(edge.GetVertID(1)).Get3D()))
      out.push_back(e);
  }
  return out;
}

bool Near(double a, double b)
{
  return std::abs(a - b) < 1e-9;
}

// The middle ring of the tube at x = origin.
IDs TubeRing(const CMultiMeshUV& mesh, double origin)
{
  return EdgesWhere(mesh, [origin](const CVector3& p) { return std::abs(p.x - origin) < 2 && Near(p.z, 0.5); });
}

// Grid edges along x = origin + 2 with y in [low, high]: from border to border it splits the grid,
// from 1 to 3 it is a slit inside it.
IDs GridLine(const CMultiMeshUV& mesh, double origin, double low, double high)
{
  return EdgesWhere(mesh, [=](const CVector3& p) {
    return Near(p.x, origin + 2) && p.y > low - 1e-9 && p.y < high + 1e-9 && Near(p.z, 0);
  });
}

// The edges of the top face of the cube at x = origin (its diagonal is not cut).
IDs CubeTop(const CMultiMeshUV& mesh, double origin)
{
  return EdgesWhere(mesh, [origin](const CVector3& p) { return p.x > origin - 1e-9 && p.x < origin + 1 + 1e-9 && Near(p.z, 1); });
}

// One side of every seam of the piece at x = origin.
IDs SeamsNear(const CMultiMeshUV& mesh, double origin)
{
  IDs out;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const unsigned int sister = mesh.GetEdge(e).GetSisterEdgeID();
    if (sister == NO_PRIM_ID || sister < e)
      continue;
    const CEdgeUV& edge = mesh.GetEdge(e);
    const double x = (mesh.GetVert(edge.GetVertID(0)).Get3D().x + mesh.GetVert(edge.GetVertID(1)).Get3D().x) / 2;
    if (x > origin - 1.5 && x < origin + 4.5)
      out.push_back(e);
  }
  return out;
}

template <class V>
std::vector<unsigned int> Values(const V& values)
{
  return std::vector<unsigned int>(values.begin(), values.end());
}

std::vector<std::vector<int>> GroupLists(const CMultiMeshUV& mesh)
{
  std::vector<std::vector<int>> lists;
  CSubMeshGroup::Recursion(mesh.GetRef("RootGroup"), -1,
                           [&](const CRef& group) { lists.push_back(group->GetInts("IslandIDs")); });
  return lists;
}

// Everything the two meshes must share after the same edit: the arrays record by record (fan order
// included), the islands (ids, names, lists, borders, words, "TopoStable"), the maps, the groups
// and the error list.
void ExpectSame(const CMultiMeshUV& partial, const CMultiMeshUV& full)
{
  EXPECT_EQ(partial.InvariantTest(), "");
  EXPECT_EQ(full.InvariantTest(), "");
  ASSERT_EQ(partial.GetVertsNB(), full.GetVertsNB());
  ASSERT_EQ(partial.GetEdgesNB(), full.GetEdgesNB());
  ASSERT_EQ(partial.GetTrisNB(), full.GetTrisNB());
  ASSERT_EQ(partial.GetPolysNB(), full.GetPolysNB());
  for (unsigned int v = 0; v < full.GetVertsNB(); ++v) {
    const CVertexUV& a = partial.GetVert(v);
    const CVertexUV& b = full.GetVert(v);
    ASSERT_EQ(a.Get3D(), b.Get3D()) << "vertex " << v;
    EXPECT_EQ(a.GetUVW(), b.GetUVW()) << "vertex " << v;
    EXPECT_EQ(a.GetProperties(), b.GetProperties()) << "vertex " << v;
    EXPECT_EQ(Values(a.GetEdgeIDs()), Values(b.GetEdgeIDs())) << "vertex " << v;
    EXPECT_EQ(Values(a.GetTriIDs()), Values(b.GetTriIDs())) << "vertex " << v;
  }
  for (unsigned int e = 0; e < full.GetEdgesNB(); ++e) {
    const CEdgeUV& a = partial.GetEdge(e);
    const CEdgeUV& b = full.GetEdge(e);
    EXPECT_EQ(a.GetVertID(0), b.GetVertID(0)) << "edge " << e;
    EXPECT_EQ(a.GetVertID(1), b.GetVertID(1)) << "edge " << e;
    EXPECT_EQ(Values(a.GetTriIDs()), Values(b.GetTriIDs())) << "edge " << e;
    EXPECT_EQ(a.GetSisterEdgeID(), b.GetSisterEdgeID()) << "edge " << e;
    EXPECT_EQ(a.GetProperties(), b.GetProperties()) << "edge " << e;
  }
  for (unsigned int t = 0; t < full.GetTrisNB(); ++t) {
    const CTriUV& a = partial.GetTri(t);
    const CTriUV& b = full.GetTri(t);
    for (unsigned int k = 0; k < 3; ++k)
      EXPECT_EQ(a.GetEdgeID(k), b.GetEdgeID(k)) << "triangle " << t;
    EXPECT_EQ(a.GetPolyID(), b.GetPolyID()) << "triangle " << t;
    EXPECT_EQ(a.GetProperties(), b.GetProperties()) << "triangle " << t;
  }
  for (unsigned int p = 0; p < full.GetPolysNB(); ++p) {
    EXPECT_EQ(Values(partial.GetPoly(p).GetEdgeIDs()), Values(full.GetPoly(p).GetEdgeIDs())) << "polygon " << p;
    EXPECT_EQ(partial.GetPoly(p).GetProperties(), full.GetPoly(p).GetProperties()) << "polygon " << p;
  }

  ASSERT_EQ(partial.GetSubMeshsNB(), full.GetSubMeshsNB());
  EXPECT_EQ(partial.GetTriGroupIDs(), full.GetTriGroupIDs());
  for (unsigned int k = 0; k < full.GetSubMeshsNB(); ++k) {
    SCOPED_TRACE("island " + std::to_string(k));
    const CSubMesh& a = partial.GetSubMesh(k);
    const CSubMesh& b = full.GetSubMesh(k);
    EXPECT_EQ(a.GetID(), k);
    EXPECT_EQ(a.GetParentPtr(), partial.GetRef("Islands").Ptr());
    EXPECT_EQ(partial.GetSubMeshName(k), full.GetSubMeshName(k));
    EXPECT_EQ(a.GetVertSubIDToGlobID(), b.GetVertSubIDToGlobID());
    EXPECT_EQ(a.GetEdgeSubIDToGlobID(), b.GetEdgeSubIDToGlobID());
    EXPECT_EQ(a.GetPolySubIDToGlobID(), b.GetPolySubIDToGlobID());
    EXPECT_EQ(a.GetStartFrontierEdgeSubIDs(), b.GetStartFrontierEdgeSubIDs());
    EXPECT_EQ(a.GetVertsOnOpening(), b.GetVertsOnOpening());
    EXPECT_EQ(a.GetProperties(), b.GetProperties());
    EXPECT_EQ(a.GetRef("TopoStable")->ToString(), b.GetRef("TopoStable")->ToString());
    // Computed measures, some kept from before the edit.
    for (const char* name : {"Area3D", "AreaUV"})
      EXPECT_EQ(a.GetDouble(name), b.GetDouble(name)) << name;
    for (const char* name : {"Genus.Euler", "Genus.EulerHoles", "Genus.Genus"})
      EXPECT_EQ(a.GetInt(name), b.GetInt(name)) << name;
    EXPECT_EQ(a.GetInts("PolyIDs"), b.GetInts("PolyIDs"));
  }
  auto same = [](const auto& x, const auto& y) {
    if (x.size() != y.size())
      return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!(x[i] == y[i]))
        return false;
    return true;
  };
  EXPECT_TRUE(same(partial.GetVertGlobIDToDoubleSubID(), full.GetVertGlobIDToDoubleSubID()));
  EXPECT_TRUE(same(partial.GetEdgeGlobIDToDoubleSubID(), full.GetEdgeGlobIDToDoubleSubID()));
  EXPECT_TRUE(same(partial.GetTriGlobIDToDoubleSubID(), full.GetTriGlobIDToDoubleSubID()));
  EXPECT_TRUE(same(partial.GetPolyGlobIDToDoubleSubID(), full.GetPolyGlobIDToDoubleSubID()));
  EXPECT_EQ(GroupLists(partial), GroupLists(full));
  EXPECT_EQ(partial.GetErrors().Msg(), full.GetErrors().Msg());
}

struct SStep
{
  bool cut;
  std::function<IDs(const CMultiMeshUV&)> edges;
  bool fillHoles;
  // Islands the step must rebuild at most (the others keep their records).
  unsigned int rebuiltAtMost;
};

struct SCase
{
  const char* name;
  bool holesFilledFirst;
  std::vector<SStep> steps;
};

// Named by its case in test listings.
void PrintTo(const SCase& c, std::ostream* out)
{
  *out << c.name;
}

class CMultiMeshUVPartialCutWeld : public ::testing::TestWithParam<SCase>
{
protected:
  void SetUp() override
  {
    CProgress progress;
    const F::SFaceList input = Pieces();
    ASSERT_EQ(full.Import(progress, input.points, F::Loops(input)), 0);
    if (GetParam().holesFilledFirst)
      full.Upgrade(true);
    ASSERT_EQ(full.GetSubMeshsNB(), 6u);
    // State to inherit: words, "TopoStable" and groups that are not in island order.
    full.GetSubMesh(1).SetProperty(CSubMesh::PROPERTY_SELECTED);
    full.GetSubMesh(1).Add("TopoStable.Pack.Locked", CRef(true));
    full.GetSubMesh(3).Add("TopoStable.Pack.Locked", CRef(true));
    full.GetSubMesh(4).SetProperty(CSubMesh::PROPERTY_SELECTED);
    full.SetAs<CSubMeshGroup>("RootGroup.Children.Tile_0_0").SetInts("IslandIDs") = {4, 0, 5, 2};
    CRef group(new CSubMeshGroup());
    group->SetInts("IslandIDs") = {3, 1};
    full.SetAs<CSubMeshGroup>("RootGroup").AddChildGroup("G0", group);
    partial = full;
  }

  CMultiMeshUV full;
  CMultiMeshUV partial;
};

TEST_P(CMultiMeshUVPartialCutWeld, EqualsTheWholeRebuildAfterEveryStep)
{
  const SCase& c = GetParam();
  ExpectSame(partial, full);
  for (std::size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s));
    const SStep& step = c.steps[s];
    const IDs edges = step.edges(full);
    ASSERT_FALSE(edges.empty());
    ASSERT_EQ(step.edges(partial), edges);
    // A kept record keeps its "Cache"; a new one starts with it empty.
    for (unsigned int k = 0; k < partial.GetSubMeshsNB(); ++k)
      partial.GetSubMesh(k).Add("Cache.Kept", CRef(true));
    CProgress progress;
    partial.CutWeld(progress, edges, step.cut, step.fillHoles);
    EXPECT_DOUBLE_EQ(progress.Eval(), 1.0);
    full.CutWeldFullRebuild(progress, edges, step.cut, step.fillHoles);
    ExpectSame(partial, full);
    // The islands the edit did not reach are the same records, renumbered.
    unsigned int rebuilt = 0;
    for (unsigned int k = 0; k < partial.GetSubMeshsNB(); ++k)
      rebuilt += partial.GetSubMesh(k).Exists("Cache.Kept") ? 0 : 1;
    EXPECT_LE(rebuilt, step.rebuiltAtMost);
    EXPECT_GE(partial.GetSubMeshsNB() - rebuilt, 3u);
  }
}

const SStep kCutTube1{true, [](const CMultiMeshUV& m) { return TubeRing(m, 6); }, false, 2};
const SStep kCutTube3{true, [](const CMultiMeshUV& m) { return TubeRing(m, 18); }, false, 2};
const SStep kWeldTube1{false, [](const CMultiMeshUV& m) { return SeamsNear(m, 6); }, false, 1};
const SStep kWeldTube3{false, [](const CMultiMeshUV& m) { return SeamsNear(m, 18); }, false, 1};

INSTANTIATE_TEST_SUITE_P(
  Cases, CMultiMeshUVPartialCutWeld,
  ::testing::Values(
    SCase{"CutSplitsATubeAndRenumbersTheIslandsAfterIt", false, {kCutTube1}},
    SCase{"CutSplitsAGrid",
          false,
          {{true, [](const CMultiMeshUV& m) { return GridLine(m, 12, 0, 4); }, false, 2}}},
    SCase{"CutTakesTheTopOffACube", false, {{true, [](const CMultiMeshUV& m) { return CubeTop(m, 24); }, false, 2}}},
    SCase{"SlitInsideOneIslandThenWeldedBack",
          false,
          {{true, [](const CMultiMeshUV& m) { return GridLine(m, 12, 1, 3); }, false, 1},
           {false, [](const CMultiMeshUV& m) { return SeamsNear(m, 12); }, false, 1}}},
    SCase{"WeldJoinsTwoIslands", false, {kCutTube1, kWeldTube1}},
    // The second cut's edges sit at the ends of the arrays: the first weld's removals move them.
    SCase{"WeldsMoveTheRecordsOfAnotherCutIsland", false, {kCutTube1, kCutTube3, kWeldTube1, kWeldTube3}},
    SCase{"WeldingSeamsOfTwoPiecesAtOnce",
          false,
          {kCutTube1, kCutTube3, {false, [](const CMultiMeshUV& m) {
             IDs edges = SeamsNear(m, 6);
             const IDs more = SeamsNear(m, 18);
             edges.insert(edges.end(), more.begin(), more.end());
             return edges;
           }, false, 2}}},
    SCase{"HolesFilledBeforeAndAfter",
          true,
          {{true, [](const CMultiMeshUV& m) { return TubeRing(m, 18); }, true, 2},
           {true, [](const CMultiMeshUV& m) { return GridLine(m, 12, 0, 4); }, true, 2},
           {false, [](const CMultiMeshUV& m) { return SeamsNear(m, 18); }, true, 2},
           {true, [](const CMultiMeshUV& m) { return TubeRing(m, 6); }, false, 3}}}),
  [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

// Islands that no longer describe the mesh (an edit made without a rebuild) get the whole rebuild.
TEST(CMultiMeshUVPartialCutWeldFallBack, StaleIslandsAreRebuiltWhole)
{
  CMultiMeshUV full;
  CProgress progress;
  const F::SFaceList input = Pieces();
  ASSERT_EQ(full.Import(progress, input.points, F::Loops(input)), 0);
  full.Cut(TubeRing(full, 6));
  CMultiMeshUV partial(full);
  const IDs edges = TubeRing(full, 18);
  partial.CutWeld(progress, edges, true, false);
  full.CutWeldFullRebuild(progress, edges, true, false);
  ExpectSame(partial, full);
  EXPECT_EQ(partial.GetSubMeshsNB(), 8u);
}


// An edit reaching more than half of the triangles takes the whole rebuild (the same result):
// no record survives.
TEST(CMultiMeshUVPartialCutWeldFallBack, AnEditReachingMostOfTheMeshRebuildsEveryIsland)
{
  CMultiMeshUV full;
  CProgress progress;
  const F::SFaceList input = F::Joined(F::Cylinder(kAround, 2), F::Moved(F::Cube(), CVector3(6, 0, 0)));
  ASSERT_EQ(full.Import(progress, input.points, F::Loops(input)), 0);
  ASSERT_EQ(full.GetSubMeshsNB(), 2u);
  CMultiMeshUV partial(full);
  partial.GetSubMesh(1).Add("Cache.Kept", CRef(true));
  const IDs edges = TubeRing(full, 0);
  partial.CutWeld(progress, edges, true, false);
  full.CutWeldFullRebuild(progress, edges, true, false);
  ExpectSame(partial, full);
  ASSERT_EQ(partial.GetSubMeshsNB(), 3u);
  EXPECT_FALSE(partial.GetSubMesh(2).Exists("Cache.Kept"));
}

}
