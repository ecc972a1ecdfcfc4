/*
 * Scans the island for one apex vertex, has the vertex linker join it to the opening, and hands
 * back the first path as the edges to cut.
 */
#include "lib/seams/CSegStepGusset.h"

#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/topology/NGeoTopoLinkers.h"

#include <limits>

namespace NJIX {

CSegStepGusset::CSegStepGusset() : CSegStep("Gusset", false) {}

CSegStepGusset::~CSegStepGusset() = default;

bool CSegStepGusset::Condition(const CSubMesh& island) const
{
  return BadQ(island);
}

std::vector<unsigned int> CSegStepGusset::Execute(CSubMesh& island, CProgress&, CVal&)
{
  unsigned int apex = 0xFFFFFFFFu;
  double most = -std::numeric_limits<float>::max();
  for (unsigned int k = 0; k < island.GetVertsNB(); ++k) {
    const double curvature = NGeoTopo::VertTools::GaussCurvature(island.GetVert(k), false, true);
    // Strict comparison: on a tie the lower index stays, so 0.2, 1.5, 1.5 picks vertex 1; a NaN
    // curvature is never picked.
    if (curvature > most) {
      most = curvature;
      apex = k;
    }
  }
  if (apex == 0xFFFFFFFFu)
    return {};
  const std::vector<std::vector<unsigned int>> groups = {island.GetVertsOnOpening(), {apex}};
  // Equal weights: long and short edges count the same.
  const std::vector<double> weights(island.GetEdgesNB(), 1.0);
  std::vector<std::vector<unsigned int>> paths;
  NGeoTopo::VertTools::VertGroupLinker(island, 1, groups, weights, paths, true, false, false);
  // No path means no cut.
  return paths.empty() ? std::vector<unsigned int>() : paths.front();
}

}
