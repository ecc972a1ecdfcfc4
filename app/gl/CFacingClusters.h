#pragma once

#include "app/gl/CDispPrimSet.h"

#include <cstdint>
#include <vector>

// A triangle list cut into runs of consecutive triangles, each with the cone of its triangles'
// normals and a sphere round its corners. Where a view skips the triangles turned one way (a
// closed surface seen from outside), a run whose every triangle turns that way by a clear margin
// draws nothing: it is left out before GL sets up its corners. The margin (the eye's rays meet
// each such triangle's plane at more than kMarginSine) keeps GL's rounding from turning one.
// Pure arithmetic on the list's arrays: no GL.
class CFacingClusters {
public:
  static constexpr unsigned kRunTriangles = 128;
  unsigned runTriangles = kRunTriangles;
  static constexpr double kMarginSine = 0.1;

  // Builds the runs again when the list's XYZ, indices or count changed since (or the run size).
  void Update(const CDispPrimSet& faces);
  // The eye as the list's positions see it: a point (w = 1) under a perspective, a direction
  // towards the eye (w = 0) under a parallel projection.
  struct SEye {
    double x = 0, y = 0, z = 0, w = 1;
  };
  // The corner runs to draw, consecutive runs joined: every run but those whose triangles all turn
  // the skipped way. `skipFacing`: the triangles skipped are those counter-clockwise seen from the
  // eye (else clockwise). False when none is left out (draw the whole list).
  bool Runs(const SEye& eye, bool skipFacing, std::vector<CDispPrimSet::SCornerRun>& runs) const;
  // Triangles the last Runs left out.
  std::size_t GetLeftOutNB() const { return m_leftOut; }
  unsigned GetBuildsNB() const { return m_builds; }

private:
  struct SRun {
    unsigned first = 0;
    unsigned count = 0;
    // Whether a cone holds every normal (no collapsed triangle, a cone narrow enough).
    bool bounded = false;
    double axis[3] = {0, 0, 0};
    double sinAngle = 0, cosAngle = 1;
    double centre[3] = {0, 0, 0};
    double radius = 0;
    // The farthest a corner lies from the plane through the centre normal to its triangle.
    double offset = 0;
  };
  // The cone, sphere and offset of one run's triangles; unbounded where one is collapsed or the
  // normals spread over more than a half sphere.
  static void Bound(const CDispPrimSet& faces, SRun& run);

  std::vector<SRun> m_runs;
  std::uint64_t m_xyzRevision = 0;
  std::uint64_t m_indicesRevision = 0;
  unsigned m_count = ~0u;
  unsigned m_runTriangles = 0;
  unsigned m_builds = 0;
  mutable std::size_t m_leftOut = 0;
};
