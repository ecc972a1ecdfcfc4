#include "app/panels/CFeatureSlicedAreaVisualizer.h"

#include "lib/pack/CSlicedArea.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

using NJIX::NFinalPack::CSlicedArea;

NJIX::CRef Output(const std::string& name, NJIX::CRef value)
{
  NJIX::CRef data(NJIX::VT_TABLE);
  data->Add("LibOutputName", NJIX::CRef(name));
  data->Add("LibOutput", std::move(value));
  return data;
}

// A hand-made area: box (1, 2)-(4, 5), slices of width 1; slice 0 holds two intervals, slice 1
// none, slice 2 one.
NJIX::CRef HandMadeArea()
{
  auto* area = new CSlicedArea(NJIX::CVector2(1.0, 2.0), 1.0);
  area->box = NJIX::CBox2D(1.0, 4.0, 2.0, 5.0);
  area->slices.resize(3);
  area->slices[0].Add(2.0, 2.5);
  area->slices[0].Add(3.0, 4.0);
  area->slices[2].Add(2.0, CSlicedArea::kTop);
  return NJIX::CRef(area);
}

NJIX::CVector3 Corner(const CDispPrimSet& set, unsigned k)
{
  const auto& uvw = set.GetUVW();
  return NJIX::CVector3(uvw[3 * k], uvw[3 * k + 1], uvw[3 * k + 2]);
}

}

TEST(CFeatureSlicedAreaVisualizerTest, RebuildsFromAWatchedAreaOnly)
{
  CFeatureSlicedAreaVisualizer view("Canvas");
  // Nothing, another name, or something that is no area: the sets stay empty.
  view.UpdateFromData(NJIX::CRef());
  view.UpdateFromData(Output("Mesh", HandMadeArea()));
  view.UpdateFromData(Output("Canvas", NJIX::CRef(std::string("Delete"))));
  EXPECT_EQ(view.GetOutline().GetPrimNB(), 0u);
  EXPECT_EQ(view.GetSegments().GetPrimNB(), 0u);

  view.UpdateFromData(Output("Canvas", HandMadeArea()));
  // Three intervals: three segments on the slices' centre lines, six end points; the empty slice
  // shows nothing.
  const CDispPrimSet& segments = view.GetSegments();
  ASSERT_EQ(segments.GetPrimNB(), 3u);
  EXPECT_EQ(view.GetEndPoints().GetPrimNB(), 6u);
  EXPECT_EQ(segments.GetPrimType(), CDispPrimSet::PRIM_EDGES);
  EXPECT_EQ(view.GetEndPoints().GetPrimType(), CDispPrimSet::PRIM_VERTICES);
  const NJIX::CVector3 expected[] = {{1.5, 2.0, 0}, {1.5, 2.5, 0}, {1.5, 3.0, 0}, {1.5, 4.0, 0}, {3.5, 2.0, 0}};
  for (unsigned k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(Corner(segments, k).x, expected[k].x, 1e-6);
    EXPECT_NEAR(Corner(segments, k).y, expected[k].y, 1e-6);
  }
  // The free top stays a finite float, so the segment can be drawn.
  EXPECT_EQ(Corner(segments, 5).y, double(FLT_MAX));

  // The outline: the four sides of the box, corner k to corner k + 1.
  const CDispPrimSet& outline = view.GetOutline();
  ASSERT_EQ(outline.GetPrimNB(), 4u);
  EXPECT_EQ(Corner(outline, 0), NJIX::CVector3(1, 2, 0));
  EXPECT_EQ(Corner(outline, 1), NJIX::CVector3(4, 2, 0));
  EXPECT_EQ(Corner(outline, 7), NJIX::CVector3(1, 2, 0));

  // A later output under another name leaves the drawing as it was.
  view.UpdateFromData(Output("MeshDebug", HandMadeArea()));
  EXPECT_EQ(view.GetSegments().GetPrimNB(), 3u);
  // An area whose slices are all empty shows only its outline.
  auto* empty = new CSlicedArea(NJIX::CVector2(0.0, 0.0), 0.5);
  empty->box = NJIX::CBox2D(0.0, 1.0, 0.0, 1.0);
  empty->slices.resize(2);
  view.UpdateFromData(Output("Canvas", NJIX::CRef(empty)));
  EXPECT_EQ(view.GetSegments().GetPrimNB(), 0u);
  EXPECT_EQ(view.GetEndPoints().GetPrimNB(), 0u);
  EXPECT_EQ(view.GetOutline().GetPrimNB(), 4u);
  // It draws in the UV view only.
  EXPECT_FALSE(view.DrawGL(nullptr));
}
