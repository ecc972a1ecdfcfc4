#include "lib/pack/CFrontiers.h"

#include "lib/core/CTransform.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/pack/NFinalPack.h"

#include "lib/core/NParallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace NJIX::NFinalPack {

namespace {

const char* const kBBoxMode = "TopoStable.Pack.BBoxMode";

// +1 when c lies left of a -> b, -1 right, 0 on the line.
int SideOf(const CVector2& a, const CVector2& b, const CVector2& c)
{
  const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  return cross > 0.0 ? 1 : (cross < 0.0 ? -1 : 0);
}

CVector2 UV(const CVertexUV& vertex)
{
  return vertex.GetUVW().GetXY();
}

// The outline segment of island edge k (local id), oriented and weighted by how the coverage
// changes across it; false when it changes nothing.
bool EdgeSegment(const CSubMesh& island, unsigned int k, CFrontiers::CSegment& out)
{
  const CEdgeUV& edge = island.GetEdge(k);
  const unsigned int v0 = edge.GetVertID(0);
  const unsigned int v1 = edge.GetVertID(1);
  const CVector2 a = UV(edge.GetVert(0));
  const CVector2 b = UV(edge.GetVert(1));
  int step = 0;
  for (unsigned int t = 0; t < edge.GetTrisNB(); ++t) {
    const CTriUV& tri = edge.GetTri(t);
    if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    for (unsigned int corner = 0; corner < 3; ++corner) {
      const unsigned int c = tri.GetVertID(corner);
      if (c != v0 && c != v1) {
        step += SideOf(a, b, UV(tri.GetVert(corner)));
        break;
      }
    }
  }
  // An outline edge whose triangles cover nothing, or an interior edge with covered space on
  // both sides, changes nothing along a probe.
  if (step == 0)
    return false;
  out.subMeshID = int(island.GetID());
  out.weight = std::abs(step);
  out.segment = step > 0 ? CSegment2{a, b} : CSegment2{b, a};
  return true;
}

// Whether the UV triangles of a flat island all keep one orientation (zero-area ones aside): then
// no interior edge is a fold, and only the border loops change the coverage. area gets the
// island's UV area as "AreaUV" sums it. Straight from the mesh's records, so that islands can be
// outlined side by side without updating their "TrisAreaUV".
bool HasNoFold(const CSubMesh& island, double& area)
{
  bool positive = false;
  bool negative = false;
  area = 0.0;
  for (unsigned int k = 0; k < island.GetTrisNB(); ++k) {
    const double signedArea = island.GetTri(k).Area(false, true);
    positive = positive || signedArea > 0.0;
    negative = negative || signedArea < 0.0;
    area += std::fabs(signedArea);
  }
  return !(positive && negative);
}

// The edges of an open, flat island. Each edge's step is the sum over its real triangles of the
// side they lie on, so only the edges where the number of covering triangles changes remain:
// borders (one triangle), virtual borders (the fill-in triangle does not count) and folds (two
// triangles on one side). An edge between a triangle and a flat one keeps the first's side.
// Without folds only the border loops are walked: the interior edges of a large island are most
// of its edges and change nothing.
void AppendIslandEdges(const CSubMesh& island, std::vector<CFrontiers::CSegment>& out, double& area)
{
  CFrontiers::CSegment segment;
  if (HasNoFold(island, area)) {
    std::vector<unsigned int> loop;
    for (const unsigned int start : island.GetStartFrontierEdgeSubIDs()) {
      island.GetFrontierEdgeSubIDs(start, loop);
      for (const unsigned int k : loop)
        if (EdgeSegment(island, k, segment))
          out.push_back(segment);
    }
    return;
  }
  for (unsigned int k = 0; k < island.GetEdgesNB(); ++k)
    if (EdgeSegment(island, k, segment))
      out.push_back(segment);
}

// Visits a group's islands, then its child groups, in the order an outline appends them.
template <class Visit>
void ForEachMember(const CSubMeshGroup& group, const Visit& visit)
{
  const std::vector<int>& islandIDs = group.GetInts("IslandIDs");
  if (!islandIDs.empty()) {
    const CMultiMeshUV& mesh = group.FindParentAs<CMultiMeshUV>();
    for (const int islandID : islandIDs)
      visit(CPackElemRef(mesh.GetSubMeshRef(unsigned(islandID))));
  }
  for (const CTable::CElem& child : group.GetTable("Children").GetElems())
    visit(CPackElemRef(child.Ref()));
}

}

// --- building

void CFrontiers::Append(const CPackElemRef& element, unsigned int edgeMask)
{
  // Every edge across which the coverage changes is a border, a virtual border or a fold, so the
  // coverage rule alone picks the island edges; the mask only travels down to the members.
  m_box.Reset();
  if (element.IsGroup()) {
    if (element.Enabled(kBBoxMode)) {
      AppendBox(element.GetBox3D("BBoxUV").GetBoxXY(), -1);
      return;
    }
    ForEachMember(element.GetSubMeshGroup(), [&](const CPackElemRef& member) { Append(member, edgeMask); });
    return;
  }
  const CSubMesh& island = element.GetSubMesh();
  if (!island.IsOpen() || !island.IsFlat() || element.Enabled(kBBoxMode)) {
    AppendBox(element.GetBox3D("BBoxUV").GetBoxXY(), -1);
    return;
  }
  double area = 0.0;
  AppendIslandEdges(island, m_segments, area);
}

namespace {

// What an outline is made of, in Append's order: boxes, and islands outlined by their edges.
struct SOutlinePiece
{
  CRef value;                       // the island or group whose "BBoxUV" box stands in
  const CSubMesh* island = nullptr; // set: its edges when it is flat, else its box
};

// The pieces of element's outline, appended to pieces: what Append reads from the value tree.
void CollectPieces(const CPackElemRef& element, std::vector<SOutlinePiece>& pieces)
{
  if (element.IsGroup()) {
    if (element.Enabled(kBBoxMode)) {
      pieces.push_back(SOutlinePiece{element.GetRef(), nullptr});
      return;
    }
    ForEachMember(element.GetSubMeshGroup(), [&](const CPackElemRef& member) { CollectPieces(member, pieces); });
    return;
  }
  const CSubMesh& island = element.GetSubMesh();
  const bool edges = island.IsOpen() && !element.Enabled(kBBoxMode);
  pieces.push_back(SOutlinePiece{element.GetRef(), edges ? &island : nullptr});
}

}

std::vector<CFrontiers> CFrontiers::Outlines(const std::vector<CPackElemRef>& elements, unsigned int edgeMask,
                                             std::vector<double>* areasUV)
{
  (void)edgeMask; // the coverage rule alone picks the island edges, as in Append
  // The value tree is read here, on the calling thread; the islands' records are then only read,
  // each island by one worker.
  std::vector<std::vector<SOutlinePiece>> pieces(elements.size());
  std::vector<std::pair<std::size_t, std::size_t>> islands;
  for (std::size_t id = 0; id < elements.size(); ++id) {
    CollectPieces(elements[id], pieces[id]);
    for (std::size_t k = 0; k < pieces[id].size(); ++k)
      if (pieces[id][k].island != nullptr)
        islands.emplace_back(id, k);
  }
  struct SIslandOutline
  {
    bool flat = false;
    double area = 0.0;
    std::vector<CSegment> segments;
  };
  std::vector<SIslandOutline> walked(islands.size());
  NParallel::ForEach(islands.size(), [&](std::size_t i) {
    const CSubMesh& island = *pieces[islands[i].first][islands[i].second].island;
    SIslandOutline& out = walked[i];
    out.flat = island.IsFlat();
    if (out.flat)
      AppendIslandEdges(island, out.segments, out.area);
  });
  std::vector<CFrontiers> outlines(elements.size());
  if (areasUV != nullptr)
    areasUV->assign(elements.size(), std::numeric_limits<double>::quiet_NaN());
  std::size_t next = 0;
  for (std::size_t id = 0; id < elements.size(); ++id) {
    CFrontiers& outline = outlines[id];
    for (std::size_t k = 0; k < pieces[id].size(); ++k) {
      const SOutlinePiece& piece = pieces[id][k];
      const SIslandOutline* island = piece.island != nullptr ? &walked[next++] : nullptr;
      if (island == nullptr || !island->flat) {
        outline.AppendBox(piece.value->GetBox3D("BBoxUV").GetBoxXY(), -1);
        continue;
      }
      outline.m_segments.insert(outline.m_segments.end(), island->segments.begin(), island->segments.end());
      // An element that is one island outlined by its edges: its area is known now.
      if (areasUV != nullptr && !elements[id].IsGroup())
        (*areasUV)[id] = island->area;
    }
  }
  return outlines;
}

void CFrontiers::AppendBox(const CBox2D& box, int subMeshID)
{
  if (!box.GetIsSet())
    return;
  m_box.Reset();
  // Corners counter-clockwise: the inside lies left of every side.
  for (unsigned int i = 0; i < 4; ++i)
    m_segments.push_back(CSegment{CSegment2{box.GetCorner(i), box.GetCorner((i + 1) % 4)}, subMeshID, 1});
}

void CFrontiers::AppendSegment(const CSegment& segment)
{
  m_box.Reset();
  m_segments.push_back(segment);
}

CFrontiers CFrontiers::Rotate(const CRot2& rotation) const
{
  return Transformed(rotation);
}

CFrontiers CFrontiers::Transformed(const CTransform2& t) const
{
  // A mirror would swap the sides of every segment: its ends are swapped back.
  const bool mirrored = t.GetDet2D() < 0.0;
  CFrontiers moved;
  moved.m_segments.reserve(m_segments.size());
  for (const CSegment& s : m_segments) {
    const CVector2 p0 = t * s.segment.p0;
    const CVector2 p1 = t * s.segment.p1;
    moved.m_segments.push_back(CSegment{mirrored ? CSegment2{p1, p0} : CSegment2{p0, p1}, s.subMeshID, s.weight});
  }
  return moved;
}

// --- queries

const CBox2D& CFrontiers::GetBBox() const
{
  if (!m_box.GetIsSet())
    for (const CSegment& s : m_segments) {
      m_box.Grow(s.segment.p0);
      m_box.Grow(s.segment.p1);
    }
  return m_box;
}

CFrontiers::EProbe CFrontiers::Intersections(std::vector<double>& ys, double x) const
{
  ys.clear();
  bool touching = false;
  std::vector<SCrossing> crossings;
  for (const CSegment& s : m_segments) {
    if (s.segment.p0.x == x || s.segment.p1.x == x) {
      touching = true;
      continue;
    }
    SCrossing crossing;
    if (Cross(s, x, crossing))
      crossings.push_back(crossing);
  }
  WalkCrossings(crossings, ys);
  return touching ? EProbe::Touching : EProbe::Clean;
}

bool CFrontiers::Cross(const CSegment& s, double x, SCrossing& out)
{
  // Ordered by x, so that two coinciding segments of opposite directions give the same y.
  const bool rightwards = s.segment.p0.x < s.segment.p1.x;
  const CVector2& left = rightwards ? s.segment.p0 : s.segment.p1;
  const CVector2& right = rightwards ? s.segment.p1 : s.segment.p0;
  if (!(left.x < x && x < right.x))
    return false;
  out.y = left.y + (x - left.x) * (right.y - left.y) / (right.x - left.x);
  out.subMeshID = s.subMeshID;
  // Going up, the covered side (left of p0 -> p1) lies above a rightwards segment.
  out.step = s.weight == 0 ? 0 : (rightwards ? s.weight : -s.weight);
  return true;
}

void CFrontiers::WalkCrossings(std::vector<SCrossing>& crossings, std::vector<double>& ys)
{
  // Insertion sort: a probe meets a handful of segments, and stable_sort would allocate.
  for (std::size_t i = 1; i < crossings.size(); ++i) {
    const SCrossing moving = crossings[i];
    std::size_t j = i;
    for (; j > 0 && moving.y < crossings[j - 1].y; --j)
      crossings[j] = crossings[j - 1];
    crossings[j] = moving;
  }
  // Islands of unknown side are counted by their own parity; the others add their layers.
  std::vector<int> parityInside;
  int layers = 0;
  bool inside = false;
  for (const SCrossing& c : crossings) {
    if (c.step != 0) {
      layers += c.step;
    } else {
      const auto found = std::find(parityInside.begin(), parityInside.end(), c.subMeshID);
      if (found == parityInside.end())
        parityInside.push_back(c.subMeshID);
      else
        parityInside.erase(found);
    }
    const bool nowInside = layers > 0 || !parityInside.empty();
    if (nowInside != inside)
      ys.push_back(c.y);
    inside = nowInside;
  }
}

}
