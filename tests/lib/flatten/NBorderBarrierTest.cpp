#include "lib/flatten/NBorderBarrier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace NJIX {
namespace {

// Two loops: the unit square and a small triangle just above its top side, one corner near the
// square's top right corner (a pair whose closest point is a side's end).
NBorderBarrier::CBorder TwoLoops(CFVector& x)
{
  const double points[][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0},
                              {0.4, 1.05}, {1.04, 1.03}, {0.6, 1.25}};
  x.SetSize(14);
  for (unsigned int v = 0; v < 7; ++v) {
    x[2 * v] = points[v][0];
    x[2 * v + 1] = points[v][1];
  }
  NBorderBarrier::CBorder border;
  border.sides = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}};
  border.verts = {0, 1, 2, 3, 4, 5, 6};
  return border;
}

TEST(NBorderBarrierTest, GradientMatchesFiniteDifferences)
{
  CFVector x;
  const NBorderBarrier::CBorder border = TwoLoops(x);
  const double reach = 0.2, lambda = 0.7;
  CFVector gradient(x.Size());
  std::vector<double> hessian(7, 0.0);
  const double energy = NBorderBarrier::Energy(border, x, reach, lambda, &gradient, &hessian);
  ASSERT_GT(energy, 0.0); // several pairs are within reach
  EXPECT_EQ(energy, NBorderBarrier::Energy(border, x, reach, lambda));
  const double h = 1e-7;
  for (unsigned int k = 0; k < x.Size(); ++k) {
    CFVector plus = x, minus = x;
    plus[k] += h;
    minus[k] -= h;
    const double fd = (NBorderBarrier::Energy(border, plus, reach, lambda) -
                       NBorderBarrier::Energy(border, minus, reach, lambda)) / (2.0 * h);
    EXPECT_NEAR(gradient[k], fd, 1e-5 * (1.0 + std::fabs(fd))) << k;
  }
  for (const double d : hessian)
    EXPECT_GE(d, 0.0);
  // Out of reach of everything: no energy.
  EXPECT_EQ(NBorderBarrier::Energy(border, x, 0.01, lambda), 0.0);
}

TEST(NBorderBarrierTest, ContactStepIsTheFirstTouchOfAVertexAndASide)
{
  CFVector x;
  const NBorderBarrier::CBorder border = TwoLoops(x);
  const double inf = std::numeric_limits<double>::infinity();
  struct SCase
  {
    const char* what;
    unsigned int vertex;
    double du, dv;
    double limit;
    double expected;
  };
  const SCase cases[] = {
    {"vertex 4 straight down onto the top side", 4, 0.0, -1.0, 1.0, 0.05},
    // Its own triangle folds: at (1, 1.05) it lies on the side from vertex 5 to 6.
    {"vertex 4 right, along the top side", 4, 1.0, 0.0, 1.0, 0.6},
    {"vertex 4 down, limit short of the side", 4, 0.0, -1.0, 0.04, inf},
    // It passes above the square; its side to vertex 6 sweeps vertex 4 at 0.66.
    {"vertex 5 left", 5, -1.0, 0.0, 1.0, 0.66},
    {"vertex 5 left, limit short of the fold", 5, -1.0, 0.0, 0.5, inf},
    // Its side from vertex 4 sweeps the square's corner (1, 1) before it reaches the right side.
    {"vertex 5 down-left", 5, -1.0, -1.0, 1.0, 0.02 / 0.65},
    // The triangle's lower side is y = 1.05 − (x − 0.4) / 32.
    {"square corner 2 up-left into the triangle's lower side", 2, -0.4, 0.25, 1.0, 0.03125 / 0.2375},
  };
  for (const SCase& c : cases) {
    CFVector d(x.Size());
    d[2 * c.vertex] = c.du;
    d[2 * c.vertex + 1] = c.dv;
    const double step = NBorderBarrier::ContactStep(border, x, d, c.limit);
    if (std::isinf(c.expected))
      EXPECT_TRUE(std::isinf(step)) << c.what << ": " << step;
    else
      EXPECT_NEAR(step, c.expected, 1e-12) << c.what;
  }
  // A side moving onto a still vertex: the top side lifted by 0.1 would reach vertex 4 at half of
  // it, but its end, corner 2, meets the triangle's lower side (y = 1.03125 at x = 1) first.
  CFVector d(x.Size());
  d[2 * 2 + 1] = 0.1;
  d[2 * 3 + 1] = 0.1;
  EXPECT_NEAR(NBorderBarrier::ContactStep(border, x, d, 1.0), 0.3125, 1e-12);
}


TEST(NBorderBarrierTest, CrossesSeesCrossingSidesAlsoFewApartInALoop)
{
  CFVector x;
  NBorderBarrier::CBorder border = TwoLoops(x);
  EXPECT_FALSE(NBorderBarrier::Crosses(border, x));
  // Vertex 4 pulled below the square's top side: the triangle's sides cross the square's.
  CFVector y = x;
  y[2 * 4 + 1] = 0.9;
  EXPECT_TRUE(NBorderBarrier::Crosses(border, y));
  // Vertex 4 exactly on the top side counts as a touch.
  y[2 * 4 + 1] = 1.0;
  EXPECT_TRUE(NBorderBarrier::Crosses(border, y));
  // The square as a bow tie: corners 2 and 3 swapped, sides 1 → 2 and 3 → 0 (two sides apart in
  // one loop) cross.
  y = x;
  std::swap(y[4], y[6]);
  std::swap(y[5], y[7]);
  EXPECT_TRUE(NBorderBarrier::Crosses(border, y));
}

}
}
