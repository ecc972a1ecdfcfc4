#pragma once

#include <string>
#include <vector>

// The exporter's arithmetic and file logic, free of any window: output names and tile suffixes,
// the crop-box text, stamp size keeping and the check of the export targets before anything is
// written. CFeatureExporter reads the settings from the data tree and hands them here.
namespace NExporterModel {

// --- names
// The last loaded mesh file without the extension of its file name ("/d/model.final.obj" gives
// "/d/model.final"; a dot in a folder name stays).
std::string BasePathOf(const std::string& lastLoadedFile);
// Extension of the raster stamps: the raster export writes JPEG only.
inline constexpr const char* kRasterExtension = ".jpg";
// The suffix of the tile in column u, row v under the tile display setting: "_U_V" gives
// "._U<u+1>_V<v+1>", "_u_v" "._u<u>_v<v>", anything else "." and the UDIM number.
std::string TileSuffix(const std::string& tileDisplay, int u, int v);
// The suffix without its dots: the key of a tile's job.
std::string TileKey(const std::string& suffix);
// The tile pattern the dialog shows for the setting (".<UDIM>", "._U#_V#", "._u#_v#" or "").
std::string TilePattern(const std::string& tileDisplay);

// The five names the dialog shows.
struct CNames {
  std::string croppedObj;
  std::string uvIn3DObj;
  std::string boxText;
  std::string raster;
  std::string postScript;
};
CNames NamesOf(const std::string& base, const std::string& tileDisplay);

// --- crop-box text
// The ten lines of the crop-box text for a box, numbers as %g in the "C" locale.
std::string CropBoxText(double umin, double umax, double vmin, double vmax);

// --- size keeping
// Units: 0 px, 1 mm, 2 in (3 no conversion); resolution units 0 px/cm, 1 px/mm, 2 px/in (3 none).
struct CSize {
  double width = 512.0;
  double height = 512.0;
  int unit = 0;
  double resolution = 72.0;
  int resolutionUnit = 2;
};
// What the refresh before remembered.
struct CSizeMemory {
  int resolutionUnit = 3;
  int unit = 3;
  double ratio = 1.0;
};
// The input of one refresh.
struct CSizeInput {
  int ratioMode = 0;          // 0 tile shape, 1 user texture, 2 free
  double tileWidth = 1.0;     // the reference tile's u and v extent
  double tileHeight = 1.0;
  double textureRatio = 1.0;  // the user texture's width over height (1 without one)
  bool heightChanged = false; // since the last refresh, by the user or a script
  bool widthChanged = false;
  bool imposeSize = true;     // take the size from the tile in `modelUnit`
  int modelUnit = 1;
};
// One refresh: `size` as the ratio and the stamps leave it (the writes the next refresh must not
// see as a user's change) in `absorbed`, and the final size (after imposing and unit conversion) in
// `size`. `memory` is brought up to date.
void KeepSize(CSize& size, CSize& absorbed, CSizeMemory& memory, const CSizeInput& input);
// The ratio of step one: tile shape, texture ratio, or -1 (free).
double RatioOf(const CSizeInput& input);
// The stamp's size in whole pixels and in PostScript points (1/72 in).
struct CStampSize {
  double pixelsX = 0.0;
  double pixelsY = 0.0;
  double pointsX = 0.0;
  double pointsY = 0.0;
};
CStampSize StampSizeOf(const CSize& size);
// "Stamp: 512 x 512 px, 512 x 512 pt" as the dialog shows it.
std::string StampSizeText(const CStampSize& stamp);

// --- targets
// What a run would meet: problems that stop it (each one sentence) and the existing files it would
// replace, in the order given.
struct CTargetCheck {
  std::vector<std::string> problems;
  std::vector<std::string> existing;
};
// Checks each distinct folder (exists, a new file can be made in it) and each target (not a folder,
// writable when it exists).
CTargetCheck CheckTargets(const std::vector<std::string>& targets);
// The overwrite question naming the existing files (file names only).
std::string OverwriteQuestion(const std::vector<std::string>& existing);
// The message of a refused run.
std::string ProblemsText(const std::vector<std::string>& problems);
// Writes `bytes` to `path` through a temporary file beside it renamed into place; on failure the
// old file stays and `error` says why.
bool WriteReplacing(const std::string& path, const std::string& bytes, std::string& error);

}
