// The angle and position solves of the largest islands of one seamed mesh, as the unfold's rounds
// run them: a kept angle solver (the first solve from the estimate, a second one warm from the
// first's angles), and after each the position solve with a kept factor.
//
//   bench_rounds [mesh.obj.xz] [islands]
//
// Default: the shared seamed nefertiti-1m, its 6 largest open islands. Per island and stage, wall
// time and the angle steps that left the domain; then three rounds of chained angle solves (runs
// of border vertices of the opening whose totals are eased, other runs each round, as the rounds
// that ease a crossing border add chain rows to the system); then the totals, the position solves
// split into their constraints, system and solve, the time to make the angle solvers, and the
// peak.
// BENCH_ROUNDS_SAVE=<file> writes every solve's angles and positions; BENCH_ROUNDS_REF=<file>
// compares them with a saved run (largest difference, to see that a change keeps the results).

#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchMeshes.h"
#include "lib/core/PrimTypeNames.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace NJIX;

namespace {

using CClock = std::chrono::steady_clock;

double Since(CClock::time_point start)
{
  return std::chrono::duration<double>(CClock::now() - start).count();
}

// Parts of the position solves: the constraints, the system, the solve.
double g_Parts[4] = {0, 0, 0, 0};

// The position systems in complex form where the constraints allow; BENCH_ROUNDS_REAL=1 builds
// and solves them in their real form, as before the complex one.
int SolvePositions(const CSubMesh& island, const CFVector& angles, CFVector& x, NPositionSolve::CHeldFactor& factor,
                   const std::vector<int>& order)
{
  auto start = CClock::now();
  CCtMan ct;
  ct.Collect(island, CDataSym::Is3DGeometricalySymmetric(island), std::string(), PRIMTYPE_DEFAULT, true, 1.0);
  ct.Regularize(1e-6, 0, false);
  g_Parts[0] += Since(start);
  const unsigned int n = island.GetVertsNB();
  x.SetSize(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    x[2 * v] = island.GetVert(v).GetUVW().x;
    x[2 * v + 1] = island.GetVert(v).GetUVW().y;
  }
  const std::vector<int>* vertexOrder = order.empty() ? nullptr : &order;
  if (std::getenv("BENCH_ROUNDS_REAL") == nullptr && NPositionSolve::TakesComplexForm(ct, 2 * n)) {
    start = CClock::now();
    // As the unfold's rounds: the held factor's layout, laid out by the island's first solve.
    const auto corners = CIsomap::TriCorners(island);
    if (!factor.layout.Laid())
      CABF::LayOutComplex(corners, n, factor.layout);
    CABF::AngleToPosComplex(corners, 0.00001, angles, factor.layout);
    g_Parts[1] += Since(start);
    start = CClock::now();
    bool notPosDef = false;
    const int code = NPositionSolve::SolveComplex(factor.layout.H, ct, x, &factor, vertexOrder, notPosDef);
    factor.layout.H.values = {};
    g_Parts[2] += Since(start);
    if (!notPosDef)
      return code;
  }
  start = CClock::now();
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(island, 0.00001, angles, M, rhs);
  g_Parts[1] += Since(start);
  start = CClock::now();
  const int code = NPositionSolve::Solve(M, rhs, ct, x, &factor.real, vertexOrder);
  g_Parts[2] += Since(start);
  return code;
}

// Chained rounds run per island after the warm solve.
constexpr unsigned int kChainedRounds = 3;

// The chains of one round: runs of 3 + round vertices of the opening, 4 + 4 round of them spread
// along it (other vertices each round), each total eased by 0.2 (round + 1) below its sum at angles.
std::vector<CABF::CBorderSum> EasedChains(const CSubMesh& island, const CFVector& angles, unsigned int round)
{
  const std::vector<unsigned int>& opening = island.GetVertsOnOpening();
  const unsigned int length = 3 + round, count = 4 + 4 * round;
  std::vector<CABF::CBorderSum> chains;
  if (opening.size() < std::size_t(count) * (length + 2))
    return chains;
  std::vector<double> sums(island.GetVertsNB(), 0.0);
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
    for (unsigned int c = 0; c < 3; ++c)
      sums[island.GetVertSubIDFromGlobID(island.GetTri(t).GetVertID(c))] += angles[3 * t + c];
  const std::size_t spacing = opening.size() / count;
  for (unsigned int k = 0; k < count; ++k) {
    CABF::CBorderSum chain;
    for (unsigned int j = 0; j < length; ++j) {
      const unsigned int v = opening[(k * spacing + 7 * round + j) % opening.size()];
      chain.verts.push_back(v);
      chain.target += sums[v];
    }
    chain.target -= 0.2 * (round + 1);
    chains.push_back(std::move(chain));
  }
  return chains;
}

} // namespace

int main(int argc, char** argv)
{
  const std::string file =
    argc > 1 && argv[1][0] != 0 ? argv[1] : std::string(TALVO_SOURCE_DIR) + "/../shared/meshes/seamed/nefertiti-1m.obj.xz";
  const unsigned int count = argc > 2 ? unsigned(std::atoi(argv[2])) : 6u;
  const NBenchFiles::CReadableFile readable(file, "talvo_bench_rounds");
  CMeshIO io;
  if (readable.Path().empty() || io.LoadOBJFile(readable.Path().c_str(), NGeo::UP_AXIS::y) != 0 ||
      io.GetUVSetsNB() == 0) {
    std::printf("%s: cannot read\n", file.c_str());
    return 1;
  }
  CTalvoUV library;
  NBenchMeshes::Init(library, 1);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  NBenchMeshes::ImportFirstUVSet(mesh, io);

  std::vector<unsigned int> order;
  for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
    if (mesh.GetSubMesh(i).IsOpen())
      order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](unsigned int a, unsigned int b) {
    return mesh.GetSubMesh(a).GetTrisNB() > mesh.GetSubMesh(b).GetTrisNB();
  });
  order.resize(std::min<std::size_t>(order.size(), count));

  std::vector<double> saved;
  const char* savePath = std::getenv("BENCH_ROUNDS_SAVE");
  const char* refPath = std::getenv("BENCH_ROUNDS_REF");
  std::vector<double> reference;
  if (refPath != nullptr) {
    std::ifstream in(refPath, std::ios::binary | std::ios::ate);
    reference.resize(std::size_t(in.tellg()) / sizeof(double));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(reference.data()), std::streamsize(reference.size() * sizeof(double)));
  }
  const auto keep = [&](const CFVector& v) {
    for (const double value : v)
      saved.push_back(value);
  };
  double total[4] = {0, 0, 0, 0}, totalChained = 0.0;
  for (const unsigned int id : order) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    double sec[4] = {0, 0, 0, 0};
    auto start = CClock::now();
    CABF::CAngleSolver solver(island, 0.00001);
    solver.SetWarmStart(2);
    g_Parts[3] += Since(start);
    CFVector angles(3 * island.GetTrisNB()), again(3 * island.GetTrisNB()), x, y;
    const unsigned int steps1 = solver.Solve(angles, 5);
    sec[0] = Since(start);
    NPositionSolve::CHeldFactor factor;
    start = CClock::now();
    const int code1 = SolvePositions(island, angles, x, factor, solver.VertexOrder());
    sec[1] = Since(start);
    start = CClock::now();
    const unsigned int steps2 = solver.Solve(again, 5);
    sec[2] = Since(start);
    start = CClock::now();
    const int code2 = SolvePositions(island, again, y, factor, solver.VertexOrder());
    sec[3] = Since(start);
    keep(angles);
    keep(x);
    keep(again);
    keep(y);
    for (int k = 0; k < 4; ++k)
      total[k] += sec[k];
    start = CClock::now();
    std::string chainSteps;
    for (unsigned int round = 0; round < kChainedRounds; ++round) {
      CFVector chained(3 * island.GetTrisNB());
      chainSteps += " " + std::to_string(solver.Solve(chained, 5, EasedChains(island, again, round)));
      keep(chained);
      again = chained;
    }
    const double chainedSec = Since(start);
    totalChained += chainedSec;
#ifdef __GLIBC__
    // As the unfold does after a large island: the freed heap goes back before the next island.
    malloc_trim(0);
#endif
    std::printf("island %4u tris %7u | angles %.3f s (%u out) positions %.3f s (%d) | warm angles %.3f s (%u out) "
                "positions %.3f s (%d)\n",
                id, island.GetTrisNB(), sec[0], steps1, sec[1], code1, sec[2], steps2, sec[3], code2);
    std::printf("            chained angle rounds %.3f s (out:%s)\n", chainedSec, chainSteps.c_str());
  }
  std::printf("chained angle rounds %.3f s\n", totalChained);
  std::printf("total | angles %.3f s positions %.3f s | warm angles %.3f s positions %.3f s | all %.3f s | peak %.0f MB\n",
              total[0], total[1], total[2], total[3], total[0] + total[1] + total[2] + total[3],
              NBenchMemory::PeakResidentMiB());
  std::printf("position parts | constraints %.3f s system %.3f s solve %.3f s | angle solvers made %.3f s\n",
              g_Parts[0], g_Parts[1], g_Parts[2], g_Parts[3]);
  if (savePath != nullptr)
    std::ofstream(savePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved.data()), std::streamsize(saved.size() * sizeof(double)));
  if (refPath != nullptr) {
    double largest = 0.0, size = 0.0;
    const std::size_t n = std::min(saved.size(), reference.size());
    for (std::size_t k = 0; k < n; ++k) {
      largest = std::max(largest, std::fabs(saved[k] - reference[k]));
      size = std::max(size, std::fabs(reference[k]));
    }
    std::printf("against reference: %zu of %zu values, largest difference %.3g (largest value %.3g)\n", n,
                reference.size(), largest, size);
  }
  return 0;
}
