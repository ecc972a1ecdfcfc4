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
// Approach pairs per thread below which their blocks stay on one thread.
constexpr std::size_t kMinApproachPairsPerThread = 2048;

// Cells a side of Prepare's square grid, and of CListedPairs', which lists the same pairs.
unsigned int GridCells(std::size_t sides)
{
  return std::clamp(unsigned(2.0 * std::sqrt(double(sides))), 1u, 1024u);
}

// A grid of about one side per cell over the box.
void Prepare(CAccelGrid<std::uint32_t>& grid, const CBox2D& box, std::size_t sides)
{
  const unsigned int cells = GridCells(sides);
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

// The cells of a grid that a box touches, by CAccelGrid's rule (CGridCells).
using CCellRange = CGridCells::SRange;

// The square grid of about 2 √sides cells a side over the box (Prepare's) that defines which
// vertex and side a search takes together and in what order: the pairs, energies and contacts are
// those of its lists, bit for bit, while the finer bins below find them. A query takes an element
// where their cells meet (or both reach outside); it meets it first at the meeting's lowest row,
// then lowest column (the outside list last), and within a cell in side order.
class CListedPairs
{
public:
  CListedPairs(const CBox2D& box, std::size_t sides)
    : m_Box(box), m_N(GridCells(sides))
  {
  }
  CCellRange Range(const CBox2D& box) const { return CGridCells::Range(m_Box, m_N, m_N, box); }
  static bool Meets(const CCellRange& q, const CCellRange& e)
  {
    return (std::max(q.i0, e.i0) <= std::min(q.i1, e.i1) && std::max(q.j0, e.j0) <= std::min(q.j1, e.j1)) ||
           (q.outside && e.outside);
  }
  // Where a query over q first meets an element over e that it meets.
  std::size_t Rank(const CCellRange& q, const CCellRange& e) const
  {
    const int i = std::max(q.i0, e.i0), j = std::max(q.j0, e.j0);
    if (i <= std::min(q.i1, e.i1) && j <= std::min(q.j1, e.j1))
      return std::size_t(i) + std::size_t(m_N) * std::size_t(j);
    return std::size_t(m_N) * m_N;
  }

private:
  CBox2D m_Box;
  unsigned int m_N;
};

// Cells per side at most in CSideBins, and entries per side at most before its cells grow.
constexpr double kBinsPerSide = 16.0;
constexpr double kEntriesPerSide = 8.0;

// The sides' boxes on a uniform grid of cells about a box's size over the box, each cell's sides
// back to back in side order. A border that runs along itself puts tens of sides into each of
// CListedPairs' cells; these hold a few. A point's query lists each side once, in side order.
class CSideBins
{
public:
  CSideBins(const CBox2D& box, const std::vector<CBox2D>& boxes);
  // Calls visit(s) for each side listed in a cell the box touches (once a cell) and, when the box
  // reaches outside the grid, for each side that does.
  template <class F>
  void ForEach(const CBox2D& box, F&& visit) const
  {
    const CCellRange r = Range(box);
    for (int j = r.j0; j <= r.j1; ++j)
      for (int i = r.i0; i <= r.i1; ++i) {
        const std::size_t c = std::size_t(i) + std::size_t(m_NX) * std::size_t(j);
        for (std::uint32_t k = m_Begin[c]; k < m_Begin[c + 1]; ++k)
          visit(m_Sides[k]);
      }
    if (r.outside)
      for (const std::uint32_t s : m_Outside)
        visit(s);
  }

private:
  void Resolve(const std::vector<CBox2D>& boxes, double cell);
  // CGridCells::CellIndex's rule with the cells' scale held (any rule that keeps the order of
  // coordinates serves here: a point is listed with every box that holds it).
  double Index(double c, double min, double scale, unsigned int n) const
  {
    const double index = std::floor((c - min) * scale);
    if (!std::isfinite(index))
      return NAN;
    return std::fmin(std::fmax(index, -1.0), double(n));
  }
  CCellRange Range(const CBox2D& box) const
  {
    return CGridCells::RangeOf(Index(box.GetXMin(), m_Box.GetXMin(), m_ScaleX, m_NX),
                               Index(box.GetXMax(), m_Box.GetXMin(), m_ScaleX, m_NX),
                               Index(box.GetYMin(), m_Box.GetYMin(), m_ScaleY, m_NY),
                               Index(box.GetYMax(), m_Box.GetYMin(), m_ScaleY, m_NY), m_NX, m_NY);
  }

  CBox2D m_Box;
  unsigned int m_NX = 1, m_NY = 1;
  double m_ScaleX = 0.0, m_ScaleY = 0.0;
  std::vector<CCellRange> m_Ranges;
  std::vector<std::uint32_t> m_Begin, m_Sides, m_Outside;
};

CSideBins::CSideBins(const CBox2D& box, const std::vector<CBox2D>& boxes) : m_Box(box)
{
  // Cells of the median box's size: a few long paths would make the mean's coarse.
  std::vector<double> extents(boxes.size());
  for (std::size_t s = 0; s < boxes.size(); ++s)
    extents[s] = std::max(boxes[s].GetXMax() - boxes[s].GetXMin(), boxes[s].GetYMax() - boxes[s].GetYMin());
  std::nth_element(extents.begin(), extents.begin() + std::ptrdiff_t(extents.size() / 2), extents.end());
  const double w = box.GetXMax() - box.GetXMin(), h = box.GetYMax() - box.GetYMin();
  const double most = kBinsPerSide * double(boxes.size()) + 1.0;
  double cell = boxes.empty() ? 0.0 : extents[extents.size() / 2];
  if (!(w * h <= most * cell * cell))
    cell = std::sqrt(w * h / most);
  // Coarser while a few large boxes would fill too many cells.
  for (unsigned int tries = 0;; ++tries) {
    Resolve(boxes, cell);
    std::size_t entries = 0;
    for (const CCellRange& r : m_Ranges)
      entries += std::size_t(r.i1 - r.i0 + 1) * std::size_t(r.j1 - r.j0 + 1);
    if (tries == 40 || double(entries) <= kEntriesPerSide * double(boxes.size()) + double(m_NX) * m_NY ||
        !(cell > 0.0) || !std::isfinite(cell))
      break;
    cell *= 2.0;
  }
  const std::size_t cells = std::size_t(m_NX) * m_NY;
  m_Begin.assign(cells + 1, 0);
  for (const CCellRange& r : m_Ranges)
    for (int j = r.j0; j <= r.j1; ++j)
      for (int i = r.i0; i <= r.i1; ++i)
        ++m_Begin[std::size_t(i) + std::size_t(m_NX) * std::size_t(j) + 1];
  for (std::size_t c = 0; c < cells; ++c)
    m_Begin[c + 1] += m_Begin[c];
  m_Sides.resize(m_Begin[cells]);
  std::vector<std::uint32_t> next(m_Begin.begin(), m_Begin.end() - 1);
  for (std::uint32_t s = 0; s < m_Ranges.size(); ++s) {
    const CCellRange& r = m_Ranges[s];
    for (int j = r.j0; j <= r.j1; ++j)
      for (int i = r.i0; i <= r.i1; ++i)
        m_Sides[next[std::size_t(i) + std::size_t(m_NX) * std::size_t(j)]++] = s;
    if (r.outside)
      m_Outside.push_back(s);
  }
  std::vector<CCellRange>().swap(m_Ranges);
}

// Cells of about `cell` a side (at least one, at most `most` in all) and each box's range on them.
void CSideBins::Resolve(const std::vector<CBox2D>& boxes, double cell)
{
  const double most = kBinsPerSide * double(boxes.size()) + 1.0;
  const auto count = [&](double extent, double limit) {
    const double c = std::ceil(extent / cell);
    return c >= 1.0 ? unsigned(std::min(c, limit)) : 1u;
  };
  m_NX = count(m_Box.GetXMax() - m_Box.GetXMin(), std::min(most, 65536.0));
  m_NY = count(m_Box.GetYMax() - m_Box.GetYMin(), std::max(1.0, std::min(std::floor(most / m_NX), 65536.0)));
  m_ScaleX = double(m_NX) / (m_Box.GetXMax() - m_Box.GetXMin());
  m_ScaleY = double(m_NY) / (m_Box.GetYMax() - m_Box.GetYMin());
  m_Ranges.resize(boxes.size());
  for (std::size_t s = 0; s < boxes.size(); ++s)
    m_Ranges[s] = Range(boxes[s]);
}

// A margin far above the rounding of a box's bounds against the tests made inside it.
double RoundingMargin(const CBox2D& box)
{
  const double size = std::max(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin());
  const double far = std::max({std::fabs(box.GetXMin()), std::fabs(box.GetXMax()), std::fabs(box.GetYMin()),
                               std::fabs(box.GetYMax())});
  return 1e-9 * (size + far);
}

// Whether box b holds the point, or meets box c (closed boxes).
bool Holds(const CBox2D& b, double px, double py)
{
  return b.GetXMin() <= px && px <= b.GetXMax() && b.GetYMin() <= py && py <= b.GetYMax();
}

bool Meet(const CBox2D& b, const CBox2D& c)
{
  return b.GetXMin() <= c.GetXMax() && c.GetXMin() <= b.GetXMax() && b.GetYMin() <= c.GetYMax() &&
         c.GetYMin() <= b.GetYMax();
}

// The pairs (border vertex, side) within reach at x are among CListedPairs' lists of the sides
// each grown by `reach` times its length; the bins find them (boxes grown by a rounding margin).
// No pair is within reach outside its grown box; a side whose box holds the vertex is in its
// lists (the cells keep the coordinates' order); only the few within the margin are looked up.
class CPairSearch
{
public:
  CPairSearch(const CBorder& border, const CFVector& x, double reach);
  // Calls visit(s) for each side not ending at v (a border vertex) that the lists take with v, in
  // side order.
  template <class F>
  void ForEachSide(std::uint32_t v, F&& visit) const
  {
    const double px = m_X[2 * v], py = m_X[2 * v + 1];
    const CBox2D point(px, px, py, py);
    m_Bins.ForEach(point, [&](std::uint32_t s) {
      const auto [a, b] = m_Border.sides[s];
      if (a != v && b != v && Holds(m_Grown[s], px, py) &&
          (Holds(m_SideBoxes[s], px, py) ||
           CListedPairs::Meets(m_Listed.Range(point), m_Listed.Range(m_SideBoxes[s]))))
        visit(s);
    });
  }

private:
  static CBox2D VertsBox(const CBorder& border, const CFVector& x);
  static std::vector<CBox2D> SideBoxes(const CBorder& border, const CFVector& x, double reach);
  static std::vector<CBox2D> Grown(std::vector<CBox2D> boxes, double margin);

  const CBorder& m_Border;
  const CFVector& m_X;
  const CBox2D m_Box;
  const CListedPairs m_Listed;
  const std::vector<CBox2D> m_SideBoxes, m_Grown;
  const CSideBins m_Bins;
};

CBox2D CPairSearch::VertsBox(const CBorder& border, const CFVector& x)
{
  CBox2D box;
  for (const std::uint32_t v : border.verts)
    box.Grow(x[2 * v], x[2 * v + 1]);
  return box;
}

std::vector<CBox2D> CPairSearch::SideBoxes(const CBorder& border, const CFVector& x, double reach)
{
  std::vector<CBox2D> boxes(border.sides.size());
  for (std::uint32_t s = 0; s < border.sides.size(); ++s) {
    const auto [a, b] = border.sides[s];
    CBox2D& sideBox = boxes[s];
    sideBox = CBox2D(x[2 * a], x[2 * a], x[2 * a + 1], x[2 * a + 1]);
    sideBox.Grow(x[2 * b], x[2 * b + 1]);
    const double ex = x[2 * b] - x[2 * a], ey = x[2 * b + 1] - x[2 * a + 1];
    sideBox.Grow(reach * std::sqrt(ex * ex + ey * ey));
  }
  return boxes;
}

std::vector<CBox2D> CPairSearch::Grown(std::vector<CBox2D> boxes, double margin)
{
  for (CBox2D& box : boxes)
    box.Grow(margin);
  return boxes;
}

CPairSearch::CPairSearch(const CBorder& border, const CFVector& x, double reach)
  : m_Border(border), m_X(x), m_Box(VertsBox(border, x)), m_Listed(m_Box, border.sides.size()),
    m_SideBoxes(SideBoxes(border, x, reach)), m_Grown(Grown(m_SideBoxes, RoundingMargin(m_Box))), m_Bins(m_Box, m_Grown)
{
}

// Sets the negative eigenvalues of the symmetric 6 × 6 matrix H to zero (cyclic Jacobi; the
// result exactly symmetric).
void ProjectPositive(double H[36])
{
  double A[6][6], V[6][6];
  double scale = 0.0;
  for (unsigned int i = 0; i < 6; ++i)
    for (unsigned int j = 0; j < 6; ++j) {
      A[i][j] = 0.5 * (H[6 * i + j] + H[6 * j + i]);
      V[i][j] = i == j ? 1.0 : 0.0;
      scale += A[i][j] * A[i][j];
    }
  if (scale == 0.0)
    return;
  for (unsigned int sweep = 0; sweep < 32; ++sweep) {
    double off = 0.0;
    for (unsigned int p = 0; p < 6; ++p)
      for (unsigned int q = p + 1; q < 6; ++q)
        off += A[p][q] * A[p][q];
    if (off <= 1e-30 * scale)
      break;
    for (unsigned int p = 0; p < 6; ++p)
      for (unsigned int q = p + 1; q < 6; ++q) {
        if (A[p][q] == 0.0)
          continue;
        // The rotation that zeroes A[p][q] (its smaller angle).
        const double theta = (A[q][q] - A[p][p]) / (2.0 * A[p][q]);
        const double t = std::fabs(theta) > 1e150
                           ? 0.5 / theta
                           : (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (unsigned int k = 0; k < 6; ++k) {
          const double kp = A[k][p], kq = A[k][q];
          A[k][p] = c * kp - s * kq;
          A[k][q] = s * kp + c * kq;
        }
        for (unsigned int k = 0; k < 6; ++k) {
          const double pk = A[p][k], qk = A[q][k];
          A[p][k] = c * pk - s * qk;
          A[q][k] = s * pk + c * qk;
        }
        for (unsigned int k = 0; k < 6; ++k) {
          const double kp = V[k][p], kq = V[k][q];
          V[k][p] = c * kp - s * kq;
          V[k][q] = s * kp + c * kq;
        }
      }
  }
  for (unsigned int i = 0; i < 6; ++i)
    for (unsigned int j = i; j < 6; ++j) {
      double sum = 0.0;
      for (unsigned int k = 0; k < 6; ++k)
        if (A[k][k] > 0.0)
          sum += A[k][k] * V[i][k] * V[j][k];
      H[6 * i + j] = H[6 * j + i] = sum;
    }
}

// Adds m to the gradient of the difference X − Y of two of the pair's points (0 the vertex, 1
// and 2 the side's ends), and M (2 × 2) to the Hessian.
void AddDifference(unsigned int X, unsigned int Y, const double m[2], double g[6])
{
  for (unsigned int h = 0; h < 2; ++h) {
    g[2 * X + h] += m[h];
    g[2 * Y + h] -= m[h];
  }
}

void AddDifference(unsigned int X, unsigned int Y, const double M[2][2], double H[36])
{
  for (unsigned int h = 0; h < 2; ++h)
    for (unsigned int k = 0; k < 2; ++k) {
      H[6 * (2 * X + h) + 2 * X + k] += M[h][k];
      H[6 * (2 * Y + h) + 2 * Y + k] += M[h][k];
      H[6 * (2 * X + h) + 2 * Y + k] -= M[h][k];
      H[6 * (2 * Y + h) + 2 * X + k] -= M[h][k];
    }
}

// The length of u = X − Y of two of the pair's points, its gradient and Hessian.
double Length(unsigned int X, unsigned int Y, const double z[6], double g[6], double H[36])
{
  const double ux = z[2 * X] - z[2 * Y], uy = z[2 * X + 1] - z[2 * Y + 1];
  const double length = std::sqrt(ux * ux + uy * uy);
  const double unit[2] = {ux / length, uy / length};
  AddDifference(X, Y, unit, g);
  const double M[2][2] = {{(1.0 - unit[0] * unit[0]) / length, -unit[0] * unit[1] / length},
                          {-unit[0] * unit[1] / length, (1.0 - unit[1] * unit[1]) / length}};
  AddDifference(X, Y, M, H);
  return length;
}

// Whether the side (a, b) of the pair z = (vertex p, side's ends a, b) may be within reach of p:
// most sides a vertex meets are out of reach, so squared distances first, without a root. t is
// where p's closest point on the side's line lies (0 at a, 1 at b).
bool MayReach(const double z[6], double reach, double len2, double t)
{
  const double ex = z[4] - z[2], ey = z[5] - z[3];
  const double wx = z[0] - z[2], wy = z[1] - z[3];
  const double reach2 = reach * reach * len2;
  if (t > 0.0 && t < 1.0) {
    const double c = ex * wy - ey * wx;
    return c * c < reach2 * len2;
  }
  const double ux = t <= 0.0 ? wx : z[0] - z[4], uy = t <= 0.0 ? wy : z[1] - z[5];
  return ux * ux + uy * uy < reach2;
}

// ε / d = reach N / D of the pair z and the derivatives of N and D over z: with p's closest point
// inside the side N = |b − a|² and D = |cross(b − a, p − a)|, twice the area of (p, a, b); at an
// end N = |b − a| and D = |p − end|.
void RatioTerms(const double z[6], bool inside, double t, double& N, double& D, double gN[6], double gD[6],
                double HN[36], double HD[36])
{
  const double ex = z[4] - z[2], ey = z[5] - z[3];
  const double wx = z[0] - z[2], wy = z[1] - z[3];
  if (inside) {
    N = ex * ex + ey * ey;
    D = std::fabs(ex * wy - ey * wx);
    const double e2[2] = {2.0 * ex, 2.0 * ey};
    AddDifference(2, 1, e2, gN);
    const double twice[2][2] = {{2.0, 0.0}, {0.0, 2.0}};
    AddDifference(2, 1, twice, HN);
    // c = cross(a, b) + cross(b, p) + cross(p, a); D = |c|.
    const double sign = ex * wy - ey * wx > 0.0 ? 1.0 : -1.0;
    const double gc[6] = {-ey, ex, ey - wy, wx - ex, wy, -wx};
    for (unsigned int i = 0; i < 6; ++i)
      gD[i] = sign * gc[i];
    const unsigned int crosses[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    for (const auto& [X, Y] : crosses) {
      HD[6 * (2 * X) + 2 * Y + 1] += sign;
      HD[6 * (2 * Y + 1) + 2 * X] += sign;
      HD[6 * (2 * X + 1) + 2 * Y] -= sign;
      HD[6 * (2 * Y) + 2 * X + 1] -= sign;
    }
  } else {
    N = Length(2, 1, z, gN, HN);
    D = Length(0, t <= 0.0 ? 1 : 2, z, gD, HD);
  }
}

// The derivatives of λ r², r = reach N / D − 1, from those of N and D: g (6) and H (36, made
// positive semi-definite when project), each when not null.
void TermDerivatives(double reach, double lambda, double r, double N, double D, const double gN[6],
                     const double gD[6], const double HN[36], const double HD[36], double* g, double* H, bool project)
{
  // ∇r = reach (∇N / D − N ∇D / D²)
  double gr[6];
  for (unsigned int i = 0; i < 6; ++i)
    gr[i] = reach * (gN[i] / D - N * gD[i] / (D * D));
  if (g != nullptr)
    for (unsigned int i = 0; i < 6; ++i)
      g[i] = 2.0 * lambda * r * gr[i];
  if (H == nullptr)
    return;
  // ∇²r = reach (∇²N / D − (∇N ∇Dᵀ + ∇D ∇Nᵀ) / D² + 2 N ∇D ∇Dᵀ / D³ − N ∇²D / D²), and
  // ∇²(λ r²) = 2 λ (∇r ∇rᵀ + r ∇²r).
  for (unsigned int i = 0; i < 6; ++i)
    for (unsigned int j = 0; j < 6; ++j) {
      const double hr = reach * (HN[6 * i + j] / D - (gN[i] * gD[j] + gD[i] * gN[j]) / (D * D) +
                                 2.0 * N * gD[i] * gD[j] / (D * D * D) - N * HD[6 * i + j] / (D * D));
      H[6 * i + j] = 2.0 * lambda * (gr[i] * gr[j] + r * hr);
    }
  if (project)
    ProjectPositive(H);
}

// The term λ (ε / d − 1)² of the pair z = (vertex p, side's ends a, b), ε = reach |b − a| and d
// the distance from p to the side; within tells whether d < ε (else the term is 0 and nothing is
// written). With g (6) and H (36, the 6 × 6 Hessian made positive semi-definite) its derivatives
// over z (see RatioTerms).
double PairTerm(const double z[6], double reach, double lambda, bool& within, double* g, double* H,
                bool project = true)
{
  within = false;
  const double ex = z[4] - z[2], ey = z[5] - z[3];
  const double wx = z[0] - z[2], wy = z[1] - z[3];
  const double len2 = ex * ex + ey * ey;
  if (!(len2 > 0.0))
    return 0.0;
  const double t = (wx * ex + wy * ey) / len2;
  if (!MayReach(z, reach, len2, t))
    return 0.0;
  const double length = std::sqrt(len2);
  const double epsilon = reach * length;
  double d = 0.0;
  const bool inside = t > 0.0 && t < 1.0;
  if (inside) {
    d = std::fabs(ex * wy - ey * wx) / length;
  } else {
    const unsigned int end = t <= 0.0 ? 1 : 2;
    const double ux = z[0] - z[2 * end], uy = z[1] - z[2 * end + 1];
    d = std::sqrt(ux * ux + uy * uy);
  }
  if (!(d < epsilon))
    return 0.0;
  within = true;
  if (d == 0.0)
    return kInfinity;
  double N = 0.0, D = 0.0;
  double gN[6] = {}, gD[6] = {}, HN[36] = {}, HD[36] = {};
  RatioTerms(z, inside, t, N, D, gN, gD, HN, HD);
  const double r = reach * N / D - 1.0;
  const double energy = lambda * r * r;
  if (g != nullptr || H != nullptr)
    TermDerivatives(reach, lambda, r, N, D, gN, gD, HN, HD, g, H, project);
  return energy;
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

namespace {

using CTerm = CFoundTerms::CTerm;

// The energy of border vertex v's pairs; with found, the derivatives of each (the Hessian with
// hessians) appended to it, in side order.
double VertexTerms(const CBorder& border, const CFVector& x, const CPairSearch& search, std::uint32_t v,
                   double reach, double lambda, bool hessians, std::vector<CTerm>* found)
{
  double energy = 0.0;
  const double px = x[2 * v], py = x[2 * v + 1];
  search.ForEachSide(v, [&](std::uint32_t s) {
    if (std::isinf(energy))
      return;
    const auto [a, b] = border.sides[s];
    const double z[6] = {px, py, x[2 * a], x[2 * a + 1], x[2 * b], x[2 * b + 1]};
    double g[6] = {}, H[36] = {};
    bool within = false;
    const double e = PairTerm(z, reach, lambda, within, found != nullptr ? g : nullptr, hessians ? H : nullptr);
    if (!within)
      return;
    energy += e;
    if (std::isinf(e) || found == nullptr)
      return;
    CTerm& term = found->emplace_back();
    term.ids[0] = v;
    term.ids[1] = a;
    term.ids[2] = b;
    std::copy(g, g + 6, term.g);
    if (hessians)
      std::copy(H, H + 36, term.H);
  });
  return energy;
}

}

CFoundTerms FindTerms(const CBorder& border, const CFVector& x, double reach, double lambda, bool derivatives,
                      bool hessians)
{
  CFoundTerms terms;
  if (border.sides.empty() || !(reach > 0.0))
    return terms;
  const CPairSearch search(border, x, reach);
  // The vertices on the pool; their energies summed and their terms added in vertex order,
  // whichever thread found them (each block's terms kept by the block's first vertex).
  terms.energies.assign(border.verts.size(), 0.0);
  terms.found.resize(derivatives || hessians ? border.verts.size() : 0);
  NParallel::For(border.verts.size(), kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      terms.energies[k] = VertexTerms(border, x, search, border.verts[k], reach, lambda, hessians,
                                      terms.found.empty() ? nullptr : &terms.found[begin]);
  });
  return terms;
}

// The terms' gradients added to gradient and their Hessians appended to hessians, each when not
// null, in the order found.
double AddFoundTerms(const CFoundTerms& terms, CFVector* gradient, std::vector<CPairHessian>* hessians)
{
  for (const std::vector<CTerm>& block : terms.found)
    for (const CTerm& term : block) {
      if (gradient != nullptr)
        for (unsigned int i = 0; i < 3; ++i) {
          (*gradient)[2 * term.ids[i]] += term.g[2 * i];
          (*gradient)[2 * term.ids[i] + 1] += term.g[2 * i + 1];
        }
      if (hessians != nullptr) {
        CPairHessian& pair = hessians->emplace_back();
        pair.ids = {term.ids[0], term.ids[1], term.ids[2]};
        std::copy(term.H, term.H + 36, pair.H.begin());
      }
    }
  double energy = 0.0;
  for (const double e : terms.energies)
    energy += e;
  return energy;
}

double Energy(const CBorder& border, const CFVector& x, double reach, double lambda, CFVector* gradient,
              std::vector<CPairHessian>* hessians)
{
  const bool derivatives = gradient != nullptr || hessians != nullptr;
  return AddFoundTerms(FindTerms(border, x, reach, lambda, derivatives, hessians != nullptr), gradient, hessians);
}

std::vector<std::array<std::uint32_t, 3>> Pairs(const CBorder& border, const CFVector& x, double reach)
{
  std::vector<std::array<std::uint32_t, 3>> pairs;
  if (border.sides.empty() || !(reach > 0.0))
    return pairs;
  const CPairSearch search(border, x, reach);
  // The vertices on the pool, each block's pairs kept by its first vertex and joined in vertex
  // order.
  std::vector<std::vector<std::array<std::uint32_t, 3>>> found(border.verts.size());
  NParallel::For(border.verts.size(), kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint32_t v = border.verts[k];
      const double px = x[2 * v], py = x[2 * v + 1];
      search.ForEachSide(v, [&](std::uint32_t s) {
        const auto [a, b] = border.sides[s];
        const double z[6] = {px, py, x[2 * a], x[2 * a + 1], x[2 * b], x[2 * b + 1]};
        bool within = false;
        PairTerm(z, reach, 1.0, within, nullptr, nullptr);
        if (within)
          found[begin].push_back({v, a, b});
      });
    }
  });
  for (const std::vector<std::array<std::uint32_t, 3>>& block : found)
    pairs.insert(pairs.end(), block.begin(), block.end());
  return pairs;
}

namespace {

// The approach block of pair (v, a, b) at x into block, false when the vertex is within reach of
// the side, on it, or the side has no length.
bool ApproachBlock(const CFVector& x, const std::array<std::uint32_t, 3>& pair, double reach, double lambda,
                   CPairHessian& block)
{
  const auto [v, a, b] = pair;
  const double px = x[2 * v], py = x[2 * v + 1];
  const double ax = x[2 * a], ay = x[2 * a + 1], bx = x[2 * b], by = x[2 * b + 1];
  const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
  if (!(len2 > 0.0))
    return false;
  const double t = std::clamp(((px - ax) * ex + (py - ay) * ey) / len2, 0.0, 1.0);
  const double nx = px - (ax + t * ex), ny = py - (ay + t * ey);
  const double d = std::hypot(nx, ny), epsilon = reach * std::sqrt(len2);
  if (!(d >= epsilon) || !(d > 0.0))
    return false;
  // ∇d over (p, a, b): the unit normal at p, shared out to the side's ends by the closest point.
  const double ux = nx / d, uy = ny / d;
  const double g[6] = {ux, uy, -(1.0 - t) * ux, -(1.0 - t) * uy, -t * ux, -t * uy};
  const double ratio = epsilon / d;
  const double k = 2.0 * lambda / (epsilon * epsilon) * ratio * ratio * ratio * ratio;
  block.ids = pair;
  for (unsigned int i = 0; i < 6; ++i)
    for (unsigned int j = 0; j < 6; ++j)
      block.H[6 * i + j] = k * g[i] * g[j];
  return true;
}

}

std::vector<CPairHessian> ApproachHessians(const CBorder& border, const CFVector& x, double reach, double wider,
                                           double lambda)
{
  const std::vector<std::array<std::uint32_t, 3>> pairs = Pairs(border, x, wider * reach);
  // Each pair's block on the pool, into its own slot; those that hold one kept in pair order.
  std::vector<CPairHessian> blocks(pairs.size());
  std::vector<char> kept(pairs.size(), 0);
  NParallel::For(pairs.size(), kMinApproachPairsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      kept[k] = ApproachBlock(x, pairs[k], reach, lambda, blocks[k]);
  });
  std::size_t to = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k)
    if (kept[k] != 0)
      blocks[to++] = blocks[k];
  blocks.resize(to);
  return blocks;
}

namespace {

// Grows box by the path of v's point over [0, limit] along d.
void GrowSwept(const CFVector& x, const CFVector& d, double limit, std::uint32_t v, CBox2D& box)
{
  box.Grow(x[2 * v], x[2 * v + 1]);
  box.Grow(x[2 * v] + limit * d[2 * v], x[2 * v + 1] + limit * d[2 * v + 1]);
}

// The earliest s in [0, limit] at which v's point lies on side (a, b) as every position moves
// from x along d; infinity when none.
double SideContact(const CFVector& x, const CFVector& d, double limit, std::uint32_t v, std::uint32_t a,
                   std::uint32_t b)
{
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
      return kInfinity;
    const double sq = std::sqrt(disc);
    const double q = -0.5 * (qb + (qb >= 0.0 ? sq : -sq));
    roots[0] = q / qa;
    roots[1] = q != 0.0 ? qc / q : kInfinity;
  }
  double first = kInfinity;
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
  return first;
}

// The paths of a move from x along d over [0, limit], for the first contacts: each side's swept
// box, the lists' grid over them all, and the bins of the paths less the border's mean motion (a
// contact stays one when every point's motion loses a common part, and a step's smooth field is
// mostly that: the paths left are much shorter).
class CContactSearch
{
public:
  CContactSearch(const CBorder& border, const CFVector& x, const CFVector& d, double limit);
  // Vertex v's first contact (infinity when none) and its side; equal contacts go to the side the
  // lists give first. stamp (one entry a side) marks the sides seen under mark.
  double First(std::uint32_t v, std::vector<std::uint32_t>& stamp, std::uint32_t mark, std::uint32_t& side) const;

private:
  static CBox2D AllOf(const CBorder& border, const CFVector& x, const CFVector& d, double limit);
  static double MeanMotion(const CBorder& border, const CFVector& d, unsigned int h);
  static CBox2D Union(const std::vector<CBox2D>& boxes);
  std::vector<CBox2D> SweptSides() const;
  void Relative(std::uint32_t v, CBox2D& box) const
  {
    box.Grow(m_X[2 * v], m_X[2 * v + 1]);
    box.Grow(m_X[2 * v] + m_Limit * (m_D[2 * v] - m_MeanX), m_X[2 * v + 1] + m_Limit * (m_D[2 * v + 1] - m_MeanY));
  }
  std::vector<CBox2D> RelativeSides() const;
  std::vector<CBox2D> SidesMoving(const CFVector& d, double meanX, double meanY) const;

  const CBorder& m_Border;
  const CFVector &m_X, &m_D;
  const double m_Limit;
  const CBox2D m_All;
  // A side whose swept box misses the vertex's cannot meet it (both hold the contact point). The
  // boxes are grown by a margin far above the roots' rounding.
  const double m_Margin;
  const CListedPairs m_Listed;
  const std::vector<CBox2D> m_SideBoxes;
  const double m_MeanX, m_MeanY;
  const std::vector<CBox2D> m_RelativeBoxes;
  const CSideBins m_Bins;
};

CBox2D CContactSearch::AllOf(const CBorder& border, const CFVector& x, const CFVector& d, double limit)
{
  CBox2D all;
  for (const std::uint32_t v : border.verts)
    GrowSwept(x, d, limit, v, all);
  return all;
}

CContactSearch::CContactSearch(const CBorder& border, const CFVector& x, const CFVector& d, double limit)
  : m_Border(border), m_X(x), m_D(d), m_Limit(limit), m_All(AllOf(border, x, d, limit)),
    m_Margin(1e-6 * std::max(m_All.GetXMax() - m_All.GetXMin(), m_All.GetYMax() - m_All.GetYMin())),
    m_Listed(m_All, border.sides.size()), m_SideBoxes(SweptSides()), m_MeanX(MeanMotion(border, d, 0)),
    m_MeanY(MeanMotion(border, d, 1)), m_RelativeBoxes(RelativeSides()), m_Bins(Union(m_RelativeBoxes), m_RelativeBoxes)
{
}

double CContactSearch::MeanMotion(const CBorder& border, const CFVector& d, unsigned int h)
{
  double sum = 0.0;
  for (const std::uint32_t v : border.verts)
    sum += d[2 * v + h];
  return sum / double(border.verts.size());
}

CBox2D CContactSearch::Union(const std::vector<CBox2D>& boxes)
{
  CBox2D all;
  for (const CBox2D& box : boxes)
    all.Grow(box);
  return all;
}

std::vector<CBox2D> CContactSearch::SweptSides() const
{
  return SidesMoving(m_D, 0.0, 0.0);
}

std::vector<CBox2D> CContactSearch::RelativeSides() const
{
  return SidesMoving(m_D, m_MeanX, m_MeanY);
}

// Each side's box over its ends at x and at x + limit (d − (meanX, meanY)): the boxes that
// GrowSwept and Relative grow, by the same comparisons, with the bounds held apart from the
// positions (written through the boxes, they would be read back after every store).
std::vector<CBox2D> CContactSearch::SidesMoving(const CFVector& d, double meanX, double meanY) const
{
  std::vector<CBox2D> boxes;
  boxes.reserve(m_Border.sides.size());
  const double* x = m_X.data();
  const double* dd = d.data();
  const double limit = m_Limit;
  for (const auto& [a, b] : m_Border.sides) {
    const double px[4] = {x[2 * a], x[2 * a] + limit * (dd[2 * a] - meanX), x[2 * b],
                          x[2 * b] + limit * (dd[2 * b] - meanX)};
    const double py[4] = {x[2 * a + 1], x[2 * a + 1] + limit * (dd[2 * a + 1] - meanY), x[2 * b + 1],
                          x[2 * b + 1] + limit * (dd[2 * b + 1] - meanY)};
    double xMin = px[0], xMax = px[0], yMin = py[0], yMax = py[0];
    for (unsigned int k = 1; k < 4; ++k) {
      if (px[k] > xMax)
        xMax = px[k];
      if (px[k] < xMin)
        xMin = px[k];
      if (py[k] > yMax)
        yMax = py[k];
      if (py[k] < yMin)
        yMin = py[k];
    }
    boxes.emplace_back(xMin, xMax, yMin, yMax);
  }
  return boxes;
}

double CContactSearch::First(std::uint32_t v, std::vector<std::uint32_t>& stamp, std::uint32_t mark,
                             std::uint32_t& side) const
{
  double first = kInfinity;
  side = std::uint32_t(-1);
  CBox2D box, path;
  GrowSwept(m_X, m_D, m_Limit, v, box);
  Relative(v, path);
  const double lowX = box.GetXMin() - m_Margin, highX = box.GetXMax() + m_Margin;
  const double lowY = box.GetYMin() - m_Margin, highY = box.GetYMax() + m_Margin;
  const CBox2D near(path.GetXMin() - m_Margin, path.GetXMax() + m_Margin, path.GetYMin() - m_Margin,
                    path.GetYMax() + m_Margin);
  m_Bins.ForEach(near, [&](std::uint32_t s) {
    if (stamp[s] == mark)
      return;
    stamp[s] = mark;
    const auto [a, b] = m_Border.sides[s];
    const CBox2D& sideBox = m_SideBoxes[s];
    // Boxes that meet share a cell of the lists; those only within the margin are looked up.
    if (a == v || b == v || sideBox.GetXMin() > highX || sideBox.GetXMax() < lowX || sideBox.GetYMin() > highY ||
        sideBox.GetYMax() < lowY || !Meet(m_RelativeBoxes[s], near) ||
        !(Meet(sideBox, box) || CListedPairs::Meets(m_Listed.Range(box), m_Listed.Range(sideBox))))
      return;
    const double contact = SideContact(m_X, m_D, m_Limit, v, a, b);
    if (!(contact <= first) || contact == kInfinity)
      return;
    if (contact == first) {
      const CCellRange query = m_Listed.Range(box);
      const std::size_t rank = m_Listed.Rank(query, m_Listed.Range(sideBox));
      const std::size_t firstRank = m_Listed.Rank(query, m_Listed.Range(m_SideBoxes[side]));
      if (rank > firstRank || (rank == firstRank && s > side))
        return;
    }
    first = contact;
    side = s;
  });
  return first;
}

// Each border vertex's first contact with a side not ending at it as every position moves from x
// along d (x + s d, s in [0, limit]): firsts[k] its s (infinity when none), sides[k] the side.
void FirstContacts(const CBorder& border, const CFVector& x, const CFVector& d, double limit,
                   std::vector<double>& firsts, std::vector<std::uint32_t>& sides)
{
  firsts.assign(border.verts.size(), kInfinity);
  sides.assign(border.verts.size(), std::uint32_t(-1));
  const CContactSearch search(border, x, d, limit);
  // Each vertex's first contact on the pool.
  NParallel::For(border.verts.size(), kMinVertsPerThread, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint32_t> stamp(border.sides.size(), std::uint32_t(-1));
    for (std::uint32_t k = std::uint32_t(begin); k < end; ++k)
      firsts[k] = search.First(border.verts[k], stamp, k, sides[k]);
  });
}

}

double ContactStep(const CBorder& border, const CFVector& x, const CFVector& d, double limit)
{
  if (border.sides.empty() || !(limit > 0.0))
    return kInfinity;
  std::vector<double> firsts;
  std::vector<std::uint32_t> sides;
  FirstContacts(border, x, d, limit, firsts, sides);
  // The smallest whatever the order.
  double first = kInfinity;
  for (const double f : firsts)
    first = std::min(first, f);
  return first;
}

std::vector<CContact> Contacts(const CBorder& border, const CFVector& x, const CFVector& d, double limit)
{
  std::vector<CContact> found;
  if (border.sides.empty() || !(limit > 0.0))
    return found;
  std::vector<double> firsts;
  std::vector<std::uint32_t> sides;
  FirstContacts(border, x, d, limit, firsts, sides);
  for (std::size_t k = 0; k < firsts.size(); ++k)
    if (firsts[k] <= limit)
      found.push_back({{border.verts[k], border.sides[sides[k]][0], border.sides[sides[k]][1]}, firsts[k]});
  return found;
}

namespace {

// Every pair of border sides (s < t) without a common end that cross or touch at x; with first,
// only the first found.
std::vector<std::array<std::uint32_t, 2>> CrossingPairs(const CBorder& border, const CFVector& x, bool first)
{
  std::vector<std::array<std::uint32_t, 2>> found;
  if (border.sides.size() < 3)
    return found;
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
  for (std::uint32_t s = 0; s < border.sides.size() && !(first && !found.empty()); ++s) {
    // Named copies: a lambda may not capture structured bindings on every compiler we build with.
    const std::uint32_t a = border.sides[s][0], b = border.sides[s][1];
    ForEachSide(grid, boxOf(s), stamp, s, [&](std::uint32_t t) {
      if ((first && !found.empty()) || t <= s)
        return;
      const auto [c, e] = border.sides[t];
      if (c == a || c == b || e == a || e == b)
        return;
      const int o1 = orient(a, b, c), o2 = orient(a, b, e), o3 = orient(c, e, a), o4 = orient(c, e, b);
      if ((o1 * o2 < 0 && o3 * o4 < 0) || (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, e)) ||
          (o3 == 0 && within(c, e, a)) || (o4 == 0 && within(c, e, b)))
        found.push_back({s, t});
    });
  }
  return found;
}

}

bool Crosses(const CBorder& border, const CFVector& x)
{
  return !CrossingPairs(border, x, true).empty();
}

std::vector<std::array<std::uint32_t, 2>> CrossingSides(const CBorder& border, const CFVector& x)
{
  return CrossingPairs(border, x, false);
}

namespace Testing {

double PairHessian(const double z[6], double reach, double lambda, bool project, double H[36])
{
  bool within = false;
  double g[6] = {};
  std::fill(H, H + 36, 0.0);
  return PairTerm(z, reach, lambda, within, g, H, project);
}

}

}
