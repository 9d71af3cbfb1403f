/*
 * graydoc.cpp - document-mode gray enhancement
 *
 *   GrayDocSCurve      fixed S-shaped contrast curve (0, 128 and 255 fixed)
 *   GrayDocLevels      automatic shadow and highlight points, black and
 *                      white pages, from the histogram
 *   GrayDocument, GrayDocumentRows
 *                      histogram pass, level search, tone table, mapping
 *   GrayCopyRows       plain gray copy at a line distance
 *
 * Default mode: the highlight is the lightest bin that keeps at most the
 * cut count of pixels above it and is no lone spike (a bin holding more
 * than 70 % of its five-bin neighbourhood is passed over); the shadow is
 * found from the dark end in the same way, or replaced by the half-way bin
 * of the cut when the spike test pushed it far up. Dark pages without a
 * histogram hill below 164 are black; a uniformly bright page is white
 * when the caller asks for it with gamma 220.
 * Auto-contrast mode: the strongest hill tops on each side of 128, moved
 * inwards by offsets that grow with percent.
 *
 * The page mean is the exact quotient of a 64-bit integer sum: a running
 * single-precision sum stops growing near 2^24 and would misplace the
 * mean of every large page.
 */
#include "color/graydoc.h"

#include <cstring>

#include "color/colorlog.h"
#include "frame/memory.h"
#include "frame/pixel.h"

const unsigned char GrayDocSCurve[256] = {
    0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,    //
    2,   3,   3,   3,   3,   3,   4,   4,   4,   4,   5,   5,   5,   6,   6,   6,    //
    7,   7,   7,   8,   8,   8,   9,   9,   10,  10,  10,  11,  11,  12,  12,  13,   //
    13,  14,  15,  15,  16,  16,  17,  18,  18,  19,  20,  20,  21,  22,  23,  24,   //
    24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,   //
    41,  42,  43,  44,  46,  47,  48,  50,  51,  53,  54,  56,  57,  59,  60,  62,   //
    64,  65,  67,  69,  70,  72,  74,  76,  78,  80,  82,  84,  85,  87,  89,  91,   //
    94,  96,  98,  100, 102, 104, 106, 108, 110, 112, 115, 117, 119, 121, 123, 125,  //
    128, 130, 132, 134, 136, 138, 141, 143, 145, 147, 149, 151, 153, 155, 157, 160,  //
    162, 164, 166, 168, 170, 172, 173, 175, 177, 179, 181, 183, 185, 186, 188, 190,  //
    192, 193, 195, 196, 198, 199, 201, 202, 204, 205, 207, 208, 209, 211, 212, 213,  //
    214, 215, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230,  //
    230, 231, 232, 233, 233, 234, 235, 236, 236, 237, 238, 238, 239, 239, 240, 241,  //
    241, 242, 242, 243, 243, 244, 244, 244, 245, 245, 246, 246, 246, 247, 247, 247,  //
    248, 248, 248, 249, 249, 249, 250, 250, 250, 250, 251, 251, 251, 251, 251, 252,  //
    252, 252, 252, 252, 253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254, 255,
};

namespace {

using Hist = const uint64_t*;

/* 10 x count(x) <= 7 x (counts of x-2 .. x+2 inside [lo, hi]). */
bool PassesSpike(Hist h, int x, int lo, int hi, uint64_t* pWindow) {
  uint64_t window = 0;
  for (int k = x - 2; k <= x + 2; ++k)
    if (k >= lo && k <= hi) window += h[k];
  *pWindow = window;
  return 10 * h[x] <= 7 * window;
}

bool IsHillTop(Hist h, int c) {
  const uint64_t v = h[c];
  return v > h[c - 2] && v > h[c - 1] && v > h[c + 1] && v > h[c + 2] && h[c - 1] > v / 16 && h[c + 1] > v / 16;
}

/* Hills of a dark page below 164: the number recorded (0 .. 10). A peak
 * still pending when the scan ends is not counted. */
int DarkPageHills(Hist h, uint64_t cutCount) {
  const int64_t T = static_cast<int64_t>(cutCount / 10);
  auto cnt = [h](int i) { return static_cast<int64_t>(h[i]); };
  int valley[10] = {0};
  int hills = 0;
  int j = 1;
  while (j <= 163 && hills < 10) {
    const int64_t cj = cnt(j);
    const bool candidate = cj >= T && cj > cnt(j + 1) && cj > cnt(j + 2);
    if (!candidate) {
      if (hills > 0 && cj < cnt(valley[hills - 1])) valley[hills - 1] = j;
      ++j;
      continue;
    }
    if (hills > 0 && cj < cnt(valley[hills - 1]) + T) {
      ++j;
      continue;
    }
    const int p = j;
    const int64_t P = cj;
    const int64_t D = P / 4 < T ? P / 4 : T;
    int next = 164;  // where the peak search resumes; 164 ends the scan
    for (int i = p + 1; i <= 163; ++i) {
      const int64_t a = cnt(i), b = cnt(i + 1), c = cnt(i + 2);
      enum { GO, ABANDON, TEST } step;
      if (b > a) {
        if (c <= a || b > c)
          step = P >= a ? GO : ABANDON;
        else
          step = P < a ? ABANDON : TEST;
      } else if (a != 0) {
        step = P >= a ? GO : ABANDON;
      } else {
        step = b > c ? GO : TEST;
      }
      if (step == TEST) {
        if (a + D >= P && b > P)
          step = ABANDON;
        else if (i <= p + 3 || a + T - 1 > P)
          step = GO;
        else {
          // The valley: merge with the last hill when they nearly touch.
          const int V = hills > 0 ? valley[hills - 1] : 0;
          if (hills > 0 && V + 2 >= p && cnt(V + 1) < cnt(V - 1))
            valley[hills - 1] = i;
          else
            valley[hills++] = i;
          next = i + 1;
          break;
        }
      }
      if (step == ABANDON) {
        next = i + 1;
        break;
      }
    }
    j = next;
  }
  return hills;
}

}  // namespace

int GrayDocLevels(const uint64_t hist[256], uint64_t sum, uint64_t pixels, long percent, long gamma,
                  long autocontrast, uint8_t backgroundLevel, int* pHighlight, int* pShadow) {
  Hist h = hist;
  unsigned pct = static_cast<unsigned>(percent) & 0xFFFF;
  if (pct == 0 || pct > 9999) pct = 100;
  const unsigned gam = static_cast<unsigned>(gamma) & 0xFFFF;
  int highlight = 0, shadow = 0;
  if (autocontrast != 0) {
    int peak = 128;
    for (int c = 253; c >= 129; --c)
      if (IsHillTop(h, c)) {
        peak = c;
        break;
      }
    const int p = static_cast<int>(pct);
    highlight = peak - (p > 559 ? 60 : (p - 100) / 10 + 15);
    peak = 128;
    for (int c = 2; c <= 127; ++c)
      if (IsHillTop(h, c)) {
        peak = c;
        break;
      }
    shadow = peak + (p > 459 ? 40 : (p - 100) / 10 + 5);
    // A small percent makes the offset negative; a shadow below 0 would
    // wrap to a near-white byte in the tone curve.
    if (shadow < 0) shadow = 0;
  } else {
    const uint64_t N = static_cast<uint64_t>(static_cast<float>(pixels) * static_cast<float>(pct) / 10000.0f);
    const int M = static_cast<int>(static_cast<uint8_t>(sum / pixels));
    uint64_t R = 0, window = 0;
    int H = -1;
    for (int v = 254; v >= 1; --v) {
      if (R + h[v] < N) {
        R += h[v];
        continue;
      }
      if (PassesSpike(h, v, 0, 254, &window)) {
        H = v;
        break;
      }
      CG_LOG(1, "[%s:%d] don't meet the highlight standard: hist[%d] = %d, count = %d\n", v, static_cast<int>(h[v]),
             static_cast<int>(window));
    }
    bool stretch = true;
    if (H < 0) {
      if (M <= 14 && DarkPageHills(h, N) == 0) return GD_BLACK;
      stretch = false;
    } else if (H <= 63 && M - 15 < H && H < M + 15 && DarkPageHills(h, N) == 0) {
      return GD_BLACK;
    }
    if (stretch) {
      R = 0;
      int Q = 0, Z = H;
      for (int z = 0; z < H; ++z) {
        if (R + h[z] < N) {
          R += h[z];
          if (Q == 0 && R > N / 2) Q = z;
          continue;
        }
        if (PassesSpike(h, z, 0, H - 1, &window)) {
          Z = z;
          if (Q == 0 && R + h[z] > N / 2) Q = z;
          break;
        }
        CG_LOG(1, "[%s:%d] don't meet the shadow standard: hist[%d] = %d, count = %d\n", z, static_cast<int>(h[z]),
               static_cast<int>(window));
      }
      if (M - 15 < Q && Q < M + 15 && Q > 196 && gam == 220) return GD_WHITE;
      shadow = Z > 164 ? 0 : (Z > Q + 5 ? Q : Z);
      highlight = H;
    }
  }
  const int cap = backgroundLevel != 0 ? backgroundLevel : 230;
  if (highlight > cap) highlight = cap;
  if (shadow > highlight || highlight - shadow <= 71) shadow = shadow < 96 ? shadow : 96;
  *pHighlight = highlight;
  *pShadow = shadow;
  return GD_TONE;
}

long GrayDocumentRows(const unsigned char* src, uint64_t lineDistance, unsigned char* dst, NIDATA* pNi,
                      long percent, int Brightness, int Contrast, long gamma, long autocontrast) {
  CG_LOG(1, "[%s:%d] GrayDocument in\n");
  if (src == nullptr || dst == nullptr || pNi == nullptr) {
    CG_LOG(1, "[%s:%d] GrayDocument out - Bad value\n");
    return ERR_BADVALUE;
  }
  const uint64_t width = pNi->InImage.Pixel, lines = pNi->InImage.Line;
  const uint64_t pixels = width * lines;
  const bool colour = pNi->InImage.BitsPerPixel >= 24;
  // Four-byte pixels only where the page really has them: a 24-bit page
  // read as 32-bit would run past its end.
  const unsigned scanMode = pNi->InImage.ScanMode & 0x7F;
  const uint64_t bpp = !colour ? 1 : (scanMode == 4 || pNi->InImage.BitsPerPixel < 32 ? 3 : 4);
  const uint64_t skip = bpp == 4 && (pNi->InImage.ScanMode & 16) ? 1 : 0;
  unsigned filter = pNi->OutImage.Gray.ColorFilter;
  if (filter > 3) filter = 3;
  CG_LOG(1, "[%s:%d] Brightness=%d, Contrast=%d, gamma=%d, percent=%d, color filter=%d, autocontrast=%d\n",
         Brightness, Contrast, static_cast<int>(gamma), static_cast<int>(percent),
         pNi->OutImage.Gray.ColorFilter, static_cast<int>(autocontrast));
  if (pixels == 0 || lineDistance < width * bpp) {
    CG_LOG(1, "[%s:%d] GrayDocument out - Bad value\n");
    return ERR_BADVALUE;
  }

  uint64_t hist[256] = {0};
  uint64_t sum = 0;
  OvBuffer<> work;
  const unsigned char* gray = src;
  uint64_t grayDistance = lineDistance;
  if (colour) {
    work = OvAlloc<>(pixels);
    if (!work) {
      CG_LOG(1, "[%s:%d] GrayDocument out - Allocate Failed\n");
      return ERR_LOWMEMORY;
    }
    uint8_t* out = work.get();
    for (uint64_t y = 0; y < lines; ++y) {
      const uint8_t* px = src + y * lineDistance + skip;
      for (uint64_t x = 0; x < width; ++x, px += bpp) {
        const uint8_t g = filter == 0 ? static_cast<uint8_t>((3 * px[0] + 6 * px[1] + px[2]) / 10) : px[filter - 1];
        *out++ = g;
        ++hist[g];
        sum += g;
      }
    }
    gray = work.get();
    grayDistance = width;
  } else {
    for (uint64_t y = 0; y < lines; ++y) {
      const uint8_t* row = src + y * lineDistance;
      for (uint64_t x = 0; x < width; ++x) {
        ++hist[row[x]];
        sum += row[x];
      }
    }
  }

  int highlight = 0, shadow = 0;
  const int outcome = GrayDocLevels(hist, sum, pixels, percent, gamma, autocontrast,
                                    pNi->OutImage.Gray.BackgroundLevel, &highlight, &shadow);
  pNi->OutImage.ImageWidth = static_cast<uint32_t>(width);
  pNi->OutImage.ImageHeight = static_cast<uint32_t>(lines);
  if (outcome != GD_TONE) {
    memset(dst, outcome == GD_WHITE ? 255 : 0, pixels);
    if (outcome == GD_WHITE)
      CG_LOG(1, "[%s:%d] GrayDocument out - Success [white]\n");
    else
      CG_LOG(1, "[%s:%d] GrayDocument out - Success [black]\n");
    return 0;
  }
  CG_LOG(1, "[%s:%d] Brightness=%d, Contrast=%d, Highlight=%d, Shadow=%d, gamma=%d\n", Brightness, Contrast,
         highlight, shadow, static_cast<int>(gamma));
  unsigned char table[256];
  BuildToneCurve(table, Brightness, Contrast, static_cast<unsigned>(highlight), static_cast<unsigned>(shadow),
                 static_cast<unsigned>(gamma) & 0xFFFF, 0);
  if (autocontrast == 0)
    for (int k = 0; k < 256; ++k) table[k] = GrayDocSCurve[table[k]];
  for (uint64_t y = 0; y < lines; ++y) {
    const uint8_t* in = gray + y * grayDistance;
    uint8_t* out = dst + y * width;
    for (uint64_t x = 0; x < width; ++x) out[x] = table[in[x]];
  }
  CG_LOG(1, "[%s:%d] GrayDocument out - Success\n");
  return 0;
}

long GrayDocument(const unsigned char* src, unsigned char* dst, NIDATA* pNi, long percent, int Brightness,
                  int Contrast, long gamma, long autocontrast) {
  uint64_t distance = 0;
  if (pNi != nullptr) {
    const uint64_t width = pNi->InImage.Pixel;
    const unsigned scanMode = pNi->InImage.ScanMode & 0x7F;
    distance = pNi->InImage.BitsPerPixel < 24 ? width
               : (scanMode == 4 || pNi->InImage.BitsPerPixel < 32) ? 3 * width
                                                                    : 4 * width;
  }
  return GrayDocumentRows(src, distance, dst, pNi, percent, Brightness, Contrast, gamma, autocontrast);
}

long GrayCopyRows(unsigned char* dst, const unsigned char* src, uint64_t lineDistance, NIDATA* pNi) {
  if (dst == nullptr || src == nullptr || pNi == nullptr) return ERR_BADVALUE;
  const uint64_t width = pNi->InImage.Pixel, lines = pNi->InImage.Line;
  const unsigned bits = pNi->InImage.BitsPerPixel;
  if (bits != 8 && bits != 24) return ERR_BADVALUE;
  const uint64_t bpp = bits / 8;
  if (lineDistance < width * bpp) return ERR_BADVALUE;
  const unsigned filter = pNi->OutImage.Gray.ColorFilter;
  for (uint64_t y = 0; y < lines; ++y) {
    const uint8_t* row = src + y * lineDistance;
    uint8_t* out = dst + y * width;
    if (bpp == 1) {
      memmove(out, row, width);
    } else {
      for (uint64_t x = 0; x < width; ++x) out[x] = OvFilterValue(row + 3 * x, filter);
    }
  }
  pNi->OutImage.ImageWidth = static_cast<uint32_t>(width);
  pNi->OutImage.ImageHeight = static_cast<uint32_t>(lines);
  return 0;
}
