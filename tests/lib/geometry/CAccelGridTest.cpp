/*
 * Checks how a grid of cells files element ids by the boxes they come with. An id goes to the
 * cells its box touches, and also to a separate outside list when the box is not wholly within the
 * grid. Queries gather ids from the cells they touch, plus the outside list when the query itself
 * reaches outside. Sizing has to come before adding, because SetProperties empties the grid.
 */
#include "lib/geometry/CAccelGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

using NJIX::CAccelGrid;
using NJIX::CBox2D;

namespace {

using Set = std::unordered_set<unsigned int>;

// 4 by 4 cells of size 1 over [0, 4] x [0, 4].
CAccelGrid<unsigned int> UnitGrid()
{
  CAccelGrid<unsigned int> grid;
  grid.SetProperties(4, 4, CBox2D(0.0, 4.0, 0.0, 4.0));
  return grid;
}

Set Query(const CAccelGrid<unsigned int>& grid, const CBox2D& box)
{
  // The 999 is a leftover that GetElems must clear: no expected set contains it, so merging into
  // the old contents would fail the comparison.
  Set out{999};
  grid.GetElems(box, out);
  return out;
}

}

TEST(CAccelGridTest, NewGridKeepsEverythingOutside)
{
  CAccelGrid<unsigned int> grid;
  EXPECT_EQ(grid.GetNX(), 0u);
  EXPECT_FALSE(grid.GetBox().GetIsSet());
  grid.AddElem(CBox2D(0.0, 1.0, 0.0, 1.0), 3);
  EXPECT_EQ(grid.GetOutside(), (std::vector<unsigned int>{3}));
  EXPECT_EQ(Query(grid, CBox2D(5.0, 6.0, 5.0, 6.0)), (Set{3}));
}

TEST(CAccelGridTest, ElementsGoToTheCellsTheirBoxesTouch)
{
  struct SCase
  {
    const char* name;
    CBox2D box;
    std::vector<std::pair<unsigned int, unsigned int>> cells;
    // Can be true along with a non-empty cell list, since a box that sticks out is filed in both
    // places.
    bool outside;
  };
  // Cells are half-open, so an end at 1.0 also touches cell 1; an end at 4.0 would touch a cell 4
  // that does not exist and counts as outside. The huge box needs clamping before any conversion
  // to an integer index, and a NaN bound matches no cell.
  const SCase cases[] = {
    {"inside one cell", CBox2D(0.2, 0.8, 0.2, 0.8), {{0, 0}}, false},
    {"ends on a cell boundary", CBox2D(0.5, 1.0, 0.5, 0.7), {{0, 0}, {1, 0}}, false},
    {"across four cells", CBox2D(1.5, 2.5, 2.5, 3.5), {{1, 2}, {2, 2}, {1, 3}, {2, 3}}, false},
    {"reaches the upper x edge", CBox2D(3.5, 4.0, 1.2, 1.5), {{3, 1}}, true},
    {"reaches the upper y edge", CBox2D(0.2, 0.3, 3.5, 4.0), {{0, 3}}, true},
    {"partly left of the grid", CBox2D(-1.0, 0.5, 0.2, 0.3), {{0, 0}}, true},
    {"wholly outside", CBox2D(7.0, 8.0, -3.0, -2.0), {}, true},
    {"huge", CBox2D(-1e300, 1e300, 1.5, 1.6), {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, true},
    {"not a number", CBox2D(NAN, 1.0, 0.0, 1.0), {}, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAccelGrid<unsigned int> grid = UnitGrid();
    grid.AddElem(c.box, 7);
    for (unsigned int j = 0; j < 4; ++j)
      for (unsigned int i = 0; i < 4; ++i) {
        const bool expected = std::find(c.cells.begin(), c.cells.end(), std::pair{i, j}) != c.cells.end();
        EXPECT_EQ(grid.GetCell(i, j), expected ? std::vector<unsigned int>{7} : std::vector<unsigned int>{})
          << i << ", " << j;
      }
    EXPECT_EQ(grid.GetOutside(), c.outside ? std::vector<unsigned int>{7} : std::vector<unsigned int>{});
  }
}

TEST(CAccelGridTest, QueriesFindCellNeighboursAndOutsideElements)
{
  CAccelGrid<unsigned int> grid = UnitGrid();
  grid.AddElem(CBox2D(0.1, 0.4, 0.1, 0.4), 0);
  grid.AddElem(CBox2D(2.1, 2.4, 2.1, 2.4), 1);
  grid.AddElem(CBox2D(-1.0, 0.5, 3.2, 3.4), 2);
  grid.AddElem(CBox2D(0.9, 2.2, 0.3, 0.6), 3);

  EXPECT_EQ(Query(grid, CBox2D(0.0, 0.2, 0.0, 0.2)), (Set{0, 3}));
  // The query box does not overlap element 1, which ends at 2.4. Both touch cell (2, 2), and that
  // is enough: results are candidates by cell, not exact overlaps.
  EXPECT_EQ(Query(grid, CBox2D(2.5, 2.6, 2.5, 2.6)), (Set{1}));
  EXPECT_EQ(Query(grid, CBox2D(3.1, 3.2, 0.1, 0.2)), (Set{}));
  // Reaching outside the grid brings the whole outside list, wherever the element lies.
  EXPECT_EQ(Query(grid, CBox2D(10.0, 11.0, 10.0, 11.0)), (Set{2}));
  EXPECT_EQ(Query(grid, CBox2D(2.5, 4.0, 2.5, 2.6)), (Set{1, 2}));
  EXPECT_EQ(Query(grid, CBox2D(0.2, 0.3, 3.3, 3.3)), (Set{2}));
}

TEST(CAccelGridTest, DegenerateGridsFindEverything)
{
  for (const unsigned int cells : {0u, 4u}) {
    for (const CBox2D& box : {CBox2D(0.0, 4.0, 0.0, 4.0), CBox2D(1.0, 1.0, 0.0, 4.0)}) {
      // Leaves out the one well-formed pairing; the rest have no cells or a box of zero width.
      if (cells == 4 && box.GetXDim() > 0.0)
        continue;
      CAccelGrid<unsigned int> grid;
      grid.SetProperties(cells, cells, box);
      grid.AddElem(CBox2D(0.1, 0.2, 0.1, 0.2), 0);
      grid.AddElem(CBox2D(3.1, 3.2, 3.1, 3.2), 1);
      EXPECT_EQ(Query(grid, CBox2D(0.1, 0.2, 0.1, 0.2)), (Set{0, 1})) << cells << " cells";
    }
  }
}

TEST(CAccelGridTest, SetPropertiesEmptiesTheGrid)
{
  CAccelGrid<unsigned int> grid = UnitGrid();
  grid.AddElem(CBox2D(0.1, 0.4, 0.1, 0.4), 0);
  grid.AddElem(CBox2D(-1.0, 0.4, 0.1, 0.4), 1);
  grid.SetProperties(2, 3, CBox2D(0.0, 2.0, 0.0, 3.0));
  EXPECT_EQ(grid.GetNX(), 2u);
  EXPECT_EQ(grid.GetNY(), 3u);
  EXPECT_TRUE(grid.GetOutside().empty());
  EXPECT_EQ(Query(grid, CBox2D(-5.0, 5.0, -5.0, 5.0)), (Set{}));
}

TEST(CAccelGridTest, ForEachElemListsEveryEntryOfTheCells)
{
  CAccelGrid<unsigned int> grid = UnitGrid();
  grid.AddElem(CBox2D(0.5, 1.5, 0.5, 0.6), 4);
  grid.AddElem(CBox2D(-1.0, 0.5, 0.5, 0.6), 5);
  std::vector<unsigned int> met;
  grid.ForEachElem(CBox2D(-0.5, 1.2, 0.2, 0.3), [&](unsigned int id) { met.push_back(id); });
  std::sort(met.begin(), met.end());
  // Nothing is deduplicated here: 4 is met in cells (0, 0) and (1, 0), and 5 in cell (0, 0) and in
  // the outside list.
  EXPECT_EQ(met, (std::vector<unsigned int>{4, 4, 5, 5}));
}
