#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

// The core library must stay free of the interface layer: no wx, GL or GLUT headers.
TEST(LayerBoundary, CoreLibraryIncludesNoInterfaceHeaders)
{
  const std::regex forbidden(R"(^\s*#\s*include\s*[<"](wx/|GL/|GLUT/|glut\.h|gl\.h))");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TALVO_SOURCE_DIR "/lib")) {
    if (!entry.is_regular_file())
      continue;
    std::ifstream in(entry.path());
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
      ++lineNumber;
      EXPECT_FALSE(std::regex_search(line, forbidden)) << entry.path() << ":" << lineNumber << ": " << line;
    }
  }
}
