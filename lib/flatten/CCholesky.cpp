#include "lib/flatten/NSparseDirect.h"

#include "lib/core/NParallel.h"
#include "lib/flatten/CCholmodFactor.h"
#include "lib/flatten/CSubtreePlan.h"
#include "lib/flatten/CSupernodalNumeric.h"
#include "lib/flatten/CSweeps.h"
#include "lib/flatten/NSparseDirectDetail.h"

#include <SuiteSparse_config.h>
#include <btf.h>
#include <amd.h>
#include <cholmod.h>
#include <omp.h>
#include <slu_ddefs.h>
#include <umfpack.h>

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

// --- CCholesky

namespace {

// A pattern whose unknowns come in pairs, 2v and 2v + 1 for vertex v, under an order that keeps
// each pair side by side (2v first), seen as its vertex graph: each vertex's two unknowns share
// every row below them, and their 2 × 2 block is full, or the vertex is alone (its two diagonal
// entries only, as a held vertex of the relax's Newton systems).
struct CVertexPairs
{
  int n = 0; // vertices
  std::vector<int> colStart, rowIndex; // the vertex graph's lower triangle, in the vertices' own order
  std::vector<int> order;              // order[k]: the vertex placed k-th
  std::vector<char> alone;
  long strictlyLower = 0; // the pattern's entries below its diagonal
};

// Whether column 2v + 1's rows below the block are column 2v's, in pairs (2u, 2u + 1).
bool SharesPairedRows(const CCompressedView& A, int v)
{
  const int from0 = A.colStart[2 * v] + 2, to0 = A.colStart[2 * v + 1];
  const int from1 = A.colStart[2 * v + 1] + 1, to1 = A.colStart[2 * v + 2];
  if (to0 - from0 != to1 - from1 || (to0 - from0) % 2 != 0)
    return false;
  for (int k = 0; k < to0 - from0; k += 2) {
    const int row = A.rowIndex[from0 + k];
    if (row % 2 != 0 || A.rowIndex[from0 + k + 1] != row + 1 || A.rowIndex[from1 + k] != row ||
        A.rowIndex[from1 + k + 1] != row + 1)
      return false;
  }
  return true;
}

// The vertex graph of A (lower triangle, rows ascending) under perm, false when A or perm does
// not come in pairs so.
bool VertexPairsOf(const CCompressedView& A, const int* perm, CVertexPairs& pairs)
{
  if (A.n < 2 || A.n % 2 != 0)
    return false;
  const int nv = A.n / 2;
  pairs.n = nv;
  pairs.order.resize(std::size_t(nv));
  for (int k = 0; k < nv; ++k) {
    if (perm[2 * k] % 2 != 0 || perm[2 * k + 1] != perm[2 * k] + 1)
      return false;
    pairs.order[std::size_t(k)] = perm[2 * k] / 2;
  }
  pairs.alone.assign(std::size_t(nv), 0);
  pairs.colStart.assign(std::size_t(nv) + 1, 0);
  pairs.rowIndex.clear();
  pairs.rowIndex.reserve(std::size_t(A.colStart[A.n]) / 4 + std::size_t(nv));
  for (int v = 0; v < nv; ++v) {
    const int* rows0 = A.rowIndex + A.colStart[2 * v];
    const int size0 = A.colStart[2 * v + 1] - A.colStart[2 * v], size1 = A.colStart[2 * v + 2] - A.colStart[2 * v + 1];
    const int first1 = size1 > 0 ? A.rowIndex[A.colStart[2 * v + 1]] : -1;
    pairs.colStart[std::size_t(v)] = int(pairs.rowIndex.size());
    pairs.rowIndex.push_back(v);
    if (size0 == 1 && size1 == 1 && rows0[0] == 2 * v && first1 == 2 * v + 1) {
      pairs.alone[std::size_t(v)] = 1;
      continue;
    }
    if (size0 < 2 || rows0[0] != 2 * v || rows0[1] != 2 * v + 1 || first1 != 2 * v + 1 || !SharesPairedRows(A, v))
      return false;
    for (int k = 2; k < size0; k += 2)
      pairs.rowIndex.push_back(rows0[k] / 2);
  }
  pairs.colStart[std::size_t(nv)] = int(pairs.rowIndex.size());
  // A lone vertex shares no row with another.
  for (int v = 0; v < nv; ++v)
    for (int k = pairs.colStart[std::size_t(v)] + 1; k < pairs.colStart[std::size_t(v) + 1]; ++k)
      if (pairs.alone[std::size_t(pairs.rowIndex[std::size_t(k)])] != 0)
        return false;
  pairs.strictlyLower = long(A.colStart[A.n]) - A.n;
  return true;
}

// The elimination tree and the column counts of A's factor under perm, from those of its vertex
// graph: vertex k's first unknown 2k has its second for parent and twice the vertex's count, the
// second the parent vertex's first unknown and one fewer; a lone vertex's two are roots of one
// entry each. False when CHOLMOD fails (its status tells).
bool TreeOfVertexPairs(const CVertexPairs& pairs, std::vector<int>& parent, std::vector<int>& count,
                       cholmod_common& common)
{
  cholmod_sparse graph{};
  graph.nrow = graph.ncol = std::size_t(pairs.n);
  graph.nzmax = pairs.rowIndex.size();
  graph.p = const_cast<int*>(pairs.colStart.data());
  graph.i = const_cast<int*>(pairs.rowIndex.data());
  graph.stype = -1;
  graph.itype = CHOLMOD_INT;
  graph.xtype = CHOLMOD_PATTERN;
  graph.dtype = CHOLMOD_DOUBLE;
  graph.sorted = 1;
  graph.packed = 1;
  const auto nv = std::size_t(pairs.n);
  std::vector<int> order(pairs.order), vertexParent(nv), post(nv), vertexCount(nv), first(nv), level(nv);
  // As CHOLMOD's analysis: the upper triangle of the permuted graph for the tree, its lower for
  // the counts.
  cholmod_sparse* upper = cholmod_ptranspose(&graph, 0, order.data(), nullptr, 0, &common);
  cholmod_sparse* lower = upper != nullptr ? cholmod_ptranspose(upper, 0, nullptr, nullptr, 0, &common) : nullptr;
  const bool counted = lower != nullptr && cholmod_etree(upper, vertexParent.data(), &common) &&
                       cholmod_postorder(vertexParent.data(), nv, nullptr, post.data(), &common) == long(nv) &&
                       cholmod_rowcolcounts(lower, nullptr, 0, vertexParent.data(), post.data(), nullptr,
                                            vertexCount.data(), first.data(), level.data(), &common);
  cholmod_free_sparse(&upper, &common);
  cholmod_free_sparse(&lower, &common);
  if (!counted)
    return false;
  parent.resize(2 * nv);
  count.resize(2 * nv);
  for (std::size_t k = 0; k < nv; ++k) {
    if (pairs.alone[std::size_t(pairs.order[k])] != 0) {
      parent[2 * k] = parent[2 * k + 1] = -1;
      count[2 * k] = count[2 * k + 1] = 1;
      continue;
    }
    parent[2 * k] = int(2 * k + 1);
    parent[2 * k + 1] = vertexParent[k] >= 0 ? 2 * vertexParent[k] : -1;
    count[2 * k] = 2 * vertexCount[k];
    count[2 * k + 1] = 2 * vertexCount[k] - 1;
  }
  return true;
}

// The upper (S) and lower (F) triangles of A(q, q) by columns, rows ascending (the permuted
// matrices CHOLMOD's supernodal analysis reads), built from the vertex graph: q keeps every vertex
// pair side by side (a postorder of the pairs' tree does), the vertex at position P owns columns
// P and P + 1, and each neighbour u the rows at u's position and the next.
struct CPermutedTriangles
{
  std::vector<int> upperStart, upperRows, lowerStart, lowerRows;
  static cholmod_sparse View(const std::vector<int>& start, const std::vector<int>& rows, int stype)
  {
    const CCompressedView pattern{int(start.size()) - 1, start.data(), rows.data(), nullptr};
    return CCholmodFactor::View(pattern, stype, CHOLMOD_PATTERN);
  }
};

namespace {

// Every vertex's neighbours' places, both ways (the graph holds those below each vertex).
struct CAdjacentPlaces
{
  std::vector<int> start, places;
};

CAdjacentPlaces AdjacentPlaces(const CVertexPairs& pairs, const std::vector<int>& place)
{
  const auto nv = std::size_t(pairs.n);
  CAdjacentPlaces out;
  std::vector<int>& adjacentStart = out.start;
  std::vector<int>& adjacent = out.places;
  adjacentStart.assign(nv + 1, 0);
  for (std::size_t v = 0; v < nv; ++v)
    for (int k = pairs.colStart[v] + 1; k < pairs.colStart[v + 1]; ++k) {
      ++adjacentStart[v + 1];
      ++adjacentStart[std::size_t(pairs.rowIndex[std::size_t(k)]) + 1];
    }
  for (std::size_t v = 0; v < nv; ++v)
    adjacentStart[v + 1] += adjacentStart[v];
  adjacent.resize(std::size_t(adjacentStart[nv]));
  std::vector<int> fill(adjacentStart.begin(), adjacentStart.end() - 1);
  for (std::size_t v = 0; v < nv; ++v)
    for (int k = pairs.colStart[v] + 1; k < pairs.colStart[v + 1]; ++k) {
      const auto u = std::size_t(pairs.rowIndex[std::size_t(k)]);
      adjacent[std::size_t(fill[v]++)] = place[2 * u];
      adjacent[std::size_t(fill[u]++)] = place[2 * v];
    }
  return out;
}

// The triangles' column starts; false when a vertex's two unknowns are not side by side.
bool CountTriangles(const CVertexPairs& pairs, const std::vector<int>& place, CAdjacentPlaces& adjacentPlaces,
                    CPermutedTriangles& out)
{
  const auto nv = std::size_t(pairs.n), n = 2 * nv;
  const std::vector<int>& adjacentStart = adjacentPlaces.start;
  std::vector<int>& adjacent = adjacentPlaces.places;
  out.upperStart.assign(n + 1, 0);
  out.lowerStart.assign(n + 1, 0);
  for (std::size_t v = 0; v < nv; ++v) {
    const auto P = std::size_t(place[2 * v]);
    if (pairs.alone[v] != 0) {
      out.upperStart[P + 1] = out.lowerStart[P + 1] = 1;
      out.upperStart[std::size_t(place[2 * v + 1]) + 1] = out.lowerStart[std::size_t(place[2 * v + 1]) + 1] = 1;
      continue;
    }
    if (std::size_t(place[2 * v + 1]) != P + 1)
      return false;
    int* begin = adjacent.data() + adjacentStart[v];
    int* end = adjacent.data() + adjacentStart[v + 1];
    std::sort(begin, end);
    const auto below = int(std::lower_bound(begin, end, int(P)) - begin), above = int(end - begin) - below;
    out.upperStart[P + 1] = 2 * below + 1;
    out.upperStart[P + 2] = 2 * below + 2;
    out.lowerStart[P + 1] = 2 * above + 2;
    out.lowerStart[P + 2] = 2 * above + 1;
  }
  for (std::size_t c = 0; c < n; ++c) {
    out.upperStart[c + 1] += out.upperStart[c];
    out.lowerStart[c + 1] += out.lowerStart[c];
  }
  return true;
}

// The triangles' rows, each column's ascending (the neighbours sorted by CountTriangles).
void FillTriangles(const CVertexPairs& pairs, const std::vector<int>& place, const CAdjacentPlaces& adjacentPlaces,
                   CPermutedTriangles& out)
{
  const auto nv = std::size_t(pairs.n), n = 2 * nv;
  const std::vector<int>& adjacentStart = adjacentPlaces.start;
  const std::vector<int>& adjacent = adjacentPlaces.places;
  out.upperRows.resize(std::size_t(out.upperStart[n]));
  out.lowerRows.resize(std::size_t(out.lowerStart[n]));
  for (std::size_t v = 0; v < nv; ++v) {
    const auto P = std::size_t(place[2 * v]);
    if (pairs.alone[v] != 0) {
      for (const int c : {place[2 * v], place[2 * v + 1]}) {
        out.upperRows[std::size_t(out.upperStart[std::size_t(c)])] = c;
        out.lowerRows[std::size_t(out.lowerStart[std::size_t(c)])] = c;
      }
      continue;
    }
    const int* begin = adjacent.data() + adjacentStart[v];
    const int* end = adjacent.data() + adjacentStart[v + 1];
    int* up0 = out.upperRows.data() + out.upperStart[P];
    int* up1 = out.upperRows.data() + out.upperStart[P + 1];
    int* low0 = out.lowerRows.data() + out.lowerStart[P];
    int* low1 = out.lowerRows.data() + out.lowerStart[P + 1];
    *low0++ = int(P);
    *low0++ = int(P + 1);
    *low1++ = int(P + 1);
    for (const int* q = begin; q != end; ++q) {
      int*& first = *q < int(P) ? up0 : low0;
      int*& second = *q < int(P) ? up1 : low1;
      for (const int row : {*q, *q + 1}) {
        *first++ = row;
        *second++ = row;
      }
    }
    *up0++ = int(P);
    *up1++ = int(P);
    *up1++ = int(P + 1);
  }
}

}

bool PermutedTrianglesOfPairs(const CVertexPairs& pairs, const std::vector<int>& perm, CPermutedTriangles& out)
{
  const auto n = 2 * std::size_t(pairs.n);
  std::vector<int> place(n);
  for (std::size_t k = 0; k < n; ++k)
    place[std::size_t(perm[k])] = int(k);
  CAdjacentPlaces adjacent = AdjacentPlaces(pairs, place);
  if (!CountTriangles(pairs, place, adjacent, out))
    return false;
  FillTriangles(pairs, place, adjacent, out);
  return true;
}

// CHOLMOD's analysis of A (lower triangle, view as CHOLMOD's) under perm when its unknowns come in
// vertex pairs: the elimination tree and column counts, which cost most of its first half, from
// the vertex graph's (a quarter of the entries), then its own steps as cholmod_analyze_p takes
// them for a given order (the tree postordered by the counts, the supernodal analysis of the
// permuted matrix, whose triangles are built from the vertex graph too). The same factor, every
// array alike. Null when A does not come in pairs or CHOLMOD fails: the caller analyses as CHOLMOD
// does.
cholmod_factor* AnalyseVertexPairs(const CCompressedView& A, cholmod_sparse& view, const int* perm,
                                   cholmod_common& common)
{
  CVertexPairs pairs;
  std::vector<int> parent, count;
  if (!VertexPairsOf(A, perm, pairs) || !TreeOfVertexPairs(pairs, parent, count, common)) {
    common.status = CHOLMOD_OK;
    return nullptr;
  }
  const auto n = std::size_t(A.n);
  double fl = 0.0, lnz = 0.0;
  for (const int c : count) {
    lnz += double(c);
    fl += double(c) * double(c);
  }
  common.fl = common.method[0].fl = fl;
  common.lnz = common.method[0].lnz = lnz;
  common.anz = double(long(n) + pairs.strictlyLower);
  common.selected = 0;
  common.current = 0;
  common.called_nd = 0;
  // The order postordered by the counts, as CHOLMOD's analysis does; everything allocated here
  // comes before the factor: nothing throws once CHOLMOD holds it.
  std::vector<int> order(perm, perm + n), post(n), work(n), inverse(n);
  if (common.postorder && cholmod_postorder(parent.data(), n, count.data(), post.data(), &common) == long(n)) {
    for (std::size_t k = 0; k < n; ++k)
      work[k] = perm[post[k]];
    order.swap(work);
    for (std::size_t k = 0; k < n; ++k)
      work[k] = count[std::size_t(post[k])];
    count.swap(work);
    for (std::size_t k = 0; k < n; ++k)
      inverse[std::size_t(post[k])] = int(k);
    for (std::size_t k = 0; k < n; ++k) {
      const int old = parent[std::size_t(post[k])];
      work[k] = old < 0 ? -1 : inverse[std::size_t(old)];
    }
    parent.swap(work);
  }
  const bool supernodal = common.supernodal > CHOLMOD_AUTO ||
                          (common.supernodal == CHOLMOD_AUTO && lnz > 0.0 && fl / lnz >= common.supernodal_switch);
  CPermutedTriangles triangles;
  const bool ownTriangles = supernodal && PermutedTrianglesOfPairs(pairs, order, triangles);
  cholmod_factor* factor = cholmod_allocate_factor(n, &common);
  if (factor == nullptr)
    return nullptr;
  std::copy(order.begin(), order.end(), static_cast<int*>(factor->Perm));
  std::copy(count.begin(), count.end(), static_cast<int*>(factor->ColCount));
  factor->ordering = CHOLMOD_GIVEN;
  if (ownTriangles) {
    cholmod_sparse upper = CPermutedTriangles::View(triangles.upperStart, triangles.upperRows, 1);
    cholmod_sparse lower = CPermutedTriangles::View(triangles.lowerStart, triangles.lowerRows, -1);
    cholmod_super_symbolic2(1, &upper, &lower, parent.data(), factor, &common);
  } else if (supernodal) {
    cholmod_sparse* upper = cholmod_ptranspose(&view, 0, static_cast<int*>(factor->Perm), nullptr, 0, &common);
    cholmod_sparse* lower = upper != nullptr ? cholmod_ptranspose(upper, 0, nullptr, nullptr, 0, &common) : nullptr;
    if (lower != nullptr)
      cholmod_super_symbolic2(1, upper, lower, parent.data(), factor, &common);
    cholmod_free_sparse(&upper, &common);
    cholmod_free_sparse(&lower, &common);
  }
  if (common.status < CHOLMOD_OK) {
    cholmod_free_factor(&factor, &common);
    common.status = CHOLMOD_OK;
    return nullptr;
  }
  ++s_vertexPairAnalyses;
  return factor;
}

}

CCholesky::CCholesky() : m_Impl(std::make_unique<CImpl>()) {}

CCholesky::~CCholesky() = default;

void CCholesky::Reset()
{
  m_Impl->m_Groups.clear();
  m_Impl->FreeFactor();
  m_Impl->m_KeptPerm.clear();
  m_Factorised = false;
  m_NotPosDef = false;
}

void CCholesky::DropFactor()
{
  m_Impl->m_Groups.clear();
  m_Impl->DropValues();
  m_Factorised = false;
}

bool CCholesky::HasPattern(const CCompressedView& A) const
{
  return m_Impl->HasPattern(A);
}

int CCholesky::Analyse(const CCompressedView& A, CSolveReport* report)
{
  PinBlasThreads();
  std::vector<int> kept = std::move(m_Impl->m_KeptPerm);
  Reset();
  const CClock::time_point start = CClock::now();
  // The analysis reads the pattern only: a view without values serves.
  cholmod_sparse view = CCholmodFactor::View(A, -1, A.values == nullptr ? CHOLMOD_PATTERN : CHOLMOD_REAL);
  cholmod_common& common = m_Impl->m_Common;
  try {
    if (!kept.empty()) {
      // The kept permutation restricted to this size, then the columns it did not know.
      std::vector<int> perm;
      perm.reserve(size_t(A.n));
      for (const int j : kept)
        if (j < A.n)
          perm.push_back(j);
      for (int j = int(kept.size()); j < A.n; ++j)
        perm.push_back(j);
      if (Testing::AnalyseVertexPairs())
        m_Impl->m_Factor = AnalyseVertexPairs(A, view, perm.data(), common);
      if (m_Impl->m_Factor == nullptr)
        m_Impl->m_Factor = m_Impl->AnalyseInOrder(view, perm.data());
      m_Impl->m_KeptPerm = std::move(kept);
    } else {
      {
        const std::unique_lock<std::mutex> ordering = MetisOrderingLock(common, long(view.ncol));
        m_Impl->m_Factor = cholmod_analyze(&view, &common);
      }
      if (m_Impl->m_KeepOrdering && m_Impl->m_Factor != nullptr) {
        const int* perm = static_cast<const int*>(m_Impl->m_Factor->Perm);
        m_Impl->m_KeptPerm.assign(perm, perm + A.n);
      }
    }
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  if (report != nullptr)
    report->m_AnalyseSec += SecondsSince(start);
  if (m_Impl->m_Factor == nullptr)
    return CCholmodFactor::FromCholmodStatus(common.status);
  try {
    m_Impl->KeepPattern(A);
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  ++m_AnalysesNB;
  ++m_PatternsNB;
  return kSolved;
}

namespace {

// Whether a supernodal factor (int indexes, permuted) holds entry (i, j) of the unpermuted
// matrix; place is the inverse of its permutation.
struct CHeldEntries
{
  CHeldEntries(const cholmod_factor& factor, const std::vector<int>& place)
    : n(factor.n), super(static_cast<const int*>(factor.super)), pi(static_cast<const int*>(factor.pi)),
      rows(static_cast<const int*>(factor.s)), nsuper(factor.nsuper), place(place)
  {
  }
  // The inverse of the factor's permutation.
  static void PlacesOf(const cholmod_factor& factor, std::vector<int>& place)
  {
    const int* perm = static_cast<const int*>(factor.Perm);
    place.resize(factor.n);
    for (std::size_t k = 0; k < factor.n; ++k)
      place[std::size_t(perm[k])] = int(k);
  }
  static bool Serves(const cholmod_factor* factor)
  {
    return factor != nullptr && factor->is_super && factor->itype == CHOLMOD_INT && factor->Perm != nullptr;
  }
  bool Holds(int i, int j) const
  {
    if (i < 0 || j < 0 || std::size_t(i) >= n || std::size_t(j) >= n)
      return false;
    const int a = place[std::size_t(i)], b = place[std::size_t(j)];
    const int col = std::min(a, b), row = std::max(a, b);
    const std::ptrdiff_t s = std::upper_bound(super, super + nsuper + 1, col) - super - 1;
    // A supernode's rows ascend, its own columns first.
    return std::binary_search(rows + pi[s], rows + pi[s + 1], row);
  }

  std::size_t n;
  const int *super, *pi, *rows;
  std::size_t nsuper;
  const std::vector<int>& place;
};

}

bool CCholesky::FactorHolds(const std::vector<std::array<int, 2>>& entries) const
{
  CImpl& impl = *m_Impl;
  if (!CHeldEntries::Serves(impl.m_Factor))
    return false;
  if (impl.m_PlacesAnalysis != m_AnalysesNB) {
    CHeldEntries::PlacesOf(*impl.m_Factor, impl.m_Places);
    impl.m_PlacesAnalysis = m_AnalysesNB;
  }
  const CHeldEntries held(*impl.m_Factor, impl.m_Places);
  return std::all_of(entries.begin(), entries.end(), [&held](const std::array<int, 2>& e) { return held.Holds(e[0], e[1]); });
}

int CCholesky::Extend(const CCompressedView& A)
{
  CImpl& impl = *m_Impl;
  if (!CHeldEntries::Serves(impl.m_Factor) || std::size_t(A.n) != impl.m_Factor->n)
    return kFailed;
  if (HasPattern(A))
    return kSolved;
  DropFactor();
  try {
    if (TakesOwnNumeric()) {
      // The set-up places every entry in the factor and tells when one has no place.
      impl.m_NumericAnalysis = -1;
      if (!impl.m_Numeric.Prepare(*impl.m_Factor, A))
        return kFailed;
      impl.m_NumericAnalysis = m_PatternsNB + 1;
    } else {
      std::vector<int> places;
      CHeldEntries::PlacesOf(*impl.m_Factor, places);
      const CHeldEntries held(*impl.m_Factor, places);
      for (int j = 0; j < A.n; ++j)
        for (int p = A.colStart[j]; p < A.colStart[j + 1]; ++p)
          if (A.rowIndex[p] >= j && !held.Holds(A.rowIndex[p], j))
            return kFailed;
    }
    impl.KeepPattern(A);
  } catch (const std::bad_alloc&) {
    Reset();
    return kOutOfMemory;
  }
  ++m_PatternsNB;
  ++m_ExtensionsNB;
  return kSolved;
}

int CCholesky::Prepare(const CCompressedView& A)
{
  if (!HasPattern(A)) {
    const int analysed = Analyse(A);
    if (analysed != kSolved)
      return analysed;
  }
  CImpl& impl = *m_Impl;
  if (!TakesOwnNumeric() || impl.m_NumericAnalysis == m_PatternsNB)
    return kSolved;
  try {
    impl.m_NumericAnalysis = m_PatternsNB;
    impl.m_Numeric.Prepare(*impl.m_Factor, A);
  } catch (const std::bad_alloc&) {
    // The factorisation tries again and reports it.
    impl.m_Numeric.Clear();
    impl.m_NumericAnalysis = -1;
    return kOutOfMemory;
  }
  return kSolved;
}

bool CCholesky::GivePermutation(std::vector<int> perm)
{
  // Only a permutation of 0 .. size − 1 extends to every later size.
  std::vector<bool> seen(perm.size(), false);
  for (const int j : perm) {
    if (j < 0 || size_t(j) >= perm.size() || seen[size_t(j)])
      return false;
    seen[size_t(j)] = true;
  }
  m_Impl->m_KeepOrdering = true;
  m_Impl->m_KeptPerm = std::move(perm);
  return !m_Impl->m_KeptPerm.empty();
}

const std::vector<int>& CCholesky::KeptPermutation() const
{
  return m_Impl->m_KeptPerm;
}

void CCholesky::KeepOrdering(bool keep)
{
  m_Impl->m_KeepOrdering = keep;
  if (!keep)
    m_Impl->m_KeptPerm.clear();
}

int CCholesky::Factorise(const CCompressedView& A, CSolveReport* report)
{
  PinBlasThreads();
  KeepOpenMPToThisThread();
  m_Factorised = false;
  m_NotPosDef = false;
  if (!HasPattern(A))
    return kFailed;
  cholmod_common* common = &m_Impl->m_Common;

  // Only the lower triangle is read: a matrix wrongly marked symmetric would silently be another.
  cholmod_sparse view = CholmodView(A, 0);
  const int symmetry = SymmetryOf(view, common);
  if (symmetry < 0)
    return CCholmodFactor::FromCholmodStatus(common->status);
  if (symmetry != CHOLMOD_MM_SYMMETRIC_POSDIAG) {
    m_NotPosDef = true;
    return kFailed;
  }

  const int factorised = FactoriseValues(A, report);
  return factorised == kSolved && m_NotPosDef ? kFailed : factorised;
}

int CCholesky::PrepareFor(const CCompressedView& A)
{
  if (!HasPattern(A)) {
    const int analysed = Analyse(A);
    if (analysed != kSolved)
      return analysed;
  }
  CImpl& impl = *m_Impl;
  if (impl.m_Factor == nullptr || !TakesOwnNumeric() || impl.m_NumericAnalysis == m_PatternsNB)
    return kSolved;
  try {
    impl.m_Numeric.Prepare(*impl.m_Factor, A);
    impl.m_NumericAnalysis = m_PatternsNB;
  } catch (const std::bad_alloc&) {
    // The first factorisation prepares again.
    impl.m_Numeric.Clear();
    return kOutOfMemory;
  }
  return kSolved;
}

bool CCholesky::TakesOwnNumeric() const
{
  const cholmod_factor& factor = *m_Impl->m_Factor;
  if (m_Impl->m_NumericChoice == ENumeric::Cholmod || !factor.is_super || factor.itype != CHOLMOD_INT)
    return false;
  return m_Impl->m_NumericChoice == ENumeric::Own ||
         double(static_cast<const int*>(factor.px)[factor.nsuper]) >= kOwnNumericEntries;
}

int CCholesky::FactoriseValues(const CCompressedView& A, CSolveReport* report)
{
  CImpl& impl = *m_Impl;
  cholmod_common* common = &impl.m_Common;
  const CClock::time_point start = CClock::now();
  const auto finish = [&] {
    if (report != nullptr) {
      report->m_FactoriseSec += SecondsSince(start);
      report->m_FactorNNZ = common->lnz;
      report->m_SolverPeakBytes = double(common->memory_usage);
    }
  };
  impl.m_OwnNumeric = false;
  if (TakesOwnNumeric()) {
    try {
      if (impl.m_NumericAnalysis != m_PatternsNB) {
        impl.m_NumericAnalysis = m_PatternsNB;
        impl.m_Numeric.Prepare(*impl.m_Factor, A);
      }
    } catch (const std::bad_alloc&) {
      impl.m_Numeric.Clear();
      return kOutOfMemory;
    }
  }
  if (TakesOwnNumeric() && impl.m_Numeric.Prepared()) {
    cholmod_factor* factor = impl.m_Factor;
    if (factor->xtype == CHOLMOD_PATTERN &&
        !cholmod_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, factor, common))
      return CCholmodFactor::FromCholmodStatus(common->status);
    const CSupernodalNumeric::EResult result = impl.m_Numeric.Factorise(A.values, *factor);
    finish();
    if (result == CSupernodalNumeric::EResult::OutOfMemory)
      return kOutOfMemory;
    m_NotPosDef = result == CSupernodalNumeric::EResult::NotPosDef;
    m_Factorised = !m_NotPosDef;
    impl.m_OwnNumeric = m_Factorised;
    return kSolved;
  }
  cholmod_sparse view = CholmodView(A, -1);
  cholmod_factorize(&view, impl.m_Factor, common);
  finish();
  if (common->status == CHOLMOD_NOT_POSDEF) {
    m_NotPosDef = true;
    return kSolved;
  }
  if (common->status < CHOLMOD_OK)
    return CCholmodFactor::FromCholmodStatus(common->status);
  m_Factorised = true;
  return kSolved;
}

void CCholesky::SetNumeric(ENumeric numeric)
{
  m_Impl->m_NumericChoice = numeric;
}

bool CCholesky::FactorisedByOwnKernel() const
{
  return m_Factorised && m_Impl->m_OwnNumeric;
}

void CCholesky::MergeSupernodes(bool wide)
{
  cholmod_common& common = m_Impl->m_Common;
  const std::size_t columns[2][3] = {{4, 16, 48}, {16, 48, 96}};
  const double zeros[2][3] = {{0.8, 0.1, 0.05}, {0.8, 0.2, 0.1}};
  for (unsigned int k = 0; k < 3; ++k) {
    common.nrelax[k] = columns[wide][k];
    common.zrelax[k] = zeros[wide][k];
  }
}

void CCholesky::ForceSupernodal(bool on)
{
  m_Impl->m_Common.supernodal = on ? CHOLMOD_SUPERNODAL : CHOLMOD_AUTO;
}

void CCholesky::SetOrdering(EOrdering ordering)
{
  cholmod_common& common = m_Impl->m_Common;
  if (ordering == EOrdering::MinimumDegree) {
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_AMD;
  } else if (ordering == EOrdering::NestedDissection) {
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_METIS;
  } else if (ordering == EOrdering::Dissection) {
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_NESDIS;
  } else {
    common.nmethods = 0;
    common.method[0].ordering = CHOLMOD_GIVEN;
  }
}

int CCholesky::SolveFactorised(const double* b, double* x, CSolveReport* report)
{
  return SolveFactorised(b, x, 1, report);
}

namespace {

// CHOLMOD solves with a real simplicial factor four right-hand sides at a time, each column by the
// same steps whatever the others: more than four are cut into such groups, side by side on the
// worker threads, each with its own CHOLMOD state (the factor is only read), from this many rows.
constexpr int kSimplicialGroupColumns = 4;
constexpr std::size_t kMinGroupedRows = 2000;

// The solve of `columns` right-hand sides (n entries each) with a real simplicial factor in
// groups of kSimplicialGroupColumns, x written only when every group solved: the same bits as
// one cholmod_solve2 of them all, at any thread count. A code of NSparseDirect. The groups' states
// stay in kept for the next solves.
int SolveSimplicialInGroups(cholmod_factor& factor, const double* b, double* x, int columns,
                            std::vector<std::unique_ptr<CGroupSolve>>& kept)
{
  const std::size_t n = factor.n;
  const auto groups = std::size_t((columns + kSimplicialGroupColumns - 1) / kSimplicialGroupColumns);
  while (kept.size() < groups)
    kept.push_back(std::make_unique<CGroupSolve>());
  NParallel::ForEach(groups, [&](std::size_t g) {
    const int first = int(g) * kSimplicialGroupColumns;
    cholmod_dense rhs{};
    rhs.nrow = n;
    rhs.ncol = std::size_t(std::min(kSimplicialGroupColumns, columns - first));
    rhs.nzmax = n * rhs.ncol;
    rhs.d = n;
    rhs.x = const_cast<double*>(b + std::size_t(first) * n);
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    CGroupSolve& group = *kept[g];
    group.common.status = CHOLMOD_OK;
    if (!cholmod_solve2(CHOLMOD_A, &factor, &rhs, nullptr, &group.X, nullptr, &group.Y, &group.E, &group.common) &&
        group.common.status >= CHOLMOD_OK)
      group.common.status = CHOLMOD_INVALID;
  });
  int code = kSolved;
  for (std::size_t g = 0; g < groups; ++g)
    if (const cholmod_common& common = kept[g]->common; common.status < CHOLMOD_OK && code == kSolved)
      code = CCholmodFactor::FromCholmodStatus(common.status);
  if (code == kSolved)
    for (std::size_t g = 0; g < groups; ++g)
      std::copy_n(static_cast<const double*>(kept[g]->X->x), n * kept[g]->X->ncol,
                  x + g * std::size_t(kSimplicialGroupColumns) * n);
  return code;
}

}

int CCholesky::SolveFactorised(const double* b, double* x, int columns, CSolveReport* report)
{
  if (!m_Factorised || columns < 1)
    return kFailed;
  const CClock::time_point start = CClock::now();
  const size_t n = m_Impl->m_Factor->n;
  cholmod_factor& factor = *m_Impl->m_Factor;
  if (!factor.is_super && factor.xtype == CHOLMOD_REAL && columns > kSimplicialGroupColumns && n >= kMinGroupedRows) {
    int code = kOutOfMemory;
    try {
      code = SolveSimplicialInGroups(factor, b, x, columns, m_Impl->m_Groups);
    } catch (const std::bad_alloc&) {
    }
    if (report != nullptr && code == kSolved) {
      report->m_SolveSec += SecondsSince(start);
      report->m_Solver = ESolver::CHOLMOD;
    }
    return code;
  }
  cholmod_dense rhs{};
  rhs.nrow = n;
  rhs.ncol = size_t(columns);
  rhs.nzmax = n * size_t(columns);
  rhs.d = n;
  rhs.x = const_cast<double*>(b);
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  if (!cholmod_solve2(CHOLMOD_A, m_Impl->m_Factor, &rhs, nullptr, &m_Impl->m_X, nullptr, &m_Impl->m_Y,
                      &m_Impl->m_E, &m_Impl->m_Common)) {
    const int code = CCholmodFactor::FromCholmodStatus(m_Impl->m_Common.status);
    m_Impl->FreeWork();
    return code;
  }
  std::copy_n(static_cast<const double*>(m_Impl->m_X->x), n * size_t(columns), x);
  if (report != nullptr) {
    report->m_SolveSec += SecondsSince(start);
    report->m_Solver = ESolver::CHOLMOD;
  }
  return kSolved;
}

namespace {

// Whether the plain sweeps over factor follow a plan (else they run serially).
bool SweepsPlanned(const cholmod_factor& factor)
{
  const auto entries = double(static_cast<const int*>(factor.px)[factor.nsuper]);
  return entries >= g_MinPlannedEntries.load(std::memory_order_relaxed);
}

bool HasWideRegisters()
{
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

// A plan's items on the pool, claimed in order, each only once the earlier phases' items are all
// done: a thread that waits holds no item, so the others never wait on a thread the machine has not
// scheduled (only on one that was stopped in the middle of an item).
template <class Run>
void RunItems(const std::vector<CSubtreePlan::CItem>& items, const Run& run)
{
  const std::size_t threads = std::min<std::size_t>(NParallel::Threads(), items.size());
  if (threads <= 1) {
    for (const CSubtreePlan::CItem& item : items)
      run(item);
    return;
  }
  std::atomic<std::size_t> next{0}, done{0};
  NParallel::ForEach(threads, [&](std::size_t) {
    for (;;) {
      std::size_t k = next.load(std::memory_order_relaxed);
      if (k >= items.size())
        return;
      if (done.load(std::memory_order_acquire) < items[k].wait) {
        std::this_thread::yield();
        continue;
      }
      if (!next.compare_exchange_weak(k, k + 1))
        continue;
      run(items[k]);
      done.fetch_add(1, std::memory_order_acq_rel);
    }
  });
}

bool IsForward(CSubtreePlan::EKind kind)
{
  return kind == CSubtreePlan::EKind::ForwardBlock || kind == CSubtreePlan::EKind::ForwardDiagonal ||
         kind == CSubtreePlan::EKind::ForwardRows;
}

// Columns solved in one pass over the factor at most, and the lanes a row of K of them takes: up to
// 4 as they are, more in pairs (an odd one beside a zero column). A large factor's sweeps are bound
// by reading it: one pass for 5 to 8 columns costs about what one for 4 does, half of two.
constexpr int kMaxColumnsPerPass = 8;
template <int K>
constexpr int kWidthOf = K <= 4 ? K : (K + 1) / 2 * 2;

// Right-hand sides and solutions as n × columns arrays, column after column.
struct CDenseColumns
{
  const double* b;
  double* x;
  std::size_t n;
  // Where row r of every column is found: Slot(r), then In(j, slot) / Out(j, slot, value).
  std::size_t Slot(std::size_t r) const { return r; }
  double In(std::size_t j, std::size_t slot) const { return b[j * n + slot]; }
  void Out(std::size_t j, std::size_t slot, double value) const { x[j * n + slot] = value; }
};

// Right-hand sides and solutions as strided entries of longer arrays.
struct CStridedColumns
{
  const CCholesky::CStrided& view;
  std::size_t Slot(std::size_t r) const { return view.stride * view.rows[r]; }
  double In(std::size_t j, std::size_t slot) const { return view.in[j][slot + view.offsets[j]]; }
  void Out(std::size_t j, std::size_t slot, double value) const { view.out[j][slot + view.offsets[j]] = value; }
};

// Columns [from, from + K) of b solved into x through the permutation of the factor.
template <int K, class Columns>
void SupernodalSolveColumns(const cholmod_factor& factor, const CSubtreePlan* plan, const Columns& columns,
                            std::size_t from, std::vector<double>& storage)
{
  constexpr int W = kWidthOf<K>;
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  // The solution's rows, then the plan's buffer rows.
  const std::size_t bufferRows = plan != nullptr ? std::size_t(plan->bufferStart.back()) : 0;
  storage.resize((n + bufferRows) * W + 4);
  double* work = storage.data();
  // 32, not alignof(CQuad): without the wide registers enabled here the type aligns to 16.
  while (reinterpret_cast<std::uintptr_t>(work) % 32 != 0)
    ++work;
  double* buffer = work + n * W;
  const auto permuteIn = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t slot = columns.Slot(std::size_t(perm[i]));
      for (int j = 0; j < K; ++j)
        work[W * i + std::size_t(j)] = columns.In(from + std::size_t(j), slot);
      for (int j = K; j < W; ++j)
        work[W * i + std::size_t(j)] = 0.0;
    }
  };
  const auto permuteOut = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t slot = columns.Slot(std::size_t(perm[i]));
      for (int j = 0; j < K; ++j)
        columns.Out(from + std::size_t(j), slot, work[W * i + std::size_t(j)]);
    }
  };
  const CSupernodes f(factor);
  CSweepSet sweeps = SweepsOf<W>();
  if (W == 4 && HasWideRegisters())
    sweeps = {&WideSerial<1>, &WideItem<1>};
  else if (W == 8 && HasWideRegisters())
    sweeps = {&WideSerial<2>, &WideItem<2>};
  if (plan == nullptr) {
    NParallel::For(n, kMinPermutedPerItem, permuteIn);
    sweeps.serial(f, work);
    NParallel::For(n, kMinPermutedPerItem, permuteOut);
    return;
  }
  // A block's rows are touched by its own items first (lower blocks leave their updates in their
  // buffers) and are final after its backward sweep: each block permutes its own rows in and out.
  const auto eachRun = [&](const CSubtreePlan::CItem& item, const auto& permute) {
    for (std::size_t k = item.first; k < item.last; ++k) {
      const int s = plan->members[k];
      permute(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
    }
  };
  RunItems(plan->items, [&](const CSubtreePlan::CItem& item) {
    if (item.kind == CSubtreePlan::EKind::ForwardBlock)
      for (std::size_t k = item.headFirst; k < item.headLast; ++k) {
        const int s = plan->members[k];
        permuteIn(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
      }
    sweeps.item(f, *plan, item, work, buffer);
    if (item.kind == CSubtreePlan::EKind::BackwardBlock || item.kind == CSubtreePlan::EKind::BackwardInside)
      eachRun(item, permuteOut);
    if (item.kind == CSubtreePlan::EKind::BackwardDiagonal)
      permuteOut(std::size_t(f.super[item.s] + item.c0), std::size_t(f.super[item.s] + item.c1));
  });
}

// The forward sweep alone of one column b into y = L⁻¹ P b, left in the factor's order: the plan's
// forward items only (they come first in it, waiting only on one another).
void SupernodalForwardColumn(const cholmod_factor& factor, const CSubtreePlan* plan, const double* b, double* y,
                             std::vector<double>& storage)
{
  using CS = CSweeps<double, 1>;
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  const std::size_t bufferRows = plan != nullptr ? std::size_t(plan->bufferStart.back()) : 0;
  storage.resize(n + bufferRows);
  double* work = storage.data();
  double* buffer = work + n;
  const auto permuteIn = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      work[i] = b[std::size_t(perm[i])];
  };
  const CSupernodes f(factor);
  if (plan == nullptr) {
    NParallel::For(n, kMinPermutedPerItem, permuteIn);
    for (std::ptrdiff_t s = 0; s < f.nsuper; ++s)
      CS::Forward(f, work, s, f.Rows(s));
  } else {
    const auto end = std::find_if(plan->items.begin(), plan->items.end(),
                                  [](const CSubtreePlan::CItem& item) { return !IsForward(item.kind); });
    const std::vector<CSubtreePlan::CItem> forward(plan->items.begin(), end);
    RunItems(forward, [&](const CSubtreePlan::CItem& item) {
      if (item.kind == CSubtreePlan::EKind::ForwardBlock)
        for (std::size_t k = item.headFirst; k < item.headLast; ++k) {
          const int s = plan->members[k];
          permuteIn(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
        }
      CS::Item(f, *plan, item, work, buffer);
    });
  }
  NParallel::For(n, kMinPermutedPerItem,
                 [&](std::size_t begin, std::size_t end) { std::copy(work + begin, work + end, y + begin); });
}

// The backward sweep alone of K columns y given in the factor's order (column after column, n
// each), into x through the permutation: the plan's backward items only, in the plan's order.
template <int K>
void SupernodalBackwardColumns(const cholmod_factor& factor, const CSubtreePlan* plan, const double* y, double* x,
                               std::vector<double>& storage)
{
  static_assert(K == 1 || K == 2);
  using CS = CSweeps<CLaneOf<K>, kLanesOf<K>>;
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  storage.resize(n * K + 4);
  double* work = storage.data();
  while (reinterpret_cast<std::uintptr_t>(work) % 32 != 0)
    ++work;
  NParallel::For(n, kMinPermutedPerItem, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (int j = 0; j < K; ++j)
        work[K * i + std::size_t(j)] = y[std::size_t(j) * n + i];
  });
  const auto permuteOut = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (int j = 0; j < K; ++j)
        x[std::size_t(j) * n + std::size_t(perm[i])] = work[K * i + std::size_t(j)];
  };
  const CSupernodes f(factor);
  if (plan == nullptr) {
    auto* lanes = reinterpret_cast<CLaneOf<K>*>(work);
    for (std::ptrdiff_t s = f.nsuper; s-- > 0;)
      CS::template BackwardInside<false>(f, lanes, s, f.Rows(s));
    NParallel::For(n, kMinPermutedPerItem, permuteOut);
    return;
  }
  // The forward phases come first in the plan: the backward items wait for as many fewer.
  std::vector<CSubtreePlan::CItem> backward;
  std::size_t forward = 0;
  for (const CSubtreePlan::CItem& item : plan->items)
    if (IsForward(item.kind))
      ++forward;
    else
      backward.push_back(item);
  for (CSubtreePlan::CItem& item : backward)
    item.wait -= std::min(item.wait, forward);
  RunItems(backward, [&](const CSubtreePlan::CItem& item) {
    CS::Item(f, *plan, item, work, nullptr);
    if (item.kind == CSubtreePlan::EKind::BackwardBlock || item.kind == CSubtreePlan::EKind::BackwardInside)
      for (std::size_t k = item.first; k < item.last; ++k) {
        const int s = plan->members[k];
        permuteOut(std::size_t(f.super[s]), std::size_t(f.super[s + 1]));
      }
    if (item.kind == CSubtreePlan::EKind::BackwardDiagonal)
      permuteOut(std::size_t(f.super[item.s] + item.c0), std::size_t(f.super[item.s] + item.c1));
  });
}
}

void CCholesky::SetPanelledTop(bool on)
{
  m_Impl->m_PanelledTop = on;
}

const CSubtreePlan* CCholesky::PlanFor(unsigned int threads)
{
  CImpl& impl = *m_Impl;
  const cholmod_factor& factor = *impl.m_Factor;
  CSubtreePlan& plan = impl.m_Plan;
  const int split = impl.m_PanelledTop ? g_SplitColumns.load(std::memory_order_relaxed) : 0;
  if (plan.factor != &factor || plan.analysis != m_AnalysesNB || plan.threads != threads || plan.splitColumns != split) {
    plan.factor = &factor;
    plan.analysis = m_AnalysesNB;
    plan.threads = threads;
    plan.splitColumns = split;
    impl.m_PlanMade = MakePlan(CSupernodes(factor), threads, plan);
  }
  return impl.m_PlanMade ? &plan : nullptr;
}

bool CCholesky::PlainSweepsServe() const
{
  const cholmod_factor& factor = *m_Impl->m_Factor;
  return factor.is_super && factor.is_ll && factor.itype == CHOLMOD_INT && factor.xtype == CHOLMOD_REAL &&
         factor.Perm != nullptr;
}

int CCholesky::SolveFactorisedPlain(const CStrided& view, int columnsNB)
{
  if (!m_Factorised || columnsNB < 1)
    return kFailed;
  if (!PlainSweepsServe()) {
    // Gathered into plain columns for the factor's own solve.
    const std::size_t n = m_Impl->m_Factor->n;
    std::vector<double> b(n * std::size_t(columnsNB)), x(b.size());
    for (std::size_t j = 0; j < std::size_t(columnsNB); ++j)
      for (std::size_t r = 0; r < n; ++r)
        b[j * n + r] = view.in[j][view.stride * view.rows[r] + view.offsets[j]];
    const int code = SolveFactorised(b.data(), x.data(), columnsNB);
    if (code == kSolved)
      for (std::size_t j = 0; j < std::size_t(columnsNB); ++j)
        for (std::size_t r = 0; r < n; ++r)
          view.out[j][view.stride * view.rows[r] + view.offsets[j]] = x[j * n + r];
    return code;
  }
  return SweepPlain(CStridedColumns{view}, columnsNB);
}

int CCholesky::SolveFactorisedPlain(const double* b, double* x, int columns)
{
  if (!m_Factorised || columns < 1)
    return kFailed;
  if (!PlainSweepsServe())
    return SolveFactorised(b, x, columns);
  return SweepPlain(CDenseColumns{b, x, m_Impl->m_Factor->n}, columns);
}

template <class Columns>
int CCholesky::SweepPlain(const Columns& columnsIO, int columns)
{
  const cholmod_factor& factor = *m_Impl->m_Factor;
  std::vector<double>& work = m_Impl->m_PlainWork;
    try {
    // Small factors take the serial sweeps, large ones the plan at any thread count (one thread
    // included, for the same bits).
    const CSubtreePlan* plan = SweepsPlanned(factor) ? PlanFor(NParallel::Threads()) : nullptr;
    m_PlainSubtreesNB = plan != nullptr ? plan->piecesNB : 0;
    m_PlainPanelledNB = plan != nullptr ? plan->panelledNB : 0;
    for (std::size_t from = 0; from < std::size_t(columns);) {
      const auto pass = int(std::min<std::size_t>(std::size_t(columns) - from, kMaxColumnsPerPass));
      switch (pass) {
      case 8: SupernodalSolveColumns<8>(factor, plan, columnsIO, from, work); break;
      case 7: SupernodalSolveColumns<7>(factor, plan, columnsIO, from, work); break;
      case 6: SupernodalSolveColumns<6>(factor, plan, columnsIO, from, work); break;
      case 5: SupernodalSolveColumns<5>(factor, plan, columnsIO, from, work); break;
      case 4: SupernodalSolveColumns<4>(factor, plan, columnsIO, from, work); break;
      case 3: SupernodalSolveColumns<3>(factor, plan, columnsIO, from, work); break;
      case 2: SupernodalSolveColumns<2>(factor, plan, columnsIO, from, work); break;
      default: SupernodalSolveColumns<1>(factor, plan, columnsIO, from, work); break;
      }
      from += std::size_t(pass);
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kSolved;
}

namespace {

bool IsPlainSupernodal(const cholmod_factor& factor)
{
  return factor.is_super && factor.is_ll && factor.itype == CHOLMOD_INT && factor.xtype == CHOLMOD_REAL &&
         factor.Perm != nullptr;
}

// The supernode holding factor column k.
std::ptrdiff_t SupernodeOf(const CSupernodes& f, int k)
{
  return std::upper_bound(f.super, f.super + f.nsuper + 1, k) - f.super - 1;
}

// The supernodes from those of the given factor rows up to the root, ascending (children before
// parents: the supernodes are in a postorder).
std::vector<int> PathsUp(const CSupernodes& f, const std::vector<int>& starts, std::vector<char>& seen)
{
  std::vector<int> path;
  for (const int k : starts)
    for (std::ptrdiff_t s = SupernodeOf(f, k); s >= 0 && seen[std::size_t(s)] == 0;) {
      seen[std::size_t(s)] = 1;
      path.push_back(int(s));
      s = f.Rows(s) > f.Cols(s) ? SupernodeOf(f, f.rows[f.pi[s] + f.Cols(s)]) : -1;
    }
  for (const int s : path)
    seen[std::size_t(s)] = 0;
  std::sort(path.begin(), path.end());
  return path;
}

}

bool CCholesky::ForwardFew(int columns, const int* entryStart, const int* entryRows, const double* entryValues,
                           std::vector<double>& y, std::vector<int>& rows)
{
  if (!m_Factorised || columns < 1 || !IsPlainSupernodal(*m_Impl->m_Factor))
    return false;
  y.resize(m_Impl->m_Factor->n * std::size_t(columns));
  return ForwardFew(columns, entryStart, entryRows, entryValues, y.data(), rows);
}

bool CCholesky::ForwardFew(int columns, const int* entryStart, const int* entryRows, const double* entryValues,
                           double* y, std::vector<int>& rows)
{
  if (!m_Factorised || columns < 1 || !IsPlainSupernodal(*m_Impl->m_Factor))
    return false;
  const cholmod_factor& factor = *m_Impl->m_Factor;
  const CSupernodes f(factor);
  const std::size_t n = factor.n;
  const int* perm = static_cast<const int*>(factor.Perm);
  std::vector<int> place(n);
  for (std::size_t k = 0; k < n; ++k)
    place[std::size_t(perm[k])] = int(k);
  std::vector<std::vector<int>> paths(static_cast<std::size_t>(columns));
  std::vector<char> seen(std::size_t(f.nsuper), 0);
  std::vector<int> starts;
  for (int c = 0; c < columns; ++c) {
    starts.clear();
    for (int e = entryStart[c]; e < entryStart[c + 1]; ++e)
      starts.push_back(place[std::size_t(entryRows[e])]);
    paths[std::size_t(c)] = PathsUp(f, starts, seen);
  }
  NParallel::For(std::size_t(columns), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      double* yc = y + c * n;
      std::fill(yc, yc + n, 0.0);
      for (int e = entryStart[c]; e < entryStart[c + 1]; ++e)
        yc[place[std::size_t(entryRows[e])]] += entryValues[e];
      for (const int s : paths[c]) {
        const int first = f.super[s], nscol = f.Cols(s), nsrow = f.Rows(s);
        const int* Ls = f.rows + f.pi[s];
        const double* Lx = f.values + f.px[s];
        for (int j = 0; j < nscol; ++j) {
          const double* column = Lx + std::ptrdiff_t(j) * nsrow;
          const double known = yc[first + j] /= column[j];
          for (int r = j + 1; r < nsrow; ++r)
            yc[Ls[r]] -= column[r] * known;
        }
      }
    }
  });
  // Every path's columns, ascending.
  std::vector<int> all;
  for (const std::vector<int>& path : paths)
    all.insert(all.end(), path.begin(), path.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  rows.clear();
  for (const int s : all)
    for (int k = f.super[s]; k < f.super[s + 1]; ++k)
      rows.push_back(k);
  return true;
}

int CCholesky::ForwardPlain(const double* b, double* y)
{
  if (!m_Factorised || !IsPlainSupernodal(*m_Impl->m_Factor))
    return kFailed;
  const cholmod_factor& factor = *m_Impl->m_Factor;
  try {
    // As SolveFactorisedPlain: a large factor by the plan at any thread count.
    const CSubtreePlan* plan = SweepsPlanned(factor) ? PlanFor(NParallel::Threads()) : nullptr;
    SupernodalForwardColumn(factor, plan, b, y, m_Impl->m_PlainWork);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kSolved;
}

int CCholesky::BackwardOfForward(const double* y, double* x, int columns)
{
  if (!m_Factorised || columns < 1 || !IsPlainSupernodal(*m_Impl->m_Factor))
    return kFailed;
  const cholmod_factor& factor = *m_Impl->m_Factor;
  const std::size_t n = factor.n;
  try {
    // As SolveFactorisedPlain: a large factor by the plan at any thread count.
    const CSubtreePlan* plan = SweepsPlanned(factor) ? PlanFor(NParallel::Threads()) : nullptr;
    for (std::size_t from = 0; from < std::size_t(columns);) {
      if (std::size_t(columns) - from >= 2) {
        SupernodalBackwardColumns<2>(factor, plan, y + from * n, x + from * n, m_Impl->m_PlainWork);
        from += 2;
      } else {
        SupernodalBackwardColumns<1>(factor, plan, y + from * n, x + from * n, m_Impl->m_PlainWork);
        from += 1;
      }
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kSolved;
}

int CCholesky::Solve(const CCompressedView& A, const double* b, double* x, CSolveReport* report)
{
  if (!HasPattern(A)) {
    const int analysed = Analyse(A, report);
    if (analysed != kSolved)
      return analysed;
  }
  const int factorised = Factorise(A, report);
  if (factorised == kSolved)
    return SolveFactorised(b, x, report);
  if (!m_NotPosDef)
    return factorised;
  if (report != nullptr)
    report->m_CholeskyFellBack = true;
  return SolveUmfpack(A, true, b, x, report);
}

int CCholesky::FactoriseLower(const CCompressedView& lower, CSolveReport* report)
{
  if (!HasPattern(lower)) {
    const int analysed = Analyse(lower, report);
    if (analysed != kSolved)
      return analysed;
  }
  PinBlasThreads();
  KeepOpenMPToThisThread();
  m_Factorised = false;
  m_NotPosDef = false;
  for (int j = 0; j < lower.n && !m_NotPosDef; ++j) {
    const int first = lower.colStart[j];
    m_NotPosDef = first == lower.colStart[j + 1] || lower.rowIndex[first] != j || !(lower.values[first] > 0.0);
  }
  if (!m_NotPosDef) {
    const int factorised = FactoriseValues(lower, report);
    if (factorised != kSolved)
      return factorised;
  }
  return m_Factorised || m_NotPosDef ? kSolved : kFailed;
}

int CCholesky::SolveLower(const CCompressedView& lower, const double* b, double* x, CSolveReport* report)
{
  const int factorised = FactoriseLower(lower, report);
  if (factorised != kSolved)
    return factorised;
  if (m_Factorised)
    return SolveFactorised(b, x, report);
  if (report != nullptr)
    report->m_CholeskyFellBack = true;
  CMirrored full;
  try {
    full = Mirror(lower);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return SolveUmfpack(full.View(), true, b, x, report);
}

int CCholesky::SolveLowerNear(const CCompressedView& lower, const double* b, double* x, int maxIterations,
                              double tolerance, int* iterations)
{
  if (iterations != nullptr)
    *iterations = 0;
  if (!m_Factorised || !HasPattern(lower) || maxIterations < 1)
    return SolveLower(lower, b, x);
  std::vector<double> y;
  int steps = 0;
  const auto precondition = [this](const double* r, double* z) { return SolveFactorised(r, z) == kSolved; };
  if (!NearSolve(lower, b, precondition, maxIterations, tolerance, y, steps))
    return SolveLower(lower, b, x);
  if (iterations != nullptr)
    *iterations = steps;
  std::copy(y.begin(), y.end(), x);
  return kSolved;
}

}
