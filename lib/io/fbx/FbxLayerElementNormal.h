#pragma once

#include "lib/io/fbx/FbxLayerElementTemplate.h"

namespace NJIX {

// Normals (one per control point, corner or polygon, as mapped).
class FbxLayerElementNormal : public FbxLayerElementTemplate<FbxVector4> {
public:
  FbxLayerElementNormal() : FbxLayerElementTemplate<FbxVector4>(eNormal, 101, "Normals", "NormalsIndex") {}
};

} // namespace NJIX
