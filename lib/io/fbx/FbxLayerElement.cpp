#include "lib/io/fbx/FbxLayerElement.h"

#include "lib/core/CEx.h"

#include <optional>
#include <utility>

namespace NJIX {

namespace {
// File spellings, the first of each the one written for a new element.
const std::pair<const char*, FbxLayerElement::EMappingMode> MappingNames[] = {
    {"ByPolygonVertex", FbxLayerElement::eByPolygonVertex}, {"ByPolygon", FbxLayerElement::eByPolygon},
    {"ByVertice", FbxLayerElement::eByControlPoint},        {"ByVertex", FbxLayerElement::eByControlPoint},
    {"ByControlPoint", FbxLayerElement::eByControlPoint},   {"ByEdge", FbxLayerElement::eByEdge},
    {"AllSame", FbxLayerElement::eAllSame},                 {"NoMappingInformation", FbxLayerElement::eNone}};
const std::pair<const char*, FbxLayerElement::EReferenceMode> ReferenceNames[] = {
    {"Direct", FbxLayerElement::eDirect}, {"IndexToDirect", FbxLayerElement::eIndexToDirect},
    {"Index", FbxLayerElement::eIndex}};

// The mode a field names; none for a missing field, another type or a name not in the list.
template <class E, std::size_t N>
std::optional<E> FromName(const std::pair<const char*, E> (&names)[N], const CFbxValue* value) {
  if (!value || value->GetType() != CFbxValue::EType::String)
    return std::nullopt;
  for (const auto& [name, mode] : names)
    if (value->AsString() == name)
      return mode;
  return std::nullopt;
}

// The mode of the record's field; the fallback when the field is missing. A field that is there
// but names no mode we know is refused: reading on would guess how the values lie on the mesh.
template <class E, std::size_t N>
E ReadMode(const std::pair<const char*, E> (&names)[N], const CFbxNode& record, const char* field, E fallback,
           const std::string& element) {
  const CFbxValue* value = record.ChildProp(field);
  if (!value)
    return fallback;
  if (const std::optional<E> mode = FromName(names, value))
    return *mode;
  const std::string shown = value->GetType() == CFbxValue::EType::String
                              ? std::string("\"").append(value->AsString().substr(0, 40)).append("\"")
                              : value->Describe();
  throw CEx("FBX " + element + " has an unknown " + field + " " + shown + ".");
}

// The record's own spelling when it still means the mode, so a rewrite keeps "ByVertex" as it was.
template <class E, std::size_t N>
std::string ToName(const std::pair<const char*, E> (&names)[N], const CFbxNode& source, const char* field, E mode) {
  const CFbxValue* kept = source.ChildProp(field);
  if (kept && FromName(names, kept) == mode)
    return kept->AsString();
  for (const auto& [name, known] : names)
    if (known == mode)
      return name;
  return names[0].first;
}
} // namespace

std::string FbxLayerElement::RecordName() const {
  switch (m_Type) {
  case eNormal: return "LayerElementNormal";
  case eUV: return "LayerElementUV";
  case eMaterial: return "LayerElementMaterial";
  case eSmoothing: return "LayerElementSmoothing";
  case eUserData: return "LayerElementUserData";
  default: return "LayerElementUnknown";
  }
}

void FbxLayerElement::ReadRecord(const CFbxNode& record) {
  m_Source = record;
  if (const CFbxValue* version = record.ChildProp("Version"); version && version->IsInteger())
    m_Version = int(version->AsInt());
  if (const CFbxValue* name = record.ChildProp("Name"); name && name->IsText())
    m_Name = name->AsString();
  const std::string element = record.m_Name + " '" + m_Name.substr(0, 60) + "'";
  m_Mapping = ReadMode(MappingNames, record, "MappingInformationType", eNone, element);
  m_Reference = ReadMode(ReferenceNames, record, "ReferenceInformationType", eDirect, element);
  ReadArrays(record);
  DropArrays(m_Source);
}

CFbxNode FbxLayerElement::WriteRecord(int typedIndex) const {
  CFbxNode record = m_Source.m_Name.empty() ? CFbxNode(RecordName()) : m_Source;
  record.m_Props = {CFbxValue::Int32(typedIndex)};
  record.SetChild("Version", {CFbxValue::Int32(m_Version)});
  record.SetChild("Name", {CFbxValue::String(m_Name)});
  record.SetChild("MappingInformationType",
                  {CFbxValue::String(ToName(MappingNames, m_Source, "MappingInformationType", m_Mapping))});
  record.SetChild("ReferenceInformationType",
                  {CFbxValue::String(ToName(ReferenceNames, m_Source, "ReferenceInformationType", m_Reference))});
  WriteArrays(record);
  return record;
}

bool FbxLayerElement::SameData(const FbxLayerElement& other) const {
  return m_Type == other.m_Type && m_Name == other.m_Name && m_Mapping == other.m_Mapping &&
         m_Reference == other.m_Reference;
}

} // namespace NJIX
