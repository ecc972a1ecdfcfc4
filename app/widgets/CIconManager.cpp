#include "app/widgets/CIconManager.h"

#include "lib/core/CEx.h"

#include <wx/filefn.h>
#include <wx/log.h>

void CIconManager::LoadImage(const wxString& path)
{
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

wxBitmap CIconManager::GetIcon(int column, int row) const
{
  if (column < 0 || row < 0 || column >= GetColumnCount() || row >= GetRowCount())
    return wxBitmap();
  return wxBitmap(m_mosaic.GetSubImage(wxRect(column * kCellSize, row * kCellSize, kCellSize, kCellSize)));
}
