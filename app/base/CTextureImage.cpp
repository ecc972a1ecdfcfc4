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
  for (unsigned y = 0; y < resolution; ++y)
    for (unsigned x = 0; x < resolution; ++x) {
      const std::uint8_t level = ((x / cell) % 2 == (y / cell) % 2) ? 100 : 255;
      image.SetPixel(x, y, level, level, level);
    }
  return image;
}
