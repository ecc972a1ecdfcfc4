/*
 * Converts the value and index arrays of a layer element between file records and typed arrays.
 * The base's ReadRecord calls ReadArrays and then DropArrays on its kept copy, so the numbers are
 * not held twice. WriteRecord starts from that copy and WriteArrays fills the same fields again.
 * Width, fixed at compile time by T, decides whether the direct field is handled as plain ints or
 * as groups of doubles.
 */
#pragma once

#include "lib/io/fbx/FbxLayerElement.h"
#include "lib/io/fbx/FbxLayerElementArrayTemplate.h"
#include "lib/io/fbx/FbxVector2.h"
#include "lib/io/fbx/FbxVector4.h"

#include <type_traits>

namespace NJIX {

// A layer element with a direct array of T (FbxVector4 normals, FbxVector2 UVs, int smoothing
// values) and an index array. The record names of both arrays come from the concrete element; an
// empty name means the element has no such array in the file.
template <class T> class FbxLayerElementTemplate : public FbxLayerElement {
public:
  FbxLayerElementArrayTemplate<T>& GetDirectArray() { return m_Direct; }
  const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return m_Direct; }
  FbxLayerElementArrayTemplate<int>& GetIndexArray() { return m_Index; }
  const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return m_Index; }

  bool SameData(const FbxLayerElement& other) const override {
    // An element with another value type gives null here and compares as different. The stored
    // number type, m_DirectType, takes no part in the comparison.
    const auto* same = dynamic_cast<const FbxLayerElementTemplate*>(&other);
    return same && FbxLayerElement::SameData(other) && m_Direct == same->m_Direct && m_Index == same->m_Index;
  }

protected:
  FbxLayerElementTemplate(EType type, int version, const char* directName, const char* indexName)
      : FbxLayerElement(type, version), m_DirectName(directName), m_IndexName(indexName) {}

  // Components of one direct value in the file.
  static constexpr std::size_t Width() {
    // Only x, y and z of an FbxVector4 pass through the file; the fourth component is neither read
    // nor written.
    if constexpr (std::is_same_v<T, FbxVector4>)
      return 3;
    else if constexpr (std::is_same_v<T, FbxVector2>)
      return 2;
    else
      return 1;
  }

  void ReadArrays(const CFbxNode& record) override {
    m_Direct.Clear();
    m_Index.Clear();
    if (*m_DirectName)
      if (const CFbxValue* direct = record.ChildProp(m_DirectName)) {
        // Remembered so that WriteArrays can write floats back as floats; for vectors, any other
        // type is written as doubles.
        m_DirectType = direct->GetType();
        if constexpr (Width() == 1) {
          m_Direct.Values() = direct->ToInt32s();
        } else {
          // Declared beside flat because flat is a reference that may point into it, so it has to
          // live just as long.
          std::vector<double> scratch;
          const std::vector<double>& flat = direct->AsDoubles(scratch);
          // Ten numbers would be refused for normals (10 % 3 is 1) but accepted as five UVs.
          if (flat.size() % Width() != 0)
            throw CEx("FBX " + RecordName() + " '" + m_Name + "' holds " + std::to_string(flat.size()) +
                      " numbers, not a whole number of values.");
          auto& values = m_Direct.Values();
          values.resize(flat.size() / Width());
          for (std::size_t i = 0; i < values.size(); ++i)
            for (std::size_t k = 0; k < Width(); ++k)
              values[i][int(k)] = flat[i * Width() + k];
        }
      }
    if (*m_IndexName)
      if (const CFbxValue* index = record.ChildProp(m_IndexName))
        m_Index.Values() = index->ToInt32s();
  }

  void WriteArrays(CFbxNode& record) const override {
    if (*m_DirectName) {
      if constexpr (Width() == 1) {
        record.SetChild(m_DirectName, {CFbxValue::Int32Array(m_Direct.Values())});
      } else {
        std::vector<double> flat;
        flat.reserve(m_Direct.Values().size() * Width());
        for (const T& value : m_Direct.Values())
          for (std::size_t k = 0; k < Width(); ++k)
            flat.push_back(value[int(k)]);
        if (m_DirectType == CFbxValue::EType::FloatArray)
          record.SetChild(m_DirectName, {CFbxValue::FloatArray(std::vector<float>(flat.begin(), flat.end()))});
        else
          record.SetChild(m_DirectName, {CFbxValue::DoubleArray(std::move(flat))});
      }
    }
    if (*m_IndexName) {
      // An indexed element writes its index field even when empty, while a direct one without
      // indices must not keep a leftover field from the source record.
      if (m_Reference != eDirect || m_Index.GetCount() > 0)
        record.SetChild(m_IndexName, {CFbxValue::Int32Array(m_Index.Values())});
      else
        record.RemoveChildren(m_IndexName);
    }
  }

  // Clears only the values; the child nodes stay and so keep their place among the other fields.
  void DropArrays(CFbxNode& record) const override {
    for (CFbxNode& child : record.m_Children)
      if ((*m_DirectName && child.m_Name == m_DirectName) || (*m_IndexName && child.m_Name == m_IndexName))
        child.m_Props.clear();
  }

  // The names are kept as bare pointers and must outlive the element; the concrete elements pass
  // string literals.
  const char* m_DirectName;
  const char* m_IndexName;
  CFbxValue::EType m_DirectType = CFbxValue::EType::DoubleArray;
  FbxLayerElementArrayTemplate<T> m_Direct;
  FbxLayerElementArrayTemplate<int> m_Index;
};

} // namespace NJIX
