/*
 * Cuts islands along a skeleton found by contraction: the contracted shape is reduced to a graph,
 * a tree selection over it gives frontier edges at a chosen depth, and these part the polygons
 * into groups whose outlines become the cuts. The tree answers in island-local edge ids while the
 * grouping runs on global ids, so ToGlobal sits between the two. One step can also link
 * extremities by a path network; the other keeps just the groups that touch a bad overlap. A
 * failed contraction or reduction ends the step without cuts.
 */
#include "lib/seams/CSegStepSkeleton.h"

#include "lib/core/CLibStatus.h"
#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/seams/CGroupSmoother.h"
#include "lib/seams/CMeshReduction.h"
#include "lib/seams/CNetworkSelection.h"
#include "lib/seams/CSegStepOverlapState.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/seams/CShortestPathParam.h"
#include "lib/seams/CSkeletonExtraction.h"
#include "lib/seams/CTreeSelection.h"

#include <boost/format.hpp>

#include <string>
#include <unordered_set>

namespace NJIX {

namespace {

// The largest 32-bit unsigned value, so the iteration limit never cuts the contraction short in
// practice.
constexpr unsigned int kNoIterationLimit = 4294967295u;

void LogGroups(const CSubMesh& island, const CVal& params, const char* label, std::size_t count)
{
  // Level 1 is still silent; group counts are logged from level 2 on, and an absent key means no
  // logging.
  if (!params.Exists("Auto.LogLevel") || params.GetInt("Auto.LogLevel") <= 1)
    return;
  if (const CTalvoUV* library = CTalvoUV::FindAbove(island.GetMeshUV()))
    library->LogS((boost::format("%s: %d") % label % count).str(), CTalvoUV::LOG_DEBUG);
}

// The island's polygons in groups that cross no frontier edge (global ids), smoothed as asked.
std::vector<std::vector<unsigned int>> FrontierGroups(const CSubMesh& island, const CVal& params,
                                                      const std::unordered_set<unsigned int>& frontier,
                                                      const std::string& smoothKey)
{
  // The mesh holds other islands too, so the grouping is confined to this island's polygons by
  // their global ids.
  const std::unordered_set<unsigned int> polys(island.GetPolySubIDToGlobID().begin(),
                                               island.GetPolySubIDToGlobID().end());
  NTopo::TIDGroups groups;
  NTopo::EdgeFrontiersPolyGroups(island.GetMeshUV(), polys, frontier, groups);
  LogGroups(island, params, "groups          ", groups.size());
  if (params.Enabled(smoothKey)) {
    CGroupSmoother smoother;
    // The groups are both input and output, so calls build on one another: a value of 3 smooths
    // the result of the second call once more.
    for (int call = 0; call < params.GetInt(smoothKey); ++call)
      smoother.Smooth(island, groups, groups);
    LogGroups(island, params, "groups smoothed ", groups.size());
  }
  return groups;
}

// The set drops duplicates, so a local edge listed twice gives one global id.
std::unordered_set<unsigned int> ToGlobal(const CSubMesh& island, const std::vector<unsigned int>& edgeSubIDs)
{
  std::unordered_set<unsigned int> edges;
  for (const unsigned int e : edgeSubIDs)
    edges.insert(island.GetEdgeGlobID(e));
  return edges;
}

}  // namespace

// ---------------------------------------------------------------- skeleton

CSegStepSkeleton::CSegStepSkeleton() : CSegStep("Ske", false) {}

CSegStepSkeleton::~CSegStepSkeleton() = default;

bool CSegStepSkeleton::Condition(const CSubMesh& island) const
{
  return BadOverlap(island) || BadQ(island);
}

std::vector<unsigned int> CSegStepSkeleton::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  progress = 0.0;
  const std::string protect = params.Exists("ProtectMapName") ? params.GetString("ProtectMapName") : std::string();
  const bool open = params.Enabled("Auto.Skeleton.Open");
  CShortestPathParam path;
  // Set before the extraction runs, because its callback hands path to Prepare. The forbidden
  // edges are added later, when the skeleton cuts are known.
  path.m_LoopFactor = 0.3;
  path.m_SharpFactor = 0.9;
  path.m_SymFactor = 0.9;
  // What the network reads of the island is made while the contraction waits for its analysis.
  CNetworkSelection::CPrepared prepared;
  CSkeletonExtraction extraction(1e-6);
  if (!extraction.Do(island, progress.SendChild(0.3), kNoIterationLimit, [&] {
        if (open)
          prepared = CNetworkSelection::Prepare(island, path);
      }))
    return {};
  progress = 0.3;

  std::vector<unsigned int> result;
  // Without levels the reduction and the tree are skipped and result stays empty, which leaves the
  // network below as the sole source of cuts.
  if (params.Exists("Auto.Skeleton.SegLevels") && !params.GetInts("Auto.Skeleton.SegLevels").empty()) {
    CMeshUV skeleton;
    std::vector<std::vector<unsigned int>> borders;
    CMeshReduction reduction;
    if (!reduction.Do(island, progress.SendChild(0.3), extraction, skeleton, borders, 0, false))
      return {};
    const CTreeSelection tree(skeleton, borders);
    const int type = params.Exists("Auto.Skeleton.InternalType") ? params.GetInt("Auto.Skeleton.InternalType") : 0;
    const bool fromRoot = params.Enabled("Auto.Skeleton.FromRoot");
    // The frontiers of the levels are united before grouping, so levels 1 and 3 give one set of
    // groups bounded by both outlines rather than two separate cuts. A negative level is read as
    // depth 0.
    std::unordered_set<unsigned int> frontier;
    for (const int level : params.GetInts("Auto.Skeleton.SegLevels")) {
      const unsigned int depth = level < 0 ? 0u : unsigned(level);
      const std::vector<unsigned int> edges =
        fromRoot ? tree.GetEdgeFrontierFromRoot(depth, type) : tree.GetEdgeFrontierFromLeaf(depth, type);
      const std::unordered_set<unsigned int> global = ToGlobal(island, edges);
      frontier.insert(global.begin(), global.end());
    }
    result = CSegStepOverlapState::PolyGroupsToEdgeIDs(
      island, FrontierGroups(island, params, frontier, "Auto.Skeleton.Smooth"));
  }
  progress = 0.6;

  if (open) {
    std::vector<unsigned int> extremities;
    extraction.GetVertSubIDsByCurvature(island, 0.5, 1.0, extremities, true);
    // A path needs two ends, so fewer than two extremities add nothing.
    if (extremities.size() >= 2) {
      // The network is told about the skeleton cuts already chosen, so this assignment has to come
      // before the selection runs.
      path.m_ForbiddenEdges = result;
      std::vector<unsigned int> network;
      CNetworkSelection selection;
      selection.Do(island, progress.SendChild(0.4), extremities, network, path, protect, &prepared);
      result.insert(result.end(), network.begin(), network.end());
    }
  }
  progress = 1.0;
  return result;
}

// ---------------------------------------------------------------- overlap repair by skeleton

CSegStepSkeletonUnoverlap::CSegStepSkeletonUnoverlap(int level) : CSegStep("SkeletonUnoverlap", false), m_level(level) {}

CSegStepSkeletonUnoverlap::~CSegStepSkeletonUnoverlap() = default;

bool CSegStepSkeletonUnoverlap::Condition(const CSubMesh& island) const
{
  return BadOverlap(island);
}

std::vector<unsigned int> CSegStepSkeletonUnoverlap::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  progress = 0.0;
  // A level given to the constructor wins; the parameter is read only when that level is 0.
  int level = m_level;
  if (level == 0 && params.Exists("Auto.SkeletonUnoverlap.SegLevel"))
    level = params.GetInt("Auto.SkeletonUnoverlap.SegLevel");
  int type = 0;
  // From the eighth pass on, level 2 becomes 6 and the selection type changes to 1, so an overlap
  // that survived the gentler cuts is attacked differently.
  if (GetPasses() > 7) {
    level *= 3;
    type = 1;
  }
  // Leaves before the costly contraction, and keeps the unsigned casts below from turning a
  // negative level into a huge depth.
  if (level <= 0)
    return {};

  CSkeletonExtraction extraction(1e-6);
  if (!extraction.Do(island, progress.SendChild(0.3), kNoIterationLimit))
    return {};
  progress = 0.3;
  CMeshUV skeleton;
  std::vector<std::vector<unsigned int>> borders;
  CMeshReduction reduction;
  if (!reduction.Do(island, progress.SendChild(0.3), extraction, skeleton, borders, 0, false))
    return {};
  const CTreeSelection tree(skeleton, borders);
  // A configured type also replaces the 1 chosen for late passes; only the deeper level then
  // remains of that change.
  if (params.Exists("Auto.SkeletonUnoverlap.InternalType"))
    type = params.GetInt("Auto.SkeletonUnoverlap.InternalType");
  const std::vector<unsigned int> edges = params.Enabled("Auto.SkeletonUnoverlap.FromRoot")
                                            ? tree.GetEdgeFrontierFromRoot(unsigned(level), type)
                                            : tree.GetEdgeFrontierFromLeaf(unsigned(level), type);
  progress = 0.6;

  std::vector<std::vector<unsigned int>> groups =
    FrontierGroups(island, params, ToGlobal(island, edges), "Auto.SkeletonUnoverlap.Smooth");
  std::vector<std::vector<unsigned int>> kept;
  const CSerialSegment* owner = GetOwner();
  for (std::vector<unsigned int>& group : groups) {
    // One polygon rated PSTATE_BAD is enough to keep its group, while an unrated one does not
    // count. Without an owner there are no ratings to read, so no group is kept.
    bool overlapping = false;
    for (const unsigned int polyID : group)
      overlapping = overlapping || (owner != nullptr && owner->GetOverlapPolyState(polyID) == PSTATE_BAD);
    if (overlapping)
      kept.push_back(std::move(group));
  }
  LogGroups(island, params, "groups overlaps ", kept.size());
  const std::vector<unsigned int> result = CSegStepOverlapState::PolyGroupsToEdgeIDs(island, kept);
  progress = 1.0;
  return result;
}

}
