#include "lib/islands/CMeshRegionRecord.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/islands/CSubMeshUV.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

namespace NJIX {

namespace {

const std::string kIslands = "Islands";

// Names of the data maps the mesh knows ("Maps"), which islands hold as arrays of their own name.
std::vector<std::string> MapNames(const CMultiMeshUV& mesh)
{
  std::vector<std::string> names;
  if (!mesh.Exists("Maps") || !mesh.Get("Maps").IsTable())
    return names;
  for (const CTable::CElem& elem : mesh.GetTable("Maps").GetElems())
    names.push_back(elem.GetName());
  return names;
}

template <class Record>
std::uint64_t RecordBytes(const std::vector<std::pair<unsigned int, Record>>& records)
{
  std::uint64_t bytes = records.size() * sizeof(std::pair<unsigned int, Record>);
  for (const auto& [id, record] : records)
    bytes += record.SizeInMem() > sizeof(Record) ? record.SizeInMem() - sizeof(Record) : 0;
  return bytes;
}

// The ids ascending without repeats, through a bit per id below `count` (those above are sorted);
// cheaper than a sort of the hundreds of thousands of records of a large island.
std::vector<unsigned int> SortedUnique(const std::vector<unsigned int>& ids, unsigned int count)
{
  std::vector<std::uint64_t> bits((std::size_t(count) + 63) / 64, 0);
  std::vector<unsigned int> beyond;
  for (const unsigned int id : ids) {
    if (id < count)
      bits[id / 64] |= std::uint64_t(1) << (id % 64);
    else
      beyond.push_back(id);
  }
  std::vector<unsigned int> out;
  out.reserve(ids.size());
  for (std::size_t word = 0; word < bits.size(); ++word)
    for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1)
      out.push_back(unsigned(word * 64 + unsigned(std::countr_zero(rest))));
  std::sort(beyond.begin(), beyond.end());
  beyond.erase(std::unique(beyond.begin(), beyond.end()), beyond.end());
  out.insert(out.end(), beyond.begin(), beyond.end());
  return out;
}

// Bytes a value tree holds as stored. Reading a computed node would compute it (on a copy, from
// sources it no longer reaches): such a node counts by its stored ints, or as a bare node.
std::uint64_t TreeBytes(const CVal& node)
{
  std::uint64_t bytes = sizeof(CVal);
  if (const auto* island = dynamic_cast<const CSubMesh*>(&node))
    bytes += island->SizeInMem();
  if (node.GetType() == VT_INTS) {
    bytes += node.GetIntsRaw().size() * sizeof(int);
    return bytes;
  }
  if (node.GetUpdateFunction() != nullptr || node.GetDGDeps() != nullptr)
    return bytes;
  switch (node.GetType()) {
  case VT_TABLE:
    for (const CTable::CElem& elem : node.GetTable().GetElems()) {
      bytes += sizeof(CTable::CElem) + elem.GetName().capacity();
      if (elem.Ref())
        bytes += TreeBytes(*elem.Ref());
    }
    break;
  case VT_STRING:
    bytes += node.GetString().capacity();
    break;
  case VT_FLOATS:
    bytes += node.GetFloatsStrict().size() * sizeof(float);
    break;
  case VT_DOUBLES:
    bytes += node.GetDoublesStrict().size() * sizeof(double);
    break;
  case VT_STRINGS:
    for (const std::string& text : node.GetStrings())
      bytes += sizeof(std::string) + text.capacity();
    break;
  case VT_BOOLS:
    bytes += node.GetBools().size() / 8;
    break;
  case VT_BOX3D:
  case VT_VECTOR3D:
  case VT_MATRIX3D:
  case VT_BOX2D:
    bytes += sizeof(CMatrix3);
    break;
  default:
    break;
  }
  return bytes;
}

}  // namespace

CMeshRegionRecord::CMeshRegionRecord(const CMultiMeshUV& mesh, const std::vector<char>& reached,
                                     const std::vector<std::vector<unsigned int>>& extra,
                                     const SClearedBits* cleared, bool logged)
  : m_logged(logged)
{
  for (std::size_t kind = 0; kind < extra.size() && kind < 4; ++kind)
    m_ids[kind] = extra[kind];
  const unsigned int counts[4] = {mesh.GetVertsNB(), mesh.GetEdgesNB(), mesh.GetTrisNB(), mesh.GetPolysNB()};
  const bool all = mesh.GetSubMeshsNB() > 0 && reached.size() >= mesh.GetSubMeshsNB() &&
                   std::all_of(reached.begin(), reached.begin() + mesh.GetSubMeshsNB(), [](char r) { return r != 0; });
  // Every island reached: every record's map entry (no list to gather and sort).
  for (std::size_t kind = 0; kind < 4 && all; ++kind) {
    m_ids[kind].resize(counts[kind]);
    for (unsigned int id = 0; id < counts[kind]; ++id)
      m_ids[kind][id] = id;
  }
  for (unsigned int island = 0; !all && island < reached.size() && island < mesh.GetSubMeshsNB(); ++island) {
    if (reached[island] == 0)
      continue;
    const CSubMesh& subMesh = mesh.GetSubMesh(island);
    m_ids[0].insert(m_ids[0].end(), subMesh.GetVertSubIDToGlobID().begin(), subMesh.GetVertSubIDToGlobID().end());
    m_ids[1].insert(m_ids[1].end(), subMesh.GetEdgeSubIDToGlobID().begin(), subMesh.GetEdgeSubIDToGlobID().end());
    if (island < mesh.m_TriGroupIDs.size())
      m_ids[2].insert(m_ids[2].end(), mesh.m_TriGroupIDs[island].begin(), mesh.m_TriGroupIDs[island].end());
    m_ids[3].insert(m_ids[3].end(), subMesh.GetPolySubIDToGlobID().begin(), subMesh.GetPolySubIDToGlobID().end());
  }
  // Ascending and unique, as records are taken and put back in id order (near in memory).
  for (std::size_t kind = 0; kind < 4 && !all; ++kind)
    m_ids[kind] = SortedUnique(m_ids[kind], counts[kind]);
  // The nodes of the reached islands and of those holding further records are copied.
  std::vector<char> copy(mesh.GetSubMeshsNB(), 0);
  for (unsigned int island = 0; island < reached.size() && island < copy.size(); ++island)
    copy[island] = reached[island];
  const std::vector<CMultiMeshUV::SDoubleSubID>* islandOf[4] = {
    &mesh.m_VertGlobIDToDoubleSubID, &mesh.m_EdgeGlobIDToDoubleSubID, &mesh.m_TriGlobIDToDoubleSubID,
    &mesh.m_PolyGlobIDToDoubleSubID};
  for (std::size_t kind = 0; kind < extra.size() && kind < 4; ++kind)
    for (const unsigned int id : extra[kind])
      if (id < islandOf[kind]->size() && (*islandOf[kind])[id].SubMeshID < copy.size())
        copy[(*islandOf[kind])[id].SubMeshID] = 1;
  TakeCommon(mesh, m_before, true, &copy);
  if (m_logged) {
    for (std::size_t kind = 0; kind < 4; ++kind) {
      m_logCounts[kind] = counts[kind];
      m_logTaken[kind].assign((std::size_t(counts[kind]) + 63) / 64, 0);
    }
  } else {
    TakeRecords(mesh, m_before, m_ids);
  }
  // The entries follow from the copied lists when both sides list every record.
  m_listedBefore = ListsCoverRecords(mesh);
  const std::vector<CMultiMeshUV::SDoubleSubID>* maps[4] = {
    &mesh.m_VertGlobIDToDoubleSubID, &mesh.m_EdgeGlobIDToDoubleSubID, &mesh.m_TriGlobIDToDoubleSubID,
    &mesh.m_PolyGlobIDToDoubleSubID};
  for (std::size_t kind = 0; kind < 4 && !m_listedBefore; ++kind) {
    m_before.entries[kind].reserve(m_ids[kind].size());
    for (const unsigned int id : m_ids[kind])
      if (id < maps[kind]->size())
        m_before.entries[kind].emplace_back(id, (*maps[kind])[id]);
  }
  m_nodesBefore.reserve(mesh.GetSubMeshsNB());
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
    m_nodesBefore.push_back(mesh.GetSubMeshRef(island));
  const std::vector<std::string> names = MapNames(mesh);
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island) {
    if (m_before.islands[island])
      continue;
    const CVal& node = *m_nodesBefore[island];
    for (const std::string& name : names)
      if (node.Exists(name))
        m_mapChildren.push_back({island, name, node.Ref(name)});
  }
  if (cleared != nullptr) {
    // Logged, a word the edit clears comes with its record, which the edit tells the log of.
    m_someWords = true;
    if (!m_logged)
      TakeWordsHolding(mesh, *cleared);
    return;
  }
  for (std::uint8_t kind = 0; kind < 3; ++kind)
    m_wordsBefore[kind] = Words(mesh, kind);
}

void CMeshRegionRecord::TakeWordsHolding(const CMultiMeshUV& mesh, const SClearedBits& cleared)
{
  auto take = [this](std::uint8_t kind, const auto& array, unsigned int bits) {
    if (bits == 0)
      return;
    for (std::size_t id = 0; id < array.size(); ++id)
      if ((array[id].GetProperties() & bits) != 0)
        m_wordsHolding.push_back({kind, unsigned(id), array[id].GetProperties(), 0});
  };
  take(0, mesh.m_Verts, cleared.verts);
  take(1, mesh.m_Edges, cleared.edges);
  take(2, mesh.m_Tris, cleared.tris);
}

CMeshRegionRecord::~CMeshRegionRecord()
{
  if (m_logMesh != nullptr)
    StopLog(*m_logMesh);
}

void CMeshRegionRecord::StartLog(CMultiMeshUV& mesh)
{
  if (!m_logged || m_hasAfter)
    JIX_CODE_EX("Only a logged record before its edit listens to writes.");
  m_logMesh = &mesh;
  mesh.SetWriteLog(this);
}

void CMeshRegionRecord::StopLog(const CMultiMeshUV& mesh) const
{
  if (m_logMesh == &mesh && mesh.GetWriteLog() == static_cast<const CMeshUV::IWriteLog*>(this))
    m_logMesh->SetWriteLog(nullptr);
  m_logMesh = nullptr;
}

void CMeshRegionRecord::Writes(PRIMTYPES kind, unsigned int id)
{
  const std::size_t k = kind == PRIMTYPE_VERT ? 0 : kind == PRIMTYPE_EDGE ? 1 : kind == PRIMTYPE_TRI ? 2 : 3;
  // Records pushed by the edit are all taken after it.
  if (m_logMesh == nullptr || id >= m_logCounts[k])
    return;
  std::uint64_t& word = m_logTaken[k][id / 64];
  const std::uint64_t bit = std::uint64_t(1) << (id % 64);
  if ((word & bit) != 0)
    return;
  word |= bit;
  const CMultiMeshUV& mesh = *m_logMesh;
  switch (k) {
  case 0: m_before.verts.emplace_back(id, mesh.m_Verts[id]); break;
  case 1: m_before.edges.emplace_back(id, mesh.m_Edges[id]); break;
  case 2: m_before.tris.emplace_back(id, mesh.m_Tris[id]); break;
  default: m_before.polys.emplace_back(id, mesh.m_Polys[id]); break;
  }
}

std::vector<unsigned int> CMeshRegionRecord::Words(const CMultiMeshUV& mesh, std::uint8_t kind)
{
  std::vector<unsigned int> words;
  switch (kind) {
  case 0:
    words.reserve(mesh.GetVertsNB());
    for (const CVertexUV& vertex : mesh.m_Verts)
      words.push_back(vertex.GetProperties());
    break;
  case 1:
    words.reserve(mesh.GetEdgesNB());
    for (const CEdgeUV& edge : mesh.m_Edges)
      words.push_back(edge.GetProperties());
    break;
  default:
    words.reserve(mesh.GetTrisNB());
    for (const CTriUV& tri : mesh.m_Tris)
      words.push_back(tri.GetProperties());
    break;
  }
  return words;
}

void CMeshRegionRecord::TakeCommon(const CMultiMeshUV& mesh, SSide& side, bool withGroups,
                                   const std::vector<char>* copy)
{
  side.vertsNB = mesh.GetVertsNB();
  side.edgesNB = mesh.GetEdgesNB();
  side.trisNB = mesh.GetTrisNB();
  side.polysNB = mesh.GetPolysNB();
  if (withGroups)
    side.triGroups = mesh.m_TriGroupIDs;
  const unsigned int count = mesh.GetSubMeshsNB();
  side.islands.resize(count);
  side.islandIDs.resize(count);
  side.islandWords.resize(count);
  for (unsigned int island = 0; island < count; ++island) {
    const CRef& node = mesh.GetSubMeshRef(island);
    const CSubMesh& subMesh = mesh.GetSubMesh(island);
    // Copies: later tasks change the live nodes in place (their maps, lists and ids).
    if (copy == nullptr || (island < copy->size() && (*copy)[island] != 0))
      side.islands[island] = CRef(node->Clone());
    side.islandIDs[island] = subMesh.m_ID;
    side.islandWords[island] = subMesh.m_Properties;
  }
  for (const CTable::CElem& elem : mesh.GetTable().GetElems())
    if (elem.GetName() != kIslands && elem.Ref())
      side.children.emplace_back(elem.GetName(), CRef(elem.Ref()->Clone()));
  side.topologyClean = mesh.m_TopologyClean;
  side.fansSorted = mesh.m_FansSorted;
  side.sizeInMemBytes = mesh.m_SizeInMemBytes;
  side.tailVerts = side.vertsNB;
  side.tailEdges = side.edgesNB;
  side.tailTris = side.trisNB;
  side.tailPolys = side.polysNB;
}

void CMeshRegionRecord::TakeRecords(const CMultiMeshUV& mesh, SSide& side, const std::vector<unsigned int>* ids)
{
  auto take = [](const auto& array, const std::vector<unsigned int>& list, unsigned int tailFrom, auto& out) {
    out.reserve(list.size() + (array.size() > tailFrom ? array.size() - tailFrom : 0));
    for (const unsigned int id : list)
      if (id < array.size() && id < tailFrom)
        out.emplace_back(id, array[id]);
    for (std::size_t id = tailFrom; id < array.size(); ++id)
      out.emplace_back(unsigned(id), array[id]);
  };
  // The before side has no tail; the after side's tail is what the edit added.
  take(mesh.m_Verts, ids[0], side.tailVerts, side.verts);
  take(mesh.m_Edges, ids[1], side.tailEdges, side.edges);
  take(mesh.m_Tris, ids[2], side.tailTris, side.tris);
  take(mesh.m_Polys, ids[3], side.tailPolys, side.polys);
}

namespace {

// The entries of `now` that differ from `then` (taken over), with the tail of the longer one; both
// whole when a change list would hold more than a third of them.
template <class Entry, class Changes>
void Compare(std::vector<Entry>& then, const std::vector<Entry>& now, Changes& changes)
{
  changes = Changes();
  changes.beforeNB = then.size();
  changes.afterNB = now.size();
  const std::size_t common = std::min(then.size(), now.size());
  std::size_t differing = std::max(then.size(), now.size()) - common;
  for (std::size_t id = 0; id < common; ++id)
    differing += then[id] == now[id] ? 0 : 1;
  if (3 * differing > std::max(then.size(), now.size())) {
    changes.whole = true;
    changes.beforeAll = std::move(then);
    changes.afterAll = now;
    return;
  }
  for (std::size_t id = 0; id < common; ++id)
    if (!(then[id] == now[id])) {
      changes.before.emplace_back(unsigned(id), then[id]);
      changes.after.emplace_back(unsigned(id), now[id]);
    }
  for (std::size_t id = common; id < then.size(); ++id)
    changes.before.emplace_back(unsigned(id), then[id]);
  for (std::size_t id = common; id < now.size(); ++id)
    changes.after.emplace_back(unsigned(id), now[id]);
}

// The mesh's array from the other side's state: its length and the entries that differ.
template <class Entry, class Changes>
void Apply(std::vector<Entry>& array, const Changes& changes, bool before)
{
  if (changes.whole) {
    array = before ? changes.beforeAll : changes.afterAll;
    return;
  }
  array.resize(before ? changes.beforeNB : changes.afterNB);
  for (const auto& [id, entry] : before ? changes.before : changes.after)
    if (id < array.size())
      array[id] = entry;
}

}  // namespace

bool CMeshRegionRecord::ListsCoverRecords(const CMultiMeshUV& mesh)
{
  const unsigned int count = mesh.GetSubMeshsNB();
  if (mesh.m_TriGroupIDs.size() != count || mesh.m_VertGlobIDToDoubleSubID.size() != mesh.GetVertsNB() ||
      mesh.m_EdgeGlobIDToDoubleSubID.size() != mesh.GetEdgesNB() ||
      mesh.m_TriGlobIDToDoubleSubID.size() != mesh.GetTrisNB() ||
      mesh.m_PolyGlobIDToDoubleSubID.size() != mesh.GetPolysNB())
    return false;
  std::size_t listed[4] = {0, 0, 0, 0};
  for (unsigned int island = 0; island < count; ++island) {
    const CSubMesh& subMesh = mesh.GetSubMesh(island);
    listed[0] += subMesh.m_VertSubIDToGlobID.size();
    listed[1] += subMesh.m_EdgeSubIDToGlobID.size();
    listed[2] += mesh.m_TriGroupIDs[island].size();
    listed[3] += subMesh.m_PolySubIDToGlobID.size();
  }
  return listed[0] == mesh.GetVertsNB() && listed[1] == mesh.GetEdgesNB() && listed[2] == mesh.GetTrisNB() &&
         listed[3] == mesh.GetPolysNB();
}

void CMeshRegionRecord::MapIslandEntries(CMultiMeshUV& mesh, unsigned int island)
{
  auto map = [island](std::vector<CMultiMeshUV::SDoubleSubID>& to, const std::vector<unsigned int>& ids) {
    for (unsigned int k = 0; k < ids.size(); ++k)
      if (ids[k] < to.size())
        to[ids[k]] = CMultiMeshUV::SDoubleSubID{island, k};
  };
  const CSubMesh& subMesh = mesh.GetSubMesh(island);
  map(mesh.m_VertGlobIDToDoubleSubID, subMesh.m_VertSubIDToGlobID);
  map(mesh.m_EdgeGlobIDToDoubleSubID, subMesh.m_EdgeSubIDToGlobID);
  map(mesh.m_PolyGlobIDToDoubleSubID, subMesh.m_PolySubIDToGlobID);
  if (island < mesh.m_TriGroupIDs.size())
    map(mesh.m_TriGlobIDToDoubleSubID, mesh.m_TriGroupIDs[island]);
}

void CMeshRegionRecord::EntriesFromBeforeLists()
{
  // What the maps held before at the recorded ids: the before state listed every record.
  const std::size_t counts[4] = {m_before.vertsNB, m_before.edgesNB, m_before.trisNB, m_before.polysNB};
  std::vector<CMultiMeshUV::SDoubleSubID> all[4];
  for (std::size_t kind = 0; kind < 4; ++kind)
    all[kind].resize(counts[kind]);
  auto map = [](std::vector<CMultiMeshUV::SDoubleSubID>& to, const std::vector<unsigned int>& ids, unsigned int island) {
    for (unsigned int k = 0; k < ids.size(); ++k)
      if (ids[k] < to.size())
        to[ids[k]] = CMultiMeshUV::SDoubleSubID{island, k};
  };
  for (unsigned int island = 0; island < m_before.islands.size(); ++island) {
    if (!m_before.islands[island])
      continue;
    const CSubMesh& subMesh = m_before.islands[island]->GetAs<CSubMesh>();
    map(all[0], subMesh.m_VertSubIDToGlobID, island);
    map(all[1], subMesh.m_EdgeSubIDToGlobID, island);
    map(all[3], subMesh.m_PolySubIDToGlobID, island);
    if (island < m_before.triGroups.size())
      map(all[2], m_before.triGroups[island], island);
  }
  for (std::size_t kind = 0; kind < 4; ++kind)
    for (const unsigned int id : m_ids[kind])
      if (id < counts[kind])
        m_before.entries[kind].emplace_back(id, all[kind][id]);
}

void CMeshRegionRecord::TakeChanges(const CMultiMeshUV& mesh)
{
  m_entriesFromLists = m_listedBefore && ListsCoverRecords(mesh);
  if (m_listedBefore && !m_entriesFromLists)
    EntriesFromBeforeLists();
  // An edit of a few islands leaves the other islands' groups as they were (a renumbering of the
  // islands after a removed one changes more, and is kept as it comes).
  Compare(m_before.triGroups, mesh.m_TriGroupIDs, m_groupChanges);
  m_before.triGroups = {};
  // The entries of the records kept elsewhere change only with their island's number; of the
  // recorded ones, those that changed are kept, and on the after side those of the new records.
  m_nodesBefore = std::vector<CRef>();
  const std::vector<CMultiMeshUV::SDoubleSubID>* maps[4] = {
    &mesh.m_VertGlobIDToDoubleSubID, &mesh.m_EdgeGlobIDToDoubleSubID, &mesh.m_TriGlobIDToDoubleSubID,
    &mesh.m_PolyGlobIDToDoubleSubID};
  const std::size_t countsBefore[4] = {m_before.vertsNB, m_before.edgesNB, m_before.trisNB, m_before.polysNB};
  for (std::size_t kind = 0; kind < 4 && !m_entriesFromLists; ++kind) {
    const std::vector<CMultiMeshUV::SDoubleSubID>& map = *maps[kind];
    auto& before = m_before.entries[kind];
    auto& after = m_after.entries[kind];
    std::size_t kept = 0;
    for (std::size_t k = 0; k < before.size(); ++k) {
      const auto [id, entry] = before[k];
      if (id < map.size() && map[id] == entry)
        continue;
      if (id < map.size())
        after.emplace_back(id, map[id]);
      before[kept++] = before[k];
    }
    before.resize(kept);
    before.shrink_to_fit();
    for (std::size_t id = countsBefore[kind]; id < map.size(); ++id)
      after.emplace_back(unsigned(id), map[id]);
  }
}

bool CMeshRegionRecord::SameMapChildren(const CVal& node, std::size_t& from, unsigned int island,
                                        const std::vector<std::string>& names) const
{
  std::size_t end = from;
  while (end < m_mapChildren.size() && m_mapChildren[end].island < island)
    ++end;
  from = end;
  while (end < m_mapChildren.size() && m_mapChildren[end].island == island)
    ++end;
  std::size_t present = 0;
  for (const std::string& name : names)
    present += node.Exists(name) ? 1 : 0;
  if (present != end - from)
    return false;
  for (std::size_t k = from; k < end; ++k) {
    const SMapChild& held = m_mapChildren[k];
    if (!node.Exists(held.name))
      return false;
    const CVal& now = node.Get(held.name);
    if (&now == held.node.Ptr())
      continue;
    if (now.GetType() != VT_DOUBLES || held.node->GetType() != VT_DOUBLES)
      return false;
    const std::vector<double>& a = now.GetDoublesStrict();
    const std::vector<double>& b = held.node->GetDoublesStrict();
    if (a.size() != b.size())
      return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
        return false;
  }
  return true;
}

void CMeshRegionRecord::PutMapChildren(CVal& node, unsigned int island, const std::vector<std::string>& names) const
{
  for (const std::string& name : names)
    if (node.Exists(name))
      node.Remove(name, false);
  for (const SMapChild& held : m_mapChildren)
    if (held.island == island) {
      if (node.Exists(held.name))
        node.Remove(held.name, false);
      node.Add(held.name, CRef(held.node->Clone()));
    }
}

std::vector<std::pair<unsigned int, unsigned int>> CMeshRegionRecord::KeptIslands(const CMultiMeshUV& mesh) const
{
  std::unordered_map<const CVal*, unsigned int> numberBefore;
  numberBefore.reserve(m_nodesBefore.size());
  for (unsigned int island = 0; island < m_nodesBefore.size(); ++island)
    numberBefore.emplace(m_nodesBefore[island].Ptr(), island);
  std::vector<std::pair<unsigned int, unsigned int>> kept;
  for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island) {
    const auto found = numberBefore.find(mesh.GetSubMeshRef(island).Ptr());
    if (found != numberBefore.end())
      kept.emplace_back(found->second, island);
  }
  return kept;
}

std::vector<CRef> CMeshRegionRecord::IslandNodes(const CMultiMeshUV& mesh, const SSide& side, bool before) const
{
  std::vector<CRef> nodes(side.islands.size());
  for (std::size_t island = 0; island < nodes.size(); ++island)
    if (side.islands[island])
      nodes[island] = CRef(side.islands[island]->Clone());
  if (m_hasAfter) {
    // The mesh is in the other side's state: a kept node sits at its other number.
    for (const auto& [was, now] : m_kept) {
      const unsigned int from = before ? now : was;
      const unsigned int to = before ? was : now;
      if (from < mesh.GetSubMeshsNB() && to < nodes.size())
        nodes[to] = mesh.GetSubMeshRef(from);
    }
  } else {
    // A failed edit: the nodes it kept are those before, with the map arrays they had (the edit
    // may have moved them to the mesh).
    const std::vector<std::string> names = MapNames(mesh);
    for (std::size_t island = 0; island < nodes.size() && island < m_nodesBefore.size(); ++island)
      if (!nodes[island]) {
        nodes[island] = m_nodesBefore[island];
        std::size_t from = 0;
        if (!SameMapChildren(*nodes[island], from, unsigned(island), names))
          PutMapChildren(*nodes[island], unsigned(island), names);
      }
  }
  for (const CRef& node : nodes)
    if (!node)
      JIX_CODE_EX("An island of the undo record has no node.");
  return nodes;
}

void CMeshRegionRecord::RestoreMaps(CMultiMeshUV& mesh, const SSide& side, bool before,
                                    const std::vector<std::pair<unsigned int, unsigned int>>& renumbered) const
{
  mesh.m_VertGlobIDToDoubleSubID.resize(side.vertsNB);
  mesh.m_EdgeGlobIDToDoubleSubID.resize(side.edgesNB);
  mesh.m_TriGlobIDToDoubleSubID.resize(side.trisNB);
  mesh.m_PolyGlobIDToDoubleSubID.resize(side.polysNB);
  // The islands and groups are in the side's state already: a kept island's records take its
  // number there.
  auto number = [](std::vector<CMultiMeshUV::SDoubleSubID>& map, const std::vector<unsigned int>& ids,
                   unsigned int island) {
    for (const unsigned int id : ids)
      if (id < map.size())
        map[id].SubMeshID = island;
  };
  auto numberIsland = [&](unsigned int island) {
    const CSubMesh& subMesh = mesh.GetSubMesh(island);
    number(mesh.m_VertGlobIDToDoubleSubID, subMesh.m_VertSubIDToGlobID, island);
    number(mesh.m_EdgeGlobIDToDoubleSubID, subMesh.m_EdgeSubIDToGlobID, island);
    number(mesh.m_PolyGlobIDToDoubleSubID, subMesh.m_PolySubIDToGlobID, island);
    if (island < mesh.m_TriGroupIDs.size())
      number(mesh.m_TriGlobIDToDoubleSubID, mesh.m_TriGroupIDs[island], island);
  };
  // Listed records (both sides, or the state before a failed edit): every copied island's
  // entries from its lists.
  if (m_hasAfter ? m_entriesFromLists : m_listedBefore)
    for (unsigned int island = 0; island < side.islands.size() && island < mesh.GetSubMeshsNB(); ++island)
      if (side.islands[island])
        MapIslandEntries(mesh, island);
  if (m_renumberAll) {
    for (unsigned int island = 0; island < mesh.GetSubMeshsNB(); ++island)
      numberIsland(island);
  } else {
    for (const auto& [was, now] : renumbered) {
      const unsigned int island = before ? was : now;
      if (was != now && island < mesh.GetSubMeshsNB())
        numberIsland(island);
    }
  }
  std::vector<CMultiMeshUV::SDoubleSubID>* maps[4] = {
    &mesh.m_VertGlobIDToDoubleSubID, &mesh.m_EdgeGlobIDToDoubleSubID, &mesh.m_TriGlobIDToDoubleSubID,
    &mesh.m_PolyGlobIDToDoubleSubID};
  for (std::size_t kind = 0; kind < 4; ++kind)
    for (const auto& [id, entry] : side.entries[kind])
      if (id < maps[kind]->size())
        (*maps[kind])[id] = entry;
}

void CMeshRegionRecord::TakeAfter(const CMultiMeshUV& mesh)
{
  if (m_logged) {
    StopLog(mesh);
    // In id order, as the reached islands' records would be.
    auto byID = [](auto& records) {
      std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    };
    byID(m_before.verts);
    byID(m_before.edges);
    byID(m_before.tris);
    byID(m_before.polys);
    for (std::vector<std::uint64_t>& taken : m_logTaken)
      taken = std::vector<std::uint64_t>();
  }
  m_after = SSide();
  const std::vector<char> copy = SortKeptIslands(mesh);
  TakeCommon(mesh, m_after, false, &copy);
  TakeChanges(mesh);
  m_mapChildren = std::vector<SMapChild>();
  m_after.tailVerts = m_before.vertsNB;
  m_after.tailEdges = m_before.edgesNB;
  m_after.tailTris = m_before.trisNB;
  m_after.tailPolys = m_before.polysNB;
  KeepChangedRecords(mesh);
  TakeChangedWords(mesh);
  m_hasAfter = true;
}

std::vector<char> CMeshRegionRecord::SortKeptIslands(const CMultiMeshUV& mesh)
{
  // Kept: found by node, and not copied before (a node copied before changed in place).
  m_kept.clear();
  m_renumbered.clear();
  std::vector<char> copy(mesh.GetSubMeshsNB(), 1);
  std::vector<char> found(m_before.islands.size(), 0);
  // A kept node whose map arrays came back other than they went (the carry through polygon
  // corners may round) is copied on both sides, with the arrays held on the before side.
  const std::vector<std::string> names = MapNames(mesh);
  std::size_t from = 0;
  std::vector<std::pair<unsigned int, unsigned int>> kept = KeptIslands(mesh);
  std::sort(kept.begin(), kept.end());
  for (const auto& [was, now] : kept) {
    found[was] = 1;
    if (was != now)
      m_renumbered.emplace_back(was, now);
    if (m_before.islands[was])
      continue;
    const CRef& node = mesh.GetSubMeshRef(now);
    if (SameMapChildren(*node, from, was, names)) {
      m_kept.emplace_back(was, now);
      copy[now] = 0;
    } else {
      m_before.islands[was] = CRef(node->Clone());
      PutMapChildren(*m_before.islands[was], was, names);
    }
  }
  // A node not copied that the edit let go stands for its island before as it is.
  m_renumberAll = false;
  for (unsigned int island = 0; island < m_before.islands.size(); ++island)
    if (!m_before.islands[island] && found[island] == 0) {
      m_before.islands[island] = CRef(m_nodesBefore[island]->Clone());
      m_renumberAll = true;
    }
  return copy;
}

void CMeshRegionRecord::TakeChangedWords(const CMultiMeshUV& mesh)
{
  m_words.clear();
  if (m_someWords) {
    auto wordOf = [&mesh](const SWord& word, unsigned int& now) {
      const std::size_t counts[3] = {mesh.m_Verts.size(), mesh.m_Edges.size(), mesh.m_Tris.size()};
      if (word.id >= counts[word.kind])
        return false;
      now = word.kind == 0 ? mesh.m_Verts[word.id].GetProperties()
            : word.kind == 1 ? mesh.m_Edges[word.id].GetProperties()
                             : mesh.m_Tris[word.id].GetProperties();
      return true;
    };
    for (SWord word : m_wordsHolding)
      if (wordOf(word, word.after) && word.after != word.before)
        m_words.push_back(word);
    m_wordsHolding = std::vector<SWord>();
    return;
  }
  auto compare = [this](std::uint8_t kind, const auto& array) {
    std::vector<unsigned int>& then = m_wordsBefore[kind];
    const std::size_t common = std::min<std::size_t>(array.size(), then.size());
    for (std::size_t id = 0; id < common; ++id)
      if (array[id].GetProperties() != then[id])
        m_words.push_back({kind, unsigned(id), then[id], array[id].GetProperties()});
    then = std::vector<unsigned int>();
  };
  compare(0, mesh.m_Verts);
  compare(1, mesh.m_Edges);
  compare(2, mesh.m_Tris);
}

namespace {

// The entries of `before` whose record differs from the mesh's (or the mesh no longer has) stay;
// `after` gets the mesh's record of each of those it has, then every record from `tailFrom` on.
template <class Array, class Record>
void KeepChanged(const Array& array, std::vector<std::pair<unsigned int, Record>>& before,
                 std::vector<std::pair<unsigned int, Record>>& after, std::size_t tailFrom)
{
  std::size_t kept = 0;
  for (std::pair<unsigned int, Record>& entry : before) {
    const unsigned int id = entry.first;
    const bool inMesh = id < array.size() && id < tailFrom;
    if (inMesh && entry.second.SameData(array[id]))
      continue;
    if (inMesh)
      after.emplace_back(id, array[id]);
    if (&before[kept] != &entry)
      before[kept] = std::move(entry);
    ++kept;
  }
  before.resize(kept);
  before.shrink_to_fit();
  for (std::size_t id = tailFrom; id < array.size(); ++id)
    after.emplace_back(unsigned(id), array[id]);
}

}  // namespace

void CMeshRegionRecord::KeepChangedRecords(const CMultiMeshUV& mesh)
{
  // Most records of a reached island come out of the edit as they went in: only the others are
  // written back, on either side.
  KeepChanged(mesh.m_Verts, m_before.verts, m_after.verts, m_after.tailVerts);
  KeepChanged(mesh.m_Edges, m_before.edges, m_after.edges, m_after.tailEdges);
  KeepChanged(mesh.m_Tris, m_before.tris, m_after.tris, m_after.tailTris);
  KeepChanged(mesh.m_Polys, m_before.polys, m_after.polys, m_after.tailPolys);
  for (std::vector<unsigned int>& ids : m_ids)
    ids = std::vector<unsigned int>();
}

void CMeshRegionRecord::ForgetCachesAround(CMultiMeshUV& mesh, const SSide& side)
{
  // A record left in place keeps caches made from the records around it: the corners of a
  // triangle come from its edges, the normals of vertices from the positions and fans around them.
  const auto vertexNormal = [&mesh](unsigned int vertexID) {
    if (vertexID < mesh.m_Verts.size())
      mesh.m_Verts[vertexID].InvalidateNormal();
  };
  const auto triangle = [&](unsigned int triID) {
    if (triID >= mesh.m_Tris.size())
      return;
    const CTriUV& tri = mesh.m_Tris[triID];
    tri.InvalidateVertCache();
    for (unsigned int k = 0; k < 3; ++k)
      if (tri.GetEdgeID(k) < mesh.m_Edges.size()) {
        vertexNormal(mesh.m_Edges[tri.GetEdgeID(k)].GetVertID(0));
        vertexNormal(mesh.m_Edges[tri.GetEdgeID(k)].GetVertID(1));
      }
  };
  const auto edge = [&](unsigned int edgeID) {
    if (edgeID >= mesh.m_Edges.size())
      return;
    const CEdgeUV& record = mesh.m_Edges[edgeID];
    vertexNormal(record.GetVertID(0));
    vertexNormal(record.GetVertID(1));
    for (unsigned int k = 0; k < record.GetTrisNB(); ++k)
      triangle(record.GetTriID(k));
  };
  for (const auto& [id, record] : side.verts) {
    if (id >= mesh.m_Verts.size())
      continue;
    const CVertexUV& vertex = mesh.m_Verts[id];
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
      edge(vertex.GetEdgeID(k));
    for (unsigned int k = 0; k < vertex.GetTrisNB(); ++k)
      triangle(vertex.GetTriID(k));
  }
  for (const auto& [id, record] : side.edges)
    edge(id);
  for (const auto& [id, record] : side.tris)
    triangle(id);
}

void CMeshRegionRecord::Restore(CMultiMeshUV& mesh, bool before) const
{
  const SSide& side = before ? m_before : m_after;
  // A failed edit: nothing it writes from here on is its own.
  if (m_logMesh != nullptr)
    StopLog(mesh);
  // Found before anything changes: the kept nodes are in the mesh's table now.
  const std::vector<CRef> nodes = IslandNodes(mesh, side, before);
  // After TakeAfter the mesh is in the other side's state: the changes take it across. A failed
  // edit kept the nodes of the islands it kept: they tell their numbers now.
  const std::vector<std::pair<unsigned int, unsigned int>> renumbered = m_hasAfter ? m_renumbered : KeptIslands(mesh);
  mesh.m_Verts.resize(side.vertsNB);
  mesh.m_Edges.resize(side.edgesNB);
  mesh.m_Tris.resize(side.trisNB);
  mesh.m_Polys.resize(side.polysNB);

  // Records first: a logged record was taken at its first write, which may come after the edit
  // changed its word alone (the words kept hold that change).
  // Undo and redo of other tasks may have put another mesh object in place since.
  auto put = [&mesh](auto& array, const auto& records) {
    for (const auto& [id, record] : records)
      if (id < array.size()) {
        array[id] = record;
        mesh.Adopt(array[id]);
      }
  };
  put(mesh.m_Verts, side.verts);
  put(mesh.m_Edges, side.edges);
  put(mesh.m_Tris, side.tris);
  put(mesh.m_Polys, side.polys);
  ForgetCachesAround(mesh, side);

  auto setWord = [&mesh](std::uint8_t kind, unsigned int id, unsigned int word) {
    if (kind == 0 && id < mesh.m_Verts.size())
      mesh.m_Verts[id].SetProperties(word);
    else if (kind == 1 && id < mesh.m_Edges.size())
      mesh.m_Edges[id].SetProperties(word);
    else if (kind == 2 && id < mesh.m_Tris.size())
      mesh.m_Tris[id].SetProperties(word);
  };
  if (m_hasAfter) {
    for (const SWord& word : m_words)
      setWord(word.kind, word.id, before ? word.before : word.after);
  } else if (m_someWords) {
    for (const SWord& word : m_wordsHolding)
      setWord(word.kind, word.id, word.before);
  } else {
    for (std::uint8_t kind = 0; kind < 3; ++kind) {
      const std::vector<unsigned int>& then = m_wordsBefore[kind];
      for (unsigned int id = 0; id < then.size(); ++id)
        setWord(kind, id, then[id]);
    }
  }
  if (m_hasAfter)
    Apply(mesh.m_TriGroupIDs, m_groupChanges, before);
  else
    mesh.m_TriGroupIDs = side.triGroups;

  for (const auto& [name, child] : side.children)
    mesh.Add(name, CRef(child->Clone()), true);

  CTable& islands = mesh.SetIslandsTable();
  CVal* const islandsNode = mesh.m_IslandsNode;
  islands.Clear();
  islands.Resize(nodes.size());
  for (std::size_t island = 0; island < nodes.size(); ++island) {
    CRef node = nodes[island];
    islands.SetAt(island) = node;
    islands.SetNameAt(island, std::to_string(island));
    node->SetParentPtr(islandsNode);
    CSubMesh& subMesh = node->SetAs<CSubMesh>();
    subMesh.m_ID = side.islandIDs[island];
    subMesh.m_Properties = side.islandWords[island];
  }

  RestoreMaps(mesh, side, before, renumbered);

  mesh.m_TopologyClean = side.topologyClean;
  mesh.m_FansSorted = side.fansSorted;
  mesh.m_ProofValid = false;
  mesh.m_SizeInMemBytes = side.sizeInMemBytes;
}

std::uint64_t CMeshRegionRecord::SizeInMem() const
{
  std::uint64_t bytes = (m_words.size() + m_wordsHolding.size()) * sizeof(SWord);
  bytes += m_nodesBefore.size() * sizeof(CRef) + (m_kept.size() + m_renumbered.size()) * 2 * sizeof(unsigned int);
  for (const auto* changes : {&m_groupChanges.before, &m_groupChanges.after})
    for (const auto& [id, group] : *changes)
      bytes += sizeof(id) + sizeof(group) + group.size() * sizeof(unsigned int);
  for (const auto* groups : {&m_groupChanges.beforeAll, &m_groupChanges.afterAll})
    for (const std::vector<unsigned int>& group : *groups)
      bytes += sizeof(group) + group.size() * sizeof(unsigned int);
  for (const std::vector<unsigned int>& words : m_wordsBefore)
    bytes += words.size() * sizeof(unsigned int);
  for (const SSide* side : {&m_before, &m_after}) {
    bytes += RecordBytes(side->verts) + RecordBytes(side->edges) + RecordBytes(side->tris) + RecordBytes(side->polys);
    for (const std::vector<unsigned int>& group : side->triGroups)
      bytes += group.size() * sizeof(unsigned int) + sizeof(group);
    for (const auto& entries : side->entries)
      bytes += entries.size() * sizeof(std::pair<unsigned int, CMultiMeshUV::SDoubleSubID>);
    bytes += side->islands.size() * (sizeof(CRef) + 2 * sizeof(unsigned int));
    // The copied island nodes and the other children of the mesh node (data maps, error list,
    // island groups) are held whole, on both sides.
    for (const CRef& island : side->islands)
      if (island)
        bytes += TreeBytes(*island);
    for (const auto& [name, child] : side->children)
      bytes += name.capacity() + (child ? TreeBytes(*child) : 0);
  }
  return bytes;
}

}
