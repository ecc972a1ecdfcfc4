/*
 * Finds the edges that join separate groups of border, selected and extra edges of an island. Do
 * gathers these seed edges, splits them into groups, has EdgesGroupsLinker fill a table of paths
 * between groups, and lets MSTLink keep the paths of a minimum spanning tree by 3D length. Group
 * numbers index the table in both steps. The seeds themselves are not added to the result.
 */
#include "lib/seams/CPipesCutter.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/seams/CGraphKruskal.h"
#include "lib/seams/CShortestPathParam.h"
#include "lib/topology/NGeoTopoLinkers.h"
#include "lib/topology/NGeoTopoPaths.h"

#include <string>
#include <vector>

namespace NJIX {

namespace {

// "CreationInfo.Mode" bit of a working mesh that holds one half of each symmetric island.
constexpr int kModeHalfCopy = 0x1;

// A mesh without the entry reads as 0, so no mode bit is set and it is treated as a whole mesh.
int CreationMode(const CSubMesh& island)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  return mesh.Exists("CreationInfo.Mode") ? mesh.GetInt("CreationInfo.Mode") : 0;
}

}

std::vector<unsigned int> CPipesCutter::Do(const CSubMesh& island, const CShortestPathParam& param,
                                           const std::string& protectMapName, std::vector<unsigned int> extraEdges,
                                           bool selected, bool borders, bool virtualBorders)
{
  const unsigned int edgesNB = island.GetEdgesNB();
  // Checked before anything else, since the ids index taken further down.
  for (const unsigned int e : extraEdges)
    if (e >= edgesNB)
      throw CCodeEx(__FILE__, __LINE__, "linux", "Edge id outside the island: " + std::to_string(e));

  const bool halfCopy = (CreationMode(island) & kModeHalfCopy) != 0;
  // Keeps the seeds unique: an edge that is both selected and listed in extraEdges is added once.
  std::vector<char> taken(edgesNB, 0);
  std::vector<unsigned int> seeds;
  for (unsigned int e = 0; e < edgesNB; ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    // On a halved mesh the plane is where the other half joins: no border there.
    const bool border = edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER) &&
                        !(halfCopy && edge.HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE));
    // The exception for halved meshes covers real borders only; an edge on the plane still becomes
    // a seed when it is selected or a virtual border.
    if ((virtualBorders && edge.HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER)) ||
        (selected && edge.HasProperty(CEdgeUV::PROPERTY_SELECTED)) || (borders && border)) {
      taken[e] = 1;
      seeds.push_back(e);
    }
  }
  for (const unsigned int e : extraEdges)
    if (!taken[e]) {
      taken[e] = 1;
      seeds.push_back(e);
    }

  TGroups groups;
  NTopo::EdgesGroupsSubIDs(island, seeds, groups);
  TPaths paths;
  EdgesGroupsLinker(island, groups, paths, param, protectMapName);
  std::vector<unsigned int> out;
  MSTLink(island, paths, out);
  return out;
}

void CPipesCutter::EdgesGroupsLinker(const CSubMesh& island, const TGroups& groups, TPaths& paths,
                                     const CShortestPathParam& param, const std::string& protectMapName)
{
  // Every end vertex of every group, once each, is handed to the weight computation as a linked
  // vertex.
  std::vector<unsigned int> linked;
  std::vector<char> seen(island.GetVertsNB(), 0);
  for (const auto& group : groups)
    for (const unsigned int e : group) {
      const CEdgeUV& edge = island.GetEdge(e);
      for (unsigned int end = 0; end < 2; ++end) {
        const unsigned int v = island.GetVertSubIDFromGlobID(edge.GetVertID(end));
        if (!seen[v]) {
          seen[v] = 1;
          linked.push_back(v);
        }
      }
    }

  std::vector<double> weights;
  NGeoTopo::EdgesTools::ComputeEdgesWeights(island, weights, param.m_LoopFactor, param.m_SharpFactor,
                                            param.m_SymFactor, protectMapName, true, linked, true, true,
                                            param.m_PreferredEdges, 0.999);
  paths.assign(groups.size(), {});
  // Row j receives the paths that start from group j.
  for (std::size_t j = 0; j < groups.size(); ++j)
    NGeoTopo::EdgesTools::EdgeGroupLinker(island, unsigned(j), groups, weights, paths[j]);
}

// Appends to edgeSubIDs without clearing it, so the caller has to pass an empty list to get the
// links alone.
void CPipesCutter::MSTLink(const CSubMesh& island, const TPaths& paths, std::vector<unsigned int>& edgeSubIDs)
{
  CGraphKruskal kruskal;
  for (std::size_t i = 0; i < paths.size(); ++i)
    for (std::size_t j = 0; j < paths[i].size(); ++j) {
      // An empty path means the two groups have no connection; adding it would create a link of
      // length 0 that the tree would prefer.
      if (paths[i][j].empty())
        continue;
      double length = 0.0;
      for (const unsigned int e : paths[i][j])
        length += island.GetEdge(e).GetLen(true);
      kruskal.AddLink(int(i), int(j), length);
    }
  if (kruskal.GetLinksNB() == 0)
    return;
  kruskal.Kruskal();
  for (const auto& [i, j] : kruskal.GetTree()) {
    // Links were added under their table position, so the tree's pair leads straight back to the
    // path that was measured.
    const auto& path = paths[std::size_t(i)][std::size_t(j)];
    edgeSubIDs.insert(edgeSubIDs.end(), path.begin(), path.end());
  }
}

}
