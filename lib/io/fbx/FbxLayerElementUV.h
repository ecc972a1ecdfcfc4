#pragma once

#include "lib/io/fbx/FbxLayerElementTemplate.h"

namespace NJIX {

// UV coordinates of one named UV set; files name it after the set.
class FbxLayerElementUV : public FbxLayerElementTemplate<FbxVector2> {
public:
  FbxLayerElementUV() : FbxLayerElementTemplate<FbxVector2>(eUV, 101, "UV", "UVIndex") {}
};

} // namespace NJIX
