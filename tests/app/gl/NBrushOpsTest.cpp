// The brush strokes' parameters and the size wheels as plain logic.
#include "app/gl/NBrushOps.h"

#include "app/base/CAppPrefs.h"
#include "app/base/CAppVars.h"
#include "app/base/CEditMode.h"
#include "lib/core/CTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Names come back in the table's own order, so the comparisons below check the sequence of the
// touches as well as their names.
std::vector<std::string> Keys(const NJIX::CVal& table)
{
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < table.GetTable().Size(); ++k)
    keys.push_back(table.GetTable().GetAt(k)->GetName());
  return keys;
}

}

TEST(NBrushOpsTest, RadiiAreFractionsOfHalfTheWidth)
{
  // Half of 800 pixels is 400, and a radius of 0.25 takes a quarter of that: 100 pixels.
  EXPECT_EQ(NBrushOps::MaxSizePixelBrush(800), 400.0);
  EXPECT_EQ(NBrushOps::ScreenRadius(0.25, 800), 100.0);
}

TEST(NBrushOpsTest, StrokeRecordsNumberTheirTouches)
{
  const NJIX::CBrush brush(0.25, 1.0, NJIX::CRef(2.0));
  NJIX::CVal paint(NJIX::VT_TABLE), deform(NJIX::VT_TABLE);
  // Filling both records in turn shows that each keeps its own numbering from 0, whatever the
  // other holds. The prefix goes before the number, and an empty one leaves the bare number as the
  // key.
  for (int i = 0; i < 3; ++i) {
    NBrushOps::AddTouch(paint, brush, "brush");
    NBrushOps::AddTouch(deform, brush, "");
  }
  EXPECT_EQ(Keys(paint), (std::vector<std::string>{"brush0", "brush1", "brush2"}));
  EXPECT_EQ(Keys(deform), (std::vector<std::string>{"0", "1", "2"}));
  // A single update keeps the given name as it is, with no number added.
  EXPECT_EQ(Keys(NBrushOps::TouchUpdate(brush, "Brush")), std::vector<std::string>{"Brush"});
}

TEST(NBrushOpsTest, PaintParametersCarryTheViewAndTheStroke)
{
  CAppVars vars;
  vars.Init();
  const NJIX::CBrush brush = NBrushOps::CopyBrush(vars, "Brushes.Density");
  EXPECT_EQ(brush.GetDouble("Value"), 2.0);
  for (const bool is3D : {false, true}) {
    SCOPED_TRACE(is3D);
    // The initialiser is positional, so its order must follow the fields of SPaintContext. The
    // working set differs between the passes so that the last check can tell whether the context's
    // own value reached the end parameters.
    const NBrushOps::SPaintContext context{is3D ? "Visible3D" : "Visible", "Density", is3D, false, true};
    const NJIX::CTaskPaintParams start = NBrushOps::PaintStartParams(context, brush);
    EXPECT_EQ(start.GetInt("PaintMode"), 1);
    EXPECT_EQ(start.GetString("MapName"), "Density");
    EXPECT_EQ(start.GetBool("Use3D"), is3D);
    EXPECT_FALSE(start.GetBool("UseRayCast"));
    // The start wraps the brush itself as one touch under "Brush0" with a capital B, whereas the
    // end passes on the keys of the record, here in lower case.
    EXPECT_EQ(Keys(start.Get("BrushStroke")), std::vector<std::string>{"Brush0"});
    NJIX::CVal record(NJIX::VT_TABLE);
    NBrushOps::AddTouch(record, brush, "brush");
    const NJIX::CTaskPaintParams end = NBrushOps::PaintEndParams(context, record);
    EXPECT_EQ(Keys(end.Get("BrushStroke")), std::vector<std::string>{"brush0"});
    EXPECT_EQ(end.GetString("WorkingSet"), context.workingSet);
  }
}

// "AngleDistanceMix" is declared a double: the brush's parameters hold a double, not the integer 1.
TEST(NBrushOpsTest, UnfoldAndOptimiseBrushesTakeThePinSwitchOutOfTheBrush)
{
  CAppVars vars;
  vars.Init();
  NJIX::CBrush optimise = NBrushOps::CopyBrush(vars, "Brushes.Optimize");
  // The switch has to be present beforehand, or its absence after the call would prove nothing.
  ASSERT_TRUE(optimise.Exists("__PinMapEnabled"));
  // The call changes its argument: it reads "__PinMapEnabled", turns it into a "PinMapName" entry
  // and removes it from the brush. That is why the brush is a private, non-const copy; a second
  // call on the same copy would no longer find the switch.
  const NJIX::CTaskOptimizeParams params = NBrushOps::OptimizeBrushParams(optimise, NJIX::PRIMTYPE_EDGE, true);
  EXPECT_FALSE(optimise.Exists("__PinMapEnabled"));
  EXPECT_EQ(params.GetString("PinMapName"), "Pin");
  EXPECT_EQ(params.Get("AngleDistanceMix").GetType(), NJIX::VT_DOUBLE);
  EXPECT_EQ(params.GetDouble("AngleDistanceMix"), 1.0);
  EXPECT_EQ(params.GetDouble("Mix"), 0.5);
  EXPECT_TRUE(params.GetBool("ProcessUsingBrushes"));
  EXPECT_EQ(params.GetInt("Iterations"), 1);

  NJIX::CBrush unfold = NBrushOps::CopyBrush(vars, "Brushes.Unfold");
  // With the switch set to false no pin map is named, yet the switch is still taken out of the
  // brush.
  unfold.Add("__PinMapEnabled", NJIX::CRef(false));
  const NJIX::CTaskUnfoldParams unfolding = NBrushOps::UnfoldBrushParams(unfold, NJIX::PRIMTYPE_TRI);
  EXPECT_FALSE(unfolding.Exists("PinMapName"));
  EXPECT_FALSE(unfold.Exists("__PinMapEnabled"));
  EXPECT_EQ(unfolding.GetString("PrimType"), "Triangle");
}

TEST(NBrushOpsTest, DeformBrushesByToolMode)
{
  CAppVars vars;
  vars.Init();
  // A radius other than the default 1.0 expected below shows that the pinch brush is read from the
  // variables.
  vars.SetDouble("Brushes.Pinch.Radius") = 0.125;
  EXPECT_EQ(NBrushOps::DeformBrush(CEditMode::TOOL_PINCH, vars).GetRadius(), 0.125);
  // Any other tool: the library's default brush.
  EXPECT_EQ(NBrushOps::DeformBrush(CEditMode::TOOL_SELECT, vars).GetRadius(), 1.0);
  // Spread enlarges by a tenth, pinch shrinks by a tenth, and drag keeps the size with a neutral
  // factor of 1.
  EXPECT_EQ(NBrushOps::DeformBrushScale(CEditMode::TOOL_SPREAD), 1.1);
  EXPECT_EQ(NBrushOps::DeformBrushScale(CEditMode::TOOL_PINCH), 0.9);
  EXPECT_EQ(NBrushOps::DeformBrushScale(CEditMode::TOOL_DRAG), 1.0);

  CAppPrefs prefs;
  const NBrushOps::SDeformBrushContext context{true, "Edge", "Visible", &prefs};
  const NJIX::CBrush drag = NBrushOps::DeformBrush(CEditMode::TOOL_DRAG, vars);
  NJIX::CVal record(NJIX::VT_TABLE);
  // The flag separates the start (true) from the end (false). No touch has been recorded yet, so
  // the stroke must be present but empty; the same record is then filled and passed to the end.
  const NJIX::CTaskDeformParams start = NBrushOps::DeformBrushParams(CEditMode(), context, drag, true, record);
  EXPECT_TRUE(start.GetBool("UseSelectionMask"));
  EXPECT_EQ(start.GetString("PinMapName"), "Pin");
  EXPECT_TRUE(Keys(start.Get("BrushStroke")).empty());
  for (int i = 0; i < 3; ++i)
    NBrushOps::AddTouch(record, drag, "");
  const NJIX::CTaskDeformParams end = NBrushOps::DeformBrushParams(CEditMode(), context, drag, false, record);
  EXPECT_EQ(Keys(end.Get("BrushStroke")), (std::vector<std::string>{"0", "1", "2"}));
}

// The wheel sizes a brush only in the tools that have one; the wand's angles never go negative.
TEST(NBrushOpsTest, SizeWheelsActOnlyWhereABrushApplies)
{
  // These tools yield no entry at all rather than an empty path, so a caller must test the
  // optional before using it.
  for (const int tool : {0, 2, 3, 4, 13})
    EXPECT_EQ(NBrushOps::BrushSizeEntry(tool), std::nullopt) << tool;
  EXPECT_EQ(NBrushOps::BrushSizeEntry(CEditMode::TOOL_SELECT), "Vars.Proportional.FallOffDistance");
  EXPECT_EQ(NBrushOps::BrushSizeEntry(CEditMode::TOOL_DENSITY), "Vars.Brushes.Density.Radius");
  EXPECT_EQ(NBrushOps::BrushSizeEntry(CEditMode::TOOL_DRAG), "Vars.Brushes.Drag.Radius");
  CAppVars vars;
  vars.Init();
  // The loop counts through the tool values from density to drag, so each value in between must
  // have a brush entry too. The entries start with "Vars.", while CAppVars looks up paths without
  // that prefix; substr(5) drops those five characters.
  for (int tool = CEditMode::TOOL_DENSITY; tool <= CEditMode::TOOL_DRAG; ++tool)
    EXPECT_TRUE(vars.Exists(NBrushOps::BrushSizeEntry(tool)->substr(5))) << tool;
  // A turn of 120 changes the size by a fifth of its current value. The two directions are not
  // inverses: up then down gives 1.2 x 0.8 = 0.96 of the starting size.
  EXPECT_EQ(NBrushOps::BrushWheelFactor(120), 1.2);
  EXPECT_EQ(NBrushOps::BrushWheelFactor(-120), 0.8);
  // Angles move by addition, not by a factor: 120 adds one degree. From 0.5 a step down would give
  // -0.5, which is held at 0, and an angle already at 0 stays there.
  EXPECT_EQ(NBrushOps::MagicWandAngleStep(20.0, 120), 21.0);
  EXPECT_EQ(NBrushOps::MagicWandAngleStep(0.5, -120), 0.0);
  EXPECT_EQ(NBrushOps::MagicWandAngleStep(0.0, -120), 0.0);
}
