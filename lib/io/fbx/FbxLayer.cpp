/*
 * Keeps the list of elements that one mesh layer points at. The typed getters and SetUserData go
 * through GetElement and SetElement, which search that list by kind. The list does not own its
 * entries, so FbxMesh::RemoveElement calls Forget on each layer before it frees an element.
 */
#include "lib/io/fbx/FbxLayer.h"

#include "lib/io/fbx/FbxLayerElementMaterial.h"
#include "lib/io/fbx/FbxLayerElementNormal.h"
#include "lib/io/fbx/FbxLayerElementSmoothing.h"
#include "lib/io/fbx/FbxLayerElementUV.h"
#include "lib/io/fbx/FbxLayerElementUserData.h"

#include <algorithm>

namespace NJIX {

FbxLayerElement* FbxLayer::GetElement(FbxLayerElement::EType type) const {
  for (FbxLayerElement* element : m_Elements)
    if (element->GetType() == type)
      return element;
  return nullptr;
}

// GetElement compares the element's own type, which the FbxLayerElementNormal constructor sets to
// eNormal, so the static_cast needs no further check. The other typed getters rest on the same
// pairing.
FbxLayerElementNormal* FbxLayer::GetNormals() const {
  return static_cast<FbxLayerElementNormal*>(GetElement(FbxLayerElement::eNormal));
}
FbxLayerElementUV* FbxLayer::GetUVs() const { return static_cast<FbxLayerElementUV*>(GetElement(FbxLayerElement::eUV)); }
FbxLayerElementMaterial* FbxLayer::GetMaterials() const {
  return static_cast<FbxLayerElementMaterial*>(GetElement(FbxLayerElement::eMaterial));
}
FbxLayerElementSmoothing* FbxLayer::GetSmoothing() const {
  return static_cast<FbxLayerElementSmoothing*>(GetElement(FbxLayerElement::eSmoothing));
}
FbxLayerElementUserData* FbxLayer::GetUserData() const {
  return static_cast<FbxLayerElementUserData*>(GetElement(FbxLayerElement::eUserData));
}

void FbxLayer::SetElement(FbxLayerElement::EType type, FbxLayerElement* element) {
  // Kinds we keep without modelling may share a layer (tangents beside binormals).
  if (type == FbxLayerElement::eUnknown) {
    if (element)
      m_Elements.push_back(element);
    return;
  }
  // The search looks at the types of the held elements, so the type passed in must match
  // element->GetType() for a replacement to find its predecessor.
  const auto it = std::find_if(m_Elements.begin(), m_Elements.end(),
                               [&](const FbxLayerElement* held) { return held->GetType() == type; });
  if (it != m_Elements.end()) {
    // Assigning through the iterator keeps the position in the list, and FbxMesh::WriteRecord
    // writes a layer's entries in that order.
    if (element)
      *it = element;
    else
      m_Elements.erase(it);
  } else if (element) {
    m_Elements.push_back(element);
  }
}

void FbxLayer::SetUserData(FbxLayerElementUserData* element) { SetElement(FbxLayerElement::eUserData, element); }

void FbxLayer::Forget(const FbxLayerElement* element) { std::erase(m_Elements, element); }

} // namespace NJIX
