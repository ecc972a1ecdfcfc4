#pragma once

#include "lib/io/fbx/FbxLayerElementTemplate.h"

namespace NJIX {

// Smoothing flags per edge or smoothing groups per polygon.
class FbxLayerElementSmoothing : public FbxLayerElementTemplate<int> {
public:
  FbxLayerElementSmoothing() : FbxLayerElementTemplate<int>(eSmoothing, 102, "Smoothing", "") {}
};

} // namespace NJIX
