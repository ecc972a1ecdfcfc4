/*
 * Sends hand-made events to CApp and checks what comes out: posted commands, boxes, log lines,
 * opened pages and the preferences file. The fixture gives three commands recording factories, so
 * a post is kept as an id and a parameter table and has no effect on the mesh. Send drains the
 * queue before a test looks at the posts, while events given straight to OnCommandEvent are judged
 * by what they do at once. CCommand::UnSavedWork is shared by the whole process, so the fixture
 * clears it after each of its tests.
 */
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"

#include "app/commands/CCommand.h"
#include "app/main/CApp.h"
#include "lib/core/CMatrix3.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/params/CTaskParams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using apptest::CAppHarness;
using apptest::CFakePort;
using apptest::CTempHome;

// Two separate unit quads with UVs: 2 islands, 2 polygons, 4 triangles, 8 vertices.
const char* const kTwoQuads = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                              "v 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\n"
                              "vt 0 0\nvt 0.4 0\nvt 0.4 0.4\nvt 0 0.4\n"
                              "vt 0.5 0\nvt 0.9 0\nvt 0.9 0.4\nvt 0.5 0.4\n"
                              "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

// `integer` carries the new state of a toggle, 1 for on and 0 for off, as the symmetry events use
// it; events without a state leave it at 0.
CCommandEvent Event(JIXIDS id, int integer = 0)
{
  CCommandEvent event;
  event.id = id;
  event.integer = integer;
  return event;
}

// Fixture around a harness application in a temporary home, with the posts of the move, unflatten
// and symmetry commands recorded in order.
class CAppCommandEventsTest : public ::testing::Test {
protected:
  CAppCommandEventsTest()
  {
    // The commands these events post, with their real definitions; each post is kept.
    for (const auto& [id, definition] : {std::pair{JIXID_CMD_MOVE, NJIX::CTaskMoveParams::Definition()},
                                         std::pair{JIXID_CMD_RESET_TO_3D, NJIX::CTaskXYZToUVWParams::Definition()},
                                         std::pair{JIXID_CMD_SYMMETRY_SET, NJIX::CSymPlane::Definition()}}) {
      // A plain copy of the id for the factory to capture: before C++20 a lambda cannot capture a
      // name that comes from a structured binding.
      const JIXIDS command = id;
      h.app.GetHandler().GetRegistry().Register(command, NJixIds::MacroName(command), *definition);
      // The clone keeps the table as it was when posted, whatever happens later to the one passed
      // in. The empty reference returned means that no real command is built, so the mesh stays
      // unchanged by these posts.
      h.factories[command] = [this, command](const NJIX::CRef& params) {
        posted.push_back({command, NJIX::CRef(params->Clone())});
        return NJIX::CRef();
      };
    }
    // The help and licence tests expect their paths below this folder, and the licence test also
    // counts on it holding no EULA/EULA.txt.
    h.app.SetExeFolder("/opt/talvo/");
  }
  // The flag is static: a value left behind by one test would change how the next test's quit is
  // answered.
  ~CAppCommandEventsTest() override { CCommand::UnSavedWork = false; }

  // Imports through the library directly and not through the command queue, so nothing is added to
  // `posted`. A failed assertion in here leaves only this helper; the calling test goes on, and
  // its own counts then fail.
  void LoadTwoQuads()
  {
    const std::string path = (home.Folder() / "quads.obj").string();
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the import reads it.
    std::ofstream(path) << kTwoQuads;
    NJIX::CRef params(NJIX::VT_TABLE);
    params->Add("File.Path", NJIX::CRef(path));
    params->Add("File.XYZUVW", NJIX::CRef(true));
    NJIX::CDataRepport report;
    const NJIX::CRef output = h.app.GetLib().Do(NJIX::CRef(new NJIX::CTaskImport(params)), report);
    ASSERT_FALSE(NJIX::CTalvoUV::HasError(output));
  }

  // Sends the event and runs the queue until what it posted is built.
  void Send(CCommandEvent event)
  {
    // The by-value parameter gives OnCommandEvent a named event to work on, so a test can pass the
    // result of Event directly.
    h.app.OnCommandEvent(event);
    ASSERT_TRUE(h.Drain());
  }

  // One recorded post; `params` is the clone made by the factory, not the table the application
  // built.
  struct CPost {
    JIXIDS id;
    NJIX::CRef params;
  };
  // Declared before the harness, so it is built first and destroyed last: the application has the
  // temporary home for its whole life.
  CTempHome home;
  CAppHarness h;
  std::vector<CPost> posted;
};

TEST(CAppMoveStepTest, StepsFollowTheTileAndTheGridSubdivisions)
{
  struct CCase {
    JIXIDS id;
    double tileU, tileV, subdivU, subdivV;
    double du, dv;
  };
  // A tile move is one tile size, a move is the tile divided by the subdivision, and a sub move
  // divides by the subdivision again. Down with tileV 4 and subdivV 8 gives -4 / 8 = -0.5; sub
  // move up with tileV 2 and subdivV 4 gives 2 / 4 / 4 = 0.125. The rows with unequal U and V
  // values would show an axis mixed up with the other.
  const CCase cases[] = {
      {JIXID_MOVE_RIGHT_UI, 1, 1, 10, 10, 0.1, 0},
      {JIXID_MOVE_LEFT_UI, 1, 1, 10, 10, -0.1, 0},
      {JIXID_MOVE_UP_UI, 1, 1, 10, 10, 0, 0.1},
      {JIXID_MOVE_DOWN_UI, 2, 4, 10, 8, 0, -0.5},
      {JIXID_SUB_MOVE_RIGHT_UI, 1, 1, 10, 10, 0.01, 0},
      {JIXID_SUB_MOVE_DOWN_UI, 1, 1, 10, 10, 0, -0.01},
      {JIXID_SUB_MOVE_UP_UI, 3, 2, 2, 4, 0, 0.125},
      {JIXID_TILE_MOVE_LEFT_UI, 1, 1, 10, 10, -1, 0},
      {JIXID_TILE_MOVE_RIGHT_UI, 2, 3, 10, 10, 2, 0},
      {JIXID_TILE_MOVE_DOWN_UI, 2, 3, 10, 10, 0, -3},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(int(c.id));
    // Start values that no case expects: MoveStep has to write both outputs, the zero of the axis
    // that does not move included.
    double du = 7, dv = 7;
    ASSERT_TRUE(CApp::MoveStep(c.id, c.tileU, c.tileV, c.subdivU, c.subdivV, du, dv));
    EXPECT_DOUBLE_EQ(du, c.du);
    EXPECT_DOUBLE_EQ(dv, c.dv);
    // No negative zero in a posted matrix.
    EXPECT_FALSE(std::signbit(c.du == 0 ? du : 0.0));
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign bit needs its own check. An axis
    // that does move passes a plain 0.0 here and is left out.
    EXPECT_FALSE(std::signbit(c.dv == 0 ? dv : 0.0));
  }
  double du = 0, dv = 0;
  // An id that is no move is answered with false, even when the tile and the subdivisions are
  // valid.
  EXPECT_FALSE(CApp::MoveStep(JIXID_RESET_TO_3D_UI, 1, 1, 10, 10, du, dv));
  EXPECT_FALSE(CApp::MoveStep(JIXIDS(303), 1, 1, 10, 10, du, dv));
}

TEST_F(CAppCommandEventsTest, MovesPostTheTranslationOfTheirStep)
{
  struct CCase {
    JIXIDS id;
    double du, dv;
  };
  // The reference tile of an initialised library is 1 x 1; both subdivisions are 10.
  const CCase cases[] = {
      {JIXID_MOVE_RIGHT_UI, 0.1, 0}, {JIXID_SUB_MOVE_DOWN_UI, 0, -0.01}, {JIXID_TILE_MOVE_LEFT_UI, -1, 0}};
  // The PrimType of the post follows this mode; ELEMENT_ISLAND has to arrive as "Island".
  h.app.SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_ISLAND;
  for (const CCase& c : cases)
    Send(Event(c.id));
  ASSERT_EQ(posted.size(), 3u);
  for (std::size_t i = 0; i < posted.size(); ++i) {
    SCOPED_TRACE(i);
    const NJIX::CVal& params = *posted[i].params;
    EXPECT_EQ(posted[i].id, JIXID_CMD_MOVE);
    EXPECT_EQ(params.GetString("Geometrical"), "Transform");
    EXPECT_EQ(params.GetString("PrimType"), "Island");
    EXPECT_EQ(params.GetString("WorkingSet"), "Visible");
    const NJIX::CMatrix3 m = params.GetMatrix3D("Transform");
    // The shift sits in the third column, du in row 0 and dv in row 1. It is compared with a small
    // tolerance because steps such as 1 / 10 / 10 are rounded; the ones on the diagonal show that
    // nothing is scaled.
    EXPECT_NEAR(m(0, 2), cases[i].du, 1e-12);
    EXPECT_NEAR(m(1, 2), cases[i].dv, 1e-12);
    EXPECT_DOUBLE_EQ(m(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(m(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(m(0, 1), 0.0);
  }
  // Each move is a logged Lua line.
  EXPECT_EQ(h.port.LinesOf(CAppPort::LOG_PLAIN).size(), 3u);
}

TEST_F(CAppCommandEventsTest, UnflattenAndSymmetryPostTheirTables)
{
  // The unflatten event carries no options of its own: the Rescale of its table is taken from this
  // preference.
  h.app.GetPrefs().SetBool("3Dize.Rescale") = true;
  Send(Event(JIXID_RESET_TO_3D_UI));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, JIXID_CMD_RESET_TO_3D);
  EXPECT_TRUE(posted[0].params->GetBool("Rescale"));
  EXPECT_EQ(posted[0].params->GetString("WorkingSet"), "Visible");

  // A copy of the whole plane with one field changed.
  h.app.GetLib().GetMultiMesh().Set("SymPlane").SetDouble("Threshold") = 0.25;
  // These posts are recorded and not run, so the mesh's plane stays as it was and each event
  // starts again from both flags off. That is why switching local mode on after Enabled gives
  // {false, true} and not {true, true}.
  Send(Event(JIXID_SYMMETRY_ENABLED_UI, 1));
  Send(Event(JIXID_SYMMETRY_LOCAL_MODE_ENABLE_UI, 1));
  Send(Event(JIXID_SYMMETRY_ENABLED_UI, 0));
  ASSERT_EQ(posted.size(), 4u);
  const std::vector<std::pair<bool, bool>> expected = {{true, false}, {false, true}, {false, false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // Post 0 is the unflatten from above, so the symmetry posts start at index 1.
    const NJIX::CVal& plane = *posted[i + 1].params;
    EXPECT_EQ(posted[i + 1].id, JIXID_CMD_SYMMETRY_SET);
    EXPECT_EQ(plane.GetBool("Enabled"), expected[i].first);
    EXPECT_EQ(plane.GetBool("LocalMode"), expected[i].second);
    // Neither event names these two fields; their arrival shows that the rest of the plane is
    // copied along with the changed flag.
    EXPECT_DOUBLE_EQ(plane.GetDouble("Threshold"), 0.25);
    EXPECT_DOUBLE_EQ(plane.GetDouble("UPos"), 0.5);
  }
  // The mesh's own plane is not touched by the event.
  EXPECT_FALSE(std::as_const(h.app.GetLib().GetMultiMesh()).GetBool("SymPlane.Enabled"));
}

TEST_F(CAppCommandEventsTest, StatisticsCountTheMesh)
{
  // Asked before the import as well: an empty mesh gives a box of zeros, not an error. Afterwards
  // each quad counts as one polygon, two triangles and four vertices of its own, hence 2 * 2 = 4
  // triangles and 2 * 4 = 8 vertices.
  Send(Event(JIXID_MESH_STATS_UI));
  LoadTwoQuads();
  Send(Event(JIXID_MESH_STATS_UI));
  EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_INFO),
            (std::vector<std::string>{"Islands 0\nPolys 0\nTriangles 0\nVertexes 0\n",
                                      "Islands 2\nPolys 2\nTriangles 4\nVertexes 8\n"}));
  EXPECT_EQ(h.port.BoxTitles(), (std::vector<std::string>{"Mesh Infos", "Mesh Infos"}));
}

TEST_F(CAppCommandEventsTest, TopologyReportWritesCommentLinesInOrder)
{
  LoadTwoQuads();
  Send(Event(JIXID_TOPO_REPPORT_UI));
  const std::vector<std::string> lines = h.port.LinesOf(CAppPort::LOG_COMMENT);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Topo Repport ");
  EXPECT_EQ(lines[2], "Topo Repport End\n");
  EXPECT_EQ(lines[3], "Invariant Repport\n");
  EXPECT_EQ(lines[5], "Invariant Repport End \n");
  // One event brings the log window up once, although it writes two reports.
  EXPECT_EQ(h.port.LogWindowShown(), 1);
}

// The warning of a chain of commands (an unfold that then distributes and packs) stays in the status
// bar while the lines of the commands after it are logged; once the queue is idle, lines show again.
TEST_F(CAppCommandEventsTest, AChainsWarningStaysInTheStatusBarUntilItEnds)
{
  // Sends one log event and returns the newest status bar text, so a line that is held back shows
  // up as the previous text again.
  const auto show = [&](CCommandEvent::TYPES type, const char* text) {
    CCommandEvent event;
    event.type = type;
    event.text = text;
    h.app.OnCommandEvent(event);
    return h.port.statusTexts.back();
  };
  h.app.SetScriptRunning(true);
  EXPECT_EQ(show(CCommandEvent::TYPE_LOG, "JixUnfold({})\n"), "JixUnfold({})\n");
  EXPECT_EQ(show(CCommandEvent::TYPE_LOGW, "WARNING: closed"), "WARNING: closed");
  EXPECT_EQ(show(CCommandEvent::TYPE_LOG, "JixPack({})\n"), "WARNING: closed");
  // Both steps come before the last line: the script flag goes off, and then the idle call finds
  // nothing running, so the warning gives way.
  h.app.SetScriptRunning(false);
  h.app.OnIdle();
  EXPECT_EQ(show(CCommandEvent::TYPE_LOG, "JixPack({})\n"), "JixPack({})\n");
}

TEST_F(CAppCommandEventsTest, LogLinesAreShownAsCommentsInTheirColour)
{
  struct CCase {
    CCommandEvent::TYPES type;
    const char* text;
    CAppPort::LOGS kind;
    const char* shown;
    const char* status;
  };
  // Plain text is shown unchanged, without an added line end. The other kinds get "-- " at the
  // start and after every line break, plus a final line end, so "w\n" becomes "-- w\n-- \n". The
  // status bar shows the same text less the first "-- " and the last line end. The warning has to
  // stay the last row: while a script runs it holds the status bar, and a plain line after it
  // would not appear there.
  const CCase cases[] = {
      {CCommandEvent::TYPE_LOG, "JixUnfold({})\n", CAppPort::LOG_PLAIN, "JixUnfold({})\n", "JixUnfold({})\n"},
      {CCommandEvent::TYPE_LOG, "no line end", CAppPort::LOG_PLAIN, "no line end", "no line end"},
      {CCommandEvent::TYPE_LOGE, "first\nsecond", CAppPort::LOG_ERROR, "-- first\n-- second\n", "first\n-- second"},
      {CCommandEvent::TYPE_LOGC, "note", CAppPort::LOG_COMMENT, "-- note\n", "note"},
      {CCommandEvent::TYPE_LOGD, "d", CAppPort::LOG_DEBUG, "-- d\n", "d"},
      {CCommandEvent::TYPE_LOGW, "w\n", CAppPort::LOG_WARNING, "-- w\n-- \n", "w\n-- "},
  };
  // Shown also while a command or a script runs.
  h.app.SetScriptRunning(true);
  for (const CCase& c : cases) {
    CCommandEvent event;
    event.type = c.type;
    event.text = c.text;
    h.app.OnCommandEvent(event);
  }
  h.app.SetScriptRunning(false);
  // One shown line for each event; the assertion also stops the test before the loop below could
  // index past the end.
  ASSERT_EQ(h.port.shownLines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.port.shownLines[i].kind, cases[i].kind);
    EXPECT_EQ(h.port.shownLines[i].text, cases[i].shown);
    EXPECT_EQ(h.port.statusTexts[i], cases[i].status);
  }

  struct CStyle {
    CAppPort::LOGS kind;
    bool shade;
    int lightness;
    int red, green, blue;
  };
  // Plain and comment lines are a shade of the background, so only their lightness is compared.
  // Debug, warning and error lines have fixed colours, so only red, green and blue are. The other
  // columns of a row are fillers.
  const CStyle styles[] = {{CAppPort::LOG_PLAIN, true, 170, 0, 0, 0},
                           {CAppPort::LOG_COMMENT, true, 140, 0, 0, 0},
                           {CAppPort::LOG_DEBUG, false, 100, 0, 100, 200},
                           {CAppPort::LOG_WARNING, false, 100, 200, 100, 0},
                           {CAppPort::LOG_ERROR, false, 100, 255, 0, 0}};
  for (const CStyle& s : styles) {
    SCOPED_TRACE(int(s.kind));
    const CApp::CLogStyle style = CApp::LogStyle(s.kind);
    EXPECT_EQ(style.shadeOfBackground, s.shade);
    if (s.shade) {
      EXPECT_EQ(style.lightness, s.lightness);
    } else {
      EXPECT_EQ(int(style.red), s.red);
      EXPECT_EQ(int(style.green), s.green);
      EXPECT_EQ(int(style.blue), s.blue);
    }
  }
}

TEST_F(CAppCommandEventsTest, WhileBusyOnlyQuitIsActedOn)
{
  h.app.SetScriptRunning(true);
  for (const JIXIDS id : {JIXID_MESH_STATS_UI, JIXID_MOVE_RIGHT_UI, JIXID_RESET_TO_3D_UI, JIXID_SCRIPTING_HELP_UI,
                          JIXID_LOAD_FILE_SELECTOR_UI}) {
    CCommandEvent event = Event(id);
    // Given to the application without draining, so a command that was queued in spite of the
    // running script would still be found by HasPendingCommands.
    h.app.OnCommandEvent(event);
  }
  EXPECT_TRUE(h.port.Boxes().empty());
  EXPECT_TRUE(h.port.Events().empty());
  EXPECT_FALSE(h.app.HasPendingCommands());

  CCommandEvent quit = Event(JIXID_QUIT_UI);
  // With no unsaved work a running script does not hold the quit back: the window is destroyed and
  // the preferences are written.
  h.app.OnCommandEvent(quit);
  EXPECT_EQ(h.port.Events(), std::vector<std::string>{"DestroyMainWindow"});
  EXPECT_TRUE(std::filesystem::exists(home.PrefsFile()));
  h.app.SetScriptRunning(false);
}

TEST_F(CAppCommandEventsTest, CloseWindowEventsAndUnknownIdsChangeNothing)
{
  CCommandEvent close = Event(JIXID_QUIT_UI);
  // The id still says quit, but the type decides. If the id were acted on, the window would be
  // destroyed and a preferences file would appear, which the checks at the end rule out.
  close.type = CCommandEvent::TYPE_CLOSE_WINDOW;
  h.app.OnCommandEvent(close);
  for (const JIXIDS id : {JIXIDS(66), JIXIDS(146), JIXIDS(147), JIXIDS(9999), JIXID_NONE}) {
    CCommandEvent event = Event(id);
    h.app.OnCommandEvent(event);
  }
  EXPECT_TRUE(h.port.Events().empty());
  EXPECT_TRUE(h.port.Boxes().empty());
  EXPECT_FALSE(h.app.HasPendingCommands());
  EXPECT_FALSE(std::filesystem::exists(home.PrefsFile()));
}

TEST_F(CAppCommandEventsTest, FileIdsGoToTheFileEvents)
{
  std::vector<int> files;
  // This handler only notes the ids it is given, so the test shows the routing without loading or
  // saving a file.
  h.app.SetFileEventHandler([&](CCommandEvent& event) { files.push_back(event.id); });
  for (const int id : {47, 48, 51, 61, 62, 66, 67, 68, 69, 70, 71, 140}) {
    CCommandEvent event = Event(JIXIDS(id));
    h.app.OnCommandEvent(event);
  }
  // 47, 62, 66 and 71 must not arrive. They are neighbours of file ids, so a range check that is
  // off by one at 48, 61, 67 or 70 would show here.
  EXPECT_EQ(files, (std::vector<int>{48, 51, 61, 67, 68, 69, 70, 140}));
}

TEST_F(CAppCommandEventsTest, HelpItemsOpenTheProjectsDocumentation)
{
  for (const JIXIDS id : {JIXID_SCRIPTING_HELP_UI, JIXID_GO_TO_FEAT_REQUEST_UI, JIXID_GO_TO_FORUM_UI,
                          JIXID_OPEN_HOWTO_DIALOG_UI, JIXID_YOUTUBE_UI, JIXID_GO_TO_BUG_REPPORT_UI, JIXID_ABOUT_UI}) {
    CCommandEvent event = Event(id);
    h.app.OnCommandEvent(event);
  }
  // Six of the ids share three local pages, each opened twice, and the last one goes to the port's
  // About call. The paths start at the program folder set by the fixture.
  EXPECT_EQ(h.port.Events(),
            (std::vector<std::string>{"Browse file:///opt/talvo/doc/index.html", "Browse file:///opt/talvo/doc/issues.html",
                                      "Browse file:///opt/talvo/doc/index.html", "Browse file:///opt/talvo/doc/howto.html",
                                      "Browse file:///opt/talvo/doc/howto.html", "Browse file:///opt/talvo/doc/issues.html",
                                      "About"}));
  // The bug report's box comes before its page and names the version.
  ASSERT_EQ(h.port.BoxTitles(), std::vector<std::string>{"Bug Repport"});
  // The version is searched together with the start of the next step, which pins its place in the
  // text and not just its presence.
  EXPECT_NE(h.port.Boxes()[0].text.find(NJIX::CTalvoUV::GetLibVersion() + "\n2. Tell us"), std::string::npos);
}

TEST_F(CAppCommandEventsTest, TheLicenceComesFromBesideTheProgram)
{
  CCommandEvent event = Event(JIXID_SHOW_EULA_UI);
  h.app.OnCommandEvent(event);
  // The program folder of the fixture has no licence, so the error box has to name the full path
  // that was tried.
  EXPECT_EQ(h.port.BoxTitles(), std::vector<std::string>{"License error"});
  EXPECT_EQ(h.port.Boxes()[0].text, "License file not found: /opt/talvo/EULA/EULA.txt");

  std::filesystem::create_directories(home.Folder() / "EULA");
  std::ofstream(home.Folder() / "EULA" / "EULA.txt") << "Licence words";
  // The path is worked out at each request: the same event finds the file as soon as the program
  // folder changes.
  h.app.SetExeFolder(home.Folder().string());
  h.app.OnCommandEvent(event);
  EXPECT_EQ(h.port.Events(), std::vector<std::string>{"Text EULA: Licence words"});
}

// The page the help item opened (the last "Browse file://" event).
std::string OpenedPage(const CFakePort& port)
{
  // Only the newest event counts. The answer is "" when there was none or when it was not a file
  // page, so a test has to rule out "" before it takes the folder from the path.
  const std::string opened = port.Events().empty() ? "" : port.Events().back();
  const std::string prefix = "Browse file://";
  return opened.rfind(prefix, 0) == 0 ? opened.substr(prefix.size()) : "";
}

std::string ReadAll(const std::string& path)
{
  // A file that cannot be opened reads as "", which makes a search for expected text fail.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(CAppCommandEventsTest, TheHelpPageEscapesEveryTextInAPrivateFolder)
{
  h.app.RegisterFeatures();
  // The application takes over the feature; the reference is used afterwards to change the texts
  // that the page is built from.
  CFeature& panel = h.app.RegCustom(JIXIDS(9001), "JIXID_PANEL_UI", std::make_unique<CFeature>());
  panel.SetLabel("<script>alert(1)</script>");
  panel.SetHelp("Two\nlines & \"quotes\"");
  // Label, shortcut and help each hold a character that HTML would take as markup, so a field
  // written without escaping is caught.
  panel.RegButton(JIXIDS(9002), "JIXID_CHILD_UI", "<b>bold</b>", "Ctrl-<", "<i>", -1, -1);

  CCommandEvent event = Event(JIXID_COMMAND_HELP_UI);
  h.app.OnCommandEvent(event);
  const std::string page = OpenedPage(h.port);
  ASSERT_FALSE(page.empty());
  const std::filesystem::path folder = std::filesystem::path(page).parent_path();
  // Not in HOME, and only the user may enter the folder.
  EXPECT_NE(folder.parent_path(), home.Folder());
  struct stat status {};
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  // The mask drops the file type bits of st_mode. 0700 leaves other users of a shared temporary
  // folder no way to list, read or replace the page.
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  const std::string html = ReadAll(page);
  // An empty page would pass this check too; the searches below prove that the text is there in
  // its escaped form.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"), std::string::npos);
  EXPECT_NE(html.find("<p>Two<br>lines &amp; &quot;quotes&quot;</p>"), std::string::npos);
  EXPECT_NE(html.find("<h2>&lt;b&gt;bold&lt;/b&gt;</h2><p>&lt;i&gt; (Shortcut : Ctrl-&lt;)</p>"), std::string::npos);
  // The application's own controls are there too.
  EXPECT_NE(html.find("<h1>Quit </h1><p>Quit this program</p>"), std::string::npos);

  // A second request rewrites the same page.
  panel.SetLabel("Changed");
  h.app.OnCommandEvent(event);
  EXPECT_EQ(OpenedPage(h.port), page);
  EXPECT_NE(ReadAll(page).find("<h1>Changed</h1>"), std::string::npos);
}

TEST_F(CAppCommandEventsTest, TheManualListsEveryControlEscaped)
{
  h.app.RegisterFeatures();
  CFeature& panel = h.app.RegCustom(JIXIDS(9001), "JIXID_PANEL_UI", std::make_unique<CFeature>());
  panel.SetLabel("Tools & <more>");
  panel.SetHelp("Panel help");
  panel.RegButton(JIXIDS(9002), "JIXID_CHILD_GO_UI", "Go <now>", "Ctrl-&", "Runs \"it\"", -1, -1);

  const std::string page = h.app.GenerateManualPage();
  EXPECT_EQ(page.find("<now>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Tools &amp; &lt;more&gt;</h2>\n<p>Panel help</p>"), std::string::npos);
  // The cells are label, kind, shortcut, scripting name and help. The scripting name is built from
  // the id's name: its parts between underscores get a capital first letter and are joined, so
  // JIXID_CHILD_GO_UI becomes JixidChildGoUi.
  EXPECT_NE(page.find("<tr><td>Go &lt;now&gt;</td><td>Button</td><td>Ctrl-&amp;</td><td>JixidChildGoUi</td>"
                      "<td>Runs &quot;it&quot;</td></tr>"),
            std::string::npos);
  // The application's own commands, with their scripting names.
  EXPECT_NE(page.find("<td>Script Command</td><td></td><td>JixLoad</td>"), std::string::npos);
}

TEST_F(CAppCommandEventsTest, APanelsHelpPageHoldsItsBlockOnly)
{
  h.app.RegisterFeatures();
  CFeature& panel = h.app.RegCustom(JIXIDS(9001), "JIXID_PANEL_UI", std::make_unique<CFeature>());
  panel.SetLabel("A & B");
  panel.RegToggle(JIXIDS(9002), "JIXID_CHILD_UI", "<i>", "", "help", -1, -1);
  // The feature asks the application at the root.
  panel.OnFeatureHelp();
  const std::string page = OpenedPage(h.port);
  ASSERT_FALSE(page.empty());
  // A file name apart from the TalvoUVHelp.htm of the full help, so neither page overwrites the
  // other.
  EXPECT_EQ(std::filesystem::path(page).filename(), "TalvoUVHelpTmp.htm");
  // Two steps up from the page: the first gives the help folder, the second the place where that
  // folder was made.
  EXPECT_NE(std::filesystem::path(page).parent_path().parent_path(), home.Folder());
  const std::string html = ReadAll(page);
  EXPECT_NE(html.find("<h1>A &amp; B</h1>"), std::string::npos);
  // The toggle has an empty shortcut, so no "(Shortcut : ...)" follows its help text.
  EXPECT_NE(html.find("<h3>Toggle</h3><h2>&lt;i&gt;</h2><p>help</p>"), std::string::npos);
  // Only this panel: not the application's controls.
  EXPECT_EQ(html.find("Quit this program"), std::string::npos);

  // An unwritable folder gives the error box and opens nothing.
  const std::size_t opened = h.port.Events().size();
  std::filesystem::permissions(std::filesystem::path(page).parent_path(), std::filesystem::perms::owner_read |
                                                                             std::filesystem::perms::owner_exec);
  std::filesystem::remove(page);
  panel.OnFeatureHelp();
  std::filesystem::permissions(std::filesystem::path(page).parent_path(), std::filesystem::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_EQ(h.port.Events().size(), opened);
    ASSERT_FALSE(h.port.BoxTitles().empty());
    EXPECT_EQ(h.port.BoxTitles().back(), "Help file generation error");
  }
}

TEST(CAppHelpFolderTest, TheHelpFolderGoesWithTheApplication)
{
  CTempHome home;
  std::filesystem::path folder;
  {
    // The harness lives in an inner block and not in the fixture, so the application is gone while
    // the test can still look for its folder.
    CAppHarness h;
    CCommandEvent event = Event(JIXID_COMMAND_HELP_UI);
    h.app.OnCommandEvent(event);
    folder = std::filesystem::path(OpenedPage(h.port)).parent_path();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // A folder removed behind our back is made again.
    std::filesystem::remove_all(folder);
    h.app.OnCommandEvent(event);
    // The path is taken again from the new event, since the folder that was made anew may have
    // another name.
    folder = std::filesystem::path(OpenedPage(h.port)).parent_path();
    ASSERT_TRUE(std::filesystem::exists(folder / "TalvoUVHelp.htm"));
    EXPECT_TRUE(h.port.Boxes().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CAppCommandEventsTest, EveryQuitPathSavesThePreferences)
{
  struct CCase {
    const char* name;
    bool unsaved;
    bool busy;
    CAppPort::ANSWERS answer;
    bool closes;
    bool saved;
    bool saveAndQuit;
  };
  // What an answer means depends on the busy flag. When idle, YES saves first and NO quits without
  // saving; when busy, YES quits anyway and NO stays. With nothing unsaved the answer plays no
  // part: CANCEL is set there and the window still closes. The preferences are written exactly in
  // the cases that close.
  const CCase cases[] = {
      {"nothing to save", false, false, CAppPort::ANSWER_CANCEL, true, true, false},
      {"nothing to save, busy", false, true, CAppPort::ANSWER_CANCEL, true, true, false},
      {"save first", true, false, CAppPort::ANSWER_YES, false, false, true},
      {"quit without saving", true, false, CAppPort::ANSWER_NO, true, true, false},
      {"cancel", true, false, CAppPort::ANSWER_CANCEL, false, false, false},
      {"busy, quit anyway", true, true, CAppPort::ANSWER_YES, true, true, false},
      {"busy, stay", true, true, CAppPort::ANSWER_NO, false, false, false},
  };
  LoadTwoQuads();
  int saveAndQuit = 0;
  // 68 is the id that "save first" passes to the file events. It is only counted here;
  // CloseRequest itself answers false in that case, since the save has to come before the quit.
  h.app.SetFileEventHandler([&](CCommandEvent& event) { saveAndQuit += event.id == 68; });
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, or the file written by one case would make the next look saved.
    std::filesystem::remove(home.PrefsFile());
    saveAndQuit = 0;
    CCommand::UnSavedWork = c.unsaved;
    h.port.answer = c.answer;
    h.app.SetScriptRunning(c.busy);
    EXPECT_EQ(h.app.CloseRequest(true), c.closes);
    h.app.SetScriptRunning(false);
    EXPECT_EQ(std::filesystem::exists(home.PrefsFile()), c.saved);
    EXPECT_EQ(saveAndQuit, c.saveAndQuit ? 1 : 0);
  }
  // A close that cannot be refused closes and saves.
  std::filesystem::remove(home.PrefsFile());
  CCommand::UnSavedWork = true;
  EXPECT_TRUE(h.app.CloseRequest(false));
  EXPECT_TRUE(std::filesystem::exists(home.PrefsFile()));
  // The quit command (scripts, save and quit) saves them as well.
  std::filesystem::remove(home.PrefsFile());
  // Quit ends the main loop itself, where the quit menu event has the port destroy the window;
  // both ways have to write the preferences.
  h.app.Quit();
  EXPECT_TRUE(std::filesystem::exists(home.PrefsFile()));
  EXPECT_EQ(h.port.Events().back(), "ExitMainLoop");
}

}
