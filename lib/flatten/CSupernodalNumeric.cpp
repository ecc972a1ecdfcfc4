#include "lib/flatten/CSupernodalNumeric.h"

#include "lib/core/NParallel.h"

#include <cholmod.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>

extern "C" {
// OpenBLAS's BLAS and LAPACK, the kernels under CHOLMOD too (pinned to one thread each call).
void dgemm_(const char* transA, const char* transB, const int* m, const int* n, const int* k, const double* alpha,
            const double* A, const int* lda, const double* B, const int* ldb, const double* beta, double* C,
            const int* ldc);
void dtrsm_(const char* side, const char* uplo, const char* transA, const char* diag, const int* m, const int* n,
            const double* alpha, const double* A, const int* lda, double* B, const int* ldb);
void dpotrf_(const char* uplo, const int* n, double* A, const int* lda, int* info);
void zgemm_(const char* transA, const char* transB, const int* m, const int* n, const int* k, const void* alpha,
            const void* A, const int* lda, const void* B, const int* ldb, const void* beta, void* C, const int* ldc);
void ztrsm_(const char* side, const char* uplo, const char* transA, const char* diag, const int* m, const int* n,
            const void* alpha, const void* A, const int* lda, void* B, const int* ldb);
void zpotrf_(const char* uplo, const int* n, void* A, const int* lda, int* info);
}

namespace NJIX {

namespace {

// A supernode's updates are cut into tiles of this many rows by this many columns: the same cut
// whoever runs a tile, so the same operations.
constexpr int kBlockRows = 128;
constexpr int kPanelCols = 128;
// Work (columns × rows² of a supernode and all below it) up to which a subtree is one thread's;
// the rest of the tree is split into blocks.
constexpr double kSubtreeShare = 1.0 / 64.0;
// A supernode of the top with more columns than this is factorised panel by panel on all threads
// (the root of a 200k-row mesh system has 700 to 900: 10 to 16 ms on one thread).
constexpr int kWideCols = 2 * kPanelCols;

int BlocksOf(int rows, int blockRows)
{
  return (rows + blockRows - 1) / blockRows;
}

// Products, solves and triangles up to this many multiplications run in plain loops: OpenBLAS takes a
// process-wide lock for the work buffer of every level-3 call, and for the many small updates
// low in the tree the threads then mostly wait for each other.
constexpr long kSmallWork = 16384;

// The pattern's entries are placed in up to kScatterBlocks blocks of columns, of at least
// kMinScatterEntries entries each (a barrier relax's Newton pattern of 150k entries, set up at
// every new contact, in 9 blocks).
constexpr std::size_t kScatterBlocks = 16;
constexpr std::size_t kMinScatterEntries = 16384;

using CZ = std::complex<double>;

// After a task of the scheduled runs queued more work (the queue grew from `queued` to `now`,
// with the lock held): the thread that ran it takes one task itself and wakes one waiting thread
// for each of the others. Waking them all for every few tasks costs more than small factors'
// updates on a busy machine: they come back to a queue emptied by the first ones awake.
void WakeFor(std::condition_variable& ready, std::size_t queued, std::size_t now)
{
  for (std::size_t k = queued + 1; k < now; ++k)
    ready.notify_one();
}

// The plain loops in the processor's wide registers where it has them: the same separate products
// and sums lane by lane (no fused multiply-add), so the same bits as without.
// Not under ThreadSanitizer: the clones' resolvers run while the program is relocated, before
// its runtime has started, and its instrumentation of them crashes the start.
#if defined(__SANITIZE_THREAD__)
#define TALVO_WIDE_REGISTERS
#else
#define TALVO_WIDE_REGISTERS __attribute__((target_clones("avx", "default")))
#endif

// C = A Bᵀ (A Bᴴ) for A (m × k) and B (n × k) of leading dimension ld; C is m × n, leading
// dimension m.
TALVO_WIDE_REGISTERS void Product(int m, int n, int k, const double* A, const double* B, int ld, double* C)
{
  if (long(m) * long(n) * long(k) > kSmallWork) {
    const double one = 1.0, zero = 0.0;
    dgemm_("N", "T", &m, &n, &k, &one, A, &ld, B, &ld, &zero, C, &m);
    return;
  }
  for (int j = 0; j < n; ++j) {
    double* c = C + std::size_t(j) * std::size_t(m);
    std::fill(c, c + m, 0.0);
    for (int p = 0; p < k; ++p) {
      const double b = B[j + std::size_t(p) * std::size_t(ld)];
      const double* a = A + std::size_t(p) * std::size_t(ld);
      for (int i = 0; i < m; ++i)
        c[i] += a[i] * b;
    }
  }
}

// The complex products are written out in parts: std::complex's own product checks for
// infinities and NaNs on every multiplication.
TALVO_WIDE_REGISTERS void Product(int m, int n, int k, const CZ* A, const CZ* B, int ld, CZ* C)
{
  if (long(m) * long(n) * long(k) > kSmallWork) {
    const CZ one = 1.0, zero = 0.0;
    zgemm_("N", "C", &m, &n, &k, &one, A, &ld, B, &ld, &zero, C, &m);
    return;
  }
  for (int j = 0; j < n; ++j) {
    auto* c = reinterpret_cast<double*>(C + std::size_t(j) * std::size_t(m));
    std::fill(c, c + 2 * m, 0.0);
    for (int p = 0; p < k; ++p) {
      const CZ b = B[j + std::size_t(p) * std::size_t(ld)];
      const double br = b.real(), bi = b.imag();
      const auto* a = reinterpret_cast<const double*>(A + std::size_t(p) * std::size_t(ld));
      for (int i = 0; i < m; ++i) {
        c[2 * i] += a[2 * i] * br + a[2 * i + 1] * bi;
        c[2 * i + 1] += a[2 * i + 1] * br - a[2 * i] * bi;
      }
    }
  }
}

// X L11ᵀ = X (X L11ᴴ = X) in place for the m × n block X (leading dimension ld) and the lower
// triangle L11 (n × n, the same leading dimension, a real diagonal).
TALVO_WIDE_REGISTERS void SolveRight(int m, int n, const double* L, double* X, int ld)
{
  if (long(m) * long(n) * long(n) > 2 * kSmallWork) {
    const double one = 1.0;
    dtrsm_("R", "L", "T", "N", &m, &n, &one, L, &ld, X, &ld);
    return;
  }
  for (int j = 0; j < n; ++j) {
    double* x = X + std::size_t(j) * std::size_t(ld);
    for (int p = 0; p < j; ++p) {
      const double l = L[j + std::size_t(p) * std::size_t(ld)];
      const double* y = X + std::size_t(p) * std::size_t(ld);
      for (int i = 0; i < m; ++i)
        x[i] -= y[i] * l;
    }
    const double d = L[j + std::size_t(j) * std::size_t(ld)];
    for (int i = 0; i < m; ++i)
      x[i] /= d;
  }
}

TALVO_WIDE_REGISTERS void SolveRight(int m, int n, const CZ* L, CZ* X, int ld)
{
  if (long(m) * long(n) * long(n) > 2 * kSmallWork) {
    const CZ one = 1.0;
    ztrsm_("R", "L", "C", "N", &m, &n, &one, L, &ld, X, &ld);
    return;
  }
  for (int j = 0; j < n; ++j) {
    auto* x = reinterpret_cast<double*>(X + std::size_t(j) * std::size_t(ld));
    for (int p = 0; p < j; ++p) {
      const CZ l = L[j + std::size_t(p) * std::size_t(ld)];
      const double lr = l.real(), li = l.imag();
      const auto* y = reinterpret_cast<const double*>(X + std::size_t(p) * std::size_t(ld));
      for (int i = 0; i < m; ++i) {
        x[2 * i] -= y[2 * i] * lr + y[2 * i + 1] * li;
        x[2 * i + 1] -= y[2 * i + 1] * lr - y[2 * i] * li;
      }
    }
    const double d = L[j + std::size_t(j) * std::size_t(ld)].real();
    for (int i = 0; i < 2 * m; ++i)
      x[i] /= d;
  }
}

// The lower triangle L of the n × n block A = L Lᵀ (L Lᴴ) in place (leading dimension ld); false
// at a pivot that is not positive or not a number, as LAPACK's.
TALVO_WIDE_REGISTERS bool Cholesky(int n, double* L, int ld)
{
  if (long(n) * long(n) * long(n) > 3 * kSmallWork) {
    int info = 0;
    dpotrf_("L", &n, L, &ld, &info);
    return info == 0;
  }
  for (int j = 0; j < n; ++j) {
    double* x = L + std::size_t(j) * std::size_t(ld);
    for (int p = 0; p < j; ++p) {
      const double* y = L + std::size_t(p) * std::size_t(ld);
      const double l = y[j];
      for (int i = j; i < n; ++i)
        x[i] -= y[i] * l;
    }
    if (!(x[j] > 0.0))
      return false;
    const double d = std::sqrt(x[j]);
    x[j] = d;
    for (int i = j + 1; i < n; ++i)
      x[i] /= d;
  }
  return true;
}

// Only the real part of a diagonal entry is read, and its imaginary part is left zero.
TALVO_WIDE_REGISTERS bool Cholesky(int n, CZ* L, int ld)
{
  if (long(n) * long(n) * long(n) > 3 * kSmallWork) {
    int info = 0;
    zpotrf_("L", &n, L, &ld, &info);
    return info == 0;
  }
  for (int j = 0; j < n; ++j) {
    auto* x = reinterpret_cast<double*>(L + std::size_t(j) * std::size_t(ld));
    double pivot = x[2 * j];
    for (int p = 0; p < j; ++p) {
      const auto* y = reinterpret_cast<const double*>(L + std::size_t(p) * std::size_t(ld));
      const double lr = y[2 * j], li = y[2 * j + 1];
      pivot -= lr * lr + li * li;
      for (int i = j + 1; i < n; ++i) {
        x[2 * i] -= y[2 * i] * lr + y[2 * i + 1] * li;
        x[2 * i + 1] -= y[2 * i + 1] * lr - y[2 * i] * li;
      }
    }
    if (!(pivot > 0.0))
      return false;
    const double d = std::sqrt(pivot);
    x[2 * j] = d;
    x[2 * j + 1] = 0.0;
    for (int i = 2 * (j + 1); i < 2 * n; ++i)
      x[i] /= d;
  }
  return true;
}

double Conjugate(double value)
{
  return value;
}

CZ Conjugate(const CZ& value)
{
  return std::conj(value);
}

}

// A tile's scratch, on the stack of whichever thread runs it: heap blocks taken on the workers
// would stay in their allocator arenas after the factorisation.
template <class T>
struct CSupernodalNumeric::CWork
{
  std::array<int, kBlockRows> places;         // one descendant's rows' places in the block
  std::array<T, kBlockRows * kPanelCols> panel; // one descendant's update of one tile
};

void CSupernodalNumeric::Clear()
{
  m_Prepared = false;
  m_Super = m_Pi = m_Px = m_Rows = nullptr;
  m_EntryStart.clear();
  m_Entries.clear();
  m_UpdateStart.clear();
  m_Updates.clear();
  m_Pieces.clear();
  m_Top.clear();
  m_TopParent.clear();
  m_TopChildrenNB.clear();
  m_PieceParent.clear();
  m_TileStart.clear();
  m_Tiles.clear();
  m_TopTasksNB = 0;
  m_SolvePlanned = false;
  m_BufferStart.clear();
  m_InsideEnd.clear();
  m_OutsideStart.clear();
  m_OutsidePlace.clear();
  m_TakeStart.clear();
  m_Takes.clear();
}

void CSupernodalNumeric::ViewFactor(const cholmod_factor& factor)
{
  m_Super = static_cast<const int*>(factor.super);
  m_Pi = static_cast<const int*>(factor.pi);
  m_Px = static_cast<const int*>(factor.px);
  m_Rows = static_cast<const int*>(factor.s);
}

bool CSupernodalNumeric::Prepare(const cholmod_factor& factor, const NSparseDirect::CCompressedView& pattern)
{
  Clear();
  if (!factor.is_super || factor.itype != CHOLMOD_INT || factor.Perm == nullptr || factor.nsuper < 1 ||
      int(factor.n) != pattern.n)
    return false;
  const auto nsuper = std::size_t(factor.nsuper);
  const int* px = static_cast<const int*>(factor.px);
  if (factor.xsize > std::size_t(std::numeric_limits<std::int32_t>::max()) || std::size_t(px[nsuper]) > factor.xsize)
    return false;
  m_N = pattern.n;
  m_NSuper = int(nsuper);
  ViewFactor(factor);
  m_XSize = std::size_t(px[nsuper]);
  if (!MakeScatter(factor, pattern)) {
    Clear();
    return false;
  }
  MakeUpdates();
  CutTree();
  m_Prepared = true;
  return true;
}

// Where each entry of the pattern lands: entry (i, j) with i ≥ j is entry (max, min) of the
// permuted matrix, a row of the supernode holding that column. Listed by that supernode, so that
// each supernode's values are placed by whoever factorises it, just before.
namespace {

// The pattern's columns in blocks of about equal entries, fixed by the pattern alone: the first
// column of each block, then the end.
std::vector<int> EqualEntryBlocks(const NSparseDirect::CCompressedView& pattern)
{
  const auto entries = std::size_t(pattern.colStart[pattern.n]);
  const std::size_t blocks = std::clamp<std::size_t>(entries / kMinScatterEntries, 1, kScatterBlocks);
  std::vector<int> blockStart(blocks + 1, pattern.n);
  blockStart[0] = 0;
  for (std::size_t b = 1, j = 0; b < blocks; ++b) {
    while (j < std::size_t(pattern.n) && std::size_t(pattern.colStart[j]) < b * entries / blocks)
      ++j;
    blockStart[b] = int(j);
  }
  return blockStart;
}

}

// Each matrix column's place in the factor's order, and each factor column's supernode.
void CSupernodalNumeric::OrderMaps(const cholmod_factor& factor, std::vector<int>& inverse,
                                   std::vector<int>& superOf) const
{
  const auto n = std::size_t(m_N);
  const int* perm = static_cast<const int*>(factor.Perm);
  inverse.resize(n);
  superOf.resize(n);
  NParallel::For(n, kMinScatterEntries, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      inverse[std::size_t(perm[k])] = int(k);
  });
  NParallel::For(std::size_t(m_NSuper), kMinScatterEntries / 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s)
      std::fill(superOf.begin() + m_Super[s], superOf.begin() + m_Super[s + 1], int(s));
  });
}

bool CSupernodalNumeric::MakeScatter(const cholmod_factor& factor, const NSparseDirect::CCompressedView& pattern)
{
  std::vector<int> inverse, superOf;
  OrderMaps(factor, inverse, superOf);
  const std::vector<int> blockStart = EqualEntryBlocks(pattern);
  const std::size_t blocks = blockStart.size() - 1;
  // Each lower entry of a block's columns: its place (row, col) in the permuted matrix and its
  // supernode.
  const auto forEachEntry = [&](std::size_t block, const auto& visit) {
    for (int j = blockStart[block]; j < blockStart[block + 1]; ++j)
      for (int p = pattern.colStart[j]; p < pattern.colStart[j + 1]; ++p) {
        const int i = pattern.rowIndex[p];
        if (i < j)
          continue;
        const int a = inverse[std::size_t(i)], b = inverse[std::size_t(j)];
        const int col = std::min(a, b);
        if (!visit(p, std::max(a, b), col, superOf[std::size_t(col)], a >= b))
          return false;
      }
    return true;
  };
  // Counted first by block, then listed straight into place, each supernode's entries in column
  // order whatever the blocks: no entry-sized scratch beside the list.
  const auto nsuper = std::size_t(m_NSuper);
  std::vector<int> place(blocks * nsuper, 0);
  NParallel::For(blocks, 1, [&](std::size_t from, std::size_t to) {
    for (std::size_t block = from; block < to; ++block) {
      int* count = place.data() + block * nsuper;
      forEachEntry(block, [&](int, int, int, int s, bool) {
        ++count[std::size_t(s)];
        return true;
      });
    }
  });
  m_EntryStart.assign(nsuper + 1, 0);
  for (std::size_t s = 0; s < nsuper; ++s) {
    int at = m_EntryStart[s];
    for (std::size_t block = 0; block < blocks; ++block)
      at += std::exchange(place[block * nsuper + s], at);
    m_EntryStart[s + 1] = at;
  }
  m_Entries.resize(std::size_t(m_EntryStart.back()));
  std::atomic<bool> held{true};
  NParallel::For(blocks, 1, [&](std::size_t from, std::size_t to) {
    for (std::size_t block = from; block < to && held.load(std::memory_order_relaxed); ++block) {
      int* fill = place.data() + block * nsuper;
      if (!forEachEntry(block, [&](int p, int row, int col, int supernode, bool below) {
            const auto s = std::size_t(supernode);
            const int* list = m_Rows + m_Pi[s];
            const int nsrow = m_Pi[s + 1] - m_Pi[s], nscol = m_Super[s + 1] - m_Super[s];
            // The supernode's own columns lead its rows (its dense triangle): no search there.
            const int at = row < m_Super[s + 1]
                             ? row - m_Super[s]
                             : int(std::lower_bound(list + nscol, list + nsrow, row) - list);
            // An entry outside the analysed structure: not the pattern the factor was analysed for.
            if (at == nsrow || list[at] != row)
              return false;
            const int to = m_Px[s] + at + (col - m_Super[s]) * nsrow;
            m_Entries[std::size_t(fill[s]++)] = {std::int32_t(p), below ? to : -2 - to};
            return true;
          }))
        held = false;
    }
  });
  return held;
}

// Each supernode's rows below its own columns, grouped by the supernode whose columns they are:
// the updates that supernode takes, listed by ascending descendant.
void CSupernodalNumeric::MakeUpdates()
{
  std::vector<int> superOf(static_cast<std::size_t>(m_N));
  for (int s = 0; s < m_NSuper; ++s)
    std::fill(superOf.begin() + m_Super[std::size_t(s)], superOf.begin() + m_Super[std::size_t(s) + 1], s);
  const auto forEachUpdate = [&](const auto& visit) {
    for (int d = 0; d < m_NSuper; ++d) {
      const auto k = std::size_t(d);
      const int* list = m_Rows + m_Pi[k];
      const int nsrow = m_Pi[k + 1] - m_Pi[k];
      for (int p = m_Super[k + 1] - m_Super[k]; p < nsrow;) {
        const int s = superOf[std::size_t(list[p])];
        const int end = m_Super[std::size_t(s) + 1];
        int q = p;
        while (q < nsrow && list[q] < end)
          ++q;
        visit(s, CUpdate{d, p, q});
        p = q;
      }
    }
  };
  m_UpdateStart.assign(std::size_t(m_NSuper) + 1, 0);
  forEachUpdate([&](int s, const CUpdate&) { ++m_UpdateStart[std::size_t(s) + 1]; });
  for (std::size_t s = 0; s < std::size_t(m_NSuper); ++s)
    m_UpdateStart[s + 1] += m_UpdateStart[s];
  m_Updates.resize(std::size_t(m_UpdateStart.back()));
  std::vector<int> fill(m_UpdateStart.begin(), m_UpdateStart.end() - 1);
  forEachUpdate([&](int s, const CUpdate& update) { m_Updates[std::size_t(fill[std::size_t(s)]++)] = update; });
}

// Subtrees of at most kSubtreeShare of the work each, taken whole by one thread; the supernodes
// above them (and any heavier leaf) go to the blocked walk. A supernode's parent always comes
// after it, so the walk in ascending order meets every descendant first; a subtree is a range
// of supernodes only when they are postordered, else everything is walked.
void CSupernodalNumeric::CutTree()
{
  const auto m = std::size_t(m_NSuper);
  std::vector<int> superOf(static_cast<std::size_t>(m_N));
  for (int s = 0; s < m_NSuper; ++s)
    std::fill(superOf.begin() + m_Super[std::size_t(s)], superOf.begin() + m_Super[std::size_t(s) + 1], s);
  std::vector<int> parent(m, -1), lowest(m), count(m, 1);
  std::iota(lowest.begin(), lowest.end(), 0);
  std::vector<double> work(m, 0.0);
  bool postordered = true;
  double total = 0.0;
  for (std::size_t s = 0; s < m; ++s) {
    const double cols = m_Super[s + 1] - m_Super[s], rows = m_Pi[s + 1] - m_Pi[s];
    work[s] += cols * rows * rows;
    total += cols * rows * rows;
    // Its children all came before it: its subtree is the range ending at it, or not a range.
    postordered = postordered && lowest[s] == int(s) - count[s] + 1;
    if (rows > cols) {
      const auto p = std::size_t(superOf[std::size_t(m_Rows[std::size_t(m_Pi[s] + int(cols))])]);
      parent[s] = int(p);
      work[p] += work[s];
      count[p] += count[s];
      lowest[p] = std::min(lowest[p], lowest[s]);
    }
  }
  m_Pieces.clear();
  m_Top.clear();
  if (!postordered) {
    for (int s = 0; s < m_NSuper; ++s)
      m_Top.push_back(s);
    MakeTopTasks(parent);
    return;
  }
  const double share = total * kSubtreeShare;
  std::vector<int> childStart(m + 1, 0), children(m);
  for (std::size_t s = 0; s < m; ++s)
    if (parent[s] >= 0)
      ++childStart[std::size_t(parent[s]) + 1];
  for (std::size_t s = 0; s < m; ++s)
    childStart[s + 1] += childStart[s];
  std::vector<int> fill(childStart.begin(), childStart.end() - 1);
  for (std::size_t s = 0; s < m; ++s)
    if (parent[s] >= 0)
      children[std::size_t(fill[std::size_t(parent[s])]++)] = int(s);
  std::vector<int> stack;
  for (std::size_t s = 0; s < m; ++s)
    if (parent[s] < 0)
      stack.push_back(int(s));
  while (!stack.empty()) {
    const auto s = std::size_t(stack.back());
    stack.pop_back();
    if (work[s] <= share) {
      m_Pieces.push_back({lowest[s], int(s) + 1, work[s]});
      continue;
    }
    m_Top.push_back(int(s));
    for (int c = childStart[s]; c < childStart[s + 1]; ++c)
      stack.push_back(children[std::size_t(c)]);
  }
  std::sort(m_Top.begin(), m_Top.end());
  std::sort(m_Pieces.begin(), m_Pieces.end(),
            [](const CPiece& a, const CPiece& b) { return a.work != b.work ? a.work > b.work : a.from < b.from; });
  MakeTopTasks(parent);
}

// The top's tree (a top supernode's parent is in the top: its work holds the child's) and each
// supernode's tiles, fixed by the structure alone.
void CSupernodalNumeric::MakeTopTasks(const std::vector<int>& parent)
{
  std::vector<int> place(std::size_t(m_NSuper), -1);
  for (std::size_t t = 0; t < m_Top.size(); ++t)
    place[std::size_t(m_Top[t])] = int(t);
  m_TopParent.assign(m_Top.size(), -1);
  m_TopChildrenNB.assign(m_Top.size(), 0);
  m_TileStart.assign(1, 0);
  m_TopTasksNB = m_Top.size(); // their placing
  // A subtree's root's parent is in the top (or there is none: a tree of its own).
  m_PieceParent.clear();
  for (const CPiece& piece : m_Pieces) {
    const int up = parent[std::size_t(piece.to - 1)];
    m_PieceParent.push_back(up >= 0 ? place[std::size_t(up)] : -1);
    if (up >= 0)
      ++m_TopChildrenNB[std::size_t(m_PieceParent.back())];
  }
  for (std::size_t t = 0; t < m_Top.size(); ++t) {
    const auto k = std::size_t(m_Top[t]);
    if (parent[k] >= 0) {
      m_TopParent[t] = place[std::size_t(parent[k])];
      ++m_TopChildrenNB[std::size_t(m_TopParent[t])];
    }
    Tiles(m_Top[t], [&](int block, int panel) { m_Tiles.push_back({block, panel}); });
    m_TileStart.push_back(int(m_Tiles.size()));
    const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
    m_TopTasksNB += std::size_t(m_TileStart[t + 1] - m_TileStart[t]);
    if (!Wide(m_Top[t])) {
      m_TopTasksNB += 1 + std::size_t(BlocksOf(nsrow - nscol, kBlockRows));
      continue;
    }
    // Per panel its diagonal block, its row blocks below it, the tiles right of it.
    const int panels = BlocksOf(nscol, kPanelCols), blocks = BlocksOf(nsrow, kPanelCols);
    for (int panel = 0; panel < panels; ++panel) {
      m_TopTasksNB += 1 + std::size_t(blocks - panel);
      for (int target = panel + 1; target < panels; ++target)
        m_TopTasksNB += std::size_t(blocks - target);
    }
  }
}

// Tile (block, panel) of supernode s: its rows of row block `block` and its columns of column
// panel `panel`, as far as the factor is lower triangular. It takes each descendant's update in
// turn, the descendant's rows in the block times its rows among the panel's columns, one matrix
// product subtracted entry by entry.
template <class T>
void CSupernodalNumeric::UpdateTile(int s, int block, int panel, T* Lx, CWork<T>& work) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  const int first = m_Super[k];
  const int* rowsS = m_Rows + m_Pi[k];
  const int r0 = block * kBlockRows, r1 = std::min(nsrow, r0 + kBlockRows);
  const int c0 = first + panel * kPanelCols, c1 = first + std::min({nscol, r1, (panel + 1) * kPanelCols});
  const int rowLo = rowsS[r0], rowHi = rowsS[r1 - 1];
  T* Ls = Lx + m_Px[k];
  int* places = work.places.data();
  for (int u = m_UpdateStart[k]; u < m_UpdateStart[k + 1]; ++u) {
    const CUpdate& update = m_Updates[std::size_t(u)];
    const auto d = std::size_t(update.descendant);
    const int* rowsD = m_Rows + m_Pi[d];
    const int ndrow = m_Pi[d + 1] - m_Pi[d], ndcol = m_Super[d + 1] - m_Super[d];
    const int p0 = int(std::lower_bound(rowsD + update.rowsFrom, rowsD + update.rowsTo, c0) - rowsD);
    const int p1 = int(std::lower_bound(rowsD + p0, rowsD + update.rowsTo, c1) - rowsD);
    if (p0 == p1)
      continue;
    const int q0 = int(std::lower_bound(rowsD + p0, rowsD + ndrow, rowLo) - rowsD);
    const int q1 = int(std::upper_bound(rowsD + q0, rowsD + ndrow, rowHi) - rowsD);
    if (q0 == q1)
      continue;
    const T* Ld = Lx + m_Px[d];
    const int rowsNB = q1 - q0, colsNB = p1 - p0;
    T* C = work.panel.data();
    Product(rowsNB, colsNB, ndcol, Ld + q0, Ld + p0, ndrow, C);
    // The descendant's rows are some of the block's, both ascending.
    const int* place = rowsS + r0;
    for (int i = 0; i < rowsNB; ++i) {
      place = std::lower_bound(place, rowsS + r1, rowsD[q0 + i]);
      places[i] = int(place - rowsS);
    }
    for (int j = 0; j < colsNB; ++j) {
      const int col = rowsD[p0 + j] - first;
      T* target = Ls + std::size_t(col) * std::size_t(nsrow);
      const T* source = C + std::size_t(j) * std::size_t(rowsNB);
      for (int i = 0; i < rowsNB; ++i) {
        const int row = places[i];
        if (row >= col)
          target[row] -= source[i];
      }
    }
  }
}

// The tiles of supernode s's updates, row block by row block.
void CSupernodalNumeric::Tiles(int s, const std::function<void(int, int)>& visit) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  for (int block = 0; block < BlocksOf(nsrow, kBlockRows); ++block) {
    const int r1 = std::min(nsrow, (block + 1) * kBlockRows);
    for (int panel = 0; panel < BlocksOf(std::min(nscol, r1), kPanelCols); ++panel)
      visit(block, panel);
  }
}

// Rows [ncol + block × kBlockRows, …) of supernode s below its triangle: L21 = A21 L11⁻ᵀ.
template <class T>
void CSupernodalNumeric::SolveBlock(int s, int block, T* Lx) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  const int r0 = nscol + block * kBlockRows;
  const int rowsNB = std::min(nsrow - r0, kBlockRows);
  T* Ls = Lx + m_Px[k];
  SolveRight(rowsNB, nscol, Ls, Ls + r0, nsrow);
}

template <class T>
bool CSupernodalNumeric::Supernode(int s, T* Lx, CWork<T>& work) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  Tiles(s, [&](int block, int panel) { UpdateTile(s, block, panel, Lx, work); });
  if (!Triangle(s, Lx))
    return false;
  for (int block = 0; block < BlocksOf(nsrow - nscol, kBlockRows); ++block)
    SolveBlock(s, block, Lx);
  return true;
}

template <class T>
bool CSupernodalNumeric::Triangle(int s, T* Lx) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  return Cholesky(nscol, Lx + m_Px[k], nsrow);
}

// A wide supernode's columns, factorised in panels of kPanelCols columns, right-looking: panel k's
// diagonal block, then its rows below that block in row blocks, then the tiles right of panel k
// take its update, and so on. The cut and the order are the structure's alone.
bool CSupernodalNumeric::Wide(int s) const
{
  const auto k = std::size_t(s);
  return m_Super[k + 1] - m_Super[k] > kWideCols;
}

template <class T>
bool CSupernodalNumeric::PanelDiagonal(int s, int panel, T* Lx) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  const int c0 = panel * kPanelCols, width = std::min(kPanelCols, nscol - c0);
  return Cholesky(width, Lx + m_Px[k] + c0 + std::size_t(c0) * std::size_t(nsrow), nsrow);
}

// Rows of panel `panel`'s own row block below its diagonal block: some only when it is the last
// panel and narrower than a block.
int CSupernodalNumeric::NarrowRows(int s, int panel) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  const int c0 = panel * kPanelCols, width = std::min(kPanelCols, nscol - c0);
  return std::min(nsrow, c0 + kPanelCols) - (c0 + width);
}

// Row block `block` (rows from block × kPanelCols) of panel `panel`'s columns below its diagonal
// block (block = panel: the rows NarrowRows counts).
template <class T>
void CSupernodalNumeric::PanelSolve(int s, int panel, int block, T* Lx) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  const int c0 = panel * kPanelCols, width = std::min(kPanelCols, nscol - c0);
  const int r0 = block == panel ? c0 + width : block * kPanelCols;
  const int rowsNB = std::min(block * kPanelCols + kPanelCols, nsrow) - r0;
  T* Lc = Lx + m_Px[k] + std::size_t(c0) * std::size_t(nsrow);
  SolveRight(rowsNB, width, Lc + c0, Lc + r0, nsrow);
}

// Tile (block, target) right of panel `panel` takes that panel's update: rows of row block
// `block`, columns of panel `target` (block ≥ target; the diagonal tile only on and below the
// diagonal).
template <class T>
void CSupernodalNumeric::PanelUpdate(int s, int panel, int block, int target, T* Lx, CWork<T>& work) const
{
  const auto k = std::size_t(s);
  const int nsrow = m_Pi[k + 1] - m_Pi[k], nscol = m_Super[k + 1] - m_Super[k];
  const int c0 = panel * kPanelCols, width = std::min(kPanelCols, nscol - c0);
  const int r0 = block * kPanelCols, rowsNB = std::min(kPanelCols, nsrow - r0);
  const int t0 = target * kPanelCols, colsNB = std::min(kPanelCols, nscol - t0);
  T* Ls = Lx + m_Px[k];
  const T* Lc = Ls + std::size_t(c0) * std::size_t(nsrow);
  T* C = work.panel.data();
  Product(rowsNB, colsNB, width, Lc + r0, Lc + t0, nsrow, C);
  for (int j = 0; j < colsNB; ++j) {
    T* out = Ls + r0 + std::size_t(t0 + j) * std::size_t(nsrow);
    const T* in = C + std::size_t(j) * std::size_t(rowsNB);
    for (int i = block == target ? j : 0; i < rowsNB; ++i)
      out[i] -= in[i];
  }
}

// One factorisation's walk of the top on all threads, each supernode as soon as its children in
// the top are done: its tiles' updates side by side, then its triangle, then its row blocks below
// the triangle side by side (a wide one panel by panel instead). Every task does the same
// operations whichever thread takes it and whatever ran before, so only the waits depend on the
// threads, never the values.
template <class T>
struct CSupernodalNumeric::CTopRun
{
  enum EKind { kPiece, kPlace, kTile, kTriangle, kBelow, kDiagonal, kPanelRows, kPanelTile };
  struct CTask
  {
    int top, kind, a, b;
  };

  const CSupernodalNumeric& plan;
  const T* values;
  T* Lx;
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<CTask> queue;
  std::vector<int> pending, left;
  std::size_t doneNB = 0, allNB = 0; // subtrees and supernodes of the top done, and all of them
  bool failed = false;

  // The subtrees first, heaviest first, then every top supernode's placing, the lowest first; a
  // top supernode starts once it is placed and its children (subtrees or supernodes) are done.
  CTopRun(const CSupernodalNumeric& numeric, const T* matrix, T* factor)
    : plan(numeric), values(matrix), Lx(factor), pending(numeric.m_TopChildrenNB), left(numeric.m_Top.size(), 0)
  {
    allNB = plan.m_Top.size() + plan.m_Pieces.size();
    // Every task is queued once: no allocation while the threads run.
    queue.reserve(plan.m_TopTasksNB + plan.m_Pieces.size());
    for (std::size_t t = plan.m_Top.size(); t-- > 0;) {
      ++pending[t];
      queue.push_back({int(t), kPlace, 0, 0});
    }
    for (std::size_t p = plan.m_Pieces.size(); p-- > 0;)
      queue.push_back({-1, kPiece, int(p), 0});
  }

  int Supernode(int t) const { return plan.m_Top[std::size_t(t)]; }
  int Rows(int t) const { return plan.m_Pi[std::size_t(Supernode(t)) + 1] - plan.m_Pi[std::size_t(Supernode(t))]; }
  int Cols(int t) const
  {
    return plan.m_Super[std::size_t(Supernode(t)) + 1] - plan.m_Super[std::size_t(Supernode(t))];
  }

  // The methods below run with the lock held.
  void Push(int t, int kind, int a, int b, int& count)
  {
    queue.push_back({t, kind, a, b});
    ++count;
  }
  void Start(int t)
  {
    int& count = left[std::size_t(t)];
    for (int u = plan.m_TileStart[std::size_t(t) + 1] - plan.m_TileStart[std::size_t(t)] - 1; u >= 0; --u)
      Push(t, kTile, u, 0, count);
  }
  void Finish(int t)
  {
    ++doneNB;
    ChildDone(plan.m_TopParent[std::size_t(t)]);
  }
  void ChildDone(int p)
  {
    if (p >= 0 && --pending[std::size_t(p)] == 0)
      Start(p);
  }
  // Panel `panel`'s rows below its diagonal block; the supernode done when there are none left.
  void PanelRows(int t, int panel)
  {
    int& count = left[std::size_t(t)];
    for (int block = BlocksOf(Rows(t), kPanelCols) - 1; block > panel; --block)
      Push(t, kPanelRows, panel, block, count);
    // A narrow last panel: the rows of its own row block below its diagonal block.
    if (plan.NarrowRows(Supernode(t), panel) > 0)
      Push(t, kPanelRows, panel, panel, count);
    if (count == 0)
      Finish(t);
  }
  void PanelTiles(int t, int panel)
  {
    int& count = left[std::size_t(t)];
    const int panels = BlocksOf(Cols(t), kPanelCols);
    for (int target = panels - 1; target > panel; --target)
      for (int block = BlocksOf(Rows(t), kPanelCols) - 1; block >= target; --block)
        Push(t, kPanelTile, panel, block * panels + target, count);
    if (count == 0)
      Finish(t);
  }
  // What follows a task that ended; false when a pivot failed.
  void Follow(const CTask& task, bool fine)
  {
    const int t = task.top;
    if (!fine) {
      failed = true;
      return;
    }
    if (task.kind == kPiece) {
      ++doneNB;
      ChildDone(plan.m_PieceParent[std::size_t(task.a)]);
      return;
    }
    if (task.kind == kPlace) {
      ChildDone(t);
      return;
    }
    int& count = left[std::size_t(t)];
    --count;
    if (task.kind == kTriangle) {
      for (int b = BlocksOf(Rows(t) - Cols(t), kBlockRows) - 1; b >= 0; --b)
        Push(t, kBelow, b, 0, count);
      if (count == 0)
        Finish(t);
      return;
    }
    if (task.kind == kDiagonal) {
      PanelRows(t, task.a);
      return;
    }
    if (count > 0)
      return;
    if (task.kind == kTile)
      Push(t, plan.Wide(Supernode(t)) ? kDiagonal : kTriangle, 0, 0, count);
    else if (task.kind == kPanelRows)
      PanelTiles(t, task.a);
    else if (task.kind == kPanelTile)
      Push(t, kDiagonal, task.a + 1, 0, count);
    else
      Finish(t);
  }

  bool Run(const CTask& task, CWork<T>& work) const
  {
    if (task.kind == kPiece) {
      const CPiece& piece = plan.m_Pieces[std::size_t(task.a)];
      for (int s = piece.from; s < piece.to; ++s) {
        plan.Place(s, values, Lx);
        if (!plan.Supernode(s, Lx, work))
          return false;
      }
      return true;
    }
    const int s = Supernode(task.top);
    switch (task.kind) {
      case kPlace:
        plan.Place(s, values, Lx);
        return true;
      case kTile: {
        const CTile& tile = plan.m_Tiles[std::size_t(plan.m_TileStart[std::size_t(task.top)] + task.a)];
        plan.UpdateTile(s, tile.block, tile.panel, Lx, work);
        return true;
      }
      case kTriangle:
        return plan.Triangle(s, Lx);
      case kBelow:
        plan.SolveBlock(s, task.a, Lx);
        return true;
      case kDiagonal:
        return plan.PanelDiagonal(s, task.a, Lx);
      case kPanelRows:
        plan.PanelSolve(s, task.a, task.b, Lx);
        return true;
      default: {
        const int panels = BlocksOf(Cols(task.top), kPanelCols);
        plan.PanelUpdate(s, task.a, task.b / panels, task.b % panels, Lx, work);
        return true;
      }
    }
  }

  // One thread's share: tasks as they come until the top is done or a pivot failed.
  void Work()
  {
    CWork<T> work;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !queue.empty() || failed || doneNB == allNB; });
      if (failed || queue.empty())
        return;
      const CTask task = queue.back();
      queue.pop_back();
      lock.unlock();
      const bool fine = Run(task, work);
      lock.lock();
      const std::size_t queued = queue.size();
      Follow(task, fine);
      // This thread takes the next task itself: others are woken only for more.
      if (failed || doneNB == allNB)
        ready.notify_all();
      else
        WakeFor(ready, queued, queue.size());
    }
  }
};

template <class T>
bool CSupernodalNumeric::RunTop(const T* values, T* Lx) const
{
  CTopRun<T> run(*this, values, Lx);
  if (run.allNB == 0)
    return true;
  NParallel::ForEach(std::min<std::size_t>(NParallel::Threads(), m_TopTasksNB + m_Pieces.size()),
                     [&](std::size_t) { run.Work(); });
  return !run.failed;
}

CSupernodalNumeric::EResult CSupernodalNumeric::Factorise(const double* values, cholmod_factor& factor)
{
  if (!m_Prepared || factor.x == nullptr || !factor.is_super ||
      (factor.xtype != CHOLMOD_REAL && factor.xtype != CHOLMOD_COMPLEX) ||
      std::size_t(static_cast<const int*>(factor.px)[m_NSuper]) != m_XSize)
    return EResult::NotPosDef;
  ViewFactor(factor);
  EResult result = EResult::NotPosDef;
  try {
    if (factor.xtype == CHOLMOD_REAL)
      result = FactoriseAs(values, static_cast<double*>(factor.x));
    else
      result = FactoriseAs(reinterpret_cast<const CZ*>(values), static_cast<CZ*>(factor.x));
  } catch (const std::bad_alloc&) {
    return EResult::OutOfMemory;
  }
  if (result == EResult::Factorised)
    factor.minor = factor.n;
  return result;
}

// Supernode s's entries of the matrix in place, its other values zero.
template <class T>
void CSupernodalNumeric::Place(int s, const T* values, T* Lx) const
{
  const auto k = std::size_t(s);
  std::fill(Lx + m_Px[k], Lx + m_Px[k + 1], T(0.0));
  for (int e = m_EntryStart[k]; e < m_EntryStart[k + 1]; ++e) {
    const CEntry& entry = m_Entries[std::size_t(e)];
    if (entry.to >= 0)
      Lx[entry.to] = values[entry.from];
    else
      Lx[-2 - entry.to] = Conjugate(values[entry.from]);
  }
}

template <class T>
CSupernodalNumeric::EResult CSupernodalNumeric::FactoriseAs(const T* values, T* Lx) const
{
  return RunTop(values, Lx) ? EResult::Factorised : EResult::NotPosDef;
}

}

// --- The complex solve

namespace NJIX {

namespace {

// y −= l v, and the conjugate's product conj(l) v, in parts (std::complex's product checks for
// infinities at every multiplication).
inline void SubtractProduct(double* y, const double* l, const double* v)
{
  y[0] -= l[0] * v[0] - l[1] * v[1];
  y[1] -= l[0] * v[1] + l[1] * v[0];
}

inline void SubtractConjugateProduct(double* y, const double* l, const double* v)
{
  y[0] -= l[0] * v[0] + l[1] * v[1];
  y[1] -= l[0] * v[1] - l[1] * v[0];
}

}

// Rows a solve step gathers into, or sums in, a scratch of its own stack at a time.
constexpr int kSolveChunk = 256;

// A block's root: a subtree's last supernode, or the top supernode itself.
std::size_t CSupernodalNumeric::BlockRoot(std::size_t block) const
{
  const std::size_t pieces = m_Pieces.size();
  return std::size_t(block < pieces ? m_Pieces[block].to - 1 : m_Top[block - pieces]);
}

int CSupernodalNumeric::RowsBelow(std::size_t s) const
{
  return (m_Pi[s + 1] - m_Pi[s]) - (m_Super[s + 1] - m_Super[s]);
}

// The blocks' buffers and where their members' updates go, and what each top supernode takes;
// false when a member's rows above its subtree are not all its root's (not an elimination tree).
bool CSupernodalNumeric::MakeSolvePlan()
{
  const std::vector<int> blockOf = PlanBlockBuffers();
  if (!PlaceOutsideRows())
    return false;
  PlanTopTakes(blockOf);
  m_SolvePlanned = true;
  return true;
}

// Each block's buffer (its root's rows below its triangle), and where each member's rows leave its
// subtree; returns the block of every supernode.
std::vector<int> CSupernodalNumeric::PlanBlockBuffers()
{
  const auto nsuper = std::size_t(m_NSuper);
  const std::size_t pieces = m_Pieces.size(), blocks = pieces + m_Top.size();
  m_BufferStart.assign(blocks + 1, 0);
  for (std::size_t block = 0; block < blocks; ++block)
    m_BufferStart[block + 1] = m_BufferStart[block] + RowsBelow(BlockRoot(block));
  std::vector<int> blockOf(nsuper, -1);
  for (std::size_t t = 0; t < m_Top.size(); ++t)
    blockOf[std::size_t(m_Top[t])] = int(pieces + t);
  m_InsideEnd.assign(nsuper, 0);
  m_OutsideStart.assign(nsuper + 1, 0);
  for (std::size_t s = 0; s < nsuper; ++s)
    m_InsideEnd[s] = m_Super[s + 1] - m_Super[s];
  // A member's rows from its subtree's end on are all its root's (an elimination tree's).
  for (std::size_t p = 0; p < pieces; ++p) {
    const int end = m_Super[std::size_t(m_Pieces[p].to)];
    for (int member = m_Pieces[p].from; member < m_Pieces[p].to; ++member) {
      const auto s = std::size_t(member);
      blockOf[s] = int(p);
      const int* list = m_Rows + m_Pi[s];
      m_InsideEnd[s] = int(std::lower_bound(list + m_InsideEnd[s], list + (m_Pi[s + 1] - m_Pi[s]), end) - list);
    }
  }
  for (std::size_t s = 0; s < nsuper; ++s)
    m_OutsideStart[s + 1] = m_OutsideStart[s] + (blockOf[s] >= 0 && std::size_t(blockOf[s]) < pieces
                                                   ? (m_Pi[s + 1] - m_Pi[s]) - m_InsideEnd[s]
                                                   : 0);
  return blockOf;
}

// Where each member's rows outside its subtree stand among its root's rows below the triangle;
// false when one is not there.
bool CSupernodalNumeric::PlaceOutsideRows()
{
  m_OutsidePlace.assign(std::size_t(m_OutsideStart[std::size_t(m_NSuper)]), 0);
  for (std::size_t p = 0; p < m_Pieces.size(); ++p) {
    const std::size_t root = BlockRoot(p);
    const int* rootList = m_Rows + m_Pi[root] + (m_Super[root + 1] - m_Super[root]);
    const int rootRows = RowsBelow(root);
    for (int member = m_Pieces[p].from; member < m_Pieces[p].to; ++member) {
      const auto s = std::size_t(member);
      const int* list = m_Rows + m_Pi[s];
      int q = 0;
      for (int r = m_InsideEnd[s]; r < m_Pi[s + 1] - m_Pi[s]; ++r) {
        while (q < rootRows && rootList[q] < list[r])
          ++q;
        if (q == rootRows || rootList[q] != list[r])
          return false;
        m_OutsidePlace[std::size_t(m_OutsideStart[s] + r - m_InsideEnd[s])] = q;
      }
    }
  }
  return true;
}

// A top supernode takes from each block one of whose members updates it.
void CSupernodalNumeric::PlanTopTakes(const std::vector<int>& blockOf)
{
  m_TakeStart.assign(m_Top.size() + 1, 0);
  m_Takes.clear();
  std::vector<int> from;
  for (std::size_t t = 0; t < m_Top.size(); ++t) {
    const auto s = std::size_t(m_Top[t]);
    from.clear();
    for (int u = m_UpdateStart[s]; u < m_UpdateStart[s + 1]; ++u)
      from.push_back(blockOf[std::size_t(m_Updates[std::size_t(u)].descendant)]);
    std::sort(from.begin(), from.end());
    from.erase(std::unique(from.begin(), from.end()), from.end());
    for (const int block : from) {
      const std::size_t root = BlockRoot(std::size_t(block));
      const int* rootList = m_Rows + m_Pi[root] + (m_Super[root + 1] - m_Super[root]);
      const int rootRows = RowsBelow(root);
      const int lo = int(std::lower_bound(rootList, rootList + rootRows, m_Super[s]) - rootList);
      const int hi = int(std::lower_bound(rootList + lo, rootList + rootRows, m_Super[s + 1]) - rootList);
      if (hi > lo)
        m_Takes.push_back({block, lo, hi});
    }
    m_TakeStart[t + 1] = int(m_Takes.size());
  }
}

// Supernode s's solved columns times its rows below them, kSolveChunk rows at a time (ascending
// columns each): the rows inside its block updated in place, the others summed in the block's
// buffer.
void CSupernodalNumeric::Leave(int s, int block, const double* Lx, double* y, double* buffers) const
{
  const auto k = std::size_t(s);
  const int first = m_Super[k], nscol = m_Super[k + 1] - first, nsrow = m_Pi[k + 1] - m_Pi[k];
  const int* rows = m_Rows + m_Pi[k];
  const double* Ls = Lx + 2 * std::size_t(m_Px[k]);
  const double* ys = y + 2 * std::size_t(first);
  const bool top = std::size_t(block) >= m_Pieces.size();
  double* buffer = buffers + 2 * std::size_t(m_BufferStart[std::size_t(block)]);
  const int* places = top ? nullptr : m_OutsidePlace.data() + m_OutsideStart[k];
  const int insideEnd = top ? nscol : m_InsideEnd[k];
  std::array<double, 2 * kSolveChunk> sum;
  for (int r0 = nscol; r0 < nsrow; r0 += kSolveChunk) {
    const int rowsNB = std::min(kSolveChunk, nsrow - r0);
    double* t = sum.data();
    std::fill(t, t + 2 * rowsNB, 0.0);
    for (int c = 0; c < nscol; ++c) {
      const double vr = ys[2 * c], vi = ys[2 * c + 1];
      const double* l = Ls + 2 * (std::size_t(c) * std::size_t(nsrow) + std::size_t(r0));
      for (int i = 0; i < rowsNB; ++i) {
        t[2 * i] += l[2 * i] * vr - l[2 * i + 1] * vi;
        t[2 * i + 1] += l[2 * i] * vi + l[2 * i + 1] * vr;
      }
    }
    for (int i = 0; i < rowsNB; ++i) {
      const int r = r0 + i;
      double* target = r < insideEnd ? y + 2 * std::size_t(rows[r])
                                     : buffer + 2 * std::size_t(top ? r - nscol : places[r - insideEnd]);
      if (r < insideEnd) {
        target[0] -= t[2 * i];
        target[1] -= t[2 * i + 1];
      } else {
        target[0] += t[2 * i];
        target[1] += t[2 * i + 1];
      }
    }
  }
}

// A subtree's forward sweep by one thread, its lowest supernode first.
void CSupernodalNumeric::ForwardPiece(int piece, const double* Lx, double* y, double* buffers) const
{
  const auto p = std::size_t(piece);
  std::fill(buffers + 2 * std::size_t(m_BufferStart[p]), buffers + 2 * std::size_t(m_BufferStart[p + 1]), 0.0);
  for (int s = m_Pieces[p].from; s < m_Pieces[p].to; ++s) {
    ForwardTriangle(s, Lx, y);
    Leave(s, piece, Lx, y, buffers);
  }
}

// Top supernode t's rows [lo, hi) of its own columns take what the blocks below left for them, by
// ascending block.
void CSupernodalNumeric::ForwardTake(int t, int lo, int hi, double* y, const double* buffers) const
{
  const auto s = std::size_t(m_Top[std::size_t(t)]);
  const int rowLo = m_Super[s] + lo, rowHi = m_Super[s] + hi;
  const std::size_t pieces = m_Pieces.size();
  for (int k = m_TakeStart[std::size_t(t)]; k < m_TakeStart[std::size_t(t) + 1]; ++k) {
    const CTake& take = m_Takes[std::size_t(k)];
    const auto block = std::size_t(take.block);
    const auto root = std::size_t(block < pieces ? m_Pieces[block].to - 1 : m_Top[block - pieces]);
    const int* rootList = m_Rows + m_Pi[root] + (m_Super[root + 1] - m_Super[root]);
    const int q0 = int(std::lower_bound(rootList + take.from, rootList + take.to, rowLo) - rootList);
    const int q1 = int(std::lower_bound(rootList + q0, rootList + take.to, rowHi) - rootList);
    const double* buffer = buffers + 2 * std::size_t(m_BufferStart[block]);
    for (int q = q0; q < q1; ++q) {
      double* target = y + 2 * std::size_t(rootList[q]);
      target[0] -= buffer[2 * q];
      target[1] -= buffer[2 * q + 1];
    }
  }
}

// Its triangle: y₁ = L₁₁⁻¹ y₁ over its own columns.
void CSupernodalNumeric::ForwardTriangle(int s, const double* Lx, double* y) const
{
  const auto k = std::size_t(s);
  const int first = m_Super[k], nscol = m_Super[k + 1] - first, nsrow = m_Pi[k + 1] - m_Pi[k];
  const double* Ls = Lx + 2 * std::size_t(m_Px[k]);
  double* ys = y + 2 * std::size_t(first);
  for (int c = 0; c < nscol; ++c) {
    const double* column = Ls + 2 * std::size_t(c) * std::size_t(nsrow);
    double* v = ys + 2 * c;
    v[0] /= column[2 * c];
    v[1] /= column[2 * c];
    for (int r = c + 1; r < nscol; ++r)
      SubtractProduct(ys + 2 * r, column + 2 * r, v);
  }
}

// The backward sweep's share of columns [lo, hi) of s from the rows below its triangle (the
// ancestors', final), before the triangle's own: their values gathered kSolveChunk rows at a time,
// each column's sum taking them in ascending rows.
void CSupernodalNumeric::BackwardBelow(int s, int lo, int hi, const double* Lx, double* y) const
{
  const auto k = std::size_t(s);
  const int first = m_Super[k], nscol = m_Super[k + 1] - first, nsrow = m_Pi[k + 1] - m_Pi[k];
  const int* rows = m_Rows + m_Pi[k];
  const double* Ls = Lx + 2 * std::size_t(m_Px[k]);
  std::array<double, 2 * kSolveChunk> gathered;
  for (int r0 = nscol; r0 < nsrow; r0 += kSolveChunk) {
    const int rowsNB = std::min(kSolveChunk, nsrow - r0);
    double* x = gathered.data();
    for (int i = 0; i < rowsNB; ++i) {
      x[2 * i] = y[2 * std::size_t(rows[r0 + i])];
      x[2 * i + 1] = y[2 * std::size_t(rows[r0 + i]) + 1];
    }
    for (int c = lo; c < hi; ++c) {
      const double* l = Ls + 2 * (std::size_t(c) * std::size_t(nsrow) + std::size_t(r0));
      double sumR = y[2 * std::size_t(first + c)], sumI = y[2 * std::size_t(first + c) + 1];
      for (int i = 0; i < rowsNB; ++i) {
        sumR -= l[2 * i] * x[2 * i] + l[2 * i + 1] * x[2 * i + 1];
        sumI -= l[2 * i] * x[2 * i + 1] - l[2 * i + 1] * x[2 * i];
      }
      y[2 * std::size_t(first + c)] = sumR;
      y[2 * std::size_t(first + c) + 1] = sumI;
    }
  }
}

// Its triangle: x₁ = L₁₁⁻ᴴ y₁, the last column first.
void CSupernodalNumeric::BackwardTriangle(int s, const double* Lx, double* y) const
{
  const auto k = std::size_t(s);
  const int first = m_Super[k], nscol = m_Super[k + 1] - first, nsrow = m_Pi[k + 1] - m_Pi[k];
  const double* Ls = Lx + 2 * std::size_t(m_Px[k]);
  double* ys = y + 2 * std::size_t(first);
  for (int c = nscol; c-- > 0;) {
    const double* column = Ls + 2 * std::size_t(c) * std::size_t(nsrow);
    double sum[2] = {ys[2 * c], ys[2 * c + 1]};
    for (int r = c + 1; r < nscol; ++r)
      SubtractConjugateProduct(sum, column + 2 * r, ys + 2 * r);
    ys[2 * c] = sum[0] / column[2 * c];
    ys[2 * c + 1] = sum[1] / column[2 * c];
  }
}

// The runs of columns a top supernode's rows are split in for both sweeps, by its width alone.
int CSupernodalNumeric::SolveRuns(int s) const
{
  return BlocksOf(m_Super[std::size_t(s) + 1] - m_Super[std::size_t(s)], kPanelCols);
}

// One solve's walk of the plan on all threads: subtrees' forward sweeps, then each top supernode's
// runs once its children are done and its triangle after them; from a root down, each top
// supernode's runs below its triangle once its parent is done, then its triangle, then its
// children (a subtree's backward sweep whole). The tasks' values do not depend on who runs them.
struct CSupernodalNumeric::CSolveRun
{
  enum EKind { kPieceForward, kTake, kForwardTriangle, kBelow, kBackwardTriangle, kPieceBackward };
  struct CTask
  {
    int kind, a, b;
  };

  const CSupernodalNumeric& plan;
  const double* Lx;
  double* y;
  double* buffers;
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<CTask> queue;
  std::vector<int> pending, left;
  // Per top supernode its top children and its subtrees, for the backward sweep.
  std::vector<int> childStart, children, pieceStart, pieces;
  std::size_t doneNB = 0, allNB = 0; // backward sweeps ended, of supernodes of the top and subtrees
  std::size_t tasksNB = 0;

  CSolveRun(const CSupernodalNumeric& numeric, const double* factor, double* values, double* blockBuffers)
    : plan(numeric), Lx(factor), y(values), buffers(blockBuffers), pending(numeric.m_TopChildrenNB), left(numeric.m_Top.size(), 0)
  {
    const std::size_t top = plan.m_Top.size();
    allNB = top + plan.m_Pieces.size();
    const auto group = [&](const std::vector<int>& parentOf, std::vector<int>& start, std::vector<int>& list) {
      start.assign(top + 1, 0);
      for (const int p : parentOf)
        if (p >= 0)
          ++start[std::size_t(p) + 1];
      for (std::size_t t = 0; t < top; ++t)
        start[t + 1] += start[t];
      list.resize(std::size_t(start[top]));
      std::vector<int> fill(start.begin(), start.end() - 1);
      for (std::size_t i = 0; i < parentOf.size(); ++i)
        if (parentOf[i] >= 0)
          list[std::size_t(fill[std::size_t(parentOf[i])]++)] = int(i);
    };
    group(plan.m_TopParent, childStart, children);
    group(plan.m_PieceParent, pieceStart, pieces);
    std::size_t tasks = 2 * plan.m_Pieces.size();
    for (const int s : plan.m_Top)
      tasks += 2 + 2 * std::size_t(plan.SolveRuns(s));
    tasksNB = tasks;
    queue.reserve(tasks);
    // Heaviest subtree on top of the stack.
    for (std::size_t p = plan.m_Pieces.size(); p-- > 0;)
      queue.push_back({kPieceForward, int(p), 0});
    // Top supernodes without children in the plan (none in a postordered tree's cut).
    for (std::size_t t = 0; t < top; ++t)
      if (pending[t] == 0)
        StartTakes(int(t));
  }

  int Supernode(int t) const { return plan.m_Top[std::size_t(t)]; }

  // The methods below run with the lock held.
  void StartTakes(int t)
  {
    const int runs = plan.SolveRuns(Supernode(t));
    left[std::size_t(t)] = runs;
    for (int r = runs; r-- > 0;)
      queue.push_back({kTake, t, r});
  }
  void StartBelow(int t)
  {
    const int runs = plan.SolveRuns(Supernode(t));
    left[std::size_t(t)] = runs;
    for (int r = runs; r-- > 0;)
      queue.push_back({kBelow, t, r});
  }
  // A child's forward sweep ended: its parent starts when it was the last, a root turns back.
  void ForwardDone(int parent, int t)
  {
    if (parent < 0) {
      if (t >= 0)
        StartBelow(t);
      return;
    }
    if (--pending[std::size_t(parent)] == 0)
      StartTakes(parent);
  }
  void Follow(const CTask& task)
  {
    switch (task.kind) {
    case kPieceForward: {
      const int parent = plan.m_PieceParent[std::size_t(task.a)];
      if (parent < 0)
        queue.push_back({kPieceBackward, task.a, 0});
      else
        ForwardDone(parent, -1);
      return;
    }
    case kTake:
      if (--left[std::size_t(task.a)] == 0)
        queue.push_back({kForwardTriangle, task.a, 0});
      return;
    case kForwardTriangle:
      ForwardDone(plan.m_TopParent[std::size_t(task.a)], task.a);
      return;
    case kBelow:
      if (--left[std::size_t(task.a)] == 0)
        queue.push_back({kBackwardTriangle, task.a, 0});
      return;
    case kBackwardTriangle: {
      const auto t = std::size_t(task.a);
      ++doneNB;
      for (int p = pieceStart[t]; p < pieceStart[t + 1]; ++p)
        queue.push_back({kPieceBackward, pieces[std::size_t(p)], 0});
      for (int c = childStart[t]; c < childStart[t + 1]; ++c)
        StartBelow(children[std::size_t(c)]);
      return;
    }
    default:
      ++doneNB;
      return;
    }
  }

  void Run(const CTask& task) const
  {
    const auto runColumns = [&](int t, int r, int& lo, int& hi) {
      const int s = Supernode(t);
      const int nscol = plan.m_Super[std::size_t(s) + 1] - plan.m_Super[std::size_t(s)];
      lo = r * kPanelCols;
      hi = std::min(nscol, lo + kPanelCols);
    };
    int lo = 0, hi = 0;
    switch (task.kind) {
    case kPieceForward:
      plan.ForwardPiece(task.a, Lx, y, buffers);
      return;
    case kTake:
      runColumns(task.a, task.b, lo, hi);
      plan.ForwardTake(task.a, lo, hi, y, buffers);
      return;
    case kForwardTriangle: {
      const int s = Supernode(task.a);
      plan.ForwardTriangle(s, Lx, y);
      const auto block = int(plan.m_Pieces.size()) + task.a;
      std::fill(buffers + 2 * std::size_t(plan.m_BufferStart[std::size_t(block)]),
                buffers + 2 * std::size_t(plan.m_BufferStart[std::size_t(block) + 1]), 0.0);
      plan.Leave(s, block, Lx, y, buffers);
      return;
    }
    case kBelow:
      runColumns(task.a, task.b, lo, hi);
      plan.BackwardBelow(Supernode(task.a), lo, hi, Lx, y);
      return;
    case kBackwardTriangle:
      plan.BackwardTriangle(Supernode(task.a), Lx, y);
      return;
    default: {
      const CPiece& piece = plan.m_Pieces[std::size_t(task.a)];
      for (int s = piece.to; s-- > piece.from;) {
        plan.BackwardBelow(s, 0, plan.m_Super[std::size_t(s) + 1] - plan.m_Super[std::size_t(s)], Lx, y);
        plan.BackwardTriangle(s, Lx, y);
      }
      return;
    }
    }
  }

  // One thread's share: tasks as they come until every backward sweep ended.
  void Work()
  {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !queue.empty() || doneNB == allNB; });
      if (queue.empty())
        return;
      const CTask task = queue.back();
      queue.pop_back();
      lock.unlock();
      Run(task);
      lock.lock();
      const std::size_t queued = queue.size();
      Follow(task);
      if (doneNB == allNB)
        ready.notify_all();
      else
        WakeFor(ready, queued, queue.size());
    }
  }
};

bool CSupernodalNumeric::SolveComplex(const cholmod_factor& factor, const double* b, double* x)
{
  if (!m_Prepared || factor.x == nullptr || !factor.is_super || factor.xtype != CHOLMOD_COMPLEX ||
      int(factor.n) != m_N || int(factor.nsuper) != m_NSuper ||
      std::size_t(static_cast<const int*>(factor.px)[m_NSuper]) != m_XSize)
    return false;
  if (!m_SolvePlanned && !MakeSolvePlan())
    return false;
  const auto n = std::size_t(m_N);
  const int* perm = static_cast<const int*>(factor.Perm);
  const auto* Lx = static_cast<const double*>(factor.x);
  // The solution's rows, then the blocks' buffers.
  std::vector<double> y(2 * (n + std::size_t(m_BufferStart.back())));
  constexpr std::size_t kMinPermuted = 8192;
  NParallel::For(n, kMinPermuted, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      y[2 * k] = b[2 * std::size_t(perm[k])];
      y[2 * k + 1] = b[2 * std::size_t(perm[k]) + 1];
    }
  });
  CSolveRun run(*this, Lx, y.data(), y.data() + 2 * n);
  if (run.allNB > 0)
    NParallel::ForEach(std::min<std::size_t>(NParallel::Threads(), run.tasksNB), [&](std::size_t) { run.Work(); });
  NParallel::For(n, kMinPermuted, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      x[2 * std::size_t(perm[k])] = y[2 * k];
      x[2 * std::size_t(perm[k]) + 1] = y[2 * k + 1];
    }
  });
  return true;
}

}
