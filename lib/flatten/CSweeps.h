#pragma once

#include "lib/flatten/CSubtreePlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

extern "C" {
// The BLAS's triangular solve under its own symbol (SuperLU's header declares the name otherwise).
void BlasTriangularSolve(const char* side, const char* uplo, const char* transA, const char* diag, const int* m,
                         const int* n, const double* alpha, const double* A, const int* lda, double* B, const int* ldb)
  __asm__("dtrsm_");
}

// The supernodal factor's plain sweeps over rows of right-hand sides, one template per lane width.
namespace NJIX::NSparseDirect::Detail {

// Two or four doubles side by side: the columns of a row go through the supernodes in pairs or
// fours (the same operations, in the same order, as one by one, so every width gives the same
// bits). The rows start at a multiple of 32 bytes: every row of K = 4 or 2 is aligned for its
// lanes.
typedef double CPair __attribute__((vector_size(16)));
typedef double CQuad __attribute__((vector_size(32)));

// A row of K right-hand sides seen as K / 2 pairs (K even) or K singles.
template <int K>
using CLaneOf = std::conditional_t<K % 2 == 0, CPair, double>;
template <int K>
constexpr int kLanesOf = K % 2 == 0 ? K / 2 : K;

// Columns of a supernode from which its dense triangle is solved by the BLAS (blocked, on the
// calling thread: the BLAS keeps its one thread) instead of column by column: the top of the tree
// holds triangles of a thousand columns and more, which the column loop reads at a fraction of
// the memory's speed.
constexpr int kDenseTriangleColumns = 128;

// The nscol rows of y (width doubles each, one row after the other) solved by the supernode's
// triangle L (leading dimension ld): L y = y, or Lᵀ y = y when transposed. The rows are the
// columns of a width × nscol matrix: y ← y L⁻ᵀ (y L⁻¹ transposed).
inline void DenseTriangle(const double* L, int ld, int nscol, double* y, int width, bool transposed)
{
  const double one = 1.0;
  BlasTriangularSolve("R", "L", transposed ? "N" : "T", "N", &width, &nscol, &one, L, &ld, y, &width);
}

// L y = y and then Lᵀ y = y over a supernodal LLᵀ factor for right-hand sides stored row by row,
// kLanes lanes a row: each supernode's columns are dense below their diagonal and share its row
// list.
template <typename CLane, int kLanes>
struct CSweeps
{
  // Doubles a row of lanes holds.
  static constexpr int kRowDoubles = kLanes * int(sizeof(CLane) / sizeof(double));

  // The forward sweep of a wide supernode: its triangle at once, then the entries below it before
  // end, column after column.
  static void WideForward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s, int end)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    DenseTriangle(Lx, nsrow, nscol, reinterpret_cast<double*>(lanes + std::ptrdiff_t(kLanes) * first), kRowDoubles,
                  false);
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j];
      for (int r = nscol; r < end; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  // The backward sweep of a wide supernode: each column takes off the entries below its triangle
  // (with outside, those from end on first), then the triangle at once.
  template <bool kOutside>
  static void WideBackward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s, int end)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = nscol; c-- > 0;) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      if (kOutside)
        TakeOffRows(lanes, Ls, column, end, nsrow, sum);
      TakeOffRows(lanes, Ls, column, nscol, end, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j];
    }
    DenseTriangle(Lx, nsrow, nscol, reinterpret_cast<double*>(lanes + std::ptrdiff_t(kLanes) * first), kRowDoubles,
                  true);
  }

  // The forward sweep of supernode s over the entries of its row list before end.
  __attribute__((always_inline)) static inline void Forward(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s, int end)
  {
    const int nscol = f.Cols(s);
    if (nscol >= kDenseTriangleColumns) {
      WideForward(f, lanes, s, end);
      return;
    }
    ForwardColumns(f, lanes, int(s), 0, nscol, end);
  }

  // Columns [c0, c1) of supernode s solved in turn, each taken off the entries of its row list
  // below it and before rowEnd.
  __attribute__((always_inline)) static inline void ForwardColumns(const CSupernodes& f, CLane* lanes, int s, int c0,
                                                                   int c1, int rowEnd)
  {
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = c0; c < c1; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j] = yc[j] / column[c];
      for (int r = c + 1; r < rowEnd; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  // The rest of its forward sweep once its columns are solved: the entries of its row list from
  // `from` on, column after column as Forward takes them, into its block's buffer rows.
  __attribute__((always_inline)) static inline void Leave(const CSupernodes& f, CLane* lanes, CLane* buffer,
                                                          std::ptrdiff_t s, int from, const int* bufferRows)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    const double* Lx = f.values + f.px[s];
    for (int c = 0; c < nscol; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j];
      for (int r = from; r < nsrow; ++r) {
        CLane* yr = buffer + std::ptrdiff_t(kLanes) * bufferRows[r - from];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
  }

  // A block's forward sweep: its rows take what lower blocks left them, its supernodes are solved
  // over their rows inside it, and their updates of rows above it go to its buffer. The parts of a
  // block after a wide supernode's panels (no head) only solve their supernodes.
  static void ForwardBlock(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item,
                           CLane* lanes, CLane* buffer)
  {
    const auto b = std::size_t(item.block);
    if (item.headLast > item.headFirst)
      for (std::ptrdiff_t q = std::ptrdiff_t(kLanes) * plan.bufferStart[b];
           q < std::ptrdiff_t(kLanes) * plan.bufferStart[b + 1]; ++q)
        buffer[q] = CLane{};
    for (std::size_t k = item.headFirst; k < item.headLast; ++k) {
      const int s = plan.members[k];
      for (int row = f.super[s]; row < f.super[s + 1]; ++row) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * row;
        for (int t = plan.takenStart[std::size_t(row)]; t < plan.takenStart[std::size_t(row) + 1]; ++t) {
          const CLane* from = buffer + std::ptrdiff_t(kLanes) * plan.takenRow[std::size_t(t)];
          for (int j = 0; j < kLanes; ++j)
            yr[j] += from[j];
        }
      }
    }
    for (std::size_t k = item.first; k < item.last; ++k) {
      const int s = plan.members[k];
      Forward(f, lanes, s, plan.insideEnd[std::size_t(s)]);
      if (plan.insideEnd[std::size_t(s)] < f.Rows(s))
        Leave(f, lanes, buffer, s, plan.insideEnd[std::size_t(s)], plan.outsideRow.data() + plan.outsideStart[std::size_t(s)]);
    }
  }

  // A wide supernode's panel, columns [c0, c1) of s, in the forward sweep: its diagonal block,
  // then (ForwardRows) its entries of rows [r0, r1) of the row list below that block, into the
  // lanes inside the block and the block's buffer outside it (and the next panel's diagonal block
  // by the item that holds its rows). Each row takes the columns in ascending order, as in the
  // column loop.
  static void ForwardDiagonal(const CSupernodes& f, CLane* lanes, int s, int c0, int c1)
  {
    ForwardColumns(f, lanes, s, c0, c1, c1);
  }

  static void ForwardRows(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item,
                          CLane* lanes, CLane* buffer)
  {
    const int s = item.s;
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    const int inside = plan.insideEnd[std::size_t(s)];
    const int* bufferRows = plan.outsideRow.data() + plan.outsideStart[std::size_t(s)];
    const int insideTo = std::min(item.r1, inside), outsideFrom = std::max(item.r0, inside);
    for (int c = item.c0; c < item.c1; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      const CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane known[kLanes];
      for (int j = 0; j < kLanes; ++j)
        known[j] = yc[j];
      for (int r = item.r0; r < insideTo; ++r) {
        CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
      for (int r = outsideFrom; r < item.r1; ++r) {
        CLane* yr = buffer + std::ptrdiff_t(kLanes) * bufferRows[r - inside];
        const double l = column[r];
        for (int j = 0; j < kLanes; ++j)
          yr[j] -= l * known[j];
      }
    }
    if (item.next > item.c1)
      ForwardDiagonal(f, lanes, s, item.c1, item.next);
  }

  // A wide supernode's panel in the backward sweep: its columns [c0 + r0, c0 + r1) take off the
  // rows below the panel's diagonal block (those from the inside end on first, when the level's
  // outside rows were not taken off before), then (BackwardDiagonal) the diagonal block is solved.
  static void BackwardColumns(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item,
                              CLane* lanes)
  {
    const int s = item.s;
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    const int inside = plan.insideEnd[std::size_t(s)];
    for (int c = item.c0 + item.r0; c < item.c0 + item.r1; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      if (item.outside)
        TakeOffRows(lanes, Ls, column, inside, nsrow, sum);
      TakeOffRows(lanes, Ls, column, item.c1, inside, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j];
    }
  }

  static void BackwardDiagonal(const CSupernodes& f, CLane* lanes, int s, int c0, int c1)
  {
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = c1; c-- > c0;) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      TakeOffRows(lanes, Ls, column, c + 1, c1, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j] / column[c];
    }
  }

  // sum (kLanes) less the entries [from, to) of column times the lanes of their rows Ls.
  __attribute__((always_inline)) static inline void TakeOffRows(const CLane* lanes, const int* Ls, const double* column,
                                                                int from, int to, CLane* sum)
  {
    for (int r = from; r < to; ++r) {
      const CLane* yr = lanes + std::ptrdiff_t(kLanes) * Ls[r];
      const double l = column[r];
      for (int j = 0; j < kLanes; ++j)
        sum[j] -= l * yr[j];
    }
  }

  // The entries [from, nsrow) of columns [lo, hi) of s taken off their rows, before the rest.
  __attribute__((always_inline)) static inline void BackwardOutside(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s,
                                                                    int lo, int hi, int from)
  {
    const int first = f.super[s], nsrow = f.Rows(s);
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = lo; c < hi; ++c) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      TakeOffRows(lanes, Ls, column, from, nsrow, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j];
    }
  }

  // The backward sweep of s over the entries before end of its row list, after (with outside)
  // those from end on, column by column as BackwardOutside and then this alone take them. At end
  // Rows(s) without outside: the whole backward sweep of s.
  template <bool kOutside>
  __attribute__((always_inline)) static inline void BackwardInside(const CSupernodes& f, CLane* lanes, std::ptrdiff_t s,
                                                                   int end)
  {
    const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
    if (nscol >= kDenseTriangleColumns) {
      WideBackward<kOutside>(f, lanes, s, end);
      return;
    }
    const int* Ls = f.rows + f.pi[s];
    const double* Lx = f.values + f.px[s];
    for (int c = nscol; c-- > 0;) {
      const double* column = Lx + std::ptrdiff_t(c) * nsrow;
      CLane* yc = lanes + std::ptrdiff_t(kLanes) * (first + c);
      CLane sum[kLanes];
      for (int j = 0; j < kLanes; ++j)
        sum[j] = yc[j];
      if (kOutside)
        TakeOffRows(lanes, Ls, column, end, nsrow, sum);
      TakeOffRows(lanes, Ls, column, c + 1, end, sum);
      for (int j = 0; j < kLanes; ++j)
        yc[j] = sum[j] / column[c];
    }
  }

  // Both sweeps over every supernode in turn.
  static void Serial(const CSupernodes& f, double* y)
  {
    CLane* lanes = reinterpret_cast<CLane*>(y);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s)
      Forward(f, lanes, s, f.Rows(s));
    for (std::ptrdiff_t s = f.nsuper; s-- > 0;)
      BackwardInside<false>(f, lanes, s, f.Rows(s));
  }

  // One item of a plan's sweep.
  static void Item(const CSupernodes& f, const CSubtreePlan& plan, const CSubtreePlan::CItem& item, double* y,
                   double* buffer)
  {
    CLane* lanes = reinterpret_cast<CLane*>(y);
    const std::vector<int>& inside = plan.insideEnd;
    switch (item.kind) {
    case CSubtreePlan::EKind::ForwardBlock:
      ForwardBlock(f, plan, item, lanes, reinterpret_cast<CLane*>(buffer));
      break;
    case CSubtreePlan::EKind::BackwardBlock:
      for (std::size_t k = item.last; k-- > item.first;)
        BackwardInside<true>(f, lanes, plan.members[k], inside[std::size_t(plan.members[k])]);
      break;
    case CSubtreePlan::EKind::BackwardInside:
      for (std::size_t k = item.last; k-- > item.first;)
        BackwardInside<false>(f, lanes, plan.members[k], inside[std::size_t(plan.members[k])]);
      break;
    case CSubtreePlan::EKind::BackwardOutside:
      for (std::size_t k = item.first; k < item.last; ++k) {
        const CSubtreePlan::CRange& range = plan.ranges[k];
        BackwardOutside(f, lanes, range.s, range.lo, range.hi, inside[std::size_t(range.s)]);
      }
      break;
    case CSubtreePlan::EKind::ForwardDiagonal:
      ForwardDiagonal(f, lanes, item.s, item.c0, item.c1);
      break;
    case CSubtreePlan::EKind::ForwardRows:
      ForwardRows(f, plan, item, lanes, reinterpret_cast<CLane*>(buffer));
      break;
    case CSubtreePlan::EKind::BackwardColumns:
      BackwardColumns(f, plan, item, lanes);
      break;
    case CSubtreePlan::EKind::BackwardDiagonal:
      BackwardDiagonal(f, lanes, item.s, item.c0, item.c1);
      break;
    }
  }
};

// The sweeps of one width behind plain pointers, so that the wide ones compile for the wide
// registers alone.
struct CSweepSet
{
  void (*serial)(const CSupernodes&, double*);
  void (*item)(const CSupernodes&, const CSubtreePlan&, const CSubtreePlan::CItem&, double*, double*);
};

template <int K>
CSweepSet SweepsOf()
{
  using CS = CSweeps<CLaneOf<K>, kLanesOf<K>>;
  return {&CS::Serial, &CS::Item};
}

// Four columns a row as one lane (eight as two) where the processor has the wide registers.
template <int kLanes>
__attribute__((target("avx"))) void WideSerial(const CSupernodes& f, double* y)
{
  CSweeps<CQuad, kLanes>::Serial(f, y);
}
template <int kLanes>
__attribute__((target("avx"))) void WideItem(const CSupernodes& f, const CSubtreePlan& plan,
                                             const CSubtreePlan::CItem& item, double* y, double* buffer)
{
  CSweeps<CQuad, kLanes>::Item(f, plan, item, y, buffer);
}

}
