#pragma once

#include "lib/core/CMatrix4.h"
#include "lib/core/CPriorityQueue.h"
#include "lib/core/CVector3.h"

#include <unordered_set>
#include <vector>

namespace NJIX {

class CMeshUV;
class CProgress;
class CSkeletonExtraction;
class CSubMesh;

// Turns a contracted island into a skeleton graph: a copy of its triangles is reduced by half-edge
// collapses, cheapest first (shape quadrics plus a sampling term, after "Skeleton Extraction by
// Mesh Contraction", Au, Tai, Chu, Cohen-Or, Lee 2008), until no edge carries a triangle; the
// surviving vertices are the nodes, each standing for the island vertices collapsed into it.
// Neighbouring junctions and branch nodes are then merged by how centred the merged node would sit,
// nodes move to the centroid of their vertices, polygons go to the node holding most of their
// vertices, and the island edges between polygons of different nodes are listed per node.
class CMeshReduction
{
public:
  // One direction of an edge of the skeleton mesh: collapsing it removes from and keeps to.
  struct CHalfEdge
  {
    unsigned int from = 0;
    unsigned int to = 0;
    unsigned int edge = 0;
  };
  using TQueue = CPriorityQueue<CHalfEdge>;
  // Per vertex, the vertices collapsed directly into it, in collapse order.
  using TRecord = std::vector<std::vector<unsigned int>>;
  using TGroups = std::vector<std::unordered_set<unsigned int>>;

  // --- the whole reduction
  // skeleton receives the graph (vertex ids = island-local vertex ids, nodes are the live
  // vertices); borders, for every node in increasing id order, the island-local edges bordering its
  // polygons. type 0 merges junctions then branch nodes (also between junctions and next to
  // leaves), 1 not between junctions, 2 neither, 3 junctions only, 4 or more no merging. False at a
  // stop request of the library (the skeleton is then half reduced).
  bool Do(const CSubMesh& island, CProgress& progress, const CSkeletonExtraction& extraction, CMeshUV& skeleton,
          std::vector<std::vector<unsigned int>>& borders, int type, bool display);

  // --- pieces
  // The island's vertices in local order at their 3D positions, every island triangle a polygon.
  static void CreateMeshFromSubMesh(CProgress& progress, const CSubMesh& island, CMeshUV& mesh);
  static void InitQ(const CMeshUV& mesh, const std::vector<CVector3>& positions, std::vector<CMatrix4>& Q);
  static double HalfEdgeShapeCost(const std::vector<CVector3>& positions, const std::vector<CMatrix4>& Q,
                                  const CHalfEdge& halfEdge);
  static double HalfEdgeSamplingCost(const CMeshUV& mesh, const std::vector<CVector3>& positions,
                                     const CHalfEdge& halfEdge);
  static double HalfEdgeCost(const CMeshUV& mesh, const std::vector<CVector3>& positions,
                             const std::vector<CMatrix4>& Q, const CHalfEdge& halfEdge, double a, double b);
  static bool IsCollapsible(const CMeshUV& mesh, const CHalfEdge& halfEdge);
  static void SetActualHalfEdgeWeight(const CHalfEdge& halfEdge, std::vector<double>& table, double value);
  static double GetActualHalfEdgeWeight(const CHalfEdge& halfEdge, const std::vector<double>& table);
  static void InitHalfEdgeQueue(const CMeshUV& mesh, const std::vector<CVector3>& positions,
                                const std::vector<CMatrix4>& Q, TQueue& queue, std::vector<double>& table);
  static void MajHalfEdgeWeights(const CMeshUV& mesh, const CHalfEdge& collapsed, const std::vector<CVector3>& positions,
                                 const std::vector<CMatrix4>& Q, std::vector<double>& table, TQueue& queue);

  // --- node groups
  // set gets the vertex and, recursively, every vertex collapsed into it.
  static void GetGroupFromVertID(const TRecord& record, unsigned int vertexID, std::unordered_set<unsigned int>& set);
  // For every vertex not collapsed, in id order: its group and its id.
  static void GetVertSubIDsGroups(const std::vector<bool>& collapsed, const TRecord& record, TGroups& sets,
                                  std::vector<unsigned int>& nodes);
  // Moves every node to the centroid of its group's island 3D positions.
  static void ReplaceSkeletonAtCenter(const CSubMesh& island, CMeshUV& skeleton, const std::vector<unsigned int>& nodes,
                                      const TGroups& sets);
  static void MergeJunctionNodes(const CSubMesh& island, CMeshUV& skeleton, TRecord& record,
                                 std::vector<bool>& collapsed);
  static void MergeTubeNodes(const CSubMesh& island, CMeshUV& skeleton, TRecord& record, std::vector<bool>& collapsed,
                             bool betweenJunctions, bool nextToLeaves);
  // sqrt(sum of squared distances from the midpoint of nodes i and k (indices into nodes) to the
  // island positions of both groups / (|G_i| + |G_k| - 2)); smaller sits better in the middle.
  static double GetNodeCenteredness(const CSubMesh& island, const CMeshUV& skeleton, unsigned int i, unsigned int k,
                                    const std::vector<unsigned int>& nodes, const TGroups& sets);
  // Gives every island polygon to the group holding most of its corners and lists, per group and in
  // all, the island edges between polygons of different groups.
  static void GetOriginEdgesBorderFromGroupsVert(const CSubMesh& island, const TGroups& sets,
                                                 std::vector<unsigned int>& allBorders,
                                                 std::vector<std::vector<unsigned int>>& borders);

private:
  // Collapses the skeleton edge between two nodes, removing the first.
  static bool CollapseBetween(CMeshUV& skeleton, unsigned int removed, unsigned int kept, TRecord& record,
                              std::vector<bool>& collapsed);
};

}
