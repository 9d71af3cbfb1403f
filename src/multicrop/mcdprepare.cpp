/*
 * mcdprepare.cpp - the page prepared for document tracing
 *
 *   MCDRGBToGray          colour to gray: the brightest channel, dark
 *                         saturated pixels lifted; the darkest channel on a
 *                         white backing
 *   MCDScaleImage         reduction to about 100 dpi
 *   MCDScaleImage_300dpi  reduction to the caller's size
 *   MCDReduceTestArea     the test area inside the margins
 *   MCDMarkBackground     background level from edge samples (histogram
 *                         fallback), marking, speck clean-up
 *   MCDDilation           4-neighbour dilation of the interior, gather form
 *   MCDErosion            horizontal erosion: runs lose their end pixels
 *
 * The scalers step through the source in 16.16 fixed point; positions are
 * formed in 64 bits, so pages of 32768 pixels and more do not wrap. The
 * test area is checked with the same rounded margins it is cut with and
 * must keep 13 x 13 pixels, the least the background scans read. Every
 * pixel loop writes disjoint rows of its destination and reads only its
 * source, so no result depends on the thread count or the row order; the
 * speck clean-up works in place in raster order and runs on one thread.
 */
#include "multicrop/mcdprepare.h"

#include <cmath>
#include <cstring>

#include "frame/log.h"
#include "multicrop/mcdinternal.h"
#include "toolkit/histogram.h"

namespace {

// Two of the codes callers see: 3 for refused arguments, 2 for a failed allocation.
// MCDReduceTestArea adds -1 when the margins leave too little area, and MCDMarkBackground adds 1
// when no background level is found.
constexpr int kBad = 3;
constexpr int kNoMemory = 2;

// The format must take a name, a file and a line number, in that order, because the three
// arguments are passed on unchecked.
void LogLine(const char* fmt, const char* name, const char* file, int line) {
  if (nDebugLevel != 0) DebugLogPrintf(2, "", "", fmt, name, file, line);
}

// t1 starts equal to t0, so a tick call that stores nothing gives a time of 0 and not a random
// one.
void LogTime(const char* file, uint64_t t0) {
  if (nDebugLevel == 0) return;
  uint64_t t1 = t0;
  DebugGetTickMs(&t1);
  DebugLogPrintf(0x80000000u, "", "", "\n[%s:%d] Time=%ld ms\n", file, __LINE__, static_cast<long>(t1 - t0));
}

uint64_t Start() {
  uint64_t t0 = 0;
  DebugGetTickMs(&t0);
  return t0;
}

/* Index of an image w wide. */
inline uint64_t At(uint64_t x, uint64_t y, uint64_t w) { return y * w + x; }

// The channel order does not matter, since only the extremes are used. For (10, 38, 12) the spread
// is 28 and the maximum 38, so the result is 58; for (10, 30, 12) the spread is 20 and the result
// stays 30. Lifted values run from 46 to 59, which puts them above the 45 limit InBand uses on a
// black backing.
inline unsigned char Gray(unsigned a, unsigned b, unsigned c, bool white) {
  unsigned M = a > b ? a : b, m = a < b ? a : b;
  if (c > M) M = c;
  if (c < m) m = c;
  if (white) return static_cast<unsigned char>(m);
  return static_cast<unsigned char>(M - m > 25 && M <= 39 ? M + 20 : M);
}

// step is the number of bytes per pixel and first the offset of the first colour byte. Source rows
// follow each other without padding, so a row starts at y * width * step.
void GrayRows(const unsigned char* src, uint64_t width, uint64_t rows, unsigned char* dst, int step, int first,
              bool white) {
  const int64_t n = static_cast<int64_t>(rows);
#pragma omp parallel for schedule(static)
  for (int64_t y = 0; y < n; ++y) {
    const unsigned char* s = src + static_cast<uint64_t>(y) * width * static_cast<uint64_t>(step) + first;
    unsigned char* d = dst + static_cast<uint64_t>(y) * width;
    for (uint64_t x = 0; x < width; ++x, s += step) d[x] = Gray(s[0], s[1], s[2], white);
  }
}

/* The 2 x 2 sample at (sx, sy): pairs along the row averaged with
 * truncation, then the two pair averages. The partner of the last column
 * (row) is the one before it; the last pixel of both stands alone; a page of
 * one column or row pairs a pixel with itself. */
inline unsigned char Sample(const unsigned char* s, uint64_t w, uint64_t h, uint64_t sx, uint64_t sy) {
  // Written as sx + 1 >= w so that no unsigned subtraction is needed. With w = 5, column 4 is the
  // last and pairs with column 3.
  const bool lastX = sx + 1 >= w, lastY = sy + 1 >= h;
  if (lastX && lastY) return s[At(sx, sy, w)];
  const uint64_t px = !lastX ? sx + 1 : (sx > 0 ? sx - 1 : sx);
  const uint64_t py = !lastY ? sy + 1 : (sy > 0 ? sy - 1 : sy);
  // Truncating twice can give less than the plain mean: 10, 11 and 13, 14 become 10 and 13, then
  // 11, although the mean of the four is 12.
  const unsigned a = (static_cast<unsigned>(s[At(sx, sy, w)]) + s[At(px, sy, w)]) >> 1;
  const unsigned b = (static_cast<unsigned>(s[At(sx, py, w)]) + s[At(px, py, w)]) >> 1;
  return static_cast<unsigned char>((a + b) >> 1);
}

void Resample(const unsigned char* src, uint64_t w, uint64_t h, unsigned char* dst, uint64_t dw, uint64_t dh,
              double ratioX, double ratioY) {
  // The ratio keeps 16 fractional bits and is cut, not rounded. 2.5 becomes 163840, so output
  // column 3 gives 491520 >> 16 = 7. Each position is computed from its index and not by adding
  // steps, so rows can run in any order and no error builds up.
  const int64_t rx = static_cast<int64_t>(ratioX * 65536.0), ry = static_cast<int64_t>(ratioY * 65536.0);
  const int64_t n = static_cast<int64_t>(dh);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) {
    uint64_t sy = static_cast<uint64_t>((i * ry) >> 16);
    if (sy >= h) sy = h - 1; /* a caller's size beyond the source */
    unsigned char* d = dst + static_cast<uint64_t>(i) * dw;
    for (uint64_t j = 0; j < dw; ++j) {
      uint64_t sx = static_cast<uint64_t>((static_cast<int64_t>(j) * rx) >> 16);
      // Sample reads at sx without a check of its own, so the column must be clamped here just as
      // the row is above.
      if (sx >= w) sx = w - 1;
      d[j] = Sample(src, w, h, sx, sy);
    }
  }
}

// The finite test comes first because converting NaN or infinity to an integer is undefined. The
// upper bound keeps the fixed-point ratio below 2^31, which leaves the 64-bit products in Resample
// ample room.
bool GoodRatio(double r) { return std::isfinite(r) && r > 0.0 && r < 32768.0; }

/* A refusal still logs the function's own exit line. */
int Leave(const char* exitFmt, const char* name, const char* file, uint64_t t0, int rc) {
  // Handing rc back lets a caller log and return in one statement; successful returns go through
  // here as well.
  LogLine(exitFmt, name, file, __LINE__);
  LogTime(file, t0);
  return rc;
}

}  // namespace

// The input is either one block at src or a list of bands stacked from top to bottom, and bandNum
// above 0 selects the bands. dst is the caller's and needs width * height bytes.
int MCDRGBToGray(const unsigned char* src, uint64_t width, uint64_t height, unsigned char* dst, const NIDATA* pNi,
                 int option, const MULTIBANDIMAGE* bands, int64_t bandNum) {
  static const char kFile[] = "MCDRGBToGray.c";
  static const char kExit[] = "\n <=Out %s <MCDRGBToGray> \n [%s:%d]  \n";
  const uint64_t t0 = Start();
  LogLine("\n =>In %s <MCDRGBToGray> \n [%s:%d]  \n", __func__, kFile, __LINE__);
  // Only the input form in use must be present: src may be null with bands, and bands may be null
  // when bandNum is 0 or less.
  if (dst == nullptr || pNi == nullptr || width == 0 || height == 0 || bandNum > 30 ||
      (bandNum > 0 && bands == nullptr) || (bandNum <= 0 && src == nullptr))
    return Leave(kExit, __func__, kFile, t0, kBad);
  int step = 0, first = 0;
  // The top bit of the low byte is masked off, so 0x84 is handled like 4. Mode 4 has 3 bytes per
  // pixel, mode 8 has 4 with the colours first, and mode 16 has 4 with the colours after a leading
  // byte.
  switch (pNi->InImage.ScanMode & 0x7F) {
    case 4: step = 3; break;
    case 8: step = 4; break;
    case 16: step = 4; first = 1; break;
    default: return Leave(kExit, __func__, kFile, t0, kBad);
  }
  // Checks the largest buffer involved, step bytes per pixel, before row offsets are formed from
  // these sizes.
  if (MCDBytes(static_cast<int64_t>(width), static_cast<int64_t>(height), step) == UINT64_MAX)
    return Leave(kExit, __func__, kFile, t0, kBad);
  // On a white backing the darkest channel keeps a coloured page apart from it: (250, 240, 120)
  // gives 120 here, but would give 250, close to white, with the brightest channel.
  const bool white = option == 20 && pNi->InImage.BackgroundColor > 199;
  if (bandNum <= 0) {
    GrayRows(src, width, height, dst, step, first, white);
  } else {
    /* the bands must lie inside the destination, each with its pixels */
    uint64_t total = 0;
    // All bands are checked before the first one is converted, so a refusal leaves dst untouched.
    // A band without lines may have a null pointer. The total may be less than height, in which
    // case the remaining rows of dst keep their contents.
    for (int64_t k = 0; k < bandNum; ++k) {
      total += bands[k].Lines;
      if (total > height || (bands[k].Lines > 0 && bands[k].pBand == nullptr))
        return Leave(kExit, __func__, kFile, t0, kBad);
    }
    uint64_t row = 0;
    // row is the first destination row of the current band: bands of 100 and 50 lines start at
    // rows 0 and 100.
    for (int64_t k = 0; k < bandNum; ++k) {
      GrayRows(bands[k].pBand, width, bands[k].Lines, dst + row * width, step, first, white);
      row += bands[k].Lines;
    }
  }
  return Leave(kExit, __func__, kFile, t0, 0);
}

// The arguments are evaluated only when logging is on, so they must have no side effects. The
// do/while form makes the macro a single statement that can stand under an if without braces.
#define MCD_LOG2(fmt, ...)                                                  \
  do {                                                                      \
    if (nDebugLevel != 0) DebugLogPrintf(2, "", "", fmt, __VA_ARGS__);      \
  } while (0)

namespace {

/* The destination behind *pDst, allocated when null (its size counted). */
int Destination(unsigned char** pDst, uint64_t w, uint64_t h, uint64_t* memorySize) {
  // A buffer passed in is used as it is, so it must already hold w * h bytes. It is not added to
  // memorySize, which counts only what is allocated here.
  if (*pDst != nullptr) return 0;
  const uint64_t bytes = MCDBytes(static_cast<int64_t>(w), static_cast<int64_t>(h), 1);
  *pDst = static_cast<unsigned char*>(MCDAlloc(bytes));
  if (*pDst == nullptr) return kNoMemory;
  if (memorySize != nullptr) *memorySize += bytes;
  return 0;
}

}  // namespace

// The size and ratios are stored before the allocation, so they are already set when the function
// returns 2. A buffer allocated here is left in *pDst for the caller.
int MCDScaleImage(const unsigned char* src, uint64_t width, uint64_t height, uint16_t resX, uint16_t resY,
                  unsigned char** pDst, uint64_t* outWidth, uint64_t* outHeight, double* ratioX, double* ratioY,
                  uint64_t* memorySize) {
  static const char kFile[] = "MCDScaleImage.c";
  static const char kExit[] = "\n <=Out %s <MCDScale> \n [%s:%d]  \n";
  const uint64_t t0 = Start();
  LogLine("\n =>In %s <MCDScale> \n [%s:%d]  \n", __func__, kFile, __LINE__);
  if (src == nullptr || pDst == nullptr || outWidth == nullptr || outHeight == nullptr || ratioX == nullptr ||
      ratioY == nullptr || width == 0 || height == 0 || width > INT64_MAX || height > INT64_MAX)
    return Leave(kExit, __func__, kFile, t0, kBad);
  // 300 dpi gives 3.0, while 100 dpi or less, including 0, gives 1.0, so an image is never
  // enlarged. The two axes are independent and may be reduced differently.
  const double rX = resX > 100 ? resX / 100.0 : 1.0, rY = resY > 100 ? resY / 100.0 : 1.0;
  // Rounding up keeps a partly covered last column. A width of 2551 at ratio 3 gives 851 columns,
  // and the last one, 850, samples source column 2550, which is still inside.
  const uint64_t ow = static_cast<uint64_t>(std::ceil(static_cast<double>(width) / rX));
  const uint64_t oh = static_cast<uint64_t>(std::ceil(static_cast<double>(height) / rY));
  *ratioX = rX;
  *ratioY = rY;
  *outWidth = ow;
  *outHeight = oh;
  MCD_LOG2("\n [%s:%d]  \n Ratio_X: %f\n Ratio_Y: %f\n", kFile, __LINE__, rX, rY);
  MCD_LOG2("\n [%s:%d]  \n sizeof(int)=%d\n ", kFile, __LINE__, static_cast<int>(sizeof(int)));
  MCD_LOG2("\n [%s:%d]  \n *dstWidth: %ld\n *dstHeight: %ld\n", kFile, __LINE__, static_cast<long>(ow),
           static_cast<long>(oh));
  if (Destination(pDst, ow, oh, memorySize) != 0) return Leave(kExit, __func__, kFile, t0, kNoMemory);
  // The exact comparison works because 1.0 is assigned as a literal above. The copy matters:
  // Resample at ratio 1 would average each pixel with its neighbours and blur the image.
  if (rX == 1.0 && rY == 1.0) {
    memcpy(*pDst, src, width * height);
  } else {
    memset(*pDst, 255, ow * oh);
    MCD_LOG2("\n [%s:%d]  \n Ratio_X: %f\n Ratio_Y: %f\n", kFile, __LINE__, rX, rY);
    MCD_LOG2("\n [%s:%d]  \n ratio_x: %d\n ratio_y: %d\n", kFile, __LINE__, static_cast<int>(rX * 65536.0),
             static_cast<int>(rY * 65536.0));
    Resample(src, width, height, *pDst, ow, oh, rX, rY);
  }
  MCD_LOG2("\n [%s:%d]  \n Ratio_X: %f\n Ratio_Y: %f\n", kFile, __LINE__, rX, rY);
  return Leave(kExit, __func__, kFile, t0, 0);
}

// The ratios are not compared with the two sizes, so the caller must pass a matching set. If size
// times ratio runs past the source, the last column or row is repeated; if it falls short, the
// right or bottom part is left out.
int MCDScaleImage_300dpi(const unsigned char* src, uint64_t width, uint64_t height, uint16_t /*resX*/,
                         uint16_t /*resY*/, unsigned char** pDst, uint64_t dstWidth, uint64_t dstHeight,
                         double ratioX, double ratioY, uint64_t* memorySize) {
  static const char kFile[] = "MCDScaleImage.c";
  static const char kExit[] = "\n <=Out %s <MCDScale> \n [%s:%d]  \n";
  const uint64_t t0 = Start();
  LogLine("\n =>In %s <MCDScale> \n [%s:%d]  \n", __func__, kFile, __LINE__);
  if (src == nullptr || pDst == nullptr || width == 0 || height == 0 || dstWidth == 0 || dstHeight == 0 ||
      width > INT64_MAX || height > INT64_MAX || dstWidth > INT64_MAX || dstHeight > INT64_MAX ||
      !GoodRatio(ratioX) || !GoodRatio(ratioY))
    return Leave(kExit, __func__, kFile, t0, kBad);
  // Both ratios must be exactly 1. With only one of them at 1, both axes go through Resample.
  const bool copy = ratioX == 1.0 && ratioY == 1.0;
  /* a copy needs the source's own size */
  if (copy && (dstWidth != width || dstHeight != height)) return Leave(kExit, __func__, kFile, t0, kBad);
  if (Destination(pDst, dstWidth, dstHeight, memorySize) != 0) return Leave(kExit, __func__, kFile, t0, kNoMemory);
  if (copy) {
    memcpy(*pDst, src, width * height);
  } else {
    memset(*pDst, 255, dstWidth * dstHeight);
    Resample(src, width, height, *pDst, dstWidth, dstHeight, ratioX, ratioY);
  }
  MCD_LOG2("\n [%s:%d]  \n Ratio_X: %f\n Ratio_Y: %f\n", kFile, __LINE__, ratioX, ratioY);
  return Leave(kExit, __func__, kFile, t0, 0);
}

namespace {

/* Half up: n = trunc(v), n + 1 when the fraction is at least one half. */
double RoundHalfUp(double v) {
  // 39.37 gives 39 and 2.5 gives 3. NaN passes through unchanged, because the comparison with it
  // is false, and is then caught by the margin check in MCDReduceTestArea.
  const double n = std::trunc(v);
  return std::fabs(v - n) >= 0.5 ? n + 1.0 : n;
}

}  // namespace

// The margins come in millimetres and go out in whole pixels. The outputs are written only once
// the margins are accepted and a buffer exists, so a failed call leaves them as they were. A
// buffer supplied by the caller must hold the cut area.
int MCDReduceTestArea(const unsigned char* src, uint64_t width, uint64_t height, unsigned char** pArea,
                      uint64_t* outWidth, uint64_t* outHeight, int resX, int resY, double top_mm, double bottom_mm,
                      double left_mm, double right_mm, double /*ratio1*/, double /*ratio2*/, double* outLeft,
                      double* outTop, double* outRight, double* outBottom, uint64_t* /*memorySize*/) {
  static const char kFile[] = "MCDReduceTestArea.c";
  static const char kExit[] = "\n <=Out %s <MCDReduce> \n [%s:%d]  \n";
  const uint64_t t0 = Start();
  LogLine("\n =>In %s <MCDReduce> \n [%s:%d]  \n", __func__, kFile, __LINE__);
  if (src == nullptr || pArea == nullptr || outWidth == nullptr || outHeight == nullptr || outLeft == nullptr ||
      outTop == nullptr || outRight == nullptr || outBottom == nullptr || width == 0 || height == 0 ||
      width > INT64_MAX || height > INT64_MAX)
    return Leave(kExit, __func__, kFile, t0, kBad);
  // 25.4 mm make an inch, so 10 mm at 100 dpi is 39.37, or 39 pixels. Top and bottom use the
  // vertical resolution, left and right the horizontal one.
  const double top = RoundHalfUp(top_mm / 25.4 * resY), bottom = RoundHalfUp(bottom_mm / 25.4 * resY);
  const double left = RoundHalfUp(left_mm / 25.4 * resX), right = RoundHalfUp(right_mm / 25.4 * resX);
  /* checked with the margins the cut uses; negative or unreadable margins
   * leave no area either */
  const double minSide = static_cast<double>(MCD_MIN_TEST_AREA);
  // The conditions are written as negated comparisons so that NaN, for which every comparison is
  // false, is refused too. Subtracting in double lets a page smaller than the minimum go negative
  // instead of wrapping.
  if (!(top >= 0.0 && bottom >= 0.0 && left >= 0.0 && right >= 0.0) ||
      !(top + bottom <= static_cast<double>(height) - minSide) ||
      !(left + right <= static_cast<double>(width) - minSide))
    return Leave(kExit, __func__, kFile, t0, -1);
  // The margins are whole and not negative by now, so the casts lose nothing, and the check above
  // keeps the unsigned subtractions below from wrapping.
  const uint64_t l = static_cast<uint64_t>(left), t = static_cast<uint64_t>(top);
  const uint64_t ow = width - l - static_cast<uint64_t>(right), oh = height - t - static_cast<uint64_t>(bottom);
  if (*pArea == nullptr) {
    *pArea = static_cast<unsigned char*>(
        MCDAlloc(MCDBytes(static_cast<int64_t>(ow) + 2, static_cast<int64_t>(oh) + 2, 1)));
    if (*pArea == nullptr) return Leave(kExit, __func__, kFile, t0, kNoMemory);
  }
  *outLeft = left;
  *outTop = top;
  *outRight = right;
  *outBottom = bottom;
  *outWidth = ow;
  *outHeight = oh;
  unsigned char* area = *pArea;
  const int64_t n = static_cast<int64_t>(oh);
#pragma omp parallel for schedule(static)
  // Rows are packed at a stride of ow, even though the buffer allocated above has room for two
  // more columns and rows.
  for (int64_t y = 0; y < n; ++y) memcpy(area + static_cast<uint64_t>(y) * ow, src + At(l, t + y, width), ow);
  return Leave(kExit, __func__, kFile, t0, 0);
}

// src and dst must be separate buffers, since each output pixel reads source neighbours in the
// rows above and below. A single 255 at (2, 2) also sets (1, 2) and (2, 1), so the result can
// reach one pixel outside the interior.
int MCDDilation(const unsigned char* src, uint64_t w, uint64_t h, unsigned char* dst) {
  static const char kFile[] = "MCDDilation.c";
  static const char kExit[] = "\n <=Out %s <MCDDil> \n [%s:%d]  \n";
  const uint64_t t0 = Start();
  LogLine("\n =>In %s <MCDDil> \n [%s:%d]  \n", __func__, kFile, __LINE__);
  if (src == nullptr || dst == nullptr || w == 0 || h == 0 || w > INT64_MAX || h > INT64_MAX ||
      MCDBytes(static_cast<int64_t>(w), static_cast<int64_t>(h), 1) == UINT64_MAX)
    return Leave(kExit, __func__, kFile, t0, kBad);
  /* interior: columns 2..w-3, rows 2..h-3 */
  auto interior = [w, h](uint64_t x, uint64_t y) { return x >= 2 && y >= 2 && x + 2 < w && y + 2 < h; };
  // The interior test runs first, so pixels on the rim never spread. It adds to x and y rather
  // than subtracting from w and h, which would wrap on images narrower or lower than 2.
  auto set = [&](uint64_t x, uint64_t y) { return interior(x, y) && src[At(x, y, w)] == 255; };
  const int64_t n = static_cast<int64_t>(h);
#pragma omp parallel for schedule(static)
  for (int64_t yi = 0; yi < n; ++yi) {
    const uint64_t y = static_cast<uint64_t>(yi);
    for (uint64_t x = 0; x < w; ++x) {
      /* gathered: a pixel is 255 when it or a 4-neighbour is an interior 255 */
      const bool on = set(x, y) || (x > 0 && set(x - 1, y)) || (x + 1 < w && set(x + 1, y)) ||
                      (y > 0 && set(x, y - 1)) || (y + 1 < h && set(x, y + 1));
      // Inside the interior the result is strictly 0 or 255, so gray values there are dropped;
      // outside it, pixels that are not set keep their source value.
      dst[At(x, y, w)] = on ? 255 : (interior(x, y) ? 0 : src[At(x, y, w)]);
    }
  }
  return Leave(kExit, __func__, kFile, t0, 0);
}

// src and dst must differ, because each pixel needs the original value of its left neighbour.
// Unlike the dilation, this keeps values other than 255 everywhere.
int MCDErosion(const unsigned char* src, uint64_t w, uint64_t h, unsigned char* dst) {
  static const char kFile[] = "MCDErosion.c";
  static const char kExit[] = "\n <=Out %s <MCDEro> \n [%s:%d]  \n";
  const uint64_t t0 = Start();
  LogLine("\n =>In %s <MCDEro> \n [%s:%d]  \n", __func__, kFile, __LINE__);
  if (src == nullptr || dst == nullptr || w == 0 || h == 0 || w > INT64_MAX || h > INT64_MAX ||
      MCDBytes(static_cast<int64_t>(w), static_cast<int64_t>(h), 1) == UINT64_MAX)
    return Leave(kExit, __func__, kFile, t0, kBad);
  const int64_t n = static_cast<int64_t>(h);
#pragma omp parallel for schedule(static)
  for (int64_t yi = 0; yi < n; ++yi) {
    const uint64_t y = static_cast<uint64_t>(yi);
    const unsigned char* s = src + y * w;
    unsigned char* d = dst + y * w;
    const bool rowInside = y >= 2 && y + 2 < h;
    for (uint64_t x = 0; x < w; ++x) {
      // A run of three 255 pixels between zeros keeps its middle one, and a run of one or two
      // vanishes. At column 2 only the right neighbour is looked at, so a run starting there keeps
      // its left end.
      unsigned char v = s[x];
      /* horizontal only: a run loses its end pixels */
      if (rowInside && x >= 2 && x + 2 < w && v == 255 && (s[x + 1] == 0 || (x >= 3 && s[x - 1] == 0))) v = 0;
      d[x] = v;
    }
  }
  return Leave(kExit, __func__, kFile, t0, 0);
}

namespace {

/* The background band: black backing below 45, any other above 80 and
 * below 130. */
inline bool InBand(double v, bool black) { return black ? v < 45.0 : (v > 80.0 && v < 130.0); }

/* One of the four edge scans; a line is read through get(i), i counted in
 * the scan direction. */
struct EdgeScan {
  // sum and count gather the accepted five-pixel means. They carry over from line to line, so one
  // scan object serves a whole side of the area.
  double sum = 0.0;
  int count = 0;
  // 0 until the first accepted edge, then 1 for steps from dark to bright or 2 for bright to dark.
  // After that only edges of the same direction count.
  int state = 0;
  bool Full() const { return count >= 21; }
  template <class Get>
  void Line(const Get& get, int64_t firstA, int64_t lastA, bool black) {
    // Reads reach from i - 5 to i + 5, so firstA must be at least 5 and lastA must leave five
    // pixels after it. Testing Full() at each step stops the count at exactly 21, the value the
    // caller compares with.
    for (int64_t i = firstA; i <= lastA && !Full(); ++i) {
      const int a = get(i), b = get(i + 1);
      double cand = -1.0;
      int next = 0;
      /* candidates are real means: 80.2 is inside the gray band, 80 is not */
      if (b - a >= 31 && InBand(a, black) && (state == 0 || state == 1)) {
        // The mean is taken on the dark side of the step and leaves out the edge pixel itself.
        // Five pixels of 20 followed by 22 and 60 give a step of 38 and a candidate of 20.
        cand = (get(i - 5) + get(i - 4) + get(i - 3) + get(i - 2) + get(i - 1)) / 5.0;
        next = 1;
      } else if (a - b >= 31 && InBand(b, black) && (state == 0 || state == 2)) {
        cand = (get(i + 1) + get(i + 2) + get(i + 3) + get(i + 4) + get(i + 5)) / 5.0;
        next = 2;
      }
      // The test of next is needed because the initial -1 would itself pass the black band. The
      // mean is checked again, since one edge pixel inside the band does not put its neighbours
      // there.
      if (next != 0 && InBand(cand, black)) {
        sum += cand;
        ++count;
        state = next;
      }
    }
  }
};

}  // namespace

// framed holds the area plus a one-pixel border, (w + 2) x (h + 2) bytes. When 1 or 3 is returned,
// framed and *background are untouched. *upper and *lower are written only when the backing is not
// black.
int MCDMarkBackground(const unsigned char* area, uint64_t w, uint64_t h, unsigned char* framed,
                      int64_t /*debugLevel*/, int idCard, int* background, const NIDATA* pNi, unsigned* upper,
                      unsigned* lower, int /*refineMode*/) {
  static const char kFile[] = "MCDMarkBackground.c";
  static const char kExit[] = "\n <=Out %s <MCDMark> \n [%s:%d]  \n";
  const uint64_t t0 = Start();
  LogLine("\n =>In %s <MCDMark> \n [%s:%d]  \n", __func__, kFile, __LINE__);
  if (area == nullptr || framed == nullptr || background == nullptr || pNi == nullptr || upper == nullptr ||
      lower == nullptr || w > INT32_MAX || h > INT32_MAX ||
      MCDBytes(static_cast<int64_t>(w) + 2, static_cast<int64_t>(h) + 2, 1) > INT32_MAX)  /* 32-bit counters */
    return Leave(kExit, __func__, kFile, t0, kBad);
  /* an area smaller than the scans read has no background to find */
  if (w < MCD_MIN_TEST_AREA || h < MCD_MIN_TEST_AREA) return Leave(kExit, __func__, kFile, t0, 1);
  const int64_t W = static_cast<int64_t>(w), H = static_cast<int64_t>(h);
  const int bgIn = pNi->InImage.BackgroundColor;
  // Only a BackgroundColor of exactly 0 selects the black rules; any other value uses the band
  // between 80 and 130.
  const bool black = bgIn == 0;
  auto px = [area, W](int64_t x, int64_t y) -> int { return area[y * W + x]; };

  /* 1. background samples at the edges of the documents */
  EdgeScan scans[4];
  // The four scans enter from different sides: rows from the top read left to right, columns from
  // the right read downwards, rows from the bottom read right to left, and columns from the left
  // read upwards. Each has its own edge direction and stops once it is full.
  for (int64_t y = 0; y < H && !scans[0].Full(); ++y)
    scans[0].Line([&](int64_t i) { return px(i, y); }, 5, W - 7, black);
  for (int64_t x = W - 1; x >= 1 && !scans[1].Full(); --x)
    scans[1].Line([&](int64_t i) { return px(x, i); }, 5, H - 7, black);
  if (W - 6 > 5)
    for (int64_t y = H - 1; y >= 1 && !scans[2].Full(); --y)
      scans[2].Line([&](int64_t i) { return px(W - 1 - i, y); }, 5, W - 7, black);
  if (H - 6 > 5)
    for (int64_t x = 0; x < W && !scans[3].Full(); ++x)
      scans[3].Line([&](int64_t i) { return px(x, H - 1 - i); }, 5, H - 7, black);
  // Only scans that reached 21 samples contribute; one that ended with 20 is ignored.
  int complete = 0;
  double sum = 0.0;
  for (const EdgeScan& s : scans)
    if (s.count == 21) {
      ++complete;
      sum += s.sum;
    }
  double avg;
  if (complete > 0) {
    // If every sample is 20, one scan sums to 420 and gives 21, and two give 840 / 40 = 21, so the
    // level lies 5% above the mean of the samples.
    avg = sum / (20.0 * complete); /* 20, although a complete scan holds 21 */
    MCD_LOG2("\n [%s:%d]  \n background_avg: %f \n", kFile, __LINE__, avg);
  } else {
    MCD_LOG2("\n [%s:%d]  \n background_avg: %f \n", kFile, __LINE__, -1.0);
    /* every pixel but the last */
    int32_t all[256] = {};
    const uint64_t n = w * h - 1;
    for (uint64_t i = 0; i < n; ++i) ++all[area[i]];
    avg = -1.0;
    // A dark peak needs more than 2000 pixels, and the first one from the dark end wins. A peak at
    // 12 gives 17, and the search ends at 69, so this fallback yields at most 74.
    if (all[0] > 2000 && all[0] > all[1]) {
      avg = 5.0;
    } else {
      for (int i = 1; i <= 69; ++i)
        if (all[i - 1] <= all[i] && all[i] >= all[i + 1] && all[i] > 2000) {
          avg = i + 5.0;
          break;
        }
    }
    if (avg < 0.0) {
      MCD_LOG2("\n [%s:%d]  \n %s \n", kFile, __LINE__, "Didn't find black background!");
      return Leave(kExit, __func__, kFile, t0, 1);
    }
    MCD_LOG2("\n [%s:%d]  \n background_avg2: %f \n", kFile, __LINE__, avg);
  }

  /* 2. working histogram without the last row and column, smoothed twice */
  int32_t hist[256] = {};
  for (int64_t y = 0; y + 1 < H; ++y)
    for (int64_t x = 0; x + 1 < W; ++x) ++hist[px(x, y)];
  OVSmoothHistogram(hist);
  OVSmoothHistogram(hist);
  // avg cannot be negative here, because the fallback has already returned in that case. The clamp
  // keeps A a valid histogram index.
  int A = static_cast<int>(avg);
  if (A > 255) A = 255;
  int k = 0;
  {
    // Finds the tallest bin up to A that is higher than bin A itself; on a tie the brighter bin
    // wins. If none is higher, k stays 0 and the threshold below falls back to avg.
    int32_t best = -1;
    for (int i = 0; i <= A; ++i)
      if (hist[i] > hist[A] && hist[i] >= best) {
        best = hist[i];
        k = i;
      }
  }

  /* 3. threshold */
  double V = black ? (k >= 1 ? k + 15.0 : avg) : (k >= 71 && k <= 127 ? static_cast<double>(k) : avg);
  double T = V;
  int levelShown = k;
  if (idCard != 0) {
    levelShown = 0;
    // Tries the midpoint between the background and mid gray: V = 27 gives 77.5. If no more than
    // 30000 pixels are that bright, the attempt is dropped and T returns to V.
    T = (V + 128.0) / 2.0;
    const int tT = static_cast<int>(T);
    int64_t above = 0;
    for (int i = tT < 0 ? 0 : tT; i <= 255; ++i) above += hist[i];
    if (above <= 30000) {
      T = V;
    } else if (!black) {
      T = V + 10.0;
    } else if (tT >= 1 && tT <= 254 && hist[tT] > 100 && hist[tT - 1] < hist[tT + 1]) {
      // Walks down the slope while the bins still rise towards the bright side and hold more than
      // 100, which stops at its foot. The result never goes below V. If the slope condition fails
      // at the start, T stays at the midpoint.
      int level = tT - 1;
      while (level >= 1 && hist[level] > 100 && hist[level - 1] < hist[level + 1]) --level;
      levelShown = level;
      T = V > level ? V : static_cast<double>(level);
    }
  }
  // Taken before the gray branch below can move T, so that shift does not reach *background. For
  // ID cards the level before the adjustment is reported.
  const double reported = idCard != 0 ? V : T;
  MCD_LOG2("\n [%s:%d]  \n background_avg: %f \n", kFile, __LINE__, T);
  MCD_LOG2("\n [%s:%d]  \n background_max(gray_level): %d \n", kFile, __LINE__, levelShown);

  /* 4. marking on the framed image */
  const int64_t FW = W + 2;
  // The top and bottom border rows are cleared here and the side columns row by row below. The
  // speck pass counts these zeros as background neighbours.
  memset(framed, 0, static_cast<size_t>(FW));
  memset(framed + (H + 1) * FW, 0, static_cast<size_t>(FW));
  if (black) {
    int64_t darkSum = 0, darkCount = 0;
#pragma omp parallel for schedule(static) reduction(+ : darkSum, darkCount)
    for (int64_t y = 0; y < H; ++y) {
      unsigned char* d = framed + (y + 1) * FW;
      d[0] = 0;
      d[W + 1] = 0;
      const unsigned char* s = area + y * W;
      for (int64_t x = 0; x < W; ++x) {
        const int v = s[x];
        // The fixed floor of 25 applies even when T is lower: with T = 5, a pixel of 20 is still
        // background.
        const bool on = v > T && v > 25;
        d[x + 1] = on ? 255 : 0;
        if (!on && v <= 49) {
          darkSum += v;
          ++darkCount;
        }
      }
    }
    const int avgTemp = darkCount > 0 ? static_cast<int>(darkSum / darkCount) : 0;
    MCD_LOG2("\n [%s:%d]  \n avg_temp(average of out area): %d \n", kFile, __LINE__, avgTemp);
  } else {
    // Looks for a strong peak near the measured level and moves T to the first one found. With T =
    // 100 and a backing of 110 it tries 85 to 124; j starts at 1 or more because the bin below it
    // is read.
    const double stop = (T > bgIn ? T : bgIn) + 15.0;
    int j = static_cast<int>(T - 15.0);
    if (j < 1) j = 1;
    for (; j < stop && j <= 254; ++j)
      if (hist[j] > hist[j - 1] && hist[j] > hist[j + 1] && hist[j] > 10000) {
        T = j;
        break;
      }
    MCD_LOG2("\n [%s:%d]  \n background_avg(modify): %f \n", kFile, __LINE__, T);
    const int t = static_cast<int>(T);
    int u = 0, l = 0;
    // The upper limit is the first valley at or above t, accepted only 8 to 24 levels away. With t
    // = 100 a valley at 115 is kept, while one at 104, or none at all, gives 120.
    for (int i = t < 1 ? 1 : t; i <= 254; ++i)
      if (hist[i] < hist[i - 1] && hist[i] <= hist[i + 1]) {
        u = i;
        break;
      }
    if (std::abs(t - u) < 8 || std::abs(t - u) > 24) u = t + 20;
    // The same search downwards for the lower limit: with t = 100 a valley at 85 is kept, and one
    // at 95 is replaced by 80.
    for (int i = t > 254 ? 254 : t; i >= 1; --i)
      if (hist[i] < hist[i + 1] && hist[i] <= hist[i - 1]) {
        l = i;
        break;
      }
    if (std::abs(t - l) < 8 || std::abs(t - l) > 24) l = t - 20;
    *upper = static_cast<unsigned>(u);
    *lower = static_cast<unsigned>(l);
    MCD_LOG2("\n [%s:%d]  \n mean_background_upper = %d \n", kFile, __LINE__, u);
    MCD_LOG2("\n [%s:%d]  \n mean_background_lower = %d \n", kFile, __LINE__, l);
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < H; ++y) {
      unsigned char* d = framed + (y + 1) * FW;
      d[0] = 0;
      d[W + 1] = 0;
      const unsigned char* s = area + y * W;
      // Both limits belong to the background, so with 80 and 115 the values 80 to 115 become 0,
      // and darker as well as brighter pixels are marked.
      for (int64_t x = 0; x < W; ++x) d[x + 1] = (s[x] > u || s[x] < l) ? 255 : 0;
    }
    MCD_LOG2("\n [%s:%d]  \n avg_temp(average of out area): %d \n", kFile, __LINE__, 0);
  }

  /* 5. specks: in place, raster order (each decision sees the ones before) */
  for (int64_t y = 2; y <= H - 2; ++y)
    for (int64_t x = 2; x <= W - 2; ++x) {
      // x and y count in the framed image, so this is area pixel (x - 1, y - 1), and all eight
      // neighbours lie inside the buffer.
      unsigned char* p = framed + y * FW + x;
      if (*p != 255) continue;
      const int zeros = (p[-FW - 1] == 0) + (p[-FW] == 0) + (p[-FW + 1] == 0) + (p[-1] == 0) + (p[1] == 0) +
                        (p[FW - 1] == 0) + (p[FW] == 0) + (p[FW + 1] == 0);
      // A pixel on a straight edge has three zero neighbours and stays. A square corner has five
      // and is cleared, as is a pixel inside a line one pixel wide, which has six.
      if (zeros >= 5) *p = 0;
    }
  *background = static_cast<int>(reported);
  return Leave(kExit, __func__, kFile, t0, 0);
}
