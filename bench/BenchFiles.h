#pragma once

// File helpers of the table-printing benchmarks.

#include "tests/lib/XzFiles.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace NBenchFiles {

using NXzFiles::Decompress;

// A mesh file as a reader can open it: an ".xz" file is unpacked into a private temporary folder,
// removed with this object; any other file is used where it is.
class CReadableFile {
public:
  // `tag` names the temporary folder (one per benchmark and process).
  CReadableFile(const std::filesystem::path& file, const std::string& tag)
  {
    if (file.extension() != ".xz") {
      m_path = file;
      return;
    }
    m_temp = std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_temp);
    const std::filesystem::path unpacked = m_temp / file.stem();
    if (Decompress(file, unpacked))
      m_path = unpacked;
  }
  ~CReadableFile()
  {
    std::error_code ignored;
    if (!m_temp.empty())
      std::filesystem::remove_all(m_temp, ignored);
  }
  CReadableFile(const CReadableFile&) = delete;
  CReadableFile& operator=(const CReadableFile&) = delete;

  // The file to read; empty when unpacking failed.
  const std::filesystem::path& Path() const { return m_path; }

private:
  std::filesystem::path m_path;
  std::filesystem::path m_temp;
};

}
