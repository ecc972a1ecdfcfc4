#pragma once

#include <cstdint>
#include <vector>

// A CPU copy of a view's colour-id image: one 24-bit id per pixel (red | green << 8 | blue << 16),
// 0xFFFFFF where nothing was drawn. Read back whole once after an id pass, it answers every scan
// around the mouse until the next id pass, so hovering costs no drawing. UI thread.
class CPickImage {
public:
  // Scan request bits.
  enum SCANMODES : unsigned {
    SCAN_FIRST = 0x2,  // stop at the first pixel that holds an id
    SCAN_POINT = 0x4,  // a single point becomes one pixel
    SCAN_RING1 = 0x8,  // a rectangle up to 2k pixels becomes the square of half-size k about its
    SCAN_RING2 = 0x10, // centre, for k = 1 (0x8) to 6 (0x100)
    SCAN_RING3 = 0x20,
    SCAN_RING4 = 0x40,
    SCAN_RING5 = 0x80,
    SCAN_RING6 = 0x100
  };
  static constexpr std::uint32_t kNoId = 0xFFFFFF;

  // --- filling
  // Takes a read-back of width x height RGBA bytes, GL order (row 0 at the bottom); alpha ignored.
  void Assign(int width, int height, const std::vector<std::uint8_t>& rgba);
  void Clear();
  bool IsEmpty() const { return m_ids.empty(); }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

  // --- queries (window positions from the top left)
  // The id of the pixel at (x, y); kNoId outside the image.
  std::uint32_t At(int x, int y) const;
  // The ids in the rectangle, nearest the centre first: rings 0, 1, ... each as the row below the
  // centre, the row above, the left and the right column (corners and the centre are met more than
  // once, and an id is listed at every meeting). With SCAN_FIRST only the first id met.
  std::vector<int> Scan(int x0, int y0, int x1, int y1, unsigned modes) const;

private:
  int m_width = 0;
  int m_height = 0;
  // Row 0 is the top row of the view.
  std::vector<std::uint32_t> m_ids;
};
