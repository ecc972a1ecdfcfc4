#pragma once

#include <map>
#include <string>

namespace NJIX {

class FbxManager;

// Named import and export options ("Import|AdvOptGrp|FileFormat|Fbx|Password", ...), strings and
// bools by their full path. Owned by its manager.
class FbxIOSettings {
public:
  static FbxIOSettings* Create(FbxManager* manager, const std::string& name);
  explicit FbxIOSettings(std::string name) : m_Name(std::move(name)) {}

  const std::string& GetName() const { return m_Name; }
  void SetStringProp(const std::string& path, const std::string& value) { m_Strings[path] = value; }
  void SetBoolProp(const std::string& path, bool value) { m_Bools[path] = value; }
  std::string GetStringProp(const std::string& path, const std::string& fallback) const;
  bool GetBoolProp(const std::string& path, bool fallback) const;

private:
  std::string m_Name;
  std::map<std::string, std::string> m_Strings;
  std::map<std::string, bool> m_Bools;
};

} // namespace NJIX
