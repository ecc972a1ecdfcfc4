/*
 * Builds the transform that carries a crop box onto the unit square, refusing boxes it cannot
 * invert.
 */
#include "lib/files/NLayoutDraw.h"

#include "lib/core/CEx.h"

#include <cmath>

namespace NJIX::NLayoutDraw {

CUVFrame CropFrame(const CBox2D& box, const std::string& key) {
  const double width = box.GetXMax() - box.GetXMin();
  const double height = box.GetYMax() - box.GetYMin();
  if (!std::isfinite(box.GetXMin()) || !std::isfinite(box.GetYMin()) || !std::isfinite(width) ||
      !std::isfinite(height) || width == 0.0 || height == 0.0)
    throw CEx("The \"" + key + "\" must have finite bounds and a width and a height other than 0.");
  // A side from 0.25 to 0.75 gets scale 2; a negative extent passes the check and mirrors that
  // axis.
  return CUVFrame{box.GetXMin(), box.GetYMin(), 1.0 / width, 1.0 / height};
}

}  // namespace NJIX::NLayoutDraw
