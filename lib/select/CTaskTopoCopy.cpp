/*
 * Finds islands whose edges connect like those of a reference island and hands them its UVs or
 * edge selection, or marks them selected. Build walks the reference depth first and stores each
 * vertex as a step, with its onward neighbours as turns counted from the edge it was entered by.
 * MatchConfig replays these steps on a candidate from one start; MatchGeo tries the possible
 * starts and directions and keeps the replay with the best 3D fit. Step i of both signatures then
 * names corresponding vertices, which the copy methods rely on. Do runs this per reference and
 * outputs the groups of similar islands.
 */
#include "lib/select/CTaskTopoCopy.h"

#include "lib/core/CEx.h"
#include "lib/core/CTransform.h"
#include "lib/core/TaskConstants.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParams.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>

namespace NJIX {

namespace {

using SStep = CTaskTopoCopy::CTopoSignature::SStep;

// Degrees and turns count only edges without this flag, so two islands that differ only in their
// diagonals get the same numbers.
bool IsDiagonal(const CMultiMeshUV& mesh, unsigned int edgeID)
{
  return mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_DIAGONAL);
}

// The island-local id of a global vertex when it lies on the island, else -1.
unsigned int LocalVertex(const CMultiMeshUV& mesh, const CSubMesh& island, unsigned int vertexID)
{
  const std::vector<CMultiMeshUV::SDoubleSubID>& map = mesh.GetVertGlobIDToDoubleSubID();
  // The island is compared before the local id is used: an entry of another island holds that
  // island's numbering and would index the wrong slot of the per-island arrays.
  if (vertexID >= map.size() || map[vertexID].SubMeshID != island.GetID() || map[vertexID].SubID >= island.GetVertsNB())
    return NO_PRIM_ID;
  return map[vertexID].SubID;
}

// The degree as signatures store and compare it: a vertex with five edges, one of them a diagonal,
// counts 4.
unsigned int RealEdgesNB(const CMultiMeshUV& mesh, const CVertexUV& vertex)
{
  unsigned int count = 0;
  for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
    if (!IsDiagonal(mesh, vertex.GetEdgeID(k)))
      ++count;
  return count;
}

// Needs at least one point, since it divides by their count. It works on its own copy, so a caller
// may keep its buffer for the next trial.
std::vector<CVector3> Centred(std::vector<CVector3> points)
{
  CVector3 centre;
  for (const CVector3& p : points)
    centre += p;
  centre *= 1.0 / double(points.size());
  for (CVector3& p : points)
    p -= centre;
  return points;
}

// The rotation angle of the fit's matrix once its scale is taken out; a mirrored fit is turned
// into a rotation by its negation first.
double RotationAngle(const CMatrix3& matrix)
{
  CVector3 columns[3] = {matrix.GetColX().Normalize(), matrix.GetColY().Normalize(), matrix.GetColZ().Normalize()};
  const double det = columns[0].Dot(CVector3(columns[1].y * columns[2].z - columns[1].z * columns[2].y,
                                             columns[1].z * columns[2].x - columns[1].x * columns[2].z,
                                             columns[1].x * columns[2].y - columns[1].y * columns[2].x));
  // Mirroring x alone gives the diagonal (-1, 1, 1) with determinant -1; negated it is (1, -1,
  // -1), a half turn, so the angle returned is pi.
  const double sign = det < 0.0 ? -1.0 : 1.0;
  const double trace = sign * (columns[0].x + columns[1].y + columns[2].z);
  // The trace of a rotation is 1 + 2 cos(angle): a quarter turn about z has trace 1, hence
  // acos(0), or 90 degrees. Without the clamp, rounding could push the argument just past 1 and
  // acos would give NaN.
  return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0));
}

}  // namespace

// --- steps

unsigned int SStep::GetEdgeRotID(const CMultiMeshUV& mesh, unsigned int parent, const CVertexUV& vertex,
                                 unsigned int neighbour)
{
  // The turn is the distance from the parent's edge to the neighbour's, in real edges and in the
  // vertex's own edge order. With 4 real edges, the parent at 3 and the neighbour at 1, the
  // difference -2 becomes 4 - 2 = 2.
  int count = 0;
  int a = -1;
  int b = -1;
  for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
    const unsigned int edgeID = vertex.GetEdgeID(k);
    if (IsDiagonal(mesh, edgeID))
      continue;
    const unsigned int other = mesh.GetEdge(edgeID).GetOtherVertID(vertex.GetID());
    if (a < 0 && other == parent)
      a = count;
    if (b < 0 && other == neighbour)
      b = count;
    ++count;
  }
  // The first vertex of a walk has no parent, so its turns count from its first real edge. A
  // replay makes up for that arbitrary zero with its start offset.
  if (a < 0)
    a = 0;
  const int turn = b - a;
  return unsigned(turn >= 0 ? turn : count + turn);
}

// The inverse of GetEdgeRotID: finds the edge that lies "offset" real edges after the parent's.
// Going backward reads the edges through GetEdgeIDInv, so the same turns describe the mirrored
// neighbourhood.
int SStep::GetEdgeCtdIDMatch(const CMultiMeshUV& mesh, unsigned int parent, const CVertexUV& vertex,
                             unsigned int offset, bool forward)
{
  const unsigned int edgeCount = vertex.GetEdgesNB();
  int number = -1;
  // Two rounds let the count pass the end of the edge list. With 4 real edges, the parent at 3 and
  // offset 2, positions 3, 4 and 5 get numbers 0, 1 and 2, and the result is 5 % 4 = 1.
  for (unsigned int position = 0; position < 2 * edgeCount; ++position) {
    const unsigned int k = position % edgeCount;
    const unsigned int edgeID = forward ? vertex.GetEdgeID(k) : vertex.GetEdgeIDInv(k);
    if (IsDiagonal(mesh, edgeID))
      continue;
    if (number < 0) {
      if (parent != NO_PRIM_ID && mesh.GetEdge(edgeID).GetOtherVertID(vertex.GetID()) != parent)
        continue;
      number = 0;
    } else {
      ++number;
    }
    // The result is a raw position, diagonals included, in the direction walked: the caller must
    // read it back with the accessor of that same direction.
    if (unsigned(number) == offset)
      return int(k);
  }
  return -1;
}

void SStep::PushEdgeRotID(const CMultiMeshUV& mesh, unsigned int parentID, const CVertexUV& vertexRecord,
                          unsigned int neighbour)
{
  offsets.push_back(GetEdgeRotID(mesh, parentID, vertexRecord, neighbour));
}

// --- signature

void CTaskTopoCopy::CTopoSignature::Build(const CSubMesh& island)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  m_islandID = int(island.GetID());
  // Steps hold global vertex ids of this mesh, so the signature is usable only while the mesh
  // lives and keeps its numbering.
  m_mesh = &mesh;
  m_open = island.IsOpen();
  m_steps.clear();
  m_degrees.clear();
  m_edgeSteps.clear();
  const unsigned int vertCount = island.GetVertsNB();
  if (vertCount == 0)
    return;

  // An open island starts at its first border vertex. A closed one starts at the first vertex of
  // the rarest edge count: a replay fails at once on a start of another count, so the rarer the
  // count, the fewer replays go further.
  unsigned int start = NO_PRIM_ID;
  for (unsigned int k = 0; k < vertCount && start == NO_PRIM_ID; ++k)
    if (!island.GetVert(k).IsInteriorVertex())
      start = k;
  if (start == NO_PRIM_ID) {
    std::vector<unsigned int> degree(vertCount);
    std::vector<unsigned int> frequency;
    for (unsigned int k = 0; k < vertCount; ++k) {
      degree[k] = RealEdgesNB(mesh, island.GetVert(k));
      if (degree[k] >= frequency.size())
        frequency.resize(degree[k] + 1, 0);
      ++frequency[degree[k]];
    }
    start = 0;
    // With degrees 4, 4, 3, 4 the count 3 occurs once and the walk starts at vertex 2. The strict
    // comparison keeps the lowest vertex on a tie.
    for (unsigned int k = 1; k < vertCount; ++k)
      if (frequency[degree[k]] < frequency[degree[start]])
        start = k;
  }
  std::vector<bool> visited(vertCount, false);
  std::vector<SStep> stack = {SStep(NO_PRIM_ID, island.GetVertGlobID(start))};
  while (!stack.empty()) {
    SStep step = std::move(stack.back());
    stack.pop_back();
    visited[LocalVertex(mesh, island, step.vertex)] = true;
    const CVertexUV& vertex = mesh.GetVert(step.vertex);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
      const unsigned int edgeID = vertex.GetEdgeID(k);
      if (IsDiagonal(mesh, edgeID))
        continue;
      const unsigned int other = mesh.GetEdge(edgeID).GetOtherVertID(step.vertex);
      const unsigned int local = LocalVertex(mesh, island, other);
      if (local == NO_PRIM_ID || visited[local])
        continue;
      // Marked when pushed, not when popped; otherwise a vertex reachable from two sides would get
      // two steps. On a square 0-1-2-3 whose vertex 0 lists 1 before 3, the walk records 0, 3, 2,
      // 1.
      visited[local] = true;
      step.PushEdgeRotID(mesh, step.parent, vertex, other);
      stack.emplace_back(step.vertex, other);
    }
    // Degrees and steps grow together, so one index serves both. Steps are numbered in the order
    // they leave the stack, and a replay has to push neighbours in the order of the offsets to get
    // the same numbers.
    m_degrees.push_back(RealEdgesNB(mesh, vertex));
    m_steps.push_back(std::move(step));
  }

  // Edges are kept as pairs of step indices rather than vertex ids, so that a pair can be looked
  // up in any replay of this signature.
  std::vector<unsigned int> stepOf(vertCount, NO_PRIM_ID);
  for (unsigned int i = 0; i < m_steps.size(); ++i)
    stepOf[LocalVertex(mesh, island, m_steps[i].vertex)] = i;
  for (unsigned int k = 0; k < island.GetEdgesNB(); ++k) {
    const unsigned int edgeID = island.GetEdgeGlobID(k);
    if (IsDiagonal(mesh, edgeID))
      continue;
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    const unsigned int a = stepOf[LocalVertex(mesh, island, edge.GetVertID(0))];
    const unsigned int b = stepOf[LocalVertex(mesh, island, edge.GetVertID(1))];
    m_edgeSteps.push_back({a, b, edgeID});
  }
}

// One replay from a given start, turn and direction. "out" is cleared first and must not be this
// signature; after false it holds only part of a walk. Its degrees and edge list are not filled,
// so it can serve as an image but not as a reference for another replay.
bool CTaskTopoCopy::CTopoSignature::MatchConfig(const CSubMesh& candidate, unsigned int startLocalVertex,
                                                bool /*open*/, CTopoSignature& out, int startOffset,
                                                bool forward) const
{
  const CMultiMeshUV& mesh = candidate.GetMeshUV();
  out.m_steps.clear();
  out.m_edgeSteps.clear();
  out.m_islandID = int(candidate.GetID());
  out.m_mesh = &mesh;
  out.m_open = candidate.IsOpen();
  const unsigned int vertCount = candidate.GetVertsNB();
  if (startLocalVertex >= vertCount || vertCount != m_steps.size())
    return false;

  // Most replays fail within a few steps: the visited marks are stamps, so that a replay costs
  // what it walks, not the island's size.
  if (m_visitStamps.size() < vertCount || m_visitEpoch == ~0u) {
    // Stamps are zeroed and the epoch restarts, so the first replay uses 1. Were the counter to
    // wrap to 0 instead, untouched vertices would count as visited.
    m_visitStamps.assign(vertCount, 0);
    m_visitEpoch = 0;
  }
  const unsigned int epoch = ++m_visitEpoch;
  auto visited = [&](unsigned int local) { return m_visitStamps[local] == epoch; };
  auto visit = [&](unsigned int local) { m_visitStamps[local] = epoch; };
  visit(startLocalVertex);
  std::vector<SStep>& stack = m_replayStack;
  stack.clear();
  stack.emplace_back(NO_PRIM_ID, candidate.GetVertGlobID(startLocalVertex));
  while (!stack.empty()) {
    // Moved out before the pop because the pushes below may reallocate the stack while the step is
    // still being read.
    SStep step = std::move(stack.back());
    stack.pop_back();
    const std::size_t k = out.m_steps.size();
    if (k >= m_steps.size())
      break;
    const CVertexUV& vertex = mesh.GetVert(step.vertex);
    if (RealEdgesNB(mesh, vertex) != m_degrees[k])
      return false;
    for (const unsigned int offset : m_steps[k].offsets) {
      // Only the start vertex is shifted, as later turns are measured from a parent. Offset 2 with
      // start offset 3 on 4 real edges gives turn 5, which the second round resolves to edge 1.
      const unsigned int turn = k == 0 ? unsigned(int(offset) + startOffset) : offset;
      const int position = SStep::GetEdgeCtdIDMatch(mesh, step.parent, vertex, turn, forward);
      // A neighbour left out here leaves the walk short of the vertex count, so the size test
      // below rejects the replay.
      if (position < 0)
        break;
      const unsigned int edgeID = forward ? vertex.GetEdgeID(unsigned(position)) : vertex.GetEdgeIDInv(unsigned(position));
      const unsigned int other = mesh.GetEdge(edgeID).GetOtherVertID(step.vertex);
      const unsigned int local = LocalVertex(mesh, candidate, other);
      // The walk found this neighbour first from here: met again, the replay has left the
      // reference's connectivity and cannot end in a match.
      if (local == NO_PRIM_ID || visited(local))
        return false;
      visit(local);
      stack.emplace_back(step.vertex, other);
    }
    out.m_steps.push_back(std::move(step));
  }

  if (out.m_steps.size() != vertCount)
    return false;
  // The walk follows only the edges that first reach a vertex: on a ring of 4 vertices it uses 3
  // of the 4 edges. This loop also confirms the ones that close a cycle.
  for (const SEdgeSteps& edge : m_edgeSteps)
    if (mesh.FindEdgeID(out.m_steps[edge.a].vertex, out.m_steps[edge.b].vertex) == NO_PRIM_ID)
      return false;
  return true;
}

// Connectivity decides whether a replay counts; geometry only ranks those that pass, with no upper
// limit on the score. On false, "out" must be ignored: a stop request returns false even when an
// earlier trial has already been stored there.
bool CTaskTopoCopy::CTopoSignature::MatchGeo(const CSubMesh& candidate, CTopoSignature& out, bool straight,
                                             bool symmetric, const std::function<bool()>& stopAsked) const
{
  if (m_mesh == nullptr || m_steps.empty() || candidate.GetVertsNB() != m_steps.size())
    return false;
  const CMultiMeshUV& mesh = candidate.GetMeshUV();

  // Both sides in 3D: the reference's UV layout says nothing about where its copy lies.
  std::vector<CVector3> reference;
  reference.reserve(m_steps.size());
  for (const SStep& step : m_steps)
    reference.push_back(m_mesh->GetVert(step.vertex).Get3D());
  reference = Centred(std::move(reference));
  double spread = 0.0;
  for (const CVector3& p : reference)
    spread += p.NormSquared();
  // Root mean square distance from the centre, used to make scores independent of the island's
  // size. When all vertices coincide, 1 avoids a division by zero.
  spread = std::sqrt(spread / double(reference.size()));
  if (spread == 0.0)
    spread = 1.0;

  double best = DBL_MAX;
  bool found = false;
  CTopoSignature trial;
  std::vector<CVector3> image(m_steps.size());
  // A closed cube has 8 starts with 3 turns each in 2 directions, so 48 replays, and all of them
  // fit its connectivity. Hence the ranking by shape below.
  for (const bool forward : {true, false}) {
    if ((forward && !straight) || (!forward && !symmetric))
      continue;
    for (unsigned int j = 0; j < candidate.GetVertsNB(); ++j) {
      const CVertexUV& start = candidate.GetVert(j);
      if (m_open && start.IsInteriorVertex())
        continue;
      // An offset at or past the count of real edges repeats an earlier one.
      const unsigned int offsets = m_open ? 1u : std::max(1u, RealEdgesNB(mesh, start));
      for (unsigned int s = 0; s < offsets; ++s) {
        if (stopAsked && stopAsked())
          return false;
        if (!MatchConfig(candidate, j, m_open, trial, int(s), forward))
          continue;
        for (std::size_t i = 0; i < trial.m_steps.size(); ++i)
          image[i] = mesh.GetVert(trial.m_steps[i].vertex).Get3D();
        const std::vector<CVector3> target = Centred(image);
        const CTransform3 fit = NGeo::LeastSquareSimilarityTransform(reference, target, !forward);
        // The rotation term only separates nearly equal fits: it is at most 0.001, for a half
        // turn, and 0.0005 for a quarter turn. Among symmetric solutions the least rotated one
        // wins.
        const double score = NGeo::EstimateTransform(fit, reference, target) / spread +
                             std::abs(RotationAngle(fit.GetMatrix())) * 0.001 / std::numbers::pi;
        // Strictly less, so the first of equal scores stays, and a straight match goes before a
        // mirrored one.
        if (score < best) {
          best = score;
          out.m_islandID = trial.m_islandID;
          out.m_mesh = trial.m_mesh;
          out.m_open = trial.m_open;
          out.m_steps = trial.m_steps;
          found = true;
        }
      }
    }
  }
  return found;
}

// Takes the first replay that fits the connectivity in the given direction, without looking at
// positions; MatchGeo is the choice when several fit.
bool CTaskTopoCopy::CTopoSignature::Match(const CSubMesh& candidate, CTopoSignature& out, bool forward) const
{
  if (m_mesh == nullptr || candidate.GetVertsNB() != m_steps.size())
    return false;
  const CMultiMeshUV& mesh = candidate.GetMeshUV();
  for (unsigned int j = 0; j < candidate.GetVertsNB(); ++j) {
    const CVertexUV& start = candidate.GetVert(j);
    if (m_open && start.IsInteriorVertex())
      continue;
    const unsigned int offsets = m_open ? 1u : std::max(1u, RealEdgesNB(mesh, start));
    for (unsigned int s = 0; s < offsets; ++s)
      if (MatchConfig(candidate, j, m_open, out, int(s), forward))
        return true;
  }
  return false;
}

// Source and target vertices are both looked up in "mesh", so the two islands must belong to it.
// The matched island ends up exactly on top of the reference in UV space.
void CTaskTopoCopy::CTopoSignature::CopyUVCoords(CMultiMeshUV& mesh, const CTopoSignature& matched) const
{
  if (matched.m_steps.size() != m_steps.size())
    JIX_CODE_EX("Topology copy between islands of different vertex counts");
  for (std::size_t i = 0; i < m_steps.size(); ++i)
    mesh.GetVert(matched.m_steps[i].vertex).SetUVW(mesh.GetVert(m_steps[i].vertex).GetUVW());
}

// Only adds selection: edges already selected on the matched island stay selected, and diagonals
// are not carried over because Build leaves them out of the edge list.
void CTaskTopoCopy::CTopoSignature::CopyEdgeProperties(CMultiMeshUV& mesh, const CTopoSignature& matched) const
{
  if (matched.m_steps.size() != m_steps.size())
    JIX_CODE_EX("Topology copy between islands of different vertex counts");
  for (const SEdgeSteps& edge : m_edgeSteps) {
    if (!mesh.GetEdge(edge.edgeID).HasProperty(CEdgeUV::PROPERTY_SELECTED))
      continue;
    const unsigned int image = mesh.FindEdgeID(matched.m_steps[edge.a].vertex, matched.m_steps[edge.b].vertex);
    if (image != NO_PRIM_ID)
      mesh.GetEdge(image).SetProperty(CEdgeUV::PROPERTY_SELECTED);
  }
}

// --- task

CTaskTopoCopy::CTaskTopoCopy(const CRef& params) : CTask(TASKDATA_NONE, TN_TOPO_COPY, true)
{
  // A null handle is treated as an empty table. The mode is read from the request as given and
  // also sets the data kind of the task: coordinates for copying, flags for both selecting modes.
  const CRef given = params ? params : CRef(VT_TABLE);
  Add("Params", CRef(new CTaskTopoCopyParams(*given)));
  const std::string& mode = given->GetString("Mode");
  if (mode == "CopyCoordinates") {
    m_mode = MODE_COPY_COORDINATES;
    SetTaskDataType(TASKDATA_COORDS);
  } else if (mode == "SelectSimilarIslands" || mode == "SelectSimilarIsland") {
    m_mode = MODE_SELECT_SIMILAR;
    SetTaskDataType(TASKDATA_FLAGS);
  } else if (mode == "EdgeSelection") {
    m_mode = MODE_EDGE_SELECTION;
    SetTaskDataType(TASKDATA_FLAGS);
  } else {
    throw CEx("Unknown TopoCopy Mode");
  }
}

CTaskTopoCopy::~CTaskTopoCopy() = default;

CVal* CTaskTopoCopy::Clone() const
{
  CTaskTopoCopy* const clone = new CTaskTopoCopy(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

namespace {

// The islands the request takes as references: those with selected edges (edge selection), the
// listed ones, or the working set's (selected ones for a similar-island selection).
std::set<unsigned int> ReferenceIslands(const CMultiMeshUV& mesh, const CVal& params, IWS workingSet,
                                        CTaskTopoCopy::EMode mode)
{
  // The set drops duplicate ids and makes Do visit references in ascending order. Edge selection
  // ignores the listed ids, and listed ids need not lie in the working set.
  std::set<unsigned int> references;
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  const std::string referenceKey(CVal::PathOf(T_TOPO_COPY_REFERENCE_ISLAND_IDS));
  if (mode == CTaskTopoCopy::MODE_EDGE_SELECTION) {
    for (const unsigned int islandID : mesh.WorkingSetIDs(workingSet)) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
        if (island.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_SELECTED)) {
          references.insert(islandID);
          break;
        }
    }
  } else if (params.Exists(referenceKey)) {
    for (const int id : params.GetInts(referenceKey)) {
      if (id < 0 || unsigned(id) >= islandCount)
        throw CEx("The topology copy names reference island " + std::to_string(id) + ", but the mesh has " +
                  std::to_string(islandCount) + " islands.");
      references.insert(unsigned(id));
    }
  } else {
    const std::vector<unsigned int> ids =
      mesh.WorkingSetIDs(mode == CTaskTopoCopy::MODE_SELECT_SIMILAR ? workingSet | IWS_SELECTED : workingSet);
    references.insert(ids.begin(), ids.end());
  }
  return references;
}

// The islands joined by the similar lists, as a table of groups "Group0", "Group1", ... in order
// of each group's lowest island.
CRef GroupsOfAlike(const std::vector<std::vector<unsigned int>>& similar)
{
  // Collects everything reachable through the lists, which must name each pair from both sides. If
  // 0 is like 2 and 2 is like 3, the groups are {0, 2, 3} and {1}: an island without a match forms
  // a group of its own.
  const std::size_t islandCount = similar.size();
  CRef groups(VT_TABLE);
  std::vector<bool> placed(islandCount, false);
  unsigned int groupIndex = 0;
  for (unsigned int first = 0; first < islandCount; ++first) {
    if (placed[first])
      continue;
    std::vector<int> group;
    std::vector<unsigned int> stack = {first};
    placed[first] = true;
    while (!stack.empty()) {
      const unsigned int islandID = stack.back();
      stack.pop_back();
      group.push_back(int(islandID));
      for (const unsigned int other : similar[islandID])
        if (!placed[other]) {
          placed[other] = true;
          stack.push_back(other);
        }
    }
    groups->Add("Group" + std::to_string(groupIndex++), CRef(std::move(group)));
  }
  return groups;
}

}

void CTaskTopoCopy::Do(CTalvoUV& library)
{
  if (m_mode < MODE_COPY_COORDINATES || m_mode > MODE_SELECT_SIMILAR)
    throw CEx("Unknown TopoCopy Mode::Do");
  const CVal& params = Get("Params");
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  const IWS workingSet = CMultiMeshUV::StrToWorkingSetFlags(params.GetString(CVal::PathOf(T_TOPO_COPY_WORKING_SET)));

  // Everything the request names is read and checked before the first change.
  const std::set<unsigned int> references = ReferenceIslands(mesh, params, workingSet, m_mode);
  const std::string areaKey(CVal::PathOf(T_TOPO_COPY_AREA_THRESHOLD));
  const double tolerance = params.Exists(areaKey) ? params.GetDouble(areaKey) : DBL_MAX;
  const std::string orientationKey(CVal::PathOf(T_TOPO_COPY_ORIENTATION));
  bool straight = true;
  bool symmetric = true;
  if (params.Exists(orientationKey)) {
    const std::string& orientation = params.GetString(orientationKey);
    // Without the key both directions are tried. A word other than these three leaves both false,
    // and then MatchGeo finds nothing.
    straight = orientation == "Straight" || orientation == "Both";
    symmetric = orientation == "Symmetric" || orientation == "Both";
  }

  CTask::Do(library);

  const std::vector<unsigned int> targets = mesh.WorkingSetIDs(workingSet);
  // The copy writes into the working set, hidden islands included: undo must hold those UVs.
  if (m_mode == MODE_COPY_COORDINATES) {
    const std::vector<std::uint32_t> recorded(targets.begin(), targets.end());
    StoreUndoCoordinates(library, &recorded);
  }
  std::vector<std::vector<unsigned int>> similar(islandCount);
  CProgress& progress = library.GetVars().GetRootProgress();
  const std::function<bool()> stopAsked = [&library] { return library.StopAsked(); };
  bool stopped = false;
  unsigned int referenceIndex = 0;
  // References may also be targets, and their data is read when their turn comes. If 0 and 1
  // match, 1 first receives from 0 and later passes on what it then holds, including edges
  // selected by that copy.
  for (const unsigned int referenceID : references) {
    CTopoSignature signature;
    const CSubMesh& reference = mesh.GetSubMesh(referenceID);
    signature.Build(reference);
    const double referenceSize = std::sqrt(std::max(reference.GetDouble("Area3D"), 0.0));
    unsigned int matches = 0;
    for (const unsigned int targetID : targets) {
      if (targetID == referenceID)
        continue;
      progress = (double(referenceIndex) + double(matches) / double(targets.size())) / double(references.size());
      CSubMesh& target = mesh.GetSubMesh(targetID);
      const double targetSize = std::sqrt(std::max(target.GetDouble("Area3D"), 0.0));
      // The tolerance applies to the square root of the area, a length. With 0.1, areas 100 and 81
      // give 10 and 9, a difference of 1 against a limit of 1, so the target is kept; area 80 is
      // skipped.
      if (tolerance != DBL_MAX && std::abs(referenceSize - targetSize) > std::max(referenceSize, targetSize) * tolerance)
        continue;
      CTopoSignature matched;
      if (signature.MatchGeo(target, matched, straight, symmetric, stopAsked)) {
        // Entered on both sides because the target need not be a reference itself. Two references
        // that match each other are listed twice, which the grouping tolerates.
        similar[referenceID].push_back(targetID);
        similar[targetID].push_back(referenceID);
        switch (m_mode) {
        case MODE_COPY_COORDINATES: signature.CopyUVCoords(mesh, matched); break;
        case MODE_EDGE_SELECTION: signature.CopyEdgeProperties(mesh, matched); break;
        case MODE_SELECT_SIMILAR: target.SetProperty(CSubMesh::PROPERTY_SELECTED); break;
        }
        ++matches;
      }
      // MatchGeo also returns false when stopped, so the request is asked for again here. Changes
      // made to earlier targets stay in place, and the task still ends normally.
      if (library.StopAsked()) {
        stopped = true;
        break;
      }
    }
    if (stopped || library.StopAsked()) {
      stopped = true;
      break;
    }
    ++referenceIndex;
  }
  // A search cut short cannot tell which islands are alike.
  if (stopped)
    for (std::vector<unsigned int>& list : similar)
      list.clear();

  // After a stop the lists are empty, so the output holds one group per island.
  const CRef groups = GroupsOfAlike(similar);
  CRef output(VT_TABLE);
  output->Add(std::string(CVal::PathOf(TO_TOPO_COPY_SIMILARS)), groups);
  SetOutput(output);

  CTask::EndDo(library);
}

}
