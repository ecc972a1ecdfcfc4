#pragma once

#include "lib/core/CBox3D.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace NJIX {

// The cells of a uniform nx × ny grid a box touches, by CAccelGrid's rule; for grids that must
// list exactly the pairs a CAccelGrid lists.
struct CGridCells
{
  // The grid cells a box touches (an empty range when i0 > i1 or j0 > j1) and whether it also
  // touches cells outside the grid.
  struct SRange
  {
    int i0 = 0;
    int i1 = -1;
    int j0 = 0;
    int j1 = -1;
    bool outside = false;
  };

  // Cell index of a coordinate, floor((c - min) n / extent), limited to [-1, n]: -1 and n stand for
  // the cells beyond either side, so huge coordinates never overflow the conversion. NaN for a
  // non-finite index (zero extent, infinite or NaN coordinates).
  static double CellIndex(double c, double min, double extent, unsigned int n)
  {
    const double index = std::floor((c - min) * double(n) / extent);
    if (!std::isfinite(index))
      return NAN;
    return std::fmin(std::fmax(index, -1.0), double(n));
  }

  // The range of a box from its limited cell indices along x (i0, i1) and y (j0, j1).
  static SRange RangeOf(double i0, double i1, double j0, double j1, unsigned int nx, unsigned int ny)
  {
    SRange range;
    // A non-finite index is a cell outside the grid, and the only one of its row or column.
    if (std::isnan(i0) || std::isnan(i1) || std::isnan(j0) || std::isnan(j1)) {
      range.outside = true;
      return range;
    }
    if (i0 > i1 || j0 > j1)
      return range;
    range.outside = i0 < 0.0 || j0 < 0.0 || i1 >= double(nx) || j1 >= double(ny);
    range.i0 = int(std::fmax(i0, 0.0));
    range.i1 = int(std::fmin(i1, double(nx) - 1.0));
    range.j0 = int(std::fmax(j0, 0.0));
    range.j1 = int(std::fmin(j1, double(ny) - 1.0));
    if (range.i0 > range.i1 || range.j0 > range.j1) {
      range.i0 = range.j0 = 0;
      range.i1 = range.j1 = -1;
    }
    return range;
  }

  // The range of a box on an nx × ny grid over gridBox.
  static SRange Range(const CBox2D& gridBox, unsigned int nx, unsigned int ny, const CBox2D& box)
  {
    const double xExtent = gridBox.GetXMax() - gridBox.GetXMin(), yExtent = gridBox.GetYMax() - gridBox.GetYMin();
    return RangeOf(CellIndex(box.GetXMin(), gridBox.GetXMin(), xExtent, nx),
                   CellIndex(box.GetXMax(), gridBox.GetXMin(), xExtent, nx),
                   CellIndex(box.GetYMin(), gridBox.GetYMin(), yExtent, ny),
                   CellIndex(box.GetYMax(), gridBox.GetYMin(), yExtent, ny), nx, ny);
  }
};

// Uniform bucket grid over a 2D box, for finding which elements' boxes may meet a query box. Cell
// (i, j) covers [xmin + i w / nx, xmin + (i + 1) w / nx) by the same rule on y; an element is listed
// in every cell its box touches, so a box on a cell boundary is in both neighbouring cells. Parts
// of a box outside the grid (the grid's upper x and y edges included) go to one outside list,
// which every query reaching outside the grid returns whole. A grid with a zero-sized box or zero
// cells keeps everything in the outside list: answers stay right, only the speed is lost.
//
// T is the element id type (unsigned int in the library).
template <class T>
class CAccelGrid
{
public:
  // --- construction
  // No cells, unset box: every element goes to the outside list.
  CAccelGrid() = default;

  // Empties the grid and gives it nx by ny empty cells over the box.
  void SetProperties(unsigned int nx, unsigned int ny, const CBox2D& box)
  {
    m_NX = nx;
    m_NY = ny;
    m_Box = box;
    m_Cells.assign(std::size_t(nx) * std::size_t(ny), std::vector<T>());
    m_Outside.clear();
  }

  // --- filling and queries
  // Lists the id in every cell the box touches, and once in the outside list when the box reaches
  // outside the grid.
  void AddElem(const CBox2D& box, T id)
  {
    const SRange range = CellRange(box);
    for (int j = range.j0; j <= range.j1; ++j)
      for (int i = range.i0; i <= range.i1; ++i)
        m_Cells[std::size_t(i) + std::size_t(m_NX) * std::size_t(j)].push_back(id);
    if (range.outside)
      m_Outside.push_back(id);
  }

  // out is emptied, then receives the ids of every cell the box touches and, when the box reaches
  // outside the grid, the outside list.
  void GetElems(const CBox2D& box, std::unordered_set<T>& out) const
  {
    out.clear();
    ForEachElem(box, [&out](T id) { out.insert(id); });
  }

  // Calls visit(id) for every entry of the cells the box touches and of the outside list when the
  // box reaches outside the grid. An id listed in several of those cells comes several times: the
  // caller removes repeats (cheaper than a set when ids are dense).
  template <class F>
  void ForEachElem(const CBox2D& box, F&& visit) const
  {
    const SRange range = CellRange(box);
    for (int j = range.j0; j <= range.j1; ++j)
      for (int i = range.i0; i <= range.i1; ++i)
        for (const T id : m_Cells[std::size_t(i) + std::size_t(m_NX) * std::size_t(j)])
          visit(id);
    if (range.outside)
      for (const T id : m_Outside)
        visit(id);
  }

  // --- state
  unsigned int GetNX() const { return m_NX; }
  unsigned int GetNY() const { return m_NY; }
  const CBox2D& GetBox() const { return m_Box; }
  // Ids of cell (i, j); both below the cell counts.
  const std::vector<T>& GetCell(unsigned int i, unsigned int j) const
  {
    return m_Cells[std::size_t(i) + std::size_t(m_NX) * std::size_t(j)];
  }
  const std::vector<T>& GetOutside() const { return m_Outside; }

private:
  using SRange = CGridCells::SRange;

  SRange CellRange(const CBox2D& box) const { return CGridCells::Range(m_Box, m_NX, m_NY, box); }

  unsigned int m_NX = 0;
  unsigned int m_NY = 0;
  CBox2D m_Box;
  std::vector<std::vector<T>> m_Cells;
  std::vector<T> m_Outside;
};

}
