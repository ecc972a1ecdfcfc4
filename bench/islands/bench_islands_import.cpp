// The island layer's share of opening an artist's mesh, stage by stage, on the real files: the 3D
// mesh of nefertiti-1m (one island) and the UV-set mesh of seamed/nefertiti-1m (1,128 islands).
// Each mesh is read and built once (the OBJ decompressed into a temporary folder first), then every
// stage runs again on it: the whole island rebuild (Upgrade: flood fill, island records and maps,
// topology check, fan sort, symmetry bits), the flood fill alone, the symmetry bits alone, the
// import's UV translation of every island and the refresh of the islands' UV areas after a move.
//
// Columns: fastest and median wall seconds, median CPU seconds of the process (all threads), peak
// resident growth. Usage: bench_islands_import [meshes folder] [repeats].

#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "lib/core/CTransform.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "bench/BenchMeshes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace NJIX;

double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuNow()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void Row(const char* stage, int repeats, const std::function<void()>& step)
{
  std::vector<double> walls;
  std::vector<double> cpus;
  double peakMB = 0.0;
  for (int r = 0; r < repeats; ++r) {
    const NBenchMemory::CPeakAboveStart above;
    const double start = Now();
    const double startCpu = CpuNow();
    step();
    walls.push_back(Now() - start);
    cpus.push_back(CpuNow() - startCpu);
    peakMB = std::max(peakMB, above.MiB());
  }
  std::printf("| %-40s | %8.3f | %8.3f | %8.3f | %8.0f |\n", stage, *std::min_element(walls.begin(), walls.end()),
              Median(walls), Median(cpus), peakMB);
}

void Stages(const std::string& title, CMultiMeshUV& mesh, int repeats)
{
  std::printf("\n%s: %u triangles, %u islands\n\n| %-40s | %8s | %8s | %8s | %8s |\n|%s|%s|%s|%s|%s|\n", title.c_str(),
              mesh.GetTrisNB(), mesh.GetSubMeshsNB(), "stage", "fastest", "median", "CPU", "peak MiB",
              std::string(42, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str());
  Row("island rebuild (Upgrade)", repeats, [&] { mesh.Upgrade(false); });
  Row("flood fill (UpdateTriGroupIDs)", repeats, [&] { mesh.UpdateTriGroupIDs(); });
  // Back to the groups the islands were built from.
  mesh.Upgrade(false);
  Row("symmetry bits (UpdatePropertyFlags)", repeats, [&] { mesh.SetAs<CDataSym>("DataSym").UpdatePropertyFlags(); });
  Row("UV translation of every island", repeats, [&] { mesh.Transform(CTransform2(CVector2(0.0, 0.0))); });
  Row("UV areas of every island (AreaUV)", repeats, [&] {
    mesh.IncrementUVCoords();
    for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id)
      (void)std::as_const(mesh).GetSubMesh(id).GetDouble("AreaUV");
  });
}

std::string Decompress(const fs::path& source, const std::string& name)
{
  if (!fs::exists(source))
    return {};
  const std::string target =
    (fs::temp_directory_path() / ("talvo_bench_islands_" + std::to_string(getpid()) + "_" + name)).string();
  if (!NBenchFiles::Decompress(source, target))
    return {};
  return target;
}

CRef ImportParams(const std::string& path)
{
  CRef params(VT_TABLE);
  params->Add("File.Path", CRef(path));
  params->Add("File.XYZUVW", CRef(true));
  return params;
}

void BenchFile(const fs::path& source, const std::string& name, bool uvSet, int repeats)
{
  const std::string path = Decompress(source, name);
  if (path.empty()) {
    std::printf("%s is absent\n", source.c_str());
    return;
  }
  std::unique_ptr<CTalvoUV> library = NBenchMeshes::NewLibrary();
  CMeshIO io;
  io.LoadOBJFile(path.c_str(), NGeo::UP_AXIS::y);
  CTaskImport task(ImportParams(path));
  task.SetOutput(CRef(VT_TABLE));
  CRef mesh3D = CTaskImport::BuildMeshFromMeshIO(*library, io, task.GetParams(), task.GetOutput());
  CRef mesh = uvSet ? task.BuildMeshFromMeshIOUVSet(*library, io, dynamic_cast<CMultiMeshUV&>(*mesh3D), 0) : mesh3D;
  Stages(fs::path(source).filename().string() + (uvSet ? " (UV-set mesh)" : " (3D mesh)"),
         dynamic_cast<CMultiMeshUV&>(*mesh), repeats);
  std::error_code ignored;
  fs::remove(path, ignored);
}

}

int main(int argc, char** argv)
{
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  if (argc <= 1 && !fs::exists(folder))
    folder = fs::path(TALVO_SOURCE_DIR) / ".." / ".." / "shared" / "meshes";
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  BenchFile(folder / "nefertiti-1m.obj.xz", "nefertiti.obj", false, repeats);
  BenchFile(folder / "seamed" / "nefertiti-1m.obj.xz", "nefertiti-seamed.obj", true, repeats);
  return 0;
}
