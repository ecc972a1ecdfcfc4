#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"

#include <string>

// Shared steps of the layout exports (PostScript and raster pictures of the UV layout).
namespace NJIX::NLayoutDraw {

// Edge property bits the layout exports read.
constexpr unsigned int kEdgeBorder = 0x8;
constexpr unsigned int kEdgeVirtualBorder = 0x20;
constexpr unsigned int kEdgeDiagonal = 0x40;

// Maps UVs so that a crop box becomes the unit square: translated by minus its lower corner, then
// scaled by the inverse extents, as the whole-mesh transform would move them.
struct CUVFrame {
  double xmin = 0.0;
  double ymin = 0.0;
  double scaleX = 1.0;
  double scaleY = 1.0;

  CVector2 operator()(const CVector3& uvw) const {
    return CVector2((uvw.x + -xmin) * scaleX, (uvw.y + -ymin) * scaleY);
  }
};

// The identity frame: the unit UV square as it is.
inline CUVFrame UnitFrame() { return CUVFrame{}; }
// The frame of a crop box. CEx naming `key` when a bound is not finite or the box has no width or
// no height (it would map every UV to infinity).
CUVFrame CropFrame(const CBox2D& box, const std::string& key);

// Whether a point lies strictly inside the unit square (0 < u < 1 and 0 < v < 1).
inline bool StrictlyInside(double u, double v) { return u > 0.0 && u < 1.0 && v > 0.0 && v < 1.0; }

}  // namespace NJIX::NLayoutDraw
