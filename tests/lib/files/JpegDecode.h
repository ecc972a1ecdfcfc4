#pragma once

// Decodes a JPEG stream with libjpeg for the layout-export tests: the pixels and what the stream
// says of itself (JFIF marker, sampling, quantisation, comment).

// jpeglib.h uses FILE without including stdio.h.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace NJIX::NJpegDecode {

struct SDecoded {
  bool ok = false;
  unsigned width = 0;
  unsigned height = 0;
  int components = 0;
  bool jfif = false;
  // Sampling factors (h, v) of each component.
  std::vector<std::pair<int, int>> sampling;
  // Quantisation tables 0 and 1 in natural order.
  std::vector<unsigned> luminance, chrominance;
  std::string comment;
  // RGB, rows from the top.
  std::vector<unsigned char> pixels;

  unsigned char Red(unsigned x, unsigned y) const { return pixels[3 * (std::size_t(y) * width + x)]; }
};

namespace detail {
struct SError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
[[noreturn]] inline void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<SError*>(info->err)->jump, 1); }
inline void Silent(j_common_ptr) {}

// No object with a destructor between setjmp and the decoder calls.
inline bool Decode(const std::string& stream, SDecoded* out) {
  jpeg_decompress_struct info;
  SError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnError;
  error.mgr.output_message = Silent;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  out->width = info.image_width;
  out->height = info.image_height;
  out->components = info.num_components;
  out->jfif = info.saw_JFIF_marker;
  for (int c = 0; c < info.num_components; ++c)
    out->sampling.emplace_back(info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor);
  for (int k = 0; k < DCTSIZE2; ++k) {
    if (info.quant_tbl_ptrs[0] != nullptr) out->luminance.push_back(info.quant_tbl_ptrs[0]->quantval[k]);
    if (info.quant_tbl_ptrs[1] != nullptr) out->chrominance.push_back(info.quant_tbl_ptrs[1]->quantval[k]);
  }
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next)
    if (marker->marker == JPEG_COM) out->comment.assign(reinterpret_cast<const char*>(marker->data), marker->data_length);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out->pixels.resize(std::size_t(3) * info.output_width * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels.data() + std::size_t(3) * info.output_width * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}
}  // namespace detail

inline SDecoded Decode(const std::string& stream) {
  SDecoded out;
  out.ok = detail::Decode(stream, &out);
  return out;
}

}  // namespace NJIX::NJpegDecode
