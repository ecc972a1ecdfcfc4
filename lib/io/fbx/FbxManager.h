#pragma once

#include "lib/io/fbx/FbxIOPluginRegistry.h"

#include <memory>
#include <vector>

namespace NJIX {

class FbxScene;
class FbxImporter;
class FbxExporter;
class FbxIOSettings;

// Owner of scenes, importers, exporters and IO settings, with the format registry. Create makes
// one; Destroy ends it with everything it owns.
class FbxManager {
public:
  static FbxManager* Create();
  void Destroy();
  ~FbxManager();

  void SetIOSettings(FbxIOSettings* settings) { m_Settings = settings; }
  FbxIOSettings* GetIOSettings() const { return m_Settings; }
  FbxIOPluginRegistry* GetIOPluginRegistry() { return &m_Registry; }

  // --- ownership (called by the objects' Create and Destroy)
  FbxScene* AdoptScene(std::unique_ptr<FbxScene> scene);
  void DestroyScene(FbxScene* scene);
  FbxImporter* AdoptImporter(std::unique_ptr<FbxImporter> importer);
  void DestroyImporter(FbxImporter* importer);
  FbxExporter* AdoptExporter(std::unique_ptr<FbxExporter> exporter);
  void DestroyExporter(FbxExporter* exporter);
  FbxIOSettings* AdoptSettings(std::unique_ptr<FbxIOSettings> settings);
  int GetSceneCount() const { return int(m_Scenes.size()); }

  FbxManager();

private:
  FbxIOPluginRegistry m_Registry;
  FbxIOSettings* m_Settings = nullptr;
  std::vector<std::unique_ptr<FbxScene>> m_Scenes;
  std::vector<std::unique_ptr<FbxImporter>> m_Importers;
  std::vector<std::unique_ptr<FbxExporter>> m_Exporters;
  std::vector<std::unique_ptr<FbxIOSettings>> m_AllSettings;
};

} // namespace NJIX
