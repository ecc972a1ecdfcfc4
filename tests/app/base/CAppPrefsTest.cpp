/*
 * Checks the preferences tree: its default keys, their order and types, the text form it is saved
 * in, and the recent files list. The reading tests take a changed CAppPrefs, turn it into text
 * with FileText, damage that text with Replace, and read it into a fresh object. Two levels of
 * failure are told apart: a file without its valid end marker is rejected whole, while a single
 * bad entry is refused by name and the rest is kept. The mouse preset source is static and so
 * outlives a single object, which is why the test that sets it also clears it.
 */
#include "app/base/CAppPrefs.h"

#include "lib/core/CEx.h"
#include "lib/core/CVector3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every default key in creation order with its type, written out independently: "path type".
const char* const kExpectedKeys = R"(
Import.UpAxis string
RecentListOpen3D bool
FileSuffix string
UndoHistorySize int
RecentPaths strings
LastLoadedFile string
MousePresetMode int
CustomMousePreset table
Log.WriteCommandLog bool
Log.WriteEventLog bool
Log.WriteGLDebugLog bool
Hotkeys table
UnfoldIte int
Optimize.IterationsAutoOn bool
Optimize.Iterations int
Optimize.Mix double
Optimize.AngleDistanceMix double
Grid.Visible bool
Grid.SubdivU double
Grid.SubdivV double
Deform.RestartModeOn bool
Deform.IterationsNB int
Deform.RealTimeOn bool
Layout table
Layout.DistributeEvenly bool
PackOptions table
PackOptions.__Recursive bool
PackOptions.__BestFit bool
PackOptions.__ScalingMode int
PackOptions.MapResolution int
ExternalTextEditor.Path string
Viewport.CheckBoard.Resolution int
Viewport.CheckBoard.TileCount int
Viewport.GridTexturePath string
Viewport.MouseScrollEnabled bool
Viewport.InteractiveDisplayLevel int
Viewport.DisplayFPS bool
Viewport.FarPlane double
Viewport.NearPlane double
Viewport.TrackBallMode bool
Viewport.Viewport3D.UpVector string
Viewport.ViewportUV.UpVector string
Viewport.OrbitMode string
Viewport.AntialiasMode int
Viewport.TileIDDisplay string
Viewport.Colors.Selected vector3d
Viewport.Colors.MeshWire vector3d
Viewport.Colors.MeshWireOverPolys vector3d
Viewport.Colors.MeshWireOverPolysEdgeMode vector3d
Viewport.Colors.MeshBorders vector3d
Viewport.Colors.EdgeConstrainedHorizontaly vector3d
Viewport.Colors.EdgeConstrainedVerticaly vector3d
Viewport.Colors.SelectedOpositeEdge vector3d
Viewport.Colors.BlockedOrPinned vector3d
Viewport.Colors.BackgroundUV vector3d
Viewport.Colors.Background3DUp vector3d
Viewport.Colors.Background3DLow vector3d
RoomSpace double
PolygonMagicWand.Enable bool
PolygonMagicWand.MaxAbsoluteAngle double
PolygonMagicWand.MaxRelativeAngle double
PolygonMagicWand.MaxAbsoluteAngleEnable bool
PolygonMagicWand.MaxRelativeAngleEnable bool
PolygonMagicWand.SmoothMix double
PolygonMagicWand.SmoothIterations int
PolygonMagicWand.MinHoleSize int
Weld.TransformIslandsEnabled bool
Similar.AreaSimilarity double
Similar.Mode string
EdgeLoop.MaxAngle double
EdgeLoop.MaxAngleEnable bool
EdgeLoop.MaxNum int
EdgeLoop.MaxNumEnable bool
EdgeLoop.GeometryBased bool
EdgeLoop.StopAtSelection bool
EdgeLoop.Preview bool
TriangleFlipsOn bool
OverlapsOn bool
RemoteControlFilePath string
RemoteControlFileMonitoringOn bool
RectangleCrossingOn bool
Stamper.Width double
Stamper.Height double
Stamper.Margin double
Stamper.PrintResolution double
Stamper.WidthHeightUnit int
Stamper.PrintResolutionUnit int
Stamper.BoxMode int
Stamper.RatioMode int
Stamper.Input3DUVUnit int
Stamper.ImposeWH bool
Stamper.LZWOn bool
Stamper.ExportCroppedObj bool
Stamper.ExportUVin3DObj bool
Stamper.ExportUVin3DObjAddsQuad bool
Stamper.ExportTiff bool
Stamper.ExportTiffFrontiersOnly bool
Stamper.ExportTiffLZW bool
Stamper.ExportPS bool
Stamper.ExportPSFrontiersOnly bool
Stamper.ExportCroppedTextureImage bool
Stamper.NormalizeUVIn3D bool
Stamper.NormalizeExported bool
Stamper.ExportCroppingBoxInfotext bool
Stamper.CustomFilePathOn bool
AutoSave.Enabled bool
AutoSave.FolderPath string
AutoSave.TimeInterval int
AutoSave.FileAmount int
UI.Frame.LayoutOptions.InfoBarOnTop bool
UI.Frame.LayoutOptions.HorizontalPanelBarOnTop bool
UI.Frame.LayoutOptions.EditModeBarOnLeft bool
UI.Frame.LayoutOptions.EditBarTwoColumns bool
UI.Frame.Width int
UI.Frame.Height int
UI.Frame.PosX int
UI.Frame.PosY int
UI.DisplayRealDim bool
UI.Color.Contrast double
UI.Color.Background vector3d
UI.Color.Foreground vector3d
UI.TexelDensity.RangeMode int
UI.TexelDensity.UserMax double
UI.TexelDensity.UserMin double
UI.WarningBox.Squarify bool
UI.WarningBox.BestFit bool
UI.WarningBox.ScaleTool bool
UI.WarningBox.AutoFitTexelDensity bool
UI.WarningBox.AutoFitLock bool
UI.WarningBox.Redistribute bool
UI.ScriptLauncher.S0Path string
UI.ScriptLauncher.S1Path string
UI.ScriptLauncher.S2Path string
UI.ScriptLauncher.S3Path string
UI.ScriptLauncher.S4Path string
UI.ScriptLauncher.S5Path string
UI.ScriptLauncher.S6Path string
UI.ScriptLauncher.S7Path string
UI.ScriptLauncher.S8Path string
UI.Display.Seams bool
UI.Display.UnfoldOptimize bool
UI.Display.PackLayout bool
UI.Display.Transform bool
UI.Display.TextureTransform bool
UI.Display.TileSizeOffset bool
UI.Display.HideShow bool
UI.Display.Islands bool
UI.Display.ColorMap bool
UI.Display.Grid bool
UI.Display.IslandProperties bool
UI.Display.IslandGroups bool
UI.Display.ScriptLauncher bool
UI.Display.MultiTile bool
UI.Display.MultiUVSet bool
UI.Display.Projection bool
UI.Display.Select bool
UI.Display.Mode bool
UI.Display.Help bool
UI.Display.UseBrush bool
UI.Display.EdgeLoop bool
UI.Display.PolyMagicWand bool
UI.Display.RealTimeOptimize bool
UI.Display.Proportional bool
UI.Display.AutoSelect bool
UI.Display.AlignStraightenFlip bool
UI.Display.AutoSelectIslands bool
UI.Display.ScriptLog bool
File.FBX.Version string
File.FBX.UseUVSetNames bool
File.FBX.PartialUVSets bool
File.FBX.DeleteUnusedUVSets bool
File.ExportImportIslandData bool
3Dize.Rescale bool
Load3D.RescaleUV bool
Texture.TileRatioMode string
Texture.Tiling vector3d
ZSentinel string
)";

// Turns the list into path and type pairs, keeping its order because the order is itself checked.
std::vector<std::pair<std::string, std::string>> ExpectedKeys()
{
  std::vector<std::pair<std::string, std::string>> keys;
  std::istringstream in(kExpectedKeys);
  std::string path, type;
  // Extraction skips white space, so the newline that opens the raw string does no harm. It also
  // means that neither a path nor a type name may contain a space.
  while (in >> path >> type)
    keys.emplace_back(path, type);
  return keys;
}

// Every node's dotted path, parents before children, in table order.
void Walk(const NJIX::CVal& table, const std::string& prefix, std::vector<std::string>& paths)
{
  // A table's own path is pushed before the call goes down into it, which gives the parents-first
  // order. The prefix carries the trailing dot, so `UI.` and `Color` join to `UI.Color`.
  for (const auto& elem : table.GetTable().GetElems()) {
    const std::string path = prefix + elem.GetName();
    paths.push_back(path);
    // An element may hold no value, so the reference is tested before it is asked for its type.
    if (elem.Ref() && elem.Ref()->IsTable())
      Walk(*elem.Ref(), path + ".", paths);
  }
}

// The text a complete preferences file of `prefs` holds.
std::string FileText(const NJIX::CVal& prefs)
{
  std::ostringstream out;
  // Seventeen significant digits are enough for a double to survive the trip through text. The
  // reading test depends on it: 0.1 + 0.2 must appear as 0.30000000000000004 for its replacement
  // to be found.
  out.precision(17);
  prefs.WriteTo(out);
  return out.str();
}

// Changes the first match only, so `from` must be long enough, or come early enough in the file,
// to hit the intended entry. For example, `Mix double 1 ` reaches Optimize.Mix because that key is
// written before Optimize.AngleDistanceMix.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  // A text that is not found fails the test but does not stop it. Without this check a case would
  // quietly run on the undamaged file after a default or the format had changed.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

}

TEST(CAppPrefsTest, DefaultsHoldEveryKeyInOrderWithItsType)
{
  const CAppPrefs prefs;
  const auto expected = ExpectedKeys();
  // Guards against a list that was cut or misread, which would make the loop below check less than
  // it seems to. Adding a key to the list means raising this number.
  ASSERT_EQ(expected.size(), 177u);
  std::vector<std::string> expectedPaths;
  for (const auto& [path, type] : expected) {
    SCOPED_TRACE(path);
    expectedPaths.push_back(path);
    // Fatal, because Get on the next line needs the key to be there.
    ASSERT_TRUE(prefs.Exists(path));
    EXPECT_EQ(NJIX::TypeName(prefs.Get(path).GetType()), type);
  }
  // The walk meets the default keys in creation order (tables made on the way are left out).
  std::vector<std::string> walked;
  Walk(prefs, "", walked);
  std::vector<std::string> defaults;
  // The walk also meets tables such as `Import` or `Viewport.Colors`, which the list does not
  // name. Dropping every unlisted path leaves two sequences that can be compared directly, so a
  // moved key fails even when all keys exist.
  for (const std::string& path : walked)
    if (std::find(expectedPaths.begin(), expectedPaths.end(), path) != expectedPaths.end())
      defaults.push_back(path);
  EXPECT_EQ(defaults, expectedPaths);
  const auto& top = prefs.GetTable().GetElems();
  // The marker has to be the last top-level entry: only then does finding it in a file show that
  // everything before it was written too.
  EXPECT_EQ(top.back().GetName(), "ZSentinel");
  EXPECT_EQ(prefs.GetString("ZSentinel"), CAppPrefs::kSentinel);

  std::vector<std::string> pack;
  for (const auto& elem : prefs.GetTable("PackOptions").GetElems())
    pack.push_back(elem.GetName());
  EXPECT_EQ(pack, (std::vector<std::string>{"__Recursive", "__BestFit", "__ScalingMode", "MapResolution"}));
  EXPECT_EQ(prefs.GetTable("Layout").Size(), 1u);
  EXPECT_EQ(prefs.GetTable("Hotkeys").Size(), 0u);
  // The recent list starts with eight empty strings, not as an empty list.
  EXPECT_EQ(prefs.GetStrings("RecentPaths"), std::vector<std::string>(8));
}

// The tolerance of 1e-9 is tight on purpose. 128/255 is about 0.501960814 in single precision and
// 0.501960784 in double, a gap of some 3e-8, so a default computed in the other precision fails.
TEST(CAppPrefsTest, ComputedDefaultsKeepTheirPrecision)
{
  const CAppPrefs prefs;
  const struct {
    const char* path;
    NJIX::CVector3 value;
  } cases[] = {
      // The colour database's greys: quotients in single precision, widened.
      {"Viewport.Colors.MeshWire", NJIX::CVector3(0.501960814, 0.501960814, 0.501960814)},
      {"UI.Color.Background", NJIX::CVector3(0.101960786, 0.101960786, 0.101960786)},
      {"UI.Color.Foreground", NJIX::CVector3(0.666666687, 0.666666687, 0.666666687)},
      // The others are double quotients.
      {"Viewport.Colors.MeshBorders", NJIX::CVector3(1.0, 100.0 / 255.0, 30.0 / 255.0)},
      {"Viewport.Colors.BackgroundUV", NJIX::CVector3(40.0 / 255.0, 40.0 / 255.0, 40.0 / 255.0)},
      {"Texture.Tiling", NJIX::CVector3(10.0, 10.0, 1.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const NJIX::CVector3 value = prefs.GetVector3D(c.path);
    EXPECT_NEAR(value.x, c.value.x, 1e-9);
    EXPECT_NEAR(value.y, c.value.y, 1e-9);
    EXPECT_NEAR(value.z, c.value.z, 1e-9);
  }
  // Compared exactly, not within a tolerance: the stored value must be the float quotient widened
  // to double, and the next line makes sure the double quotient would not pass as well.
  EXPECT_EQ(prefs.GetVector3D("Viewport.Colors.MeshWire").x, double(128.0f / 255.0f));
  EXPECT_NE(prefs.GetVector3D("Viewport.Colors.MeshWire").x, 128.0 / 255.0);
  EXPECT_EQ(prefs.GetInt("UndoHistorySize"), 60);
  EXPECT_DOUBLE_EQ(prefs.GetDouble("Viewport.NearPlane"), 0.01);
  EXPECT_EQ(prefs.GetString("Viewport.TileIDDisplay"), "_U_V");
  EXPECT_TRUE(prefs.GetBool("UI.Display.Transform"));
}

TEST(CAppPrefsTest, SetDefaultsRestoresInPlaceAndKeepsOtherKeys)
{
  // Set before the object is built, because the constructor fills CustomMousePreset from this
  // source. Each call makes a new table, so no two objects share their bindings.
  CAppPrefs::SetMousePresetSource([] {
    NJIX::CRef bindings(NJIX::VT_TABLE);
    bindings->Add("Orbit", NJIX::CRef("Alt-LeftDrag"));
    return bindings;
  });
  CAppPrefs prefs;
  std::vector<std::string> before;
  // Taken before the edits below, so it holds the default paths plus the one binding
  // `CustomMousePreset.Orbit`.
  Walk(prefs, "", before);
  // The setters give access to the stored value itself, which is why they are assigned to. The
  // edits cover a number, a list, an added hotkey, a string and a key that the defaults do not
  // know.
  prefs.SetInt("UndoHistorySize") = 5;
  prefs.SetStrings("RecentPaths") = {"/a.obj"};
  prefs.Add("Hotkeys.JIXID_UNFOLD_UI", NJIX::CRef("U"));
  prefs.SetString("Similar.Mode") = "Symmetric";
  prefs.Add("Extra", NJIX::CRef(7));
  // Clearing the source has two uses: SetDefaults must now produce an empty preset, and later
  // tests must not inherit these bindings.
  CAppPrefs::SetMousePresetSource({});

  prefs.SetDefaults();
  EXPECT_EQ(prefs.GetInt("UndoHistorySize"), 60);
  EXPECT_EQ(prefs.GetStrings("RecentPaths"), std::vector<std::string>(8));
  EXPECT_EQ(prefs.GetTable("Hotkeys").Size(), 0u);
  EXPECT_EQ(prefs.GetString("Similar.Mode"), "Straight");
  EXPECT_EQ(prefs.GetInt("Extra"), 7);
  // The preset is copied from the bindings of the moment: none now.
  EXPECT_EQ(prefs.GetTable("CustomMousePreset").Size(), 0u);
  std::vector<std::string> after;
  Walk(prefs, "", after);
  // The two lists may differ in exactly two paths: the extra key, which only the later one has,
  // and the binding, which only the earlier one has. With those removed, equality shows that the
  // restored keys kept their places and that the added hotkey is gone.
  after.erase(std::remove(after.begin(), after.end(), "Extra"), after.end());
  before.erase(std::remove(before.begin(), before.end(), "CustomMousePreset.Orbit"), before.end());
  EXPECT_EQ(after, before);
}

// The copy must keep its dynamic type, not just its contents, and must be deep: the second edit
// goes three levels down, where a shared inner table would change the original too.
TEST(CAppPrefsTest, ACloneIsIndependent)
{
  const CAppPrefs prefs;
  NJIX::CRef clone(prefs.Clone());
  ASSERT_NE(dynamic_cast<const CAppPrefs*>(clone.Ptr()), nullptr);
  EXPECT_EQ(*clone, prefs);
  clone->SetInt("UndoHistorySize") = 3;
  clone->SetString("UI.ScriptLauncher.S8Path") = "/s8.lua";
  EXPECT_EQ(prefs.GetInt("UndoHistorySize"), 60);
  EXPECT_EQ(prefs.GetString("UI.ScriptLauncher.S8Path"), "");
}

TEST(CAppPrefsTest, ReadAcceptsCompleteFilesAndRejectsDamagedOnes)
{
  CAppPrefs saved;
  saved.SetInt("UndoHistorySize") = 12;
  // Quotes and a line break inside a string must be escaped in the file and come back unchanged.
  saved.SetString("LastLoadedFile") = "/meshes/a \"b\"\nc.obj";
  saved.SetDouble("Viewport.FarPlane") = 0.1 + 0.2;
  // These two are saved as the opposite of what reading forces, so the checks in the loop cannot
  // pass merely because the file agreed.
  saved.SetBool("3Dize.Rescale") = true;
  saved.SetBool("UI.DisplayRealDim") = false;
  const std::string good = FileText(saved);

  // Only damage to the file as a whole is listed as rejected: no table at the start, a text that
  // stops early, or a marker with the wrong value or type. A number of the other numeric type and
  // an unknown key do not cost the user the file.
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"complete", good, true},
      {"empty", "", false},
      {"not a type name", "hello " + good, false},
      {"cut short", good.substr(0, good.size() / 2), false},
      {"cut before the marker", good.substr(0, good.find("ZSentinel")), false},
      {"another marker", Replace(good, CAppPrefs::kSentinel, "TheFileIsValid"), false},
      {"marker of another type", Replace(good, std::string("string \"") + CAppPrefs::kSentinel + "\"", "int 3"), false},
      {"an int where a double is", Replace(good, "FarPlane double 0.30000000000000004", "FarPlane int 4"), true},
      {"a key the defaults lack", Replace(good, "table {", "table { Unknown int 3"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so that nothing read by an earlier one can satisfy the checks.
    NJIX::CRef prefs(new CAppPrefs());
    std::istringstream in(c.text);
    EXPECT_EQ(CAppPrefs::Read(prefs, in), c.accepted);
    // Forced whatever the file held, accepted or not.
    EXPECT_TRUE(prefs->GetBool("UI.DisplayRealDim"));
    EXPECT_FALSE(prefs->GetBool("3Dize.Rescale"));
    EXPECT_FALSE(prefs->GetBool("Load3D.RescaleUV"));
    // The remaining checks are about values taken from the file, which a rejected file does not
    // supply.
    if (!c.accepted)
      continue;
    EXPECT_EQ(prefs->GetInt("UndoHistorySize"), 12);
    EXPECT_EQ(prefs->GetString("LastLoadedFile"), "/meshes/a \"b\"\nc.obj");
    // An unknown key is dropped, not added to the tree, and an int written for FarPlane leaves the
    // entry a double. Code that reads preferences can thus rely on the types of the defaults.
    EXPECT_FALSE(prefs->Exists("Unknown"));
    EXPECT_EQ(prefs->Get("Viewport.FarPlane").GetType(), NJIX::VT_DOUBLE);
  }
}

TEST(CAppPrefsTest, EachBadEntryTakesItsDefaultAndTheRestOfTheFileIsKept)
{
  CAppPrefs saved;
  // Three values that differ from the defaults and lie in different places of the tree; they show
  // later that one refusal does not disturb its neighbours.
  saved.SetString("LastLoadedFile") = "/meshes/kept.obj";
  saved.SetInt("Optimize.Iterations") = 7;
  saved.SetInt("UndoHistorySize") = 12;
  saved.Add("Hotkeys.JIXID_UNFOLD_UI", NJIX::CRef("U"));
  const std::string good = FileText(saved);
  // Each row swaps one piece of the good text for a value that is out of range, of the wrong type
  // or not permitted. The Layout row puts an int in front and renames the old table to `Ignored`,
  // so the text still parses and only Layout itself is refused.
  const struct {
    const char* key;
    const char* from;
    const char* to;
  } cases[] = {
      {"UndoHistorySize", "UndoHistorySize int 12", "UndoHistorySize int -5"},
      {"UndoHistorySize", "UndoHistorySize int 12", "UndoHistorySize int 2147483647"},
      {"UndoHistorySize", "UndoHistorySize int 12", "UndoHistorySize string \"12\""},
      {"UndoHistorySize", "UndoHistorySize int 12", "UndoHistorySize table {a int 1 }"},
      {"AutoSave.TimeInterval", "TimeInterval int 20", "TimeInterval int 0"},
      {"AutoSave.FileAmount", "FileAmount int 10", "FileAmount int -1"},
      {"MousePresetMode", "MousePresetMode int 0", "MousePresetMode int 99999"},
      {"Viewport.CheckBoard.Resolution", "Resolution int 2000", "Resolution int 1"},
      {"Optimize.Mix", "Mix double 1 ", "Mix double 7 "},
      {"Viewport.Colors.Selected", "Selected vector3d 0 1 1", "Selected vector3d 0 1 300"},
      {"Viewport.Colors.Selected", "Selected vector3d 0 1 1", "Selected doubles { 1 2 }"},
      {"Viewport.OrbitMode", "OrbitMode string \"MouseCentered\"", "OrbitMode string \"Sideways\x01\""},
      {"Layout", "Layout table {", "Layout int 3 Ignored table {"},
      {"Hotkeys.JIXID_UNFOLD_UI", "JIXID_UNFOLD_UI string \"U\"", "JIXID_UNFOLD_UI string \"<script>x</script>\""},
      {"Hotkeys.JIXID_UNFOLD_UI", "JIXID_UNFOLD_UI string \"U\"", "JIXID_UNFOLD_UI string \"Ctrl-\nU\""},
  };
  const CAppPrefs defaults;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    NJIX::CRef prefs(new CAppPrefs());
    // The file says `U` and the object starts with `Shift-U`, so the check below can tell a kept
    // hotkey from one taken from the file.
    prefs->Add("Hotkeys.JIXID_UNFOLD_UI", NJIX::CRef("Shift-U"));
    std::istringstream in(Replace(good, c.from, c.to));
    std::vector<std::string> refused;
    ASSERT_TRUE(CAppPrefs::Read(prefs, in, &refused));
    // Exactly one refusal: the damage must not spread to later entries, nor be reported twice. It
    // also has to hold before the message at index 0 is used.
    ASSERT_EQ(refused.size(), 1u);
    // A search from the end limited to position 0 is a test for a prefix, so the message must
    // begin with the quoted key and a space.
    EXPECT_EQ(refused[0].rfind(std::string("\"") + c.key + "\" ", 0), 0u) << refused[0];
    // The refusal names the entry and never carries a raw control byte from the file.
    EXPECT_EQ(std::count_if(refused[0].begin(), refused[0].end(), [](char ch) { return ch > 0 && ch < ' '; }), 0);
    // The bad entry has its default (a hotkey, which has none, keeps the one it had)...
    const std::string key = c.key;
    // Hotkeys are compared with the seeded value because the default table is empty and has
    // nothing to fall back on.
    if (key.rfind("Hotkeys.", 0) == 0) {
      EXPECT_EQ(prefs->GetString(key), "Shift-U");
    } else if (key != "Layout") {
      EXPECT_EQ(prefs->Get(key), defaults.Get(key)) << key;
    }
    // ...and every other entry is the file's.
    EXPECT_EQ(prefs->GetString("LastLoadedFile"), "/meshes/kept.obj");
    EXPECT_EQ(prefs->GetInt("Optimize.Iterations"), 7);
    // In the rows that damage UndoHistorySize itself the value is back at its default, so 12 is
    // expected only in the others.
    if (key != "UndoHistorySize") {
      EXPECT_EQ(prefs->GetInt("UndoHistorySize"), 12);
    }
  }
  // Values inside every range are taken as they stand.
  NJIX::CRef prefs(new CAppPrefs());
  // Values close to those refused above: an undo size of 10000 passes where 2147483647 did not,
  // and an interval of 1 passes where 0 did not.
  std::istringstream in(Replace(Replace(good, "UndoHistorySize int 12", "UndoHistorySize int 10000"),
                                "TimeInterval int 20", "TimeInterval int 1"));
  std::vector<std::string> refused;
  ASSERT_TRUE(CAppPrefs::Read(prefs, in, &refused));
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(prefs->GetInt("UndoHistorySize"), 10000);
  EXPECT_EQ(prefs->GetInt("AutoSave.TimeInterval"), 1);
  // The defaults pass their own checks.
  std::vector<std::string> none;
  // A default outside its own permitted range would be refused each time an untouched file is
  // read, so the defaults are written out and read back.
  std::istringstream defaultsText(FileText(defaults));
  ASSERT_TRUE(CAppPrefs::Read(NJIX::CRef(new CAppPrefs()), defaultsText, &none));
  // The message part of the macro is evaluated only on failure, so front() is not called on the
  // empty list.
  EXPECT_TRUE(none.empty()) << none.front();
}

TEST(CAppPrefsTest, AnOlderFileLeavesNewKeysAtTheirDefaults)
{
  CAppPrefs saved;
  saved.SetInt("UndoHistorySize") = 12;
  // Removes the whole table, as in a file written before the auto-save settings existed.
  saved.Remove("AutoSave");
  NJIX::CRef prefs(new CAppPrefs());
  // 3 is neither the default nor in the file. Still finding it after the read shows that a key
  // absent from the file is left as the object had it, and is not reset to 10.
  prefs->SetInt("AutoSave.FileAmount") = 3;
  std::istringstream in(FileText(saved));
  EXPECT_TRUE(CAppPrefs::Read(prefs, in));
  EXPECT_EQ(prefs->GetInt("UndoHistorySize"), 12);
  EXPECT_EQ(prefs->GetInt("AutoSave.FileAmount"), 3);

  // Unlike Read, this resets both the value that came from the file, 12 to 60, and the one that
  // was already there, 3 to 10.
  CAppPrefs::RestoreDefaults(prefs);
  EXPECT_EQ(prefs->GetInt("UndoHistorySize"), 60);
  EXPECT_EQ(prefs->GetInt("AutoSave.FileAmount"), 10);
}

// A new path goes to the front, an equal one further down is taken out, and the list is cut or
// filled with empty strings to eight. Re-adding /m5.obj to a full list therefore keeps /m7.obj,
// while an unknown path pushes it out. An empty path changes nothing, not even the length of a
// short list, and paths differing only in case count as two.
TEST(CAppPrefsTest, RecentPathsKeepEightNewestFirst)
{
  // Builds distinct paths from /m0.obj upwards, the lowest number standing for the newest.
  const auto numbered = [](int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
      paths.push_back("/m" + std::to_string(i) + ".obj");
    return paths;
  };
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::string path;
    std::vector<std::string> after;
  } cases[] = {
      {"into an empty list", std::vector<std::string>(8), "/a.obj",
       {"/a.obj", "", "", "", "", "", "", ""}},
      {"onto a full list", numbered(8), "/new.obj",
       {"/new.obj", "/m0.obj", "/m1.obj", "/m2.obj", "/m3.obj", "/m4.obj", "/m5.obj", "/m6.obj"}},
      {"one already listed moves to the front", numbered(8), "/m5.obj",
       {"/m5.obj", "/m0.obj", "/m1.obj", "/m2.obj", "/m3.obj", "/m4.obj", "/m6.obj", "/m7.obj"}},
      {"the newest again", numbered(8), "/m0.obj", numbered(8)},
      {"a short hand-edited list", numbered(3), "/new.obj",
       {"/new.obj", "/m0.obj", "/m1.obj", "/m2.obj", "", "", "", ""}},
      {"a long hand-edited list", numbered(10), "/new.obj",
       {"/new.obj", "/m0.obj", "/m1.obj", "/m2.obj", "/m3.obj", "/m4.obj", "/m5.obj", "/m6.obj"}},
      {"an empty path", numbered(3), "", numbered(3)},
      {"case counts", {"/A.obj", "", "", "", "", "", "", ""}, "/a.obj", {"/a.obj", "/A.obj", "", "", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAppPrefs prefs;
    // Assigning the list directly avoids the limit of eight, which is how the short and long
    // hand-edited lists are set up.
    prefs.SetStrings("RecentPaths") = c.before;
    prefs.PutNewRecentPath(c.path);
    EXPECT_EQ(prefs.GetStrings("RecentPaths"), c.after);
  }
}
