#include "lib/flatten/CRegionProblem.h"

#include "lib/flatten/CBarrierDescent.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CDisjointSets.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NBorderBarrier.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

namespace NJIX::NInjectiveRelax::Detail {

CIncidence IncidenceOf(const CShape& shape, std::uint32_t n)
{
  CIncidence out;
  out.start.assign(std::size_t(n) + 1, 0);
  for (const auto& c : shape.corners)
    for (const std::uint32_t v : c)
      ++out.start[v + 1];
  for (std::uint32_t v = 0; v < n; ++v)
    out.start[v + 1] += out.start[v];
  out.tris.resize(out.start[n]);
  std::vector<std::uint32_t> next(out.start.begin(), out.start.end() - 1);
  for (std::uint32_t t = 0; t < shape.corners.size(); ++t)
    for (const std::uint32_t v : shape.corners[t])
      out.tris[next[v]++] = t;
  return out;
}

// The border vertices strictly inside a triangle not at them at x (triangles turning
// counterclockwise): where two stretches of border lie over each other without crossing, the
// material over the other. Triangles are found through a uniform grid of their boxes.
std::vector<std::uint32_t> BorderInside(const CShape& shape, const NBorderBarrier::CBorder& border, const CFVector& x,
                                        std::uint32_t n)
{
  std::vector<std::uint32_t> found;
  const std::size_t tris = shape.corners.size();
  if (tris == 0 || border.verts.empty() || x.Size() < 2 * std::size_t(n))
    return found;
  double lo[2] = {kInfinity, kInfinity}, hi[2] = {-kInfinity, -kInfinity};
  for (std::uint32_t v = 0; v < n; ++v)
    for (unsigned int h = 0; h < 2; ++h) {
      lo[h] = std::min(lo[h], x[2 * v + h]);
      hi[h] = std::max(hi[h], x[2 * v + h]);
    }
  const double w = hi[0] - lo[0], hgt = hi[1] - lo[1];
  if (!(w > 0.0) || !(hgt > 0.0))
    return found;
  // About one triangle per cell.
  const double cell = std::sqrt(w * hgt / double(tris));
  const auto cols = std::uint32_t(std::clamp(w / cell, 1.0, 4096.0)), rows = std::uint32_t(std::clamp(hgt / cell, 1.0, 4096.0));
  const auto at = [&](double value, unsigned int h) {
    const double span = h == 0 ? w : hgt;
    const std::uint32_t count = h == 0 ? cols : rows;
    return std::min(count - 1, std::uint32_t(std::max(0.0, (value - lo[h]) / span * double(count))));
  };
  std::vector<std::uint32_t> start(std::size_t(cols) * rows + 1, 0), entries;
  const auto cellsOf = [&](std::size_t t, auto&& visit) {
    const auto& c = shape.corners[t];
    double bl[2], bh[2];
    for (unsigned int h = 0; h < 2; ++h) {
      bl[h] = std::min({x[2 * c[0] + h], x[2 * c[1] + h], x[2 * c[2] + h]});
      bh[h] = std::max({x[2 * c[0] + h], x[2 * c[1] + h], x[2 * c[2] + h]});
    }
    for (std::uint32_t j = at(bl[1], 1); j <= at(bh[1], 1); ++j)
      for (std::uint32_t i = at(bl[0], 0); i <= at(bh[0], 0); ++i)
        visit(std::size_t(j) * cols + i);
  };
  for (std::size_t t = 0; t < tris; ++t)
    cellsOf(t, [&](std::size_t k) { ++start[k + 1]; });
  for (std::size_t k = 0; k + 1 < start.size(); ++k)
    start[k + 1] += start[k];
  entries.resize(start.back());
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (std::size_t t = 0; t < tris; ++t)
    cellsOf(t, [&](std::size_t k) { entries[next[k]++] = std::uint32_t(t); });
  for (const std::uint32_t v : border.verts) {
    if (v >= n)
      continue;
    const double px = x[2 * v], py = x[2 * v + 1];
    const std::size_t k = std::size_t(at(py, 1)) * cols + at(px, 0);
    for (std::uint32_t e = start[k]; e < start[k + 1]; ++e) {
      const auto& c = shape.corners[entries[e]];
      if (c[0] == v || c[1] == v || c[2] == v)
        continue;
      bool inside = true;
      for (unsigned int i = 0; i < 3 && inside; ++i) {
        const std::uint32_t a = c[i], b = c[(i + 1) % 3];
        inside = (x[2 * b] - x[2 * a]) * (py - x[2 * a + 1]) - (x[2 * b + 1] - x[2 * a + 1]) * (px - x[2 * a]) > 0.0;
      }
      if (inside) {
        found.push_back(v);
        break;
      }
    }
  }
  return found;
}

// The vertices where the border crosses itself at x: the ends of the sides that cross or touch,
// the vertices whose triangles turn a whole turn or more and the border vertices lying over the
// island's own triangles; sorted, unique.
std::vector<std::uint32_t> CrossingSeeds(const CShape& shape, const NBorderBarrier::CBorder& border, const CFVector& x,
                                         std::uint32_t n)
{
  std::vector<std::uint32_t> seeds = WholeTurns(shape.corners, border, x, n, false);
  const std::vector<std::uint32_t> inside = BorderInside(shape, border, x, n);
  seeds.insert(seeds.end(), inside.begin(), inside.end());
  for (const auto& [s, t] : NBorderBarrier::CrossingSides(border, x))
    for (const std::uint32_t side : {s, t})
      for (const std::uint32_t v : border.sides[side])
        seeds.push_back(v);
  std::sort(seeds.begin(), seeds.end());
  seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
  return seeds;
}

// The seeds and the vertices within `rings` triangle rings of them.
std::vector<char> RegionAround(const CShape& shape, const CIncidence& incidence, const std::vector<std::uint32_t>& seeds,
                               unsigned int rings, std::uint32_t n)
{
  std::vector<char> inside(n, 0);
  std::vector<std::uint32_t> front = seeds, next;
  for (const std::uint32_t v : seeds)
    inside[v] = 1;
  for (unsigned int ring = 0; ring < rings && !front.empty(); ++ring) {
    next.clear();
    for (const std::uint32_t v : front)
      for (std::uint32_t k = incidence.start[v]; k < incidence.start[v + 1]; ++k)
        for (const std::uint32_t w : shape.corners[incidence.tris[k]])
          if (!inside[w]) {
            inside[w] = 1;
            next.push_back(w);
          }
    front.swap(next);
  }
  return inside;
}

CRegionProblem RegionProblem(const CShape& shape, const NBorderBarrier::CBorder& border, const CIncidence& incidence,
                             const std::vector<char>& inside, const CFVector& y, std::uint32_t n)
{
  CRegionProblem out;
  out.local.assign(n, std::uint32_t(-1));
  std::vector<std::uint32_t>& local = out.local;
  const auto add = [&](std::uint32_t v) {
    if (local[v] == std::uint32_t(-1)) {
      local[v] = std::uint32_t(out.island.size());
      out.island.push_back(v);
    }
    return local[v];
  };
  std::vector<char> taken(shape.corners.size(), 0);
  for (std::uint32_t v = 0; v < n; ++v)
    if (inside[v])
      for (std::uint32_t k = incidence.start[v]; k < incidence.start[v + 1]; ++k)
        if (const std::uint32_t t = incidence.tris[k]; !taken[t]) {
          taken[t] = 1;
          const auto& c = shape.corners[t];
          out.shape.corners.push_back({add(c[0]), add(c[1]), add(c[2])});
          out.shape.rest.push_back(shape.rest[t]);
          out.shape.area3D += shape.rest[t].area;
        }
  // The border sides a region vertex could reach: those within the region's box grown by half its
  // size (a vertex moving farther is cut short by a flip first).
  CBox2D box;
  for (const std::uint32_t v : out.island)
    box.Grow(y[2 * v], y[2 * v + 1]);
  const double grow = 0.5 * std::hypot(box.GetXDim(), box.GetYDim());
  box.Grow(grow);
  out.reach = box;
  const auto near = [&](std::uint32_t v) {
    return local[v] != std::uint32_t(-1) || box.IsInside(CVector2(y[2 * v], y[2 * v + 1]));
  };
  for (const auto& [a, b] : border.sides)
    if (near(a) || near(b))
      out.border.sides.push_back({add(a), add(b)});
  std::vector<char> ends(out.island.size(), 0);
  for (const auto& side : out.border.sides)
    for (const std::uint32_t v : side)
      if (!ends[v]) {
        ends[v] = 1;
        out.border.verts.push_back(v);
      }
  const std::uint32_t m = std::uint32_t(out.island.size());
  out.held.resize(m);
  out.y = CFVector(2 * m);
  for (std::uint32_t v = 0; v < m; ++v) {
    out.held[v] = !inside[out.island[v]];
    out.y[2 * v] = y[2 * out.island[v]];
    out.y[2 * v + 1] = y[2 * out.island[v] + 1];
  }
  return out;
}

// Whether two border sides with a free end cross or touch at z. Sides held at both ends keep
// their places: a crossing between two of them is another region's to mend.
bool FreeSidesCross(const CRegionProblem& problem, const CFVector& z)
{
  const auto held = [&](std::uint32_t side) {
    return problem.held[problem.border.sides[side][0]] && problem.held[problem.border.sides[side][1]];
  };
  for (const auto& [s, t] : NBorderBarrier::CrossingSides(problem.border, z))
    if (!held(s) || !held(t))
      return true;
  return false;
}

// Whether z has no flipped or collapsed triangle, no border vertex on or over a side and no
// border vertex whose triangles turn a whole turn (the barrier does not see a vertex's own two
// sides lying over each other, so a start must have none).
bool Untangled(const CRegionProblem& problem, const CFVector& z)
{
  return std::isfinite(EnergyOf(problem.shape, z)) && !FreeSidesCross(problem, z) &&
         std::isfinite(NBorderBarrier::Energy(problem.border, z, kContactFraction, 1.0)) &&
         WholeTurns(problem.shape.corners, problem.border, z, std::uint32_t(problem.island.size()), true).empty();
}

// A loop whose every vertex is free (a small hole inside the region) laid on a circle about its
// centre, half its length round, turning the way that keeps the island on the side of its
// triangles: a hole that folded over itself opened.
template <class At>
void CircleLoop(const CRegionProblem& problem, const At& at, unsigned int size, std::vector<double>& target)
{
  const CFVector& y = problem.y;
  if (size < 3)
    return;
  double cx = 0.0, cy = 0.0, length = 0.0;
  std::vector<double> walked(1, 0.0);
  for (unsigned int k = 0; k < size; ++k) {
    cx += y[2 * at(k)];
    cy += y[2 * at(k) + 1];
    length += std::hypot(y[2 * at(k + 1)] - y[2 * at(k)], y[2 * at(k + 1) + 1] - y[2 * at(k) + 1]);
    walked.push_back(length);
  }
  cx /= double(size);
  cy /= double(size);
  // The triangle on the loop's first side: with that side along its corners' turn the island lies
  // left of the walk, and the loop turns clockwise round the hole.
  double turn = 1.0;
  const std::uint32_t a = at(0), b = at(1);
  for (const auto& c : problem.shape.corners)
    for (unsigned int k = 0; k < 3; ++k)
      if (c[k] == a && (c[(k + 1) % 3] == b || c[(k + 2) % 3] == b))
        turn = c[(k + 1) % 3] == b ? -1.0 : 1.0;
  if (!(length > 0.0))
    return;
  const double radius = 0.25 * length / std::numbers::pi;
  for (unsigned int k = 0; k < size; ++k) {
    const double angle = turn * 2.0 * std::numbers::pi * walked[k] / length;
    target[2 * at(k)] = cx + radius * std::cos(angle);
    target[2 * at(k) + 1] = cy + radius * std::sin(angle);
  }
}

// Visits the runs of free vertices along each border loop: run(ids) with the held vertices that
// end the run first and last (problem ids), loop(ids) for a loop free all round.
template <class Run, class Loop>
void ForEachRun(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops, Run&& run, Loop&& loop)
{
  std::vector<std::uint32_t> ids;
  for (std::size_t l = 0; l + 1 < loops.loopStart.size(); ++l) {
    const unsigned int first = loops.loopStart[l], size = loops.loopStart[l + 1] - first;
    const auto at = [&](unsigned int k) { return problem.local[loops.verts[first + k % size]]; };
    const auto free = [&](unsigned int k) { return at(k) != std::uint32_t(-1) && !problem.held[at(k)]; };
    unsigned int begin = 0;
    while (begin < size && free(begin))
      ++begin;
    if (begin == size) {
      ids.clear();
      for (unsigned int k = 0; k < size; ++k)
        ids.push_back(at(k));
      loop(ids);
      continue;
    }
    // Walking once round from the first held vertex.
    for (unsigned int k = begin; k < begin + size;) {
      unsigned int end = k + 1;
      while (end < begin + size && free(end))
        ++end;
      if (end > k + 1) {
        ids.clear();
        for (unsigned int j = k; j <= end; ++j)
          ids.push_back(at(j));
        run(ids);
      }
      k = end;
    }
  }
}

// Each run of free border vertices on the straight segment between the held vertices that end
// it, spaced as along the layout: a fold pulled straight.
std::vector<double> StraightRuns(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops)
{
  const CFVector& y = problem.y;
  std::vector<double> target(y.begin(), y.end());
  std::vector<double> walked;
  const auto run = [&](const std::vector<std::uint32_t>& ids) {
    walked.assign(1, 0.0);
    for (std::size_t j = 1; j < ids.size(); ++j)
      walked.push_back(walked.back() + std::hypot(y[2 * ids[j]] - y[2 * ids[j - 1]], y[2 * ids[j] + 1] - y[2 * ids[j - 1] + 1]));
    const double total = walked.back() > 0.0 ? walked.back() : 1.0;
    const std::uint32_t a = ids.front(), b = ids.back();
    for (std::size_t j = 1; j + 1 < ids.size(); ++j) {
      const double s = walked[j] / total;
      target[2 * ids[j]] = (1.0 - s) * y[2 * a] + s * y[2 * b];
      target[2 * ids[j] + 1] = (1.0 - s) * y[2 * a + 1] + s * y[2 * b + 1];
    }
  };
  ForEachRun(problem, loops, run, [&](const std::vector<std::uint32_t>& ids) {
    CircleLoop(problem, [&](unsigned int k) { return ids[k % ids.size()]; }, unsigned(ids.size()), target);
  });
  return target;
}

// Local/global steps toward each triangle's closest rotation (weighted by its rest area) on the
// vertices not fixed, from z: a few folded triangles of a start unfold. True, with z the first
// step's layout that is untangled, when one is within kUntangleSteps; z is changed either way.
constexpr unsigned int kUntangleSteps = 4;
// Weights (per unit of a vertex's stiffness, about) with which those steps draw the free border
// vertices toward their targets, strongest first.
constexpr double kAnchorWeights[] = {4.0, 1.0, 0.25};
// Steps cut short of a collapse between two tests of their layout.
constexpr unsigned int kPushTestEvery = 4;
// With only, the anchored vertices are those it marks (free ones) instead of every free border
// vertex, and steps bounds the steps.
bool RigidUntangle(const CRegionProblem& problem, const std::vector<bool>& fixed, CFVector& z,
                   const std::vector<double>* anchors = nullptr, double anchorWeight = 0.0,
                   const std::vector<char>* only = nullptr, unsigned int steps = kUntangleSteps, bool flipFree = false)
{
  const std::uint32_t m = std::uint32_t(problem.island.size());
  std::vector<int> column(m, -1);
  int unknowns = 0;
  for (std::uint32_t v = 0; v < m; ++v)
    if (!fixed[v])
      column[v] = unknowns++;
  if (unknowns == 0)
    return false;
  const CShape& shape = problem.shape;
  std::vector<NPositionSolve::CTriplet> triplets;
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const CRest& r = shape.rest[t];
    const auto& c = shape.corners[t];
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        if (column[c[i]] >= 0 && column[c[j]] >= 0)
          triplets.push_back({std::uint32_t(column[c[i]]), std::uint32_t(column[c[j]]),
                              r.area * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j])});
  }
  std::vector<char> anchored(m, 0);
  if (anchors != nullptr && only != nullptr)
    for (std::uint32_t v = 0; v < m; ++v)
      anchored[v] = column[v] >= 0 && (*only)[v];
  else if (anchors != nullptr)
    for (const std::uint32_t v : problem.border.verts)
      anchored[v] = column[v] >= 0;
  for (std::uint32_t v = 0; v < m; ++v)
    if (column[v] >= 0)
      triplets.push_back({std::uint32_t(column[v]), std::uint32_t(column[v]), anchored[v] ? anchorWeight : 0.0});
  const NPositionSolve::CCompressed K = NPositionSolve::Compress(std::uint32_t(unknowns), triplets);
  const NSparseDirect::CCompressedView view = K.View();
  NSparseDirect::CCholesky factor;
  const auto size = std::size_t(unknowns);
  std::vector<double> rhs(2 * size), solution(2 * size);
  for (unsigned int step = 0; step < steps; ++step) {
    std::fill(rhs.begin(), rhs.end(), 0.0);
    for (std::uint32_t v = 0; v < m; ++v)
      if (anchored[v])
        for (unsigned int h = 0; h < 2; ++h)
          rhs[h * size + std::size_t(column[v])] += anchorWeight * (*anchors)[2 * v + h];
    for (std::size_t t = 0; t < shape.corners.size(); ++t) {
      const CRest& r = shape.rest[t];
      if (r.area == 0.0)
        continue;
      double J[2][2], s1 = 0.0, s2 = 0.0, angle = 0.0;
      Jacobian(shape, t, z, J);
      Singular(J, s1, s2, angle);
      const double co = std::cos(angle), si = std::sin(angle);
      const double R[2][2] = {{co, -si}, {si, co}};
      const auto& c = shape.corners[t];
      for (unsigned int i = 0; i < 3; ++i) {
        const int row = column[c[i]];
        if (row < 0)
          continue;
        for (unsigned int h = 0; h < 2; ++h)
          rhs[h * size + std::size_t(row)] += r.area * (r.G[0][i] * R[h][0] + r.G[1][i] * R[h][1]);
        for (unsigned int j = 0; j < 3; ++j)
          if (column[c[j]] < 0)
            for (unsigned int h = 0; h < 2; ++h)
              rhs[h * size + std::size_t(row)] -=
                r.area * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j]) * z[2 * c[j] + h];
      }
    }
    const int code = step == 0 ? factor.Solve(view, rhs.data(), solution.data()) : NSparseDirect::kSolved;
    if (code != NSparseDirect::kSolved || factor.NotPosDef() ||
        factor.SolveFactorised(rhs.data(), solution.data(), 2) != NSparseDirect::kSolved)
      return false;
    if (flipFree) {
      // Each step cut short of the first collapse: a start without flip stays so.
      CFVector d(2 * m);
      for (std::uint32_t v = 0; v < m; ++v)
        if (const int k = column[v]; k >= 0) {
          d[2 * v] = solution[std::size_t(k)] - z[2 * v];
          d[2 * v + 1] = solution[size + std::size_t(k)] - z[2 * v + 1];
        }
      const double s = std::min(1.0, 0.8 * FlipFreeStep(shape, z, d));
      for (std::uint32_t e = 0; e < 2 * m; ++e)
        z[e] += s * d[e];
    } else {
      for (std::uint32_t v = 0; v < m; ++v)
        if (const int k = column[v]; k >= 0) {
          z[2 * v] = solution[std::size_t(k)];
          z[2 * v + 1] = solution[size + std::size_t(k)];
        }
    }
    // Steps cut short change little from one to the next: tested every few, and at the last.
    if ((!flipFree || step % kPushTestEvery == kPushTestEvery - 1 || step + 1 == steps) && Untangled(problem, z))
      return true;
  }
  return false;
}

// The region's free border vertices at target, the other free vertices moved with them by the
// harmonic map (uniform weights) of that displacement, taken only as far as the first tenth of
// it that leaves nothing crossed or flipped (Untangled); else the whole move, unfolded by
// RigidUntangle. False when neither comes out untangled.
bool MovedUntangled(const CRegionProblem& problem, const std::vector<double>& target, bool unfold, CFVector& start)
{
  const std::uint32_t m = std::uint32_t(problem.island.size());
  std::vector<char> onBorder(m, 0);
  for (const std::uint32_t v : problem.border.verts)
    onBorder[v] = 1;
  std::vector<NPositionSolve::CTriplet> laplacian;
  std::vector<bool> hasRow(m), onBoundary(m);
  std::vector<double> boundary(2 * std::size_t(m), 0.0);
  for (std::uint32_t v = 0; v < m; ++v) {
    onBoundary[v] = problem.held[v] || onBorder[v];
    hasRow[v] = !onBoundary[v];
    if (onBoundary[v]) {
      boundary[2 * v] = target[2 * v] - problem.y[2 * v];
      boundary[2 * v + 1] = target[2 * v + 1] - problem.y[2 * v + 1];
    }
  }
  for (const auto& c : problem.shape.corners)
    for (unsigned int k = 0; k < 3; ++k)
      for (const std::uint32_t w : {c[(k + 1) % 3], c[(k + 2) % 3]})
        if (const std::uint32_t v = c[k]; hasRow[v]) {
          laplacian.push_back({v, w, -1.0});
          laplacian.push_back({v, v, 1.0});
        }
  CFVector shift;
  if (NPositionSolve::SolveDirichlet(m, laplacian, hasRow, onBoundary, boundary, shift) != NSparseDirect::kSolved)
    return false;
  CFVector z(2 * m);
  for (unsigned int k = 1; k <= 10; ++k) {
    const double t = double(k) / 10.0;
    for (std::uint32_t e = 0; e < 2 * m; ++e)
      z[e] = problem.y[e] + t * shift[e];
    if (Untangled(problem, z)) {
      start = z;
      return true;
    }
  }
  // The whole move taken, the triangles it folded unfolded by rigid local/global steps with the
  // border where the move put it, then with the border only drawn toward there (ears, triangles
  // with all corners on the border, would stay collapsed on a straightened run).
  if (!unfold)
    return false;
  if (RigidUntangle(problem, onBoundary, z)) {
    start = z;
    return true;
  }
  const std::vector<bool> held(problem.held.begin(), problem.held.end());
  for (const double weight : kAnchorWeights) {
    for (std::uint32_t e = 0; e < 2 * m; ++e)
      z[e] = problem.y[e] + shift[e];
    if (RigidUntangle(problem, held, z, &target, weight)) {
      start = z;
      return true;
    }
  }
  return false;
}

// Each free border vertex moved into its own triangles (toward the mean of their centroids) by
// `sides` times the mean length of its border sides: two stretches of border lying a little
// over each other (the lips of a slit, the shores of a narrow bay) drawn apart.
std::vector<double> Retreated(const CRegionProblem& problem, double sides)
{
  const CFVector& y = problem.y;
  const auto m = std::uint32_t(problem.island.size());
  std::vector<double> target(y.begin(), y.end());
  std::vector<double> length(m, 0.0), count(m, 0.0), dx(m, 0.0), dy(m, 0.0);
  for (const auto& [a, b] : problem.border.sides) {
    const double l = std::hypot(y[2 * b] - y[2 * a], y[2 * b + 1] - y[2 * a + 1]);
    for (const std::uint32_t v : {a, b}) {
      length[v] += l;
      count[v] += 1.0;
    }
  }
  for (const auto& c : problem.shape.corners) {
    const double cx = (y[2 * c[0]] + y[2 * c[1]] + y[2 * c[2]]) / 3.0;
    const double cy = (y[2 * c[0] + 1] + y[2 * c[1] + 1] + y[2 * c[2] + 1]) / 3.0;
    for (const std::uint32_t v : c) {
      dx[v] += cx - y[2 * v];
      dy[v] += cy - y[2 * v + 1];
    }
  }
  for (const std::uint32_t v : problem.border.verts) {
    const double norm = std::hypot(dx[v], dy[v]);
    if (problem.held[v] || !(norm > 0.0) || count[v] == 0.0)
      continue;
    const double move = sides * length[v] / count[v] / norm;
    target[2 * v] += move * dx[v];
    target[2 * v + 1] += move * dy[v];
  }
  return target;
}

// A strip's tip folded over the body beside it (a flap off a bay of the border, bent by its
// angles back across the border it leaves from): pulling its free border straight cuts across the
// strip, and drawing it back into its triangles only nudges it. Instead the free border vertices
// lying over the island's own triangles are grouped in stretches along their loop, and one
// stretch's run along its loop (a few sides past its ends) is turned as one piece, about a point
// beside it, until its deepest vertex lies a side past the nearest side of another stretch; the
// other stretches' vertices over material are kept where they are, and the rest of the region
// follows by rigid local/global steps cut short of any collapse: the tip leaves the body together,
// the body held.
// Sides nearer than this along their loop are a vertex's own stretch, not what it lies over.
constexpr unsigned int kOwnStretch = 8;
// Vertices of one stretch: at most this many sides apart along their loop; the run moved reaches
// as far past its ends.
constexpr unsigned int kStretchGap = 6;
// How far past the nearest side of another stretch the deepest vertex goes, in border sides.
constexpr double kPushSides = 1.0;
// The points the run turns about: on the line across the way out through its centre, this many
// run lengths away on either side (a turn rather than a shift spares the strip's far end).
constexpr double kPivotRuns[] = {-1.0, 1.0, -2.0, 2.0};
constexpr double kPushWeights[] = {4.0, 1.0};
constexpr unsigned int kPushSteps = 16;
// A start whose energy grows past this factor of the layout's is crushed somewhere: its relax
// would not move.
constexpr double kPushEnergyGrowth = 100.0;

// Each problem vertex's loop and place along it (the first, for a vertex met twice).
struct CLoopPlaces
{
  static constexpr std::uint32_t kNone = std::uint32_t(-1);
  const CRegionProblem& problem;
  const NBijectiveKeeper::CBorderLoops& loops;
  std::vector<std::uint32_t> loopOf, placeOf, sizeOf;

  CLoopPlaces(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops)
    : problem(problem), loops(loops), loopOf(problem.island.size(), kNone), placeOf(problem.island.size(), 0),
      sizeOf(problem.island.size(), 0)
  {
    for (std::size_t l = 0; l + 1 < loops.loopStart.size(); ++l) {
      const unsigned int first = loops.loopStart[l], size = loops.loopStart[l + 1] - first;
      for (unsigned int k = 0; k < size; ++k)
        if (const std::uint32_t v = problem.local[loops.verts[first + k]]; v != kNone && loopOf[v] == kNone) {
          loopOf[v] = std::uint32_t(l);
          placeOf[v] = k;
          sizeOf[v] = size;
        }
    }
  }
  // Sides between a and b along their loop; kNone on different loops or off the border.
  std::uint32_t Apart(std::uint32_t a, std::uint32_t b) const
  {
    if (loopOf[a] == kNone || loopOf[a] != loopOf[b])
      return kNone;
    const std::uint32_t d = placeOf[a] > placeOf[b] ? placeOf[a] - placeOf[b] : placeOf[b] - placeOf[a];
    return std::min(d, sizeOf[a] - d);
  }
  // The problem vertex at place k of a loop (any k: taken round the loop).
  std::uint32_t At(std::uint32_t loop, std::int64_t k) const
  {
    const unsigned int first = loops.loopStart[loop];
    const auto size = std::int64_t(loops.loopStart[loop + 1] - first);
    return problem.local[loops.verts[first + std::size_t(((k % size) + size) % size)]];
  }
};

// The free border vertices lying over the island's own triangles, in loop order (over), and
// grouped in stretches along their loops, the longest first: a tip lies over the body along more
// of its border than the body's edge under it does.
std::vector<std::vector<std::uint32_t>> StretchesOver(const CRegionProblem& problem, const CLoopPlaces& places,
                                                      std::vector<std::uint32_t>& over)
{
  const auto m = std::uint32_t(problem.island.size());
  over.clear();
  for (const std::uint32_t v : BorderInside(problem.shape, problem.border, problem.y, m))
    if (!problem.held[v] && places.loopOf[v] != CLoopPlaces::kNone)
      over.push_back(v);
  std::sort(over.begin(), over.end(), [&](std::uint32_t a, std::uint32_t b) {
    return places.loopOf[a] != places.loopOf[b] ? places.loopOf[a] < places.loopOf[b]
                                                : places.placeOf[a] < places.placeOf[b];
  });
  std::vector<std::vector<std::uint32_t>> stretches;
  for (std::size_t k = 0; k < over.size(); ++k)
    if (k == 0 || places.Apart(over[k - 1], over[k]) > kStretchGap)
      stretches.push_back({over[k]});
    else
      stretches.back().push_back(over[k]);
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return stretches;
}

// The foot of v on the nearest border side of another stretch, and how far; infinite for none.
double FootElsewhere(const CRegionProblem& problem, const CLoopPlaces& places, std::uint32_t v, double& fx, double& fy)
{
  const CFVector& y = problem.y;
  const double px = y[2 * v], py = y[2 * v + 1];
  double best = kInfinity;
  for (const auto& [a, b] : problem.border.sides) {
    if (places.Apart(v, a) <= kOwnStretch || places.Apart(v, b) <= kOwnStretch)
      continue;
    const double ax = y[2 * a], ay = y[2 * a + 1], dx = y[2 * b] - ax, dy = y[2 * b + 1] - ay;
    const double l2 = dx * dx + dy * dy;
    const double s = l2 > 0.0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    const double qx = ax + s * dx, qy = ay + s * dy, d = std::hypot(qx - px, qy - py);
    if (d < best) {
      best = d;
      fx = qx;
      fy = qy;
    }
  }
  return best;
}

// How far one stretch must go out of the material: the way out (nx, ny), the mean over the
// stretch, and the shift that puts its deepest vertex kPushSides past the foot. False where a
// vertex has no foot or the ways out cancel.
bool WayOut(const CRegionProblem& problem, const CLoopPlaces& places, const std::vector<std::uint32_t>& moving,
            const std::vector<double>& length, const std::vector<double>& count, double& nx, double& ny,
            double& shift)
{
  const CFVector& y = problem.y;
  nx = 0.0;
  ny = 0.0;
  double sides = 0.0;
  std::vector<std::array<double, 2>> feet;
  for (const std::uint32_t v : moving) {
    double fx = 0.0, fy = 0.0;
    const double d = FootElsewhere(problem, places, v, fx, fy);
    if (!(d > 0.0) || !std::isfinite(d) || count[v] == 0.0)
      return false;
    feet.push_back({fx, fy});
    nx += (fx - y[2 * v]) / d;
    ny += (fy - y[2 * v + 1]) / d;
    sides += length[v] / count[v];
  }
  const double norm = std::hypot(nx, ny);
  if (!(norm > 0.0))
    return false;
  nx /= norm;
  ny /= norm;
  double depth = 0.0;
  for (std::size_t k = 0; k < moving.size(); ++k)
    depth = std::max(depth, (feet[k][0] - y[2 * moving[k]]) * nx + (feet[k][1] - y[2 * moving[k] + 1]) * ny);
  shift = depth + kPushSides * sides / double(moving.size());
  return true;
}

bool PushedOffStart(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops, CFVector& start,
                    std::vector<std::uint32_t>* turnedOver)
{
  const CFVector& y = problem.y;
  const auto m = std::uint32_t(problem.island.size());
  const CLoopPlaces places(problem, loops);
  std::vector<std::uint32_t> over;
  const std::vector<std::vector<std::uint32_t>> stretches = StretchesOver(problem, places, over);
  if (over.empty())
    return false;
  std::vector<std::uint32_t> overHere;
  if (turnedOver != nullptr && Testing::TurnedOncePerBorder()) {
    for (const std::uint32_t v : over)
      overHere.push_back(problem.island[v]);
    std::sort(overHere.begin(), overHere.end());
    if (overHere == *turnedOver) {
      ++g_TurnedTipsSkipped;
      return false;
    }
  }
  // Found no start: what a larger region of the place is measured against.
  const auto none = [&] {
    if (turnedOver != nullptr)
      *turnedOver = std::move(overHere);
    return false;
  };
  std::vector<double> length(m, 0.0), count(m, 0.0);
  for (const auto& [a, b] : problem.border.sides) {
    const double l = std::hypot(y[2 * b] - y[2 * a], y[2 * b + 1] - y[2 * a + 1]);
    for (const std::uint32_t v : {a, b}) {
      length[v] += l;
      count[v] += 1.0;
    }
  }
  const double energy = EnergyOf(problem.shape, y);
  const std::vector<bool> held(problem.held.begin(), problem.held.end());
  std::vector<double> target(y.begin(), y.end());
  std::vector<char> anchored(m, 0);
  for (const std::vector<std::uint32_t>& moving : stretches) {
    double nx = 0.0, ny = 0.0, shift = 0.0;
    if (!WayOut(problem, places, moving, length, count, nx, ny, shift))
      continue;
    // The run, its centre and length.
    const std::uint32_t loop = places.loopOf[moving.front()];
    std::vector<std::uint32_t> run;
    for (std::int64_t k = std::int64_t(places.placeOf[moving.front()]) - kStretchGap;
         k <= std::int64_t(places.placeOf[moving.back()]) + kStretchGap; ++k)
      if (const std::uint32_t v = places.At(loop, k); v != CLoopPlaces::kNone)
        run.push_back(v);
    double cx = 0.0, cy = 0.0, runLength = 0.0;
    for (std::size_t k = 0; k < run.size(); ++k) {
      cx += y[2 * run[k]];
      cy += y[2 * run[k] + 1];
      if (k > 0)
        runLength += std::hypot(y[2 * run[k]] - y[2 * run[k - 1]], y[2 * run[k] + 1] - y[2 * run[k - 1] + 1]);
    }
    if (!(runLength > 0.0))
      continue;
    cx /= double(run.size());
    cy /= double(run.size());
    for (const double runs : kPivotRuns) {
      // Turned by theta about the pivot, the centre moves by theta × runs × runLength along n.
      const double reach = runs * runLength;
      const double px = cx - ny * reach, py = cy + nx * reach;
      const double theta = shift / reach, co = std::cos(theta), si = std::sin(theta);
      std::copy(y.begin(), y.end(), target.begin());
      std::fill(anchored.begin(), anchored.end(), char(0));
      for (const std::uint32_t v : over)
        anchored[v] = 1;
      for (const std::uint32_t v : run)
        if (!problem.held[v]) {
          anchored[v] = 1;
          const double rx = y[2 * v] - px, ry = y[2 * v + 1] - py;
          target[2 * v] = px + co * rx - si * ry;
          target[2 * v + 1] = py + si * rx + co * ry;
        }
      for (const double weight : kPushWeights) {
        CFVector z = y;
        if (RigidUntangle(problem, held, z, &target, weight, &anchored, kPushSteps, true) &&
            EnergyOf(problem.shape, z) <= kPushEnergyGrowth * energy) {
          start = z;
          return true;
        }
      }
    }
  }
  return none();
}

// A start for the region's relax without crossing: the free border runs pulled straight (a small
// hole free all round opened on a circle), else, with thorough, the free border drawn back into
// its triangles and folded starts unfolded (the regions of a few rings that these mend: tried
// on large regions as well they only make a hopeless relax slower before it gives up).
bool RegionStart(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops, bool thorough,
                 bool pushOff, CFVector& start, std::vector<std::uint32_t>* turnedOver)
{
  // A region of a few rings (the thorough ones) holds too little of a strip to turn its tip.
  if (pushOff)
    return !thorough && PushedOffStart(problem, loops, start, turnedOver);
  if (MovedUntangled(problem, StraightRuns(problem, loops), thorough, start))
    return true;
  if (thorough)
    for (const double sides : {0.5, 1.0})
      if (MovedUntangled(problem, Retreated(problem, sides), true, start))
        return true;
  return false;
}

// The seeds grouped by the regions kRegionRings around them that meet, and by the crossings
// (two sides far apart along the border lying over each other): one side cannot be moved off
// the other while that one is held.
std::vector<std::vector<std::uint32_t>> SeedClusters(const CShape& shape, const CIncidence& incidence,
                                                     const NBorderBarrier::CBorder& border, const CFVector& x,
                                                     const std::vector<std::uint32_t>& seeds, std::uint32_t n)
{
  const std::vector<char> inside = RegionAround(shape, incidence, seeds, kRegionRings, n);
  std::vector<std::uint32_t> label(n, std::uint32_t(-1)), stack;
  std::uint32_t patches = 0;
  for (const std::uint32_t seed : seeds) {
    if (label[seed] == std::uint32_t(-1)) {
      const std::uint32_t id = patches++;
      label[seed] = id;
      stack.assign(1, seed);
      while (!stack.empty()) {
        const std::uint32_t v = stack.back();
        stack.pop_back();
        for (std::uint32_t k = incidence.start[v]; k < incidence.start[v + 1]; ++k)
          for (const std::uint32_t w : shape.corners[incidence.tris[k]])
            if (inside[w] && label[w] == std::uint32_t(-1)) {
              label[w] = id;
              stack.push_back(w);
            }
      }
    }
  }
  CDisjointSets<> joined(patches);
  for (const auto& [s, t] : NBorderBarrier::CrossingSides(border, x))
    joined.Unite(label[border.sides[s][0]], label[border.sides[t][0]]);
  std::vector<std::uint32_t> cluster(patches, std::uint32_t(-1));
  std::vector<std::vector<std::uint32_t>> clusters;
  for (const std::uint32_t seed : seeds) {
    std::uint32_t& id = cluster[joined.Root(label[seed])];
    if (id == std::uint32_t(-1)) {
      id = std::uint32_t(clusters.size());
      clusters.emplace_back();
    }
    clusters[id].push_back(seed);
  }
  return clusters;
}

// Whether the problem holds a vertex and finds a start (RegionStart).
bool Starts(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops, bool thorough, bool pushOff,
            CFVector& start, std::vector<std::uint32_t>* turnedOver)
{
  return std::find(problem.held.begin(), problem.held.end(), char(1)) != problem.held.end() &&
         RegionStart(problem, loops, thorough, pushOff, start, turnedOver);
}

// Whether a region around the cluster within kRegionShare of the island finds a start at y. A
// cluster for which none does is never mended, and mending the others first would be spent for
// nothing (their relaxes cost far more than this search).
bool CanStart(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
              const CIncidence& incidence, const std::vector<std::uint32_t>& cluster, const CFVector& y, std::uint32_t n,
              bool pushOff)
{
  std::vector<std::uint32_t> turnedOver;
  for (unsigned int rings = kRegionRings;; rings *= 2) {
    const std::vector<char> inside = RegionAround(shape, incidence, cluster, rings, n);
    if (double(std::count(inside.begin(), inside.end(), char(1))) > kRegionShare * double(n))
      return false;
    CFVector start;
    if (Starts(RegionProblem(shape, border, incidence, inside, y, n), loops, rings <= kThoroughRings, pushOff, start,
               &turnedOver))
      return true;
  }
}

bool EveryCanStart(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
                   const CIncidence& incidence, const std::vector<std::vector<std::uint32_t>>& clusters, const CFVector& y,
                   std::uint32_t n, std::vector<char>& pushOff)
{
  pushOff.assign(clusters.size(), 0);
  std::atomic<bool> failed{false};
  NParallel::ForEach(clusters.size(), [&](std::size_t k) {
    if (failed.load() || CanStart(shape, border, loops, incidence, clusters[k], y, n, false))
      return;
    pushOff[k] = 1;
    if (!failed.load() && !CanStart(shape, border, loops, incidence, clusters[k], y, n, true))
      failed = true;
  });
  return !failed.load();
}

// Relaxes the vertices inside in y (2n positions at the rest scale), every other vertex held,
// from a start thorough or not (RegionStart). True, with y holding the result, when the region
// comes out without flip or crossing; y unchanged otherwise.
bool RelaxRegion(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
                 const CIncidence& incidence, const std::vector<char>& inside, bool thorough, bool pushOff, CFVector& y,
                 std::uint32_t n, CRegionReport& figures, bool* started, CRegionFootprint* footprint,
                 std::vector<std::uint32_t>* turnedOver)
{
  const CRegionProblem problem = RegionProblem(shape, border, incidence, inside, y, n);
  if (footprint != nullptr) {
    footprint->verts.push_back(problem.island);
    footprint->reaches.push_back(problem.reach);
  }
  const auto m = std::uint32_t(problem.island.size());
  CFVector start;
  if (!Starts(problem, loops, thorough, pushOff, start, turnedOver))
    return false;
  if (started != nullptr)
    *started = true;
  CBarrierDescent descent(problem.shape, problem.border, m, start, problem.held);
  if (!descent.Started())
    return false;
  for (unsigned int k = 0; k < kRegionIterations; ++k) {
    const CBarrierDescent::EStep step = descent.Step(k, kInfinity);
    figures.steps += step == CBarrierDescent::EStep::End ? 0 : 1;
    if (step != CBarrierDescent::EStep::Go)
      break;
  }
  const CFVector& z = descent.Layout();
  if (!Untangled(problem, z))
    return false;
  for (std::uint32_t v = 0; v < m; ++v)
    if (!problem.held[v]) {
      y[2 * problem.island[v]] = z[2 * v];
      y[2 * problem.island[v] + 1] = z[2 * v + 1];
    }
  return true;
}

}
