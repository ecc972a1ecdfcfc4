#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NJIX {

class CTalvoUV;
class CMultiMeshUV;
class CMeshRegionRecord;

// Undo snapshot kinds of a task, a bit set. The task base takes, restores and reports the first
// three (and the narrowed flag kinds); the others only tell the host what to refresh.
enum TASKDATAS : std::uint32_t {
  TASKDATA_NONE = 0,
  // A full copy of the mesh before Do and after EndDo.
  TASKDATA_MESH = 0x1,
  // UVW of the vertices of the visible islands (or of the islands the task names).
  TASKDATA_COORDS = 0x2,
  // Property words of vertices, edges, triangles and islands; narrowed by the four kinds below.
  TASKDATA_FLAGS = 0x4,
  // The symmetry plane changed (the host adds the plane to the command output).
  TASKDATA_SYMMETRY = 0x10,
  // The host adds the UV box of the working set to the command output.
  TASKDATA_UVBOX = 0x20,
  // Data maps changed (the paint task keeps its own map copies).
  TASKDATA_MAPS = 0x80,
  // Narrowed flag kinds: when any is set, only those kinds are recorded.
  TASKDATA_VERT_FLAGS = 0x100,
  TASKDATA_EDGE_FLAGS = 0x200,
  TASKDATA_TRI_FLAGS = 0x400,
  TASKDATA_ISLAND_FLAGS = 0x800,
  // Any of these takes a flag snapshot.
  TASKDATA_ANY_FLAGS = 0xF04
};

constexpr TASKDATAS operator|(TASKDATAS a, TASKDATAS b) {
  return static_cast<TASKDATAS>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr TASKDATAS operator&(TASKDATAS a, TASKDATAS b) {
  return static_cast<TASKDATAS>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr TASKDATAS& operator|=(TASKDATAS& a, TASKDATAS b) { return a = a | b; }

// One island vertex's UVW before and after a task.
struct CVector3Undo {
  // Island id (index under "Mesh.Islands").
  std::uint32_t island = 0;
  // Island-local vertex id.
  std::uint32_t vertex = 0;
  CVector3 before;
  // (0, 0, 0) until EndDo.
  CVector3 after;
};

// One primitive's property word before and after a task.
struct CPropIO {
  enum KIND : std::uint8_t { KIND_TRI = 0, KIND_EDGE = 1, KIND_VERT = 2, KIND_ISLAND = 3 };

  std::uint8_t kind = KIND_TRI;
  // Global id of the triangle, edge or vertex; island id for an island.
  std::uint32_t id = 0;
  std::uint32_t before = 0;
  // 0 until EndDo.
  std::uint32_t after = 0;
};

// What the tasks of one command changed on one island. A new record has every mark clear.
struct CSubMeshPropRepport {
  // OR of the property bits that changed on some vertex (edge, triangle) of the island.
  std::uint32_t VertPropsChanged = 0;
  std::uint32_t EdgePropsChanged = 0;
  std::uint32_t TriPropsChanged = 0;
  // The island's own property bits that changed.
  std::uint32_t SubMeshPropsChanged = 0;
  bool UVCoordsChanged = false;
  // The island's values of the "Density" ("Pin", "Protect") map changed.
  bool DensityChanged = false;
  bool PinChanged = false;
  bool ProtectChanged = false;

  // Every mark set: the island counts as entirely new.
  void SetAllNew();
};

// What the tasks of one command changed: marks per island plus the OR of the tasks' snapshot
// kinds. The host owns one report per command; the library only adds to it (a task that copied the
// whole mesh replaces the island entries). Its value part may carry a tree (the paint task uses it).
class CDataRepport : public CVal {
public:
  // --- construction: no entries, kinds 0
  CDataRepport();
  CDataRepport(const CDataRepport& other) = default;
  CDataRepport& operator=(const CDataRepport& other) = default;
  ~CDataRepport() override;
  // A new report with the same value, entries and kinds, without parent.
  CVal* Clone() const override;

  // --- operations
  // Empties the entries and sets the kinds to 0 (the value part stays).
  void Clear();
  // The entry of an island, created with every mark clear when missing.
  CSubMeshPropRepport& SetSubMeshRepport(std::uint32_t islandID);
  // The entry of an island, or null when it has none (it did not change).
  const CSubMeshPropRepport* GetSubMeshRepport(std::uint32_t islandID) const;

  // --- data
  // Islands with marks; an island without an entry did not change.
  std::unordered_map<std::uint32_t, CSubMeshPropRepport> SubMeshRepports;
  // OR of the snapshot kinds of the tasks reported; TASKDATA_MESH means "rebuild everything".
  TASKDATAS TaskDataType = TASKDATA_NONE;
};

// Base of every operation on the mesh. A task is a table node with "Name" (display name), "Params"
// (the validated parameters, set by the derived task), "UndoAble" and "Flush" (true makes the
// library empty the undo history before running it), an output value, and the undo snapshots
// declared by its TASKDATAS kinds.
//
// Writing a task: derive, call the base constructor with the kinds, the name and whether it is
// undoable, put the validated parameters under "Params". In Do, call CTask::Do first (before
// snapshots), change the mesh, fill the output (SetOutput, SetOutputError, SetOutputWarning), and
// call CTask::EndDo(library) last (after snapshots). Values outside the snapshot kinds are kept
// with StoreUndoData before the change and StoreRedoData after it. Clone must return a copy made by
// the derived copy constructor. The library runs the task with CTalvoUV::Do; a task whose output
// holds "Error" is not stored for undo.
class CTask : public CVal {
public:
  // --- construction
  // The children above, no snapshots, the output a new value of type none.
  CTask(TASKDATAS kinds, std::string name, bool undoAble);
  // The tree, the kinds and every snapshot copied deeply; the output a clone of the source's.
  CTask(const CTask& other);
  ~CTask() override;
  CVal* Clone() const override = 0;
  using CVal::operator=;
  // As the copy constructor; the target's snapshots are replaced (a snapshot the source lacks is
  // absent afterwards).
  virtual CTask& operator=(const CTask& other);

  // --- output and flags
  // The output value (shared, not a copy).
  virtual CRef GetOutput();
  // Replaces the output value.
  void SetOutput(CRef output) { m_output = std::move(output); }
  // The output becomes a table when it is not one, then gets "Error" {"Msg", "Code"} (or
  // "Warning"), replacing an earlier one.
  void SetOutputError(const std::string& message, int code);
  void SetOutputWarning(const std::string& message, int code);
  // Whether the output is a table that holds "Error".
  bool HasError() const;
  // "UndoAble" as a bool; CExBadType naming "UndoAble" when it does not convert.
  virtual bool IsUndoAble() const;
  // Writes "UndoAble"; CExBadType naming "UndoAble" when the value there is not a bool.
  void SetUndoAble(bool undoAble);
  // "Name" as a string (the node's name in its parent table is CVal::GetName()).
  virtual std::string GetName() const;

  // Whether the task edits the island-group tree, so that the root group refiles the islands
  // after it, its undo and its redo even when no UV moved. False here.
  virtual bool EditsIslandGroups() const { return false; }

  // --- snapshot kinds
  virtual TASKDATAS GetTaskDataType() const { return m_taskDataType; }
  void SetTaskDataType(TASKDATAS kinds) { m_taskDataType = kinds; }
  void AppendTaskDataType(TASKDATAS kinds) { m_taskDataType |= kinds; }

  // --- running (called by the library; derived tasks extend them)
  // Takes the before snapshots of the declared kinds.
  virtual void Do(CTalvoUV& library);
  // Refills the coordinate records from the islands with these ids, in this order, or from every
  // visible island when null. CExBadArrayIndex for an id outside "Mesh.Islands".
  virtual void StoreUndoCoordinates(CTalvoUV& library, const std::vector<std::uint32_t>* islandIDs);
  // Refills the flag records of the declared kinds: the vertices, triangles and edges of the
  // islands with these ids (each kind in this island order) and every island's own word, or the
  // whole mesh when null. For a task that changes flags only there. CExBadArrayIndex for an id
  // outside "Mesh.Islands".
  void StoreUndoFlags(CTalvoUV& library, const std::vector<std::uint32_t>* islandIDs);
  using CVal::Update;
  // One interactive step; nothing here.
  virtual void Update(CTalvoUV& library, CRef data);
  // End of an interactive task: the base's own EndDo(library).
  virtual void EndDo(CTalvoUV& library, CRef data);
  // Takes the after snapshots of the declared kinds. Flag records keep only the primitives whose
  // word changed.
  virtual void EndDo(CTalvoUV& library);
  // Restore the before (after) state from the snapshots, then replay "UndoData" ("RedoData").
  // Every declared snapshot and every record is checked before anything changes: CCodeEx "No ...
  // available for undo" (redo) when a snapshot is missing, CCodeEx when a record names a
  // primitive the mesh no longer has.
  virtual void Undo(CTalvoUV& library);
  virtual void Redo(CTalvoUV& library);
  // Adds what the task changed to the report (the base ignores `undo`).
  virtual void DataRepport(const CTalvoUV& library, CDataRepport& report, bool undo) const;
  // Bytes held by the snapshots, for the undo memory budget.
  virtual std::uint64_t SizeInMem() const;

  // --- values outside the snapshot kinds, by path relative to the library node
  // Records a frozen copy of the value at `path` under "UndoData" ("RedoData") as entry "0", "1",
  // ... CExNotFound (nothing recorded) when the path does not exist.
  void StoreUndoData(CTalvoUV& library, const std::string& path);
  void StoreRedoData(CTalvoUV& library, const std::string& path);
  // Puts unfrozen clones of the recorded copies back, in entry order (a later copy of an
  // overlapping path wins). CCodeEx before any change when an entry is malformed.
  void RestoreUndoData(CTalvoUV& library);
  void RestoreRedoData(CTalvoUV& library);

  // Whether the whole-mesh snapshots are handed over rather than copied (HandOverMeshSnapshots).
  bool HandsOverMeshSnapshots() const { return m_handOverMesh; }

  // --- snapshots, read-only (null when not taken)
  const CMultiMeshUV* GetBeforeMesh() const;
  const CMultiMeshUV* GetAfterMesh() const;
  // The record of the reached islands that stands for the mesh copies (RecordReachedIslands).
  const CMeshRegionRecord* GetRegionRecord() const { return m_region.get(); }
  // Puts the mesh back as the snapshot taken by Do left it (the copy or the region record); false
  // when there is none. For a task whose edit failed half-way.
  bool RestoreBeforeMesh(CMultiMeshUV& mesh) const;
  // While CoordsAfterPending, the records' after values are not yet read.
  const std::vector<CVector3Undo>* GetCoordRecords() const { return m_coords ? &*m_coords : nullptr; }
  // Whether the coordinate records' after values wait for EndDo (EndDoStep).
  bool CoordsAfterPending() const { return m_coordsAfterPending; }
  // Before EndDo the records are made from the compact snapshot at this first ask.
  const std::vector<CPropIO>* GetFlagRecords() const;

protected:
  // From now on the whole-mesh snapshots change hands instead of being copied: EndDo takes no
  // after copy, Undo installs the before copy itself and keeps the mesh it replaces as the after
  // copy, Redo the other way round. Each undo and redo is then a swap of handles, and a task
  // holds one mesh copy instead of two. A mesh left by undo or redo is kept as it is then, so a
  // change made outside the history before an undo comes back with the redo.
  void HandOverMeshSnapshots() { m_handOverMesh = true; }
  // For the next Do only: instead of copying the mesh, the whole-mesh snapshot records the
  // islands marked in reached (and what else changes, see CMeshRegionRecord); the task promises
  // to change records only there. Undo and redo then write those records back in place.
  // extra: further records by kind (vertices, edges, triangles, polygons) the task may change.
  // cleared: the property bits the task may clear elsewhere, when it promises to change no other
  // bit there (then only the words holding them are kept); without it every word is compared.
  // logged: the edit tells the mesh's write log of every record it writes (CMeshUV::IWriteLog),
  // and only those records are kept, whatever the islands reached.
  void RecordReachedIslands(std::vector<char> reached, std::vector<std::vector<unsigned int>> extra = {},
                            std::optional<std::array<unsigned int, 3>> cleared = std::nullopt, bool logged = false)
  {
    m_pendingReached = std::move(reached);
    m_pendingExtra = std::move(extra);
    m_pendingCleared = cleared;
    m_pendingLogged = logged;
    m_regionPending = true;
  }
  // Drops the mesh snapshots taken by Do (the task runs again with another kind).
  void DropMeshSnapshots();
  // EndDo(library) for one step of a drag whose next step or end follows: the coordinate records'
  // after values are read from the mesh only when they are needed (the next EndDo, an undo or
  // redo), as the step left the mesh; the report compares with the mesh itself. A task whose
  // next step walks its records anyway saves a walk over every recorded vertex per step.
  void EndDoStep(CTalvoUV& library);

private:
  void StoreData(CTalvoUV& library, const std::string& table, const std::string& path);
  void RestoreData(CTalvoUV& library, const std::string& table);
  // The coordinate records' after values from the mesh (CCodeEx for a record it lacks).
  void TakeCoordsAfter(const CMultiMeshUV& mesh);
  // DataRepport's coordinate part while the after values wait: compares with the mesh.
  void ReportPendingCoords(const CMultiMeshUV& mesh, CDataRepport& report) const;
  // The check of the coordinate records against the mesh (CCodeEx for a record it lacks), from
  // what each run of records needs of its island: a drag's steps check the same records each time.
  void CheckCoordsReach(const CMultiMeshUV& mesh);
  // Restores one side: `before` selects the before snapshots and "UndoData".
  void Restore(CTalvoUV& library, bool before);
  void SetOutputEntry(const std::string& key, const std::string& message, int code);

  TASKDATAS m_taskDataType = TASKDATA_NONE;
  // Owned mesh copies (the handle is the tree's one owner), or empty.
  CRef m_beforeMesh;
  CRef m_afterMesh;
  std::optional<std::vector<CVector3Undo>> m_coords;
  // The after values of m_coords are the mesh's present UVs, not yet read (EndDoStep).
  bool m_coordsAfterPending = false;
  // Per run of m_coords: the island and the vertex count it needs (CheckCoordsReach); empty until
  // the first check of these records.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> m_coordsReach;
  // Until EndDo the flag snapshot is kept compact: per kind the ids in record order (none for a
  // whole kind: ids 0 to count - 1) and the before words, 4 or 8 bytes a record where a CPropIO
  // takes 16 (a large mesh has millions of records, held over the whole task). At most one of
  // m_flagWords and m_flags holds.
  struct CFlagRun {
    std::uint8_t kind = CPropIO::KIND_TRI;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> ids;
  };
  struct CFlagWords {
    std::vector<CFlagRun> runs;
    std::vector<std::uint32_t> before;
  };
  // Replaces the compact snapshot by its records (after 0).
  void ExpandFlagWords() const;
  // EndDo's records from the compact snapshot: those whose word changed, with their after words.
  std::vector<CPropIO> ChangedFlags(const CMultiMeshUV& mesh, const CFlagWords& words) const;
  mutable std::optional<CFlagWords> m_flagWords;
  mutable std::optional<std::vector<CPropIO>> m_flags;
  CRef m_output;
  bool m_handOverMesh = false;
  // Shared by copies: it does not change after EndDo.
  std::shared_ptr<CMeshRegionRecord> m_region;
  std::vector<char> m_pendingReached;
  std::vector<std::vector<unsigned int>> m_pendingExtra;
  // Vertex, edge and triangle bits (RecordReachedIslands).
  std::optional<std::array<unsigned int, 3>> m_pendingCleared;
  bool m_regionPending = false;
  bool m_pendingLogged = false;
  mutable std::uint64_t m_regionBytes = 0;
  // Bytes of the mesh snapshots, measured at the first ask (a walk over every record); 0 while
  // not measured.
  mutable std::uint64_t m_beforeBytes = 0;
  mutable std::uint64_t m_afterBytes = 0;
};

}
