#include "app/gl/CClosedSurface.h"

#include "app/gl/CDisplayMesh.h"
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

// Dense ids of the corners' positions (bit for bit), in the order they are first met.
bool PositionIds(const float* p, std::size_t corners, std::vector<std::uint32_t>& ids)
{
  std::vector<std::uint32_t> slots(Capacity(corners), 0); // a corner + 1; 0 empty
  const std::size_t mask = slots.size() - 1;
  std::vector<std::uint32_t> firstOfId;
  ids.resize(corners);
  for (std::size_t c = 0; c < corners; ++c) {
    const float* q = p + 3 * c;
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]))
      return false;
    const std::uint64_t key = (std::uint64_t(Bits(q[0])) << 32 | Bits(q[1])) ^ MixBits(Bits(q[2]));
    for (std::size_t at = MixBits(key) & mask;; at = (at + 1) & mask) {
      if (slots[at] == 0) {
        slots[at] = std::uint32_t(c + 1);
        ids[c] = std::uint32_t(firstOfId.size());
        firstOfId.push_back(std::uint32_t(c));
        break;
      }
      const float* r = p + 3 * std::size_t(slots[at] - 1);
      if (Bits(r[0]) == Bits(q[0]) && Bits(r[1]) == Bits(q[1]) && Bits(r[2]) == Bits(q[2])) {
        ids[c] = ids[slots[at] - 1];
        break;
      }
    }
  }
  return true;
}

// Directed edges between position ids: each met once, and each met the other way too.
bool EveryEdgeTwiceOnceEachWay(const std::vector<std::uint32_t>& ids)
{
  constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
  std::vector<std::uint64_t> slots(Capacity(ids.size()), kEmpty);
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
  std::vector<std::uint32_t> ids;
  if (!PositionIds(corners, 3 * triangles, ids) || !EveryEdgeTwiceOnceEachWay(ids))
    return OPEN;
  // The enclosed volume's sign says which way the triangles turn; a surface enclosing nothing (a
  // sheet drawn from both sides) faces neither way.
  double volume = 0.0, scale = 0.0;
  for (std::size_t t = 0; t < triangles; ++t) {
    const float* a = &corners[9 * t];
    const float* b = a + 3;
    const float* c = a + 6;
    volume += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
              double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    for (unsigned k = 0; k < 9; ++k)
      scale = std::max(scale, std::fabs(double(a[k])));
  }
  if (!(std::fabs(volume) > 1e-9 * scale * scale * scale))
    return OPEN;
  return volume > 0.0 ? OUTWARD : INWARD;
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

CClosedSurface::SResult CClosedSurface::Check(std::vector<float> corners)
{
  SResult result;
  const std::size_t triangles = corners.size() / 9;
  result.facing = Facing({{corners.data(), triangles}});
  if (result.facing == OPEN)
    return result;
  result.box = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
  for (std::size_t k = 0; k < corners.size(); ++k) {
    result.box[k % 3] = std::min(result.box[k % 3], double(corners[k]));
    result.box[3 + k % 3] = std::max(result.box[3 + k % 3], double(corners[k]));
  }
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
  std::vector<float> corners;
  corners.reserve(9 * total);
  for (unsigned i = 0; i < islands; ++i) {
    const CDispPrimSet& faces = mesh.GetSubMesh(i).GetList(kFacesList);
    const CVBO<float>& p = faces.GetXYZ();
    if (!faces.IsIndexed()) {
      corners.insert(corners.end(), p.data(), p.data() + 9 * std::size_t(source.counts[i]));
      continue;
    }
    for (std::size_t k = 0; k < 3 * std::size_t(source.counts[i]); ++k) {
      const std::size_t v = faces.CornerVertex(k);
      const float none = 0.0f;
      for (unsigned axis = 0; axis < 3; ++axis)
        corners.push_back(3 * v + axis < p.size() ? p[unsigned(3 * v + axis)] : none);
    }
  }
  m_running = source;
  m_job = std::async(std::launch::async, &CClosedSurface::Check, std::move(corners));
  return OPEN;
}
