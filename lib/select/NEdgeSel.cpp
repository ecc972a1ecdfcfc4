/*
 * Runs an edge selection request: one candidate source yields edge ids, a filter drops those
 * outside the kept islands and polygon diagonals, and the requested operation is applied to the
 * selected flag of the rest. The order matters, because sources, resets and mirror marks all work
 * from a snapshot of the flags taken before anything changes. Once the selection is settled, the
 * highlight, twin and mirror marks are brought in line with it and the anchor for the next path is
 * stored. The walks at the end (loop, arc, ring) leave the mesh untouched and only gather edge
 * ids, so they serve as sources.
 */
#include "lib/select/NEdgeSel.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/NStageClock.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataSelect.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsSelect.h"
#include "lib/select/CTaskSelect.h"
#include "lib/select/NPointSel.h"
#include "lib/select/NSelectTools.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace NJIX::NEdgeSel {

using namespace NSelectTools;

namespace {

constexpr unsigned int kSelected = CEdgeUV::PROPERTY_SELECTED;
constexpr unsigned int kHighlighted = CEdgeUV::PROPERTY_HIGHLIGHTED;
// A bit no edge carries: loops that must not stop at the selection use it as their stop bits.
constexpr unsigned int kNeverStop = 0x10000;

// Candidate sources of the edge mode, in the order they are consulted.
const std::vector<std::string> kSources = {
  T_SELECT_ALL,       T_SELECT_LIST,        T_SELECT_LOOP,   T_SELECT_SHORTEST_PATH, T_SELECT_HIGHLIGHTED,
  T_SELECT_ARC,       T_SELECT_PARALLEL,    T_SELECT_CONVERT_SOURCE, T_SELECT_PYRAMIDAL_FRUSTUM_SECTION,
  T_SELECT_BORDER,    T_SELECT_POLY_GROUPS, T_SELECT_SMOOTH_GROUPS,  T_SELECT_MATERIALS,
  T_SELECT_OBJECTS,   T_SELECT_GROW,        T_SELECT_UNGROW, T_SELECT_AUTO};

// The polygon of an edge's triangle k, -1 for a fill-in triangle.
unsigned int PolyOf(const CMultiMeshUV& mesh, const CEdgeUV& edge, unsigned int k)
{
  const unsigned int polyID = edge.GetPolyID(k);
  return polyID < mesh.GetPolysNB() ? polyID : NO_PRIM_ID;
}

// The edge mode's state when it starts: the edges carrying each flag, in id order.
struct SStart
{
  // Emptied by Select when the request resets the selection, so later users of the snapshot then
  // see no previous selection at all.
  std::vector<unsigned int> selected;
  std::vector<unsigned int> highlighted;
};

// The ids are copied out so that callers can change the flags while looping over them. It must be
// called before the first flag changes.
SStart StartState(const CMultiMeshUV& mesh)
{
  SStart state;
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    if (edge.HasProperty(kSelected))
      state.selected.push_back(edgeID);
    if (edge.HasProperty(kHighlighted))
      state.highlighted.push_back(edgeID);
  }
  return state;
}

// The outline of the polygon selection on the working set's islands.
std::vector<unsigned int> PolygonOutline(const CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  // A fill-in triangle counts as not selected, so an edge between a selected polygon and a filled
  // hole belongs to the outline.
  auto selected = [&](unsigned int polyID) {
    return polyID != NO_PRIM_ID && mesh.GetPoly(polyID).HasProperty(CTriUV::PROPERTY_SELECTED);
  };
  std::vector<unsigned int> out;
  for (const CSubMesh* island : mesh.WorkingSet(params.GetString(KeyOf(T_SELECT_WORKING_SET)))) {
    for (const unsigned int edgeID : island->GetEdgeSubIDToGlobID()) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      // A border edge needs its one polygon selected; an inner edge needs exactly one of its two.
      // A diagonal has the same polygon on both sides, so the comparison is equal and it drops
      // out. Edges with no triangle or more than two are never listed.
      if ((edge.GetTrisNB() == 1 && selected(PolyOf(mesh, edge, 0))) ||
          (edge.GetTrisNB() == 2 && selected(PolyOf(mesh, edge, 0)) != selected(PolyOf(mesh, edge, 1))))
        out.push_back(edgeID);
    }
  }
  return out;
}

// The region source: edges with two points in the frustum (ends inside, and with "Crossing" the
// points where they cross its sides), not hidden at both of the first two points with "Raycast".
std::vector<unsigned int> RegionEdges(CMultiMeshUV& mesh, const CTaskSelectParams& params)
{
  const CRegion region(mesh, params);
  const bool crossing = params.Enabled(T_SELECT_PYRAMIDAL_FRUSTUM_CROSSING);
  std::vector<unsigned int> out;
  std::vector<CVector3> points;
  for (unsigned int edgeID = 0; edgeID < mesh.GetEdgesNB(); ++edgeID) {
    const CEdgeUV& edge = mesh.GetEdge(edgeID);
    const CVector3& a = edge.GetVert(0).Get(region.In3D());
    const CVector3& b = edge.GetVert(1).Get(region.In3D());
    points.clear();
    if (region.Included(a))
      points.push_back(a);
    if (region.Included(b))
      points.push_back(b);
    // Crossings are computed only when the ends alone do not give two points. With one end inside,
    // a single crossing is enough; with both ends outside, the segment has to cross twice to
    // count.
    if (crossing && points.size() < 2) {
      const std::vector<CVector3> crossings = region.Crossings(a, b);
      points.insert(points.end(), crossings.begin(), crossings.end());
    }
    if (points.size() < 2)
      continue;
    // One visible point is enough to keep the edge. The ends come first in the list, so crossings
    // are tested only in place of ends that lie outside.
    if (region.Hidden(points[0]) && region.Hidden(points[1]))
      continue;
    out.push_back(edgeID);
  }
  return out;
}

// Whether the edge is the only selected edge at the vertex.
bool OnlySelectedAt(const CMultiMeshUV& mesh, unsigned int edgeID, const CVertexUV& vertex)
{
  // The given edge's own flag is not looked at, so callers that need it selected test that
  // themselves.
  for (const unsigned int other : vertex.GetEdgeIDs())
    if (other != edgeID && mesh.GetEdge(other).HasProperty(kSelected))
      return false;
  return true;
}

// The automatic proposal: the islands of the working set copied into a working mesh (one half of
// 3D-symmetric islands), the pipeline run on it, its edges mapped back to this mesh.
std::vector<unsigned int> AutoEdges(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params, CTask* task)
{
  std::vector<std::string> mapNames;
  if (params.Exists(KeyOf(T_SELECT_PROTECT_MAP_NAME)))
    mapNames.push_back(params.GetString(KeyOf(T_SELECT_PROTECT_MAP_NAME)));
  // The copy takes the first tenth of the progress and the pipeline the remaining nine tenths; the
  // explicit values pin the bar at each boundary.
  progress = 0.0;
  NStageClock::Mark("seams: working copy");
  const std::vector<CSubMesh*> islands = mesh.WorkingSet(params.GetString(KeyOf(T_SELECT_WORKING_SET)));
  CRef working =
    mesh.BuildMultiMeshFromSelection(progress.SendChild(0.1), islands, CMultiMeshUV::CREATE_MODE_SYM_HALF, mapNames);
  progress = 0.1;
  std::vector<unsigned int> out = CTaskSelect::AutoSelectSerialized(dynamic_cast<CMultiMeshUV&>(*working),
                                                                    progress.SendChild(0.9), params, task);
  progress = 1.0;
  NStageClock::Mark("seams: mapped back");
  return out;
}

// Exactly one source is used, the one FirstSource picks from kSources. The returned ids are
// neither filtered by island nor free of duplicates, since several starts can reach the same edge;
// Select does the filtering. Apart from the highlight flags taken off by the highlighted source,
// the branches written out here only read the flags of this mesh.
std::vector<unsigned int> Candidates(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params,
                                     const std::vector<unsigned int>& ids, const SStart& start, CTask* task)
{
  const unsigned int edgeCount = mesh.GetEdgesNB();
  const std::string source = FirstSource(params, kSources);
  // Loops and rings start from the previous selection with "Selected", else from the ids.
  auto starts = [&]() {
    // After a reset this list is empty, so a request that combines a reset with "Selected" has no
    // starts.
    if (params.Enabled(T_SELECT_SELECTED))
      return start.selected;
    std::vector<unsigned int> valid;
    for (const unsigned int edgeID : ids)
      if (edgeID < edgeCount)
        valid.push_back(edgeID);
    return valid;
  };
  std::vector<unsigned int> out;
  if (source == KeyOf(T_SELECT_ALL)) {
    out.resize(edgeCount);
    for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID)
      out[edgeID] = edgeID;
  } else if (source == KeyOf(T_SELECT_LIST)) {
    // Ids were converted from signed integers, so a negative one has become a huge unsigned value
    // and fails this range test as well.
    for (const unsigned int edgeID : ids)
      if (edgeID < edgeCount)
        out.push_back(edgeID);
  } else if (source == KeyOf(T_SELECT_LOOP)) {
    // Stop bits of zero would skip the stop tests in EdgeLoopTool altogether; the unused bit
    // enters them but never matches, so the loop runs through selected edges.
    const auto stopBits =
      CEdgeUV::PROPERTIES(params.Enabled(T_SELECT_LOOP_STOP_AT_SELECTION) ? unsigned(kSelected) : kNeverStop);
    for (const unsigned int edgeID : starts()) {
      const std::vector<unsigned int> loop = EdgeLoop(mesh, params, edgeID, stopBits);
      out.insert(out.end(), loop.begin(), loop.end());
    }
  } else if (source == KeyOf(T_SELECT_SHORTEST_PATH)) {
    // A missing start id has already been replaced by the stored anchor in Select, which is why
    // that step comes before the call to this function.
    out = NPointSel::PathFinder(mesh, params, params.GetEndID(), params.GetStartID());
  } else if (source == KeyOf(T_SELECT_HIGHLIGHTED)) {
    // The highlight is turned into candidates and consumed. Taking the flag off here matters when
    // highlights are kept, because Select then skips its general clearing.
    for (const unsigned int edgeID : start.highlighted) {
      mesh.GetEdge(edgeID).UnSetProperty(kHighlighted);
      out.push_back(edgeID);
    }
  } else if (source == KeyOf(T_SELECT_ARC)) {
    // No range test is needed for these ids, as EdgeArc answers an empty list for one that is out
    // of range.
    for (const unsigned int edgeID : ids) {
      const std::vector<unsigned int> arc = EdgeArc(mesh, edgeID, CEdgeUV::PROPERTY_SELECTED);
      out.insert(out.end(), arc.begin(), arc.end());
    }
  } else if (source == KeyOf(T_SELECT_PARALLEL)) {
    for (const unsigned int edgeID : starts()) {
      std::unordered_set<unsigned int> ring;
      GetParallels(mesh, edgeID, ring);
      out.insert(out.end(), ring.begin(), ring.end());
    }
  } else if (source == KeyOf(T_SELECT_CONVERT_SOURCE)) {
    if (params.GetString(source) == "Polygon")
      out = PolygonOutline(mesh, params);
  } else if (source == KeyOf(T_SELECT_PYRAMIDAL_FRUSTUM_SECTION)) {
    out = RegionEdges(mesh, params);
  } else if (source == KeyOf(T_SELECT_BORDER)) {
    for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID)
      if (mesh.GetEdge(edgeID).IsFrontier())
        out.push_back(edgeID);
  } else if (source == KeyOf(T_SELECT_GROW)) {
    // Each free end of a selected line proposes the edge that continues it. The flags do not
    // change during the loop, so a line grows by at most one edge per end and request: in a chain
    // of three, the outer two propose one edge each and the middle one none, while a lone edge
    // proposes at both ends.
    for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (!edge.HasProperty(kSelected))
        continue;
      for (unsigned int end = 0; end < 2; ++end) {
        const CVertexUV& vertex = edge.GetVert(end);
        if (!OnlySelectedAt(mesh, edgeID, vertex))
          continue;
        const unsigned int next = vertex.GetOppositeEdgeID(edgeID);
        if (next < edgeCount)
          out.push_back(next);
      }
    }
  } else if (source == KeyOf(T_SELECT_UNGROW)) {
    // Lists the selected edges with a free end, so a chain of four gives its first and last edge
    // and a closed loop gives none. What happens to them is decided by the request's operation,
    // not here.
    for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
      const CEdgeUV& edge = mesh.GetEdge(edgeID);
      if (edge.HasProperty(kSelected) &&
          (OnlySelectedAt(mesh, edgeID, edge.GetVert(0)) || OnlySelectedAt(mesh, edgeID, edge.GetVert(1))))
        out.push_back(edgeID);
    }
  } else if (source == KeyOf(T_SELECT_AUTO)) {
    out = AutoEdges(progress, mesh, params, task);
  } else if (!source.empty()) {
    // Sources without a branch of their own end up here; with no source at all the list stays
    // empty and the request only updates resets and marks.
    out = GroupBoundaryEdges(mesh, params, source);
  }
  return out;
}

// Twins of selected seam edges are marked for the display; an edge without twin keeps no mark.
void MarkTwins(CMultiMeshUV& mesh)
{
  const unsigned int edgeCount = mesh.GetEdgesNB();
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
    CEdgeUV& edge = mesh.GetEdge(edgeID);
    const unsigned int twinID = edge.GetSisterEdgeID();
    if (twinID >= edgeCount) {
      edge.UnSetProperty(CEdgeUV::PROPERTY_SISTER_SELECTED);
      continue;
    }
    // Each edge writes the mark of its twin, never its own. If edge 4 is selected and its twin is
    // 9, edge 9 gets the mark, while the mark of 4 depends on whether 9 is selected. This reads
    // the final selection, so it has to run after the operation was applied.
    if (edge.HasProperty(kSelected))
      mesh.GetEdge(twinID).SetProperty(CEdgeUV::PROPERTY_SISTER_SELECTED);
    else
      mesh.GetEdge(twinID).UnSetProperty(CEdgeUV::PROPERTY_SISTER_SELECTED);
  }
}

// Mirror marks follow the symmetry pairs; without a plane the pair list is empty.
void MarkMirrors(CMultiMeshUV& mesh, const std::vector<unsigned int>& previous,
                 const std::vector<unsigned int>& candidates, EOperation operation)
{
  const CDataSym& sym = mesh.GetAs<CDataSym>("DataSym");
  const std::vector<int>& pairs = sym.GetVertPairIDs();
  if (pairs.empty())
    return;
  const unsigned int edgeCount = mesh.GetEdgesNB();
  auto mirrorOf = [&](unsigned int edgeID) {
    const int mirror = sym.GetSymEdgeID(pairs, edgeID);
    return mirror >= 0 && unsigned(mirror) < edgeCount ? unsigned(mirror) : NO_PRIM_ID;
  };
  // The previous selection is mirrored first and the operation is then replayed on the mirrors of
  // the candidates, so the mirror marks go through the same steps as the selection itself. Old
  // marks must have been cleared beforehand, since this only adds to what it finds.
  for (const unsigned int edgeID : previous)
    if (const unsigned int mirror = mirrorOf(edgeID); mirror != NO_PRIM_ID)
      mesh.GetEdge(mirror).SetProperty(CEdgeUV::PROPERTY_MIRROR_SELECTED);
  for (const unsigned int edgeID : candidates)
    if (const unsigned int mirror = mirrorOf(edgeID); mirror != NO_PRIM_ID)
      Apply(operation, mesh.GetEdge(mirror), CEdgeUV::PROPERTY_MIRROR_SELECTED);
}

// The edge that ended this request starts the next path.
void SetAnchors(CMultiMeshUV& mesh, const CTaskSelectParams& params, const std::vector<int>& rawIDs,
                CDataSelect& dataSelect)
{
  const unsigned int edgeCount = mesh.GetEdgesNB();
  const std::uint32_t endID = params.GetEndID();
  // The end id wins over the first given id; when neither names an edge, -1 is stored and the
  // earlier anchor is lost.
  std::int32_t anchor = -1;
  if (endID < edgeCount)
    anchor = std::int32_t(endID);
  else if (!rawIDs.empty() && rawIDs.front() >= 0 && unsigned(rawIDs.front()) < edgeCount)
    anchor = rawIDs.front();
  if (params.Enabled(T_SELECT_HIGHLIGHT))
    dataSelect.SetHighlightAnchor(anchor);
  else
    dataSelect.SetSelectAnchor(anchor);
  // Turning the highlight into a selection also hands its anchor over, replacing the select anchor
  // that may have been stored just above. The anchor edge is highlighted again because the flags
  // were cleared before this point.
  if (params.Enabled(T_SELECT_HIGHLIGHTED)) {
    const std::int32_t highlighted = dataSelect.GetHighlightAnchor();
    dataSelect.SetSelectAnchor(highlighted);
    if (highlighted >= 0 && unsigned(highlighted) < edgeCount)
      mesh.GetEdge(unsigned(highlighted)).SetProperty(kHighlighted);
  }
}

}  // namespace

// --- the edge mode

void Select(CProgress& progress, CMultiMeshUV& mesh, CTaskSelectParams& params, CDataSelect& dataSelect, CTask* task)
{
  const unsigned int edgeCount = mesh.GetEdgesNB();
  const std::vector<int> rawIDs = RawIDs(params);
  std::vector<unsigned int> ids;
  if (params.Enabled(T_SELECT_EDGES_AS_POLYEDGE_IDS))
    ids = PolyEdgePairsToEdgeIDs(mesh, rawIDs);
  else
    ids.assign(rawIDs.begin(), rawIDs.end());

  // Must precede the reset below, which needs the list of selected edges, and Candidates, which
  // needs the highlighted ones.
  SStart start = StartState(mesh);
  // This reset depends on the first id alone: if it names an edge that is already selected, the
  // rest of the selection stays; if it names an unselected one, the selection starts afresh. No
  // ids or an invalid first id means no reset.
  const bool resetIfUnselected = params.Enabled(T_SELECT_RESET_BEFORE_IF_UNSELECTED) && !ids.empty() &&
                                 ids.front() < edgeCount && !mesh.GetEdge(ids.front()).HasProperty(kSelected);
  if (params.Enabled(T_SELECT_RESET_BEFORE) || resetIfUnselected) {
    for (const unsigned int edgeID : start.selected)
      mesh.GetEdge(edgeID).UnSetProperty(kSelected);
    // Without this, loops, rings and mirror marks would still start from edges that are no longer
    // selected.
    start.selected.clear();
  }

  // A path without a start runs from the edge that ended the previous request.
  if (params.Enabled(T_SELECT_SHORTEST_PATH) && params.GetStartID() == 0xFFFFFFFFu) {
    const std::int32_t anchor =
      params.Enabled(T_SELECT_HIGHLIGHTED) ? dataSelect.GetHighlightAnchor() : dataSelect.GetSelectAnchor();
    // The anchor is written into the request's own parameters, so the caller's object is changed
    // and the path source reads it like a given start.
    params.Add(KeyOf(T_SELECT_SHORTEST_PATH_START_ID), CRef(int(anchor)));
  }

  // Has to come before the operation is applied, because growing, ungrowing and the walks read the
  // current selected flags.
  std::vector<unsigned int> candidates = Candidates(progress, mesh, params, ids, start, task);

  const std::vector<bool> keepIsland = IslandFilter(mesh, params, true);
  const std::vector<CMultiMeshUV::SDoubleSubID>& edgeIslands = mesh.GetEdgeGlobIDToDoubleSubID();
  // An id beyond the island table gets NO_PRIM_ID, which is larger than any island index, so it is
  // dropped before its edge is looked up.
  std::erase_if(candidates, [&](unsigned int edgeID) {
    const unsigned int islandID = edgeID < edgeIslands.size() ? edgeIslands[edgeID].SubMeshID : NO_PRIM_ID;
    return islandID >= keepIsland.size() || !keepIsland[islandID] ||
           mesh.GetEdge(edgeID).HasProperty(CEdgeUV::PROPERTY_DIAGONAL);
  });

  const EOperation operation = OperationOf(params);
  for (const unsigned int edgeID : candidates)
    Apply(operation, mesh.GetEdge(edgeID), kSelected);

  const bool keepHighlighted = params.Enabled(T_SELECT_KEEP_HIGHLIGHTED);
  // The old highlight is cleared before the candidates receive theirs below; the other way round,
  // the new highlight would be wiped at once.
  if (!keepHighlighted)
    for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID)
      mesh.GetEdge(edgeID).UnSetProperty(kHighlighted);
  if (params.Enabled(T_SELECT_HIGHLIGHT))
    for (const unsigned int edgeID : candidates)
      mesh.GetEdge(edgeID).SetProperty(kHighlighted);

  MarkTwins(mesh);
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
    CEdgeUV& edge = mesh.GetEdge(edgeID);
    if (!keepHighlighted)
      edge.UnSetProperty(CEdgeUV::PROPERTY_MARKED);
    // Cleared on every request, even when highlights are kept. MarkMirrors returns early without
    // symmetry pairs, so marks left from an earlier symmetry would otherwise remain.
    edge.UnSetProperty(CEdgeUV::PROPERTY_MIRROR_SELECTED);
  }
  MarkMirrors(mesh, start.selected, candidates, operation);
  // Comes last because it may highlight the anchor edge again, which the clearing above would
  // undo.
  SetAnchors(mesh, params, rawIDs, dataSelect);
}

// --- walks

std::vector<unsigned int> EdgeLoop(const CMultiMeshUV& mesh, const CTaskSelectParams& params, unsigned int edgeID,
                                   CEdgeUV::PROPERTIES stopBits)
{
  if (edgeID >= mesh.GetEdgesNB())
    return {};
  const std::string maxNumKey = KeyOf(T_SELECT_LOOP_MAX_NUM);
  const std::string maxAngleKey = KeyOf(T_SELECT_LOOP_MAX_ANGLE);
  // A negative count is refused by the task; here it means no limit as well.
  const int maxNumGiven = params.Exists(maxNumKey) ? params.GetInt(maxNumKey) : -1;
  // The limit applies to each side and does not count the start edge: 0 gives the start alone, and
  // 2 gives at most two edges on either side, five in all.
  const unsigned int maxNum = maxNumGiven < 0 ? std::numeric_limits<unsigned int>::max() : unsigned(maxNumGiven);
  // The limit is given in degrees. When absent it is half a turn, whose cosine is -1, the lowest a
  // turn can have, so the angle does not end the loop.
  const double maxAngle = params.Exists(maxAngleKey) ? params.GetDouble(maxAngleKey) * M_PI / 180.0 : M_PI;
  const bool geometryBased = params.Enabled(T_SELECT_LOOP_GEOMETRY_BASED);
  const bool in3D = params.Enabled(T_SELECT_XYZ_SPACE);

  std::unordered_set<unsigned int> loop;
  const CEdgeUV& edge = mesh.GetEdge(edgeID);
  // Both walks share one set. If the line is closed, the first walk comes all the way round to the
  // start and the second stops at its first step, since the next edge is already in the set.
  EdgeLoopTool(mesh, loop, edgeID, edge.GetVertID(0), maxNum, maxAngle, geometryBased, in3D, stopBits);
  EdgeLoopTool(mesh, loop, edgeID, edge.GetVertID(1), maxNum, maxAngle, geometryBased, in3D, stopBits);
  return {loop.begin(), loop.end()};
}

// Walks from the start edge through the pivot, edge by edge, adding to the set until the count, a
// missing continuation, a stop edge, too sharp a turn or an edge already found ends it. The start
// must be a valid edge id and the pivot one of its ends.
void EdgeLoopTool(const CMultiMeshUV& mesh, std::unordered_set<unsigned int>& loop, unsigned int start,
                  unsigned int pivot, unsigned int maxNum, double maxAngle, bool geometryBased, bool in3D,
                  CEdgeUV::PROPERTIES stopBits)
{
  const unsigned int edgeCount = mesh.GetEdgesNB();
  const double cosMax = std::cos(maxAngle);
  unsigned int current = start;
  unsigned int count = 0;
  while (true) {
    loop.insert(current);
    // The edge is entered before the count is tested, so the start is in the set even with a limit
    // of 0.
    if (++count > maxNum)
      return;
    const CEdgeUV& edge = mesh.GetEdge(current);
    const CVertexUV& vertex = mesh.GetVert(pivot);
    const unsigned int nextID =
      geometryBased ? vertex.GetGeometricalOppositeEdgeID(current, in3D) : vertex.GetOppositeEdgeID(current);
    if (nextID >= edgeCount)
      return;
    const CEdgeUV& next = mesh.GetEdge(nextID);
    // The start is exempt from the stop tests because it is often selected itself; returning to it
    // is caught by the set test further down.
    if (stopBits != 0 && nextID != start) {
      if (next.HasProperty(stopBits))
        return;
      // Two stop edges at the pivot besides the start: a selected line crosses here.
      unsigned int stops = 0;
      for (const unsigned int other : vertex.GetEdgeIDs())
        if (other != start && mesh.GetEdge(other).HasProperty(stopBits))
          ++stops;
      if (stops > 1)
        return;
    }
    const CVector3 d1 = edge.GetVector(in3D).Normalize();
    const CVector3 d2 = next.GetVector(in3D).Normalize();
    // Edges running head to tail point the same way along the walk; otherwise one is reversed.
    const bool headToTail = edge.GetVertID(0) == next.GetVertID(1) || next.GetVertID(0) == edge.GetVertID(1);
    // Edge directions follow the stored vertex order, not the walk. Going from edge (1,2) to (2,3)
    // the product is used as it is; going to (3,2) the second vector points backwards, so the sign
    // is flipped. Straight on gives 1 and a right angle 0.
    const double turnCos = headToTail ? d1.Dot(d2) : -d1.Dot(d2);
    // A larger angle has a smaller cosine. With a limit of 60 degrees the bound is 0.5, so a
    // right-angled turn (0) ends the walk and a 45 degree turn (about 0.71) passes.
    if (cosMax > turnCos)
      return;
    if (loop.contains(nextID))
      return;
    // The new pivot is the far end of the next edge, found from the old pivot, so the walk keeps
    // moving away from where it came.
    pivot = next.GetOtherVertID(pivot);
    current = nextID;
  }
}

// Spreads from the edge in both directions along edges carrying the bits, and stops at vertices
// where three or more of them meet. The result includes the start edge and has no particular
// order.
std::vector<unsigned int> EdgeArc(const CMultiMeshUV& mesh, unsigned int edgeID, CEdgeUV::PROPERTIES bits)
{
  if (edgeID >= mesh.GetEdgesNB())
    return {};
  std::unordered_set<unsigned int> arc;
  std::vector<unsigned int> stack{edgeID};
  // The start counts as if it carried the bits, so the arc through an unselected edge can be asked
  // for and junctions at its ends are judged as though it were selected.
  auto counts = [&](unsigned int other) { return other == edgeID || mesh.GetEdge(other).HasProperty(bits); };
  while (!stack.empty()) {
    const unsigned int current = stack.back();
    stack.pop_back();
    arc.insert(current);
    const CEdgeUV& edge = mesh.GetEdge(current);
    for (unsigned int end = 0; end < 2; ++end) {
      const CVertexUV& vertex = edge.GetVert(end);
      unsigned int meeting = 0;
      for (const unsigned int other : vertex.GetEdgeIDs())
        if (counts(other))
          ++meeting;
      // A junction ends the arc.
      if (meeting >= 3)
        continue;
      // Fewer than three edges meet here and the current one is among them, so at most one new
      // edge follows. It is entered in the set when pushed, which keeps a closed arc from going
      // round for ever.
      for (const unsigned int other : vertex.GetEdgeIDs())
        if (!arc.contains(other) && mesh.GetEdge(other).HasProperty(bits)) {
          arc.insert(other);
          stack.push_back(other);
        }
    }
  }
  return {arc.begin(), arc.end()};
}

// Collects the edges parallel to the given one across a strip of quads, first on one side and then
// on the other. The given edge itself is entered only when the strip closes on itself; the second
// walk then stops at once, because its first edge is already in the set.
void GetParallels(const CMultiMeshUV& mesh, unsigned int edgeID, std::unordered_set<unsigned int>& ring)
{
  if (edgeID >= mesh.GetEdgesNB())
    return;
  const CEdgeUV& edge = mesh.GetEdge(edgeID);
  // One side: from quad to quad through opposite sides.
  auto walk = [&](unsigned int polyID) {
    unsigned int across = edgeID;
    while (polyID != NO_PRIM_ID) {
      // The walk ends where the polygon has no opposite side to offer or where it meets an edge
      // already collected.
      across = mesh.GetPoly(polyID).OppositeEdgeID(across);
      if (across == NO_PRIM_ID || ring.contains(across))
        return;
      ring.insert(across);
      const CEdgeUV& side = mesh.GetEdge(across);
      unsigned int nextPoly = NO_PRIM_ID;
      // Looks for the polygon on the far side of the edge just crossed. At a border or next to a
      // fill-in triangle none is found, the id stays NO_PRIM_ID and the walk ends.
      for (unsigned int k = 0; k < side.GetTrisNB() && nextPoly == NO_PRIM_ID; ++k) {
        const unsigned int candidate = PolyOf(mesh, side, k);
        if (candidate != polyID)
          nextPoly = candidate;
      }
      polyID = nextPoly;
    }
  };
  if (edge.GetTrisNB() == 0)
    return;
  walk(PolyOf(mesh, edge, 0));
  if (edge.GetTrisNB() == 1)
    return;
  walk(PolyOf(mesh, edge, 1));
}

}
