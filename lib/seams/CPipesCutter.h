#pragma once

#include <string>
#include <vector>

namespace NJIX {

class CSubMesh;
struct CShortestPathParam;

// Opens tubes: an island with several border loops (a pipe open at both ends, a part with holes)
// cannot be flattened as a disc until its loops are joined by seams. The chosen edges are gathered
// into connected groups, the cheapest weighted path between every pair of groups is found, and
// the paths of the groups' minimum spanning tree (3D path lengths) are returned. Ids are
// island-local; nothing is cut here.
class CPipesCutter
{
public:
  // Paths table: [j][k] holds the edge ids of the path from group j to group k.
  using TPaths = std::vector<std::vector<std::vector<unsigned int>>>;
  using TGroups = std::vector<std::vector<unsigned int>>;

  // The edges that join the groups of seed edges: those with the virtual-border bit (when
  // virtualBorders), the selected bit (when selected), the border bit (when borders; not border
  // edges on the symmetry plane of a halved mesh, "CreationInfo.Mode" bit 0x1), then the extra
  // edges. Empty with fewer than two groups.
  static std::vector<unsigned int> Do(const CSubMesh& island, const CShortestPathParam& param,
                                      const std::string& protectMapName, std::vector<unsigned int> extraEdges,
                                      bool selected, bool borders, bool virtualBorders);

  // paths becomes one row per group: the cheapest path from group j to every group, edge weights
  // as ComputeEdgesWeights makes them from param and the groups' vertices (forbidden edges unused).
  static void EdgesGroupsLinker(const CSubMesh& island, const TGroups& groups, TPaths& paths,
                                const CShortestPathParam& param, const std::string& protectMapName);

  // Appends to edgeSubIDs the paths of the spanning tree of the non-empty paths, each link weighing
  // its path's 3D length.
  static void MSTLink(const CSubMesh& island, const TPaths& paths, std::vector<unsigned int>& edgeSubIDs);
};

}
