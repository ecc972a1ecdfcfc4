/*
 * Translates between the type names of property records and the type enum, and supplies starting
 * values for each type. Reading goes from name to type through a table, with the stored values as
 * a fallback for unknown names; a type built from the enum alone gets its name from FileName.
 * Several names share one type, so the name read is carried along with the type.
 */
#include "lib/io/fbx/FbxDataType.h"

#include <unordered_map>

namespace NJIX {

namespace {
// Each name answered here is also a key in FromFileName's table and leads back to its type there,
// "Compound" to eFbxUndefined. A new type needs an entry in both places to keep that.
const char* FileName(EFbxType type) {
  switch (type) {
  case eFbxChar: return "char";
  case eFbxUChar: return "UChar";
  case eFbxShort: return "short";
  case eFbxUShort: return "UShort";
  case eFbxUInt: return "UInt";
  case eFbxLongLong: return "LongLong";
  case eFbxULongLong: return "ULongLong";
  case eFbxHalfFloat: return "HalfFloat";
  case eFbxBool: return "bool";
  case eFbxInt: return "int";
  case eFbxFloat: return "float";
  case eFbxDouble: return "double";
  case eFbxDouble2: return "Vector2D";
  case eFbxDouble3: return "Vector3D";
  case eFbxDouble4: return "Vector4D";
  case eFbxDouble4x4: return "matrix4x4";
  case eFbxEnum: return "enum";
  case eFbxString: return "KString";
  case eFbxTime: return "KTime";
  case eFbxReference: return "object";
  case eFbxBlob: return "Blob";
  case eFbxDistance: return "Distance";
  case eFbxDateTime: return "DateTime";
  default: return "Compound";
  }
}
} // namespace

FbxDataType::FbxDataType(EFbxType type) : m_Type(type), m_Name(FileName(type)) {}

FbxDataType FbxDataType::FromFileName(const std::string& typeName, const std::vector<CFbxValue>& values) {
  // Built on the first call and shared afterwards. Keys match exactly, including case, which is
  // why both "bool" and "Bool" are listed.
  static const std::unordered_map<std::string, EFbxType> known = {
      {"bool", eFbxBool}, {"Bool", eFbxBool}, {"Visibility Inheritance", eFbxBool},
      {"char", eFbxChar}, {"UChar", eFbxUChar}, {"short", eFbxShort}, {"UShort", eFbxUShort},
      {"UInt", eFbxUInt}, {"LongLong", eFbxLongLong}, {"ULongLong", eFbxULongLong}, {"HalfFloat", eFbxHalfFloat},
      {"int", eFbxInt}, {"Integer", eFbxInt}, {"enum", eFbxEnum},
      {"float", eFbxFloat}, {"Float", eFbxFloat},
      {"double", eFbxDouble}, {"Number", eFbxDouble}, {"Visibility", eFbxDouble}, {"FieldOfView", eFbxDouble},
      {"Vector2D", eFbxDouble2}, {"Vector2", eFbxDouble2},
      {"Vector3D", eFbxDouble3}, {"Vector", eFbxDouble3}, {"Color", eFbxDouble3}, {"ColorRGB", eFbxDouble3},
      {"Lcl Translation", eFbxDouble3}, {"Lcl Rotation", eFbxDouble3}, {"Lcl Scaling", eFbxDouble3},
      {"Vector4D", eFbxDouble4}, {"Vector4", eFbxDouble4}, {"ColorAndAlpha", eFbxDouble4},
      {"matrix4x4", eFbxDouble4x4},
      {"KString", eFbxString}, {"Url", eFbxString}, {"XRefUrl", eFbxString},
      {"KTime", eFbxTime}, {"object", eFbxReference}, {"Blob", eFbxBlob}, {"Distance", eFbxDistance},
      {"DateTime", eFbxDateTime}, {"Compound", eFbxUndefined}};
  // A known name settles the type whatever the values are. The given spelling is passed on, so
  // "Lcl Rotation" becomes eFbxDouble3 without turning into "Vector3D".
  if (const auto it = known.find(typeName); it != known.end())
    return {it->second, typeName};
  // This test must come before values.front(), which is undefined on an empty vector.
  if (values.empty())
    return {eFbxUndefined, typeName};
  const CFbxValue& first = values.front();
  // Only the first value's type is looked at, and the count matters only for reals: three doubles
  // give eFbxDouble3, five give eFbxDouble, and three Int32 values still give eFbxInt. An array
  // value matches no branch and stays undefined.
  EFbxType type = eFbxUndefined;
  if (first.IsText())
    type = first.GetType() == CFbxValue::EType::Raw ? eFbxBlob : eFbxString;
  else if (first.IsInteger())
    type = first.GetType() == CFbxValue::EType::Int64 ? eFbxLongLong : eFbxInt;
  else if (first.IsReal())
    type = values.size() == 2 ? eFbxDouble2 : values.size() == 3 ? eFbxDouble3 : values.size() == 4 ? eFbxDouble4 : eFbxDouble;
  return {type, typeName};
}

std::vector<CFbxValue> FbxDataType::DefaultValues(EFbxType type) {
  switch (type) {
  case eFbxChar: case eFbxUChar: case eFbxShort: case eFbxUShort: case eFbxBool: case eFbxInt: case eFbxEnum:
    return {CFbxValue::Int32(0)};
  // Unsigned 32-bit values go up to 4294967295, beyond Int32, so eFbxUInt is held as Int64 like
  // the longer types.
  case eFbxUInt: case eFbxLongLong: case eFbxULongLong: case eFbxTime:
    return {CFbxValue::Int64(0)};
  case eFbxHalfFloat: case eFbxFloat:
    return {CFbxValue::Float(0)};
  case eFbxDouble: case eFbxDistance:
    return {CFbxValue::Double(0)};
  case eFbxDouble2: return std::vector<CFbxValue>(2, CFbxValue::Double(0));
  case eFbxDouble3: return std::vector<CFbxValue>(3, CFbxValue::Double(0));
  case eFbxDouble4: return std::vector<CFbxValue>(4, CFbxValue::Double(0));
  // One value for each of the 16 matrix entries, all zero, so this is not the identity.
  case eFbxDouble4x4: return std::vector<CFbxValue>(16, CFbxValue::Double(0));
  case eFbxString: case eFbxDateTime: return {CFbxValue::String("")};
  case eFbxBlob: return {CFbxValue::Raw("")};
  // Types without a case, such as eFbxReference and eFbxUndefined, start with no values, so
  // callers must not assume a first element.
  default: return {};
  }
}

// These are constructed during static initialisation, so static initialisers in other source files
// cannot count on them being ready.
const FbxDataType FbxBoolDT(eFbxBool), FbxIntDT(eFbxInt), FbxFloatDT(eFbxFloat), FbxDoubleDT(eFbxDouble),
    FbxDouble2DT(eFbxDouble2), FbxDouble3DT(eFbxDouble3), FbxDouble4DT(eFbxDouble4), FbxStringDT(eFbxString),
    FbxBlobDT(eFbxBlob), FbxUndefinedDT(eFbxUndefined);

} // namespace NJIX
