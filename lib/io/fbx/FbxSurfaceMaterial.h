#pragma once

#include "lib/io/fbx/FbxObject.h"

namespace NJIX {

// A material as a "Material" record: a shading model and its properties.
class FbxSurfaceMaterial : public FbxObject {
public:
  static FbxSurfaceMaterial* Create(FbxScene* scene, const std::string& name);
  FbxSurfaceMaterial(FbxScene* scene, std::string name) : FbxObject(scene, "Material", std::move(name), "") {}

  // "Phong", "Lambert", ... as the record's ShadingModel field says.
  const std::string& GetShadingModel() const { return m_ShadingModel; }
  void SetShadingModel(std::string model) { m_ShadingModel = std::move(model); }
  CFbxNode WriteRecord() const override;

protected:
  std::string m_ShadingModel = "Lambert";
};

} // namespace NJIX
