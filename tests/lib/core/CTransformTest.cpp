/*
 * Checks the 2D and 3D affine transforms, the box-to-box mappings and their OpenGL and text forms
 * against values worked out by hand or recomputed from the definition. A 2D transform holds a 2 by
 * 2 matrix, a translation and a separate z scale for the third coordinate; a 3D one holds a 3 by 3
 * matrix and a translation. The rotation, scale, translation and box types differ in how they fill
 * these members, so their objects can be composed, copied and assigned as the base type. Exact
 * comparison is used where the arithmetic has no rounding, and ExpectNear elsewhere.
 */
#include "lib/core/CTransform.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace NJIX {
namespace {

constexpr double kPi = std::numbers::pi;

// Compares by component with an absolute tolerance, so callers working at other sizes must scale
// it themselves. EXPECT_NEAR does not stop the test, so every component that is off gets reported.
void ExpectNear(const CVector2& actual, const CVector2& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void ExpectNear(const CVector3& actual, const CVector3& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Applies any transform through the interface, as mesh code does.
CVector3 Apply(const CTransform& t, const CVector3& p) { return t * p; }
// Taking the base class by reference makes the call go through the interface, so a test can
// compare it with the direct product.
CVector2 Apply(const CTransform& t, const CVector2& p) { return t * p; }

TEST(CTransformTest, IdentityAndTranslation) {
  const CTransform2 identity;
  EXPECT_EQ(identity * CVector2(3, -4), CVector2(3, -4));
  EXPECT_EQ(identity * CVector3(3, -4, 5), CVector3(3, -4, 5));
  EXPECT_TRUE(identity.GetMatrix().IsIdentity());
  EXPECT_EQ(identity.GetZScale(), 1);

  const CTransform2 move(CVector2(1, 2));
  EXPECT_EQ(Apply(move, CVector2(3, 4)), CVector2(4, 6));
  // The translation moves x and y only; the third coordinate is multiplied by the z scale, 1 here,
  // and stays 5.
  EXPECT_EQ(Apply(move, CVector3(3, 4, 5)), CVector3(4, 6, 5));
  EXPECT_EQ(CTransl2(1, 2) * CVector2(3, 4), CVector2(4, 6));
  EXPECT_EQ(CTransl2(CVector2(-1, 0)) * CVector3(0, 0, 7), CVector3(-1, 0, 7));
}

TEST(CTransformTest, RotationAboutACentre) {
  // A quarter turn about (1, 0): the point (2, 0) has offset (1, 0), which turns into (0, 1) and
  // lands on (1, 1). The tolerance is needed because pi / 2 is rounded.
  const CRot2 rot(kPi / 2, 1, 0);
  ExpectNear(rot * CVector2(2, 0), CVector2(1, 1), 1e-15);
  ExpectNear(rot * CVector2(1, 0), CVector2(1, 0), 1e-15);
  ExpectNear(Apply(rot, CVector3(2, 0, 3)), CVector3(1, 1, 3), 1e-15);
  EXPECT_NEAR(rot.GetDet(), 1.0, 1e-15);

  // Distances to the centre are kept at every scale.
  for (const double scale : {1.0, 1e8, 1e-8}) {
    SCOPED_TRACE(scale);
    const CVector2 centre(0.3 * scale, -2 * scale);
    const CRot2 r(2.1, centre);
    const CVector2 p(1.7 * scale, 0.4 * scale);
    // The tolerance grows with the scale, since rounding errors are proportional to the
    // coordinates; a fixed 1e-15 would be too strict at 1e8 and would prove nothing at 1e-8.
    EXPECT_NEAR((r * p - centre).Norm(), (p - centre).Norm(), 1e-15 * scale);
    ExpectNear(r * centre, centre, 1e-15 * scale);
  }
}

TEST(CTransformTest, ScaleAboutACentreAlsoScalesW) {
  EXPECT_EQ(CScale2(2, 0, 0) * CVector3(1, 2, 3), CVector3(2, 4, 6));
  EXPECT_EQ(CScale2(2, 1, 1) * CVector2(1, 1), CVector2(1, 1));
  // The offset from the centre is doubled: (2, 3) - (1, 1) = (1, 2) becomes (2, 4), and adding the
  // centre gives (3, 5).
  EXPECT_EQ(CScale2(2, CVector2(1, 1)) * CVector2(2, 3), CVector2(3, 5));
  // The determinant ignores the z scale.
  EXPECT_EQ(CScale2(3, 0, 0).GetDet(), 9);
  EXPECT_EQ(CScale2(3, 0, 0).GetDet2D(), 9);
}

TEST(CTransformTest, CompositionAppliesTheRightOperandFirst) {
  const CTransform2 a(CVector2(1, 0));
  const CRot2 b(kPi / 2, 0, 0);
  // Rotating first takes (1, 0) to (0, 1), then the shift gives (1, 1). In the other order the
  // shift gives (2, 0) and the turn (0, 2), so swapped operands cannot pass both checks.
  ExpectNear((a * b) * CVector2(1, 0), CVector2(1, 1), 1e-15);
  ExpectNear((b * a) * CVector2(1, 0), CVector2(0, 2), 1e-15);

  // (A * B) * p == A * (B * p) for every kind, and the z scales multiply.
  const std::vector<CTransform2> transforms = {CRot2(0.7, 1, -2), CScale2(-1.5, 0.5, 0.5), CTransl2(3, -4),
                                               CTransform2(CMatrix3(1, 2, 3, -1, 0.5, 4, 0, 0, 1))};
  const std::vector<CVector3> points = {CVector3(0, 0, 0), CVector3(1, -2, 3), CVector3(-7, 0.25, -1)};
  // Runs all 16 ordered pairs, each transform with itself included, because composition depends on
  // the order.
  for (unsigned i = 0; i < transforms.size(); ++i) {
    for (unsigned j = 0; j < transforms.size(); ++j) {
      SCOPED_TRACE(testing::Message() << i << " after " << j);
      const CTransform2 composed = transforms[i] * transforms[j];
      EXPECT_EQ(composed.GetZScale(), transforms[i].GetZScale() * transforms[j].GetZScale());
      for (const CVector3& p : points) ExpectNear(composed * p, transforms[i] * (transforms[j] * p), 1e-13);
    }
  }
}

TEST(CTransformTest, AssignmentCopiesEveryMember) {
  CTransform2 t;
  t = CScale2(2, 1, 1);
  // Doubling about (1, 1) takes the origin to (-1, -1), and w goes from 1 to 2, so matrix,
  // translation and z scale must all have been copied.
  EXPECT_EQ(t * CVector3(0, 0, 1), CVector3(-1, -1, 2));
  // Assignment through a reference to the base class.
  CRot2 rot(0.5, 0, 0);
  CTransform2& asBase = rot;
  asBase = CTransl2(1, 1);
  EXPECT_EQ(rot * CVector2(0, 0), CVector2(1, 1));
  // The setters return references, and together these three lines replace the whole state. Without
  // the last one the z scale would still be 2 and the point's third coordinate would come out as
  // 2.
  t.SetTranslation() = CVector2(5, 5);
  t.SetMatrix() = CMatrix2(1, 0, 0, 1);
  t.SetZScale() = 1;
  EXPECT_EQ(t * CVector3(1, 1, 1), CVector3(6, 6, 1));
}

TEST(CTransformTest, HomogeneousMatrixRoundTrip) {
  // The linear part comes from the upper-left block and the translation from the top of the last
  // column. The bottom row 7, 8, 9 is dropped, and the z scale is 1, not 9.
  const CTransform2 fromMatrix(CMatrix3(1, 0, 5, 0, 1, 6, 7, 8, 9));
  EXPECT_TRUE(fromMatrix.GetMatrix().IsIdentity());
  EXPECT_EQ(fromMatrix.GetTranslation(), CVector2(5, 6));
  EXPECT_EQ(fromMatrix.GetZScale(), 1);

  const CMatrix3 scaled = CScale2(2, 0, 0);
  // The corner entry is 1 although this transform has a z scale of 2: the homogeneous form does
  // not carry the z scale, so a round trip loses it.
  EXPECT_EQ(scaled, CMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 1));

  // The homogeneous matrix acts on (x, y, 1) as the transform on (x, y).
  const CRot2 rot(0.9, -1, 2);
  const CMatrix3 h = rot;
  const CVector2 p(3, -0.5);
  const CVector3 hp = h * CVector3(p.x, p.y, 1);
  ExpectNear(hp.GetXY(), rot * p, 1e-15);
  EXPECT_EQ(hp.z, 1);
  const CTransform2 back(h);
  // Exact equality holds because the conversion copies matrix and translation entries without
  // further arithmetic.
  EXPECT_EQ(back * p, rot * p);
  // Composition matches the product of homogeneous matrices.
  const CTransform2 other = CScale2(0.5, 3, 3);
  for (unsigned i = 0; i < 9; ++i)
    EXPECT_NEAR(static_cast<CMatrix3>(rot * other)[i], (h * static_cast<CMatrix3>(other))[i], 1e-15);
}

TEST(CTransformTest, OpenGLMatrices) {
  double out[16];
  CTransform2().GetglMatrixd(out);
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, hence the test on i % 5.
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(out[i], (i % 5 == 0) ? 1.0 : 0.0) << i;

  CTransl2(3, 4).GetglMatrixd(out);
  // In column-major order the fourth column starts at index 12, so x and y shifts sit at 12 and
  // 13, and the z shift at 14 stays 0.
  EXPECT_EQ(out[12], 3);
  EXPECT_EQ(out[13], 4);
  EXPECT_EQ(out[14], 0);

  // Column-major and row-major forms are transposes, and both act like the
  // transform on (x, y, z, 1) with z left alone.
  const CTransform2 t = CRot2(0.4, 1, 2) * CScale2(3, 0, 0);
  double columnMajor[16], rowMajor[16];
  t.GetglMatrixd(columnMajor);
  t.GetglTransposeMatrixd(rowMajor);
  // Element (r, c) is at 4 * c + r in one array and 4 * r + c in the other; the x shift, r = 0 and
  // c = 3, is at 12 and at 3.
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(columnMajor[4 * c + r], rowMajor[4 * r + c]);
  const CVector3 p(1.5, -2, 7);
  // Must start at zero, because the loop below adds up the products of each row.
  double image[4] = {0, 0, 0, 0};
  const double homogeneous[4] = {p.x, p.y, p.z, 1};
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) image[r] += rowMajor[4 * r + c] * homogeneous[c];
  // The expected z is p.z, that is 7, and not (t * p).z, which the z scale of 3 would make 21.
  ExpectNear(CVector3(image[0], image[1], image[2]), CVector3((t * p).x, (t * p).y, p.z), 1e-14);
  EXPECT_EQ(image[3], 1);
  EXPECT_EQ(rowMajor[10], 1);  // the z scale (3) is not represented
}

// --- 3D transforms and box transforms

CMatrix3 Rotation(double ax, double ay, double az) {
  // Euler fills the matrix from the three angles, giving the tests rotations with few zero
  // entries.
  CMatrix3 r;
  r.Euler(ax, ay, az);
  return r;
}

TEST(CTransform3Test, DefaultMapsEverythingToTheOrigin) {
  // A default 3D transform is all zeros, unlike the 2D one, which starts as the identity. Code
  // that needs an identity must set the matrix itself.
  const CTransform3 zero;
  EXPECT_EQ(zero * CVector3(1, -2, 3), CVector3());
  EXPECT_EQ(Apply(zero, CVector2(4, 5)), CVector2());
  EXPECT_EQ(zero.GetDet(), 0);
  EXPECT_EQ(zero.GetDet2D(), 0);
}

TEST(CTransform3Test, ConstructorScalesRotatesAboutACentreThenShifts) {
  // One constructor call per row: rotation r, scales s, centre c and shift t, in the order the
  // constructor takes them.
  struct Case {
    const char* name;
    CMatrix3 r;
    CVector3 s, c, t;
  };
  CMatrix3 identity;
  identity.Identity();
  const Case cases[] = {
      {"similarity of the fits", Rotation(kPi / 4, kPi / 2, 0), {2, 2, 2}, {0, 0, 0}, {100, -100, 50}},
      {"pure translation", identity, {1, 1, 1}, {7, -3, 2}, {1, 2, 3}},
      {"anisotropic about a centre", Rotation(0.3, -1.1, 2.0), {2, 0.5, -1}, {1, 2, 3}, {-4, 0, 0.5}},
  };
  const std::vector<CVector3> points = {{0, 0, 0}, {1, -2, 3}, {-7, 0.25, -1}, {1e3, 2e3, -5e2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTransform3 t(c.r, c.s, c.c, c.t);
    for (const CVector3& p : points) {
      const CVector3 d = p - c.c;
      // The definition written out step by step: offset from the centre, scale each axis, rotate,
      // add the centre back, then shift. Scaling after the rotation would differ whenever the
      // scales are unequal, as in the third case.
      const CVector3 expected = c.r * CVector3(c.s.x * d.x, c.s.y * d.y, c.s.z * d.z) + c.c + c.t;
      // The tolerance grows with the point's size: (1000, 2000, -500) has a norm of about 2291,
      // which allows about 2.3e-9.
      ExpectNear(t * p, expected, 1e-12 * (1 + p.Norm()));
      ExpectNear(Apply(t, p), expected, 1e-12 * (1 + p.Norm()));
    }
    // The centre only moves by t.
    ExpectNear(t * c.c, c.c + c.t, 1e-12);
    // Centre and shift do not affect the determinant. The third case has the scales 2, 0.5 and -1,
    // so its product is -1 and the sign of the mirroring must be kept.
    EXPECT_NEAR(t.GetDet(), c.r.Det() * c.s.x * c.s.y * c.s.z, 1e-12);
  }
  // With R = identity and unit scales the centre does not matter.
  const CTransform3 move(identity, {1, 1, 1}, {5, 5, 5}, {1, 2, 3});
  // The centre cancels: 0 - 5 + 5 + 1 = 1 in x.
  EXPECT_EQ(move * CVector3(0, 0, 0), CVector3(1, 2, 3));
  EXPECT_EQ(move.GetMatrix(), identity);
}

TEST(CTransform3Test, PlanePointsDeterminantsAndMembers) {
  CTransform3 t;
  // The third row and column hold large values so that any use of them for plane points shows. For
  // (1, 1), x is 2 + 1 + 1 = 4 and y is 0 + 3 - 1 = 2.
  t.SetMatrix() = CMatrix3(2, 1, 5, 0, 3, 7, 9, 9, 4);
  t.SetTranslation() = CVector3(1, -1, 8);
  // A point of the plane is taken at z = 0.
  EXPECT_EQ(t * CVector2(1, 1), CVector2(4, 2));
  EXPECT_EQ(Apply(t, CVector2(1, 1)), CVector2(4, 2));
  // Uses the upper-left 2 by 2 block alone: 2 * 3 - 1 * 0 = 6.
  EXPECT_EQ(t.GetDet2D(), 6);
  EXPECT_EQ(t.GetDet(), t.GetMatrix().Det());
  EXPECT_EQ(t.GetTranslation(), CVector3(1, -1, 8));
  const CTransform3 turn(Rotation(0.6, 0, 0), {1, 1, 1}, {}, {});
  EXPECT_NEAR(turn.GetDet(), 1.0, 1e-15);
  // This rotation keeps volumes, so its full determinant is 1, while the block for x and y has the
  // determinant cos(0.6), about 0.825.
  EXPECT_NEAR(turn.GetDet2D(), std::cos(0.6), 1e-15);
}

TEST(CTransform3Test, CompositionAndAssignment) {
  const std::vector<CTransform3> transforms = {
      CTransform3(Rotation(0.7, 0.1, -0.4), {2, 2, 2}, {1, 0, 0}, {0, 3, 0}),
      CTransform3(Rotation(0, 0, kPi / 2), {1, -1, 0.5}, {0, 0, 0}, {-2, 1, 4}),
      CBoxTransform3(CBox3D(0, 1, 0, 2, 0, 3), CBox3D(-1, 1, 5, 6, 0, 0)),
  };
  const std::vector<CVector3> points = {{0, 0, 0}, {1, -2, 3}, {-7, 0.25, -1}};
  // Every ordered pair is tried. The box transform is stored as a plain CTransform3 in the vector,
  // so composing must not need anything beyond the base members.
  for (unsigned i = 0; i < transforms.size(); ++i)
    for (unsigned j = 0; j < transforms.size(); ++j) {
      SCOPED_TRACE(testing::Message() << i << " after " << j);
      const CTransform3 composed = transforms[i] * transforms[j];
      for (const CVector3& p : points) ExpectNear(composed * p, transforms[i] * (transforms[j] * p), 1e-12);
    }
  CTransform3 copy;
  copy = transforms[0];
  EXPECT_EQ(copy.GetMatrix(), transforms[0].GetMatrix());
  EXPECT_EQ(copy.GetTranslation(), transforms[0].GetTranslation());
  // Assignment through a reference to the base class.
  CBoxTransform3 box(CBox3D(0, 1, 0, 1, 0, 1), CBox3D(0, 1, 0, 1, 0, 1));
  CTransform3& asBase = box;
  // Replaces the box mapping completely; box then acts exactly like transforms[1], because the
  // mapping is held in the base class members.
  asBase = transforms[1];
  EXPECT_EQ(box * CVector3(1, 2, 3), transforms[1] * CVector3(1, 2, 3));
}

TEST(CTransform3Test, OpenGLMatricesAndText) {
  CMatrix3 identity;
  identity.Identity();
  double out[16];
  CTransform3(identity, {1, 1, 1}, {}, {1, 2, 3}).GetglMatrixd(out);
  // Listed column by column: three unit axes, each followed by 0, then the translation 1, 2, 3 and
  // a final 1.
  const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;

  CTransform3 t;
  t.SetMatrix() = CMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9);
  t.SetTranslation() = CVector3(10, 11, 12);
  double columnMajor[16], rowMajor[16];
  t.GetglMatrixd(columnMajor);
  t.GetglTransposeMatrixd(rowMajor);
  // Row by row, the translation closes the first three rows, at indices 3, 7 and 11.
  const double rows[16] = {1, 2, 3, 10, 4, 5, 6, 11, 7, 8, 9, 12, 0, 0, 0, 1};
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(rowMajor[i], rows[i]) << i;
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(columnMajor[4 * c + r], rowMajor[4 * r + c]);

  // The text has one line per matrix row, each with a trailing space, then the translation without
  // one and without a final line break.
  EXPECT_EQ(CTransform3(identity, {1, 1, 1}, {}, {}).ToString(),
            "1.000000 0.000000 0.000000 \n0.000000 1.000000 0.000000 \n0.000000 0.000000 1.000000 \n"
            "0.000000 0.000000 0.000000");
  EXPECT_EQ(t.ToString(),
            "1.000000 2.000000 3.000000 \n4.000000 5.000000 6.000000 \n7.000000 8.000000 9.000000 \n"
            "10.000000 11.000000 12.000000");
  t.SetMatrix()(0, 0) = -0.5;
  // Fixed notation with six decimals at both extremes: 1e20 is written out in full, without an
  // exponent, and 1e-7 rounds to 0.000000.
  t.SetTranslation() = CVector3(1e20, -2.25, 1e-7);
  EXPECT_EQ(t.ToString().substr(0, 10), "-0.500000 ");
  EXPECT_EQ(t.ToString().substr(t.ToString().rfind('\n') + 1), "100000000000000000000.000000 -2.250000 0.000000");
}

TEST(CBoxTransformTest, BoxOntoBoxIn2D) {
  // A 2 by 1 box onto a 4 by 4 box: scales 2 and 4, and w by their mean.
  const CBoxTransform2 t(CBox3D(0, 2, 0, 1, 0, 0), CBox3D(10, 14, -2, 2, 0, 0));
  EXPECT_EQ(t.GetMatrix(), CMatrix2(2, 0, 0, 4));
  EXPECT_EQ(t.GetZScale(), 3);
  // The source centre (1, 0.5) meets the destination centre (12, 0); other points follow by scaled
  // offsets. For (0, 0), x is 12 - 2 * 1 = 10 and y is 0 - 4 * 0.5 = -2.
  EXPECT_EQ(t * CVector2(1, 0.5), CVector2(12, 0));
  EXPECT_EQ(t * CVector2(0, 0), CVector2(10, -2));
  EXPECT_EQ(t * CVector2(2, 1), CVector2(14, 2));
  EXPECT_EQ(Apply(t, CVector3(2, 1, 1)), CVector3(14, 2, 3));

  // A source of zero width scales x by the destination's width; centres still meet.
  const CBoxTransform2 flat(CBox3D(3, 3, 0, 1, 0, 0), CBox3D(0, 5, 0, 2, 0, 0));
  // The zero width counts as 1 in the division, so x gets 5 / 1 = 5 and y gets 2 / 1 = 2; their
  // mean 3.5 is the z scale.
  EXPECT_EQ(flat.GetMatrix(), CMatrix2(5, 0, 0, 2));
  EXPECT_EQ(flat * CVector2(3, 0.5), CVector2(2.5, 1));
  EXPECT_EQ(flat.GetZScale(), 3.5);

  // The same mapping of corners at very large and very small sizes.
  for (const double size : {1e8, 1e-8}) {
    SCOPED_TRACE(size);
    const CBox3D from(-1 * size, 3 * size, 2 * size, 2.5 * size, 0, 0);
    const CBox3D to(0.5 * size, 0.75 * size, -4 * size, 4 * size, 0, 0);
    const CBoxTransform2 scaled(from, to);
    // The size cancels out of the scales, which are 0.25 / 4 = 0.0625 and 8 / 0.5 = 16 at both
    // sizes; only the translation and the tolerance follow it.
    ExpectNear(scaled * from.GetCorner(0).GetXY(), to.GetCorner(0).GetXY(), 1e-14 * size);
    ExpectNear(scaled * from.GetCorner(2).GetXY(), to.GetCorner(2).GetXY(), 1e-14 * size);
    ExpectNear(scaled * from.GetCenter().GetXY(), to.GetCenter().GetXY(), 1e-14 * size);
  }
}

TEST(CBoxTransformTest, BoxOntoBoxIn3D) {
  const CBox3D from(0, 2, -1, 1, 4, 8);
  const CBox3D to(10, 11, 0, 6, -1, 1);
  const CBoxTransform3 t(from, to);
  // Corners with equal index must meet, which also rules out a swapped or mirrored axis.
  for (unsigned corner = 0; corner < 8; ++corner) {
    SCOPED_TRACE(corner);
    ExpectNear(t * from.GetCorner(corner), to.GetCorner(corner), 1e-14);
  }
  ExpectNear(t * from.GetCenter(), to.GetCenter(), 1e-14);
  // The extents 2, 2, 4 go to 1, 6, 2, so the scales are 0.5, 3 and 0.5 and the determinant is
  // 0.75.
  EXPECT_EQ(t.GetDet(), 0.5 * 3 * 0.5);

  // Zero extents count as 1: a flat source keeps the destination's depth as scale.
  const CBoxTransform3 flat(CBox3D(1, 3, 1, 3, 2, 2), CBox3D(0, 1, 0, 1, 0, 4));
  EXPECT_EQ(flat.GetMatrix(), CMatrix3(0.5, 0, 0, 0, 0.5, 0, 0, 0, 4));
  ExpectNear(flat * CVector3(2, 2, 2), CVector3(0.5, 0.5, 2), 1e-15);
  // One unit above the flat source's plane becomes four units in the destination: 2 + 4 * 1 = 6.
  ExpectNear(flat * CVector3(2, 2, 3), CVector3(0.5, 0.5, 6), 1e-15);

  for (const double size : {1e8, 1e-8}) {
    SCOPED_TRACE(size);
    // The three axes get different scales, 0.0625, 16 and 8, whatever the size, so mixed-up axes
    // would move the corners apart.
    const CBox3D big(-size, 3 * size, 2 * size, 2.5 * size, 0, size);
    const CBox3D other(0.5 * size, 0.75 * size, -4 * size, 4 * size, size, 9 * size);
    const CBoxTransform3 scaled(big, other);
    for (unsigned corner = 0; corner < 8; ++corner)
      ExpectNear(scaled * big.GetCorner(corner), other.GetCorner(corner), 1e-14 * size);
  }
}

}
}
