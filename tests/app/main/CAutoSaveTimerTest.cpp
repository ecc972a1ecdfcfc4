/*
 * Drives the auto-save timer by calling Notify by hand against a harness application, then checks
 * which save commands were posted, with which parameters, and which period the timer asked for. A
 * tick only posts; the save runs when the harness drains the queue, so most checks come after a
 * drain. The tests share the preferences and the static unsaved-work flag, and set both before a
 * tick. The last two tests replace the harness's save with real export code and read the written
 * FBX file back.
 */
#include "tests/app/AppHome.h"
#include "tests/app/main/FileEventFixtures.h"
#include "tests/lib/SharedFixtures.h"

#include "app/base/CAppPrefs.h"
#include "app/main/CAutoSaveTimer.h"
#include "lib/core/CEx.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/io/CMeshIO.h"
#include "lib/params/CTaskParamsIO.h"
#include "app/commands/NCommandTable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using apptest::CFileEventHarness;
using apptest::EAnswer;

namespace {

// The members are built in the order they are declared: the temporary home comes first, then the
// folder inside it, the harness, and the timer that refers to the harness's application.
// Destruction runs the other way, so the timer goes before the application and the home goes last.
// Keep this order when adding members.
class CAutoSaveTimerTest : public ::testing::Test {
protected:
  CAutoSaveTimerTest()
  {
    // By the time this body runs every member exists, so each test starts with a mesh, the unsaved
    // flag up and an existing folder in the preferences.
    h->LoadMesh(NJIX::NFixtures::Cube());
    CCommand::UnSavedWork = true;
    Prefs().SetString("AutoSave.FolderPath") = folder.string();
  }

  CAppPrefs& Prefs() { return CAppData::GetPrefs(); }
  // One tick, then the queue stepped until all is done.
  void Tick()
  {
    // Notify may queue a save, and the drain runs it. The ASSERT leaves only this helper on
    // failure; the calling test goes on.
    timer.Notify();
    ASSERT_TRUE(h->Drain());
  }
  // Lists the target path of each posted save in posting order and passes over other commands, so
  // a test can compare a whole run of ticks at once.
  std::vector<std::string> SavedPaths() const
  {
    std::vector<std::string> paths;
    for (const auto& one : h->posted)
      if (one.id == JIXID_CMD_SAVE)
        paths.push_back(one.params->GetString("File.Path"));
    return paths;
  }
  // Builds the expected path with the timer's own function. The literal names in the first test
  // are what pin the format itself.
  std::string Slot(int slot) const { return CAutoSaveTimer::FilePath(folder.string(), std::uint32_t(slot)); }

  apptest::CTempHome home;
  std::filesystem::path folder = home.Folder() / "autosave";
  // Kept as a member for its side effect: the directory has to be created after `folder` is set
  // and before the first tick.
  bool made = std::filesystem::create_directory(folder);
  std::unique_ptr<CFileEventHarness> h = std::make_unique<CFileEventHarness>();
  std::vector<int> periods;
  // The callback notes each period the timer asks for, so no real clock is involved.
  CAutoSaveTimer timer{h->app, [this](int periodMs) { periods.push_back(periodMs); }};
};

}

TEST_F(CAutoSaveTimerTest, SlotsTurnRoundTheFileAmount)
{
  struct CCase {
    int amount;
    std::vector<int> slots;
  };
  // An amount of 3 over five ticks gives 0, 1, 2 and then wraps to 0, 1. Zero and negative amounts
  // behave like 1 and keep rewriting slot 0.
  const CCase cases[] = {
      {3, {0, 1, 2, 0, 1}},
      {1, {0, 0, 0}},
      {0, {0, 0, 0}},
      {-2, {0, 0, 0}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.amount);
    h->posted.clear();
    // The slot counter belongs to the timer, so each case needs a new one to start at 0. The
    // fixture's own timer stays unused until the last check, which expects slot 0.
    CAutoSaveTimer fresh(h->app, {});
    Prefs().SetInt("AutoSave.FileAmount") = c.amount;
    std::vector<std::string> expected;
    for (int slot : c.slots) {
      expected.push_back(Slot(slot));
      fresh.Notify();
      ASSERT_TRUE(h->Drain());
    }
    EXPECT_EQ(SavedPaths(), expected);
  }
  // The separator is added even when the folder already ends in one, hence the double slash.
  EXPECT_EQ(CAutoSaveTimer::FilePath("/home/me/", 7), "/home/me//TalvoUV_AutoSave_7.fbx");

  // Without a folder of its own the auto-save goes to the data folder.
  h->posted.clear();
  Prefs().SetString("AutoSave.FolderPath") = "";
  Tick();
  EXPECT_EQ(SavedPaths(), std::vector<std::string>{home.Folder().string() + "//TalvoUV_AutoSave_0.fbx"});
}

TEST_F(CAutoSaveTimerTest, WritesAnFBXRecoveryFileAndLeavesTheUserFileUnsaved)
{
  Prefs().SetString("LastLoadedFile") = "/work/mine.obj";
  // These preferences are set against what the auto-save must write, so the checks below fail if
  // it merely copies them. The version and the set-name switch are the ones expected to pass
  // through.
  Prefs().SetBool("File.ExportImportIslandData") = false;
  Prefs().SetString("File.FBX.Version") = "FBX201400";
  Prefs().SetBool("File.FBX.UseUVSetNames") = true;
  Prefs().SetBool("File.FBX.PartialUVSets") = true;
  Prefs().SetBool("File.FBX.DeleteUnusedUVSets") = true;
  h->saveClearsUnsavedWork = true;
  Tick();

  ASSERT_EQ(h->PostedIds(), std::vector<JIXIDS>{JIXID_CMD_SAVE});
  const NJIX::CRef params = h->Params(JIXID_CMD_SAVE);
  EXPECT_EQ(params->GetString("File.Path"), Slot(0));
  // Island data and every UV set, whatever the user's own saves leave out.
  EXPECT_TRUE(params->Enabled("File.UVWProps"));
  EXPECT_FALSE(params->Enabled("File.FBX.PartialUVSets"));
  EXPECT_FALSE(params->Enabled("File.FBX.DeleteUnusedUVSets"));
  // The version preference travels under this different key, and the spelling has to match
  // exactly.
  EXPECT_EQ(params->GetString("File.FBX.Compatibilty"), "FBX201400");
  EXPECT_TRUE(params->Enabled("File.FBX.UseUVSetNames"));
  EXPECT_TRUE(params->Enabled("__DontUpdateGUIFilePath"));

  // A comment line, no Lua line: replaying the log writes no auto-save file.
  EXPECT_TRUE(h->port.LinesOf(CAppPort::LOG_PLAIN).empty());
  EXPECT_EQ(h->port.LinesOf(CAppPort::LOG_COMMENT), std::vector<std::string>{"Auto Saving file: " + Slot(0)});
  // Quitting now still asks about the unsaved work; the current file is still the user's.
  EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());
  EXPECT_EQ(Prefs().GetString("LastLoadedFile"), "/work/mine.obj");
  EXPECT_TRUE(h->port.titles.empty());
}

TEST_F(CAutoSaveTimerTest, NothingIsWrittenWithoutWorkToSave)
{
  struct CCase {
    const char* name;
    bool unsaved;
    bool emptyMesh;
    bool enabled;
  };
  // Each case takes away one condition for saving and leaves the other two in place.
  const CCase cases[] = {
      {"no unsaved work", false, false, true},
      {"empty mesh with the unsaved flag up", true, true, true},
      {"auto-save switched off", true, false, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    h->posted.clear();
    if (c.emptyMesh)
      h->app.GetLib().Reset();
    else
      h->LoadMesh(NJIX::NFixtures::Cube());
    // Set after the mesh has changed, so the case's own value is in force at the tick.
    CCommand::UnSavedWork = c.unsaved;
    Prefs().SetBool("AutoSave.Enabled") = c.enabled;
    periods.clear();
    Tick();
    EXPECT_TRUE(h->posted.empty());
    EXPECT_TRUE(h->port.Lines().empty());
    // A tick that saves nothing must not use up a slot.
    EXPECT_EQ(timer.GetSlot(), 0u);
    // The timer keeps its period and goes on ticking.
    EXPECT_TRUE(periods.empty());
  }
}

TEST_F(CAutoSaveTimerTest, ABusyApplicationIsRetriedEveryFiveSecondsUntilASave)
{
  Prefs().SetInt("AutoSave.TimeInterval") = 3;
  timer.Start();
  EXPECT_EQ(periods, std::vector<int>{3 * 60000});

  h->app.SetScriptRunning(true);
  // A running script makes the application busy even with an empty queue. The tick then posts
  // nothing and switches to the short period.
  timer.Notify();
  EXPECT_EQ(timer.GetPeriodMs(), CAutoSaveTimer::kBusyPeriodMs);
  h->app.SetScriptRunning(false);
  EXPECT_TRUE(h->posted.empty());

  // Ticks that find nothing to save keep the short period.
  CCommand::UnSavedWork = false;
  Tick();
  EXPECT_EQ(timer.GetPeriodMs(), CAutoSaveTimer::kBusyPeriodMs);

  // The save that follows brings the interval back, read again now.
  CCommand::UnSavedWork = true;
  Prefs().SetInt("AutoSave.TimeInterval") = 7;
  Tick();
  EXPECT_EQ(SavedPaths(), std::vector<std::string>{Slot(0)});
  EXPECT_EQ(timer.GetPeriodMs(), 7 * 60000);

  // A queued command makes it busy as well.
  h->app.PostCommand(JIXID_CMD_QUIT, NJIX::CVal(NJIX::VT_TABLE), false);
  // Notify is called without a drain because the quit command must still be queued when the timer
  // looks.
  timer.Notify();
  EXPECT_EQ(timer.GetPeriodMs(), CAutoSaveTimer::kBusyPeriodMs);
  ASSERT_TRUE(h->Drain());
}

TEST_F(CAutoSaveTimerTest, TheIntervalIsAnIntOfMinutesTheTimerCanHold)
{
  struct CCase {
    int minutes;
    int period;
  };
  // Values below one minute are raised to one. At the top, 1000000 minutes would be 60,000,000,000
  // ms, more than a 32-bit int holds; 2147483647 / 60000 rounds down to 35791 minutes, or
  // 2147460000 ms.
  for (const CCase& c : {CCase{20, 20 * 60000}, CCase{0, 60000}, CCase{-5, 60000}, CCase{1000000, 35791 * 60000}}) {
    SCOPED_TRACE(c.minutes);
    Prefs().SetInt("AutoSave.TimeInterval") = c.minutes;
    timer.Start();
    EXPECT_EQ(timer.GetPeriodMs(), c.period);
  }
  Prefs().Add("AutoSave.TimeInterval", NJIX::CRef("20"));
  try {
    timer.Start();
    ADD_FAILURE() << "a text interval was taken";
  } catch (const NJIX::CExBadType& error) {
    EXPECT_EQ(error.GetName(), "AutoSave.TimeInterval");
  }
  // The throw comes before the period is changed, so the value from the last loop case remains.
  EXPECT_EQ(timer.GetPeriodMs(), 35791 * 60000);
}

TEST_F(CAutoSaveTimerTest, AFailingAutoSaveIsReportedOnce)
{
  // A folder that is not there: one report over several ticks, no save posted.
  Prefs().SetString("AutoSave.FolderPath") = (folder / "missing").string();
  for (int tick = 0; tick < 3; ++tick)
    Tick();
  EXPECT_TRUE(h->posted.empty());
  EXPECT_EQ(h->port.BoxTexts(CAppPort::BOX_WARNING).size(), 1u);
  EXPECT_EQ(h->port.LinesOf(CAppPort::LOG_ERROR).size(), 1u);
  EXPECT_EQ(timer.GetSlot(), 0u);

  // Once it can write again it saves; a later failure is news again.
  Prefs().SetString("AutoSave.FolderPath") = folder.string();
  Tick();
  EXPECT_EQ(SavedPaths(), std::vector<std::string>{Slot(0)});
  Prefs().SetString("AutoSave.FolderPath") = (folder / "missing").string();
  Tick();
  Tick();
  // The count is cumulative: one warning from the first three ticks and one from these two. The
  // successful save in between is what allowed the second.
  EXPECT_EQ(h->port.BoxTexts(CAppPort::BOX_WARNING).size(), 2u);

  // A save the command reported as failed has been reported: the folder failing next says nothing.
  Prefs().SetString("AutoSave.FolderPath") = folder.string();
  h->saveAnswer = EAnswer::ERROR_BOX;
  Tick();
  const std::size_t errorBoxes = h->port.BoxTexts(CAppPort::BOX_ERROR).size();
  EXPECT_EQ(errorBoxes, 1u);
  Prefs().SetString("AutoSave.FolderPath") = (folder / "missing").string();
  Tick();
  // Still 2, because the failed save already counts as reported and no success has come since.
  EXPECT_EQ(h->port.BoxTexts(CAppPort::BOX_WARNING).size(), 2u);
  EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());
}

TEST_F(CAutoSaveTimerTest, TheAutoSaveFileHoldsEveryUVSetAndTheIslandData)
{
  // The save runs the library's own export task, as the save command does.
  class CExportCommand : public CCommand, public NJIX::CTaskExport {
  public:
    explicit CExportCommand(NJIX::CRef params) : CCommand(LIB_TASK_DO), NJIX::CTaskExport(std::move(params)) {}
    CExportCommand(const CExportCommand& other) = default;
    // Copies the full derived object, so a clone keeps both the command and the export task parts.
    CExportCommand* Clone() const override { return new CExportCommand(*this); }
  };
  h->factories[JIXID_CMD_SAVE] = [](const NJIX::CRef& params) {
    NJIX::CRef task(NJIX::VT_TABLE);
    // Only these keys reach the export task, and a key missing from the parameters is skipped. The
    // values are cloned, so the task has its own.
    for (const char* key : {"File.Path", "File.UVWProps", "File.FBX.UseUVSetNames"})
      if (params->Exists(key))
        task->Add(key, NJIX::CRef(params->Get(key).Clone()));
    return NJIX::CRef(static_cast<NJIX::CTask*>(new CExportCommand(task)));
  };

  TALVO_SKIP_WITHOUT_SHARED(std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx");
  NJIX::CRef import(NJIX::VT_TABLE);
  import->Add("File.Path", NJIX::CRef((std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx" / "multi_uv_ngons.fbx").string()));
  import->Add("File.XYZUVW", NJIX::CRef(true));
  NJIX::CTalvoUV& library = h->app.GetLib();
  // Drops the fixture's cube, so the UV sets counted later come from the imported file.
  library.Reset();
  NJIX::CDataRepport report;
  const NJIX::CRef loaded = library.Do(NJIX::CRef(new NJIX::CTaskImport(import)), report);
  ASSERT_FALSE(NJIX::CTalvoUV::HasError(loaded)) << NJIX::CTalvoUV::GetErrorString(loaded);
  CCommand::UnSavedWork = true;

  Tick();
  EXPECT_TRUE(h->port.BoxTexts(CAppPort::BOX_ERROR).empty());
  NJIX::CMeshIO written;
  // Reads the file back from disk, where 0 means success, so the checks cover what was really
  // written and not just the parameters.
  ASSERT_EQ(written.LoadFBXFile(Slot(0), false), 0);
  ASSERT_EQ(written.GetUVSetsNB(), 2u);
  for (unsigned long s = 0; s < written.GetUVSetsNB(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(written.GetUVSet(s).m_Properties->Exists("Mesh.RootGroup"));
  }
  EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());
}

TEST_F(CAutoSaveTimerTest, WithTheProgramsOwnSaveCommand)
{
  if (!NCommandTable::IsAvailable(JIXID_CMD_LOAD) || !NCommandTable::IsAvailable(JIXID_CMD_SAVE))
    GTEST_SKIP() << "this build has no load and save commands yet";
  // The id is captured by value because the factory runs long after this loop variable is gone.
  for (JIXIDS id : {JIXID_CMD_LOAD, JIXID_CMD_SAVE})
    h->factories[id] = [id](const NJIX::CRef& params) { return NCommandTable::Build(id, params); };
  TALVO_SKIP_WITHOUT_SHARED(std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx");
  const std::string fixture =
      (std::filesystem::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx" / "multi_uv_ngons.fbx").string();
  NJIX::CRef load(NJIX::VT_TABLE);
  load->Add("File.Path", NJIX::CRef(fixture));
  load->Add("File.XYZUVW", NJIX::CRef(true));
  h->app.PostCommand(JIXID_CMD_LOAD, *load, true);
  ASSERT_TRUE(h->Drain());
  // Confirms that the load recorded its path, which gives the last check its meaning: the
  // auto-save must not put its own path there.
  ASSERT_EQ(Prefs().GetString("LastLoadedFile"), fixture);
  CCommand::UnSavedWork = true;

  Tick();
  NJIX::CMeshIO written;
  ASSERT_EQ(written.LoadFBXFile(Slot(0), false), 0);
  EXPECT_EQ(written.GetUVSetsNB(), 2u);
  EXPECT_TRUE(CCommand::SomeWorkNeedToBeSaved());
  EXPECT_EQ(Prefs().GetString("LastLoadedFile"), fixture);
}
