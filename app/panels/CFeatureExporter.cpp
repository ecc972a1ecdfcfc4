/*
 * Runs the export dialog: it derives the output names and the stamp size from the settings, then
 * writes or queues the enabled outputs. The constructor binds the controls to entries of the data
 * tree, and CreateWindow lays them out by id. On a refresh, Rename renews the shown names and
 * KeepSize keeps width, height and ratio in step; both compare entry versions remembered from an
 * earlier refresh. ExportFiles derives the names again from the base path, checks all targets
 * together, and only then saves the meshes, writes the text file and runs one stamp command per
 * tile.
 */
#include "app/panels/CFeatureExporter.h"

#include "app/base/CAppPrefs.h"
#include "app/base/CAppVars.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlText.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/NWxFeatureControls.h"
#include "app/widgets/NWxText.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CTable.h"

#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cfloat>
#include <limits>

namespace {

using namespace NExporterModel;

// The base path is any name: the filter only offers the formats the export writes.
const char* const kBaseWildcard = "All files (*.*)|*.*|JPG files (*.jpg)|*.jpg|PostScript files (*.ps)|*.ps|"
                                  "OBJ files (*.obj)|*.obj|Text files (*.txt)|*.txt";
const char* const kTitle = "File Exporter Dialog";

// An empty `fixed` makes a plain binding to the entry. A value is passed where a condition needs
// the entry in a certain state, as for the width and height fields.
NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

// The cast is to a reference, so it throws std::bad_cast when the current application data isn't a
// CApp. KeepSize calls this, so a refresh depends on it as much as the commands and the export do.
CApp& App()
{
  return dynamic_cast<CApp&>(CAppData::Current());
}

// Changes an entry through the set command, whereas Rename and WriteSize assign to the tree
// directly. Use this one for changes that come from a user's action.
void SetCommand(const std::string& path, NJIX::CRef value)
{
  App().ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(path, std::move(value), false, false), true, false,
                       false);
}

// The reference tile (the root group's box), u and v.
NJIX::CBox2D ReferenceBox()
{
  const NJIX::CVal& root = *CAppData::GetData();
  // Without a root box the unit square stands in. Tile width and height are then 1 - 0 = 1, so
  // KeepSize and ExportFiles have a usable box even with no mesh loaded.
  if (!root.Exists("Lib.Mesh.RootGroup.TopoStable.Box"))
    return NJIX::CBox2D(0, 1, 0, 1);
  return root.GetBox3D("Lib.Mesh.RootGroup.TopoStable.Box").GetBoxXY();
}

// A group without the flag counts as no tile. The existence test comes first so that GetBool isn't
// asked for an entry that isn't there.
bool IsTile(const NJIX::CVal& group)
{
  return group.Exists("IsTile") && group.GetBool("IsTile");
}

// Selection alone isn't enough: a selected group that isn't a tile is refused, and a tile without
// the "Selected" entry counts as unselected.
bool IsSelectedTile(const NJIX::CVal& group)
{
  return IsTile(group) && group.Exists("TopoStable.Selected") && group.GetBool("TopoStable.Selected");
}

// The tiles below `group`, depth first, each group before its children; `selectedOnly` keeps the
// selected ones.
void CollectTiles(const NJIX::CRef& group, bool isRoot, bool selectedOnly, std::vector<NJIX::CRef>& tiles)
{
  // The root is passed over even if it carries the tile flag. A group that fails the test doesn't
  // end the walk: its children are still visited, so a selected tile below an unselected one is
  // found.
  if (!isRoot && (selectedOnly ? IsSelectedTile(*group) : IsTile(*group)))
    tiles.push_back(group);
  if (!group->Exists("Children"))
    return;
  for (const NJIX::CTable::CElem& child : group->GetTable("Children").GetElems())
    CollectTiles(child.Ref(), false, selectedOnly, tiles);
}

// Stops at the first selected tile it meets. StampJobs asks this before collecting, to decide
// whether to filter by selection at all.
bool AnyTileSelected(const NJIX::CRef& group)
{
  if (IsSelectedTile(*group))
    return true;
  if (!group->Exists("Children"))
    return false;
  for (const NJIX::CTable::CElem& child : group->GetTable("Children").GetElems())
    if (AnyTileSelected(child.Ref()))
      return true;
  return false;
}

// Turns the stored unit number into the name the raster command gets. The numbers must stay in the
// order of the resolution choice in CreateWindow, whose third entry is labelled "dpi" and becomes
// "px/in" here. A number outside 0 to 2 gives "Undef".
const char* ResolutionUnitName(int unit)
{
  switch (unit) {
    case 0: return "px/cm";
    case 1: return "px/mm";
    case 2: return "px/in";
    default: return "Undef";
  }
}

// The braces fill CSize by position: width, height, size unit, resolution, resolution unit.
// Reordering the members of CSize without changing this line would mix up the settings.
CSize SizeSettings()
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  return {prefs.GetDouble("Stamper.Width"), prefs.GetDouble("Stamper.Height"), prefs.GetInt("Stamper.WidthHeightUnit"),
          prefs.GetDouble("Stamper.PrintResolution"), prefs.GetInt("Stamper.PrintResolutionUnit")};
}

// Writes the size settings that differ, straight into the tree: not logged, not undoable.
void WriteSize(const CSize& size)
{
  // Each value is compared before it is assigned. KeepSize recognizes an edit by the version of
  // the entry, and a needless write could pass for one. The two units are not written back.
  CAppPrefs& prefs = CAppData::GetPrefs();
  if (prefs.GetDouble("Stamper.Width") != size.width)
    prefs.SetDouble("Stamper.Width") = size.width;
  if (prefs.GetDouble("Stamper.Height") != size.height)
    prefs.SetDouble("Stamper.Height") = size.height;
  if (prefs.GetDouble("Stamper.PrintResolution") != size.resolution)
    prefs.SetDouble("Stamper.PrintResolution") = size.resolution;
}

// One queued stamp.
struct CStampJob {
  // Comes from the tile's name suffix. AddJob takes two jobs with the same key for the same
  // output.
  std::string key;
  // The target file. The same path is in `params` as "FilePath"; this copy lets ExportFiles check
  // the target without opening the table.
  std::string path;
  // The complete parameters of the PostScript or raster export command, ready to run.
  NJIX::CVal params;
};

// Adds or replaces the job of a key in place.
void AddJob(std::vector<CStampJob>& jobs, CStampJob job)
{
  // The later job wins but takes the place of the earlier one. Jobs with keys A, B, A give a list
  // of two: the third job first, then B.
  for (CStampJob& earlier : jobs)
    if (earlier.key == job.key) {
      earlier = std::move(job);
      return;
    }
  jobs.push_back(std::move(job));
}

// The save table of a mesh output: the UVs in the tile's frame with `reframe`, written as
// positions with `uvInXYZ` (and the tile as a quad with `addQuad`).
NJIX::CVal SaveParams(const std::string& path, const NJIX::CBox2D& box, bool uvInXYZ, bool reframe, bool addQuad)
{
  NJIX::CVal params(NJIX::VT_TABLE);
  params.Add("File", NJIX::CRef(NJIX::VT_TABLE));
  // The empty table has to be in `params` before this reference is taken, so that the entries
  // added through `file` land inside it.
  NJIX::CVal& file = params.Set("File");
  file.Add("Path", NJIX::CRef(path));
  file.Add("UVWProps", NJIX::CRef(true));
  if (uvInXYZ) {
    // The table is added even when it stays empty, so its presence asks for UVs as positions and
    // the box inside it is an extra. `addQuad` without `uvInXYZ` therefore has no effect.
    file.Add("UVWInXYZ", NJIX::CRef(NJIX::VT_TABLE));
    if (addQuad)
      file.Set("UVWInXYZ").Add("CroppingBox", NJIX::CRef(box));
  }
  // This entry goes at the top level, beside "File", while the quad's box goes inside
  // "File.UVWInXYZ". Both hold the same `box`, so the quad and the reframing refer to one tile.
  if (reframe)
    params.Add("ReframeBox", NJIX::CRef(box));
  // Not the application's current file: the title and the exporter's own base stay.
  params.Add("__DontUpdateGUIFilePath", NJIX::CRef(true));
  return params;
}

// The stamp of one tile, PostScript or raster, under its key.
CStampJob StampJob(const std::string& path, const std::string& key, const NJIX::CBox2D& tileBox, bool raster,
                   const std::string& workingSet)
{
  const CAppPrefs& prefs = CAppData::GetPrefs();
  // Box mode 0 is the "Non-Empty Tiles" choice. Emptiness isn't tested while the tiles are
  // collected; the condition is handed to the export command with each job. In the other mode it
  // is left out, so a selected tile isn't held back for being empty.
  const bool onlyNonEmpty = CAppData::GetVars().GetInt("Stamper.BoxMode") == 0;
  const CSize size = SizeSettings();
  const CStampSize stamp = StampSizeOf(size);
  CStampJob job{key, path, NJIX::CVal(NJIX::VT_TABLE)};
  NJIX::CVal& params = job.params;
  params.Add("FilePath", NJIX::CRef(path));
  params.Add("WorkingSet", NJIX::CRef(workingSet));
  if (!raster) {
    // The base is 5 for frontiers only and 6 otherwise, with 8 added in box mode 0. Frontiers only
    // in mode 0 gives 5 + 8 = 13; everything in mode 1 gives 6. The raster branch passes the same
    // two choices as named switches.
    const int flags = (prefs.GetBool("Stamper.ExportPSFrontiersOnly") ? 5 : 6) + (onlyNonEmpty ? 8 : 0);
    params.Add("Flags", NJIX::CRef(flags));
    // Points, whatever unit the size is given in.
    params.Add("SizeX", NJIX::CRef(stamp.pointsX));
    params.Add("SizeY", NJIX::CRef(stamp.pointsY));
    // The key is "CropBox" for PostScript but "CroppingBox" for the raster command, so the two
    // branches can't share this line.
    params.Add("CropBox", NJIX::CRef(tileBox));
    return job;
  }
  // The raster switches are added just when they are on; an entry that is absent stands for off.
  if (onlyNonEmpty)
    params.Add("NoExportIfEmpty", NJIX::CRef(true));
  if (prefs.GetBool("Stamper.ExportTiffFrontiersOnly"))
    params.Add("FrontierOnly", NJIX::CRef(true));
  if (prefs.GetBool("Stamper.LZWOn"))
    params.Add("LZW", NJIX::CRef(true));
  // The JPEG writer takes whole pixels: the size goes converted.
  params.Add("Width", NJIX::CRef(stamp.pixelsX));
  params.Add("Height", NJIX::CRef(stamp.pixelsY));
  params.Add("WidthHeightUnit", NJIX::CRef("px"));
  // The resolution goes as entered, with its own unit name. Only the width and height were
  // converted, which is why their unit above is fixed to "px" whatever the size unit setting says.
  params.Add("PrintResolution", NJIX::CRef(size.resolution));
  params.Add("PrintResolutionUnit", NJIX::CRef(ResolutionUnitName(size.resolutionUnit)));
  params.Add("CroppingBox", NJIX::CRef(tileBox));
  return job;
}

// The stamps of every collected tile in tile order; two tiles of one key make one job.
std::vector<CStampJob> StampJobs(const std::string& base, bool raster)
{
  std::vector<NJIX::CRef> tiles;
  const NJIX::CVal& root = *CAppData::GetData();
  // Without a root group no tile is collected and the result is empty, so ExportFiles gets no
  // stamp targets.
  if (root.Exists("Lib.Mesh.RootGroup")) {
    const NJIX::CRef rootGroup = root.GetRef("Lib.Mesh.RootGroup");
    // The filter needs both the "Selected Tiles" mode and at least one selected tile. When nothing
    // is selected in that mode, all tiles are collected instead of none.
    const bool selectedOnly = CAppData::GetVars().GetInt("Stamper.BoxMode") != 0 && AnyTileSelected(rootGroup);
    CollectTiles(rootGroup, true, selectedOnly, tiles);
  }
  // What both views show, only the selected islands when islands are selected.
  const std::string workingSet = CApp::GetWorkingSetString(
      CAppData::VIEWPORT_BOTH, CApp::NonEmptySelection(CAppData::VIEWPORT_BOTH, false), false);
  const std::string tileDisplay = CAppData::GetPrefs().GetString("Viewport.TileIDDisplay");
  std::vector<CStampJob> jobs;
  for (const NJIX::CRef& tile : tiles) {
    // File name and key both come from this suffix. Tiles whose suffixes are equal would write to
    // the same file, so AddJob leaves one job for them, that of the last such tile.
    const std::string suffix = TileSuffix(tileDisplay, tile->GetInt("TopoStable.U"), tile->GetInt("TopoStable.V"));
    const std::string path = base + suffix + (raster ? kRasterExtension : ".ps");
    AddJob(jobs, StampJob(path, TileKey(suffix), tile->GetBox3D("TopoStable.Box").GetBoxXY(), raster, workingSet));
  }
  return jobs;
}

}

// --- construction

CFeatureExporter::CFeatureExporter(wxWindow* parent, int id)
{
  SetLabel("Exporter");
  // OnCloseEvent clears this same flag, so closing the window and hiding the dialog from elsewhere
  // take one path.
  SetVisibleCondition(Bound("Vars.UI.Display.DialogExporterShown"));
  // Adds an empty text property to the panel itself and binds a field to it. The property must
  // exist before Rename fills it. The derived names live here and not in the tree, since they can
  // be rebuilt from the base path at any time.
  const auto local = [this](const char* name) {
    CVal::Add(name, NJIX::CRef(""));
    return NJIX::CRef(new CBinder(this, name, NJIX::CVal(), false));
  };
  const auto enabledBy = [](CFeatureWidget& widget, const std::string& path, const NJIX::CVal& fixed = NJIX::CVal()) {
    widget.SetEnableCondition(Bound(path, fixed));
  };
  const double largest = std::numeric_limits<double>::max();

  RegToggle(JIXID_EXPORTER_ENABLE_PATH_FILE_CUSTOM, "JIXID_EXPORTER_ENABLE_PATH_FILE_CUSTOM",
            Bound("Prefs.Stamper.CustomFilePathOn"), "Custom File Path Enabled", "", "Use a custom file path pattern.",
            -1, -1);
  // Editable just with the custom switch on. With it off, Rename sets this entry from the last
  // loaded file on each refresh, and typed text would be lost.
  enabledBy(RegString(JIXID_EXPORTER_PATH_FILE, "JIXID_EXPORTER_PATH_FILE", Bound("Vars.Stamper.FilePath"),
                      "Output File(s) Path", "Output file(s) path"),
            "Prefs.Stamper.CustomFilePathOn");
  enabledBy(RegButton(JIXID_EXPORTER_PATH_FILEBROWSE, "JIXID_EXPORTER_PATH_FILEBROWSE", "File Browser", "",
                      "Show a file selector that allows to select a file name.", -1, -1),
            "Prefs.Stamper.CustomFilePathOn");
  RegInt(JIXID_EXPORTER_BOXMODE, "JIXID_EXPORTER_BOXMODE", Bound("Vars.Stamper.BoxMode"), "Cropping Box Input", "", 0,
         1, 0, 1);
  RegToggle(JIXID_EXPORTER_IMPOSE_WH, "JIXID_EXPORTER_IMPOSE_WH", Bound("Prefs.Stamper.ImposeWH"),
            "Impose Width&Height", "", "Impose Width&&Height", -1, -1);
  enabledBy(RegInt(JIXID_EXPORTER_INPUT_3D_UV_UNIT, "JIXID_EXPORTER_INPUT_3D_UV_UNIT",
                   Bound("Prefs.Stamper.Input3DUVUnit"), "Model's units", "", 0, 2, 0, 2),
            "Prefs.Stamper.ImposeWH");
  RegInt(JIXID_EXPORTER_UNIT, "JIXID_EXPORTER_UNIT", Bound("Prefs.Stamper.WidthHeightUnit"), "W&H Units",
         "Image width and height units", 0, 2, 0, 2);
  // The size fields have the opposite condition to the model unit above. With imposing on, the
  // unit can be chosen and the sizes can't be typed; with it off it is the other way round.
  enabledBy(RegDouble(JIXID_EXPORTER_WIDTH, "JIXID_EXPORTER_WIDTH", Bound("Prefs.Stamper.Width"), "Width",
                      "Image width", 0, largest, 0, largest, 1),
            "Prefs.Stamper.ImposeWH", NJIX::CVal(false));
  // The ratio choice offers three modes: all three must pass the limits.
  RegInt(JIXID_EXPORTER_LINK, "JIXID_EXPORTER_LINK", Bound("Prefs.Stamper.RatioMode"), "Ratio Mode",
         "Image W&&H ratio linking mode", 0, 2, 0, 2);
  enabledBy(RegDouble(JIXID_EXPORTER_HEIGHT, "JIXID_EXPORTER_HEIGHT", Bound("Prefs.Stamper.Height"), "Height",
                      "Image height", 0, largest, 0, largest, 1),
            "Prefs.Stamper.ImposeWH", NJIX::CVal(false));
  RegInt(JIXID_EXPORTER_RESOLUTION_UNIT, "JIXID_EXPORTER_RESOLUTION_UNIT", Bound("Prefs.Stamper.PrintResolutionUnit"),
         "Print Resolution Unit", "Print resolution Init", 0, 2, 0, 2);
  RegDouble(JIXID_EXPORTER_RESOLUTION, "JIXID_EXPORTER_RESOLUTION", Bound("Prefs.Stamper.PrintResolution"),
            "Print Resolution", "Print resolution", 0, largest, 0, largest, 1);
  RegToggle(JIXID_EXPORTER_EXPORT_TIFF, "JIXID_EXPORTER_EXPORT_TIFF", Bound("Prefs.Stamper.ExportTiff"), "Export Tiff",
            "", "Export rasterized UV mesh in a JPEG file", -1, -1);
  // The constant false condition makes this a display field: Rename derives the text from the base
  // path, and ExportFiles doesn't read it back. The other four derived names below are set up the
  // same way.
  RegString(JIXID_EXPORTER_PATH_TIFF, "JIXID_EXPORTER_PATH_TIFF", local("TiffFilePath"), "Tiff File Path",
            "Raster file path")
      .SetEnableCondition(NJIX::CRef(false));
  enabledBy(RegToggle(JIXID_EXPORTER_EXPORT_TIFF_FRONTIERS_ONLY, "JIXID_EXPORTER_EXPORT_TIFF_FRONTIERS_ONLY",
                      Bound("Prefs.Stamper.ExportTiffFrontiersOnly"), "Export Frontiers Only", "",
                      "Export UV mesh frontiers only in the raster file", -1, -1),
            "Prefs.Stamper.ExportTiff");
  enabledBy(RegToggle(JIXID_EXPORTER_EXPORT_TIFF_LZW, "JIXID_EXPORTER_EXPORT_TIFF_LZW", Bound("Prefs.Stamper.LZWOn"),
                      "Compress in LZW", "", "Compress the Tiff file in LZW format", -1, -1),
            "Prefs.Stamper.ExportTiff");
  RegToggle(JIXID_EXPORTER_EXPORT_PS, "JIXID_EXPORTER_EXPORT_PS", Bound("Prefs.Stamper.ExportPS"),
            "Export PostScript File", "", "Export UV mesh in Postscript.", -1, -1);
  RegString(JIXID_EXPORTER_PATH_PS, "JIXID_EXPORTER_PATH_PS", local("PsFilePath"), "Postscript File Path",
            "Postscript file path")
      .SetEnableCondition(NJIX::CRef(false));
  enabledBy(RegToggle(JIXID_EXPORTER_EXPORT_PS_FRONTIERS_ONLY, "JIXID_EXPORTER_EXPORT_PS_FRONTIERS_ONLY",
                      Bound("Prefs.Stamper.ExportPSFrontiersOnly"), "Export Frontiers Only", "",
                      "Export UV mesh frontiers only in the postscript file", -1, -1),
            "Prefs.Stamper.ExportPS");
  RegToggle(JIXID_EXPORTER_EXPORT_CROPPED_OBJ, "JIXID_EXPORTER_EXPORT_CROPPED_OBJ",
            Bound("Prefs.Stamper.ExportCroppedObj"), "Export Cropped", "", "Export Cropped file", -1, -1);
  RegString(JIXID_EXPORTER_PATH_CROPPED_OBJ, "JIXID_EXPORTER_PATH_CROPPED_OBJ", local("CroppedObjFilePath"),
            "Cropped File Path", "Cropped OBJ file path")
      .SetEnableCondition(NJIX::CRef(false));
  enabledBy(RegToggle(JIXID_EXPORTER_NORMALIZE_EXPORTED, "JIXID_EXPORTER_NORMALIZE_EXPORTED",
                      Bound("Prefs.Stamper.NormalizeExported"), "Normalize Tile For Exported File", "",
                      "Normalize exported file so that current tile will lie have a shape of a unity square.", -1, -1),
            "Prefs.Stamper.ExportCroppedObj");
  RegString(JIXID_EXPORTER_PATH_3D_OBJ, "JIXID_EXPORTER_PATH_3D_OBJ", local("UVin3DOBJFilePath"), "UV in 3D File Path",
            "UV in 3D OBJ file path")
      .SetEnableCondition(NJIX::CRef(false));
  RegToggle(JIXID_EXPORTER_EXPORT_3D_OBJ, "JIXID_EXPORTER_EXPORT_3D_OBJ", Bound("Prefs.Stamper.ExportUVin3DObj"),
            "Export UV in 3D", "", "Export UV space in the 3D space of the OBJ File", -1, -1);
  enabledBy(RegToggle(JIXID_EXPORTER_EXPORT_QUAD_3D_OBJ, "JIXID_EXPORTER_EXPORT_QUAD_3D_OBJ",
                      Bound("Prefs.Stamper.ExportUVin3DObjAddsQuad"), "Export Tile Shape in Quad", "",
                      "Export Tile shape as a Quad in the OBJ File", -1, -1),
            "Prefs.Stamper.ExportUVin3DObj");
  // Separate from the "Normalize" switch of the plain OBJ file, so either mesh output can be put
  // in the tile's frame without the other.
  enabledBy(RegToggle(JIXID_EXPORTER_NORMALIZE_UVIN3D, "JIXID_EXPORTER_NORMALIZE_UVIN3D",
                      Bound("Prefs.Stamper.NormalizeUVIn3D"), "Normalize Tile For UV In 3D", "",
                      "Normalize UV in 3D file so that current tile will lie have a shape of a unity square.", -1, -1),
            "Prefs.Stamper.ExportUVin3DObj");
  RegToggle(JIXID_EXPORTER_EXPORT_TXT, "JIXID_EXPORTER_EXPORT_TXT", Bound("Prefs.Stamper.ExportCroppingBoxInfotext"),
            "Export Box Info", "", "Export cropped box/tile dimmensions in a text file", -1, -1);
  RegString(JIXID_EXPORTER_PATH_TXT, "JIXID_EXPORTER_PATH_TXT", local("TextBoxFilePath"), "Box Info File Path",
            "Box info file path")
      .SetEnableCondition(NJIX::CRef(false));
  // This button and the file browser have no entry behind them. Their presses are told apart by id
  // in OnCommandEvent.
  RegButton(JIXID_EXPORTER_EXPORT, "JIXID_EXPORTER_EXPORT", "Export Files", "", "Export files using current options.",
            -1, -1);

  // With a null parent the features are registered but no window is made. UpdateFromData and the
  // destructor test for a window because of this.
  if (parent != nullptr)
    CreateWindow(parent, id, WIN_FRAME, wxDefaultSize, kTitle);
}

// The window may outlive this object, and a later close event would then call a handler on a
// destroyed panel. The arguments must match those of the Bind in CreateWindow, or nothing is
// unbound.
CFeatureExporter::~CFeatureExporter()
{
  if (wxWindow* window = m_window.get())
    window->Unbind(wxEVT_CLOSE_WINDOW, &CFeatureExporter::OnCloseEvent, this);
}

// --- window

wxWindow* CFeatureExporter::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                         const wxString& title)
{
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  // Kept for the destructor, for the refresh of the stamp size and as the parent of the file
  // dialog.
  m_window = window;
  const int margin = GetBorder();
  const int box = GetBoxMargin();
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(margin);
  // Adds the new panel to the column at once, so the sections appear in the order in which this is
  // called.
  const auto section = [&](int orientation, const wxString& name) {
    auto* made = new CJIXPanel(orientation, window, name, 0, CJIXPanel::STYLE_NO_TOGGLE, wxALL, margin);
    column->Add(made, 0, wxEXPAND | wxALL, margin);
    return made;
  };
  const auto group = [&](wxWindow* in, int orientation, const wxString& name) {
    return new CJIXStaticBoxSizer(orientation, in, name, box, 0);
  };
  // An entry's position is the number stored in the bound setting: "px", "mm", "in" are 0, 1, 2.
  // Reordering a list would change the meaning of saved settings, and a longer one also needs
  // wider limits in the constructor.
  const auto choices = [](std::initializer_list<const char*> names) {
    wxArrayString list;
    for (const char* name : names)
      list.Add(name);
    return list;
  };
  const wxSize fieldSize(100, -1);
  // Wide enough to read a path (some 50 characters); the fields grow with the dialog.
  const wxSize pathSize(420, -1);
  using namespace NWxFeatureControls;

  CJIXPanel* output = section(wxHORIZONTAL, "Output File Path Pattern");
  output->Add(CreateCtrlString(*this, output, JIXID_EXPORTER_PATH_FILE, " ", pathSize, 0), 1, wxEXPAND, 0,
              CJIXPanel::VISIBILITY_CONTENT);
  output->Add(CreateButton(*this, output, JIXID_EXPORTER_ENABLE_PATH_FILE_CUSTOM, "Custom", wxDefaultSize, 0), 0,
              wxEXPAND | wxLEFT, margin, CJIXPanel::VISIBILITY_CONTENT);
  output->Add(CreateButton(*this, output, JIXID_EXPORTER_PATH_FILEBROWSE, "...", wxDefaultSize, 0), 0,
              wxEXPAND | wxLEFT, margin, CJIXPanel::VISIBILITY_CONTENT);

  CJIXPanel* stamps = section(wxVERTICAL, "Image Stamp Exports (ps, jpg)");
  CJIXStaticBoxSizer* tiles = group(stamps, wxHORIZONTAL, "Multiple Cropping Box Input");
  tiles->Add(CreateChoice(*this, tiles, JIXID_EXPORTER_BOXMODE, choices({"Non-Empty Tiles", "Selected Tiles"}), " ",
                          wxDefaultSize, 0),
             1, wxEXPAND, 0);
  stamps->Add(tiles, 0, wxEXPAND | wxALL, margin, CJIXPanel::VISIBILITY_CONTENT);

  CJIXStaticBoxSizer* dimensions = group(stamps, wxVERTICAL, "Dimensions");
  // Braced lists are evaluated from left to right, so the controls of a row are created, and
  // reached with the Tab key, in the order in which they are shown.
  const auto row = [&](std::initializer_list<wxWindow*> controls) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    for (wxWindow* control : controls)
      line->Add(control, 0, wxEXPAND | wxRIGHT, margin);
    dimensions->Add(line, 0, wxEXPAND | wxBOTTOM, margin);
  };
  const wxArrayString units = choices({"px", "mm", "in"});
  // The same unit id is placed twice, here and beside the height. Both choices are bound to one
  // setting, so width and height can't have different units.
  row({CreateChoice(*this, dimensions, JIXID_EXPORTER_UNIT, units, "Width", fieldSize, 0),
       CreateCtrlDouble(*this, dimensions, JIXID_EXPORTER_WIDTH, fieldSize, 0, " ")});
  row({CreateChoice(*this, dimensions, JIXID_EXPORTER_UNIT, units, "Height", fieldSize, 0),
       CreateCtrlDouble(*this, dimensions, JIXID_EXPORTER_HEIGHT, fieldSize, 0, " ")});
  row({CreateChoice(*this, dimensions, JIXID_EXPORTER_LINK, choices({"Tile Shape", "Custom Tex", "Free"}), "Ratio",
                    fieldSize, 0)});
  row({CreateChoice(*this, dimensions, JIXID_EXPORTER_RESOLUTION_UNIT, choices({"px/cm", "px/mm", "dpi"}),
                    "Print Resolution", fieldSize, 0),
       CreateCtrlDouble(*this, dimensions, JIXID_EXPORTER_RESOLUTION, fieldSize, 0, " ")});
  row({CreateButton(*this, dimensions, JIXID_EXPORTER_IMPOSE_WH,
                    "Impose Width&Height and consider world's coordinates Units as ", wxDefaultSize, 0),
       CreateChoice(*this, dimensions, JIXID_EXPORTER_INPUT_3D_UV_UNIT, units, " ", fieldSize, 0)});
  // What a stamp will measure, so that an imposed size of a few pixels is seen before the export.
  m_stampSize = new wxStaticText(dimensions, wxID_ANY, NWxText::FromBytes(GetStampSizeText()));
  dimensions->Add(m_stampSize, 0, wxEXPAND | wxBOTTOM, margin);
  stamps->Add(dimensions, 0, wxEXPAND | wxALL, margin, CJIXPanel::VISIBILITY_CONTENT);

  // An output's box: its switch, its name and its options.
  using COptions = std::initializer_list<std::pair<JIXIDS, const char*>>;
  // The options are pairs of id and caption, and the list may be empty, as for the text file. The
  // path field has proportion 1 and takes the spare width, while the buttons keep their size.
  const auto fileBox = [&](CJIXPanel* in, const wxString& name, JIXIDS enable, JIXIDS path, COptions options) {
    CJIXStaticBoxSizer* made = group(in, wxHORIZONTAL, name);
    made->Add(CreateButton(*this, made, enable, "Enable", wxDefaultSize, 0), 0, wxEXPAND, 0);
    made->Add(CreateCtrlString(*this, made, path, " ", pathSize, 0), 1, wxEXPAND | wxLEFT, margin);
    for (const auto& [option, label] : options)
      made->Add(CreateButton(*this, made, option, label, wxDefaultSize, 0), 0, wxEXPAND | wxLEFT, margin);
    in->Add(made, 0, wxEXPAND | wxALL, margin, CJIXPanel::VISIBILITY_CONTENT);
  };
  fileBox(stamps, "JPEG UV Stamp", JIXID_EXPORTER_EXPORT_TIFF, JIXID_EXPORTER_PATH_TIFF,
          {{JIXID_EXPORTER_EXPORT_TIFF_FRONTIERS_ONLY, "Frontiers"}, {JIXID_EXPORTER_EXPORT_TIFF_LZW, "LZW"}});
  fileBox(stamps, "Postscript UV Stamp", JIXID_EXPORTER_EXPORT_PS, JIXID_EXPORTER_PATH_PS,
          {{JIXID_EXPORTER_EXPORT_PS_FRONTIERS_ONLY, "Frontiers"}});

  CJIXPanel* meshes = section(wxVERTICAL, "Mesh File Exports (Obj)");
  fileBox(meshes, "Obj File", JIXID_EXPORTER_EXPORT_CROPPED_OBJ, JIXID_EXPORTER_PATH_CROPPED_OBJ,
          {{JIXID_EXPORTER_NORMALIZE_EXPORTED, "Normalize Tile"}});
  fileBox(meshes, "UV in 3D Obj File", JIXID_EXPORTER_EXPORT_3D_OBJ, JIXID_EXPORTER_PATH_3D_OBJ,
          {{JIXID_EXPORTER_EXPORT_QUAD_3D_OBJ, "Add Box"}, {JIXID_EXPORTER_NORMALIZE_UVIN3D, "Normalize Tile"}});
  fileBox(meshes, "Cropping Box Dimension File", JIXID_EXPORTER_EXPORT_TXT, JIXID_EXPORTER_PATH_TXT, {});

  CJIXPanel* run = section(wxHORIZONTAL, " ");
  run->Add(CreateButton(*this, run, JIXID_EXPORTER_EXPORT, "Export All Enabled Files", wxDefaultSize, 0), 1, wxEXPAND,
           0, CJIXPanel::VISIBILITY_CONTENT);

  window->Bind(wxEVT_CLOSE_WINDOW, &CFeatureExporter::OnCloseEvent, this);
  window->SetSizer(column);
  // Makes the smallest size of the column the minimum size of the window. This has to come after
  // all sections have been added, or the later ones wouldn't count.
  column->SetSizeHints(window);
  window->Fit();
  return window;
}

// The event isn't skipped, so the toolkit's default handler, which would destroy a frame, doesn't
// run. The panel keeps its controls and can be shown again by setting the flag.
void CFeatureExporter::OnCloseEvent(wxCloseEvent&)
{
  // Hidden by its flag, never destroyed.
  SetCommand("Vars.UI.Display.DialogExporterShown", NJIX::CRef(false));
}

// Just the two buttons need handling here. Other ids fall through without effect, because their
// binders carry the change to the settings.
void CFeatureExporter::OnCommandEvent(CCommandEvent& event)
{
  if (event.id == JIXID_EXPORTER_EXPORT) {
    // ExportFiles has the signature of an event handler but doesn't read its argument, so a
    // default event will do.
    wxCommandEvent unused;
    ExportFiles(unused);
  } else if (event.id == JIXID_EXPORTER_PATH_FILEBROWSE) {
    Browse();
  }
}

// Returns an empty string when the dialog is cancelled, and both callers test for that before they
// store anything.
std::string CFeatureExporter::ChooseBasePath()
{
  CApp& app = App();
  // Hotkeys are off while a name is being typed, so that its letters don't trigger commands. There
  // is no return between this and the call that turns them on again; adding one would leave them
  // off.
  app.EnableHotkeys(false);
  std::string path;
  // When this callable is set it supplies the path in place of the dialog. Its result still passes
  // through the slash conversion below.
  if (chooseBasePath) {
    path = chooseBasePath();
  } else {
    wxFileDialog dialog(m_window.get(), "Please select file for data export (without suffix)", "", "", kBaseWildcard,
                        wxFD_SAVE);
    if (dialog.ShowModal() == wxID_OK)
      path = NWxText::ToBytes(dialog.GetPath());
  }
  app.EnableHotkeys(true);
  // Brings the path to forward slashes before suffixes are added: C:\out\mesh becomes C:/out/mesh.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void CFeatureExporter::Browse()
{
  // The custom switch isn't touched here, since the browse button is enabled only while it is on.
  // ExportFiles can ask for a path with the switch off and so has to set it.
  const std::string path = ChooseBasePath();
  if (!path.empty())
    SetCommand("Vars.Stamper.FilePath", NJIX::CRef(path));
}

// --- refresh

void CFeatureExporter::UpdateFromData(const NJIX::CRef&)
{
  // The data argument is ignored; both steps read the current application data. KeepSize has to
  // come before the label is set, because the label is computed from the size settings it may have
  // just changed.
  Rename();
  KeepSize();
  // The text control belongs to the window, so its pointer is used only while the window is there.
  if (m_stampSize != nullptr && m_window.get() != nullptr)
    m_stampSize->SetLabel(NWxText::FromBytes(GetStampSizeText()));
}

void CFeatureExporter::Rename()
{
  CAppPrefs& prefs = CAppData::GetPrefs();
  CAppVars& vars = CAppData::GetVars();
  // With the custom path off, the base follows the last loaded file and replaces whatever was
  // stored. The comparison leaves the entry alone when the base is the same.
  if (!prefs.GetBool("Stamper.CustomFilePathOn")) {
    const std::string base = BasePathOf(prefs.GetString("LastLoadedFile"));
    if (vars.GetString("Stamper.FilePath") != base)
      vars.SetString("Stamper.FilePath") = base;
  }
  // Read after the possible write above, so a new base reaches the names in this same refresh. The
  // names depend on nothing but these two entries, so equal versions mean that they are still
  // right.
  const NJIX::CVersion path = vars.Get("Stamper.FilePath").GetVersion();
  const NJIX::CVersion display = prefs.Get("Viewport.TileIDDisplay").GetVersion();
  if (path == m_pathVersion && display == m_tileDisplayVersion)
    return;
  const CNames names = NamesOf(vars.GetString("Stamper.FilePath"), prefs.GetString("Viewport.TileIDDisplay"));
  SetString("CroppedObjFilePath") = names.croppedObj;
  SetString("UVin3DOBJFilePath") = names.uvIn3DObj;
  SetString("TextBoxFilePath") = names.boxText;
  SetString("TiffFilePath") = names.raster;
  SetString("PsFilePath") = names.postScript;
  // Remembered once the names have been set. A refresh in which neither entry has changed then
  // returns early.
  m_pathVersion = path;
  m_tileDisplayVersion = display;
}

void CFeatureExporter::KeepSize()
{
  CAppPrefs& prefs = CAppData::GetPrefs();
  const NJIX::CBox2D tile = ReferenceBox();
  CSizeInput input;
  input.ratioMode = prefs.GetInt("Stamper.RatioMode");
  input.tileWidth = tile.GetXMax() - tile.GetXMin();
  input.tileHeight = tile.GetYMax() - tile.GetYMin();
  const CTextureImage& texture = App().GetUserTex();
  // The cast comes before the division, so a texture of 1024 by 2048 gives 0.5 and not a truncated
  // 0. Without a usable texture the ratio is 1, which also avoids dividing by its height.
  input.textureRatio = texture.IsOk() ? double(texture.GetWidth()) / texture.GetHeight() : 1.0;
  // An edit shows as a version different from the one remembered in the previous refresh, whoever
  // made it. Height and width are followed separately so that the rule can tell which of the two
  // was changed.
  input.heightChanged = prefs.Get("Stamper.Height").GetVersion() != m_heightVersion;
  input.widthChanged = prefs.Get("Stamper.Width").GetVersion() != m_widthVersion;
  input.imposeSize = prefs.GetBool("Stamper.ImposeWH");
  input.modelUnit = prefs.GetInt("Stamper.Input3DUVUnit");

  CSize size = SizeSettings();
  CSize absorbed;
  // The qualified name is needed: inside the class a plain KeepSize would find this member
  // function. The call gives two results, `absorbed` and `size`, which are written back one after
  // the other.
  NExporterModel::KeepSize(size, absorbed, m_sizeMemory, input);
  // The ratio's own writes are remembered; imposing and unit changes show on the next refresh.
  WriteSize(absorbed);
  // The versions have to be read between the two writes. Read before the first, the ratio's own
  // correction would look like an edit on the next refresh; read after the second, the changes
  // made there would go unnoticed.
  m_heightVersion = prefs.Get("Stamper.Height").GetVersion();
  m_widthVersion = prefs.Get("Stamper.Width").GetVersion();
  WriteSize(size);
}

// Uses the same conversion of the same settings as StampJob, so the text shows the size that an
// export started now would pass on.
std::string CFeatureExporter::GetStampSizeText() const
{
  return StampSizeText(StampSizeOf(SizeSettings()));
}

// --- the run

bool CFeatureExporter::IsFileNameOk(const wxFileName& file)
{
  // More than a quiet test: like the check of a whole list, it may show an error box or ask about
  // overwriting.
  return AreFilesOk({NWxText::ToBytes(file.GetFullPath())});
}

bool CFeatureExporter::AreFilesOk(const std::vector<std::string>& targets)
{
  CAppPort& port = App().GetPort();
  const CTargetCheck check = CheckTargets(targets);
  // Problems come before the overwrite question, so the user isn't asked to confirm an export that
  // can't go ahead. One bad target refuses the whole list.
  if (!check.problems.empty()) {
    port.ShowTitledBox(CAppPort::BOX_ERROR, "File in use", ProblemsText(check.problems));
    return false;
  }
  if (check.existing.empty())
    return true;
  // One question covers all existing targets. Any answer other than yes refuses them all; there is
  // no choice per file.
  return port.Ask("Overwrite Confirmation", OverwriteQuestion(check.existing), true) == CAppPort::ANSWER_YES;
}

void CFeatureExporter::ExportFiles(wxCommandEvent&)
{
  CApp& app = App();
  const CAppPrefs& prefs = CAppData::GetPrefs();
  std::string base = CAppData::GetVars().GetString("Stamper.FilePath");
  if (base.empty()) {
    // No mesh file to name the outputs after: bare suffixes would land in the working folder.
    base = ChooseBasePath();
    if (base.empty())
      return;
    // The switch goes on before the path is stored. With it still off, a refresh would let Rename
    // replace the chosen path with the one derived from the last loaded file.
    SetCommand("Prefs.Stamper.CustomFilePathOn", NJIX::CRef(true));
    SetCommand("Vars.Stamper.FilePath", NJIX::CRef(base));
  }
  // Derived from the local `base` and not taken from the panel's name fields, which change on a
  // refresh and may still belong to an earlier path.
  const CNames names = NamesOf(base, prefs.GetString("Viewport.TileIDDisplay"));
  const NJIX::CBox2D box = ReferenceBox();
  // The jobs are built before the check because their paths are among the targets. A disabled
  // output gives an empty list, so the loops below need no further test of its switch.
  const std::vector<CStampJob> postScript = prefs.GetBool("Stamper.ExportPS") ? StampJobs(base, false)
                                                                               : std::vector<CStampJob>();
  const std::vector<CStampJob> raster = prefs.GetBool("Stamper.ExportTiff") ? StampJobs(base, true)
                                                                             : std::vector<CStampJob>();

  // Every target is checked before anything is written or queued.
  const bool croppedObj = prefs.GetBool("Stamper.ExportCroppedObj");
  const bool uvIn3D = prefs.GetBool("Stamper.ExportUVin3DObj");
  const bool boxText = prefs.GetBool("Stamper.ExportCroppingBoxInfotext");
  std::vector<std::string> targets;
  if (croppedObj)
    targets.push_back(names.croppedObj);
  if (uvIn3D)
    targets.push_back(names.uvIn3DObj);
  if (boxText)
    targets.push_back(names.boxText);
  // Stamps are one file per tile, so their targets come from the jobs. The raster and PostScript
  // names in `names` serve the display only.
  for (const std::vector<CStampJob>* jobs : {&postScript, &raster})
    for (const CStampJob& job : *jobs)
      targets.push_back(job.path);
  // The run ends silently when no output is enabled, or when only stamps are enabled and no tile
  // was found. A refused check stops it here too, with nothing written yet.
  if (targets.empty() || !AreFilesOk(targets))
    return;

  // Both mesh outputs use the save command. This one leaves the positions as they are and adds no
  // quad; the next asks for UVs as positions, with the quad depending on its own switch.
  if (croppedObj)
    app.PostCommand(JIXID_CMD_SAVE,
                    SaveParams(names.croppedObj, box, false, prefs.GetBool("Stamper.NormalizeExported"), false), true);
  if (uvIn3D)
    app.PostCommand(JIXID_CMD_SAVE,
                    SaveParams(names.uvIn3DObj, box, true, prefs.GetBool("Stamper.NormalizeUVIn3D"),
                               prefs.GetBool("Stamper.ExportUVin3DObjAddsQuad")),
                    true);
  if (boxText) {
    std::string error;
    // The text file is written right here, not by a command. A failure is reported and the run
    // goes on, so the stamps below are still made.
    if (!WriteReplacing(names.boxText, CropBoxText(box.GetXMin(), box.GetXMax(), box.GetYMin(), box.GetYMax()), error))
      app.GetPort().ShowTitledBox(CAppPort::BOX_ERROR, "Export Error", error);
  }
  // One command per job, in tile order, PostScript before raster. Each job carries all its
  // parameters, so settings changed after this point don't alter it.
  for (const CStampJob& job : postScript)
    app.ExecuteCommand(JIXID_CMD_PS_EXPORT, job.params, true, true, false);
  for (const CStampJob& job : raster)
    app.ExecuteCommand(JIXID_CMD_RASTER_EXPORT, job.params, true, true, false);
}
