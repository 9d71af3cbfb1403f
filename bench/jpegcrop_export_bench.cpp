/*
 * jpegcrop_export_bench.cpp - JpegCropEx on a 60-inch page
 *
 *   Whole    the page as one JPEG stream in one call (cropped without
 *            rotation in the JPEG domain, 128-line strips)
 *   Strips   the page as 512-line JPEG strips, collected, then delivered
 *
 * The page: 8.5 x 60 inches at 200 dpi, colour, a paper with text lines
 * and a photo block on a dark backing, coded by libjpeg-turbo at quality
 * 90; JPEG output at quality byte 0x0D. Counters: the library's peak
 * accounted memory (every block from its allocator) and the output size.
 */
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

// Generates one synthetic page, codes it in memory both as a single JPEG and as a series of JPEG
// strips, and times JpegCropEx on either form. Page() holds the coded data in a function-local
// static, so drawing and coding happen once, before the timed loop. Each iteration turns on memory
// accounting, clears it and fills a new NIDATA record. The strip run first feeds input with a null
// output pointer, then calls with null input until the status is something other than -1036.
constexpr int kDpi = 200, kW = 1700, kH = 12000, kStrip = 512;

std::vector<uint8_t> Encode(const uint8_t* px, int w, int h, int stride) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&ci);
  // libjpeg allocates this buffer itself and settles buf and size in jpeg_finish_compress, so the
  // copy into the vector must come after that call. The buffer belongs to the caller and came from
  // malloc, hence the plain free.
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = w;
  ci.image_height = h;
  ci.input_components = 3;
  ci.in_color_space = JCS_RGB;
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, 90, TRUE);
  // Unit 1 means dots per inch, so the JPEG header carries 200 dpi in both directions.
  ci.density_unit = 1;
  ci.X_density = ci.Y_density = kDpi;
  jpeg_start_compress(&ci, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(px + static_cast<size_t>(y) * stride);
    jpeg_write_scanlines(&ci, &row, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

struct LongPage {
  std::vector<uint8_t> whole;
  std::vector<std::vector<uint8_t>> strips;
  LongPage() {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 3);
    // The fixed seed and the wrapping 32-bit arithmetic give the same noise in each run, so sizes
    // and times can be compared between runs.
    uint32_t r = 5;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        r = r * 1664525u + 1013904223u;
        // The top byte modulo 7, less 3, gives noise from -3 to 3. All three channels of a pixel
        // share it, so it changes brightness rather than hue.
        const int n = static_cast<int>((r >> 24) % 7) - 3;
        int v[3] = {22, 22, 26};
        if (x >= 120 && x < kW - 90 && y >= 150 && y < kH - 200) {
          v[0] = v[1] = v[2] = 238;
          // Rows 0 to 6 of each 40 and columns 0 to 44 of each 60 are dark: y = 200 is in a text
          // line, y = 207 is not.
          if ((y % 40) < 7 && (x % 60) < 45) v[0] = v[1] = v[2] = 35;
          // The photo block recurs in each 3000 rows, so the 12000-row page has four, and it
          // overwrites the text colour chosen above.
          if (y % 3000 > 1200 && y % 3000 < 1900 && x > 400 && x < 1200) {
            v[0] = 80 + (x % 97), v[1] = 120 + (y % 61), v[2] = 60 + ((x + y) % 83);
          }
        }
        uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 3];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, std::max(0, v[c] + n)));
      }
    whole = Encode(px.data(), kW, kH, kW * 3);
    // 12000 rows make 23 strips of 512 and a last one of 224, which is why the height is clamped.
    // Each strip is a complete JPEG with its own headers.
    for (int y = 0; y < kH; y += kStrip)
      strips.push_back(Encode(&px[static_cast<size_t>(y) * kW * 3], kW, std::min(kStrip, kH - y), kW * 3));
  }
};

const LongPage& Page() {
  static LongPage page;
  return page;
}

NIDATA Record(bool jpegIn) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = static_cast<uint8_t>((jpegIn ? 0x80 : 0) | 4);
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = kW;
  // Holds the height of the whole page in the strip run too, not the 512 lines of one strip.
  ni.InImage.Line = kH;
  ni.InImage.BytesPerLine = kW * 3;
  ni.InImage.XRes = ni.InImage.YRes = kDpi;
  ni.InImage.CurPages = 1;
  ni.OutImage.OutMode = 4;
  ni.OutImage.AutoCrop = 0x11;
  ni.OutImage.Rotate = 1;
  ni.OutImage.Color.Compression = 2;
  ni.OutImage.Color.JPEGQuality = 0x0D;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

void BM_JpegCropEx60In(benchmark::State& state) {
  const bool strips = state.range(0) != 0;
  const LongPage& page = Page();
  uint32_t peak = 0;
  unsigned long outSize = 0;
  for (auto _ : state) {
    nDebugLevel = OV_DEBUG_MEMORY;
    MemoryUsage_Clear();
    NIDATA ni = Record(true);
    long status = 0, strip = 0;
    unsigned long size = 0;
    DOCINFO doc;
    outSize = 0;
    if (!strips) {
      char* des = nullptr;
      const long msg = JpegCropEx(reinterpret_cast<const char*>(page.whole.data()), &des, &ni, &doc, &size, &status,
                                  page.whole.size(), &strip);
      if (msg != 0) state.SkipWithError("JpegCropEx failed");
      outSize = size;
      FreeMemory(des);
    } else {
      for (const auto& s : page.strips)
        JpegCropEx(reinterpret_cast<const char*>(s.data()), nullptr, &ni, &doc, &size, &status, s.size(), &strip);
      // The bound of 1000 keeps the benchmark from hanging if the status stays at -1036.
      for (int k = 0; k < 1000; ++k) {
        char* des = nullptr;
        const long msg = JpegCropEx(nullptr, &des, &ni, &doc, &size, &status, 0, &strip);
        outSize += size;
        FreeMemory(des);
        if (msg != 0) state.SkipWithError("JpegCropEx failed");
        if (msg != 0 || status != -1036) break;
      }
    }
    // The maximum has to be read before MemoryUsage_Clear below; peak then keeps the largest value
    // over the iterations.
    peak = std::max(peak, MemoryUsage_GetMaximum());
    nDebugLevel = 0;
    MemoryUsage_Clear();
  }
  state.counters["peak_MiB"] = peak / 1048576.0;
  state.counters["out_MiB"] = outSize / 1048576.0;
  state.counters["in_MiB"] = (strips ? 0 : page.whole.size()) / 1048576.0;
}
BENCHMARK(BM_JpegCropEx60In)->Arg(0)->Arg(1)->ArgName("strips")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
