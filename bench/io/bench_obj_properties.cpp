// A file the program writes for a mesh of a million triangles whose UV set properties hold several
// per-corner maps (three corners per triangle; mostly long runs of one value, as painted weights
// are): written by the OBJ writer, read back by the OBJ reader, whose value reader shares one item
// budget between all lists of the block. Prints one row per step and whether the properties read
// back equal. Usage: bench_obj_properties [triangles] [maps].

#include "bench/BenchMemory.h"
#include "lib/core/CVal.h"
#include "lib/io/CMeshIO.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A grid of at least `triangles` triangles (two per square), UVs equal to the positions.
void FillGrid(NJIX::CMeshIO& io, std::size_t triangles) {
  unsigned n = 1;
  while (2ull * n * n < triangles) ++n;
  for (unsigned j = 0; j <= n; ++j)
    for (unsigned i = 0; i <= n; ++i) io.m_Positions.emplace_back(double(i) / n, double(j) / n, 0.0);
  const unsigned long set = io.CreateUVSet("Default");
  io.m_UVSets[set].m_UVWs = io.m_Positions;
  const auto id = [n](unsigned i, unsigned j) { return j * (n + 1) + i; };
  for (unsigned j = 0; j < n; ++j)
    for (unsigned i = 0; i < n; ++i) {
      for (const auto& tri : {std::array<unsigned, 3>{id(i, j), id(i + 1, j), id(i + 1, j + 1)},
                              std::array<unsigned, 3>{id(i, j), id(i + 1, j + 1), id(i, j + 1)}}) {
        NJIX::CMeshIOBase::CPolygon polygon;
        for (const unsigned v : tri) polygon.push_back(v);
        io.m_Polygons.push_back(polygon);
        io.m_UVSets[set].m_PolyUVWIDs.push_back(polygon);
      }
    }
}

// Per-corner maps as the program keeps them; map m paints every (997 + m)-th corner.
NJIX::CRef CornerMaps(std::size_t corners, int maps) {
  NJIX::CRef properties(NJIX::VT_TABLE);
  for (int m = 0; m < maps; ++m) {
    std::vector<double> data(corners, 0.0);
    for (std::size_t c = 0; c < corners; c += 997 + std::size_t(m)) data[c] = 1.0;
    NJIX::CRef map(NJIX::VT_TABLE);
    map->Add("PrimType", NJIX::CRef("PolygonNode"));
    map->Add("Size", NJIX::CRef(1));
    map->Add("Data", NJIX::CRef(std::move(data)));
    properties->Add("Maps.Weight" + std::to_string(m), map);
  }
  return properties;
}

}

int main(int argc, char** argv) {
  const std::size_t triangles = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int maps = argc > 2 ? std::atoi(argv[2]) : 6;
  const fs::path path = fs::temp_directory_path() / ("talvo_bench_props_" + std::to_string(getpid()) + ".obj");

  NJIX::CMeshIO io;
  FillGrid(io, triangles);
  const std::size_t corners = 3 * io.m_Polygons.size();
  io.m_UVSets[0].m_Properties = CornerMaps(corners, maps);

  auto start = std::chrono::steady_clock::now();
  const int written = io.SaveToObjFile(path.c_str(), 0);
  const double writeSeconds = Seconds(start);
  const double fileMB = double(fs::file_size(path)) / (1024.0 * 1024.0);

  NBenchMemory::ResetPeakResident();
  NJIX::CMeshIO back;
  start = std::chrono::steady_clock::now();
  int read = -1;
  std::string failure;
  try {
    read = back.LoadOBJFile(path.c_str(), NJIX::NGeo::UP_AXIS::y);
  } catch (const NJIX::CEx& e) {
    failure = e.Msg();
  }
  const double readSeconds = Seconds(start);
  const bool same = read == 0 && back.m_UVSets[0].m_Properties &&
                    *back.m_UVSets[0].m_Properties == *io.m_UVSets[0].m_Properties;
  fs::remove(path);

  std::printf("%zu triangles, %d per-corner maps of %zu items (%zu list items, budget %lld)\n",
              io.m_Polygons.size(), maps, corners, std::size_t(maps) * corners, NJIX::CVal::kMaxReadItems);
  std::printf("%-8s %8s %9s %9s\n", "step", "s", "file MB", "peak MB");
  std::printf("%-8s %8.2f %9.1f %9s  code %d\n", "write", writeSeconds, fileMB, "", written);
  std::printf("%-8s %8.2f %9.1f %9.1f  code %d, properties %s%s\n", "read", readSeconds, fileMB,
              NBenchMemory::PeakResidentMiB(), read, same ? "equal" : "DIFFERENT", failure.c_str());
  return same ? 0 : 1;
}
