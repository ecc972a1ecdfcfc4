#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CMatrix3.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Stateless geometry on points, lines, segments and polygons: up-axis
// conversions, line and similarity fits, oriented boxes, and exact 2D
// predicates. Nothing here keeps state; results are returned or written to the
// out arguments, which are the only allocations.
//
// Predicates compare coordinates exactly unless a threshold is passed in, and
// degenerate input (zero-length segments, collinear or repeated points) gives
// the defined value documented beside each function, never a failure.
namespace NJIX::NGeo {

// --- up axes

// Up axis of a file or scene. The library works in y-up coordinates.
enum class UP_AXIS : int { x = 0, y = 1, z = 2 };

// p given in the `from` convention, in y-up coordinates: x-up maps (x, y, z) to
// (-y, x, z), z-up to (y, z, x); y-up and any other value leave p unchanged.
CVector3 ConvertAxisToYUp(const CVector3& p, UP_AXIS from);
// Inverse of ConvertAxisToYUp: the y-up point p in the `to` convention.
CVector3 ConvertAxisFromYUp(const CVector3& p, UP_AXIS to);
// The matrix M with M * p == ConvertAxisToYUp(p, from); the zero matrix for a
// value that is not an axis.
CMatrix3 AxisSystemToYUp(UP_AXIS from);
// "x", "y" or "z" (exact, case-sensitive); any other text means y.
UP_AXIS UpAxisFromString(const std::string& text);
// "x" or "z" for those axes, "y" for y and any other value.
std::string UpAxisToString(UP_AXIS axis);

// --- directions and means

// Writes into out a unit vector orthogonal to n. The choice depends only on n's direction, so the
// same normal always gives the same in-plane axis (used to project polygons onto their plane).
// A zero n is treated as the x axis.
void GetArbitraryOrthonormal(const CVector3& n, CVector3& out);

// Arithmetic mean; (0, 0, 0) for an empty list.
CVector3 Mean(const std::vector<CVector3>& points);

// --- line fits

// Regression line of the points as a position and a unit direction. Fits y on x
// and x on y and keeps the smaller residual (x on y on a tie, and whenever one
// axis has no spread); the direction points from the first point towards the
// last. Fewer than 2 points: pos (0, 0), dir (1, 0) and false.
bool LinearRegressionPosDir(const std::vector<CVector2>& points, CVector2& pos, CVector2& dir);
// Ordinary least squares v = slope * u + intercept with (u, v) = (x, y), or
// (y, x) when swap is set. Returns the residual sum of squares. Fewer than 2
// points: 0 with slope = intercept = 0. All abscissae equal: 1e30, with slope
// the common abscissa and intercept the mean ordinate.
double LinearRegression(const std::vector<CVector2>& points, double& slope, double& intercept, bool swap);
// Perpendicular-offset (total least squares) line v = slope * u + intercept,
// (u, v) as in LinearRegression. The slope is the positive root of the
// stationary equation, so it is the best line when that slope is positive and
// the line perpendicular to it otherwise. Fewer than 2 points: both 0.
void LinearRegressionPerpendicularOffsets(const std::vector<CVector2>& points, double& slope, double& intercept,
                                          bool swap);

// --- similarity fits; a and b are matched by index (b[i] is the image of a[i])

// Result of LeastSquareRST2D.
struct SSimilarityFit2D {
  // Counter-clockwise rotation, radians.
  double angle = 0.0;
  double scale = 0.0;
  CVector2 translation;
  // Sum of the distances |b[i] - T(a[i])|.
  double residualSum = 0.0;
  // residualSum / sum of |b[i]|; 0 when that sum is 0.
  double relativeResidual = 0.0;
};

// Least-squares rotation + uniform scale + translation mapping a onto b (z
// scale 1). Only the first a.size() points of b are used; an empty a gives the
// identity; all-equal points in a give the zero matrix, mapping everything
// onto b's mean.
// Throws CEx when b has fewer points than a.
CTransform2 LeastSquareTransformABminusBA(const std::vector<CVector2>& a, const std::vector<CVector2>& b);
// The fit of LeastSquareTransformABminusBA as angle, scale and translation, with
// its residuals. Throws CEx when b has fewer points than a.
SSimilarityFit2D LeastSquareRST2D(const std::vector<CVector2>& a, const std::vector<CVector2>& b);
// Root-mean-square distance between t * a[i] and b[i]; 0 for an empty a.
// Throws CEx when b has fewer points than a.
double EstimateTransform(const CTransform3& t, const std::vector<CVector3>& a, const std::vector<CVector3>& b);
// 3D similarity p -> k * R * p + t mapping a onto b: R from the SVD of the
// cross-covariance (Kabsch), a rotation unless mirror is set, then always a
// reflection; k the mean ratio of the points' distances to their centroids
// (points of a at a's centroid are left out of that mean; 1 when all are).
// Throws CEx unless a and b are non-empty and of equal length.
CTransform3 LeastSquareSimilarityTransform(const std::vector<CVector3>& a, const std::vector<CVector3>& b,
                                           bool mirror);

// --- oriented boxes

// Direction, in [pi/2, 3pi/2] radians, of the side of a convex polygon (closed,
// in order) across which it is narrowest; the earlier side on ties. Fewer than
// 2 points, or no side of non-zero length: 0. Quadratic in the point count.
double MinimalBBoxOrientation(const std::vector<CVector2>& polygon);
// Central difference, over the rotation step h (non-zero), of the height of
// the points' axis-aligned box when they are turned by -angle. 0 when h is 0.
double BestFitBBox2DTool(double angle, double h, const std::vector<CVector2>& points);
// Oriented rectangle of the points: full extents in size (size.x >= size.y
// when fit is set), centre, and the angle (radians, in (-pi, pi]) of its long
// axis, turned to point away from the first point. fit false: the axis-aligned
// box with angle 0. Empty list: all zero; one point with fit: that point.
void BestFitBBox2D(std::vector<CVector2> points, double& angle, CVector2& size, CVector2& centre, bool fit);

// --- point picking

// Up to count well-spread points (index -> position): first the lowest-index
// point of smallest coordinate along the longest axis of the bounding box, then
// repeatedly the point farthest from the mean of the points picked so far.
// count 0 and 1 both pick one point; an empty list gives an empty map.
std::unordered_map<unsigned, CVector3> MostDistantsPoints(const std::vector<CVector3>& points, unsigned count);

// --- index orderings

// Orders unordered pairs of indices: (a, b) and (b, a) are one element; pairs
// compare on (min, max) lexicographically, the larger first. Comparator of the
// pair sets filled by ComplexPolygon.
struct SPairSymUInt {
  bool operator()(const std::pair<unsigned, unsigned>& l, const std::pair<unsigned, unsigned>& r) const;
};
using CPairSymSet = std::set<std::pair<unsigned, unsigned>, SPairSymUInt>;

// A triangle's three vertex ids and the comparator of such triples: a triple
// is read from its largest element on, cyclically (the greatest rotation), and
// triples compare on that reading lexicographically, the larger first. So
// rotations of a triple are one element, while a triple and its reversal differ.
struct STriRotUInt {
  unsigned ids[3] = {0, 0, 0};

  bool operator()(const STriRotUInt& l, const STriRotUInt& r) const;
};

// --- projections and distances (2D unless stated)

// Segment intersection codes of SegmentIntersection.
enum : int {
  SEGMENTS_PARALLEL = -2,   // parallel or degenerate
  SEGMENTS_APART = -1,      // no intersection
  SEGMENTS_CROSS = 0,       // proper crossing
  SEGMENTS_AT_P0 = 1,       // at the first segment's start
  SEGMENTS_AT_P1 = 2,       // at the first segment's end
  SEGMENTS_AT_Q0 = 3,       // at the second segment's start
  SEGMENTS_AT_Q1 = 4,       // at the second segment's end
};

// Foot of p on the line ab; outside is set when the foot lies beyond a or b.
// A zero-length ab gives a, outside false.
CVector2 ProjectPointOnLine(const CVector2& a, const CVector2& b, const CVector2& p, bool& outside);
CVector3 ProjectPointOnLine(const CVector3& a, const CVector3& b, const CVector3& p, bool& outside);
// Distance from p to its foot on the line ab, with the same flag.
double DistanceToLine(const CVector2& a, const CVector2& b, const CVector2& p, bool& outside);
// Distance from p to the segment ab (to the nearer end when the foot is outside).
double DistanceToSegment(const CVector2& a, const CVector2& b, const CVector2& p);
// Smallest distance from p to a side of the closed polygon; the largest double
// for an empty polygon.
double PointDistanceToPolygonFrontier(const std::vector<CVector2>& polygon, const CVector2& p);
// Smallest distance between the segments a0a1 and b0b1: 0 when they cross or
// touch; zero-length segments act as points.
double SegmentDistance(const CVector2& a0, const CVector2& a1, const CVector2& b0, const CVector2& b1);

// --- intersections

// Intersection of the segments p0p1 and q0q1 as a code (see above). A shared
// end point (p0 or p1 equal to q0 or q1) returns 1 or 2 at once, leaving point,
// s and t untouched. Otherwise s (along p) and t (along q) are written; for
// codes 0 to 4 point is the intersection; -2 writes point (0, 0), s = t = 0;
// -1 leaves point untouched.
int SegmentIntersection(const CVector2& p0, const CVector2& p1, const CVector2& q0, const CVector2& q1,
                        CVector2& point, double& s, double& t);
int SegmentIntersection(const CVector2& p0, const CVector2& p1, const CVector2& q0, const CVector2& q1,
                        CVector2& point);
// Clips, in place, a segment that reaches into the unit UV square [0, 1]^2 so
// that it stays inside; a segment missing the square keeps ends outside it.
void CropUV(double& x0, double& y0, double& x1, double& y1);
// Where the segment p0p1 enters and leaves the box (at most two points, entry
// first), each moved inwards by eps in segment parameter. Ends inside the box
// give no point.
std::vector<CVector3> Intersection(const CBox3D& box, const CVector3& p0, const CVector3& p1, double eps);

// --- containment

// Whether p lies in the triangle abc, edges included, for either winding; with
// excludeCorners, p equal to a corner is outside.
bool PointInsideTriangle(const CVector2& a, const CVector2& b, const CVector2& c, const CVector2& p,
                         bool excludeCorners);
// Whether p lies in the closed polygon by the even-odd rule; points on a side or
// a vertex are inside. An empty polygon contains nothing.
bool PointInsidePolygon(const std::vector<CVector2>& polygon, const CVector2& p);
// Whether the segment pq crosses a side of the closed polygon at a point
// interior to both. Sides with an end equal to p or q are skipped, and touching
// at an end does not count.
bool PolygonSegmentInterserction(const std::vector<CVector2>& polygon, const CVector2& p, const CVector2& q);

// --- hulls and chains

// Convex hull by gift wrapping, counter-clockwise from the first point of
// smallest y, as indices into points (the list is cleared first). Fewer than 3
// points: their indices 0 .. n - 1 are appended unchanged.
void ConvexPolygon(const std::vector<CVector2>& points, std::vector<unsigned>& indices);
// The same hull as points, appended to out.
void ConvexPolygon(const std::vector<CVector2>& points, std::vector<CVector2>& out);
// lengths.size() + 1 points along origin + x * dir (dir not normalised), spaced
// by the lengths and centred on origin.
void Unfold(const std::vector<double>& lengths, const CVector2& origin, const CVector2& dir,
            std::vector<CVector2>& out);
// The points projected on the line through their mean along dir. No points: out
// unchanged; one point: out is that point.
void Align(const CVector2& dir, const std::vector<CVector2>& points, std::vector<CVector2>& out);
// The points projected on their regression line (LinearRegressionPosDir).
void Align(const std::vector<CVector2>& points, std::vector<CVector2>& out);

// --- self-intersection of outlines

// Open chain of sides chain[i] -> chain[i + 1]: fills pairs (cleared first)
// with the pairs of non-adjacent sides (d, k), k >= d + 2, that touch or cross;
// with threshold > 0 also those at least four sides apart that come closer than
// threshold. Returns whether a pair was found.
bool ComplexPolygon(const std::vector<CVector2>& chain, CPairSymSet& pairs, double threshold);
// Closed polygon: fills records (cleared first) with one [i - 1, i, j, j + 1]
// (indices modulo the size) per pair of non-adjacent sides that touch or cross,
// or with threshold > 0 come closer than it. Returns whether one was found.
bool ComplexPolygon(const std::vector<CVector2>& polygon, std::vector<std::vector<unsigned>>& records,
                    double threshold);

// --- self-test

// Fits, on generated data, the 3D similarity (rotation, scale 2, a translation
// and small noise), planes, the 2D regressions and the 2D similarity, and
// builds selection frusta; true when every fit reproduced its data.
bool Tests();

}
