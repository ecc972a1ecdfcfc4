#pragma once

#include <vector>

namespace NJIX {
class CSubMesh;
}

// Linking groups of an island's vertices (or edges) to one source group by shortest paths: one
// multi-source Dijkstra search from every member of the source group at once over edge weights
// (one double per island edge, as EdgesTools::ComputeEdgesWeights makes them; the largest double
// or NaN blocks an edge; polygon diagonals are never path edges), stopped as soon as every group
// has been reached. A group is reached at its member nearest to the source group, through a least
// cost path. Ids are island-local. Groups are lists of ids, a group's index being its id; a vertex
// listed in several groups belongs to the last of them. The result has one entry per group: the
// source group's entry and those of groups never reached (blocked edges, other components, an empty
// source group) are empty. Cost: O((V + E) log V) at most, less when the groups are near.
namespace NJIX::NGeoTopo::VertTools {

// out becomes one list per group. asEdges: out[g] holds the path's edge ids, from the source
// group's end to group g's member; otherwise the vertex path from group g's member back to the
// source group (ending at a vertex of it). bordersOnly: only border (0x08) and virtual-border (0x20)
// edges are walked. junction: at a vertex with more than two usable edges of the island (diagonals
// aside) of which at least two are blocked, the search goes on only along the vertex's first
// incident edge. A source member that is also listed in a later group reaches that group without a
// path. CCodeEx (out unchanged) for a source group or id outside the groups or the island, or a
// weight list shorter than the island's edge count.
void VertGroupLinker(const CSubMesh& island, unsigned int sourceGroup,
                     const std::vector<std::vector<unsigned int>>& vertGroups, const std::vector<double>& weights,
                     std::vector<std::vector<unsigned int>>& out, bool asEdges, bool bordersOnly, bool junction);

}

namespace NJIX::NGeoTopo::EdgesTools {

// The same for groups of edges: each group becomes the vertices of its edges (vertex 0 then 1 of
// each, once, in order of first appearance), then VertGroupLinker runs with edge output, without
// the borders-only filter and without the junction rule. CCodeEx for an edge outside the island.
void EdgeGroupLinker(const CSubMesh& island, unsigned int sourceGroup,
                     const std::vector<std::vector<unsigned int>>& edgeGroups, const std::vector<double>& weights,
                     std::vector<std::vector<unsigned int>>& out);

}
