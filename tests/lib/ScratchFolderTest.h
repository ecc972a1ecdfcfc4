#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace NJIX {

// A test with a fresh folder of its own under the system's temporary folder, removed with
// everything in it when the test ends.
class CScratchFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_Dir, ignored);
  }
  // The path of `name` inside the folder.
  std::string Path(const std::string& name) const { return (m_Dir / name).string(); }

  std::filesystem::path m_Dir;
};

} // namespace NJIX
