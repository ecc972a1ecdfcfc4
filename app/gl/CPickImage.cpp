/*
 * Keeps a top-down copy of a colour-id image and searches it outward from the middle of a
 * rectangle. Assign decodes and flips the pixels, At reads one with a bounds check, and Scan
 * shapes its rectangle and then walks square rings through At. A scan may therefore reach past the
 * image edges, where it meets only kNoId.
 */
#include "app/gl/CPickImage.h"

#include <algorithm>
#include <cstddef>

void CPickImage::Assign(int width, int height, const std::vector<std::uint8_t>& rgba)
{
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  m_ids.assign(std::size_t(m_width) * std::size_t(m_height), kNoId);
  // A short read leaves the missing pixels empty rather than reading past the buffer.
  const std::size_t rows = std::min<std::size_t>(m_height, m_width == 0 ? 0 : rgba.size() / (4 * std::size_t(m_width)));
  for (std::size_t glRow = 0; glRow < rows; ++glRow) {
    const std::uint8_t* pixel = rgba.data() + 4 * glRow * std::size_t(m_width);
    // GL's bottom row goes last: in an image 3 pixels high, glRow 0 is written to row 2.
    std::uint32_t* out = m_ids.data() + (std::size_t(m_height) - 1 - glRow) * std::size_t(m_width);
    for (int x = 0; x < m_width; ++x, pixel += 4)
      out[x] = std::uint32_t(pixel[0]) | std::uint32_t(pixel[1]) << 8 | std::uint32_t(pixel[2]) << 16;
  }
}

void CPickImage::Clear()
{
  m_width = m_height = 0;
  m_ids.clear();
}

std::uint32_t CPickImage::At(int x, int y) const
{
  if (x < 0 || y < 0 || x >= m_width || y >= m_height)
    return kNoId;
  return m_ids[std::size_t(y) * std::size_t(m_width) + std::size_t(x)];
}

std::vector<int> CPickImage::Scan(int x0, int y0, int x1, int y1, unsigned modes) const
{
  if (x0 > x1)
    std::swap(x0, x1);
  if (y0 > y1)
    std::swap(y0, y1);
  int w = x1 - x0, h = y1 - y0;
  // x1 and y1 are exclusive, so a zero-size rectangle holds no pixel. Without this bit or a ring
  // bit it gives zero rings and an empty list.
  if ((modes & SCAN_POINT) && w <= 0 && h <= 0) {
    x1 = x0 + 1;
    y1 = y0 + 1;
    w = h = 1;
  }
  for (int k = 1; k <= 6; ++k) {
    // w and h follow each enlargement, so a larger ring bit still applies after a smaller one:
    // point (10, 10) with 0x8 and 0x20 becomes 9..11, then 7..13.
    if ((modes & (SCAN_RING1 << (k - 1))) && w <= 2 * k && h <= 2 * k) {
      const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
      x0 = cx - k;
      x1 = cx + k;
      y0 = cy - k;
      y1 = cy + k;
      w = h = 2 * k;
    }
  }
  std::vector<int> found;
  const bool firstOnly = (modes & SCAN_FIRST) != 0;
  // Tests one pixel; answers whether a side should stop there.
  const auto test = [&](int px, int py) {
    // Rings are square, so on a long, thin rectangle they overrun the short side; those pixels are
    // skipped without ending the side.
    if (px < x0 || px >= x1 || py < y0 || py >= y1)
      return false;
    const std::uint32_t id = At(px, py);
    if (id == kNoId)
      return false;
    found.push_back(int(id));
    return firstOnly;
  };
  const int rings = (std::max(w, h) + 1) / 2;
  const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  for (int r = 0; r < rings; ++r) {
    const auto row = [&](int y) {
      for (int x = cx - r; x <= cx + r; ++x)
        if (test(x, y))
          return;
    };
    const auto column = [&](int x) {
      for (int y = cy - r; y <= cy + r; ++y)
        if (test(x, y))
          return;
    };
    row(cy + r);
    // The return inside the lambda ends only that side, so the scan itself has to stop here.
    if (firstOnly && !found.empty())
      return found;
    row(cy - r);
    if (firstOnly && !found.empty())
      return found;
    column(cx - r);
    if (firstOnly && !found.empty())
      return found;
    column(cx + r);
    if (firstOnly && !found.empty())
      return found;
  }
  return found;
}
