#include "lib/flatten/NPlaneDissection.h"

#include "lib/core/NParallel.h"

#include <Eigen/Dense>
#include <amd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

namespace NJIX::NPlaneDissection {

namespace {

// The whole symmetric pattern without its diagonal, in compressed rows.
struct CGraph
{
  std::vector<int> start, adjacent;
};

CGraph WholePattern(const NSparseDirect::CCompressedView& lower)
{
  const auto n = std::size_t(lower.n);
  CGraph graph;
  graph.start.assign(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const auto i = std::size_t(lower.rowIndex[std::size_t(p)]);
      if (i != j) {
        ++graph.start[i + 1];
        ++graph.start[j + 1];
      }
    }
  for (std::size_t v = 0; v < n; ++v)
    graph.start[v + 1] += graph.start[v];
  graph.adjacent.resize(std::size_t(graph.start[n]));
  std::vector<int> fill(graph.start.begin(), graph.start.end() - 1);
  for (std::size_t j = 0; j < n; ++j)
    for (int p = lower.colStart[j]; p < lower.colStart[j + 1]; ++p) {
      const auto i = std::size_t(lower.rowIndex[std::size_t(p)]);
      if (i != j) {
        graph.adjacent[std::size_t(fill[i]++)] = int(j);
        graph.adjacent[std::size_t(fill[j]++)] = int(i);
      }
    }
  return graph;
}

// A part of one level: its vertices (ascending slots of the pass that made it) and the first
// place of the permutation it fills.
struct CPart
{
  std::vector<int> vertices;
  std::size_t first = 0;
};

// What cutting a part gives: the two halves, and the separator placed after them.
struct CCut
{
  std::vector<int> halves[2], separator;
  bool leaf = false;
};

class CDissection
{
public:
  CDissection(const CGraph& graph, const double* xyz, int leafVertices, std::size_t n)
    : m_Graph(graph), m_Xyz(xyz), m_Leaf(std::size_t(std::max(leafVertices, 1))), m_Owner(n, 0), m_Local(n, 0),
      m_Perm(n, -1)
  {
  }

  bool Run()
  {
    std::vector<CPart> parts(1);
    parts[0].vertices.resize(m_Owner.size());
    for (std::size_t v = 0; v < m_Owner.size(); ++v)
      parts[0].vertices[v] = int(v);
    while (!parts.empty()) {
      std::vector<CCut> cuts(parts.size());
      std::vector<char> failed(parts.size(), 0);
      const bool sideBySide = parts.size() < NParallel::Threads();
      NParallel::ForEach(parts.size(), [&](std::size_t k) {
        cuts[k] = Cut(parts[k], int(k), sideBySide);
        if (cuts[k].leaf && !OrderLeaf(parts[k], int(k)))
          failed[k] = 1;
      });
      if (std::find(failed.begin(), failed.end(), 1) != failed.end())
        return false;
      // The next level's parts, in this level's order; owners are set only once every cut of the
      // level was made, since the cuts read them.
      std::vector<CPart> next;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (cuts[k].leaf)
          continue;
        std::size_t first = parts[k].first;
        for (std::vector<int>& half : cuts[k].halves) {
          if (half.empty())
            continue;
          const std::size_t size = half.size();
          next.push_back({std::move(half), first});
          first += size;
        }
        for (const int v : cuts[k].separator) {
          m_Perm[first++] = v;
          m_Owner[std::size_t(v)] = -1;
        }
      }
      NParallel::ForEach(next.size(), [&](std::size_t k) {
        for (const int v : next[k].vertices)
          m_Owner[std::size_t(v)] = int(k);
      });
      parts = std::move(next);
    }
    return true;
  }

  std::vector<int>& Perm() { return m_Perm; }

private:
  // The part's own pattern in its slots: what every trial and the thinning read.
  struct CLocal
  {
    std::vector<int> start, adjacent;
  };

  CLocal LocalPattern(const CPart& part, int owner) const
  {
    const std::vector<int>& vertices = part.vertices;
    CLocal local;
    local.start.assign(vertices.size() + 1, 0);
    local.adjacent.reserve(vertices.size() * 20);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const auto v = std::size_t(vertices[i]);
      for (int q = m_Graph.start[v]; q < m_Graph.start[v + 1]; ++q) {
        const auto u = std::size_t(m_Graph.adjacent[std::size_t(q)]);
        if (m_Owner[u] == owner)
          local.adjacent.push_back(m_Local[u]);
      }
      local.start[i + 1] = int(local.adjacent.size());
    }
    return local;
  }

  // The best plane cut across a direction: the part's points go to kBuckets slabs of equal width
  // along it, and the cut between two slabs that leaves 40 to 60 % of the points below it (the
  // slab boundary nearest the middle if none does) with the smallest one-sided boundary (the
  // vertices of one half with a neighbour in the other) is taken. The slabs below the cut are
  // half 0. A part whose points all lie in one slab gets no cut (separatorSize above the part's
  // size).
  static constexpr int kBuckets = 4096;
  struct CTrial
  {
    std::vector<char> side;
    std::size_t separatorSize = 0;
    int separatorSide = 0;
  };

  CTrial Trial(const CPart& part, const CLocal& local, const Eigen::Vector3d& direction) const
  {
    const std::vector<int>& vertices = part.vertices;
    const std::size_t m = vertices.size();
    CTrial trial;
    trial.separatorSize = m + 1;
    std::vector<double> along(m);
    for (std::size_t i = 0; i < m; ++i) {
      const double* p = m_Xyz + 3 * std::size_t(vertices[i]);
      along[i] = p[0] * direction.x() + p[1] * direction.y() + p[2] * direction.z();
    }
    const auto [lowest, highest] = std::minmax_element(along.begin(), along.end());
    const double from = *lowest, width = *highest - *lowest;
    if (!(width > 0.0) || !std::isfinite(width))
      return trial;
    const int buckets = int(std::min<std::size_t>(kBuckets, m));
    std::vector<int> bucket(m), count(std::size_t(buckets) + 1, 0);
    for (std::size_t i = 0; i < m; ++i) {
      // A point that is not a number goes to the first slab.
      const double slab = (along[i] - from) / width * double(buckets);
      bucket[i] = slab >= 0.0 ? (slab < double(buckets) ? int(slab) : buckets - 1) : 0;
      ++count[std::size_t(bucket[i]) + 1];
    }
    // A cut at c puts the slabs below c in half 0. Vertex i is on half 0's boundary for the cuts
    // in (its slab, its neighbours' highest], on half 1's for those in (its neighbours' lowest,
    // its slab]: both counted for every cut at once by differences.
    std::vector<int> low(std::size_t(buckets) + 2, 0), high(std::size_t(buckets) + 2, 0);
    for (std::size_t i = 0; i < m; ++i) {
      int least = bucket[i], most = bucket[i];
      for (int q = local.start[i]; q < local.start[i + 1]; ++q) {
        const int b = bucket[std::size_t(local.adjacent[std::size_t(q)])];
        least = std::min(least, b);
        most = std::max(most, b);
      }
      ++low[std::size_t(bucket[i]) + 1];
      --low[std::size_t(most) + 1];
      ++high[std::size_t(least) + 1];
      --high[std::size_t(bucket[i]) + 1];
    }
    const auto lowerBound = (2 * m) / 5, upperBound = (3 * m + 4) / 5;
    int best = -1, nearest = -1;
    std::size_t below = 0, nearestGap = m + 1;
    int lowBoundary = 0, highBoundary = 0;
    for (int c = 1; c < buckets; ++c) {
      lowBoundary += low[std::size_t(c)];
      highBoundary += high[std::size_t(c)];
      below += std::size_t(count[std::size_t(c)]);
      if (below == 0 || below == m)
        continue;
      const std::size_t gap = below > m / 2 ? below - m / 2 : m / 2 - below;
      const auto size = std::size_t(std::min(lowBoundary, highBoundary));
      if (below >= lowerBound && below <= upperBound) {
        if (size < trial.separatorSize) {
          trial.separatorSize = size;
          trial.separatorSide = highBoundary < lowBoundary ? 1 : 0;
          best = c;
        }
      } else if (best < 0 && gap < nearestGap) {
        nearestGap = gap;
        nearest = c;
        trial.separatorSide = highBoundary < lowBoundary ? 1 : 0;
      }
    }
    if (best < 0) {
      if (nearest < 0)
        return trial;
      best = nearest;
      // Counted again for the side it chose.
      trial.separatorSize = m;
    }
    trial.side.assign(m, 0);
    for (std::size_t i = 0; i < m; ++i)
      if (bucket[i] >= best)
        trial.side[i] = 1;
    return trial;
  }

  CCut Cut(const CPart& part, int owner, bool sideBySide)
  {
    const std::vector<int>& vertices = part.vertices;
    const std::size_t m = vertices.size();
    if (m <= m_Leaf)
      return CCut{{}, {}, true};
    for (std::size_t i = 0; i < m; ++i)
      m_Local[std::size_t(vertices[i])] = int(i);
    const CLocal local = LocalPattern(part, owner);
    CTrial chosen = BestTrial(part, local, sideBySide);
    if (chosen.side.empty())
      return CCut{{}, {}, true};
    CCut cut = Separate(part, local, chosen);
    // A cut that leaves a half as large as the part makes no progress: the part is a leaf.
    if (cut.halves[0].size() == m || cut.halves[1].size() == m || cut.separator.size() == m)
      return CCut{{}, {}, true};
    return cut;
  }

  // The directions a part is cut across: the axes, the principal axes of its points and four
  // between the first of them and the others.
  std::array<Eigen::Vector3d, 10> Directions(const CPart& part) const
  {
    const std::vector<int>& vertices = part.vertices;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const int v : vertices)
      mean += Eigen::Map<const Eigen::Vector3d>(m_Xyz + 3 * std::size_t(v));
    mean /= double(vertices.size());
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (const int v : vertices) {
      const Eigen::Vector3d d = Eigen::Map<const Eigen::Vector3d>(m_Xyz + 3 * std::size_t(v)) - mean;
      covariance += d * d.transpose();
    }
    std::array<Eigen::Vector3d, 10> directions = {Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(),
                                                  Eigen::Vector3d::UnitZ()};
    Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(covariance);
    if (eigen.info() == Eigen::Success)
      axes = eigen.eigenvectors().rowwise().reverse();
    const double half = std::sqrt(0.5);
    for (int k = 0; k < 3; ++k)
      directions[std::size_t(3 + k)] = axes.col(k);
    directions[6] = half * (axes.col(0) + axes.col(1));
    directions[7] = half * (axes.col(0) - axes.col(1));
    directions[8] = half * (axes.col(0) + axes.col(2));
    directions[9] = half * (axes.col(0) - axes.col(2));
    return directions;
  }

  // The trial of the smallest separator over the directions (the first of equals).
  CTrial BestTrial(const CPart& part, const CLocal& local, bool sideBySide) const
  {
    const std::array<Eigen::Vector3d, 10> directions = Directions(part);
    std::array<CTrial, 10> trials;
    // The parts of a level with fewer parts than threads try their directions side by side; the
    // many parts of the lower levels are already spread over the threads. Each trial's result is
    // its own, so the choice does not depend on which ran where.
    const auto trial = [&](std::size_t k) { trials[k] = Trial(part, local, directions[k]); };
    if (sideBySide && part.vertices.size() >= 4096)
      NParallel::ForEach(trials.size(), trial);
    else
      for (std::size_t k = 0; k < trials.size(); ++k)
        trial(k);
    std::size_t best = 0;
    for (std::size_t k = 1; k < trials.size(); ++k)
      if (trials[k].separatorSize < trials[best].separatorSize)
        best = k;
    return std::move(trials[best]);
  }

  // The separator: the boundary of the chosen trial's smaller side, thinned: a member with no
  // neighbour left on its own side moves to the other, in the part's order.
  static CCut Separate(const CPart& part, const CLocal& local, CTrial& chosen)
  {
    const std::vector<int>& vertices = part.vertices;
    const char from = char(chosen.separatorSide), to = char(1 - chosen.separatorSide), separated = 2;
    std::vector<char>& side = chosen.side;
    const auto touches = [&](std::size_t i, char which) {
      for (int q = local.start[i]; q < local.start[i + 1]; ++q)
        if (side[std::size_t(local.adjacent[std::size_t(q)])] == which)
          return true;
      return false;
    };
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < vertices.size(); ++i)
      if (side[i] == from && touches(i, to))
        members.push_back(i);
    for (const std::size_t i : members)
      side[i] = separated;
    for (const std::size_t i : members)
      if (!touches(i, from))
        side[i] = to;
    CCut cut;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      if (side[i] == separated)
        cut.separator.push_back(vertices[i]);
      else
        cut.halves[std::size_t(side[i])].push_back(vertices[i]);
    }
    return cut;
  }

  // The part's vertices by AMD on the pattern among them, into its places of the permutation.
  bool OrderLeaf(const CPart& part, int owner)
  {
    const std::vector<int>& vertices = part.vertices;
    const std::size_t m = vertices.size();
    for (std::size_t i = 0; i < m; ++i)
      m_Local[std::size_t(vertices[i])] = int(i);
    // AMD wants a row array even without entries.
    std::vector<int> start(m + 1, 0), rows(1, 0);
    rows.clear();
    for (std::size_t i = 0; i < m; ++i) {
      const int v = vertices[i];
      for (int q = m_Graph.start[std::size_t(v)]; q < m_Graph.start[std::size_t(v) + 1]; ++q) {
        const auto u = std::size_t(m_Graph.adjacent[std::size_t(q)]);
        if (m_Owner[u] == owner)
          rows.push_back(m_Local[u]);
      }
      std::sort(rows.begin() + start[i], rows.end());
      start[i + 1] = int(rows.size());
    }
    std::vector<int> order(m);
    double control[AMD_CONTROL], info[AMD_INFO];
    amd_defaults(control);
    if (amd_order(int(m), start.data(), rows.data(), order.data(), control, info) < AMD_OK)
      return false;
    for (std::size_t k = 0; k < m; ++k)
      m_Perm[part.first + k] = vertices[std::size_t(order[k])];
    return true;
  }

  const CGraph& m_Graph;
  const double* m_Xyz;
  const std::size_t m_Leaf;
  // Per vertex: the part of the level it is in (-1 once placed in a separator), its slot in that
  // part, and the side of its part's cut; each written only by the thread cutting its part.
  std::vector<int> m_Owner, m_Local;
  std::vector<int> m_Perm;
};

}

std::vector<int> Order(const NSparseDirect::CCompressedView& lowerPattern, const double* xyz, int leafVertices)
{
  if (lowerPattern.n <= 0)
    return {};
  try {
    const CGraph graph = WholePattern(lowerPattern);
    CDissection dissection(graph, xyz, leafVertices, std::size_t(lowerPattern.n));
    if (!dissection.Run())
      return {};
    return std::move(dissection.Perm());
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}
