/*
 * Solves the linear system of one step for its increments, with Cholesky factors of the free
 * coordinates' blocks and a small dense system for the border rows. Coordinates of weight 1 or
 * with a hard pin are known at once and leave the matrix; the rest split into a u and a v block,
 * which share one factor when their free vertices and weights agree. Prepare, on its own or after
 * AnalyseAhead, must succeed before Solve, and it keeps the factor while weights and pins stay the
 * same. Rows that tie two coordinates can be merged away instead, their multipliers being
 * recovered afterwards.
 */
#include "lib/flatten/CFastSolver.h"

namespace NJIX::TaskOptimizeDetail {

// An analysis made ahead is used up by one call, which does not read ct: AnalyseAhead must have
// been given the same constraints. Otherwise equal weights and pins keep the present factor, and a
// refusal by Choose leaves the earlier state as it was.
bool CFastSolver::Prepare(const CCtMan& ct)
{
  if (m_Ahead) {
    m_Ahead = false;
    return m_AnalysedAhead && FactoriseHalves();
  }
  std::vector<double> P;
  std::vector<int> pinOf;
  if (!Choose(ct, P, pinOf))
    return false;
  if (m_Factorised && P == m_P && pinOf == m_PinOf)
    return true;
  return Eliminate(std::move(P), std::move(pinOf)) && FactoriseHalves();
}

// Does Prepare's work up to the analysis and leaves the numeric factorisation to it. A failure is
// only remembered here; the next Prepare returns it as false.
void CFastSolver::AnalyseAhead(const CCtMan& ct)
{
  std::vector<double> P;
  std::vector<int> pinOf;
  m_AnalysedAhead = Choose(ct, P, pinOf) && Eliminate(std::move(P), std::move(pinOf));
  m_Ahead = true;
}

// delta holds the N coordinates, the area unknown at N and constraint i's multiplier at N + 1 + i:
// with N = 6 and two constraints M is 9, and the last multiplier is delta[8]. With eliminate, the
// rows from firstRigid on are merged by Reduce instead of joining the border; if it refuses, its
// code is returned and delta stays all 0.
int CFastSolver::Solve(const CStepSystem& sys, std::size_t firstRigid, bool eliminate, CFVector& delta)
{
  const std::size_t M = std::size_t(sys.N) + 1 + sys.J.size();
  delta.SetSize(M);
  const std::size_t borderEnd = eliminate ? std::min(firstRigid, sys.J.size()) : sys.J.size();
  m_Reduce = borderEnd < sys.J.size();
  if (m_Reduce) {
    const int code = Reduce(sys, borderEnd);
    if (code != kSolved)
      return code;
  }
  // The fixed increments come first because the right-hand sides of the free rows and of the
  // border both move them over as known values.
  FixedIncrements(sys, delta);
  const std::vector<std::uint32_t> cols = BorderColumns(sys, borderEnd);
  const std::size_t p = cols.size() + (sys.area ? 1 : 0);
  FreeRightHandSide(sys, p, delta);
  const std::vector<double> rhsBorder = RestrictedBorder(sys, cols, delta);
  std::vector<double> beta;
  if (!SolveBordered(sys, cols, rhsBorder, beta))
    return kFailed;
  FreeIncrements(sys.N, beta, delta);
  if (m_Reduce)
    RigidMultipliers(sys, borderEnd, beta, delta);
  BorderUnknowns(sys, cols, beta, delta);
  // Last, since a pinned coordinate's row reads its neighbours' increments as well as the area and
  // border unknowns.
  PinMultipliers(sys, cols, delta);
  return kSolved;
}

std::vector<double> CFastSolver::PinWeights(const CCtMan& ct, std::uint32_t N)
{
  std::vector<double> P(N, 0.0);
  // A NaN weight counts as 0. Kept as NaN it would differ from itself in Prepare's comparison and
  // force a new factor at each call. Coordinates beyond the end of ct.pinWeights stay at 0 too.
  for (std::uint32_t k = 0; k < N && k < ct.pinWeights.size(); ++k)
    P[k] = std::isnan(ct.pinWeights[k]) ? 0.0 : ct.pinWeights[k];
  return P;
}

// Gives each coordinate the index of the constraint that fixes it, or -1. The first pin of a
// coordinate wins; a later one on the same coordinate keeps its place in the border. Weight 1 is
// left out because it fixes the coordinate already and PinMultipliers divides by 1 - P.
std::vector<int> CFastSolver::HardPins(const CCtMan& ct, const std::vector<double>& P)
{
  const std::size_t N = P.size();
  std::vector<int> pinOf(N, -1);
  for (std::uint32_t i = 0; i < ct.GetConstraintsNB(); ++i) {
    const CCtMan::CCt& constraint = ct.GetConstraint(i);
    if ((constraint.type == CCtMan::CCt::CT_PIN_U || constraint.type == CCtMan::CCt::CT_PIN_V) &&
        constraint.dofs.size() == 1 && constraint.dofs[0] < N && P[constraint.dofs[0]] < 1.0 &&
        pinOf[constraint.dofs[0]] < 0)
      pinOf[constraint.dofs[0]] = int(i);
  }
  return pinOf;
}

// Both lists run in ascending coordinate order, and the pinned one is part of the fixed one.
void CFastSolver::ListFixed()
{
  const std::size_t N = m_P.size();
  m_Fixed.resize(N);
  for (std::uint32_t k = 0; k < N; ++k)
    m_Fixed[k] = m_P[k] == 1.0 || m_PinOf[k] >= 0 ? 1 : 0;
  m_FixedList.clear();
  m_PinnedList.clear();
  for (std::uint32_t k = 0; k < N; ++k) {
    if (Fixed(k))
      m_FixedList.push_back(k);
    if (m_PinOf[k] >= 0)
      m_PinnedList.push_back(k);
  }
}

// Numbers the free vertices of each axis as the rows of its block. With three vertices of which
// only the first one's u is fixed, half 0 gets verts {1, 2} and index {-1, 0, 1}, while half 1
// keeps all three, so the two cannot share a factor.
void CFastSolver::SplitHalves()
{
  const std::uint32_t n = std::uint32_t(m_Terms.diag.size());
  const std::uint32_t N = 2 * n;
  for (unsigned int h = 0; h < 2; ++h) {
    CHalf& half = m_Half[h];
    half.index.assign(n, -1);
    half.verts.clear();
    for (std::uint32_t v = 0; v < n; ++v)
      if (!Fixed(2 * v + h)) {
        half.index[v] = int(half.verts.size());
        half.verts.push_back(v);
      }
  }
  // Free coordinates next to a fixed one: only their rows take the fixed increments.
  m_FixedNear.assign(N, 0);
  for (std::uint32_t v = 0; v < n; ++v)
    for (unsigned int h = 0; h < 2; ++h)
      for (std::uint32_t e = m_Terms.vertBegin[v]; e < m_Terms.vertBegin[v + 1]; ++e)
        if (Fixed(2 * std::size_t(m_Terms.neighbours[e].j) + h))
          m_FixedNear[2 * v + h] = 1;
  // The neighbour weights are the same for u and v, so the blocks are equal when the free vertices
  // and the diagonal's pin weights are. Equal vertex lists alone are not enough.
  m_Shared = m_Half[0].verts == m_Half[1].verts;
  for (std::uint32_t v = 0; v < n && m_Shared; ++v)
    m_Shared = m_P[2 * v] == m_P[2 * v + 1];
}

// At weight 1 nothing but delta[k] is left of row k, so it is -r[k]. For a hard pin the
// constraint's own row gives the value, its coefficient taken as 1.
void CFastSolver::FixedIncrements(const CStepSystem& sys, CFVector& delta) const
{
  const std::uint32_t N = sys.N;
  for (const std::uint32_t k : m_FixedList) {
    if (m_P[k] == 1.0)
      delta[k] = -sys.r[k];
    else
      delta[k] = -sys.r[N + 1 + std::size_t(m_PinOf[k])];
  }
}

std::vector<std::uint32_t> CFastSolver::BorderColumns(const CStepSystem& sys, std::size_t borderEnd) const
{
  std::vector<std::uint32_t> cols;
  std::vector<bool> eliminated(sys.J.size(), false);
  // Pins eliminated with their coordinate need no border column; PinMultipliers finds their
  // unknowns at the end.
  for (const std::uint32_t k : m_PinnedList)
    eliminated[std::size_t(m_PinOf[k])] = true;
  for (std::uint32_t i = 0; i < borderEnd; ++i)
    if (!eliminated[i])
      cols.push_back(i);
  return cols;
}

void CFastSolver::FreeRightHandSide(const CStepSystem& sys, std::size_t p, const CFVector& delta)
{
  const std::uint32_t N = sys.N;
  const std::uint32_t n = N / 2;
  CFVector& c = m_c;
  c.resize(N);
  std::vector<CFVector>& C = m_C;
  C.resize(p);
  // Taken after the resize, which may move the columns.
  CFVector* areaColumn = sys.area ? &C[0] : nullptr;
  if (areaColumn)
    areaColumn->resize(N);
  NParallel::For(n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v)
      for (unsigned int h = 0; h < 2; ++h) {
        const std::size_t k = 2 * v + h;
        if (Fixed(k)) {
          c[k] = 0.0;
          if (areaColumn)
            (*areaColumn)[k] = 0.0;
          continue;
        }
        if (areaColumn)
          (*areaColumn)[k] = -(*sys.b)[k];
        // Each free row is divided by 1 - P, which keeps the matrix symmetric as Cholesky needs.
        // With r = 0.3 and P = 0.25 the value is -0.4.
        double value = -sys.r[k] / (1.0 - m_P[k]);
        if (m_FixedNear[k] == 0) {
          c[k] = value;
          continue;
        }
        // A neighbour enters the row as -w * delta, so a known increment moves to the right side
        // with a plus: w = 2 and delta = 0.5 raise -0.4 to 0.6.
        for (std::uint32_t e = m_Terms.vertBegin[v]; e < m_Terms.vertBegin[v + 1]; ++e) {
          const auto& neighbour = m_Terms.neighbours[e];
          const std::size_t f = 2 * std::size_t(neighbour.j) + h;
          if (Fixed(f))
            value += neighbour.w * delta[f];
        }
        c[k] = value;
      }
  });
}

// Fills the border columns over the free coordinates and returns the border rows' right-hand sides
// less what the fixed increments already contribute. The area row, if there is one, is number 0
// and its column comes from FreeRightHandSide; the rows of cols follow in order.
std::vector<double> CFastSolver::RestrictedBorder(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
                                                  const CFVector& delta)
{
  const std::uint32_t N = sys.N;
  std::vector<CFVector>& C = m_C;
  std::vector<double> rhsBorder(C.size(), 0.0);
  std::size_t q = 0;
  if (sys.area) {
    double fixedPart = 0.0;
    for (const std::uint32_t k : m_FixedList)
      fixedPart += (*sys.grad)[k] * delta[k];
    rhsBorder[q] = -sys.r[N] - fixedPart;
    ++q;
  }
  for (const std::uint32_t i : cols) {
    // Zeroed at each solve, because the few entries of the row are added into it.
    C[q].SetSize(N);
    double fixedPart = 0.0;
    for (const auto& [dof, value] : sys.J[i]) {
      if (Fixed(dof))
        fixedPart += value * delta[dof];
      else
        C[q][dof] += value;
    }
    rhsBorder[q] = -sys.r[N + 1 + i] - fixedPart;
    ++q;
  }
  return rhsBorder;
}

// With A the free block, C the border columns and B the border rows, z solves A z = c and Y solves
// A Y = C. The increments are then z - Y beta, and putting them into B x = rhsBorder leaves the
// dense system -(B Y) beta = rhsBorder - B z.
bool CFastSolver::SolveBordered(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
                                const std::vector<double>& rhsBorder, std::vector<double>& beta)
{
  const std::uint32_t N = sys.N;
  const std::size_t p = rhsBorder.size();
  CFVector& z = m_z;
  std::vector<CFVector>& Y = m_Y;
  Y.resize(p);
  std::vector<const CFVector*> in{&m_c};
  std::vector<CFVector*> out{&z};
  for (std::size_t j = 0; j < p; ++j) {
    in.push_back(&m_C[j]);
    out.push_back(&Y[j]);
  }
  if (SolveBlock(in, out) != kSolved)
    return false;
  auto rowDot = [&](std::size_t row, const CFVector& v) {
    double sum = 0.0;
    if (sys.area && row == 0) {
      for (std::uint32_t k = 0; k < N; ++k)
        if (!Fixed(k))
          sum += (*sys.grad)[k] * v[k];
      return sum;
    }
    for (const auto& [dof, value] : sys.J[cols[row - (sys.area ? 1 : 0)]])
      if (!Fixed(dof))
        sum += value * v[dof];
    return sum;
  };
  // The area row's products over every coordinate in one pass on the workers.
  std::vector<double> areaDots;
  if (sys.area) {
    std::vector<const CFVector*> columns{&z};
    for (std::size_t j = 0; j < p; ++j)
      columns.push_back(&Y[j]);
    areaDots = FreeDots(*sys.grad, columns);
  }
  // For one row with B z = 3, B Y = 2 and a right side of 1, schur is -2 and beta starts as -2,
  // giving beta = 1; the check is 3 - 2 * 1 = 1.
  std::vector<double> schur(p * p);
  beta.assign(p, 0.0);
  for (std::size_t i = 0; i < p; ++i) {
    const bool areaRow = sys.area && i == 0;
    for (std::size_t j = 0; j < p; ++j)
      schur[i * p + j] = -(areaRow ? areaDots[1 + j] : rowDot(i, Y[j]));
    beta[i] = rhsBorder[i] - (areaRow ? areaDots[0] : rowDot(i, z));
  }
  return p == 0 || SolveDense(schur, beta, p);
}

// Combines z - Y beta on the free coordinates only; the fixed ones keep what FixedIncrements
// stored.
void CFastSolver::FreeIncrements(std::uint32_t N, const std::vector<double>& beta, CFVector& delta) const
{
  const std::size_t p = beta.size();
  NParallel::For(N, kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      if (!Fixed(k)) {
        double value = m_z[k];
        for (std::size_t j = 0; j < p; ++j)
          value -= m_Y[j][k] * beta[j];
        delta[k] = value;
      }
  });
}

// Reads beta in the order RestrictedBorder built the rows: area first, then cols. Without an area
// term the row at N stands alone as delta[N] = -r[N].
void CFastSolver::BorderUnknowns(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
                                 const std::vector<double>& beta, CFVector& delta)
{
  const std::uint32_t N = sys.N;
  std::size_t q = 0;
  if (sys.area)
    delta[N] = beta[q++];
  else
    delta[N] = -sys.r[N];
  for (const std::uint32_t i : cols)
    delta[N + 1 + i] = beta[q++];
}

// A pinned coordinate's own row was left out of the matrix and now gives its pin's multiplier,
// from (1 - P) * (rowValue + multiplier) + P * delta = -r. Merged tie rows are not in cols, but
// Reduce refuses any tie on a fixed coordinate, so they have no share in these rows.
void CFastSolver::PinMultipliers(const CStepSystem& sys, const std::vector<std::uint32_t>& cols, CFVector& delta) const
{
  const std::uint32_t N = sys.N;
  for (const std::uint32_t k : m_PinnedList) {
    const std::uint32_t v = k / 2, h = k % 2;
    double rowValue = m_Terms.diag[v] * delta[k];
    for (std::uint32_t e = m_Terms.vertBegin[v]; e < m_Terms.vertBegin[v + 1]; ++e)
      rowValue -= m_Terms.neighbours[e].w * delta[2 * std::size_t(m_Terms.neighbours[e].j) + h];
    if (sys.area)
      rowValue -= (*sys.b)[k] * delta[N];
    for (const std::uint32_t i : cols)
      for (const auto& [dof, value] : sys.J[i])
        if (dof == k)
          rowValue += value * delta[N + 1 + i];
    delta[N + 1 + std::size_t(m_PinOf[k])] = (-sys.r[k] - m_P[k] * delta[k]) / (1.0 - m_P[k]) - rowValue;
  }
}

// Dot products of g with each column over the free coordinates. Sums are taken in blocks of fixed
// length and added in block order, so the rounding does not depend on how the threads divide the
// work. N = 2 * kSumBlock + 1 makes three blocks, the last with one entry.
std::vector<double> CFastSolver::FreeDots(const CFVector& g, const std::vector<const CFVector*>& columns) const
{
  const std::size_t N = m_P.size(), m = columns.size();
  const std::size_t blocks = std::max<std::size_t>(1, (N + kSumBlock - 1) / kSumBlock);
  std::vector<double> partial(blocks * m, 0.0);
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block)
      for (std::size_t j = 0; j < m; ++j) {
        const CFVector& v = *columns[j];
        double sum = 0.0;
        for (std::size_t k = block * kSumBlock; k < std::min(N, (block + 1) * kSumBlock); ++k)
          if (!Fixed(k))
            sum += g[k] * v[k];
        partial[block * m + j] = sum;
      }
  });
  std::vector<double> dots(m, 0.0);
  for (std::size_t block = 0; block < blocks; ++block)
    for (std::size_t j = 0; j < m; ++j)
      dots[j] += partial[block * m + j];
  return dots;
}

// Merges coordinates tied by the rows from first on into one unknown each. Adding the rows of tied
// coordinates cancels the ties' multipliers, as their coefficients are 1 and -1. Tied coordinates
// get equal increments and the ties' own residuals are not read, so the method holds for ties
// whose residual is 0.
int CFastSolver::Reduce(const CStepSystem& sys, std::size_t first)
{
  const std::size_t N = m_P.size();
  m_Tied.Reset(N);
  for (std::size_t i = first; i < sys.J.size(); ++i) {
    const auto& column = sys.J[i];
    if (column.size() != 2)
      return kRefused;
    const auto [a, va] = column[0];
    const auto [b, vb] = column[1];
    // Both ends must be free and on the same axis: a tie between u and v would couple the two
    // blocks, which are factorised apart.
    if (a >= N || b >= N || a % 2 != b % 2 || Fixed(a) || Fixed(b) || std::fabs(va) != 1.0 || va + vb != 0.0)
      return kRefused;
    // RigidMultipliers walks the ties as trees, so a union that fails refuses the system.
    if (!m_Tied.Unite(a, b))
      return kRefused;
  }
  // One table serves both axes, since a tie never joins an even coordinate with an odd one. Groups
  // are numbered by first appearance, whichever member is the root: four rows with the second and
  // fourth tied give red {0, 1, 2, 1} and size 3. Equal groupings thus compare equal below.
  std::vector<int>& rowOf = m_RowOf;
  rowOf.assign(N, -1);
  bool same = m_ReducedValid;
  for (unsigned int h = 0; h < 2; ++h) {
    const CHalf& half = m_Half[h];
    m_NewRed[h].resize(half.verts.size());
    int next = 0;
    for (std::size_t row = 0; row < half.verts.size(); ++row) {
      const std::uint32_t root = m_Tied.Root(2 * half.verts[row] + h);
      if (rowOf[root] < 0)
        rowOf[root] = next++;
      m_NewRed[h][row] = rowOf[root];
    }
    same = same && m_NewRed[h] == m_Reduced[h].red;
    m_Reduced[h].size = std::size_t(next);
  }
  if (same)
    return kSolved;
  // Cleared before the groups are swapped in, so that a factorisation that fails midway is not
  // taken for a valid one at the next step.
  m_ReducedValid = false;
  for (unsigned int h = 0; h < 2; ++h)
    m_Reduced[h].red.swap(m_NewRed[h]);
  m_ReducedShared = m_Shared && m_Reduced[0].red == m_Reduced[1].red;
  for (unsigned int f = 0; f < (m_ReducedShared ? 1u : 2u); ++f)
    if (!FactoriseReduced(f))
      return kRefused;
  m_ReducedValid = true;
  ++m_FactorisationsNB;
  return kSolved;
}

bool CFastSolver::FactoriseReduced(unsigned int h)
{
  // Both halves' blocks are the first's when they share it (its own arrays were not built).
  const CHalf& half = m_Half[m_Shared ? 0 : h];
  CReduced& reduced = m_Reduced[h];
  const CLowerTriangle lower = ReducedLower(half, reduced);
  MirrorLower(lower, reduced);
  const std::size_t size = reduced.size;
  if (size == 0)
    return true;
  const NSparseDirect::CCompressedView view{int(size), reduced.colStart.data(), reduced.rowIndex.data(),
                                            reduced.values.data()};
  // A reduced block serves the steps until the keeper's groups change: few solves.
  reduced.chol.SetOrdering(NSparseDirect::CCholesky::EOrdering::MinimumDegree);
  GiveReducedOrder(half, reduced);
  return reduced.chol.Analyse(view) == kSolved && reduced.chol.Factorise(view) == kSolved;
}

// Turns the vertices' elimination order into one of the reduced rows. Rows merged from several go
// last, because they carry the couplings of all their members and would spread fill if eliminated
// early. With red {0, 1, 2, 1} and the rows met in the order 3, 0, 2, 1, the result is {0, 2, 1}.
// Where no order is given, the solver's minimum-degree ordering stays in force.
void CFastSolver::GiveReducedOrder(const CHalf& half, CReduced& reduced) const
{
  if (g_OwnOrder || m_Order.size() != m_Terms.diag.size())
    return;
  std::vector<int> members(reduced.size, 0);
  for (const int r : reduced.red)
    ++members[std::size_t(r)];
  std::vector<int> perm, tied;
  perm.reserve(reduced.size);
  std::vector<char> placed(reduced.size, 0);
  for (const int v : m_Order) {
    const int row = half.index[std::size_t(v)];
    if (row < 0)
      continue;
    const auto r = std::size_t(reduced.red[std::size_t(row)]);
    if (placed[r] == 0) {
      placed[r] = 1;
      (members[r] > 1 ? tied : perm).push_back(int(r));
    }
  }
  perm.insert(perm.end(), tied.begin(), tied.end());
  if (reduced.chol.GivePermutation(std::move(perm)))
    ++g_CouplingOrderedBlocks;
}

// Adds up the half's entries by pair of groups and keeps those on or below the diagonal. If rows 1
// and 3 are tied, with diagonals 4 and 3 and a coupling of -1, their merged diagonal is 4 + 3 - 1
// - 1 = 5, as the coupling is met from both sides.
CFastSolver::CLowerTriangle CFastSolver::ReducedLower(const CHalf& half, const CReduced& reduced)
{
  const std::size_t size = reduced.size;
  // The half's rows by reduced row.
  std::vector<int> memberStart(size + 1, 0), members(half.verts.size());
  for (const int r : reduced.red)
    ++memberStart[std::size_t(r) + 1];
  for (std::size_t r = 0; r < size; ++r)
    memberStart[r + 1] += memberStart[r];
  std::vector<int> fill(memberStart.begin(), memberStart.end() - 1);
  for (std::size_t row = 0; row < reduced.red.size(); ++row)
    members[std::size_t(fill[std::size_t(reduced.red[row])]++)] = int(row);
  CLowerTriangle lower;
  lower.start.assign(size + 1, 0);
  std::vector<double> sum(size, 0.0);
  std::vector<int> mark(size, -1), touched;
  for (std::size_t col = 0; col < size; ++col) {
    touched.clear();
    for (int m = memberStart[col]; m < memberStart[col + 1]; ++m) {
      const auto row = std::size_t(members[std::size_t(m)]);
      for (int e = half.colStart[row]; e < half.colStart[row + 1]; ++e) {
        const int target = reduced.red[std::size_t(half.rowIndex[std::size_t(e)])];
        if (target < int(col))
          continue;
        // The mark tells whether sum belongs to this column, which spares clearing the whole array
        // for each column.
        if (mark[std::size_t(target)] != int(col)) {
          mark[std::size_t(target)] = int(col);
          sum[std::size_t(target)] = 0.0;
          touched.push_back(target);
        }
        sum[std::size_t(target)] += half.values[std::size_t(e)];
      }
    }
    std::sort(touched.begin(), touched.end());
    for (const int target : touched) {
      lower.row.push_back(target);
      lower.value.push_back(sum[std::size_t(target)]);
    }
    lower.start[col + 1] = int(lower.row.size());
  }
  return lower;
}

// Completes the lower triangle to the full symmetric matrix in compressed columns. The upper
// entries are copies, so both sides of the diagonal agree bit for bit.
void CFastSolver::MirrorLower(const CLowerTriangle& lower, CReduced& reduced)
{
  const std::size_t size = reduced.size;
  std::vector<int> count(size + 1, 0);
  for (std::size_t col = 0; col < size; ++col) {
    count[col + 1] += lower.start[col + 1] - lower.start[col];
    for (int e = lower.start[col]; e < lower.start[col + 1]; ++e)
      if (lower.row[std::size_t(e)] != int(col))
        ++count[std::size_t(lower.row[std::size_t(e)]) + 1];
  }
  reduced.colStart.assign(size + 1, 0);
  for (std::size_t col = 0; col < size; ++col)
    reduced.colStart[col + 1] = reduced.colStart[col] + count[col + 1];
  reduced.rowIndex.assign(std::size_t(reduced.colStart[size]), 0);
  reduced.values.assign(std::size_t(reduced.colStart[size]), 0.0);
  std::vector<int> next(reduced.colStart.begin(), reduced.colStart.end() - 1);
  // The mirrored entries go in first, then the lower ones with the diagonal. Since col ascends
  // here, each column ends up sorted by row: a lower entry (2, 0) lands in column 2 ahead of its
  // diagonal.
  for (std::size_t col = 0; col < size; ++col)
    for (int e = lower.start[col]; e < lower.start[col + 1]; ++e) {
      const auto row = std::size_t(lower.row[std::size_t(e)]);
      if (row == col)
        continue;
      const auto at = std::size_t(next[row]++);
      reduced.rowIndex[at] = int(col);
      reduced.values[at] = lower.value[std::size_t(e)];
    }
  for (std::size_t col = 0; col < size; ++col)
    for (int e = lower.start[col]; e < lower.start[col + 1]; ++e) {
      const auto at = std::size_t(next[col]++);
      reduced.rowIndex[at] = lower.row[std::size_t(e)];
      reduced.values[at] = lower.value[std::size_t(e)];
    }
}

// Recovers the multipliers of the ties Reduce merged away. With all increments known, each tied
// coordinate's row must be balanced by the multipliers of its ties, so every tree is solved from
// its leaves to its root. It needs m_c and m_C as this solve left them.
void CFastSolver::RigidMultipliers(const CStepSystem& sys, std::size_t first, const std::vector<double>& beta,
                                   CFVector& delta)
{
  const std::uint32_t N = sys.N;
  const std::size_t rigidNB = sys.J.size() - first;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> incidences = RigidIncidences(sys, first);
  const auto range = [&](std::uint32_t k) {
    return std::equal_range(incidences.begin(), incidences.end(), std::make_pair(k, 0u),
                            [](const auto& a, const auto& b) { return a.first < b.first; });
  };
  const auto value = [&](std::size_t i, std::uint32_t k) {
    const auto& column = sys.J[first + i];
    return column[0].first == k ? column[0].second : column[1].second;
  };
  std::vector<double> lambda(rigidNB, 0.0);
  // Breadth-first over each tree from its first coordinate, then back from the leaves: a
  // coordinate's tie to its parent is the one unknown of its row.
  std::vector<std::pair<std::uint32_t, int>> order; // (coordinate, tie to its parent or -1)
  std::vector<bool> seen(incidences.size(), false);
  for (std::size_t start = 0; start < incidences.size(); ++start) {
    if (seen[start] || (start > 0 && incidences[start - 1].first == incidences[start].first))
      continue;
    const std::size_t head = order.size();
    order.emplace_back(incidences[start].first, -1);
    for (std::size_t m = head; m < order.size(); ++m) {
      const std::uint32_t k = order[m].first;
      const auto [begin, end] = range(k);
      for (auto it = begin; it != end; ++it) {
        seen[std::size_t(it - incidences.begin())] = true;
        const std::uint32_t i = it->second;
        // Going back over the tie to the parent would add that coordinate again without end.
        if (int(i) == order[m].second)
          continue;
        const auto& column = sys.J[first + i];
        const std::uint32_t other = column[0].first == k ? column[1].first : column[0].first;
        order.emplace_back(other, int(i));
      }
    }
    // Reversed breadth-first order settles children before their parents. For ties 0 = (a, b) and
    // 1 = (b, c) with coefficients (1, -1), shortfalls 2 at c and 1 at b give lambda[1] = 2 / -1 =
    // -2, then lambda[0] = (1 + 2) / -1 = -3. The root's row needs no step: the merged row makes
    // the tree's shortfalls sum to 0, here with -3 at a.
    for (std::size_t m = order.size(); m-- > head + 1;) {
      const auto [k, up] = order[m];
      double g = RowShortfall(k, beta, delta);
      const auto [begin, end] = range(k);
      for (auto it = begin; it != end; ++it)
        if (int(it->second) != up)
          g -= value(it->second, k) * lambda[it->second];
      lambda[std::size_t(up)] = g / value(std::size_t(up), k);
    }
  }
  for (std::size_t i = 0; i < rigidNB; ++i)
    delta[std::size_t(N) + 1 + first + i] = lambda[i];
}

// Lists (coordinate, tie) pairs sorted by coordinate, so that the ties of one coordinate form a
// contiguous range for the binary search.
std::vector<std::pair<std::uint32_t, std::uint32_t>> CFastSolver::RigidIncidences(const CStepSystem& sys,
                                                                                  std::size_t first)
{
  const std::size_t rigidNB = sys.J.size() - first;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> incidences;
  incidences.reserve(2 * rigidNB);
  for (std::size_t i = 0; i < rigidNB; ++i)
    for (const auto& entry : sys.J[first + i])
      incidences.emplace_back(entry.first, std::uint32_t(i));
  std::sort(incidences.begin(), incidences.end());
  return incidences;
}

// What row k, divided by 1 - P, still lacks once the increments and border unknowns are put in.
// Fixed neighbours are skipped because m_c already contains their part.
double CFastSolver::RowShortfall(std::uint32_t k, const std::vector<double>& beta, const CFVector& delta) const
{
  const std::uint32_t v = k / 2, h = k % 2;
  double product = (m_Terms.diag[v] + m_P[k] / (1.0 - m_P[k])) * delta[k];
  for (std::uint32_t e = m_Terms.vertBegin[v]; e < m_Terms.vertBegin[v + 1]; ++e) {
    const auto& neighbour = m_Terms.neighbours[e];
    const std::size_t f = 2 * std::size_t(neighbour.j) + h;
    if (!Fixed(f) && neighbour.w != 0.0)
      product -= neighbour.w * delta[f];
  }
  double g = m_c[k] - product;
  for (std::size_t q = 0; q < beta.size(); ++q)
    g -= m_C[q][k] * beta[q];
  return g;
}

bool CFastSolver::Choose(const CCtMan& ct, std::vector<double>& P, std::vector<int>& pinOf) const
{
  P = PinWeights(ct, 2 * std::uint32_t(m_Terms.diag.size()));
  pinOf = HardPins(ct, P);
  // Every constraint row not eliminated costs two solves' worth of N-vectors (the border columns
  // and their images): with many rows the whole bordered system solved directly is far smaller.
  const std::size_t eliminatedNB = std::size_t(std::count_if(pinOf.begin(), pinOf.end(), [](int i) { return i >= 0; }));
  return ct.GetConstraintsNB() <= eliminatedNB + kMaxBorderRows;
}

// Both validity flags fall first: a failure must not leave the old factor in use, and the reduced
// blocks are sums of the halves' entries. When the halves are shared only the first gets its
// matrix built, so later readers must take half 0.
bool CFastSolver::Eliminate(std::vector<double> P, std::vector<int> pinOf)
{
  m_Factorised = false;
  m_ReducedValid = false;
  m_P = std::move(P);
  m_PinOf = std::move(pinOf);
  ListFixed();
  SplitHalves();
  for (unsigned int h = 0; h < (m_Shared ? 1u : 2u); ++h)
    if (!Analyse(m_Half[h], h))
      return false;
  return true;
}

// Counts as one factorisation whether one block or two are done. On failure m_Factorised stays
// false as Eliminate left it, so a later Prepare cannot keep the factor.
bool CFastSolver::FactoriseHalves()
{
  for (unsigned int h = 0; h < (m_Shared ? 1u : 2u); ++h)
    if (!Factorise(m_Half[h]))
      return false;
  m_Factorised = true;
  ++m_FactorisationsNB;
  return true;
}

// Builds the axis block as a full symmetric matrix in compressed columns and has it analysed. An
// axis with no free vertex gives an empty block, which counts as success.
bool CFastSolver::Analyse(CHalf& half, unsigned int h)
{
  const std::size_t rows = half.verts.size();
  half.colStart.assign(rows + 1, 0);
  half.rowIndex.clear();
  half.values.clear();
  std::vector<std::pair<int, double>> column;
  for (std::size_t col = 0; col < rows; ++col) {
    const std::uint32_t v = half.verts[col];
    const double weight = m_P[2 * std::size_t(v) + h];
    column.clear();
    // The division of the row by 1 - P leaves the pin weight as a diagonal term: 0.5 adds 1 and
    // 0.75 adds 3. Weight 1 would divide by zero, but such coordinates are fixed and have no
    // column here.
    column.emplace_back(int(col), m_Terms.diag[v] + weight / (1.0 - weight));
    for (std::uint32_t e = m_Terms.vertBegin[v]; e < m_Terms.vertBegin[v + 1]; ++e) {
      const auto& neighbour = m_Terms.neighbours[e];
      const int row = half.index[neighbour.j];
      if (row >= 0 && neighbour.w != 0.0)
        column.emplace_back(row, -neighbour.w);
    }
    std::sort(column.begin(), column.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t m = 0; m < column.size(); ++m) {
      // Equal rows are merged after the sort: a neighbour listed twice with weights 1 and 2
      // becomes a single entry of -3.
      if (m > 0 && column[m].first == column[m - 1].first) {
        half.values.back() += column[m].second;
        continue;
      }
      half.rowIndex.push_back(column[m].first);
      half.values.push_back(column[m].second);
    }
    half.colStart[col + 1] = int(half.rowIndex.size());
  }
  if (rows == 0)
    return true;
  const NSparseDirect::CCompressedView view{int(rows), half.colStart.data(), half.rowIndex.data(),
                                            half.values.data()};
  // One factorisation serves a few dozen solves at most: a quick ordering beats a slightly
  // sparser factor (on a million triangles, 1 s of analysis against 4 s, for 30% more fill),
  // and the vertices' minimum-degree order, made ahead where it can be, serves it. A kept
  // factor serves many more.
  half.chol.SetOrdering(m_LongLived ? NSparseDirect::CCholesky::EOrdering::Default
                                    : NSparseDirect::CCholesky::EOrdering::MinimumDegree);
  if (!m_LongLived)
    GiveFreeOrder(half);
  // A drag's steps wait for each solve: the top of its factor goes by panels on the threads.
  half.chol.SetPanelledTop(m_LongLived);
  return half.chol.Analyse(view) == kSolved;
}

// Passes the vertices' order on to this block, leaving out the fixed ones: order {2, 0, 1} with
// vertex 0 fixed becomes rows {1, 0}. The order is computed once and kept for the other half and
// for the reduced blocks. If its length does not fit the vertices, the block falls back on the
// ordering set before.
void CFastSolver::GiveFreeOrder(CHalf& half)
{
  if (g_OwnOrder)
    return;
  if (m_Order.empty())
    m_Order = CouplingOrder(m_Terms);
  if (m_Order.size() != m_Terms.diag.size())
    return;
  std::vector<int> perm;
  perm.reserve(half.verts.size());
  for (const int v : m_Order)
    if (half.index[std::size_t(v)] >= 0)
      perm.push_back(half.index[std::size_t(v)]);
  if (half.chol.GivePermutation(std::move(perm)))
    ++g_CouplingOrderedBlocks;
}

bool CFastSolver::Factorise(CHalf& half)
{
  const std::size_t rows = half.verts.size();
  if (rows == 0)
    return true;
  const NSparseDirect::CCompressedView view{int(rows), half.colStart.data(), half.rowIndex.data(),
                                            half.values.data()};
  return half.chol.Factorise(view) == kSolved;
}

// Solves several right-hand sides with the factors in force, the reduced ones when Reduce merged
// ties for this step. in and out are matched by position.
int CFastSolver::SolveBlock(const std::vector<const CFVector*>& in, const std::vector<CFVector*>& out)
{
  const std::size_t N = m_P.size();
  // The solves write every free entry of the columns they solve; the fixed entries and the
  // columns left out below are set to 0 here (not the whole columns first: on a million
  // triangles a pass over memory of its own).
  for (CFVector* column : out) {
    column->resize(N);
    for (const std::uint32_t k : m_FixedList)
      (*column)[k] = 0.0;
  }
  const bool shared = m_Reduce ? m_ReducedShared : m_Shared;
  for (unsigned int f = 0; f < (shared ? 1u : 2u); ++f) {
    const std::vector<std::pair<std::size_t, unsigned int>> jobs = FactorJobs(f, shared, in, out);
    if (jobs.empty())
      continue;
    if ((m_Reduce ? SolveReduced(f, jobs, in, out) : SolveInPlace(f, jobs, in, out)) != kSolved)
      return kFailed;
  }
  return kSolved;
}

// Lists the (column, axis) pairs that factor f must solve; a shared factor takes both axes. A part
// that is all 0 has the solution 0 and is not solved: a border row on u coordinates alone needs no
// v solve.
std::vector<std::pair<std::size_t, unsigned int>> CFastSolver::FactorJobs(unsigned int f, bool shared,
                                                                          const std::vector<const CFVector*>& in,
                                                                          const std::vector<CFVector*>& out) const
{
  std::vector<std::pair<std::size_t, unsigned int>> jobs;
  for (unsigned int h = 0; h < 2; ++h) {
    if ((shared ? 0u : h) != f || m_Half[h].verts.empty())
      continue;
    const std::vector<std::uint32_t>& verts = m_Half[h].verts;
    std::unique_ptr<std::atomic<bool>[]> any(new std::atomic<bool>[in.size()]);
    for (std::size_t j = 0; j < in.size(); ++j)
      any[j].store(false, std::memory_order_relaxed);
    NParallel::For(verts.size(), kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = 0; j < in.size(); ++j) {
        const CFVector& column = *in[j];
        // The flag only ever goes from false to true, so relaxed access is enough. NaN differs
        // from 0.0 as well, so such a column is solved rather than replaced by zeros.
        if (!any[j].load(std::memory_order_relaxed) &&
            std::any_of(verts.begin() + std::ptrdiff_t(begin), verts.begin() + std::ptrdiff_t(end),
                        [&](std::uint32_t v) { return column[2 * std::size_t(v) + h] != 0.0; }))
          any[j].store(true, std::memory_order_relaxed);
      }
    });
    for (std::size_t j = 0; j < in.size(); ++j) {
      if (any[j].load(std::memory_order_relaxed)) {
        jobs.emplace_back(j, h);
        continue;
      }
      CFVector& column = *out[j];
      // SolveBlock cleared just the fixed entries, so the free ones of a skipped part would
      // otherwise hold values of an earlier solve.
      for (const std::uint32_t v : verts)
        column[2 * std::size_t(v) + h] = 0.0;
    }
  }
  return jobs;
}

// Adds the entries of tied rows into one right-hand side, solves, and copies each result back to
// all members. With red {0, 1, 2, 1} the values {1, 2, 3, 4} gather to {1, 6, 3}, and a solution
// {5, 7, 9} is spread as {5, 7, 9, 7}.
int CFastSolver::SolveReduced(unsigned int f, const std::vector<std::pair<std::size_t, unsigned int>>& jobs,
                              const std::vector<const CFVector*>& in, const std::vector<CFVector*>& out)
{
  std::vector<double>& gathered = m_Gathered;
  std::vector<double>& solved = m_Solved;
  const std::size_t rows = m_Reduced[f].size;
  gathered.assign(rows * jobs.size(), 0.0);
  solved.resize(rows * jobs.size());
  for (std::size_t m = 0; m < jobs.size(); ++m) {
    const CFVector& column = *in[jobs[m].first];
    const unsigned int h = jobs[m].second;
    const CHalf& half = m_Half[h];
    const std::vector<int>& red = m_Reduced[h].red;
    for (std::size_t row = 0; row < half.verts.size(); ++row)
      gathered[m * rows + std::size_t(red[row])] += column[2 * std::size_t(half.verts[row]) + h];
  }
  if (m_Reduced[f].chol.SolveFactorisedPlain(gathered.data(), solved.data(), int(jobs.size())) != kSolved)
    return kFailed;
  for (std::size_t m = 0; m < jobs.size(); ++m) {
    CFVector& column = *out[jobs[m].first];
    const unsigned int h = jobs[m].second;
    const CHalf& half = m_Half[h];
    const std::vector<int>& red = m_Reduced[h].red;
    for (std::size_t row = 0; row < half.verts.size(); ++row)
      column[2 * std::size_t(half.verts[row]) + h] = solved[m * rows + std::size_t(red[row])];
  }
  return kSolved;
}

// Solves directly on the interleaved vectors without gathering them. A row stands at 2 *
// verts[row] + offset, so vertex 3 on the v axis is entry 7. The vertex list of half f also serves
// the other axis when the factor is shared, since both lists are then equal.
int CFastSolver::SolveInPlace(unsigned int f, const std::vector<std::pair<std::size_t, unsigned int>>& jobs,
                              const std::vector<const CFVector*>& in, const std::vector<CFVector*>& out)
{
  std::vector<const double*> from(jobs.size());
  std::vector<double*> to(jobs.size());
  std::vector<std::size_t> offsets(jobs.size());
  for (std::size_t m = 0; m < jobs.size(); ++m) {
    from[m] = in[jobs[m].first]->data();
    to[m] = out[jobs[m].first]->data();
    offsets[m] = jobs[m].second;
  }
  NSparseDirect::CCholesky::CStrided view;
  view.in = from.data();
  view.out = to.data();
  view.rows = m_Half[f].verts.data();
  view.stride = 2;
  view.offsets = offsets.data();
  return m_Half[f].chol.SolveFactorisedPlain(view, int(jobs.size())) != kSolved ? kFailed : kSolved;
}

}
