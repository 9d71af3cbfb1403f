/*
 * gammathumb.cpp - gamma-corrected work copy, thumbnail and black point
 *
 *   BuildPaperGamma, Convert100dpiGamma, Convert200dpiGamma,
 *   Convert300dpiGamma, Convert600dpiGamma, ConvertNdpiGamma
 *
 * Gamma: G[i] = 255 (i / 255)^E + 0.5, truncated, with
 * E = ln(165 / 255) / ln(p / 255), so that G[p] = 165. The product and the
 * sum are one fused multiply-add and i / 255 is a single-precision value;
 * both are part of the table's exact values.
 *
 * Black point: the first level at which the thumbnail histogram, summed from
 * black, exceeds T, plus 1. T counts full-resolution pixels although the
 * histogram counts cells (so at 8:1 and 1 % it lies at 64 % of the cells).
 *
 * The fixed-factor members are instances of one template; the n:1 member
 * sums a cell in double precision.
 */
#include "threshold/gammathumb.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/tiff.h"
#include "threshold/thlog.h"
#include "toolkit/parallel.h"

namespace {

/* n is the cell size; N > 0 fixes it at compile time. */
template <int N>
uint8_t ConvertGamma(const ThGrayRoad& road, int nRun, uint8_t* pGray, uint8_t* pScratch, uint8_t* pThumb,
                     int lRate, const NIDATA* pNi) {
  const int n = N > 0 ? N : nRun;
  const uint32_t width = road.width, height = road.height;
  uint32_t hist[256] = {};
  const uint32_t tw = width / n, th = height / n;
  const uint32_t area = uint32_t(n) * uint32_t(n);
  /* Band by band: the band's gray rows (the source rows themselves, the
   * rows of pGray, or a thread's scratch), then its cells, summed column by
   * column. Bands are independent; each thread counts its own histogram and
   * the counts are added (integers, so the sum does not depend on the
   * split). Rows below the last band follow. */
  const bool parallel = OvWorthThreads(int64_t(width) * height);
  OvRegionFault fault;
#pragma omp parallel if (parallel)
  {
    uint32_t local[256] = {};
    uint8_t* scratch = pGray ? nullptr : pScratch + uint64_t(omp_get_thread_num()) * n * width;
    std::vector<const uint8_t*> rows;
    std::vector<uint32_t> columns;
    const bool ready = fault.Try([&] {
      rows.resize(static_cast<size_t>(n));
      columns.resize(N > 0 ? width : 0);
    });
#pragma omp for schedule(static)
    for (int64_t cy = 0; cy < int64_t(th); ++cy) {
      if (!ready) continue;
      for (int dy = 0; dy < n; ++dy) {
        const uint64_t y = uint64_t(cy) * n + dy;
        uint8_t* out = pGray ? pGray + y * width : scratch + uint64_t(dy) * width;
        if (pGray) {
          road.Row(y, out);
          rows[dy] = out;
        } else {
          rows[dy] = road.RowPtr(y, out);
        }
      }
      uint8_t* trow = pThumb + uint64_t(cy) * tw;
      if constexpr (N > 0) {
        /* column sums of the band, then the cells */
        uint32_t* col = columns.data();
        const uint32_t used = tw * N;
        for (uint32_t x = 0; x < used; ++x) col[x] = rows[0][x];
        for (int dy = 1; dy < N; ++dy) {
          const uint8_t* r = rows[dy];
          for (uint32_t x = 0; x < used; ++x) col[x] += r[x];
        }
        for (uint32_t cx = 0; cx < tw; ++cx) {
          uint32_t sum = 0;
          for (int dx = 0; dx < N; ++dx) sum += col[cx * N + dx];
          const uint8_t value = static_cast<uint8_t>(sum / area);
          trow[cx] = value;
          local[value]++;
        }
      } else {
        for (uint32_t cx = 0; cx < tw; ++cx) {
          double sum = 0.0;
          for (int dy = 0; dy < n; ++dy) {
            const uint8_t* r = rows[dy];
            for (int dx = 0; dx < n; ++dx) sum += r[uint64_t(cx) * n + dx];
          }
          const uint8_t value = static_cast<uint8_t>(static_cast<uint32_t>(sum / double(area)));
          trow[cx] = value;
          local[value]++;
        }
      }
    }
#pragma omp critical(ov_gamma_histogram)
    for (int i = 0; i < 256; ++i) hist[i] += local[i];
  }
  fault.Rethrow();
  if (pGray)
    for (uint32_t y = th * n; y < height; ++y) road.Row(y, pGray + uint64_t(y) * width);

  const uint64_t pixels = uint64_t(width) * height;
  uint64_t T;
  if (road.plainGray)
    T = hist[0] ? pixels / 200 : pixels / 100;
  else
    T = (uint64_t(lRate < 0 ? 0 : lRate) * pixels) / 10000;
  uint8_t black = 1;
  double run = 0.0;
  for (int i = 0; i < 256; ++i) {
    run += hist[i];
    if (run > double(T)) {
      black = static_cast<uint8_t>(i + 1);
      break;
    }
  }

  if (N == 0 && road.gamma && road.bytes == 1 && (nDebugLevel & OV_DEBUG_IMAGES)) {
    /* the gray copy for the dump, when the caller kept none */
    std::vector<uint8_t> copy;
    const uint8_t* plane = pGray;
    if (!plane) {
      copy.resize(size_t(pixels));
      for (uint32_t y = 0; y < height; ++y) road.Row(y, copy.data() + uint64_t(y) * width);
      plane = copy.data();
    }
    DebugSaveImage(0, plane, int(width), int(height), int(width), 2, pNi->InImage.XRes, pNi->InImage.YRes,
                   "dynamic_gray1.tif");
  }
  return black;
}

void Convert(int n, uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi, uint8_t* pLevel,
             int lRate, uint8_t bForceGamma) {
  ThGrayRoad road;
  ThGrayRoadOf(&road, pSrc, pNi, *pLevel, bForceGamma);
  *pLevel = ThBuildThumbnail(road, n, pGray, nullptr, pThumb, lRate, pNi);
}

bool ArgsOk(const uint8_t* pGray, const uint8_t* pSrc, const uint8_t* pThumb, const NIDATA* pNi,
            const uint8_t* pLevel) {
  return pGray && pSrc && pThumb && pNi && pLevel;
}

}  // namespace

void ThGrayRoad::Row(uint64_t y, uint8_t* out) const {
  const uint8_t* row = src + y * bpl;
  if (bytes == 1) {
    if (gamma)
      for (uint32_t x = 0; x < width; ++x) out[x] = table[row[x]];
    else
      memcpy(out, row, width);
    return;
  }
  const uint8_t* p = row + lead;
  const size_t step = size_t(bytes);
  /* the filter is chosen once a row, not once a pixel */
  auto convert = [&](auto value) {
    if (gamma)
      for (uint32_t x = 0; x < width; ++x, p += step) out[x] = table[value(p)];
    else
      for (uint32_t x = 0; x < width; ++x, p += step) out[x] = static_cast<uint8_t>(value(p));
  };
  switch (filter) {
    case 0: convert([](const uint8_t* q) { return (3 * q[0] + 6 * q[1] + q[2]) / 10; }); break;
    case 1: convert([](const uint8_t* q) { return int(q[0]); }); break;
    case 2: convert([](const uint8_t* q) { return int(q[1]); }); break;
    default: convert([](const uint8_t* q) { return int(q[2]); }); break;
  }
}

void ThGrayRoadOf(ThGrayRoad* road, const uint8_t* pSrc, const NIDATA* pNi, uint8_t paper, uint8_t bForceGamma) {
  road->src = pSrc;
  road->width = pNi->InImage.Pixel;
  road->height = pNi->InImage.Line;
  road->bpl = pNi->InImage.BytesPerLine;
  const int bpp = pNi->InImage.BitsPerPixel;
  road->bytes = bpp < 24 ? 1 : (bpp == 24 ? 3 : 4);
  road->lead = (road->bytes == 4 && (pNi->InImage.ScanMode & 16)) ? 1 : 0;
  road->filter = pNi->OutImage.BW.ColorFilter;
  /* a page whose paper is lighter than 165 keeps its tones */
  road->gamma = paper <= 165 || bForceGamma;
  road->plainGray = !road->gamma && road->bytes == 1;
  if (road->gamma) BuildPaperGamma(paper, road->table);
}

uint8_t ThBuildThumbnail(const ThGrayRoad& road, int n, uint8_t* pGray, uint8_t* pScratch, uint8_t* pThumb,
                         int lRate, const NIDATA* pNi) {
  switch (n) {
    case 1: return ConvertGamma<1>(road, 1, pGray, pScratch, pThumb, lRate, pNi);
    case 2: return ConvertGamma<2>(road, 2, pGray, pScratch, pThumb, lRate, pNi);
    case 3: return ConvertGamma<3>(road, 3, pGray, pScratch, pThumb, lRate, pNi);
    case 4: return ConvertGamma<4>(road, 4, pGray, pScratch, pThumb, lRate, pNi);
    default: return ConvertGamma<0>(road, n, pGray, pScratch, pThumb, lRate, pNi);
  }
}

void BuildPaperGamma(uint8_t paper, uint8_t* table) {
  const double E = -0.4353180712578455 / std::log(paper / 255.0);
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    const double g = std::floor(std::fma(255.0, std::pow(static_cast<double>(x), E), 0.5));
    uint32_t v;
    if (std::isnan(g) || g <= 0.0)
      v = 0;
    else if (g >= 4294967295.0)
      v = 0xFFFFFFFFu;
    else
      v = static_cast<uint32_t>(g);
    table[i] = static_cast<uint8_t>(v & 0xFF);
  }
}

void Convert100dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma) {
  TH_LOG("Convert100dpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) Convert(1, pGray, pSrc, pThumb, pNi, pLevel, lRate, bForceGamma);
  TH_LOG("Convert100dpiGamma out\n");
}

void Convert200dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma) {
  TH_LOG("Convert200dpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) Convert(2, pGray, pSrc, pThumb, pNi, pLevel, lRate, bForceGamma);
  TH_LOG("Convert200dpiGamma out\n");
}

void Convert300dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma) {
  TH_LOG("Convert300dpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) Convert(3, pGray, pSrc, pThumb, pNi, pLevel, lRate, bForceGamma);
  TH_LOG("Convert300dpiGamma out\n");
}

void Convert600dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma) {
  TH_LOG("Convert600dpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) Convert(4, pGray, pSrc, pThumb, pNi, pLevel, lRate, bForceGamma);
  TH_LOG("Convert600dpiGamma out\n");
}

void ConvertNdpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                      uint8_t* pLevel, int lRate, int lScale, uint8_t bForceGamma) {
  TH_LOG("ConvertNdpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel) && lScale >= 1)
    Convert(lScale, pGray, pSrc, pThumb, pNi, pLevel, lRate, bForceGamma);
  TH_LOG("ConvertNdpiGamma out\n");
}
