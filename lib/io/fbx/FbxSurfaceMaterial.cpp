/*
 * Creates materials that their scene owns and writes them as records: one with no source record
 * gets its fields laid out from scratch, one read from a file only has its ShadingModel set.
 */
#include "lib/io/fbx/FbxSurfaceMaterial.h"

#include "lib/io/fbx/FbxScene.h"

namespace NJIX {

FbxSurfaceMaterial* FbxSurfaceMaterial::Create(FbxScene* scene, const std::string& name) {
  return scene ? scene->Adopt(std::make_unique<FbxSurfaceMaterial>(scene, name)) : nullptr;
}

CFbxNode FbxSurfaceMaterial::WriteRecord() const {
  CFbxNode record = FbxObject::WriteRecord();
  if (GetSourceRecord().m_Name.empty()) {
    // Moved out first because the clear below would destroy it; it goes back in as the last child.
    CFbxNode properties = std::move(*record.FindChild("Properties70"));
    record.m_Children.clear();
    record.AddChild("Version", {CFbxValue::Int32(102)});
    record.AddChild("ShadingModel", {CFbxValue::String(m_ShadingModel)});
    record.AddChild("MultiLayer", {CFbxValue::Int32(0)});
    record.m_Children.push_back(std::move(properties));
    return record;
  }
  record.SetChild("ShadingModel", {CFbxValue::String(m_ShadingModel)});
  return record;
}

} // namespace NJIX
