#include "lib/mesh/CMeshUV.h"

#include "lib/core/CDisjointSets.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CTable.h"
#include "lib/mesh/CTopoDoctor.h"
#include "lib/geometry/GeoTools.h"
#include "lib/geometry/NGeoTopo.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"
#include "lib/mesh/NTopoTools.h"
#include "lib/mesh/SPlainFans.h"
#include "lib/mesh/SSoundLists.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace NJIX {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDefaultTriangulationEpsilon = 0.1;
const char* const kTopoStampChild = "PolygonVertIDs";
const char* const kEpsilonPath = "Triangulation.Epsilon";

// Whether loop positions a and b are consecutive in a loop of n corners.
bool AreLoopNeighbours(unsigned int a, unsigned int b, unsigned int n)
{
  const unsigned int gap = a > b ? a - b : b - a;
  return gap == 1 || gap == n - 1;
}

// The corner positions of triangle d of variant k of a polygon of count corners (k < count: the
// zig-zag strip from the ear at corner k, alternately growing forward and backward; else the fan
// around corner k - count).
void VariantSlots(unsigned int k, unsigned int d, unsigned int count, unsigned int (&slots)[3])
{
  if (k < count) {
    const unsigned int h = d + 1;
    slots[0] = (k + 1 + h / 2) % count;
    slots[1] = (count - 1 + k - d / 2) % count;
    slots[2] = (d % 2 == 1 ? k + h / 2 : count + k - h / 2) % count;
  } else {
    const unsigned int centre = k - count;
    slots[0] = centre % count;
    slots[1] = (centre + 1 + d) % count;
    slots[2] = (centre + 2 + d) % count;
  }
}

// From this many corners the best-variant search scores its 2n variants on the worker threads,
// from the corners' positions and joined pairs read here first: a hole of 754 corners takes
// ~25 ms on one thread, on the critical path of an island's hole-filled start.
constexpr unsigned int kThreadedVariantCorners = 128;

// What the threaded search reads: each corner's position, and the ordered pairs of corners (not
// neighbours on the loop) for which EdgeBetween finds an edge, as a * count + b, sorted (the
// candidates until the caller asked EdgeBetween).
struct CVariantInput
{
  std::vector<CVector3> points;
  std::vector<std::uint64_t> joined;
};

CVariantInput VariantCandidates(const CMeshUV& mesh, const CMVector<4u, unsigned int>& corners)
{
  const unsigned int count = corners.size();
  CVariantInput input;
  input.points.reserve(count);
  std::unordered_map<unsigned int, unsigned int> at;
  for (unsigned int i = 0; i < count; ++i) {
    input.points.push_back(mesh.GetVert(corners[i]).Get3D());
    at.emplace(corners[i], i);
  }
  // EdgeBetween finds an edge of either end's list that has the other end among its ends: the
  // candidates are the corners among the ends of the corners' edges, each pair asked as it would be.
  std::vector<std::uint64_t>& candidates = input.joined;
  for (unsigned int i = 0; i < count; ++i)
    for (const unsigned int edgeID : mesh.GetVert(corners[i]).GetEdgeIDs())
      for (unsigned int end = 0; end < 2; ++end) {
        const auto found = at.find(mesh.GetEdge(edgeID).GetVertID(end));
        if (found != at.end() && found->second != i && !AreLoopNeighbours(i, found->second, count)) {
          candidates.push_back(std::uint64_t(i) * count + found->second);
          candidates.push_back(std::uint64_t(found->second) * count + i);
        }
      }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return input;
}

// Variant k's smallest angle, as TriangulationSub scores it; false when a diagonal duplicates an
// edge or the angle falls below floor (it cannot be kept then).
bool ScoreVariant(const CVariantInput& input, unsigned int k, double floor, double& score)
{
  const auto count = unsigned(input.points.size());
  score = kPi;
  for (unsigned int d = 0; d + 2 < count; ++d) {
    unsigned int slots[3];
    VariantSlots(k, d, count, slots);
    for (unsigned int s = 0; s < 3; ++s) {
      const unsigned int a = slots[s];
      const unsigned int b = slots[(s + 1) % 3];
      if (!AreLoopNeighbours(a, b, count) &&
          std::binary_search(input.joined.begin(), input.joined.end(), std::uint64_t(a) * count + b))
        return false;
    }
    const CVector3 angles = input.points[slots[0]].Angles(input.points[slots[1]], input.points[slots[2]]);
    for (const double angle : {angles.x, angles.y, angles.z})
      if (angle < score)
        score = angle;
    if (score < floor)
      return false;
  }
  return true;
}

// The variant TriangulateBestVariant keeps (the largest smallest angle, ties to the later), scored
// in blocks side by side and the blocks' bests taken in order: the same at any thread count. A
// variant stops once below the best score any block has reached (it cannot win, whichever block
// reached it first). count * 2 when none can be kept.
unsigned int BestVariant(const CVariantInput& input)
{
  const auto variants = unsigned(2 * input.points.size());
  const std::size_t blocks = std::min<std::size_t>(variants, 64);
  std::vector<std::pair<double, unsigned int>> best(blocks, {0.0, variants});
  std::atomic<double> reached{0.0};
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      double bestScore = 0.0;
      unsigned int bestK = variants;
      for (auto k = unsigned(block * variants / blocks); k < unsigned((block + 1) * variants / blocks); ++k) {
        double score = 0.0;
        if (!ScoreVariant(input, k, std::max(bestScore, reached.load(std::memory_order_relaxed)), score) ||
            !(score >= bestScore))
          continue;
        bestScore = score;
        bestK = k;
        double seen = reached.load(std::memory_order_relaxed);
        while (score > seen && !reached.compare_exchange_weak(seen, score, std::memory_order_relaxed)) {
        }
      }
      best[block] = {bestScore, bestK};
    }
  });
  double bestScore = 0.0;
  unsigned int bestK = variants;
  for (const auto& [score, k] : best)
    if (k < variants && score >= bestScore) {
      bestScore = score;
      bestK = k;
    }
  return bestK;
}

}

// --- construction and copy

CMeshUV::CMeshUV() : CVal(VT_TABLE, VP_NONE)
{
  AddChildren();
}

CMeshUV::CMeshUV(const CMeshUV& other) : CVal(VT_NONE, VP_NONE)
{
  CMeshUV::operator=(other);
}

CMeshUV::~CMeshUV() = default;

CVal* CMeshUV::Clone() const
{
  return new CMeshUV(*this);
}

void CMeshUV::AddChildren()
{
  CVal::Add("Errors", CRef(new CTopoErrors()));
  auto addComputed = [this](const char* name, VALTYPES type, UpdateFunction update) {
    CRef node(type, VP_NONE);
    node->SetUpdateFunction(update);
    CVal::Add(name, node);
  };
  addComputed("PolygonSizes", VT_INTS, [](CVal& node) { UpdatePolygonSizes(&node); });
  addComputed(kTopoStampChild, VT_INTS, [](CVal& node) { UpdatePolygonVertIDs(&node); });
  addComputed("TriangleVertIDs", VT_INTS, [](CVal& node) { UpdateTriangleVertIDs(&node); });
  addComputed("UVCoords", VT_DOUBLES, [](CVal& node) { UpdateUVCoords(&node); });
  addComputed("SelectedPolyEdgeIDs", VT_INTS, [](CVal& node) { UpdateSelectedPolyEdgeIDs(&node); });
}

CMeshUV& CMeshUV::operator=(const CMeshUV& other)
{
  if (this == &other)
    return *this;
  CVal::operator=(other);
  FreeDatas();
  m_Verts = other.m_Verts;
  m_Tris = other.m_Tris;
  m_Edges = other.m_Edges;
  m_Polys = other.m_Polys;
  for (CVertexUV& vertex : m_Verts)
    vertex.m_Mesh = this;
  for (CTriUV& tri : m_Tris) {
    tri.m_Mesh = this;
    tri.InvalidateVertCache();
  }
  for (CEdgeUV& edge : m_Edges)
    edge.SetMesh(this);
  for (CPolyUV& poly : m_Polys)
    poly.m_Mesh = this;
  m_TopologyClean = other.m_TopologyClean;
  m_FansSorted = other.m_FansSorted;
  return *this;
}

// --- change reports and island look-ups

unsigned int CMeshUV::SizeInMem() const
{
  unsigned int bytes = 0;
  for (const CVertexUV& vertex : m_Verts)
    bytes += vertex.SizeInMem();
  for (const CTriUV& tri : m_Tris)
    bytes += tri.SizeInMem();
  for (const CEdgeUV& edge : m_Edges)
    bytes += edge.SizeInMem();
  for (const CPolyUV& poly : m_Polys)
    bytes += poly.SizeInMem();
  return bytes;
}

void CMeshUV::IncrementUVCoords(unsigned int) {}

void CMeshUV::Increment3DCoords(unsigned int) {}

void CMeshUV::IncrementUVCoords() {}

unsigned int CMeshUV::GetPrimSubID(PRIMTYPES, unsigned int) const
{
  return NO_PRIM_ID;
}

// --- counts and access

unsigned int CMeshUV::GetPolyNodesNB() const
{
  unsigned int corners = 0;
  for (const CPolyUV& poly : m_Polys)
    corners += poly.GetVertsNB();
  return corners;
}

unsigned int CMeshUV::FindEdgeID(unsigned int a, unsigned int b) const
{
  return m_Verts[a].FindEdgeID(b);
}

unsigned int CMeshUV::EdgeBetween(unsigned int a, unsigned int b) const
{
  const CVertexUV& from = m_Verts[a];
  const CVertexUV& to = m_Verts[b];
  // The push operations list every edge at both of its ends, so the edges joining a and b are the
  // same seen from either end: search the shorter list, so that a hub of high valence is not
  // scanned for each of its neighbours. Only when that end lists several of them does the order of
  // a's list decide.
  if (a == b || to.GetEdgesNB() >= from.GetEdgesNB())
    return from.FindEdgeID(b);
  unsigned int found = NO_PRIM_ID;
  for (const unsigned int edgeID : to.GetEdgeIDs()) {
    const CEdgeUV& edge = m_Edges[edgeID];
    if (edge.GetVertID(0) != a && edge.GetVertID(1) != a)
      continue;
    if (found != NO_PRIM_ID && found != edgeID)
      return from.FindEdgeID(b);
    found = edgeID;
  }
  return found;
}

unsigned int CMeshUV::PolyVertIDToVertID(CPolyVertID id) const
{
  return m_Polys[id.PolyID].GetVertID(id.CtdID);
}

unsigned int CMeshUV::PolyEdgeIDToEdgeID(CPolyEdgeID id) const
{
  return m_Polys[id.PolyID].GetEdgeID(id.CtdID);
}

CPolyEdgeID CMeshUV::EdgeIDtoPolyEdgeID(unsigned int edgeID) const
{
  const CEdgeUV& edge = m_Edges[edgeID];
  if (edge.GetTrisNB() == 0)
    return CPolyEdgeID();
  auto isFillIn = [this](unsigned int polyID) {
    return (m_Polys[polyID].GetProperties() & CPolyUV::PROPERTY_FILLIN) != 0;
  };
  unsigned int polyID = edge.GetTri(0).GetPolyID();
  // A triangle of no polygon has no loop to be found in.
  if (polyID == NO_PRIM_ID)
    return CPolyEdgeID();
  if (isFillIn(polyID)) {
    if (edge.GetTrisNB() == 1)
      return CPolyEdgeID();
    polyID = edge.GetTri(1).GetPolyID();
    if (polyID == NO_PRIM_ID || isFillIn(polyID))
      return CPolyEdgeID();
  }
  return CPolyEdgeID(polyID, unsigned(m_Polys[polyID].FindEdgeCtdID(edgeID)));
}

namespace {

[[noreturn]] void ThrowUncountable(PRIMTYPES kind, const char* form)
{
  const std::string suffix = std::string(" unimplemented in CountPrims ") + form;
  if (kind == PRIMTYPE_DEFAULT)
    throw CEx("Prim type DEFAULT" + suffix);
  if (kind == PRIMTYPE_ISLAND)
    throw CEx("Prim type Island" + suffix);
  throw CEx(std::string("Prim type unspecified in CountPrims ") + form);
}

template <class Records>
unsigned int CountWithBits(const Records& records, unsigned int required, unsigned int excluded)
{
  unsigned int count = 0;
  for (const auto& record : records) {
    const unsigned int word = record.GetProperties();
    if ((word & required) == required && (word & excluded) == 0)
      ++count;
  }
  return count;
}

}

unsigned int CMeshUV::CountPrims(PRIMTYPES kind, unsigned int required) const
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return CountWithBits(m_Verts, required, 0);
  case PRIMTYPE_EDGE:
    return CountWithBits(m_Edges, required, 0);
  case PRIMTYPE_TRI:
    return CountWithBits(m_Tris, required, 0);
  case PRIMTYPE_POLY:
    return unsigned(std::count_if(m_Polys.begin(), m_Polys.end(),
                                  [required](const CPolyUV& poly) { return poly.HasProperty(required); }));
  default:
    ThrowUncountable(kind, "One");
  }
}

unsigned int CMeshUV::CountPrims(PRIMTYPES kind, unsigned int required, unsigned int excluded) const
{
  switch (kind) {
  case PRIMTYPE_VERT:
    return CountWithBits(m_Verts, required, excluded);
  case PRIMTYPE_EDGE:
    return CountWithBits(m_Edges, required, excluded);
  case PRIMTYPE_TRI:
    return CountWithBits(m_Tris, required, excluded);
  case PRIMTYPE_POLY:
    // An empty exclusion mask excludes nothing, as for the other kinds.
    return unsigned(std::count_if(m_Polys.begin(), m_Polys.end(), [required, excluded](const CPolyUV& poly) {
      return poly.HasProperty(required) && (excluded == 0 || !poly.HasAtLeastOneOfProperty(excluded));
    }));
  default:
    ThrowUncountable(kind, "Two");
  }
}

bool CMeshUV::CoordsHasNAN() const
{
  return std::any_of(m_Verts.begin(), m_Verts.end(), [](const CVertexUV& v) { return v.GetUVW().HasNAN(); });
}

CBox3D CMeshUV::CompBBox() const
{
  CBox3D box;
  if (m_Verts.empty()) {
    std::cout << "Error : Mesh has no vertices in Compute3DBox()." << std::endl;
    return box;
  }
  for (const CVertexUV& vertex : m_Verts)
    box.Grow(vertex.GetUVW());
  return box;
}

const CTopoErrors& CMeshUV::GetErrors() const
{
  UpdateIfNeeded();
  return GetAs<CTopoErrors>("Errors");
}

CTopoErrors& CMeshUV::SetErrors()
{
  return SetAs<CTopoErrors>("Errors");
}

// --- topology

void CMeshUV::IncTopoVers()
{
  // Stepping the mesh node's stamp, as a write by path through it would.
  CTable& table = SetTable();
  if (m_TopoNode == nullptr || m_TopoIndex >= table.Size() || table.GetAt(m_TopoIndex).Ptr() != m_TopoNode) {
    // First use, or the child was replaced (copy, text read): find it again once.
    const std::ptrdiff_t index = table.Find(kTopoStampChild);
    if (index < 0)
      throw CExNotFound(kTopoStampChild);
    CVal* node = table.SetAt(std::size_t(index)).Ptr();
    if (node == nullptr)
      throw CExNotFound(kTopoStampChild);
    if (node->GetType() != VT_INTS)
      throw CExBadType(kTopoStampChild, VT_INTS, node->GetType());
    m_TopoNode = node;
    m_TopoIndex = std::size_t(index);
  }
  m_TopoNode->SetVersion()++;
  m_ProofValid = false;
  m_TopologyClean = false;
  m_FansSorted = false;
  m_RepairProvedSound = false;
}

// The walked fans and triangle lists of a fan sort over plain copies, at the offsets of the edge
// lists (a vertex has no more triangles than edges), with what the walk decided per vertex.
struct CMeshUV::SFanPlan
{
  SFanPlan(unsigned int tris, unsigned int edges, unsigned int verts)
    : fans(tris, edges, verts), outcome(verts, kRecords), fanTrisNB(verts, 0)
  {
  }
  SPlainFans fans;
  CBigArray<unsigned char> outcome;
  CBigArray<unsigned int> sortedEdges;
  CBigArray<unsigned int> fanTris;
  CBigArray<unsigned int> fanTrisNB;
};

void CMeshUV::Upgrade()
{
  Upgrade(PlanFans());
}

void CMeshUV::Upgrade(const std::shared_ptr<SFanPlan>& plan)
{
  // Any fan may change.
  if (m_WriteLog != nullptr)
    for (unsigned int vertexID = 0; vertexID < GetVertsNB(); ++vertexID)
      m_WriteLog->Writes(PRIMTYPE_VERT, vertexID);
  if (plan != nullptr && plan->outcome.size() == GetVertsNB()) {
    ApplyFanPlan(*plan);
    return;
  }
  SortFansOfRecords(0);
}

void CMeshUV::SortFansOfRecords(std::size_t first)
{
  // Each vertex reads its edges and their triangles, which lie anywhere in the arrays: they are
  // fetched a few vertices ahead (edges first, their triangles once the edges have arrived).
  constexpr std::size_t kEdgesAhead = 16;
  constexpr std::size_t kTrisAhead = 8;
  const std::size_t count = m_Verts.size();
  for (std::size_t v = first; v < count; ++v) {
    if (v + kEdgesAhead < count)
      for (const unsigned int edgeID : m_Verts[v + kEdgesAhead].m_EdgeIDs)
        if (edgeID < m_Edges.size())
          __builtin_prefetch(&m_Edges[edgeID]);
    if (v + kTrisAhead < count)
      for (const unsigned int edgeID : m_Verts[v + kTrisAhead].m_EdgeIDs)
        if (edgeID < m_Edges.size())
          for (unsigned int k = 0; k < m_Edges[edgeID].GetTrisNB(); ++k)
            if (m_Edges[edgeID].GetTriID(k) < m_Tris.size())
              __builtin_prefetch(&m_Tris[m_Edges[edgeID].GetTriID(k)]);
    CVertexUV& vertex = m_Verts[v];
    vertex.SortEdges();
    vertex.FillTris();
  }
}

std::shared_ptr<CMeshUV::SFanPlan> CMeshUV::PlanFans() const
{
  // The fans are walked over plain copies of the lists on worker threads: the walk jumps across
  // the large records, the copies are small. Each vertex then takes its answer on the caller's
  // thread, in id order (ApplyFanPlan). A vertex whose walk would throw or meet anything unusual
  // takes SortEdges and FillTris at its turn instead, so the records and any exception are those
  // of the record walk. Only reads: a triangle's corners come from its cache or its sides.
  if (NTopo::Testing::RecordWalks().load())
    return nullptr;
  const unsigned int vertCount = GetVertsNB();
  const unsigned int edgeCount = GetEdgesNB();
  const unsigned int triCount = GetTrisNB();
  if (std::size_t(vertCount) + edgeCount + triCount < 4096 && NTopo::Testing::ForcedThreads().load() == 0)
    return nullptr;
  auto plan = std::make_shared<SFanPlan>(triCount, edgeCount, vertCount);
  SPlainFans& fans = plan->fans;
  // A vertex is walked only when its record names itself and its edges are in range.
  CBigArray<unsigned char>& outcome = plan->outcome;
  const auto cornersOf = [this](const CTriUV& tri, unsigned int* corners) {
    if (!tri.VertCacheFilled())
      return TryTriCorners(tri, corners);
    for (unsigned int k = 0; k < 3; ++k)
      corners[k] = tri.m_VertCache[k];
    return true;
  };
  if (!CopyPlainFans(*this, cornersOf, fans, outcome))
    return nullptr;

  const CBigArray<unsigned int>& vertStart = fans.vertStart;
  plan->sortedEdges = CBigArray<unsigned int>(fans.vertEdges.size());
  plan->fanTris = CBigArray<unsigned int>(fans.vertEdges.size());
  NTopo::ForBlocks(vertCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      if (outcome[v] == kRecords)
        continue;
      unsigned int* sorted = plan->sortedEdges.data() + vertStart[v];
      const EFanOutcome walked = SortPlainFan(fans, unsigned(v), sorted);
      outcome[v] = walked;
      if (walked == kFrontier || walked == kInterior)
        plan->fanTrisNB[v] = FillPlainFanTris(fans, sorted, vertStart[v + 1] - vertStart[v], walked == kInterior,
                                              plan->fanTris.data() + vertStart[v]);
    }
  });
  return plan;
}

void CMeshUV::ApplyFanPlan(const SFanPlan& plan)
{
  const unsigned int vertCount = GetVertsNB();
  const CBigArray<unsigned int>& vertStart = plan.fans.vertStart;
  const CBigArray<unsigned char>& outcome = plan.outcome;
  for (unsigned int v = 0; v < vertCount; ++v) {
    CVertexUV& vertex = m_Verts[v];
    switch (outcome[v]) {
    case kRecords:
      vertex.SortEdges();
      vertex.FillTris();
      continue;
    case kFrontier:
      vertex.SetProperty(CVertexUV::PROPERTY_FRONTIER);
      vertex.UnSetProperty(CVertexUV::PROPERTY_INTERIOR);
      break;
    case kInterior:
      vertex.SetProperty(CVertexUV::PROPERTY_INTERIOR);
      vertex.UnSetProperty(CVertexUV::PROPERTY_FRONTIER);
      break;
    default:
      break;
    }
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      vertex.TransferEdgeID(k, plan.sortedEdges[vertStart[v] + k]);
    vertex.m_TriIDs.clear();
    vertex.m_NormalValid = false;
    if (vertex.GetEdgesNB() == 0)
      continue;
    vertex.m_TriIDs.reserve(plan.fanTrisNB[v]);
    for (unsigned int k = 0; k < plan.fanTrisNB[v]; ++k)
      vertex.m_TriIDs.push_back(plan.fanTris[vertStart[v] + k]);
  }
}


void CMeshUV::FreeDatas()
{
  SetErrors().Clear();
  ClearArrays();
}

void CMeshUV::ClearArrays()
{
  CBigArray<CVertexUV>().swap(m_Verts);
  CBigArray<CTriUV>().swap(m_Tris);
  CBigArray<CEdgeUV>().swap(m_Edges);
  CBigArray<CPolyUV>().swap(m_Polys);
  IncTopoVers();
}

void CMeshUV::Reserve(std::size_t verts, std::size_t edges, std::size_t tris, std::size_t polys)
{
  m_Verts.reserve(verts);
  m_Edges.reserve(edges);
  m_Tris.reserve(tris);
  m_Polys.reserve(polys);
}

void CMeshUV::ReserveForPolygons(std::size_t points, std::size_t corners, std::size_t polys)
{
  const std::size_t tris = corners > 2 * polys ? corners - 2 * polys : 0;
  const std::size_t diagonals = tris > polys ? tris - polys : 0;
  Reserve(points, corners + diagonals, tris, polys);
}

// --- building

unsigned int CMeshUV::PushVert(const CVector3& position)
{
  return PushVert(CVertexUV(position));
}

unsigned int CMeshUV::PushVert(CVertexUV record)
{
  const unsigned int id = GetVertsNB();
  record.m_ID = id;
  record.m_Mesh = this;
  m_Verts.push_back(std::move(record));
  IncTopoVers();
  return id;
}

unsigned int CMeshUV::PushEdge(unsigned int a, unsigned int b, unsigned int properties)
{
  const unsigned int id = GetEdgesNB();
  m_Edges.emplace_back(this, id, a, b, properties);
  NoteWrite(PRIMTYPE_VERT, a);
  NoteWrite(PRIMTYPE_VERT, b);
  m_Verts[a].RefEdge(id, false);
  m_Verts[b].RefEdge(id, false);
  IncTopoVers();
  return id;
}

unsigned int CMeshUV::PushTri(unsigned int edge0, unsigned int edge1, unsigned int edge2, unsigned int polyID,
                              unsigned int properties, bool fixOrientation)
{
  const unsigned int id = GetTrisNB();
  m_Tris.emplace_back(this, id, edge0, edge1, edge2, polyID, properties);
  const unsigned int edges[3] = {edge0, edge1, edge2};
  for (const unsigned int edgeID : edges) {
    NoteWrite(PRIMTYPE_EDGE, edgeID);
    m_Edges[edgeID].RefTri(id, false);
  }
  if (fixOrientation) {
    const bool bad = std::any_of(std::begin(edges), std::end(edges),
                                 [this](unsigned int edgeID) { return m_Edges[edgeID].BadTriOrientation(); });
    if (bad)
      m_Tris[id].Flip();
  }
  IncTopoVers();
  return id;
}

void CMeshUV::SeedVertCache(const CTriUV& tri, const unsigned int (&corners)[3]) const
{
  // The corners are known while the edges are still in cache; filling later means reading two
  // edges per corner from wherever they lie. Only a proper triangle (three distinct corners, edge
  // k running from corner k to corner k + 1) gets them: that is exactly what the cache would hold.
  if (tri.m_VertCache[0] != NO_PRIM_ID)
    return;
  const unsigned int a = corners[0], b = corners[1], c = corners[2];
  if (a == b || b == c || a == c)
    return;
  for (unsigned int k = 0; k < 3; ++k)
    if (!m_Edges[tri.GetEdgeID(k)].HasVertexes(corners[k], corners[(k + 1) % 3]))
      return;
  tri.m_VertCache[1] = b;
  tri.m_VertCache[2] = c;
  tri.m_VertCache[0] = a;
}

unsigned int CMeshUV::AppendPoly(const CMVector<4u, unsigned int>& corners, unsigned int properties)
{
  const unsigned int id = GetPolysNB();
  CPolyUV poly(this, id);
  const unsigned int count = corners.size();
  for (unsigned int i = 0; i < count; ++i)
    poly.AddEdgeID(EdgeBetween(corners[i], corners[(i + 1) % count]));
  poly.SetProperty(properties);
  m_Polys.push_back(std::move(poly));
  return id;
}

unsigned int CMeshUV::PushPoly(const CMVector<4u, unsigned int>& corners, unsigned int properties,
                               bool fixOrientation, CMVector<2u, unsigned int>& triangleIDs,
                               CMVector<6u, unsigned int>& newEdgeIDs)
{
  const unsigned int count = corners.size();
  if (count == 0)
    return AppendPoly(corners, properties);

  const unsigned int triCount = std::max(count, 3u) - 2;
  // Reused from one polygon to the next; a bulk build makes no allocation here.
  thread_local std::vector<CTripletID> triplets;
  triplets.assign(triCount, CTripletID());
  triangleIDs.resize(triCount, 0);
  if (!Triangulate(corners, triplets))
    return NO_PRIM_ID;

  newEdgeIDs.clear();
  CMVector<6u, unsigned int> diagonals;
  const unsigned int polyID = GetPolysNB();
  const unsigned int triProperties = (properties & CPolyUV::PROPERTY_FILLIN) != 0 ? CTriUV::PROPERTY_FILLIN : 0u;
  for (unsigned int t = 0; t < triplets.size(); ++t) {
    const CTripletID& triplet = triplets[t];
    unsigned int edges[3];
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int from = triplet.VertIDs[k];
      const unsigned int to = triplet.VertIDs[(k + 1) % 3];
      if (triplet.IsDiagonal(k)) {
        // Two triangles of the polygon share each diagonal: made once, found the second time.
        edges[k] = NO_PRIM_ID;
        for (const unsigned int diagonal : diagonals)
          if (m_Edges[diagonal].HasVertexes(from, to)) {
            edges[k] = diagonal;
            break;
          }
        if (edges[k] == NO_PRIM_ID) {
          edges[k] = PushEdge(from, to, CEdgeUV::PROPERTY_DIAGONAL);
          newEdgeIDs.push_back(edges[k]);
          diagonals.push_back(edges[k]);
        }
      } else if (triplet.EdgeIDs[k] == CTripletID::EDGE_TO_FIND) {
        edges[k] = PushEdge(from, to, 0);
        newEdgeIDs.push_back(edges[k]);
      } else {
        edges[k] = triplet.EdgeIDs[k];
      }
    }
    triangleIDs[t] = PushTri(edges[0], edges[1], edges[2], polyID, triProperties, fixOrientation);
    SeedVertCache(m_Tris[triangleIDs[t]], triplet.VertIDs);
    // A triangle handed back from its last corner already names its loop's sides: the only edges
    // between those corners, which AppendPoly would look up again.
    if (count == 3 && triplet.VertIDs[0] == corners[2] && triplet.VertIDs[1] == corners[0] &&
        triplet.VertIDs[2] == corners[1]) {
      CPolyUV poly(this, polyID);
      poly.AddEdgeID(edges[1]);
      poly.AddEdgeID(edges[2]);
      poly.AddEdgeID(edges[0]);
      poly.SetProperty(properties);
      m_Polys.push_back(std::move(poly));
      return polyID;
    }
  }
  return AppendPoly(corners, properties);
}

unsigned int CMeshUV::PushPolyTriangulated(const CMVector<4u, unsigned int>& corners,
                                           const CMVector<6u, unsigned int>& triangleCorners,
                                           unsigned int properties)
{
  const unsigned int count = corners.size();
  if (count == 0)
    return AppendPoly(corners, properties);

  // The loop's sides (unordered pairs, with the side's place and the edge found for it) and the
  // diagonals made so far. A polygon has few corners: flat lists searched in turn, reused from one
  // polygon to the next, make no allocation; a large loop's sides are searched by halves.
  struct SSide
  {
    std::uint64_t pair;
    unsigned int place;
  };
  auto key = [](unsigned int x, unsigned int y) {
    return x < y ? (std::uint64_t(y) << 32) | x : (std::uint64_t(x) << 32) | y;
  };
  thread_local std::vector<SSide> sides;
  thread_local std::vector<unsigned int> sideEdges;
  thread_local std::vector<std::pair<std::uint64_t, unsigned int>> diagonals;
  sides.clear();
  diagonals.clear();
  sideEdges.assign(count, NO_PRIM_ID);
  for (unsigned int i = 0; i < count; ++i)
    sides.push_back(SSide{key(corners[i], corners[(i + 1) % count]), i});
  const bool sortedSides = count > 16;
  if (sortedSides)
    std::stable_sort(sides.begin(), sides.end(), [](const SSide& a, const SSide& b) { return a.pair < b.pair; });
  // The first place of the pair among the sides, or count when it is no side.
  auto sidePlace = [&](std::uint64_t pair) {
    if (sortedSides) {
      const auto found = std::lower_bound(sides.begin(), sides.end(), pair,
                                          [](const SSide& side, std::uint64_t value) { return side.pair < value; });
      return found != sides.end() && found->pair == pair ? found->place : count;
    }
    for (const SSide& side : sides)
      if (side.pair == pair)
        return side.place;
    return count;
  };
  const unsigned int polyID = GetPolysNB();
  const unsigned int triProperties = (properties & CPolyUV::PROPERTY_FILLIN) != 0 ? CTriUV::PROPERTY_FILLIN : 0u;

  auto resolve = [&](unsigned int x, unsigned int y) {
    const std::uint64_t pair = key(x, y);
    const unsigned int place = sidePlace(pair);
    if (place < count) {
      const unsigned int existing = EdgeBetween(x, y);
      if (existing == NO_PRIM_ID)
        return sideEdges[place] = PushEdge(x, y, 0);
      const CEdgeUV& edge = m_Edges[existing];
      if (edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
        throw CEx("Invalid mesh input: Two polygons are connected by their interior edges.");
      if (edge.GetTrisNB() > 1)
        throw CEx("Invalid mesh input: One edge share more than two polygons (non-manifold edge).");
      // Seen from the side's own first corner, as the loop looks it up.
      if (x == corners[place])
        sideEdges[place] = existing;
      return existing;
    }
    for (const auto& [made, edgeID] : diagonals)
      if (made == pair)
        return edgeID;
    // An interior edge where another polygon already joins the two points would give the pair two
    // edges, which nothing later can mend.
    if (EdgeBetween(x, y) != NO_PRIM_ID)
      throw CEx("Invalid mesh input: Two polygons are connected by their interior edges.");
    const unsigned int diagonal = PushEdge(x, y, CEdgeUV::PROPERTY_DIAGONAL);
    diagonals.emplace_back(pair, diagonal);
    return diagonal;
  };

  for (unsigned int i = 0; i + 2 < triangleCorners.size(); i += 3) {
    const unsigned int a = triangleCorners[i], b = triangleCorners[i + 1], c = triangleCorners[i + 2];
    const unsigned int ab = resolve(a, b);
    const unsigned int bc = resolve(b, c);
    const unsigned int ca = resolve(c, a);
    PushTri(ab, bc, ca, polyID, triProperties, true);
  }
  // A side found for a triangle is the first edge its first corner lists to the next, as a later
  // lookup would find: later pushes only append to the corners' lists. The others are looked up.
  CPolyUV poly(this, polyID);
  for (unsigned int i = 0; i < count; ++i)
    poly.AddEdgeID(sideEdges[i] != NO_PRIM_ID ? sideEdges[i] : EdgeBetween(corners[i], corners[(i + 1) % count]));
  poly.SetProperty(properties);
  m_Polys.push_back(std::move(poly));
  return polyID;
}

// --- building, checked

void CMeshUV::CheckID(unsigned int id, unsigned int count, const char* what, const char* whats)
{
  if (id >= count)
    throw CEx("Invalid mesh input: " + std::string(what) + " id " + std::to_string(id) +
              " is out of range (the mesh has " + std::to_string(count) + " " + whats + ").");
}

void CMeshUV::CheckIDs(const CMVector<4u, unsigned int>& ids, unsigned int count, const char* what,
                       const char* whats)
{
  for (const unsigned int id : ids)
    CheckID(id, count, what, whats);
}

unsigned int CMeshUV::PushEdgeChecked(unsigned int a, unsigned int b, unsigned int properties)
{
  CheckID(a, GetVertsNB(), "vertex", "vertices");
  CheckID(b, GetVertsNB(), "vertex", "vertices");
  return PushEdge(a, b, properties);
}

unsigned int CMeshUV::PushTriChecked(unsigned int edge0, unsigned int edge1, unsigned int edge2,
                                     unsigned int polyID, unsigned int properties, bool fixOrientation)
{
  for (const unsigned int edgeID : {edge0, edge1, edge2})
    CheckID(edgeID, GetEdgesNB(), "edge", "edges");
  // A triangle belongs to no polygon, to an existing one or to the one being built next.
  if (polyID != NO_PRIM_ID && polyID > GetPolysNB())
    throw CEx("Invalid mesh input: polygon id " + std::to_string(polyID) + " is out of range (the mesh has " +
              std::to_string(GetPolysNB()) + " polygons).");
  return PushTri(edge0, edge1, edge2, polyID, properties, fixOrientation);
}

unsigned int CMeshUV::PushPolyChecked(const CMVector<4u, unsigned int>& corners, unsigned int properties,
                                      bool fixOrientation, CMVector<2u, unsigned int>& triangleIDs,
                                      CMVector<6u, unsigned int>& newEdgeIDs)
{
  CheckIDs(corners, GetVertsNB(), "vertex", "vertices");
  return PushPoly(corners, properties, fixOrientation, triangleIDs, newEdgeIDs);
}

unsigned int CMeshUV::PushPolyTriangulatedChecked(const CMVector<4u, unsigned int>& corners,
                                                  const CMVector<6u, unsigned int>& triangleCorners,
                                                  unsigned int properties)
{
  CheckIDs(corners, GetVertsNB(), "vertex", "vertices");
  if (triangleCorners.size() % 3 != 0)
    throw CEx("Invalid mesh input: the triangles of a polygon need three corners each, but " +
              std::to_string(triangleCorners.size()) + " corners were given.");
  for (const unsigned int id : triangleCorners)
    CheckID(id, GetVertsNB(), "vertex", "vertices");
  return PushPolyTriangulated(corners, triangleCorners, properties);
}

// --- triangulation

// Mesh edge between two corners of the polygon being triangulated, looked up once per pair: the
// best-variant search asks for the same pairs in each of its 2n variants.
class CMeshUV::CCornerEdges
{
public:
  CCornerEdges(const CMeshUV& mesh, const CMVector<4u, unsigned int>& corners) : m_Mesh(mesh), m_Corners(corners)
  {
    const unsigned int count = corners.size();
    if (count <= kCachedCorners)
      m_Edges.resize(count * count, kUnknown);
  }
  // The edge between corners at positions a and b, -1 when none.
  unsigned int Between(unsigned int a, unsigned int b)
  {
    const unsigned int count = m_Corners.size();
    // A table for a huge polygon would cost the square of its corner count: ask the mesh instead.
    if (count > kCachedCorners)
      return m_Mesh.EdgeBetween(m_Corners[a], m_Corners[b]);
    const unsigned int slot = a * count + b;
    if (m_Edges[slot] == kUnknown)
      m_Edges[slot] = m_Mesh.EdgeBetween(m_Corners[a], m_Corners[b]);
    return m_Edges[slot];
  }

private:
  // Not an answer of EdgeBetween, which gives an edge id or -1; no mesh holds 2^32 - 2 edges.
  static constexpr unsigned int kUnknown = 0xFFFFFFFEu;
  static constexpr unsigned int kCachedCorners = 256;
  const CMeshUV& m_Mesh;
  const CMVector<4u, unsigned int>& m_Corners;
  // Polygons of up to eight corners keep the table inline.
  CMVector<64u, unsigned int> m_Edges;
};

bool CMeshUV::Triangulate(const CMVector<4u, unsigned int>& corners, std::vector<CTripletID>& result) const
{
  const unsigned int count = corners.size();
  if (count < 3)
    return false;
  for (unsigned int i = 0; i < count; ++i) {
    if (corners[i] >= GetVertsNB())
      return false;
    for (unsigned int j = 0; j < i; ++j)
      if (corners[i] == corners[j])
        return false;
  }

  // A triangle is its own triangulation. Ear clipping and the fallback both hand it back starting
  // at its last corner; only a triangle with coincident or non-finite corners takes the general
  // road, whose answer then depends on the projection.
  if (count == 3) {
    const CVector3& p0 = m_Verts[corners[0]].Get3D();
    const CVector3& p1 = m_Verts[corners[1]].Get3D();
    const CVector3& p2 = m_Verts[corners[2]].Get3D();
    const auto finite = [](const CVector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    if (finite(p0) && finite(p1) && finite(p2) && !(p0 == p1) && !(p1 == p2) && !(p2 == p0)) {
      CTripletID triplet(corners[2], corners[0], corners[1]);
      triplet.EdgeIDs[0] = EdgeBetween(corners[2], corners[0]);
      triplet.EdgeIDs[1] = EdgeBetween(corners[0], corners[1]);
      triplet.EdgeIDs[2] = EdgeBetween(corners[1], corners[2]);
      result.assign(1, triplet);
      return true;
    }
  }

  // Project the loop on its own plane, keeping its turning sense around the normal.
  CVector3 normal;
  CVector3 centre;
  for (unsigned int i = 0; i < count; ++i) {
    const CVector3& p = m_Verts[corners[i]].Get3D();
    const CVector3& next = m_Verts[corners[(i + 1) % count]].Get3D();
    const CVector3& previous = m_Verts[corners[(i + count - 1) % count]].Get3D();
    normal += (next - p).Cross(previous - p);
    centre += p;
  }
  normal.NormalizeInPlace(false);
  centre = centre / double(count);
  CVector3 axisU;
  NGeo::GetArbitraryOrthonormal(normal, axisU);
  const CVector3 axisV = normal.Cross(axisU);
  // Scratch buffers reused from one polygon to the next: a bulk build makes no allocation here.
  thread_local std::vector<CVector2> points;
  thread_local std::vector<CTripletID> clipped;
  points.clear();
  clipped.clear();
  for (unsigned int i = 0; i < count; ++i) {
    const CVector3 offset = m_Verts[corners[i]].Get3D() - centre;
    points.emplace_back(axisU.Dot(offset), axisV.Dot(offset));
  }

  const double epsilon = Exists(kEpsilonPath) ? GetDouble(kEpsilonPath) : kDefaultTriangulationEpsilon;
  if (!NGeoTopo::CTriangulate::Process(points, clipped, epsilon))
    return TriangulateBestVariant(corners, result);

  result.clear();
  for (const CTripletID& triangle : clipped) {
    CTripletID triplet;
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int a = triangle.VertIDs[k];
      const unsigned int b = triangle.VertIDs[(k + 1) % 3];
      triplet.VertIDs[k] = corners[a];
      const unsigned int existing = EdgeBetween(corners[a], corners[b]);
      if (AreLoopNeighbours(a, b, count)) {
        triplet.EdgeIDs[k] = existing;
      } else {
        // A diagonal that already exists in the mesh would join two faces by an interior edge.
        if (existing != NO_PRIM_ID)
          return TriangulateBestVariant(corners, result);
        triplet.EdgeIDs[k] = CTripletID::EDGE_DIAGONAL;
      }
    }
    result.push_back(triplet);
  }
  return true;
}

bool CMeshUV::TriangulateBestVariant(const CMVector<4u, unsigned int>& corners,
                                     std::vector<CTripletID>& result) const
{
  const unsigned int count = corners.size();
  if (count <= 2)
    return false;
  CMVector<4u, const CVector3*> positions;
  positions.reserve(count);
  for (const unsigned int vertexID : corners)
    positions.push_back(&m_Verts[vertexID].Get3D());

  CCornerEdges edges(*this, corners);
  if (count >= kThreadedVariantCorners) {
    CVariantInput input = VariantCandidates(*this, corners);
    std::erase_if(input.joined, [&](std::uint64_t pair) {
      return EdgeBetween(corners[unsigned(pair / count)], corners[unsigned(pair % count)]) == NO_PRIM_ID;
    });
    const unsigned int best = BestVariant(input);
    if (best >= 2 * count)
      return false;
    double score = 0.0;
    TriangulationSub(best, corners, result, positions, score, edges, nullptr);
    return true;
  }
  double bestScore = 0.0;
  bool found = false;
  thread_local std::vector<CTripletID> scratch;
  for (unsigned int k = 0; k < 2 * count; ++k) {
    double score = 0.0;
    // A variant whose smallest angle falls below the best score so far cannot win, nor one with a
    // duplicate diagonal: its walk stops there (a hole of a thousand corners has 2000 variants of a
    // thousand triangles each).
    const bool conflict = TriangulationSub(k, corners, scratch, positions, score, edges, &bestScore);
    // Ties go to the later variant; a NaN score never wins.
    if (!conflict && score >= bestScore) {
      result = scratch;
      bestScore = score;
      found = true;
    }
  }
  return found;
}

bool CMeshUV::TriangulationSub(unsigned int k, const CMVector<4u, unsigned int>& corners,
                               std::vector<CTripletID>& result, const CMVector<4u, const CVector3*>& positions,
                               double& score) const
{
  CCornerEdges edges(*this, corners);
  return TriangulationSub(k, corners, result, positions, score, edges, nullptr);
}

bool CMeshUV::TriangulationSub(unsigned int k, const CMVector<4u, unsigned int>& corners,
                               std::vector<CTripletID>& result, const CMVector<4u, const CVector3*>& positions,
                               double& score, CCornerEdges& edges, const double* floor) const
{
  const unsigned int count = corners.size();
  result.clear();
  score = kPi;
  bool conflict = false;
  for (unsigned int d = 0; d + 2 < count; ++d) {
    unsigned int slots[3];
    VariantSlots(k, d, count, slots);
    CTripletID triplet;
    for (unsigned int s = 0; s < 3; ++s) {
      const unsigned int a = slots[s];
      const unsigned int b = slots[(s + 1) % 3];
      triplet.VertIDs[s] = corners[a];
      const unsigned int existing = edges.Between(a, b);
      if (AreLoopNeighbours(a, b, count)) {
        triplet.EdgeIDs[s] = existing;
      } else {
        triplet.EdgeIDs[s] = s == 2 ? CTripletID::EDGE_DIAGONAL : CTripletID::EDGE_DIAGONAL_ALT;
        if (existing != NO_PRIM_ID)
          conflict = true;
      }
    }
    const CVector3 angles = positions[slots[0]]->Angles(*positions[slots[1]], *positions[slots[2]]);
    for (const double angle : {angles.x, angles.y, angles.z})
      if (angle < score)
        score = angle;
    result.push_back(triplet);
    if (floor != nullptr && (conflict || score < *floor))
      return true;
  }
  return conflict;
}

// --- computed children

unsigned int CMeshUV::ViewPolysNB() const
{
  const std::size_t count = GetInts("PolyIDToIslandIDs").size();
  // The island maps come from the last rebuild; they must not send the views past the array.
  if (count > m_Polys.size())
    throw CExBadArrayIndex(count - 1, static_cast<unsigned long long>(m_Polys.size()) - 1);
  return unsigned(count);
}

void CMeshUV::UpdatePolygonSizes(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  const unsigned int count = mesh.ViewPolysNB();
  std::vector<int>& sizes = mesh.SetInts("PolygonSizes");
  sizes.resize(count);
  for (unsigned int i = 0; i < count; ++i)
    sizes[i] = int(mesh.m_Polys[i].GetVertsNB());
}

void CMeshUV::UpdatePolygonVertIDs(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  std::vector<int>& ids = mesh.SetInts(kTopoStampChild);
  ids.clear();
  const unsigned int count = mesh.ViewPolysNB();
  for (unsigned int i = 0; i < count; ++i) {
    const CPolyUV& poly = mesh.m_Polys[i];
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
      ids.push_back(int(poly.GetVertID(k)));
  }
}

void CMeshUV::UpdateTriangleVertIDs(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  std::vector<int>& ids = mesh.SetInts("TriangleVertIDs");
  ids.clear();
  for (const CTriUV& tri : mesh.m_Tris) {
    // Tombstones keep their slot but no longer describe a triangle.
    if (tri.GetID() == NO_PRIM_ID || tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    for (unsigned int k = 0; k < 3; ++k)
      ids.push_back(int(tri.GetVertID(k)));
  }
}

void CMeshUV::UpdateUVCoords(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  std::vector<double>& coords = mesh.SetDoubles("UVCoords");
  coords.resize(3 * mesh.m_Verts.size());
  for (std::size_t i = 0; i < mesh.m_Verts.size(); ++i) {
    const CVector3& uvw = mesh.m_Verts[i].GetUVW();
    coords[3 * i] = uvw.x;
    coords[3 * i + 1] = uvw.y;
    coords[3 * i + 2] = uvw.z;
  }
}

void CMeshUV::UpdateSelectedPolyEdgeIDs(CVal* node)
{
  CMeshUV& mesh = node->SetParentAs<CMeshUV>();
  std::vector<int>& ids = mesh.SetInts("SelectedPolyEdgeIDs");
  ids.clear();
  for (const CEdgeUV& edge : mesh.m_Edges) {
    if (!edge.HasProperty(CEdgeUV::PROPERTY_SELECTED) || edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL))
      continue;
    const CPolyEdgeID where = mesh.EdgeIDtoPolyEdgeID(edge.GetID());
    ids.push_back(int(where.PolyID));
    ids.push_back(int(where.CtdID));
  }
}

// --- removal

namespace {

// The distinct end vertices of a triangle's edges that lie in the vertex array (three for a sound
// triangle); edges out of range are passed over.
CMVector<6u, unsigned int> TriEnds(const CMeshUV& mesh, const CTriUV& tri)
{
  CMVector<6u, unsigned int> ends;
  for (unsigned int k = 0; k < 3; ++k) {
    const unsigned int edgeID = tri.GetEdgeID(k);
    if (edgeID >= mesh.GetEdgesNB())
      continue;
    for (unsigned int end = 0; end < 2; ++end) {
      const unsigned int vertexID = mesh.GetEdge(edgeID).GetVertID(end);
      if (vertexID < mesh.GetVertsNB() && !ends.Contains(vertexID))
        ends.push_back(vertexID);
    }
  }
  return ends;
}

// Replaces the first entry equal to from by to; answers whether there was one.
template <unsigned N>
bool ReplaceFirst(CMVector<N, unsigned int>& list, unsigned int from, unsigned int to)
{
  const int at = list.Find(from);
  if (at < 0)
    return false;
  list[unsigned(at)] = to;
  return true;
}

}

void CMeshUV::DelVert(unsigned int vertexID)
{
  if (m_Verts[vertexID].GetEdgesNB() != 0)
    JIX_CODE_EX("The vertex is still connected to an edge");
  const unsigned int last = GetVertsNB() - 1;
  NoteWrite(PRIMTYPE_VERT, vertexID);
  if (vertexID != last) {
    NoteWrite(PRIMTYPE_VERT, last);
    CVertexUV moved = m_Verts[last];
    // A self-loop is listed twice, once per end, so each pass renames one end.
    for (const unsigned int edgeID : moved.GetEdgeIDs()) {
      NoteWrite(PRIMTYPE_EDGE, edgeID);
      CEdgeUV& edge = m_Edges[edgeID];
      if (edge.GetVertID(0) == last)
        edge.SetVertID(0) = vertexID;
      else if (edge.GetVertID(1) == last)
        edge.SetVertID(1) = vertexID;
    }
    moved.m_ID = vertexID;
    m_Verts[vertexID] = std::move(moved);
  }
  m_Verts.pop_back();
  if (m_RemovalLog != nullptr)
    m_RemovalLog->push_back({PRIMTYPE_VERT, vertexID, vertexID != last ? last : NO_PRIM_ID});
  if (m_VertOrigins != nullptr) {
    std::vector<unsigned int>& origins = *m_VertOrigins;
    origins[vertexID] = origins[last];
    origins.pop_back();
  }
}

unsigned int CMeshUV::DelEdge(unsigned int edgeID, bool deleteVertices)
{
  if (m_Edges[edgeID].GetTrisNB() != 0)
    JIX_CODE_EX("the edge is still connected to some triangles");
  for (unsigned int end = 0; end < 2; ++end) {
    // Read again for the second end: removing the first may have moved the last vertex, and the
    // edge, still listed there, was renamed with it.
    const unsigned int vertexID = m_Edges[edgeID].GetVertID(end);
    NoteWrite(PRIMTYPE_VERT, vertexID);
    m_Verts[vertexID].UnRefEdge(edgeID);
    if (deleteVertices && m_Verts[vertexID].GetEdgesNB() == 0)
      DelVert(vertexID);
  }
  const unsigned int sister = m_Edges[edgeID].GetSisterEdgeID();
  if (sister != NO_PRIM_ID && sister != edgeID && sister < GetEdgesNB()) {
    NoteWrite(PRIMTYPE_EDGE, sister);
    m_Edges[sister].SetSisterEdgeID(NO_PRIM_ID);
  }

  const unsigned int last = GetEdgesNB() - 1;
  unsigned int movedFrom = NO_PRIM_ID;
  NoteWrite(PRIMTYPE_EDGE, edgeID);
  if (edgeID != last) {
    NoteWrite(PRIMTYPE_EDGE, last);
    CEdgeUV moved = m_Edges[last];
    // Renamed in place, so the vertices keep their fan order.
    for (unsigned int end = 0; end < 2; ++end) {
      NoteWrite(PRIMTYPE_VERT, moved.GetVertID(end));
      ReplaceFirst(m_Verts[moved.GetVertID(end)].m_EdgeIDs, last, edgeID);
    }
    for (const unsigned int triID : moved.m_TriIDs) {
      CTriUV& tri = m_Tris[triID];
      NoteWrite(PRIMTYPE_TRI, triID);
      if (tri.GetPolyID() != NO_PRIM_ID) {
        NoteWrite(PRIMTYPE_POLY, tri.GetPolyID());
        m_Polys[tri.GetPolyID()].ReplaceEdgeID(last, edgeID);
      }
      tri.ReplaceEdgeID(last, edgeID);
    }
    if (moved.GetSisterEdgeID() != NO_PRIM_ID) {
      NoteWrite(PRIMTYPE_EDGE, moved.GetSisterEdgeID());
      m_Edges[moved.GetSisterEdgeID()].SetSisterEdgeID(edgeID);
    }
    moved.m_ID = edgeID;
    m_Edges[edgeID] = std::move(moved);
    movedFrom = last;
  }
  m_Edges.pop_back();
  if (m_RemovalLog != nullptr)
    m_RemovalLog->push_back({PRIMTYPE_EDGE, edgeID, movedFrom});
  IncTopoVers();
  return movedFrom;
}

void CMeshUV::ForgetTriAtVertices(unsigned int triID)
{
  for (const unsigned int vertexID : TriEnds(*this, m_Tris[triID])) {
    NoteWrite(PRIMTYPE_VERT, vertexID);
    m_Verts[vertexID].m_TriIDs.EraseValue(triID);
  }
}

unsigned int CMeshUV::MoveLastTriInto(unsigned int triID)
{
  const unsigned int last = GetTrisNB() - 1;
  if (m_RemovalLog != nullptr)
    m_RemovalLog->push_back({PRIMTYPE_TRI, triID, triID != last ? last : NO_PRIM_ID});
  NoteWrite(PRIMTYPE_TRI, triID);
  NoteWrite(PRIMTYPE_TRI, last);
  if (triID == last) {
    m_Tris.pop_back();
    return NO_PRIM_ID;
  }
  CTriUV moved = m_Tris[last];
  // Renamed in place: an edge's triangle order decides which side keeps it in a cut.
  for (unsigned int k = 0; k < 3; ++k) {
    const unsigned int edgeID = moved.GetEdgeID(k);
    if (edgeID < GetEdgesNB()) {
      NoteWrite(PRIMTYPE_EDGE, edgeID);
      ReplaceFirst(m_Edges[edgeID].m_TriIDs, last, triID);
    }
  }
  for (const unsigned int vertexID : TriEnds(*this, moved)) {
    NoteWrite(PRIMTYPE_VERT, vertexID);
    ReplaceFirst(m_Verts[vertexID].m_TriIDs, last, triID);
  }
  moved.m_ID = triID;
  m_Tris[triID] = moved;
  m_Tris.pop_back();
  return last;
}

unsigned int CMeshUV::DelTri(unsigned int triID, bool deleteEdges, bool deleteVertices)
{
  ForgetTriAtVertices(triID);
  for (unsigned int k = 0; k < 3; ++k) {
    // Read again at each step: deleting an earlier edge may have moved a later one into its slot.
    const unsigned int edgeID = m_Tris[triID].GetEdgeID(k);
    NoteWrite(PRIMTYPE_EDGE, edgeID);
    m_Edges[edgeID].UnRefTri(triID);
    if (deleteEdges && m_Edges[edgeID].GetTrisNB() == 0)
      DelEdge(edgeID, deleteVertices);
  }
  const unsigned int moved = MoveLastTriInto(triID);
  IncTopoVers();
  return moved;
}

void CMeshUV::DelPoly(unsigned int polyID)
{
  std::unordered_set<unsigned int> pending;
  {
    std::vector<unsigned int> tris;
    m_Polys[polyID].GetTriIDs(tris);
    for (const unsigned int triID : tris)
      if (triID < GetTrisNB())
        pending.insert(triID);
  }
  while (!pending.empty()) {
    const unsigned int triID = *pending.begin();
    ForgetTriAtVertices(triID);
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int edgeID = m_Tris[triID].GetEdgeID(k);
      NoteWrite(PRIMTYPE_EDGE, edgeID);
      m_Edges[edgeID].UnRefTri(triID);
      if (m_Edges[edgeID].GetTrisNB() == 0)
        DelEdge(edgeID, true);
    }
    const unsigned int moved = MoveLastTriInto(triID);
    IncTopoVers();
    // When another of the polygon's triangles came into the slot, the slot is visited again.
    if (moved != NO_PRIM_ID && pending.erase(moved) != 0)
      continue;
    pending.erase(triID);
  }

  const unsigned int last = GetPolysNB() - 1;
  NoteWrite(PRIMTYPE_POLY, polyID);
  if (polyID != last) {
    NoteWrite(PRIMTYPE_POLY, last);
    std::vector<unsigned int> tris;
    m_Polys[last].GetTriIDs(tris);
    for (const unsigned int triID : tris)
      if (triID < GetTrisNB()) {
        NoteWrite(PRIMTYPE_TRI, triID);
        m_Tris[triID].SetPolyID(polyID);
        m_Tris[triID].InvalidateVertCache();
      }
    CPolyUV moved = m_Polys[last];
    moved.m_ID = polyID;
    m_Polys[polyID] = moved;
  }
  m_Polys.pop_back();
  if (m_RemovalLog != nullptr)
    m_RemovalLog->push_back({PRIMTYPE_POLY, polyID, polyID != last ? last : NO_PRIM_ID});
  IncTopoVers();
}

void CMeshUV::UnRefVert(unsigned int vertexID)
{
  m_Verts[vertexID].m_ID = NO_PRIM_ID;
}

void CMeshUV::UnRefEdge(unsigned int edgeID)
{
  CEdgeUV& edge = m_Edges[edgeID];
  m_Verts[edge.GetVertID(0)].UnRefEdge(edgeID);
  m_Verts[edge.GetVertID(1)].UnRefEdge(edgeID);
  edge.m_ID = NO_PRIM_ID;
}

void CMeshUV::UnRefTri(unsigned int triID)
{
  CTriUV& tri = m_Tris[triID];
  for (unsigned int k = 0; k < 3; ++k)
    m_Edges[tri.GetEdgeID(k)].UnRefTri(triID);
  tri.m_ID = NO_PRIM_ID;
  tri.m_PolyID = NO_PRIM_ID;
}

// --- seams and merges

void CMeshUV::Cut(const std::vector<unsigned int>& edgeIDs)
{
  IncTopoVers();
  auto cuttable = [this](unsigned int edgeID) {
    const CEdgeUV& edge = m_Edges[edgeID];
    return edge.GetTrisNB() == 2 && !edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL);
  };
  // Every side to re-link is checked first, so a failure leaves the mesh as it was.
  for (const unsigned int edgeID : edgeIDs) {
    if (!cuttable(edgeID))
      continue;
    const CTriUV& second = m_Tris[m_Edges[edgeID].GetTriID(1)];
    if (second.GetEdgeCtdID(edgeID) < 0)
      throw CEx("TalvoUV couldn't modify mesh topology (t-error)");
    if (second.GetPolyID() != NO_PRIM_ID && m_Polys[second.GetPolyID()].FindEdgeCtdID(edgeID) < 0)
      throw CEx("TalvoUV couldn't modify mesh topology (p-error)");
  }

  // Room for the sisters and the split vertices first: growing the arrays on the way would move
  // every record, twice for a copy whose arrays are exactly full. A vertex with c cut edges
  // splits into at most c + 1 fans, so no more than 2 vertices per cut edge are made.
  // Still geometric, so many small cuts in a row stay linear.
  const auto makeRoom = [](auto& records, std::size_t extra) {
    if (records.size() + extra > records.capacity())
      records.reserve(std::max(records.size() + extra, records.capacity() + records.capacity() / 2));
  };
  const std::size_t cutCount = std::size_t(std::count_if(edgeIDs.begin(), edgeIDs.end(), cuttable));
  makeRoom(m_Edges, cutCount);
  makeRoom(m_Verts, 2 * cutCount);

  std::vector<unsigned int> ends;
  std::unordered_set<unsigned int> seen;
  for (const unsigned int edgeID : edgeIDs) {
    if (!cuttable(edgeID))
      continue;
    CEdgeUV& edge = m_Edges[edgeID];
    const unsigned int v0 = edge.GetVertID(0);
    const unsigned int v1 = edge.GetVertID(1);
    for (const unsigned int vertexID : {v0, v1})
      if (seen.insert(vertexID).second)
        ends.push_back(vertexID);
    const unsigned int first = edge.GetTriID(0);
    const unsigned int second = edge.GetTriID(1);
    const unsigned int word = edge.GetProperties();
    NoteWrite(PRIMTYPE_EDGE, edgeID);
    NoteWrite(PRIMTYPE_TRI, second);
    edge.ClearTris();
    edge.RefTri(first, false);

    const unsigned int sister = PushEdge(v0, v1, 0);
    CTriUV& tri = m_Tris[second];
    tri.ReplaceEdgeID(edgeID, sister);
    if (tri.GetPolyID() != NO_PRIM_ID) {
      NoteWrite(PRIMTYPE_POLY, tri.GetPolyID());
      m_Polys[tri.GetPolyID()].ReplaceEdgeID(edgeID, sister);
    }
    CEdgeUV& created = m_Edges[sister];
    created.SetProperties(word);
    created.RefTri(second, false);
    created.SetSisterEdgeID(edgeID);
    m_Edges[edgeID].SetSisterEdgeID(sister);
  }
  VertexSplit(ends);
}

void CMeshUV::MoveEdgesOfVertex(unsigned int from, unsigned int to, unsigned int except)
{
  if (from == to)
    return;
  NoteWrite(PRIMTYPE_VERT, from);
  NoteWrite(PRIMTYPE_VERT, to);
  const CMVector<6u, unsigned int> edges = m_Verts[from].m_EdgeIDs;
  for (const unsigned int edgeID : edges) {
    if (edgeID == except)
      continue;
    NoteWrite(PRIMTYPE_EDGE, edgeID);
    m_Verts[from].UnRefEdge(edgeID);
    m_Verts[to].RefEdge(edgeID, false);
    CEdgeUV& edge = m_Edges[edgeID];
    if (edge.GetVertID(0) == from)
      edge.SetVertID(0) = to;
    else if (edge.GetVertID(1) == from)
      edge.SetVertID(1) = to;
  }
  // The triangles around from now have their corner at to.
  for (const unsigned int triID : m_Verts[from].m_TriIDs)
    if (!m_Verts[to].m_TriIDs.Contains(triID))
      m_Verts[to].m_TriIDs.push_back(triID);
  m_Verts[from].m_TriIDs.clear();
  m_Verts[from].InvalidateNormal();
  m_Verts[to].InvalidateNormal();
}

void CMeshUV::Weld(const std::vector<unsigned int>& edgeIDs)
{
  // A mesh checked clean has no edge without triangles: the weld then removes only the sisters it
  // empties, and the mark is set and cleared on the listed edges alone (no other operation sets
  // it). Otherwise every edge is scanned, as the mark and stray edges may be anywhere.
  const bool noLooseEdgesBefore = m_TopologyClean;
  IncTopoVers();
  // The listed edges in id order, each once: the order of a scan of the whole array for the mark.
  std::vector<unsigned int> listed(edgeIDs);
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  if (!noLooseEdgesBefore)
    ClearWeldMarks();
  for (const unsigned int edgeID : listed) {
    NoteWrite(PRIMTYPE_EDGE, edgeID);
    m_Edges[edgeID].SetProperty(CEdgeUV::PROPERTY_WELD_MARK);
  }

  std::vector<unsigned int> emptied;
  for (const unsigned int j : listed) {
    const unsigned int w = WeldToSister(j);
    if (w != NO_PRIM_ID)
      emptied.push_back(w);
  }

  if (noLooseEdgesBefore) {
    for (const unsigned int edgeID : listed)
      m_Edges[edgeID].UnSetProperty(CEdgeUV::PROPERTY_WELD_MARK);
    RemoveEdgesWithoutTris(emptied);
    return;
  }
  ClearWeldMarks();
  for (unsigned int edgeID = 0; edgeID < GetEdgesNB();) {
    // The slot is examined again after a removal: it now holds the former last edge.
    if (m_Edges[edgeID].GetTrisNB() == 0)
      DelEdge(edgeID, true);
    else
      ++edgeID;
  }
}

unsigned int CMeshUV::WeldToSister(unsigned int j)
{
  const CEdgeUV& edge = m_Edges[j];
  if (!edge.HasProperty(CEdgeUV::PROPERTY_WELD_MARK) || edge.GetTrisNB() != 1)
    return NO_PRIM_ID;
  const unsigned int w = edge.GetSisterEdgeID();
  // A sister that is not a one-triangle seam edge has no side to hand over.
  if (w == NO_PRIM_ID || w == j || w >= GetEdgesNB() || m_Edges[w].GetTrisNB() != 1)
    return NO_PRIM_ID;
  const unsigned int ownTri = edge.GetTriID(0);
  const unsigned int otherTri = m_Edges[w].GetTriID(0);
  if (ownTri == otherTri)
    return NO_PRIM_ID;
  const unsigned int c = m_Edges[w].GetOrigID();
  const unsigned int x = m_Edges[w].GetDestID(-1);
  const unsigned int d = edge.GetDestID(-1);
  const unsigned int f = edge.GetOrigID();
  MoveEdgesOfVertex(c, d, w);
  MoveEdgesOfVertex(x, f, w);

  CTriUV& tri = m_Tris[otherTri];
  NoteWrite(PRIMTYPE_TRI, otherTri);
  NoteWrite(PRIMTYPE_EDGE, j);
  NoteWrite(PRIMTYPE_EDGE, w);
  tri.SetEdgeID(unsigned(tri.GetEdgeCtdID(w)), j);
  if (tri.GetPolyID() != NO_PRIM_ID) {
    NoteWrite(PRIMTYPE_POLY, tri.GetPolyID());
    m_Polys[tri.GetPolyID()].ReplaceEdgeID(w, j);
  }
  m_Edges[j].RefTri(otherTri, false);
  m_Edges[w].UnRefTri(otherTri);
  m_Edges[j].SetSisterEdgeID(NO_PRIM_ID);
  m_Edges[w].SetSisterEdgeID(NO_PRIM_ID);
  return w;
}

void CMeshUV::ClearWeldMarks()
{
  for (unsigned int edgeID = 0; edgeID < GetEdgesNB(); ++edgeID)
    if (m_Edges[edgeID].HasProperty(CEdgeUV::PROPERTY_WELD_MARK)) {
      NoteWrite(PRIMTYPE_EDGE, edgeID);
      m_Edges[edgeID].UnSetProperty(CEdgeUV::PROPERTY_WELD_MARK);
    }
}

void CMeshUV::RemoveEdgesWithoutTris(const std::vector<unsigned int>& candidates)
{
  // The scan of the whole array finds, at every step, the lowest slot holding an edge without
  // triangles (a removal refills its own slot from the end, below nothing): the same steps, over
  // the candidates only.
  std::set<unsigned int> loose(candidates.begin(), candidates.end());
  while (!loose.empty()) {
    const unsigned int edgeID = *loose.begin();
    if (edgeID >= GetEdgesNB() || m_Edges[edgeID].GetTrisNB() != 0) {
      loose.erase(loose.begin());
      continue;
    }
    const unsigned int last = GetEdgesNB() - 1;
    DelEdge(edgeID, true);
    // The former last edge, if it was a candidate, now sits in the freed slot.
    loose.erase(last);
    if (edgeID >= GetEdgesNB() || m_Edges[edgeID].GetTrisNB() != 0)
      loose.erase(edgeID);
  }
}

void CMeshUV::VertexSplit(const std::vector<unsigned int>& vertexIDs)
{
  std::vector<CMVector<6u, unsigned int>> fans;
  std::vector<unsigned int> stack;
  std::vector<char> grouped;
  for (const unsigned int vertexID : vertexIDs) {
    const CMVector<6u, unsigned int> edges = m_Verts[vertexID].m_EdgeIDs;
    if (edges.size() < 2)
      continue;
    // Fans: edges joined around the vertex through their triangles, by position in the list.
    fans.clear();
    grouped.assign(edges.size(), 0);
    for (unsigned int seed = 0; seed < edges.size(); ++seed) {
      if (grouped[seed])
        continue;
      fans.emplace_back();
      grouped[seed] = 1;
      stack.assign(1, seed);
      while (!stack.empty()) {
        const unsigned int position = stack.back();
        stack.pop_back();
        fans.back().push_back(edges[position]);
        unsigned int neighbours[2];
        m_Verts[vertexID].GetUnOrientedEdges(edges[position], neighbours[0], neighbours[1]);
        for (const unsigned int neighbour : neighbours) {
          if (neighbour == NO_PRIM_ID)
            continue;
          const int at = edges.Find(neighbour);
          if (at >= 0 && !grouped[unsigned(at)]) {
            grouped[unsigned(at)] = 1;
            stack.push_back(unsigned(at));
          }
        }
      }
    }
    if (fans.size() < 2)
      continue;

    NoteWrite(PRIMTYPE_VERT, vertexID);
    m_Verts[vertexID].m_EdgeIDs = fans[0];
    m_Verts[vertexID].InvalidateNormal();
    for (std::size_t f = 1; f < fans.size(); ++f) {
      CVertexUV copy = m_Verts[vertexID];
      copy.m_EdgeIDs = fans[f];
      copy.m_TriIDs.clear();
      copy.InvalidateNormal();
      const unsigned int created = PushVert(std::move(copy));
      for (const unsigned int edgeID : fans[f]) {
        NoteWrite(PRIMTYPE_EDGE, edgeID);
        CEdgeUV& edge = m_Edges[edgeID];
        if (edge.GetVertID(0) == vertexID)
          edge.SetVertID(0) = created;
        else if (edge.GetVertID(1) == vertexID)
          edge.SetVertID(1) = created;
      }
      // The triangles of this fan go with it.
      CMVector<6u, unsigned int>& kept = m_Verts[vertexID].m_TriIDs;
      for (unsigned int i = 0; i < kept.size();) {
        const CTriUV& tri = m_Tris[kept[i]];
        const bool inFan = fans[f].Contains(tri.GetEdgeID(0)) || fans[f].Contains(tri.GetEdgeID(1)) ||
                           fans[f].Contains(tri.GetEdgeID(2));
        if (inFan) {
          m_Verts[created].m_TriIDs.push_back(kept[i]);
          kept.erase(i);
        } else {
          ++i;
        }
      }
    }
  }
}

void CMeshUV::MoveTrisToKeptSides(const CMVector<2u, unsigned int>& q, const CMVector<2u, unsigned int>& p)
{
  // Every triangle left on a removed side moves to the kept side: on a surface that is no longer
  // a manifold (a contraction past its link condition) a side may hold more than one. A kept side
  // may itself be the other triangle's removed side (an edge joining the vertex to itself has
  // both sides on one pair of ends): its triangles go on to where that side went, or they would
  // stay on a removed edge.
  CMVector<2u, unsigned int> target;
  for (unsigned int i = 0; i < q.size(); ++i) {
    unsigned int to = p[i];
    for (unsigned int j = 0; j < i; ++j)
      if (to == q[j] && q[j] != p[j])
        to = target[j];
    target.push_back(to);
    if (q[i] != to)
      MoveTris(q[i], to);
  }
  for (unsigned int i = 0; i < q.size(); ++i)
    if (m_Edges[q[i]].GetID() != NO_PRIM_ID && q[i] != p[i] && q[i] != target[i])
      UnRefEdge(q[i]);
}

void CMeshUV::CollapsedSides(unsigned int edgeID, unsigned int r, CMVector<2u, unsigned int>& q,
                             CMVector<2u, unsigned int>& p) const
{
  const CEdgeUV& collapsed = m_Edges[edgeID];
  for (const unsigned int triID : collapsed.GetTriIDs()) {
    const CTriUV& tri = m_Tris[triID];
    const unsigned int slot = unsigned(std::max(tri.GetEdgeCtdID(edgeID), 0));
    const unsigned int a = tri.GetEdgeID((slot + 1) % 3);
    const unsigned int b = tri.GetEdgeID((slot + 2) % 3);
    if (m_Edges[a].GetID() == NO_PRIM_ID || m_Edges[b].GetID() == NO_PRIM_ID)
      throw CEx(collapsed.GetStrInfos(2) + "\n" + m_Edges[a].GetStrInfos(2) + "\n" + m_Edges[b].GetStrInfos(2));
    const bool aTouchesR = m_Edges[a].GetVertID(0) == r || m_Edges[a].GetVertID(1) == r;
    q.push_back(aTouchesR ? a : b);
    p.push_back(aTouchesR ? b : a);
  }
}

std::vector<unsigned int> CMeshUV::EdgesAround(unsigned int r, unsigned int k) const
{
  std::vector<unsigned int> around;
  for (const unsigned int vertexID : {r, k})
    for (const unsigned int id : m_Verts[vertexID].GetEdgeIDs())
      around.push_back(id);
  std::sort(around.begin(), around.end());
  around.erase(std::unique(around.begin(), around.end()), around.end());
  return around;
}

void CMeshUV::MergeRemovedVertex(unsigned int r, unsigned int k, const std::vector<unsigned int>& around, bool flag)
{
  std::vector<unsigned int> degenerate;
  CMVector<6u, unsigned int>& kept = m_Verts[k].m_EdgeIDs;
  kept.clear();
  for (const unsigned int id : around) {
    CEdgeUV& edge = m_Edges[id];
    if (edge.GetID() == NO_PRIM_ID)
      continue;
    kept.push_back(id);
    for (unsigned int end = 0; end < 2; ++end)
      if (edge.GetVertID(end) == r)
        edge.SetVertID(end) = k;
    if (edge.GetVertID(0) == edge.GetVertID(1))
      degenerate.push_back(id);
  }
  m_Verts[r].m_EdgeIDs.clear();
  UnRefVert(r);
  CollapseSelfEdges(degenerate, flag);
}

void CMeshUV::CollapseSelfEdges(const std::vector<unsigned int>& edgeIDs, bool flag)
{
  // Past the link condition a triangle of such an edge may have lost another side to an earlier
  // collapse: it is crushed onto the edge, so it goes with it rather than being rewired through a
  // removed edge.
  for (const unsigned int id : edgeIDs) {
    if (m_Edges[id].GetID() == NO_PRIM_ID)
      continue;
    for (const unsigned int triID : m_Edges[id].GetTriIDs()) {
      if (m_Tris[triID].GetID() == NO_PRIM_ID) {
        m_Edges[id].UnRefTri(triID);
        continue;
      }
      for (unsigned int side = 0; side < 3; ++side)
        if (m_Edges[m_Tris[triID].GetEdgeID(side)].GetID() == NO_PRIM_ID) {
          UnRefTri(triID);
          break;
        }
    }
    if (m_Edges[id].GetTrisNB() == 0)
      UnRefEdge(id);
    else
      CollapseEdge(id, m_Edges[id].GetVertID(0), flag);
  }
}

bool CMeshUV::CollapseEdge(unsigned int edgeID, unsigned int removedVertexID, bool flag)
{
  const CEdgeUV& collapsed = m_Edges[edgeID];
  if (collapsed.GetID() == NO_PRIM_ID)
    JIX_CODE_EX("The edge to collapse is not valid. Its internal edge ID is dererenced (CEdge::ID == -1).");
  if (collapsed.GetVertID(0) != removedVertexID && collapsed.GetVertID(1) != removedVertexID)
    JIX_CODE_EX("The edge to collapse is not connected to the vertex to remove.");
  const unsigned int r = removedVertexID;
  const unsigned int k = collapsed.GetOtherVertID(r);

  // Sides of each triangle of the edge: q touches the removed end, p the kept one.
  const CMVector<2u, unsigned int> tris = collapsed.GetTriIDs();
  CMVector<2u, unsigned int> q;
  CMVector<2u, unsigned int> p;
  CollapsedSides(edgeID, r, q, p);
  const std::vector<unsigned int> around = EdgesAround(r, k);

  for (const unsigned int triID : tris)
    UnRefTri(triID);
  UnRefEdge(edgeID);

  MoveTrisToKeptSides(q, p);
  // Parallel edges of the collapsed one now join k to itself: they are collapsed in turn.
  if (r != k)
    MergeRemovedVertex(r, k, around, flag);

  // Both triangles had the same removed side: their kept sides now join the same two vertices.
  if (tris.size() == 2 && q[0] == q[1] && p[0] != p[1] && m_Edges[p[1]].GetID() != NO_PRIM_ID &&
      m_Edges[p[0]].GetID() != NO_PRIM_ID) {
    MoveTris(p[1], p[0]);
    UnRefEdge(p[1]);
  }
  return true;
}

void CMeshUV::MoveTris(unsigned int fromEdgeID, unsigned int toEdgeID)
{
  if (m_Edges[fromEdgeID].GetID() == NO_PRIM_ID || m_Edges[toEdgeID].GetID() == NO_PRIM_ID)
    return;
  while (m_Edges[fromEdgeID].GetTrisNB() > 0) {
    const unsigned int triID = m_Edges[fromEdgeID].GetTriID(0);
    m_Tris[triID].ReplaceEdgeID(fromEdgeID, toEdgeID);
    m_Edges[fromEdgeID].UnRefTri(triID);
    m_Edges[toEdgeID].RefTri(triID, true);
  }
}

// --- selection steps

std::vector<unsigned int> CMeshUV::PolySelectionGrow() const
{
  std::vector<unsigned int> grown;
  for (const CTriUV& tri : m_Tris) {
    if (tri.GetID() == NO_PRIM_ID || !tri.HasProperty(CTriUV::PROPERTY_SELECTED | CTriUV::PROPERTY_VISIBLE))
      continue;
    unsigned int corners[3];
    if (!TryTriCorners(tri, corners))
      continue;
    for (const unsigned int vertexID : corners)
      for (const unsigned int triID : m_Verts[vertexID].GetTriIDs())
        if (!m_Tris[triID].HasProperty(CTriUV::PROPERTY_SELECTED))
          grown.push_back(triID);
  }
  return grown;
}

std::vector<unsigned int> CMeshUV::PolySelectionUnGrow() const
{
  std::vector<unsigned int> rim;
  for (const CTriUV& tri : m_Tris) {
    if (tri.GetID() == NO_PRIM_ID || !tri.HasProperty(CTriUV::PROPERTY_SELECTED | CTriUV::PROPERTY_VISIBLE))
      continue;
    bool onRim = false;
    for (unsigned int k = 0; k < 3 && !onRim; ++k) {
      if ((tri.GetEdge(k).GetProperties() & CEdgeUV::FRONTIER_MASK) != 0) {
        onRim = true;
        break;
      }
      const CTriUV* neighbour = tri.GetTri(k);
      onRim = neighbour != nullptr && neighbour->HasProperty(CTriUV::PROPERTY_VISIBLE) &&
              !neighbour->HasProperty(CTriUV::PROPERTY_SELECTED);
    }
    if (onRim)
      rim.push_back(tri.GetID());
  }
  return rim;
}

// --- checks and diagnostics

bool CMeshUV::TryTriCorners(const CTriUV& tri, unsigned int out[3]) const
{
  for (unsigned int k = 0; k < 3; ++k) {
    const unsigned int edgeID = tri.GetEdgeID(k);
    if (edgeID >= GetEdgesNB())
      return false;
    const CEdgeUV& edge = m_Edges[edgeID];
    if (edge.GetVertID(0) >= GetVertsNB() || edge.GetVertID(1) >= GetVertsNB())
      return false;
  }
  unsigned int corners[3];
  try {
    for (unsigned int k = 0; k < 3; ++k)
      corners[k] = tri.DoGetVertID(k);
  } catch (const CCodeEx&) {
    return false;
  }
  for (unsigned int k = 0; k < 3; ++k)
    out[k] = corners[k];
  return true;
}

bool CMeshUV::PolyLoopInRange(unsigned int polyID) const
{
  for (const unsigned int edgeID : m_Polys[polyID].GetEdgeIDs()) {
    if (edgeID >= GetEdgesNB())
      return false;
    const CEdgeUV& edge = m_Edges[edgeID];
    if (edge.GetVertID(0) >= GetVertsNB() || edge.GetVertID(1) >= GetVertsNB())
      return false;
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
      if (edge.GetTriID(k) >= GetTrisNB())
        return false;
  }
  return true;
}

bool CMeshUV::ProvedSoundPlain() const
{
  // Copies of the lists, read in id order on this thread; the checks jump across them on worker
  // threads. Any record marked deleted sends the check to the record walk.
  const unsigned int vertCount = GetVertsNB();
  const unsigned int edgeCount = GetEdgesNB();
  const unsigned int triCount = GetTrisNB();
  const unsigned int polyCount = GetPolysNB();
  if (std::size_t(edgeCount) + triCount + polyCount < 4096 && NTopo::Testing::ForcedThreads().load() == 0)
    return false;
  SSoundLists lists(vertCount, edgeCount, triCount, polyCount);
  for (unsigned int triID = 0; triID < triCount; ++triID) {
    const CTriUV& tri = m_Tris[triID];
    if (tri.GetID() == NO_PRIM_ID)
      return false;
    for (unsigned int k = 0; k < 3; ++k) {
      lists.triEdges[3 * std::size_t(triID) + k] = tri.GetEdgeID(k);
      lists.triCorners[3 * std::size_t(triID) + k] = tri.VertCacheFilled() ? tri.m_VertCache[k] : NO_PRIM_ID;
    }
    lists.triPolys[triID] = tri.GetPolyID();
  }
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
    const CEdgeUV& edge = m_Edges[edgeID];
    if (edge.GetID() == NO_PRIM_ID)
      return false;
    lists.edgeVerts[2 * std::size_t(edgeID)] = edge.GetVertID(0);
    lists.edgeVerts[2 * std::size_t(edgeID) + 1] = edge.GetVertID(1);
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
      lists.edgeTris.push_back(edge.GetTriID(k));
    lists.edgeStart[std::size_t(edgeID) + 1] = unsigned(lists.edgeTris.size());
    lists.edgeFrontier[edgeID] = edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER) ? 1 : 0;
  }
  for (unsigned int polyID = 0; polyID < polyCount; ++polyID) {
    for (const unsigned int edgeID : m_Polys[polyID].GetEdgeIDs())
      lists.polyEdges.push_back(edgeID);
    lists.polyStart[std::size_t(polyID) + 1] = unsigned(lists.polyEdges.size());
  }
  // Every finding of CheckTopology is a reason to fail; failing only means the record walk runs.
  std::atomic<bool> fails{false};
  return TrisSoundPlain(lists, fails) && EdgesSoundPlain(lists, fails) && PolysSoundPlain(lists, fails);
}

void CMeshUV::CheckTopology(bool checkVertices)
{
  CheckTopologyOf(checkVertices, nullptr, nullptr, nullptr);
}

void CMeshUV::CheckTopologyAround(const std::vector<unsigned int>& vertIDs, bool cleanBefore)
{
  if (!cleanBefore) {
    CheckTopology(false);
    return;
  }
  // Records the edit changed: the vertices' edges (their ends, triangles, sisters) and those
  // edges' triangles (their corners). A record elsewhere reads none of them: an edge reads its
  // triangles, a triangle its edges, a polygon its loop's edges and their triangles. So the
  // records to check are every edge of those triangles, the triangles of all those edges and
  // their polygons; marked, then listed in id order as the whole check meets them.
  // Gathered and sorted: the lists stay as small as the edit, whatever the mesh's size. A list
  // long beside its array (a cut along many seams) is put in order by marking instead, in one
  // pass over the array: the same list.
  auto sortedOnce = [](std::vector<unsigned int>& ids, std::size_t arraySize) {
    if (ids.size() < arraySize / 16) {
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      return;
    }
    std::vector<unsigned char> marked(arraySize, 0);
    for (const unsigned int id : ids)
      marked[id] = 1;
    ids.clear();
    for (std::size_t id = 0; id < arraySize; ++id)
      if (marked[id] != 0)
        ids.push_back(unsigned(id));
  };
  std::vector<unsigned int> edges;
  std::vector<unsigned int> nearTris;
  for (const unsigned int vertexID : vertIDs) {
    if (vertexID >= m_Verts.size())
      continue;
    for (const unsigned int edgeID : m_Verts[vertexID].m_EdgeIDs) {
      if (edgeID >= m_Edges.size())
        continue;
      edges.push_back(edgeID);
      const CEdgeUV& edge = m_Edges[edgeID];
      for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
        if (edge.GetTriID(k) < m_Tris.size())
          nearTris.push_back(edge.GetTriID(k));
    }
  }
  sortedOnce(nearTris, m_Tris.size());
  for (const unsigned int triID : nearTris)
    for (unsigned int k = 0; k < 3; ++k)
      if (m_Tris[triID].GetEdgeID(k) < m_Edges.size())
        edges.push_back(m_Tris[triID].GetEdgeID(k));
  sortedOnce(edges, m_Edges.size());
  std::vector<unsigned int> tris;
  for (const unsigned int edgeID : edges) {
    const CEdgeUV& edge = m_Edges[edgeID];
    for (unsigned int k = 0; k < edge.GetTrisNB(); ++k)
      if (edge.GetTriID(k) < m_Tris.size())
        tris.push_back(edge.GetTriID(k));
  }
  sortedOnce(tris, m_Tris.size());
  std::vector<unsigned int> polys;
  for (const unsigned int triID : tris)
    if (m_Tris[triID].GetPolyID() < m_Polys.size())
      polys.push_back(m_Tris[triID].GetPolyID());
  sortedOnce(polys, m_Polys.size());
  CheckTopologyOf(false, &edges, &tris, &polys);
}

void CMeshUV::CheckTopologyOf(bool checkVertices, const std::vector<unsigned int>* edgeIDs,
                              const std::vector<unsigned int>* triIDs, const std::vector<unsigned int>* polyIDs)
{
  CTopoErrors& errors = SetErrors();
  const std::size_t errorsBefore = errors.ErrorsNB();
  // A sound mesh, the usual case, is proved so over plain copies when the whole of it is checked:
  // the record walk below would add nothing.
  if (!checkVertices && !edgeIDs && !triIDs && !polyIDs && !NTopo::Testing::RecordWalks().load() &&
      ProvedSoundPlain()) {
    m_TopologyClean = true;
    return;
  }
  // The k-th record to check of a kind: every one in turn, or the k-th of the list.
  auto nth = [](const std::vector<unsigned int>* list, std::size_t k) { return list ? (*list)[k] : unsigned(k); };
  const std::size_t triCount = triIDs ? triIDs->size() : m_Tris.size();
  const std::size_t edgeCount = edgeIDs ? edgeIDs->size() : m_Edges.size();
  const std::size_t polyCount = polyIDs ? polyIDs->size() : m_Polys.size();
  // Whether each triangle's sides close a loop, found once: the edges ask for their triangles'
  // answers again and again.
  CBigArray<unsigned char> soundTris(m_Tris.size());
  // The passes below read records that lie anywhere in the arrays: they are fetched ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t at = 0; at < triCount; ++at) {
    const unsigned int triID = nth(triIDs, at);
    if (at + kAhead < triCount)
      for (unsigned int k = 0; k < 3; ++k)
        if (m_Tris[nth(triIDs, at + kAhead)].GetEdgeID(k) < m_Edges.size())
          __builtin_prefetch(&m_Edges[m_Tris[nth(triIDs, at + kAhead)].GetEdgeID(k)]);
    unsigned int corners[3];
    soundTris[triID] = TryTriCorners(m_Tris[triID], corners) ? 1 : 0;
  }
  auto triSound = [&soundTris](unsigned int triID) { return triID < soundTris.size() && soundTris[triID] != 0; };

  for (std::size_t at = 0; at < edgeCount; ++at) {
    const std::size_t edgeIndex = nth(edgeIDs, at);
    if (at + kAhead < edgeCount) {
      const CEdgeUV& ahead = m_Edges[nth(edgeIDs, at + kAhead)];
      for (unsigned int k = 0; k < ahead.GetTrisNB() && k < 2; ++k)
        if (ahead.GetTriID(k) < m_Tris.size())
          __builtin_prefetch(&m_Tris[ahead.GetTriID(k)]);
    }
    const CEdgeUV& edge = m_Edges[edgeIndex];
    if (edge.GetID() == NO_PRIM_ID)
      continue;
    const int v0 = int(edge.GetVertID(0));
    const int v1 = int(edge.GetVertID(1));
    const unsigned int count = edge.GetTrisNB();
    if (count == 0)
      errors.Add(CTopoError(CTopoError::TOPO_EDGE_NO_POLY, "The edge is not connected to any polygons", v0, v1, true));
    // The winding can only be read from sound triangles; a broken one is reported below.
    bool sound = true;
    for (unsigned int k = 0; k < count; ++k)
      sound = sound && triSound(edge.GetTriID(k));
    if (count > 2)
      errors.Add(CTopoError(CTopoError::TOPO_EDGE_MANY_POLYS, "The edge is connected to more than two polygons", v0,
                            v1, true));
    else if (sound && edge.BadTriOrientation())
      errors.Add(CTopoError(CTopoError::TOPO_EDGE_ORIENTATION,
                            "The 2 polygons connected to the edge have different orientation", v0, v1, true));
    else if (count == 1 && !edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER))
      errors.Add(CTopoError(CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR E1)", v0, v1,
                            true));
  }

  for (std::size_t at = 0; at < triCount; ++at) {
    const unsigned int triID = nth(triIDs, at);
    const CTriUV& tri = m_Tris[triID];
    if (tri.GetID() == NO_PRIM_ID || soundTris[triID] != 0)
      continue;
    // No corners to name: the first end of each side stands for them.
    int ids[3];
    for (unsigned int k = 0; k < 3; ++k) {
      const unsigned int edgeID = tri.GetEdgeID(k);
      ids[k] = edgeID < GetEdgesNB() ? int(m_Edges[edgeID].GetVertID(0)) : -1;
    }
    errors.Add(CTopoError(CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR T1)", ids[0],
                          ids[1], ids[2], true));
  }

  if (checkVertices && !m_Verts.empty()) {
    for (const CVertexUV& vertex : m_Verts) {
      const unsigned int vertexID = vertex.GetID();
      if (vertexID == NO_PRIM_ID)
        continue;
      const int id = int(vertexID);
      if (vertex.GetEdgesNB() == 0)
        errors.Add(CTopoError(CTopoError::TOPO_VERTEX_UNCONNECTED, "The vertex is not connected to any edges ", id,
                              true));
      if (vertex.GetTrisNB() == 0)
        errors.Add(CTopoError(CTopoError::TOPO_VERTEX_UNCONNECTED, "The vertex is not connected to any triangles ",
                              id, true));
      for (const unsigned int edgeID : vertex.GetEdgeIDs())
        if (edgeID >= GetEdgesNB() || (m_Edges[edgeID].GetVertID(0) != vertexID &&
                                       m_Edges[edgeID].GetVertID(1) != vertexID))
          errors.Add(CTopoError(CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR V1) ", id,
                                true));
      for (const unsigned int triID : vertex.GetTriIDs()) {
        unsigned int corners[3];
        const bool holds = triSound(triID) && TryTriCorners(m_Tris[triID], corners) &&
                           (corners[0] == vertexID || corners[1] == vertexID || corners[2] == vertexID);
        if (!holds)
          errors.Add(CTopoError(CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR V2) ", id,
                                true));
      }
    }
  }

  for (std::size_t at = 0; at < polyCount; ++at) {
    const unsigned int polyID = nth(polyIDs, at);
    if (at + kAhead < polyCount)
      for (const unsigned int edgeID : m_Polys[nth(polyIDs, at + kAhead)].GetEdgeIDs())
        if (edgeID < m_Edges.size())
          __builtin_prefetch(&m_Edges[edgeID]);
    // The triangles of those edges, once the edges have arrived.
    if (at + kAhead / 2 < polyCount)
      for (const unsigned int edgeID : m_Polys[nth(polyIDs, at + kAhead / 2)].GetEdgeIDs())
        if (edgeID < m_Edges.size())
          for (unsigned int k = 0; k < m_Edges[edgeID].GetTrisNB() && k < 2; ++k)
            if (m_Edges[edgeID].GetTriID(k) < m_Tris.size())
              __builtin_prefetch(&m_Tris[m_Edges[edgeID].GetTriID(k)]);
    const CPolyUV& poly = m_Polys[polyID];
    const unsigned int count = poly.GetEdgesNB();
    const bool inRange = PolyLoopInRange(polyID);
    for (unsigned int k = 0; k < count; ++k)
      if (!inRange || poly.DoGetVertID(k) == NO_PRIM_ID) {
        errors.Add(CTopoError(CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR P1) ",
                              PRIMTYPE_POLY, true));
        break;
      }
    if (!inRange)
      continue;
    for (const unsigned int edgeID : poly.GetEdgeIDs()) {
      const CEdgeUV& edge = m_Edges[edgeID];
      bool owned = false;
      for (unsigned int k = 0; k < edge.GetTrisNB() && !owned; ++k)
        owned = m_Tris[edge.GetTriID(k)].GetPolyID() == polyID;
      if (!owned) {
        errors.Add(CTopoError(CTopoError::TOPO_INTERNAL, "Something goes wrong with mesh topology (ERROR P2) ",
                              PRIMTYPE_POLY, true));
        break;
      }
    }
  }
  // A check of some records only runs where the rest was found clean.
  m_TopologyClean = errors.ErrorsNB() == errorsBefore;
}

// The invariant test's report: each family of records checked in a step of its own, in the order
// the report lists them. Text forms never read past the arrays, whatever the records hold.
class CMeshUV::CInvariantText
{
public:
  explicit CInvariantText(const CMeshUV& mesh) : m(mesh) {}

  std::string Report()
  {
    Edges();
    Tris();
    Verts();
    Polys();
    EdgesOnOnePair();
    return out.str();
  }

private:
  static std::string Named(const char* letter, unsigned int id)
  {
    std::ostringstream text;
    text << letter << id;
    return text.str();
  }
  std::string VertexLine(unsigned int id) const
  {
    return id < m.GetVertsNB() ? m.m_Verts[id].GetStrInfos(2) : Named("V ", id);
  }
  std::string EdgeLine(unsigned int id) const
  {
    return id < m.GetEdgesNB() ? m.m_Edges[id].GetStrInfos(2) : Named("E", id);
  }
  std::string TriLine(unsigned int id) const
  {
    unsigned int corners[3];
    if (id >= m.GetTrisNB())
      return Named("T", id);
    return m.m_Tris[id].GetStrInfos(m.TryTriCorners(m.m_Tris[id], corners) ? 2 : 1);
  }
  std::string PolyLine(unsigned int id) const
  {
    return m.PolyLoopInRange(id) ? m.m_Polys[id].GetStrInfos() : Named("Poly ", id);
  }
  void Block(const char* head, std::initializer_list<std::string> lines, bool warning = false)
  {
    out << head << '\n';
    for (const std::string& line : lines)
      out << line << '\n';
    out << (warning ? "</WARNING>" : "</ERROR>") << '\n';
  }

  void Edges();
  void Tris();
  void Verts();
  void Polys();
  // Two edges on one pair of vertices may share no more than two triangles.
  void EdgesOnOnePair();

  const CMeshUV& m;
  std::ostringstream out;
};

void CMeshUV::CInvariantText::Edges()
{
  for (unsigned int i = 0; i < m.GetEdgesNB(); ++i) {
    const CEdgeUV& edge = m.m_Edges[i];
    if (edge.GetID() == NO_PRIM_ID)
      continue;
    const unsigned int count = edge.GetTrisNB();
    if (count >= 3)
      Block("<WARNING> Non manifold edge ", {EdgeLine(i)}, true);
    else if (count == 1 && !edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER))
      Block("<ERROR> edge.GetTrisNB() == 1 && !edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER)", {EdgeLine(i)});
    else if (count == 0)
      Block("<ERROR> Unconnected edge", {EdgeLine(i)});
    for (unsigned int k = 0; k < count; ++k) {
      const unsigned int triID = edge.GetTriID(k);
      if (triID >= m.GetTrisNB() || m.m_Tris[triID].GetEdgeCtdID(i) < 0)
        Block("<ERROR> CEdgeUV::TriIDs !<=> CTriUV::Edges", {EdgeLine(i), TriLine(triID)});
    }
    const unsigned int sister = edge.GetSisterEdgeID();
    if (sister != NO_PRIM_ID && (sister >= m.GetEdgesNB() || m.m_Edges[sister].GetSisterEdgeID() != i))
      Block("<ERROR> GetEdge(edge.GetSisterEdgeID()).GetSisterEdgeID() != i", {EdgeLine(i), ""});
  }
}

void CMeshUV::CInvariantText::Tris()
{
  for (unsigned int t = 0; t < m.GetTrisNB(); ++t) {
    const CTriUV& tri = m.m_Tris[t];
    unsigned int corners[3];
    if (tri.GetID() == NO_PRIM_ID || m.TryTriCorners(tri, corners))
      continue;
    Block("<ERROR> CTriUV::EdgeIDs do not form a loop",
          {TriLine(t), EdgeLine(tri.GetEdgeID(0)), EdgeLine(tri.GetEdgeID(1)), EdgeLine(tri.GetEdgeID(2))});
  }
}

void CMeshUV::CInvariantText::Verts()
{
  for (unsigned int v = 0; v < m.GetVertsNB(); ++v) {
    const CVertexUV& vertex = m.m_Verts[v];
    if (vertex.GetID() == NO_PRIM_ID)
      continue;
    if (vertex.GetEdgesNB() < 2)
      Block("<ERROR> CVertUV::EdgeIDs vertex is alone or connected to just one edge", {VertexLine(v)});
    if (vertex.GetTrisNB() == 0)
      Block("<ERROR> CVertUV::TriIDs vertex is not connected to any triangle", {VertexLine(v)});
    for (const unsigned int edgeID : vertex.GetEdgeIDs())
      if (edgeID >= m.GetEdgesNB() || (m.m_Edges[edgeID].GetVertID(0) != v && m.m_Edges[edgeID].GetVertID(1) != v))
        Block("<ERROR> CVertUV::EdgeIDs !<=> CEdgeUV::VertIDs", {VertexLine(v), EdgeLine(edgeID)});
    for (const unsigned int triID : vertex.GetTriIDs()) {
      unsigned int corners[3];
      const bool holds = triID < m.GetTrisNB() && m.TryTriCorners(m.m_Tris[triID], corners) &&
                         (corners[0] == v || corners[1] == v || corners[2] == v);
      if (!holds)
        Block("<ERROR> CVertUV::TriIDs !<=> CTriUV::EdgeIDs", {VertexLine(v), TriLine(triID)});
    }
  }
}

void CMeshUV::CInvariantText::Polys()
{
  // The walk over a polygon's triangles reads their sides; it only runs when all are in range.
  const bool trisInRange = std::all_of(m.m_Tris.begin(), m.m_Tris.end(), [this](const CTriUV& tri) {
    return tri.GetEdgeID(0) < m.GetEdgesNB() && tri.GetEdgeID(1) < m.GetEdgesNB() && tri.GetEdgeID(2) < m.GetEdgesNB();
  });
  std::vector<unsigned int> polyTris;
  for (unsigned int p = 0; p < m.GetPolysNB(); ++p) {
    const CPolyUV& poly = m.m_Polys[p];
    const bool inRange = m.PolyLoopInRange(p);
    bool closed = inRange;
    for (unsigned int k = 0; k < poly.GetEdgesNB() && closed; ++k)
      closed = poly.DoGetVertID(k) != NO_PRIM_ID;
    if (!closed) {
      out << "<ERROR> CPolyUV::EdgeIDs do not form a loop" << '\n' << PolyLine(p) << '\n';
      for (const unsigned int edgeID : poly.GetEdgeIDs())
        out << EdgeLine(edgeID) << '\n';
      out << "</ERROR>" << '\n';
    }
    if (!inRange)
      continue;
    for (const unsigned int edgeID : poly.GetEdgeIDs()) {
      const CEdgeUV& edge = m.m_Edges[edgeID];
      bool owned = false;
      for (unsigned int k = 0; k < edge.GetTrisNB() && !owned; ++k)
        owned = m.m_Tris[edge.GetTriID(k)].GetPolyID() == p;
      if (!owned)
        Block("<ERROR> CPolyUV::EdgeIDs !<=> CEdgeUV::TrisIDs !<=> CTriUV::PolyID", {PolyLine(p), EdgeLine(edgeID)});
    }
    if (!trisInRange)
      continue;
    poly.GetTriIDs(polyTris);
    for (const unsigned int triID : polyTris)
      if (triID < m.GetTrisNB() && m.m_Tris[triID].GetPolyID() != p)
        Block("<ERROR> CPolyUV::GetTriIDs, tri.GetPolyID() != poly.GetID()", {PolyLine(p), TriLine(triID)});
  }
}

void CMeshUV::CInvariantText::EdgesOnOnePair()
{
  for (unsigned int i = 0; i < m.GetEdgesNB(); ++i) {
    const CEdgeUV& edge = m.m_Edges[i];
    const unsigned int v0 = edge.GetVertID(0);
    if (edge.GetID() == NO_PRIM_ID || v0 >= m.GetVertsNB())
      continue;
    for (const unsigned int other : m.m_Verts[v0].GetEdgeIDs()) {
      if (other == i || other >= m.GetEdgesNB() || !m.m_Edges[other].HasVertexes(v0, edge.GetVertID(1)))
        continue;
      if (edge.GetTrisNB() + m.m_Edges[other].GetTrisNB() > 2)
        Block("<ERROR> Two edge share the same pair of vertices, and have more than 2 triangles connected in total.",
              {EdgeLine(i), EdgeLine(other), ""});
    }
  }
}

std::string CMeshUV::InvariantTest() const
{
  return CInvariantText(*this).Report();
}

void CMeshUV::ExportTriangulatedInOBJ(const std::string& path) const
{
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out)
    return;
  // Tombstoned vertices keep their lines, so face indices stay array positions plus one.
  for (const CVertexUV& vertex : m_Verts) {
    const CVector3& p = vertex.Get3D();
    out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  }
  out << '\n';
  for (const CVertexUV& vertex : m_Verts) {
    const CVector3& p = vertex.GetUVW();
    out << "vt " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  }
  out << '\n';
  for (const CTriUV& tri : m_Tris) {
    unsigned int corners[3];
    if (tri.GetID() == NO_PRIM_ID || !TryTriCorners(tri, corners))
      continue;
    out << "f " << corners[0] + 1 << '/' << corners[0] + 1 << ' ' << corners[1] + 1 << '/' << corners[1] + 1 << ' '
        << corners[2] + 1 << '/' << corners[2] + 1 << '\n';
  }
  out << '\n';
  for (const CVertexUV& vertex : m_Verts)
    if (vertex.GetID() != NO_PRIM_ID)
      out << '#' << vertex.GetStrInfos(2) << '\n';
  out << '\n';
  for (const CEdgeUV& edge : m_Edges)
    if (edge.GetID() != NO_PRIM_ID)
      out << '#' << edge.GetStrInfos(2) << '\n';
  out << '\n';
  for (const CTriUV& tri : m_Tris) {
    unsigned int corners[3];
    if (tri.GetID() != NO_PRIM_ID)
      out << '#' << tri.GetStrInfos(TryTriCorners(tri, corners) ? 2 : 1) << '\n';
  }
}

// --- import and repair

namespace {

const char* const kNonContinuousText = "Some polygons attached share noncontinuous borders";
const char* const kUnrepairableTriText = "TalvoUV couldn't repair the topological error of that mesh (t-error)";
const char* const kUnrepairablePolyText = "TalvoUV couldn't repair the topological error of that mesh (p-error)";

[[noreturn]] void ThrowBadPolygon(std::size_t polyIndex, const std::string& what)
{
  throw CEx("Invalid mesh input: polygon " + std::to_string(polyIndex) + " " + what);
}

// The triangulated build has no repair to fall back on: every point must be used by a triangle and
// the triangles at a point must form one fan (held together through the edges at the point), or
// the islands and the per-vertex lists built on the mesh break later. CEx naming the first point
// that is not so.
void CheckTriangulatedPoints(const CMeshUV& mesh)
{
  // Per point: its edges, joined where a triangle holds two of them; one set left is one fan. Each
  // point reads only records, so the points are tested in blocks on the workers; the first point
  // that fails, in id order, is the one named.
  enum : char
  {
    kSound,
    kUnused,
    kBowTie
  };
  const unsigned int pointCount = mesh.GetVertsNB();
  std::vector<char> verdicts(pointCount, kSound);
  NParallel::For(pointCount, 16384, [&](std::size_t begin, std::size_t end) {
    CDisjointSets<CMVector<16u, unsigned int>> fanOf;
    for (std::size_t pointID = begin; pointID < end; ++pointID) {
      const CMVector<6u, unsigned int>& edgeIDs = mesh.GetVert(unsigned(pointID)).GetEdgeIDs();
      if (edgeIDs.empty()) {
        verdicts[pointID] = kUnused;
        continue;
      }
      // An edge's place in the point's list; the last place when it is listed twice.
      auto slotOf = [&](unsigned int edgeID) {
        for (unsigned int k = edgeIDs.size(); k-- > 0;)
          if (edgeIDs[k] == edgeID)
            return k;
        return NO_PRIM_ID;
      };
      fanOf.Reset(edgeIDs.size());
      std::size_t fans = edgeIDs.size();
      for (unsigned int k = 0; k < edgeIDs.size(); ++k) {
        const CEdgeUV& edge = mesh.GetEdge(edgeIDs[k]);
        for (unsigned int t = 0; t < edge.GetTrisNB(); ++t) {
          const CTriUV& tri = mesh.GetTri(edge.GetTriID(t));
          for (unsigned int c = 0; c < 3; ++c) {
            const unsigned int other = tri.GetEdgeID(c);
            if (other == edgeIDs[k])
              continue;
            const unsigned int slot = slotOf(other);
            if (slot != NO_PRIM_ID && fanOf.Unite(k, slot))
              --fans;
          }
        }
      }
      if (fans > 1)
        verdicts[pointID] = kBowTie;
    }
  });
  const auto failed = std::find_if(verdicts.begin(), verdicts.end(), [](char verdict) { return verdict != kSound; });
  if (failed == verdicts.end())
    return;
  const std::string pointID = std::to_string(failed - verdicts.begin());
  if (*failed == kUnused)
    throw CEx("Invalid mesh input: point " + pointID + " is used by no triangle.");
  throw CEx("Invalid mesh input: point " + pointID +
            " joins triangles that share no edge at it (a bow-tie point); give each group of triangles "
            "around it a point of its own.");
}

// Clears the mesh's record of vertex moves when the clean-up ends, also by an exception.
struct SVertOriginsScope
{
  std::vector<unsigned int>*& slot;
  ~SVertOriginsScope() { slot = nullptr; }
};

}

void CMeshUV::CheckImportInput(std::size_t pointCount, const std::vector<CMVector<4u, unsigned int>>& polygons)
{
  if (pointCount >= NO_PRIM_ID)
    throw CEx("Invalid mesh input: " + std::to_string(pointCount) + " points are more than a mesh can hold.");
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (polygons[i].empty())
      ThrowBadPolygon(i, "has no corner.");
    for (const unsigned int pointID : polygons[i])
      if (pointID >= pointCount)
        ThrowBadPolygon(i, "names point " + std::to_string(pointID) + ", which is out of range (the mesh has " +
                             std::to_string(pointCount) + " points).");
  }
}

int CMeshUV::Import(CProgress& progress, const std::vector<CVector3>& points,
                    const std::vector<CMVector<4u, unsigned int>>& polygons, SImportPlan* plan)
{
  // Everything that comes from the file is checked while the mesh still holds what it held.
  CheckImportInput(points.size(), polygons);
  try {
    ImportSteps(progress, points, polygons, plan);
  } catch (const CTopoErrors&) {
    // Blocking problems: the partial build stays for the caller's report.
    throw;
  } catch (...) {
    // Anything else leaves no half-built mesh behind.
    FreeDatas();
    throw;
  }
  return 0;
}

void CMeshUV::ImportSteps(CProgress& progress, const std::vector<CVector3>& points,
                          const std::vector<CMVector<4u, unsigned int>>& polygons, SImportPlan* plan)
{

  FreeDatas();
  std::size_t corners = 0;
  for (const CMVector<4u, unsigned int>& polygon : polygons)
    corners += polygon.size();
  ReserveForPolygons(points.size(), corners, polygons.size());
  PrefaultTail(m_Verts, points.size());

  // Polygons that touch along borders which are not one continuous run get vertex copies. A plain
  // mesh is proved free of them first, for a fraction of the doctor's cost. The proof reads the
  // polygons only: it runs beside the vertex pushes.
  CProgress& doctorProgress = progress.SendChild(0.1);
  CTopoDoctor doctor;
  CTopoDoctor::CAround around;
  bool clean = false;
  SCleanTriangles* plannedTriangles = nullptr;
  if (!NTopo::Testing::FullImportChecks().load() &&
      TakePlan(plan, points, polygons, clean, around, plannedTriangles)) {
    for (const CVector3& point : points)
      PushVert(point);
  } else {
    const unsigned int pointCount = GetVertsNB() + unsigned(points.size());
    std::optional<NParallel::CAsync<std::function<void()>>> proof;
    if (!NTopo::Testing::FullImportChecks().load())
      proof.emplace([&] { clean = CTopoDoctor::IsClean(pointCount, polygons, &around); });
    for (const CVector3& point : points)
      PushVert(point);
    if (proof)
      proof->Wait();
  }
  if (!clean) {
    doctor.ImportTopo(GetVertsNB(), polygons, doctorProgress);
    doctor.TopoSolve();
  }
  CTopoErrors& errors = SetErrors();
  for (const CTopoDoctor::CVert& record : doctor.GetVerts()) {
    const unsigned int source = record.GetSource();
    if (source == NO_PRIM_ID)
      continue;
    if (source >= GetVertsNB() || record.GetID() != GetVertsNB())
      JIX_CODE_EX("The vertex copies of the topology repair are not numbered after the points");
    const CVector3 position = m_Verts[source].Get3D();
    const unsigned int copy = PushVert(position);
    m_Verts[source].SetProperty(CVertexUV::PROPERTY_REPAIRED);
    m_Verts[copy].SetProperty(CVertexUV::PROPERTY_REPAIRED);
    errors.Add(CTopoError(CTopoError::TOPO_NONCONTINUOUS_BORDERS, kNonContinuousText, int(source), false));
    errors.Add(CTopoError(CTopoError::TOPO_NONCONTINUOUS_BORDERS, kNonContinuousText, int(copy), false));
  }

  const bool bulk = clean && PushCleanTriangles(progress, points, polygons, around, plannedTriangles);
  around = {};
  const unsigned int polyCount = bulk ? 0u : clean ? unsigned(polygons.size()) : doctor.GetPolysNB();
  CMVector<2u, unsigned int> triangleIDs;
  CMVector<6u, unsigned int> newEdgeIDs;
  for (unsigned int i = 0; i < polyCount; ++i) {
    const CMVector<4u, unsigned int>& loop = clean ? polygons[i] : doctor.GetPoly(i).Get();
    if (PushPoly(loop, 0, false, triangleIDs, newEdgeIDs) == NO_PRIM_ID)
      SeparatePolygon(loop);
    progress = 0.3 + 0.3 * double(i) / double(polyCount);
  }

  // The proof of the clean path holds for the mesh as built: no edge has two triangles of
  // opposite orientation then, so there is nothing to flip.
  const bool proved = m_ProofValid;
  bool proofEdgesClean = m_ProofEdgesClean;
  std::vector<unsigned int> proofSplitVerts = std::move(m_ProofSplitVerts);
  // Not every removal steps the topology stamp: the proof is set again below only when it holds.
  m_ProofValid = false;
  if (!(proved && proofEdgesClean))
    UniformizeTrisOrient();
  progress = 0.6;

  // Points no polygon names go with the unconnected vertices; they were never part of the mesh.
  std::vector<bool> named(points.size(), false);
  for (const CMVector<4u, unsigned int>& polygon : polygons)
    for (const unsigned int pointID : polygon)
      named[pointID] = true;
  const auto unnamedPoints = static_cast<unsigned int>(std::count(named.begin(), named.end(), false));
  const unsigned int edgesBefore = GetEdgesNB();
  const unsigned int vertsBefore = GetVertsNB();
  bool deleted = false;
  RemoveUnconnected(deleted);
  const bool lost = GetEdgesNB() != edgesBefore || vertsBefore - GetVertsNB() > unnamedPoints;
  // Removals renumber vertices: the proof is then dropped and Repair searches.
  if (proved && !deleted) {
    m_ProofValid = true;
    m_ProofEdgesClean = proofEdgesClean;
    m_ProofSplitVerts = std::move(proofSplitVerts);
  }
  if (errors.IsBlocking())
    throw CTopoErrors(GetErrors());
  // The records of the repairs stay: the deletion adds its own.
  if (lost)
    errors.Add(CTopoError(CTopoError::TOPO_VERTEX_UNCONNECTED,
                          "Some primitives have been deleted during mesh healing. The following list may be incomplete.",
                          PRIMTYPE_VERT, false));
}

namespace {

using CTriangles = std::vector<CMVector<4u, unsigned int>>;
using CAround = std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>;

// Side k of triangle i (side 3i + k) runs as PushPoly makes it: corner 2 to 0, 0 to 1, 1 to 2.
unsigned int SideFrom(const CTriangles& polygons, std::size_t side) { return polygons[side / 3][(side % 3 + 2) % 3]; }
unsigned int SideTo(const CTriangles& polygons, std::size_t side) { return polygons[side / 3][side % 3]; }
unsigned int CornerOf(const CTriangles& polygons, unsigned int triID, std::size_t v)
{
  const CMVector<4u, unsigned int>& tri = polygons[triID];
  return tri[0] == v ? 0u : tri[1] == v ? 1u : 2u;
}

// Triangulate hands a triangle back as it is only when its corners are finite and apart.
bool TrianglesPassUnchanged(const std::vector<CVector3>& points, const CTriangles& polygons)
{
  for (const CMVector<4u, unsigned int>& polygon : polygons)
    if (polygon.size() != 3)
      return false;
  const auto finite = [](const CVector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  const unsigned int odd = NTopo::FirstWhere(unsigned(polygons.size()), [&](unsigned int i) {
    const CVector3& p0 = points[polygons[i][0]];
    const CVector3& p1 = points[polygons[i][1]];
    const CVector3& p2 = points[polygons[i][2]];
    return !(finite(p0) && finite(p1) && finite(p2) && !(p0 == p1) && !(p1 == p2) && !(p2 == p0));
  });
  return odd == NO_PRIM_ID;
}

// Which side made each side's edge, how many sides each edge has (at its first side) and each
// side's rank among them.
struct SSideJoins
{
  explicit SSideJoins(std::size_t sideCount) : firstSide(sideCount), sidesAtFirst(sideCount, 0), rankOf(sideCount, 0) {}
  CBigArray<unsigned int> firstSide;
  CBigArray<unsigned int> sidesAtFirst;
  CBigArray<unsigned char> rankOf;
  // No edge of more than two sides, none run twice the same way.
  bool edgesClean = true;
};

// Each vertex's triangles are listed in triangle order (the polygons-around lists of the proof),
// so the sides whose lower end it is come in side order: side j enters corner j, side j + 1
// leaves it. Among them a side takes the first earlier side with the same other end: that side
// made the edge. The sides of an edge are counted at its first side, each side gets its rank.
// False for an edge of more than 255 sides, beyond the ranks kept.
bool JoinSides(const CTriangles& polygons, const CAround& around, SSideJoins& joins)
{
  const std::size_t pointCount = around.first.size() - 1;
  std::atomic<bool> edgesClean{true};
  NTopo::ForBlocks(pointCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    std::vector<std::pair<unsigned int, unsigned int>> sorted; // (other end, side)
    std::vector<unsigned int> sides;
    const auto otherEnd = [&](unsigned int side) {
      return std::max(SideFrom(polygons, side), SideTo(polygons, side));
    };
    const auto join = [&](unsigned int side, unsigned int made) {
      joins.firstSide[side] = made;
      if (made == side) {
        joins.sidesAtFirst[side] = 1;
        return;
      }
      const unsigned int rank = joins.sidesAtFirst[made]++;
      joins.rankOf[side] = (unsigned char)std::min(rank, 255u);
      if (rank >= 2 || SideFrom(polygons, side) == SideFrom(polygons, made))
        edgesClean = false;
    };
    for (std::size_t v = begin; v < end; ++v) {
      sides.clear();
      for (unsigned int a = around.first[v]; a < around.first[v + 1]; ++a) {
        const unsigned int triID = around.second[a];
        const unsigned int j = CornerOf(polygons, triID, v);
        const unsigned int in = 3 * triID + j, out = 3 * triID + (j + 1) % 3;
        const bool inLower = SideFrom(polygons, in) > v, outLower = SideTo(polygons, out) > v;
        if (in < out) {
          if (inLower)
            sides.push_back(in);
          if (outLower)
            sides.push_back(out);
        } else {
          if (outLower)
            sides.push_back(out);
          if (inLower)
            sides.push_back(in);
        }
      }
      const std::size_t size = sides.size();
      if (size <= 32) {
        for (std::size_t a = 0; a < size; ++a) {
          const unsigned int other = otherEnd(sides[a]);
          unsigned int made = sides[a];
          for (std::size_t b = 0; b < a; ++b)
            if (otherEnd(sides[b]) == other) {
              made = joins.firstSide[sides[b]];
              break;
            }
          join(sides[a], made);
        }
        continue;
      }
      sorted.clear();
      for (const unsigned int side : sides)
        sorted.emplace_back(otherEnd(side), side);
      std::sort(sorted.begin(), sorted.end());
      for (std::size_t a = 0; a < sorted.size(); ++a)
        join(sorted[a].second, a > 0 && sorted[a - 1].first == sorted[a].first ? joins.firstSide[sorted[a - 1].second]
                                                                                : sorted[a].second);
    }
  });
  joins.edgesClean = edgesClean.load();
  const std::size_t sideCount = joins.firstSide.size();
  for (std::size_t side = 0; side < sideCount; ++side)
    if (joins.sidesAtFirst[side] > 255)
      return false;
  return true;
}

// The edges of the clean file: each side's edge id, the ends of each edge and where its
// triangles start in the edge-triangle list.
struct SCleanEdges
{
  unsigned int edgeCount = 0;
  CBigArray<unsigned int> edgeOf;
  CBigArray<unsigned int> edgeEnds;
  CBigArray<unsigned int> edgeStart;
};

// Edge ids in order of first use, counted block by block; the ends of each edge are those of
// the side that made it, as PushEdge gets them.
SCleanEdges NumberEdges(const CTriangles& polygons, const SSideJoins& joins)
{
  const std::size_t sideCount = joins.firstSide.size();
  const CBigArray<unsigned int>& firstSide = joins.firstSide;
  constexpr std::size_t kSideBlock = 1u << 16;
  const std::size_t blockCount = (sideCount + kSideBlock - 1) / kSideBlock;
  CBigArray<unsigned int> blockBase(blockCount + 1, 0);
  NTopo::ForBlocks(blockCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      unsigned int made = 0;
      for (std::size_t side = block * kSideBlock; side < std::min(sideCount, (block + 1) * kSideBlock); ++side)
        made += firstSide[side] == side ? 1u : 0u;
      blockBase[block + 1] = made;
    }
  });
  for (std::size_t block = 0; block < blockCount; ++block)
    blockBase[block + 1] += blockBase[block];
  SCleanEdges edges;
  edges.edgeCount = blockBase[blockCount];
  edges.edgeOf = CBigArray<unsigned int>(sideCount);
  edges.edgeEnds = CBigArray<unsigned int>(2 * std::size_t(edges.edgeCount));
  edges.edgeStart = CBigArray<unsigned int>(std::size_t(edges.edgeCount) + 1, 0);
  NTopo::ForBlocks(blockCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      unsigned int edgeID = blockBase[block];
      for (std::size_t side = block * kSideBlock; side < std::min(sideCount, (block + 1) * kSideBlock); ++side) {
        if (firstSide[side] != side)
          continue;
        edges.edgeOf[side] = edgeID;
        edges.edgeEnds[2 * std::size_t(edgeID)] = SideFrom(polygons, side);
        edges.edgeEnds[2 * std::size_t(edgeID) + 1] = SideTo(polygons, side);
        edges.edgeStart[std::size_t(edgeID) + 1] = joins.sidesAtFirst[side];
        ++edgeID;
      }
    }
  });
  NTopo::ForBlocks(sideCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t side = begin; side < end; ++side)
      if (firstSide[side] != side)
        edges.edgeOf[side] = edges.edgeOf[firstSide[side]];
  });
  for (std::size_t edgeID = 0; edgeID < edges.edgeCount; ++edgeID)
    edges.edgeStart[edgeID + 1] += edges.edgeStart[edgeID];
  return edges;
}

// Each edge's triangles by increasing id, at edgeStart.
CBigArray<unsigned int> EdgeTriangles(const SCleanEdges& edges, const CBigArray<unsigned char>& rankOf)
{
  const std::size_t sideCount = edges.edgeOf.size();
  CBigArray<unsigned int> edgeTris(sideCount);
  NTopo::ForBlocks(sideCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t side = begin; side < end; ++side)
      edgeTris[edges.edgeStart[edges.edgeOf[side]] + rankOf[side]] = unsigned(side / 3);
  });
  return edgeTris;
}

// A vertex's edges by increasing id, at twice its start in the around lists: those of its
// triangles' sides at it, at most two per triangle. Their counts in counts.
CBigArray<unsigned int> VertexEdges(const CTriangles& polygons, const CAround& around, const SCleanEdges& edges,
                                    CBigArray<unsigned int>& counts)
{
  const std::size_t pointCount = around.first.size() - 1;
  CBigArray<unsigned int> vertEdges(2 * around.second.size());
  counts = CBigArray<unsigned int>(pointCount, 0);
  NTopo::ForBlocks(pointCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      unsigned int* list = vertEdges.data() + 2 * std::size_t(around.first[v]);
      unsigned int count = 0;
      for (unsigned int a = around.first[v]; a < around.first[v + 1]; ++a) {
        const unsigned int triID = around.second[a];
        const unsigned int j = CornerOf(polygons, triID, v);
        list[count++] = edges.edgeOf[3 * std::size_t(triID) + j];
        list[count++] = edges.edgeOf[3 * std::size_t(triID) + (j + 1) % 3];
      }
      std::sort(list, list + count);
      counts[v] = unsigned(std::unique(list, list + count) - list);
    }
  });
  return vertEdges;
}

// The vertices whose edges form several fans (joined through the triangles at the vertex):
// those VertexSplit would split once the edges are proved clean.
std::vector<unsigned int> VertsOfSeveralFans(const CTriangles& polygons, const CAround& around,
                                             const CBigArray<unsigned int>& edgeOf)
{
  return NTopo::AllWhere(unsigned(around.first.size() - 1), [&](unsigned int v) {
    const unsigned int* first = around.second.data() + around.first[v];
    const unsigned int* last = around.second.data() + around.first[std::size_t(v) + 1];
    // Union-find over the distinct edges at the vertex.
    CMVector<16u, unsigned int> ids;
    CDisjointSets<CMVector<16u, unsigned int>> fans;
    const auto slot = [&](unsigned int edgeID) {
      const int at = ids.Find(edgeID);
      if (at >= 0)
        return unsigned(at);
      ids.push_back(edgeID);
      return fans.Add();
    };
    unsigned int joins = 0;
    for (const unsigned int* it = first; it != last; ++it) {
      const unsigned int j = CornerOf(polygons, *it, v);
      const unsigned int a = slot(edgeOf[3 * std::size_t(*it) + j]);
      const unsigned int b = slot(edgeOf[3 * std::size_t(*it) + (j + 1) % 3]);
      if (fans.Unite(a, b))
        ++joins;
    }
    return ids.size() > joins + 1;
  });
}

}

// The plain lists of a clean triangle file, as PushCleanTriangles pushes them; the vertices of
// several fans when they were searched for.
struct CMeshUV::SCleanTriangles
{
  bool edgesClean = true;
  SCleanEdges edges;
  CBigArray<unsigned int> edgeTris;
  CBigArray<unsigned int> vertEdges;
  CBigArray<unsigned int> vertEdgesNB;
  bool splitFansFound = false;
  std::vector<unsigned int> splitVerts;
};

// The plan, with the address and length of the two lists it was made from.
struct CMeshUV::SImportPlan
{
  const CVector3* pointsAt = nullptr;
  std::size_t pointCount = 0;
  const CMVector<4u, unsigned int>* polygonsAt = nullptr;
  std::size_t polygonCount = 0;
  bool clean = false;
  CTopoDoctor::CAround around;
  bool trianglesPlanned = false;
  SCleanTriangles triangles;
  // Taken at most once: the import consumes the lists.
  bool taken = false;

  bool Fits(const std::vector<CVector3>& points, const std::vector<CMVector<4u, unsigned int>>& polygons)
  {
    if (taken || points.data() != pointsAt || points.size() != pointCount || polygons.data() != polygonsAt ||
        polygons.size() != polygonCount)
      return false;
    taken = true;
    return true;
  }
};

bool CMeshUV::TakePlan(SImportPlan* plan, const std::vector<CVector3>& points,
                       const std::vector<CMVector<4u, unsigned int>>& polygons, bool& clean,
                       std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>& around,
                       SCleanTriangles*& triangles)
{
  if (plan == nullptr || !plan->Fits(points, polygons))
    return false;
  clean = plan->clean;
  around = std::move(plan->around);
  triangles = plan->trianglesPlanned ? &plan->triangles : nullptr;
  return true;
}

std::shared_ptr<CMeshUV::SImportPlan> CMeshUV::PlanImport(const std::vector<CVector3>& points,
                                                          const std::vector<CMVector<4u, unsigned int>>& polygons)
{
  auto plan = std::make_shared<SImportPlan>();
  plan->pointsAt = points.data();
  plan->pointCount = points.size();
  plan->polygonsAt = polygons.data();
  plan->polygonCount = polygons.size();
  try {
    CheckImportInput(points.size(), polygons);
  } catch (const CEx&) {
    // The import refuses the file itself, with its own words.
    return plan;
  }
  if (points.size() >= NO_PRIM_ID)
    return plan;
  plan->clean = CTopoDoctor::IsClean(unsigned(points.size()), polygons, &plan->around);
  if (plan->clean)
    plan->trianglesPlanned = PlanCleanTriangles(points, polygons, plan->around, true, plan->triangles);
  return plan;
}

bool CMeshUV::PlanCleanTriangles(const std::vector<CVector3>& points,
                                 const std::vector<CMVector<4u, unsigned int>>& polygons,
                                 const std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>& around,
                                 bool withSplitFans, SCleanTriangles& out)
{
  const std::size_t triCount = polygons.size();
  if (3 * triCount >= NO_PRIM_ID || around.first.size() != points.size() + 1)
    return false;
  if (!TrianglesPassUnchanged(points, polygons))
    return false;
  // An edge of more than 255 sides takes the polygon road.
  SSideJoins joins(3 * triCount);
  if (!JoinSides(polygons, around, joins))
    return false;
  out.edgesClean = joins.edgesClean;
  out.edges = NumberEdges(polygons, joins);
  joins.firstSide = {};
  joins.sidesAtFirst = {};
  // The lists the records get, built first in plain arrays: pushing edge by edge and triangle by
  // triangle writes into the large vertex and edge records in file order, far apart. Each list
  // keeps its push order.
  out.edgeTris = EdgeTriangles(out.edges, joins.rankOf);
  joins.rankOf = {};
  out.vertEdges = VertexEdges(polygons, around, out.edges, out.vertEdgesNB);
  if (withSplitFans && out.edgesClean) {
    out.splitVerts = VertsOfSeveralFans(polygons, around, out.edges.edgeOf);
    out.splitFansFound = true;
  }
  return true;
}

bool CMeshUV::PushCleanTriangles(CProgress& progress, const std::vector<CVector3>& points,
                                 const std::vector<CMVector<4u, unsigned int>>& polygons,
                                 const std::pair<CBigArray<unsigned int>, CBigArray<unsigned int>>& around,
                                 SCleanTriangles* planned)
{
  const std::size_t triCount = polygons.size();
  const unsigned int pointCount = unsigned(points.size());
  if (GetVertsNB() != pointCount || GetEdgesNB() != 0 || GetTrisNB() != 0 || GetPolysNB() != 0 ||
      3 * triCount >= NO_PRIM_ID || around.first.size() != std::size_t(pointCount) + 1)
    return false;
  SCleanTriangles own;
  if (planned == nullptr && !PlanCleanTriangles(points, polygons, around, false, own))
    return false;
  SCleanTriangles& lists = planned != nullptr ? *planned : own;
  const bool edgesClean = lists.edgesClean;
  SCleanEdges& edges = lists.edges;
  const unsigned int edgeCount = edges.edgeCount;
  CBigArray<unsigned int>& edgeTris = lists.edgeTris;
  CBigArray<unsigned int>& vertEdges = lists.vertEdges;
  CBigArray<unsigned int>& vertEdgesNB = lists.vertEdgesNB;
  // The vertices of several fans come from the plain lists alone: found beside the record pushes.
  std::vector<unsigned int>& splitVerts = lists.splitVerts;
  std::optional<NParallel::CAsync<std::function<void()>>> splitSearch;
  if (edgesClean && !lists.splitFansFound)
    splitSearch.emplace([&] { splitVerts = VertsOfSeveralFans(polygons, around, edges.edgeOf); });

  // The records, in one pass each, holding what PushPoly's pushes leave in them.
  m_Edges.reserve(edgeCount);
  PrefaultTail(m_Edges, edgeCount);
  PrefaultTail(m_Tris, triCount);
  PrefaultTail(m_Polys, triCount);
  for (unsigned int v = 0; v < pointCount; ++v) {
    CMVector<6u, unsigned int>& list = m_Verts[v].m_EdgeIDs;
    const unsigned int* vertexEdges = vertEdges.data() + 2 * std::size_t(around.first[v]);
    list.reserve(vertEdgesNB[v]);
    for (unsigned int k = 0; k < vertEdgesNB[v]; ++k)
      list.push_back(vertexEdges[k]);
  }
  vertEdges = {};
  vertEdgesNB = {};
  for (unsigned int edgeID = 0; edgeID < edgeCount; ++edgeID) {
    CEdgeUV& edge = m_Edges.emplace_back(this, edgeID, edges.edgeEnds[2 * std::size_t(edgeID)],
                                         edges.edgeEnds[2 * std::size_t(edgeID) + 1], 0u);
    for (unsigned int k = edges.edgeStart[edgeID]; k < edges.edgeStart[std::size_t(edgeID) + 1]; ++k)
      edge.RefPlainTri(edgeTris[k]);
    IncTopoVers();
  }
  edgeTris = {};
  edges.edgeEnds = {};
  edges.edgeStart = {};
  const CBigArray<unsigned int>& edgeOf = edges.edgeOf;
  const std::size_t step = std::max<std::size_t>(1, (triCount + 1023) / 1024);
  for (std::size_t i = 0; i < triCount; ++i) {
    const unsigned int sides[3] = {edgeOf[3 * i], edgeOf[3 * i + 1], edgeOf[3 * i + 2]};
    // PushTri without orientation fix; no triangle here is fill-in.
    const CTriUV& tri = m_Tris.emplace_back(this, unsigned(i), sides[0], sides[1], sides[2], unsigned(i), 0u);
    IncTopoVers();
    tri.m_VertCache[1] = polygons[i][0];
    tri.m_VertCache[2] = polygons[i][1];
    tri.m_VertCache[0] = polygons[i][2];
    CPolyUV poly(this, unsigned(i));
    poly.AddEdgeID(sides[1]);
    poly.AddEdgeID(sides[2]);
    poly.AddEdgeID(sides[0]);
    m_Polys.push_back(std::move(poly));
    if (i % step == 0)
      progress = 0.3 + 0.3 * double(i) / double(triCount);
  }
  if (GetEdgesNB() != edgeCount)
    JIX_CODE_EX("The edges of a clean triangle file were not numbered in push order");

  if (splitSearch)
    splitSearch->Wait();
  m_ProofValid = true;
  m_ProofEdgesClean = edgesClean;
  m_ProofSplitVerts = std::move(splitVerts);
  return true;
}

void CMeshUV::SeparatePolygon(const CMVector<4u, unsigned int>& corners)
{
  // Copies of the corners, positions read before the array grows.
  std::vector<CVector3> positions;
  for (const unsigned int vertexID : corners)
    positions.push_back(m_Verts[vertexID].Get3D());
  CMVector<4u, unsigned int> fresh;
  for (const CVector3& position : positions)
    fresh.push_back(PushVert(position));

  CTopoError::TOPO_ERRORS kind = CTopoError::TOPO_POLY_NOT_TRIANGULATED;
  const char* text = "The polygon couldn't be triangulated, it has been separated";
  if (positions.size() == 1) {
    fresh.push_back(PushVert(positions[0].Perturb(1e-4, 1)));
    fresh.push_back(PushVert(positions[0].Perturb(1e-4, 2)));
    kind = CTopoError::TOPO_POLY_ONE_VERTEX;
    text = "The polygon is composed of 1 vertices only, it has been detached and transformed to a triangle.";
  } else if (positions.size() == 2) {
    // The third corner lies off the middle by about the side's length, never by nothing.
    const CVector3 middle = (positions[0] + positions[1]) * 0.5;
    const double length = (positions[1] - positions[0]).Norm();
    fresh.push_back(PushVert(middle.Perturb(std::max(length, 1.1754943508222875e-38), 1)));
    kind = CTopoError::TOPO_POLY_TWO_VERTICES;
    text = "The polygon is composed of 2 vertices only, it has been detached and transformed to a triangle.";
  }
  const std::vector<unsigned int> ids(fresh.begin(), fresh.end());
  CTopoErrors& errors = SetErrors();
  errors.Add(CTopoError(kind, text, ids, false));
  for (const unsigned int vertexID : fresh)
    m_Verts[vertexID].SetProperty(CVertexUV::PROPERTY_REPAIRED);
  CMVector<2u, unsigned int> triangleIDs;
  CMVector<6u, unsigned int> newEdgeIDs;
  if (PushPoly(fresh, 0, false, triangleIDs, newEdgeIDs) == NO_PRIM_ID)
    errors.Add(CTopoError(CTopoError::TOPO_UNREPAIRABLE,
                          "The polygon couldn't be triangulated for one reason, no solution found.", ids, false));
}

void CMeshUV::RemoveUnconnected(bool& deleted)
{
  // The removals move vertices around; the records of the repairs must keep naming the same ones.
  const unsigned int originalCount = GetVertsNB();
  std::vector<unsigned int> origins(originalCount);
  std::iota(origins.begin(), origins.end(), 0u);
  {
    m_VertOrigins = &origins;
    const SVertOriginsScope scope{m_VertOrigins};
    for (unsigned int edgeID = 0; edgeID < GetEdgesNB();) {
      // A removal refills the slot with the last edge, which is examined next.
      if (m_Edges[edgeID].GetTrisNB() == 0) {
        DelEdge(edgeID, true);
        deleted = true;
      } else {
        ++edgeID;
      }
    }
    for (unsigned int vertexID = 0; vertexID < GetVertsNB();) {
      if (m_Verts[vertexID].GetEdgesNB() == 0) {
        DelVert(vertexID);
        deleted = true;
      } else {
        ++vertexID;
      }
    }
  }
  if (!deleted)
    return;
  std::vector<unsigned int> slotOf(originalCount, NO_PRIM_ID);
  for (unsigned int slot = 0; slot < origins.size(); ++slot)
    slotOf[origins[slot]] = slot;
  CTopoErrors& errors = SetErrors();
  for (std::size_t i = 0; i < errors.ErrorsNB(); ++i) {
    std::vector<int>& ids = errors.SetError(i).SetInts("VertIDs");
    std::vector<int> kept;
    // A vertex that went with the unconnected primitives is no longer named.
    for (const int id : ids)
      if (id >= 0 && unsigned(id) < originalCount && slotOf[unsigned(id)] != NO_PRIM_ID)
        kept.push_back(int(slotOf[unsigned(id)]));
    ids = std::move(kept);
  }
}

int CMeshUV::ImportTriangulated(CProgress&, const std::vector<CVector3>& points,
                                const std::vector<CMVector<4u, unsigned int>>& polygons,
                                const std::vector<int>& triangleCorners)
{
  CheckImportInput(points.size(), polygons);
  // The triangulation must hold exactly 3 (n - 2) corners of each polygon, in order.
  std::size_t needed = 0;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (polygons[i].size() < 3)
      ThrowBadPolygon(i, "has fewer than three corners.");
    needed += 3 * std::size_t(polygons[i].size() - 2);
  }
  if (needed != triangleCorners.size())
    throw CEx("Invalid mesh input: the triangles hold " + std::to_string(triangleCorners.size()) +
              " corners, but the polygons need " + std::to_string(needed) + ".");

  // Built aside: a refusal half-way leaves this mesh as it was.
  CMeshUV scratch;
  scratch.ReserveForPolygons(points.size(), needed / 3 * 2 + 2 * polygons.size(), polygons.size());
  for (const CVector3& point : points)
    scratch.PushVert(point);
  std::size_t next = 0;
  CMVector<6u, unsigned int> triangles;
  std::vector<unsigned int> sorted;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const CMVector<4u, unsigned int>& corners = polygons[i];
    sorted.assign(corners.begin(), corners.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      ThrowBadPolygon(i, "uses a point twice.");
    triangles.clear();
    const std::size_t count = 3 * std::size_t(corners.size() - 2);
    for (std::size_t k = 0; k < count; k += 3) {
      for (std::size_t c = 0; c < 3; ++c) {
        const int pointID = triangleCorners[next + k + c];
        if (pointID < 0 || !std::binary_search(sorted.begin(), sorted.end(), unsigned(pointID)))
          ThrowBadPolygon(i, "has a triangle corner (" + std::to_string(pointID) + ") that is not one of its corners.");
        triangles.push_back(unsigned(pointID));
      }
      const unsigned int a = triangles[triangles.size() - 3];
      const unsigned int b = triangles[triangles.size() - 2];
      const unsigned int c = triangles.back();
      if (a == b || b == c || a == c)
        ThrowBadPolygon(i, "has a triangle with a repeated corner.");
    }
    next += count;
    const unsigned int polyID = scratch.PushPolyTriangulated(corners, triangles, 0);
    // Every side of the loop must be a side of one of the polygon's own triangles.
    for (const unsigned int edgeID : scratch.m_Polys[polyID].GetEdgeIDs()) {
      bool owned = false;
      if (edgeID != NO_PRIM_ID) {
        // Newest first: this polygon's own triangle is the last pushed, its record still at hand.
        const CEdgeUV& edge = scratch.m_Edges[edgeID];
        for (unsigned int k = edge.GetTrisNB(); k-- > 0 && !owned;)
          owned = scratch.m_Tris[edge.GetTriID(k)].GetPolyID() == polyID;
      }
      if (!owned)
        ThrowBadPolygon(i, "is not covered by its triangles.");
    }
  }
  CheckTriangulatedPoints(scratch);
  FreeDatas();
  AdoptArrays(scratch);
  return 0;
}

void CMeshUV::AdoptArrays(CMeshUV& other)
{
  m_Verts = std::move(other.m_Verts);
  m_Edges = std::move(other.m_Edges);
  m_Tris = std::move(other.m_Tris);
  m_Polys = std::move(other.m_Polys);
  other.m_Verts.clear();
  other.m_Edges.clear();
  other.m_Tris.clear();
  other.m_Polys.clear();
  for (CVertexUV& vertex : m_Verts)
    vertex.m_Mesh = this;
  for (CEdgeUV& edge : m_Edges)
    edge.SetMesh(this);
  for (CTriUV& tri : m_Tris)
    tri.m_Mesh = this;
  for (CPolyUV& poly : m_Polys)
    poly.m_Mesh = this;
  IncTopoVers();
}

void CMeshUV::UniformizeTrisOrient()
{
  std::vector<char> visited(GetTrisNB(), 0);
  std::vector<unsigned int> queue;
  for (unsigned int start = 0; start < GetTrisNB(); ++start) {
    if (visited[start])
      continue;
    visited[start] = 1;
    queue.assign(1, start);
    // Breadth first: the queue only grows, its head advances.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const unsigned int triID = queue[head];
      for (unsigned int k = 0; k < 3; ++k) {
        const CEdgeUV& edge = m_Edges[m_Tris[triID].GetEdgeID(k)];
        if (edge.GetTrisNB() != 2)
          continue;
        const unsigned int other = edge.GetTriID(0) == triID ? edge.GetTriID(1) : edge.GetTriID(0);
        if (visited[other])
          continue;
        if (edge.BadTriOrientation())
          m_Tris[other].Flip();
        visited[other] = 1;
        queue.push_back(other);
      }
    }
  }
}

void CMeshUV::Repair()
{
  try {
    RepairSteps();
  } catch (...) {
    // A repair stopped half-way leaves no mesh to work on; the records made so far stay.
    ClearArrays();
    throw;
  }
}

void CMeshUV::RepairSteps()
{
  // Right after the import of a clean file, what this would find is known.
  const bool proved = m_ProofValid && m_ProofEdgesClean;
  std::vector<unsigned int> proofSplitVerts = std::move(m_ProofSplitVerts);
  m_ProofValid = false;
  IncTopoVers();
  CTopoErrors& errors = SetErrors();
  NTopo::TIDGroups groups;
  // Edges appended here are examined too; each holds one fan, so the loop ends.
  for (unsigned int edgeID = proved ? GetEdgesNB() : 0u; edgeID < GetEdgesNB(); ++edgeID) {
    const unsigned int count = m_Edges[edgeID].GetTrisNB();
    if (count < 3 && !m_Edges[edgeID].BadTriOrientation())
      continue;
    const unsigned int v0 = m_Edges[edgeID].GetVertID(0);
    const unsigned int v1 = m_Edges[edgeID].GetVertID(1);
    if (count < 3)
      errors.Add(CTopoError(CTopoError::TOPO_EDGE_ORIENTATION,
                            "The 2 polygons connected to the edge have different orientation", int(v0), int(v1),
                            false));
    else
      errors.Add(CTopoError(CTopoError::TOPO_EDGE_MANY_POLYS, "The edge is connected to more than two polygons",
                            int(v0), int(v1), false));
    NTopo::NonManifoldTriGroups(*this, edgeID, groups);
    m_Verts[v0].SetProperty(CVertexUV::PROPERTY_REPAIRED);
    m_Verts[v1].SetProperty(CVertexUV::PROPERTY_REPAIRED);
    const unsigned int word = m_Edges[edgeID].GetProperties();
    m_Edges[edgeID].ClearTris();

    auto unrepaired = [&](const char* text) {
      m_Verts[v0].SetProperty(CVertexUV::PROPERTY_UNREPAIRED);
      m_Verts[v1].SetProperty(CVertexUV::PROPERTY_UNREPAIRED);
      errors.Add(CTopoError(CTopoError::TOPO_UNREPAIRABLE, text, int(v0), int(v1), false));
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // The first fan keeps the edge.
      const unsigned int target = g == 0 ? edgeID : PushEdge(v0, v1, 0);
      for (const unsigned int triID : groups[g]) {
        CTriUV& tri = m_Tris[triID];
        if (!tri.ReplaceEdgeID(edgeID, target))
          unrepaired(kUnrepairableTriText);
        if (tri.GetPolyID() != NO_PRIM_ID && !m_Polys[tri.GetPolyID()].ReplaceEdgeID(edgeID, target))
          unrepaired(kUnrepairablePolyText);
        CEdgeUV& edge = m_Edges[target];
        edge.SetProperties(word);
        edge.RefTri(triID, false);
        edge.SetSisterEdgeID(NO_PRIM_ID);
      }
    }
  }
  // Only the vertices with several fans change, and one vertex's split leaves the others' fans as
  // they are: the proof's list gives the same result as every vertex.
  std::vector<unsigned int> vertices;
  if (proved) {
    vertices = std::move(proofSplitVerts);
  } else {
    vertices.resize(GetVertsNB());
    std::iota(vertices.begin(), vertices.end(), 0u);
  }
  // A clean triangle file's records, as built: no edge of more than two sides, none run twice the
  // same way (so no edge without triangles, none many-sided or of opposite windings, every
  // single-sided one on the frontier), three distinct corners per triangle and each polygon its
  // own triangle's loop. The check finds nothing in them.
  const bool provedSound = proved && vertices.empty();
  VertexSplit(vertices);
  m_RepairProvedSound = provedSound;
}

}
