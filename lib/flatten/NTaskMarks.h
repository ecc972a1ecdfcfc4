#pragma once

#include "lib/core/CRef.h"
#include "lib/core/PrimTypeNames.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace NJIX {

class CBrush;
class CMeshUV;
class CMultiMeshUV;
class CSubMesh;
class CTalvoUV;
class CTask;
class CVal;

// What the unfold and optimise tasks share around their solves: the vertices under a brush, the
// frame of temporary pin or hold marks around a brushed or selected region, the patch table of the
// region, the export of the brushed ids, and the reports written after a pass.
namespace NTaskMarks {

// Sets the temporary marks and the patch table of one pass and takes them all back when it ends,
// however it ends: both temporary bits (pinned 0x80 and held 0x4000) are cleared on exactly the
// vertices it marked, and "SubMeshPropSets" leaves the mesh.
class CMarkGuard
{
public:
  explicit CMarkGuard(CMultiMeshUV& mesh) : m_Mesh(mesh) {}
  CMarkGuard(const CMarkGuard&) = delete;
  CMarkGuard& operator=(const CMarkGuard&) = delete;
  ~CMarkGuard() { Release(); }

  // Every corner of the triangles that is not in inner and not pinned yet gets bit and is
  // remembered.
  void MarkFrame(const std::unordered_set<unsigned int>& triIDs, const std::unordered_set<unsigned int>& inner,
                 unsigned int bit);
  // Registers the patch table under "SubMeshPropSets".
  void SetPatches(CRef patches);
  const CRef& Patches() const { return m_Patches; }
  // Removes "SubMeshPropSets" (the patches unregister from the mesh as they go).
  void DropPatches();
  // Clears the marks and drops the patches; nothing more happens at destruction.
  void Release() noexcept;
  const std::vector<unsigned int>& Marked() const { return m_Marked; }

private:
  CMultiMeshUV& m_Mesh;
  std::vector<unsigned int> m_Marked;
  CRef m_Patches;
};

// The mesh's "Density" map and the pin map named by "PinMapName" (when enabled), read once per
// pass and copied onto each patch before its solve.
class CPatchMaps
{
public:
  CPatchMaps(const CMultiMeshUV& mesh, const CVal& params);
  void CopyTo(CSubMesh& patch) const;

private:
  CRef m_Density, m_Pins;
  std::string m_PinMapName;
};

// After an island's or a patch's solve: the island loses the just-cut mark and, with a display
// level above 0, is sent to the display.
void IslandDone(CTalvoUV& library, CSubMesh& island, int displayLevel);

// Global ids of the vertices of the working-set islands whose UVW lies inside the brush (only the
// selected ones with selectedOnly), island by island in local order.
std::vector<unsigned int> BrushedVertIDs(const CMultiMeshUV& mesh, const std::string& workingSet, bool selectedOnly,
                                         const CBrush& brush);
// triIDs gets (added to what it holds) every triangle that has one of the vertices.
void VertIDsToTriIDs(const CMeshUV& mesh, const std::unordered_set<unsigned int>& vertIDs,
                     std::unordered_set<unsigned int>& triIDs);
// The vertices of the active primitives of a kind in the working set.
void ActiveVertIDs(const CMultiMeshUV& mesh, PRIMTYPES kind, const std::string& workingSet, bool fallBack,
                   std::unordered_set<unsigned int>& out);
// Adds the brushed ids to the output's "ProcessedVertIDs" (created when missing): the vertex ids
// appended, or with "ExportVertIDs.UseImportedPolygonUVW" the distinct UVW ids of the imported
// mesh's first UV set at their polygon corners, put in front. Checked before anything is written.
void ExportVertIDs(const CTalvoUV& library, const CVal& params, CVal& output, const std::vector<unsigned int>& touched);
// The frame of fixed vertices around the region a task's parameters name: in brush mode
// ("ProcessUsingBrushes") the brushed vertices, pinned, with their triangles into tris and
// "ExportVertIDs" answered; with "ProcessSelection" of a kind other than islands the active
// primitives' polygons, their border pinned or with "FreeSelectionBorders" held. Nothing for whole
// islands. True when a brush touched nothing.
bool MarkFrame(CTalvoUV& library, const CVal& params, CVal& output, const CBrush& brush, CMarkGuard& marks,
               std::unordered_set<unsigned int>& tris);
// The islands a task's parameters name: "IDs" (each checked: CEx for one that does not exist),
// else the "WorkingSet" islands, with "ProcessAllIfNoneSelected" falling back when none is selected.
std::vector<unsigned int> ParamIslandIDs(const CMultiMeshUV& mesh, const CVal& params);
// Ids of the working-set islands with an inverted triangle, or with selfOverlaps also those where
// two of its polygons overlap in UV, in working-set order. overlapIDs (sorted island ids), when
// given, limits the overlap test, the costly part, to those islands (the ones a task laid out:
// the others' layouts did not change).
// inverted, when given, holds for every island whether it has an inverted triangle
// (InvertedIslands), found beforehand; otherwise they are found here.
// answers, when given, holds for some islands the overlap test's answer found beforehand
// (COverlapSearches::Answers): those are not searched again.
// tested, when given, gets (island id, overlapping) for every island whose overlap test was
// answered, in working-set order.
std::vector<int> InvertedIslandIDs(const CMultiMeshUV& mesh, const std::string& workingSet, bool selfOverlaps = false,
                                   const std::vector<unsigned int>* overlapIDs = nullptr,
                                   const std::vector<char>* inverted = nullptr,
                                   const std::vector<signed char>* answers = nullptr,
                                   std::vector<std::pair<unsigned int, bool>>* tested = nullptr);
// The overlap test of InvertedIslandIDs run for the islands a pass lays out, as each one's UVs
// become final, so that the pass's end waits for little: an island is gathered on the task's
// thread (at once, while its records are fresh, or later, when the thread would wait anyway) and
// searched on the pool a batch at a time, two batches held at most (a million-triangle mesh's
// copies would weigh near a hundred megabytes at once). The answers are those of the
// search in InvertedIslandIDs, by island id.
class COverlapSearches
{
public:
  // A batch is searched once it holds batchTris triangles.
  explicit COverlapSearches(std::size_t islandsNB, std::size_t batchTris = std::size_t(1) << 18);
  COverlapSearches(const COverlapSearches&) = delete;
  COverlapSearches& operator=(const COverlapSearches&) = delete;
  ~COverlapSearches();

  void GatherNow(const CSubMesh& island);
  void GatherLater(const CSubMesh& island);
  // An island in which a count over all its triangles at its present UVs found no two overlapping:
  // its answer is 0 without a search (two of its polygons overlap only where two triangles do).
  void OverlapsNowhere(const CSubMesh& island);
  // One of the islands left for later is gathered; false when none was left. The last one left
  // is searched at once with the batch it joins, however small: it is gathered when this thread
  // has time, and the pass's end would wait for its search.
  bool GatherOne();
  // The search running, if any, ends and lets its copies go: before a step whose memory peaks.
  void EndSearch();
  // The islands gathered so far are searched now, unless a batch is still being searched or they
  // hold fewer than minTris triangles: for a thread about to wait, so that the pass's end finds
  // them answered.
  void SearchGathered(std::size_t minTris = 0);
  // Every island left is gathered and every search waited for: by island id, 1 or 0, or -1 for an
  // island not searched.
  std::vector<signed char> Answers();

private:
  struct CBatch;
  // The gathered batch's search starts once the one before it ended and was taken.
  void Launch();
  void TakeSearched();

  const std::size_t m_BatchTris;
  std::vector<signed char> m_Answers;
  std::vector<const CSubMesh*> m_Later;
  std::size_t m_LaterAt = 0;
  std::unique_ptr<CBatch> m_Gathering, m_Searched;
};
// For every island of the mesh, 1 when one of its triangles is inverted (negative UV signed
// area). With walked, only the islands marked there are looked at; the others read 0.
std::vector<char> InvertedIslands(const CMultiMeshUV& mesh, const std::vector<char>* walked = nullptr);
// "1 island is <what> (island 3)" or "4 islands are <what> (islands 3, 5, 8, 9)", five ids at most:
// how the tasks name islands to the user.
std::string IslandsPhrase(const std::vector<unsigned int>& ids, const std::string& what);
// Islands whose solve failed and kept their UVs: listed under key and told in a "Warning".
void ReportFailures(CTask& task, const std::vector<int>& islandIDs, const std::string& key);

// Runs pass once with an empty brush when useBrushes is off, else once per brush of the stroke
// (nothing without a stroke). Every brush is read before the first pass changes anything.
void RunPasses(bool useBrushes, const CRef& stroke, const std::function<void(const CBrush&)>& pass);

}

}
