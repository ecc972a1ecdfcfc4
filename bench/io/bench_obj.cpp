// OBJ reading and writing speed: the full reader and writer of the mesh IO object against a plain
// reference reader that only splits lines and parses numbers. Prints one table; no Google
// Benchmark, since each step runs on files of tens of megabytes.
//
// Inputs: the shared test meshes (xz files decompressed into a temporary folder, never into the
// tree), or generated grids when the folder is absent. Usage: bench_obj [meshes folder].

#include "bench/BenchMemory.h"
#include "lib/io/CMeshIO.h"
#include "tests/lib/XzFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Processor time of the whole process (the reader and writer work on several threads): on a busy
// machine it leaves out the time spent waiting for a core, which wall-clock time adds at random.
// Page faults and file reads count (system time).
double ProcessSeconds() {
  timespec now {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

double WallSeconds() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

struct SRun {
  double seconds = 0.0;  // best wall time of the repeats
  double cpu = 0.0;      // best process CPU time of the repeats
  double peakMB = 0.0;   // growth of the resident size over the start of the best-measured run
};

// Runs step `repeats` times (setup before each, untimed) and keeps the fastest run and the largest
// peak growth.
SRun Measure(int repeats, const std::function<void()>& setup, const std::function<void()>& step) {
  SRun run;
  run.seconds = 1e30;
  run.cpu = 1e30;
  for (int r = 0; r < repeats; ++r) {
    setup();
    const NBenchMemory::CPeakAboveStart above;
    const double start = WallSeconds();
    const double startCpu = ProcessSeconds();
    step();
    const double seconds = WallSeconds() - start;
    run.cpu = std::min(run.cpu, ProcessSeconds() - startCpu);
    run.seconds = std::min(run.seconds, seconds);
    run.peakMB = std::max(run.peakMB, above.MiB());
  }
  return run;
}

// --- the reference: lines and numbers only, into flat arrays

struct SFlatMesh {
  std::vector<double> coords;  // v, vt and vn numbers
  std::vector<int> indices;    // every face index
  std::size_t faces = 0;
};

SFlatMesh ReferenceRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  SFlatMesh mesh;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    if (eol == nullptr) eol = end;
    if (p[0] == 'v') {
      const char* q = p + (p + 1 < eol && p[1] != ' ' ? 2 : 1);
      while (q < eol) {
        while (q < eol && (*q == ' ' || *q == '\r')) ++q;
        double value = 0.0;
        const auto result = std::from_chars(q, eol, value);
        if (result.ec != std::errc()) break;
        mesh.coords.push_back(value);
        q = result.ptr;
      }
    } else if (p[0] == 'f') {
      const char* q = p + 1;
      while (q < eol) {
        while (q < eol && (*q == ' ' || *q == '/' || *q == '\r')) ++q;
        int value = 0;
        const auto result = std::from_chars(q, eol, value);
        if (result.ec != std::errc()) break;
        mesh.indices.push_back(value);
        q = result.ptr;
      }
      ++mesh.faces;
    }
    p = eol + 1;
  }
  return mesh;
}

// --- inputs

struct SInput {
  std::string name;
  std::string path;
  std::size_t triangles = 0;
};

// A grid of 2 n^2 triangles with positions, UVs and normals.
void WriteGrid(const std::string& path, int n) {
  std::string text;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double x = double(i) / n;
      const double y = double(j) / n;
      text += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(0.1 * std::sin(7 * x)) + "\n";
    }
  }
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) text += "vt " + std::to_string(double(i) / n) + " " + std::to_string(double(j) / n) + "\n";
  }
  text += "vn 0 0 1\n";
  const auto id = [n](int i, int j) { return std::to_string(j * (n + 1) + i + 1); };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const std::string a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      text += "f " + a + "/" + a + "/1 " + b + "/" + b + "/1 " + c + "/" + c + "/1\n";
      text += "f " + a + "/" + a + "/1 " + c + "/" + c + "/1 " + d + "/" + d + "/1\n";
    }
  }
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<SInput> Inputs(const fs::path& meshes, const fs::path& work) {
  std::vector<SInput> inputs;
  const struct {
    const char* name;
    const char* file;
    std::size_t triangles;
  } shared[] = {{"skull (v, f)", "skull.obj.xz", 100002},
                {"nefertiti-1m (v, f)", "nefertiti-1m.obj.xz", 1120000},
                {"nefertiti-1m seamed (v, vt, f v/vt)", "seamed/nefertiti-1m.obj.xz", 1120000}};
  for (const auto& mesh : shared) {
    const fs::path source = meshes / mesh.file;
    if (!fs::exists(source)) continue;
    const fs::path out = work / (std::to_string(inputs.size()) + ".obj");
    if (!NXzFiles::Decompress(source, out)) continue;
    inputs.push_back({mesh.name, out.string(), mesh.triangles});
  }
  if (inputs.empty()) {
    for (const int n : {224, 708}) {
      const fs::path out = work / ("grid" + std::to_string(n) + ".obj");
      WriteGrid(out.string(), n);
      inputs.push_back({"grid " + std::to_string(n) + " (v, vt, vn, f v/vt/vn)", out.string(), std::size_t(2 * n * n)});
    }
  }
  return inputs;
}

}

int main(int argc, char** argv) {
  const fs::path meshes = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  const fs::path work = fs::temp_directory_path() / ("talvo_bench_obj_" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::vector<SInput> inputs = Inputs(meshes, work);
  constexpr int kRepeats = 5;

  std::printf("%-38s %9s %-10s %8s %8s %9s %10s %9s %8s\n", "file", "size MB", "step", "wall s", "cpu s", "MB/s",
              "s/M tris", "peak MB", "vs ref");
  for (const SInput& input : inputs) {
    const double sizeMB = double(fs::file_size(input.path)) / (1024.0 * 1024.0);
    const double mTris = double(input.triangles) / 1e6;

    // The two readers take turns, so that a change of machine load hits both alike.
    SFlatMesh flat;
    NJIX::CMeshIO io;
    int code = 0;
    std::size_t referenceFaces = 0;
    SRun reference{1e30, 1e30, 0.0};
    SRun read{1e30, 1e30, 0.0};
    const auto keepBest = [](SRun& best, const SRun& run) {
      best.seconds = std::min(best.seconds, run.seconds);
      best.cpu = std::min(best.cpu, run.cpu);
      best.peakMB = std::max(best.peakMB, run.peakMB);
    };
    // Small files get more turns: the fastest of many short runs is what is comparable.
    const int repeats = std::max(kRepeats, std::min(40, int(40.0 / std::max(sizeMB, 1.0))));
    for (int r = 0; r < repeats; ++r) {
      keepBest(reference, Measure(1, [&] { flat = SFlatMesh(); }, [&] { flat = ReferenceRead(input.path); }));
      referenceFaces = flat.faces;
      flat = SFlatMesh();
      keepBest(read, Measure(1, [&] { io.FreeData(); },
                             [&] { code = io.LoadOBJFile(input.path.c_str(), NJIX::NGeo::UP_AXIS::y); }));
    }
    if (code != 0 || io.m_Polygons.size() != referenceFaces) {
      std::printf("%s: read failed (code %d, %zu faces, reference %zu)\n", input.name.c_str(), code,
                  io.m_Polygons.size(), referenceFaces);
      continue;
    }
    const std::string outPath = (work / "out.obj").string();
    const SRun write = Measure(kRepeats, [] {}, [&] { code = io.SaveToObjFile(outPath.c_str(), 0); });
    const double writtenMB = double(fs::file_size(outPath)) / (1024.0 * 1024.0);

    const auto row = [&](const char* step, const SRun& run, double mb, double ratio) {
      std::printf("%-38s %9.1f %-10s %8.3f %8.3f %9.1f %10.3f %9.1f %8s\n", input.name.c_str(), mb, step, run.seconds,
                  run.cpu, mb / run.seconds, run.seconds / mTris, run.peakMB,
                  ratio > 0 ? (std::to_string(ratio).substr(0, 4) + "x").c_str() : "");
    };
    row("reference", reference, sizeMB, 0.0);
    row("read", read, sizeMB, read.seconds / reference.seconds);
    row("write", write, writtenMB, 0.0);
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
