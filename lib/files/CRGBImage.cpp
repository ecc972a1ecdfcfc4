#include "lib/files/CRGBImage.h"

#include "lib/core/CEx.h"
#include "lib/core/NMiscTools.h"

// jpeglib.h uses FILE without including stdio.h.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace NJIX {

namespace {

constexpr int kJpegQuality = 90;
constexpr unsigned kJpegMaxSide = 65535;
constexpr char kJpegComment[] = "File written by TalvoUV Software";
constexpr std::size_t kJpegFirstChunk = 64 * 1024;

// libjpeg reports errors through a callback that must not return: it jumps back to the encoder
// call. No object with a destructor lives between the jump and its target.
struct SJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<SJpegError*>(info->err)->jump, 1);
}

// Warnings would go to stderr; the encoder has nothing to say that the caller could use.
void OnJpegMessage(j_common_ptr) {}

// A growing malloc'd buffer as the encoder's destination; its owner frees it on every path.
struct SJpegMemory {
  jpeg_destination_mgr mgr;
  unsigned char* data;
  std::size_t capacity;
};

void InitMemory(j_compress_ptr info) {
  SJpegMemory* const memory = reinterpret_cast<SJpegMemory*>(info->dest);
  memory->data = static_cast<unsigned char*>(std::malloc(kJpegFirstChunk));
  if (memory->data == nullptr) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  memory->capacity = kJpegFirstChunk;
  memory->mgr.next_output_byte = memory->data;
  memory->mgr.free_in_buffer = memory->capacity;
}

boolean GrowMemory(j_compress_ptr info) {
  SJpegMemory* const memory = reinterpret_cast<SJpegMemory*>(info->dest);
  // libjpeg calls this only when the buffer is full.
  const std::size_t used = memory->capacity;
  unsigned char* const grown = static_cast<unsigned char*>(std::realloc(memory->data, used * 2));
  if (grown == nullptr) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
  memory->data = grown;
  memory->capacity = used * 2;
  memory->mgr.next_output_byte = memory->data + used;
  memory->mgr.free_in_buffer = memory->capacity - used;
  return TRUE;
}

void TermMemory(j_compress_ptr) {}

// Encodes the raster; false on any encoder error. The stream is memory->data up to
// capacity - free_in_buffer; memory->data is the caller's to free in every case.
bool EncodeRaster(const unsigned char* pixels, unsigned width, unsigned height, SJpegMemory* memory) {
  jpeg_compress_struct info;
  SJpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnJpegError;
  error.mgr.output_message = OnJpegMessage;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  memory->mgr.init_destination = InitMemory;
  memory->mgr.empty_output_buffer = GrowMemory;
  memory->mgr.term_destination = TermMemory;
  info.dest = &memory->mgr;
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Annex K tables scaled as (entry x 20 + 50) / 100 for quality 90, baseline entries only.
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  for (int component = 0; component < info.num_components; ++component) {
    info.comp_info[component].h_samp_factor = 1;
    info.comp_info[component].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(kJpegComment),
                    static_cast<unsigned>(std::strlen(kJpegComment)));
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, but the encoder only reads it.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + 3ull * width * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

// --- construction

CRGBImage::CRGBImage(unsigned width, unsigned height) { SetSize(width, height, 0, 0, 0); }

CRGBImage::~CRGBImage() = default;

void CRGBImage::SetSize(unsigned width, unsigned height, unsigned char r, unsigned char g, unsigned char b) {
  const std::uint64_t bytes = 3ull * width * height;
  m_Pixels.reset();
  m_Width = 0;
  m_Height = 0;
  m_Pixels = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(bytes));
  m_Width = width;
  m_Height = height;
  for (std::uint64_t k = 0; k < bytes; k += 3) {
    m_Pixels[k] = r;
    m_Pixels[k + 1] = g;
    m_Pixels[k + 2] = b;
  }
}

// --- drawing

void CRGBImage::WritePixel(unsigned x, unsigned y, unsigned char r, unsigned char g, unsigned char b) {
  if (x >= m_Width || y >= m_Height) return;
  unsigned char* const pixel = m_Pixels.get() + 3ull * (std::uint64_t(y) * m_Width + x);
  pixel[0] = r;
  pixel[1] = g;
  pixel[2] = b;
}

void CRGBImage::WriteLine(const CPixelC& from, const CPixelC& to, unsigned char r, unsigned char g, unsigned char b) {
  if (m_Width == 0 || m_Height == 0) return;
  // 64-bit terms: the ends may lie anywhere in the 32-bit plane.
  const auto plot = [&](std::int64_t x, std::int64_t y) {
    if (x >= 0 && y >= 0 && x < std::int64_t(m_Width) && y < std::int64_t(m_Height))
      WritePixel(unsigned(x), unsigned(y), r, g, b);
  };
  const auto sign = [](std::int64_t value) -> std::int64_t { return (value > 0) - (value < 0); };
  const std::int64_t dx = std::int64_t(to.x) - from.x;
  const std::int64_t dy = std::int64_t(to.y) - from.y;
  const std::int64_t ix = sign(dx);
  const std::int64_t iy = sign(dy);
  const std::int64_t dx2 = 2 * (dx < 0 ? -dx : dx);
  const std::int64_t dy2 = 2 * (dy < 0 ? -dy : dy);
  std::int64_t x = from.x;
  std::int64_t y = from.y;
  plot(x, y);
  if (dx2 >= dy2) {
    std::int64_t error = dy2 - dx2 / 2;
    while (x != to.x) {
      if (error > 0 || (error == 0 && ix > 0)) {
        y += iy;
        error -= dx2;
      }
      error += dy2;
      x += ix;
      plot(x, y);
    }
  } else {
    std::int64_t error = dx2 - dy2 / 2;
    while (y != to.y) {
      if (error > 0 || (error == 0 && iy > 0)) {
        x += ix;
        error -= dy2;
      }
      error += dx2;
      y += iy;
      plot(x, y);
    }
  }
}

// --- writing

bool CRGBImage::EncodeJpeg(std::string& out) const {
  out.clear();
  if (m_Width == 0 || m_Height == 0 || m_Width > kJpegMaxSide || m_Height > kJpegMaxSide) return false;
  SJpegMemory memory{};
  const bool encoded = EncodeRaster(m_Pixels.get(), m_Width, m_Height, &memory);
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(memory.data, &std::free);
  if (!encoded || owned == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(owned.get()), memory.capacity - memory.mgr.free_in_buffer);
  return true;
}

bool CRGBImage::WriteJpeg(const char* path) const {
  std::string stream;
  if (!EncodeJpeg(stream)) return false;
  if (!NJIXTools::ReplaceFile(path, stream))
    throw CEx(std::string("Failed to open file") + (path != nullptr ? path : "") + " for writing");
  return true;
}

}  // namespace NJIX
