// Draws the program's picture files into a folder: the icon mosaic "AllIcons.png" (cells of 32 x 32
// pixels), the window icon "logo512x512.png" and the default grid texture "numberedGrid.jpg".
// Everything is drawn here, from shapes and a small built-in font; the build runs it and puts the
// files beside the executable.
//
//   talvo_make_resources <folder>
#include "lib/files/CRGBImage.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct CRGBA {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// An RGBA picture, rows from the top.
class CPicture {
public:
  CPicture(int width, int height) : m_width(width), m_height(height), m_pixels(std::size_t(width) * height) {}
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  CRGBA& At(int x, int y) { return m_pixels[std::size_t(y) * m_width + x]; }
  const CRGBA& At(int x, int y) const { return m_pixels[std::size_t(y) * m_width + x]; }
  // Blends `colour` over the pixel with coverage `cover` (0 to 1); outside pixels are dropped.
  void Blend(int x, int y, CRGBA colour, double cover)
  {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || cover <= 0.0)
      return;
    CRGBA& p = At(x, y);
    const double a = std::min(1.0, cover) * colour.a / 255.0;
    const double keep = p.a / 255.0 * (1.0 - a);
    const double outA = a + keep;
    const auto mix = [&](std::uint8_t src, std::uint8_t dst) {
      return std::uint8_t(std::lround(outA > 0.0 ? (src * a + dst * keep) / outA : 0.0));
    };
    p = {mix(colour.r, p.r), mix(colour.g, p.g), mix(colour.b, p.b), std::uint8_t(std::lround(outA * 255.0))};
  }

private:
  int m_width;
  int m_height;
  std::vector<CRGBA> m_pixels;
};

// --- PNG writing: 8-bit RGBA, one IDAT chunk, zlib's deflate

void PutBE32(std::string& out, std::uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out += char((v >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data)
{
  PutBE32(out, std::uint32_t(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBE32(out, std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

bool WritePng(const CPicture& picture, const std::string& path)
{
  std::string raw;
  raw.reserve(std::size_t(picture.Height()) * (1 + 4 * std::size_t(picture.Width())));
  for (int y = 0; y < picture.Height(); ++y) {
    raw += '\0'; // no filter
    for (int x = 0; x < picture.Width(); ++x) {
      const CRGBA& p = picture.At(x, y);
      raw += char(p.r);
      raw += char(p.g);
      raw += char(p.b);
      raw += char(p.a);
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), 9) != Z_OK)
    return false;
  packed.resize(packedSize);

  std::string header;
  PutBE32(header, std::uint32_t(picture.Width()));
  PutBE32(header, std::uint32_t(picture.Height()));
  header += char(8); // bit depth
  header += char(6); // RGBA
  header += std::string(3, '\0');
  std::string file = "\x89PNG\r\n\x1a\n";
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", "");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), std::streamsize(file.size()));
  return bool(out);
}

// --- shapes, drawn with 4 x 4 supersampling

template <class Inside>
void Fill(CPicture& picture, int x0, int y0, int x1, int y1, CRGBA colour, Inside inside)
{
  constexpr int kSamples = 4;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
      picture.Blend(x, y, colour, double(hits) / (kSamples * kSamples));
    }
}

double Cross(double ax, double ay, double bx, double by, double px, double py)
{
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// A colour around the wheel, `t` in 0 to 1, kept bright on the dark theme.
CRGBA Hue(double t)
{
  const auto channel = [&](double offset) {
    const double v = 0.5 + 0.5 * std::cos(2.0 * M_PI * (t + offset));
    return std::uint8_t(std::lround(90 + 150 * v));
  };
  return {channel(0.0), channel(1.0 / 3.0), channel(2.0 / 3.0), 255};
}

// One icon: glyph `shape` in `colour`, in the cell whose top left corner is (cx, cy).
void DrawIcon(CPicture& picture, int cx, int cy, int shape, CRGBA colour)
{
  const double mx = cx + 16.0, my = cy + 16.0;
  const CRGBA light{220, 220, 220, 255};
  const auto box = [&](double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
  };
  const auto disc = [&](double ox, double oy, double r) {
    return [=](double x, double y) { return (x - ox) * (x - ox) + (y - oy) * (y - oy) <= r * r; };
  };
  const auto ring = [&](double ox, double oy, double r0, double r1) {
    return [=](double x, double y) {
      const double d = (x - ox) * (x - ox) + (y - oy) * (y - oy);
      return d <= r1 * r1 && d >= r0 * r0;
    };
  };
  const auto triangle = [&](double ax, double ay, double bx, double by, double qx, double qy) {
    return [=](double x, double y) {
      const double c1 = Cross(ax, ay, bx, by, x, y), c2 = Cross(bx, by, qx, qy, x, y), c3 = Cross(qx, qy, ax, ay, x, y);
      return (c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0);
    };
  };
  const int x0 = cx + 2, y0 = cy + 2, x1 = cx + 30, y1 = cy + 30;
  switch (shape % 12) {
  case 0: // square
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 7, cy + 7, cx + 25, cy + 25));
    break;
  case 1: // disc
    Fill(picture, x0, y0, x1, y1, colour, disc(mx, my, 10));
    break;
  case 2: // triangle
    Fill(picture, x0, y0, x1, y1, colour, triangle(mx, cy + 5, cx + 5, cy + 26, cx + 27, cy + 26));
    break;
  case 3: // ring
    Fill(picture, x0, y0, x1, y1, colour, ring(mx, my, 6, 11));
    break;
  case 4: // plus
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 13, cy + 5, cx + 19, cy + 27));
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 5, cy + 13, cx + 27, cy + 19));
    break;
  case 5: // arrow right
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 5, cy + 13, cx + 18, cy + 19));
    Fill(picture, x0, y0, x1, y1, colour, triangle(cx + 17, cy + 6, cx + 17, cy + 26, cx + 28, my));
    break;
  case 6: // 2 x 2 grid
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        Fill(picture, x0, y0, x1, y1, colour, box(cx + 6 + 11 * i, cy + 6 + 11 * j, cx + 15 + 11 * i, cy + 15 + 11 * j));
    break;
  case 7: // diamond
    Fill(picture, x0, y0, x1, y1, colour, [=](double x, double y) { return std::abs(x - mx) + std::abs(y - my) <= 11; });
    break;
  case 8: // frame
    Fill(picture, x0, y0, x1, y1, colour, [=](double x, double y) {
      return box(cx + 6, cy + 6, cx + 26, cy + 26)(x, y) && !box(cx + 10, cy + 10, cx + 22, cy + 22)(x, y);
    });
    break;
  case 9: // two dots joined
    Fill(picture, x0, y0, x1, y1, colour, disc(cx + 9, cy + 23, 4));
    Fill(picture, x0, y0, x1, y1, colour, disc(cx + 23, cy + 9, 4));
    Fill(picture, x0, y0, x1, y1, light, [=](double x, double y) {
      return std::abs((x - cx) + (y - cy) - 32.0) < 2.2 && x > cx + 9 && x < cx + 23;
    });
    break;
  case 10: // half disc over a bar
    Fill(picture, x0, y0, x1, y1, colour, [=](double x, double y) { return disc(mx, cy + 18, 10)(x, y) && y <= cy + 18; });
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 6, cy + 21, cx + 26, cy + 25));
    break;
  default: // cross
    Fill(picture, x0, y0, x1, y1, colour, [=](double x, double y) {
      return std::abs((x - mx) - (y - my)) < 3.0 || std::abs((x - mx) + (y - my)) < 3.0;
    });
    break;
  }
}

// The mosaic: `columns` x `rows` cells of 32 x 32; each cell a glyph of its own.
CPicture MakeMosaic(int columns, int rows)
{
  CPicture picture(columns * 32, rows * 32);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const int index = row * columns + column;
      DrawIcon(picture, column * 32, row * 32, index, Hue(double((index * 7) % 29) / 29.0));
    }
  return picture;
}

// The window icon: a dark rounded tile with an unfolded cube in UV space, in the brand orange.
CPicture MakeLogo()
{
  constexpr int kSize = 512;
  CPicture picture(kSize, kSize);
  const CRGBA tile{40, 40, 44, 255}, orange{255, 64, 0, 255}, light{210, 210, 210, 255};
  Fill(picture, 0, 0, kSize, kSize, tile, [](double x, double y) {
    const double r = 80.0, lo = r, hi = kSize - r;
    const double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
    return dx * dx + dy * dy <= r * r;
  });
  // A cross of six squares: the cube's faces laid flat.
  constexpr double kFace = 96.0;
  const std::array<std::array<int, 2>, 6> faces{{{1, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}}};
  const double ox = (kSize - 4 * kFace) / 2.0, oy = (kSize - 3 * kFace) / 2.0;
  for (const auto& face : faces) {
    const double fx = ox + face[0] * kFace, fy = oy + face[1] * kFace;
    const CRGBA colour = (face[0] == 1 && face[1] == 1) ? orange : light;
    Fill(picture, int(fx), int(fy), int(fx + kFace) + 1, int(fy + kFace) + 1, colour,
         [=](double x, double y) { return x >= fx + 6 && x < fx + kFace - 6 && y >= fy + 6 && y < fy + kFace - 6; });
  }
  return picture;
}

// --- the grid texture: 8 x 8 cells in two shades with their names ("A1" ... "H8") and fine lines

// 5 x 7 glyphs, one row per byte, bit 4 on the left.
const std::array<std::uint8_t, 7>& Glyph(char c)
{
  static const std::array<std::array<std::uint8_t, 7>, 18> glyphs{{
      {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
      {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
      {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
      {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
      {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
      {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
      {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
      {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
      {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
      {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
      {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // A
      {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, // B
      {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, // C
      {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, // D
      {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, // E
      {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, // F
      {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, // G
      {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // H
  }};
  return c >= 'A' ? glyphs[std::size_t(10 + c - 'A')] : glyphs[std::size_t(c - '0')];
}

void DrawText(NJIX::CRGBImage& image, int x, int y, int scale, const std::string& text, std::uint8_t r,
              std::uint8_t g, std::uint8_t b)
{
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto& rows = Glyph(text[i]);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if ((rows[std::size_t(row)] >> (4 - col)) & 1)
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx)
              image.WritePixel(unsigned(x + (int(i) * 6 + col) * scale + sx), unsigned(y + row * scale + sy), r, g, b);
  }
}

bool MakeGrid(const std::string& path)
{
  constexpr int kSize = 1024, kCells = 8, kCell = kSize / kCells;
  NJIX::CRGBImage image(kSize, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const bool dark = ((x / kCell) + (y / kCell)) % 2 == 1;
      const bool line = x % (kCell / 4) == 0 || y % (kCell / 4) == 0;
      std::uint8_t v = dark ? 150 : 205;
      if (line)
        v = std::uint8_t(v - 40);
      image.WritePixel(unsigned(x), unsigned(y), v, v, std::uint8_t(v + (dark ? 20 : 10)));
    }
  for (int row = 0; row < kCells; ++row)
    for (int column = 0; column < kCells; ++column) {
      const std::string name = std::string(1, char('A' + column)) + char('1' + (kCells - 1 - row));
      DrawText(image, column * kCell + 22, row * kCell + 36, 7, name, 40, 40, 60);
    }
  return image.WriteJpeg(path.c_str());
}

}

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  bool ok = WritePng(MakeMosaic(16, 16), folder + "AllIcons.png");
  ok = WritePng(MakeLogo(), folder + "logo512x512.png") && ok;
  try {
    ok = MakeGrid(folder + "numberedGrid.jpg") && ok;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    ok = false;
  }
  if (!ok)
    std::fprintf(stderr, "Could not write the pictures into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
