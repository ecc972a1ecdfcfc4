#include "app/base/NLogText.h"

namespace NLogText {

std::string Cut(std::string_view text, std::size_t maxBytes)
{
  if (text.size() <= maxBytes + kNoteBytes)
    return std::string(text);
  std::size_t kept = maxBytes;
  // Never half a character: back up over the continuation bytes of the one the cut falls in.
  while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
    --kept;
  const bool lineEnd = text.back() == '\n';
  std::string cut(text.substr(0, kept));
  cut += " [... " + std::to_string(text.size() - kept) + " more bytes left out]";
  if (lineEnd)
    cut += '\n';
  return cut;
}

}
