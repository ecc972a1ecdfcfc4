// The whole mesh's statistics folded over its islands, and its "Quality".

#include "lib/islands/CMultiMeshUV.h"

#include "lib/core/CEx.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

using NJIX::CBox3D;
using NJIX::CExBadType;
using NJIX::CMultiMeshUV;
using NJIX::CRef;
using NJIX::CSubMesh;
using NJIX::CVal;
using NJIX::CVector3;
namespace F = NJIX::NFixtures;

namespace {

// The values folded over the islands, as ReadAll updates them. "Quality" is left out because
// ReadAll reaches it through one of its own values.
const std::vector<std::string> kFolds = {"BBox3D", "Area3D", "BBoxUV", "AreaUV", "SMin", "SMax",
                                         "SAvg",   "SNormMin", "SNormMax", "SQ", "AQ"};

// Imports the face list and makes the islands without filling holes, so open pieces keep their
// borders. An ASSERT here leaves only this helper: after a failed import the calling test still
// runs on.
void Build(CMultiMeshUV& mesh, const F::SFaceList& input)
{
  ASSERT_EQ(F::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
}

// The pieces side by side in one face list: each becomes an island.
F::SFaceList Pieces(const std::vector<F::SFaceList>& pieces)
{
  // Corners index the points of their own piece, so each is raised by the number of points already
  // in the list. If the first piece has 4 points, corner 0 of the second becomes 4. The base must
  // be taken before the piece's points are appended.
  F::SFaceList out;
  double x = 0.0;
  for (const F::SFaceList& piece : pieces) {
    const unsigned int base = unsigned(out.points.size());
    for (const CVector3& p : piece.points)
      out.points.push_back(p + CVector3(x, 0, 0));
    for (auto poly : piece.polys) {
      for (unsigned int& corner : poly)
        corner += base;
      out.polys.push_back(poly);
    }
    // A piece 10 or more wide in x would touch or overlap the next one.
    x += 10.0;
  }
  return out;
}

// Three islands whose UVs are scaled copies (by 1, 2 and 0.5) of their 3D shapes, the second also
// sheared, so their stretches differ.
void BuildThreeIslands(CMultiMeshUV& mesh)
{
  Build(mesh, Pieces({F::QuadGrid(2, 2), F::Fan(5, true), F::QuadStrip(3)}));
  ASSERT_EQ(mesh.GetSubMeshsNB(), 3u);
  // Indexed by island id, so the asserted count of three also keeps the lookup in range.
  const double scales[] = {1.0, 2.0, 0.5};
  for (unsigned int id = 0; id < 3; ++id) {
    CSubMesh& island = mesh.GetSubMesh(id);
    for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
      // The shear works on the scaled point: in island 1 the 3D point (10, 1) becomes (20, 2) and
      // then UV (20.6, 2).
      const CVector3 p = island.GetVert(k).Get3D() * scales[id];
      island.GetVert(k).SetUVW(p.x + (id == 1 ? 0.3 * p.y : 0.0), p.y, 0.0);
    }
  }
}

// Reads one slot of an island's list of doubles; k must lie inside the list. The fold below takes
// "Stretch" slot 0 for SMin, 1 for SMax, 4 for SAvg and 5 for SQ, and slot 2 of
// "ADMin_ADMax_AQS_AQP" for AQ.
double Stat(const CSubMesh& island, const char* name, unsigned int k)
{
  return island.GetDoubles(name)[k];
}

// Every statistic read through the tree equals a direct fold over the islands.
void ExpectStatisticsMatchDirectFold(const CMultiMeshUV& mesh)
{
  CBox3D box3D, boxUV;
  // Minima start at DBL_MAX and maxima at 0, which works for the maxima because they are taken
  // over magnitudes.
  double area3D = 0, areaUV = 0, sMin = DBL_MAX, sMax = 0, weighted = 0, sq = DBL_MAX, aq = DBL_MAX;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    box3D.Grow(island.GetBBox3D());
    boxUV.Grow(island.GetBBox());
    area3D += island.GetDouble("Area3D");
    areaUV += island.GetDouble("AreaUV");
    sMin = std::min(sMin, std::fabs(Stat(island, "Stretch", 0)));
    sMax = std::max(sMax, std::fabs(Stat(island, "Stretch", 1)));
    weighted += std::fabs(island.GetDouble("AreaUV") * Stat(island, "Stretch", 4));
    sq = std::min(sq, std::fabs(Stat(island, "Stretch", 5)));
    // No magnitude here: a negative value stays negative and wins the minimum.
    aq = std::min(aq, Stat(island, "ADMin_ADMax_AQS_AQP", 2));
  }
  // The mean weighs each island by its UV area, so the mesh needs at least one island and a total
  // UV area other than zero. The normalised extremes divide by this mean, hence the second pass
  // over the islands.
  const double mean = weighted / areaUV;
  double normMin = DBL_MAX, normMax = 0;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    normMin = std::min(normMin, std::fabs(Stat(mesh.GetSubMesh(id), "Stretch", 0) / mean));
    normMax = std::max(normMax, std::fabs(Stat(mesh.GetSubMesh(id), "Stretch", 1) / mean));
  }
  const CBox3D meshBox3D = mesh.GetBox3D("BBox3D");
  const CBox3D meshBoxUV = mesh.GetBox3D("BBoxUV");
  // Box limits are picked from the islands, not summed, so they must match exactly. The sums and
  // quotients below are allowed a few units in the last place.
  EXPECT_EQ(meshBox3D.GetXMin(), box3D.GetXMin());
  EXPECT_EQ(meshBox3D.GetXMax(), box3D.GetXMax());
  EXPECT_EQ(meshBox3D.GetZMax(), box3D.GetZMax());
  EXPECT_EQ(meshBoxUV.GetXMin(), boxUV.GetXMin());
  EXPECT_EQ(meshBoxUV.GetYMax(), boxUV.GetYMax());
  EXPECT_DOUBLE_EQ(mesh.GetDouble("Area3D"), area3D);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("AreaUV"), areaUV);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("SMin"), sMin);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("SMax"), sMax);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("SAvg"), mean);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("SNormMin"), normMin);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("SNormMax"), normMax);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("SQ"), sq);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("AQ"), aq);
}

// Counts the runs of the mesh's statistics updates by wrapping them; slot N is one node.
template <int N>
struct SCounter
{
  // Update receives only the node, so the count and the wrapped function are statics, one pair for
  // each N. They outlive a test, and one slot serves one node at a time.
  static inline int calls = 0;
  static inline CVal::UpdateFunction original = nullptr;
  static void Update(CVal& node)
  {
    ++calls;
    original(node);
  }
};

template <int N>
void Wrap(CMultiMeshUV& mesh, const std::string& name)
{
  CVal& node = mesh.Set(name);
  // The original must be fetched before the wrapper goes in. Wrapping the same node twice in one
  // slot would store the wrapper as its own original, and Update would then call itself without
  // end.
  SCounter<N>::original = node.GetUpdateFunction();
  ASSERT_NE(SCounter<N>::original, nullptr) << name;
  node.SetUpdateFunction(&SCounter<N>::Update);
  SCounter<N>::calls = 0;
}

// Returns the count and sets it back to zero, so a check sees only the runs since the one before.
template <int N>
int Take()
{
  const int calls = SCounter<N>::calls;
  SCounter<N>::calls = 0;
  return calls;
}

// The slot numbers here must pair with the same names in TakeAll, or the counts are reported under
// the wrong statistic.
void WrapAll(CMultiMeshUV& mesh)
{
  Wrap<0>(mesh, "BBox3D");
  Wrap<1>(mesh, "Area3D");
  Wrap<2>(mesh, "BBoxUV");
  Wrap<3>(mesh, "AreaUV");
  Wrap<4>(mesh, "SMin");
  Wrap<5>(mesh, "SMax");
  Wrap<6>(mesh, "SAvg");
  Wrap<7>(mesh, "SNormMin");
  Wrap<8>(mesh, "SNormMax");
  Wrap<9>(mesh, "SQ");
  Wrap<10>(mesh, "AQ");
  Wrap<11>(mesh, "Quality");
}

std::map<std::string, int> TakeAll()
{
  return {{"BBox3D", Take<0>()}, {"Area3D", Take<1>()},   {"BBoxUV", Take<2>()},    {"AreaUV", Take<3>()},
          {"SMin", Take<4>()},   {"SMax", Take<5>()},     {"SAvg", Take<6>()},      {"SNormMin", Take<7>()},
          {"SNormMax", Take<8>()}, {"SQ", Take<9>()},     {"AQ", Take<10>()},       {"Quality", Take<11>()}};
}

// Brings each fold up to date, then reads one value under "Quality", which is enough to run the
// update of the whole node.
void ReadAll(const CMultiMeshUV& mesh)
{
  for (const std::string& name : kFolds)
    mesh.Get(name).UpdateIfNeeded();
  mesh.GetDouble("Quality.SPlus");
}

}

// With no islands, sums and maxima stay 0, minima stay DBL_MAX and the boxes stay unset. The mean
// is 0 as well, not the result of dividing zero by zero.
TEST(CMultiMeshUVStatsTest, FreshMeshHasNeutralStatistics)
{
  CMultiMeshUV mesh;
  EXPECT_FALSE(mesh.GetBox3D("BBox3D").GetIsSet());
  EXPECT_FALSE(mesh.GetBox3D("BBoxUV").GetIsSet());
  for (const char* name : {"Area3D", "AreaUV", "SAvg", "SMax", "SNormMax"})
    EXPECT_EQ(mesh.GetDouble(name), 0.0) << name;
  for (const char* name : {"SMin", "SNormMin", "SQ", "AQ"})
    EXPECT_EQ(mesh.GetDouble(name), DBL_MAX) << name;
  for (const char* name :
       {"TotalBorderLUV", "TotalBorderL3D", "SMinus", "SPlus", "NegativeUVArea", "TotalPolyPerimeter3D"})
    EXPECT_EQ(mesh.GetDouble(std::string("Quality.") + name), 0.0) << name;
}

TEST(CMultiMeshUVStatsTest, StatisticsEqualADirectFoldBeforeAndAfterMoves)
{
  CMultiMeshUV mesh;
  BuildThreeIslands(mesh);
  {
    SCOPED_TRACE("fresh");
    ExpectStatisticsMatchDirectFold(mesh);
  }
  // The first comparison has already read every statistic, so these moves, one in UV and one in 3D
  // on different islands, must make the kept results out of date.
  mesh.GetSubMesh(1).GetVert(0).SetUVW(CVector3(40, 3, 0));
  mesh.GetSubMesh(2).GetVert(1).Set3D(CVector3(20, 0, 2));
  {
    SCOPED_TRACE("after moves");
    ExpectStatisticsMatchDirectFold(mesh);
  }
}

TEST(CMultiMeshUVStatsTest, StatisticsAreRecomputedOnlyWhenAnIslandMeasureMoved)
{
  CMultiMeshUV mesh;
  BuildThreeIslands(mesh);
  // Wrapping comes before the first read, so that the runs caused by that read are counted.
  WrapAll(mesh);
  ReadAll(mesh);
  for (const auto& [name, calls] : TakeAll())
    EXPECT_EQ(calls, 1) << name;
  ReadAll(mesh);
  ReadAll(mesh);
  // Two reads with nothing moved: the folds are not run again, while "Quality" runs once for each
  // read.
  for (const auto& [name, calls] : TakeAll())
    EXPECT_EQ(calls, name == "Quality" ? 2 : 0) << name;

  // A UV move leaves the 3D figures alone.
  mesh.GetSubMesh(0).GetVert(4).SetUVW(CVector3(1.2, 0.9, 0));
  ReadAll(mesh);
  // One vertex of one island has moved, yet the folds that depend on UVs run again for the whole
  // mesh, once each.
  for (const auto& [name, calls] : TakeAll())
    EXPECT_EQ(calls, (name == "BBox3D" || name == "Area3D") ? 0 : 1) << name;

  // A 3D move changes the stretches but not the UV boxes and areas.
  mesh.GetSubMesh(2).GetVert(0).Set3D(CVector3(20, 0, 1));
  ReadAll(mesh);
  for (const auto& [name, calls] : TakeAll())
    EXPECT_EQ(calls, (name == "BBoxUV" || name == "AreaUV") ? 0 : 1) << name;
}

TEST(CMultiMeshUVStatsTest, ExtremesTakeMagnitudesButAngularQualityKeepsItsSign)
{
  CMultiMeshUV mesh;
  BuildThreeIslands(mesh);
  // Island 1 gets fixed statistics, written before the mesh reads any of them.
  for (const auto& [name, values] :
       {std::pair{"Stretch", std::vector<double>{-2.5, -30, 1, 1, 3, 0.25, 0.5}},
        std::pair{"ADMin_ADMax_AQS_AQP", std::vector<double>{0.1, 0.9, -0.3, 0.4}}}) {
    CVal& node = mesh.GetSubMesh(1).Set(name);
    // Without an update function the node keeps the values written next and is not computed again
    // from the geometry.
    node.SetUpdateFunction(nullptr);
    node.SetDoubles() = values;
  }
  // The largest stretch is written as -30 and must count as 30.
  EXPECT_EQ(mesh.GetDouble("SMax"), 30.0);
  // Only an upper bound, because the other two islands may hold smaller magnitudes than 2.5.
  EXPECT_LE(mesh.GetDouble("SMin"), 2.5);
  EXPECT_EQ(mesh.GetDouble("SQ"), 0.25);
  EXPECT_EQ(mesh.GetDouble("AQ"), -0.3);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("SNormMax"), 30.0 / mesh.GetDouble("SAvg"));
}

TEST(CMultiMeshUVStatsTest, OneIslandWithANegativeSmallestStretch)
{
  CMultiMeshUV mesh;
  Build(mesh, F::QuadGrid(1, 1));
  CVal& node = mesh.GetSubMesh(0).Set("Stretch");
  node.SetUpdateFunction(nullptr);
  node.SetDoubles() = {-2.5, 4, 1, 1, 2, 0.5, 0.5};
  EXPECT_EQ(mesh.GetDouble("SMin"), 2.5);
  EXPECT_EQ(mesh.GetDouble("SMax"), 4.0);
  // The island's UV area is 1, so the mean stretch is the island's own.
  EXPECT_EQ(mesh.GetDouble("SAvg"), 2.0);
  // The smallest magnitude over the mean: 2.5 / 2 = 1.25, exact in binary, so plain equality
  // holds.
  EXPECT_EQ(mesh.GetDouble("SNormMin"), 1.25);
}

TEST(CMultiMeshUVStatsTest, IsometricLayoutHasUnitStretchAtEveryScale)
{
  // Areas grow with the square of the scale, to about 1e16 times and 1e-16 times those at scale 1.
  // A fixed threshold on areas would show up at the small end.
  for (const double s : {1.0, 1e8, 1e-8}) {
    SCOPED_TRACE(s);
    F::SFaceList pieces = Pieces({F::QuadGrid(2, 2), F::Fan(5, true)});
    for (CVector3& p : pieces.points)
      p = p * s;
    CMultiMeshUV mesh;
    Build(mesh, pieces);
    for (const char* name : {"SMin", "SMax", "SAvg", "SNormMin", "SNormMax", "SQ", "AQ"})
      EXPECT_NEAR(mesh.GetDouble(name), 1.0, 1e-9) << name;
    // The tolerance is relative: at scale 1e-8 a fixed one such as 1e-12 would be larger than the
    // areas themselves.
    EXPECT_NEAR(mesh.GetDouble("AreaUV"), mesh.GetDouble("Area3D"), 1e-12 * mesh.GetDouble("Area3D"));
  }
}

TEST(CMultiMeshUVStatsTest, QualityOfAGridItsMirrorAndAClosedMesh)
{
  CMultiMeshUV grid;
  Build(grid, F::QuadGrid(2, 1));
  // Written by the caller before "Quality" is first read; the update must leave it as it is, which
  // the check for 7 below confirms.
  grid.SetInt("Quality.NumSelectedVert") = 7;
  // The outline of a 2 by 1 grid is 2 * (2 + 1) = 6. The polygon perimeters add up to 2 * 4 = 8,
  // since the inner edge counts once for each quad.
  EXPECT_DOUBLE_EQ(grid.GetDouble("Quality.TotalBorderLUV"), 6.0);
  EXPECT_DOUBLE_EQ(grid.GetDouble("Quality.TotalBorderL3D"), 6.0);
  EXPECT_DOUBLE_EQ(grid.GetDouble("Quality.TotalPolyPerimeter3D"), 8.0);
  EXPECT_EQ(grid.GetDouble("Quality.NegativeUVArea"), 0.0);
  EXPECT_EQ(grid.GetInt("Quality.NumSelectedVert"), 7);

  // Mirrored UVs: every triangle is clockwise, the UV borders keep their lengths.
  for (unsigned int v = 0; v < grid.GetVertsNB(); ++v) {
    const CVector3 uvw = grid.GetVert(v).GetUVW();
    grid.GetVert(v).SetUVW(CVector3(-2 * uvw.x, uvw.y, 0));
  }
  EXPECT_DOUBLE_EQ(grid.GetDouble("Quality.NegativeUVArea"), -grid.GetDouble("AreaUV"));
  // The factor -2 makes the UV layout 4 wide and 1 high: area 4 and border 2 * (4 + 1) = 10, while
  // the 3D border stays 6.
  EXPECT_DOUBLE_EQ(grid.GetDouble("AreaUV"), 4.0);
  EXPECT_DOUBLE_EQ(grid.GetDouble("Quality.TotalBorderLUV"), 10.0);
  EXPECT_DOUBLE_EQ(grid.GetDouble("Quality.TotalBorderL3D"), 6.0);

  CMultiMeshUV cube;
  Build(cube, F::Cube());
  // A closed mesh has no border edges, but its six unit faces still add 6 * 4 = 24 to the
  // perimeters.
  EXPECT_EQ(cube.GetDouble("Quality.TotalBorderLUV"), 0.0);
  EXPECT_EQ(cube.GetDouble("Quality.TotalBorderL3D"), 0.0);
  EXPECT_DOUBLE_EQ(cube.GetDouble("Quality.TotalPolyPerimeter3D"), 24.0);
}

TEST(CMultiMeshUVStatsTest, QualitySplitsTriangleStretchesAtTheMean)
{
  CMultiMeshUV mesh;
  BuildThreeIslands(mesh);
  const double inverse = 1.0 / mesh.GetDouble("SAvg");
  double below = 0, above = 0;
  unsigned int m = 0, p = 0;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
    for (const double v : mesh.GetSubMesh(id).GetDoubles("TrisS")) {
      // A stretch equal to the mean gives h = 1 and falls in the upper group. With a mean of 2, a
      // triangle of 1 adds 0.5 below and one of 3 adds 1.5 above.
      const double h = inverse * v;
      (h < 1 ? below : above) += h;
      (h < 1 ? m : p) += 1;
    }
  // Both groups must have members, or the averages below would divide by zero.
  ASSERT_GT(m, 0u);
  ASSERT_GT(p, 0u);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("Quality.SMinus"), below / m);
  EXPECT_DOUBLE_EQ(mesh.GetDouble("Quality.SPlus"), above / p);
  EXPECT_LT(mesh.GetDouble("Quality.SMinus"), 1.0);
  EXPECT_GE(mesh.GetDouble("Quality.SPlus"), 1.0);
}

TEST(CMultiMeshUVStatsTest, IslandValueOfAnotherTypeIsAnError)
{
  // Pairs of an island value and a mesh statistic that reads it; the names differ where the
  // statistic takes one slot of a list.
  const std::pair<const char*, const char*> cases[] = {
    {"BBox3D", "BBox3D"}, {"BBoxUV", "BBoxUV"}, {"Area3D", "Area3D"},
    {"AreaUV", "AreaUV"}, {"Stretch", "SMin"},  {"ADMin_ADMax_AQS_AQP", "AQ"},
  };
  for (const auto& [islandValue, statistic] : cases) {
    SCOPED_TRACE(islandValue);
    // A new mesh for each case, so that a value spoiled earlier cannot cause the exception
    // expected here.
    CMultiMeshUV mesh;
    Build(mesh, F::QuadGrid(1, 1));
    // Text takes the place of the number, list or box before the statistic is first read. The fold
    // must then throw instead of taking the island as zero or leaving it out.
    mesh.GetSubMesh(0).Add(islandValue, CRef("not a number", NJIX::VP_NONE));
    EXPECT_THROW(mesh.Get(statistic).UpdateIfNeeded(), CExBadType);
  }
}
