/*
 * Manages the named value arrays of a user data element. Each entry has room for both ints and
 * reals, and its data type decides which of the two is in use; the unused one stays empty. Create
 * fills in the entries and hands the element to the mesh, while reading and writing are driven by
 * the base's ReadRecord and WriteRecord through ReadArrays and WriteArrays.
 */
#include "lib/io/fbx/FbxLayerElementUserData.h"

#include "lib/io/fbx/FbxMesh.h"

namespace NJIX {

FbxLayerElementUserData* FbxLayerElementUserData::Create(FbxMesh* owner, const std::string& name, int id,
                                                         const std::vector<FbxDataType>& types,
                                                         const std::vector<std::string>& names) {
  if (!owner || types.size() != names.size())
    return nullptr;
  // The mesh gets the element only at the end, so an unsupported type halfway through the list
  // frees it and leaves the mesh unchanged.
  auto element = std::make_unique<FbxLayerElementUserData>();
  element->m_Name = name;
  element->m_Id = id;
  // One value per polygon; the reference mode stays at the base's default, eDirect.
  element->m_Mapping = eByPolygon;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const EFbxType type = types[i].GetType();
    if (!IsIntegral(type) && type != eFbxFloat && type != eFbxDouble)
      return nullptr;
    CArray array;
    array.m_Name = names[i];
    array.m_Type = FbxDataType(type);
    element->m_Arrays.push_back(std::move(array));
  }
  return static_cast<FbxLayerElementUserData*>(owner->AddElement(std::move(element)));
}

std::string FbxLayerElementUserData::GetDataName(int i) const {
  return i >= 0 && i < GetDirectArrayCount() ? m_Arrays[std::size_t(i)].m_Name : std::string();
}

FbxDataType FbxLayerElementUserData::GetDataType(int i) const {
  return i >= 0 && i < GetDirectArrayCount() ? m_Arrays[std::size_t(i)].m_Type : FbxDataType();
}

// The pointer leads into m_Arrays, so it no longer holds once ReadArrays rebuilds that list. The
// range test has to come first, since the type test already reads the entry.
FbxLayerElementArrayTemplate<int>* FbxLayerElementUserData::GetIntArray(int i) {
  if (i < 0 || i >= GetDirectArrayCount() || !IsIntegral(m_Arrays[std::size_t(i)].m_Type.GetType()))
    return nullptr;
  return &m_Arrays[std::size_t(i)].m_Ints;
}

FbxLayerElementArrayTemplate<double>* FbxLayerElementUserData::GetDoubleArray(int i) {
  if (i < 0 || i >= GetDirectArrayCount() || IsIntegral(m_Arrays[std::size_t(i)].m_Type.GetType()))
    return nullptr;
  return &m_Arrays[std::size_t(i)].m_Reals;
}

void FbxLayerElementUserData::ResizeAllDirectArrays(int n) {
  for (CArray& array : m_Arrays) {
    // With n = 4 an int or bool array gets four ints and no reals, a float or double array the
    // reverse. A negative n empties both, as Resize treats it as zero.
    array.m_Ints.Resize(IsIntegral(array.m_Type.GetType()) ? n : 0);
    array.m_Reals.Resize(IsIntegral(array.m_Type.GetType()) ? 0 : n);
  }
}

bool FbxLayerElementUserData::SameData(const FbxLayerElement& other) const {
  const auto* same = dynamic_cast<const FbxLayerElementUserData*>(&other);
  if (!same || !FbxLayerElement::SameData(other) || m_Id != same->m_Id || m_Arrays.size() != same->m_Arrays.size())
    return false;
  for (std::size_t i = 0; i < m_Arrays.size(); ++i) {
    // Arrays are compared position by position, so the same arrays in another order count as
    // different. Comparing both value lists needs no look at the type, because the unused one is
    // empty on both sides.
    const CArray &a = m_Arrays[i], &b = same->m_Arrays[i];
    if (a.m_Name != b.m_Name || !(a.m_Type == b.m_Type) || !(a.m_Ints == b.m_Ints) || !(a.m_Reals == b.m_Reals))
      return false;
  }
  return true;
}

void FbxLayerElementUserData::ReadArrays(const CFbxNode& record) {
  m_Arrays.clear();
  // Without an integer id field, m_Id keeps its value, which is 0 for a new element.
  if (const CFbxValue* id = record.ChildProp("UserDataID"); id && id->IsInteger())
    m_Id = int(id->AsInt());
  for (const CFbxNode* field : record.FindChildren("UserDataArray")) {
    // The count is tested before any property is touched, so the reads below stay within the three
    // entries.
    if (field->m_Props.size() != 3 || !field->m_Props[0].IsText() || !field->m_Props[1].IsText() ||
        !field->m_Props[2].IsArray())
      throw CEx("FBX user data '" + m_Name + "' holds a malformed array.");
    CArray array;
    array.m_Name = field->m_Props[0].AsString();
    array.m_Type = FbxDataType::FromFileName(field->m_Props[1].AsString(), {});
    const EFbxType type = array.m_Type.GetType();
    // Bools are held as ints as well; WriteArrays turns them back into a bool array by type.
    if (IsIntegral(type))
      array.m_Ints.Values() = field->m_Props[2].ToInt32s();
    else if (type == eFbxFloat || type == eFbxDouble)
      array.m_Reals.Values() = field->m_Props[2].ToDoubles();
    else
      throw CEx("FBX user data '" + m_Name + "' holds an array of unsupported type '" + field->m_Props[1].AsString() + "'.");
    m_Arrays.push_back(std::move(array));
  }
}

void FbxLayerElementUserData::WriteArrays(CFbxNode& record) const {
  record.SetChild("UserDataID", {CFbxValue::Int32(m_Id)});
  // The arrays are appended one by one below, so any still in the record would otherwise be
  // written twice.
  record.RemoveChildren("UserDataArray");
  for (const CArray& array : m_Arrays) {
    const EFbxType type = array.m_Type.GetType();
    // The last branch means double: Create and ReadArrays let in only bool, int, float and double.
    CFbxValue values = type == eFbxBool  ? CFbxValue::BoolArray({array.m_Ints.Values().begin(), array.m_Ints.Values().end()})
                       : type == eFbxInt ? CFbxValue::Int32Array(array.m_Ints.Values())
                       : type == eFbxFloat
                           ? CFbxValue::FloatArray({array.m_Reals.Values().begin(), array.m_Reals.Values().end()})
                           : CFbxValue::DoubleArray(array.m_Reals.Values());
    record.AddChild("UserDataArray", {CFbxValue::String(array.m_Name), CFbxValue::String(array.m_Type.GetName()),
                                      std::move(values)});
  }
}

} // namespace NJIX
