/*
 * Converts strings to UTF-8 and back, taking an empty decoding result as the signal to try the
 * next encoding.
 */
#include "app/widgets/NWxText.h"

#include <wx/strconv.h>

namespace NWxText {

std::string ToBytes(const wxString& text)
{
  const wxScopedCharBuffer utf8 = text.utf8_str();
  // The explicit length keeps embedded null characters.
  return std::string(utf8.data(), utf8.length());
}

wxString FromBytes(const std::string& bytes)
{
  // Returning early here means an empty result below can only be a failed decoding.
  if (bytes.empty())
    return wxString();
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  if (text.empty())
    text = wxString(bytes.data(), wxConvLibc, bytes.size());
  if (text.empty())
    text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return text;
}

}
