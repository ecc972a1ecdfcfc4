#include "lib/io/fbx/FbxGeometryConverter.h"

#include "lib/core/NParallel.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxManager.h"
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

using namespace NJIX;
using NFbxTestTools::FixtureDir;

namespace {

class FbxGeometryConverterTest : public ::testing::Test {
protected:
  void SetUp() override { m_Manager = FbxManager::Create(); }
  void TearDown() override { m_Manager->Destroy(); }
  FbxMesh* LoadCan(const char* file) {
    FbxImporter* importer = FbxImporter::Create(m_Manager, "");
    FbxScene* scene = FbxScene::Create(m_Manager, file);
    EXPECT_TRUE(importer->Initialize(FixtureDir() + file));
    EXPECT_TRUE(importer->Import(scene));
    return scene->GetRootNode()->GetChildCount() ? scene->GetRootNode()->GetChild(0)->GetMesh() : nullptr;
  }
  FbxManager* m_Manager = nullptr;
};

std::vector<int> Flags(const FbxMesh& mesh) { return mesh.GetElementSmoothing(0)->GetDirectArray().Values(); }

} // namespace

// The two can fixtures hold the same mesh, smoothed per edge in one and per polygon in the other.
TEST_F(FbxGeometryConverterTest, EdgeSmoothingFromNormalsAndGroupsFromEdgesMatchTheFixtures) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  FbxMesh* byEdge = LoadCan("materials_smoothing_edge.fbx");
  FbxMesh* byPolygon = LoadCan("materials_smoothing.fbx");
  ASSERT_NE(nullptr, byEdge);
  ASSERT_NE(nullptr, byPolygon);
  const std::vector<int> fileEdges = Flags(*byEdge);
  const FbxGeometryConverter converter(m_Manager);

  ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(byEdge));
  EXPECT_EQ(FbxLayerElement::eByEdge, byEdge->GetElementSmoothing(0)->GetMappingMode());
  // Every edge the file calls smooth has equal normals on both sides; so do the edges inside the
  // flat caps, whose triangles share one plane.
  const std::vector<int> computed = Flags(*byEdge);
  ASSERT_EQ(fileEdges.size(), computed.size());
  EXPECT_EQ(7, std::count(fileEdges.begin(), fileEdges.end(), 1));
  for (std::size_t e = 0; e < computed.size(); ++e)
    EXPECT_TRUE(fileEdges[e] == 0 || computed[e] == 1) << e;
  EXPECT_EQ(7 + 2 * 8, std::count(computed.begin(), computed.end(), 1));

  ASSERT_TRUE(converter.ComputePolygonSmoothingFromEdgeSmoothing(byEdge));
  EXPECT_EQ(FbxLayerElement::eByPolygon, byEdge->GetElementSmoothing(0)->GetMappingMode());
  const std::vector<int> groups = Flags(*byEdge), fileGroups = Flags(*byPolygon);
  ASSERT_EQ(fileGroups.size(), groups.size());
  // The sides (smooth in the other file) share one group; the caps' groups differ from it.
  std::set<int> sideGroups, capGroups;
  for (std::size_t p = 0; p < groups.size(); ++p) {
    EXPECT_NE(0, groups[p]) << p;
    (fileGroups[p] != 0 ? sideGroups : capGroups).insert(groups[p]);
  }
  ASSERT_EQ(1u, sideGroups.size());
  EXPECT_EQ(0u, capGroups.count(*sideGroups.begin()));
  // A mapping other than by edge is refused and left alone.
  EXPECT_FALSE(converter.ComputePolygonSmoothingFromEdgeSmoothing(byPolygon));
  EXPECT_EQ(fileGroups, Flags(*byPolygon));
}

namespace {

// The conversions as they were first written (a map of edge sides, sets of neighbouring groups,
// every normal read through the mesh): slow on big meshes, but plain, so the fast ones are checked
// against them.
namespace NReference {

std::map<std::uint64_t, std::vector<int>> SidePolygons(const FbxMesh& mesh) {
  std::map<std::uint64_t, std::vector<int>> sides;
  for (int p = 0; p < mesh.GetPolygonCount(); ++p)
    for (int k = 0; k < mesh.GetPolygonSize(p); ++k) {
      const int a = mesh.GetPolygonVertex(p, k), b = mesh.GetPolygonVertex(p, (k + 1) % mesh.GetPolygonSize(p));
      sides[(std::uint64_t(std::min(a, b)) << 32) | std::uint64_t(std::max(a, b))].push_back(p);
    }
  return sides;
}

const std::vector<int>& EdgeSides(const FbxMesh& mesh, const std::map<std::uint64_t, std::vector<int>>& sides, int e) {
  int a = -1, b = -1;
  mesh.GetMeshEdgeVertices(e, a, b);
  return sides.at((std::uint64_t(std::min(a, b)) << 32) | std::uint64_t(std::max(a, b)));
}

bool SameNormal(const FbxMesh& mesh, int p, int q, int point) {
  const auto corner = [&](int polygon) {
    for (int k = 0; k < mesh.GetPolygonSize(polygon); ++k)
      if (mesh.GetPolygonVertex(polygon, k) == point)
        return k;
    return -1;
  };
  FbxVector4 a, b;
  if (!mesh.GetPolygonVertexNormal(p, corner(p), a) || !mesh.GetPolygonVertexNormal(q, corner(q), b))
    return false;
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (la == 0.0 || lb == 0.0)
    return la == lb;
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) > 1.0 - 1e-6;
}

// Edge flags from normals on the mesh's edges (the caller builds them when missing).
std::vector<int> EdgeFlags(const FbxMesh& mesh) {
  const auto sides = SidePolygons(mesh);
  std::vector<int> flags(static_cast<std::size_t>(mesh.GetMeshEdgeCount()), 0);
  for (int e = 0; e < mesh.GetMeshEdgeCount(); ++e) {
    const std::vector<int>& both = EdgeSides(mesh, sides, e);
    int a = -1, b = -1;
    mesh.GetMeshEdgeVertices(e, a, b);
    if (both.size() >= 2)
      flags[std::size_t(e)] = SameNormal(mesh, both[0], both[1], a) && SameNormal(mesh, both[0], both[1], b) ? 1 : 0;
  }
  return flags;
}

std::vector<int> Groups(const FbxMesh& mesh, const std::function<bool(int)>& isSmooth) {
  const int polygons = mesh.GetPolygonCount();
  std::vector<int> root(static_cast<std::size_t>(polygons));
  std::iota(root.begin(), root.end(), 0);
  const std::function<int(int)> find = [&](int p) { return root[std::size_t(p)] == p ? p : find(root[std::size_t(p)]); };
  std::vector<bool> smooth(static_cast<std::size_t>(polygons), false);
  std::vector<std::pair<int, int>> hard;
  const auto sides = SidePolygons(mesh);
  for (int e = 0; e < mesh.GetMeshEdgeCount(); ++e) {
    const std::vector<int>& both = EdgeSides(mesh, sides, e);
    if (both.size() < 2)
      continue;
    if (isSmooth(e)) {
      smooth[std::size_t(both[0])] = smooth[std::size_t(both[1])] = true;
      root[std::size_t(find(both[0]))] = find(both[1]);
    } else {
      hard.emplace_back(both[0], both[1]);
    }
  }
  std::map<int, std::set<int>> neighbours;
  for (const auto& [p, q] : hard)
    if (smooth[std::size_t(p)] && smooth[std::size_t(q)] && find(p) != find(q)) {
      neighbours[find(p)].insert(find(q));
      neighbours[find(q)].insert(find(p));
    }
  std::map<int, int> bitOf;
  std::vector<int> groups(static_cast<std::size_t>(polygons), 0);
  for (int p = 0; p < polygons; ++p) {
    if (!smooth[std::size_t(p)])
      continue;
    if (!bitOf.count(find(p))) {
      std::uint32_t taken = 0;
      for (const int other : neighbours[find(p)])
        if (bitOf.count(other))
          taken |= 1u << bitOf[other];
      int bit = 0;
      while (bit < 31 && (taken & (1u << bit)))
        ++bit;
      bitOf[find(p)] = bit;
    }
    groups[std::size_t(p)] = int(1u << bitOf[find(p)]);
  }
  return groups;
}

} // namespace NReference

// A random mesh for the comparison: a grid of quads and triangle pairs, with fins standing on some
// edges (three polygons on one edge), a polygon holding a point twice, polygons in shuffled
// order, normals in one of the ways files give them (or none, with edge smoothing instead), and
// the file's edge list present or not.
struct SRandomMesh {
  CFbxNode record {"Geometry"};
  int normalMode = 0;  // 0 none, 1 by corner, 2 by corner through an index, 3 by control point, 4 by polygon
  std::vector<FbxVector4> normals;
  std::vector<int> normalIndex;
  std::vector<int> edgeSmoothing, edgeSmoothingIndex;
};

SRandomMesh RandomMesh(std::mt19937& random) {
  SRandomMesh out;
  const auto pick = [&](int n) { return int(random() % unsigned(n)); };
  const int nx = 2 + pick(7), ny = 1 + pick(6);
  std::vector<double> points;
  const auto at = [&](int i, int j) { return j * (nx + 1) + i; };
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i)
      points.insert(points.end(), {double(i), double(j), 0.1 * pick(3)});
  std::vector<std::vector<int>> polygons;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (pick(3) == 0) {
        polygons.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        polygons.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      } else {
        polygons.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  for (int fins = pick(3); fins > 0; --fins) {
    const std::vector<int>& base = polygons[std::size_t(pick(int(polygons.size())))];
    const int tip = int(points.size() / 3);
    points.insert(points.end(), {0.5, 0.5, 2.0 + fins});
    polygons.push_back({base[1], base[0], tip});
  }
  if (pick(2) == 0)
    polygons.push_back({at(0, 0), at(1, 0), at(0, 0), at(0, 1)});
  std::shuffle(polygons.begin(), polygons.end(), random);
  std::vector<std::int32_t> corners;
  for (const auto& polygon : polygons)
    for (std::size_t k = 0; k < polygon.size(); ++k)
      corners.push_back(k + 1 == polygon.size() ? -polygon[k] - 1 : polygon[k]);
  out.record.AddChild("Vertices", {CFbxValue::DoubleArray(points)});
  out.record.AddChild("PolygonVertexIndex", {CFbxValue::Int32Array(corners)});

  // A normal is one of a few directions (two of them equal but for float noise) or zero, so
  // neighbours agree often.
  const FbxVector4 directions[] = {{0, 0, 1, 0}, {0, 0, 1 + 1e-9, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  const auto normal = [&] { return directions[pick(8) < 5 ? pick(2) : pick(5)]; };
  out.normalMode = pick(5);
  const int points3 = int(points.size() / 3), polygonCount = int(polygons.size()), cornerCount = int(corners.size());
  switch (out.normalMode) {
  case 1:
    for (int c = 0; c < cornerCount; ++c)
      out.normals.push_back(normal());
    break;
  case 2:
    for (int i = 0; i < 6; ++i)
      out.normals.push_back(normal());
    for (int c = 0; c < cornerCount; ++c)
      out.normalIndex.push_back(pick(7) - (pick(20) == 0 ? 1 : 0));  // a few out of range either way
    break;
  case 3:
    for (int i = 0; i < points3; ++i)
      out.normals.push_back(normal());
    break;
  case 4:
    for (int p = 0; p < polygonCount - pick(2); ++p)
      out.normals.push_back(normal());
    break;
  default: break;
  }
  // Edge smoothing (used without normals), a few values short or through an index.
  for (int e = 0; e < 2 * cornerCount; ++e)
    out.edgeSmoothing.push_back(pick(2));
  if (pick(2) == 0)
    for (int e = 0; e < cornerCount; ++e)
      out.edgeSmoothingIndex.push_back(pick(2 * cornerCount + 2) - 1);
  // The file's edges: absent, or every edge once in a shuffled order, some twice.
  if (pick(2) == 0) {
    std::vector<std::int32_t> edges;
    std::set<std::uint64_t> seen;
    int c = 0;
    for (const auto& polygon : polygons)
      for (std::size_t k = 0; k < polygon.size(); ++k, ++c) {
        const int a = polygon[k], b = polygon[(k + 1) % polygon.size()];
        if (seen.insert((std::uint64_t(std::min(a, b)) << 32) | std::uint64_t(std::max(a, b))).second)
          edges.push_back(c);
      }
    std::shuffle(edges.begin(), edges.end(), random);
    if (!edges.empty() && pick(2) == 0)
      edges.push_back(edges.front());
    out.record.AddChild("Edges", {CFbxValue::Int32Array(edges)});
  }
  return out;
}

FbxMesh* MakeMesh(FbxScene* scene, const SRandomMesh& shape) {
  FbxMesh* mesh = FbxMesh::Create(scene, "random");
  mesh->ReadMeshRecord(shape.record);
  if (shape.normalMode != 0) {
    FbxLayerElementNormal* normals = mesh->CreateElementNormal();
    const FbxLayerElement::EMappingMode modes[] = {FbxLayerElement::eNone, FbxLayerElement::eByPolygonVertex,
                                                   FbxLayerElement::eByPolygonVertex, FbxLayerElement::eByControlPoint,
                                                   FbxLayerElement::eByPolygon};
    normals->SetMappingMode(modes[shape.normalMode]);
    normals->SetReferenceMode(shape.normalMode == 2 ? FbxLayerElement::eIndexToDirect : FbxLayerElement::eDirect);
    normals->GetDirectArray().Values() = shape.normals;
    normals->GetIndexArray().Values() = shape.normalIndex;
  } else {
    FbxLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
    smoothing->SetMappingMode(FbxLayerElement::eByEdge);
    smoothing->SetReferenceMode(shape.edgeSmoothingIndex.empty() ? FbxLayerElement::eDirect
                                                                : FbxLayerElement::eIndexToDirect);
    smoothing->GetDirectArray().Values() = shape.edgeSmoothing;
    smoothing->GetIndexArray().Values() = shape.edgeSmoothingIndex;
  }
  return mesh;
}

} // namespace

// Random small meshes through the conversions and through the one that leaves the mesh alone:
// both give, edge for edge and polygon for polygon, what the plain first version gave, on one
// thread and split over several.
TEST_F(FbxGeometryConverterTest, ConversionsMatchThePlainVersionOnRandomMeshes) {
  FbxScene* scene = FbxScene::Create(m_Manager, "random");
  const FbxGeometryConverter converter(m_Manager);
  std::mt19937 random(65);
  struct SThreads {
    ~SThreads() { NParallel::Testing::ForcedThreads() = 0; }
  } reset;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    NParallel::Testing::ForcedThreads() = round % 3 == 0 ? 0u : unsigned(round % 3 == 1 ? 3 : 7);
    const SRandomMesh shape = RandomMesh(random);
    FbxMesh* reference = MakeMesh(scene, shape);
    FbxMesh* converted = MakeMesh(scene, shape);
    FbxMesh* untouched = MakeMesh(scene, shape);

    std::vector<int> expectedFlags;
    std::vector<int> expected;
    if (shape.normalMode != 0) {
      if (reference->GetMeshEdgeCount() == 0)
        reference->BuildMeshEdgeArray();
      expectedFlags = NReference::EdgeFlags(*reference);
      expected = NReference::Groups(*reference, [&](int e) { return expectedFlags[std::size_t(e)] != 0; });
      ASSERT_TRUE(converter.ComputeEdgeSmoothingFromNormals(converted));
      EXPECT_EQ(expectedFlags, Flags(*converted));
    } else {
      const FbxLayerElementSmoothing& element = *reference->GetElementSmoothing(0);
      expected = NReference::Groups(*reference, [&](int e) {
        const auto& index = element.GetIndexArray().Values();
        const int at = index.empty() ? e : e < int(index.size()) ? index[std::size_t(e)] : -1;
        return at >= 0 && at < element.GetDirectArray().GetCount() && element.GetDirectArray().GetAt(at) != 0;
      });
      EXPECT_FALSE(converter.ComputeEdgeSmoothingFromNormals(converted));
    }
    ASSERT_TRUE(converter.ComputePolygonSmoothingFromEdgeSmoothing(converted));
    EXPECT_EQ(expected, Flags(*converted));

    const std::vector<int> edgesBefore = untouched->GetEdges();
    const std::size_t layersBefore = std::size_t(untouched->GetLayerCount());
    std::vector<int> groups;
    ASSERT_TRUE(converter.ComputePolygonSmoothing(*untouched, groups));
    EXPECT_EQ(expected, groups);
    EXPECT_EQ(edgesBefore, untouched->GetEdges());
    EXPECT_EQ(layersBefore, std::size_t(untouched->GetLayerCount()));
    EXPECT_EQ(shape.normalMode != 0 ? 0 : 1, untouched->GetElementSmoothingCount());
  }
}

// Without normals and without edge smoothing there is nothing to work groups out from.
TEST_F(FbxGeometryConverterTest, MeshWithoutNormalsOrEdgeSmoothingGivesNoGroups) {
  FbxScene* scene = FbxScene::Create(m_Manager, "bare");
  SRandomMesh shape;
  shape.record.AddChild("Vertices", {CFbxValue::DoubleArray({0, 0, 0, 1, 0, 0, 1, 1, 0})});
  shape.record.AddChild("PolygonVertexIndex", {CFbxValue::Int32Array({0, 1, -3})});
  FbxMesh* mesh = FbxMesh::Create(scene, "bare");
  mesh->ReadMeshRecord(shape.record);
  std::vector<int> groups {7};
  EXPECT_FALSE(FbxGeometryConverter(m_Manager).ComputePolygonSmoothing(*mesh, groups));
  FbxLayerElementSmoothing* byPolygon = mesh->CreateElementSmoothing();
  byPolygon->SetMappingMode(FbxLayerElement::eByPolygon);
  EXPECT_FALSE(FbxGeometryConverter(m_Manager).ComputePolygonSmoothing(*mesh, groups));
}
