/*
 * Turns an angle threshold into cuts: islands rated overlapping or of bad quality have their sharp
 * edges collected as island-local ids, and polygon diagonals are then erased from that list.
 */
#include "lib/seams/CSegStepSimpleAngle.h"

#include "lib/core/CVal.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/topology/NGeoTopoSharp.h"

#include <algorithm>
#include <numbers>

namespace NJIX {

CSegStepSimpleAngle::CSegStepSimpleAngle() : CSegStep("Hard Edges", false) {}

CSegStepSimpleAngle::~CSegStepSimpleAngle() = default;

bool CSegStepSimpleAngle::Condition(const CSubMesh& island) const
{
  return BadOverlap(island) || BadQ(island);
}

std::vector<unsigned int> CSegStepSimpleAngle::Execute(CSubMesh& island, CProgress&, CVal& params)
{
  // The key is in degrees and the search compares radians, so 90 becomes about 1.571.
  const double threshold = params.GetDouble("Auto.SharpEdges.AngleMin") * std::numbers::pi / 180.0;
  std::vector<unsigned int> edges;
  NGeoTopo::EdgesTools::GetSharpestEdgeSubIDs(island, edges, threshold, true);
  std::erase_if(edges, [&](unsigned int e) { return island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_DIAGONAL); });
  return edges;
}

}
