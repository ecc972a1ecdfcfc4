/*
 * Straightens regions of quads in UV by walking from quad to quad, giving each one a cell and a
 * rotation in an integer grid, then turning the cells into coordinates. Rectangularize checks the
 * ids and flags the quads to place; BuildGrid clears the flags of the region it reaches, so the
 * shared flag array both bounds a region and prevents a second visit. AppendGrid spaces the lines
 * of a finished grid by 3D sizes, fits the result to the present UVs and appends one move per
 * vertex.
 */
#include "lib/topology/NGeoTopoQuads.h"

#include "lib/core/CBox3D.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/core/CEx.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/geometry/GeoTools.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NJIX::NGeoTopo::MeshTools {

namespace {

using CGrid = NTopo::CSparseGrid<CSparseGridElem>;

// Indexed by direction 0..3. Directions two apart are opposite, which the rotation formula in
// BuildGrid relies on when it adds 2.
constexpr int kRowOffset[4] = {-1, 0, 1, 0};
constexpr int kColumnOffset[4] = {0, 1, 0, -1};

// The second step is needed because % keeps the sign in C++: for k = -1, -1 % 4 is -1, then (-1 +
// 4) % 4 gives 3.
int Mod4(int k) { return ((k % 4) + 4) % 4; }

// 3D midpoint of side k (modulo 4) of a quad.
CVector3 SideMiddle(const CPolyUV& quad, int side) { return quad.GetEdge(unsigned(Mod4(side))).GetG(true); }

const CPolyUV& Quad(const CSubMesh& island, unsigned int polySubID) {
  const CPolyUV& poly = island.GetPoly(polySubID);
  if (poly.GetEdgesNB() != 4) JIX_CODE_EX("Polygons must be quad only in that method");
  return poly;
}

// Grows one grid from the seed over the quads still to place (depth first, as they are met),
// clearing their flags.
CGrid BuildGrid(const CSubMesh& island, unsigned int seed, std::vector<std::uint8_t>& toPlace) {
  CGrid grid;
  std::vector<CSparseGridElem> stack;
  {
    const CPolyUV& quad = Quad(island, seed);
    CSparseGridElem first;
    // The seed keeps rotation 0 and cell (0, 0), so sides 0 and 2 run along the row and their mean
    // length is the width; sides 1 and 3 give the height.
    first.Size.Set((quad.GetEdge(0).GetLen(true) + quad.GetEdge(2).GetLen(true)) / 2.0,
                   (quad.GetEdge(1).GetLen(true) + quad.GetEdge(3).GetLen(true)) / 2.0);
    first.Polygon = seed;
    stack.push_back(first);
  }
  while (!stack.empty()) {
    // Copied, not referenced, because the pop and the later pushes would invalidate a reference
    // into the stack.
    const CSparseGridElem placed = stack.back();
    stack.pop_back();
    toPlace[placed.Polygon] = 0;
    grid.Set(placed.Row, placed.Column, placed);
    const CPolyUV& quad = Quad(island, placed.Polygon);
    const unsigned int quadID = quad.GetID();
    for (int side = 0; side < 4; ++side) {
      const unsigned int acrossID = quad.GetPolyID(unsigned(side));
      if (acrossID == NO_PRIM_ID) continue;
      const unsigned int across = island.GetPolySubIDFromGlobID(acrossID);
      // Skips neighbours outside the island's id range, unlisted ones and those already placed or
      // waiting on the stack; the range test must come before the indexing.
      if (across >= toPlace.size() || !toPlace[across]) continue;
      const CPolyUV& next = Quad(island, across);
      int back = -1;
      for (int k = 0; k < 4 && back < 0; ++k) {
        if (next.GetPolyID(unsigned(k)) == quadID) back = k;
      }
      if (back < 0) JIX_CODE_EX("Polygons are not connected");
      // Turns the quad's own side number into a grid direction: with Rotation 1, side 0 gives
      // Mod4(-1) = 3, the cell at column - 1.
      const int direction = Mod4(side - placed.Rotation);
      CSparseGridElem element;
      // Side `back` of the new quad faces the opposite direction, towards the placed one.
      element.Rotation = Mod4(back + placed.Rotation - side + 2);
      // With Rotation 0, side 1 and back 0, r is 0 + 0 - 1 + 2 = 1, and side (1 + 3) mod 4 = 0
      // does face column - 1, where the placed quad lies.
      const int r = element.Rotation;
      element.Size.Set((SideMiddle(next, r + 1) - SideMiddle(next, r + 3)).Norm(),
                       (SideMiddle(next, r) - SideMiddle(next, r + 2)).Norm());
      element.Row = placed.Row + kRowOffset[direction];
      element.Column = placed.Column + kColumnOffset[direction];
      element.Polygon = across;
      stack.push_back(element);
      // Cleared on pushing rather than on popping, so another quad that touches this one cannot
      // push it a second time with a different cell.
      toPlace[across] = 0;
    }
  }
  return grid;
}

// Grid lines: lines[0] = 0, lines[i + 1] = lines[i] + the mean extent of the non-empty cells of
// line i (0 for a line without any).
template <class Extent>
std::vector<double> GridLines(std::size_t count, const Extent& extent) {
  std::vector<double> lines(count + 1, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    double sum = 0.0;
    unsigned int cells = 0;
    extent(i, sum, cells);
    lines[i + 1] = lines[i] + (cells > 0 ? sum / cells : 0.0);
  }
  return lines;
}

// The corner positions of a dense grid, keyed by global vertex id (a corner written again keeps
// the last value).
std::map<unsigned int, CVector2> GridPositions(const CSubMesh& island,
                                               const std::vector<std::vector<CSparseGridElem>>& table) {
  // The table must not be empty, since front() is read below; a grid from BuildGrid holds at least
  // its seed.
  const std::size_t rows = table.size();
  const std::size_t columns = table.front().size();
  const std::vector<double> y = GridLines(rows, [&table](std::size_t i, double& sum, unsigned int& cells) {
    for (const CSparseGridElem& cell : table[i])
      if (cell.Polygon != NO_PRIM_ID) sum += cell.Size.y, ++cells;
  });
  const std::vector<double> x = GridLines(columns, [&table](std::size_t c, double& sum, unsigned int& cells) {
    for (const std::vector<CSparseGridElem>& row : table)
      if (row[c].Polygon != NO_PRIM_ID) sum += row[c].Size.x, ++cells;
  });
  std::map<unsigned int, CVector2> positions;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t c = 0; c < columns; ++c) {
      const CSparseGridElem& cell = table[i][c];
      if (cell.Polygon == NO_PRIM_ID) continue;
      const CPolyUV& quad = island.GetPoly(cell.Polygon);
      // Neighbouring cells use the same line values, so a corner they share gets the same position
      // from both. Corners 0 and 1 lie on the side facing row - 1.
      const CVector2 corners[4] = {{x[c], y[i]}, {x[c + 1], y[i]}, {x[c + 1], y[i + 1]}, {x[c], y[i + 1]}};
      for (int k = 0; k < 4; ++k) positions[quad.GetVertID(unsigned(Mod4(cell.Rotation + k)))] = corners[k];
    }
  }
  return positions;
}

// Turns p about the origin by an angle in radians: (1, 0) with pi / 2 becomes (0, 1).
CVector2 Rotate(const CVector2& p, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return {c * p.x - s * p.y, s * p.x + c * p.y};
}

CBox2D BoxOf(const std::map<unsigned int, CVector2>& positions) {
  CBox2D box;
  for (const auto& entry : positions) box.Grow(entry.second);
  return box;
}

// The allowed final angle nearest the fitted one (the first listed wins a tie).
double NearestAllowed(const std::vector<double>& allowed, double angle) {
  double best = allowed.front();
  for (const double candidate : allowed) {
    if (std::abs(candidate - angle) < std::abs(best - angle)) best = candidate;
  }
  return best;
}

// Fits the grid onto the current UVs, turns it for the two axis modes and appends its entries.
void AppendGrid(const CSubMesh& island, const CGrid& grid, const std::string& mode, CVertexIOs& out) {
  std::vector<std::vector<CSparseGridElem>> table;
  grid.Dense(table);
  std::map<unsigned int, CVector2> positions = GridPositions(island, table);

  std::vector<CVector2> target;
  std::vector<CVector2> source;
  target.reserve(positions.size());
  source.reserve(positions.size());
  // One pass fills both lists, so index i pairs a grid corner with the current UV of the same
  // vertex, as the fit needs.
  for (const auto& [vertexID, p] : positions) {
    source.push_back(p);
    target.push_back(island.GetVert(island.GetVertSubIDFromGlobID(vertexID)).GetUVW().GetXY());
  }
  // Measured before the fit turns the grid; afterwards an axis-aligned box would no longer give
  // the grid's own width and height.
  const CBox2D extent = BoxOf(positions);
  const double width = extent.GetXDim();
  const double height = extent.GetYDim();
  const NGeo::SSimilarityFit2D fit = NGeo::LeastSquareRST2D(source, target);
  for (auto& entry : positions) entry.second = Rotate(entry.second, fit.angle) * fit.scale + fit.translation;

  const bool horizontal = mode == "Horizontalize";
  if (horizontal || mode == "Verticalize") {
    // NearestAllowed compares plain differences without wrapping, so both ends of the half turn
    // are listed: a fitted angle of 3.0 goes to pi, a turn of about 0.14, and -3.0 goes to -pi.
    static const std::vector<double> alongU = {-M_PI, 0.0, M_PI};
    static const std::vector<double> alongV = {-M_PI / 2.0, M_PI / 2.0};
    // The longer direction of the grid is its x when wider, its y otherwise.
    const bool wide = width > height;
    // The angles are those of the grid's x axis. A tall grid in "Horizontalize" therefore needs x
    // along V so that its y lies along U. Equal width and height count as tall.
    const std::vector<double>& allowed = (horizontal == wide) ? alongU : alongV;
    const double turn = NearestAllowed(allowed, fit.angle) - fit.angle;
    // Taken from the fitted positions, so the extra turn pivots about the grid's place in UV and
    // not about the origin.
    const CVector2 centre = BoxOf(positions).GetCenter();
    for (auto& entry : positions) entry.second = Rotate(entry.second - centre, turn) + centre;
  }

  for (const auto& [vertexID, p] : positions) {
    CVertexIO move;
    move.Position.Set(p.x, p.y, 0.0);
    move.SubMeshID = island.GetID();
    move.VertSubID = island.GetVertSubIDFromGlobID(vertexID);
    move.Weight = 1.0;
    out.push_back(move);
  }
}

}  // namespace

CVertexIOs Rectangularize(const CSubMesh& island, const std::vector<unsigned int>& polySubIDs, const std::string& mode) {
  CVertexIOs result;
  const unsigned int polysNB = island.GetPolysNB();
  for (const unsigned int id : polySubIDs) {
    if (id >= polysNB) JIX_CODE_EX("Polygon id outside the island: " + std::to_string(id));
  }
  // Flags rather than a list, so an id given twice is placed once.
  std::vector<std::uint8_t> toPlace(polysNB, 0);
  for (const unsigned int id : polySubIDs) {
    if (island.GetPoly(id).GetEdgesNB() == 4) toPlace[id] = 1;
  }
  // Grids are built first and laid out afterwards, so a failure leaves no partial answer.
  std::vector<CGrid> grids;
  // A region's first flagged id starts its grid, and BuildGrid clears the rest of that region
  // before the loop gets to them.
  for (unsigned int seed = 0; seed < polysNB; ++seed) {
    if (toPlace[seed]) grids.push_back(BuildGrid(island, seed, toPlace));
  }
  for (const CGrid& grid : grids) AppendGrid(island, grid, mode, result);
  return result;
}

}
