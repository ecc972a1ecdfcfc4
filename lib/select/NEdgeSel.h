#pragma once

#include "lib/mesh/CEdgeUV.h"

#include <unordered_set>
#include <vector>

namespace NJIX {

class CDataSelect;
class CMultiMeshUV;
class CProgress;
class CTask;
class CTaskSelectParams;

// The edge mode of the selection task and its walks: edge loops, arcs of selected edges and rings
// across quads. CTaskSelect exposes them under its own name.
namespace NEdgeSel {

// --- the edge mode
// Ids (polygon corner pairs with "EdgesAsPolyEdgeIDs"), reset, the path start from the anchor,
// candidates from the first source present ("All", "List", "Loop", "ShortestPath", "Highlighted",
// "Arc", "Parallel", "Convert.Source", "PyramidalFrustum.Section", "Border", "PolyGroups",
// "SmoothingGroups", "Materials", "Objects", "Grow", "UnGrow", "Auto"), filters, operation,
// highlight, twin marks 0x1000, mirror marks 0x800 and the anchors of dataSelect. params may get
// "ShortestPath.StartID". The request is checked by the task beforehand. Only "Auto" uses the
// progress node, and it hands its UV table and stop warning to the task's output when one is given.
void Select(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect,
            CTask* task = nullptr);

// --- walks (edge ids are global; the ids come back in no fixed order)
// The loop through the edge: EdgeLoopTool through each of its two vertices, with "Loop.MaxNum"
// (absent: no limit), "Loop.MaxAngle" (degrees, absent: 180), "Loop.GeometryBased" and
// "XYZSpace". Empty for an id past the last edge.
std::vector<unsigned int> EdgeLoop(const CMultiMeshUV& mesh, const CTaskSelectParams& params, unsigned int edgeID,
                                   CEdgeUV::PROPERTIES stopBits);
// Walks from start through the vertex pivot, adding to loop the start and then, edge by edge,
// the edge opposite through the far vertex (by topology, or by geometry when geometryBased) while
// the walk turns by at most maxAngle (radians), stays within maxNum edges past the start, has not
// closed, and meets neither an edge with all stopBits nor a vertex where two such edges cross.
// O(1) per edge.
void EdgeLoopTool(const CMultiMeshUV& mesh, std::unordered_set<unsigned int>& loop, unsigned int start,
                  unsigned int pivot, unsigned int maxNum, double maxAngle, bool geometryBased, bool in3D,
                  CEdgeUV::PROPERTIES stopBits);
// The run of edges carrying all bits through the edge, stopping at vertices where three or more
// such edges (the start counted) meet. Empty for an id past the last edge.
std::vector<unsigned int> EdgeArc(const CMultiMeshUV& mesh, unsigned int edgeID, CEdgeUV::PROPERTIES bits);
// Adds to ring the edges across the quads on each side of the edge, walking from quad to quad
// through opposite sides until a polygon that is no quad, the border or the ring closing; the
// start edge is added only when the ring closes on it.
void GetParallels(const CMultiMeshUV& mesh, unsigned int edgeID, std::unordered_set<unsigned int>& ring);

}

}
