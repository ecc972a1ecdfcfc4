#include "lib/flatten/CIsoMap.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NRecordsAhead.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <typeinfo>

namespace NJIX {

namespace {

using CCorners = std::vector<std::array<std::uint32_t, 3>>;

constexpr std::uint32_t kNoID = 0xFFFFFFFFu;
// Items per worker thread below which a kernel runs inline.
constexpr std::size_t kMinPerThread = 4096;

// Cotangent term of the angle, or nothing (false) for an angle at 0 or pi.
bool EdgeWeightTerm(double theta, double minAngle, double& w)
{
  if (!(theta > CIsomap::kZero) || !(std::numbers::pi - theta > CIsomap::kZero))
    return false;
  w = std::tan(std::numbers::pi / 2.0 - CIsomap::LimitAngle(theta, minAngle));
  return true;
}

CVector2 Point(const CFVector& x, std::uint32_t v)
{
  return CVector2(x[2 * v], x[2 * v + 1]);
}

CMatrix2 Target(const CIsomap::CGeoTri2& frame, const CVector2& p0, const CVector2& p1, const CVector2& p2,
                double mix, double scale)
{
  const double g = frame.x[1].x * scale;
  const double h = frame.x[2].y * scale;
  const double k = frame.x[2].x * scale;
  if (std::fabs(g) < CIsomap::kZero || std::fabs(h) < CIsomap::kZero || std::fabs(g * h) < CIsomap::kZero)
    return CMatrix2(1.0, 0.0, 0.0, 1.0);
  const CMatrix2 restInverse(1.0 / g, -k / (g * h), 0.0, 1.0 / h);
  const CMatrix2 jacobian = CMatrix2(p1 - p0, p2 - p0) * restInverse;
  return jacobian.ApproxRot(true) * mix + jacobian.ApproxRot(false) * (1.0 - mix);
}

}

double CIsomap::LimitAngle(double angle, double minAngle)
{
  return std::min(std::numbers::pi - minAngle, std::max(minAngle, angle));
}

std::vector<std::array<std::uint32_t, 3>> CIsomap::TriCorners(const CSubMesh& island)
{
  // A walk over the records: on this thread only. It is the copy the threaded kernels read.
  const std::uint32_t trisNB = island.GetTrisNB();
  CCorners corners(trisNB);
  for (std::uint32_t t = 0; t < trisNB; ++t) {
    NRecordsAhead::TriAhead(island, t, NRecordsAhead::IslandIDsAt);
    const CTriUV& tri = island.GetTri(t);
    for (unsigned int k = 0; k < 3; ++k) {
      const std::uint32_t local = island.GetVertSubIDFromGlobID(tri.GetVertID(k));
      if (local == kNoID)
        JIX_CODE_EX("Vertex not owned by subMesh");
      corners[t][k] = local;
    }
  }
  return corners;
}

namespace {

// A triangle's rest frame from its dimensions (side a along x, the third corner at (p, q)),
// scaled; a scale of 1 changes no value.
void PutFrame(CIsomap::CGeoTri2& frame, double a, double p, double q, double scale)
{
  frame.x[0] = CVector2(0.0, 0.0);
  frame.x[1] = CVector2(a * scale, 0.0);
  frame.x[2] = CVector2(p * scale, q * scale);
}

}

void CIsomap::ComputeXs(const CSubMesh& island, std::vector<CGeoTri2>& frames, bool from3D, bool withDensity)
{
  std::vector<double> density;
  const bool useDensity = withDensity && island.Enabled("Density");
  if (useDensity)
    density = island.GetDoubles("Density");
  const std::uint32_t trisNB = island.GetTrisNB();
  frames.resize(trisNB);
  // Reads the triangle and vertex records: on this thread only.
  for (std::uint32_t t = 0; t < trisNB; ++t) {
    const CTriUV& tri = island.GetTri(t);
    double a = 0.0, p = 0.0, q = 0.0;
    tri.Dimensions(a, p, q, from3D);
    double scale = 1.0;
    if (useDensity) {
      const std::uint32_t poly = island.GetPolySubIDFromGlobID(tri.GetPolyID());
      // A map shorter than the polygon list leaves the missing polygons unscaled.
      if (poly < density.size())
        scale = density[poly];
    }
    PutFrame(frames[t], a, p, q, scale);
  }
}

std::vector<double> CIsomap::DensityScales(const CSubMesh& island)
{
  std::vector<double> scales;
  if (!island.Enabled("Density"))
    return scales;
  const std::vector<double> density = island.GetDoubles("Density");
  // An unscaled shape is scaled by 1, which changes no value.
  scales.assign(island.GetTrisNB(), 1.0);
  for (std::uint32_t t = 0; t < scales.size(); ++t) {
    const std::uint32_t poly = island.GetPolySubIDFromGlobID(island.GetTri(t).GetPolyID());
    // A map shorter than the polygon list leaves the missing polygons unscaled.
    if (poly < density.size())
      scales[t] = density[poly];
  }
  return scales;
}

void CIsomap::ComputeXs(const CEdgeWalk& walk, const std::vector<double>& scales, std::vector<CGeoTri2>& frames)
{
  const std::size_t trisNB = walk.TrisNB();
  frames.resize(trisNB);
  NParallel::For(trisNB, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      double a = 0.0, o = 0.0, q = 0.0;
      CTriUV::Dimensions(walk.Corner(t, 0), walk.Corner(t, 1), walk.Corner(t, 2), a, o, q);
      PutFrame(frames[t], a, o, q, t < scales.size() ? scales[t] : 1.0);
    }
  });
}

void CIsomap::ComputeLs(const CSubMesh& island, const CFVector& x, std::vector<CMatrix2>& targets,
                        const std::vector<CGeoTri2>& frames, double mix, double scale)
{
  ComputeLs(TriCorners(island), x, targets, frames, mix, scale);
}

void CIsomap::ComputeLs(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x,
                        std::vector<CMatrix2>& targets, const std::vector<CGeoTri2>& frames, double mix, double scale)
{
  targets.resize(corners.size());
  NParallel::For(corners.size(), kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      const auto& c = corners[t];
      targets[t] = Target(frames[t], Point(x, c[0]), Point(x, c[1]), Point(x, c[2]), mix, scale);
    }
  });
}

CIsomap::CEdgeTerms CIsomap::BuildEdgeTerms(const CSubMesh& island, double minAngle, bool includeFillIn)
{
  return EdgeTermsOf(WalkEdgeTerms(island, minAngle, includeFillIn));
}

namespace {

// The record walks below are bound by the memory's latency: records of a large island lie apart.
// They ask for the records a few steps ahead (a hint, which reads nothing and changes nothing),
// in stages where one record names the next: a triangle or vertex, then what it names.
inline void Prefetch(const void* address)
{
  __builtin_prefetch(address, 0, 3);
}

// A triangle record may straddle two cache lines: both.
inline void PrefetchTri(const CTriUV& tri)
{
  Prefetch(&tri);
  Prefetch(reinterpret_cast<const char*>(&tri) + sizeof(CTriUV) - 1);
}

// Steps ahead of the walk at which each stage asks.
constexpr std::uint32_t kAheadRecords = 12, kAheadNamed = 6;

// The corners' 3D positions of triangle t (its record asked for earlier), when its corner ids are
// at hand without filling them.
void PrefetchCorners(const CSubMesh& island, std::uint32_t t)
{
  if (t >= island.GetTrisNB())
    return;
  const CTriUV& tri = island.GetTri(t);
  if (!tri.VertCacheFilled())
    return;
  const CMultiMeshUV& mesh = island.GetMeshUV();
  for (unsigned int k = 0; k < 3; ++k) {
    const unsigned int id = tri.GetVertID(k);
    Prefetch(&mesh.GetVert(id).Get3D());
  }
}

// What the fans' walk reads of a triangle, gathered by the triangles' walk (with corners) so that
// the fans read small arrays instead of the triangles' records again: its edges in slot order and
// whether it closes a hole.
struct CTriFacts
{
  std::vector<std::array<std::uint32_t, 3>> edges;
  std::vector<std::uint8_t> fillIn;
};

// Without facts, the walk's 3D corners of every island triangle. With them, each triangle's
// island-local corner ids, its facts and the sum of the triangles' UV areas as "AreaUV" takes it
// (CTriUV::Area, unsigned), from the island vertices' UVs (uvws) gathered before: only the
// triangles' records and their corners' ids are read here.
void WalkTriangles(const CSubMesh& island, CIsomap::CEdgeWalk& out, CTriFacts* facts, const std::vector<CVector3>& uvws)
{
  const std::uint32_t trisNB = island.GetTrisNB();
  if (!facts) {
    out.points.resize(trisNB);
    for (std::uint32_t t = 0; t < trisNB; ++t) {
      if (t + kAheadRecords < trisNB)
        PrefetchTri(island.GetTri(t + kAheadRecords));
      PrefetchCorners(island, t + kAheadNamed);
      const CTriUV& tri = island.GetTri(t);
      for (unsigned int k = 0; k < 3; ++k)
        out.points[t][k] = tri.GetVert(k).Get3D();
    }
    return;
  }
  out.corners.resize(trisNB);
  facts->edges.resize(trisNB);
  facts->fillIn.resize(trisNB);
  double areaUV = 0.0;
  for (std::uint32_t t = 0; t < trisNB; ++t) {
    NRecordsAhead::TriAhead(island, t, NRecordsAhead::IslandIDsAt);
    const CTriUV& tri = island.GetTri(t);
    const bool fillIn = tri.HasProperty(CTriUV::PROPERTY_FILLIN);
    out.fillIn = out.fillIn || fillIn;
    facts->fillIn[t] = fillIn ? 1 : 0;
    const CVector3* uvw[3];
    for (unsigned int k = 0; k < 3; ++k) {
      const std::uint32_t local = island.GetVertSubIDFromGlobID(tri.GetVertID(k));
      if (local == kNoID)
        JIX_CODE_EX("Vertex not owned by subMesh");
      out.corners[t][k] = local;
      facts->edges[t][k] = tri.GetEdgeID(k);
      uvw[k] = &uvws[local];
    }
    const CVector3 cross = (*uvw[1] - *uvw[0]).Cross(*uvw[2] - *uvw[0]);
    areaUV += std::fabs(0.5 * cross.Norm());
  }
  out.areaUV = areaUV;
}

// Entries of a flat list ahead of its walk at which the walk asks for their records: the list
// names them all, so the asks wait on nothing and many records come at once.
constexpr std::size_t kAheadFlat = 16;

// Vertices of a chunk of the fans' walk: its edges' records are read, then their lookups, through
// lists small enough to stay in the cache (fresh pages cost more than the records' reads).
constexpr std::uint32_t kFanChunkVerts = 2048;

// Each island vertex's edges in its record's order, read in one pass over the vertices; then, a
// chunk of vertices at a time, each edge's other end and its first two triangles (kNoID where
// none) from a pass over the edges' records. Each pass reads records a flat list names, so that no
// read waits on another's; a closed fan's repeated last pair is left out.
struct CFanEdges
{
  std::vector<std::uint32_t> begin, end; // per vertex: its range of entries
  std::vector<std::uint32_t> global;     // per vertex: its id in the mesh
  std::vector<std::uint32_t> edge;       // per entry
  // The chunk's entries from `first` on: their other ends and triangles.
  std::size_t first = 0;
  std::vector<std::uint32_t> other;
  std::vector<std::array<std::uint32_t, 2>> tris;

  // positions and uvws, when given, get each island vertex's 3D position and UVW.
  CFanEdges(const CSubMesh& island, std::vector<CVector3>* positions, std::vector<CVector3>* uvws)
  {
    const std::uint32_t vertsNB = island.GetVertsNB();
    begin.resize(vertsNB);
    end.resize(vertsNB);
    global.resize(vertsNB);
    if (positions) {
      positions->reserve(vertsNB);
      uvws->reserve(vertsNB);
    }
    edge.reserve(2 * std::size_t(island.GetEdgesNB()));
    for (std::uint32_t i = 0; i < vertsNB; ++i) {
      if (i + kAheadFlat < vertsNB)
        Prefetch(&island.GetVert(i + std::uint32_t(kAheadFlat)));
      const CVertexUV& vert = island.GetVert(i);
      global[i] = vert.GetID();
      if (positions) {
        positions->push_back(vert.Get3D());
        uvws->push_back(vert.GetUVW());
      }
      begin[i] = std::uint32_t(edge.size());
      for (unsigned int e = 0; e < vert.GetEdgesNB(); ++e)
        edge.push_back(vert.GetEdgeID(e));
      end[i] = std::uint32_t(edge.size());
    }
  }

  // The entries of vertices [v0, v1): their edges' records read, closed fans trimmed.
  void GatherChunk(const CMultiMeshUV& mesh, std::uint32_t v0, std::uint32_t v1)
  {
    first = begin[v0];
    const std::size_t last = end[v1 - 1];
    other.resize(last - first);
    tris.resize(last - first);
    for (std::uint32_t i = v0; i < v1; ++i) {
      for (std::uint32_t k = begin[i]; k < end[i]; ++k) {
        if (k + kAheadFlat < last) {
          const CEdgeUV& next = mesh.GetEdge(edge[k + kAheadFlat]);
          Prefetch(&next);
          Prefetch(reinterpret_cast<const char*>(&next) + sizeof(CEdgeUV) - 1);
        }
        const CEdgeUV& record = mesh.GetEdge(edge[k]);
        other[k - first] = record.GetOtherVertID(global[i]);
        tris[k - first] = {record.GetTrisNB() > 0 ? record.GetTriID(0) : kNoID,
                           record.GetTrisNB() > 1 ? record.GetTriID(1) : kNoID};
      }
      // A closed fan may list the same pair twice, first and last: count it once.
      if (end[i] - begin[i] >= 2 && Other(begin[i]) == Other(end[i] - 1))
        --end[i];
    }
  }
  std::uint32_t Other(std::size_t k) const { return other[k - first]; }
  const std::array<std::uint32_t, 2>& Tris(std::size_t k) const { return tris[k - first]; }
};

// First slot of a triangle's three entries that holds value, -1 where none.
int SlotOf(const std::array<std::uint32_t, 3>& entries, std::uint32_t value)
{
  for (unsigned int k = 0; k < 3; ++k)
    if (entries[k] == value)
      return int(k);
  return -1;
}

// The island-local id of a vertex or triangle of the mesh, false when it is not on the island.
// An island of the mesh's own kind finds them in the mesh's maps, read here rather than through a
// call per lookup; other kinds answer through their own.
class CIslandLookup
{
public:
  explicit CIslandLookup(const CSubMesh& island)
    : m_Island(island), m_Mesh(island.GetMeshUV()), m_Plain(typeid(island) == typeid(CSubMesh)),
      m_IslandID(island.GetID())
  {
  }
  bool Vert(std::uint32_t id, std::uint32_t& local) const
  {
    if (m_Plain)
      return Take(m_Mesh.GetVertDoubleSubID(id), local);
    if (!m_Island.IsVertIDOnSubMesh(id))
      return false;
    local = m_Island.GetVertSubIDFromGlobID(id);
    return true;
  }
  bool Tri(std::uint32_t id, std::uint32_t& local) const
  {
    if (m_Plain)
      return Take(m_Mesh.GetTriDoubleSubID(id), local);
    if (!m_Island.IsTriIDOnSubMesh(id))
      return false;
    local = m_Island.GetTriSubIDFromGlobID(id);
    return true;
  }

private:
  bool Take(const CMultiMeshUV::SDoubleSubID& ids, std::uint32_t& local) const
  {
    if (ids.SubMeshID != m_IslandID)
      return false;
    local = ids.SubID;
    return true;
  }
  const CSubMesh& m_Island;
  const CMultiMeshUV& m_Mesh;
  const bool m_Plain;
  const std::uint32_t m_IslandID;
};

// The candidate of entry k's triangle (island-local `local`, mesh id triID) between island vertices
// i and j: its slots and marks from facts where the triangles' walk gathered them (with its
// corners), else from its record; false when it does not count.
bool CandidateOf(const CSubMesh& island, const CFanEdges& fans, const CTriFacts* facts, const CIsomap::CEdgeWalk& out,
                 bool includeFillIn, std::size_t k, std::uint32_t i, std::uint32_t j, std::uint32_t triID,
                 std::uint32_t local, CIsomap::CEdgeWalk::CCandidate& candidate)
{
  int slot = 0, ci = 0, cj = 0;
  if (facts) {
    if (!includeFillIn && facts->fillIn[local])
      return false;
    slot = SlotOf(facts->edges[local], fans.edge[k]);
    ci = SlotOf(out.corners[local], i);
    cj = SlotOf(out.corners[local], j);
  } else {
    const CTriUV& tri = island.GetMeshUV().GetTri(triID);
    if (!includeFillIn && tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      return false;
    slot = tri.GetEdgeCtdID(fans.edge[k]);
    ci = tri.VertLocID(fans.global[i]);
    cj = tri.VertLocID(fans.Other(k));
  }
  if (slot < 0)
    return false;
  candidate = CIsomap::CEdgeWalk::CCandidate{local, std::uint8_t(ci), std::uint8_t(cj),
                                              std::uint8_t(unsigned(slot + 2) % 3)};
  return true;
}

// The fans' neighbours and candidates from the gathered edges, in fan order.
void WalkFans(const CSubMesh& island, bool includeFillIn, CFanEdges& fans, const CTriFacts* facts,
              CIsomap::CEdgeWalk& out)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const std::uint32_t vertsNB = island.GetVertsNB();
  out.vertBegin.assign(vertsNB + 1, 0);
  // Bounds: two neighbours per edge, two terms per triangle side.
  out.neighbours.reserve(2 * std::size_t(island.GetEdgesNB()));
  out.candidates.reserve(6 * std::size_t(island.GetTrisNB()));
  const CIslandLookup lookup(island);
  for (std::uint32_t v0 = 0; v0 < vertsNB; v0 += kFanChunkVerts) {
    const std::uint32_t v1 = std::min(vertsNB, v0 + kFanChunkVerts);
    fans.GatherChunk(mesh, v0, v1);
    const std::size_t last = fans.first + fans.other.size();
    // The lookups (and without facts the triangles' records) of the entries ahead.
    const auto ahead = [&](std::size_t k) {
      if (k + kAheadFlat >= last)
        return;
      Prefetch(&mesh.GetVertDoubleSubID(fans.Other(k + kAheadFlat)));
      for (const std::uint32_t triID : fans.Tris(k + kAheadFlat))
        if (triID != kNoID) {
          Prefetch(&mesh.GetTriDoubleSubID(triID));
          if (!facts)
            PrefetchTri(mesh.GetTri(triID));
        }
    };
    for (std::uint32_t i = v0; i < v1; ++i) {
      out.vertBegin[i] = std::uint32_t(out.neighbours.size());
      for (std::uint32_t k = fans.begin[i]; k < fans.end[i]; ++k) {
        ahead(k);
        std::uint32_t j = kNoID;
        if (!lookup.Vert(fans.Other(k), j))
          continue;
        const auto begin = std::uint32_t(out.candidates.size());
        for (const std::uint32_t triID : fans.Tris(k)) {
          std::uint32_t local = kNoID;
          CIsomap::CEdgeWalk::CCandidate candidate{};
          if (triID != kNoID && lookup.Tri(triID, local) &&
              CandidateOf(island, fans, facts, out, includeFillIn, k, i, j, triID, local, candidate))
            out.candidates.push_back(candidate);
        }
        out.neighbours.push_back(CIsomap::CEdgeWalk::CNeighbour{j, begin, std::uint32_t(out.candidates.size())});
      }
    }
  }
  out.vertBegin[vertsNB] = std::uint32_t(out.neighbours.size());
}

}

CIsomap::CEdgeWalk CIsomap::WalkEdgeTerms(const CSubMesh& island, double minAngle, bool includeFillIn,
                                          bool withCorners)
{
  // Everything here reads the mesh records, so it runs on this thread only.
  CEdgeWalk out;
  out.minAngle = minAngle;
  // With corners, each vertex's record is read once, in the fans' first list, for its position
  // and UVW too; the triangles' walk then reads only their own records.
  std::vector<CVector3> uvws;
  CFanEdges fans(island, withCorners ? &out.positions : nullptr, withCorners ? &uvws : nullptr);
  CTriFacts facts;
  WalkTriangles(island, out, withCorners ? &facts : nullptr, uvws);
  WalkFans(island, includeFillIn, fans, withCorners ? &facts : nullptr, out);
  return out;
}

namespace {

// The three corner terms of every island triangle, computed once: slot k holds the term of the
// angle at corner k (the weight of the edge opposite it), valid bit k whether it counts.
struct CCornerTerms
{
  std::vector<std::array<double, 3>> cot;
  std::vector<std::uint8_t> valid;

  bool Counts(const CIsomap::CEdgeWalk::CCandidate& candidate) const
  {
    return (valid[candidate.tri] & (1u << candidate.corner)) != 0;
  }
};

// Each triangle's on its own: on the workers (the angles' arc cosines and tangents are most of a
// large island's terms).
CCornerTerms CornerTermsOf(const CIsomap::CEdgeWalk& walk)
{
  const auto trisNB = std::uint32_t(walk.TrisNB());
  CCornerTerms corners{std::vector<std::array<double, 3>>(trisNB), std::vector<std::uint8_t>(trisNB, 0)};
  NParallel::For(trisNB, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      const CVector3& p0 = walk.Corner(t, 0);
      const CVector3& p1 = walk.Corner(t, 1);
      const CVector3& p2 = walk.Corner(t, 2);
      for (unsigned int k = 0; k < 3; ++k)
        if (EdgeWeightTerm(CTriUV::Angles(p0, p1, p2, k), walk.minAngle, corners.cot[t][k]))
          corners.valid[t] |= std::uint8_t(1u << k);
    }
  });
  return corners;
}

// Where each vertex's terms start: where the vertices before it end theirs, counted side by side.
std::vector<std::uint32_t> TermBegins(const CIsomap::CEdgeWalk& walk, const CCornerTerms& corners)
{
  const auto vertsNB = std::uint32_t(walk.vertBegin.size() - 1);
  std::vector<std::uint32_t> termBegin(vertsNB + 1, 0);
  NParallel::For(vertsNB, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      std::uint32_t n = 0;
      for (std::uint32_t k = walk.vertBegin[i]; k < walk.vertBegin[i + 1]; ++k) {
        const CIsomap::CEdgeWalk::CNeighbour& from = walk.neighbours[k];
        n += std::uint32_t(std::count_if(walk.candidates.begin() + from.begin, walk.candidates.begin() + from.end,
                                         [&corners](const auto& candidate) { return corners.Counts(candidate); }));
      }
      termBegin[i + 1] = n;
    }
  });
  for (std::uint32_t i = 0; i < vertsNB; ++i)
    termBegin[i + 1] += termBegin[i];
  return termBegin;
}

// Vertex i's neighbours, terms and diagonal, from termBegin[i] in the walk's order.
void FillVertexTerms(const CIsomap::CEdgeWalk& walk, const CCornerTerms& corners, std::uint32_t i,
                     std::uint32_t term, CIsomap::CEdgeTerms& out)
{
  bool anyTerm = false;
  double diagonal = 0.0;
  for (std::uint32_t k = walk.vertBegin[i]; k < walk.vertBegin[i + 1]; ++k) {
    const CIsomap::CEdgeWalk::CNeighbour& from = walk.neighbours[k];
    CIsomap::CEdgeTerms::CNeighbour& neighbour = out.neighbours[k];
    neighbour = CIsomap::CEdgeTerms::CNeighbour{from.j, 0.0, term, term};
    for (std::uint32_t c = from.begin; c < from.end; ++c) {
      const CIsomap::CEdgeWalk::CCandidate& candidate = walk.candidates[c];
      if (!corners.Counts(candidate))
        continue;
      anyTerm = true;
      const double w = corners.cot[candidate.tri][candidate.corner];
      out.terms[term++] = CIsomap::CEdgeTerms::CTerm{candidate.tri, candidate.ci, candidate.cj, w};
      neighbour.w += w;
      neighbour.termEnd = term;
    }
    diagonal += neighbour.w;
  }
  out.diag[i] = anyTerm ? diagonal : 1.0;
}

}  // namespace

CIsomap::CEdgeTerms CIsomap::EdgeTermsOf(const CEdgeWalk& walk)
{
  const auto vertsNB = std::uint32_t(walk.vertBegin.size() - 1);
  const CCornerTerms corners = CornerTermsOf(walk);
  // One neighbour per neighbour of the walk; every vertex fills its own ranges.
  const std::vector<std::uint32_t> termBegin = TermBegins(walk, corners);
  CEdgeTerms out;
  out.vertBegin = walk.vertBegin;
  out.diag.resize(vertsNB);
  out.neighbours.resize(walk.neighbours.size());
  out.terms.resize(termBegin[vertsNB]);
  NParallel::For(vertsNB, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      FillVertexTerms(walk, corners, std::uint32_t(i), termBegin[i], out);
  });
  return out;
}

void CIsomap::AssembleK(const CEdgeTerms& terms, CSMatrix& K)
{
  const std::uint32_t vertsNB = std::uint32_t(terms.diag.size());
  K.SetSize(2 * vertsNB, 2 * vertsNB, 7);
  for (std::uint32_t i = 0; i < vertsNB; ++i) {
    for (std::uint32_t k = terms.vertBegin[i]; k < terms.vertBegin[i + 1]; ++k) {
      const CEdgeTerms::CNeighbour& neighbour = terms.neighbours[k];
      if (neighbour.w != 0.0) {
        K.Add(2 * i, 2 * neighbour.j, -neighbour.w);
        K.Add(2 * i + 1, 2 * neighbour.j + 1, -neighbour.w);
      }
    }
    K.Add(2 * i, 2 * i, terms.diag[i]);
    K.Add(2 * i + 1, 2 * i + 1, terms.diag[i]);
  }
}

void CIsomap::ComputeK(const CSubMesh& island, CSMatrix& K, double minAngle, bool includeFillIn)
{
  AssembleK(BuildEdgeTerms(island, minAngle, includeFillIn), K);
}

void CIsomap::AssembleSM(const CEdgeTerms& terms, const std::vector<CMatrix2>& targets,
                         const std::vector<CGeoTri2>& frames, CFVector& b, double scale)
{
  const std::size_t vertsNB = terms.diag.size();
  // Every entry is written below: no zero fill first (on a million triangles a serial pass of its
  // own). The sums start at 0 and take the neighbours in the same order as ever.
  b.resize(2 * vertsNB);
  NParallel::For(vertsNB, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      double bu = 0.0, bv = 0.0;
      for (std::uint32_t k = terms.vertBegin[i]; k < terms.vertBegin[i + 1]; ++k) {
        const CEdgeTerms::CNeighbour& neighbour = terms.neighbours[k];
        CVector2 contribution(0.0, 0.0);
        for (std::uint32_t m = neighbour.termBegin; m < neighbour.termEnd; ++m) {
          const CEdgeTerms::CTerm& term = terms.terms[m];
          const CGeoTri2& frame = frames[term.tri];
          contribution = contribution + (targets[term.tri] * (frame.x[term.ci] - frame.x[term.cj])) * term.w;
        }
        bu += scale * contribution.x;
        bv += scale * contribution.y;
      }
      b[2 * i] = bu;
      b[2 * i + 1] = bv;
    }
  });
}

void CIsomap::ComputeSM(const CSubMesh& island, const std::vector<CMatrix2>& targets,
                        const std::vector<CGeoTri2>& frames, CFVector& b, double minAngle, double scale,
                        bool includeFillIn)
{
  AssembleSM(BuildEdgeTerms(island, minAngle, includeFillIn), targets, frames, b, scale);
}

double CIsomap::ComputeE(const CSubMesh& island, const std::vector<CMatrix2>& targets,
                         const std::vector<CGeoTri2>& frames, double minAngle, double scale, const CFVector& x)
{
  const CCorners corners = TriCorners(island);
  double energy = 0.0;
  for (std::uint32_t t = 0; t < corners.size(); ++t) {
    const CTriUV& tri = island.GetTri(t);
    for (unsigned int k = 0; k < 3; ++k) {
      double w = 0.0;
      if (!EdgeWeightTerm(tri.Angles(k, true), minAngle, w))
        continue;
      const unsigned int a = (k + 1) % 3;
      const unsigned int c = (k + 2) % 3;
      const CVector2 uvEdge = Point(x, corners[t][a]) - Point(x, corners[t][c]);
      const CVector2 misfit = uvEdge - (targets[t] * (frames[t].x[a] - frames[t].x[c])) * scale;
      energy += w * (misfit.x * misfit.x + misfit.y * misfit.y);
    }
  }
  return energy;
}

double CIsomap::ComputeArea(const CSubMesh& island, const CFVector& x)
{
  return ComputeArea(TriCorners(island), x);
}

double CIsomap::ComputeArea(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x)
{
  double area = 0.0;
  for (const auto& c : corners) {
    const CVector2 p0 = Point(x, c[0]);
    area += 0.5 * std::fabs((Point(x, c[1]) - p0).Cross(Point(x, c[2]) - p0));
  }
  return area;
}

double CIsomap::ComputeAreaInBlocks(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x)
{
  const std::size_t blocks = (corners.size() + kAreaBlock - 1) / kAreaBlock;
  if (blocks <= 1)
    return ComputeArea(corners, x);
  std::vector<double> partial(blocks, 0.0);
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      double area = 0.0;
      const std::size_t last = std::min(corners.size(), (block + 1) * kAreaBlock);
      for (std::size_t t = block * kAreaBlock; t < last; ++t) {
        const auto& c = corners[t];
        const CVector2 p0 = Point(x, c[0]);
        area += 0.5 * std::fabs((Point(x, c[1]) - p0).Cross(Point(x, c[2]) - p0));
      }
      partial[block] = area;
    }
  });
  double area = 0.0;
  for (const double part : partial)
    area += part;
  return area;
}

CFVector CIsomap::ComputeAreaGrad(const CSubMesh& island, const CFVector& x)
{
  CFVector grad;
  ComputeAreaGrad(TriCorners(island), island.GetVertsNB(), x, grad);
  return grad;
}

void CIsomap::ComputeAreaGrad(const std::vector<std::array<std::uint32_t, 3>>& corners, std::uint32_t vertsNB,
                              const CFVector& x, CFVector& grad)
{
  grad.SetSize(2 * std::size_t(vertsNB));
  for (const auto& c : corners) {
    const double x0 = x[2 * c[0]], y0 = x[2 * c[0] + 1];
    const double x1 = x[2 * c[1]], y1 = x[2 * c[1] + 1];
    const double x2 = x[2 * c[2]], y2 = x[2 * c[2] + 1];
    const double d = 0.5 * (x0 * (y2 - y1) + x1 * (y0 - y2) + x2 * (y1 - y0));
    // d > 0 is a clockwise triangle; a triangle of zero area counts as counterclockwise.
    const double sigma = d > 0.0 ? 1.0 : -1.0;
    grad[2 * c[0]] += 0.5 * (y2 - y1) * sigma;
    grad[2 * c[0] + 1] += 0.5 * (x1 - x2) * sigma;
    grad[2 * c[1]] += 0.5 * (y0 - y2) * sigma;
    grad[2 * c[1] + 1] += 0.5 * (x2 - x0) * sigma;
    grad[2 * c[2]] += 0.5 * (y1 - y0) * sigma;
    grad[2 * c[2] + 1] += 0.5 * (x0 - x1) * sigma;
  }
}

void CIsomap::ComputeLs(const std::vector<std::array<std::uint32_t, 3>>& corners, const CFVector& x,
                        std::vector<CMatrix2>& targets, const std::vector<CGeoTri2>& frames, double mix, double scale,
                        double& area)
{
  // Enough blocks to share among the threads: the targets' walk follows them and sums each one's
  // area as ComputeAreaInBlocks does. Fewer: that sum in a pass of its own.
  const std::size_t trisNB = corners.size();
  const std::size_t blocks = (trisNB + kAreaBlock - 1) / kAreaBlock;
  if (blocks < 8) {
    ComputeLs(corners, x, targets, frames, mix, scale);
    area = ComputeAreaInBlocks(corners, x);
    return;
  }
  targets.resize(trisNB);
  std::vector<double> partial(blocks, 0.0);
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      double sum = 0.0;
      const std::size_t last = std::min(trisNB, (block + 1) * kAreaBlock);
      for (std::size_t t = block * kAreaBlock; t < last; ++t) {
        const auto& c = corners[t];
        const CVector2 p0 = Point(x, c[0]), p1 = Point(x, c[1]), p2 = Point(x, c[2]);
        targets[t] = Target(frames[t], p0, p1, p2, mix, scale);
        sum += 0.5 * std::fabs((p1 - p0).Cross(p2 - p0));
      }
      partial[block] = sum;
    }
  });
  area = 0.0;
  for (const double part : partial)
    area += part;
}

CIsomap::CCornerIncidence CIsomap::CornerIncidence(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                                   std::uint32_t vertsNB)
{
  CCornerIncidence incidence;
  incidence.vertBegin.assign(std::size_t(vertsNB) + 1, 0);
  for (const auto& c : corners)
    for (const std::uint32_t v : c)
      ++incidence.vertBegin[std::size_t(v) + 1];
  for (std::uint32_t v = 0; v < vertsNB; ++v)
    incidence.vertBegin[v + 1] += incidence.vertBegin[v];
  incidence.corners.resize(incidence.vertBegin[vertsNB]);
  std::vector<std::uint32_t> fill(incidence.vertBegin.begin(), incidence.vertBegin.end() - 1);
  for (std::size_t t = 0; t < corners.size(); ++t)
    for (std::uint32_t k = 0; k < 3; ++k)
      incidence.corners[fill[corners[t][k]]++] = std::uint32_t(3 * t + k);
  return incidence;
}

void CIsomap::ComputeAreaGrad(const std::vector<std::array<std::uint32_t, 3>>& corners,
                              const CCornerIncidence& incidence, const CFVector& x, CFVector& grad)
{
  const std::size_t vertsNB = incidence.vertBegin.size() - 1;
  grad.SetSize(2 * vertsNB);
  NParallel::For(vertsNB, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      double gu = 0.0, gv = 0.0;
      for (std::uint32_t m = incidence.vertBegin[v]; m < incidence.vertBegin[v + 1]; ++m) {
        const auto& c = corners[incidence.corners[m] / 3];
        const double x0 = x[2 * c[0]], y0 = x[2 * c[0] + 1];
        const double x1 = x[2 * c[1]], y1 = x[2 * c[1] + 1];
        const double x2 = x[2 * c[2]], y2 = x[2 * c[2] + 1];
        const double d = 0.5 * (x0 * (y2 - y1) + x1 * (y0 - y2) + x2 * (y1 - y0));
        const double sigma = d > 0.0 ? 1.0 : -1.0;
        // The walk's terms of this corner's slot.
        switch (incidence.corners[m] % 3) {
        case 0:
          gu += 0.5 * (y2 - y1) * sigma;
          gv += 0.5 * (x1 - x2) * sigma;
          break;
        case 1:
          gu += 0.5 * (y0 - y2) * sigma;
          gv += 0.5 * (x2 - x0) * sigma;
          break;
        default:
          gu += 0.5 * (y1 - y0) * sigma;
          gv += 0.5 * (x0 - x1) * sigma;
          break;
        }
      }
      grad[2 * v] = gu;
      grad[2 * v + 1] = gv;
    }
  });
}

bool CIsomap::CL2Sum::Add(const CVector3& q1, const CVector3& q2, const CVector3& q3, const CVector2& p1,
                          const CVector2& p2, const CVector2& p3)
{
  const double a3 = 0.5 * (q2 - q1).Cross(q3 - q1).Norm();
  const double twiceUV = std::fabs((p2 - p1).Cross(p3 - p1));
  area3D += a3;
  areaUV += 0.5 * twiceUV;
  if (a3 <= 0.0)
    return true;
  if (twiceUV <= 0.0)
    return false;
  const CVector3 Ss = (q1 * (p2.y - p3.y) + q2 * (p3.y - p1.y) + q3 * (p1.y - p2.y)) * (1.0 / twiceUV);
  const CVector3 St = (q1 * (p3.x - p2.x) + q2 * (p1.x - p3.x) + q3 * (p2.x - p1.x)) * (1.0 / twiceUV);
  sum += 0.5 * (Ss.Dot(Ss) + St.Dot(St)) * a3;
  return true;
}

double CIsomap::CL2Sum::Value() const
{
  if (area3D <= 0.0)
    return 0.0;
  return std::sqrt(sum / area3D) * std::sqrt(areaUV / area3D);
}

double CIsomap::L2Stretch(const CSubMesh& island, const CFVector& x)
{
  const CCorners corners = TriCorners(island);
  CL2Sum l2;
  for (std::uint32_t t = 0; t < corners.size(); ++t) {
    const CTriUV& tri = island.GetTri(t);
    if (!l2.Add(tri.GetVert(0).Get3D(), tri.GetVert(1).Get3D(), tri.GetVert(2).Get3D(), Point(x, corners[t][0]),
                Point(x, corners[t][1]), Point(x, corners[t][2])))
      return std::numeric_limits<double>::infinity();
  }
  return l2.Value();
}

double CIsomap::L2Stretch(std::span<const std::array<std::uint32_t, 3>> corners, std::span<const CVector3> points3D,
                          const CFVector& x)
{
  CL2Sum l2;
  for (const std::array<std::uint32_t, 3>& tri : corners)
    if (!l2.Add(points3D[tri[0]], points3D[tri[1]], points3D[tri[2]], Point(x, tri[0]), Point(x, tri[1]),
                Point(x, tri[2])))
      return std::numeric_limits<double>::infinity();
  return l2.Value();
}

double CIsomap::L2Stretch(std::span<const std::array<std::uint32_t, 3>> corners, std::span<const CGeoTri2> frames,
                          const CFVector& x)
{
  CL2Sum l2;
  const std::size_t count = std::min(corners.size(), frames.size());
  for (std::size_t t = 0; t < count; ++t) {
    const CGeoTri2& f = frames[t];
    const std::array<std::uint32_t, 3>& tri = corners[t];
    if (!l2.Add(CVector3(f.x[0].x, f.x[0].y, 0.0), CVector3(f.x[1].x, f.x[1].y, 0.0), CVector3(f.x[2].x, f.x[2].y, 0.0),
                Point(x, tri[0]), Point(x, tri[1]), Point(x, tri[2])))
      return std::numeric_limits<double>::infinity();
  }
  return l2.Value();
}

double CIsomap::MeanSingularRatio(const CSubMesh& island, const CFVector& x)
{
  const CCorners corners = TriCorners(island);
  std::vector<CGeoTri2> frames;
  ComputeXs(island, frames, true, false);
  double sum = 0.0, area3D = 0.0;
  for (std::uint32_t t = 0; t < corners.size(); ++t) {
    const CGeoTri2& f = frames[t];
    const double a3 = 0.5 * f.x[1].x * f.x[2].y;
    if (!(a3 > kZero))
      continue;
    const CMatrix2 restInverse(1.0 / f.x[1].x, -f.x[2].x / (f.x[1].x * f.x[2].y), 0.0, 1.0 / f.x[2].y);
    const CVector2 p0 = Point(x, corners[t][0]);
    const CMatrix2 J = CMatrix2(Point(x, corners[t][1]) - p0, Point(x, corners[t][2]) - p0) * restInverse;
    const double e = 0.5 * (J(0, 0) + J(1, 1)), fa = 0.5 * (J(0, 0) - J(1, 1));
    const double g = 0.5 * (J(1, 0) + J(0, 1)), h = 0.5 * (J(1, 0) - J(0, 1));
    const double q = std::sqrt(e * e + h * h), r = std::sqrt(fa * fa + g * g);
    const double smallest = std::fabs(q - r);
    if (!(smallest > 0.0))
      return std::numeric_limits<double>::infinity();
    sum += (q + r) / smallest * a3;
    area3D += a3;
  }
  return area3D > 0.0 ? sum / area3D : 1.0;
}

unsigned int CIsomap::FlippedNB(const CSubMesh& island, const CFVector& x)
{
  return FlippedNB(TriCorners(island), x);
}

unsigned int CIsomap::FlippedNB(std::span<const std::array<std::uint32_t, 3>> corners, const CFVector& x)
{
  unsigned int flipped = 0;
  for (const auto& c : corners) {
    const CVector2 a = Point(x, c[0]), b = Point(x, c[1]), d = Point(x, c[2]);
    if ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y) < 0.0)
      ++flipped;
  }
  return flipped;
}

CFVector CIsomap::GetPositions(const CSubMesh& island)
{
  CFVector x(2 * std::size_t(island.GetVertsNB()));
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    x[2 * v] = island.GetVert(v).x();
    x[2 * v + 1] = island.GetVert(v).y();
  }
  return x;
}

}
