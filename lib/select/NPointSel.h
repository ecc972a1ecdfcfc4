#pragma once

#include <unordered_set>
#include <vector>

namespace NJIX {

class CMeshUV;
class CMultiMeshUV;
class CTaskSelectParams;

// The vertex mode of the selection task, the shortest path the vertex and edge modes share, the
// geodesic distance from a vertex set and the id conversions between vertices, edges and
// triangles. CTaskSelect exposes them under its own name; other tasks call them there.
namespace NPointSel {

// --- the vertex mode
// Reset, candidates from the first source present ("All", "List", "ShortestPath", "Highlighted",
// "PyramidalFrustum.Section", "Grow", "UnGrow", "PolyGroups", "SmoothingGroups", "Materials",
// "Objects", "Border"), working-set and island filters, the operation, the highlight and the marks
// 0x40 on the mirrors of selected vertices. The request is checked by the task beforehand.
void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params);

// --- shortest path
// The ids of the kind of params' "PrimType" ("Vertex", "Edge"; "Polygon" searches nothing) on the
// cheapest path from a to b, followed by a and b; [a] or [b] when only one is a valid id, empty
// when neither is or they lie on different islands. Paths favour straight runs through the ends
// and avoid creases and the island map "Protect"; in 3D with "XYZSpace". Two border edges are
// joined along the border when it links them. O((V + E) log E) on the island.
std::vector<unsigned int> PathFinder(const CMultiMeshUV& mesh, const CTaskSelectParams& params, unsigned int a,
                                     unsigned int b);

// --- geodesic distance
// distances (resized to the vertex count; new entries the largest double, existing ones kept as
// upper bounds) gets the length of the shortest edge path (polygon diagonals left out; 3D or UVW
// lengths) from the nearest source; sources get 0. A vertex whose distance exceeds maxDistance is
// given its distance but not searched past, so maxDistance 0 reaches the sources' neighbours only.
// Dijkstra's search on a binary heap: O((V + E) log E) for the part reached. CCodeEx for a source
// outside the mesh, before distances change.
void DistanceToVertexSet(const CMultiMeshUV& mesh, const std::vector<unsigned int>& sources,
                         std::vector<double>& distances, bool in3D, double maxDistance);

// --- id conversions (each empties its output first; CCodeEx for an id outside the mesh)
// Every triangle touching one of the vertices.
void VertIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& vertIDs,
                     std::unordered_set<unsigned int>& triIDs);
void VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                     std::unordered_set<unsigned int>& triIDs);
// Both end vertices of every edge.
void EdgeIDsToVertIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                      std::unordered_set<unsigned int>& vertIDs);
// Every triangle of every polygon owning a triangle of one of the edges (fill-in triangles,
// without polygon, add nothing).
void EdgeIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                     std::unordered_set<unsigned int>& triIDs);
// With keep, the triangles whose flags hold all the bits; without, those lacking one of them. The
// vector form keeps the input order.
std::vector<unsigned int> FilterTris(const CMeshUV& mesh, const std::vector<unsigned int>& triIDs, unsigned int bits,
                                     bool keep);
std::unordered_set<unsigned int> FilterTris(const CMeshUV& mesh, const std::unordered_set<unsigned int>& triIDs,
                                            unsigned int bits, bool keep);

}

}
