// The partial island rebuild of CMultiMeshUV::CutWeld against the whole rebuild: the same edits run
// on two copies of one mesh, one through CutWeld, one through CutWeldFullRebuild, and everything
// the islands and the mesh hold must come out equal after every step.

#include "lib/islands/CMultiMeshUV.h"

#include "lib/core/CLibStatus.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/mesh/NTopoTools.h"
#include "tests/lib/Fixtures.h"
#include "tests/lib/islands/IslandMapChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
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

// Imports the face list into a fresh mesh, as a file load does.
void ImportInto(CMultiMeshUV& mesh, const F::SFaceList& input)
{
  CProgress progress;
  ASSERT_EQ(mesh.Import(progress, input.points, F::Loops(input)), 0);
}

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

// Per island, whether a corner of one of its triangles is a corner of another island's too.
std::vector<int> SharesFound(const CMultiMeshUV& mesh)
{
  std::vector<std::vector<unsigned int>> islandsOf(mesh.GetVertsNB());
  const auto& groups = mesh.GetTriGroupIDs();
  for (unsigned int k = 0; k < groups.size(); ++k)
    for (const unsigned int t : groups[k])
      for (unsigned int c = 0; c < 3; ++c) {
        std::vector<unsigned int>& list = islandsOf[mesh.GetTri(t).GetVertID(c)];
        if (std::find(list.begin(), list.end(), k) == list.end())
          list.push_back(k);
      }
  std::vector<int> shares(groups.size(), 0);
  for (const std::vector<unsigned int>& list : islandsOf)
    if (list.size() > 1)
      for (const unsigned int k : list)
        shares[k] = 1;
  return shares;
}

// What the island records say of shared vertices is either not known or true.
void ExpectSharesTrue(const CMultiMeshUV& mesh)
{
  const std::vector<int> found = SharesFound(mesh);
  for (unsigned int k = 0; k < found.size() && k < mesh.GetSubMeshsNB(); ++k)
    if (mesh.GetSubMesh(k).SharesVertex() != -1) {
      EXPECT_EQ(mesh.GetSubMesh(k).SharesVertex(), found[k]) << "island " << k;
    }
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
  NJIX::NFixtures::ExpectSameIslandMaps(partial, full);
  ExpectSharesTrue(partial);
  ExpectSharesTrue(full);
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

// Blocks of the threaded loops split over `count` threads whatever the size, for the scope.
struct SThreads
{
  explicit SThreads(unsigned int count) { NJIX::NTopo::Testing::ForcedThreads() = count; }
  ~SThreads() { NJIX::NTopo::Testing::ForcedThreads() = 0; }
};

class CMultiMeshUVPartialCutWeld : public ::testing::TestWithParam<SCase>
{
protected:
  void SetUp() override
  {
    CProgress progress;
    ASSERT_NO_FATAL_FAILURE(ImportInto(full, Pieces()));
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
    {
      // The partial road's work in blocks runs on three threads even on these small pieces.
      const SThreads threads(3);
      partial.CutWeld(progress, edges, step.cut, step.fillHoles);
    }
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

// The maps of the islands a cut or weld reaches moved alone (the others keep their arrays) give
// the islands the arrays that moving every map gives, after a cut and after the weld back.
TEST(CMultiMeshUVPartialCutWeldMaps, MovingTheReachedIslandsMapsEqualsMovingAll)
{
  CMultiMeshUV reachedOnly;
  CProgress progress;
  ASSERT_NO_FATAL_FAILURE(ImportInto(reachedOnly, Pieces()));
  // Values on every island but the grid at 12 (no arrays there), the tube at 6 among them.
  for (unsigned int k = 0; k < reachedOnly.GetSubMeshsNB(); ++k) {
    if (k == 2)
      continue;
    CSubMesh& island = reachedOnly.GetSubMesh(k);
    std::vector<double> pin(island.GetVertsNB()), density(island.GetPolysNB());
    for (unsigned int v = 0; v < pin.size(); ++v)
      pin[v] = 0.1 * (k + 1) + 1e-3 * v;
    for (unsigned int p = 0; p < density.size(); ++p)
      density[p] = 2.0 + k + 1e-2 * p;
    island.Add("Pin", CRef(pin, NJIX::VP_NONE));
    island.Add("Density", CRef(density, NJIX::VP_NONE));
  }
  CMultiMeshUV whole(reachedOnly);
  const std::vector<std::pair<bool, std::function<IDs(const CMultiMeshUV&)>>> steps = {
    {true, [](const CMultiMeshUV& m) { return TubeRing(m, 6); }},
    {false, [](const CMultiMeshUV& m) { return SeamsNear(m, 6); }}};
  for (const auto& [cut, edgesOf] : steps) {
    SCOPED_TRACE(cut ? "cut" : "weld");
    const IDs edges = edgesOf(whole);
    ASSERT_FALSE(edges.empty());
    std::vector<char> reached;
    std::vector<std::vector<unsigned int>> moved;
    ASSERT_TRUE(cut ? reachedOnly.ReachedByCut(edges, reached) : reachedOnly.ReachedByWeld(edges, reached, moved));
    IDs reachedTris;
    for (unsigned int k = 0; k < reached.size(); ++k)
      if (reached[k] != 0)
        reachedTris.insert(reachedTris.end(), reachedOnly.GetTriGroupIDs()[k].begin(),
                           reachedOnly.GetTriGroupIDs()[k].end());
    ASSERT_TRUE(NJIX::NDataMap::MoveReachedToMesh(reachedOnly, reached));
    NJIX::NDataMap::MoveAllToMesh(whole);
    ASSERT_TRUE(cut ? reachedOnly.CutReached(progress, edges, reached) : reachedOnly.WeldReached(progress, edges, reached));
    ASSERT_TRUE(cut ? whole.CutReached(progress, edges, reached) : whole.WeldReached(progress, edges, reached));
    IDs newIslands;
    for (const unsigned int triID : reachedTris)
      newIslands.push_back(reachedOnly.GetTriDoubleSubID(triID).SubMeshID);
    std::sort(newIslands.begin(), newIslands.end());
    newIslands.erase(std::unique(newIslands.begin(), newIslands.end()), newIslands.end());
    NJIX::NDataMap::MoveReachedToIslands(reachedOnly, newIslands);
    NJIX::NDataMap::MoveAllToIslands(whole);
    ExpectSame(reachedOnly, whole);
    EXPECT_EQ(reachedOnly.GetRef("Maps")->ToString(), whole.GetRef("Maps")->ToString());
    for (unsigned int k = 0; k < whole.GetSubMeshsNB(); ++k)
      for (const char* name : {"Pin", "Protect", "Density"}) {
        SCOPED_TRACE("island " + std::to_string(k) + " " + name);
        ASSERT_EQ(reachedOnly.GetSubMesh(k).Exists(name), whole.GetSubMesh(k).Exists(name));
        if (whole.GetSubMesh(k).Exists(name)) {
          EXPECT_EQ(reachedOnly.GetSubMesh(k).GetDoubles(name), whole.GetSubMesh(k).GetDoubles(name));
        }
      }
  }
}

// An island whose array the whole move would write back otherwise (here all default values, which
// it drops) makes the reached-islands move refuse, before anything moves.
TEST(CMultiMeshUVPartialCutWeldMaps, AnArrayTheWholeMoveWouldChangeRefusesTheReachedMove)
{
  CMultiMeshUV mesh;
  ASSERT_NO_FATAL_FAILURE(ImportInto(mesh, Pieces()));
  mesh.GetSubMesh(3).Add("Pin", CRef(std::vector<double>(mesh.GetSubMesh(3).GetVertsNB(), 0.0), NJIX::VP_NONE));
  std::vector<char> reached;
  ASSERT_TRUE(mesh.ReachedByCut(TubeRing(mesh, 6), reached));
  ASSERT_EQ(reached[3], 0);
  const std::string before = mesh.GetRef("Maps")->ToString();
  EXPECT_FALSE(NJIX::NDataMap::MoveReachedToMesh(mesh, reached));
  EXPECT_EQ(mesh.GetRef("Maps")->ToString(), before);
  EXPECT_TRUE(mesh.GetSubMesh(3).Exists("Pin"));
}

// Islands that no longer describe the mesh (an edit made without a rebuild) get the whole rebuild.
TEST(CMultiMeshUVPartialCutWeldFallBack, StaleIslandsAreRebuiltWhole)
{
  CMultiMeshUV full;
  CProgress progress;
  ASSERT_NO_FATAL_FAILURE(ImportInto(full, Pieces()));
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
  ASSERT_NO_FATAL_FAILURE(ImportInto(full, F::Joined(F::Cylinder(kAround, 2), F::Moved(F::Cube(), CVector3(6, 0, 0)))));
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


// --- cuts reaching most of the mesh: the whole island rebuild, with the topology check and the fan
// sort only where the cut changed records when the mesh was checked clean and sorted before.

// The face list with coincident points made one (a corner shared by two pieces).
F::SFaceList Welded(const F::SFaceList& input)
{
  F::SFaceList out;
  std::vector<unsigned int> index(input.points.size());
  for (std::size_t i = 0; i < input.points.size(); ++i) {
    unsigned int found = unsigned(out.points.size());
    for (unsigned int j = 0; j < out.points.size(); ++j)
      if (out.points[j] == input.points[i])
        found = j;
    if (found == out.points.size())
      out.points.push_back(input.points[i]);
    index[i] = found;
  }
  for (const std::vector<unsigned int>& poly : input.polys) {
    std::vector<unsigned int> loop;
    for (const unsigned int corner : poly)
      loop.push_back(index[corner]);
    out.polys.push_back(loop);
  }
  return out;
}

IDs Both(const IDs& a, const IDs& b)
{
  IDs out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

struct SWholeCut
{
  const char* name;
  std::function<F::SFaceList()> input;
  // Cuts one after another.
  std::vector<std::function<IDs(const CMultiMeshUV&)>> cuts;
  unsigned int islands;
};

void PrintTo(const SWholeCut& c, std::ostream* out)
{
  *out << c.name;
}

class CMultiMeshUVWholeCut : public ::testing::TestWithParam<SWholeCut>
{
};

TEST_P(CMultiMeshUVWholeCut, EqualsTheWholeCheckAndSort)
{
  const SWholeCut& c = GetParam();
  CMultiMeshUV full;
  CProgress progress;
  ASSERT_NO_FATAL_FAILURE(ImportInto(full, c.input()));
  CMultiMeshUV fast(full);
  for (std::size_t s = 0; s < c.cuts.size(); ++s) {
    SCOPED_TRACE("cut " + std::to_string(s));
    // What the short road rests on, kept by the import, the copy and every cut.
    EXPECT_TRUE(fast.IsTopologyCheckedClean());
    EXPECT_TRUE(fast.AreFansSorted());
    const IDs edges = c.cuts[s](full);
    ASSERT_FALSE(edges.empty());
    ASSERT_EQ(c.cuts[s](fast), edges);
    fast.CutWeld(progress, edges, true, false);
    full.CutWeldFullRebuild(progress, edges, true, false);
    ExpectSame(fast, full);
  }
  EXPECT_EQ(fast.GetSubMeshsNB(), c.islands);
  EXPECT_TRUE(fast.IsTopologyCheckedClean());
  EXPECT_TRUE(fast.AreFansSorted());
}

bool Is(double a, double b)
{
  return std::abs(a - b) < 1e-9;
}

INSTANTIATE_TEST_SUITE_P(
  Cases, CMultiMeshUVWholeCut,
  ::testing::Values(
    // The top comes off and one side opens: the corners on the cut split.
    SWholeCut{"CubeTopOffAndOneSideOpen",
              [] { return F::Cube(); },
              {[](const CMultiMeshUV& m) {
                return Both(CubeTop(m, 0), EdgesWhere(m, [](const CVector3& p) { return Is(p.x, 0) && Is(p.y, 0); }));
              }},
              2},
    // Two lines across the grid: four pieces, the middle point split in four.
    SWholeCut{"GridCutIntoFourPieces",
              [] { return F::QuadGrid(4, 4); },
              {[](const CMultiMeshUV& m) {
                return Both(EdgesWhere(m, [](const CVector3& p) { return Is(p.x, 2); }),
                            EdgesWhere(m, [](const CVector3& p) { return Is(p.y, 2); }));
              }},
              4},
    // A slit from the border to the middle: its inner end is not split.
    SWholeCut{"SlitEndingInside",
              [] { return F::QuadGrid(4, 4); },
              {[](const CMultiMeshUV& m) { return EdgesWhere(m, [](const CVector3& p) { return Is(p.x, 2) && p.y < 2.5; }); }},
              1},
    // Every edge of a row of quads, borders and diagonals among them (not cut): one island per quad.
    SWholeCut{"EveryEdgeOfARowWithBordersAndDiagonals",
              [] { return F::QuadGrid(3, 2); },
              {[](const CMultiMeshUV& m) { return EdgesWhere(m, [](const CVector3& p) { return p.y < 1.5; }); }},
              4},
    // Two grids touching at one corner, split apart by the import's repair; the cut crosses one.
    SWholeCut{"PiecesTouchingAtOnePoint",
              [] { return Welded(F::Joined(F::QuadGrid(2, 2), F::Moved(F::QuadGrid(2, 2), CVector3(2, 2, 0)))); },
              {[](const CMultiMeshUV& m) { return EdgesWhere(m, [](const CVector3& p) { return Is(p.x, 1) && p.y < 2.5; }); }},
              3},
    // Cuts one after another on a tube: the ring, then a line along it, then one more ring.
    SWholeCut{"TubeCutAgainAndAgain",
              [] { return F::Cylinder(kAround, 3); },
              {[](const CMultiMeshUV& m) { return EdgesWhere(m, [](const CVector3& p) { return Is(p.z, 1.0 / 3); }); },
               [](const CMultiMeshUV& m) {
                 return EdgesWhere(m, [](const CVector3& p) { return Is(p.x, 1) && Is(p.y, 0) && p.z > 0.5; });
               },
               [](const CMultiMeshUV& m) { return EdgesWhere(m, [](const CVector3& p) { return Is(p.z, 2.0 / 3); }); }},
              3}),
  [](const ::testing::TestParamInfo<SWholeCut>& info) { return std::string(info.param.name); });

// A mesh cut without its rebuild (fans left unsorted at the cut) and one whose topology was never
// checked take the whole check and sort: the marks are not set, and the result is the same.
TEST(CMultiMeshUVWholeCutFallBack, UnsortedOrUncheckedMeshesTakeTheWholeRoad)
{
  CMultiMeshUV full;
  CProgress progress;
  ASSERT_NO_FATAL_FAILURE(ImportInto(full, F::QuadGrid(4, 4)));
  full.Cut(EdgesWhere(full, [](const CVector3& p) { return Is(p.x, 1) && p.y < 2.5; }));
  CMultiMeshUV fast(full);
  EXPECT_FALSE(fast.AreFansSorted());
  EXPECT_FALSE(fast.IsTopologyCheckedClean());
  const IDs edges = EdgesWhere(full, [](const CVector3& p) { return Is(p.x, 3); });
  fast.CutWeld(progress, edges, true, false);
  full.CutWeldFullRebuild(progress, edges, true, false);
  ExpectSame(fast, full);
  EXPECT_TRUE(fast.AreFansSorted());
  EXPECT_TRUE(fast.IsTopologyCheckedClean());
}

// Welds reaching most of the mesh rebuild every island, with the topology check and the fan sort
// only around what the weld changed: the same mesh as the whole check and sort give, the marks kept.
TEST(CMultiMeshUVWholeWeld, EqualsTheWholeCheckAndSort)
{
  struct SWeld { const char* name; std::function<F::SFaceList()> input; std::function<IDs(const CMultiMeshUV&)> cut; };
  const std::vector<SWeld> cases = {
    {"TubeRingClosedAgain", [] { return F::Cylinder(kAround, 3); },
     [](const CMultiMeshUV& m) { return EdgesWhere(m, [](const CVector3& p) { return Is(p.z, 1.0 / 3); }); }},
    {"GridFourPiecesJoinedAgain", [] { return F::QuadGrid(4, 4); },
     [](const CMultiMeshUV& m) {
       return Both(EdgesWhere(m, [](const CVector3& p) { return Is(p.x, 2); }),
                   EdgesWhere(m, [](const CVector3& p) { return Is(p.y, 2); }));
     }},
  };
  for (const SWeld& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiMeshUV full;
    CProgress progress;
    ASSERT_NO_FATAL_FAILURE(ImportInto(full, c.input()));
    full.CutWeld(progress, c.cut(full), true, false);
    CMultiMeshUV fast(full);
    ASSERT_TRUE(fast.IsTopologyCheckedClean());
    ASSERT_TRUE(fast.AreFansSorted());
    IDs seams;
    for (unsigned int e = 0; e < full.GetEdgesNB(); ++e)
      if (full.GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID && full.GetEdge(e).GetSisterEdgeID() > e)
        seams.push_back(e);
    ASSERT_FALSE(seams.empty());
    fast.CutWeld(progress, seams, false, false);
    full.CutWeldFullRebuild(progress, seams, false, false);
    ExpectSame(fast, full);
    EXPECT_EQ(fast.GetSubMeshsNB(), 1u);
    EXPECT_TRUE(fast.IsTopologyCheckedClean());
    EXPECT_TRUE(fast.AreFansSorted());
  }
}

// The check near some vertices of a mesh checked clean finds what the whole check finds when the
// records changed there (here broken by hand, without a push).
struct SBreak
{
  const char* name;
  // Breaks a record of the grid; answers the vertices whose records changed.
  std::function<IDs(CMultiMeshUV&)> apply;
};

void PrintTo(const SBreak& c, std::ostream* out)
{
  *out << c.name;
}

class CMeshUVCheckAround : public ::testing::TestWithParam<SBreak>
{
};

// The id of the edge from a to b (either way); -1 when there is none.
unsigned int EdgeBetween(const CMultiMeshUV& mesh, const CVector3& a, const CVector3& b)
{
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CVector3& p = mesh.GetVert(mesh.GetEdge(e).GetVertID(0)).Get3D();
    const CVector3& q = mesh.GetVert(mesh.GetEdge(e).GetVertID(1)).Get3D();
    if ((p == a && q == b) || (p == b && q == a))
      return e;
  }
  return NO_PRIM_ID;
}

IDs EndsOf(const CMultiMeshUV& mesh, unsigned int edgeID)
{
  return {mesh.GetEdge(edgeID).GetVertID(0), mesh.GetEdge(edgeID).GetVertID(1)};
}

TEST_P(CMeshUVCheckAround, FindsWhatTheWholeCheckFinds)
{
  CMultiMeshUV whole;
  ASSERT_NO_FATAL_FAILURE(ImportInto(whole, F::QuadGrid(3, 3)));
  ASSERT_TRUE(whole.IsTopologyCheckedClean());
  CMultiMeshUV near(whole);
  const IDs verts = GetParam().apply(near);
  GetParam().apply(whole);
  near.SetErrors().Clear();
  whole.SetErrors().Clear();
  near.CheckTopologyAround(verts, true);
  whole.CheckTopology(false);
  ASSERT_GT(whole.GetErrors().ErrorsNB(), 0u);
  ASSERT_EQ(near.GetErrors().ErrorsNB(), whole.GetErrors().ErrorsNB());
  for (std::size_t k = 0; k < whole.GetErrors().ErrorsNB(); ++k)
    EXPECT_EQ(near.GetErrors().GetError(k).ToString(), whole.GetErrors().GetError(k).ToString()) << k;
  EXPECT_FALSE(near.IsTopologyCheckedClean());
}

INSTANTIATE_TEST_SUITE_P(
  Cases, CMeshUVCheckAround,
  ::testing::Values(
    SBreak{"BorderEdgeWithoutItsBorderBit",
           [](CMultiMeshUV& m) {
             const unsigned int e = EdgeBetween(m, CVector3(1, 0, 0), CVector3(2, 0, 0));
             m.GetEdge(e).UnSetProperty(CEdgeUV::PROPERTY_FRONTIER);
             return EndsOf(m, e);
           }},
    // A side of a triangle replaced by an edge elsewhere: the triangle no longer closes, and its
    // polygon loses a corner.
    SBreak{"TriangleSideReplaced",
           [](CMultiMeshUV& m) {
             const unsigned int e = EdgeBetween(m, CVector3(1, 1, 0), CVector3(1, 2, 0));
             const unsigned int f = EdgeBetween(m, CVector3(2, 0, 0), CVector3(3, 0, 0));
             CTriUV& tri = m.GetTri(m.GetEdge(e).GetTriID(0));
             tri.SetEdgeID(unsigned(tri.GetEdgeCtdID(e)), f);
             IDs verts = EndsOf(m, e);
             const IDs more = EndsOf(m, f);
             verts.insert(verts.end(), more.begin(), more.end());
             return verts;
           }},
    // An edge moved to another vertex, as a split fan would be.
    SBreak{"EdgeMovedToAnotherVertex",
           [](CMultiMeshUV& m) {
             const unsigned int e = EdgeBetween(m, CVector3(2, 1, 0), CVector3(2, 2, 0));
             const unsigned int from = m.GetEdge(e).GetVertID(0);
             const unsigned int to = EdgeBetween(m, CVector3(0, 3, 0), CVector3(1, 3, 0));
             m.GetEdge(e).SetVertID(0) = m.GetEdge(to).GetVertID(0);
             return IDs{from, m.GetEdge(e).GetVertID(0), m.GetEdge(e).GetVertID(1)};
           }}),
  [](const ::testing::TestParamInfo<SBreak>& info) { return std::string(info.param.name); });

// --- islands sharing a vertex: the search for the islands an edit reaches walks only islands whose
// records do not say they share none. The import's repair gives every fan its own vertex and the
// island build refuses a vertex where two islands meet (its border walk leaves the island), so
// every island of a clean rebuild knows it shares none.

// The islands of the edges' triangles (and of their twins' for a weld), and every island joined to
// one of them through shared vertices, from the triangles alone.
std::vector<char> ReachedFound(const CMultiMeshUV& mesh, const IDs& edges, bool cut)
{
  std::vector<std::vector<unsigned int>> islandsOf(mesh.GetVertsNB());
  for (unsigned int k = 0; k < mesh.GetSubMeshsNB(); ++k)
    for (const unsigned int t : mesh.GetTriGroupIDs()[k])
      for (unsigned int c = 0; c < 3; ++c)
        islandsOf[mesh.GetTri(t).GetVertID(c)].push_back(k);
  std::vector<char> reached(mesh.GetSubMeshsNB(), 0);
  auto seed = [&](unsigned int edgeID) {
    for (unsigned int k = 0; k < mesh.GetEdge(edgeID).GetTrisNB(); ++k)
      reached[mesh.GetTriDoubleSubID(mesh.GetEdge(edgeID).GetTriID(k)).SubMeshID] = 1;
  };
  for (const unsigned int e : edges) {
    seed(e);
    if (!cut && mesh.GetEdge(e).GetSisterEdgeID() != NO_PRIM_ID)
      seed(mesh.GetEdge(e).GetSisterEdgeID());
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const std::vector<unsigned int>& list : islandsOf) {
      const bool any = std::any_of(list.begin(), list.end(), [&](unsigned int k) { return reached[k] != 0; });
      for (const unsigned int k : list)
        if (any && reached[k] == 0) {
          reached[k] = 1;
          grew = true;
        }
    }
  }
  return reached;
}

TEST(CMultiMeshUVSharedVertices, ReachedIslandsAndRecordsAgreeWithTheTriangles)
{
  // Grids of 2 x 2 quads in a chain, each touching the next at one corner (split by the import),
  // a 4 x 4 grid on its own and an 8 x 8 grid never edited.
  F::SFaceList chain = F::QuadGrid(2, 2);
  chain = F::Joined(chain, F::Moved(F::QuadGrid(2, 2), CVector3(2, 2, 0)));
  chain = F::Joined(chain, F::Moved(F::QuadGrid(2, 2), CVector3(4, 0, 0)));
  const F::SFaceList input =
    F::Joined(F::Joined(Welded(chain), F::Moved(F::QuadGrid(4, 4), CVector3(10, 0, 0))),
              F::Moved(F::QuadGrid(8, 8), CVector3(20, 0, 0)));
  CMultiMeshUV full;
  CProgress progress;
  ASSERT_EQ(full.Import(progress, input.points, F::Loops(input)), 0);
  ASSERT_EQ(full.GetSubMeshsNB(), 5u);
  // A vertex shared is refused by the island build: a bow tie of two grids does not build.
  {
    CMultiMeshUV bowTie;
    ASSERT_EQ(F::BuildMesh(bowTie, Welded(F::Joined(F::QuadGrid(2, 2), F::Moved(F::QuadGrid(2, 2), CVector3(2, 2, 0))))), 0u);
    EXPECT_ANY_THROW(bowTie.Upgrade(false));
  }
  CMultiMeshUV partial(full);
  struct SEdit
  {
    const char* name;
    bool cut;
    std::function<IDs(const CMultiMeshUV&)> edges;
  };
  const std::vector<SEdit> edits = {
    {"cut across the first grid", true, [](const CMultiMeshUV& m) { return GridLine(m, -1, 0, 2); }},
    {"cut across the lone grid", true, [](const CMultiMeshUV& m) { return GridLine(m, 10, 0, 4); }},
    {"cut across the middle grid", true, [](const CMultiMeshUV& m) { return GridLine(m, 1, 2, 4); }},
    {"weld of the first two grids", false, [](const CMultiMeshUV& m) { return SeamsNear(m, 0); }},
    {"weld of the lone grid", false, [](const CMultiMeshUV& m) { return SeamsNear(m, 10); }},
  };
  for (const SEdit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const IDs edges = edit.edges(full);
    ASSERT_FALSE(edges.empty());
    ASSERT_EQ(edit.edges(partial), edges);
    std::vector<char> reached;
    std::vector<std::vector<unsigned int>> moved;
    ASSERT_TRUE(edit.cut ? partial.ReachedByCut(edges, reached) : partial.ReachedByWeld(edges, reached, moved));
    EXPECT_EQ(reached, ReachedFound(partial, edges, edit.cut));
    partial.CutWeld(progress, edges, edit.cut, false);
    full.CutWeldFullRebuild(progress, edges, edit.cut, false);
    ExpectSame(partial, full);
    // Known on every island, kept or new, on both roads.
    for (unsigned int k = 0; k < partial.GetSubMeshsNB(); ++k) {
      EXPECT_EQ(partial.GetSubMesh(k).SharesVertex(), 0) << "island " << k;
      EXPECT_EQ(full.GetSubMesh(k).SharesVertex(), 0) << "island " << k;
    }
  }
  EXPECT_EQ(partial.GetSubMeshsNB(), 5u);
}


// A mesh that is one island is updated in place: its walk is kept up to the first triangle that
// pops differently, its lists and maps where the edit changed them. Each step, on its own and after
// the earlier ones, must give what the whole rebuild gives; a step that splits the island (or
// finds the mesh no longer one island) takes the whole rebuild.

// The grid edge between grid points (x0, y0) and (x1, y1) of the z = 0 plane.
unsigned int GridEdge(const CMultiMeshUV& mesh, double x0, double y0, double x1, double y1)
{
  const IDs found = EdgesWhere(mesh, [=](const CVector3& p) {
    return Near(p.z, 0) && ((Near(p.x, x0) && Near(p.y, y0)) || (Near(p.x, x1) && Near(p.y, y1)));
  });
  for (const unsigned int e : found) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    if (mesh.GetVert(edge.GetVertID(0)).Get3D() != mesh.GetVert(edge.GetVertID(1)).Get3D())
      return e;
  }
  return NO_PRIM_ID;
}

// A path through grid points, one grid edge per step (the first copy of each when it is cut).
IDs GridPath(const CMultiMeshUV& mesh, const std::vector<std::pair<double, double>>& points)
{
  IDs out;
  for (std::size_t k = 0; k + 1 < points.size(); ++k)
    out.push_back(GridEdge(mesh, points[k].first, points[k].second, points[k + 1].first, points[k + 1].second));
  return out;
}

// A staircase of `steps` right-then-up steps from grid point (x, y).
IDs Staircase(const CMultiMeshUV& mesh, double x, double y, unsigned int steps)
{
  std::vector<std::pair<double, double>> points{{x, y}};
  for (unsigned int k = 0; k < steps; ++k) {
    points.emplace_back(x + k + 1, y + k);
    points.emplace_back(x + k + 1, y + k + 1);
  }
  return GridPath(mesh, points);
}

struct SInPlaceStep
{
  bool cut;
  std::function<IDs(const CMultiMeshUV&)> edges;
  // Whether the step keeps one island, updated in place.
  bool inPlace;
};

struct SInPlaceCase
{
  const char* name;
  std::function<F::SFaceList()> mesh;
  std::vector<SInPlaceStep> steps;
};

void PrintTo(const SInPlaceCase& c, std::ostream* out)
{
  *out << c.name;
}

class CMultiMeshUVInPlaceCutWeld : public ::testing::TestWithParam<SInPlaceCase>
{
};

// One side of every seam edge.
IDs EverySeam(const CMultiMeshUV& mesh)
{
  IDs out;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const unsigned int sister = mesh.GetEdge(e).GetSisterEdgeID();
    if (sister != NO_PRIM_ID && sister > e)
      out.push_back(e);
  }
  return out;
}

TEST_P(CMultiMeshUVInPlaceCutWeld, EqualsTheWholeRebuildAfterEveryStep)
{
  const SInPlaceCase& c = GetParam();
  CMultiMeshUV full;
  CProgress progress;
  ASSERT_NO_FATAL_FAILURE(ImportInto(full, c.mesh()));
  ASSERT_EQ(full.GetSubMeshsNB(), 1u);
  // State to inherit: a word, "TopoStable" and a group.
  full.GetSubMesh(0).SetProperty(CSubMesh::PROPERTY_SELECTED);
  full.GetSubMesh(0).Add("TopoStable.Pack.Locked", CRef(true));
  CMultiMeshUV inPlace(full);
  // The road of a file's seams, which never tries the in-place update: the same mesh every step.
  CMultiMeshUV intoIslands(full);
  for (std::size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s));
    const SInPlaceStep& step = c.steps[s];
    const IDs edges = step.edges(full);
    ASSERT_FALSE(edges.empty());
    ASSERT_EQ(std::count(edges.begin(), edges.end(), NO_PRIM_ID), 0);
    ASSERT_EQ(step.edges(inPlace), edges);
    const unsigned int before = CMultiMeshUV::InPlaceUpdates().load();
    {
      // The gathering in blocks runs on three threads even on these small meshes.
      const SThreads threads(3);
      inPlace.CutWeld(progress, edges, step.cut, false);
    }
    EXPECT_EQ(CMultiMeshUV::InPlaceUpdates().load() - before, step.inPlace ? 1u : 0u);
    ASSERT_EQ(step.edges(intoIslands), edges);
    {
      const SThreads threads(3);
      intoIslands.CutWeldIntoIslands(progress, edges, step.cut, false);
    }
    EXPECT_EQ(CMultiMeshUV::InPlaceUpdates().load() - before, step.inPlace ? 1u : 0u);
    full.CutWeldFullRebuild(progress, edges, step.cut, false);
    ExpectSame(inPlace, full);
    ExpectSame(intoIslands, full);
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cases, CMultiMeshUVInPlaceCutWeld,
  ::testing::Values(
    SInPlaceCase{"SlitInsideAGridThenWeldedBack",
                 [] { return F::QuadGrid(12, 12); },
                 {{true, [](const CMultiMeshUV& m) { return GridPath(m, {{6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7}}); }, true},
                  {false, EverySeam, true}}},
    SInPlaceCase{"CutFromTheBorderInward",
                 [] { return F::QuadGrid(12, 12); },
                 {{true, [](const CMultiMeshUV& m) { return GridPath(m, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {3, 6}}); }, true},
                  {false, EverySeam, true}}},
    SInPlaceCase{"StaircasesCutAndWeldedInTurn",
                 [] { return F::QuadGrid(24, 24); },
                 {{true, [](const CMultiMeshUV& m) { return Staircase(m, 3, 2, 9); }, true},
                  {true, [](const CMultiMeshUV& m) { return Staircase(m, 14, 3, 6); }, true},
                  {true, [](const CMultiMeshUV& m) { return GridPath(m, {{2, 20}, {3, 20}, {4, 20}, {5, 20}}); }, true},
                  {false, [](const CMultiMeshUV& m) {
                     IDs seams = EverySeam(m);
                     seams.resize(seams.size() / 2);
                     return seams;
                   }, true},
                  {false, EverySeam, true}}},
    SInPlaceCase{"WindingSeamsInALargerGrid",
                 [] { return F::QuadGrid(40, 40); },
                 {{true, [](const CMultiMeshUV& m) {
                     return GridPath(m, {{20, 5}, {20, 6}, {21, 6}, {21, 7}, {22, 7}, {22, 8}, {21, 8}, {21, 9}, {20, 9},
                                         {20, 10}, {19, 10}, {18, 10}, {18, 11}});
                   }, true},
                  {true, [](const CMultiMeshUV& m) { return Staircase(m, 25, 20, 12); }, true},
                  {true, [](const CMultiMeshUV& m) {
                     return GridPath(m, {{10, 38}, {10, 37}, {9, 37}, {9, 36}, {8, 36}, {8, 35}, {9, 35}, {10, 35}});
                   }, true},
                  {false, [](const CMultiMeshUV& m) {
                     IDs seams = EverySeam(m);
                     std::reverse(seams.begin(), seams.end());
                     seams.resize(seams.size() / 3);
                     return seams;
                   }, true},
                  {false, EverySeam, true}}},
    SInPlaceCase{"SlitOnAClosedCube",
                 [] { return F::Cube(); },
                 {{true, [](const CMultiMeshUV& m) {
                     return EdgesWhere(m, [](const CVector3& p) { return Near(p.z, 1) && (Near(p.y, 0) || Near(p.x, 1)); });
                   }, true},
                  {false, EverySeam, true}}},
    SInPlaceCase{"ALineAcrossTheGridSplitsItAndTakesTheWholeRebuild",
                 [] { return F::QuadGrid(12, 12); },
                 {{true, [](const CMultiMeshUV& m) { return GridLine(m, 4, 0, 12); }, false},
                  {false, EverySeam, false},
                  {true, [](const CMultiMeshUV& m) { return GridPath(m, {{9, 12}, {9, 11}, {9, 10}}); }, true}}}),
  [](const ::testing::TestParamInfo<SInPlaceCase>& info) { return std::string(info.param.name); });

}
