// Opening and saving an artist's mesh through the import and export tasks, stage by stage: the OBJ
// read, the 3D mesh, the UV-set mesh (seams cut, twins linked), then the whole import task (read,
// 3D mesh, UV-set mesh, islands, group tree) and the export task writing it back as OBJ. Prints one
// table per mesh (columns below).
//
// Inputs: the shared test meshes nefertiti-1m.obj.xz (no seams), seamed/nefertiti-1m.obj.xz
// and the small seamed/skull.obj.xz (its repair splits points where islands touch),
// decompressed once into a temporary folder before anything is timed. Columns: fastest and median
// wall seconds, median CPU seconds of the process (all threads), peak resident growth. Usage:
// bench_import_export [meshes folder] [repeats] [folder keeping the exported files, to compare
// the bytes of two builds].

#include "bench/BenchMemory.h"
#include "lib/core/TaskConstants.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "tests/lib/XzFiles.h"
#include "bench/BenchMeshes.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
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

struct SRun {
  double seconds = 1e30;
  double median = 0.0;
  double cpu = 0.0;
  double peakMB = 0.0;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the whole process (all threads): on a shared machine the steadier figure.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Fastest and median wall time and median process CPU time of `repeats` runs of step (setup
// before each, untimed), and the largest peak growth.
SRun Measure(int repeats, const std::function<void()>& setup, const std::function<void()>& step) {
  SRun run;
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int r = 0; r < repeats; ++r) {
    setup();
    const NBenchMemory::CPeakAboveStart above;
    const double start = Now();
    const double startCpu = CpuNow();
    step();
    const double seconds = Now() - start;
    cpus.push_back(CpuNow() - startCpu);
    walls.push_back(seconds);
    run.seconds = std::min(run.seconds, seconds);
    run.peakMB = std::max(run.peakMB, above.MiB());
  }
  run.median = Median(walls);
  run.cpu = Median(cpus);
  return run;
}

CRef ImportParams(const std::string& path) {
  CRef params(VT_TABLE);
  params->Add("File.Path", CRef(path));
  params->Add("File.XYZUVW", CRef(true));
  params->Add("File.UVWProps", CRef(true));
  params->Add("File.ImportGroups", CRef(true));
  return params;
}

// What the library keeps once the import task is done, by owner, in MiB from the element counts
// and record sizes: the file's data kept for saving and scripts, and the library mesh's records.
void KeptMemory(const CTalvoUV& library) {
  constexpr double kMiB = 1024.0 * 1024.0;
  const CMeshIO& io = library.GetMeshIO();
  using CPolygon = CMeshIOBase::CPolygon;
  double file = double(io.m_Positions.size() + io.m_Normals.size()) * sizeof(CVector3) +
                double(io.m_Polygons.size() + io.m_NormalPolygons.size()) * sizeof(CPolygon);
  std::printf("|   kept after the import task: the file's %zu positions, %zu normals, %zu polygons, %zu normal polygons",
              io.m_Positions.size(), io.m_Normals.size(), io.m_Polygons.size(), io.m_NormalPolygons.size());
  for (const auto& set : io.m_UVSets) {
    file += double(set.m_UVWs.size()) * sizeof(CVector3) + double(set.m_PolyUVWIDs.size()) * sizeof(CPolygon) +
            double(set.m_UVWOfPosition.size()) * sizeof(unsigned);
    std::printf(", set '%s' %zu UVWs %zu polygons%s", set.m_Name.c_str(), set.m_UVWs.size(), set.m_PolyUVWIDs.size(),
                set.m_UVWOfPosition.empty() ? "" : " (following the positions)");
  }
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  const double records = double(mesh.GetVertsNB()) * sizeof(CVertexUV) + double(mesh.GetEdgesNB()) * sizeof(CEdgeUV) +
                         double(mesh.GetTrisNB()) * sizeof(CTriUV) + double(mesh.GetPolysNB()) * sizeof(CPolyUV);
  std::printf(": %.0f MiB\n|   the mesh's records: %.0f MiB (vertex %zu B, edge %zu B, triangle %zu B, polygon %zu B)\n",
              file / kMiB, records / kMiB, sizeof(CVertexUV), sizeof(CEdgeUV), sizeof(CTriUV), sizeof(CPolyUV));
}

void Row(const char* stage, const SRun& run) {
  std::printf("| %-48s | %8.3f | %8.3f | %8.3f | %8.0f |\n", stage, run.seconds, run.median, run.cpu, run.peakMB);
}

void BenchMesh(const std::string& title, const std::string& path, int repeats, const std::string& kept) {
  const std::string column(10, '-');
  std::printf("\n%s\n\n| %-48s | %8s | %8s | %8s | %8s |\n|%s|%s|%s|%s|%s|\n", title.c_str(), "stage", "fastest",
              "median", "CPU", "peak MiB", std::string(50, '-').c_str(), column.c_str(), column.c_str(),
              column.c_str(), column.c_str());
  std::unique_ptr<CTalvoUV> library;
  std::unique_ptr<CMeshIO> io;
  CRef mesh3D;
  CRef meshUV;
  CRef params = ImportParams(path);
  std::unique_ptr<CTaskImport> task;

  Row("OBJ read", Measure(repeats, [&] { io = std::make_unique<CMeshIO>(); },
                          [&] { io->LoadOBJFile(path.c_str(), NGeo::UP_AXIS::y); }));
  library = NBenchMeshes::NewLibrary();
  task = std::make_unique<CTaskImport>(params);
  task->SetOutput(CRef(VT_TABLE));
  Row("3D mesh (import, repair, islands)", Measure(repeats, [&] { mesh3D = CRef(); }, [&] {
        mesh3D = CTaskImport::BuildMeshFromMeshIO(*library, *io, task->GetParams(), task->GetOutput());
      }));
  Row("UV-set mesh (clone, seams, UVs, twins, islands)", Measure(repeats, [&] { meshUV = CRef(); }, [&] {
        meshUV = task->BuildMeshFromMeshIOUVSet(*library, *io, dynamic_cast<CMultiMeshUV&>(*mesh3D), 0);
      }));
  std::printf("|   islands: 3D %u, UV %u\n", dynamic_cast<CMultiMeshUV&>(*mesh3D).GetSubMeshsNB(),
              dynamic_cast<CMultiMeshUV&>(*meshUV).GetSubMeshsNB());
  mesh3D = CRef();
  meshUV = CRef();
  io.reset();
  task.reset();

  Row("import task (whole)", Measure(repeats, [&] { library = NBenchMeshes::NewLibrary(); }, [&] {
        CDataRepport report;
        library->Do(CRef(new CTaskImport(params)), report);
      }));
  KeptMemory(*library);
  const std::string out = (fs::temp_directory_path() / ("talvo_bench_export_" + std::to_string(getpid()) + ".obj")).string();
  CRef exportParams(VT_TABLE);
  exportParams->Add("File.Path", CRef(out));
  exportParams->Add("File.UVWProps", CRef(true));
  Row("export task (OBJ with island data)", Measure(repeats, [] {}, [&] {
        CDataRepport report;
        library->Do(CRef(new CTaskExport(exportParams)), report);
      }));
  std::error_code ignored;
  if (!kept.empty()) {
    std::string name = title.substr(0, title.find(' '));
    std::replace(name.begin(), name.end(), '/', '-');
    fs::copy_file(out, fs::path(kept) / (name + "-export.obj"), fs::copy_options::overwrite_existing, ignored);
  }
  fs::remove(out, ignored);
}

// The mesh decompressed into the temporary folder; empty when the source is absent.
std::string Decompress(const fs::path& source, const std::string& name) {
  if (!fs::exists(source)) return {};
  const std::string target = (fs::temp_directory_path() / ("talvo_bench_" + std::to_string(getpid()) + "_" + name)).string();
  if (!NXzFiles::Decompress(source, target)) return {};
  return target;
}

}

int main(int argc, char** argv) {
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  if (argc <= 1 && !fs::exists(folder)) folder = fs::path(TALVO_SOURCE_DIR) / ".." / ".." / "shared" / "meshes";
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string kept = argc > 3 ? argv[3] : "";
  const struct {
    const char* title;
    fs::path source;
    const char* name;
  } meshes[] = {{"nefertiti-1m (no seams)", folder / "nefertiti-1m.obj.xz", "nefertiti.obj"},
                {"seamed/nefertiti-1m", folder / "seamed" / "nefertiti-1m.obj.xz", "nefertiti-seamed.obj"},
                {"seamed/skull", folder / "seamed" / "skull.obj.xz", "skull-seamed.obj"}};
  for (const auto& mesh : meshes) {
    const std::string path = Decompress(mesh.source, mesh.name);
    if (path.empty()) {
      std::printf("%s: %s is absent\n", mesh.title, mesh.source.c_str());
      continue;
    }
    BenchMesh(mesh.title, path, repeats, kept);
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return 0;
}
