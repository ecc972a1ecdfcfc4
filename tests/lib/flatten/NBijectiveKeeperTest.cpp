#include "lib/flatten/NBijectiveKeeper.h"

#include "lib/flatten/CIsoMap.h"

#include "tests/lib/flatten/IslandFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace NJIX {
namespace {

using namespace NBijectiveKeeper;

class NBijectiveKeeperTest : public ::testing::Test {
protected:
  CSubMesh& Island() { return library.GetMultiMesh().GetSubMesh(0); }
  CTalvoUV library;
};

// One triangle (0,0) (1,0) (0,1); the target moves its third corner to (0, -0.65), so the triangle
// flips between samples 5/9 and 6/9.
TEST_F(NBijectiveKeeperTest, FlipBeyondFiveNinthsCutsTheStep)
{
  NFixtures::SFaceList faces;
  faces.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  faces.polys = {{0, 1, 2}};
  NIslandFixtures::Load(library, faces);
  const CFVector x0 = CIsomap::GetPositions(Island());
  const unsigned int moved = Island().GetVertSubIDFromGlobID(2);
  CFVector xT = x0;
  xT[2 * moved + 1] = -0.65;

  struct SCase { const char* name; unsigned int modes; double expected; };
  const SCase cases[] = {
    {"cut", BIJKEEPER_FUSE_GROUPS | BIJKEEPER_TRIANGLE_FLIPS, 0.8 * 5.0 / 9.0},
    {"keep scanning", BIJKEEPER_FUSE_GROUPS | BIJKEEPER_TRIANGLE_FLIPS | BIJKEEPER_KEEP_SCANNING, 5.0 / 9.0},
    {"nothing tested", 0, 1.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGroupList groups;
    CFVector x;
    const double t = BijectiveKeeper(Island(), x, xT, x0, groups, {}, 0.0, {}, c.modes);
    EXPECT_DOUBLE_EQ(t, c.expected);
    for (std::size_t k = 0; k < x0.Size(); ++k)
      EXPECT_NEAR(x[k], t * xT[k] + (1 - t) * x0[k], 1e-15);
    if (c.modes & BIJKEEPER_TRIANGLE_FLIPS) {
      ASSERT_EQ(groups.size(), 1u);
      EXPECT_EQ(groups[0], (std::unordered_set<unsigned int>{0, 1, 2}));
    } else {
      EXPECT_TRUE(groups.empty());
    }
  }
}

TEST_F(NBijectiveKeeperTest, FlipAlreadyThereIsNoFault)
{
  NFixtures::SFaceList faces;
  faces.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  faces.polys = {{0, 1, 2}};
  NIslandFixtures::Load(library, faces);
  CFVector x0 = CIsomap::GetPositions(Island());
  const unsigned int moved = Island().GetVertSubIDFromGlobID(2);
  x0[2 * moved + 1] = -1.0;
  CFVector xT = x0;
  xT[2 * moved + 1] = -2.0;
  CFlipSet reference;
  ASSERT_EQ(TriangleFlips(Island(), x0, reference), 1u);
  CGroupList groups;
  CFVector x;
  EXPECT_EQ(BijectiveKeeper(Island(), x, xT, x0, groups, {}, 0.0, reference,
                            BIJKEEPER_FUSE_GROUPS | BIJKEEPER_TRIANGLE_FLIPS),
            1.0);
  EXPECT_TRUE(groups.empty());
}

TEST(NBijectiveKeeperFusion, ChainsOfSharedVerticesMerge)
{
  CGroupList groups = {{5, 9}, {20, 21}};
  GroupsFusion({{1, 2, 3}, {3, 4, 5}}, groups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::unordered_set<unsigned int>{1, 2, 3, 4, 5, 9}));
  EXPECT_EQ(groups[1], (std::unordered_set<unsigned int>{20, 21}));

  CGroupList none;
  GroupsFusion({{7, 7, 8}}, none);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (std::unordered_set<unsigned int>{7, 8}));
}

// All-pairs reference of the border test over every loop, closing sides included.
CPairSet AllPairs(const CBorderLoops& loops, const CFVector& x, double threshold)
{
  CPairSet pairs;
  auto point = [&x](unsigned int v) { return CVector2(x[2 * v], x[2 * v + 1]); };
  for (unsigned int s = 0; s < loops.SidesNB(); ++s)
    for (unsigned int t = s + 1; t < loops.SidesNB(); ++t) {
      bool closeness = true;
      if (loops.LoopOf(s) == loops.LoopOf(t)) {
        const unsigned int size = loops.loopStart[loops.LoopOf(s) + 1] - loops.loopStart[loops.LoopOf(s)];
        const unsigned int apart = std::min(t - s, size - (t - s));
        if (apart < 2)
          continue;
        closeness = apart >= 4;
      }
      const CVector2 a0 = point(loops.SideBegin(s)), a1 = point(loops.SideEnd(s));
      const CVector2 b0 = point(loops.SideBegin(t)), b1 = point(loops.SideEnd(t));
      CVector2 hit;
      if (NGeo::SegmentIntersection(a0, a1, b0, b1, hit) >= 0 ||
          (closeness && threshold > 0 && NGeo::SegmentDistance(a0, a1, b0, b1) < threshold))
        pairs.emplace(s, t);
    }
  return pairs;
}

// A 6 x 6 grid with the middle 2 x 2 quads removed: an opening of 24 vertices and a hole of 8.
NFixtures::SFaceList GridWithHole()
{
  NFixtures::SFaceList grid = NFixtures::QuadGrid(6, 6);
  NFixtures::SFaceList out;
  out.points = grid.points;
  for (unsigned int k = 0; k < grid.polys.size(); ++k) {
    const unsigned int i = k % 6, j = k / 6;
    if (!(i >= 2 && i < 4 && j >= 2 && j < 4))
      out.polys.push_back(grid.polys[k]);
  }
  return out;
}

TEST_F(NBijectiveKeeperTest, BorderTestCoversClosingSidesAndHoles)
{
  NIslandFixtures::Load(library, GridWithHole());
  const CBorderLoops loops = BorderLoops(Island());
  ASSERT_EQ(loops.loopStart.size(), 3u);
  const unsigned int openingSize = loops.loopStart[1];
  EXPECT_EQ(openingSize, 24u);
  EXPECT_EQ(loops.loopStart[2] - loops.loopStart[1], 8u);

  const CFVector rest = CIsomap::GetPositions(Island());
  CPairSet pairs;
  EXPECT_EQ(BorderIntersection(Island(), rest, pairs, 0.0), 0u);
  EXPECT_EQ(BorderIntersection(Island(), rest, pairs, 0.5), 0u);

  // The opening's first vertex pulled across the grid: the closing side (last to first) crosses.
  CFVector pulled = rest;
  const unsigned int first = loops.verts[0];
  pulled[2 * first] = 3.2;
  pulled[2 * first + 1] = 7.5 - pulled[2 * first + 1];
  BorderIntersection(loops, pulled, pairs, 0.0);
  EXPECT_EQ(pairs, AllPairs(loops, pulled, 0.0));
  EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
    return p.first == openingSize - 1 || p.second == openingSize - 1;
  }));

  // A hole vertex pushed out through the outer border: pairs between the two loops.
  CFVector pushed = rest;
  const unsigned int holeVertex = loops.verts[loops.loopStart[1]];
  pushed[2 * holeVertex] = -1.0;
  BorderIntersection(loops, pushed, pairs, 0.0);
  EXPECT_EQ(pairs, AllPairs(loops, pushed, 0.0));
  EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
    return loops.LoopOf(p.first) != loops.LoopOf(p.second);
  }));

  // Scrambled positions with a contact threshold: the grid finds exactly the all-pairs answer.
  CFVector scrambled = rest;
  for (std::size_t k = 0; k < scrambled.Size(); ++k)
    scrambled[k] += 2.5 * std::sin(12.9898 * double(k) + 78.233);
  for (const double threshold : {0.0, 0.3, 1.5}) {
    SCOPED_TRACE(threshold);
    BorderIntersection(loops, scrambled, pairs, threshold);
    EXPECT_EQ(pairs, AllPairs(loops, scrambled, threshold));
    EXPECT_FALSE(pairs.empty());
  }
}

// The keeper's shape for a room space: the chords and border box vertices only when the room space
// can leave ThresholdLimit a part in the contact threshold (above 0); with it or without, the keeper
// takes the same steps and reports the same groups as over the whole shape.
TEST_F(NBijectiveKeeperTest, KeeperShapeLeavesOutOnlyWhatTheRoomSpaceNeverReads)
{
  // A 4 x 4 grid without its middle 2 x 2 quads: a ring one quad wide, whose inner edges join the
  // opening to the hole.
  NFixtures::SFaceList grid = NFixtures::QuadGrid(4, 4), ring;
  ring.points = grid.points;
  for (unsigned int k = 0; k < grid.polys.size(); ++k)
    if (const unsigned int i = k % 4, j = k / 4; !(i >= 1 && i < 3 && j >= 1 && j < 3))
      ring.polys.push_back(grid.polys[k]);
  NIslandFixtures::Load(library, ring);
  const CIslandShape whole = IslandShape(Island(), true);
  ASSERT_FALSE(whole.chords.empty());
  const CFVector x0 = CIsomap::GetPositions(Island());
  // The hole's first vertex pushed toward the outer border, the rest wobbled.
  CFVector xT = x0;
  for (std::size_t k = 0; k < xT.Size(); ++k)
    xT[k] += 0.3 * std::sin(12.9898 * double(k) + 78.233);
  const unsigned int holeVertex = whole.loops.verts[whole.loops.loopStart[1]];
  xT[2 * holeVertex] = -0.6;
  const unsigned int modes[] = {
    BIJKEEPER_FUSE_GROUPS | BIJKEEPER_TRIANGLE_FLIPS | BIJKEEPER_BORDER_CROSSINGS,
    BIJKEEPER_FUSE_GROUPS | BIJKEEPER_TRIANGLE_FLIPS | BIJKEEPER_BORDER_CROSSINGS | BIJKEEPER_KEEP_SCANNING,
    BIJKEEPER_FUSE_GROUPS | BIJKEEPER_BORDER_CROSSINGS};
  for (const double roomSpace : {0.0, -0.5, 0.2, 5.0}) {
    SCOPED_TRACE(roomSpace);
    const CIslandShape shape = KeeperShape(Island(), roomSpace);
    EXPECT_EQ(shape.corners, whole.corners);
    EXPECT_EQ(shape.loops.verts, whole.loops.verts);
    EXPECT_EQ(shape.loops.loopStart, whole.loops.loopStart);
    EXPECT_EQ(shape.chords.empty(), roomSpace <= 0.0);
    if (roomSpace > 0.0) {
      EXPECT_EQ(shape.chords, whole.chords);
      EXPECT_EQ(shape.borderVerts, whole.borderVerts);
    }
    for (const unsigned int mode : modes) {
      SCOPED_TRACE(mode);
      CGroupList groups, wholeGroups;
      CFVector x, wholeX;
      EXPECT_EQ(BijectiveKeeper(shape, x, xT, x0, groups, {}, roomSpace, {}, mode),
                BijectiveKeeper(whole, wholeX, xT, x0, wholeGroups, {}, roomSpace, {}, mode));
      EXPECT_EQ(groups, wholeGroups);
      EXPECT_EQ(std::vector<double>(x.begin(), x.end()), std::vector<double>(wholeX.begin(), wholeX.end()));
    }
  }
}

TEST_F(NBijectiveKeeperTest, NewCrossingLimitsTheStepAndReportsBothSides)
{
  NIslandFixtures::Load(library, GridWithHole());
  const CBorderLoops loops = BorderLoops(Island());
  const CFVector x0 = CIsomap::GetPositions(Island());
  CFVector xT = x0;
  const unsigned int holeVertex = loops.verts[loops.loopStart[1]];
  xT[2 * holeVertex] = -8.0;
  CGroupList groups;
  CFVector x;
  const double t = BijectiveKeeper(Island(), x, xT, x0, groups, {}, 0.0, {},
                                   BIJKEEPER_FUSE_GROUPS | BIJKEEPER_BORDER_CROSSINGS);
  EXPECT_LT(t, 1.0);
  CPairSet pairs;
  EXPECT_EQ(BorderIntersection(loops, x, pairs, 0.0), 0u);
  ASSERT_FALSE(groups.empty());
  EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.count(holeVertex) > 0; }));
}


// The keeper's step equals a sample-by-sample scan written out here: the largest sample before
// the first with a new flip or crossing (times 0.8 after a fault), and the groups of that sample;
// with KEEP_SCANNING the largest sample without a new fault and the groups of the last faulty one.
TEST_F(NBijectiveKeeperTest, StepMatchesASampleBySampleScan)
{
  NIslandFixtures::Load(library, GridWithHole());
  const CIslandShape shape = IslandShape(Island(), true);
  const CFVector start = CIsomap::GetPositions(Island());
  // Partition of the ids of a group list, for comparison.
  auto partition = [](const CGroupList& groups) {
    std::set<std::set<unsigned int>> out;
    for (const auto& group : groups)
      out.insert(std::set<unsigned int>(group.begin(), group.end()));
    return out;
  };
  std::uint32_t seed = 12345;
  auto noise = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24) - 0.5;
  };
  // kick: one vertex per round moves that far on top of the noise (a drag: most triangles move by
  // a small share of their size, a few around the dragged part fold). flipsKnown: every triangle
  // is among the reference flips, so that only the border makes a sample faulty (the flipped ones
  // are reported all the same).
  struct SCase { const char* name; unsigned int modes; double amplitude; bool preFlipped; double kick; bool flipsKnown; };
  constexpr unsigned int kFlips = BIJKEEPER_FUSE_GROUPS | BIJKEEPER_TRIANGLE_FLIPS;
  constexpr unsigned int kBoth = kFlips | BIJKEEPER_BORDER_CROSSINGS;
  constexpr unsigned int kScan = BIJKEEPER_KEEP_SCANNING;
  const SCase cases[] = {
    {"flips, small moves", kFlips, 0.6, false, 0.0, false},
    {"flips, large moves", kFlips, 3.0, false, 0.0, false},
    {"flips already there", kFlips, 1.0, true, 0.0, false},
    {"flips and border", kBoth, 1.2, false, 0.0, false},
    {"tiny moves, one vertex kicked", kFlips, 0.05, false, 2.5, false},
    {"tiny moves, one vertex kicked a little", kFlips, 0.02, false, 0.9, false},
    {"keep scanning, flips", kFlips | kScan, 1.0, false, 0.0, false},
    {"keep scanning, flips already there", kFlips | kScan, 1.0, true, 0.0, false},
    {"keep scanning, flips and border", kBoth | kScan, 1.2, false, 0.0, false},
    {"keep scanning, one vertex kicked", kBoth | kScan, 0.05, false, 2.5, false},
    {"keep scanning, only the border new", kBoth | kScan, 0.05, false, 6.0, true},
  };
  for (const SCase& c : cases)
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      CFVector x0 = start;
      if (c.preFlipped)
        for (std::size_t k = 0; k < x0.Size(); ++k)
          x0[k] += 1.5 * noise();
      CFVector xT = x0;
      for (std::size_t k = 0; k < xT.Size(); ++k)
        xT[k] += c.amplitude * noise();
      if (c.kick > 0.0) {
        const std::size_t vertex = std::size_t(7 + 5 * round) % (x0.Size() / 2);
        xT[2 * vertex] += c.kick * (noise() > 0.0 ? 1.0 : -1.0);
        xT[2 * vertex + 1] += c.kick * noise();
      }
      CFlipSet refFlips;
      TriangleFlips(shape, x0, refFlips);
      if (c.flipsKnown)
        for (unsigned int t = 0; t < shape.corners.size(); ++t)
          refFlips.insert(t);
      CPairSet refPairs;
      const bool border = (c.modes & BIJKEEPER_BORDER_CROSSINGS) != 0;
      const bool keepScanning = (c.modes & BIJKEEPER_KEEP_SCANNING) != 0;
      if (border)
        BorderIntersection(shape.loops, x0, refPairs, 0.0);

      // The scan.
      const double threshold = border ? std::min(0.0, 0.7 * ThresholdLimit(shape, xT)) : 0.0;
      double expected = 0.0;
      std::vector<std::vector<unsigned int>> faults;
      for (unsigned int i = 0; i <= 9; ++i) {
        const double t = i / 9.0;
        CFVector x(x0.Size());
        for (std::size_t k = 0; k < x.Size(); ++k)
          x[k] = t * xT[k] + (1.0 - t) * x0[k];
        std::vector<std::vector<unsigned int>> groups;
        bool faulty = false;
        if (border) {
          CPairSet pairs;
          BorderIntersection(shape.loops, x, pairs, threshold);
          for (const auto& [a, b] : pairs) {
            faulty = faulty || refPairs.find({a, b}) == refPairs.end();
            groups.push_back({shape.loops.SideBegin(a), shape.loops.SideEnd(a), shape.loops.SideBegin(b),
                              shape.loops.SideEnd(b)});
          }
        }
        CFlipSet flips;
        TriangleFlips(shape, x, flips);
        for (const unsigned int tri : flips) {
          faulty = faulty || refFlips.find(tri) == refFlips.end();
          const auto& corners = shape.corners[tri];
          groups.push_back({corners[0], corners[1], corners[2]});
        }
        if (!faulty) {
          expected = t;
          continue;
        }
        faults = groups;
        if (keepScanning)
          continue;
        expected *= 0.8;
        break;
      }
      CGroupList expectedGroups;
      GroupsFusion(faults, expectedGroups);

      CGroupList groups;
      CFVector x;
      EXPECT_EQ(BijectiveKeeper(shape, x, xT, x0, groups, refPairs, 0.0, refFlips, c.modes), expected);
      EXPECT_EQ(partition(groups), partition(expectedGroups));
      ASSERT_EQ(x.Size(), x0.Size());
      for (std::size_t k = 0; k < x.Size(); ++k)
        EXPECT_DOUBLE_EQ(x[k], expected * xT[k] + (1.0 - expected) * x0[k]);
    }
}
}
}
