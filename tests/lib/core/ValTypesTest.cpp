/*
 * Pins how value types and property flags map to their names and back. Types run from 0 to 15 in
 * one fixed order, and a name must match exactly. A property has two numbers: PropName takes its
 * position, while NameToProp returns the single bit at that position, and the typed operators
 * combine such bits.
 */
#include "lib/core/ValTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace NJIX {
namespace {

TEST(ValTypesTest, EveryTypeNameRoundTrips) {
  const char* const expected[] = {"none",  "table",  "int",     "float",   "double", "string",
                                  "bool",  "ints",   "floats",  "doubles", "strings", "bools",
                                  "box3d", "vector3d", "matrix3d", "box2d"};
  for (std::uint32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const auto type = static_cast<VALTYPES>(i);
    EXPECT_STREQ(TypeName(type), expected[i]);
    EXPECT_EQ(NameToType(expected[i]), type);
  }
}

TEST(ValTypesTest, NameToTypeMatchesExactlyOnly) {
  // VT_EXTENDED is the answer for text that is no type name, for an empty text and for a null
  // pointer, so callers cannot tell these cases apart.
  const struct {
    const char* name;
    VALTYPES expected;
  } cases[] = {
      {"ints", VT_INTS},         {"int", VT_INT},          {"Int", VT_EXTENDED},
      {"", VT_EXTENDED},         {"CSubMeshGroup", VT_EXTENDED}, {"in", VT_EXTENDED},
      {"intss", VT_EXTENDED},    {"box3d ", VT_EXTENDED},  {"TABLE", VT_EXTENDED},
      {"double", VT_DOUBLE},     {"doubles", VT_DOUBLES},  {nullptr, VT_EXTENDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(NameToType(c.name), c.expected);
  }
}

TEST(ValTypesTest, PropNamesByPositionAndBitsByName) {
  const char* const names[] = {"noProp", "none", "addDefault", "discreet", "alwaysUpdate"};
  for (std::uint32_t position = 0; position < 5; ++position) {
    SCOPED_TRACE(position);
    EXPECT_STREQ(PropName(static_cast<VALPROPS>(position)), names[position]);
    // The flag is 1 shifted by the position: addDefault stands at position 2 and has the value 4.
    EXPECT_EQ(static_cast<std::uint32_t>(NameToProp(names[position])), 1u << position);
  }
  EXPECT_STREQ(PropName(static_cast<VALPROPS>(2)), "addDefault");
  EXPECT_EQ(NameToProp("addDefault"), VP_ADDDEFAULT);
  EXPECT_EQ(NameToProp("alwaysUpdate"), VP_ALWAYSUPDATE);
}

TEST(ValTypesTest, NameToPropGivesZeroForOtherText) {
  // Zero sets no bit, so it cannot be mistaken for noProp, whose value is 1.
  for (const char* name : {"", "None", "addDefaults", "add", "noprop", " none"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<std::uint32_t>(NameToProp(name)), 0u);
  }
  EXPECT_EQ(static_cast<std::uint32_t>(NameToProp(nullptr)), 0u);
}

TEST(ValTypesTest, OutOfRangeValuesGiveAPlaceholderNotACrash) {
  EXPECT_STREQ(TypeName(VT_EXTENDED), "unknown");
  EXPECT_STREQ(PropName(static_cast<VALPROPS>(5)), "unknown");
}

TEST(ValTypesTest, PropOperatorsStayTyped) {
  VALPROPS props = VP_NONE | VP_ADDDEFAULT;
  // none is 2 and addDefault is 4, together 6.
  EXPECT_EQ(static_cast<std::uint32_t>(props), 6u);
  EXPECT_TRUE(props & VP_ADDDEFAULT);
  EXPECT_FALSE(props & VP_DISCREET);
  props &= ~VP_NONE;
  EXPECT_EQ(props, VP_ADDDEFAULT);
  props |= VP_ALWAYSUPDATE;
  // 4 from addDefault, left after none was cleared, plus 16 from alwaysUpdate.
  EXPECT_EQ(static_cast<std::uint32_t>(props), 20u);
}

} // namespace
} // namespace NJIX
