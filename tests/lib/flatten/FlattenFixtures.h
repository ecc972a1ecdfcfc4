#pragma once

#include "lib/flatten/CABF.h"
#include "lib/flatten/CFVector.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

// Islands built in code for the flattening tests.
namespace NJIX::NFlattenFixtures {

// A disc (curved false: in the plane z = 0) or a hemisphere (curved: on the unit sphere, pole at
// +z) of triangles: a pole vertex, then `rings` rings of `sectors` vertices. Interior rings of the
// flat disc are jittered in the plane by up to jitter so that the angles are not regular.
// sectors × (2 rings − 1) triangles.
inline NFixtures::SFaceList Dome(unsigned int rings, unsigned int sectors, bool curved,
                                 double jitter = 0.0)
{
  NFixtures::SFaceList out;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> offset(-jitter, jitter);
  out.points.emplace_back(0.0, 0.0, curved ? 1.0 : 0.0);
  for (unsigned int i = 1; i <= rings; ++i) {
    for (unsigned int j = 0; j < sectors; ++j) {
      const double theta = 2.0 * M_PI * j / sectors;
      if (curved) {
        const double phi = 0.5 * M_PI * i / rings;
        out.points.emplace_back(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta),
                                std::cos(phi));
      } else {
        const double r = double(i) / rings;
        const double dx = i < rings ? offset(random) / rings : 0.0;
        const double dy = i < rings ? offset(random) / rings : 0.0;
        out.points.emplace_back(r * std::cos(theta) + dx, r * std::sin(theta) + dy, 0.0);
      }
    }
  }
  const auto ring = [sectors](unsigned int i, unsigned int j) {
    return 1 + (i - 1) * sectors + j % sectors;
  };
  for (unsigned int j = 0; j < sectors; ++j)
    out.polys.push_back({0, ring(1, j), ring(1, j + 1)});
  for (unsigned int i = 1; i < rings; ++i) {
    for (unsigned int j = 0; j < sectors; ++j) {
      out.polys.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      out.polys.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  }
  return out;
}

// The band of the unit sphere between latitudes `from` and `to` (radians, from < to), `around`
// by `rings` quads: a sphere with two holes, each around a cap of curvature.
inline NFixtures::SFaceList SphereBand(unsigned int around, unsigned int rings, double from, double to)
{
  NFixtures::SFaceList out;
  for (unsigned int j = 0; j <= rings; ++j) {
    const double lat = from + (to - from) * j / rings;
    for (unsigned int i = 0; i < around; ++i) {
      const double phi = 2.0 * M_PI * i / around;
      out.points.emplace_back(std::cos(lat) * std::cos(phi), std::cos(lat) * std::sin(phi), std::sin(lat));
    }
  }
  const auto at = [around](unsigned int j, unsigned int i) { return j * around + i % around; };
  for (unsigned int j = 0; j < rings; ++j)
    for (unsigned int i = 0; i < around; ++i)
      out.polys.push_back({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)});
  return out;
}

// A fan of `sectors` triangles around border vertex 0 spanning `span` radians, rising along z
// with the angle (a flat helix: what passes 2π lies above the start): a disc whose
// border turns back on itself at vertex 0 when span is above 2π.
inline NFixtures::SFaceList SpiralFan(unsigned int sectors, double span, double rise = 0.05)
{
  NFixtures::SFaceList out;
  out.points.emplace_back(0.0, 0.0, 0.0);
  for (unsigned int j = 0; j <= sectors; ++j) {
    const double theta = span * j / sectors;
    out.points.emplace_back(std::cos(theta), std::sin(theta), rise * theta);
  }
  for (unsigned int j = 0; j < sectors; ++j)
    out.polys.push_back({0, j + 1, j + 2});
  return out;
}

// A ramp winding 1.1 turns around the z axis, between radii 1 and 1.3, rising 0.3 per turn: a strip
// whose layout true to its lengths overlaps itself (its ends lie over each other). `around`
// quads along, 3 across; with slit, the middle row of quads is left out over a fifth of the
// length: a disc with a slit-shaped hole.
inline NFixtures::SFaceList Ramp(unsigned int around, bool slit, double turns = 1.1, unsigned int across = 3)
{
  NFixtures::SFaceList out;
  const double rise = 0.3;
  for (unsigned int i = 0; i <= around; ++i) {
    const double angle = 2.0 * std::numbers::pi * turns * i / around;
    for (unsigned int j = 0; j <= across; ++j) {
      const double r = 1.0 + 0.3 * j / across;
      out.points.emplace_back(r * std::cos(angle), r * std::sin(angle), rise * turns * i / around);
    }
  }
  const auto at = [across](unsigned int i, unsigned int j) { return i * (across + 1) + j; };
  for (unsigned int i = 0; i < around; ++i)
    for (unsigned int j = 0; j < across; ++j) {
      if (slit && j == across / 2 && i >= 2 * around / 5 && i < 3 * around / 5)
        continue;
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.polys.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return out;
}

// The island's first angles (CABF::ComputeAngles, five rounds; 3 per triangle).
inline CFVector FirstAngles(const CSubMesh& island, double minSine)
{
  CFVector angles(3 * island.GetTrisNB());
  CABF::ComputeAngles(island, minSine, angles, 5);
  return angles;
}

// Builds the mesh and its islands.
inline void BuildIslands(CMultiMeshUV& mesh, const NFixtures::SFaceList& input)
{
  ASSERT_EQ(NFixtures::BuildMesh(mesh, input), 0u);
  mesh.Upgrade(false);
}

}
