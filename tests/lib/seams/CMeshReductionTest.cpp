#include "lib/seams/CMeshReduction.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/seams/CSegStepFlatten.h"
#include "lib/seams/CSegStepHandleCutter.h"
#include "lib/seams/CSegStepPipeCutter.h"
#include "lib/seams/CSegStepQuadLoopCutter.h"
#include "lib/seams/CSegStepSkeleton.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/CSkeletonExtraction.h"
#include "lib/seams/CTreeSelection.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <unordered_set>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

// The closed surface of a set of unit voxels (quads facing outward, shared corners).
F::SFaceList VoxelSurface(const std::vector<std::tuple<int, int, int>>& voxels)
{
  F::SFaceList out;
  std::map<std::tuple<int, int, int>, unsigned int> corner;
  auto at = [&](int x, int y, int z) {
    const auto key = std::make_tuple(x, y, z);
    const auto found = corner.find(key);
    if (found != corner.end())
      return found->second;
    out.points.emplace_back(double(x), double(y), double(z));
    return corner[key] = unsigned(out.points.size() - 1);
  };
  const std::set<std::tuple<int, int, int>> filled(voxels.begin(), voxels.end());
  for (const auto& [x, y, z] : voxels) {
    if (!filled.contains({x + 1, y, z}))
      out.polys.push_back({at(x + 1, y, z), at(x + 1, y + 1, z), at(x + 1, y + 1, z + 1), at(x + 1, y, z + 1)});
    if (!filled.contains({x - 1, y, z}))
      out.polys.push_back({at(x, y, z), at(x, y, z + 1), at(x, y + 1, z + 1), at(x, y + 1, z)});
    if (!filled.contains({x, y + 1, z}))
      out.polys.push_back({at(x, y + 1, z), at(x, y + 1, z + 1), at(x + 1, y + 1, z + 1), at(x + 1, y + 1, z)});
    if (!filled.contains({x, y - 1, z}))
      out.polys.push_back({at(x, y, z), at(x + 1, y, z), at(x + 1, y, z + 1), at(x, y, z + 1)});
    if (!filled.contains({x, y, z + 1}))
      out.polys.push_back({at(x, y, z + 1), at(x + 1, y, z + 1), at(x + 1, y + 1, z + 1), at(x, y + 1, z + 1)});
    if (!filled.contains({x, y, z - 1}))
      out.polys.push_back({at(x, y, z), at(x, y + 1, z), at(x + 1, y + 1, z), at(x + 1, y, z)});
  }
  return out;
}

// A plus sign of 2 x 2 voxel bars, its four arms `arm` voxels long around a 2 x 2 centre.
F::SFaceList FourLimbs(int arm)
{
  std::vector<std::tuple<int, int, int>> voxels;
  for (int z = 0; z < 2; ++z)
    for (int x = -arm; x < arm + 2; ++x)
      for (int y = -arm; y < arm + 2; ++y) {
        const bool horizontal = y >= 0 && y < 2;
        const bool vertical = x >= 0 && x < 2;
        if (horizontal || vertical)
          voxels.emplace_back(x, y, z);
      }
  return VoxelSurface(voxels);
}

// A grating: a slab `thick` voxels thick, holes x holes square holes `hole` voxels wide between
// bars `bar` voxels wide; its genus is holes².
F::SFaceList Grating(int holes, int bar, int hole, int thick)
{
  std::vector<std::tuple<int, int, int>> voxels;
  const int period = bar + hole;
  const int side = period * holes + bar;
  for (int z = 0; z < thick; ++z)
    for (int x = 0; x < side; ++x)
      for (int y = 0; y < side; ++y)
        if (x % period < bar || y % period < bar)
          voxels.emplace_back(x, y, z);
  return VoxelSurface(voxels);
}

class CMeshReductionTest : public CSeamsLibraryTest
{
};

unsigned int LiveNodes(const CMeshUV& skeleton, unsigned int edges)
{
  unsigned int count = 0;
  for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v)
    count += skeleton.GetVert(v).GetID() != NO_PRIM_ID && skeleton.GetVert(v).GetEdgesNB() == edges;
  return count;
}

TEST_F(CMeshReductionTest, FourLimbShapeGivesFourLeavesAroundOneRoot)
{
  Load(FourLimbs(6));
  CMultiMeshUV& mesh = Working();
  const CSubMesh& island = mesh.GetSubMesh(0);
  CSkeletonExtraction extraction(1e-6);
  CProgress progress;
  ASSERT_TRUE(extraction.Do(island, progress, 0));
  CMeshUV skeleton;
  std::vector<std::vector<unsigned int>> borders;
  CMeshReduction reduction;
  ASSERT_TRUE(reduction.Do(island, progress, extraction, skeleton, borders, 0, false));
  // No edge keeps a triangle: what is left is a graph.
  for (unsigned int e = 0; e < skeleton.GetEdgesNB(); ++e) {
    if (skeleton.GetEdge(e).GetID() != NO_PRIM_ID) {
      EXPECT_EQ(skeleton.GetEdge(e).GetTrisNB(), 0u);
    }
  }
  EXPECT_EQ(LiveNodes(skeleton, 1), 4u);
  const CTreeSelection tree(skeleton, borders);
  const int root = tree.GetRootID();
  ASSERT_GE(root, 0);
  EXPECT_EQ(skeleton.GetVert(unsigned(root)).GetEdgesNB(), 4u);
  // One border list per node, every listed edge an inner side of the island.
  unsigned int nodes = 0;
  for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v)
    nodes += skeleton.GetVert(v).GetID() != NO_PRIM_ID;
  EXPECT_EQ(borders.size(), nodes);
  for (const auto& list : borders)
    for (const unsigned int e : list)
      EXPECT_EQ(island.GetEdge(e).GetTrisNB(), 2u);
}

// The orderings big islands get (minimum degree, nested dissection over pairs or by planes) change
// only the rounding of the contraction: the contracted points agree with the default ordering's,
// and the skeleton graph has the same shape (nodes, links, degrees, border sizes). These fixtures are symmetric, so
// collapse costs tie and rounding may pick another vertex of a tie to stand for a node.
TEST_F(CMeshReductionTest, BigIslandsOrderingsKeepTheContractionAndTheGraph)
{
  for (const auto& [name, faces] : {std::pair{"four limbs", FourLimbs(6)}, std::pair{"torus", F::Torus(24, 12)}}) {
    for (const int kind : {0, 1, 2}) {
      const bool dissection = kind == 1, planes = kind == 2;
      SCOPED_TRACE(name);
      SCOPED_TRACE(planes ? "planes" : dissection ? "nested dissection" : "minimum degree");
      Load(faces);
      CMultiMeshUV& mesh = Working();
      const CSubMesh& island = mesh.GetSubMesh(0);
      CProgress progress;
      CSkeletonExtraction byDefault(1e-6), ordered(1e-6);
      byDefault.SetPlaneDissectionFrom(4294967295u);
      byDefault.SetMinimumDegreeFrom(4294967295u);
      byDefault.SetNestedDissectionFrom(4294967295u);
      ordered.SetPlaneDissectionFrom(planes ? 0 : 4294967295u);
      ordered.SetMinimumDegreeFrom(0);
      ordered.SetNestedDissectionFrom(dissection ? 0 : 4294967295u);
      ASSERT_TRUE(byDefault.Do(island, progress, 0));
      ASSERT_TRUE(ordered.Do(island, progress, 0));
      EXPECT_EQ(ordered.GetIterationsNB(), byDefault.GetIterationsNB());
      double largest = 0.0, difference = 0.0;
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        largest = std::max(largest, byDefault.GetPositions()[v].Norm());
        difference = std::max(difference, (ordered.GetPositions()[v] - byDefault.GetPositions()[v]).Norm());
      }
      EXPECT_LE(difference, 1e-9 * largest);

      // Per graph: the sorted degrees of its nodes and the sorted sizes of their border lists.
      std::vector<unsigned int> degrees[2], sizes[2];
      const CSkeletonExtraction* extractions[2] = {&byDefault, &ordered};
      for (int k = 0; k < 2; ++k) {
        CMeshUV graph;
        std::vector<std::vector<unsigned int>> borders;
        CMeshReduction reduction;
        ASSERT_TRUE(reduction.Do(island, progress, *extractions[k], graph, borders, 0, false));
        for (unsigned int v = 0; v < graph.GetVertsNB(); ++v)
          if (graph.GetVert(v).GetID() != NO_PRIM_ID)
            degrees[k].push_back(graph.GetVert(v).GetEdgesNB());
        for (const auto& list : borders)
          sizes[k].push_back(unsigned(list.size()));
        std::sort(degrees[k].begin(), degrees[k].end());
        std::sort(sizes[k].begin(), sizes[k].end());
      }
      EXPECT_GE(degrees[0].size(), 2u);
      EXPECT_EQ(degrees[1], degrees[0]);
      EXPECT_EQ(sizes[1], sizes[0]);
    }
  }
}

TEST_F(CMeshReductionTest, ChainMergesToOneEdge)
{
  Load(F::QuadStrip(6));
  const CSubMesh& island = Working().GetSubMesh(0);
  // A chain through the strip's lower vertices, each node standing for itself.
  CMeshUV skeleton;
  std::vector<unsigned int> chain;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    skeleton.PushVert(island.GetVert(v).Get3D());
    if (island.GetVert(v).Get3D().y == 0.0)
      chain.push_back(v);
  }
  std::sort(chain.begin(), chain.end(),
            [&](unsigned int a, unsigned int b) { return island.GetVert(a).Get3D().x < island.GetVert(b).Get3D().x; });
  for (std::size_t k = 0; k + 1 < chain.size(); ++k)
    skeleton.PushEdge(chain[k], chain[k + 1], 0);
  CMeshReduction::TRecord record(skeleton.GetVertsNB());
  std::vector<bool> collapsed(skeleton.GetVertsNB(), false);
  // Vertices off the chain are no nodes.
  for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v)
    if (std::find(chain.begin(), chain.end(), v) == chain.end()) {
      skeleton.UnRefVert(v);
      collapsed[v] = true;
    }
  CMeshReduction::MergeTubeNodes(island, skeleton, record, collapsed, true, true);
  EXPECT_EQ(LiveNodes(skeleton, 1), 2u);
  EXPECT_EQ(LiveNodes(skeleton, 2), 0u);
  // Every chain vertex went into one of the two ends.
  CMeshReduction::TGroups sets;
  std::vector<unsigned int> nodes;
  CMeshReduction::GetVertSubIDsGroups(collapsed, record, sets, nodes);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(sets[0].size() + sets[1].size(), chain.size());
}

TEST_F(CMeshReductionTest, StaleQueueEntriesAreSkipped)
{
  const CMeshReduction::CHalfEdge forward{2, 5, 3};
  const CMeshReduction::CHalfEdge backward{5, 2, 3};
  std::vector<double> table(20, 0.0);
  CMeshReduction::SetActualHalfEdgeWeight(forward, table, 1.5);
  CMeshReduction::SetActualHalfEdgeWeight(backward, table, 2.5);
  EXPECT_EQ(table[3], 1.5);
  EXPECT_EQ(table[13], 2.5);
  EXPECT_EQ(CMeshReduction::GetActualHalfEdgeWeight(backward, table), 2.5);
}

TEST_F(CMeshReductionTest, PolygonsGoToTheGroupHoldingMostCorners)
{
  Load(F::QuadStrip(2));
  const CSubMesh& island = Working().GetSubMesh(0);
  // Strip corners: x = 0, 1, 2 at y = 0 and 1. Group 0: x <= 1 except (1, 1); group 1: the rest.
  CMeshReduction::TGroups sets(2);
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    const CVector3& p = island.GetVert(v).Get3D();
    sets[(p.x > 1.0 || (p.x == 1.0 && p.y == 1.0)) ? 1 : 0].insert(v);
  }
  std::vector<unsigned int> all;
  std::vector<std::vector<unsigned int>> borders;
  CMeshReduction::GetOriginEdgesBorderFromGroupsVert(island, sets, all, borders);
  // The first quad splits 3 : 1 for group 0, the second 3 : 1 for group 1: one border between.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(borders, (std::vector<std::vector<unsigned int>>{all, all}));
}

// The default automatic seams (pelt): quad loops twice, skeleton with linked extremities, handle
// cutter, then one flatten step, on closed meshes of genus 0 and 1. The handle cutter alone leaves
// a torus of genus 0 with several border loops; with hole linking (the pipe cutter) every island
// becomes a disc.
TEST_F(CMeshReductionTest, DefaultToolOpensClosedMeshesIntoFlatDiscs)
{
  const struct
  {
    const char* name;
    F::SFaceList faces;
  } cases[] = {
    {"four limbs, genus 0", FourLimbs(4)},
    {"torus, genus 1", F::Torus(16, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    CMultiMeshUV& mesh = Working();
    CRef paramsRef(VT_TABLE);
    CVal& params = *paramsRef;
    params.Add("Auto.Skeleton.Open", CRef(true));
    CSerialSegment pipeline;
    pipeline.PushStep(new CSegStepQuadLoopCutter);
    pipeline.PushStep(new CSegStepQuadLoopCutter);
    pipeline.PushStep(new CSegStepSkeleton);
    pipeline.PushStep(new CSegStepHandleCutter);
    pipeline.PushStep(new CSegStepPipeCutter);
    pipeline.PushStep(new CSegStepFlatten(CSegStepFlatten::FLATTENING_MODE_UNFOLD, CSegStepFlatten::BIJECTIVE_MODE_PARAMS));
    CProgress progress;
    EXPECT_FALSE(pipeline.Execute(mesh, progress, params).empty());
    for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
      SCOPED_TRACE(islandID);
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      EXPECT_EQ(island.GetStartFrontierEdgeSubIDs().size(), 1u);
      EXPECT_EQ(island.GetInt("Genus.Genus"), 0);
      unsigned int positive = 0;
      unsigned int negative = 0;
      for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
        const CTriUV& tri = island.GetTri(t);
        const CVector3 a = tri.GetVert(0).GetUVW();
        const CVector3 b = tri.GetVert(1).GetUVW();
        const CVector3 d = tri.GetVert(2).GetUVW();
        const double area = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
        (area > 0.0 ? positive : negative) += 1;
      }
      EXPECT_TRUE(positive == 0 || negative == 0) << positive << " / " << negative;
    }
  }
}

// On a surface of many handles the contraction squeezes whole rings of triangles onto a few
// edges, so that a collapse meets sides holding more than two triangles; the reduction has to
// keep every triangle on a live side and collapse only live edges, and what it leaves must be a
// graph (no triangle left) with one border list per node, with or without the merging of nodes.
// A contraction of genus 36 (or 25 with wider bars) also leaves a parallel edge whose triangle
// lost another side to an earlier collapse: collapsing it must not rewire that triangle through the
// removed side (it used to throw the raw edge records), nor leave a triangle on a removed side
// when that parallel edge, joining a node to itself, is collapsed in turn. Which of these
// configurations come up follows the order of the collapses, and so the contracted positions,
// which move with the rounding of the contraction's solve from one machine to another: each
// grating is also reduced from its positions shifted by a few billionths of a voxel.
TEST_F(CMeshReductionTest, HighGenusGratingsReduceToAGraph)
{
  const struct
  {
    int holes, bar, hole, thick;
  } cases[] = {{5, 1, 1, 1}, {5, 2, 1, 2}, {4, 2, 1, 1}, {6, 1, 1, 1}, {5, 2, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.holes << " holes, bars " << c.bar << ", thickness " << c.thick);
    Load(Grating(c.holes, c.bar, c.hole, c.thick));
    const CSubMesh& island = Working().GetSubMesh(0);
    ASSERT_EQ(island.GetInt("Genus.Genus"), c.holes * c.holes);
    CSkeletonExtraction extraction(1e-6);
    CProgress progress;
    ASSERT_TRUE(extraction.Do(island, progress, 0));
    const std::vector<CVector3> solved = extraction.GetPositions();
    for (const unsigned int shift : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift);
      std::mt19937 random(shift);
      std::vector<CVector3>& positions = extraction.SetPositions();
      for (std::size_t v = 0; v < positions.size(); ++v) {
        const auto offset = [&] { return shift == 0 ? 0.0 : 4e-9 * (double(random()) / double(random.max()) - 0.5); };
        const double dx = offset(), dy = offset(), dz = offset();
        positions[v] = solved[v] + CVector3(dx, dy, dz);
      }
      for (const int type : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        CMeshUV skeleton;
        std::vector<std::vector<unsigned int>> borders;
        CMeshReduction reduction;
        ASSERT_NO_THROW(ASSERT_TRUE(reduction.Do(island, progress, extraction, skeleton, borders, type, false)));
        for (unsigned int e = 0; e < skeleton.GetEdgesNB(); ++e)
          if (skeleton.GetEdge(e).GetID() != NO_PRIM_ID) {
            EXPECT_EQ(skeleton.GetEdge(e).GetTrisNB(), 0u) << e;
          }
        unsigned int nodes = 0;
        for (unsigned int v = 0; v < skeleton.GetVertsNB(); ++v)
          nodes += skeleton.GetVert(v).GetID() != NO_PRIM_ID;
        EXPECT_GE(nodes, 2u);
        EXPECT_EQ(borders.size(), nodes);
      }
    }
  }
}

// The skeleton step with every level asked, through the pipeline, on the genus-36 grating.
TEST_F(CMeshReductionTest, SkeletonLevelsOnAHighGenusGratingCut)
{
  Load(Grating(6, 1, 1, 1));
  CMultiMeshUV& mesh = Working();
  CRef paramsRef(VT_TABLE);
  paramsRef->Add("Auto.Skeleton.Open", CRef(true));
  paramsRef->Add("Auto.Skeleton.SegLevels", CRef(std::vector<int>{1, 2, 3}));
  CSerialSegment pipeline;
  pipeline.PushStep(new CSegStepSkeleton);
  CProgress progress;
  std::unordered_set<unsigned int> cut;
  ASSERT_NO_THROW(cut = pipeline.Execute(mesh, progress, *paramsRef));
  EXPECT_FALSE(cut.empty());
}

}  // namespace
}
