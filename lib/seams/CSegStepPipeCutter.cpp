/*
 * Collects seams that open an island with several borders or with edges on the symmetry plane.
 * Execute groups the plane edges into pieces, puts all but the largest into the cut list, and
 * passes that list to CPipesCutter, whose joining paths are then appended to it. Progress is only
 * set at the start and at the end.
 */
#include "lib/seams/CSegStepPipeCutter.h"

#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/seams/CPipesCutter.h"
#include "lib/seams/CShortestPathParam.h"

#include <string>

namespace NJIX {

namespace {

const std::string kProtectMapName = "ProtectMapName";

bool OnPlane(const CSubMesh& island, unsigned int edgeSubID)
{
  return island.GetEdge(edgeSubID).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE);
}

}

CSegStepPipeCutter::CSegStepPipeCutter() : CSegStep("Pipe cutter", false) {}

CSegStepPipeCutter::~CSegStepPipeCutter() = default;

// A single plane edge is enough, even on an island with one border loop or none.
bool CSegStepPipeCutter::Condition(const CSubMesh& island) const
{
  if (island.GetStartFrontierEdgeSubIDs().size() >= 2)
    return true;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (OnPlane(island, e))
      return true;
  return false;
}

std::vector<unsigned int> CSegStepPipeCutter::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  progress = 0.0;
  const std::string protectMapName = params.Exists(kProtectMapName) ? params.GetString(kProtectMapName) : "";

  std::vector<unsigned int> plane;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (OnPlane(island, e))
      plane.push_back(e);
  NTopo::TIDGroups pieces;
  NTopo::EdgesGroupsSubIDs(island, plane, pieces);
  // The largest piece stays whole (the first of the largest on ties); the others are cut.
  std::size_t largest = 0;
  // Pieces of 4, 7 and 7 edges keep the second whole and cut the first and third. Without any
  // piece, largest stays 0 and the loops below add nothing.
  for (std::size_t k = 1; k < pieces.size(); ++k)
    if (pieces[k].size() > pieces[largest].size())
      largest = k;
  std::vector<unsigned int> out;
  for (std::size_t k = 0; k < pieces.size(); ++k)
    if (k != largest)
      out.insert(out.end(), pieces[k].begin(), pieces[k].end());

  const CShortestPathParam param{0.3, 0.9, 0.9, {}, {}};
  // CPipesCutter receives the plane edges already chosen, so out has to be filled before this call
  // and extended only after it.
  const std::vector<unsigned int> joins = CPipesCutter::Do(island, param, protectMapName, out, false, true, true);
  out.insert(out.end(), joins.begin(), joins.end());
  progress = 1.0;
  return out;
}

}
