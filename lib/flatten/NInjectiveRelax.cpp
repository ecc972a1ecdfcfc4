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

namespace NJIX::NInjectiveRelax {

namespace {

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
void PutRest(CShape& shape, std::size_t t, double a, double p, double q)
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

CShape ShapeOf(const CSubMesh& island)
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
CShape ShapeOf(const CRelaxInput& input)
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
void Jacobian(const CShape& shape, std::size_t t, const CFVector& x, double J[2][2])
{
  const auto& c = shape.corners[t];
  const CRest& r = shape.rest[t];
  for (unsigned int h = 0; h < 2; ++h)
    for (unsigned int k = 0; k < 2; ++k)
      J[h][k] = r.G[k][0] * x[2 * c[0] + h] + r.G[k][1] * x[2 * c[1] + h] + r.G[k][2] * x[2 * c[2] + h];
}

// Singular values (σ2 negative for a flipped map) and the closest rotation's angle.
void Singular(const double J[2][2], double& s1, double& s2, double& angle)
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
double EnergyOf(const CShape& shape, const CFVector& x)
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
double FlipFreeRoot(const std::array<std::uint32_t, 3>& c, const CFVector& x, const CFVector& d)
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
double FlipFreeStep(const CShape& shape, const CFVector& x, const CFVector& d)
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

CHeld HeldFirst(std::uint32_t n)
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

CVertexPairs VertexPairsOf(const CShape& shape, std::uint32_t n, const CHeld& held)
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
NPositionSolve::CCompressed LocalPatternOf(const CVertexPairs& pairs, std::uint32_t n)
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
NPositionSolve::CCompressed NewtonPatternOf(const CVertexPairs& pairs, std::uint32_t n)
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

CSystem SystemOf(const CShape& shape, std::uint32_t n, const CHeld& held)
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
double Reweight(double s)
{
  return std::fabs(s - 1.0) < 1e-8 ? 4.0 : (s - 1.0 / (s * s * s)) / (s - 1.0);
}


// Adds the gradient of the symmetric Dirichlet energy at x (no triangle flipped) to g:
// ∂E/∂J = 2A (J − J⁻ᵀ J⁻¹ J⁻ᵀ) per triangle, carried to the corners through G. The triangles'
// parts on the pool, added on this thread in triangle order (the same sums at any thread count).
void AddEnergyGradient(const CShape& shape, const CFVector& x, CFVector& g)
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
void ProjectedHessian(const double J[2][2], double H[4][4])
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
void TriangleHessian(const CShape& shape, std::size_t t, const CFVector& x, std::array<double, 36>& K)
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

unsigned int CornerOrderCode(const std::array<std::uint32_t, 3>& c)
{
  return unsigned(c[0] > c[1]) | unsigned(c[1] > c[2]) << 1 | unsigned(c[0] > c[2]) << 2;
}

const std::array<CLowerBlock, 8>& LowerBlocks()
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

CBlockGather GatherOf(const CShape& shape, const CNewtonSystem& system);

CNewtonSystem NewtonSystemOf(const CShape& shape, std::uint32_t n, const CHeld& held)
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

CBlockGather GatherOf(const CShape& shape, const CNewtonSystem& system)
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
void AddTriangleBlock(CNewtonSystem& system, const std::array<std::uint32_t, 3>& c, std::size_t t,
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
NPositionSolve::CCompressed Merged(const NPositionSolve::CCompressed& base, const std::vector<std::array<int, 2>>& extra,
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
void MoveSlots(const std::vector<std::size_t>& where, std::vector<std::uint32_t>& moved, CNewtonSystem& system)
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
void CoupleInPlace(CSystem& system, const CCoupled& coupled, const CHeld& held)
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
NPositionSolve::CCompressed CoupledPattern(const CNewtonSystem& base, const CCoupled& coupled, const CHeld& held,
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
double LocalWeight(const CShape& shape, std::size_t t, const CFVector& y, double& angle)
{
  double J[2][2], s1 = 0.0, s2 = 0.0;
  Jacobian(shape, t, y, J);
  Singular(J, s1, s2, angle);
  return shape.rest[t].area * 0.5 * (Reweight(s1) + Reweight(s2));
}

// x scaled so that its UV area is the 3D area, the scale the energies are measured at; false
// when either area is not positive.
bool AtRestScale(const CShape& shape, const CFVector& x, std::uint32_t n, CFVector& y)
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

}

double Energy(const CSubMesh& island, const CFVector& x)
{
  const CShape shape = ShapeOf(island);
  return shape.area3D > 0.0 ? EnergyOf(shape, x) / shape.area3D : kInfinity;
}

unsigned int Minimise(const CSubMesh& island, CFVector& x, unsigned int iterations, bool keepBorder)
{
  const CGathered gathered(island);
  return Minimise(gathered.Input(), x, iterations, keepBorder);
}

namespace {

// The local step's matrix and right-hand side at y: per triangle the closest rotation and the
// weight of the proxy energy; the held vertex's columns move to the right-hand side.
void AssembleLocalStep(const CShape& shape, const CSystem& system, const CFVector& y, std::uint32_t n,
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

}

unsigned int Minimise(const CRelaxInput& input, CFVector& x, unsigned int iterations, bool keepBorder)
{
  const std::uint32_t n = input.VertsNB();
  if (n < 3 || iterations == 0 || x.Size() < 2 * std::size_t(n))
    return 0;
  const CShape shape = ShapeOf(input);
  CFVector y;
  if (!AtRestScale(shape, x, n, y))
    return 0;
  double energy = EnergyOf(shape, y);
  if (!std::isfinite(energy))
    return 0;
  // The border crossings the layout starts with; a step that adds one is shortened.
  NBijectiveKeeper::CBorderLoops loops;
  NBijectiveKeeper::CPairSet crossings, found;
  if (keepBorder) {
    loops = *input.loops;
    NBijectiveKeeper::BorderIntersection(loops, y, crossings, 0.0);
  }
  const auto newCrossing = [&](const CFVector& z) {
    if (!keepBorder)
      return false;
    return NBijectiveKeeper::BorderIntersection(loops, z, found, 0.0) > crossings.size();
  };

  CSystem system = SystemOf(shape, n, HeldFirst(n));
  NSparseDirect::CCholesky factor;
  NSparseDirect::CCompressedView view = system.L.View();
  std::vector<double> rhs(2 * std::size_t(n)), solution(2 * std::size_t(n));
  CFVector d(2 * n), trial(2 * n);
  unsigned int done = 0;
  for (; done < iterations; ++done) {
    AssembleLocalStep(shape, system, y, n, system.L, rhs);
    view.values = system.L.values.data();
    if (factor.Solve(view, rhs.data(), solution.data()) != NSparseDirect::kSolved)
      break;
    if (factor.SolveFactorised(rhs.data(), solution.data(), 2) != NSparseDirect::kSolved)
      break;
    for (std::uint32_t v = 0; v < n; ++v) {
      d[2 * v] = solution[v] - y[2 * v];
      d[2 * v + 1] = solution[n + v] - y[2 * v + 1];
    }
    const double next = SearchLocalStep(shape, y, d, energy, newCrossing, trial);
    if (!(next < energy))
      break;
    y = trial;
    const bool slow = energy - next < 1e-3 * energy;
    energy = next;
    if (slow) {
      ++done;
      break;
    }
  }
  if (done > 0)
    for (std::uint32_t k = 0; k < 2 * n; ++k)
      x[k] = y[k];
  return done;
}

namespace {
std::atomic<unsigned int> g_SplitHoldRounds{0};
}

namespace Testing {

bool& SplitHoldSolves()
{
  static bool split = true;
  return split;
}

unsigned int SplitHoldRounds()
{
  return g_SplitHoldRounds.load();
}

bool& LocalStepsOnly()
{
  static bool local = false;
  return local;
}

bool& BendOffContacts()
{
  static bool bend = true;
  return bend;
}

bool& SubspaceSteps()
{
  static bool subspace = true;
  return subspace;
}

bool& WiderNewtonPattern()
{
  static bool wider = true;
  return wider;
}

bool& NewtonWithinFactor()
{
  static bool within = true;
  return within;
}

bool& GatheredNewtonBlocks()
{
  static bool gathered = true;
  return gathered;
}

double& NewtonCollapseShare()
{
  static double share = kNewtonCollapseShare;
  return share;
}

std::uint64_t& StartJitter()
{
  static std::uint64_t seed = 0;
  return seed;
}

bool& ExcessStop()
{
  static bool excess = true;
  return excess;
}

}

namespace {

// The last Newton moves a Newton step's subspace holds beside its direction.
constexpr std::size_t kSubspaceMoves = 2;

// The symmetric Dirichlet energy's exact second derivatives at x along the directions: H (k × k,
// row-major, k = dirs.size()) gets dᵢᵀ ∇²E dⱼ for j ≤ i. Per triangle, with Ψ = I2 (1 + I3⁻²),
// d²Ψ[A, B] = 2⟨A, B⟩ (1 + I3⁻²) − 4 I3⁻³ (⟨J, A⟩ I3'[B] + ⟨J, B⟩ I3'[A]) + I2 (6 I3⁻⁴ I3'[A] I3'[B]
// − 2 I3⁻³ I3''[A, B]), A and B the directions' Jacobians. The triangles' parts on the pool,
// summed in triangle order on this thread.
void SubspaceHessian(const CShape& shape, const CFVector& x, const std::vector<const CFVector*>& dirs,
                     std::vector<double>& H)
{
  const std::size_t k = dirs.size(), pairsNB = k * (k + 1) / 2;
  std::vector<double> parts(shape.corners.size() * pairsNB, 0.0);
  NParallel::For(shape.corners.size(), kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    double A[kSubspaceMoves + 1][2][2], dI3[kSubspaceMoves + 1], JA[kSubspaceMoves + 1];
    for (std::size_t t = begin; t < end; ++t) {
      const CRest& r = shape.rest[t];
      if (r.area == 0.0)
        continue;
      double J[2][2];
      Jacobian(shape, t, x, J);
      const double I3 = J[0][0] * J[1][1] - J[0][1] * J[1][0];
      const double I2 = J[0][0] * J[0][0] + J[0][1] * J[0][1] + J[1][0] * J[1][0] + J[1][1] * J[1][1];
      const double inv = 1.0 / I3, inv2 = inv * inv, inv3 = inv2 * inv;
      for (std::size_t i = 0; i < k; ++i) {
        Jacobian(shape, t, *dirs[i], A[i]);
        dI3[i] = J[0][0] * A[i][1][1] + A[i][0][0] * J[1][1] - J[0][1] * A[i][1][0] - A[i][0][1] * J[1][0];
        JA[i] = J[0][0] * A[i][0][0] + J[0][1] * A[i][0][1] + J[1][0] * A[i][1][0] + J[1][1] * A[i][1][1];
      }
      double* out = &parts[t * pairsNB];
      for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
          const double AB = A[i][0][0] * A[j][0][0] + A[i][0][1] * A[j][0][1] + A[i][1][0] * A[j][1][0] +
                            A[i][1][1] * A[j][1][1];
          const double ddI3 =
            A[i][0][0] * A[j][1][1] + A[j][0][0] * A[i][1][1] - A[i][0][1] * A[j][1][0] - A[j][0][1] * A[i][1][0];
          *out++ = r.area * (2.0 * AB * (1.0 + inv2) - 4.0 * inv3 * (JA[i] * dI3[j] + JA[j] * dI3[i]) +
                             I2 * (6.0 * inv2 * inv2 * dI3[i] * dI3[j] - 2.0 * inv3 * ddI3));
        }
    }
  });
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const double* in = &parts[t * pairsNB];
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j <= i; ++j)
        H[i * k + j] += *in++;
  }
}

// Solves the leading used × used block of H (k × k, row-major) for c = −g's leading entries by
// Cholesky; false when that block is not positive definite.
bool SolveSmallPositive(const std::vector<double>& H, std::size_t k, std::size_t used, const std::vector<double>& g,
                        std::vector<double>& c)
{
  std::vector<double> L(used * used, 0.0);
  for (std::size_t i = 0; i < used; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = H[i * k + j];
      for (std::size_t p = 0; p < j; ++p)
        sum -= L[i * used + p] * L[j * used + p];
      if (i == j) {
        if (!(sum > 1e-12 * std::fabs(H[i * k + i])))
          return false;
        L[i * used + i] = std::sqrt(sum);
      } else {
        L[i * used + j] = sum / L[j * used + j];
      }
    }
  c.assign(used, 0.0);
  for (std::size_t i = 0; i < used; ++i) {
    double sum = -g[i];
    for (std::size_t p = 0; p < i; ++p)
      sum -= L[i * used + p] * c[p];
    c[i] = sum / L[i * used + i];
  }
  for (std::size_t i = used; i-- > 0;) {
    double sum = c[i];
    for (std::size_t p = i + 1; p < used; ++p)
      sum -= L[p * used + i] * c[p];
    c[i] = sum / L[i * used + i];
  }
  return true;
}

struct CHold;

// MinimiseBijective's descent: the layout y at the rest scale, its energy with the barrier's
// share, the barrier's pairs of this step and both step matrices with their factors.
class CBarrierDescent
{
public:
  // held empty: only vertex kHeld is held and the steps' rotation is taken out; else the vertices
  // it marks keep their positions. A stop already set once the start is measured leaves Newton's
  // base unbuilt (the descent is not wanted: its first step is never taken).
  CBarrierDescent(const CShape& shape, const NBorderBarrier::CBorder& border, std::uint32_t n, CFVector y,
                  CHeld held = {}, const std::atomic<bool>* stop = nullptr);

  // Whether the start's energy is finite (no triangle collapsed, no border vertex on a side).
  bool Started() const { return std::isfinite(m_Energy); }
  // One step of the kind in use: whether the descent goes on, ends, or ends after this step
  // (which lowered the energy).
  enum class EStep { Go, End, EndAfter };
  EStep Step(unsigned int done, double hopeless);
  const CFVector& Layout() const { return m_Y; }
  // The isometric finish follows the descent: it may stop once near its lengths.
  void FinishFollows(bool follows) { m_FinishFollows = follows; }
  // The steps' trace and times go to report (none when null).
  void Trace(CBijectiveReport* report) { m_Report = report; }
  // Before the first step: the local factor takes this order of the vertices (Newton's follows
  // it), when it holds each vertex once.
  void OrderVertices(const std::vector<int>& order)
  {
    if (order.size() == m_N)
      m_LocalFactor.GivePermutation(order);
  }
  // Per unit of 3D area.
  double Energy() const { return (m_Energy - m_Barrier) / m_Shape.area3D; }
  double Barrier() const { return m_Barrier / m_Shape.area3D; }

private:
  double Total(const CFVector& z, double* barrier) const;
  void OrderNewtonByLocal();
  void OrderNewtonByVertices();
  void AnalyseNewton();
  void GatherTerms();
  void CoverPairs(unsigned int done);
  bool LocalDirection();
  bool NewtonDirection();
  void AssembleNewton();
  void TakeOutRotation();
  void SubspaceDirection();
  void KeepMove(double step);
  bool InverseOfHolds(const std::vector<CHold>& holds, std::size_t first, double* out);
  unsigned int HoldOffContacts();
  // The line search's first trial: what bounded it, its fraction, and the halvings from it.
  struct CSearch
  {
    CBijectiveReport::ELimit limit = CBijectiveReport::ELimit::Whole;
    double first = 0.0;
    unsigned int halvings = 0;
  };
  double LineSearch(double& next, double& nextBarrier, CSearch& search);
  bool Converged(unsigned int done, double hopeless, double decrease, double step, double predicted);

  static void Couple(const std::vector<std::array<std::uint32_t, 3>>& pairs, CCoupled& coupled);
  void Couple(const std::vector<std::array<std::uint32_t, 3>>& pairs) { Couple(pairs, m_Coupled); }
  // With newton, whether Newton's pattern has the pair (it also holds m_Wider).
  bool CoupledHas(std::uint32_t u, std::uint32_t v, bool newton = false) const
  {
    const std::array<std::uint32_t, 2> key{std::min(u, v), std::max(u, v)};
    return std::binary_search(m_Coupled.begin(), m_Coupled.end(), key) ||
           (newton && std::binary_search(m_Wider.begin(), m_Wider.end(), key));
  }
  bool SolveNewton();
  bool CoupleWithinFactor(const std::vector<std::array<std::uint32_t, 3>>& uncovered);
  void AddGatheredBlocks();
  void AddPairBlocks(const std::vector<NBorderBarrier::CPairHessian>& approach);

  const CShape& m_Shape;
  const NBorderBarrier::CBorder& m_Border;
  const std::uint32_t m_N;
  const bool m_FreeRotation;
  const CHeld m_Held;
  // The barrier's reach a fraction of each border side's length, its weight a mean triangle's
  // area (the scale of one triangle's energy).
  const double m_Reach = kContactFraction;
  const double m_Lambda;
  // Newton's steps change the patterns whenever a pair is out of them (see kCoupleEvery).
  const bool m_CoupleAtOnce;
  const std::size_t m_HoldsPerRound;
  CFVector m_Y;
  double m_Energy = kInfinity, m_Barrier = 0.0;

  // The barrier's pairs couple a border vertex with the ends of a side it shares no triangle
  // with. The patterns hold the pairs within a wider reach, so that they change (and the
  // Cholesky analyses again) only when a pair comes within reach that was out of that one. Each
  // system is made again from its base when it is next used after the pairs changed.
  CCoupled m_Coupled;
  // On smaller islands Newton's pattern holds these pairs too (see kNewtonPatternReach).
  CCoupled m_Wider;
  // Newton's base is made on the pool while the first local steps run (their ordering, the
  // longest part of the first, is serial); Newton's first step waits for it, and its arrays
  // become that step's system. Each system takes later couplings in place.
  CNewtonSystem m_NewtonBase;
  std::unique_ptr<NParallel::CAsync<std::function<void()>>> m_NewtonBuild;
  unsigned int m_Couplings = 1, m_SystemAt = 0, m_LocalAt = 0, m_CoupledAt = 0;
  unsigned int m_NewtonCouplings = 1; // changes of Newton's pattern
  bool m_WithinFactor = false;        // the last change stayed within the factor's fill
  CNewtonSystem m_System;
  CSystem m_Local;
  NSparseDirect::CCholesky m_Factor, m_LocalFactor;

  std::vector<double> m_Rhs, m_Solution;
  std::vector<NBorderBarrier::CPairHessian> m_Pairs;
  std::vector<char> m_Covered;
  std::vector<std::array<double, 36>> m_Blocks; // of one run of kBlockRun triangles
  std::vector<double> m_Weights;
  CFVector m_G, m_D, m_Trial;
  // The last Newton moves taken, newest first (kSubspaceMoves of them at most): Newton's model
  // converges only linearly along the energy's slow modes, which these moves follow.
  std::vector<CFVector> m_Moves;
  // Far from its lengths (the convex start) Newton's steps are cut short by the first collapse;
  // local/global steps, whose matrix ignores the rotations, make the way there, and Newton takes
  // over once they slow down, or once they are cut short and slowing: cut by a collapse or a
  // contact again and again, they creep along one direction (consecutive moves nearly parallel)
  // where Newton, bent off the contacts, makes more of each step. Two failed steps in a row end
  // the descent.
  bool m_Newton = false;
  bool m_Factored = false; // the step's factor is held
  // The step's searches of its last bending round when that round met no contact: the first
  // collapse along m_D and the reach within which no border vertex meets a side (0: none known).
  double m_SearchedFlip = kInfinity, m_ContactFreeReach = 0.0;
  bool m_FinishFollows = false;
  unsigned int m_Failed = 0;
  std::vector<double> m_History; // the energy after each step
  CBijectiveReport* m_Report = nullptr;
};

CBarrierDescent::CBarrierDescent(const CShape& shape, const NBorderBarrier::CBorder& border, std::uint32_t n, CFVector y,
                                 CHeld held, const std::atomic<bool>* stop)
  : m_Shape(shape), m_Border(border), m_N(n), m_FreeRotation(held.empty()),
    m_Held(held.empty() ? HeldFirst(n) : std::move(held)), m_Lambda(shape.area3D / double(shape.corners.size())),
    m_CoupleAtOnce(2 * std::size_t(n) < NSparseDirect::CCholesky::kDissectionUnknowns),
    m_HoldsPerRound(m_CoupleAtOnce ? kSmallHoldsPerRound : kHoldsPerRound),
    m_Y(std::move(y)), m_Local(SystemOf(shape, n, m_Held)), m_Rhs(2 * std::size_t(n)),
    m_Solution(2 * std::size_t(n)), m_G(2 * n), m_D(2 * n), m_Trial(2 * n)
{
  m_Energy = Total(m_Y, &m_Barrier);
  if (!std::isfinite(m_Energy) || (stop != nullptr && stop->load()))
    return;
  m_NewtonBuild = std::make_unique<NParallel::CAsync<std::function<void()>>>(
    [this] { m_NewtonBase = NewtonSystemOf(m_Shape, m_N, m_Held); });
  Couple(NBorderBarrier::Pairs(m_Border, m_Y, kPatternReach * m_Reach));
  // Both are refactorised at every step and their patterns only grow with the couplings. Only
  // the local factor merges its supernodes: the Newton factor's merged zeros (~70 MB on a
  // 100k-vertex island) would set the unfold's peak memory for a few per cent of its time.
  if (2 * std::size_t(n) >= NSparseDirect::CCholesky::kDissectionUnknowns) {
    for (NSparseDirect::CCholesky* f : {&m_Factor, &m_LocalFactor}) {
      f->SetOrdering(NSparseDirect::CCholesky::EOrdering::Dissection);
      f->KeepOrdering(true);
    }
    m_LocalFactor.MergeSupernodes(true);
  }
  // The local factor is supernodal at any size and filled by the library's own kernel: a hold
  // then costs forward halves over the few supernodes its entries reach instead of two whole
  // solves on a simplicial factor, and the factorisation and solves take the same bits at any
  // thread count.
  m_LocalFactor.ForceSupernodal(true);
  m_LocalFactor.SetNumeric(NSparseDirect::CCholesky::ENumeric::Own);
}

double CBarrierDescent::Total(const CFVector& z, double* barrier) const
{
  // The barrier's part on the pool beside the triangles'.
  double b = 0.0;
  NParallel::CAsync<std::function<void()>> barrierPart(
    [this, &z, &b] { b = NBorderBarrier::Energy(m_Border, z, m_Reach, m_Lambda); });
  const double e = EnergyOf(m_Shape, z);
  barrierPart.Wait();
  if (!std::isfinite(e))
    return kInfinity;
  if (barrier != nullptr)
    *barrier = b;
  return e + b;
}

void CBarrierDescent::Couple(const std::vector<std::array<std::uint32_t, 3>>& pairs, CCoupled& coupled)
{
  for (const auto& [p, a, b] : pairs) {
    coupled.push_back({std::min(p, a), std::max(p, a)});
    coupled.push_back({std::min(p, b), std::max(p, b)});
  }
  std::sort(coupled.begin(), coupled.end());
  coupled.erase(std::unique(coupled.begin(), coupled.end()), coupled.end());
}

// The energy's exact gradient and the barrier's pairs within reach with their Hessians. The
// barrier's pairs are found on the pool beside the triangles' gradient, and added after it.
void CBarrierDescent::GatherTerms()
{
  std::fill(m_G.begin(), m_G.end(), 0.0);
  m_Pairs.clear();
  NBorderBarrier::CFoundTerms barrier;
  NParallel::CAsync<std::function<void()>> barrierSearch(
    [this, &barrier] { barrier = NBorderBarrier::FindTerms(m_Border, m_Y, m_Reach, m_Lambda, true, true); });
  AddEnergyGradient(m_Shape, m_Y, m_G);
  barrierSearch.Wait();
  NBorderBarrier::AddFoundTerms(barrier, &m_G, &m_Pairs);
}

// Pairs out of the patterns are added with those within the wider reach, at most every few steps
// or, on smaller islands, at once for a Newton step (each change costs an analysis); until then
// their blocks enter without the coupling.
void CBarrierDescent::CoverPairs(unsigned int done)
{
  const bool atOnce = m_Newton && m_CoupleAtOnce;
  const auto covered = [this, atOnce](const NBorderBarrier::CPairHessian& pair) {
    return CoupledHas(pair.ids[0], pair.ids[1], atOnce) && CoupledHas(pair.ids[0], pair.ids[2], atOnce);
  };
  std::vector<std::array<std::uint32_t, 3>> uncovered;
  for (const NBorderBarrier::CPairHessian& pair : m_Pairs)
    if (!covered(pair))
      uncovered.push_back(pair.ids);
  if (!uncovered.empty() && atOnce && CoupleWithinFactor(uncovered)) {
    ++m_Couplings;
    ++m_NewtonCouplings;
    m_CoupledAt = done;
  } else if (!uncovered.empty() && (atOnce || done >= m_CoupledAt + kCoupleEvery)) {
    m_WithinFactor = false;
    Couple(uncovered);
    Couple(NBorderBarrier::Pairs(m_Border, m_Y, kPatternReach * m_Reach));
    ++m_Couplings;
    ++m_NewtonCouplings;
    m_CoupledAt = done;
    if (atOnce && Testing::WiderNewtonPattern())
      Couple(NBorderBarrier::Pairs(m_Border, m_Y, kNewtonPatternReach * m_Reach), m_Wider);
  }
  m_Covered.resize(m_Pairs.size());
  for (std::size_t k = 0; k < m_Pairs.size(); ++k)
    m_Covered[k] = covered(m_Pairs[k]);
}

// The entries of Newton's pattern that the pairs (vertex, side's ends) couple.
std::vector<std::array<int, 2>> NewtonEntriesOf(const std::vector<std::array<std::uint32_t, 3>>& pairs)
{
  std::vector<std::array<int, 2>> entries;
  entries.reserve(8 * pairs.size());
  for (const auto& [p, a, b] : pairs)
    for (const std::uint32_t q : {a, b})
      for (unsigned int h = 0; h < 2; ++h)
        for (unsigned int k = 0; k < 2; ++k)
          entries.push_back({int(2 * p + h), int(2 * q + k)});
  return entries;
}

// When Newton's factor already holds the entries of the pairs out of its pattern (its fill
// reaches them: the lips of a pressed slit slide a few sides at a time), they join the pattern
// without a new analysis, and so do the pairs within the wider reach that it holds; the
// next Newton step only sets the factor's kernel up for the grown pattern. False, and nothing
// coupled, when some entry is out of the factor.
bool CBarrierDescent::CoupleWithinFactor(const std::vector<std::array<std::uint32_t, 3>>& uncovered)
{
  if (!Testing::NewtonWithinFactor() || !m_Factor.FactorHolds(NewtonEntriesOf(uncovered)))
    return false;
  Couple(uncovered);
  if (Testing::WiderNewtonPattern()) {
    std::vector<std::array<std::uint32_t, 3>> held;
    for (const std::array<std::uint32_t, 3>& pair : NBorderBarrier::Pairs(m_Border, m_Y, kNewtonPatternReach * m_Reach))
      if (!(CoupledHas(pair[0], pair[1], true) && CoupledHas(pair[0], pair[2], true)) &&
          m_Factor.FactorHolds(NewtonEntriesOf({pair})))
        held.push_back(pair);
    Couple(held, m_Wider);
  }
  m_WithinFactor = true;
  return true;
}

// The local/global step: (2 L + B) d = −∇E, halved; u and v share the matrix, so each pair's block
// enters as the mean of its u and v parts (positive semi-definite as the block is).
bool CBarrierDescent::LocalDirection()
{
  // Each step factorises its own matrix: the other kind's values wait for nothing.
  m_Factor.DropFactor();
  if (m_LocalAt != m_Couplings) {
    CoupleInPlace(m_Local, m_Coupled, m_Held);
    m_LocalAt = m_Couplings;
  }
  NPositionSolve::CCompressed& L = m_Local.L;
  std::fill(L.values.begin(), L.values.end(), 0.0);
  // The weights on the pool, added into the matrix on this thread in triangle order.
  m_Weights.resize(m_Shape.corners.size());
  NParallel::For(m_Shape.corners.size(), kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      double angle = 0.0;
      m_Weights[t] = m_Shape.rest[t].area == 0.0 ? 0.0 : LocalWeight(m_Shape, t, m_Y, angle);
    }
  });
  for (std::size_t t = 0; t < m_Shape.corners.size(); ++t) {
    const CRest& r = m_Shape.rest[t];
    if (r.area == 0.0)
      continue;
    const double w = m_Weights[t];
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j) {
        const long slot = m_Local.slots[t][3 * i + j];
        if (slot >= 0)
          L.values[std::size_t(slot)] += w * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j]);
      }
  }
  for (std::size_t k = 0; k < m_Pairs.size(); ++k)
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        if (const NBorderBarrier::CPairHessian& pair = m_Pairs[k];
            !m_Held[pair.ids[i]] && !m_Held[pair.ids[j]] && (m_Covered[k] || i == j))
          L.values[L.Slot(int(pair.ids[i]), int(pair.ids[j]))] +=
            0.25 * (pair.H[6 * (2 * i) + 2 * j] + pair.H[6 * (2 * i + 1) + 2 * j + 1]);
  const std::uint32_t n = m_N;
  for (std::uint32_t v = 0; v < n; ++v) {
    m_Rhs[v] = -0.5 * m_G[2 * v];
    m_Rhs[n + v] = -0.5 * m_G[2 * v + 1];
  }
  for (std::uint32_t v = 0; v < n; ++v)
    if (m_Held[v]) {
      L.values[m_Local.diagonal[v]] = 1.0;
      m_Rhs[v] = 0.0;
      m_Rhs[n + v] = 0.0;
    }
  const NSparseDirect::CCompressedView localView = L.View();
  // u and v in one pass over the factor; a smaller island's by the factor's own sweeps (serial
  // below the plan's size), as its Newton step.
  const auto solve = [this] {
    return m_CoupleAtOnce ? m_LocalFactor.SolveFactorisedPlain(m_Rhs.data(), m_Solution.data(), 2)
                          : m_LocalFactor.SolveFactorised(m_Rhs.data(), m_Solution.data(), 2);
  };
  if ((!m_LocalFactor.HasPattern(localView) && m_LocalFactor.Analyse(localView) != NSparseDirect::kSolved) ||
      m_LocalFactor.Factorise(localView) != NSparseDirect::kSolved || solve() != NSparseDirect::kSolved)
    return false;
  for (std::uint32_t v = 0; v < n; ++v) {
    m_D[2 * v] = m_Solution[v];
    m_D[2 * v + 1] = m_Solution[n + v];
  }
  m_Factored = true;
  return true;
}

// Projected Newton: per triangle the Hessian in J made positive, carried to the corners, and each
// barrier pair's block. The triangles' blocks on the pool, summed into the matrix in triangle
// order on this thread (the same values at any thread count).
bool CBarrierDescent::NewtonDirection()
{
  m_LocalFactor.DropFactor();
  if (m_NewtonBuild) {
    m_NewtonBuild->Wait();
    m_NewtonBuild.reset();
  }
  if (m_SystemAt == m_NewtonCouplings) {
    AssembleNewton();
  } else {
    if (m_SystemAt == 0)
      m_System = std::exchange(m_NewtonBase, CNewtonSystem());
    std::vector<std::size_t> where;
    CCoupled coupled;
    coupled.reserve(m_Coupled.size() + m_Wider.size());
    std::set_union(m_Coupled.begin(), m_Coupled.end(), m_Wider.begin(), m_Wider.end(), std::back_inserter(coupled));
    m_System.H = CoupledPattern(m_System, coupled, m_Held, where);
    m_SystemAt = m_NewtonCouplings;
    // The new pattern's order, analysis and kernel set-up (about a factorisation's time) on this
    // thread, where their memory comes and goes (a worker's would keep what they free), while
    // the pool carries the slots over and fills the values (in memory allocated here).
    std::vector<std::uint32_t> moved(m_System.gather.start.empty() ? 0 : m_System.H.values.size() + 1, 0);
    NParallel::CAsync<std::function<void()>> assembly([this, &where, &moved] {
      MoveSlots(where, moved, m_System);
      AssembleNewton();
    });
    AnalyseNewton();
    assembly.Wait();
  }
  if (!SolveNewton())
    return false;
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    m_D[m] = m_Solution[m];
  if (m_FreeRotation)
    TakeOutRotation();
  return true;
}

// Newton's matrix at m_Y in m_System's values, and the step's right-hand side (m_System's
// pattern is only read).
void CBarrierDescent::AssembleNewton()
{
  NPositionSolve::CCompressed& H = m_System.H;
  std::fill(H.values.begin(), H.values.end(), 0.0);
  // The pairs just out of reach stiffen the model so that the full step does not run their
  // vertices onto the sides (the pattern already holds them: they are within its wider reach).
  // Their search on the pool beside the triangles' blocks.
  std::vector<NBorderBarrier::CPairHessian> approach;
  NParallel::CAsync<std::function<void()>> approachSearch([this, &approach] {
    approach = NBorderBarrier::ApproachHessians(m_Border, m_Y, m_Reach, kPatternReach,
                                                (m_CoupleAtOnce ? kApproachWeight : 1.0) * m_Lambda);
  });
  // The triangles' blocks a run at a time: all of them at once would hold 288 bytes a triangle
  // (56 MB on a 200k-triangle island) beside the factor at the relax's peak.
  const std::size_t trisNB = m_Shape.corners.size();
  m_Blocks.resize(std::min(trisNB, kBlockRun));
  for (std::size_t first = 0; first < trisNB; first += kBlockRun) {
    const std::size_t last = std::min(trisNB, first + kBlockRun);
    NParallel::For(last - first, kMinTrisPerThread, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k)
        TriangleHessian(m_Shape, first + k, m_Y, m_Blocks[k]);
    });
    if (!m_System.gather.start.empty()) {
      AddGatheredBlocks();
      continue;
    }
    for (std::size_t t = first; t < last; ++t) {
      if (m_Shape.rest[t].area == 0.0)
        continue;
      AddTriangleBlock(m_System, m_Shape.corners[t], t, m_Blocks[t - first]);
    }
  }
  approachSearch.Wait();
  AddPairBlocks(approach);
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    m_Rhs[m] = -m_G[m];
  for (std::uint32_t v = 0; v < m_N; ++v)
    if (m_Held[v])
      for (unsigned int h = 0; h < 2; ++h) {
        H.values[m_System.diagonal[2 * v + h]] = 1.0;
        m_Rhs[2 * v + h] = 0.0;
      }
}

// The triangles' blocks (all in m_Blocks) summed slot by slot on the pool.
void CBarrierDescent::AddGatheredBlocks()
{
  const CBlockGather& gather = m_System.gather;
  std::vector<double>& values = m_System.H.values;
  NParallel::For(values.size(), kMinGatheredSlotsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t slot = begin; slot < end; ++slot) {
      double sum = 0.0;
      for (std::uint32_t k = gather.start[slot]; k < gather.start[slot + 1]; ++k)
        sum += m_Blocks[gather.entries[k] / 36][gather.entries[k] % 36];
      values[slot] = sum;
    }
  });
}

// The barrier pairs' blocks, then the approach blocks, added in that order. Where each entry goes
// is found on the pool (a search in its column), the additions made on this thread in order.
void CBarrierDescent::AddPairBlocks(const std::vector<NBorderBarrier::CPairHessian>& approach)
{
  const NPositionSolve::CCompressed& H = m_System.H;
  const std::size_t pairsNB = m_Pairs.size(), blocksNB = pairsNB + approach.size();
  const auto blockOf = [&](std::size_t k) -> const NBorderBarrier::CPairHessian& {
    return k < pairsNB ? m_Pairs[k] : approach[k - pairsNB];
  };
  std::vector<std::array<std::int32_t, 36>> slots(blocksNB);
  NParallel::For(blocksNB, kMinPairBlocksPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const NBorderBarrier::CPairHessian& pair = blockOf(k);
      const bool covered = k < pairsNB ? m_Covered[k] != 0
                                       : CoupledHas(pair.ids[0], pair.ids[1], m_CoupleAtOnce) &&
                                           CoupledHas(pair.ids[0], pair.ids[2], m_CoupleAtOnce);
      for (unsigned int a = 0; a < 6; ++a)
        for (unsigned int b = 0; b < 6; ++b) {
          const std::uint32_t va = pair.ids[a / 2], vb = pair.ids[b / 2];
          const std::uint32_t row = 2 * va + a % 2, col = 2 * vb + b % 2;
          slots[k][6 * a + b] = !m_Held[va] && !m_Held[vb] && row >= col && (covered || va == vb)
                                  ? std::int32_t(H.Slot(int(row), int(col)))
                                  : -1;
        }
    }
  });
  std::vector<double>& values = m_System.H.values;
  for (std::size_t k = 0; k < blocksNB; ++k)
    for (unsigned int e = 0; e < 36; ++e)
      if (const std::int32_t slot = slots[k][e]; slot >= 0)
        values[std::size_t(slot)] += blockOf(k).H[e];
}

// Newton's step from m_System into m_Solution. On smaller islands the factor's own sweeps solve
// it (a third of CHOLMOD's one-column solve's time there, other rounding); a matrix that is not
// positive definite takes the fallback solve.
bool CBarrierDescent::SolveNewton()
{
  const NSparseDirect::CCompressedView view = m_System.H.View();
  NSparseDirect::CSolveReport report;
  if (m_CoupleAtOnce) {
    if (m_Factor.FactoriseLower(view, &report) != NSparseDirect::kSolved)
      return false;
    if (!m_Factor.NotPosDef()) {
      m_Factored = true;
      return m_Factor.SolveFactorisedPlain(m_Rhs.data(), m_Solution.data(), 1) == NSparseDirect::kSolved;
    }
  }
  if (m_Factor.SolveLower(view, m_Rhs.data(), m_Solution.data(), &report) != NSparseDirect::kSolved)
    return false;
  m_Factored = !report.m_CholeskyFellBack;
  return true;
}

// The order and analysis of m_System's new pattern and the kernel's set-up for it, from the
// pattern alone (the values are being filled meanwhile); a pattern grown within the factor's
// fill (CoupleWithinFactor) keeps the analysis and only sets the kernel up again. A failure is
// left to the factorisation, which analyses again and reports it.
void CBarrierDescent::AnalyseNewton()
{
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  NSparseDirect::CCompressedView pattern = m_System.H.View();
  pattern.values = nullptr;
  if (m_WithinFactor && m_Factor.Extend(pattern) == NSparseDirect::kSolved) {
    if (m_Report != nullptr) {
      m_Report->newtonPatternSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++m_Report->newtonExtensionsNB;
    }
    return;
  }
  if (m_CoupleAtOnce)
    OrderNewtonByVertices();
  OrderNewtonByLocal();
  m_Factor.Prepare(pattern);
  if (m_Report != nullptr) {
    m_Report->newtonPatternSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++m_Report->newtonPatternsNB;
  }
}

namespace {

// An order of the vertices carried to their coordinates: vertex v's 2v and 2v + 1 side by side.
std::vector<int> CoordinatePairsOf(const std::vector<int>& vertexOrder)
{
  std::vector<int> coordinates;
  coordinates.reserve(2 * vertexOrder.size());
  for (const int v : vertexOrder) {
    coordinates.push_back(2 * v);
    coordinates.push_back(2 * v + 1);
  }
  return coordinates;
}

}

// Newton's system, once the local one was ordered, takes that order of the vertices by their
// coordinate pairs: its own dissection costs 0.8–0.9 s on a 100k-vertex island (as much as two
// of its factorisations) for a factor of about the same size.
void CBarrierDescent::OrderNewtonByLocal()
{
  const std::vector<int>& order = m_LocalFactor.KeptPermutation();
  if (!m_Factor.KeptPermutation().empty() || order.size() != m_N ||
      2 * std::size_t(m_N) < NSparseDirect::CCholesky::kDissectionUnknowns)
    return;
  m_Factor.GivePermutation(CoordinatePairsOf(order));
}

// On islands whose Newton systems are ordered afresh at each new pattern, the order is found on
// the vertex graph of the pattern (a vertex's two coordinates share their rows) and carried to
// the coordinate pairs: a quarter of the entries to order. A pattern's own order, kept for the
// next ones, would place the newly coupled vertices of a contact apart (they are far apart
// across the mesh) and their entries would fill the factor: flops six times in a few couplings.
void CBarrierDescent::OrderNewtonByVertices()
{
  // Column 2v's even rows are the vertices below v that share a block with it, sorted.
  const NPositionSolve::CCompressed& H = m_System.H;
  std::vector<int> colStart(std::size_t(m_N) + 1), rowIndex;
  rowIndex.reserve(H.rowIndex.size() / 4 + m_N);
  for (std::uint32_t v = 0; v < m_N; ++v) {
    colStart[v] = int(rowIndex.size());
    for (int k = H.colStart[2 * std::size_t(v)]; k < H.colStart[2 * std::size_t(v) + 1]; ++k)
      if (const int row = H.rowIndex[std::size_t(k)]; row % 2 == 0)
        rowIndex.push_back(row / 2);
  }
  colStart[m_N] = int(rowIndex.size());
  const NSparseDirect::CCompressedView graph{int(m_N), colStart.data(), rowIndex.data(), nullptr};
  const std::vector<int> order = NSparseDirect::MinimumDegreeVertexOrder(graph);
  if (order.size() != m_N) {
    m_Factor.KeepOrdering(false); // the analysis orders the coordinates itself
    return;
  }
  m_Factor.GivePermutation(CoordinatePairsOf(order));
}

// Only the translation is held: the energy's rotation is a near-null direction of Newton's
// matrix, along which the solution picks up a large share (a growth of the layout once the step
// is taken along a straight line). It is taken out about the held vertex.
void CBarrierDescent::TakeOutRotation()
{
  double along = 0.0, norm = 0.0;
  for (std::uint32_t v = 0; v < m_N; ++v) {
    const double rx = m_Y[2 * kHeld + 1] - m_Y[2 * v + 1], ry = m_Y[2 * v] - m_Y[2 * kHeld];
    along += m_D[2 * v] * rx + m_D[2 * v + 1] * ry;
    norm += rx * rx + ry * ry;
  }
  const double turn = norm > 0.0 ? along / norm : 0.0;
  for (std::uint32_t v = 0; v < m_N; ++v) {
    m_D[2 * v] -= turn * (m_Y[2 * kHeld + 1] - m_Y[2 * v + 1]);
    m_D[2 * v + 1] -= turn * (m_Y[2 * v] - m_Y[2 * kHeld]);
  }
}

// Newton's direction d is replaced by the step that minimises the exact energy's second-order
// model over d and the last moves: along the slow mode the projected Hessian is stiffer than the
// energy (the whole step falls short), and consecutive moves nearly repeat. The model's Hessian in
// that small subspace is exact (the energy's and the barrier pairs'); a subspace in which it is not
// positive definite, or whose step goes backward along d, drops its oldest move until only d is
// left.
void CBarrierDescent::SubspaceDirection()
{
  if (m_Moves.empty())
    return;
  std::vector<const CFVector*> dirs{&m_D};
  for (const CFVector& move : m_Moves)
    dirs.push_back(&move);
  const std::size_t k = dirs.size();
  std::vector<double> H(k * k, 0.0), g(k, 0.0);
  SubspaceHessian(m_Shape, m_Y, dirs, H);
  for (const NBorderBarrier::CPairHessian& pair : m_Pairs)
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        double sum = 0.0;
        for (unsigned int a = 0; a < 6; ++a)
          for (unsigned int b = 0; b < 6; ++b)
            sum += (*dirs[i])[2 * pair.ids[a / 2] + a % 2] * pair.H[6 * a + b] * (*dirs[j])[2 * pair.ids[b / 2] + b % 2];
        H[i * k + j] += sum;
      }
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < i; ++j)
      H[j * k + i] = H[i * k + j];
    for (std::uint32_t m = 0; m < 2 * m_N; ++m)
      g[i] += m_G[m] * (*dirs[i])[m];
  }
  for (std::size_t used = k; used > 1; --used) {
    std::vector<double> c;
    if (!SolveSmallPositive(H, k, used, g, c) || !(c[0] > 0.0))
      continue;
    CFVector d(2 * m_N);
    for (std::uint32_t m = 0; m < 2 * m_N; ++m) {
      double sum = 0.0;
      for (std::size_t i = 0; i < used; ++i)
        sum += c[i] * (*dirs[i])[m];
      d[m] = sum;
    }
    m_D = std::move(d);
    return;
  }
}

// Keeps the move just taken along m_D as the newest of the last moves.
void CBarrierDescent::KeepMove(double step)
{
  if (m_Moves.size() == kSubspaceMoves)
    m_Moves.pop_back();
  CFVector move(2 * m_N);
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    move[m] = step * m_D[m];
  m_Moves.insert(m_Moves.begin(), std::move(move));
}

// One bound of HoldOffContacts: a border vertex and the side it would meet, the gradient of its
// distance to the side over the three (6 entries), and the least gᵀD the step may have.
struct CHold
{
  std::array<std::uint32_t, 3> ids;
  double g[6];
  double bound;
};

// The bound for a contact at y, false when the vertex lies on the side or the side has no length.
bool HoldOf(const NBorderBarrier::CContact& contact, const CFVector& y, const CHeld& held, double reach, CHold& hold)
{
  const auto [v, a, b] = contact.ids;
  const double px = y[2 * v], py = y[2 * v + 1];
  const double ax = y[2 * a], ay = y[2 * a + 1], bx = y[2 * b], by = y[2 * b + 1];
  const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
  if (!(len2 > 0.0))
    return false;
  const double t = std::clamp(((px - ax) * ex + (py - ay) * ey) / len2, 0.0, 1.0);
  const double nx = px - (ax + t * ex), ny = py - (ay + t * ey);
  const double d = std::hypot(nx, ny);
  if (!(d > 0.0))
    return false;
  hold.ids = contact.ids;
  const double ux = nx / d, uy = ny / d;
  const double g[6] = {ux, uy, -(1.0 - t) * ux, -(1.0 - t) * uy, -t * ux, -t * uy};
  for (unsigned int i = 0; i < 6; ++i)
    hold.g[i] = held[hold.ids[i / 2]] ? 0.0 : g[i];
  hold.bound = -(d - std::min(reach * std::sqrt(len2), 0.5 * d));
  return true;
}

// Where coordinate e of a hold's three vertices lies in column `column` of width-row columns.
std::size_t HoldSlot(std::size_t width, std::size_t column, std::uint32_t id, unsigned int e)
{
  return column * width + 2 * std::size_t(id) + e % 2;
}

// out = M⁻¹ g for the gradients of the holds from first on, 2n interleaved entries each, M the
// step's matrix: Newton's, or the local step's 2 L for u and v alike (each gradient's u and v parts
// two columns on L's factor). The right-hand sides are written straight into the solve's layout.
bool CBarrierDescent::InverseOfHolds(const std::vector<CHold>& holds, std::size_t first, double* out)
{
  const std::size_t n = m_N, width = 2 * n, added = holds.size() - first;
  if (m_Newton) {
    std::vector<double> columns(width * added, 0.0);
    for (std::size_t j = 0; j < added; ++j)
      for (unsigned int e = 0; e < 6; ++e)
        columns[HoldSlot(width, j, holds[first + j].ids[e / 2], e)] += holds[first + j].g[e];
    return m_Factor.SolveFactorised(columns.data(), out, int(added)) == NSparseDirect::kSolved;
  }
  std::vector<double> packed(width * added, 0.0);
  for (std::size_t j = 0; j < added; ++j)
    for (unsigned int e = 0; e < 6; ++e)
      packed[j * width + (e % 2) * n + holds[first + j].ids[e / 2]] += holds[first + j].g[e];
  // Every entry is written by the solve.
  const std::unique_ptr<double[]> solved(new double[width * added]);
  if (m_LocalFactor.SolveFactorised(packed.data(), solved.get(), int(2 * added)) != NSparseDirect::kSolved)
    return false;
  for (std::size_t c = 0; c < added; ++c)
    for (std::size_t v = 0; v < n; ++v) {
      out[c * width + 2 * v] = 0.5 * solved[c * width + v];
      out[c * width + 2 * v + 1] = 0.5 * solved[c * width + n + v];
    }
  return true;
}

// Holds for the earliest of a round's contacts (by the vertex's order where they are equal), at
// most perRound new ones, none twice.
void AddEarliestHolds(std::vector<NBorderBarrier::CContact> contacts, const CFVector& y, const CHeld& held,
                      double reach, std::size_t perRound, std::vector<CHold>& holds)
{
  std::stable_sort(contacts.begin(), contacts.end(),
                   [](const NBorderBarrier::CContact& p, const NBorderBarrier::CContact& q) { return p.at < q.at; });
  const std::size_t first = holds.size();
  for (const NBorderBarrier::CContact& contact : contacts) {
    if (holds.size() == first + perRound)
      break;
    CHold hold;
    if (std::none_of(holds.begin(), holds.end(), [&](const CHold& h) { return h.ids == contact.ids; }) &&
        HoldOf(contact, y, held, reach, hold))
      holds.push_back(hold);
  }
}

// The new holds' (from first on) gᵀD of the unbent step.
void CoupleNewHolds(const std::vector<CHold>& holds, std::size_t first, const CFVector& unbent,
                    std::vector<double>& free)
{
  const std::size_t m = holds.size();
  free.resize(m);
  for (std::size_t i = first; i < m; ++i) {
    free[i] = 0.0;
    for (unsigned int e = 0; e < 6; ++e)
      free[i] += holds[i].g[e] * unbent[2 * holds[i].ids[e / 2] + e % 2];
  }
}

// HoldOffContacts' solves with the step's matrix M: M⁻¹ of the holds' gradients G, their couplings
// S = Gᵀ M⁻¹ G and the bent step D + M⁻¹ G μ. On a supernodal factor M = Pᵀ L Lᵀ P by the solve's
// halves: a gradient has six entries, so its forward half y = L⁻¹ P g walks only the supernodes
// from them up to the root, S comes from those halves' products (gᵢᵀ M⁻¹ gⱼ = yᵢ · yⱼ), and each
// round pays one backward half, of G μ, instead of two whole solves of every new gradient. Other
// factors take the whole solves. Newton's M is its own matrix; the local step's is 2 L for u and v
// alike, each gradient's u and v parts two columns on L's factor.
class CHoldSolves
{
public:
  using CInverse = std::function<bool(const std::vector<CHold>&, std::size_t, double*)>;
  // At most maxHolds holds in all.
  CHoldSolves(NSparseDirect::CCholesky& factor, bool newton, std::uint32_t n, std::size_t maxHolds, CInverse inverse)
    : m_Factor(factor), m_Newton(newton), m_N(n), m_Width(2 * std::size_t(n)),
      m_MaxHolds(maxHolds), m_Inverse(std::move(inverse))
  {
  }
  // The holds from first on, new this round.
  bool Add(const std::vector<CHold>& holds, std::size_t first);
  // Their rows and columns of S.
  void Couple(const std::vector<CHold>& holds, std::size_t first, std::vector<double>& S) const;
  // d = unbent + M⁻¹ G μ over every hold so far.
  bool Bent(const CFVector& unbent, const std::vector<double>& mu, CFVector& d);

private:
  // Factor columns per hold, and the factor's size.
  std::size_t Columns() const { return m_Newton ? 1 : 2; }
  std::size_t FactorN() const { return m_Newton ? m_Width : m_N; }
  const double* Forward(std::size_t hold, std::size_t column) const
  {
    return m_Forward.get() + (hold * Columns() + column) * FactorN();
  }
  bool AddWhole(const std::vector<CHold>& holds, std::size_t first);
  void CoupleByHalves(std::size_t first, std::size_t m, std::vector<double>& S) const;
  void CoupleColumn(std::size_t j, std::size_t m, std::vector<double>& S) const;

  NSparseDirect::CCholesky& m_Factor;
  const bool m_Newton;
  const std::size_t m_N, m_Width, m_MaxHolds;
  const CInverse m_Inverse;
  int m_Halves = -1; // not yet known
  // The halves: each hold's forward columns (room for every round's, as m_Whole), each round's
  // rows where they may be non-zero, and each hold's round.
  std::unique_ptr<double[]> m_Forward;
  std::vector<std::vector<int>> m_Rows;
  std::vector<std::size_t> m_RoundOf;
  // The whole solves: M⁻¹ g of each hold, 2n interleaved entries, with room for every round's at
  // once (growing would hold two copies, a large island's peak); pages are touched only as each
  // round writes its holds'.
  std::unique_ptr<double[]> m_Whole;
};

bool CHoldSolves::AddWhole(const std::vector<CHold>& holds, std::size_t first)
{
  if (!m_Whole) {
    m_Whole.reset(new double[m_Width * m_MaxHolds]);
    // Holds of earlier rounds solved by halves have no whole solves: they bend by nothing here.
    std::fill(m_Whole.get(), m_Whole.get() + m_Width * first, 0.0);
  }
  return m_Inverse(holds, first, m_Whole.get() + m_Width * first);
}

bool CHoldSolves::Add(const std::vector<CHold>& holds, std::size_t first)
{
  if (m_Halves == 0 || !Testing::SplitHoldSolves()) {
    m_Halves = 0;
    return AddWhole(holds, first);
  }
  std::vector<int> start{0}, rows;
  std::vector<double> values;
  for (std::size_t j = first; j < holds.size(); ++j)
    for (std::size_t c = 0; c < Columns(); ++c) {
      for (unsigned int e = 0; e < 6; ++e)
        if (holds[j].g[e] != 0.0 && (m_Newton || e % 2 == c)) {
          const std::uint32_t id = holds[j].ids[e / 2];
          rows.push_back(int(m_Newton ? 2 * id + e % 2 : id));
          values.push_back(holds[j].g[e]);
        }
      start.push_back(int(rows.size()));
    }
  std::vector<int> touched;
  if (!m_Forward)
    m_Forward.reset(new double[FactorN() * Columns() * m_MaxHolds]);
  if (!m_Factor.ForwardFew(int(start.size() - 1), start.data(), rows.data(), values.data(),
                           m_Forward.get() + first * Columns() * FactorN(), touched)) {
    m_Halves = 0;
    return AddWhole(holds, first);
  }
  m_Halves = 1;
  ++g_SplitHoldRounds;
  m_RoundOf.resize(holds.size(), m_Rows.size());
  m_Rows.push_back(std::move(touched));
  return true;
}

void CHoldSolves::Couple(const std::vector<CHold>& holds, std::size_t first, std::vector<double>& S) const
{
  const std::size_t m = holds.size();
  if (m_Halves == 1) {
    CoupleByHalves(first, m, S);
    return;
  }
  for (std::size_t j = first; j < m; ++j)
    for (std::size_t i = 0; i < m; ++i) {
      double sum = 0.0;
      for (unsigned int e = 0; e < 6; ++e)
        sum += holds[i].g[e] * m_Whole[HoldSlot(m_Width, j, holds[i].ids[e / 2], e)];
      S[i * kMostHolds + j] = S[j * kMostHolds + i] = sum;
    }
}

// yᵢ · yⱼ over the rows of yⱼ's round (it is zero outside them), kCoupledAtOnce holds i along one
// pass over those rows: each sum takes its terms in the order it would alone, while the pass
// shares yⱼ's loads and the sums' additions overlap instead of waiting on one another. The new
// holds' columns of S on the pool, each by one thread, then carried to their rows (a sum of two
// new holds is the same either way round: the same products in the same order).
void CHoldSolves::CoupleByHalves(std::size_t first, std::size_t m, std::vector<double>& S) const
{
  const std::size_t products = Columns() * m * m_Rows[m_RoundOf[first]].size();
  const std::size_t perThread =
    std::max<std::size_t>(1, kMinCoupledProductsPerThread / std::max<std::size_t>(1, products));
  NParallel::For(m - first, perThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = first + begin; j < first + end; ++j)
      CoupleColumn(j, m, S);
  });
  for (std::size_t j = first; j < m; ++j)
    for (std::size_t i = 0; i < first; ++i)
      S[j * kMostHolds + i] = S[i * kMostHolds + j];
}

// Column j of S over holds [0, m).
void CHoldSolves::CoupleColumn(std::size_t j, std::size_t m, std::vector<double>& S) const
{
  const std::vector<int>& rows = m_Rows[m_RoundOf[j]];
  for (std::size_t from = 0; from < m; from += kCoupledAtOnce) {
    const std::size_t count = std::min(kCoupledAtOnce, m - from);
    double sums[kCoupledAtOnce] = {};
    for (std::size_t c = 0; c < Columns(); ++c) {
      const double* yj = Forward(j, c);
      // Past the last hold the slots read yⱼ again; their sums are not kept.
      const double* yi[kCoupledAtOnce];
      for (std::size_t q = 0; q < kCoupledAtOnce; ++q)
        yi[q] = q < count ? Forward(from + q, c) : yj;
      for (const int r : rows) {
        const double y = yj[r];
        for (std::size_t q = 0; q < kCoupledAtOnce; ++q)
          sums[q] += yi[q][r] * y;
      }
    }
    for (std::size_t q = 0; q < count; ++q)
      S[(from + q) * kMostHolds + j] = m_Newton ? sums[q] : 0.5 * sums[q];
  }
}

bool CHoldSolves::Bent(const CFVector& unbent, const std::vector<double>& mu, CFVector& d)
{
  if (m_Halves != 1) {
    // Hold by hold over the whole step: each entry takes the same sums in the same order as
    // entry by entry over the holds, reading each solve once, in order.
    for (std::size_t k = 0; k < m_Width; ++k)
      d[k] = unbent[k];
    for (std::size_t j = 0; j < mu.size(); ++j) {
      const double weight = mu[j];
      const double* whole = m_Whole.get() + j * m_Width;
      for (std::size_t k = 0; k < m_Width; ++k)
        d[k] += weight * whole[k];
    }
    return true;
  }
  if (std::all_of(mu.begin(), mu.end(), [](double value) { return value == 0.0; })) {
    d = unbent;
    return true;
  }
  const std::size_t size = FactorN();
  std::vector<double> w(size * Columns(), 0.0), x(size * Columns());
  for (std::size_t j = 0; j < mu.size(); ++j)
    for (std::size_t c = 0; c < Columns(); ++c) {
      const double* yj = Forward(j, c);
      double* wc = w.data() + c * size;
      for (const int r : m_Rows[m_RoundOf[j]])
        wc[r] += mu[j] * yj[r];
    }
  if (m_Factor.BackwardOfForward(w.data(), x.data(), int(Columns())) != NSparseDirect::kSolved)
    return false;
  if (m_Newton) {
    for (std::size_t k = 0; k < m_Width; ++k)
      d[k] = unbent[k] + x[k];
  } else {
    for (std::size_t v = 0; v < m_N; ++v) {
      d[2 * v] = unbent[2 * v] + 0.5 * x[v];
      d[2 * v + 1] = unbent[2 * v + 1] + 0.5 * x[m_N + v];
    }
  }
  return true;
}

// The dual: μ ≥ 0 minimising ½ μᵀ S μ − μᵀ (bound − free), by projected Gauss–Seidel sweeps from
// the last round's μ (new holds start at 0).
void SolveHoldDual(const std::vector<CHold>& holds, const std::vector<double>& S, const std::vector<double>& free,
                   std::vector<double>& mu)
{
  const std::size_t m = holds.size();
  mu.resize(m, 0.0);
  for (unsigned int sweep = 0; sweep < kHoldSweeps; ++sweep)
    for (std::size_t i = 0; i < m; ++i) {
      const double diagonal = S[i * kMostHolds + i];
      if (!(diagonal > 0.0))
        continue;
      double Smu = 0.0;
      for (std::size_t j = 0; j < m; ++j)
        Smu += S[i * kMostHolds + j] * mu[j];
      mu[i] = std::max(0.0, mu[i] + (holds[i].bound - free[i] - Smu) / diagonal);
    }
}

// A step that would run border vertices onto sides is bent so that each keeps off: for the
// vertices the step meets a side with first, the distance d to that side, taken to first order
// along the step, may shrink only to min(ε, d / 2). The step that solves the step's model under
// those bounds is D + M⁻¹ G μ (M the step's matrix, G the distances' gradients, μ ≥ 0 from the
// small dual problem over Gᵀ M⁻¹ G); the bent step's contacts are looked for again a few times. The barrier sees a pair
// only within ε, so without this the steps of a layout whose border runs up against itself along
// long stretches are nearly all cut short at 0.1–0.5 of their length by one pair or another.
// Returns the bounds the step was bent with.
unsigned int CBarrierDescent::HoldOffContacts()
{
  if (!m_Factored || m_Border.sides.empty())
    return 0;
  std::vector<CHold> holds;
  std::vector<double> S(kMostHolds * kMostHolds, 0.0), mu, free; // S = Gᵀ M⁻¹ G
  const CFVector unbent = m_D;
  CHoldSolves solves(m_Newton ? m_Factor : m_LocalFactor, m_Newton, m_N, m_HoldsPerRound * kHoldRounds,
                     [this](const std::vector<CHold>& all, std::size_t first, double* out) {
                       return InverseOfHolds(all, first, out);
                     });
  for (unsigned int round = 0; round < kHoldRounds; ++round) {
    // Contacts past the first collapse do not cut the step.
    const double flip = FlipFreeStep(m_Shape, m_Y, m_D);
    const double reach = std::min(kHoldReach, flip);
    const std::size_t first = holds.size();
    const std::vector<NBorderBarrier::CContact> contacts = NBorderBarrier::Contacts(m_Border, m_Y, m_D, reach);
    if (contacts.empty()) {
      // m_D stays as it is: the line search takes these searches on.
      m_SearchedFlip = flip;
      m_ContactFreeReach = reach;
      break;
    }
    AddEarliestHolds(contacts, m_Y, m_Held, m_Reach, m_HoldsPerRound, holds);
    if (holds.size() == first)
      break;
    if (!solves.Add(holds, first))
      return unsigned(holds.size());
    CoupleNewHolds(holds, first, unbent, free);
    solves.Couple(holds, first, S);
    SolveHoldDual(holds, S, free, mu);
    if (!solves.Bent(unbent, mu, m_D))
      return unsigned(holds.size());
    if (m_Newton && m_FreeRotation)
      TakeOutRotation();
  }
  return unsigned(holds.size());
}

// Short of the first collapse and of the first contact, halved until the energy drops. Returns
// the step taken, next infinite when none lowered the energy (m_Trial holds the layout at it).
double CBarrierDescent::LineSearch(double& next, double& nextBarrier, CSearch& search)
{
  // The step's last bending round searched m_D already when it met no contact within its reach.
  const bool searched = m_ContactFreeReach > 0.0;
  const double collapse = (m_Newton ? Testing::NewtonCollapseShare() : kLocalCollapseShare) *
                          (searched ? m_SearchedFlip : FlipFreeStep(m_Shape, m_Y, m_D));
  double step = std::min(1.0, collapse);
  search.limit = step < 1.0 ? CBijectiveReport::ELimit::Collapse : CBijectiveReport::ELimit::Whole;
  if (!(searched && step <= m_ContactFreeReach)) {
    const double contact = 0.8 * NBorderBarrier::ContactStep(m_Border, m_Y, m_D, step);
    if (contact < step)
      search.limit = CBijectiveReport::ELimit::Contact;
    step = std::min(step, contact);
  }
  search.first = step;
  next = kInfinity;
  nextBarrier = 0.0;
  for (unsigned int k = 0; k < 30 && step > 0.0; ++k, step *= 0.5) {
    search.halvings = k;
    for (std::uint32_t m = 0; m < 2 * m_N; ++m)
      m_Trial[m] = m_Y[m] + step * m_D[m];
    next = Total(m_Trial, &nextBarrier);
    if (next < m_Energy)
      return step;
    next = kInfinity;
  }
  return step;
}

// The stop rules after a step that lowered the energy by the fraction decrease.
bool CBarrierDescent::Converged(unsigned int done, double hopeless, double decrease, double step, double predicted)
{
  const double perArea = Energy();
  m_History.push_back(m_Energy);
  const double stallDrop = m_Newton && Testing::SubspaceSteps() ? kSubspaceStallDrop : kStallDrop;
  const bool stalled = m_History.size() > kStallWindow &&
                       m_History[m_History.size() - 1 - kStallWindow] - m_Energy < stallDrop * m_Energy;
  const bool creeping = Testing::ExcessStop() && m_History.size() > kExcessWindow &&
                        m_History[m_History.size() - 1 - kExcessWindow] - m_Energy <
                          kExcessDrop * (m_Energy - kIsometricEnergy * m_Shape.area3D);
  const bool converged = m_Newton && step == 1.0 && predicted < kNewtonDecrement * m_Shape.area3D;
  // Near its lengths, what is left is the isometric finish's, when one follows.
  const bool finish = m_FinishFollows && m_Newton && step == 1.0 && predicted < kFinishDecrement * m_Shape.area3D &&
                      perArea < kIsometricEnergy + kFinishExcess;
  return decrease < 1e-7 || stalled || creeping || converged || finish ||
         (done + 1 == kBijectiveCheck && perArea > hopeless) ||
         (done + 1 == kBijectiveEarlyCheck && perArea > kBijectiveEarlyFactor * hopeless);
}

namespace {

// Adds the seconds since the last lap to the part it names (nothing without a report).
class CLaps
{
public:
  explicit CLaps(CBijectiveReport* report) : m_On(report != nullptr), m_At(Now()) {}
  void Lap(double& part)
  {
    if (!m_On)
      return;
    const std::chrono::steady_clock::time_point now = Now();
    part += std::chrono::duration<double>(now - m_At).count();
    m_At = now;
  }

private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  bool m_On;
  std::chrono::steady_clock::time_point m_At;
};

// Adds a whole step's seconds to the part of its kind when the step ends, whichever way it ends.
class CStepLap
{
public:
  CStepLap(CBijectiveReport* report, double& part) : m_Laps(report), m_Part(part) {}
  ~CStepLap() { m_Laps.Lap(m_Part); }
  CStepLap(const CStepLap&) = delete;
  CStepLap& operator=(const CStepLap&) = delete;

private:
  CLaps m_Laps;
  double& m_Part;
};

}

CBarrierDescent::EStep CBarrierDescent::Step(unsigned int done, double hopeless)
{
  CBijectiveReport unused;
  CBijectiveReport& times = m_Report != nullptr ? *m_Report : unused;
  // The whole step's clock starts first and stops last: it holds the parts' laps.
  CStepLap stepLap(m_Report, m_Newton ? times.newtonStepsSec : times.localStepsSec);
  CLaps laps(m_Report);
  GatherTerms();
  CoverPairs(done);
  laps.Lap(times.termsSec);
  const bool newton = m_Newton;
  if (!(newton ? NewtonDirection() : LocalDirection()))
    return EStep::End;
  laps.Lap(newton ? times.newtonSec : times.localSec);
  if (newton && Testing::SubspaceSteps())
    SubspaceDirection();
  m_SearchedFlip = kInfinity;
  m_ContactFreeReach = 0.0;
  const unsigned int holds = Testing::BendOffContacts() ? HoldOffContacts() : 0;
  laps.Lap(times.holdsSec);
  // The step's predicted decrease (Newton's decrement near the minimum).
  double predicted = 0.0;
  for (std::uint32_t m = 0; m < 2 * m_N; ++m)
    predicted -= m_G[m] * m_D[m];
  double next = kInfinity, nextBarrier = 0.0;
  CSearch search;
  const double step = LineSearch(next, nextBarrier, search);
  laps.Lap(times.searchSec);
  if (m_Report != nullptr && next < m_Energy)
    m_Report->trace.push_back({newton, step, next / m_Shape.area3D, m_Pairs.size(), search.limit, search.first,
                               predicted / m_Shape.area3D, search.halvings, holds});
  if (!(next < m_Energy)) {
    m_Moves.clear();
    if (++m_Failed == 2)
      return EStep::End;
    m_Newton = !m_Newton && !Testing::LocalStepsOnly();
    return EStep::Go;
  }
  m_Failed = 0;
  if (newton)
    KeepMove(step);
  else
    m_Moves.clear();
  m_Y = m_Trial;
  const double decrease = (m_Energy - next) / m_Energy;
  m_Energy = next;
  m_Barrier = nextBarrier;
  if (Converged(done, hopeless, decrease, step, predicted))
    return EStep::EndAfter;
  if (!m_Newton && (decrease < kLocalSlowing || (step < 1.0 && decrease < kLocalCreeping)) &&
      !Testing::LocalStepsOnly())
    m_Newton = true;
  else if (m_Newton && step < 0.1)
    m_Newton = false;
  return EStep::Go;
}

}

namespace Testing {

double EnergySecondDerivative(const CSubMesh& island, const CFVector& x, const CFVector& u, const CFVector& w)
{
  const CShape shape = ShapeOf(island);
  std::vector<double> H(4, 0.0);
  SubspaceHessian(shape, x, {&u, &w}, H);
  return H[2] / shape.area3D;
}

std::array<double, 2> NewtonTriangleForm(const CSubMesh& island, const CFVector& x, const CFVector& u,
                                         const CFVector& w)
{
  const CShape shape = ShapeOf(island);
  const auto n = std::uint32_t(island.GetVertsNB());
  const CHeld held = HeldFirst(n);
  CNewtonSystem system = NewtonSystemOf(shape, n, held);
  double direct = 0.0;
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    std::array<double, 36> K{};
    TriangleHessian(shape, t, x, K);
    if (shape.rest[t].area == 0.0)
      continue;
    AddTriangleBlock(system, shape.corners[t], t, K);
    const auto& c = shape.corners[t];
    for (unsigned int a = 0; a < 6; ++a)
      for (unsigned int b = 0; b < 6; ++b)
        direct += w[2 * c[a / 2] + a % 2] * K[6 * a + b] * u[2 * c[b / 2] + b % 2];
  }
  const NPositionSolve::CCompressed& H = system.H;
  double assembled = 0.0;
  for (int col = 0; col < H.n; ++col)
    for (int p = H.colStart[std::size_t(col)]; p < H.colStart[std::size_t(col) + 1]; ++p) {
      const int row = H.rowIndex[std::size_t(p)];
      const double value = H.values[std::size_t(p)];
      assembled += w[unsigned(row)] * value * u[unsigned(col)];
      if (row != col)
        assembled += w[unsigned(col)] * value * u[unsigned(row)];
    }
  return {assembled, direct};
}

}

unsigned int MinimiseBijective(const CSubMesh& island, CFVector& x, unsigned int iterations, CBijectiveReport* report,
                               double hopeless, bool finishFollows, const std::vector<int>* vertexOrder)
{
  const CGathered gathered(island);
  return MinimiseBijective(gathered.Input(), x, iterations, report, hopeless, finishFollows, vertexOrder);
}

unsigned int MinimiseBijective(const CRelaxInput& input, CFVector& x, unsigned int iterations, CBijectiveReport* report,
                               double hopeless, bool finishFollows, const std::vector<int>* vertexOrder)
{
  if (report != nullptr)
    *report = CBijectiveReport();
  const std::uint32_t n = input.VertsNB();
  // Seen between the parts of the set-up too (on a large island they take a step's time).
  const auto stopped = [&] { return input.stop != nullptr && input.stop->load(); };
  if (n < 3 || iterations == 0 || x.Size() < 2 * std::size_t(n) || stopped())
    return 0;
  const CShape shape = ShapeOf(input);
  CFVector y;
  if (stopped() || !AtRestScale(shape, x, n, y))
    return 0;
  if (std::uint64_t state = Testing::StartJitter(); state != 0)
    for (std::uint32_t k = 0; k < 2 * n; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      y[k] *= 1.0 + 1e-12 * (double(state >> 11) / double(1ull << 53) * 2.0 - 1.0);
    }
  // Before the systems are built (a second or more on a large island).
  if (std::isfinite(hopeless) && !(EnergyOf(shape, y) <= kBijectiveHopelessStart * shape.area3D))
    return 0;
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(*input.loops);
  if (stopped())
    return 0;
  CBarrierDescent descent(shape, border, n, std::move(y), {}, input.stop);
  if (!descent.Started())
    return 0;
  descent.FinishFollows(finishFollows);
  descent.Trace(report);
  if (vertexOrder != nullptr)
    descent.OrderVertices(*vertexOrder);
  // A failed step counts unless it ends the descent; a step that ends it after lowering the
  // energy counts.
  unsigned int done = 0;
  for (; done < iterations; ++done) {
    if (stopped())
      break;
    const CBarrierDescent::EStep step = descent.Step(done, hopeless);
    if (step == CBarrierDescent::EStep::EndAfter)
      ++done;
    if (step != CBarrierDescent::EStep::Go)
      break;
  }
  if (done > 0)
    for (std::uint32_t k = 0; k < 2 * n; ++k)
      x[k] = descent.Layout()[k];
  if (report != nullptr) {
    report->steps = done;
    report->energy = descent.Energy();
    report->barrier = descent.Barrier();
  }
  return done;
}

namespace {

// Triangles per thread of WholeTurns' angles (an arc tangent each corner).
constexpr std::size_t kTurnsPerThread = 4096;

// The border vertices around which the triangles turn a whole turn or more at x: there the
// vertex's two sides pass over each other with nothing but their common end to meet at (a
// flip-free layout then overlaps there). With first, only the first found.
std::vector<std::uint32_t> WholeTurns(const std::vector<std::array<std::uint32_t, 3>>& corners,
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
bool Crosses(const std::vector<std::array<std::uint32_t, 3>>& corners, const NBorderBarrier::CBorder& border,
             const CFVector& x, std::uint32_t n)
{
  return NBorderBarrier::Crosses(border, x) || !WholeTurns(corners, border, x, n, true).empty();
}

bool Crosses(const CSubMesh& island, const NBorderBarrier::CBorder& border, const CFVector& x)
{
  return Crosses(CIsomap::TriCorners(island), border, x, island.GetVertsNB());
}

}

bool Crosses(const CSubMesh& island, const CFVector& x)
{
  return Crosses(island, NBorderBarrier::BorderOf(NBijectiveKeeper::BorderLoops(island)), x);
}

bool Crosses(const std::vector<std::array<std::uint32_t, 3>>& corners, const NBijectiveKeeper::CBorderLoops& loops,
             unsigned int vertsNB, const CFVector& x)
{
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
  return NBorderBarrier::Crosses(border, x) || !WholeTurns(corners, border, x, vertsNB, true).empty();
}

bool KeepBorderUncrossedRelaxes(const std::vector<std::array<std::uint32_t, 3>>& corners,
                                const NBijectiveKeeper::CBorderLoops& loops, unsigned int vertsNB,
                                const CFVector& start, const CFVector& x)
{
  const unsigned int n = vertsNB;
  if (n < 3 || start.Size() < 2 * std::size_t(n) || x.Size() < 2 * std::size_t(n))
    return false;
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
  if (!Crosses(corners, border, x, n) || CIsomap::FlippedNB(corners, start) != 0 || Crosses(corners, border, start, n))
    return false;
  return BijectiveSteps(corners.size()) >= kBijectiveMinSteps;
}

bool KeepBorderUncrossed(const CSubMesh& island, const CFVector& start, CFVector& x)
{
  const unsigned int n = island.GetVertsNB();
  if (n < 3 || start.Size() < 2 * std::size_t(n) || x.Size() < 2 * std::size_t(n))
    return false;
  const NBijectiveKeeper::CBorderLoops loops = NBijectiveKeeper::BorderLoops(island);
  if (!KeepBorderUncrossedRelaxes(CIsomap::TriCorners(island), loops, n, start, x))
    return false;
  const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
  CFVector y(2 * n);
  for (unsigned int k = 0; k < 2 * n; ++k)
    y[k] = start[k];
  if (MinimiseBijective(island, y, BijectiveSteps(island), nullptr, kBijectiveHopeless) == 0 ||
      CIsomap::FlippedNB(island, y) != 0 || Crosses(island, border, y))
    return false;
  const double areaX = CIsomap::ComputeArea(island, x), areaY = CIsomap::ComputeArea(island, y);
  if (!(areaX > 0.0) || !(areaY > 0.0))
    return false;
  const double scale = std::sqrt(areaX / areaY);
  for (unsigned int k = 0; k < 2 * n; ++k)
    x[k] = y[k] * scale;
  return true;
}

unsigned int BijectiveSteps(const CSubMesh& island)
{
  return BijectiveSteps(std::size_t(island.GetTrisNB()));
}

unsigned int BijectiveSteps(std::size_t trisNB)
{
  const double triangles = std::max(1.0, double(trisNB));
  return unsigned(std::min(double(kBijectiveIterations), kBijectiveWork / triangles));
}

namespace {

// The island's triangles around each vertex.
struct CIncidence
{
  std::vector<std::uint32_t> start, tris;
};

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

// A region's relax as a problem of its own: the triangles with a free corner, their corners and
// the border sides near them, renumbered; all but the region's vertices held.
struct CRegionProblem
{
  std::vector<std::uint32_t> island; // the island's id of each vertex
  std::vector<std::uint32_t> local;  // each island vertex's id here, -1 for none
  CShape shape;
  NBorderBarrier::CBorder border;
  CHeld held;
  CFVector y;
};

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
// Rings up to which a region's start is sought thoroughly.
constexpr unsigned int kThoroughRings = 2 * kRegionRings;
// Weights (per unit of a vertex's stiffness, about) with which those steps draw the free border
// vertices toward their targets, strongest first.
constexpr double kAnchorWeights[] = {4.0, 1.0, 0.25};
bool RigidUntangle(const CRegionProblem& problem, const std::vector<bool>& fixed, CFVector& z,
                   const std::vector<double>* anchors = nullptr, double anchorWeight = 0.0)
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
  if (anchors != nullptr)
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
  for (unsigned int step = 0; step < kUntangleSteps; ++step) {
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
    for (std::uint32_t v = 0; v < m; ++v)
      if (const int k = column[v]; k >= 0) {
        z[2 * v] = solution[std::size_t(k)];
        z[2 * v + 1] = solution[size + std::size_t(k)];
      }
    if (Untangled(problem, z))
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

// A start for the region's relax without crossing: the free border runs pulled straight (a small
// hole free all round opened on a circle), else, with thorough, the free border drawn back into
// its triangles and folded starts unfolded (the regions of a few rings that these mend: tried
// on large regions as well they only make a hopeless relax slower before it gives up).
bool RegionStart(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops, bool thorough,
                 CFVector& start)
{
  if (MovedUntangled(problem, StraightRuns(problem, loops), thorough, start))
    return true;
  if (thorough)
    for (const double sides : {0.5, 1.0})
      if (MovedUntangled(problem, Retreated(problem, sides), true, start))
        return true;
  return false;
}

}

namespace {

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
bool Starts(const CRegionProblem& problem, const NBijectiveKeeper::CBorderLoops& loops, bool thorough, CFVector& start)
{
  return std::find(problem.held.begin(), problem.held.end(), char(1)) != problem.held.end() &&
         RegionStart(problem, loops, thorough, start);
}

// Whether a region around the cluster within kRegionShare of the island finds a start at y. A
// cluster for which none does is never mended, and mending the others first would be spent for
// nothing (their relaxes cost far more than this search).
bool CanStart(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
              const CIncidence& incidence, const std::vector<std::uint32_t>& cluster, const CFVector& y, std::uint32_t n)
{
  for (unsigned int rings = kRegionRings;; rings *= 2) {
    const std::vector<char> inside = RegionAround(shape, incidence, cluster, rings, n);
    if (double(std::count(inside.begin(), inside.end(), char(1))) > kRegionShare * double(n))
      return false;
    CFVector start;
    if (Starts(RegionProblem(shape, border, incidence, inside, y, n), loops, rings <= kThoroughRings, start))
      return true;
  }
}

// Whether every cluster's region finds a start (CanStart): the clusters' searches side by side on
// the pool (they read plain arrays only), those not begun skipped once one found none.
bool EveryCanStart(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
                   const CIncidence& incidence, const std::vector<std::vector<std::uint32_t>>& clusters, const CFVector& y,
                   std::uint32_t n)
{
  std::atomic<bool> failed{false};
  NParallel::ForEach(clusters.size(), [&](std::size_t k) {
    if (!failed.load() && !CanStart(shape, border, loops, incidence, clusters[k], y, n))
      failed = true;
  });
  return !failed.load();
}

// Relaxes the vertices inside in y (2n positions at the rest scale), every other vertex held,
// from a start thorough or not (RegionStart). True, with y holding the result, when the region
// comes out without flip or crossing; y unchanged otherwise.
bool RelaxRegion(const CShape& shape, const NBorderBarrier::CBorder& border, const NBijectiveKeeper::CBorderLoops& loops,
                 const CIncidence& incidence, const std::vector<char>& inside, bool thorough, CFVector& y,
                 std::uint32_t n, CRegionReport& figures)
{
  const CRegionProblem problem = RegionProblem(shape, border, incidence, inside, y, n);
  const auto m = std::uint32_t(problem.island.size());
  CFVector start;
  if (!Starts(problem, loops, thorough, start))
    return false;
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

bool RelaxCrossings(const CSubMesh& island, CFVector& x, CRegionReport* report)
{
  const CGathered gathered(island);
  return RelaxCrossings(gathered.Input(), x, report);
}

bool RelaxCrossings(const CRelaxInput& input, CFVector& x, CRegionReport* report)
{
  CRegionReport figures;
  const bool done = [&] {
    const std::uint32_t n = input.VertsNB();
    if (n < 3 || x.Size() < 2 * std::size_t(n))
      return false;
    const CShape shape = ShapeOf(input);
    CFVector y;
    if (!AtRestScale(shape, x, n, y) || !std::isfinite(EnergyOf(shape, y)))
      return false;
    const CFVector before = y;
    const double scale = std::sqrt(CIsomap::ComputeArea(shape.corners, x) / shape.area3D);
    const NBijectiveKeeper::CBorderLoops& loops = *input.loops;
    const NBorderBarrier::CBorder border = NBorderBarrier::BorderOf(loops);
    const std::vector<std::uint32_t> seeds = CrossingSeeds(shape, border, y, n);
    figures.crossings = unsigned(seeds.size());
    if (seeds.empty())
      return false;
    const CIncidence incidence = IncidenceOf(shape, n);
    // Each place where the border crosses on its own, its rings doubled until it comes out right.
    // The largest first: when one cannot be mended, the others' work is spared.
    auto clusters = SeedClusters(shape, incidence, border, y, seeds, n);
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    figures.places = unsigned(clusters.size());
    const auto giveUp = [&](CRegionReport::EGaveUp why) {
      figures.gaveUp = why;
      return false;
    };
    // A place that finds no start is known before the others are relaxed.
    if (clusters.size() > 1 && !EveryCanStart(shape, border, loops, incidence, clusters, y, n))
      return giveUp(CRegionReport::EGaveUp::NoStart);
    for (const std::vector<std::uint32_t>& cluster : clusters)
      for (unsigned int rings = kRegionRings;; rings *= 2) {
        const std::vector<char> inside = RegionAround(shape, incidence, cluster, rings, n);
        const auto free = unsigned(std::count(inside.begin(), inside.end(), char(1)));
        if (double(free) > kRegionShare * double(n))
          return giveUp(CRegionReport::EGaveUp::TooLarge);
        ++figures.rounds;
        if (RelaxRegion(shape, border, loops, incidence, inside, rings <= kThoroughRings, y, n, figures)) {
          figures.regionVerts += free;
          break;
        }
      }
    // The regions' results in x's scale; the rest of x as it was.
    CFVector z = x;
    for (std::uint32_t k = 0; k < 2 * n; ++k)
      if (y[k] != before[k])
        z[k] = y[k] * scale;
    if (CIsomap::FlippedNB(shape.corners, z) != 0 || Crosses(shape.corners, border, z, n))
      return giveUp(CRegionReport::EGaveUp::StillCrosses);
    x = z;
    return true;
  }();
  if (report != nullptr)
    *report = figures;
  return done;
}

}
