#include "lib/topology/NGeoTopoOverlaps.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/geometry/CAccelGrid.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NRecordsAhead.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/geometry/GeoTools.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>

namespace NJIX::NGeoTopo {

// ---------------------------------------------------------------- triangle test

namespace {

bool StrictlyOpposite(double a, double b)
{
  return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0);
}

// Whether corner k of q lies in triangle p, edges included, a corner equal to a corner of p not:
// the sign rule of NGeo::PointInsideTriangle on the sides already computed (sides[i][k] is the
// cross product (p_i - q_k) x (p_(i+1) - q_k)); a flat p takes the general predicate.
bool CornerInside(const CVector2 (&p)[3], double area, const double (&sides)[3][3], const CVector2 (&q)[3], unsigned int k)
{
  if (q[k] == p[0] || q[k] == p[1] || q[k] == p[2])
    return false;
  if (area == 0.0)
    return NGeo::PointInsideTriangle(p[0], p[1], p[2], q[k], true);
  const double m = area < 0.0 ? -1.0 : 1.0;
  return m * sides[0][k] >= 0.0 && m * sides[1][k] >= 0.0 && m * sides[2][k] >= 0.0;
}

// Whether q lies on the outer side of edge i of p (sides as in CornerInside, m the sign of p's
// area), meeting the edge's line only in corners of p. Then, for triangles of non-zero area, the
// test below finds nothing: no edge crosses another, every corner on that line is a shared corner,
// and the centroid of either triangle lies strictly inside its own side. Neighbours across an edge
// or a corner, the usual candidates, leave this way.
bool OutsideEdge(const CVector2 (&p)[3], double m, const double (&sides)[3][3], const CVector2 (&q)[3], unsigned int i)
{
  for (unsigned int k = 0; k < 3; ++k) {
    const double side = m * sides[i][k];
    if (side > 0.0)
      return false;
    if (side == 0.0 && !(q[k] == p[0] || q[k] == p[1] || q[k] == p[2]))
      return false;
  }
  return true;
}

// What the tests shared by both orders of a pair tell: apart, overlapping, or only the centroid
// test left, which alone depends on the order.
enum class EPair { kApart, kOverlap, kCentroid };

// The triangle test once the boxes are known to meet, up to the centroid: the same answer for
// (t, s) and (s, t), since swapping them swaps the two tables of sides below.
EPair PairTest(const CVector2 (&t)[3], const CVector2 (&s)[3])
{
  const double tArea = (t[1] - t[0]).Cross(t[2] - t[0]);
  const double sArea = (s[1] - s[0]).Cross(s[2] - s[0]);
  const bool flat = tArea == 0.0 || sArea == 0.0;
  // Every side test below reads these 18 cross products: tSides[i][j] places corner j of s against
  // edge i of t, sSides[j][i] corner i of t against edge j of s.
  double tSides[3][3];
  double sSides[3][3];
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      tSides[i][j] = (t[i] - s[j]).Cross(t[(i + 1) % 3] - s[j]);
  if (!flat)
    for (unsigned int i = 0; i < 3; ++i)
      if (OutsideEdge(t, tArea < 0.0 ? -1.0 : 1.0, tSides, s, i))
        return EPair::kApart;
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      sSides[i][j] = (s[i] - t[j]).Cross(s[(i + 1) % 3] - t[j]);
  if (!flat)
    for (unsigned int i = 0; i < 3; ++i)
      if (OutsideEdge(s, sArea < 0.0 ? -1.0 : 1.0, sSides, t, i))
        return EPair::kApart;
  // Two segments cross at a point interior to both when each one's ends lie strictly on opposite
  // sides of the other's line; shared ends, touching and collinear runs give a zero side.
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      if (StrictlyOpposite(tSides[i][j], tSides[i][(j + 1) % 3]) &&
          StrictlyOpposite(sSides[j][i], sSides[j][(i + 1) % 3]))
        return EPair::kOverlap;

  for (unsigned int k = 0; k < 3; ++k)
    if (CornerInside(t, tArea, tSides, s, k))
      return EPair::kOverlap;
  for (unsigned int k = 0; k < 3; ++k)
    if (CornerInside(s, sArea, sSides, t, k))
      return EPair::kOverlap;
  return EPair::kCentroid;
}

// No crossing and no corner inside: the triangles are apart or share their corners, and only the
// centroid tells a copy from a neighbour across a shared edge.
bool CentroidInside(const CVector2 (&t)[3], const CVector2 (&s)[3])
{
  const CVector2 centroid = (t[0] + t[1] + t[2]) / 3.0;
  return NGeo::PointInsideTriangle(s[0], s[1], s[2], centroid, true);
}

bool OverlapsWithinBoxes(const CVector2 (&t)[3], const CVector2 (&s)[3])
{
  const EPair pair = PairTest(t, s);
  return pair == EPair::kOverlap || (pair == EPair::kCentroid && CentroidInside(t, s));
}

}

bool TriTools::TriOverlaps(const CVector2 (&t)[3], const CVector2 (&s)[3])
{
  auto box = [](const CVector2 (&p)[3]) {
    return CBox2D(std::min({p[0].x, p[1].x, p[2].x}), std::max({p[0].x, p[1].x, p[2].x}),
                  std::min({p[0].y, p[1].y, p[2].y}), std::max({p[0].y, p[1].y, p[2].y}));
  };
  if (!box(t).IsIntersected(box(s)))
    return false;
  return OverlapsWithinBoxes(t, s);
}

namespace {

struct SCorners
{
  CVector2 p[3];
};

void CornersOf(const CTriUV& tri, bool in3D, CVector2 (&out)[3])
{
  for (unsigned int k = 0; k < 3; ++k)
    out[k] = tri.GetVert(k).Get(in3D).GetXY();
}

// The triangles searched by one finder, by element index: their (x, y) corners and boxes, and the
// grid over them.
class CTriangleSet
{
public:
  void Add(const CTriUV& tri, bool in3D)
  {
    SCorners corners;
    CornersOf(tri, in3D, corners.p);
    Add(corners);
  }
  void Add(const SCorners& corners)
  {
    CBox2D box;
    for (const CVector2& p : corners.p)
      box.Grow(p);
    m_Corners.push_back(corners);
    m_Boxes.push_back(box);
  }

  unsigned int Size() const { return unsigned(m_Corners.size()); }
  void Reserve(std::size_t n)
  {
    m_Corners.reserve(n);
    m_Boxes.reserve(n);
  }

  // Lays an r by r grid over the box of the finite corners, padded so that no box reaches the
  // grid's upper edges (those would all land in the outside list), and adds every element. The
  // resolution only sets the speed: r 0 is kept (no acceleration), a finer grid than the element
  // count can fill is narrowed, and a grid so coarse that cells would hold more than about 16
  // elements each is refined, so that large layouts stay near linear.
  void BuildGrid(unsigned int r)
  {
    if (r > 0) {
      const double n = double(Size());
      const unsigned int finest = unsigned(std::ceil(2.0 * std::sqrt(n))) + 1;
      const unsigned int coarsest = unsigned(std::ceil(std::sqrt(n / 16.0)));
      r = std::max(std::min(r, finest), coarsest);
    }
    const CBox2D region = FiniteRegion();
    const double size = std::fmax(region.GetXDim(), region.GetYDim());
    const double pad = size > 0.0 ? size * 1e-6 : 1.0;
    const CBox2D padded(region.GetXMin() - pad, region.GetXMax() + pad, region.GetYMin() - pad,
                        region.GetYMax() + pad);
    m_Grid.SetProperties(r, r, padded);
    for (unsigned int i = 0; i < Size(); ++i)
      m_Grid.AddElem(m_Boxes[i], i);
    m_Seen.assign(Size(), NO_PRIM_ID);
  }

  // Element indices other than i whose boxes share a cell with i's box (without repeats), into out.
  void Candidates(unsigned int i, std::vector<unsigned int>& out)
  {
    out.clear();
    m_Grid.ForEachElem(m_Boxes[i], [&](unsigned int k) {
      if (k != i && m_Seen[k] != i) {
        m_Seen[k] = i;
        out.push_back(k);
      }
    });
  }

  bool Overlaps(unsigned int i, unsigned int k) const
  {
    return m_Boxes[i].IsIntersected(m_Boxes[k]) && OverlapsWithinBoxes(m_Corners[i].p, m_Corners[k].p);
  }

  // Per element, whether it overlaps (Overlaps(i, k)) an element k with related(i, k) true, the
  // filter being symmetric. The same answers as testing every candidate of every element, with each
  // pair of meeting boxes visited once: a grid whose cells are about the size of a typical box (so
  // that a few huge triangles do not pile the small ones into a few cells), the pair taken in the
  // first cell both boxes share, and the order-free part of the test done once for both orders.
  // Cells run on worker threads; the flags do not depend on the thread count. r 0 takes every
  // pair; so does a layout whose extent overflows, through the grid of BuildGrid.
  template <class Related>
  std::vector<char> OverlapFlags(unsigned int r, const Related& related)
  {
    const unsigned int n = Size();
    std::vector<char> flags(n, 0);
    if (n < 2)
      return flags;
    std::vector<unsigned int> inside, outside;
    SplitByRegion(r, inside, outside);
    const SBounds bounds = BoundsOf(inside);
    if (!std::isfinite(bounds.Width()) || !std::isfinite(bounds.Height()))
      return CandidateFlags(r, related);

    std::unique_ptr<std::atomic<char>[]> marks(new std::atomic<char>[n]);
    for (unsigned int i = 0; i < n; ++i)
      marks[i].store(0, std::memory_order_relaxed);
    auto visit = [&](unsigned int i, unsigned int k) {
      if (!m_Boxes[i].IsIntersected(m_Boxes[k]) || !related(i, k))
        return;
      const bool needI = marks[i].load(std::memory_order_relaxed) == 0;
      const bool needK = marks[k].load(std::memory_order_relaxed) == 0;
      if (!needI && !needK)
        return;
      const EPair pair = PairTest(m_Corners[i].p, m_Corners[k].p);
      if (pair == EPair::kApart)
        return;
      if (needI && (pair == EPair::kOverlap || CentroidInside(m_Corners[i].p, m_Corners[k].p)))
        marks[i].store(1, std::memory_order_relaxed);
      if (needK && (pair == EPair::kOverlap || CentroidInside(m_Corners[k].p, m_Corners[i].p)))
        marks[k].store(1, std::memory_order_relaxed);
    };

    // The outside list: every pair.
    NParallel::For(outside.size(), 256, [&](std::size_t begin, std::size_t end) {
      for (std::size_t a = begin; a < end; ++a)
        for (std::size_t b = a + 1; b < outside.size(); ++b)
          visit(outside[a], outside[b]);
    });
    if (inside.size() >= 2) {
      const SCells cells = CellsOf(inside, bounds);
      VisitCellPairs(CellMembers(cells), cells, inside, visit);
      VisitBigPairs(cells, inside, visit);
    }
    for (unsigned int i = 0; i < n; ++i)
      flags[i] = marks[i].load(std::memory_order_relaxed);
    return flags;
  }

private:
  // The box of the finite corners; unset when there are none.
  CBox2D FiniteRegion() const
  {
    CBox2D region;
    for (const SCorners& corners : m_Corners)
      for (const CVector2& p : corners.p)
        if (std::isfinite(p.x) && std::isfinite(p.y))
          region.Grow(p);
    return region;
  }

  // As in the grid of BuildGrid: elements with a non-finite bound go to a list of their own,
  // searched among themselves only, and so do, besides, those reaching past the finite corners
  // (a corner with one non-finite coordinate); with r 0 everything is in that one list.
  void SplitByRegion(unsigned int r, std::vector<unsigned int>& inside, std::vector<unsigned int>& outside) const
  {
    CBox2D region = FiniteRegion();
    if (region.GetIsSet()) {
      const double size = std::fmax(region.GetXDim(), region.GetYDim());
      region.Grow(size > 0.0 ? size * 1e-6 : 1.0);
    }
    for (unsigned int i = 0; i < Size(); ++i) {
      const CBox2D& b = m_Boxes[i];
      const bool finite = std::isfinite(b.GetXMin()) && std::isfinite(b.GetXMax()) && std::isfinite(b.GetYMin()) &&
                          std::isfinite(b.GetYMax());
      if (r == 0 || !finite) {
        outside.push_back(i);
        continue;
      }
      inside.push_back(i);
      if (!region.GetIsSet() || b.GetXMin() < region.GetXMin() || b.GetXMax() > region.GetXMax() ||
          b.GetYMin() < region.GetYMin() || b.GetYMax() > region.GetYMax())
        outside.push_back(i);
    }
  }

  // The bounds of the listed elements' boxes; all 0 for none.
  struct SBounds
  {
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    double Width() const { return xmax - xmin; }
    double Height() const { return ymax - ymin; }
  };
  SBounds BoundsOf(const std::vector<unsigned int>& inside) const
  {
    SBounds bounds;
    if (inside.empty())
      return bounds;
    bounds.xmin = bounds.ymin = std::numeric_limits<double>::max();
    bounds.xmax = bounds.ymax = -bounds.xmin;
    for (const unsigned int i : inside) {
      bounds.xmin = std::min(bounds.xmin, m_Boxes[i].GetXMin());
      bounds.xmax = std::max(bounds.xmax, m_Boxes[i].GetXMax());
      bounds.ymin = std::min(bounds.ymin, m_Boxes[i].GetYMin());
      bounds.ymax = std::max(bounds.ymax, m_Boxes[i].GetYMax());
    }
    return bounds;
  }

  // The cells of the inside elements: per element (by its place in the inside list) its range of
  // cells (x first, x last, y first, y last), and the big ones, tested against every box instead.
  struct SCells
  {
    std::vector<std::array<std::uint32_t, 4>> ranges;
    std::vector<std::uint32_t> big;
    std::vector<char> isBig;
  };

  // Cells the size of the median box, kept only where boxes are (sorted cell keys), so that a
  // layout crushed into a corner under a few huge triangles still spreads over many cells. Boxes
  // over more than kBigCells cells are tested against every box instead; while they are more than
  // about an eighth of all, the cells grow.
  SCells CellsOf(const std::vector<unsigned int>& inside, const SBounds& bounds) const
  {
    constexpr double kBigCells = 16.0;
    const std::size_t m = inside.size();
    std::vector<double> extents(m);
    for (std::size_t a = 0; a < m; ++a) {
      const CBox2D& b = m_Boxes[inside[a]];
      extents[a] = std::max(b.GetXDim(), b.GetYDim());
    }
    std::nth_element(extents.begin(), extents.begin() + std::ptrdiff_t(m / 2), extents.end());
    const double extent = std::max(bounds.Width(), bounds.Height());
    // At most 2^30 cells a side.
    double cell = std::max(extents[m / 2], extent * 0x1p-30);
    if (!(cell > 0.0))
      cell = 1.0;
    SCells cells;
    cells.ranges.resize(m);
    for (;;) {
      const double scale = 1.0 / cell;
      cells.big.clear();
      for (std::size_t a = 0; a < m; ++a) {
        const CBox2D& b = m_Boxes[inside[a]];
        std::array<std::uint32_t, 4>& range = cells.ranges[a];
        range = {std::uint32_t((b.GetXMin() - bounds.xmin) * scale), std::uint32_t((b.GetXMax() - bounds.xmin) * scale),
                 std::uint32_t((b.GetYMin() - bounds.ymin) * scale), std::uint32_t((b.GetYMax() - bounds.ymin) * scale)};
        if (double(range[1] - range[0] + 1) * double(range[3] - range[2] + 1) > kBigCells)
          cells.big.push_back(std::uint32_t(a));
      }
      if (cells.big.size() <= m / 8 + 64 || cell >= extent)
        break;
      cell *= 4.0;
    }
    cells.isBig.assign(m, 0);
    for (const std::uint32_t a : cells.big)
      cells.isBig[a] = 1;
    return cells;
  }

  // (cell key, element) for every cell of every box that is not big, sorted by cell: counted into
  // the cells when those are not many more than the boxes, sorted otherwise.
  static std::vector<std::pair<std::uint64_t, std::uint32_t>> CellMembers(const SCells& cells)
  {
    const std::vector<std::array<std::uint32_t, 4>>& ranges = cells.ranges;
    const std::size_t m = ranges.size();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> members;
    std::uint32_t cellsX = 1, cellsY = 1;
    std::size_t count = 0;
    for (std::size_t a = 0; a < m; ++a)
      if (cells.isBig[a] == 0) {
        cellsX = std::max(cellsX, ranges[a][1] + 1);
        cellsY = std::max(cellsY, ranges[a][3] + 1);
        count += std::size_t(ranges[a][1] - ranges[a][0] + 1) * (ranges[a][3] - ranges[a][2] + 1);
      }
    auto forEachMember = [&](const auto& add) {
      for (std::size_t a = 0; a < m; ++a) {
        if (cells.isBig[a] != 0)
          continue;
        for (std::uint32_t y = ranges[a][2]; y <= ranges[a][3]; ++y)
          for (std::uint32_t x = ranges[a][0]; x <= ranges[a][1]; ++x)
            add(x, y, std::uint32_t(a));
      }
    };
    if (double(cellsX) * cellsY <= 8.0 * double(m) + 64.0) {
      std::vector<std::uint32_t> fill(std::size_t(cellsX) * cellsY + 1, 0);
      forEachMember([&](std::uint32_t x, std::uint32_t y, std::uint32_t) { ++fill[std::size_t(y) * cellsX + x + 1]; });
      for (std::size_t c = 1; c < fill.size(); ++c)
        fill[c] += fill[c - 1];
      members.resize(count);
      forEachMember([&](std::uint32_t x, std::uint32_t y, std::uint32_t a) {
        members[fill[std::size_t(y) * cellsX + x]++] = {(std::uint64_t(y) << 32) | x, a};
      });
    } else {
      members.reserve(count);
      forEachMember([&](std::uint32_t x, std::uint32_t y, std::uint32_t a) {
        members.emplace_back((std::uint64_t(y) << 32) | x, a);
      });
      std::sort(members.begin(), members.end());
    }
    return members;
  }

  // The pairs of each cell, each pair once: in the first cell both ranges share.
  template <class Visit>
  static void VisitCellPairs(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& members, const SCells& cells,
                             const std::vector<unsigned int>& inside, const Visit& visit)
  {
    const std::vector<std::array<std::uint32_t, 4>>& ranges = cells.ranges;
    std::vector<std::size_t> runs;
    for (std::size_t p = 0; p < members.size(); ++p)
      if (p == 0 || members[p].first != members[p - 1].first)
        runs.push_back(p);
    runs.push_back(members.size());
    NParallel::For(runs.size() - 1, 2048, [&](std::size_t begin, std::size_t end) {
      for (std::size_t c = begin; c < end; ++c) {
        const auto x = std::uint32_t(members[runs[c]].first), y = std::uint32_t(members[runs[c]].first >> 32);
        for (std::size_t p = runs[c]; p < runs[c + 1]; ++p)
          for (std::size_t q = p + 1; q < runs[c + 1]; ++q) {
            const std::uint32_t a = members[p].second, b = members[q].second;
            if (std::max(ranges[a][0], ranges[b][0]) != x || std::max(ranges[a][2], ranges[b][2]) != y)
              continue;
            visit(inside[a], inside[b]);
          }
      }
    });
  }

  // The big boxes against every other box, a pair of big ones once.
  template <class Visit>
  static void VisitBigPairs(const SCells& cells, const std::vector<unsigned int>& inside, const Visit& visit)
  {
    const std::size_t m = inside.size();
    NParallel::For(cells.big.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        const std::uint32_t a = cells.big[k];
        for (std::uint32_t b = 0; b < m; ++b)
          if (b != a && !(cells.isBig[b] != 0 && b < a))
            visit(inside[a], inside[b]);
      }
    });
  }

  // OverlapFlags through the candidates of the grid of BuildGrid, element by element.
  template <class Related>
  std::vector<char> CandidateFlags(unsigned int r, const Related& related)
  {
    BuildGrid(r);
    std::vector<char> flags(Size(), 0);
    std::vector<unsigned int> candidates;
    for (unsigned int i = 0; i < Size(); ++i) {
      Candidates(i, candidates);
      for (const unsigned int k : candidates)
        if (related(i, k) && Overlaps(i, k)) {
          flags[i] = 1;
          break;
        }
    }
    return flags;
  }

  std::vector<SCorners> m_Corners;
  std::vector<CBox2D> m_Boxes;
  CAccelGrid<unsigned int> m_Grid;
  // Per element, the last element whose candidates listed it.
  std::vector<unsigned int> m_Seen;
};

// The visible triangles of the working set's islands without the fill-in bit, as global ids, and
// their set.
std::vector<unsigned int> WorkingSetTriangles(const CMultiMeshUV& mesh, bool in3D, IWS workingSet,
                                              CTriangleSet& set)
{
  std::vector<unsigned int> all;
  mesh.GetTriIDsFromProperties(all, PRIMTYPE_TRI, workingSet, CTriUV::PROPERTY_VISIBLE);
  std::vector<unsigned int> kept;
  kept.reserve(all.size());
  for (const unsigned int triID : all) {
    const CTriUV& tri = mesh.GetTri(triID);
    if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    kept.push_back(triID);
    set.Add(tri, in3D);
  }
  return kept;
}

void IslandTriangles(const CSubMesh& island, bool in3D, CTriangleSet& set)
{
  for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
    set.Add(island.GetTri(k), in3D);
}

}

bool TriTools::TriOverlaps(const CTriUV& t, const CTriUV& s, bool in3D)
{
  CVector2 p[3];
  CVector2 q[3];
  CornersOf(t, in3D, p);
  CornersOf(s, in3D, q);
  return TriOverlaps(p, q);
}

// ---------------------------------------------------------------- finders

std::vector<std::vector<unsigned int>> MeshTools::IslandGroupOverlaps(const CMultiMeshUV& mesh, bool in3D,
                                                                      unsigned int r, IWS workingSet)
{
  CTriangleSet set;
  const std::vector<unsigned int> triIDs = WorkingSetTriangles(mesh, in3D, workingSet, set);
  set.BuildGrid(r);
  std::vector<unsigned int> islandOf(triIDs.size());
  for (std::size_t i = 0; i < triIDs.size(); ++i)
    islandOf[i] = mesh.GetTriDoubleSubID(triIDs[i]).SubMeshID;

  std::vector<std::set<unsigned int>> neighbours(mesh.GetSubMeshsNB());
  std::vector<unsigned int> candidates;
  for (unsigned int i = 0; i < set.Size(); ++i) {
    const unsigned int a = islandOf[i];
    set.Candidates(i, candidates);
    for (const unsigned int k : candidates) {
      const unsigned int b = islandOf[k];
      // A pair of islands already known to overlap needs no further test.
      if (b == a || neighbours[a].count(b) != 0)
        continue;
      if (set.Overlaps(i, k)) {
        neighbours[a].insert(b);
        neighbours[b].insert(a);
      }
    }
  }

  std::set<unsigned int> pending;
  for (unsigned int island = 0; island < neighbours.size(); ++island)
    if (!neighbours[island].empty())
      pending.insert(island);
  std::vector<std::vector<unsigned int>> groups;
  std::vector<unsigned int> stack;
  while (!pending.empty()) {
    stack.push_back(*pending.begin());
    pending.erase(pending.begin());
    std::vector<unsigned int>& group = groups.emplace_back();
    while (!stack.empty()) {
      const unsigned int island = stack.back();
      stack.pop_back();
      group.push_back(island);
      for (const unsigned int other : neighbours[island])
        if (pending.erase(other) != 0)
          stack.push_back(other);
    }
  }
  return groups;
}

std::unordered_set<unsigned int> MeshTools::PolyOverlaps(const CMultiMeshUV& mesh, bool in3D, unsigned int r,
                                                         IWS workingSet)
{
  CTriangleSet set;
  const std::vector<unsigned int> triIDs = WorkingSetTriangles(mesh, in3D, workingSet, set);
  const std::vector<char> flags = set.OverlapFlags(r, [](unsigned int, unsigned int) { return true; });
  std::unordered_set<unsigned int> result;
  for (unsigned int i = 0; i < set.Size(); ++i)
    if (flags[i] != 0)
      result.insert(mesh.GetTri(triIDs[i]).GetPolyID());
  return result;
}

std::unordered_set<unsigned int> MeshTools::TriOverlaps(const CSubMesh& island, bool in3D, unsigned int r)
{
  CTriangleSet set;
  IslandTriangles(island, in3D, set);
  const std::vector<char> flags = set.OverlapFlags(r, [](unsigned int, unsigned int) { return true; });
  std::unordered_set<unsigned int> result;
  for (unsigned int i = 0; i < set.Size(); ++i)
    if (flags[i] != 0)
      result.insert(island.GetTriGlobID(i));
  return result;
}

std::size_t MeshTools::TriOverlapsNB(const std::vector<std::array<std::uint32_t, 3>>& corners, const double* xy,
                                     unsigned int r)
{
  CTriangleSet set;
  for (const std::array<std::uint32_t, 3>& tri : corners) {
    SCorners points;
    for (unsigned int k = 0; k < 3; ++k)
      points.p[k] = CVector2(xy[2 * std::size_t(tri[k])], xy[2 * std::size_t(tri[k]) + 1]);
    set.Add(points);
  }
  const std::vector<char> flags = set.OverlapFlags(r, [](unsigned int, unsigned int) { return true; });
  return std::size_t(std::count_if(flags.begin(), flags.end(), [](char flag) { return flag != 0; }));
}

namespace {

// The gather below asks for records ahead (see NRecordsAhead): its vertex walk this many ahead.
constexpr unsigned int kAheadVert = 8;

inline void Prefetch(const void* address)
{
  __builtin_prefetch(address, 0, 3);
}

// What PolygonOverlaps reads of one island, gathered on the island's thread: the search on it
// reads no mesh record.
struct CPolygonSearch
{
  CTriangleSet set;
  std::vector<unsigned int> polyOf;
  // The island's area or its box's is 0: nothing is searched.
  bool flat = true;

  void Gather(const CSubMesh& island, bool in3D)
  {
    // One pass over the triangles: the area (CTriUV::Area's sum), the corners and the polygons.
    double area = 0.0;
    const unsigned int trisNB = island.GetTrisNB();
    polyOf.resize(trisNB);
    set.Reserve(trisNB);
    for (unsigned int k = 0; k < trisNB; ++k) {
      NRecordsAhead::TriAhead(island, k, [in3D](const CMultiMeshUV& mesh, unsigned int id) -> const void* {
        return &mesh.GetVert(id).Get(in3D);
      });
      const CTriUV& tri = island.GetTri(k);
      const CVector3& p0 = tri.GetVert(0).Get(in3D);
      const CVector3& p1 = tri.GetVert(1).Get(in3D);
      const CVector3& p2 = tri.GetVert(2).Get(in3D);
      area += 0.5 * (p1 - p0).Cross(p2 - p0).Norm();
      SCorners corners;
      corners.p[0] = p0.GetXY();
      corners.p[1] = p1.GetXY();
      corners.p[2] = p2.GetXY();
      set.Add(corners);
      polyOf[k] = tri.GetPolyID();
    }
    CBox2D box;
    const unsigned int vertsNB = island.GetVertsNB();
    for (unsigned int v = 0; v < vertsNB; ++v) {
      if (v + kAheadVert < vertsNB)
        Prefetch(&island.GetVert(v + kAheadVert).Get(in3D));
      box.Grow(island.GetVert(v).Get(in3D).GetXY());
    }
    flat = area == 0.0 || box.GetArea() == 0.0;
    if (flat) {
      set = CTriangleSet();
      polyOf.clear();
    }
  }

  std::vector<char> Flags(unsigned int r)
  {
    if (flat)
      return {};
    return set.OverlapFlags(r, [this](unsigned int i, unsigned int k) { return polyOf[i] != polyOf[k]; });
  }
};

}

std::unordered_set<unsigned int> MeshTools::PolygonOverlaps(const CSubMesh& island, bool in3D, unsigned int r)
{
  CPolygonSearch search;
  search.Gather(island, in3D);
  const std::vector<char> flags = search.Flags(r);
  std::unordered_set<unsigned int> result;
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i] != 0)
      result.insert(search.polyOf[i]);
  return result;
}

std::vector<unsigned int> MeshTools::OwnOverlappingIslands(CMultiMeshUV& mesh, const std::vector<unsigned int>& ids,
                                                           unsigned int r)
{
  std::vector<char> overlapping(ids.size(), 0);
  std::vector<const CSubMesh*> searched;
  std::vector<std::size_t> searchedAt;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const CSubMesh& island = mesh.GetSubMesh(ids[k]);
    if (const std::optional<bool> known = island.KnownOwnOverlap()) {
      overlapping[k] = char(*known);
    } else {
      searched.push_back(&island);
      searchedAt.push_back(k);
    }
  }
  const std::vector<char> found = HavePolygonOverlaps(searched, false, r);
  for (std::size_t k = 0; k < searched.size(); ++k) {
    overlapping[searchedAt[k]] = found[k];
    mesh.GetSubMesh(ids[searchedAt[k]]).KeepOwnOverlap(found[k] != 0);
  }
  std::vector<unsigned int> out;
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (overlapping[k] != 0)
      out.push_back(ids[k]);
  return out;
}

struct MeshTools::CPolygonOverlapSearch::CGathered
{
  CPolygonSearch search;
};

MeshTools::CPolygonOverlapSearch::CPolygonOverlapSearch(const CSubMesh& island, bool in3D)
  : m_Gathered(std::make_unique<CGathered>())
{
  m_Gathered->search.Gather(island, in3D);
}

MeshTools::CPolygonOverlapSearch::~CPolygonOverlapSearch() = default;

bool MeshTools::CPolygonOverlapSearch::Overlapping(unsigned int r)
{
  if (!m_Gathered)
    JIX_CODE_EX("The island's overlap search ran already");
  const std::vector<char> flags = m_Gathered->search.Flags(r);
  m_Gathered.reset();
  return std::any_of(flags.begin(), flags.end(), [](char flag) { return flag != 0; });
}

std::vector<char> MeshTools::HavePolygonOverlaps(const std::vector<const CSubMesh*>& islands, bool in3D,
                                                 unsigned int r)
{
  // Batches of about this many triangles are held at once: a million-triangle mesh's copies would
  // weigh near a hundred megabytes. Each batch is searched on the workers while the next one is
  // gathered here, so two are held at most.
  constexpr std::size_t kBatchTris = std::size_t(1) << 18;
  std::vector<char> found(islands.size(), 0);
  struct CBatch
  {
    std::size_t begin = 0;
    std::vector<CPolygonSearch> searches;
  };
  std::unique_ptr<CBatch> searched;
  // Last: gone (waited for) before the batch it reads.
  std::optional<NParallel::CAsync<std::function<void()>>> search;
  for (std::size_t begin = 0; begin < islands.size();) {
    std::size_t end = begin, tris = 0;
    while (end < islands.size() && (end == begin || tris + islands[end]->GetTrisNB() <= kBatchTris))
      tris += islands[end++]->GetTrisNB();
    auto batch = std::make_unique<CBatch>();
    batch->begin = begin;
    batch->searches.resize(end - begin);
    for (std::size_t k = begin; k < end; ++k)
      batch->searches[k - begin].Gather(*islands[k], in3D);
    if (search)
      search->Wait();
    search.reset();
    searched = std::move(batch);
    const auto run = [&found, r, &batch = *searched] {
      NParallel::ForEach(batch.searches.size(), [&](std::size_t k) {
        const std::vector<char> flags = batch.searches[k].Flags(r);
        found[batch.begin + k] = char(std::any_of(flags.begin(), flags.end(), [](char flag) { return flag != 0; }));
      });
    };
    // The last batch, with nothing left to gather, is searched from here.
    if (end == islands.size())
      run();
    else
      search.emplace(run);
    begin = end;
  }
  return found;
}

}
