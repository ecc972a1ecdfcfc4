#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace NJIX {

// One property of an FBX node record: a typed scalar, a string, raw bytes or a numeric array.
// The type letter is the one the binary format stores, so a value read and written again keeps
// its exact type. Scalars are held widened (integers as int64, floats as double); the type letter
// says how they are stored.
class CFbxValue {
public:
  enum class EType : char {
    Bool = 'C',
    Int16 = 'Y',
    Int32 = 'I',
    Int64 = 'L',
    Float = 'F',
    Double = 'D',
    String = 'S',
    Raw = 'R',
    BoolArray = 'b',
    Int32Array = 'i',
    Int64Array = 'l',
    FloatArray = 'f',
    DoubleArray = 'd',
  };

  // --- construction (each keeps its exact stored type)
  CFbxValue() : m_Type(EType::Int32), m_Data(std::int64_t(0)) {}
  static CFbxValue Bool(bool value);
  static CFbxValue Int16(std::int16_t value);
  static CFbxValue Int32(std::int32_t value);
  static CFbxValue Int64(std::int64_t value);
  static CFbxValue Float(float value);
  static CFbxValue Double(double value);
  static CFbxValue String(std::string value);
  static CFbxValue Raw(std::string bytes);
  static CFbxValue BoolArray(std::vector<std::uint8_t> values);
  static CFbxValue Int32Array(std::vector<std::int32_t> values);
  static CFbxValue Int64Array(std::vector<std::int64_t> values);
  static CFbxValue FloatArray(std::vector<float> values);
  static CFbxValue DoubleArray(std::vector<double> values);

  // --- queries
  EType GetType() const { return m_Type; }
  bool IsInteger() const;  // C, Y, I or L
  bool IsReal() const;     // F or D
  bool IsNumber() const { return IsInteger() || IsReal(); }
  bool IsText() const { return m_Type == EType::String || m_Type == EType::Raw; }
  bool IsArray() const;
  // Element count of an array; 0 for anything else.
  std::size_t ArraySize() const;

  // Integer scalars (a real is truncated); CEx for strings and arrays.
  std::int64_t AsInt() const;
  // Numeric scalars as double; CEx for strings and arrays.
  double AsDouble() const;
  // String or raw bytes; CEx otherwise.
  const std::string& AsString() const;

  // Typed arrays, only for the matching type letter; CEx otherwise.
  const std::vector<std::int32_t>& Int32s() const;
  const std::vector<std::int64_t>& Int64s() const;
  const std::vector<float>& Floats() const;
  const std::vector<double>& Doubles() const;
  const std::vector<std::uint8_t>& Bools() const;
  // Any numeric array converted; CEx for other values.
  std::vector<double> ToDoubles() const;
  std::vector<std::int32_t> ToInt32s() const;
  // The doubles (int32s) themselves when the array holds that type, else a converted copy kept in
  // scratch: reads the common case without copying.
  const std::vector<double>& AsDoubles(std::vector<double>& scratch) const;
  const std::vector<std::int32_t>& AsInt32s(std::vector<std::int32_t>& scratch) const;

  // Same type letter and same payload (reals compared bit for bit, so NaNs compare equal).
  bool operator==(const CFbxValue& other) const;
  bool operator!=(const CFbxValue& other) const { return !(*this == other); }

  // Short text for messages and test output: the type letter and the value or array size.
  std::string Describe() const;

private:
  using CData = std::variant<std::int64_t, double, std::string, std::vector<std::uint8_t>, std::vector<std::int32_t>,
                             std::vector<std::int64_t>, std::vector<float>, std::vector<double>>;
  template <class T> static CFbxValue Make(EType type, T&& payload) {
    CFbxValue value;
    value.m_Type = type;
    value.m_Data.emplace<std::decay_t<T>>(std::forward<T>(payload));
    return value;
  }

  EType m_Type;
  CData m_Data;
};

} // namespace NJIX
