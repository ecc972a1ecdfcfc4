#include "lib/flatten/CTaskUnfoldDetail.h"


#include "lib/core/CEx.h"
#include "lib/core/NHeap.h"
#include "lib/core/NParallel.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/flatten/CABF.h"
#include "lib/flatten/CConstraintMan.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/flatten/CSMatrix.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/NBijectiveKeeper.h"
#include "lib/flatten/NHoledLayout.h"
#include "lib/flatten/NInjectiveRelax.h"
#include "lib/flatten/NPositionSolve.h"
#include "lib/flatten/NSparseDirect.h"
#include "lib/flatten/NTaskMarks.h"
#include "lib/flatten/NUntangle.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/NRecordsAhead.h"
#include "lib/islands/CSubMeshPropSet.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsBrush.h"
#include "lib/topology/NGeoTopoOverlaps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>

namespace NJIX {

using namespace NUntangle;
using namespace TaskUnfoldDetail;

namespace {

// The opening on the unit circle, by arc length from 3D, for the convex start.
void GatherBoundary(const CSubMesh& island, CTaskUnfold::CConvexStart& start)
{
  const unsigned int n = start.n;
  const std::vector<unsigned int>& opening = island.GetVertsOnOpening();
  const auto m = unsigned(opening.size());
  std::vector<double> segment(m, 0.0);
  double L = 0.0;
  for (unsigned int k = 0; k < m; ++k) {
    const CVector3 a = island.GetVert(opening[k]).Get3D();
    const CVector3 b = island.GetVert(opening[(k + 1) % m]).Get3D();
    segment[k] = a.Dist(b);
    L += segment[k];
  }
  if (L < kTiny || m == 0)
    L = kTiny;
  unsigned int first = 0;
  if (m > 0 && SymmetryOf(island) == CDataSym::SYMTYPE_SELF) {
    const auto& pairs = island.GetMeshUV().GetAs<CDataSym>("DataSym").GetVertPairIDs();
    for (unsigned int k = 0; k < m; ++k)
      if (CDataSym::IsOnSymPlane(pairs, island.GetVertGlobID(opening[k]))) {
        first = k;
        break;
      }
  }
  start.boundary.assign(2 * std::size_t(n), 0.0);
  start.onBoundary.assign(n, false);
  double s = 0.0;
  for (unsigned int j = 0; j < m; ++j) {
    const unsigned int k = (j + first) % m;
    const unsigned int v = opening[k];
    start.onBoundary[v] = true;
    start.boundary[2 * v] = std::sin(-2.0 * std::numbers::pi * s / L);
    start.boundary[2 * v + 1] = std::cos(2.0 * std::numbers::pi * s / L);
    s += segment[k];
  }
}

}

void CTaskUnfold::GatherConvex(const CSubMesh& island, CConvexStart& start)
{
  GatherConvexOpen(island, start, CIsomap::TriCorners(island));
}

namespace TaskUnfoldDetail {

std::vector<CVector3> PointsOf(const CSubMesh& island);

void GatherConvexOpen(const CSubMesh& island, CTaskUnfold::CConvexStart& start,
                      const std::vector<std::array<std::uint32_t, 3>>& corners)
{
  const unsigned int n = island.GetVertsNB();
  start.n = n;

  // Laplacian rows of the inner vertices, the opening on the circle.
  std::vector<NPositionSolve::CTriplet>& laplacian = start.laplacian;
  start.hasRow.assign(n, false);
  for (unsigned int j = 0; j < n; ++j) {
    const CVertexUV& vertex = island.GetVert(j);
    unsigned int used = vertex.GetEdgesNB();
    if (used > 1 && vertex.GetEdgeID(0) == vertex.GetEdgeID(used - 1))
      --used;
    else if (!island.IsInteriorVertex(j))
      continue;
    start.hasRow[j] = true;
    double sum = 0.0;
    for (unsigned int k = 0; k < used; ++k) {
      const double length = vertex.GetEdge(k).Getlo();
      const double w = length < kTiny ? 8.507059173023462e37 : 1.0 / length;
      laplacian.push_back({j, island.GetVertSubIDFromGlobID(vertex.GetVertID(k)), -w});
      sum += w;
    }
    laplacian.push_back({j, j, sum});
  }

  GatherBoundary(island, start);
  start.corners = corners;
  start.islandTrisNB = corners.size();
  if (n >= CABF::CAngleSolver::kPlaneOrderVertices)
    start.orderPoints = PointsOf(island);
}

}

bool CTaskUnfold::GatherFilledConvex(const CSubMesh& island, CConvexStart& start)
{
  return GatherFilledConvexOf(island, CIsomap::TriCorners(island), start);
}

namespace TaskUnfoldDetail {

// The walk below over a large island's vertex records is bound by the memory's latency: it asks
// for them a few vertices ahead (NRecordsAhead's hint), the vertex first, then its edges and their
// island ids, then the ids of the vertices at their other ends.
constexpr unsigned int kAheadFanRecords = 8, kAheadFanEdges = 4, kAheadFanEnds = 2;

void PrefetchFanAhead(const CSubMesh& island, unsigned int j)
{
  const unsigned int n = island.GetVertsNB();
  const CMultiMeshUV& mesh = island.GetMeshUV();
  if (j + kAheadFanRecords < n)
    NRecordsAhead::Prefetch(&island.GetVert(j + kAheadFanRecords));
  if (j + kAheadFanEdges < n) {
    const CVertexUV& vertex = island.GetVert(j + kAheadFanEdges);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
      NRecordsAhead::Prefetch(&mesh.GetEdge(vertex.GetEdgeID(k)));
      NRecordsAhead::Prefetch(&mesh.GetEdgeDoubleSubID(vertex.GetEdgeID(k)));
    }
  }
  if (j + kAheadFanEnds < n) {
    const unsigned int id = island.GetVertGlobID(j + kAheadFanEnds);
    const CVertexUV& vertex = mesh.GetVert(id);
    for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
      const CEdgeUV& edge = mesh.GetEdge(vertex.GetEdgeID(k));
      const unsigned int other = edge.GetVertID(0) == id ? edge.GetVertID(1) : edge.GetVertID(0);
      if (const void* address = NRecordsAhead::IslandIDsAt(mesh, other))
        NRecordsAhead::Prefetch(address);
    }
  }
}

// Around each vertex, the neighbour after each neighbour in the turning of the copy's fans
// (CVertexUV::NextEdgeID): a triangle (p, q, r) leads from q to r at p. begin[v] is where v's
// turns start in after.
void GatherFanTurns(const std::vector<std::array<std::uint32_t, 3>>& corners, unsigned int n,
                    std::vector<std::uint32_t>& begin, std::vector<std::pair<std::uint32_t, std::uint32_t>>& after)
{
  begin.assign(std::size_t(n) + 1, 0);
  for (const auto& tri : corners)
    for (unsigned int k = 0; k < 3; ++k)
      ++begin[std::size_t(tri[k]) + 1];
  for (unsigned int v = 0; v < n; ++v)
    begin[v + 1] += begin[v];
  std::vector<std::uint32_t> filled(begin.begin(), begin.end() - 1);
  after.resize(begin[n]);
  for (const auto& tri : corners)
    for (unsigned int k = 0; k < 3; ++k)
      after[filled[tri[k]]++] = {tri[(k + 1) % 3], tri[(k + 2) % 3]};
}

// Read once: each vertex's position serves the fans of all its neighbours.
std::vector<CVector3> PointsOf(const CSubMesh& island)
{
  const unsigned int n = island.GetVertsNB();
  std::vector<CVector3> points(n);
  for (unsigned int v = 0; v < n; ++v) {
    if (v + kAheadFanRecords < n)
      NRecordsAhead::Prefetch(&island.GetVert(v + kAheadFanRecords).Get3D());
    points[v] = island.GetVert(v).Get3D();
  }
  return points;
}

// The Laplacian row of vertex j, off the opening, around its fan in the copy, which starts at the
// vertex's first edge there: its island edge of lowest id. False when that fan is not closed.
bool AddFanRow(const CSubMesh& island, unsigned int j, const std::vector<std::uint32_t>& begin,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& after,
               const std::vector<CVector3>& points, CTaskUnfold::CConvexStart& start)
{
  std::vector<NPositionSolve::CTriplet>& laplacian = start.laplacian;
  const CVertexUV& vertex = island.GetVert(j);
  unsigned int firstEdge = NO_PRIM_ID, first = NO_PRIM_ID;
  for (unsigned int k = 0; k < vertex.GetEdgesNB(); ++k) {
    const unsigned int edge = island.GetEdgeSubIDFromGlobID(vertex.GetEdgeID(k));
    if (edge < firstEdge) {
      firstEdge = edge;
      first = island.GetVertSubIDFromGlobID(vertex.GetVertID(k));
    }
  }
  const std::uint32_t fan = begin[j + 1] - begin[j];
  if (first == NO_PRIM_ID || fan == 0)
    return false;
  start.hasRow[j] = true;
  const CVector3& p = points[j];
  double sum = 0.0;
  std::uint32_t neighbour = first;
  for (std::uint32_t k = 0; k < fan; ++k) {
    const double length = (points[neighbour] - p).Norm();
    const double w = length < kTiny ? 8.507059173023462e37 : 1.0 / length;
    laplacian.push_back({j, neighbour, -w});
    sum += w;
    std::uint32_t next = NO_PRIM_ID;
    for (std::uint32_t i = begin[j]; i < begin[j + 1]; ++i)
      if (after[i].first == neighbour)
        next = after[i].second;
    if (next == NO_PRIM_ID || (k + 1 == fan) != (next == first))
      return false; // not a closed fan: the copy's build would not make one either
    neighbour = next;
  }
  laplacian.push_back({j, j, sum});
  return true;
}

bool GatherFilledConvexOf(const CSubMesh& island, const std::vector<std::array<std::uint32_t, 3>>& corners,
                          CTaskUnfold::CConvexStart& start)
{
  std::vector<std::array<std::uint32_t, 3>> fill;
  if (!NHoledLayout::FillTriangles(island, fill))
    return false;
  const unsigned int n = island.GetVertsNB();
  start = CTaskUnfold::CConvexStart();
  start.n = n;
  start.corners = corners;
  start.islandTrisNB = corners.size();
  start.corners.insert(start.corners.end(), fill.begin(), fill.end());
  std::vector<std::uint32_t> begin;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> after;
  GatherFanTurns(start.corners, n, begin, after);
  std::vector<bool> onOpening(n, false);
  for (const unsigned int v : island.GetVertsOnOpening())
    onOpening[v] = true;
  std::vector<CVector3> points = PointsOf(island);

  // Every vertex off the opening has a closed fan in the copy.
  start.laplacian.reserve(begin[n] + n);
  start.hasRow.assign(n, false);
  for (unsigned int j = 0; j < n; ++j) {
    PrefetchFanAhead(island, j);
    if (onOpening[j])
      continue;
    if (!AddFanRow(island, j, begin, after, points, start))
      return false;
  }
  GatherBoundary(island, start);
  start.points = std::move(points);
  return true;
}

}

namespace TaskUnfoldDetail {

// Whether a Tutte start solves in its island's vertex order: one of the island's own triangles
// whose free vertices off the fill (those the island's angle solver gives rows of their own) reach
// g_OrderedStartRows, as where that solver orders by it. A built copy's start keeps CHOLMOD's order.
bool OrdersStart(const CTaskUnfold::CConvexStart& start)
{
  if (start.islandTrisNB == 0)
    return false;
  std::vector<bool> inner(start.hasRow);
  for (std::size_t t = start.islandTrisNB; t < start.corners.size(); ++t)
    for (const std::uint32_t v : start.corners[t])
      inner[v] = false;
  return std::size_t(std::count(inner.begin(), inner.end(), true)) >= g_OrderedStartRows;
}

// What the vertex order of the start's island is found from: its own triangles, as
// CABF::CAngleSolver::ReadForOrder reads them from the island.
CABF::CAngleSolver::COrderInput IslandOrderInput(const CTaskUnfold::CConvexStart& start)
{
  const std::size_t trisNB = start.islandTrisNB;
  CABF::CAngleSolver::COrderInput input;
  input.verticesNB = start.n;
  input.corners.reserve(3 * trisNB);
  for (std::size_t t = 0; t < trisNB; ++t)
    input.corners.insert(input.corners.end(), start.corners[t].begin(), start.corners[t].end());
  const std::vector<CVector3>& points = start.points.size() == start.n ? start.points : start.orderPoints;
  if (start.n >= CABF::CAngleSolver::kPlaneOrderVertices && points.size() == start.n) {
    input.xyz.reserve(3 * points.size());
    for (const CVector3& p : points)
      input.xyz.insert(input.xyz.end(), {p.x, p.y, p.z});
  }
  return input;
}

// The order a Tutte start solves in: null below the size, else islandOrder where it is the order of
// the start's own island triangles, else that order found here. Always the same for one start.
const std::vector<int>* StartOrder(const CTaskUnfold::CConvexStart& start, const std::vector<int>* islandOrder,
                                   std::vector<int>& found)
{
  if (!OrdersStart(start))
    return nullptr;
  if (islandOrder != nullptr && islandOrder->size() == start.n)
    return islandOrder;
  found = CABF::CAngleSolver::VertexOrder(IslandOrderInput(start));
  return found.empty() ? nullptr : &found;
}

}

namespace {

// A solved start mirrored when a triangle comes out clockwise (the test of
// NBijectiveKeeper::TriangleFlips).
void TurnCounterclockwise(const CTaskUnfold::CConvexStart& start, CFVector& out)
{
  const auto point = [&out](std::uint32_t v) { return CVector2(out[2 * v], out[2 * v + 1]); };
  bool flipped = false;
  for (const std::array<std::uint32_t, 3>& tri : start.corners) {
    const CVector2 a = point(tri[0]), b = point(tri[1]), c = point(tri[2]);
    if ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y) < 0.0) {
      flipped = true;
      break;
    }
  }
  if (flipped)
    for (unsigned int v = 0; v < start.n; ++v)
      out[2 * v] = -out[2 * v];
}

std::span<const std::array<std::uint32_t, 3>> IslandCorners(const CTaskUnfold::CConvexStart& start)
{
  return {start.corners.data(), start.islandTrisNB};
}

// Each vertex's squared stretch at x: the 3D-area-weighted mean of its island triangles' (the sums
// of CIsomap::CL2Sum, in x's own scale). A triangle crushed to no area counts as the most stretched
// one that has area; a vertex with no triangle of area as the mean.
std::vector<double> VertexStretch(const CTaskUnfold::CConvexStart& start, const CFVector& x)
{
  const auto point = [&x](std::uint32_t v) { return CVector2(x[2 * v], x[2 * v + 1]); };
  const std::span<const std::array<std::uint32_t, 3>> corners = IslandCorners(start);
  std::vector<double> stretch(corners.size(), -1.0), area(corners.size(), 0.0);
  double most = 0.0, sum = 0.0, area3D = 0.0;
  for (std::size_t t = 0; t < corners.size(); ++t) {
    const std::array<std::uint32_t, 3>& c = corners[t];
    CIsomap::CL2Sum one;
    const bool finite = one.Add(start.points[c[0]], start.points[c[1]], start.points[c[2]], point(c[0]),
                                point(c[1]), point(c[2]));
    area[t] = one.area3D;
    if (finite && one.area3D > 0.0) {
      stretch[t] = one.sum / one.area3D;
      most = std::max(most, stretch[t]);
      sum += one.sum;
      area3D += one.area3D;
    }
  }
  std::vector<double> num(start.n, 0.0), den(start.n, 0.0);
  for (std::size_t t = 0; t < corners.size(); ++t) {
    const double s = stretch[t] < 0.0 ? most : stretch[t];
    for (const std::uint32_t v : corners[t]) {
      num[v] += area[t] * s;
      den[v] += area[t];
    }
  }
  const double mean = area3D > 0.0 ? sum / area3D : 1.0;
  for (unsigned int v = 0; v < start.n; ++v)
    num[v] = den[v] > 0.0 && num[v] > 0.0 ? num[v] / den[v] : mean;
  return num;
}

// The start's Laplacian with each edge's weight divided by its ends' stretch (the root of their
// squared stretches' geometric mean): where the layout is crushed, the edges give way to the rest
// (one step of Yoshizawa, Belyaev & Seidel, "A fast and simple stretch-minimizing mesh
// parameterization", 2004, made symmetric for the Cholesky solve).
std::vector<NPositionSolve::CTriplet> EasedLaplacian(const CTaskUnfold::CConvexStart& start,
                                                     const std::vector<double>& stretch)
{
  std::vector<NPositionSolve::CTriplet> eased(start.laplacian);
  std::vector<double> diagonal(start.n, 0.0);
  for (NPositionSolve::CTriplet& entry : eased)
    if (entry.row != entry.col) {
      entry.value /= std::sqrt(std::sqrt(stretch[entry.row] * stretch[entry.col]));
      diagonal[entry.row] -= entry.value;
    }
  for (NPositionSolve::CTriplet& entry : eased)
    if (entry.row == entry.col)
      entry.value = diagonal[entry.row];
  return eased;
}

// A crushed Tutte layout out of a start with points, solved once more by EasedLaplacian. Where the
// crush is how the weights spread, one such solve takes most of it away: skull's largest holed
// island goes from L2 674 to 64, and its border relax from there needs 49 steps instead of 57.5.
// Where it takes little away, the eased layout's sheared triangles cut the relax's first steps
// instead (skull's island 6: L2 127 to 73, 29 steps to 43): that layout is left.
// A large island's start is not eased: the relax of the regions round its crossings mends it, and
// an eased start would only make its whole relax beside them worth running, on the task's thread
// (nefertiti-1m's island 13: from L2 2.6e5 no whole relax starts; eased to 958, it takes 48 steps
// and 3.2 s).
// factor holds the first solve's factorisation when that one was solved without an order: the
// eased solve takes its analysis.
void EaseCrushed(const CTaskUnfold::CConvexStart& start, const std::vector<int>* order,
                 NSparseDirect::CCholesky& factor, CFVector& out)
{
  if (start.points.size() != start.n || start.islandTrisNB == 0 || start.islandTrisNB >= g_TogetherTris)
    return;
  const double stretch = CIsomap::L2Stretch(IslandCorners(start), start.points, out);
  if (!(stretch > CTaskUnfold::kEasedStretch))
    return;
  CFVector eased;
  const std::vector<NPositionSolve::CTriplet> laplacian = EasedLaplacian(start, VertexStretch(start, out));
  const int code =
    order != nullptr
      ? NPositionSolve::SolveDirichlet(start.n, laplacian, start.hasRow, start.onBoundary, start.boundary, eased, order)
      : NPositionSolve::SolveDirichlet(start.n, laplacian, start.hasRow, start.onBoundary, start.boundary, eased, factor);
  if (code != NSparseDirect::kSolved)
    return;
  // Positive weights keep the embedding; rounding in a crushed corner might not.
  const auto flippedNB = [&start](const CFVector& x) {
    const std::size_t clockwise = CIsomap::FlippedNB(start.corners, x);
    return std::min(clockwise, start.corners.size() - clockwise);
  };
  if (CIsomap::L2Stretch(IslandCorners(start), start.points, eased) * CTaskUnfold::kEasedGain <= stretch &&
      flippedNB(eased) <= flippedNB(out))
    out = eased;
}

}

void CTaskUnfold::SolveConvex(const CConvexStart& start, CFVector& out, const std::vector<int>* islandOrder)
{
  out.SetSize(0);
  CFVector solution;
  std::vector<int> found;
  const std::vector<int>* order = StartOrder(start, islandOrder, found);
  NSparseDirect::CCholesky factor;
  const int code = order != nullptr ? NPositionSolve::SolveDirichlet(start.n, start.laplacian, start.hasRow,
                                                                     start.onBoundary, start.boundary, solution, order)
                                    : NPositionSolve::SolveDirichlet(start.n, start.laplacian, start.hasRow,
                                                                     start.onBoundary, start.boundary, solution, factor);
  if (code != NSparseDirect::kSolved)
    return;
  out = solution;
  EaseCrushed(start, order, factor, out);
  TurnCounterclockwise(start, out);
}

}
