/*
 * Triangulates a simple polygon by ear clipping. Process fixes a counter-clockwise walk from the
 * sign of Area, then offers successive corners to Snip, which uses InsideTriangle to reject ears
 * containing another remaining vertex. Accepted ears are appended to result as indices into
 * points, and their middle vertex leaves the ring.
 */
#include "lib/geometry/NGeoTopo.h"

namespace NJIX::NGeoTopo {

// Shoelace sum, positive for counter-clockwise order. With no points, n - 1 wraps but the loop
// never runs, giving 0.
float CTriangulate::Area(const std::vector<CVector2>& points)
{
  const std::size_t n = points.size();
  float doubled = 0.0f;
  for (std::size_t p = n - 1, q = 0; q < n; p = q++)
    doubled += float(points[p].x * points[q].y - points[q].x * points[p].y);
  return doubled * 0.5f;
}

// Expects a, b, c counter-clockwise; points on an edge count as inside.
bool CTriangulate::InsideTriangle(float ax, float ay, float bx, float by, float cx, float cy, float px, float py)
{
  const float crossA = (cx - bx) * (py - by) - (cy - by) * (px - bx);
  const float crossB = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
  const float crossC = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  return crossA >= 0.0f && crossB >= 0.0f && crossC >= 0.0f;
}

// u, v and w are positions in indices, not point numbers. epsilon is compared with twice the ear's
// area.
bool CTriangulate::Snip(const std::vector<CVector2>& points, int u, int v, int w, int nv,
                        const std::vector<int>& indices, float epsilon)
{
  const float ax = float(points[indices[u]].x), ay = float(points[indices[u]].y);
  const float bx = float(points[indices[v]].x), by = float(points[indices[v]].y);
  const float cx = float(points[indices[w]].x), cy = float(points[indices[w]].y);
  // Reflex, flat or thinner than epsilon at B.
  if (epsilon > (bx - ax) * (cy - ay) - (by - ay) * (cx - ax))
    return false;
  for (int p = 0; p < nv; ++p) {
    if (p == u || p == v || p == w)
      continue;
    const CVector2& pt = points[indices[p]];
    // A duplicate of a corner counts as inside: it blocks the ear.
    if (InsideTriangle(ax, ay, bx, by, cx, cy, float(pt.x), float(pt.y)))
      return false;
  }
  return true;
}

bool CTriangulate::Process(const std::vector<CVector2>& points, std::vector<CTripletID>& result, double epsilon)
{
  const int n = int(points.size());
  if (n < 3)
    return false;

  // Walk counter-clockwise whatever the input's winding.
  const bool counterClockwise = Area(points) > 0.0f;
  // Reused from one call to the next: the mesh triangulates polygon after polygon.
  thread_local std::vector<int> indices;
  indices.resize(n);
  for (int i = 0; i < n; ++i)
    indices[i] = counterClockwise ? i : n - 1 - i;

  const float eps = float(epsilon);
  int nv = n;
  // Two rounds without an ear end the walk with false; triangles already appended stay in result.
  int budget = 2 * nv;
  int v = nv - 1;
  while (nv > 2) {
    if (budget-- <= 0)
      return false;
    const int u = v < nv ? v : 0;
    v = u + 1 < nv ? u + 1 : 0;
    const int w = v + 1 < nv ? v + 1 : 0;
    if (!Snip(points, u, v, w, nv, indices, eps))
      continue;
    // Listed so the triangle keeps the input's winding.
    if (counterClockwise)
      result.emplace_back(unsigned(indices[u]), unsigned(indices[v]), unsigned(indices[w]));
    else
      result.emplace_back(unsigned(indices[w]), unsigned(indices[v]), unsigned(indices[u]));
    // v now denotes the following vertex, which becomes the next u: a counter-clockwise square
    // yields (3, 0, 1), then (1, 2, 3).
    indices.erase(indices.begin() + v);
    --nv;
    budget = 2 * nv;
  }
  return true;
}

}
