// The matrix that puts the pointer circles around the mouse: scaled about the origin, then moved to
// the pointer in bottom-up screen pixels.
#include "app/panels/NMouseCircle.h"

#include <gtest/gtest.h>

#include <array>

TEST(NMouseCircle, TheMatrixScalesThenMovesTheOriginOntoThePointer)
{
  std::array<double, 16> m{};
  // A view 600 pixels tall, the pointer at (400, 100) from the top left, 200 pixels per unit.
  NMouseCircle::FillMatrix(200.0, NJIX::CVector2(400, 100), 600.0, m.data());
  const auto apply = [&m](double x, double y) {
    // GL column order: element (row r, column c) is m[4 c + r].
    return std::array<double, 4>{m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13],
                                 m[2] * x + m[6] * y + m[14], m[3] * x + m[7] * y + m[15]};
  };
  EXPECT_EQ(apply(0, 0), (std::array<double, 4>{400, 500, 0, 1}));
  EXPECT_EQ(apply(1, 0), (std::array<double, 4>{600, 500, 0, 1}));
  EXPECT_EQ(apply(0, -0.5), (std::array<double, 4>{400, 400, 0, 1}));
  // z and w stay as they are.
  EXPECT_EQ(m[10], 1.0);
  EXPECT_EQ(m[15], 1.0);
  EXPECT_EQ(m[14], 0.0);
}
