#pragma once

// A private temporary HOME for the tests that read or write the user's files (preferences, command
// log): made empty, set as HOME for the test's life, then removed and the old HOME put back.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace apptest {

class CTempHome {
public:
  CTempHome()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-home-XXXXXX").string();
    m_folder = mkdtemp(pattern.data());
    if (const char* old = std::getenv("HOME"))
      m_oldHome = old;
    setenv("HOME", m_folder.c_str(), 1);
  }
  ~CTempHome()
  {
    if (m_oldHome)
      setenv("HOME", m_oldHome->c_str(), 1);
    else
      unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  CTempHome(const CTempHome&) = delete;
  CTempHome& operator=(const CTempHome&) = delete;

  const std::filesystem::path& Folder() const { return m_folder; }
  // Where the preferences file of this home lives.
  std::filesystem::path PrefsFile() const { return m_folder / ".TalvoUVPreferences.0.3.33.txt"; }

private:
  std::filesystem::path m_folder;
  std::optional<std::string> m_oldHome;
};

}
