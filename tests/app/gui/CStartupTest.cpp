// The program's start-up, end to end on a (virtual) screen: the TalvoUV executable run as a child
// process with a private HOME, and once inside this process to read the loaded mesh back through
// the command queue. Every run is bounded by a deadline; boxes go to standard error (unattended).
#include "tests/app/AppHome.h"
#include "tests/app/gui/ProcessFixtures.h"
#include "tests/lib/SharedFixtures.h"

#include "app/commands/CCommandLibTask.h"
#include "app/commands/NCommandTable.h"
#include "app/frame/CFrame.h"
#include "app/gl/CGLCanvas.h"
#include "app/viewport/CFeatureViewport.h"
#include "lib/files/NReadAhead.h"
#include "lib/core/CBox3D.h"
#include "lib/islands/CMultiMeshUV.h"
#include "app/gui/CWxApp.h"
#include "app/gui/WxAppTools.h"
#include "lib/files/CTaskImportExport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/version.h>

#include <GL/gl.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using apptest::CChild;
using apptest::ReadFile;

// Every start-up step of a normal start, in order.
const std::vector<std::string> kSteps = {
    "Glut...",
    "Image handler init...",
    "Getting ProcessID...",
    "CreateStlArgs...",
    "Linking events...",
    "Misc creations...",
    "Registering Features...",
    "Misc Lib Init...",
    "Main Frame Creation...",
    "Static Lib Init...",
    "JIXID_CMD_LOAD_PREFS...",
    "JIXID_CMD_INIT_LIB...",
    "JIXID_CMD_SET...",
    "Main Frame refresh...",
    "Script message...",
    "TalvoUV is Ready Message...",
    "Recovering Main Frame Transform...",
    "Showing Main Frame...",
    "Raising Main Frame...",
    "AutoSaving Timer Start...",
    "Render Timer Start...",
};

bool HasDisplay()
{
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

std::size_t Count(const std::string& text, const std::string& part)
{
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// Runs the program with a private HOME on a virtual screen of its own (tests run in parallel must
// not share a display: one's windows would take another's focus and fill its screenshots); the
// test's own process keeps its environment.
class CStartupProcessTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start (scripts/setup.sh installs it)"; }
  std::unique_ptr<CChild> Start(const std::vector<std::string>& args, const std::string& exe = TALVO_APP_EXE)
  {
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    auto child = std::make_unique<CChild>(
        all,
        std::vector<std::string>{"HOME=" + home.Folder().string(), "DISPLAY=" + screen.Display(), "TALVO_UNATTENDED=1",
                                 std::string("LSAN_OPTIONS=suppressions=") + TALVO_LSAN_SUPPRESSIONS},
        home.Folder());
    EXPECT_TRUE(child->Started());
    return child;
  }
  std::string CommandLog() const { return ReadFile(home.Folder() / "CommandLog.lua"); }
  // Waits until the command log holds `text`; false at the deadline.
  bool WaitForLog(const std::string& text, std::chrono::seconds timeout)
  {
    const auto deadline = Clock::now() + timeout;
    while (CommandLog().find(text) == std::string::npos) {
      if (Clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  apptest::CTempHome home;
  apptest::CPrivateScreen screen;
};

TEST_F(CStartupProcessTest, HelpWritesTheUsageAndEnds)
{
  for (const char* help : {"-h", "--help"}) {
    SCOPED_TRACE(help);
    auto child = Start({help});
    const std::optional<int> status = child->Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "still running after the help";
    const std::string log = CommandLog();
    const std::string end = "--TalvoUV is Ready Message...\n--OK.\n--Giving help and terminating...\n--OK.\n";
    ASSERT_GE(log.size(), end.size()) << log;
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    EXPECT_NE(child->Err().find("-cfit, --command_file_immediate_temp"), std::string::npos) << child->Err();
    // The frame made before the parser is torn down with everything else.
    EXPECT_EQ(child->Err().find("LeakSanitizer"), std::string::npos) << child->Err();
    // Nothing after the parser: no window was shown.
    EXPECT_EQ(log.find("--Showing Main Frame..."), std::string::npos);
  }
}

TEST_F(CStartupProcessTest, ASyntaxErrorEndsTheProgram)
{
  auto child = Start({"-nosuchswitch"});
  const std::optional<int> status = child->Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  const std::string log = CommandLog();
  EXPECT_NE(log.find("--Syntax error detected, aborting...\n--OK.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("--Showing Main Frame..."), std::string::npos);
}

TEST_F(CStartupProcessTest, AMissingIconMosaicIsFatal)
{
  // The program alone in a folder of its own: no pictures beside it.
  const fs::path lonely = home.Folder() / "bin";
  fs::create_directory(lonely);
  const fs::path exe = lonely / "TalvoUV";
  std::error_code linked;
  fs::create_hard_link(TALVO_APP_EXE, exe, linked);
  if (linked)
    fs::copy_file(TALVO_APP_EXE, exe);

  auto child = Start({}, exe.string());
  const std::optional<int> status = child->Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "still running without its icons";
  EXPECT_NE(*status, 0);
  const std::string err = child->Err();
  EXPECT_NE(err.find("TalvoUV Startup Fatal Error : Compilation Time "), std::string::npos) << err;
  EXPECT_NE(err.find("Failed to load icon mosaic file"), std::string::npos) << err;
  EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
  const std::string log = CommandLog();
  const std::string end = "--Misc creations...\n--OK.\n--TalvoUV Startup Fatal Error...\n--OK.\n";
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
}

// The share of pixels of `image` within 3 of (r, g, b) in every channel.
double ShareOf(const CTextureImage& image, int r, int g, int b)
{
  const std::vector<unsigned char>& data = image.GetData();
  std::size_t hits = 0;
  for (std::size_t i = 0; i + 2 < data.size(); i += 3)
    if (std::abs(data[i] - r) <= 3 && std::abs(data[i + 1] - g) <= 3 && std::abs(data[i + 2] - b) <= 3)
      ++hits;
  return data.empty() ? 0.0 : double(hits) / double(data.size() / 3);
}

TEST_F(CStartupProcessTest, ANormalStartLogsEveryStepAndShowsBothViews)
{
  auto child = Start({});
  ASSERT_TRUE(WaitForLog("--Render Timer Start...\n--OK.\n", std::chrono::seconds(60)))
      << CommandLog() << child->Err();

  // Each step's line, then its "--OK.", in order, after the header.
  const std::string log = CommandLog();
  const std::string header = "--TalvoUV " + NJIX::CTalvoUV::GetLibVersion() + " : Run Time ";
  EXPECT_EQ(log.rfind(header, 0), 0u) << log;
  std::string expected;
  for (const std::string& step : kSteps)
    expected += "--" + step + "\n--OK.\n";
  // The views' GL set-up writes its own lines at their first paint, which may come between the
  // steps; they are checked by the canvas tests.
  std::istringstream lines(log.substr(log.find('\n') + 1));
  std::string steps;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("--SetGLTarget", 0) != 0 && line.rfind("--SetTextCheckBoard", 0) != 0 &&
        line.rfind("--glDepthFunc", 0) != 0 && line.rfind("--GL ", 0) != 0)
      steps += line + "\n";
  EXPECT_EQ(steps, expected);

  // The screen, until both views were painted by GL (their clear colours) or the deadline.
  // In the test's own folder; kept in the build folder when a view was not painted.
  const fs::path shot = home.Folder() / "TalvoUV-startup.png";
  CTextureImage image;
  double share3D = 0.0, shareUV = 0.0;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  do {
    const std::string command =
        "DISPLAY=" + screen.Display() + " import -window root '" + shot.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ImageMagick's import is needed (scripts/setup.sh)";
    ASSERT_TRUE(AppTools::DecodeImage(shot.string(), image));
    // The rotated view's gradient: black above, to 40 / 255 grey at the bottom; its middle shade
    // is found nowhere else on the screen.
    share3D = ShareOf(image, 20, 20, 20);
    // The UV view in its preference colour (the default, 40 / 255 grey).
    shareUV = ShareOf(image, 40, 40, 40);
  } while ((share3D < 0.002 || shareUV < 0.01) && Clock::now() < deadline &&
           (std::this_thread::sleep_for(std::chrono::milliseconds(200)), true));
  if (share3D < 0.002 || shareUV < 0.01) {
    const fs::path kept = fs::current_path() / "TalvoUV-startup.png";
    std::error_code ignored;
    fs::copy_file(shot, kept, fs::copy_options::overwrite_existing, ignored);
    ADD_FAILURE() << "a view was not painted (3D " << share3D << ", UV " << shareUV << "); see " << kept;
  }

  // The post-initialisation step ran, once: its commands are in the script log.
  const auto postDeadline = Clock::now() + std::chrono::seconds(30);
  while (child->Out().find("JixLoadGridTexture(") == std::string::npos && Clock::now() < postDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string out = child->Out();
  EXPECT_EQ(Count(out, "JixGenerateCheckerboardTexture("), 1u) << out;
  EXPECT_EQ(Count(out, "JixLoadGridTexture("), 1u) << out;
  EXPECT_EQ(Count(out, "JixLoad("), 0u) << out;
  // The toolkit the program was built with, not a number written down once.
  const std::string toolkit = std::to_string(wxMAJOR_VERSION) + "." + std::to_string(wxMINOR_VERSION) + "." +
                              std::to_string(wxRELEASE_NUMBER) + "." + std::to_string(wxSUBRELEASE_NUMBER);
  EXPECT_NE(out.find("-- wxWidgets Version: " + toolkit + "\n"), std::string::npos) << out;
  EXPECT_FALSE(child->Wait(std::chrono::milliseconds(0)).has_value()) << "the program ended: " << child->Err();
}

TEST_F(CStartupProcessTest, AnUnattendedScriptRunStartsAndQuitsWithStatusZero)
{
  const fs::path script = home.Folder() / "quit.lua";
  std::ofstream(script) << "JixQuit()\n";
  const fs::path mesh = home.Folder() / "quad.obj";
  std::ofstream(mesh) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
  auto child = Start({mesh.string(), "-cfit", script.string()});
  const std::optional<int> status = child->Wait(std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value()) << "still running after JixQuit: " << child->Err();
  EXPECT_EQ(*status, 0) << child->Err();
  EXPECT_NE(child->Out().find("JixQuit()"), std::string::npos) << child->Out();
  EXPECT_EQ(child->Err().find("LeakSanitizer"), std::string::npos) << child->Err();
}

// --- inside this process: the mesh of the command line, read back through the queue

// Stands in for the load command until its class exists: the library's import task with the
// command's own switches taken out.
class CStandInLoad : public CCommandLibTask<CStandInLoad, NJIX::CTaskImport> {
public:
  using CCommandLibTask::CCommandLibTask;
};

NJIX::CRef BuildCommand(JIXIDS id, NJIX::CRef params)
{
  if (id != JIXID_CMD_LOAD || NCommandTable::IsAvailable(JIXID_CMD_LOAD))
    return NCommandTable::Build(id, std::move(params));
  NJIX::CRef import(params->Clone());
  for (const char* key : {"__Focus", "__UpdateGUIFilePath"})
    if (import->Exists(key))
      import->Remove(key);
  return CStandInLoad::Build(import);
}

// Two quads that share no UV edge: two islands.
const char* const kTwoIslands = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\n"
                                "vt 0 0\nvt 0.4 0\nvt 0.4 0.4\nvt 0 0.4\nvt 0.5 0.5\nvt 0.9 0.5\nvt 0.9 0.9\nvt 0.5 0.9\n"
                                "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7 8/8\n";

TEST(CStartupInProcessTest, TheCommandLineMeshIsLoadedOnceAfterTheFirstPaint)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  apptest::CTempHome home;
  const fs::path mesh = home.Folder() / "two islands.obj";
  std::ofstream(mesh) << kTwoIslands;
  setenv("TALVO_UNATTENDED", "1", 1);

  std::string arg0 = "TalvoUV", arg1 = mesh.string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  int argc = 2;
  const unsigned builtAhead = NJIX::NReadAhead::Testing::TakenBuilt();
  auto* wxapp = new CWxApp;
  wxApp::SetInstance(wxapp);
  ASSERT_TRUE(wxEntryStart(argc, argv));
  wxapp->SetResourceFolder(std::string(TALVO_APP_DIR) + "/");
  ASSERT_TRUE(wxapp->CallOnInit());
  CApp& app = wxapp->GetApp();
  // Nothing before the first paint: the mesh waits for the views.
  EXPECT_EQ(wxapp->GetPostInitCount(), 0);
  EXPECT_FALSE(wxapp->GetFrame()->ViewsGLInitialised());
  app.GetHandler().SetCommandBuilder(&BuildCommand);

  int islands = -1;
  bool timedOut = false;
  std::optional<std::future<NJIX::CRef>> count;
  wxTimer timer;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (Clock::now() > deadline) {
      timedOut = true;
      wxapp->GetFrame()->Close();
      return;
    }
    if (!count) {
      if (wxapp->GetPostInitCount() == 1 && !app.IsBusy())
        count = app.GetHandler().PostWithTicket(JIXID_CMD_COUNT, NJIX::CVal("Lib.Mesh.Islands"), false);
      return;
    }
    // A ticket is read once: ticks that come after (the close may take a while) leave it alone.
    if (!count->valid() || count->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return;
    const NJIX::CRef output = count->get();
    islands = output && output->GetType() == NJIX::VT_INT ? output->GetInt() : -2;
    timer.Stop();
    wxapp->GetFrame()->Close();
  });
  timer.Start(50);
  wxapp->OnRun();
  timer.Stop();

  EXPECT_FALSE(timedOut);
  EXPECT_EQ(islands, 2);
  EXPECT_EQ(wxapp->GetPostInitCount(), 1);
  // The load took the meshes built while the windows were made.
  EXPECT_EQ(NJIX::NReadAhead::Testing::TakenBuilt() - builtAhead, 1u);
  wxapp->OnExit();
  wxEntryCleanup();
}

}

namespace {

// A view's drawing read back right after a paint (rows from the bottom), with the share of the
// mesh's projected box whose pixels differ from the background of their row; the picture is kept
// in the build folder as `name`.
double DrawnShareOverMesh(CGLCanvas& canvas, const NJIX::CBox3D& box, const std::string& name)
{
  canvas.Paint();
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const wxSize size = canvas.GetPixelSize();
  std::vector<unsigned char> rgb(std::size_t(size.x) * size.y * 3);
  glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  wxImage picture(size.x, size.y);
  for (int y = 0; y < size.y; ++y)
    std::copy_n(&rgb[std::size_t(y) * size.x * 3], size.x * 3, picture.GetData() + std::size_t(size.y - 1 - y) * size.x * 3);
  picture.SaveFile(wxString::FromUTF8((fs::current_path() / name).string()), wxBITMAP_TYPE_PNG);

  // The box's corners on the screen.
  double x0 = size.x, x1 = 0, y0 = size.y, y1 = 0;
  for (unsigned k = 0; k < 8; ++k) {
    const NJIX::CVector3 corner((k & 1) ? box.GetXMax() : box.GetXMin(), (k & 2) ? box.GetYMax() : box.GetYMin(),
                                (k & 4) ? box.GetZMax() : box.GetZMin());
    const NJIX::CVector3 p = canvas.GetCamera().Project(corner, size.x, size.y);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // Inside the view and clear of its border and rulers.
  const int left = std::max(20, int(x0)), right = std::min(size.x - 20, int(x1));
  const int bottom = std::max(20, int(y0)), top = std::min(size.y - 20, int(y1));
  if (right <= left || top <= bottom)
    return 0.0;
  std::size_t differ = 0, all = 0;
  for (int y = bottom; y < top; ++y) {
    // The background of the row: the gradient changes only from row to row.
    const unsigned char* background = &rgb[(std::size_t(y) * size.x + 3) * 3];
    for (int x = left; x < right; ++x) {
      const unsigned char* p = &rgb[(std::size_t(y) * size.x + x) * 3];
      ++all;
      differ += std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) + std::abs(p[2] - background[2]) > 6;
    }
  }
  return double(differ) / double(all);
}

TEST(CStartupInProcessTest, ALoadedMeshIsDrawnInBothViews)
{
  if (!HasDisplay())
    GTEST_SKIP() << "no display";
  const fs::path mesh = fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "armadillo.obj";
  TALVO_SKIP_WITHOUT_SHARED(mesh.parent_path());
  apptest::CTempHome home;
  setenv("TALVO_UNATTENDED", "1", 1);
  std::string arg0 = "TalvoUV", arg1 = mesh.string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  int argc = 2;
  auto* wxapp = new CWxApp;
  wxApp::SetInstance(wxapp);
  ASSERT_TRUE(wxEntryStart(argc, argv));
  wxapp->SetResourceFolder(std::string(TALVO_APP_DIR) + "/");
  ASSERT_TRUE(wxapp->CallOnInit());
  CApp& app = wxapp->GetApp();
  wxapp->GetFrame()->SetSize(1024, 768);

  double share3D = -1, shareUV = -1;
  bool timedOut = false;
  wxTimer timer;
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (Clock::now() > deadline) {
      timedOut = true;
      timer.Stop();
      wxapp->GetFrame()->Close();
      return;
    }
    const NJIX::CMultiMeshUV& loaded = std::as_const(app.GetLib()).GetMultiMesh();
    if (wxapp->GetPostInitCount() != 1 || app.IsBusy() || loaded.GetTrisNB() == 0)
      return;
    timer.Stop();
    CFrame& frame = *wxapp->GetFrame();
    share3D = DrawnShareOverMesh(*frame.GetViewport3D()->GetCanvas(), loaded.GetBBox(true, NJIX::IWS_VISIBLE),
                                 "TalvoUV-armadillo-3D.png");
    shareUV = DrawnShareOverMesh(*frame.GetViewportUV()->GetCanvas(), loaded.GetBBox(false, NJIX::IWS_VISIBLE),
                                 "TalvoUV-armadillo-UV.png");
    frame.Close();
  });
  timer.Start(100);
  wxapp->OnRun();
  timer.Stop();

  EXPECT_FALSE(timedOut);
  // The mesh covers a good part of its box in both views (the pictures are kept beside the test).
  EXPECT_GT(share3D, 0.25);
  EXPECT_GT(shareUV, 0.25);
  wxapp->OnExit();
  wxEntryCleanup();
}

}
