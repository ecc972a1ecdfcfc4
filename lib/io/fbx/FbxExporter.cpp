/*
 * Turns a scene into bytes in memory and then writes them to disk. Initialize has to succeed
 * first, because Export refuses to run until a path is accepted. SetFileExportVersion may be
 * called before or after Initialize, as it only changes the version handed to the scene during
 * Export. Failures of Initialize and Export are left in m_Status, while an unknown version name is
 * reported by the return value alone.
 */
#include "lib/io/fbx/FbxExporter.h"

#include "lib/core/CEx.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/NFbxBinary.h"

#include <fstream>
#include <map>
#include <new>

namespace NJIX {

FbxExporter* FbxExporter::Create(FbxManager* manager, const std::string& name) {
  return manager ? manager->AdoptExporter(std::make_unique<FbxExporter>(manager, name)) : nullptr;
}

void FbxExporter::Destroy() {
  if (m_Manager)
    m_Manager->DestroyExporter(this);
}

bool FbxExporter::Initialize(const std::string& path, int writer, FbxIOSettings*) {
  m_Status.Clear();
  m_Ready = false;
  // -1 skips the registry altogether and so works without a manager; any other number needs one to
  // be checked against.
  if (writer != -1 && (!m_Manager || writer < 0 || writer >= m_Manager->GetIOPluginRegistry()->GetWriterFormatCount())) {
    m_Status.SetCode(FbxStatus::eInvalidParameter, "Unknown FBX writer " + std::to_string(writer) + ".");
    return false;
  }
  m_Path = path;
  m_Ready = true;
  return true;
}

bool FbxExporter::SetFileExportVersion(const std::string& version, int) {
  static const std::map<std::string, unsigned> versions = {
      {"FBX201100", 7100}, {"FBX201200", 7200}, {"FBX201300", 7300}, {"FBX201400", 7400},
      {"FBX201600", 7500}, {"FBX201800", 7500}, {"FBX201900", 7500}, {"FBX202000", 7500}};
  const auto it = versions.find(version);
  if (it == versions.end())
    return false;
  m_Version = it->second;
  return true;
}

bool FbxExporter::Export(FbxScene* scene) {
  if (!scene || !m_Ready) {
    m_Status.SetCode(FbxStatus::eInvalidParameter, "No file was named for export, or no scene was given.");
    return false;
  }
  std::string bytes;
  try {
    // The whole file is built before m_Path is opened with trunc, so a scene that fails to convert
    // leaves an existing file untouched.
    bytes = NFbxBinary::Write(scene->WriteDocument(m_Version));
  } catch (const std::bad_alloc&) {
    m_Status.SetCode(FbxStatus::eInsufficientMemory, "Not enough memory to write the FBX file.");
    return false;
  } catch (const CEx& error) {
    m_Status.SetCode(FbxStatus::eFailure, error.Msg());
    return false;
  }
  std::ofstream file(m_Path, std::ios::binary | std::ios::trunc);
  // The flush pushes out buffered bytes here, where a full disk can still be reported; the
  // stream's destructor would swallow that error.
  if (!file.write(bytes.data(), std::streamsize(bytes.size())) || !file.flush()) {
    m_Status.SetCode(FbxStatus::eFailure, "The file '" + m_Path + "' cannot be written.");
    return false;
  }
  m_Status.Clear();
  return true;
}

} // namespace NJIX
