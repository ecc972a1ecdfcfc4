#include "lib/pack/CSlicedArea.h"

#include "lib/core/CEx.h"
#include "lib/pack/CFrontiers.h"

#include <boost/icl/interval_set.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using NJIX::CBox2D;
using NJIX::CVector2;
using NJIX::NFinalPack::CFrontiers;
using NJIX::NFinalPack::CSlice;
using NJIX::NFinalPack::CSlicedArea;
using NJIX::NFinalPack::SInterval;

namespace {

using Intervals = std::vector<SInterval>;
constexpr double kTop = CSlicedArea::kTop;

std::string Text(const Intervals& intervals)
{
  std::string text;
  for (const SInterval& iv : intervals)
    text.append("[").append(std::to_string(iv.lo)).append(", ").append(std::to_string(iv.hi)).append(") ");
  return text;
}

// Random target columns: `closed` intervals above each other with random gaps, then one open to
// the top.
std::vector<Intervals> RandomTargetColumns(std::mt19937& random, std::size_t columns, int closed)
{
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Intervals> targetColumns(columns);
  for (Intervals& column : targetColumns) {
    double y = 0;
    for (int k = 0; k < closed; ++k) {
      const double lo = y + unit(random);
      const double hi = lo + unit(random);
      column.push_back(SInterval{lo, hi});
      y = hi;
    }
    column.push_back(SInterval{y + unit(random), kTop});
  }
  return targetColumns;
}

void ExpectIntervals(const CSlice& slice, const Intervals& expected)
{
  EXPECT_EQ(slice.GetIntervals(), expected) << "got " << Text(slice.GetIntervals()) << "want " << Text(expected);
}

// A closed polygon, covered on its left: counter-clockwise points give a filled shape,
// clockwise ones a hole in another shape.
void AppendPolygon(CFrontiers& outline, const std::vector<CVector2>& points, int id = 0, int weight = 1)
{
  for (std::size_t i = 0; i < points.size(); ++i)
    outline.AppendSegment(CFrontiers::CSegment{{points[i], points[(i + 1) % points.size()]}, id, weight});
}

CSlice SliceOf(const Intervals& intervals)
{
  CSlice slice;
  slice.Assign(intervals, 0.0);
  return slice;
}

// A target area at the origin whose slices hold the given free intervals.
CSlicedArea Target(double width, const std::vector<Intervals>& columns)
{
  CSlicedArea area(CVector2(0, 0), width);
  for (const Intervals& free : columns)
    area.slices.push_back(SliceOf(free));
  area.box.Grow(CVector2(width * double(columns.size()), 0));
  return area;
}

// An element area of one slice per column, box from (0, 0).
CSlicedArea Element(double width, const std::vector<Intervals>& columns)
{
  CSlicedArea area = Target(width, columns);
  double top = 0;
  for (const Intervals& column : columns)
    for (const SInterval& iv : column)
      top = std::max(top, iv.hi);
  area.box.Grow(CVector2(0, top));
  return area;
}

using IclSet = boost::icl::interval_set<double>;
using IclInterval = boost::icl::interval<double>;

Intervals FromIcl(const IclSet& set)
{
  Intervals out;
  for (const auto& iv : set)
    out.push_back(SInterval{iv.lower(), iv.upper()});
  return out;
}

}

// --- slicing outlines

TEST(CSlicedAreaTest, SlicesOfSimpleShapesAreTheirAnalyticIntervals)
{
  const double w = 0.5;
  CFrontiers square;
  AppendPolygon(square, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  CFrontiers lShape;
  AppendPolygon(lShape, {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  // A square ring: the inner square runs clockwise, a hole one unit tall.
  CFrontiers annulus;
  AppendPolygon(annulus, {{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  AppendPolygon(annulus, {{1, 1}, {1, 2}, {2, 2}, {2, 1}});
  // The same ring with sides of unknown orientation: parity.
  CFrontiers parityAnnulus;
  AppendPolygon(parityAnnulus, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, 0, 0);
  AppendPolygon(parityAnnulus, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, 0, 0);
  const Intervals full2 = {{0, 2}}, low = {{0, 1}}, full3 = {{0, 3}}, ring = {{0, 1}, {2, 3}};
  struct SCase
  {
    const char* name;
    const CFrontiers* outline;
    std::vector<Intervals> slices;
  };
  const SCase cases[] = {
    {"unit square", &square, {low, low, {}}},
    {"L shape", &lShape, {full2, full2, low, low, {}}},
    {"annulus", &annulus, {full3, full3, ring, ring, full3, full3, {}}},
    {"annulus by parity", &parityAnnulus, {full3, full3, ring, ring, full3, full3, {}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSlicedArea area(CVector2(5, 5), 1.0);
    area.Create(*c.outline, w, 0.0);
    EXPECT_EQ(area.sliceWidth, w);
    EXPECT_EQ(area.box.GetXMin(), 0.0);
    ASSERT_EQ(area.slices.size(), c.slices.size());
    for (std::size_t i = 0; i < c.slices.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectIntervals(area.slices[i], c.slices[i]);
      // One slice built alone agrees with the sweep over the whole area.
      CSlice alone;
      alone.Create(*c.outline, (double(i) + 0.5) * w, w);
      ExpectIntervals(alone, c.slices[i]);
    }
  }
}

TEST(CSlicedAreaTest, GapsNarrowerThanTheSliceAreClosed)
{
  CFrontiers annulus;
  AppendPolygon(annulus, {{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  AppendPolygon(annulus, {{1, 1}, {1, 2}, {2, 2}, {2, 1}});
  CSlice slice;
  slice.Create(annulus, 1.5, 1.0);
  ExpectIntervals(slice, {{0, 1}, {2, 3}}); // gap 1: kept
  slice.Create(annulus, 1.5, 1.25);
  ExpectIntervals(slice, {{0, 3}}); // gap 1 < 1.25: closed
}

TEST(CSlicedAreaTest, DoublyCoveredRegionIsFilled)
{
  // One island whose outline overlaps itself: the overlap is covered twice, not a hole.
  CFrontiers covered;
  AppendPolygon(covered, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 7);
  AppendPolygon(covered, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}, 7);
  std::vector<double> ys;
  EXPECT_EQ(covered.Intersections(ys, 1.5), CFrontiers::EProbe::Clean);
  EXPECT_EQ(ys, (std::vector<double>{0, 3}));
  CSlice slice;
  slice.Create(covered, 1.5, 0.5);
  ExpectIntervals(slice, {{0, 3}});
  // Two islands overlapping merge as well; an island inside another's hole counts on its own.
  CFrontiers nested;
  AppendPolygon(nested, {{0, 0}, {5, 0}, {5, 5}, {0, 5}}, 1);
  AppendPolygon(nested, {{1, 1}, {1, 4}, {4, 4}, {4, 1}}, 1);
  AppendPolygon(nested, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, 2);
  EXPECT_EQ(nested.Intersections(ys, 2.5), CFrontiers::EProbe::Clean);
  EXPECT_EQ(ys, (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

TEST(CSlicedAreaTest, ProbeThroughAVertexIsNudgedWithinItsStrip)
{
  // Width 128: probes at 0.5, 1.5, ...; a sliver 0.002 wide whose left side lies on probe 0.
  // Only the nudged probe (0.5 + 128/100000) sees it.
  CFrontiers sliver;
  AppendPolygon(sliver, {{0.5, 0}, {0.502, 0}, {0.502, 1}, {0.5, 1}});
  std::vector<double> ys;
  EXPECT_EQ(sliver.Intersections(ys, 0.5), CFrontiers::EProbe::Touching);
  CSlice slice;
  slice.Create(sliver, 64, 128);
  ExpectIntervals(slice, {{0, 1}});

  // Every nudge that stays in probe 0's strip lands on a segment end, and a square lies further
  // left, outside the slice: the probe gives up instead of wandering into it.
  CFrontiers blocked;
  const double n = 128.0 / 100000.0;
  double x = 0.5, d = n;
  while (std::fabs(x - 0.5) < 0.5) {
    blocked.AppendSegment(CFrontiers::CSegment{{{x, 10}, {x, 10}}, 0, 0});
    x += d;
    d = -2 * d;
  }
  AppendPolygon(blocked, {{-3, 0}, {-0.001, 0}, {-0.001, 1}, {-3, 1}});
  slice.Create(blocked, 64, 128);
  ExpectIntervals(slice, {});
}

TEST(CSlicedAreaTest, OddCrossingCountAddsNothing)
{
  struct SCase
  {
    const char* name;
    int weight;
  };
  for (const SCase c : {SCase{"parity", 0}, SCase{"covered side", 1}}) {
    SCOPED_TRACE(c.name);
    CFrontiers open;
    open.AppendSegment(CFrontiers::CSegment{{{0, 0}, {1, 1}}, 0, c.weight});
    std::vector<double> ys;
    open.Intersections(ys, 0.3);
    EXPECT_EQ(ys.size(), 1u);
    CSlice slice;
    slice.Create(open, 0.5, 1.0);
    EXPECT_TRUE(slice.IsEmpty());
  }
}

TEST(CSlicedAreaTest, SweepAgreesWithSingleProbes)
{
  // Random star polygons, several islands, some overlapping: every slice equals the union of the
  // brute-force probes at the same (nudged) positions, with the narrow gaps closed.
  std::mt19937 random(32);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    CFrontiers outline;
    for (int island = 0; island < 3; ++island) {
      const CVector2 centre(3 * unit(random), 3 * unit(random));
      std::vector<CVector2> star;
      for (int k = 0; k < 12; ++k) {
        const double angle = 2 * M_PI * k / 12;
        const double radius = 0.3 + unit(random);
        star.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
      }
      AppendPolygon(outline, star, island);
    }
    const double w = 0.05 + 0.3 * unit(random);
    CSlicedArea area(CVector2(0, 0), w);
    area.Create(outline, w, 0.0);
    const double x0 = outline.GetBBox().GetXMin();
    for (std::size_t i = 0; i < area.slices.size(); ++i) {
      Intervals stretches;
      const double step = w / 128;
      for (int k = 0; k < 128; ++k) {
        std::vector<double> ys;
        const double nominal = x0 + (double(i) + 0.5) * w - w / 2 + step / 2 + k * step;
        double x = nominal, d = w / 100000;
        bool placed = true;
        while (outline.Intersections(ys, x) == CFrontiers::EProbe::Touching) {
          x += d;
          d = -2 * d;
          if (!(std::fabs(x - nominal) < step / 2)) {
            placed = false;
            break;
          }
        }
        if (placed && ys.size() % 2 == 0)
          for (std::size_t j = 0; j < ys.size(); j += 2)
            stretches.push_back(SInterval{ys[j], ys[j + 1]});
      }
      CSlice expected;
      expected.Assign(stretches, w);
      ASSERT_EQ(area.slices[i].GetIntervals(), expected.GetIntervals()) << "slice " << i;
    }
  }
}

// --- element areas

TEST(CSlicedAreaTest, SpacingDilatesUpwardsAndSideways)
{
  CFrontiers square;
  AppendPolygon(square, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const double w = 0.25;
  struct SCase
  {
    const char* name;
    double spacing;
    std::vector<Intervals> slices;
  };
  const Intervals body = {{0, 1}}, raised = {{0, 1.1}}, raisedHalf = {{0, 1.3}};
  const SCase cases[] = {
    {"no spacing", 0.0, {body, body, body, body, {}}},
    // Below half a slice: still one slice of reach, so no element can touch the square's side.
    {"thin spacing", 0.1, {raised, raised, raised, raised, raised, {}, {}}},
    // 0.3 / 0.25 rounds to one slice of reach; 0.45 to two.
    {"spacing of one slice", 0.3, {raisedHalf, raisedHalf, raisedHalf, raisedHalf, raisedHalf, {}, {}}},
    {"spacing of two slices", 0.45, {{{0, 1.45}}, {{0, 1.45}}, {{0, 1.45}}, {{0, 1.45}}, {{0, 1.45}}, {{0, 1.45}}, {}, {}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSlicedArea area(CVector2(0, 0), w);
    area.Create(square, w, c.spacing);
    ASSERT_EQ(area.slices.size(), c.slices.size());
    for (std::size_t i = 0; i < c.slices.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectIntervals(area.slices[i], c.slices[i]);
    }
    EXPECT_DOUBLE_EQ(area.box.GetXMax(), 1.0 + c.spacing);
    EXPECT_DOUBLE_EQ(area.box.GetYMax(), 1.0 + c.spacing);
  }
}

TEST(CSlicedAreaTest, FineAreaHoldsEveryPointWithinHalfTheSpacing)
{
  // Points up to half the spacing away from the outline's sides, in every direction, lie in the
  // slices (less the probes' own reach between them); the box holds every interval; and without
  // spacing the area takes no more room than the slices of Create.
  struct SCase
  {
    const char* name;
    std::vector<CVector2> polygon;
  };
  const SCase cases[] = {
    {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    {"narrow square", {{0.3, 0.2}, {0.41, 0.2}, {0.41, 0.5}, {0.3, 0.5}}},
    {"slanted strip", {{0, 0}, {0.2, 0}, {1.2, 1}, {1, 1}}},
    {"an L", {{0, 0}, {0.9, 0}, {0.9, 0.3}, {0.3, 0.3}, {0.3, 1}, {0, 1}}},
  };
  const double w = 0.25;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const SCase& c : cases) {
    for (const double s : {0.0, 0.1, 0.3, 0.6}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(s));
      CFrontiers outline;
      AppendPolygon(outline, c.polygon);
      CSlicedArea area(CVector2(0, 0), w);
      area.CreateFine(outline, w, s);
      const auto covered = [&](const CVector2& q) {
        const double column = std::floor((q.x - area.box.GetXMin()) / w);
        return column >= 0.0 && column < double(area.slices.size()) && area.slices[std::size_t(column)].Contains(q.y);
      };
      // A point between two probes of a slanted side may lie a little outside what they saw.
      const double probeReach = w / 100.0;
      for (std::size_t k = 0; k < c.polygon.size() && s > 0.0; ++k) {
        const CVector2& a = c.polygon[k];
        const CVector2& b = c.polygon[(k + 1) % c.polygon.size()];
        for (int sample = 0; sample < 50; ++sample) {
          const double t = unit(random);
          const double angle = 6.283185307179586 * unit(random);
          const double away = (s / 2.0 - probeReach) * unit(random);
          const CVector2 q(a.x + t * (b.x - a.x) + away * std::cos(angle),
                           a.y + t * (b.y - a.y) + away * std::sin(angle));
          EXPECT_TRUE(covered(q)) << q.x << " " << q.y;
        }
      }
      double taken = 0.0;
      for (std::size_t i = 0; i < area.slices.size(); ++i)
        for (const SInterval& iv : area.slices[i].GetIntervals()) {
          EXPECT_GE(iv.lo, area.box.GetYMin());
          EXPECT_LE(iv.hi, area.box.GetYMax());
          taken += iv.hi - iv.lo;
        }
      EXPECT_LE(area.box.GetXMin() + double(area.slices.size() - 1) * w, area.box.GetXMax() + 1e-12);
      if (s == 0.0) {
        CSlicedArea plain(CVector2(0, 0), w);
        plain.Create(outline, w, 0.0);
        double plainTaken = 0.0;
        for (const CSlice& slice : plain.slices)
          for (const SInterval& iv : slice.GetIntervals())
            plainTaken += iv.hi - iv.lo;
        // The fine area also holds what a slanted side covers between two probes of a part (the
        // probes of Create see no more than lines): at most the side's rise over one probe gap in
        // each part it crosses.
        double betweenProbes = 0.0;
        for (std::size_t k = 0; k < c.polygon.size(); ++k) {
          const CVector2& a = c.polygon[k];
          const CVector2& b = c.polygon[(k + 1) % c.polygon.size()];
          const double dx = std::fabs(b.x - a.x);
          if (dx > 0.0)
            betweenProbes += std::fabs(b.y - a.y) / dx * (w / 128.0) * (std::ceil(dx / (w / 8.0)) + 1.0);
        }
        EXPECT_LE(taken, plainTaken + betweenProbes + 1e-12);
      }
    }
  }
  CFrontiers square;
  AppendPolygon(square, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  CSlicedArea area(CVector2(0, 0), w);
  EXPECT_THROW(area.CreateFine(square, 0.0, 0.1), NJIX::CEx);
  EXPECT_THROW(area.CreateFine(square, w, -1.0), NJIX::CEx);
  EXPECT_THROW(area.CreateFine(square, 1e-9, 0.1), NJIX::CEx);
}

TEST(CSlicedAreaTest, FinelySpacedElementsStayApartWhereverTheyDrop)
{
  // A second element dropped in every column next to a first one keeps the spacing from it,
  // measured straight between the outlines, for widths on both sides of the spacing, outlines
  // ending anywhere in a slice and a slanted outline; and the room kept is not much more than the
  // spacing: beside the first one, the second drops to the floor about a slice past it.
  struct SCase
  {
    double width;
    double spacing;
    double side;  // of the square
    double slant; // the top side moved right by this much
  };
  const SCase cases[] = {{0.25, 0.1, 1.0, 0.0}, {0.25, 0.1, 0.93, 0.0}, {0.1, 0.27, 0.61, 0.0},
                         {0.2, 0.2, 0.55, 0.0}, {0.3, 0.05, 0.47, 0.0}, {0.05, 0.1, 0.5, 0.5}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.spacing) + " " + std::to_string(c.side));
    const std::vector<CVector2> shape = {{0, 0}, {c.side, 0}, {c.side + c.slant, c.side}, {c.slant, c.side}};
    CFrontiers outline;
    AppendPolygon(outline, shape);
    CSlicedArea element(CVector2(0, 0), c.width);
    element.CreateFine(outline, c.width, c.spacing);
    CSlicedArea target(CVector2(element.box.GetXMin(), element.box.GetYMin()), c.width);
    target.BooleanOperation(element, CVector2(0, 0), true);
    target.AddFreeSpace(element, 1);
    double nearestOnFloor = kTop;
    for (int column = 0; column + int(element.slices.size()) <= int(target.slices.size()); ++column) {
      const double y = target.FindLowestDisplace(element, column);
      ASSERT_NE(y, kTop) << column;
      const CVector2 d(column * c.width + target.box.GetXMin() - element.box.GetXMin(), y);
      // The distance between the two parallelograms: the least over the corners of each against
      // the sides of the other.
      double apart = kTop;
      for (int side = 0; side < 2; ++side)
        for (std::size_t k = 0; k < shape.size(); ++k) {
          const CVector2 p = side == 0 ? shape[k] + d : shape[k];
          for (std::size_t j = 0; j < shape.size(); ++j) {
            const CVector2 a = side == 0 ? shape[j] : shape[j] + d;
            const CVector2 b = side == 0 ? shape[(j + 1) % shape.size()] : shape[(j + 1) % shape.size()] + d;
            const CVector2 ab = b - a;
            const double t = std::clamp((p - a).Dot(ab) / ab.Dot(ab), 0.0, 1.0);
            apart = std::min(apart, (a + ab * t - p).Norm());
          }
        }
      EXPECT_GE(apart, c.spacing - 1e-9) << column;
      if (y <= 0.0 && d.x > 0.0)
        nearestOnFloor = std::min(nearestOnFloor, d.x);
    }
    // A slanted side needs more room sideways for the same distance, and each slice it crosses
    // is taken whole.
    const double slope = c.slant / c.side;
    EXPECT_LE(nearestOnFloor,
              c.side + c.spacing * std::sqrt(1.0 + slope * slope) + c.width * (1.0 + 2.0 * slope) + 1e-9);
  }
}

TEST(CSlicedAreaTest, ThinSpacingKeepsPlacedElementsApartSideways)
{
  CFrontiers square;
  AppendPolygon(square, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const double w = 0.25;
  CSlicedArea element(CVector2(0, 0), w);
  element.Create(square, w, 0.1);
  CSlicedArea target(CVector2(0, 0), w);
  target.BooleanOperation(element, CVector2(0, 0), true);
  target.AddFreeSpace(element, 1);
  // Column 4 starts where the square ends: only above the first square.
  EXPECT_DOUBLE_EQ(target.FindLowestDisplace(element, 4), 1.1);
  EXPECT_EQ(target.FindLowestDisplace(element, 5), 0.0);
}

TEST(CSlicedAreaTest, CreateRefusesBadWidthsBeforeChangingTheArea)
{
  CFrontiers square;
  AppendPolygon(square, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  struct SCase
  {
    const char* name;
    double width;
    double spacing;
  };
  const SCase cases[] = {
    {"accuracy 1e-9", 1e-9, 0.0},
    {"sideways dilation beyond the bound", 1e-3, 1000.0},
    {"zero width", 0.0, 0.0},
    {"negative width", -0.1, 0.0},
    {"not a number", std::nan(""), 0.0},
    {"negative spacing", 0.1, -0.01},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSlicedArea area(CVector2(0, 0), 0.5);
    area.Create(square, 0.5, 0.0);
    EXPECT_THROW(area.Create(square, c.width, c.spacing), NJIX::CEx);
    EXPECT_EQ(area.sliceWidth, 0.5);
    EXPECT_EQ(area.slices.size(), 3u);
  }
}

TEST(CSlicedAreaTest, EmptyOrFlatOutlinesGiveOneSlice)
{
  CFrontiers empty;
  CSlicedArea area(CVector2(0, 0), 1.0);
  area.Create(empty, 0.5, 0.0);
  ASSERT_EQ(area.slices.size(), 1u);
  EXPECT_TRUE(area.slices[0].IsEmpty());
  CFrontiers vertical;
  vertical.AppendSegment(CFrontiers::CSegment{{{2, 0}, {2, 1}}, 0, 1});
  area.Create(vertical, 0.5, 0.0);
  ASSERT_EQ(area.slices.size(), 1u);
  EXPECT_TRUE(area.slices[0].IsEmpty());
}

// --- slices as sets

TEST(CSlicedAreaTest, SliceSetOperationsMatchBoostIcl)
{
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 40);
  std::uniform_int_distribution<int> operation(0, 2);
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    CSlice slice;
    IclSet reference;
    for (int k = 0; k < 30; ++k) {
      const double lo = coordinate(random) * 0.25;
      const double hi = lo + coordinate(random) * 0.125;
      switch (operation(random)) {
      case 0:
        slice.Add(lo, hi);
        reference += IclInterval::right_open(lo, hi);
        break;
      case 1:
        slice.Subtract(lo, hi);
        reference -= IclInterval::right_open(lo, hi);
        break;
      default: {
        // Subtracting a shifted slice, as placing an element does.
        const CSlice holes = SliceOf({{lo, hi}, {hi + 1, hi + 2.5}});
        slice.SubtractShifted(holes, 0.5);
        reference -= IclInterval::right_open(lo + 0.5, hi + 0.5);
        reference -= IclInterval::right_open(hi + 1.5, hi + 3.0);
      }
      }
      ASSERT_EQ(slice.GetIntervals(), FromIcl(reference)) << "step " << k;
    }
    CSlice other = SliceOf({{1, 2}, {5, 9}});
    slice += other;
    reference += IclInterval::right_open(1, 2);
    reference += IclInterval::right_open(5, 9);
    EXPECT_EQ(slice.GetIntervals(), FromIcl(reference));
  }
}

// --- fitting

TEST(CSlicedAreaTest, GapExactlyAsTallAsTheHullRefusesTheFit)
{
  const CSlice target = SliceOf({{0, 1}, {3, kTop}});
  CSlice out;
  target.AllowedDisplaces(SInterval{0, 1}, out);
  ExpectIntervals(out, {{3, kTop}});
  out.Clear();
  target.AllowedDisplaces(SInterval{0, 0.5}, out);
  ExpectIntervals(out, {{0, 0.5}, {3, kTop}});

  const CSlicedArea area = Target(1.0, {{{0, 1}, {3, kTop}}});
  EXPECT_EQ(area.FindLowestDisplace(Element(1.0, {{{0, 1}}}), 0), 3.0);
  EXPECT_EQ(area.FindLowestDisplace(Element(1.0, {{{0, 0.5}}}), 0), 0.0);
  // A gap inside an element slice stays open: its stretches fit one by one, around what the
  // area holds.
  EXPECT_EQ(area.FindLowestDisplace(Element(1.0, {{{0, 0.25}, {0.5, 0.75}}}), 0), 0.0);
  const CSlicedArea held = Target(1.0, {{{0, 1}, {2, kTop}}});
  EXPECT_EQ(held.FindLowestDisplace(Element(1.0, {{{0, 0.9}, {2.1, 3}}}), 0), 0.0);
  EXPECT_EQ(held.FindLowestDisplace(Element(1.0, {{{0, 0.9}, {1.9, 3}}}), 0), 2.0);
}

TEST(CSlicedAreaTest, FindLowestDisplaceAcrossColumns)
{
  // Three columns; the element is two slices of height 1.
  const CSlicedArea area = Target(1.0, {{{0, kTop}}, {{0, 2}, {4, kTop}}, {{1, 2.5}, {3, kTop}}});
  const CSlicedArea element = Element(1.0, {{{0, 1}}, {{0, 1}}});
  struct SCase
  {
    int column;
    double expected;
  };
  const SCase cases[] = {
    {0, 0.0},  // columns 0 and 1
    {1, 4.0},  // column 1 allows [0, 1) and [4, ..), column 2 [1, 1.5) and [3, ..): the hull
               // [a, b] must end strictly below a free interval's top
    {2, 1.0},  // only column 2 is in the area
    {-1, 0.0}, // the element's slice 0 lies left of the area: column 0 alone
    {3, 0.0},  // beyond the last column: box.ymin - element.box.ymin
  };
  for (const SCase c : cases)
    EXPECT_EQ(area.FindLowestDisplace(element, c.column), c.expected) << c.column;
}

TEST(CSlicedAreaTest, FindLowestDisplaceMatchesIntervalIntersections)
{
  // The lowest point of the intersection of the allowed displacements of every stretch of the
  // element, computed with Boost ICL set intersections, on random targets.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const std::vector<Intervals> targetColumns = RandomTargetColumns(random, 6, 4);
    std::vector<Intervals> elementColumns(3);
    for (Intervals& column : elementColumns) {
      double y = unit(random);
      for (int k = 0; k < 2; ++k)
        if (unit(random) < 0.7) {
          column.push_back(SInterval{y, y + 0.2 + unit(random)});
          y = column.back().hi + 0.1 + unit(random);
        }
    }
    const CSlicedArea area = Target(1.0, targetColumns);
    const CSlicedArea element = Element(1.0, elementColumns);
    for (int column = -2; column < 7; ++column) {
      IclSet allowed;
      allowed += IclInterval::right_open(area.box.GetYMin() - element.box.GetYMin(), kTop);
      for (int i = std::max(0, -column), c = std::max(0, column);
           i < int(element.slices.size()) && c < int(area.slices.size()); ++i, ++c) {
        if (element.slices[std::size_t(i)].IsEmpty())
          continue;
        for (const SInterval& part : element.slices[std::size_t(i)].GetIntervals()) {
          IclSet out;
          for (const SInterval& iv : area.slices[std::size_t(c)].GetIntervals())
            if (iv.hi - iv.lo > part.hi - part.lo)
              out += IclInterval::right_open(iv.lo - part.lo, iv.hi - part.hi);
          allowed &= out;
        }
      }
      const double expected = allowed.empty() ? kTop : allowed.begin()->lower();
      EXPECT_EQ(area.FindLowestDisplace(element, column), expected) << column;
      // Starting the round at any part (a hint left by another column, or one out of range)
      // gives the same drop; a limit below it answers none, at or above it the drop itself.
      for (std::size_t i = 0; i < element.slices.size() + 1; ++i)
        for (std::size_t p = 0; p < 3; ++p) {
          CSlicedArea::SPartHint hint{i, p};
          EXPECT_EQ(area.FindLowestDisplace(element, column, kTop, hint), expected) << column << " " << i << " " << p;
          if (expected == kTop)
            continue;
          CSlicedArea::SPartHint again{i, p};
          EXPECT_EQ(area.FindLowestDisplace(element, column, expected, again), expected) << column;
          CSlicedArea::SPartHint below{i, p};
          EXPECT_EQ(area.FindLowestDisplace(element, column, expected - 1e-6, below), kTop) << column;
        }
    }
  }
}

// --- target areas

TEST(CSlicedAreaTest, FindBestDisplaceTakesTheLowestColumnInsideTheWantedBox)
{
  const CSlicedArea element = Element(1.0, {{{0, 1}}, {{0, 1}}});
  struct SCase
  {
    const char* name;
    std::vector<Intervals> columns;
    double boxTop;
    int stride;
    CVector2 expected;
  };
  const std::vector<SCase> cases = {
    // Nothing placed yet: the leftmost of equal drops.
    {"free", {{{0, kTop}}, {{0, kTop}}, {{0, kTop}}, {{0, kTop}}}, 0.0, 1, CVector2(0, 0)},
    // A gap two slices wide between two stacks, found by the column scan.
    {"gap",
     {{{3, kTop}}, {{3, kTop}}, {{3, kTop}}, {{0, kTop}}, {{0, kTop}}, {{3, kTop}}, {{3, kTop}}, {{3, kTop}}},
     3.0, 1, CVector2(3, 0)},
    // The same with the default stride (every column of so small an area).
    {"gap, default stride",
     {{{3, kTop}}, {{3, kTop}}, {{3, kTop}}, {{0, kTop}}, {{0, kTop}}, {{3, kTop}}, {{3, kTop}}, {{3, kTop}}},
     3.0, -1, CVector2(3, 0)},
    // A full 2 x 2 square: on top it stands 1 out of the wanted 2 x 2 box, on the right 2.
    {"overshoot", {{{2, kTop}}, {{2, kTop}}}, 2.0, 1, CVector2(0, 2)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSlicedArea area = Target(1.0, c.columns);
    area.box.Grow(CVector2(0, c.boxTop));
    const CVector2 d = area.FindBestDisplace(element, c.stride, 1.0);
    EXPECT_EQ(d.x, c.expected.x);
    EXPECT_EQ(d.y, c.expected.y);
  }
}

TEST(CSlicedAreaTest, LeastWasteColumnAvoidsClosingOffFreeSpace)
{
  const CSlicedArea element = Element(1.0, {{{0, 1}}, {{0, 1}}});
  struct SCase
  {
    const char* name;
    std::vector<Intervals> columns;
    CBox2D box;   // of what is placed
    CBox2D frame; // unset: the wanted box grows with the area
    double wasteWeight;
    CVector2 expected;
  };
  // Column 0 is free from the floor, the others from 1: an element two slices wide dropped at
  // column 0 rests at 1 and closes off a hole under its left half.
  const std::vector<Intervals> pit = {{{0, kTop}}, {{1, kTop}}, {{1, kTop}}, {{1, kTop}}};
  // Two columns taken up to 1, two free: the element goes on top of them or beside them.
  const std::vector<Intervals> stack = {{{1, kTop}}, {{1, kTop}}, {{0, kTop}}, {{0, kTop}}};
  const SCase cases[] = {
    {"the hole is avoided", pit, CBox2D(0, 4, 0, 1), CBox2D(), 1.0, CVector2(1, 1)},
    {"without its weight the leftmost lowest top wins", pit, CBox2D(0, 4, 0, 1), CBox2D(), 0.0, CVector2(0, 1)},
    {"a grown box keeps the layout square", stack, CBox2D(0, 2, 0, 1), CBox2D(), 1.0, CVector2(0, 1)},
    {"a fixed frame keeps it low and wide", stack, CBox2D(0, 2, 0, 1), CBox2D(0, 4, 0, 1), 1.0, CVector2(2, 0)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSlicedArea area = Target(1.0, c.columns);
    area.box = c.box;
    area.frame = c.frame;
    const CSlicedArea::SPlacement placement = area.FindLeastWasteDisplace(element, 1, 1.0, c.wasteWeight);
    EXPECT_EQ(placement.displacement.x, c.expected.x);
    EXPECT_EQ(placement.displacement.y, c.expected.y);
    EXPECT_LT(placement.cost, kTop);
  }
}

TEST(CSlicedAreaTest, CoarseScanSearchesEveryColumnWithinAStrideOfItsBest)
{
  // A floor at 2 with a dip to 1.5 at column 12, which the coarse scan (stride 4) finds, and a
  // pit down to 0 somewhere else: the pit is found when it lies within a stride of the dip, on
  // either side, and missed beyond; a scan of every column always finds it.
  constexpr int kStride = 4;
  constexpr int kDip = 12;
  const CSlicedArea element = Element(1.0, {{{0, 0.1}}});
  struct SCase
  {
    int pit;
    bool found;
  };
  const SCase cases[] = {{kDip - kStride + 1, true}, {kDip - 1, true},           {kDip + 1, true},
                         {kDip + kStride - 1, true}, {kDip + kStride + 1, false}, {kDip - kStride - 1, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pit);
    // More slices than the box spans, so that no free slice is added on the right.
    std::vector<Intervals> columns(40, Intervals{{2, kTop}});
    columns[kDip] = {{1.5, kTop}};
    columns[std::size_t(c.pit)] = {{0, kTop}};
    for (const int stride : {kStride, 1}) {
      CSlicedArea area = Target(1.0, columns);
      area.box = CBox2D(0, 24, 0, 2);
      area.frame = CBox2D(0, 100, 0, 100);
      const CSlicedArea::SPlacement placement = area.FindLeastWasteDisplace(element, stride, 1.0, 0.0);
      const bool pit = stride == 1 || c.found;
      EXPECT_EQ(placement.displacement.x, pit ? c.pit : kDip) << stride;
      EXPECT_EQ(placement.displacement.y, pit ? 0.0 : 1.5) << stride;
    }
  }
}

TEST(CSlicedAreaTest, LeastWasteBoundKeepsEveryPlacementBelowIt)
{
  // On random targets, grown or kept to a frame, with and without the closed-off space weighed:
  // a scan of every column answers the same placement under any bound above its cost and none
  // (cost kTop) under a bound at or below it; a coarse scan is not bounded.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const std::vector<Intervals> targetColumns = RandomTargetColumns(random, 12, 3);
    std::vector<Intervals> elementColumns(3);
    for (Intervals& column : elementColumns)
      column.push_back(SInterval{0.3 * unit(random), 0.5 + unit(random)});
    const CSlicedArea element = Element(1.0, elementColumns);
    CSlicedArea target = Target(1.0, targetColumns);
    target.box.Grow(CVector2(6.0, 3.0));
    if (trial % 3 == 0)
      target.frame = CBox2D(0.0, 8.0, 0.0, 4.0);
    const double weight = trial % 2 == 0 ? 1.0 : 0.0;
    CSlicedArea plain = target;
    const CSlicedArea::SPlacement free = plain.FindLeastWasteDisplace(element, 1, 1.0, weight);
    ASSERT_LT(free.cost, kTop);
    struct SBound
    {
      double bound;
      bool found;
    };
    const SBound bounds[] = {{kTop, true},       {free.cost * 2.0 + 1.0, true}, {std::nextafter(free.cost, kTop), true},
                             {free.cost, false}, {free.cost * 0.5, false},      {-1.0, false}};
    for (const SBound& b : bounds) {
      CSlicedArea bounded = target;
      const CSlicedArea::SPlacement placement = bounded.FindLeastWasteDisplace(element, 1, 1.0, weight, b.bound);
      if (b.found) {
        EXPECT_EQ(placement.cost, free.cost) << b.bound;
        EXPECT_EQ(placement.displacement.x, free.displacement.x) << b.bound;
        EXPECT_EQ(placement.displacement.y, free.displacement.y) << b.bound;
      } else {
        EXPECT_EQ(placement.cost, kTop) << b.bound;
      }
    }
    CSlicedArea coarse = target;
    const CSlicedArea::SPlacement unbounded = coarse.FindLeastWasteDisplace(element, 3, 1.0, weight);
    CSlicedArea coarseBounded = target;
    const CSlicedArea::SPlacement ignored = coarseBounded.FindLeastWasteDisplace(element, 3, 1.0, weight, -1.0);
    EXPECT_EQ(ignored.cost, unbounded.cost);
    EXPECT_EQ(ignored.displacement.x, unbounded.displacement.x);
  }
}

TEST(CSlicedAreaTest, AddFreeSpaceGivesAPointAreaTheElementExtent)
{
  const CSlicedArea element = Element(0.5, {{{0, 1}}, {{0, 1}}, {{0, 1}}});
  CSlicedArea target(CVector2(2, 3), 0.5);
  EXPECT_EQ(target.box.GetMaxDim(), 0.0);
  const int last = target.AddFreeSpace(element, 1);
  EXPECT_EQ(target.box, CBox2D(2, 3.5, 3, 4));
  // int(1.5 / 0.5 + 3 + 3) slices, each free from box.ymin up.
  EXPECT_EQ(last, 8);
  ASSERT_EQ(target.slices.size(), 9u);
  for (const CSlice& slice : target.slices)
    ExpectIntervals(slice, {{3, kTop}});
  // Enough room now: nothing added.
  EXPECT_EQ(target.AddFreeSpace(Element(0.5, {{{0, 1}}}), 0), 8);
  // The bound holds.
  target.maxSlices = 10;
  EXPECT_EQ(target.AddFreeSpace(Element(0.5, std::vector<Intervals>(20, Intervals{{0, 1}})), 1), 9);
}

TEST(CSlicedAreaTest, BooleanOperationTakesTheElementSpace)
{
  CSlicedArea target(CVector2(0, 0), 1.0);
  const CSlicedArea element = Element(1.0, {{{0, 1}}, {{0.5, 2}}});
  // An obstacle at (1, 2) grows the area to reach it.
  target.BooleanOperation(element, CVector2(1, 2), true);
  EXPECT_EQ(target.box, CBox2D(0, 3, 0, 4));
  ASSERT_EQ(target.slices.size(), 4u);
  ExpectIntervals(target.slices[0], {{0, kTop}});
  ExpectIntervals(target.slices[1], {{0, 2}, {3, kTop}});
  ExpectIntervals(target.slices[2], {{0, 2.5}, {4, kTop}});
  ExpectIntervals(target.slices[3], {{0, kTop}});
  // Under the obstacle there is room for the same element, not for a taller one.
  EXPECT_EQ(target.FindLowestDisplace(element, 1), 0.0);
  EXPECT_EQ(target.FindLowestDisplace(Element(1.0, {{{0, 2.5}}}), 1), 3.0);
  // Without grow nothing is added, and an element beyond the slices changes nothing.
  CSlicedArea copy(target);
  copy.BooleanOperation(element, CVector2(10, 0), false);
  EXPECT_EQ(copy.slices.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(copy.slices[i].GetIntervals(), target.slices[i].GetIntervals());
  // An element that starts left of the area loses its slices there; the others keep their columns.
  CSlicedArea left(CVector2(0, 0), 1.0);
  left.BooleanOperation(Element(1.0, {{}, {}, {}, {}}), CVector2(0, 0), true);
  left.BooleanOperation(Element(1.0, {{{0, 1}}, {{0, 2}}, {{0, 3}}}), CVector2(-2, 0), false);
  ASSERT_EQ(left.slices.size(), 5u);
  ExpectIntervals(left.slices[0], {{3, kTop}});
  ExpectIntervals(left.slices[1], {{0, kTop}});
  // Wholly left of the area: nothing changes.
  left.BooleanOperation(Element(1.0, {{{0, 1}}}), CVector2(-3, 0), false);
  ExpectIntervals(left.slices[0], {{3, kTop}});
}

TEST(CSlicedAreaTest, CopiesAreDeepAndTranslateAndFillWork)
{
  CSlicedArea area = Target(0.5, {{{0, 1}}, {{2, 3}}});
  area.maxSlices = 77;
  NJIX::CRef clone(area.Clone());
  area.slices[0].Add(5, 6);
  const CSlicedArea& copy = dynamic_cast<const CSlicedArea&>(*clone);
  EXPECT_EQ(copy.maxSlices, 77u);
  EXPECT_EQ(copy.sliceWidth, 0.5);
  ExpectIntervals(copy.slices[0], {{0, 1}});

  const CSlicedArea moved = copy.Translate(CVector2(1, 2));
  EXPECT_EQ(moved.box, CBox2D(1, 2, 2, 2));
  ExpectIntervals(moved.slices[1], {{4, 5}});

  CSlicedArea filled = Target(0.5, {});
  filled.box = CBox2D(0, 1.2, -1, 0);
  EXPECT_EQ(filled.Fill(), 3);
  for (const CSlice& slice : filled.slices)
    ExpectIntervals(slice, {{-1, kTop}});
}
