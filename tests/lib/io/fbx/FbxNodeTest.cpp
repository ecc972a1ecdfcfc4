#include "lib/io/fbx/FbxNode.h"

#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxScene.h"

#include <gtest/gtest.h>

using namespace NJIX;

namespace {

void ExpectNear(const FbxVector4& expected, const FbxVector4& actual) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(expected[k], actual[k], 1e-9) << k;
}

class FbxNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_Manager = FbxManager::Create();
    m_Scene = FbxScene::Create(m_Manager, "");
  }
  void TearDown() override { m_Manager->Destroy(); }
  FbxNode* Add(FbxNode* parent, const char* name) {
    FbxNode* node = FbxNode::Create(m_Scene, name);
    EXPECT_TRUE(parent->AddChild(node));
    return node;
  }
  FbxManager* m_Manager = nullptr;
  FbxScene* m_Scene = nullptr;
};

} // namespace

TEST_F(FbxNodeTest, RotationOrderDecidesWhichAxisTurnsFirst) {
  FbxNode* node = Add(m_Scene->GetRootNode(), "N");
  node->SetDouble3Property("Lcl Rotation", {90, 90, 0});
  // XYZ: x first. (1, 0, 0) is left alone by x, then y takes it to (0, 0, -1).
  ExpectNear({0, 0, -1}, node->EvaluateGlobalTransform().MultT({1, 0, 0}));
  // YXZ: y first takes it to (0, 0, -1), then x to (0, 1, 0).
  node->SetIntProperty("RotationOrder", FbxAMatrix::eEulerYXZ);
  ExpectNear({0, 1, 0}, node->EvaluateGlobalTransform().MultT({1, 0, 0}));
}

TEST_F(FbxNodeTest, PivotsOffsetsAndPrePostRotationsCompose) {
  FbxNode* node = Add(m_Scene->GetRootNode(), "N");
  node->SetDouble3Property("Lcl Rotation", {0, 0, 90});
  node->SetDouble3Property("RotationPivot", {1, 0, 0});
  // A turn about the pivot (1, 0, 0) leaves the pivot in place and moves the origin to (1, -1, 0).
  ExpectNear({1, 0, 0}, node->EvaluateGlobalTransform().MultT({1, 0, 0}));
  ExpectNear({1, -1, 0}, node->EvaluateGlobalTransform().MultT({0, 0, 0}));
  node->SetDouble3Property("RotationPivot", {0, 0, 0});
  node->SetDouble3Property("PreRotation", {0, 0, -90});
  // The pre-rotation undoes the turn.
  ExpectNear({1, 0, 0}, node->EvaluateGlobalTransform().MultT({1, 0, 0}));
  node->SetDouble3Property("PostRotation", {0, 0, 90});
  ExpectNear({0, -1, 0}, node->EvaluateGlobalTransform().MultT({1, 0, 0}));
  node->SetDouble3Property("Lcl Scaling", {2, 2, 2});
  node->SetDouble3Property("ScalingPivot", {1, 0, 0});
  node->SetDouble3Property("ScalingOffset", {0, 0, 5});
  // Scaling about (1, 0, 0) then the offset: (3, 0, 0) -> (5, 0, 5) before the rotations.
  ExpectNear({0, -5, 5}, node->EvaluateGlobalTransform().MultT({3, 0, 0}));
  // The geometric transform is the attribute's own and stays out of the node's transform.
  node->SetDouble3Property("GeometricTranslation", {7, 0, 0});
  ExpectNear({7, 0, 0}, node->GetGeometricTransform().MultT({0, 0, 0}));
  ExpectNear({0, -5, 5}, node->EvaluateGlobalTransform().MultT({3, 0, 0}));
}

TEST_F(FbxNodeTest, InheritTypeDecidesWhereTheParentScalingActs) {
  FbxNode* parent = Add(m_Scene->GetRootNode(), "P");
  parent->SetDouble3Property("Lcl Scaling", {2, 1, 1});
  FbxNode* child = Add(parent, "C");
  child->SetDouble3Property("Lcl Rotation", {0, 0, 90});
  child->SetDouble3Property("Lcl Translation", {1, 0, 0});
  // Scaled after the child's rotation (RSrs): the child's x axis, turned onto y, is not stretched.
  child->SetIntProperty("InheritType", FbxNode::eInheritRSrs);
  ExpectNear({2, 1, 0}, child->EvaluateGlobalTransform().MultT({1, 0, 0}));
  // Scaled before it (RrSs): the child's own x axis is stretched, then turned.
  child->SetIntProperty("InheritType", FbxNode::eInheritRrSs);
  ExpectNear({2, 2, 0}, child->EvaluateGlobalTransform().MultT({1, 0, 0}));
  // No parent scaling on the child's axes (Rrs); the origin still moves with it.
  child->SetIntProperty("InheritType", FbxNode::eInheritRrs);
  ExpectNear({2, 1, 0}, child->EvaluateGlobalTransform().MultT({1, 0, 0}));
  ExpectNear({2, 0, 0}, child->EvaluateGlobalTransform().MultT({0, 0, 0}));
}

TEST_F(FbxNodeTest, TreeEditsRefuseLoopsAndMoveChildren) {
  FbxNode* a = Add(m_Scene->GetRootNode(), "A");
  FbxNode* b = Add(a, "B");
  EXPECT_FALSE(b->AddChild(a));
  EXPECT_FALSE(a->AddChild(a));
  EXPECT_FALSE(a->AddChild(nullptr));
  EXPECT_TRUE(m_Scene->GetRootNode()->AddChild(b));
  EXPECT_EQ(0, a->GetChildCount());
  EXPECT_EQ(2, m_Scene->GetRootNode()->GetChildCount());
  EXPECT_EQ(nullptr, a->GetChild(0));
  EXPECT_EQ(nullptr, a->GetMaterial(-1));
}
