#include "lib/flatten/CTaskOptimize.h"

#include "lib/core/CDisjointSets.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CDragUVs.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

namespace NJIX {

namespace {

using NSparseDirect::kFailed;
using NSparseDirect::kSolved;

CTaskOptimize::Testing::IterationHook g_IterationHook;
bool g_FullSolve = false;
bool g_FreshCollections = false;
int g_FailingStep = -1;
std::atomic<std::size_t> g_RigidEliminatedSteps{0};
std::atomic<std::size_t> g_AreaHeldSteps{0};
// The free blocks ordered by their analysis's own minimum degree instead of the coupling order,
// and the blocks analysed under the coupling order so far.
bool g_OwnOrder = false;
std::atomic<std::size_t> g_CouplingOrderedBlocks{0};
// Free islands kept at their metric are brought to it before their first step.
bool g_ScaleToMetric = true;

constexpr std::size_t kMinPerThread = 4096;
// For the fast solver's plain passes over every coordinate: waking the workers costs more than such
// a pass on fewer items (a drag step on 100k triangles runs them on its own thread).
constexpr std::size_t kMinPassPerThread = 65536;
// Triangles of the islands whose iterations run on the pool at once, at most (a larger island runs
// alone): bounds the memory their systems hold. They go in batches of a share of it, so that the
// large islands of a mesh iterate side by side while the small ones are set up. Two islands of
// 200k triangles fit together: most of such an island's iterations is its one-threaded analysis.
constexpr std::size_t kTrisInFlight = 500000;
constexpr std::size_t kBatchesInFlight = 4;
std::size_t g_TrisInFlight = kTrisInFlight;
// An island from this size on starts its iterations as soon as it is set up, in a batch that ends
// with it: its iterations are the pass's longest, and the islands after it are set up meanwhile
// (skull's largest island: ~0.12 s of iterations, ~0.03 s of set-ups after it).
constexpr std::size_t kLongRunTris = 4000;
std::size_t g_LongRunTris = kLongRunTris;
// Bytes an island holds per triangle while it iterates, about (its systems, factors and frames:
// nefertiti-1m's in-flight islands held ~700).
constexpr std::size_t kFlightBytesPerTri = 800;
// Islands from which the memory of their iterations goes back to the system once they end.
constexpr std::size_t kTrimTris = 20000;
// Free bytes a thread's heap may keep at its top during the task: the islands iterating side by side
// would otherwise each leave their worker's heap holding what they freed.
constexpr std::size_t kKeptFreeBytes = std::size_t(8) << 20;
// Islands whose terms and analysis are made by pool jobs ahead of the steps that need them: on
// smaller ones the jobs save little, and their arrays would be held beside the walk's longer.
constexpr std::size_t kAheadTris = 20000;
std::size_t g_AheadTris = kAheadTris;

// Dense LU with partial pivoting of the small Schur system; false when singular, a pivot at
// rounding level of the matrix's largest entry included (dependent constraint rows: the direct
// solve of the whole system refuses those too).
bool SolveDense(std::vector<double> a, std::vector<double>& b, std::size_t p)
{
  double largest = 0.0;
  for (const double entry : a)
    largest = std::max(largest, std::fabs(entry));
  const double tiny = 1e-13 * largest;
  for (std::size_t k = 0; k < p; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < p; ++i)
      if (std::fabs(a[i * p + k]) > std::fabs(a[pivot * p + k]))
        pivot = i;
    if (!(std::fabs(a[pivot * p + k]) > tiny) || !std::isfinite(a[pivot * p + k]))
      return false;
    if (pivot != k) {
      for (std::size_t j = 0; j < p; ++j)
        std::swap(a[k * p + j], a[pivot * p + j]);
      std::swap(b[k], b[pivot]);
    }
    for (std::size_t i = k + 1; i < p; ++i) {
      const double f = a[i * p + k] / a[k * p + k];
      if (f == 0.0)
        continue;
      for (std::size_t j = k; j < p; ++j)
        a[i * p + j] -= f * a[k * p + j];
      b[i] -= f * b[k];
    }
  }
  for (std::size_t k = p; k-- > 0;) {
    double sum = b[k];
    for (std::size_t j = k + 1; j < p; ++j)
      sum -= a[k * p + j] * b[j];
    b[k] = sum / a[k * p + k];
  }
  return true;
}

// One step's system in the form both solvers read. The rows of the bordered matrix are
//   k < N:   (1 − P_k)(K_k Δ − b_k Δs + Σ_i J_ik Δλ_i) + P_k Δ_k = −r_k
//   N:       area: grad · Δ = −r_N; without it Δs = −r_N
//   N + 1 + i: J_i Δ = −r_{N+1+i}
// with J_i the constraint rows (the manager's, then the rigid ones).
struct CStepSystem
{
  std::uint32_t N = 0;
  bool area = false;
  const CFVector* b = nullptr;
  const CFVector* grad = nullptr;
  CFVector r;
  // Border columns N + 1 ... as sparse (dof, derivative) lists, read from the manager's assembly.
  std::vector<std::vector<std::pair<std::uint32_t, double>>> J;
  // The columns up to N of the border matrix that its last assembly filled (the constraint rows
  // reach their coordinates' columns), for N = borderN; none known when not borderKnown.
  std::vector<std::uint32_t> borderFilled;
  std::uint32_t borderN = 0;
  bool borderKnown = false;
};

// Fixed blocks of a sum taken side by side: the blocks' sums are added in order, so the bits are
// the same at any thread count (and those of the plain sum on one block).
constexpr std::size_t kSumBlock = 16384;

// The border matrix emptied for a new step: only the columns its last assembly filled are
// cleared, not every one of the N + 1 (on a million triangles a serial pass of its own each step).
void ClearBorder(CSMatrix& border, CStepSystem& sys)
{
  const std::uint32_t N = sys.N;
  if (!sys.borderKnown || sys.borderN != N || border.GetColNB() < N + 1) {
    border.SetSize(N + 1, N + 1);
  } else {
    for (const std::uint32_t c : sys.borderFilled)
      border.SetCol(c).resize(0);
    border.SetCol(N).resize(0);
    border.ReSize(N + 1, N + 1);
  }
  sys.borderKnown = false;
}

// Lists the columns up to N that the border's assembly filled: the rows of its constraint columns
// (the manager writes each entry and its mirror).
void NoteBorder(const CSMatrix& border, CStepSystem& sys)
{
  const std::uint32_t N = sys.N;
  sys.borderFilled.clear();
  for (std::uint32_t c = N + 1; c < border.GetColNB(); ++c) {
    const CSVector& col = border.GetCol(c);
    for (std::uint32_t e = 0; e < col.size(); ++e)
      if (col[e].m_Index <= N)
        sys.borderFilled.push_back(col[e].m_Index);
  }
  sys.borderN = N;
  sys.borderKnown = true;
}

// Sparse J columns from a matrix whose columns N + 1 ... the manager filled.
void ReadBorder(const CSMatrix& matrix, std::uint32_t N, std::vector<std::vector<std::pair<std::uint32_t, double>>>& J)
{
  const std::uint32_t first = N + 1;
  J.assign(matrix.GetColNB() > first ? matrix.GetColNB() - first : 0, {});
  for (std::uint32_t c = first; c < matrix.GetColNB(); ++c) {
    const CSVector& col = matrix.GetCol(c);
    for (std::uint32_t e = 0; e < col.size(); ++e)
      if (col[e].m_Index < N)
        J[c - first].emplace_back(col[e].m_Index, col[e].m_Value);
  }
}

// Whether the area row is a combination of the border's rows and the weight-1 pins: the area's
// gradient sums to nothing over each set of coordinates that ties move as one and vanishes on
// every coordinate left free alone (a rigid group that takes in the whole opening only moves it
// without a change of area). The system with that row is then singular, whatever the scale's
// column. Rows of other forms (aligned triples) are left out, so that the answer may miss a hold
// but never finds a false one.
bool BorderHoldsArea(const CStepSystem& sys, const std::vector<double>& P)
{
  const std::uint32_t N = sys.N;
  const CFVector& grad = *sys.grad;
  CDisjointSets<> tied(N);
  std::vector<char> fixed(N, 0);
  for (std::uint32_t k = 0; k < N; ++k)
    fixed[k] = P[k] == 1.0 ? 1 : 0;
  for (const auto& column : sys.J) {
    if (column.size() == 1 && column[0].first < N && column[0].second != 0.0) {
      fixed[column[0].first] = 1;
    } else if (column.size() == 2 && column[0].first < N && column[1].first < N &&
               std::fabs(column[0].second) == 1.0 && column[0].second + column[1].second == 0.0) {
      tied.Unite(column[0].first, column[1].first);
    }
  }
  // A set holding a fixed coordinate spans every increment of its members.
  std::vector<double> sum(N, 0.0);
  double largest = 0.0;
  for (std::uint32_t k = 0; k < N; ++k) {
    const std::uint32_t r = tied.Root(k);
    if (fixed[k])
      fixed[r] = 1;
    sum[r] += grad[k];
    largest = std::max(largest, std::fabs(grad[k]));
  }
  // Far above the rounding of the sums, far below any free share of a real opening.
  const double tiny = 1e-9 * largest;
  for (std::uint32_t k = 0; k < N; ++k)
    if (tied.Root(k) == k && !fixed[k] && std::fabs(sum[k]) > tiny)
      return false;
  return true;
}

// The cotangent block with the pinned coordinates taken out, factorised once per call, and the
// bordered solve around it.
// Constraint rows the fast solver takes as border columns; beyond, the direct solve serves.
constexpr std::size_t kMaxBorderRows = 64;
// Rigid rows the fast solver takes as border columns; beyond, it eliminates them.
std::size_t g_RigidBorderRows = kMaxBorderRows;
// Solve's answer when the rigid rows are not of the form it eliminates (the caller then solves the
// step directly).
constexpr int kRefused = 100;

// A minimum-degree order of an island's vertices over the global step's couplings (the neighbours
// of a non-zero weight): it depends on the terms alone, so a pool job may make it as soon as they
// are, and each free block takes it restricted to its own vertices. Empty when it fails.
std::vector<int> CouplingOrder(const CIsomap::CEdgeTerms& terms)
{
  const auto n = std::uint32_t(terms.diag.size());
  std::vector<int> colStart(std::size_t(n) + 1, 0), rowIndex;
  rowIndex.reserve(terms.neighbours.size() / 2);
  for (std::uint32_t v = 0; v < n; ++v) {
    const auto first = rowIndex.size();
    for (std::uint32_t e = terms.vertBegin[v]; e < terms.vertBegin[v + 1]; ++e)
      if (terms.neighbours[e].j > v && terms.neighbours[e].w != 0.0)
        rowIndex.push_back(int(terms.neighbours[e].j));
    std::sort(rowIndex.begin() + std::ptrdiff_t(first), rowIndex.end());
    rowIndex.erase(std::unique(rowIndex.begin() + std::ptrdiff_t(first), rowIndex.end()), rowIndex.end());
    colStart[v + 1] = int(rowIndex.size());
  }
  if (n == 0)
    return {};
  return NSparseDirect::MinimumDegreeVertexOrder({int(n), colStart.data(), rowIndex.data(), nullptr});
}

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
  bool Prepare(const CCtMan& ct)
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

  // Prepare's choice of the eliminated coordinates and the free blocks' analysis, for a solver
  // that holds no factors yet: a pool job may run it while the caller takes its first local
  // step (the analysis's minimum-degree ordering runs on one thread). Prepare then factorises.
  void AnalyseAhead(const CCtMan& ct)
  {
    std::vector<double> P;
    std::vector<int> pinOf;
    m_AnalysedAhead = Choose(ct, P, pinOf) && Eliminate(std::move(P), std::move(pinOf));
    m_Ahead = true;
  }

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
  int Solve(const CStepSystem& sys, std::size_t firstRigid, bool eliminate, CFVector& delta)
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
    PinMultipliers(sys, cols, delta);
    return kSolved;
  }

private:
  // The pin weight of each coordinate, 0 where none.
  static std::vector<double> PinWeights(const CCtMan& ct, std::uint32_t N)
  {
    std::vector<double> P(N, 0.0);
    for (std::uint32_t k = 0; k < N && k < ct.pinWeights.size(); ++k)
      P[k] = std::isnan(ct.pinWeights[k]) ? 0.0 : ct.pinWeights[k];
    return P;
  }

  // A hard pin on a coordinate not fixed by its weight is solved in place: its row fixes the
  // increment, its multiplier follows from the coordinate's own row afterwards. The constraint of
  // each such coordinate, -1 where none.
  static std::vector<int> HardPins(const CCtMan& ct, const std::vector<double>& P)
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

  // The fixed coordinates of m_P and m_PinOf: flags and lists.
  void ListFixed()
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

  // Each coordinate's free rows, the free coordinates next to a fixed one, and whether both
  // coordinates share one block.
  void SplitHalves()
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
    m_Shared = m_Half[0].verts == m_Half[1].verts;
    for (std::uint32_t v = 0; v < n && m_Shared; ++v)
      m_Shared = m_P[2 * v] == m_P[2 * v + 1];
  }

  // Fixed increments: weight-1 coordinates follow their pin row, hard pins their constraint row.
  void FixedIncrements(const CStepSystem& sys, CFVector& delta) const
  {
    const std::uint32_t N = sys.N;
    for (const std::uint32_t k : m_FixedList) {
      if (m_P[k] == 1.0)
        delta[k] = -sys.r[k];
      else
        delta[k] = -sys.r[N + 1 + std::size_t(m_PinOf[k])];
    }
  }

  // Border unknowns besides s (with the area row): every multiplier before borderEnd not
  // eliminated with its pin.
  std::vector<std::uint32_t> BorderColumns(const CStepSystem& sys, std::size_t borderEnd) const
  {
    std::vector<std::uint32_t> cols;
    std::vector<bool> eliminated(sys.J.size(), false);
    for (const std::uint32_t k : m_PinnedList)
      eliminated[std::size_t(m_PinOf[k])] = true;
    for (std::uint32_t i = 0; i < borderEnd; ++i)
      if (!eliminated[i])
        cols.push_back(i);
    return cols;
  }

  // Right-hand side of the free rows, each divided by its (1 − P), and with the area row its
  // border column restricted to the free rows (−b), in the same pass.
  void FreeRightHandSide(const CStepSystem& sys, std::size_t p, const CFVector& delta)
  {
    const std::uint32_t N = sys.N;
    const std::uint32_t n = N / 2;
    CFVector& c = m_c;
    c.resize(N);
    std::vector<CFVector>& C = m_C;
    C.resize(p);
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
          double value = -sys.r[k] / (1.0 - m_P[k]);
          if (m_FixedNear[k] == 0) {
            c[k] = value;
            continue;
          }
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

  // Border columns restricted to the free rows, and their rows' right-hand sides (returned).
  // Work vectors of N entries are kept from call to call: a drag solves once per step.
  std::vector<double> RestrictedBorder(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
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

  // z = S⁻¹ c, Y_j = S⁻¹ C_j, then the Schur system (E − D Y) β = rhs − D z with E = 0; false when
  // a solve fails.
  bool SolveBordered(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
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

  // Δ of the free coordinates: z − Y β.
  void FreeIncrements(std::uint32_t N, const std::vector<double>& beta, CFVector& delta) const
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

  // Border unknowns into Δ.
  static void BorderUnknowns(const CStepSystem& sys, const std::vector<std::uint32_t>& cols,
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

  // Multipliers of the eliminated pins, from their coordinate's row.
  void PinMultipliers(const CStepSystem& sys, const std::vector<std::uint32_t>& cols, CFVector& delta) const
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
  std::vector<double> FreeDots(const CFVector& g, const std::vector<const CFVector*>& columns) const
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

  // The tied sets of the rigid columns first ... of sys.J, the reduced rows of both halves and
  // their factors (kept while the sets stay as they were). kRefused when a column is not a tie of
  // two free coordinates of one half, the ties close a cycle (dependent rows), or a reduced block
  // is not found positive definite (sets that take in nearly the whole island leave a block whose
  // rows cancel to the regularisation's size): the direct solve then decides.
  int Reduce(const CStepSystem& sys, std::size_t first)
  {
    const std::size_t N = m_P.size();
    m_Tied.Reset(N);
    for (std::size_t i = first; i < sys.J.size(); ++i) {
      const auto& column = sys.J[i];
      if (column.size() != 2)
        return kRefused;
      const auto [a, va] = column[0];
      const auto [b, vb] = column[1];
      if (a >= N || b >= N || a % 2 != b % 2 || Fixed(a) || Fixed(b) || std::fabs(va) != 1.0 || va + vb != 0.0)
        return kRefused;
      if (!m_Tied.Unite(a, b))
        return kRefused;
    }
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

  bool FactoriseReduced(unsigned int h)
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

  // The coupling order taken by the reduced block, given to its analysis: the keeper's groups
  // change at nearly every step, and a fresh ordering of the block costs as much as its
  // factorisation. A single vertex's row comes where the vertex does; a tied set's row, coupled to
  // all its members' neighbours, goes last (in the order of its first member), as a fresh ordering
  // would put it: placed at its first member it fills the factor twice as much.
  void GiveReducedOrder(const CHalf& half, CReduced& reduced) const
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

  // A lower triangle by columns, rows ascending in each.
  struct CLowerTriangle
  {
    std::vector<int> start, row;
    std::vector<double> value;
  };

  // The lower triangle of the reduced block, summed member by member: sums in another order would
  // leave the two triangles apart by rounding, and the factorisation wants exact symmetry.
  static CLowerTriangle ReducedLower(const CHalf& half, const CReduced& reduced)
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

  // The reduced block's whole columns from its lower triangle: column c holds the strict upper
  // part (row c of the earlier columns, ascending) then its lower part.
  static void MirrorLower(const CLowerTriangle& lower, CReduced& reduced)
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

  // The rigid rows' multipliers: on each tied coordinate k, Σ_i J_ik Δλ_i is what its row lacks,
  // g_k = c_k − (S Δ)_k − Σ_q C_qk β_q; the ties of a set form a tree, solved from its leaves.
  void RigidMultipliers(const CStepSystem& sys, std::size_t first, const std::vector<double>& beta, CFVector& delta)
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
          if (int(i) == order[m].second)
            continue;
          const auto& column = sys.J[first + i];
          const std::uint32_t other = column[0].first == k ? column[1].first : column[0].first;
          order.emplace_back(other, int(i));
        }
      }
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

  // Incidences (coordinate, tie) of the rigid columns first ... of sys.J, sorted by coordinate.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> RigidIncidences(const CStepSystem& sys,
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

  // What the row of tied coordinate k lacks: c_k − (S Δ)_k − Σ_q C_qk β_q.
  double RowShortfall(std::uint32_t k, const std::vector<double>& beta, const CFVector& delta) const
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

  // The pin weights (NaN as 0) and the hard pins solved in place; false when the constraint rows
  // left are too many for the border.
  bool Choose(const CCtMan& ct, std::vector<double>& P, std::vector<int>& pinOf) const
  {
    P = PinWeights(ct, 2 * std::uint32_t(m_Terms.diag.size()));
    pinOf = HardPins(ct, P);
    // Every constraint row not eliminated costs two solves' worth of N-vectors (the border columns
    // and their images): with many rows the whole bordered system solved directly is far smaller.
    const std::size_t eliminatedNB = std::size_t(std::count_if(pinOf.begin(), pinOf.end(), [](int i) { return i >= 0; }));
    return ct.GetConstraintsNB() <= eliminatedNB + kMaxBorderRows;
  }

  // The factors dropped, the chosen weights and pins taken, the fixed and free coordinates of each
  // half listed and the free blocks analysed; false when an analysis fails.
  bool Eliminate(std::vector<double> P, std::vector<int> pinOf)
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

  // Each analysed half factorised (one when both share their block).
  bool FactoriseHalves()
  {
    for (unsigned int h = 0; h < (m_Shared ? 1u : 2u); ++h)
      if (!Factorise(m_Half[h]))
        return false;
    m_Factorised = true;
    ++m_FactorisationsNB;
    return true;
  }

  // The free rows of one coordinate: K + diag(P / (1 − P)), symmetric positive definite, built
  // and analysed.
  bool Analyse(CHalf& half, unsigned int h)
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
      column.emplace_back(int(col), m_Terms.diag[v] + weight / (1.0 - weight));
      for (std::uint32_t e = m_Terms.vertBegin[v]; e < m_Terms.vertBegin[v + 1]; ++e) {
        const auto& neighbour = m_Terms.neighbours[e];
        const int row = half.index[neighbour.j];
        if (row >= 0 && neighbour.w != 0.0)
          column.emplace_back(row, -neighbour.w);
      }
      std::sort(column.begin(), column.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t m = 0; m < column.size(); ++m) {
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

  // The coupling order restricted to the block's free vertices, given to its analysis.
  void GiveFreeOrder(CHalf& half)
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

  bool Factorise(CHalf& half)
  {
    const std::size_t rows = half.verts.size();
    if (rows == 0)
      return true;
    const NSparseDirect::CCompressedView view{int(rows), half.colStart.data(), half.rowIndex.data(),
                                              half.values.data()};
    return half.chol.Factorise(view) == kSolved;
  }

  // out[j] = S⁻¹ in[j] over the free coordinates (both halves); fixed entries are 0. All the
  // columns a factor serves go through it in one solve, one pass over the factor for all.
  int SolveBlock(const std::vector<const CFVector*>& in, const std::vector<CFVector*>& out)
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

  // The (vector, half) pairs solved by factor f; a zero column (a constraint on the other
  // coordinate) solves to zero: its half of out is set to 0 here and it is left out.
  std::vector<std::pair<std::size_t, unsigned int>> FactorJobs(unsigned int f, bool shared,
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
        for (const std::uint32_t v : verts)
          column[2 * std::size_t(v) + h] = 0.0;
      }
    }
    return jobs;
  }

  // The jobs of factor f through the reduced block: each tied set's rows summed into its one row,
  // its unknown copied back to every member.
  int SolveReduced(unsigned int f, const std::vector<std::pair<std::size_t, unsigned int>>& jobs,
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

  // The jobs of factor f through the half's block, whose rows are the half's vertices (both
  // halves' when they share it): the solve reads and writes the coordinates in place, with no
  // gathered copy.
  int SolveInPlace(unsigned int f, const std::vector<std::pair<std::size_t, unsigned int>>& jobs,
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
  std::unique_ptr<CFastSolver> fast;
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
  CStepSystem sys;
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

CTaskOptimize::CSolveCache::CSolveCache() = default;

CTaskOptimize::CSolveCache::CSolveCache(const CSolveCache&) {}

CTaskOptimize::CSolveCache& CTaskOptimize::CSolveCache::operator=(const CSolveCache& other)
{
  if (this != &other)
    m_Data.reset();
  return *this;
}

CTaskOptimize::CSolveCache::~CSolveCache() = default;

unsigned int CTaskOptimize::CSolveCache::FactorisationsNB() const
{
  if (!m_Data)
    return 0;
  return m_Data->factorisationsNB + (m_Data->fast ? m_Data->fast->FactorisationsNB() : 0);
}

void CTaskOptimize::CSolveCache::SetStart(std::vector<double> uv)
{
  if (!m_Data)
    m_Data = std::make_unique<CData>();
  m_Data->start = std::move(uv);
}

void CTaskOptimize::CSolveCache::SetUVs(CDragUVs* uvs)
{
  if (!m_Data)
    m_Data = std::make_unique<CData>();
  m_Data->uvs = uvs;
}

CTaskOptimize::CUVWrites::~CUVWrites()
{
  try {
    Flush();
  } catch (...) {
    // A mesh that lost its island while writing has no stamp left to step.
  }
}

void CTaskOptimize::CUVWrites::Set(CVertexUV& vertex, const CVector3& uvw)
{
  if (uvw == vertex.GetUVW())
    return;
  vertex.SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  m_Changed.push_back(vertex.GetID());
}

void CTaskOptimize::CUVWrites::Mix(CVertexUV& vertex, const CVector3& target, double t)
{
  const CVector3& uvw = vertex.GetUVW();
  if (t == 0.0 || target == uvw)
    return;
  Set(vertex, target * t + uvw * (1.0 - t));
}

void CTaskOptimize::CUVWrites::Note(unsigned int vertexID)
{
  m_Changed.push_back(vertexID);
}

void CTaskOptimize::CUVWrites::Flush()
{
  if (m_Changed.empty())
    return;
  const std::vector<unsigned int> changed = std::move(m_Changed);
  m_Changed.clear();
  const std::vector<CSubMesh*>& sets = m_Mesh.GetRegisteredPropSets();
  std::vector<bool> islandStepped(m_Mesh.GetSubMeshsNB(), false), setStepped(sets.size(), false);
  for (const unsigned int vertexID : changed) {
    const unsigned int islandID = m_Mesh.GetVertDoubleSubID(vertexID).SubMeshID;
    if (islandID < islandStepped.size() && !islandStepped[islandID]) {
      islandStepped[islandID] = true;
      m_Mesh.GetSubMesh(islandID).IncUVCoordsVers();
    }
    for (std::size_t k = 0; k < sets.size(); ++k)
      if (!setStepped[k] && sets[k]->GetVertSubIDFromGlobID(vertexID) != NO_PRIM_ID) {
        setStepped[k] = true;
        sets[k]->IncUVCoordsVers();
      }
  }
}

void CTaskOptimize::Testing::SetIterationHook(IterationHook hook)
{
  g_IterationHook = std::move(hook);
}

void CTaskOptimize::Testing::SetScaleToMetric(bool on)
{
  g_ScaleToMetric = on;
}

void CTaskOptimize::Testing::SetFullSolve(bool on)
{
  g_FullSolve = on;
}

void CTaskOptimize::Testing::SetFreshCollections(bool on)
{
  g_FreshCollections = on;
}

void CTaskOptimize::Testing::SetSolveFailure(int step)
{
  g_FailingStep = step;
}

void CTaskOptimize::Testing::SetRigidBorderRows(int rows)
{
  g_RigidBorderRows = rows < 0 ? kMaxBorderRows : std::size_t(rows);
}

void CTaskOptimize::Testing::SetTrisInFlight(std::size_t tris)
{
  g_TrisInFlight = tris > 0 ? tris : kTrisInFlight;
}

void CTaskOptimize::Testing::SetLongRunTris(std::size_t tris)
{
  g_LongRunTris = tris > 0 ? tris : kLongRunTris;
}

void CTaskOptimize::Testing::SetAheadTris(std::size_t tris)
{
  g_AheadTris = tris > 0 ? tris : kAheadTris;
}

std::size_t CTaskOptimize::Testing::RigidEliminatedSteps()
{
  return g_RigidEliminatedSteps.load();
}

std::size_t CTaskOptimize::Testing::AreaHeldSteps()
{
  return g_AreaHeldSteps.load();
}

void CTaskOptimize::Testing::SetOwnOrder(bool on)
{
  g_OwnOrder = on;
}

std::size_t CTaskOptimize::Testing::CouplingOrderedBlocks()
{
  return g_CouplingOrderedBlocks.load();
}

double CTaskOptimize::Isomap(CProgress& progress, CTalvoUV& library, CSubMesh& island, CTaskOptimizeParams params,
                             std::vector<CIsomap::CGeoTri2>& frames, CSolveCache* cache, double keptMetric)
{
  // The hole-filled copy is a mesh of its own: the scale comes from the island's.
  if (keptMetric <= 0.0 && params.Enabled("KeepMetric"))
    keptMetric = KeptMetric(island.GetMeshUV());
  if (!params.Enabled("FillHoles") || island.GetStartFrontierEdgeSubIDs().size() < 2)
    return DoIsomap(progress, library, island, params, frames, cache, keptMetric);

  // The copy reads the island's records; a start kept with the drag's arrays goes to the cache.
  if (cache && cache->m_Data && cache->m_Data->uvs && cache->m_Data->uvs->Holds(island)) {
    CDragUVs& uvs = *cache->m_Data->uvs;
    uvs.PutAll(island);
    if (uvs.HasStart())
      cache->m_Data->start = uvs.TakeStart();
  }
  std::vector<std::string> mapNames;
  if (params.Exists("PinMapName"))
    mapNames.push_back(params.GetString("PinMapName"));
  mapNames.emplace_back("Density");
  CRef filled = CMultiMeshUV::BuildMultiMeshFromSubMesh(progress.SendChild(0.01), island, true, mapNames);
  CMultiMeshUV& mesh = dynamic_cast<CMultiMeshUV&>(*filled);
  CSubMesh& copy = mesh.GetSubMesh(0);
  const double result =
    DoIsomap(progress.SendChild(0.99), library, copy, CTaskOptimizeParams(params), frames, cache, keptMetric);
  for (unsigned int i = 0; i < island.GetVertsNB(); ++i) {
    const CVector3& uvw = copy.GetVert(i).GetUVW();
    island.GetVert(i).SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  }
  island.IncUVCoordsVers();
  return result;
}

namespace {

// One island's isometric loop in three parts: the set-up reads the island and the parameters into
// plain arrays, the iterations touch nothing else (so islands can run theirs on the pool), and the
// end writes back. The set-up and the end run on the task's thread.
class CIsomapRun
{
public:
  // cache: a solve cache's data kept between calls, or null. params outlives the run (the
  // set-up and the end read it, on the task's thread): a task's islands share one table.
  // keptMetric: the scale "KeepMetric" holds the island at (CTaskOptimize::KeptMetric).
  CIsomapRun(CSubMesh& island, const CTaskOptimizeParams& params, std::vector<CIsomap::CGeoTri2>& frames,
             CTaskOptimize::CSolveCache::CData* cache, double keptMetric)
    : m_Island(island), m_Params(params), m_Frames(frames), m_Cache(cache), m_TrisNB(island.GetTrisNB()),
      m_KeptMetric(keptMetric)
  {
  }
  CIsomapRun(const CIsomapRun&) = delete;
  CIsomapRun& operator=(const CIsomapRun&) = delete;
  // The collection's vectors go back to the cache for the next call.
  ~CIsomapRun()
  {
    if (m_Cache) {
      m_Cache->collectedTargets.swap(m_Ct.targets);
      m_Cache->collectedWeights.swap(m_Ct.pinWeights);
    }
  }

  // False when there is nothing to do (the wanted area is not positive): Result() is "Start".
  bool Setup();
  // The iterations. progress and library are given on the task's thread only (the progress, the
  // stop request and the test hook are read there).
  void Iterate(CProgress* progress, const CTalvoUV* library, unsigned int maxSteps = ~0u);
  // Write-back, placement and symmetry.
  void Finish();
  // After Setup: the factors the first step needs, made now (nothing else runs).
  void Prepare()
  {
    Ready();
    if (CFastSolver* fast = Fast())
      fast->Prepare(m_Ct);
  }
  // After Iterate, on the thread that iterated, for a run whose Finish follows on the task's
  // thread: the border test of the write-back made on the run's own arrays, the written UVs and
  // their placement when AllowPlacedWriteBack was called and Finish has no relax to run first, and
  // every work array Finish does not read let go (without a cache), so that the task's thread
  // neither tests, places nor frees them.
  void AfterIterate();
  // Before Setup: no vertex of the island keeps its UV (CVertexUV::PROPERTY_KEEP_UV), so that
  // AfterIterate may work the write-back and the placement out from the run's arrays.
  void AllowPlacedWriteBack() { m_PlaceAhead = true; }
  // Before Setup: whether a vertex of the island is pinned or keeps its UV, as a walk over its
  // records just saw, for Setup not to walk them again.
  void SeeMarks(bool anyMarked)
  {
    m_MarksSeen = true;
    m_AnyMarked = anyMarked;
  }
  double Result() const { return m_Result; }
  CDataSym::SYMTYPES Symmetry() const { return m_Sym; }
  // Triangles of the island, for the pool's budget; counted when made, as the pool's job that
  // orders the runs must not read the island.
  std::uint32_t TrisNB() const { return m_TrisNB; }

private:
  CSubMesh& m_Island;
  const CTaskOptimizeParams& m_Params;
  std::vector<CIsomap::CGeoTri2>& m_Frames;
  CTaskOptimize::CSolveCache::CData* m_Cache;
  std::uint32_t m_TrisNB = 0;
  double m_KeptMetric = 1.0;
  // No pin, hold or constraint on the island (CollectConstraints): its scale and shape are its own.
  bool m_Free = false;
  // Whether the end compares the loop's result with its start, and that start as the loop took it
  // (brought to the kept metric), for the end to keep where the loop left the island farther from
  // its rest shapes (Iterate).
  bool m_Guarded = false;
  CFVector m_GuardStart;

  double m_Start = 0.0, m_Result = 0.0, m_Wanted = 0.0, m_Metric = 1.0, m_MinAngle = 0.0, m_Mix = 1.0;
  double m_RoomSpace = 0.0, m_ResidualThreshold = 0.0;
  bool m_HasWanted = false, m_KeepMetric = false, m_HasIterations = false, m_WithArea = false;
  bool m_KeepUncrossed = false, m_Full = false;
  int m_Iterations = 0;
  unsigned int m_Mode = 0;
  CDataSym::SYMTYPES m_Sym = CDataSym::SYMTYPE_NONE;
  CCtMan m_Ct;
  std::uint32_t m_n = 0, m_N = 0;
  std::unique_ptr<CTaskOptimize::CSolveCache::CData> m_Local;
  CTaskOptimize::CSolveCache::CData* m_Kept = nullptr;
  NBijectiveKeeper::CFlipSet m_RefFlips;
  NBijectiveKeeper::CPairSet m_RefPairs;
  CFVector m_StartX;
  // Whether AfterIterate found the iterated border crossing itself, when it tested it.
  bool m_CrossTested = false, m_Crossed = false;
  CFastSolver* m_Fast = nullptr;
  // The drag's arrays of the island's UVs where they serve this run (Setup), or null.
  CDragUVs* m_UVs = nullptr;
  // "Mix" of the write-back.
  double m_WriteMix = 1.0;
  // The write-back worked out by AfterIterate (m_Placed; otherwise Finish writes back and places
  // from the records): each vertex's UV as the placement leaves it, whether the placement moved
  // any, and the factor it puts on w.
  bool m_PlaceAhead = false, m_Placed = false, m_PlacedTransformed = false;
  std::vector<CVector2> m_PlacedUVs;
  double m_PlacedWScale = 1.0;
  // Whether Setup took the UV area from the walk of the terms (not from "AreaUV").
  bool m_AreaFromWalk = false;
  // What SeeMarks was told.
  bool m_MarksSeen = false, m_AnyMarked = false;

  // Setup's steps. The start and result values, the wanted area and the metric scale; false
  // when the wanted area is not positive.
  bool ReadScale();
  // The drag's arrays of the cache where they serve this run; a mirrored island's UVs go back
  // to its records (its start to the cache).
  void TakeDragUVs();
  // The constraint collection, whether the island is kept uncrossed, and the regularisation.
  void CollectConstraints();
  // The kept data of the island (the cache's, else the run's own), fitted already where the run
  // takes its UV area from the walk.
  void MakeKept();
  // The kept data fitted to the island.
  void FitKept();
  // Whether the area is held: an opening with a vertex left free.
  void FindFreeOpening();
  // x from the island's UVs, or from the cache's start.
  void ReadStart();
  // The keeper's modes and tests asked by the parameters.
  void SetKeeperMode();
  // The rest shapes: given, from the walk (by Ready), or computed from the island now.
  void ChooseFrames();
  // The pin weights and targets of the kept data, one per position entry.
  void FillPinsAndTargets();
  // Ready's: a free island kept at the metric brought to it about its centre (x and the start kept
  // for the border's check alike), from the rest shapes' area.
  void ScaleToMetric();
  // Iterate's end: the guarded start back where the loop ended farther from the rest shapes, or
  // with more flips.
  void KeepBetterOfStart();
  // The fast solver of the run, made when first asked for (on the thread that iterates); null
  // for a run solved directly.
  CFastSolver* Fast();
  // What the set-up leaves to the thread that iterates, from arrays only: the terms and the
  // incidence (CData::Complete) and the keeper's reference flips and border pairs at the start.
  void Ready();
  // Ready's first part: the terms alone (CData::CompleteTerms), which the solver reads.
  void ReadyTerms();
  // Iterate's steps. The loop's state between its steps: the solver, whether the whole system is
  // solved directly (with K), the keeper's fault groups, the residual's history, and the job
  // analysing the solver's blocks until the first step joins it.
  struct CLoop
  {
    bool full = false;
    CFastSolver* fast = nullptr;
    CSMatrix K;
    NBijectiveKeeper::CGroupList groups;
    std::deque<double> history;
    std::unique_ptr<NParallel::CAsync<std::function<void()>>> ahead;
  };
  // Ready, the solver made and, for a run of its own, its analysis started on the pool.
  void StartLoop(CLoop& loop);
  // The solver prepared for the first step (the analysis joined), or the direct solve's K.
  void JoinSolver(CLoop& loop);
  // Step i's targets, right-hand side and position residual.
  void LocalStep(unsigned int i);
  // The border (or the whole system in A) and the multipliers' share of the residual; whether the
  // fast solver eliminates the rigid rows.
  bool AssembleStep(CLoop& loop, CSMatrix& A);
  // A step whose border rows hold the area (BorderHoldsArea) keeps its scale instead: without it
  // the system is singular, and both solvers answer it with moves at 1/rounding times the
  // island's size that the keeper can only refuse. The whole system is assembled again for the
  // direct solve.
  void HoldArea(CLoop& loop, CSMatrix& A);
  // The step's solve (the direct one where the fast solver refuses); the solver's code.
  int SolveStep(CLoop& loop, CSMatrix& A, bool eliminate);
  // The residual of the position rows at scale s, with the area row and its gradient when the
  // area is held.
  void PositionResidual(double s);
  // The whole bordered matrix for the direct solve (K assembled when first needed) and the
  // constraints' share of rhs.
  void AssembleWhole(CSMatrix& K, CSMatrix& A, CFVector& rhs, const NBijectiveKeeper::CGroupList& groups);
  // The automatic stop tests on the residual's history before solving step i; rhoMin is the
  // smallest relative change of its running means.
  bool StopsByResidual(std::deque<double>& history, unsigned int i, double& rhoMin) const;
  // The keeper's share of the step delta: the fraction of it taken.
  double KeepStep(const CFVector& delta, NBijectiveKeeper::CGroupList& groups);
  void ShowProgress(CProgress& progress, double rhoMin, const std::deque<double>& history) const;
  // AfterIterate's and Finish's steps: the write-back and the placement from the start and the
  // iterated arrays, then their write into the records.
  void PlaceAhead();
  void WritePlaced();
  bool m_Ready = false;
  bool m_TestFlips = false, m_TestPairs = false;
  bool m_FramesFromWalk = false;
  std::vector<double> m_FrameScales;
  // The terms of a run of its own, made by a pool job from the walk while the set-up reads on
  // (joined by ReadyTerms); last, so that it ends before the arrays it reads go.
  void MakeTermsAhead();
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> m_TermsAhead;
};

void CIsomapRun::MakeTermsAhead()
{
  if (m_Cache || m_TrisNB < g_AheadTris || m_TermsAhead || !m_Kept->pending || m_Kept->termsMade)
    return;
  CTaskOptimize::CSolveCache::CData* kept = m_Kept;
  // The run's solver is its own: its vertices' order follows from the terms, by a job of its own
  // that the terms' job starts (the steps wait for the terms alone, the analysis for the order).
  m_TermsAhead = std::make_unique<NParallel::CAsync<std::function<void()>>>([kept] {
    kept->CompleteTerms();
    kept->orderAhead =
      std::make_unique<NParallel::CAsync<std::function<void()>>>([kept] { kept->order = CouplingOrder(kept->terms); });
  });
}

void CIsomapRun::ReadyTerms()
{
  if (m_TermsAhead) {
    m_TermsAhead->Wait();
    m_TermsAhead.reset();
  }
  m_Kept->CompleteTerms();
}

void CIsomapRun::Ready()
{
  if (m_Ready)
    return;
  m_Ready = true;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  ReadyTerms();
  if (m_FramesFromWalk) {
    CIsomap::ComputeXs(kept.walk, m_FrameScales, m_Frames);
    m_FrameScales = {};
  }
  kept.Complete();
  ScaleToMetric();
  if (m_TestFlips)
    NBijectiveKeeper::TriangleFlips(kept.shape, kept.x, m_RefFlips);
  if (m_TestPairs)
    NBijectiveKeeper::BorderIntersection(kept.shape.loops, kept.x, m_RefPairs, m_RoomSpace * 1.01);
}

CFastSolver* CIsomapRun::Fast()
{
  if (m_Full)
    return nullptr;
  if (!m_Fast) {
    ReadyTerms();
    CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
    if (!kept.fast)
      kept.fast = std::make_unique<CFastSolver>(kept.terms, m_Cache != nullptr);
    m_Fast = kept.fast.get();
  }
  return m_Fast;
}

void CIsomapRun::AfterIterate()
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  if (m_KeepUncrossed && m_n >= 3 && m_StartX.Size() >= m_N && kept.x.Size() >= m_N) {
    m_Crossed = NInjectiveRelax::Crosses(kept.shape.corners, kept.shape.loops, m_n, kept.x);
    m_CrossTested = true;
  }
  // Finish's relax of a crossed border would run on the task's thread, from the records: such a
  // run is placed there too. Most crossed ones fail its tests (a start that flips or crosses).
  if (m_PlaceAhead &&
      !(m_KeepUncrossed &&
        (!m_CrossTested ||
         (m_Crossed && NInjectiveRelax::KeepBorderUncrossedRelaxes(kept.shape.corners, kept.shape.loops, m_n,
                                                                   m_StartX, kept.x)))))
    PlaceAhead();
  if (!m_Local)
    return;
  auto fresh = std::make_unique<CTaskOptimize::CSolveCache::CData>();
  fresh->x = std::move(m_Local->x);
  m_Fast = nullptr;
  m_Local = std::move(fresh);
  m_Kept = m_Local.get();
  std::vector<CIsomap::CGeoTri2>().swap(m_Frames);
  NBijectiveKeeper::CFlipSet().swap(m_RefFlips);
  NBijectiveKeeper::CPairSet().swap(m_RefPairs);
}

bool CIsomapRun::Setup()
{
  m_HasWanted = m_Params.Exists("WantedUVSurface");
  m_MinAngle = m_Params.GetDouble("MinAngle");
  MakeKept();
  MakeTermsAhead();
  if (!ReadScale())
    return false;
  m_Sym = CDataSym::Is3DGeometricalySymmetric(m_Island.GetRealSubMesh());
  TakeDragUVs();
  m_Mix = m_Params.GetDouble("AngleDistanceMix");
  m_WriteMix = m_Params.Exists("Mix") ? m_Params.GetDouble("Mix") : 1.0;
  m_RoomSpace = m_Params.GetDouble("RoomSpace");
  m_HasIterations = m_Params.Exists("Iterations");
  m_Iterations = m_HasIterations ? m_Params.GetInt("Iterations") : 0;
  CollectConstraints();
  if (!m_AreaFromWalk)
    FitKept();
  MakeTermsAhead();
  FindFreeOpening();
  ReadStart();
  SetKeeperMode();
  if (m_KeepUncrossed)
    m_StartX = m_Kept->x;
  ChooseFrames();
  m_ResidualThreshold = 0.01 * m_Wanted;
  FillPinsAndTargets();
  m_Full = g_FullSolve || m_Ct.GetEnergiesNB() > 0;
  m_Guarded = m_Free && !m_Cache && m_Mix == 1.0;
  return true;
}

void CIsomapRun::ScaleToMetric()
{
  if (!g_ScaleToMetric || !m_KeepMetric || !m_Free || m_Cache || m_Sym == CDataSym::SYMTYPE_SELF)
    return;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  const std::uint32_t n = m_n;
  if (n == 0 || x.Size() < m_N)
    return;
  double restArea = 0.0;
  for (const CIsomap::CGeoTri2& f : m_Frames)
    restArea += 0.5 * std::fabs((f.x[1] - f.x[0]).Cross(f.x[2] - f.x[0]));
  const double area = CIsomap::ComputeArea(kept.shape.corners, x);
  const double factor = m_Metric * std::sqrt(restArea / area);
  if (!std::isfinite(factor) || !(factor > 0.0) || factor == 1.0)
    return;
  double cu = 0.0, cv = 0.0;
  for (std::uint32_t v = 0; v < n; ++v) {
    cu += x[2 * v];
    cv += x[2 * v + 1];
  }
  cu /= n;
  cv /= n;
  const auto scale = [&](auto& values) {
    if (values.size() < m_N)
      return;
    for (std::uint32_t v = 0; v < n; ++v) {
      values[2 * v] = cu + factor * (values[2 * v] - cu);
      values[2 * v + 1] = cv + factor * (values[2 * v + 1] - cv);
    }
  };
  // The regularisation's pin (a constraint at one vertex's start) stays: the first step moves the
  // island back onto it, a translation no keeper test can fault.
  scale(x);
  scale(m_StartX);
}

void CIsomapRun::KeepBetterOfStart()
{
  if (!m_Guarded || m_GuardStart.Size() < m_N)
    return;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  const auto& corners = kept.shape.corners;
  if (x.Size() < m_N || m_Frames.size() != corners.size())
    return;
  // A flip undone is worth more than any stretch; short of that the stretch decides.
  const unsigned int flipsBefore = CIsomap::FlippedNB(corners, m_GuardStart), flipsAfter = CIsomap::FlippedNB(corners, x);
  if (flipsAfter < flipsBefore)
    return;
  if (flipsAfter == flipsBefore &&
      !(CIsomap::L2Stretch(corners, m_Frames, x) > CIsomap::L2Stretch(corners, m_Frames, m_GuardStart)))
    return;
  for (std::uint32_t k = 0; k < m_N; ++k)
    x[k] = m_GuardStart[k];
}

bool CIsomapRun::ReadScale()
{
  const CTaskOptimizeParams& params = m_Params;
  m_Start = params.GetStart();
  m_Result = m_Start;
  double area3D = m_Island.GetDouble("Area3D");
  if (area3D == 0.0)
    area3D = 1.0;
  m_Wanted = m_HasWanted       ? params.GetDouble("WantedUVSurface")
             : m_AreaFromWalk ? m_Kept->walk.areaUV
                              : m_Island.GetDouble("AreaUV");
  if (!(m_Wanted > 0.0))
    return false;
  m_KeepMetric = params.Enabled("KeepMetric");
  m_Metric = m_KeepMetric ? m_KeptMetric : std::sqrt(m_Wanted / area3D);
  return true;
}

void CIsomapRun::TakeDragUVs()
{
  // The drag's arrays serve an island that is no mirror, whose collection and end read no UV
  // record but the write-back's; a mirrored one reads the records as the drag has them.
  m_UVs = m_Cache && m_Cache->uvs && m_Cache->uvs->Holds(m_Island) ? m_Cache->uvs : nullptr;
  if (m_UVs && (m_Sym == CDataSym::SYMTYPE_SELF || m_Sym == CDataSym::SYMTYPE_OTHER)) {
    m_UVs->PutAll(m_Island);
    if (m_UVs->HasStart())
      m_Cache->start = m_UVs->TakeStart();
    m_UVs = nullptr;
  }
}

void CIsomapRun::CollectConstraints()
{
  CSubMesh& island = m_Island;
  const CTaskOptimizeParams& params = m_Params;
  CCtMan& ct = m_Ct;
  if (m_Cache) {
    ct.targets.swap(m_Cache->collectedTargets);
    ct.pinWeights.swap(m_Cache->collectedWeights);
  }
  const std::string pinMap = params.Exists("PinMapName") ? params.GetString("PinMapName") : std::string();
  ct.Collect(island, m_Sym, pinMap, PRIMTYPES(0), !params.Enabled("FreeSelectionBorders"), m_Metric,
             m_Cache && !g_FreshCollections ? &m_Cache->collect : nullptr, m_UVs ? &m_UVs->Seen() : nullptr);
  // A free island whose border starts uncrossed is kept so (see the write-back). Whether it is
  // free is read off this collection where IsFree's own would be the same (a whole island, its
  // pin map read).
  // The walk that came first saw the fill-in triangles, and the pass the marked vertices.
  m_KeepUncrossed = params.Enabled("BorderIntersections") &&
                    !(m_AreaFromWalk ? m_Kept->walk.fillIn : NHoledLayout::HasFillIn(island));
  if (m_KeepUncrossed)
    m_KeepUncrossed = &island.GetRealSubMesh() == &island && (pinMap.empty() || island.IsFlat())
                        ? (m_MarksSeen ? !m_AnyMarked && NHoledLayout::IsFreeOfConstraints(ct, island.GetVertsNB())
                                       : NHoledLayout::IsFree(island, ct))
                        : NHoledLayout::IsFree(island, pinMap, params.Enabled("FreeSelectionBorders"));
  // The regularisation's pin only holds the translation: freeness is read before it.
  m_Free = m_KeepUncrossed ||
           (&island.GetRealSubMesh() == &island && (m_MarksSeen ? !m_AnyMarked && NHoledLayout::IsFreeOfConstraints(ct, m_n)
                                                                : NHoledLayout::IsFree(island, ct)));
  ct.Regularize(1e-6, 0, true);
}

void CIsomapRun::MakeKept()
{
  CSubMesh& island = m_Island;
  m_n = island.GetVertsNB();
  m_N = 2 * m_n;
  if (!m_Cache)
    m_Local = std::make_unique<CTaskOptimize::CSolveCache::CData>();
  m_Kept = m_Cache ? m_Cache : m_Local.get();
  // A whole island's run of its own takes its UV area from the walk of its terms, which reads the
  // same records once for both.
  m_AreaFromWalk = !m_Cache && !m_HasWanted && &island.GetRealSubMesh() == &island;
  if (m_AreaFromWalk)
    FitKept();
}

void CIsomapRun::FitKept()
{
  m_Kept->Fit(m_Island, m_MinAngle, m_Params.Enabled("FillHoles"), m_Params.Enabled("BorderIntersections"),
              m_Params.GetDouble("RoomSpace"));
}

void CIsomapRun::FindFreeOpening()
{
  if (!m_KeepMetric)
    for (const unsigned int v : m_Island.GetVertsOnOpening())
      if (!m_Ct.IsDofConstrained(2 * v, 0.9) && !m_Ct.IsDofConstrained(2 * v + 1, 0.9)) {
        m_WithArea = true;
        break;
      }
}

void CIsomapRun::SetKeeperMode()
{
  m_Mode = NBijectiveKeeper::BIJKEEPER_FUSE_GROUPS;
  // The keeper's references at the start are found by Ready, from x as it is here.
  if (m_Params.Enabled("TriangleFlips")) {
    m_TestFlips = true;
    m_Mode |= NBijectiveKeeper::BIJKEEPER_TRIANGLE_FLIPS;
  }
  if (m_Params.Enabled("BorderIntersections")) {
    m_TestPairs = true;
    m_Mode |= NBijectiveKeeper::BIJKEEPER_BORDER_CROSSINGS;
  }
}

void CIsomapRun::ChooseFrames()
{
  // Rest shapes from the walk's points where Fit walked now, by Ready.
  m_FramesFromWalk = m_Frames.empty() && m_Kept->pending;
  if (m_FramesFromWalk)
    m_FrameScales = CIsomap::DensityScales(m_Island);
  else if (m_Frames.empty())
    CIsomap::ComputeXs(m_Island, m_Frames, true, true);
}

void CIsomapRun::FillPinsAndTargets()
{
  // Constant pieces: the pin weights and targets, the factorised block for the fast path
  // (energies change the matrix at every step: those systems are solved directly).
  const CCtMan& ct = m_Ct;
  std::vector<double>& P = m_Kept->P;
  std::vector<double>& T = m_Kept->T;
  const std::size_t N = m_N;
  // Filled on the workers: on a million triangles two serial passes of a drag step each.
  P.resize(N);
  T.resize(N);
  NParallel::For(N, kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      P[k] = k < ct.pinWeights.size() ? ct.pinWeights[k] : 0.0;
      T[k] = k < ct.targets.size() ? ct.targets[k] : 0.0;
    }
  });
}

void CIsomapRun::ReadStart()
{
  const CCtMan& ct = m_Ct;
  const std::uint32_t n = m_n;
  const std::uint32_t N = m_N;
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  // Every entry is written below (the copies on the workers).
  x.resize(N);
  const auto copyOnWorkers = [&x, N](const std::vector<double>& from) {
    NParallel::For(N, kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
      std::copy(from.begin() + std::ptrdiff_t(begin), from.begin() + std::ptrdiff_t(end), x.begin() + std::ptrdiff_t(begin));
    });
  };
  if (kept.start.size() == N) {
    // A drag step starts from where the last one left the island.
    copyOnWorkers(kept.start);
  } else if (m_UVs && m_UVs->HasStart() && m_UVs->Start().size() == N) {
    // The same, kept with the drag's arrays.
    copyOnWorkers(m_UVs->Start());
  } else if (m_Sym != CDataSym::SYMTYPE_SELF && ct.targets.size() >= N) {
    // The manager's targets are the UVs, read in the same walk (only a self-symmetric island has
    // some moved onto its axis).
    copyOnWorkers(ct.targets);
  } else {
    for (std::uint32_t v = 0; v < n; ++v) {
      x[2 * v] = m_Island.GetVert(v).x();
      x[2 * v + 1] = m_Island.GetVert(v).y();
    }
  }
  kept.start.clear();
  if (m_UVs)
    m_UVs->DropStart();
}

void CIsomapRun::PositionResidual(double s)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CIsomap::CEdgeTerms& terms = kept.terms;
  const CCtMan& ct = m_Ct;
  const std::uint32_t N = m_N;
  const CFVector& x = kept.x;
  const CFVector& b = kept.b;
  const std::vector<double>& P = kept.P;
  const std::vector<double>& T = kept.T;
  CStepSystem& sys = kept.sys;
  // Every position row is written below; the multipliers' rows are appended afresh.
  sys.r.ReSize(N + 1);
  sys.r[N] = 0.0;
  NParallel::For(m_n, kMinPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v)
      for (unsigned int h = 0; h < 2; ++h) {
        const std::size_t k = 2 * v + h;
        double value = terms.diag[v] * x[k];
        for (std::uint32_t e = terms.vertBegin[v]; e < terms.vertBegin[v + 1]; ++e)
          value -= terms.neighbours[e].w * x[2 * std::size_t(terms.neighbours[e].j) + h];
        sys.r[k] = (1.0 - P[k]) * (value - s * b[k]) + P[k] * (x[k] - T[k]);
      }
  });
  if (ct.GetEnergiesNB() > 0) {
    CFVector g(N);
    ct.AddEnergiesToSystem(g, x);
    for (std::uint32_t k = 0; k < N; ++k)
      sys.r[k] += (1.0 - P[k]) * g[k];
  }
  if (m_WithArea) {
    sys.r[N] = kept.area - m_Wanted;
    CIsomap::ComputeAreaGrad(kept.shape.corners, kept.incidence, x, kept.grad);
  }
}

void CIsomapRun::AssembleWhole(CSMatrix& K, CSMatrix& A, CFVector& rhs, const NBijectiveKeeper::CGroupList& groups)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CCtMan& ct = m_Ct;
  const std::uint32_t N = m_N;
  const CFVector& x = kept.x;
  const CFVector& b = kept.b;
  const CFVector& grad = kept.grad;
  if (K.GetRowNB() == 0)
    CIsomap::AssembleK(kept.terms, K);
  A = K;
  ct.AddEnergiesToSystem(A, x);
  A.ReSize(N + 1, N + 1);
  if (kept.sys.area) {
    // The area column is new: its entries are appended, not looked up one by one in it
    // (a lookup per entry costs N² on a large island).
    const bool newColumn = A.GetCol(N).empty();
    for (std::uint32_t k = 0; k < N; ++k) {
      if (newColumn)
        A.Create(k, N, -b[k]);
      else
        A.Set(k, N, -b[k]);
      A.Set(N, k, grad[k]);
    }
  } else {
    A.Set(N, N, 1.0);
  }
  ct.AddConstraintsToSystem(A, x);
  ct.AddConstraintsToSystem(rhs, x, false);
  ct.AddRigidGroupCtsToSystem(groups, x, A, rhs);
}

bool CIsomapRun::StopsByResidual(std::deque<double>& history, unsigned int i, double& rhoMin) const
{
  history.push_front(m_Kept->sys.r.Norm());
  if (history.size() > 7)
    history.pop_back();
  for (std::size_t m = 2; m <= 6; ++m) {
    if (history.size() < 2)
      break;
    const std::size_t newer = std::min(m, history.size());
    const std::size_t older = std::min(m + 1, history.size());
    const double meanNew = std::accumulate(history.begin(), history.begin() + newer, 0.0) / double(newer);
    const double meanOld = std::accumulate(history.begin() + 1, history.begin() + older, 0.0) / double(older - 1);
    rhoMin = std::min(rhoMin, std::fabs(1.0 - meanNew / meanOld));
  }
  return i >= 100 || (i > 0 && history.front() < m_ResidualThreshold) || (i >= 7 && rhoMin < 0.01);
}

double CIsomapRun::KeepStep(const CFVector& delta, NBijectiveKeeper::CGroupList& groups)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  CFVector& x = kept.x;
  CFVector& candidate = kept.candidate;
  CFVector& previous = kept.previous;
  x.ReSize(delta.Size());
  // The keeper writes every entry of x (its accepted point) and reads the start from previous:
  // the start changes places with x instead of being copied.
  std::swap(x, previous);
  candidate.resize(previous.Size());
  NParallel::For(previous.Size(), kMinPassPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      candidate[k] = previous[k] + delta[k];
  });
  const double t = NBijectiveKeeper::BijectiveKeeper(kept.shape, x, candidate, previous, groups, m_RefPairs,
                                                     m_RoomSpace, m_RefFlips, m_Mode);
  if (t >= 0.99)
    groups.clear();
  return t;
}

void CIsomapRun::ShowProgress(CProgress& progress, double rhoMin, const std::deque<double>& history) const
{
  if (m_HasIterations) {
    const double span = double(m_Iterations) - m_Start;
    progress = span > 0.0 ? (m_Result - m_Start) / span : 1.0;
    return;
  }
  double value = progress.GetValue();
  if (rhoMin > 0.0 && std::isfinite(rhoMin))
    value = std::max(value, 0.01 / rhoMin);
  else if (rhoMin == 0.0)
    value = 1.0;
  value = std::max(value, history.front() > 0.0 ? m_ResidualThreshold / history.front() : 1.0);
  progress = value;
}

void CIsomapRun::StartLoop(CLoop& loop)
{
  ReadyTerms();
  loop.full = m_Full;
  loop.fast = Fast();
  // The solver of a large run of its own is analysed by a job of its own while the rest of the
  // set-up and the first local step go on here; one kept for later calls is prepared as it
  // always was.
  if (!loop.full && !m_Cache && m_TrisNB >= g_AheadTris) {
    CFastSolver* fast = loop.fast;
    const CCtMan* ct = &m_Ct;
    CTaskOptimize::CSolveCache::CData* kept = m_Kept;
    loop.ahead = std::make_unique<NParallel::CAsync<std::function<void()>>>([fast, ct, kept] {
      kept->GiveOrderAhead();
      fast->AnalyseAhead(*ct);
    });
  } else {
    m_Kept->GiveOrderAhead();
  }
  Ready();
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  kept.grad.SetSize(0);
  kept.delta.SetSize(0);
}

void CIsomapRun::JoinSolver(CLoop& loop)
{
  if (loop.ahead) {
    loop.ahead->Wait();
    loop.ahead.reset();
  }
  if (!loop.full)
    loop.full = !loop.fast->Prepare(m_Ct);
  if (loop.full)
    CIsomap::AssembleK(m_Kept->terms, loop.K);
}

void CIsomapRun::LocalStep(unsigned int i)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const auto& corners = kept.shape.corners;
  const std::uint32_t N = m_N;
  CFVector& x = kept.x;
  if (m_WithArea)
    CIsomap::ComputeLs(corners, x, kept.targets, m_Frames, m_Mix, m_Metric, kept.area);
  else
    CIsomap::ComputeLs(corners, x, kept.targets, m_Frames, m_Mix, m_Metric);
  CIsomap::AssembleSM(kept.terms, kept.targets, m_Frames, kept.b, m_Metric);
  if (x.Size() < N + 1)
    x.ReSize(N + 1);
  if (i == 0)
    x[N] = 1.0;
  CStepSystem& sys = kept.sys;
  sys.N = N;
  sys.area = m_WithArea;
  sys.b = &kept.b;
  sys.grad = &kept.grad;
  PositionResidual(x[N]);
}

bool CIsomapRun::AssembleStep(CLoop& loop, CSMatrix& A)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CCtMan& ct = m_Ct;
  const std::uint32_t N = m_N;
  CFVector& x = kept.x;
  CStepSystem& sys = kept.sys;
  CSMatrix& border = kept.border;
  // The keeper's rigid groups add rows; too many of them for the fast solver's border and it
  // eliminates them.
  bool eliminate = false;
  if (!loop.full) {
    std::size_t rigidRows = 0;
    for (const auto& group : loop.groups)
      rigidRows += group.empty() ? 0 : 2 * (group.size() - 1);
    eliminate = rigidRows > g_RigidBorderRows;
  }
  CSMatrix* assembled = &border;
  if (loop.full) {
    AssembleWhole(loop.K, A, sys.r, loop.groups);
    assembled = &A;
  } else {
    ClearBorder(border, sys);
    ct.AddConstraintsToSystem(border, x);
    ct.AddConstraintsToSystem(sys.r, x, false);
    ct.AddRigidGroupCtsToSystem(loop.groups, x, border, sys.r);
    NoteBorder(border, sys);
  }
  ReadBorder(*assembled, N, sys.J);
  if (loop.full)
    ct.AddPinMap(A);

  // The multipliers' share of the residual.
  const std::vector<double>& P = kept.P;
  const std::uint32_t cols = assembled->GetColNB();
  x.ReSize(cols);
  for (std::uint32_t c = N + 1; c < cols; ++c)
    for (const auto& [dof, value] : sys.J[c - N - 1])
      sys.r[dof] += (1.0 - P[dof]) * value * x[c];
  return eliminate;
}

void CIsomapRun::HoldArea(CLoop& loop, CSMatrix& A)
{
  CStepSystem& sys = m_Kept->sys;
  if (!sys.area || loop.groups.empty() || !BorderHoldsArea(sys, m_Kept->P))
    return;
  sys.area = false;
  sys.r[m_N] = 0.0;
  if (loop.full) {
    CFVector rhs(m_N + 1);
    AssembleWhole(loop.K, A, rhs, loop.groups);
    m_Ct.AddPinMap(A);
  }
  ++g_AreaHeldSteps;
}

int CIsomapRun::SolveStep(CLoop& loop, CSMatrix& A, bool eliminate)
{
  CTaskOptimize::CSolveCache::CData& kept = *m_Kept;
  const CCtMan& ct = m_Ct;
  CStepSystem& sys = kept.sys;
  CFVector& delta = kept.delta;
  const bool direct = loop.full;
  int code = direct ? kRefused : loop.fast->Solve(sys, ct.GetConstraintsNB(), eliminate, delta);
  if (code == kRefused) {
    if (!direct) {
      CFVector rhs(m_N + 1);
      AssembleWhole(loop.K, A, rhs, loop.groups);
      ct.AddPinMap(A);
    }
    CFVector minusR(sys.r.Size());
    for (std::size_t k = 0; k < sys.r.Size(); ++k)
      minusR[k] = -sys.r[k];
    code = A.Solve(delta, minusR, false);
  } else if (eliminate) {
    ++g_RigidEliminatedSteps;
  }
  return code;
}

void CIsomapRun::Iterate(CProgress* progress, const CTalvoUV* library, unsigned int maxSteps)
{
  CLoop loop;
  StartLoop(loop);
  if (m_Guarded) {
    const CFVector& x = m_Kept->x;
    m_GuardStart.resize(m_N);
    for (std::uint32_t k = 0; k < m_N; ++k)
      m_GuardStart[k] = x[k];
  }
  for (unsigned int i = 0; i < maxSteps; ++i) {
    // --- the count of steps, which needs nothing of this step: tested before building it
    if (m_HasIterations && i >= 1 && (m_Result > m_Iterations || i > 10u * unsigned(std::max(m_Iterations, 0))))
      break;

    // --- local step, right-hand side and the residual of the position rows; the first step's
    // solver is ready after them
    LocalStep(i);
    if (i == 0)
      JoinSolver(loop);

    // --- border rows and columns through the manager's own assembly, and the multipliers' share
    CSMatrix A;
    const bool eliminate = AssembleStep(loop, A);

    // --- automatic stop tests, before solving
    double rhoMin = std::numeric_limits<double>::infinity();
    if (!m_HasIterations && StopsByResidual(loop.history, i, rhoMin))
      break;

    // --- solve; a failed solve keeps the positions accepted so far
    HoldArea(loop, A);
    int code = SolveStep(loop, A, eliminate);
    if (int(i) == g_FailingStep)
      code = kFailed;
    if (code != kSolved || m_Kept->delta.HasNAN()) {
      m_Result = 1.0;
      break;
    }

    // --- keeper
    const double t = KeepStep(m_Kept->delta, loop.groups);
    m_Result += t;

    // --- progress, the test hook and the stop request: on the task's thread only
    if (progress)
      ShowProgress(*progress, rhoMin, loop.history);
    if (library) {
      if (g_IterationHook)
        g_IterationHook(m_Island, m_Kept->x, i, t);
      if (library->StopAsked())
        break;
    }
  }
  KeepBetterOfStart();
}

namespace {

// The write-back of one vertex: old is its UVW before, target the iterated point. Mixed gets what
// the write leaves (old when it writes nothing); true when it writes.
bool MixedUV(const CVector3& old, const CVector3& target, double t, CVector3& mixed)
{
  mixed = old;
  if (t == 0.0 || target == old)
    return false;
  const CVector3 value = target * t + old * (1.0 - t);
  if (value == old)
    return false;
  mixed = value;
  return true;
}

// "AreaUV" of the island's UVWs: the unsigned areas of its triangles, in island order.
double AreaUVOf(const std::vector<std::array<std::uint32_t, 3>>& corners, const std::vector<CVector3>& uvw)
{
  double sum = 0.0;
  for (const auto& c : corners) {
    const CVector3& p0 = uvw[c[0]];
    const CVector3 cross = (uvw[c[1]] - p0).Cross(uvw[c[2]] - p0);
    sum += std::fabs(0.5 * cross.Norm());
  }
  return sum;
}

}

void CIsomapRun::PlaceAhead()
{
  const std::uint32_t n = m_n;
  const CFVector& x = m_Kept->x;
  const std::vector<double>& start = m_Ct.targets;
  // The records still hold the start: the manager's targets (no mirror moved any) with w 0, as the
  // island is flat.
  if (m_Sym == CDataSym::SYMTYPE_SELF || m_Sym == CDataSym::SYMTYPE_OTHER || m_UVs || start.size() != m_N ||
      x.Size() < m_N)
    return;
  std::vector<CVector3> uvw(n);
  for (std::uint32_t v = 0; v < n; ++v)
    MixedUV(CVector3(start[2 * v], start[2 * v + 1], 0.0), CVector3(x[2 * v], x[2 * v + 1], 0.0), m_WriteMix, uvw[v]);
  CCtMan& ct = m_Ct;
  m_PlacedTransformed = false;
  m_PlacedWScale = 1.0;
  if (ct.pinnedVertsNB < 2) {
    // "AreaUV" as RecordSRT would read it is the one Setup read, when it read one.
    ct.RecordSRT(start, m_HasWanted ? 0.0 : m_Wanted);
    const auto& corners = m_Kept->shape.corners;
    m_PlacedTransformed = ct.TransformSRT(
      uvw, [&corners, &uvw] { return AreaUVOf(corners, uvw); }, !m_HasWanted && !m_KeepMetric,
      m_Sym != CDataSym::SYMTYPE_SELF && !ct.HasAbsOrientation(), ct.pinnedVertsNB == 0, m_PlacedWScale);
  }
  m_PlacedUVs.resize(n);
  for (std::uint32_t v = 0; v < n; ++v)
    m_PlacedUVs[v] = CVector2(uvw[v].x, uvw[v].y);
  m_Placed = true;
  // Finish reads neither the manager nor the start any more: freed here, not on the task's thread.
  std::vector<double>().swap(m_Ct.targets);
  std::vector<double>().swap(m_Ct.pinWeights);
  m_StartX = CFVector();
}

void CIsomapRun::WritePlaced()
{
  CSubMesh& island = m_Island;
  const CFVector& x = m_Kept->x;
  CMultiMeshUV& mesh = island.GetMeshUV();
  // The stamps step as the write-back's and then the placement's writes step them.
  CTaskOptimize::CUVWrites mixes(mesh), placements(mesh);
  for (std::uint32_t v = 0; v < m_n; ++v) {
    CVertexUV& vertex = island.GetVert(v);
    const CVector3 old = vertex.GetUVW();
    CVector3 value;
    bool written = MixedUV(old, CVector3(x[2 * v], x[2 * v + 1], 0.0), m_WriteMix, value);
    if (written)
      mixes.Note(vertex.GetID());
    if (m_PlacedTransformed) {
      const CVector3 placed(m_PlacedUVs[v].x, m_PlacedUVs[v].y, m_PlacedWScale * value.z);
      if (!(placed == value)) {
        value = placed;
        written = true;
        placements.Note(vertex.GetID());
      }
    }
    if (written)
      vertex.SetUVWNoVersionIncrement(value.x, value.y, value.z);
  }
  mixes.Flush();
  placements.Flush();
}

void CIsomapRun::Finish()
{
  if (m_Placed) {
    WritePlaced();
    return;
  }
  CSubMesh& island = m_Island;
  CFVector& x = m_Kept->x;
  const std::uint32_t n = m_n;
  // The keeper lets border parts that start closer than the room space cross (a slit's lips
  // pressed together by the unfold's barrier relax): a border that came to cross itself goes back
  // to its start, or to the start's relax where the start is far from its lengths.
  if (m_KeepUncrossed && (!m_CrossTested || m_Crossed))
    CTaskOptimize::UncrossedFromStart(island, m_StartX, x);

  // --- write-back and placement
  CCtMan& ct = m_Ct;
  const bool restorePlacement = ct.pinnedVertsNB < 2;
  if (restorePlacement && m_UVs)
    m_UVs->PutAll(island);
  if (restorePlacement && m_AreaFromWalk && m_Sym != CDataSym::SYMTYPE_SELF && ct.targets.size() == m_N)
    ct.RecordSRT(ct.targets, m_HasWanted ? 0.0 : m_Wanted); // the records' UVs and "AreaUV" as Setup read them
  else if (restorePlacement)
    ct.RecordSRT(island);
  const double writeMix = m_WriteMix;
  if (m_UVs) {
    m_UVs->WriteBack(island, x, writeMix);
  } else {
    CTaskOptimize::CUVWrites writes(island.GetMeshUV());
    for (std::uint32_t v = 0; v < n; ++v) {
      CVertexUV& vertex = island.GetVert(v);
      if (!vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV))
        writes.Mix(vertex, CVector3(x[2 * v], x[2 * v + 1], 0.0), writeMix);
    }
  }
  if (restorePlacement)
    ct.ApplySRT(island, !m_HasWanted && !m_KeepMetric, m_Sym != CDataSym::SYMTYPE_SELF && !ct.HasAbsOrientation(),
                ct.pinnedVertsNB == 0);
  if (m_Sym == CDataSym::SYMTYPE_SELF || m_Sym == CDataSym::SYMTYPE_OTHER)
    CDataSym::ApplySymmetry(island.GetRealSubMesh());
}

}

bool CTaskOptimize::UncrossedFromStart(const CSubMesh& island, const CFVector& start, CFVector& x)
{
  const std::uint32_t n = island.GetVertsNB();
  if (n < 3 || start.Size() < 2 * std::size_t(n) || x.Size() < 2 * std::size_t(n))
    return false;
  // A start near its lengths is what the optimise is after already: the whole relax would spend
  // its steps (0.7-2.4 s on a 10k-vertex island) for a few thousandths of L2.
  if (!(CIsomap::L2Stretch(island, start) <= NInjectiveRelax::kBijectiveStretch))
    return NInjectiveRelax::KeepBorderUncrossed(island, start, x);
  if (!NInjectiveRelax::KeepBorderUncrossedRelaxes(CIsomap::TriCorners(island), NBijectiveKeeper::BorderLoops(island),
                                                   n, start, x))
    return false;
  const double areaX = CIsomap::ComputeArea(island, x), areaStart = CIsomap::ComputeArea(island, start);
  if (!(areaX > 0.0) || !(areaStart > 0.0))
    return false;
  const double scale = std::sqrt(areaX / areaStart);
  for (std::size_t k = 0; k < 2 * std::size_t(n); ++k)
    x[k] = start[k] * scale;
  return true;
}

double CTaskOptimize::DoIsomap(CProgress& progress, CTalvoUV& library, CSubMesh& island, CTaskOptimizeParams params,
                               std::vector<CIsomap::CGeoTri2>& frames, CSolveCache* cache, double keptMetric)
{
  if (keptMetric <= 0.0 && params.Enabled("KeepMetric"))
    keptMetric = KeptMetric(island.GetMeshUV());
  CSolveCache::CData* data = nullptr;
  if (cache) {
    if (!cache->m_Data)
      cache->m_Data = std::make_unique<CSolveCache::CData>();
    data = cache->m_Data.get();
  }
  CIsomapRun run(island, params, frames, data, keptMetric);
  if (!run.Setup())
    return run.Result();
  run.Iterate(&progress, &library);
  run.Finish();
  return run.Result();
}

void CTaskOptimize::PrepareIsomap(CSubMesh& island, CTaskOptimizeParams params, std::vector<CIsomap::CGeoTri2>& frames,
                                  CSolveCache& cache)
{
  // A holed island relaxed through a filled copy builds that copy at every call: nothing to keep.
  if (params.Enabled("FillHoles") && island.GetStartFrontierEdgeSubIDs().size() >= 2)
    return;
  if (!cache.m_Data)
    cache.m_Data = std::make_unique<CSolveCache::CData>();
  CIsomapRun run(island, params, frames, cache.m_Data.get(),
                 params.Enabled("KeepMetric") ? KeptMetric(island.GetMeshUV()) : 1.0);
  if (run.Setup()) {
    run.Prepare();
    // One step on the cache's own arrays, none written back: the first step of the drag then
    // finds every work array made and its memory mapped (on 100k triangles a quarter of a step).
    run.Iterate(nullptr, nullptr, 1);
  }
}

// ---------------------------------------------------------------- the task

namespace {

CTaskOptimizeParams ValidatedOptimize(const CRef& params)
{
  return params ? CTaskOptimizeParams(*params) : CTaskOptimizeParams(VP_ADDDEFAULT);
}

}

CTaskOptimize::CTaskOptimize(const CRef& params)
  : CTask(TASKDATA_COORDS, TN_OPTIMIZE, true), m_params(ValidatedOptimize(params))
{
}

CTaskOptimize::CTaskOptimize(const CTaskOptimize& other) = default;

CTaskOptimize::~CTaskOptimize() = default;

CVal* CTaskOptimize::Clone() const
{
  auto* clone = new CTaskOptimize(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

void CTaskOptimize::Do(CTalvoUV& library)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  if (const std::optional<std::vector<unsigned int>> ids = RecordedIslandIDs(library.GetMultiMesh()))
    StoreUndoCoordinates(library, &*ids);
  else
    CTask::Do(library);
  SetOutput(CRef(VT_TABLE, VP_NONE));
  RunPasses(library, m_params.Ref("BrushStroke"));
  CTask::EndDo(library);
}

void CTaskOptimize::Update(CTalvoUV& library, CRef brushes)
{
  const NHeap::CFreedPagesBack pagesBack(kKeptFreeBytes);
  RunPasses(library, brushes);
  CTask::EndDo(library);
}

void CTaskOptimize::RunPasses(CTalvoUV& library, const CRef& stroke)
{
  NTaskMarks::RunPasses(m_params.Enabled("ProcessUsingBrushes"), stroke,
                        [&](const CBrush& brush) { Task(library, brush); });
}

namespace {

// One island set up for the pool, its iterations still to run.
struct CPendingRun
{
  std::unique_ptr<CIsomapRun> run;
  std::vector<CIsomap::CGeoTri2> frames;
  unsigned int k = 0;
  bool active = false;
};
using CRunBatch = std::vector<std::unique_ptr<CPendingRun>>;

// Iterates a batch's islands on the pool, largest first so that the long ones start early.
struct CIterateBatch
{
  CRunBatch* batch;
  void operator()() const
  {
    std::vector<CPendingRun*> order;
    for (auto& item : *batch)
      if (item->active)
        order.push_back(item.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const CPendingRun* a, const CPendingRun* b) { return a->run->TrisNB() > b->run->TrisNB(); });
    NParallel::ForEach(order.size(), [&](std::size_t j) {
      order[j]->run->Iterate(nullptr, nullptr);
      order[j]->run->AfterIterate();
      ReturnFreedMemory(order[j]->run->TrisNB());
    });
  }
  // A large island's solver freed its factors in this worker's arena, where only this worker could
  // reuse them: the islands iterating beside it would raise the peak instead.
  static void ReturnFreedMemory(std::size_t trisNB)
  {
    if (trisNB >= kTrimTris)
      NHeap::ReturnFreed();
  }
};

// The triangles a pass lets iterate at once: the budget, lowered so that the islands in flight take
// at most half of the machine's memory. Not of what is free as the pass starts: that changes from
// run to run, and with it the batches.
std::size_t TrisInFlightBeside(std::size_t machineBytes)
{
  return std::max<std::size_t>(1, std::min(g_TrisInFlight, machineBytes / 2 / kFlightBytesPerTri));
}

// A batch whose iterations run; it waits for its job before its runs go (also on an exception).
struct CFlight
{
  CRunBatch batch;
  std::size_t tris = 0;
  std::unique_ptr<NParallel::CAsync<CIterateBatch>> job;
  ~CFlight() { job.reset(); }
};

// The whole islands of one pass. They run their iterations together on the pool: each is set up
// and written back here, in island order, and iterates over its own plain arrays only. While one
// batch iterates, the next is set up; a long island's batch goes as soon as it is set up. A
// symmetric island (its write-back mirrors UVs), one whose holes are filled on a copy, or a run
// with the test hook goes alone through Isomap, after every island set up before it was written
// back.
class CIslandsPass
{
public:
  CIslandsPass(CTalvoUV& library, const CTaskOptimizeParams& params, std::vector<unsigned int> ids)
    : m_Library(library), m_Mesh(library.GetMultiMesh()), m_Progress(library.GetVars().GetRootProgress()),
      m_Params(params), m_RunParams(params), m_IDs(std::move(ids)), m_N(unsigned(m_IDs.size())),
      m_Together(!g_IterationHook), m_JustCut(params.Enabled("ProcessJustCut")),
      m_DisplayLevel(params.Exists("DisplayLevel") ? params.GetInt("DisplayLevel") : 0),
      m_TrisInFlight(TrisInFlightBeside(NHeap::PhysicalBytes())),
      m_KeptMetric(params.Enabled("KeepMetric") ? CTaskOptimize::KeptMetric(m_Mesh) : 1.0)
  {
  }
  // The islands whose solve left NaN coordinates, replaced by their 3D positions, are appended to
  // repaired, in the order they were written back.
  void Run(std::vector<int>& repaired);

private:
  CSubMesh& Island(unsigned int k) const { return m_Mesh.GetSubMesh(m_IDs[k]); }
  // The island was written back: NaN coordinates replaced, its marks gone and the display told.
  void FinishIsland(CSubMesh& island);
  // The island's part of the progress done; whether a stop was asked.
  void Done(unsigned int k);
  // Each island of the batch, its iterations ended, written back in island order.
  void FinishBatch(CRunBatch& batch);
  // Starts the pending batch, then writes back the oldest batches while more triangles than the
  // budget are in flight (all of them with `all`), in island order.
  void Launch(bool all);
  // Every island set up so far iterated and written back.
  void Drain() { Launch(true); }
  // The island set up and queued for the pool, or, when symmetric, run alone once the islands
  // set up before it were written back (its own set-up read only its own island).
  // keepsUV: a vertex of the island keeps its UV; marked: one is pinned or keeps its UV.
  void Pool(unsigned int k, bool keepsUV, bool marked);
  // The island through Isomap, once the islands set up before it were written back.
  void Alone(unsigned int k);

  CTalvoUV& m_Library;
  CMultiMeshUV& m_Mesh;
  CProgress& m_Progress;
  const CTaskOptimizeParams& m_Params;
  // The table every island's run reads, validated once for the pass.
  const CTaskOptimizeParams m_RunParams;
  const std::vector<unsigned int> m_IDs;
  const unsigned int m_N;
  const bool m_Together, m_JustCut;
  const int m_DisplayLevel;
  const std::size_t m_TrisInFlight;
  // One scale for every island the pass keeps at its metric, taken before any moves.
  const double m_KeptMetric;
  std::vector<int>* m_Repaired = nullptr;
  // Batches whose iterations run, oldest first.
  std::deque<std::unique_ptr<CFlight>> m_Flights;
  CRunBatch m_Pending;
  std::size_t m_PendingTris = 0, m_FlyingTris = 0;
  bool m_Stopped = false;
};

// CSubMesh::IsFlat, and for a flat island whether a vertex keeps its UV and whether one is pinned
// or keeps its UV, in one walk.
bool FlatKeepingUVs(const CSubMesh& island, bool& keepsUV, bool& marked)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  keepsUV = false;
  marked = false;
  for (const unsigned int id : island.GetVertSubIDToGlobID()) {
    const CVertexUV& vertex = mesh.GetVert(id);
    if (!(vertex.z() == 0.0))
      return false;
    keepsUV = keepsUV || vertex.HasProperty(CVertexUV::PROPERTY_KEEP_UV);
    marked = marked || vertex.HasProperty(CVertexUV::PROPERTY_PINNED);
  }
  marked = marked || keepsUV;
  return true;
}

void CIslandsPass::Run(std::vector<int>& repaired)
{
  m_Repaired = &repaired;
  for (unsigned int k = 0; k < m_N && !m_Stopped; ++k) {
    CSubMesh& island = Island(k);
    if (m_JustCut && !island.HasProperty(CSubMesh::PROPERTY_CUT_WELDED))
      continue;
    bool keepsUV = false, marked = false;
    if (!FlatKeepingUVs(island, keepsUV, marked))
      continue;
    const bool filled = m_Params.Enabled("FillHoles") && island.GetStartFrontierEdgeSubIDs().size() >= 2;
    if (m_Together && !filled)
      Pool(k, keepsUV, marked);
    else
      Alone(k);
  }
  Drain();
}

void CIslandsPass::FinishIsland(CSubMesh& island)
{
  if (island.UVWHasNAN()) {
    island.Copy3DToUV();
    m_Repaired->push_back(int(island.GetID()));
  }
  NTaskMarks::IslandDone(m_Library, island, m_DisplayLevel);
}

void CIslandsPass::Done(unsigned int k)
{
  m_Progress = double(k + 1) / m_N;
  m_Stopped = m_Library.StopAsked();
}

void CIslandsPass::FinishBatch(CRunBatch& batch)
{
  for (auto& item : batch) {
    CSubMesh& island = Island(item->k);
    if (item->active)
      item->run->Finish();
    item->run.reset();
    FinishIsland(island);
    m_Progress = double(item->k + 1) / m_N;
  }
  batch.clear();
}

void CIslandsPass::Launch(bool all)
{
  if (!m_Pending.empty() && !m_Stopped) {
    auto flight = std::make_unique<CFlight>();
    flight->batch = std::move(m_Pending);
    flight->tris = m_PendingTris;
    flight->job = std::make_unique<NParallel::CAsync<CIterateBatch>>(CIterateBatch{&flight->batch});
    m_FlyingTris += m_PendingTris;
    m_Flights.push_back(std::move(flight));
  }
  m_Pending.clear();
  m_PendingTris = 0;
  while (!m_Flights.empty() && (all || m_FlyingTris > m_TrisInFlight)) {
    std::unique_ptr<CFlight> oldest = std::move(m_Flights.front());
    m_Flights.pop_front();
    m_FlyingTris -= oldest->tris;
    oldest->job->Wait();
    oldest->job.reset();
    FinishBatch(oldest->batch);
    m_Stopped = m_Stopped || m_Library.StopAsked();
  }
}

void CIslandsPass::Pool(unsigned int k, bool keepsUV, bool marked)
{
  CSubMesh& island = Island(k);
  auto item = std::make_unique<CPendingRun>();
  item->k = k;
  item->run = std::make_unique<CIsomapRun>(island, m_RunParams, item->frames, nullptr, m_KeptMetric);
  if (!keepsUV)
    item->run->AllowPlacedWriteBack();
  item->run->SeeMarks(marked);
  item->active = item->run->Setup();
  const CDataSym::SYMTYPES sym = item->run->Symmetry();
  if (sym != CDataSym::SYMTYPE_SELF && sym != CDataSym::SYMTYPE_OTHER) {
    m_PendingTris += island.GetTrisNB();
    m_Pending.push_back(std::move(item));
    if (m_PendingTris >= std::max<std::size_t>(1, m_TrisInFlight / kBatchesInFlight) ||
        island.GetTrisNB() >= g_LongRunTris)
      Launch(false);
    return;
  }
  Drain();
  if (m_Stopped)
    return;
  if (item->active) {
    item->run->Iterate(&m_Progress.SendChild(1.0 / m_N), &m_Library);
    item->run->Finish();
  }
  FinishIsland(island);
  Done(k);
}

void CIslandsPass::Alone(unsigned int k)
{
  Drain();
  if (m_Stopped)
    return;
  CSubMesh& island = Island(k);
  std::vector<CIsomap::CGeoTri2> frames;
  CTaskOptimize::Isomap(m_Progress.SendChild(1.0 / m_N), m_Library, island, CTaskOptimizeParams(m_Params), frames,
                        nullptr, m_KeptMetric);
  FinishIsland(island);
  Done(k);
}

}

void CTaskOptimize::Task(CTalvoUV& library, const CBrush& brush)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  library.GetVars().GetRootProgress() = 0.0;
  const int displayLevel = m_params.Exists("DisplayLevel") ? m_params.GetInt("DisplayLevel") : 0;

  // Every temporary mark and the patch table go on every exit, exceptions included.
  NTaskMarks::CMarkGuard marks(mesh);
  std::unordered_set<unsigned int> tris;
  NTaskMarks::MarkFrame(library, m_params, *GetOutput(), brush, marks, tris);

  if (displayLevel > 0)
    library.SendData("Mesh", library.GetRef("Mesh"));
  mesh.Set("DataSym").Update();

  std::vector<int> repaired;
  if (tris.empty() && !m_params.Enabled("ProcessUsingBrushes"))
    CIslandsPass(library, m_params, IslandIDs(mesh)).Run(repaired);
  else if (!tris.empty())
    OptimizePatches(library, brush, marks, tris, repaired);
  marks.Release();
  NTaskMarks::ReportFailures(*this, repaired, "OptimizeFailedIslandIDs");
}

double CTaskOptimize::KeptMetric(const CMultiMeshUV& mesh)
{
  double areaUV = 0.0, area3D = 0.0;
  for (unsigned int id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    const double uv = island.GetDouble("AreaUV"), xyz = island.GetDouble("Area3D");
    if (uv > 0.0 && xyz > 0.0 && island.IsFlat()) {
      areaUV += uv;
      area3D += xyz;
    }
  }
  const double metric = area3D > 0.0 ? std::sqrt(areaUV / area3D) : 1.0;
  return std::isfinite(metric) && metric > 0.0 ? metric : 1.0;
}

std::vector<unsigned int> CTaskOptimize::IslandIDs(const CMultiMeshUV& mesh) const
{
  return NTaskMarks::ParamIslandIDs(mesh, m_params);
}

std::optional<std::vector<unsigned int>> CTaskOptimize::RecordedIslandIDs(const CMultiMeshUV& mesh) const
{
  // Brushes and selections reach into islands by their triangles, and a mirror writes its twin.
  if (m_params.Enabled("ProcessUsingBrushes") ||
      (m_params.Enabled("ProcessSelection") && m_params.GetString("PrimType") != "Island") ||
      mesh.GetBool("SymPlane.Enabled"))
    return std::nullopt;
  std::vector<unsigned int> ids = IslandIDs(mesh);
  if (m_params.Enabled("ProcessJustCut"))
    std::erase_if(ids, [&](unsigned int id) { return !mesh.GetSubMesh(id).HasProperty(CSubMesh::PROPERTY_CUT_WELDED); });
  return ids;
}

void CTaskOptimize::OptimizePatches(CTalvoUV& library, const CBrush& brush, NTaskMarks::CMarkGuard& marks,
                                    const std::unordered_set<unsigned int>& tris, std::vector<int>& repaired)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  CProgress& progress = library.GetVars().GetRootProgress();
  const int displayLevel = m_params.Exists("DisplayLevel") ? m_params.GetInt("DisplayLevel") : 0;
  const double keptMetric = m_params.Enabled("KeepMetric") ? KeptMetric(mesh) : 1.0;
  marks.SetPatches(mesh.SubMeshsFromTriProps(mesh.SelectPolygonsByTris(tris)));
  const NTaskMarks::CPatchMaps maps(mesh, m_params);
  CRef patches = marks.Patches();
  const auto n = unsigned(patches->GetTable().Size());
  for (unsigned int k = 0; k < n; ++k) {
    CRef patchRef = patches->GetTable().GetAt(k);
    auto& patch = dynamic_cast<CSubMesh&>(*patchRef);
    if (patch.IsFlat()) {
      maps.CopyTo(patch);
      CTaskOptimizeParams params(m_params);
      const double pressure = brush.GetPressure();
      params.Add("Mix", CRef(params.Exists("Mix") ? params.GetDouble("Mix") * pressure : pressure));
      std::vector<CIsomap::CGeoTri2> frames;
      Isomap(progress.SendChild(1.0 / n), library, patch, params, frames, nullptr, keptMetric);
      CSubMesh& island = patch.GetRealSubMesh();
      if (patch.UVWHasNAN()) {
        patch.Copy3DToUV();
        repaired.push_back(int(island.GetID()));
      }
      NTaskMarks::IslandDone(library, island, displayLevel);
    }
    progress = double(k + 1) / n;
    if (library.StopAsked())
      break;
  }
}

}
