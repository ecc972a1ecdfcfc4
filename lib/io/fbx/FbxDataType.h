#pragma once

#include "lib/io/fbx/CFbxValue.h"

#include <array>
#include <string>
#include <vector>

namespace NJIX {

using FbxDouble2 = std::array<double, 2>;
using FbxDouble3 = std::array<double, 3>;
using FbxDouble4 = std::array<double, 4>;

// Data type codes of FBX properties.
enum EFbxType {
  eFbxUndefined = 0,
  eFbxChar = 1,
  eFbxUChar = 2,
  eFbxShort = 3,
  eFbxUShort = 4,
  eFbxUInt = 5,
  eFbxLongLong = 6,
  eFbxULongLong = 7,
  eFbxHalfFloat = 8,
  eFbxBool = 9,
  eFbxInt = 10,
  eFbxFloat = 11,
  eFbxDouble = 12,
  eFbxDouble2 = 13,
  eFbxDouble3 = 14,
  eFbxDouble4 = 15,
  eFbxDouble4x4 = 16,
  eFbxEnum = 17,
  eFbxString = 18,
  eFbxTime = 19,
  eFbxReference = 20,
  eFbxBlob = 21,
  eFbxDistance = 22,
  eFbxDateTime = 23,
};

// The data type of a property: its code and the type name a file stores in a Properties70 entry
// ("bool", "int", "double", "Vector3D", "KString", "Blob", ...).
class FbxDataType {
public:
  FbxDataType() = default;
  FbxDataType(EFbxType type, std::string name) : m_Type(type), m_Name(std::move(name)) {}
  // The usual file name of a type code ("double" for eFbxDouble).
  explicit FbxDataType(EFbxType type);

  EFbxType GetType() const { return m_Type; }
  const std::string& GetName() const { return m_Name; }
  bool Valid() const { return m_Type != eFbxUndefined || !m_Name.empty(); }

  // Type of a Properties70 entry from its type name; an unknown name takes the type of its first
  // value (none: undefined).
  static FbxDataType FromFileName(const std::string& typeName, const std::vector<CFbxValue>& values);
  // How many values, and of which letter, a file stores for a type (0 for compounds).
  static std::vector<CFbxValue> DefaultValues(EFbxType type);

  bool operator==(const FbxDataType& other) const { return m_Type == other.m_Type; }

private:
  EFbxType m_Type = eFbxUndefined;
  std::string m_Name;
};

extern const FbxDataType FbxBoolDT, FbxIntDT, FbxFloatDT, FbxDoubleDT, FbxDouble2DT, FbxDouble3DT, FbxDouble4DT,
    FbxStringDT, FbxBlobDT, FbxUndefinedDT;

} // namespace NJIX
