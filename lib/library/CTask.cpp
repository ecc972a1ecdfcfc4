/*
 * Records what an operation changes in a CTalvoUV library so that it can be undone and redone. Do
 * takes the before state for the kinds in the task's type: a mesh clone or region record, UV
 * coordinates, property words. EndDo pairs these with the state the operation left, and Restore
 * writes one side back for both Undo and Redo. EndDoStep may postpone reading the after
 * coordinates, so several methods first check m_coordsAfterPending. Flag words start in a compact
 * form and become full records on demand. Values stored by path travel separately, in the
 * "UndoData" and "RedoData" tables of the task itself.
 */
#include "lib/library/CTask.h"

#include "lib/core/CEx.h"
#include "lib/islands/CMeshRegionRecord.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CTopoError.h"

#include <algorithm>
#include <string>
#include <utility>

namespace NJIX {

namespace {

constexpr std::uint32_t kHighlightBit = 0x4;
const std::string kUndoData = "UndoData";
const std::string kRedoData = "RedoData";

// The flag kinds a snapshot records: the narrowed kinds when any is set, else all four.
TASKDATAS FlagKinds(TASKDATAS kinds) {
  // When a narrowed kind is set, the broader request is ignored, so a task can save space by
  // recording a single kind of word. The four-kind fallback serves tasks that ask for flags
  // without saying which.
  const TASKDATAS narrowed = kinds & static_cast<TASKDATAS>(0xF00);
  if (narrowed != TASKDATA_NONE) return narrowed;
  return TASKDATA_VERT_FLAGS | TASKDATA_EDGE_FLAGS | TASKDATA_TRI_FLAGS | TASKDATA_ISLAND_FLAGS;
}

bool HasAny(TASKDATAS kinds, TASKDATAS bits) { return (kinds & bits) != TASKDATA_NONE; }

// An empty reference must stay empty, because the rest of the task reads an empty snapshot as "not
// taken".
CRef CloneOrNull(const CRef& ref) { return ref ? CRef(ref->Clone()) : CRef(); }

// Count of primitives of a record's kind in the mesh (islands for island records).
std::uint32_t CountOfKind(const CMultiMeshUV& mesh, std::uint8_t kind) {
  // An unknown kind counts as zero primitives, so a comparison of any id with this count fails
  // instead of reaching an array.
  switch (kind) {
  case CPropIO::KIND_TRI: return mesh.GetTrisNB();
  case CPropIO::KIND_EDGE: return mesh.GetEdgesNB();
  case CPropIO::KIND_VERT: return mesh.GetVertsNB();
  case CPropIO::KIND_ISLAND: return mesh.GetSubMeshsNB();
  default: return 0;
  }
}

// The id must already be known to lie below CountOfKind for its kind. Any kind other than the
// three primitive ones is read as an island.
std::uint32_t ReadWord(const CMultiMeshUV& mesh, const CPropIO& record) {
  switch (record.kind) {
  case CPropIO::KIND_TRI: return mesh.GetTri(record.id).GetProperties();
  case CPropIO::KIND_EDGE: return mesh.GetEdge(record.id).GetProperties();
  case CPropIO::KIND_VERT: return mesh.GetVert(record.id).GetProperties();
  default: return mesh.GetSubMesh(record.id).GetProperties();
  }
}

// Primitive words come back without the highlight bit: a highlight shows the last operation and is
// not part of the state undo returns to. An island's word comes back whole.
void WriteWord(CMultiMeshUV& mesh, const CPropIO& record, std::uint32_t word) {
  switch (record.kind) {
  // With the mask, a recorded word 0x7 is written as 0x3, while 0x3 stays 0x3. The record keeps
  // the unmasked word, so comparisons of before and after still see the bit.
  case CPropIO::KIND_TRI: mesh.GetTri(record.id).SetProperties(word & ~kHighlightBit); break;
  case CPropIO::KIND_EDGE: mesh.GetEdge(record.id).SetProperties(word & ~kHighlightBit); break;
  case CPropIO::KIND_VERT: mesh.GetVert(record.id).SetProperties(word & ~kHighlightBit); break;
  case CPropIO::KIND_ISLAND: {
    CSubMesh& island = mesh.GetSubMesh(record.id);
    // Every bit is cleared first, so that a property set since the snapshot does not survive
    // beside the recorded ones.
    island.UnSetProperty(~0u);
    island.SetProperty(word);
    break;
  }
  default: break;
  }
}

// The island holding a record's primitive, or -1 when the mesh maps it to none.
std::uint32_t IslandOfRecord(const CMultiMeshUV& mesh, const CPropIO& record) {
  switch (record.kind) {
  case CPropIO::KIND_TRI: return mesh.GetTriDoubleSubID(record.id).SubMeshID;
  case CPropIO::KIND_EDGE: return mesh.GetEdgeDoubleSubID(record.id).SubMeshID;
  case CPropIO::KIND_VERT: return mesh.GetVertDoubleSubID(record.id).SubMeshID;
  default: return record.id;
  }
}

// Whether the mesh maps the record's primitive (primitives pushed since the last rebuild are not).
bool RecordIsMapped(const CMultiMeshUV& mesh, const CPropIO& record) {
  switch (record.kind) {
  case CPropIO::KIND_TRI: return record.id < mesh.GetTriGlobIDToDoubleSubID().size();
  case CPropIO::KIND_EDGE: return record.id < mesh.GetEdgeGlobIDToDoubleSubID().size();
  case CPropIO::KIND_VERT: return record.id < mesh.GetVertGlobIDToDoubleSubID().size();
  case CPropIO::KIND_ISLAND: return record.id < mesh.GetSubMeshsNB();
  default: return false;
  }
}

// Raises an error at the first record whose island or vertex the mesh lacks. Callers run it before
// indexing with the records, which hold island-local vertex numbers.
void CheckCoordRecords(const CMultiMeshUV& mesh, const std::vector<CVector3Undo>& records) {
  // Records come island after island: each island is looked up once per run of its records.
  const CSubMesh* island = nullptr;
  std::uint32_t islandID = 0;
  for (const CVector3Undo& record : records) {
    if (island == nullptr || record.island != islandID) {
      // The null pointer doubles as the mark of an island out of range, which the test below turns
      // into the error before the pointer is used.
      island = record.island < mesh.GetSubMeshsNB() ? &mesh.GetSubMesh(record.island) : nullptr;
      islandID = record.island;
    }
    if (island == nullptr || record.vertex >= island->GetVertsNB())
      JIX_CODE_EX("Coordinate snapshot names island " + std::to_string(record.island) + " vertex " +
                  std::to_string(record.vertex) + ", which the mesh does not have");
  }
}

void CheckFlagRecords(const CMultiMeshUV& mesh, const std::vector<CPropIO>& records) {
  for (const CPropIO& record : records) {
    // Kinds beyond islands are passed over here because WriteWord ignores them too.
    if (record.kind > CPropIO::KIND_ISLAND) continue;
    if (record.id >= CountOfKind(mesh, record.kind))
      JIX_CODE_EX("Property snapshot names primitive " + std::to_string(record.id) + " of kind " +
                  std::to_string(record.kind) + ", which the mesh does not have");
  }
}

}  // namespace

// ---------------------------------------------------------------- change report

void CSubMeshPropRepport::SetAllNew() {
  // All bits set means that every property may have changed, so a reader testing any single bit of
  // an island's masks finds it changed.
  VertPropsChanged = ~0u;
  EdgePropsChanged = ~0u;
  TriPropsChanged = ~0u;
  SubMeshPropsChanged = ~0u;
  UVCoordsChanged = true;
  DensityChanged = true;
  PinChanged = true;
  ProtectChanged = true;
}

CDataRepport::CDataRepport() : CVal(VT_NONE, VP_NONE) {}

CDataRepport::~CDataRepport() = default;

// The clone is handed to the caller as a raw pointer and belongs to no parent, whatever the source
// was attached to.
CVal* CDataRepport::Clone() const {
  CDataRepport* const clone = new CDataRepport(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CDataRepport::Clear() {
  SubMeshRepports.clear();
  TaskDataType = TASKDATA_NONE;
}

// Looking up an island that has no entry yet creates one, so calling this already puts the island
// in the report. Use GetSubMeshRepport to ask without adding.
CSubMeshPropRepport& CDataRepport::SetSubMeshRepport(std::uint32_t islandID) { return SubMeshRepports[islandID]; }

// Null means that nothing was reported for the island. The pointer refers into the map and ends
// with its entry, for instance at Clear.
const CSubMeshPropRepport* CDataRepport::GetSubMeshRepport(std::uint32_t islandID) const {
  const auto found = SubMeshRepports.find(islandID);
  return found == SubMeshRepports.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------- construction

CTask::CTask(TASKDATAS kinds, std::string name, bool undoAble)
    : CVal(VT_TABLE, VP_NONE), m_taskDataType(kinds), m_output(VT_NONE) {
  // These settings live as table entries rather than fields, so the accessors below go through the
  // string keys, which must match the ones used here.
  Add("Name", CRef(std::move(name)));
  Add("Params", CRef(VT_NONE));
  Add("UndoAble", CRef(undoAble));
  Add("Flush", CRef(false));
}

// Mesh snapshots and output are cloned, so the two tasks own separate nodes. The region record is
// shared through its pointer instead: an after state taken through one task shows in the other.
CTask::CTask(const CTask& other)
    : CVal(other),
      m_taskDataType(other.m_taskDataType),
      m_beforeMesh(CloneOrNull(other.m_beforeMesh)),
      m_afterMesh(CloneOrNull(other.m_afterMesh)),
      m_coords(other.m_coords),
      m_coordsAfterPending(other.m_coordsAfterPending),
      m_coordsReach(other.m_coordsReach),
      m_flagWords(other.m_flagWords),
      m_flags(other.m_flags),
      m_output(CloneOrNull(other.m_output)),
      m_handOverMesh(other.m_handOverMesh),
      m_region(other.m_region),
      m_pendingReached(other.m_pendingReached),
      m_pendingExtra(other.m_pendingExtra),
      m_pendingCleared(other.m_pendingCleared),
      m_regionPending(other.m_regionPending),
      m_regionBytes(other.m_regionBytes),
      m_beforeBytes(other.m_beforeBytes),
      m_afterBytes(other.m_afterBytes) {}

CTask::~CTask() = default;

CTask& CTask::operator=(const CTask& other) {
  // Self-assignment stops here, before any snapshot is replaced by a clone of itself.
  if (this == &other) return *this;
  CVal::operator=(other);
  m_taskDataType = other.m_taskDataType;
  m_beforeMesh = CloneOrNull(other.m_beforeMesh);
  m_afterMesh = CloneOrNull(other.m_afterMesh);
  m_coords = other.m_coords;
  m_coordsAfterPending = other.m_coordsAfterPending;
  m_coordsReach = other.m_coordsReach;
  m_flagWords = other.m_flagWords;
  m_flags = other.m_flags;
  m_output = CloneOrNull(other.m_output);
  m_handOverMesh = other.m_handOverMesh;
  m_region = other.m_region;
  m_pendingReached = other.m_pendingReached;
  m_pendingExtra = other.m_pendingExtra;
  m_pendingCleared = other.m_pendingCleared;
  m_regionPending = other.m_regionPending;
  m_regionBytes = other.m_regionBytes;
  m_beforeBytes = other.m_beforeBytes;
  m_afterBytes = other.m_afterBytes;
  return *this;
}

// ---------------------------------------------------------------- output and flags

CRef CTask::GetOutput() { return m_output; }

void CTask::SetOutputEntry(const std::string& key, const std::string& message, int code) {
  // The output starts as a plain empty value and becomes a table with the first message. Any
  // output that is not a table is replaced, not kept.
  if (!m_output || !m_output->IsTable()) m_output = CRef(VT_TABLE);
  CRef entry(VT_TABLE);
  entry->Add("Msg", CRef(message));
  entry->Add("Code", CRef(code));
  m_output->Add(key, entry);
}

void CTask::SetOutputError(const std::string& message, int code) { SetOutputEntry("Error", message, code); }

void CTask::SetOutputWarning(const std::string& message, int code) { SetOutputEntry("Warning", message, code); }

// A warning is stored under its own key and does not make the task count as failed.
bool CTask::HasError() const { return m_output && m_output->IsTable() && m_output->Exists("Error"); }

bool CTask::IsUndoAble() const { return GetBool("UndoAble"); }

void CTask::SetUndoAble(bool undoAble) { SetBool("UndoAble") = undoAble; }

std::string CTask::GetName() const { return GetString("Name"); }

// ---------------------------------------------------------------- snapshots

void CTask::Do(CTalvoUV& library) {
  // Must run before the operation touches the library, since whatever the mesh holds now becomes
  // the undo state.
  const TASKDATAS kinds = GetTaskDataType();
  if (HasAny(kinds, TASKDATA_MESH)) {
    // A pending region request replaces the full clone with a record built from the pending lists.
    // The request is cleared afterwards, so it serves a single Do.
    if (m_regionPending) {
      CMeshRegionRecord::SClearedBits cleared;
      if (m_pendingCleared)
        cleared = {(*m_pendingCleared)[0], (*m_pendingCleared)[1], (*m_pendingCleared)[2]};
      m_region = std::make_shared<CMeshRegionRecord>(std::as_const(library).GetMultiMesh(), m_pendingReached,
                                                     m_pendingExtra, m_pendingCleared ? &cleared : nullptr,
                                                     m_pendingLogged);
      // The log is started on the writable mesh once the record exists, and so before the
      // operation makes its changes.
      if (m_pendingLogged)
        m_region->StartLog(library.GetMultiMesh());
      // Zero in the byte counters means "not measured yet"; SizeInMem fills them in later. Each
      // place that replaces a snapshot has to reset its counter, or the old size would be
      // reported.
      m_regionBytes = 0;
      m_pendingReached.clear();
      m_pendingExtra.clear();
      m_pendingCleared.reset();
      m_pendingLogged = false;
      m_regionPending = false;
    } else {
      m_beforeMesh = CRef(library.GetMultiMesh().Clone());
      m_beforeBytes = 0;
    }
  }
  if (HasAny(kinds, TASKDATA_COORDS)) StoreUndoCoordinates(library, nullptr);
  if (HasAny(kinds, TASKDATA_ANY_FLAGS)) StoreUndoFlags(library, nullptr);
}

namespace {

// Per kind asked for (vertices, triangles, edges, in this order): the global ids of the islands'
// primitives, island by island. Every list is reserved to its size: a large mesh's lists are
// millions of ids.
std::vector<std::pair<std::uint8_t, std::vector<std::uint32_t>>> IslandIDLists(
  const CMultiMeshUV& mesh, const std::vector<const CSubMesh*>& taken, bool verts, bool tris, bool edges) {
  std::vector<std::pair<std::uint8_t, std::vector<std::uint32_t>>> lists;
  // Two passes over the islands: the first adds up the counts to reserve the list, the second
  // appends the ids. The count and append callbacks given for a kind therefore have to agree.
  const auto add = [&](std::uint8_t kind, auto count, auto append) {
    std::size_t total = 0;
    for (const CSubMesh* island : taken) total += std::size_t(count(*island));
    // This reference points into the vector of lists and holds only until the next emplace_back,
    // which is why each list is filled completely before another kind is added.
    std::vector<std::uint32_t>& ids = lists.emplace_back(kind, std::vector<std::uint32_t>()).second;
    ids.reserve(total);
    for (const CSubMesh* island : taken) append(*island, ids);
  };
  if (verts)
    add(CPropIO::KIND_VERT, [](const CSubMesh& island) { return island.GetVertsNB(); },
        [](const CSubMesh& island, std::vector<std::uint32_t>& ids) {
          for (const unsigned int id : island.GetVertSubIDToGlobID()) ids.push_back(id);
        });
  if (tris)
    add(CPropIO::KIND_TRI, [](const CSubMesh& island) { return island.GetTrisNB(); },
        [&](const CSubMesh& island, std::vector<std::uint32_t>& ids) {
          for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
            ids.push_back(mesh.GetTriGlobIDFromSubID(island.GetID(), k));
        });
  if (edges)
    add(CPropIO::KIND_EDGE, [](const CSubMesh& island) { return island.GetEdgeSubIDToGlobID().size(); },
        [](const CSubMesh& island, std::vector<std::uint32_t>& ids) {
          for (const unsigned int id : island.GetEdgeSubIDToGlobID()) ids.push_back(id);
        });
  return lists;
}

}

// Records the current property words of the mesh, either all of them (null list) or those of the
// listed islands. The words lie in one flat array and the runs say whose they are, in run order.
// With 3 vertices and 1 triangle, before[0] to before[2] belong to the vertices and before[3] to
// the triangle. Readers must walk the runs in the same order.
void CTask::StoreUndoFlags(CTalvoUV& library, const std::vector<std::uint32_t>* islandIDs) {
  const CMultiMeshUV& mesh = std::as_const(library).GetMultiMesh();
  const TASKDATAS recorded = FlagKinds(GetTaskDataType());
  CFlagWords words;
  // A run without ids stands for the ids 0 to count - 1, which saves storing them for a whole
  // mesh.
  auto whole = [&](std::uint8_t kind, std::uint32_t count) {
    words.runs.push_back({kind, count, {}});
    CPropIO record;
    record.kind = kind;
    for (record.id = 0; record.id < count; ++record.id) words.before.push_back(ReadWord(mesh, record));
  };
  // An empty list gives a run with no ids as well, but its count is 0, so it is not mistaken for a
  // whole run.
  auto listed = [&](std::uint8_t kind, std::vector<std::uint32_t> ids) {
    CPropIO record;
    record.kind = kind;
    for (const std::uint32_t id : ids) {
      record.id = id;
      words.before.push_back(ReadWord(mesh, record));
    }
    const auto count = std::uint32_t(ids.size());
    words.runs.push_back({kind, count, std::move(ids)});
  };
  const bool verts = HasAny(recorded, TASKDATA_VERT_FLAGS);
  const bool tris = HasAny(recorded, TASKDATA_TRI_FLAGS);
  const bool edges = HasAny(recorded, TASKDATA_EDGE_FLAGS);
  const bool islands = HasAny(recorded, TASKDATA_ISLAND_FLAGS);
  if (islandIDs == nullptr) {
    // Widening the first term makes the whole sum use std::size_t, so on a 64-bit platform the
    // four counts cannot wrap at 32 bits.
    words.before.reserve(std::size_t(verts ? mesh.GetVertsNB() : 0) + (tris ? mesh.GetTrisNB() : 0) +
                         (edges ? mesh.GetEdgesNB() : 0) + (islands ? mesh.GetSubMeshsNB() : 0));
    if (verts) whole(CPropIO::KIND_VERT, mesh.GetVertsNB());
    if (tris) whole(CPropIO::KIND_TRI, mesh.GetTrisNB());
    if (edges) whole(CPropIO::KIND_EDGE, mesh.GetEdgesNB());
  } else {
    std::vector<const CSubMesh*> taken;
    for (const std::uint32_t id : *islandIDs) {
      // A bad island id throws before any member is touched, leaving an earlier flag snapshot in
      // place.
      if (id >= mesh.GetSubMeshsNB()) throw CExBadArrayIndex(id, mesh.GetSubMeshsNB());
      taken.push_back(&mesh.GetSubMesh(id));
    }
    auto lists = IslandIDLists(mesh, taken, verts, tris, edges);
    std::size_t listedNB = 0;
    for (const auto& list : lists) listedNB += list.second.size();
    words.before.reserve(listedNB + (islands ? mesh.GetSubMeshsNB() : 0));
    for (auto& [kind, ids] : lists) listed(kind, std::move(ids));
  }
  // Island words are taken for the whole mesh even when a list limits the other kinds.
  if (islands) whole(CPropIO::KIND_ISLAND, mesh.GetSubMeshsNB());
  // The old records go when the new words come in: at most one of m_flags and m_flagWords should
  // be set, and the later steps choose their path by which one it is.
  m_flags.reset();
  m_flagWords = std::move(words);
}

// Turns the compact words into one record each, carrying kind, id and before word. It works on a
// const task because only the form of the snapshot changes, and does nothing when the words are
// already expanded or were never taken.
void CTask::ExpandFlagWords() const {
  if (!m_flagWords) return;
  std::vector<CPropIO> records;
  records.reserve(m_flagWords->before.size());
  std::size_t k = 0;
  for (const CFlagRun& run : m_flagWords->runs)
    for (std::uint32_t i = 0; i < run.count; ++i) {
      CPropIO record;
      record.kind = run.kind;
      record.id = run.ids.empty() ? i : run.ids[i];
      // The counter k runs on across the runs and is not reset, matching the flat order in which
      // StoreUndoFlags pushed the words.
      record.before = m_flagWords->before[k++];
      records.push_back(record);
    }
  m_flagWords.reset();
  m_flags = std::move(records);
}

// Null means that no flag snapshot exists. Until EndDo the list holds every recorded word,
// afterwards just the changed ones. The pointer refers to the task's own list, so do not keep it
// across a new snapshot or EndDo.
const std::vector<CPropIO>* CTask::GetFlagRecords() const {
  ExpandFlagWords();
  return m_flags ? &*m_flags : nullptr;
}

// Pairs the compact words with the mesh's current ones and builds records just for those that
// differ, which avoids expanding a large mesh's unchanged words.
std::vector<CPropIO> CTask::ChangedFlags(const CMultiMeshUV& mesh, const CFlagWords& words) const {
  // The check of CheckFlagRecords, run by run: the first id the mesh lacks in record order.
  for (const CFlagRun& run : words.runs) {
    if (run.kind > CPropIO::KIND_ISLAND) continue;
    const std::uint32_t count = CountOfKind(mesh, run.kind);
    std::optional<std::uint32_t> missing;
    // A whole run of 10 ids over a mesh that now has 8 primitives first fails at id 8, which is
    // the mesh's count.
    if (run.ids.empty() && run.count > count) missing = count;
    for (std::size_t i = 0; !missing && i < run.ids.size(); ++i)
      if (run.ids[i] >= count) missing = run.ids[i];
    if (missing)
      JIX_CODE_EX("Property snapshot names primitive " + std::to_string(*missing) + " of kind " +
                  std::to_string(run.kind) + ", which the mesh does not have");
  }
  std::vector<CPropIO> changed;
  std::size_t k = 0;
  for (const CFlagRun& run : words.runs) {
    CPropIO record;
    record.kind = run.kind;
    for (std::uint32_t i = 0; i < run.count; ++i) {
      record.id = run.ids.empty() ? i : run.ids[i];
      record.before = words.before[k++];
      record.after = ReadWord(mesh, record);
      if (record.after != record.before) changed.push_back(record);
    }
  }
  return changed;
}

// Records UVs by island and island-local vertex number. A given list is taken as it stands, hidden
// islands included; a null list takes the visible islands. The after value is a placeholder until
// TakeCoordsAfter fills it.
void CTask::StoreUndoCoordinates(CTalvoUV& library, const std::vector<std::uint32_t>* islandIDs) {
  const CMultiMeshUV& mesh = std::as_const(library).GetMultiMesh();
  std::vector<CVector3Undo> records;
  auto take = [&records, &mesh](const CSubMesh& island, std::uint32_t islandID) {
    // The vertex records lie apart on a large mesh: each is asked for a few vertices ahead.
    constexpr std::uint32_t kAhead = 8;
    const std::vector<unsigned int>& globalIDs = island.GetVertSubIDToGlobID();
    for (std::uint32_t k = 0; k < island.GetVertsNB(); ++k) {
      // The prefetch is a hint and changes no result. The bound keeps the look-ahead inside the
      // island: with 10 vertices, k = 0 and 1 ask for vertices 8 and 9, and later ones ask for
      // nothing.
      if (k + kAhead < globalIDs.size()) __builtin_prefetch(&mesh.GetVert(globalIDs[k + kAhead]).GetUVW(), 0, 3);
      records.push_back({islandID, k, island.GetVert(k).GetUVW(), CVector3()});
    }
  };
  std::size_t total = 0;
  if (islandIDs != nullptr) {
    for (const std::uint32_t id : *islandIDs) total += mesh.GetSubMesh(id).GetVertsNB();
    records.reserve(total);
    for (const std::uint32_t id : *islandIDs) take(mesh.GetSubMesh(id), id);
  } else {
    // This pass must use the same visibility test as the one below, so that the reserved size fits
    // the records taken.
    for (std::uint32_t id = 0; id < mesh.GetSubMeshsNB(); ++id)
      if (mesh.GetSubMesh(id).HasProperty(CSubMesh::PROPERTY_VISIBLE)) total += mesh.GetSubMesh(id).GetVertsNB();
    records.reserve(total);
    for (std::uint32_t id = 0; id < mesh.GetSubMeshsNB(); ++id) {
      const CSubMesh& island = mesh.GetSubMesh(id);
      if (island.HasProperty(CSubMesh::PROPERTY_VISIBLE)) take(island, id);
    }
  }
  m_coords = std::move(records);
  // New records make the waiting state and the cached reach of the former ones meaningless, so
  // both are reset with them.
  m_coordsAfterPending = false;
  m_coordsReach.clear();
}

void CTask::Update(CTalvoUV& /*library*/, CRef /*data*/) {}

// The qualified call runs this class's EndDo directly, so a derived override is not entered again
// from here.
void CTask::EndDo(CTalvoUV& library, CRef /*data*/) { CTask::EndDo(library); }

// Must run after the operation, while the mesh still holds its result. Mesh, coordinates and flags
// are completed independently, each only if the task's type asks for it.
void CTask::EndDo(CTalvoUV& library) {
  const TASKDATAS kinds = GetTaskDataType();
  if (HasAny(kinds, TASKDATA_MESH) && m_region) {
    m_region->TakeAfter(std::as_const(library).GetMultiMesh());
    m_regionBytes = 0;
  } else if (HasAny(kinds, TASKDATA_MESH) && !m_handOverMesh) {
    // Not reached with m_handOverMesh: no after copy is made then, because Undo will keep the
    // library's own mesh as the after side.
    m_afterMesh = CRef(library.GetMultiMesh().Clone());
    m_afterBytes = 0;
  }
  const CMultiMeshUV& mesh = std::as_const(library).GetMultiMesh();
  if (HasAny(kinds, TASKDATA_COORDS) && m_coords) TakeCoordsAfter(mesh);
  // Without before records there is nothing to pair: no list is made up, so an undo reports the
  // missing snapshot instead of restoring nothing.
  if (HasAny(kinds, TASKDATA_ANY_FLAGS) && m_flagWords) {
    // The list replaces the words, so the compact form ends here and unchanged words take no
    // further memory.
    m_flags = ChangedFlags(mesh, *m_flagWords);
    m_flagWords.reset();
  } else if (HasAny(kinds, TASKDATA_ANY_FLAGS) && m_flags) {
    // Reached when the words were already expanded, for example through GetFlagRecords, or when an
    // earlier EndDo has run. In the latter case just the records kept by that run are compared
    // again.
    CheckFlagRecords(mesh, *m_flags);
    std::vector<CPropIO> changed;
    for (CPropIO record : *m_flags) {
      record.after = ReadWord(mesh, record);
      if (record.after != record.before) changed.push_back(record);
    }
    m_flags = std::move(changed);
  }
}

// A cheaper EndDo for operations that go on in steps: for a task with coordinates alone it
// verifies that the records still fit the mesh and leaves the after values for later. Until
// Restore or EndDo collects them, the mesh's UVs are the after values, so they must stay as this
// task left them.
void CTask::EndDoStep(CTalvoUV& library) {
  const TASKDATAS kinds = GetTaskDataType();
  // Only a task whose records are all coordinates waits: mesh and flag snapshots are taken now.
  if (!HasAny(kinds, TASKDATA_COORDS) || !m_coords || HasAny(kinds, TASKDATA_MESH | TASKDATA_ANY_FLAGS)) {
    CTask::EndDo(library);
    return;
  }
  CheckCoordsReach(std::as_const(library).GetMultiMesh());
  m_coordsAfterPending = true;
}

// Checks the records by island instead of one by one. The reach holds, per run of records, the
// vertex count the island needs: records for vertices 0 to 4 of island 2 give the pair (2, 5). It
// is built once and reused by later steps until new coordinates are stored.
void CTask::CheckCoordsReach(const CMultiMeshUV& mesh) {
  if (m_coordsReach.empty()) {
    for (const CVector3Undo& record : *m_coords) {
      if (m_coordsReach.empty() || m_coordsReach.back().first != record.island)
        m_coordsReach.emplace_back(record.island, 0);
      // The vertex number is widened before adding 1, so the largest 32-bit value does not wrap to
      // a need of 0 vertices.
      m_coordsReach.back().second = std::max(m_coordsReach.back().second, std::uint64_t(record.vertex) + 1);
    }
  }
  for (const auto& [island, needed] : m_coordsReach) {
    if (island >= mesh.GetSubMeshsNB() || mesh.GetSubMesh(island).GetVertsNB() < needed) {
      // The whole check names the first record the mesh lacks.
      CheckCoordRecords(mesh, *m_coords);
      return;
    }
  }
}

// Reads the mesh's current UVs as the after side. It has to run before an undo writes the before
// values, otherwise both sides would be equal and a redo would change nothing.
void CTask::TakeCoordsAfter(const CMultiMeshUV& mesh) {
  CheckCoordRecords(mesh, *m_coords);
  const CSubMesh* island = nullptr;
  std::uint32_t islandID = 0;
  for (CVector3Undo& record : *m_coords) {
    if (island == nullptr || record.island != islandID) {
      island = &mesh.GetSubMesh(record.island);
      islandID = record.island;
    }
    record.after = island->GetVert(record.vertex).GetUVW();
  }
  m_coordsAfterPending = false;
}

void CTask::Undo(CTalvoUV& library) { Restore(library, true); }

void CTask::Redo(CTalvoUV& library) { Restore(library, false); }

// Serves both directions, with before selecting the side to write. After the checks the order is
// mesh, coordinates, flags, then values by path, because the later parts are written into the mesh
// that the first part puts in place.
void CTask::Restore(CTalvoUV& library, bool before) {
  const TASKDATAS kinds = GetTaskDataType();
  const std::string side = before ? "undo" : "redo";
  const CRef& meshCopy = before ? m_beforeMesh : m_afterMesh;
  const bool restoreMesh = HasAny(kinds, TASKDATA_MESH);
  const bool restoreCoords = HasAny(kinds, TASKDATA_COORDS);
  const bool restoreFlags = HasAny(kinds, TASKDATA_ANY_FLAGS);

  // Everything is checked before anything changes, so a failed restore leaves the library as it
  // was and the caller can keep counting the task where it stood.
  const bool region = restoreMesh && m_region != nullptr;
  // A region record holds its before side from the start, so an undo needs nothing more, while a
  // redo needs the after side. Without a region, the mesh copy of the chosen side must exist.
  if (restoreMesh && (region ? !before && !m_region->HasAfter() : !meshCopy))
    JIX_CODE_EX("No full data available for " + side);
  if (restoreCoords && !m_coords) JIX_CODE_EX("No coordinates available for " + side);
  // An undo may come before EndDo, when the words are still compact. They are expanded here so
  // that the check and the writing below need just one form.
  if (restoreFlags) ExpandFlagWords();
  if (restoreFlags && !m_flags) JIX_CODE_EX("No properties available for " + side);
  // When a full copy is restored, the records are checked against that copy, since it is the mesh
  // they will be written into, not the one it replaces.
  const CMultiMeshUV& target =
    restoreMesh && !region ? meshCopy->GetAs<CMultiMeshUV>() : std::as_const(library).GetMultiMesh();
  if (restoreCoords) CheckCoordRecords(target, *m_coords);
  if (restoreFlags) CheckFlagRecords(target, *m_flags);
  // Records still waiting for their after values take them before anything changes.
  if (restoreCoords && m_coordsAfterPending) TakeCoordsAfter(std::as_const(library).GetMultiMesh());
  const std::string& dataTable = before ? kUndoData : kRedoData;
  const bool restoreData = Exists(dataTable);
  // RestoreData makes the same test, but runs after the mesh has changed. Testing here keeps a
  // malformed entry from stopping the restore halfway.
  if (restoreData) {
    for (const CTable::CElem& entry : GetTable(dataTable).GetElems()) {
      const CRef& node = entry.Ref();
      if (!node || !node->IsTable() || !node->Exists("Data") || !node->Exists("Path") ||
          node->Get("Path").GetType() != VT_STRING)
        JIX_CODE_EX("Malformed entry '" + entry.GetName() + "' in " + dataTable);
    }
  }

  if (region) {
    m_region->Restore(library.GetMultiMesh(), before);
  } else if (restoreMesh) {
    CRef restored;
    if (m_handOverMesh) {
      // The snapshot goes in; the mesh it replaces becomes the other side's snapshot.
      restored = std::move(before ? m_beforeMesh : m_afterMesh);
      CRef left = library.Ref("Mesh");
      if (left) left->SetParentPtr(nullptr);
      (before ? m_afterMesh : m_beforeMesh) = std::move(left);
      // Both sides have changed hands, so neither measured size applies any longer.
      m_beforeBytes = 0;
      m_afterBytes = 0;
    } else {
      // The snapshot itself stays in the task, ready for another restore, and the library gets a
      // copy that later operations may alter.
      restored = CRef(meshCopy->Clone());
    }
    // The UV set keeps the same node as "Mesh", but only a set already in use is updated, and
    // without taking the mesh's parent link: "Mesh" belongs to the library node.
    const std::string& setName = library.GetString("CurrentUVSetName");
    if (library.GetTable("UVSets").Find(setName) >= 0) library.SetTable("UVSets").Add(setName, restored, false);
    library.Add("Mesh", restored, true);
    if (before) library.VerifAdress();
  }
  // Fetched after the swap, because a reference taken earlier would name the mesh that was
  // replaced.
  CMultiMeshUV& mesh = library.GetMultiMesh();
  if (restoreCoords) {
    for (const CVector3Undo& record : *m_coords)
      mesh.GetSubMesh(record.island).GetVert(record.vertex).SetUVW(before ? record.before : record.after);
  }
  if (restoreFlags) {
    for (const CPropIO& record : *m_flags) WriteWord(mesh, record, before ? record.before : record.after);
  }
  if (restoreData) RestoreData(library, dataTable);
}

// Tells which islands the task affects and how, adding to whatever the report already holds. The
// direction does not matter: a difference between before and after is the same seen from either
// side.
void CTask::DataRepport(const CTalvoUV& library, CDataRepport& report, bool /*undo*/) const {
  const TASKDATAS kinds = GetTaskDataType();
  report.TaskDataType |= kinds;
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  if (HasAny(kinds, TASKDATA_MESH)) {
    // A mesh restore may change the islands themselves, so earlier entries are dropped and every
    // island now in the mesh is reported as new.
    report.SubMeshRepports.clear();
    for (std::uint32_t id = 0; id < mesh.GetSubMeshsNB(); ++id) report.SetSubMeshRepport(id).SetAllNew();
  }
  if (HasAny(kinds, TASKDATA_COORDS) && m_coords && m_coordsAfterPending) {
    ReportPendingCoords(mesh, report);
  } else if (HasAny(kinds, TASKDATA_COORDS) && m_coords) {
    for (const CVector3Undo& record : *m_coords) {
      if (!(record.before == record.after)) report.SetSubMeshRepport(record.island).UVCoordsChanged = true;
    }
  }
  if (HasAny(kinds, TASKDATA_ANY_FLAGS)) ExpandFlagWords();
  if (HasAny(kinds, TASKDATA_ANY_FLAGS) && m_flags) {
    for (const CPropIO& record : *m_flags) {
      // The exclusive or leaves the bits that differ: before 0x6 and after 0x3 give 0x5. The masks
      // of an island's records are then joined with or, so a bit stays reported once any primitive
      // changed it.
      const std::uint32_t changed = record.before ^ record.after;
      // The mesh may have changed since the records were made, so ids it no longer has or does not
      // map are skipped. Both tests must come before IslandOfRecord, which looks the id up.
      if (changed == 0 || record.id >= CountOfKind(mesh, record.kind) || !RecordIsMapped(mesh, record)) continue;
      const std::uint32_t island = IslandOfRecord(mesh, record);
      if (island == NO_PRIM_ID) continue;
      CSubMeshPropRepport& entry = report.SetSubMeshRepport(island);
      switch (record.kind) {
      case CPropIO::KIND_VERT: entry.VertPropsChanged |= changed; break;
      case CPropIO::KIND_EDGE: entry.EdgePropsChanged |= changed; break;
      case CPropIO::KIND_TRI: entry.TriPropsChanged |= changed; break;
      default: entry.SubMeshPropsChanged |= changed; break;
      }
    }
  }
}

void CTask::ReportPendingCoords(const CMultiMeshUV& mesh, CDataRepport& report) const {
  // The after values are the mesh's UVs: an island counts as changed at its first vertex that
  // differs, the rest of its records are not read.
  const std::vector<CVector3Undo>& records = *m_coords;
  for (std::size_t k = 0; k < records.size();) {
    const std::uint32_t islandID = records[k].island;
    std::size_t end = k;
    while (end < records.size() && records[end].island == islandID) ++end;
    if (islandID < mesh.GetSubMeshsNB()) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      // Records that no longer fit the mesh are passed over without an error, since a report
      // restores nothing.
      for (std::size_t r = k; r < end; ++r)
        if (records[r].vertex < island.GetVertsNB() &&
            !(records[r].before == island.GetVert(records[r].vertex).GetUVW())) {
          report.SetSubMeshRepport(islandID).UVCoordsChanged = true;
          break;
        }
    }
    // Jumps to the next island's run, including the records left unread after the break.
    k = end;
  }
}

// Counts meshes, region, coordinates and flags, but not the output or the values stored by path.
std::uint64_t CTask::SizeInMem() const {
  std::uint64_t bytes = 0;
  // A snapshot does not change while it is stored: its size is measured once.
  if (m_beforeMesh) {
    if (m_beforeBytes == 0) m_beforeBytes = m_beforeMesh->GetAs<CMultiMeshUV>().SizeInMemBytes();
    bytes += m_beforeBytes;
  }
  if (m_afterMesh) {
    if (m_afterBytes == 0) m_afterBytes = m_afterMesh->GetAs<CMultiMeshUV>().SizeInMemBytes();
    bytes += m_afterBytes;
  }
  if (m_region) {
    // A region without its after side can still grow, so it is measured anew on each call until
    // that side is there.
    if (m_regionBytes == 0 || !m_region->HasAfter()) m_regionBytes = m_region->SizeInMem();
    bytes += m_regionBytes;
  }
  if (m_coords) bytes += m_coords->size() * sizeof(CVector3Undo);
  if (m_flags) bytes += m_flags->size() * sizeof(CPropIO);
  if (m_flagWords) {
    // The compact form costs 4 bytes a word, plus 4 for each listed id: 1000 vertices take 4000
    // bytes as a whole run and 8000 as a listed one.
    bytes += m_flagWords->before.size() * sizeof(std::uint32_t);
    for (const CFlagRun& run : m_flagWords->runs) bytes += run.ids.size() * sizeof(std::uint32_t);
  }
  return bytes;
}

// Puts the before state into a mesh the caller supplies, leaving the task's snapshot usable. False
// means there was no snapshot and the mesh is untouched. Coordinate and flag records play no part.
bool CTask::RestoreBeforeMesh(CMultiMeshUV& mesh) const {
  if (m_region) {
    m_region->Restore(mesh, true);
    return true;
  }
  const CMultiMeshUV* before = GetBeforeMesh();
  if (before == nullptr) return false;
  // The errors are copied apart, cut from the snapshot's parent, and set after the mesh
  // assignment, which would otherwise come later and could overwrite them.
  CTopoErrors errors(before->GetErrors());
  errors.SetParentPtr(nullptr);
  mesh = *before;
  mesh.SetErrors() = errors;
  return true;
}

// Frees the mesh side, including a region request not yet used, and keeps coordinates and flags.
// The task's type is unchanged, so if it includes the mesh, a later Undo or Redo raises an error
// for want of mesh data.
void CTask::DropMeshSnapshots() {
  m_beforeMesh = CRef();
  m_afterMesh = CRef();
  m_region.reset();
  m_pendingReached.clear();
  m_pendingExtra.clear();
  m_pendingCleared.reset();
  m_pendingLogged = false;
  m_regionPending = false;
  m_beforeBytes = 0;
  m_afterBytes = 0;
  m_regionBytes = 0;
}

// Null when no full copy is held, which is also the case for a task that recorded a region or has
// handed its before mesh over to the library.
const CMultiMeshUV* CTask::GetBeforeMesh() const {
  return m_beforeMesh ? &m_beforeMesh->GetAs<CMultiMeshUV>() : nullptr;
}

const CMultiMeshUV* CTask::GetAfterMesh() const { return m_afterMesh ? &m_afterMesh->GetAs<CMultiMeshUV>() : nullptr; }

// ---------------------------------------------------------------- values by path

void CTask::StoreUndoData(CTalvoUV& library, const std::string& path) { StoreData(library, kUndoData, path); }

// The copy holds the value at the time of the call, so this belongs after the operation has
// written the path, and StoreUndoData before it.
void CTask::StoreRedoData(CTalvoUV& library, const std::string& path) { StoreData(library, kRedoData, path); }

void CTask::RestoreUndoData(CTalvoUV& library) { RestoreData(library, kUndoData); }

void CTask::RestoreRedoData(CTalvoUV& library) { RestoreData(library, kRedoData); }

void CTask::StoreData(CTalvoUV& library, const std::string& table, const std::string& path) {
  // The value is read before the entry is made, so a missing path leaves no entry without "Data".
  const CRef& found = std::as_const(library).GetRef(path);
  if (!found) throw CExNotFound(path);
  CRef copy = CRef::Freeze(CRef(found->Clone()));
  if (!Exists(table)) Add(table, CRef(VT_TABLE));
  // Entries are keyed by the table's size, giving "0", "1", "2" and so on. The keys stay distinct
  // as long as no entry is removed.
  const std::string key = std::to_string(GetTable(table).Size());
  CRef entry(VT_TABLE);
  entry->Add("Path", CRef(path));
  entry->Add("Data", std::move(copy));
  SetTable(table).Add(key, entry);
}

// A missing table is no error, as a task need not store values by path. The library is first
// written once every entry has passed the test, so a malformed one leaves it unchanged.
void CTask::RestoreData(CTalvoUV& library, const std::string& table) {
  if (!Exists(table)) return;
  // Listed first: restoring must not depend on the entry table staying as it is.
  std::vector<std::pair<std::string, CRef>> copies;
  for (const CTable::CElem& entry : GetTable(table).GetElems()) {
    const CRef& node = entry.Ref();
    if (!node || !node->IsTable() || !node->Exists("Data") || !node->Exists("Path") ||
        node->Get("Path").GetType() != VT_STRING)
      JIX_CODE_EX("Malformed entry '" + entry.GetName() + "' in " + table);
    copies.emplace_back(node->GetString("Path"), node->GetRef("Data"));
  }
  // Each value is cloned again before it goes in, so later edits in the library do not reach the
  // stored copy and the same side can be restored more than once.
  for (auto& [path, data] : copies) library.Add(path, CRef::UnFreeze(CRef(data->Clone())), true);
}

}
