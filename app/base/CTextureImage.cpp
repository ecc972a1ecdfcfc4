#include "app/base/CTextureImage.h"

#include "lib/core/CEx.h"

#include <algorithm>

namespace {

// Larger than any texture a view uploads (16k by 16k); refusing early keeps a mistyped resolution
// from asking for many gigabytes.
constexpr unsigned kMaxSide = 16384;

}

CTextureImage::CTextureImage(unsigned width, unsigned height)
{
  if (width > kMaxSide || height > kMaxSide)
    throw NJIX::CEx("A texture of " + std::to_string(width) + " by " + std::to_string(height) +
                    " pixels is too large (at most " + std::to_string(kMaxSide) + " on a side).");
  m_width = width;
  m_height = height;
  m_data.assign(std::size_t(width) * height * 3, 0);
}

void CTextureImage::SetPixel(unsigned x, unsigned y, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
  std::uint8_t* pixel = &m_data[(std::size_t(y) * m_width + x) * 3];
  pixel[0] = r;
  pixel[1] = g;
  pixel[2] = b;
}

void CTextureImage::FlipVertical()
{
  const std::size_t row = std::size_t(m_width) * 3;
  for (unsigned top = 0, bottom = m_height; top + 1 < bottom; ++top, --bottom)
    std::swap_ranges(m_data.begin() + std::ptrdiff_t(top * row), m_data.begin() + std::ptrdiff_t((top + 1) * row),
                     m_data.begin() + std::ptrdiff_t((bottom - 1) * row));
}

CTextureImage CTextureImage::Checkerboard(unsigned resolution, unsigned repetition)
{
  CTextureImage image(resolution, resolution);
  const unsigned cells = repetition == 0 ? 2 : 2 * repetition;
  const unsigned cell = std::max(1u, resolution / cells);
  // Rows come in two kinds, by the parity of their cell row: each is made once and copied, which
  // keeps the start-up's 2000 x 2000 board to a few milliseconds.
  const std::size_t rowBytes = std::size_t(resolution) * 3;
  std::vector<std::uint8_t> rows[2];
  for (unsigned parity = 0; parity < 2; ++parity) {
    rows[parity].resize(rowBytes);
    for (unsigned x = 0; x < resolution; ++x) {
      const std::uint8_t level = (x / cell) % 2 == parity ? 100 : 255;
      std::fill_n(rows[parity].begin() + std::ptrdiff_t(3 * std::size_t(x)), 3, level);
    }
  }
  std::uint8_t* out = image.m_data.data();
  for (unsigned y = 0; y < resolution; ++y)
    std::copy(rows[(y / cell) % 2].begin(), rows[(y / cell) % 2].end(), out + std::size_t(y) * rowBytes);
  return image;
}
