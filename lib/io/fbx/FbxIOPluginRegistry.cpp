/*
 * Keeps one table of readers and one of writers, each filled with a single entry on construction.
 * A format's ID is its position in its table, so the result of a search by description can be
 * passed to the writer getters.
 */
#include "lib/io/fbx/FbxIOPluginRegistry.h"

namespace NJIX {

FbxIOPluginRegistry::FbxIOPluginRegistry()
    : m_Readers {{"fbx", "FBX binary (*.fbx)"}}, m_Writers {{"fbx", "FBX binary (*.fbx)"}} {}

std::string FbxIOPluginRegistry::GetReaderFormatExtension(int i) const {
  // The range is checked before the cast, since -1 as a size_t would be a huge index.
  return i >= 0 && i < GetReaderFormatCount() ? m_Readers[std::size_t(i)].extension : std::string();
}
std::string FbxIOPluginRegistry::GetReaderFormatDescription(int i) const {
  return i >= 0 && i < GetReaderFormatCount() ? m_Readers[std::size_t(i)].description : std::string();
}
std::string FbxIOPluginRegistry::GetWriterFormatExtension(int i) const {
  return i >= 0 && i < GetWriterFormatCount() ? m_Writers[std::size_t(i)].extension : std::string();
}
std::string FbxIOPluginRegistry::GetWriterFormatDescription(int i) const {
  return i >= 0 && i < GetWriterFormatCount() ? m_Writers[std::size_t(i)].description : std::string();
}

// The match covers the whole text, so "FBX binary" alone gives -1.
int FbxIOPluginRegistry::FindWriterIDByDescription(const std::string& description) const {
  for (int i = 0; i < GetWriterFormatCount(); ++i)
    if (m_Writers[std::size_t(i)].description == description)
      return i;
  return -1;
}

} // namespace NJIX
