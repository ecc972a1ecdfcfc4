#pragma once

#include "lib/io/fbx/CFbxNode.h"
#include "lib/io/fbx/FbxLayerElement.h"

#include <vector>

namespace NJIX {

class FbxLayerElementNormal;
class FbxLayerElementUV;
class FbxLayerElementMaterial;
class FbxLayerElementSmoothing;
class FbxLayerElementUserData;

// One layer of a mesh: at most one element of each kind, in the order the file listed them. The
// mesh owns the elements; a layer only points at them.
class FbxLayer {
public:
  FbxLayerElementNormal* GetNormals() const;
  FbxLayerElementUV* GetUVs() const;
  FbxLayerElementMaterial* GetMaterials() const;
  FbxLayerElementSmoothing* GetSmoothing() const;
  FbxLayerElementUserData* GetUserData() const;
  // The element of that kind (null when none).
  FbxLayerElement* GetElement(FbxLayerElement::EType type) const;
  // Puts the element in this layer, replacing one of the same kind in place (null: removes it).
  void SetElement(FbxLayerElement::EType type, FbxLayerElement* element);
  void SetUserData(FbxLayerElementUserData* element);
  // Drops the element wherever it is listed.
  void Forget(const FbxLayerElement* element);
  const std::vector<FbxLayerElement*>& Elements() const { return m_Elements; }

  int m_Version = 100;

private:
  std::vector<FbxLayerElement*> m_Elements;
};

} // namespace NJIX
