/*
 * jpeg_pages.h - page generators and libjpeg-turbo references for the JPEG tests
 *
 *   MakePage            a document-like page (gradient, bars, dots, mild noise)
 *   RefEncode           libjpeg-turbo encoder (quality, sampling, restart rows)
 *   BackendLikeEncode   libjpeg-turbo as the run-time backend drives it
 *   RefDecode           libjpeg-turbo decoder (fast integer DCT, no fancy
 *                       upsampling: the same as djpeg -dct fast -nosmooth)
 *   Psnr, MaxAbsDiff    comparisons of two sample buffers
 */
#ifndef OV_TESTS_JPEG_PAGES_H
#define OV_TESTS_JPEG_PAGES_H

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace jpegpages {

struct Page {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> px; /* tightly packed lines */
  int stride() const { return width * channels; }
};

inline Page MakePage(int width, int height, int channels, uint32_t seed = 1) {
  Page p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.px.resize(static_cast<size_t>(width) * height * channels);
  uint32_t s = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = static_cast<int>((s >> 24) & 7) - 3;
      int base = 200 + (x * 40) / (width > 1 ? width : 1) - (y * 30) / (height > 1 ? height : 1);
      if (((x / 7) % 5 == 0) && ((y / 11) % 3 != 2)) base = 30; /* text-like strokes */
      const int dx = x - width / 3, dy = y - height / 2;
      if (dx * dx + dy * dy < (width * width) / 36) base = 120 + (x % 17) * 4; /* a photo-like disc */
      for (int c = 0; c < channels; ++c) {
        int v = base + noise + (channels > 1 ? (c == 0 ? 25 : (c == 1 ? -10 : -35)) * ((x + y) % 64) / 64 : 0);
        if (channels > 1 && c == 2 && (y / 9) % 4 == 1) v -= 60;
        p.px[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  return p;
}

struct ErrJump {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

inline void ErrExit(j_common_ptr c) { longjmp(reinterpret_cast<ErrJump*>(c->err)->jump, 1); }

/* Runs a set-up compression over the page's lines and releases it. */
inline void CompressRows(jpeg_compress_struct* ci, const Page& p) {
  jpeg_start_compress(ci, TRUE);
  for (int y = 0; y < p.height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(p.px.data() + static_cast<size_t>(y) * p.stride());
    jpeg_write_scanlines(ci, &row, 1);
  }
  jpeg_finish_compress(ci);
  jpeg_destroy_compress(ci);
}

/* h, v: luminance sampling factors; restartRows: restart interval in MCU rows
 * (0 none; a negative value -n asks for an interval of n MCUs). */
inline std::vector<uint8_t> RefEncode(const Page& p, int quality, int h, int v, int restartRows,
                                      bool forceYCbCr = true) {
  jpeg_compress_struct ci;
  ErrJump err;
  ci.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrExit;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&ci);
    free(buf);
    return {};
  }
  jpeg_create_compress(&ci);
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = p.width;
  ci.image_height = p.height;
  ci.input_components = p.channels;
  ci.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&ci);
  if (p.channels == 3 && forceYCbCr) jpeg_set_colorspace(&ci, JCS_YCbCr);
  jpeg_set_quality(&ci, quality, TRUE);
  ci.comp_info[0].h_samp_factor = h;
  ci.comp_info[0].v_samp_factor = v;
  if (restartRows >= 0)
    ci.restart_in_rows = restartRows;
  else
    ci.restart_interval = static_cast<unsigned>(-restartRows);
  CompressRows(&ci, p);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

/* What the run-time libjpeg backend writes, done directly: libjpeg's
 * defaults at 300 dpi, luminance sampling h x v, chroma 1 x 1. */
inline std::vector<uint8_t> BackendLikeEncode(const Page& p, int quality, int h = 1, int v = 1) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = p.width;
  ci.image_height = p.height;
  ci.input_components = p.channels;
  ci.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&ci);
  ci.density_unit = 1;
  ci.X_density = 300;
  ci.Y_density = 300;
  ci.comp_info[0].h_samp_factor = h;
  ci.comp_info[0].v_samp_factor = v;
  for (int c = 1; c < ci.num_components; ++c) ci.comp_info[c].h_samp_factor = ci.comp_info[c].v_samp_factor = 1;
  jpeg_set_quality(&ci, quality, TRUE);
  CompressRows(&ci, p);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

/* Decodes to gray (1 channel) or RGB (3); empty page on failure. */
inline Page RefDecode(const std::vector<uint8_t>& jpg, bool fast = true) {
  Page p;
  jpeg_decompress_struct di;
  ErrJump err;
  di.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&di);
    return Page();
  }
  jpeg_create_decompress(&di);
  jpeg_mem_src(&di, jpg.data(), jpg.size());
  jpeg_read_header(&di, TRUE);
  if (fast) {
    di.dct_method = JDCT_IFAST;
    di.do_fancy_upsampling = FALSE;
  }
  di.out_color_space = di.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&di);
  p.width = di.output_width;
  p.height = di.output_height;
  p.channels = di.output_components;
  p.px.resize(static_cast<size_t>(p.width) * p.height * p.channels);
  while (di.output_scanline < di.output_height) {
    JSAMPROW row = p.px.data() + static_cast<size_t>(di.output_scanline) * p.stride();
    jpeg_read_scanlines(&di, &row, 1);
  }
  jpeg_finish_decompress(&di);
  jpeg_destroy_decompress(&di);
  return p;
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    se += d * d;
  }
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * n / se);
}

inline int MaxAbsDiff(const uint8_t* a, const uint8_t* b, size_t n) {
  int m = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = std::abs(static_cast<int>(a[i]) - b[i]);
    if (d > m) m = d;
  }
  return m;
}

}  // namespace jpegpages

#endif
