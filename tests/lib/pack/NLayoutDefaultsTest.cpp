#include "lib/pack/NLayoutDefaults.h"

#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/CTaskIslandGroups.h"
#include "lib/pack/CTaskPack.h"
#include "tests/lib/TaskFixtures.h"
#include "tests/lib/pack/PackFixtures.h"
#include "tests/lib/pack/PackMeasures.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace NJIX {
namespace {

// Flattened rectangles at 3D scale, each wider or taller than the tile, all over one another.
NFixtures::SFaceList LargeRectangles()
{
  NFixtures::SFaceList out;
  for (const auto& [w, h] : std::vector<std::pair<double, double>>{{2.0, 1.2}, {0.8, 2.4}, {1.2, 1.2}, {1.6, 0.4}}) {
    const unsigned int base = unsigned(out.points.size());
    out.points.insert(out.points.end(), {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}});
    out.polys.push_back({base, base + 1, base + 2, base + 3});
  }
  return out;
}

// The distributions and the pack a press of Pack sends, run on the rectangles; whether every UV
// ends in the unit tile.
bool PackedInsideTheTile(CTalvoUV& library, const NLayoutDefaults::SLayoutOptions& options)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  NPackFixtures::Build(mesh, LargeRectangles());
  CDataRepport report;
  library.Do(NTaskFixtures::InitTask(4), report);
  const NLayoutDefaults::STarget visible;
  std::vector<CRef> tasks = {CRef(new CTaskIslandGroups(CRef(NLayoutDefaults::DistributeByBBoxKeys().Clone())))};
  if (options.distributeEvenly)
    tasks.emplace_back(new CTaskIslandGroups(CRef(NLayoutDefaults::DistributeEvenlyKeys(visible, true).Clone())));
  tasks.emplace_back(new CTaskPack(CRef(NLayoutDefaults::PackKeys(options, visible, false).Clone())));
  for (CRef& task : tasks) {
    const CRef output = library.Do(task, report);
    EXPECT_FALSE(CTalvoUV::HasError(output)) << CTalvoUV::GetErrorString(output);
  }
  bool inside = true;
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const CVector3 uv = mesh.GetVert(v).GetUVW();
    inside = inside && uv.x >= -1e-9 && uv.x <= 1 + 1e-9 && uv.y >= -1e-9 && uv.y <= 1 + 1e-9;
  }
  return inside;
}

// With the default options a press of Pack fits islands larger than the tile into it, apart; the
// islands' own scale (Auto Fit off) leaves them outside.
TEST(NLayoutDefaultsTest, TheDefaultPackFitsIslandsLargerThanTheTileIntoIt)
{
  CTalvoUV fitted;
  EXPECT_TRUE(PackedInsideTheTile(fitted, NLayoutDefaults::SLayoutOptions()));
  EXPECT_EQ(NPackMeasures::OverlappingPixels(fitted.GetMultiMesh(), 512), 0u);

  NLayoutDefaults::SLayoutOptions keepScale;
  keepScale.bestFit = false;
  CTalvoUV kept;
  EXPECT_FALSE(PackedInsideTheTile(kept, keepScale));
}

}
}
