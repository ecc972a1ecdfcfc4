/*
 * Selects mesh vertices from a task's parameters and supplies the path, distance and conversion
 * routines that go with vertex sets. Select works in a fixed order: optional resets, Candidates
 * for the ids, island filter, operation, highlight, then the marks on mirrored vertices. Its state
 * lives in the property bits of the mesh's vertices, so a source that reads those bits depends on
 * the steps before it. PathFinder searches inside one island in that island's own numbering, while
 * DistanceToVertexSet spreads over the whole mesh from its sources with a priority queue.
 */
#include "lib/select/NPointSel.h"

#include "lib/core/CEx.h"
#include "lib/core/CPriorityQueue.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/NSelectTools.h"
#include "lib/topology/NGeoTopoPaths.h"

#include <cfloat>
#include <cstdint>

namespace NJIX::NPointSel {

using namespace NSelectTools;

namespace {

constexpr unsigned int kSelected = CVertexUV::PROPERTY_SELECTED;
constexpr unsigned int kHighlighted = CVertexUV::PROPERTY_HIGHLIGHTED;

// Weights of the path searches: straight runs through the ends, creases and the symmetry plane.
constexpr double kStraightFactor = 0.5;
constexpr double kSharpFactor = 0.1;
constexpr double kSymFactor = 0.5;
const std::string kProtectMap = "Protect";

// Candidate sources of the vertex mode, in the order they are consulted.
const std::vector<std::string> kSources = {
  T_SELECT_ALL,         T_SELECT_LIST,         T_SELECT_SHORTEST_PATH,       T_SELECT_HIGHLIGHTED,
  T_SELECT_PYRAMIDAL_FRUSTUM_SECTION, T_SELECT_GROW, T_SELECT_UNGROW, T_SELECT_POLY_GROUPS,
  T_SELECT_SMOOTH_GROUPS, T_SELECT_MATERIALS, T_SELECT_OBJECTS, T_SELECT_BORDER};

void CheckIDs(const std::vector<unsigned int>& ids, unsigned int count, const char* kind)
{
  for (const unsigned int id : ids)
    if (id >= count)
      JIX_CODE_EX(std::string(kind) + " id outside the mesh: " + std::to_string(id));
}

// Shared body of the two VertIDsToTriIDs overloads. The output is emptied before the input is
// read, so the same set must not be passed as both. Ids are checked one at a time, so a bad one
// throws after the triangles of the earlier ids have gone in.
template <class Container>
void VertsToTris(const CMeshUV& mesh, const Container& vertIDs, std::unordered_set<unsigned int>& triIDs)
{
  triIDs.clear();
  for (const unsigned int vertexID : vertIDs) {
    if (vertexID >= mesh.GetVertsNB())
      JIX_CODE_EX("Vertex id outside the mesh: " + std::to_string(vertexID));
    for (const unsigned int triID : mesh.GetVert(vertexID).GetTriIDs())
      triIDs.insert(triID);
  }
}

// Comparing with keep lets one test serve both directions. With bits 0x3 and a triangle holding
// only 0x1, HasProperty is false, so the triangle is dropped when keep is true and retained when
// it is false.
bool KeepTri(const CMeshUV& mesh, unsigned int triID, unsigned int bits, bool keep)
{
  if (triID >= mesh.GetTrisNB())
    JIX_CODE_EX("Triangle id outside the mesh: " + std::to_string(triID));
  return mesh.GetTri(triID).HasProperty(bits) == keep;
}

// The region source: visible vertices inside the frustum and, with "Raycast", in sight.
std::vector<unsigned int> RegionVerts(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const CRegion region(mesh, params);
  std::vector<unsigned int> out;
  for (unsigned int vertexID = 0; vertexID < mesh.GetVertsNB(); ++vertexID) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    if (!vertex.HasProperty(CVertexUV::PROPERTY_VISIBLE))
      continue;
    // The position is read in the space the region works in. Hidden is asked only for points
    // already inside, which spares the sight test for the others.
    const CVector3& position = vertex.Get(region.In3D());
    if (region.Included(position) && !region.Hidden(position))
      out.push_back(vertexID);
  }
  return out;
}

// Turns the first source present into global vertex ids. The list may hold repeats, and with no
// source present it is empty, so Select then changes no selection beyond its resets.
std::vector<unsigned int> Candidates(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int vertCount = mesh.GetVertsNB();
  const std::string source = FirstSource(params, kSources);
  std::vector<unsigned int> out;
  if (source == KeyOf(T_SELECT_ALL)) {
    out.resize(vertCount);
    for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID)
      out[vertexID] = vertexID;
  } else if (source == KeyOf(T_SELECT_LIST)) {
    for (const int id : RawIDs(params))
      if (id >= 0 && unsigned(id) < vertCount)
        out.push_back(unsigned(id));
  } else if (source == KeyOf(T_SELECT_SHORTEST_PATH)) {
    out = PathFinder(mesh, params, params.GetEndID(), params.GetStartID());
  } else if (source == KeyOf(T_SELECT_HIGHLIGHTED)) {
    for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID) {
      CVertexUV& vertex = mesh.GetVert(vertexID);
      if (vertex.HasProperty(kHighlighted)) {
        // The mark is used up as it is read, so these vertices lose it even when Select is told to
        // keep highlights, unless the highlight option sets it again.
        vertex.UnSetProperty(kHighlighted);
        out.push_back(vertexID);
      }
    }
  } else if (source == KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION)) {
    out = RegionVerts(mesh, params);
  } else if (source == KeyOf(T_SELECT_GROW)) {
    for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID) {
      const CVertexUV& vertex = mesh.GetVert(vertexID);
      if (!vertex.HasProperty(kSelected))
        continue;
      // The selected vertex goes in along with its neighbours. Flags are only read in this pass,
      // so a vertex added here does not spread further and one call grows by one edge.
      out.push_back(vertexID);
      for (const unsigned int edgeID : vertex.GetEdgeIDs())
        out.push_back(mesh.GetEdge(edgeID).GetOtherVertID(vertexID));
    }
  } else if (source == KeyOf(T_SELECT_UNGROW)) {
    for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID) {
      const CVertexUV& vertex = mesh.GetVert(vertexID);
      if (!vertex.HasProperty(kSelected))
        continue;
      // Collects the rim of the selection. Along a chain 1-2-3-4-5 with 2, 3 and 4 selected this
      // gives 2 and 4, and the break stops a vertex from being listed once per unselected
      // neighbour. What happens to the rim is up to the operation.
      for (const unsigned int edgeID : vertex.GetEdgeIDs())
        if (!mesh.GetVert(mesh.GetEdge(edgeID).GetOtherVertID(vertexID)).HasProperty(kSelected)) {
          out.push_back(vertexID);
          break;
        }
    }
  } else if (source == KeyOf(T_SELECT_BORDER)) {
    for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID)
      if (!mesh.GetVert(vertexID).IsInteriorVertex())
        out.push_back(vertexID);
  } else if (!source.empty()) {
    for (const unsigned int edgeID : GroupBoundaryEdges(mesh, params, source)) {
      out.push_back(mesh.GetEdge(edgeID).GetVertID(0));
      out.push_back(mesh.GetEdge(edgeID).GetVertID(1));
    }
  }
  return out;
}

// The island of an id of the kind, -1 when it has none.
unsigned int IslandOf(const std::vector<CMultiMeshUV::SDoubleSubID>& map, unsigned int id)
{
  return id < map.size() ? map[id].SubMeshID : NO_PRIM_ID;
}

}  // namespace

// --- the vertex mode

void Select(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const unsigned int vertCount = mesh.GetVertsNB();
  const std::vector<int> ids = RawIDs(params);
  auto deselectAll = [&] {
    for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID)
      mesh.GetVert(vertexID).UnSetProperty(kSelected);
  };
  if (params.Enabled(T_SELECT_RESET_BEFORE_IF_UNSELECTED) && !ids.empty() && ids.front() >= 0 &&
      unsigned(ids.front()) < vertCount && !mesh.GetVert(unsigned(ids.front())).HasProperty(kSelected))
    deselectAll();
  if (params.Enabled(T_SELECT_RESET_BEFORE))
    deselectAll();

  // This must follow the resets: Grow and UnGrow read the selected bit and so work on whatever the
  // resets left.
  std::vector<unsigned int> candidates = Candidates(mesh, params);

  const std::vector<bool> keepIsland = IslandFilter(mesh, params, true);
  const std::vector<CMultiMeshUV::SDoubleSubID>& vertIslands = mesh.GetVertGlobIDToDoubleSubID();
  // NO_PRIM_ID lies beyond the island count, so the size test drops vertices without an island
  // before keepIsland is indexed.
  std::erase_if(candidates, [&](unsigned int vertexID) {
    const unsigned int islandID = IslandOf(vertIslands, vertexID);
    return islandID >= keepIsland.size() || !keepIsland[islandID];
  });

  // A vertex listed twice under "Mirror" flips twice.
  const EOperation operation = OperationOf(params);
  for (const unsigned int vertexID : candidates)
    Apply(operation, mesh.GetVert(vertexID), kSelected);

  if (!params.Enabled(T_SELECT_KEEP_HIGHLIGHTED))
    for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID)
      mesh.GetVert(vertexID).UnSetProperty(kHighlighted);
  if (params.Enabled(T_SELECT_HIGHLIGHT))
    for (const unsigned int vertexID : candidates)
      mesh.GetVert(vertexID).SetProperty(kHighlighted);

  // The marks are rebuilt from nothing on each call. Clearing comes before the test for empty
  // pairs so that a mesh without symmetry pairs keeps no stale marks.
  for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID)
    mesh.GetVert(vertexID).UnSetProperty(CVertexUV::PROPERTY_MIRROR_SELECTED);
  const std::vector<int>& pairs = mesh.GetAs<CDataSym>("DataSym").GetVertPairIDs();
  if (pairs.empty())
    return;
  for (unsigned int vertexID = 0; vertexID < vertCount; ++vertexID) {
    if (!mesh.GetVert(vertexID).HasProperty(kSelected))
      continue;
    // The mark goes on the partner, whatever its own selection state: with 3 and 8 paired and only
    // 3 selected, 8 gets it. A negative result is skipped.
    const int mirror = CDataSym::GetSymVertID(pairs, vertexID);
    if (mirror >= 0 && unsigned(mirror) < vertCount)
      mesh.GetVert(unsigned(mirror)).SetProperty(CVertexUV::PROPERTY_MIRROR_SELECTED);
  }
}

// --- shortest path

std::vector<unsigned int> PathFinder(const CMultiMeshUV& mesh, const CTaskSelectParams& params, unsigned int a,
                                     unsigned int b)
{
  const PRIMTYPES kind = params.GetPrimType();
  const std::vector<CMultiMeshUV::SDoubleSubID>* map = nullptr;
  unsigned int count = 0;
  switch (kind) {
  case PRIMTYPE_VERT: map = &mesh.GetVertGlobIDToDoubleSubID(); count = mesh.GetVertsNB(); break;
  case PRIMTYPE_EDGE: map = &mesh.GetEdgeGlobIDToDoubleSubID(); count = mesh.GetEdgesNB(); break;
  case PRIMTYPE_POLY: map = &mesh.GetPolyGlobIDToDoubleSubID(); count = mesh.GetPolysNB(); break;
  default: break;
  }
  // Other kinds count every id as valid but have no island map, so only a == b gives a path.
  const bool aValid = map == nullptr || a < count;
  const bool bValid = map == nullptr || b < count;
  if (a == b)
    return aValid ? std::vector<unsigned int>{a} : std::vector<unsigned int>{};
  if (!aValid || !bValid) {
    if (aValid)
      return {a};
    if (bValid)
      return {b};
    return {};
  }
  if (map == nullptr)
    return {};
  // A path can only run inside one island. The first test is needed because two ids without an
  // island would otherwise compare equal, and the last keeps GetSubMesh within range.
  const unsigned int islandID = IslandOf(*map, a);
  if (islandID == NO_PRIM_ID || islandID != IslandOf(*map, b) || islandID >= mesh.GetSubMeshsNB())
    return {};

  const CSubMesh& island = mesh.GetSubMesh(islandID);
  const bool in3D = params.Enabled(T_SELECT_XYZ_SPACE);
  // The searches use the island's own numbering: SubID translates the ends on the way in,
  // GetVertGlobID or GetEdgeGlobID the result on the way out.
  const unsigned int localA = (*map)[a].SubID;
  const unsigned int localB = (*map)[b].SubID;
  std::vector<unsigned int> path;
  std::vector<unsigned int> out;
  if (kind == PRIMTYPE_VERT) {
    NGeoTopo::VertTools::VertPathFinderWithFactors(island, localA, localB, path, kStraightFactor, kProtectMap,
                                                   kSharpFactor, kSymFactor, in3D, false, true);
    for (const unsigned int local : path)
      out.push_back(island.GetVertGlobID(local));
  } else if (kind == PRIMTYPE_EDGE) {
    const bool bothOnBorder = mesh.GetEdge(a).IsFrontier() && mesh.GetEdge(b).IsFrontier();
    auto search = [&](bool bordersOnly) {
      NGeoTopo::EdgesTools::EdgePathFinderWithFactors(island, localA, localB, path, kStraightFactor, kProtectMap,
                                                      kSharpFactor, kSymFactor, in3D, bordersOnly, true);
    };
    search(bothOnBorder);
    // Two border edges on different outlines: any edges will do.
    if (bothOnBorder && path.empty())
      search(false);
    for (const unsigned int local : path)
      out.push_back(island.GetEdgeGlobID(local));
  }
  // The ends are added whether or not the search succeeded or already listed them, so they may
  // appear twice and the result here is never empty. For polygons they are the whole result.
  out.push_back(a);
  out.push_back(b);
  return out;
}

// --- geodesic distance

void DistanceToVertexSet(const CMultiMeshUV& mesh, const std::vector<unsigned int>& sources,
                         std::vector<double>& distances, bool in3D, double maxDistance)
{
  const unsigned int vertCount = mesh.GetVertsNB();
  CheckIDs(sources, vertCount, "Source vertex");
  // New entries start at the largest double so that a real length replaces them. Entries already
  // there act as limits: a stored 2.0 blocks a route of 2.5, which then goes no further through
  // that vertex.
  distances.resize(vertCount, DBL_MAX);
  std::vector<std::uint8_t> done(vertCount, 0);
  CPriorityQueue<unsigned int> queue;
  // Every source is settled before the first one is expanded; otherwise a source next to another
  // would be queued like an ordinary vertex.
  for (const unsigned int source : sources) {
    distances[source] = 0.0;
    done[source] = 1;
  }
  // Sources are settled at 0 and expanded first; an improved distance queues a new entry and the
  // outdated ones are skipped as they come up.
  auto expand = [&](unsigned int vertexID) {
    const CVertexUV& vertex = mesh.GetVert(vertexID);
    const double base = distances[vertexID];
    for (const unsigned int edgeID : vertex.GetEdgeIDs()) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        continue;
      const unsigned int other = edge.GetOtherVertID(vertexID);
      if (done[other])
        continue;
      const double candidate = base + edge.GetLen(in3D);
      if (candidate > distances[other])
        continue;
      distances[other] = candidate;
      // The length is stored before the limit is tested. With base 2.0, an edge of 1.5 and
      // maxDistance 3.0, the neighbour gets 3.5 but is not queued, so this route ends there.
      if (candidate <= maxDistance)
        queue.push(candidate, other);
    }
  };
  for (const unsigned int source : sources)
    expand(source);
  while (!queue.empty()) {
    const CPriorityOperatorLower<unsigned int> entry = queue.top();
    queue.pop();
    // A vertex queued at 5.0 and later at 3.0 comes up first at 3.0 and is settled; the 5.0 entry
    // is skipped when it follows. This avoids changing keys inside the heap.
    if (done[entry.ID] || entry.Key > distances[entry.ID])
      continue;
    done[entry.ID] = 1;
    expand(entry.ID);
  }
}

// --- id conversions

void VertIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& vertIDs,
                     std::unordered_set<unsigned int>& triIDs)
{
  VertsToTris(mesh, vertIDs, triIDs);
}

void VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                     std::unordered_set<unsigned int>& triIDs)
{
  VertsToTris(mesh, vertIDs, triIDs);
}

void EdgeIDsToVertIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                      std::unordered_set<unsigned int>& vertIDs)
{
  // Emptying comes before the check, so after a refused id the output is empty and does not hold
  // its former content.
  vertIDs.clear();
  CheckIDs(edgeIDs, mesh.GetEdgesNB(), "Edge");
  for (const unsigned int edgeID : edgeIDs) {
    vertIDs.insert(mesh.GetEdge(edgeID).GetVertID(0));
    vertIDs.insert(mesh.GetEdge(edgeID).GetVertID(1));
  }
}

void EdgeIDsToTriIDs(const CMeshUV& mesh, const std::vector<unsigned int>& edgeIDs,
                     std::unordered_set<unsigned int>& triIDs)
{
  triIDs.clear();
  CheckIDs(edgeIDs, mesh.GetEdgesNB(), "Edge");
  // Collecting polygons first means that one shared by several of the edges is expanded once. An
  // edge between two quads of two triangles each gives four triangles, not just the two touching
  // it.
  std::unordered_set<unsigned int> polyIDs;
  for (const unsigned int edgeID : edgeIDs) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k) {
      const unsigned int polyID = edge.GetPolyID(k);
      if (polyID < mesh.GetPolysNB())
        polyIDs.insert(polyID);
    }
  }
  std::vector<unsigned int> polyTris;
  for (const unsigned int polyID : polyIDs) {
    mesh.GetPoly(polyID).GetTriIDs(polyTris);
    for (const unsigned int triID : polyTris)
      if (triID != NO_PRIM_ID)
        triIDs.insert(triID);
  }
}

std::vector<unsigned int> FilterTris(const CMeshUV& mesh, const std::vector<unsigned int>& triIDs, unsigned int bits,
                                     bool keep)
{
  std::vector<unsigned int> out;
  for (const unsigned int triID : triIDs)
    if (KeepTri(mesh, triID, bits, keep))
      out.push_back(triID);
  return out;
}

std::unordered_set<unsigned int> FilterTris(const CMeshUV& mesh, const std::unordered_set<unsigned int>& triIDs,
                                            unsigned int bits, bool keep)
{
  std::unordered_set<unsigned int> out;
  for (const unsigned int triID : triIDs)
    if (KeepTri(mesh, triID, bits, keep))
      out.insert(triID);
  return out;
}

}
