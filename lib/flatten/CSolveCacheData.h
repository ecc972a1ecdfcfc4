#pragma once

#include "lib/flatten/CFastSolver.h"

namespace NJIX {

struct CTaskOptimize::CSolveCache::CData
{
  // What the terms and the shape were built for.
  std::uint32_t vertsNB = 0, trisNB = 0;
  double minAngle = 0.0;
  bool fillHoles = false, withBorder = false, withChords = false, built = false;
  CIsomap::CEdgeTerms terms;
  NBijectiveKeeper::CIslandShape shape;
  CIsomap::CCornerIncidence incidence;
  // The records' part of the terms, walked by Fit; the terms and the incidence are made from it and
  // the shape by Complete, on the thread that iterates.
  CIsomap::CEdgeWalk walk;
  // termsMade: the terms of the pending walk are made already (CompleteTerms).
  bool pending = false, termsMade = false;
  // Holds a reference to terms: destroyed or rebuilt with them.
  std::unique_ptr<TaskOptimizeDetail::CFastSolver> fast;
  // The vertices' order for fast (CouplingOrder), made ahead by orderAhead after the terms, or empty.
  std::vector<int> order;
  unsigned int factorisationsNB = 0;
  // Work vectors of the loop, kept for the next call: a drag calls it once per step, and fresh
  // arrays of the island's size cost more than the steps' own arithmetic on large islands.
  CFVector x, b, grad, delta, candidate, previous;
  std::vector<double> P, T;
  std::vector<CMatrix2> targets;
  // The island's UV area at x, summed by the targets' walk.
  double area = 0.0;
  CSMatrix border;
  TaskOptimizeDetail::CStepSystem sys;
  // Start positions of the next call (SetStart), or empty.
  std::vector<double> start;
  // What the constraint collection reads of the island that the drag does not change, and the
  // vectors of its last collection (targets and pin weights, rewritten by the next).
  CCtMan::CCollectMemo collect;
  std::vector<double> collectedTargets, collectedWeights;
  // The drag's arrays of the island's UVs (SetUVs), or null.
  CDragUVs* uvs = nullptr;
  // The job making order from the terms, or null; last, so that it ends before what it reads goes.
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> orderAhead;
  // The order made ahead given to fast, once its job ended.
  void GiveOrderAhead()
  {
    if (!orderAhead)
      return;
    orderAhead->Wait();
    orderAhead.reset();
    if (fast && !order.empty())
      fast->GiveOrder(std::move(order));
    order.clear();
  }

  // Brings the terms and the shape up to date for the island; a change drops the factors.
  // roomSpace: the keeper's; the shape's chords are gathered only where its threshold reads them.
  void Fit(const CSubMesh& island, double angle, bool holes, bool border, double roomSpace)
  {
    const bool chords = border && roomSpace > 0.0;
    if (built && vertsNB == island.GetVertsNB() && trisNB == island.GetTrisNB() && minAngle == angle &&
        fillHoles == holes && withBorder == border && withChords == chords)
      return;
    if (fast)
      factorisationsNB += fast->FactorisationsNB();
    fast.reset();
    vertsNB = island.GetVertsNB();
    trisNB = island.GetTrisNB();
    minAngle = angle;
    fillHoles = holes;
    withBorder = border;
    withChords = chords;
    built = true;
    orderAhead.reset();
    terms = CIsomap::CEdgeTerms();
    order.clear();
    termsMade = false;
    walk = CIsomap::WalkEdgeTerms(island, minAngle, fillHoles, true);
    // The walk reads its 3D corners through its corner ids until Complete: the shape takes a copy.
    shape = withBorder ? NBijectiveKeeper::KeeperShape(island, walk.corners, roomSpace)
                       : NBijectiveKeeper::IslandShape(island, false, walk.corners);
    pending = true;
  }
  // The terms of the last Fit, from arrays only; the walk stays for the frames.
  void CompleteTerms()
  {
    if (!pending || termsMade)
      return;
    terms = CIsomap::EdgeTermsOf(walk);
    termsMade = true;
  }
  // The terms and the incidence of the last Fit, from arrays only.
  void Complete()
  {
    if (!pending)
      return;
    CompleteTerms();
    walk = CIsomap::CEdgeWalk();
    incidence = CIsomap::CornerIncidence(shape.corners, vertsNB);
    pending = false;
    termsMade = false;
  }
};

}
