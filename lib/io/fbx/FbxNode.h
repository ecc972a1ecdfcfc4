#pragma once

#include "lib/io/fbx/FbxAMatrix.h"
#include "lib/io/fbx/FbxObject.h"

#include <vector>

namespace NJIX {

class FbxNodeAttribute;
class FbxSurfaceMaterial;
class FbxMesh;

// A node of the scene tree ("Model" record): its children, its attribute (a mesh...), its
// materials in connection order, and its transform properties. A property the node lacks takes
// the file's template value, else the usual default.
class FbxNode : public FbxObject {
public:
  // Inheritance of the parent's scaling.
  enum EInheritType { eInheritRrSs = 0, eInheritRSrs = 1, eInheritRrs = 2 };

  static FbxNode* Create(FbxScene* scene, const std::string& name);
  FbxNode(FbxScene* scene, std::string name);

  // --- tree
  FbxNode* GetParent() const { return m_Parent; }
  int GetChildCount() const { return int(m_Children.size()); }
  // Child i; null for a bad i.
  FbxNode* GetChild(int i) const;
  // Makes child the last child of this node (leaving its old parent); false for null, this node
  // or one of its ancestors.
  bool AddChild(FbxNode* child);

  // --- attribute and materials
  FbxNodeAttribute* GetNodeAttribute() const { return m_Attribute; }
  FbxMesh* GetMesh() const;
  // Replaces the attribute (null removes it).
  void SetNodeAttribute(FbxNodeAttribute* attribute);
  int GetMaterialCount() const { return int(m_Materials.size()); }
  // Material i; null for a bad i.
  FbxSurfaceMaterial* GetMaterial(int i) const;
  // Appends a material and answers its index (-1 for null).
  int AddMaterial(FbxSurfaceMaterial* material);

  // --- transform
  // A transform property: own value, else template, else the default (ones for scalings, else 0).
  FbxDouble3 GetDouble3Property(const std::string& name) const;
  int GetIntProperty(const std::string& name, int fallback) const;
  // Sets a double3 property, creating it (with the file's type name and flags) when missing.
  void SetDouble3Property(const std::string& name, const FbxDouble3& value);
  void SetIntProperty(const std::string& name, int value);
  // T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1.
  FbxAMatrix EvaluateLocalTransform() const;
  // The parent's global transform combined with the local one by the inherit type; the geometric
  // transform is not included (it applies to the attribute only).
  FbxAMatrix EvaluateGlobalTransform() const;
  // Geometric translation, rotation (XYZ) and scaling.
  FbxAMatrix GetGeometricTransform() const;

  CFbxNode WriteRecord() const override;

private:
  friend class FbxScene;
  FbxNode* m_Parent = nullptr;
  std::vector<FbxNode*> m_Children;
  FbxNodeAttribute* m_Attribute = nullptr;
  std::vector<FbxSurfaceMaterial*> m_Materials;
};

} // namespace NJIX
