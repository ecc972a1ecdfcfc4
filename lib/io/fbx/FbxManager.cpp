/*
 * Owns the FBX managers in one process-wide list, and in each manager the scenes, importers,
 * exporters and settings handed to it. The Adopt methods move an object into its list and return a
 * plain pointer, which stays valid while the list grows because only the unique_ptr moves. The
 * mutex covers the list of managers, not the lists inside one manager.
 */
#include "lib/io/fbx/FbxManager.h"

#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxIOSettings.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxScene.h"

#include <algorithm>
#include <mutex>

namespace NJIX {

namespace {
// Every living manager; guarded, since a dialog may ask for one while a worker uses another.
std::vector<std::unique_ptr<FbxManager>>& Managers() {
  static std::vector<std::unique_ptr<FbxManager>> managers;
  return managers;
}
std::mutex& ManagersLock() {
  static std::mutex lock;
  return lock;
}

// Matches by address, so a pointer that is not in the list removes nothing.
template <class T> void Drop(std::vector<std::unique_ptr<T>>& list, const T* item) {
  std::erase_if(list, [&](const std::unique_ptr<T>& held) { return held.get() == item; });
}
} // namespace

// Defined here, where the owned classes are complete types; the header only declares them, and
// unique_ptr cannot delete an incomplete type.
FbxManager::FbxManager() = default;
FbxManager::~FbxManager() = default;

FbxManager* FbxManager::Create() {
  const std::lock_guard guard(ManagersLock());
  Managers().push_back(std::make_unique<FbxManager>());
  return Managers().back().get();
}

void FbxManager::Destroy() {
  // Declared outside the locked block so that the manager and all it owns are destroyed after the
  // lock is released. Destroyed under the lock, a destructor that reached Create or Destroy would
  // block on the same mutex.
  std::unique_ptr<FbxManager> self;
  {
    const std::lock_guard guard(ManagersLock());
    auto& managers = Managers();
    const auto it = std::find_if(managers.begin(), managers.end(), [&](const auto& held) { return held.get() == this; });
    // A manager that Create did not make is not in the list and is left alone.
    if (it == managers.end())
      return;
    self = std::move(*it);
    managers.erase(it);
  }
}

FbxScene* FbxManager::AdoptScene(std::unique_ptr<FbxScene> scene) {
  m_Scenes.push_back(std::move(scene));
  return m_Scenes.back().get();
}
void FbxManager::DestroyScene(FbxScene* scene) { Drop(m_Scenes, scene); }

FbxImporter* FbxManager::AdoptImporter(std::unique_ptr<FbxImporter> importer) {
  m_Importers.push_back(std::move(importer));
  return m_Importers.back().get();
}
void FbxManager::DestroyImporter(FbxImporter* importer) { Drop(m_Importers, importer); }

FbxExporter* FbxManager::AdoptExporter(std::unique_ptr<FbxExporter> exporter) {
  m_Exporters.push_back(std::move(exporter));
  return m_Exporters.back().get();
}
void FbxManager::DestroyExporter(FbxExporter* exporter) { Drop(m_Exporters, exporter); }

FbxIOSettings* FbxManager::AdoptSettings(std::unique_ptr<FbxIOSettings> settings) {
  m_AllSettings.push_back(std::move(settings));
  return m_AllSettings.back().get();
}

} // namespace NJIX
