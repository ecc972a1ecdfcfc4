#pragma once

#include "lib/io/fbx/FbxBlob.h"
#include "lib/io/fbx/FbxDataType.h"

#include <memory>
#include <string>
#include <vector>

namespace NJIX {

class FbxObject;

// A handle on one property of an object: a typed value with a name, a label, flags and child
// properties, stored as a Properties70 entry (children under "parent|child" names). A handle is a
// view; the object owns the property. A default handle is invalid, and every query on it answers
// an empty value.
class FbxProperty {
public:
  // Stored form of one property.
  class CData {
  public:
    std::string m_Name;                  // own name, without the parents' names
    FbxDataType m_Type;
    std::string m_Label;                 // third field of the entry ("Number", "Color", ...)
    std::string m_Flags;                 // fourth field ("A", "A+U", "U", ...)
    std::vector<CFbxValue> m_Values;     // as stored in the entry
    CData* m_Parent = nullptr;
    std::size_t m_IndexInParent = 0;     // position in the parent's (or the object's) list
    std::vector<std::unique_ptr<CData>> m_Children;
  };

  FbxProperty() = default;
  FbxProperty(FbxObject* owner, CData* data) : m_Owner(owner), m_Data(data) {}

  // --- creation: empty label, flags "U"; with checkDuplicate an existing property of that name
  // (on the object, or among the parent's children) is answered instead
  static FbxProperty Create(FbxObject* object, const FbxDataType& type, const std::string& name,
                            const std::string& label = "", bool checkDuplicate = true);
  static FbxProperty Create(const FbxProperty& parent, const FbxDataType& type, const std::string& name,
                            const std::string& label = "", bool checkDuplicate = true);
  // Removes this property and all its children; the handle becomes invalid.
  void DestroyRecursively();

  // --- queries
  bool IsValid() const { return m_Data != nullptr; }
  FbxObject* GetFbxObject() const { return m_Owner; }
  std::string GetName() const;
  // The names from the top property down, joined by "|".
  std::string GetHierarchicalName() const;
  std::string GetLabel() const;
  std::string GetFlags() const;
  FbxDataType GetPropertyDataType() const;
  // First child, next sibling and parent; invalid handles when there is none.
  FbxProperty GetChild() const;
  FbxProperty GetSibling() const;
  FbxProperty GetParent() const;
  // Child with that exact name (names with "|" go down the hierarchy); invalid when none.
  FbxProperty Find(const std::string& name) const;
  // Pre-order walk of the properties under this one.
  FbxProperty GetFirstDescendent() const;
  FbxProperty GetNextDescendent(const FbxProperty& current) const;
  // The stored values (the entry's fields after the flags).
  const std::vector<CFbxValue>& GetValues() const;

  // --- typed values; a value of another type is converted where that makes sense (numbers among
  // themselves), else the type's zero is answered
  bool GetBool() const;
  int GetInt() const;
  float GetFloat() const;
  double GetDouble() const;
  FbxDouble2 GetDouble2() const;
  FbxDouble3 GetDouble3() const;
  FbxDouble4 GetDouble4() const;
  std::string GetString() const;
  FbxBlob GetBlob() const;
  template <class T> T Get() const;

  // Stores the value in the form of the property's type; false on an invalid handle or a value
  // that does not fit the type (a string into a number...).
  bool Set(bool value);
  bool Set(int value);
  bool Set(float value);
  bool Set(double value);
  bool Set(const FbxDouble2& value);
  bool Set(const FbxDouble3& value);
  bool Set(const FbxDouble4& value);
  bool Set(const std::string& value);
  bool Set(const char* value) { return Set(std::string(value)); }
  bool Set(const FbxBlob& value);
  // Replaces the stored values as they are (for readers and tests).
  void SetValues(std::vector<CFbxValue> values);

  bool operator==(const FbxProperty& other) const { return m_Data == other.m_Data; }
  CData* Data() const { return m_Data; }

private:
  std::vector<double> Numbers() const;
  bool SetNumbers(const std::vector<double>& numbers);

  FbxObject* m_Owner = nullptr;
  CData* m_Data = nullptr;
};

template <> inline bool FbxProperty::Get<bool>() const { return GetBool(); }
template <> inline int FbxProperty::Get<int>() const { return GetInt(); }
template <> inline float FbxProperty::Get<float>() const { return GetFloat(); }
template <> inline double FbxProperty::Get<double>() const { return GetDouble(); }
template <> inline FbxDouble2 FbxProperty::Get<FbxDouble2>() const { return GetDouble2(); }
template <> inline FbxDouble3 FbxProperty::Get<FbxDouble3>() const { return GetDouble3(); }
template <> inline FbxDouble4 FbxProperty::Get<FbxDouble4>() const { return GetDouble4(); }
template <> inline std::string FbxProperty::Get<std::string>() const { return GetString(); }
template <> inline FbxBlob FbxProperty::Get<FbxBlob>() const { return GetBlob(); }

} // namespace NJIX
