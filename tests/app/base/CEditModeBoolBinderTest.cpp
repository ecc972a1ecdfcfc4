/*
 * Checks a boolean value that answers whether the application's current edit mode fits a set of
 * bit masks, one for each edit-mode key it tests. In a mask, bit n admits mode n, and the answer
 * is true only if every tested key is admitted. The tests write modes into the edit mode shared
 * through CAppData and read the binder again after each write.
 */
#include "app/base/CEditModeBoolBinder.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The binder's value for each value 0..count-1 of one edit-mode key.
std::vector<bool> Sweep(const CEditModeBoolBinder& binder, const char* key, int count)
{
  // Writes to the shared edit mode and leaves the key at count - 1. Later sweeps are not
  // disturbed, because a binder ignores the keys whose masks are open.
  std::vector<bool> values;
  for (int mode = 0; mode < count; ++mode) {
    CAppData::SetEditMode().SetInt(key) = mode;
    values.push_back(binder.GetBool());
  }
  return values;
}

}

TEST(CEditModeBoolBinderTest, MasksAdmitTheirModes)
{
  CAppData data;
  using E = CEditMode::ELEMENTMODES;
  // As a constructor argument, -1 stands for no element. Beside real elements it adds nothing to
  // the mask, and when given alone it leaves the element mode untested.
  const E none = static_cast<E>(-1);
  const struct {
    const char* name;
    CEditModeBoolBinder binder;
    const char* key;
    int count;
    std::vector<bool> expected;
  } cases[] = {
      {"edges and polygons", CEditModeBoolBinder(CEditMode::ELEMENT_EDGE, CEditMode::ELEMENT_POLYGON, none),
       "ElementMode", 4, {false, true, true, false}},
      {"islands alone", CEditModeBoolBinder(CEditMode::ELEMENT_ISLAND), "ElementMode", 4, {false, false, false, true}},
      {"every mask open", CEditModeBoolBinder(none, none, none), "ElementMode", 4, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sweep(c.binder, c.key, c.count), c.expected);
    // The copy must take over the masks, since only the inversion is set afterwards.
    CEditModeBoolBinder inverted(c.binder);
    inverted.invert = true;
    std::vector<bool> negated;
    for (const bool value : c.expected)
      negated.push_back(!value);
    EXPECT_EQ(Sweep(inverted, c.key, c.count), negated);
  }
}

TEST(CEditModeBoolBinderTest, MasksOverTheOtherKeys)
{
  CAppData data;
  // Starts from an open element mask and sets the one mask named by the member pointer, so the
  // answer depends on a single key. Mask 5 is binary 101 and admits modes 0 and 2; 6 is 110 and
  // admits 1 and 2; 0x1FE0 has bits 5 to 12 set.
  const auto binder = [](int CEditModeBoolBinder::*mask, int value) {
    CEditModeBoolBinder made(static_cast<CEditMode::ELEMENTMODES>(-1));
    made.*mask = value;
    return made;
  };
  const struct {
    const char* name;
    CEditModeBoolBinder binder;
    const char* key;
    int count;
    std::vector<bool> expected;
  } cases[] = {
      // The transform panel's U and V axis toggles.
      {"U axis", binder(&CEditModeBoolBinder::axisMask, 5), "AxisEnableMode", 4, {true, false, true, false}},
      {"V axis", binder(&CEditModeBoolBinder::axisMask, 6), "AxisEnableMode", 4, {false, true, true, false}},
      {"brushes", binder(&CEditModeBoolBinder::toolMask, 0x1FE0), "ToolMode", 14,
       {false, false, false, false, false, true, true, true, true, true, true, true, true, false}},
      {"user centre", binder(&CEditModeBoolBinder::centerMask, 8), "CenterMode", 4, {false, false, false, true}},
      {"world axes", binder(&CEditModeBoolBinder::boundingBoxMask, 2), "BoundingBoxMode", 2, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sweep(c.binder, c.key, c.count), c.expected);
  }
}

TEST(CEditModeBoolBinderTest, EveryTestedKeyMustAdmit)
{
  CAppData data;
  CEditModeBoolBinder binder(CEditMode::ELEMENT_POLYGON);
  binder.toolMask = 1 << CEditMode::TOOL_SELECT;
  CAppData::SetEditMode().SetInt("ElementMode") = CEditMode::ELEMENT_POLYGON;
  EXPECT_TRUE(binder.GetBool());
  CAppData::SetEditMode().SetInt("ToolMode") = CEditMode::TOOL_TRANSLATE;
  // The element mode still fits, so the tool alone turns the answer to false.
  EXPECT_FALSE(binder.GetBool());
  // Modes wrap modulo 32 rather than shifting out of range.
  binder.toolMask = 1 << 2;
  // 34 - 32 and -30 + 32 both give 2, the one bit that is set.
  CAppData::SetEditMode().SetInt("ToolMode") = 34;
  EXPECT_TRUE(binder.GetBool());
  CAppData::SetEditMode().SetInt("ToolMode") = -30;
  EXPECT_TRUE(binder.GetBool());
}

TEST(CEditModeBoolBinderTest, ErrorsNameWhatIsWrong)
{
  CAppData data;
  CEditModeBoolBinder binder(CEditMode::ELEMENT_EDGE);
  CAppData::GetVars().Add("EditMode.ElementMode", NJIX::CRef("edge"));
  try {
    binder.GetBool();
    ADD_FAILURE() << "no error";
  } catch (const NJIX::CExBadType& error) {
    // The name is relative to the edit mode, without the "EditMode." prefix used to store the
    // value.
    EXPECT_EQ(error.GetName(), "ElementMode");
  }
  // An untested key of another type is not read.
  CEditModeBoolBinder axis(static_cast<CEditMode::ELEMENTMODES>(-1));
  axis.axisMask = 5;
  // The element mode still holds text here. The axis mode has its default 2, and bit 2 is set in
  // 5.
  EXPECT_TRUE(axis.GetBool());

  // A binder that was given a value of another type cannot store its answer.
  CAppData::GetVars().Add("EditMode.ElementMode", NJIX::CRef(1));
  CEditModeBoolBinder retyped(CEditMode::ELEMENT_EDGE);
  retyped = NJIX::CVal(1);
  try {
    // Updates directly, so the error cannot come from a getter that finds an int.
    retyped.Update();
    ADD_FAILURE() << "no error";
  } catch (const NJIX::CExBadType& error) {
    EXPECT_EQ(error.GetName(), "");
    EXPECT_EQ(error.GetExpected(), NJIX::VT_BOOL);
  }
}
