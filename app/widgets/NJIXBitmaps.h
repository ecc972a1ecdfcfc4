#pragma once

#include <wx/bitmap.h>

// The bitmaps the owner-drawn buttons derive from their normal one. An invalid bitmap gives an
// invalid one.
namespace NJIXBitmaps {

// Shrunk to three quarters (integer sizes, normal quality) and centred on a transparent canvas of
// the bitmap's own size, the offset rounded down.
wxBitmap Pressed(const wxBitmap& bitmap);
// Every alpha value halved (rounding down); a bitmap without alpha gets an opaque one first.
wxBitmap Disabled(const wxBitmap& bitmap);
// In grey scale with the toolkit's default luminance weights.
wxBitmap Grey(const wxBitmap& bitmap);

}
