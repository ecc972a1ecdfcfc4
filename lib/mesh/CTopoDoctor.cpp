#include "lib/mesh/CTopoDoctor.h"

#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/mesh/NTopoTools.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace NJIX {

namespace {

// Loops up to this many corners are searched linearly; longer ones through a sorted index, so that
// a long loop next to many small polygons costs a logarithm per lookup instead of its length.
constexpr unsigned int kLinearCorners = 8;

// One vertex shared by two polygons P and Q: its corner position in each.
struct SShared
{
  unsigned int InP = NO_PRIM_ID;
  unsigned int InQ = NO_PRIM_ID;
};
using CSharedList = CMVector<8u, SShared>;
using CLabels = CMVector<8u, unsigned int>;
using CSortedCorners = std::vector<std::pair<unsigned int, unsigned int>>;

unsigned int FindLinear(const CMVector<4u, unsigned int>& corners, unsigned int vertex)
{
  const int pos = corners.Find(vertex);
  return pos < 0 ? NO_PRIM_ID : unsigned(pos);
}

// (vertex, corner) pairs sorted so that the first match of a repeated vertex comes first.
CSortedCorners SortCorners(const CMVector<4u, unsigned int>& corners)
{
  CSortedCorners sorted;
  sorted.reserve(corners.size());
  for (unsigned int k = 0; k < corners.size(); ++k)
    sorted.emplace_back(corners[k], k);
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

unsigned int FindSorted(const CSortedCorners& sorted, unsigned int vertex)
{
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(vertex, 0u));
  return it != sorted.end() && it->first == vertex ? it->second : NO_PRIM_ID;
}

bool HasRepeatedVertex(const CMVector<4u, unsigned int>& corners)
{
  const unsigned int n = corners.size();
  if (n <= 16) {
    for (unsigned int i = 0; i < n; ++i)
      for (unsigned int k = i + 1; k < n; ++k)
        if (corners[i] == corners[k])
          return true;
    return false;
  }
  std::vector<unsigned int> sorted(corners.begin(), corners.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Labels the runs of the shared vertices of P (n corners) and Q (m corners), given in increasing
// corner order of P: a run continues while consecutive corners of P are neighbours around Q too.
// The last run joins the first when they meet across corner 0 of P. Answers the number of runs,
// or 0 when nothing is shared or one closed run holds every corner of P.
int LabelRuns(unsigned int n, unsigned int m, const CSharedList& shared, CLabels& labels)
{
  const unsigned int count = shared.size();
  labels.resize(count);
  int counter = -1;
  for (unsigned int i = 0; i < count; ++i) {
    const bool continues = i > 0 && shared[i - 1].InP + 1 == shared[i].InP &&
                           CTopoDoctor::CPoly::Linked(m, shared[i - 1].InQ, shared[i].InQ);
    if (!continues)
      ++counter;
    labels[i] = unsigned(counter);
  }
  const bool wraps = count > 0 && shared[0].InP == 0 && shared[count - 1].InP == n - 1 &&
                     CTopoDoctor::CPoly::Linked(m, shared[count - 1].InQ, shared[0].InQ);
  if (wraps) {
    if (counter == 0)
      return 0;
    for (unsigned int i = count; i > 0 && labels[i - 1] == unsigned(counter); --i)
      labels[i - 1] = 0;
    --counter;
  }
  return counter + 1;
}

}

// ---------------------------------------------------------------------------------------------
// Vertices

void CTopoDoctor::CVert::GetPolyIDs(CMVector<4u, unsigned int>& polyIDs) const
{
  polyIDs.clear();
  if (m_Doctor == nullptr)
    return;
  // Short lists are searched in place; a hub vertex switches to a set to stay linear.
  constexpr unsigned int kLinearLimit = 16;
  std::unordered_set<unsigned int> listed;
  for (const unsigned int edgeID : m_EdgeIDs)
    for (const unsigned int polyID : m_Doctor->m_Edges[edgeID].m_PolyIDs) {
      if (polyIDs.size() < kLinearLimit) {
        if (!polyIDs.Contains(polyID))
          polyIDs.push_back(polyID);
        continue;
      }
      if (listed.empty())
        listed.insert(polyIDs.begin(), polyIDs.end());
      if (listed.insert(polyID).second)
        polyIDs.push_back(polyID);
    }
}

unsigned int CTopoDoctor::CVert::FindEdgeID(unsigned int vertex) const
{
  if (m_Doctor == nullptr || m_ID >= m_Doctor->GetVertsNB())
    return NO_PRIM_ID;
  return m_Doctor->findEdge(m_ID, vertex);
}

// ---------------------------------------------------------------------------------------------
// Polygons

void CTopoDoctor::CPoly::Set(const CMVector<4u, unsigned int>& corners)
{
  m_Corners = corners;
  if (m_Doctor != nullptr)
    m_Doctor->forgetCorners(m_ID);
}

bool CTopoDoctor::CPoly::Linked(unsigned int n, unsigned int a, unsigned int b)
{
  if (a == NO_PRIM_ID || b == NO_PRIM_ID)
    return false;
  const unsigned int gap = a > b ? a - b : b - a;
  return gap == 1 || (a == 0 && b == n - 1) || (b == 0 && a == n - 1);
}

int CTopoDoctor::CPoly::IntersectionType(const CPoly& other, CMVector<2u, unsigned int>& runs) const
{
  const unsigned int n = m_Corners.size();
  const unsigned int m = other.m_Corners.size();
  runs.clear();
  runs.resize(n, NO_PRIM_ID);
  CSortedCorners sortedOther;
  if (m > kLinearCorners)
    sortedOther = SortCorners(other.m_Corners);
  CSharedList shared;
  for (unsigned int k = 0; k < n; ++k) {
    const unsigned int j =
      m > kLinearCorners ? FindSorted(sortedOther, m_Corners[k]) : FindLinear(other.m_Corners, m_Corners[k]);
    if (j != NO_PRIM_ID)
      shared.push_back({k, j});
  }
  CLabels labels;
  const int answer = LabelRuns(n, m, shared, labels);
  for (unsigned int i = 0; i < shared.size(); ++i)
    runs[shared[i].InP] = labels[i];
  return answer;
}

bool CTopoDoctor::CPoly::TopoFindError(CMVector<4u, unsigned int>& corners) const
{
  corners.clear();
  const unsigned int n = m_Corners.size();
  if (n == 0 || m_Invalid || m_Doctor == nullptr)
    return true;
  const CTopoDoctor& doctor = *m_Doctor;

  CSortedCorners sortedP;
  if (n > kLinearCorners)
    sortedP = SortCorners(m_Corners);
  const auto cornerInP = [&](unsigned int vertex) {
    return n > kLinearCorners ? FindSorted(sortedP, vertex) : FindLinear(m_Corners, vertex);
  };

  // The shared vertices with q in increasing corner order of P, found from the shorter loop.
  CSharedList shared;
  const auto gatherShared = [&](const CPoly& q) {
    shared.clear();
    const unsigned int m = q.m_Corners.size();
    if (n <= m) {
      for (unsigned int k = 0; k < n; ++k)
        if (const unsigned int j = doctor.cornerOf(q, m_Corners[k]); j != NO_PRIM_ID)
          shared.push_back({k, j});
      return;
    }
    for (unsigned int j = 0; j < m; ++j)
      if (const unsigned int k = cornerInP(q.m_Corners[j]); k != NO_PRIM_ID)
        shared.push_back({k, j});
    std::sort(shared.begin(), shared.end(), [](const SShared& a, const SShared& b) { return a.InP < b.InP; });
  };
  // A neighbour whose loop no longer holds any of P's vertices (it was detached earlier, or a
  // one-corner polygon merely sits on an edge here) is no conflict: there is nothing to separate.
  CLabels labels;
  const auto conflicts = [&](const CPoly& q) {
    gatherShared(q);
    return !shared.empty() && LabelRuns(n, q.m_Corners.size(), shared, labels) != 1;
  };

  doctor.collectCandidates(*this);
  const std::uint32_t stamp = doctor.nextStamp();
  unsigned int first = NO_PRIM_ID;
  unsigned int conflictCount = 0;
  for (const unsigned int polyID : doctor.m_Candidates)
    if (conflicts(doctor.m_Polys[polyID])) {
      if (conflictCount++ == 0)
        first = polyID;
      doctor.m_Conflicting[polyID] = stamp;
    }
  if (conflictCount == 0)
    return true;
  // Several conflicts: the one first met around the corners is reported. A loop changed by Set
  // may sit on no edge of these corners; the first conflict found stands in then.
  if (conflictCount > 1)
    if (const unsigned int ordered = doctor.firstMarkedAround(*this, stamp); ordered != NO_PRIM_ID)
      first = ordered;
  gatherShared(doctor.m_Polys[first]);
  for (const SShared& s : shared)
    corners.push_back(s.InP);
  return false;
}

void CTopoDoctor::CPoly::TopoSolve()
{
  if (m_Invalid || m_Doctor == nullptr)
    return;
  // Every round gives at least one shared vertex a copy that no other polygon uses, so the
  // polygon settles after at most one round per corner.
  CMVector<4u, unsigned int> detached;
  for (unsigned int round = 0; round <= m_Corners.size(); ++round) {
    if (TopoFindError(detached))
      return;
    for (const unsigned int k : detached)
      m_Corners[k] = m_Doctor->PushVert(m_Corners[k]);
    m_Doctor->forgetCorners(m_ID);
  }
  JIX_CODE_EX("Topology repair of a polygon did not settle");
}

// ---------------------------------------------------------------------------------------------
// Doctor

void CTopoDoctor::CheckPolys(unsigned int pointCount, const std::vector<CMVector<4u, unsigned int>>& polys)
{
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (polys[i].empty())
      throw CEx("Invalid mesh input: polygon " + std::to_string(i) + " has no corners.");
    for (const unsigned int point : polys[i])
      if (point >= pointCount)
        throw CEx("Invalid mesh input: polygon " + std::to_string(i) + " uses point " + std::to_string(point) +
                  ", but the mesh has only " + std::to_string(pointCount) + " points.");
  }
}

bool CTopoDoctor::IsClean(unsigned int pointCount, const std::vector<CMVector<4u, unsigned int>>& polys,
                          CAround* kept)
{
  const std::size_t polyCount = polys.size();
  if (polyCount >= NO_PRIM_ID)
    return false;
  // Polygons around each vertex, in polygon order (counting sort).
  CBigArray<unsigned int> start(std::size_t(pointCount) + 1, 0);
  for (const CMVector<4u, unsigned int>& poly : polys) {
    const unsigned int n = poly.size();
    if (n < 3)
      return false;
    for (unsigned int k = 0; k < n; ++k) {
      if (poly[k] >= pointCount)
        return false;
      ++start[poly[k] + 1];
    }
  }
  for (std::size_t v = 0; v < pointCount; ++v)
    start[v + 1] += start[v];
  if (start[pointCount] >= NO_PRIM_ID)
    return false;
  CBigArray<unsigned int> around(start[pointCount]);
  {
    CBigArray<unsigned int> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < polyCount; ++i)
      for (const unsigned int v : polys[i])
        around[next[v]++] = unsigned(i);
  }

  // Each polygon against the later polygons around its corners: a later one listed at two corners
  // shares those two vertices, and must be listed at no third corner and have them as neighbours
  // in both loops. A vertex used twice by one loop shows as that loop listed twice around it.
  // Read-only, so the polygons are shared out to worker threads.
  const auto conflicts = [&](unsigned int i) {
    constexpr std::size_t kLocal = 256;
    std::pair<unsigned int, unsigned int> met[kLocal]; // (polygon, corner of P)
    const CMVector<4u, unsigned int>& p = polys[i];
    const unsigned int n = p.size();
    std::size_t count = 0;
    for (unsigned int k = 0; k < n; ++k) {
      const unsigned int v = p[k];
      bool self = false;
      for (unsigned int a = start[v]; a < start[std::size_t(v) + 1]; ++a) {
        const unsigned int q = around[a];
        if (q == i) {
          if (self)
            return true;
          self = true;
          continue;
        }
        if (q < i)
          continue;
        if (count == kLocal)
          return true;
        met[count++] = {q, k};
      }
    }
    std::sort(met, met + count);
    for (std::size_t a = 0; a < count;) {
      std::size_t b = a + 1;
      while (b < count && met[b].first == met[a].first)
        ++b;
      if (b - a >= 3)
        return true;
      if (b - a == 2) {
        const CMVector<4u, unsigned int>& q = polys[met[a].first];
        const int x = q.Find(p[met[a].second]);
        const int y = q.Find(p[met[a + 1].second]);
        if (x < 0 || y < 0 || !CPoly::Linked(n, met[a].second, met[a + 1].second) ||
            !CPoly::Linked(q.size(), unsigned(x), unsigned(y)))
          return true;
      }
      a = b;
    }
    return false;
  };
  const bool clean = NTopo::FirstWhere(unsigned(polyCount), conflicts) == NO_PRIM_ID;
  if (kept != nullptr) {
    kept->first = std::move(start);
    kept->second = std::move(around);
  }
  return clean;
}

void CTopoDoctor::ImportTopo(unsigned int pointCount, const std::vector<CMVector<4u, unsigned int>>& polys,
                             CProgress& progress)
{
  // Old polygons would name vertices and edges that no longer exist: start from nothing.
  m_Edges.clear();
  m_Verts.clear();
  m_Polys.clear();
  m_CornerIndex.clear();
  m_AroundValid = false;
  m_Visits.clear();
  m_Conflicting.clear();

  m_Verts.reserve(pointCount);
  for (unsigned int id = 0; id < pointCount; ++id)
    m_Verts.emplace_back(this, id, NO_PRIM_ID);
  std::size_t corners = 0;
  for (const auto& poly : polys)
    corners += poly.size();
  m_Edges.reserve(corners / 2 + 1);
  m_Polys.reserve(polys.size());

  // Every assignment reaches the application's progress callback: about a thousand are enough.
  const std::size_t count = polys.size();
  const std::size_t step = std::max<std::size_t>(1, (count + 1023) / 1024);
  for (std::size_t i = 0; i < count; ++i) {
    if (i % step == 0)
      progress = double(i) / double(count);
    PushPoly(polys[i]);
  }
}

unsigned int CTopoDoctor::PushVert(unsigned int source)
{
  const std::size_t id = m_Verts.size();
  if (id >= NO_PRIM_ID)
    JIX_CODE_EX("Too many vertices for 32-bit ids");
  m_Verts.emplace_back(this, unsigned(id), source);
  return unsigned(id);
}

void CTopoDoctor::PushPoly(const CMVector<4u, unsigned int>& corners)
{
  const unsigned int id = GetPolysNB();
  const unsigned int n = corners.size();
  m_AroundValid = false;
  const bool outOfRange =
    std::any_of(corners.begin(), corners.end(), [this](unsigned int v) { return v >= GetVertsNB(); });
  if (outOfRange || HasRepeatedVertex(corners)) {
    m_Polys.emplace_back(this, id, corners, true);
    return;
  }
  m_Polys.emplace_back(this, id, corners, false);
  for (unsigned int j = 0; j < n; ++j) {
    const unsigned int from = corners[j];
    const unsigned int to = corners[(j + 1) % n];
    unsigned int edgeID = findEdge(from, to);
    if (edgeID == NO_PRIM_ID) {
      edgeID = GetEdgesNB();
      m_Edges.emplace_back(this, edgeID, from, to);
      m_Verts[from].m_EdgeIDs.push_back(edgeID);
      m_Verts[to].m_EdgeIDs.push_back(edgeID);
    }
    m_Edges[edgeID].m_PolyIDs.push_back(id);
  }
}

void CTopoDoctor::TopoSolve()
{
  for (CPoly& poly : m_Polys)
    if (!poly.m_Invalid)
      poly.TopoSolve();
}

unsigned int CTopoDoctor::findEdge(unsigned int from, unsigned int to) const
{
  const CMVector<4u, unsigned int>& fromEdges = m_Verts[from].m_EdgeIDs;
  if (from == to)
    return fromEdges.empty() ? NO_PRIM_ID : fromEdges[0];
  // Distinct ends share at most one edge, listed at both: search the shorter list, so that the
  // sides at a hub cost the other end's valence.
  const CMVector<4u, unsigned int>* searched = &fromEdges;
  unsigned int wanted = to;
  if (to < GetVertsNB() && m_Verts[to].m_EdgeIDs.size() < fromEdges.size()) {
    searched = &m_Verts[to].m_EdgeIDs;
    wanted = from;
  }
  for (const unsigned int edgeID : *searched) {
    const CEdge& edge = m_Edges[edgeID];
    if (edge.m_Vert0 == wanted || edge.m_Vert1 == wanted)
      return edgeID;
  }
  return NO_PRIM_ID;
}

unsigned int CTopoDoctor::cornerOf(const CPoly& q, unsigned int vertex) const
{
  if (q.m_Corners.size() <= kLinearCorners)
    return FindLinear(q.m_Corners, vertex);
  auto it = m_CornerIndex.find(q.m_ID);
  if (it == m_CornerIndex.end())
    it = m_CornerIndex.emplace(q.m_ID, SortCorners(q.m_Corners)).first;
  return FindSorted(it->second, vertex);
}

void CTopoDoctor::collectCandidates(const CPoly& poly) const
{
  // A conflict needs two shared vertices (or two one-corner polygons on one vertex). So only the
  // polygons met in the lists of two corners are candidates, which leaves out most neighbours
  // of a plain mesh without reading their loops. A hub corner's list is left out altogether:
  // a conflicting polygon then still shows in some other corner's list, but in one only, so
  // every polygon met is a candidate. That keeps a fan around a hub linear.
  constexpr std::size_t kHubList = 32;
  const CMVector<4u, unsigned int>& corners = poly.m_Corners;
  const unsigned int n = corners.size();
  unsigned int skipped = NO_PRIM_ID;
  std::size_t busiest = 0;
  std::size_t listed = 0;
  for (unsigned int i = 0; i < n; ++i) {
    const auto [begin, end] = polysHolding(corners[i]);
    const std::size_t size = std::size_t(end - begin);
    listed += size;
    if (n >= 2 && size > busiest && size > kHubList) {
      skipped = i;
      busiest = size;
    }
  }
  listed -= busiest;
  const std::uint32_t needed = n >= 2 && skipped == NO_PRIM_ID ? 2 : 1;
  const auto forEachListed = [&](const auto& visit) {
    for (unsigned int i = 0; i < n; ++i)
      if (i != skipped) {
        const auto [begin, end] = polysHolding(corners[i]);
        for (const unsigned int* it = begin; it != end; ++it)
          if (*it != poly.m_ID)
            visit(*it);
      }
  };

  m_Candidates.clear();
  // Usually a handful of polygons are listed: counting them in a sorted local array spares a
  // visit to a record per polygon, a cache miss on a large mesh in scattered order.
  constexpr std::size_t kLocalList = 64;
  if (listed <= kLocalList) {
    unsigned int local[kLocalList];
    std::size_t count = 0;
    forEachListed([&](unsigned int polyID) { local[count++] = polyID; });
    std::sort(local, local + count);
    for (std::size_t k = 0; k < count;) {
      std::size_t same = k + 1;
      while (same < count && local[same] == local[k])
        ++same;
      if (same - k >= needed)
        m_Candidates.push_back(local[k]);
      k = same;
    }
    return;
  }
  const std::uint32_t stamp = nextStamp();
  forEachListed([&](unsigned int polyID) {
    SVisit& visit = m_Visits[polyID];
    if (visit.Stamp != stamp)
      visit = {stamp, 0};
    if (++visit.Count == needed)
      m_Candidates.push_back(polyID);
  });
}

unsigned int CTopoDoctor::firstMarkedAround(const CPoly& poly, std::uint32_t stamp) const
{
  // Corner by corner, in the order in which the edges of the corner's vertex list their
  // polygons (CVert::GetPolyIDs).
  for (const unsigned int vertex : poly.m_Corners) {
    if (vertex >= GetVertsNB())
      continue;
    for (const unsigned int edgeID : m_Verts[vertex].m_EdgeIDs)
      for (const unsigned int polyID : m_Edges[edgeID].m_PolyIDs)
        if (polyID != poly.m_ID && m_Conflicting[polyID] == stamp)
          return polyID;
  }
  return NO_PRIM_ID;
}

void CTopoDoctor::forgetCorners(unsigned int polyID)
{
  if (!m_CornerIndex.empty())
    m_CornerIndex.erase(polyID);
}

std::pair<const unsigned int*, const unsigned int*> CTopoDoctor::polysHolding(unsigned int vertex) const
{
  if (!m_AroundValid) {
    // Counting sort of (vertex, polygon) over the valid loops, in polygon order.
    const unsigned int vertCount = GetVertsNB();
    m_AroundStart.assign(std::size_t(vertCount) + 1, 0);
    for (const CPoly& poly : m_Polys)
      if (!poly.m_Invalid)
        for (const unsigned int v : poly.m_Corners)
          if (v < vertCount)
            ++m_AroundStart[v + 1];
    for (unsigned int v = 0; v < vertCount; ++v)
      m_AroundStart[v + 1] += m_AroundStart[v];
    m_Around.resize(m_AroundStart[vertCount]);
    std::vector<unsigned int> fill(m_AroundStart.begin(), m_AroundStart.end() - 1);
    for (unsigned int polyID = 0; polyID < GetPolysNB(); ++polyID)
      if (!m_Polys[polyID].m_Invalid)
        for (const unsigned int v : m_Polys[polyID].m_Corners)
          if (v < vertCount)
            m_Around[fill[v]++] = polyID;
    m_AroundValid = true;
  }
  if (std::size_t(vertex) + 1 >= m_AroundStart.size())
    return {nullptr, nullptr};
  const unsigned int* base = m_Around.data();
  return {base + m_AroundStart[vertex], base + m_AroundStart[vertex + 1]};
}

std::uint32_t CTopoDoctor::nextStamp() const
{
  if (m_Visits.size() < m_Polys.size()) {
    m_Visits.resize(m_Polys.size());
    m_Conflicting.resize(m_Polys.size(), 0);
  }
  if (++m_Stamp == 0) {
    std::fill(m_Visits.begin(), m_Visits.end(), SVisit());
    std::fill(m_Conflicting.begin(), m_Conflicting.end(), 0);
    m_Stamp = 1;
  }
  return m_Stamp;
}

}
