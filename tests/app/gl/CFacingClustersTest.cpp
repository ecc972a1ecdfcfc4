#include "app/gl/CFacingClusters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A sphere of radius 1 at `centre` as a triangle list, counter-clockwise seen from outside, its
// triangles in tiles of 8 x 8 quads (128 triangles, one run each) so that a run is a patch of the
// surface. Indexed: one vertex per grid point, the triangles name them.
CDispPrimSet Sphere(bool indexed, const double centre[3])
{
  constexpr int kRings = 32, kSlices = 64;
  const auto point = [&](int ring, int slice) {
    const double theta = M_PI * ring / kRings, phi = 2.0 * M_PI * slice / kSlices;
    return std::vector<double>{centre[0] + std::sin(theta) * std::cos(phi), centre[1] + std::sin(theta) * std::sin(phi),
                               centre[2] + std::cos(theta)};
  };
  CDispPrimSet set;
  std::vector<unsigned> corners;
  const auto vertex = [&](int ring, int slice) { return unsigned(ring * (kSlices + 1) + slice); };
  for (int ring = 0; ring <= kRings; ++ring)
    for (int slice = 0; slice <= kSlices; ++slice) {
      const std::vector<double> p = point(ring, slice);
      if (indexed)
        set.SetXYZ().Push(NJIX::CVector3(p[0], p[1], p[2]));
    }
  for (int tileRing = 0; tileRing < kRings; tileRing += 8)
    for (int tileSlice = 0; tileSlice < kSlices; tileSlice += 8)
      for (int ring = tileRing; ring < tileRing + 8; ++ring)
        for (int slice = tileSlice; slice < tileSlice + 8; ++slice) {
          // Seen from outside, with z up: (ring, slice), (ring + 1, slice), (ring + 1, slice + 1).
          const unsigned a = vertex(ring, slice), b = vertex(ring + 1, slice), c = vertex(ring + 1, slice + 1),
                         d = vertex(ring, slice + 1);
          for (const unsigned v : {a, b, c, a, c, d})
            corners.push_back(v);
        }
  if (indexed) {
    for (const unsigned v : corners)
      set.SetIndices().push_back(v);
  } else {
    for (const unsigned v : corners) {
      const std::vector<double> p = point(int(v) / (kSlices + 1), int(v) % (kSlices + 1));
      set.SetXYZ().Push(NJIX::CVector3(p[0], p[1], p[2]));
    }
  }
  set.Set(CDispPrimSet::PRIM_TRIANGLES, 1, unsigned(corners.size() / 3));
  return set;
}

// The sine at which the ray from the eye meets triangle t's plane at its corner k: above 0 where it
// is counter-clockwise seen from the eye.
double Facing(const CDispPrimSet& set, unsigned t, unsigned k, const CFacingClusters::SEye& eye)
{
  double q[3][3];
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned d = 0; d < 3; ++d)
      q[c][d] = set.GetXYZ()[3 * set.CornerVertex(3 * t + c) + d];
  const double u[3] = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
  const double v[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double e[3] = {eye.w != 0 ? eye.x - q[k][0] : eye.x, eye.w != 0 ? eye.y - q[k][1] : eye.y,
                       eye.w != 0 ? eye.z - q[k][2] : eye.z};
  const double dot = n[0] * e[0] + n[1] * e[1] + n[2] * e[2];
  return dot / std::sqrt((n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
}

// Left out are whole runs whose every triangle turns the skipped way by the margin, at every
// corner; the runs given cover the rest in order; inside the surface no triangle faces the eye, and
// a run holding a collapsed triangle is never left out.
TEST(CFacingClusters, RunsLeftOutAreThoseWhoseEveryTriangleTurnsTheSkippedWay)
{
  struct SCase {
    const char* name;
    bool indexed;
    CFacingClusters::SEye eye;
    bool skipFacing;
    // Some runs are left out, about half the triangles at most (from outside).
    bool someLeftOut;
  };
  const SCase cases[] = {
      {"far eye, turned away skipped", true, {0, -6, 1, 1}, false, true},
      {"far eye, facing skipped", true, {0, -6, 1, 1}, true, true},
      {"close eye", false, {1.5, 0.2, 0.3, 1}, false, true},
      {"parallel view", true, {0.3, -1, 0.2, 0}, false, true},
      {"parallel view, facing skipped", false, {0.3, -1, 0.2, 0}, true, true},
      {"eye inside, facing skipped", true, {0.2, 0.1, 0, 1}, true, false},
  };
  const double centre[3] = {0, 0, 0};
  const CDispPrimSet sets[2] = {Sphere(false, centre), Sphere(true, centre)};
  // The runs for one eye; the triangles left out.
  const auto check = [&](const CDispPrimSet& set, const CFacingClusters::SEye& eye, bool skipFacing) {
    CFacingClusters clusters;
    clusters.Update(set);
    std::vector<CDispPrimSet::SCornerRun> runs;
    const bool any = clusters.Runs(eye, skipFacing, runs);
    EXPECT_EQ(any, clusters.GetLeftOutNB() > 0);
    if (!any) {
      EXPECT_TRUE(runs.empty());
      return std::size_t(0);
    }
    std::vector<char> drawn(set.GetPrimNB(), 0);
    unsigned next = 0, covered = 0;
    for (const CDispPrimSet::SCornerRun& run : runs) {
      EXPECT_EQ(run.first % 3, 0u);
      EXPECT_EQ(run.count % 3, 0u);
      EXPECT_GE(run.first, next) << "runs out of order or overlapping";
      next = run.first + run.count;
      for (unsigned t = run.first / 3; t < next / 3 && t < drawn.size(); ++t)
        drawn[t] = 1;
      covered += run.count / 3;
    }
    EXPECT_EQ(covered + clusters.GetLeftOutNB(), set.GetPrimNB());
    unsigned wrong = 0;
    for (unsigned t = 0; t < set.GetPrimNB(); ++t)
      for (unsigned k = 0; k < 3 && !drawn[t]; ++k) {
        const double facing = Facing(set, t, k, eye);
        wrong += skipFacing ? !(facing >= CFacingClusters::kMarginSine) : !(facing <= -CFacingClusters::kMarginSine);
      }
    EXPECT_EQ(wrong, 0u) << "corners of triangles left out that do not turn the skipped way by the margin";
    return clusters.GetLeftOutNB();
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CDispPrimSet& set = sets[c.indexed ? 1 : 0];
    const std::size_t leftOut = check(set, c.eye, c.skipFacing);
    EXPECT_EQ(leftOut > 0, c.someLeftOut);
    if (c.someLeftOut)
      EXPECT_LE(leftOut, set.GetPrimNB() / 2 + 128);
  }
  // Eyes all round it, from just off the surface to far away.
  std::size_t leftOut = 0;
  for (int k = 0; k < 120; ++k) {
    SCOPED_TRACE(testing::Message() << "eye " << k);
    const double distance = 1.05 * std::pow(8.0, k / 119.0), z = 1.0 - 2.0 * (k + 0.5) / 120.0;
    const double phi = 2.4 * k, r = std::sqrt(1.0 - z * z);
    const CFacingClusters::SEye eye{distance * r * std::cos(phi), distance * r * std::sin(phi), distance * z, 1};
    leftOut += check(sets[k % 2], eye, k % 3 == 0);
  }
  EXPECT_GT(leftOut, 0u);
}

TEST(CFacingClusters, RunsFollowThePositionsAndNeverLeaveOutACollapsedTriangle)
{
  const double centre[3] = {0, 0, 0};
  CDispPrimSet set = Sphere(true, centre);
  CFacingClusters clusters;
  clusters.Update(set);
  clusters.Update(set);
  EXPECT_EQ(clusters.GetBuildsNB(), 1u) << "built again without a change";
  const CFacingClusters::SEye eye{0, -6, 1, 1};
  std::vector<CDispPrimSet::SCornerRun> runs;
  ASSERT_TRUE(clusters.Runs(eye, true, runs));
  ASSERT_TRUE(clusters.Runs(eye, false, runs));
  const std::size_t before = clusters.GetLeftOutNB();
  // Moved round the eye: no triangle faces it once the runs follow.
  const auto shift = [&set](float dy, float dz) {
    for (std::size_t k = 0; k < set.GetXYZ().size(); k += 3) {
      set.SetXYZ()[unsigned(k + 1)] += dy;
      set.SetXYZ()[unsigned(k + 2)] += dz;
    }
  };
  shift(-6.0f, 1.0f);
  clusters.Update(set);
  EXPECT_EQ(clusters.GetBuildsNB(), 2u);
  EXPECT_FALSE(clusters.Runs(eye, true, runs));
  shift(6.0f, -1.0f);
  // Each run left out gets a collapsed triangle (its first one's corners made one): those runs
  // stay.
  clusters.Update(set);
  ASSERT_TRUE(clusters.Runs(eye, false, runs));
  EXPECT_EQ(clusters.GetLeftOutNB(), before);
  std::vector<unsigned> leftOutRuns;
  for (unsigned r = 0, k = 0; r * 128 < set.GetPrimNB(); ++r) {
    const bool drawn = k < runs.size() && runs[k].first <= 3 * r * 128 && 3 * r * 128 < runs[k].first + runs[k].count;
    if (!drawn)
      leftOutRuns.push_back(r);
    if (k < runs.size() && 3 * (r + 1) * 128 >= runs[k].first + runs[k].count)
      ++k;
  }
  ASSERT_FALSE(leftOutRuns.empty());
  for (const unsigned r : leftOutRuns)
    set.SetIndices()[3 * r * 128 + 1] = set.SetIndices()[3 * r * 128 + 2] = set.GetIndices()[3 * r * 128];
  clusters.Update(set);
  EXPECT_FALSE(clusters.Runs(eye, false, runs)) << "a run with a collapsed triangle was left out";
}

}
