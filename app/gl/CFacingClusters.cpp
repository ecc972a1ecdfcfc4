#include "app/gl/CFacingClusters.h"

#include "lib/core/NParallel.h"

#include <algorithm>
#include <cmath>

void CFacingClusters::Update(const CDispPrimSet& faces)
{
  const unsigned count = faces.GetPrimType() == CDispPrimSet::PRIM_TRIANGLES ? faces.GetPrimNB() : 0;
  if (faces.GetXYZRevision() == m_xyzRevision && faces.GetIndicesRevision() == m_indicesRevision &&
      count == m_count && runTriangles == m_runTriangles)
    return;
  m_xyzRevision = faces.GetXYZRevision();
  m_indicesRevision = faces.GetIndicesRevision();
  m_count = count;
  m_runTriangles = std::max(1u, runTriangles);
  ++m_builds;
  m_runs.clear();
  const CVBO<float>& p = faces.GetXYZ();
  const std::size_t corners = faces.IsIndexed() ? faces.GetIndices().size() : p.size() / 3;
  if (count == 0 || corners < 3 * std::size_t(count))
    return;
  const unsigned runs = (count + m_runTriangles - 1) / m_runTriangles;
  m_runs.resize(runs);
  NJIX::NParallel::For(runs, 64, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      SRun& run = m_runs[r];
      run.first = unsigned(r) * m_runTriangles;
      run.count = std::min(m_runTriangles, count - run.first);
      Bound(faces, run);
    }
  });
}

void CFacingClusters::Bound(const CDispPrimSet& faces, SRun& run)
{
  const CVBO<float>& p = faces.GetXYZ();
  const auto corner = [&](std::size_t c, double q[3]) {
    const std::size_t at = 3 * std::size_t(faces.CornerVertex(c));
    if (at + 2 >= p.size())
      return false;
    q[0] = p[unsigned(at)];
    q[1] = p[unsigned(at + 1)];
    q[2] = p[unsigned(at + 2)];
    return true;
  };
  // The sum of the unit normals gives the axis; every corner gives the box, whose centre and
  // half diagonal give the sphere.
  double sum[3] = {0, 0, 0}, low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool bounded = true;
  std::vector<double> normals(3 * std::size_t(run.count));
  for (unsigned t = 0; t < run.count && bounded; ++t) {
    double q[3][3];
    for (unsigned k = 0; k < 3 && bounded; ++k) {
      bounded = corner(3 * std::size_t(run.first + t) + k, q[k]);
      for (unsigned d = 0; d < 3 && bounded; ++d) {
        low[d] = std::min(low[d], q[k][d]);
        high[d] = std::max(high[d], q[k][d]);
      }
    }
    if (!bounded)
      break;
    const double u[3] = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
    const double v[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double scale = std::max(u[0] * u[0] + u[1] * u[1] + u[2] * u[2], v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A triangle collapsed or nearly so has no facing GL would keep.
    if (!(length > 1e-6 * scale) || !std::isfinite(length)) {
      bounded = false;
      break;
    }
    for (unsigned d = 0; d < 3; ++d) {
      normals[3 * t + d] = n[d] / length;
      sum[d] += n[d] / length;
    }
  }
  const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  if (!bounded || !(length > 0.0))
    return;
  double least = 1.0;
  for (unsigned t = 0; t < run.count; ++t) {
    double dot = 0;
    for (unsigned d = 0; d < 3; ++d)
      dot += normals[3 * t + d] * sum[d] / length;
    least = std::min(least, dot);
  }
  // Wider than a half sphere, no eye sees its triangles all turn one way.
  if (!(least > 0.0))
    return;
  run.bounded = true;
  double radius = 0;
  for (unsigned d = 0; d < 3; ++d) {
    run.axis[d] = sum[d] / length;
    run.centre[d] = 0.5 * (low[d] + high[d]);
    radius += 0.25 * (high[d] - low[d]) * (high[d] - low[d]);
  }
  run.radius = std::sqrt(radius);
  // How far a corner lies off the plane through the centre of its triangle's normal: no more
  // than the radius, much less on a patch that is nearly flat.
  double offset = 0;
  for (unsigned t = 0; t < run.count; ++t)
    for (unsigned k = 0; k < 3; ++k) {
      double q[3];
      corner(3 * std::size_t(run.first + t) + k, q);
      double dot = 0;
      for (unsigned d = 0; d < 3; ++d)
        dot += normals[3 * t + d] * (run.centre[d] - q[d]);
      offset = std::max(offset, std::fabs(dot));
    }
  run.offset = std::min(offset, run.radius);
  run.cosAngle = std::min(1.0, least);
  run.sinAngle = std::sqrt(std::max(0.0, 1.0 - run.cosAngle * run.cosAngle));
}

bool CFacingClusters::Runs(const SEye& eye, bool skipFacing, std::vector<CDispPrimSet::SCornerRun>& runs) const
{
  runs.clear();
  m_leftOut = 0;
  // Whether every triangle of the run turns the skipped way: for a point of a triangle, the ray
  // from it to the eye, d = e - c + (c - p), meets the triangle's plane (unit normal n) at a sine
  // of n.(e - p) / |e - p|. With the eye at distance D from the centre along a unit u at angle b
  // to the axis, a normal within angle a of the axis has n.u between cos(min(pi, b + a)) and
  // cos(max(0, b - a)), and |n.(c - p)| <= h (the run's offset), |e - p| <= D + R.
  const auto skipped = [&](const SRun& run) {
    if (!run.bounded)
      return false;
    double u[3];
    double distance = 0;
    if (eye.w != 0.0) {
      u[0] = eye.x / eye.w - run.centre[0];
      u[1] = eye.y / eye.w - run.centre[1];
      u[2] = eye.z / eye.w - run.centre[2];
    } else {
      u[0] = eye.x;
      u[1] = eye.y;
      u[2] = eye.z;
    }
    const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(length > 0.0) || !std::isfinite(length))
      return false;
    const double cosB = std::clamp((u[0] * run.axis[0] + u[1] * run.axis[1] + u[2] * run.axis[2]) / length, -1.0, 1.0);
    const double sinB = std::sqrt(std::max(0.0, 1.0 - cosB * cosB));
    // cos(b - a) and cos(b + a), clamped to the angles' range.
    const double cosLess = cosB < run.cosAngle ? cosB * run.cosAngle + sinB * run.sinAngle : 1.0;
    const double cosMore = -cosB < run.cosAngle ? cosB * run.cosAngle - sinB * run.sinAngle : -1.0;
    if (eye.w == 0.0)
      return skipFacing ? cosMore >= kMarginSine : cosLess <= -kMarginSine;
    distance = length;
    const double r = run.radius;
    if (!(distance > r))
      return false;
    const double h = run.offset;
    return skipFacing ? distance * cosMore - h >= kMarginSine * (distance + r)
                      : distance * cosLess + h <= -kMarginSine * (distance + r);
  };
  bool any = false;
  for (const SRun& run : m_runs) {
    if (skipped(run)) {
      m_leftOut += run.count;
      any = true;
      continue;
    }
    if (!runs.empty() && runs.back().first + runs.back().count == 3 * run.first)
      runs.back().count += 3 * run.count;
    else
      runs.push_back({3 * run.first, 3 * run.count});
  }
  if (!any)
    runs.clear();
  return any;
}
