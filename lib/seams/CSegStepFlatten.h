#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVector3.h"
#include "lib/core/CVersion.h"
#include "lib/seams/CSegStep.h"
#include "lib/seams/CSpectralSegmentation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace NJIX {

class CTalvoUV;
class CTaskOptimizeParams;

// The rating step "Flatten": gives every island that is not yet good a flat layout and rates it.
// Quality becomes good when the layout passes four thresholds (stretch spread SQS, stretch balance
// SQP, worst angle AQS, mean angle AQP), else bad; the overlap state becomes good only when the
// unfold ran under the guarantee against folds and border crossings, else unrated so that an
// overlap-state step decides. It never cuts: Execute returns no edges.
class CSegStepFlatten : public CSegStep
{
public:
  enum FLATTENING_MODES : std::uint32_t {
    FLATTENING_MODE_UNFOLD = 0,     // angle-based flattening
    FLATTENING_MODE_AVG_NORMAL = 1, // projection along the island's area-weighted normal
    FLATTENING_MODE_BOX = 2,        // projection along the axis closest to that normal
  };
  enum BIJECTIVE_MODES : std::uint32_t {
    BIJECTIVE_MODE_PARAMS = 0, // fold checks from "Auto.FlatteningUnfoldParams"
    BIJECTIVE_MODE_CHECK = 1,  // check border intersections and triangle flips
    BIJECTIVE_MODE_NONE = 2,   // check neither
  };

  // --- construction
  // Named "Flatten", every counter 0, every minimum 1.
  CSegStepFlatten(FLATTENING_MODES flatteningMode, BIJECTIVE_MODES bijectiveMode);
  ~CSegStepFlatten() override;

  // --- step operations
  // Counters 0 and minima 1 for the new pass (the desperate overlap count stays), then the first
  // unfold of every island the pass unfolds, as one pass of the unfold (its smaller islands side by
  // side on the pool); Execute takes each island's answer from there. The layouts are the same.
  void Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges) override;
  void End(CMultiMeshUV& mesh, CVal& params) override;
  // BadQ or BadOverlap.
  bool Condition(const CSubMesh& island) const override;
  // Flattens and rates by the flattening mode; no edges. CEx "Flatten mode unknown" for another
  // mode.
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
  // With totals: empty. Without: the pass line of processed islands, failures and minima.
  std::string Report(bool totals) const override;

  // --- flattening and rating of one island
  // Unfold; an island the unfold leaves unflattened (closed, out of pre-iterations, no usable
  // layout) keeps its UVs and is rated bad, whatever its size.
  void ExecuteUnfold(CSubMesh& island, CProgress& progress, CVal& params);
  void ExecuteAvgNormal(CSubMesh& island, CProgress& progress, CVal& params);
  void ExecuteBox(CSubMesh& island, CProgress& progress, CVal& params);
  // Good or bad from the four measures of a flattened island; updates failures and minima. A
  // measure that is not a number fails its test.
  PState Q(const CSubMesh& island, CVal& params);
  // The four measures of the island's layout as it stands, and the thresholds the parameters set.
  static void Measures(const CSubMesh& island, CVal& params, double measures[4], double thresholds[4]);
  // In a loop pass after the first, a piece of kRatedFromLayoutTris triangles or more whose layout
  // (its parent's, cut) has a stretch spread (SQS) or a worst angle (AQS) below kHopelessShare of
  // its threshold is rated bad from that layout, without an unfold: the loop splits it again.
  static constexpr unsigned int kRatedFromLayoutTris = 5000;
  static constexpr double kHopelessShare = 0.04;
  // In such a pass, a piece of kRatedFromLayoutTris triangles or more whose layout (its parent's,
  // cut) turns one way is first eased by the isometric finish alone: where that passes the rating
  // (and, guarded, lies without folds or overlaps) the piece keeps it without an unfold; where it
  // stays below kFinishedHopelessShare of a threshold, the piece is rated bad from it, without an
  // unfold; else it is unfolded from the layout it had.
  static constexpr double kFinishedHopelessShare = 0.5;
  // The first of +X, +Y, +Z, -X, -Y, -Z with the strictly largest dot product with n.
  static CVector3 BoxAxis(const CVector3& n);
  // Every triangle of the island (fill-in ones aside) turns the same way with some area in UV and
  // no two of its polygons overlap there.
  static bool Bijective(const CSubMesh& island);
  // The highest worst-angle measure (AQS) a layout of the island can reach without folding or
  // running over itself: a vertex inside the island whose 3D corners sum far from a full turn
  // distorts one of them whatever the unfold does. 1 when no vertex bounds it. protect: the
  // island's protect values by vertex, which ease the distortion of their vertex's corners.
  static double AngleBound(const CSubMesh& island, const std::vector<double>* protect);
  // In a loop pass after the first, an island whose angle bound is below
  // the worst-angle threshold is rated bad without an unfold: the loop splits it whatever its
  // layout. The margin keeps rounding on the side of the unfold.
  static constexpr double kBoundMargin = 1e-9;
  // The four thresholds the parameters set, in the order SQS, SQP, AQS, AQP.
  static void Thresholds(CVal& params, double thresholds[4]);
  // In a loop that brings the pieces of a split back here for `passes` passes at most (0: no
  // loop), an island whose layout without the keeper folds and fails the rating is rated bad
  // without the keeper during those passes, and a hopeless piece is rated without an unfold.
  void SetLoopPasses(std::uint32_t passes) { m_loopPasses = passes; }
  // The splits of the split step that follows in the loop: while the step flattens, the
  // eigen-solves of the large islands it flattens run beside it on the pool, so that the split
  // finds them solved for the islands that fail (those that pass waste that work). At most
  // kEarlySplitBudget triangles per pass, for the memory; islands under kEarlySplitTris are left
  // to the split, which solves them side by side, as are all when the split tries another method
  // first. The splits are the same.
  void SetEarlySplits(std::shared_ptr<CSpectralSegmentation::CBatch> splits) { m_earlySplits = std::move(splits); }
  static constexpr unsigned int kEarlySplitTris = 5000;
  static constexpr std::size_t kEarlySplitBudget = 300000;
  // Islands the pass rates bad without an unfold (from their bound, their layout or its finish) are
  // sure to be split: they go first, up to kSureSplitBudget triangles, solved beside the pass's
  // unfolds; the others only while the total stays within kEarlySplitBudget.
  static constexpr std::size_t kSureSplitBudget = 800000;
  // An island of kOrderAheadTris triangles or more that neither budget holds has only the ordering
  // of its solve's factorisation made beside the pass (its graph read, then let go): the split
  // that solves it skips that step. The splits are the same.
  static constexpr unsigned int kOrderAheadTris = 100000;

  // Test hooks, not for production callers.
  struct Testing
  {
    // With false, Begin unfolds nothing and every island is unfolded alone by Execute.
    static void SetUnfoldTogether(bool together);
    // Islands whose first unfold Begin made in a pass of several, since the last reset.
    static unsigned int UnfoldedTogetherNB();
    // Islands whose split Begin started solving beside the step, since the last reset.
    static unsigned int EarlySplitsNB();
    static void ResetCounters();
    // The least triangles of an island solved early (0: kEarlySplitTris).
    static void SetEarlySplitTris(unsigned int tris);
    // With false, no island is rated from its angle bound.
    static void SetRateFromBound(bool rate);
    // The triangles whose finishes of pieces' layouts iterate at once (0: the step's own budget).
    static void SetFinishBudget(std::size_t tris);
    // Batches of such finishes run since the last reset.
    static unsigned int FinishBatchesNB();
    // The early eigen-solves' budgets in triangles: the others' and the sure ones' (0: the step's).
    static void SetEarlySplitBudgets(std::size_t others, std::size_t sure);
    // Layouts the pass's tests measured (each once while it stands), since the last reset.
    static unsigned int LayoutsMeasuredNB();
    // The least triangles of an island ordered ahead (0: kOrderAheadTris).
    static void SetOrderAheadTris(unsigned int tris);
  };

  // --- counters of the current pass
  // Failures and minima in the order SQS, SQP, AQS, AQP.
  const std::uint32_t* GetFailures() const { return m_failures; }
  const double* GetMinima() const { return m_minima; }
  std::uint32_t GetClosedCount() const { return m_closed; }
  std::uint32_t GetAngleFailures() const { return m_angleFailures; }
  // Pieces rated bad from their parent's layout during the run.
  std::uint32_t GetRatedFromLayout() const { return m_ratedFromLayout; }
  // Pieces rated bad from their angle bound during the run.
  std::uint32_t GetRatedFromBound() const { return m_ratedFromBound; }
  // Pieces rated from their parent's layout eased by the finish (good or bad), during the run.
  std::uint32_t GetFinishedFromLayout() const { return m_finishedFromLayout; }
  FLATTENING_MODES GetFlatteningMode() const { return m_flatteningMode; }
  BIJECTIVE_MODES GetBijectiveMode() const { return m_bijectiveMode; }

private:
  // The projection modes: the island's 3D positions projected on the plane through its 3D box
  // centre orthogonal to n, scaled to keep its UV area, centred on its UV box.
  void Project(CSubMesh& island, CProgress& progress, CVal& params, bool box);
  void ResetPass();
  // The early eigen-solves (above): started by Begin, waited for by End.
  void StartEarlySplits(CMultiMeshUV& mesh, CVal& params);
  void WaitEarlySplits();
  struct SEarlySolve;
  // The island's first unfold, made by Begin: its answer (null: left at a stop), its UVs before it.
  struct SFirstUnfold
  {
    CRef result;
    std::vector<CVector3> kept;
    unsigned int polysNB = 0;
    // Bijective of that layout, found for the pass's islands side by side when the step asks for
    // the keeper (unset: not searched).
    std::optional<bool> bijective;
  };
  // The unfold table of the step's mode and parameters; whether it asks for the keeper; the same
  // table without the keeper.
  CRef UnfoldTable(CVal& params) const;
  static bool Guarded(const CVal& table);
  static CRef FreeTable(const CVal& guardedTable);
  void UnfoldFirstTogether(CMultiMeshUV& mesh, CVal& params);
  // Bijective of every flattened first layout, their overlap searches side by side on the pool.
  void SearchFirstLayouts(CMultiMeshUV& mesh, const std::vector<unsigned int>& ids);
  SFirstUnfold* TakeFirstUnfold(const CSubMesh& island);
  static bool Hopeless(const double measures[4], const double thresholds[4]);
  // Measures of the layout as it stands, taken once per layout in the pass.
  void MeasuresOf(const CSubMesh& island, CVal& params, double measures[4], double thresholds[4]) const;
  // The split step's InFour from those measures.
  bool InFourOf(const CSubMesh& island, CVal& params) const;
  bool MayRateFromLayout(const CSubMesh& island, CVal& params) const;
  // The islands of the pass rated from their angle bound (above), found by Begin.
  void BoundIslands(CMultiMeshUV& mesh, CVal& params);
  bool Bounded(const CSubMesh& island) const;
  bool RatedFromBound(const CSubMesh& island);
  bool InLoopPass() const;
  // Whether the island's layout may be eased and rated in place of an unfold (above).
  bool MayFinishLayout(const CSubMesh& island, CVal& params) const;
  // The isometric finish of the layouts of the pass's islands that may take it (above); each island
  // not rated from its finished layout is put back as it was for its unfold.
  void FinishLayoutsFirst(CMultiMeshUV& mesh, CVal& params);
  // Its steps: the islands that may take the finish, the largest first; one island's run set up;
  // a batch's runs iterated side by side on the pool; one island's finished layout rated, kept
  // where that rating stands, else put back.
  struct SFinishRun;
  std::vector<unsigned int> FinishCandidates(const CMultiMeshUV& mesh, CVal& params) const;
  static std::unique_ptr<SFinishRun> SetUpFinish(CSubMesh& island, const CTaskOptimizeParams& optimize);
  static void IterateFinishes(std::vector<std::unique_ptr<SFinishRun>>& batch);
  void RateFinished(CSubMesh& island, CVal& params, SFinishRun& item, bool guarded, const CTalvoUV& library);
  // Rates an island FinishLayoutsFirst rated; after a stop, puts its UVs back and rates it bad.
  bool FinishedFromLayout(CSubMesh& island, CVal& params, bool guarded);
  // Q's verdict and bookkeeping, given the measures.
  PState Rate(const double measures[4], const double thresholds[4]);
  // Rates the island bad from its layout as it stands when that layout is hopeless (above).
  bool RatedFromLayout(const CSubMesh& island, CVal& params);
  // ExecuteUnfold's steps: a one-polygon island with crushed UVs starts from its 3D shape; an
  // island rated without an unfold (its bound, its parent's layout or that layout finished), true;
  // the rating of the unfold's result (its UVs put back where it left no layout).
  static void StartFromShapeIfCrushed(CSubMesh& island);
  bool RatedWithoutUnfold(CSubMesh& island, CVal& params, bool guarded);
  void RateUnfolded(CSubMesh& island, CVal& params, const CVal& result, const std::vector<CVector3>& kept,
                    bool guarded);
  // For the guarded unfold: the unfold without the keeper, kept and rated when it neither folds
  // nor overlaps itself (true). Else false: with unflattened set to the result when the island
  // stays unflattened whatever the keeper does (closed, angle solve out of its pre-iterations),
  // else with the island's UVs put back for the keeper.
  // With first, the unfold without the keeper is the one Begin made. kept: the island's UVs
  // before it.
  bool UnfoldFree(CSubMesh& island, CProgress& progress, CVal& params, const CVal& guardedTable, CTalvoUV& library,
                  CRef& unflattened, const SFirstUnfold* first, const std::vector<CVector3>& kept);

  BIJECTIVE_MODES m_bijectiveMode;
  std::uint32_t m_failures[4] = {0, 0, 0, 0};
  double m_minima[4] = {1.0, 1.0, 1.0, 1.0};
  std::uint32_t m_closed = 0;
  std::uint32_t m_angleFailures = 0;
  // Reported, raised by nothing.
  std::uint32_t m_desperateOverlaps = 0;
  FLATTENING_MODES m_flatteningMode;
  std::uint32_t m_loopPasses = 0;
  std::uint32_t m_ratedFromLayout = 0;
  std::uint32_t m_finishedFromLayout = 0;
  std::uint32_t m_ratedFromBound = 0;
  struct SBounded
  {
    unsigned int polysNB = 0;
    double bound = 1.0;
  };
  std::unordered_map<unsigned int, SBounded> m_bounded;
  // Islands of the pass rated from their finished layout, by id: their polygon count, and whether
  // the layout passes.
  struct SFinished
  {
    unsigned int polysNB = 0;
    bool good = false;
    // The island's UVs before the finish, for a stop to put back.
    std::vector<CVector3> kept;
  };
  std::unordered_map<unsigned int, SFinished> m_finished;
  // By island id, for the pass.
  std::unordered_map<unsigned int, SFirstUnfold> m_firstUnfolds;
  // Measures of the pass's layouts by island id, with the coordinate stamps they were taken at:
  // several of the pass's tests read the same layout.
  struct SMeasured
  {
    unsigned int polysNB = 0;
    CVersion uv, shape;
    double measures[4] = {0.0, 0.0, 0.0, 0.0};
    double thresholds[4] = {0.0, 0.0, 0.0, 0.0};
  };
  mutable std::unordered_map<unsigned int, SMeasured> m_measured;
  std::shared_ptr<CSpectralSegmentation::CBatch> m_earlySplits;
  std::unique_ptr<SEarlySolve> m_earlySolve;
};

}
