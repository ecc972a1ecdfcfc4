#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The library's layers, lowest first, as lib/CMakeLists.txt lists them; "app" stands above all.
std::vector<std::string> Layers()
{
  std::vector<std::string> layers;
  std::istringstream in(TALVO_LAYERS);
  for (std::string layer; std::getline(in, layer, ',');)
    layers.push_back(layer);
  layers.push_back("app");
  return layers;
}

int Rank(const std::vector<std::string>& layers, const std::string& layer)
{
  const auto found = std::find(layers.begin(), layers.end(), layer);
  return found == layers.end() ? -1 : int(found - layers.begin());
}

// Calls visit(path, lineNumber, line) for every line of every source under root.
template <class Visit>
void ForEachSourceLine(const std::filesystem::path& root, Visit&& visit)
{
  if (!std::filesystem::exists(root))
    return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
      continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber)
      visit(entry.path(), lineNumber, line);
  }
}

// The file named by an #include line ("" for any other line), without its quotes or brackets.
std::string IncludeTarget(const std::string& line)
{
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#')
    return {};
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0)
    return {};
  const std::size_t open = line.find_first_of("\"<", at + 7);
  if (open == std::string::npos)
    return {};
  const std::size_t close = line.find_first_of("\">", open + 1);
  return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

}

// The core library must stay free of the interface layer: no wx, GL or GLUT headers.
TEST(LayerOrder, CoreLibraryIncludesNoInterfaceHeaders)
{
  ForEachSourceLine(TALVO_SOURCE_DIR "/lib", [&](const auto& path, int lineNumber, const std::string& line) {
    const std::string target = IncludeTarget(line);
    for (const char* forbidden : {"wx/", "GL/", "GLUT/", "glut.h", "gl.h"})
      EXPECT_NE(target.rfind(forbidden, 0), 0u) << path << ":" << lineNumber << ": " << line;
  });
}

// Every source sits in a known layer and includes only its own layer and lower ones.
TEST(LayerOrder, FilesIncludeOnlyTheirOwnAndLowerLayers)
{
  const std::vector<std::string> layers = Layers();
  for (const char* top : {"lib", "app"}) {
    const std::filesystem::path root = std::filesystem::path(TALVO_SOURCE_DIR) / top;
    ForEachSourceLine(root, [&](const std::filesystem::path& path, int lineNumber, const std::string& line) {
      const std::filesystem::path relative = std::filesystem::relative(path, root);
      const std::string own = std::string(top) == "app" ? "app" : relative.begin()->string();
      const int ownRank = Rank(layers, own);
      ASSERT_GE(ownRank, 0) << path << " lies in no layer of " << TALVO_LAYERS;
      const std::string target = IncludeTarget(line);
      std::string included;
      if (target.rfind("app/", 0) == 0)
        included = "app";
      else if (target.rfind("lib/", 0) == 0 && target.find('/', 4) != std::string::npos)
        included = target.substr(4, target.find('/', 4) - 4);
      else
        return;
      const int includedRank = Rank(layers, included);
      EXPECT_GE(includedRank, 0) << path << ":" << lineNumber << " includes an unknown layer: " << line;
      EXPECT_LE(includedRank, ownRank) << path << ":" << lineNumber << " (layer " << own
                                       << ") includes the higher layer " << included << ": " << line;
    });
  }
}
