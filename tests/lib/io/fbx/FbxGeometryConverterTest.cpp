#include "lib/io/fbx/FbxGeometryConverter.h"

#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxManager.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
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
