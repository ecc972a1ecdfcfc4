#pragma once

#include "lib/core/CVal.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

// The undo record of an edit that changes the records of a few islands only: the records of
// those islands that changed, the property words of every vertex, edge and triangle that changed
// elsewhere, the entries of the island maps and the triangle groups that changed, the new numbers
// of the islands kept, the island list and every other child of the mesh node, before the edit
// and after it. A cut without fill-in polygons removes no record and changes records only inside
// the islands it reaches (CMultiMeshUV::ReachedByCut), and the islands it keeps keep their nodes
// and the local ids of their records, so restoring these gives back the whole mesh bit for bit,
// at a cost that follows the reached islands instead of the mesh (the groups and, without cleared
// bits, the words are compared as plain arrays).
//
// The nodes of the islands the edit changes are kept as copies and put back as copies: later tasks
// change the live ones in place, and undo and redo of whole-mesh copies may put another mesh
// object in place meanwhile. The islands it keeps (neither reached nor holding a record it may
// change) keep their nodes: the mesh holds them, in the state the edit left them, whenever the
// record is restored; only their numbers and words are written.
//
// Logged, the record copies no record before the edit: the edit tells it of each existing record
// it is about to write (CMeshUV::IWriteLog, from StartLog until TakeAfter), and the record keeps
// the first state of those only; the words it clears come with their records. The island nodes
// and groups are taken as above, so every island may be marked reached (an edit that rebuilds all
// of them) at the cost of their nodes, not of their records.
//
// When every record is listed by an island before and after the edit (as the island builds leave
// them), a map entry is its record's place in its island's lists: no entry is kept, and restoring
// writes those of the copied islands from their lists.
class CMeshRegionRecord : private CMeshUV::IWriteLog
{
public:
  // Property bits an edit may clear, and only clear, in the words of vertices, edges and
  // triangles outside the records it names; it leaves every other bit of those words as it is.
  struct SClearedBits
  {
    unsigned int verts = 0;
    unsigned int edges = 0;
    unsigned int tris = 0;
  };

  // The state before the edit: `reached` marks the islands (one entry per island) whose records
  // the edit may change, `extra` lists further records it may change (vertices, edges,
  // triangles, polygons; may be empty). With `cleared`, only the words holding one of its bits
  // are kept from outside those records (the others cannot change; logged, none: the edit tells
  // the log of the records whose bits it clears); without it every word is.
  // `logged`: the records come from the edit's write log (StartLog) instead of the reached
  // islands' records.
  CMeshRegionRecord(const CMultiMeshUV& mesh, const std::vector<char>& reached,
                    const std::vector<std::vector<unsigned int>>& extra = {}, const SClearedBits* cleared = nullptr,
                    bool logged = false);
  CMeshRegionRecord(const CMeshRegionRecord&) = delete;
  CMeshRegionRecord& operator=(const CMeshRegionRecord&) = delete;
  ~CMeshRegionRecord() override;

  // A logged record listens to the mesh's writes from now until TakeAfter or a Restore.
  void StartLog(CMultiMeshUV& mesh);
  bool IsLogged() const { return m_logged; }

  // The state after the edit; the records and property words that did not change are dropped.
  void TakeAfter(const CMultiMeshUV& mesh);
  bool HasAfter() const { return m_hasAfter; }
  // Puts the mesh back in the state before (after) the edit. Before TakeAfter only the before
  // state can be restored (a failed edit); it is then compared word by word with the mesh.
  void Restore(CMultiMeshUV& mesh, bool before) const;
  // Bytes held.
  std::uint64_t SizeInMem() const;
  // Records held of the state before the edit (vertices, edges, triangles and polygons).
  std::size_t RecordsBeforeNB() const
  {
    return m_before.verts.size() + m_before.edges.size() + m_before.tris.size() + m_before.polys.size();
  }

private:
  // The write log: the first state of each existing record the edit is about to write.
  void Writes(PRIMTYPES kind, unsigned int id) override;
  void StopLog(const CMultiMeshUV& mesh) const;

  struct SSide
  {
    unsigned int vertsNB = 0;
    unsigned int edgesNB = 0;
    unsigned int trisNB = 0;
    unsigned int polysNB = 0;
    // Records by id: those of the reached islands, and after the edit the new ones.
    std::vector<std::pair<unsigned int, CVertexUV>> verts;
    std::vector<std::pair<unsigned int, CEdgeUV>> edges;
    std::vector<std::pair<unsigned int, CTriUV>> tris;
    std::vector<std::pair<unsigned int, CPolyUV>> polys;
    std::vector<std::vector<unsigned int>> triGroups;
    // Island map entries (vertex, edge, triangle, polygon) of the records the edit may change;
    // after TakeAfter those that changed, and on the after side those of the new records. Empty
    // when the lists give them (m_entriesFromLists).
    std::vector<std::pair<unsigned int, CMultiMeshUV::SDoubleSubID>> entries[4];
    // Copies of the island nodes the edit changes, in table order (empty for one it keeps, whose
    // node stays), and every island's id and property word on this side.
    std::vector<CRef> islands;
    std::vector<unsigned int> islandIDs;
    std::vector<unsigned int> islandWords;
    // Copies of the other children of the mesh node, by name.
    std::vector<std::pair<std::string, CRef>> children;
    bool topologyClean = false;
    bool fansSorted = false;
    std::uint64_t sizeInMemBytes = 0;
    // Records from these ids on are all kept (the records the edit added).
    unsigned int tailVerts = 0;
    unsigned int tailEdges = 0;
    unsigned int tailTris = 0;
    unsigned int tailPolys = 0;
  };
  // The entries of an id map, or the triangle groups of islands, that differ between the sides
  // (the tail of the longer side included), with each side's length; or, when most differ (the
  // islands after a split or merged one are renumbered), both sides whole.
  template <class Entry>
  struct SChanges
  {
    std::size_t beforeNB = 0;
    std::size_t afterNB = 0;
    std::vector<std::pair<unsigned int, Entry>> before;
    std::vector<std::pair<unsigned int, Entry>> after;
    bool whole = false;
    std::vector<Entry> beforeAll;
    std::vector<Entry> afterAll;
  };
  // A property word outside the records kept: the primitive kind (0 vertex, 1 edge, 2 triangle),
  // id, before and after.
  struct SWord
  {
    std::uint8_t kind = 0;
    unsigned int id = 0;
    unsigned int before = 0;
    unsigned int after = 0;
  };

  // Everything but the records and map entries, which the sides choose themselves; the after side
  // leaves the groups to TakeChanges.
  // copy: the islands whose nodes are copied (null: all).
  static void TakeCommon(const CMultiMeshUV& mesh, SSide& side, bool withGroups, const std::vector<char>* copy);
  // The before side's groups become the changes from it to the mesh; the map entries and island
  // numbers that changed are kept.
  void TakeChanges(const CMultiMeshUV& mesh);
  // Islands the edit kept, by number before and now: found by node, as the edit keeps their nodes.
  std::vector<std::pair<unsigned int, unsigned int>> KeptIslands(const CMultiMeshUV& mesh) const;
  // The node for every island of `side`: a copy, or the kept node the mesh holds now. CCodeEx when
  // one is missing.
  std::vector<CRef> IslandNodes(const CMultiMeshUV& mesh, const SSide& side, bool before) const;
  // The map entries of the mesh, now in the state of `side`, from its records, renumbered islands
  // and kept entries.
  void RestoreMaps(CMultiMeshUV& mesh, const SSide& side, bool before,
                   const std::vector<std::pair<unsigned int, unsigned int>>& renumbered) const;
  static void TakeRecords(const CMultiMeshUV& mesh, SSide& side, const std::vector<unsigned int>* ids);
  // The islands kept with their nodes (m_kept, m_renumbered); answers, by island after, which
  // nodes the after side copies.
  std::vector<char> SortKeptIslands(const CMultiMeshUV& mesh);
  // The words that changed, from those kept before (all of them, or those holding cleared bits).
  void TakeChangedWords(const CMultiMeshUV& mesh);
  // The before side keeps the records the edit changed, the after side takes them and the new ones.
  void KeepChangedRecords(const CMultiMeshUV& mesh);
  // The kept caches around the written records read records that may have changed: emptied.
  static void ForgetCachesAround(CMultiMeshUV& mesh, const SSide& side);
  static std::vector<unsigned int> Words(const CMultiMeshUV& mesh, std::uint8_t kind);
  // Whether every record is listed by one island (the island lists are disjoint as built; the
  // counts tell the rest): each map entry is then its record's place in its island's lists.
  static bool ListsCoverRecords(const CMultiMeshUV& mesh);
  // The map entries of the island's records from its lists and triangle group.
  static void MapIslandEntries(CMultiMeshUV& mesh, unsigned int island);
  // The before side's map entries of the recorded ids, from its copied island nodes and groups.
  void EntriesFromBeforeLists();
  void TakeWordsHolding(const CMultiMeshUV& mesh, const SClearedBits& cleared);

  SSide m_before;
  SSide m_after;
  bool m_hasAfter = false;
  // Both sides list every record (ListsCoverRecords): the map entries of the copied islands come
  // from their lists on restore, and none is kept. m_listedBefore: the state before did.
  bool m_entriesFromLists = false;
  bool m_listedBefore = false;
  // Logged: the mesh listened to (while listening), the record counts before the edit and a bit
  // per record taken.
  bool m_logged = false;
  mutable CMultiMeshUV* m_logMesh = nullptr;
  unsigned int m_logCounts[4] = {0, 0, 0, 0};
  std::vector<std::uint64_t> m_logTaken[4];
  // Ids of the before side's records, by kind (vertex, edge, triangle, polygon).
  std::vector<unsigned int> m_ids[4];
  // Until TakeAfter: every word of the mesh before, by kind; then empty.
  std::vector<unsigned int> m_wordsBefore[3];
  // With cleared bits, instead: the words before that hold one of them (after unset until TakeAfter).
  bool m_someWords = false;
  std::vector<SWord> m_wordsHolding;
  std::vector<SWord> m_words;
  // After TakeAfter: the triangle groups by change.
  SChanges<std::vector<unsigned int>> m_groupChanges;
  // Until TakeAfter: the island nodes before, to know them again and to stand for those a failed
  // edit kept.
  std::vector<CRef> m_nodesBefore;
  // After TakeAfter: the islands kept, by number (before, after), whose nodes are not copied; and
  // every island whose node the edit kept under a new number.
  std::vector<std::pair<unsigned int, unsigned int>> m_kept;
  std::vector<std::pair<unsigned int, unsigned int>> m_renumbered;
  // Some island not reached lost its node in the edit: every island's records take its number.
  bool m_renumberAll = false;
  // Until TakeAfter: the data map arrays of the islands not copied, as they were (the edit moves
  // them to the mesh and back as new nodes, so the handles keep the old ones unchanged).
  struct SMapChild
  {
    unsigned int island = 0;
    std::string name;
    CRef node;
  };
  std::vector<SMapChild> m_mapChildren;
  // The map arrays of a kept island's node, now, match those held (by island, from `from`).
  bool SameMapChildren(const CVal& node, std::size_t& from, unsigned int island,
                       const std::vector<std::string>& names) const;
  // The node's map arrays become those held for the island.
  void PutMapChildren(CVal& node, unsigned int island, const std::vector<std::string>& names) const;
};

}
