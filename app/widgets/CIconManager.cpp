/*
 * Loads one picture of icons and cuts single icons out of it as images or bitmaps. LoadImage has
 * to succeed first, since GetIconImage throws until m_mosaic is valid. GetIcon only converts what
 * GetIconImage returns, and neither changes m_mosaic.
 */
#include "app/widgets/CIconManager.h"

#include "lib/core/CEx.h"

#include <wx/filefn.h>
#include <wx/log.h>

void CIconManager::LoadImage(const wxString& path)
{
  // AddHandler takes ownership, so the handler is not deleted here; the lookup keeps a second load
  // from registering another.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
    wxImage::AddHandler(new wxPNGHandler);
  wxImage mosaic;
  {
    // The toolkit's own box about a missing file would wait for a click before our error.
    wxLogNull quiet;
    if (!wxFileExists(path) || !mosaic.LoadFile(path, wxBITMAP_TYPE_ANY))
      throw NJIX::CEx("Failed to load icon mosaic file");
  }
  if (!mosaic.IsOk() || mosaic.GetWidth() < kCellSize || mosaic.GetHeight() < kCellSize)
    throw NJIX::CEx("Failed to load icon mosaic file");
  m_mosaic = mosaic;
}

wxImage CIconManager::GetIconImage(int row, int column, bool grey, bool highlight, ICON_SUBPARTS part) const
{
  if (!IsLoaded())
    throw NJIX::CEx("Icon mosaic file is not loaded yet");
  // A -1 in either place replaces both, so (3, -1) gives cell (9, 5), not (3, 5).
  if (row == -1 || column == -1) {
    row = kDefaultRow;
    column = kDefaultColumn;
  }
  if (column < 0 || row < 0 || column >= GetColumnCount() || row >= GetRowCount())
    return wxImage();
  constexpr int kHalf = kCellSize / 2;
  wxRect region(column * kCellSize, row * kCellSize, kCellSize, kCellSize);
  switch (part) {
  case SUBPART_TOP_LEFT:
    region = wxRect(region.x, region.y, kHalf, kHalf);
    break;
  case SUBPART_TOP_RIGHT:
    region = wxRect(region.x + kHalf, region.y, kHalf, kHalf);
    break;
  case SUBPART_BOTTOM_LEFT:
    region = wxRect(region.x, region.y + kHalf, kHalf, kHalf);
    break;
  case SUBPART_BOTTOM_RIGHT:
    region = wxRect(region.x + kHalf, region.y + kHalf, kHalf, kHalf);
    break;
  default:
    break;
  }
  wxImage icon = m_mosaic.GetSubImage(region);
  if (grey)
    icon = icon.ConvertToGreyscale();
  // A whole cell grows from 32 to 36 pixels and loses 2 on each side. A greyed icon has no
  // saturation, so turning its hue changes nothing and only the enlargement shows.
  if (highlight) {
    icon.RotateHue(0.5);
    icon.Rescale(kCellSize + 4, kCellSize + 4, wxIMAGE_QUALITY_HIGH);
    icon = icon.GetSubImage(wxRect(2, 2, kCellSize, kCellSize));
  }
  // Must follow the highlight step, whose rescaling would undo the shrink.
  if (part == SUBPART_WHOLE_SMALL)
    icon.Rescale(kHalf, kHalf, wxIMAGE_QUALITY_NORMAL);
  return icon;
}

wxBitmap CIconManager::GetIcon(int row, int column, bool grey, bool highlight, ICON_SUBPARTS part) const
{
  const wxImage icon = GetIconImage(row, column, grey, highlight, part);
  return icon.IsOk() ? wxBitmap(icon) : wxBitmap();
}

wxSize CIconManager::GetSize(ICON_SUBPARTS part)
{
  switch (part) {
  case SUBPART_WHOLE_SMALL:
  case SUBPART_TOP_LEFT:
  case SUBPART_TOP_RIGHT:
  case SUBPART_BOTTOM_LEFT:
  case SUBPART_BOTTOM_RIGHT:
    return wxSize(kCellSize / 2, kCellSize / 2);
  default:
    return wxSize(kCellSize, kCellSize);
  }
}
