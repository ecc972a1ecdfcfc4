// The start-up of the application core: the command log's steps, the command line's mesh and
// remote-control options, the post-initialisation commands and the view and selection queries.
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "lib/core/TaskConstants.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using apptest::CAppHarness;

// A missing file gives an empty string, so the tests first look for a line that must be there
// before they rely on one being absent.
std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- the command log

TEST(CAppStartupLogTest, StepsAreCommentLinesEachFollowedByOK)
{
  // Made before the harness, so the log is opened in the temporary folder.
  apptest::CTempHome home;
  CAppHarness h;
  ASSERT_TRUE(h.app.OpenCommandLog());
  h.app.StartupStep("Glut...", [] {});
  // A step without any work still gets its OK line. The line break in the title needs a second
  // comment mark, or the rest of the title would be read as Lua code when the log is run.
  h.app.StartupStep("Two\nlines...", {});
  bool ran = false;
  h.app.StartupStep("Work...", [&] { ran = true; });
  EXPECT_TRUE(ran);

  const std::string log = ReadFile(home.Folder() / "CommandLog.lua");
  const std::string header = "--TalvoUV " + NJIX::CTalvoUV::GetLibVersion() + " : Run Time ";
  ASSERT_EQ(log.rfind(header, 0), 0u) << log;
  // Skips the remainder of the header line, which holds the run time and differs from run to run.
  const std::string rest = log.substr(log.find('\n') + 1);
  EXPECT_EQ(rest, "--Glut...\n--OK.\n--Two\n--lines...\n--OK.\n--Work...\n--OK.\n");
}

TEST(CAppStartupLogTest, AStepThatThrowsLeavesItsLineWithoutOK)
{
  apptest::CTempHome home;
  CAppHarness h;
  ASSERT_TRUE(h.app.OpenCommandLog());
  // The step does not swallow the exception: the caller gets it and decides what happens to the
  // start-up.
  EXPECT_THROW(h.app.StartupStep("Misc creations...", [] { throw NJIX::CEx("Failed to load icon mosaic file"); }),
               NJIX::CEx);
  const std::string log = ReadFile(home.Folder() / "CommandLog.lua");
  EXPECT_NE(log.find("--Misc creations...\n"), std::string::npos);
  EXPECT_EQ(log.find("--OK."), std::string::npos);
}

TEST(CAppStartupLogTest, AnUnwritableDataFolderGivesNoLogAndStartUpGoesOn)
{
  apptest::CTempHome home;
  const std::string missing = (home.Folder() / "no" / "such").string();
  // Points HOME at a folder whose parent is missing as well, before the harness is built.
  setenv("HOME", missing.c_str(), 1);
  CAppHarness h;
  EXPECT_FALSE(h.app.OpenCommandLog());
  // With no log open, a step must still run without failing.
  h.app.StartupStep("Glut...", [] {});
  // Opening the log does not create the missing folders.
  EXPECT_FALSE(std::filesystem::exists(missing));
  // Nothing lands in the current folder either.
  EXPECT_FALSE(std::filesystem::exists("CommandLog.lua"));
}

// --- the command line

struct CImportCase {
  const char* name;
  bool noUVs;
  bool rescaleUV;
  std::vector<const char*> enabled;
  std::vector<const char*> disabled;
};

TEST(CAppCommandLineTest, TheMeshIsImportedWithTheSwitchesOfItsOptions)
{
  using namespace NJIX;
  // Without UVs, File.XYZ replaces File.XYZUVW and File.UVWProps. NormalizeUVW needs both -nu and
  // the rescale preference; with UVs in the file, the preference alone does not switch it on.
  const std::vector<CImportCase> cases = {
      {"with UVs", false, false, {"File.XYZUVW", "File.UVWProps", "File.ImportGroups"}, {"File.XYZ", "NormalizeUVW"}},
      {"with UVs, rescale on", false, true, {"File.XYZUVW", "File.UVWProps"}, {"File.XYZ", "NormalizeUVW"}},
      {"-nu", true, false, {"File.XYZ", "File.ImportGroups"}, {"File.XYZUVW", "File.UVWProps", "NormalizeUVW"}},
      {"-nu, rescale on", true, true, {"File.XYZ", "NormalizeUVW"}, {"File.XYZUVW", "File.UVWProps"}},
  };
  for (const CImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case, so no pending import is carried over from the one before.
    CAppHarness h;
    // Set before ApplyCommandLine, because the import's switches are worked out there from the
    // preferences.
    h.app.GetPrefs().SetBool("Load3D.RescaleUV") = c.rescaleUV;
    CApp::CCommandLine options;
    options.meshPath = "/meshes/a mesh.obj";
    options.noUVs = c.noUVs;
    h.app.ApplyCommandLine(options);
    const CRef& import = h.app.GetPendingImport();
    // Stops the test before a null reference would be followed below.
    ASSERT_TRUE(import);
    EXPECT_EQ(import->GetString("File.Path"), "/meshes/a mesh.obj");
    EXPECT_TRUE(import->GetBool("__Focus"));
    for (const char* key : c.enabled)
      EXPECT_TRUE(import->Enabled(key)) << key;
    for (const char* key : c.disabled)
      EXPECT_FALSE(import->Enabled(key)) << key;
  }
}

// Saves killed while writing leave temporary files; the next start removes the stale ones in every
// folder it writes to (the data folder, the auto-save folder, those of the recent files, the last
// file and the command line's mesh), and nothing elsewhere or still fresh.
TEST(CAppCommandLineTest, StartUpRemovesTheStaleTemporaryFilesOfKilledSaves)
{
  apptest::CTempHome home;
  namespace fs = std::filesystem;
  const fs::path root = home.Folder();
  for (const char* folder : {"meshes", "recent", "last", "autosave", "elsewhere"})
    fs::create_directory(root / folder);
  const auto make = [](const fs::path& path, bool old) {
    std::ofstream(path) << "partial";
    if (old) {
      // The first entry is the access time, which is left alone; the second sets the modification
      // time back by 3600 seconds, one hour, so that the file counts as stale.
      const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return path;
  };
  // One old file for each folder that is searched. The names start with .talvo_, carry the
  // target's name and two numbers, and end in .part or .fbxpart, so both endings are covered.
  const std::vector<fs::path> stale = {
      make(root / ".talvo_.TalvoUVPreferences.0.3.33.txt_99_0.part", true),
      make(root / "meshes" / ".talvo_a mesh.obj_12_3.part", true),
      make(root / "recent" / ".talvo_r.fbx_12_4.fbxpart", true),
      make(root / "last" / ".talvo_l.obj_12_5.part", true),
      make(root / "autosave" / ".talvo_AutoSave_1.fbx_12_6.fbxpart", true),
  };
  // Each file fails one condition: the first is fresh, the second lies in a folder that nothing
  // refers to, and the third is old but is the mesh itself, without a temporary name.
  const std::vector<fs::path> kept = {
      make(root / "meshes" / ".talvo_a mesh.obj_12_7.part", false),
      make(root / "elsewhere" / ".talvo_e.obj_12_8.part", true),
      make(root / "meshes" / "a mesh.obj", true),
  };
  CAppHarness h;
  CAppPrefs& prefs = h.app.GetPrefs();
  // The folders to search come from these preferences and from the mesh path, so they have to be
  // set before ApplyCommandLine, which does the removal.
  prefs.PutNewRecentPath((root / "recent" / "r.fbx").string());
  prefs.SetString("LastLoadedFile") = (root / "last" / "l.obj").string();
  prefs.SetString("AutoSave.FolderPath") = (root / "autosave").string();
  CApp::CCommandLine options;
  options.meshPath = (root / "meshes" / "a mesh.obj").string();
  h.app.ApplyCommandLine(options);
  for (const fs::path& path : stale)
    EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept)
    EXPECT_TRUE(fs::exists(path)) << path;
}

TEST(CAppCommandLineTest, NoMeshLeavesThePendingImportEmpty)
{
  CAppHarness h;
  h.app.ApplyCommandLine(CApp::CCommandLine{});
  EXPECT_FALSE(h.app.GetPendingImport());
}

struct CRemoteCase {
  const char* name;
  // Optional, so that an option that was not given differs from one given with an empty path.
  std::optional<std::string> cf, cfi, cfit;
  std::string varsPath;
  bool immediate;
};

TEST(CAppCommandLineTest, OnlyTheFirstRemoteControlOptionCountsAndNoneTouchesThePreferences)
{
  // The order of precedence is -cf, -cfi, -cfit. A losing option has no effect at all: with -cf
  // and -cfi together the path is a.lua and the immediate flag stays off.
  const std::vector<CRemoteCase> cases = {
      {"none", {}, {}, {}, "", false},
      {"-cf", "a.lua", {}, {}, "a.lua", false},
      {"-cfi", {}, "b.lua", {}, "b.lua", true},
      {"-cfit", {}, {}, "c.lua", "c.lua", true},
      {"-cf beats -cfit", "a.lua", {}, "c.lua", "a.lua", false},
      {"-cf beats -cfi", "a.lua", "b.lua", {}, "a.lua", false},
      {"-cfi beats -cfit", {}, "b.lua", "c.lua", "b.lua", true},
  };
  for (const CRemoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAppHarness h;
    CApp::CCommandLine options;
    options.commandFile = c.cf;
    options.commandFileImmediate = c.cfi;
    options.commandFileImmediateTemp = c.cfit;
    h.app.ApplyCommandLine(options);
    const CAppPrefs& prefs = h.app.GetPrefs();
    const CAppVars& vars = h.app.GetVars();
    // A path of the command line is for this run: stored, it would run unasked at the next start.
    EXPECT_EQ(prefs.GetString("RemoteControlFilePath"), "");
    EXPECT_FALSE(prefs.GetBool("RemoteControlFileMonitoringOn"));
    EXPECT_EQ(vars.GetString("RemoteControlFile.Path"), c.varsPath);
    EXPECT_EQ(vars.GetBool("RemoteControlFile.ImmediateOn"), c.immediate);
    // The watcher must use the same path as the variables, or be left with none.
    EXPECT_EQ(h.app.GetCommandWatcher().FilePath(), c.varsPath);
  }
}

TEST(CAppCommandLineTest, TheStoredRemoteControlFileIsArmedOnlyWhenTheUserSaysYes)
{
  struct CCase {
    const char* name;
    bool stored;
    bool monitoring;
    bool unattended;
    std::optional<std::string> commandLine;
    CAppPort::ANSWERS answer;
    // Kept apart from armed, because a "no" is asked but not armed, while the later cases must not
    // even show the question.
    bool asked;
    bool armed;
  };
  // The question needs a stored path, monitoring switched on, a user present and no file from the
  // command line. The cases that break one of these all answer yes, so a question asked by mistake
  // would arm the file and be noticed.
  const std::vector<CCase> cases = {
      {"yes", true, true, false, {}, CAppPort::ANSWER_YES, true, true},
      {"no", true, true, false, {}, CAppPort::ANSWER_NO, true, false},
      {"unattended", true, true, true, {}, CAppPort::ANSWER_YES, false, false},
      {"command line wins", true, true, false, "mine.lua", CAppPort::ANSWER_YES, false, false},
      {"monitoring off", true, false, false, {}, CAppPort::ANSWER_YES, false, false},
      {"nothing stored", false, true, false, {}, CAppPort::ANSWER_YES, false, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAppHarness h;
    h.port.answer = c.answer;
    CAppPrefs& prefs = h.app.GetPrefs();
    if (c.stored)
      prefs.SetString("RemoteControlFilePath") = "/studio/remote.lua";
    prefs.SetBool("RemoteControlFileMonitoringOn") = c.monitoring;
    CApp::CCommandLine options;
    options.commandFile = c.commandLine;
    // Comes before the confirmation, which has to know whether the command line already named a
    // file.
    h.app.ApplyCommandLine(options);
    EXPECT_EQ(h.app.ConfirmStoredRemoteControl(c.unattended), c.armed);
    const std::vector<std::string> events = h.port.Events();
    // The question must also show the stored path, so that the user can see which file is about to
    // be watched.
    const bool asked = std::any_of(events.begin(), events.end(), [](const std::string& e) {
      return e.rfind("Ask Remote Control File: ", 0) == 0 && e.find("/studio/remote.lua") != std::string::npos;
    });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(h.app.GetCommandWatcher().IsStoredPathArmed(), c.armed);
    // When the stored file is not armed, the watcher keeps the command line's path, or has none if
    // there was no such option.
    EXPECT_EQ(h.app.GetCommandWatcher().FilePath(),
              c.armed ? "/studio/remote.lua" : c.commandLine.value_or(""));
  }
}

// --- post-initialisation

struct CPosted {
  JIXIDS id;
  NJIX::CRef params;
};

// A harness with the real command definitions whose builder only records what was posted.
class CAppPostInitTest : public ::testing::Test {
protected:
  CAppPostInitTest()
  {
    h.app.RegisterFeatures();
    // Set after the features are registered, so the definitions are the real ones. The queue calls
    // the builder when it reaches a command, not when the command is posted, so the records appear
    // during a drain. The null reference it returns means that no command is carried out.
    h.app.GetHandler().SetCommandBuilder([this](JIXIDS id, NJIX::CRef params) {
      posted.push_back({id, params});
      return NJIX::CRef();
    });
  }
  CAppHarness h;
  std::vector<CPosted> posted;
};

TEST_F(CAppPostInitTest, QueuesTheTexturesThenTheCommandLineMeshThenStartsTheWatcher)
{
  h.app.GetPrefs().SetInt("Viewport.CheckBoard.Resolution") = 512;
  h.app.GetPrefs().SetInt("Viewport.CheckBoard.TileCount") = 8;
  h.app.GetPrefs().SetString("Viewport.GridTexturePath") = "/grids/mine.png";
  CApp::CCommandLine options;
  options.meshPath = "cube.obj";
  h.app.ApplyCommandLine(options);
  int watcherStarts = 0;
  // Takes the place of the real start, so the test can count the calls and look at the queue at
  // that moment.
  h.app.SetWatcherStart([&] {
    ++watcherStarts;
    // The watcher starts once the commands are queued, before any of them ran.
    EXPECT_TRUE(posted.empty());
  });

  EXPECT_FALSE(h.app.GetCommandWatcher().IsRunning());
  h.app.OnPostInit();
  EXPECT_EQ(watcherStarts, 1);
  // The watcher counts as running although the replacement function started nothing itself.
  EXPECT_TRUE(h.app.GetCommandWatcher().IsRunning());
  ASSERT_TRUE(h.Drain());
  // The order matters as well as the number: the two textures come before the mesh.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].id, JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE);
  EXPECT_EQ(posted[0].params->GetInt("Resolution"), 512);
  EXPECT_EQ(posted[0].params->GetInt("Repetition"), 8);
  EXPECT_EQ(posted[1].id, JIXID_CMD_LOAD_GRID_TEXTURE);
  // This command's parameter is the path itself and not a table, so it is read without a key.
  EXPECT_EQ(posted[1].params->GetString(), "/grids/mine.png");
  EXPECT_EQ(posted[2].id, JIXID_CMD_LOAD);
  EXPECT_EQ(posted[2].params->GetString("File.Path"), "cube.obj");
  EXPECT_TRUE(posted[2].params->GetBool("__Focus"));
  // All three are logged as replayable lines.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN).size(), 3u);
}

TEST_F(CAppPostInitTest, WithoutAMeshOnlyTheTwoTexturesAreQueued)
{
  // No ApplyCommandLine call here: OnPostInit has to cope with a pending import that was never
  // set.
  h.app.OnPostInit();
  ASSERT_TRUE(h.Drain());
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].id, JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE);
  EXPECT_EQ(posted[1].id, JIXID_CMD_LOAD_GRID_TEXTURE);
}

TEST_F(CAppPostInitTest, StartupCommandsLoadThePreferencesInitTheLibraryAndPublishTheTree)
{
  apptest::CTempHome home;
  // Must come through to the library's initialisation. The recording builder carries nothing out,
  // so the posted loading of the preferences does not put the default back.
  h.app.GetPrefs().SetInt("UndoHistorySize") = 17;
  // The table has bare command names as keys; they are stored in the preferences under "Hotkeys.",
  // as the check further down shows.
  NJIX::CVal hotkeys(NJIX::VT_TABLE);
  hotkeys.Add("JIXID_UNDO_UI", NJIX::CRef("Ctrl-Z"));
  h.app.RunStartupCommands(&hotkeys);
  // Waited for: nothing is left in the queue when it returns.
  EXPECT_FALSE(h.app.IsBusy());
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].id, JIXID_CMD_LOAD_PREFS);
  EXPECT_EQ(posted[1].id, JIXID_CMD_INIT_LIB);
  EXPECT_EQ(posted[1].params->GetInt("UndoHistorySize"), 17);
  EXPECT_EQ(posted[2].id, JIXID_CMD_SET);
  EXPECT_EQ(posted[2].params->GetString("Path"), "");
  EXPECT_EQ(h.app.GetPrefs().GetString("Hotkeys.JIXID_UNDO_UI"), "Ctrl-Z");
  // The library's initialisation is not logged; the other two are.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN).size(), 2u);
}

TEST_F(CAppPostInitTest, StartupMessagesNameTheToolkitTheFolderAndTheReadyState)
{
  h.app.LogStartupMessages("3.2.2.0");
  const std::vector<std::string> lines = h.port.LinesOf(CAppPort::LOG_COMMENT);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "wxWidgets Version: 3.2.2.0");
  EXPECT_EQ(lines.back(), "TalvoUV " + NJIX::CTalvoUV::GetLibVersion() + " is ready");
  // Compares the beginning only, since the folder depends on where the tests are run.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("Current Directory: /", 0) == 0; }),
            lines.end());
}

// --- view and selection queries

TEST(CAppViewQueriesTest, EvtToVPFollowsTheLayoutThenTheWindow)
{
  struct CCase {
    int layout;
    std::optional<int> window;
    int expected;
  };
  // Layout 0 shows both viewports, so the window decides: 334 gives 3D, 335 gives UV, and any
  // other or none gives both. Layouts 1 and 2 show one viewport, 3D and UV, and the window no
  // longer matters: layout 2 with 334 still gives UV.
  const std::vector<CCase> cases = {
      {0, 334, CApp::VIEWPORT_3D}, {0, 335, CApp::VIEWPORT_UV}, {0, 48, CApp::VIEWPORT_BOTH},
      {0, {}, CApp::VIEWPORT_BOTH}, {2, 334, CApp::VIEWPORT_UV},  {2, {}, CApp::VIEWPORT_UV},
      {1, 335, CApp::VIEWPORT_3D},  {1, 48, CApp::VIEWPORT_3D},
  };
  CAppHarness h;
  for (const CCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.layout) + " " + (c.window ? std::to_string(*c.window) : "none"));
    h.app.GetVars().SetInt("Layout.ViewportsMode") = c.layout;
    EXPECT_EQ(h.app.EvtToVP(c.window), c.expected);
  }
}

TEST(CAppViewQueriesTest, WorkingSetStringsJoinTheNamesOfTheFlags)
{
  // The queries are static yet read this application's variables, so the harness has to be alive
  // while they run.
  CAppHarness h;
  EXPECT_EQ(CApp::GetWorkingSetString(CApp::VIEWPORT_3D, false, false), "Visible");
  h.app.GetVars().SetString("Viewport.Viewport3D.WorkingSet") = "Visible&Flat";
  h.app.GetVars().SetString("Viewport.ViewportUV.WorkingSet") = "Visible&Flat";
  EXPECT_EQ(CApp::GetWorkingSetString(CApp::VIEWPORT_BOTH, false, false), "Visible&Flat");
  // The stored set lacks the selection, so the forced flag adds it. It lands between the other two
  // names, which shows that the string is built in a fixed order and not by appending.
  EXPECT_EQ(CApp::GetWorkingSetString(CApp::VIEWPORT_UV, true, true), "Visible&Selected&Flat");
  // Forcing the selection means nothing to a query that ignores it.
  EXPECT_EQ(CApp::GetWorkingSetString(CApp::VIEWPORT_UV, false, true), "Visible&Flat");
}

TEST(CAppViewQueriesTest, NonEmptySelectionOnAnEmptyMeshIsFalse)
{
  // No mesh has been loaded, so there are no islands that could be selected.
  CAppHarness h;
  h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
  EXPECT_FALSE(CApp::NonEmptySelection(CApp::VIEWPORT_UV, false));
  EXPECT_FALSE(CApp::NonEmptySelection(CApp::VIEWPORT_BOTH, true));
}

TEST(CAppViewQueriesTest, TheUserCentreWinsOnlyInUserCentreMode)
{
  CAppHarness h;
  CApp::CTransformFit fit;
  // The four coordinates used here all differ, so a swapped axis or the wrong source would show.
  // They are exact in binary, which makes the plain comparisons below valid.
  fit.center = NJIX::CVector2(0.5, 0.125);
  h.app.SetTransformFit(fit);
  h.app.GetVars().SetDouble("Transform.UserCenterU") = 0.25;
  h.app.GetVars().SetDouble("Transform.UserCenterV") = 0.75;

  h.app.SetEditMode().SetInt("CenterMode") = CEditMode::CENTER_USER;
  EXPECT_EQ(h.app.GetTransformCenter().x, 0.25);
  EXPECT_EQ(h.app.GetTransformCenter().y, 0.75);
  // The user's centre is still stored but must be ignored now, which brings back the centre of the
  // fit.
  h.app.SetEditMode().SetInt("CenterMode") = CEditMode::CENTER_BOX;
  EXPECT_EQ(h.app.GetTransformCenter().x, 0.5);
  EXPECT_EQ(h.app.GetTransformCenter().y, 0.125);
}

}
