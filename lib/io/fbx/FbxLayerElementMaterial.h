#pragma once

#include "lib/io/fbx/FbxLayerElementTemplate.h"

namespace NJIX {

// Material indices into the node's materials (its index array; the node holds the materials).
class FbxLayerElementMaterial : public FbxLayerElementTemplate<int> {
public:
  FbxLayerElementMaterial() : FbxLayerElementTemplate<int>(eMaterial, 101, "", "Materials") {}
};

} // namespace NJIX
