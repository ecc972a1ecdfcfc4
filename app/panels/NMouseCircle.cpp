#include "app/panels/NMouseCircle.h"

#include "app/gl/CGLCanvas.h"

#include <algorithm>

namespace NMouseCircle {

void FillMatrix(double scale, const NJIX::CVector2& mouse, double height, double* matrix)
{
  std::fill(matrix, matrix + 16, 0.0);
  matrix[0] = scale;
  matrix[5] = scale;
  matrix[10] = 1.0;
  matrix[15] = 1.0;
  matrix[12] = mouse.x;
  matrix[13] = height - mouse.y;
}

CGLProjector Projector(std::function<double(const CGLCanvas&)> scale)
{
  CGLProjector projector;
  projector.screenSpace = true;
  projector.customMatrix = [scale = std::move(scale)](CGLCanvas* canvas, double* matrix) {
    // The screen projection counts drawable pixels; the mouse is in logical ones.
    const double density = canvas->GetContentScaleFactor();
    const NJIX::CVector2 mouse(canvas->currentMouse.x * density, canvas->currentMouse.y * density);
    FillMatrix(scale(*canvas), mouse, canvas->GetPixelSize().y, matrix);
  };
  return projector;
}

double HalfWidth(const CGLCanvas& canvas)
{
  return canvas.MaxSizePixelBrush() * canvas.GetContentScaleFactor();
}

double WorldScale(const CGLCanvas& canvas)
{
  const double pixel = canvas.ScreenSpaceToWorldSpaceSizeFactor();
  // A degenerate camera has no pixel size: draw nothing rather than divide by 0.
  return pixel > 0.0 ? 1.0 / pixel : 0.0;
}

}
