/*
 * Checks how the application loads and saves its preferences file, working on a real file in a
 * temporary home folder. The fixture installs a save hook, which adds values to the tree before it
 * is written, and a hotkey hook, which records what a successful load hands over. The tests write,
 * damage or block the file, call LoadPrefs or SavePrefs, then compare the tree, the message boxes
 * and the folder's contents. The remaining tests cover the home folder's fallback and the counting
 * up of numbered file names.
 */
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include "app/base/CAppPrefs.h"
#include "app/main/CApp.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using apptest::CAppHarness;
using apptest::CTempHome;

namespace {

// The quotes and the line break would end the entry early if the writer did not escape them, so
// this path tests the text format both ways.
const char* const kOddPath = "/meshes/a \"quoted\" name\nsecond line.obj";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts the direct entries, hidden files and subfolders included, so a temporary file left by a
// save shows up as one too many.
long FilesIn(const std::filesystem::path& folder)
{
  return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

void WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode = 0600)
{
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Sets the exact mode, whatever the umask made of it at creation. The block above has closed the
  // stream by now, so the text is fully written.
  chmod(path.c_str(), mode);
}

class CAppPrefsFileTest : public ::testing::Test {
protected:
  CAppPrefsFileTest()
  {
    // The first hook runs inside SavePrefs before the file is written, so its width and hotkey end
    // up in the file. The second runs when a file was accepted, and not when the defaults are used
    // instead.
    h.app.SetPrefsHooks(
        [this](CAppPrefs& prefs) {
          ++saves;
          prefs.SetInt("UI.Frame.Width") = 1234;
          prefs.Add("Hotkeys.JIXID_UNFOLD_UI", NJIX::CRef("U"));
        },
        [this](const NJIX::CVal& hotkeys) { appliedHotkeys.push_back(NJIX::CRef(hotkeys.Clone())); });
  }
  CAppPrefs& Prefs() { return h.app.GetPrefs(); }
  // A complete file of the defaults with `undoSize` as the undo history size.
  static std::string GoodFile(int undoSize)
  {
    CAppPrefs prefs;
    // The setter takes values outside the allowed range, which lets a test write a file with -5 in
    // it.
    prefs.SetInt("UndoHistorySize") = undoSize;
    std::ostringstream out;
    prefs.WriteTo(out);
    return out.str();
  }
  // Returns the texts of the boxes shown so far and checks their titles on the way. The port keeps
  // its boxes for the whole test, so loops compare against an earlier count.
  std::vector<std::string> PrefsBoxes() const
  {
    std::vector<std::string> texts;
    const auto titles = h.port.BoxTitles();
    const auto boxes = h.port.Boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(titles[i], "Preferences file error");
      texts.push_back(boxes[i].text);
    }
    return texts;
  }

  // Declared before the harness: the folder exists before the application is built and is removed
  // after it is gone.
  CTempHome home;
  CAppHarness h;
  int saves = 0;
  // Clones, because the hook gets a reference to a table that a later load may change.
  std::vector<NJIX::CRef> appliedHotkeys;
};

}

TEST_F(CAppPrefsFileTest, WithoutAFileTheDefaultsLoadSilently)
{
  // Loading must refill the same object, so that references taken before it stay valid.
  const CAppPrefs* node = &Prefs();
  // Values unlike the defaults, so a load that did nothing would fail the checks.
  Prefs().SetInt("UndoHistorySize") = 5;
  Prefs().SetBool("3Dize.Rescale") = true;
  h.app.LoadPrefs();
  EXPECT_EQ(Prefs().GetInt("UndoHistorySize"), 60);
  EXPECT_FALSE(Prefs().GetBool("3Dize.Rescale"));
  EXPECT_TRUE(PrefsBoxes().empty());
  EXPECT_TRUE(appliedHotkeys.empty());
  EXPECT_EQ(&Prefs(), node);
  // The double slash is expected: the data path already ends in one and the file name is joined
  // with another.
  EXPECT_EQ(h.app.GetPrefFilePath(), home.Folder().string() + "//.TalvoUVPreferences.0.3.33.txt");
}

TEST_F(CAppPrefsFileTest, SavedPreferencesLoadBackTheSame)
{
  Prefs().SetInt("UndoHistorySize") = 7;
  Prefs().SetString("LastLoadedFile") = kOddPath;
  Prefs().PutNewRecentPath(kOddPath);
  // This sum is not exactly 0.3 but 0.30000000000000004, and it is compared exactly below, so the
  // file must hold enough digits to restore the same double.
  Prefs().SetDouble("Viewport.FarPlane") = 0.1 + 0.2;
  Prefs().SetString("UI.ScriptLauncher.S8Path") = "/s8.lua";
  h.app.SavePrefs();
  EXPECT_EQ(saves, 1);
  ASSERT_TRUE(PrefsBoxes().empty());
  struct stat status {};
  ASSERT_EQ(stat(home.PrefsFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Only the file itself is left in the folder.
  EXPECT_EQ(FilesIn(home.Folder()), 1);
  // Taken after the save, so it includes the width and hotkey that the hook stored.
  const NJIX::CRef saved(Prefs().Clone());

  const CAppPrefs* node = &Prefs();
  // Wipes the values, so that what matches afterwards can have come from the file alone.
  Prefs().SetDefaults();
  // As at start-up: the features' built-in hotkeys are stored before the file is read, which
  // replaces them.
  Prefs().Add("Hotkeys.JIXID_UNFOLD_UI", NJIX::CRef(""));
  h.app.LoadPrefs();
  EXPECT_EQ(&Prefs(), node);
  EXPECT_TRUE(PrefsBoxes().empty());
  EXPECT_EQ(Prefs(), *saved);
  EXPECT_EQ(Prefs().GetString("LastLoadedFile"), kOddPath);
  EXPECT_EQ(Prefs().GetStrings("RecentPaths").front(), kOddPath);
  EXPECT_EQ(Prefs().GetDouble("Viewport.FarPlane"), 0.1 + 0.2);
  EXPECT_EQ(Prefs().GetInt("UI.Frame.Width"), 1234);
  ASSERT_EQ(appliedHotkeys.size(), 1u);
  EXPECT_EQ(appliedHotkeys[0]->GetString("JIXID_UNFOLD_UI"), "U");
}

TEST_F(CAppPrefsFileTest, ADamagedFileGivesOneMessageAndTheDefaults)
{
  // The good file holds 9, memory holds 5 and the default is 60: a result of 60 shows that neither
  // the damaged file nor the old value was used.
  const std::string good = GoodFile(9);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no type name first", "prefs " + good},
      {"cut short", good.substr(0, good.size() - 40)},
      {"another marker", good.substr(0, good.rfind("TheFile")) + "Broken\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs().SetInt("UndoHistorySize") = 5;
    Prefs().Add("Hotkeys.JIXID_PACK_UI", NJIX::CRef("P"));
    WriteFile(home.PrefsFile(), c.text);
    const std::size_t before = PrefsBoxes().size();
    h.app.LoadPrefs();
    const auto boxes = PrefsBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back(),
              "Preferences file : " + h.app.GetPrefFilePath() + " seems corrupted. Default preferences loaded.");
    EXPECT_EQ(Prefs().GetInt("UndoHistorySize"), 60);
    // Keys without a default (the hotkeys stored at start-up) stay; none are applied.
    EXPECT_EQ(Prefs().GetString("Hotkeys.JIXID_PACK_UI"), "P");
    EXPECT_TRUE(appliedHotkeys.empty());
    EXPECT_TRUE(Prefs().GetBool("UI.DisplayRealDim"));
  }
}

TEST_F(CAppPrefsFileTest, AnEntryOutOfRangeTakesItsDefaultWithAWarningAndIsNotWrittenBack)
{
  std::string text = GoodFile(-5);
  // Searching with the default value included makes the test stop here if that default changes,
  // before replace is called with npos.
  const std::size_t amount = text.find("FileAmount int 10");
  ASSERT_NE(amount, std::string::npos);
  text.replace(amount, 17, "FileAmount int -1");
  const std::size_t last = text.find("LastLoadedFile string \"\"");
  ASSERT_NE(last, std::string::npos);
  text.replace(last, 25, "LastLoadedFile string \"/kept.obj\"");
  WriteFile(home.PrefsFile(), text);
  h.app.LoadPrefs();
  EXPECT_EQ(Prefs().GetInt("UndoHistorySize"), 60);
  EXPECT_EQ(Prefs().GetInt("AutoSave.FileAmount"), 10);
  EXPECT_EQ(Prefs().GetString("LastLoadedFile"), "/kept.obj");
  const auto boxes = PrefsBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(h.port.Boxes()[0].kind, CAppPort::BOX_WARNING);
  EXPECT_NE(boxes[0].find("\"UndoHistorySize\" is -5, not from 0 to 10000"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("\"AutoSave.FileAmount\" is -1, not from 1 to 1000"), std::string::npos) << boxes[0];
  // The file's hotkeys are applied: the file was taken.
  EXPECT_EQ(appliedHotkeys.size(), 1u);
  // Saving now writes the corrected values: the -5 of the old file becomes 60, while the valid
  // path is kept.
  h.app.SavePrefs();
  const std::string saved = ReadFile(home.PrefsFile());
  EXPECT_NE(saved.find("UndoHistorySize int 60"), std::string::npos);
  EXPECT_NE(saved.find("/kept.obj"), std::string::npos);
}

TEST_F(CAppPrefsFileTest, AReadOnlyFileIsReadAndAnUnsafeOneIgnored)
{
  const struct {
    const char* name;
    mode_t mode;
    bool otherOwner;
    int undoSize;
    bool notice;
  } cases[] = {
      {"read-only", 0400, false, 9, false},
      {"group-writable", 0660, false, 60, true},
      {"world-writable", 0606, false, 60, true},
      {"another user's", 0600, true, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a file that cannot be opened for writing, such as the one with
    // mode 0400, so it is removed, not overwritten.
    std::filesystem::remove(home.PrefsFile());
    WriteFile(home.PrefsFile(), GoodFile(9), c.mode);
    // The superuser gives the file to user 1. Anyone else tries to give it to user 0, which fails,
    // and the case is skipped.
    if (c.otherOwner && chown(home.PrefsFile().c_str(), getuid() == 0 ? 1 : 0, -1) != 0) {
      // Only the superuser may give a file away.
      continue;
    }
    Prefs().SetInt("UndoHistorySize") = 5;
    const std::size_t before = PrefsBoxes().size();
    h.app.LoadPrefs();
    EXPECT_EQ(Prefs().GetInt("UndoHistorySize"), c.undoSize);
    const auto boxes = PrefsBoxes();
    ASSERT_EQ(boxes.size(), before + (c.notice ? 1 : 0));
    if (c.notice) {
      EXPECT_NE(boxes.back().find(" was ignored: "), std::string::npos);
    }
  }
}

TEST_F(CAppPrefsFileTest, AFailedSaveSaysSoAndLeavesNoFileBehind)
{
  // The place of the file is taken by a folder: nothing can be written there.
  std::filesystem::create_directory(home.PrefsFile());
  Prefs().SetInt("UndoHistorySize") = 8;
  h.app.SavePrefs();
  const auto boxes = PrefsBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Sorry, the preferences file : " + h.app.GetPrefFilePath() +
                          "  could not be opened for writing. Verify that you have correct access rights.");
  EXPECT_TRUE(std::filesystem::is_directory(home.PrefsFile()));
  // The one entry is the blocking folder itself, so the failed save left no temporary file beside
  // it.
  EXPECT_EQ(FilesIn(home.Folder()), 1);
  // What the save stored first stays in memory.
  EXPECT_EQ(Prefs().GetInt("UI.Frame.Width"), 1234);

  // A save over an existing file replaces it whole.
  std::filesystem::remove(home.PrefsFile());
  WriteFile(home.PrefsFile(), "old text");
  h.app.SavePrefs();
  // With position 0, rfind matches at the very start or not at all.
  EXPECT_EQ(ReadFile(home.PrefsFile()).rfind("table", 0), 0u);
}

TEST_F(CAppPrefsFileTest, WithoutHomeThePasswordDatabaseGivesTheFolder)
{
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // An empty HOME counts as no HOME: both cases must fall back to the user's entry in the password
  // database.
  for (const bool unset : {false, true}) {
    SCOPED_TRACE(unset ? "unset" : "empty");
    if (unset)
      unsetenv("HOME");
    else
      setenv("HOME", "", 1);
    EXPECT_EQ(h.app.GetAppDataPath(), std::string(user->pw_dir) + "/");
    EXPECT_TRUE(PrefsBoxes().empty());
  }
}

// A name is counted up if at least three digits stand before the extension with something in front
// of them: mesh009 gives mesh010 and mesh999 grows to mesh1000. Otherwise 001 is appended, so
// ab12, with two digits, gives ab12001, and 123, with nothing before it, gives 123001. A name
// without the given extension comes back unchanged.
TEST(CAppIncrementNameTest, NumbersCountUpAndOnlyDigitsCount)
{
  const struct {
    const char* name;
    const char* extension;
    const char* result;
  } cases[] = {
      {"mesh.fbx", "fbx", "mesh001.fbx"},
      {"mesh001.fbx", "fbx", "mesh002.fbx"},
      {"mesh009.obj", "obj", "mesh010.obj"},
      {"mesh999.fbx", "fbx", "mesh1000.fbx"},
      {"mesh1000.fbx", "fbx", "mesh1001.fbx"},
      {"ab12.obj", "obj", "ab12001.obj"},
      {"123.fbx", "fbx", "123001.fbx"},
      {"a.obj", "obj", "a001.obj"},
      {"abc", "fbx", "abc"},
      // A sign or a blank is no digit: counting "-12" up would give the lower "-11".
      {"mesh-12.obj", "obj", "mesh-12001.obj"},
      {"mesh+12.obj", "obj", "mesh+12001.obj"},
      {"mesh 12.obj", "obj", "mesh 12001.obj"},
      {"mesh_12.obj", "obj", "mesh_12001.obj"},
      // Characters, not bytes.
      {"été.obj", "obj", "été001.obj"},
      {"modèle041.obj", "obj", "modèle042.obj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CApp::IncrementName(c.name, c.extension), c.result);
  }
}
