#pragma once

#include "lib/io/fbx/CFbxNode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace NJIX {

// Binary FBX 7.x records: reading a whole file into a CFbxDocument and writing one back.
// Versions 7100 to 7700 are read (64-bit record headers from 7500 on); 7100 to 7500 are written.
// Every offset, length and array size is checked against the file before use, and compressed
// arrays may not inflate beyond what zlib can reach from their compressed size, so a broken or
// hostile file ends in CExFbxFile, never in a crash or an oversized allocation.
namespace NFbxBinary {

// The 21 characters and 2 bytes that open every binary FBX file.
constexpr std::string_view Magic {"Kaydara FBX Binary  \0\x1a\0", 23};
// Deepest record nesting accepted; real files stay below ten.
constexpr int MaxDepth = 64;
// Arrays above this many bytes are written zlib-compressed, smaller ones raw.
constexpr std::size_t CompressAbove = 128;

// Whether the bytes start like a binary FBX file.
bool IsBinaryFbx(std::string_view bytes);
// The version field of a binary file; CExFbxFile when the header is missing.
unsigned ReadVersion(std::string_view bytes);
// The whole file as records; CExFbxFile (InvalidFile or InvalidFileVersion) with a message naming
// the byte offset of the fault. A file that ends without its closing null record (cut short), or
// holds more after it than a footer, is damaged.
CFbxDocument Read(std::string_view bytes);
// The document as a file of its version (CEx for a version outside 7100..7500).
std::string Write(const CFbxDocument& document);

} // namespace NFbxBinary
} // namespace NJIX
