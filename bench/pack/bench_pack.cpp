// The pack task on the islands of the seamed test meshes, as they come: each mesh is read with
// its UV layout, every island is packed with its own scale into the unit tile, and the result is
// measured: wall time of the pack (median of the runs; "pack s" the task's work alone, "with undo
// s" the whole run through the library with the task's before and after UV snapshots), coverage
// (UV area inside the unit square) beside the kept reference's coverage, pixels two islands share on
// a 2048 x 2048 raster, and UVs outside the tile less its margin. Two settings: the defaults of the
// task and of the root group, and rotations every 90 degrees with 4 trials. Prints one table; the
// .xz files are decompressed once, outside the timed part.
//
// A row whose coverage falls below the reference's, or that has an overlapping pixel or a UV
// outside, is marked "<< WORSE" and the program ends with status 1.
//
// Usage: bench_pack [seamed meshes folder [name part of the meshes to run [key=value ...]]]; each
// key=value sets a pack parameter in both settings (an int, a double or true/false), for trying
// other values than the defaults; "-" as name part runs every mesh.
// BENCH_PACK_HASH=1 adds, per row, a hash of every UVW's bytes after the last run, so that two
// builds (or thread counts) can be shown to pack to the same bits. BENCH_PACK_THREADS=N packs on N
// threads. BENCH_PACK_LONGEST=1 adds the longest island side over the frame's (the bound of
// quarter turns on few large islands). BENCH_PACK_RUNS=N times N runs a row. BENCH_PACK_PICTURES=folder writes each row's layout as a 1024 x 1024 PPM picture.

#include "bench/BenchMemory.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/core/NParallel.h"
#include "lib/pack/CTaskPack.h"
#include "tests/lib/pack/PackMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <limits>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace NJIX;

double WallSeconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Coverage of the kept reference (the defaults, then 90-degree turns with 4 trials): a row below it
// is a loss. The figures of the head whose elements are placed at the angles of their lists only;
// the head before, which turned the large ones of few elements between the steps too, covered
// boat 0.643 / 0.643, torus 0.602 / 0.602, wingnut 0.669 / 0.669 and spot_low_resolution 0.715 /
// 0.732 (the others the same bytes). Before that, the head whose few elements are searched around
// their best layout (other angles of the largest, exchanges in the order); the head before covered boat 0.594 /
// 0.594, torus 0.579 / 0.579, wingnut 0.639 / 0.639 and spot_low_resolution 0.697 / 0.713 (the
// others the same bytes). Before that, the head whose single order is also laid out with other
// weights of the closed-off free space; the head before covered spot_low_resolution 0.674 / 0.713 and armadillo
// 0.659 / 0.663 (the others the same bytes). Before that, the head whose tiles scaled to their
// frame keep the whole spacing; the head before let few islands come to 0.87-0.99 of it and covered
// torus 0.583 / 0.583, wingnut 0.643 / 0.643 and spot_low_resolution 0.676 / 0.713 (the others are
// the same bytes). The head before that turned islands a half turn by default; it covered boat
// 0.560 / 0.587, torus 0.529 / 0.581, wingnut 0.649 / 0.643, spot_low_resolution 0.643 / 0.713,
// armadillo 0.656 / 0.663, skull 0.680 / 0.727 and nefertiti-1m 0.678 / 0.749; the release before
// that boat 0.522 / 0.522, torus 0.449 / 0.541, wingnut 0.485 / 0.623, spot_low_resolution 0.628 /
// 0.711, armadillo 0.612 / 0.662, skull 0.621 / 0.727 and nefertiti-1m 0.659 / 0.749.
struct SReference
{
  const char* mesh;
  double defaults;
  double turns;
};
constexpr SReference kReleased[] = {
  {"boat", 0.522, 0.522},      {"torus", 0.587, 0.587}, {"wingnut", 0.621, 0.622},       {"spot_low_resolution", 0.713, 0.713},
  {"armadillo", 0.662, 0.663}, {"skull", 0.727, 0.727}, {"nefertiti-1m", 0.709, 0.749},
};
// The reference figures are rounded to three places.
constexpr double kRounding = 0.0005;

const SReference* ReleasedOf(const std::string& mesh)
{
  for (const SReference& reference : kReleased)
    if (mesh == reference.mesh)
      return &reference;
  return nullptr;
}

// The layout as a picture: every island in a colour of its own, overlaps white.
void WritePicture(const CMultiMeshUV& mesh, const fs::path& path)
{
  constexpr int kSize = 1024;
  std::vector<std::int32_t> owner(std::size_t(kSize) * kSize, -1);
  NPackMeasures::ForEachUVTriangle(mesh, [&](unsigned int island, const CVector2& a, const CVector2& b,
                                             const CVector2& c) {
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0.0)
      return;
    const auto edge = [&](const CVector2& p, const CVector2& q, double x, double y) {
      return ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x)) * (area > 0.0 ? 1.0 : -1.0);
    };
    const auto pixel = [](double u) { return int(std::floor(u * kSize - 0.5)); };
    const int x0 = std::max(0, pixel(std::min({a.x, b.x, c.x})));
    const int x1 = std::min(kSize - 1, pixel(std::max({a.x, b.x, c.x})) + 1);
    const int y0 = std::max(0, pixel(std::min({a.y, b.y, c.y})));
    const int y1 = std::min(kSize - 1, pixel(std::max({a.y, b.y, c.y})) + 1);
    for (int j = y0; j <= y1; ++j)
      for (int i = x0; i <= x1; ++i) {
        const double x = (i + 0.5) / kSize;
        const double y = (j + 0.5) / kSize;
        if (edge(a, b, x, y) < 0.0 || edge(b, c, x, y) < 0.0 || edge(c, a, x, y) < 0.0)
          continue;
        std::int32_t& at = owner[std::size_t(kSize - 1 - j) * kSize + std::size_t(i)];
        at = at < 0 || at == std::int32_t(island) ? std::int32_t(island) : std::numeric_limits<std::int32_t>::max();
      }
  });
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    return;
  std::fprintf(out, "P6\n%d %d\n255\n", kSize, kSize);
  for (const std::int32_t island : owner) {
    unsigned char rgb[3] = {24, 24, 24};
    if (island == std::numeric_limits<std::int32_t>::max())
      rgb[0] = rgb[1] = rgb[2] = 255;
    else if (island >= 0) {
      const std::uint32_t h = std::uint32_t(island) * 2654435761u;
      rgb[0] = static_cast<unsigned char>(64 + (h >> 8) % 160);
      rgb[1] = static_cast<unsigned char>(64 + (h >> 16) % 160);
      rgb[2] = static_cast<unsigned char>(64 + (h >> 24) % 160);
    }
    std::fwrite(rgb, 1, 3, out);
  }
  std::fclose(out);
}

// "key=value" as a parameter: true/false, an int, else a double.
bool AddParameter(CRef& params, const std::string& argument)
{
  const std::size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0)
    return false;
  const std::string key = argument.substr(0, equals);
  const std::string value = argument.substr(equals + 1);
  if (params->Exists(key))
    params->Remove(key);
  if (value == "true" || value == "false") {
    params->Add(key, CRef(value == "true"));
    return true;
  }
  char* end = nullptr;
  const long whole = std::strtol(value.c_str(), &end, 10);
  if (end != value.c_str() && *end == '\0') {
    params->Add(key, CRef(int(whole)));
    return true;
  }
  const double number = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end != '\0')
    return false;
  params->Add(key, CRef(number));
  return true;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

// FNV-1a over the bytes of every vertex's UVW, in vertex order.
std::uint64_t UVHash(const CMultiMeshUV& mesh)
{
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3& uvw = mesh.GetVert(v).GetUVW();
    const double coords[3] = {uvw.x, uvw.y, uvw.z};
    unsigned char bytes[sizeof coords];
    std::memcpy(bytes, coords, sizeof coords);
    for (const unsigned char byte : bytes)
      hash = (hash ^ byte) * 0x100000001b3ull;
  }
  return hash;
}

// The gaps between the islands' outlines, in spacings: the closest pair and the percentiles of
// each island's nearest neighbour (within four spacings).
// The longest side of any island's UV box over the side of the frame, and the coverage the layout
// would reach scaled until that side spans the frame: with turns by quarter turns only (or none),
// every layout has an island at least that long across, so a square frame covers no more.
void PrintLongestSide(const CMultiMeshUV& mesh, const CBox2D& frame, double coverage)
{
  double longest = 0.0;
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island) {
    const CBox2D box = mesh.GetSubMesh(island).GetBox3D("BBoxUV").GetBoxXY();
    if (box.GetIsSet())
      longest = std::max({longest, box.GetXDim(), box.GetYDim()});
  }
  const double side = std::min(frame.GetXDim(), frame.GetYDim());
  if (longest > 0.0)
    std::printf("  longest island side over the frame's %.3f: the layout at that bound would cover %.3f\n",
                longest / side, coverage * (side / longest) * (side / longest));
}

void PrintGaps(const CMultiMeshUV& mesh, double spacing)
{
  if (!(spacing > 0.0))
    return;
  const std::vector<NPackMeasures::SIslandGap> gaps = NPackMeasures::IslandGaps(mesh, 4.0 * spacing);
  std::vector<double> nearest(mesh.GetSubMeshsNB(), std::numeric_limits<double>::infinity());
  double closest = std::numeric_limits<double>::infinity();
  for (const NPackMeasures::SIslandGap& gap : gaps) {
    nearest[gap.a] = std::min(nearest[gap.a], gap.distance / spacing);
    nearest[gap.b] = std::min(nearest[gap.b], gap.distance / spacing);
    closest = std::min(closest, gap.distance / spacing);
  }
  std::vector<double> found;
  for (const double d : nearest)
    if (std::isfinite(d))
      found.push_back(d);
  std::sort(found.begin(), found.end());
  const auto at = [&](double q) { return found.empty() ? 0.0 : found[std::size_t(q * double(found.size() - 1))]; };
  std::printf("  gaps over spacing %.5f: closest %.3f; nearest neighbour p10 %.3f p50 %.3f p90 %.3f (%zu of %u "
              "islands within 4 spacings, %zu pairs)\n",
              spacing, closest, at(0.1), at(0.5), at(0.9), found.size(), mesh.GetSubMeshsNB(), gaps.size());
}

struct SSetting
{
  const char* name;
  CRef params;
};

std::vector<SSetting> Settings()
{
  CRef defaults(VT_TABLE);
  defaults->Add("Translate", CRef(true));
  CRef rotations(VT_TABLE);
  rotations->Add("Translate", CRef(true));
  rotations->Add("Rotate.Min", CRef(0.0));
  rotations->Add("Rotate.Max", CRef(360.0));
  rotations->Add("Rotate.Step", CRef(90.0));
  rotations->Add("MaxMutations", CRef(4));
  return {{"defaults", defaults}, {"90deg-x4", rotations}};
}

struct SRow
{
  double packSeconds = 0.0;
  double seconds = 0.0;
  double coverage = 0.0;
  std::size_t overlaps = 0;
  std::size_t outside = 0;
  double peakMiB = 0.0;
};

}

int main(int argc, char** argv)
{
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : NPackMeasures::SeamedFolder();
  const std::string only = argc > 2 && std::strcmp(argv[2], "-") != 0 ? std::string(argv[2]) : std::string();
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_pack_" + std::to_string(getpid()));
  fs::create_directories(work);
  const char* const files[] = {"boat.obj.xz",     "torus.obj.xz", "wingnut.obj.xz",     "spot_low_resolution.obj.xz",
                               "armadillo.obj.xz", "skull.obj.xz", "nefertiti-1m.obj.xz"};
  std::vector<SSetting> settings = Settings();
  for (int arg = 3; arg < argc; ++arg)
    for (SSetting& setting : settings)
      if (!AddParameter(setting.params, argv[arg])) {
        std::fprintf(stderr, "bench_pack: \"%s\" is no key=value\n", argv[arg]);
        return 2;
      }
  const char* const hashEnv = std::getenv("BENCH_PACK_HASH");
  const bool hashes = hashEnv != nullptr && std::strcmp(hashEnv, "0") != 0;
  const char* const gapsEnv = std::getenv("BENCH_PACK_GAPS");
  const bool gaps = gapsEnv != nullptr && std::strcmp(gapsEnv, "0") != 0;
  const char* const longestEnv = std::getenv("BENCH_PACK_LONGEST");
  const bool longest = longestEnv != nullptr && std::strcmp(longestEnv, "0") != 0;
  const char* const threadsEnv = std::getenv("BENCH_PACK_THREADS");
  if (threadsEnv != nullptr && std::atoi(threadsEnv) > 0)
    NParallel::Testing::ForcedThreads() = unsigned(std::atoi(threadsEnv));
  const char* const picturesEnv = std::getenv("BENCH_PACK_PICTURES");
  const fs::path pictures = picturesEnv != nullptr ? fs::path(picturesEnv) : fs::path();
  if (!pictures.empty())
    fs::create_directories(pictures);
  std::vector<std::vector<double>> coverages(settings.size());
  int worse = 0;

  std::printf("%-20s %7s %8s %-9s %7s %12s %9s %8s %8s %8s %8s\n", "mesh", "islands", "tris", "setting", "pack s",
              "with undo s", "coverage", "ref", "overlap", "outside", "peak MB");
  for (const char* file : files) {
    const fs::path source = folder / file;
    if (!fs::exists(source) || (!only.empty() && std::string(file).find(only) == std::string::npos))
      continue;
    const std::string obj = NPackMeasures::Decompress(source, work);
    if (obj.empty()) {
      std::printf("%s: cannot decompress\n", file);
      continue;
    }
    CTalvoUV library;
    const std::string error = NPackMeasures::LoadSeamed(obj, library.GetMultiMesh());
    fs::remove(obj);
    if (!error.empty()) {
      std::printf("%s: %s\n", file, error.c_str());
      continue;
    }
    CDataRepport report;
    CRef init(VT_TABLE);
    init->Add("UndoHistorySize", CRef(2));
    library.Do(CRef(new CTaskInit(init)), report);
    library.GetVars().SetUndoMemoryBudget(0xFFFFFFFFu);

    CMultiMeshUV& mesh = library.GetMultiMesh();
    std::vector<CVector3> start;
    for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
      start.push_back(mesh.GetVert(v).GetUVW());
    const double margin = mesh.GetDouble("RootGroup.TopoStable.Pack.MarginSize");
    const CBox2D inner(margin, 1.0 - margin, margin, 1.0 - margin);
    const std::string name = fs::path(file).stem().stem().string();
    const char* const runsEnv = std::getenv("BENCH_PACK_RUNS");
    const int runs = runsEnv != nullptr && std::atoi(runsEnv) > 0 ? std::atoi(runsEnv) : (mesh.GetTrisNB() > 200000 ? 3 : 5);
    const SReference* released = ReleasedOf(name);

    for (std::size_t s = 0; s < settings.size(); ++s) {
      std::vector<double> seconds;
      std::vector<double> packSeconds;
      SRow row;
      const auto restart = [&] {
        for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v)
          mesh.GetVert(v).SetUVW(start[v]);
      };
      for (int run = 0; run < runs; ++run) {
        restart();
        CTaskPack task(settings[s].params);
        const double packBegin = WallSeconds();
        task.Task(library, task.GetRef("Params"));
        packSeconds.push_back(WallSeconds() - packBegin);
      }
      for (int run = 0; run < runs; ++run) {
        restart();
        const NBenchMemory::CPeakAboveStart above;
        const double begin = WallSeconds();
        library.Do(CRef(new CTaskPack(settings[s].params)), report);
        seconds.push_back(WallSeconds() - begin);
        row.peakMiB = std::max(row.peakMiB, above.MiB());
      }
      row.seconds = Median(seconds);
      row.packSeconds = Median(packSeconds);
      row.coverage = NPackMeasures::AreaInside(mesh, CBox2D(0, 1, 0, 1));
      row.overlaps = NPackMeasures::OverlappingPixels(mesh, 2048);
      row.outside = NPackMeasures::UVsOutside(mesh, inner);
      coverages[s].push_back(row.coverage);
      const double reference = released == nullptr ? -1.0 : (s == 0 ? released->defaults : released->turns);
      // Only the settings the reference was measured with compare.
      const bool compared = reference >= 0.0 && argc <= 3;
      const bool lost = (compared && row.coverage < reference - kRounding) || row.overlaps > 0 || row.outside > 0;
      worse += lost ? 1 : 0;
      char referenceText[16] = "-";
      if (compared)
        std::snprintf(referenceText, sizeof referenceText, "%.3f", reference);
      std::printf("%-20s %7u %8u %-9s %7.3f %12.3f %9.3f %8s %8zu %8zu %8.1f%s\n", name.c_str(), mesh.GetSubMeshsNB(),
                  mesh.GetTrisNB(), settings[s].name, row.packSeconds, row.seconds, row.coverage, referenceText,
                  row.overlaps, row.outside, row.peakMiB, lost ? "  << WORSE" : "");
      if (hashes)
        std::printf("  UV hash %016llx\n", static_cast<unsigned long long>(UVHash(mesh)));
      if (gaps)
        PrintGaps(mesh, mesh.GetDouble("RootGroup.TopoStable.Pack.SpacingSize"));
      if (longest)
        PrintLongestSide(mesh, inner, row.coverage);
      if (!pictures.empty())
        WritePicture(mesh, pictures / (name + "-" + settings[s].name + ".ppm"));
      std::fflush(stdout);
    }
  }
  for (std::size_t s = 0; s < settings.size(); ++s)
    std::printf("median coverage, %s: %.3f (minimum %.3f)\n", settings[s].name, Median(coverages[s]),
                coverages[s].empty() ? 0.0 : *std::min_element(coverages[s].begin(), coverages[s].end()));
  std::error_code ignored;
  fs::remove_all(work, ignored);
  if (worse > 0) {
    std::printf("%d row(s) worse than the kept reference: coverage lost, an overlap or a UV outside the tile\n", worse);
    return 1;
  }
  return 0;
}
