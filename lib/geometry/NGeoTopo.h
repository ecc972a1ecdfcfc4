#pragma once

#include "lib/core/CPrimIDs.h"
#include "lib/core/CVector2.h"

#include <vector>

// Geometry and topology algorithms over meshes and polygons.
namespace NJIX::NGeoTopo {

// Ear clipping of a simple polygon given as 2D points (Meisters' two-ears theorem; the classic
// O(n^3) clipper). All tests run in single precision, so results are reproducible for the mesh's
// small faces whatever the build's floating-point mode. Stateless: every operation is static.
class CTriangulate
{
public:
  // Cuts the polygon (points in loop order, either winding; the last joins the first) and appends
  // n - 2 triplets whose corners are positions in points and whose edge references are unset.
  // Every triangle keeps the input's winding. An ear is refused when its doubled signed area is
  // below epsilon or another remaining corner lies inside or on it. Answers false for fewer than
  // three points or when 2m ears in a row are refused (m corners left: a self-crossing,
  // degenerate or too thin polygon); triangles found before that stay appended.
  static bool Process(const std::vector<CVector2>& points, std::vector<CTripletID>& result, double epsilon);

  // Signed area (shoelace), positive for counter-clockwise points; 0 for an empty list.
  static float Area(const std::vector<CVector2>& points);

  // Whether P lies inside the counter-clockwise triangle ABC or on its border.
  static bool InsideTriangle(float ax, float ay, float bx, float by, float cx, float cy, float px, float py);

  // Whether the corners at positions u, v, w of the index list form an ear among its first nv
  // entries: convex at v by at least epsilon (doubled area) and holding no other corner.
  static bool Snip(const std::vector<CVector2>& points, int u, int v, int w, int nv, const std::vector<int>& indices,
                   float epsilon);
};

}
