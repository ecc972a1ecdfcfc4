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
// from that start, then with HOLED_OPTIMISE=1 the optimise task on the island from its result
// (whether a relax stopped early, HOLED_BARRIER below its steps, is finished there). HOLED_WALK=1
// walks the straight path from that start toward the island's own layout after NHoledLayout::Relax
// (both at one area and centred, the layout turned to match, as the unfold's keeper walks it) and
// reports the farthest of 32 fractions with no flip and no border crossing. HOLED_MOVE=<steps> tells
// how far the vertices still move after that many steps of the barrier relax from the convex start
// (to its end at 300 steps, its rigid motion taken out, in mean edge lengths); HOLED_MOVE=0 how far
// the relax's end lies from the relaxed own layout. HOLED_ALL=1 takes the
// islands without holes too; HOLED_IDS=<id,id,...> only the islands named (with or without holes).
// Each layout's line also gives how its area is spread: the quantiles of each triangle's share of
// the UV area over its share of the 3D area (a crushed start has most of its triangles far below 1,
// which its L2 does not show).

#include "bench/BenchFiles.h"
#include "bench/BenchMeshes.h"
#include "lib/core/CLibStatus.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskOptimize.h"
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

// Quantiles of the triangles' UV area share over their 3D area share at x (1 everywhere for a
// layout true to its areas).
std::string AreaSpread(const CSubMesh& island, const CFVector& x)
{
  const auto corners = CIsomap::TriCorners(island);
  std::vector<double> uv(corners.size()), xyz(corners.size());
  double totalUV = 0.0, total3D = 0.0;
  for (std::size_t t = 0; t < corners.size(); ++t) {
    const auto& c = corners[t];
    const double ux1 = x[2 * c[1]] - x[2 * c[0]], uy1 = x[2 * c[1] + 1] - x[2 * c[0] + 1];
    const double ux2 = x[2 * c[2]] - x[2 * c[0]], uy2 = x[2 * c[2] + 1] - x[2 * c[0] + 1];
    uv[t] = 0.5 * (ux1 * uy2 - ux2 * uy1);
    const CVector3 p0 = island.GetVert(c[0]).Get3D(), p1 = island.GetVert(c[1]).Get3D(), p2 = island.GetVert(c[2]).Get3D();
    const CVector3 e1 = p1 - p0, e2 = p2 - p0;
    const double cx = e1.y * e2.z - e1.z * e2.y, cy = e1.z * e2.x - e1.x * e2.z, cz = e1.x * e2.y - e1.y * e2.x;
    xyz[t] = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    totalUV += uv[t];
    total3D += xyz[t];
  }
  std::vector<double> ratio;
  for (std::size_t t = 0; t < corners.size(); ++t)
    if (xyz[t] > 0.0)
      ratio.push_back((uv[t] / totalUV) / (xyz[t] / total3D));
  if (ratio.empty())
    return std::string();
  std::sort(ratio.begin(), ratio.end());
  const auto at = [&](double f) { return ratio[std::size_t(f * double(ratio.size() - 1))]; };
  char text[128];
  std::snprintf(text, sizeof text, "area share 1%% %.2g 10%% %.2g 50%% %.2g", at(0.01), at(0.1), at(0.5));
  return text;
}

// The straight path from the convex start c toward the layout xs as the unfold's keeper walks it
// (both at unit area and centred, xs turned to match c): the farthest of 32 fractions at which the
// blend has no flip and no border crossing; c itself when none has.
CFVector WalkedStart(const CSubMesh& island, CFVector c, CFVector xs, double& fraction)
{
  const unsigned int n = island.GetVertsNB();
  for (CFVector* z : {&c, &xs}) {
    double cu = 0.0, cv = 0.0;
    for (unsigned int v = 0; v < n; ++v) {
      cu += (*z)[2 * v] / n;
      cv += (*z)[2 * v + 1] / n;
    }
    const double scale = 1.0 / std::sqrt(CIsomap::ComputeArea(island, *z));
    for (unsigned int v = 0; v < n; ++v) {
      (*z)[2 * v] = ((*z)[2 * v] - cu) * scale;
      (*z)[2 * v + 1] = ((*z)[2 * v + 1] - cv) * scale;
    }
  }
  double dot = 0.0, cross = 0.0;
  for (unsigned int v = 0; v < n; ++v) {
    dot += xs[2 * v] * c[2 * v] + xs[2 * v + 1] * c[2 * v + 1];
    cross += xs[2 * v] * c[2 * v + 1] - xs[2 * v + 1] * c[2 * v];
  }
  const double norm = std::hypot(dot, cross), co = dot / norm, sn = cross / norm;
  for (unsigned int v = 0; v < n; ++v) {
    const double u = xs[2 * v], w = xs[2 * v + 1];
    xs[2 * v] = co * u - sn * w;
    xs[2 * v + 1] = sn * u + co * w;
  }
  CFVector best = c;
  fraction = 0.0;
  constexpr int kSamples = 32;
  for (int k = 1; k <= kSamples; ++k) {
    const double t = double(k) / kSamples;
    CFVector blend(2 * n);
    for (unsigned int m = 0; m < 2 * n; ++m)
      blend[m] = (1.0 - t) * c[m] + t * xs[m];
    if (CIsomap::FlippedNB(island, blend) != 0 || NInjectiveRelax::Crosses(island, blend))
      break;
    best = blend;
    fraction = t;
  }
  return best;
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
  std::printf("    %-10s code %d L2 %8.4g flips %5u overlapping %6zu  %.2f s  %s\n", what, code,
              CIsomap::L2Stretch(island, x), CIsomap::FlippedNB(island, x), overlaps, seconds,
              AreaSpread(island, x).c_str());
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
  NBenchMeshes::ImportFirstUVSet(mesh, io);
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
                  CTaskUnfold::Testing::StageSeconds(2),
                  CTaskUnfold::Testing::StageSeconds(3), CTaskUnfold::Testing::StageSeconds(4),
                  CTaskUnfold::Testing::StageSeconds(5));
      std::printf("    barrier relaxes %u\n", CTaskUnfold::Testing::BarrierRelaxesNB());
      std::printf("    barrier relaxes from the convex start %u\n", CTaskUnfold::Testing::BarrierRelaxesNB());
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
      if (std::getenv("HOLED_OPTIMISE") != nullptr) {
        for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
          island.GetVert(v).SetUVWNoVersionIncrement(y[2 * v], y[2 * v + 1], 0.0);
        island.IncUVCoordsVers();
        mesh.IncrementUVCoords();
        CRef optimise(VT_TABLE);
        optimise->Add("TriangleFlips", CRef(true));
        optimise->Add("BorderIntersections", CRef(true));
        optimise->Add("IDs", CRef(std::vector<int>{int(i)}));
        start = std::chrono::steady_clock::now();
        library.Do(CRef(new CTaskOptimize(optimise)), report);
        CFVector z = CIsomap::GetPositions(island);
        Report("optimised", island, z, 0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      if (std::getenv("HOLED_SKIP") != nullptr)
        continue;
    }
    if (std::getenv("HOLED_MOVE") != nullptr) {
      CFVector a = convexStart(), b = a;
      if (std::atoi(std::getenv("HOLED_MOVE")) == 0) {
        a = x;
        NHoledLayout::Relax(island, params.GetDouble("MinAngle"), NHoledLayout::kRelaxIterations, a);
        NInjectiveRelax::MinimiseBijective(island, b, 300);
        const double scale = std::sqrt(CIsomap::ComputeArea(island, b) / CIsomap::ComputeArea(island, a));
        for (auto& c : a)
          c *= scale;
      } else {
        NInjectiveRelax::MinimiseBijective(island, a, unsigned(std::atoi(std::getenv("HOLED_MOVE"))));
        NInjectiveRelax::MinimiseBijective(island, b, 300);
      }
      const unsigned int n = island.GetVertsNB();
      // Mean edge length at b.
      double edges = 0.0; unsigned int count = 0;
      for (const auto& c : CIsomap::TriCorners(island))
        for (unsigned int k = 0; k < 3; ++k) {
          edges += std::hypot(b[2 * c[k]] - b[2 * c[(k + 1) % 3]], b[2 * c[k] + 1] - b[2 * c[(k + 1) % 3] + 1]);
          ++count;
        }
      const double mean = edges / count;
      // Moves with the best rigid motion taken out (translation and rotation about the centroid).
      double ca[2] = {0, 0}, cb[2] = {0, 0};
      for (unsigned int v = 0; v < n; ++v) { ca[0] += a[2*v] / n; ca[1] += a[2*v+1] / n; cb[0] += b[2*v] / n; cb[1] += b[2*v+1] / n; }
      double dot = 0, cross = 0;
      for (unsigned int v = 0; v < n; ++v) {
        const double ax = a[2*v] - ca[0], ay = a[2*v+1] - ca[1], bx = b[2*v] - cb[0], by = b[2*v+1] - cb[1];
        dot += ax * bx + ay * by; cross += ax * by - ay * bx;
      }
      const double r = std::hypot(dot, cross), co = dot / r, sn = cross / r;
      std::vector<double> moves(n);
      for (unsigned int v = 0; v < n; ++v) {
        const double ax = a[2*v] - ca[0], ay = a[2*v+1] - ca[1];
        const double rx = co * ax - sn * ay + cb[0], ry = sn * ax + co * ay + cb[1];
        moves[v] = std::hypot(rx - b[2*v], ry - b[2*v+1]) / mean;
      }
      std::sort(moves.begin(), moves.end());
      const auto at = [&](double f) { return moves[std::size_t(f * (n - 1))]; };
      unsigned int over = 0;
      for (double m : moves) over += m > 0.1 ? 1 : 0;
      std::printf("    %s to the barrier relax's end, in mean edge lengths: 50%% %.3g 90%% %.3g 99%% %.3g max %.3g; "
                  "%u of %u vertices over 0.1\n",
                  std::atoi(std::getenv("HOLED_MOVE")) == 0 ? "from the relaxed own layout" : "from its layout at the steps",
                  at(0.5), at(0.9), at(0.99), moves.back(), over, n);
      continue;
    }
    if (std::getenv("HOLED_WALK") != nullptr) {
      CFVector xs = x;
      NHoledLayout::Relax(island, params.GetDouble("MinAngle"), NHoledLayout::kRelaxIterations, xs);
      Report("relaxed", island, xs, code, 0.0);
      double fraction = 0.0;
      CFVector walked = WalkedStart(island, convexStart(), xs, fraction);
      std::printf("    walked %.3f of the way\n", fraction);
      Report("walked", island, walked, code, 0.0);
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
