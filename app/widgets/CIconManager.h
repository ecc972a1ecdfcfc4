#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

// The icon mosaic "AllIcons.png": one picture of 32 x 32 cells, one icon per cell, read once at
// start-up and cut into bitmaps on demand. UI thread only.
class CIconManager {
public:
  static constexpr int kCellSize = 32;

  // Reads the mosaic; CEx "Failed to load icon mosaic file" when the file is missing, does not
  // decode or holds not even one whole cell. A failed load keeps the mosaic already loaded.
  void LoadImage(const wxString& path);
  bool IsLoaded() const { return m_mosaic.IsOk(); }
  int GetColumnCount() const { return IsLoaded() ? m_mosaic.GetWidth() / kCellSize : 0; }
  int GetRowCount() const { return IsLoaded() ? m_mosaic.GetHeight() / kCellSize : 0; }
  // The cell at (column, row); an invalid bitmap outside the mosaic.
  wxBitmap GetIcon(int column, int row) const;

private:
  wxImage m_mosaic;
};
