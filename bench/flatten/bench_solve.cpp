// Direct sparse solves of mesh systems on every path of CSMatrix::Solve.
//
//   bench_solve                      every case with every solver, one child process each, as a table
//   bench_solve --threads-study      the 700 x 700 Laplacian with UMFPACK and CHOLMOD, and the
//                                    bordered one with CHOLMOD, at 1 to 16 BLAS threads
//   bench_solve --case C --solver S [--threads N]   one run, one result line
//
// Cases: laplacian700 (cotangent Laplacian of a 700 x 700 vertex grid, about 1M triangles, corners
// pinned, u and v interleaved: 979,992 unknowns), bordered700 (the same with one dense row and
// column, as a global scale unknown adds), cols1999 and cols2000 (a smaller Laplacian either side
// of the path threshold), cols1999shuffled (cols1999 with the unknowns numbered at random).
// Solvers: superlu, umfpack, cholmod. Times are wall clock except SuperLU's phases, which SuperLU
// itself measures in CPU time (one thread); for the small cases they are the median of 25 solves.
// Peak is the process's resident high-water mark during the solve (matrix included); "extra" is
// that peak minus the resident size just before it. Each run is a child process with a 12 GB
// address-space limit and a time limit.

#include "bench/BenchMemory.h"
#include "lib/flatten/CSMatrix.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace NJIX;

namespace {

using CClock = std::chrono::steady_clock;

struct CVec3
{
  double x, y, z;
};

CVec3 Sub(const CVec3& a, const CVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const CVec3& a, const CVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
CVec3 Cross(const CVec3& a, const CVec3& b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A mesh system: the matrix, its right-hand side, and how it was made.
struct CSystem
{
  CSMatrix A;
  CFVector b;
  std::uint32_t triangles = 0;
};

// Cotangent Laplacian of a width x height vertex grid over a wavy, jittered surface (so that no
// weight vanishes), for u and v interleaved (unknown 2v + c). Pinned vertices are eliminated to the
// right-hand side with their grid position as UV; dropLastU also pins the u of the last vertex, to
// get an odd unknown count; shuffle numbers the unknowns at random. With border, one unknown coupled to all others is appended: its column
// is A r for a random r and its diagonal 2 rᵀ A r, so that the system stays positive definite with
// a Schur complement (rᵀ A r) of the diagonal's size: as well conditioned as the Laplacian.
CSystem MeshSystem(std::uint32_t width, std::uint32_t height, std::uint32_t pinnedCount,
                   bool pinCorners, bool dropLastU, bool border, bool shuffle = false)
{
  const std::uint32_t n = width * height;
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  std::vector<CVec3> position(n);
  std::vector<std::array<double, 2>> uv(n);
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      const double u = (i + (i > 0 && i + 1 < width ? jitter(random) : 0.0)) / (width - 1);
      const double v = (j + (j > 0 && j + 1 < height ? jitter(random) : 0.0)) / (height - 1);
      position[j * width + i] = {u, v, 0.1 * std::sin(6.0 * u) * std::cos(4.0 * v)};
      uv[j * width + i] = {double(i) / (width - 1), double(j) / (height - 1)};
    }
  }

  // Vertex Laplacian.
  CSMatrix L(n, n);
  L.SetSize(n, n, 8);
  std::uint32_t triangles = 0;
  const auto addTriangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const std::array<std::uint32_t, 3> corner = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t p = corner[k], q = corner[(k + 1) % 3], o = corner[(k + 2) % 3];
      const CVec3 e1 = Sub(position[p], position[o]);
      const CVec3 e2 = Sub(position[q], position[o]);
      const CVec3 cross = Cross(e1, e2);
      const double w = 0.5 * Dot(e1, e2) / std::sqrt(Dot(cross, cross));
      L.Add(p, q, -w);
      L.Add(q, p, -w);
      L.Add(p, p, w);
      L.Add(q, q, w);
    }
    ++triangles;
  };
  for (std::uint32_t j = 0; j + 1 < height; ++j) {
    for (std::uint32_t i = 0; i + 1 < width; ++i) {
      const std::uint32_t v00 = j * width + i, v10 = v00 + 1, v01 = v00 + width, v11 = v01 + 1;
      addTriangle(v00, v10, v11);
      addTriangle(v00, v11, v01);
    }
  }

  // Unknown numbering with the pinned coordinates left out.
  std::vector<bool> pinned(2 * std::size_t(n), false);
  const auto pinVertex = [&](std::uint32_t v) { pinned[2 * v] = pinned[2 * v + 1] = true; };
  for (std::uint32_t v = 0; v < pinnedCount; ++v)
    pinVertex(v);
  if (pinCorners) {
    for (std::uint32_t v : {0u, width - 1, n - width, n - 1})
      pinVertex(v);
  }
  if (dropLastU)
    pinned[2 * std::size_t(n - 1)] = true;
  std::vector<std::int64_t> unknown(2 * std::size_t(n), -1);
  std::uint32_t m = 0;
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    if (!pinned[k])
      unknown[k] = m++;
  }
  if (shuffle) {
    std::vector<std::int64_t> order(m);
    for (std::uint32_t k = 0; k < m; ++k)
      order[k] = k;
    std::shuffle(order.begin(), order.end(), random);
    for (std::int64_t& id : unknown) {
      if (id >= 0)
        id = order[std::size_t(id)];
    }
  }

  CSystem system;
  system.triangles = triangles;
  system.A.SetSize(m, m, 8);
  system.b.SetSize(m);
  for (std::uint32_t vj = 0; vj < n; ++vj) {
    for (std::uint32_t c = 0; c < 2; ++c) {
      const std::int64_t col = unknown[2 * std::size_t(vj) + c];
      for (const CSElem& elem : L.GetCol(vj)) {
        const std::int64_t row = unknown[2 * std::size_t(elem.m_Index) + c];
        if (row < 0)
          continue;
        if (col >= 0)
          system.A.Create(std::uint32_t(row), std::uint32_t(col), elem.m_Value);
        else
          system.b[std::uint32_t(row)] -= elem.m_Value * uv[vj][c];
      }
    }
  }
  L = CSMatrix();

  if (border) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    CFVector r(m);
    for (double& entry : r)
      entry = value(random);
    CFVector column;
    system.A.Mult(r, column);
    double diagonal = 0.0;
    for (std::uint32_t i = 0; i < m; ++i)
      diagonal += 2.0 * r[i] * column[i];
    system.A.ReSize(m + 1, m + 1);
    for (std::uint32_t j = 0; j < m; ++j) {
      system.A.Create(m, j, column[j]);
      system.A.Create(j, m, column[j]);
    }
    system.A.Create(m, m, diagonal);
    system.b.ReSize(m + 1);
    system.b[m] = 1.0;
  }
  return system;
}

CSystem BuildCase(const std::string& name)
{
  if (name == "laplacian700")
    return MeshSystem(700, 700, 0, true, false, false);
  if (name == "bordered700")
    return MeshSystem(700, 700, 0, true, false, true);
  // 32 x 32 vertices with 24 pinned: 2000 unknowns.
  if (name == "cols2000")
    return MeshSystem(32, 32, 24, false, false, false);
  if (name == "cols1999")
    return MeshSystem(32, 32, 24, false, true, false);
  // The same with the unknowns numbered at random, as an island's vertices may come.
  if (name == "cols1999shuffled")
    return MeshSystem(32, 32, 24, false, true, false, true);
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  std::exit(2);
}

double Seconds(CClock::time_point start)
{
  return std::chrono::duration<double>(CClock::now() - start).count();
}

// One solve; prints one result line for the driver.
int RunOne(const std::string& caseName, const std::string& solver, int threads)
{
  if (threads > 0)
    NSparseDirect::SetBlasThreads(threads);
  const CClock::time_point buildStart = CClock::now();
  CSystem system = BuildCase(caseName);
  const double buildSec = Seconds(buildStart);

  // Small systems solve in milliseconds: their times are the median of several solves.
  const int repeats = system.A.GetColNB() < 100000 ? 25 : 1;
  const std::size_t nnz = system.A.GetNNZ();
  const NBenchMemory::CPeakAboveStart above;
  std::vector<std::pair<double, NSparseDirect::CSolveReport>> runs;
  CFVector x;
  int result = -1;
  for (int run = 0; run < repeats; ++run) {
    NSparseDirect::CSolveReport runReport;
    const CClock::time_point solveStart = CClock::now();
    if (solver == "superlu")
      result = system.A.SolveSUPERLU(x, system.b, true, &runReport);
    else if (solver == "umfpack")
      result = system.A.SolveMKL(x, system.b, true, NSparseDirect::EMatrixKind::General, &runReport);
    else if (solver == "cholmod")
      result =
          system.A.SolveMKL(x, system.b, true, NSparseDirect::EMatrixKind::SymPosDef, &runReport);
    runs.emplace_back(Seconds(solveStart), runReport);
  }
  const double peakMiB = NBenchMemory::PeakResidentMiB(), growthMiB = above.MiB();
  std::sort(runs.begin(), runs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const double totalSec = runs[runs.size() / 2].first;
  const NSparseDirect::CSolveReport report = runs[runs.size() / 2].second;

  double residual = -1.0;
  if (result == 0) {
    CFVector r;
    system.A.Mult(x, r);
    r.AddInPlace(-1.0, system.b);
    residual = std::sqrt(r.Norm() / system.b.Norm());
  }
  std::printf("RESULT %s %s %d %u %zu %u %.4g %.4g %.4g %.4g %.4g %.4g %.1f %.1f %.2e %d %d %.3g %.1f\n",
              caseName.c_str(), solver.c_str(), threads, system.A.GetColNB(), nnz,
              system.triangles, buildSec, report.m_ExportSec, report.m_AnalyseSec,
              report.m_FactoriseSec, report.m_SolveSec, totalSec, peakMiB,
              growthMiB, residual, result, int(report.m_CholeskyFellBack),
              report.m_FactorNNZ, report.m_SolverPeakBytes / (1024.0 * 1024.0));
  std::fflush(stdout);
  return 0;
}

// Runs one solve in a child process with limits; returns its result line or a failure note.
std::string RunChild(const char* self, const std::string& caseName, const std::string& solver,
                     int threads, int timeoutSec)
{
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 12ull << 30;
    setrlimit(RLIMIT_AS, &limit);
    alarm(unsigned(timeoutSec));
    const std::string threadText = std::to_string(threads);
    execl(self, self, "--case", caseName.c_str(), "--solver", solver.c_str(), "--threads",
          threadText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string output;
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, std::size_t(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const std::size_t at = output.find("RESULT ");
  if (at != std::string::npos)
    return output.substr(at);
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM ? "timeout" : "killed by signal " + std::to_string(WTERMSIG(status));
  return "exited with " + std::to_string(WEXITSTATUS(status));
}

void PrintRow(const std::string& caseName, const std::string& solver, int threads,
              const std::string& line)
{
  if (line.rfind("RESULT ", 0) != 0) {
    std::printf("| %s | %s | %d | %s |\n", caseName.c_str(), solver.c_str(), threads, line.c_str());
    std::fflush(stdout);
    return;
  }
  char name[64], solverName[32];
  int threadCount = 0, result = 0, fellBack = 0;
  unsigned cols = 0, triangles = 0;
  std::size_t nnz = 0;
  double build = 0, exportSec = 0, analyse = 0, factorise = 0, solve = 0, total = 0, peak = 0,
         extra = 0, residual = 0, factorNNZ = 0, solverPeak = 0;
  std::sscanf(line.c_str(),
              "RESULT %63s %31s %d %u %zu %u %lf %lf %lf %lf %lf %lf %lf %lf %lf %d %d %lf %lf", name,
              solverName, &threadCount, &cols, &nnz, &triangles, &build, &exportSec, &analyse,
              &factorise, &solve, &total, &peak, &extra, &residual, &result, &fellBack,
              &factorNNZ, &solverPeak);
  std::printf("| %s | %s%s | %s | %u | %zu | %.3g | %.3g | %.3g | %.3g | %.3g | %.0f | %.0f | %.1e | "
              "%.3g | %.0f | %d |\n",
              name, solverName, fellBack ? " (fell back to UMFPACK)" : "",
              threadCount > 0 ? std::to_string(threadCount).c_str() : "pinned", cols, nnz,
              exportSec, analyse, factorise, solve, total, peak, extra, residual, factorNNZ, solverPeak,
              result);
  std::fflush(stdout);
}

void PrintHeader()
{
  std::printf("| case | solver | BLAS threads | unknowns | nnz(A) | export s | analyse s | "
              "factorise s | solve s | total s | peak MB | extra MB | rel. residual | nnz(factors) "
              "| solver's own peak MB | result |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

}

int main(int argc, char** argv)
{
  std::string caseName, solver;
  int threads = 0;
  bool threadStudy = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--case" && k + 1 < argc)
      caseName = argv[++k];
    else if (arg == "--solver" && k + 1 < argc)
      solver = argv[++k];
    else if (arg == "--threads" && k + 1 < argc)
      threads = std::atoi(argv[++k]);
    else if (arg == "--threads-study")
      threadStudy = true;
  }
  if (!caseName.empty())
    return RunOne(caseName, solver, threads);

  PrintHeader();
  if (threadStudy) {
    // UMFPACK's analysis of the bordered system takes minutes whatever the threads: left out.
    const std::vector<std::pair<const char*, const char*>> runs = {
        {"laplacian700", "cholmod"}, {"laplacian700", "umfpack"}, {"bordered700", "cholmod"}};
    for (const auto& [study, name] : runs) {
      for (int count : {1, 2, 4, 8, 16})
        PrintRow(study, name, count, RunChild("/proc/self/exe", study, name, count, 600));
    }
    return 0;
  }
  for (const char* study :
       {"cols1999", "cols1999shuffled", "cols2000", "laplacian700", "bordered700"}) {
    for (const char* name : {"superlu", "umfpack", "cholmod"})
      PrintRow(study, name, 0, RunChild("/proc/self/exe", study, name, 0, 900));
  }
  return 0;
}
