// The exporter dialog built in a test frame over the real command table: islands loaded in three
// tiles through the load command, the export pressed through the event its button sends, the
// files checked on disk; the overwrite question answered by the fake port.
#include "app/panels/CFeatureExporter.h"

#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/commands/NCommandTable.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXCtrlText.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/AppHome.h"
#include "tests/app/panels/PanelTestFixtures.h"
#include "lib/core/NMiscTools.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using apptest::CAppHarness;

// A file that cannot be opened reads as an empty string, so a missing output fails the caller's
// content check instead of throwing. Binary mode keeps the bytes as they are on disk.
std::string Read(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One quad island per tile of (0, 0), (1, 0) and (0, 1), in the middle of the tile.
std::string ThreeTileObj()
{
  std::ostringstream obj;
  const double origins[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  // OBJ indices start at 1 and run through the whole file, so the three quads start at 1, 5 and 9.
  int base = 1;
  for (const auto& origin : origins) {
    for (const auto& corner : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}) {
      // The position repeats the UV point, so each quad is half a unit wide in the model and in UV
      // space alike. The quad of tile (1, 0) spans 1.25 to 1.75 in U.
      obj << "v " << origin[0] + corner.first << ' ' << origin[1] + corner.second << " 0\n";
      obj << "vt " << origin[0] + corner.first << ' ' << origin[1] + corner.second << "\n";
    }
    // Every corner wrote one v and one vt, so both indices of a face corner are the same number;
    // the second face is "f 5/5 6/6 7/7 8/8".
    obj << "f " << base << '/' << base << ' ' << base + 1 << '/' << base + 1 << ' ' << base + 2 << '/' << base + 2
        << ' ' << base + 3 << '/' << base + 3 << "\n";
    base += 4;
  }
  return obj.str();
}

// A write that finds the disk full.
std::ptrdiff_t FullDiskWrite(int, const void*, std::size_t)
{
  // Fails the way the system's write does, with -1 and the reason in errno, which must be set
  // before the return.
  errno = ENOSPC;
  return -1;
}

// Sets or clears the immutable flag, which stops even a privileged user from writing in a folder.
bool SetImmutable(const fs::path& folder, bool on)
{
  // The flags belong to the folder's inode and are reached through a descriptor; O_DIRECTORY makes
  // the open fail on anything but a folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return false;
  // The current flags are read first so that only the immutable bit changes. Either request can
  // fail, on a file system without these flags or without the privilege, and the caller then gets
  // false.
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Keeps the application, a parent frame and the registered exporter for one test. Settings go in
// through commands and clicks through events; the outcome is read from the disk, the preferences
// and the fake port.
class CFeatureExporterTest : public ::testing::Test {
protected:
  CFeatureExporterTest()
  {
    // Commands posted by id are built from the real table, so this comes before the first Set or
    // Run.
    h.app.GetHandler().SetCommandBuilder(&NCommandTable::Build);
    h.app.RegisterFeatures();
    main = new wxFrame(nullptr, wxID_ANY, "main");
    // The application takes over the exporter through the unique_ptr; the fixture keeps a plain
    // pointer that it must not delete.
    feature = static_cast<CFeatureExporter*>(
        &h.app.RegCustom(JIXID_CUSTOM_EXPORTER_DIALOG_UI, "JIXID_CUSTOM_EXPORTER_DIALOG_UI",
                         std::make_unique<CFeatureExporter>(main, JIXID_CUSTOM_EXPORTER_DIALOG_UI)));
    // wxImage's handler list is global to the process and owns its handlers, so the JPEG one is
    // added only if an earlier test has not done so.
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr)
      wxImage::AddHandler(new wxJPEGHandler);
    // Questions are answered yes unless a test says otherwise, so a repeated export goes on over
    // its own files.
    h.port.answer = CAppPort::ANSWER_YES;
  }
  ~CFeatureExporterTest() override
  {
    // The windows go in the destructor's body, while the harness still exists, and the dialog goes
    // before the frame it was made with. wxWidgets windows are ended with Destroy, not delete.
    if (wxWindow* window = feature->GetWindow())
      window->Destroy();
    main->Destroy();
  }

  void Set(const std::string& path, NJIX::CRef value)
  {
    // The value goes through the set command rather than straight into the tree, and draining the
    // queue makes its effects visible to the next line. A failed ASSERT here leaves only this
    // helper: the test body carries on.
    h.app.PostCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), true);
    ASSERT_TRUE(h.Drain());
  }
  void Run(JIXIDS id, const NJIX::CVal& params)
  {
    h.app.PostCommand(id, params, false);
    ASSERT_TRUE(h.Drain());
  }
  // Loads the three-tile mesh from `folder`/model.final.obj and lays out a 2 x 2 tile grid.
  void LoadThreeTiles(const fs::path& folder)
  {
    fs::create_directories(folder);
    const fs::path path = folder / "model.final.obj";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the load command reads it.
    std::ofstream(path) << ThreeTileObj();
    NJIX::CVal load(NJIX::VT_TABLE);
    load.Add("File", NJIX::CRef(NJIX::VT_TABLE));
    load.Set("File").Add("Path", NJIX::CRef(path.string()));
    load.Set("File").Add("XYZUVW", NJIX::CRef(true));
    Run(JIXID_CMD_LOAD, load);
    // Three sub-meshes confirm that the quads came in as separate islands, which the per-tile
    // checks rely on.
    ASSERT_EQ(h.app.GetLib().GetMultiMesh().GetSubMeshsNB(), 3u);
    // Four tiles for three islands: tile (1, 1) stays empty, and tests use it to tell empty tiles
    // from filled ones.
    NJIX::CVal grid(NJIX::VT_TABLE);
    grid.Add("Mode", NJIX::CRef("SetMultiTileLayout"));
    grid.Add("TileColumns", NJIX::CRef(2));
    grid.Add("TileRows", NJIX::CRef(2));
    Run(JIXID_CMD_ISLAND_GROUPS, grid);
  }
  void EnableEverything()
  {
    Set("Vars.UI.Display.DialogExporterShown", NJIX::CRef(true));
    // The imposed size is switched off so that the width set below decides the stamp's size.
    Set("Prefs.Stamper.ImposeWH", NJIX::CRef(false));
    // The height follows through the square tile's ratio.
    Set("Prefs.Stamper.Width", NJIX::CRef(512.0));
    for (const char* output : {"ExportPS", "ExportTiff", "ExportCroppedObj", "ExportUVin3DObj",
                               "ExportCroppingBoxInfotext"})
      Set(std::string("Prefs.Stamper.") + output, NJIX::CRef(true));
  }
  // Searches the dialog and its descendants; gives null when no control has this id.
  wxWindow* Control(JIXIDS id) const { return feature->GetWindow()->FindWindow(int(id)); }
  // Presses a button through the event it sends.
  void Press(JIXIDS id)
  {
    paneltest::Click(h, Control(id), id);
  }
  std::vector<std::string> Asked() const
  {
    // Collects the questions of the whole test, not of the last press, so a second confirmed
    // export raises the count from 1 to 2.
    std::vector<std::string> asked;
    for (const std::string& event : h.port.Events())
      if (event.rfind("Ask ", 0) == 0)
        asked.push_back(event);
    return asked;
  }
  // The cast to a reference throws std::bad_cast when the feature is not a widget, so there is no
  // null to check.
  CFeatureWidget& Widget(JIXIDS id) { return dynamic_cast<CFeatureWidget&>(feature->SetFeat(id)); }

  // Declared before the harness, so the temporary home exists before the application is built and
  // outlives it.
  apptest::CTempHome home;
  CAppHarness h;
  wxFrame* main = nullptr;
  CFeatureExporter* feature = nullptr;
};

}

TEST_F(CFeatureExporterTest, TheDialogHoldsTheRegisteredControlsAndFollowsTheLoadedFile)
{
  ASSERT_NE(feature->GetWindow(), nullptr);
  EXPECT_EQ(feature->GetWindow()->GetLabel(), "File Exporter Dialog");
  EXPECT_EQ(feature->GetChildrenOrder().size(), 29u);
  for (const JIXIDS id : feature->GetChildrenOrder())
    EXPECT_NE(Control(id), nullptr) << "no control for " << id;
  // The ratio choice offers three modes, and all three pass the registered limits.
  EXPECT_EQ(Widget(JIXID_EXPORTER_LINK).intMaximum, 2);

  // Dots in both the folder and the file name: only the last extension may go, so
  // "v1.0/model.final.obj" must give "v1.0/model.final".
  LoadThreeTiles(home.Folder() / "v1.0");
  Set("Vars.UI.Display.DialogExporterShown", NJIX::CRef(true));
  const std::string base = (home.Folder() / "v1.0" / "model.final").string();
  EXPECT_EQ(h.app.GetVars().GetString("Stamper.FilePath"), base);
  EXPECT_EQ(feature->GetString("CroppedObjFilePath"), base + ".exported.obj");
  // U# and V# stand for the tile's numbers, counted from 1: the island at origin (1, 0) is written
  // to "._U2_V1.jpg".
  EXPECT_EQ(feature->GetString("TiffFilePath"), base + "._U#_V#.jpg");
  EXPECT_EQ(dynamic_cast<CJIXCtrlText*>(Control(JIXID_EXPORTER_PATH_PS))->GetValue(),
            wxString::FromUTF8(base + "._U#_V#.ps"));
  EXPECT_FALSE(Control(JIXID_EXPORTER_PATH_FILE)->IsEnabled());
  EXPECT_TRUE(feature->GetWindow()->IsShown());
  EXPECT_GT(feature->GetWindow()->GetSize().x, 300);

  // By default a stamp of the map resolution; the imposed size of the unit tile in model
  // millimetres is shown, not left silent.
  EXPECT_EQ(feature->GetStampSizeText(), "Stamp: 1024 x 1024 px, 1024 x 1024 pt");
  EXPECT_TRUE(Control(JIXID_EXPORTER_WIDTH)->IsEnabled());
  Set("Prefs.Stamper.ImposeWH", NJIX::CRef(true));
  // One model unit is taken as 1 mm, which is 72 / 25.4 = 2.83465 points; the pixel count shows
  // only the whole part, 2.
  EXPECT_EQ(feature->GetStampSizeText(), "Stamp: 2 x 2 px, 2.83465 x 2.83465 pt");
  Set("Prefs.Stamper.ImposeWH", NJIX::CRef(false));
  EXPECT_TRUE(Control(JIXID_EXPORTER_WIDTH)->IsEnabled());

  // "Free" in the ratio choice stores 2 and sets the height to the width once.
  Set("Prefs.Stamper.Width", NJIX::CRef(800.0));
  auto* ratio = dynamic_cast<CJIXChoice*>(Control(JIXID_EXPORTER_LINK));
  ASSERT_NE(ratio, nullptr);
  wxCommandEvent choice(wxEVT_CHOICE, JIXID_EXPORTER_LINK);
  choice.SetEventObject(ratio);
  // The event carries the chosen index itself, because processing a hand-made event does not move
  // the control's own selection.
  choice.SetInt(2);
  ratio->ProcessWindowEvent(choice);
  ASSERT_TRUE(h.Drain());
  EXPECT_EQ(h.app.GetPrefs().GetInt("Stamper.RatioMode"), 2);
  EXPECT_EQ(h.app.GetPrefs().GetDouble("Stamper.Height"), 800.0);
}

// Each path field is wide enough to read a path in it (it once showed a handful of characters:
// the field kept only the entry's own 100 pixels, not the width it was made with).
TEST_F(CFeatureExporterTest, EveryPathFieldShowsAReadablePath)
{
  LoadThreeTiles(home.Folder() / "v1.0");
  Set("Vars.UI.Display.DialogExporterShown", NJIX::CRef(true));
  // Sizes are only meaningful once the sizers have run and pending events are handled, so both
  // come before measuring.
  feature->GetWindow()->Layout();
  wxYield();
  for (const JIXIDS id : {JIXID_EXPORTER_PATH_FILE, JIXID_EXPORTER_PATH_TIFF, JIXID_EXPORTER_PATH_PS,
                          JIXID_EXPORTER_PATH_CROPPED_OBJ, JIXID_EXPORTER_PATH_3D_OBJ, JIXID_EXPORTER_PATH_TXT}) {
    SCOPED_TRACE(NJixIds::MacroName(id));
    auto* field = dynamic_cast<CJIXCtrlText*>(Control(id));
    ASSERT_NE(field, nullptr);
    wxTextCtrl* entry = field->GetEntry();
    ASSERT_NE(entry, nullptr);
    // Measured in the entry's own font, so the demand for 40 characters holds whatever font the
    // machine has.
    EXPECT_GE(entry->GetSize().x, entry->GetTextExtent(wxString('x', 40)).x);
    EXPECT_GE(field->GetSize().x, 320);
  }
}

TEST_F(CFeatureExporterTest, ExportWritesTheMeshesTheTextAndOnePicturePerNonEmptyTile)
{
  const fs::path folder = home.Folder() / "out";
  LoadThreeTiles(folder);
  EnableEverything();
  Press(JIXID_EXPORTER_EXPORT);

  const std::string base = (folder / "model.final").string();
  EXPECT_TRUE(fs::exists(base + ".exported.obj"));
  EXPECT_TRUE(fs::exists(base + ".uvin3d.obj"));
  // The box is the unit tile although two islands lie outside it. The comparison is exact to the
  // byte, including "-0", which is how a stream prints a negative zero.
  EXPECT_EQ(Read(base + ".txt"),
            "UMin 0\nUMax 1\nVMin 0\nVMax 1\nUDim 1\nVDim 1\nScal U 1\nScal V 1\nTran U -0\nTran V -0\n");
  for (const char* tile : {"._U1_V1", "._U2_V1", "._U1_V2"}) {
    SCOPED_TRACE(tile);
    const std::string eps = Read(base + tile + ".ps");
    EXPECT_NE(eps.find("%%BoundingBox: 0 0 512 512"), std::string::npos);
    wxImage picture;
    ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(base + tile + ".jpg"), wxBITMAP_TYPE_JPEG));
    ASSERT_EQ(picture.GetSize(), wxSize(512, 512));
    // The island's lower border runs along the quarter line of the tile, half the width long.
    int bright = 0;
    // Image rows count from the top, so the border at v = 0.25 falls on row 512 * (1 - 0.25) =
    // 384, inside the band 378 to 389. Each column counts once, however many of its rows are lit.
    for (int x = 0; x < 512; ++x) {
      bool lit = false;
      for (int y = 378; y < 390; ++y)
        lit = lit || picture.GetRed(x, y) > 128;
      bright += lit ? 1 : 0;
    }
    // The border runs from u = 0.25 to 0.75, 256 of the 512 columns; the limits leave room for
    // line width and JPEG losses.
    EXPECT_GT(bright, 200);
    EXPECT_LT(bright, 300);
    // A point near the corner lies outside the island and must stay dark, which rules out a
    // picture that is bright all over.
    EXPECT_LT(picture.GetRed(10, 10), 64);
  }
  // Tile (1, 1) is in the grid but holds no island, so it gets no stamp.
  EXPECT_FALSE(fs::exists(base + "._U2_V2.ps"));
  EXPECT_FALSE(fs::exists(base + "._U2_V2.jpg"));
  EXPECT_TRUE(Asked().empty());
  EXPECT_TRUE(h.port.Boxes().empty());
  // The exports do not take the file over as the application's current file.
  EXPECT_EQ(h.app.GetPrefs().GetString("LastLoadedFile"), (folder / "model.final.obj").string());

  // The same stamp size given in millimetres: the pages stay 512 points, the pictures 512 pixels.
  Set("Prefs.Stamper.WidthHeightUnit", NJIX::CRef(1));
  // Changing the unit converts the stored width: 512 points are 512 / 72 inches, about 180.62 mm.
  EXPECT_NEAR(h.app.GetPrefs().GetDouble("Stamper.Width"), 512.0 / 72.0 * 25.4, 1e-9);
  Press(JIXID_EXPORTER_EXPORT);
  // The second run finds all the files of the first, yet asks a single question for the whole set.
  EXPECT_EQ(Asked().size(), 1u);
  EXPECT_NE(Read(base + "._U1_V1.ps").find("%%BoundingBox: 0 0 512 512"), std::string::npos);
  wxImage again;
  ASSERT_TRUE(again.LoadFile(wxString::FromUTF8(base + "._U1_V1.jpg"), wxBITMAP_TYPE_JPEG));
  EXPECT_EQ(again.GetSize(), wxSize(512, 512));
}

// A new user's stamps: only the two stamps switched on, every size at its default. The picture has
// the map resolution's pixels and the page as many points, its whole-point box beside the exact one.
TEST_F(CFeatureExporterTest, TheDefaultStampsHaveTheMapResolutionAndAWholePointBox)
{
  const fs::path folder = home.Folder() / "out";
  LoadThreeTiles(folder);
  Set("Vars.UI.Display.DialogExporterShown", NJIX::CRef(true));
  for (const char* output : {"ExportPS", "ExportTiff"})
    Set(std::string("Prefs.Stamper.") + output, NJIX::CRef(true));
  Press(JIXID_EXPORTER_EXPORT);
  const std::string base = (folder / "model.final").string();
  const int resolution = h.app.GetPrefs().GetInt("PackOptions.MapResolution");
  // The literal boxes expected below assume this default, so a changed default stops the test
  // here.
  ASSERT_EQ(resolution, 1024);
  wxImage picture;
  ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(base + "._U1_V1.jpg"), wxBITMAP_TYPE_JPEG));
  EXPECT_EQ(picture.GetSize(), wxSize(resolution, resolution));
  std::istringstream eps(Read(base + "._U1_V1.ps"));
  std::string line, whole, exact;
  while (std::getline(eps, line)) {
    // The match is anchored at the start of the line, so the two headers cannot be mistaken for
    // each other. A header that is absent leaves its string empty and fails the comparison.
    if (line.rfind("%%BoundingBox:", 0) == 0)
      whole = line;
    if (line.rfind("%%HiResBoundingBox:", 0) == 0)
      exact = line;
  }
  EXPECT_EQ(whole, "%%BoundingBox: 0 0 1024 1024");
  EXPECT_EQ(exact, "%%HiResBoundingBox: 0 0 1024 1024");
  EXPECT_TRUE(h.port.Boxes().empty());
}

TEST_F(CFeatureExporterTest, AnExistingSecondStampIsNamedInOneConfirmation)
{
  const fs::path folder = home.Folder() / "out";
  LoadThreeTiles(folder);
  EnableEverything();
  Set("Prefs.Stamper.ExportTiff", NJIX::CRef(false));
  const std::string base = (folder / "model.final").string();
  // Only the stamp of the second tile exists beforehand, so a check that stopped at the first
  // tile's file would miss it.
  std::ofstream(base + "._U2_V1.ps") << "old";

  // No: nothing is written.
  h.port.answer = CAppPort::ANSWER_NO;
  Press(JIXID_EXPORTER_EXPORT);
  ASSERT_EQ(Asked(), std::vector<std::string>{"Ask Overwrite Confirmation: The file model.final._U2_V1.ps already "
                                              "exists, would you like to overwrite all exported files ? [cancel]"});
  EXPECT_EQ(Read(base + "._U2_V1.ps"), "old");
  // The refusal covers the whole run: files that did not exist yet are not written either.
  EXPECT_FALSE(fs::exists(base + "._U1_V1.ps"));
  EXPECT_FALSE(fs::exists(base + ".txt"));

  // Yes: every file is written, the old stamp replaced.
  h.port.answer = CAppPort::ANSWER_YES;
  Press(JIXID_EXPORTER_EXPORT);
  EXPECT_EQ(Asked().size(), 2u);
  EXPECT_NE(Read(base + "._U2_V1.ps").find("%%BoundingBox: 0 0 512 512"), std::string::npos);
  EXPECT_TRUE(fs::exists(base + "._U1_V1.ps"));
  EXPECT_TRUE(fs::exists(base + ".txt"));
}

TEST_F(CFeatureExporterTest, AReadOnlyFolderGivesAMessageAndWritesNothing)
{
  const fs::path folder = home.Folder() / "locked";
  LoadThreeTiles(folder);
  EnableEverything();
  // The owner can still list the folder but not create files in it. This comes before the
  // immutable flag, which would refuse a change of permissions.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not held back by permission bits, so the folder is also made immutable for it. Where
  // that fails the test cannot set up its condition: it restores the folder and skips.
  if (::geteuid() == 0 && !SetImmutable(folder, true)) {
    fs::permissions(folder, fs::perms::owner_all);
    GTEST_SKIP() << "a privileged user writes in any folder this file system cannot lock";
  }
  Press(JIXID_EXPORTER_EXPORT);
  // The folder is unlocked before any assertion, since a failing ASSERT returns at once and would
  // leave a folder that cannot be removed. The flag is cleared first, because permissions cannot
  // change while it is set.
  if (::geteuid() == 0)
    SetImmutable(folder, false);
  fs::permissions(folder, fs::perms::owner_all);

  ASSERT_EQ(h.port.BoxTitles(), std::vector<std::string>{"File in use"});
  EXPECT_NE(h.port.Boxes().front().text.find("The folder " + folder.string() + " is read-only"), std::string::npos);
  // The one entry left is the loaded model.final.obj.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(Asked().empty());
}

TEST_F(CFeatureExporterTest, WithoutALoadedFileTheRunAsksForABasePath)
{
  EnableEverything();
  // With the four other outputs off, only the crop box text remains to be written.
  Set("Prefs.Stamper.ExportPS", NJIX::CRef(false));
  Set("Prefs.Stamper.ExportTiff", NJIX::CRef(false));
  Set("Prefs.Stamper.ExportCroppedObj", NJIX::CRef(false));
  Set("Prefs.Stamper.ExportUVin3DObj", NJIX::CRef(false));
  ASSERT_EQ(h.app.GetVars().GetString("Stamper.FilePath"), "");

  // Cancel: nothing, and no bare ".txt" in the working folder.
  int asked = 0;
  // Replaces the file chooser; an empty result counts as a cancel. The counter shows that the
  // export did ask for a path.
  feature->chooseBasePath = [&] {
    ++asked;
    return std::string();
  };
  Press(JIXID_EXPORTER_EXPORT);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(".txt"));

  const std::string chosen = (home.Folder() / "picked").string();
  feature->chooseBasePath = [&] { return chosen; };
  Press(JIXID_EXPORTER_EXPORT);
  EXPECT_TRUE(fs::exists(chosen + ".txt"));
  // Choosing a path this way also turns the custom path on, and the choice becomes the base path.
  EXPECT_TRUE(h.app.GetPrefs().GetBool("Stamper.CustomFilePathOn"));
  EXPECT_EQ(h.app.GetVars().GetString("Stamper.FilePath"), chosen);
}

TEST_F(CFeatureExporterTest, TheFileBrowserSetsTheBasePathAndClosingHidesTheDialog)
{
  Set("Vars.UI.Display.DialogExporterShown", NJIX::CRef(true));
  Set("Prefs.Stamper.CustomFilePathOn", NJIX::CRef(true));
  EXPECT_TRUE(Control(JIXID_EXPORTER_PATH_FILE)->IsEnabled());
  std::vector<bool> hotkeysWhileChoosing;
  feature->chooseBasePath = [&] {
    // Copied inside the callback to catch the state while the chooser is open: by then the
    // shortcuts have been switched off once and not yet back on.
    hotkeysWhileChoosing = h.port.accelerators;
    return std::string("C:\\out\\stamp.tif");
  };
  Press(JIXID_EXPORTER_PATH_FILEBROWSE);
  // The chosen name is the base: an extension typed stays part of it.
  EXPECT_EQ(h.app.GetVars().GetString("Stamper.FilePath"), "C:/out/stamp.tif");
  EXPECT_EQ(feature->GetString("PsFilePath"), "C:/out/stamp.tif._U#_V#.ps");
  EXPECT_EQ(hotkeysWhileChoosing, std::vector<bool>{false});

  // Cancel changes nothing.
  feature->chooseBasePath = [] { return std::string(); };
  Press(JIXID_EXPORTER_PATH_FILEBROWSE);
  EXPECT_EQ(h.app.GetVars().GetString("Stamper.FilePath"), "C:/out/stamp.tif");

  // Closing goes through the dialog's handler, which clears the shown variable; the window itself
  // is kept.
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, feature->GetWindow()->GetId());
  close.SetEventObject(feature->GetWindow());
  feature->GetWindow()->ProcessWindowEvent(close);
  ASSERT_TRUE(h.Drain());
  EXPECT_FALSE(h.app.GetVars().GetBool("UI.Display.DialogExporterShown"));
  EXPECT_NE(feature->GetWindow(), nullptr);
}

TEST_F(CFeatureExporterTest, SelectedTilesModeStampsOnlyTheSelectedTileEvenWhenEmpty)
{
  const fs::path folder = home.Folder() / "out";
  LoadThreeTiles(folder);
  EnableEverything();
  Set("Prefs.Stamper.ExportTiff", NJIX::CRef(false));
  Set("Vars.Stamper.BoxMode", NJIX::CRef(1));
  // Written straight into the mesh's data, without a command. Tile names count from 0 and file
  // names from 1, so Tile_1_1 becomes "._U2_V2".
  h.app.GetLib().GetMultiMesh().SetBool("RootGroup.Children.Tile_1_1.TopoStable.Selected") = true;
  Press(JIXID_EXPORTER_EXPORT);

  const std::string base = (folder / "model.final").string();
  EXPECT_TRUE(fs::exists(base + "._U2_V2.ps"));
  // These tiles hold islands but are not selected, so in this mode they are left out.
  for (const char* tile : {"._U1_V1", "._U2_V1", "._U1_V2"})
    EXPECT_FALSE(fs::exists(base + tile + ".ps")) << tile;
}

TEST_F(CFeatureExporterTest, ACropBoxTextThatCannotBeWrittenIsReportedAndKeepsTheOldFile)
{
  const fs::path folder = home.Folder() / "out";
  LoadThreeTiles(folder);
  EnableEverything();
  for (const char* output : {"ExportPS", "ExportTiff", "ExportCroppedObj", "ExportUVin3DObj"})
    Set(std::string("Prefs.Stamper.") + output, NJIX::CRef(false));
  const std::string text = (folder / "model.final.txt").string();
  std::ofstream(text) << "old";

  // The writer is shared by the whole process, so it is put back right after the press and before
  // the assertions, or later tests would also find the disk full.
  NJIX::NJIXTools::SetReplaceFileWriter(&FullDiskWrite);
  Press(JIXID_EXPORTER_EXPORT);
  NJIX::NJIXTools::SetReplaceFileWriter(nullptr);

  EXPECT_EQ(Asked().size(), 1u);
  // The expected text comes from the same function the application library offers, so the test
  // pins the reason and the path rather than the wording.
  const std::string full = NJIX::NJIXTools::WriteFailureText(NJIX::NJIXTools::EWriteFailure::DISK_FULL, text);
  EXPECT_EQ(h.port.BoxTexts(CAppPort::BOX_ERROR), std::vector<std::string>{full});
  // The failed write must leave the earlier content whole, neither emptied nor cut short.
  EXPECT_EQ(Read(text), "old");
}
