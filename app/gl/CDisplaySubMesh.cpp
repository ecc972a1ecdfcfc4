#include "app/gl/CDisplaySubMesh.h"

#include "app/gl/CFeatureColorDB.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>


std::uint32_t CDisplaySubMesh::idLimit = 0xFFFFFFu;

namespace {

using CColour = AppTools::CColour;

// Element bits.
constexpr unsigned kVisible = 0x1;

struct SListDef {
  CDispPrimSet::PRIMTYPES kind;
  unsigned include;
  unsigned exclude;
  unsigned stateMask;
};

// Lists 0 and 10 are never filled.
constexpr SListDef kLists[CDisplaySubMesh::kListsNB] = {
    {CDispPrimSet::PRIM_NONE, 0, 0, 0},
    {CDispPrimSet::PRIM_TRIANGLES, 0x1, 0x8, 0},
    {CDispPrimSet::PRIM_EDGES, 0x1, 0x40, 0x1},
    {CDispPrimSet::PRIM_VERTICES, 0x1, 0x20, 0x1},
    {CDispPrimSet::PRIM_TRIANGLES, 0x206, 0x8, 0},
    {CDispPrimSet::PRIM_EDGES, 0x1886, 0x40, 0x1886},
    {CDispPrimSet::PRIM_VERTICES, 0x46, 0x20, 0x46},
    {CDispPrimSet::PRIM_EDGES, 0x28, 0x40, 0x28},
    {CDispPrimSet::PRIM_EDGES, 0x8700, 0x40, 0x8700},
    {CDispPrimSet::PRIM_VERTICES, 0xb080, 0x20, 0xb080},
    {CDispPrimSet::PRIM_NONE, 0, 0, 0},
    {CDispPrimSet::PRIM_VERTICES, 0x1, 0x800, 0x1},
};

// The order in which an island's lists are rebuilt.
constexpr CDisplaySubMesh::GLLISTTYPE kRebuildOrder[] = {3, 11, 6, 9, 2, 5, 7, 8, 1, 4};

unsigned Pack(unsigned r, unsigned g, unsigned b, unsigned a)
{
  return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

unsigned Pack(const CColour& c)
{
  return Pack(c.r, c.g, c.b, c.a);
}

unsigned Halved(const CColour& c, unsigned alpha)
{
  return Pack(c.r >> 1, c.g >> 1, c.b >> 1, alpha);
}

// Each byte of a packed word through f.
template <class F>
unsigned MapBytes(unsigned word, F f)
{
  unsigned out = 0;
  for (unsigned k = 0; k < 4; ++k)
    out |= (unsigned(f(double((word >> (8 * k)) & 0xFF))) & 0xFF) << (8 * k);
  return out;
}

// Elements per thread below which an array is filled on one thread, and per comparison chunk.
constexpr std::size_t kMinPerThread = 8192;
constexpr std::size_t kChunk = 4096;

// How many elements ahead a walk asks for the records it will read: a large island's triangles
// and vertices lie apart in memory, and without it a walk waits on memory most of its time.
constexpr std::size_t kAhead = 8;

void AskForCorners(const NJIX::CMultiMeshUV& mesh, const NJIX::CTriUV& tri)
{
  // An empty corner cache would be filled from the edges: not worth it for a hint.
  if (!tri.VertCacheFilled())
    return;
  for (unsigned c = 0; c < 3; ++c)
    __builtin_prefetch(&mesh.GetVert(tri.GetVertID(c)));
}

// The normal a triangle's polygon gives (CPolyUV::GetNormal in 3D). A polygon of three edges is
// the triangle itself, whose normal is then found without the walk from the polygon's first
// edge back to it; the sums are those of the polygon's own walk.
NJIX::CVector3 PolygonNormal(const NJIX::CTriUV& tri)
{
  const NJIX::CPolyUV& poly = tri.GetPoly();
  if (poly.GetEdgesNB() != 3)
    return poly.GetNormal(true);
  NJIX::CVector3 sum;
  sum += tri.GetNormal(true, false);
  if (sum.IsNull())
    sum.x = 1.0;
  return sum.Normalize();
}

// write(begin, end, out) fills the `stride` values of each element of [begin, end) from out on.
// Whether the array that write builds for n elements equals `current`: built in chunks and
// compared, nothing kept.
template <class T, class Write>
bool SameAsBuilt(const CVBO<T>& current, std::size_t n, unsigned stride, const Write& write, bool prefix = false)
{
  if (prefix ? current.size() < n * stride : current.size() != n * stride)
    return false;
  std::atomic<bool> differs{false};
  NJIX::NParallel::For(n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    std::vector<T> chunk;
    for (std::size_t at = begin; at < end && !differs.load(std::memory_order_relaxed); at += kChunk) {
      const std::size_t to = std::min(end, at + kChunk);
      chunk.resize((to - at) * stride);
      write(at, to, chunk.data());
      if (std::memcmp(chunk.data(), current.data() + at * stride, chunk.size() * sizeof(T)) != 0)
        differs = true;
    }
  });
  return !differs;
}

// Builds the array for n elements on the calling thread and the pool; each element's values do
// not depend on how the range is split.
template <class T, class Write>
CVBO<T> Built(std::size_t n, unsigned stride, const Write& write)
{
  CVBO<T> fresh;
  // Exactly the size: the growth rule's spare half would only hold memory.
  fresh.reserve(unsigned(n * stride));
  fresh.resize(unsigned(n * stride));
  NJIX::NParallel::For(n, kMinPerThread,
                       [&](std::size_t begin, std::size_t end) { write(begin, end, fresh.data() + begin * stride); });
  return fresh;
}

// Writes an array of the same size again where it is: no fresh memory to fault in and free for
// each change of a large island.
template <class T, class Write>
void Rewrite(CVBO<T>& target, std::size_t n, const Write& write, unsigned stride)
{
  NJIX::NParallel::For(n, kMinPerThread,
                       [&](std::size_t begin, std::size_t end) { write(begin, end, target.data() + begin * stride); });
}

enum class EArray { XYZ, UVW, NORMALS };

// An unchanged array is left alone, so that it keeps its GPU copy; a changed one is written again
// (in place when its size holds) and counts as changed.
template <class Write>
void WritePositions(CDispPrimSet& set, EArray which, std::size_t n, unsigned stride, const Write& write)
{
  const CVBO<float>& current = which == EArray::XYZ ? set.GetXYZ() : which == EArray::UVW ? set.GetUVW() : set.GetNormals();
  if (SameAsBuilt(current, n, stride, write))
    return;
  const bool sameSize = current.size() == n * stride;
  CVBO<float>& target = which == EArray::XYZ ? set.SetXYZ() : which == EArray::UVW ? set.SetUVW() : set.SetNormals();
  if (sameSize) {
    Rewrite(target, n, write, stride);
    return;
  }
  CVBO<float> fresh = Built<float>(n, stride, write);
  std::swap(target, fresh);
}

template <class Write>
void WriteColours(CDispPrimSet& set, unsigned k, std::size_t n, unsigned stride, const Write& write)
{
  const std::vector<CVBO<unsigned>>& sets = set.GetColourSets();
  if (k < sets.size() && SameAsBuilt(sets[k], n, stride, write))
    return;
  const bool sameSize = k < sets.size() && sets[k].size() == n * stride;
  CVBO<unsigned>& target = set.SetColourSet(k);
  if (sameSize) {
    Rewrite(target, n, write, stride);
    return;
  }
  CVBO<unsigned> fresh = Built<unsigned>(n, stride, write);
  std::swap(target, fresh);
}

// The index array of n primitives of `valence` corners, as WriteColours writes a colour set.
template <class Write>
void WriteIndices(CDispPrimSet& set, std::size_t n, unsigned valence, const Write& write)
{
  if (SameAsBuilt(set.GetIndices(), n, valence, write))
    return;
  const bool sameSize = set.GetIndices().size() == valence * n;
  CVBO<unsigned>& target = set.SetIndices();
  if (sameSize) {
    Rewrite(target, n, write, valence);
    return;
  }
  CVBO<unsigned> fresh = Built<unsigned>(n, valence, write);
  std::swap(target, fresh);
}

// Whether each of the n triangles has one word on its three corners.
bool CornerWordsAlike(const CVBO<unsigned>& words, std::size_t n)
{
  if (words.size() != 3 * n)
    return false;
  std::atomic<bool> differs{false};
  NJIX::NParallel::For(n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !differs.load(std::memory_order_relaxed); ++i)
      if (words[3 * i] != words[3 * i + 1] || words[3 * i] != words[3 * i + 2])
        differs = true;
  });
  return !differs;
}

void Put(float* out, const NJIX::CVector3& p)
{
  out[0] = float(p.x);
  out[1] = float(p.y);
  out[2] = float(p.z);
}

// The ids of [0, n) whose properties are visible, hold a bit of include and none of exclude, in
// order: blocks of the range are collected side by side and joined in order, so that the ids do
// not depend on the thread count.
// record(k) is element k's record.
template <class Record>
void Collect(unsigned n, std::vector<unsigned>& ids, unsigned include, unsigned exclude, Record record)
{
  ids.clear();
  const auto collect = [&](unsigned begin, unsigned end, std::vector<unsigned>& out) {
    for (unsigned k = begin; k < end; ++k) {
      if (k + kAhead < end)
        __builtin_prefetch(&record(k + kAhead));
      const unsigned p = record(k).GetProperties();
      if ((p & kVisible) && (p & include) && !(p & exclude))
        out.push_back(k);
    }
  };
  const std::size_t blocks = std::min<std::size_t>(64, n / kMinPerThread);
  if (blocks <= 1 && NJIX::NParallel::Testing::ForcedThreads() == 0) {
    collect(0, n, ids);
    return;
  }
  const std::size_t parts = std::max<std::size_t>(2, blocks);
  std::vector<std::vector<unsigned>> found(parts);
  NJIX::NParallel::For(parts, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b)
      collect(unsigned(n * b / parts), unsigned(n * (b + 1) / parts), found[b]);
  });
  NJIX::NParallel::AppendInOrder(found, ids);
}

// How many of the elements [0, n) hold none of `bits`, counted in blocks side by side (a sum of
// counts, the same in any order).
template <class Record>
int CountWithout(unsigned n, unsigned bits, Record record)
{
  std::atomic<int> count{0};
  NJIX::NParallel::For(n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    int found = 0;
    for (std::size_t k = begin; k < end; ++k) {
      if (k + kAhead < end)
        __builtin_prefetch(&record(unsigned(k + kAhead)));
      found += !(record(unsigned(k)).GetProperties() & bits);
    }
    count += found;
  });
  return count;
}

// The colour sets an update writes: those asked for and, on a new layout, every set the list holds.
std::vector<int> ColourSetsToWrite(const CDispPrimSet& set, const std::vector<int>& asked, bool relayout)
{
  std::vector<int> written = asked;
  if (relayout)
    for (std::size_t k = 0; k < set.GetColourSets().size(); ++k)
      if (!set.GetColourSets()[k].empty() && std::find(written.begin(), written.end(), int(k)) == written.end())
        written.push_back(int(k));
  return written;
}

}

CDisplaySubMesh::CDisplaySubMesh() = default;

CDisplaySubMesh::~CDisplaySubMesh() = default;

// --- properties

bool CDisplaySubMesh::SetProperty(unsigned bits)
{
  const bool was = HasProperty(bits);
  m_properties |= bits;
  return was;
}

bool CDisplaySubMesh::UnSetProperty(unsigned bits)
{
  const bool was = HasProperty(bits);
  m_properties &= ~bits;
  return was;
}

bool CDisplaySubMesh::SetUnSetProperty(unsigned bits, bool on)
{
  return on ? SetProperty(bits) : UnSetProperty(bits);
}

void CDisplaySubMesh::UpdateProperties(const NJIX::CSubMesh& island, std::optional<bool> known)
{
  const bool flat = known ? *known : island.IsFlat();
  SetUnSetProperty(PROP_HIGHLIGHTED, island.HasProperty(NJIX::CSubMesh::PROPERTY_HIGHLIGHTED));
  SetUnSetProperty(PROP_SELECTED, island.HasProperty(NJIX::CSubMesh::PROPERTY_SELECTED));
  SetUnSetProperty(PROP_VISIBLE, island.HasProperty(NJIX::CSubMesh::PROPERTY_VISIBLE));
  SetUnSetProperty(PROP_FLAT, flat);
  SetUnSetProperty(PROP_NOT_FLAT, !flat);
  SetUnSetProperty(PROP_OPEN, island.IsOpen());
  SetUnSetProperty(PROP_CUT_WELDED, island.HasProperty(NJIX::CSubMesh::PROPERTY_CUT_WELDED));
}

// --- update

unsigned CDisplaySubMesh::ListsToRebuild(const NJIX::CSubMeshPropRepport& r)
{
  const bool c = r.UVCoordsChanged;
  const unsigned v = r.VertPropsChanged, e = r.EdgePropsChanged, t = r.TriPropsChanged;
  unsigned lists = 0;
  const auto mark = [&lists](GLLISTTYPE list, bool on) {
    if (on)
      lists |= 1u << list;
  };
  mark(1, c || (t & 0x9) || r.DensityChanged || r.PinChanged || r.ProtectChanged);
  mark(2, c || (e & 0x41));
  mark(3, c || (v & 0x1) || r.PinChanged);
  mark(4, c || (t & 0x20e));
  mark(5, c || (e & 0x18c7));
  mark(6, c || (v & 0x46));
  mark(7, c || (e & 0x69));
  mark(8, c || (e & 0x8741));
  mark(9, c || (v & 0xb080));
  mark(11, c || (v & 0x801));
  return lists;
}

CDisplaySubMesh::CInputs CDisplaySubMesh::Prepare(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                                  const CCustomColorMapper& mapper)
{
  return Prepare(island, r, mapper, false);
}

CDisplaySubMesh::CInputs CDisplaySubMesh::Prepare(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                                  const CCustomColorMapper& mapper, bool cornersRead,
                                                  std::optional<bool> flat)
{
  // The island finds its mesh once through the tree; later look-ups on other threads only read.
  island.GetMeshUV();
  if (r.SubMeshPropsChanged != 0 || r.UVCoordsChanged)
    UpdateProperties(island, flat);
  // Any triangle bit reported may be the shade's, which the faces read at their next colouring
  // even when the report rebuilds no list.
  if (r.TriPropsChanged != 0)
    m_secondClass = std::vector<unsigned char>();
  CInputs inputs;
  if (island.Exists("3DCoords")) {
    inputs.has3DStamp = true;
    inputs.stamp3D = island.Get("3DCoords").GetVersion();
  }
  const unsigned lists = ListsToRebuild(r);
  if (!cornersRead && (lists & ((1u << 1) | (1u << 4)))) {
    // Triangles keep their corners in a cache filled at the first read: fill it here, each record
    // by one thread, so that the lists built side by side on other threads only read them.
    // Without the faces' list, only those of list 4's triangles. (Polygons keep no normal: the
    // lists compute it where they read it.)
    const bool all = (lists & (1u << 1)) != 0;
    const SListDef& def = kLists[4];
    std::vector<unsigned> few;
    if (all) {
      NJIX::NParallel::For(island.GetTrisNB(), kMinPerThread, [&island](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
          island.GetTri(unsigned(k)).GetVertID(0);
      });
    } else {
      Collect(island.GetTrisNB(), few, def.include, def.exclude,
              [&island](unsigned k) -> const NJIX::CTriUV& { return island.GetTri(k); });
      NJIX::NParallel::For(few.size(), kMinPerThread, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
          island.GetTri(few[k]).GetVertID(0);
      });
    }
  }
  if (lists & (1u << 1))
    inputs.map = mapper.ReadIslandData(island, true, flat);
  if ((lists & (1u << 3)) && island.Exists("Pin")) {
    inputs.hasPin = true;
    inputs.pin = island.GetDoubles("Pin");
  }
  inputs.selected = CFeatureColorDB::Selected;
  inputs.borders = CFeatureColorDB::MeshBorders;
  return inputs;
}

void CDisplaySubMesh::UpdateCounts(const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r)
{
  m_vertsNB = island.GetVertsNB();
  if (r.EdgePropsChanged & 0x40)
    m_edgesNB = CountWithout(island.GetEdgesNB(), 0x40,
                             [&island](unsigned k) -> const NJIX::CEdgeUV& { return island.GetEdge(k); });
  if (r.TriPropsChanged & 0x8)
    m_trisNB = CountWithout(island.GetTrisNB(), 0x8,
                            [&island](unsigned k) -> const NJIX::CTriUV& { return island.GetTri(k); });
}

void CDisplaySubMesh::RebuildList(GLLISTTYPE list, const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                  const CCustomColorMapper& mapper, const CInputs& inputs)
{
  const SListDef& def = kLists[list];
  if (def.kind == CDispPrimSet::PRIM_NONE)
    return;
  ++m_rebuilds[list];
  const unsigned word = def.kind == CDispPrimSet::PRIM_VERTICES ? r.VertPropsChanged
                        : def.kind == CDispPrimSet::PRIM_EDGES  ? r.EdgePropsChanged
                                                                : r.TriPropsChanged;
  // The elements a list takes change only with their property bits (a new island sets them all):
  // a report without bits of the list's kind keeps the ids of the last build.
  std::vector<unsigned>& ids = m_ids[list];
  const bool collect = word != 0 || !m_idsKnown[list];
  std::vector<int> sets;
  switch (def.kind) {
  case CDispPrimSet::PRIM_VERTICES:
    if (list == 11 && (ListsToRebuild(r) & (1u << 3)))
      return; // built with list 3
    if (collect)
      PopulateVertSet(island, ids, def.include, def.exclude);
    if (list == 3)
      // The lists rebuilt after it that hold its positions take them again: it writes its own in
      // place rather than a copy.
      for (const GLLISTTYPE after : {GLLISTTYPE(2), GLLISTTYPE(11)})
        if (ListsToRebuild(r) & (1u << after))
          m_lists[after].DropSharedXYZAndUVW(m_lists[3]);
    if (list == 3) {
      if (r.VertPropsChanged != 0)
        sets = {COLOR_IDS, COLOR_MAP};
      else if (r.PinChanged)
        sets = {COLOR_MAP};
    } else if (list != 11 && r.VertPropsChanged != 0) {
      sets = {COLOR_STATE};
    }
    PopulateDisplayableVertSet(island, ids, list, sets, def.stateMask, inputs,
                               KeepsXYZ(list, collect, ids.size() * 3, inputs));
    WriteXYZFor(list, inputs);
    if (list == 3 && (ListsToRebuild(r) & (1u << 11))) {
      m_idsKnown[list] = true;
      RebuildFromList3(island, r, inputs);
    }
    break;
  case CDispPrimSet::PRIM_EDGES:
    if (collect)
      PopulateEdgeSet(island, ids, def.include, def.exclude);
    if (r.EdgePropsChanged != 0)
      sets = {list == 2 ? COLOR_IDS : COLOR_STATE};
  {
    // The wire holds every vertex of the island in order: when the points do too, their
    // positions (rebuilt before it, on the same thread) are the wire's.
    const bool samePoints = list == 2 && m_idsKnown[3] && m_ids[3].size() == island.GetVertsNB() &&
                            m_lists[3].GetXYZ().size() == 3 * std::size_t(island.GetVertsNB()) &&
                            m_lists[3].GetUVW().size() == m_lists[3].GetXYZ().size();
    // Taking the points' positions, the wire's own were let go before they were rebuilt: its
    // indices stay as its XYZ would have stayed.
    const bool keep = samePoints ? KeepsWireIndices(collect, ids.size(), inputs)
                                 : KeepsXYZ(list, collect, XYZArraySize(list, island, ids.size()), inputs);
    PopulateDisplayableEdgeSet(island, ids, list, sets, def.stateMask, inputs, keep,
                               samePoints ? &m_lists[3] : nullptr);
    WriteXYZFor(list, inputs);
    break;
  }
  default:
    if (collect) {
      PopulateTriSet(island, ids, def.include, def.exclude);
      if (list == 1) {
        m_mapColoured = CMapColoured();
        m_secondClass = std::vector<unsigned char>();
      }
    }
    if (list == 1 && r.TriPropsChanged == 0 && inputs.keepMapColours)
      sets = {};
    else if (list == 1)
      sets = r.TriPropsChanged != 0 ? std::vector<int>{COLOR_IDS, COLOR_MAP} : std::vector<int>{COLOR_MAP};
    else if (r.TriPropsChanged != 0)
      sets = {COLOR_STATE};
    PopulateDisplayableTriSet(island, ids, list, sets, mapper, r, inputs,
                              KeepsXYZ(list, collect, XYZArraySize(list, island, ids.size()), inputs));
    WriteXYZFor(list, inputs);
    break;
  }
  m_idsKnown[list] = true;
}

std::size_t CDisplaySubMesh::XYZArraySize(GLLISTTYPE list, const NJIX::CSubMesh& island, std::size_t n) const
{
  const CDispPrimSet& set = m_lists[list];
  if (kLists[list].kind == CDispPrimSet::PRIM_EDGES)
    return set.IsIndexed() ? 3 * std::size_t(island.GetVertsNB()) : 6 * n;
  // Indexed, the slots follow from the indices, made with the elements.
  if (set.IsIndexed())
    return set.GetIndices().size() == 3 * n ? set.GetXYZ().size() : ~std::size_t(0);
  return 9 * n;
}

bool CDisplaySubMesh::KeepsXYZ(GLLISTTYPE list, bool collected, std::size_t size, const CInputs& inputs) const
{
  return !collected && inputs.has3DStamp && m_xyzStampsKnown[list] && m_xyzStamps[list] == inputs.stamp3D &&
         m_lists[list].GetXYZ().size() == size;
}

bool CDisplaySubMesh::KeepsWireIndices(bool collected, std::size_t n, const CInputs& inputs) const
{
  const GLLISTTYPE list = 2;
  return !collected && n > 0 && inputs.has3DStamp && m_xyzStampsKnown[list] && m_xyzStamps[list] == inputs.stamp3D &&
         m_lists[list].IsIndexed() && m_lists[list].GetIndices().size() == 2 * n;
}

void CDisplaySubMesh::WriteXYZFor(GLLISTTYPE list, const CInputs& inputs)
{
  m_xyzStampsKnown[list] = inputs.has3DStamp;
  m_xyzStamps[list] = inputs.stamp3D;
}

void CDisplaySubMesh::RebuildFromList3(const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                       const CInputs& inputs)
{
  const GLLISTTYPE list = 11;
  const SListDef& def = kLists[list];
  std::vector<unsigned>& ids = m_ids[list];
  const bool collect = r.VertPropsChanged != 0 || !m_idsKnown[list];
  if (collect)
    PopulateVertSet(island, ids, def.include, def.exclude);
  m_idsKnown[list] = true;
  const bool keepXYZ = KeepsXYZ(list, collect, ids.size() * 3, inputs);
  if (ids != m_ids[3]) {
    PopulateDisplayableVertSet(island, ids, list, {}, def.stateMask, inputs, keepXYZ);
    WriteXYZFor(list, inputs);
    return;
  }
  // The same vertices: list 3's positions are the ones this list would build.
  CDispPrimSet& set = m_lists[list];
  const CDispPrimSet& from = m_lists[3];
  const std::size_t n = ids.size();
  set.Set(CDispPrimSet::PRIM_VERTICES, list, unsigned(n));
  set.ShareXYZAndUVW(from);
  WriteXYZFor(list, inputs);
}

unsigned CDisplaySubMesh::GetXYZComparisonsNB() const
{
  unsigned n = 0;
  for (const unsigned k : m_xyzComparisons)
    n += k;
  return n;
}

void CDisplaySubMesh::UpdateFromRepport(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                        const CCustomColorMapper& mapper)
{
  CInputs inputs = Prepare(island, r, mapper);
  mapper.CompleteIslandData(island, inputs.map);
  UpdateCounts(island, r);
  const unsigned lists = ListsToRebuild(r);
  for (const GLLISTTYPE list : kRebuildOrder)
    if (lists & (1u << list))
      RebuildList(list, island, r, mapper, inputs);
}

// --- element selection

void CDisplaySubMesh::PopulateVertSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                                      unsigned exclude)
{
  Collect(island.GetVertsNB(), ids, include, exclude,
          [&](unsigned k) -> const NJIX::CVertexUV& { return island.GetVert(k); });
}

void CDisplaySubMesh::PopulateEdgeSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                                      unsigned exclude)
{
  Collect(island.GetEdgesNB(), ids, include, exclude,
          [&](unsigned k) -> const NJIX::CEdgeUV& { return island.GetEdge(k); });
}

void CDisplaySubMesh::PopulateTriSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                                     unsigned exclude)
{
  Collect(island.GetTrisNB(), ids, include, exclude,
          [&](unsigned k) -> const NJIX::CTriUV& { return island.GetTri(k); });
}

// --- colour rules

unsigned CDisplaySubMesh::VertexStateColour(unsigned f, const CColour& selected)
{
  unsigned c;
  if (f & 0x2)
    c = Pack(selected);
  else if (f & 0x40)
    c = Halved(selected, 255);
  else if (f & 0x80)
    c = Pack(0, 0, 0, 255);
  else if (f & 0x8000)
    c = Pack(255, 255, 0, 255);
  else if (f & 0x2000)
    c = Pack(255, 0, 0, 255);
  else if (f & 0x1000)
    c = Pack(255, 165, 0, 255);
  else
    c = Pack(255, 255, 255, 255);
  if (f & 0x4)
    c = MapBytes(c, [](double v) { return std::trunc(v * 0.5 + 127.5); });
  return c;
}

unsigned CDisplaySubMesh::EdgeStateColour(unsigned f, const CColour& selected, const CColour& borders)
{
  unsigned c;
  if (f & 0x2)
    c = Pack(selected);
  else if (f & 0x1000)
    c = Halved(selected, 255);
  else if (f & 0x100)
    c = Pack(128, 128, 255, 255);
  else if (f & 0x200)
    c = Pack(128, 255, 128, 255);
  else if (f & 0x400)
    c = Pack(255, 255, 0, 255);
  else if (f & 0x800)
    c = Halved(selected, 255);
  else if (f & 0x80)
    c = Pack(200, 200, 200, 255);
  else if (f & 0x10)
    c = Pack(255, 0, 0, 255);
  else if (f & (0x8 | 0x20))
    c = Pack(borders);
  else
    c = (f & 0x8000) ? Pack(150, 255, 150, 255) : Pack(255, 255, 255, 255);
  if (f & 0x4) {
    // 0.15 as a single-precision value read back as a double, slightly below 0.15: 255 becomes 254.
    const double k = 0.1499999761581421;
    c = MapBytes(c, [k](double v) { return std::trunc(v * k + 216.75); });
  }
  return c;
}

unsigned CDisplaySubMesh::TriangleStateColour(unsigned t, const CColour& selected)
{
  const bool isSelected = (t & 0x2) != 0;
  unsigned r = isSelected ? selected.r : 255, g = isSelected ? selected.g : 255, b = isSelected ? selected.b : 255;
  unsigned a = isSelected ? 100 : 255;
  if (t & 0x4) {
    const auto lighten = [](unsigned v) { return unsigned(std::trunc(v * 0.5 + 127.5)); };
    r = lighten(r);
    g = lighten(g);
    b = lighten(b);
    a = isSelected ? 100 : 177;
  }
  if (t & 0x200)
    return Halved(selected, 100);
  return Pack(r, g, b, a);
}

// --- list filling

void CDisplaySubMesh::PopulateDisplayableVertSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                                                 GLLISTTYPE list, const std::vector<int>& colourSets,
                                                 unsigned stateMask, const CInputs& inputs, bool keepXYZ)
{
  CDispPrimSet& set = m_lists[list];
  const std::size_t n = ids.size();
  set.Set(CDispPrimSet::PRIM_VERTICES, list, unsigned(n));
  const auto positions = [&](bool uv) {
    return [&island, &ids, uv](std::size_t begin, std::size_t end, float* out) {
      for (std::size_t i = begin; i < end; ++i, out += 3) {
        const NJIX::CVertexUV& v = island.GetVert(ids[i]);
        Put(out, uv ? v.GetUVW() : v.Get3D());
      }
    };
  };
  if (!keepXYZ) {
    ++m_xyzComparisons[list];
    WritePositions(set, EArray::XYZ, n, 3, positions(false));
  }
  WritePositions(set, EArray::UVW, n, 3, positions(true));
  for (const int k : colourSets)
    WriteColours(set, unsigned(k), n, 1, [&](std::size_t begin, std::size_t end, unsigned* out) {
      for (std::size_t i = begin; i < end; ++i, ++out) {
        const unsigned v = ids[i];
        unsigned c = 0;
        if (k == COLOR_IDS) {
          c = IdColour(island.GetVertGlobID(v));
        } else if (k == COLOR_STATE) {
          c = VertexStateColour(island.GetVert(v).GetProperties() & stateMask, inputs.selected);
        } else if (k == COLOR_MAP && inputs.hasPin && v < inputs.pin.size()) {
          const double alpha = std::clamp(std::trunc(inputs.pin[v] * 255.0), 0.0, 255.0);
          c = Pack(0, 0, 0, std::isnan(alpha) ? 0u : unsigned(alpha));
        }
        *out = c;
      }
    });
  if (list == 3 && std::find(colourSets.begin(), colourSets.end(), int(COLOR_MAP)) != colourSets.end()) {
    // Pin colours that are all transparent draw nothing: the pin layer leaves them out.
    const CVBO<unsigned>& pins = set.GetColourSets()[COLOR_MAP];
    m_pinsShown = std::any_of(pins.begin(), pins.end(), [](unsigned c) { return (c >> 24) != 0; });
  }
}

void CDisplaySubMesh::PopulateDisplayableEdgeSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                                                 GLLISTTYPE list, const std::vector<int>& colourSets,
                                                 unsigned stateMask, const CInputs& inputs, bool keepXYZ,
                                                 const CDispPrimSet* sameVertices)
{
  CDispPrimSet& set = m_lists[list];
  const std::size_t n = ids.size();
  set.Set(CDispPrimSet::PRIM_EDGES, list, unsigned(n));
  // The wire shares the island's vertices and holds one colour per edge; the other edge lists are
  // few edges, each end its own.
  const bool indexed = list == 2 && n > 0;
  const bool relayout = indexed != set.IsIndexed();
  if (relayout)
    keepXYZ = false;
  set.SetColoursPerPrimitive(indexed);
  const std::size_t shared = indexed ? island.GetVertsNB() : 0;
  const std::size_t slots = indexed ? shared : 2 * n;
  const auto ends = [&](bool uv) {
    return [&island, &ids, uv, indexed](std::size_t begin, std::size_t end, float* out) {
      for (std::size_t s = begin; s < end; ++s, out += 3) {
        const NJIX::CVertexUV& v = indexed ? island.GetVert(unsigned(s)) : island.GetEdge(ids[s / 2]).GetVert(unsigned(s % 2));
        Put(out, uv ? v.GetUVW() : v.Get3D());
      }
    };
  };
  if (!indexed)
    sameVertices = nullptr;
  if (sameVertices != nullptr)
    set.ShareXYZAndUVW(*sameVertices);
  if (!keepXYZ) {
    if (sameVertices == nullptr) {
      ++m_xyzComparisons[list];
      WritePositions(set, EArray::XYZ, slots, 3, ends(false));
    }
    if (indexed) {
      WriteIndices(set, n, 2, [&](std::size_t begin, std::size_t end, unsigned* out) {
        for (std::size_t i = begin; i < end; ++i, out += 2) {
          const NJIX::CEdgeUV& edge = island.GetEdge(ids[i]);
          out[0] = island.GetVertSubIDFromGlobID(edge.GetVertID(0));
          out[1] = island.GetVertSubIDFromGlobID(edge.GetVertID(1));
        }
      });
    } else if (set.IsIndexed()) {
      set.SetIndices() = CVBO<unsigned>();
    }
  }
  if (sameVertices == nullptr)
    WritePositions(set, EArray::UVW, slots, 3, ends(true));
  const std::vector<int> written = ColourSetsToWrite(set, colourSets, relayout);
  const unsigned perEdge = indexed ? 1 : 2;
  for (const int k : written)
    WriteColours(set, unsigned(k), n, perEdge, [&](std::size_t begin, std::size_t end, unsigned* out) {
      for (std::size_t i = begin; i < end; ++i, out += perEdge) {
        const unsigned e = ids[i];
        unsigned c = 0;
        if (k == COLOR_IDS)
          c = IdColour(island.GetEdgeGlobID(e));
        else if (k == COLOR_STATE)
          c = EdgeStateColour(island.GetEdge(e).GetProperties() & stateMask, inputs.selected, inputs.borders);
        out[0] = c;
        if (perEdge == 2)
          out[1] = c;
      }
    });
}

// What one rebuild of a triangle list works with, step after step.
struct CDisplaySubMesh::SFaceBuild {
  SFaceBuild(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids, GLLISTTYPE list,
             const CCustomColorMapper& mapper, const CInputs& inputs)
    : island(island), ids(ids), list(list), mapper(mapper), inputs(inputs), n(ids.size())
  {
  }
  const NJIX::CSubMesh& island;
  const std::vector<unsigned>& ids;
  GLLISTTYPE list;
  const CCustomColorMapper& mapper;
  const CInputs& inputs;
  std::size_t n;
  // The map colours: asked for; written by the recolour of changed values alone; one colour per
  // triangle; else each corner's word, made before the layout.
  bool mapped = false;
  bool recoloured = false;
  bool perTriangle = false;
  CVBO<unsigned> mapCorners;
  // The layout: shared slots first (indexed), whether it changed, whether positions stay.
  bool indexed = false;
  bool relayout = false;
  bool keepXYZ = false;
  std::size_t shared = 0;
  std::size_t slots = 0;
  // Indices made for this rebuild (indexed, positions written), and those the slots follow.
  CVBO<unsigned> fresh;
  const CVBO<unsigned>* indices = nullptr;
  // Indexed: the triangle whose normal and colour a slot holds, ~0u for none.
  std::vector<unsigned> owners;
};

namespace {

using SFaceBuild = CDisplaySubMesh::SFaceBuild;

// The positions of the slots (UVs or 3D). Slot s < shared is island vertex s, a slot past them a
// private last corner; unindexed, slot 3i + c is corner c of triangle i.
auto FaceCorners(const SFaceBuild& b, bool uv)
{
  return [&b, uv](std::size_t begin, std::size_t end, float* out) {
    const NJIX::CMultiMeshUV& mesh = b.island.GetMeshUV();
    if (!b.indexed) {
      for (std::size_t s = begin; s < end; ++s, out += 3) {
        if (s % 3 == 0 && s + 3 * kAhead < end)
          AskForCorners(mesh, b.island.GetTri(b.ids[s / 3 + kAhead]));
        const NJIX::CTriUV& tri = b.island.GetTri(b.ids[s / 3]);
        Put(out, uv ? tri.GetVert(unsigned(s % 3)).GetUVW() : tri.GetVert(unsigned(s % 3)).Get3D());
      }
      return;
    }
    for (std::size_t s = begin; s < end; ++s, out += 3) {
      const std::size_t ahead = s + kAhead;
      if (ahead < end) {
        if (ahead < b.shared)
          __builtin_prefetch(&b.island.GetVert(unsigned(ahead)));
        else if (b.owners[ahead] != ~0u)
          __builtin_prefetch(&b.island.GetTri(b.ids[b.owners[ahead]]).GetVert(2));
      }
      const NJIX::CVertexUV& v = s < b.shared ? b.island.GetVert(unsigned(s)) : b.island.GetTri(b.ids[b.owners[s]]).GetVert(2);
      Put(out, uv ? v.GetUVW() : v.Get3D());
    }
  };
}

// One word per slot from a triangle's word; slots that hold no triangle's hold 0 (never drawn).
template <class Word>
auto PerSlot(const SFaceBuild& b, const Word& word)
{
  return [&b, &word](std::size_t begin, std::size_t end, unsigned* out) {
    for (std::size_t s = begin; s < end; ++s, ++out) {
      if (b.indexed && s + kAhead < end && b.owners[s + kAhead] != ~0u)
        __builtin_prefetch(&b.island.GetTri(b.ids[b.owners[s + kAhead]]));
      *out = !b.indexed ? word(s / 3, unsigned(s % 3)) : b.owners[s] == ~0u ? 0u : word(b.owners[s], 2u);
    }
  };
}

}

void CDisplaySubMesh::PopulateDisplayableTriSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                                                GLLISTTYPE list, const std::vector<int>& colourSets,
                                                const CCustomColorMapper& mapper,
                                                const NJIX::CSubMeshPropRepport& r, const CInputs& inputs,
                                                bool keepXYZ)
{
  SFaceBuild b(island, ids, list, mapper, inputs);
  m_lists[list].Set(CDispPrimSet::PRIM_TRIANGLES, list, unsigned(b.n));
  // The map colours first: whether every triangle has one colour decides the layout.
  ColourFacesByMap(b, colourSets, r);
  ChooseFaceLayout(b, keepXYZ);
  if (b.indexed && !b.keepXYZ)
    MakeFaceIndices(b);
  else if (!b.indexed && list == 1)
    m_privateVertices = std::vector<unsigned>();
  b.indices = b.indexed && !b.keepXYZ ? &b.fresh : &m_lists[list].GetIndices();
  FindSlotOwners(b);
  if (!b.keepXYZ)
    WriteFacePositions(b);
  if (r.TriPropsChanged != 0 || r.UVCoordsChanged || b.relayout)
    WriteFaceUVs(b);
  for (const int k : ColourSetsToWrite(m_lists[list], colourSets, b.relayout))
    WriteFaceColourSet(b, k);
}

void CDisplaySubMesh::ColourFacesByMap(SFaceBuild& b, const std::vector<int>& colourSets,
                                       const NJIX::CSubMeshPropRepport& r)
{
  b.mapped = b.list == 1 && std::find(colourSets.begin(), colourSets.end(), int(COLOR_MAP)) != colourSets.end();
  if (b.list == 1 && !b.mapped)
    m_mapColoured = CMapColoured();
  if (b.mapped && r.TriPropsChanged == 0 && RecolourChangedValues(b.island, b.ids, b.mapper, b.inputs.map))
    b.recoloured = true;
  // A map of one colour per triangle keeps the shared layout: its colours are written straight
  // into the slots, without the corners' words made first.
  b.perTriangle = b.mapped && !b.recoloured && b.n > 0 && b.mapper.OneColourPerTriangle();
  if (b.mapped && !b.recoloured && !b.perTriangle)
    b.mapCorners = Built<unsigned>(b.n, 3, [&b](std::size_t begin, std::size_t end, unsigned* out) {
      b.mapper.ColourTriangles(b.island, b.ids, begin, end, b.inputs.map, out);
    });
}

void CDisplaySubMesh::ChooseFaceLayout(SFaceBuild& b, bool keepXYZ) const
{
  // The faces share the island's vertices, and each triangle's last corner is a vertex of its own
  // holding its normal and colour (drawn flat): the island's vertex when no earlier triangle ends
  // on it, else a private copy after the island's vertices. Colours that vary over a triangle need
  // every corner of its own. The layout changes only with the map colours.
  const CDispPrimSet& set = m_lists[b.list];
  b.indexed = set.IsIndexed();
  if (b.list != 1 || b.n == 0)
    b.indexed = false;
  else if (b.mapped && !b.recoloured)
    b.indexed = b.perTriangle || CornerWordsAlike(b.mapCorners, b.n);
  b.relayout = b.indexed != set.IsIndexed();
  b.keepXYZ = keepXYZ && !b.relayout;
  b.shared = b.indexed ? b.island.GetVertsNB() : 0;
}

void CDisplaySubMesh::MakeFaceIndices(SFaceBuild& b)
{
  b.fresh = Built<unsigned>(b.n, 3, [&b](std::size_t begin, std::size_t end, unsigned* out) {
    const NJIX::CMultiMeshUV& mesh = b.island.GetMeshUV();
    for (std::size_t i = begin; i < end; ++i) {
      if (i + 2 * kAhead < end)
        __builtin_prefetch(&b.island.GetTri(b.ids[i + 2 * kAhead]));
      if (i + kAhead < end) {
        const NJIX::CTriUV& ahead = b.island.GetTri(b.ids[i + kAhead]);
        if (ahead.VertCacheFilled())
          for (unsigned c = 0; c < 3; ++c)
            __builtin_prefetch(&mesh.GetVertDoubleSubID(ahead.GetVertID(c)));
      }
      const NJIX::CTriUV& tri = b.island.GetTri(b.ids[i]);
      for (unsigned c = 0; c < 3; ++c)
        *out++ = b.island.GetVertSubIDFromGlobID(tri.GetVertID(c));
    }
  });
  // In triangle order, so that the layout does not depend on the thread count.
  std::vector<char> taken(b.shared, 0);
  unsigned next = unsigned(b.shared);
  m_privateVertices.clear();
  for (std::size_t i = 0; i < b.n; ++i) {
    unsigned& last = b.fresh[unsigned(3 * i + 2)];
    if (last < b.shared && !taken[last]) {
      taken[last] = 1;
    } else {
      m_privateVertices.push_back(last < b.shared ? last : ~0u);
      last = next++;
    }
  }
}

void CDisplaySubMesh::FindSlotOwners(SFaceBuild& b)
{
  b.slots = 3 * b.n;
  if (!b.indexed)
    return;
  const CVBO<unsigned>& indices = *b.indices;
  b.slots = b.shared;
  for (std::size_t i = 0; i < b.n; ++i)
    b.slots = std::max<std::size_t>(b.slots, std::size_t(indices[unsigned(3 * i + 2)]) + 1);
  b.owners.assign(b.slots, ~0u);
  for (std::size_t i = 0; i < b.n; ++i)
    b.owners[indices[unsigned(3 * i + 2)]] = unsigned(i);
}

void CDisplaySubMesh::WriteFacePositions(SFaceBuild& b)
{
  CDispPrimSet& set = m_lists[b.list];
  ++m_xyzComparisons[b.list];
  WritePositions(set, EArray::XYZ, b.slots, 3, FaceCorners(b, false));
  WritePositions(set, EArray::NORMALS, b.slots, 3, [&b](std::size_t begin, std::size_t end, float* out) {
    const NJIX::CMultiMeshUV& mesh = b.island.GetMeshUV();
    const auto owner = [&b](std::size_t s) { return b.indexed ? b.owners[s] : unsigned(s / 3); };
    for (std::size_t s = begin; s < end; ++s, out += 3) {
      if (s + 2 * kAhead < end && owner(s + 2 * kAhead) != ~0u)
        __builtin_prefetch(&b.island.GetTri(b.ids[owner(s + 2 * kAhead)]));
      if (s + kAhead < end && owner(s + kAhead) != ~0u) {
        const NJIX::CTriUV& ahead = b.island.GetTri(b.ids[owner(s + kAhead)]);
        __builtin_prefetch(&ahead.GetPoly());
        AskForCorners(mesh, ahead);
      }
      if (owner(s) == ~0u) {
        out[0] = out[1] = out[2] = 0.0f;
        continue;
      }
      Put(out, PolygonNormal(b.island.GetTri(b.ids[owner(s)])));
    }
  });
  if (b.indexed) {
    const CVBO<unsigned>& current = set.GetIndices();
    if (current.size() != b.fresh.size() ||
        std::memcmp(current.data(), b.fresh.data(), b.fresh.size() * sizeof(unsigned)) != 0)
      std::swap(set.SetIndices(), b.fresh);
  } else if (set.IsIndexed()) {
    set.SetIndices() = CVBO<unsigned>();
  }
}

void CDisplaySubMesh::WriteFaceUVs(SFaceBuild& b)
{
  CDispPrimSet& set = m_lists[b.list];
  const std::size_t shared = b.shared, slots = b.slots;
  // Each private slot repeats a vertex of the island: with the layout kept, the shared slots are
  // written from the vertices and the private ones copied from them.
  const bool copiesKnown = b.indexed && b.keepXYZ && m_privateVertices.size() == slots - shared &&
                           set.GetUVW().size() == 3 * slots &&
                           std::none_of(m_privateVertices.begin(), m_privateVertices.end(),
                                        [shared](unsigned v) { return v >= shared; });
  if (!copiesKnown) {
    WritePositions(set, EArray::UVW, slots, 3, FaceCorners(b, true));
    return;
  }
  const auto vertices = [&b](std::size_t begin, std::size_t end, float* out) {
    for (std::size_t s = begin; s < end; ++s, out += 3)
      Put(out, b.island.GetVert(unsigned(s)).GetUVW());
  };
  if (SameAsBuilt(set.GetUVW(), shared, 3, vertices, true))
    return;
  CVBO<float>& uvw = set.SetUVW();
  Rewrite(uvw, shared, vertices, 3);
  NJIX::NParallel::For(slots - shared, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p)
      std::memcpy(uvw.data() + 3 * (shared + p), uvw.data() + 3 * std::size_t(m_privateVertices[p]), 3 * sizeof(float));
  });
}

void CDisplaySubMesh::WriteFaceColourSet(SFaceBuild& b, int k)
{
  CDispPrimSet& set = m_lists[b.list];
  if (k == COLOR_MAP && b.list == 1) {
    if (b.recoloured)
      return;
    if (!b.indexed)
      TakeMapCorners(b);
    else if (b.perTriangle && b.keepXYZ && COLOR_MAP < int(set.GetColourSets().size()) &&
             set.GetColourSets()[COLOR_MAP].size() == b.slots)
      WriteMapColoursInKeptSlots(b);
    else if (b.perTriangle)
      WriteColours(set, unsigned(k), b.slots, 1, PerSlot(b, [&b](std::size_t i, unsigned) {
                     unsigned words[3];
                     b.mapper.ColourTriangles(b.island, b.ids, i, i + 1, b.inputs.map, words);
                     return words[2];
                   }));
    else
      WriteColours(set, unsigned(k), b.slots, 1,
                   PerSlot(b, [&b](std::size_t i, unsigned c) { return b.mapCorners[3 * i + c]; }));
    KeepMapColoured(b.mapper, b.inputs.map, b.n);
    return;
  }
  const auto word = [&b, k](std::size_t i, unsigned) {
    const NJIX::CTriUV& tri = b.island.GetTri(b.ids[i]);
    return k == COLOR_IDS     ? IdColour(tri.GetID())
           : k == COLOR_STATE ? TriangleStateColour(tri.GetProperties(), b.inputs.selected)
                              : 0u;
  };
  WriteColours(set, unsigned(k), b.slots, 1, PerSlot(b, word));
}

void CDisplaySubMesh::TakeMapCorners(SFaceBuild& b)
{
  // Already in the layout: taken whole unless it is what the set holds.
  CDispPrimSet& set = m_lists[b.list];
  const std::vector<CVBO<unsigned>>& sets = set.GetColourSets();
  const bool same = COLOR_MAP < int(sets.size()) && sets[COLOR_MAP].size() == b.mapCorners.size() &&
                    (b.mapCorners.empty() ||
                     std::memcmp(sets[COLOR_MAP].data(), b.mapCorners.data(), b.mapCorners.size() * sizeof(unsigned)) == 0);
  if (!same)
    std::swap(set.SetColourSet(COLOR_MAP), b.mapCorners);
}

void CDisplaySubMesh::WriteMapColoursInKeptSlots(SFaceBuild& b)
{
  // The layout kept: each triangle's colour goes to its own slot, the triangles read in order (the
  // slots that hold none keep their 0).
  // Each triangle is coloured once: the words are kept in triangle order while they are compared,
  // and only a changed array is written (it keeps its GPU copy otherwise).
  CDispPrimSet& set = m_lists[b.list];
  const CVBO<unsigned>& indices = *b.indices;
  const CVBO<unsigned>& current = set.GetColourSets()[COLOR_MAP];
  if (m_secondClass.size() != b.n) {
    m_secondClass.resize(b.n);
    NJIX::NParallel::For(b.n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        m_secondClass[i] = CCustomColorMapper::SecondClass(b.island, b.ids[i]) ? 1 : 0;
    });
  }
  std::vector<unsigned> colours(b.n);
  std::atomic<bool> differs{false};
  NJIX::NParallel::For(b.n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    unsigned words[3 * kChunk];
    bool found = false;
    for (std::size_t at = begin; at < end; at += kChunk) {
      const std::size_t to = std::min(end, at + kChunk);
      b.mapper.ColourTriangles(b.island, b.ids, at, to, b.inputs.map, words, m_secondClass.data());
      for (std::size_t i = at; i < to; ++i) {
        const unsigned word = words[3 * (i - at) + 2];
        colours[i] = word;
        found = found || current[indices[unsigned(3 * i + 2)]] != word;
      }
    }
    if (found)
      differs = true;
  });
  if (!differs)
    return;
  CVBO<unsigned>& target = set.SetColourSet(COLOR_MAP);
  NJIX::NParallel::For(b.n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      target[indices[unsigned(3 * i + 2)]] = colours[i];
  });
}

namespace {

// The maps whose colour is a fixed function of one value: painted values recolour alone.
bool ColoursByValueAlone(CCustomColorMapper::CUSTOM_COLOR_MAPS id)
{
  return id == CCustomColorMapper::MAP_DENSITY || id == CCustomColorMapper::MAP_PIN ||
         id == CCustomColorMapper::MAP_PROTECT;
}

}

void CDisplaySubMesh::KeepMapColoured(const CCustomColorMapper& mapper, const CCustomColorMapper::CIslandData& read,
                                      std::size_t triangles)
{
  m_mapColoured = CMapColoured();
  if (!ColoursByValueAlone(mapper.GetMapID()) || !read.hasData || read.fromTriangles)
    return;
  m_mapColoured.known = true;
  m_mapColoured.mapID = mapper.GetMapID();
  m_mapColoured.dataKind = mapper.GetDataKind();
  m_mapColoured.function = mapper.GetColourFunction();
  m_mapColoured.offset = mapper.GetOffset();
  m_mapColoured.scale = read.scale;
  m_mapColoured.triangles = triangles;
  m_mapColoured.data = read.data;
}

bool CDisplaySubMesh::RecolourChangedValues(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                                            const CCustomColorMapper& mapper,
                                            const CCustomColorMapper::CIslandData& read)
{
  CMapColoured& kept = m_mapColoured;
  const std::size_t n = ids.size();
  const std::vector<CVBO<unsigned>>& sets = m_lists[1].GetColourSets();
  if (!kept.known || !ColoursByValueAlone(mapper.GetMapID()) || !read.hasData || read.fromTriangles ||
      kept.mapID != mapper.GetMapID() || kept.dataKind != mapper.GetDataKind() ||
      kept.function != mapper.GetColourFunction() || kept.offset != mapper.GetOffset() || kept.scale != read.scale ||
      kept.triangles != n || kept.data.size() != read.data.size() || sets.size() <= COLOR_MAP ||
      sets[COLOR_MAP].size() != XYZArraySize(1, island, n) / 3)
    return false;
  // The entries whose bits changed (an equal value of other bits only colours the same again).
  const std::size_t entries = read.data.size();
  std::vector<char> changed(entries, 0);
  std::atomic<std::size_t> changes{0};
  NJIX::NParallel::For(entries, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    std::size_t found = 0;
    for (std::size_t i = begin; i < end; ++i)
      if (std::memcmp(&kept.data[i], &read.data[i], sizeof(double)) != 0) {
        changed[i] = 1;
        kept.data[i] = read.data[i];
        ++found;
      }
    changes += found;
  });
  if (changes == 0)
    return true;
  const unsigned stride = mapper.IndexStride();
  if (kept.indices.size() != n * stride) {
    kept.indices.assign(n * stride, 0u);
    NJIX::NParallel::For(n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
      mapper.DataIndices(island, ids, begin, end, kept.indices.data() + begin * stride);
    });
  }
  const auto reads = [&](std::size_t k) {
    for (unsigned c = 0; c < stride; ++c) {
      const unsigned index = kept.indices[k * stride + c];
      if (index < entries && changed[index])
        return true;
    }
    return false;
  };
  // Shared corners hold one colour per triangle: a triangle whose corners now differ needs its
  // own corners, and the colours are written whole in that layout.
  const bool indexed = m_lists[1].IsIndexed();
  if (indexed) {
    std::atomic<bool> varies{false};
    NJIX::NParallel::For(n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
      unsigned words[3];
      for (std::size_t k = begin; k < end && !varies.load(std::memory_order_relaxed); ++k)
        if (reads(k)) {
          mapper.ColourTriangles(island, ids, k, k + 1, read, words);
          if (words[0] != words[1] || words[0] != words[2])
            varies = true;
        }
    });
    if (varies)
      return false;
  }
  const CVBO<unsigned>& indices = m_lists[1].GetIndices();
  m_recoloured.from = m_lists[1].GetColourSetRevision(COLOR_MAP);
  CVBO<unsigned>& colours = m_lists[1].SetColourSet(COLOR_MAP);
  m_recoloured.to = m_lists[1].GetColourSetRevision(COLOR_MAP);
  // Each block keeps the triangles it coloured, joined in order afterwards.
  const std::size_t blocks = std::max<std::size_t>(1, std::min<std::size_t>(64, n / kMinPerThread));
  std::vector<std::vector<unsigned>> coloured(blocks);
  NJIX::NParallel::For(blocks, 1, [&](std::size_t first, std::size_t last) {
    unsigned words[3];
    for (std::size_t b = first; b < last; ++b)
      for (std::size_t k = n * b / blocks, end = n * (b + 1) / blocks; k < end; ++k) {
        if (!reads(k))
          continue;
        if (indexed) {
          mapper.ColourTriangles(island, ids, k, k + 1, read, words);
          colours[indices[unsigned(3 * k + 2)]] = words[2];
        } else {
          mapper.ColourTriangles(island, ids, k, k + 1, read, colours.data() + 3 * k);
        }
        coloured[b].push_back(unsigned(k));
      }
  });
  m_recoloured.triangles.clear();
  NJIX::NParallel::AppendInOrder(coloured, m_recoloured.triangles);
  return true;
}

void CDisplaySubMesh::PopulateColorArrayTri(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids, int set,
                                            const CColour& selected, CVBO<unsigned>& colours)
{
  colours.resize(0);
  colours.resize(unsigned(3 * ids.size()), 0u);
  if (set != COLOR_IDS && set != COLOR_STATE)
    return;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const NJIX::CTriUV& tri = island.GetTri(ids[i]);
    const unsigned c = set == COLOR_IDS ? IdColour(tri.GetID()) : TriangleStateColour(tri.GetProperties(), selected);
    for (unsigned corner = 0; corner < 3; ++corner)
      colours[unsigned(3 * i + corner)] = c;
  }
}

// --- drawing

void CDisplaySubMesh::Display(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours)
{
  if (list >= kListsNB)
    return;
  CDispPrimSet& set = m_lists[list];
  if (set.GetPrimType() == CDispPrimSet::PRIM_NONE || set.GetPrimNB() == 0)
    return;
  const unsigned colourSet = colours < 0 ? CDispPrimSet::kNone : unsigned(colours);
  if (m_drawFilter)
    if (const std::vector<unsigned>* corners = m_drawFilter(set, modes)) {
      set.DisplayCorners(modes, colourSet, *corners);
      return;
    }
  set.Display(modes, colourSet, CDispPrimSet::kNone);
}

void CDisplaySubMesh::DisplayRuns(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours,
                                  const std::vector<CDispPrimSet::SCornerRun>& runs)
{
  if (list >= kListsNB || m_drawFilter) {
    Display(list, modes, colours);
    return;
  }
  CDispPrimSet& set = m_lists[list];
  if (set.GetPrimType() == CDispPrimSet::PRIM_NONE || set.GetPrimNB() == 0)
    return;
  set.DisplayCornerRuns(modes, colours < 0 ? CDispPrimSet::kNone : unsigned(colours), runs);
}
