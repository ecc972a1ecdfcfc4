/*
 * Keeps raw bytes in a std::string, so copies are independent and equality goes by content, zero
 * bytes included.
 */
#pragma once

#include <string>

namespace NJIX {

// Bytes of a blob property, held by value.
class FbxBlob {
public:
  FbxBlob() = default;
  FbxBlob(const void* data, std::size_t size) : m_Bytes(static_cast<const char*>(data), size) {}
  explicit FbxBlob(std::string bytes) : m_Bytes(std::move(bytes)) {}

  // The pointer leads into this object and lapses when the blob is changed or destroyed.
  const void* Access() const { return m_Bytes.data(); }
  std::size_t Size() const { return m_Bytes.size(); }
  const std::string& Bytes() const { return m_Bytes; }
  bool operator==(const FbxBlob& other) const { return m_Bytes == other.m_Bytes; }

private:
  std::string m_Bytes;
};

} // namespace NJIX
