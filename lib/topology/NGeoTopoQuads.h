#pragma once

#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector2.h"
#include "lib/geometry/CVertexIO.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace NJIX {
class CSubMesh;
}

namespace NJIX::NTopo {

// A grid of cells addressed by (row, column), any integers, holding only the cells set: an ordered
// map from row to an ordered map from column to the element. T must be default-constructible (an
// empty cell of the dense form).
template <class T>
class CSparseGrid {
public:
  using Row = std::map<int, T>;

  // Stores the element at (row, column), replacing one already there.
  void Set(int row, int column, const T& element) { m_rows[row][column] = element; }
  bool IsEmpty() const { return m_rows.empty(); }
  // Rows in ascending order, each with its cells in ascending column order.
  const std::map<int, Row>& GetRows() const { return m_rows; }

  // The grid as a table of rows: (max row - min row + 1) rows of (max column - min column + 1)
  // default elements, each stored element copied to [row - min row][column - min column] (minima
  // and maxima over all stored elements). table is replaced; an empty grid gives an empty table.
  void Dense(std::vector<std::vector<T>>& table) const {
    table.clear();
    if (m_rows.empty()) return;
    int minColumn = m_rows.begin()->second.begin()->first;
    int maxColumn = minColumn;
    for (const auto& [row, cells] : m_rows) {
      minColumn = std::min(minColumn, cells.begin()->first);
      maxColumn = std::max(maxColumn, cells.rbegin()->first);
    }
    const int minRow = m_rows.begin()->first;
    const int maxRow = m_rows.rbegin()->first;
    table.assign(std::size_t(maxRow - minRow + 1), std::vector<T>(std::size_t(maxColumn - minColumn + 1)));
    for (const auto& [row, cells] : m_rows)
      for (const auto& [column, element] : cells) table[std::size_t(row - minRow)][std::size_t(column - minColumn)] = element;
  }

private:
  std::map<int, Row> m_rows;
};

}

namespace NJIX::NGeoTopo::MeshTools {

// One quad placed in a straightening grid.
struct CSparseGridElem {
  // 0..3: the quad's side that faces grid row - 1; side (Rotation + d) mod 4 faces the neighbour at
  // row offset (-1, 0, +1, 0)[d] and column offset (0, +1, 0, -1)[d].
  int Rotation = 0;
  int Column = 0;
  int Row = 0;
  // 3D extent of the quad along its rotation side (x) and across it (y).
  CVector2 Size;
  // Island-local polygon id; -1 in an empty cell.
  unsigned int Polygon = NO_PRIM_ID;
};

// Lays each connected region of the listed quads (island-local polygon ids; polygons that are not
// quads are ignored) out as a regular grid in UV: every quad becomes an axis-aligned rectangle, all
// rectangles of a grid row take the mean 3D height of its quads and all of a column their mean 3D
// width, and the grid is fitted onto the region's current UV placement by the least-squares
// similarity (rotation, uniform scale, translation). Mode "Horizontalize" then turns each grid by
// the least angle that lays its longer direction along U, "Verticalize" along V; any other text
// keeps the fitted orientation. Regions are seeded by their lowest polygon id and listed in that
// order; within a region the entries come in increasing global vertex id, one per corner, weight 1
// and W 0 (a vertex shared by two regions is listed once for each). The mesh is not changed.
// A region that closes on itself (a ring of quads) may map two quads to one cell; the later one
// wins and the layout is then not meaningful.
// CCodeEx for a polygon id outside the island, "Polygons are not connected" when a quad's
// neighbour does not list it back.
CVertexIOs Rectangularize(const CSubMesh& island, const std::vector<unsigned int>& polySubIDs, const std::string& mode);

}
