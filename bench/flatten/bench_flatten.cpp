// Angle-based flattening and the position solve of one island, stage by stage.
//
//   bench_flatten                 every size and shape, one child process each, as a table
//   bench_flatten --tris N --cap C [--repeat R]   one run, one result line
//
// The island is a spherical cap built in code: a pole vertex and rings of sectors on the unit
// sphere, up to the polar angle C (in units of π: 0.5 a hemisphere). Stages: the angles
// (ComputeAngles with "MinAngle" 0.00001 and 5 pre-iterations, the analysis of the normal matrix
// kept between them), the same steps with a fresh analysis each (the former behaviour, for
// comparison), the position system (AngleToPosSystem), the constraints (Collect and Regularize,
// bordering and pins) and the position solve (CSMatrix::Solve with the flag cleared, as the unfold
// does). Times are wall clock, the median of R runs (default 3; 1 above 500k triangles). Peak is
// the process's resident high-water mark (mesh included).

#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace NJIX;

namespace {

using CClock = std::chrono::steady_clock;

using NBenchTiming::SecondsSince;
using NBenchTiming::Median;

// A cap of about `tris` triangles on the unit sphere: sectors × (2 rings − 1) triangles with
// sectors ≈ 2 rings, so that the triangles stay near equilateral.
void BuildCap(CMultiMeshUV& mesh, unsigned int tris, double cap)
{
  const auto rings = unsigned(std::max(2.0, std::round(std::sqrt(double(tris) / 4.0))));
  const unsigned int sectors = std::max(6u, unsigned(std::round(double(tris) / (2 * rings - 1))));
  mesh.PushVert(CVector3(0.0, 0.0, 1.0));
  for (unsigned int i = 1; i <= rings; ++i) {
    const double phi = cap * M_PI * i / rings;
    for (unsigned int j = 0; j < sectors; ++j) {
      const double theta = 2.0 * M_PI * (j + 0.5 * (i % 2)) / sectors;
      mesh.PushVert(CVector3(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta),
                             std::cos(phi)));
    }
  }
  const auto ring = [sectors](unsigned int i, unsigned int j) {
    return 1 + (i - 1) * sectors + j % sectors;
  };
  const auto push = [&mesh](unsigned int a, unsigned int b, unsigned int c) {
    CMVector<4u, unsigned int> loop;
    loop.push_back(a);
    loop.push_back(b);
    loop.push_back(c);
    CMVector<2u, unsigned int> outTris;
    CMVector<6u, unsigned int> outEdges;
    mesh.PushPolyChecked(loop, 0, true, outTris, outEdges);
  };
  for (unsigned int j = 0; j < sectors; ++j)
    push(0, ring(1, j), ring(1, j + 1));
  for (unsigned int i = 1; i < rings; ++i) {
    for (unsigned int j = 0; j < sectors; ++j) {
      push(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
      push(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
    }
  }
  mesh.Upgrade(false);
}

struct CTimes
{
  double angles = 0.0;
  double anglesFresh = 0.0;
  double system = 0.0;
  double constraints = 0.0;
  double solve = 0.0;
  unsigned int steps = 0;
  int result = -1;
  double spread = 0.0; // largest relative deviation of the triangle sums from π
};

CTimes RunOnce(const CSubMesh& island)
{
  constexpr double kMinAngle = 0.00001;
  CTimes times;
  CFVector angles(3 * island.GetTrisNB());
  CClock::time_point start = CClock::now();
  times.steps = CABF::ComputeAngles(island, kMinAngle, angles, 5);
  times.angles = SecondsSince(start);
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
    times.spread = std::max(times.spread, std::fabs(angles[3 * t] + angles[3 * t + 1] +
                                                    angles[3 * t + 2] - M_PI));

  // The same steps, each with an analysis of its own.
  start = CClock::now();
  {
    CFVector o, e, solution;
    CABF::ComputeOriginalAngles(island, kMinAngle, o, true);
    CABF::ComputeEstimatedAngles(island, kMinAngle, o, e);
    for (unsigned int n = 0; n < 5; ++n) {
      if (!CABF::ComputeSolutionAngles(island, kMinAngle, o, e, solution))
        break;
      e = solution;
    }
  }
  times.anglesFresh = SecondsSince(start);

  start = CClock::now();
  CSMatrix M;
  CFVector rhs;
  CABF::AngleToPosSystem(island, kMinAngle, angles, M, rhs);
  times.system = SecondsSince(start);

  start = CClock::now();
  const unsigned int n = island.GetVertsNB();
  CCtMan manager;
  manager.Collect(island, CDataSym::SYMTYPE_DISABLED, "", PRIMTYPE_DEFAULT, true, 1.0);
  manager.Regularize(1e-6, 0, false);
  CFVector x(2 * n);
  for (unsigned int v = 0; v < n; ++v) {
    x[2 * v] = island.GetVert(v).x();
    x[2 * v + 1] = island.GetVert(v).y();
  }
  manager.AddConstraintsToSystem(M, x);
  manager.AddConstraintsToSystem(rhs, x, true);
  manager.AddPinMap(M);
  manager.AddPinMap(rhs, true);
  times.constraints = SecondsSince(start);

  start = CClock::now();
  times.result = M.Solve(x, rhs, false);
  if (times.result == 0 && x.HasNAN())
    times.result = -2;
  times.solve = SecondsSince(start);
  return times;
}

int RunCase(unsigned int tris, double cap, unsigned int repeat)
{
  CClock::time_point start = CClock::now();
  CMultiMeshUV mesh;
  BuildCap(mesh, tris, cap);
  const double build = SecondsSince(start);
  const CSubMesh& island = mesh.GetSubMesh(0);
  std::vector<CTimes> runs;
  for (unsigned int r = 0; r < repeat; ++r)
    runs.push_back(RunOnce(island));
  const auto median = [&](double CTimes::*field) {
    std::vector<double> values;
    for (const CTimes& t : runs)
      values.push_back(t.*field);
    return Median(values);
  };
  std::printf("| %9u | %4.2f | %8.2f | %5u | %8.3f | %8.3f | %8.3f | %8.3f | %8.3f | %6d | %8.1e | %8.0f |\n",
              island.GetTrisNB(), cap, build, runs[0].steps, median(&CTimes::angles),
              median(&CTimes::anglesFresh), median(&CTimes::system), median(&CTimes::constraints),
              median(&CTimes::solve), runs[0].result, runs[0].spread,
              NBenchMemory::PeakResidentMiB());
  std::fflush(stdout);
  return runs[0].result == 0 ? 0 : 1;
}

}

int main(int argc, char** argv)
{
  unsigned int tris = 0;
  double cap = 0.5;
  unsigned int repeat = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--tris") == 0)
      tris = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    else if (std::strcmp(argv[i], "--cap") == 0)
      cap = std::strtod(argv[i + 1], nullptr);
    else if (std::strcmp(argv[i], "--repeat") == 0)
      repeat = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
  }
  const auto repeatFor = [&](unsigned int count) {
    return repeat != 0 ? repeat : (count > 500000 ? 1u : 3u);
  };
  std::printf("| triangles | cap  | build s  | steps | angles s | fresh s  | system s | constr s | solve s  | result | sum err  | peak MiB |\n");
  std::printf("|-----------|------|----------|-------|----------|----------|----------|----------|----------|--------|----------|----------|\n");
  std::fflush(stdout);
  if (tris != 0)
    return RunCase(tris, cap, repeatFor(tris));

  // One child per case, so that each peak is its own.
  int failures = 0;
  for (const unsigned int count : {10000u, 100000u, 1000000u}) {
    for (const double c : {0.5, 0.8}) {
      const pid_t child = fork();
      if (child == 0)
        std::exit(RunCase(count, c, repeatFor(count)));
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
