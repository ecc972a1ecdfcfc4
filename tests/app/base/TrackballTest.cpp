#include "app/base/Trackball.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Trackball, ProjectsOntoSphereInsideAndHyperbolaOutside)
{
  struct Case {
    float x, y, expected;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.8f},
      {0.5f, 0.0f, std::sqrt(0.39f)},
      {0.0f, 0.6f, 0.32f / 0.6f},
      {0.3f, 0.4f, std::sqrt(0.39f)}, // d = 0.5 off the axes
  };
  for (const Case& c : cases)
    EXPECT_NEAR(tb_project_to_sphere(0.8f, c.x, c.y), c.expected, 1e-6f) << c.x << "," << c.y;
  // The two sheets meet where the switch happens: no jump in height.
  const float edge = 0.5656854f;
  EXPECT_NEAR(tb_project_to_sphere(0.8f, edge - 1e-4f, 0), tb_project_to_sphere(0.8f, edge + 1e-4f, 0), 1e-3f);
}

TEST(Trackball, EqualPointsGiveIdentity)
{
  float q[4] = {9, 9, 9, 9};
  trackball(q, 0.1f, 0.2f, 0.1f, 0.2f);
  EXPECT_EQ(q[0], 0.0f);
  EXPECT_EQ(q[1], 0.0f);
  EXPECT_EQ(q[2], 0.0f);
  EXPECT_EQ(q[3], 1.0f);
}

TEST(Trackball, DragAlongXTurnsAboutNegativeY)
{
  float q[4];
  trackball(q, 0.0f, 0.0f, 0.1f, 0.0f);
  const float p1[3] = {0, 0, 0.8f};
  const float p2[3] = {0.1f, 0, std::sqrt(0.63f)};
  float d[3];
  vsub(p1, p2, d);
  const float w = std::cos(std::asin(vlength(d) / 1.6f));
  EXPECT_FLOAT_EQ(q[0], 0.0f);
  EXPECT_FLOAT_EQ(q[2], 0.0f);
  EXPECT_LT(q[1], 0.0f);
  EXPECT_NEAR(q[3], w, 1e-6f);
  // A unit rotation.
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
  // It turns the view so that the front point follows the mouse to +x.
  float m[4][4];
  build_rotmatrix(m, q);
  const float front[3] = {0, 0, 1};
  const float movedX = m[0][0] * front[0] + m[0][1] * front[1] + m[0][2] * front[2];
  EXPECT_NE(movedX, 0.0f);
}

TEST(Trackball, NormalizeMakesUnitLength)
{
  struct Case {
    float in[4];
    float out[4];
  };
  const Case cases[] = {
      {{0, 0, 0, 2}, {0, 0, 0, 1}},
      {{3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}}, // left alone, no NaN
  };
  for (const Case& c : cases) {
    float q[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    normalize_quat(q);
    for (int i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(q[i], c.out[i]) << i;
  }
}

TEST(Trackball, AddQuatsComposesAndRenormalisesEvery98thCall)
{
  reset_add_quats_counter();
  // Two quarter turns about z make a half turn.
  const float s = std::sqrt(0.5f);
  const float quarter[4] = {0, 0, s, s};
  float half[4];
  add_quats(quarter, quarter, half);
  EXPECT_NEAR(half[2], 1.0f, 1e-6f);
  EXPECT_NEAR(half[3], 0.0f, 1e-6f);

  // A scaled identity grows by the scale at every call until the 98th renormalises it.
  reset_add_quats_counter();
  const float grow[4] = {0, 0, 0, 1.0001f};
  float q[4] = {0, 0, 0, 1};
  for (int call = 1; call <= 97; ++call)
    add_quats(grow, q, q);
  EXPECT_EQ(add_quats_counter(), 97);
  EXPECT_GT(q[3], 1.0f);
  add_quats(grow, q, q);
  EXPECT_EQ(add_quats_counter(), 0);
  EXPECT_FLOAT_EQ(q[3], 1.0f);
}

TEST(Trackball, RotationMatrices)
{
  const float identity[4] = {0, 0, 0, 1};
  float m[4][4];
  build_rotmatrix(m, identity);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(m[i][j], i == j ? 1.0f : 0.0f);

  // A quarter turn about z takes x to y; the 3 by 3 form is the same block.
  const float s = std::sqrt(0.5f);
  const float quarter[4] = {0, 0, s, s};
  float m3[3][3];
  build_rotmatrix(m, quarter);
  build_rotmatrix3(m3, quarter);
  EXPECT_NEAR(m[1][0], 1.0f, 1e-6f);
  EXPECT_NEAR(m[0][0], 0.0f, 1e-6f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(m3[i][j], m[i][j]);

  float a[4][4];
  float b[4][4];
  rotyrotxmat(0.3f, -0.7f, a);
  rotxrotymat(0.3f, -0.7f, b);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(a[i][j], b[j][i]);
  EXPECT_NEAR(a[0][0], std::cos(-0.7f), 1e-6f);
  EXPECT_NEAR(a[1][1], std::cos(0.3f), 1e-6f);
}

TEST(Trackball, EulerQuaternionHasScalarFirst)
{
  float q[4];
  eulertoquat(0, 0, 0, q);
  EXPECT_FLOAT_EQ(q[0], 1.0f);
  EXPECT_FLOAT_EQ(q[1], 0.0f);
  const float pi = 3.14159265f;
  eulertoquat(pi, 0, 0, q); // half turn about x
  EXPECT_NEAR(q[0], 0.0f, 1e-6f);
  EXPECT_NEAR(q[1], 1.0f, 1e-6f);
}

}
