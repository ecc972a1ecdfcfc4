#include "lib/flatten/CABF.h"

#include "lib/flatten/CABFDetail.h"

#include "lib/core/NParallel.h"
#include "lib/core/NStageClock.h"
#include "lib/flatten/NPlaneDissection.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace NJIX {

using namespace ABFDetail;

namespace {

constexpr unsigned int kNoID = std::numeric_limits<unsigned int>::max();
// "CreationInfo.Mode" bit of a mesh that holds one symmetry half of each symmetric island.
constexpr int kModeHalfCopy = 1;

// A border vertex on the symmetry plane: it and exactly two of its edges lie on the plane.
bool IsSymPlaneBorderVertex(const CSubMesh& island, unsigned int v)
{
  const CVertexUV& vertex = island.GetVert(v);
  if (island.IsInteriorVertex(v) || !vertex.HasProperty(CVertexUV::PROPERTY_SYM_ON_PLANE))
    return false;
  unsigned int onPlane = 0;
  for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k)
    if (vertex.GetEdge(k).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE))
      ++onPlane;
  return onPlane == 2;
}

double Cotangent(double angle)
{
  return std::tan(kPi / 2.0 - angle);
}

// The first chunks and held terms' starts of a large system (CReducedSystem::firstOfEntry), from
// its triangles' slots or, for a chained one, from its plain system's.
void FirstChunks(CReducedSystem& sys);

// How an angle enters a row's residual.
enum ERowTerm : std::uint32_t { kMinusAngle = 0, kMinusLogSine = 1, kPlusLogSine = 2 };

// The block of a chained system's triangle that shares the plain system's slots.
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

enum ELocal { kSum = 0, kNext = 1, kPrevious = 2, kPlane = 3, kLoop = 4, kChain = 5 };

// The border loops other than the opening, as island-local vertex ids, walked along the border
// edges of the triangles (so that patches of an island serve as well). Empty when the border is not
// a set of simple loops (a vertex with two outgoing border edges).
std::vector<std::vector<unsigned int>> InnerLoops(unsigned int nV, const std::vector<unsigned int>& opening,
                                                  const std::vector<unsigned int>& corners)
{
  std::vector<std::vector<unsigned int>> loops;
  // The directed sides leaving each vertex: a side whose reverse no triangle runs is a border side.
  std::vector<unsigned int> begin(std::size_t(nV) + 1, 0);
  for (const unsigned int v : corners)
    ++begin[std::size_t(v) + 1];
  for (unsigned int v = 0; v < nV; ++v)
    begin[v + 1] += begin[v];
  std::vector<unsigned int> filled(begin.begin(), begin.end() - 1), heads(corners.size());
  for (std::size_t t = 0; 3 * t < corners.size(); ++t)
    for (unsigned int c = 0; c < 3; ++c)
      heads[filled[corners[3 * t + c]]++] = corners[3 * t + (c + 1) % 3];
  const auto runs = [&](unsigned int a, unsigned int b) {
    return std::find(heads.begin() + begin[a], heads.begin() + begin[a + 1], b) != heads.begin() + begin[a + 1];
  };
  std::vector<unsigned int> next(nV, kNoID);
  for (std::size_t t = 0; 3 * t < corners.size(); ++t)
    for (unsigned int c = 0; c < 3; ++c) {
      const unsigned int a = corners[3 * t + c], b = corners[3 * t + (c + 1) % 3];
      if (runs(b, a))
        continue;
      if (next[a] != kNoID)
        return {};
      next[a] = b;
    }
  std::vector<bool> seen(nV, false);
  for (const unsigned int v : opening)
    if (v < nV)
      seen[v] = true;
  if (opening.empty())
    return {};
  for (unsigned int v = 0; v < nV; ++v) {
    if (seen[v] || next[v] == kNoID)
      continue;
    std::vector<unsigned int> loop;
    unsigned int w = v;
    while (w != kNoID && !seen[w]) {
      seen[w] = true;
      loop.push_back(w);
      w = next[w];
    }
    if (w == v && loop.size() >= 3)
      loops.push_back(std::move(loop));
  }
  return loops;
}

// ReducedRowsRead and the loop rows.
CReducedRows ReducedRows(const CSubMesh& island)
{
  CReducedRows out = ReducedRowsRead(island);
  AddLoopRows(out);
  return out;
}

// The lower triangle of the triangles' vertex graph (each side's larger end as the row of its
// smaller end's column, rows ascending and unique), values zero: what NPositionSolve::Compress
// makes of the sides, without a list of 16-byte entries and its sorted copy (some 20 MB on a
// 200k-triangle island, made on the pool beside the large islands' solves).
NPositionSolve::CCompressed LowerVertexGraph(const std::vector<unsigned int>& corners, unsigned int nV)
{
  const auto forEachSide = [&](const auto& visit) {
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const std::uint32_t a = corners[k], b = corners[k - k % 3 + (k + 1) % 3];
      visit(std::min(a, b), std::max(a, b));
    }
  };
  NPositionSolve::CCompressed graph;
  graph.n = int(nV);
  std::vector<std::size_t> start(std::size_t(nV) + 1, 0);
  forEachSide([&](std::uint32_t col, std::uint32_t) { ++start[std::size_t(col) + 1]; });
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<int> rows(start.back());
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    forEachSide([&](std::uint32_t col, std::uint32_t row) { rows[fill[col]++] = int(row); });
  }
  graph.colStart.assign(std::size_t(nV) + 1, 0);
  graph.rowIndex.reserve(rows.size());
  for (unsigned int c = 0; c < nV; ++c) {
    const auto first = rows.begin() + std::ptrdiff_t(start[c]), last = rows.begin() + std::ptrdiff_t(start[c + 1]);
    std::sort(first, last);
    for (auto it = first; it != last; ++it)
      if (it == first || *it != *(it - 1))
        graph.rowIndex.push_back(*it);
    graph.colStart[c + 1] = int(graph.rowIndex.size());
  }
  graph.values.assign(graph.rowIndex.size(), 0.0);
  return graph;
}

CReducedSystem BuildReduced(const CSubMesh& island, const std::vector<CABF::CBorderSum>& sums = {})
{
  return AssembleReduced(ReducedRows(island), sums);
}

// The rows of the chains of sums: chainRow (one entry per vertex) gets each usable chain's row,
// sys its row count, base values and rowOfSum.
void ChainRows(const CReducedRows& rowsOf, const std::vector<CABF::CBorderSum>& sums, CReducedSystem& sys,
               std::vector<int>& chainRow)
{
  const auto nV = unsigned(rowsOf.interior.size());
  const unsigned int nI = rowsOf.nI, nS = rowsOf.nS;
  std::vector<double> loopBase = rowsOf.loopBase;
  chainRow.assign(nV, -1);
  sys.rowOfSum.assign(sums.size(), -1);
  for (std::size_t k = 0; k < sums.size(); ++k) {
    const CABF::CBorderSum& chain = sums[k];
    const auto takes = [&](unsigned int v) {
      return v < nV && !rowsOf.interior[v] && rowsOf.planeRow[v] < 0 && chainRow[v] < 0;
    };
    const bool usable = !chain.verts.empty() && std::all_of(chain.verts.begin(), chain.verts.end(), takes);
    if (!usable)
      continue;
    sys.rowOfSum[k] = int(2 * nI + nS + loopBase.size());
    for (const unsigned int v : chain.verts)
      chainRow[v] = sys.rowOfSum[k];
    loopBase.push_back(chain.target);
  }
  sys.rowsNB = 2 * nI + nS + unsigned(loopBase.size());
  sys.base.assign(sys.rowsNB, 0.0);
  for (unsigned int q = 0; q < nI; ++q)
    sys.base[q] = 2.0 * kPi;
  for (unsigned int q = 0; q < nS; ++q)
    sys.base[2 * nI + q] = kPi;
  for (std::size_t q = 0; q < loopBase.size(); ++q)
    sys.base[2 * nI + nS + q] = loopBase[q];
}

// The condition rows of triangle t, in the order its corners meet them.
void TriRows(const CReducedRows& rowsOf, const std::vector<int>& chainRow, unsigned int t, CReducedSystem& sys)
{
  std::array<int, 6>& list = sys.rows[t];
  std::uint8_t count = 0;
  const auto add = [&](int row) -> std::int8_t {
    if (row < 0)
      return -1;
    for (std::uint8_t i = 0; i < count; ++i)
      if (list[i] == row)
        return std::int8_t(i);
    list[count] = row;
    return std::int8_t(count++);
  };
  const std::vector<unsigned int>& corners = rowsOf.corners;
  for (unsigned int c = 0; c < 3; ++c) {
    const unsigned int v = corners[3 * t + c];
    const unsigned int vNext = corners[3 * t + (c + 2) % 3]; // this angle is its next angle
    const unsigned int vPrev = corners[3 * t + (c + 1) % 3]; // this angle is its previous angle
    std::array<std::int8_t, 6>& local = sys.local[3 * std::size_t(t) + c];
    local[kSum] = add(rowsOf.sumRow[v]);
    local[kNext] = add(rowsOf.sineRow[vNext]);
    local[kPrevious] = add(rowsOf.sineRow[vPrev]);
    local[kPlane] = add(rowsOf.planeRow[v]);
    local[kLoop] = add(rowsOf.loopRow[v]);
    local[kChain] = add(chainRow[v]);
  }
  sys.rowsNBOfTri[t] = count;
}

// Triangles per thread below which a step's per-triangle work stays on the calling thread (a
// triangle costs a fraction of a microsecond).
constexpr std::size_t kMinTrisPerThread = 2048;
// Columns per thread below which a pattern's per-column work stays on the calling thread.
constexpr std::size_t kMinColumnsPerThread = 4096;

// The place of each triangle's entries in S (see CReducedSystem::slots) of the triangles that
// satisfy `which`, blocksNB blocks written in slots, triangle t's from block(t).
template <typename TWhich, typename TBlock>
void FillSlots(CReducedSystem& sys, std::size_t blocksNB, TWhich which, TBlock block)
{
  const std::vector<int>& colStart = sys.S.colStart;
  std::size_t longest = 0;
  for (std::size_t c = 0; c + 1 < colStart.size(); ++c)
    longest = std::max(longest, std::size_t(colStart[c + 1] - colStart[c]));
  sys.slots.Resize(kSlotsPerTri * blocksNB, longest, CABF::Testing::NarrowSlotColumn());
  // Each triangle writes its own slots.
  NParallel::For(sys.trisNB, kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (auto t = unsigned(begin); t < end; ++t) {
      if (!which(t))
        continue;
      const std::array<int, 6>& list = sys.rows[t];
      const unsigned int count = sys.rowsNBOfTri[t];
      std::size_t slot = kSlotsPerTri * std::size_t(block(t));
      for (unsigned int j = 0; j < count; ++j)
        for (unsigned int i = 0; i < count; ++i)
          if (list[i] >= list[j])
            sys.slots.Set(slot++, std::uint32_t(sys.S.Slot(list[i], list[j]) - std::size_t(colStart[std::size_t(list[j])])));
    }
  });
}

// The lower triangle's pattern of the triangles' rows (each pair of rows of one triangle), rows
// ascending in each column: the pattern of NPositionSolve::Compress over those entries, without
// its values, each column sorted on the threads.
NPositionSolve::CCompressed LowerPattern(const CReducedSystem& sys)
{
  const unsigned int nT = sys.trisNB;
  std::vector<std::size_t> start(std::size_t(sys.rowsNB) + 1, 0);
  const auto forEachEntry = [&](const auto& visit) {
    for (unsigned int t = 0; t < nT; ++t) {
      const std::array<int, 6>& list = sys.rows[t];
      const std::uint8_t count = sys.rowsNBOfTri[t];
      for (std::uint8_t i = 0; i < count; ++i)
        for (std::uint8_t j = 0; j < count; ++j)
          if (list[i] >= list[j])
            visit(list[i], list[j]);
    }
  };
  forEachEntry([&](int, int col) { ++start[std::size_t(col) + 1]; });
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::uint32_t> rows(start.back());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  forEachEntry([&](int row, int col) { rows[fill[std::size_t(col)]++] = std::uint32_t(row); });
  fill = {};
  // Each column's rows sorted and made unique in place; kept counts what stays.
  std::vector<int> kept(sys.rowsNB, 0);
  NParallel::For(sys.rowsNB, kMinColumnsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      const auto first = rows.begin() + std::ptrdiff_t(start[c]), last = rows.begin() + std::ptrdiff_t(start[c + 1]);
      std::sort(first, last);
      kept[c] = int(std::unique(first, last) - first);
    }
  });
  NPositionSolve::CCompressed S;
  S.n = int(sys.rowsNB);
  S.colStart.assign(std::size_t(sys.rowsNB) + 1, 0);
  for (unsigned int c = 0; c < sys.rowsNB; ++c)
    S.colStart[c + 1] = S.colStart[c] + kept[c];
  S.rowIndex.resize(std::size_t(S.colStart[sys.rowsNB]));
  NParallel::For(sys.rowsNB, kMinColumnsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c)
      std::copy_n(rows.begin() + std::ptrdiff_t(start[c]), kept[c], S.rowIndex.begin() + S.colStart[c]);
  });
  return S;
}

// CReducedSystem::termsOfRow from the triangles' rows: one sweep counts, a second fills.
void TermsByRow(CReducedSystem& sys)
{
  const auto sweep = [&](const auto& visit) {
    for (unsigned int t = 0; t < sys.trisNB; ++t) {
      const std::array<int, 6>& rows = sys.rows[t];
      for (unsigned int c = 0; c < 3; ++c) {
        const unsigned int k = 3 * t + c;
        const std::array<std::int8_t, 6>& local = sys.local[k];
        for (const ELocal kind : {kSum, kLoop, kChain, kPlane})
          if (local[kind] >= 0)
            visit(rows[local[kind]], k << 2 | kMinusAngle);
        if (local[kNext] >= 0)
          visit(rows[local[kNext]], k << 2 | kMinusLogSine);
        if (local[kPrevious] >= 0)
          visit(rows[local[kPrevious]], k << 2 | kPlusLogSine);
      }
    }
  };
  sys.termsStart.assign(std::size_t(sys.rowsNB) + 1, 0);
  sweep([&](int row, std::uint32_t) { ++sys.termsStart[std::size_t(row) + 1]; });
  std::partial_sum(sys.termsStart.begin(), sys.termsStart.end(), sys.termsStart.begin());
  sys.termsOfRow.resize(sys.termsStart.back());
  std::vector<std::size_t> fill(sys.termsStart.begin(), sys.termsStart.end() - 1);
  sweep([&](int row, std::uint32_t term) { sys.termsOfRow[fill[std::size_t(row)]++] = term; });
}

// A chained system's pattern: each column of the plain pattern followed by the added entries (all of chain rows), the columns copied on the threads.
void ChainedPattern(const CReducedSystem& plain, const NPositionSolve::CCompressed& added, CReducedSystem& sys)
{
  NPositionSolve::CCompressed& S = sys.S;
  S.n = int(sys.rowsNB);
  S.colStart.assign(std::size_t(sys.rowsNB) + 1, 0);
  for (unsigned int c = 0; c < sys.rowsNB; ++c)
    S.colStart[c + 1] = S.colStart[c] + (c < plain.rowsNB ? plain.S.colStart[c + 1] - plain.S.colStart[c] : 0) +
                        (added.colStart[c + 1] - added.colStart[c]);
  S.rowIndex.resize(std::size_t(S.colStart[sys.rowsNB]));
  NParallel::For(sys.rowsNB, kMinColumnsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      auto to = S.rowIndex.begin() + S.colStart[c];
      if (c < plain.rowsNB) {
        to = std::copy(plain.S.rowIndex.begin() + plain.S.colStart[c], plain.S.rowIndex.begin() + plain.S.colStart[c + 1], to);
      }
      std::copy(added.rowIndex.begin() + added.colStart[c], added.rowIndex.begin() + added.colStart[c + 1], to);
    }
  });
}

// A chained system's terms by row: the plain rows' are the plain system's (a chain adds terms to
// its own row only), and each chain row takes the angles of its vertices in the triangles laid
// out again, in the order of TermsByRow's sweep.
void ChainedTermsByRow(CReducedSystem& sys)
{
  const CReducedSystem& plain = *sys.plain;
  const auto sweep = [&](const auto& visit) {
    for (unsigned int t = 0; t < sys.trisNB; ++t)
      if (sys.ownStart[t] != kNoSlot)
        for (unsigned int c = 0; c < 3; ++c) {
          const unsigned int k = 3 * t + c;
          if (sys.local[k][kChain] >= 0)
            visit(sys.rows[t][sys.local[k][kChain]], k << 2 | kMinusAngle);
        }
  };
  sys.termsStart.assign(std::size_t(sys.rowsNB) + 1, 0);
  std::copy(plain.termsStart.begin(), plain.termsStart.end(), sys.termsStart.begin());
  sweep([&](int row, std::uint32_t) { ++sys.termsStart[std::size_t(row) + 1]; });
  for (std::size_t row = plain.rowsNB; row < sys.rowsNB; ++row)
    sys.termsStart[row + 1] += sys.termsStart[row];
  sys.termsOfRow.resize(sys.termsStart.back());
  std::copy(plain.termsOfRow.begin(), plain.termsOfRow.end(), sys.termsOfRow.begin());
  std::vector<std::size_t> fill(sys.termsStart.begin() + plain.rowsNB, sys.termsStart.end() - 1);
  sweep([&](int row, std::uint32_t term) { sys.termsOfRow[fill[std::size_t(row) - plain.rowsNB]++] = term; });
}

// The weighted condition rows of one triangle: G (local rows x 3 corners), g = G o, s = Σ o².
struct CTriBlock
{
  double G[6][3] = {};
  double g[6] = {};
  double s = 0.0;
  unsigned int n = 0;
};

// The sine conditions take the cotangent of each of their angles at e, worked out here (each angle
// is in one triangle) rather than held in an array of all of them.
void TriBlock(const CReducedSystem& sys, unsigned int t, const CFVector& o, const CFVector& e, CTriBlock& block)
{
  block = CTriBlock();
  block.n = sys.rowsNBOfTri[t];
  for (unsigned int c = 0; c < 3; ++c) {
    const unsigned int k = 3 * t + c;
    const double ok = o[k];
    const std::array<std::int8_t, 6>& local = sys.local[k];
    if (local[kSum] >= 0)
      block.G[local[kSum]][c] += ok;
    if (local[kLoop] >= 0)
      block.G[local[kLoop]][c] += ok;
    if (local[kChain] >= 0)
      block.G[local[kChain]][c] += ok;
    if (local[kNext] >= 0 || local[kPrevious] >= 0) {
      const double cot = Cotangent(e[k]);
      if (local[kNext] >= 0)
        block.G[local[kNext]][c] += cot * ok;
      if (local[kPrevious] >= 0)
        block.G[local[kPrevious]][c] -= cot * ok;
    }
    if (local[kPlane] >= 0)
      block.G[local[kPlane]][c] += ok;
    block.s += ok * ok;
  }
  for (unsigned int i = 0; i < block.n; ++i)
    block.g[i] = block.G[i][0] * o[3 * t] + block.G[i][1] * o[3 * t + 1] + block.G[i][2] * o[3 * t + 2];
}

// The new angles of triangle t from the multipliers λ, clamped into [minAngle, π − minAngle]; out
// is set when one left [0, π] before clamping.
void StepTriangle(const CReducedSystem& sys, unsigned int t, double minAngle, const CFVector& o, const CFVector& e,
                  const std::vector<double>& lambda, CTriBlock& block,
                  CFVector& solution, bool& out)
{
  TriBlock(sys, t, o, e, block);
  const std::array<int, 6>& rows = sys.rows[t];
  double lambda1 = kPi - (e[3 * t] + e[3 * t + 1] + e[3 * t + 2]);
  for (unsigned int i = 0; i < block.n; ++i)
    lambda1 -= block.g[i] * lambda[std::size_t(rows[i])];
  lambda1 /= block.s;
  for (unsigned int c = 0; c < 3; ++c) {
    const unsigned int k = 3 * t + c;
    double change = o[k] * lambda1;
    for (unsigned int i = 0; i < block.n; ++i)
      change += block.G[i][c] * lambda[std::size_t(rows[i])];
    double delta = o[k] * change;
    const double a = e[k] + delta;
    if (a < 0.0 || a > kPi)
      out = true;
    if (a < minAngle)
      delta = minAngle - e[k];
    if (e[k] + delta > kPi - minAngle)
      delta = kPi - minAngle - e[k];
    solution[k] = e[k] + delta;
  }
}

// visit(q, slot) for each of triangle t's Schur terms q (in the order of its slots) that lands in
// the lower triangle, at its entry of S.
template <class Visit>
void VisitTriangleSlots(const CReducedSystem& sys, unsigned int t, const Visit& visit)
{
  const bool shared = sys.plain != nullptr && sys.ownStart[t] == kNoSlot;
  const CSlotOffsets& offsets = shared ? sys.plain->slots : sys.slots;
  std::size_t at = kSlotsPerTri * std::size_t(sys.plain == nullptr || shared ? t : sys.ownStart[t]);
  const std::array<int, 6>& list = sys.rows[t];
  const unsigned int count = sys.rowsNBOfTri[t];
  for (unsigned int j = 0, q = 0; j < count; ++j) {
    const auto column = std::uint32_t(sys.S.colStart[std::size_t(list[j])]);
    for (unsigned int i = 0; i < count; ++i, ++q)
      if (list[i] >= list[j])
        visit(q, column + offsets.At(at++));
  }
}

// Adds triangle t's Schur terms (in the order of its slots) into values at its slots.
void AddTriangleTerms(const CReducedSystem& sys, unsigned int t, const double* term, double* values)
{
  VisitTriangleSlots(sys, t, [&](unsigned int q, std::uint32_t slot) { values[slot] += term[q]; });
}

// Triangle t's share of the Schur sum from its block, r1 its angle sum's residual: fTerm[j] of
// its row j's right-hand side, term[j * n + i] of its entry (i, j) (the order of its slots).
void TriangleSchurTerms(const CTriBlock& block, double r1, double* fTerm, double* term)
{
  for (unsigned int j = 0; j < block.n; ++j) {
    fTerm[j] = block.g[j] * r1 / block.s;
    for (unsigned int i = 0; i < block.n; ++i)
      *term++ = block.G[i][0] * block.G[j][0] + block.G[i][1] * block.G[j][1] + block.G[i][2] * block.G[j][2] -
                block.g[i] * block.g[j] / block.s;
  }
}

// Triangles whose Schur terms are computed at once: a block of terms a few megabytes large, summed
// while it is fresh, instead of one for the whole island.
constexpr unsigned int kTermTris = 32768;

// The Schur complement C = J diag(o)² Jᵀ reduced by the triangle rows, into values, and its
// right-hand side's share, from f: each triangle's terms computed on the threads, a block of
// triangles at a time, then summed in triangle order on this one (the sums do not depend on the
// thread count, nor on the blocks).
void AddSchurTerms(const CReducedSystem& sys, const CFVector& o, const CFVector& e,
                   std::vector<double>& f, double* values)
{
  const unsigned int nT = sys.trisNB;
  std::vector<double> terms, fTerms;
  for (unsigned int first = 0; first < nT; first += kTermTris) {
    const unsigned int last = std::min(nT, first + kTermTris);
    terms.resize(36 * std::size_t(last - first));
    fTerms.assign(6 * std::size_t(last - first), 0.0);
    NParallel::For(last - first, kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
      CTriBlock block;
      for (auto t = unsigned(first + begin); t < first + end; ++t) {
        TriBlock(sys, t, o, e, block);
        TriangleSchurTerms(block, kPi - (e[3 * t] + e[3 * t + 1] + e[3 * t + 2]),
                           fTerms.data() + 6 * std::size_t(t - first), terms.data() + 36 * std::size_t(t - first));
      }
    });
    for (unsigned int t = first; t < last; ++t) {
      const std::array<int, 6>& rows = sys.rows[t];
      for (unsigned int j = 0; j < sys.rowsNBOfTri[t]; ++j)
        f[std::size_t(rows[j])] -= fTerms[6 * std::size_t(t - first) + j];
      AddTriangleTerms(sys, t, terms.data() + 36 * std::size_t(t - first), values);
    }
  }
}

// Triangles of one chunk of the Schur sum on the threads, and the triangles from which a system
// is summed so: the islands the unfold solves alone on its task's thread (smaller ones run side by
// side on the workers, each summing on its own).
constexpr unsigned int kSumChunkTris = 2048;
constexpr unsigned int kMinOrderedSumTris = 50000;
constexpr std::uint16_t kNoChunk = std::numeric_limits<std::uint16_t>::max();

unsigned int SumChunksNB(const CReducedSystem& sys)
{
  return (sys.trisNB + kSumChunkTris - 1) / kSumChunkTris;
}

// Triangles [first, last) of chunk c.
std::pair<unsigned int, unsigned int> SumChunk(const CReducedSystem& sys, std::size_t c)
{
  const auto first = unsigned(c * kSumChunkTris);
  return {first, std::min(sys.trisNB, first + kSumChunkTris)};
}

// A term held for later: its place (entry of S, or row) and value.
struct CHeldTerm
{
  std::uint32_t place;
  double value;
};

// Buckets of places of the held terms: each bucket's terms are added by one thread.
constexpr unsigned int kHeldBuckets = 64;

// The smallest shift that puts placesNB places into kHeldBuckets buckets.
void HeldShift(std::size_t placesNB, CReducedSystem::CHeldLayout& layout)
{
  layout.shift = 0;
  while ((placesNB >> layout.shift) >= kHeldBuckets)
    ++layout.shift;
}

// Gives each entry and row still without a first chunk that of the first of the triangles
// (ascending) that reaches it.
template <class Triangles>
void MarkFirstChunks(CReducedSystem& sys, const Triangles& triangles)
{
  for (const unsigned int t : triangles) {
    const auto c = std::uint16_t(t / kSumChunkTris);
    VisitTriangleSlots(sys, t, [&](unsigned int, std::uint32_t slot) {
      if (sys.firstOfEntry[slot] == kNoChunk)
        sys.firstOfEntry[slot] = c;
    });
    for (unsigned int j = 0; j < sys.rowsNBOfTri[t]; ++j)
      if (sys.firstOfRow[std::size_t(sys.rows[t][j])] == kNoChunk)
        sys.firstOfRow[std::size_t(sys.rows[t][j])] = c;
  }
}

// A chained system's first chunks: the plain system's entries and rows keep theirs (the same
// triangles reach them), the chain rows' take them from the triangles laid out again.
void ChainedFirstChunks(CReducedSystem& sys)
{
  const CReducedSystem& plain = *sys.plain;
  sys.firstOfEntry.assign(sys.S.rowIndex.size(), kNoChunk);
  NParallel::For(plain.rowsNB, kMinColumnsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c)
      std::copy(plain.firstOfEntry.begin() + plain.S.colStart[c], plain.firstOfEntry.begin() + plain.S.colStart[c + 1],
                sys.firstOfEntry.begin() + sys.S.colStart[c]);
  });
  sys.firstOfRow = plain.firstOfRow;
  sys.firstOfRow.resize(sys.rowsNB, kNoChunk);
  std::vector<unsigned int> laidOut;
  for (unsigned int t = 0; t < sys.trisNB; ++t)
    if (sys.ownStart[t] != kNoSlot)
      laidOut.push_back(t);
  MarkFirstChunks(sys, laidOut);
}

void FirstChunks(CReducedSystem& sys)
{
  const unsigned int nT = sys.trisNB;
  if (nT < kMinOrderedSumTris || nT / kSumChunkTris >= kNoChunk ||
      (sys.plain != nullptr && sys.plain->firstOfEntry.empty()))
    return;
  if (sys.plain != nullptr) {
    ChainedFirstChunks(sys);
  } else {
    sys.firstOfEntry.assign(sys.S.rowIndex.size(), kNoChunk);
    sys.firstOfRow.assign(sys.rowsNB, kNoChunk);
    std::vector<unsigned int> all(nT);
    std::iota(all.begin(), all.end(), 0u);
    MarkFirstChunks(sys, all);
  }
  // How many terms each chunk holds for later on each bucket, on the threads.
  const unsigned int chunks = SumChunksNB(sys);
  HeldShift(sys.S.rowIndex.size(), sys.heldEntries);
  HeldShift(sys.rowsNB, sys.heldRows);
  std::vector<std::uint32_t>& entries = sys.heldEntries.start;
  std::vector<std::uint32_t>& rows = sys.heldRows.start;
  entries.assign(std::size_t(kHeldBuckets) * chunks + 1, 0);
  rows.assign(std::size_t(kHeldBuckets) * chunks + 1, 0);
  NParallel::ForEach(chunks, [&](std::size_t c) {
    const auto [first, last] = SumChunk(sys, c);
    for (unsigned int t = first; t < last; ++t) {
      VisitTriangleSlots(sys, t, [&](unsigned int, std::uint32_t slot) {
        if (sys.firstOfEntry[slot] != c)
          ++entries[(slot >> sys.heldEntries.shift) * chunks + c + 1];
      });
      for (unsigned int j = 0; j < sys.rowsNBOfTri[t]; ++j) {
        const auto row = std::uint32_t(sys.rows[t][j]);
        if (sys.firstOfRow[row] != c)
          ++rows[(row >> sys.heldRows.shift) * chunks + c + 1];
      }
    }
  });
  std::partial_sum(entries.begin(), entries.end(), entries.begin());
  std::partial_sum(rows.begin(), rows.end(), rows.begin());
}

// AddSchurTerms on the threads, chunk by chunk, with the same sums: a chunk computes its
// triangles' terms and adds those on the places it reaches first (before any other chunk, in
// triangle order); the others are held, by bucket of places and chunk after chunk, and added after
// every chunk, each bucket by one thread. So every entry and row takes its terms in triangle
// order, as the one sweep does.
void AddSchurTermsInChunks(const CReducedSystem& sys, const CFVector& o, const CFVector& e,
                           std::vector<double>& f, double* values)
{
  const unsigned int chunks = SumChunksNB(sys);
  const CReducedSystem::CHeldLayout& entries = sys.heldEntries;
  const CReducedSystem::CHeldLayout& rows = sys.heldRows;
  const std::unique_ptr<CHeldTerm[]> heldEntries(new CHeldTerm[entries.start.back()]);
  const std::unique_ptr<CHeldTerm[]> heldRows(new CHeldTerm[rows.start.back()]);
  NParallel::ForEach(chunks, [&](std::size_t c) {
    CTriBlock block;
    double fTerm[6], term[36];
    std::array<std::uint32_t, kHeldBuckets> entryAt{}, rowAt{};
    for (unsigned int b = 0; b < kHeldBuckets; ++b) {
      entryAt[b] = entries.start[b * chunks + c];
      rowAt[b] = rows.start[b * chunks + c];
    }
    const auto [first, last] = SumChunk(sys, c);
    for (unsigned int t = first; t < last; ++t) {
      TriBlock(sys, t, o, e, block);
      TriangleSchurTerms(block, kPi - (e[3 * t] + e[3 * t + 1] + e[3 * t + 2]), fTerm, term);
      for (unsigned int j = 0; j < block.n; ++j) {
        const auto place = std::uint32_t(sys.rows[t][j]);
        if (sys.firstOfRow[place] == c)
          f[place] -= fTerm[j];
        else
          heldRows[rowAt[place >> rows.shift]++] = {place, fTerm[j]};
      }
      VisitTriangleSlots(sys, t, [&](unsigned int q, std::uint32_t slot) {
        if (sys.firstOfEntry[slot] == c)
          values[slot] += term[q];
        else
          heldEntries[entryAt[slot >> entries.shift]++] = {slot, term[q]};
      });
    }
  });
  NParallel::ForEach(kHeldBuckets, [&](std::size_t b) {
    for (std::uint32_t k = rows.start[b * chunks]; k < rows.start[(b + 1) * chunks]; ++k)
      f[heldRows[k].place] -= heldRows[k].value;
    for (std::uint32_t k = entries.start[b * chunks]; k < entries.start[(b + 1) * chunks]; ++k)
      values[heldEntries[k].place] += heldEntries[k].value;
  });
}

// Rows and entries per thread below which a pass over them stays on the calling thread.
constexpr std::size_t kMinRowsPerThread = 4096;
constexpr std::size_t kMinEntriesPerThread = 65536;

// Residuals of the vertex conditions at e, from f holding their base: each row by one thread, its
// terms in the order a sweep of the triangles takes them (the same bits at any thread count).
void Residuals(const CReducedSystem& sys, const CFVector& e, const double* logSine, std::vector<double>& f)
{
  NParallel::For(sys.rowsNB, kMinRowsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row) {
      double sum = f[row];
      for (std::size_t at = sys.termsStart[row]; at < sys.termsStart[row + 1]; ++at) {
        const std::uint32_t term = sys.termsOfRow[at];
        const unsigned int k = term >> 2;
        switch (term & 3u) {
          case kMinusAngle:
            sum -= e[k];
            break;
          case kMinusLogSine:
            sum -= logSine[k];
            break;
          default:
            sum += logSine[k];
            break;
        }
      }
      f[row] = sum;
    }
  });
}

}

namespace ABFDetail {

// The local vertex id at each corner: entry 3t + c.
std::vector<unsigned int> CornerVertSubIDs(const CSubMesh& island)
{
  std::vector<unsigned int> corners(3 * std::size_t(island.GetTrisNB()));
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
    PrefetchTriAhead(island, t, false);
    const CTriUV& tri = island.GetTri(t);
    for (unsigned int c = 0; c < 3; ++c)
      corners[3 * t + c] = island.GetVertSubIDFromGlobID(tri.GetVertID(c));
  }
  return corners;
}

// What the rows read of the island (on its thread); the inner loops' rows are added by AddLoopRows.
CReducedRows ReducedRowsRead(const CSubMesh& island)
{
  CReducedRows out;
  const unsigned int nT = island.GetTrisNB();
  const unsigned int nV = island.GetVertsNB();
  out.trisNB = nT;
  std::vector<int> sumRow(nV, -1), sineRow(nV, -1), planeRow(nV, -1);
  out.interior.resize(nV);
  unsigned int nI = 0;
  for (unsigned int v = 0; v < nV; ++v) {
    out.interior[v] = island.IsInteriorVertex(v);
    if (out.interior[v])
      sumRow[v] = int(nI++);
  }
  for (unsigned int v = 0; v < nV; ++v)
    if (sumRow[v] >= 0)
      sineRow[v] = sumRow[v] + int(nI);
  unsigned int nS = 0;
  const bool halfCopy = (island.GetMeshUV().GetInt("CreationInfo.Mode") & kModeHalfCopy) != 0;
  if (halfCopy)
    for (unsigned int v = 0; v < nV; ++v)
      if (IsSymPlaneBorderVertex(island, v))
        planeRow[v] = int(2 * nI + nS++);
  out.nI = nI;
  out.nS = nS;
  out.sumRow = std::move(sumRow);
  out.sineRow = std::move(sineRow);
  out.planeRow = std::move(planeRow);
  out.corners = CornerVertSubIDs(island);
  out.opening = island.GetVertsOnOpening();
  return out;
}

// Each inner border loop must close as a hole of the plane: its vertices' angle sums total
// (k + 2)π. Left free, the loops keep the turning of their 3D shape, and a hole around curvature
// then opens or overlaps the island around it. Over the rows read alone (on any thread).
void AddLoopRows(CReducedRows& rowsOf)
{
  const auto nV = unsigned(rowsOf.interior.size());
  rowsOf.loopRow.assign(nV, -1);
  rowsOf.loopBase.clear();
  for (const std::vector<unsigned int>& loop : InnerLoops(nV, rowsOf.opening, rowsOf.corners)) {
    if (std::any_of(loop.begin(), loop.end(), [&](unsigned int v) { return rowsOf.planeRow[v] >= 0; }))
      continue;
    for (const unsigned int v : loop)
      rowsOf.loopRow[v] = int(2 * rowsOf.nI + rowsOf.nS + rowsOf.loopBase.size());
    rowsOf.loopBase.push_back(double(loop.size() + 2) * kPi);
  }
  rowsOf.opening = {};
}

// A fill-reducing order of the island's vertex graph (two vertices joined where they share a
// triangle); empty when it cannot be found.
std::vector<int> IslandVertexOrder(const std::vector<unsigned int>& corners, std::size_t verticesNB,
                                   const std::vector<double>& xyz)
{
  const auto nV = unsigned(verticesNB);
  const NPositionSolve::CCompressed graph = LowerVertexGraph(corners, nV);
  // The planes' dissection keeps no process-wide state: islands are ordered side by side, and the
  // order does not wait for another island's.
  const bool byPlanes = verticesNB >= CABF::CAngleSolver::kPlaneOrderVertices && xyz.size() == 3 * verticesNB;
  NStageClock::Mark(byPlanes ? "unfold: ordering by planes" : "unfold: ordering");
  std::vector<int> order = byPlanes ? NPlaneDissection::Order(graph.View(), xyz.data())
                                    : NSparseDirect::VertexOrder(graph.View());
  NStageClock::Mark("unfold: ordered");
  if (order.size() != nV)
    order.clear();
  return order;
}

std::vector<double> OrderPositions(const std::vector<unsigned int>& corners, const std::vector<CVector3>& points,
                                   std::size_t verticesNB)
{
  if (verticesNB < CABF::CAngleSolver::kPlaneOrderVertices || points.size() != corners.size())
    return {};
  std::vector<double> xyz(3 * verticesNB, 0.0);
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const CVector3& p = points[k];
    double* to = &xyz[3 * std::size_t(corners[k])];
    to[0] = p.x;
    to[1] = p.y;
    to[2] = p.z;
  }
  return xyz;
}

// The rows of the system without chains in the order of the island's vertices: each vertex's rows (its sum and sine, or its plane sum) where the vertex comes, the
// inner loops' rows last. The system couples the rows of two vertices where they share a triangle,
// so this is an order a dissection of the system itself would find, from a graph with a quarter of
// its entries. Empty (the solver then orders the system) when the ordering fails.
std::vector<int> RowsByVertexOrder(const CReducedRows& rowsOf, const std::vector<int>& vertexOrder)
{
  if (vertexOrder.size() != rowsOf.interior.size())
    return {};
  std::vector<int> perm;
  perm.reserve(2 * std::size_t(rowsOf.nI) + rowsOf.nS + rowsOf.loopBase.size());
  for (const int v : vertexOrder) {
    if (rowsOf.sumRow[std::size_t(v)] >= 0) {
      perm.push_back(rowsOf.sumRow[std::size_t(v)]);
      perm.push_back(rowsOf.sineRow[std::size_t(v)]);
    }
    if (rowsOf.planeRow[std::size_t(v)] >= 0)
      perm.push_back(rowsOf.planeRow[std::size_t(v)]);
  }
  for (std::size_t q = 0; q < rowsOf.loopBase.size(); ++q)
    perm.push_back(int(2 * rowsOf.nI + rowsOf.nS + q));
  return perm;
}

CReducedSystem AssembleReduced(const CReducedRows& rowsOf, const std::vector<CABF::CBorderSum>& sums)
{
  CReducedSystem sys;
  const unsigned int nT = rowsOf.trisNB;
  sys.trisNB = nT;
  std::vector<int> chainRow;
  ChainRows(rowsOf, sums, sys, chainRow);

  sys.rows.resize(nT);
  sys.rowsNBOfTri.assign(nT, 0);
  sys.local.resize(3 * std::size_t(nT));
  // Each triangle writes its own rows.
  NParallel::For(nT, kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (auto t = unsigned(begin); t < end; ++t)
      TriRows(rowsOf, chainRow, t, sys);
  });
  // The pattern only: each step assembles its own values.
  sys.S = LowerPattern(sys);
  FillSlots(sys, nT, [](unsigned int) { return true; }, [](unsigned int t) { return t; });
  TermsByRow(sys);
  FirstChunks(sys);
  return sys;
}

// AssembleReduced(rowsOf, sums) from the system without chains, the same system: the chain rows
// come after every other row, so each column of the plain pattern keeps its entries in front and
// only the triangles at chain vertices are laid out again. The other triangles' slots stay the
// plain system's (offsets in the same columns), which must outlive the result.
CReducedSystem ExtendReduced(const CReducedSystem& plain, const CReducedRows& rowsOf,
                             const std::vector<CABF::CBorderSum>& sums)
{
  CReducedSystem sys;
  const unsigned int nT = rowsOf.trisNB;
  sys.trisNB = nT;
  std::vector<int> chainRow;
  ChainRows(rowsOf, sums, sys, chainRow);
  sys.rows = plain.rows;
  sys.rowsNBOfTri = plain.rowsNBOfTri;
  sys.local = plain.local;
  const std::vector<unsigned int>& corners = rowsOf.corners;
  std::vector<bool> touched(nT, false);
  std::vector<NPositionSolve::CTriplet> extra;
  for (unsigned int t = 0; t < nT; ++t) {
    if (chainRow[corners[3 * t]] < 0 && chainRow[corners[3 * t + 1]] < 0 && chainRow[corners[3 * t + 2]] < 0)
      continue;
    touched[t] = true;
    TriRows(rowsOf, chainRow, t, sys);
    const std::array<int, 6>& list = sys.rows[t];
    const std::uint8_t count = sys.rowsNBOfTri[t];
    const auto isChain = [&](int row) { return unsigned(row) >= plain.rowsNB; };
    for (std::uint8_t i = 0; i < count; ++i)
      for (std::uint8_t j = 0; j < count; ++j)
        if (list[i] >= list[j] && isChain(list[i]))
          extra.push_back({std::uint32_t(list[i]), std::uint32_t(list[j]), 0.0});
  }
  ChainedPattern(plain, NPositionSolve::Compress(sys.rowsNB, extra), sys);
  sys.plain = &plain;
  sys.ownStart.assign(nT, kNoSlot);
  std::uint32_t own = 0;
  for (unsigned int t = 0; t < nT; ++t)
    if (touched[t])
      sys.ownStart[t] = own++;
  FillSlots(sys, own, [&](unsigned int t) { return touched[t]; }, [&sys](unsigned int t) { return sys.ownStart[t]; });
  ChainedTermsByRow(sys);
  FirstChunks(sys);
  return sys;
}

bool SolutionStep(const CReducedSystem& sys, double minAngle, const CFVector& o, const CFVector& e,
                  CFVector& solution, const CStepSolve& solve)
{
  const unsigned int nT = sys.trisNB;
  // The largest arrays are written on the threads, not zeroed here first.
  const std::size_t entriesNB = sys.S.rowIndex.size();
  std::unique_ptr<double[]> values(new double[entriesNB]);
  NParallel::For(entriesNB, kMinEntriesPerThread, [&](std::size_t begin, std::size_t end) {
    std::fill(values.get() + begin, values.get() + end, 0.0);
  });
  std::vector<double> f = sys.base;
  // Per angle of a sine condition, the log of its sine (0 elsewhere): each its own, so the threads
  // change nothing.
  std::unique_ptr<double[]> logSine(new double[e.Size()]);
  NParallel::For(nT, kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = 3 * begin; k < 3 * end; ++k) {
      const std::array<std::int8_t, 6>& local = sys.local[k];
      logSine[k] = local[kNext] >= 0 || local[kPrevious] >= 0 ? std::log(std::sin(e[unsigned(k)])) : 0.0;
    }
  });
  Residuals(sys, e, logSine.get(), f);
  logSine.reset();
  if (sys.heldEntries.start.empty() || !CABF::Testing::SchurSumInChunks())
    AddSchurTerms(sys, o, e, f, values.get());
  else
    AddSchurTermsInChunks(sys, o, e, f, values.get());
  // The factor is held from step to step: beside it, only the values live through the
  // factorisation, and no array of the step's own after it.
  std::vector<double> lambda(sys.rowsNB, 0.0);
  int result = NSparseDirect::kSolved;
  if (sys.rowsNB > 0) {
    NSparseDirect::CCompressedView view;
    view.n = sys.S.n;
    view.colStart = sys.S.colStart.data();
    view.rowIndex = sys.S.rowIndex.data();
    view.values = values.get();
    result = solve(view, values.get(), f.data(), lambda.data());
  }
  // The factor, still held, has what it needs of them.
  values.reset();
  SetSizeExactly(solution, e.Size());
  bool nan = false;
  for (const double l : lambda)
    nan = nan || std::isnan(l);
  // A failed solve has no solution to offer: an all-zero λ would pass for a step that changes
  // nothing. NaN angles make the position solve fail, so the island keeps its UVs.
  if (result != NSparseDirect::kSolved || nan) {
    for (double& angle : solution)
      angle = std::numeric_limits<double>::quiet_NaN();
    return false;
  }

  std::atomic<bool> outOfDomain{false};
  NParallel::For(nT, kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    CTriBlock block;
    bool out = false;
    for (auto t = unsigned(begin); t < end; ++t)
      StepTriangle(sys, t, minAngle, o, e, lambda, block, solution, out);
    if (out)
      outOfDomain = true;
  });
  return outOfDomain;
}

}

bool& CABF::Testing::SchurSumInChunks()
{
  static bool inChunks = true;
  return inChunks;
}

std::size_t& CABF::Testing::NarrowSlotColumn()
{
  static std::size_t longest = CSlotOffsets::kNarrowColumn;
  return longest;
}

unsigned int CABF::ComputeAngles(const CSubMesh& island, double minAngle, CFVector& angles,
                                 unsigned int maxSteps, const std::vector<CBorderSum>& sums)
{
  // The same ordering and steps as a kept solver's, so that both give the same answer.
  CAngleSolver solver(island, minAngle);
  return solver.Solve(angles, maxSteps, sums);
}

void CABF::ComputeOriginalAngles(const CSubMesh& island, double minAngle, CFVector& angles,
                                 bool use3D)
{
  const unsigned int nT = island.GetTrisNB();
  angles.SetSize(3 * nT);
  for (unsigned int t = 0; t < nT; ++t) {
    const CTriUV& tri = island.GetTri(t);
    std::array<double, 3> a{};
    for (unsigned int c = 0; c < 3; ++c)
      a[c] = tri.Angles(c, use3D);
    RaiseSmallAngle(a, minAngle);
    for (unsigned int c = 0; c < 3; ++c)
      angles[3 * t + c] = a[c];
  }
}

void CABF::ComputeEstimatedAngles(const CSubMesh& island, double minAngle,
                                  const CFVector& meshAngles, CFVector& estimated)
{
  EstimatedAnglesOf(CornerVertSubIDs(island), island.GetVertsNB(),
                    [&island](unsigned int v) { return island.IsInteriorVertex(v); }, minAngle, meshAngles,
                    estimated);
}

bool CABF::ComputeSolutionAngles(const CSubMesh& island, double minAngle,
                                 const CFVector& meshAngles, const CFVector& estimate,
                                 CFVector& solution, NSparseDirect::CCholesky* factor)
{
  NSparseDirect::CCholesky local;
  NSparseDirect::CCholesky& used = factor != nullptr ? *factor : local;
  return SolutionStep(BuildReduced(island), minAngle, meshAngles, estimate, solution,
                      [&](const NSparseDirect::CCompressedView& lower, double*, const double* f, double* lambda) {
                        return used.SolveLower(lower, f, lambda);
                      });
}

unsigned int CABF::GetAngle1ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k)
{
  return GetAngleID(island, vertex, k, 1);
}

unsigned int CABF::GetAngle2ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k)
{
  return GetAngleID(island, vertex, k, 2);
}

unsigned int CABF::GetAngle3ID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k)
{
  return GetAngleID(island, vertex, k, 0);
}

unsigned int CABF::GetAngleID(const CSubMesh& island, const CVertexUV& vertex, unsigned int k,
                              unsigned int offset)
{
  const CTriUV& tri = vertex.GetTri(k);
  const unsigned int t = island.GetTriSubIDFromGlobID(tri.GetID());
  const auto c = unsigned(tri.VertLocID(vertex.GetID()));
  return 3 * t + (offset + c) % 3;
}

}
