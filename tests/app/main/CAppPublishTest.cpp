/*
 * Checks how messages and data from commands and the library reach the user interface. A command
 * with a scripted task calls the library's callbacks on the worker thread; the callback adds to
 * the command's output and holds the worker until the idle loop on the test's thread has published
 * it. A fake port records the publications, log lines, boxes and labels, which the tests compare.
 * Other tests skip the queue and call UpdateFromData, for the application's part of a publication,
 * or DataToUI, for the refresh of titles, menus, mouse bindings and layout. A test that starts a
 * talking task must keep stepping the loop or shut the application down, or the worker stays held.
 */
#include "tests/app/AppFixtures.h"

#include "app/main/CApp.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

using apptest::CAppHarness;
using apptest::CFakePort;

namespace {

// A command whose library task talks to the host (logs, intermediate data) from inside Do, on the
// worker thread, before it names itself in its output.
class CTalkingCommand : public CCommand, public apptest::CFakeTask {
public:
  using CTalk = std::function<void(NJIX::CTalvoUV& library)>;

  // CTask is a virtual base shared by CCommand and CFakeTask, so this most derived class has to
  // construct it. Whatever the two bases pass to CTask is ignored here.
  explicit CTalkingCommand(CTalk talk)
      : NJIX::CTask(NJIX::TASKDATA_NONE, "Talk", true), CCommand(LIB_TASK_DO), CFakeTask("Talk", NJIX::TASKDATA_NONE),
        m_talk(std::move(talk))
  {
  }
  CTalkingCommand(const CTalkingCommand& other) = default;
  // The clone copies the function with its captures, so variables captured by reference are still
  // the test's own.
  CTalkingCommand* Clone() const override { return new CTalkingCommand(*this); }
  void Do(NJIX::CTalvoUV& library) override
  {
    m_talk(library);
    // Adds the task's name to the output. Finding "Talk" under LibOutput.Task in the last
    // publication thus proves that the task went on after its callbacks returned.
    CFakeTask::Do(library);
  }

private:
  CTalk m_talk;
};

// MessageKeys reports in the order of this array, not in the order in which the keys were added.
const char* const kMessageKeys[] = {"Error",   "ErrorBox", "Warning", "WarningBox", "Debug",
                                    "DebugBox", "Info",     "InfoBox", "InfoNNL"};

class CAppPublishTest : public ::testing::Test {
protected:
  // Runs a talking command through the queue, stepping the idle loop until it is published.
  void RunTalk(CTalkingCommand::CTalk talk)
  {
    // The function is captured by copy because the definition stays registered after RunTalk has
    // returned.
    h.Define(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", [talk](const NJIX::CRef&) {
      return NJIX::CRef(static_cast<NJIX::CTask*>(new CTalkingCommand(talk)));
    });
    h.app.PostCommand(JIXID_CMD_UNFOLD, NJIX::CVal(NJIX::VT_TABLE), false);
    // A failure here ends RunTalk but not the test that called it.
    ASSERT_TRUE(h.Drain());
  }

  // The message keys an output holds.
  static std::vector<std::string> MessageKeys(const NJIX::CRef& output)
  {
    std::vector<std::string> keys;
    for (const char* key : kMessageKeys)
      if (output->Exists(key))
        keys.push_back(key);
    return keys;
  }

  // Adds the entries in the order given, which lets a test show that the order of handling does
  // not depend on it.
  static NJIX::CRef Output(std::initializer_list<std::pair<const char*, NJIX::CRef>> entries)
  {
    NJIX::CRef output(NJIX::VT_TABLE);
    for (const auto& [key, value] : entries)
      output->Add(key, value);
    return output;
  }

  CAppHarness h;
};

}

// --- library callbacks and the worker-UI handshake

TEST_F(CAppPublishTest, ALogDuringATaskShowsOnceBeforeTheTaskGoesOnAndLeavesNoTraceInTheOutput)
{
  // Atomic because the worker writes it while the test's thread is stepping the loop.
  std::atomic<bool> shownBeforeReturn{false};
  // Looks for the line right after LogS returns, still inside the task. It can be there already
  // only if the callback waited for the publication.
  RunTalk([&](NJIX::CTalvoUV& library) {
    library.LogS("careful", NJIX::CTalvoUV::LOG_WARNING);
    for (const std::string& line : h.port.LinesOf(CAppPort::LOG_WARNING))
      shownBeforeReturn = shownBeforeReturn || line == "WARNING: careful";
  });
  EXPECT_TRUE(shownBeforeReturn);
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_WARNING), std::vector<std::string>{"WARNING: careful"});
  // One publication for the warning during the task and one for the finished command.
  ASSERT_EQ(h.port.Published().size(), 2u);
  EXPECT_EQ(h.port.Published()[0]->GetString("Warning"), "careful");
  const NJIX::CRef& final = h.port.Published()[1];
  // The message was taken out of the output after it was shown. Left in, it would be shown again
  // with the final publication.
  EXPECT_TRUE(MessageKeys(final).empty());
  EXPECT_EQ(final->GetString("LibOutput.Task"), "Talk");
}

// A follow-up that throws leaves the others of its step for the next one, with the queue idle
// meanwhile: a drain ends only once they ran, so what they say is in the log by then.
TEST_F(CAppPublishTest, FollowUpsLeftByOneThatThrewRunAtTheNextStepAndADrainWaitsForThem)
{
  // Bare promises take the place of command outputs, so follow-ups can be tested with an empty
  // queue.
  std::promise<NJIX::CRef> first, second;
  h.app.WhenPublished(first.get_future(), [](const NJIX::CRef&) { throw NJIX::CEx("the first follow-up failed"); });
  h.app.WhenPublished(second.get_future(), [this](const NJIX::CRef& output) {
    h.app.LogW("WARNING: " + output->GetString("Said"));
  });
  NJIX::CRef said(NJIX::VT_TABLE);
  said->Add("Said", NJIX::CRef(std::string("the second follow-up")));
  // Both results are ready before the idle step, so the second follow-up is left over because the
  // first threw, not because it had to wait.
  first.set_value(NJIX::CRef(NJIX::VT_TABLE));
  second.set_value(said);
  EXPECT_THROW(h.app.OnIdle(), NJIX::CEx);
  // The queue alone would report that all work is done, so HasFollowUps has to be asked as well.
  EXPECT_FALSE(h.app.IsBusy());
  EXPECT_TRUE(h.app.HasFollowUps());
  ASSERT_TRUE(h.Drain());
  EXPECT_FALSE(h.app.HasFollowUps());
  // A single line shows that the second follow-up ran once and was not repeated.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_WARNING), std::vector<std::string>{"WARNING: the second follow-up"});
}

TEST_F(CAppPublishTest, EachLogLevelIsPublishedUnderItsOwnKey)
{
  RunTalk([](NJIX::CTalvoUV& library) {
    for (int level = 0; level < 8; ++level)
      library.LogS("level " + std::to_string(level), static_cast<NJIX::CTalvoUV::LOGS>(level));
  });
  // Ordered by the numeric value of the level: level 3 is published as Warning and level 7 as
  // ErrorBox. The box levels do not sit next to their plain ones.
  const char* const keys[] = {"Debug", "DebugBox", "Info", "Warning", "Error", "InfoBox", "WarningBox", "ErrorBox"};
  // Eight levels and the final output. Since the worker waits after each log, two messages cannot
  // share a publication, and publication n belongs to level n.
  ASSERT_EQ(h.port.Published().size(), 9u);
  for (int level = 0; level < 8; ++level) {
    SCOPED_TRACE(keys[level]);
    const NJIX::CRef& during = h.port.Published()[std::size_t(level)];
    EXPECT_EQ(MessageKeys(during), std::vector<std::string>{keys[level]});
    EXPECT_EQ(during->GetString(keys[level]), "level " + std::to_string(level));
  }
  EXPECT_TRUE(MessageKeys(h.port.Published().back()).empty());
  EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_ERROR), std::vector<std::string>{"level 7"});
}

TEST_F(CAppPublishTest, CallbacksWithNothingToSayNeitherAddNorWait)
{
  // On the UI thread with no command: adding would throw and waiting would never end.
  for (const int level : {-1, 8, 100}) {
    SCOPED_TRACE(level);
    // The levels run from 0 to 7. Any other is dropped before the state of the handler is looked
    // at, which is why no exception comes even though no command is running.
    EXPECT_NO_THROW(CApp::LibLogCallback("ignored", static_cast<NJIX::CTalvoUV::LOGS>(level)));
  }
  // An empty name together with a null reference is nothing to send. Either of them alone is
  // something, as the next tests show.
  EXPECT_NO_THROW(CApp::LibSendDataCallback("", NJIX::CRef()));
  EXPECT_FALSE(h.app.GetHandler().ResultsReady());

  RunTalk([](NJIX::CTalvoUV& library) {
    library.LogS("ignored", static_cast<NJIX::CTalvoUV::LOGS>(8));
    library.SendData("", NJIX::CRef());
  });
  // The final output is the only publication, so the two ignored calls did not make the worker
  // wait for one.
  EXPECT_EQ(h.port.Published().size(), 1u);
  EXPECT_TRUE(h.port.Lines().empty());
}

TEST_F(CAppPublishTest, CallbacksOutsideARunningCommandAreRefused)
{
  // Caught by hand, not with EXPECT_THROW, to compare the message as well as the type.
  try {
    CApp::LibLogCallback("late", NJIX::CTalvoUV::LOG_WARNING);
    ADD_FAILURE() << "a log outside a command was taken";
  } catch (const NJIX::CEx& error) {
    EXPECT_EQ(error.Msg(), "AddToOutput is not in STATUS_WORKING_THREAD");
  }
  EXPECT_THROW(CApp::LibSendDataCallback("Mesh", NJIX::CRef()), NJIX::CEx);
  // An empty name with a value is still data, so it is refused outside a command like any other.
  EXPECT_THROW(CApp::LibSendDataCallback("", NJIX::CRef(1)), NJIX::CEx);
  EXPECT_THROW(h.app.GetHandler().RemoveFromOutput("Warning"), NJIX::CEx);
  // A refused call must not leave the handler marked as having something to publish.
  EXPECT_FALSE(h.app.GetHandler().ResultsReady());
}

TEST_F(CAppPublishTest, IntermediateDataIsPublishedDuringTheRunOnly)
{
  RunTalk([](NJIX::CTalvoUV& library) {
    NJIX::CRef data(NJIX::VT_TABLE);
    data->Add("Step", NJIX::CRef(1));
    library.SendData("SubMesh", data);
    // The data stays the sender's: the output only shares it.
    EXPECT_EQ(data->GetParentPtr(), nullptr);
    // A name without data adds LibOutputName alone. Below, LibOutput is therefore missing
    // altogether, which also shows that the table of the first send was removed before the second.
    library.SendData("NameOnly", NJIX::CRef());
  });
  ASSERT_EQ(h.port.Published().size(), 3u);
  const NJIX::CRef& first = h.port.Published()[0];
  EXPECT_EQ(first->GetString("LibOutputName"), "SubMesh");
  EXPECT_EQ(first->GetInt("LibOutput.Step"), 1);
  const NJIX::CRef& second = h.port.Published()[1];
  EXPECT_EQ(second->GetString("LibOutputName"), "NameOnly");
  EXPECT_FALSE(second->Exists("LibOutput"));
  const NJIX::CRef& final = h.port.Published()[2];
  EXPECT_FALSE(final->Exists("LibOutputName"));
  // LibOutput now holds the task's own result and no longer the table sent during the run.
  EXPECT_EQ(final->GetString("LibOutput.Task"), "Talk");
}

TEST_F(CAppPublishTest, AWorkerHeldInACallbackIsReleasedAtShutDown)
{
  // Set by the worker after LogS returns, so it tells whether the worker is still held.
  std::atomic<bool> returned{false};
  h.Define(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", [&](const NJIX::CRef&) {
    return NJIX::CRef(static_cast<NJIX::CTask*>(new CTalkingCommand([&](NJIX::CTalvoUV& library) {
      library.LogS("never published", NJIX::CTalvoUV::LOG_INFO);
      returned = true;
    })));
  });
  h.app.PostCommand(JIXID_CMD_UNFOLD, NJIX::CVal(NJIX::VT_TABLE), false);
  // The queue's steps without the idle step's publication: the worker waits in the callback until
  // the shut-down lets it go.
  CCommandHandler& handler = h.app.GetHandler();
  // Builds the command and runs its first phase on this thread; the next call hands the task to
  // the worker.
  handler.ExecuteBuildAndPre();
  handler.ExecuteWorkingThread();
  // The limit turns a worker that never reports into a failed test instead of an endless one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!handler.ResultsReady() && std::chrono::steady_clock::now() < deadline)
    handler.WaitForChange(std::chrono::milliseconds(10));
  ASSERT_TRUE(handler.ResultsReady());
  // Results are ready although the task has not ended: the state stays at the working thread while
  // the callback waits.
  EXPECT_EQ(handler.GetState(), CCommandHandler::STATUS_WORKING_THREAD);
  EXPECT_FALSE(returned);
  h.app.OnExit();
  // Checked directly after OnExit, so the shut-down must not only release the worker but also wait
  // until its task has gone on. The captured references rely on this too, as they point to locals
  // of this test.
  EXPECT_TRUE(returned);
}

TEST_F(CAppPublishTest, AFeatureThatThrowsWhileAWorkerIsHeldStillReleasesIt)
{
  // Throws for the publication that carries the log message and lets the final one through.
  h.port.onPublish = [](const NJIX::CRef& output) {
    if (output->Exists("Info"))
      throw NJIX::CEx("a panel failed");
  };
  h.Define(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", [](const NJIX::CRef&) {
    return NJIX::CRef(static_cast<NJIX::CTask*>(
        new CTalkingCommand([](NJIX::CTalvoUV& library) { library.LogS("note", NJIX::CTalvoUV::LOG_INFO); })));
  });
  h.app.PostCommand(JIXID_CMD_UNFOLD, NJIX::CVal(NJIX::VT_TABLE), false);
  int escaped = 0;
  // Steps the loop by hand to catch what leaves OnIdle. If the exception kept the worker held, the
  // application would stay busy and RunUntil would report failure.
  const bool done = h.RunUntil([&] {
    try {
      h.app.OnIdle();
    } catch (const NJIX::CEx& error) {
      // What the toolkit's main-loop hook would get.
      EXPECT_EQ(error.Msg(), "a panel failed");
      ++escaped;
    }
    return !h.app.IsBusy();
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(escaped, 1);
  EXPECT_EQ(h.port.Published().back()->GetString("LibOutput.Task"), "Talk");
  // The message was removed even though its publication threw. Otherwise the final output would
  // carry it and the panel would fail a second time.
  EXPECT_FALSE(h.port.Published().back()->Exists("Info"));
}

// --- the application's part of a publication

TEST_F(CAppPublishTest, MessageKeysBecomeLinesAndBoxesInTheirOrder)
{
  // The entries are added in exactly the reverse of the expected order, so the result shows that
  // severity decides: errors, warnings, debug, then information, with each line before its box.
  h.app.UpdateFromData(Output({{"InfoNNL", NJIX::CRef("undo")},
                               {"InfoBox", NJIX::CRef("ib")},
                               {"Info", NJIX::CRef("i")},
                               {"DebugBox", NJIX::CRef("db")},
                               {"Debug", NJIX::CRef("d")},
                               {"WarningBox", NJIX::CRef("wb")},
                               {"Warning", NJIX::CRef("w")},
                               {"ErrorBox", NJIX::CRef("eb")},
                               {"Error", NJIX::CRef("e")}}));
  EXPECT_EQ(h.port.Order(), (std::vector<std::string>{"line ERROR: e", "box eb", "line WARNING: w", "box wb", "line d",
                                                      "box db", "line i", "box ib", "line undo"}));
  const std::vector<CFakePort::CLine> lines = h.port.Lines();
  // InfoNNL is logged with the same kind as Info, hence the two comment lines at the end.
  const std::vector<CAppPort::LOGS> kinds = {CAppPort::LOG_ERROR, CAppPort::LOG_WARNING, CAppPort::LOG_DEBUG,
                                             CAppPort::LOG_COMMENT, CAppPort::LOG_COMMENT};
  ASSERT_EQ(lines.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i)
    EXPECT_EQ(lines[i].kind, kinds[i]) << lines[i].text;
  const std::vector<CAppPort::BOXES> boxes = {CAppPort::BOX_ERROR, CAppPort::BOX_WARNING, CAppPort::BOX_DEBUG,
                                              CAppPort::BOX_INFO};
  for (std::size_t i = 0; i < boxes.size(); ++i)
    EXPECT_EQ(h.port.BoxTexts(boxes[i]).size(), 1u) << i;
  // The box tells the user; the log window stays closed.
  EXPECT_EQ(h.port.LogWindowShown(), 0);
}

TEST_F(CAppPublishTest, AnErrorWithoutItsBoxOpensTheLogWindow)
{
  // The same error with an ErrorBox entry leaves the window closed, as the test above shows.
  // Without a box, opening the log is what brings it to the user's notice.
  h.app.UpdateFromData(Output({{"Error", NJIX::CRef("e")}}));
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_ERROR), std::vector<std::string>{"ERROR: e"});
  EXPECT_TRUE(h.port.Boxes().empty());
  EXPECT_EQ(h.port.LogWindowShown(), 1);
}

TEST_F(CAppPublishTest, AMessageOfTheWrongTypeEndsThePublicationExceptTheWarningBox)
{
  // The number 3 is no text. For WarningBox the exception is caught and logged, and the handling
  // goes on to Info.
  h.app.UpdateFromData(Output({{"WarningBox", NJIX::CRef(3)}, {"Info", NJIX::CRef("after")}}));
  EXPECT_TRUE(h.port.Boxes().empty());
  // The spelling of the logged word is part of the comparison and must match the application's
  // text.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_COMMENT), (std::vector<std::string>{"TRHOW", "after"}));

  // For Error and for BBox3D the same mistake leaves UpdateFromData as an exception, so nothing
  // after it is handled.
  EXPECT_THROW(h.app.UpdateFromData(Output({{"Error", NJIX::CRef(3)}})), NJIX::CExBadType);
  EXPECT_THROW(h.app.UpdateFromData(Output({{"BBox3D", NJIX::CRef("no box")}})), NJIX::CExBadType);
  EXPECT_TRUE(h.port.framed.empty());
}

TEST_F(CAppPublishTest, TheLoadedFileBecomesThePreferenceAndTheTitleAndBoxesAreFramed)
{
  const NJIX::CBox3D box3D(0, 1, 0, 2, 0, 3);
  const NJIX::CBox3D boxUV(0, 1, 0, 1, 0, 0);
  // The UV box is added before the 3D box, yet the 3D viewport is framed first: the order is the
  // application's, not the output's.
  h.app.UpdateFromData(Output({{"ObjFilePath", NJIX::CRef("/meshes/cube.obj")},
                               {"BBoxUV", NJIX::CRef(boxUV)},
                               {"BBox3D", NJIX::CRef(box3D)}}));
  EXPECT_EQ(h.app.GetPrefs().GetString("LastLoadedFile"), "/meshes/cube.obj");
  EXPECT_EQ(h.port.titles, std::vector<std::string>{"/meshes/cube.obj"});
  ASSERT_EQ(h.port.framed.size(), 2u);
  EXPECT_EQ(h.port.framed[0].viewport, CAppData::VIEWPORT_3D);
  EXPECT_TRUE(h.port.framed[0].box == box3D);
  EXPECT_EQ(h.port.framed[1].viewport, CAppData::VIEWPORT_UV);
  EXPECT_TRUE(h.port.framed[1].box == boxUV);
}

TEST_F(CAppPublishTest, LibraryReportsAreLoggedWithTheirTopologyDetails)
{
  // Dots in a key make nested tables, so Warning.Msg and Warning.Topo3D.Msg share one Warning
  // table.
  NJIX::CRef lib(NJIX::VT_TABLE);
  lib->Add("Warning.Msg", NJIX::CRef("mended"));
  lib->Add("Warning.Topo3D.Msg", NJIX::CRef("2 non-manifold vertices"));
  lib->Add("Error.Msg", NJIX::CRef("failed"));
  lib->Add("Error.TopoUV.Msg", NJIX::CRef("1 flipped corner"));
  h.app.UpdateFromData(Output({{"LibOutput", lib}}));

  const std::vector<std::string> warnings = h.port.LinesOf(CAppPort::LOG_WARNING);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "WARNING: mended");
  // The details come as a line of their own after the message. For warnings, an explanatory note
  // follows them.
  EXPECT_EQ(warnings[1].rfind("in 3D polygons : \n2 non-manifold vertices\nThe problematic vertices", 0), 0u);
  EXPECT_NE(warnings[1].find("will not be exported"), std::string::npos);
  EXPECT_EQ(warnings[1].find("in UV polygons"), std::string::npos);
  // Errors carry no notes.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_ERROR),
            (std::vector<std::string>{"ERROR: failed", "in UV polygons : \n1 flipped corner"}));

  // A plain library output says nothing.
  NJIX::CRef quiet(NJIX::VT_TABLE);
  quiet->Add("Task", NJIX::CRef("A"));
  h.app.UpdateFromData(Output({{"LibOutput", quiet}}));
  // Still the two warnings and two errors from before: the second call added no line.
  EXPECT_EQ(h.port.Lines().size(), 4u);
}

TEST_F(CAppPublishTest, UndoAndRedoLabelsFollowTheHistoryWhileHotkeysAreOn)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_DO);
  h.app.PostCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("Unfold"), false);
  ASSERT_TRUE(h.Drain());
  // The label takes the tag of the last command. The part after the tab is the shortcut that the
  // menu shows.
  EXPECT_EQ(h.port.menuLabels[JIXID_UNDO_UI], "Undo Unfold\tCtrl-Z");
  EXPECT_EQ(h.port.menuLabels[JIXID_REDO_UI], "Redo none\tCtrl-Shift-Z");

  // Emptied so that a label set from here on would be noticed.
  h.port.menuLabels.clear();
  h.app.EnableHotkeys(false);
  // The repeated call must not reach the port, which is why the record below holds a single false.
  h.app.EnableHotkeys(false);
  h.app.PostCommand(JIXID_CMD_UNFOLD, CAppHarness::Tag("Again"), false);
  ASSERT_TRUE(h.Drain());
  EXPECT_TRUE(h.port.menuLabels.empty());
  h.app.EnableHotkeys(true);
  EXPECT_EQ(h.port.accelerators, (std::vector<bool>{false, true}));
}

// --- the application-wide refresh

TEST_F(CAppPublishTest, HelpTitleNamesTheToolAndTheElements)
{
  // The last case uses a tool number outside the known ones and must give the fallback text. The
  // element numbers 0 to 3 stand for points, edges, polygons and islands.
  const struct {
    int tool;
    int element;
    const char* title;
  } cases[] = {
      {1, 2, "Help Select (Polygons)"},   {0, 0, "Help Any (Points)"},  {5, 3, "Help Density (Islands)"},
      {13, 1, "Help Transform (Edges)"}, {12, 1, "Help Drag (Edges)"}, {14, 1, "Help Unknown global mode (Edges)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    h.app.SetEditMode().SetInt("ToolMode") = c.tool;
    h.app.SetEditMode().SetInt("ElementMode") = c.element;
    h.app.DataToUI();
    EXPECT_EQ(h.port.helpTitles.back(), c.title);
  }
}

TEST_F(CAppPublishTest, RecentFileLabelsCoverTheEightMenuItemsOnly)
{
  // Entries left empty get the label "...", as the item between the two paths shows.
  std::vector<std::string> recent(CAppPrefs::kRecentPathCount);
  recent[0] = "/m/new.obj";
  recent[2] = "/m/old.fbx";
  h.app.GetPrefs().SetStrings("RecentPaths") = recent;
  h.app.DataToUI();
  ASSERT_EQ(h.port.menuLabels.size(), CAppPrefs::kRecentPathCount);
  EXPECT_EQ(h.port.menuLabels[JIXID_LOAD_RECENT_0_UI], "/m/new.obj");
  EXPECT_EQ(h.port.menuLabels[JIXID_LOAD_RECENT_0_UI + 1], "...");
  EXPECT_EQ(h.port.menuLabels[JIXID_LOAD_RECENT_0_UI + 2], "/m/old.fbx");

  // A longer list from a preferences file must not relabel the items after the eighth.
  h.port.menuLabels.clear();
  h.app.GetPrefs().SetStrings("RecentPaths") = std::vector<std::string>(12, "/m/x.obj");
  h.app.DataToUI();
  EXPECT_EQ(h.port.menuLabels.size(), CAppPrefs::kRecentPathCount);
  // Uses count because the index operator would itself add the missing entry.
  EXPECT_EQ(h.port.menuLabels.count(JIXID_LOAD_RECENT_0_UI + int(CAppPrefs::kRecentPathCount)), 0u);

  h.port.menuLabels.clear();
  // With the hotkeys off the refresh leaves the menu labels alone, as a publication does.
  h.app.EnableHotkeys(false);
  h.app.DataToUI();
  EXPECT_TRUE(h.port.menuLabels.empty());
}

TEST_F(CAppPublishTest, MouseBindingsFollowThePresetPreference)
{
  CAppPrefs& prefs = h.app.GetPrefs();
  NJIX::CRef custom(NJIX::VT_TABLE);
  custom->Add("Pan.MB", NJIX::CRef("M"));
  prefs.Add("CustomMousePreset", custom);
  // Modes 0 and 10 choose a built-in preset by number, and 11 takes the custom table. Mode 11
  // without that table, or -1, sets nothing at all.
  const struct {
    int mode;
    bool hasCustom;
    std::vector<int> presets;
    std::size_t bindings;
  } cases[] = {
      {0, true, {0}, 0}, {10, true, {10}, 0}, {11, true, {}, 1}, {11, false, {}, 0}, {-1, true, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.hasCustom ? " with custom" : " without custom"));
    // The port collects calls over all cases, so both records are emptied before each pass.
    h.port.mousePresets.clear();
    h.port.mouseBindings.clear();
    prefs.SetInt("MousePresetMode") = c.mode;
    if (!c.hasCustom)
      prefs.Remove("CustomMousePreset", false);
    else
      prefs.Add("CustomMousePreset", custom);
    h.app.DataToUI();
    EXPECT_EQ(h.port.mousePresets, c.presets);
    ASSERT_EQ(h.port.mouseBindings.size(), c.bindings);
    if (c.bindings > 0) {
      EXPECT_EQ(h.port.mouseBindings[0]->GetString("Pan.MB"), "M");
    }
  }
}

TEST_F(CAppPublishTest, TheLayoutIsRefreshedOnceWhenAWindowWasShownOrHidden)
{
  h.app.DataToUI();
  EXPECT_EQ(h.port.layoutRefreshes, 0);
  h.app.RequestLayoutRefresh();
  // The first pass uses up the request, so the second one refreshes nothing and the count stays at
  // 1.
  h.app.DataToUI();
  h.app.DataToUI();
  EXPECT_EQ(h.port.layoutRefreshes, 1);
}

TEST_F(CAppPublishTest, SwitchingALayoutPreferenceRefreshesTheLayoutAtTheNextPass)
{
  CAppPrefs& prefs = h.app.GetPrefs();
  // The first pass takes the current options as the starting point and does not count them as a
  // change.
  h.app.DataToUI();
  EXPECT_EQ(h.port.layoutRefreshes, 0);
  int expected = 0;
  for (const char* key : {"InfoBarOnTop", "HorizontalPanelBarOnTop", "EditModeBarOnLeft"}) {
    SCOPED_TRACE(key);
    const std::string path = std::string("UI.Frame.LayoutOptions.") + key;
    // Inverts the value instead of setting a fixed one, so the test holds whatever the default is.
    prefs.SetBool(path) = !prefs.GetBool(path);
    h.app.DataToUI();
    EXPECT_EQ(h.port.layoutRefreshes, ++expected);
    // Nothing changed since: no new layout.
    h.app.DataToUI();
    EXPECT_EQ(h.port.layoutRefreshes, expected);
  }
}

TEST_F(CAppPublishTest, APublicationRunsTheApplicationThenTheFeaturesThenTheRefresh)
{
  h.DefineTest(JIXID_CMD_UNFOLD, "JIXID_CMD_UNFOLD", CCommand::LIB_TASK_NONE, [](apptest::CTestCommand& command) {
    // The command has no library task; its message is added in the post step and has to be in the
    // one final publication.
    command.post = [](apptest::CTestCommand& c) { c.GetCommandOutput()->Add("Info", NJIX::CRef("done")); };
  });
  h.app.PostCommand(JIXID_CMD_UNFOLD, NJIX::CVal(NJIX::VT_TABLE), false);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_COMMENT), std::vector<std::string>{"done"});
  EXPECT_EQ(h.port.Published().size(), 1u);
  // One title means that the refresh ran once for the publication.
  EXPECT_EQ(h.port.helpTitles.size(), 1u);
}
