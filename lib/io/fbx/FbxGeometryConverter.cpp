#include "lib/io/fbx/FbxGeometryConverter.h"

#include "lib/io/fbx/FbxLayerElementNormal.h"
#include "lib/io/fbx/FbxLayerElementSmoothing.h"
#include "lib/io/fbx/FbxMesh.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <unordered_map>

namespace NJIX {

namespace {

std::uint64_t EdgeKey(int a, int b) {
  return (std::uint64_t(std::uint32_t(std::min(a, b))) << 32) | std::uint32_t(std::max(a, b));
}

// The polygon and corner index (within the polygon) of every corner that starts an edge, by the
// edge's two control points.
std::unordered_map<std::uint64_t, std::vector<std::pair<int, int>>> SidesByEdge(const FbxMesh& mesh) {
  std::unordered_map<std::uint64_t, std::vector<std::pair<int, int>>> sides;
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    const int size = mesh.GetPolygonSize(p);
    for (int k = 0; k < size; ++k)
      sides[EdgeKey(mesh.GetPolygonVertex(p, k), mesh.GetPolygonVertex(p, (k + 1) % size))].emplace_back(p, k);
  }
  return sides;
}

// Corner index of control point `point` in polygon p; -1 when it is not there.
int CornerOf(const FbxMesh& mesh, int p, int point) {
  for (int k = 0; k < mesh.GetPolygonSize(p); ++k)
    if (mesh.GetPolygonVertex(p, k) == point)
      return k;
  return -1;
}

bool SameNormal(const FbxMesh& mesh, int p, int q, int point) {
  FbxVector4 a, b;
  const int kp = CornerOf(mesh, p, point), kq = CornerOf(mesh, q, point);
  if (!mesh.GetPolygonVertexNormal(p, kp, a) || !mesh.GetPolygonVertexNormal(q, kq, b))
    return false;
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (la == 0.0 || lb == 0.0)
    return la == lb;
  // Normals read back from files carry single-precision noise.
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) > 1.0 - 1e-6;
}

FbxLayerElementSmoothing* SmoothingElement(FbxMesh& mesh, int index) {
  return index < mesh.GetElementSmoothingCount() ? mesh.GetElementSmoothing(index) : nullptr;
}

} // namespace

bool FbxGeometryConverter::ComputeEdgeSmoothingFromNormals(FbxMesh* mesh) const {
  if (!mesh || !mesh->GetElementNormal(0))
    return false;
  if (mesh->GetMeshEdgeCount() == 0)
    mesh->BuildMeshEdgeArray();
  const auto sides = SidesByEdge(*mesh);
  std::vector<int> flags(std::size_t(mesh->GetMeshEdgeCount()), 0);
  for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e) {
    int a = -1, b = -1;
    mesh->GetMeshEdgeVertices(e, a, b);
    const auto& both = sides.at(EdgeKey(a, b));
    if (both.size() < 2)
      continue;
    const int p = both[0].first, q = both[1].first;
    flags[std::size_t(e)] = SameNormal(*mesh, p, q, a) && SameNormal(*mesh, p, q, b) ? 1 : 0;
  }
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
  const int polygons = mesh->GetPolygonCount();
  std::vector<int> root(static_cast<std::size_t>(polygons));
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](int p) {
    while (root[std::size_t(p)] != p)
      p = root[std::size_t(p)] = root[std::size_t(root[std::size_t(p)])];
    return p;
  };
  std::vector<bool> smooth(static_cast<std::size_t>(polygons), false);
  std::vector<std::pair<int, int>> hard;
  const auto sides = SidesByEdge(*mesh);
  const auto& values = smoothing->GetDirectArray();
  for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e) {
    int a = -1, b = -1;
    mesh->GetMeshEdgeVertices(e, a, b);
    const auto& both = sides.at(EdgeKey(a, b));
    if (both.size() < 2)
      continue;
    const int at = smoothing->GetReferenceMode() == FbxLayerElement::eDirect
                       ? e
                       : (e < smoothing->GetIndexArray().GetCount() ? smoothing->GetIndexArray().GetAt(e) : -1);
    const bool isSmooth = at >= 0 && at < values.GetCount() && values.GetAt(at) != 0;
    const int p = both[0].first, q = both[1].first;
    if (isSmooth) {
      smooth[std::size_t(p)] = smooth[std::size_t(q)] = true;
      root[std::size_t(find(p))] = find(q);
    } else {
      hard.emplace_back(p, q);
    }
  }
  // One bit per group, different from the bits of the groups across its hard edges.
  std::unordered_map<int, std::set<int>> neighbours;
  for (const auto& [p, q] : hard)
    if (smooth[std::size_t(p)] && smooth[std::size_t(q)] && find(p) != find(q)) {
      neighbours[find(p)].insert(find(q));
      neighbours[find(q)].insert(find(p));
    }
  std::unordered_map<int, int> bitOf;
  std::vector<int> groups(static_cast<std::size_t>(polygons), 0);
  for (int p = 0; p < polygons; ++p) {
    if (!smooth[std::size_t(p)])
      continue;
    const int group = find(p);
    if (!bitOf.count(group)) {
      std::uint32_t taken = 0;
      for (const int other : neighbours[group])
        if (const auto it = bitOf.find(other); it != bitOf.end())
          taken |= 1u << it->second;
      int bit = 0;
      while (bit < 31 && (taken & (1u << bit)))
        ++bit;
      bitOf[group] = bit;
    }
    groups[std::size_t(p)] = int(1u << bitOf[group]);
  }
  smoothing->SetMappingMode(FbxLayerElement::eByPolygon);
  smoothing->SetReferenceMode(FbxLayerElement::eDirect);
  smoothing->GetIndexArray().Clear();
  smoothing->GetDirectArray().Values() = std::move(groups);
  return true;
}

} // namespace NJIX
