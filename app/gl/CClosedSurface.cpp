#include "app/gl/CClosedSurface.h"

#include "app/gl/CDisplayMesh.h"
#include "lib/core/CBigArrayAllocator.h"
#include "lib/core/NHeap.h"
#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace {

using NJIX::NJIXTools::MixBits;

constexpr unsigned kFacesList = 1;

// The check's tables run to tens of megabytes at a million triangles: mapped on their own, they
// are given back whole when it ends instead of staying with its thread's heap.
template <class T>
using CBigVector = std::vector<T, NJIX::CBigArrayAllocator<T>>;

std::uint32_t Bits(float f)
{
  // 0 and -0 are one position.
  if (f == 0.0f)
    f = 0.0f;
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

std::size_t Capacity(std::size_t n)
{
  std::size_t capacity = 64;
  while (capacity < 2 * n)
    capacity *= 2;
  return capacity;
}

// The positions of a list of triangles: `points` x, y, z, and the point of each corner
// (cornerPoint(k)); a corner naming no point is at the origin.
template <class CornerPoint>
struct SCorners {
  const float* points;
  std::size_t pointsNB;
  std::size_t triangles;
  CornerPoint cornerPoint;
  const float* At(std::size_t corner) const
  {
    static const float origin[3] = {0.0f, 0.0f, 0.0f};
    const std::size_t point = cornerPoint(corner);
    return point < pointsNB ? points + 3 * point : origin;
  }
};

// Dense ids of the corners' positions (bit for bit), in the order they are first met; each
// point is looked up once.
template <class Corners>
bool PositionIds(const Corners& in, CBigVector<std::uint32_t>& ids)
{
  constexpr std::uint32_t kNone = ~std::uint32_t(0);
  const std::size_t corners = 3 * in.triangles;
  // The points named and the origin.
  CBigVector<std::uint32_t> pointIds(in.pointsNB + 1, kNone);
  CBigVector<std::uint32_t> slots(Capacity(std::min(corners, in.pointsNB + 1)), 0); // a point + 1; 0 empty
  const std::size_t mask = slots.size() - 1;
  const auto position = [&](std::size_t point) {
    static const float origin[3] = {0.0f, 0.0f, 0.0f};
    return point < in.pointsNB ? in.points + 3 * point : origin;
  };
  std::uint32_t next = 0;
  ids.resize(corners);
  for (std::size_t c = 0; c < corners; ++c) {
    const std::size_t point = std::min(in.cornerPoint(c), in.pointsNB);
    if (pointIds[point] != kNone) {
      ids[c] = pointIds[point];
      continue;
    }
    const float* q = position(point);
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]))
      return false;
    const std::uint64_t key = (std::uint64_t(Bits(q[0])) << 32 | Bits(q[1])) ^ MixBits(Bits(q[2]));
    for (std::size_t at = MixBits(key) & mask;; at = (at + 1) & mask) {
      if (slots[at] == 0) {
        slots[at] = std::uint32_t(point + 1);
        pointIds[point] = next++;
        break;
      }
      const float* r = position(slots[at] - 1);
      if (Bits(r[0]) == Bits(q[0]) && Bits(r[1]) == Bits(q[1]) && Bits(r[2]) == Bits(q[2])) {
        pointIds[point] = pointIds[slots[at] - 1];
        break;
      }
    }
    ids[c] = pointIds[point];
  }
  return true;
}

// Directed edges between position ids: each met once, and each met the other way too. Each edge
// is listed at its lower end as its other end and its way; sorted, every end must then come twice,
// once each way. A fifth of the memory of a table of edges.
bool EveryEdgeTwiceOnceEachWay(const CBigVector<std::uint32_t>& ids, std::uint32_t positions)
{
  const std::size_t corners = ids.size();
  CBigVector<std::uint32_t> first(std::size_t(positions) + 1, 0);
  for (std::size_t t = 0; 3 * t < corners; ++t)
    for (unsigned k = 0; k < 3; ++k) {
      const std::uint32_t a = ids[3 * t + k], b = ids[3 * t + (k + 1) % 3];
      if (a == b)
        return false;
      ++first[std::min(a, b) + 1];
    }
  for (std::size_t p = 0; p < positions; ++p)
    first[p + 1] += first[p];
  CBigVector<std::uint32_t> ends(corners);
  {
    CBigVector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t t = 0; 3 * t < corners; ++t)
      for (unsigned k = 0; k < 3; ++k) {
        const std::uint32_t a = ids[3 * t + k], b = ids[3 * t + (k + 1) % 3];
        ends[next[std::min(a, b)]++] = std::max(a, b) << 1 | (a < b ? 0u : 1u);
      }
  }
  for (std::size_t p = 0; p < positions; ++p) {
    std::uint32_t* begin = ends.data() + first[p];
    std::uint32_t* end = ends.data() + first[p + 1];
    std::sort(begin, end);
    if ((end - begin) % 2 != 0)
      return false;
    for (const std::uint32_t* e = begin; e < end; e += 2)
      if ((e[0] & 1u) != 0 || e[1] != (e[0] | 1u) || (e + 2 < end && e[2] <= e[1]))
        return false;
  }
  return true;
}

// The same with a table of edges, for ids too many to list so.
bool EveryEdgeTwiceOnceEachWayInATable(const CBigVector<std::uint32_t>& ids)
{
  constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
  CBigVector<std::uint64_t> slots(Capacity(ids.size()), kEmpty);
  const std::size_t mask = slots.size() - 1;
  const auto find = [&](std::uint64_t key) {
    std::size_t at = MixBits(key) & mask;
    while (slots[at] != kEmpty && slots[at] != key)
      at = (at + 1) & mask;
    return at;
  };
  for (std::size_t t = 0; 3 * t < ids.size(); ++t)
    for (unsigned k = 0; k < 3; ++k) {
      const std::uint32_t a = ids[3 * t + k], b = ids[3 * t + (k + 1) % 3];
      if (a == b)
        return false;
      const std::uint64_t key = std::uint64_t(a) << 32 | b;
      const std::size_t at = find(key);
      if (slots[at] == key)
        return false;
      slots[at] = key;
    }
  for (const std::uint64_t key : slots)
    if (key != kEmpty && slots[find(key << 32 | key >> 32)] == kEmpty)
      return false;
  return true;
}

}

namespace {

template <class Corners>
CClosedSurface::EFacing FacingOf(const Corners& in)
{
  const std::size_t triangles = in.triangles;
  if (triangles == 0 || 3 * triangles > std::numeric_limits<std::uint32_t>::max() - 1)
    return CClosedSurface::OPEN;
  CBigVector<std::uint32_t> ids;
  if (!PositionIds(in, ids))
    return CClosedSurface::OPEN;
  const std::uint32_t positions = ids.empty() ? 0u : *std::max_element(ids.begin(), ids.end()) + 1;
  if (positions < (std::uint32_t(1) << 31) ? !EveryEdgeTwiceOnceEachWay(ids, positions)
                                           : !EveryEdgeTwiceOnceEachWayInATable(ids))
    return CClosedSurface::OPEN;
  // The enclosed volume's sign says which way the triangles turn; a surface enclosing nothing (a
  // sheet drawn from both sides) faces neither way.
  double volume = 0.0, scale = 0.0;
  for (std::size_t t = 0; t < triangles; ++t) {
    const float* a = in.At(3 * t);
    const float* b = in.At(3 * t + 1);
    const float* c = in.At(3 * t + 2);
    volume += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
              double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    for (const float* p : {a, b, c})
      for (unsigned k = 0; k < 3; ++k)
        scale = std::max(scale, std::fabs(double(p[k])));
  }
  if (!(std::fabs(volume) > 1e-9 * scale * scale * scale))
    return CClosedSurface::OPEN;
  return volume > 0.0 ? CClosedSurface::OUTWARD : CClosedSurface::INWARD;
}

}

CClosedSurface::EFacing CClosedSurface::Facing(const std::vector<STriangles>& parts)
{
  std::size_t triangles = 0;
  for (const STriangles& part : parts)
    triangles += part.count;
  if (triangles == 0 || 3 * triangles > std::numeric_limits<std::uint32_t>::max() - 1)
    return OPEN;
  // One array of every corner, so that ids span the islands.
  std::vector<float> joined;
  if (parts.size() > 1) {
    joined.reserve(9 * triangles);
    for (const STriangles& part : parts)
      joined.insert(joined.end(), part.corners, part.corners + 9 * part.count);
  }
  const float* corners = parts.size() > 1 ? joined.data() : parts[0].corners;
  const auto self = [](std::size_t k) { return k; };
  return FacingOf(SCorners<decltype(self)>{corners, 3 * triangles, triangles, self});
}

CClosedSurface::~CClosedSurface()
{
  Wait();
}

void CClosedSurface::Wait()
{
  if (m_job.valid())
    m_job.wait();
}

CClosedSurface::SResult CClosedSurface::Check(std::vector<SHeldFaces> parts)
{
  // Once the check is over: its tables, and what a new mesh's first paints freed after the hand-back
  // at the end of its display build, leave free pages in the heaps that the allocator keeps
  // unless asked (some 70 MB at a million triangles).
  struct SHandBack {
    ~SHandBack() { NJIX::NHeap::ReturnFreed(); }
  } handBack;
  SResult result;
  std::size_t triangles = 0;
  for (const SHeldFaces& part : parts)
    triangles += part.count;
  if (triangles == 0 || 3 * triangles > std::numeric_limits<std::uint32_t>::max() - 1)
    return result;
  const auto withCorners = [&](const auto& in) {
    result.facing = FacingOf(in);
    if (result.facing == OPEN)
      return;
    result.box = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                  -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    for (std::size_t k = 0; k < 3 * triangles; ++k) {
      const float* p = in.At(k);
      for (unsigned axis = 0; axis < 3; ++axis) {
        result.box[axis] = std::min(result.box[axis], double(p[axis]));
        result.box[3 + axis] = std::max(result.box[3 + axis], double(p[axis]));
      }
    }
  };
  static const CVBO<float> none;
  if (parts.size() == 1) {
    // One list: its own arrays, read where they are.
    const CVBO<float>& xyz = parts[0].xyz ? *parts[0].xyz : none;
    const CVBO<unsigned>* indices = parts[0].indices && !parts[0].indices->empty() ? parts[0].indices.get() : nullptr;
    const auto point = [indices](std::size_t k) { return indices ? std::size_t((*indices)[unsigned(k)]) : k; };
    withCorners(SCorners<decltype(point)>{xyz.data(), xyz.size() / 3, triangles, point});
    return result;
  }
  // Several: their points joined, so that ids span the islands, and each corner's point.
  std::size_t pointsNB = 0;
  for (const SHeldFaces& part : parts)
    pointsNB += part.xyz ? part.xyz->size() / 3 : 0;
  CBigVector<float> points;
  points.reserve(3 * pointsNB);
  CBigVector<std::uint32_t> cornerPoints;
  cornerPoints.reserve(3 * triangles);
  for (const SHeldFaces& part : parts) {
    const CVBO<float>& xyz = part.xyz ? *part.xyz : none;
    const std::size_t first = points.size() / 3, own = xyz.size() / 3;
    points.insert(points.end(), xyz.data(), xyz.data() + 3 * own);
    const bool indexed = part.indices && !part.indices->empty();
    for (std::size_t k = 0; k < 3 * part.count; ++k) {
      const std::size_t v = indexed ? (*part.indices)[unsigned(k)] : k;
      // A corner naming none of its list's points is at the origin, as drawn from nothing.
      cornerPoints.push_back(std::uint32_t(v < own ? first + v : pointsNB));
    }
  }
  const auto point = [&cornerPoints](std::size_t k) { return std::size_t(cornerPoints[k]); };
  withCorners(SCorners<decltype(point)>{points.data(), pointsNB, triangles, point});
  return result;
}

CClosedSurface::EFacing CClosedSurface::Update(const CDisplayMesh& mesh)
{
  const unsigned islands = mesh.GetSubMeshNB();
  SSource source;
  // Each island's position and index revisions.
  source.revisions.resize(2 * std::size_t(islands));
  source.counts.resize(islands);
  source.least = leastTriangles;
  std::size_t total = 0;
  for (unsigned i = 0; i < islands; ++i) {
    const CDispPrimSet& faces = mesh.GetSubMesh(i).GetList(kFacesList);
    source.revisions[2 * std::size_t(i)] = faces.GetXYZRevision();
    source.revisions[2 * std::size_t(i) + 1] = faces.GetIndicesRevision();
    const bool triangles = faces.GetPrimType() == CDispPrimSet::PRIM_TRIANGLES &&
                           (faces.IsIndexed() ? faces.GetIndices().size() == 3 * std::size_t(faces.GetPrimNB())
                                              : faces.GetXYZ().size() >= 9 * std::size_t(faces.GetPrimNB()));
    source.counts[i] = triangles ? faces.GetPrimNB() : 0;
    total += source.counts[i];
  }
  // A finished check is taken in; it answers only for the positions it was made from.
  if (m_job.valid() && m_job.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      m_result = m_job.get();
    } catch (const std::exception&) {
      // No memory for the check: both faces are drawn, as for an open surface.
      m_result = SResult();
    }
    m_source = m_running;
    m_known = true;
  }
  if (m_known && source == m_source)
    return m_result.facing;
  if (total < std::max<std::size_t>(1, leastTriangles)) {
    m_source = source;
    m_result = SResult();
    m_known = true;
    return OPEN;
  }
  // One check at a time: a newer one starts when the last is in.
  if (m_job.valid())
    return OPEN;
  ++m_checks;
  // The check reads the lists' own arrays; a list written meanwhile writes a copy of its own.
  std::vector<SHeldFaces> parts;
  for (unsigned i = 0; i < islands; ++i) {
    if (source.counts[i] == 0)
      continue;
    const CDispPrimSet& faces = mesh.GetSubMesh(i).GetList(kFacesList);
    parts.push_back({faces.HoldXYZ(), faces.IsIndexed() ? faces.HoldIndices() : nullptr, source.counts[i]});
  }
  m_running = source;
  m_job = std::async(std::launch::async, &CClosedSurface::Check, std::move(parts));
  return OPEN;
}
