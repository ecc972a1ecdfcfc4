#include "lib/flatten/NSparseDirect.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CCholmodFactor.h"
#include "lib/flatten/CSupernodalNumeric.h"
#include "lib/flatten/NSparseDirectDetail.h"

#include <cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstring>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <new>
#include <vector>

namespace NJIX::NSparseDirect {

using namespace Detail;

namespace {

// A system given by its lower triangle, split into its leading block A (its own compressed
// columns: in each column of the whole, the rows of A come first, rows being ascending), the
// border B (dense, A's rows by the border's columns, column after column) and C (dense, k × k).
struct CBorderedParts
{
  int nA = 0;
  int k = 0;
  std::vector<int> colStart, rowIndex;
  std::vector<double> values;
  // Per border column, its entries in A's rows (a border row couples to a few of them).
  std::vector<std::vector<std::pair<int, double>>> B;
  std::vector<double> C;

  CCompressedView Leading() const
  {
    CCompressedView view;
    view.n = nA;
    view.colStart = colStart.data();
    view.rowIndex = rowIndex.data();
    view.values = values.data();
    return view;
  }
  // A's copy serves its factorisation only: the solves after it need the border alone.
  void FreeLeading()
  {
    colStart = {};
    rowIndex = {};
    values = {};
  }
};

// Columns per thread below which the split stays on the calling thread, and the leading rows
// below which the border's forward solves do.
constexpr size_t kMinSplitColumns = 16384;

// Where A's rows end in each of lower's first nA columns (rows ascend in each column: A's come
// first).
std::vector<int> LeadingEnds(const CCompressedView& lower, int nA)
{
  const auto columns = size_t(nA);
  std::vector<int> ends(columns);
  NParallel::For(columns, kMinSplitColumns, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j)
      ends[j] = int(std::lower_bound(lower.rowIndex + lower.colStart[j], lower.rowIndex + lower.colStart[j + 1], nA) -
                    lower.rowIndex);
  });
  return ends;
}

// The border of lower (B and C) with A's size, A itself left out.
CBorderedParts BorderOf(const CCompressedView& lower, int leading, const std::vector<int>& ends)
{
  CBorderedParts parts;
  parts.nA = std::clamp(leading, 0, lower.n);
  parts.k = lower.n - parts.nA;
  const auto nA = size_t(parts.nA), k = size_t(parts.k);
  parts.B.resize(k);
  parts.C.assign(k * k, 0.0);
  for (size_t j = 0; j < nA; ++j)
    for (int p = ends[j]; p < lower.colStart[j + 1]; ++p)
      parts.B[size_t(lower.rowIndex[p]) - nA].emplace_back(int(j), lower.values[p]);
  for (size_t j = nA; j < size_t(lower.n); ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const size_t i = size_t(lower.rowIndex[p]) - nA, c = j - nA;
      parts.C[i + k * c] = lower.values[p];
      parts.C[c + k * i] = lower.values[p];
    }
  return parts;
}

CBorderedParts SplitBordered(const CCompressedView& lower, int leading, const std::vector<int>& split)
{
  CBorderedParts parts = BorderOf(lower, leading, split);
  const auto nA = size_t(parts.nA);
  parts.colStart.assign(nA + 1, 0);
  for (size_t j = 0; j < nA; ++j)
    parts.colStart[j + 1] = split[j] - lower.colStart[j];
  std::partial_sum(parts.colStart.begin(), parts.colStart.end(), parts.colStart.begin());
  parts.rowIndex.resize(size_t(parts.colStart[nA]));
  parts.values.resize(size_t(parts.colStart[nA]));
  NParallel::For(nA, kMinSplitColumns, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      std::copy(lower.rowIndex + lower.colStart[j], lower.rowIndex + split[j], parts.rowIndex.begin() + parts.colStart[j]);
      std::copy(lower.values + lower.colStart[j], lower.values + split[j], parts.values.begin() + parts.colStart[j]);
    }
  });
  return parts;
}

// Whether A's part of lower (its rows ending at ends) has the pattern colStart, rowIndex (nA + 1
// starts).
bool LeadingHasPattern(const CCompressedView& lower, const std::vector<int>& ends, const std::vector<int>& colStart,
                       const std::vector<int>& rowIndex)
{
  const size_t nA = ends.size();
  if (colStart.size() != nA + 1 || rowIndex.size() != size_t(colStart[nA]))
    return false;
  std::atomic<bool> same{true};
  NParallel::For(nA, kMinSplitColumns, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end && same.load(std::memory_order_relaxed); ++j)
      if (ends[j] - lower.colStart[j] != colStart[j + 1] - colStart[j] ||
          !std::equal(lower.rowIndex + lower.colStart[j], lower.rowIndex + ends[j], rowIndex.begin() + colStart[j]))
        same = false;
  });
  return same;
}

// A's entries of lower moved within values (lower's) to the places of its packed pattern
// (colStart): column j's go from lower.colStart[j] to colStart[j], never later, so the columns
// move in order. The border's entries in A's columns are overwritten: BorderTail keeps them first.
void PackLeading(const CCompressedView& lower, const std::vector<int>& ends, const std::vector<int>& colStart,
                 double* values)
{
  for (size_t j = 0; j < ends.size(); ++j)
    if (colStart[j] != lower.colStart[j])
      std::memmove(values + colStart[j], values + lower.colStart[j], sizeof(double) * size_t(ends[j] - lower.colStart[j]));
}

// The values of the border's entries in A's columns, column after column.
std::vector<double> BorderTail(const CCompressedView& lower, const std::vector<int>& ends)
{
  std::vector<double> tail;
  for (size_t j = 0; j < ends.size(); ++j)
    tail.insert(tail.end(), lower.values + ends[j], lower.values + lower.colStart[j + 1]);
  return tail;
}

// PackLeading undone: the columns back in reverse order, then the border's entries from tail.
void UnpackLeading(const CCompressedView& lower, const std::vector<int>& ends, const std::vector<int>& colStart,
                   const std::vector<double>& tail, double* values)
{
  size_t left = tail.size();
  for (size_t j = ends.size(); j-- > 0;) {
    if (colStart[j] != lower.colStart[j])
      std::memmove(values + lower.colStart[j], values + colStart[j], sizeof(double) * size_t(ends[j] - lower.colStart[j]));
    const auto count = size_t(lower.colStart[j + 1] - ends[j]);
    left -= count;
    std::copy_n(tail.begin() + std::ptrdiff_t(left), count, values + ends[j]);
  }
}

// In place, the lower Cholesky factor of the dense symmetric k × k matrix S (column after column);
// false when S is not positive definite.
bool DenseCholesky(std::vector<double>& S, size_t k)
{
  for (size_t j = 0; j < k; ++j) {
    double d = S[j + k * j];
    for (size_t m = 0; m < j; ++m)
      d -= S[j + k * m] * S[j + k * m];
    if (!(d > 0.0))
      return false;
    d = std::sqrt(d);
    S[j + k * j] = d;
    for (size_t i = j + 1; i < k; ++i) {
      double v = S[i + k * j];
      for (size_t m = 0; m < j; ++m)
        v -= S[i + k * m] * S[j + k * m];
      S[i + k * j] = v / d;
    }
  }
  return true;
}

// z := S⁻¹ z with S's lower factor L (L Lᵀ z = z).
void DenseCholeskySolve(const std::vector<double>& L, size_t k, double* z)
{
  for (size_t j = 0; j < k; ++j) {
    z[j] /= L[j + k * j];
    for (size_t i = j + 1; i < k; ++i)
      z[i] -= L[i + k * j] * z[j];
  }
  for (size_t j = k; j-- > 0;) {
    for (size_t i = j + 1; i < k; ++i)
      z[j] -= L[i + k * j] * z[i];
    z[j] /= L[j + k * j];
  }
}

// L y = y over a supernodal LLᵀ factor for one right-hand side whose entries are zero outside the
// given rows (of the factor's order): only the supernodes the nonzeros reach are walked, the path
// from their supernodes to the root of the supernodal tree. superOf maps each row to its supernode.
void SupernodalForwardReach(const cholmod_factor& factor, const std::vector<int>& superOf,
                            const std::vector<int>& startRows, std::vector<char>& reached, double* y)
{
  const auto nsuper = std::ptrdiff_t(factor.nsuper);
  const int* super = static_cast<const int*>(factor.super);
  const int* pi = static_cast<const int*>(factor.pi);
  const int* px = static_cast<const int*>(factor.px);
  const int* rows = static_cast<const int*>(factor.s);
  const double* values = static_cast<const double*>(factor.x);
  reached.assign(size_t(nsuper), 0);
  std::ptrdiff_t from = nsuper;
  for (const int row : startRows) {
    reached[size_t(superOf[size_t(row)])] = 1;
    from = std::min<std::ptrdiff_t>(from, superOf[size_t(row)]);
  }
  for (std::ptrdiff_t s = from; s < nsuper; ++s) {
    if (reached[size_t(s)] == 0)
      continue;
    const int first = super[s], nscol = super[s + 1] - super[s], nsrow = pi[s + 1] - pi[s];
    const int* Ls = rows + pi[s];
    const double* Lx = values + px[s];
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const double known = y[first + c] /= column[c];
      for (int r = c + 1; r < nsrow; ++r)
        y[Ls[r]] -= column[r] * known;
    }
    // Parent supernode: the one holding the first row below the supernode's own columns.
    if (nsrow > nscol)
      reached[size_t(superOf[size_t(Ls[nscol])])] = 1;
  }
}

}

struct CBorderedCholesky::CImpl
{
  CCholesky leading;
  bool factorised = false; // leading holds a factor of A
  // The elimination of the border with the factor in use: the columns of W = L⁻¹ P B (P A Pᵀ =
  // L Lᵀ), each held by its nonzero rows of the factor's order (what its few entries reach), and
  // the lower factor of the Schur complement C − Wᵀ W.
  std::vector<std::vector<std::pair<int, double>>> W;
  std::vector<double> schur;

  // Whether A's part of lower (its rows ending at ends) has the pattern of leading's analysis.
  bool LeadingAnalysed(const CCompressedView& lower, const std::vector<int>& ends) const
  {
    const CCholesky::CImpl& held = *leading.m_Impl;
    return held.m_Factor != nullptr && LeadingHasPattern(lower, ends, held.m_ColStart, held.m_RowIndex);
  }

  // One of CHOLMOD's partial solves (CHOLMOD_P, CHOLMOD_L, CHOLMOD_Lt, CHOLMOD_Pt) of `columns`
  // right-hand sides in place.
  bool PartialSolve(int sys, double* y, size_t columns)
  {
    CCholesky::CImpl& impl = *leading.m_Impl;
    const size_t n = impl.m_Factor->n;
    cholmod_dense rhs{};
    rhs.nrow = n;
    rhs.ncol = columns;
    rhs.nzmax = n * columns;
    rhs.d = n;
    rhs.x = y;
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    if (!cholmod_solve2(sys, impl.m_Factor, &rhs, nullptr, &impl.m_X, nullptr, &impl.m_Y, &impl.m_E, &impl.m_Common))
      return false;
    std::copy_n(static_cast<const double*>(impl.m_X->x), n * columns, y);
    return true;
  }

  // W and the Schur factor from the parts' border and the held factor; false when the Schur
  // complement is not positive definite or a solve fails.
  bool EliminateBorder(const CBorderedParts& parts)
  {
    const auto nA = size_t(parts.nA), k = size_t(parts.k);
    schur = parts.C;
    W.assign(k, {});
    if (k == 0)
      return true;
    if (nA > 0 && !ForwardBorder(parts))
      return false;
    std::vector<double> column(nA, 0.0);
    for (size_t c = 0; c < k; ++c) {
      for (const auto& [i, w] : W[c])
        column[size_t(i)] = w;
      for (size_t r = c; r < k; ++r) {
        double dot = 0.0;
        for (const auto& [i, w] : W[r])
          dot += w * column[size_t(i)];
        schur[r + k * c] -= dot;
        schur[c + k * r] = schur[r + k * c];
      }
      for (const auto& [i, w] : W[c])
        column[size_t(i)] = 0.0;
    }
    return DenseCholesky(schur, k);
  }

  // W = L⁻¹ P B: on a supernodal factor each column walks only what its few rows reach;
  // otherwise CHOLMOD's partial solves of each column.
  bool ForwardBorder(const CBorderedParts& parts)
  {
    const cholmod_factor& factor = *leading.m_Impl->m_Factor;
    const auto nA = size_t(parts.nA), k = size_t(parts.k);
    const int* perm = static_cast<const int*>(factor.Perm);
    if (!factor.is_super || !factor.is_ll || factor.itype != CHOLMOD_INT || factor.xtype != CHOLMOD_REAL ||
        perm == nullptr) {
      std::vector<double> w(nA, 0.0);
      const auto keepColumn = [&](size_t c) {
        for (size_t i = 0; i < nA; ++i)
          if (w[i] != 0.0) {
            W[c].emplace_back(int(i), w[i]);
            w[i] = 0.0;
          }
      };
      for (size_t c = 0; c < k; ++c) {
        for (const auto& [row, value] : parts.B[c])
          w[size_t(row)] = value;
        if (!PartialSolve(CHOLMOD_P, w.data(), 1) || !PartialSolve(CHOLMOD_L, w.data(), 1))
          return false;
        keepColumn(c);
      }
      return true;
    }
    std::vector<int> placeOf(nA), superOf(nA);
    for (size_t i = 0; i < nA; ++i)
      placeOf[size_t(perm[i])] = int(i);
    const int* super = static_cast<const int*>(factor.super);
    for (size_t s = 0; s < factor.nsuper; ++s)
      for (int j = super[s]; j < super[s + 1]; ++j)
        superOf[size_t(j)] = int(s);
    // Each column by one thread, lane by lane, each lane on a work column of its own made here (a
    // worker's heap keeps what it frees); a small factor's columns on this thread.
    const size_t lanes = nA >= kMinSplitColumns ? std::min<size_t>(k, NParallel::Threads()) : 1;
    std::vector<std::vector<double>> columns(lanes, std::vector<double>(nA, 0.0));
    std::vector<std::vector<char>> reachedOf(lanes, std::vector<char>(factor.nsuper, 0));
    NParallel::ForEach(lanes, [&](size_t lane) {
      std::vector<double>& column = columns[lane];
      std::vector<char>& reached = reachedOf[lane];
      std::vector<int> startRows;
      for (size_t c = lane; c < k; c += lanes) {
        startRows.clear();
        for (const auto& [row, value] : parts.B[c]) {
          column[size_t(placeOf[size_t(row)])] = value;
          startRows.push_back(placeOf[size_t(row)]);
        }
        SupernodalForwardReach(factor, superOf, startRows, reached, column.data());
        // Only the reached supernodes' rows can hold entries.
        for (size_t s = 0; s < factor.nsuper; ++s)
          if (reached[s] != 0)
            for (int j = super[s]; j < super[s + 1]; ++j)
              if (column[size_t(j)] != 0.0) {
                W[c].emplace_back(j, column[size_t(j)]);
                column[size_t(j)] = 0.0;
              }
      }
    });
    return true;
  }

  // Whether the held factor is one the library's own kernel filled (a large one): its solves take
  // the planned sweeps on the worker threads instead of CHOLMOD's on this one.
  bool SweepsOwn() const { return leading.FactorisedByOwnKernel() && leading.PlainSweepsServe(); }

  // x = A⁻¹ b with the held factor.
  int SolveLeading(const double* b, double* x)
  {
    return SweepsOwn() ? leading.SolveFactorisedPlain(b, x, 1) : leading.SolveFactorised(b, x);
  }

  // x = M⁻¹ r, M the whole system with the held factor in A's place: the block elimination
  // (forward through L, the border's unknowns from the Schur complement, back through Lᵀ).
  int Apply(const CBorderedParts& parts, const double* r, double* x)
  {
    const auto nA = size_t(parts.nA), k = size_t(parts.k);
    std::copy_n(r, nA + k, x);
    // y: the leading unknowns in the factor's order between the halves.
    double* y = x;
    const bool own = nA > 0 && SweepsOwn();
    if (own) {
      try {
        halves.resize(nA);
      } catch (const std::bad_alloc&) {
        return kOutOfMemory;
      }
      y = halves.data();
      if (leading.ForwardPlain(x, y) != kSolved)
        return kFailed;
    } else if (nA > 0 && !(PartialSolve(CHOLMOD_P, x, 1) && PartialSolve(CHOLMOD_L, x, 1))) {
      return kFailed;
    }
    double* z = x + nA;
    for (size_t c = 0; c < k; ++c)
      for (const auto& [i, w] : W[c])
        z[c] -= w * y[size_t(i)];
    DenseCholeskySolve(schur, k, z);
    for (size_t c = 0; c < k; ++c)
      for (const auto& [i, w] : W[c])
        y[size_t(i)] -= w * z[c];
    if (own)
      return leading.BackwardOfForward(y, x, 1);
    if (nA > 0 && !(PartialSolve(CHOLMOD_Lt, x, 1) && PartialSolve(CHOLMOD_Pt, x, 1)))
      return kFailed;
    return kSolved;
  }
  std::vector<double> halves;
};

CBorderedCholesky::CBorderedCholesky() : m_Impl(std::make_unique<CImpl>()) {}

CBorderedCholesky::~CBorderedCholesky() = default;

CCholesky& CBorderedCholesky::Leading()
{
  return m_Impl->leading;
}

bool CBorderedCholesky::HoldsFactor() const
{
  return m_Impl->factorised;
}

void CBorderedCholesky::DropFactor()
{
  m_Impl->leading.DropFactor();
  m_Impl->leading.m_Impl->m_PlainWork = {};
  m_Impl->halves = {};
  m_Impl->factorised = false;
  m_Impl->W.clear();
  m_Impl->schur.clear();
}

int CBorderedCholesky::Solve(const CCompressedView& lower, int leading, const double* b, double* x)
{
  return SolveWith(lower, leading, b, x, nullptr);
}

int CBorderedCholesky::SolveInPlace(const CCompressedView& lower, double* values, int leading, const double* b,
                                    double* x)
{
  CCompressedView view = lower;
  view.values = values;
  return SolveWith(view, leading, b, x, values);
}

int CBorderedCholesky::SolveWith(const CCompressedView& lower, int leading, const double* b, double* x,
                                 double* work)
{
  CImpl& impl = *m_Impl;
  impl.factorised = false;
  const auto wholeByLU = [&] {
    CMirrored full;
    try {
      full = Mirror(lower);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return SolveUmfpack(full.View(), true, b, x);
  };
  // Without a border, A's factorisation and solve are those of a plain system, on A as given.
  if (leading >= lower.n && lower.n > 0) {
    try {
      const int code = impl.leading.FactoriseLower(lower);
      if (code != kSolved)
        return code;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    if (impl.leading.NotPosDef())
      return wholeByLU();
    impl.factorised = true;
    return impl.SolveLeading(b, x);
  }
  try {
    const std::vector<int> ends = LeadingEnds(lower, std::clamp(leading, 0, lower.n));
    // A's values packed in place where the analysis holds its pattern: no copy of A beside its
    // factor; the whole system is put back for the fallback.
    const bool inPlace = work != nullptr && !ends.empty() && impl.LeadingAnalysed(lower, ends);
    CBorderedParts parts = inPlace ? BorderOf(lower, leading, ends) : SplitBordered(lower, leading, ends);
    std::vector<double> tail;
    CCompressedView leadingView = parts.Leading();
    const CCholesky::CImpl& held = *impl.leading.m_Impl;
    if (inPlace) {
      tail = BorderTail(lower, ends);
      PackLeading(lower, ends, held.m_ColStart, work);
      leadingView = {parts.nA, held.m_ColStart.data(), held.m_RowIndex.data(), work};
    }
    const auto fallBack = [&] {
      if (inPlace)
        UnpackLeading(lower, ends, held.m_ColStart, tail, work);
      return wholeByLU();
    };
    if (parts.nA > 0) {
      const int code = impl.leading.FactoriseLower(leadingView);
      if (impl.leading.NotPosDef())
        return fallBack();
      if (code != kSolved)
        return code;
      impl.factorised = true;
      parts.FreeLeading();
    }
    if (!impl.EliminateBorder(parts))
      return fallBack();
    return impl.Apply(parts, b, x);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

int CBorderedCholesky::SolveNear(const CCompressedView& lower, int leading, const double* b, double* x,
                                 int maxIterations, double tolerance, int* iterations)
{
  return SolveNearWith(lower, leading, b, x, maxIterations, tolerance, iterations, nullptr);
}

int CBorderedCholesky::SolveNearInPlace(const CCompressedView& lower, double* values, int leading, const double* b,
                                        double* x, int maxIterations, double tolerance, int* iterations)
{
  CCompressedView view = lower;
  view.values = values;
  return SolveNearWith(view, leading, b, x, maxIterations, tolerance, iterations, values);
}

int CBorderedCholesky::SolveNearWith(const CCompressedView& lower, int leading, const double* b, double* x,
                                     int maxIterations, double tolerance, int* iterations, double* work)
{
  CImpl& impl = *m_Impl;
  if (iterations != nullptr)
    *iterations = 0;
  // The conjugate gradients read the whole system; each way to a factorisation leaves it unread
  // after, so that one may take its values as work space.
  const auto solve = [&] { return SolveWith(lower, leading, b, x, work); };
  if (!impl.factorised || maxIterations < 1)
    return solve();
  // Only A's pattern is compared with the held factor's: A itself is not copied.
  CBorderedParts parts;
  try {
    const std::vector<int> ends = LeadingEnds(lower, std::clamp(leading, 0, lower.n));
    if (!ends.empty() && !impl.LeadingAnalysed(lower, ends))
      return solve();
    parts = BorderOf(lower, leading, ends);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (!impl.EliminateBorder(parts))
    return solve();
  std::vector<double> y;
  int steps = 0;
  const auto precondition = [&](const double* r, double* z) { return impl.Apply(parts, r, z) == kSolved; };
  if (!NearSolve(lower, b, precondition, maxIterations, tolerance, y, steps))
    return solve();
  if (iterations != nullptr)
    *iterations = steps;
  std::copy(y.begin(), y.end(), x);
  return kSolved;
}

}
