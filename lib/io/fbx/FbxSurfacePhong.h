#pragma once

#include "lib/io/fbx/FbxSurfaceMaterial.h"

namespace NJIX {

// A Phong material; Emissive, Ambient and Diffuse are its colour properties ("EmissiveColor",
// "AmbientColor", "DiffuseColor"), created with the material when made in code.
class FbxSurfacePhong : public FbxSurfaceMaterial {
public:
  static FbxSurfacePhong* Create(FbxScene* scene, const std::string& name);
  FbxSurfacePhong(FbxScene* scene, std::string name);
  // Handles of a material read from a file: the colours it holds (invalid where it holds none).
  void FindColours();

  FbxProperty Emissive;
  FbxProperty Ambient;
  FbxProperty Diffuse;
};

} // namespace NJIX
