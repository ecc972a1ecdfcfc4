/*
 * Derives the button-state pictures by converting a bitmap to a wxImage, changing its pixels there
 * and converting back, so the source bitmap stays as it was.
 */
#include "app/widgets/NJIXBitmaps.h"

#include <wx/image.h>

namespace NJIXBitmaps {

wxBitmap Pressed(const wxBitmap& bitmap)
{
  if (!bitmap.IsOk())
    return wxBitmap();
  wxImage image = bitmap.ConvertToImage();
  const int w = image.GetWidth(), h = image.GetHeight();
  const int sw = w * 3 / 4, sh = h * 3 / 4;
  // A side of one pixel gives 1 * 3 / 4 = 0, a size Rescale can't take, so such a bitmap comes
  // back unchanged.
  if (sw <= 0 || sh <= 0)
    return bitmap;
  if (!image.HasAlpha())
    image.InitAlpha();
  image.Rescale(sw, sh, wxIMAGE_QUALITY_NORMAL);
  // A 24 pixel side shrinks to 18 and starts at (24 - 18) / 2 = 3.
  image.Resize(wxSize(w, h), wxPoint((w - sw) / 2, (h - sh) / 2), -1, -1, -1);
  return wxBitmap(image);
}

wxBitmap Disabled(const wxBitmap& bitmap)
{
  if (!bitmap.IsOk())
    return wxBitmap();
  wxImage image = bitmap.ConvertToImage();
  // GetAlpha returns null for an image without an alpha channel, so the loop below depends on this
  // step.
  if (!image.HasAlpha())
    image.InitAlpha();
  unsigned char* alpha = image.GetAlpha();
  const std::size_t count = std::size_t(image.GetWidth()) * std::size_t(image.GetHeight());
  for (std::size_t i = 0; i < count; ++i)
    alpha[i] = static_cast<unsigned char>(alpha[i] >> 1);
  return wxBitmap(image);
}

wxBitmap Grey(const wxBitmap& bitmap)
{
  if (!bitmap.IsOk())
    return wxBitmap();
  return wxBitmap(bitmap.ConvertToImage().ConvertToGreyscale());
}

}
