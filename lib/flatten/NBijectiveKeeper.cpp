#include "lib/flatten/NBijectiveKeeper.h"

#include "lib/core/CBox3D.h"
#include "lib/flatten/CIsoMap.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

namespace NJIX::NBijectiveKeeper {

namespace {

using CCorners = std::vector<std::array<std::uint32_t, 3>>;

CVector2 Point(const CFVector& x, unsigned int v)
{
  return CVector2(x[2 * v], x[2 * v + 1]);
}

// Whether two sides touch: their boxes grown by threshold / 2 overlap and they meet, or (when
// allowed) they come closer than threshold.
bool SidesTouch(const CVector2& a0, const CVector2& a1, const CVector2& b0, const CVector2& b1, double threshold,
                bool testCloseness)
{
  CVector2 point;
  if (NGeo::SegmentIntersection(a0, a1, b0, b1, point) >= 0)
    return true;
  return testCloseness && threshold > 0.0 && NGeo::SegmentDistance(a0, a1, b0, b1) < threshold;
}

constexpr std::size_t kMinPerThread = 4096;

// Whether the triangle (a, b, c) stays counter-clockwise all along the straight move from x0 to
// xT, by far more than rounding: then every sampled position of the move tests it so, and the
// samples need not be computed. Its doubled area along the move is D0 + t D1 + t² D2, at least
// D0 − |D1| − |D2| on [0, 1]; the margin is thousands of times the rounding error of the samples'
// and this bound's own arithmetic. A drag moves most triangles by a small share of their size.
bool StaysCounterClockwise(const CFVector& x0, const CFVector& xT, std::size_t a, std::size_t b, std::size_t c)
{
  const double ax = x0[2 * a], ay = x0[2 * a + 1];
  const double e1x = x0[2 * b] - ax, e1y = x0[2 * b + 1] - ay;
  const double e2x = x0[2 * c] - ax, e2y = x0[2 * c + 1] - ay;
  const double dax = xT[2 * a] - ax, day = xT[2 * a + 1] - ay;
  const double f1x = xT[2 * b] - x0[2 * b] - dax, f1y = xT[2 * b + 1] - x0[2 * b + 1] - day;
  const double f2x = xT[2 * c] - x0[2 * c] - dax, f2y = xT[2 * c + 1] - x0[2 * c + 1] - day;
  const double d0 = e1x * e2y - e2x * e1y;
  const double d1 = e1x * f2y + f1x * e2y - e2x * f1y - f2x * e1y;
  const double d2 = f1x * f2y - f2x * f1y;
  double size = 0.0, extent = 0.0;
  for (const double value : {ax, ay, xT[2 * a], xT[2 * a + 1]})
    size = std::max(size, std::fabs(value));
  for (const double value : {e1x, e1y, e2x, e2y})
    extent = std::max(extent, std::fabs(value));
  double moved = 0.0;
  for (const double value : {f1x, f1y, f2x, f2y, dax, day})
    moved = std::max(moved, std::fabs(value));
  extent += 2.0 * moved;
  size += extent;
  return d0 - std::fabs(d1) - std::fabs(d2) > 1e-12 * size * extent;
}

bool Clockwise(const CFVector& x, const std::array<unsigned int, 3>& c)
{
  const CVector2 a = Point(x, c[0]), b = Point(x, c[1]), d = Point(x, c[2]);
  return (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y) < 0.0;
}

// The clockwise triangles in ascending order; blocks of triangles on worker threads.
void FlippedTris(const std::vector<std::array<unsigned int, 3>>& corners, const CFVector& x,
                 std::vector<unsigned int>& flipped)
{
  flipped.clear();
  const std::size_t count = corners.size();
  const std::size_t blocks = std::max<std::size_t>(1, std::min<std::size_t>(64, count / kMinPerThread));
  const std::size_t blockSize = (count + blocks - 1) / blocks;
  std::vector<std::vector<unsigned int>> found(blocks);
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block)
      for (std::size_t t = block * blockSize; t < std::min(count, (block + 1) * blockSize); ++t)
        if (Clockwise(x, corners[t]))
          found[block].push_back(unsigned(t));
  });
  for (const std::vector<unsigned int>& part : found)
    flipped.insert(flipped.end(), part.begin(), part.end());
}

unsigned int CountFlips(const CCorners& corners, const CFVector& x, CFlipSet& flips)
{
  flips.clear();
  for (std::uint32_t t = 0; t < corners.size(); ++t) {
    const CVector2 a = Point(x, corners[t][0]);
    const CVector2 b = Point(x, corners[t][1]);
    const CVector2 c = Point(x, corners[t][2]);
    if ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y) < 0.0)
      flips.insert(t);
  }
  return unsigned(flips.size());
}

}

unsigned int CBorderLoops::LoopOf(unsigned int side) const
{
  return unsigned(std::upper_bound(loopStart.begin(), loopStart.end(), side) - loopStart.begin()) - 1;
}

unsigned int CBorderLoops::SideEnd(unsigned int side) const
{
  const unsigned int loop = LoopOf(side);
  return side + 1 < loopStart[loop + 1] ? verts[side + 1] : verts[loopStart[loop]];
}

CBorderLoops BorderLoops(const CSubMesh& island)
{
  CBorderLoops loops;
  loops.loopStart.push_back(0);
  auto addLoop = [&loops](const std::vector<unsigned int>& loopVerts) {
    if (loopVerts.size() < 2)
      return;
    loops.verts.insert(loops.verts.end(), loopVerts.begin(), loopVerts.end());
    loops.loopStart.push_back(unsigned(loops.verts.size()));
  };
  addLoop(island.GetVertsOnOpening());
  const std::vector<unsigned int>& starts = island.GetStartFrontierEdgeSubIDs();
  if (starts.size() < 2)
    return loops;
  const unsigned int opening = island.FindOpeningEdgeSubID(starts);
  std::vector<unsigned int> edges;
  std::vector<unsigned int> loopVerts;
  for (const unsigned int start : starts) {
    if (start == opening)
      continue;
    island.GetFrontierEdgeSubIDs(start, edges);
    loopVerts.clear();
    for (const unsigned int edge : edges)
      loopVerts.push_back(island.GetVertSubIDFromGlobID(island.GetEdge(edge).GetOrigID()));
    addLoop(loopVerts);
  }
  return loops;
}

namespace {

CIslandShape ShapeOf(const CSubMesh& island, std::vector<std::array<unsigned int, 3>> corners, bool withBorder,
                     bool withChords)
{
  CIslandShape shape;
  shape.corners = std::move(corners);
  if (!withBorder)
    return shape;
  shape.loops = BorderLoops(island);
  if (!withChords)
    return shape;
  // A walk over the edge and vertex records: on this thread only.
  const unsigned int edgesNB = island.GetEdgesNB();
  // A chord next to a dangling triangle is no gap between two border parts.
  auto nearLoneTriangle = [](const CVertexUV& vertex) {
    for (unsigned int n = 0; n < vertex.GetEdgesNB(); ++n)
      if (vertex.GetVert(n).GetTrisNB() < 2)
        return true;
    return false;
  };
  // The records of a large island lie apart: each edge's, then its ends' vertex records and
  // lookups, are asked for a few edges ahead (a hint, which reads and changes nothing).
  const CMultiMeshUV& mesh = island.GetMeshUV();
  constexpr unsigned int kAheadEdge = 12, kAheadEnds = 6;
  for (unsigned int k = 0; k < edgesNB; ++k) {
    if (k + kAheadEdge < edgesNB)
      __builtin_prefetch(&island.GetEdge(k + kAheadEdge), 0, 3);
    if (k + kAheadEnds < edgesNB) {
      const CEdgeUV& ahead = island.GetEdge(k + kAheadEnds);
      for (unsigned int e = 0; e < 2; ++e) {
        __builtin_prefetch(&mesh.GetVert(ahead.GetVertID(e)), 0, 3);
        __builtin_prefetch(&mesh.GetVertDoubleSubID(ahead.GetVertID(e)), 0, 3);
      }
    }
    const CEdgeUV& edge = island.GetEdge(k);
    const unsigned int a = island.GetVertSubIDFromGlobID(edge.GetVertID(0));
    const unsigned int b = island.GetVertSubIDFromGlobID(edge.GetVertID(1));
    if (edge.HasProperty(CEdgeUV::PROPERTY_FRONTIER)) {
      shape.borderVerts.push_back(a);
      shape.borderVerts.push_back(b);
      continue;
    }
    if (edge.GetProperties() & (CEdgeUV::PROPERTY_VIRTUAL_FRONTIER | CEdgeUV::PROPERTY_DIAGONAL))
      continue;
    if (island.IsInteriorVertex(a) || island.IsInteriorVertex(b))
      continue;
    if (nearLoneTriangle(island.GetVert(a)) || nearLoneTriangle(island.GetVert(b)))
      continue;
    shape.chords.emplace_back(a, b);
  }
  return shape;
}

}

CIslandShape IslandShape(const CSubMesh& island, bool withBorder)
{
  return ShapeOf(island, CIsomap::TriCorners(island), withBorder, withBorder);
}

CIslandShape IslandShape(const CSubMesh& island, bool withBorder, std::vector<std::array<unsigned int, 3>> corners)
{
  return ShapeOf(island, std::move(corners), withBorder, withBorder);
}

CIslandShape KeeperShape(const CSubMesh& island, double roomSpace)
{
  return ShapeOf(island, CIsomap::TriCorners(island), true, roomSpace > 0.0);
}

CIslandShape KeeperShape(const CSubMesh& island, std::vector<std::array<unsigned int, 3>> corners, double roomSpace)
{
  return ShapeOf(island, std::move(corners), true, roomSpace > 0.0);
}

double ThresholdLimit(const CIslandShape& shape, const CFVector& x)
{
  if (shape.borderVerts.empty())
    return 0.0;
  CBox2D box;
  for (const unsigned int v : shape.borderVerts)
    box.Grow(Point(x, v));
  double shortest = std::numeric_limits<double>::max();
  for (const auto& [a, b] : shape.chords)
    shortest = std::min(shortest, (Point(x, a) - Point(x, b)).Norm());
  const double side = std::min(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin());
  return std::min(shortest, 0.1 * side);
}

double ThresholdLimit(const CSubMesh& island, const CFVector& x)
{
  return ThresholdLimit(IslandShape(island), x);
}

unsigned int BorderIntersection(const CSubMesh& island, const CFVector& x, CPairSet& pairs, double threshold)
{
  return BorderIntersection(BorderLoops(island), x, pairs, threshold);
}

unsigned int BorderIntersection(const CBorderLoops& loops, const CFVector& x, CPairSet& pairs, double threshold)
{
  pairs.clear();
  const unsigned int sidesNB = loops.SidesNB();
  if (sidesNB < 2)
    return 0;
  const double margin = 0.5 * threshold;

  // Side boxes grown by half the threshold; two sides can only touch when those overlap.
  struct CSide
  {
    CVector2 a, b;
    double xmin, xmax, ymin, ymax;
    unsigned int loop;
  };
  std::vector<CSide> sides(sidesNB);
  double xmin = std::numeric_limits<double>::max(), ymin = xmin;
  double xmax = -xmin, ymax = -xmin;
  double lengthSum = 0.0;
  for (unsigned int s = 0; s < sidesNB; ++s) {
    CSide& side = sides[s];
    side.a = Point(x, loops.SideBegin(s));
    side.b = Point(x, loops.SideEnd(s));
    side.xmin = std::min(side.a.x, side.b.x) - margin;
    side.xmax = std::max(side.a.x, side.b.x) + margin;
    side.ymin = std::min(side.a.y, side.b.y) - margin;
    side.ymax = std::max(side.a.y, side.b.y) + margin;
    side.loop = loops.LoopOf(s);
    xmin = std::min(xmin, side.xmin);
    xmax = std::max(xmax, side.xmax);
    ymin = std::min(ymin, side.ymin);
    ymax = std::max(ymax, side.ymax);
    lengthSum += std::max(side.xmax - side.xmin, side.ymax - side.ymin);
  }
  if (!(std::isfinite(xmin) && std::isfinite(xmax) && std::isfinite(ymin) && std::isfinite(ymax)))
    return 0;

  // Uniform grid of about one cell per side, cells no smaller than a typical side box.
  const double width = std::max(xmax - xmin, 1e-300);
  const double height = std::max(ymax - ymin, 1e-300);
  double cell = std::max(lengthSum / sidesNB, std::sqrt(width * height / sidesNB));
  if (!(cell > 0.0))
    cell = std::max(width, height);
  const auto cellsX = std::uint32_t(std::min(4096.0, std::floor(width / cell) + 1));
  const auto cellsY = std::uint32_t(std::min(4096.0, std::floor(height / cell) + 1));
  const double scaleX = cellsX / width;
  const double scaleY = cellsY / height;
  auto cellX = [&](double v) { return std::min(cellsX - 1, std::uint32_t(std::max(0.0, (v - xmin) * scaleX))); };
  auto cellY = [&](double v) { return std::min(cellsY - 1, std::uint32_t(std::max(0.0, (v - ymin) * scaleY))); };

  // Counting sort of the sides into their cells.
  std::vector<std::uint32_t> cellStart(std::size_t(cellsX) * cellsY + 1, 0);
  std::vector<std::array<std::uint32_t, 4>> range(sidesNB);
  for (unsigned int s = 0; s < sidesNB; ++s) {
    range[s] = {cellX(sides[s].xmin), cellX(sides[s].xmax), cellY(sides[s].ymin), cellY(sides[s].ymax)};
    for (std::uint32_t cy = range[s][2]; cy <= range[s][3]; ++cy)
      for (std::uint32_t cx = range[s][0]; cx <= range[s][1]; ++cx)
        ++cellStart[std::size_t(cy) * cellsX + cx + 1];
  }
  for (std::size_t c = 1; c < cellStart.size(); ++c)
    cellStart[c] += cellStart[c - 1];
  std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
  std::vector<std::uint32_t> members(cellStart.back());
  for (unsigned int s = 0; s < sidesNB; ++s)
    for (std::uint32_t cy = range[s][2]; cy <= range[s][3]; ++cy)
      for (std::uint32_t cx = range[s][0]; cx <= range[s][1]; ++cx)
        members[fill[std::size_t(cy) * cellsX + cx]++] = s;

  for (std::uint32_t cy = 0; cy < cellsY; ++cy)
    for (std::uint32_t cx = 0; cx < cellsX; ++cx) {
      const std::size_t c = std::size_t(cy) * cellsX + cx;
      for (std::uint32_t m = cellStart[c]; m < cellStart[c + 1]; ++m)
        for (std::uint32_t n = m + 1; n < cellStart[c + 1]; ++n) {
          const unsigned int s = std::min(members[m], members[n]);
          const unsigned int t = std::max(members[m], members[n]);
          // Each pair is tested once: in the first cell both ranges share.
          if (std::max(range[s][0], range[t][0]) != cx || std::max(range[s][2], range[t][2]) != cy)
            continue;
          const CSide& a = sides[s];
          const CSide& b = sides[t];
          if (a.xmin > b.xmax || b.xmin > a.xmax || a.ymin > b.ymax || b.ymin > a.ymax)
            continue;
          bool testCloseness = true;
          if (a.loop == b.loop) {
            const unsigned int loopSize = loops.loopStart[a.loop + 1] - loops.loopStart[a.loop];
            const unsigned int apart = std::min(t - s, loopSize - (t - s));
            // Neighbouring sides share a vertex; sides fewer than four apart along the loop are
            // near each other by the loop itself, so only their crossing counts.
            if (apart < 2)
              continue;
            testCloseness = apart >= 4;
          }
          if (SidesTouch(a.a, a.b, b.a, b.b, threshold, testCloseness))
            pairs.emplace(s, t);
        }
    }
  return unsigned(pairs.size());
}

unsigned int TriangleFlips(const CSubMesh& island, const CFVector& x, CFlipSet& flips)
{
  return CountFlips(CIsomap::TriCorners(island), x, flips);
}

unsigned int TriangleFlips(const CIslandShape& shape, const CFVector& x, CFlipSet& flips)
{
  std::vector<unsigned int> flipped;
  FlippedTris(shape.corners, x, flipped);
  flips = CFlipSet(flipped.begin(), flipped.end());
  return unsigned(flips.size());
}

void GroupsFusion(const std::vector<std::vector<unsigned int>>& newGroups, CGroupList& groups)
{
  // Working sets: the new groups first, then the existing ones.
  std::vector<std::vector<unsigned int>> sets;
  sets.reserve(newGroups.size() + groups.size());
  for (const std::vector<unsigned int>& group : newGroups) {
    std::vector<unsigned int> set;
    std::unordered_set<unsigned int> seen;
    for (const unsigned int id : group)
      if (seen.insert(id).second)
        set.push_back(id);
    sets.push_back(std::move(set));
  }
  for (const std::unordered_set<unsigned int>& group : groups)
    sets.emplace_back(group.begin(), group.end());

  // Sets sharing an id are linked.
  std::unordered_map<unsigned int, std::vector<unsigned int>> holders;
  for (unsigned int s = 0; s < sets.size(); ++s)
    for (const unsigned int id : sets[s])
      holders[id].push_back(s);
  std::vector<std::vector<unsigned int>> links(sets.size());
  for (const auto& [id, setIDs] : holders)
    for (std::size_t a = 0; a + 1 < setIDs.size(); ++a)
      for (std::size_t b = a + 1; b < setIDs.size(); ++b) {
        links[setIDs[a]].push_back(setIDs[b]);
        links[setIDs[b]].push_back(setIDs[a]);
      }

  // Depth-first components, started from the lowest unvisited set.
  CGroupList fused;
  std::vector<bool> visited(sets.size(), false);
  std::vector<unsigned int> stack;
  for (unsigned int start = 0; start < sets.size(); ++start) {
    if (visited[start])
      continue;
    std::unordered_set<unsigned int> component;
    visited[start] = true;
    stack.push_back(start);
    while (!stack.empty()) {
      const unsigned int s = stack.back();
      stack.pop_back();
      component.insert(sets[s].begin(), sets[s].end());
      for (const unsigned int linked : links[s])
        if (!visited[linked]) {
          visited[linked] = true;
          stack.push_back(linked);
        }
    }
    fused.push_back(std::move(component));
  }
  groups = std::move(fused);
}

double BijectiveKeeper(const CSubMesh& island, CFVector& x, const CFVector& xT, const CFVector& x0, CGroupList& groups,
                       const CPairSet& refPairs, double roomSpace, const CFlipSet& refFlips, unsigned int modes)
{
  return BijectiveKeeper(IslandShape(island), x, xT, x0, groups, refPairs, roomSpace, refFlips, modes);
}

namespace {

// The keeper's samples of the move from x0 to xT: sample i at the fraction i / 9.
struct CMove
{
  const CIslandShape& shape;
  const CFVector& xT;
  const CFVector& x0;
  const CPairSet& refPairs;
  const CFlipSet& refFlips;
  double threshold = 0.0;

  // x at sample t (every entry written: no zero fill first, a serial pass of its own on a large
  // island).
  void Interpolate(double t, CFVector& x) const
  {
    const std::size_t size = x0.Size();
    x.resize(size);
    NParallel::For(size, kMinPerThread, [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k)
        x[k] = t * xT[k] + (1.0 - t) * x0[k];
    });
  }
  // The border's pairs at x, and whether one is new.
  bool NewPair(const CFVector& x, CPairSet& pairs) const
  {
    BorderIntersection(shape.loops, x, pairs, threshold);
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const auto& pair) { return refPairs.find({pair.first, pair.second}) == refPairs.end(); });
  }
  // The fault groups of a sample: its border pairs, then its flipped triangles in triangle order
  // (so that they do not depend on the thread count).
  void AddGroups(const CFVector& x, const CPairSet& pairs, bool testFlips,
                 std::vector<std::vector<unsigned int>>& faults) const
  {
    const CBorderLoops& loops = shape.loops;
    for (const auto& [a, b] : pairs)
      faults.push_back({loops.SideBegin(a), loops.SideEnd(a), loops.SideBegin(b), loops.SideEnd(b)});
    if (!testFlips)
      return;
    std::vector<unsigned int> flipped;
    FlippedTris(shape.corners, x, flipped);
    for (const unsigned int tri : flipped) {
      const auto& c = shape.corners[tri];
      faults.push_back({c[0], c[1], c[2]});
    }
  }
  // Per sample, whether a triangle outside refFlips is clockwise there: one pass over the
  // triangles for all ten samples, at the same positions as the samples', the reference flips as
  // a flag per triangle and the fractions looked up instead of hashed and divided in the inner
  // loop (the same values). With firstOnly, each block stops at its first such sample.
  std::array<bool, 10> NewFlips(bool firstOnly) const;
};

std::array<bool, 10> CMove::NewFlips(bool firstOnly) const
{
  const auto& corners = shape.corners;
  const std::size_t count = corners.size();
  const std::size_t blocks = std::max<std::size_t>(1, std::min<std::size_t>(64, count / kMinPerThread));
  const std::size_t blockSize = (count + blocks - 1) / blocks;
  std::vector<std::array<bool, 10>> found(blocks);
  std::vector<unsigned int> firstBad(blocks, 10);
  std::vector<char> isRef(refFlips.empty() ? 0 : count, 0);
  for (const unsigned int tri : refFlips)
    if (tri < isRef.size())
      isRef[tri] = 1;
  double fractions[10], complements[10];
  for (unsigned int i = 0; i < 10; ++i) {
    fractions[i] = i / 9.0;
    complements[i] = 1.0 - fractions[i];
  }
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t block = begin; block < end; ++block) {
      found[block].fill(false);
      for (std::size_t tri = block * blockSize; tri < std::min(count, (block + 1) * blockSize); ++tri) {
        if (!isRef.empty() && isRef[tri] != 0)
          continue;
        const auto& c = corners[tri];
        if (StaysCounterClockwise(x0, xT, c[0], c[1], c[2]))
          continue;
        for (unsigned int i = 0; i < firstBad[block]; ++i) {
          const double t = fractions[i];
          const double u = complements[i];
          auto at = [&](std::size_t k) { return t * xT[k] + u * x0[k]; };
          const CVector2 a(at(2 * std::size_t(c[0])), at(2 * std::size_t(c[0]) + 1));
          const CVector2 b(at(2 * std::size_t(c[1])), at(2 * std::size_t(c[1]) + 1));
          const CVector2 d(at(2 * std::size_t(c[2])), at(2 * std::size_t(c[2]) + 1));
          if ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y) < 0.0) {
            found[block][i] = true;
            if (firstOnly) {
              firstBad[block] = i;
              break;
            }
          }
        }
      }
    }
  });
  std::array<bool, 10> any{};
  for (const std::array<bool, 10>& block : found)
    for (unsigned int i = 0; i < 10; ++i)
      any[i] = any[i] || block[i];
  return any;
}

// Without KEEP_SCANNING, flips watched: the first faulty sample and the fraction before it.
double FirstFault(const CMove& move, bool testBorder, CFVector& x, std::vector<std::vector<unsigned int>>& faults)
{
  const std::array<bool, 10> newFlips = move.NewFlips(true);
  unsigned int faulty = unsigned(std::find(newFlips.begin(), newFlips.end(), true) - newFlips.begin());
  CPairSet pairs;
  if (testBorder) {
    // The same calls on the same set as the scan, so that its pairs come out in the same order.
    for (unsigned int i = 0; i <= 9 && i <= faulty; ++i) {
      move.Interpolate(i / 9.0, x);
      if (move.NewPair(x, pairs) || i == faulty) {
        faulty = std::min(faulty, i);
        break;
      }
    }
  }
  if (faulty > 9)
    return 9 / 9.0;
  move.Interpolate(faulty / 9.0, x);
  move.AddGroups(x, pairs, true, faults);
  return faulty == 0 ? 0.0 : (faulty - 1) / 9.0;
}

// KEEP_SCANNING with flips watched: the largest fault-free sample, and the groups of the last
// faulty one when they are fused. The flips of all samples in one pass; the border test of each
// sample reads only the border's positions.
double LastFaultFree(const CMove& move, bool testBorder, bool fuse, CFVector& x,
                     std::vector<std::vector<unsigned int>>& faults)
{
  std::array<bool, 10> faulty = move.NewFlips(false);
  std::vector<CPairSet> pairs(10);
  if (testBorder) {
    x.resize(move.x0.Size());
    for (unsigned int i = 0; i < 10; ++i) {
      const double t = i / 9.0;
      for (const unsigned int v : move.shape.loops.verts)
        for (const std::size_t k : {2 * std::size_t(v), 2 * std::size_t(v) + 1})
          x[k] = t * move.xT[k] + (1.0 - t) * move.x0[k];
      faulty[i] = move.NewPair(x, pairs[i]) || faulty[i];
    }
  }
  double accepted = 0.0;
  for (unsigned int i = 0; i < 10; ++i)
    if (!faulty[i])
      accepted = i / 9.0;
  const auto last = std::find(faulty.rbegin(), faulty.rend(), true);
  if (fuse && last != faulty.rend()) {
    const auto i = unsigned(faulty.rend() - last) - 1;
    move.Interpolate(i / 9.0, x);
    move.AddGroups(x, pairs[i], true, faults);
  }
  return accepted;
}

// Every sample in turn, up to the first faulty one unless KEEP_SCANNING (the other cases).
double Scan(const CMove& move, bool testFlips, bool testBorder, bool keepScanning, CFVector& x,
            std::vector<std::vector<unsigned int>>& faults)
{
  double accepted = 0.0;
  CPairSet pairs;
  std::vector<unsigned int> flipped;
  for (unsigned int i = 0; i <= 9; ++i) {
    const double t = i / 9.0;
    move.Interpolate(t, x);
    std::vector<std::vector<unsigned int>> sampleGroups;
    bool faulty = false;
    if (testBorder) {
      faulty = move.NewPair(x, pairs);
      move.AddGroups(x, pairs, false, sampleGroups);
    }
    if (testFlips) {
      FlippedTris(move.shape.corners, x, flipped);
      for (const unsigned int tri : flipped) {
        if (move.refFlips.find(tri) == move.refFlips.end())
          faulty = true;
        const auto& c = move.shape.corners[tri];
        sampleGroups.push_back({c[0], c[1], c[2]});
      }
    }
    if (!faulty) {
      accepted = t;
      continue;
    }
    faults = std::move(sampleGroups);
    if (!keepScanning)
      break;
  }
  return accepted;
}

}

double BijectiveKeeper(const CIslandShape& shape, CFVector& x, const CFVector& xT, const CFVector& x0,
                       CGroupList& groups, const CPairSet& refPairs, double roomSpace, const CFlipSet& refFlips,
                       unsigned int modes)
{
  const bool testFlips = (modes & BIJKEEPER_TRIANGLE_FLIPS) != 0;
  const bool testBorder = (modes & BIJKEEPER_BORDER_CROSSINGS) != 0;
  const bool keepScanning = (modes & BIJKEEPER_KEEP_SCANNING) != 0;
  const bool fuse = (modes & BIJKEEPER_FUSE_GROUPS) != 0;
  CMove move{shape, xT, x0, refPairs, refFlips};
  move.threshold = testBorder ? std::min(roomSpace, 0.7 * ThresholdLimit(shape, xT)) : 0.0;
  std::vector<std::vector<unsigned int>> faults;
  double accepted = 0.0;
  if (testFlips && !keepScanning)
    accepted = FirstFault(move, testBorder, x, faults);
  else if (testFlips)
    accepted = LastFaultFree(move, testBorder, fuse, x, faults);
  else
    accepted = Scan(move, testFlips, testBorder, keepScanning, x, faults);
  if (!faults.empty() && !keepScanning)
    accepted *= 0.8;
  move.Interpolate(accepted, x);
  if (fuse)
    GroupsFusion(faults, groups);
  return accepted;
}

}
