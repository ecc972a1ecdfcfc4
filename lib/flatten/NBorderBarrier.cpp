#include "lib/flatten/NBorderBarrier.h"

#include "lib/core/CBox3D.h"
#include "lib/core/NParallel.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/geometry/CAccelGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace NJIX::NBorderBarrier {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Border vertices per thread below which a search stays on one thread.
constexpr std::size_t kMinVertsPerThread = 512;

// A grid of about one side per cell over the box.
void Prepare(CAccelGrid<std::uint32_t>& grid, const CBox2D& box, std::size_t sides)
{
  const unsigned int cells = std::clamp(unsigned(std::sqrt(double(sides))), 1u, 1024u);
  grid.SetProperties(cells, cells, box);
}

// Visits each side of the grid that meets the box once (stamp marks the sides seen).
template <class F>
void ForEachSide(const CAccelGrid<std::uint32_t>& grid, const CBox2D& box, std::vector<std::uint32_t>& stamp,
                 std::uint32_t mark, F&& visit)
{
  grid.ForEachElem(box, [&](std::uint32_t s) {
    if (stamp[s] == mark)
      return;
    stamp[s] = mark;
    visit(s);
  });
}

}

CBorder BorderOf(const NBijectiveKeeper::CBorderLoops& loops)
{
  CBorder border;
  border.sides.reserve(loops.SidesNB());
  for (unsigned int s = 0; s < loops.SidesNB(); ++s)
    border.sides.push_back({loops.SideBegin(s), loops.SideEnd(s)});
  border.verts = loops.verts;
  std::sort(border.verts.begin(), border.verts.end());
  border.verts.erase(std::unique(border.verts.begin(), border.verts.end()), border.verts.end());
  return border;
}

double Energy(const CBorder& border, const CFVector& x, double reach, double lambda, CFVector* gradient,
              std::vector<double>* hessian)
{
  if (border.sides.empty() || !(reach > 0.0))
    return 0.0;
  CBox2D box;
  for (const std::uint32_t v : border.verts)
    box.Grow(x[2 * v], x[2 * v + 1]);
  CAccelGrid<std::uint32_t> grid;
  Prepare(grid, box, border.sides.size());
  for (std::uint32_t s = 0; s < border.sides.size(); ++s) {
    const auto [a, b] = border.sides[s];
    CBox2D sideBox(x[2 * a], x[2 * a], x[2 * a + 1], x[2 * a + 1]);
    sideBox.Grow(x[2 * b], x[2 * b + 1]);
    const double ex = x[2 * b] - x[2 * a], ey = x[2 * b + 1] - x[2 * a + 1];
    sideBox.Grow(reach * std::sqrt(ex * ex + ey * ey));
    grid.AddElem(sideBox, s);
  }
  // One border vertex's pairs: their energy, and with gradient or hessian their terms added
  // there (then on this thread only).
  const auto terms = [&](std::uint32_t k, std::vector<std::uint32_t>& stamp) {
    double energy = 0.0;
    const std::uint32_t v = border.verts[k];
    const double px = x[2 * v], py = x[2 * v + 1];
    ForEachSide(grid, CBox2D(px, px, py, py), stamp, k, [&](std::uint32_t s) {
      const auto [a, b] = border.sides[s];
      if (a == v || b == v || std::isinf(energy))
        return;
      const double ax = x[2 * a], ay = x[2 * a + 1];
      const double ex = x[2 * b] - ax, ey = x[2 * b + 1] - ay;
      const double len2 = ex * ex + ey * ey;
      const double length = std::sqrt(len2);
      const double epsilon = reach * length;
      double t = len2 > 0.0 ? ((px - ax) * ex + (py - ay) * ey) / len2 : 0.0;
      t = std::clamp(t, 0.0, 1.0);
      const double nx = px - (ax + t * ex), ny = py - (ay + t * ey);
      const double d = std::sqrt(nx * nx + ny * ny);
      if (!(d < epsilon))
        return;
      if (d == 0.0) {
        energy = kInfinity;
        return;
      }
      const double r = epsilon / d - 1.0;
      energy += lambda * r * r;
      if (gradient == nullptr && hessian == nullptr)
        return;
      // r = ε / d − 1 with ε = reach × |b − a|. d's gradient is the unit vector from the closest
      // point for v, shared by the side's ends in the closest point's proportions; ε's is along
      // the side at its ends.
      const double dfdd = -2.0 * lambda * r * epsilon / (d * d);
      const double dfdl = 2.0 * lambda * r * reach / d;
      const double ux = nx / d, uy = ny / d;
      const double share[3] = {1.0, -(1.0 - t), -t};
      const double along[3] = {0.0, -1.0, 1.0};
      const std::uint32_t ids[3] = {v, a, b};
      for (unsigned int i = 0; i < 3; ++i) {
        if (gradient != nullptr) {
          (*gradient)[2 * ids[i]] += dfdd * share[i] * ux + (length > 0.0 ? dfdl * along[i] * ex / length : 0.0);
          (*gradient)[2 * ids[i] + 1] += dfdd * share[i] * uy + (length > 0.0 ? dfdl * along[i] * ey / length : 0.0);
        }
        if (hessian != nullptr) {
          const double dr = epsilon / (d * d) * share[i];
          (*hessian)[ids[i]] += 2.0 * lambda * dr * dr;
        }
      }
    });
    return energy;
  };
  // The vertices' energies summed in vertex order, whichever thread found them.
  std::vector<double> energies(border.verts.size(), 0.0);
  if (gradient != nullptr || hessian != nullptr) {
    std::vector<std::uint32_t> stamp(border.sides.size(), std::uint32_t(-1));
    for (std::uint32_t k = 0; k < border.verts.size(); ++k)
      energies[k] = terms(k, stamp);
  } else {
    NParallel::For(border.verts.size(), kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
      std::vector<std::uint32_t> stamp(border.sides.size(), std::uint32_t(-1));
      for (std::size_t k = begin; k < end; ++k)
        energies[k] = terms(std::uint32_t(k), stamp);
    });
  }
  double energy = 0.0;
  for (const double e : energies)
    energy += e;
  return energy;
}

double ContactStep(const CBorder& border, const CFVector& x, const CFVector& d, double limit)
{
  if (border.sides.empty() || !(limit > 0.0))
    return kInfinity;
  // Every box spans its points' whole path over [0, limit].
  const auto swept = [&](std::uint32_t v, CBox2D& box) {
    box.Grow(x[2 * v], x[2 * v + 1]);
    box.Grow(x[2 * v] + limit * d[2 * v], x[2 * v + 1] + limit * d[2 * v + 1]);
  };
  CBox2D all;
  for (const std::uint32_t v : border.verts)
    swept(v, all);
  CAccelGrid<std::uint32_t> grid;
  Prepare(grid, all, border.sides.size());
  for (std::uint32_t s = 0; s < border.sides.size(); ++s) {
    CBox2D box;
    swept(border.sides[s][0], box);
    swept(border.sides[s][1], box);
    grid.AddElem(box, s);
  }
  // Each vertex's first contact on the pool; the smallest of them whatever the order.
  std::vector<double> firsts(border.verts.size(), kInfinity);
  NParallel::For(border.verts.size(), kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint32_t> stamp(border.sides.size(), std::uint32_t(-1));
    for (std::uint32_t k = std::uint32_t(begin); k < end; ++k) {
      double first = kInfinity;
      const std::uint32_t v = border.verts[k];
      CBox2D box;
      swept(v, box);
      ForEachSide(grid, box, stamp, k, [&](std::uint32_t s) {
        const auto [a, b] = border.sides[s];
        if (a == v || b == v)
          return;
        // v on the side's line: cross(e(s), w(s)) = 0 with e = b − a and w = v − a, a quadratic in s.
        const double ex = x[2 * b] - x[2 * a], ey = x[2 * b + 1] - x[2 * a + 1];
        const double dex = d[2 * b] - d[2 * a], dey = d[2 * b + 1] - d[2 * a + 1];
        const double wx = x[2 * v] - x[2 * a], wy = x[2 * v + 1] - x[2 * a + 1];
        const double dwx = d[2 * v] - d[2 * a], dwy = d[2 * v + 1] - d[2 * a + 1];
        const double qa = dex * dwy - dey * dwx;
        const double qb = ex * dwy + dex * wy - ey * dwx - dey * wx;
        const double qc = ex * wy - ey * wx;
        double roots[2] = {kInfinity, kInfinity};
        if (std::fabs(qa) <= 1e-14 * (std::fabs(qb) + std::fabs(qc)) || qa == 0.0) {
          if (qb != 0.0)
            roots[0] = -qc / qb;
        } else {
          const double disc = qb * qb - 4.0 * qa * qc;
          if (disc < 0.0)
            return;
          const double sq = std::sqrt(disc);
          const double q = -0.5 * (qb + (qb >= 0.0 ? sq : -sq));
          roots[0] = q / qa;
          roots[1] = q != 0.0 ? qc / q : kInfinity;
        }
        for (const double r : roots) {
          if (!(r >= 0.0) || !(r <= limit) || !(r < first))
            continue;
          // On the line at r: within the side?
          const double exr = ex + r * dex, eyr = ey + r * dey;
          const double wxr = wx + r * dwx, wyr = wy + r * dwy;
          const double len2 = exr * exr + eyr * eyr;
          const double along = wxr * exr + wyr * eyr;
          if (along >= 0.0 && along <= len2)
            first = r;
        }
      });
      firsts[k] = first;
    }
  });
  double first = kInfinity;
  for (const double f : firsts)
    first = std::min(first, f);
  return first;
}

bool Crosses(const CBorder& border, const CFVector& x)
{
  if (border.sides.size() < 3)
    return false;
  CBox2D all;
  for (const std::uint32_t v : border.verts)
    all.Grow(x[2 * v], x[2 * v + 1]);
  CAccelGrid<std::uint32_t> grid;
  Prepare(grid, all, border.sides.size());
  const auto boxOf = [&](std::uint32_t s) {
    const auto [a, b] = border.sides[s];
    CBox2D box(x[2 * a], x[2 * a], x[2 * a + 1], x[2 * a + 1]);
    box.Grow(x[2 * b], x[2 * b + 1]);
    return box;
  };
  for (std::uint32_t s = 0; s < border.sides.size(); ++s)
    grid.AddElem(boxOf(s), s);
  // Orientation of c against the line a → b.
  const auto orient = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const double value = (x[2 * b] - x[2 * a]) * (x[2 * c + 1] - x[2 * a + 1]) -
                         (x[2 * b + 1] - x[2 * a + 1]) * (x[2 * c] - x[2 * a]);
    return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0);
  };
  const auto within = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return std::min(x[2 * a], x[2 * b]) <= x[2 * c] && x[2 * c] <= std::max(x[2 * a], x[2 * b]) &&
           std::min(x[2 * a + 1], x[2 * b + 1]) <= x[2 * c + 1] && x[2 * c + 1] <= std::max(x[2 * a + 1], x[2 * b + 1]);
  };
  std::vector<std::uint32_t> stamp(border.sides.size(), std::uint32_t(-1));
  bool found = false;
  for (std::uint32_t s = 0; s < border.sides.size() && !found; ++s) {
    // Named copies: a lambda may not capture structured bindings on every compiler we build with.
    const std::uint32_t a = border.sides[s][0], b = border.sides[s][1];
    ForEachSide(grid, boxOf(s), stamp, s, [&](std::uint32_t t) {
      if (found || t <= s)
        return;
      const auto [c, e] = border.sides[t];
      if (c == a || c == b || e == a || e == b)
        return;
      const int o1 = orient(a, b, c), o2 = orient(a, b, e), o3 = orient(c, e, a), o4 = orient(c, e, b);
      if (o1 * o2 < 0 && o3 * o4 < 0)
        found = true;
      else if ((o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, e)) || (o3 == 0 && within(c, e, a)) ||
               (o4 == 0 && within(c, e, b)))
        found = true;
    });
  }
  return found;
}

}
