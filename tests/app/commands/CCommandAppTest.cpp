/*
 * Runs application commands through the real queue against a harness that records what reaches the
 * user interface: publications, events, message boxes and log lines. The fixture registers each
 * command and offers two ways in: Run posts from the test's thread and returns the published
 * output, Ask calls from a second thread as a script does. The tests then look at the answer, at
 * the shared trees of CAppData and at the recorded events. The texture tests add a fake image
 * decoder and a temporary folder.
 */
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include "app/base/CAppData.h"
#include "app/commands/CCommandCount.h"
#include "app/commands/CCommandGenerateCheckerboardTexture.h"
#include "app/commands/CCommandGet.h"
#include "app/commands/CCommandGetAsString.h"
#include "app/commands/CCommandInitLib.h"
#include "app/commands/CCommandItemNames.h"
#include "app/commands/CCommandLoadGridTexture.h"
#include "app/commands/CCommandLoadUserTexture.h"
#include "app/commands/CCommandLoadPrefs.h"
#include "app/commands/CCommandQuit.h"
#include "app/commands/CCommandResetPrefs.h"
#include "app/commands/CCommandResetVars.h"
#include "app/base/CEditMode.h"
#include "app/commands/CCommandSavePrefs.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <chrono>

using apptest::CAppHarness;

namespace {

// The application commands through the queue, as a script or a panel posts them.
class CCommandAppTest : public ::testing::Test {
protected:
  CCommandAppTest()
  {
    // The defaults registered with a command describe its parameters: a string for a path, an
    // empty table for none, or a table of typed entries. The checkerboard's entries also carry
    // values, which fill in whatever the caller leaves out.
    NJIX::CVal path(NJIX::VT_STRING);
    NJIX::CVal none(NJIX::VT_TABLE);
    NJIX::CVal checker(NJIX::VT_TABLE);
    checker.Add("#Resolution int 2000 addDefault");
    checker.Add("#Repetition int 20 addDefault");
    NJIX::CVal init(NJIX::VT_TABLE);
    init.Add("#UndoHistorySize int");
    Define(JIXID_CMD_GET, "JIXID_CMD_GET", path, &CCommandGet::Build);
    Define(JIXID_CMD_GET_AS_STRING, "JIXID_CMD_GET_AS_STRING", path, &CCommandGetAsString::Build);
    Define(JIXID_CMD_COUNT, "JIXID_CMD_COUNT", path, &CCommandCount::Build);
    Define(JIXID_CMD_ITEM_NAMES, "JIXID_CMD_ITEM_NAMES", path, &CCommandItemNames::Build);
    Define(JIXID_CMD_LOAD_GRID_TEXTURE, "JIXID_CMD_LOAD_GRID_TEXTURE", path, &CCommandLoadGridTexture::Build);
    Define(JIXID_CMD_LOAD_USER_TEXTURE, "JIXID_CMD_LOAD_USER_TEXTURE", path, &CCommandLoadUserTexture::Build);
    Define(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, "JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE", checker,
           &CCommandGenerateCheckerboardTexture::Build);
    Define(JIXID_CMD_RESET_PREFS, "JIXID_CMD_RESET_PREFS", none, &CCommandResetPrefs::Build);
    Define(JIXID_CMD_RESET_VARS, "JIXID_CMD_RESET_VARS", none, &CCommandResetVars::Build);
    Define(JIXID_CMD_SAVE_PREFERENCES, "JIXID_CMD_SAVE_PREFERENCES", none, &CCommandSavePrefs::Build);
    Define(JIXID_CMD_LOAD_PREFS, "JIXID_CMD_LOAD_PREFS", none, &CCommandLoadPrefs::Build);
    Define(JIXID_CMD_QUIT, "JIXID_CMD_QUIT", none, &CCommandQuit::Build);
    Define(JIXID_CMD_INIT_LIB, "JIXID_CMD_INIT_LIB", init, &CCommandInitLib::Build);
  }

  // A command needs both entries under the same id: the registry's, with its name and defaults,
  // and the harness's factory, which builds the command object from the parameters.
  void Define(JIXIDS id, const std::string& macro, const NJIX::CVal& defaults,
              NJIX::CRef (*build)(const NJIX::CRef&))
  {
    h->app.GetHandler().GetRegistry().Register(id, macro, defaults);
    // The function pointer is captured by value, because the factory is called long after this
    // parameter is gone.
    h->factories[id] = [build](const NJIX::CRef& params) { return build(params); };
  }

  // Posts one command and runs it to its publication; returns the published output.
  NJIX::CRef Run(JIXIDS id, const NJIX::CVal& params)
  {
    // Taken before posting: each command run here must publish exactly once, whether it succeeds
    // or fails.
    const std::size_t published = h->port.Published().size();
    h->app.PostCommand(id, params, true);
    EXPECT_TRUE(h->Drain());
    EXPECT_EQ(h->port.Published().size(), published + 1);
    return h->port.Published().empty() ? NJIX::CRef() : h->port.Published().back();
  }
  NJIX::CRef Run(JIXIDS id, const std::string& path) { return Run(id, NJIX::CVal(path)); }
  // What a script's call receives: posted from another thread, answered once published.
  NJIX::CRef Ask(JIXIDS id, const std::string& path)
  {
    // BGCommand waits for the answer, so it gets a thread of its own while this one works through
    // the queue. On a single thread the call would wait for a command that nobody runs.
    NJIX::CRef answer;
    std::atomic<bool> done{false};
    std::thread script([&] {
      answer = h->app.BGCommand(id, NJIX::CVal(path), true);
      // Set only after the answer is stored. The join below then makes it sound to read the answer
      // on this thread.
      done = true;
    });
    EXPECT_TRUE(h->RunUntil([&] { return done.load(); }));
    script.join();
    return answer;
  }
  NJIX::CRef Run(JIXIDS id) { return Run(id, NJIX::CVal(NJIX::VT_TABLE)); }
  static bool Failed(const NJIX::CRef& output)
  {
    // The type is tested first, because a value command may answer a bare number or string, which
    // has no entries to look up.
    return output->IsTable() && (output->Exists("ErrorBox") || output->Exists("Error"));
  }
  static std::string ErrorText(const NJIX::CRef& output)
  {
    // ErrorBox wins if both entries exist; an output without either gives an empty text.
    return output->Exists("ErrorBox") ? output->GetString("ErrorBox")
                                      : output->Exists("Error") ? output->GetString("Error") : "";
  }
  bool HasEvent(const std::string& what) const
  {
    // The whole text must match, and every recorded event is searched, not only those of the last
    // command.
    for (const std::string& event : h->port.Events())
      if (event == what)
        return true;
    return false;
  }

  // Held by pointer, so that a test can destroy the application before the test itself ends.
  std::unique_ptr<CAppHarness> h = std::make_unique<CAppHarness>();
};

TEST_F(CCommandAppTest, ValueCommandsAnswerTheValueItself)
{
  CAppData::GetPrefs().Add("Test", NJIX::CRef(NJIX::VT_TABLE));
  CAppData::GetPrefs().Add("Test.Empty", NJIX::CRef(NJIX::VT_TABLE));
  CAppData::GetPrefs().Add("Test.B", NJIX::CRef(2));
  CAppData::GetPrefs().Add("Test.A", NJIX::CRef("x"));

  // The answers here are bare values, not tables with a result entry, so each type is asserted
  // before the value is read.
  const NJIX::CRef size = Ask(JIXID_CMD_GET, "Prefs.UndoHistorySize");
  ASSERT_EQ(size->GetType(), NJIX::VT_INT);
  EXPECT_EQ(size->GetInt(), 60); // the default

  const NJIX::CRef text = Ask(JIXID_CMD_GET_AS_STRING, "Prefs.Test.B");
  ASSERT_EQ(text->GetType(), NJIX::VT_STRING);
  // Compared with the tree's own conversion, so the test does not fix how a number is written.
  EXPECT_EQ(text->GetString(), CAppData::GetPrefs().Get("Test.B").ToString());

  const NJIX::CRef count = Ask(JIXID_CMD_COUNT, "Prefs.Test");
  ASSERT_EQ(count->GetType(), NJIX::VT_INT);
  EXPECT_EQ(count->GetInt(), 3);

  const NJIX::CRef names = Ask(JIXID_CMD_ITEM_NAMES, "Prefs.Test");
  ASSERT_EQ(names->GetType(), NJIX::VT_STRINGS);
  // The names come in the order of insertion; a sorted list would start with "A".
  EXPECT_EQ(names->GetStrings(), (std::vector<std::string>{"Empty", "B", "A"}));
  EXPECT_TRUE(Ask(JIXID_CMD_ITEM_NAMES, "Prefs.Test.Empty")->GetStrings().empty());
  EXPECT_EQ(Ask(JIXID_CMD_COUNT, "Prefs.Test.Empty")->GetInt(), 0);
}

TEST_F(CCommandAppTest, ValueCommandsReportMissingPathsAndNonTables)
{
  struct Case {
    JIXIDS id;
    std::string path;
  };
  const Case cases[] = {
      {JIXID_CMD_GET, "Prefs.NoSuchKey"},          {JIXID_CMD_GET_AS_STRING, "Nowhere.At.All"},
      {JIXID_CMD_COUNT, "Prefs.UndoHistorySize"},  {JIXID_CMD_ITEM_NAMES, "Prefs.UndoHistorySize"},
      {JIXID_CMD_COUNT, "Prefs.NoSuchTable"},
  };
  for (const Case& c : cases) {
    // Each failure must show exactly one message box. The cases cover a missing key, a missing
    // root, and a number where a table is needed.
    const std::size_t boxes = h->port.Boxes().size();
    Ask(c.id, c.path);
    EXPECT_EQ(h->port.Boxes().size(), boxes + 1) << c.path;
  }
  // The tree is unchanged.
  EXPECT_EQ(CAppData::GetPrefs().GetInt("UndoHistorySize"), 60);
}

TEST_F(CCommandAppTest, GetAnswersACopyNotTheTreeNode)
{
  CAppData::GetPrefs().Add("Copy", NJIX::CRef(NJIX::VT_TABLE));
  CAppData::GetPrefs().Add("Copy.Value", NJIX::CRef(1));
  // Changing the tree after the answer leaves the answer as it was.
  const NJIX::CRef answer = Ask(JIXID_CMD_GET, "Prefs.Copy");
  // SetInt returns a reference into the tree, and the assignment writes through it. An answer that
  // shared the node would now read 5.
  CAppData::GetPrefs().SetInt("Copy.Value") = 5;
  EXPECT_EQ(answer->GetInt("Value"), 1);
  EXPECT_NE(&CAppData::GetPrefs().Get("Copy"), answer.Ptr());
}

// A computed node reads its owner, which the copy lacks: the answer holds the value computed now.
TEST_F(CCommandAppTest, GetAnswersComputedNodesWithTheirValues)
{
  CAppData::GetPrefs().Add("Computed", NJIX::CRef(NJIX::VT_TABLE));
  CAppData::GetPrefs().Add("Computed.Base", NJIX::CRef(21));
  CAppData::GetPrefs().Add("Computed.Twice", NJIX::CRef(0));
  // The function looks up "Base" through the node's parent, so it can run only inside the tree: 2
  // * 21 gives the 42 expected below.
  CAppData::GetPrefs().Set("Computed.Twice").SetUpdateFunction(
      [](NJIX::CVal& node) { node.SetInt() = 2 * node.SetParent().GetInt("Base"); });
  // As an island's "Stretch" follows its "TrisS": a dependency on a sibling by path.
  CAppData::GetPrefs().Add("Computed.Thrice", NJIX::CRef(0));
  NJIX::CVal& thrice = CAppData::GetPrefs().Set("Computed.Thrice");
  thrice.AddDGDep("Base", "<Base");
  thrice.SetUpdateFunction([](NJIX::CVal& node) { node.SetInt() = 3 * node.SetParent().GetInt("Base"); });
  // Asked for alone, the node comes back as a number; asked for through its owner, it is an entry
  // of a table. Both ways must deliver the computed value.
  for (const char* path : {"Prefs.Computed.Twice", "Prefs.Computed"}) {
    SCOPED_TRACE(path);
    const NJIX::CRef answer = Ask(JIXID_CMD_GET, path);
    ASSERT_FALSE(Failed(answer)) << ErrorText(answer);
    EXPECT_EQ(answer->IsTable() ? answer->GetInt("Twice") : answer->GetInt(), 42);
  }
  // The same two ways for the node with a declared dependency: 3 * 21 is 63.
  for (const char* path : {"Prefs.Computed.Thrice", "Prefs.Computed"}) {
    SCOPED_TRACE(path);
    const NJIX::CRef answer = Ask(JIXID_CMD_GET, path);
    ASSERT_FALSE(Failed(answer)) << ErrorText(answer);
    EXPECT_EQ(answer->IsTable() ? answer->GetInt("Thrice") : answer->GetInt(), 63);
  }
}

TEST_F(CCommandAppTest, ReadingCommandsLeaveUnsavedWorkAlone)
{
  // Both starting states are needed: false catches a command that sets the flag, true one that
  // clears it.
  for (const bool unsaved : {false, true}) {
    // The flag is a static member shared by all commands, so it is set explicitly before each
    // round.
    CCommand::UnSavedWork = unsaved;
    Ask(JIXID_CMD_GET, "Prefs.UndoHistorySize");
    Ask(JIXID_CMD_GET_AS_STRING, "Prefs.UndoHistorySize");
    Ask(JIXID_CMD_COUNT, "Prefs");
    Ask(JIXID_CMD_ITEM_NAMES, "Prefs");
    Run(JIXID_CMD_RESET_PREFS);
    Run(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, NJIX::CVal(NJIX::VT_TABLE));
    NJIX::CVal init(NJIX::VT_TABLE);
    init.Add("UndoHistorySize", NJIX::CRef(20));
    Run(JIXID_CMD_INIT_LIB, init);
    EXPECT_EQ(CCommand::UnSavedWork.load(), unsaved);
  }
}

TEST_F(CCommandAppTest, InitLibStoresTheLibrarySizeInThePreferences)
{
  NJIX::CVal init(NJIX::VT_TABLE);
  init.Add("UndoHistorySize", NJIX::CRef(7));
  // Storing the size has to change the node's version as well as its value, so the old version is
  // kept for comparison.
  const NJIX::CVersion before = CAppData::GetPrefs().Get("UndoHistorySize").GetVersion();
  EXPECT_FALSE(Failed(Run(JIXID_CMD_INIT_LIB, init)));
  EXPECT_EQ(CAppData::GetLib().GetUndoHistorySize(), 7u);
  EXPECT_EQ(CAppData::GetPrefs().GetInt("UndoHistorySize"), 7);
  EXPECT_NE(CAppData::GetPrefs().Get("UndoHistorySize").GetVersion(), before);

  // A preference of another type is reported and left alone.
  CAppData::GetPrefs().Add("UndoHistorySize", NJIX::CRef("many"));
  // The preference now holds a text, so the command has to fail instead of replacing "many" with
  // 7.
  EXPECT_TRUE(Failed(Run(JIXID_CMD_INIT_LIB, init)));
  EXPECT_EQ(CAppData::GetPrefs().GetString("UndoHistorySize"), "many");
}

TEST_F(CCommandAppTest, ResetPrefsRestoresDefaultsWithoutWriting)
{
  // The check for a missing preferences file further down relies on a home folder that starts
  // without one.
  apptest::CTempHome home;
  CAppData::GetPrefs().SetInt("UndoHistorySize") = 3;
  // Resetting must refill the existing root, not put a new one in its place: references obtained
  // from GetPrefs earlier would otherwise dangle or point to an old tree.
  const NJIX::CVal* node = &CAppData::GetPrefs();
  EXPECT_FALSE(Failed(Run(JIXID_CMD_RESET_PREFS)));
  EXPECT_EQ(CAppData::GetPrefs().GetInt("UndoHistorySize"), 60);
  EXPECT_EQ(&CAppData::GetPrefs(), node);
  EXPECT_TRUE(HasEvent("Title "));
  struct stat status {};
  // A non-zero result means that the file does not exist: the reset has changed memory only.
  EXPECT_NE(stat(h->app.GetPrefFilePath().c_str(), &status), 0);

  // Saving afterwards writes the defaults; changing and loading reads them back.
  EXPECT_FALSE(Failed(Run(JIXID_CMD_SAVE_PREFERENCES)));
  EXPECT_EQ(stat(h->app.GetPrefFilePath().c_str(), &status), 0);
  // The 9 exists only in memory. Getting 60 back shows that loading took the value from the file
  // just saved.
  CAppData::GetPrefs().SetInt("UndoHistorySize") = 9;
  EXPECT_FALSE(Failed(Run(JIXID_CMD_LOAD_PREFS)));
  EXPECT_EQ(CAppData::GetPrefs().GetInt("UndoHistorySize"), 60);
}

TEST_F(CCommandAppTest, ResetVarsRestoresTheEditModeAndTheVariables)
{
  // Three kinds of change are made: a value of the edit mode, an existing variable, and a variable
  // that the defaults do not have. The reset must undo the first two and remove the third.
  CAppData::SetEditMode().SetInt("ToolMode") = 7;
  CAppData::GetVars().SetDouble("Transform.RotWInc") = 5.0;
  CAppData::GetVars().Add("Scratch", NJIX::CRef(1));
  EXPECT_FALSE(Failed(Run(JIXID_CMD_RESET_VARS)));
  // Compared with the definition, so a new default for the mode needs no change here.
  EXPECT_EQ(CAppData::GetEditMode().GetInt("ToolMode"), CEditMode::Definition()->GetInt("ToolMode"));
  EXPECT_EQ(CAppData::GetVars().GetDouble("Transform.RotWInc"), 45.0);
  EXPECT_FALSE(CAppData::GetVars().Exists("Scratch"));
}

// A small picture file whose rows the fake decoder tells apart: row y is grey y.
class CCommandTextureTest : public CCommandAppTest {
protected:
  CCommandTextureTest()
  {
    h->port.decodeImage = [](const std::string& path, CTextureImage& image) {
      // The whole path is searched, so the name of the temporary folder must not contain this word
      // either.
      if (path.find("broken") != std::string::npos)
        return false;
      image = CTextureImage(4, 3);
      for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 4; ++x)
          image.SetPixel(x, y, std::uint8_t(y), 0, 0);
      return true;
    };
    // The content does not matter, since the fake decoder never opens the files, but they have to
    // exist: the decoder would accept "missing.png", so that failure must come from the command's
    // own check.
    for (const char* name : {"pic.png", "broken.png", "pic.tif"})
      std::ofstream(m_home.Folder() / name) << "x";
  }
  std::string File(const std::string& name) const { return (m_home.Folder() / name).string(); }

  apptest::CTempHome m_home;
};

TEST_F(CCommandTextureTest, UserTextureIsFlippedAndRecorded)
{
  for (const char* name : {"pic.png", "pic.tif"}) {
    const NJIX::CRef output = Run(JIXID_CMD_LOAD_USER_TEXTURE, File(name));
    EXPECT_FALSE(Failed(output)) << name;
    const CTextureImage& image = h->app.GetUserTex();
    ASSERT_EQ(image.GetHeight(), 3u);
    EXPECT_EQ(image.Pixel(0, 0)[0], 2); // the picture's last row comes first
    EXPECT_EQ(image.Pixel(3, 2)[0], 0);
    EXPECT_EQ(CAppData::GetVars().GetString("UserTexture.Path"), File(name));
    EXPECT_EQ(CAppData::GetVars().GetInt("UserTexture.PixelWidth"), 4);
    EXPECT_EQ(CAppData::GetVars().GetInt("UserTexture.PixelHeight"), 3);
    // The number names the texture to show: 0 is the checkerboard, 1 the grid and 2 the user's
    // picture.
    EXPECT_TRUE(HasEvent("ShowTexture 2"));
  }
}

TEST_F(CCommandTextureTest, FailedLoadsReportAndChangeNothing)
{
  // A successful load comes first, so that there is a recorded path which a failing load could
  // wrongly overwrite.
  ASSERT_FALSE(Failed(Run(JIXID_CMD_LOAD_USER_TEXTURE, File("pic.png"))));
  // Events from this position on belong to the failing loads; the successful one has already shown
  // its texture.
  const std::size_t events = h->port.Events().size();
  for (const std::string& path : {File("broken.png"), File("missing.png")}) {
    const NJIX::CRef output = Run(JIXID_CMD_LOAD_USER_TEXTURE, path);
    EXPECT_EQ(ErrorText(output), "Failed to load user texture image: " + path);
    EXPECT_EQ(CAppData::GetVars().GetString("UserTexture.Path"), File("pic.png"));
  }
  const NJIX::CRef grid = Run(JIXID_CMD_LOAD_GRID_TEXTURE, File("missing.png"));
  EXPECT_EQ(ErrorText(grid), "Failed to load grid texture image: " + File("missing.png"));
  // Only publications since: no texture shown.
  for (std::size_t i = events; i < h->port.Events().size(); ++i)
    EXPECT_EQ(h->port.Events()[i], "Publish");
  EXPECT_FALSE(h->port.LinesOf(CAppPort::LOG_ERROR).empty());
}

TEST_F(CCommandTextureTest, ARecordOfAnotherTypeIsReportedBeforeLoading)
{
  NJIX::CVal& vars = CAppData::GetVars();
  if (!vars.Exists("UserTexture"))
    vars.Add("UserTexture", NJIX::CRef(NJIX::VT_TABLE));
  // The record needs a string here. With a number in its place the command must fail before it
  // touches the image, so no half-done state arises with a new picture and an old record.
  vars.Set("UserTexture").Add("Path", NJIX::CRef(3));
  EXPECT_TRUE(Failed(Run(JIXID_CMD_LOAD_USER_TEXTURE, File("pic.png"))));
  EXPECT_FALSE(h->app.GetUserTex().IsOk());
  EXPECT_EQ(vars.GetInt("UserTexture.Path"), 3);
  EXPECT_FALSE(HasEvent("ShowTexture 2"));
}

TEST_F(CCommandTextureTest, GridPathWithBackslashesAndDefaultFile)
{
  std::string backslashed = File("pic.png");
  // On POSIX systems a backslash is an ordinary character of a file name, so this path finds the
  // file only if the command turns it back into slashes.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_FALSE(Failed(Run(JIXID_CMD_LOAD_GRID_TEXTURE, backslashed)));
  EXPECT_EQ(h->app.GetGridTex().GetWidth(), 4u);
  EXPECT_TRUE(HasEvent("ShowTexture 1"));

  // "" is numberedGrid.jpg in the executable's folder.
  h->app.SetExeFolder(m_home.Folder().string());
  // The same call fails without the file and succeeds once it exists, which shows that this folder
  // is the one searched.
  EXPECT_TRUE(Failed(Run(JIXID_CMD_LOAD_GRID_TEXTURE, "")));
  std::ofstream(m_home.Folder() / "numberedGrid.jpg") << "x";
  EXPECT_FALSE(Failed(Run(JIXID_CMD_LOAD_GRID_TEXTURE, "")));
}

TEST_F(CCommandTextureTest, CheckerboardFromParameters)
{
  NJIX::CVal params(NJIX::VT_TABLE);
  // Cells are 4 / (2 * 1) = 2 pixels wide, so pixel (2, 0) starts the second cell of the first row
  // and is light.
  params.Add("Resolution", NJIX::CRef(4));
  params.Add("Repetition", NJIX::CRef(1));
  EXPECT_FALSE(Failed(Run(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, params)));
  ASSERT_EQ(h->app.GetCheckTex().GetWidth(), 4u);
  EXPECT_EQ(h->app.GetCheckTex().Pixel(2, 0)[0], 255);
  EXPECT_TRUE(HasEvent("ShowTexture 0"));

  NJIX::CVal negative(NJIX::VT_TABLE);
  // Converted to unsigned, -5 would become a huge size. It has to be refused, and the texture of 4
  // pixels from before must survive.
  negative.Add("Resolution", NJIX::CRef(-5));
  EXPECT_TRUE(Failed(Run(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, negative)));
  EXPECT_EQ(h->app.GetCheckTex().GetWidth(), 4u);

  // Defaults: 2000 pixels, 20 repetitions.
  EXPECT_FALSE(Failed(Run(JIXID_CMD_GENERATE_CHECKERBOARD_TEXTURE, NJIX::CVal(NJIX::VT_TABLE))));
  EXPECT_EQ(h->app.GetCheckTex().GetWidth(), 2000u);
  // 2000 / (2 * 20) is 50, so x = 50 is the first pixel of the second cell.
  EXPECT_EQ(h->app.GetCheckTex().Pixel(50, 0)[0], 255);
}

TEST_F(CCommandAppTest, QuitStopsARunningScriptAndLeavesTheLoop)
{
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  CApp& app = h->app;
  // Set before quitting is requested, because Quit asks for a stop only when a script is marked as
  // running.
  app.SetScriptRunning(true);
  // A script's thread: runs until its next feature call finds the stop request.
  app.ExecuteBG([&] {
    started = true;
    // Quit may run before this thread gets here, so the request has to stay raised until it is
    // taken.
    while (!app.TakeScriptStop())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopped = true;
    app.SetScriptRunning(false);
  });
  h->app.PostCommand(JIXID_CMD_QUIT, NJIX::CVal(NJIX::VT_TABLE), true);
  // Run is not used here; the wait is for an empty queue and for the event that leaves the main
  // loop.
  ASSERT_TRUE(h->RunUntil([&] { return !h->app.HasPendingCommands() && HasEvent("ExitMainLoop"); }));
  // The shut-down joins the script's thread.
  h->app.OnExit();
  // The script's function refers to the application and to the local flags, so its thread must be
  // over before either goes away. The flags are read only after that.
  h.reset();
  EXPECT_TRUE(started);
  EXPECT_TRUE(stopped);
}

TEST_F(CCommandAppTest, QuitWithoutScriptRaisesNoStop)
{
  // Run also checks that Quit publishes once. A stop request left behind without a script would
  // end the next one at its first check.
  Run(JIXID_CMD_QUIT);
  EXPECT_TRUE(HasEvent("ExitMainLoop"));
  EXPECT_FALSE(h->app.IsScriptStopRequested());
}

}
