/*
 * Joins neighbouring islands again where their borders fit together in UV. All the work is in
 * Begin, on the whole mesh: it lets LongestWeld pick a partner for each island, moves the island
 * against it, welds all chosen seams at once, and has RefuseFoldedWelds name those to be cut open
 * again. cutEdges is updated to match the mesh after each pass. Next repeats the step until the
 * pass count exceeds m_maximum, and m_refused carries the rejected seams from one pass to the
 * next.
 */
#include "lib/seams/CSegStepReWelder.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CTransform.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector2.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/seams/CSegStepFlatten.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace NJIX {

namespace {

CVector2 UV(const CMultiMeshUV& mesh, unsigned int vertexID)
{
  const CVector3& uvw = mesh.GetVert(vertexID).GetUVW();
  return CVector2(uvw.x, uvw.y);
}

// The UV points of the island's border loop and the mean length of its segments (closing back to
// the first point).
std::vector<CVector2> Outline(const CSubMesh& island, double& meanLength)
{
  std::vector<CVector2> points;
  for (const unsigned int vertSubID : island.GetVertsOnOpening()) {
    const CVector3& uvw = island.GetVert(vertSubID).GetUVW();
    points.emplace_back(uvw.x, uvw.y);
  }
  meanLength = 0.0;
  for (std::size_t k = 0; k < points.size(); ++k)
    meanLength += (points[k] - points[(k + 1) % points.size()]).Norm();
  if (!points.empty())
    meanLength /= double(points.size());
  return points;
}

unsigned int BorderEdgeCount(const CSubMesh& island)
{
  unsigned int count = 0;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    count += island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_FRONTIER);
  return count;
}

double UVExtent(const CSubMesh& island)
{
  const CBox3D box = island.GetBBox();
  return box.GetIsSet() ? std::max(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin()) : 0.0;
}

// Islands that cannot take part in a weld: not laid flat, or more than one border loop.
bool Unweldable(const CSubMesh& island)
{
  return !island.IsFlat() || island.GetStartFrontierEdgeSubIDs().size() > 1;
}

// The two polygons a seam edge and its twin belong to, as one order-free key: polygon ids outlive
// every cut and weld of the run.
std::uint64_t SeamKey(const CMultiMeshUV& mesh, unsigned int edgeID, unsigned int twinID)
{
  // Polygons 7 and 3 give the same key from either side: 3 in the high 32 bits, 7 in the low ones.
  // Border edges have one polygon, hence index 0.
  const std::uint64_t a = mesh.GetEdge(edgeID).GetPolyID(0);
  const std::uint64_t b = mesh.GetEdge(twinID).GetPolyID(0);
  return std::min(a, b) << 32 | std::max(a, b);
}

}  // namespace

CSegStepReWelder::CSegStepReWelder(int maximum) : CSegStep("ReWelder", false), m_maximum(std::uint32_t(maximum)) {}

CSegStepReWelder::~CSegStepReWelder() = default;

std::vector<unsigned int> CSegStepReWelder::Execute(CSubMesh&, CProgress&, CVal&)
{
  // Begin has already changed the mesh, so there is nothing to cut for a single island.
  return {};
}

int CSegStepReWelder::Next(int index) const
{
  // Returning the same index runs this step again: with a maximum of 3, counts 0 to 3 repeat and 4
  // moves on. The sign test comes first because a negative count would become huge in the unsigned
  // comparison.
  return GetPasses() >= 0 && m_maximum < std::uint32_t(GetPasses()) ? index + 1 : index;
}

// Tries every seam edge of island a as the place to dock: Evaluate moves the island there, Stitch
// collects the edges that meet, and the longest total wins. The partner is NO_PRIM_ID when nothing
// fits. Unweldable partners are added to finished, so they are not tested again in this pass.
CSegStepReWelder::SChoice CSegStepReWelder::LongestWeld(CMultiMeshUV& mesh, unsigned int a,
                                                         std::set<unsigned int>& finished, double threshold) const
{
  CSubMesh& island = mesh.GetSubMesh(a);
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  SChoice best{{}, NO_PRIM_ID, NO_PRIM_ID};
  double bestLength = 0.0;
  std::vector<CVector3> kept(island.GetVertsNB());
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = island.GetEdge(e);
    const unsigned int twinID = edge.GetSisterEdgeID();
    if (!edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER) || twinID == NO_PRIM_ID || twinID >= mesh.GetEdgesNB())
      continue;
    const unsigned int b = mesh.GetEdgeDoubleSubID(twinID).SubMeshID;
    if (b == a || b >= islandCount || finished.contains(b))
      continue;
    if (m_refused.contains(SeamKey(mesh, island.GetEdgeGlobID(e), twinID)))
      continue;
    const CSubMesh& partner = mesh.GetSubMesh(b);
    if (Unweldable(partner)) {
      finished.insert(b);
      continue;
    }
    // Evaluate moves the island even when it then rejects the position, so the coordinates are
    // saved before each trial and put back after it.
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      kept[v] = island.GetVert(v).GetUVW();
    const unsigned int edgeID = island.GetEdgeGlobID(e);
    if (Evaluate(mesh, partner, island, twinID, edgeID, 0.5 * threshold)) {
      std::vector<unsigned int> stitched = Stitch(mesh, partner, island, twinID, edgeID, threshold);
      double length = 0.0;
      // The list holds both sides of a seam and the docking pair possibly twice. The sum is
      // therefore not the plain seam length and serves only for comparing candidates.
      for (const unsigned int id : stitched)
        length += mesh.GetEdge(id).GetLen(false);
      if (length > bestLength) {
        bestLength = length;
        best = SChoice{std::move(stitched), b, edgeID};
      }
    }
    // The vertices are restored without touching the version, which is then raised once for the
    // whole island.
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      island.GetVert(v).SetUVWNoVersionIncrement(kept[v].x, kept[v].y, kept[v].z);
    island.IncUVCoordsVers();
  }
  return best;
}

std::size_t CSegStepReWelder::RefuseFoldedWelds(CMultiMeshUV& mesh, const std::vector<SWeld>& planned,
                                                std::vector<unsigned int>& reopened)
{
  std::size_t refused = 0;
  for (const SWeld& weld : planned) {
    const std::vector<unsigned int> edgeIDs = NTopo::PolySidetoEdgeID(mesh, weld.sides);
    if (edgeIDs.empty() || edgeIDs.front() == NO_PRIM_ID)
      continue;
    // The welded edges all lie in the one merged island, so the first edge is enough to find it.
    const unsigned int islandID = mesh.GetEdgeDoubleSubID(edgeIDs.front()).SubMeshID;
    if (islandID >= mesh.GetSubMeshsNB() || CSegStepFlatten::Bijective(mesh.GetSubMesh(islandID)))
      continue;
    m_refused.insert(weld.key);
    ++refused;
    // Both sides of a welded seam can lead to the same edge id, so an id already listed is not
    // added again.
    for (const unsigned int edgeID : edgeIDs)
      if (edgeID != NO_PRIM_ID && std::find(reopened.begin(), reopened.end(), edgeID) == reopened.end())
        reopened.push_back(edgeID);
  }
  return refused;
}

void CSegStepReWelder::Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges)
{
  if (CTalvoUV* library = CTalvoUV::FindAbove(mesh))
    library->GetVars().SetIteration(GetPasses());
  // The threshold is read without a fallback, unlike the two limits below, which apply only when
  // their keys exist.
  const double threshold = params.GetDouble("Auto.ReWeld.Threshold");
  const bool polyLimited = params.Exists("Auto.ReWeld.PolyMax");
  const int polyMax = polyLimited ? params.GetInt("Auto.ReWeld.PolyMax") : 0;
  const bool lengthLimited = params.Exists("Auto.ReWeld.LenghtMax");
  const double lengthMax = lengthLimited ? params.GetDouble("Auto.ReWeld.LenghtMax") : 0.0;

  // Islands with the shortest borders first.
  const unsigned int islandCount = mesh.GetSubMeshsNB();
  std::vector<unsigned int> order(islandCount);
  std::iota(order.begin(), order.end(), 0u);
  std::vector<unsigned int> borders(islandCount);
  for (unsigned int island = 0; island < islandCount; ++island)
    borders[island] = BorderEdgeCount(mesh.GetSubMesh(island));
  std::stable_sort(order.begin(), order.end(), [&](unsigned int a, unsigned int b) { return borders[a] < borders[b]; });

  std::set<unsigned int> finished;
  std::vector<unsigned int> welds;
  std::vector<SWeld> planned;
  for (const unsigned int a : order) {
    // Both islands of a chosen pair go into finished, so each takes part in at most one weld per
    // pass, and a moved island is not moved again.
    if (finished.contains(a))
      continue;
    CSubMesh& island = mesh.GetSubMesh(a);
    if ((polyLimited && std::int64_t(island.GetPolysNB()) > polyMax) ||
        (lengthLimited && UVExtent(island) > lengthMax) || Unweldable(island)) {
      finished.insert(a);
      continue;
    }
    const SChoice best = LongestWeld(mesh, a, finished, threshold);
    // An island that found no partner is not marked as finished, so a later one may still choose
    // it.
    if (best.partner == NO_PRIM_ID)
      continue;
    const unsigned int partnerEdge = mesh.GetEdge(best.edge).GetSisterEdgeID();
    // LongestWeld put the island back, so the winning move is made again, this time for good. The
    // result is ignored, as the trial has already accepted this position.
    Evaluate(mesh, mesh.GetSubMesh(best.partner), island, partnerEdge, best.edge, 0.0);
    finished.insert(best.partner);
    finished.insert(a);
    SWeld weld;
    // The key has to be built before welding, while the seam still has two edges with a polygon
    // each.
    weld.key = SeamKey(mesh, best.edge, partnerEdge);
    for (const unsigned int id : best.edges)
      if (cutEdges.erase(id) > 0) {
        welds.push_back(id);
        weld.edges.push_back(id);
      }
    if (!weld.edges.empty())
      planned.push_back(std::move(weld));
  }

  if (welds.empty()) {
    SetPasses(int(m_maximum));
    return;
  }
  // Welding renumbers edges: the remaining cut edges and each weld's edges go across as (polygon,
  // side) names.
  const std::vector<unsigned int> sides = NTopo::EdgeIDtoPolyIDPolySideID(mesh, cutEdges);
  for (SWeld& weld : planned)
    weld.sides = NTopo::EdgeIDtoPolyIDPolySideID(mesh, weld.edges);
  ApplyCutWeld(mesh, welds, false);

  // The outline test sees only the two borders: a weld whose island then folds or runs over
  // itself (an island laid over its partner, a crushed corner where the seam closed) is cut open
  // again and never tried again in this run.
  std::vector<unsigned int> reopened;
  const std::size_t refusedNow = RefuseFoldedWelds(mesh, planned, reopened);
  std::vector<unsigned int> allSides = sides;
  if (!reopened.empty()) {
    // The sides are named before the cut, since cutting renumbers the edges once more.
    const std::vector<unsigned int> reopenedSides = NTopo::EdgeIDtoPolyIDPolySideID(mesh, reopened);
    ApplyCutWeld(mesh, reopened, true);
    allSides.insert(allSides.end(), reopenedSides.begin(), reopenedSides.end());
  }
  cutEdges.clear();
  for (const unsigned int edgeID : NTopo::PolySidetoEdgeID(mesh, allSides))
    if (edgeID != NO_PRIM_ID)
      cutEdges.insert(edgeID);
  // Every weld of the pass undone: the mesh is as the pass found it, so the repeats end.
  if (refusedNow == planned.size())
    SetPasses(int(m_maximum));
}

void CSegStepReWelder::ApplyCutWeld(CMultiMeshUV& mesh, const std::vector<unsigned int>& edgeIDs, bool cut)
{
  // The vertex maps are taken out before the topology changes and inserted afterwards, and the
  // moves to the mesh and back to the islands enclose that pair, so the order of these calls must
  // stay.
  NDataMap::MoveAllToMesh(mesh);
  const CRef cornerMaps = NDataMap::ExtractVertexMaps(mesh);
  CProgress progress;
  mesh.CutWeld(progress, edgeIDs, cut, false);
  NDataMap::InsertVertexMaps(mesh, cornerMaps);
  NDataMap::MoveAllToIslands(mesh);
}

// Lays the island's edge onto its twin on the partner and reports whether the island's border
// stays clear of the partner's outline. The island stays moved whatever the result, so a caller
// that only wants to try must restore it.
bool CSegStepReWelder::Evaluate(CMultiMeshUV& mesh, const CSubMesh& partner, CSubMesh& island,
                                unsigned int partnerEdgeID, unsigned int edgeID, double offset)
{
  const CEdgeUV& seam = mesh.GetEdge(partnerEdgeID);
  const CVector2 p1 = UV(mesh, seam.GetOrigID());
  const CVector2 p2 = UV(mesh, seam.GetDestID(-1));
  CVector2 normal(p2.y - p1.y, -(p2.x - p1.x));
  const double length = normal.Norm();
  if (length > 0.0)
    normal = normal / length;

  const CEdgeUV& edge = mesh.GetEdge(edgeID);
  // Borders run in opposite directions along a seam, so the end of one edge is matched to the
  // start of the other.
  const CTransform2 fit =
    NGeo::LeastSquareTransformABminusBA({UV(mesh, edge.GetDestID(-1)), UV(mesh, edge.GetOrigID())}, {p1, p2});
  island.Transform(fit);

  double mean = 0.0;
  std::vector<CVector2> outline = Outline(partner, mean);
  // Shifts the outline back from the seam so that borders which merely touch do not count as
  // crossing. For a seam from (0,0) to (1,0) the normal is (0,-1); an offset of 0.1 and a mean
  // length of 1 move the outline by 0.1 in y, into a partner whose border runs counter-clockwise.
  for (CVector2& point : outline)
    point = point - normal * (offset * mean);

  unsigned int walked = edgeID;
  // One loop covers the whole border, as islands with more than one were ruled out earlier; the
  // step limit ends a walk that never returns to its first edge.
  for (unsigned int steps = 0; steps <= island.GetEdgesNB(); ++steps) {
    const CEdgeUV& border = mesh.GetEdge(walked);
    if (NGeo::PolygonSegmentInterserction(outline, UV(mesh, border.GetOrigID()), UV(mesh, border.GetDestID(-1))))
      return false;
    walked = border.GetNextID();
    if (walked == edgeID || walked == NO_PRIM_ID)
      break;
  }
  return true;
}

std::vector<unsigned int> CSegStepReWelder::Stitch(CMultiMeshUV& mesh, const CSubMesh& partner, const CSubMesh& island,
                                                   unsigned int, unsigned int edgeID, double threshold)
{
  double mean = 0.0;
  Outline(partner, mean);
  // The tolerance follows the partner's edge size: a threshold of 0.2 with a mean length of 0.5
  // allows gaps up to 0.1. The island must already have been placed by Evaluate.
  const double tolerance = threshold * mean;
  std::vector<unsigned int> stitched;
  // Walks A's border one way from the seam edge while each edge closes up on its twin on the partner.
  auto walk = [&](bool forward) {
    unsigned int current = edgeID;
    for (unsigned int steps = 0; steps <= island.GetEdgesNB(); ++steps) {
      const CEdgeUV& edge = mesh.GetEdge(current);
      const unsigned int twinID = edge.GetSisterEdgeID();
      if (twinID == NO_PRIM_ID || twinID >= mesh.GetEdgesNB() || !partner.IsEdgeIDOnSubMesh(twinID))
        return;
      const CEdgeUV& twin = mesh.GetEdge(twinID);
      // Each step tests only the far end in the walking direction, as the near end was tested by
      // the step before. For the first edge the two walks test one end each.
      const CVector2 mine = UV(mesh, forward ? edge.GetDestID(-1) : edge.GetOrigID());
      const CVector2 theirs = UV(mesh, forward ? twin.GetOrigID() : twin.GetDestID(-1));
      if ((mine - theirs).Norm() > tolerance)
        return;
      stitched.push_back(current);
      stitched.push_back(twinID);
      current = forward ? edge.GetNextID() : edge.GetPrevID();
      if (current == edgeID || current == NO_PRIM_ID)
        return;
    }
  };
  // Both walks begin at the seam edge, so its pair is listed twice if both of its ends match.
  walk(true);
  walk(false);
  return stitched;
}

}
