/*
 * jpegcrop_bench.cpp - cropping an A4 JPEG page without rotation
 *
 *   Own     JPGZEZoduCrop, JPEG in and out (histogram pass, second decode,
 *           128-line strips encoded and joined), 1 thread and all cores
 *   Peers   libjpeg-turbo decode + crop + encode of the same rectangle, and
 *           TurboJPEG's lossless tjTransform crop (MCU-aligned)
 *
 * The page: a white document with text lines and a photo block on a dark
 * backing, coded by libjpeg-turbo at quality 90 (2x2 sampling), 300 and
 * 600 dpi colour.
 */
#include <benchmark/benchmark.h>
#include <omp.h>
#include <turbojpeg.h>

#include <cstring>

#include "frame/memory.h"
#include "jpeg/zoducrop.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

// Times three ways of cropping a synthetic scan held as a JPEG: JPGZEZoduCrop, a libjpeg decode
// and re-encode, and a TurboJPEG transform. Page draws the scan once per resolution, codes it with
// Encode and caches the stream together with the sheet's rectangle. The two peers take their crop
// from that rectangle, while JPGZEZoduCrop is passed the full page width and height. Encode also
// serves the libjpeg peer, so its output has the same quality setting as the source.
struct A4Page {
  int w, h, x0, y0, x1, y1;
  std::vector<uint8_t> jpeg;
};

// Rows are read stride bytes apart, so px may point inside a larger image and w may be narrower
// than its rows; this is how the libjpeg peer crops without copying.
std::vector<uint8_t> Encode(const uint8_t* px, int w, int h, int stride, int dpi, int quality) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&ci);
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = w;
  ci.image_height = h;
  ci.input_components = 3;
  ci.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so that must be set first. They also reset
  // quality and density, so both of those are set afterwards.
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, quality, TRUE);
  ci.density_unit = 1;
  ci.X_density = ci.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&ci, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(px + static_cast<size_t>(y) * stride);
    jpeg_write_scanlines(&ci, &row, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  // The buffer pointer and size are final once jpeg_finish_compress has run. The library allocated
  // the buffer with malloc and leaves it to the caller, hence the copy and free.
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

const A4Page& Page(int dpi) {
  static A4Page pages[2];
  A4Page& p = pages[dpi == 300 ? 0 : 1];
  if (p.jpeg.empty()) {
    p.w = 2480 * dpi / 300 + dpi;  /* A4 plus half an inch of backing each side */
    p.h = 3508 * dpi / 300 + dpi;
    // At 300 dpi the scan is 2780 x 3808 and the sheet spans x 150 to 2630 and y 150 to 3658,
    // upper ends excluded: 2480 x 3508.
    p.x0 = dpi / 2, p.y0 = dpi / 2, p.x1 = p.w - dpi / 2, p.y1 = p.h - dpi / 2;
    std::vector<uint8_t> px(static_cast<size_t>(p.w) * p.h * 3);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        uint8_t v = 20;
        if (x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1) {
          v = 235;
          // At 300 dpi this gives 10 dark rows in every 50, broken into 375 dark columns and a
          // 75-column gap. It stops 3 inches above the sheet's bottom, clear of the photo block.
          if (y > p.y0 + dpi && y < p.y1 - 3 * dpi && (y % (dpi / 6)) < dpi / 30 && (x / (dpi / 4)) % 6 != 5) v = 40;
        }
        uint8_t* q = &px[(static_cast<size_t>(y) * p.w + x) * 3];
        q[0] = q[1] = q[2] = v;
        if (y > p.y1 - 3 * dpi + dpi / 4 && y < p.y1 - dpi && x > p.x0 + dpi && x < p.x0 + 5 * dpi) {
          // The casts wrap modulo 256, giving repeating ramps instead of a flat patch.
          q[0] = static_cast<uint8_t>(x * 7);
          q[1] = static_cast<uint8_t>(y * 3);
          q[2] = 128;
        }
      }
    p.jpeg = Encode(px.data(), p.w, p.h, p.w * 3, dpi, 90);
  }
  return p;
}

int Threads(int64_t arg) { return arg == 1 ? 1 : omp_get_num_procs(); }

void BM_OwnJpegCrop(benchmark::State& state) {
  const A4Page& p = Page(static_cast<int>(state.range(0)));
  omp_set_num_threads(Threads(state.range(1)));
  for (auto _ : state) {
    uint8_t* des = nullptr;
    uint64_t size = 0;
    int64_t w = 0, h = 0, bpl = 0, status = 0;
    JPGZEZoduCrop(1, 1, 0, 1, const_cast<uint8_t*>(p.jpeg.data()), p.jpeg.size(), 0, 1, p.w, p.h, 0, 0, 0, 1, 0x0D, &des,
                  &size, 1, nullptr, &w, &h, &bpl, &status);
    state.counters["bytes"] = static_cast<double>(size);
    // The returned width can be compared with x1 - x0, 2480 at 300 dpi.
    state.counters["w"] = static_cast<double>(w);
    if (des) FreeMemoryInternal(des);
  }
  // The OpenMP thread count outlives the benchmark, so it is put back for whatever runs next.
  omp_set_num_threads(omp_get_num_procs());
}

void BM_LibjpegDecodeCropEncode(benchmark::State& state) {
  const A4Page& p = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    jpeg_decompress_struct di;
    jpeg_error_mgr err;
    di.err = jpeg_std_error(&err);
    jpeg_create_decompress(&di);
    jpeg_mem_src(&di, p.jpeg.data(), p.jpeg.size());
    jpeg_read_header(&di, TRUE);
    // Must follow jpeg_read_header, which resets the decoding parameters to their defaults.
    di.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&di);
    std::vector<uint8_t> px(static_cast<size_t>(p.w) * p.h * 3);
    while (di.output_scanline < di.output_height) {
      JSAMPROW row = &px[static_cast<size_t>(di.output_scanline) * p.w * 3];
      jpeg_read_scanlines(&di, &row, 1);
    }
    jpeg_finish_decompress(&di);
    jpeg_destroy_decompress(&di);
    // Starts at the sheet's top left pixel but keeps the full row stride: byte 1251450 at 300 dpi.
    auto out = Encode(&px[(static_cast<size_t>(p.y0) * p.w + p.x0) * 3], p.x1 - p.x0, p.y1 - p.y0, p.w * 3,
                      static_cast<int>(state.range(0)), 90);
    state.counters["bytes"] = static_cast<double>(out.size());
  }
}

void BM_TurboLosslessCrop(benchmark::State& state) {
  const A4Page& p = Page(static_cast<int>(state.range(0)));
  tjhandle h = tjInitTransform();
  for (auto _ : state) {
    tjtransform t;
    memset(&t, 0, sizeof t);
    t.op = TJXOP_NONE;
    t.options = TJXOPT_CROP;
    // A lossless crop moves whole coded blocks, and 2x2 sampling makes them 16 x 16, so the origin
    // is rounded down: 150 becomes 144. The right edge stays put, so the crop is 2486 wide instead
    // of 2480.
    t.r.x = p.x0 / 16 * 16;
    t.r.y = p.y0 / 16 * 16;
    t.r.w = p.x1 - t.r.x;
    t.r.h = p.y1 - t.r.y;
    // A null pointer lets TurboJPEG allocate the result, which tjFree then releases on each pass.
    unsigned char* dst = nullptr;
    unsigned long size = 0;
    tjTransform(h, p.jpeg.data(), p.jpeg.size(), 1, &dst, &size, &t, 0);
    state.counters["bytes"] = static_cast<double>(size);
    tjFree(dst);
  }
  tjDestroy(h);
}

}  // namespace

// The second argument goes through Threads: 1 is one thread, 0 is all processors.
BENCHMARK(BM_OwnJpegCrop)->ArgsProduct({{300, 600}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecodeCropEncode)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboLosslessCrop)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
