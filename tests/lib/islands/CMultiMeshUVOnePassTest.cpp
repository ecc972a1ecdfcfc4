// The island build in one walk over gathered triangle rows against the build island by island over
// the records (the record walks forced): the same meshes built both ways must hold the same
// groups, maps, island lists, borders, fill-in records and island tree.

#include "lib/islands/CMultiMeshUV.h"

#include "lib/core/CLibStatus.h"
#include "lib/core/NParallel.h"
#include "lib/mesh/NTopoTools.h"
#include "tests/lib/Fixtures.h"
#include "tests/lib/islands/IslandMapChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace {

using NJIX::CEdgeUV;
using NJIX::CMultiMeshUV;
using NJIX::CMVector;
using NJIX::CProgress;
using NJIX::CSubMesh;
using NJIX::CVector3;
namespace F = NJIX::NFixtures;
using IDs = std::vector<unsigned int>;

// Forces the record walks while alive.
struct SRecordWalks
{
  SRecordWalks() { NJIX::NTopo::Testing::RecordWalks() = true; }
  ~SRecordWalks() { NJIX::NTopo::Testing::RecordWalks() = false; }
};

// The grid without the quads whose lower corner is listed as (column, row): holes inside it.
F::SFaceList Holed(unsigned int nx, unsigned int ny, const std::vector<std::pair<unsigned int, unsigned int>>& gone)
{
  F::SFaceList grid = F::QuadGrid(nx, ny);
  F::SFaceList out;
  out.points = grid.points;
  for (unsigned int q = 0; q < grid.polys.size(); ++q) {
    bool removed = false;
    for (const auto& [x, y] : gone)
      removed = removed || q == y * nx + x;
    if (!removed)
      out.polys.push_back(grid.polys[q]);
  }
  return out;
}

// Every seventh polygon first, then the rest: triangle ids far apart within an island.
F::SFaceList Scrambled(const F::SFaceList& input)
{
  F::SFaceList out;
  out.points = input.points;
  for (std::size_t start = 0; start < 7; ++start)
    for (std::size_t p = start; p < input.polys.size(); p += 7)
      out.polys.push_back(input.polys[p]);
  return out;
}

template <class V>
IDs Values(const V& values)
{
  return IDs(values.begin(), values.end());
}

void ExpectSameIslands(const CMultiMeshUV& fast, const CMultiMeshUV& walked)
{
  EXPECT_EQ(fast.InvariantTest(), "");
  ASSERT_EQ(fast.GetVertsNB(), walked.GetVertsNB());
  ASSERT_EQ(fast.GetEdgesNB(), walked.GetEdgesNB());
  ASSERT_EQ(fast.GetTrisNB(), walked.GetTrisNB());
  ASSERT_EQ(fast.GetPolysNB(), walked.GetPolysNB());
  // Fill-in records, made by the islands in their order, come out the same.
  for (unsigned int e = 0; e < walked.GetEdgesNB(); ++e) {
    EXPECT_EQ(fast.GetEdge(e).GetVertID(0), walked.GetEdge(e).GetVertID(0)) << "edge " << e;
    EXPECT_EQ(fast.GetEdge(e).GetVertID(1), walked.GetEdge(e).GetVertID(1)) << "edge " << e;
    EXPECT_EQ(Values(fast.GetEdge(e).GetTriIDs()), Values(walked.GetEdge(e).GetTriIDs())) << "edge " << e;
  }
  for (unsigned int p = 0; p < walked.GetPolysNB(); ++p) {
    EXPECT_EQ(Values(fast.GetPoly(p).GetEdgeIDs()), Values(walked.GetPoly(p).GetEdgeIDs())) << "polygon " << p;
    EXPECT_EQ(fast.GetPoly(p).GetProperties(), walked.GetPoly(p).GetProperties()) << "polygon " << p;
  }
  EXPECT_EQ(fast.GetTriGroupIDs(), walked.GetTriGroupIDs());
  ASSERT_EQ(fast.GetSubMeshsNB(), walked.GetSubMeshsNB());
  for (unsigned int k = 0; k < walked.GetSubMeshsNB(); ++k) {
    SCOPED_TRACE("island " + std::to_string(k));
    const CSubMesh& a = fast.GetSubMesh(k);
    const CSubMesh& b = walked.GetSubMesh(k);
    EXPECT_EQ(a.GetID(), b.GetID());
    EXPECT_EQ(fast.GetSubMeshName(k), walked.GetSubMeshName(k));
    EXPECT_EQ(a.GetParentPtr(), fast.GetRef("Islands").Ptr());
    EXPECT_EQ(a.GetVertSubIDToGlobID(), b.GetVertSubIDToGlobID());
    EXPECT_EQ(a.GetEdgeSubIDToGlobID(), b.GetEdgeSubIDToGlobID());
    EXPECT_EQ(a.GetPolySubIDToGlobID(), b.GetPolySubIDToGlobID());
    EXPECT_EQ(a.GetStartFrontierEdgeSubIDs(), b.GetStartFrontierEdgeSubIDs());
    EXPECT_EQ(a.GetVertsOnOpening(), b.GetVertsOnOpening());
    EXPECT_EQ(a.GetProperties(), b.GetProperties());
    for (const char* name : {"Genus.Euler", "Genus.EulerHoles", "Genus.Genus"})
      EXPECT_EQ(a.GetInt(name), b.GetInt(name)) << name;
    EXPECT_EQ(a.GetInts("PolyIDs"), b.GetInts("PolyIDs"));
  }
  NJIX::NFixtures::ExpectSameIslandMaps(fast, walked);
  EXPECT_EQ(fast.GetInts("PolyIDToIslandIDs"), walked.GetInts("PolyIDToIslandIDs"));
  // The whole island tree as text: ids, words, "TopoStable" and every measure.
  EXPECT_EQ(fast.GetRef("Islands")->ToString(), walked.GetRef("Islands")->ToString());
  EXPECT_EQ(fast.GetErrors().Msg(), walked.GetErrors().Msg());
}

// Edges of two triangles whose ends both lie on the line x = 4 or y = 3.
IDs CutLines(const CMultiMeshUV& mesh)
{
  IDs out;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    const CVector3& a = mesh.GetVert(edge.GetVertID(0)).Get3D();
    const CVector3& b = mesh.GetVert(edge.GetVertID(1)).Get3D();
    if (edge.GetTrisNB() == 2 && ((a.x == 4.0 && b.x == 4.0) || (a.y == 3.0 && b.y == 3.0)))
      out.push_back(e);
  }
  return out;
}

}

TEST(CMultiMeshUVOnePass, IslandsEqualTheBuildIslandByIsland)
{
  const struct
  {
    const char* name;
    F::SFaceList input;
    // Cut along CutLines first (seams, border loops meeting at points), then rebuild.
    bool cut;
    // Edge-less polygons pushed before the rebuild.
    unsigned int edgeless;
  } cases[] = {
    {"closed islands: cube, torus, tetrahedron",
     F::Joined(F::Joined(F::Cube(), F::Moved(F::Torus(10, 6), CVector3(10, 0, 0))),
               F::Moved(F::Tetrahedron(), CVector3(20, 0, 0))),
     false, 0},
    {"grids with holes, tubes and a fan",
     F::Joined(F::Joined(Holed(6, 5, {{1, 1}, {2, 1}, {4, 3}}), F::Moved(F::Cylinder(8, 3), CVector3(10, 0, 0))),
               F::Moved(F::Joined(F::Fan(7, false), Holed(5, 5, {{1, 1}, {3, 3}})), CVector3(0, 10, 0))),
     false, 0},
    // The import's repair splits the shared point.
    {"triangles sharing one point", F::BowTie(), false, 0},
    {"scrambled pieces cut along two lines",
     Scrambled(F::Joined(F::Joined(F::QuadGrid(9, 7), F::Moved(Holed(9, 7, {{6, 5}}), CVector3(0, 0, 3))),
                         F::Moved(F::Cube(), CVector3(20, 0, 0)))),
     true, 0},
    {"edge-less polygons after a holed grid", Holed(5, 5, {{2, 2}}), false, 2},
  };
  // The rows are gathered in blocks of triangles on the workers: at any thread count the same.
  struct SThreads
  {
    ~SThreads() { NJIX::NParallel::Testing::ForcedThreads() = 0; }
  } reset;
  for (const auto& c : cases) {
    for (const auto& [fillHoles, threads] : {std::pair{false, 0u}, {true, 0u}, {false, 3u}, {true, 5u}}) {
      SCOPED_TRACE(std::string(c.name) + (fillHoles ? ", holes filled" : "") + ", threads " + std::to_string(threads));
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      CMultiMeshUV fast;
      CMultiMeshUV walked;
      auto build = [&](CMultiMeshUV& mesh) {
        CProgress progress;
        ASSERT_EQ(mesh.Import(progress, c.input.points, F::Loops(c.input)), 0);
        if (c.cut) {
          const IDs cut = CutLines(mesh);
          ASSERT_FALSE(cut.empty());
          mesh.CutWeldFullRebuild(progress, cut, true, false);
        }
        CMVector<2u, unsigned int> tris;
        CMVector<6u, unsigned int> edges;
        for (unsigned int k = 0; k < c.edgeless; ++k)
          mesh.PushPoly(CMVector<4u, unsigned int>(), 0, true, tris, edges);
        mesh.Upgrade(fillHoles);
        // Twice: the second build starts from the first one's maps and fill-in records.
        mesh.Upgrade(fillHoles);
      };
      build(fast);
      NJIX::NParallel::Testing::ForcedThreads() = 0;
      {
        SRecordWalks records;
        build(walked);
      }
      ExpectSameIslands(fast, walked);
      if (!fillHoles && c.edgeless == 0) {
        EXPECT_GT(fast.GetSubMeshsNB(), 1u);
      }
    }
  }
}

// The import sorts every fan while the island lists are made, and writes the vertices after them:
// the fans, triangle lists and vertex words must be those of the sort run after the islands over
// the records, at any thread count, with the same islands.
TEST(CMultiMeshUVOnePass, ImportSortsTheFansBesideTheIslandListsAsAfterThem)
{
  const struct
  {
    const char* name;
    F::SFaceList input;
  } cases[] = {
    {"closed islands: cube, torus, tetrahedron",
     F::Joined(F::Joined(F::Cube(), F::Moved(F::Torus(10, 6), CVector3(10, 0, 0))),
               F::Moved(F::Tetrahedron(), CVector3(20, 0, 0)))},
    {"grids with holes, tubes and a fan",
     F::Joined(F::Joined(Holed(6, 5, {{1, 1}, {2, 1}, {4, 3}}), F::Moved(F::Cylinder(8, 3), CVector3(10, 0, 0))),
               F::Moved(F::Joined(F::Fan(7, false), Holed(5, 5, {{1, 1}, {3, 3}})), CVector3(0, 10, 0)))},
    // The repair splits the shared point: a fan of its own on each side.
    {"triangles sharing one point", F::BowTie()},
    {"scrambled holed grid", Scrambled(Holed(9, 7, {{6, 5}, {2, 2}}))},
    // Large enough for the plain walk without forced threads.
    {"large holed grid", Holed(48, 40, {{3, 3}, {20, 17}, {47, 39}})},
  };
  struct SThreads
  {
    ~SThreads() { NJIX::NParallel::Testing::ForcedThreads() = 0; }
  } reset;
  for (const auto& c : cases) {
    CMultiMeshUV walked;
    {
      SRecordWalks records;
      CProgress progress;
      ASSERT_EQ(walked.Import(progress, c.input.points, F::Loops(c.input)), 0);
    }
    for (const unsigned int threads : {0u, 1u, 3u, 7u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      CMultiMeshUV fast;
      CProgress progress;
      ASSERT_EQ(fast.Import(progress, c.input.points, F::Loops(c.input)), 0);
      NJIX::NParallel::Testing::ForcedThreads() = 0;
      ExpectSameIslands(fast, walked);
      ASSERT_EQ(fast.GetVertsNB(), walked.GetVertsNB());
      for (unsigned int v = 0; v < walked.GetVertsNB(); ++v) {
        EXPECT_EQ(Values(fast.GetVert(v).GetEdgeIDs()), Values(walked.GetVert(v).GetEdgeIDs())) << "vertex " << v;
        EXPECT_EQ(Values(fast.GetVert(v).GetTriIDs()), Values(walked.GetVert(v).GetTriIDs())) << "vertex " << v;
        EXPECT_EQ(fast.GetVert(v).GetProperties(), walked.GetVert(v).GetProperties()) << "vertex " << v;
      }
      EXPECT_TRUE(fast.AreFansSorted());
    }
  }
}
