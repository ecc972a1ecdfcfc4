#pragma once

#include "lib/flatten/NInjectiveRelaxDetail.h"

namespace NJIX::NInjectiveRelax::Detail {

// The last Newton moves a Newton step's subspace holds beside its direction.
constexpr std::size_t kSubspaceMoves = 2;

// The symmetric Dirichlet energy's exact second derivatives at x along the directions: H (k × k,
// row-major, k = dirs.size()) gets dᵢᵀ ∇²E dⱼ for j ≤ i. Per triangle, with Ψ = I2 (1 + I3⁻²),
// d²Ψ[A, B] = 2⟨A, B⟩ (1 + I3⁻²) − 4 I3⁻³ (⟨J, A⟩ I3'[B] + ⟨J, B⟩ I3'[A]) + I2 (6 I3⁻⁴ I3'[A] I3'[B]
// − 2 I3⁻³ I3''[A, B]), A and B the directions' Jacobians. The triangles' parts on the pool,
// summed in triangle order on this thread.
void SubspaceHessian(const CShape& shape, const CFVector& x, const std::vector<const CFVector*>& dirs,
                     std::vector<double>& H);

// Solves the leading used × used block of H (k × k, row-major) for c = −g's leading entries by
// Cholesky; false when that block is not positive definite.
bool SolveSmallPositive(const std::vector<double>& H, std::size_t k, std::size_t used, const std::vector<double>& g,
                        std::vector<double>& c);

struct CHold;

// MinimiseBijective's descent: the layout y at the rest scale, its energy with the barrier's
// share, the barrier's pairs of this step and both step matrices with their factors.
class CBarrierDescent
{
public:
  // held empty: only vertex kHeld is held and the steps' rotation is taken out; else the vertices
  // it marks keep their positions. A stop already set once the start is measured leaves Newton's
  // base unbuilt (the descent is not wanted: its first step is never taken).
  CBarrierDescent(const CShape& shape, const NBorderBarrier::CBorder& border, std::uint32_t n, CFVector y,
                  CHeld held = {}, const std::atomic<bool>* stop = nullptr);

  // Whether the start's energy is finite (no triangle collapsed, no border vertex on a side).
  bool Started() const { return std::isfinite(m_Energy); }
  // One step of the kind in use: whether the descent goes on, ends, or ends after this step
  // (which lowered the energy).
  enum class EStep { Go, End, EndAfter };
  EStep Step(unsigned int done, double hopeless);
  const CFVector& Layout() const { return m_Y; }
  // The isometric finish follows the descent: it may stop once near its lengths.
  void FinishFollows(bool follows) { m_FinishFollows = follows; }
  // The steps' trace and times go to report (none when null).
  void Trace(CBijectiveReport* report) { m_Report = report; }
  // Before the first step: the local factor takes this order of the vertices (Newton's follows
  // it), when it holds each vertex once.
  void OrderVertices(const std::vector<int>& order)
  {
    if (order.size() == m_N)
      m_LocalFactor.GivePermutation(order);
  }
  // Per unit of 3D area.
  double Energy() const { return (m_Energy - m_Barrier) / m_Shape.area3D; }
  double Barrier() const { return m_Barrier / m_Shape.area3D; }

private:
  double Total(const CFVector& z, double* barrier) const;
  void OrderNewtonByLocal();
  void OrderNewtonByVertices();
  void AnalyseNewton();
  void GatherTerms();
  void CoverPairs(unsigned int done);
  bool LocalDirection();
  bool NewtonDirection();
  void AssembleNewton();
  void TakeOutRotation();
  void SubspaceDirection();
  void KeepMove(double step);
  bool InverseOfHolds(const std::vector<CHold>& holds, std::size_t first, double* out);
  unsigned int HoldOffContacts();
  // The line search's first trial: what bounded it, its fraction, and the halvings from it.
  struct CSearch
  {
    CBijectiveReport::ELimit limit = CBijectiveReport::ELimit::Whole;
    double first = 0.0;
    unsigned int halvings = 0;
  };
  double LineSearch(double& next, double& nextBarrier, CSearch& search);
  bool Converged(unsigned int done, double hopeless, double decrease, double step, double predicted);

  static void Couple(const std::vector<std::array<std::uint32_t, 3>>& pairs, CCoupled& coupled);
  void Couple(const std::vector<std::array<std::uint32_t, 3>>& pairs) { Couple(pairs, m_Coupled); }
  // With newton, whether Newton's pattern has the pair (it also holds m_Wider).
  bool CoupledHas(std::uint32_t u, std::uint32_t v, bool newton = false) const
  {
    const std::array<std::uint32_t, 2> key{std::min(u, v), std::max(u, v)};
    return std::binary_search(m_Coupled.begin(), m_Coupled.end(), key) ||
           (newton && std::binary_search(m_Wider.begin(), m_Wider.end(), key));
  }
  bool SolveNewton();
  bool CoupleWithinFactor(const std::vector<std::array<std::uint32_t, 3>>& uncovered);
  void AddGatheredBlocks();
  void AddPairBlocks(const std::vector<NBorderBarrier::CPairHessian>& approach);

  const CShape& m_Shape;
  const NBorderBarrier::CBorder& m_Border;
  const std::uint32_t m_N;
  const bool m_FreeRotation;
  const CHeld m_Held;
  // The barrier's reach a fraction of each border side's length, its weight a mean triangle's
  // area (the scale of one triangle's energy).
  const double m_Reach = kContactFraction;
  const double m_Lambda;
  // Newton's steps change the patterns whenever a pair is out of them (see kCoupleEvery).
  const bool m_CoupleAtOnce;
  const std::size_t m_HoldsPerRound;
  CFVector m_Y;
  double m_Energy = kInfinity, m_Barrier = 0.0;

  // The barrier's pairs couple a border vertex with the ends of a side it shares no triangle
  // with. The patterns hold the pairs within a wider reach, so that they change (and the
  // Cholesky analyses again) only when a pair comes within reach that was out of that one. Each
  // system is made again from its base when it is next used after the pairs changed.
  CCoupled m_Coupled;
  // On smaller islands Newton's pattern holds these pairs too (see kNewtonPatternReach).
  CCoupled m_Wider;
  // Newton's base is made on the pool while the first local steps run (their ordering, the
  // longest part of the first, is serial); Newton's first step waits for it, and its arrays
  // become that step's system. Each system takes later couplings in place.
  CNewtonSystem m_NewtonBase;
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> m_NewtonBuild;
  unsigned int m_Couplings = 1, m_SystemAt = 0, m_LocalAt = 0, m_CoupledAt = 0;
  unsigned int m_NewtonCouplings = 1; // changes of Newton's pattern
  bool m_WithinFactor = false;        // the last change stayed within the factor's fill
  CNewtonSystem m_System;
  CSystem m_Local;
  NSparseDirect::CCholesky m_Factor, m_LocalFactor;

  std::vector<double> m_Rhs, m_Solution;
  std::vector<NBorderBarrier::CPairHessian> m_Pairs;
  std::vector<char> m_Covered;
  std::vector<std::array<double, 36>> m_Blocks; // of one run of kBlockRun triangles
  std::vector<double> m_Weights;
  CFVector m_G, m_D, m_Trial;
  // The last Newton moves taken, newest first (kSubspaceMoves of them at most): Newton's model
  // converges only linearly along the energy's slow modes, which these moves follow.
  std::vector<CFVector> m_Moves;
  // Far from its lengths (the convex start) Newton's steps are cut short by the first collapse;
  // local/global steps, whose matrix ignores the rotations, make the way there, and Newton takes
  // over once they slow down, or once they are cut short and slowing: cut by a collapse or a
  // contact again and again, they creep along one direction (consecutive moves nearly parallel)
  // where Newton, bent off the contacts, makes more of each step. Two failed steps in a row end
  // the descent.
  bool m_Newton = false;
  bool m_Factored = false; // the step's factor is held
  // The step's searches of its last bending round when that round met no contact: the first
  // collapse along m_D and the reach within which no border vertex meets a side (0: none known).
  double m_SearchedFlip = kInfinity, m_ContactFreeReach = 0.0;
  bool m_FinishFollows = false;
  unsigned int m_Failed = 0;
  std::vector<double> m_History; // the energy after each step
  CBijectiveReport* m_Report = nullptr;
};

}
