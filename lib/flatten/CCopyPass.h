#pragma once

#include "lib/flatten/CRounds.h"

// The pass of an island with holes through its hole-filled copy, and the copy's convex start.
namespace NJIX {

// The convex start of an island with holes, from its hole-filled copy: gathered on the task's
// thread (from the island and the copy's fill triangles, or from the copy where only it answers),
// solved on the pool while the island's rounds are gathered (or its layout relaxed, when its
// rounds ran on the pool already).

struct CTaskUnfold::CStartSolve
{
  bool GatherFilled(const CSubMesh& island)
  {
    m_Gathered = GatherFilledConvex(island, m_Start);
    return m_Gathered;
  }
  // The same over the island's corners read already.
  bool GatherFilled(const CSubMesh& island, const std::vector<std::array<std::uint32_t, 3>>& corners)
  {
    m_Gathered = TaskUnfoldDetail::GatherFilledConvexOf(island, corners, m_Start);
    return m_Gathered;
  }
  void Gather(const CSubMesh& copy)
  {
    GatherConvex(copy, m_Start);
    // The copy's own triangles: it is solved in CHOLMOD's order.
    m_Start.islandTrisNB = 0;
    m_Gathered = true;
  }
  // The start already solved (with the island's rounds).
  void Take(CFVector convex)
  {
    m_Convex = std::move(convex);
    m_Gathered = m_SolvedHere = true;
  }
  // Triangles of the filled copy.
  std::size_t TrisNB() const { return m_Start.corners.size(); }
  // order: the island's vertex order, being found on the pool for its angle solver, or null. A
  // start that solves in that order and is given none finds it beside, for the island's rounds too
  // (Order).
  void Start(std::shared_ptr<CSharedOrder> order)
  {
    if (!order && TaskUnfoldDetail::OrdersStart(m_Start))
      order = std::make_shared<CSharedOrder>(TaskUnfoldDetail::IslandOrderInput(m_Start));
    m_Order = std::move(order);
    m_Job.emplace([this] {
      // On the task's thread (Wait found it not taken) its wait is timed already.
      std::optional<TaskUnfoldDetail::CStageTimer> timer;
      if (!TaskUnfoldDetail::t_TaskThread)
        timer.emplace(3);
      SolveConvex(m_Start, m_Convex, m_Order ? &m_Order->Order() : nullptr);
      // What a large copy's solve freed goes back to the system at once: the worker's heap would
      // keep it through the island's rounds, which run meanwhile and make the pass's peak.
      const std::size_t trisNB = TrisNB();
      m_Start = CConvexStart();
      TaskUnfoldDetail::ReturnFreedMemory(trisNB);
    });
  }
  bool Gathered() const { return m_Gathered; }
  // The solve's end, when it was started.
  void Join()
  {
    if (m_Job) {
      m_Job->Wait();
      m_Job.reset();
      m_SolvedHere = true;
    }
  }
  const CFVector& Wait()
  {
    Join();
    if (m_Gathered && !m_SolvedHere) {
      SolveConvex(m_Start, m_Convex, m_Order ? &m_Order->Order() : nullptr);
      m_SolvedHere = true;
    }
    // Its rows are done with; the answer may serve the copy too.
    m_Start = CConvexStart();
    return m_Convex;
  }
  // Solved, being solved or taken solved: the hole-filled copy's own convex start, the same rows
  // solved the same way, needs no solve of its own.
  bool Asked() const { return m_Job.has_value() || m_SolvedHere; }
  // The island's vertex order the start solves in, when Start found it (null otherwise).
  std::shared_ptr<CSharedOrder> Order() const { return m_Order; }

private:
  CConvexStart m_Start;
  CFVector m_Convex;
  std::shared_ptr<CSharedOrder> m_Order;
  bool m_Gathered = false, m_SolvedHere = false;
  // Last: gone (waited for) before what its job reads.
  std::optional<NParallel::CAsync<std::function<void()>>> m_Job;
};

// The unfold of an island with holes through its hole-filled copy, waiting for the copy's rounds.
struct CTaskUnfold::CCopyPass
{
  CRef filled; // the copy's mesh, once built
  CSubMesh* copy = nullptr;
  std::vector<CVector3> before; // the island's UVs before its unfold, which the copy is built with
  CRef result; // the island's own unfold
  std::size_t overlapsOwn = 0;
  double stretchOwn = 0.0;
  unsigned int flipsOwn = 0;
  std::vector<CVector3> own; // the island's own UVs
  CRounds rounds;            // the copy's
  // The island's convex start, from its hole-filled copy's rows (gathered without the copy).
  CStartSolve start;
  // A deferred count of overlapsOwn: the island's corners and placed layout it reads, and whether
  // it ended.
  std::vector<std::array<std::uint32_t, 3>> corners;
  CFVector placed;
  std::atomic<bool> counted{false};
  // Last: gone (waited for) before what its job reads.
  std::optional<NParallel::CAsync<std::function<void()>>> overlapCount;
};

}
