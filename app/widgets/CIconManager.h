#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

// The icon mosaic "AllIcons.png": one picture of 32 x 32 cells, one icon per cell, read once at
// start-up and cut into bitmaps on demand, whole, shrunk or by quarter, greyed or highlighted. UI
// thread only.
class CIconManager {
public:
  static constexpr int kCellSize = 32;
  // The cell used for row or column -1.
  static constexpr int kDefaultRow = 9;
  static constexpr int kDefaultColumn = 5;

  // Which region of a cell an icon shows.
  enum ICON_SUBPARTS {
    SUBPART_WHOLE = 0,        // 32 x 32
    SUBPART_WHOLE_SMALL = 1,  // the whole cell scaled to 16 x 16
    SUBPART_TOP_LEFT = 2,     // the 16 x 16 quarters
    SUBPART_TOP_RIGHT = 3,
    SUBPART_BOTTOM_LEFT = 4,
    SUBPART_BOTTOM_RIGHT = 5
  };

  // Reads the mosaic; CEx "Failed to load icon mosaic file" when the file is missing, does not
  // decode or holds not even one whole cell. A failed load keeps the mosaic already loaded.
  void LoadImage(const wxString& path);
  bool IsLoaded() const { return m_mosaic.IsOk(); }
  int GetColumnCount() const { return IsLoaded() ? m_mosaic.GetWidth() / kCellSize : 0; }
  int GetRowCount() const { return IsLoaded() ? m_mosaic.GetHeight() / kCellSize : 0; }

  // The icon of cell (row, column), -1 in either for the default cell: the region `part`, greyed
  // (the toolkit's luminance weights), then highlighted (hue turned half round, enlarged by 36/32
  // about its centre, always 32 x 32), then shrunk to 16 x 16 for SUBPART_WHOLE_SMALL. An invalid
  // image for a cell outside the mosaic; CEx "Icon mosaic file is not loaded yet" before a load.
  wxImage GetIconImage(int row, int column, bool grey, bool highlight, ICON_SUBPARTS part) const;
  // The same as a bitmap of the screen's depth.
  wxBitmap GetIcon(int row, int column, bool grey, bool highlight, ICON_SUBPARTS part) const;
  // 16 x 16 for parts 1 to 5, 32 x 32 for the whole cell and any other value.
  static wxSize GetSize(ICON_SUBPARTS part);

private:
  wxImage m_mosaic;
};
