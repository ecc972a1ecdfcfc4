#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& list, const std::string& prefix = {})
{
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    items.push_back(prefix + item);
  return items;
}

// Every layer, lowest first: the library's as lib/CMakeLists.txt lists them, then the application
// core's and the application interface's as app/CMakeLists.txt does, those spelled "app/<folder>".
std::vector<std::string> Layers()
{
  std::vector<std::string> layers = Split(TALVO_LAYERS);
  for (const std::string& layer : Split(TALVO_APP_CORE_LAYERS, "app/"))
    layers.push_back(layer);
  for (const std::string& layer : Split(TALVO_APP_UI_LAYERS, "app/"))
    layers.push_back(layer);
  return layers;
}

// The layer of a path below lib/ or app/ ("mesh", "app/commands"), or "" for a file directly there.
std::string LayerOf(const std::string& top, const std::filesystem::path& relative)
{
  if (std::next(relative.begin()) == relative.end())
    return {};
  const std::string folder = relative.begin()->string();
  return top == "app" ? "app/" + folder : folder;
}

int Rank(const std::vector<std::string>& layers, const std::string& layer)
{
  const auto found = std::find(layers.begin(), layers.end(), layer);
  return found == layers.end() ? -1 : int(found - layers.begin());
}

// The layer an #include names ("" for a file outside lib/ and app/ or directly in one of them).
std::string IncludedLayer(const std::string& target)
{
  for (const std::string top : {"lib", "app"}) {
    if (target.rfind(top + "/", 0) == 0)
      return LayerOf(top, std::filesystem::path(target.substr(4)));
  }
  return {};
}

// Why the file at `relative` below `top` may not include `target`; "" when it may.
std::string IncludeFault(const std::vector<std::string>& layers, const std::string& top,
                         const std::filesystem::path& relative, const std::string& target)
{
  const std::string own = LayerOf(top, relative);
  const int ownRank = Rank(layers, own);
  if (ownRank < 0)
    return "lies in no layer";
  const std::string included = IncludedLayer(target);
  if (included.empty())
    return {};
  const int includedRank = Rank(layers, included);
  if (includedRank < 0)
    return "includes an unknown layer " + included;
  if (includedRank > ownRank)
    return "(layer " + own + ") includes the higher layer " + included;
  return {};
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

// The application core reaches the interface only through its port: no wx GUI header (a few wxBase
// headers at most), no GL or GLUT header.
TEST(LayerOrder, ApplicationCoreIncludesNoInterfaceHeaders)
{
  const std::vector<std::string> allowed = {"wx/string.h", "wx/thread.h", "wx/event.h", "wx/timer.h", "wx/utils.h",
                                            "wx/filename.h", "wx/datetime.h", "wx/log.h", "wx/cmdline.h"};
  for (const std::string& layer : Split(TALVO_APP_CORE_LAYERS)) {
    ForEachSourceLine(std::string(TALVO_SOURCE_DIR) + "/app/" + layer,
                      [&](const auto& path, int lineNumber, const std::string& line) {
                        const std::string target = IncludeTarget(line);
                        const bool wx = target.rfind("wx/", 0) == 0;
                        EXPECT_TRUE(!wx || std::find(allowed.begin(), allowed.end(), target) != allowed.end())
                            << path << ":" << lineNumber << ": " << line;
                        for (const char* forbidden : {"GL/", "GLUT/", "glut.h", "gl.h"})
                          EXPECT_NE(target.rfind(forbidden, 0), 0u) << path << ":" << lineNumber << ": " << line;
                      });
  }
}

// Every source sits in a known layer and includes only its own layer and lower ones.
TEST(LayerOrder, FilesIncludeOnlyTheirOwnAndLowerLayers)
{
  const std::vector<std::string> layers = Layers();
  for (const char* top : {"lib", "app"}) {
    const std::filesystem::path root = std::filesystem::path(TALVO_SOURCE_DIR) / top;
    ForEachSourceLine(root, [&](const std::filesystem::path& path, int lineNumber, const std::string& line) {
      const std::string fault = IncludeFault(layers, top, std::filesystem::relative(path, root), IncludeTarget(line));
      EXPECT_EQ(fault, "") << path << ":" << lineNumber << ": " << line;
    });
  }
}

// Every folder of app/ is a listed layer (a new folder must take its place in the order), the
// application core's layers come before the interface's, and the core holds the layers the
// interface's files lean on in that order.
TEST(LayerOrder, EveryApplicationFolderIsALayerInItsPlace)
{
  const std::vector<std::string> core = Split(TALVO_APP_CORE_LAYERS);
  const std::vector<std::string> ui = Split(TALVO_APP_UI_LAYERS);
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TALVO_SOURCE_DIR) / "app")) {
    if (!entry.is_directory())
      continue;
    const std::string folder = entry.path().filename().string();
    const bool listed = std::find(core.begin(), core.end(), folder) != core.end() ||
                        std::find(ui.begin(), ui.end(), folder) != ui.end();
    EXPECT_TRUE(listed) << "app/" << folder << " is in neither layer list of app/CMakeLists.txt";
  }
  EXPECT_EQ(core, (std::vector<std::string>{"base", "commands", "scripting", "main"}));
  EXPECT_EQ(ui, (std::vector<std::string>{"widgets", "gl", "viewport", "frame", "panels", "gui"}));
}

// The rule itself, on includes that must be refused or allowed whatever the tree holds today.
TEST(LayerOrder, RuleRefusesUpwardIncludesAcrossEveryBoundary)
{
  const std::vector<std::string> layers = Layers();
  struct CCase {
    const char* top;
    const char* file;
    const char* target;
    bool allowed;
  };
  const CCase cases[] = {
      // The scripting files sit below the application object and reach it through an interface.
      {"app", "scripting/Clua.cpp", "app/main/CApp.h", false},
      {"app", "scripting/CFeature.cpp", "app/scripting/CScriptHost.h", true},
      {"app", "main/CApp.cpp", "app/scripting/Clua.h", true},
      {"app", "commands/CCommand.cpp", "app/scripting/CFeature.h", false},
      // Core below interface.
      {"app", "main/CApp.cpp", "app/widgets/NWxText.h", false},
      {"app", "base/CAppData.cpp", "app/gui/CWxPort.h", false},
      {"app", "gui/CWxApp.cpp", "app/main/CApp.h", true},
      // The interface's own order.
      {"app", "widgets/NWxText.cpp", "app/gl/CGLCanvas.h", false},
      {"app", "gl/CGLCanvas.cpp", "app/viewport/CFeatureViewport.h", false},
      {"app", "viewport/CFeatureViewport.cpp", "app/frame/CFrame.h", false},
      {"app", "frame/CFrame.cpp", "app/panels/CFeatureScriptLog.h", false},
      {"app", "panels/CFeatureScriptLog.cpp", "app/gui/CWxApp.h", false},
      {"app", "panels/CFeatureScriptLog.cpp", "app/widgets/NWxText.h", true},
      // The library below both.
      {"lib", "core/CVal.cpp", "app/base/CAppData.h", false},
      {"app", "base/CAppData.cpp", "lib/core/CVal.h", true},
      // An unknown folder is no layer.
      {"app", "scripting/Clua.cpp", "app/canvas/CGLCanvas.h", false},
  };
  for (const CCase& c : cases)
    EXPECT_EQ(IncludeFault(layers, c.top, c.file, c.target).empty(), c.allowed)
        << c.top << "/" << c.file << " including " << c.target;
}
