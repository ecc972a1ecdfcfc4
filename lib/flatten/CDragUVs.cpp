#include "lib/flatten/CDragUVs.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CFVector.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CVertexUV.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace NJIX {

namespace {

// Below this many vertices a pass stays on the calling thread.
constexpr std::size_t kMinVertsPerThread = 32768;
// How many vertices ahead the record writes fetch their cache lines.
constexpr std::uint32_t kPrefetchAhead = 16;

CVector3 At(const std::vector<double>& uvw, std::size_t v)
{
  return CVector3(uvw[3 * v], uvw[3 * v + 1], uvw[3 * v + 2]);
}

void Store(std::vector<double>& uvw, std::size_t v, const CVector3& value)
{
  uvw[3 * v] = value.x;
  uvw[3 * v + 1] = value.y;
  uvw[3 * v + 2] = value.z;
}

// The bits, not the values: a write of -0 over 0 changes the record.
bool SameBits(const double* a, const double* b)
{
  return std::memcmp(a, b, 3 * sizeof(double)) == 0;
}

}

bool CDragUVs::Holds(const CSubMesh& island) const
{
  if (m_Island != &island || m_VertsNB != island.GetVertsNB())
    return false;
  const bool known = island.Exists("UVCoords");
  return known == m_StampKnown && (!known || island.Get("UVCoords").GetVersion().Value() == m_Stamp);
}

bool CDragUVs::SeenFlat() const
{
  if (m_Pending && m_PendingFlat)
    return true;
  for (std::size_t v = 0; v < m_VertsNB; ++v)
    if (!(m_Seen[3 * v + 2] == 0.0))
      return false;
  return true;
}

void CDragUVs::KeepStart()
{
  // Sized once a drag: a fresh buffer of the island's size at every step costs its page faults.
  m_Start.resize(2 * std::size_t(m_VertsNB));
  NParallel::For(m_VertsNB, kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      m_Start[2 * v] = m_Held[3 * v];
      m_Start[2 * v + 1] = m_Held[3 * v + 1];
    }
  });
  m_StartKept = true;
}

std::vector<double> CDragUVs::TakeStart()
{
  m_StartKept = false;
  return std::move(m_Start);
}

void CDragUVs::Read(const CSubMesh& island)
{
  m_Island = &island;
  m_VertsNB = island.GetVertsNB();
  m_Held.resize(3 * std::size_t(m_VertsNB));
  m_KeepUV.resize(m_VertsNB);
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const std::vector<unsigned int>& globalIDs = island.GetVertSubIDToGlobID();
  for (std::uint32_t v = 0; v < m_VertsNB; ++v) {
    const CVertexUV& vertex = mesh.GetVert(globalIDs[v]);
    Store(m_Held, v, vertex.GetUVW());
    m_KeepUV[v] = vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV) ? 1 : 0;
  }
  m_Seen = m_Held;
  m_Pending = false;
  NoteStamp(island);
}

void CDragUVs::Reset(const CVector3Undo* records)
{
  // A write that finds the value already there (== , so 0 over -0 too) leaves the old bits. The
  // flat test of the reset island comes with it.
  std::atomic<bool> raised{false};
  NParallel::For(m_VertsNB, kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    bool any = false;
    for (std::size_t v = begin; v < end; ++v) {
      const CVector3& before = records[v].before;
      Store(m_Seen, v, before == At(m_Held, v) ? At(m_Held, v) : before);
      any = any || !(m_Seen[3 * v + 2] == 0.0);
    }
    if (any)
      raised.store(true, std::memory_order_relaxed);
  });
  m_Pending = true;
  m_PendingFlat = !raised.load();
}

void CDragUVs::Put(CSubMesh& island, const std::vector<std::uint32_t>& verts)
{
  std::vector<char> marked(m_VertsNB, 0);
  for (const std::uint32_t v : verts)
    if (v < m_VertsNB)
      marked[v] = SameBits(&m_Seen[3 * std::size_t(v)], &m_Held[3 * std::size_t(v)]) ? 0 : 1;
  WriteMarked(island, marked);
}

void CDragUVs::Take(const CSubMesh& island, const std::vector<std::uint32_t>& verts)
{
  for (const std::uint32_t v : verts)
    if (v < m_VertsNB) {
      Store(m_Held, v, island.GetVert(v).GetUVW());
      Store(m_Seen, v, At(m_Held, v));
      m_PendingFlat = m_PendingFlat && m_Seen[3 * std::size_t(v) + 2] == 0.0;
    }
  NoteStamp(island);
}

void CDragUVs::PutAll(CSubMesh& island)
{
  if (!m_Pending)
    return;
  std::vector<char> marked(m_VertsNB, 0);
  NParallel::For(m_VertsNB, kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v)
      marked[v] = SameBits(&m_Seen[3 * v], &m_Held[3 * v]) ? 0 : 1;
  });
  WriteMarked(island, marked);
  m_Pending = false;
}

void CDragUVs::WriteBack(CSubMesh& island, const CFVector& x, double t)
{
  std::vector<char> marked(m_VertsNB, 0);
  NParallel::For(m_VertsNB, kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      const CVector3 seen = At(m_Seen, v);
      const CVector3 target(x[2 * v], x[2 * v + 1], 0.0);
      // CUVWrites::Mix, then its Set: nothing written when either finds nothing to change.
      if (!m_KeepUV[v] && !(t == 0.0) && !(target == seen)) {
        const CVector3 mixed = target * t + seen * (1.0 - t);
        if (!(mixed == seen))
          Store(m_Seen, v, mixed);
      }
      marked[v] = SameBits(&m_Seen[3 * v], &m_Held[3 * v]) ? 0 : 1;
    }
  });
  WriteMarked(island, marked);
  m_Pending = false;
}

void CDragUVs::WriteMarked(CSubMesh& island, const std::vector<char>& marked)
{
  // Records are written on this thread only, through the mesh's own array (one lookup less than
  // the island's vertex accessor).
  CMultiMeshUV& mesh = island.GetMeshUV();
  const std::vector<unsigned int>& globalIDs = island.GetVertSubIDToGlobID();
  bool any = false;
  for (std::uint32_t v = 0; v < m_VertsNB; ++v) {
    // The records lie far apart (one per vertex, its UVW across two cache lines at times): their
    // lines are asked for ahead of the writes.
    if (v + kPrefetchAhead < m_VertsNB && marked[v + kPrefetchAhead]) {
      const CVector3& ahead = mesh.GetVert(globalIDs[v + kPrefetchAhead]).GetUVW();
      __builtin_prefetch(&ahead.x, 1);
      __builtin_prefetch(&ahead.z, 1);
    }
    if (!marked[v])
      continue;
    const std::size_t k = 3 * std::size_t(v);
    mesh.GetVert(globalIDs[v]).SetUVWNoVersionIncrement(m_Seen[k], m_Seen[k + 1], m_Seen[k + 2]);
    m_Held[k] = m_Seen[k];
    m_Held[k + 1] = m_Seen[k + 1];
    m_Held[k + 2] = m_Seen[k + 2];
    any = true;
  }
  if (any) {
    island.IncUVCoordsVers();
    for (CSubMesh* set : island.GetMeshUV().GetRegisteredPropSets())
      for (std::uint32_t v = 0; v < m_VertsNB; ++v)
        if (marked[v] && set->GetVertSubIDFromGlobID(island.GetVertGlobID(v)) != NO_PRIM_ID) {
          set->IncUVCoordsVers();
          break;
        }
  }
  NoteStamp(island);
}

void CDragUVs::NoteStamp(const CSubMesh& island)
{
  m_StampKnown = island.Exists("UVCoords");
  m_Stamp = m_StampKnown ? island.Get("UVCoords").GetVersion().Value() : 0;
}

}
