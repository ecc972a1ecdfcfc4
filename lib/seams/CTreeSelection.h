#pragma once

#include "lib/mesh/CMeshUV.h"

#include <unordered_set>
#include <vector>

namespace NJIX {

// Reads a skeleton graph (CMeshReduction) as a tree: branches are oriented from the leaves inwards,
// the root is where the orientations meet, and nodes are selected a number of levels from the root
// or from the leaves; the island edges bounding the selected nodes' polygons are the seams.
// Selection types: 0 nodes below the level, their outline (edges met once); 1 nodes below the
// level, all their edges; 2 nodes at or beyond the level, all their edges; others as 1.
class CTreeSelection
{
public:
  // Successor sets: w in S[v] when the branch v-w leads from v towards the root.
  using TSuccessors = std::vector<std::unordered_set<unsigned int>>;
  using TBorders = std::vector<std::vector<unsigned int>>;

  // --- on a given skeleton
  static void ExtractTree(const CMeshUV& skeleton, TSuccessors& successors);
  // The root node, -1 for none.
  static int GetRootNodeID(const CMeshUV& skeleton, const TSuccessors& successors);
  static unsigned int GetTreeDepth(const CMeshUV& skeleton, const TSuccessors& successors);
  static std::vector<unsigned int> GetNodeIDsFromRoot(const CMeshUV& skeleton, int root, unsigned int level,
                                                      bool within);
  static std::vector<unsigned int> GetNodeIDsFromLeaf(const CMeshUV& skeleton, const TSuccessors& successors,
                                                      unsigned int level, bool within);
  // The border edges of the listed nodes (ascending): all of them with unite, else those met once.
  static std::vector<unsigned int> GetEdgeFrontierFromNodeList(const CMeshUV& skeleton, const TBorders& borders,
                                                               const std::vector<unsigned int>& nodeIDs, bool unite);
  static std::vector<unsigned int> GetEdgeFrontierFromRoot(const CMeshUV& skeleton, const TBorders& borders, int root,
                                                           unsigned int level, int type);
  static std::vector<unsigned int> GetEdgeFrontierFromLeaf(const CMeshUV& skeleton, const TSuccessors& successors,
                                                           const TBorders& borders, unsigned int level, int type);

  // --- on the stored skeleton (each query orients it afresh)
  CTreeSelection(const CMeshUV& skeleton, const TBorders& borders);
  int GetRootID() const;
  unsigned int GetTreeDepth() const;
  std::vector<unsigned int> GetNodeIDsFromRoot(unsigned int level, bool within) const;
  std::vector<unsigned int> GetNodeIDsFromLeaf(unsigned int level, bool within) const;
  std::vector<unsigned int> GetEdgeFrontierFromRoot(unsigned int level, int type) const;
  std::vector<unsigned int> GetEdgeFrontierFromLeaf(unsigned int level, int type) const;
  // The same with level = (depth + 1) x share, rounded down.
  std::vector<unsigned int> GetEdgeFrontierFromRootRelative(double share, int type) const;
  std::vector<unsigned int> GetEdgeFrontierFromLeafRelative(double share, int type) const;

private:
  CMeshUV m_Skeleton;
  TBorders m_Borders;
};

}
