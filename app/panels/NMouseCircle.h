#pragma once

#include "app/gl/CGLProjector.h"
#include "lib/core/CVector2.h"

#include <functional>

class CGLCanvas;

// The circles the brush and proportional-edit panels draw around the mouse pointer: a projector in
// screen pixels that scales the circle's unit and follows the pointer at every draw, so the circle
// never needs a rebuild when the mouse moves. UI thread only.
namespace NMouseCircle {

// The segments of every such circle.
constexpr unsigned kSegments = 40;
// The layer they are drawn in (after the cached mesh image, so a moving pointer costs no mesh
// redraw).
constexpr unsigned kLayer = 15;

// Fills `matrix` (16 doubles, GL column order) with the map p -> scale p + (mouse.x, height -
// mouse.y) in the x-y plane, z and w unchanged: `mouse` in pixels from the top left, `height` the
// view's height in pixels, so the origin lands on the pointer in bottom-up screen pixels.
void FillMatrix(double scale, const NJIX::CVector2& mouse, double height, double* matrix);
// A screen-space projector whose matrix is filled at each draw from the canvas's current mouse
// position and `scale` (drawable pixels per circle unit, asked of the canvas then).
CGLProjector Projector(std::function<double(const CGLCanvas&)> scale);
// Half the view's width in drawable pixels: a circle of radius 1 spans half the view.
double HalfWidth(const CGLCanvas& canvas);
// Drawable pixels per world unit at the world origin (0 for a degenerate camera): the circle
// follows the zoom.
double WorldScale(const CGLCanvas& canvas);

}
