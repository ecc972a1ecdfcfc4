/*
 * Checks the axis-aligned boxes CBox3D and CBox2D: bounds held as min/max pairs axis by axis, plus
 * a flag telling whether the box has been set. The tests build small boxes, apply one operation
 * and compare the bounds, and often the flag, through the ExpectBounds helpers or the boxes' own
 * equality. That equality includes the flag, so comparing with a default-constructed box checks
 * for zero bounds and a cleared flag at once. Much of the coverage is about when an operation
 * raises the flag, and about edge input such as not-a-number, flat axes, ties and bad indices.
 */
#include "lib/core/CBox3D.h"

#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace NJIX {
namespace {

// Not-a-number compares unequal even to itself, so EXPECT_EQ can't confirm that a bound holds it;
// the tests ask IsValid() instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected bounds come in index order: x min, x max, y min, y max, z min, z max. The size is
// asserted first because the loop reads six entries; a failed assertion leaves only this helper,
// and the calling test goes on.
void ExpectBounds(const CBox3D& b, const std::vector<double>& bounds, bool isSet) {
  ASSERT_EQ(bounds.size(), 6u);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(b[i], bounds[i]) << "bound " << i;
  EXPECT_EQ(b.GetIsSet(), isSet);
}

void ExpectBounds(const CBox2D& b, const std::vector<double>& bounds, bool isSet) {
  ASSERT_EQ(bounds.size(), 4u);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(b[i], bounds[i]) << "bound " << i;
  EXPECT_EQ(b.GetIsSet(), isSet);
}

TEST(CBox3DTest, ConstructionAndSetFlag) {
  ExpectBounds(CBox3D(), {0, 0, 0, 0, 0, 0}, false);
  // Unsorted values are kept as they are.
  ExpectBounds(CBox3D(3, 1, 0, 2, -1, -5), {3, 1, 0, 2, -1, -5}, true);
  // The two corners are interleaved into min/max pairs: (1,2,3) and (4,5,6) become 1..4, 2..5,
  // 3..6.
  ExpectBounds(CBox3D(CVector3(1, 2, 3), CVector3(4, 5, 6)), {1, 4, 2, 5, 3, 6}, true);

  CBox3D b;
  b.Set(0, 1, 2, 3, 4, 5);
  ExpectBounds(b, {0, 1, 2, 3, 4, 5}, true);
  EXPECT_EQ(b.GetXMin(), 0);
  EXPECT_EQ(b.GetXMax(), 1);
  EXPECT_EQ(b.GetYMin(), 2);
  EXPECT_EQ(b.GetYMax(), 3);
  EXPECT_EQ(b.GetZMin(), 4);
  EXPECT_EQ(b.GetZMax(), 5);
  b.Reset();
  EXPECT_EQ(b, CBox3D());

  // Every writable accessor marks the box set.
  using Setter = double& (CBox3D::*)();
  // The setters are listed in index order, so entry i must write the bound that b[i] reads.
  const std::vector<Setter> setters = {&CBox3D::SetXMin, &CBox3D::SetXMax, &CBox3D::SetYMin,
                                       &CBox3D::SetYMax, &CBox3D::SetZMin, &CBox3D::SetZMax};
  for (unsigned i = 0; i < setters.size(); ++i) {
    SCOPED_TRACE(i);
    CBox3D fresh;
    (fresh.*setters[i])() = 7.0;
    EXPECT_TRUE(fresh.GetIsSet());
    EXPECT_EQ(fresh[i], 7.0);
  }
}

TEST(CBox3DTest, GrowByPoints) {
  CBox3D b;
  // The first point replaces the zero bounds instead of joining them; otherwise x would run 0..1
  // rather than 1..1.
  b.Grow(CVector3(1, 2, 3));
  ExpectBounds(b, {1, 1, 2, 2, 3, 3}, true);
  b.Grow(CVector3(0, 5, 3));
  ExpectBounds(b, {0, 1, 2, 5, 3, 3}, true);
  b.Grow(0.5, 3, -1);
  ExpectBounds(b, {0, 1, 2, 5, -1, 3}, true);
  // A not-a-number coordinate changes no bound of a set box.
  b.Grow(kNaN, kNaN, kNaN);
  ExpectBounds(b, {0, 1, 2, 5, -1, 3}, true);
  EXPECT_TRUE(b.IsValid());

  // A box that is not set is replaced, even by a point that is not-a-number.
  CBox3D fromNaN;
  fromNaN.Grow(kNaN, 0, 0);
  EXPECT_TRUE(fromNaN.GetIsSet());
  EXPECT_FALSE(fromNaN.IsValid());
}

TEST(CBox3DTest, GrowByBoxEqualsGrowByItsCorners) {
  const CBox3D start(0, 1, 0, 1, 0, 1);
  const CBox3D other(-2, 0.5, 0.5, 3, 2, 4);
  CBox3D byBox = start;
  byBox.Grow(other);
  CBox3D byCorners = start;
  for (unsigned i = 0; i < 8; ++i) byCorners.Grow(other.GetCorner(i));
  EXPECT_EQ(byBox, byCorners);
  // Per axis the smaller min and the larger max win: x takes -2 from the other box but keeps its
  // own 1, while y keeps 0 and takes 3.
  ExpectBounds(byBox, {-2, 1, 0, 3, 0, 4}, true);

  // A box that is not set takes the other's bounds.
  CBox3D empty;
  empty.Grow(other);
  EXPECT_EQ(empty, other);

  // Growing by a box that is not set changes nothing, set or not.
  CBox3D set = start;
  set.Grow(CBox3D());
  EXPECT_EQ(set, start);
  CBox3D unset;
  unset.Grow(CBox3D());
  EXPECT_EQ(unset, CBox3D());
}

TEST(CBox3DTest, IndexOutOfRangeThrows) {
  const CBox3D b(0, 1, 2, 3, 4, 5);
  // 6 is the first index past the end. 1ull << 40 has its low 32 bits all zero, so an index
  // narrowed to 32 bits would pass as 0 and go unnoticed.
  for (const unsigned long long bad : {6ull, 7ull, 1ull << 40, ~0ull}) {
    SCOPED_TRACE(bad);
    try {
      (void)b[bad];
      ADD_FAILURE() << "no exception";
    } catch (const CEx& e) {
      EXPECT_EQ(std::string(e.what()), "Bad index when trying to read CBox3D value");
    }
  }
}

TEST(CBox3DTest, ExtentsCentresAndCorners) {
  const CBox3D b(0, 1, 0, 2, 0, 3);
  EXPECT_EQ(b.GetDims(), CVector3(1, 2, 3));
  EXPECT_EQ(b.GetXDim(), 1);
  EXPECT_EQ(b.GetCenter(), CVector3(0.5, 1, 1.5));
  EXPECT_EQ(b.GetCorner(6), CVector3(1, 2, 3));
  // Past the last corner the zero vector comes back; unlike operator[], GetCorner doesn't throw.
  EXPECT_EQ(b.GetCorner(8), CVector3());
  // Corners go round the rectangle at z min, then round the one at z max in the same order, so
  // corner i + 4 lies above corner i.
  const std::vector<CVector3> corners = {CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(1, 2, 0),
                                         CVector3(0, 2, 0), CVector3(0, 0, 3), CVector3(1, 0, 3),
                                         CVector3(1, 2, 3), CVector3(0, 2, 3)};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(b.GetCorner(i), corners[i]) << "corner " << i;

  struct MaxDimCase {
    CBox3D box;
    double dim;
    unsigned axis;
  };
  // On a tie the later axis is reported: extents 2, 2, 1 give axis 1, and a cube gives axis 2.
  const std::vector<MaxDimCase> cases = {
      {CBox3D(0, 2, 0, 2, 0, 1), 2, 1},
      {CBox3D(0, 1, 0, 2, 0, 2), 2, 2},
      {CBox3D(0, 3, 0, 2, 0, 1), 3, 0},
      {CBox3D(0, 1, 0, 1, 0, 1), 1, 2},
  };
  for (const MaxDimCase& c : cases) {
    // 99 is no axis, so a call that left the output unwritten would show up.
    unsigned axis = 99;
    EXPECT_EQ(c.box.GetMaxDim(axis), c.dim);
    EXPECT_EQ(axis, c.axis);
    EXPECT_EQ(c.box.GetMaxDim(), c.dim);
  }
}

TEST(CBox3DTest, PointTestsAndLocalCoordinates) {
  // The box is flat in z (5..5). A flat axis gives local coordinate 0 whatever the point's z, as
  // with z = 9 below, rather than a division by zero.
  const CBox3D b(0, 2, 0, 4, 5, 5);
  EXPECT_EQ(b.WorldToLocal(CVector3(1, 1, 5)), CVector3(0.5, 0.25, 0));
  EXPECT_EQ(b.WorldToLocal(CVector3(2, 4, 9)), CVector3(1, 1, 0));
  // The XY tests ignore z. The plain one counts the border as inside, the strict one doesn't.
  EXPECT_TRUE(b.IsInXY(CVector3(2, 0, 100)));
  EXPECT_FALSE(b.IsInXYStrict(CVector3(2, 1, 5)));
  EXPECT_TRUE(b.IsInXYStrict(CVector3(1, 1, -100)));
  EXPECT_FALSE(b.IsInXY(CVector3(2.5, 1, 5)));
  ExpectBounds(b.GetBoxXY(), {0, 2, 0, 4}, true);
  // The flag isn't carried over: the XY box of an unset box is itself set.
  ExpectBounds(CBox3D().GetBoxXY(), {0, 0, 0, 0}, true);
}

TEST(CBox3DTest, TranslateCubifySquarifyAndSetDims) {
  const CBox3D unit(0, 1, 0, 1, 0, 1);
  EXPECT_EQ(unit.Translate(CVector3(1, 1, 1)), CBox3D(1, 2, 1, 2, 1, 2));
  CBox3D moved = unit;
  moved.TranslateInPlace(CVector3(-1, 0, 2));
  EXPECT_EQ(moved, CBox3D(-1, 0, 0, 1, 2, 3));
  // The copy keeps the flag, also when not set.
  EXPECT_FALSE(CBox3D().Translate(CVector3(1, 1, 1)).GetIsSet());

  // The min corner stays and each max moves to min plus the largest extent, here 3. SquarifyXY
  // below looks at x and y only, so the z extent of 9 plays no part and x grows to 1..4.
  EXPECT_EQ(CBox3D(0, 1, 0, 3, 0, 2).Cubify(), CBox3D(0, 3, 0, 3, 0, 3));
  EXPECT_TRUE(CBox3D().Cubify().GetIsSet());
  EXPECT_EQ(CBox3D(1, 2, 1, 4, 0, 9).SquarifyXY(), CBox3D(1, 4, 1, 4, 0, 9));

  CBox3D b(0, 1, 0, 1, 0, 1);
  // Arguments are axis, new extent and the side to hold: 0 keeps the min, 1 keeps the max. So axis
  // 2 with extent 3 holding max 1 moves the min to 1 - 3 = -2.
  b.SetDims(1, 5, 0);
  EXPECT_EQ(b, CBox3D(0, 1, 0, 5, 0, 1));
  b.SetDims(2, 3, 1);
  EXPECT_EQ(b, CBox3D(0, 1, 0, 5, -2, 1));
  // Axes outside 0..2 are ignored without an error.
  b.SetDims(3, 100, 0);
  b.SetDims(-1, 100, 0);
  EXPECT_EQ(b, CBox3D(0, 1, 0, 5, -2, 1));
  CBox3D unset;
  // Unlike the writable accessors, SetDims changes a bound without raising the flag.
  unset.SetDims(0, 2, 0);
  EXPECT_FALSE(unset.GetIsSet());
  EXPECT_EQ(unset.GetXMax(), 2);
}

TEST(CBox3DTest, EqualityIsExactAndIncludesTheFlag) {
  CBox3D flagged;
  flagged.SetXMin() = 0;
  EXPECT_FALSE(flagged == CBox3D());
  EXPECT_TRUE(flagged == CBox3D(0, 0, 0, 0, 0, 0));
  // 2e-16 is just under the spacing of doubles above 1 and rounds to the next one, so the boxes
  // differ by the smallest possible step.
  EXPECT_FALSE(CBox3D(0, 1, 0, 1, 0, 1) == CBox3D(0, 1, 0, 1, 0, 1 + 2e-16));
}

TEST(CBox3DTest, IsValidSpotsNaNInAnyBound) {
  for (unsigned i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    std::vector<double> bounds(6, 0.0);
    bounds[i] = kNaN;
    EXPECT_FALSE(CBox3D(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]).IsValid());
  }
  EXPECT_TRUE(CBox3D().IsValid());
}

TEST(CBox2DTest, GrowByPointsBoxesAndMargins) {
  CBox2D b;
  // A single number is a margin added on all sides, not a point. On an unset box it starts from
  // the zero bounds and raises the flag.
  b.Grow(0.5);
  ExpectBounds(b, {-0.5, 0.5, -0.5, 0.5}, true);
  b.Grow(1.0);
  ExpectBounds(b, {-1.5, 1.5, -1.5, 1.5}, true);

  CBox2D points;
  points.Grow(CVector2(1, 2));
  ExpectBounds(points, {1, 1, 2, 2}, true);
  points.Grow(-1, 5);
  points.Grow(CVector2(kNaN, kNaN));
  ExpectBounds(points, {-1, 1, 2, 5}, true);

  CBox2D grown = points;
  grown.Grow(CBox2D());
  EXPECT_EQ(grown, points);
  grown.Grow(CBox2D(0, 3, -1, 0));
  ExpectBounds(grown, {-1, 3, -1, 5}, true);
  CBox2D empty;
  empty.Grow(points);
  EXPECT_EQ(empty, points);
  empty.Reset();
  EXPECT_EQ(empty, CBox2D());
}

TEST(CBox2DTest, IndexAccessorsAndErrors) {
  const CBox2D b(1, 2, 3, 4);
  EXPECT_EQ(b.GetXMin(), 1);
  EXPECT_EQ(b.GetXMax(), 2);
  EXPECT_EQ(b.GetYMin(), 3);
  EXPECT_EQ(b.GetYMax(), 4);
  try {
    (void)b[4];
    ADD_FAILURE() << "no exception";
  } catch (const CEx& e) {
    EXPECT_EQ(std::string(e.what()), "Bad index when trying to read CBox2D value");
  }
  CBox2D set;
  set.SetYMax() = 2;
  EXPECT_TRUE(set.GetIsSet());
  ExpectBounds(set, {0, 0, 0, 2}, true);
}

TEST(CBox2DTest, Measures) {
  const CBox2D b(0, 4, 1, 3);
  EXPECT_EQ(b.GetDims(), CVector2(4, 2));
  EXPECT_EQ(b.GetArea(), 8);
  EXPECT_EQ(b.GetRatio(), 2);
  EXPECT_EQ(b.GetMaxDim(), 4);
  EXPECT_EQ(b.GetMinDim(), 2);
  EXPECT_EQ(b.GetCenter(), CVector2(2, 2));
  unsigned axis = 99;
  EXPECT_EQ(b.GetMaxDim(axis), 4);
  EXPECT_EQ(axis, 0u);
  // A square reports axis 1, the same later-axis rule on ties as in 3D.
  EXPECT_EQ(CBox2D(0, 2, 0, 2).GetMaxDim(axis), 2);
  EXPECT_EQ(axis, 1u);
  EXPECT_EQ(CBox2D(0, 1, 0, 3).GetMaxDim(axis), 3);
  EXPECT_EQ(axis, 1u);
  const std::vector<CVector2> corners = {CVector2(0, 1), CVector2(4, 1), CVector2(4, 3), CVector2(0, 3)};
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(b.GetCorner(i), corners[i]);
  EXPECT_EQ(b.GetCorner(4), CVector2());
  EXPECT_EQ(b.WorldToLocal(CVector2(1, 2)), CVector2(0.25, 0.5));
  // x is flat (1..1), so its local coordinate is 0 even for a point at 5; y is 2 / 2 = 1.
  EXPECT_EQ(CBox2D(1, 1, 0, 2).WorldToLocal(CVector2(5, 2)), CVector2(0, 1));
}

TEST(CBox2DTest, InsideAndIntersection) {
  const CBox2D unit(0, 1, 0, 1);
  EXPECT_TRUE(unit.IsInside(CVector2(1, 0.5)));
  EXPECT_FALSE(unit.IsInsideStrict(CVector2(1, 0.5)));
  EXPECT_TRUE(unit.IsInsideStrict(CVector2(0.5, 0.5)));
  // The border has no tolerance: even -1e-300 is outside.
  EXPECT_FALSE(unit.IsInside(CVector2(0.5, -1e-300)));

  struct IntersectCase {
    const char* label;
    CBox2D other;
    bool intersects;
  };
  const std::vector<IntersectCase> cases = {
      {"touching corner", CBox2D(1, 2, 1, 2), true},
      {"overlapping", CBox2D(0.5, 2, -1, 0.5), true},
      {"inside", CBox2D(0.2, 0.3, 0.2, 0.3), true},
      {"right of", CBox2D(1.5, 2, 0, 1), false},
      {"left of", CBox2D(-2, -0.1, 0, 1), false},
      {"above", CBox2D(0, 1, 1.1, 2), false},
      {"below", CBox2D(0, 1, -2, -1), false},
      // The flags are not consulted.
      {"not set, at the origin", CBox2D(), true},
  };
  for (const IntersectCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Asked both ways round, since the answer must not depend on which box is the receiver.
    EXPECT_EQ(unit.IsIntersected(c.other), c.intersects);
    EXPECT_EQ(c.other.IsIntersected(unit), c.intersects);
  }
}

TEST(CBox2DTest, SquarifySwapAndTranslate) {
  EXPECT_EQ(CBox2D(0, 1, 0, 3).Squarify(), CBox2D(0, 3, 0, 3));
  EXPECT_TRUE(CBox2D().Squarify().GetIsSet());

  CBox2D turned(0, 4, 0, 2);
  // With true the box turns about its centre (2, 1): extents 4 by 2 become 2 by 4, giving x 1..3
  // and y -1..3. A second turn restores it. With false, further down, the x and y bounds are
  // simply exchanged and the centre moves.
  turned.SwapXYInPlace(true);
  EXPECT_EQ(turned, CBox2D(1, 3, -1, 3));
  EXPECT_EQ(turned.GetCenter(), CVector2(2, 1));
  turned.SwapXYInPlace(true);
  EXPECT_EQ(turned, CBox2D(0, 4, 0, 2));

  CBox2D mirrored(0, 4, 0, 2);
  mirrored.SwapXYInPlace(false);
  EXPECT_EQ(mirrored, CBox2D(0, 2, 0, 4));
  CBox2D unset;
  // The plain exchange leaves the flag alone, while the turn about the centre raises it.
  unset.SwapXYInPlace(false);
  EXPECT_FALSE(unset.GetIsSet());
  unset.SwapXYInPlace(true);
  EXPECT_TRUE(unset.GetIsSet());

  EXPECT_EQ(CBox2D(0, 1, 0, 1).Translate(CVector2(2, -1)), CBox2D(2, 3, -1, 0));
  EXPECT_FALSE(CBox2D().Translate(CVector2(2, -1)).GetIsSet());
  CBox2D moved(0, 1, 0, 1);
  moved.TranslateInPlace(CVector2(0.5, 0.5));
  EXPECT_EQ(moved, CBox2D(0.5, 1.5, 0.5, 1.5));
}

TEST(CBox2DTest, EqualityIncludesTheFlag) {
  CBox2D flagged;
  flagged.SetXMin() = 0;
  EXPECT_FALSE(flagged == CBox2D());
  EXPECT_TRUE(flagged == CBox2D(0, 0, 0, 0));
  EXPECT_FALSE(CBox2D(0, 0, kNaN, 0).IsValid());
}

}
}
