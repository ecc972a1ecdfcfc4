#include "lib/flatten/NInjectiveRelax.h"

#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/islands/CSubMeshUV.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

CShape ShapeOf(const CSubMesh& island)
{
  CShape shape;
  shape.corners = CIsomap::TriCorners(island);
  std::vector<CIsomap::CGeoTri2> frames;
  CIsomap::ComputeXs(island, frames, true, false);
  shape.rest.resize(frames.size());
  for (std::size_t t = 0; t < frames.size(); ++t) {
    const double a = frames[t].x[1].x, p = frames[t].x[2].x, q = frames[t].x[2].y;
    CRest& r = shape.rest[t];
    if (!(a > 0.0) || !(q > 0.0))
      continue; // a degenerate rest shape counts for nothing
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
  return shape;
}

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

double EnergyOf(const CShape& shape, const CFVector& x)
{
  double energy = 0.0;
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const CRest& r = shape.rest[t];
    if (r.area == 0.0)
      continue;
    double J[2][2], s1 = 0.0, s2 = 0.0, angle = 0.0;
    Jacobian(shape, t, x, J);
    if (!(J[0][0] * J[1][1] - J[0][1] * J[1][0] > 0.0))
      return kInfinity;
    Singular(J, s1, s2, angle);
    energy += r.area * (s1 * s1 + 1.0 / (s1 * s1) + s2 * s2 + 1.0 / (s2 * s2));
  }
  return energy;
}

// The smallest positive step s at which some triangle's signed UV area, moving from x along d,
// reaches zero; infinity when none does.
double FlipFreeStep(const CShape& shape, const CFVector& x, const CFVector& d)
{
  double limit = kInfinity;
  for (const auto& c : shape.corners) {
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
    limit = std::min(limit, root);
  }
  return limit;
}

}

double Energy(const CSubMesh& island, const CFVector& x)
{
  const CShape shape = ShapeOf(island);
  return shape.area3D > 0.0 ? EnergyOf(shape, x) / shape.area3D : kInfinity;
}

unsigned int Minimise(const CSubMesh& island, CFVector& x, unsigned int iterations, bool keepBorder)
{
  const std::uint32_t n = island.GetVertsNB();
  if (n < 3 || iterations == 0 || x.Size() < 2 * std::size_t(n))
    return 0;
  const CShape shape = ShapeOf(island);
  const double area = CIsomap::ComputeArea(shape.corners, x);
  if (!(shape.area3D > 0.0) || !(area > 0.0))
    return 0;
  CFVector y(2 * n);
  const double scale = std::sqrt(shape.area3D / area);
  for (std::uint32_t k = 0; k < 2 * n; ++k)
    y[k] = x[k] * scale;
  double energy = EnergyOf(shape, y);
  if (!std::isfinite(energy))
    return 0;
  // The border crossings the layout starts with; a step that adds one is shortened.
  NBijectiveKeeper::CBorderLoops loops;
  NBijectiveKeeper::CPairSet crossings, found;
  if (keepBorder) {
    loops = NBijectiveKeeper::BorderLoops(island);
    NBijectiveKeeper::BorderIntersection(loops, y, crossings, 0.0);
  }
  const auto newCrossing = [&](const CFVector& z) {
    if (!keepBorder)
      return false;
    return NBijectiveKeeper::BorderIntersection(loops, z, found, 0.0) > crossings.size();
  };

  // The pattern: vertex pairs of the triangles, vertex 0 held (its row and column the identity).
  constexpr std::uint32_t kHeld = 0;
  std::vector<NPositionSolve::CTriplet> pattern;
  pattern.reserve(9 * shape.corners.size() + 1);
  for (const auto& c : shape.corners)
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        if (c[i] != kHeld && c[j] != kHeld)
          pattern.push_back({c[i], c[j], 0.0});
  pattern.push_back({kHeld, kHeld, 0.0});
  NPositionSolve::CCompressed L = NPositionSolve::Compress(n, pattern);
  const auto at = [&L](std::uint32_t row, std::uint32_t col) {
    const int* first = L.rowIndex.data() + L.colStart[col];
    const int* last = L.rowIndex.data() + L.colStart[col + 1];
    return std::size_t(std::lower_bound(first, last, int(row)) - L.rowIndex.data());
  };
  // Position of each triangle's 3 × 3 entries in the values, -1 for the held vertex's.
  std::vector<std::array<long, 9>> slots(shape.corners.size());
  for (std::size_t t = 0; t < shape.corners.size(); ++t) {
    const auto& c = shape.corners[t];
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
        slots[t][3 * i + j] = c[i] != kHeld && c[j] != kHeld ? long(at(c[i], c[j])) : -1;
  }
  const std::size_t heldSlot = at(kHeld, kHeld);

  NSparseDirect::CCholesky factor;
  NSparseDirect::CCompressedView view = L.View();
  std::vector<double> rhs(2 * std::size_t(n)), solution(2 * std::size_t(n));
  CFVector d(2 * n), trial(2 * n);
  unsigned int done = 0;
  for (; done < iterations; ++done) {
    // Local step: per triangle the closest rotation and the weight of the proxy energy.
    std::fill(L.values.begin(), L.values.end(), 0.0);
    std::fill(rhs.begin(), rhs.end(), 0.0);
    for (std::size_t t = 0; t < shape.corners.size(); ++t) {
      const CRest& r = shape.rest[t];
      if (r.area == 0.0)
        continue;
      double J[2][2], s1 = 0.0, s2 = 0.0, angle = 0.0;
      Jacobian(shape, t, y, J);
      Singular(J, s1, s2, angle);
      // Symmetric Dirichlet's reweighting, w² = (σ − σ⁻³) / (σ − 1), 4 at σ = 1; one weight per
      // triangle, the mean of the two.
      const auto weight = [](double s) {
        return std::fabs(s - 1.0) < 1e-8 ? 4.0 : (s - 1.0 / (s * s * s)) / (s - 1.0);
      };
      const double w = r.area * 0.5 * (weight(s1) + weight(s2));
      const double co = std::cos(angle), si = std::sin(angle);
      const double R[2][2] = {{co, -si}, {si, co}};
      const auto& c = shape.corners[t];
      for (unsigned int i = 0; i < 3; ++i) {
        for (unsigned int j = 0; j < 3; ++j) {
          const long slot = slots[t][3 * i + j];
          if (slot >= 0)
            L.values[std::size_t(slot)] += w * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j]);
        }
        // The gradient of u should be R's first row, that of v its second.
        for (unsigned int h = 0; h < 2; ++h)
          rhs[h * n + c[i]] += w * (r.G[0][i] * R[h][0] + r.G[1][i] * R[h][1]);
      }
      // Columns of the held vertex move to the right-hand side.
      for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 3; ++j)
          if (c[i] != kHeld && c[j] == kHeld)
            for (unsigned int h = 0; h < 2; ++h)
              rhs[h * n + c[i]] -= w * (r.G[0][i] * r.G[0][j] + r.G[1][i] * r.G[1][j]) * y[2 * kHeld + h];
    }
    L.values[heldSlot] = 1.0;
    rhs[kHeld] = y[2 * kHeld];
    rhs[n + kHeld] = y[2 * kHeld + 1];
    view.values = L.values.data();
    if (factor.Solve(view, rhs.data(), solution.data()) != NSparseDirect::kSolved)
      break;
    if (factor.SolveFactorised(rhs.data(), solution.data(), 2) != NSparseDirect::kSolved)
      break;
    for (std::uint32_t v = 0; v < n; ++v) {
      d[2 * v] = solution[v] - y[2 * v];
      d[2 * v + 1] = solution[n + v] - y[2 * v + 1];
    }
    // Line search: short of the first collapse, halved until the energy drops.
    double step = std::min(1.0, 0.8 * FlipFreeStep(shape, y, d));
    double next = kInfinity;
    for (unsigned int k = 0; k < 30 && step > 0.0; ++k, step *= 0.5) {
      for (std::uint32_t m = 0; m < 2 * n; ++m)
        trial[m] = y[m] + step * d[m];
      next = EnergyOf(shape, trial);
      if (next < energy && !newCrossing(trial))
        break;
      next = kInfinity;
    }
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

}
