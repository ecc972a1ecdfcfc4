#pragma once

#include "lib/flatten/NSparseDirect.h"

#include <cholmod.h>

#include <atomic>
#include <cstddef>

#include <vector>

namespace NJIX::NSparseDirect {

// The plain solves' order on a large factor. The supernodes are split into blocks, each solved by
// one thread: subtrees of the elimination tree (the pieces) and, above them, the top in chains (a
// supernode with one child in the top joins that child's chain). The blocks sit on levels, every
// child of a block on a lower one (the pieces on level 0). The forward sweep solves a level's
// blocks side by side: a block first adds to its rows what lower blocks left for them, solves its
// own rows, and gathers its updates of the rows above it in a buffer of its own (the rows of its
// highest supernode's list outside it, which hold every other member's). The backward sweep goes
// down the levels, each column taking first the rows outside its block (split by columns where a
// level has few blocks) and then its block's own. Each entry gets the same operations in the same
// order whichever thread runs which item, and the cut depends on the factor alone: the same bits at
// any thread count (they differ from the one sweep's by rounding).
struct CSubtreePlan
{
  enum class EKind
  {
    ForwardBlock,
    BackwardBlock,
    BackwardInside,
    BackwardOutside,
    ForwardDiagonal,
    ForwardRows,
    BackwardColumns,
    BackwardDiagonal
  };
  // One item of a solve: a block's supernodes [first, last) of members, BackwardOutside's column
  // runs [first, last), or one panel of a wide supernode of the top (below).
  struct CItem
  {
    EKind kind = EKind::ForwardBlock;
    std::size_t first = 0, last = 0;
    std::size_t wait = 0; // items of the sweep done before it may start: all earlier phases'
    int block = -1;
    // ForwardBlock: the members whose rows it readies first (the whole block for its first item,
    // none for the parts after a wide supernode).
    std::size_t headFirst = 0, headLast = 0;
    // A panel item: supernode s, its columns [c0, c1), and rows [r0, r1) of its row list
    // (ForwardRows) or columns [r0, r1) of the panel (BackwardColumns, which takes off the rows
    // from the supernode's inside end on first when outside is set).
    int s = -1, c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    bool outside = false;
    // ForwardRows: the end of the next panel's columns, whose diagonal block it solves after its
    // rows (0: none).
    int next = 0;
  };
  // Columns [lo, hi) of supernode s.
  struct CRange
  {
    int s = 0, lo = 0, hi = 0;
  };
  std::vector<int> members;   // the blocks' supernodes, ascending within each block
  std::vector<int> insideEnd; // supernode -> end of its row list inside its block
  // Block b's buffer rows [bufferStart[b], bufferStart[b + 1]); the buffer row of entry
  // insideEnd[s] + k of s's row list: outsideRow[outsideStart[s] + k].
  std::vector<int> bufferStart, outsideStart, outsideRow;
  // The buffer rows added to row r, in order: takenRow[takenStart[r] .. takenStart[r + 1]).
  std::vector<int> takenStart, takenRow;
  std::vector<CRange> ranges;
  // The solve's items in phases, the forward sweep's and then the backward's: one pool call
  // serves them all.
  std::vector<CItem> items;
  std::size_t piecesNB = 0;
  // Wide supernodes solved by panels.
  std::size_t panelledNB = 0;
  // What the plan was made for.
  int splitColumns = 0;
  const void* factor = nullptr;
  int analysis = -1;
  unsigned int threads = 0;
};

}

namespace NJIX::NSparseDirect::Detail {

// Rows a thread permutes at least.
constexpr std::size_t kMinPermutedPerItem = 4096;

// Supernodes of the top with at least this many columns are solved in panels of kPanelColumns
// columns, each panel's rows below its diagonal block split over the threads: the top's chains run
// one after another, and their wide triangles (the root's has a thousand columns and more on a
// million triangles) would otherwise keep every other thread waiting.
constexpr int kSplitColumns = 128;
constexpr int kPanelColumns = 64;
inline std::atomic<int> g_SplitColumns{kSplitColumns};

// A supernodal factor's arrays, as the plan and the sweeps read them.
struct CSupernodes
{
  std::ptrdiff_t nsuper = 0;
  const int* super = nullptr;
  const int* pi = nullptr;
  const int* px = nullptr;
  const int* rows = nullptr;
  const double* values = nullptr;

  explicit CSupernodes(const cholmod_factor& factor)
    : nsuper(std::ptrdiff_t(factor.nsuper)), super(static_cast<const int*>(factor.super)),
      pi(static_cast<const int*>(factor.pi)), px(static_cast<const int*>(factor.px)),
      rows(static_cast<const int*>(factor.s)), values(static_cast<const double*>(factor.x))
  {
  }
  int Cols(std::ptrdiff_t s) const { return super[s + 1] - super[s]; }
  int Rows(std::ptrdiff_t s) const { return pi[s + 1] - pi[s]; }
};

// The layout of the least cost among pieces of 1/8 to 1/256 of the work, and both sweeps' items
// for this many threads. False when the supernodes are not in a postorder or nothing splits.
bool MakePlan(const CSupernodes& f, unsigned int threads, CSubtreePlan& plan);

}
