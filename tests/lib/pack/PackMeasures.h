#pragma once

// Seamed meshes for packing runs and the measures of a packed layout: the UV area inside a box, the
// pixels two islands share on a raster, the UVs outside a box. Shared by the pack tests and the
// packing bench; no test framework here.

#include "lib/core/CBox3D.h"
#include "lib/core/CRef.h"
#include "lib/core/CVector2.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/lib/XzFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace NJIX::NPackMeasures {

// The folder of the seamed test meshes.
inline std::filesystem::path SeamedFolder()
{
  return std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "seamed";
}

// Decompresses an .xz file into folder; the path of the copy, or "" when that failed.
inline std::string Decompress(const std::filesystem::path& xz, const std::filesystem::path& folder)
{
  const std::filesystem::path out = folder / xz.stem();
  if (!NXzFiles::Decompress(xz, out))
    return std::string();
  return out.string();
}

// Reads an OBJ with v, vt and f v/vt into mesh, one island per connected piece of its UV layout:
// every (position, UV) pair becomes a vertex, so the UV seams come apart. Every island goes into
// the tile "Tile_0_0". An error text, or "" on success.
inline std::string LoadSeamed(const std::string& path, CMultiMeshUV& mesh)
{
  CMeshIO io;
  if (io.LoadOBJFile(path.c_str(), NGeo::UP_AXIS::y) != 0)
    return "cannot read " + path;
  if (io.m_UVSets.empty() || io.m_UVSets[0].m_PolyUVWIDs.size() != io.m_Polygons.size())
    return "no UVs in " + path;
  const CMeshIOBase::CUVSet& uvSet = io.m_UVSets[0];
  std::unordered_map<std::uint64_t, unsigned int> pointOf;
  std::vector<CVector3> points;
  std::vector<CVector3> uvs;
  std::vector<CMVector<4u, unsigned int>> polygons;
  polygons.reserve(io.m_Polygons.size());
  for (std::size_t p = 0; p < io.m_Polygons.size(); ++p) {
    const auto& corners = io.m_Polygons[p];
    const auto& uvCorners = uvSet.m_PolyUVWIDs[p];
    if (uvCorners.size() != corners.size())
      return "a polygon without UVs in " + path;
    CMVector<4u, unsigned int> polygon;
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const std::uint64_t key = (std::uint64_t(corners[k]) << 32) | uvCorners[k];
      const auto [it, added] = pointOf.emplace(key, unsigned(points.size()));
      if (added) {
        points.push_back(io.m_Positions[corners[k]]);
        const CVector3& uv = uvSet.m_UVWs[uvCorners[k]];
        uvs.emplace_back(uv.x, uv.y, 0.0);
      }
      polygon.push_back(it->second);
    }
    polygons.push_back(polygon);
  }
  CProgress progress;
  mesh.Import(progress, points, polygons);
  // The repair may split vertices (islands that touch at a corner) and turn polygons, but keeps
  // the polygons in order: each vertex takes the UV of the corner of its polygon at its position.
  if (mesh.GetPolysNB() != polygons.size())
    return "the import changed the polygons of " + path;
  for (unsigned int p = 0; p < mesh.GetPolysNB(); ++p) {
    const CPolyUV& poly = mesh.GetPoly(p);
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k) {
      CVertexUV& vertex = mesh.GetVert(poly.GetVertID(k));
      bool found = false;
      for (const unsigned int point : polygons[p])
        if (points[point] == vertex.Get3D()) {
          vertex.SetUVW(uvs[point]);
          found = true;
          break;
        }
      if (!found)
        return "the import moved a vertex of " + path;
    }
  }
  CSubMeshGroup& root = mesh.SetAs<CSubMeshGroup>("RootGroup");
  std::vector<int> islandIDs;
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
    islandIDs.push_back(int(island));
  root.SetInts("IslandIDs").clear();
  root.FindGroup("Tile_0_0", false)->SetInts("IslandIDs") = islandIDs;
  return std::string();
}

// Calls visit(islandID, a, b, c) with the UV corners of every real triangle of the mesh.
template <class Visit>
void ForEachUVTriangle(const CMultiMeshUV& mesh, const Visit& visit)
{
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island) {
    const CSubMesh& sub = mesh.GetSubMesh(island);
    for (unsigned int t = 0; t < sub.GetTrisNB(); ++t) {
      const CTriUV& tri = sub.GetTri(t);
      if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
        continue;
      visit(island, tri.GetVert(0).GetUVW().GetXY(), tri.GetVert(1).GetUVW().GetXY(), tri.GetVert(2).GetUVW().GetXY());
    }
  }
}

// The UV area of the triangles inside box (each triangle clipped to it).
inline double AreaInside(const CMultiMeshUV& mesh, const CBox2D& box)
{
  double total = 0.0;
  std::vector<CVector2> polygon, clipped;
  ForEachUVTriangle(mesh, [&](unsigned int, const CVector2& a, const CVector2& b, const CVector2& c) {
    polygon = {a, b, c};
    // Sutherland-Hodgman against the four sides: keep where side(p) >= 0.
    for (int side = 0; side < 4 && !polygon.empty(); ++side) {
      const auto inside = [&](const CVector2& p) {
        switch (side) {
        case 0: return p.x - box.GetXMin();
        case 1: return box.GetXMax() - p.x;
        case 2: return p.y - box.GetYMin();
        default: return box.GetYMax() - p.y;
        }
      };
      clipped.clear();
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const CVector2& p = polygon[i];
        const CVector2& q = polygon[(i + 1) % polygon.size()];
        const double dp = inside(p);
        const double dq = inside(q);
        if (dp >= 0.0)
          clipped.push_back(p);
        if ((dp >= 0.0) != (dq >= 0.0)) {
          const double t = dp / (dp - dq);
          clipped.emplace_back(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
        }
      }
      polygon.swap(clipped);
    }
    double twice = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const CVector2& p = polygon[i];
      const CVector2& q = polygon[(i + 1) % polygon.size()];
      twice += p.x * q.y - q.x * p.y;
    }
    total += std::fabs(twice) * 0.5;
  });
  return total;
}

// Calls f(island, pixel index) for each pixel of a size x size raster of the unit square whose
// centre lies in one of the island's UV triangles (edges count as inside), row by row.
template <typename F>
void ForEachUVPixel(const CMultiMeshUV& mesh, int size, F&& f)
{
  ForEachUVTriangle(mesh, [&](unsigned int island, const CVector2& a, const CVector2& b, const CVector2& c) {
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0.0)
      return;
    const auto edge = [&](const CVector2& p, const CVector2& q, double x, double y) {
      return ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x)) * (area > 0.0 ? 1.0 : -1.0);
    };
    const auto pixel = [size](double u) { return int(std::floor(u * size - 0.5)); };
    const int x0 = std::max(0, pixel(std::min({a.x, b.x, c.x})));
    const int x1 = std::min(size - 1, pixel(std::max({a.x, b.x, c.x})) + 1);
    const int y0 = std::max(0, pixel(std::min({a.y, b.y, c.y})));
    const int y1 = std::min(size - 1, pixel(std::max({a.y, b.y, c.y})) + 1);
    for (int j = y0; j <= y1; ++j)
      for (int i = x0; i <= x1; ++i) {
        const double x = (i + 0.5) / size;
        const double y = (j + 0.5) / size;
        if (edge(a, b, x, y) >= 0.0 && edge(b, c, x, y) >= 0.0 && edge(c, a, x, y) >= 0.0)
          f(island, std::size_t(j) * std::size_t(size) + std::size_t(i));
      }
  });
}

// The pixels of a size x size raster of the unit square whose centre lies in triangles of two
// different islands (edges count as inside).
inline std::size_t OverlappingPixels(const CMultiMeshUV& mesh, int size)
{
  std::vector<std::int32_t> owner(std::size_t(size) * std::size_t(size), -1);
  std::vector<bool> shared(owner.size(), false);
  ForEachUVPixel(mesh, size, [&](unsigned int island, std::size_t at) {
    if (owner[at] < 0)
      owner[at] = std::int32_t(island);
    else if (owner[at] != std::int32_t(island))
      shared[at] = true;
  });
  return std::size_t(std::count(shared.begin(), shared.end(), true));
}

// The pixels of a size x size raster of the unit square (centres inside one island's triangles)
// that have a pixel of another island less than radius pixels away, centre to centre. Two islands
// kept d apart have no such pixels for a radius up to d * size.
inline std::size_t NearPixels(const CMultiMeshUV& mesh, int size, double radius)
{
  std::vector<std::int32_t> owner(std::size_t(size) * std::size_t(size), -1);
  ForEachUVPixel(mesh, size, [&](unsigned int island, std::size_t at) { owner[at] = std::int32_t(island); });
  const auto at = [&](int i, int j) { return owner[std::size_t(j) * std::size_t(size) + std::size_t(i)]; };
  const int reach = int(std::ceil(radius));
  std::size_t near = 0;
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) {
      const std::int32_t mine = at(i, j);
      if (mine < 0)
        continue;
      // Only a pixel on its island's rim can be the nearest to another island.
      const bool rim = i == 0 || j == 0 || i == size - 1 || j == size - 1 || at(i - 1, j) != mine ||
                       at(i + 1, j) != mine || at(i, j - 1) != mine || at(i, j + 1) != mine;
      if (!rim)
        continue;
      bool found = false;
      for (int dj = -reach; dj <= reach && !found; ++dj)
        for (int di = -reach; di <= reach && !found; ++di) {
          const int x = i + di;
          const int y = j + dj;
          if (x < 0 || y < 0 || x >= size || y >= size || double(di * di + dj * dj) >= radius * radius)
            continue;
          const std::int32_t other = at(x, y);
          found = other >= 0 && other != mine;
        }
      near += found ? 1 : 0;
    }
  return near;
}

// The shortest distance between the UV outlines of two islands, for every pair of islands whose
// outlines come within reach of each other: the sides of their real triangles that no other
// triangle of the same island shares (outer borders and holes), measured segment to segment.
// Pairs farther apart are left out; crossing outlines measure 0.
struct SIslandGap
{
  unsigned int a; // the lower island id
  unsigned int b;
  double distance;
};
inline std::vector<SIslandGap> IslandGaps(const CMultiMeshUV& mesh, double reach)
{
  struct SSide
  {
    unsigned int island;
    CVector2 p;
    CVector2 q;
  };
  // A side is keyed by its island and the bits of its two ends, the lower end first.
  struct SKey
  {
    unsigned int island;
    double x0, y0, x1, y1;
    bool operator==(const SKey&) const = default;
  };
  struct SKeyHash
  {
    std::size_t operator()(const SKey& k) const
    {
      std::uint64_t h = k.island;
      for (const double d : {k.x0, k.y0, k.x1, k.y1}) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        h = (h ^ bits) * 0x100000001b3ull;
      }
      return std::size_t(h ^ (h >> 29));
    }
  };
  std::unordered_map<SKey, int, SKeyHash> uses;
  ForEachUVTriangle(mesh, [&](unsigned int island, const CVector2& a, const CVector2& b, const CVector2& c) {
    const CVector2 corners[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      CVector2 p = corners[k];
      CVector2 q = corners[(k + 1) % 3];
      if (q.x < p.x || (q.x == p.x && q.y < p.y))
        std::swap(p, q);
      ++uses[SKey{island, p.x, p.y, q.x, q.y}];
    }
  });
  std::vector<SSide> sides;
  for (const auto& [key, count] : uses)
    if (count == 1)
      sides.push_back(SSide{key.island, CVector2(key.x0, key.y0), CVector2(key.x1, key.y1)});
  // Sides in a grid of cells reach wide, each in every cell its box grown by half the reach
  // meets: two sides within reach of each other share a cell.
  CBox2D all;
  for (const SSide& side : sides) {
    all.Grow(side.p);
    all.Grow(side.q);
  }
  std::vector<SIslandGap> gaps;
  if (sides.empty() || !(reach > 0.0))
    return gaps;
  const double half = reach / 2.0;
  const double x0 = all.GetXMin() - reach;
  const double y0 = all.GetYMin() - reach;
  const int nx = std::max(1, int(std::ceil((all.GetXDim() + 2 * reach) / reach)));
  const int ny = std::max(1, int(std::ceil((all.GetYDim() + 2 * reach) / reach)));
  std::vector<std::vector<std::uint32_t>> cells(std::size_t(nx) * std::size_t(ny));
  const auto cellOf = [&](double v, double origin, int n) { return std::clamp(int((v - origin) / reach), 0, n - 1); };
  for (std::uint32_t s = 0; s < sides.size(); ++s) {
    const SSide& side = sides[s];
    const int i0 = cellOf(std::min(side.p.x, side.q.x) - half, x0, nx);
    const int i1 = cellOf(std::max(side.p.x, side.q.x) + half, x0, nx);
    const int j0 = cellOf(std::min(side.p.y, side.q.y) - half, y0, ny);
    const int j1 = cellOf(std::max(side.p.y, side.q.y) + half, y0, ny);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i)
        cells[std::size_t(j) * std::size_t(nx) + std::size_t(i)].push_back(s);
  }
  const auto pointToSide = [](const CVector2& p, const CVector2& a, const CVector2& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
  };
  const auto cross = [](const CVector2& o, const CVector2& a, const CVector2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  const auto sideToSide = [&](const SSide& l, const SSide& r) {
    const double d1 = cross(l.p, l.q, r.p), d2 = cross(l.p, l.q, r.q);
    const double d3 = cross(r.p, r.q, l.p), d4 = cross(r.p, r.q, l.q);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
      return 0.0;
    return std::min({pointToSide(l.p, r.p, r.q), pointToSide(l.q, r.p, r.q), pointToSide(r.p, l.p, l.q),
                     pointToSide(r.q, l.p, l.q)});
  };
  std::unordered_map<std::uint64_t, double> nearest;
  for (const std::vector<std::uint32_t>& cell : cells)
    for (std::size_t m = 0; m < cell.size(); ++m)
      for (std::size_t n = m + 1; n < cell.size(); ++n) {
        const SSide& l = sides[cell[m]];
        const SSide& r = sides[cell[n]];
        if (l.island == r.island)
          continue;
        const double d = sideToSide(l, r);
        if (!(d < reach))
          continue;
        const std::uint64_t key = (std::uint64_t(std::min(l.island, r.island)) << 32) | std::max(l.island, r.island);
        const auto [it, added] = nearest.emplace(key, d);
        if (!added)
          it->second = std::min(it->second, d);
      }
  for (const auto& [key, d] : nearest)
    gaps.push_back(SIslandGap{unsigned(key >> 32), unsigned(key & 0xffffffffu), d});
  std::sort(gaps.begin(), gaps.end(), [](const SIslandGap& l, const SIslandGap& r) {
    return l.a != r.a ? l.a < r.a : l.b < r.b;
  });
  return gaps;
}

// Pairs of triangles of two different islands whose UV interiors overlap, however small they are
// (separating-axis test; sharing a side or touching does not count: tolerance is relative to the
// larger of the two triangles).
inline std::size_t OverlappingTrianglePairs(const CMultiMeshUV& mesh)
{
  struct STri
  {
    unsigned int island;
    CVector2 p[3];
    CBox2D box;
  };
  std::vector<STri> tris;
  ForEachUVTriangle(mesh, [&](unsigned int island, const CVector2& a, const CVector2& b, const CVector2& c) {
    STri tri{island, {a, b, c}, CBox2D()};
    for (const CVector2& p : tri.p)
      tri.box.Grow(p);
    tris.push_back(tri);
  });
  std::sort(tris.begin(), tris.end(), [](const STri& l, const STri& r) { return l.box.GetXMin() < r.box.GetXMin(); });
  const auto separated = [](const STri& a, const STri& b) {
    const double size = std::max({a.box.GetXDim(), a.box.GetYDim(), b.box.GetXDim(), b.box.GetYDim()});
    const double tolerance = 1e-9 * size;
    for (const STri* owner : {&a, &b})
      for (int k = 0; k < 3; ++k) {
        const CVector2 edge = owner->p[(k + 1) % 3] - owner->p[k];
        const CVector2 normal(-edge.y, edge.x);
        const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y);
        if (length == 0.0)
          continue;
        double loA = 1e300, hiA = -1e300, loB = 1e300, hiB = -1e300;
        for (int i = 0; i < 3; ++i) {
          const double da = (a.p[i].x * normal.x + a.p[i].y * normal.y) / length;
          const double db = (b.p[i].x * normal.x + b.p[i].y * normal.y) / length;
          loA = std::min(loA, da), hiA = std::max(hiA, da), loB = std::min(loB, db), hiB = std::max(hiB, db);
        }
        if (hiA <= loB + tolerance || hiB <= loA + tolerance)
          return true;
      }
    return false;
  };
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < tris.size(); ++i)
    for (std::size_t j = i + 1; j < tris.size() && tris[j].box.GetXMin() < tris[i].box.GetXMax(); ++j) {
      const STri& a = tris[i];
      const STri& b = tris[j];
      if (a.island == b.island || !(a.box.GetYMin() < b.box.GetYMax() && b.box.GetYMin() < a.box.GetYMax()))
        continue;
      pairs += separated(a, b) ? 0 : 1;
    }
  return pairs;
}

// The vertices whose UV lies outside box by more than tolerance.
inline std::size_t UVsOutside(const CMultiMeshUV& mesh, const CBox2D& box, double tolerance = 1e-9)
{
  std::size_t outside = 0;
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island) {
    const CSubMesh& sub = mesh.GetSubMesh(island);
    for (unsigned int k = 0; k < sub.GetVertsNB(); ++k) {
      const CVector3 uv = sub.GetVert(k).GetUVW();
      if (uv.x < box.GetXMin() - tolerance || uv.x > box.GetXMax() + tolerance || uv.y < box.GetYMin() - tolerance ||
          uv.y > box.GetYMax() + tolerance)
        ++outside;
    }
  }
  return outside;
}

}
