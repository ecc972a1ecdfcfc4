#pragma once

#include <cstdint>

// Vocabulary of the value tree: the payload types a node can hold and the
// property bits it carries, with their text names (used in text forms,
// definition lines and messages).
namespace NJIX {

// Kind of payload of a value node. The enumerator's number is stable: it is
// stored and compared as a 32-bit value.
enum VALTYPES : std::uint32_t {
  VT_NONE = 0,     // "none"
  VT_TABLE = 1,    // "table"
  VT_INT = 2,      // "int"
  VT_FLOAT = 3,    // "float"
  VT_DOUBLE = 4,   // "double"
  VT_STRING = 5,   // "string"
  VT_BOOL = 6,     // "bool"
  VT_INTS = 7,     // "ints"
  VT_FLOATS = 8,   // "floats"
  VT_DOUBLES = 9,  // "doubles"
  VT_STRINGS = 10, // "strings"
  VT_BOOLS = 11,   // "bools"
  VT_BOX3D = 12,   // "box3d"
  VT_VECTOR3D = 13,// "vector3d"
  VT_MATRIX3D = 14,// "matrix3d"
  VT_BOX2D = 15,   // "box2d"
  // Not a payload: a class deriving from the node, made by the factory hook.
  // NameToType answers it for every name that is not one of the above.
  VT_EXTENDED = 16
};

// Property bits of a value node; a node's props are any combination.
enum VALPROPS : std::uint32_t {
  VP_NOPROP = 1,       // "noProp"
  VP_NONE = 2,         // "none" (the usual value)
  VP_ADDDEFAULT = 4,   // "addDefault"
  VP_DISCREET = 8,     // "discreet"
  VP_ALWAYSUPDATE = 16 // "alwaysUpdate"
};

// Number of named property bits (positions 0 to 4).
inline constexpr unsigned kPropBitCount = 5;

// Bit-set operators so combinations stay typed as VALPROPS.
constexpr VALPROPS operator|(VALPROPS a, VALPROPS b) {
  return static_cast<VALPROPS>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr VALPROPS operator&(VALPROPS a, VALPROPS b) {
  return static_cast<VALPROPS>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr VALPROPS operator~(VALPROPS a) {
  return static_cast<VALPROPS>(~static_cast<std::uint32_t>(a));
}
constexpr VALPROPS& operator|=(VALPROPS& a, VALPROPS b) { return a = a | b; }
constexpr VALPROPS& operator&=(VALPROPS& a, VALPROPS b) { return a = a & b; }

// Name of a built-in type (0 to 15); "unknown" for any other value.
const char* TypeName(VALTYPES type);
// Type whose name matches exactly (case-sensitive, no prefixes); VT_EXTENDED
// for any other text, including the empty one and null.
VALTYPES NameToType(const char* name);
// Name of the property bit at `position` (0 "noProp" ... 4 "alwaysUpdate").
// Takes a bit POSITION, not a bit: PropName(VALPROPS(2)) is "addDefault".
// "unknown" for positions past 4.
const char* PropName(VALPROPS position);
// Bit (1, 2, 4, 8 or 16) whose name matches exactly; 0 for any other text.
VALPROPS NameToProp(const char* name);

}
