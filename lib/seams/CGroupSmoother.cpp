/*
 * Reassigns polygons along group borders, using three tables indexed by island-local polygon id:
 * the group, the neighbour across each edge and the length of each edge. Smooth must fill them
 * first, since SmoothGroup and the methods it calls work on that shared state. ExchangePoly
 * changes m_Groups and m_GroupOfPoly together, and later groups see the moves made by earlier
 * ones, so the result depends on group order.
 */
#include "lib/seams/CGroupSmoother.h"

#include "lib/core/CPrimIDs.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"

#include <unordered_set>

namespace NJIX {

void CGroupSmoother::Smooth(const CSubMesh& island, const TLocalGroups& in, TLocalGroups& out)
{
  const unsigned int polyCount = island.GetPolysNB();
  m_GroupOfPoly.assign(polyCount, NO_PRIM_ID);
  // A polygon listed in several groups gets the last of them in this table; one listed in none
  // keeps NO_PRIM_ID.
  for (unsigned int g = 0; g < in.size(); ++g)
    for (const unsigned int t : in[g])
      if (t < polyCount)
        m_GroupOfPoly[t] = g;
  m_Neighbours.assign(polyCount, {});
  m_Lengths.assign(polyCount, {});
  const CMultiMeshUV& mesh = island.GetMeshUV();
  for (unsigned int t = 0; t < polyCount; ++t) {
    const CPolyUV& poly = island.GetPoly(t);
    for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
      const unsigned int acrossID = poly.GetPolyID(k);
      const bool across = acrossID != NO_PRIM_ID && acrossID < mesh.GetPolysNB() && island.IsPolyIDOnSubMesh(acrossID);
      // Edges with no neighbour still get an entry, so that index k means the same edge in both
      // tables.
      m_Neighbours[t].push_back(across ? island.GetPolySubIDFromGlobID(acrossID) : NO_NEIGHBOUR);
      m_Lengths[t].push_back(poly.GetEdge(k).GetLen(true));
    }
  }
  m_Groups = in;
  for (unsigned int g = 0; g < m_Groups.size(); ++g)
    SmoothGroup(g);
  out = m_Groups;
}

void CGroupSmoother::Smooth(const CSubMesh& island, const std::vector<std::vector<unsigned int>>& in,
                            std::vector<std::vector<unsigned int>>& out)
{
  TLocalGroups local(in.size());
  for (std::size_t g = 0; g < in.size(); ++g)
    for (const unsigned int polyID : in[g])
      local[g].insert(island.GetPolySubIDFromGlobID(polyID));
  TLocalGroups smoothed;
  Smooth(island, local, smoothed);
  // The input was fully read into local above, so clearing out loses nothing when both are one
  // vector. The ids come back in hash-set order, without duplicates.
  out.clear();
  for (const std::unordered_set<unsigned int>& group : smoothed) {
    std::vector<unsigned int>& ids = out.emplace_back();
    for (const unsigned int t : group)
      ids.push_back(island.GetPolyGlobID(t));
  }
}

unsigned int CGroupSmoother::CountConnections(unsigned int poly) const
{
  const unsigned int own = m_GroupOfPoly[poly];
  unsigned int edges = 0;
  std::unordered_set<unsigned int> others;
  for (const unsigned int n : m_Neighbours[poly]) {
    if (n == NO_NEIGHBOUR || m_GroupOfPoly[n] == own)
      continue;
    ++edges;
    others.insert(m_GroupOfPoly[n]);
  }
  // Three edges towards group 2 give 1; one towards group 2 and one towards group 5 give 2.
  // Neighbours in no group count together as one more group.
  return edges <= 1 ? edges : unsigned(others.size());
}

bool CGroupSmoother::ShouldExchange(unsigned int poly) const
{
  const unsigned int own = m_GroupOfPoly[poly];
  double ownLength = 0.0;
  double otherLength = 0.0;
  for (std::size_t k = 0; k < m_Neighbours[poly].size(); ++k) {
    const unsigned int n = m_Neighbours[poly][k];
    if (n == NO_NEIGHBOUR || m_GroupOfPoly[n] == own)
      ownLength += m_Lengths[poly][k];
    else
      otherLength += m_Lengths[poly][k];
  }
  // Equal lengths keep the polygon: a unit square with two sides on another group has 2 against 2
  // and stays, with three sides it has 3 against 1 and may move.
  return otherLength > ownLength;
}

void CGroupSmoother::ExchangePoly(unsigned int poly, unsigned int group)
{
  const unsigned int own = m_GroupOfPoly[poly];
  if (own < m_Groups.size())
    m_Groups[own].erase(poly);
  m_Groups[group].insert(poly);
  m_GroupOfPoly[poly] = group;
}

void CGroupSmoother::SmoothGroup(unsigned int group)
{
  std::vector<unsigned int> candidates;
  // Candidates are gathered first because ExchangePoly erases from the set this loop walks.
  // ShouldExchange is asked later, one candidate at a time, so it takes the earlier moves into
  // account.
  for (const unsigned int t : m_Groups[group])
    if (CountConnections(t) == 1)
      candidates.push_back(t);
  for (const unsigned int t : candidates) {
    if (!ShouldExchange(t))
      continue;
    for (const unsigned int n : m_Neighbours[t])
      if (n != NO_NEIGHBOUR && m_GroupOfPoly[n] != group && m_GroupOfPoly[n] < m_Groups.size()) {
        ExchangePoly(t, m_GroupOfPoly[n]);
        break;
      }
  }
}

}
