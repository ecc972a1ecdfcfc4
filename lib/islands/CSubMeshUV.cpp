/*
 * Implements an island of a larger mesh: lists of global vertex, edge and polygon ids whose
 * positions serve as local ids, with the triangles looked up in the mesh by island id. Records are
 * shared with the mesh and reached through GetMeshUV, and global-to-local queries go to the mesh's
 * own maps. Import fills the lists; Upgrade then walks the border loops, takes the longest in 3D
 * as the frontier and can close the others with fill-in polygons. Measures are child nodes of a
 * value tree, filled by the static Update functions on reading, those of coordinates only after
 * the "UVCoords" or "3DCoords" stamp has moved.
 */
#include "lib/islands/CSubMeshUV.h"

#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/core/CTransform.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <utility>

namespace NJIX {

namespace {

// Fewer triangles than this per thread are measured on one.
constexpr std::size_t kAreasPerThread = 16384;

// The two overloads let Collect end in the same call whether the caller wants a list or a set.
void AddID(std::vector<unsigned int>& out, unsigned int id)
{
  out.push_back(id);
}

// An id already in the set stays single, and the order of the walk is lost.
void AddID(std::unordered_set<unsigned int>& out, unsigned int id)
{
  out.insert(id);
}

// Appends id(k) for every k below count whose record, record(k), holds mask, in the order of k.
// The records lie apart in memory: each walk asks for them a few elements ahead of its turn.
template <class Out, class Record, class ID>
void Collect(unsigned int count, Record record, unsigned int mask, ID id, Out& out, bool clear)
{
  constexpr unsigned int kAhead = 8;
  // The look-ahead stops at the end of the range being walked: forming the address of a record
  // past it would index beyond the island's id lists.
  const auto test = [&](unsigned int k, unsigned int end) {
    if (k + kAhead < end)
      __builtin_prefetch(&record(k + kAhead));
    return record(k).HasProperty(mask);
  };
  // Without clear the hits are added after what out already holds, so a caller can gather several
  // islands or masks in one container.
  if (clear)
    out.clear();
  // A list of a large island (every command asks for the selected ones): the records are read in
  // blocks on the pool, each block's ids kept apart and appended in block order.
  constexpr unsigned int kBlock = 1u << 15;
  // Compiled for lists only; a set takes the serial loop at the bottom whatever its size. The pool
  // is used from 65536 records on, which is at least two full blocks.
  if constexpr (std::is_same_v<Out, std::vector<unsigned int>>) {
    if (count >= 2 * kBlock) {
      // The count is rounded up so that the tail gets a block: 70000 records make 3 blocks, the
      // last one covering 65536 to 69999.
      std::vector<std::vector<unsigned int>> found((count + kBlock - 1) / kBlock);
      // Each block writes to its own list in found, so the workers need no lock, and the result
      // does not depend on which block finishes first.
      NParallel::For(found.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b) {
          const unsigned int last = std::min<unsigned int>(count, unsigned(b + 1) * kBlock);
          for (unsigned int k = unsigned(b) * kBlock; k < last; ++k)
            if (test(k, last))
              found[b].push_back(id(k));
        }
      });
      // Starts from the present size, since out may hold earlier ids when clear is false.
      std::size_t total = out.size();
      for (const std::vector<unsigned int>& block : found)
        total += block.size();
      out.reserve(total);
      for (const std::vector<unsigned int>& block : found)
        out.insert(out.end(), block.begin(), block.end());
      return;
    }
  }
  for (unsigned int k = 0; k < count; ++k)
    if (test(k, count))
      AddID(out, id(k));
}

// Writes entry id of a map kept in step with a mesh array that has just grown.
void SetMapEntry(std::vector<CMultiMeshUV::SDoubleSubID>& map, unsigned int id,
                 CMultiMeshUV::SDoubleSubID entry)
{
  // Ids skipped by the growth get default entries: a map of 10 entries given id 12 grows to 13,
  // and 10 and 11 stay at the default until they are set themselves.
  if (map.size() <= id)
    map.resize(std::size_t(id) + 1);
  map[id] = entry;
}

// Being noreturn, it lets CountPrims end its default case without a return value.
[[noreturn]] void ThrowBadCountKind(PRIMTYPES type)
{
  if (type == PRIMTYPE_DEFAULT)
    throw CEx("Primitive default not allowed in linux");
  if (type == PRIMTYPE_ISLAND)
    throw CEx("Primitive Island not allowed in linux");
  throw CEx("Primitive case not allowed in linux");
}

// The cast prints an id with all bits set as -1 instead of a ten-digit number.
void WriteIDs(std::ostream& out, const std::vector<unsigned int>& ids)
{
  for (const unsigned int id : ids)
    out << int(id) << ' ';
}

}

// --- construction, copy, import

CSubMesh::CSubMesh(CVal* parent) : CVal(VT_TABLE, VP_NONE)
{
  // A null parent is accepted: the island then stands alone, and has to be placed in a mesh's
  // table before anything that needs the mesh is asked of it.
  if (parent != nullptr && !parent->IsTable())
    throw CEx("Trying to add parent table which is not a TABLE");
  SetParentPtr(parent);
  AddChildren();
}

// The cached mesh pointer and the flatness key are not in this list, so a copy starts without them
// and finds its mesh anew.
CSubMesh::CSubMesh(const CSubMesh& other)
  : CVal(other), m_ID(other.m_ID), m_VertSubIDToGlobID(other.m_VertSubIDToGlobID),
    m_EdgeSubIDToGlobID(other.m_EdgeSubIDToGlobID), m_PolySubIDToGlobID(other.m_PolySubIDToGlobID),
    m_FrontierVertSubIDs(other.m_FrontierVertSubIDs), m_StartFrontierEdgeSubIDs(other.m_StartFrontierEdgeSubIDs),
    m_Properties(other.m_Properties), m_SharesVertex(other.m_SharesVertex)
{
  // The copy belongs to no table yet. GetMeshUV climbs through the parent, so the copy can answer
  // from its id lists but not from mesh records until it is given one.
  SetParentPtr(nullptr);
}

CSubMesh::~CSubMesh() = default;

// The caller receives a new object without parent.
CVal* CSubMesh::Clone() const
{
  return new CSubMesh(*this);
}

// The cached mesh pointer is not assigned: an island that has already found its mesh goes on
// reading the new global ids in that same mesh.
CSubMesh& CSubMesh::operator=(const CSubMesh& other)
{
  if (this == &other)
    return *this;
  CVal::operator=(other);
  m_VertSubIDToGlobID = other.m_VertSubIDToGlobID;
  m_EdgeSubIDToGlobID = other.m_EdgeSubIDToGlobID;
  m_PolySubIDToGlobID = other.m_PolySubIDToGlobID;
  m_FrontierVertSubIDs = other.m_FrontierVertSubIDs;
  m_ID = other.m_ID;
  m_StartFrontierEdgeSubIDs = other.m_StartFrontierEdgeSubIDs;
  m_Properties = other.m_Properties;
  m_SharesVertex = other.m_SharesVertex;
  // The key holds just a stamp and a vertex count, which could match by chance after the vertices
  // were replaced, so the kept answer is dropped.
  m_FlatAtStamp = 0;
  return *this;
}

// Builds the child nodes that the rest of the class reads by name. A table is added before the
// entries under it, and a source before the nodes that depend on it.
void CSubMesh::AddChildren()
{
  // The node is returned after it was added, so that an update function and dependencies can be
  // attached to it.
  auto add = [this](const char* path, VALTYPES type) {
    CRef node(type, VP_NONE);
    CVal::Add(path, node);
    return node;
  };
  auto addComputed = [&add](const char* path, VALTYPES type, UpdateFunction update) {
    CRef node = add(path, type);
    node->SetUpdateFunction(update);
    return node;
  };
  add("UVCoords", VT_DOUBLES);
  add("3DCoords", VT_DOUBLES);
  add("TopoStable", VT_TABLE);
  addComputed("TopoStable.Selected", VT_BOOL, &UpdateSelected);
  addComputed("TopoStable.Visible", VT_BOOL, &UpdateVisible);
  add("Cache", VT_TABLE);
  // The measures follow the two coordinate stamps, so they are recomputed only when read after a
  // vertex of the island moved; the topological ones have no dependency and follow every read.
  addComputed("BBox3D", VT_BOX3D, &UpdateBBox3D)->AddDGDep("3DCoords", "<3DCoords");
  addComputed("TrisArea3D", VT_DOUBLES, &UpdateTrisArea3D)->AddDGDep("3DCoords", "<3DCoords");
  addComputed("Area3D", VT_DOUBLE, &UpdateArea3D)->AddDGDep("TrisArea3D", "<TrisArea3D");
  addComputed("BBoxUV", VT_BOX3D, &UpdateBBoxUV)->AddDGDep("UVCoords", "<UVCoords");
  addComputed("TrisAreaUV", VT_DOUBLES, &UpdateTrisAreaUV)->AddDGDep("UVCoords", "<UVCoords");
  addComputed("AreaUV", VT_DOUBLE, &UpdateAreaUV)->AddDGDep("TrisAreaUV", "<TrisAreaUV");
  // For measures that compare the two spaces: a move in either one must make them out of date.
  auto addOnBothStamps = [&addComputed](const char* name, UpdateFunction update) {
    CRef node = addComputed(name, VT_DOUBLES, update);
    node->AddDGDep("3DCoords", "<3DCoords");
    node->AddDGDep("UVCoords", "<UVCoords");
  };
  addOnBothStamps("TrisS", &UpdateTrisS);
  addOnBothStamps("PolysS", &UpdatePolysS);
  // Follows both coordinate stamps indirectly, through "TrisS".
  addComputed("Stretch", VT_DOUBLES, &UpdateStretches)->AddDGDep("TrisS", "<TrisS");
  addOnBothStamps("ADMin_ADMax_AQS_AQP", &UpdateAngularDisto);
  // The table carries the update function; the three integers under it are plain values that
  // UpdateGenus writes in one go.
  addComputed("Genus", VT_TABLE, &UpdateGenus);
  for (const char* name : {"Genus.Euler", "Genus.EulerHoles", "Genus.Genus"})
    add(name, VT_INT);
  addComputed("PolyIDs", VT_INTS, &UpdatePolyIDs);
}

// Replaces the lists wholesale. The frontier vertices and start edges keep their former content
// until Upgrade or UpdateStartFrontierEdgeSubIDs walks the new edges, so they must not be read in
// between.
void CSubMesh::Import(const unsigned int& id, const std::vector<unsigned int>& verts,
                      const std::vector<unsigned int>& edges, const std::vector<unsigned int>& polys)
{
  m_ID = id;
  m_SharesVertex = -1;
  // New vertices may come with the same count and stamp as the old ones, so the kept flatness
  // answer cannot be left standing.
  m_FlatAtStamp = 0;
  m_VertSubIDToGlobID = verts;
  m_EdgeSubIDToGlobID = edges;
  m_PolySubIDToGlobID = polys;
}

// Counts 4 bytes per id plus 8: with 4 vertices, 5 edges, 4 frontier vertices and 1 start edge
// there are 14 entries, which gives 64.
std::uint64_t CSubMesh::SizeInMem() const
{
  const std::uint64_t entries = std::uint64_t(m_VertSubIDToGlobID.size()) + m_EdgeSubIDToGlobID.size() +
                                m_FrontierVertSubIDs.size() + m_StartFrontierEdgeSubIDs.size();
  return 4 * entries + 8;
}

// --- identity and mesh

const CMultiMeshUV& CSubMesh::GetMeshUV() const
{
  // The mesh is two levels up, above the table that holds the islands. It is looked up once and
  // kept, so an island must stay under the mesh it first resolved. The const_cast is there because
  // the climb to the parent is a non-const call; the island itself only changes its cached
  // pointer.
  if (m_MeshUV == nullptr)
    m_MeshUV = &const_cast<CSubMesh*>(this)->SetParent().SetParentAs<CMultiMeshUV>();
  return *m_MeshUV;
}

CMultiMeshUV& CSubMesh::GetMeshUV()
{
  if (m_MeshUV == nullptr)
    m_MeshUV = &SetParent().SetParentAs<CMultiMeshUV>();
  return *m_MeshUV;
}

// --- elements

unsigned int CSubMesh::GetTrisNB() const
{
  // Triangles are not listed in the island: the mesh keeps them in one group per island id, so
  // m_ID must be valid here. Triangle sets override this with their own list.
  return GetMeshUV().GetSubMeshTriNB(m_ID);
}

// k is not checked and must be below GetVertsNB; the same holds for the edge, polygon and triangle
// forms below.
const CVertexUV& CSubMesh::GetVert(unsigned int k) const
{
  return GetMeshUV().GetVert(m_VertSubIDToGlobID[k]);
}

CVertexUV& CSubMesh::GetVert(unsigned int k)
{
  return GetMeshUV().GetVert(m_VertSubIDToGlobID[k]);
}

const CEdgeUV& CSubMesh::GetEdge(unsigned int k) const
{
  return GetMeshUV().GetEdge(m_EdgeSubIDToGlobID[k]);
}

CEdgeUV& CSubMesh::GetEdge(unsigned int k)
{
  return GetMeshUV().GetEdge(m_EdgeSubIDToGlobID[k]);
}

const CPolyUV& CSubMesh::GetPoly(unsigned int k) const
{
  return GetMeshUV().GetPoly(m_PolySubIDToGlobID[k]);
}

CPolyUV& CSubMesh::GetPoly(unsigned int k)
{
  return GetMeshUV().GetPoly(m_PolySubIDToGlobID[k]);
}

// Goes through the island id and the mesh's triangle group, unlike the other elements, which are
// reached through the island's own lists.
CTriUV& CSubMesh::GetTri(unsigned int k)
{
  return GetMeshUV().GetTriFromSubID(m_ID, k);
}

const CTriUV& CSubMesh::GetTri(unsigned int k) const
{
  return GetMeshUV().GetTriFromSubID(m_ID, k);
}

unsigned int CSubMesh::GetTriGlobID(unsigned int k) const
{
  // Through the virtual record lookup, so triangle sets answer from their own lists.
  return GetTri(k).GetID();
}

// --- global to local

unsigned int CSubMesh::GetTriSubIDFromGlobID(unsigned int g) const
{
  // This is the local id in whichever island holds g, so a triangle of another island also gets an
  // answer. Ask IsTriIDOnSubMesh first when g may lie elsewhere; the vertex, edge and polygon
  // forms work alike.
  return GetMeshUV().GetTriDoubleSubID(g).SubID;
}

unsigned int CSubMesh::GetVertSubIDFromGlobID(unsigned int g) const
{
  return GetMeshUV().GetVertDoubleSubID(g).SubID;
}

unsigned int CSubMesh::GetEdgeSubIDFromGlobID(unsigned int g) const
{
  return GetMeshUV().GetEdgeDoubleSubID(g).SubID;
}

unsigned int CSubMesh::GetPolySubIDFromGlobID(unsigned int g) const
{
  return GetMeshUV().GetPolyDoubleSubID(g).SubID;
}

bool CSubMesh::IsTriIDOnSubMesh(unsigned int g) const
{
  // The map entry names the island along with the local id; comparing it with m_ID is what tells a
  // local id of this island from one of another.
  return GetMeshUV().GetTriDoubleSubID(g).SubMeshID == m_ID;
}

bool CSubMesh::IsVertIDOnSubMesh(unsigned int g) const
{
  return GetMeshUV().GetVertDoubleSubID(g).SubMeshID == m_ID;
}

bool CSubMesh::IsEdgeIDOnSubMesh(unsigned int g) const
{
  return GetMeshUV().GetEdgeDoubleSubID(g).SubMeshID == m_ID;
}

bool CSubMesh::IsPolyIDOnSubMesh(unsigned int g) const
{
  return GetMeshUV().GetPolyDoubleSubID(g).SubMeshID == m_ID;
}

// Takes all the triangles around the vertex without a filter; a triangle set overrides this to
// leave out those beyond its limit.
void CSubMesh::GetVertCtdTriIDs(unsigned int k, CMVector<6u, unsigned int>& out) const
{
  out = GetVert(k).GetTriIDs();
}

// --- property word

bool CSubMesh::SetProperty(unsigned int bits)
{
  // Read before the word changes, so the caller learns whether the bits were there earlier and can
  // skip work when nothing changed.
  const bool had = HasProperty(bits);
  m_Properties |= bits;
  return had;
}

// Clears every bit given, also when only some of them were set, and answers the state before.
bool CSubMesh::UnSetProperty(unsigned int bits)
{
  const bool had = HasProperty(bits);
  m_Properties &= ~bits;
  return had;
}

bool CSubMesh::IsLocked() const
{
  // The lock lives in the value tree and not in the property word, so SetProperty and
  // UnSetProperty have no effect on it.
  return CVal::Enabled("TopoStable.Pack.Locked");
}

// --- collections

void CSubMesh::GetVertSubIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  // The lambda spells out its reference return. Deduced, it would hand back a copy of the record,
  // and Collect could not take the address it prefetches.
  Collect(GetVertsNB(), [&](unsigned int k) -> const CVertexUV& { return GetVert(k); }, mask,
          [](unsigned int k) { return k; }, out, clear);
}

void CSubMesh::GetVertSubIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  Collect(GetVertsNB(), [&](unsigned int k) -> const CVertexUV& { return GetVert(k); }, mask,
          [](unsigned int k) { return k; }, out, clear);
}

void CSubMesh::GetEdgeSubIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  Collect(GetEdgesNB(), [&](unsigned int k) -> const CEdgeUV& { return GetEdge(k); }, mask,
          [](unsigned int k) { return k; }, out, clear);
}

void CSubMesh::GetEdgeSubIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  Collect(GetEdgesNB(), [&](unsigned int k) -> const CEdgeUV& { return GetEdge(k); }, mask,
          [](unsigned int k) { return k; }, out, clear);
}

void CSubMesh::GetTriSubIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  // GetTrisNB and GetTri are virtual, so on a triangle set this walks the set's own triangles and
  // answers the set's local ids.
  Collect(GetTrisNB(), [&](unsigned int k) -> const CTriUV& { return GetTri(k); }, mask,
          [](unsigned int k) { return k; }, out, clear);
}

void CSubMesh::GetTriSubIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  Collect(GetTrisNB(), [&](unsigned int k) -> const CTriUV& { return GetTri(k); }, mask,
          [](unsigned int k) { return k; }, out, clear);
}

void CSubMesh::GetVertIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  // The property is tested on the record, while the id comes from the island's list, which spares
  // a second read of the record.
  Collect(GetVertsNB(), [&](unsigned int k) -> const CVertexUV& { return GetVert(k); }, mask,
          [this](unsigned int k) { return m_VertSubIDToGlobID[k]; }, out, clear);
}

void CSubMesh::GetVertIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  Collect(GetVertsNB(), [&](unsigned int k) -> const CVertexUV& { return GetVert(k); }, mask,
          [this](unsigned int k) { return m_VertSubIDToGlobID[k]; }, out, clear);
}

void CSubMesh::GetEdgeIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  Collect(GetEdgesNB(), [&](unsigned int k) -> const CEdgeUV& { return GetEdge(k); }, mask,
          [this](unsigned int k) { return m_EdgeSubIDToGlobID[k]; }, out, clear);
}

void CSubMesh::GetEdgeIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  Collect(GetEdgesNB(), [&](unsigned int k) -> const CEdgeUV& { return GetEdge(k); }, mask,
          [this](unsigned int k) { return m_EdgeSubIDToGlobID[k]; }, out, clear);
}

void CSubMesh::GetTriIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  // Each hit is resolved again through GetTriGlobID, as the island has no triangle list of its own
  // to read the id from.
  Collect(GetTrisNB(), [&](unsigned int k) -> const CTriUV& { return GetTri(k); }, mask,
          [this](unsigned int k) { return GetTriGlobID(k); }, out, clear);
}

void CSubMesh::GetTriIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  Collect(GetTrisNB(), [&](unsigned int k) -> const CTriUV& { return GetTri(k); }, mask,
          [this](unsigned int k) { return GetTriGlobID(k); }, out, clear);
}

void CSubMesh::GetPolyIDs(unsigned int mask, std::vector<unsigned int>& out, bool clear) const
{
  Collect(GetPolysNB(), [&](unsigned int k) -> const CPolyUV& { return GetPoly(k); }, mask,
          [this](unsigned int k) { return m_PolySubIDToGlobID[k]; }, out, clear);
}

void CSubMesh::GetPolyIDs(unsigned int mask, std::unordered_set<unsigned int>& out, bool clear) const
{
  Collect(GetPolysNB(), [&](unsigned int k) -> const CPolyUV& { return GetPoly(k); }, mask,
          [this](unsigned int k) { return m_PolySubIDToGlobID[k]; }, out, clear);
}

// Gathers the global ids of the vertices carried by the active elements of one kind. Repeats are
// kept: two active triangles with a common edge give 6 ids for 4 vertices, so a caller that needs
// each vertex once must remove them.
void CSubMesh::GetVertIDsFromActivePrimitives(std::vector<unsigned int>& out, PRIMTYPES type, bool selectedToo) const
{
  out.clear();
  const unsigned int mask = selectedToo ? 0x3u : 0x1u;
  switch (type) {
  case PRIMTYPE_VERT:
    // Appends to the list just emptied above.
    GetVertIDs(mask, out, false);
    break;
  case PRIMTYPE_EDGE:
    for (unsigned int k = 0; k < GetEdgesNB(); ++k) {
      const CEdgeUV& edge = GetEdge(k);
      if (!edge.HasProperty(mask))
        continue;
      out.push_back(edge.GetVertID(0));
      out.push_back(edge.GetVertID(1));
    }
    break;
  case PRIMTYPE_TRI:
    for (unsigned int k = 0; k < GetTrisNB(); ++k) {
      const CTriUV& tri = GetTri(k);
      if (!tri.HasProperty(mask))
        continue;
      for (unsigned int c = 0; c < 3; ++c)
        out.push_back(tri.GetVertID(c));
    }
    break;
  case PRIMTYPE_POLY: {
    // Polygons are tested with their own named bits and not with the mask used for the other
    // kinds.
    const unsigned int polyMask = selectedToo ? CPolyUV::PROPERTY_VISIBLE | CPolyUV::PROPERTY_SELECTED
                                              : unsigned(CPolyUV::PROPERTY_VISIBLE);
    for (unsigned int k = 0; k < GetPolysNB(); ++k) {
      const CPolyUV& poly = GetPoly(k);
      if (!poly.HasProperty(polyMask))
        continue;
      for (unsigned int c = 0; c < poly.GetVertsNB(); ++c)
        out.push_back(poly.GetVertID(c));
    }
    break;
  }
  // Takes the whole vertex list whatever the properties are, of the vertices or of the island.
  case PRIMTYPE_ISLAND:
    out = m_VertSubIDToGlobID;
    break;
  // Other kinds leave the list empty and do not throw, unlike CountPrims.
  default:
    break;
  }
}

// The counter takes the element accessor as a parameter, so the four kinds share one loop. A kind
// that is not counted throws.
unsigned int CSubMesh::CountPrims(PRIMTYPES type, unsigned int mask) const
{
  auto count = [mask](unsigned int n, auto record) {
    unsigned int found = 0;
    for (unsigned int k = 0; k < n; ++k)
      if (record(k).HasProperty(mask))
        ++found;
    return found;
  };
  switch (type) {
  case PRIMTYPE_VERT:
    return count(GetVertsNB(), [this](unsigned int k) -> const CVertexUV& { return GetVert(k); });
  case PRIMTYPE_EDGE:
    return count(GetEdgesNB(), [this](unsigned int k) -> const CEdgeUV& { return GetEdge(k); });
  case PRIMTYPE_TRI:
    return count(GetTrisNB(), [this](unsigned int k) -> const CTriUV& { return GetTri(k); });
  case PRIMTYPE_POLY:
    return count(GetPolysNB(), [this](unsigned int k) -> const CPolyUV& { return GetPoly(k); });
  default:
    ThrowBadCountKind(type);
  }
}

// An element counts when it has all bits of mask and none of excluded. With mask 3 and excluded 4,
// the word 3 counts, 7 is refused for the excluded bit and 1 for the missing one.
unsigned int CSubMesh::CountPrims(PRIMTYPES type, unsigned int mask, unsigned int excluded) const
{
  auto count = [mask, excluded](unsigned int n, auto record) {
    unsigned int found = 0;
    for (unsigned int k = 0; k < n; ++k) {
      const unsigned int word = record(k).GetProperties();
      if ((word & mask) == mask && (word & excluded) == 0)
        ++found;
    }
    return found;
  };
  switch (type) {
  case PRIMTYPE_VERT:
    return count(GetVertsNB(), [this](unsigned int k) -> const CVertexUV& { return GetVert(k); });
  case PRIMTYPE_EDGE:
    return count(GetEdgesNB(), [this](unsigned int k) -> const CEdgeUV& { return GetEdge(k); });
  case PRIMTYPE_TRI:
    return count(GetTrisNB(), [this](unsigned int k) -> const CTriUV& { return GetTri(k); });
  case PRIMTYPE_POLY: {
    // An empty exclusion mask excludes nothing, as for the other kinds (the polygon's "at least
    // one of" test would answer true for it and exclude every polygon).
    unsigned int found = 0;
    // Polygons go through their own property tests instead of the raw word used above.
    for (unsigned int k = 0; k < GetPolysNB(); ++k) {
      const CPolyUV& poly = GetPoly(k);
      if (poly.HasProperty(mask) && (excluded == 0 || !poly.HasAtLeastOneOfProperty(excluded)))
        ++found;
    }
    return found;
  }
  default:
    ThrowBadCountKind(type);
  }
}

// --- borders

unsigned int CSubMesh::NextBorderEdge(unsigned int k) const
{
  // The edge names its successor by global id. The island is checked before translating, because
  // the look-up would otherwise return a local id that belongs to another island and the walk
  // would go on along an unrelated edge.
  const unsigned int next = GetEdge(k).GetNextID();
  if (!IsEdgeIDOnSubMesh(next))
    JIX_CODE_EX("Border loop leaves the island");
  return GetEdgeSubIDFromGlobID(next);
}

// Appends the loop through start, in walking order. The limit is compared with the whole size of
// out, so callers pass an empty list.
void CSubMesh::WalkLoop(unsigned int start, std::vector<unsigned int>& out) const
{
  // A loop visits each island edge at most once; a longer walk circles without meeting its start.
  const std::size_t limit = GetEdgesNB();
  unsigned int edge = start;
  // The start is recorded before the first comparison with it, so a loop has at least one entry
  // and the start is not repeated at the end.
  do {
    if (out.size() >= limit)
      JIX_CODE_EX("Border loop does not close");
    out.push_back(edge);
    edge = NextBorderEdge(edge);
  } while (edge != start);
}

// Only the start edges are wanted; the walked edges and loop ends are thrown away.
void CSubMesh::UpdateStartFrontierEdgeSubIDs()
{
  std::vector<unsigned int> walked;
  std::vector<std::size_t> ends;
  WalkBorderLoops(walked, ends);
}

// Finds the border loops and refreshes the start edges. walked receives the loops one after
// another and ends the position just past each: loops of 4 and 3 edges give ends 4 and 7, the
// second being entries 4 to 6. interior, when given, has one flag per local edge, nonzero for
// interior, and saves reading every edge's triangle count.
void CSubMesh::WalkBorderLoops(std::vector<unsigned int>& walked, std::vector<std::size_t>& ends,
                               const unsigned char* interior)
{
  m_StartFrontierEdgeSubIDs.clear();
  walked.clear();
  ends.clear();
  const unsigned int count = GetEdgesNB();
  // Set: interior or already walked. Edges without triangles or with more than two stay clear and
  // are walked like borders (the walk refuses them). The island's edges lie anywhere in the mesh
  // arrays: fetched a few ahead.
  constexpr unsigned int kAhead = 8;
  const CMultiMeshUV& mesh = GetMeshUV();
  std::vector<bool> done(count);
  if (interior != nullptr) {
    for (unsigned int k = 0; k < count; ++k)
      done[k] = interior[k] != 0;
  } else {
    for (unsigned int k = 0; k < count; ++k) {
      if (k + kAhead < count)
        __builtin_prefetch(&mesh.GetEdge(m_EdgeSubIDToGlobID[k + kAhead]));
      done[k] = GetEdge(k).GetTrisNB() == 2;
    }
  }
  // The scan goes upward and skips walked edges, so the start of each loop is its lowest local id
  // and the start edges come out in rising order.
  for (unsigned int start = 0; start < count; ++start) {
    if (done[start])
      continue;
    m_StartFrontierEdgeSubIDs.push_back(start);
    unsigned int edge = start;
    do {
      // Marked before stepping on, so that the test below can recognize a return to an edge
      // already passed.
      done[edge] = true;
      walked.push_back(edge);
      edge = NextBorderEdge(edge);
      // Meeting a marked edge other than the start means the chain has run into an interior edge,
      // an earlier loop or its own middle. It would never get back to the start, and without this
      // test the loop would not end.
      if (edge != start && done[edge])
        JIX_CODE_EX("Border loop does not close");
    } while (edge != start);
    ends.push_back(walked.size());
  }
}

// Emptied first, because the limit of WalkLoop counts what the list already holds.
void CSubMesh::GetFrontierEdgeSubIDs(unsigned int start, std::vector<unsigned int>& out) const
{
  out.clear();
  WalkLoop(start, out);
}

// With uv equal to 0 the sum is of Getlo, the 3D length by which the opening is chosen; any other
// value sums Getl, the length in UV. The loop is walked anew at each call.
double CSubMesh::Integrate(unsigned int start, unsigned int uv) const
{
  std::vector<unsigned int> loop;
  GetFrontierEdgeSubIDs(start, loop);
  double length = 0.0;
  for (const unsigned int k : loop)
    length += uv != 0 ? GetEdge(k).Getl() : GetEdge(k).Getlo();
  return length;
}

// Answers NO_PRIM_ID for an empty list only: the first start is taken even if its loop has no
// length. The strict comparison keeps the earlier of equal loops, so lengths 2, 5, 5 give the
// second start.
unsigned int CSubMesh::FindOpeningEdgeSubID(const std::vector<unsigned int>& starts) const
{
  unsigned int opening = NO_PRIM_ID;
  double longest = 0.0;
  for (const unsigned int start : starts) {
    const double length = Integrate(start, 0);
    if (opening == NO_PRIM_ID || length > longest) {
      opening = start;
      longest = length;
    }
  }
  return opening;
}

bool CSubMesh::IsEdgeFrontier(unsigned int k) const
{
  // Exactly one triangle; an edge without triangles or with more than two is no frontier here,
  // although the border walk does enter it.
  return GetEdge(k).GetTrisNB() == 1;
}

bool CSubMesh::IsEdgeVirtualFrontier(unsigned int k) const
{
  // Concerns edges that became interior through hole filling: two triangles, at least one of them
  // a fill-in. A true border edge answers false.
  const CEdgeUV& edge = GetEdge(k);
  return edge.GetTrisNB() == 2 &&
         (edge.GetTri(0).HasProperty(CTriUV::PROPERTY_FILLIN) || edge.GetTri(1).HasProperty(CTriUV::PROPERTY_FILLIN));
}

bool CSubMesh::IsInteriorVertex(unsigned int k) const
{
  return GetVert(k).IsInteriorVertex();
}

// A flat, open island gives its opening's vertices in loop order, as Upgrade left them. Otherwise
// the UV bounding box stands in, its four corners running counterclockwise from the lowest x and
// y.
std::vector<CVector2> CSubMesh::GetOutline() const
{
  std::vector<CVector2> outline;
  if (IsFlat() && IsOpen()) {
    for (const unsigned int k : m_FrontierVertSubIDs)
      outline.push_back(GetVert(k).GetUVW().GetXY());
    return outline;
  }
  const CBox3D box = GetBox3D("BBoxUV");
  outline = {CVector2(box.GetXMin(), box.GetYMin()), CVector2(box.GetXMax(), box.GetYMin()),
             CVector2(box.GetXMax(), box.GetYMax()), CVector2(box.GetXMin(), box.GetYMax())};
  return outline;
}

void CSubMesh::Upgrade(bool fillHoles)
{
  // Without flags, the walk reads the triangle count of each edge itself.
  UpgradeBorders(fillHoles, nullptr);
}

void CSubMesh::UpgradeBorders(bool fillHoles, const unsigned char* interior)
{
  // The loops are walked once: the opening (the longest loop in 3D, the first of equal ones, as
  // FindOpeningEdgeSubID measures it) and the frontier are read from that walk.
  std::vector<unsigned int> walked;
  std::vector<std::size_t> ends;
  WalkBorderLoops(walked, ends, interior);
  unsigned int opening = NO_PRIM_ID;
  double longest = 0.0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    double length = 0.0;
    // Loop i starts where the one before it ended, and the first at 0.
    for (std::size_t j = i == 0 ? 0 : ends[i - 1]; j < ends[i]; ++j)
      length += GetEdge(walked[j]).Getlo();
    if (opening == NO_PRIM_ID || length > longest) {
      opening = m_StartFrontierEdgeSubIDs[i];
      longest = length;
    }
  }
  // Stays empty when the island has no border loop, as on a closed surface.
  m_FrontierVertSubIDs.clear();
  // Filling appends edges to this island but keeps the start edges: the loops are those seen
  // before any was closed. A loop after a fill is walked again on the changed mesh.
  const std::vector<unsigned int> starts = m_StartFrontierEdgeSubIDs;
  // Until the first fill the loops already walked are still valid and are reused; this flag
  // switches to fresh walks.
  bool filled = false;
  std::vector<unsigned int> loop;
  std::vector<unsigned int> loopVertIDs;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const unsigned int start = starts[i];
    loop.clear();
    if (filled)
      WalkLoop(start, loop);
    else
      loop.assign(walked.begin() + std::ptrdiff_t(i == 0 ? 0 : ends[i - 1]), walked.begin() + std::ptrdiff_t(ends[i]));
    loopVertIDs.clear();
    // One vertex per edge, its origin, gives each corner of the loop once and in walking order.
    // The ids are global, as the mesh needs them to build a polygon.
    for (const unsigned int k : loop)
      loopVertIDs.push_back(GetEdge(k).GetOrigID());
    // The opening is never filled, whatever fillHoles says, so an island with a border stays open.
    // Its vertices are stored as local ids.
    if (start == opening) {
      for (const unsigned int vertexID : loopVertIDs)
        m_FrontierVertSubIDs.push_back(GetVertSubIDFromGlobID(vertexID));
    } else if (fillHoles && loopVertIDs.size() > 2) {
      FillHole(loopVertIDs);
      // Set even if the mesh declined the polygon; the later loops are then merely walked once
      // more.
      filled = true;
    }
  }
}

// Closes a loop with one polygon over its corners and takes the triangles and edges this creates
// into the island. The island's lists and the mesh's maps have to grow together, or look-ups from
// global to local ids would miss the new elements.
void CSubMesh::FillHole(const std::vector<unsigned int>& loopVertIDs)
{
  CMultiMeshUV& mesh = GetMeshUV();
  CMVector<4u, unsigned int> corners;
  for (const unsigned int vertexID : loopVertIDs)
    corners.push_back(vertexID);
  CMVector<2u, unsigned int> newTris;
  CMVector<6u, unsigned int> newEdges;
  const unsigned int polyID = mesh.PushPoly(corners, CPolyUV::PROPERTY_FILLIN, true, newTris, newEdges);
  // The mesh made no polygon, so the island's lists and the maps are left as they were.
  if (polyID == NO_PRIM_ID)
    return;
  // The entry is written before the push, while the list size is still the local id to come: in an
  // island of 7 polygons the new one gets local id 7. Triangles and edges below follow the same
  // order.
  SetMapEntry(mesh.m_PolyGlobIDToDoubleSubID, polyID, {m_ID, GetPolysNB()});
  m_PolySubIDToGlobID.push_back(polyID);
  // The mesh owns the triangle group, so appending here is what makes GetTrisNB and GetTri see the
  // new triangles.
  std::vector<unsigned int>& group = mesh.m_TriGroupIDs[m_ID];
  for (const unsigned int triID : newTris) {
    SetMapEntry(mesh.m_TriGlobIDToDoubleSubID, triID, {m_ID, unsigned(group.size())});
    group.push_back(triID);
  }
  // No vertex is added: the polygon uses corners the island already has.
  for (const unsigned int edgeID : newEdges) {
    SetMapEntry(mesh.m_EdgeGlobIDToDoubleSubID, edgeID, {m_ID, GetEdgesNB()});
    m_EdgeSubIDToGlobID.push_back(edgeID);
  }
}

// --- coordinates and geometry

void CSubMesh::IncUVCoordsVers()
{
  // Moves the stamp on, which puts the UV measures out of date and also ends the validity of the
  // kept overlap and flatness answers.
  Set("UVCoords").SetVersion()++;
}

void CSubMesh::Inc3DCoordsVers()
{
  // The counterpart for 3D: areas, boxes and stretches that depend on "3DCoords" are computed
  // again at their next reading.
  Set("3DCoords").SetVersion()++;
}

void CSubMesh::Transform(const CTransform& t)
{
  // Must be read before the vertices move: the kept answer is valid only for the stamp of the old
  // coordinates.
  const std::optional<bool> known = KnownOwnOverlap();
  for (unsigned int k = 0; k < GetVertsNB(); ++k) {
    CVertexUV& vertex = GetVert(k);
    vertex.SetUVW(t * vertex.GetUVW());
  }
  KeepOwnOverlapThrough(known, t);
}

namespace {

const char* const kOwnOverlapPath = "Cache.OwnOverlap";

}

// Answers the kept overlap result, or nothing when it is absent or stale. An entry holds the UV
// stamp, the vertex count and the result: 12, 40, 1 means overlapping, for as long as the stamp is
// 12 and the island has 40 vertices.
std::optional<bool> CSubMesh::KnownOwnOverlap() const
{
  if (!Exists(kOwnOverlapPath) || !Exists("UVCoords"))
    return std::nullopt;
  const CVal& kept = Get(kOwnOverlapPath);
  // The type is checked before the integers are read, as the node may hold some other value.
  if (kept.GetType() != VT_INTS)
    return std::nullopt;
  const std::vector<int>& entry = kept.GetInts();
  if (entry.size() != 3 || std::uint32_t(entry[0]) != Get("UVCoords").GetVersion().Value() ||
      std::uint32_t(entry[1]) != GetVertsNB())
    return std::nullopt;
  return entry[2] != 0;
}

void CSubMesh::KeepOwnOverlap(bool overlapping)
{
  // Without a stamp there would be nothing to tell later whether the answer still holds.
  if (!Exists("UVCoords"))
    return;
  const std::vector<int> entry{int(Get("UVCoords").GetVersion().Value()), int(GetVertsNB()), overlapping ? 1 : 0};
  if (!Exists("Cache"))
    Add("Cache", CRef(VT_TABLE));
  Add(kOwnOverlapPath, CRef(entry));
}

// Carries a known answer across a transform, to be called once the vertices have moved, since
// KeepOwnOverlap records the stamp of that moment.
void CSubMesh::KeepOwnOverlapThrough(std::optional<bool> before, const CTransform& t)
{
  if (!before)
    return;
  const CVector3 origin = t * CVector3(0.0, 0.0, 0.0);
  const CVector3 up = t * CVector3(0.0, 0.0, 1.0);
  const double det = t.GetDet2D();
  // An invertible affine map of the plane neither creates nor removes overlap, mirrors included.
  // Scaling by 2 and 3 has determinant 6 and keeps the answer; scaling y by 0 folds the island
  // onto a line and drops it. The comparison of up with origin makes sure that z does not leak
  // into x or y, which would shift vertices of different heights apart.
  if (up.x == origin.x && up.y == origin.y && std::isfinite(det) && det != 0.0)
    KeepOwnOverlap(*before);
}

void CSubMesh::Copy3DToUV()
{
  for (unsigned int k = 0; k < GetVertsNB(); ++k)
    GetVert(k).Copy3DToUV();
}

void CSubMesh::CopyUVTo3D()
{
  for (unsigned int k = 0; k < GetVertsNB(); ++k)
    GetVert(k).CopyUVTo3D();
}

bool CSubMesh::IsFlat() const
{
  // Straight from the mesh's records: a drag asks this of a large island at every step.
  const CMultiMeshUV& mesh = GetMeshUV();
  // The test is exact: a z of 1e-12 is not flat, nor is NaN, while -0.0 is. An island without
  // vertices counts as flat.
  for (const unsigned int id : m_VertSubIDToGlobID)
    if (!(mesh.GetVert(id).z() == 0.0))
      return false;
  return true;
}

// Remembers IsFlat for the present stamp in one 64-bit word: the version at the bottom, 30 bits of
// vertex count from bit 32, the answer in bit 62 and a mark in bit 63. The mark keeps the reset
// value 0 from matching any key, even stamp 0 with no vertices.
bool CSubMesh::IsFlatAtStamp() const
{
  constexpr std::uint64_t kKnown = std::uint64_t(1) << 63;
  constexpr std::uint64_t kFlat = std::uint64_t(1) << 62;
  if (!Exists("UVCoords"))
    return IsFlat();
  const std::uint64_t key = std::uint64_t(Get("UVCoords").GetVersion().Value()) |
                            (std::uint64_t(GetVertsNB() & 0x3FFFFFFFu) << 32) | kKnown;
  // The answer bit is masked out first, as it is not part of the key.
  if ((m_FlatAtStamp & ~kFlat) == key)
    return (m_FlatAtStamp & kFlat) != 0;
  const bool flat = IsFlat();
  m_FlatAtStamp = key | (flat ? kFlat : 0);
  return flat;
}

bool CSubMesh::UVWHasNAN() const
{
  for (unsigned int k = 0; k < GetVertsNB(); ++k)
    if (GetVert(k).GetUVW().HasNAN())
      return true;
  return false;
}

bool CSubMesh::HasAbsoluteOrientationConstrains() const
{
  // Either of the two bits is enough, so the word is tested directly for any overlap with them.
  const unsigned int bits = CEdgeUV::PROPERTY_CONSTRAINED_H | CEdgeUV::PROPERTY_CONSTRAINED_V;
  for (unsigned int k = 0; k < GetEdgesNB(); ++k)
    if ((GetEdge(k).GetProperties() & bits) != 0)
      return true;
  return false;
}

// Measures on coordinates of the caller's, indexed by local vertex id, so coords needs an entry
// for each vertex of the island. The area has no sign: corners (0,0,0), (2,0,0), (0,3,0) give a
// cross product of length 6 and so 3.
double CSubMesh::GetTriArea(const std::vector<CVector3>& coords, unsigned int k) const
{
  const CTriUV& tri = GetTri(k);
  const CVector3& a = coords[GetVertSubIDFromGlobID(tri.GetVertID(0))];
  const CVector3& b = coords[GetVertSubIDFromGlobID(tri.GetVertID(1))];
  const CVector3& c = coords[GetVertSubIDFromGlobID(tri.GetVertID(2))];
  return 0.5 * (b - a).Cross(c - a).Norm();
}

// Points from the edge's vertex 0 to its vertex 1, in coordinates indexed by local vertex id.
CVector3 CSubMesh::GetEdgeVector(const std::vector<CVector3>& coords, unsigned int k) const
{
  const CEdgeUV& edge = GetEdge(k);
  return coords[GetVertSubIDFromGlobID(edge.GetVertID(1))] - coords[GetVertSubIDFromGlobID(edge.GetVertID(0))];
}

// Counts corners and not vertices: a vertex shared by four quads is counted four times.
unsigned int CSubMesh::GetPolyNodesNB() const
{
  unsigned int corners = 0;
  for (unsigned int k = 0; k < GetPolysNB(); ++k)
    corners += GetPoly(k).GetVertsNB();
  return corners;
}

CBox3D CSubMesh::GetBBox() const
{
  // The island's vertices lie anywhere in the records: fetched a few ahead.
  constexpr unsigned int kAhead = 8;
  const unsigned int count = GetVertsNB();
  // An island without vertices returns this box as it was constructed.
  CBox3D box;
  for (unsigned int k = 0; k < count; ++k) {
    if (k + kAhead < count)
      __builtin_prefetch(&GetVert(k + kAhead).GetUVW());
    box.Grow(GetVert(k).GetUVW());
  }
  return box;
}

CBox3D CSubMesh::GetBBox3D() const
{
  constexpr unsigned int kAhead = 8;
  const unsigned int count = GetVertsNB();
  CBox3D box;
  for (unsigned int k = 0; k < count; ++k) {
    if (k + kAhead < count)
      __builtin_prefetch(&GetVert(k + kAhead).Get3D());
    box.Grow(GetVert(k).Get3D());
  }
  return box;
}

// --- diagnostics

std::string CSubMesh::GetStrInfos() const
{
  std::ostringstream out;
  out << "SubMesh " << int(m_ID) << " Properties [" << NJIXTools::BitsToString(m_Properties) << "]";
  out << "\nVertSubIDToGlobID " << m_VertSubIDToGlobID.size() << " | ";
  WriteIDs(out, m_VertSubIDToGlobID);
  out << "\nEdgeSubIDToGlobID " << m_EdgeSubIDToGlobID.size() << " | ";
  WriteIDs(out, m_EdgeSubIDToGlobID);
  std::vector<unsigned int> tris;
  // Mask 0 demands no property of the triangles.
  GetTriIDs(0, tris, true);
  out << "\nTriSubIDToGlobID " << tris.size() << " | ";
  WriteIDs(out, tris);
  out << "\nFrontierVertSubIDs " << m_FrontierVertSubIDs.size() << " | ";
  WriteIDs(out, m_FrontierVertSubIDs);
  out << "\nStartFrontierEdgeSubIDs ";
  WriteIDs(out, m_StartFrontierEdgeSubIDs);
  // Vertices plus triangles minus edges, diagonals included: a square cut into two triangles gives
  // 4 + 2 - 5 = 1, a disk.
  out << "Euler Characteristic (1=disk, 2=sphere, 0=Torus) : "
      << long(GetVertsNB()) + long(tris.size()) - long(GetEdgesNB()) << "\n";
  return out.str();
}

// Writes the island as a mesh of its own. xyz and uvw, when given, replace the stored coordinates
// and are indexed by local vertex id, so each needs GetVertsNB entries.
void CSubMesh::ExportOBJFile(const std::string& path, const std::vector<CVector3>* xyz,
                             const std::vector<CVector3>* uvw) const
{
  std::ofstream out(path, std::ios::trunc);
  if (!out)
    throw CEx("Failed to open for writing: " + path);
  // Keeps the decimal point and unbroken digits whatever the global locale is; a decimal comma
  // would make the file unreadable as OBJ.
  out.imbue(std::locale::classic());
  for (unsigned int k = 0; k < GetVertsNB(); ++k) {
    const CVector3& p = xyz != nullptr ? (*xyz)[k] : GetVert(k).Get3D();
    out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  }
  out << '\n';
  for (unsigned int k = 0; k < GetVertsNB(); ++k) {
    const CVector3& p = uvw != nullptr ? (*uvw)[k] : GetVert(k).GetUVW();
    out << "vt " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  }
  out << '\n';
  for (unsigned int k = 0; k < GetPolysNB(); ++k) {
    const CPolyUV& poly = GetPoly(k);
    out << "f ";
    for (unsigned int c = 0; c < poly.GetVertsNB(); ++c) {
      // OBJ counts from 1, and positions and texture coordinates are written in the same local
      // order, so one number serves for both.
      const unsigned int n = GetVertSubIDFromGlobID(poly.GetVertID(c)) + 1;
      out << n << '/' << n << ' ';
    }
    out << '\n';
  }
  out << '\n';
  // The records follow as lines that begin with #, which OBJ readers skip as comments.
  for (unsigned int k = 0; k < GetVertsNB(); ++k)
    if (GetVert(k).GetID() != NO_PRIM_ID)
      out << '#' << GetVert(k).GetStrInfos(2) << '\n';
  out << '\n';
  for (unsigned int k = 0; k < GetEdgesNB(); ++k)
    if (GetEdge(k).GetID() != NO_PRIM_ID)
      out << '#' << GetEdge(k).GetStrInfos(2) << '\n';
  out << '\n';
  for (unsigned int k = 0; k < GetTrisNB(); ++k)
    if (GetTri(k).GetID() != NO_PRIM_ID)
      out << '#' << GetTri(k).GetStrInfos(2) << '\n';
}

// --- computed children

void CSubMesh::UpdateSelected(CVal& node)
{
  // Two steps up, as the node sits in "TopoStable" and not directly under the island; the measures
  // below need one step.
  const CSubMesh& island = node.SetParent().SetParentAs<CSubMesh>();
  node.SetBool() = island.HasProperty(PROPERTY_SELECTED);
}

void CSubMesh::UpdateVisible(CVal& node)
{
  const CSubMesh& island = node.SetParent().SetParentAs<CSubMesh>();
  node.SetBool() = island.HasProperty(PROPERTY_VISIBLE);
}

// --- measures

void CSubMesh::UpdateBBox3D(CVal& node)
{
  node.SetBox3D() = node.SetParentAs<CSubMesh>().GetBBox3D();
}

void CSubMesh::UpdateBBoxUV(CVal& node)
{
  node.SetBox3D() = node.SetParentAs<CSubMesh>().GetBBox();
}

void CSubMesh::UpdateTrisArea3D(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  std::vector<double>& areas = node.SetDoubles();
  // Every entry is overwritten below, so only the length matters here when the node already holds
  // older areas.
  areas.resize(island.GetTrisNB(), 0.0);
  for (unsigned int k = 0; k < areas.size(); ++k)
    areas[k] = island.GetTri(k).Area(true, false);
}

namespace {

// The signed UV area of each triangle of the island (see UpdateTrisAreaUV), its triangles shared
// out over the workers when `threaded`; only reads the records.
std::vector<double> MeasureTrisAreaUV(const CSubMesh& island, bool threaded)
{
  // Only a flat layout has an orientation: there a flipped triangle's area is negative.
  const bool flat = island.IsFlat();
  // A triangle whose corner cache is still to be filled is measured afterwards, on this thread.
  std::vector<double> measured(island.GetTrisNB(), 0.0);
  // Several workers may set it at once. Relaxed order is enough, since it is read only after the
  // measuring has ended and guards no other data.
  std::atomic<bool> unfilled{false};
  const auto measure = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const CTriUV& tri = island.GetTri(unsigned(k));
      // Only triangles with a filled cache are measured in the parallel part, which thus leaves
      // the shared records unwritten.
      if (tri.VertCacheFilled())
        measured[k] = tri.Area(false, flat);
      else
        unfilled.store(true, std::memory_order_relaxed);
    }
  };
  if (threaded)
    NParallel::For(measured.size(), kAreasPerThread, measure);
  else
    measure(0, measured.size());
  // Runs over the triangles again only if some were passed over, and measures just those.
  if (unfilled.load())
    for (unsigned int k = 0; k < measured.size(); ++k)
      if (!island.GetTri(k).VertCacheFilled())
        measured[k] = island.GetTri(k).Area(false, flat);
  return measured;
}

}

void CSubMesh::UpdateTrisAreaUV(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  // The island finds its mesh here, before the workers read through it.
  island.GetMeshUV();
  node.SetDoubles() = MeasureTrisAreaUV(island, true);
}

// Brings the UV triangle areas of many islands up to date in one go, so that later readings find
// them ready.
void CSubMesh::RefreshTrisAreaUV(const std::vector<CSubMesh*>& islands)
{
  // Many small islands measure alike one per worker; large ones share their own triangles out.
  std::vector<CSubMesh*> small;
  // Reached through handles: Set would step the island's own stamp.
  const auto nodeOf = [](const CSubMesh& island) { return island.Ref("TrisAreaUV"); };
  for (CSubMesh* island : islands) {
    CRef ref = nodeOf(*island);
    const CVal& node = *ref;
    // Leaves out what is up to date already, and any node whose update function or type was
    // changed, since the shortcut below would store a value that node's own update would not give.
    if (node.IsUpToDate() || node.GetUpdateFunction() != &UpdateTrisAreaUV || node.GetType() != VT_DOUBLES)
      continue;
    // Resolved on this thread, since the measuring below reads the cached pointer from the
    // workers.
    island->GetMeshUV();
    if (island->GetTrisNB() < kAreasPerThread)
      small.push_back(island);
    else
      (void)std::as_const(*island).Get("TrisAreaUV").GetDoublesStrict();
  }
  std::vector<std::vector<double>> measured(small.size());
  // Worker i writes only to its own entry of measured; the tree is changed afterwards, on this
  // thread.
  NParallel::ForEach(small.size(), [&](std::size_t i) { measured[i] = MeasureTrisAreaUV(*small[i], false); });
  // Stored as a read would store them: the value, then the sources' stamp.
  for (std::size_t i = 0; i < small.size(); ++i) {
    CRef ref = nodeOf(*small[i]);
    CVal& node = *ref.Ptr();
    node.SetDoubles() = std::move(measured[i]);
    // Equal to the version of its sources, the node counts as up to date; left out, the next
    // reading would measure the island again.
    node.SetVersion() = node.GetDGDepsVersion();
  }
}

void CSubMesh::UpdateArea3D(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  double sum = 0.0;
  // Reading "TrisArea3D" first brings it up to date if vertices have moved.
  for (const double area : island.Get("TrisArea3D").GetDoublesStrict())
    sum += area;
  node.SetDouble() = sum;
}

void CSubMesh::UpdateAreaUV(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  // Flipped triangles cover UV space too.
  double sum = 0.0;
  // Areas 2, -1 and 3 add up to 6, where a signed sum would give 4.
  for (const double area : island.Get("TrisAreaUV").GetDoublesStrict())
    sum += std::fabs(area);
  node.SetDouble() = sum;
}

void CSubMesh::UpdateTrisS(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  const std::vector<double>& areasUV = island.Get("TrisAreaUV").GetDoublesStrict();
  const std::vector<double>& areas3D = island.Get("TrisArea3D").GetDoublesStrict();
  std::vector<double>& stretches = node.SetDoubles();
  stretches.resize(island.GetTrisNB(), 1.0);
  // The shortest of the three lengths bounds the loop, so no array is read past its end.
  const std::size_t count = std::min({areasUV.size(), areas3D.size(), stretches.size()});
  for (std::size_t k = 0; k < count; ++k)
    stretches[k] = NGeoTopo::PolygonTools::S(areasUV[k], areas3D[k]);
}

void CSubMesh::UpdatePolysS(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  // The real polygons come first in the local order, so entry k is polygon k of "PolyIDs".
  const std::size_t count = island.GetInts("PolyIDs").size();
  std::vector<double>& stretches = node.SetDoubles();
  stretches.resize(count, 0.0);
  for (std::size_t k = 0; k < count; ++k) {
    const CPolyUV& poly = island.GetPoly(unsigned(k));
    // The UV area comes first and the 3D area second, in the same order as for the triangles in
    // UpdateTrisS.
    stretches[k] = NGeoTopo::PolygonTools::S(NGeoTopo::PolygonTools::GetPolyArea(poly, false),
                                             NGeoTopo::PolygonTools::GetPolyArea(poly, true));
  }
}

void CSubMesh::UpdateStretches(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  std::vector<double> statistics =
    NGeoTopo::PolygonTools::Stretches(island.Get("TrisS").GetDoublesStrict(), nullptr, DBL_MAX);
  node.SetDoubles() = std::move(statistics);
}

void CSubMesh::UpdateAngularDisto(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  std::vector<double> statistics = NGeoTopo::MeshTools::Angulars(island, nullptr);
  node.SetDoubles() = std::move(statistics);
}

void CSubMesh::UpdateGenus(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  const int vertices = int(island.GetVertsNB());
  const int polygons = int(island.GetPolysNB());
  const int realPolygons = int(island.CountPrims(PRIMTYPE_POLY, 0, CPolyUV::PROPERTY_FILLIN));
  // Diagonals only cut polygons into triangles. As faces are counted by polygon here, these edges
  // have to be left out or the sum would come out too low.
  const int edges = int(island.CountPrims(PRIMTYPE_EDGE, 0, CEdgeUV::PROPERTY_DIAGONAL));
  const int borders = int(island.GetStartFrontierEdgeSubIDs().size());
  // With 8 vertices, 4 real quads, one fill-in quad and 12 edges that are no diagonals, "Euler" is
  // 8 + 5 - 12 = 1, and "EulerHoles", which ignores the fill-in, is 0.
  const int euler = vertices + polygons - edges;
  node.SetInt("Euler") = euler;
  node.SetInt("EulerHoles") = vertices + realPolygons - edges;
  node.SetInt("Genus") = (2 - euler - borders) / 2;
}

void CSubMesh::UpdatePolyIDs(CVal& node)
{
  const CSubMesh& island = node.SetParentAs<CSubMesh>();
  std::vector<int>& ids = node.SetInts();
  // The node keeps its array between updates, so the former ids are removed before the walk
  // appends.
  ids.clear();
  // Keeps the local order, with fill-ins left out. FillHole appends its polygons at the end, and
  // UpdatePolysS relies on that to use an index of this list as a local polygon id.
  for (unsigned int k = 0; k < island.GetPolysNB(); ++k)
    if (!island.GetPoly(k).HasProperty(CPolyUV::PROPERTY_FILLIN))
      ids.push_back(int(island.GetPolyGlobID(k)));
}

}
