// Finding repeated parts: the topology copy task on a mesh made of copies of one shared test
// mesh (the original, a translated copy, a copy turned a quarter round z, a mirrored copy with its
// faces turned back outward) and one unrelated mesh. Select-similar from the original must find
// the three copies; the copy of UVs onto them is timed too.
//
// Input: wingnut.obj and boat.obj of the shared meshes, with spot_low_resolution.obj as the
// unrelated part. Usage: bench_topocopy [meshes folder]. Prints medians of the runs and the peak
// growth of the resident size.

#include "bench/BenchMemory.h"
#include "bench/BenchTiming.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/select/CTaskTopoCopy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace NJIX;

struct SPart
{
  std::vector<CVector3> points;
  std::vector<CMVector<4u, unsigned int>> polys;
};

using NBenchTiming::Median;
using NBenchTiming::Seconds;

bool LoadPart(const fs::path& file, SPart& part)
{
  CMeshIO io;
  if (!fs::exists(file) || io.LoadOBJFile(file.string().c_str(), NGeo::UP_AXIS::y) != 0)
    return false;
  part.points = io.m_Positions;
  part.polys = io.m_Polygons;
  return true;
}

// Appends the part moved by shift after transform; mirrored parts get their loops reversed.
void Append(SPart& all, const SPart& part, const std::function<CVector3(const CVector3&)>& transform,
            const CVector3& shift, bool mirrored)
{
  const unsigned int base = unsigned(all.points.size());
  for (const CVector3& p : part.points)
    all.points.push_back(transform(p) + shift);
  for (const CMVector<4u, unsigned int>& poly : part.polys) {
    CMVector<4u, unsigned int> loop;
    for (unsigned int k = 0; k < poly.size(); ++k)
      loop.push_back(base + poly[mirrored ? poly.size() - 1 - k : k]);
    all.polys.push_back(loop);
  }
}

CRef TopoCopyParams(const char* mode, int reference)
{
  CRef params(VT_TABLE);
  params->Add("Mode", CRef(std::string(mode)));
  params->Add("ReferenceIslandIDs", CRef(std::vector<int>{reference}, VP_NONE));
  return params;
}

void Run(const fs::path& meshes, const char* name, int runs)
{
  SPart part;
  SPart other;
  if (!LoadPart(meshes / name, part) || !LoadPart(meshes / "spot_low_resolution.obj", other)) {
    std::fprintf(stderr, "cannot read %s\n", name);
    return;
  }
  CVector3 low = part.points.front();
  CVector3 high = low;
  for (const CVector3& p : part.points) {
    low = CVector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
    high = CVector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
  }
  const double step = 2.0 * (high - low).Norm();
  SPart all;
  const auto same = [](const CVector3& p) { return p; };
  Append(all, part, same, CVector3(), false);
  Append(all, part, same, CVector3(step, 0, 0), false);
  Append(all, part, [](const CVector3& p) { return CVector3(-p.y, p.x, p.z); }, CVector3(2 * step, 0, 0), false);
  Append(all, part, [](const CVector3& p) { return CVector3(-p.x, p.y, p.z); }, CVector3(3 * step, 0, 0), true);
  Append(all, other, same, CVector3(0, step, 0), false);

  CTalvoUV library;
  CProgress progress;
  library.GetMultiMesh().Import(progress, all.points, all.polys);
  CDataRepport report;
  CRef init(VT_TABLE);
  init->Add("UndoHistorySize", CRef(10));
  library.Do(CRef(new CTaskInit(init)), report);
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const int reference = int(mesh.GetVertDoubleSubID(0).SubMeshID);

  std::vector<double> select;
  std::vector<double> copy;
  double peakMiB = 0.0;
  unsigned int found = 0;
  for (int run = 0; run < runs; ++run) {
    for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
      mesh.GetSubMesh(i).UnSetProperty(CSubMesh::PROPERTY_SELECTED);
    const NBenchMemory::CPeakAboveStart above;
    select.push_back(
      Seconds([&] { library.Do(CRef(new CTaskTopoCopy(TopoCopyParams("SelectSimilarIslands", reference))), report); }));
    found = 0;
    for (unsigned int i = 0; i < mesh.GetSubMeshsNB(); ++i)
      if (mesh.GetSubMesh(i).HasProperty(CSubMesh::PROPERTY_SELECTED))
        ++found;
    copy.push_back(
      Seconds([&] { library.Do(CRef(new CTaskTopoCopy(TopoCopyParams("CopyCoordinates", reference))), report); }));
    library.Undo(report);
    peakMiB = std::max(peakMiB, above.MiB());
  }
  std::printf("%s x4 + spot: %u islands, %u vertices per copy; found %u of 3 copies\n", name, mesh.GetSubMeshsNB(),
              unsigned(part.points.size()), found);
  std::printf("  %-40s %10.3f\n", "select similar (median), s", Median(select));
  std::printf("  %-40s %10.3f\n", "copy coordinates (median), s", Median(copy));
  std::printf("  %-40s %10.1f\n", "peak resident growth, MiB", peakMiB);
}

}  // namespace

int main(int argc, char** argv)
{
  const fs::path meshes = argc > 1 ? fs::path(argv[1]) : fs::path(TALVO_SOURCE_DIR) / ".." / "shared" / "meshes";
  Run(meshes, "wingnut.obj", 5);
  Run(meshes, "boat.obj", 3);
  return 0;
}
