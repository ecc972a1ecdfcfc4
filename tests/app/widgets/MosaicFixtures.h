#pragma once

// A test icon mosaic whose every cell quarter has a colour of its own, so a cut region tells by its
// pixels which cell and quarter it came from.

#include <wx/image.h>

#include <string>

namespace widgettest {

constexpr int kMosaicColumns = 12;
constexpr int kMosaicRows = 11;

// The colour of quarter `quarter` (0 top left, 1 top right, 2 bottom left, 3 bottom right) of cell
// (row, column).
inline wxColour CellColour(int row, int column, int quarter)
{
  return wxColour(static_cast<unsigned char>(10 + 20 * column), static_cast<unsigned char>(10 + 20 * row),
                  static_cast<unsigned char>(30 + 60 * quarter));
}

inline wxImage MakeMosaic()
{
  wxImage mosaic(kMosaicColumns * 32, kMosaicRows * 32);
  for (int row = 0; row < kMosaicRows; ++row)
    for (int column = 0; column < kMosaicColumns; ++column)
      for (int quarter = 0; quarter < 4; ++quarter) {
        const wxColour c = CellColour(row, column, quarter);
        mosaic.SetRGB(wxRect(column * 32 + (quarter % 2) * 16, row * 32 + (quarter / 2) * 16, 16, 16), c.Red(),
                      c.Green(), c.Blue());
      }
  return mosaic;
}

// Writes the mosaic as a PNG file; false when it could not be written.
inline bool SaveMosaic(const std::string& path)
{
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
    wxImage::AddHandler(new wxPNGHandler);
  return MakeMosaic().SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

inline wxColour PixelOf(const wxImage& image, int x, int y)
{
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

}
