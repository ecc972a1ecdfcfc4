#pragma once

#include <vector>

namespace NJIX {
class CSubMesh;
}

// Edges of an island picked by how sharply the surface bends across them, an edge's neighbourhood
// by topological distance, and the two vertices farthest apart along the island's mean edge
// direction. Ids in and out are island-local; out lists are appended to, never emptied. theta(e) is
// the dihedral angle of edge e (GetAdjTriAngle: radians in [0, pi], 0 for an edge with fewer than
// two triangles, so borders and flat diagonals never count as sharp). in3D picks the 3D positions,
// else the UVW positions.
namespace NJIX::NGeoTopo::EdgesTools {

// Edges with theta above the threshold (strictly), ascending. Linear.
void GetSharpestEdgeSubIDs(const CSubMesh& island, std::vector<unsigned int>& out, double threshold, bool in3D);

// Edges whose neighbourhood-weighted angle reaches c, ascending: with g = a theta(e) + b (sum of
// theta over the other edges at e's two vertices, polygon diagonals included, edges of other islands
// left out), e is taken when g / (8 b + a) / pi >= c (the weighting normalised as if every edge had
// eight neighbours). A zero denominator counts as the largest double. Linear.
void GetSharpestEdgeSubIDs(const CSubMesh& island, std::vector<unsigned int>& out, double a, double b, double c,
                           bool in3D);

// Edges sharper than their neighbourhood, ascending: with N the edges within `depth` steps
// (GetNeighboringEdges), e is taken when theta(e) + sum over f in N of |de . df| (theta(e) -
// theta(f)) >= threshold, d being the unit edge directions (a zero edge counts as (1, 0, 0)): a
// flatter neighbour running parallel raises the value, a sharper one lowers it. One walk per edge:
// quadratic in the edge count for a large depth.
void GetSharpestEdgeSubIDs(const CSubMesh& island, std::vector<unsigned int>& out, int depth, double threshold,
                           bool in3D);

// The edges within `depth` steps of the start edge, breadth first over edges sharing a vertex
// (vertex 0 then vertex 1, each vertex's edges in its order), nearer edges first, each once; only
// visible (0x01) edges of the island that are no polygon diagonal (0x40) are walked. The start edge
// itself is not listed; depth 0 gives nothing. CCodeEx for a start edge outside the island.
void GetNeighboringEdges(const CSubMesh& island, unsigned int startEdge, std::vector<unsigned int>& out,
                         unsigned int depth);

// The vertices with the smallest (lo) and largest (hi) projection on D, the mean of the listed
// edges' vectors with every component made positive (GetAverageVector); ties keep the lower id.
// Without vertices lo and hi are left as they were. CCodeEx for a listed edge outside the island.
void GetExtremumVertInAverageDirection(const CSubMesh& island, const std::vector<unsigned int>& edgeSubIDs,
                                       unsigned int& lo, unsigned int& hi, bool in3D);
// The same over all island edges.
void GetExtremumVertInAverageDirection(const CSubMesh& island, unsigned int& lo, unsigned int& hi, bool in3D);

}
