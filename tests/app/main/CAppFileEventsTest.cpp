/*
 * Checks how file events of the user interface become load, save, texture and quit commands. A
 * test sets preferences and the answers of the fake dialogs, sends an event, drains the queue, and
 * then looks at the posted commands, the boxes and the recent list. The commands are mostly
 * answered by the harness with a chosen outcome, since much of the behaviour depends on whether a
 * load or save succeeded; a few tests put in the program's own commands instead. The path to act
 * on usually comes from the LastLoadedFile preference, so it has to be set before the event is
 * sent.
 */
#include "tests/app/AppHome.h"
#include "tests/app/main/FileEventFixtures.h"
#include "tests/lib/SharedFixtures.h"

#include "app/base/CAppPrefs.h"
#include "app/base/CAppVars.h"
#include "app/commands/NCommandTable.h"
#include "lib/io/CMeshIOFBX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using apptest::CFakeFileDialogs;
using apptest::CFileEventHarness;
using apptest::EAnswer;

namespace {

// Holds one harness, which Fresh replaces between the cases of a table. References into the
// application, its preferences or its dialogs must therefore be fetched anew after Fresh, which is
// why the helpers look them up on each call.
class CAppFileEventsTest : public ::testing::Test {
public:
  // Saving needs a mesh with polygons, otherwise it ends in a box and posts nothing, so each test
  // starts with a cube.
  CAppFileEventsTest() { h->LoadMesh(NJIX::NFixtures::Cube()); }

  // A new application: the old one goes first (one data tree at a time).
  void Fresh()
  {
    // Assigning alone would build the new harness while the old one is still alive. The cube is
    // not loaded again here, so cases that save call LoadMesh after Fresh.
    h.reset();
    h = std::make_unique<CFileEventHarness>();
  }
  CAppPrefs& Prefs() { return CAppData::GetPrefs(); }
  CFakeFileDialogs& Dialogs() { return *h->dialogs; }
  // Runs the event and steps the queue (and what follows the commands) until all is done.
  void Run(int id)
  {
    // OnFileEvent returns true for an id it handles, even when the user cancels the dialog, and
    // false for an id that is not a file event.
    EXPECT_TRUE(h->app.OnFileEvent(id));
    EXPECT_TRUE(h->Drain());
  }
  std::vector<std::string> BoxTitles() const
  {
    std::vector<std::string> titles = h->port.BoxTitles();
    // Boxes without a title are left out, so the tests compare only the titled ones.
    titles.erase(std::remove(titles.begin(), titles.end(), ""), titles.end());
    return titles;
  }
  bool Logged(const std::string& start) const
  {
    for (const auto& line : h->port.LinesOf(CAppPort::LOG_PLAIN))
      if (line.rfind(start, 0) == 0)
        return true;
    return false;
  }

  std::unique_ptr<CFileEventHarness> h = std::make_unique<CFileEventHarness>();
};

}

// Covers the static path helpers, which need no event: cleaning a given path, taking its
// extension, and forming the name a save proposes.
TEST_F(CAppFileEventsTest, PathsNamesAndExtensions)
{
  struct CCase {
    const char* given;
    const char* cleaned;
    const char* extension;
  };
  // Cleaning strips enclosing quotes and turns backslashes into slashes, but keeps blanks and
  // upper case. Only a dot in the last part of the path starts an extension, so "/dir.v2/mesh" has
  // none, and "name.tar.obj" has just "obj".
  const CCase cases[] = {
      {"C:\\my meshes\\a b.obj", "C:/my meshes/a b.obj", "obj"},
      {"\"/tmp/x y.FBX\"", "/tmp/x y.FBX", "FBX"},
      {"/dir.v2/mesh", "/dir.v2/mesh", ""},
      {"\"\"", "", ""},
      {"name.tar.obj", "name.tar.obj", "obj"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string cleaned = CApp::CleanPath(c.given);
    EXPECT_EQ(cleaned, c.cleaned);
    EXPECT_EQ(CApp::FileExtension(cleaned), c.extension);
  }

  struct CNameCase {
    const char* lastLoaded;
    const char* suffix;
    const char* name;
  };
  // The suffix goes between name and extension: "/m/a.obj" with "_uv" gives "/m/a_uv.obj". One
  // case has a suffix longer than the name, which must not upset the test for a suffix already
  // present. With no loaded file the result stays empty.
  const CNameCase names[] = {
      {"/m/a.obj", "", "/m/a.obj"},
      {"/m/a.obj", "_uv", "/m/a_uv.obj"},
      // The saved file becomes the last loaded one: the next save does not add the suffix again.
      {"/m/a_uv.obj", "_uv", "/m/a_uv.obj"},
      {"/m/a.fbx", "_longer_than_the_base", "/m/a_longer_than_the_base.fbx"},
      {"", "_uv", ""},
  };
  for (const CNameCase& c : names) {
    SCOPED_TRACE(std::string(c.lastLoaded) + " + " + c.suffix);
    EXPECT_EQ(CApp::DefaultSaveName(c.lastLoaded, c.suffix), c.name);
  }
}

TEST_F(CAppFileEventsTest, LoadsPostTheirPathWithOrWithoutUVs)
{
  // The functions take the fixture as an argument because the harness is replaced before each
  // case; they reach the current one only when called.
  struct CCase {
    const char* name;
    std::function<void(CAppFileEventsTest&)> setUp;
    std::function<void(CAppFileEventsTest&)> event;
    const char* path; // "" when nothing is to be posted
    bool withUV;
    const char* boxTitle; // "" for none
  };
  const auto event = [](int id) { return [id](CAppFileEventsTest& t) { t.h->app.OnFileEvent(id); }; };
  const auto lastLoaded = [](const char* path) {
    return [path](CAppFileEventsTest& t) { t.Prefs().SetString("LastLoadedFile") = path; };
  };
  const auto recent = [](std::vector<std::string> paths, bool open3D) {
    return [paths, open3D](CAppFileEventsTest& t) {
      // The list is filled up with empty entries to its full length, so a case needs to name only
      // the first few. Choosing an entry that is empty must then post nothing.
      std::vector<std::string> full = paths;
      full.resize(CAppPrefs::kRecentPathCount);
      t.Prefs().SetStrings("RecentPaths") = full;
      t.Prefs().SetBool("RecentListOpen3D") = open3D;
    };
  };
  const auto clipboard = [](std::optional<std::string> text) {
    return [text](CAppFileEventsTest& t) { t.Dialogs().clipboard = text; };
  };
  const auto opened = [](std::optional<std::string> path) {
    return [path](CAppFileEventsTest& t) { t.Dialogs().openAnswer = path; };
  };
  // Two clipboard cases differ on purpose: a clipboard that opens but holds no text brings up a
  // box, while one that does not open (nullopt) passes without any. A recent entry loads with UVs
  // unless the RecentListOpen3D preference is set.
  const CCase cases[] = {
      {"reload keeps blanks, turns backslashes", lastLoaded("C:\\my meshes\\a b.obj"), event(JIXID_RELOAD_UI),
       "C:/my meshes/a b.obj", false, ""},
      {"reload with UVs", lastLoaded("C:\\my meshes\\a b.obj"), event(JIXID_RELOAD_UV_UI), "C:/my meshes/a b.obj",
       true, ""},
      {"reload without a loaded file", lastLoaded(""), event(JIXID_RELOAD_UI), "", false, ""},
      {"clipboard path in quotes", clipboard("\"/tmp/x y.obj\""), event(JIXID_LOAD_UV_CLIPBOARD_FILE_UI),
       "/tmp/x y.obj", true, ""},
      {"clipboard without text", clipboard(""), event(JIXID_LOAD_UV_CLIPBOARD_FILE_UI), "", false,
       "Load UV failed."},
      {"clipboard that does not open", clipboard(std::nullopt), event(JIXID_LOAD_UV_CLIPBOARD_FILE_UI), "", false,
       ""},
      {"recent entry", recent({"/r/0.obj", "/r/1.obj"}, false), event(JIXID_LOAD_RECENT_1_UI), "/r/1.obj", true, ""},
      {"recent entry opened in 3D", recent({"/r/0.obj", "/r/1.obj"}, true), event(JIXID_LOAD_RECENT_0_UI),
       "/r/0.obj", false, ""},
      {"empty recent entry", recent({"/r/0.obj"}, false), event(JIXID_LOAD_RECENT_3_UI), "", false, ""},
      {"open dialog", opened("/o/a.fbx"), event(JIXID_LOAD_FILE_SELECTOR_UI), "/o/a.fbx", false, ""},
      {"open dialog with UVs", opened("/o/a.fbx"), event(JIXID_LOAD_UV_FILE_SELECTOR_UI), "/o/a.fbx", true, ""},
      {"open dialog cancelled", opened(std::nullopt), event(JIXID_LOAD_UV_FILE_SELECTOR_UI), "", false, ""},
      {"dropped file", lastLoaded("/before.obj"),
       [](CAppFileEventsTest& t) { t.h->app.LoadDroppedFile("D:\\in\\drop.fbx"); }, "D:/in/drop.fbx", true, ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.setUp(*this);
    // Taken after the set-up, since that may fill the list itself. A case that posts nothing must
    // leave the list exactly like this.
    const std::vector<std::string> recentBefore = h->Recent();
    c.event(*this);
    ASSERT_TRUE(h->Drain());
    EXPECT_EQ(BoxTitles(), std::string(c.boxTitle).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.boxTitle});
    if (std::string(c.path).empty()) {
      EXPECT_TRUE(h->posted.empty());
      EXPECT_EQ(h->Recent(), recentBefore);
      continue;
    }
    ASSERT_EQ(h->PostedIds(), std::vector<JIXIDS>{JIXID_CMD_LOAD});
    const NJIX::CRef params = h->Params(JIXID_CMD_LOAD);
    EXPECT_EQ(params->GetString("File.Path"), c.path);
    // The two modes exclude each other: a load asks either for positions with UVs or for positions
    // alone.
    EXPECT_EQ(params->Enabled("File.XYZUVW"), c.withUV);
    EXPECT_EQ(params->Enabled("File.XYZ"), !c.withUV);
    EXPECT_TRUE(params->Enabled("File.ImportGroups"));
    EXPECT_TRUE(params->Enabled("__Focus"));
    EXPECT_TRUE(Logged("JixLoad("));
    EXPECT_EQ(h->Recent().front(), c.path);
    EXPECT_EQ(h->port.menuLabels[JIXID_LOAD_RECENT_0_UI], c.path);
  }
}

// Sends one reload without UVs and one with them under the same preferences, so the options that
// depend on the kind of load can be told apart.
TEST_F(CAppFileEventsTest, LoadOptionsFollowThePreferences)
{
  Prefs().SetString("LastLoadedFile") = "/m/a.fbx";
  Prefs().SetString("Import.UpAxis") = "z";
  Prefs().SetBool("File.FBX.UseUVSetNames") = true;
  Prefs().SetBool("Load3D.RescaleUV") = true;
  Prefs().SetBool("File.ExportImportIslandData") = false;
  Run(JIXID_RELOAD_UI);
  Run(JIXID_RELOAD_UV_UI);
  ASSERT_EQ(h->posted.size(), 2u);
  for (const auto& one : h->posted) {
    EXPECT_EQ(one.params->GetString("File.UpAxis"), "z");
    EXPECT_TRUE(one.params->Enabled("File.FBX.UseUVSetNames"));
  }
  const NJIX::CRef without = h->posted[0].params;
  const NJIX::CRef with = h->posted[1].params;
  // Load3D.RescaleUV counts only for the load without UVs; the load with UVs must not be
  // normalized although the preference is on.
  EXPECT_TRUE(without->Enabled("NormalizeUVW"));
  EXPECT_FALSE(with->Enabled("NormalizeUVW"));
  EXPECT_FALSE(with->Enabled("File.UVWProps"));

  // Defaults: Y up is not passed, island data comes with the UVs.
  Fresh();
  Prefs().SetString("LastLoadedFile") = "/m/a.fbx";
  Run(JIXID_RELOAD_UV_UI);
  const NJIX::CRef defaults = h->Params(JIXID_CMD_LOAD);
  // Either form is accepted, a missing key or an explicit "y", since both leave Y as the up axis.
  EXPECT_TRUE(!defaults->Exists("File.UpAxis") || defaults->GetString("File.UpAxis") == "y");
  EXPECT_TRUE(defaults->Enabled("File.UVWProps"));
  EXPECT_FALSE(defaults->Enabled("File.FBX.UseUVSetNames"));
}

TEST_F(CAppFileEventsTest, OnlyALoadThatSucceededEntersTheRecentList)
{
  const std::vector<std::string> listed{"/r/0.obj", "/r/1.obj", "/r/2.obj", "/r/3.obj"};
  struct CCase {
    EAnswer answer;
    const char* path;
    std::vector<std::string> head; // the first four entries afterwards
  };
  // A new path goes to the front and moves the rest down by one. A path already listed moves to
  // the front without leaving a second entry: "/r/3.obj" goes from fourth to first. After a
  // failure, by box or by script error, the order is unchanged.
  const CCase cases[] = {
      {EAnswer::WRITTEN, "/new.obj", {"/new.obj", "/r/0.obj", "/r/1.obj", "/r/2.obj"}},
      {EAnswer::WRITTEN, "/r/3.obj", {"/r/3.obj", "/r/0.obj", "/r/1.obj", "/r/2.obj"}},
      {EAnswer::ERROR_BOX, "/missing.obj", listed},
      {EAnswer::SCRIPT_ERROR, "/missing.obj", listed},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(std::string(AnswerName(c.answer)) + " " + c.path);
    Fresh();
    std::vector<std::string> recent = listed;
    recent.resize(CAppPrefs::kRecentPathCount);
    Prefs().SetStrings("RecentPaths") = recent;
    Prefs().SetString("LastLoadedFile") = c.path;
    h->loadAnswer = c.answer;
    Run(JIXID_RELOAD_UV_UI);
    ASSERT_EQ(h->PostedIds(), std::vector<JIXIDS>{JIXID_CMD_LOAD});
    const std::vector<std::string> after = h->Recent();
    // Only the first four entries are compared; the list was filled up to its full length with
    // empty ones.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4), c.head);
    // The menu has to agree with the list in the failing cases too, where it still names
    // "/r/0.obj".
    EXPECT_EQ(h->port.menuLabels[JIXID_LOAD_RECENT_0_UI], c.head.front());
  }

  // A dropped file that does not load leaves the current file as it was: a save goes there still.
  Fresh();
  Prefs().SetString("LastLoadedFile") = "/m/current.obj";
  h->loadAnswer = EAnswer::ERROR_BOX;
  h->app.LoadDroppedFile("/in/broken.obj");
  ASSERT_TRUE(h->Drain());
  EXPECT_EQ(h->Params(JIXID_CMD_LOAD)->GetString("File.Path"), "/in/broken.obj");
  EXPECT_EQ(Prefs().GetString("LastLoadedFile"), "/m/current.obj");
  EXPECT_EQ(h->Recent().front(), "");
}

TEST_F(CAppFileEventsTest, ALoadThatTheProgramCannotRunLeavesTheRecentListAlone)
{
  // The program's own command table, whatever its load command answers (a report or a mesh).
  h->factories[JIXID_CMD_LOAD] = [](const NJIX::CRef& params) { return NCommandTable::Build(JIXID_CMD_LOAD, params); };
  Prefs().SetString("LastLoadedFile") = "/does/not/exist.obj";
  Run(JIXID_RELOAD_UV_UI);
  EXPECT_NE(h->Recent().front(), "/does/not/exist.obj");
}

TEST_F(CAppFileEventsTest, SavesPostTheirNameAndOptions)
{
  // The expected descriptors are taken from the FBX library wrapper at run time, so the cases do
  // not depend on which writers it offers.
  const std::vector<std::string> writers =
      NJIX::CMeshIOFBX::GetAvailableExportFileDescriptors(CApp::ExcludedExtensions());
  ASSERT_FALSE(writers.empty());
  struct CCase {
    const char* name;
    int id;
    const char* lastLoaded;
    const char* suffix;
    const char* fbxVersion;
    // Read only by the Save As cases. There nullopt means that the user cancelled, so nothing may
    // be posted.
    std::optional<CAppFileDialogs::CSaveChoice> dialog;
    const char* saved; // "" when nothing is to be posted
    const char* compatibility;
    std::string descriptor;
  };
  // The filter number in a Save As choice counts OBJ as 0 and the FBX writers from 1, so 1 is
  // writers.front() and writers.size() is writers.back(). One more than that names no writer, and
  // the save goes on without a descriptor. A name without an extension gets the one of its filter,
  // and the dot in "/out.d/e" does not count as one. A new version keeps the width of the number,
  // 007 to 008, and starts at 001 where there is none.
  const CCase cases[] = {
      {"save under the loaded name", JIXID_SAVE_LOADED_NAME_UI, "/m/a.obj", "", "", {}, "/m/a.obj", "", ""},
      {"save with a suffix", JIXID_SAVE_LOADED_NAME_UI, "/m/a.obj", "_uv", "", {}, "/m/a_uv.obj", "", ""},
      {"suffix already there", JIXID_SAVE_LOADED_NAME_UI, "/m/a_uv.obj", "_uv", "", {}, "/m/a_uv.obj", "", ""},
      {"new version of 007", JIXID_SAVE_INCREMENT_UI, "/m/a007.obj", "", "", {}, "/m/a008.obj", "", ""},
      {"first version", JIXID_SAVE_INCREMENT_UI, "/m/a.obj", "", "", {}, "/m/a001.obj", "", ""},
      {"FBX with a version", JIXID_SAVE_LOADED_NAME_UI, "/m/a.fbx", "", "FBX201400", {}, "/m/a.fbx", "FBX201400",
       ""},
      {"OBJ ignores the FBX version", JIXID_SAVE_LOADED_NAME_UI, "/m/a.obj", "", "FBX201400", {}, "/m/a.obj", "",
       ""},
      {"save as", JIXID_SAVE_AS_UI, "/m/a.obj", "", "", CAppFileDialogs::CSaveChoice{"C:\\out\\b.fbx", int(writers.size())},
       "C:/out/b.fbx", "", writers.back()},
      {"save as with a filter the list does not hold", JIXID_SAVE_AS_UI, "/m/a.obj", "", "",
       CAppFileDialogs::CSaveChoice{"/out/c.fbx", int(writers.size()) + 1}, "/out/c.fbx", "", ""},
      {"save as OBJ", JIXID_SAVE_AS_UI, "/m/a.fbx", "", "", CAppFileDialogs::CSaveChoice{"/out/d.obj", 0},
       "/out/d.obj", "", ""},
      {"save as OBJ without an extension", JIXID_SAVE_AS_UI, "/m/a.fbx", "", "",
       CAppFileDialogs::CSaveChoice{"/out.d/e", 0}, "/out.d/e.obj", "", ""},
      {"save as FBX without an extension", JIXID_SAVE_AS_UI, "/m/a.obj", "", "",
       CAppFileDialogs::CSaveChoice{"/out/f", 1}, "/out/f.fbx", "", writers.front()},
      {"save as cancelled", JIXID_SAVE_AS_UI, "/m/a.obj", "", "", std::nullopt, "", "", ""},
      {"nothing loaded from a file", JIXID_SAVE_LOADED_NAME_UI, "", "", "", {}, "", "", ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    h->LoadMesh(NJIX::NFixtures::Cube());
    Prefs().SetString("LastLoadedFile") = c.lastLoaded;
    Prefs().SetString("FileSuffix") = c.suffix;
    Prefs().SetString("File.FBX.Version") = c.fbxVersion;
    Dialogs().saveAnswer = c.dialog;
    Run(c.id);
    EXPECT_TRUE(BoxTitles().empty());
    if (std::string(c.saved).empty()) {
      EXPECT_TRUE(h->posted.empty());
      continue;
    }
    ASSERT_EQ(h->PostedIds(), std::vector<JIXIDS>{JIXID_CMD_SAVE});
    const NJIX::CRef params = h->Params(JIXID_CMD_SAVE);
    EXPECT_EQ(params->GetString("File.Path"), c.saved);
    // A key that was not passed counts as an empty text, which lets one comparison cover both the
    // cases with an option and those without.
    EXPECT_EQ(params->Exists("File.FBX.Compatibilty") ? params->GetString("File.FBX.Compatibilty") : "",
              c.compatibility);
    EXPECT_EQ(params->Exists("File.FBX.FormatDescriptor") ? params->GetString("File.FBX.FormatDescriptor") : "",
              c.descriptor);
    EXPECT_TRUE(params->Enabled("File.UVWProps"));
    EXPECT_FALSE(params->Enabled("__DontUpdateGUIFilePath"));
    EXPECT_TRUE(Logged("JixSave("));
    // Saved files enter the recent list and its menu just as loaded ones do.
    EXPECT_EQ(h->Recent().front(), c.saved);
    EXPECT_EQ(h->port.menuLabels[JIXID_LOAD_RECENT_0_UI], c.saved);
  }
}

TEST_F(CAppFileEventsTest, SaveAsOpensBesideTheLoadedFileOnItsWriter)
{
  const std::set<std::string>& excluded = CApp::ExcludedExtensions();
  // The extension is in upper case here while the writer is looked up by "fbx", so the choice of
  // the filter must not depend on case.
  Prefs().SetString("LastLoadedFile") = "/models/ship.FBX";
  Prefs().SetBool("File.FBX.PartialUVSets") = true;
  Prefs().SetBool("File.FBX.DeleteUnusedUVSets") = true;
  Dialogs().saveAnswer = CAppFileDialogs::CSaveChoice{"/models/ship2.fbx", 0};
  Run(JIXID_SAVE_AS_UI);
  const int byExt = NJIX::CMeshIOFBX::GetExportFileDescriptorIndexByExt(excluded, "fbx");
  ASSERT_GE(byExt, 0);
  // The dialog is given the folder, the name without its extension, and the filter number. That
  // number is the writer's index plus one, because the OBJ filter stands before the FBX ones.
  EXPECT_EQ(Dialogs().asked, std::vector<std::string>{"save /models ship " + std::to_string(byExt + 1)});
  // OBJ first, then every FBX writer.
  EXPECT_EQ(Dialogs().saveFilter,
            "OBJ files (*.obj)|*.obj|" + NJIX::CMeshIOFBX::GetAvailableExportFileDescriptors(excluded, true));
  // Hotkeys are off while the dialog is open and must be on again once it has closed.
  EXPECT_EQ(Dialogs().hotkeysWhileAsked, std::vector<bool>{false});
  EXPECT_TRUE(h->app.HotkeysEnabled());
  const NJIX::CRef params = h->Params(JIXID_CMD_SAVE);
  EXPECT_TRUE(params->Enabled("File.FBX.PartialUVSets"));
  EXPECT_TRUE(params->Enabled("File.FBX.DeleteUnusedUVSets"));

  // A writer named in the variables wins over the extension.
  Fresh();
  h->LoadMesh(NJIX::NFixtures::Cube());
  const std::vector<std::string> writers = NJIX::CMeshIOFBX::GetAvailableExportFileDescriptors(excluded);
  ASSERT_FALSE(writers.empty());
  Prefs().SetString("LastLoadedFile") = "ship.obj";
  CAppData::GetVars().SetString("File.DefaultSaveDescriptor") = writers.back();
  Run(JIXID_SAVE_AS_UI);
  // The file name has no folder, hence the two blanks in a row. The last writer has index size
  // minus one, and OBJ in front shifts it to size. With three writers the index is 2 and the
  // filter 3.
  EXPECT_EQ(Dialogs().asked, std::vector<std::string>{"save  ship " + std::to_string(writers.size())});
  EXPECT_TRUE(h->posted.empty());
}

// Unattended, Save As asks nobody: it says so (standard error, through the unattended box) and
// saves nothing, where it used to do nothing silently.
TEST_F(CAppFileEventsTest, UnattendedSaveAsSaysThatNoDialogIsShown)
{
  Prefs().SetString("LastLoadedFile") = "/m/a.obj";
  // An answer stands ready, so if the dialog were asked after all, a save would be posted and the
  // checks below would fail.
  Dialogs().saveAnswer = CAppFileDialogs::CSaveChoice{"/m/b.obj", 0};
  h->port.unattended = true;
  Run(JIXID_SAVE_AS_UI);
  EXPECT_TRUE(Dialogs().asked.empty());
  EXPECT_TRUE(h->posted.empty());
  const auto warnings = h->port.BoxTexts(CAppPort::BOX_WARNING);
  // Fatal, because the next line reads the first warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("no file dialog in an unattended run"), std::string::npos) << warnings[0];
}

TEST_F(CAppFileEventsTest, SavesWarnOrStopWithABox)
{
  // Without polygons there is nothing to save.
  h->app.GetLib().Reset();
  // A file name is set, so it is the missing mesh and not a missing name that stops the save.
  Prefs().SetString("LastLoadedFile") = "/m/a.obj";
  Run(JIXID_SAVE_LOADED_NAME_UI);
  EXPECT_TRUE(h->posted.empty());
  EXPECT_EQ(BoxTitles(), std::vector<std::string>{"Nothing to save"});
  EXPECT_EQ(h->port.BoxTexts(CAppPort::BOX_INFO), std::vector<std::string>{"No mesh loaded. Please load a mesh."});

  // An OBJ keeps one UV set: a warning, and the save goes on.
  struct CCase {
    const char* lastLoaded;
    bool warned;
  };
  // The extension is matched without regard to case, as "/m/a.OBJ" must warn too. FBX can hold
  // several UV sets and gives no warning.
  for (const CCase& c : {CCase{"/m/a.obj", true}, CCase{"/m/a.OBJ", true}, CCase{"/m/a.fbx", false}}) {
    SCOPED_TRACE(c.lastLoaded);
    Fresh();
    h->LoadMesh(NJIX::NFixtures::Cube());
    NJIX::CTalvoUV& library = h->app.GetLib();
    library.SetTable("UVSets").Add("first", NJIX::CRef(NJIX::VT_TABLE), false);
    library.SetTable("UVSets").Add("second", NJIX::CRef(NJIX::VT_TABLE), false);
    Prefs().SetString("LastLoadedFile") = c.lastLoaded;
    Run(JIXID_SAVE_LOADED_NAME_UI);
    // The save is posted in all three cases; the warning does not hold it back.
    EXPECT_EQ(h->PostedIds(), std::vector<JIXIDS>{JIXID_CMD_SAVE});
    EXPECT_EQ(BoxTitles(), c.warned ? std::vector<std::string>{"OBJ and UVSets"} : std::vector<std::string>{});
  }
}

// The quit may be posted only once the save has reported success. In every other outcome the
// program stays open and shows a box titled "Quit".
TEST_F(CAppFileEventsTest, SaveAndQuitQuitsOnlyAfterTheSaveSucceeded)
{
  struct CCase {
    const char* name;
    std::function<void(CFileEventHarness&)> setUp;
    bool quits;
  };
  // Makes a set-up step that fixes how the harness answers the save command.
  const auto answering = [](EAnswer answer) { return [answer](CFileEventHarness& t) { t.saveAnswer = answer; }; };
  const CCase cases[] = {
      {"written", answering(EAnswer::WRITTEN), true},
      {"error box", answering(EAnswer::ERROR_BOX), false},
      {"error inside a script", answering(EAnswer::SCRIPT_ERROR), false},
      {"the program's own save command on a mesh without a file",
       [](CFileEventHarness& t) {
         t.factories[JIXID_CMD_SAVE] = [](const NJIX::CRef& params) {
           return NCommandTable::Build(JIXID_CMD_SAVE, params);
         };
       },
       false},
      {"no file name", [](CFileEventHarness&) { CAppData::GetPrefs().SetString("LastLoadedFile") = ""; }, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    h->LoadMesh(NJIX::NFixtures::Cube());
    // This flag is static and so outlives the harness; Fresh does not put it back, and each case
    // has to set it.
    CCommand::UnSavedWork = true;
    Prefs().SetString("LastLoadedFile") = "/m/a.fbx";
    // Runs after the path has been set, because the last case empties that path again.
    c.setUp(*h);
    Run(JIXID_WINDOW_SAVE_AND_QUIT);
    const std::vector<std::string> events = h->port.Events();
    const bool quit = std::find(events.begin(), events.end(), "Quit") != events.end();
    EXPECT_EQ(quit, c.quits);
    if (c.quits) {
      EXPECT_EQ(h->PostedIds(), (std::vector<JIXIDS>{JIXID_CMD_SAVE, JIXID_CMD_QUIT}));
      EXPECT_TRUE(BoxTitles().empty());
    } else {
      // Whether a save was posted differs here: without a file name there is none, while the
      // failing saves were posted. Only the absence of the quit command is common to them.
      const std::vector<JIXIDS> ids = h->PostedIds();
      EXPECT_EQ(std::count(ids.begin(), ids.end(), JIXID_CMD_QUIT), 0);
      EXPECT_EQ(BoxTitles(), std::vector<std::string>{"Quit"});
    }
  }
}

TEST_F(CAppFileEventsTest, TheSavePromptBeforeALoad)
{
  struct CCase {
    const char* name;
    bool unsaved;
    CAppFileDialogs::ANSWERS answer;
    EAnswer save;
    std::vector<JIXIDS> posted;
    bool warned;
  };
  // With nothing unsaved the prepared answer is Cancel, and the load still goes ahead, which shows
  // that the prompt was not consulted. When the user says Yes but the save fails, the load is not
  // posted, so the unsaved mesh is not replaced.
  const CCase cases[] = {
      {"nothing unsaved", false, CAppFileDialogs::ANSWER_CANCEL, EAnswer::WRITTEN, {JIXID_CMD_LOAD}, false},
      {"cancel", true, CAppFileDialogs::ANSWER_CANCEL, EAnswer::WRITTEN, {}, false},
      {"no", true, CAppFileDialogs::ANSWER_NO, EAnswer::WRITTEN, {JIXID_CMD_LOAD}, false},
      {"yes", true, CAppFileDialogs::ANSWER_YES, EAnswer::WRITTEN, {JIXID_CMD_SAVE, JIXID_CMD_LOAD}, false},
      {"yes, the save fails", true, CAppFileDialogs::ANSWER_YES, EAnswer::ERROR_BOX, {JIXID_CMD_SAVE}, true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    h->LoadMesh(NJIX::NFixtures::Cube());
    CCommand::UnSavedWork = c.unsaved;
    Prefs().SetString("LastLoadedFile") = "/m/current.obj";
    Dialogs().saveBeforeLoadAnswer = c.answer;
    Dialogs().openAnswer = "/m/next.obj";
    h->saveAnswer = c.save;
    Run(JIXID_LOAD_UV_FILE_SELECTOR_UI);
    EXPECT_EQ(h->PostedIds(), c.posted);
    if (c.unsaved) {
      // The prompt has to come first; the dialog that picks the next file may follow only after
      // it.
      EXPECT_EQ(Dialogs().asked.front(), "Load new mesh: Save changes before load ?");
    }
    EXPECT_EQ(BoxTitles(), c.warned ? std::vector<std::string>{"Load new mesh"} : std::vector<std::string>{});
  }
}

TEST_F(CAppFileEventsTest, TextureFileSelector)
{
  struct CCase {
    const char* answer;
    const char* posted; // "" for nothing
  };
  // An empty answer stands for no file chosen and posts nothing, though the dialog was still shown
  // and the hotkeys must be back on.
  for (const CCase& c : {CCase{"C:\\tex\\a b.png", "C:/tex/a b.png"}, CCase{"", ""}}) {
    SCOPED_TRACE(c.answer);
    Fresh();
    Dialogs().textureAnswer = c.answer;
    Run(JIXID_LOAD_TEXTURE_MAP_UI);
    EXPECT_EQ(Dialogs().asked, std::vector<std::string>{"texture Loading a texture file"});
    EXPECT_EQ(Dialogs().hotkeysWhileAsked, std::vector<bool>{false});
    EXPECT_TRUE(h->app.HotkeysEnabled());
    if (std::string(c.posted).empty()) {
      EXPECT_TRUE(h->posted.empty());
      continue;
    }
    const NJIX::CRef params = h->Params(JIXID_CMD_LOAD_USER_TEXTURE);
    // The texture command takes the path itself as its value and not a table, so the text is read
    // without a key.
    EXPECT_EQ(params->GetString(), c.posted);
  }
}

TEST_F(CAppFileEventsTest, TheOpenDialogListsReadersAndLeavesOtherIdsAlone)
{
  Prefs().SetString("LastLoadedFile") = "/m/last.obj";
  // Cancelling keeps the posted list empty, so the check at the end of the test covers both the
  // dialog and the foreign ids.
  Dialogs().openAnswer = std::nullopt;
  Run(JIXID_LOAD_FILE_SELECTOR_UI);
  // The open dialog is given the whole path of the last file, while the save dialog gets folder
  // and name apart.
  EXPECT_EQ(Dialogs().asked, std::vector<std::string>{"open /m/last.obj"});
  EXPECT_EQ(Dialogs().openFilter, "All files (*.*)|*.*|OBJ files (*.obj)|*.obj|" +
                                      NJIX::CMeshIOFBX::GetAvailableImportFileDescriptors(CApp::ExcludedExtensions(), true));
  EXPECT_EQ(Dialogs().openFilter.find("*.bvh"), std::string::npos);
  EXPECT_EQ(Dialogs().hotkeysWhileAsked, std::vector<bool>{false});

  // Ids that are not file events must be turned down with false, so that the caller can tell they
  // were not handled. The id of the save command is among them: it names the command and not the
  // event that posts it.
  for (int id : {int(JIXID_MESH_STATS_UI), int(JIXID_CMD_SAVE), 66, 71}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(h->app.OnFileEvent(id));
  }
  EXPECT_TRUE(h->posted.empty());
}

// Goes through load, failed load, failed save and save in one application with the real commands
// and real files. The steps build on each other: the mesh loaded first is the one saved later.
TEST_F(CAppFileEventsTest, WithTheProgramsOwnLoadAndSaveCommands)
{
  // Where the command table lacks either command the test is skipped and not failed.
  if (!NCommandTable::IsAvailable(JIXID_CMD_LOAD) || !NCommandTable::IsAvailable(JIXID_CMD_SAVE))
    GTEST_SKIP() << "this build has no load and save commands yet";
  const apptest::CTempHome home;
  for (JIXIDS id : {JIXID_CMD_LOAD, JIXID_CMD_SAVE})
    h->factories[id] = [id](const NJIX::CRef& params) { return NCommandTable::Build(id, params); };
  // Removes the cube of the constructor, so polygons found after the load must come from the file.
  h->app.GetLib().Reset();

  TALVO_SKIP_WITHOUT_SHARED(std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx");
  const std::string fixture =
      (std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx" / "multi_uv_ngons.fbx").string();
  Prefs().SetString("LastLoadedFile") = fixture;
  Run(JIXID_RELOAD_UV_UI);
  // Fatal, because the saves further down need this mesh.
  ASSERT_GT(h->app.GetLib().GetMultiMesh().GetPolysNB(), 0u);
  EXPECT_EQ(h->Recent().front(), fixture);

  // A file that does not load stays out of the recent list.
  Prefs().SetString("LastLoadedFile") = (home.Folder() / "missing.fbx").string();
  Run(JIXID_RELOAD_UV_UI);
  EXPECT_EQ(h->Recent().front(), fixture);

  // Saving into a folder that is not there: no quit, the work stays unsaved.
  CCommand::UnSavedWork = true;
  Prefs().SetString("LastLoadedFile") = (home.Folder() / "no-folder" / "mesh.fbx").string();
  Run(JIXID_WINDOW_SAVE_AND_QUIT);
  std::vector<std::string> events = h->port.Events();
  // The port's events pile up over the whole test and are not cleared in between. This zero is
  // what lets the later count of one be credited to the last save.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Quit"), 0);
  EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());

  // Saving where it can: the file is there, then the quit.
  const std::filesystem::path saved = home.Folder() / "mesh.fbx";
  Prefs().SetString("LastLoadedFile") = saved.string();
  Run(JIXID_WINDOW_SAVE_AND_QUIT);
  // The earlier copy does not grow with the port, so the events have to be fetched again.
  events = h->port.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Quit"), 1);
  EXPECT_TRUE(std::filesystem::exists(saved));
}

// File events also arrive by other ways than a direct call of OnFileEvent, and both ways tried
// here must end in the same commands.
TEST_F(CAppFileEventsTest, TheCommandEventsAndTheQuitPromptReachTheFileEvents)
{
  struct CCase {
    const char* name;
    std::function<void(CApp& app)> act;
    std::vector<JIXIDS> posted;
  };
  const CCase cases[] = {
      {"a file id among the command events (a hotkey, a button)",
       [](CApp& app) {
         CCommandEvent save;
         save.id = JIXID_SAVE_LOADED_NAME_UI;
         app.OnCommandEvent(save);
       },
       {JIXID_CMD_SAVE}},
      {"the quit prompt's Yes saves, then quits",
       [](CApp& app) { EXPECT_FALSE(app.CloseRequest(true)); },
       {JIXID_CMD_SAVE, JIXID_CMD_QUIT}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    h->LoadMesh(NJIX::NFixtures::Cube());
    CCommand::UnSavedWork = true;
    Prefs().SetString("LastLoadedFile") = "/m/a.obj";
    // Answers the quit prompt with Yes. It must be set before the action runs, since the prompt is
    // answered during that call.
    h->port.answer = CAppPort::ANSWER_YES;
    c.act(h->app);
    ASSERT_TRUE(h->Drain());
    EXPECT_EQ(h->PostedIds(), c.posted);
  }
}
