/*
 * Builds Phong materials whose three colour handles refer to named properties: Create makes those
 * properties, while a material read from a file needs FindColours before its handles are of use.
 */
#include "lib/io/fbx/FbxSurfacePhong.h"

#include "lib/io/fbx/FbxScene.h"

namespace NJIX {

FbxSurfacePhong* FbxSurfacePhong::Create(FbxScene* scene, const std::string& name) {
  if (!scene)
    return nullptr;
  FbxSurfacePhong* phong = scene->Adopt(std::make_unique<FbxSurfacePhong>(scene, name));
  const auto colour = [&](const char* propertyName) {
    FbxProperty property = FbxProperty::Create(phong, FbxDataType(eFbxDouble3, "Color"), propertyName);
    property.Data()->m_Flags.assign(1, 'A');  // animatable
    return property;
  };
  phong->Emissive = colour("EmissiveColor");
  phong->Ambient = colour("AmbientColor");
  phong->Diffuse = colour("DiffuseColor");
  return phong;
}

// Makes no properties itself, so the handles stay default-constructed until Create or FindColours
// sets them.
FbxSurfacePhong::FbxSurfacePhong(FbxScene* scene, std::string name) : FbxSurfaceMaterial(scene, std::move(name)) {
  m_ShadingModel = "Phong";
}

void FbxSurfacePhong::FindColours() {
  Emissive = FindProperty("EmissiveColor");
  Ambient = FindProperty("AmbientColor");
  Diffuse = FindProperty("DiffuseColor");
}

} // namespace NJIX
