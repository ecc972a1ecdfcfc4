/*
 * Hands new settings to the manager and looks options up by their full path, strings and bools in
 * separate maps. A path never set yields the caller's fallback.
 */
#include "lib/io/fbx/FbxIOSettings.h"

#include "lib/io/fbx/FbxManager.h"

namespace NJIX {

FbxIOSettings* FbxIOSettings::Create(FbxManager* manager, const std::string& name) {
  return manager ? manager->AdoptSettings(std::make_unique<FbxIOSettings>(name)) : nullptr;
}

std::string FbxIOSettings::GetStringProp(const std::string& path, const std::string& fallback) const {
  // Using find adds no entry for an unknown path.
  const auto it = m_Strings.find(path);
  return it == m_Strings.end() ? fallback : it->second;
}

bool FbxIOSettings::GetBoolProp(const std::string& path, bool fallback) const {
  const auto it = m_Bools.find(path);
  return it == m_Bools.end() ? fallback : it->second;
}

} // namespace NJIX
