/*
 * Judges whether an island's UV layout folds or overlaps itself and records the answer as polygon
 * states, through the base class for the whole island and through the owning CSerialSegment for
 * single polygons. Execute tests triangle orientation, then flatness, then searches for
 * overlapping polygons, and returns no edges on any path. m_overlapped counts the islands found
 * bad since the last Begin and is shown by Report. PolyGroupsToEdgeIDs uses none of this state: it
 * turns groups of polygons into cut edges.
 */
#include "lib/seams/CSegStepOverlapState.h"

#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector3.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/seams/CSerialSegment.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <boost/format.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

namespace NJIX {

CSegStepOverlapState::CSegStepOverlapState(bool splitFollows)
  : CSegStep("Overlap State", false), m_splitFollows(splitFollows)
{
}

CSegStepOverlapState::~CSegStepOverlapState() = default;

void CSegStepOverlapState::Begin(CMultiMeshUV&, CVal&, std::unordered_set<unsigned int>&)
{
  m_overlapped = 0;
}

// With a split following, an island of 12 polygons rated bad both ways is skipped, but a single
// polygon with the same ratings is still examined, because the split only takes islands of several
// polygons.
bool CSegStepOverlapState::Condition(const CSubMesh& island) const
{
  // A search of a layout the split throws away anyway changes nothing the run ends with.
  return BadOverlap(island) && !(m_splitFollows && BadQ(island) && island.GetPolysNB() > 1);
}

unsigned int CSegStepOverlapState::GridResolution(unsigned int polyCount)
{
  // 200 polygons give sqrt(100) + 1 = 11. The halving is an integer division, so 0 or 1 polygon
  // gives 0, and the + 1 keeps the result at 1 or more.
  return unsigned(std::sqrt(double(polyCount / 2))) + 1;
}

std::vector<unsigned int> CSegStepOverlapState::Execute(CSubMesh& island, CProgress&, CVal&)
{
  auto allBad = [&] {
    SetUniformOverlapState(island, PSTATE_BAD);
    ++m_overlapped;
    return std::vector<unsigned int>();
  };
  // 0 means no triangle seen yet. The first triangle sets the reference, so an island mirrored as
  // a whole (-1, -1, -1) passes, while -1, -1, 1 is a fold.
  int sign = 0;
  for (unsigned int k = 0; k < island.GetTrisNB(); ++k) {
    const int triSign = NGeoTopo::TriTools::SignedArea(island.GetTri(k)) > 0.0 ? 1 : -1;
    if (sign == 0)
      sign = triSign;
    else if (triSign != sign)
      return allBad();
  }
  if (!island.IsFlat())
    return allBad();

  const std::unordered_set<unsigned int> overlapping =
    NGeoTopo::MeshTools::PolygonOverlaps(island, false, GridResolution(island.GetPolysNB()));
  // The whole island is set good first and the overlapping polygons are then overwritten; the
  // other way round the bad marks would be lost.
  SetUniformOverlapState(island, PSTATE_GOOD);
  if (CSerialSegment* owner = GetOwner())
    for (const unsigned int polyID : overlapping)
      owner->SetOverlapPolyState(polyID, PSTATE_BAD);
  if (!overlapping.empty())
    ++m_overlapped;
  return {};
}

std::string CSegStepOverlapState::Report(bool totals) const
{
  if (totals)
    return {};
  return std::string(31, ' ') +
         (boost::format("\\__ Processed %-4d Overlapped %-4d") % GetProcessed() % m_overlapped).str();
}

std::vector<unsigned int> CSegStepOverlapState::PolyGroupsToEdgeIDs(const CSubMesh& island,
                                                                    const std::vector<std::vector<unsigned int>>& groups)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const std::size_t count = groups.size();
  std::vector<CVector3> centres(count);
  for (std::size_t g = 0; g < count; ++g) {
    CVector3 sum;
    for (const unsigned int polyID : groups[g]) {
      const CVector3 b = NGeoTopo::PolygonTools::GetBarycenter(mesh.GetPoly(polyID), false);
      sum += CVector3(b.x, b.y, 0.0);
    }
    if (!groups[g].empty())
      centres[g] = sum / double(groups[g].size());
  }
  // Only later groups are searched, so the last group keeps -1, and the strict comparison keeps
  // the first of equally near ones.
  std::vector<long long> partner(count, -1);
  for (std::size_t g = 0; g < count; ++g) {
    double nearest = std::numeric_limits<double>::max();
    for (std::size_t h = g + 1; h < count; ++h) {
      const double distance = centres[g].DistSquared(centres[h]);
      if (distance < nearest) {
        nearest = distance;
        partner[g] = (long long)h;
      }
    }
  }
  std::unordered_map<unsigned int, std::size_t> groupOf;
  for (std::size_t g = 0; g < count; ++g)
    for (const unsigned int polyID : groups[g])
      groupOf[polyID] = g;

  std::vector<unsigned int> edges;
  std::set<std::size_t> marked;
  for (std::size_t g = 0; g < count; ++g) {
    // If group 2 is the nearest later one to both 0 and 1, groups 0 and 1 are cut and 2 is
    // skipped. A skipped group does not mark its own partner.
    if (marked.contains(g))
      continue;
    if (partner[g] >= 0)
      marked.insert(std::size_t(partner[g]));
    for (const unsigned int polyID : groups[g]) {
      const CPolyUV& poly = mesh.GetPoly(polyID);
      for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
        const unsigned int acrossID = poly.GetPolyID(k);
        if (acrossID == NO_PRIM_ID || acrossID >= mesh.GetPolysNB())
          continue;
        const auto found = groupOf.find(acrossID);
        if (found != groupOf.end() && found->second == g)
          continue;
        edges.push_back(island.GetEdgeSubIDFromGlobID(poly.GetEdgeID(k)));
      }
    }
  }
  return edges;
}

}
