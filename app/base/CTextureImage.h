#pragma once

#include <cstdint>
#include <vector>

// An RGB image of the views' textures, 8 bits per channel, rows top first. The core builds and
// flips it; the interface decodes files into it and uploads it to the canvases.
class CTextureImage {
public:
  CTextureImage() = default;
  // A cleared (black) image.
  CTextureImage(unsigned width, unsigned height);

  unsigned GetWidth() const { return m_width; }
  unsigned GetHeight() const { return m_height; }
  bool IsOk() const { return m_width > 0 && m_height > 0; }
  // Packed RGB bytes, width x height x 3.
  const std::vector<std::uint8_t>& GetData() const { return m_data; }
  std::vector<std::uint8_t>& SetData() { return m_data; }

  // Red of (x, y); the other channels follow. No bounds check beyond the vector's.
  const std::uint8_t* Pixel(unsigned x, unsigned y) const { return &m_data[(std::size_t(y) * m_width + x) * 3]; }
  void SetPixel(unsigned x, unsigned y, std::uint8_t r, std::uint8_t g, std::uint8_t b);

  // Reverses the order of the rows: the views read textures bottom row first.
  void FlipVertical();

  // A resolution by resolution checkerboard: cells of resolution / (2 x repetition) pixels (2 in
  // place of 2 x repetition when repetition is 0, at least 1 pixel), grey 100 where the cell
  // column and row have the same parity, 255 where they differ, so the top-left cell is dark.
  static CTextureImage Checkerboard(unsigned resolution, unsigned repetition);

private:
  unsigned m_width = 0;
  unsigned m_height = 0;
  std::vector<std::uint8_t> m_data;
};
