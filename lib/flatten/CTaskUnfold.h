#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVector3.h"
#include "lib/flatten/CFVector.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsUnfold.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CBrush;
class CMultiMeshUV;
class CProgress;
class CSubMesh;
class CTalvoUV;
namespace NTaskMarks {
class CMarkGuard;
}

// The library task "Unfold": flattens whole islands, the region around a selection (inside a frame
// of fixed vertices) or the patches under a brush stroke. Each island or patch goes through
// Unfold: angle-based flattening, a least-squares placement of the angles, the bijectivity keeper
// from a convex start, then the isometric finish of the optimise task.
//
// Result tables of Unfold, UnfoldDisk and AnglesToPos: "MixAcheived" (int 0 while nothing was
// flattened, else a double), "IslandClosed" and "OutOfPreIterations" (true when present),
// "ABFPositions" (the position solve's whole solution vector) and, when that solve failed,
// "PositionSolveFailed" (its solver code; the island's UVs are left as they were) and, when a stop
// ended it early inside a stop scope (NUnfoldStop), "Stopped" (true; the island's UVs are no layout).
//
// Output of the task: "BijectionFailedIslandIDs" (islands of the working set with an inverted
// triangle, after each pass), "ProcessedVertIDs" (brush mode with "ExportVertIDs"), and
// "UnfoldFailedIslandIDs" with a "Warning" when some island's position solve failed.
class CTaskUnfold : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskUnfoldParams (a null handle gives the defaults); name
  // "Unfold", coordinate and flag snapshots, undoable.
  explicit CTaskUnfold(const CRef& params);
  CTaskUnfold(const CTaskUnfold& other);
  ~CTaskUnfold() override;
  CVal* Clone() const override;

  // --- running
  // Before snapshots, a new output, one pass per brush of "BrushStroke" (with
  // "ProcessUsingBrushes") or one pass with the default brush, after snapshots.
  void Do(CTalvoUV& library) override;
  // One live step: a pass per brush of `brushes` (or one default pass), then the after snapshots;
  // the output and the before snapshots stay, so the undo record spans the stroke.
  void Update(CTalvoUV& library, CRef brushes) override;
  // One pass with one brush. The temporary pin and hold marks it sets are cleared on every exit.
  void Task(CTalvoUV& library, const CBrush& brush);
  std::uint64_t SizeInMem() const override { return CTask::SizeInMem(); }
  const CTaskUnfoldParams& GetParams() const { return m_params; }

  // --- flattening of one island or patch
  // An island with two or more border loops: angles and positions on the island itself, where the
  // vertices of its inner loops are border vertices, and the convex start from a copy whose inner
  // loops are closed (the start must be a disc); otherwise UnfoldDisk.
  static CRef Unfold(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                     const CTaskUnfoldParams& params, const CBrush& brush);
  // The whole islands `ids` of `mesh`, a mesh below the library such as a working copy, unfolded
  // as one pass with a default brush: the smaller islands' rounds side by side on the pool, every
  // record written on this thread, each island's answer as Unfold's alone. Their result tables in
  // the order of ids; null for the islands left when a stop was asked.
  static std::vector<CRef> UnfoldBatch(CProgress& progress, CTalvoUV& library, CMultiMeshUV& mesh,
                                       std::vector<unsigned int> ids, const CTaskUnfoldParams& params);
  // Angles, positions, then (unless "DisableOptimize") the isometric finish.
  static CRef UnfoldDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                         const CTaskUnfoldParams& params, const CBrush& brush);
  // Places the angles: constraints and pins, the position solve, the keeper from the convex start
  // when flips or crossings are watched, the blend into the UVs and the restore of placement.
  static CRef AnglesToPos(CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params,
                          const CBrush& brush);
  // Tutte embedding of the disc with its opening on the unit circle (arc length from 3D), weights
  // 1 / 3D edge length; out gets 2n coordinates (empty when the solve failed). Mirrored when the
  // first result is flipped.
  static void ConvexSolution(const CSubMesh& island, CFVector& out);
  // ConvexSolution in two steps: what the solve reads of the island, gathered on the task's
  // thread, then the solve and the mirror test on those arrays alone (on any thread).
  struct CConvexStart
  {
    unsigned int n = 0;
    std::vector<NPositionSolve::CTriplet> laplacian;
    std::vector<bool> hasRow, onBoundary;
    std::vector<double> boundary;
    std::vector<std::array<std::uint32_t, 3>> corners;
    // The first islandTrisNB corners are the island's own triangles (the rest a hole-filled
    // copy's fill); 0 when they are a built copy's.
    std::size_t islandTrisNB = 0;
    // The island's 3D points, gathered with a hole-filled copy's start: SolveConvex then eases a
    // crushed layout by its stretch (empty: the plain Tutte layout).
    std::vector<CVector3> points;
    // Without points, those of a large island's vertices, from which its vertex order is found
    // (CABF::CAngleSolver::kPlaneOrderVertices).
    std::vector<CVector3> orderPoints;
  };
  static void GatherConvex(const CSubMesh& island, CConvexStart& start);
  // GatherConvex of the island's hole-filled copy, from the island and the copy's fill triangles
  // (NHoledLayout::FillTriangles) without building the copy: the same rows in the same order.
  // False when only the copy can answer.
  static bool GatherFilledConvex(const CSubMesh& island, CConvexStart& start);
  // islandOrder: the island's vertex order (CABF::CAngleSolver::VertexOrder), when known already;
  // a large island's start solves in it and finds it otherwise (the same answer either way).
  // A start with points whose Tutte layout is crushed (L2 above kEasedStretch) is solved once more
  // with each edge's weight divided by its ends' stretch there; that layout is kept when it has at
  // most 1/kEasedGain of the stretch and no more flips.
  static void SolveConvex(const CConvexStart& start, CFVector& out, const std::vector<int>* islandOrder = nullptr);
  static constexpr double kEasedStretch = 10.0;
  static constexpr double kEasedGain = 4.0;
  // Lays out again the neighbourhood of the flipped triangles of x (2n coordinates): the vertices
  // within a few rings of them go to the average of their neighbours, inner vertices first, then
  // the border ones too, the vertices around held; the rings grow until no triangle is flipped.
  // Returns whether x ends up without flipped triangle; x is unchanged when not.
  static bool UntangleFlips(const CSubMesh& island, CFVector& x);

  // What the angle solve and its rounds of eased border chains read of one island, gathered on
  // the task's thread, and their answer: the rounds of several islands run on worker threads.
  struct CRounds;
  struct CIsometricLater;
  class CSharedOrder;
  class CSolverAhead;
  class CFinishAhead;
  struct CWalk;

  // Test hooks, not for production callers.
  struct Testing
  {
    // Convex starts computed by AnglesToPos since the last reset.
    static unsigned int ConvexStartsNB();
    // Barrier relaxes from the convex start (a layout whose border crossed) run since the last
    // reset.
    static unsigned int BarrierRelaxesNB();
    // Of those, the ones mended by relaxing only the regions around the crossings.
    static unsigned int RegionRelaxesNB();
    // Of those, the ones run with the island's rounds on the pool (the relaxes of different
    // islands side by side).
    static unsigned int PooledRelaxesNB();
    // Position solves made with their island's rounds on the pool, and isometric finishes
    // iterated on the pool (CIsometricLater), since the last reset.
    static unsigned int PositionsWithRoundsNB();
    static unsigned int IsometricOnPoolNB();
    // Position solves of an island whose rounds ran on the task's thread, solved with its rounds on
    // the analysis set up beside its first angle solve, since the last reset; the vertices from
    // which an island watched for neither flips nor crossings takes that way (0 gives the default,
    // UINT_MAX none).
    static unsigned int PositionsAheadNB();
    static void SetPositionsAheadVerts(unsigned int vertsNB);
    // Islands unfolded alone whose vertex order and angle solver were found on the pool beside
    // the gather of their rounds, since the last reset; off, every such island finds them on the
    // task's thread (the same bits).
    static unsigned int DiskSolversAheadNB();
    static void SetDiskSolversAhead(bool on);
    // Islands with holes unfolded alone whose relax before the placement ran on a system made on
    // the pool beside their angle solver's set-up, since the last reset; off, the relax makes its
    // own (the same bits).
    static unsigned int HoledRelaxesAheadNB();
    static void SetHoledRelaxesAhead(bool on);
    // Islands unfolded alone whose isometric finish took what was fitted of them (its terms and
    // its solver's order made on the pool) beside their angle solver's set-up, since the last
    // reset; off, the finish fits them itself (the same bits).
    static unsigned int FinishesAheadNB();
    static void SetFinishesAhead(bool on);
    // Wall seconds spent in each stage of the flattening since the last reset (benchmarks):
    // 0 the hole-filled copies, 1 the angles, 2 the position system and solve, 3 the convex
    // starts, 4 the keeper, 5 the isometric finish. No stage's time holds another's.
    static double StageSeconds(unsigned int stage);
    // The part of StageSeconds spent on the thread that runs the task's passes: the stages'
    // share of its critical path (the rest ran on worker threads beside it).
    static double TaskThreadStageSeconds(unsigned int stage);
    // The stage the task's thread is in now and the island it unfolds now (−1: none): for a
    // sampler on another thread.
    static int TaskThreadStage();
    static int TaskThreadIsland();
    static void ResetCounters();
    // Islands from trisNB triangles on count as large: unfolded first, one at a time, their rounds
    // on the task's thread. 0 gives the default.
    static void SetLargeIslandTris(std::size_t trisNB);
    // Pooled islands from trisNB triangles on whose round's layout crosses start the relax of the
    // whole island from its convex start beside their rounds. 0 gives the default, SIZE_MAX
    // starts none.
    static void SetWholeAheadTris(std::size_t trisNB);
    // Whole relaxes started so since the last reset, and of those the ones the steps after the
    // walk took.
    static unsigned int WholeRelaxesAheadNB();
    static unsigned int WholeRelaxesAheadTakenNB();
    // With `held`, the job of a whole relax started before its start was solved never begins, as
    // when every worker stays busy until the rounds ask for that start: the rounds then find it
    // not begun and drop it.
    static void SetEarlyStartsHeld(bool held);
    // Tutte starts from `rows` free vertices off the fill on solve in their island's vertex order.
    // 0 gives the default.
    static void SetOrderedStartRows(std::size_t rows);
    // The bytes a large island's walk ahead and the rounds of the islands unfolded beside it may
    // be estimated to hold at once (0: no walk goes ahead); SIZE_MAX gives the default.
    static void SetWalkAheadBudget(std::size_t bytes);
    // Large islands whose walk went ahead on the pool since the last reset.
    static unsigned int WalksAheadNB();
    // Smaller islands unfolded while a large island's walk went ahead, since the last reset.
    static unsigned int PooledBesideWalksNB();
    // With `whole`, the smaller islands taken beside a walk ahead are all unfolded before the walk
    // is taken, even when it ends first (the order of a slow walk, on a small fixture).
    static void SetPooledBesideWholeWalks(bool whole);
    // With `later` (the default), a pass's large islands, and the smaller ones of a pass that
    // watches crossings, have their isometric finishes iterated on the pool while the task's thread
    // unfolds the islands after them; without, on the task's thread before the next island (results
    // must not change).
    static void SetFinishesLater(bool later);
    // Called with the island, its convex start and its layout before each barrier relax of a
    // layout whose border crossed (benchmarks capture what the relax starts from); empty for none.
    using CRelaxCapture = std::function<void(const CSubMesh&, const CFVector&, const CFVector&)>;
    static void SetRelaxCapture(CRelaxCapture capture);
    // Called with the island, its own layout, its hole-filled copy's and whether the copy's is
    // kept, each time an island with holes whose own layout overlaps itself was unfolded again
    // through the copy, before the layout kept is written; empty for none.
    using CCopyCapture = std::function<void(const CSubMesh&, const CFVector& own, const CFVector& copy, bool kept)>;
    static void SetCopyCapture(CCopyCapture capture);
  };

private:
  // UnfoldDisk with the island's angle rounds already solved when rounds is given; holedStart,
  // when given, marks an island with holes and holds the convex start of its hole-filled copy
  // (gathered when AnglesToPos may walk from it).
  struct CStartSolve;
  // A large island's keeper walk and the steps after it (its border relax), handed to the pool by
  // the islands pass: given and allowed, the unfold stops there with a null result, and
  // FinishAhead ends it once they ran.
  struct CWalkAhead;
  static CRef UnfoldDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island,
                         const CTaskUnfoldParams& params, const CBrush& brush, CRounds* rounds,
                         CStartSolve* holedStart = nullptr, CWalkAhead* ahead = nullptr);
  // UnfoldDisk's steps: the island's rounds gathered and run in here; the start its walk takes
  // when it has holes (its hole-filled copy's, when gathered).
  static CRounds& RunDiskRounds(CSubMesh& island, const CTaskUnfoldParams& params, CRounds& here,
                                CStartSolve* holedStart);
  static const CFVector* HoledWalkStart(CStartSolve& holedStart);
  // UnfoldDisk's steps after the placement: the isometric finish unless "DisableOptimize". With
  // later, a finish the pool may iterate (no mirror, no kept metric, no hole-filled copy) is only
  // set up and handed back there, and EndIsometric ends it.
  static CRef FinishDisk(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                         const CBrush& brush, const CRef& placed, bool wasFlat, double areaUV,
                         std::unique_ptr<CIsometricLater>* later = nullptr, CFinishAhead* finishAhead = nullptr);
  // The pool's iterations of a finish handed back by FinishDisk, once launched; its write-back
  // here and the unfold's result as FinishDisk's would have been.
  static void LaunchIsometric(CIsometricLater& later);
  static CRef EndIsometric(CIsometricLater& later);
  // An island with holes whose own layout overlaps itself is unfolded again through its hole-filled
  // copy: with defer, the copy's pass is handed back there (its rounds gathered, not run) and the
  // island's own result returned; FinishCopy ends it once its rounds ran.
  struct CCopyPass;
  static CRef Unfold(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                     const CBrush& brush, CRounds* rounds, std::unique_ptr<CCopyPass>* defer,
                     CWalkAhead* ahead = nullptr);
  // The unfold of an island whose walk went ahead, once it ran; defer as Unfold's, later as
  // FinishDisk's (an island with holes hands its pass through the copy back with it).
  static CRef FinishAhead(CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params, const CBrush& brush,
                          CWalkAhead& ahead, std::unique_ptr<CCopyPass>* defer,
                          std::unique_ptr<CIsometricLater>* later = nullptr);
  // Unfold's step before the island's own layout: the convex start of its hole-filled copy taken
  // from rounds run ahead, else gathered (the copy built first when the island cannot give it) and
  // started on the pool, when the island needs one.
  static void StartFilledConvex(CProgress& copyProgress, CSubMesh& island, const CTaskUnfoldParams& params,
                                CRounds* rounds, CCopyPass& pass);
  // The pass's hole-filled copy, built once from the island with the UVs it had before its unfold.
  static void BuildCopy(CProgress& progress, CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass);
  static CRef FinishCopy(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                         const CBrush& brush, CCopyPass& pass);
  // The readied copy's rounds run on this thread, then FinishCopy.
  static CRef RunCopy(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                      const CBrush& brush, CCopyPass& pass);
  // Unfold's steps after the island's own layout: the pass through the hole-filled copy when that
  // layout overlaps itself.
  // With defer, the overlap test of the island's own layout is handed back there too, counted on
  // the pool: the pass is then ended by TakeOverlapCount.
  static CRef FinishHoled(CProgress& progress, CTalvoUV& library, CSubMesh& island, const CTaskUnfoldParams& params,
                          const CBrush& brush, const CRef& own, std::unique_ptr<CCopyPass> pass,
                          std::unique_ptr<CCopyPass>* defer);
  // A deferred pass whose overlap count is known: false when the own layout overlaps nowhere (the
  // pass is over), else the copy is readied and its rounds may be gathered.
  static bool TakeOverlapCount(CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass);
  // The pass through the hole-filled copy readied once the own layout is found overlapping itself;
  // false, with nothing readied, when the copy cannot win (CopyCannotWin).
  static bool ReadyCopy(CSubMesh& island, const CTaskUnfoldParams& params, CCopyPass& pass);
  // solved, when given, is the position solve's answer for these angles, already found;
  // convexStart the convex start already solved (SolveConvex: the island's own or its hole-filled
  // copy's); walk the keeper's walk from that start to solved, already taken with the rounds;
  // vertexOrder the angle solver's order of the island's vertices, for the border relax; rounds
  // the island's rounds run just before on this thread, whose kept shape the walk takes.
  static CRef AnglesToPos(CSubMesh& island, const CFVector& angles, const CTaskUnfoldParams& params,
                          const CBrush& brush, const CFVector* solved, const CFVector* convexStart = nullptr,
                          CWalk* walk = nullptr, const std::vector<int>* vertexOrder = nullptr,
                          CRounds* rounds = nullptr, CWalkAhead* ahead = nullptr);
  // Task's steps (after NTaskMarks::MarkFrame).
  // Each patch of the region unfolded in turn; the islands whose position solve failed. The
  // patches' islands are appended to flattened.
  std::vector<int> UnfoldPatches(CTalvoUV& library, const CBrush& brush, NTaskMarks::CMarkGuard& marks,
                                 const std::unordered_set<unsigned int>& tris, std::vector<unsigned int>& flattened);
  // The islands of "IDs" or of the working set.
  std::vector<unsigned int> IslandIDs(const CMultiMeshUV& mesh) const;
  // Whether the pass unfolds whole islands (not brushed or selected patches): then only the
  // islands of TakenIslandIDs can change.
  bool UnfoldsWholeIslands() const;
  // IslandIDs less those "ProcessJustCut" skips; read before the pass clears the cut marks.
  std::vector<unsigned int> TakenIslandIDs(const CMultiMeshUV& mesh) const;
  // Warns when the whole-island pass had no island to take, was given closed islands it cannot
  // open (without seams they keep their UVs), or left open islands `folded` over themselves.
  // With nothing to take, the flat islands folded over themselves are named (their answers kept on
  // the islands, so a second press searches nothing).
  void ReportToUser(CMultiMeshUV& mesh, const std::vector<unsigned int>& candidates,
                    const std::vector<int>& folded);
  // The islands whose coordinates and flags the undo records: the taken ones when they are all
  // the pass can change (whole islands, no symmetry plane), otherwise none (the whole records).
  // Under a symmetry plane an island's layout is mirrored onto another island, and the pairing
  // marks vertices anywhere in the mesh.
  std::optional<std::vector<unsigned int>> RecordedIslandIDs(const CMultiMeshUV& mesh) const;
  struct CIslandsPass;
  // Runs the passes of a stroke table, or one default pass; the first takes the islands pass
  // started early, when given.
  void RunPasses(CTalvoUV& library, const CRef& stroke, std::unique_ptr<CIslandsPass> early = nullptr);
  // The islands pass of a Do that unfolds whole islands, its set-up ahead started before the
  // snapshots are taken (none otherwise).
  std::unique_ptr<CIslandsPass> StartIslandsPass(CTalvoUV& library) const;
  void Task(CTalvoUV& library, const CBrush& brush, std::unique_ptr<CIslandsPass> early);
  // Task's islands pass (early's, started here when null) over the taken islands (flattened); its
  // failures. untaken, inverted and overlapping as Task reads them after the pass.
  std::vector<int> UnfoldIslands(CTalvoUV& library, std::unique_ptr<CIslandsPass>& early,
                                 const std::vector<unsigned int>& flattened,
                                 std::optional<std::vector<char>>& untaken, std::vector<char>& inverted,
                                 std::optional<std::vector<signed char>>& overlapping);

  CTaskUnfoldParams m_params;
};

}
