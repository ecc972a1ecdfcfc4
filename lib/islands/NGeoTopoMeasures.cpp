/*
 * Measures areas, angles, curvature, stretch, shape similarity and volume of UV islands and their
 * elements, and smooths island positions. The functions share no state, and many take a flag that
 * selects 3D or UV positions. Coordinate lists are indexed by island-local vertex id while
 * elements report mesh-wide ids, so LocalVertID or GetVertSubIDFromGlobID stands between the two.
 * Larger measures build on smaller ones: SmoothedNormals on SmoothedCoords, both paraboloid
 * curvatures on FitParaboloid, and ComputeVolume on the corner list made by VolumeCorners.
 * SetCoordinates is the function that writes positions back to the mesh.
 */
#include "lib/islands/NGeoTopoMeasures.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/core/CBox3D.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/core/CMatrix3.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/geometry/GeoTools.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"
#include "lib/mesh/NTopoTools.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace NJIX::NGeoTopo {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFourPi = 4.0 * std::numbers::pi;
// Floor for denominators that may reach 0. It is tiny next to real lengths and areas, yet far
// above the smallest double, so dividing ordinary numbers by it stays finite.
constexpr double kFltMin = FLT_MIN;

// Clamps a cotangent sum to [-cot limitAngle, cot limitAngle]. fmin/fmax stay defined whatever
// the limit's sign (std::clamp would not).
double ClampCotan(double sum, double limitAngle)
{
  // A limit angle of 0.1 radians gives about 9.97, so the sum is held between -9.97 and 9.97. A
  // not-a-number sum comes out as -limit, because fmax returns its other operand.
  const double limit = std::cos(limitAngle) / std::sin(limitAngle);
  return std::fmin(std::fmax(sum, -limit), limit);
}

void CheckCoordsSize(const std::vector<CVector3>& coords, const CSubMesh& island)
{
  // A longer list passes: entries beyond the island's vertex count are simply not read.
  if (coords.size() < island.GetVertsNB())
    JIX_CODE_EX("Coordinate list shorter than the island's vertex list");
}

// Island-local id of a global vertex id, or -1 when the vertex is not on the island.
unsigned int LocalVertID(const CSubMesh& island, unsigned int globID)
{
  return island.IsVertIDOnSubMesh(globID) ? island.GetVertSubIDFromGlobID(globID) : NO_PRIM_ID;
}

// Fit of z = A x^2 + B x y + C y^2 to the offsets d (neighbour - vertex) in the frame of normal.
// The offsets are divided by the farthest one's length first: the normal equations hold fourth
// powers of the offsets, so an absolute singularity threshold would otherwise depend on the
// mesh's scale (and be reached by any mesh with short edges).
bool FitParaboloid(const std::vector<CVector3>& offsets, const CVector3& normal, double& K, double& H, double& k1,
                   double& k2)
{
  // Zeroed before any early return, so a caller that gets false reads a flat surface and not
  // leftovers.
  K = H = k1 = k2 = 0.0;
  double scale = 0.0;
  for (const CVector3& d : offsets)
    scale = std::max(scale, d.Norm());
  // The scale stays 0 when there are no offsets or all neighbours coincide with the vertex;
  // dividing by it below would be meaningless.
  if (!(scale > 0.0) || !std::isfinite(scale))
    return false;

  CVector3 yAxis;
  // The normal must have unit length, since z below is a plain dot product with it. The direction
  // of the two tangent axes is arbitrary, which does no harm: turning the frame changes A, B and C
  // but not K, H, k1 or k2.
  NGeo::GetArbitraryOrthonormal(normal, yAxis);
  const CVector3 xAxis = yAxis.Cross(normal);
  CMatrix3 M;
  CVector3 r;
  for (const CVector3& offset : offsets) {
    const CVector3 d = offset / scale;
    const double x = xAxis.Dot(d);
    const double y = yAxis.Dot(d);
    const double z = normal.Dot(d);
    const double xx = x * x, xy = x * y, yy = y * y;
    // Normal equations of the least-squares fit: each neighbour adds the outer product of its row
    // (xx, xy, yy) to M and the same row times z to r. Fewer than three neighbours, or too few
    // distinct directions, leave M singular, and the fit is refused below.
    M(0, 0) += xx * xx, M(0, 1) += xx * xy, M(0, 2) += xx * yy;
    M(1, 0) += xx * xy, M(1, 1) += xy * xy, M(1, 2) += xy * yy;
    M(2, 0) += xx * yy, M(2, 1) += xy * yy, M(2, 2) += yy * yy;
    r += CVector3(xx * z, xy * z, yy * z);
  }
  bool singular = false;
  const CVector3 abc = M.Solve(r, singular, 1e-10);
  if (singular)
    return false;
  // Back to the mesh's units: z = (A' / scale) x^2 for the fit A' of the scaled offsets.
  const double A = abc.x / scale, B = abc.y / scale, C = abc.z / scale;
  // The second derivatives at the vertex are 2A, B and 2C; K is the determinant of that matrix and
  // H half its trace. A = C = 0.5 with B = 0, the shape of a unit sphere, gives K = 1 and H = 1.
  K = 4.0 * A * C - B * B;
  H = A + C;
  // H^2 - K = (A - C)^2 + B^2 >= 0; written that way it cannot round below 0.
  const double root = std::sqrt((A - C) * (A - C) + B * B);
  // The root is not negative, so k1 is the larger curvature. A = 1 and B = C = 0, a cylinder-like
  // bend, gives H = 1, root = 1, k1 = 2 and k2 = 0.
  k1 = H + root;
  k2 = H - root;
  return true;
}

}

// --- polygons and triangles

namespace PolygonTools {

// Area of the triangle's image on the unit sphere: the vertex normals are its corners and the
// angles between them its sides. Three mutually perpendicular normals give arcs of pi/2 and an
// area of pi/2, an eighth of the sphere. The result carries no sign.
double GetGaussArea(const CTriUV& tri, bool fixDegenerateArcs)
{
  const CVector3 g0 = tri.GetVert(0).GetNormal(true);
  const CVector3 g1 = tri.GetVert(1).GetNormal(true);
  const CVector3 g2 = tri.GetVert(2).GetNormal(true);
  double arcs[3] = {g0.Angle(g1), g1.Angle(g2), g2.Angle(g0)};
  // One zero arc makes the spherical area vanish or degenerate, so on request the arcs are rebuilt
  // in proportion to the 3D edge lengths. Lengths 3, 4, 5 with arcs 0, 0.4, 0.5 take the ratio 0.1
  // from the second arc and become 0.3, 0.4, 0.5.
  if (fixDegenerateArcs && (arcs[0] == 0.0 || arcs[1] == 0.0 || arcs[2] == 0.0)) {
    const CVector3& p0 = tri.GetVert(0).Get3D();
    const CVector3& p1 = tri.GetVert(1).Get3D();
    const CVector3& p2 = tri.GetVert(2).Get3D();
    const double lengths[3] = {p0.Dist(p1), p1.Dist(p2), p2.Dist(p0)};
    // The scale comes from the first arc that has both an angle and an edge length; a collapsed
    // edge cannot give one (its ratio would be infinite).
    int scaleFrom = -1;
    for (int k = 0; k < 3 && scaleFrom < 0; ++k)
      if (arcs[k] != 0.0 && lengths[k] != 0.0)
        scaleFrom = k;
    if (scaleFrom >= 0) {
      const double ratio = arcs[scaleFrom] / lengths[scaleFrom];
      for (int k = 0; k < 3; ++k)
        arcs[k] = ratio * lengths[k];
    } else if (arcs[0] == 0.0 && arcs[1] == 0.0 && arcs[2] == 0.0) {
      // With three equal normals there is no ratio to borrow, so the lengths themselves serve as
      // arcs; the result then depends on the mesh's scale. If an arc is nonzero but its edge has
      // no length, neither branch applies and the arcs stay as measured.
      for (int k = 0; k < 3; ++k)
        arcs[k] = lengths[k];
    }
  }
  // L'Huilier's formula for the spherical excess.
  const double s = 0.5 * (arcs[0] + arcs[1] + arcs[2]);
  const double product = std::tan(0.5 * s) * std::tan(0.5 * (s - arcs[0])) * std::tan(0.5 * (s - arcs[1])) *
                         std::tan(0.5 * (s - arcs[2]));
  // On a flat or collapsed spherical triangle a factor s - arc can round slightly below 0; the
  // absolute value keeps the square root defined.
  return 4.0 * std::atan(std::sqrt(std::fabs(product)));
}

// Mean of the corners, not the centroid of the surface: closely spaced corners pull it toward
// them. A polygon without corners gives the origin.
CVector3 GetBarycenter(const CPolyUV& poly, bool in3D)
{
  const unsigned int corners = poly.GetVertsNB();
  if (corners == 0)
    return CVector3();
  CVector3 sum;
  for (unsigned int k = 0; k < corners; ++k)
    sum += poly.GetVert(k).Get(in3D);
  return sum / double(corners);
}

double GetPolyArea(const CPolyUV& poly, bool in3D)
{
  std::vector<unsigned int> triIDs;
  poly.GetTriIDs(triIDs);
  double area = 0.0;
  for (const unsigned int triID : triIDs)
    area += poly.GetMesh()->GetTri(triID).Area(in3D, false);
  return area;
}

// Distance between the two barycentres, so polygons that touch or share an edge are still some
// distance apart.
double GetDistance(const CPolyUV& a, const CPolyUV& b, bool in3D)
{
  return GetBarycenter(a, in3D).Dist(GetBarycenter(b, in3D));
}

double GetArea(const CSubMesh& island, unsigned int triMask, bool in3D)
{
  double area = 0.0;
  const unsigned int triangles = island.GetTrisNB();
  for (unsigned int k = 0; k < triangles; ++k) {
    const CTriUV& tri = island.GetTri(k);
    // Every bit of the mask must be set on the triangle; a mask of 0 takes all triangles.
    if ((tri.GetProperties() & triMask) == triMask)
      area += tri.Area(in3D, false);
  }
  return area;
}

// Square root of a ratio that keeps the sign of a, turning an area ratio into a length ratio: a =
// 4 and b = 1 give 2, a = -4 gives -2. A zero b gives the largest double, which Stretches expects
// and handles in its mean.
double S(double a, double b)
{
  if (b == 0.0)
    return DBL_MAX;
  return a >= 0.0 ? std::sqrt(a / b) : -std::sqrt(-a / b);
}

// The slots are, in order: smallest and largest magnitude, mean of the ratios t up to 1, mean of
// those from 1 up, capped mean magnitude, and two evenness rates. Values 1 and 3 without weights
// and with a high limit give mean 2 and ratios 0.5 and 1.5, hence {1, 3, 0.5, 1.5, 2, 0.577,
// 0.577}. Callers read by index, so the order must stay.
std::vector<double> Stretches(const std::vector<double>& values, const std::vector<double>* weights, double limit)
{
  if (weights != nullptr && weights->size() < values.size())
    JIX_CODE_EX("Weight list shorter than the stretch values");
  const std::size_t count = values.size();
  std::vector<double> result(7, 0.0);

  double mean = 0.0;
  // The limit caps what enters the mean, so one collapsed element cannot swamp it. The extremes
  // and the ratios below use the uncapped magnitudes.
  for (const double v : values)
    mean += std::min(std::fabs(v), limit);
  if (count > 0) {
    mean /= double(count);
    // Elements without 3D area carry the largest double: two of them overflow the plain sum,
    // whose true mean is finite. Summing the shares instead cannot overflow.
    if (std::isinf(mean)) {
      mean = 0.0;
      for (const double v : values)
        mean += std::min(std::fabs(v), limit) / double(count);
    }
  }
  result[4] = mean;

  double smallest = DBL_MAX, largest = 0.0;
  double tMin = DBL_MAX, tMax = 0.0;
  double lowSum = 0.0, highSum = 0.0;
  std::size_t lowCount = 0, highCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double magnitude = std::fabs(values[i]);
    double t = magnitude / mean;
    if (weights != nullptr) {
      const double w = NJIXTools::PosPart((*weights)[i]);
      // Blends the ratio toward 1, the undistorted value: t = 3 with w = 0.5 becomes 2, and w = 1
      // hides the element's distortion altogether. The plain smallest and largest magnitudes stay
      // unweighted.
      t = t * (1.0 - w) + w;
    }
    if (magnitude < smallest)
      smallest = magnitude;
    if (magnitude > largest)
      largest = magnitude;
    if (t < tMin)
      tMin = t;
    if (t > tMax)
      tMax = t;
    // A ratio of exactly 1 enters both sums, so a perfectly even island has entries on both sides
    // and both means are 1.
    if (t <= 1.0) {
      lowSum += t;
      ++lowCount;
    }
    if (t >= 1.0) {
      highSum += t;
      ++highCount;
    }
  }
  result[0] = smallest;
  result[1] = largest;
  result[2] = lowCount > 0 ? lowSum / double(lowCount) : lowSum;
  result[3] = highCount > 0 ? highSum / double(highCount) : highSum;
  // Both rates are 1 for an even stretch and fall toward 0 as the spread grows; the first looks at
  // the extremes, the second at the two means, which a single outlier sways less.
  result[5] = std::sqrt(tMin / tMax);
  result[6] = std::sqrt(result[2] / result[3]);
  return result;
}

}

// --- edges

namespace EdgesTools {

CVector3 GetAverageVector(const CSubMesh& island, const std::vector<unsigned int>& edgeSubIDs, bool in3D)
{
  if (edgeSubIDs.empty())
    return CVector3();
  CVector3 sum;
  for (const unsigned int edgeSubID : edgeSubIDs) {
    const CVector3 v = island.GetEdge(edgeSubID).GetVector(in3D);
    // Absolute components keep edges that run in opposite directions from cancelling: (1, -2, 0)
    // and (-1, 2, 0) average to (1, 2, 0) and not to zero.
    sum += CVector3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
  }
  return sum / double(edgeSubIDs.size());
}

double GetAdjTriAngle(const CEdgeUV& edge, bool in3D)
{
  if (edge.GetTrisNB() < 2)
    return 0.0;
  // Further triangles of a non-manifold edge are ignored.
  return edge.GetTri(0).GetNormal(in3D, true).Angle(edge.GetTri(1).GetNormal(in3D, true));
}

double GetSharpness(const CEdgeUV& edge, bool in3D)
{
  // A border edge counts as fully sharp. It needs its own test because GetAdjTriAngle returns 0
  // for it, which would read as perfectly flat. Otherwise the angle from 0 to pi maps to 0 to 1, a
  // right-angled fold giving 0.5.
  if (edge.GetTrisNB() < 2)
    return 1.0;
  return GetAdjTriAngle(edge, in3D) / kPi;
}

bool Superposed(const CEdgeUV& e, const CEdgeUV& f, bool in3D, double squaredTolerance)
{
  const CVector3& a0 = e.GetVert(0).Get(in3D);
  const CVector3& a1 = e.GetVert(1).Get(in3D);
  const CVector3& b0 = f.GetVert(0).Get(in3D);
  const CVector3& b1 = f.GetVert(1).Get(in3D);
  // The comparison below is strict, so a tolerance of 0 would reject even identical points; exact
  // equality takes its place. The tolerance is a squared length: 0.0001 accepts ends less than
  // 0.01 apart.
  if (squaredTolerance <= 0.0)
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
  return (a0.DistSquared(b0) < squaredTolerance && a1.DistSquared(b1) < squaredTolerance) ||
         (a0.DistSquared(b1) < squaredTolerance && a1.DistSquared(b0) < squaredTolerance);
}

double DistanceSquare(const CEdgeUV& e, const CEdgeUV& f, bool in3D)
{
  const CVector3& a0 = e.GetVert(0).Get(in3D);
  const CVector3& a1 = e.GetVert(1).Get(in3D);
  const CVector3& b0 = f.GetVert(0).Get(in3D);
  const CVector3& b1 = f.GetVert(1).Get(in3D);
  // Each way of pairing the ends is judged by its worse end, and the better pairing wins, so the
  // vertex order of the edges does not matter. For a positive tolerance, Superposed holds exactly
  // when this result lies below it.
  const double straight = std::max(a0.DistSquared(b0), a1.DistSquared(b1));
  const double crossed = std::max(a1.DistSquared(b0), a0.DistSquared(b1));
  return std::min(straight, crossed);
}

bool SuperposedSegments(const CVector2& a0, const CVector2& a1, const CVector2& b0, const CVector2& b1)
{
  return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

bool EdgeIsOnSymAxisOfFoldedIsland(const CEdgeUV& edge)
{
  if (edge.GetTrisNB() < 2)
    return false;
  const unsigned int pID = edge.GetPolyID(0);
  const unsigned int qID = edge.GetPolyID(1);
  if (pID == NO_PRIM_ID || qID == NO_PRIM_ID)
    return false;
  const CPolyUV& p = edge.GetPoly(0);
  const CPolyUV& q = edge.GetPoly(1);
  const int n = int(p.GetEdgesNB());
  if (n == 0 || n != int(q.GetEdgesNB()))
    return false;
  // Position of the shared edge within each polygon, from which the two walks below start.
  const int i0 = p.FindEdgeCtdID(edge.GetID());
  const int j0 = q.FindEdgeCtdID(edge.GetID());
  // A diagonal inside one polygon is no side of it: there is no mirror pairing to test.
  if (i0 < 0 || j0 < 0)
    return false;
  // The remainder of a negative number is negative in C++, and j0 + 1 - k can drop below 0: with n
  // = 4, -1 becomes 3.
  auto wrap = [n](int k) { return ((k % n) + n) % n; };
  // Walks p forward and q backward from the shared edge, since neighbours run along it in opposite
  // directions. For quads with i0 = 1 and j0 = 2 the corner pairs are (1, 3), (2, 2), (3, 1) and
  // (0, 0). All must agree exactly in U and V; the third coordinate is not compared.
  for (int k = 0; k < n; ++k) {
    const CVector3& a = p.GetVert(unsigned(wrap(i0 + k))).GetUVW();
    const CVector3& b = q.GetVert(unsigned(wrap(j0 + 1 - k))).GetUVW();
    if (a.x != b.x || a.y != b.y)
      return false;
  }
  return true;
}

CVector2 OrthoEdge2D(const CEdgeUV& edge, bool in3D)
{
  CVector2 d = edge.GetVector(in3D).GetXY();
  d.NormalizeInPlace();
  // The direction turned a quarter counter-clockwise: (1, 0) gives (0, 1). For an inner edge the
  // side therefore depends on the edge's vertex order; a frontier edge is turned below to point
  // away from its triangle. In 3D the z part has already been dropped.
  CVector2 normal(-d.y, d.x);
  if ((edge.GetProperties() & CEdgeUV::FRONTIER_MASK) != 0 && edge.GetTrisNB() > 0) {
    const CVector2 outward = edge.GetG(in3D).GetXY() - edge.GetTri(0).GetG(in3D).GetXY();
    if (normal.Dot(outward) < 0.0)
      normal = -normal;
  }
  return normal;
}

// Half the sum of the cotangents of the two angles facing the edge. Two equilateral triangles give
// 0.5 * (0.577 + 0.577) = 0.577, and obtuse angles can make it negative. The clamp acts on the sum
// before halving, so the weight reaches at most half the cotangent of limitAngle. Edges without
// exactly two triangles weigh 0.
double LaplacianCotanWeight(const CEdgeUV& edge, double limitAngle, bool in3D)
{
  if (edge.GetTrisNB() != 2)
    return 0.0;
  const CVector3& p0 = edge.GetVert(0).Get(in3D);
  const CVector3& p1 = edge.GetVert(1).Get(in3D);
  double sum = 0.0;
  for (unsigned int k = 0; k < 2; ++k) {
    const CTriUV& tri = edge.GetTri(k);
    const int slot = tri.GetEdgeCtdID(edge.GetID());
    // Edge slot k joins corners k and k + 1, so the facing corner is k + 2, wrapped: slot 1 joins
    // corners 1 and 2 and faces corner 0.
    const CVector3& opposite = tri.GetVert(unsigned(slot + 2) % 3).Get(in3D);
    const CVector3 u = p0 - opposite;
    const CVector3 w = p1 - opposite;
    // A collapsed triangle gives a huge cotangent, held back by the clamp.
    sum += u.Dot(w) / std::max(u.Cross(w).Norm(), kFltMin);
  }
  return 0.5 * ClampCotan(sum, limitAngle);
}

// Same weight worked out from edge lengths, with the absolute value of the cosine: an obtuse angle
// counts like its acute supplement. A facing angle of 120 degrees adds 0.577 here and -0.577 in
// LaplacianCotanWeight, so each term is at least 0.
double PositiveLaplacianCotanWeight(const CEdgeUV& edge, double limitAngle, bool in3D)
{
  if (edge.GetTrisNB() != 2)
    return 0.0;
  const CVector3& p0 = edge.GetVert(0).Get(in3D);
  const CVector3& p1 = edge.GetVert(1).Get(in3D);
  const double l = p0.Dist(p1);
  double sum = 0.0;
  for (unsigned int k = 0; k < 2; ++k) {
    const CTriUV& tri = edge.GetTri(k);
    const int slot = tri.GetEdgeCtdID(edge.GetID());
    const CVector3& opposite = tri.GetVert(unsigned(slot + 2) % 3).Get(in3D);
    const double c = p0.Dist(opposite);
    const double d = p1.Dist(opposite);
    // The law of cosines can round past 1 on a collapsed triangle; past 1 the square root below
    // would give not-a-number. At 1 the term is infinite and the clamp takes over.
    const double cosine = std::min(std::fabs((d * d + c * c - l * l) / std::max(kFltMin, 2.0 * d * c)), 1.0);
    // Cotangent as cosine over sine, the sine taken from the cosine: 60 degrees gives 0.5 / 0.866
    // = 0.577.
    sum += cosine / std::sqrt(1.0 - cosine * cosine);
  }
  return 0.5 * ClampCotan(sum, limitAngle);
}

}

// --- vertices

namespace VertTools {

// Angle defect: a full turn minus the angles between successive neighbours, which must come in
// order around the vertex. A cube corner has three right angles and gives 2 pi - 3 pi / 2 = pi /
// 2; a flat fan gives 0 and a saddle a negative value. A vertex that is not interior has no closed
// fan and gives 0.
double GaussCurvature(const CVertexUV& vertex, bool normalise, bool in3D)
{
  if (!vertex.IsInteriorVertex())
    return 0.0;
  const unsigned int n = vertex.GetEdgesNB();
  const CVector3& p = vertex.Get(in3D);
  double angles = 0.0;
  for (unsigned int i = 0; i < n; ++i)
    angles += (vertex.GetVert(i).Get(in3D) - p).Angle(vertex.GetVert((i + 1) % n).Get(in3D) - p);
  const double defect = kTwoPi - angles;
  if (!normalise)
    return defect;
  // A third of each triangle's area is credited to this vertex, which turns the defect into
  // curvature per area. A defect of pi / 2 over three triangles of area 0.5 gives (pi / 2) / 0.5 =
  // pi.
  double area = 0.0;
  const unsigned int triangles = std::min(n, vertex.GetTrisNB());
  for (unsigned int k = 0; k < triangles; ++k)
    area += vertex.GetTri(k).Area(in3D, false);
  // A fan without area has no curvature density to speak of.
  return area > 0.0 ? defect / (area / 3.0) : 0.0;
}

// Fits the mesh's own 3D positions and uses every neighbour of the vertex, whereas the overload
// below takes positions from a list and leaves out neighbours that are not on the island.
bool ParaboloidCurvature(const CVertexUV& vertex, const CVector3& normal, double& K, double& H, double& k1,
                         double& k2)
{
  const CVector3& p = vertex.Get3D();
  std::vector<CVector3> offsets;
  offsets.reserve(vertex.GetEdgesNB());
  for (unsigned int i = 0; i < vertex.GetEdgesNB(); ++i)
    offsets.push_back(vertex.GetVert(i).Get3D() - p);
  return FitParaboloid(offsets, normal, K, H, k1, k2);
}

bool ParaboloidCurvature(const CSubMesh& island, const std::vector<CVector3>& coords, unsigned int vertSubID,
                         const CVector3& normal, double& K, double& H, double& k1, double& k2)
{
  CheckCoordsSize(coords, island);
  const CVertexUV& vertex = island.GetVert(vertSubID);
  const CVector3& p = coords[vertSubID];
  std::vector<CVector3> offsets;
  offsets.reserve(vertex.GetEdgesNB());
  for (unsigned int i = 0; i < vertex.GetEdgesNB(); ++i) {
    const unsigned int neighbour = LocalVertID(island, vertex.GetVertID(i));
    // The list has no entry for a vertex outside the island, so such a neighbour must be dropped
    // before indexing. If too few remain, the fit returns false.
    if (neighbour != NO_PRIM_ID)
      offsets.push_back(coords[neighbour] - p);
  }
  return FitParaboloid(offsets, normal, K, H, k1, k2);
}

// Adds the normals of the triangles between successive neighbours, taken from the given positions
// and not from the mesh. This relies on the edges being ordered around the vertex.
CVector3 Normal(const CSubMesh& island, const std::vector<CVector3>& coords, unsigned int vertSubID)
{
  CheckCoordsSize(coords, island);
  const CVertexUV& vertex = island.GetVert(vertSubID);
  const CVector3& p = coords[vertSubID];
  const unsigned int n = vertex.GetEdgesNB();
  std::vector<unsigned int> neighbours(n);
  for (unsigned int k = 0; k < n; ++k)
    neighbours[k] = LocalVertID(island, vertex.GetVertID(k));
  // At a border vertex the first and last edges do not enclose a triangle.
  const unsigned int pairs = island.IsInteriorVertex(vertSubID) ? n : (n > 0 ? n - 1 : 0);
  CVector3 sum;
  for (unsigned int k = 0; k < pairs; ++k) {
    const unsigned int a = neighbours[k];
    const unsigned int b = neighbours[(k + 1) % n];
    // A neighbour outside the island has no position in the list, so both pairs it belongs to are
    // left out.
    if (a == NO_PRIM_ID || b == NO_PRIM_ID)
      continue;
    CVector3 cross = (coords[a] - p).Cross(coords[b] - p);
    // Each normal is brought to unit length before it is added, so a large triangle counts no more
    // than a small one.
    cross.NormalizeInPlace(true);
    sum += cross;
  }
  sum.NormalizeInPlace(true);
  return sum;
}

CVector3 Normal(const CVertexUV& vertex)
{
  CVector3 sum;
  for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k) {
    const CTriUV& tri = vertex.GetTri(k);
    const int corner = tri.VertLocID(vertex.GetID());
    if (corner < 0)
      continue;
    // Weighting by the corner angle makes the result independent of how a flat face is cut: two
    // triangles with 45 degrees at the vertex weigh as much as one with 90.
    sum += tri.GetNormal(true, true) * tri.Angles(unsigned(corner), true);
  }
  sum.NormalizeInPlace(false);
  return sum;
}

// Half the length of the cross product, so the three local ids need not form a triangle of the
// mesh. The order of the ids does not affect the area.
double TripletArea(const CSubMesh& island, unsigned int i, unsigned int j, unsigned int k, bool in3D)
{
  const CVector3& pi = island.GetVert(i).Get(in3D);
  return 0.5 * (island.GetVert(j).Get(in3D) - pi).Cross(island.GetVert(k).Get(in3D) - pi).Norm();
}

// The triplet holds mesh-wide ids, which are turned into local ones first; all three vertices must
// be on the island.
double TripletArea(const CSubMesh& island, const CTripletID& triplet, bool in3D)
{
  return TripletArea(island, island.GetVertSubIDFromGlobID(triplet.VertIDs[0]),
                     island.GetVertSubIDFromGlobID(triplet.VertIDs[1]),
                     island.GetVertSubIDFromGlobID(triplet.VertIDs[2]), in3D);
}

}

// --- triangles

namespace TriTools {

double SignedArea(const CTriUV& tri)
{
  const CVector3& a = tri.GetVert(0).GetUVW();
  const CVector3 ab = tri.GetVert(1).GetUVW() - a;
  const CVector3 ac = tri.GetVert(2).GetUVW() - a;
  // Positive when the corners run counter-clockwise in UV, negative for a flipped triangle, 0 for
  // a collapsed one.
  return ab.x * ac.y - ac.x * ab.y;
}

}

// --- whole islands

namespace MeshTools {

// Equal angles give 0 and the value stays within 0 to 1 for a positive 3D angle. Shrinking is
// linear: 1 to 0.5 gives 0.5. Widening approaches 1 exponentially: 1 to 2 gives d = -1 and 1 -
// exp(-1) = 0.632. Without a 3D angle to compare with, the UV angle is taken as a share of a full
// turn.
double AngularDistortion(double a3D, double aUV)
{
  if (a3D <= 0.0)
    return aUV / kTwoPi;
  const double d = (a3D - aUV) / a3D;
  return d > 0.0 ? std::min(1.0, d) : 1.0 - std::exp(d);
}

// Gathers the distortion of every triangle corner and returns the smallest, the largest, 1 -
// largest and 1 - mean. An island without triangles returns the largest double, 0, 1 and 1.
std::vector<double> Angulars(const CSubMesh& island, const std::vector<double>* weights)
{
  if (weights != nullptr && weights->size() < island.GetVertsNB())
    JIX_CODE_EX("Weight list shorter than the island's vertex list");
  const unsigned int triangles = island.GetTrisNB();
  const auto distortions = [&](unsigned int t, double out[3]) {
    const CTriUV& tri = island.GetTri(t);
    const double a0 = tri.Angles(0, true), a1 = tri.Angles(1, true);
    const double b0 = tri.Angles(0, false), b1 = tri.Angles(1, false);
    // The third angle is what the other two leave of pi, which spares a measurement and makes each
    // triple add up to pi.
    const double angles3D[3] = {a0, a1, kPi - a0 - a1};
    const double anglesUV[3] = {b0, b1, kPi - b0 - b1};
    for (unsigned int k = 0; k < 3; ++k) {
      out[k] = AngularDistortion(angles3D[k], anglesUV[k]);
      // Weights are indexed by local vertex id; a weight of 1 silences the corner and 0 leaves it
      // in full.
      if (weights != nullptr)
        out[k] *= 1.0 - (*weights)[island.GetVertSubIDFromGlobID(tri.GetVertID(k))];
    }
  };
  double smallest = DBL_MAX, largest = 0.0, sum = 0.0;
  double count = 0.0;
  const auto add = [&](const double d) {
    if (d < smallest)
      smallest = d;
    if (d > largest)
      largest = d;
    sum += d;
  };
  // A large island's corners (four angles each) are measured in blocks on the pool, reading
  // records only (a triangle whose corner cache is still to be filled is measured afterwards, on
  // this thread); the sum then runs over them in corner order, as one walk would.
  constexpr unsigned int kBlock = 1u << 14;
  // Starts at 65536 triangles; smaller islands are walked directly in the other branch, without
  // the extra list.
  if (triangles >= 4 * kBlock) {
    std::vector<double> corners(3 * std::size_t(triangles));
    // One list for each block, the count rounded up: 65537 triangles make 5 blocks. A task writes
    // just to its own blocks' lists and corner slots, so no lock is needed.
    std::vector<std::vector<unsigned int>> unfilled((triangles + kBlock - 1) / kBlock);
    NParallel::For(unfilled.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t block = begin; block < end; ++block) {
        const unsigned int last = std::min<unsigned int>(triangles, unsigned(block + 1) * kBlock);
        for (unsigned int t = unsigned(block) * kBlock; t < last; ++t)
          if (island.GetTri(t).VertCacheFilled())
            distortions(t, &corners[3 * std::size_t(t)]);
          else
            unfilled[block].push_back(t);
      }
    });
    for (const std::vector<unsigned int>& block : unfilled)
      for (const unsigned int t : block)
        distortions(t, &corners[3 * std::size_t(t)]);
    for (unsigned int t = 0; t < triangles; ++t) {
      for (unsigned int k = 0; k < 3; ++k)
        add(corners[3 * std::size_t(t) + k]);
      count += 3.0;
    }
  } else {
    double d[3];
    for (unsigned int t = 0; t < triangles; ++t) {
      distortions(t, d);
      for (unsigned int k = 0; k < 3; ++k)
        add(d[k]);
      count += 3.0;
    }
  }
  const double mean = count > 0.0 ? sum / count : sum;
  return {smallest, largest, 1.0 - largest, 1.0 - mean};
}

double CircleSimilarityRate(const CSubMesh& island)
{
  const std::vector<CVector2> outline = island.GetOutline();
  double perimeter = 0.0;
  // The remainder joins the last point to the first, closing the outline.
  for (std::size_t i = 0; i < outline.size(); ++i)
    perimeter += (outline[i] - outline[(i + 1) % outline.size()]).Norm();
  // A collapsed outline is nothing like a disc (and would divide 0 by 0).
  if (!(perimeter > 0.0))
    return 0.0;
  const double area = island.GetDouble("AreaUV");
  // The divisor is the area of the disc with the same perimeter, so a disc rates 1. A unit square
  // has 16 / (4 pi) = 1.273 there and rates 1 / 1.273 = 0.785.
  return 1.0 - std::fabs(1.0 - area / (perimeter * perimeter / kFourPi));
}

double RectangleSimilarityRate(const CSubMesh& island)
{
  const std::vector<CVector2> outline = island.GetOutline();
  const double angle = NGeo::MinimalBBoxOrientation(outline);
  const double c = std::cos(angle), s = std::sin(angle);
  CBox2D box;
  // Turns the outline back by the found angle, so the smallest box lies along the axes and its
  // area can be read from the extents.
  for (const CVector2& p : outline)
    box.Grow(CVector2(p.x * c + p.y * s, -p.x * s + p.y * c));
  const double boxArea = box.GetIsSet() ? box.GetArea() : 0.0;
  if (!(boxArea > 0.0))
    return 0.0;
  // Share of the box that the island fills: a rectangle rates 1, a right triangle 0.5.
  return 1.0 - std::fabs(1.0 - island.GetDouble("AreaUV") / boxArea);
}

// Entry k belongs to the vertex with local id k, the layout that the functions taking a coordinate
// list expect.
std::vector<CVector3> ExtractCoordinates(const CSubMesh& island, bool in3D)
{
  std::vector<CVector3> coords;
  coords.reserve(island.GetVertsNB());
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k)
    coords.push_back(island.GetVert(k).Get(in3D));
  return coords;
}

void SetCoordinates(CSubMesh& island, const std::vector<CVector3>& coords, bool in3D)
{
  CheckCoordsSize(coords, island);
  const unsigned int vertices = island.GetVertsNB();
  if (in3D) {
    for (unsigned int k = 0; k < vertices; ++k)
      island.GetVert(k).Set3D(coords[k]);
    return;
  }
  // These writes leave the version stamp alone, so no return may come between this loop and the
  // step below, or dependent measures would keep their old values.
  for (unsigned int k = 0; k < vertices; ++k)
    island.GetVert(k).SetUVWNoVersionIncrement(coords[k].x, coords[k].y, coords[k].z);
  // One stamp step for the whole write, so the dependent measures recompute once.
  island.IncUVCoordsVers();
}

// Moves each vertex toward the weighted mean of its island neighbours, iterations times over; the
// mesh itself is not changed. A lambda of 1 goes all the way to the mean, and a lambda or
// iteration count of 0 or less returns the 3D positions as they are.
std::vector<CVector3> SmoothedCoords(const CSubMesh& island, double lambda, int iterations)
{
  std::vector<CVector3> positions = ExtractCoordinates(island, true);
  if (lambda <= 0.0 || iterations <= 0)
    return positions;

  // The weights come from the mesh's own 3D positions and stay the same in every iteration.
  struct SNeighbour
  {
    unsigned int vertSubID;
    double weight;
  };
  const unsigned int vertices = island.GetVertsNB();
  std::vector<std::vector<SNeighbour>> neighbours(vertices);
  for (unsigned int j = 0; j < vertices; ++j) {
    const CVertexUV& vertex = island.GetVert(j);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
      const CEdgeUV& edge = vertex.GetEdge(k);
      if (!island.IsEdgeIDOnSubMesh(edge.GetID()))
        continue;
      const unsigned int other = LocalVertID(island, edge.GetOtherVertID(vertex.GetID()));
      if (other == NO_PRIM_ID)
        continue;
      double weight = 0.0;
      // An edge weighs as much as the area of the triangles on it, so neighbours across large
      // triangles pull harder.
      for (unsigned int t = 0; t < edge.GetTrisNB(); ++t)
        weight += edge.GetTri(t).Area(true, false);
      neighbours[j].push_back({other, weight});
    }
  }

  std::vector<CVector3> previous;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    // Each round reads the positions of the round before; updating in place would make the result
    // depend on the vertex order.
    previous = positions;
    for (unsigned int j = 0; j < vertices; ++j) {
      CVector3 weighted;
      double total = 0.0;
      for (const SNeighbour& neighbour : neighbours[j]) {
        weighted += previous[neighbour.vertSubID] * neighbour.weight;
        total += neighbour.weight;
      }
      // Around collapsed triangles there is no mean to move toward (0 / 0); staying put keeps
      // one degenerate fan from spreading not-a-numbers over the island.
      if (total > 0.0)
        positions[j] = previous[j] * (1.0 - lambda) + (weighted / total) * lambda;
    }
  }
  return positions;
}

// One normal for each polygon, in the island's polygon order, taken from the smoothed positions.
std::vector<CVector3> SmoothedNormals(const CSubMesh& island, double lambda, int iterations)
{
  const std::vector<CVector3> smoothed = SmoothedCoords(island, lambda, iterations);
  std::vector<CVector3> normals;
  normals.reserve(island.GetPolysNB());
  for (unsigned int p = 0; p < island.GetPolysNB(); ++p) {
    CVector3 sum;
    for (const CTriUV* tri : island.GetPoly(p).GetTris()) {
      unsigned int corners[3];
      for (unsigned int k = 0; k < 3; ++k)
        corners[k] = island.GetVertSubIDFromGlobID(tri->GetVertID(k));
      const CVector3& c0 = smoothed[corners[0]];
      // The cross product is left at its full length, twice the triangle's area, so larger
      // triangles of the polygon count for more.
      sum += (smoothed[corners[1]] - c0).Cross(smoothed[corners[2]] - c0);
    }
    sum.NormalizeInPlace(true);
    normals.push_back(sum);
  }
  return normals;
}

// Lists local vertex ids, three for each triangle, for the island's surface and the caps over its
// holes. It depends on topology and not on positions, so one result can serve ComputeVolume for
// many position lists of the same island.
SVolumeCorners VolumeCorners(const CSubMesh& island)
{
  SVolumeCorners read;
  const auto add = [&](unsigned int a, unsigned int b, unsigned int c) {
    read.corners.push_back(island.GetVertSubIDFromGlobID(a));
    read.corners.push_back(island.GetVertSubIDFromGlobID(b));
    read.corners.push_back(island.GetVertSubIDFromGlobID(c));
  };
  const unsigned int triangles = island.GetTrisNB();
  read.corners.reserve(3 * std::size_t(triangles));
  for (unsigned int t = 0; t < triangles; ++t) {
    const CTriUV& tri = island.GetTri(t);
    add(tri.GetVertID(0), tri.GetVertID(1), tri.GetVertID(2));
  }

  // Caps: every border loop closed by a fan.
  std::vector<unsigned int> frontier;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (island.IsEdgeFrontier(e))
      frontier.push_back(e);
  NTopo::TIDGroups loops;
  NTopo::EdgesGroupsSubIDs(island, frontier, loops);
  for (const std::vector<unsigned int>& loop : loops) {
    const CEdgeUV& first = island.GetEdge(loop.front());
    const CEdgeUV& last = island.GetEdge(loop.back());
    std::vector<unsigned int> chain; // global vertex ids
    unsigned int openEnd = NO_PRIM_ID;
    if (last.GetVertID(0) == first.GetVertID(0) || last.GetVertID(1) == first.GetVertID(0)) {
      chain.push_back(first.GetVertID(0));
      openEnd = first.GetVertID(1);
    }
    // Walks the loop from the open end, adding one vertex for each edge. Edges (1, 2), (2, 3), (3,
    // 1) start with chain 1 and open end 2, and end with chain 1, 2, 3.
    for (std::size_t i = 1; i < loop.size() && openEnd != NO_PRIM_ID; ++i) {
      const CEdgeUV& edge = island.GetEdge(loop[i]);
      if (edge.GetVertID(0) == openEnd || edge.GetVertID(1) == openEnd) {
        chain.push_back(openEnd);
        openEnd = edge.GetOtherVertID(openEnd);
      }
    }
    // Fewer than three vertices span no surface, so there is nothing to cap.
    if (chain.size() < 3)
      continue;
    // The fan below runs against the chain. It closes the surface when the border triangle runs
    // the first edge the way the chain does; otherwise the chain is turned round.
    const CTriUV& borderTri = first.GetTri(0);
    const int slot = borderTri.GetEdgeCtdID(first.GetID());
    // The first vertex keeps its place as the fan's centre and the rest is reversed: 1, 2, 3, 4
    // becomes 1, 4, 3, 2.
    if (slot >= 0 && borderTri.GetVertID(unsigned(slot)) != chain[0])
      std::reverse(chain.begin() + 1, chain.end());
    // A chain of n vertices gives n - 2 triangles: a, b, c, d is capped by (a, c, b) and (a, d,
    // c).
    for (std::size_t i = 2; i < chain.size(); ++i)
      add(chain[0], chain[i], chain[i - 1]);
  }
  return read;
}

// Adds the signed volumes of the tetrahedra between the origin and each triangle; a determinant is
// six times such a volume. On a closed surface the choice of origin cancels out, which is why the
// caps are needed. Triangles facing outward give a positive sum, inward a negative one. The
// positions must cover every id in the corner list, as nothing is checked here.
double ComputeVolume(const SVolumeCorners& read, const std::vector<CVector3>& positions)
{
  double volume = 0.0;
  for (std::size_t k = 0; k + 2 < read.corners.size(); k += 3)
    volume += CMatrix3(positions[read.corners[k]], positions[read.corners[k + 1]], positions[read.corners[k + 2]]).Det();
  return volume / 6.0;
}

double ComputeVolume(const CSubMesh& island, const std::vector<CVector3>& coords)
{
  // The given list is used when its length matches exactly; any other length, an empty list
  // included, falls back to the island's own 3D positions.
  if (coords.size() == island.GetVertsNB())
    return ComputeVolume(VolumeCorners(island), coords);
  std::vector<CVector3> own(island.GetVertsNB());
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    own[v] = island.GetVert(v).Get3D();
  return ComputeVolume(VolumeCorners(island), own);
}

}

}
