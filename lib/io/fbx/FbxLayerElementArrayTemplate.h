#pragma once

#include "lib/core/CEx.h"

#include <string>
#include <vector>

namespace NJIX {

// The direct or index array of a layer element. Reads are checked: an index from a file that
// lies outside the array throws CEx instead of reading beyond it.
template <class T> class FbxLayerElementArrayTemplate {
public:
  int GetCount() const { return int(m_Values.size()); }
  T GetAt(int i) const {
    if (i < 0 || std::size_t(i) >= m_Values.size())
      throw CEx("FBX layer element index " + std::to_string(i) + " is outside its array of " +
                std::to_string(m_Values.size()) + " values.");
    return m_Values[std::size_t(i)];
  }
  void SetAt(int i, const T& value) {
    if (i < 0 || std::size_t(i) >= m_Values.size())
      throw CEx("FBX layer element index " + std::to_string(i) + " is outside its array of " +
                std::to_string(m_Values.size()) + " values.");
    m_Values[std::size_t(i)] = value;
  }
  // Appends and answers the new index.
  int Add(const T& value) {
    m_Values.push_back(value);
    return int(m_Values.size()) - 1;
  }
  void Clear() { m_Values.clear(); }
  // New entries are value-initialised.
  void Resize(int count) { m_Values.resize(count > 0 ? std::size_t(count) : 0); }
  const std::vector<T>& Values() const { return m_Values; }
  std::vector<T>& Values() { return m_Values; }
  bool operator==(const FbxLayerElementArrayTemplate& other) const { return m_Values == other.m_Values; }

private:
  std::vector<T> m_Values;
};

} // namespace NJIX
