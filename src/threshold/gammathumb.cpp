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

#include <cmath>

#include "frame/tiff.h"
#include "threshold/thlog.h"
#include "toolkit/parallel.h"

namespace {

enum class Path { Gamma, PlainGray, PlainColor };

struct Layout {
  uint32_t width, height;
  uint64_t bpl;
  int bytes;   /* 1, 3 or 4 */
  int lead;    /* 1 when a 32-bit pixel starts with its extra byte */
  int filter;  /* OutImage.BW.ColorFilter */
};

Layout LayoutOf(const NIDATA* pNi) {
  Layout l;
  l.width = pNi->InImage.Pixel;
  l.height = pNi->InImage.Line;
  l.bpl = pNi->InImage.BytesPerLine;
  const int bpp = pNi->InImage.BitsPerPixel;
  l.bytes = bpp < 24 ? 1 : (bpp == 24 ? 3 : 4);
  l.lead = (l.bytes == 4 && (pNi->InImage.ScanMode & 16)) ? 1 : 0;
  l.filter = pNi->OutImage.BW.ColorFilter;
  return l;
}

/* One source row to gray, through the table when one is given. */
void RowToGray(const uint8_t* src, uint8_t* dst, const Layout& l, const uint8_t* table) {
  if (l.bytes == 1) {
    if (table)
      for (uint32_t x = 0; x < l.width; ++x) dst[x] = table[src[x]];
    else
      for (uint32_t x = 0; x < l.width; ++x) dst[x] = src[x];
    return;
  }
  const uint8_t* p = src + l.lead;
  for (uint32_t x = 0; x < l.width; ++x, p += l.bytes) {
    int v;
    switch (l.filter) {
      case 0: v = (3 * p[0] + 6 * p[1] + p[2]) / 10; break;
      case 1: v = p[0]; break;
      case 2: v = p[1]; break;
      default: v = p[2]; break;
    }
    dst[x] = table ? table[v] : static_cast<uint8_t>(v);
  }
}

/* n is the cell size; N > 0 fixes it at compile time. */
template <int N>
void ConvertGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi, uint8_t* pLevel,
                  int lRate, int nRun, uint8_t bForceGamma) {
  const int n = N > 0 ? N : nRun;
  const Layout l = LayoutOf(pNi);
  const uint8_t paper = *pLevel;
  Path path;
  if (paper <= 165 || bForceGamma)
    path = Path::Gamma;
  else
    path = l.bytes == 1 ? Path::PlainGray : Path::PlainColor;
  uint8_t table[256];
  if (path == Path::Gamma) BuildPaperGamma(paper, table);
  const uint8_t* tab = path == Path::Gamma ? table : nullptr;

  uint32_t hist[256] = {};
  const uint32_t tw = l.width / n, th = l.height / n;
  const uint32_t area = uint32_t(n) * uint32_t(n);
  /* Band by band: the band's rows go to gray, then its cells are summed
   * while the rows are still in cache. Bands are independent; each thread
   * counts its own histogram and the counts are added (integers, so the sum
   * does not depend on the split). Rows below the last band follow. */
  const bool parallel = OvWorthThreads(int64_t(l.width) * l.height);
#pragma omp parallel if (parallel)
  {
    uint32_t local[256] = {};
#pragma omp for schedule(static)
    for (int64_t cy = 0; cy < int64_t(th); ++cy) {
      for (uint64_t y = uint64_t(cy) * n; y < uint64_t(cy) * n + n; ++y)
        RowToGray(pSrc + y * l.bpl, pGray + y * l.width, l, tab);
      const uint8_t* band = pGray + uint64_t(cy) * n * l.width;
      uint8_t* trow = pThumb + uint64_t(cy) * tw;
      for (uint32_t cx = 0; cx < tw; ++cx) {
        const uint8_t* cell = band + uint64_t(cx) * n;
        uint8_t value;
        if constexpr (N > 0) {
          uint32_t sum = 0;
          for (int dy = 0; dy < N; ++dy)
            for (int dx = 0; dx < N; ++dx) sum += cell[uint64_t(dy) * l.width + dx];
          value = static_cast<uint8_t>(sum / area);
        } else {
          double sum = 0.0;
          for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx) sum += cell[uint64_t(dy) * l.width + dx];
          value = static_cast<uint8_t>(static_cast<uint32_t>(sum / double(area)));
        }
        trow[cx] = value;
        local[value]++;
      }
    }
#pragma omp critical(ov_gamma_histogram)
    for (int i = 0; i < 256; ++i) hist[i] += local[i];
  }
  for (uint32_t y = th * n; y < l.height; ++y)
    RowToGray(pSrc + uint64_t(y) * l.bpl, pGray + uint64_t(y) * l.width, l, tab);

  const uint64_t pixels = uint64_t(l.width) * l.height;
  uint64_t T;
  if (path == Path::PlainGray)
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
  *pLevel = black;

  if (N == 0 && path == Path::Gamma && l.bytes == 1)
    DebugSaveImage(0, pGray, int(l.width), int(l.height), int(l.width), 2, pNi->InImage.XRes, pNi->InImage.YRes,
                   "dynamic_gray1.tif");
}

bool ArgsOk(const uint8_t* pGray, const uint8_t* pSrc, const uint8_t* pThumb, const NIDATA* pNi,
            const uint8_t* pLevel) {
  return pGray && pSrc && pThumb && pNi && pLevel;
}

}  // namespace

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
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) ConvertGamma<1>(pGray, pSrc, pThumb, pNi, pLevel, lRate, 1, bForceGamma);
  TH_LOG("Convert100dpiGamma out\n");
}

void Convert200dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma) {
  TH_LOG("Convert200dpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) ConvertGamma<2>(pGray, pSrc, pThumb, pNi, pLevel, lRate, 2, bForceGamma);
  TH_LOG("Convert200dpiGamma out\n");
}

void Convert300dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma) {
  TH_LOG("Convert300dpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) ConvertGamma<3>(pGray, pSrc, pThumb, pNi, pLevel, lRate, 3, bForceGamma);
  TH_LOG("Convert300dpiGamma out\n");
}

void Convert600dpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                        uint8_t* pLevel, int lRate, uint8_t bForceGamma) {
  TH_LOG("Convert600dpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel)) ConvertGamma<4>(pGray, pSrc, pThumb, pNi, pLevel, lRate, 4, bForceGamma);
  TH_LOG("Convert600dpiGamma out\n");
}

void ConvertNdpiGamma(uint8_t* pGray, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                      uint8_t* pLevel, int lRate, int lScale, uint8_t bForceGamma) {
  TH_LOG("ConvertNdpiGamma in\n");
  if (ArgsOk(pGray, pSrc, pThumb, pNi, pLevel) && lScale >= 1)
    ConvertGamma<0>(pGray, pSrc, pThumb, pNi, pLevel, lRate, lScale, bForceGamma);
  TH_LOG("ConvertNdpiGamma out\n");
}
