/*
 * Implements property handles, which pair an owning object with a pointer into its property tree.
 * Creation appends a heap-allocated entry to the object's root list or to a parent's child list,
 * and the navigation methods move through those lists by parent pointer and stored index. Typed
 * getters filter the stored values down to numbers, strings or bytes, while the typed setters
 * rebuild the values in the form that the property's type calls for. The index stored in each
 * entry has to match its position in its list, so code that inserts or removes entries must keep
 * the two in step.
 */
#include "lib/io/fbx/FbxProperty.h"

#include "lib/io/fbx/FbxObject.h"

#include <cmath>

namespace NJIX {

namespace {
using CData = FbxProperty::CData;

// Top-level entries have no parent pointer, so their siblings are found in the owner's root list
// instead.
std::vector<std::unique_ptr<CData>>& SiblingList(FbxObject* owner, CData* data) {
  return data->m_Parent ? data->m_Parent->m_Children : owner->PropertyRoots();
}

CData* FindIn(const std::vector<std::unique_ptr<CData>>& list, const std::string& name) {
  for (const auto& data : list)
    if (data->m_Name == name)
      return data.get();
  return nullptr;
}

// With checkDuplicate an existing entry is answered untouched: its type, label and values stay,
// even when they differ from the arguments. Without it two siblings may share a name, and lookups
// then answer the earlier one.
FbxProperty CreateIn(FbxObject* owner, CData* parent, std::vector<std::unique_ptr<CData>>& list,
                     const FbxDataType& type, const std::string& name, const std::string& label, bool checkDuplicate) {
  if (!owner || name.empty())
    return {};
  if (checkDuplicate)
    if (CData* existing = FindIn(list, name))
      return {owner, existing};
  auto data = std::make_unique<CData>();
  data->m_Name = name;
  data->m_Type = type.Valid() ? type : FbxDataType(type.GetType());
  data->m_Label = label;
  data->m_Flags.push_back('U');  // user-defined
  data->m_Values = FbxDataType::DefaultValues(type.GetType());
  data->m_Parent = parent;
  // Taken before the push, when the list size equals the position the new entry is about to get.
  data->m_IndexInParent = list.size();
  list.push_back(std::move(data));
  // The entry lives on the heap, so the pointer in the handle stays good when the list grows and
  // moves its unique_ptrs.
  return {owner, list.back().get()};
}
} // namespace

FbxProperty FbxProperty::Create(FbxObject* object, const FbxDataType& type, const std::string& name,
                                const std::string& label, bool checkDuplicate) {
  if (!object)
    return {};
  return CreateIn(object, nullptr, object->PropertyRoots(), type, name, label, checkDuplicate);
}

FbxProperty FbxProperty::Create(const FbxProperty& parent, const FbxDataType& type, const std::string& name,
                                const std::string& label, bool checkDuplicate) {
  if (!parent.IsValid())
    return {};
  return CreateIn(parent.m_Owner, parent.m_Data, parent.m_Data->m_Children, type, name, label, checkDuplicate);
}

// Erasing the unique_ptr frees the entry and, through its child lists, the whole subtree. Other
// handles on any of these entries dangle afterwards and must not be used.
void FbxProperty::DestroyRecursively() {
  if (!IsValid())
    return;
  auto& list = SiblingList(m_Owner, m_Data);
  // Copied out first, because the entry that holds it is gone after the erase.
  const std::size_t index = m_Data->m_IndexInParent;
  list.erase(list.begin() + std::ptrdiff_t(index));
  // Later siblings have moved down by one. Without renumbering them, GetSibling would skip entries
  // and a later removal would erase the wrong one.
  for (std::size_t i = index; i < list.size(); ++i)
    list[i]->m_IndexInParent = i;
  m_Data = nullptr;
}

std::string FbxProperty::GetName() const { return m_Data ? m_Data->m_Name : std::string(); }

std::string FbxProperty::GetHierarchicalName() const {
  if (!m_Data)
    return {};
  // Names are gathered from this property up to the top and then joined in reverse, so C under B
  // under A gives "A|B|C".
  std::vector<const std::string*> parts;
  for (const CData* at = m_Data; at; at = at->m_Parent)
    parts.push_back(&at->m_Name);
  std::string name;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    // The second test keeps the separator even when the top name is empty.
    if (!name.empty() || part != parts.rbegin())
      name.push_back('|');
    name.append(**part);
  }
  return name;
}

std::string FbxProperty::GetLabel() const { return m_Data ? m_Data->m_Label : std::string(); }
std::string FbxProperty::GetFlags() const { return m_Data ? m_Data->m_Flags : std::string(); }
FbxDataType FbxProperty::GetPropertyDataType() const { return m_Data ? m_Data->m_Type : FbxDataType(); }

FbxProperty FbxProperty::GetChild() const {
  if (!m_Data || m_Data->m_Children.empty())
    return {};
  return {m_Owner, m_Data->m_Children.front().get()};
}

FbxProperty FbxProperty::GetSibling() const {
  if (!m_Data)
    return {};
  // The stored index leads straight to the next entry, without a search through the list.
  const auto& list = SiblingList(m_Owner, m_Data);
  const std::size_t next = m_Data->m_IndexInParent + 1;
  return next < list.size() ? FbxProperty(m_Owner, list[next].get()) : FbxProperty();
}

FbxProperty FbxProperty::GetParent() const {
  return m_Data && m_Data->m_Parent ? FbxProperty(m_Owner, m_Data->m_Parent) : FbxProperty();
}

// Takes one name per round: for "A|B" it finds child A, sets start to 2 and then looks for B among
// A's children. The first missing name ends the search with an invalid handle.
FbxProperty FbxProperty::Find(const std::string& name) const {
  if (!m_Data)
    return {};
  CData* at = m_Data;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = name.find('|', start);
    at = FindIn(at->m_Children, name.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (!at || bar == std::string::npos)
      return at ? FbxProperty(m_Owner, at) : FbxProperty();
    start = bar + 1;
  }
}

FbxProperty FbxProperty::GetFirstDescendent() const { return GetChild(); }

// Goes to the first child, else to the nearest following sibling of the current property or of one
// of its ancestors. With children A (holding A1) and B, the walk is A, A1, B, end. The current
// property must lie under this one, since reaching this one is what stops the climb before its own
// siblings.
FbxProperty FbxProperty::GetNextDescendent(const FbxProperty& current) const {
  if (!current.IsValid())
    return {};
  if (FbxProperty child = current.GetChild(); child.IsValid())
    return child;
  for (FbxProperty at = current; at.IsValid() && at.m_Data != m_Data; at = at.GetParent())
    if (FbxProperty sibling = at.GetSibling(); sibling.IsValid())
      return sibling;
  return {};
}

const std::vector<CFbxValue>& FbxProperty::GetValues() const {
  // A static empty list, so that an invalid handle can also answer a reference.
  static const std::vector<CFbxValue> none;
  return m_Data ? m_Data->m_Values : none;
}

std::vector<double> FbxProperty::Numbers() const {
  std::vector<double> numbers;
  for (const CFbxValue& value : GetValues())
    if (value.IsNumber())
      numbers.push_back(value.AsDouble());
  return numbers;
}

bool FbxProperty::GetBool() const { return GetDouble() != 0.0; }

// NaN fails the first comparison and gives 0, 3e9 gives INT32_MAX, and 2.9 is cut to 2.
int FbxProperty::GetInt() const {
  const double value = GetDouble();
  // Clamped, so that a huge stored number cannot make the conversion undefined.
  if (!(value > -2147483648.0))
    return value == value ? INT32_MIN : 0;
  if (value > 2147483647.0)
    return INT32_MAX;
  return int(value);
}

float FbxProperty::GetFloat() const { return float(GetDouble()); }

double FbxProperty::GetDouble() const {
  const std::vector<double> numbers = Numbers();
  return numbers.empty() ? 0.0 : numbers.front();
}

namespace {
// Missing numbers stay 0 and surplus ones are dropped: a single 5 read as three numbers gives 5,
// 0, 0.
template <std::size_t N> std::array<double, N> FirstN(const std::vector<double>& numbers) {
  std::array<double, N> out {};
  for (std::size_t i = 0; i < N && i < numbers.size(); ++i)
    out[i] = numbers[i];
  return out;
}
} // namespace

FbxDouble2 FbxProperty::GetDouble2() const { return FirstN<2>(Numbers()); }
FbxDouble3 FbxProperty::GetDouble3() const { return FirstN<3>(Numbers()); }
FbxDouble4 FbxProperty::GetDouble4() const { return FirstN<4>(Numbers()); }

std::string FbxProperty::GetString() const {
  for (const CFbxValue& value : GetValues())
    if (value.GetType() == CFbxValue::EType::String)
      return value.AsString();
  return {};
}

FbxBlob FbxProperty::GetBlob() const {
  for (const CFbxValue& value : GetValues())
    if (value.IsText())
      return FbxBlob(value.AsString());
  return {};
}

// Values are built aside and stored only at the end, so a refused type keeps its old values. Too
// few numbers are filled up with zeros.
bool FbxProperty::SetNumbers(const std::vector<double>& numbers) {
  if (!m_Data)
    return false;
  const EFbxType type = m_Data->m_Type.GetType();
  std::vector<CFbxValue> values;
  const auto count = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const double number = i < numbers.size() ? numbers[i] : 0.0;
      switch (type) {
      case eFbxFloat:
      case eFbxHalfFloat: values.push_back(CFbxValue::Float(float(number))); break;
      // Unsigned 32-bit values take the 64-bit form, because 3000000000 would not fit a signed
      // 32-bit one.
      case eFbxUInt:
      case eFbxLongLong:
      case eFbxULongLong:
      case eFbxTime:
        // Converting NaN or an out-of-range double to an integer is undefined in C++, so such
        // numbers are stored as 0.
        values.push_back(CFbxValue::Int64(std::isfinite(number) && std::fabs(number) < 9e18 ? std::int64_t(number) : 0));
        break;
      case eFbxChar: case eFbxUChar: case eFbxShort: case eFbxUShort: case eFbxBool: case eFbxInt: case eFbxEnum:
        values.push_back(CFbxValue::Int32(std::isfinite(number) && std::fabs(number) < 2.1e9 ? std::int32_t(number) : 0));
        break;
      default: values.push_back(CFbxValue::Double(number)); break;
      }
    }
  };
  switch (type) {
  case eFbxString: case eFbxBlob: case eFbxReference: case eFbxUndefined: case eFbxDateTime: return false;
  case eFbxDouble2: count(2); break;
  case eFbxDouble3: count(3); break;
  case eFbxDouble4: count(4); break;
  case eFbxDouble4x4: count(16); break;
  // Plain truncation would turn 0.5 into 0, so the value is replaced by 1 for any non-zero number.
  case eFbxBool: count(1); values[0] = CFbxValue::Int32(numbers.empty() || numbers[0] == 0.0 ? 0 : 1); break;
  default: count(1); break;
  }
  m_Data->m_Values = std::move(values);
  return true;
}

bool FbxProperty::Set(bool value) { return SetNumbers({value ? 1.0 : 0.0}); }
bool FbxProperty::Set(int value) { return SetNumbers({double(value)}); }
bool FbxProperty::Set(float value) { return SetNumbers({double(value)}); }
bool FbxProperty::Set(double value) { return SetNumbers({value}); }
bool FbxProperty::Set(const FbxDouble2& value) { return SetNumbers({value.begin(), value.end()}); }
bool FbxProperty::Set(const FbxDouble3& value) { return SetNumbers({value.begin(), value.end()}); }
bool FbxProperty::Set(const FbxDouble4& value) { return SetNumbers({value.begin(), value.end()}); }

bool FbxProperty::Set(const std::string& value) {
  if (!m_Data)
    return false;
  const EFbxType type = m_Data->m_Type.GetType();
  if (type == eFbxBlob)
    return Set(FbxBlob(value));
  if (type != eFbxString && type != eFbxDateTime)
    return false;
  m_Data->m_Values = {CFbxValue::String(value)};
  return true;
}

bool FbxProperty::Set(const FbxBlob& value) {
  if (!m_Data || m_Data->m_Type.GetType() != eFbxBlob)
    return false;
  m_Data->m_Values = {CFbxValue::Raw(value.Bytes())};
  return true;
}

// No check against the property's type takes place here, unlike in Set.
void FbxProperty::SetValues(std::vector<CFbxValue> values) {
  if (m_Data)
    m_Data->m_Values = std::move(values);
}

} // namespace NJIX
