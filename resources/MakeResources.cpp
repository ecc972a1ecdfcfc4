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
#include <functional>
#include <string>
#include <vector>

namespace {

// The default is transparent black, which is what a new CPicture is filled with.
struct CRGBA {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// An RGBA picture, rows from the top.
class CPicture {
public:
  // The width is widened before the multiplication, so the pixel count is not computed in int.
  CPicture(int width, int height) : m_width(width), m_height(height), m_pixels(std::size_t(width) * height) {}
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // No range check: x and y must lie inside the picture. Blend tests them before it comes here.
  CRGBA& At(int x, int y) { return m_pixels[std::size_t(y) * m_width + x]; }
  const CRGBA& At(int x, int y) const { return m_pixels[std::size_t(y) * m_width + x]; }
  // Blends `colour` over the pixel with coverage `cover` (0 to 1); outside pixels are dropped.
  void Blend(int x, int y, CRGBA colour, double cover)
  {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || cover <= 0.0)
      return;
    CRGBA& p = At(x, y);
    // Source-over blending with straight (not premultiplied) alpha: a is the share of the new
    // colour, keep what remains of the old pixel. Light grey 215 with cover 0.25 over opaque 130
    // gives (215 * 0.25 + 130 * 0.75) / 1 = 151, alpha 255.
    const double a = std::min(1.0, cover) * colour.a / 255.0;
    const double keep = p.a / 255.0 * (1.0 - a);
    const double outA = a + keep;
    // Dividing by outA takes the alpha out of the colour again: red at half cover over an empty
    // pixel stays 255 and only its alpha becomes 128. The test avoids 0 / 0 when both source and
    // pixel are fully transparent.
    const auto mix = [&](std::uint8_t src, std::uint8_t dst) {
      return std::uint8_t(std::lround(outA > 0.0 ? (src * a + dst * keep) / outA : 0.0));
    };
    // The whole new pixel is built before it is assigned, so each mix call still reads the old
    // channels through p.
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
  // Highest byte first, as PNG wants its integers: 512 becomes 00 00 02 00.
  for (int shift = 24; shift >= 0; shift -= 8)
    out += char((v >> shift) & 0xFF);
}

// Appends one PNG chunk: length, type, data, checksum. The type must have four characters, since
// exactly four are read.
void PutChunk(std::string& out, const char* type, const std::string& data)
{
  // The length counts the data alone, while the checksum below covers type and data. An empty
  // chunk such as IEND therefore has length 0 but still a checksum over its type.
  PutBE32(out, std::uint32_t(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBE32(out, std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// Builds the whole file in memory and writes it in one go; false means that the compression or the
// writing failed. An existing file at the path is replaced.
bool WritePng(const CPicture& picture, const std::string& path)
{
  std::string raw;
  // Each row is one filter byte and four bytes per pixel: a picture of 512 x 512 needs 512 * 2049
  // bytes.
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
  // packedSize goes into compress2 as the room available, here the worst case, and comes out as
  // the size really used. The resize after it cuts off the unused tail, which would otherwise end
  // up in the IDAT chunk.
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
  // Compression method, filter method and interlacing, all 0: deflate, the standard filter set,
  // rows in plain order.
  header += std::string(3, '\0');
  // The eight signature bytes contain no zero, so building the string from a C literal takes them
  // all.
  std::string file = "\x89PNG\r\n\x1a\n";
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", "");
  // Binary mode matters: a translated line end would break the signature and the compressed data.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), std::streamsize(file.size()));
  return bool(out);
}

// --- shapes, drawn with 4 x 4 supersampling

template <class Inside>
void Fill(CPicture& picture, int x0, int y0, int x1, int y1, CRGBA colour, Inside inside)
{
  // Each pixel is tested at 16 points, at offsets 0.125, 0.375, 0.625 and 0.875 in both
  // directions, and the share of hits becomes its coverage: 8 hits blend at 0.5. The rectangle is
  // half-open and also clips: a shape reaching beyond it is cut there. `inside` gets picture
  // coordinates.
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

// Twice the signed area of the triangle a, b, p: the sign tells on which side of the line from a
// to b the point p lies, and 0 means on it.
double Cross(double ax, double ay, double bx, double by, double px, double py)
{
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// A colour around the wheel, `t` in 0 to 1, kept bright on the dark theme.
CRGBA Hue(double t)
{
  // The channels are one cosine shifted by thirds of a turn, each kept between 90 and 240. At t =
  // 0 red is 240 while green and blue are near 128; at t = 0.5 red is down to 90.
  const auto channel = [&](double offset) {
    const double v = 0.5 + 0.5 * std::cos(2.0 * M_PI * (t + offset));
    return std::uint8_t(std::lround(90 + 150 * v));
  };
  return {channel(0.0), channel(1.0 / 3.0), channel(2.0 / 3.0), 255};
}

// One icon: glyph `shape` in `colour`, in the cell whose top left corner is (cx, cy).
void DrawIcon(CPicture& picture, int cx, int cy, int shape, CRGBA colour)
{
  // The centre of the cell. All positions below are in picture coordinates, since this function
  // calls Fill directly.
  const double mx = cx + 16.0, my = cy + 16.0;
  const CRGBA light{220, 220, 220, 255};
  // These helpers return predicates that copy their numbers ([=]): the helper's parameters are
  // gone by the time Fill calls the predicate.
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
  // Inside means on the same side of all three edges. Both sign patterns are accepted, so the
  // corners may be given in either direction; points on an edge count as inside.
  const auto triangle = [&](double ax, double ay, double bx, double by, double qx, double qy) {
    return [=](double x, double y) {
      const double c1 = Cross(ax, ay, bx, by, x, y), c2 = Cross(bx, by, qx, qy, x, y), c3 = Cross(qx, qy, ax, ay, x, y);
      return (c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0);
    };
  };
  // The glyphs are confined to the 28 x 28 pixels inside a margin of 2, so neighbouring cells
  // never touch.
  const int x0 = cx + 2, y0 = cy + 2, x1 = cx + 30, y1 = cy + 30;
  // Any non-negative index works: the twelve glyphs repeat, so 14 draws the triangle of case 2.
  // The default branch is the twelfth glyph, remainder 11.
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
    // The bars overlap in the middle and are blended there twice, which changes nothing for an
    // opaque colour.
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 13, cy + 5, cx + 19, cy + 27));
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 5, cy + 13, cx + 27, cy + 19));
    break;
  case 5: // arrow right
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 5, cy + 13, cx + 18, cy + 19));
    // The head starts at 17 while the shaft ends at 18, so the overlap leaves no seam between
    // them.
    Fill(picture, x0, y0, x1, y1, colour, triangle(cx + 17, cy + 6, cx + 17, cy + 26, cx + 28, my));
    break;
  case 6: // 2 x 2 grid
    // Squares of 9 at a pitch of 11: they cover 6 to 15 and 17 to 26, with a gap of 2.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        Fill(picture, x0, y0, x1, y1, colour, box(cx + 6 + 11 * i, cy + 6 + 11 * j, cx + 15 + 11 * i, cy + 15 + 11 * j));
    break;
  case 7: // diamond
    // The sum of the distances in x and y is constant along a diamond's border, here 11 from the
    // centre to each tip.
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
    // Both disc centres, (9, 23) and (23, 9), lie on x + y = 32, so a band around that line joins
    // them. The limits on x end it at the centres, and being drawn last it lies over the discs.
    Fill(picture, x0, y0, x1, y1, light, [=](double x, double y) {
      return std::abs((x - cx) + (y - cy) - 32.0) < 2.2 && x > cx + 9 && x < cx + 23;
    });
    break;
  case 10: // half disc over a bar
    // Only the part of the disc above its centre line is kept; the bar begins 3 pixels below that
    // flat side.
    Fill(picture, x0, y0, x1, y1, colour, [=](double x, double y) { return disc(mx, cy + 18, 10)(x, y) && y <= cy + 18; });
    Fill(picture, x0, y0, x1, y1, colour, box(cx + 6, cy + 21, cx + 26, cy + 25));
    break;
  default: // cross
    // Two diagonal bands with no ends of their own: the rectangle given to Fill cuts them off at
    // the margin.
    Fill(picture, x0, y0, x1, y1, colour, [=](double x, double y) {
      return std::abs((x - mx) - (y - my)) < 3.0 || std::abs((x - mx) + (y - my)) < 3.0;
    });
    break;
  }
}

// --- tool icons: pictograms drawn in cell coordinates (0 to 32, y down)

struct CPoint {
  double x, y;
};

// Distance from (px, py) to the nearest point of the segment, found by projecting onto the line
// and clamping to its ends. For a = (0, 0), b = (10, 0) and the point (13, 4), t = 1.3 is clamped
// to 1 and the distance is 5. A segment of length 0 is treated as the point a.
double SegmentDistance(double px, double py, CPoint a, CPoint b)
{
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const double t = length2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
  const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

// Even-odd rule.
bool InsidePolygon(const std::vector<CPoint>& polygon, double x, double y)
{
  bool inside = false;
  // j trails i by one and starts at the last corner, so the closing edge is included and callers
  // don't repeat the first point. For an empty polygon the loop does not run and the answer is
  // false.
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const CPoint& a = polygon[i];
    const CPoint& b = polygon[j];
    // Counts the edges that cross a ray going right from the point. Comparing both ends with the
    // same strict > counts a corner at exactly the ray's height once for edges passing through,
    // and skips horizontal edges, so the division is never by zero.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
      inside = !inside;
  }
  return inside;
}

// All these colours are opaque, so a shape drawn later hides what it fully covers instead of
// tinting it. The icons rely on that: the order of the calls is the stacking order.
const CRGBA kLight{215, 215, 215, 255};
const CRGBA kDim{130, 130, 135, 255};
const CRGBA kOrange{255, 110, 40, 255};
const CRGBA kBlue{80, 165, 255, 255};
const CRGBA kGreen{95, 205, 120, 255};
const CRGBA kRed{235, 75, 70, 255};
const CRGBA kYellow{240, 205, 70, 255};

// Drawing into one cell of the mosaic.
class CCell {
public:
  // The origin is the cell's corner in pixels: column 3, row 2 starts at (96, 64). The picture is
  // held by reference and has to outlive the cell.
  CCell(CPicture& picture, int column, int row) : m_picture(picture), m_x(column * 32), m_y(row * 32) {}

  // Every other drawing method of the class ends up here. The samples are shifted into cell
  // coordinates, so (100.125, 70.125) in the cell at (96, 64) is tested as (4.125, 6.125). Fill
  // gets only the cell's 32 x 32 pixels, so a shape that runs over the edge is cut instead of
  // reaching the next icon.
  template <class Inside>
  void Shape(CRGBA colour, Inside inside)
  {
    const int x = m_x, y = m_y;
    Fill(m_picture, x, y, x + 32, y + 32, colour, [&](double px, double py) { return inside(px - x, py - y); });
  }
  void Line(CPoint a, CPoint b, double width, CRGBA colour)
  {
    // All points within half the width of the segment, which makes the ends round: the line
    // reaches width / 2 beyond a and b.
    Shape(colour, [=](double x, double y) { return SegmentDistance(x, y, a, b) <= width / 2; });
  }
  void Lines(const std::vector<CPoint>& points, double width, CRGBA colour, bool closed = false)
  {
    // All segments are tested in one Shape call, so a pixel at a joint is blended once. Drawn one
    // by one, partly covered pixels at the joints would be blended twice and look heavier.
    Shape(colour, [&](double x, double y) {
      // Four points give three segments when open and four when closed, the modulo leading the
      // last one back to the first point. Adding to i rather than subtracting from size() keeps an
      // empty list from wrapping around.
      for (std::size_t i = 0; i + 1 < points.size() + (closed ? 1 : 0); ++i)
        if (SegmentDistance(x, y, points[i], points[(i + 1) % points.size()]) <= width / 2)
          return true;
      return false;
    });
  }
  void Box(double x0, double y0, double x1, double y1, CRGBA colour)
  {
    // Half-open, so two boxes sharing a border never claim the same sample.
    Shape(colour, [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
  }
  void Frame(double x0, double y0, double x1, double y1, double width, CRGBA colour)
  {
    // The line is centred on the rectangle's border and thus sticks out by half its width: a frame
    // from 3 to 29 with width 1.5 covers 2.25 to 29.75.
    Lines({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, width, colour, true);
  }
  void Disc(double cx, double cy, double r, CRGBA colour)
  {
    Shape(colour, [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
  }
  void Ring(double cx, double cy, double r, double width, CRGBA colour)
  {
    // r is the middle of the band: radius 4 with width 2 covers distances from 3 to 5.
    Shape(colour, [=](double x, double y) {
      return std::abs(std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - r) <= width / 2;
    });
  }
  // An arc from angle a0 to a1 (radians, counter-clockwise on screen as y grows down: clockwise).
  void Arc(double cx, double cy, double r, double a0, double a1, double width, CRGBA colour)
  {
    std::vector<CPoint> points;
    // 24 chords through 25 points. On a full turn each spans 15 degrees, and with r = 8.5 it
    // strays less than 0.1 from the circle. The last point then falls on the first, so the line
    // needs no closing.
    for (int i = 0; i <= 24; ++i) {
      const double a = a0 + (a1 - a0) * i / 24.0;
      points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    Lines(points, width, colour);
  }
  void Polygon(const std::vector<CPoint>& points, CRGBA colour)
  {
    Shape(colour, [&](double x, double y) { return InsidePolygon(points, x, y); });
  }
  // A shaft from a to b with a head at b.
  void Arrow(CPoint a, CPoint b, double width, CRGBA colour, double head = 6)
  {
    // a and b must differ, since the direction is divided by their distance.
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / length, uy = dy / length;
    // The shaft ends where the head begins, not at b, so its round end cannot blunt the tip. From
    // (12, 18) to (29, 18) with head 6 the base is (23, 18) and the head's back corners are at 18
    // - 4.2 and 18 + 4.2.
    const CPoint base{b.x - ux * head, b.y - uy * head};
    Line(a, base, width, colour);
    Polygon({b, {base.x - uy * head * 0.7, base.y + ux * head * 0.7}, {base.x + uy * head * 0.7, base.y - ux * head * 0.7}},
            colour);
  }

private:
  CPicture& m_picture;
  int m_x;
  int m_y;
};

// A small quad mesh of n x n faces over the square (x0, y0)-(x1, y1).
void Mesh(CCell& cell, double x0, double y0, double x1, double y1, int n, CRGBA colour, double width = 1.2)
{
  // n faces need n + 1 lines each way, hence <=. From 5 to 27 with n = 2 they lie at 5, 16 and 27,
  // positions that icons below use to place marks on the mesh. n must be at least 1.
  for (int i = 0; i <= n; ++i) {
    const double t = double(i) / n;
    cell.Line({x0 + (x1 - x0) * t, y0}, {x0 + (x1 - x0) * t, y1}, width, colour);
    cell.Line({x0, y0 + (y1 - y0) * t}, {x1, y0 + (y1 - y0) * t}, width, colour);
  }
}

// An island: a rounded blob.
std::vector<CPoint> Blob(double cx, double cy, double r)
{
  std::vector<CPoint> points;
  for (int i = 0; i < 20; ++i) {
    const double a = 2 * M_PI * i / 20;
    // The sine of three times the angle gives three soft bulges; the radius stays between 0.82 r
    // and 1.18 r. With r = 12 around the cell's centre the shape reaches at most 14.16 from it and
    // is not cut.
    const double k = 1.0 + 0.18 * std::sin(3 * a);
    points.push_back({cx + r * k * std::cos(a), cy + r * k * std::sin(a)});
  }
  return points;
}

// Scissors: two rings and crossing blades.
void Scissors(CCell& cell, CRGBA colour)
{
  cell.Ring(8, 24, 4, 2, colour);
  cell.Ring(16, 27, 4, 2, colour);
  // Each blade starts about 4 from the centre of its ring, that is on the ring itself, so handle
  // and blade join.
  cell.Line({10.5, 21}, {26, 5}, 2.4, colour);
  cell.Line({14, 23.5}, {25, 9}, 2.4, colour);
}

// A pin: a head and a needle.
void Pin(CCell& cell, double x, double y, CRGBA colour)
{
  // (x, y) is a point on the needle, not the head: for (9, 23) the head is centred at (14, 18) and
  // the needle ends at (6, 26). The needle is drawn second and shows over the head.
  cell.Disc(x + 5, y - 5, 4.5, colour);
  cell.Line({x + 5, y - 5}, {x - 3, y + 3}, 2, kLight);
}

// A brush: a handle and a round tip over a ring showing its reach.
void Brush(CCell& cell, CRGBA colour)
{
  // Only the tip takes the given colour, which tells the brush icons apart. It is drawn last, so
  // it covers the lower end of the handle.
  cell.Ring(14, 18, 10, 1.5, kDim);
  cell.Line({26, 4}, {17, 13}, 3, kLight);
  cell.Disc(14.5, 15.5, 4, colour);
}

// A window: folder, disk and other file glyphs share it.
void Folder(CCell& cell, CRGBA colour)
{
  cell.Polygon({{3, 9}, {12, 9}, {14, 12}, {29, 12}, {29, 26}, {3, 26}}, colour);
}

void Disk(CCell& cell, CRGBA colour)
{
  // The label and the lower panel are painted over the body, so the body has to come first.
  cell.Polygon({{5, 4}, {24, 4}, {28, 8}, {28, 28}, {5, 28}}, colour);
  cell.Box(10, 4, 22, 12, kLight);
  cell.Box(9, 18, 24, 28, {40, 40, 44, 255});
}

// One tool icon: its cell (column, row) and how it is drawn.
struct CToolIcon {
  // The cell is counted in cells, not pixels, from the top left of the mosaic. `draw` works in the
  // coordinates of the CCell it is handed, so an icon can move to another cell without changes to
  // its drawing.
  int column;
  int row;
  std::function<void(CCell&)> draw;
};

// Align: a bar on one side and boxes pushed against it. side: 0 left, 1 right, 2 top, 3 bottom, 4
// centre horizontal line, 5 centre vertical line.
void Align(CCell& cell, int side)
{
  // `vertical` speaks of the bar: sides 0, 1 and 5 have an upright one, and the boxes then stretch
  // left to right.
  const bool vertical = side == 0 || side == 1 || side == 5;
  const double bar = side == 0 ? 5 : side == 1 ? 27 : side == 2 ? 5 : side == 3 ? 27 : 16;
  if (vertical)
    cell.Line({bar, 3}, {bar, 29}, 2.5, kOrange);
  else
    cell.Line({3, bar}, {29, bar}, 2.5, kOrange);
  // The two boxes differ in length, so that the side they line up on can be told from the ragged
  // one.
  const double lengths[2] = {16, 10};
  for (int i = 0; i < 2; ++i) {
    // The boxes take 7 to 15 and 18 to 26 along the bar.
    const double across0 = 7 + i * 11, across1 = across0 + 8;
    const double l = lengths[i];
    // Start of a box across the bar: 2 past it, ending 2 before it, or centred on it. For side 1
    // with length 16 that is 27 - 2 - 16 = 9, so the box spans 9 to 25; for side 5 it is 16 - 8 =
    // 8, spanning 8 to 24.
    double a0 = side == 0 || side == 2 ? bar + 2 : side == 1 || side == 3 ? bar - 2 - l : bar - l / 2;
    if (vertical)
      cell.Box(a0, across0, a0 + l, across1, kLight);
    else
      cell.Box(across0, a0, across1, a0 + l, kLight);
  }
}

// Flip: a triangle and its mirror about an axis; `which` marks one half (0 both, 1 first, 2 second).
void Flip(CCell& cell, bool horizontal, int which)
{
  // Half 1 is the left or upper triangle, half 2 the right or lower one; an unmarked half is
  // dimmed, not left out.
  const auto colour = [&](int half) { return which == 0 || which == half ? kLight : kDim; };
  if (horizontal) {
    cell.Line({16, 3}, {16, 29}, 1.5, kOrange);
    // The two triangles mirror each other about 16, so matching coordinates add up to 32: 13 and
    // 19, 3 and 29. A change to one needs the same change in the other.
    cell.Polygon({{13, 8}, {13, 24}, {3, 24}}, colour(1));
    cell.Polygon({{19, 8}, {19, 24}, {29, 24}}, colour(2));
  } else {
    cell.Line({3, 16}, {29, 16}, 1.5, kOrange);
    cell.Polygon({{8, 13}, {24, 13}, {24, 3}}, colour(1));
    cell.Polygon({{8, 19}, {24, 19}, {24, 29}}, colour(2));
  }
}

// Distribute: three bars with a mark at the same place of each (mode 0 left or top, 1 centre, 2
// right or bottom), or marks of the even gaps between them (mode 3).
void Distribute(CCell& cell, bool horizontal, int mode)
{
  // Half lengths: the first bar runs from 14 - 8 to 14 + 8. Each bar is 4 thick and `at` gives
  // where it starts: 5, 14.5 and 24.
  const double sizes[3] = {8, 5, 7};
  const auto at = [](int i) { return 5 + i * 9.5; };
  for (int i = 0; i < 3; ++i) {
    const double l = sizes[i];
    if (horizontal)
      cell.Box(at(i), 14 - l, at(i) + 4, 14 + l, kLight);
    else
      cell.Box(14 - l, at(i), 14 + l, at(i) + 4, kLight);
  }
  for (int i = 0; i < 3; ++i) {
    // Three bars have only two gaps between them.
    if (mode == 3 && i == 2)
      break;
    // For modes 0 to 2 the mark is centred 0, 2 or 4 into the 4-thick bar: its start, middle or
    // end. In mode 3 it lies in the gap after the bar: the first bar ends at 9, the next starts at
    // 14.5, and the mark goes from 10 to 13.5.
    const double from = mode == 3 ? at(i) + 5 : at(i) + 2 * mode - 0.5;
    const double to = mode == 3 ? at(i) + 8.5 : at(i) + 2 * mode + 0.5;
    if (horizontal)
      cell.Line({from, 28}, {to, 28}, 2.5, kOrange);
    else
      cell.Line({28, from}, {28, to}, 2.5, kOrange);
  }
}

// Only collects the icons; the drawing happens when MakeMosaic calls each `draw`, after this
// function has returned. The functions must therefore capture by value: a reference to a local
// such as `weld`, `stack`, `eye` or a loop variable would dangle by then.
std::vector<CToolIcon> ToolIcons()
{
  using C = CCell;
  std::vector<CToolIcon> icons;
  // Column first, then row. When a cell is added twice, the later icon is ignored by MakeMosaic.
  const auto add = [&](int column, int row, std::function<void(CCell&)> draw) {
    icons.push_back({column, row, std::move(draw)});
  };
  // Number fields: increment and decrement arrows (row 6, columns 8 and 9); the default icon.
  add(8, 6, [](C& c) { c.Polygon({{16, 5}, {28, 25}, {4, 25}}, kLight); });
  add(9, 6, [](C& c) { c.Polygon({{16, 27}, {28, 7}, {4, 7}}, kLight); });
  add(5, 9, [](C& c) {
    c.Ring(16, 16, 11, 2.5, kLight);
    // From the left over the top to the lower right, as angles grow clockwise here: the hook of a
    // question mark, which the short line and the dot complete.
    c.Arc(16, 12.5, 4.5, M_PI, 2.35 * M_PI, 2.6, kOrange);
    c.Line({18.5, 16}, {16, 19}, 2.6, kOrange);
    c.Disc(16, 23.5, 1.8, kOrange);
  });

  // Files, history, computation.
  add(0, 0, [](C& c) { Folder(c, kYellow); });
  add(5, 7, [](C& c) {
    Folder(c, kYellow);
    c.Frame(15, 15, 25, 25, 1.5, kBlue);
  });
  add(0, 1, [](C& c) { Disk(c, kBlue); });
  add(0, 2, [](C& c) {
    Disk(c, kBlue);
    c.Line({14, 26}, {28, 12}, 3, kOrange);
  });
  add(1, 9, [](C& c) {
    c.Frame(4, 8, 20, 28, 2, kLight);
    c.Arrow({12, 18}, {29, 18}, 3, kOrange);
  });
  add(10, 1, [](C& c) {
    c.Frame(7, 6, 25, 29, 2, kLight);
    c.Box(12, 3, 20, 8, kLight);
    c.Line({11, 15}, {21, 15}, 1.5, kLight);
    c.Line({11, 20}, {21, 20}, 1.5, kLight);
  });
  add(10, 2, [](C& c) {
    c.Frame(7, 6, 25, 29, 2, kLight);
    c.Box(12, 3, 20, 8, kLight);
    c.Arrow({16, 12}, {16, 26}, 3, kOrange);
  });
  add(10, 3, [](C& c) {
    Folder(c, kYellow);
    c.Arrow({12, 22}, {22, 15}, 2.5, {40, 40, 44, 255}, 5);
  });
  add(0, 8, [](C& c) {
    c.Arc(17, 18, 9, -M_PI * 0.9, M_PI * 0.5, 3, kLight);
    c.Polygon({{2, 12}, {12, 12}, {6, 4}}, kLight);
  });
  // The mirror image of the icon at (0, 8) about x = 16: the arc's centre goes from 17 to 15, the
  // head's corner from 2 to 30, and an angle a becomes pi - a.
  add(0, 9, [](C& c) {
    c.Arc(15, 18, 9, M_PI * 0.5, M_PI * 1.9, 3, kLight);
    c.Polygon({{30, 12}, {20, 12}, {26, 4}}, kLight);
  });
  add(0, 7, [](C& c) {
    c.Polygon({{11, 3}, {21, 3}, {29, 11}, {29, 21}, {21, 29}, {11, 29}, {3, 21}, {3, 11}}, kRed);
    c.Box(9, 14, 23, 18, kLight);
  });
  add(1, 1, [](C& c) {
    // Unflatten: a cube back from the flat layout.
    c.Polygon({{16, 4}, {28, 10}, {16, 16}, {4, 10}}, kLight);
    // The three faces share the corner (16, 16) and each pair shares an edge, so the different
    // shades alone make the cube.
    c.Polygon({{4, 10}, {16, 16}, {16, 29}, {4, 23}}, kDim);
    c.Polygon({{28, 10}, {16, 16}, {16, 29}, {28, 23}}, kOrange);
  });

  // Element modes: point, edge, polygon, island.
  add(3, 6, [](C& c) {
    Mesh(c, 5, 5, 27, 27, 2, kDim);
    // The same 5, 16 and 27 at which Mesh puts its lines, so the dots sit on the crossings; the
    // middle one is picked out.
    for (double x : {5.0, 16.0, 27.0})
      for (double y : {5.0, 16.0, 27.0})
        c.Disc(x, y, 2.6, x == 16 && y == 16 ? kOrange : kLight);
  });
  add(3, 7, [](C& c) {
    Mesh(c, 5, 5, 27, 27, 2, kDim);
    c.Line({5, 16}, {27, 16}, 3.2, kOrange);
  });
  add(3, 8, [](C& c) {
    Mesh(c, 5, 5, 27, 27, 2, kDim);
    // Fills the upper right face just up to its lines: they are 1.2 wide, so the one at 16 ends at
    // 16.6 and the one at 27 starts at 26.4.
    c.Box(16.6, 5.6, 26.4, 15.4, kOrange);
  });
  add(3, 9, [](C& c) { c.Polygon(Blob(16, 16, 11), kOrange); });

  // Tool modes.
  add(3, 2, [](C& c) { c.Polygon({{8, 4}, {8, 26}, {13, 21}, {17, 29}, {20, 27.5}, {16.5, 20}, {23, 20}}, kLight); });
  add(11, 1, [](C& c) {
    c.Arrow({16, 16}, {16, 3}, 2.5, kLight, 5);
    c.Arrow({16, 16}, {16, 29}, 2.5, kLight, 5);
    c.Arrow({16, 16}, {3, 16}, 2.5, kLight, 5);
    c.Arrow({16, 16}, {29, 16}, 2.5, kLight, 5);
    // Drawn last to cover the spot where the four shafts start.
    c.Disc(16, 16, 3, kOrange);
  });
  add(7, 8, [](C& c) { Brush(c, kGreen); });
  add(8, 7, [](C& c) { Brush(c, kBlue); });
  add(7, 6, [](C& c) { Brush(c, kYellow); });
  add(3, 4, [](C& c) {
    Brush(c, kDim);
    Pin(c, 9, 23, kRed);
  });
  add(6, 4, [](C& c) {
    c.Disc(16, 16, 3, kOrange);
    for (int i = 0; i < 8; ++i) {
      // Eight directions, 45 degrees apart. Each arrow runs from 6 to 14 from the centre, of which
      // the head takes 4.
      const double a = M_PI * i / 4;
      c.Arrow({16 + 6 * std::cos(a), 16 + 6 * std::sin(a)}, {16 + 14 * std::cos(a), 16 + 14 * std::sin(a)}, 1.8, kLight, 4);
    }
  });
  add(6, 3, [](C& c) {
    c.Disc(16, 16, 3, kOrange);
    for (int i = 0; i < 8; ++i) {
      const double a = M_PI * i / 4;
      // The same arrows with their ends swapped, so they point at the centre.
      c.Arrow({16 + 14 * std::cos(a), 16 + 14 * std::sin(a)}, {16 + 6 * std::cos(a), 16 + 6 * std::sin(a)}, 1.8, kLight, 4);
    }
  });
  add(6, 5, [](C& c) {
    c.Polygon(Blob(11, 19, 7), kDim);
    c.Arrow({12, 18}, {28, 6}, 2.8, kOrange);
  });

  // Area tools.
  add(7, 2, [](C& c) { c.Frame(5, 8, 27, 24, 2, kLight); });
  add(7, 5, [](C& c) {
    // The loop is closed by the last argument of Lines; the tail is a line of its own.
    std::vector<CPoint> loop = Blob(17, 13, 9);
    c.Lines(loop, 2, kLight, true);
    c.Line({12, 21}, {8, 29}, 2, kLight);
  });
  add(7, 4, [](C& c) {
    const std::vector<CPoint> points = {{4, 26}, {10, 8}, {19, 20}, {28, 5}};
    c.Lines(points, 2, kLight);
    for (const CPoint& p : points)
      c.Disc(p.x, p.y, 2.5, kOrange);
  });
  add(7, 3, [](C& c) { c.Ring(16, 16, 11, 2, kLight); });

  // Edge path tools and symmetry.
  add(2, 2, [](C& c) {
    c.Ring(16, 16, 11, 1.2, kDim);
    c.Ring(16, 16, 6, 1.2, kDim);
    // A full turn halfway between the two dim rings: 8.5 is the mean of 6 and 11.
    c.Arc(16, 16, 8.5, 0, 2 * M_PI, 3, kOrange);
  });
  add(2, 1, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 3, kDim);
    // The mesh lines lie at 4, 12, 20 and 28, so each corner of the path is a crossing and the
    // path follows mesh edges.
    c.Lines({{4, 28}, {12, 28}, {12, 12}, {28, 12}, {28, 4}}, 3, kOrange);
    c.Disc(4, 28, 2.8, kLight);
    c.Disc(28, 4, 2.8, kLight);
  });
  add(5, 8, [](C& c) {
    c.Line({16, 2}, {16, 30}, 1.5, kOrange);
    c.Polygon(Blob(9, 16, 6), kLight);
    c.Polygon(Blob(23, 16, 6), kDim);
  });

  // Layout.
  add(1, 2, [](C& c) {
    c.Frame(3, 3, 29, 29, 1.5, kDim);
    // The four boxes keep a gap of 2 to each other and to the frame's line at 3 and 29.
    c.Box(5, 5, 17, 15, kOrange);
    c.Box(19, 5, 27, 19, kLight);
    c.Box(5, 17, 15, 27, kLight);
    c.Box(17, 21, 27, 27, kOrange);
  });
  add(5, 5, [](C& c) {
    c.Frame(3, 3, 29, 29, 1.5, kDim);
    c.Box(6, 6, 14, 14, kLight);
    c.Arrow({10, 10}, {25, 25}, 2.2, kOrange, 5);
  });
  add(5, 3, [](C& c) {
    c.Frame(3, 3, 29, 29, 1.5, kDim);
    c.Box(7, 7, 25, 25, kLight);
    for (const CPoint corner : {CPoint{4, 4}, CPoint{28, 4}, CPoint{4, 28}, CPoint{28, 28}})
      c.Disc(corner.x, corner.y, 2.2, kOrange);
  });
  add(5, 4, [](C& c) {
    c.Polygon({{6, 10}, {24, 5}, {27, 24}, {9, 27}}, kDim);
    c.Frame(7, 7, 25, 25, 2, kOrange);
  });
  add(8, 2, [](C& c) {
    c.Frame(4, 4, 28, 28, 2, kLight);
    // The strokes spell 1:1, a flag and a stem for each digit with two dots between; the second
    // digit is the first moved 11 to the right.
    c.Line({9, 12}, {12, 9}, 2, kOrange);
    c.Line({12, 9}, {12, 23}, 2, kOrange);
    c.Disc(16, 13, 1.5, kOrange);
    c.Disc(16, 19, 1.5, kOrange);
    c.Line({20, 12}, {23, 9}, 2, kOrange);
    c.Line({23, 9}, {23, 23}, 2, kOrange);
  });
  add(9, 2, [](C& c) {
    c.Box(4, 4, 14, 14, kOrange);
    c.Frame(12, 12, 28, 28, 2, kLight);
    c.Arrow({13, 13}, {25, 25}, 2, kLight, 5);
  });
  add(10, 9, [](C& c) {
    c.Frame(3, 3, 29, 29, 2, kOrange);
    c.Box(9, 9, 17, 17, kLight);
    c.Arrow({13, 13}, {25, 25}, 2, kLight, 5);
  });
  // Pick density: a pipette. Its buttons show only the cell's top-left quarter, so it lies there.
  add(13, 8, [](C& c) {
    // Nothing here may pass 16 in x or y. The upper disc ends at 12.5 + 2.8 = 15.3 and the lower
    // one at 13.6 + 1.6 = 15.2.
    c.Line({3.5, 12.5}, {10, 6}, 2.6, kLight);
    c.Line({7.5, 3.5}, {12.5, 8.5}, 2.2, kLight);
    c.Disc(12.5, 3.5, 2.8, kOrange);
    c.Disc(2.8, 13.6, 1.6, kOrange);
  });
  add(13, 9, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 4, kLight, 1);
    c.Disc(16, 16, 5, kOrange);
  });
  add(13, 10, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 4, kLight, 1);
    // The coarse lines at 4, 16 and 28 fall on every second fine one and must be drawn after them
    // to cover them.
    Mesh(c, 4, 4, 28, 28, 2, kOrange, 2);
  });

  // Straighten and friends.
  add(2, 6, [](C& c) {
    c.Lines({{4, 20}, {10, 14}, {16, 22}, {22, 14}, {28, 18}}, 1.5, kDim);
    c.Line({4, 12}, {28, 12}, 3, kOrange);
  });
  add(2, 5, [](C& c) {
    c.Lines({{20, 4}, {14, 10}, {22, 16}, {14, 22}, {18, 28}}, 1.5, kDim);
    c.Line({10, 4}, {10, 28}, 3, kOrange);
  });
  add(2, 7, [](C& c) {
    c.Lines({{4, 26}, {10, 18}, {14, 20}, {20, 10}, {28, 6}}, 1.5, kDim);
    c.Line({4, 22}, {28, 4}, 3, kOrange);
  });
  add(2, 10, [](C& c) {
    c.Line({4, 10}, {28, 6}, 3, kOrange);
    c.Line({4, 26}, {28, 22}, 3, kOrange);
    c.Line({16, 12}, {16, 20}, 1.5, kDim);
  });
  add(7, 11, [](C& c) {
    c.Polygon({{5, 8}, {27, 4}, {25, 28}, {7, 24}}, kDim);
    c.Frame(6, 6, 26, 26, 2.5, kOrange);
  });
  // This icon and its two neighbours in the column start from one crooked quad; the orange lines
  // show which sides end up straight: all four, the horizontal pair or the vertical pair.
  add(7, 10, [](C& c) {
    c.Polygon({{5, 8}, {27, 4}, {25, 28}, {7, 24}}, kDim);
    c.Line({6, 6}, {26, 6}, 2.5, kOrange);
    c.Line({6, 26}, {26, 26}, 2.5, kOrange);
  });
  add(7, 9, [](C& c) {
    c.Polygon({{5, 8}, {27, 4}, {25, 28}, {7, 24}}, kDim);
    c.Line({6, 6}, {6, 26}, 2.5, kOrange);
    c.Line({26, 6}, {26, 26}, 2.5, kOrange);
  });
  add(8, 8, [](C& c) { Align(c, 0); });
  add(8, 9, [](C& c) { Align(c, 1); });
  add(9, 8, [](C& c) { Align(c, 2); });
  add(9, 9, [](C& c) { Align(c, 3); });
  add(9, 0, [](C& c) { Align(c, 4); });
  add(9, 1, [](C& c) { Align(c, 5); });
  add(12, 9, [](C& c) {
    c.Line({4, 6}, {28, 6}, 3, kOrange);
    c.Polygon(Blob(16, 20, 7), kLight);
    c.Arrow({16, 13}, {16, 9}, 2, kOrange, 4);
  });
  add(12, 11, [](C& c) {
    c.Line({3, 16}, {29, 16}, 1.5, kOrange);
    c.Polygon(Blob(10, 16, 5), kLight);
    c.Polygon(Blob(22, 16, 5), kLight);
  });
  add(12, 10, [](C& c) {
    c.Line({16, 3}, {16, 29}, 1.5, kOrange);
    c.Polygon(Blob(16, 10, 5), kLight);
    c.Polygon(Blob(16, 22, 5), kLight);
  });
  // In the mosaic the icon with both halves marked lies between the single ones: rows 0, 1 and 2
  // hold `which` 1, 0 and 2, and rows 3 to 5 repeat this for the other direction.
  add(12, 1, [](C& c) { Flip(c, true, 0); });
  add(12, 0, [](C& c) { Flip(c, true, 1); });
  add(12, 2, [](C& c) { Flip(c, true, 2); });
  add(12, 4, [](C& c) { Flip(c, false, 0); });
  add(12, 3, [](C& c) { Flip(c, false, 1); });
  add(12, 5, [](C& c) { Flip(c, false, 2); });
  add(13, 0, [](C& c) { Distribute(c, true, 0); });
  add(13, 1, [](C& c) { Distribute(c, true, 1); });
  add(13, 2, [](C& c) { Distribute(c, true, 2); });
  add(13, 3, [](C& c) { Distribute(c, false, 0); });
  add(13, 4, [](C& c) { Distribute(c, false, 1); });
  add(13, 5, [](C& c) { Distribute(c, false, 2); });
  // For the gap marks the order turns round: here the vertical icon comes before the horizontal
  // one, while modes 0 to 2 have the horizontal ones first.
  add(13, 6, [](C& c) { Distribute(c, false, 3); });
  add(13, 7, [](C& c) { Distribute(c, true, 3); });
  // One mesh with three frame sizes: 3 to 29 around it, 9 to 23 inside it, and 6 to 26 in between.
  for (int mode = 0; mode < 3; ++mode)
    add(11, 3 + mode, [mode](C& c) {
      Mesh(c, 4, 4, 28, 28, 2, kDim, 1);
      const double r = mode == 0 ? 13 : mode == 1 ? 7 : 10;
      c.Frame(16 - r, 16 - r, 16 + r, 16 + r, 2, kOrange);
    });
  // Stacks.
  const auto stack = [](C& c, CRGBA top) {
    c.Polygon(Blob(13, 13, 8), kDim);
    c.Polygon(Blob(19, 19, 8), top);
  };
  add(5, 10, [stack](C& c) {
    stack(c, kLight);
    c.Line({16, 2}, {16, 30}, 1.2, kOrange);
  });
  add(5, 11, [stack](C& c) {
    stack(c, kBlue);
    c.Line({16, 2}, {16, 30}, 1.2, kOrange);
  });
  add(11, 10, [stack](C& c) { stack(c, kOrange); });
  // Island groups: stack similar islands (two alike islands brought onto each other) and stack the
  // overlapping sets (overlapping islands inside a group frame).
  add(10, 10, [](C& c) {
    c.Polygon(Blob(9, 9, 6), kDim);
    c.Polygon(Blob(20, 20, 9), kOrange);
    c.Arrow({10, 10}, {16, 16}, 2, kLight, 4);
  });
  add(11, 9, [stack](C& c) {
    stack(c, kOrange);
    c.Frame(2.5, 2.5, 29.5, 29.5, 1.6, kLight);
  });

  // Automatic seams.
  // Mosaic: a surface cut into flat charts.
  add(9, 5, [](C& c) {
    // The outline of a box seen from a corner; the lines inside meet at (16, 13) and turn it into
    // three faces.
    c.Polygon({{4, 8}, {16, 3}, {28, 8}, {28, 24}, {16, 29}, {4, 24}}, kDim);
    c.Lines({{4, 8}, {16, 13}, {28, 8}}, 2, kOrange);
    c.Line({16, 13}, {16, 29}, 2, kOrange);
    c.Line({4, 18}, {16, 21}, 2, kOrange);
  });
  add(9, 7, [](C& c) {
    c.Polygon({{16, 3}, {29, 16}, {16, 29}, {3, 16}}, kDim);
    c.Lines({{16, 3}, {16, 29}}, 2.4, kOrange);
    c.Lines({{9, 10}, {16, 16}, {23, 10}}, 2, kOrange);
  });
  add(10, 8, [](C& c) {
    c.Polygon({{3, 26}, {16, 6}, {29, 26}}, kDim);
    c.Lines({{3, 26}, {16, 6}, {29, 26}}, 2.6, kOrange);
  });
  add(11, 6, [](C& c) {
    c.Frame(6, 6, 26, 26, 2, kLight);
    c.Line({6, 16}, {26, 16}, 2.4, kOrange);
    c.Line({16, 6}, {16, 26}, 2.4, kOrange);
  });
  add(8, 3, [](C& c) {
    c.Polygon(Blob(16, 16, 12), kDim);
    // Holes are painted in a dark colour because Blend can only keep or raise a pixel's alpha,
    // never make it transparent again.
    c.Disc(10, 12, 3.5, {40, 40, 44, 255});
    c.Disc(22, 20, 3.5, {40, 40, 44, 255});
    c.Line({10, 12}, {22, 20}, 2.2, kOrange);
  });
  add(11, 0, [](C& c) {
    c.Ring(16, 16, 11, 5, kDim);
    c.Line({16, 3}, {16, 10}, 2.4, kOrange);
    c.Arc(16, 16, 5.5, 0, 2 * M_PI, 2.2, kOrange);
  });
  add(12, 6, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 3, kDim);
    // The same path appears in the icons of rows 6 to 8 of this column and ties them together;
    // here it follows the mesh lines at 4, 12, 20 and 28.
    c.Lines({{4, 12}, {12, 12}, {12, 28}}, 3, kOrange);
    c.Polygon({{20, 2}, {30, 2}, {30, 12}}, kYellow);
  });
  add(12, 7, [](C& c) {
    c.Lines({{4, 12}, {12, 12}, {12, 28}}, 3, kOrange);
    c.Polygon({{17, 6}, {29, 10}, {25, 24}, {15, 20}}, kLight);
    c.Polygon({{20, 2}, {30, 2}, {30, 12}}, kYellow);
  });
  add(12, 8, [](C& c) {
    c.Lines({{4, 12}, {12, 12}, {12, 28}}, 3, kOrange);
    c.Box(16, 4, 22, 12, kLight);
    c.Box(24, 4, 29, 16, kLight);
    c.Box(16, 14, 22, 28, kLight);
    c.Box(24, 18, 29, 28, kLight);
  });

  // Cut and weld.
  add(1, 0, [](C& c) { Scissors(c, kOrange); });
  add(4, 7, [](C& c) {
    // The scissors are dimmed in this icon and the next two, so the mark drawn over them stands
    // out.
    Scissors(c, kDim);
    c.Line({4, 4}, {28, 28}, 2.5, kRed);
  });
  add(4, 8, [](C& c) {
    Scissors(c, kDim);
    c.Polygon({{18, 18}, {30, 22}, {22, 30}}, kGreen);
  });
  add(4, 9, [](C& c) {
    Scissors(c, kDim);
    c.Arc(23, 23, 5, 0, 1.6 * M_PI, 2, kBlue);
  });
  // Two slabs with a gap from 14 to 18, bridged by four slanted stitches drawn last so they lie
  // over both. The icons using it differ only in the slabs' colours.
  const auto weld = [](C& c, CRGBA left, CRGBA right) {
    c.Polygon({{3, 6}, {14, 6}, {14, 26}, {3, 26}}, left);
    c.Polygon({{18, 6}, {29, 6}, {29, 26}, {18, 26}}, right);
    for (double y : {9.0, 14.0, 19.0, 24.0})
      c.Line({11, y}, {21, y + 2.5}, 2, kOrange);
  };
  add(1, 3, [weld](C& c) { weld(c, kLight, kLight); });
  add(0, 3, [weld](C& c) { weld(c, kLight, kDim); });
  add(2, 0, [weld](C& c) { weld(c, kBlue, kLight); });

  // Selection.
  add(10, 7, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 3, kOrange, 2.2);
  });
  add(2, 9, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 3, kDim);
    c.Line({6, 6}, {26, 26}, 3, kRed);
    c.Line({26, 6}, {6, 26}, 3, kRed);
  });
  add(3, 3, [](C& c) {
    c.Polygon(Blob(16, 16, 11), kDim);
    // The outline repeats the blob with the same numbers, so it runs exactly along the border of
    // the fill.
    c.Lines(Blob(16, 16, 11), 2.6, kOrange, true);
  });
  add(0, 10, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 3, kDim);
    c.Box(12, 12, 20, 20, kOrange);
    c.Disc(26, 26, 4, kLight);
  });
  add(4, 2, [](C& c) {
    c.Ring(16, 16, 12, 1.2, kDim);
    c.Ring(16, 16, 6, 1.2, kDim);
    c.Ring(16, 16, 9, 3, kOrange);
    c.Line({16, 4}, {16, 28}, 1.2, kDim);
    c.Line({4, 16}, {28, 16}, 1.2, kDim);
  });
  add(3, 5, [](C& c) {
    Mesh(c, 4, 4, 28, 28, 3, kDim);
    // The upright mesh edges between y = 12 and 20, that is those across the middle row of faces.
    for (double x : {4.0, 12.0, 20.0, 28.0})
      c.Line({x, 12}, {x, 20}, 3, kOrange);
  });
  add(6, 10, [](C& c) {
    c.Box(4, 8, 14, 18, kOrange);
    c.Arrow({15, 13}, {24, 13}, 2, kLight, 5);
    c.Frame(19, 18, 29, 28, 2.4, kOrange);
  });
  add(8, 5, [](C& c) {
    c.Box(4, 6, 14, 16, kBlue);
    c.Box(18, 6, 28, 16, kGreen);
    c.Box(4, 18, 14, 28, kYellow);
    c.Box(18, 18, 28, 28, kOrange);
  });
  add(10, 4, [](C& c) {
    c.Polygon(Blob(10, 12, 6), kOrange);
    c.Polygon(Blob(22, 20, 6), kOrange);
    c.Lines({{14, 26}, {18, 26}}, 1.5, kLight);
    c.Lines({{14, 29}, {18, 29}}, 1.5, kLight);
  });
  add(10, 5, [](C& c) {
    c.Box(11, 11, 21, 21, kOrange);
    c.Arrow({16, 10}, {16, 2}, 2, kLight, 4);
    c.Arrow({16, 22}, {16, 30}, 2, kLight, 4);
    c.Arrow({10, 16}, {2, 16}, 2, kLight, 4);
    c.Arrow({22, 16}, {30, 16}, 2, kLight, 4);
  });
  add(10, 6, [](C& c) {
    // The counterpart of the icon above it in the column: the arrows run towards the box instead
    // of away from it.
    c.Box(12, 12, 20, 20, kOrange);
    c.Arrow({16, 2}, {16, 10}, 2, kLight, 4);
    c.Arrow({16, 30}, {16, 22}, 2, kLight, 4);
    c.Arrow({2, 16}, {10, 16}, 2, kLight, 4);
    c.Arrow({30, 16}, {22, 16}, 2, kLight, 4);
  });
  add(0, 11, [](C& c) {
    c.Polygon({{4, 26}, {16, 5}, {28, 26}}, kRed);
    c.Arc(16, 19, 5, M_PI, 2.6 * M_PI, 2, kLight);
  });
  add(7, 0, [](C& c) {
    c.Polygon(Blob(10, 11, 6), kDim);
    c.Polygon(Blob(22, 21, 6), kDim);
    c.Line({6, 11}, {14, 11}, 2.4, kOrange);
    c.Line({18, 21}, {26, 21}, 2.4, kOrange);
  });
  add(3, 10, [](C& c) {
    c.Box(4, 4, 20, 20, kLight);
    c.Box(12, 12, 28, 28, kDim);
    // The square both boxes share, 12 to 20 in x and y; drawn last, as the second box would hide
    // it.
    c.Box(12, 12, 20, 20, kRed);
  });

  // Unfold, optimise, constraints, pins.
  add(0, 6, [](C& c) {
    c.Polygon({{16, 4}, {28, 10}, {16, 16}, {4, 10}}, kDim);
    c.Polygon({{2, 20}, {16, 20}, {16, 30}, {2, 30}}, kOrange);
    c.Polygon({{17, 20}, {30, 20}, {30, 30}, {17, 30}}, kOrange);
    c.Arrow({16, 12}, {16, 19}, 2, kLight, 4);
  });
  add(0, 4, [](C& c) {
    c.Lines({{3, 22}, {9, 10}, {15, 22}, {21, 10}, {27, 22}}, 1.5, kDim);
    // The centre lies low at y = 28, so only the upper part of the circle is drawn: an arch from
    // 144 degrees left of the right-hand axis to 36, with its top at y = 14.
    c.Arc(16, 28, 14, -M_PI * 0.8, -M_PI * 0.2, 3, kGreen);
  });
  add(4, 1, [](C& c) {
    c.Line({4, 16}, {28, 16}, 3, kOrange);
    c.Disc(4, 16, 2.6, kLight);
    c.Disc(28, 16, 2.6, kLight);
    c.Box(12, 4, 20, 8, kLight);
  });
  add(4, 0, [](C& c) {
    c.Line({16, 4}, {16, 28}, 3, kOrange);
    c.Disc(16, 4, 2.6, kLight);
    c.Disc(16, 28, 2.6, kLight);
    c.Box(24, 12, 28, 20, kLight);
  });
  add(8, 10, [](C& c) {
    c.Line({4, 24}, {12, 16}, 3, kOrange);
    c.Line({16, 12}, {26, 2}, 3, kOrange);
    c.Line({2, 28}, {30, 0}, 1, kDim);
  });
  add(4, 3, [](C& c) {
    c.Line({4, 16}, {28, 16}, 3, kDim);
    c.Line({8, 6}, {24, 26}, 2.6, kRed);
    c.Line({24, 6}, {8, 26}, 2.6, kRed);
  });
  add(4, 4, [](C& c) { Pin(c, 14, 20, kRed); });
  add(4, 5, [](C& c) {
    Pin(c, 14, 20, kDim);
    c.Line({4, 4}, {28, 28}, 2.5, kRed);
  });
  add(4, 6, [](C& c) {
    Pin(c, 8, 24, kDim);
    Pin(c, 18, 18, kDim);
    c.Line({4, 4}, {28, 28}, 2.5, kRed);
  });
  add(8, 11, [](C& c) {
    c.Line({4, 26}, {16, 16}, 2.6, kLight);
    c.Line({16, 16}, {28, 26}, 2.6, kLight);
    c.Ring(16, 16, 4, 2, kOrange);
  });
  add(8, 12, [](C& c) {
    // The shape of the icon at (8, 11) in dim colours, crossed out; a change there has to be
    // repeated here.
    c.Line({4, 26}, {16, 16}, 2.6, kDim);
    c.Line({16, 16}, {28, 26}, 2.6, kDim);
    c.Ring(16, 16, 4, 2, kDim);
    c.Line({4, 4}, {28, 28}, 2.5, kRed);
  });
  add(8, 0, [](C& c) {
    // The arc covers 1.7 pi, or 306 degrees. The head sits at its start, near (21.9, 7.9), so the
    // arrow points against the direction of growing angles.
    c.Arc(16, 16, 10, -M_PI * 0.3, M_PI * 1.4, 3, kGreen);
    c.Polygon({{22, 2}, {30, 9}, {21, 12}}, kGreen);
  });

  // View shading and textures: wireframe, faces with their wire, lighting, the checkerboard.
  add(5, 1, [](C& c) { Mesh(c, 5, 5, 27, 27, 2, kLight, 2); });
  add(6, 1, [](C& c) {
    // The faces go first; drawn after the mesh they would hide it.
    c.Box(5, 5, 27, 27, kDim);
    Mesh(c, 5, 5, 27, 27, 2, kLight, 2.2);
  });
  add(8, 1, [](C& c) {
    c.Disc(16, 16, 6, kYellow);
    // The rays start 9 from the centre while the disc ends at 6, which leaves a gap even with
    // their round ends.
    for (int i = 0; i < 8; ++i) {
      const double a = M_PI * i / 4;
      c.Line({16 + 9 * std::cos(a), 16 + 9 * std::sin(a)}, {16 + 13 * std::cos(a), 16 + 13 * std::sin(a)}, 2, kOrange);
    }
  });
  add(7, 1, [](C& c) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        c.Box(4 + 6 * i, 4 + 6 * j, 10 + 6 * i, 10 + 6 * j, (i + j) % 2 == 0 ? kLight : kOrange);
  });
  // Texture decal: a picture laid once over a face, not repeated.
  add(2, 11, [](C& c) {
    c.Polygon({{3, 10}, {22, 4}, {29, 22}, {10, 28}}, kDim);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        c.Box(10 + 6 * i, 11 + 6 * j, 16 + 6 * i, 17 + 6 * j, (i + j) % 2 == 0 ? kOrange : kLight);
  });

  // Visibility.
  const auto eye = [](C& c, CRGBA iris) {
    c.Polygon({{2, 16}, {9, 9}, {16, 7}, {23, 9}, {30, 16}, {23, 23}, {16, 25}, {9, 23}}, kLight);
    c.Disc(16, 16, 5.5, iris);
  };
  add(3, 11, [eye](C& c) {
    eye(c, kDim);
    c.Line({4, 28}, {28, 4}, 2.6, kRed);
  });
  add(3, 12, [eye](C& c) {
    eye(c, kOrange);
    c.Frame(1, 1, 31, 31, 1.5, kOrange);
  });
  add(3, 13, [eye](C& c) { eye(c, kBlue); });
  return icons;
}

// The mosaic: `columns` x `rows` cells of 32 x 32. The cells that tools name hold their icons; the
// other cells hold numbered-looking fillers, each a glyph of its own.
CPicture MakeMosaic(int columns, int rows)
{
  // The picture starts out transparent, so whatever the icons leave free stays see-through.
  CPicture picture(columns * 32, rows * 32);
  std::vector<bool> drawn(std::size_t(columns * rows), false);
  for (const CToolIcon& icon : ToolIcons()) {
    // The index is only meaningful inside the mosaic: with 16 columns, column 16 of row 0 would
    // give 16, the first cell of row 1. The tests on column and row therefore come before the
    // lookup. An icon outside is left out without a message.
    const std::size_t index = std::size_t(icon.row * columns + icon.column);
    // The first icon named for a cell keeps it.
    if (icon.column >= columns || icon.row >= rows || drawn[index])
      continue;
    CCell cell(picture, icon.column, icon.row);
    icon.draw(cell);
    drawn[index] = true;
  }
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const int index = row * columns + column;
      // Steps of 7 modulo 29 move neighbours about a quarter of the colour wheel apart. Glyphs
      // repeat every 12 cells and colours every 29, so a pair recurs only after 348 cells, more
      // than the 256 of a 16 x 16 mosaic. Cell 14 gets glyph 2 with hue 11 / 29.
      if (!drawn[std::size_t(index)])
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
    // Rounded corners by distance: dx and dy say how far the point lies outside the inner square
    // from 80 to 432, and are 0 within it. (40, 40) gives 3200, under 6400, and is filled; (10,
    // 10) gives 9800 and stays transparent.
    const double r = 80.0, lo = r, hi = kSize - r;
    const double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
    return dx * dx + dy * dy <= r * r;
  });
  // A cross of six squares: the cube's faces laid flat.
  constexpr double kFace = 96.0;
  // Column and row of each face in a layout 4 wide and 3 high, which the offsets below centre: 64
  // pixels free at the left and right, 112 at the top and bottom.
  const std::array<std::array<int, 2>, 6> faces{{{1, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}}};
  const double ox = (kSize - 4 * kFace) / 2.0, oy = (kSize - 3 * kFace) / 2.0;
  for (const auto& face : faces) {
    const double fx = ox + face[0] * kFace, fy = oy + face[1] * kFace;
    const CRGBA colour = (face[0] == 1 && face[1] == 1) ? orange : light;
    // Each square is drawn 6 smaller on every side, so 12 pixels of the dark tile show between
    // neighbours. The + 1 makes the rectangle cover the face even if its position were not whole.
    Fill(picture, int(fx), int(fy), int(fx + kFace) + 1, int(fy + kFace) + 1, colour,
         [=](double x, double y) { return x >= fx + 6 && x < fx + kFace - 6 && y >= fy + 6 && y < fy + kFace - 6; });
  }
  return picture;
}

// --- the grid texture: 8 x 8 cells in two shades with their names ("A1" ... "H8") and fine lines

// 5 x 7 glyphs, one row per byte, bit 4 on the left.
const std::array<std::uint8_t, 7>& Glyph(char c)
{
  // Built once and returned by reference, which stays valid for the whole run. The order, digits
  // first and then letters, is what the index below relies on.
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
  // Accepts '0' to '9' and 'A' to 'H' only; other characters would index outside the table. '7'
  // gives entry 7, 'C' gives 10 + 2 = 12.
  return c >= 'A' ? glyphs[std::size_t(10 + c - 'A')] : glyphs[std::size_t(c - '0')];
}

// Draws opaque pixels where a glyph has a bit set and leaves the rest of the image alone. (x, y)
// is the top left corner. Positions are not checked here, and a negative one would wrap around in
// the cast, so the caller has to keep the text inside the image.
void DrawText(NJIX::CRGBImage& image, int x, int y, int scale, const std::string& text, std::uint8_t r,
              std::uint8_t g, std::uint8_t b)
{
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto& rows = Glyph(text[i]);
    // A character advances by 6 columns, 5 of glyph and 1 blank. At scale 7 a name of two
    // characters is (6 + 5) * 7 = 77 pixels wide and 49 high.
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
      // Lines of one pixel every 32, so four steps to a cell of 128, cell borders included.
      const bool line = x % (kCell / 4) == 0 || y % (kCell / 4) == 0;
      std::uint8_t v = dark ? 150 : 205;
      if (line)
        v = std::uint8_t(v - 40);
      // The blue channel is raised a little for a cool tint. The largest value is 205 + 10 = 215,
      // so nothing overflows the byte.
      image.WritePixel(unsigned(x), unsigned(y), v, v, std::uint8_t(v + (dark ? 20 : 10)));
    }
  for (int row = 0; row < kCells; ++row)
    for (int column = 0; column < kCells; ++column) {
      // Letters go left to right and numbers from the bottom up: column 2 of the top row is "C8",
      // and "A1" is at the bottom left.
      const std::string name = std::string(1, char('A' + column)) + char('1' + (kCells - 1 - row));
      // From this offset the text ends at 22 + 77 = 99 and 36 + 49 = 85, within the 128 pixels of
      // its cell.
      DrawText(image, column * kCell + 22, row * kCell + 36, 7, name, 40, 40, 60);
    }
  return image.WriteJpeg(path.c_str());
}

}

// Exit codes: 0 when all pictures are written, 1 when one failed, 2 for a wrong call.
int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // The folder is not created here: if it is missing, the files cannot be opened and the run ends
  // with 1.
  const std::string folder = std::string(argv[1]) + "/";
  // 16 x 16 cells have room for all tool icons, whose columns and rows go up to 13; a smaller
  // mosaic would drop some of them.
  bool ok = WritePng(MakeMosaic(16, 16), folder + "AllIcons.png");
  // The call stands before `&& ok`, so each picture is tried even when an earlier one failed, and
  // a failure is still remembered.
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
