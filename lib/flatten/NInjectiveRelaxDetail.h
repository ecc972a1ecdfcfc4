#pragma once

#include "lib/flatten/NInjectiveRelax.h"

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

// The relax's shared pieces: an island's rest shape, its energy and the step systems built on it.
namespace NJIX::NInjectiveRelax::Detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One triangle's rest shape as what the steps need: its area and the gradient operator
// G = inv([e1 e2])ᵀ [[-1, 1, 0], [-1, 0, 1]] (2 × 3), e1 = (a, 0) and e2 = (p, q) its rest sides.
struct CRest
{
  double area = 0.0;
  double G[2][3] = {};
};

struct CShape
{
  std::vector<std::array<std::uint32_t, 3>> corners;
  std::vector<CRest> rest;
  double area3D = 0.0;
};

// Triangle t's rest shape from its dimensions (side a along x, the third corner at (p, q)).
inline void PutRest(CShape& shape, std::size_t t, double a, double p, double q)
{
  CRest& r = shape.rest[t];
  if (!(a > 0.0) || !(q > 0.0))
    return; // a degenerate rest shape counts for nothing
  r.area = 0.5 * a * q;
  // inv([[a, p], [0, q]]) = [[1/a, -p/(a q)], [0, 1/q]]; its transpose maps side differences to
  // the gradient.
  const double i00 = 1.0 / a, i01 = -p / (a * q), i11 = 1.0 / q;
  // ∇f = (i00 d1, i01 d1 + i11 d2) with d1 = f1 − f0, d2 = f2 − f0.
  r.G[0][0] = -i00;
  r.G[0][1] = i00;
  r.G[0][2] = 0.0;
  r.G[1][0] = -i01 - i11;
  r.G[1][1] = i01;
  r.G[1][2] = i11;
  shape.area3D += r.area;
}

inline CShape ShapeOf(const CSubMesh& island)
{
  CShape shape;
  shape.corners = CIsomap::TriCorners(island);
  std::vector<CIsomap::CGeoTri2> frames;
  CIsomap::ComputeXs(island, frames, true, false);
  shape.rest.resize(frames.size());
  for (std::size_t t = 0; t < frames.size(); ++t)
    PutRest(shape, t, frames[t].x[1].x, frames[t].x[2].x, frames[t].x[2].y);
  return shape;
}

// The same from gathered arrays: each rest shape from its corners' 3D positions, as
// CIsomap::ComputeXs finds it from the records (CTriUV::Dimensions).
inline CShape ShapeOf(const CRelaxInput& input)
{
  CShape shape;
  shape.corners.assign(input.corners.begin(), input.corners.end());
  shape.rest.resize(shape.corners.size());
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const auto& c = shape.corners[t];
    double a = 0.0, p = 0.0, q = 0.0;
    CTriUV::Dimensions(input.points3D[c[0]], input.points3D[c[1]], input.points3D[c[2]], a, p, q);
    PutRest(shape, t, a, p, q);
  }
  return shape;
}

// An island's arrays for the forms over CRelaxInput, read from its records.
struct CGathered
{
  std::vector<std::array<std::uint32_t, 3>> corners;
  std::vector<CVector3> points3D;
  NBijectiveKeeper::CBorderLoops loops;

  explicit CGathered(const CSubMesh& island)
    : corners(CIsomap::TriCorners(island)), points3D(island.GetVertsNB()), loops(NBijectiveKeeper::BorderLoops(island))
  {
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
      points3D[v] = island.GetVert(v).Get3D();
  }
  CRelaxInput Input() const { return CRelaxInput{corners, points3D, &loops}; }
};

// Jacobian of triangle t at x: rows ∇u and ∇v.
inline void Jacobian(const CShape& shape, std::size_t t, const CFVector& x, double J[2][2])
{
  const auto& c = shape.corners[t];
  const CRest& r = shape.rest[t];
  for (unsigned int h = 0; h < 2; ++h)
    for (unsigned int k = 0; k < 2; ++k)
      J[h][k] = r.G[k][0] * x[2 * c[0] + h] + r.G[k][1] * x[2 * c[1] + h] + r.G[k][2] * x[2 * c[2] + h];
}

// Singular values (σ2 negative for a flipped map) and the closest rotation's angle.
inline void Singular(const double J[2][2], double& s1, double& s2, double& angle)
{
  const double e = 0.5 * (J[0][0] + J[1][1]), f = 0.5 * (J[0][0] - J[1][1]);
  const double g = 0.5 * (J[1][0] + J[0][1]), h = 0.5 * (J[1][0] - J[0][1]);
  const double q = std::hypot(e, h), r = std::hypot(f, g);
  s1 = q + r;
  s2 = q - r;
  angle = std::atan2(h, e);
}

// Triangles per thread below which the per-triangle terms stay on one thread.
constexpr std::size_t kMinTrisPerThread = 1024;
// The same for the cheapest terms (a flip's root, an energy's term: a few tens of flops): a call
// that follows a serial stretch (a solve, an analysis) wakes a sleeping worker per block, and each
// wake costs the caller a system call of about such a block's work; on a loaded machine, more.
constexpr std::size_t kMinCheapTrisPerThread = 4096;
// Triangles whose Newton blocks are made on the pool at once before they are summed.
constexpr std::size_t kBlockRun = 32768;
// Newton's slots summed from the gathered blocks, and barrier blocks placed, per thread at least.
constexpr std::size_t kMinGatheredSlotsPerThread = 8192;
constexpr std::size_t kMinPairBlocksPerThread = 256;

// The triangles' terms on the pool, each into its own slot, summed on this thread in triangle
// order: the same sum at any thread count.
inline double EnergyOf(const CShape& shape, const CFVector& x)
{
  std::vector<double> terms(shape.corners.size(), 0.0);
  std::atomic<bool> collapsed = false;
  NParallel::For(shape.corners.size(), kMinCheapTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end && !collapsed.load(std::memory_order_relaxed); ++t) {
      const CRest& r = shape.rest[t];
      if (r.area == 0.0)
        continue;
      double J[2][2];
      Jacobian(shape, t, x, J);
      const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
      if (!(det > 0.0)) {
        collapsed = true;
        return;
      }
      // σ1² + σ2² = |J|² and σ1⁻² + σ2⁻² = |J⁻¹|² = |J|² / det² in 2D.
      const double norm2 = J[0][0] * J[0][0] + J[0][1] * J[0][1] + J[1][0] * J[1][0] + J[1][1] * J[1][1];
      terms[t] = r.area * norm2 * (1.0 + 1.0 / (det * det));
    }
  });
  if (collapsed)
    return kInfinity;
  double energy = 0.0;
  for (std::size_t t = 0; t < shape.corners.size(); ++t)
    if (shape.rest[t].area != 0.0)
      energy += terms[t];
  return energy;
}

// The smallest positive step s at which triangle c's signed UV area, moving from x along d,
// reaches zero; infinity when it does not.
inline double FlipFreeRoot(const std::array<std::uint32_t, 3>& c, const CFVector& x, const CFVector& d)
{
  const double ux1 = x[2 * c[1]] - x[2 * c[0]], uy1 = x[2 * c[1] + 1] - x[2 * c[0] + 1];
  const double ux2 = x[2 * c[2]] - x[2 * c[0]], uy2 = x[2 * c[2] + 1] - x[2 * c[0] + 1];
  const double dx1 = d[2 * c[1]] - d[2 * c[0]], dy1 = d[2 * c[1] + 1] - d[2 * c[0] + 1];
  const double dx2 = d[2 * c[2]] - d[2 * c[0]], dy2 = d[2 * c[2] + 1] - d[2 * c[0] + 1];
  // det(s) = a s² + b s + c
  const double a = dx1 * dy2 - dx2 * dy1;
  const double b = ux1 * dy2 + dx1 * uy2 - ux2 * dy1 - dx2 * uy1;
  const double c0 = ux1 * uy2 - ux2 * uy1;
  double root = kInfinity;
  if (std::fabs(a) < 1e-300) {
    if (b < 0.0)
      root = -c0 / b;
  } else {
    const double disc = b * b - 4.0 * a * c0;
    if (disc >= 0.0) {
      const double sq = std::sqrt(disc);
      // Both roots in a stable form; the smallest positive one counts.
      const double qq = -0.5 * (b + (b >= 0.0 ? sq : -sq));
      for (const double r : {qq / a, qq != 0.0 ? c0 / qq : kInfinity})
        if (r > 0.0)
          root = std::min(root, r);
    }
  }
  return root;
}

// The smallest positive step s at which some triangle's signed UV area, moving from x along d,
// reaches zero; infinity when none does. The triangles' roots on the pool; their smallest is the
// same whatever the split.
inline double FlipFreeStep(const CShape& shape, const CFVector& x, const CFVector& d)
{
  std::vector<double> roots(shape.corners.size(), kInfinity);
  NParallel::For(shape.corners.size(), kMinCheapTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t)
      roots[t] = FlipFreeRoot(shape.corners[t], x, d);
  });
  double limit = kInfinity;
  for (const double root : roots)
    limit = std::min(limit, root);
  return limit;
}

// Vertex held by the steps (its row and column the identity) when nothing else is: only the
// translation is fixed.
constexpr std::uint32_t kHeld = 0;

// Per vertex, whether the steps hold it (its rows and columns the identity).
using CHeld = std::vector<char>;

inline CHeld HeldFirst(std::uint32_t n)
{
  CHeld held(n, 0);
  if (n > 0)
    held[kHeld] = 1;
  return held;
}

// The steps' matrix: pattern of the triangles' vertex pairs, the held vertex's row and column
// the identity, and where each triangle's 3 × 3 entries and each diagonal entry lie in the values.
struct CSystem
{
  NPositionSolve::CCompressed L;
  // Places in L's values (CCompressed's int columns bound them), -1 for the held vertex's entries:
  // 4 bytes a place, the systems hold 9 or 36 of them a triangle.
  std::vector<std::array<std::int32_t, 9>> slots;
  std::vector<std::size_t> diagonal;
  std::size_t heldSlot = 0;
};

// The vertex pairs the triangles join, neither vertex held: per vertex v the vertices u > v it
// shares a triangle with (ascending, unique) from start[v], and whether v, not held, is a corner
// at all. The systems' patterns are laid out from them directly: a list of their entries to
// compress would hold 16 bytes an entry twice over (on a 200k-triangle island, some 220 MB for
// Newton's beside the first local steps).
struct CVertexPairs
{
  std::vector<std::uint32_t> start, above;
  std::vector<char> corner;
};

inline CVertexPairs VertexPairsOf(const CShape& shape, std::uint32_t n, const CHeld& held)
{
  CVertexPairs pairs;
  pairs.start.assign(std::size_t(n) + 1, 0);
  pairs.corner.assign(n, 0);
  const auto forEachPair = [&](const auto& visit) {
    for (const auto& c : shape.corners)
      for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 3; ++j)
          if (c[i] > c[j] && !held[c[i]] && !held[c[j]])
            visit(c[j], c[i]);
  };
  for (const auto& c : shape.corners)
    for (const std::uint32_t v : c)
      if (!held[v])
        pairs.corner[v] = 1;
  forEachPair([&](std::uint32_t v, std::uint32_t) { ++pairs.start[std::size_t(v) + 1]; });
  std::partial_sum(pairs.start.begin(), pairs.start.end(), pairs.start.begin());
  std::vector<std::uint32_t> listed(pairs.start.back());
  {
    std::vector<std::uint32_t> fill(pairs.start.begin(), pairs.start.end() - 1);
    forEachPair([&](std::uint32_t v, std::uint32_t u) { listed[fill[v]++] = u; });
  }
  // Each vertex's list sorted and made unique, packed to the front.
  pairs.above.reserve(listed.size());
  std::uint32_t begin = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::uint32_t end = pairs.start[std::size_t(v) + 1];
    std::sort(listed.begin() + begin, listed.begin() + end);
    pairs.start[v] = std::uint32_t(pairs.above.size());
    for (std::uint32_t k = begin; k < end; ++k)
      if (k == begin || listed[k] != listed[k - 1])
        pairs.above.push_back(listed[k]);
    begin = end;
  }
  pairs.start[n] = std::uint32_t(pairs.above.size());
  return pairs;
}

// The local system's pattern: every diagonal entry (also of a vertex no triangle with a rest
// shape reaches) and both entries of each pair, rows ascending in each column (what
// NPositionSolve::Compress makes of those entries), values zero.
inline NPositionSolve::CCompressed LocalPatternOf(const CVertexPairs& pairs, std::uint32_t n)
{
  // The pairs below each vertex (u < v) by counting: the transpose of the pairs above.
  std::vector<std::uint32_t> belowStart(std::size_t(n) + 1, 0), below(pairs.above.size());
  for (const std::uint32_t u : pairs.above)
    ++belowStart[std::size_t(u) + 1];
  std::partial_sum(belowStart.begin(), belowStart.end(), belowStart.begin());
  {
    std::vector<std::uint32_t> fill(belowStart.begin(), belowStart.end() - 1);
    for (std::uint32_t v = 0; v < n; ++v)
      for (std::uint32_t k = pairs.start[v]; k < pairs.start[std::size_t(v) + 1]; ++k)
        below[fill[pairs.above[k]]++] = v; // v ascending: each list comes out sorted
  }
  NPositionSolve::CCompressed L;
  L.n = int(n);
  L.colStart.resize(std::size_t(n) + 1);
  L.rowIndex.reserve(2 * pairs.above.size() + n);
  for (std::uint32_t v = 0; v < n; ++v) {
    L.colStart[v] = int(L.rowIndex.size());
    for (std::uint32_t k = belowStart[v]; k < belowStart[std::size_t(v) + 1]; ++k)
      L.rowIndex.push_back(int(below[k]));
    L.rowIndex.push_back(int(v));
    for (std::uint32_t k = pairs.start[v]; k < pairs.start[std::size_t(v) + 1]; ++k)
      L.rowIndex.push_back(int(pairs.above[k]));
  }
  L.colStart[n] = int(L.rowIndex.size());
  L.values.assign(L.rowIndex.size(), 0.0);
  return L;
}

// Newton's pattern over interleaved coordinates, its lower triangle: each coordinate's diagonal,
// a corner's (v, u) entry and the four entries of each pair below the diagonal, rows ascending
// in each column (what NPositionSolve::Compress makes of those entries), values zero.
inline NPositionSolve::CCompressed NewtonPatternOf(const CVertexPairs& pairs, std::uint32_t n)
{
  NPositionSolve::CCompressed H;
  H.n = int(2 * n);
  H.colStart.resize(2 * std::size_t(n) + 1);
  H.rowIndex.reserve(4 * pairs.above.size() + 3 * std::size_t(n));
  for (std::uint32_t v = 0; v < n; ++v)
    for (std::uint32_t h = 0; h < 2; ++h) {
      H.colStart[2 * std::size_t(v) + h] = int(H.rowIndex.size());
      H.rowIndex.push_back(int(2 * v + h));
      if (h == 0 && pairs.corner[v])
        H.rowIndex.push_back(int(2 * v + 1));
      for (std::uint32_t k = pairs.start[v]; k < pairs.start[std::size_t(v) + 1]; ++k) {
        H.rowIndex.push_back(int(2 * pairs.above[k]));
        H.rowIndex.push_back(int(2 * pairs.above[k] + 1));
      }
    }
  H.colStart[2 * std::size_t(n)] = int(H.rowIndex.size());
  H.values.assign(H.rowIndex.size(), 0.0);
  return H;
}

inline CSystem SystemOf(const CShape& shape, std::uint32_t n, const CHeld& held)
{
  CSystem system;
  system.L = LocalPatternOf(VertexPairsOf(shape, n, held), n);
  const NPositionSolve::CCompressed& L = system.L;
  const auto at = [&L](std::uint32_t row, std::uint32_t col) { return L.Slot(int(row), int(col)); };
  system.slots.resize(shape.corners.size());
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const auto& c = shape.corners[t];
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        system.slots[t][3 * i + j] = !held[c[i]] && !held[c[j]] ? std::int32_t(at(c[i], c[j])) : -1;
  }
  system.diagonal.resize(n);
  for (std::uint32_t v = 0; v < n; ++v)
    system.diagonal[v] = at(v, v);
  system.heldSlot = system.diagonal[kHeld];
  return system;
}

// Symmetric Dirichlet's reweighting, w² = (σ − σ⁻³) / (σ − 1), 4 at σ = 1.
inline double Reweight(double s)
{
  return std::fabs(s - 1.0) < 1e-8 ? 4.0 : (s - 1.0 / (s * s * s)) / (s - 1.0);
}

// Adds the gradient of the symmetric Dirichlet energy at x (no triangle flipped) to g:
// ∂E/∂J = 2A (J − J⁻ᵀ J⁻¹ J⁻ᵀ) per triangle, carried to the corners through G. The triangles'
// parts on the pool, added on this thread in triangle order (the same sums at any thread count).
inline void AddEnergyGradient(const CShape& shape, const CFVector& x, CFVector& g)
{
  // Per triangle, coordinate h of corner i at 3h + i.
  std::vector<std::array<double, 6>> parts(shape.corners.size());
  NParallel::For(shape.corners.size(), kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      const CRest& r = shape.rest[t];
      if (r.area == 0.0)
        continue;
      double J[2][2];
      Jacobian(shape, t, x, J);
      const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
      const double M[2][2] = {{J[1][1] / det, -J[0][1] / det}, {-J[1][0] / det, J[0][0] / det}}; // J⁻¹
      // K = Mᵀ M Mᵀ
      double MtM[2][2], K[2][2];
      for (unsigned int i = 0; i < 2; ++i)
        for (unsigned int j = 0; j < 2; ++j)
          MtM[i][j] = M[0][i] * M[0][j] + M[1][i] * M[1][j];
      for (unsigned int i = 0; i < 2; ++i)
        for (unsigned int j = 0; j < 2; ++j)
          K[i][j] = MtM[i][0] * M[j][0] + MtM[i][1] * M[j][1];
      for (unsigned int h = 0; h < 2; ++h) {
        const double D0 = 2.0 * r.area * (J[h][0] - K[h][0]), D1 = 2.0 * r.area * (J[h][1] - K[h][1]);
        for (unsigned int i = 0; i < 3; ++i)
          parts[t][3 * h + i] = D0 * r.G[0][i] + D1 * r.G[1][i];
      }
    }
  });
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    if (shape.rest[t].area == 0.0)
      continue;
    const auto& c = shape.corners[t];
    for (unsigned int h = 0; h < 2; ++h)
      for (unsigned int i = 0; i < 3; ++i)
        g[2 * c[i] + h] += parts[t][3 * h + i];
  }
}

// Symmetric Dirichlet's density in 2D is Ψ = I2 (1 + I3⁻²) with I2 = |J|² and I3 = det J. Its
// Hessian in J (entries in the order J00, J01, J10, J11) has closed-form eigenvectors in the frame
// of J's singular vectors, J = U diag(σ1, σ2) Vᵀ: twist U [[0, −1], [1, 0]] Vᵀ / √2, flip
// U [[0, 1], [1, 0]] Vᵀ / √2 and two in the span of the scalings U diag(1, 0) Vᵀ, U diag(0, 1) Vᵀ
// (Smith, De Goes & Kim, "Analytic Eigensystems for Isotropic Distortion Energies", 2019); the
// negative eigenvalues are raised to a small positive floor (projected Newton: Teran, Sifakis,
// Irving & Fedkiw 2005). J must not be flipped.
inline void ProjectedHessian(const double J[2][2], double H[4][4])
{
  // J = q R(a2) + r [[cos a1, sin a1], [sin a1, −cos a1]], so U = R((a1 + a2) / 2) and
  // V = R((a1 − a2) / 2).
  const double e = 0.5 * (J[0][0] + J[1][1]), f = 0.5 * (J[0][0] - J[1][1]);
  const double g = 0.5 * (J[1][0] + J[0][1]), h = 0.5 * (J[1][0] - J[0][1]);
  const double q = std::hypot(e, h), r = std::hypot(f, g);
  const double s1 = q + r, s2 = q - r;
  const double a1 = std::atan2(g, f), a2 = std::atan2(h, e);
  const double cu = std::cos(0.5 * (a1 + a2)), su = std::sin(0.5 * (a1 + a2));
  const double cv = std::cos(0.5 * (a1 - a2)), sv = std::sin(0.5 * (a1 - a2));
  const double U[2][2] = {{cu, -su}, {su, cu}}, V[2][2] = {{cv, -sv}, {sv, cv}};
  // U M Vᵀ flattened row by row.
  const auto frame = [&](const double M[2][2], double out[4]) {
    for (unsigned int i = 0; i < 2; ++i)
      for (unsigned int j = 0; j < 2; ++j) {
        double sum = 0.0;
        for (unsigned int k = 0; k < 2; ++k)
          for (unsigned int l = 0; l < 2; ++l)
            sum += U[i][k] * M[k][l] * V[j][l];
        out[2 * i + j] = sum;
      }
  };
  const double half = std::sqrt(0.5);
  const double mTwist[2][2] = {{0.0, -half}, {half, 0.0}}, mFlip[2][2] = {{0.0, half}, {half, 0.0}};
  const double mD1[2][2] = {{1.0, 0.0}, {0.0, 0.0}}, mD2[2][2] = {{0.0, 0.0}, {0.0, 1.0}};
  double twist[4], flip[4], d1[4], d2[4];
  frame(mTwist, twist);
  frame(mFlip, flip);
  frame(mD1, d1);
  frame(mD2, d2);
  // Ψ's derivatives in the invariants.
  const double i2 = s1 * s1 + s2 * s2, i3 = s1 * s2;
  const double inv3 = 1.0 / i3, inv3sq = inv3 * inv3;
  const double p2 = 1.0 + inv3sq, p3 = -2.0 * i2 * inv3sq * inv3;
  const double p23 = -2.0 * inv3sq * inv3, p33 = 6.0 * i2 * inv3sq * inv3sq;
  // The scalings' 2 × 2 block: ∇I2 = (2σ1, 2σ2), ∇I3 = (σ2, σ1), I3's Hessian [[0, 1], [1, 0]].
  const double g2[2] = {2.0 * s1, 2.0 * s2}, g3[2] = {s2, s1};
  double A[2][2];
  for (unsigned int i = 0; i < 2; ++i)
    for (unsigned int j = 0; j < 2; ++j)
      A[i][j] = (i == j ? 2.0 * p2 : p3) + p33 * g3[i] * g3[j] + p23 * (g2[i] * g3[j] + g3[i] * g2[j]);
  const double mean = 0.5 * (A[0][0] + A[1][1]), diff = 0.5 * (A[0][0] - A[1][1]);
  const double radius = std::hypot(diff, A[0][1]);
  // The first eigenvector at angle t with tan 2t = A01 / diff.
  const double t = 0.5 * std::atan2(A[0][1], diff);
  const double ct = std::cos(t), st = std::sin(t);
  double w1[4], w2[4];
  for (unsigned int k = 0; k < 4; ++k) {
    w1[k] = ct * d1[k] + st * d2[k];
    w2[k] = -st * d1[k] + ct * d2[k];
  }
  const double l[4] = {std::max(mean + radius, 1e-8), std::max(mean - radius, 1e-8), std::max(2.0 * p2 + p3, 1e-8),
                       std::max(2.0 * p2 - p3, 1e-8)};
  const double* w[4] = {w1, w2, twist, flip};
  for (unsigned int i = 0; i < 4; ++i)
    for (unsigned int j = 0; j < 4; ++j)
      H[i][j] = l[0] * w[0][i] * w[0][j] + l[1] * w[1][i] * w[1][j] + l[2] * w[2][i] * w[2][j] +
                l[3] * w[3][i] * w[3][j];
}

// Triangle t's block of the projected Newton matrix at x: 6 × 6 over its corners' (u, v), row
// 2i + h for corner i's coordinate h; exactly symmetric.
inline void TriangleHessian(const CShape& shape, std::size_t t, const CFVector& x, std::array<double, 36>& K)
{
  const CRest& r = shape.rest[t];
  if (r.area == 0.0)
    return;
  double J[2][2], HJ[4][4];
  Jacobian(shape, t, x, J);
  ProjectedHessian(J, HJ);
  // ∂J[h][k] / ∂x[corner i, coordinate h'] = δ(h, h') G[k][i]. The upper half is computed and
  // mirrored.
  for (unsigned int a = 0; a < 6; ++a)
    for (unsigned int b = a; b < 6; ++b) {
      const unsigned int i = a / 2, h = a % 2, j = b / 2, l = b % 2;
      double sum = 0.0;
      for (unsigned int k = 0; k < 2; ++k)
        for (unsigned int m = 0; m < 2; ++m)
          sum += HJ[2 * h + k][2 * l + m] * r.G[k][i] * r.G[m][j];
      K[6 * a + b] = K[6 * b + a] = r.area * sum;
    }
}

// Multiple of the barrier's reach within which pairs have their entries in the systems' patterns,
// and the steps at least between two changes of those. On islands whose Newton systems are ordered
// afresh by minimum degree (below kDissectionUnknowns), Newton's steps change them whenever a pair
// is out of them: an uncovered pair's block enters without its coupling, which stiffens the model
// against moving the vertex along with the side it presses on, so that a layout sliding along its
// contacts creeps until the next change (skull's largest island: 73 steps instead of 63, to a
// higher energy), and there a new analysis costs about one factorisation. On larger islands it
// costs more (symbolic factorisation and the kernel's set-up of a 200k-unknown system: nefertiti's
// largest island, 14 steps either way, took up to 2 s longer).
constexpr double kPatternReach = 3.0;
constexpr unsigned int kCoupleEvery = 5;
// On those smaller islands Newton's pattern also holds the pairs within kNewtonPatternReach: the
// lips of a hole pressed shut keep meeting new sides, and most of its changes were pairs coming
// within the approach's reach from just outside kPatternReach (skull's largest island: 20–24
// patterns, 10–12 with this, at the same steps; the factor's extra fill costs less than the
// analyses it saves). The local step's pattern stays as it is: its factorisations pay for every
// entry.
constexpr double kNewtonPatternReach = 8.0;
// The share of the barrier's weight that Newton's model gives the pairs just out of reach, on
// islands whose patterns are coupled at once (below kDissectionUnknowns). At the whole weight (the
// term's own stiffness at the reach) they hold back the lips of a slit-like hole closing on itself
// more than the energy does: skull's largest island, over 20 jittered unfold paths, takes 54.5
// steps at half weight against 59 (fewer on 19 of them), at the same or a lower stretch, and the
// optimise after it relaxes it again no more often (1 path against 2). Larger islands keep the
// whole weight: nefertiti's largest took a step more at half weight, and its relax runs beside
// the unfold's other islands.
constexpr double kApproachWeight = 0.5;

// The relax stops when the last kStallWindow steps lowered the energy by less than kStallDrop of
// it (contacts that keep cutting the steps short on a layout already near its best), or when a
// whole Newton step predicts less than kNewtonDecrement per unit of 3D area.
constexpr std::size_t kStallWindow = 10;
constexpr double kStallDrop = 2e-3;
// With Newton's steps taken over its direction and the last moves, the relax reaches a given
// energy in fewer steps and then keeps descending at a rate the steps along the direction alone
// never reach (skull's largest island: L2 1.024 after ~85 steps against 1.030 after ~64): after
// such a step it stops at a drop that leaves about the plain steps' stretch, a few steps sooner.
constexpr double kSubspaceStallDrop = 4e-3;
// Far above an isometry's energy the steps can creep on, each taking a nearly constant share of
// what is left (skull's largest island, the lips of its slit-like hole pressed shut: one flap
// swinging round at ~0.05 % of the energy a step, to the stall after ~40 steps, or on a quarter of
// its paths through ~20 steps more into a lower basin). The relax also stops once the last
// kExcessWindow steps lowered the energy by less than kExcessDrop of its excess over an
// isometry's: there 35 steps (33–37 over 60 jittered unfold paths) against 40 (38–61), at L2
// ~1.032 against 1.024–1.031. A stop at 0.15 (33 steps) leaves the lips so little settled that the
// optimise after the unfold crosses them and goes back to its start on a quarter of the paths
// (1 of 60 at 0.1, as with the stall alone). Near an isometry the excess is small and the stall
// above ends the relax.
constexpr std::size_t kExcessWindow = 8;
constexpr double kExcessDrop = 0.1;
constexpr double kNewtonDecrement = 1e-6;
// A step is bent off the contacts it meets within kHoldReach of its length (the line search takes
// at most 0.8 of the way to the first): the earliest kHoldsPerRound in each of up to
// kHoldRounds rounds (each round's bounds cost forward halves of that many right-hand sides on
// the step's factor, and as many vectors of 2n entries held); the bending's small dual problem
// takes kHoldSweeps sweeps. Islands below the dissection threshold take kSmallHoldsPerRound:
// the more a round holds, the fewer steps (skull's largest island 58 → 50.5 at median over
// jitter seeds), but on a large island the held vectors would sit at the unfold's memory peak
// (~150 MB on a 100k-vertex island).
constexpr double kHoldReach = 1.25;
constexpr std::size_t kHoldsPerRound = 8;
constexpr std::size_t kSmallHoldsPerRound = 32;
constexpr unsigned int kHoldRounds = 3;
// The stride of the holds' couplings S.
constexpr std::size_t kMostHolds = kSmallHoldsPerRound * kHoldRounds;
constexpr unsigned int kHoldSweeps = 100;
// Holds whose couplings with one hold are summed in one pass over its rows.
constexpr std::size_t kCoupledAtOnce = 8;
// Products of forward halves a worker takes at least in the couplings (~0.1 ms).
constexpr std::size_t kMinCoupledProductsPerThread = std::size_t(1) << 17;
// The share of the way to the first collapse a step's first trial takes. Newton's steps taken
// further along (0.85–0.95) reach each energy a few steps sooner (skull's largest island over
// jitter seeds, approach blocks at the whole weight, at 0.9: 51 steps instead of 59, the same
// stretch), but the optimise after the unfold then crosses that island's pressed lips and relaxes
// it again from its start three times as often (9 of 30 jitter paths against 3), each time for
// longer than the steps saved, and leaves it at L2 1.032–1.034 where it leaves the paths at 0.8
// mostly at 1.030–1.032.
constexpr double kNewtonCollapseShare = 0.8;
constexpr double kLocalCollapseShare = 0.8;
// A local/global step that lowers the energy by less than kLocalSlowing of it hands over to
// Newton, and one cut short (less than the whole step) by less than kLocalCreeping.
constexpr double kLocalSlowing = 1e-2;
constexpr double kLocalCreeping = 5e-2;
// With the isometric finish to follow, the descent stops after a whole Newton step that predicts
// less than kFinishDecrement per unit of 3D area once the energy is within kFinishExcess of an
// isometry's.
constexpr double kIsometricEnergy = 4.0;
constexpr double kFinishDecrement = 2e-3;
constexpr double kFinishExcess = 0.02;

// A triangle's 6 × 6 Newton block has 21 entries in the lower half (row 2c[i] + h at or below
// column 2c[j] + k): which ones depends only on how its three corners' ids are ordered. Each order
// (a code of three comparisons) lists its block indices 6 (2i + h) + 2j + k in ascending order.
using CLowerBlock = std::array<std::uint8_t, 21>;

inline unsigned int CornerOrderCode(const std::array<std::uint32_t, 3>& c)
{
  return unsigned(c[0] > c[1]) | unsigned(c[1] > c[2]) << 1 | unsigned(c[0] > c[2]) << 2;
}

inline const std::array<CLowerBlock, 8>& LowerBlocks()
{
  static const std::array<CLowerBlock, 8> blocks = [] {
    std::array<CLowerBlock, 8> out{};
    std::array<std::uint32_t, 3> ids{0, 1, 2};
    // Every order of three distinct ids; the two cyclic codes no order gives stay unused.
    do {
      CLowerBlock& block = out[CornerOrderCode(ids)];
      std::size_t m = 0;
      for (unsigned int e = 0; e < 36; ++e)
        if (2 * ids[e / 12] + e / 6 % 2 >= 2 * ids[e % 6 / 2] + e % 2)
          block[m++] = std::uint8_t(e);
    } while (std::next_permutation(ids.begin(), ids.end()));
    return out;
  }();
  return blocks;
}

// The triangles' lower block entries gathered by the slot they sum into: slot s's are the entries
// t * 36 + e of the blocks from start[s] to start[s + 1], in triangle order. Each slot's sum then
// takes the terms in the order the triangles would add them.
struct CBlockGather
{
  std::vector<std::uint32_t> start;   // one per slot of the values, and one past the last
  std::vector<std::uint32_t> entries; // into the triangles' blocks side by side
};

// The Newton system over interleaved coordinates (2v + h) by its lower triangle (in each column the
// rows from the diagonal down, the diagonal first, as the Cholesky takes it without a symmetry
// test), the held vertex's two rows and columns the identity, and where each triangle's lower
// block entries (in LowerBlocks' order for its corners) lie in the values.
struct CNewtonSystem
{
  NPositionSolve::CCompressed H;
  std::vector<std::array<std::int32_t, 21>> slots; // -1 for the held vertex's entries
  std::vector<std::size_t> diagonal;       // 2n entries
  // On islands whose blocks are made in one run (see kBlockRun); else empty.
  CBlockGather gather;
};

inline CBlockGather GatherOf(const CShape& shape, const CNewtonSystem& system);

inline CNewtonSystem NewtonSystemOf(const CShape& shape, std::uint32_t n, const CHeld& held)
{
  CNewtonSystem system;
  system.H = NewtonPatternOf(VertexPairsOf(shape, n, held), n);
  const NPositionSolve::CCompressed& H = system.H;
  const auto at = [&H](std::uint32_t row, std::uint32_t col) { return H.Slot(int(row), int(col)); };
  system.slots.resize(shape.corners.size());
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const auto& c = shape.corners[t];
    const CLowerBlock& block = LowerBlocks()[CornerOrderCode(c)];
    for (std::size_t m = 0; m < block.size(); ++m) {
      const unsigned int e = block[m], i = e / 12, j = e % 6 / 2;
      const std::uint32_t row = 2 * c[i] + e / 6 % 2, col = 2 * c[j] + e % 2;
      // Rows below columns only where a corner repeats (a triangle without area, never assembled).
      system.slots[t][m] = !held[c[i]] && !held[c[j]] ? std::int32_t(row >= col ? at(row, col) : at(col, row)) : -1;
    }
  }
  system.diagonal.resize(2 * std::size_t(n));
  for (std::uint32_t m = 0; m < 2 * n; ++m)
    system.diagonal[m] = at(m, m);
  if (shape.corners.size() <= kBlockRun && Testing::GatheredNewtonBlocks())
    system.gather = GatherOf(shape, system);
  return system;
}

inline CBlockGather GatherOf(const CShape& shape, const CNewtonSystem& system)
{
  // Triangles without area are never assembled.
  const auto forEachEntry = [&](const auto& visit) {
    for (std::size_t t = 0; t < shape.corners.size(); ++t) {
      if (shape.rest[t].area == 0.0)
        continue;
      const CLowerBlock& block = LowerBlocks()[CornerOrderCode(shape.corners[t])];
      for (std::size_t m = 0; m < block.size(); ++m)
        if (const std::int32_t slot = system.slots[t][m]; slot >= 0)
          visit(std::size_t(slot), std::uint32_t(36 * t + block[m]));
    }
  };
  // Counted at each slot's end, filled from its start on, then moved back one slot.
  CBlockGather gather;
  gather.start.assign(system.H.values.size() + 1, 0);
  forEachEntry([&](std::size_t slot, std::uint32_t) { ++gather.start[slot + 1]; });
  for (std::size_t slot = 1; slot < gather.start.size(); ++slot)
    gather.start[slot] += gather.start[slot - 1];
  gather.entries.resize(gather.start.back());
  forEachEntry([&](std::size_t slot, std::uint32_t entry) { gather.entries[gather.start[slot]++] = entry; });
  for (std::size_t slot = gather.start.size() - 1; slot > 0; --slot)
    gather.start[slot] = gather.start[slot - 1];
  gather.start[0] = 0;
  return gather;
}

// Triangle t's block K (over the corners c) added to the system's values at its lower half's slots.
inline void AddTriangleBlock(CNewtonSystem& system, const std::array<std::uint32_t, 3>& c, std::size_t t,
                      const std::array<double, 36>& K)
{
  const CLowerBlock& block = LowerBlocks()[CornerOrderCode(c)];
  for (std::size_t m = 0; m < block.size(); ++m) {
    const long slot = system.slots[t][m];
    if (slot >= 0)
      system.H.values[std::size_t(slot)] += K[block[m]];
  }
}

// Vertex pairs (lower id first, sorted, unique) that a border barrier term may couple without
// their sharing a triangle.
using CCoupled = std::vector<std::array<std::uint32_t, 2>>;

// The pattern of base with the extra entries (column, row; sorted, unique) added, values zero;
// where[k] is the index in the result of base's entry k. Linear in the entries.
inline NPositionSolve::CCompressed Merged(const NPositionSolve::CCompressed& base, const std::vector<std::array<int, 2>>& extra,
                                   std::vector<std::size_t>& where)
{
  NPositionSolve::CCompressed out;
  out.n = base.n;
  out.colStart.resize(std::size_t(base.n) + 1);
  out.rowIndex.reserve(base.rowIndex.size() + extra.size());
  where.resize(base.rowIndex.size());
  std::size_t e = 0;
  for (int col = 0; col < base.n; ++col) {
    out.colStart[std::size_t(col)] = int(out.rowIndex.size());
    std::size_t k = std::size_t(base.colStart[std::size_t(col)]);
    const std::size_t end = std::size_t(base.colStart[std::size_t(col) + 1]);
    while (k < end || (e < extra.size() && extra[e][0] == col)) {
      const bool more = e < extra.size() && extra[e][0] == col;
      if (more && (k == end || extra[e][1] < base.rowIndex[k])) {
        out.rowIndex.push_back(extra[e++][1]);
        continue;
      }
      if (more && extra[e][1] == base.rowIndex[k])
        ++e; // already there
      where[k] = out.rowIndex.size();
      out.rowIndex.push_back(base.rowIndex[k++]);
    }
  }
  out.colStart[std::size_t(base.n)] = int(out.rowIndex.size());
  out.values.assign(out.rowIndex.size(), 0.0);
  return out;
}

template <std::size_t K>
void MoveSlots(const std::vector<std::size_t>& where, std::vector<std::array<std::int32_t, K>>& slots,
               std::vector<std::size_t>& diagonal)
{
  for (std::array<std::int32_t, K>& block : slots)
    for (std::int32_t& slot : block)
      if (slot >= 0)
        slot = std::int32_t(where[std::size_t(slot)]);
  for (std::size_t& slot : diagonal)
    slot = where[slot];
}

// The same for a Newton system and its gathered entries (where[k] the new slot of old slot k, the
// new slots between gather none), their starts into moved (zeros, one per new slot and one more).
inline void MoveSlots(const std::vector<std::size_t>& where, std::vector<std::uint32_t>& moved, CNewtonSystem& system)
{
  MoveSlots(where, system.slots, system.diagonal);
  std::vector<std::uint32_t>& start = system.gather.start;
  if (start.empty())
    return;
  for (std::size_t k = 0; k < where.size(); ++k)
    moved[where[k] + 1] = start[k + 1] - start[k];
  for (std::size_t slot = 1; slot < moved.size(); ++slot)
    moved[slot] += moved[slot - 1];
  start.swap(moved);
}

// The entries of the coupled pairs (the held vertices' left out) added to system's pattern, its
// slots carried over in place. The couplings only grow, so merging them into the last coupled
// system gives the pattern a merge into the base would, without the base held beside it.
inline void CoupleInPlace(CSystem& system, const CCoupled& coupled, const CHeld& held)
{
  std::vector<std::array<int, 2>> extra;
  extra.reserve(2 * coupled.size());
  for (const auto& [u, v] : coupled)
    if (!held[u] && !held[v]) {
      extra.push_back({int(u), int(v)});
      extra.push_back({int(v), int(u)});
    }
  std::sort(extra.begin(), extra.end());
  std::vector<std::size_t> where;
  system.L = Merged(system.L, extra, where);
  MoveSlots(where, system.slots, system.diagonal);
  system.heldSlot = where[system.heldSlot];
}

// Newton's pattern with the entries of the coupled pairs (the held vertices' left out), zero
// values; where gets the place of each of its entries in it.
inline NPositionSolve::CCompressed CoupledPattern(const CNewtonSystem& base, const CCoupled& coupled, const CHeld& held,
                                           std::vector<std::size_t>& where)
{
  std::vector<std::array<int, 2>> extra;
  extra.reserve(4 * coupled.size());
  for (const auto& [u, v] : coupled)
    if (!held[u] && !held[v])
      for (unsigned int h = 0; h < 2; ++h)
        for (unsigned int k = 0; k < 2; ++k)
          extra.push_back({int(2 * u + k), int(2 * v + h)}); // u < v: below the diagonal
  std::sort(extra.begin(), extra.end());
  return Merged(base.H, extra, where);
}

// The local step's weight of triangle t at y, one per triangle: the mean of its two singular
// values' weights; angle gets the closest rotation's.
inline double LocalWeight(const CShape& shape, std::size_t t, const CFVector& y, double& angle)
{
  double J[2][2], s1 = 0.0, s2 = 0.0;
  Jacobian(shape, t, y, J);
  Singular(J, s1, s2, angle);
  return shape.rest[t].area * 0.5 * (Reweight(s1) + Reweight(s2));
}

// x scaled so that its UV area is the 3D area, the scale the energies are measured at; false
// when either area is not positive.
inline bool AtRestScale(const CShape& shape, const CFVector& x, std::uint32_t n, CFVector& y)
{
  const double area = CIsomap::ComputeArea(shape.corners, x);
  if (!(shape.area3D > 0.0) || !(area > 0.0))
    return false;
  y = CFVector(2 * n);
  const double scale = std::sqrt(shape.area3D / area);
  for (std::uint32_t k = 0; k < 2 * n; ++k)
    y[k] = x[k] * scale;
  return true;
}

// The local step's matrix and right-hand side at y: per triangle the closest rotation and the
// weight of the proxy energy; the held vertex's columns move to the right-hand side.
inline void AssembleLocalStep(const CShape& shape, const CSystem& system, const CFVector& y, std::uint32_t n,
                       NPositionSolve::CCompressed& L, std::vector<double>& rhs)
{
  std::fill(L.values.begin(), L.values.end(), 0.0);
  std::fill(rhs.begin(), rhs.end(), 0.0);
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const CRest& r = shape.rest[t];
    if (r.area == 0.0)
      continue;
    double angle = 0.0;
    const double w = LocalWeight(shape, t, y, angle);
    const double co = std::cos(angle), si = std::sin(angle);
    const double R[2][2] = {{co, -si}, {si, co}};
    const auto& c = shape.corners[t];
    for (unsigned int i = 0; i < 3; ++i) {
      for (unsigned int j = 0; j < 3; ++j) {
        const long slot = system.slots[t][3 * i + j];
        if (slot >= 0)
          L.values[std::size_t(slot)] += w * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j]);
      }
      // The gradient of u should be R's first row, that of v its second.
      for (unsigned int h = 0; h < 2; ++h)
        rhs[h * n + c[i]] += w * (r.G[0][i] * R[h][0] + r.G[1][i] * R[h][1]);
    }
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        if (c[i] != kHeld && c[j] == kHeld)
          for (unsigned int h = 0; h < 2; ++h)
            rhs[h * n + c[i]] -= w * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j]) * y[2 * kHeld + h];
  }
  L.values[system.heldSlot] = 1.0;
  rhs[kHeld] = y[2 * kHeld];
  rhs[n + kHeld] = y[2 * kHeld + 1];
}

// The local step's line search: short of the first collapse, halved until the energy drops
// without a new border crossing. Returns the energy at trial, infinite when no step lowered it.
template <class NewCrossing>
double SearchLocalStep(const CShape& shape, const CFVector& y, const CFVector& d, double energy,
                       const NewCrossing& newCrossing, CFVector& trial)
{
  const std::size_t size = trial.Size();
  double step = std::min(1.0, 0.8 * FlipFreeStep(shape, y, d));
  for (unsigned int k = 0; k < 30 && step > 0.0; ++k, step *= 0.5) {
    for (std::size_t m = 0; m < size; ++m)
      trial[m] = y[m] + step * d[m];
    const double next = EnergyOf(shape, trial);
    if (next < energy && !newCrossing(trial))
      return next;
  }
  return kInfinity;
}

// Rounds of the split hold solves (Testing::SplitHoldRounds).
inline std::atomic<unsigned int> g_SplitHoldRounds{0};
// Regions whose turned tip was not tried again (Testing::TurnedTipsSkipped).
inline std::atomic<unsigned int> g_TurnedTipsSkipped{0};

// Triangles per thread of WholeTurns' angles (an arc tangent each corner).
constexpr std::size_t kTurnsPerThread = 4096;

// The border vertices around which the triangles turn a whole turn or more at x: there the
// vertex's two sides pass over each other with nothing but their common end to meet at (a
// flip-free layout then overlaps there). With first, only the first found.
inline std::vector<std::uint32_t> WholeTurns(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                      const NBorderBarrier::CBorder& border, const CFVector& x, std::uint32_t n,
                                      bool first)
{
  std::vector<std::uint32_t> found;
  if (border.verts.empty() || x.Size() < 2 * std::size_t(n))
    return found;
  // Each corner's angle on its own, side by side; their sums in corner order, as one thread
  // adds them.
  std::vector<double> angle(3 * corners.size());
  NParallel::For(corners.size(), kTurnsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t)
      for (unsigned int k = 0; k < 3; ++k) {
        const auto& c = corners[t];
        const std::uint32_t a = c[k], b = c[(k + 1) % 3], e = c[(k + 2) % 3];
        const double ux = x[2 * b] - x[2 * a], uy = x[2 * b + 1] - x[2 * a + 1];
        const double vx = x[2 * e] - x[2 * a], vy = x[2 * e + 1] - x[2 * a + 1];
        angle[3 * t + k] = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
      }
  });
  std::vector<double> turn(n, 0.0);
  for (std::size_t t = 0; t < corners.size(); ++t)
    for (unsigned int k = 0; k < 3; ++k)
      turn[corners[t][k]] += angle[3 * t + k];
  // A vertex the border passes more than once has as many fans, each short of a turn.
  std::vector<unsigned int> passes(n, 0);
  for (const auto& side : border.sides)
    if (side[0] < n)
      ++passes[side[0]];
  const double whole = 2.0 * std::numbers::pi * (1.0 - 1e-12);
  for (const std::uint32_t v : border.verts)
    if (v < n && turn[v] >= whole * std::max(passes[v], 1u)) {
      found.push_back(v);
      if (first)
        break;
    }
  return found;
}

// Whether the border crosses itself at x: two sides without a common end cross or touch, or the
// triangles around a border vertex turn a whole turn or more.
inline bool Crosses(const std::vector<std::array<std::uint32_t, 3>>& corners, const NBorderBarrier::CBorder& border,
             const CFVector& x, std::uint32_t n)
{
  return NBorderBarrier::Crosses(border, x) || !WholeTurns(corners, border, x, n, true).empty();
}

inline bool Crosses(const CSubMesh& island, const NBorderBarrier::CBorder& border, const CFVector& x)
{
  return Crosses(CIsomap::TriCorners(island), border, x, island.GetVertsNB());
}

}
