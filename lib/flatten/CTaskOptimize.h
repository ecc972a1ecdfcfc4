#pragma once

#include "lib/core/CVector3.h"
#include "lib/flatten/CFVector.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace NJIX {

namespace NBijectiveKeeper {
struct CBorderLoops;
}

class CBrush;
class CDragUVs;
class CMultiMeshUV;
class CProgress;
class CVertexUV;
class CSubMesh;
class CTalvoUV;
namespace NTaskMarks {
class CMarkGuard;
}

// The library task "Optimize": reduces the distortion of flat islands, of the region around a
// selection (inside a frame of pinned or held vertices) or of the patches under a brush stroke by
// the local/global isometric loop (Isomap, DoIsomap), which the unfold and deform tasks call on
// one island at a time too.
//
// Output: "ProcessedVertIDs" (brush mode with "ExportVertIDs"), and "OptimizeFailedIslandIDs" with
// a "Warning" when a solve left NaN coordinates that were replaced by the 3D positions.
class CTaskOptimize : public CTask
{
public:
  // --- the task
  // Parameters validated against CTaskOptimizeParams (a null handle gives the defaults); name
  // "Optimize", coordinate snapshots, undoable.
  explicit CTaskOptimize(const CRef& params);
  CTaskOptimize(const CTaskOptimize& other);
  ~CTaskOptimize() override;
  CVal* Clone() const override;
  // Before snapshot, a new output, the brush loop over "BrushStroke" (or one default pass), after
  // snapshot.
  void Do(CTalvoUV& library) override;
  // The brush loop over `brushes`, then the after snapshot; the output is kept.
  void Update(CTalvoUV& library, CRef brushes) override;
  // One pass for one brush touch. Its temporary pin and hold marks are cleared on every exit.
  void Task(CTalvoUV& library, const CBrush& brush);
  const CTaskOptimizeParams& GetParams() const { return m_params; }

  // --- the isometric solve loop on one flat island
  // What the loop may keep between calls on one island: the cotangent terms, the island's shape
  // for the keeper and the factorised block of the free coordinates. A call reuses the terms and
  // the shape when the island has the vertex and triangle counts, angle floor, hole filling and
  // border test of the call that built them, and the factors when the pins and their weights are
  // also the same; anything else rebuilds them. Meant for one island whose topology and 3D shape
  // stay as they are while the cache lives (one drag of the deform task). A copy starts empty.
  class CSolveCache
  {
  public:
    CSolveCache();
    CSolveCache(const CSolveCache& other);
    CSolveCache& operator=(const CSolveCache& other);
    ~CSolveCache();
    // Factorisations made through this cache so far.
    unsigned int FactorisationsNB() const;
    // Positions (u, v per island-local vertex) the next call starts its iterations from instead
    // of the island's UVs, which stay the pins' targets; used once. A drag starts each step from
    // the last step's result: the keeper then holds a layout without flips free of them, where
    // the moved UVs themselves may fold triangles over. Ignored when the count does not match.
    void SetStart(std::vector<double> uv);
    // The island's UVs as a drag keeps them (CDragUVs), for the next calls to read and write
    // back through instead of the records while they hold the island; null for none. Not owned.
    void SetUVs(CDragUVs* uvs);

    struct CData;

  private:
    friend class CTaskOptimize;
    std::unique_ptr<CData> m_Data;
  };

  // UV writes of many vertices at once. Each vertex setter steps the UV stamps of the vertex's
  // island and of the registered property sets holding it, a name lookup per vertex; these writes
  // step each of those stamps once, at Flush (or destruction), after the values changed.
  class CUVWrites
  {
  public:
    explicit CUVWrites(CMultiMeshUV& mesh) : m_Mesh(mesh) {}
    CUVWrites(const CUVWrites&) = delete;
    CUVWrites& operator=(const CUVWrites&) = delete;
    ~CUVWrites();
    // As CVertexUV::SetUVW and CVertexUV::MixUV, stamps apart. The vertex belongs to the mesh.
    void Set(CVertexUV& vertex, const CVector3& uvw);
    // Set for a vertex of island `islandID`: without registered property sets only the islands
    // are kept for Flush, in the order of their first change, not every vertex.
    void Set(CVertexUV& vertex, const CVector3& uvw, unsigned int islandID);
    void Mix(CVertexUV& vertex, const CVector3& target, double t);
    // A vertex (global id) whose UVW was written apart, for Flush to step its stamps.
    void Note(unsigned int vertexID);
    void Flush();

  private:
    CMultiMeshUV& m_Mesh;
    std::vector<unsigned int> m_Changed; // global vertex ids
    // Islands changed by the island form of Set, in order, each once; the last one apart.
    std::vector<unsigned int> m_ChangedIslands;
    std::vector<char> m_IslandChanged;
  };

  // Runs DoIsomap, on a copy of the island with its holes closed when "FillHoles" is set and the
  // island has two or more border loops (only the island's own vertices are written back).
  // keptMetric: the UV scale "KeepMetric" holds the island at (KeptMetric of a pass's mesh, taken
  // once for all its islands); 0 takes KeptMetric of the island's mesh now.
  static double Isomap(CProgress& progress, CTalvoUV& library, CSubMesh& island, CTaskOptimizeParams params,
                       std::vector<CIsomap::CGeoTri2>& frames, CSolveCache* cache = nullptr, double keptMetric = 0.0);
  // Local/global iterations under pins, constraints, the wanted UV area ("WantedUVSurface", else the
  // island's "AreaUV") and the bijectivity keeper, up to "Iterations" (absent: an automatic stop
  // after at most 100 solves). frames is filled from the 3D positions with density when empty.
  // Returns "Start" plus the sum of the step fractions taken, 1.0 after a failed solve (the
  // positions accepted before it are kept), "Start" unchanged when the wanted area is not positive.
  //
  // Each step's bordered system is solved by eliminating the pinned coordinates, factorising the
  // remaining constant cotangent block once per call (one factor for u and v when their pins
  // agree) and taking the area row and column, the edge constraints and the keeper's rigid rows as
  // a border through a small dense Schur complement. When the keeper's groups give more rigid rows
  // than that border takes, each group's coordinates become one unknown of a reduced block instead,
  // factorised again when the groups change.
  //
  // With a cache, the terms, the shape and the factors are taken from it when they still fit and
  // left in it for the next call.
  //
  // "KeepMetric" holds the island at keptMetric (as Isomap) instead of its own UV area. A free
  // island (no pin, hold or constraint) is brought to that scale before its first step, so that
  // the steps change its shape only: grown by the solve instead, the keeper cut each step where
  // the growth moved border parts over each other and held the faults' vertices rigid at the old
  // scale while the rest grew around them. Without a cache, a free island whose loop aims at its
  // lengths ("AngleDistanceMix" 1) ends no farther from them (L2 stretch against its rest shapes,
  // scale apart) and with no more flipped triangles than it started: else it keeps its start.
  static double DoIsomap(CProgress& progress, CTalvoUV& library, CSubMesh& island, CTaskOptimizeParams params,
                         std::vector<CIsomap::CGeoTri2>& frames, CSolveCache* cache = nullptr,
                         double keptMetric = 0.0);
  // The UV scale "KeepMetric" holds islands at: sqrt(Σ "AreaUV" / Σ "Area3D") over the mesh's flat
  // islands, 1 when none has both areas positive. Islands keep one texel density among them (1:1
  // with each other) and a layout keeps its size: a packed layout is not grown back to the mesh's
  // scale, and a freshly unfolded one (at its 3D areas) gets 1.
  static double KeptMetric(const CMultiMeshUV& mesh);

  // Readies a later DoIsomap with the same island, parameters and pins: the terms, the island
  // shape and the factorisation of the first step go into the cache, and one step runs on the
  // cache's work arrays so that they are made and mapped before the drag moves. The island does
  // not change.
  // Nothing is kept for an island relaxed through a hole-filled copy.
  static void PrepareIsomap(CSubMesh& island, CTaskOptimizeParams params, std::vector<CIsomap::CGeoTri2>& frames,
                            CSolveCache& cache);

  // The end of a run that keeps the border uncrossed (start its 2n start positions, x its result;
  // no pin or constraint on the island). Where x's border crosses itself and start is flip-free
  // and uncrossed, x becomes start (scaled to x's area) when start is already near its lengths
  // (L2 within NInjectiveRelax::kBijectiveStretch), else start's barrier relax
  // (NInjectiveRelax::KeepBorderUncrossed). Returns whether x was replaced.
  static bool UncrossedFromStart(const CSubMesh& island, const CFVector& start, CFVector& x);
  // The same over the island's gathered corners (CIsomap::TriCorners), border loops
  // (NBijectiveKeeper::BorderLoops) and each vertex's 3D point, reading no record, so that the
  // thread that iterated can end the run: with the same bits, where start is near its lengths or
  // nothing is tried; nothing (x untouched) where start's barrier relax would read the records.
  static std::optional<bool> UncrossedFromStart(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                                const NBijectiveKeeper::CBorderLoops& loops,
                                                std::span<const CVector3> points3D, const CFVector& start,
                                                CFVector& x);

  // Test hooks, not for production callers.
  struct Testing
  {
    // Called after every step with the island, the accepted positions (2n entries and more) and
    // the step's index and fraction.
    using IterationHook = std::function<void(const CSubMesh&, const CFVector&, unsigned int, double)>;
    static void SetIterationHook(IterationHook hook);
    // Solves every step by assembling the whole bordered system and solving it directly (the
    // reference for the fast path).
    static void SetFullSolve(bool on);
    // Whether a free island kept at its metric is brought to it before its first step (on by
    // default; off leaves the growth to the steps, for the end's guard to be seen alone).
    static void SetScaleToMetric(bool on);
    // A drag's calls collect the constraints afresh each time instead of keeping what the drag
    // does not change (the reference for the kept form).
    static void SetFreshCollections(bool on);
    // The solve of step `step` reports failure (a negative step: none).
    static void SetSolveFailure(int step);
    // Rigid rows above which the fast solver eliminates the keeper's groups instead of bordering
    // them (negative: the default).
    static void SetRigidBorderRows(int rows);
    // Steps solved so far with the rigid groups eliminated.
    static std::size_t RigidEliminatedSteps();
    // Runs whose end's keeping of an uncrossed border (UncrossedFromStart from a start near its
    // lengths) AfterIterate worked out from the run's own arrays, so far.
    static std::size_t UncrossedAheadRuns();
    // Runs whose end read the island's records to keep its border uncrossed, so far.
    static std::size_t UncrossedFromRecordsRuns();
    // Runs whose write-back and placement AfterIterate worked out from their arrays, so far.
    static std::size_t PlacedAheadRuns();
    // Steps solved so far with the scale kept because the border rows held the area.
    static std::size_t AreaHeldSteps();
    // The free blocks of a one-call solver ordered by their own analysis (the reference) instead
    // of the island's coupling order restricted to them; the blocks analysed under that order.
    static void SetOwnOrder(bool on);
    static std::size_t CouplingOrderedBlocks();
    // Triangles of the islands the optimise task sets up before their iterations start on the
    // pool (0: the default), so that small fixtures run several batches.
    static void SetTrisInFlight(std::size_t tris);
    // Triangles from which an island's batch goes to the pool as soon as the island is set up (0:
    // the default), so that small fixtures launch such batches.
    static void SetLongRunTris(std::size_t tris);
    // Triangles from which a run of its own makes its terms and its solver's analysis on pool jobs
    // ahead of the steps that need them (0: the default), so that small fixtures take that road.
    static void SetAheadTris(std::size_t tris);
  };

private:
  void RunPasses(CTalvoUV& library, const CRef& stroke);
  // Task's steps (after NTaskMarks::MarkFrame).
  // The islands of "IDs" or of the working set.
  std::vector<unsigned int> IslandIDs(const CMultiMeshUV& mesh) const;
  // The islands a whole-island pass can change, whose UVs alone the undo records; none (the whole
  // snapshot) for brushes, selections and a mesh with a symmetry plane.
  std::optional<std::vector<unsigned int>> RecordedIslandIDs(const CMultiMeshUV& mesh) const;
  // Each patch of the region in turn; the islands whose solve left NaN coordinates go to repaired.
  void OptimizePatches(CTalvoUV& library, const CBrush& brush, NTaskMarks::CMarkGuard& marks,
                       const std::unordered_set<unsigned int>& tris, std::vector<int>& repaired);

  CTaskOptimizeParams m_params;
};

}
