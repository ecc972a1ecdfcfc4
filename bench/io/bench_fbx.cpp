// FBX reading and writing speed on the shared big grid (200,000 triangles): the records alone, the
// whole import into a scene, and the export back to a file, against our OBJ reader on the same
// grid written as OBJ. Then a file without a smoothing layer, as other programs write them: the
// shared nefertiti-1m (1.12 M triangles) with one normal per corner and no smoothing groups, so the
// reader works the groups out from the normals; its read and its whole opening (the import task)
// against the same mesh as OBJ. Prints two tables; no Google Benchmark.
// Usage: bench_fbx [file.fbx] [meshes folder] [repeats of the second table].

#include "bench/BenchMemory.h"
#include "bench/BenchMeshes.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/io/CMeshIO.h"
#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxLayerElementNormal.h"
#include "lib/io/fbx/FbxLayerElementUV.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxMesh.h"
#include "lib/io/fbx/FbxNode.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/NFbxBinary.h"

#include "tests/lib/XzFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
  // Whole seconds and nanoseconds join into one number: 2 s and 500,000,000 ns give 2.5.
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The time starts at a huge value so that the first run replaces it under std::min; the peak
// starts at zero for the same reason under std::max.
struct SRun {
  double seconds = 1e30;  // best of the repeats
  double peakMB = 0.0;    // largest growth of the resident size during a run
};

// Calls setup and then step in each repeat, and measures step alone. The time and the peak are
// kept separately, so the two figures may come from different repeats. Only the calling thread's
// processor time is counted.
SRun Measure(int repeats, const std::function<void()>& setup, const std::function<void()>& step) {
  SRun run;
  for (int r = 0; r < repeats; ++r) {
    setup();
    // Created after setup and before step, so memory that setup takes or gives back belongs to the
    // starting level and not to the growth.
    const NBenchMemory::CPeakAboveStart above;
    const double start = ThreadSeconds();
    step();
    run.seconds = std::min(run.seconds, ThreadSeconds() - start);
    run.peakMB = std::max(run.peakMB, above.MiB());
  }
  return run;
}

// Depth-first search: a node's own mesh wins over those below it, and children are tried in order.
// The node must not be null; a tree without a mesh gives null.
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
  // Nine significant digits, where the stream's default of six would round coordinates more
  // coarsely.
  text.precision(9);
  for (int i = 0; i < mesh.GetControlPointsCount(); ++i) {
    const NJIX::FbxVector4 p = mesh.GetControlPointAt(i);
    text << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  }
  // The mesh must have a UV element with an index array, because the faces below look up each
  // corner's UV through it.
  const NJIX::FbxLayerElementUV* uv = mesh.GetElementUV(0);
  for (const NJIX::FbxVector2& t : uv->GetDirectArray().Values())
    text << "vt " << t[0] << ' ' << t[1] << '\n';
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    // OBJ counts from 1, hence the + 1 on both indices. The UV index sits in a flat list over all
    // corners: for a polygon whose corners start at entry 4, corner k = 2 reads entry 6, and a
    // stored 3 is written as 4.
    text << 'f';
    for (int k = 0; k < mesh.GetPolygonSize(p); ++k)
      text << ' ' << mesh.GetPolygonVertex(p, k) + 1 << '/'
           << uv->GetIndexArray().GetAt(mesh.GetPolygonVertexIndex(p) + k) + 1;
    text << '\n';
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything reads it or asks its size.
  std::ofstream(path, std::ios::binary) << text.str();
}

// --- the mesh without smoothing layer

double WallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU seconds of the whole process: the OBJ reader works on several threads.
double ProcessSeconds() {
  timespec now {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Takes a copy, so sorting leaves the caller's list alone. An even count averages the middle two:
// 3, 1, 2, 10 sorts to 1, 2, 3, 10 and gives 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct SMedians {
  double wall = 0.0;    // median wall seconds
  double cpu = 0.0;     // median process CPU seconds
  double peakMB = 0.0;  // largest growth of the resident size during a run
};

// Like Measure, but with medians of wall time and of the process's CPU time, so work on other
// threads counts too. Each median is taken on its own, while the peak is the largest of all
// repeats.
SMedians MeasureMedians(int repeats, const std::function<void()>& setup, const std::function<void()>& step) {
  std::vector<double> walls, cpus;
  SMedians run;
  for (int r = 0; r < repeats; ++r) {
    setup();
    const NBenchMemory::CPeakAboveStart above;
    const double wall = WallNow(), cpu = ProcessSeconds();
    step();
    walls.push_back(WallNow() - wall);
    cpus.push_back(ProcessSeconds() - cpu);
    run.peakMB = std::max(run.peakMB, above.MiB());
  }
  run.wall = Median(walls);
  run.cpu = Median(cpus);
  return run;
}

// The OBJ's mesh as an FBX file the way other programs write one: a normal per corner (the
// area-weighted normal of its point, so the surface is smooth), an edge list, and no smoothing
// layer.
bool WriteFbxWithoutSmoothing(const NJIX::CMeshIO& io, NJIX::FbxManager* manager, const std::string& path) {
  using namespace NJIX;
  // One sum per position, shared by all polygons that touch it; this sharing is what makes the
  // corner normals agree across edges.
  std::vector<CVector3> normals(io.m_Positions.size(), CVector3(0.0, 0.0, 0.0));
  // Each polygon is split as a fan from its first corner: a quad gives corners 0, 1, 2 and 0, 2,
  // 3. A polygon with fewer than three corners adds nothing.
  for (const auto& polygon : io.m_Polygons)
    for (unsigned k = 1; k + 1 < polygon.size(); ++k) {
      const CVector3& a = io.m_Positions[polygon[0]];
      const CVector3& b = io.m_Positions[polygon[k]];
      const CVector3& c = io.m_Positions[polygon[k + 1]];
      const CVector3 u(b.x - a.x, b.y - a.y, b.z - a.z), v(c.x - a.x, c.y - a.y, c.z - a.z);
      // The cross product is left unnormalised because its length is twice the triangle's area,
      // which supplies the weight: u = (2, 0, 0) and v = (0, 3, 0) give (0, 0, 6) for an area of
      // 3.
      const CVector3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
      for (const unsigned id : {polygon[0], polygon[k], polygon[k + 1]})
        normals[id] = CVector3(normals[id].x + n.x, normals[id].y + n.y, normals[id].z + n.z);
    }
  FbxScene* scene = FbxScene::Create(manager, "nosmoothing");
  FbxNode* node = FbxNode::Create(scene, "mesh");
  scene->GetRootNode()->AddChild(node);
  FbxMesh* mesh = FbxMesh::Create(scene, "mesh");
  node->SetNodeAttribute(mesh);
  mesh->InitControlPoints(int(io.m_Positions.size()));
  for (std::size_t i = 0; i < io.m_Positions.size(); ++i) {
    const CVector3& p = io.m_Positions[i];
    mesh->SetControlPointAt(FbxVector4(p.x, p.y, p.z, 1.0), int(i));
  }
  FbxLayerElementNormal* element = mesh->CreateElementNormal();
  // One normal per polygon corner, stored directly without an index list. The normals must
  // therefore be added in exactly the order of the corners, which the loop below does by pairing
  // each AddPolygon with one Add.
  element->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  element->SetReferenceMode(FbxLayerElement::eDirect);
  for (const auto& polygon : io.m_Polygons) {
    mesh->BeginPolygon();
    for (const unsigned id : polygon) {
      mesh->AddPolygon(int(id));
      const CVector3& n = normals[id];
      const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      // A point used by no polygon, or whose triangles cancel out, has a zero sum; it keeps a zero
      // normal instead of dividing by zero.
      const double scale = length > 0.0 ? 1.0 / length : 0.0;
      element->GetDirectArray().Add(FbxVector4(n.x * scale, n.y * scale, n.z * scale, 0.0));
    }
    mesh->EndPolygon();
  }
  // The edges come from the polygons, so this follows the last EndPolygon.
  mesh->BuildMeshEdgeArray();
  FbxExporter* exporter = FbxExporter::Create(manager, "");
  // Export runs only if Initialize succeeded. The exporter and the scene are destroyed either way;
  // the manager stays with the caller.
  const bool written = exporter->Initialize(path) && exporter->Export(scene);
  exporter->Destroy();
  scene->Destroy();
  return written;
}

// Unpacks the OBJ, makes the FBX from it, then times reading and opening both. When an input
// cannot be made, it prints a line and returns, so the first table still stands.
void BenchWithoutSmoothing(const fs::path& meshes, const fs::path& work, int repeats) {
  const fs::path source = meshes / "nefertiti-1m.obj.xz";
  const std::string objPath = (work / "nefertiti.obj").string(), fbxPath = (work / "nefertiti.fbx").string();
  if (!fs::exists(source) || !NXzFiles::Decompress(source, objPath)) {
    std::printf("\n%s is absent: no table for a file without smoothing layer\n", source.c_str());
    return;
  }
  {
    // The inner scope frees this mesh before the measurements start.
    NJIX::CMeshIO io;
    // Uses the mesh reader's own manager, since main has already destroyed its own by the time it
    // calls this function.
    if (io.LoadOBJFile(objPath.c_str(), NJIX::NGeo::UP_AXIS::y) != 0 ||
        !WriteFbxWithoutSmoothing(io, NJIX::CMeshIO::GetFbxManager(), fbxPath)) {
      std::printf("\ncannot make %s\n", fbxPath.c_str());
      return;
    }
  }
  std::printf("\nnefertiti-1m without smoothing layer: FBX %.1f MB, OBJ %.1f MB, %d repeats (medians)\n",
              double(fs::file_size(fbxPath)) / 1048576.0, double(fs::file_size(objPath)) / 1048576.0, repeats);
  std::printf("| %-34s | %8s | %8s | %9s | %7s |\n|%s|%s|%s|%s|%s|\n", "step", "wall s", "CPU s", "peak MiB", "vs OBJ",
              std::string(36, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
              std::string(11, '-').c_str(), std::string(9, '-').c_str());
  // The ratio is of wall times; an OBJ row is passed as its own base and shows 1.00x.
  const auto row = [](const char* step, const SMedians& run, const SMedians& obj) {
    std::printf("| %-34s | %8.3f | %8.3f | %9.0f | %6.2fx |\n", step, run.wall, run.cpu, run.peakMB, run.wall / obj.wall);
  };
  std::unique_ptr<NJIX::CMeshIO> io;
  int objCode = 0, fbxCode = 0;
  // Each repeat reads into a new object. Replacing the old one happens in setup, so freeing the
  // previous mesh is not timed.
  const SMedians objRead = MeasureMedians(repeats, [&] { io = std::make_unique<NJIX::CMeshIO>(); },
                                          [&] { objCode = io->LoadOBJFile(objPath.c_str(), NJIX::NGeo::UP_AXIS::y); });
  const SMedians fbxRead = MeasureMedians(repeats, [&] { io = std::make_unique<NJIX::CMeshIO>(); },
                                          [&] { fbxCode = io->LoadFBXFile(fbxPath, false); });
  // Taken from the last FBX read, before the object is released; the release also keeps that mesh
  // out of memory while the import task is measured.
  const std::size_t groups = io->m_SmoothingGroups.size();
  io.reset();
  row("OBJ read (LoadOBJFile)", objRead, objRead);
  row("FBX read (LoadFBXFile)", fbxRead, objRead);
  std::unique_ptr<NJIX::CTalvoUV> library;
  // Opens one path repeatedly through the import task, each time in a new library. The library is
  // declared outside so that the old one is torn down in the untimed setup. Parameters are built
  // once and shared by the repeats.
  const auto open = [&](const std::string& path) {
    NJIX::CRef params(NJIX::VT_TABLE);
    params->Add("File.Path", NJIX::CRef(path));
    params->Add("File.XYZUVW", NJIX::CRef(true));
    params->Add("File.UVWProps", NJIX::CRef(true));
    params->Add("File.ImportGroups", NJIX::CRef(true));
    return MeasureMedians(repeats, [&] { library = NBenchMeshes::NewLibrary(); }, [&] {
      NJIX::CDataRepport report;
      const NJIX::CRef out = library->Do(NJIX::CRef(new NJIX::CTaskImport(params)), report);
      if (NJIX::CTalvoUV::HasError(out))
        std::printf("open failed: %s\n", NJIX::CTalvoUV::GetErrorString(out).c_str());
    });
  };
  const SMedians objOpen = open(objPath);
  const SMedians fbxOpen = open(fbxPath);
  row("OBJ open (import task)", objOpen, objOpen);
  row("FBX open (import task)", fbxOpen, objOpen);
  std::printf("read codes OBJ %d, FBX %d; smoothing entries per polygon %zu\n", objCode, fbxCode, groups);
}

} // namespace

int main(int argc, char** argv) {
  const fs::path input = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "fbx" / "big_grid.fbx";
  if (!fs::exists(input)) {
    std::printf("%s not found\n", input.c_str());
    return 1;
  }
  // The process id keeps two benchmarks running at once from writing into the same folder.
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_fbx_" + std::to_string(getpid()));
  fs::create_directories(work);
  constexpr int kRepeats = 7;

  std::ifstream file(input, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  // The whole file is held in memory so that the records row measures parsing without file
  // reading.
  const std::string bytes = buffer.str();

  NJIX::FbxManager* manager = NJIX::FbxManager::Create();
  NJIX::FbxScene* scene = NJIX::FbxScene::Create(manager, "bench");
  // Serves both as the first load and as the timed step. Every call makes its own importer but
  // loads into the same scene.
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
  // A polygon of n corners counts as n - 2 triangles, so a quad counts 2; the clamp keeps a
  // polygon with fewer than three corners from subtracting.
  for (int p = 0; p < mesh->GetPolygonCount(); ++p)
    triangles += std::size_t(std::max(0, mesh->GetPolygonSize(p) - 2));
  const double mTris = double(triangles) / 1e6;
  const std::string objPath = (work / "grid.obj").string();
  // The mesh pointer is last used here, before the timed imports load into its scene again.
  WriteObj(*mesh, objPath);

  NJIX::CMeshIO io;
  int code = 0;
  // The previous mesh is freed in setup, so each read starts from an empty object.
  const SRun obj = Measure(kRepeats, [&] { io.FreeData(); },
                           [&] { code = io.LoadOBJFile(objPath.c_str(), NJIX::NGeo::UP_AXIS::y); });
  const SRun records = Measure(kRepeats, [] {}, [&] { NJIX::NFbxBinary::Read(bytes); });
  const SRun read = Measure(kRepeats, [] {}, import);
  const std::string outPath = (work / "out.fbx").string();
  // Exports the scene as the last timed import left it, to the same path each time.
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
  const fs::path meshes = argc > 2 ? fs::path(argv[2]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  // The third argument is held to at least 1, so text that is not a number, which atoi reads as 0,
  // still gives one repeat.
  BenchWithoutSmoothing(meshes, work, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
  // Removed only now because both tables keep their files in this folder.
  fs::remove_all(work);
  return 0;
}
