#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace NJIX {

// A pixel position; may lie outside a picture.
struct CPixelC {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A plain RGB raster: width x height pixels of three bytes (red, green, blue), rows from the top of
// the picture to the bottom, each from left to right, so pixel (x, y) starts at byte
// 3 (y width + x). It draws lines and writes itself as a baseline JPEG file.
class CRGBImage {
public:
  // --- construction
  // A black picture. The byte count is computed in 64 bits; a size the machine cannot hold throws
  // std::bad_alloc. A zero width or height gives an empty picture that draws nothing.
  CRGBImage(unsigned width, unsigned height);
  CRGBImage(const CRGBImage&) = delete;
  CRGBImage& operator=(const CRGBImage&) = delete;
  virtual ~CRGBImage();
  // Replaces the buffer by one of the new size with every pixel (r, g, b).
  void SetSize(unsigned width, unsigned height, unsigned char r, unsigned char g, unsigned char b);

  // --- queries
  unsigned GetWidth() const { return m_Width; }
  unsigned GetHeight() const { return m_Height; }
  // The 3 width height bytes of the picture.
  const unsigned char* GetPixels() const { return m_Pixels.get(); }
  // 3 width height.
  std::uint64_t GetByteCount() const { return 3ull * m_Width * m_Height; }

  // --- drawing
  // Sets pixel (x, y) when it lies inside the picture; otherwise nothing.
  void WritePixel(unsigned x, unsigned y, unsigned char r, unsigned char g, unsigned char b);
  // Bresenham's line from `from` to `to` with integer error terms; on a tie the minor axis steps
  // only when the major axis runs in the positive direction, so a line covers the same pixels
  // whichever end it starts from. Pixels outside the picture are dropped; the walk is as long as
  // the larger of |dx| and |dy| and never starts on an empty picture.
  void WriteLine(const CPixelC& from, const CPixelC& to, unsigned char r, unsigned char g, unsigned char b);

  // --- writing
  // Writes the picture as a baseline JFIF JPEG file: quality 90, colour at full resolution (4:4:4),
  // the comment "File written by TalvoUV Software". The file is written beside the target under a
  // temporary name and renamed into place, so no partial file is ever left. Answers false, writing
  // nothing, when the picture is empty, wider or taller than 65535 pixels or the encoder fails
  // (the JPEG format itself stops at 65500). CEx "Failed to open file<path> for writing" when the
  // file cannot be written.
  bool WriteJpeg(const char* path) const;
  // The JPEG stream of WriteJpeg, in memory; false (out emptied) where WriteJpeg answers false.
  bool EncodeJpeg(std::string& out) const;

private:
  std::unique_ptr<unsigned char[]> m_Pixels;
  unsigned m_Width = 0;
  unsigned m_Height = 0;
};

}  // namespace NJIX
