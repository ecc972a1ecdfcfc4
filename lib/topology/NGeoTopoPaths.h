#pragma once

#include <string>
#include <vector>

namespace NJIX {
class CSubMesh;
}

// Edge costs and shortest paths over the edges of one island. Vertex and edge ids are island-local;
// a weight list holds one double per island edge. The largest double as a weight blocks the edge.
// Polygon diagonals (edge bit 0x40) are never path edges.
namespace NJIX::NGeoTopo::EdgesTools {

// Turns the island's edges into path costs, in this order:
// 1. weights is resized to the island's edge count; present entries are kept, new ones are 1.
// 2. useLengths: every weight is multiplied by its edge's length (3D or UVW by in3D).
// 3. Straight runs: from each vertex of straightVerts, each incident non-diagonal edge starts a run
//    that continues through the edge straight ahead at each end (topological opposite with
//    topological, else the geometrically straightest one in UVW) until it meets an edge already
//    run, the border or a vertex without a continuation; every edge of a run is multiplied by
//    (1 - straightFactor). An edge at a listed vertex is multiplied again by each later run of its
//    own.
// 4. Creases: an edge with two triangles is multiplied by 1 - theta sharpFactor / pi, theta the
//    angle between the triangles' 3D normals.
// 5. When the mesh's "SymPlane.Enabled" is on, edges on the symmetry plane (bit 0x8000) are
//    multiplied by (1 - symFactor).
// 6. Each id of favouredEdges (repeats count) is multiplied by (1 - edgeFactor).
// 7. When the island holds a list of doubles named mapName with one value per vertex: with h the
//    mean of an edge's two values, h > 0.9 blocks the edge; otherwise the weight is multiplied by
//    1 / (1 - 0.99 h) for h > 0, 2 - 1 / (0.5 h + 1) for -0.9 <= h <= 0 and 2/11 below -0.9.
// Factors of 0 leave the weights as they are. CCodeEx for a listed vertex or edge id outside the
// island. The island must sit in a whole mesh (its maps give the local ids).
void ComputeEdgesWeights(const CSubMesh& island, std::vector<double>& weights, double straightFactor,
                         double sharpFactor, double symFactor, std::string mapName, bool useLengths,
                         const std::vector<unsigned int>& straightVerts, bool in3D, bool topological,
                         const std::vector<unsigned int>& favouredEdges, double edgeFactor);

// Steps 2 and 4 of ComputeEdgesWeights made ahead, from the island's shape alone: per edge the
// length it multiplies by (none without useLengths) and the crease factor (1 where it has not two
// triangles), for a caller that makes them before it knows the listed vertices.
struct SShapeFactors
{
  std::vector<double> lengths, creases;
};
SShapeFactors ShapeFactors(const CSubMesh& island, double sharpFactor, bool useLengths, bool in3D);
// ComputeEdgesWeights with steps 2 and 4 read from factors, which ShapeFactors made for this island
// with the same sharpFactor, useLengths and in3D: the same weights. CCodeEx when they do not fit
// the island's edges.
void ComputeEdgesWeights(const CSubMesh& island, std::vector<double>& weights, double straightFactor,
                         double sharpFactor, double symFactor, std::string mapName, bool useLengths,
                         const std::vector<unsigned int>& straightVerts, bool in3D, bool topological,
                         const std::vector<unsigned int>& favouredEdges, double edgeFactor,
                         const SShapeFactors& factors);

// Cheapest edge path between the picked edges startEdge and endEdge: weights as ComputeEdgesWeights
// with lengths and straight runs through the four end vertices (edge factor 0.999, no listed
// edges), both picked edges made free, then the path from vertex 0 of startEdge to vertex 0 of
// endEdge (borders only when asked) appended to out as edge ids from the start side. The path
// holds a picked edge only where the cheapest route runs through it; equal edges give nothing.
// CCodeEx for an edge id outside the island.
void EdgePathFinderWithFactors(const CSubMesh& island, unsigned int startEdge, unsigned int endEdge,
                               std::vector<unsigned int>& out, double straightFactor, std::string mapName,
                               double sharpFactor, double symFactor, bool in3D, bool bordersOnly,
                               bool topological);

}

namespace NJIX::NGeoTopo::VertTools {

// Dijkstra's search over the weights from start until end is settled; O((V + E) log E). Usable
// edges: not diagonals, in the island, weight below the largest double (NaN counts as blocked) and,
// with bordersOnly, carrying the border or virtual-border bit. On equal costs the predecessor met
// first (in the vertices' edge order) is kept. Found: with asEdges false the vertex ids from end
// back to start are appended (just start when start == end); with asEdges true the edge ids from
// the start side to the end side (nothing when start == end). Not found, or weights not of the
// island's edge count: out is unchanged. Negative weights are allowed, but the path is then not
// guaranteed to be the cheapest. CCodeEx for a vertex id outside the island.
void VertPathFinderWithEdgeWeight(const CSubMesh& island, unsigned int start, unsigned int end,
                                  const std::vector<double>& weights, std::vector<unsigned int>& out, bool asEdges,
                                  bool bordersOnly);

// Cheapest path between two vertices: weights as ComputeEdgesWeights with lengths and straight runs
// through both ends (edge factor 0.999, no listed edges), then VertPathFinderWithEdgeWeight without
// the borders-only filter.
void VertPathFinderWithFactors(const CSubMesh& island, unsigned int start, unsigned int end,
                               std::vector<unsigned int>& out, double straightFactor, std::string mapName,
                               double sharpFactor, double symFactor, bool in3D, bool asEdges, bool topological);

}
