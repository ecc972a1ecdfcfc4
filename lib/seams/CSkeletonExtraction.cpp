#include "lib/seams/CSkeletonExtraction.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector2.h"
#include "lib/core/NParallel.h"
#include "lib/core/NStageClock.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/NPlaneDissection.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/islands/NRecordsAhead.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/topology/NGeoTopoLinkers.h"
#include "lib/topology/NGeoTopoPaths.h"
#include "lib/topology/NGeoTopoSharp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace NJIX {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The volume ratio at which the contraction is done.
constexpr double kVolumeRatioDone = 1e-4;
// Starting attraction weight, and the one MajWh scales.
constexpr double kWH0 = 0.01;
// "CreationInfo.Mode" bit of a working mesh that holds one half of each symmetric island.
constexpr int kModeHalfCopy = 0x1;

// Whether the library object above node in the value tree was asked to stop.
bool StopAsked(const CVal& node)
{
  const CTalvoUV* library = CTalvoUV::FindAbove(node);
  return library != nullptr && library->StopAsked();
}

std::pair<unsigned int, unsigned int> LocalEnds(const CSubMesh& island, unsigned int edge)
{
  const CEdgeUV& e = island.GetEdge(edge);
  return {island.GetVertSubIDFromGlobID(e.GetVertID(0)), island.GetVertSubIDFromGlobID(e.GetVertID(1))};
}

// The normal matrix KᵀK = WL² L² + diag(WH²) by its lower triangle in compressed columns (rows
// ascending in each column, the diagonal first): the factorisation reads no more, and on a
// million-triangle island the upper half held 100 MiB. L² is formed once: its pattern (the
// two-rings) is the same in every iteration, so one symbolic analysis serves them all. The
// pattern comes from the edges' ends alone (plain arrays), so that it and its analysis can be made
// off the island's thread while the weights are computed.
class CNormalSystem
{
public:
  // Island-local ends of every island edge.
  using CEnds = std::vector<std::pair<unsigned int, unsigned int>>;

  static CEnds Ends(const CSubMesh& island)
  {
    CEnds ends(island.GetEdgesNB());
    for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
      NRecordsAhead::EdgeRecordAhead(island, e);
      ends[e] = LocalEnds(island, e);
    }
    return ends;
  }

  // L's pattern only: Square makes L²'s, which PairedOrder does not need (the two may run side by
  // side).
  CNormalSystem(unsigned int n, const CEnds& ends)
  {
    m_N = int(n);
    BuildLaplacian(ends, std::vector<double>(ends.size(), 0.0), n);
  }

  void Square()
  {
    BuildSquare(unsigned(m_N));
    m_Values.resize(m_Square.size());
  }

  // L from the edge weights omega, and L² from it.
  void SetWeights(const CEnds& ends, const std::vector<double>& omega)
  {
    BuildLaplacian(ends, omega, unsigned(m_N));
    SquareValues(unsigned(m_N));
  }

  // Values of WL² L² + diag(WH²).
  void Assemble(double WL, const CFVector& WH)
  {
    const double wl2 = WL * WL;
    for (std::size_t p = 0; p < m_Square.size(); ++p)
      m_Values[p] = wl2 * m_Square[p];
    for (int i = 0; i < m_N; ++i)
      m_Values[std::size_t(m_Diagonal[std::size_t(i)])] += WH[std::size_t(i)] * WH[std::size_t(i)];
  }

  NSparseDirect::CCompressedView View() const
  {
    return {m_N, m_ColStart.data(), m_RowIndex.data(), m_Values.data()};
  }

  // The whole assembled matrix, both triangles, for the LU that takes over when Cholesky refuses it.
  void Full(std::vector<int>& colStart, std::vector<int>& rowIndex, std::vector<double>& values) const
  {
    const auto n = std::size_t(m_N);
    colStart.assign(n + 1, 0);
    for (std::size_t j = 0; j < n; ++j)
      for (int p = m_ColStart[j]; p < m_ColStart[j + 1]; ++p) {
        ++colStart[j + 1];
        if (std::size_t(m_RowIndex[std::size_t(p)]) != j)
          ++colStart[std::size_t(m_RowIndex[std::size_t(p)]) + 1];
      }
    for (std::size_t j = 0; j < n; ++j)
      colStart[j + 1] += colStart[j];
    rowIndex.resize(std::size_t(colStart[n]));
    values.resize(rowIndex.size());
    std::vector<int> fill(colStart.begin(), colStart.end() - 1);
    // Column i's rows above its diagonal are the lower entries (i, j) of the columns j < i, met in
    // ascending j: they come first, then column i's own lower entries.
    for (std::size_t j = 0; j < n; ++j)
      for (int p = m_ColStart[j] + 1; p < m_ColStart[j + 1]; ++p) {
        const auto i = std::size_t(m_RowIndex[std::size_t(p)]);
        rowIndex[std::size_t(fill[i])] = int(j);
        values[std::size_t(fill[i]++)] = m_Values[std::size_t(p)];
      }
    for (std::size_t j = 0; j < n; ++j)
      for (int p = m_ColStart[j]; p < m_ColStart[j + 1]; ++p) {
        rowIndex[std::size_t(fill[j])] = m_RowIndex[std::size_t(p)];
        values[std::size_t(fill[j]++)] = m_Values[std::size_t(p)];
      }
  }

  // A nested dissection of L²'s pattern by planes through the positions; Square must have run.
  std::vector<int> PlaneOrder(const std::vector<CVector3>& positions) const
  {
    std::vector<double> xyz(3 * positions.size());
    for (std::size_t v = 0; v < positions.size(); ++v) {
      xyz[3 * v] = positions[v].x;
      xyz[3 * v + 1] = positions[v].y;
      xyz[3 * v + 2] = positions[v].z;
    }
    return NPlaneDissection::Order(View(), xyz.data());
  }

  // A minimum-degree ordering (AMD) of L²'s pattern; Square must have run. Empty when AMD fails.
  std::vector<int> MinimumDegreeOrder() const { return NSparseDirect::MinimumDegreeVertexOrder(View()); }

  // A nested-dissection ordering of L²'s pattern (the two-rings, read from L's) made on its
  // quotient over pairs of neighbours:
  // each vertex not yet paired takes its lowest-numbered unpaired neighbour, and METIS orders
  // the pairs, whose members then go side by side. The quotient has about half the nodes: on
  // nefertiti-280k (140k vertices) the ordering takes 0.55 s against 1.5 s, for a factor of 24 %
  // more entries. Empty when METIS fails.
  std::vector<int> PairedOrder() const
  {
    const auto n = std::size_t(m_N);
    std::vector<int> pair(n, -1);
    std::vector<int> pairsOf;
    pairsOf.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
      if (pair[v] >= 0)
        continue;
      const int p = int(pairsOf.size());
      pair[v] = p;
      pairsOf.push_back(int(v));
      for (int k = m_LStart[v]; k < m_LStart[v + 1]; ++k) {
        const auto u = std::size_t(m_LCol[std::size_t(k)]);
        if (pair[u] < 0) {
          pair[u] = p;
          break;
        }
      }
    }
    const auto pairsNB = pairsOf.size();
    // Members of each pair, the first one then its partner.
    std::vector<int> memberStart(pairsNB + 1, 0), members(n);
    for (std::size_t v = 0; v < n; ++v)
      ++memberStart[std::size_t(pair[v]) + 1];
    for (std::size_t p = 0; p < pairsNB; ++p)
      memberStart[p + 1] += memberStart[p];
    {
      std::vector<int> fill(memberStart.begin(), memberStart.end() - 1);
      for (std::size_t v = 0; v < n; ++v)
        members[std::size_t(fill[std::size_t(pair[v])]++)] = int(v);
    }
    // The quotient's lower triangle, rows ascending.
    std::vector<int> start(pairsNB + 1, 0), rows, mark(pairsNB, -1), column;
    for (std::size_t p = 0; p < pairsNB; ++p) {
      column.clear();
      for (int m = memberStart[p]; m < memberStart[p + 1]; ++m) {
        const auto j = std::size_t(members[std::size_t(m)]);
        for (int q = m_LStart[j]; q < m_LStart[j + 1]; ++q) {
          const auto k = std::size_t(m_LCol[std::size_t(q)]);
          for (int r = m_LStart[k]; r < m_LStart[k + 1]; ++r) {
            const int other = pair[std::size_t(m_LCol[std::size_t(r)])];
            if (other >= int(p) && mark[std::size_t(other)] != int(p)) {
              mark[std::size_t(other)] = int(p);
              column.push_back(other);
            }
          }
        }
      }
      std::sort(column.begin(), column.end());
      rows.insert(rows.end(), column.begin(), column.end());
      start[p + 1] = int(rows.size());
    }
    const std::vector<int> order =
      NSparseDirect::VertexOrder({int(pairsNB), start.data(), rows.data(), nullptr});
    if (order.size() != pairsNB)
      return {};
    std::vector<int> perm;
    perm.reserve(n);
    for (const int p : order)
      for (int m = memberStart[std::size_t(p)]; m < memberStart[std::size_t(p) + 1]; ++m)
        perm.push_back(members[std::size_t(m)]);
    return perm;
  }

private:
  // L in compressed rows (= columns, L is symmetric), duplicates of an edge summed.
  void BuildLaplacian(const CEnds& ends, const std::vector<double>& omega, unsigned int n)
  {
    std::vector<int> count(n + 1, 1);
    for (std::size_t e = 0; e < ends.size(); ++e) {
      const auto [a, b] = ends[e];
      ++count[a];
      ++count[b];
    }
    m_LStart.assign(n + 1, 0);
    for (unsigned int i = 0; i < n; ++i)
      m_LStart[i + 1] = m_LStart[i] + count[i];
    std::vector<std::pair<int, double>> entries(static_cast<std::size_t>(m_LStart[n]));
    std::vector<int> fill(m_LStart.begin(), m_LStart.end() - 1);
    std::vector<double> diagonal(n, 0.0);
    for (std::size_t e = 0; e < ends.size(); ++e) {
      const auto [a, b] = ends[e];
      entries[std::size_t(fill[a]++)] = {int(b), omega[e]};
      entries[std::size_t(fill[b]++)] = {int(a), omega[e]};
      diagonal[a] -= omega[e];
      diagonal[b] -= omega[e];
    }
    for (unsigned int i = 0; i < n; ++i)
      entries[std::size_t(fill[i]++)] = {int(i), diagonal[i]};

    // Each row sorted by column and its duplicates summed in that order, in its own range: rows
    // are shared out over the threads, then packed.
    std::vector<int> kept(n, 0);
    NParallel::For(n, 16384, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        auto first = entries.begin() + m_LStart[i];
        auto last = entries.begin() + m_LStart[i + 1];
        std::sort(first, last, [](const auto& x, const auto& y) { return x.first < y.first; });
        auto out = first;
        for (auto it = first; it != last; ++it) {
          if (out != first && std::prev(out)->first == it->first)
            std::prev(out)->second += it->second;
          else
            *out++ = *it;
        }
        kept[i] = int(out - first);
      }
    });
    std::vector<int> start(n + 1, 0);
    for (unsigned int i = 0; i < n; ++i)
      start[i + 1] = start[i] + kept[i];
    m_LCol.resize(std::size_t(start[n]));
    m_LVal.resize(std::size_t(start[n]));
    NParallel::For(n, 16384, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        for (int k = 0; k < kept[i]; ++k) {
          const auto& entry = entries[std::size_t(m_LStart[i] + k)];
          m_LCol[std::size_t(start[i] + k)] = entry.first;
          m_LVal[std::size_t(start[i] + k)] = entry.second;
        }
    });
    m_LStart = std::move(start);
  }

  // The first entry of row k of L in column j or below (rows ascend).
  int FirstFrom(int k, int j) const
  {
    const int* first = m_LCol.data() + m_LStart[std::size_t(k)];
    const int* last = m_LCol.data() + m_LStart[std::size_t(k) + 1];
    return int(std::lower_bound(first, last, j) - m_LCol.data());
  }

  // The lower half of column j of L² = Σ_k L(:, k) L(k, j) over the k of row j of L. Each entry's
  // sum runs over ascending k, so (i, j) and (j, i) of the whole product are the same number.
  // Columns are shared out over the threads twice: once to count their entries, once to fill them
  // in place (at 560k vertices the pattern has 10 M entries; blocks of their own, packed after,
  // would hold another 120 MiB).
  void BuildSquare(unsigned int n)
  {
    // The rows of column j below its diagonal, unsorted, into rows; accumulated gets their sums.
    const auto column = [&](unsigned int j, std::vector<int>& mark, std::vector<double>& accumulated,
                            std::vector<int>& rows) {
      rows.clear();
      for (int p = m_LStart[j]; p < m_LStart[j + 1]; ++p) {
        const int k = m_LCol[std::size_t(p)];
        const double lkj = m_LVal[std::size_t(p)];
        for (int q = FirstFrom(k, int(j)); q < m_LStart[std::size_t(k) + 1]; ++q) {
          const int i = m_LCol[std::size_t(q)];
          if (mark[std::size_t(i)] != int(j)) {
            mark[std::size_t(i)] = int(j);
            accumulated[std::size_t(i)] = 0.0;
            rows.push_back(i);
          }
          accumulated[std::size_t(i)] += m_LVal[std::size_t(q)] * lkj;
        }
      }
    };
    m_ColStart.assign(n + 1, 0);
    NParallel::For(n, 16384, [&](std::size_t first, std::size_t last) {
      std::vector<int> mark(n, -1), rows;
      std::vector<double> accumulated(n, 0.0);
      for (std::size_t j = first; j < last; ++j) {
        column(unsigned(j), mark, accumulated, rows);
        m_ColStart[j + 1] = int(rows.size());
      }
    });
    for (unsigned int j = 0; j < n; ++j)
      m_ColStart[j + 1] += m_ColStart[j];
    m_RowIndex.resize(std::size_t(m_ColStart[n]));
    m_Square.resize(m_RowIndex.size());
    m_Diagonal.assign(n, 0);
    NParallel::For(n, 16384, [&](std::size_t first, std::size_t last) {
      std::vector<int> mark(n, -1), rows;
      std::vector<double> accumulated(n, 0.0);
      for (std::size_t j = first; j < last; ++j) {
        column(unsigned(j), mark, accumulated, rows);
        std::sort(rows.begin(), rows.end());
        auto at = std::size_t(m_ColStart[j]);
        for (const int i : rows) {
          if (i == int(j))
            m_Diagonal[j] = int(at);
          m_RowIndex[at] = i;
          m_Square[at++] = accumulated[std::size_t(i)];
        }
      }
    });
  }

  // The values of L² on the pattern BuildSquare made, summed in the same order; each column's
  // entries found in its own sorted rows, so the columns are shared out over the threads.
  void SquareValues(unsigned int n)
  {
    NParallel::For(n, 16384, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        const int* rows = m_RowIndex.data() + m_ColStart[j];
        const int* rowsEnd = m_RowIndex.data() + m_ColStart[j + 1];
        double* values = m_Square.data() + m_ColStart[j];
        std::fill(values, values + (rowsEnd - rows), 0.0);
        for (int p = m_LStart[j]; p < m_LStart[j + 1]; ++p) {
          const int k = m_LCol[std::size_t(p)];
          const double lkj = m_LVal[std::size_t(p)];
          for (int q = FirstFrom(k, int(j)); q < m_LStart[std::size_t(k) + 1]; ++q)
            values[std::lower_bound(rows, rowsEnd, m_LCol[std::size_t(q)]) - rows] += m_LVal[std::size_t(q)] * lkj;
        }
      }
    });
  }

  int m_N = 0;
  std::vector<int> m_LStart, m_LCol;
  std::vector<double> m_LVal;
  std::vector<int> m_ColStart, m_RowIndex, m_Diagonal;
  std::vector<double> m_Square, m_Values;
};

// The island's triangles by local corner ids and the triangles around each vertex: one-ring areas
// (as CreateA) without id lookups. Each ring is summed in triangle order.
class COneRings
{
public:
  explicit COneRings(const CSubMesh& island)
  {
    const unsigned int trisNB = island.GetTrisNB();
    const unsigned int n = island.GetVertsNB();
    m_Corners.resize(3 * std::size_t(trisNB));
    m_Start.assign(n + 1, 0);
    for (unsigned int t = 0; t < trisNB; ++t) {
      NRecordsAhead::TriRecordAhead(island, t);
      for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int v = island.GetVertSubIDFromGlobID(island.GetTri(t).GetVertID(k));
        m_Corners[3 * std::size_t(t) + k] = v;
        ++m_Start[v + 1];
      }
    }
    for (unsigned int v = 0; v < n; ++v)
      m_Start[v + 1] += m_Start[v];
    m_Tris.resize(m_Corners.size());
    std::vector<unsigned int> fill(m_Start.begin(), m_Start.end() - 1);
    for (std::size_t c = 0; c < m_Corners.size(); ++c)
      m_Tris[fill[m_Corners[c]]++] = unsigned(c / 3);
  }

  void Areas(const std::vector<CVector3>& positions, CFVector& A)
  {
    m_Areas.resize(m_Corners.size() / 3);
    for (std::size_t t = 0; t < m_Areas.size(); ++t) {
      const CVector3& a = positions[m_Corners[3 * t]];
      const CVector3& b = positions[m_Corners[3 * t + 1]];
      const CVector3& c = positions[m_Corners[3 * t + 2]];
      m_Areas[t] = 0.5 * (b - a).Cross(c - a).Norm();
    }
    A.ReSize(m_Start.size() - 1);
    for (std::size_t v = 0; v + 1 < m_Start.size(); ++v) {
      double area = 0.0;
      for (unsigned int k = m_Start[v]; k < m_Start[v + 1]; ++k)
        area += std::abs(m_Areas[m_Tris[k]]);
      A[v] = area;
    }
  }

private:
  std::vector<unsigned int> m_Corners, m_Start, m_Tris;
  std::vector<double> m_Areas;
};

// One side of a triangle for the cotangent weights: its local edge (NO_PRIM_ID in a triangle's
// first side: the triangle adds nothing), and for each of the two other sides the end on this
// side and the corner facing it (local vertices).
struct CCotangentSide
{
  unsigned int edge;
  unsigned int end[2], corner[2];
};

// The sides of triangles [first, last) into sides (three per triangle, from the front), from the
// records. Fill-in triangles and triangles with an edge off the island add nothing.
void ReadCotangentSides(const CSubMesh& island, unsigned int first, unsigned int last,
                        std::vector<CCotangentSide>& sides)
{
  for (unsigned int t = first; t < last; ++t) {
    NRecordsAhead::TriAndEdgesAhead(island, t);
    CCotangentSide* side = sides.data() + 3 * std::size_t(t - first);
    side[0].edge = NO_PRIM_ID;
    const CTriUV& tri = island.GetTri(t);
    if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    unsigned int edges[3], ends[3][2];
    for (unsigned int slot = 0; slot < 3; ++slot) {
      edges[slot] = island.GetEdgeSubIDIfOn(tri.GetEdgeID(slot));
      if (edges[slot] == NO_PRIM_ID)
        break;
      const CEdgeUV& edge = island.GetEdge(edges[slot]);
      ends[slot][0] = edge.GetVertID(0);
      ends[slot][1] = edge.GetVertID(1);
    }
    if (edges[0] == NO_PRIM_ID || edges[1] == NO_PRIM_ID || edges[2] == NO_PRIM_ID)
      continue;
    for (unsigned int slot = 0; slot < 3; ++slot) {
      const unsigned int others[2] = {slot == 0 ? 1u : 0u, slot == 2 ? 1u : 2u};
      side[slot].edge = edges[slot];
      for (unsigned int k = 0; k < 2; ++k) {
        const unsigned int other = others[k];
        const bool endIsOne = ends[other][1] == ends[slot][0] || ends[other][1] == ends[slot][1];
        side[slot].end[k] = island.GetVertSubIDFromGlobID(ends[other][endIsOne ? 1 : 0]);
        side[slot].corner[k] = island.GetVertSubIDFromGlobID(ends[other][endIsOne ? 0 : 1]);
      }
    }
  }
}

// The cotangent of the corner facing each side of the first trisNB triangles of sides, on the
// pool (plain arrays only).
void SideCotangents(const std::vector<CCotangentSide>& sides, std::size_t trisNB,
                    const std::vector<CVector3>& positions, double epsilon, std::vector<double>& cotangents)
{
  NParallel::For(trisNB, 8192, [&](std::size_t first, std::size_t last) {
    for (std::size_t t = first; t < last; ++t) {
      if (sides[3 * t].edge == NO_PRIM_ID)
        continue;
      for (std::size_t slot = 0; slot < 3; ++slot) {
        const CCotangentSide& side = sides[3 * t + slot];
        CVector3 u = positions[side.end[0]] - positions[side.corner[0]];
        CVector3 w = positions[side.end[1]] - positions[side.corner[1]];
        u.NormalizeInPlace(true);
        w.NormalizeInPlace(true);
        const double cosine = u.Dot(w);
        cotangents[3 * t + slot] = cosine / std::sqrt(std::max(1.0 - cosine * cosine, epsilon));
      }
    }
  });
}

// The summed weights' last touches, as GetOmegaIJ gives them: an edge on a virtual frontier (a
// filled hole's rim) counts twice, for the side its fill-in triangle does not give; weights below
// epsilon in size are zero.
void FinishOmega(const CSubMesh& island, std::vector<double>& weights, double epsilon)
{
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    NRecordsAhead::EdgeRecordAhead(island, e);
    if (island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER))
      weights[e] *= 2.0;
    if (std::abs(weights[e]) < epsilon)
      weights[e] = 0.0;
  }
}

// New positions from the factorised solve: false when a solve fails or gives a NaN.
bool SolveFactorised(CNormalSystem& system, NSparseDirect::CCholesky& cholesky, double WL, const CFVector& WH,
                     std::vector<CVector3>& positions)
{
  const std::size_t n = positions.size();
  system.Assemble(WL, WH);
  const NSparseDirect::CCompressedView A = system.View();
  std::vector<double> rhs(3 * n), solution(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const double wh2 = WH[i] * WH[i];
    rhs[i] = wh2 * positions[i].x;
    rhs[n + i] = wh2 * positions[i].y;
    rhs[2 * n + i] = wh2 * positions[i].z;
  }
  NSparseDirect::CSolveReport report;
  if (cholesky.FactoriseLower(A, &report) != NSparseDirect::kSolved)
    return false;
  if (NStageClock::Enabled())
    NStageClock::Mark(("skeleton: factorised, entries " + std::to_string(long(report.m_FactorNNZ))).c_str());
  if (!cholesky.NotPosDef() && !CSkeletonExtraction::RefuseCholeskyForTesting()) {
    if (cholesky.SolveFactorisedPlain(rhs.data(), solution.data(), 3) != NSparseDirect::kSolved)
      return false;
  } else {
    // Rounding can make a very stiff system look indefinite to Cholesky: LU then.
    std::vector<int> colStart, rowIndex;
    std::vector<double> values;
    system.Full(colStart, rowIndex, values);
    const NSparseDirect::CCompressedView full{A.n, colStart.data(), rowIndex.data(), values.data()};
    for (std::size_t c = 0; c < 3; ++c)
      if (NSparseDirect::SolveUmfpack(full, true, rhs.data() + c * n, solution.data() + c * n) !=
          NSparseDirect::kSolved)
        return false;
  }
  if (std::any_of(solution.begin(), solution.end(), [](double v) { return std::isnan(v); }))
    return false;
  for (std::size_t i = 0; i < n; ++i)
    positions[i] = CVector3(solution[i], solution[n + i], solution[2 * n + i]);
  NStageClock::Mark("skeleton: solved");
  return true;
}

// New positions from KT assembled and LU afresh per coordinate.
bool SolveFresh(const CSubMesh& island, const std::vector<double>& omega, double WL, const CFVector& WH,
                double epsilon, std::vector<CVector3>& positions)
{
  const std::size_t n = positions.size();
  CSMatrix KT;
  CSkeletonExtraction::CreateKT(island, omega, WL, WH, KT, epsilon);
  CFVector SM[3];
  CSkeletonExtraction::CreateSM(WH, positions, SM[0], SM[1], SM[2]);
  CFVector KTSM[3];
  for (int c = 0; c < 3; ++c) {
    KTSM[c].ReSize(n);
    KT.Mult(SM[c], KTSM[c]);
  }
  CSMatrix KTK;
  KT.MultTransOther(KTK);
  CFVector solution[3];
  for (int c = 0; c < 3; ++c)
    if (KTK.SolveMKL(solution[c], KTSM[c], false) != 0 || solution[c].HasNAN())
      return false;
  for (std::size_t i = 0; i < n; ++i)
    positions[i] = CVector3(solution[0][i], solution[1][i], solution[2][i]);
  return true;
}

// WH from the one-ring areas A and their starting values A0 (MajWh).
void RebalanceWh(const CFVector& A, const CFVector& A0, double WH0, CFVector& WH, double epsilon)
{
  WH.ReSize(A.size());
  for (std::size_t i = 0; i < A.size(); ++i) {
    const double ratio = A[i] / A0[i];
    WH[i] = epsilon > ratio ? WH0 / epsilon : WH0 * std::sqrt(A0[i] / A[i]);
  }
}

void WriteVector(std::ostream& os, const char* name, const CFVector& v)
{
  os << name << ": [ ";
  for (std::size_t i = 0; i < v.size(); ++i)
    os << (i == 0 ? "" : ", ") << v[i];
  os << "]\n";
}

}

// --- contraction

bool& CSkeletonExtraction::RefuseCholeskyForTesting()
{
  static bool refuse = false;
  return refuse;
}

CSkeletonExtraction::EOrdering CSkeletonExtraction::OrderingFor(unsigned int vertices) const
{
  if (vertices >= m_PlaneDissectionFrom)
    return EOrdering::PlaneDissection;
  if (vertices >= m_NestedDissectionFrom)
    return EOrdering::PairedDissection;
  return vertices >= m_MinimumDegreeFrom ? EOrdering::MinimumDegree : EOrdering::Default;
}

bool CSkeletonExtraction::Do(const CSubMesh& island, CProgress& progress, unsigned int count,
                             const std::function<void()>& meanwhile)
{
  using CClock = std::chrono::steady_clock;
  const auto since = [](CClock::time_point start) {
    return std::chrono::duration<double>(CClock::now() - start).count();
  };
  m_Times = {};
  CClock::time_point start = CClock::now();
  NStageClock::Mark("skeleton: start");
  progress = 0.0;
  m_IterationsNB = 0;
  m_VolumeRatio = std::numeric_limits<double>::quiet_NaN();
  const unsigned int n = island.GetVertsNB();
  const CVector3 centre = island.GetBBox3D().GetCenter();
  m_Positions.resize(n);
  // The island's own positions, for its starting volume.
  std::vector<CVector3> own(n);
  for (unsigned int v = 0; v < n; ++v) {
    NRecordsAhead::VertRecordAhead(island, v);
    own[v] = island.GetVert(v).Get3D();
    m_Positions[v] = own[v] - centre;
  }

  // L²'s pattern, its ordering and symbolic analysis are made on the pool from the edges' ends
  // while the weights are computed here; this thread touches neither until the job ended.
  std::unique_ptr<CNormalSystem> system;
  NSparseDirect::CCholesky cholesky;
  CNormalSystem::CEnds ends;
  int analysed = NSparseDirect::kFailed;
  m_Ordering = EOrdering::Default;
  const EOrdering ordering = OrderingFor(n);
  // The ordering the factor took (Default where the one asked for failed), set by the job.
  EOrdering taken = EOrdering::Default;
  const auto analyse = [&] {
    system = std::make_unique<CNormalSystem>(n, ends);
    if (ordering == EOrdering::PlaneDissection) {
      system->Square();
      NStageClock::Mark("skeleton: squared");
      std::vector<int> order = system->PlaneOrder(m_Positions);
      NStageClock::Mark("skeleton: ordered");
      if (!order.empty() && cholesky.GivePermutation(std::move(order)))
        taken = ordering;
      else
        cholesky.SetOrdering(NSparseDirect::CCholesky::EOrdering::MinimumDegree);
    } else if (ordering == EOrdering::PairedDissection) {
      // L² is formed beside the ordering, which reads L alone.
      const auto square = [&] { system->Square(); };
      std::vector<int> order;
      {
        NParallel::CAsync<decltype(square)> squaring(square);
        order = system->PairedOrder();
        squaring.Wait();
        NStageClock::Mark("skeleton: ordered");
      }
      if (!order.empty() && cholesky.GivePermutation(std::move(order)))
        taken = ordering;
      else
        cholesky.SetOrdering(NSparseDirect::CCholesky::EOrdering::NestedDissection);
    } else {
      system->Square();
      if (ordering == EOrdering::MinimumDegree) {
        std::vector<int> order = system->MinimumDegreeOrder();
        if (!order.empty() && cholesky.GivePermutation(std::move(order)))
          taken = ordering;
        else
          cholesky.SetOrdering(NSparseDirect::CCholesky::EOrdering::MinimumDegree);
      }
    }
    analysed = cholesky.Analyse(system->View());
    // The factorisation's own set-up for the pattern too (0.2-0.3 s at 560k vertices), off the
    // first iteration's path; one it could not make is made again by the first factorisation.
    if (analysed == NSparseDirect::kSolved)
      cholesky.Prepare(system->View());
    NStageClock::Mark("skeleton: analysed");
  };
  std::optional<NParallel::CAsync<decltype(analyse)>> analysis;
  if (m_Solve == ESolve::Factorised) {
    ends = CNormalSystem::Ends(island);
    analysis.emplace(analyse);
  }

  double WL = 0.1 * std::sqrt(ComputeA(island, m_Positions));
  std::vector<double> omega;
  CreateOmega(island, m_Positions, omega, m_Epsilon);
  COneRings rings(island);
  CFVector A0, A, WH;
  rings.Areas(m_Positions, A0);
  InitWh(island, WH, kWH0);
  // The volume's triangles and caps read once: each iteration's volume then reads no record.
  const NGeoTopo::MeshTools::SVolumeCorners volumeCorners = NGeoTopo::MeshTools::VolumeCorners(island);
  const double V0 = NGeoTopo::MeshTools::ComputeVolume(volumeCorners, own);
  own = {};

  m_Fans.Build(island);
  if (meanwhile)
    meanwhile();
  NStageClock::Mark("skeleton: weights");

  if (m_Solve == ESolve::Factorised) {
    analysis->Wait();
    m_Ordering = taken;
    system->SetWeights(ends, omega);
#ifdef __GLIBC__
    // The analysis's scratch (nested dissection: tens of MiB) went back to the worker's own malloc
    // arena, where the factor allocated here cannot reuse it: hand it back to the system instead.
    malloc_trim(0);
#endif
    if (analysed != NSparseDirect::kSolved)
      return false;
  }
  m_Times.setup = since(start);

  for (unsigned int k = 0;; ++k) {
    if (StopAsked(island))
      return false;
    start = CClock::now();
    const bool solved = m_Solve == ESolve::Factorised
                          ? SolveFactorised(*system, cholesky, WL, WH, m_Positions)
                          : SolveFresh(island, omega, WL, WH, m_Epsilon, m_Positions);
    if (!solved)
      return false;
    m_IterationsNB = k + 1;
    m_Times.solve += since(start);

    start = CClock::now();
    WL *= 10.0;
    rings.Areas(m_Positions, A);
    RebalanceWh(A, A0, kWH0, WH, m_Epsilon);
    const double ratio = NGeoTopo::MeshTools::ComputeVolume(volumeCorners, m_Positions) / V0;
    m_VolumeRatio = ratio;
    m_Times.update += since(start);
    // Without a starting volume (a flat or open island) the test can never pass: a failure, not
    // a finished contraction.
    if (!std::isfinite(ratio))
      return false;
    progress = -0.25 * std::log10(ratio);
    if (k == count - 1u || !(ratio > kVolumeRatioDone)) {
      progress = 1.0;
      return true;
    }
  }
}

double CSkeletonExtraction::ComputeA(const CSubMesh& island, const std::vector<CVector3>& positions)
{
  double area = 0.0;
  unsigned int trisNB = 0;
  ComputeMeshArea(island, positions, area, trisNB);
  return trisNB == 0 ? 0.0 : area / double(trisNB);
}

void CSkeletonExtraction::ComputeMeshArea(const CSubMesh& island, const std::vector<CVector3>& positions,
                                          double& area, unsigned int& trisNB)
{
  area = 0.0;
  trisNB = island.GetTrisNB();
  for (unsigned int t = 0; t < trisNB; ++t)
    area += island.GetTriArea(positions, t);
}

void CSkeletonExtraction::CreateOmega(const CSubMesh& island, const std::vector<CVector3>& positions,
                                      std::vector<double>& weights, double epsilon)
{
  // Triangle by triangle: every corner's cotangent goes to the edge facing it, as GetOmegaIJ sums
  // them edge by edge, with one visit of each triangle instead of one per side. The records are
  // read here, fetched ahead; the cotangents are then computed on the pool from plain arrays and
  // summed here in triangle order. In chunks of triangles: the arrays stay small (a
  // million-triangle island's whole would hold 90 MiB).
  constexpr unsigned int kChunkTris = 65536;
  const unsigned int trisNB = island.GetTrisNB();
  weights.assign(island.GetEdgesNB(), 0.0);
  std::vector<CCotangentSide> sides(3 * std::size_t(std::min(trisNB, kChunkTris)));
  std::vector<double> cotangents(sides.size(), 0.0);
  for (unsigned int chunk = 0; chunk < trisNB; chunk += kChunkTris) {
    const unsigned int chunkEnd = std::min(trisNB, chunk + kChunkTris);
    ReadCotangentSides(island, chunk, chunkEnd, sides);
    const std::size_t chunkTris = chunkEnd - chunk;
    SideCotangents(sides, chunkTris, positions, epsilon, cotangents);
    for (std::size_t t = 0; t < chunkTris; ++t)
      if (sides[3 * t].edge != NO_PRIM_ID)
        for (std::size_t slot = 0; slot < 3; ++slot)
          weights[sides[3 * t + slot].edge] += cotangents[3 * t + slot];
  }
  FinishOmega(island, weights, epsilon);
}

double CSkeletonExtraction::GetOmegaIJ(const CSubMesh& island, const std::vector<CVector3>& positions,
                                       unsigned int edge, double epsilon)
{
  const CEdgeUV& weighted = island.GetEdge(edge);
  double weight = 0.0;
  for (unsigned int k = 0; k < weighted.GetTrisNB(); ++k) {
    const CTriUV& tri = weighted.GetTri(k);
    // The hole a fill-in triangle closes is no surface: the doubling below stands for it.
    if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    const int slot = tri.GetEdgeCtdID(weighted.GetID());
    if (slot < 0)
      continue;
    const unsigned int first = slot == 0 ? 1u : 0u;
    const unsigned int second = slot == 2 ? 1u : 2u;
    const unsigned int e1 = island.GetEdgeSubIDIfOn(tri.GetEdgeID(first));
    const unsigned int e2 = island.GetEdgeSubIDIfOn(tri.GetEdgeID(second));
    if (e1 == NO_PRIM_ID || e2 == NO_PRIM_ID)
      continue;
    // Each side vector from the corner facing the edge towards the edge's end.
    const auto fromCorner = [&](unsigned int side) {
      const CVector3 vector = island.GetEdgeVector(positions, side);
      const unsigned int end = island.GetEdge(side).GetVertID(1);
      return end == weighted.GetVertID(0) || end == weighted.GetVertID(1) ? vector : vector * -1.0;
    };
    CVector3 u = fromCorner(e1);
    CVector3 w = fromCorner(e2);
    u.NormalizeInPlace(true);
    w.NormalizeInPlace(true);
    const double cosine = u.Dot(w);
    const double sine = std::sqrt(std::max(1.0 - cosine * cosine, epsilon));
    weight += cosine / sine;
  }
  if (weighted.HasProperty(CEdgeUV::PROPERTY_VIRTUAL_FRONTIER))
    weight *= 2.0;
  if (std::abs(weight) < epsilon)
    weight = 0.0;
  return weight;
}

void CSkeletonExtraction::CreateA(const CSubMesh& island, CFVector& A, const std::vector<CVector3>& positions)
{
  A.ReSize(island.GetVertsNB());
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
    double area = 0.0;
    for (const unsigned int triID : island.GetVert(v).GetTriIDs())
      if (island.IsTriIDOnSubMesh(triID))
        area += std::abs(island.GetTriArea(positions, island.GetTriSubIDFromGlobID(triID)));
    A[v] = area;
  }
}

void CSkeletonExtraction::InitWh(const CSubMesh& island, CFVector& WH, double value)
{
  WH.ReSize(island.GetVertsNB());
  std::fill(WH.begin(), WH.end(), value);
}

void CSkeletonExtraction::CreateKT(const CSubMesh& island, const std::vector<double>& omega, double WL,
                                   const CFVector& WH, CSMatrix& KT, double)
{
  const unsigned int n = island.GetVertsNB();
  KT.SetSize(n, 2 * n);
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e) {
    const auto [a, b] = LocalEnds(island, e);
    KT.CreateTrans(b, a, WL * omega[e]);
    KT.CreateTrans(a, b, WL * omega[e]);
  }
  for (unsigned int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (const unsigned int edgeID : island.GetVert(i).GetEdgeIDs()) {
      const unsigned int e = island.GetEdgeSubIDIfOn(edgeID);
      if (e != NO_PRIM_ID)
        sum += omega[e];
    }
    KT.CreateTrans(i, i, WL * -sum);
  }
  for (unsigned int i = 0; i < n; ++i)
    KT.CreateTrans(n + i, i, WH[i]);
}

void CSkeletonExtraction::CreateSM(const CFVector& WH, const std::vector<CVector3>& positions, CFVector& SMx,
                                   CFVector& SMy, CFVector& SMz)
{
  const std::size_t n = positions.size();
  for (CFVector* sm : {&SMx, &SMy, &SMz}) {
    sm->ReSize(2 * n);
    sm->SetZero();
  }
  for (std::size_t i = 0; i < n; ++i) {
    SMx[n + i] = WH[i] * positions[i].x;
    SMy[n + i] = WH[i] * positions[i].y;
    SMz[n + i] = WH[i] * positions[i].z;
  }
}

void CSkeletonExtraction::MajWh(const CSubMesh& island, const std::vector<CVector3>& positions, const CFVector& A0,
                                double WH0, CFVector& WH, double epsilon)
{
  CFVector A;
  CreateA(island, A, positions);
  RebalanceWh(A, A0, WH0, WH, epsilon);
}

// --- extremity vertices

bool CSkeletonExtraction::CFans::Fits(const CSubMesh& of) const
{
  return island == &of && start.size() == std::size_t(of.GetVertsNB()) + 1 && edgesNB == of.GetEdgesNB();
}

void CSkeletonExtraction::CFans::Build(const CSubMesh& of)
{
  island = &of;
  edgesNB = of.GetEdgesNB();
  const unsigned int n = of.GetVertsNB();
  start.assign(n + 1, 0);
  other.clear();
  for (unsigned int v = 0; v < n; ++v) {
    NRecordsAhead::VertAhead(of, v);
    const CVertexUV& vertex = of.GetVert(v);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
      const unsigned int e = of.GetEdgeSubIDIfOn(vertex.GetEdgeID(k));
      other.push_back(e == NO_PRIM_ID ? NO_PRIM_ID
                                      : of.GetVertSubIDFromGlobID(of.GetEdge(e).GetOtherVertID(vertex.GetID())));
    }
    start[v + 1] = unsigned(other.size());
  }
}

std::vector<double> CSkeletonExtraction::Curvatures(const CSubMesh& island) const
{
  const unsigned int n = island.GetVertsNB();
  if (m_Positions.size() != n)
    throw CCodeEx(__FILE__, __LINE__, "linux", "Skeleton positions do not fit the island: contract it first.");
  CFans own;
  if (!m_Fans.Fits(island))
    own.Build(island);
  const CFans& fans = m_Fans.Fits(island) ? m_Fans : own;
  std::vector<double> curvature(n, 0.0);
  // Each vertex's sum on its own, in its edges' order: the same bits on any split over the threads.
  NParallel::For(n, 8192, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      const unsigned int first = fans.start[v];
      const unsigned int edgesNB = fans.start[v + 1] - first;
      double angles = 0.0;
      for (unsigned int k = 0; k < edgesNB; ++k) {
        const unsigned int a = fans.other[first + k];
        const unsigned int b = fans.other[first + (k + 1) % edgesNB];
        if (a != NO_PRIM_ID && b != NO_PRIM_ID)
          angles += (m_Positions[a] - m_Positions[v]).Angle(m_Positions[b] - m_Positions[v]);
      }
      curvature[v] = 1.0 - angles / kTwoPi;
    }
  });
  return curvature;
}

void CSkeletonExtraction::GetVertIDsByCurvature(const CSubMesh& island, double low, double high,
                                                std::vector<unsigned int>& out, bool extremities) const
{
  const std::vector<double> curvature = Curvatures(island);
  const unsigned int n = island.GetVertsNB();
  const auto inBand = [&](double c) {
    if (high > low)
      return low <= c && c <= high;
    if (high < low)
      return c <= high || c >= low;
    return false;
  };
  const std::size_t firstAppended = out.size();
  unsigned int chosen = 0;
  for (unsigned int v = 0; v < n; ++v)
    if (island.IsInteriorVertex(v) && inBand(curvature[v])) {
      out.push_back(island.GetVertGlobID(v));
      ++chosen;
    }
  if (!extremities)
    return;

  const std::vector<unsigned int>& starts = island.GetStartFrontierEdgeSubIDs();
  const std::size_t loops = starts.size();
  std::vector<unsigned int> loop;
  if (loops > 0)
    island.GetFrontierEdgeSubIDs(starts.front(), loop);

  if (loops == 0 && chosen < 2) {
    unsigned int lo = 0, hi = 0;
    NGeoTopo::EdgesTools::GetExtremumVertInAverageDirection(island, lo, hi, true);
    out.push_back(island.GetVertGlobID(lo));
    out.push_back(island.GetVertGlobID(hi));
    chosen += 2;
  }

  bool sharpestBorderVertex = loops == 1 && chosen == 1;
  if (loops == 1 && chosen == 0) {
    // A tip only where the island is clearly more than a cap over its opening.
    const CMultiMeshUV& mesh = island.GetMeshUV();
    CMVector<4u, unsigned int> corners;
    for (const unsigned int v : island.GetVertsOnOpening())
      corners.push_back(island.GetVertGlobID(v));
    std::vector<CTripletID> triangles;
    double openingArea = 0.0;
    if (mesh.Triangulate(corners, triangles))
      for (const CTripletID& triplet : triangles)
        openingArea += NGeoTopo::VertTools::TripletArea(island, triplet, true);
    double islandArea = 0.0;
    for (unsigned int t = 0; t < island.GetTrisNB(); ++t)
      islandArea += island.GetTri(t).Area(true, false);
    if (islandArea > 2.0 * openingArea) {
      double best = 0.0;
      unsigned int tip = NO_PRIM_ID;
      for (unsigned int v = 0; v < n; ++v)
        if (island.IsInteriorVertex(v) && (v == 0 || curvature[v] > best)) {
          best = curvature[v];
          tip = v;
        }
      if (tip != NO_PRIM_ID) {
        out.push_back(island.GetVertGlobID(tip));
        ++chosen;
        sharpestBorderVertex = true;
      }
    }
  }

  if (sharpestBorderVertex && !loop.empty()) {
    std::vector<unsigned int> loopVerts;
    std::unordered_set<unsigned int> listed;
    for (const unsigned int e : loop)
      for (const unsigned int v : {LocalEnds(island, e).first, LocalEnds(island, e).second})
        if (listed.insert(v).second)
          loopVerts.push_back(v);
    unsigned int candidate = loopVerts.front();
    const CVertexUV& first = island.GetVert(candidate);
    double score = first.GetEdgesNB() == 0
                     ? 0.0
                     : NGeoTopo::EdgesTools::GetSharpness(first.GetEdge(first.GetEdgesNB() - 1), true);
    for (std::size_t k = 1; k < loopVerts.size(); ++k) {
      const CVertexUV& vertex = island.GetVert(loopVerts[k]);
      for (unsigned int j = 0; j < vertex.GetEdgesNB(); ++j) {
        const double sharpness = NGeoTopo::EdgesTools::GetSharpness(vertex.GetEdge(j), true);
        if (sharpness > score) {
          score = sharpness;
          candidate = loopVerts[k];
        }
      }
    }
    out.push_back(island.GetVertGlobID(candidate));
  }

  // Halved symmetric meshes: the tips are joined to the plane, where the other half continues.
  const CMultiMeshUV& mesh = island.GetMeshUV();
  const bool planeEnabled = mesh.Exists("SymPlane.Enabled") && mesh.GetBool("SymPlane.Enabled");
  const bool halfCopy = mesh.Exists("CreationInfo.Mode") && (mesh.GetInt("CreationInfo.Mode") & kModeHalfCopy) != 0;
  if (!planeEnabled || !halfCopy)
    return;
  std::vector<unsigned int> plane;
  std::vector<char> onPlane(n, 0);
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE))
      for (const unsigned int v : {LocalEnds(island, e).first, LocalEnds(island, e).second})
        if (!onPlane[v]) {
          onPlane[v] = 1;
          plane.push_back(v);
        }
  if (plane.empty())
    return;

  double farthest = 0.0;
  std::pair<unsigned int, unsigned int> pair{NO_PRIM_ID, NO_PRIM_ID};
  for (std::size_t i = 0; i < plane.size(); ++i)
    for (std::size_t j = i + 1; j < plane.size(); ++j) {
      const double distance = island.GetVert(plane[i]).Get3D().Dist(island.GetVert(plane[j]).Get3D());
      if (distance > farthest) {
        farthest = distance;
        pair = {plane[i], plane[j]};
      }
    }
  if (pair.first != NO_PRIM_ID) {
    out.push_back(island.GetVertGlobID(pair.first));
    out.push_back(island.GetVertGlobID(pair.second));
  }

  std::vector<double> weights;
  NGeoTopo::EdgesTools::ComputeEdgesWeights(island, weights, 0.3, 0.9, 0.9, "", true, {}, true, true, {}, 0.999);
  std::vector<std::vector<unsigned int>> groups{plane};
  for (std::size_t k = firstAppended; k < out.size(); ++k) {
    const unsigned int v = island.GetVertSubIDFromGlobID(out[k]);
    if (!onPlane[v])
      groups.push_back({v});
  }
  std::vector<std::vector<unsigned int>> paths;
  NGeoTopo::VertTools::VertGroupLinker(island, 0, groups, weights, paths, false, false, false);
  for (const auto& path : paths)
    if (!path.empty())
      out.push_back(island.GetVertGlobID(path.back()));

  std::unordered_set<unsigned int> seen;
  out.erase(std::remove_if(out.begin(), out.end(), [&](unsigned int id) { return !seen.insert(id).second; }),
            out.end());
}

void CSkeletonExtraction::GetVertSubIDsByCurvature(const CSubMesh& island, double low, double high,
                                                   std::vector<unsigned int>& out, bool extremities) const
{
  std::vector<unsigned int> globIDs;
  GetVertIDsByCurvature(island, low, high, globIDs, extremities);
  for (const unsigned int id : globIDs)
    out.push_back(island.GetVertSubIDFromGlobID(id));
}

void CSkeletonExtraction::FindConvexPolygonFromSubMesh(const CSubMesh& island, std::vector<unsigned int>& out)
{
  CVector3 normal = island.GetMeshUV().GetVector3D("SymPlane.Normal");
  normal.NormalizeInPlace(true);
  CVector3 u;
  NGeo::GetArbitraryOrthonormal(normal, u);
  const CVector3 w = normal.Cross(u);

  std::vector<unsigned int> plane;
  std::vector<char> onPlane(island.GetVertsNB(), 0);
  for (unsigned int e = 0; e < island.GetEdgesNB(); ++e)
    if (island.GetEdge(e).HasProperty(CEdgeUV::PROPERTY_SYM_ON_PLANE))
      for (const unsigned int v : {LocalEnds(island, e).first, LocalEnds(island, e).second})
        if (!onPlane[v]) {
          onPlane[v] = 1;
          plane.push_back(v);
        }
  if (plane.empty())
    return;
  CVector3 centroid;
  for (const unsigned int v : plane)
    centroid += island.GetVert(v).Get3D();
  centroid *= 1.0 / double(plane.size());
  std::vector<CVector2> points;
  for (const unsigned int v : plane) {
    const CVector3 d = island.GetVert(v).Get3D() - centroid;
    points.emplace_back(u.Dot(d), w.Dot(d));
  }
  std::vector<unsigned> hull;
  NGeo::ConvexPolygon(points, hull);
  for (const unsigned int k : hull)
    out.push_back(plane[k]);
}

// --- debugging

void CSkeletonExtraction::SaveAllMatAsTxtFiles(const std::filesystem::path& folder, const CSMatrix& KT,
                                               const CFVector& SMx, const CFVector& SMy, const CFVector& SMz,
                                               const CFVector& KTSMx, const CFVector& KTSMy, const CFVector& KTSMz,
                                               const CSMatrix& KTK)
{
  const auto open = [&](const char* name) {
    std::ofstream file(folder / name, std::ios::out | std::ios::trunc);
    if (!file)
      throw CEx("Cannot write the contraction dump \"" + (folder / name).string() + "\".");
    return file;
  };
  const auto close = [&](std::ofstream& file, const char* name) {
    file.flush();
    if (!file)
      throw CEx("Cannot write the contraction dump \"" + (folder / name).string() + "\".");
  };
  {
    std::ofstream file = open("mat_KT.txt");
    KT.PrintValues(file, 0.0, false);
    close(file, "mat_KT.txt");
  }
  {
    std::ofstream file = open("mat_KTK.txt");
    KTK.PrintValues(file, 0.0, false);
    close(file, "mat_KTK.txt");
  }
  {
    std::ofstream file = open("mat_SM.txt");
    WriteVector(file, "SMx", SMx);
    WriteVector(file, "SMy", SMy);
    WriteVector(file, "SMz", SMz);
    close(file, "mat_SM.txt");
  }
  {
    std::ofstream file = open("mat_KTSM.txt");
    WriteVector(file, "KTSMx", KTSMx);
    WriteVector(file, "KTSMy", KTSMy);
    WriteVector(file, "KTSMz", KTSMz);
    close(file, "mat_KTSM.txt");
  }
}

void CSkeletonExtraction::DEBUG_CreateMeshFromSubMesh(CProgress& progress, const CSubMesh& island,
                                                      CMultiMeshUV& mesh, const std::vector<CVector3>& positions)
{
  std::vector<CMVector<4u, unsigned int>> polygons;
  polygons.reserve(island.GetTrisNB());
  for (unsigned int t = 0; t < island.GetTrisNB(); ++t) {
    const CTriUV& tri = island.GetTri(t);
    CMVector<4u, unsigned int> corners;
    for (unsigned int k = 0; k < 3; ++k)
      corners.push_back(island.GetVertSubIDFromGlobID(tri.GetVertID(k)));
    polygons.push_back(corners);
  }
  mesh.Import(progress, positions, polygons);
}

}
