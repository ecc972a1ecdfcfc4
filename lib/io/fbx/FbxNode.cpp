/*
 * Links nodes into a tree, attaches an attribute and materials to them, and turns their transform
 * properties into local and global matrices. Nodes refer to one another by plain pointers, and
 * each link made here is also entered in the scene as a connection to this node's ID, so the two
 * must change together. The transform methods read their inputs through property getters that fall
 * back to the scene's template and then to a default.
 */
#include "lib/io/fbx/FbxNode.h"

#include "lib/io/fbx/FbxMesh.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/FbxSurfaceMaterial.h"

#include <algorithm>

namespace NJIX {

FbxNode* FbxNode::Create(FbxScene* scene, const std::string& name) {
  return scene ? scene->Adopt(std::make_unique<FbxNode>(scene, name)) : nullptr;
}

FbxNode::FbxNode(FbxScene* scene, std::string name) : FbxObject(scene, "Model", std::move(name), "Null") {}

FbxNode* FbxNode::GetChild(int i) const {
  return i >= 0 && i < GetChildCount() ? m_Children[std::size_t(i)] : nullptr;
}

bool FbxNode::AddChild(FbxNode* child) {
  if (!child || child->m_Scene != m_Scene)
    return false;
  // The walk starts at this node, so it rejects the node itself as well as its ancestors; a cycle
  // would make EvaluateGlobalTransform recurse without end.
  for (const FbxNode* up = this; up; up = up->m_Parent)
    if (up == child)
      return false;
  // The old link has to go while m_Parent still names the old parent. Adding a child this node
  // already has moves it to the end of the list.
  if (child->m_Parent) {
    std::erase(child->m_Parent->m_Children, child);
    m_Scene->Disconnect(child->m_ID, child->m_Parent->m_ID);
  }
  child->m_Parent = this;
  m_Children.push_back(child);
  m_Scene->Connect(child->m_ID, m_ID);
  return true;
}

FbxMesh* FbxNode::GetMesh() const { return dynamic_cast<FbxMesh*>(m_Attribute); }

void FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute) {
  // The old attribute is disconnected first, because its ID is out of reach once the pointer is
  // replaced.
  if (m_Attribute)
    m_Scene->Disconnect(m_Attribute->GetUniqueID(), m_ID);
  m_Attribute = attribute;
  if (attribute)
    m_Scene->Connect(attribute->GetUniqueID(), m_ID);
}

FbxSurfaceMaterial* FbxNode::GetMaterial(int i) const {
  return i >= 0 && i < GetMaterialCount() ? m_Materials[std::size_t(i)] : nullptr;
}

int FbxNode::AddMaterial(FbxSurfaceMaterial* material) {
  if (!material)
    return -1;
  m_Materials.push_back(material);
  m_Scene->Connect(material->GetUniqueID(), m_ID);
  return GetMaterialCount() - 1;
}

FbxDouble3 FbxNode::GetDouble3Property(const std::string& name) const {
  FbxProperty property = FindProperty(name);
  if (!property.IsValid() && m_Scene && m_Scene->GetNodeTemplate())
    property = m_Scene->GetNodeTemplate()->FindProperty(name);
  if (property.IsValid())
    return property.GetDouble3();
  const bool ones = name == "Lcl Scaling" || name == "GeometricScaling";
  return ones ? FbxDouble3 {1.0, 1.0, 1.0} : FbxDouble3 {0.0, 0.0, 0.0};
}

int FbxNode::GetIntProperty(const std::string& name, int fallback) const {
  FbxProperty property = FindProperty(name);
  if (!property.IsValid() && m_Scene && m_Scene->GetNodeTemplate())
    property = m_Scene->GetNodeTemplate()->FindProperty(name);
  return property.IsValid() ? property.GetInt() : fallback;
}

void FbxNode::SetDouble3Property(const std::string& name, const FbxDouble3& value) {
  FbxProperty property = FindProperty(name);
  if (!property.IsValid()) {
    // A local transform's name doubles as its type name: "Lcl Rotation" gets the type "Lcl
    // Rotation" and the flag "A", while "RotationPivot" gets "Vector3D" and empty flags.
    const bool local = name.rfind("Lcl ", 0) == 0;
    property = FbxProperty::Create(this, FbxDataType(eFbxDouble3, local ? name : "Vector3D"), name, local ? "" : "Vector");
    property.Data()->m_Flags.assign(local ? 1 : 0, 'A');  // animatable, as files mark local transforms
  }
  property.Set(value);
}

void FbxNode::SetIntProperty(const std::string& name, int value) {
  FbxProperty property = FindProperty(name);
  if (!property.IsValid()) {
    property = FbxProperty::Create(this, FbxDataType(eFbxEnum), name);
    property.Data()->m_Flags.clear();
  }
  property.Set(value);
}

FbxAMatrix FbxNode::EvaluateLocalTransform() const {
  const auto v = [&](const char* name) {
    const FbxDouble3 d = GetDouble3Property(name);
    return FbxVector4(d[0], d[1], d[2], 1.0);
  };
  const auto t = [](const FbxVector4& offset) { return FbxAMatrix::Translation(offset); };
  const auto minus = [](FbxVector4 p) { return FbxVector4(-p[0], -p[1], -p[2], 1.0); };
  const int order = GetIntProperty("RotationOrder", 0);
  const FbxAMatrix pre = FbxAMatrix::Rotation(v("PreRotation"));
  const FbxAMatrix post = FbxAMatrix::Rotation(v("PostRotation"));
  const FbxAMatrix rotation = FbxAMatrix::Rotation(v("Lcl Rotation"), order);
  // The rightmost factor acts on a point first. With Lcl Translation (10, 0, 0), Lcl Scaling (2,
  // 2, 2), ScalingPivot (1, 0, 0) and defaults elsewhere, the point (1, 0, 0) moves to 0, stays
  // there when scaled, returns to 1 and ends at x = 11, so scaling leaves the pivot in place.
  return t(v("Lcl Translation")) * t(v("RotationOffset")) * t(v("RotationPivot")) * pre * rotation *
         post.Inverse() * t(minus(v("RotationPivot"))) * t(v("ScalingOffset")) * t(v("ScalingPivot")) *
         FbxAMatrix::Scaling(v("Lcl Scaling")) * t(minus(v("ScalingPivot")));
}

FbxAMatrix FbxNode::EvaluateGlobalTransform() const {
  const FbxAMatrix local = EvaluateLocalTransform();
  if (!m_Parent)
    return local;
  const FbxAMatrix parent = m_Parent->EvaluateGlobalTransform();
  const int inherit = GetIntProperty("InheritType", eInheritRrSs);
  if (inherit == eInheritRSrs)
    return parent * local;
  // The other modes keep the parent's scaling out of the child's rotation: the parent's rotation
  // acts first, then its scaling (RrSs) or no scaling (Rrs), on the child's own rotation and
  // scaling; the child's origin still moves with the whole parent transform.
  const FbxAMatrix parentRotation = parent.RotationPart();
  FbxAMatrix parentLinear = parent;
  for (int r = 0; r < 3; ++r)
    parentLinear.mData[r][3] = 0.0;
  // Taking the rotation off the linear part leaves the scaling; the translation column was zeroed
  // above so that it cannot leak into this factor.
  const FbxAMatrix parentScaling = parentRotation.Inverse() * parentLinear;
  FbxAMatrix localLinear = local;
  for (int r = 0; r < 3; ++r)
    localLinear.mData[r][3] = 0.0;
  const FbxAMatrix localRotation = localLinear.RotationPart();
  const FbxAMatrix localScaling = localRotation.Inverse() * localLinear;
  // For a parent scaled (2, 1, 1) and a child turned 90 degrees about Z, the child's x axis ends
  // up along y with length 2 here, but with length 1 under RSrs or Rrs. An unknown inherit value
  // is handled as RrSs.
  FbxAMatrix global = inherit == eInheritRrs ? parentRotation * localRotation * localScaling
                                             : parentRotation * localRotation * parentScaling * localScaling;
  const FbxVector4 origin = parent.MultT(local.GetT());
  for (int r = 0; r < 3; ++r)
    global.mData[r][3] = origin[r];
  return global;
}

FbxAMatrix FbxNode::GetGeometricTransform() const {
  const auto v = [&](const char* name) {
    const FbxDouble3 d = GetDouble3Property(name);
    return FbxVector4(d[0], d[1], d[2], 1.0);
  };
  return FbxAMatrix::Translation(v("GeometricTranslation")) * FbxAMatrix::Rotation(v("GeometricRotation")) *
         FbxAMatrix::Scaling(v("GeometricScaling"));
}

CFbxNode FbxNode::WriteRecord() const {
  FbxNode& self = const_cast<FbxNode&>(*this);
  // The sub-class must be set before the base call, which writes it into the record's head.
  if (m_Attribute && m_Attribute->GetAttributeType() == FbxNodeAttribute::eMesh)
    self.m_SubClass = "Mesh";
  CFbxNode record = FbxObject::WriteRecord();
  if (GetSourceRecord().m_Name.empty()) {
    // A node without a source record gets its children in a fixed order, with Version ahead of the
    // properties. Properties70 is moved out first because clearing the children would destroy it;
    // the base class has just added it, so the lookup finds it.
    CFbxNode properties = std::move(*record.FindChild("Properties70"));
    record.m_Children.clear();
    record.AddChild("Version", {CFbxValue::Int32(232)});
    record.m_Children.push_back(std::move(properties));
    record.AddChild("MultiLayer", {CFbxValue::Int32(0)});
    record.AddChild("MultiTake", {CFbxValue::Int32(0)});
    record.AddChild("Shading", {CFbxValue::Bool(true)});
    record.AddChild("Culling", {CFbxValue::String("CullingOff")});
  }
  return record;
}

} // namespace NJIX
