#include "app/gl/CFacesProxy.h"

#include "app/gl/CDisplayMesh.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using NJIX::NJIXTools::MixBits;

constexpr unsigned kFacesList = 1;
constexpr unsigned kMapColours = CDisplaySubMesh::COLOR_MAP;
// Cells per axis are kept below 2^21, so that a cell packs into one 63-bit key.
constexpr unsigned kAxisBits = 21;
constexpr std::uint64_t kAxisCells = (std::uint64_t(1) << kAxisBits) - 1;
constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
// Corners or triangles per job of the pool: fixed, so that the chunks are the same at any thread
// count.
constexpr std::size_t kChunk = 65536;

// Dense ids of 64-bit keys (never kEmpty) in the order they were first seen: open addressing,
// grown at half load.
class CKeyIds {
public:
  explicit CKeyIds(std::size_t expected)
  {
    std::size_t capacity = 64;
    while (capacity < 2 * expected)
      capacity *= 2;
    m_keys.assign(capacity, kEmpty);
    m_ids.assign(capacity, 0);
  }
  // The key's id, a new one when it was not seen; `added` says which.
  unsigned Id(std::uint64_t key, bool& added)
  {
    if (2 * (m_size + 1) > m_keys.size())
      Grow();
    const std::size_t mask = m_keys.size() - 1;
    for (std::size_t at = MixBits(key) & mask;; at = (at + 1) & mask) {
      if (m_keys[at] == key) {
        added = false;
        return m_ids[at];
      }
      if (m_keys[at] == kEmpty) {
        m_keys[at] = key;
        m_ids[at] = unsigned(m_size++);
        added = true;
        return m_ids[at];
      }
    }
  }
  std::size_t size() const { return m_size; }

private:
  void Grow()
  {
    std::vector<std::uint64_t> keys(2 * m_keys.size(), kEmpty);
    std::vector<unsigned> ids(keys.size(), 0);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
      if (m_keys[k] == kEmpty)
        continue;
      std::size_t at = MixBits(m_keys[k]) & mask;
      while (keys[at] != kEmpty)
        at = (at + 1) & mask;
      keys[at] = m_keys[k];
      ids[at] = m_ids[k];
    }
    m_keys.swap(keys);
    m_ids.swap(ids);
  }
  std::vector<std::uint64_t> m_keys;
  std::vector<unsigned> m_ids;
  std::size_t m_size = 0;
};

const CDispPrimSet& Faces(const CDisplayMesh& mesh, unsigned island)
{
  return mesh.GetSubMesh(island).GetList(kFacesList);
}

const CVBO<float>& Positions(const CDispPrimSet& faces, bool uv)
{
  return uv ? faces.GetUVW() : faces.GetXYZ();
}

// The faces a list can give: its triangles when it holds their positions.
unsigned TrianglesOf(const CDispPrimSet& faces, bool uv)
{
  if (faces.GetPrimType() != CDispPrimSet::PRIM_TRIANGLES)
    return 0;
  const unsigned n = faces.GetPrimNB();
  if (faces.IsIndexed())
    return faces.GetIndices().size() == 3 * std::size_t(n) ? n : 0;
  return Positions(faces, uv).size() >= 9 * std::size_t(n) ? n : 0;
}

// Revisions come from one rising counter: the later of the two moves whenever either does.
std::uint64_t PositionRevision(const CDispPrimSet& faces, bool uv)
{
  return std::max(uv ? faces.GetUVWRevision() : faces.GetXYZRevision(), faces.GetIndicesRevision());
}

// The position of corner c (corners 3t to 3t + 2 are triangle t's).
const float* CornerAt(const CDispPrimSet& faces, const CVBO<float>& p, std::size_t c)
{
  return p.data() + 3 * std::size_t(faces.CornerVertex(c));
}

NJIX::CVector3 Cross(const float* a, const float* b, const float* c)
{
  const NJIX::CVector3 u(b[0] - a[0], b[1] - a[1], b[2] - a[2]), v(c[0] - a[0], c[1] - a[1], c[2] - a[2]);
  return u.Cross(v);
}

// Triangle t's corner normals to `to` (nothing when the faces have none for it).
void CopyNormals(const CDispPrimSet& faces, unsigned t, CVBO<float>& to)
{
  const CVBO<float>& from = faces.GetNormals();
  std::size_t v[3];
  for (unsigned k = 0; k < 3; ++k) {
    // An indexed triangle's normal is its last corner's.
    v[k] = faces.IsIndexed() ? faces.TriangleVertex(t) : faces.CornerVertex(3 * std::size_t(t) + k);
    if (from.size() < 3 * (v[k] + 1))
      return;
  }
  for (unsigned k = 0; k < 3; ++k)
    for (unsigned axis = 0; axis < 3; ++axis)
      to.push_back(from[unsigned(3 * v[k] + axis)]);
}

}

std::size_t CFacesProxy::GetTrianglesNB() const
{
  std::size_t n = 0;
  for (const SIsland& island : m_islands)
    n += island.set.GetPrimNB();
  return n;
}

bool CFacesProxy::SameSource(const CDisplayMesh& mesh, bool uv) const
{
  if (uv != m_uv || targetTriangles != m_target || smallMeshShare != m_share || mesh.GetSubMeshNB() != m_islands.size())
    return false;
  for (unsigned i = 0; i < mesh.GetSubMeshNB(); ++i) {
    const CDispPrimSet& faces = Faces(mesh, i);
    if (PositionRevision(faces, uv) != m_islands[i].positions || TrianglesOf(faces, uv) != m_islands[i].count)
      return false;
  }
  return true;
}

bool CFacesProxy::Update(const CDisplayMesh& mesh, bool uv)
{
  if (!SameSource(mesh, uv)) {
    Build(mesh, uv);
    return m_built;
  }
  if (!m_built)
    return false;
  for (unsigned i = 0; i < mesh.GetSubMeshNB(); ++i)
    if (Faces(mesh, i).GetColourSetRevision(kMapColours) != m_islands[i].colours) {
      Recolour(mesh);
      break;
    }
  return true;
}

double CFacesProxy::CellSize(const CDisplayMesh& mesh, bool uv, std::size_t total, std::size_t target,
                             float low[3]) const
{
  // The cell: the mean edge (from a sample of triangles) grown so that the cells the surface
  // crosses hold about the aimed-at vertices (a surface mesh has about half as many vertices as
  // triangles, and cells of k edges hold about k^2 of them).
  double edgeSum = 0.0;
  std::size_t edges = 0;
  for (unsigned axis = 0; axis < 3; ++axis)
    low[axis] = std::numeric_limits<float>::max();
  for (unsigned i = 0; i < m_islands.size(); ++i) {
    const CDispPrimSet& faces = Faces(mesh, i);
    const CVBO<float>& p = Positions(faces, uv);
    const unsigned n = m_islands[i].count;
    const unsigned step = std::max(1u, unsigned(total / 8192));
    for (unsigned t = 0; t < n; t += step)
      for (unsigned k = 0; k < 3; ++k) {
        const float* a = CornerAt(faces, p, 3 * std::size_t(t) + k);
        const float* b = CornerAt(faces, p, 3 * std::size_t(t) + (k + 1) % 3);
        edgeSum += std::sqrt(double(a[0] - b[0]) * (a[0] - b[0]) + double(a[1] - b[1]) * (a[1] - b[1]) +
                             double(a[2] - b[2]) * (a[2] - b[2]));
        ++edges;
      }
    for (std::size_t c = 0; c < 3 * std::size_t(n); ++c) {
      const float* at = CornerAt(faces, p, c);
      for (unsigned axis = 0; axis < 3; ++axis)
        low[axis] = std::min(low[axis], at[axis]);
    }
  }
  const double meanEdge = edges > 0 ? edgeSum / double(edges) : 0.0;
  return meanEdge * std::sqrt(double(total) / double(target));
}

CFacesProxy::SCells CFacesProxy::NumberCorners(const CDisplayMesh& mesh, bool uv, double cell, const float low[3],
                                               std::size_t target) const
{
  const unsigned islands = unsigned(m_islands.size());
  SCells result;
  // Every corner's cell id, the cells numbered in the order the corners meet them. Chunks of a
  // fixed size number their own cells on the pool; the chunks' numbers then join in chunk order,
  // which numbers every cell as one pass over the corners would, at any thread count.
  std::vector<std::vector<unsigned>>& cornerCells = result.cornerCells;
  cornerCells.resize(islands);
  CKeyIds cells(target);
  std::vector<double> sums;
  std::vector<unsigned> counts;
  for (unsigned i = 0; i < islands; ++i) {
    const CDispPrimSet& faces = Faces(mesh, i);
    const CVBO<float>& p = Positions(faces, uv);
    const std::size_t corners = 3 * std::size_t(m_islands[i].count);
    const std::size_t chunks = (corners + kChunk - 1) / kChunk;
    struct SChunk {
      std::vector<std::uint64_t> keys; // the chunk's cells, first met first
      std::vector<double> sums;        // their corners' summed positions
      std::vector<unsigned> counts;
      std::vector<unsigned> global;    // their ids over the mesh
    };
    std::vector<SChunk> parts(chunks);
    std::vector<unsigned>& ids = cornerCells[i];
    ids.resize(corners);
    NJIX::NParallel::ForEach(chunks, [&](std::size_t chunk) {
      SChunk& part = parts[chunk];
      CKeyIds local(kChunk / 8);
      const std::size_t end = std::min(corners, (chunk + 1) * kChunk);
      for (std::size_t c = chunk * kChunk; c < end; ++c) {
        const float* corner = CornerAt(faces, p, c);
        std::uint64_t key = 0;
        for (unsigned axis = 0; axis < 3; ++axis) {
          const double at = std::floor((double(corner[axis]) - low[axis]) / cell);
          const std::uint64_t index = at > 0.0 ? std::min<std::uint64_t>(std::uint64_t(at), kAxisCells) : 0;
          key |= index << (kAxisBits * axis);
        }
        bool added = false;
        const unsigned id = local.Id(key, added);
        if (added) {
          part.keys.push_back(key);
          part.sums.resize(part.sums.size() + 3, 0.0);
          part.counts.push_back(0);
        }
        ids[c] = id;
        for (unsigned axis = 0; axis < 3; ++axis)
          part.sums[3 * std::size_t(id) + axis] += corner[axis];
        ++part.counts[id];
      }
    });
    for (SChunk& part : parts) {
      part.global.resize(part.keys.size());
      for (std::size_t k = 0; k < part.keys.size(); ++k) {
        bool added = false;
        const unsigned id = cells.Id(part.keys[k], added);
        if (added) {
          sums.resize(sums.size() + 3, 0.0);
          counts.push_back(0);
        }
        part.global[k] = id;
        for (unsigned axis = 0; axis < 3; ++axis)
          sums[3 * std::size_t(id) + axis] += part.sums[3 * k + axis];
        counts[id] += part.counts[k];
      }
    }
    NJIX::NParallel::ForEach(chunks, [&](std::size_t chunk) {
      const std::size_t end = std::min(corners, (chunk + 1) * kChunk);
      for (std::size_t c = chunk * kChunk; c < end; ++c)
        ids[c] = parts[chunk].global[ids[c]];
    });
  }
  std::vector<float>& centres = result.centres;
  centres.resize(sums.size());
  for (std::size_t id = 0; id < counts.size(); ++id)
    for (unsigned axis = 0; axis < 3; ++axis)
      centres[3 * id + axis] = float(sums[3 * id + axis] / double(counts[id]));
  return result;
}

void CFacesProxy::KeepTriangles(const CDisplayMesh& mesh, bool uv, const SCells& cells)
{
  const unsigned islands = unsigned(m_islands.size());
  const std::vector<float>& centres = cells.centres;
  // Each island's triangles between three different cells, once per set of cells: chunks of
  // triangles find theirs on the pool, then one pass in triangle order keeps the first of each set.
  const bool packable = centres.size() / 3 < (std::size_t(1) << kAxisBits);
  for (unsigned i = 0; i < islands; ++i) {
    SIsland& copy = m_islands[i];
    const CDispPrimSet& faces = Faces(mesh, i);
    const CVBO<float>& p = Positions(faces, uv);
    const std::vector<unsigned>& ids = cells.cornerCells[i];
    struct SCandidate {
      unsigned triangle;
      unsigned corners[3];
      std::uint64_t key;
    };
    const std::size_t chunks = (std::size_t(copy.count) + kChunk - 1) / kChunk;
    std::vector<std::vector<SCandidate>> found(chunks);
    NJIX::NParallel::ForEach(chunks, [&](std::size_t chunk) {
      const std::size_t end = std::min<std::size_t>(copy.count, (chunk + 1) * kChunk);
      for (std::size_t t = chunk * kChunk; t < end; ++t) {
        const unsigned a = ids[3 * t], b = ids[3 * t + 1], c = ids[3 * t + 2];
        if (a == b || b == c || a == c)
          continue;
        unsigned sorted[3] = {a, b, c};
        std::sort(sorted, sorted + 3);
        // A copied triangle folded over against the one it stands for would be lit from behind
        // (dark): it keeps that one's orientation.
        const NJIX::CVector3 source =
            Cross(CornerAt(faces, p, 3 * t), CornerAt(faces, p, 3 * t + 1), CornerAt(faces, p, 3 * t + 2));
        const bool folded = source.Dot(Cross(&centres[3 * std::size_t(a)], &centres[3 * std::size_t(b)],
                                             &centres[3 * std::size_t(c)])) < 0.0;
        found[chunk].push_back({unsigned(t), {a, folded ? c : b, folded ? b : c},
                                std::uint64_t(sorted[0]) | std::uint64_t(sorted[1]) << kAxisBits |
                                    std::uint64_t(sorted[2]) << (2 * kAxisBits)});
      }
    });
    CKeyIds seen(std::max<std::size_t>(16, copy.count / 16));
    CVBO<float>& positions = uv ? copy.set.SetUVW() : copy.set.SetXYZ();
    CVBO<float>& normals = copy.set.SetNormals();
    for (const std::vector<SCandidate>& candidates : found)
      for (const SCandidate& candidate : candidates) {
        bool added = true;
        if (packable)
          seen.Id(candidate.key, added);
        if (!added)
          continue;
        for (const unsigned id : candidate.corners)
          for (unsigned axis = 0; axis < 3; ++axis)
            positions.push_back(centres[3 * std::size_t(id) + axis]);
        CopyNormals(faces, candidate.triangle, normals);
        copy.sources.push_back(candidate.triangle);
      }
    copy.set.Set(CDispPrimSet::PRIM_TRIANGLES, kFacesList, unsigned(copy.sources.size()));
  }
}

void CFacesProxy::Build(const CDisplayMesh& mesh, bool uv)
{
  const unsigned islands = mesh.GetSubMeshNB();
  m_islands.assign(islands, SIsland());
  m_uv = uv;
  m_target = targetTriangles;
  m_share = smallMeshShare;
  m_built = false;
  std::size_t total = 0;
  for (unsigned i = 0; i < islands; ++i) {
    const CDispPrimSet& faces = Faces(mesh, i);
    m_islands[i].positions = PositionRevision(faces, uv);
    m_islands[i].count = TrianglesOf(faces, uv);
    total += m_islands[i].count;
  }
  std::size_t target = std::max<std::size_t>(1, targetTriangles);
  if (total < 2 * target && smallMeshShare > 1)
    target = std::max<std::size_t>(1, total / smallMeshShare);
  if (total < 2 * target)
    return;
  ++m_builds;

  float low[3];
  const double cell = CellSize(mesh, uv, total, target, low);
  if (!(cell > 0.0) || !std::isfinite(cell))
    return;
  KeepTriangles(mesh, uv, NumberCorners(mesh, uv, cell, low, target));
  m_built = true;
  Recolour(mesh);
}

void CFacesProxy::Recolour(const CDisplayMesh& mesh)
{
  ++m_recolours;
  NJIX::NParallel::ForEach(m_islands.size(), [&](std::size_t i) {
    SIsland& copy = m_islands[i];
    const CDispPrimSet& faces = Faces(mesh, unsigned(i));
    copy.colours = faces.GetColourSetRevision(kMapColours);
    const std::vector<CVBO<unsigned>>& sets = faces.GetColourSets();
    CVBO<unsigned>& colours = copy.set.SetColourSet(0);
    colours.resize(0);
    if (sets.size() <= kMapColours)
      return;
    // One colour per copied triangle: its corners may come in another order than the source's.
    const CVBO<unsigned>& map = sets[kMapColours];
    if (faces.IsIndexed() ? map.size() * 3 != Positions(faces, m_uv).size() : map.size() < 3 * std::size_t(copy.count))
      return;
    for (const unsigned t : copy.sources)
      for (unsigned k = 0; k < 3; ++k)
        colours.push_back(map[faces.TriangleVertex(t)]);
  });
}

void CFacesProxy::Display(unsigned island, unsigned modes)
{
  if (!m_built || island >= m_islands.size())
    return;
  CDispPrimSet& set = m_islands[island].set;
  if (set.GetPrimNB() == 0)
    return;
  const unsigned drawn = modes & ~unsigned(CDispPrimSet::DM_TEXCOORDS | CDispPrimSet::DM_LABELS);
  set.Display(drawn, set.GetColourSets().empty() || set.GetColourSets()[0].empty() ? CDispPrimSet::kNone : 0u,
              CDispPrimSet::kNone);
}
