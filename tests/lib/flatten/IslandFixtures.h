#pragma once

// Islands for the flattening tests: a hemisphere cap and flat grids in a library, and the Tutte
// embedding that gives a hemisphere its first flat layout.

#include "tests/lib/Fixtures.h"

#include "lib/flatten/CFVector.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace NJIX::NIslandFixtures {

// The triangles of a polar grid around vertex 0: a fan to ring 1, then two a cell between rings,
// `sectors` cells a ring, counterclockwise when the rings turn so. at(k, j) is the id of vertex j
// of ring k (1 to rings, j to sectors).
template <class TAt>
void AddPolarTriangles(NFixtures::SFaceList& out, unsigned int rings, unsigned int sectors, const TAt& at)
{
  for (unsigned int j = 0; j < sectors; ++j)
    out.polys.push_back({0, at(1, j), at(1, j + 1)});
  for (unsigned int k = 1; k < rings; ++k)
    for (unsigned int j = 0; j < sectors; ++j) {
      out.polys.push_back({at(k, j), at(k + 1, j), at(k + 1, j + 1)});
      out.polys.push_back({at(k, j), at(k + 1, j + 1), at(k, j + 1)});
    }
}

// The unit sphere from its north pole down to `reach` radians of polar angle as a polar grid: a
// pole, `rings` rings of `around` vertices, triangles only: around * (2 * rings - 1) of them,
// counterclockwise seen from outside. Near reach π it is a nearly closed disc with a small opening.
inline NFixtures::SFaceList SphericalCap(unsigned int around, unsigned int rings, double reach)
{
  NFixtures::SFaceList out;
  out.points.emplace_back(0.0, 0.0, 1.0);
  for (unsigned int j = 1; j <= rings; ++j) {
    const double theta = reach * j / rings;
    for (unsigned int i = 0; i < around; ++i) {
      const double phi = 2.0 * std::numbers::pi * i / around;
      out.points.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    }
  }
  AddPolarTriangles(out, rings, around,
                    [around](unsigned int j, unsigned int i) { return 1 + (j - 1) * around + i % around; });
  return out;
}

// Unit hemisphere (z >= 0).
inline NFixtures::SFaceList Hemisphere(unsigned int around, unsigned int rings)
{
  return SphericalCap(around, rings, 0.5 * std::numbers::pi);
}

// Builds the face list into the library's mesh and its islands; UVWs start as the 3D positions.
inline void Load(CTalvoUV& library, const NFixtures::SFaceList& faces)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  NFixtures::BuildMesh(mesh, faces);
  mesh.Upgrade(false);
}

// Writes a solver vector into the island's UVWs (w = 0).
inline void SetUVs(CSubMesh& island, const CFVector& x)
{
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    island.GetVert(v).SetUVW(x[2 * v], x[2 * v + 1], 0.0);
}

// Tutte's embedding (uniform weights) of a disc-like island: the opening on the unit circle at the
// polar angles of its 3D (x, y), every other vertex at the mean of its neighbours.
inline CFVector Tutte(const CSubMesh& island)
{
  const unsigned int n = island.GetVertsNB();
  std::vector<bool> onBorder(n, false);
  CFVector fixedUV(2 * n);
  for (const unsigned int v : island.GetVertsOnOpening()) {
    onBorder[v] = true;
    const CVector3& p = island.GetVert(v).Get3D();
    const double angle = std::atan2(p.y, p.x);
    fixedUV[2 * v] = std::cos(angle);
    fixedUV[2 * v + 1] = std::sin(angle);
  }
  CFVector x(2 * n);
  for (unsigned int h = 0; h < 2; ++h) {
    CSMatrix A(n, n);
    CFVector rhs(n), solution;
    for (unsigned int v = 0; v < n; ++v) {
      if (onBorder[v]) {
        A.Set(v, v, 1.0);
        rhs[v] = fixedUV[2 * v + h];
        continue;
      }
      const CVertexUV& vertex = island.GetVert(v);
      A.Set(v, v, double(vertex.GetEdgesNB()));
      for (unsigned int e = 0; e < vertex.GetEdgesNB(); ++e)
        A.Add(v, island.GetVertSubIDFromGlobID(vertex.GetVertID(e)), -1.0);
    }
    // Also used by the benchmarks, which do not link the test framework.
    if (A.Solve(solution, rhs, false) != 0)
      throw std::runtime_error("Tutte embedding: the solve failed");
    for (unsigned int v = 0; v < n; ++v)
      x[2 * v + h] = solution[v];
  }
  return x;
}

}
