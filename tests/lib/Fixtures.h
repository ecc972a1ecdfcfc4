#pragma once

// Small meshes built in code, shared by the mesh tests. Each fixture is a face list (points and
// polygons as corner loops, counter-clockwise seen from outside) that BuildMesh pushes into a
// container; ExpectConsistent checks the container's invariants after any change.

#include "lib/mesh/CMeshUV.h"
#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace NJIX::NFixtures {

struct SFaceList
{
  std::vector<CVector3> points;
  std::vector<std::vector<unsigned int>> polys;
};

// The face list moved by offset.
inline SFaceList Moved(SFaceList input, const CVector3& offset)
{
  for (CVector3& p : input.points)
    p = p + offset;
  return input;
}

// Two face lists in one, the second's point ids shifted past the first's.
inline SFaceList Joined(const SFaceList& a, const SFaceList& b)
{
  SFaceList out = a;
  const unsigned int shift = unsigned(a.points.size());
  out.points.insert(out.points.end(), b.points.begin(), b.points.end());
  for (std::vector<unsigned int> poly : b.polys) {
    for (unsigned int& id : poly)
      id += shift;
    out.polys.push_back(poly);
  }
  return out;
}

// Unit cube scaled by side: 8 points, 6 quads facing outward.
inline SFaceList Cube(double side = 1.0)
{
  SFaceList out;
  for (unsigned int i = 0; i < 8; ++i)
    out.points.emplace_back(side * (i & 1), side * ((i >> 1) & 1), side * ((i >> 2) & 1));
  out.polys = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  return out;
}

// A row of quads in the z = 0 plane: points (i, 0) and (i, 1) for i = 0 .. quads.
inline SFaceList QuadStrip(unsigned int quads, double spacing = 1.0)
{
  SFaceList out;
  for (unsigned int i = 0; i <= quads; ++i) {
    out.points.emplace_back(spacing * i, 0.0, 0.0);
    out.points.emplace_back(spacing * i, spacing, 0.0);
  }
  for (unsigned int i = 0; i < quads; ++i)
    out.polys.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
  return out;
}

// A ribbon of quads wound around the origin in the z = 0 plane, radii 1 to 1.5, over `turns` full
// turns: past one turn it lies over itself, with no triangle flipped. Points (inner, outer) by step;
// every quad counter-clockwise.
inline SFaceList SpiralStrip(unsigned int quads, double turns)
{
  SFaceList out;
  for (unsigned int i = 0; i <= quads; ++i) {
    const double angle = 2.0 * 3.14159265358979323846 * turns * i / quads;
    out.points.emplace_back(std::cos(angle), std::sin(angle), 0.0);
    out.points.emplace_back(1.5 * std::cos(angle), 1.5 * std::sin(angle), 0.0);
  }
  for (unsigned int i = 0; i < quads; ++i)
    out.polys.push_back({2 * i + 1, 2 * i + 3, 2 * i + 2, 2 * i});
  return out;
}

// A flat grid of nx by ny quads in the z = 0 plane.
inline SFaceList QuadGrid(unsigned int nx, unsigned int ny, double spacing = 1.0)
{
  SFaceList out;
  for (unsigned int j = 0; j <= ny; ++j)
    for (unsigned int i = 0; i <= nx; ++i)
      out.points.emplace_back(spacing * i, spacing * j, 0.0);
  auto at = [nx](unsigned int i, unsigned int j) { return j * (nx + 1) + i; };
  for (unsigned int j = 0; j < ny; ++j)
    for (unsigned int i = 0; i < nx; ++i)
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return out;
}

// Triangles around point 0 in the z = 0 plane, counter-clockwise. Closed: a full disc of
// `triangles` sectors (point 0 interior); open: `triangles` sectors of a half disc (point 0 on the
// border).
inline SFaceList Fan(unsigned int triangles, bool closed, double radius = 1.0)
{
  SFaceList out;
  out.points.emplace_back(0.0, 0.0, 0.0);
  const unsigned int rim = closed ? triangles : triangles + 1;
  const double span = closed ? 2.0 * M_PI : M_PI;
  for (unsigned int i = 0; i < rim; ++i) {
    const double a = span * i / triangles;
    out.points.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0);
  }
  for (unsigned int i = 0; i < triangles; ++i)
    out.polys.push_back({0, 1 + i, 1 + (i + 1) % rim});
  return out;
}

// An open tube of `around` by `rings` quads around the z axis, facing outward.
inline SFaceList Cylinder(unsigned int around, unsigned int rings, double radius = 1.0, double height = 1.0)
{
  SFaceList out;
  for (unsigned int j = 0; j <= rings; ++j)
    for (unsigned int i = 0; i < around; ++i) {
      const double a = 2.0 * M_PI * i / around;
      out.points.emplace_back(radius * std::cos(a), radius * std::sin(a), height * j / rings);
    }
  auto at = [around](unsigned int i, unsigned int j) { return j * around + i % around; };
  for (unsigned int j = 0; j < rings; ++j)
    for (unsigned int i = 0; i < around; ++i)
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return out;
}

// A closed surface of nu by nv quads (a torus), facing outward.
inline SFaceList Torus(unsigned int nu, unsigned int nv, double major = 2.0, double minor = 0.5)
{
  SFaceList out;
  for (unsigned int j = 0; j < nv; ++j)
    for (unsigned int i = 0; i < nu; ++i) {
      const double u = 2.0 * M_PI * i / nu;
      const double v = 2.0 * M_PI * j / nv;
      const double r = major + minor * std::cos(v);
      out.points.emplace_back(r * std::cos(u), r * std::sin(u), minor * std::sin(v));
    }
  auto at = [nu, nv](unsigned int i, unsigned int j) { return (j % nv) * nu + i % nu; };
  for (unsigned int j = 0; j < nv; ++j)
    for (unsigned int i = 0; i < nu; ++i)
      out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return out;
}

// A tetrahedron typed as a face list.
inline SFaceList Tetrahedron()
{
  SFaceList out;
  out.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  out.polys = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return out;
}

// --- degenerate fixtures, one per fault they expose

// A quad and a triangle of zero area (its corners on a line) sharing an edge.
inline SFaceList ZeroAreaFace()
{
  SFaceList out;
  out.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  out.polys = {{0, 1, 2, 3}, {1, 0, 4}};
  return out;
}

// Two quads whose shared side has zero length in 3D on one of its ends (points 1 and 4 coincide).
inline SFaceList ZeroLengthEdge()
{
  SFaceList out;
  out.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 1, 0}};
  out.polys = {{0, 1, 2, 3}, {1, 4, 5, 2}};
  return out;
}

// Three triangles on one edge (0-1): a non-manifold edge.
inline SFaceList DuplicateEdge()
{
  SFaceList out;
  out.points = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}};
  out.polys = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
  return out;
}

// The same quad twice with opposite windings: every edge carries two triangles of one shape.
inline SFaceList DoubleSidedQuad()
{
  SFaceList out;
  out.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  out.polys = {{0, 1, 2, 3}, {0, 3, 2, 1}};
  return out;
}

// --- building and checking

inline CMVector<4u, unsigned int> Loop(const std::vector<unsigned int>& corners)
{
  CMVector<4u, unsigned int> loop;
  for (const unsigned int c : corners)
    loop.push_back(c);
  return loop;
}

// Pushes the points and polygons through the checked entries; answers the number of polygons the
// mesh refused (-1 answers).
inline unsigned int BuildMesh(CMeshUV& mesh, const SFaceList& input, bool fixOrientation = true)
{
  for (const CVector3& p : input.points)
    mesh.PushVert(p);
  unsigned int refused = 0;
  for (const auto& poly : input.polys) {
    CMVector<2u, unsigned int> tris;
    CMVector<6u, unsigned int> edges;
    if (mesh.PushPolyChecked(Loop(poly), 0, fixOrientation, tris, edges) == NO_PRIM_ID)
      ++refused;
  }
  return refused;
}

// Invariants of a built mesh: every reference points at a record that points back, border bits
// follow the triangle counts, triangles close, polygon loops close and own their triangles.
inline void ExpectConsistent(const CMeshUV& mesh)
{
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVertexUV& vertex = mesh.GetVert(v);
    ASSERT_EQ(vertex.GetID(), v);
    ASSERT_EQ(vertex.GetMesh(), &mesh);
    for (const unsigned int e : vertex.GetEdgeIDs()) {
      ASSERT_LT(e, mesh.GetEdgesNB()) << vertex.GetStrInfos(2);
      const CEdgeUV& edge = mesh.GetEdge(e);
      ASSERT_TRUE(edge.GetVertID(0) == v || edge.GetVertID(1) == v) << vertex.GetStrInfos(2);
    }
  }
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    ASSERT_EQ(edge.GetID(), e);
    for (unsigned int k = 0; k < 2; ++k) {
      ASSERT_LT(edge.GetVertID(k), mesh.GetVertsNB());
      ASSERT_TRUE(mesh.GetVert(edge.GetVertID(k)).GetEdgeIDs().Contains(e)) << edge.GetStrInfos(2);
    }
    EXPECT_EQ(edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER), edge.GetTrisNB() < 2) << edge.GetStrInfos(2);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      ASSERT_LT(edge.GetTriID(k), mesh.GetTrisNB());
      ASSERT_GE(edge.GetTri(k).GetEdgeCtdID(e), 0) << edge.GetStrInfos(2);
    }
  }
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t) {
    const CTriUV& tri = mesh.GetTri(t);
    ASSERT_EQ(tri.GetID(), t);
    ASSERT_TRUE(tri.IsValid()) << tri.GetStrInfos(1);
    for (unsigned int k = 0; k < 3; ++k) {
      ASSERT_LT(tri.GetEdgeID(k), mesh.GetEdgesNB());
      ASSERT_TRUE(tri.GetEdge(k).GetTriIDs().Contains(t)) << tri.GetStrInfos(1);
      // Edge k joins corners k and k + 1.
      ASSERT_TRUE(tri.GetEdge(k).HasVertexes(tri.GetVertID(k), tri.GetVertID((k + 1) % 3))) << tri.GetStrInfos(2);
    }
    if (tri.GetPolyID() != NO_PRIM_ID) {
      ASSERT_LT(tri.GetPolyID(), mesh.GetPolysNB());
    }
  }
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p) {
    const CPolyUV& poly = mesh.GetPoly(p);
    ASSERT_EQ(poly.GetID(), p);
    const unsigned int n = poly.GetEdgesNB();
    for (unsigned int k = 0; k < n; ++k) {
      ASSERT_LT(poly.GetEdgeID(k), mesh.GetEdgesNB()) << poly.GetStrInfos();
      ASSERT_NE(poly.GetVertID(k), NO_PRIM_ID) << poly.GetStrInfos();
      ASSERT_NE(poly.GetTriID(k), NO_PRIM_ID) << poly.GetStrInfos();
    }
    if (n >= 3) {
      std::vector<unsigned int> tris;
      poly.GetTriIDs(tris);
      EXPECT_EQ(tris.size(), n - 2) << poly.GetStrInfos();
    }
  }
}

// --- surfaces for the repair and editing tests

// A quad strip (as QuadStrip) whose odd quads are listed with the opposite winding.
inline SFaceList AlternatingQuadStrip(unsigned int quads)
{
  SFaceList out = QuadStrip(quads);
  for (unsigned int i = 1; i < quads; i += 2)
    out.polys[i] = {out.polys[i][0], out.polys[i][3], out.polys[i][2], out.polys[i][1]};
  return out;
}

// A Moebius strip of `quads` quads (at least 3): a ring of quads whose last one joins the first
// with a half twist, so no orientation fits all of them.
inline SFaceList MoebiusStrip(unsigned int quads)
{
  SFaceList out;
  for (unsigned int i = 0; i < quads; ++i) {
    const double u = 2.0 * M_PI * i / quads;
    const double tilt = 0.5 * u;
    for (const double side : {-0.3, 0.3}) {
      const double r = 1.0 + side * std::cos(tilt);
      out.points.emplace_back(r * std::cos(u), r * std::sin(u), side * std::sin(tilt));
    }
  }
  // Points 2 i and 2 i + 1 are the two edges of the band at step i.
  for (unsigned int i = 0; i + 1 < quads; ++i)
    out.polys.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
  const unsigned int last = quads - 1;
  out.polys.push_back({2 * last, 1, 0, 2 * last + 1});
  return out;
}

// Two triangles that share only point 0.
inline SFaceList BowTie()
{
  SFaceList out;
  out.points = {{0, 0, 0}, {1, -0.5, 0}, {1, 0.5, 0}, {-1, 0.5, 0}, {-1, -0.5, 0}};
  out.polys = {{0, 1, 2}, {0, 3, 4}};
  return out;
}

// The face list with polygon loops as CMVector (the import's input form).
inline std::vector<CMVector<4u, unsigned int>> Loops(const SFaceList& input)
{
  std::vector<CMVector<4u, unsigned int>> loops;
  for (const auto& poly : input.polys)
    loops.push_back(Loop(poly));
  return loops;
}

// Vertices - edges + triangles, counting live records only.
inline int EulerCharacteristic(const CMeshUV& mesh)
{
  int count = 0;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
    count += mesh.GetVert(v).GetID() != NO_PRIM_ID ? 1 : 0;
  for (unsigned int e = 0; e < mesh.GetEdgesNB(); ++e)
    count -= mesh.GetEdge(e).GetID() != NO_PRIM_ID ? 1 : 0;
  for (unsigned int t = 0; t < mesh.GetTrisNB(); ++t)
    count += mesh.GetTri(t).GetID() != NO_PRIM_ID ? 1 : 0;
  return count;
}

// Number of pieces: triangles joined across edges that hold exactly two of them.
inline unsigned int PiecesNB(const CMeshUV& mesh)
{
  std::vector<char> seen(mesh.GetTrisNB(), 0);
  unsigned int pieces = 0;
  for (unsigned int seed = 0; seed < mesh.GetTrisNB(); ++seed) {
    if (seen[seed] || mesh.GetTri(seed).GetID() == NO_PRIM_ID)
      continue;
    ++pieces;
    std::vector<unsigned int> stack{seed};
    seen[seed] = 1;
    while (!stack.empty()) {
      const CTriUV& tri = mesh.GetTri(stack.back());
      stack.pop_back();
      for (unsigned int k = 0; k < 3; ++k) {
        const CEdgeUV& edge = tri.GetEdge(k);
        if (edge.GetTrisNB() != 2)
          continue;
        for (unsigned int i = 0; i < 2; ++i)
          if (!seen[edge.GetTriID(i)]) {
            seen[edge.GetTriID(i)] = 1;
            stack.push_back(edge.GetTriID(i));
          }
      }
    }
  }
  return pieces;
}

}
