// The whole program driven by a script, as a pipeline drives it: TalvoUV started with a mesh and an
// unattended remote-control file (-cfit) on a virtual screen of its own, with a private HOME. The
// script loads, selects, cuts, unfolds, packs and saves through the Jix functions, writes what it
// did with io and quits. The saved OBJ is read back; then the run's command log, replayed the same
// way, has to write the same file. Every run has a deadline and is killed when it passes.
#include "tests/app/AppHome.h"
#include "tests/app/gui/ProcessFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::CChild;
using apptest::ReadFile;

// Well under the minute a run may take; a run still going then is killed and fails.
constexpr std::chrono::seconds kRunDeadline{55};

// A flat grid of `columns` x `rows` quads of side `cell` in the XY plane, counter-clockwise seen
// from +Z, without UVs. Loaded with its positions as UVs, a grid inside the unit square keeps its
// islands in the first tile, the group the pack fills.
std::string GridObj(int columns, int rows, double cell)
{
  std::ostringstream obj;
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= columns; ++x)
      obj << "v " << x * cell << " " << y * cell << " 0\n";
  const auto at = [&](int x, int y) { return y * (columns + 1) + x + 1; };
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x)
      obj << "f " << at(x, y) << " " << at(x + 1, y) << " " << at(x + 1, y + 1) << " " << at(x, y + 1) << "\n";
  return obj.str();
}

// The script of the run: every step through the program's own functions, its results with io.
std::string PipelineScript(const fs::path& folder)
{
  const std::string base = folder.string() + "/";
  return "local results = assert(io.open('" + base + "results.txt', 'w'))\n"
         "JixSet({Path='Prefs.Log.WriteCommandLog', Value=true})\n"
         "JixLoad({File={Path='" + base + "plane.obj', XYZ=true}})\n"
         "results:write('loaded\\n')\n"
         "JixSelect({PrimType='Edge', All=true, Select=true})\n"
         "JixCut({PrimType='Edge'})\n"
         "results:write('cut\\n')\n"
         "JixUnfold({PrimType='Edge', WorkingSet='Visible'})\n"
         "results:write('unfolded\\n')\n"
         "JixPack({Translate=true, LayoutScalingMode=2, MarginSize=0.01, SpacingSize=0.01})\n"
         "results:write('packed\\n')\n"
         "JixSave({File={Path='" + base + "out.obj'}})\n"
         "results:write('saved\\n')\n"
         "results:close()\n"
         "JixQuit()\n";
}

struct CObj {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<double, 2>> uv;
  // Per face: its corners as (position index, UV index), 0-based; -1 for no UV.
  std::vector<std::vector<std::pair<int, int>>> faces;
};

CObj ParseObj(const std::string& text)
{
  CObj obj;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "v") {
      std::array<double, 3> p{};
      in >> p[0] >> p[1] >> p[2];
      obj.xyz.push_back(p);
    } else if (tag == "vt") {
      std::array<double, 2> t{};
      in >> t[0] >> t[1];
      obj.uv.push_back(t);
    } else if (tag == "f") {
      std::vector<std::pair<int, int>> face;
      std::string corner;
      while (in >> corner) {
        const std::size_t slash = corner.find('/');
        const int v = std::stoi(corner.substr(0, slash)) - 1;
        int t = -1;
        if (slash != std::string::npos && slash + 1 < corner.size() && corner[slash + 1] != '/')
          t = std::stoi(corner.substr(slash + 1)) - 1;
        face.emplace_back(v, t);
      }
      obj.faces.push_back(face);
    }
  }
  return obj;
}

// UV islands: faces joined by a shared UV index.
int IslandCount(const CObj& obj)
{
  std::vector<int> parent(obj.uv.size());
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](int i) {
    while (parent[i] != i)
      i = parent[i] = parent[parent[i]];
    return i;
  };
  for (const auto& face : obj.faces)
    for (std::size_t k = 1; k < face.size(); ++k)
      parent[find(face[k].second)] = find(face[0].second);
  std::map<int, int> roots;
  for (const auto& face : obj.faces)
    roots[find(face[0].second)] = 1;
  return int(roots.size());
}

class CScriptEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start (scripts/setup.sh installs it)";
    std::ofstream(home.Folder() / "plane.obj") << GridObj(3, 2, 0.25);
  }

  // Runs the program on `script` with a HOME of its own; the exit status, or nullopt when it had to
  // be killed at the deadline. `log` receives standard output and error. `whileRunning`, when
  // given, is called every half second until it answers false. `mode` is the script file's (the
  // watcher refuses files others may write); `environment` adds variables.
  std::optional<int> Run(const fs::path& runHome, const fs::path& script, std::string& log,
                         const std::string& option = "-cfit", const std::function<bool()>& whileRunning = {},
                         mode_t mode = 0600, const std::vector<std::string>& environment = {})
  {
    chmod(script.c_str(), mode);
    std::vector<std::string> variables{"HOME=" + runHome.string(), "DISPLAY=" + screen.Display(),
                                       std::string("LSAN_OPTIONS=suppressions=") + TALVO_LSAN_SUPPRESSIONS};
    variables.insert(variables.end(), environment.begin(), environment.end());
    CChild child({TALVO_APP_EXE, (home.Folder() / "plane.obj").string(), option, script.string()}, variables,
                 runHome);
    EXPECT_TRUE(child.Started());
    const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
    std::optional<int> status;
    if (whileRunning) {
      while (!status && std::chrono::steady_clock::now() < deadline && whileRunning())
        status = child.Wait(std::chrono::milliseconds(500));
    }
    if (!status)
      status = child.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0))));
    child.Kill();
    log = "stdout:\n" + child.Out() + "\nstderr:\n" + child.Err();
    return status;
  }

  apptest::CTempHome home;
  apptest::CPrivateScreen screen;
};

TEST_F(CScriptEndToEndTest, AScriptUnwrapsAPlaneAndTheReplayedCommandLogWritesTheSameFile)
{
  const fs::path firstHome = home.Folder() / "first";
  fs::create_directory(firstHome);
  const fs::path script = home.Folder() / "e2e.lua";
  std::ofstream(script) << PipelineScript(home.Folder());

  std::string log;
  const std::optional<int> status = Run(firstHome, script, log);
  ASSERT_TRUE(status.has_value()) << "still running at the deadline\n" << log;
  EXPECT_EQ(*status, 0) << log;
  EXPECT_EQ(ReadFile(home.Folder() / "results.txt"), "loaded\ncut\nunfolded\npacked\nsaved\n") << log;

  const std::string saved = ReadFile(home.Folder() / "out.obj");
  ASSERT_FALSE(saved.empty()) << log;
  const CObj obj = ParseObj(saved);
  ASSERT_EQ(obj.xyz.size(), 12u);
  ASSERT_EQ(obj.faces.size(), 6u);
  // Every edge was cut: each quad is an island of its own.
  for (const auto& face : obj.faces)
    for (const auto& [v, t] : face)
      ASSERT_GE(t, 0) << "a corner without UV";
  EXPECT_EQ(IslandCount(obj), 6);
  for (std::size_t f = 0; f < obj.faces.size(); ++f) {
    SCOPED_TRACE("face " + std::to_string(f));
    const auto& face = obj.faces[f];
    // Fan triangles of the face keep the orientation they have in 3D (counter-clockwise).
    for (std::size_t k = 1; k + 1 < face.size(); ++k) {
      const auto& a = obj.uv[face[0].second];
      const auto& b = obj.uv[face[k].second];
      const auto& c = obj.uv[face[k + 1].second];
      const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      EXPECT_GT(area, 1e-9) << "flipped or degenerate triangle";
    }
    for (const auto& [v, t] : face) {
      EXPECT_GE(obj.uv[t][0], -1e-9);
      EXPECT_LE(obj.uv[t][0], 1 + 1e-9);
      EXPECT_GE(obj.uv[t][1], -1e-9);
      EXPECT_LE(obj.uv[t][1], 1 + 1e-9);
    }
  }

  // The pack fitted the layout to the tile: the islands of the small grid now span it.
  double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
  for (const auto& t : obj.uv)
    for (int axis = 0; axis < 2; ++axis) {
      low[axis] = std::min(low[axis], t[axis]);
      high[axis] = std::max(high[axis], t[axis]);
    }
  EXPECT_GT(std::max(high[0] - low[0], high[1] - low[1]), 0.9);

  // The replay: the command log of that run, run the same way from another HOME.
  const std::string commandLog = ReadFile(firstHome / "CommandLog.lua");
  ASSERT_NE(commandLog.find("JixPack("), std::string::npos) << commandLog;
  ASSERT_NE(commandLog.find("\nJixQuit()\n"), std::string::npos) << commandLog;
  fs::rename(home.Folder() / "out.obj", home.Folder() / "first.obj");
  const fs::path replayHome = home.Folder() / "replay";
  fs::create_directory(replayHome);
  const fs::path replay = home.Folder() / "replay.lua";
  std::ofstream(replay) << commandLog;
  const std::optional<int> replayStatus = Run(replayHome, replay, log);
  ASSERT_TRUE(replayStatus.has_value()) << "the replay was still running at the deadline\n" << log;
  EXPECT_EQ(*replayStatus, 0) << log;
  EXPECT_EQ(ReadFile(home.Folder() / "out.obj"), saved) << log;
}

// Every way out of the sandbox, tried by a script; each fails with a message, the script goes on
// and the program quits.
std::string EscapeScript(const fs::path& folder)
{
  const std::string base = folder.string() + "/";
  return "local out = assert(io.open('" + base + "escapes.txt', 'w'))\n"
         "local function note(name, ok, message) out:write(name, ' ', tostring(ok), ' ', tostring(message), '\\n') end\n"
         "local f, m = io.open('/proc/self/mem', 'r+b') note('mem', f ~= nil, m)\n"
         "f, m = io.open('" + base + "fifo', 'r') note('fifo', f ~= nil, m)\n"
         "note('lines', pcall(io.lines, '" + base + "fifo'))\n"
         "note('dump', string.dump ~= nil, '')\n"
         "note('bytecode', loadstring('\\27Lua\\82\\0') ~= nil, '')\n"
         "note('pattern', pcall(string.find, string.rep('a', 3000), string.rep('a*', 30) .. 'b'))\n"
         "note('memory', pcall(string.rep, 'x', 2^30))\n"
         "out:write('went on\\n') out:close()\n"
         "JixQuit()\n";
}

void ExpectEscapesRefused(const std::string& notes, const std::string& log)
{
  const std::pair<const char*, const char*> expected[] = {
      {"mem false", "regular files only"}, {"fifo false", "regular files only"},
      {"lines false", "regular files only"}, {"dump false", ""},
      {"bytecode false", ""}, {"pattern false", "too much work"},
      {"memory false", "not enough memory"}, {"went on", ""}};
  std::istringstream lines(notes);
  std::string line;
  for (const auto& [start, message] : expected) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing " << start << "\n" << notes << log;
    EXPECT_EQ(line.rfind(start, 0), 0u) << line << "\n" << log;
    EXPECT_NE(line.find(message), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(CScriptEndToEndTest, EscapesFromTheSandboxFailAndTheProgramQuits)
{
  ASSERT_EQ(mkfifo((home.Folder() / "fifo").c_str(), 0600), 0);
  const fs::path runHome = home.Folder() / "run";
  fs::create_directory(runHome);
  const fs::path script = home.Folder() / "escape.lua";
  std::ofstream(script) << EscapeScript(home.Folder());
  std::string log;
  const std::optional<int> status = Run(runHome, script, log);
  ASSERT_TRUE(status.has_value()) << "still running at the deadline\n" << log;
  EXPECT_EQ(*status, 0) << log;
  ExpectEscapesRefused(ReadFile(home.Folder() / "escapes.txt"), log);
}

TEST_F(CScriptEndToEndTest, EscapesFromARemoteControlFileFailAndTheProgramQuits)
{
  ASSERT_EQ(mkfifo((home.Folder() / "fifo").c_str(), 0600), 0);
  const fs::path runHome = home.Folder() / "run";
  fs::create_directory(runHome);
  // Watched from the start; it runs once it changes, which the test does until it has run.
  const fs::path script = home.Folder() / "remote.lua";
  std::ofstream(script) << "-- nothing yet\n";
  int writes = 0;
  std::string log;
  const std::optional<int> status = Run(runHome, script, log, "-cf", [&] {
    if (fs::exists(home.Folder() / "escapes.txt"))
      return false;
    // Whole at once: the watcher never reads half a script.
    const fs::path next = home.Folder() / "remote.next";
    std::ofstream(next) << EscapeScript(home.Folder()) << "-- " << ++writes << "\n";
    chmod(next.c_str(), 0600);
    fs::rename(next, script);
    return true;
  });
  ASSERT_TRUE(status.has_value()) << "still running at the deadline\n" << log;
  EXPECT_EQ(*status, 0) << log;
  ExpectEscapesRefused(ReadFile(home.Folder() / "escapes.txt"), log);
}

// The value commands answer plain values: a number, a count, a list of names, a text.
TEST_F(CScriptEndToEndTest, AScriptReadsBackNumbersCountsNamesAndTexts)
{
  const std::string base = home.Folder().string() + "/";
  const fs::path script = home.Folder() / "values.lua";
  std::ofstream(script) << "local out = assert(io.open('" + base + "values.txt', 'w'))\n"
                           "JixLoad({File={Path='" + base + "plane.obj', XYZ=true}})\n"
                           "local undo = JixGet('Prefs.UndoHistorySize')\n"
                           "out:write(type(undo), ' ', tostring(undo), '\\n')\n"
                           "local islands = JixCount('Lib.Mesh.Islands')\n"
                           "out:write(type(islands), ' ', tostring(islands), '\\n')\n"
                           "local names = JixItemNames('Prefs')\n"
                           "local found = false\n"
                           "for _, name in ipairs(names) do found = found or name == 'UndoHistorySize' end\n"
                           "out:write(type(names), ' ', tostring(#names > 1), ' ', tostring(found), '\\n')\n"
                           "local text = JixGetAsString('Prefs.UndoHistorySize')\n"
                           "out:write(type(text), ' ', tostring(text:find(tostring(undo), 1, true) ~= nil), '\\n')\n"
                           "out:close()\n"
                           "JixQuit()\n";
  std::string log;
  const std::optional<int> status = Run(home.Folder(), script, log);
  ASSERT_TRUE(status.has_value()) << "still running at the deadline\n" << log;
  EXPECT_EQ(*status, 0) << log;
  const std::string values = ReadFile(home.Folder() / "values.txt");
  std::istringstream lines(values);
  std::string undo, islands, names, text;
  std::getline(lines, undo);
  std::getline(lines, islands);
  std::getline(lines, names);
  std::getline(lines, text);
  EXPECT_EQ(undo.rfind("number ", 0), 0u) << values << log;
  EXPECT_GT(std::atoi(undo.c_str() + 7), 0) << values;
  EXPECT_EQ(islands, "number 1") << values << log;
  EXPECT_EQ(names, "table true true") << values << log;
  EXPECT_EQ(text, "string true") << values << log;
}

// Unattended runs end on their own: a script that fails (an error, the instruction cap, a refused
// file) with status 1 and the error on standard error and in the command log; a script that ends
// without JixQuit with status 0.
TEST_F(CScriptEndToEndTest, UnattendedRunsEndOnTheirOwnWithTheirStatus)
{
  struct CCase {
    const char* name;
    std::string script;
    mode_t mode;
    std::vector<std::string> environment;
    int status;
    const char* error;
  };
  const std::string base = home.Folder().string() + "/";
  const CCase cases[] = {
      {"a Lua error", "error('the script broke')", 0600, {}, 1, "the script broke"},
      {"the instruction cap", "while true do end", 0600, {"TALVO_SCRIPT_INSTRUCTION_CAP=2000000"}, 1,
       "too many Lua instructions"},
      {"a refused file", "print('never')", 0666, {}, 1, "other users may write it"},
      {"no JixQuit", "local f = assert(io.open('" + base + "ran.txt', 'w')) f:write('ran') f:close()", 0600, {}, 0,
       nullptr},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path runHome = home.Folder() / (std::string("run ") + c.name);
    fs::create_directory(runHome);
    const fs::path script = runHome / "script.lua";
    std::ofstream(script) << c.script << "\n";
    std::string log;
    const std::optional<int> status = Run(runHome, script, log, "-cfit", {}, c.mode, c.environment);
    ASSERT_TRUE(status.has_value()) << "still running at the deadline\n" << log;
    EXPECT_EQ(*status, c.status) << log;
    if (c.error != nullptr) {
      const std::string errors = log.substr(log.find("\nstderr:\n"));
      EXPECT_NE(errors.find(std::string("ERROR: ")), std::string::npos) << log;
      EXPECT_NE(errors.find(c.error), std::string::npos) << log;
      EXPECT_NE(ReadFile(runHome / "CommandLog.lua").find(c.error), std::string::npos) << log;
    }
  }
  EXPECT_EQ(ReadFile(home.Folder() / "ran.txt"), "ran");
}

}

// Unattended with -cf, the watcher keeps watching: each script written into the file runs, a
// failing one too, and only a script's quit ends the program (a -cfit run ends with its script).
TEST_F(CScriptEndToEndTest, AnUnattendedWatcherRunsEveryScriptUntilOneQuits)
{
  const fs::path runHome = home.Folder() / "watch";
  fs::create_directory(runHome);
  const fs::path script = runHome / "rc.lua";
  std::ofstream(script) << "-- nothing yet\n";
  const auto mark = [&](const std::string& name) {
    return "local f = assert(io.open('" + (runHome / name).string() + "', 'w')) f:write('ran') f:close()\n";
  };
  // Each version replaces the file (a new inode), as a program driving this one would write it.
  const auto write = [&](const std::string& text) {
    const fs::path next = runHome / "rc.next";
    std::ofstream(next) << text;
    chmod(next.c_str(), 0600);
    fs::rename(next, script);
  };
  const std::vector<std::pair<std::string, std::string>> steps{
      {"first", mark("first") + "local v = JixGet('Prefs.UndoHistorySize')\n"},
      {"second", mark("second") + "error('this one fails')\n"},
      {"third", mark("third") + "JixQuit()\n"}};
  std::size_t step = 0;
  auto lastWrite = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  std::string log;
  const std::optional<int> status = Run(
      runHome, script, log, "-cf",
      [&] {
        if (step < steps.size() && fs::exists(runHome / steps[step].first))
          ++step;
        // Written again until it runs: the first version the watcher sees is the one already there.
        if (step < steps.size() && std::chrono::steady_clock::now() - lastWrite > std::chrono::seconds(2)) {
          write(steps[step].second + "-- " + std::to_string(lastWrite.time_since_epoch().count()) + "\n");
          lastWrite = std::chrono::steady_clock::now();
        }
        return true;
      },
      0600, {"TALVO_UNATTENDED=1"});
  ASSERT_TRUE(status.has_value()) << "still running at the deadline\n" << log;
  EXPECT_EQ(*status, 0) << log;
  for (const auto& [name, text] : steps)
    EXPECT_TRUE(fs::exists(runHome / name)) << name << "\n" << log;
}
