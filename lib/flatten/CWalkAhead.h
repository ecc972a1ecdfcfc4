#pragma once

#include "lib/flatten/CCopyPass.h"

// A large island's keeper walk handed to the pool (CTaskUnfold::CWalkAhead).
namespace NJIX {

// The walk of a large island handed to the pool: what it reads, gathered on the task's thread, its
// answer, and what the island's unfold does after it (placement, finish, the pass through a
// hole-filled copy), kept until FinishAhead.
struct CTaskUnfold::CWalkAhead
{
  // Set by the pass: the island's walk may go ahead.
  bool allowed = false;
  // The island's rounds, which must outlive the call that ran them.
  CRounds rounds;
  // --- what the walk reads
  std::optional<TaskUnfoldDetail::CIslandArrays> arrays;
  CFVector xs, convex;
  std::vector<int> vertexOrder;
  bool crossings = false, free = false;
  double roomSpace = 0.0;
  unsigned int modes = 0;
  // --- its answer
  CFVector positions;
  double mix = 0.0;
  // What a walk that stalled untangles the solution over, gathered before it starts.
  std::optional<NUntangle::CUntangleGraph> graph;
  TaskUnfoldDetail::CAfterWalk after;
  // --- AnglesToPos's placement
  CRef result;
  std::unique_ptr<CCtMan> ct;
  int fullyPinned = 0;
  CDataSym::SYMTYPES symmetry = CDataSym::SYMTYPE_NONE;
  double t = 1.0;
  // --- UnfoldDisk's finish
  bool wasFlat = false;
  double areaUV = 0.0;
  // --- Unfold's pass through the hole-filled copy, for an island with holes
  std::unique_ptr<CCopyPass> pass;

  bool Launched() const { return job.has_value(); }
  // Whether its job ended (its end is still waited for).
  bool Ended() const { return ended.load(std::memory_order_acquire); }
  // WalkFromConvexStart's walk and steps after it, over the arrays only.
  void Run()
  {
    const TaskUnfoldDetail::CStageTimer timer(4);
    NBijectiveKeeper::CGroupList groups;
    mix = NBijectiveKeeper::BijectiveKeeper(arrays->shape, positions, xs, convex, groups, NBijectiveKeeper::CPairSet(),
                                            roomSpace, NBijectiveKeeper::CFlipSet(), modes);
    const std::vector<std::array<std::uint32_t, 3>>& corners = arrays->shape.corners;
    // UntangleOver, on the graph read before.
    After([&](CFVector& x) { return CIsomap::FlippedNB(corners, x) == 0 || NUntangle::Untangle(*graph, corners, x); });
  }
  // The steps after the walk; untangle is Untangle over the island's graph.
  void After(const std::function<bool(CFVector&)>& untangle)
  {
    after = TaskUnfoldDetail::AfterWalk(arrays->Tests(), untangle, crossings, free, xs, convex, positions, mix,
                                        &vertexOrder);
    // What the relax freed on this thread's heap goes back to the system.
    TaskUnfoldDetail::ReturnFreedMemory(arrays->shape.corners.size());
  }
  // Reads what the walk and the steps after it read of the island beyond its rounds' arrays, then
  // starts them.
  void Launch(const CSubMesh& island, const CTaskUnfoldParams& params, TaskUnfoldDetail::CIslandArrays kept,
              CFVector faced, CFVector start, const std::vector<int>* order)
  {
    arrays.emplace(std::move(kept));
    xs = std::move(faced);
    convex = std::move(start);
    if (order != nullptr)
      vertexOrder = *order;
    // Read for every walk, which may stall: the relax after it runs on the pool too.
    graph.emplace(NUntangle::UntangleGraphOf(island));
    crossings = params.Enabled("BorderIntersections");
    free = (arrays->free ? *arrays->free : NHoledLayout::IsFree(island, params)) && !NHoledLayout::HasFillIn(island);
    roomSpace = params.GetDouble("RoomSpace");
    modes = TaskUnfoldDetail::KeeperModes(params);
    job.emplace([this] {
      const struct CEnd
      {
        std::atomic<bool>& ended;
        ~CEnd() { ended.store(true, std::memory_order_release); }
      } end{ended};
      Run();
    });
  }

  std::atomic<bool> ended{false};
  // Last: gone (waited for) before what its job reads.
  std::optional<NParallel::CAsync<std::function<void()>>> job;
};

}
