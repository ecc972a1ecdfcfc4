#pragma once

#include "lib/io/fbx/FbxStatus.h"

#include <string>

namespace NJIX {

class FbxManager;
class FbxScene;
class FbxIOSettings;

// Writes a scene as a binary FBX file. A failure leaves a status code and message.
class FbxExporter {
public:
  static FbxExporter* Create(FbxManager* manager, const std::string& name);
  FbxExporter(FbxManager* manager, std::string name) : m_Manager(manager), m_Name(std::move(name)) {}
  void Destroy();

  // Names the file and the writer (-1: the native one); false for an unknown writer.
  bool Initialize(const std::string& path, int writer = -1, FbxIOSettings* settings = nullptr);
  // File version by name: "FBX201100" 7100, "FBX201200" 7200, "FBX201300" 7300, "FBX201400" 7400,
  // "FBX201600" and later 7500. False for an unknown name (the version stays).
  bool SetFileExportVersion(const std::string& version, int renamingMode = 0);
  unsigned GetFileVersion() const { return m_Version; }
  // Writes the file; false with a status when it cannot be written.
  bool Export(FbxScene* scene);
  const FbxStatus& GetStatus() const { return m_Status; }

private:
  FbxManager* m_Manager;
  std::string m_Name;
  std::string m_Path;
  unsigned m_Version = 7400;
  bool m_Ready = false;
  FbxStatus m_Status;
};

} // namespace NJIX
