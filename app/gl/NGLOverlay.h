#pragma once

#include <vector>

// The geometry of the overlays a view draws itself (rulers of the UV view), as plain numbers so
// that it is tested without a screen.
namespace NGLOverlay {

// The tick density of a ruler over a span of `width` world units: g is the number of major steps
// per unit (a power of ten, 10000 at most) such that n = int(width x g) is 15 or fewer ticks; g = 0
// when no such power is a usable float (a span too wide, or not a number): then no ruler.
struct SRulerScale {
  double g = 0.0;
  int n = 0;
};
SRulerScale RulerScale(double width);

// One tick: a line from (x0, y0) to (x1, y1) in world units.
struct STick {
  double x0, y0, x1, y1;
};
// The ticks of the bottom ruler, then those of the left ruler, of the visible rectangle (left,
// right, top, bottom in world units; top above bottom), with `pixel2` twice the world size of one
// pixel. Ten minor ticks per step: long (10) every tenth, middle (5) at the odd fifths, short (2.5)
// otherwise, lengths in units of `pixel2`. Empty when RulerScale gives no ruler.
std::vector<STick> RulerTicks(double left, double right, double top, double bottom, double pixel2);

}
