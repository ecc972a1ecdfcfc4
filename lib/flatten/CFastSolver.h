#pragma once

#include "lib/flatten/CTaskOptimizeDetail.h"

namespace NJIX::TaskOptimizeDetail {

// The optimise's bordered step system solved through the free block of each coordinate (u, v):
// the pinned coordinates eliminated, each block factorised once for many steps, the few
// constraint rows left as a small dense border.
class CFastSolver
{
public:
  // longLived: the factors will serve the solves of many calls (a drag), worth a slower ordering
  // for a sparser factor.
  CFastSolver(const CIsomap::CEdgeTerms& terms, bool longLived) : m_Terms(terms), m_LongLived(longLived) {}

  // Chooses the eliminated coordinates and factorises; false when the block is not positive
  // definite (the caller then solves the whole system directly). When the eliminated coordinates
  // and the pin weights are those of the last successful call, the factors are kept as they are.
  // After AnalyseAhead, only factorises what it analysed.
  bool Prepare(const CCtMan& ct);

  // Prepare's choice of the eliminated coordinates and the free blocks' analysis, for a solver
  // that holds no factors yet: a pool job may run it while the caller takes its first local
  // step (the analysis's minimum-degree ordering runs on one thread). Prepare then factorises.
  void AnalyseAhead(const CCtMan& ct);

  // Factorisations done by Prepare so far.
  unsigned int FactorisationsNB() const { return m_FactorisationsNB; }

  // The vertices' order the free blocks of a solver for one call take (CouplingOrder of its
  // terms), made ahead; without it the first analysis makes it.
  void GiveOrder(std::vector<int> order) { m_Order = std::move(order); }

  // Δ of the whole bordered system; kSolved, kFailed or kRefused. The border columns from
  // firstRigid on are the keeper's rigid rows (Δ_a − Δ_b = 0 between two free coordinates); with
  // eliminate, each set of coordinates they tie together becomes one unknown of a reduced block
  // (still symmetric positive definite, factorised again when the sets change) instead of a border
  // column, and their multipliers follow from the tied coordinates' rows afterwards. (Its passes
  // over all N coordinates go on the workers: on a million triangles each is a millisecond or more
  // of a drag step on one thread.)
  int Solve(const CStepSystem& sys, std::size_t firstRigid, bool eliminate, CFVector& delta);

private:
  // The pin weight of each coordinate, 0 where none.
  static std::vector<double> PinWeights(const CCtMan& ct, std::uint32_t N);

  // A hard pin on a coordinate not fixed by its weight is solved in place: its row fixes the
  // increment, its multiplier follows from the coordinate's own row afterwards. The constraint of
  // each such coordinate, -1 where none.
  static std::vector<int> HardPins(const CCtMan& ct, const std::vector<double>& P);

  // The fixed coordinates of m_P and m_PinOf: flags and lists.
  void ListFixed();

  // Each coordinate's free rows, the free coordinates next to a fixed one, and whether both
  // coordinates share one block.
  void SplitHalves();

  // Fixed increments: weight-1 coordinates follow their pin row, hard pins their constraint row.
  void FixedIncrements(const CStepSystem& sys, CFVector& delta) const;

  // Border unknowns besides s (with the area row): every multiplier before borderEnd not
  // eliminated with its pin.
  std::vector<std::uint32_t> BorderColumns(const CStepSystem& sys, std::size_t borderEnd) const;

  // Right-hand side of the free rows, each divided by its (1 − P), and with the area row its
  // border column restricted to the free rows (−b), in the same pass.
  void FreeRightHandSide(const CStepSystem& sys, std::size_t p, const CFVector& delta);

  // Border columns restricted to the free rows, and their rows' right-hand sides (returned).
  // Work vectors of N entries are kept from call to call: a drag solves once per step.
  std::vector<double> RestrictedBorder(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
                                       const CFVector& delta);

  // z = S⁻¹ c, Y_j = S⁻¹ C_j, then the Schur system (E − D Y) β = rhs − D z with E = 0; false when
  // a solve fails.
  bool SolveBordered(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
                     const std::vector<double>& rhsBorder, std::vector<double>& beta);

  // Δ of the free coordinates: z − Y β.
  void FreeIncrements(std::uint32_t N, const std::vector<double>& beta, CFVector& delta) const;

  // Border unknowns into Δ.
  static void BorderUnknowns(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
                             const std::vector<double>& beta, CFVector& delta);

  // Multipliers of the eliminated pins, from their coordinate's row.
  void PinMultipliers(const CStepSystem& sys, const std::vector<std::uint32_t>& cols, CFVector& delta) const;

  struct CHalf
  {
    std::vector<int> index;             // vertex -> row of the block, -1 when fixed
    std::vector<std::uint32_t> verts;   // row -> vertex
    std::vector<int> colStart, rowIndex;
    std::vector<double> values;
    NSparseDirect::CCholesky chol;
  };

  // One coordinate's block with the tied coordinates merged: Zᵀ S Z, Z the 0/1 matrix that copies
  // each merged unknown to its members.
  struct CReduced
  {
    std::vector<int> red; // row of the half's block -> row of the reduced block
    std::size_t size = 0;
    std::vector<int> colStart, rowIndex;
    std::vector<double> values;
    NSparseDirect::CCholesky chol;
  };

  // A weight-1 or hard-pinned coordinate; read from one byte each, as the passes over every
  // coordinate ask it for each (the weights and the pin list are twelve bytes).
  bool Fixed(std::size_t k) const { return m_Fixed[k] != 0; }

  // Σ g_k v_k over the free coordinates for each v of columns, in fixed blocks (kSumBlock).
  std::vector<double> FreeDots(const CFVector& g, const std::vector<const CFVector*>& columns) const;

  // The tied sets of the rigid columns first ... of sys.J, the reduced rows of both halves and
  // their factors (kept while the sets stay as they were). kRefused when a column is not a tie of
  // two free coordinates of one half, the ties close a cycle (dependent rows), or a reduced block
  // is not found positive definite (sets that take in nearly the whole island leave a block whose
  // rows cancel to the regularisation's size): the direct solve then decides.
  int Reduce(const CStepSystem& sys, std::size_t first);

  bool FactoriseReduced(unsigned int h);

  // The coupling order taken by the reduced block, given to its analysis: the keeper's groups
  // change at nearly every step, and a fresh ordering of the block costs as much as its
  // factorisation. A single vertex's row comes where the vertex does; a tied set's row, coupled to
  // all its members' neighbours, goes last (in the order of its first member), as a fresh ordering
  // would put it: placed at its first member it fills the factor twice as much.
  void GiveReducedOrder(const CHalf& half, CReduced& reduced) const;

  // A lower triangle by columns, rows ascending in each.
  struct CLowerTriangle
  {
    std::vector<int> start, row;
    std::vector<double> value;
  };

  // The lower triangle of the reduced block, summed member by member: sums in another order would
  // leave the two triangles apart by rounding, and the factorisation wants exact symmetry.
  static CLowerTriangle ReducedLower(const CHalf& half, const CReduced& reduced);

  // The reduced block's whole columns from its lower triangle: column c holds the strict upper
  // part (row c of the earlier columns, ascending) then its lower part.
  static void MirrorLower(const CLowerTriangle& lower, CReduced& reduced);

  // The rigid rows' multipliers: on each tied coordinate k, Σ_i J_ik Δλ_i is what its row lacks,
  // g_k = c_k − (S Δ)_k − Σ_q C_qk β_q; the ties of a set form a tree, solved from its leaves.
  void RigidMultipliers(const CStepSystem& sys, std::size_t first, const std::vector<double>& beta, CFVector& delta);

  // Incidences (coordinate, tie) of the rigid columns first ... of sys.J, sorted by coordinate.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> RigidIncidences(const CStepSystem& sys,
                                                                            std::size_t first);

  // What the row of tied coordinate k lacks: c_k − (S Δ)_k − Σ_q C_qk β_q.
  double RowShortfall(std::uint32_t k, const std::vector<double>& beta, const CFVector& delta) const;

  // The pin weights (NaN as 0) and the hard pins solved in place; false when the constraint rows
  // left are too many for the border.
  bool Choose(const CCtMan& ct, std::vector<double>& P, std::vector<int>& pinOf) const;

  // The factors dropped, the chosen weights and pins taken, the fixed and free coordinates of each
  // half listed and the free blocks analysed; false when an analysis fails.
  bool Eliminate(std::vector<double> P, std::vector<int> pinOf);

  // Each analysed half factorised (one when both share their block).
  bool FactoriseHalves();

  // The free rows of one coordinate: K + diag(P / (1 − P)), symmetric positive definite, built
  // and analysed.
  bool Analyse(CHalf& half, unsigned int h);

  // The coupling order restricted to the block's free vertices, given to its analysis.
  void GiveFreeOrder(CHalf& half);

  bool Factorise(CHalf& half);

  // out[j] = S⁻¹ in[j] over the free coordinates (both halves); fixed entries are 0. All the
  // columns a factor serves go through it in one solve, one pass over the factor for all.
  int SolveBlock(const std::vector<const CFVector*>& in, const std::vector<CFVector*>& out);

  // The (vector, half) pairs solved by factor f; a zero column (a constraint on the other
  // coordinate) solves to zero: its half of out is set to 0 here and it is left out.
  std::vector<std::pair<std::size_t, unsigned int>> FactorJobs(unsigned int f, bool shared,
                                                               const std::vector<const CFVector*>& in,
                                                               const std::vector<CFVector*>& out) const;

  // The jobs of factor f through the reduced block: each tied set's rows summed into its one row,
  // its unknown copied back to every member.
  int SolveReduced(unsigned int f, const std::vector<std::pair<std::size_t, unsigned int>>& jobs,
                   const std::vector<const CFVector*>& in, const std::vector<CFVector*>& out);

  // The jobs of factor f through the half's block, whose rows are the half's vertices (both
  // halves' when they share it): the solve reads and writes the coordinates in place, with no
  // gathered copy.
  int SolveInPlace(unsigned int f, const std::vector<std::pair<std::size_t, unsigned int>>& jobs,
                   const std::vector<const CFVector*>& in, const std::vector<CFVector*>& out);

  const CIsomap::CEdgeTerms& m_Terms;
  const bool m_LongLived;
  std::vector<int> m_Order;
  std::vector<double> m_P;
  std::vector<int> m_PinOf;
  std::vector<char> m_Fixed;
  // The fixed coordinates and those of them fixed by a hard pin, ascending.
  std::vector<std::uint32_t> m_FixedList, m_PinnedList;
  std::vector<char> m_FixedNear;
  CHalf m_Half[2];
  bool m_Shared = false;
  // The reduced blocks of the last elimination, kept while the tied sets and the pins stay.
  CReduced m_Reduced[2];
  std::vector<int> m_NewRed[2], m_RowOf;
  CDisjointSets<> m_Tied;
  bool m_Reduce = false, m_ReducedShared = false, m_ReducedValid = false;
  bool m_Factorised = false;
  // AnalyseAhead ran (for the next Prepare), and whether its analysis succeeded.
  bool m_Ahead = false, m_AnalysedAhead = false;
  unsigned int m_FactorisationsNB = 0;
  // Work space of Solve and SolveBlock.
  CFVector m_c, m_z;
  std::vector<CFVector> m_C, m_Y;
  std::vector<double> m_Gathered, m_Solved;
};

}
