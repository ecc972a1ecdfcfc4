/*
 * Checks the geometry a widget stores when shapes are added to it, reading the stored primitives
 * back instead of drawing them. An add call can leave a visible drawable, holding corners, pen and
 * projector, and a picking twin that holds a colour index in place of a colour. Colour alpha and
 * index decide which of the two exist, and a real index also makes the widget its owner. Circles
 * fill both position arrays, while bands, arrows and rectangles fill only the UVW one, placed by
 * the projector's matrix or by a world anchor with pixel offsets.
 */
#include "app/gl/CJIXGLWidget.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr unsigned kNoLayer = CJIXGLWidgetBase::kNoLayer;
const CColourf kRed{1, 0, 0, 1};
const CColourf kClear{1, 0, 0, 0};

// The corner k of a position array.
NJIX::CVector3 CornerOf(const CVBO<float>& positions, unsigned k)
{
  // Corners are packed as three floats each, so corner 2 starts at float 6. Callers keep k below
  // size() / 3.
  return NJIX::CVector3(positions[3 * k], positions[3 * k + 1], positions[3 * k + 2]);
}

TEST(CJIXGLWidget, LayersGivenAtConstruction)
{
  const CJIXGLWidget one(15, kNoLayer, kNoLayer, kNoLayer);
  EXPECT_EQ(one.GetLayerIDs(), std::vector<unsigned>{15});
  EXPECT_TRUE(one.GetIndexedLayerIDs().empty());
  // A kNoLayer in the middle is dropped without ending the list, and the rest keep argument order:
  // 3, 1, 9 is not sorted.
  const CJIXGLWidget some(3, kNoLayer, 1, 9);
  EXPECT_EQ(some.GetLayerIDs(), (std::vector<unsigned>{3, 1, 9}));
}

TEST(CJIXGLWidget, CircleOfFortySegments)
{
  CJIXGLWidget widget(15);
  CGLPen pen;
  pen.colour = kRed;
  pen.width = 3.0f;
  widget.AddCircle(CGLProjector(), pen, 0x42, 2.0f, 40, 15, 16);
  ASSERT_EQ(widget.GetDrawables().size(), 1u);
  ASSERT_EQ(widget.GetIndexedDrawables().size(), 1u);
  const CDispPrimSet& set = widget.GetDrawables()[0].primSet;
  EXPECT_EQ(set.GetPrimType(), CDispPrimSet::PRIM_EDGES);
  EXPECT_EQ(set.GetPrimNB(), 40u);
  // Each segment stores both its ends, with no sharing between neighbours: 40 x 2 x 3 = 240
  // floats. The size is asserted because the loop below indexes up to corner 79.
  ASSERT_EQ(set.GetXYZ().size(), 40u * 2 * 3);
  ASSERT_EQ(set.GetUVW().size(), set.GetXYZ().size());
  for (unsigned k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    const NJIX::CVector3 from = CornerOf(set.GetXYZ(), 2 * k);
    const NJIX::CVector3 to = CornerOf(set.GetXYZ(), 2 * k + 1);
    EXPECT_NEAR(std::hypot(from.x, from.y), 2.0, 1e-6);
    // Segment k runs from angle 2 pi k / 40 to 2 pi (k + 1) / 40: a closed outline.
    EXPECT_NEAR(from.x, 2.0 * std::cos(2.0 * std::numbers::pi * k / 40.0), 1e-6);
    // For k = 39 the angle is a full 2 pi, so the last segment ends where segment 0 began.
    EXPECT_NEAR(to.y, 2.0 * std::sin(2.0 * std::numbers::pi * (k + 1) / 40.0), 1e-6);
    EXPECT_EQ(CornerOf(set.GetUVW(), 2 * k).x, from.x);
  }
  EXPECT_FALSE(widget.GetDrawables()[0].uvOnly);
  const CJIXGLWidget::CGLIndexedDrawable& twin = widget.GetIndexedDrawables()[0];
  // The twin repeats the pen's width and the segments, but has its own layer: 15 for the visible
  // circle, 16 for picking.
  EXPECT_EQ(twin.colourIndex, 0x42u);
  EXPECT_EQ(twin.width, 3.0f);
  EXPECT_EQ(twin.layer, 16u);
  EXPECT_EQ(twin.primSet.GetPrimNB(), 40u);
  EXPECT_TRUE(widget.IsColorIndexOwner(0x42));
}

TEST(CJIXGLWidget, CircleBandStepsAndTriangles)
{
  struct SCase {
    std::string name;
    float angle1, angle2;
    unsigned segmentsPerTurn;
    // The expected count is the segments covered by the sector plus one: a quarter turn at 20 per
    // turn gives 5 + 1 = 6, a backwards half turn at 8 gives 4 + 1 = 5. An empty sector still
    // yields one step.
    unsigned steps;
  };
  const double pi = std::numbers::pi;
  const std::vector<SCase> cases = {
      {"whole turn in 20", 0.0f, float(2 * pi), 20, 21},
      {"quarter turn in 20", 0.0f, float(pi / 2), 20, 6},
      {"backwards half turn", float(pi), 0.0f, 8, 5},
      {"empty sector", 1.0f, 1.0f, 20, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CJIXGLWidget widget(4);
    widget.AddCircleBand(CGLProjector(), NJIX::CTransform2(NJIX::CVector2(5, 6)), kRed, 7, 1.0f, 2.0f, c.angle1,
                         c.angle2, c.segmentsPerTurn, 4, 4);
    ASSERT_EQ(widget.GetDrawables().size(), 1u);
    const CJIXGLWidget::CGLDrawable& band = widget.GetDrawables()[0];
    EXPECT_EQ(band.primSet.GetPrimType(), CDispPrimSet::PRIM_TRIANGLES);
    // A step is two triangles of 9 floats each, so 6 steps make 12 triangles and 108 floats.
    EXPECT_EQ(band.primSet.GetPrimNB(), 2 * c.steps);
    EXPECT_EQ(band.primSet.GetUVW().size(), 2 * c.steps * 9);
    EXPECT_TRUE(band.primSet.GetXYZ().empty());
    EXPECT_TRUE(band.uvOnly);
    EXPECT_TRUE(widget.GetIndexedDrawables().at(0).uvOnly);
    // The transform's matrix replaced the projector's: translation in the last column.
    EXPECT_EQ(band.projector.matrix[12], 5.0);
    EXPECT_EQ(band.projector.matrix[13], 6.0);
    // Every corner on one of the two radii; the last step ends at angle2 on the outer radius.
    const CVBO<float>& uvw = band.primSet.GetUVW();
    for (unsigned k = 0; k < uvw.size() / 3; ++k) {
      // The corners stay centred on the origin, because the (5, 6) shift lives in the matrix
      // alone; the radius can therefore be measured without subtracting it.
      const double r = std::hypot(uvw[3 * k], uvw[3 * k + 1]);
      EXPECT_TRUE(std::fabs(r - 1.0) < 1e-5 || std::fabs(r - 2.0) < 1e-5) << k;
    }
    // The last step's six corners start at 6 * steps - 6, so this is its third one: corner 32 of
    // 36 when there are 6 steps.
    const NJIX::CVector3 end = CornerOf(uvw, 6 * c.steps - 4);
    EXPECT_NEAR(end.x, 2.0 * std::cos(c.angle2), 1e-5);
    EXPECT_NEAR(end.y, 2.0 * std::sin(c.angle2), 1e-5);
  }
}

TEST(CJIXGLWidget, ArrowAndRectangleFollowAWorldPointInPixels)
{
  CJIXGLWidget widget(2);
  widget.AddArrow(NJIX::CVector3(1, 2, 3), NJIX::CTransform2(), kRed, 9, 2.0, 5.0, 2, 3);
  widget.AddRectangle(NJIX::CVector3(4, 5, 6), NJIX::CTransform2(), kRed, 10, NJIX::CBox2D(-1, 1, -2, 2), 2, 3);
  ASSERT_EQ(widget.GetDrawables().size(), 2u);
  const CJIXGLWidget::CGLDrawable& arrow = widget.GetDrawables()[0];
  // The sizes 2 and 5 become a triangle with its base from (0, -2) to (0, 2) and its tip at (5,
  // 0), relative to the anchor.
  EXPECT_EQ(std::vector<float>(arrow.primSet.GetUVW().begin(), arrow.primSet.GetUVW().end()),
            (std::vector<float>{0, -2, 0, 5, 0, 0, 0, 2, 0}));
  EXPECT_EQ(arrow.primSet.GetPrimNB(), 1u);
  const CJIXGLWidget::CGLDrawable& rectangle = widget.GetDrawables()[1];
  EXPECT_EQ(rectangle.primSet.GetPrimNB(), 2u);
  for (const CJIXGLWidget::CGLDrawable* d : {&arrow, &rectangle}) {
    EXPECT_TRUE(d->uvOnly);
    EXPECT_TRUE(d->projector.screenSpace);
    // Asserted, not just expected, because the anchor is dereferenced after the loop.
    ASSERT_TRUE(bool(d->projector.anchor));
    EXPECT_TRUE(d->projector.HasMatrix());
  }
  EXPECT_EQ(rectangle.projector.anchor->GetVector3D().y, 5.0);
  EXPECT_TRUE(widget.IsColorIndexOwner(9));
  EXPECT_TRUE(widget.IsColorIndexOwner(10));
  EXPECT_FALSE(widget.IsColorIndexOwner(11));
}

TEST(CJIXGLWidget, TransparentShapesArePickableOnlyAndNoIndexMeansNoTwin)
{
  struct SCase {
    std::string name;
    CColourf colour;
    unsigned index;
    std::size_t visible, picking;
  };
  // Both colours have full red and differ in alpha alone, so it is alpha 0 that drops the visible
  // drawable.
  const std::vector<SCase> cases = {
      {"visible and pickable", kRed, 5, 1, 1},
      {"invisible handle", kClear, 5, 0, 1},
      {"visible only", kRed, CJIXGLWidget::kNoIndex, 1, 0},
      {"neither", kClear, CJIXGLWidget::kNoIndex, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CJIXGLWidget widget(2);
    widget.AddRectangle(NJIX::CVector3(), NJIX::CTransform2(), c.colour, c.index, NJIX::CBox2D(0, 1, 0, 1), 2, 3);
    EXPECT_EQ(widget.GetDrawables().size(), c.visible);
    EXPECT_EQ(widget.GetIndexedDrawables().size(), c.picking);
    // The kNoIndex value must not be recorded as an owned index, or the widget would claim the
    // places where nothing is picked.
    EXPECT_EQ(widget.IsColorIndexOwner(c.index), c.index != CJIXGLWidget::kNoIndex);
  }
}

TEST(CJIXGLWidget, LabeledRectangleAlignments)
{
  // Without GLUT the text measures 0 pixels: the box is the margins alone, 2 x 3 by 10 + 2 x 3.
  struct SCase {
    int alignment;
    bool set;
    double xmin, xmax, ymin, ymax;
  };
  // The alignment picks which box corner sits on the offset (10, 20): 0 extends right and up, 1
  // left and up, 2 left and down, 3 right and down. For 2, x runs from 10 - 6 = 4 to 10 and y from
  // 20 - 16 = 4 to 20.
  const std::vector<SCase> cases = {
      {0, true, 10, 16, 20, 36}, {1, true, 4, 10, 20, 36}, {2, true, 4, 10, 4, 20},
      {3, true, 10, 16, 4, 20},  {7, false, 0, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.alignment);
    CJIXGLWidget widget(12);
    const NJIX::CRef anchor(NJIX::CVector3(1, 1, 1));
    const int width = widget.AddLabeledRectangle("", kRed, kRed, CJIXGLWidget::kNoIndex,
                                                 NJIX::CVector3(10, 20, 0.5), anchor, 3.0, c.alignment, 12, 13);
    // The returned width is the two margins, 2 x 3, and it is the same for the unknown alignment
    // 7.
    EXPECT_EQ(width, 6);
    ASSERT_EQ(widget.GetDrawables().size(), 2u);
    // The picking twin is there even without an index.
    ASSERT_EQ(widget.GetIndexedDrawables().size(), 1u);
    // The box is added before its text, so index 0 is the box and index 1 the label.
    const CDispPrimSet& box = widget.GetDrawables()[0].primSet;
    const CDispPrimSet& text = widget.GetDrawables()[1].primSet;
    EXPECT_TRUE(widget.GetDrawables()[1].pen.labelsOnly);
    EXPECT_EQ(text.GetLabelSets().at(0).size(), 1u);
    EXPECT_EQ(widget.GetDrawables()[0].projector.anchor->GetVector3D().x, 1.0);
    if (!c.set) {
      EXPECT_EQ(box.GetPrimNB(), 0u);
      // An unknown alignment keeps both drawables but leaves the box without triangles, so there
      // are no corners to read below.
      continue;
    }
    ASSERT_EQ(box.GetPrimNB(), 2u);
    const CVBO<float>& uvw = box.GetUVW();
    EXPECT_EQ(uvw[0], c.xmin); // corner 0
    EXPECT_EQ(uvw[1], c.ymin);
    EXPECT_EQ(uvw[6], c.xmax); // corner 2
    EXPECT_EQ(uvw[7], c.ymax);
    // The label sits inside the box by the margin, one pixel up, at the offset's depth.
    EXPECT_EQ(text.GetUVW()[0], c.xmin + 3.0);
    // Margin 3 plus the one pixel makes 4: with alignment 0 the label starts at (13, 24).
    EXPECT_EQ(text.GetUVW()[1], c.ymin + 4.0);
    EXPECT_EQ(text.GetUVW()[2], 0.5f);
  }
}

}
