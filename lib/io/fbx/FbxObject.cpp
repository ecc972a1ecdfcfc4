/*
 * Keeps an object's properties as a tree and converts it from and to the flat "P" entries of a
 * Properties70 record, where nesting shows only in names joined by "|". Reading links each entry
 * to a parent seen earlier, and writing puts parents before their children, so written output can
 * be read back. The lookup and iteration methods return FbxProperty handles that point into the
 * tree this object owns.
 */
#include "lib/io/fbx/FbxObject.h"

#include <unordered_map>

namespace NJIX {

namespace {
using CData = FbxProperty::CData;

void WriteEntries(const CData& data, const std::string& prefix, CFbxNode& out) {
  // Top-level names are written as stored, so an entry that was kept flat under "A|B" comes out as
  // "A|B" again, just like a child B of A.
  const std::string name = prefix.empty() ? data.m_Name : prefix + "|" + data.m_Name;
  CFbxNode& entry = out.AddChild("P", {CFbxValue::String(name), CFbxValue::String(data.m_Type.GetName()),
                                       CFbxValue::String(data.m_Label), CFbxValue::String(data.m_Flags)});
  entry.m_Props.insert(entry.m_Props.end(), data.m_Values.begin(), data.m_Values.end());
  for (const auto& child : data.m_Children)
    WriteEntries(*child, name, out);
}
} // namespace

FbxObject::FbxObject(FbxScene* scene, std::string className, std::string name, std::string subClass)
    : m_Scene(scene), m_ClassName(std::move(className)), m_Name(std::move(name)), m_SubClass(std::move(subClass)) {}

FbxProperty FbxObject::FindProperty(const std::string& name) const {
  auto* self = const_cast<FbxObject*>(this);
  const std::size_t bar = name.find('|');
  for (const auto& data : m_Props) {
    // A whole-name match first: entries whose parents were missing keep their full name.
    if (data->m_Name == name)
      return {self, data.get()};
  }
  if (bar == std::string::npos)
    return {};
  // The split is at the first bar: "A|B|C" finds the top-level A and leaves "B|C" for Find to
  // resolve below it.
  for (const auto& data : m_Props)
    if (data->m_Name == name.substr(0, bar))
      return FbxProperty(self, data.get()).Find(name.substr(bar + 1));
  return {};
}

FbxProperty FbxObject::GetFirstProperty() const {
  return m_Props.empty() ? FbxProperty() : FbxProperty(const_cast<FbxObject*>(this), m_Props.front().get());
}

FbxProperty FbxObject::GetNextProperty(const FbxProperty& current) const {
  if (!current.IsValid())
    return {};
  if (FbxProperty child = current.GetChild(); child.IsValid())
    return child;
  // With no child to descend to, the walk climbs until some level has a next sibling. For A with
  // child B, followed by C, the order is A, B, C, and then an invalid handle ends the loop.
  for (FbxProperty at = current; at.IsValid(); at = at.GetParent())
    if (FbxProperty sibling = at.GetSibling(); sibling.IsValid())
      return sibling;
  return {};
}

std::vector<FbxProperty> FbxObject::GetProperties() const {
  std::vector<FbxProperty> out;
  for (const auto& data : m_Props)
    out.emplace_back(const_cast<FbxObject*>(this), data.get());
  return out;
}

void FbxObject::ReadProperties70(const CFbxNode& properties70) {
  // Parents by whole name, so deep trees of thousands of entries read in linear time.
  std::unordered_map<std::string, CData*> byName;
  for (const CFbxNode& entry : properties70.m_Children) {
    if (entry.m_Name != "P" || entry.m_Props.size() < 4)
      continue;
    bool wellFormed = true;
    for (std::size_t i = 0; i < 4; ++i)
      wellFormed = wellFormed && entry.m_Props[i].GetType() == CFbxValue::EType::String;
    if (!wellFormed)
      continue;
    const std::string& fullName = entry.m_Props[0].AsString();
    std::vector<CFbxValue> values(entry.m_Props.begin() + 4, entry.m_Props.end());
    auto data = std::make_unique<CData>();
    // The type is worked out from the values as well as the type name, so this has to come before
    // they are moved away.
    data->m_Type = FbxDataType::FromFileName(entry.m_Props[1].AsString(), values);
    data->m_Label = entry.m_Props[2].AsString();
    data->m_Flags = entry.m_Props[3].AsString();
    data->m_Values = std::move(values);
    CData* parent = nullptr;
    if (const std::size_t bar = fullName.rfind('|'); bar != std::string::npos)
      if (const auto it = byName.find(fullName.substr(0, bar)); it != byName.end())
        parent = it->second;
    // Deeper entries stay flat under their whole name, so no walk over them can run deep.
    int depth = 0;
    // Counts the levels above the new entry: 1 under a top-level parent, 2 under that parent's
    // child.
    for (const CData* up = parent; up; up = up->m_Parent)
      ++depth;
    if (depth >= MaxPropertyDepth)
      parent = nullptr;
    data->m_Name = parent ? fullName.substr(fullName.rfind('|') + 1) : fullName;
    data->m_Parent = parent;
    auto& list = parent ? parent->m_Children : m_Props;
    data->m_IndexInParent = list.size();
    // The raw pointer is taken before ownership moves into the list, and it stays valid as the
    // list grows because the data lives on the heap. If a name repeats, later children attach to
    // its latest entry.
    byName[fullName] = data.get();
    list.push_back(std::move(data));
  }
}

CFbxNode FbxObject::WriteProperties70() const {
  CFbxNode out("Properties70");
  for (const auto& data : m_Props)
    WriteEntries(*data, "", out);
  return out;
}

CFbxNode FbxObject::WriteRecord() const {
  CFbxNode record = m_Source.m_Name.empty() ? CFbxNode(m_ClassName) : m_Source;
  // The separator is built with an explicit length because a plain literal would end at its zero
  // byte. "Cube" of class "Model" becomes "Cube", the bytes 0 and 1, then "Model".
  std::vector<CFbxValue> head = {CFbxValue::Int64(m_ID), CFbxValue::String(m_Name + std::string("\0\x01", 2) + m_ClassName),
                                 CFbxValue::String(m_SubClass)};
  // Only the first three values are rebuilt; further ones from the source record are carried over.
  if (record.m_Props.size() > 3)
    head.insert(head.end(), record.m_Props.begin() + 3, record.m_Props.end());
  record.m_Props = std::move(head);
  // A source record that had no Properties70 gains one only if the object now has properties.
  if (!m_Props.empty() || record.FindChild("Properties70") || m_Source.m_Name.empty())
    record.SetChild("Properties70", {}).m_Children = WriteProperties70().m_Children;
  return record;
}

} // namespace NJIX
