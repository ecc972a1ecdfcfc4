// FBX reading and writing speed on the shared big grid (200,000 triangles): the records alone, the
// whole import into a scene, and the export back to a file, against our OBJ reader on the same
// grid written as OBJ. Prints one table; no Google Benchmark. Usage: bench_fbx [file.fbx].

#include "bench/BenchMemory.h"
#include "lib/io/CMeshIO.h"
#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxLayerElementUV.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxMesh.h"
#include "lib/io/fbx/FbxNode.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/NFbxBinary.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Processor time of this thread, so waiting for a core on a busy machine does not count.
double ThreadSeconds() {
  timespec now {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

struct SRun {
  double seconds = 1e30;  // best of the repeats
  double peakMB = 0.0;    // largest growth of the resident size during a run
};

SRun Measure(int repeats, const std::function<void()>& setup, const std::function<void()>& step) {
  SRun run;
  for (int r = 0; r < repeats; ++r) {
    setup();
    NBenchMemory::ResetPeakResident();
    const long baseKB = NBenchMemory::StatusKB("VmRSS:");
    const double start = ThreadSeconds();
    step();
    run.seconds = std::min(run.seconds, ThreadSeconds() - start);
    run.peakMB = std::max(run.peakMB, double(NBenchMemory::StatusKB("VmHWM:") - baseKB) / 1024.0);
  }
  return run;
}

const NJIX::FbxMesh* FirstMesh(const NJIX::FbxNode* node) {
  if (const NJIX::FbxMesh* mesh = node->GetMesh())
    return mesh;
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (const NJIX::FbxMesh* mesh = FirstMesh(node->GetChild(i)))
      return mesh;
  return nullptr;
}

// The mesh as OBJ positions, UVs and faces (v/vt), for the OBJ reader to read the same grid.
void WriteObj(const NJIX::FbxMesh& mesh, const std::string& path) {
  std::ostringstream text;
  text.precision(9);
  for (int i = 0; i < mesh.GetControlPointsCount(); ++i) {
    const NJIX::FbxVector4 p = mesh.GetControlPointAt(i);
    text << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  }
  const NJIX::FbxLayerElementUV* uv = mesh.GetElementUV(0);
  for (const NJIX::FbxVector2& t : uv->GetDirectArray().Values())
    text << "vt " << t[0] << ' ' << t[1] << '\n';
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    text << 'f';
    for (int k = 0; k < mesh.GetPolygonSize(p); ++k)
      text << ' ' << mesh.GetPolygonVertex(p, k) + 1 << '/'
           << uv->GetIndexArray().GetAt(mesh.GetPolygonVertexIndex(p) + k) + 1;
    text << '\n';
  }
  std::ofstream(path, std::ios::binary) << text.str();
}

} // namespace

int main(int argc, char** argv) {
  const fs::path input = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx" / "big_grid.fbx";
  if (!fs::exists(input)) {
    std::printf("%s not found\n", input.c_str());
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_fbx_" + std::to_string(getpid()));
  fs::create_directories(work);
  constexpr int kRepeats = 7;

  std::ifstream file(input, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string bytes = buffer.str();

  NJIX::FbxManager* manager = NJIX::FbxManager::Create();
  NJIX::FbxScene* scene = NJIX::FbxScene::Create(manager, "bench");
  const auto import = [&] {
    NJIX::FbxImporter* importer = NJIX::FbxImporter::Create(manager, "");
    if (!importer->Initialize(input.string()) || !importer->Import(scene))
      std::printf("import failed: %s\n", importer->GetStatus().GetErrorString().c_str());
    importer->Destroy();
  };
  import();
  const NJIX::FbxMesh* mesh = FirstMesh(scene->GetRootNode());
  if (!mesh) {
    std::printf("no mesh in %s\n", input.c_str());
    return 1;
  }
  std::size_t triangles = 0;
  for (int p = 0; p < mesh->GetPolygonCount(); ++p)
    triangles += std::size_t(std::max(0, mesh->GetPolygonSize(p) - 2));
  const double mTris = double(triangles) / 1e6;
  const std::string objPath = (work / "grid.obj").string();
  WriteObj(*mesh, objPath);

  NJIX::CMeshIO io;
  int code = 0;
  const SRun obj = Measure(kRepeats, [&] { io.FreeData(); },
                           [&] { code = io.LoadOBJFile(objPath.c_str(), NJIX::NGeo::UP_AXIS::y); });
  const SRun records = Measure(kRepeats, [] {}, [&] { NJIX::NFbxBinary::Read(bytes); });
  const SRun read = Measure(kRepeats, [] {}, import);
  const std::string outPath = (work / "out.fbx").string();
  const SRun write = Measure(kRepeats, [] {}, [&] {
    NJIX::FbxExporter* exporter = NJIX::FbxExporter::Create(manager, "");
    if (!exporter->Initialize(outPath) || !exporter->Export(scene))
      std::printf("export failed: %s\n", exporter->GetStatus().GetErrorString().c_str());
    exporter->Destroy();
  });

  std::printf("%zu triangles, FBX %.1f MB, OBJ %.1f MB (OBJ read code %d)\n", triangles,
              double(bytes.size()) / 1048576.0, double(fs::file_size(objPath)) / 1048576.0, code);
  std::printf("%-28s %8s %10s %9s %9s\n", "step", "cpu s", "s/M tris", "peak MB", "vs OBJ");
  const auto row = [&](const char* step, const SRun& run) {
    std::printf("%-28s %8.3f %10.3f %9.1f %8.2fx\n", step, run.seconds, run.seconds / mTris, run.peakMB,
                run.seconds / obj.seconds);
  };
  row("OBJ read (same grid)", obj);
  row("FBX records (in memory)", records);
  row("FBX import (file to scene)", read);
  row("FBX export (scene to file)", write);
  manager->Destroy();
  fs::remove_all(work);
  return 0;
}
