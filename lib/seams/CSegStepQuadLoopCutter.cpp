/*
 * Looks for a tube of quads in an island, cuts it free, and lays it out once the cut has been
 * made. Execute gathers the quad loops of both directions, keeps the direction with the larger
 * area and, if those quads form one connected group, lets TopoGroup work out the edges in global
 * ids. TopoGroup uses OpenLoop twice over: to measure the candidate lines across the band, then to
 * produce the chosen one. m_tubePolyIDs links the two phases, as Execute notes a polygon of each
 * tube and End finds the resulting island through it.
 */
#include "lib/seams/CSegStepQuadLoopCutter.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector3.h"
#include "lib/geometry/CVertexIO.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/topology/NGeoTopoQuads.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace NJIX {

namespace {

// Distinct polygons of the edge's triangles that belong to the group.
unsigned int GroupPolysOf(const CMultiMeshUV& mesh, const CEdgeUV& edge, const std::unordered_set<unsigned int>& group)
{
  unsigned int count = 0;
  unsigned int first = NO_PRIM_ID;
  for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
    const unsigned int polyID = mesh.GetTri(edge.GetTriID(k)).GetPolyID();
    // Two triangles of one polygon count once, so the result tells polygons and not triangles.
    if (!group.contains(polyID) || polyID == first)
      continue;
    if (count == 0)
      first = polyID;
    ++count;
  }
  return count;
}

bool BothPolysIn(const CMultiMeshUV& mesh, const CEdgeUV& edge, const std::unordered_set<unsigned int>& group)
{
  // False for a border edge with one triangle and for an edge shared by three or more. A diagonal
  // inside a quad of the group passes, which is why OpenLoop tests for diagonals first.
  return edge.GetTrisNB() == 2 && group.contains(mesh.GetTri(edge.GetTriID(0)).GetPolyID()) &&
         group.contains(mesh.GetTri(edge.GetTriID(1)).GetPolyID());
}

}  // namespace

CSegStepQuadLoopCutter::CSegStepQuadLoopCutter() : CSegStep("Quads analysis", false) {}

CSegStepQuadLoopCutter::~CSegStepQuadLoopCutter() = default;

std::vector<unsigned int> CSegStepQuadLoopCutter::Execute(CSubMesh& island, CProgress& progress, CVal& params)
{
  CMultiMeshUV& mesh = island.GetMeshUV();
  std::vector<unsigned int> quads;
  for (unsigned int t = 0; t < island.GetPolysNB(); ++t)
    if (island.GetPoly(t).GetVertsNB() == 4)
      quads.push_back(island.GetPolyGlobID(t));

  std::unordered_set<unsigned int> loops[2];
  double areas[2] = {0.0, 0.0};
  for (int direction = 0; direction < 2; ++direction) {
    NTopo::ExtractQuadPolyLoops(mesh, quads, loops[direction], direction);
    for (const unsigned int polyID : loops[direction])
      areas[direction] += NGeoTopo::PolygonTools::GetPolyArea(mesh.GetPoly(polyID), true);
  }
  // Equal areas, including two empty sets, choose direction 0.
  const std::unordered_set<unsigned int>& chosen = areas[1] > areas[0] ? loops[1] : loops[0];

  NTopo::TIDGroups groups;
  NTopo::PolyGroups(mesh, chosen, groups);
  // An empty choice gives no group and also ends here, so groups.front() below is valid.
  if (groups.size() != 1)
    return {};
  const std::vector<unsigned int> cut = TopoGroup(mesh, progress, params, groups.front());
  std::vector<unsigned int> local;
  local.reserve(cut.size());
  for (const unsigned int edgeID : cut)
    local.push_back(island.GetEdgeSubIDFromGlobID(edgeID));
  // A polygon's global id is kept because the cut gives the tube a new island; End asks for the
  // island only when it needs it.
  if (!cut.empty())
    m_tubePolyIDs.push_back(groups.front().front());
  return local;
}

std::vector<unsigned int> CSegStepQuadLoopCutter::TopoGroup(CMultiMeshUV& mesh, CProgress&, CVal&,
                                                            const std::vector<unsigned int>& polyIDs)
{
  const std::unordered_set<unsigned int> group(polyIDs.begin(), polyIDs.end());
  std::vector<unsigned int> edges;
  // The set keeps each shared edge single while the vector keeps the order of first sight, so the
  // side edges in the result come out in a repeatable order.
  std::unordered_set<unsigned int> listed;
  for (const unsigned int polyID : polyIDs)
    for (const unsigned int edgeID : mesh.GetPoly(polyID).GetEdgeIDs())
      if (listed.insert(edgeID).second)
        edges.push_back(edgeID);
  std::unordered_set<unsigned int> boundary;
  for (const unsigned int edgeID : edges)
    if (GroupPolysOf(mesh, mesh.GetEdge(edgeID), group) == 1)
      boundary.insert(edgeID);

  NTopo::TIDGroups chains;
  NTopo::EdgeGroups(mesh, boundary, chains, false);
  // Two end loops of, say, 8 and 8 edges pass as a tube; a single chain, or loops of 8 and 6, does
  // not.
  if (chains.size() != 2 || chains[0].size() != chains[1].size())
    return {};

  // Every line across the band from the first end loop: its (negated) sum of edge midpoints.
  struct SLine
  {
    CVector3 s;
    unsigned int start;
  };
  std::vector<SLine> lines;
  CBox3D box;
  std::vector<unsigned int> path;
  for (const unsigned int edgeID : chains[0]) {
    // Taking both ends of each edge visits every vertex of a closed loop twice, which leaves the
    // mean and the deviation below unchanged.
    for (unsigned int end = 0; end < 2; ++end) {
      const unsigned int start = mesh.GetEdge(edgeID).GetVertID(end);
      OpenLoop(mesh, boundary, group, mesh.GetVert(start), path);
      CVector3 s;
      for (const unsigned int pathEdgeID : path) {
        const CVector3 middle = mesh.GetEdge(pathEdgeID).GetG(true);
        // Because of the minus sign the largest sum is the line lying lowest on an axis: edge
        // midpoints at y 1 and 2 give -3, those at 4 and 5 give -9, and the first line wins.
        s -= middle;
        box.Grow(middle);
      }
      lines.push_back({s, start});
    }
  }
  if (lines.empty())
    return {};

  // The axis along which the lines spread most against the band's size picks the start.
  static constexpr double kWeights[3] = {1.0, 10.0, 5.0};
  CVector3 mean;
  for (const SLine& line : lines)
    mean += line.s;
  mean = mean / double(lines.size());
  double bestScore = 0.0;
  unsigned int seamStart = NO_PRIM_ID;
  for (unsigned int axis = 0; axis < 3; ++axis) {
    unsigned int startOfAxis = lines.front().start;
    double largest = lines.front().s[axis];
    double deviation = 0.0;
    for (const SLine& line : lines) {
      if (line.s[axis] > largest) {
        largest = line.s[axis];
        startOfAxis = line.start;
      }
      deviation += std::abs(line.s[axis] - mean[axis]);
    }
    deviation /= double(lines.size());
    const double extents[3] = {box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin(),
                               box.GetZMax() - box.GetZMin()};
    double extent = box.GetIsSet() ? extents[axis] : 0.0;
    // The tiny positive value avoids a division by zero on an axis where the band has no size.
    if (extent == 0.0)
      extent = std::numeric_limits<float>::min();
    // With a deviation of 0.5 and an extent of 2 on every axis, the scores are 0.25, 2.5 and 1.25,
    // so y decides the start.
    const double score = kWeights[axis] * deviation / extent;
    if (score > bestScore) {
      bestScore = score;
      seamStart = startOfAxis;
    }
  }
  // No axis scored above 0, so the lines show no spread to choose by and the tube is left uncut.
  if (seamStart == NO_PRIM_ID)
    return {};

  std::vector<unsigned int> cut;
  OpenLoop(mesh, boundary, group, mesh.GetVert(seamStart), cut);
  for (const unsigned int edgeID : edges) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    // Every listed edge touches the band, so two triangles that are not both inside mean that the
    // band borders other polygons there. Open borders have one triangle and need no cut.
    if (edge.GetTrisNB() == 2 && !BothPolysIn(mesh, edge, group))
      cut.push_back(edgeID);
  }
  return cut;
}

void CSegStepQuadLoopCutter::OpenLoop(const CMultiMeshUV& mesh, const std::unordered_set<unsigned int>& boundaryEdgeIDs,
                                      const std::unordered_set<unsigned int>& polyIDs, const CVertexUV& start,
                                      std::vector<unsigned int>& path)
{
  path.clear();
  unsigned int edgeID = NO_PRIM_ID;
  for (unsigned int k = 0; k < start.GetEdgesNB() && edgeID == NO_PRIM_ID; ++k) {
    const CEdgeUV& edge = mesh.GetEdge(start.GetEdgeID(k));
    // The first edge that leads into the band is taken: no border edge, no diagonal, and band
    // polygons on both sides.
    if (edge.GetTrisNB() != 1 && !edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL) && BothPolysIn(mesh, edge, polyIDs))
      edgeID = start.GetEdgeID(k);
  }
  if (edgeID == NO_PRIM_ID)
    throw CEx("Error while finding correct edge direction in tube extraction.");

  // A band that never reaches its boundary would walk in circles: each vertex is passed once.
  std::unordered_set<unsigned int> passed{start.GetID()};
  unsigned int vertexID = start.GetID();
  while (edgeID != NO_PRIM_ID && edgeID < mesh.GetEdgesNB()) {
    path.push_back(edgeID);
    vertexID = mesh.GetEdge(edgeID).GetOtherVertID(vertexID);
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    bool reached = false;
    // The test comes after a step has been made, so the start vertex, which lies on the boundary
    // itself, does not end the walk and the path has at least one edge.
    for (unsigned int k = 0; k < vertex.GetEdgesNB() && !reached; ++k)
      reached = boundaryEdgeIDs.contains(vertex.GetEdgeID(k));
    if (reached || !passed.insert(vertexID).second)
      break;
    edgeID = vertex.GetOppositeEdgeID(edgeID);
  }
}

void CSegStepQuadLoopCutter::End(CMultiMeshUV& mesh, CVal&)
{
  for (const unsigned int polyID : m_tubePolyIDs) {
    if (polyID >= mesh.GetPolysNB())
      continue;
    CSubMesh& island = mesh.GetSubMesh(mesh.GetPolyDoubleSubID(polyID).SubMeshID);
    std::vector<unsigned int> polys(island.GetPolysNB());
    std::iota(polys.begin(), polys.end(), 0u);
    // Rectangularize is given every polygon of the island by local index; the positions it returns
    // are written back vertex by vertex.
    for (const CVertexIO& entry : NGeoTopo::MeshTools::Rectangularize(island, polys, "Verticalize"))
      if (entry.VertSubID < island.GetVertsNB())
        island.GetVert(entry.VertSubID).SetUVW(entry.Position);
    // The good ratings keep steps that only accept badly rated islands from cutting the tube
    // again.
    SetUniformQ(island, PSTATE_GOOD);
    SetUniformOverlapState(island, PSTATE_GOOD);
  }
}

}
