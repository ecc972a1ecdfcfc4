/*
 * Finds triangles that overlap in the (x, y) plane, from their UV or 3D positions, and reports
 * them as groups of islands, polygon ids or triangle ids. Each finder copies corners and boxes
 * into a CTriangleSet, lays a grid over them, and runs the exact triangle test only on candidates
 * that share a grid cell. The set has to be filled before BuildGrid, and Candidates needs the grid
 * and marks made there. Elements are numbered in the order they were added, and each finder
 * translates those numbers back to mesh ids.
 */
#include "lib/NGeoTopoOverlaps.h"

#include "lib/CAccelGrid.h"
#include "lib/CSubMeshUV.h"
#include "lib/CTriUV.h"
#include "lib/CVertexUV.h"
#include "lib/GeoTools.h"

#include <cmath>
#include <set>

namespace NJIX::NGeoTopo {

// ---------------------------------------------------------------- triangle test

bool TriTools::TriOverlaps(const CVector2 (&t)[3], const CVector2 (&s)[3])
{
  CBox2D boxT;
  CBox2D boxS;
  for (unsigned int k = 0; k < 3; ++k) {
    boxT.Grow(t[k]);
    boxS.Grow(s[k]);
  }
  if (!boxT.IsIntersected(boxS))
    return false;
  CVector2 point;
  // Tests the nine edge pairs; the modulo closes each loop, so corner 2 joins back to 0. Only
  // SEGMENTS_CROSS decides here, and any other outcome goes on to the corner tests.
  for (unsigned int i = 0; i < 3; ++i)
    for (unsigned int j = 0; j < 3; ++j)
      if (NGeo::SegmentIntersection(t[i], t[(i + 1) % 3], s[j], s[(j + 1) % 3], point) == NGeo::SEGMENTS_CROSS)
        return true;
  // A triangle lying wholly inside the other crosses no edge, so corners are tested too, in both
  // directions.
  for (unsigned int k = 0; k < 3; ++k)
    if (NGeo::PointInsideTriangle(t[0], t[1], t[2], s[k], true))
      return true;
  for (unsigned int k = 0; k < 3; ++k)
    if (NGeo::PointInsideTriangle(s[0], s[1], s[2], t[k], true))
      return true;
  // No crossing and no corner inside: the triangles are apart or share their corners, and only the
  // centroid tells a copy from a neighbour across a shared edge.
  const CVector2 centroid = (t[0] + t[1] + t[2]) / 3.0;
  // For t = (0, 0), (3, 0), (0, 3) the centroid is (1, 1). An identical s contains it; the
  // neighbour (3, 0), (3, 3), (0, 3) across the long edge does not.
  return NGeo::PointInsideTriangle(s[0], s[1], s[2], centroid, true);
}

namespace {

// Wraps the array because a std::vector cannot hold bare arrays as elements.
struct SCorners
{
  CVector2 p[3];
};

// In 3D the z coordinate is dropped, so triangles at different heights count as overlapping when
// one lies above the other.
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
    // Both vectors grow together, so one index serves corners and box alike.
    m_Corners.push_back(corners);
    m_Boxes.push_back(box);
  }

  unsigned int Size() const { return unsigned(m_Corners.size()); }

  // Lays an r by r grid over the box of the finite corners, padded so that no box reaches the
  // grid's upper edges (those would all land in the outside list), and adds every element.
  void BuildGrid(unsigned int r)
  {
    CBox2D region;
    for (const SCorners& corners : m_Corners)
      for (const CVector2& p : corners.p)
        if (std::isfinite(p.x) && std::isfinite(p.y))
          region.Grow(p);
    const double size = std::fmax(region.GetXDim(), region.GetYDim());
    // A region 2 wide and 1 high is padded by 0.000002 on each side. A region shrunk to a point
    // gets 1.0 instead, so the grid still has an extent.
    const double pad = size > 0.0 ? size * 1e-6 : 1.0;
    const CBox2D padded(region.GetXMin() - pad, region.GetXMax() + pad, region.GetYMin() - pad,
                        region.GetYMax() + pad);
    m_Grid.SetProperties(r, r, padded);
    for (unsigned int i = 0; i < Size(); ++i)
      m_Grid.AddElem(m_Boxes[i], i);
    // The marks start at a value that is no element index; starting at 0 would make the query for
    // element 0 take every other element as already listed.
    m_Seen.assign(Size(), NO_PRIM_ID);
  }

  // Element indices other than i whose boxes share a cell with i's box (without repeats), into out.
  void Candidates(unsigned int i, std::vector<unsigned int>& out)
  {
    out.clear();
    m_Grid.ForEachElem(m_Boxes[i], [&](unsigned int k) {
      // A box spanning several cells can turn up repeatedly, and the mark lets it through once.
      // Marks carry the querying index, so they need no reset between elements. This relies on
      // asking once per element: an immediate second query for the same i would come back empty.
      if (k != i && m_Seen[k] != i) {
        m_Seen[k] = i;
        out.push_back(k);
      }
    });
  }

  bool Overlaps(unsigned int i, unsigned int k) const
  {
    return TriTools::TriOverlaps(m_Corners[i].p, m_Corners[k].p);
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
    // Skipped before both the id list and the set are extended, so kept[i] stays the global id of
    // element i.
    if (tri.HasProperty(CTriUV::PROPERTY_FILLIN))
      continue;
    kept.push_back(triID);
    set.Add(tri, in3D);
  }
  return kept;
}

// Adds all triangles in local order, without the visibility and fill-in tests used for a working
// set, so the element index is also the island's triangle index.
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
  // Works in two stages: overlapping triangles make their islands neighbours, then a flood fill
  // gathers connected islands. If A overlaps B and B overlaps C, all three form one group even
  // when A and C are apart. Islands without a neighbour are left out.
  CTriangleSet set;
  const std::vector<unsigned int> triIDs = WorkingSetTriangles(mesh, in3D, workingSet, set);
  set.BuildGrid(r);
  std::vector<unsigned int> islandOf(triIDs.size());
  for (std::size_t i = 0; i < triIDs.size(); ++i)
    islandOf[i] = mesh.GetTriDoubleSubID(triIDs[i]).SubMeshID;

  // Sized by all islands of the mesh, not just the working set, so island ids can index it
  // directly.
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
        // Recorded in both directions: the skip test above looks from either side, and the flood
        // fill must be able to reach each island from the other.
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
    // Starts from the smallest island left, so groups are ordered by their smallest id. With
    // neighbours 0:{2}, 2:{0, 5} and 5:{2}, island 0 brings in 2, which brings in 5. Erasing an
    // island from pending as it is pushed keeps it from entering twice.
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
    // Candidates from the same polygon count too, so a polygon folded over itself is reported.
    // Only the polygon of i is added; the partner is judged on its own turn.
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
        // One hit is enough for triangle i, and its local index is turned into a global id here.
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
  // An island whose triangles have no total area, or whose box is flat, gives an empty result
  // before any grid is built. The comparison is exact, so a merely thin island is still searched.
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
    // Unlike PolyOverlaps, this ignores overlaps between triangles of one polygon. Comparing ids
    // first also spares those pairs the geometric test.
    for (const unsigned int k : candidates)
      if (polyOf[k] != polyID && set.Overlaps(i, k)) {
        result.insert(polyID);
        break;
      }
  }
  return result;
}

}
