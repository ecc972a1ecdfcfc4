#pragma once

#include <wx/string.h>

#include <string>

// Text between the toolkit's strings and the core's bytes. The core keeps UTF-8; a file's bytes that
// are no UTF-8 are read in the locale's multibyte encoding, else as Latin-1, so that no text comes
// out empty and is then saved over the file.
namespace NWxText {

std::string ToBytes(const wxString& text);
wxString FromBytes(const std::string& bytes);

}
