#include "lib/topology/NGeoTopoOverlaps.h"

#include "lib/geometry/CAccelGrid.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/geometry/GeoTools.h"

#include <algorithm>
#include <cmath>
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

// The triangle test once the boxes are known to meet.
bool OverlapsWithinBoxes(const CVector2 (&t)[3], const CVector2 (&s)[3])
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
        return false;
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      sSides[i][j] = (s[i] - t[j]).Cross(s[(i + 1) % 3] - t[j]);
  if (!flat)
    for (unsigned int i = 0; i < 3; ++i)
      if (OutsideEdge(s, sArea < 0.0 ? -1.0 : 1.0, sSides, t, i))
        return false;
  // Two segments cross at a point interior to both when each one's ends lie strictly on opposite
  // sides of the other's line; shared ends, touching and collinear runs give a zero side.
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      if (StrictlyOpposite(tSides[i][j], tSides[i][(j + 1) % 3]) &&
          StrictlyOpposite(sSides[j][i], sSides[j][(i + 1) % 3]))
        return true;

  for (unsigned int k = 0; k < 3; ++k)
    if (CornerInside(t, tArea, tSides, s, k))
      return true;
  for (unsigned int k = 0; k < 3; ++k)
    if (CornerInside(s, sArea, sSides, t, k))
      return true;
  // No crossing and no corner inside: the triangles are apart or share their corners, and only the
  // centroid tells a copy from a neighbour across a shared edge.
  const CVector2 centroid = (t[0] + t[1] + t[2]) / 3.0;
  return NGeo::PointInsideTriangle(s[0], s[1], s[2], centroid, true);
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
    CBox2D box;
    for (const CVector2& p : corners.p)
      box.Grow(p);
    m_Corners.push_back(corners);
    m_Boxes.push_back(box);
  }

  unsigned int Size() const { return unsigned(m_Corners.size()); }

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
    CBox2D region;
    for (const SCorners& corners : m_Corners)
      for (const CVector2& p : corners.p)
        if (std::isfinite(p.x) && std::isfinite(p.y))
          region.Grow(p);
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

private:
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
  set.BuildGrid(r);
  std::unordered_set<unsigned int> result;
  std::vector<unsigned int> candidates;
  for (unsigned int i = 0; i < set.Size(); ++i) {
    const unsigned int polyID = mesh.GetTri(triIDs[i]).GetPolyID();
    if (result.count(polyID) != 0)
      continue;
    set.Candidates(i, candidates);
    for (const unsigned int k : candidates)
      if (set.Overlaps(i, k)) {
        result.insert(polyID);
        break;
      }
  }
  return result;
}

std::unordered_set<unsigned int> MeshTools::TriOverlaps(const CSubMesh& island, bool in3D, unsigned int r)
{
  CTriangleSet set;
  IslandTriangles(island, in3D, set);
  set.BuildGrid(r);
  std::unordered_set<unsigned int> result;
  std::vector<unsigned int> candidates;
  for (unsigned int i = 0; i < set.Size(); ++i) {
    set.Candidates(i, candidates);
    for (const unsigned int k : candidates)
      if (set.Overlaps(i, k)) {
        result.insert(island.GetTriGlobID(i));
        break;
      }
  }
  return result;
}

std::unordered_set<unsigned int> MeshTools::PolygonOverlaps(const CSubMesh& island, bool in3D, unsigned int r)
{
  std::unordered_set<unsigned int> result;
  double area = 0.0;
  for (unsigned int k = 0; k < island.GetTrisNB(); ++k)
    area += island.GetTri(k).Area(in3D, false);
  CBox2D box;
  for (unsigned int v = 0; v < island.GetVertsNB(); ++v)
    box.Grow(island.GetVert(v).Get(in3D).GetXY());
  if (area == 0.0 || box.GetArea() == 0.0)
    return result;

  CTriangleSet set;
  IslandTriangles(island, in3D, set);
  set.BuildGrid(r);
  std::vector<unsigned int> polyOf(set.Size());
  for (unsigned int k = 0; k < set.Size(); ++k)
    polyOf[k] = island.GetTri(k).GetPolyID();
  std::vector<unsigned int> candidates;
  for (unsigned int i = 0; i < set.Size(); ++i) {
    const unsigned int polyID = polyOf[i];
    if (result.count(polyID) != 0)
      continue;
    set.Candidates(i, candidates);
    for (const unsigned int k : candidates)
      if (polyOf[k] != polyID && set.Overlaps(i, k)) {
        result.insert(polyID);
        break;
      }
  }
  return result;
}

}
