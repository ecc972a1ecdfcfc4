#pragma once

#include <string>
#include <vector>

namespace NJIX {

// The file formats that can be read and written: binary FBX only (no other format has a reader
// or writer of ours).
class FbxIOPluginRegistry {
public:
  FbxIOPluginRegistry();

  int GetReaderFormatCount() const { return int(m_Readers.size()); }
  // Extension ("fbx") and description of reader i; empty for a bad i.
  std::string GetReaderFormatExtension(int i) const;
  std::string GetReaderFormatDescription(int i) const;
  int GetWriterFormatCount() const { return int(m_Writers.size()); }
  std::string GetWriterFormatExtension(int i) const;
  std::string GetWriterFormatDescription(int i) const;
  // Writer with exactly that description; -1 when none.
  int FindWriterIDByDescription(const std::string& description) const;
  // The writer used when none is named.
  int GetNativeWriterFormat() const { return 0; }

private:
  struct SFormat {
    std::string extension;
    std::string description;
  };
  std::vector<SFormat> m_Readers;
  std::vector<SFormat> m_Writers;
};

} // namespace NJIX
