#include "lib/pack/CTaskPack.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/topology/NGeoTopoOverlaps.h"
#include "tests/lib/TaskFixtures.h"
#include "tests/lib/pack/PackFixtures.h"
#include "tests/lib/pack/PackMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using NJIX::CBox2D;
using NJIX::CBox3D;
using NJIX::CMultiMeshUV;
using NJIX::CRef;
using NJIX::CSubMeshGroup;
using NJIX::CTalvoUV;
using NJIX::CTaskPack;
using NJIX::CVector3;
namespace F = NJIX::NFixtures;
namespace M = NJIX::NPackMeasures;

namespace {

constexpr double kMargin = 1.0 / 512.0;

// Rectangles of the given sizes, one island each, all with their lower-left corner at the origin:
// every island overlaps every other before the pack.
F::SFaceList Rectangles(const std::vector<std::pair<double, double>>& sizes)
{
  F::SFaceList out;
  for (const auto& [w, h] : sizes) {
    const unsigned int base = unsigned(out.points.size());
    out.points.insert(out.points.end(), {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}});
    out.polys.push_back({base, base + 1, base + 2, base + 3});
  }
  return out;
}

const std::vector<std::pair<double, double>> kSizes = {{0.5, 0.3}, {0.2, 0.6}, {0.3, 0.3}, {0.1, 0.4},
                                                        {0.25, 0.15}, {0.4, 0.1}, {0.15, 0.15}};

CRef Params(std::initializer_list<std::pair<const char*, CRef>> entries)
{
  CRef params(NJIX::VT_TABLE);
  for (const auto& [key, value] : entries)
    params->Add(key, value);
  return params;
}

CRef Packing(std::initializer_list<std::pair<const char*, CRef>> more = {})
{
  CRef params = Params(more);
  params->Add("Translate", CRef(true));
  return params;
}

CRef Group(CSubMeshGroup& parent, const std::string& name, const std::vector<int>& islandIDs)
{
  CRef group(new CSubMeshGroup(nullptr));
  group->SetInts("IslandIDs") = islandIDs;
  parent.AddChildGroup(name, group);
  return group;
}

class CTaskPackTest : public ::testing::Test
{
protected:
  // A library holding the rectangles, all in the tile "Tile_0_0".
  void Load(const F::SFaceList& faces, const std::vector<int>& tileIslands)
  {
    CMultiMeshUV& mesh = Lib().GetMultiMesh();
    NJIX::NPackFixtures::Build(mesh, faces);
    Tile().SetInts("IslandIDs") = tileIslands;
    NJIX::CDataRepport report;
    Lib().Do(NJIX::NTaskFixtures::InitTask(4), report);
  }
  CMultiMeshUV& Mesh() { return Lib().GetMultiMesh(); }
  CSubMeshGroup& Root() { return Mesh().SetAs<CSubMeshGroup>("RootGroup"); }
  CSubMeshGroup& Tile() { return *Root().FindGroup("Tile_0_0", false); }
  CRef Run(const CRef& params)
  {
    NJIX::CDataRepport report;
    return Lib().Do(CRef(new CTaskPack(params)), report);
  }
  std::vector<CVector3> UVs()
  {
    std::vector<CVector3> uvs;
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v)
      uvs.push_back(Mesh().GetVert(v).GetUVW());
    return uvs;
  }
  CBox2D IslandBox(unsigned int island) { return Mesh().GetSubMesh(island).GetBox3D("BBoxUV").GetBoxXY(); }
  // Pixels of a 512 x 512 raster of the unit square that two islands share.
  std::size_t Overlaps() { return M::OverlappingPixels(Mesh(), 512); }

  // Starts again with an empty library.
  void Fresh() { m_library = std::make_unique<CTalvoUV>(); }
  CTalvoUV& Lib() { return *m_library; }

private:
  std::unique_ptr<CTalvoUV> m_library = std::make_unique<CTalvoUV>();
};

std::vector<int> Ids(int count)
{
  std::vector<int> ids;
  for (int i = 0; i < count; ++i)
    ids.push_back(i);
  return ids;
}

}

// --- one tile

TEST_F(CTaskPackTest, PacksATileApartInsideItsFrameAndReportsCoverage)
{
  Load(Rectangles(kSizes), Ids(int(kSizes.size())));
  ASSERT_GT(Overlaps(), 0u);
  for (const CRef& params : {Packing(), Packing({{"Rotate.Step", CRef(90.0)}, {"MaxMutations", CRef(4)}})}) {
    const CRef output = Run(params);
    EXPECT_EQ(Overlaps(), 0u);
    EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
    // The default layout scaling fits the content to the frame: it touches two sides.
    CBox2D content;
    for (unsigned int island = 0; island < Mesh().GetSubMeshsNB(); ++island)
      content.Grow(IslandBox(island));
    EXPECT_NEAR(content.GetXMin(), kMargin, 1e-9);
    EXPECT_NEAR(content.GetYMin(), kMargin, 1e-9);
    EXPECT_NEAR(std::max(content.GetXMax(), content.GetYMax()), 1 - kMargin, 1e-9);
    const std::vector<double>& coverages = output->GetDoubles("Coverages");
    ASSERT_EQ(coverages.size(), 1u);
    const double frameSide = 1 - 2 * kMargin;
    EXPECT_NEAR(coverages[0], M::AreaInside(Mesh(), CBox2D(0, 1, 0, 1)) / (frameSide * frameSide), 1e-9);
    EXPECT_GT(coverages[0], 0.4);
  }
}

TEST_F(CTaskPackTest, RectanglesThatTileASquareNearlyFillIt)
{
  using Sizes = std::vector<std::pair<double, double>>;
  struct SCase
  {
    const char* name;
    Sizes sizes;
    bool needsTurns; // the pre-orientation stands every rectangle upright
  };
  const SCase cases[] = {
    {"four squares", Sizes(4, {0.5, 0.5}), false},
    {"a bar and two squares", {{0.5, 1.0}, {0.5, 0.5}, {0.5, 0.5}}, false},
    {"four bars", Sizes(4, {1.0, 0.25}), false},
    {"two by two of unequal sizes", {{0.6, 0.6}, {0.4, 0.6}, {0.6, 0.4}, {0.4, 0.4}}, true},
    {"bars and squares of three sizes", {{1.0, 0.5}, {0.5, 0.5}, {0.5, 0.25}, {0.25, 0.25}, {0.25, 0.25}}, true},
  };
  const CRef fixed = Packing({{"SpacingSize", CRef(0.0)}, {"MarginSize", CRef(0.0)}});
  const CRef turning = Packing(
    {{"SpacingSize", CRef(0.0)}, {"MarginSize", CRef(0.0)}, {"Rotate.Step", CRef(90.0)}, {"MaxMutations", CRef(4)}});
  for (const SCase& c : cases)
    for (const bool turns : {false, true}) {
      if (c.needsTurns && !turns)
        continue;
      SCOPED_TRACE(std::string(c.name) + (turns ? ", turning" : ""));
      const CRef& params = turns ? turning : fixed;
      Fresh();
      Load(Rectangles(c.sizes), Ids(int(c.sizes.size())));
      Run(params);
      EXPECT_EQ(Overlaps(), 0u);
      EXPECT_GT(M::AreaInside(Mesh(), CBox2D(0, 1, 0, 1)), 0.95);
    }
}

TEST_F(CTaskPackTest, WithoutTranslateIslandsAreOnlyOrientedAndFitted)
{
  Load(Rectangles(kSizes), Ids(int(kSizes.size())));
  Run(Params({{"Rotate.Mode", CRef(0)}}));
  // No placement: the islands still lie on one another, scaled into the frame together.
  EXPECT_GT(Overlaps(), 0u);
  EXPECT_NEAR(IslandBox(0).GetXMin(), kMargin, 1e-9);
}

TEST_F(CTaskPackTest, RecursionDepthZeroPacksNothingAndOnlyResetsGroupBoxes)
{
  Load(Rectangles(kSizes), {0, 1, 2});
  CRef group = Group(Tile(), "G", {3, 4, 5, 6});
  group->SetBox3D("TopoStable.Box") = CBox3D(5, 6, 5, 6, 0, 0);
  const std::vector<CVector3> before = UVs();
  const CRef output = Run(Packing({{"RecursionDepth", CRef(0)}}));
  EXPECT_EQ(UVs(), before);
  EXPECT_TRUE(output->GetDoubles("Coverages").empty());
  EXPECT_EQ(group->GetBox3D("TopoStable.Box"), group->GetBox3D("BBoxUV"));
}

TEST_F(CTaskPackTest, StackedGroupKeepsItsInsideLayoutAndMovesAsOne)
{
  // Islands 0 and 1 lie on one another inside group G; the others are free in the tile.
  for (const bool stacked : {true, false}) {
    SCOPED_TRACE(stacked ? "stacked" : "not stacked");
    Fresh();
    Load(Rectangles(kSizes), {2, 3, 4, 5, 6});
    CRef group = Group(Tile(), "G", {0, 1});
    if (stacked)
      group->Add("TopoStable.Pack.Stacked", CRef(true));
    // Where island 1 lies, measured in island 0's box.
    const auto relative = [&] {
      const CBox2D a = IslandBox(0);
      const CBox2D b = IslandBox(1);
      return CVector3((b.GetXMin() - a.GetXMin()) / a.GetXDim(), (b.GetYMax() - a.GetYMin()) / a.GetYDim(), 0);
    };
    const CVector3 before = relative();
    // Without turns, so that where island 1 lies in island 0's box stays comparable.
    Run(Packing({{"RecursionDepth", CRef(2)}, {"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(0.0)}}));
    const std::size_t shared = M::OverlappingPixels(Mesh(), 512);
    if (stacked) {
      // Moved and scaled as one piece: the two islands still cover each other, in the same way.
      EXPECT_GT(shared, 0u);
      EXPECT_NEAR((relative() - before).Norm(), 0.0, 1e-9);
    } else {
      EXPECT_EQ(shared, 0u);
    }
  }
}

TEST_F(CTaskPackTest, SelectedModePacksEveryLevel)
{
  Load(Rectangles(kSizes), {2, 3, 4, 5, 6});
  CRef group = Group(Tile(), "G", {0, 1});
  for (unsigned int island = 0; island < Mesh().GetSubMeshsNB(); ++island)
    Mesh().GetSubMesh(island).SetProperty(NJIX::CSubMesh::PROPERTY_SELECTED);
  group->SetBool("TopoStable.Selected") = true;
  // The default depth packs the tiles only; selected mode goes down to group G first.
  const CRef output = Run(Packing({{"WorkingSet", CRef(std::string("Visible&Selected"))}}));
  EXPECT_EQ(output->GetDoubles("Coverages").size(), 2u);
  EXPECT_EQ(Overlaps(), 0u);
}

TEST_F(CTaskPackTest, OutsideSelectedModeTheDefaultDepthPacksTheTilesOnly)
{
  Load(Rectangles(kSizes), {2, 3, 4, 5, 6});
  Group(Tile(), "G", {0, 1});
  const CRef output = Run(Packing());
  EXPECT_EQ(output->GetDoubles("Coverages").size(), 1u);
  // G was moved whole: its two islands still lie on one another.
  EXPECT_GT(Overlaps(), 0u);
}

TEST_F(CTaskPackTest, EachOfFourTilesIsPackedInsideItsOwnSquare)
{
  const std::vector<std::pair<double, double>> sizes(12, {0.3, 0.2});
  Load(Rectangles(sizes), {0, 1, 2});
  const int tiles[3][2] = {{1, 0}, {0, 1}, {1, 1}};
  for (int t = 0; t < 3; ++t) {
    const int u = tiles[t][0];
    const int v = tiles[t][1];
    CRef tile(new CSubMeshGroup(nullptr));
    tile->SetBool("IsTile") = true;
    tile->SetInt("TopoStable.U") = u;
    tile->SetInt("TopoStable.V") = v;
    tile->SetInts("IslandIDs") = {3 * (t + 1), 3 * (t + 1) + 1, 3 * (t + 1) + 2};
    Root().AddChildGroup("Tile_" + std::to_string(u) + "_" + std::to_string(v), tile);
  }
  Run(Packing());
  for (unsigned int island = 0; island < 12; ++island) {
    SCOPED_TRACE(island);
    const int t = int(island) / 3;
    const double u = t == 0 ? 0 : tiles[t - 1][0];
    const double v = t == 0 ? 0 : tiles[t - 1][1];
    const CBox2D box = IslandBox(island);
    EXPECT_GE(box.GetXMin(), u + kMargin - 1e-9);
    EXPECT_LE(box.GetXMax(), u + 1 - kMargin + 1e-9);
    EXPECT_GE(box.GetYMin(), v + kMargin - 1e-9);
    EXPECT_LE(box.GetYMax(), v + 1 - kMargin + 1e-9);
  }
}

// --- stops and errors

TEST_F(CTaskPackTest, AStopInTheSecondTrialKeepsTheFirstTrialsLayout)
{
  // The first trial alone: one order, stopped before the search goes on with more.
  const CRef oneTrial = Packing({{"Rotate.Step", CRef(90.0)}, {"MaxMutations", CRef(1)}});
  Load(Rectangles(kSizes), Ids(int(kSizes.size())));
  Lib().StopAskedCallback = [](const CTalvoUV& lib) { return lib.GetVars().GetIteration() >= 1; };
  Run(oneTrial);
  const std::vector<CVector3> firstTrial = UVs();
  EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
  EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);

  Fresh();
  Load(Rectangles(kSizes), Ids(int(kSizes.size())));
  Lib().StopAskedCallback = [](const CTalvoUV& lib) { return lib.GetVars().GetIteration() >= 1; };
  Run(Packing({{"Rotate.Step", CRef(90.0)}, {"MaxMutations", CRef(4)}}));
  const std::vector<CVector3> stopped = UVs();
  ASSERT_EQ(stopped.size(), firstTrial.size());
  for (std::size_t v = 0; v < stopped.size(); ++v)
    EXPECT_NEAR((stopped[v] - firstTrial[v]).Norm(), 0.0, 1e-12) << "vertex " << v;
}

TEST_F(CTaskPackTest, AStopInTheFirstTrialPlacesNothing)
{
  Load(Rectangles(kSizes), Ids(int(kSizes.size())));
  Run(Params({}));
  const std::vector<CVector3> unplaced = UVs();

  Fresh();
  Load(Rectangles(kSizes), Ids(int(kSizes.size())));
  Lib().StopAskedCallback = [](const CTalvoUV&) { return true; };
  Run(Packing());
  EXPECT_EQ(UVs(), unplaced);
}

TEST_F(CTaskPackTest, BadSettingsAreRefusedBeforeAnyIslandMoves)
{
  Load(Rectangles(kSizes), {0, 1, 2});
  Group(Tile(), "G", {3, 4, 5, 6});
  const std::vector<CVector3> before = UVs();
  const CRef cases[] = {Packing({{"MarginSize", CRef(0.6)}}), Packing({{"Resolution", CRef(0)}}),
                        Packing({{"Resolution", CRef(-1)}, {"Accuracy", CRef(0.0)}}),
                        Packing({{"SpacingSize", CRef(-0.1)}}),
                        Packing({{"RecursionDepth", CRef(2)}, {"MarginSize", CRef(0.6)}})};
  for (const CRef& params : cases) {
    EXPECT_THROW(Run(params), NJIX::CEx);
    EXPECT_EQ(UVs(), before);
  }
  EXPECT_THROW(CTaskPack(Params({{"NoSuchKey", CRef(1)}})), NJIX::CEx);
  EXPECT_THROW(Run(Params({{"RootGroup", CRef(std::string("Islands"))}})), std::bad_cast);
}

// --- layouts that must never overlap

// Single triangles, one island each, all at the origin: sizes cycle through seven steps, and every
// tenth one is a thousand times smaller, far narrower than a slice of the packer.
F::SFaceList Triangles(int count)
{
  F::SFaceList out;
  for (int i = 0; i < count; ++i) {
    const double side = (i % 10 == 9 ? 1e-3 : 1.0) * 0.02 * (1 + i % 7);
    const unsigned int base = unsigned(out.points.size());
    out.points.insert(out.points.end(), {{0, 0, 0}, {side, 0, 0}, {0.3 * side, 0.8 * side, 0}});
    out.polys.push_back({base, base + 1, base + 2});
  }
  return out;
}

// A w x h rectangle turned by angle (radians) about its lower-left corner, then moved to at.
F::SFaceList TurnedRectangle(double w, double h, double angle, const CVector3& at)
{
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  F::SFaceList out;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {w, 0}, {w, h}, {0, h}})
    out.points.push_back(CVector3(at.x + c * x - s * y, at.y + s * x + c * y, 0));
  out.polys.push_back({0, 1, 2, 3});
  return out;
}

// --- trials side by side

// The trials run on the workers; which layout wins depends on the islands and the settings alone:
// the same bytes on 1, 3, 5 and 7 threads, with few islands (laid out in many more orders, and
// searched around the best layout) and with many (coarse column scans), turning or
// not.
TEST_F(CTaskPackTest, TrialsOnTheWorkersGiveTheSameLayoutAtAnyThreadCount)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads() { NJIX::NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  struct SCase
  {
    const char* what;
    F::SFaceList faces;
    int islands;
    CRef params;
  };
  const F::SFaceList bars =
    F::Joined(F::Joined(TurnedRectangle(0.8, 0.1, 0.5, CVector3(0, 0, 0)), TurnedRectangle(0.6, 0.2, 1.1, CVector3(1, 0, 0))),
              Rectangles(kSizes));
  const CRef turns = Packing({{"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(4)}});
  const SCase cases[] = {
    {"turned bars, unoriented, 90-degree turns x 4", bars, int(kSizes.size()) + 2,
     Packing({{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(4)}})},
    {"80 triangles, 90-degree turns x 4", Triangles(80), 80, turns},
    {"80 triangles, 90-degree turns, one order", Triangles(80), 80,
     Packing({{"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(1)}})},
    {"bars around a corner, searched from the best layout at other angles and orders",
     F::Joined(F::Joined(TurnedRectangle(0.8, 0.1, 0.0, CVector3(0, 0, 0)), TurnedRectangle(0.1, 0.7, 0.0, CVector3(0, 0, 0))),
               F::Joined(TurnedRectangle(0.6, 0.1, 0.0, CVector3(0, 0, 0)), Rectangles({{0.3, 0.2}, {0.2, 0.2}}))),
     5, Packing({{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}})},
    {"five rectangles, one order asked, more tried", Rectangles({{0.407, 0.417}, {0.478, 0.206}, {0.26, 0.247},
                                                               {0.534, 0.125}, {0.317, 0.544}}),
     5, Packing({{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CVector3> first;
    for (const unsigned int threads : {1u, 3u, 5u, 7u}) {
      SCOPED_TRACE(threads);
      NJIX::NParallel::Testing::ForcedThreads() = threads;
      Fresh();
      Load(c.faces, Ids(c.islands));
      const CRef output = Run(c.params);
      ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
      EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
      EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
      const std::vector<CVector3> uvs = UVs();
      if (first.empty()) {
        first = uvs;
        continue;
      }
      ASSERT_EQ(uvs.size(), first.size());
      for (std::size_t v = 0; v < uvs.size(); ++v)
        EXPECT_TRUE(uvs[v].x == first[v].x && uvs[v].y == first[v].y && uvs[v].z == first[v].z) << "vertex " << v;
    }
  }
}

// Rectangles of random sides (a fixed generator), laid out in the one order asked: the greedy
// placement swings with how much the free space an element closes off weighs, both ways from
// one layout to the next, so the layout is also made with other weights and the best kept. The
// figures with the weight 1 alone are the cases' own.
TEST_F(CTaskPackTest, OneOrderIsAlsoLaidOutWithOtherWeightsOfTheClosedOffSpace)
{
  struct SCase
  {
    int rectangles;
    unsigned int seed;
    double oneWeight; // the coverage with the weight 1 alone
  };
  const SCase cases[] = {{34, 2, 0.8449}, {40, 7, 0.8379}, {40, 1, 0.8430}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rectangles << " rectangles, seed " << c.seed);
    std::minstd_rand random(c.seed);
    std::vector<std::pair<double, double>> sizes;
    for (int k = 0; k < c.rectangles; ++k) {
      const double u = double(random() % 1000) / 1000.0;
      const double v = double(random() % 1000) / 1000.0;
      sizes.push_back({0.05 + 0.3 * u * u, 0.05 + 0.3 * v * v});
    }
    Fresh();
    Load(Rectangles(sizes), Ids(c.rectangles));
    const CRef output = Run(Packing(
      {{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(1)}}));
    ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
    EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
    EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
    EXPECT_GT(M::AreaInside(Mesh(), CBox2D(0, 1, 0, 1)), c.oneWeight + 0.005);
  }
}

// A long bar and three small squares in a square tile: turned by 90 degrees only, the bar lies
// along a side and the layout fills a strip. With 30-degree steps it may lie across the tile,
// where it takes less of the tile's width, so the whole layout is scaled up further and covers
// more; with 90-degree steps it stays on a step however much that would gain.
TEST_F(CTaskPackTest, ALargeIslandTakesAnAngleAcrossTheTileWhenItsStepAllowsAndThatCoversMore)
{
  struct SCase
  {
    double step;
    double longestOverShortest; // of the bar's box
    double coverage;            // at least (most when below 0)
  };
  // Straight, the bar's box is 20 times as long as wide and the layout covers 0.079 of the tile;
  // turned by 30 degrees, the box is less than twice as long as wide.
  const SCase cases[] = {{90.0, 20.0, -0.08}, {30.0, 3.0, 0.09}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.step);
    Fresh();
    const F::SFaceList faces =
      F::Joined(TurnedRectangle(1.0, 0.05, 0.0, CVector3(0, 0, 0)), Rectangles({{0.1, 0.1}, {0.1, 0.1}, {0.1, 0.1}}));
    Load(faces, Ids(4));
    const CRef output = Run(Packing(
      {{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(c.step)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(1)}}));
    ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
    EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
    EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
    const CBox2D bar = IslandBox(0);
    const double ratio = std::max(bar.GetXDim(), bar.GetYDim()) / std::min(bar.GetXDim(), bar.GetYDim());
    const double coverage = M::AreaInside(Mesh(), CBox2D(0, 1, 0, 1));
    if (c.coverage > 0.0) {
      EXPECT_LT(ratio, c.longestOverShortest);
      EXPECT_GT(coverage, c.coverage);
    } else {
      EXPECT_NEAR(ratio, c.longestOverShortest, 1e-6);
      EXPECT_LT(coverage, -c.coverage);
    }
  }
}

// A few rectangles placed largest box first: the two widest end side by side and the rest rise
// above them into a tall, half-empty layout. With few elements many more orders are tried, and
// one that starts with another element lays them out in a nearly square block.
TEST_F(CTaskPackTest, FewElementsAreLaidOutInMoreOrdersWhenThatCoversMore)
{
  Load(Rectangles({{0.407, 0.417}, {0.478, 0.206}, {0.26, 0.247}, {0.534, 0.125}, {0.317, 0.544}}), Ids(5));
  const CRef output = Run(
    Packing({{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(1)}}));
  ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
  EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
  EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
  // The largest-first order alone covers 0.775 of the tile.
  EXPECT_GT(M::AreaInside(Mesh(), CBox2D(0, 1, 0, 1)), 0.85);
}

// Rectangles of a few sizes at the defaults, whose best layout after the local search is not the
// best there is: a second batch of orders from the same fixed generator, tried after the local
// search, replaces it only by covering more (and is then searched around too), so the sets it
// gains nothing on keep their layout and coverage to the last digit. The figures before are the
// cases' own with one batch.
TEST_F(CTaskPackTest, FewElementsAreLaidOutInASecondBatchOfOrdersThatOnlyReplacesByCoveringMore)
{
  using Sizes = std::vector<std::pair<double, double>>;
  struct SCase
  {
    const char* what;
    Sizes sizes;
    double before;
    double gain; // at least
  };
  const SCase cases[] = {
    {"nine rectangles",
     {{0.498, 0.280}, {0.175, 0.193}, {0.262, 0.325}, {0.261, 0.239}, {0.169, 0.146}, {0.345, 0.255},
      {0.416, 0.266}, {0.321, 0.261}, {0.089, 0.052}},
     0.858866, 0.05},
    {"ten rectangles, no gain",
     {{0.245, 0.116}, {0.350, 0.169}, {0.181, 0.281}, {0.416, 0.335}, {0.129, 0.077}, {0.490, 0.261},
      {0.185, 0.113}, {0.284, 0.093}, {0.425, 0.060}, {0.507, 0.287}},
     0.901569, 0.0},
    {"eleven rectangles",
     {{0.240, 0.077}, {0.515, 0.178}, {0.384, 0.273}, {0.192, 0.318}, {0.301, 0.280}, {0.299, 0.101},
      {0.241, 0.266}, {0.138, 0.206}, {0.220, 0.106}, {0.324, 0.218}, {0.496, 0.126}},
     0.866711, 0.02},
    {"six rectangles, no gain",
     {{0.498, 0.217}, {0.357, 0.223}, {0.253, 0.090}, {0.143, 0.122}, {0.145, 0.225}, {0.348, 0.202}}, 0.900977, 0.0},
    {"another ten rectangles, no gain",
     {{0.068, 0.082}, {0.111, 0.157}, {0.299, 0.234}, {0.140, 0.118}, {0.434, 0.280}, {0.485, 0.173},
      {0.241, 0.245}, {0.218, 0.307}, {0.518, 0.106}, {0.524, 0.326}},
     0.890142, 0.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Load(Rectangles(c.sizes), Ids(int(c.sizes.size())));
    const CRef output = Run(Packing());
    ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
    EXPECT_EQ(Overlaps(), 0u);
    EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
    const double coverage = M::AreaInside(Mesh(), CBox2D(0, 1, 0, 1));
    if (c.gain > 0.0)
      EXPECT_GT(coverage, c.before + c.gain);
    else
      EXPECT_NEAR(coverage, c.before, 1e-6);
  }
}

// Few elements at 15-degree steps whose best layout the searches before may leave loose: a bar
// across the tile, two bars side by side, bars and rectangles around a corner. From the best
// layout, the largest turning elements are held at other angles of their steps, closer and closer
// to the one each took, and neighbouring large ones exchanged in the order; only a layout that
// covers more replaces it, so no case loses and the corner gains. The figures before are the
// cases' own without that search.
TEST_F(CTaskPackTest, FewElementsAreSearchedAroundTheirBestLayout)
{
  struct SCase
  {
    const char* what;
    F::SFaceList faces;
    int islands;
    double before;
    double gain; // at least
  };
  const SCase cases[] = {
    {"a long bar and three squares",
     F::Joined(TurnedRectangle(1.0, 0.05, 0.0, CVector3(0, 0, 0)), Rectangles({{0.1, 0.1}, {0.1, 0.1}, {0.1, 0.1}})), 4,
     0.1440, 0.0},
    {"two long bars and a square",
     F::Joined(F::Joined(TurnedRectangle(1.0, 0.06, 0.0, CVector3(0, 0, 0)), TurnedRectangle(0.9, 0.06, 0.0, CVector3(0, 0, 0))),
               Rectangles({{0.15, 0.15}})),
     3, 0.2282, 0.0},
    {"an L and bars", F::Joined(F::Joined(TurnedRectangle(0.8, 0.1, 0.0, CVector3(0, 0, 0)), TurnedRectangle(0.1, 0.7, 0.0, CVector3(0, 0, 0))),
                                F::Joined(TurnedRectangle(0.6, 0.1, 0.0, CVector3(0, 0, 0)), Rectangles({{0.3, 0.2}, {0.2, 0.2}}))),
     5, 0.5941, 0.004},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Load(c.faces, Ids(c.islands));
    const CRef output = Run(
      Packing({{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(15.0)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(1)}}));
    ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
    EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
    EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
    const double coverage = M::AreaInside(Mesh(), CBox2D(0, 1, 0, 1));
    EXPECT_GE(coverage, c.before + c.gain - 5e-5);
  }
}

// Right triangles with legs 1:2, one island each, of a few sizes and turned every which way: the
// pre-orientation stands each upright and the placement may turn them only by its angles.
F::SFaceList LegTriangles(int count)
{
  F::SFaceList out;
  for (int i = 0; i < count; ++i) {
    const double a = 0.1 * (1.0 + 0.15 * (i % 5));
    const double turn = 0.7 * i;
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    const unsigned int base = unsigned(out.points.size());
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {a, 0}, {0, 2 * a}})
      out.points.push_back(CVector3(c * x - s * y, c * y + s * x, 0));
    out.polys.push_back({base, base + 1, base + 2});
  }
  return out;
}

// The turn of island i's triangle (points 3i to 3i + 2) from before to after, in degrees within
// [0, 360); NaN when its two sides turned by different angles (a mirror or a shear).
double TurnOf(const std::vector<CVector3>& before, const std::vector<CVector3>& after, unsigned int i)
{
  const auto turn = [&](unsigned int from, unsigned int to) {
    const CVector3 b = before[to] - before[from];
    const CVector3 a = after[to] - after[from];
    const double degrees = (std::atan2(a.y, a.x) - std::atan2(b.y, b.x)) * 180.0 / M_PI;
    return std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
  };
  const double first = turn(3 * i, 3 * i + 1);
  const double second = turn(3 * i, 3 * i + 2);
  const double apart = std::fabs(first - second);
  return std::min(apart, 360.0 - apart) < 1e-6 ? first : std::numeric_limits<double>::quiet_NaN();
}

// Every placed island is turned from its pre-oriented UVs (the same pack without placement) by one
// of the angles its settings allow: the step's angles within the range, or none when the step is 0
// or the island may not turn (an edge constrained along U). The few-element searches try many more
// layouts than the step's, and each must keep to those angles.
TEST_F(CTaskPackTest, PlacedIslandsTurnOnlyByTheAnglesTheirSettingsAllow)
{
  struct SCase
  {
    const char* what;
    CRef params;
    double max;
    double step;
    bool constrained; // island 0 may not turn
  };
  const SCase cases[] = {
    {"no step", Packing({{"Rotate.Step", CRef(0.0)}}), 360.0, 0.0, false},
    {"90-degree turns x 4", Packing({{"Rotate.Step", CRef(90.0)}, {"MaxMutations", CRef(4)}}), 360.0, 90.0, false},
    {"90-degree turns, unoriented",
     Packing({{"Rotate.Mode", CRef(0)}, {"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}}), 360.0, 90.0, false},
    {"45-degree turns", Packing({{"Rotate.Step", CRef(45.0)}}), 360.0, 45.0, false},
    {"45-degree turns up to 90", Packing({{"Rotate.Step", CRef(45.0)}, {"Rotate.Max", CRef(90.0)}}), 90.0, 45.0, false},
    {"5-degree turns up to 90", Packing({{"Rotate.Step", CRef(5.0)}, {"Rotate.Max", CRef(90.0)}}), 90.0, 5.0, false},
    {"90-degree turns, one island held", Packing({{"Rotate.Step", CRef(90.0)}}), 360.0, 90.0, true},
  };
  constexpr int kIslands = 8;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CVector3> uvs[2];
    for (const bool place : {false, true}) {
      Fresh();
      Load(LegTriangles(kIslands), Ids(kIslands));
      if (c.constrained) {
        const auto& islandOf = Mesh().GetEdgeGlobIDToDoubleSubID();
        for (unsigned int e = 0; e < Mesh().GetEdgesNB(); ++e)
          if (islandOf.at(e).SubMeshID == 0)
            Mesh().GetEdge(e).SetProperty(NJIX::CEdgeUV::PROPERTY_CONSTRAINED_H);
      }
      CRef params(c.params->Clone());
      if (!place)
        params->Remove("Translate");
      const CRef output = Run(params);
      ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
      uvs[place] = UVs();
    }
    EXPECT_EQ(Overlaps(), 0u);
    for (unsigned int i = 0; i < kIslands; ++i) {
      const double turn = TurnOf(uvs[0], uvs[1], i);
      double off = std::numeric_limits<double>::infinity();
      const double step = c.constrained && i == 0 ? 0.0 : c.step;
      for (double angle = 0.0; angle <= (step > 0.0 ? c.max + 1e-9 : 0.0); angle += (step > 0.0 ? step : 1.0))
        off = std::min({off, std::fabs(turn - angle), std::fabs(turn - angle + 360.0), std::fabs(turn - angle - 360.0)});
      EXPECT_LT(off, 1e-6) << "island " << i << " turned by " << turn << " degrees";
    }
  }
}

// After any of the searches the islands keep the spacing between them, measured on a raster of
// the tile (pixel centres of two islands closer than 0.9 of the spacing), and the margin to the
// tile's sides: few rectangles (many orders tried), rectangles with turns and trials, many
// triangles; the root group's spacing and a wider one.
// The gap measure the spacing tests rest on: side to side between the islands' outlines, a
// side two triangles of one island share left out, pairs beyond the reach left out.
TEST_F(CTaskPackTest, IslandGapsMeasureBetweenTheOutlines)
{
  struct SCase
  {
    const char* what;
    CVector3 offset; // of the second island's lower-left corner from the first's upper-right
    bool measured;
    double distance;
  };
  const SCase cases[] = {
    {"side by side", {0.25, -1.0, 0.0}, true, 0.25},
    {"corner to corner", {0.3, 0.4, 0.0}, true, 0.5},
    {"one above the other", {-1.5, 0.1, 0.0}, true, 0.1},
    {"overlapping", {-0.5, -0.5, 0.0}, true, 0.0},
    {"beyond the reach", {0.8, 0.0, 0.0}, false, 0.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // Island 0: two unit quads side by side, [0, 2] x [0, 1] (their shared side is no outline);
    // island 1: a unit quad.
    F::SFaceList faces;
    faces.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    faces.polys = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    const CVector3 o = CVector3(2, 1, 0) + c.offset;
    faces.points.insert(faces.points.end(), {o, o + CVector3(1, 0, 0), o + CVector3(1, 1, 0), o + CVector3(0, 1, 0)});
    faces.polys.push_back({6, 7, 8, 9});
    Load(faces, Ids(2));
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
    const std::vector<M::SIslandGap> gaps = M::IslandGaps(Mesh(), 0.6);
    ASSERT_EQ(gaps.size(), c.measured ? 1u : 0u);
    if (c.measured) {
      EXPECT_EQ(gaps[0].a, 0u);
      EXPECT_EQ(gaps[0].b, 1u);
      EXPECT_NEAR(gaps[0].distance, c.distance, 1e-12);
    }
  }
}

TEST_F(CTaskPackTest, PackedIslandsKeepTheSpacingAndTheMargin)
{
  struct SCase
  {
    const char* what;
    F::SFaceList faces;
    int islands;
    double spacing;       // 0: the root group's
    double closestAtMost; // the closest two islands' gap, in spacings
  };
  const F::SFaceList few =
    Rectangles({{0.407, 0.417}, {0.478, 0.206}, {0.26, 0.247}, {0.534, 0.125}, {0.317, 0.544}});
  const SCase cases[] = {
    {"five rectangles", few, 5, 0.0, 1.15},
    {"five rectangles, wide spacing", few, 5, 0.02, 1.15},
    {"seven rectangles", Rectangles(kSizes), int(kSizes.size()), 0.0, 1.15},
    {"80 triangles", Triangles(80), 80, 0.0, 1.15},
  };
  constexpr int kRaster = 1024;
  for (const SCase& c : cases) {
    for (const bool turns : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (turns ? ", 90-degree turns x 4" : ", the root's settings"));
      Fresh();
      Load(c.faces, Ids(c.islands));
      CRef params = turns ? Packing({{"Rotate.Step", CRef(90.0)}, {"Rotate.Max", CRef(360.0)}, {"MaxMutations", CRef(4)}})
                          : Packing();
      if (c.spacing > 0.0)
        params->Add("SpacingSize", CRef(c.spacing));
      const CRef output = Run(params);
      ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
      ASSERT_FALSE(output->Exists("Warning"));
      const double spacing = c.spacing > 0.0 ? c.spacing : Root().GetDouble("TopoStable.Pack.SpacingSize");
      const double margin = Root().GetDouble("TopoStable.Pack.MarginSize");
      EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
      EXPECT_EQ(M::NearPixels(Mesh(), kRaster, 0.9 * spacing * kRaster), 0u);
      EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(margin, 1 - margin, margin, 1 - margin)), 0u);
      // Measured between the outlines themselves, after the layout is scaled to the tile: no two
      // islands closer than the spacing, and the closest pairs not far beyond it.
      double closest = std::numeric_limits<double>::infinity();
      for (const M::SIslandGap& gap : M::IslandGaps(Mesh(), 4.0 * spacing))
        closest = std::min(closest, gap.distance);
      EXPECT_GE(closest, spacing * (1.0 - 1e-9));
      EXPECT_LE(closest, c.closestAtMost * spacing);
    }
  }
}

// However small the elements, however coarse the slices, however large the spacing asked: the
// layout returned never lets two islands overlap, stays in the tile and reports a coverage of at
// most 1. A spacing the tile cannot hold is made smaller, and the output says so.
TEST_F(CTaskPackTest, NoSettingReturnsOverlappingIslands)
{
  struct SCase
  {
    const char* what;
    bool triangles;
    CRef params;
    bool spacingClamped;
  };
  const SCase cases[] = {
    {"one-triangle islands", true, Packing(), false},
    {"one-triangle islands, resolution 1", true, Packing({{"Resolution", CRef(1)}}), false},
    {"one-triangle islands, resolution 2", true, Packing({{"Resolution", CRef(2)}}), false},
    {"one-triangle islands, spacing 0.35", true, Packing({{"SpacingSize", CRef(0.35)}}), true},
    {"rectangles, resolution 1", false, Packing({{"Resolution", CRef(1)}}), false},
    {"rectangles, spacing 2", false, Packing({{"SpacingSize", CRef(2.0)}}), true},
    {"rectangles, spacing 3", false, Packing({{"SpacingSize", CRef(3.0)}}), true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (c.triangles)
      Load(Triangles(120), Ids(120));
    else
      Load(Rectangles(kSizes), Ids(int(kSizes.size())));
    const CRef output = Run(c.params);
    ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
    EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
    EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(0, 1, 0, 1)), 0u);
    const std::vector<double>& coverages = output->GetDoubles("Coverages");
    ASSERT_EQ(coverages.size(), 1u);
    EXPECT_GT(coverages[0], 0.0);
    EXPECT_LE(coverages[0], 1.0);
    EXPECT_EQ(output->Exists("Warning"), c.spacingClamped);
    if (c.spacingClamped) {
      EXPECT_NE(output->GetString("Warning.Msg").find("SpacingSize"), std::string::npos);
    }
  }
}

// After a load of positions only, the islands are in no tile (in no group, or held by the root),
// at mesh scale: the pack files them into the reference tile and lays them out there; undo takes
// the filing back.
TEST_F(CTaskPackTest, IslandsInNoTileArePackedIntoTheReferenceTile)
{
  for (const bool heldByRoot : {false, true}) {
    SCOPED_TRACE(heldByRoot);
    Fresh();
    Load(F::Moved(Rectangles(kSizes), CVector3(5, -3, 0)), {});
    if (heldByRoot)
      Root().SetInts("IslandIDs") = Ids(int(kSizes.size()));
    const CRef output = Run(Packing());
    ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
    EXPECT_EQ(Tile().GetInts("IslandIDs"), Ids(int(kSizes.size())));
    EXPECT_TRUE(Root().GetInts("IslandIDs").empty());
    EXPECT_EQ(M::UVsOutside(Mesh(), CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
    EXPECT_EQ(M::OverlappingTrianglePairs(Mesh()), 0u);
    const std::vector<double>& coverages = output->GetDoubles("Coverages");
    ASSERT_EQ(coverages.size(), 1u);
    EXPECT_GT(coverages[0], 0.4);
    NJIX::CDataRepport report;
    Lib().Undo(report);
    EXPECT_TRUE(Tile().GetInts("IslandIDs").empty());
    EXPECT_EQ(Root().GetInts("IslandIDs").size(), heldByRoot ? kSizes.size() : 0u);
  }
}

// UVs that are not finite, or too large for their areas to be counted, cannot be packed: the pack
// says so and moves nothing.
TEST_F(CTaskPackTest, UVsThatAreNotFiniteOrOverflowAreRefused)
{
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308}) {
    SCOPED_TRACE(bad);
    Fresh();
    Load(Rectangles(kSizes), Ids(int(kSizes.size())));
    Mesh().GetSubMesh(2).GetVert(1).SetUVW(bad, 0.5, 0.0);
    const std::vector<CVector3> before = UVs();
    const CRef output = Run(Packing());
    EXPECT_TRUE(CTalvoUV::HasError(output));
    const std::vector<CVector3> after = UVs();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t v = 0; v < after.size(); ++v) {
      if (std::isfinite(before[v].x)) {
        EXPECT_EQ(after[v], before[v]) << v;
      }
    }
  }
}

// In selected mode only the selected islands in no tile are filed and packed: an unselected one
// stays out of the tile, so the fit of the tile's layout leaves it where it lies.
TEST_F(CTaskPackTest, SelectedModeFilesOnlyTheSelectedLooseIslands)
{
  Load(F::Joined(Rectangles({{0.5, 0.3}, {0.2, 0.6}}), F::Moved(Rectangles({{0.4, 0.4}}), CVector3(5, -3, 0))), {});
  Root().SetInts("IslandIDs") = Ids(3);
  Mesh().GetSubMesh(0).SetProperty(NJIX::CSubMesh::PROPERTY_SELECTED);
  Mesh().GetSubMesh(1).SetProperty(NJIX::CSubMesh::PROPERTY_SELECTED);
  const CBox2D apart = IslandBox(2);
  const CRef output = Run(Packing({{"WorkingSet", CRef(std::string("Visible&Selected"))},
                                   {"LayoutScalingMode", CRef(int(NJIX::PACK_LAYOUT_SCALING_FIT))}}));
  ASSERT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
  EXPECT_EQ(Tile().GetInts("IslandIDs"), (std::vector<int>{0, 1}));
  EXPECT_EQ(Root().GetInts("IslandIDs"), (std::vector<int>{2}));
  EXPECT_EQ(IslandBox(2).GetXMin(), apart.GetXMin());
  EXPECT_EQ(IslandBox(2).GetYMin(), apart.GetYMin());
  EXPECT_EQ(IslandBox(2).GetXMax(), apart.GetXMax());
  for (const unsigned int island : {0u, 1u}) {
    const CBox2D box = IslandBox(island);
    EXPECT_GE(box.GetXMin(), 0.0);
    EXPECT_LE(box.GetXMax(), 1.0);
    EXPECT_GE(box.GetYMin(), 0.0);
    EXPECT_LE(box.GetYMax(), 1.0);
  }
}

// --- layout scaling

TEST_F(CTaskPackTest, PostScalingMovesFitsOrStretchesTheContentIntoTheFrame)
{
  struct SCase
  {
    int mode;
    CBox2D expected;
  };
  // Content: the union of a 0.25 x 0.5 rectangle at (2, 2) and the others there too.
  const SCase cases[] = {{0, CBox2D(2, 2.25, 2, 2.5)},
                         {1, CBox2D(0, 0.25, 0, 0.5)},
                         {2, CBox2D(0, 0.5, 0, 1)},
                         {3, CBox2D(0, 1, 0, 1)}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mode);
    Fresh();
    Load(F::Moved(Rectangles({{0.25, 0.5}, {0.1, 0.1}}), CVector3(2, 2, 0)), {0, 1});
    const double factor = CTaskPack::PostScaling(Lib(), NJIX::E_PACK_LAYOUT_SCALING_MODES(c.mode),
                                                 Root().GetRef("Children.Tile_0_0"), CBox3D(0, 1, 0, 1, 0, 0),
                                                 NJIX::IWS_VISIBLE);
    const CBox2D box = IslandBox(0);
    EXPECT_NEAR(box.GetXMin(), c.expected.GetXMin(), 1e-12);
    EXPECT_NEAR(box.GetXMax(), c.expected.GetXMax(), 1e-12);
    EXPECT_NEAR(box.GetYMin(), c.expected.GetYMin(), 1e-12);
    EXPECT_NEAR(box.GetYMax(), c.expected.GetYMax(), 1e-12);
    EXPECT_NEAR(factor, c.expected.GetXDim() * c.expected.GetYDim() / (0.25 * 0.5), 1e-12);
  }
}

// --- real islands

// A pack keeps each island's shape: a flat island folded over itself is named in the output, the
// answers are kept on the islands through the pack's moves (so a second pack searches nothing),
// and the answer does not depend on the thread count.
TEST_F(CTaskPackTest, NamesTheFlatIslandsThatOverlapThemselvesAndKeepsTheAnswers)
{
  struct SRestoreThreads
  {
    ~SRestoreThreads() { NJIX::NParallel::Testing::ForcedThreads() = 0; }
  } restore;
  // Island 0 a clean rectangle, 1 a ribbon wound one and a half turns, 2 one wound half a turn.
  const F::SFaceList faces = F::Joined(F::Joined(Rectangles({{0.5, 0.3}}), F::Moved(F::SpiralStrip(30, 1.5), {4, 0, 0})),
                                       F::Moved(F::SpiralStrip(10, 0.5), {8, 0, 0}));
  // With a display listening, the pack shows its better trials and puts the UVs back after each.
  for (const auto& [threads, shown] : {std::pair{1u, false}, std::pair{3u, false}, std::pair{3u, true}}) {
    SCOPED_TRACE(testing::Message() << threads << " threads" << (shown ? ", trials shown" : ""));
    NJIX::NParallel::Testing::ForcedThreads() = threads;
    Fresh();
    if (shown)
      Lib().SendDataCallback = [](const std::string&, CRef) {};
    Load(faces, {0, 1, 2});
    ASSERT_EQ(Mesh().GetSubMeshsNB(), 3u);
    const auto own = [this] { return NJIX::NGeoTopo::MeshTools::PolygonOverlaps(Mesh().GetSubMesh(1), false, 0).size(); };
    const std::size_t ownBefore = own();
    ASSERT_GT(ownBefore, 0u);
    const CRef first = Run(Packing());
    ASSERT_FALSE(CTalvoUV::HasError(first)) << CTalvoUV::GetErrorString(first);
    EXPECT_EQ(first->GetInts("SelfOverlappingIslandIDs"), std::vector<int>{1});
    EXPECT_EQ(own(), ownBefore);
    for (unsigned int island = 0; island < 3; ++island)
      EXPECT_EQ(Mesh().GetSubMesh(island).KnownOwnOverlap(), std::optional<bool>(island == 1)) << island;
    // The second pack reads the kept answers: a wrong one planted there is what it says.
    Mesh().GetSubMesh(1).KeepOwnOverlap(false);
    Mesh().GetSubMesh(2).KeepOwnOverlap(true);
    EXPECT_EQ(Run(Packing())->GetInts("SelfOverlappingIslandIDs"), std::vector<int>{2});
    // A vertex moved makes the island searched again.
    Mesh().GetVert(Mesh().GetSubMesh(2).GetVertGlobID(0)).SetUVW(Mesh().GetSubMesh(2).GetVert(1).GetUVW() * 0.999);
    Mesh().GetSubMesh(1).KeepOwnOverlap(true);
    EXPECT_EQ(Run(Packing())->GetInts("SelfOverlappingIslandIDs"), std::vector<int>{1});
  }
  // Islands never unfolded (W not 0) are not searched: a pack lays out their projection as it is.
  Fresh();
  F::SFaceList tilted = F::SpiralStrip(30, 1.5);
  for (CVector3& p : tilted.points)
    p.z = 0.2 * p.x;
  Load(tilted, {0});
  ASSERT_FALSE(Mesh().GetSubMesh(0).IsFlat());
  EXPECT_TRUE(Run(Packing())->GetInts("SelfOverlappingIslandIDs").empty());
  EXPECT_FALSE(Mesh().GetSubMesh(0).KnownOwnOverlap().has_value());
}

TEST(CTaskPackSeamedTest, SeamedIslandsPackWithoutOverlapInsideTheTile)
{
  const std::filesystem::path folder = M::SeamedFolder();
  if (!std::filesystem::is_directory(folder))
    GTEST_SKIP() << folder << " is absent";
  const std::filesystem::path work =
    std::filesystem::temp_directory_path() / ("talvo_pack_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  for (const char* file : {"spot_low_resolution.obj.xz", "wingnut.obj.xz"}) {
    SCOPED_TRACE(file);
    const std::string obj = M::Decompress(folder / file, work);
    ASSERT_FALSE(obj.empty());
    CTalvoUV library;
    ASSERT_EQ(M::LoadSeamed(obj, library.GetMultiMesh()), "");
    NJIX::CDataRepport report;
    library.Do(NJIX::NTaskFixtures::InitTask(2), report);
    library.Do(CRef(new CTaskPack(Packing())), report);
    const CMultiMeshUV& mesh = library.GetMultiMesh();
    EXPECT_EQ(M::OverlappingPixels(mesh, 2048), 0u);
    EXPECT_EQ(M::UVsOutside(mesh, CBox2D(kMargin, 1 - kMargin, kMargin, 1 - kMargin)), 0u);
    EXPECT_GT(M::AreaInside(mesh, CBox2D(0, 1, 0, 1)), 0.4);
  }
  std::filesystem::remove_all(work);
}
