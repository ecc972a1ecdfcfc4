#include "lib/flatten/CSubtreePlan.h"

#include "lib/core/NParallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace NJIX::NSparseDirect::Detail {

// Parents, subtree work and children of the supernodes; false when they are not in a postorder
// (a subtree is then not a range of them).
struct CSuperTree
{
  std::vector<int> parent, lowest, childStart, children;
  std::vector<double> work;
  double total = 0.0;

  bool Make(const CSupernodes& f)
  {
    const auto m = static_cast<std::size_t>(f.nsuper);
    std::vector<int> superOf(std::size_t(f.super[f.nsuper]), 0);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s)
      std::fill(superOf.begin() + f.super[s], superOf.begin() + f.super[s + 1], int(s));
    parent.assign(m, -1);
    lowest.resize(m);
    std::iota(lowest.begin(), lowest.end(), 0);
    std::vector<int> count(m, 1);
    work.assign(m, 0.0);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s) {
      const auto k = std::size_t(s);
      const double own = double(f.Cols(s)) * double(f.Rows(s));
      work[k] += own;
      total += own;
      if (f.Rows(s) > f.Cols(s)) {
        const int p = superOf[std::size_t(f.rows[f.pi[s] + f.Cols(s)])];
        if (p <= s)
          return false;
        const auto pk = std::size_t(p);
        parent[k] = p;
        work[pk] += work[k];
        count[pk] += count[k];
        lowest[pk] = std::min(lowest[pk], lowest[k]);
      }
      if (lowest[k] != s - count[k] + 1)
        return false;
    }
    childStart.assign(m + 1, 0);
    children.resize(m);
    for (std::size_t k = 0; k < m; ++k)
      if (parent[k] >= 0)
        ++childStart[std::size_t(parent[k]) + 1];
    for (std::size_t k = 0; k < m; ++k)
      childStart[k + 1] += childStart[k];
    std::vector<int> fill(childStart.begin(), childStart.end() - 1);
    for (std::size_t k = 0; k < m; ++k)
      if (parent[k] >= 0)
        children[std::size_t(fill[std::size_t(parent[k])]++)] = int(k);
    return true;
  }
};

// The tree cut into subtrees of at most `share` of the work each, the heavier ones split at their
// root; pieces [from, to) of supernodes and the top, both ascending.
struct CCut
{
  struct CPiece
  {
    int from = 0, to = 0;
  };
  std::vector<CPiece> pieces;
  std::vector<int> top;
};

CCut CutAt(const CSuperTree& tree, double share)
{
  CCut cut;
  std::vector<int> stack;
  for (std::size_t k = 0; k < tree.parent.size(); ++k)
    if (tree.parent[k] < 0)
      stack.push_back(int(k));
  while (!stack.empty()) {
    const int s = stack.back();
    stack.pop_back();
    const auto k = std::size_t(s);
    if (tree.work[k] <= share || tree.childStart[k] == tree.childStart[k + 1]) {
      cut.pieces.push_back({tree.lowest[k], s + 1});
      continue;
    }
    cut.top.push_back(s);
    for (int c = tree.childStart[k]; c < tree.childStart[k + 1]; ++c)
      stack.push_back(tree.children[std::size_t(c)]);
  }
  std::sort(cut.pieces.begin(), cut.pieces.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
  std::sort(cut.top.begin(), cut.top.end());
  return cut;
}

// A cut's blocks (pieces first, then the top's chains) and their levels, with the work inside and
// outside each block in entries.
struct CLayout
{
  std::vector<int> members;
  std::vector<std::size_t> blockStart; // block b: members [blockStart[b], blockStart[b + 1])
  std::vector<int> level;
  int levelsNB = 0;
  std::vector<int> insideEnd;
  std::vector<double> inside, outside;
  std::size_t piecesNB = 0;
};

CLayout LayOut(const CSupernodes& f, const CSuperTree& tree, const CCut& cut)
{
  CLayout layout;
  const auto m = std::size_t(f.nsuper);
  std::vector<char> inPiece(m, 0);
  layout.blockStart.push_back(0);
  for (const CCut::CPiece& piece : cut.pieces) {
    for (int s = piece.from; s < piece.to; ++s) {
      layout.members.push_back(s);
      inPiece[std::size_t(s)] = 1;
    }
    layout.blockStart.push_back(layout.members.size());
    layout.level.push_back(0);
  }
  layout.piecesNB = cut.pieces.size();
  std::vector<int> chainOf(m, -1), chainLevel;
  std::vector<std::vector<int>> chains;
  for (const int t : cut.top) {
    int only = -1, count = 0, high = 0;
    for (int c = tree.childStart[std::size_t(t)]; c < tree.childStart[std::size_t(t) + 1]; ++c) {
      const int child = tree.children[std::size_t(c)];
      if (inPiece[std::size_t(child)] != 0)
        continue;
      ++count;
      only = child;
      high = std::max(high, chainLevel[std::size_t(chainOf[std::size_t(child)])]);
    }
    if (count == 1) {
      chainOf[std::size_t(t)] = chainOf[std::size_t(only)];
      chains[std::size_t(chainOf[std::size_t(t)])].push_back(t);
      continue;
    }
    chainOf[std::size_t(t)] = int(chains.size());
    chains.push_back({t});
    chainLevel.push_back(high + 1);
  }
  for (std::size_t c = 0; c < chains.size(); ++c) {
    layout.members.insert(layout.members.end(), chains[c].begin(), chains[c].end());
    layout.blockStart.push_back(layout.members.size());
    layout.level.push_back(chainLevel[c]);
  }
  const std::size_t blocks = layout.level.size();
  layout.levelsNB = 1 + *std::max_element(layout.level.begin(), layout.level.end());
  layout.insideEnd.assign(m, 0);
  layout.inside.assign(blocks, 0.0);
  layout.outside.assign(blocks, 0.0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const int end = f.super[layout.members[layout.blockStart[b + 1] - 1] + 1];
    for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
      const int s = layout.members[k];
      const int* list = f.rows + f.pi[s];
      const int inside = int(std::lower_bound(list + f.Cols(s), list + f.Rows(s), end) - list);
      layout.insideEnd[std::size_t(s)] = inside;
      layout.inside[b] += double(f.Cols(s)) * (double(inside) - 0.5 * double(f.Cols(s)));
      layout.outside[b] += double(f.Cols(s)) * double(f.Rows(s) - inside);
    }
  }
  return layout;
}

// A sweep's time by a layout, in entries, on a fixed number of threads (not the machine's: the
// cut must not depend on them): per level the heaviest block or the level's share, its outside
// share, and the hand-offs.
double CostOf(const CLayout& layout)
{
  constexpr double kThreads = 16.0, kHandOff = 4096.0;
  std::vector<double> sumInside(std::size_t(layout.levelsNB), 0.0), maxInside(sumInside), sumOutside(sumInside);
  for (std::size_t b = 0; b < layout.level.size(); ++b) {
    const auto l = std::size_t(layout.level[b]);
    sumInside[l] += layout.inside[b];
    maxInside[l] = std::max(maxInside[l], layout.inside[b]);
    sumOutside[l] += layout.outside[b];
  }
  double cost = 0.0;
  for (std::size_t l = 0; l < sumInside.size(); ++l)
    cost += std::max(maxInside[l], sumInside[l] / kThreads) + sumOutside[l] / kThreads + 2.0 * kHandOff;
  return cost;
}

// Entries an item of outside work takes at least (fewer items do not pay their hand-off).
constexpr double kMinItemEntries = 16384.0;

// Each block's buffer rows and where each member's outside entries go in them, and the buffer rows
// each row takes, by level and block; false when a member's outside rows are not all its highest
// supernode's (not a supernodal elimination tree).
bool MakeBuffers(const CSupernodes& f, const CLayout& layout, CSubtreePlan& plan)
{
  const auto m = std::size_t(f.nsuper);
  const std::size_t blocks = layout.level.size();
  plan.outsideStart.assign(m + 1, 0);
  for (std::size_t s = 0; s < m; ++s)
    plan.outsideStart[s + 1] = plan.outsideStart[s] + f.Rows(std::ptrdiff_t(s)) - layout.insideEnd[s];
  plan.outsideRow.assign(std::size_t(plan.outsideStart[m]), 0);
  plan.bufferStart.assign(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const int root = layout.members[layout.blockStart[b + 1] - 1];
    const int* rootList = f.rows + f.pi[root];
    const int rootFrom = layout.insideEnd[std::size_t(root)], rootTo = f.Rows(root);
    plan.bufferStart[b + 1] = plan.bufferStart[b] + rootTo - rootFrom;
    for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
      const int s = layout.members[k];
      const int* list = f.rows + f.pi[s];
      int q = rootFrom;
      for (int r = layout.insideEnd[std::size_t(s)]; r < f.Rows(s); ++r) {
        while (q < rootTo && rootList[q] < list[r])
          ++q;
        if (q == rootTo || rootList[q] != list[r])
          return false;
        plan.outsideRow[std::size_t(plan.outsideStart[std::size_t(s)] + r - layout.insideEnd[std::size_t(s)])] =
          plan.bufferStart[b] + q - rootFrom;
      }
    }
  }
  std::vector<std::size_t> order(blocks);
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return layout.level[x] < layout.level[y]; });
  const auto n = std::size_t(f.super[f.nsuper]);
  plan.takenStart.assign(n + 1, 0);
  const auto eachTaken = [&](const auto& visit) {
    for (const std::size_t b : order) {
      const int root = layout.members[layout.blockStart[b + 1] - 1];
      const int* rootList = f.rows + f.pi[root];
      for (int r = layout.insideEnd[std::size_t(root)]; r < f.Rows(root); ++r)
        visit(std::size_t(rootList[r]), plan.bufferStart[b] + r - layout.insideEnd[std::size_t(root)]);
    }
  };
  eachTaken([&](std::size_t row, int) { ++plan.takenStart[row + 1]; });
  for (std::size_t r = 0; r < n; ++r)
    plan.takenStart[r + 1] += plan.takenStart[r];
  plan.takenRow.assign(std::size_t(plan.takenStart[n]), 0);
  std::vector<int> fill(plan.takenStart.begin(), plan.takenStart.end() - 1);
  eachTaken([&](std::size_t row, int bufferRow) { plan.takenRow[std::size_t(fill[row]++)] = bufferRow; });
  return true;
}

// A block's work in order as parts: runs of its members solved whole (wide = -1) and, between
// them, the wide supernodes solved by panels.
struct CPart
{
  std::size_t first = 0, last = 0;
  int wide = -1;
};

// split: the columns from which a supernode of the top goes by panels (0: none does).
std::vector<CPart> PartsOf(const CSupernodes& f, const CLayout& layout, std::size_t b, int split)
{
  std::vector<CPart> parts;
  std::size_t from = layout.blockStart[b];
  for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
    const int s = layout.members[k];
    if (b < layout.piecesNB || split <= 0 || f.Cols(s) < split)
      continue;
    if (k > from)
      parts.push_back({from, k, -1});
    parts.push_back({k, k + 1, s});
    from = k + 1;
  }
  if (from < layout.blockStart[b + 1])
    parts.push_back({from, layout.blockStart[b + 1], -1});
  return parts;
}

int PanelsOf(const CSupernodes& f, int s)
{
  return (f.Cols(s) + kPanelColumns - 1) / kPanelColumns;
}

// Pieces of about equal size, of kMinItemEntries entries or more each, of `count` rows or
// columns of `perLine` entries each: their ends, ascending.
std::vector<int> SplitLines(int count, double perLine, unsigned int threads)
{
  const double entries = double(count) * perLine;
  const int pieces = std::max(1, std::min({count, int(entries / kMinItemEntries), int(2 * threads)}));
  std::vector<int> ends;
  for (int k = 1; k <= pieces; ++k)
    ends.push_back(int((long long)(count) * k / pieces));
  return ends;
}

// The phases appended to the plan's items one after the other, each item waiting for every item
// before its phase; emptied.
void AppendPhases(std::vector<std::vector<CSubtreePlan::CItem>>& phases, CSubtreePlan& plan)
{
  for (std::vector<CSubtreePlan::CItem>& phase : phases) {
    if (phase.empty())
      continue;
    const std::size_t wait = plan.items.size();
    for (CSubtreePlan::CItem& item : phase) {
      item.wait = wait;
      plan.items.push_back(item);
    }
  }
  phases.clear();
}

// A wide supernode's forward panels from phase `first` of phases on: its first diagonal block,
// then a phase a panel, the panel's rows below its diagonal block split over the threads and the
// item holding the next panel's diagonal rows solving that block next.
void AddForwardPanels(const CSupernodes& f, int s, int block, unsigned int threads, std::size_t first,
                      std::vector<std::vector<CSubtreePlan::CItem>>& phases)
{
  const int width = kPanelColumns, panels = PanelsOf(f, s);
  phases.resize(std::max(phases.size(), first + 1 + std::size_t(panels)));
  CSubtreePlan::CItem diagonal{CSubtreePlan::EKind::ForwardDiagonal, 0, 0, 0, block};
  diagonal.s = s;
  diagonal.c1 = std::min(f.Cols(s), width);
  phases[first].push_back(diagonal);
  for (int t = 0; t < panels; ++t) {
    CSubtreePlan::CItem rows = diagonal;
    rows.kind = CSubtreePlan::EKind::ForwardRows;
    rows.c0 = t * width;
    rows.c1 = std::min(f.Cols(s), rows.c0 + width);
    const int next = std::min(f.Cols(s), rows.c1 + width);
    std::vector<CSubtreePlan::CItem>& phase = phases[first + 1 + std::size_t(t)];
    if (next > rows.c1) {
      // The next panel's diagonal rows in one item, which then solves that diagonal block: the
      // rest of this panel's rows go beside it.
      CSubtreePlan::CItem ahead = rows;
      ahead.r0 = rows.c1;
      ahead.r1 = next;
      ahead.next = next;
      phase.push_back(ahead);
    }
    int r0 = next;
    for (const int end : SplitLines(f.Rows(s) - next, double(rows.c1 - rows.c0), threads)) {
      rows.r0 = r0;
      rows.r1 = next + end;
      r0 = rows.r1;
      if (rows.r1 > rows.r0)
        phase.push_back(rows);
    }
  }
}

// The forward sweep's phases for a level: its blocks, part after part (round r takes every
// block's r-th part), the wide supernodes by panels.
void AddForwardLevel(const CSupernodes& f, const CLayout& layout, int level, unsigned int threads, CSubtreePlan& plan)
{
  std::vector<std::size_t> blocks;
  std::vector<std::vector<CPart>> parts;
  std::size_t rounds = 0;
  for (std::size_t b = 0; b < layout.level.size(); ++b)
    if (layout.level[b] == level) {
      blocks.push_back(b);
      parts.push_back(PartsOf(f, layout, b, plan.splitColumns));
      rounds = std::max(rounds, parts.back().size());
    }
  std::vector<std::vector<CSubtreePlan::CItem>> phases;
  for (std::size_t r = 0; r < rounds; ++r) {
    phases.resize(1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::size_t b = blocks[i];
      if (r == 0 && (parts[i].empty() || parts[i][0].wide >= 0)) {
        // The block's rows readied by an item of its own before its first wide supernode.
        CSubtreePlan::CItem head{CSubtreePlan::EKind::ForwardBlock, layout.blockStart[b], layout.blockStart[b], 0, int(b)};
        head.headFirst = layout.blockStart[b];
        head.headLast = layout.blockStart[b + 1];
        phases[0].push_back(head);
      }
      if (r >= parts[i].size())
        continue;
      const CPart& part = parts[i][r];
      if (part.wide >= 0) {
        ++plan.panelledNB;
        AddForwardPanels(f, part.wide, int(b), threads, r == 0 ? 1 : 0, phases);
        continue;
      }
      CSubtreePlan::CItem item{CSubtreePlan::EKind::ForwardBlock, part.first, part.last, 0, int(b)};
      if (r == 0) {
        item.headFirst = layout.blockStart[b];
        item.headLast = layout.blockStart[b + 1];
      }
      phases[0].push_back(item);
    }
    AppendPhases(phases, plan);
  }
}

// A wide supernode's backward panels, from the last: the panel's columns take off their rows
// below its diagonal block (split over the threads), then the diagonal block is solved.
void AddBackwardPanels(const CSupernodes& f, int s, bool outside, unsigned int threads, std::size_t first,
                       std::vector<std::vector<CSubtreePlan::CItem>>& phases)
{
  const int panels = PanelsOf(f, s);
  for (int t = panels; t-- > 0;) {
    const int c0 = t * kPanelColumns, c1 = std::min(f.Cols(s), c0 + kPanelColumns);
    const std::size_t at = first + 2 * std::size_t(panels - 1 - t);
    phases.resize(std::max(phases.size(), at + 2));
    CSubtreePlan::CItem diagonal{CSubtreePlan::EKind::BackwardDiagonal, 0, 0, 0, -1};
    diagonal.s = s;
    diagonal.c0 = c0;
    diagonal.c1 = c1;
    diagonal.outside = outside;
    int r0 = 0;
    for (const int end : SplitLines(c1 - c0, double(f.Rows(s) - c1), threads)) {
      CSubtreePlan::CItem columns = diagonal;
      columns.kind = CSubtreePlan::EKind::BackwardColumns;
      columns.r0 = r0;
      columns.r1 = end;
      r0 = end;
      if (columns.r1 > columns.r0 && f.Rows(s) > c1)
        phases[at].push_back(columns);
    }
    phases[at + 1].push_back(diagonal);
  }
}

// A level's blocks' own rows in the backward sweep, part after part from the last (round r takes
// every block's r-th part from its end).
void AddBackwardParts(const CSupernodes& f, const CLayout& layout, const std::vector<std::size_t>& blocks,
                      CSubtreePlan::EKind whole, unsigned int threads, CSubtreePlan& plan)
{
  std::vector<std::vector<CPart>> parts;
  std::size_t rounds = 0;
  for (const std::size_t b : blocks) {
    parts.push_back(PartsOf(f, layout, b, plan.splitColumns));
    rounds = std::max(rounds, parts.back().size());
  }
  const bool outside = whole == CSubtreePlan::EKind::BackwardBlock;
  std::vector<std::vector<CSubtreePlan::CItem>> phases;
  for (std::size_t r = 0; r < rounds; ++r) {
    phases.resize(1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (r >= parts[i].size())
        continue;
      const CPart& part = parts[i][parts[i].size() - 1 - r];
      if (part.wide < 0)
        phases[0].push_back({whole, part.first, part.last, 0});
      else
        AddBackwardPanels(f, part.wide, outside, threads, 0, phases);
    }
    AppendPhases(phases, plan);
  }
}

// The backward sweep's phases for a level: with fewer blocks than threads, the columns' outside
// rows split into column runs of about equal entries and then the blocks' own rows; else each
// block whole (the same operations either way).
void AddBackwardLevel(const CSupernodes& f, const CLayout& layout, int level, unsigned int threads,
                      CSubtreePlan& plan)
{
  std::vector<std::size_t> blocks;
  double outside = 0.0;
  for (std::size_t b = layout.level.size(); b-- > 0;)
    if (layout.level[b] == level) {
      blocks.push_back(b);
      outside += layout.outside[b];
    }
  std::size_t wait = plan.items.size();
  const auto runs = std::size_t(std::clamp(outside / kMinItemEntries, 1.0, 2.0 * double(threads)));
  if (blocks.size() >= threads || runs < 2) {
    AddBackwardParts(f, layout, blocks, CSubtreePlan::EKind::BackwardBlock, threads, plan);
    return;
  }
  const double share = outside / double(runs);
  double sum = 0.0;
  std::size_t first = plan.ranges.size();
  for (const std::size_t b : blocks)
    for (std::size_t k = layout.blockStart[b]; k < layout.blockStart[b + 1]; ++k) {
      const int s = layout.members[k];
      const double perColumn = double(f.Rows(s) - layout.insideEnd[std::size_t(s)]);
      if (perColumn == 0.0)
        continue;
      int lo = 0;
      for (int c = 0; c < f.Cols(s); ++c) {
        sum += perColumn;
        if (sum >= share || c + 1 == f.Cols(s)) {
          plan.ranges.push_back({s, lo, c + 1});
          lo = c + 1;
        }
        if (sum >= share) {
          plan.items.push_back({CSubtreePlan::EKind::BackwardOutside, first, plan.ranges.size(), wait});
          first = plan.ranges.size();
          sum = 0.0;
        }
      }
    }
  if (plan.ranges.size() > first)
    plan.items.push_back({CSubtreePlan::EKind::BackwardOutside, first, plan.ranges.size(), wait});
  AddBackwardParts(f, layout, blocks, CSubtreePlan::EKind::BackwardInside, threads, plan);
}

// The layout of the least cost among pieces of 1/8 to 1/256 of the work, and both sweeps' items
// for this many threads. False when the supernodes are not in a postorder or nothing splits.
bool MakePlan(const CSupernodes& f, unsigned int threads, CSubtreePlan& plan)
{
  plan.members.clear();
  plan.panelledNB = 0;
  plan.bufferStart.clear();
  plan.ranges.clear();
  plan.items.clear();
  CSuperTree tree;
  if (f.nsuper < 2 || !tree.Make(f))
    return false;
  CLayout best;
  double bestCost = 0.0;
  for (const double pieces : {8.0, 16.0, 32.0, 64.0, 128.0, 256.0}) {
    const CCut cut = CutAt(tree, tree.total / pieces);
    if (cut.pieces.size() < 2)
      continue;
    CLayout layout = LayOut(f, tree, cut);
    const double cost = CostOf(layout);
    if (best.level.empty() || cost < bestCost) {
      best = std::move(layout);
      bestCost = cost;
    }
  }
  if (best.level.empty())
    return false;
  plan.members = best.members;
  plan.insideEnd = best.insideEnd;
  plan.piecesNB = best.piecesNB;
  if (!MakeBuffers(f, best, plan))
    return false;
  for (int level = 0; level < best.levelsNB; ++level)
    AddForwardLevel(f, best, level, threads, plan);
  for (int level = best.levelsNB; level-- > 0;)
    AddBackwardLevel(f, best, level, threads, plan);
  return true;
}

}
