#pragma once

#include "lib/io/fbx/FbxStatus.h"

#include <string>

namespace NJIX {

class FbxManager;
class FbxScene;
class FbxIOSettings;

// Reads a binary FBX file into a scene. Initialize opens the file and checks its header; Import
// reads it whole. A failure leaves a status code and message, never an exception.
class FbxImporter {
public:
  static FbxImporter* Create(FbxManager* manager, const std::string& name);
  FbxImporter(FbxManager* manager, std::string name) : m_Manager(manager), m_Name(std::move(name)) {}
  void Destroy();

  // Opens the file (format -1 detects it; 0 is binary FBX); false with a status when the file
  // cannot be read or is not binary FBX.
  bool Initialize(const std::string& path, int format = -1, FbxIOSettings* settings = nullptr);
  // Reads the file into the scene, replacing its content; false with a status (the scene is then
  // empty) for a damaged file, a version we do not read or an encrypted file. A file without one
  // of the top-level records "FBXHeaderExtension", "Definitions", "Objects" and "Connections" is
  // damaged (eInvalidFile).
  bool Import(FbxScene* scene);
  const FbxStatus& GetStatus() const { return m_Status; }
  // Version of the opened file (0 before Initialize).
  unsigned GetFileVersion() const { return m_Version; }

private:
  FbxManager* m_Manager;
  std::string m_Name;
  std::string m_Bytes;
  unsigned m_Version = 0;
  bool m_Ready = false;
  FbxStatus m_Status;
};

} // namespace NJIX
