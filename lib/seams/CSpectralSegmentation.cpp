#include "lib/seams/CSpectralSegmentation.h"

#include "lib/core/CPrimIDs.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NUnfoldStop.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/seams/CShiftedCholesky.h"
#include "lib/topology/NGeoTopoSpectral.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace NJIX {

namespace {

// Whether the island edge has two or more triangles, and then the polygon sub-ids of its first two.
bool SharedEdge(const CSubMesh& island, const CMultiMeshUV& mesh, unsigned int e, unsigned int& a, unsigned int& b)
{
  const CEdgeUV& edge = island.GetEdge(e);
  if (edge.GetTrisNB() < 2)
    return false;
  a = island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(0)).GetPolyID());
  b = island.GetPolySubIDFromGlobID(mesh.GetTri(edge.GetTriID(1)).GetPolyID());
  return a < island.GetPolysNB() && b < island.GetPolysNB();
}

// Calls visit(edgeSubID, first polygon sub-id, second polygon sub-id) for every island edge with
// two or more triangles.
template <class Visit>
void ForSharedEdges(const CSubMesh& island, Visit visit)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  unsigned int a = 0, b = 0;
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (SharedEdge(island, mesh, e, a, b))
      visit(e, a, b);
}

// Records read per block when a graph is read on the pool: a fixed size, so that the blocks, and
// the arrays appended from them in block order, do not depend on the thread count.
constexpr unsigned int kReadBlock = 1u << 14;
// Polygons from which the vectors' sign splits are tested side by side.
constexpr std::size_t kSideBySideChoice = 1u << 15;

// The island's polygon graph as plain arrays, read once for all the sign splits tried: each
// polygon's neighbours across its sides, and the edges shared by two of its polygons, in edge order.
struct SDualGraph
{
  // withShared false: the neighbours only, for an ordering.
  // The records are only read, in blocks on the pool (a million polygons' records lie far apart and
  // each visit waits for memory); each block's entries are appended in block order, as one walk in
  // order finds them.
  explicit SDualGraph(const CSubMesh& island, bool withShared = true)
  {
    const CMultiMeshUV& mesh = island.GetMeshUV();
    const unsigned int polyCount = island.GetPolysNB();
    const std::size_t polyBlocks = (std::size_t(polyCount) + kReadBlock - 1) / kReadBlock;
    // Per block: the neighbours, and each polygon's count of them.
    std::vector<std::vector<unsigned int>> found(polyBlocks), counts(polyBlocks);
    NParallel::For(polyBlocks, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t block = begin; block < end; ++block) {
        const unsigned int first = unsigned(block) * kReadBlock;
        const unsigned int last = std::min(polyCount, first + kReadBlock);
        std::vector<unsigned int>& own = found[block];
        counts[block].reserve(last - first);
        for (unsigned int p = first; p < last; ++p) {
          const CPolyUV& poly = island.GetPoly(p);
          const unsigned int before = unsigned(own.size());
          for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
            const unsigned int acrossID = poly.GetPolyID(k);
            if (acrossID == NO_PRIM_ID || acrossID >= mesh.GetPolysNB() || !island.IsPolyIDOnSubMesh(acrossID))
              continue;
            const unsigned int across = island.GetPolySubIDFromGlobID(acrossID);
            if (across < polyCount)
              own.push_back(across);
          }
          counts[block].push_back(unsigned(own.size()) - before);
        }
      }
    });
    starts.reserve(std::size_t(polyCount) + 1);
    starts.push_back(0);
    for (const std::vector<unsigned int>& blockCounts : counts)
      for (const unsigned int count : blockCounts)
        starts.push_back(starts.back() + count);
    counts.clear();
    NParallel::AppendInOrder(found, neighbours);
    found.clear();
    if (!withShared)
      return;
    const unsigned int edgeCount = island.GetEdgesNB();
    std::vector<std::vector<SShared>> sharedFound((std::size_t(edgeCount) + kReadBlock - 1) / kReadBlock);
    NParallel::For(sharedFound.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t block = begin; block < end; ++block) {
        const unsigned int first = unsigned(block) * kReadBlock;
        const unsigned int last = std::min(edgeCount, first + kReadBlock);
        unsigned int a = 0, b = 0;
        for (unsigned int e = first; e < last; ++e)
          if (SharedEdge(island, mesh, e, a, b))
            sharedFound[block].push_back({e, a, b, island.GetEdge(e).GetLen(true)});
      }
    });
    NParallel::AppendInOrder(sharedFound, shared);
  }

  // Whether the polygons of each side form one connected group (CountGroups 1 on both sides).
  bool BothSidesConnected(const std::vector<bool>& side, std::vector<unsigned int>& stack,
                          std::vector<bool>& seen) const
  {
    const std::size_t polyCount = starts.size() - 1;
    seen.assign(polyCount, false);
    int groups[2] = {0, 0};
    for (std::size_t start = 0; start < polyCount; ++start) {
      if (seen[start])
        continue;
      const bool own = side[start];
      if (++groups[own] > 1)
        return false;
      seen[start] = true;
      stack.assign(1, unsigned(start));
      while (!stack.empty()) {
        const unsigned int p = stack.back();
        stack.pop_back();
        for (unsigned int k = starts[p]; k < starts[p + 1]; ++k) {
          const unsigned int across = neighbours[k];
          if (!seen[across] && side[across] == own) {
            seen[across] = true;
            stack.push_back(across);
          }
        }
      }
    }
    return groups[0] == 1 && groups[1] == 1;
  }

  // FrontierLen, in the same order of sums.
  double FrontierLen(const std::vector<bool>& side) const
  {
    double length = 0.0;
    for (const SShared& edge : shared)
      if (side[edge.a] != side[edge.b])
        length += edge.length;
    return length;
  }

  std::vector<unsigned int> FrontierEdges(const std::vector<bool>& side) const
  {
    std::vector<unsigned int> edges;
    for (const SShared& edge : shared)
      if (side[edge.a] != side[edge.b])
        edges.push_back(edge.e);
    return edges;
  }

  struct SShared
  {
    unsigned int e, a, b;
    double length;
  };
  std::vector<unsigned int> starts, neighbours;
  std::vector<SShared> shared;
};

// A stop inside the automatic seams ends the eigen-solve: a stopped run drops its splits.
bool Stopped() { return NUnfoldStop::Asked(NUnfoldStop::kSpectral); }

// The sides of shortest 3D frontier among the vectors' sign splits into two connected sides; empty
// when none.
std::vector<bool> ChooseSides(const SDualGraph& graph, const Eigen::MatrixXd& vectors)
{
  const std::size_t polyCount = graph.starts.size() - 1;
  // Each vector's split is tested on its own item (a large island's walks take a while); the first
  // of the shortest, in vector order, wins.
  struct SColumn
  {
    std::vector<bool> side;
    bool kept = false;
    double length = 0.0;
  };
  std::vector<SColumn> columns(std::size_t(vectors.cols()));
  const auto test = [&](std::size_t column) {
    SColumn& own = columns[column];
    own.side.resize(polyCount);
    for (std::size_t t = 0; t < polyCount; ++t)
      own.side[t] = vectors(Eigen::Index(t), Eigen::Index(column)) > 0.0;
    std::vector<bool> seen;
    std::vector<unsigned int> stack;
    // Each side connected and neither empty.
    own.kept = graph.BothSidesConnected(own.side, stack, seen);
    if (own.kept)
      own.length = graph.FrontierLen(own.side);
    else
      own.side = std::vector<bool>();
  };
  if (polyCount >= kSideBySideChoice)
    NParallel::ForEach(columns.size(), test);
  else
    for (std::size_t column = 0; column < columns.size(); ++column)
      test(column);
  std::vector<bool> best;
  double shortest = std::numeric_limits<double>::max();
  for (SColumn& column : columns) {
    if (!column.kept)
      continue;
    if (best.empty() || column.length < shortest) {
      shortest = column.length;
      best = std::move(column.side);
    }
  }
  return best;
}

// The split of shortest 3D frontier among the vectors' sign splits into two connected sides.
std::vector<unsigned int> Choose(const CSubMesh& island, const Eigen::MatrixXd& vectors)
{
  const SDualGraph graph(island);
  const std::vector<bool> best = ChooseSides(graph, vectors);
  return best.empty() ? std::vector<unsigned int>() : graph.FrontierEdges(best);
}

// One part of an island as a graph of its own: its polygons in sub-id order, and each one's
// neighbours inside the part.
struct SPart
{
  std::vector<unsigned int> polys;
  std::vector<unsigned int> starts, neighbours;
  NGeoTopo::MeshTools::SpectralMatrix laplacian;
  Eigen::MatrixXd vectors;
  bool solved = false;
  // The chosen sides, over the island's polygons (empty: none chosen).
  std::vector<bool> best;
};

void BuildPart(const SDualGraph& graph, const std::vector<int>& parts, int part, SPart& out)
{
  std::vector<unsigned int> local(parts.size(), ~0u);
  for (std::size_t p = 0; p < parts.size(); ++p)
    if (parts[p] == part) {
      local[p] = unsigned(out.polys.size());
      out.polys.push_back(unsigned(p));
    }
  out.starts.assign(1, 0);
  const unsigned int n = unsigned(out.polys.size());
  std::vector<double> diagonal(n);
  for (unsigned int i = 0; i < n; ++i) {
    const unsigned int p = out.polys[i];
    double sum = 0.0;
    for (unsigned int k = graph.starts[p]; k < graph.starts[p + 1]; ++k) {
      const unsigned int across = graph.neighbours[k];
      if (local[across] == ~0u)
        continue;
      out.neighbours.push_back(local[across]);
      // As the island's own Laplacian: a pair sharing two sides is linked once, counted twice.
      sum += 1.0;
    }
    diagonal[i] = -sum;
    out.starts.push_back(unsigned(out.neighbours.size()));
  }
  // The matrix's columns straight from the rows' entries (i, neighbour) with 1 and (i, i) with the
  // diagonal after them, as building from those entries in that order would make it: in each
  // column the rows ascending, where one comes twice the later entry's value.
  std::vector<int> colStart(std::size_t(n) + 1, 0);
  for (const unsigned int c : out.neighbours)
    ++colStart[std::size_t(c) + 1];
  for (unsigned int c = 0; c < n; ++c)
    ++colStart[std::size_t(c) + 1];
  for (unsigned int c = 0; c < n; ++c)
    colStart[std::size_t(c) + 1] += colStart[c];
  std::vector<int> rows(static_cast<std::size_t>(colStart[n]));
  std::vector<double> values(rows.size());
  std::vector<int> next(colStart.begin(), colStart.end() - 1);
  const auto place = [&](unsigned int row, unsigned int column, double value) {
    int& at = next[column];
    // The same row again in this column: rows come in ascending order, so it is the last placed.
    if (at > colStart[column] && rows[std::size_t(at - 1)] == int(row)) {
      values[std::size_t(at - 1)] = value;
      return;
    }
    rows[std::size_t(at)] = int(row);
    values[std::size_t(at)] = value;
    ++at;
  };
  for (unsigned int i = 0; i < n; ++i) {
    for (unsigned int k = out.starts[i]; k < out.starts[i + 1]; ++k)
      place(i, out.neighbours[k], 1.0);
    place(i, i, diagonal[i]);
  }
  // Columns that held a row twice end early: pack them.
  int packed = 0;
  for (unsigned int c = 0; c < n; ++c) {
    const int begin = colStart[c], end = next[c];
    colStart[c] = packed;
    for (int at = begin; at < end; ++at, ++packed) {
      rows[std::size_t(packed)] = rows[std::size_t(at)];
      values[std::size_t(packed)] = values[std::size_t(at)];
    }
  }
  colStart[n] = packed;
  out.laplacian.resize(int(n), int(n));
  out.laplacian.resizeNonZeros(packed);
  std::copy(colStart.begin(), colStart.end(), out.laplacian.outerIndexPtr());
  std::copy(rows.begin(), rows.begin() + packed, out.laplacian.innerIndexPtr());
  std::copy(values.begin(), values.begin() + packed, out.laplacian.valuePtr());
}

// The lower triangle's pattern of the island's Laplacian as BuildPart makes it for the whole
// island: in column c the diagonal, then every polygon above c that names c across a side, once,
// ascending.
void LowerPattern(const SDualGraph& graph, std::vector<int>& colStart, std::vector<int>& rowIndex)
{
  const std::size_t n = graph.starts.size() - 1;
  std::vector<int> last(n, -1);
  colStart.assign(n + 1, 0);
  for (std::size_t c = 0; c < n; ++c)
    colStart[c + 1] = 1;
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned int k = graph.starts[i]; k < graph.starts[i + 1]; ++k) {
      const unsigned int c = graph.neighbours[k];
      if (c < i && last[c] != int(i)) {
        last[c] = int(i);
        ++colStart[c + 1];
      }
    }
  for (std::size_t c = 0; c < n; ++c)
    colStart[c + 1] += colStart[c];
  rowIndex.assign(std::size_t(colStart[n]), 0);
  std::vector<int> next(colStart.begin(), colStart.end() - 1);
  for (std::size_t c = 0; c < n; ++c)
    rowIndex[std::size_t(next[c]++)] = int(c);
  std::fill(last.begin(), last.end(), -1);
  // Rows ascending: i runs upwards.
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned int k = graph.starts[i]; k < graph.starts[i + 1]; ++k) {
      const unsigned int c = graph.neighbours[k];
      if (c < i && last[c] != int(i)) {
        last[c] = int(i);
        rowIndex[std::size_t(next[c]++)] = int(i);
      }
    }
}

std::atomic<unsigned int> g_OrderedAheadNB{0};

}  // namespace

void CSpectralSegmentation::LaplacianLowerPattern(const CSubMesh& island, std::vector<int>& colStart,
                                                  std::vector<int>& rowIndex)
{
  LowerPattern(SDualGraph(island, false), colStart, rowIndex);
}

int CSpectralSegmentation::Parts(const CSubMesh& island, const std::vector<unsigned int>& edges,
                                 std::vector<int>& parts)
{
  const unsigned int polysNB = island.GetPolysNB();
  std::vector<bool> cut(island.GetEdgesNB(), false);
  for (const unsigned int e : edges)
    if (e < cut.size())
      cut[e] = true;
  std::vector<unsigned int> root(polysNB);
  for (unsigned int p = 0; p < polysNB; ++p)
    root[p] = p;
  const auto find = [&root](unsigned int p) {
    while (root[p] != p)
      p = root[p] = root[root[p]];
    return p;
  };
  ForSharedEdges(island, [&](unsigned int e, unsigned int a, unsigned int b) {
    if (cut[e])
      return;
    const unsigned int ra = find(a), rb = find(b);
    if (ra != rb)
      root[std::max(ra, rb)] = std::min(ra, rb);
  });
  parts.assign(polysNB, -1);
  std::vector<int> number(polysNB, -1);
  int count = 0;
  for (unsigned int p = 0; p < polysNB; ++p) {
    const unsigned int r = find(p);
    if (number[r] < 0)
      number[r] = count++;
    parts[p] = number[r];
  }
  return count;
}

namespace {

// SplitParts on the island's graph, the parts' solves side by side on the pool (from a pool item
// too: the caller takes the blocks no worker is free for).
// stopped: whether a stop ended one of them.
std::vector<unsigned int> SplitPartsOf(const SDualGraph& graph, unsigned int edgesNB, const std::vector<int>& parts,
                                       int partsNB, int vectorsNB, bool& stopped)
{
  stopped = false;
  std::vector<SPart> split(static_cast<std::size_t>(partsNB));
  std::vector<std::size_t> sizes(split.size(), 0);
  for (const int part : parts)
    if (part >= 0 && part < partsNB)
      ++sizes[std::size_t(part)];
  // The largest first: they bound the wall time.
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < split.size(); ++k)
    if (sizes[k] > 2)
      order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::atomic<bool> anyStopped{false};
  // Each part is built, solved and its split chosen on its own item; its sides are marked on the
  // frontier afterwards, in part order.
  const auto solve = [&](std::size_t k) {
    const int index = int(order[k]);
    SPart& part = split[order[k]];
    BuildPart(graph, parts, index, part);
    CShiftedCholesky solver;
    const int answer = NGeoTopo::MeshTools::EigenVectors(part.laplacian, unsigned(vectorsNB), part.vectors, Stopped,
                                                         &solver);
    part.solved = answer == 0 && part.vectors.cols() > 0;
    if (answer == 3)
      anyStopped = true;
    part.laplacian = NGeoTopo::MeshTools::SpectralMatrix();
    if (!part.solved)
      return;
    // Do's choice inside the part: the sign split into two connected sides of shortest frontier.
    const std::size_t n = part.polys.size();
    std::vector<bool> side(n), seen;
    std::vector<unsigned int> stack;
    double shortest = std::numeric_limits<double>::max();
    std::vector<bool> islandSide(parts.size(), false);
    for (Eigen::Index column = 0; column < part.vectors.cols(); ++column) {
      for (std::size_t t = 0; t < n; ++t)
        side[t] = part.vectors(Eigen::Index(t), column) > 0.0;
      seen.assign(n, false);
      int groups[2] = {0, 0};
      bool connected = true;
      for (std::size_t start = 0; start < n && connected; ++start) {
        if (seen[start])
          continue;
        const bool own = side[start];
        if (++groups[own] > 1)
          connected = false;
        seen[start] = true;
        stack.assign(1, unsigned(start));
        while (!stack.empty()) {
          const unsigned int p = stack.back();
          stack.pop_back();
          for (unsigned int j = part.starts[p]; j < part.starts[p + 1]; ++j) {
            const unsigned int across = part.neighbours[j];
            if (!seen[across] && side[across] == own) {
              seen[across] = true;
              stack.push_back(across);
            }
          }
        }
      }
      if (!connected || groups[0] != 1 || groups[1] != 1)
        continue;
      for (std::size_t t = 0; t < n; ++t)
        islandSide[part.polys[t]] = side[t];
      double length = 0.0;
      for (const auto& edge : graph.shared)
        if (parts[edge.a] == index && parts[edge.b] == index && islandSide[edge.a] != islandSide[edge.b])
          length += edge.length;
      if (part.best.empty() || length < shortest) {
        shortest = length;
        part.best = islandSide;
      }
    }
    part.vectors = Eigen::MatrixXd();
  };
  NParallel::ForEach(order.size(), solve);
  stopped = anyStopped;
  std::vector<bool> frontier(edgesNB, false);
  for (std::size_t index = 0; index < split.size(); ++index) {
    const SPart& part = split[index];
    if (!part.solved || part.best.empty())
      continue;
    for (const auto& edge : graph.shared)
      if (parts[edge.a] == int(index) && parts[edge.b] == int(index) && part.best[edge.a] != part.best[edge.b])
        frontier[edge.e] = true;
  }
  std::vector<unsigned int> edges;
  for (unsigned int e = 0; e < frontier.size(); ++e)
    if (frontier[e])
      edges.push_back(e);
  return edges;
}

}  // namespace

std::vector<unsigned int> CSpectralSegmentation::SplitParts(const CSubMesh& island, const std::vector<int>& parts,
                                                            int partsNB, int vectorsNB)
{
  if (vectorsNB <= 0 || partsNB <= 0 || parts.size() != island.GetPolysNB())
    return {};
  bool stopped = false;
  return SplitPartsOf(SDualGraph(island), island.GetEdgesNB(), parts, partsNB, vectorsNB, stopped);
}

std::vector<unsigned int> CSpectralSegmentation::Do(const CSubMesh& island, CProgress&, int vectorsNB, int)
{
  const unsigned int polyCount = island.GetPolysNB();
  if (polyCount <= 2 || vectorsNB <= 0)
    return {};
  NGeoTopo::MeshTools::SpectralMatrix laplacian;
  NGeoTopo::MeshTools::LaplacianDualMatrix(island, laplacian);
  Eigen::MatrixXd vectors;
  CShiftedCholesky solver;
  if (NGeoTopo::MeshTools::EigenVectors(laplacian, unsigned(vectorsNB), vectors, Stopped, &solver) != 0 ||
      vectors.cols() == 0)
    return {};
  return Choose(island, vectors);
}

// --- batch

struct CSpectralSegmentation::CBatch::SEntry
{
  unsigned int polyCount = 0;
  bool solved = false;
  // Do's early answers (too few polygons, no vector asked for, a failed solve) are an empty split.
  bool empty = true;
  Eigen::MatrixXd vectors;
  // The island's polygon graph, read by Add: the solve builds the Laplacian from it off the
  // calling thread, and Take chooses the split on it. The edges edgesNB long.
  std::unique_ptr<SDualGraph> graph;
  bool withSides = false;
  unsigned int edgesNB = 0;
  bool sidesSolved = false;
  std::vector<unsigned int> sides;
  // The sides the vectors chose, kept by a solve that split them again (empty: not kept).
  std::vector<bool> best;
  // Order: Solve orders the factorisation only, into ordering, and lets the graph go.
  bool orderOnly = false;
  std::vector<int> ordering;
};

unsigned int CSpectralSegmentation::CBatch::Testing::OrderedAheadNB() { return g_OrderedAheadNB; }

void CSpectralSegmentation::CBatch::Testing::ResetCounters() { g_OrderedAheadNB = 0; }

void CSpectralSegmentation::CBatch::Testing::Laplacian(const CSubMesh& island,
                                                       NGeoTopo::MeshTools::SpectralMatrix& matrix)
{
  SPart whole;
  BuildPart(SDualGraph(island), std::vector<int>(island.GetPolysNB(), 0), 0, whole);
  matrix = std::move(whole.laplacian);
}

CSpectralSegmentation::CBatch::CBatch() = default;

CSpectralSegmentation::CBatch::~CBatch() = default;

void CSpectralSegmentation::CBatch::Clear() { m_entries.clear(); }

void CSpectralSegmentation::CBatch::Add(const CSubMesh& island, bool withSides)
{
  auto entry = std::make_unique<SEntry>();
  entry->polyCount = island.GetPolysNB();
  if (entry->polyCount > 2) {
    entry->graph = std::make_unique<SDualGraph>(island);
    entry->withSides = withSides;
    entry->edgesNB = island.GetEdgesNB();
  }
  // The polygon graph is the same while the size is.
  const auto found = m_entries.find(island.GetID());
  if (found != m_entries.end() && found->second->orderOnly && found->second->polyCount == entry->polyCount)
    entry->ordering = std::move(found->second->ordering);
  m_entries[island.GetID()] = std::move(entry);
}

void CSpectralSegmentation::CBatch::Order(const CSubMesh& island)
{
  auto entry = std::make_unique<SEntry>();
  entry->polyCount = island.GetPolysNB();
  entry->orderOnly = true;
  // The ordering reads the neighbours alone.
  if (entry->polyCount > 2)
    entry->graph = std::make_unique<SDualGraph>(island, false);
  m_entries[island.GetID()] = std::move(entry);
}

void CSpectralSegmentation::CBatch::Solve(int vectorsNB)
{
  // The islands in id order, so that the work list is the same whoever takes its items.
  std::vector<SEntry*> pending;
  std::vector<unsigned int> ids;
  for (const auto& [id, entry] : m_entries)
    if (!entry->solved && (!entry->orderOnly || entry->graph))
      ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (const unsigned int id : ids)
    pending.push_back(m_entries[id].get());
  // The largest first: they bound the wall time.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const SEntry* a, const SEntry* b) { return a->polyCount > b->polyCount; });
  NParallel::ForEach(pending.size(), [&](std::size_t k) {
    SEntry& entry = *pending[k];
    if (entry.orderOnly) {
      // The ordering itself cannot be stopped: after a stop it is not started.
      if (!Stopped()) {
        std::vector<int> colStart, rowIndex;
        LowerPattern(*entry.graph, colStart, rowIndex);
        entry.ordering = CShiftedCholesky::Ordering(int(entry.polyCount), colStart, rowIndex);
      }
      entry.graph.reset();
      return;
    }
    entry.solved = true;
    if (entry.polyCount <= 2 || vectorsNB <= 0)
      return;
    const SDualGraph& graph = *entry.graph;
    {
      // The island's Laplacian, as LaplacianDualMatrix reads it from the records.
      SPart whole;
      BuildPart(graph, std::vector<int>(entry.polyCount, 0), 0, whole);
      CShiftedCholesky solver;
      if (!entry.ordering.empty()) {
        solver.GiveOrdering(std::move(entry.ordering));
        ++g_OrderedAheadNB;
      }
      entry.empty = NGeoTopo::MeshTools::EigenVectors(whole.laplacian, unsigned(vectorsNB), entry.vectors, Stopped,
                                                      &solver) != 0 ||
                    entry.vectors.cols() == 0;
    }
    if (!entry.withSides || entry.empty)
      return;
    // The split of each side, as SplitParts gives it, from the same arrays.
    const std::vector<bool> best = ChooseSides(graph, entry.vectors);
    if (best.empty())
      return;
    std::vector<int> parts(best.size());
    for (std::size_t p = 0; p < best.size(); ++p)
      parts[p] = best[p] ? 1 : 0;
    bool stopped = false;
    // A large island's two sides go side by side as well, not one after the other on this item.
    entry.sides = SplitPartsOf(graph, entry.edgesNB, parts, 2, vectorsNB, stopped);
    entry.sidesSolved = !stopped;
    entry.best = best;
  });
}

bool CSpectralSegmentation::CBatch::Holds(const CSubMesh& island) const
{
  const auto found = m_entries.find(island.GetID());
  return found != m_entries.end() && found->second->solved && found->second->polyCount == island.GetPolysNB();
}

bool CSpectralSegmentation::CBatch::TakeSides(const CSubMesh& island, std::vector<unsigned int>& edges)
{
  if (!Holds(island))
    return false;
  SEntry& entry = *m_entries.find(island.GetID())->second;
  if (!entry.sidesSolved)
    return false;
  entry.sidesSolved = false;
  edges = std::move(entry.sides);
  return true;
}

std::vector<unsigned int> CSpectralSegmentation::CBatch::Take(const CSubMesh& island)
{
  const auto found = m_entries.find(island.GetID());
  if (found == m_entries.end())
    return {};
  const std::unique_ptr<SEntry> entry = std::move(found->second);
  m_entries.erase(found);
  if (entry->empty || !entry->graph)
    return {};
  const std::vector<bool> best = entry->best.empty() ? ChooseSides(*entry->graph, entry->vectors) : entry->best;
  return best.empty() ? std::vector<unsigned int>() : entry->graph->FrontierEdges(best);
}

int CSpectralSegmentation::CountGroups(const CSubMesh& island, std::vector<bool> flags)
{
  const CMultiMeshUV& mesh = island.GetMeshUV();
  int groups = 0;
  std::vector<unsigned int> stack;
  for (unsigned int start = 0; start < island.GetPolysNB() && start < flags.size(); ++start) {
    if (flags[start])
      continue;
    ++groups;
    flags[start] = true;
    stack.assign(1, start);
    while (!stack.empty()) {
      const CPolyUV& poly = island.GetPoly(stack.back());
      stack.pop_back();
      for (unsigned int k = 0; k < poly.GetEdgesNB(); ++k) {
        const unsigned int acrossID = poly.GetPolyID(k);
        if (acrossID == NO_PRIM_ID || acrossID >= mesh.GetPolysNB() || !island.IsPolyIDOnSubMesh(acrossID))
          continue;
        const unsigned int across = island.GetPolySubIDFromGlobID(acrossID);
        if (across < flags.size() && !flags[across]) {
          flags[across] = true;
          stack.push_back(across);
        }
      }
    }
  }
  return groups;
}

double CSpectralSegmentation::FrontierLen(const CSubMesh& island, const std::vector<bool>& flags)
{
  double length = 0.0;
  ForSharedEdges(island, [&](unsigned int e, unsigned int a, unsigned int b) {
    if (flags[a] != flags[b])
      length += island.GetEdge(e).GetLen(true);
  });
  return length;
}

std::vector<unsigned int> CSpectralSegmentation::FrontierEdgeSubID(const CSubMesh& island,
                                                                   const std::vector<bool>& flags)
{
  std::vector<unsigned int> edges;
  ForSharedEdges(island, [&](unsigned int e, unsigned int a, unsigned int b) {
    if (flags[a] != flags[b])
      edges.push_back(e);
  });
  return edges;
}

}
