/*
 * Defines the preference tree with its defaults and merges a preferences file into it value by
 * value. SetDefaults fixes both the keys and the type of each value. Read parses the file and lets
 * MergeChecked walk the existing keys, convert each value to the type already there and pass it to
 * Check; a refused value becomes a line of text and, where possible, gives way to the default. The
 * mouse preset comes from a source function that has to be set before the preferences are built.
 * The marker "ZSentinel" tells a complete file from a damaged one.
 */
#include "app/base/CAppPrefs.h"

#include "app/base/NHotkey.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/CVector3.h"
#include "lib/core/ValTypes.h"
#include "lib/pack/NLayoutDefaults.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <locale>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A static inside the function is built on first use, so the source can be set whatever the order
// in which the program's global objects are initialised.
std::function<NJIX::CRef()>& MousePresetSource()
{
  static std::function<NJIX::CRef()> source;
  return source;
}

// Each preferences object gets its own clone, so editing the custom bindings leaves the source's
// preset alone. Without a source, or when it returns null, the result is an empty table.
NJIX::CRef MousePreset()
{
  const auto& source = MousePresetSource();
  const NJIX::CRef preset = source ? source() : NJIX::CRef();
  return preset ? NJIX::CRef(preset->Clone()) : NJIX::CRef(NJIX::VT_TABLE);
}

// A grey of the colour database: the 8-bit channel divided by 255 in single precision, widened.
NJIX::CVector3 Grey8(int channel)
{
  // The rounding to single precision is kept in the stored value: 170 gives about 0.66666669, a
  // little above two thirds. Multiplied by 255 and cut off in AppTools::Vector3DToColour, it comes
  // back as 170.
  const double value = static_cast<float>(channel) / 255.0f;
  return NJIX::CVector3(value, value, value);
}

}

// Default construction builds the whole tree and asks the mouse preset source. This also holds for
// the temporary objects in Read and RestoreDefaults.
CAppPrefs::CAppPrefs() : NJIX::CVal(NJIX::VT_TABLE)
{
  SetDefaults();
}

CAppPrefs::~CAppPrefs() = default;

// Takes over the value of any CVal, which need not hold the default keys; nothing is checked or
// filled in here.
CAppPrefs& CAppPrefs::operator=(const NJIX::CVal& other)
{
  NJIX::CVal::operator=(other);
  return *this;
}

// Gives a CAppPrefs and not a plain CVal, so that a cloned node still passes a dynamic_cast to
// this class, like the one CAppData does. The caller takes over the new object.
NJIX::CVal* CAppPrefs::Clone() const
{
  return new CAppPrefs(*this);
}

// Affects only preferences built afterwards; those that exist keep the bindings they were given.
void CAppPrefs::SetMousePresetSource(std::function<NJIX::CRef()> source)
{
  MousePresetSource() = std::move(source);
}

// The type written here is the type the preference keeps, since MergeChecked converts a file's
// value to it: a real number needs 10.0, not 10. A new key also needs an entry in INT_RANGES,
// DOUBLE_RANGES or STRING_CHOICES if its value is limited, and the default has to lie within that
// limit. A key left out here is ignored when a file brings it, unless other code has added it
// before the read.
void CAppPrefs::SetDefaults()
{
  const auto add = [this](const char* path, NJIX::CRef value) { Add(path, std::move(value), true); };
  add("Import.UpAxis", NJIX::CRef("y"));
  add("RecentListOpen3D", NJIX::CRef(false));
  add("FileSuffix", NJIX::CRef(""));
  add("UndoHistorySize", NJIX::CRef(60));
  // The list has a fixed length from the start, with empty strings for unused places;
  // PutNewRecentPath keeps it so.
  add("RecentPaths", NJIX::CRef(std::vector<std::string>(kRecentPathCount)));
  add("LastLoadedFile", NJIX::CRef(""));
  add("MousePresetMode", NJIX::CRef(0));
  add("CustomMousePreset", MousePreset());
  add("Log.WriteCommandLog", NJIX::CRef(false));
  add("Log.WriteEventLog", NJIX::CRef(false));
  add("Log.WriteGLDebugLog", NJIX::CRef(false));
  // The table starts empty, and a read takes only names already present. Hotkeys in a file
  // therefore count only for entries added before Read is called.
  add("Hotkeys", NJIX::CRef(NJIX::VT_TABLE));
  add("UnfoldIte", NJIX::CRef(1));
  add("Optimize.IterationsAutoOn", NJIX::CRef(true));
  add("Optimize.Iterations", NJIX::CRef(1));
  add("Optimize.Mix", NJIX::CRef(1.0));
  add("Optimize.AngleDistanceMix", NJIX::CRef(1.0));
  add("Grid.Visible", NJIX::CRef(true));
  add("Grid.SubdivU", NJIX::CRef(10.0));
  add("Grid.SubdivV", NJIX::CRef(10.0));
  add("Deform.RestartModeOn", NJIX::CRef(false));
  add("Deform.IterationsNB", NJIX::CRef(1));
  add("Deform.RealTimeOn", NJIX::CRef(false));
  add("Layout", NJIX::CRef(NJIX::VT_TABLE));
  // The packing defaults come from the layout library's own options, so the preferences and the
  // packer start from the same values.
  const NJIX::NLayoutDefaults::SLayoutOptions layout;
  add("Layout.DistributeEvenly", NJIX::CRef(layout.distributeEvenly));
  add("PackOptions", NJIX::CRef(NJIX::VT_TABLE));
  add("PackOptions.__Recursive", NJIX::CRef(layout.recursive));
  add("PackOptions.__BestFit", NJIX::CRef(layout.bestFit));
  add("PackOptions.__ScalingMode", NJIX::CRef(layout.scalingMode));
  add("PackOptions.MapResolution", NJIX::CRef(1024));
  add("ExternalTextEditor.Path", NJIX::CRef(""));
  add("Viewport.CheckBoard.Resolution", NJIX::CRef(2000));
  add("Viewport.CheckBoard.TileCount", NJIX::CRef(20));
  add("Viewport.GridTexturePath", NJIX::CRef(""));
  add("Viewport.MouseScrollEnabled", NJIX::CRef(true));
  add("Viewport.InteractiveDisplayLevel", NJIX::CRef(0));
  add("Viewport.DisplayFPS", NJIX::CRef(false));
  add("Viewport.FarPlane", NJIX::CRef(10.0));
  add("Viewport.NearPlane", NJIX::CRef(0.01));
  add("Viewport.TrackBallMode", NJIX::CRef(false));
  add("Viewport.Viewport3D.UpVector", NJIX::CRef("y"));
  add("Viewport.ViewportUV.UpVector", NJIX::CRef("y"));
  add("Viewport.OrbitMode", NJIX::CRef("MouseCentered"));
  add("Viewport.AntialiasMode", NJIX::CRef(2));
  add("Viewport.TileIDDisplay", NJIX::CRef("_U_V"));
  add("Viewport.Colors.Selected", NJIX::CRef(NJIX::CVector3(0.0, 1.0, 1.0)));
  add("Viewport.Colors.MeshWire", NJIX::CRef(Grey8(128)));
  add("Viewport.Colors.MeshWireOverPolys", NJIX::CRef(NJIX::CVector3(0.3, 0.35, 0.45)));
  add("Viewport.Colors.MeshWireOverPolysEdgeMode", NJIX::CRef(NJIX::CVector3(0.2, 0.2, 0.2)));
  add("Viewport.Colors.MeshBorders", NJIX::CRef(NJIX::CVector3(1.0, 100.0 / 255.0, 30.0 / 255.0)));
  add("Viewport.Colors.EdgeConstrainedHorizontaly", NJIX::CRef(NJIX::CVector3(0.5, 0.5, 1.0)));
  add("Viewport.Colors.EdgeConstrainedVerticaly", NJIX::CRef(NJIX::CVector3(0.5, 1.0, 0.5)));
  add("Viewport.Colors.SelectedOpositeEdge", NJIX::CRef(NJIX::CVector3(0.0, 0.5, 0.5)));
  add("Viewport.Colors.BlockedOrPinned", NJIX::CRef(NJIX::CVector3(0.0, 0.0, 0.0)));
  add("Viewport.Colors.BackgroundUV", NJIX::CRef(NJIX::CVector3(40.0 / 255.0, 40.0 / 255.0, 40.0 / 255.0)));
  add("Viewport.Colors.Background3DUp", NJIX::CRef(NJIX::CVector3(0.0, 0.0, 0.0)));
  add("Viewport.Colors.Background3DLow", NJIX::CRef(NJIX::CVector3(40.0 / 255.0, 40.0 / 255.0, 40.0 / 255.0)));
  add("RoomSpace", NJIX::CRef(0.0));
  add("PolygonMagicWand.Enable", NJIX::CRef(false));
  add("PolygonMagicWand.MaxAbsoluteAngle", NJIX::CRef(20.0));
  add("PolygonMagicWand.MaxRelativeAngle", NJIX::CRef(10.0));
  add("PolygonMagicWand.MaxAbsoluteAngleEnable", NJIX::CRef(false));
  add("PolygonMagicWand.MaxRelativeAngleEnable", NJIX::CRef(false));
  add("PolygonMagicWand.SmoothMix", NJIX::CRef(0.0));
  add("PolygonMagicWand.SmoothIterations", NJIX::CRef(2));
  add("PolygonMagicWand.MinHoleSize", NJIX::CRef(0));
  add("Weld.TransformIslandsEnabled", NJIX::CRef(true));
  add("Similar.AreaSimilarity", NJIX::CRef(0.99));
  add("Similar.Mode", NJIX::CRef("Straight"));
  add("EdgeLoop.MaxAngle", NJIX::CRef(180.0));
  add("EdgeLoop.MaxAngleEnable", NJIX::CRef(false));
  add("EdgeLoop.MaxNum", NJIX::CRef(10));
  add("EdgeLoop.MaxNumEnable", NJIX::CRef(false));
  add("EdgeLoop.GeometryBased", NJIX::CRef(false));
  add("EdgeLoop.StopAtSelection", NJIX::CRef(true));
  add("EdgeLoop.Preview", NJIX::CRef(false));
  // On: without them the unfold leaves large islands folded over themselves (seamed skull after
  // select all, U, O, P: 47 islands); their cost is no longer worth avoiding.
  add("TriangleFlipsOn", NJIX::CRef(true));
  add("OverlapsOn", NJIX::CRef(true));
  add("RemoteControlFilePath", NJIX::CRef(""));
  add("RemoteControlFileMonitoringOn", NJIX::CRef(false));
  add("RectangleCrossingOn", NJIX::CRef(false));
  // A stamp of the map resolution's size: imposing the tile's model size read one UV unit as a
  // millimetre and drew the unit tile on 2 x 2 pixels.
  add("Stamper.Width", NJIX::CRef(1024.0));
  add("Stamper.Height", NJIX::CRef(1024.0));
  add("Stamper.Margin", NJIX::CRef(0.0));
  add("Stamper.PrintResolution", NJIX::CRef(72.0));
  add("Stamper.WidthHeightUnit", NJIX::CRef(0));
  add("Stamper.PrintResolutionUnit", NJIX::CRef(2));
  add("Stamper.BoxMode", NJIX::CRef(0));
  add("Stamper.RatioMode", NJIX::CRef(0));
  add("Stamper.Input3DUVUnit", NJIX::CRef(1));
  add("Stamper.ImposeWH", NJIX::CRef(false));
  add("Stamper.LZWOn", NJIX::CRef(false));
  add("Stamper.ExportCroppedObj", NJIX::CRef(false));
  add("Stamper.ExportUVin3DObj", NJIX::CRef(false));
  add("Stamper.ExportUVin3DObjAddsQuad", NJIX::CRef(false));
  add("Stamper.ExportTiff", NJIX::CRef(false));
  add("Stamper.ExportTiffFrontiersOnly", NJIX::CRef(false));
  add("Stamper.ExportTiffLZW", NJIX::CRef(false));
  add("Stamper.ExportPS", NJIX::CRef(false));
  add("Stamper.ExportPSFrontiersOnly", NJIX::CRef(false));
  add("Stamper.ExportCroppedTextureImage", NJIX::CRef(false));
  add("Stamper.NormalizeUVIn3D", NJIX::CRef(false));
  add("Stamper.NormalizeExported", NJIX::CRef(true));
  add("Stamper.ExportCroppingBoxInfotext", NJIX::CRef(false));
  add("Stamper.CustomFilePathOn", NJIX::CRef(false));
  add("AutoSave.Enabled", NJIX::CRef(true));
  add("AutoSave.FolderPath", NJIX::CRef(""));
  add("AutoSave.TimeInterval", NJIX::CRef(20));
  add("AutoSave.FileAmount", NJIX::CRef(10));
  add("UI.Frame.LayoutOptions.InfoBarOnTop", NJIX::CRef(false));
  add("UI.Frame.LayoutOptions.HorizontalPanelBarOnTop", NJIX::CRef(true));
  add("UI.Frame.LayoutOptions.EditModeBarOnLeft", NJIX::CRef(true));
  add("UI.Frame.LayoutOptions.EditBarTwoColumns", NJIX::CRef(false));
  add("UI.Frame.Width", NJIX::CRef(700));
  add("UI.Frame.Height", NJIX::CRef(420));
  add("UI.Frame.PosX", NJIX::CRef(50));
  add("UI.Frame.PosY", NJIX::CRef(50));
  add("UI.DisplayRealDim", NJIX::CRef(true));
  add("UI.Color.Contrast", NJIX::CRef(1.0));
  // These two greys are the same bytes as kDefaultBackground and kDefaultForeground in AppTools.h.
  // Change them together, or a missing key will give another colour than the default one.
  add("UI.Color.Background", NJIX::CRef(Grey8(26)));
  add("UI.Color.Foreground", NJIX::CRef(Grey8(170)));
  add("UI.TexelDensity.RangeMode", NJIX::CRef(0));
  add("UI.TexelDensity.UserMax", NJIX::CRef(1024.0));
  add("UI.TexelDensity.UserMin", NJIX::CRef(0.0));
  add("UI.WarningBox.Squarify", NJIX::CRef(true));
  add("UI.WarningBox.BestFit", NJIX::CRef(true));
  add("UI.WarningBox.ScaleTool", NJIX::CRef(true));
  add("UI.WarningBox.AutoFitTexelDensity", NJIX::CRef(true));
  add("UI.WarningBox.AutoFitLock", NJIX::CRef(true));
  add("UI.WarningBox.Redistribute", NJIX::CRef(true));
  add("UI.ScriptLauncher.S0Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S1Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S2Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S3Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S4Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S5Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S6Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S7Path", NJIX::CRef(""));
  add("UI.ScriptLauncher.S8Path", NJIX::CRef(""));
  add("UI.Display.Seams", NJIX::CRef(true));
  add("UI.Display.UnfoldOptimize", NJIX::CRef(true));
  add("UI.Display.PackLayout", NJIX::CRef(true));
  add("UI.Display.Transform", NJIX::CRef(true));
  add("UI.Display.TextureTransform", NJIX::CRef(true));
  add("UI.Display.TileSizeOffset", NJIX::CRef(true));
  add("UI.Display.HideShow", NJIX::CRef(false));
  add("UI.Display.Islands", NJIX::CRef(false));
  add("UI.Display.ColorMap", NJIX::CRef(false));
  add("UI.Display.Grid", NJIX::CRef(false));
  add("UI.Display.IslandProperties", NJIX::CRef(false));
  add("UI.Display.IslandGroups", NJIX::CRef(false));
  add("UI.Display.ScriptLauncher", NJIX::CRef(false));
  add("UI.Display.MultiTile", NJIX::CRef(false));
  add("UI.Display.MultiUVSet", NJIX::CRef(false));
  add("UI.Display.Projection", NJIX::CRef(false));
  add("UI.Display.Select", NJIX::CRef(false));
  add("UI.Display.Mode", NJIX::CRef(true));
  add("UI.Display.Help", NJIX::CRef(true));
  add("UI.Display.UseBrush", NJIX::CRef(true));
  add("UI.Display.EdgeLoop", NJIX::CRef(false));
  add("UI.Display.PolyMagicWand", NJIX::CRef(false));
  add("UI.Display.RealTimeOptimize", NJIX::CRef(false));
  add("UI.Display.Proportional", NJIX::CRef(false));
  add("UI.Display.AutoSelect", NJIX::CRef(false));
  add("UI.Display.AlignStraightenFlip", NJIX::CRef(false));
  add("UI.Display.AutoSelectIslands", NJIX::CRef(false));
  add("UI.Display.ScriptLog", NJIX::CRef(false));
  add("File.FBX.Version", NJIX::CRef(""));
  add("File.FBX.UseUVSetNames", NJIX::CRef(false));
  add("File.FBX.PartialUVSets", NJIX::CRef(false));
  add("File.FBX.DeleteUnusedUVSets", NJIX::CRef(false));
  add("File.ExportImportIslandData", NJIX::CRef(true));
  // Read sets this key, "Load3D.RescaleUV" and "UI.DisplayRealDim" to fixed values after every
  // merge. A new default for one of them has to be made there as well.
  add("3Dize.Rescale", NJIX::CRef(false));
  add("Load3D.RescaleUV", NJIX::CRef(false));
  add("Texture.TileRatioMode", NJIX::CRef("1:1"));
  add("Texture.Tiling", NJIX::CRef(NJIX::CVector3(10.0, 10.0, 1.0)));
  // Fresh preferences carry the marker, so a file saved from them does too. Read blanks it before
  // the merge and then compares what came back with kSentinel, so the two texts must agree.
  add("ZSentinel", NJIX::CRef("TheFileIsValidSinceThatStringIsCorrectlyWritten"));
}

namespace {

// As an upper limit this means no limit beyond what the type can hold.
constexpr int kIntMax = std::numeric_limits<int>::max();
// Serves as "no upper limit" for doubles; infinity does not slip through, as Check refuses it
// before looking at the ranges.
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// Both ends are allowed, and the path is compared as a whole. An int whose path is not listed may
// take any value, apart from the key codes handled in Check. The longest autosave interval follows
// from the int limit: 35791 x 60000 = 2147460000 milliseconds still fits below 2147483647, while
// 35792 minutes would give 2147520000.
struct SIntRange {
  const char* path;
  int min;
  int max;
};

// The ranges the panels, timers and the library accept.
constexpr SIntRange INT_RANGES[] = {
    {"UndoHistorySize", 0, 10000},
    {"MousePresetMode", -1, 11},
    {"UnfoldIte", 1, kIntMax},
    {"Optimize.Iterations", 1, kIntMax},
    {"Deform.IterationsNB", 1, kIntMax},
    {"PackOptions.__ScalingMode", 0, 6},
    {"PackOptions.MapResolution", 1, 16384},
    {"Viewport.CheckBoard.Resolution", 2, 16384},
    {"Viewport.CheckBoard.TileCount", 1, 16384},
    {"Viewport.InteractiveDisplayLevel", 0, 2},
    {"Viewport.AntialiasMode", 0, 2},
    {"PolygonMagicWand.SmoothIterations", 0, kIntMax},
    {"PolygonMagicWand.MinHoleSize", 0, kIntMax},
    {"EdgeLoop.MaxNum", 1, kIntMax},
    {"Stamper.WidthHeightUnit", 0, 2},
    {"Stamper.PrintResolutionUnit", 0, 2},
    {"Stamper.BoxMode", 0, 1},
    {"Stamper.RatioMode", 0, 2},
    {"Stamper.Input3DUVUnit", 0, 2},
    // Minutes; the timer counts milliseconds in an int.
    {"AutoSave.TimeInterval", 1, 35791},
    {"AutoSave.FileAmount", 1, 1000},
    {"UI.Frame.Width", 1, 100000},
    {"UI.Frame.Height", 1, 100000},
    {"UI.Frame.PosX", -100000, 100000},
    {"UI.Frame.PosY", -100000, 100000},
    {"UI.TexelDensity.RangeMode", 0, 2},
};

// The counterpart of SIntRange for float and double values, again with both ends allowed. The
// limits stand alone: no rule here relates two preferences to each other.
struct SDoubleRange {
  const char* path;
  double min;
  double max;
};

constexpr SDoubleRange DOUBLE_RANGES[] = {
    {"Optimize.Mix", 0.0, 1.0},
    {"Optimize.AngleDistanceMix", 0.0, 1.0},
    {"Grid.SubdivU", 1.0, kDoubleMax},
    {"Grid.SubdivV", 1.0, kDoubleMax},
    // Any distance in front of the eye; the dialog offers a narrower choice.
    {"Viewport.FarPlane", 1e-6, 1e12},
    {"Viewport.NearPlane", 1e-6, 1e12},
    {"RoomSpace", 0.0, kDoubleMax},
    {"PolygonMagicWand.MaxAbsoluteAngle", 0.0, 180.0},
    {"PolygonMagicWand.MaxRelativeAngle", 0.0, 180.0},
    {"PolygonMagicWand.SmoothMix", 0.0, 1.0},
    {"Similar.AreaSimilarity", 0.0, 1.0},
    {"EdgeLoop.MaxAngle", 0.0, 180.0},
    {"Stamper.Width", 0.0, kDoubleMax},
    {"Stamper.Height", 0.0, kDoubleMax},
    {"Stamper.Margin", 0.0, kDoubleMax},
    {"Stamper.PrintResolution", 0.0, kDoubleMax},
    {"UI.Color.Contrast", 0.0, 2.0},
    {"UI.TexelDensity.UserMax", 0.0, kDoubleMax},
    {"UI.TexelDensity.UserMin", 0.0, kDoubleMax},
};

// The list does not own its texts; it refers to an array that lives as long as STRING_CHOICES. An
// SChoices built inside a function must not be kept beyond it.
struct SChoices {
  const char* path;
  std::initializer_list<const char*> texts;
};

// Texts are compared exactly, with case: "_u_v" and "_U_V" are two different choices. Messages
// list the choices in the order given here, and each default set in SetDefaults has to be among
// them.
const SChoices STRING_CHOICES[] = {
    {"Import.UpAxis", {"x", "y", "z"}},
    {"Viewport.Viewport3D.UpVector", {"x", "y", "z"}},
    {"Viewport.ViewportUV.UpVector", {"x", "y", "z"}},
    {"Viewport.OrbitMode", {"Trackball", "ViewCentered", "MouseCentered"}},
    {"Viewport.TileIDDisplay", {"UDim", "_u_v", "_U_V"}},
    {"Similar.Mode", {"Straight", "Both", "Symmetric"}},
};

// A text shorter than the prefix gives false without reading past its end: "UI" against
// "UI.Color." compares two characters with nine and differs.
bool StartsWith(const std::string& text, std::string_view prefix)
{
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A text from the file as a message shows it: unprintable bytes as '?', cut after 40 characters.
std::string ShownText(const std::string& text)
{
  std::string shown;
  for (const char c : text) {
    // The length is tested before a character is added, so a text of exactly 40 characters is
    // shown whole and only a 41st brings the dots. A character of several bytes in UTF-8 shows as
    // one '?' per byte.
    if (shown.size() >= 40)
      return "\"" + shown + "...\"";
    shown += static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f ? c : '?';
  }
  return "\"" + shown + "\"";
}

std::string NumberText(double value)
{
  std::ostringstream text;
  // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever locale
  // the program runs under.
  text.imbue(std::locale::classic());
  // 17 digits tell any two doubles apart, so a value just past a limit does not print like the
  // limit itself. The price is that 0.1 shows as 0.10000000000000001.
  text.precision(17);
  text << value;
  return text.str();
}

// Merges the file's table into the preferences' table at `path` (empty or ending with '.').
void MergeChecked(NJIX::CVal& current, const NJIX::CVal& file, const NJIX::CVal* defaults, const std::string& path,
                  std::vector<std::string>& refused)
{
  // Both sides must be tables here; Read and the recursive call below test that first.
  const NJIX::CTable& read = file.GetTable();
  // An index from name to place, so that each preference finds its file value without a scan.
  // emplace does not overwrite, so of two entries with the same name the first one counts.
  std::unordered_map<std::string, std::size_t> places;
  places.reserve(read.Size());
  for (std::size_t i = 0; i < read.Size(); ++i)
    places.emplace(read.GetNameAt(i), i);
  NJIX::CTable& table = current.SetTable();
  // The loop runs over the preferences, not the file. Names known only to the file are dropped
  // without a message, and names missing from the file keep their present value.
  for (std::size_t i = 0; i < table.Size(); ++i) {
    const std::string& name = table.GetNameAt(i);
    const auto found = places.find(name);
    NJIX::CRef& slot = table.SetAt(i);
    // An empty slot has no type to convert to, so it is passed over as well.
    if (found == places.end() || !slot)
      continue;
    const NJIX::CRef& value = read.GetAt(found->second);
    // The full dotted path, as Check and the messages need it: path "Grid." and name "SubdivU"
    // give "Grid.SubdivU".
    const std::string key = path + name;
    const NJIX::CVal* fallback = nullptr;
    // The completeness marker comes from the file or not at all.
    const bool marker = key == "ZSentinel";
    // A null fallback means that a refused value leaves the slot as it is. That is the case for
    // the marker, which then stays blank, and for keys that others have added to the tree, for
    // which there is no default.
    if (!marker && defaults != nullptr && defaults->IsTable()) {
      const std::ptrdiff_t at = defaults->GetTable().Find(name);
      if (at >= 0)
        fallback = defaults->GetTable().GetAt(std::size_t(at)).Ptr();
    }
    // Notes the reason and puts the default back. This matters when the preferences were changed
    // before the read: the old value would otherwise remain under a message about the refused one.
    const auto refuse = [&](const std::string& why) {
      refused.push_back("\"" + key + "\" " + why);
      // A table keeps what it holds: the defaults at start-up.
      if (fallback != nullptr && !slot->IsTable() && fallback->GetType() == slot->GetType())
        slot->CopyValue(*fallback);
    };
    if (!value) {
      refuse("holds no value");
      continue;
    }
    // Two tables are merged entry by entry, so one bad value does not cost its neighbours. A table
    // against a single value is refused as a whole: a number at "Grid" leaves all the grid
    // settings alone.
    if (slot->IsTable() || value->IsTable()) {
      if (slot->IsTable() && value->IsTable())
        MergeChecked(*slot, *value, fallback, key + ".", refused);
      else
        refuse(std::string("is ") + NJIX::TypeName(value->GetType()) + " where " + NJIX::TypeName(slot->GetType()) +
               " was expected");
      continue;
    }
    // Tested before the conversion so that the message can name both types; the slot's type
    // decides, not the file's.
    if (!NJIX::CVal::IsConvertibleTo(value->GetType(), slot->GetType(), false)) {
      refuse(std::string("is ") + NJIX::TypeName(value->GetType()) + " where " + NJIX::TypeName(slot->GetType()) +
             " was expected");
      continue;
    }
    // The conversion is tried on a clone of the slot. The clone brings the type the value has to
    // end up with, and the real slot stays untouched if the copy throws or the check refuses the
    // result.
    NJIX::CRef converted(slot->Clone());
    try {
      converted->CopyValue(*value);
    } catch (const NJIX::CEx&) {
      refuse(std::string("is ") + NJIX::TypeName(value->GetType()) + " of a size that is no " +
             NJIX::TypeName(slot->GetType()));
      continue;
    }
    // The check sees the converted value, which is what would be stored, and not the one written
    // in the file.
    if (const std::string why = CAppPrefs::Check(key, *converted); !why.empty()) {
      refuse(why);
      continue;
    }
    // The value is copied into the existing node instead of putting a new node in its place, so
    // references to the node held elsewhere stay valid.
    slot->CopyValue(*converted);
  }
}

}

// Returns "" for an accepted value, else the rest of a sentence that begins with the quoted key.
// For -5 at "UndoHistorySize" it gives "is -5, not from 0 to 10000", which MergeChecked turns into
// "\"UndoHistorySize\" is -5, not from 0 to 10000". The rules depend on the value's own type, so
// the value has to be converted to the preference's type beforehand. Nothing is changed here.
std::string CAppPrefs::Check(const std::string& path, const NJIX::CVal& value)
{
  switch (value.GetType()) {
  case NJIX::VT_INT: {
    const int number = value.GetInt();
    // Custom mouse bindings have a table for each operation, so their paths cannot be listed in
    // INT_RANGES and are recognised by beginning and end. The eight characters are those of
    // ".KEYCODE", and the size test keeps the subtraction from wrapping round.
    bool hotkeyCode = StartsWith(path, "CustomMousePreset.") && path.size() > 8 &&
                      path.compare(path.size() - 8, 8, ".KEYCODE") == 0;
    if (hotkeyCode && (number < 0 || number > NHotkey::kMaxKeyCode))
      return "is " + std::to_string(number) + ", not a key code from 0 to " + std::to_string(NHotkey::kMaxKeyCode);
    for (const SIntRange& range : INT_RANGES)
      if (path == range.path && (number < range.min || number > range.max))
        return "is " + std::to_string(number) + ", not from " + std::to_string(range.min) + " to " +
               std::to_string(range.max);
    return "";
  }
  case NJIX::VT_FLOAT:
  case NJIX::VT_DOUBLE: {
    const double number = value.GetDouble();
    // This has to come before the ranges: NaN compares false with both limits and would pass them.
    if (!std::isfinite(number))
      return "is not a finite number";
    for (const SDoubleRange& range : DOUBLE_RANGES)
      if (path == range.path && (number < range.min || number > range.max))
        return "is " + NumberText(number) + ", not from " + NumberText(range.min) + " to " + NumberText(range.max);
    return "";
  }
  case NJIX::VT_VECTOR3D: {
    const NJIX::CVector3 v = value.GetVector3D();
    for (const double c : {v.x, v.y, v.z}) {
      if (!std::isfinite(c))
        return "holds a number that is not finite";
      // Only vectors under these two prefixes are colours. Others, such as "Texture.Tiling" with
      // its default of (10, 10, 1), just need finite components.
      const bool colour = StartsWith(path, "Viewport.Colors.") || StartsWith(path, "UI.Color.");
      if (colour && (c < 0.0 || c > 1.0))
        return "holds " + NumberText(c) + ", not a colour component from 0 to 1";
    }
    return "";
  }
  case NJIX::VT_STRING: {
    const std::string& text = value.GetString();
    for (const SChoices& choices : STRING_CHOICES) {
      // Each path stands once in STRING_CHOICES, so a match settles the answer: accepted, or
      // refused with the list of choices.
      if (path != choices.path)
        continue;
      for (const char* choice : choices.texts)
        if (text == choice)
          return "";
      // Joins the choices for the message, with a comma before each but the first: "w" at
      // "Import.UpAxis" gives: is "w", not one of "x", "y", "z".
      std::string listed;
      for (const char* choice : choices.texts)
        listed += (listed.empty() ? "\"" : ", \"") + std::string(choice) + "\"";
      return "is " + ShownText(text) + ", not one of " + listed;
    }
    // Hotkey names are open-ended, so the prefix selects them and NHotkey judges the text; its
    // wording becomes part of the message.
    if (StartsWith(path, "Hotkeys."))
      if (const std::string problem = NHotkey::Problem(text); !problem.empty())
        return "is no hotkey: " + problem;
    return "";
  }
  // Other types, such as booleans and string lists, have no rule and are accepted as they are.
  default:
    return "";
  }
}

// True means that the file was a table and carried the marker; refused values alone do not make it
// false. False does not mean that `prefs` is unchanged: a file without the marker has been merged
// all the same, and after an error part of it may have been. Even a text that does not parse
// leaves the marker blank. A caller that wants a clean state after false has to restore the
// defaults itself.
bool CAppPrefs::Read(NJIX::CRef prefs, std::istream& in, std::vector<std::string>* refused)
{
  std::vector<std::string> lines;
  try {
    // Only a file that carries the marker can put it back.
    prefs->SetString("ZSentinel") = "";
    const NJIX::CRef read = NJIX::CVal::CreateFrom(in, nullptr);
    if (!read || !read->IsTable())
      return false;
    // A fresh set of defaults for refused values. It has to outlive the merge, which keeps plain
    // pointers into it.
    const CAppPrefs defaults;
    MergeChecked(*prefs, *read, &defaults, "", lines);
    // These three are set whatever the file says, so a stored value never carries over into a new
    // session.
    prefs->SetBool("UI.DisplayRealDim") = true;
    prefs->SetBool("3Dize.Rescale") = false;
    prefs->SetBool("Load3D.RescaleUV") = false;
    // The list is handed over only after the whole merge. When the text is no table or an error
    // ends the read early, the caller's vector keeps its old content.
    if (refused != nullptr)
      *refused = lines;
    const NJIX::CVal& sentinel = prefs->Get("ZSentinel");
    return sentinel.GetType() == NJIX::VT_STRING && sentinel.GetString() == kSentinel;
  } catch (const NJIX::CEx&) {
    // Only the library's own exceptions become false; any other kind goes on to the caller.
    return false;
  }
}

// Merges a newly built set of defaults into the given tree. Building it asks the mouse preset
// source again, so the custom bindings come from the source as it is now.
void CAppPrefs::RestoreDefaults(NJIX::CRef prefs)
{
  const auto policy = NJIX::CRef::A_ADD | NJIX::CRef::B_ADD | NJIX::CRef::AIB_ADD_A_VALUE_B;
  NJIX::CRef::Merge(prefs, NJIX::CRef(new CAppPrefs()), policy);
}

void CAppPrefs::PutNewRecentPath(const std::string& path)
{
  // An empty string marks an unused place in the list, so it must not be entered as a path.
  if (path.empty())
    return;
  // Works on a copy and stores it at the end, so the stored list never shows a half-made state.
  // With a, b, c in the list, using c again gives c, a, b. Paths are compared as text, so two
  // spellings of one file make two entries.
  std::vector<std::string> paths = GetStrings("RecentPaths");
  // A path used again moves to the front instead of staying where it was.
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  paths.insert(paths.begin(), path);
  // Brings the list back to its fixed length: the oldest path falls off when a new one came in,
  // and an empty string fills the gap when several equal entries were removed.
  paths.resize(kRecentPathCount);
  SetStrings("RecentPaths") = std::move(paths);
}
