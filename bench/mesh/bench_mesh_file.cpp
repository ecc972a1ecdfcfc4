// The 3D mesh build of an artist's file, stage by stage, for profiling: the polygon list is read
// once (untimed), then the container import with its repair, the vertex split and the whole-mesh
// build (islands) are timed. Usage: bench_mesh_file <obj file> [repeats]. Columns: fastest and
// median wall seconds, median process CPU seconds.

#include "lib/core/CLibStatus.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/NTopoTools.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace NJIX;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double CpuNow()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void Row(const char* stage, int repeats, const std::function<void()>& step)
{
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int r = 0; r < repeats; ++r) {
    const double start = Now();
    const double startCpu = CpuNow();
    step();
    walls.push_back(Now() - start);
    cpus.push_back(CpuNow() - startCpu);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  std::printf("| %-28s | %8.3f | %8.3f | %8.3f |\n", stage, walls.front(), walls[walls.size() / 2], cpus[cpus.size() / 2]);
}

}

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::printf("usage: bench_mesh_file <obj file> [repeats]\n");
    return 1;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  CMeshIO io;
  io.LoadOBJFile(argv[1], NGeo::UP_AXIS::y);
  std::printf("| %-28s | %8s | %8s | %8s |\n|---|---|---|---|\n", "stage", "fastest", "median", "CPU");
  Row("CMeshUV::Import", repeats, [&] {
    CMeshUV mesh;
    CProgress progress;
    mesh.Import(progress, io.m_Positions, io.m_Polygons);
  });
  Row("CMeshUV::Import + Repair", repeats, [&] {
    CMeshUV mesh;
    CProgress progress;
    mesh.Import(progress, io.m_Positions, io.m_Polygons);
    mesh.Repair();
  });
  Row("CMultiMeshUV::Import", repeats, [&] {
    CMultiMeshUV mesh;
    CProgress progress;
    mesh.Import(progress, io.m_Positions, io.m_Polygons);
  });
  CMultiMeshUV built;
  CProgress progress;
  built.Import(progress, io.m_Positions, io.m_Polygons);
  Row("  CheckTopology(false)", repeats, [&] { built.CheckTopology(false); });
  Row("  CMeshUV::Upgrade (fans)", repeats, [&] { built.CMeshUV::Upgrade(); });
  Row("  fans record by record", repeats, [&] {
    NTopo::Testing::RecordWalks() = true;
    built.CMeshUV::Upgrade();
    NTopo::Testing::RecordWalks() = false;
  });

  // The fast road of a clean file must build the very mesh of the full checks and repair, and the
  // fan sort over plain lists must leave the records of the record walk.
  const auto digest = [&](bool full) {
    NTopo::Testing::FullImportChecks() = full;
    NTopo::Testing::RecordWalks() = full;
    CMeshUV mesh;
    CProgress progress;
    mesh.Import(progress, io.m_Positions, io.m_Polygons);
    mesh.Repair();
    mesh.Upgrade();
    NTopo::Testing::FullImportChecks() = false;
    NTopo::Testing::RecordWalks() = false;
    std::size_t hash = 0;
    const auto mix = [&hash](const std::string& text) { hash = hash * 1000003u ^ std::hash<std::string>()(text); };
    for (unsigned int i = 0; i < mesh.GetVertsNB(); ++i)
      mix(mesh.GetVert(i).GetStrInfos(2));
    for (unsigned int i = 0; i < mesh.GetEdgesNB(); ++i)
      mix(mesh.GetEdge(i).GetStrInfos(2));
    for (unsigned int i = 0; i < mesh.GetTrisNB(); ++i)
      mix(mesh.GetTri(i).GetStrInfos(2));
    for (unsigned int i = 0; i < mesh.GetPolysNB(); ++i)
      mix(mesh.GetPoly(i).GetStrInfos());
    mix(mesh.GetErrors().Msg());
    return hash;
  };
  std::printf("| same records as the full checks | %s |\n", digest(false) == digest(true) ? "yes" : "NO");
  return 0;
}
