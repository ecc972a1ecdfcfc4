/*
 * Converts value types and properties to and from their text names by searching or indexing two
 * constant tables. The functions share no mutable state. A type's table index is its numeric
 * value, so the table order must match the enum.
 */
#include "lib/core/ValTypes.h"

#include <array>
#include <string_view>

namespace NJIX {

namespace {

constexpr std::array<std::string_view, 16> kTypeNames = {
    "none",  "table",  "int",     "float",   "double", "string",   "bool",     "ints",
    "floats", "doubles", "strings", "bools", "box3d",  "vector3d", "matrix3d", "box2d"};

constexpr std::array<std::string_view, kPropBitCount> kPropNames = {
    "noProp", "none", "addDefault", "discreet", "alwaysUpdate"};

constexpr const char* kUnknownName = "unknown";

} // namespace

const char* TypeName(VALTYPES type) {
  const auto index = static_cast<std::uint32_t>(type);
  // The names are literals, so data() is null-terminated.
  return index < kTypeNames.size() ? kTypeNames[index].data() : kUnknownName;
}

VALTYPES NameToType(const char* name) {
  if (name == nullptr) return VT_EXTENDED;
  // string_view equality compares length first, so "int" never matches "ints".
  const std::string_view text(name);
  for (std::uint32_t i = 0; i < kTypeNames.size(); ++i) {
    if (kTypeNames[i] == text) return static_cast<VALTYPES>(i);
  }
  return VT_EXTENDED;
}

const char* PropName(VALPROPS position) {
  const auto index = static_cast<std::uint32_t>(position);
  return index < kPropNames.size() ? kPropNames[index].data() : kUnknownName;
}

// Returns a mask, whereas PropName takes a bit position: "addDefault" at index 2 gives 1u << 2 =
// 4, but PropName would read 4 as "alwaysUpdate". Unknown or null names give 0, distinct from
// "noProp", which gives 1.
VALPROPS NameToProp(const char* name) {
  if (name == nullptr) return static_cast<VALPROPS>(0);
  const std::string_view text(name);
  for (std::uint32_t i = 0; i < kPropNames.size(); ++i) {
    if (kPropNames[i] == text) return static_cast<VALPROPS>(1u << i);
  }
  return static_cast<VALPROPS>(0);
}

}
