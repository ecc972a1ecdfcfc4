/*
 * Builds, reads, converts and compares typed property values. Each factory pairs a type letter
 * with the variant alternative that holds its payload, and the readers go by the letter before
 * they call std::get, so the two must stay in step: Bool and the integers sit in int64, Float and
 * Double in double, String and Raw in std::string. Strict accessors refuse another type with CEx,
 * while the converting ones widen or check the range. Describe reads the variant directly, because
 * the throwing readers call it for their messages.
 */
#include "lib/io/fbx/CFbxValue.h"

#include "lib/core/CEx.h"

#include <cstring>

namespace NJIX {

// The casts in the scalar factories matter: Make emplaces exactly the type it is given, and the
// variant has no bool, int16, int32 or float scalar alternative.
CFbxValue CFbxValue::Bool(bool value) { return Make(EType::Bool, std::int64_t(value ? 1 : 0)); }
CFbxValue CFbxValue::Int16(std::int16_t value) { return Make(EType::Int16, std::int64_t(value)); }
CFbxValue CFbxValue::Int32(std::int32_t value) { return Make(EType::Int32, std::int64_t(value)); }
CFbxValue CFbxValue::Int64(std::int64_t value) { return Make(EType::Int64, value); }
CFbxValue CFbxValue::Float(float value) { return Make(EType::Float, double(value)); }
CFbxValue CFbxValue::Double(double value) { return Make(EType::Double, value); }
CFbxValue CFbxValue::String(std::string value) { return Make(EType::String, std::move(value)); }
CFbxValue CFbxValue::Raw(std::string bytes) { return Make(EType::Raw, std::move(bytes)); }
CFbxValue CFbxValue::BoolArray(std::vector<std::uint8_t> values) { return Make(EType::BoolArray, std::move(values)); }
CFbxValue CFbxValue::Int32Array(std::vector<std::int32_t> values) { return Make(EType::Int32Array, std::move(values)); }
CFbxValue CFbxValue::Int64Array(std::vector<std::int64_t> values) { return Make(EType::Int64Array, std::move(values)); }
CFbxValue CFbxValue::FloatArray(std::vector<float> values) { return Make(EType::FloatArray, std::move(values)); }
CFbxValue CFbxValue::DoubleArray(std::vector<double> values) { return Make(EType::DoubleArray, std::move(values)); }

bool CFbxValue::IsInteger() const {
  // Bool counts as an integer, so AsInt answers 0 or 1 for it.
  return m_Type == EType::Bool || m_Type == EType::Int16 || m_Type == EType::Int32 || m_Type == EType::Int64;
}

bool CFbxValue::IsReal() const { return m_Type == EType::Float || m_Type == EType::Double; }

bool CFbxValue::IsArray() const {
  switch (m_Type) {
  case EType::BoolArray:
  case EType::Int32Array:
  case EType::Int64Array:
  case EType::FloatArray:
  case EType::DoubleArray:
    return true;
  default:
    return false;
  }
}

std::size_t CFbxValue::ArraySize() const {
  switch (m_Type) {
  case EType::BoolArray: return std::get<std::vector<std::uint8_t>>(m_Data).size();
  case EType::Int32Array: return std::get<std::vector<std::int32_t>>(m_Data).size();
  case EType::Int64Array: return std::get<std::vector<std::int64_t>>(m_Data).size();
  case EType::FloatArray: return std::get<std::vector<float>>(m_Data).size();
  case EType::DoubleArray: return std::get<std::vector<double>>(m_Data).size();
  default: return 0;
  }
}

std::int64_t CFbxValue::AsInt() const {
  if (IsInteger())
    return std::get<std::int64_t>(m_Data);
  if (IsReal()) {
    // The cast below truncates toward zero: 2.9 gives 2 and -2.9 gives -2. The limits lie just
    // inside the int64 range of about 9.22e18, and the negated test also rejects NaN, for which
    // both comparisons are false.
    const double value = std::get<double>(m_Data);
    // Out-of-range reals would make the cast undefined.
    if (!(value > -9.2e18 && value < 9.2e18))
      throw CEx("FBX value " + Describe() + " is out of the integer range.");
    return std::int64_t(value);
  }
  throw CEx("FBX value " + Describe() + " is not a number.");
}

double CFbxValue::AsDouble() const {
  // Integers beyond 2^53 in size may be rounded here, since a double has 53 bits of precision.
  if (IsInteger())
    return double(std::get<std::int64_t>(m_Data));
  if (IsReal())
    return std::get<double>(m_Data);
  throw CEx("FBX value " + Describe() + " is not a number.");
}

const std::string& CFbxValue::AsString() const {
  if (!IsText())
    throw CEx("FBX value " + Describe() + " is not a string.");
  return std::get<std::string>(m_Data);
}

namespace {
// Shared check behind the typed array accessors. The variant comes in as an argument because
// m_Data is private and this is a free function. The answer refers into that variant, so nothing
// is copied and it is valid only while the value lives unchanged.
template <class T> const T& Typed(const CFbxValue& value, const std::variant<std::int64_t, double, std::string,
                                                          std::vector<std::uint8_t>, std::vector<std::int32_t>,
                                                          std::vector<std::int64_t>, std::vector<float>,
                                                          std::vector<double>>& data, CFbxValue::EType expected) {
  // Testing the letter first turns a mismatch into a CEx that describes the value, instead of
  // std::bad_variant_access from std::get.
  if (value.GetType() != expected)
    throw CEx("FBX value " + value.Describe() + " is not an array of type '" + std::string(1, char(expected)) + "'.");
  return std::get<T>(data);
}
} // namespace

const std::vector<std::int32_t>& CFbxValue::Int32s() const {
  return Typed<std::vector<std::int32_t>>(*this, m_Data, EType::Int32Array);
}
const std::vector<std::int64_t>& CFbxValue::Int64s() const {
  return Typed<std::vector<std::int64_t>>(*this, m_Data, EType::Int64Array);
}
const std::vector<float>& CFbxValue::Floats() const {
  return Typed<std::vector<float>>(*this, m_Data, EType::FloatArray);
}
const std::vector<double>& CFbxValue::Doubles() const {
  return Typed<std::vector<double>>(*this, m_Data, EType::DoubleArray);
}
const std::vector<std::uint8_t>& CFbxValue::Bools() const {
  return Typed<std::vector<std::uint8_t>>(*this, m_Data, EType::BoolArray);
}

std::vector<double> CFbxValue::ToDoubles() const {
  const auto convert = [](const auto& values) { return std::vector<double>(values.begin(), values.end()); };
  switch (m_Type) {
  case EType::DoubleArray: return Doubles();
  case EType::FloatArray: return convert(Floats());
  case EType::Int32Array: return convert(Int32s());
  case EType::Int64Array: return convert(Int64s());
  case EType::BoolArray: return convert(Bools());
  default: throw CEx("FBX value " + Describe() + " is not a numeric array.");
  }
}

std::vector<std::int32_t> CFbxValue::ToInt32s() const {
  switch (m_Type) {
  case EType::Int32Array: return Int32s();
  case EType::BoolArray: return {Bools().begin(), Bools().end()};
  case EType::Int64Array: {
    std::vector<std::int32_t> out;
    out.reserve(Int64s().size());
    // One value out of range fails the whole conversion instead of wrapping: 2147483648 throws, as
    // it is one more than INT32_MAX.
    for (const std::int64_t value : Int64s()) {
      if (value < INT32_MIN || value > INT32_MAX)
        throw CEx("FBX integer array holds a value beyond the 32-bit range.");
      out.push_back(std::int32_t(value));
    }
    return out;
  }
  default: throw CEx("FBX value " + Describe() + " is not an integer array.");
  }
}

// The answer refers either to this value or to scratch, so both must outlive its use and scratch
// must not be refilled meanwhile. When the type already matches, scratch is left as it was, so
// read the answer and not scratch.
const std::vector<double>& CFbxValue::AsDoubles(std::vector<double>& scratch) const {
  if (m_Type == EType::DoubleArray)
    return Doubles();
  scratch = ToDoubles();
  return scratch;
}

const std::vector<std::int32_t>& CFbxValue::AsInt32s(std::vector<std::int32_t>& scratch) const {
  if (m_Type == EType::Int32Array)
    return Int32s();
  // ToInt32s may throw on an int64 that does not fit; the assignment comes after it, so scratch
  // then keeps its old contents.
  scratch = ToInt32s();
  return scratch;
}

bool CFbxValue::operator==(const CFbxValue& other) const {
  // Int32(5) and Int64(5) hold the same int64 payload and differ only in the letter. Equal letters
  // also mean that the std::get calls below find the same alternative in both values.
  if (m_Type != other.m_Type)
    return false;
  if (IsReal()) {
    const double a = std::get<double>(m_Data), b = std::get<double>(other.m_Data);
    // Bits decide, not numeric equality: 0.0 and -0.0 differ here.
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  // Bitwise comparison of real arrays, so that a NaN read twice compares equal.
  const auto sameBits = [](const auto& a, const auto& b) {
    // The size test keeps memcmp within both arrays, and empty ones skip it because their data()
    // may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
  };
  if (m_Type == EType::FloatArray)
    return sameBits(Floats(), other.Floats());
  if (m_Type == EType::DoubleArray)
    return sameBits(Doubles(), other.Doubles());
  // Integers, text and the integer arrays are left, where the variant's own comparison is exact.
  return m_Data == other.m_Data;
}

std::string CFbxValue::Describe() const {
  // Sample results: "I 5" for an Int32, "d[3]" for three doubles, "R(12 bytes)" for raw bytes.
  std::string text(1, char(m_Type));
  if (IsArray())
    return text + "[" + std::to_string(ArraySize()) + "]";
  if (IsInteger())
    return text + " " + std::to_string(std::get<std::int64_t>(m_Data));
  if (IsReal())
    return text + " " + std::to_string(std::get<double>(m_Data));
  const std::string& bytes = std::get<std::string>(m_Data);
  if (m_Type == EType::Raw)
    return text + "(" + std::to_string(bytes.size()) + " bytes)";
  // Text of 41 bytes or more shows its first 40, with the dots inside the closing quote.
  return text + " \"" + bytes.substr(0, 40) + (bytes.size() > 40 ? "...\"" : "\"");
}

} // namespace NJIX
