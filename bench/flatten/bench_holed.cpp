// Angle layouts of the islands with holes of a seamed mesh, before any keeper or optimisation:
// the layout of the island's own angles, then after 5, 10 and 40 free isometric iterations
// (NHoledLayout::Relax): stretch, flipped and overlapping triangles, seconds.
//
//   bench_holed [seamed mesh .obj.xz] [smallest island, triangles]
//
// HOLED_PPM=<folder> draws each layout into <folder>/<island>_<stage>.ppm (overlapping triangles
// red, border edges black). HOLED_TASK=1 instead runs the unfold task on each island (2: with its
// isometric finish). HOLED_INJ=<steps> adds the crushed-layout relax (NInjectiveRelax) from the
// angle layout with its flips laid out again; HOLED_BIJ=<steps> the same relax from the filled
// copy's convex start with border crossings refused (a layout without overlap, and its stretch);
// HOLED_BARRIER=<steps> the relax with the border barrier (NInjectiveRelax::MinimiseBijective)
// from that start. HOLED_ALL=1 takes the islands without holes too; HOLED_IDS=<id,id,...> only
// the islands named (with or without holes).

#include "bench/BenchFiles.h"
#include "lib/core/CLibStatus.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsUnfold.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace NJIX;
namespace fs = std::filesystem;

namespace {

int OwnLayout(const CSubMesh& island, const CTaskUnfoldParams& params, CFVector& x)
{
  CFVector angles;
  CABF::ComputeAngles(island, params.GetDouble("MinAngle"), angles, unsigned(params.GetInt("PreIterations")));
  CCtMan ct;
  ct.Collect(island, CDataSym::Is3DGeometricalySymmetric(island), "", PRIMTYPE_DEFAULT, true, 1.0);
  ct.Regularize(1e-6, 0, false);
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(island, params.GetDouble("MinAngle"), angles, M, rhs);
  x = CIsomap::GetPositions(island);
  return NPositionSolve::Solve(M, rhs, ct, x);
}

// Draws the triangles of x into a PPM picture: island edges grey, border edges black, the
// triangles that overlap others red (diagnosis).
void Draw(const CSubMesh& island, const CFVector& x, const std::vector<unsigned int>& overlapping, const std::string& path)
{
  const int size = 1400;
  double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    minU = std::min(minU, x[2 * v]);
    maxU = std::max(maxU, x[2 * v]);
    minV = std::min(minV, x[2 * v + 1]);
    maxV = std::max(maxV, x[2 * v + 1]);
  }
  const double scale = (size - 20) / std::max(maxU - minU, maxV - minV);
  std::vector<unsigned char> image(3 * size * size, 255);
  const auto plot = [&](double u, double v, unsigned char r, unsigned char g, unsigned char b) {
    const int i = int(10 + (u - minU) * scale), j = int(size - 10 - (v - minV) * scale);
    if (i < 0 || j < 0 || i >= size || j >= size)
      return;
    unsigned char* p = &image[3 * (std::size_t(j) * size + i)];
    p[0] = r; p[1] = g; p[2] = b;
  };
  const auto line = [&](unsigned int a, unsigned int c, unsigned char r, unsigned char g, unsigned char b) {
    const double du = x[2 * c] - x[2 * a], dv = x[2 * c + 1] - x[2 * a + 1];
    const int steps = 2 + int(std::hypot(du, dv) * scale);
    for (int k = 0; k <= steps; ++k)
      plot(x[2 * a] + du * k / steps, x[2 * a + 1] + dv * k / steps, r, g, b);
  };
  std::vector<bool> red(island.GetTrisNB(), false);
  for (const unsigned int t : overlapping)
    if (t < red.size())
      red[t] = true;
  for (int pass = 0; pass < 2; ++pass)
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
      const CTriUV& tri = island.GetTri(t);
      for (unsigned int c = 0; c < 3; ++c) {
        const unsigned int a = island.GetVertSubIDFromGlobID(tri.GetVertID(c));
        const unsigned int b = island.GetVertSubIDFromGlobID(tri.GetVertID((c + 1) % 3));
        const bool border = !island.IsInteriorVertex(a) && !island.IsInteriorVertex(b);
        if (pass == 0 && !border)
          red[t] ? line(a, b, 255, 120, 120) : line(a, b, 200, 200, 200);
        if (pass == 1 && border)
          line(a, b, 0, 0, 0);
      }
    }
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "P6 %d %d 255\n", size, size);
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
}

void Report(const char* what, const CSubMesh& island, CFVector& x, int code, double seconds)
{
  // Overlaps are measured on the island's UVs.
  std::vector<CVector3> keep(island.GetVertsNB());
  auto& edit = const_cast<CSubMesh&>(island);
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    keep[v] = island.GetVert(v).GetUVW();
    edit.GetVert(v).SetUVWNoVersionIncrement(x[2 * v], x[2 * v + 1], 0.0);
  }
  edit.IncUVCoordsVers();
  const auto overlapList = NGeoTopo::MeshTools::TriOverlaps(island, false, 64);
  const std::size_t overlaps = overlapList.size();
  if (const char* folder = std::getenv("HOLED_PPM")) {
    std::vector<unsigned int> ids;
    for (const auto t : overlapList)
      ids.push_back(island.GetTriSubIDFromGlobID(unsigned(t)));
    Draw(island, x, ids, std::string(folder) + "/" + std::to_string(island.GetID()) + "_" + what + ".ppm");
  }
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    edit.GetVert(v).SetUVWNoVersionIncrement(keep[v].x, keep[v].y, keep[v].z);
  edit.IncUVCoordsVers();
  std::printf("    %-10s code %d L2 %8.4g flips %5u overlapping %6zu  %.2f s\n", what, code, CIsomap::L2Stretch(island, x),
              CIsomap::FlippedNB(island, x), overlaps, seconds);
}

}

int main(int argc, char** argv)
{
  const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes" / "seamed" / "skull.obj.xz";
  const unsigned int smallest = argc > 2 ? unsigned(std::stoul(argv[2])) : 300;
  const fs::path obj = fs::temp_directory_path() / ("talvo_bench_holed_" + std::to_string(getpid()) + ".obj");
  if (!NBenchFiles::Decompress(source, obj))
    return 1;
  CMeshIO io;
  if (io.LoadOBJFile(obj.c_str(), NGeo::UP_AXIS::y) != 0 || io.GetUVSetsNB() == 0)
    return 1;
  fs::remove(obj);
  CTalvoUV library;
  CDataRepport report;
  library.Do(CRef(new CTaskInit(CRef(VT_TABLE))), report);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const CMeshIOBase::CUVSet& set = io.GetUVSet(0);
  {
    CProgress progress;
    mesh.Import(progress, io.GetXYZForPolygonUVWs(0), set.m_PolyUVWIDs);
  }
  for (unsigned int v = 0; v < mesh.GetVertsNB() && v < set.m_UVWs.size(); ++v)
    mesh.GetVert(v).SetUVWNoVersionIncrement(set.m_UVWs[v].x, set.m_UVWs[v].y, 0.0);
  mesh.IncrementUVCoords();
  const CTaskUnfoldParams params(VP_ADDDEFAULT);
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    CSubMesh& island = mesh.GetSubMesh(i);
    const std::size_t loops = island.GetStartFrontierEdgeSubIDs().size();
    if (const char* ids = std::getenv("HOLED_IDS")) {
      const std::string list = "," + std::string(ids) + ",";
      if (list.find("," + std::to_string(i) + ",") == std::string::npos)
        continue;
    } else if ((loops < 2 && std::getenv("HOLED_ALL") == nullptr) || island.GetTrisNB() < smallest)
      continue;
    std::printf("island %u: %u tris %u verts %zu loops\n", i, island.GetTrisNB(), island.GetVertsNB(), loops);
    if (std::getenv("HOLED_TASK") != nullptr) {
      CRef params(VT_TABLE);
      params->Add("TriangleFlips", CRef(true));
      params->Add("BorderIntersections", CRef(true));
      params->Add("DisableOptimize", CRef(std::string(std::getenv("HOLED_TASK")) == "1"));
      params->Add("IDs", CRef(std::vector<int>{int(i)}));
      const auto start = std::chrono::steady_clock::now();
      CTaskUnfold::Testing::ResetCounters();
      library.Do(CRef(new CTaskUnfold(params)), report);
      std::printf("    stages: filled copy %.2f s, angles %.2f s, positions %.2f s, convex start %.2f s, keeper and "
                  "crushed-layout relax %.2f s, isometric finish %.2f s\n",
                  CTaskUnfold::Testing::StageSeconds(0), CTaskUnfold::Testing::StageSeconds(1),
                  CTaskUnfold::Testing::StageSeconds(2) - CTaskUnfold::Testing::StageSeconds(3),
                  CTaskUnfold::Testing::StageSeconds(3), CTaskUnfold::Testing::StageSeconds(4),
                  CTaskUnfold::Testing::StageSeconds(5));
      CFVector y = CIsomap::GetPositions(island);
      Report("task", island, y, 0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      continue;
    }
    CFVector x;
    auto start = std::chrono::steady_clock::now();
    int code = OwnLayout(island, params, x);
    Report("own", island, x, code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The filled copy's convex layout, which the overlap-free relaxes start from.
    const auto convexStart = [&] {
      CProgress progress;
      CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress, island, true, {"Density"});
      const CSubMesh& copy = dynamic_cast<CMultiMeshUV&>(*filled).GetSubMesh(0);
      CFVector y;
      CTaskUnfold::ConvexSolution(copy, y);
      Report("convex", island, y, code, 0.0);
      return y;
    };
    if (std::getenv("HOLED_INJ") != nullptr) {
      CFVector y = x;
      CTaskUnfold::UntangleFlips(island, y);
      Report("untangled", island, y, code, 0.0);
      start = std::chrono::steady_clock::now();
      const unsigned int steps = NInjectiveRelax::Minimise(island, y, unsigned(std::atoi(std::getenv("HOLED_INJ"))),
                                                           std::getenv("HOLED_BORDER") != nullptr);
      std::printf("    %u steps\n", steps);
      Report("injective", island, y, code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (std::getenv("HOLED_BIJ") != nullptr) {
      CFVector y = convexStart();
      start = std::chrono::steady_clock::now();
      const unsigned int steps = NInjectiveRelax::Minimise(island, y, unsigned(std::atoi(std::getenv("HOLED_BIJ"))), true);
      std::printf("    %u steps\n", steps);
      Report("bijective", island, y, code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (std::getenv("HOLED_BARRIER") != nullptr) {
      CFVector y = convexStart();
      start = std::chrono::steady_clock::now();
      NInjectiveRelax::CBijectiveReport relax;
      NInjectiveRelax::MinimiseBijective(island, y, unsigned(std::atoi(std::getenv("HOLED_BARRIER"))), &relax);
      std::printf("    %u steps, energy %.6g, barrier %.3g\n", relax.steps, relax.energy, relax.barrier);
      Report("barrier", island, y, code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (std::getenv("HOLED_SKIP") != nullptr)
        continue;
    }
    for (const unsigned int its : {5u, 10u, 40u}) {
      CFVector y = x;
      start = std::chrono::steady_clock::now();
      NHoledLayout::Relax(island, 1e-5, its, y);
      char name[32];
      std::snprintf(name, sizeof name, "relax %u", its);
      Report(name, island, y, code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  return 0;
}
