// The proportional edit panel without a display: when the fall-off circle is drawn.
#include "app/panels/CFeatureProportionalEdit.h"

#include "app/base/CEditMode.h"

#include <gtest/gtest.h>

// The first three flags of a state are the 3D view, focus or mouse capture, and proportional
// editing switched on; the element mode, the tool and the held key follow. The 3D view, missing
// focus, the switch being off and island mode each hide the circle, whatever the tool or key.
TEST(CFeatureProportionalEdit, TheCircleShowsInTheFocusedUVViewWithSelectOrWhileTabIsHeld)
{
  using E = CEditMode;
  using S = CFeatureProportionalEdit::SCircleState;
  // The key code of Tab; 0 in a case means that no key is held.
  const int tab = 9;
  // The 3D view case has both the select tool and Tab, so only its first flag can hide the circle.
  const struct {
    const char* name;
    S state;
    bool shown;
  } cases[] = {
      {"select tool, points", {false, true, true, E::ELEMENT_POINT, E::TOOL_SELECT, 0}, true},
      {"select tool, polygons", {false, true, true, E::ELEMENT_POLYGON, E::TOOL_SELECT, 0}, true},
      {"proportional editing off", {false, true, false, E::ELEMENT_POINT, E::TOOL_SELECT, 0}, false},
      {"island mode", {false, true, true, E::ELEMENT_ISLAND, E::TOOL_SELECT, 0}, false},
      {"the 3D view", {true, true, true, E::ELEMENT_POINT, E::TOOL_SELECT, tab}, false},
      {"no focus, no capture", {false, false, true, E::ELEMENT_POINT, E::TOOL_SELECT, 0}, false},
      {"transform tool, no key", {false, true, true, E::ELEMENT_EDGE, E::TOOL_TRANSFORM, 0}, false},
      {"transform tool, Tab held", {false, true, true, E::ELEMENT_EDGE, E::TOOL_TRANSFORM, tab}, true},
      {"translate tool, Tab held", {false, true, true, E::ELEMENT_POINT, E::TOOL_TRANSLATE, tab}, true},
      {"rotate tool, another key", {false, true, true, E::ELEMENT_POINT, E::TOOL_ROTATE, 'D'}, false},
      {"Tab held in island mode", {false, true, true, E::ELEMENT_ISLAND, E::TOOL_SCALE, tab}, false},
      {"Tab held, off", {false, true, false, E::ELEMENT_POINT, E::TOOL_SCALE, tab}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CFeatureProportionalEdit::CircleShown(c.state), c.shown) << c.name;
}
