#include "lib/io/fbx/FbxGeometryConverter.h"

#include "lib/core/NParallel.h"
#include "lib/io/fbx/FbxLayerElementNormal.h"
#include "lib/io/fbx/FbxLayerElementSmoothing.h"
#include "lib/io/fbx/FbxMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

namespace NJIX {

namespace {

// Items per thread below which a loop runs on the calling thread alone.
constexpr std::size_t MinPerThread = 1 << 14;

// The corners of a mesh laid out flat, with what the conversions ask of them. Flat arrays, built
// once per conversion (the loops over polygons, buckets and edges on worker threads, each item
// written by one of them only, so the result is the same at any thread count): a million-polygon
// mesh is walked in a fraction of a second.
class CCorners {
public:
  explicit CCorners(const FbxMesh& mesh) : m_Points(mesh.GetPolygonVertices()) {
    const int polygons = mesh.GetPolygonCount();
    m_Polygon.resize(m_Points.size());
    m_Next.resize(m_Points.size());
    m_First.resize(std::size_t(polygons) + 1);
    for (int p = 0; p < polygons; ++p)
      m_First[std::size_t(p)] = mesh.GetPolygonVertexIndex(p);
    m_First[std::size_t(polygons)] = int(m_Points.size());
    NParallel::For(std::size_t(polygons), MinPerThread, [&](std::size_t begin, std::size_t end) {
      for (std::size_t p = begin; p < end; ++p) {
        const int first = m_First[p], size = m_First[p + 1] - first;
        for (int k = 0; k < size; ++k) {
          m_Polygon[std::size_t(first + k)] = int(p);
          m_Next[std::size_t(first + k)] = first + (k + 1) % size;
        }
      }
    });
  }

  int Count() const { return int(m_Points.size()); }
  // Corners of polygon p: [First(p), First(p + 1)).
  int First(int p) const { return m_First[std::size_t(p)]; }
  int PolygonOf(int corner) const { return m_Polygon[std::size_t(corner)]; }
  int Start(int corner) const { return m_Points[std::size_t(corner)]; }
  int End(int corner) const { return m_Points[std::size_t(m_Next[std::size_t(corner)])]; }

  // The edges as the mesh's BuildMeshEdgeArray makes them: every undirected pair of control points
  // once, at its first corner.
  std::vector<int> BuildEdges() const {
    std::vector<int> edges;
    for (int c = 0; c < Count(); ++c)
      if (Lead(c) == c)
        edges.push_back(c);
    return edges;
  }

  // The first corner, in corner order, that runs between the same two control points as corner c.
  int Lead(int c) const { return Sides().m_Lead[std::size_t(c)]; }
  // The second such corner of a lead corner; -1 for an edge with one side.
  int Second(int lead) const { return Sides().m_Second[std::size_t(lead)]; }
  // Builds the sides now, before threads read them.
  void Prepare() const { Sides(); }

private:
  struct SSides {
    std::vector<int> m_Lead, m_Second;
  };

  // Corners are bucketed by the smaller control point of their edge and sorted by the larger one
  // within the bucket, so equal edges lie together in corner order.
  const SSides& Sides() const {
    if (m_SidesBuilt)
      return m_Sides;
    const std::size_t n = m_Points.size();
    std::size_t points = 0;
    for (const int point : m_Points)
      points = std::max(points, std::size_t(point) + 1);
    std::vector<std::uint32_t> start(points + 1, 0);
    for (std::size_t c = 0; c < n; ++c)
      ++start[std::size_t(std::min(Start(int(c)), End(int(c)))) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::pair<int, int>> bucketed(n);  // (larger point, corner)
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t c = 0; c < n; ++c) {
      const int a = Start(int(c)), b = End(int(c));
      bucketed[fill[std::size_t(std::min(a, b))]++] = {std::max(a, b), int(c)};
    }
    m_Sides.m_Lead.assign(n, -1);
    m_Sides.m_Second.assign(n, -1);
    // Each bucket holds corners of its own: buckets are sorted and named apart.
    NParallel::For(points, MinPerThread, [&](std::size_t begin, std::size_t stop) {
      for (std::size_t v = begin; v < stop; ++v) {
        const auto first = bucketed.begin() + std::ptrdiff_t(start[v]);
        const auto last = bucketed.begin() + std::ptrdiff_t(start[v + 1]);
        if (last - first > 1)
          std::sort(first, last);
        for (auto run = first; run != last;) {
          auto end = run;
          while (end != last && end->first == run->first)
            ++end;
          const int lead = run->second;
          for (auto it = run; it != end; ++it)
            m_Sides.m_Lead[std::size_t(it->second)] = lead;
          if (end - run > 1)
            m_Sides.m_Second[std::size_t(lead)] = (run + 1)->second;
          run = end;
        }
      }
    });
    m_SidesBuilt = true;
    return m_Sides;
  }



  const std::vector<int>& m_Points;
  std::vector<int> m_Polygon;
  std::vector<int> m_Next;
  std::vector<int> m_First;
  mutable SSides m_Sides;
  mutable bool m_SidesBuilt = false;
};

// Normals of corners as the mesh's GetPolygonVertexNormal reads them, with the element looked up
// once.
class CCornerNormals {
public:
  CCornerNormals(const FbxMesh& mesh, const CCorners& corners)
      : m_Corners(corners), m_Normals(mesh.GetElementNormal(0)) {}

  // Whether polygons p and q have the same normal where they hold `point` (their first corner on
  // it): equal within the single-precision noise of normals read back from files, or both zero.
  bool Same(int p, int q, int point) const {
    FbxVector4 a, b;
    if (!Get(p, point, a) || !Get(q, point, b))
      return false;
    // Most neighbours share the very same normal: no need to measure it, unless it is so long or
    // so short that measuring would overflow or lose precision (and answer differently).
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) {
      const double m = std::max({std::abs(a[0]), std::abs(a[1]), std::abs(a[2])});
      if (m == 0.0 || (m >= 1e-100 && m <= 1e100))
        return true;
    }
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    if (la == 0.0 || lb == 0.0)
      return la == lb;
    return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) > 1.0 - 1e-6;
  }

private:
  bool Get(int p, int point, FbxVector4& normal) const {
    if (!m_Normals)
      return false;
    int corner = -1;
    for (int c = m_Corners.First(p); c < m_Corners.First(p + 1) && corner < 0; ++c)
      if (m_Corners.Start(c) == point)
        corner = c;
    if (corner < 0)
      return false;
    int at = -1;
    switch (m_Normals->GetMappingMode()) {
    case FbxLayerElement::eByControlPoint: at = point; break;
    case FbxLayerElement::eByPolygonVertex: at = corner; break;
    case FbxLayerElement::eByPolygon: at = p; break;
    case FbxLayerElement::eAllSame: at = 0; break;
    default: return false;
    }
    if (m_Normals->GetReferenceMode() != FbxLayerElement::eDirect) {
      const std::vector<int>& index = m_Normals->GetIndexArray().Values();
      if (at >= int(index.size()))
        return false;
      at = index[std::size_t(at)];
    }
    const auto& direct = m_Normals->GetDirectArray().Values();
    if (at < 0 || at >= int(direct.size()))
      return false;
    normal = direct[std::size_t(at)];
    return true;
  }

  const CCorners& m_Corners;
  const FbxLayerElementNormal* m_Normals;
};

// One flag per edge: 1 where the two first polygons along it have the same normals at both ends.
std::vector<int> EdgeFlagsFromNormals(const FbxMesh& mesh, const CCorners& corners, const std::vector<int>& edges) {
  const CCornerNormals normals(mesh, corners);
  std::vector<int> flags(edges.size(), 0);
  corners.Prepare();
  NParallel::For(edges.size(), MinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t e = begin; e < end; ++e) {
      const int lead = corners.Lead(edges[e]), second = corners.Second(lead);
      if (second < 0)
        continue;
      const int p = corners.PolygonOf(lead), q = corners.PolygonOf(second);
      const int a = corners.Start(edges[e]), b = corners.End(edges[e]);
      flags[e] = normals.Same(p, q, a) && normals.Same(p, q, b) ? 1 : 0;
    }
  });
  return flags;
}

// Smoothing groups per polygon from a smooth-or-hard answer per edge: polygons joined through
// smooth edges share one bit, groups meeting across a hard edge get different bits (the lowest
// free one, groups taken in order of their first polygon), a polygon without smooth edges 0.
template <class IsSmooth>
std::vector<int> GroupsFromEdges(int polygons, const CCorners& corners, const std::vector<int>& edges,
                                 IsSmooth&& isSmooth) {
  std::vector<int> root(static_cast<std::size_t>(polygons));
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](int p) {
    while (root[std::size_t(p)] != p)
      p = root[std::size_t(p)] = root[std::size_t(root[std::size_t(p)])];
    return p;
  };
  std::vector<char> smooth(static_cast<std::size_t>(polygons), 0);
  std::vector<std::pair<int, int>> hard;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const int lead = corners.Lead(edges[e]), second = corners.Second(lead);
    if (second < 0)
      continue;
    const int p = corners.PolygonOf(lead), q = corners.PolygonOf(second);
    if (isSmooth(int(e))) {
      smooth[std::size_t(p)] = smooth[std::size_t(q)] = 1;
      root[std::size_t(find(p))] = find(q);
    } else {
      hard.emplace_back(p, q);
    }
  }
  // Neighbouring groups across hard edges, both ways, as sorted lists per group root.
  std::vector<std::pair<int, int>> across;
  for (const auto& [p, q] : hard)
    if (smooth[std::size_t(p)] && smooth[std::size_t(q)] && find(p) != find(q)) {
      across.emplace_back(find(p), find(q));
      across.emplace_back(find(q), find(p));
    }
  std::sort(across.begin(), across.end());
  across.erase(std::unique(across.begin(), across.end()), across.end());
  std::vector<int> bitOf(static_cast<std::size_t>(polygons), -1);
  std::vector<int> groups(static_cast<std::size_t>(polygons), 0);
  for (int p = 0; p < polygons; ++p) {
    if (!smooth[std::size_t(p)])
      continue;
    const int group = find(p);
    if (bitOf[std::size_t(group)] < 0) {
      std::uint32_t taken = 0;
      auto it = std::lower_bound(across.begin(), across.end(), std::make_pair(group, -1));
      for (; it != across.end() && it->first == group; ++it)
        if (const int bit = bitOf[std::size_t(it->second)]; bit >= 0)
          taken |= 1u << bit;
      int bit = 0;
      while (bit < 31 && (taken & (1u << bit)))
        ++bit;
      bitOf[std::size_t(group)] = bit;
    }
    groups[std::size_t(p)] = int(1u << bitOf[std::size_t(group)]);
  }
  return groups;
}

// Whether edge e is smooth by a smoothing element mapped by edge, read through its reference mode.
bool SmoothByElement(const FbxLayerElementSmoothing& smoothing, int e) {
  const std::vector<int>& values = smoothing.GetDirectArray().Values();
  const std::vector<int>& index = smoothing.GetIndexArray().Values();
  const int at = smoothing.GetReferenceMode() == FbxLayerElement::eDirect ? e
                 : e < int(index.size())                                  ? index[std::size_t(e)]
                                                                          : -1;
  return at >= 0 && at < int(values.size()) && values[std::size_t(at)] != 0;
}

FbxLayerElementSmoothing* SmoothingElement(const FbxMesh& mesh, int index) {
  return index < mesh.GetElementSmoothingCount() ? mesh.GetElementSmoothing(index) : nullptr;
}

} // namespace

bool FbxGeometryConverter::ComputeEdgeSmoothingFromNormals(FbxMesh* mesh) const {
  if (!mesh || !mesh->GetElementNormal(0))
    return false;
  const CCorners corners(*mesh);
  if (mesh->GetMeshEdgeCount() == 0)
    mesh->BuildMeshEdgeArray();
  std::vector<int> flags = EdgeFlagsFromNormals(*mesh, corners, mesh->GetEdges());
  FbxLayerElementSmoothing* smoothing = SmoothingElement(*mesh, 0);
  if (!smoothing)
    smoothing = mesh->CreateElementSmoothing();
  smoothing->SetMappingMode(FbxLayerElement::eByEdge);
  smoothing->SetReferenceMode(FbxLayerElement::eDirect);
  smoothing->GetIndexArray().Clear();
  smoothing->GetDirectArray().Values() = std::move(flags);
  return true;
}

bool FbxGeometryConverter::ComputePolygonSmoothingFromEdgeSmoothing(FbxMesh* mesh, int index) const {
  FbxLayerElementSmoothing* smoothing = mesh ? SmoothingElement(*mesh, index) : nullptr;
  if (!smoothing || smoothing->GetMappingMode() != FbxLayerElement::eByEdge)
    return false;
  const CCorners corners(*mesh);
  std::vector<int> groups = GroupsFromEdges(mesh->GetPolygonCount(), corners, mesh->GetEdges(),
                                            [&](int e) { return SmoothByElement(*smoothing, e); });
  smoothing->SetMappingMode(FbxLayerElement::eByPolygon);
  smoothing->SetReferenceMode(FbxLayerElement::eDirect);
  smoothing->GetIndexArray().Clear();
  smoothing->GetDirectArray().Values() = std::move(groups);
  return true;
}

bool FbxGeometryConverter::ComputePolygonSmoothing(const FbxMesh& mesh, std::vector<int>& groups) const {
  const CCorners corners(mesh);
  if (mesh.GetElementNormal(0)) {
    const std::vector<int> edges = mesh.GetMeshEdgeCount() > 0 ? mesh.GetEdges() : corners.BuildEdges();
    const std::vector<int> flags = EdgeFlagsFromNormals(mesh, corners, edges);
    groups = GroupsFromEdges(mesh.GetPolygonCount(), corners, edges, [&](int e) { return flags[std::size_t(e)] != 0; });
    return true;
  }
  const FbxLayerElementSmoothing* smoothing = SmoothingElement(mesh, 0);
  if (!smoothing || smoothing->GetMappingMode() != FbxLayerElement::eByEdge)
    return false;
  groups = GroupsFromEdges(mesh.GetPolygonCount(), corners, mesh.GetEdges(),
                           [&](int e) { return SmoothByElement(*smoothing, e); });
  return true;
}

} // namespace NJIX
