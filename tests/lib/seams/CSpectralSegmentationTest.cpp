#include "lib/seams/CSpectralSegmentation.h"

#include "lib/seams/CSegStepSpectral.h"
#include "tests/lib/seams/SeamsFixtures.h"

#include "lib/core/NParallel.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/topology/NGeoTopoSpectral.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/library/CTalvoUV.h"

#include <algorithm>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace NJIX {
namespace {

using namespace NSeamsFixtures;

class CSpectralSegmentationTest : public CSeamsLibraryTest
{
protected:
  CProgress progress;
  std::unique_ptr<CSerialSegment> pipeline;
};

TEST_F(CSpectralSegmentationTest, ALongStripSplitsNearItsMiddle)
{
  Load(F::QuadStrip(10));
  CMultiMeshUV& mesh = Working();
  const CSubMesh& island = mesh.GetSubMesh(0);
  const std::vector<unsigned int> cut = CSpectralSegmentation::Do(island, progress, 3, -1);
  ASSERT_EQ(cut.size(), 1u);
  const CVector3 middle = island.GetEdge(cut.front()).GetG(true);
  EXPECT_NEAR(middle.x, 5.0, 1.0);
  // Both sides of the split are connected.
  std::vector<bool> side(island.GetPolysNB());
  for (unsigned int t = 0; t < island.GetPolysNB(); ++t)
    side[t] = island.GetPoly(t).GetG(true).x > middle.x;
  EXPECT_EQ(CSpectralSegmentation::CountGroups(island, side), 1);
  std::vector<bool> other(side.size());
  for (std::size_t t = 0; t < side.size(); ++t)
    other[t] = !side[t];
  EXPECT_EQ(CSpectralSegmentation::CountGroups(island, other), 1);
  EXPECT_EQ(CSpectralSegmentation::FrontierEdgeSubID(island, side), cut);
  EXPECT_DOUBLE_EQ(CSpectralSegmentation::FrontierLen(island, side), 1.0);
}

TEST_F(CSpectralSegmentationTest, GroupCounts)
{
  Load(F::QuadStrip(5));
  const CSubMesh& island = Working().GetSubMesh(0);
  const struct
  {
    std::vector<bool> flags;
    int groups;
  } cases[] = {
    {{false, false, false, false, false}, 1},
    {{true, true, true, true, true}, 0},
    {{false, true, false, true, false}, 3},
    {{true, false, false, true, true}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CSpectralSegmentation::CountGroups(island, c.flags), c.groups);
}

TEST_F(CSpectralSegmentationTest, TooSmallIslandsAreNotSplit)
{
  Load(F::QuadStrip(2));
  CMultiMeshUV& mesh = Working();
  EXPECT_TRUE(CSpectralSegmentation::Do(mesh.GetSubMesh(0), progress, 3, -1).empty());
  CRef params(VT_TABLE);
  params->Add("Auto.Spectral.Vectors", CRef(4));
  CSegStepSpectral step;
  EXPECT_TRUE(step.Execute(mesh.GetSubMesh(0), progress, *params).empty());
}

// Islands of several sizes solved together, the small ones on their own: each answer is Do's, at
// any thread count, and the batch forgets an island once it is taken or when it changed size.
// The Laplacian a batch builds from the polygon graph it read is the one read from the records,
// entry for entry: the same columns, rows and values, also where two polygons share two sides
// and on graphs read in several blocks, at any thread count.
TEST_F(CSpectralSegmentationTest, ABatchBuildsTheIslandsOwnLaplacian)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
  };
  // A ring of two half-rings, which share both their ends.
  F::SFaceList ring;
  for (const double radius : {2.0, 1.0})
    for (unsigned int k = 0; k < 8; ++k)
      ring.points.emplace_back(radius * std::cos(k * M_PI / 4.0), radius * std::sin(k * M_PI / 4.0), 0.0);
  ring.polys = {{0, 1, 2, 3, 4, 12, 11, 10, 9, 8}, {4, 5, 6, 7, 0, 8, 15, 14, 13, 12}};
  const SCase cases[] = {{"grid", F::QuadGrid(7, 5)},
                         {"two polygons sharing two sides", ring},
                         {"torus", F::Torus(9, 6)},
                         {"grid read in blocks", F::QuadGrid(150, 120)}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    const CSubMesh& island = Working().GetSubMesh(0);
    NGeoTopo::MeshTools::SpectralMatrix own;
    NGeoTopo::MeshTools::LaplacianDualMatrix(island, own);
    ASSERT_TRUE(own.isCompressed());
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      NGeoTopo::MeshTools::SpectralMatrix built;
      CSpectralSegmentation::CBatch::Testing::Laplacian(island, built);
      NParallel::Testing::ForcedThreads() = 0;
      ASSERT_EQ(built.rows(), own.rows());
      ASSERT_EQ(built.cols(), own.cols());
      ASSERT_EQ(built.nonZeros(), own.nonZeros());
      EXPECT_TRUE(std::equal(own.outerIndexPtr(), own.outerIndexPtr() + own.cols() + 1, built.outerIndexPtr()));
      EXPECT_TRUE(std::equal(own.innerIndexPtr(), own.innerIndexPtr() + own.nonZeros(), built.innerIndexPtr()));
      EXPECT_TRUE(std::equal(own.valuePtr(), own.valuePtr() + own.nonZeros(), built.valuePtr()));
    }
  }
}

TEST_F(CSpectralSegmentationTest, ABatchAnswersAsDoesEachIslandAtAnyThreadCount)
{
  F::SFaceList faces = F::QuadStrip(10);
  faces = F::Joined(faces, F::Moved(F::QuadGrid(5, 3), CVector3(0.0, 3.0, 0.0)));
  faces = F::Joined(faces, F::Moved(F::QuadStrip(2), CVector3(0.0, 8.0, 0.0)));
  faces = F::Joined(faces, F::Moved(F::Cylinder(12, 6, 1.0, 4.0), CVector3(20.0, 0.0, 0.0)));
  faces = F::Joined(faces, F::Moved(F::QuadStrip(7), CVector3(0.0, 10.0, 0.0)));
  Load(faces);
  CMultiMeshUV& mesh = Working();
  ASSERT_EQ(mesh.GetSubMeshsNB(), 5u);
  std::vector<std::vector<unsigned int>> alone;
  for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID)
    alone.push_back(CSpectralSegmentation::Do(mesh.GetSubMesh(islandID), progress, 3, -1));
  unsigned int split = 0;
  for (const std::vector<unsigned int>& cut : alone)
    split += cut.empty() ? 0 : 1;
  ASSERT_GE(split, 3u);

  for (const unsigned int threads : {1u, 3u, 7u}) {
    SCOPED_TRACE(threads);
    NParallel::Testing::ForcedThreads() = threads;
    CSpectralSegmentation::CBatch batch;
    // The first island is left out: it is not held, and Do is the caller's answer for it.
    for (unsigned int islandID = 1; islandID < mesh.GetSubMeshsNB(); ++islandID)
      batch.Add(mesh.GetSubMesh(islandID));
    EXPECT_FALSE(batch.Holds(mesh.GetSubMesh(1)));
    batch.Solve(3);
    EXPECT_FALSE(batch.Holds(mesh.GetSubMesh(0)));
    for (unsigned int islandID = 1; islandID < mesh.GetSubMeshsNB(); ++islandID) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      ASSERT_TRUE(batch.Holds(island)) << islandID;
      EXPECT_EQ(batch.Take(island), alone[islandID]) << islandID;
      EXPECT_FALSE(batch.Holds(island)) << islandID;
    }
    NParallel::Testing::ForcedThreads() = 0;
  }

  // No vector asked for: no split, as Do answers.
  CSpectralSegmentation::CBatch none;
  none.Add(mesh.GetSubMesh(0));
  none.Solve(0);
  ASSERT_TRUE(none.Holds(mesh.GetSubMesh(0)));
  EXPECT_TRUE(none.Take(mesh.GetSubMesh(0)).empty());
  EXPECT_TRUE(CSpectralSegmentation::Do(mesh.GetSubMesh(0), progress, 0, -1).empty());
}


// A band of `length` columns of quads, two rows high, with a ragged top: column i holds
// 2 + (i * i + seed) % 4 rows.
F::SFaceList RaggedBand(unsigned int length, unsigned int seed)
{
  F::SFaceList faces = F::QuadGrid(length, 5);
  F::SFaceList out;
  out.points = faces.points;
  for (const auto& poly : faces.polys) {
    double x = 0.0, y = 0.0;
    for (const unsigned int p : poly) {
      x += faces.points[p].x / poly.size();
      y += faces.points[p].y / poly.size();
    }
    const unsigned int column = unsigned(x), row = unsigned(y);
    if (row < 2 + (column * column + seed) % 4)
      out.polys.push_back(poly);
  }
  return out;
}

// The global polygon ids on both sides of each island edge, ordered: an edge named the same way
// before and after a cut.
std::set<std::pair<unsigned int, unsigned int>> Sides(const CSubMesh& island, const std::vector<unsigned int>& edges)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  std::set<std::pair<unsigned int, unsigned int>> out;
  for (const unsigned int e : edges) {
    const CEdgeUV& edge = island.GetEdge(e);
    const unsigned int a = mesh.GetTri(edge.GetTriID(0)).GetPolyID();
    const unsigned int b = mesh.GetTri(edge.GetTriID(1)).GetPolyID();
    out.insert({std::min(a, b), std::max(a, b)});
  }
  return out;
}

// Each part of an island is split as Do splits it once it is an island of its own, at any thread
// count, also by a batch that solves the island with its sides; parts too small to split add
// nothing, and the island's grouping by a cut finds its parts.
TEST_F(CSpectralSegmentationTest, EachPartSplitsAsItWouldOnceCut)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
    int parts; // of the island's own split
  };
  // Shapes without symmetry, whose splits no tie decides.
  const SCase cases[] = {
    {"ragged band", RaggedBand(17, 1), 2},
    {"other ragged band", RaggedBand(23, 2), 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    CMultiMeshUV& mesh = Working();
    const CSubMesh& whole = mesh.GetSubMesh(0);
    const std::vector<unsigned int> first = CSpectralSegmentation::Do(whole, progress, 3, -1);
    ASSERT_FALSE(first.empty());
    std::vector<int> parts;
    ASSERT_EQ(CSpectralSegmentation::Parts(whole, first, parts), c.parts);
    ASSERT_EQ(parts.size(), whole.GetPolysNB());
    std::set<std::pair<unsigned int, unsigned int>> together;
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      const std::vector<unsigned int> second = CSpectralSegmentation::SplitParts(whole, parts, c.parts, 3);
      // A batch that solves the island with its sides (their solves side by side inside the
      // batch's own item) answers the same.
      CSpectralSegmentation::CBatch batch;
      batch.Add(whole, true);
      batch.Solve(3);
      NParallel::Testing::ForcedThreads() = 0;
      std::vector<unsigned int> batchSides;
      ASSERT_TRUE(batch.TakeSides(whole, batchSides));
      EXPECT_EQ(batchSides, second);
      EXPECT_EQ(batch.Take(whole), first);
      EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
      const auto sides = Sides(whole, second);
      if (together.empty())
        together = sides;
      EXPECT_EQ(sides, together);
    }
    // Cut, each part is an island, and Do's split of it is the part's.
    pipeline = std::make_unique<CSerialSegment>();
    pipeline->PushStep(new CProbeStep("cut", [&](CProbeStep&, CSubMesh&) { return first; }));
    CRef params(VT_TABLE);
    pipeline->Execute(mesh, progress, *params);
    ASSERT_EQ(mesh.GetSubMeshsNB(), unsigned(c.parts));
    std::set<std::pair<unsigned int, unsigned int>> alone;
    for (unsigned int islandID = 0; islandID < mesh.GetSubMeshsNB(); ++islandID) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      const auto own = Sides(island, CSpectralSegmentation::Do(island, progress, 3, -1));
      EXPECT_FALSE(own.empty()) << islandID;
      alone.insert(own.begin(), own.end());
    }
    EXPECT_EQ(together, alone);
  }
  // Parts of at most two polygons are left whole; no vector asked for splits nothing.
  Load(F::QuadStrip(10));
  const CSubMesh& strip = Working().GetSubMesh(0);
  std::vector<int> parts(strip.GetPolysNB(), 0);
  parts[0] = parts[1] = 1;
  parts[9] = -1;
  const std::vector<unsigned int> split = CSpectralSegmentation::SplitParts(strip, parts, 2, 3);
  EXPECT_EQ(split.size(), 1u);
  EXPECT_TRUE(CSpectralSegmentation::SplitParts(strip, parts, 2, 0).empty());
}

// The pattern an island is ordered ahead by is the lower triangle of its dual Laplacian; an island ordered ahead and added again, unchanged, is
// solved with that order and splits as Do splits it (with its sides as SplitParts splits them), at
// any thread count; without the add it is not held, an island added whole is not ordered, and
// after a stop the order is not made.
TEST_F(CSpectralSegmentationTest, AnIslandOrderedAheadSplitsAsDoSplitsIt)
{
  struct SCase
  {
    const char* name;
    F::SFaceList faces;
  };
  const SCase cases[] = {{"ragged band", RaggedBand(17, 1)},
                         {"torus", F::Torus(12, 8)},
                         {"cylinder", F::Cylinder(9, 7, 1.0, 4.0)}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.faces);
    const CSubMesh& island = Working().GetSubMesh(0);
    NGeoTopo::MeshTools::SpectralMatrix laplacian;
    NGeoTopo::MeshTools::LaplacianDualMatrix(island, laplacian);
    std::vector<int> colStart, rowIndex, lowerStart(1, 0), lowerRows;
    for (int j = 0; j < laplacian.outerSize(); ++j) {
      for (NGeoTopo::MeshTools::SpectralMatrix::InnerIterator it(laplacian, j); it; ++it)
        if (it.row() >= j)
          lowerRows.push_back(int(it.row()));
      lowerStart.push_back(int(lowerRows.size()));
    }
    CSpectralSegmentation::LaplacianLowerPattern(island, colStart, rowIndex);
    EXPECT_EQ(colStart, lowerStart);
    EXPECT_EQ(rowIndex, lowerRows);

    const std::vector<unsigned int> alone = CSpectralSegmentation::Do(island, progress, 3, -1);
    std::vector<int> parts;
    const int partsNB = CSpectralSegmentation::Parts(island, alone, parts);
    const std::vector<unsigned int> sides = CSpectralSegmentation::SplitParts(island, parts, partsNB, 3);
    for (const unsigned int threads : {1u, 3u, 7u}) {
      SCOPED_TRACE(threads);
      NParallel::Testing::ForcedThreads() = threads;
      CSpectralSegmentation::CBatch::Testing::ResetCounters();
      for (const bool withSides : {false, true}) {
        CSpectralSegmentation::CBatch batch;
        batch.Order(island);
        batch.Solve(3);
        EXPECT_FALSE(batch.Holds(island));
        batch.Add(island, withSides);
        batch.Solve(3);
        ASSERT_TRUE(batch.Holds(island));
        std::vector<unsigned int> batchSides;
        EXPECT_EQ(batch.TakeSides(island, batchSides), withSides && partsNB == 2);
        if (withSides && partsNB == 2)
          EXPECT_EQ(batchSides, sides);
        EXPECT_EQ(batch.Take(island), alone);
      }
      EXPECT_EQ(CSpectralSegmentation::CBatch::Testing::OrderedAheadNB(), island.GetPolysNB() > 2 ? 2u : 0u);
      CSpectralSegmentation::CBatch whole;
      whole.Add(island);
      whole.Solve(3);
      EXPECT_EQ(whole.Take(island), alone);
      EXPECT_EQ(CSpectralSegmentation::CBatch::Testing::OrderedAheadNB(), island.GetPolysNB() > 2 ? 2u : 0u);
      NParallel::Testing::ForcedThreads() = 0;
    }
    // After a stop nothing is ordered: the island's later solve orders for itself.
    CSpectralSegmentation::CBatch::Testing::ResetCounters();
    CSpectralSegmentation::CBatch stopped;
    stopped.Order(island);
    library.StopAskedCallback = [](const CTalvoUV&) { return true; };
    {
      const NUnfoldStop::CScope scope(library);
      stopped.Solve(3);
    }
    library.StopAskedCallback = nullptr;
    stopped.Add(island);
    stopped.Solve(3);
    EXPECT_EQ(stopped.Take(island), alone);
    EXPECT_EQ(CSpectralSegmentation::CBatch::Testing::OrderedAheadNB(), 0u);
  }
}

}  // namespace
}
