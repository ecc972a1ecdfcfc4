/*
 * Holds the exporter's calculations: it derives output names from the loaded file, keeps the stamp
 * size consistent across refreshes, and checks the targets before a run. Most functions depend on
 * their arguments alone; KeepSize carries state between refreshes in the memory its caller passes
 * in. CheckTargets and WriteReplacing are the ones that touch the disk. CheckTargets sorts its
 * findings into problems and existing files, which ProblemsText and OverwriteQuestion turn into
 * messages.
 */
#include "app/panels/NExporterModel.h"

#include "lib/core/NMiscTools.h"
#include "lib/files/CTaskRasterExport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <set>
#include <sstream>

#include <unistd.h>

namespace NExporterModel {

namespace {

using NJIX::CTaskRasterExport;

std::string FileNameOf(const std::string& path)
{
  // Both separators count, so "C:\a\b.obj" gives "b.obj"; a path without one is returned whole.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos)
    return ".";
  // The root keeps its slash: "/a.obj" gives "/", while "/d/a.obj" gives "/d" and a bare "a.obj"
  // gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

double Length(const CSize& size, int from, int to, double value)
{
  // The resolution and its unit come from the size, so they must already match each other. At 72
  // px/in, 144 px convert to 2 in.
  return CTaskRasterExport::Convert(CTaskRasterExport::UNITS(from), CTaskRasterExport::UNITS(to),
                                    CTaskRasterExport::RESOLUNITS(size.resolutionUnit), size.resolution, value);
}

// Whether a new file can be made in the folder: tried, since the permission bits do not tell
// (a privileged user passes them, an immutable or read-only mounted folder does not).
bool CanCreateIn(const std::string& folder)
{
  std::string probe = folder + "/.talvo-export-XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs the string's own buffer, and
  // unlink then removes that very file.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0)
    return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}

// --- names

std::string BasePathOf(const std::string& lastLoadedFile)
{
  const std::size_t slash = lastLoadedFile.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The last dot may belong to a folder: in "/d.v2/model" it lies before the name, so the path is
  // returned unchanged.
  const std::size_t dot = lastLoadedFile.rfind('.');
  if (dot == std::string::npos || dot < nameStart)
    return lastLoadedFile;
  return lastLoadedFile.substr(0, dot);
}

std::string TileSuffix(const std::string& tileDisplay, int u, int v)
{
  // This setting counts tiles from one and the next from zero: tile (0, 0) is "._U1_V1" here and
  // "._u0_v0" there.
  if (tileDisplay == "_U_V")
    return "._U" + std::to_string(u + 1) + "_V" + std::to_string(v + 1);
  if (tileDisplay == "_u_v")
    return "._u" + std::to_string(u) + "_v" + std::to_string(v);
  return "." + NJIX::NJIXTools::UDimString(u, v, 10);
}

std::string TileKey(const std::string& suffix)
{
  std::string key;
  for (const char c : suffix)
    if (c != '.')
      key += c;
  return key;
}

std::string TilePattern(const std::string& tileDisplay)
{
  // An unknown setting gives an empty pattern here, whereas TileSuffix falls back to the UDIM
  // number.
  if (tileDisplay == "UDim")
    return ".<UDIM>";
  if (tileDisplay == "_U_V")
    return "._U#_V#";
  if (tileDisplay == "_u_v")
    return "._u#_v#";
  return "";
}

CNames NamesOf(const std::string& base, const std::string& tileDisplay)
{
  const std::string pattern = TilePattern(tileDisplay);
  // Only the raster and PostScript names carry the tile pattern: base "/d/m" with "_U_V" gives
  // "/d/m._U#_V#.jpg", but the text file stays "/d/m.txt".
  return {base + ".exported.obj", base + ".uvin3d.obj", base + ".txt", base + pattern + kRasterExtension,
          base + pattern + ".ps"};
}

// --- crop-box text

std::string CropBoxText(double umin, double umax, double vmin, double vmax)
{
  // Scale and translation map the box onto the unit square as u * scale + translation. For u from
  // 1 to 3 the extent is 2, the scale 0.5 and the translation -0.5, so 1 goes to 0 and 3 to 1.
  // Both extents must be non-zero.
  const double du = umax - umin;
  const double dv = vmax - vmin;
  std::ostringstream text;
  // A new stream takes the global locale, which could print a decimal comma; the classic one keeps
  // the point.
  text.imbue(std::locale::classic());
  text << "UMin " << umin << "\n"
       << "UMax " << umax << "\n"
       << "VMin " << vmin << "\n"
       << "VMax " << vmax << "\n"
       << "UDim " << du << "\n"
       << "VDim " << dv << "\n"
       << "Scal U " << 1.0 / du << "\n"
       << "Scal V " << 1.0 / dv << "\n"
       << "Tran U " << -umin / du << "\n"
       << "Tran V " << -vmin / dv << "\n";
  return text.str();
}

// --- size keeping

double RatioOf(const CSizeInput& input)
{
  switch (input.ratioMode) {
    // A tile without height gives 0 instead of a division by zero; KeepSize treats that value
    // specially.
    case 0: return input.tileHeight != 0.0 ? input.tileWidth / input.tileHeight : 0.0;
    case 1: return input.textureRatio;
    default: return -1.0;
  }
}

void KeepSize(CSize& size, CSize& absorbed, CSizeMemory& memory, const CSizeInput& input)
{
  const double ratio = RatioOf(input);
  // Neither 0 nor the free marker -1 can serve as a divisor; with 1 in their place the height
  // simply equals the width.
  const double divisor = ratio == 0.0 || ratio == -1.0 ? 1.0 : ratio;
  // A ratio that changed (NaN never equals) sets the height from the width once.
  if (!(ratio == memory.ratio)) {
    // With a width of 512, a ratio that changes to 2 sets the height to 256. Storing the ratio
    // keeps this from repeating at the next refresh.
    size.height = size.width / divisor;
    memory.ratio = ratio;
  }
  // Must come before the Length calls below, which read the resolution together with its new unit:
  // 72 px/in becomes about 2.83 px/mm.
  if (size.resolutionUnit != memory.resolutionUnit) {
    size.resolution = CTaskRasterExport::Convert(CTaskRasterExport::RESOLUNITS(memory.resolutionUnit),
                                                 CTaskRasterExport::RESOLUNITS(size.resolutionUnit), size.resolution);
    memory.resolutionUnit = size.resolutionUnit;
  }
  if (ratio != -1.0) {
    // The height wins when both changed.
    if (input.heightChanged)
      size.width = size.height * ratio;
    else if (input.widthChanged)
      size.height = size.width / divisor;
  }
  // Taken before the imposed size and the unit conversion, so neither of them shows up in the
  // absorbed copy.
  absorbed = size;
  if (input.imposeSize) {
    size.width = Length(size, input.modelUnit, size.unit, input.tileWidth);
    size.height = Length(size, input.modelUnit, size.unit, input.tileHeight);
  }
  if (size.unit != memory.unit) {
    size.width = Length(size, memory.unit, size.unit, size.width);
    size.height = Length(size, memory.unit, size.unit, size.height);
    if (size.unit == 0) {
      // Pixels are rounded to the nearest whole number, 511.6 to 512; millimetres and inches keep
      // their fractions.
      size.width = std::floor(size.width + 0.5);
      size.height = std::floor(size.height + 0.5);
    }
    memory.unit = size.unit;
  }
}

CStampSize StampSizeOf(const CSize& size)
{
  CStampSize stamp;
  // Pixels are cut, not rounded: 511.9 gives 511. Points go through inches and keep their
  // fraction, so 512 px at 144 px/in are 256 pt.
  stamp.pixelsX = std::trunc(Length(size, size.unit, 0, size.width));
  stamp.pixelsY = std::trunc(Length(size, size.unit, 0, size.height));
  stamp.pointsX = Length(size, size.unit, 2, size.width) * 72.0;
  stamp.pointsY = Length(size, size.unit, 2, size.height) * 72.0;
  return stamp;
}

std::string StampSizeText(const CStampSize& stamp)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "Stamp: " << stamp.pixelsX << " x " << stamp.pixelsY << " px, " << stamp.pointsX << " x " << stamp.pointsY
       << " pt";
  return text.str();
}

// --- targets

CTargetCheck CheckTargets(const std::vector<std::string>& targets)
{
  namespace fs = std::filesystem;
  CTargetCheck check;
  std::set<std::string> folders;
  for (const std::string& target : targets) {
    const std::string folder = FolderOf(target);
    // insert reports false for a folder already seen, so each one is probed, and reported, once
    // however many targets share it.
    if (!folders.insert(folder).second)
      continue;
    // With an error code the query does not throw; a folder that cannot be examined counts as not
    // existing.
    std::error_code error;
    if (!fs::is_directory(folder, error))
      check.problems.push_back("The folder " + folder + " does not exist.");
    else if (!CanCreateIn(folder))
      check.problems.push_back("The folder " + folder + " is read-only: no file can be written in it.");
  }
  std::set<std::string> seen;
  for (const std::string& target : targets) {
    if (!seen.insert(target).second)
      continue;
    std::error_code error;
    // The link itself is examined, not what it points to, so a link with a vanished target still
    // counts as existing. access does follow it, fails, and the link lands among the problems.
    const fs::file_status status = fs::symlink_status(target, error);
    if (!fs::exists(status))
      continue;
    if (fs::is_directory(status))
      check.problems.push_back(target + " is a folder, not a file.");
    else if (::access(target.c_str(), W_OK) != 0)
      check.problems.push_back("The file " + target +
                               " can't be overwritten: it is open in another program or you don't have permission "
                               "to overwrite it.");
    else
      check.existing.push_back(target);
  }
  return check;
}

std::string OverwriteQuestion(const std::vector<std::string>& existing)
{
  // The wording expects at least one path; an empty list would take the plural form without names.
  if (existing.size() == 1)
    return "The file " + FileNameOf(existing.front()) +
           " already exists, would you like to overwrite all exported files ?";
  std::string names;
  for (const std::string& path : existing)
    names += (names.empty() ? "" : ", ") + FileNameOf(path);
  return "The files " + names + " already exist, would you like to overwrite all exported files ?";
}

std::string ProblemsText(const std::vector<std::string>& problems)
{
  std::string text = "Nothing was exported:";
  for (const std::string& problem : problems)
    text += "\n" + problem;
  return text;
}

bool WriteReplacing(const std::string& path, const std::string& bytes, std::string& error)
{
  NJIX::NJIXTools::EWriteFailure failure = NJIX::NJIXTools::EWriteFailure::NONE;
  if (NJIX::NJIXTools::ReplaceFile(path.c_str(), bytes, &failure))
    return true;
  error = NJIX::NJIXTools::WriteFailureText(failure, path);
  // Guarantees a message on each failure, even when the failure kind has no text. On success the
  // caller's string is left untouched.
  if (error.empty())
    error = "The file " + path + " could not be written.";
  return false;
}

}
