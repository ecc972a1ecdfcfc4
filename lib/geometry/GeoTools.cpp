#include "lib/geometry/GeoTools.h"

#include "lib/core/CEx.h"
#include "lib/core/CMatrix2.h"
#include "lib/geometry/CPlane.h"
#include "lib/geometry/CPyramidalFrustum.h"
#include "lib/core/NMiscTools.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace NJIX::NGeo {

namespace {

// Residual reported by a line fit along an axis without spread.
constexpr double kNoFit = 1e30;
// The zero of our vector classes: shorter vectors have no usable direction.
constexpr double kTinyNorm = 1.1754943508222875e-38;
constexpr double kPi = 3.14159265358979323846;
constexpr double kUnset = std::numeric_limits<double>::max();

void CheckTargets(std::size_t sourceCount, std::size_t targetCount, const char* fit)
{
  if (targetCount < sourceCount)
    throw CEx(std::string(fit) + ": the target list holds " + std::to_string(targetCount) +
              " points but the source list " + std::to_string(sourceCount) +
              "; give one target point per source point.");
}

// Mean of the first count points (count > 0).
CVector2 MeanOf(const std::vector<CVector2>& points, std::size_t count)
{
  CVector2 sum;
  for (std::size_t i = 0; i < count; ++i)
    sum += points[i];
  return sum * (1.0 / static_cast<double>(count));
}

// Height of the axis-aligned box of the points turned by theta; 0 for none.
double TurnedHeight(const std::vector<CVector2>& points, double theta)
{
  if (points.empty())
    return 0.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  double lo = kUnset;
  double hi = -kUnset;
  for (const CVector2& p : points) {
    const double y = p.x * s + p.y * c;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  return hi - lo;
}

// Whether p lies on the closed segment ab (exact test).
bool OnSegment(const CVector2& a, const CVector2& b, const CVector2& p)
{
  if ((b - a).Cross(p - a) != 0.0)
    return false;
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Bounding box of the segment ab, every side moved outwards by margin.
CBox2D SideBox(const CVector2& a, const CVector2& b, double margin)
{
  CBox2D box;
  box.Grow(a);
  box.Grow(b);
  box.Grow(margin);
  return box;
}

// Whether two sides count as touching for ComplexPolygon: their grown boxes
// overlap and they meet, or (when allowed) they come closer than threshold.
bool SidesTouch(const CVector2& a0, const CVector2& a1, const CVector2& b0, const CVector2& b1, double threshold,
                bool testCloseness)
{
  CBox2D boxA = SideBox(a0, a1, threshold * 0.5);
  if (!boxA.IsIntersected(SideBox(b0, b1, threshold * 0.5)))
    return false;
  CVector2 point;
  if (SegmentIntersection(a0, a1, b0, b1, point) >= 0)
    return true;
  return testCloseness && threshold > 0.0 && SegmentDistance(a0, a1, b0, b1) < threshold;
}

// Polar angle of d in [0, 2pi) (d non-zero).
double PolarAngle(const CVector2& d)
{
  if (d.y == 0.0)
    return d.x >= 0.0 ? 0.0 : kPi;
  const double cosine = std::clamp(d.x / d.Norm(), -1.0, 1.0);
  return d.y > 0.0 ? std::acos(cosine) : 2.0 * kPi - std::acos(cosine);
}

} // namespace

// --- up axes

CVector3 ConvertAxisToYUp(const CVector3& p, UP_AXIS from)
{
  switch (from) {
  case UP_AXIS::x:
    return CVector3(-p.y, p.x, p.z);
  case UP_AXIS::z:
    return CVector3(p.y, p.z, p.x);
  default:
    return p;
  }
}

CVector3 ConvertAxisFromYUp(const CVector3& p, UP_AXIS to)
{
  switch (to) {
  case UP_AXIS::x:
    return CVector3(p.y, -p.x, p.z);
  case UP_AXIS::z:
    return CVector3(p.z, p.x, p.y);
  default:
    return p;
  }
}

CMatrix3 AxisSystemToYUp(UP_AXIS from)
{
  switch (from) {
  case UP_AXIS::x:
    return CMatrix3(CVector3(0, 1, 0), CVector3(-1, 0, 0), CVector3(0, 0, 1));
  case UP_AXIS::y:
    return CMatrix3(CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, 1));
  case UP_AXIS::z:
    return CMatrix3(CVector3(0, 0, 1), CVector3(1, 0, 0), CVector3(0, 1, 0));
  default:
    return CMatrix3();
  }
}

UP_AXIS UpAxisFromString(const std::string& text)
{
  if (text == "x")
    return UP_AXIS::x;
  if (text == "z")
    return UP_AXIS::z;
  return UP_AXIS::y;
}

std::string UpAxisToString(UP_AXIS axis)
{
  switch (axis) {
  case UP_AXIS::x:
    return "x";
  case UP_AXIS::z:
    return "z";
  default:
    return "y";
  }
}

// --- directions and means

void GetArbitraryOrthonormal(const CVector3& n, CVector3& out)
{
  // Below this magnitude a component is too small to divide by without losing the direction.
  constexpr double threshold = 0.05;
  CVector3 dir = n;
  dir.NormalizeInPlace(false);
  if (std::fabs(dir.z) > threshold)
    out.Set(1.0, 0.0, -dir.x / dir.z);
  else if (std::fabs(dir.y) > threshold)
    out.Set(1.0, -dir.x / dir.y, 0.0);
  else
    out.Set(-dir.y / dir.x, 1.0, 0.0);
  out.NormalizeInPlace(false);
}

CVector3 Mean(const std::vector<CVector3>& points)
{
  if (points.empty())
    return CVector3();
  CVector3 sum;
  for (const CVector3& p : points)
    sum += p;
  return sum * (1.0 / static_cast<double>(points.size()));
}

// --- line fits

bool LinearRegressionPosDir(const std::vector<CVector2>& points, CVector2& pos, CVector2& dir)
{
  if (points.size() < 2) {
    dir.Set(1.0, 0.0);
    pos.Set(0.0, 0.0);
    return false;
  }
  const CVector2 mean = MeanOf(points, points.size());
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (const CVector2& p : points) {
    const CVector2 d = p - mean;
    sxx += d.x * d.x;
    syy += d.y * d.y;
    sxy += d.x * d.y;
  }
  // Fit 1, y = slope * x + intercept.
  double slope = 0.0, intercept = mean.y, residualY = kNoFit;
  if (sxx != 0.0) {
    slope = sxy / sxx;
    intercept = mean.y - slope * mean.x;
    residualY = 0.0;
    for (const CVector2& p : points)
      residualY += (slope * p.x + intercept - p.y) * (slope * p.x + intercept - p.y);
  }
  // Fit 2, x = slopeX * y + interceptX; with no spread in y the "slope" is the
  // mean ordinate, which only matters when every point is the same.
  double slopeX = mean.y, interceptX = mean.x, residualX = kNoFit;
  if (syy != 0.0) {
    slopeX = sxy / syy;
    interceptX = mean.x - slopeX * mean.y;
    residualX = 0.0;
    for (const CVector2& p : points)
      residualX += (slopeX * p.y + interceptX - p.x) * (slopeX * p.y + interceptX - p.x);
  }
  // An axis without spread has no fit along it, whatever the size of the other
  // residual; otherwise the smaller residual wins, fit 2 on a tie.
  const bool yOnX = sxx != 0.0 && (syy == 0.0 || residualY < residualX);
  if (yOnX) {
    dir.Set(1.0, slope);
    pos.Set(0.0, intercept);
  } else {
    dir.Set(slopeX, 1.0);
    pos.Set(interceptX, 0.0);
  }
  dir.NormalizeInPlace();
  if ((points.back() - points.front()).Dot(dir) < 0.0)
    dir.NegateInPlace();
  return true;
}

double LinearRegression(const std::vector<CVector2>& points, double& slope, double& intercept, bool swap)
{
  if (points.size() < 2) {
    slope = 0.0;
    intercept = 0.0;
    return 0.0;
  }
  const auto u = [swap](const CVector2& p) { return swap ? p.y : p.x; };
  const auto v = [swap](const CVector2& p) { return swap ? p.x : p.y; };
  const CVector2 mean = MeanOf(points, points.size());
  const double uMean = u(mean);
  const double vMean = v(mean);
  double suu = 0.0, suv = 0.0;
  for (const CVector2& p : points) {
    suu += (u(p) - uMean) * (u(p) - uMean);
    suv += (v(p) - vMean) * (u(p) - uMean);
  }
  if (suu == 0.0) {
    slope = uMean;
    intercept = vMean;
    return kNoFit;
  }
  slope = suv / suu;
  intercept = vMean - slope * uMean;
  double residual = 0.0;
  for (const CVector2& p : points) {
    const double e = slope * u(p) + intercept - v(p);
    residual += e * e;
  }
  return residual;
}

void LinearRegressionPerpendicularOffsets(const std::vector<CVector2>& points, double& slope, double& intercept,
                                          bool swap)
{
  if (points.size() < 2) {
    slope = 0.0;
    intercept = 0.0;
    return;
  }
  const auto u = [swap](const CVector2& p) { return swap ? p.y : p.x; };
  const auto v = [swap](const CVector2& p) { return swap ? p.x : p.y; };
  const CVector2 mean = MeanOf(points, points.size());
  const double uMean = u(mean);
  const double vMean = v(mean);
  // Centred sums: equal to the raw-sum forms (Su * Sv / n - Suv and so on) but
  // without their cancellation for points far from the origin.
  double suu = 0.0, svv = 0.0, suv = 0.0;
  for (const CVector2& p : points) {
    const double du = u(p) - uMean;
    const double dv = v(p) - vMean;
    suu += du * du;
    svv += dv * dv;
    suv += du * dv;
  }
  const double c = -suv;
  slope = 0.0;
  if (std::fabs(2.0 * c) > 1.1754943508222875e-36) {
    const double b = (svv - suu) / (2.0 * c);
    // Root sqrt(b^2 + 1) - b of slope^2 + 2 b slope - 1 = 0, in the form that
    // does not cancel for large positive b.
    const double root = std::hypot(b, 1.0);
    slope = b > 0.0 ? 1.0 / (root + b) : root - b;
  }
  intercept = vMean - slope * uMean;
}

// --- similarity fits

CTransform2 LeastSquareTransformABminusBA(const std::vector<CVector2>& a, const std::vector<CVector2>& b)
{
  CheckTargets(a.size(), b.size(), "Least-squares 2D transform");
  CTransform2 result;
  if (a.empty())
    return result;
  const std::size_t n = a.size();
  const CVector2 aMean = MeanOf(a, n);
  const CVector2 bMean = MeanOf(b, n);
  double s = 0.0, pSum = 0.0, qSum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const CVector2 ai = a[i] - aMean;
    const CVector2 bi = b[i] - bMean;
    s += ai.NormSquared();
    pSum += ai.x * bi.x + ai.y * bi.y;
    qSum += ai.y * bi.x - ai.x * bi.y;
  }
  // The normal equations are diag(s, s) (p, q) = (P, Q). Only s = 0 (all source
  // points equal) is singular; a determinant threshold on s^2 would wrongly
  // collapse point sets spread less than about 1e-10.
  const double p = s > 0.0 ? pSum / s : 0.0;
  const double q = s > 0.0 ? qSum / s : 0.0;
  const CMatrix2 m(p, q, -q, p);
  CVector2 t;
  for (std::size_t i = 0; i < n; ++i)
    t += b[i] - m * a[i];
  result.SetMatrix() = m;
  result.SetTranslation() = t * (1.0 / static_cast<double>(n));
  return result;
}

SSimilarityFit2D LeastSquareRST2D(const std::vector<CVector2>& a, const std::vector<CVector2>& b)
{
  const CTransform2 t = LeastSquareTransformABminusBA(a, b);
  SSimilarityFit2D fit;
  if (!a.empty()) {
    double targetSum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      fit.residualSum += (b[i] - t * a[i]).Norm();
      targetSum += b[i].Norm();
    }
    fit.relativeResidual = targetSum > kTinyNorm ? fit.residualSum / targetSum : 0.0;
    fit.translation = t.GetTranslation();
  }
  const double p = t.GetMatrix()(0, 0);
  const double q = t.GetMatrix()(0, 1);
  fit.scale = std::sqrt(p * p + q * q);
  fit.angle = -std::atan2(q, p);
  return fit;
}

double EstimateTransform(const CTransform3& t, const std::vector<CVector3>& a, const std::vector<CVector3>& b)
{
  CheckTargets(a.size(), b.size(), "Transform estimate");
  if (a.empty())
    return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += (t * a[i] - b[i]).NormSquared();
  return std::sqrt(sum / static_cast<double>(a.size()));
}

CTransform3 LeastSquareSimilarityTransform(const std::vector<CVector3>& a, const std::vector<CVector3>& b,
                                           bool mirror)
{
  if (a.empty() || a.size() != b.size())
    throw CEx("3D similarity fit: the source list holds " + std::to_string(a.size()) + " points and the target list " +
              std::to_string(b.size()) + "; both need the same, non-zero number of points.");
  const CVector3 aMean = Mean(a);
  const CVector3 bMean = Mean(b);
  const auto toEigen = [](const CVector3& v) { return Eigen::Vector3d(v.x, v.y, v.z); };
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
  for (std::size_t i = 0; i < a.size(); ++i)
    covariance += toEigen(a[i] - aMean) * toEigen(b[i] - bMean).transpose();
  // Kabsch: the rotation V U^T of the SVD of the cross-covariance. Eigen sorts the
  // singular values decreasingly, so flipping the last column of V changes the
  // handedness at the least cost.
  const Eigen::JacobiSVD<Eigen::Matrix3d, Eigen::ColPivHouseholderQRPreconditioner> svd(
    covariance, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d v = svd.matrixV();
  Eigen::Matrix3d r = v * svd.matrixU().transpose();
  const double det = r.determinant();
  if (mirror ? det > 0.0 : det < 0.0) {
    v.col(2) *= -1.0;
    r = v * svd.matrixU().transpose();
  }
  // Mean ratio of the distances to the centroids. A source point on its centroid
  // has no ratio and is left out; with none left any scale fits, so keep 1.
  double ratioSum = 0.0;
  unsigned ratioCount = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double sourceDistance = (a[i] - aMean).Norm();
    if (sourceDistance > 0.0) {
      ratioSum += (b[i] - bMean).Norm() / sourceDistance;
      ++ratioCount;
    }
  }
  const double k = ratioCount > 0 ? ratioSum / ratioCount : 1.0;
  CMatrix3 rotation;
  for (unsigned row = 0; row < 3; ++row)
    for (unsigned col = 0; col < 3; ++col)
      rotation(row, col) = r(row, col);
  return CTransform3(rotation, CVector3(k, k, k), CVector3(), bMean - rotation * aMean * k);
}

// --- oriented boxes

double MinimalBBoxOrientation(const std::vector<CVector2>& polygon)
{
  const std::size_t n = polygon.size();
  if (n < 2)
    return 0.0;
  double bestWidth = kUnset;
  CVector2 bestSide;
  for (std::size_t i = 0; i < n; ++i) {
    const CVector2& start = polygon[i];
    const CVector2& end = polygon[(i + 1) % n];
    const CVector2 v = end - start;
    // A repeated point gives no side direction; its foot equations are singular.
    if (v.IsNull())
      continue;
    const double line = v.Cross(end);
    double width = 0.0;
    for (const CVector2& p : polygon) {
      CVector2 foot;
      NJIXTools::Solve2D(v.x, v.y, v.Dot(p), -v.y, v.x, line, foot.x, foot.y);
      width = std::max(width, (p - foot).NormSquared());
    }
    if (width < bestWidth) {
      bestWidth = width;
      bestSide = v;
    }
  }
  const double length = bestSide.Norm();
  if (length < kTinyNorm)
    return 0.0;
  const double sine = bestSide.y / length;
  double phi = sine >= 1.0 ? kPi / 2 : (sine <= -1.0 ? -kPi / 2 : std::asin(sine));
  if (bestSide.x < 0.0)
    phi = kPi - phi;
  else if (bestSide.y < 0.0)
    phi += 2.0 * kPi;
  if (phi >= kPi / 2)
    phi -= kPi;
  if (phi <= kPi / 2)
    phi += kPi;
  return phi;
}

double BestFitBBox2DTool(double angle, double h, const std::vector<CVector2>& points)
{
  if (h == 0.0)
    return 0.0;
  const double before = TurnedHeight(points, -angle - h * 0.5);
  const double after = TurnedHeight(points, h * 0.5 - angle);
  return (after - before) / h;
}

void BestFitBBox2D(std::vector<CVector2> points, double& angle, CVector2& size, CVector2& centre, bool fit)
{
  angle = 0.0;
  size.Set(0.0, 0.0);
  centre.Set(0.0, 0.0);
  if (points.empty())
    return;
  if (!fit) {
    CBox2D box;
    for (const CVector2& p : points)
      box.Grow(p);
    size = box.GetDims();
    centre = box.GetCenter();
    return;
  }
  if (points.size() == 1) {
    centre = points.front();
    return;
  }
  const CVector2 mean = MeanOf(points, points.size());
  for (CVector2& p : points)
    p -= mean;
  double slope = 0.0, intercept = 0.0;
  LinearRegressionPerpendicularOffsets(points, slope, intercept, false);
  angle = std::atan2(slope, 1.0);
  // Rows (1, k) and (-k, 1), normalised: coordinates along and across the line.
  CVector2 along(1.0, slope), across(-slope, 1.0);
  along.NormalizeInPlace();
  across.NormalizeInPlace();
  CBox2D box;
  for (const CVector2& p : points)
    box.Grow(p.Dot(along), p.Dot(across));
  size = box.GetDims();
  const CVector2 local = box.GetCenter();
  centre = along * local.x + across * local.y + mean;
  if (size.y > size.x) {
    angle += kPi / 2;
    std::swap(size.x, size.y);
  }
  if (points.front().Dot(CVector2(std::cos(angle), std::sin(angle))) > 0.0)
    angle += kPi;
  if (angle > kPi)
    angle -= 2.0 * kPi;
}

// --- point picking

std::unordered_map<unsigned, CVector3> MostDistantsPoints(const std::vector<CVector3>& points, unsigned count)
{
  std::unordered_map<unsigned, CVector3> picks;
  if (points.empty())
    return picks;
  CBox3D box;
  for (const CVector3& p : points)
    box.Grow(p);
  unsigned axis = 0;
  box.GetMaxDim(axis);
  unsigned first = 0;
  for (unsigned i = 1; i < points.size(); ++i)
    if (points[i][axis] < points[first][axis])
      first = i;
  picks.emplace(first, points[first]);
  CVector3 sum = points[first];
  for (unsigned pick = 1; pick < count; ++pick) {
    const CVector3 centre = sum * (1.0 / static_cast<double>(picks.size()));
    double best = 0.0;
    unsigned bestIndex = 0;
    bool found = false;
    for (unsigned i = 0; i < points.size(); ++i) {
      if (picks.count(i) != 0)
        continue;
      const double d = centre.DistSquared(points[i]);
      if (d > best) {
        best = d;
        bestIndex = i;
        found = true;
      }
    }
    // Every point left sits on the mean of the picks: later rounds find none either.
    if (!found)
      break;
    picks.emplace(bestIndex, points[bestIndex]);
    sum += points[bestIndex];
  }
  return picks;
}

// --- index orderings

bool SPairSymUInt::operator()(const std::pair<unsigned, unsigned>& l, const std::pair<unsigned, unsigned>& r) const
{
  const auto key = [](const std::pair<unsigned, unsigned>& p) {
    return std::make_pair(std::min(p.first, p.second), std::max(p.first, p.second));
  };
  return key(l) > key(r);
}

bool STriRotUInt::operator()(const STriRotUInt& l, const STriRotUInt& r) const
{
  // The greatest rotation starts at the largest id (and settles repeated largest ids).
  const auto reading = [](const STriRotUInt& t) {
    std::array<unsigned, 3> best = {t.ids[0], t.ids[1], t.ids[2]};
    for (unsigned start = 1; start < 3; ++start) {
      const std::array<unsigned, 3> turned = {t.ids[start], t.ids[(start + 1) % 3], t.ids[(start + 2) % 3]};
      best = std::max(best, turned);
    }
    return best;
  };
  return reading(l) > reading(r);
}

// --- projections and distances

CVector2 ProjectPointOnLine(const CVector2& a, const CVector2& b, const CVector2& p, bool& outside)
{
  CVector2 u = b - a;
  const double length = u.NormalizeInPlace();
  const double tau = (p - a).Dot(u);
  outside = tau < 0.0 || tau > length;
  return a + u * tau;
}

CVector3 ProjectPointOnLine(const CVector3& a, const CVector3& b, const CVector3& p, bool& outside)
{
  CVector3 u = b - a;
  const double length = u.NormalizeInPlace(true);
  const double tau = (p - a).Dot(u);
  outside = tau < 0.0 || tau > length;
  return a + u * tau;
}

double DistanceToLine(const CVector2& a, const CVector2& b, const CVector2& p, bool& outside)
{
  return (ProjectPointOnLine(a, b, p, outside) - p).Norm();
}

double DistanceToSegment(const CVector2& a, const CVector2& b, const CVector2& p)
{
  bool outside = false;
  const CVector2 foot = ProjectPointOnLine(a, b, p, outside);
  if (outside)
    return std::min((a - p).Norm(), (b - p).Norm());
  return (foot - p).Norm();
}

double PointDistanceToPolygonFrontier(const std::vector<CVector2>& polygon, const CVector2& p)
{
  double best = kUnset;
  for (std::size_t i = 0; i < polygon.size(); ++i)
    best = std::min(best, DistanceToSegment(polygon[i], polygon[(i + 1) % polygon.size()], p));
  return best;
}

double SegmentDistance(const CVector2& a0, const CVector2& a1, const CVector2& b0, const CVector2& b1)
{
  // Segments that meet are at distance 0; apart, the nearest pair of points
  // always includes an end of one segment, so four point-to-segment distances
  // (each falling back to end-to-end) cover every case, collinear ones included.
  CVector2 point;
  if (SegmentIntersection(a0, a1, b0, b1, point) >= 0)
    return 0.0;
  return std::min({DistanceToSegment(a0, a1, b0), DistanceToSegment(a0, a1, b1), DistanceToSegment(b0, b1, a0),
                   DistanceToSegment(b0, b1, a1)});
}

// --- intersections

int SegmentIntersection(const CVector2& p0, const CVector2& p1, const CVector2& q0, const CVector2& q1,
                        CVector2& point, double& s, double& t)
{
  if (p0 == q0 || p0 == q1)
    return SEGMENTS_AT_P0;
  if (p1 == q0 || p1 == q1)
    return SEGMENTS_AT_P1;
  const double den = (p1.x - p0.x) * (q0.y - q1.y) - (p1.y - p0.y) * (q0.x - q1.x);
  if (den == 0.0) {
    point.Set(0.0, 0.0);
    s = 0.0;
    t = 0.0;
    return SEGMENTS_PARALLEL;
  }
  s = ((q0.x - p0.x) * (q0.y - q1.y) - (q0.y - p0.y) * (q0.x - q1.x)) / den;
  t = ((p1.x - p0.x) * (q0.y - p0.y) - (q0.x - p0.x) * (p1.y - p0.y)) / den;
  if (s < 0.0 || s > 1.0 || t < 0.0 || t > 1.0)
    return SEGMENTS_APART;
  if (s == 0.0) {
    point = p0;
    return SEGMENTS_AT_P0;
  }
  if (s == 1.0) {
    point = p1;
    return SEGMENTS_AT_P1;
  }
  if (t == 0.0) {
    point = q0;
    return SEGMENTS_AT_Q0;
  }
  if (t == 1.0) {
    point = q1;
    return SEGMENTS_AT_Q1;
  }
  point = p0 + (p1 - p0) * s;
  return SEGMENTS_CROSS;
}

int SegmentIntersection(const CVector2& p0, const CVector2& p1, const CVector2& q0, const CVector2& q1,
                        CVector2& point)
{
  double s = 0.0, t = 0.0;
  return SegmentIntersection(p0, p1, q0, q1, point, s, t);
}

void CropUV(double& x0, double& y0, double& x1, double& y1)
{
  if (x0 == x1) {
    y0 = std::clamp(y0, 0.0, 1.0);
    y1 = std::clamp(y1, 0.0, 1.0);
    return;
  }
  if (y0 == y1) {
    x0 = std::clamp(x0, 0.0, 1.0);
    x1 = std::clamp(x1, 0.0, 1.0);
    return;
  }
  // Each step slides one end along the line to a side of the square, using the
  // ends as left by the previous steps.
  const double k = (y1 - y0) / (x1 - x0);
  if (x0 < 0.0) {
    x0 = 0.0;
    y0 = y1 - x1 * k;
  } else if (x0 > 1.0) {
    x0 = 1.0;
    y0 = y1 + (1.0 - x1) * k;
  }
  if (x1 < 0.0) {
    x1 = 0.0;
    y1 = y0 - x0 * k;
  } else if (x1 > 1.0) {
    x1 = 1.0;
    y1 = y0 + (1.0 - x0) * k;
  }
  if (y0 < 0.0) {
    x0 = x1 - y1 / k;
    y0 = 0.0;
  } else if (y0 > 1.0) {
    x0 = x1 + (1.0 - y1) / k;
    y0 = 1.0;
  }
  if (y1 < 0.0) {
    x1 = x0 - y0 / k;
    y1 = 0.0;
  } else if (y1 > 1.0) {
    x1 = x0 + (1.0 - y0) / k;
    y1 = 1.0;
  }
}

std::vector<CVector3> Intersection(const CBox3D& box, const CVector3& p0, const CVector3& p1, double eps)
{
  std::vector<CVector3> hits;
  const CVector3 d = p1 - p0;
  const double mins[3] = {box.GetXMin(), box.GetYMin(), box.GetZMin()};
  const double maxs[3] = {box.GetXMax(), box.GetYMax(), box.GetZMax()};
  double entry = -kUnset;
  double exit = kUnset;
  for (unsigned axis = 0; axis < 3; ++axis) {
    if (d[axis] == 0.0) {
      if (p0[axis] < mins[axis] || p0[axis] > maxs[axis])
        return hits;
      continue;
    }
    const double ta = (mins[axis] - p0[axis]) / d[axis];
    const double tb = (maxs[axis] - p0[axis]) / d[axis];
    entry = std::max(entry, std::min(ta, tb));
    exit = std::min(exit, std::max(ta, tb));
    if (entry > exit || exit < 0.0)
      return hits;
  }
  if (entry >= 0.0 && entry <= 1.0)
    hits.push_back(p0 + d * (entry + eps));
  if (exit >= 0.0 && exit <= 1.0)
    hits.push_back(p0 + d * (exit - eps));
  return hits;
}

// --- containment

bool PointInsideTriangle(const CVector2& a, const CVector2& b, const CVector2& c, const CVector2& p,
                         bool excludeCorners)
{
  if (excludeCorners && (p == a || p == b || p == c))
    return false;
  const double area = (b - a).Cross(c - a);
  // A flat triangle is the union of its sides; the sign test alone would take in
  // every point of their line.
  if (area == 0.0)
    return OnSegment(a, b, p) || OnSegment(b, c, p) || OnSegment(c, a, p);
  const double m = area < 0.0 ? -1.0 : 1.0;
  return m * (a - p).Cross(b - p) >= 0.0 && m * (b - p).Cross(c - p) >= 0.0 && m * (c - p).Cross(a - p) >= 0.0;
}

bool PointInsidePolygon(const std::vector<CVector2>& polygon, const CVector2& p)
{
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i)
    if (OnSegment(polygon[i], polygon[(i + 1) % n], p))
      return true;
  // Even-odd count of the sides crossing the horizontal ray from p to the left.
  // Each side holds its lower end and not its upper one, so a ray through a
  // vertex counts once when the outline crosses it and zero or two times when it
  // only touches it; horizontal sides never count.
  bool inside = false;
  for (std::size_t i = 0; i < n; ++i) {
    const CVector2& s = polygon[i];
    const CVector2& e = polygon[(i + 1) % n];
    if ((s.y <= p.y) == (e.y <= p.y))
      continue;
    const double side = (e - s).Cross(p - s);
    // Upward sides cross the ray left of p when p is on their right, downward ones when on their left.
    if (e.y > s.y ? side < 0.0 : side > 0.0)
      inside = !inside;
  }
  return inside;
}

bool PolygonSegmentInterserction(const std::vector<CVector2>& polygon, const CVector2& p, const CVector2& q)
{
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const CVector2& s = polygon[i];
    const CVector2& e = polygon[(i + 1) % n];
    if (s == p || s == q || e == p || e == q)
      continue;
    const double den = (q.x - p.x) * (s.y - e.y) - (q.y - p.y) * (s.x - e.x);
    if (den == 0.0)
      continue;
    const double along = ((s.x - p.x) * (s.y - e.y) - (s.y - p.y) * (s.x - e.x)) / den;
    const double across = ((q.x - p.x) * (s.y - p.y) - (s.x - p.x) * (q.y - p.y)) / den;
    if (along > 0.0 && along < 1.0 && across > 0.0 && across < 1.0)
      return true;
  }
  return false;
}

// --- hulls and chains

void ConvexPolygon(const std::vector<CVector2>& points, std::vector<unsigned>& indices)
{
  const unsigned n = static_cast<unsigned>(points.size());
  if (n < 3) {
    for (unsigned i = 0; i < n; ++i)
      indices.push_back(i);
    return;
  }
  indices.clear();
  unsigned start = 0;
  for (unsigned i = 1; i < n; ++i)
    if (points[i].y < points[start].y)
      start = i;
  indices.push_back(start);
  double lowerBound = -1.0;
  for (unsigned step = 0; step < 2 * n; ++step) {
    const CVector2& h = points[indices.back()];
    double bestAngle = kUnset;
    unsigned next = n;
    for (unsigned j = 0; j < n; ++j) {
      const CVector2 d = points[j] - h;
      if (d.IsNull())
        continue;
      const double angle = PolarAngle(d);
      if (angle >= lowerBound && angle <= bestAngle) {
        bestAngle = angle;
        next = j;
      }
    }
    // Nothing left at a larger angle: the way back to the start runs along the
    // bottom line (angle 0), so the hull is complete.
    if (next == n || points[next] == points[start])
      break;
    indices.push_back(next);
    lowerBound = bestAngle;
  }
}

void ConvexPolygon(const std::vector<CVector2>& points, std::vector<CVector2>& out)
{
  std::vector<unsigned> indices;
  ConvexPolygon(points, indices);
  for (const unsigned i : indices)
    out.push_back(points[i]);
}

void Unfold(const std::vector<double>& lengths, const CVector2& origin, const CVector2& dir,
            std::vector<CVector2>& out)
{
  const std::size_t n = lengths.size();
  out.resize(n + 1);
  double total = 0.0;
  for (const double length : lengths)
    total += length;
  double x = -0.5 * total;
  for (std::size_t i = 0; i <= n; ++i) {
    out[i] = origin + dir * x;
    if (i < n)
      x += lengths[i];
  }
}

namespace {

void ProjectOnLine(const CVector2& origin, CVector2 dir, const std::vector<CVector2>& points,
                   std::vector<CVector2>& out)
{
  dir.NormalizeInPlace();
  out.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    out[i] = origin + dir * (points[i] - origin).Dot(dir);
}

} // namespace

void Align(const CVector2& dir, const std::vector<CVector2>& points, std::vector<CVector2>& out)
{
  if (points.empty())
    return;
  if (points.size() == 1) {
    out.assign(1, points.front());
    return;
  }
  ProjectOnLine(MeanOf(points, points.size()), dir, points, out);
}

void Align(const std::vector<CVector2>& points, std::vector<CVector2>& out)
{
  if (points.empty())
    return;
  if (points.size() == 1) {
    out.assign(1, points.front());
    return;
  }
  CVector2 pos, dir;
  LinearRegressionPosDir(points, pos, dir);
  ProjectOnLine(pos, dir, points, out);
}

// --- self-intersection of outlines

bool ComplexPolygon(const std::vector<CVector2>& chain, CPairSymSet& pairs, double threshold)
{
  pairs.clear();
  const std::size_t n = chain.size();
  if (n < 2)
    return false;
  for (std::size_t d = 0; d + 1 < n; ++d)
    for (std::size_t k = d + 2; k + 1 < n; ++k)
      // Sides fewer than four apart are near each other along the chain itself, so
      // only their meeting counts.
      if (SidesTouch(chain[d], chain[d + 1], chain[k], chain[k + 1], threshold, k >= d + 4))
        pairs.emplace(static_cast<unsigned>(d), static_cast<unsigned>(k));
  return !pairs.empty();
}

bool ComplexPolygon(const std::vector<CVector2>& polygon, std::vector<std::vector<unsigned>>& records,
                    double threshold)
{
  records.clear();
  const std::size_t n = polygon.size();
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      // The first side and the closing side meet at polygon[0].
      if (i == 1 && j == n - 1)
        continue;
      const std::size_t jNext = (j + 1) % n;
      if (SidesTouch(polygon[i - 1], polygon[i], polygon[j], polygon[jNext], threshold, true))
        records.push_back({static_cast<unsigned>(i - 1), static_cast<unsigned>(i % n), static_cast<unsigned>(j),
                           static_cast<unsigned>(jNext)});
    }
  return !records.empty();
}

// --- self-test

bool Tests()
{
  bool ok = true;
  const auto check = [&ok](bool condition) { ok = ok && condition; };
  std::mt19937 rng(20240229);
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);

  // 3D similarity: rotations in steps of pi/4, scale 2, a shift and noise.
  for (int ax = 0; ax < 8; ax += 3)
    for (int ay = 0; ay < 8; ay += 3) {
      CMatrix3 rotation;
      rotation.RotXRotY(ax * kPi / 4, ay * kPi / 4);
      const CTransform3 truth(rotation, CVector3(2, 2, 2), CVector3(), CVector3(100, -100, 50));
      std::vector<CVector3> a, b;
      for (int i = 0; i < 10; ++i) {
        a.emplace_back(coord(rng), coord(rng), coord(rng));
        b.push_back(truth * a.back() + CVector3(noise(rng), noise(rng), noise(rng)));
      }
      check(EstimateTransform(LeastSquareSimilarityTransform(a, b, false), a, b) < 0.1);
    }

  // Frusta on a 4-point section: the pyramid widens behind the section.
  const CPyramidalFrustum frustum({{0, -1, -0.25}, {0, 1, -0.25}, {0, 1, 0.25}, {0, -1, 0.25}}, {1, 0, 0},
                                  {-1, 0, 0}, 2.0);
  check(frustum.Included({1, 1.5, 0}, true) && !frustum.Included({1, 2.5, 0}, true) &&
        !frustum.Included({3.5, 0, 0}, true));

  // Plane fit of a tilted grid.
  std::vector<CVector3> grid;
  for (int i = -2; i <= 2; ++i)
    for (int j = -1; j <= 1; ++j)
      grid.emplace_back(i, j, 0.5 * i - 0.25 * j + 3);
  CPlane plane;
  plane.Set(grid);
  check(plane.GetNormal().Dist(CVector3(0.5, -0.25, -1)) < 1e-12 && std::fabs(plane.GetOffset() - 3) < 1e-12);

  // 2D fits on a turned rectangle and a circle.
  std::vector<CVector2> rectangle, circle, turnedCircle;
  const double c = std::cos(0.3), s = std::sin(0.3);
  for (const CVector2& corner : {CVector2(-2, -0.5), CVector2(2, -0.5), CVector2(2, 0.5), CVector2(-2, 0.5)})
    rectangle.emplace_back(c * corner.x - s * corner.y + 1, s * corner.x + c * corner.y - 1);
  double angle = 0.0;
  CVector2 size, centre;
  BestFitBBox2D(rectangle, angle, size, centre, true);
  check((size - CVector2(4, 1)).Norm() < 1e-9 && (centre - CVector2(1, -1)).Norm() < 1e-9);
  for (int i = 0; i < 16; ++i) {
    const CVector2 p(std::cos(i * kPi / 8), 1.5 * std::sin(i * kPi / 8));
    circle.push_back(p);
    turnedCircle.emplace_back(3 * (c * p.x - s * p.y) + 2, 3 * (s * p.x + c * p.y));
  }
  const SSimilarityFit2D fit = LeastSquareRST2D(circle, turnedCircle);
  check(std::fabs(fit.angle - 0.3) < 1e-12 && std::fabs(fit.scale - 3) < 1e-12 && fit.relativeResidual < 1e-12);
  CVector2 pos, dir;
  // The regression line of a long thin rectangle runs roughly along it.
  check(LinearRegressionPosDir(rectangle, pos, dir) && std::fabs(dir.Dot(CVector2(c, s))) > 0.99);
  return ok;
}

}
