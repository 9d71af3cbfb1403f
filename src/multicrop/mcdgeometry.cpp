/*
 * mcdgeometry.cpp - pixel routines of the multi-crop output
 *
 *   MCDCropOnly          an axis-aligned rectangle of the source
 *   MCDDeskew            a deskewed-frame window, bilinear in 11-bit fixed
 *                        point, background outside; rows over an OpenMP team
 *   MCDDeskewOnly        serial twin with a window offset; outside untouched
 *   MCDChangeBackground  a document's pixels into a page-size canvas in place
 *   MCDOutPixelSize      output bytes per pixel of an OutMode code
 *
 * Positions are 32-bit fixed point with 11 fractional bits, formed by
 * wrapping 32-bit products so that huge windows stay defined; offsets into
 * the images are 64-bit. The inside test keeps all four taps in the source,
 * so no window can make these routines read outside it.
 */
#include <cmath>
#include <cstring>

#include "frame/log.h"
#include "multicrop/multicrop.h"

namespace {

// The product is taken unsigned because signed overflow is undefined. An x of 1048576 times 2048
// wraps to -2147483648, which shifts back to column -1048576 and fails the inside test.
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void LogLine(uint32_t level, const char* fmt, const char* name, const char* file, int line) {
  if (nDebugLevel != 0) DebugLogPrintf(level, "", "", fmt, name, file, line);
}
// The line number printed is that of this helper, the same for all callers, so the file argument
// tells them apart. t1 starts as t0, so a tick call that writes nothing gives a time of 0.
void LogTime(const char* file, uint64_t t0) {
  if (nDebugLevel == 0) return;
  uint64_t t1 = t0;
  DebugGetTickMs(&t1);
  DebugLogPrintf(0x80000000u, "", "", "\n[%s:%d] Time=%ld ms\n", file, __LINE__, static_cast<long>(t1 - t0));
}

/* Source layout of the colour path. */
struct Layout {
  int srcSize;  /* bytes per source pixel */
  int offset;   /* first colour byte */
};

// Bit 7 of ScanMode is masked off. Codes 8 and 16 force *pixelSize to 4 whatever the caller
// passed. The default leaves it alone, so a one-byte image keeps 1 and its {3, 0} layout goes
// unused. Offset 1 for code 16 steps over the leading byte, the one Store writes as 0 for that
// code.
Layout SourceLayout(const NIDATA* pNi, int* pixelSize) {
  switch (pNi->InImage.ScanMode & 0x7F) {
    case 8: *pixelSize = 4; return {4, 0};
    case 16: *pixelSize = 4; return {4, 1};
    default: return {3, 0}; /* 4, and any other code taken as three-byte pixels */
  }
}

/* The fixed-point sample at (X, Y) when inside; false outside. */
struct Sampler {
  const unsigned char* src;
  int64_t width, height;
  bool colour;
  Layout lay;
  int outMode;
  int P;

  // The shift rounds down, so X = -1 gives column -1 and is refused, where a division would give
  // 0. With width 100 the last column accepted is 98, which leaves 99 for the right-hand tap. A
  // source one pixel wide or high accepts nothing.
  bool Inside(int32_t X, int32_t Y, int32_t* sx, int32_t* sy) const {
    *sx = X >> 11;
    *sy = Y >> 11;
    return *sx >= 0 && *sy >= 0 && *sx <= width - 2 && *sy <= height - 2;
  }

  // The four weights add up to 2048 * 2048 = 2^22, hence the shift by 22, and 255 times that still
  // fits in int32_t. With fx 1024, fy 0 and neighbours 100 and 200 the sum is 629145600, which
  // gives 150. At fy 0 the lower row has no weight and is not read.
  static inline uint8_t Interp(const unsigned char* p00, int64_t dx, int64_t dy, int32_t fx, int32_t fy) {
    const int32_t w00 = (2048 - fx) * (2048 - fy), w10 = fx * (2048 - fy);
    int32_t v = w00 * p00[0] + w10 * p00[dx];
    if (fy != 0) v += (2048 - fx) * fy * p00[dy] + fx * fy * p00[dy + dx];
    return static_cast<uint8_t>(v >> 22);
  }

  // Valid after Inside has accepted (X, Y) and set sx and sy, which puts fx and fy in 0..2047. k
  // counts output pixels, not bytes; the gray path can index with it directly because P is 1
  // there.
  void Sample(int32_t X, int32_t Y, int32_t sx, int32_t sy, unsigned char* out, int64_t k) const {
    const int32_t fx = X - sx * 2048, fy = Y - sy * 2048;
    if (!colour) {
      out[k] = Interp(src + sy * width + sx, 1, width, fx, fy);
      return;
    }
    const unsigned char* p = src + (sy * width + sx) * lay.srcSize + lay.offset;
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = Interp(p + i, lay.srcSize, width * lay.srcSize, fx, fy);
    Store(out, k, c[0], c[1], c[2]);
  }

  void Store(unsigned char* out, int64_t k, uint8_t c0, uint8_t c1, uint8_t c2) const {
    unsigned char* o = out + k * P;
    switch (outMode) {
      case 4: o[0] = c0; o[1] = c1; o[2] = c2; break;
      case 8: o[0] = c0; o[1] = c1; o[2] = c2; o[3] = 0; break;
      case 16: o[0] = 0; o[1] = c0; o[2] = c1; o[3] = c2; break;
      default: break; /* no layout: nothing written */
    }
  }
};

// The conversion truncates toward zero: theta 0.1 gives cs 2037 and sn 204, from 2037.8 and 204.5.
void Fixed(double theta, int32_t* cs, int32_t* sn) {
  *cs = static_cast<int32_t>(std::cos(theta) * 2048);
  *sn = static_cast<int32_t>(std::sin(theta) * 2048);
}

// Replaces an OutMode of 0 in the caller's record, so it belongs before a parallel loop, not
// inside one. SourceLayout has to run before colour is set, since it can change the local
// pixelSize.
Sampler MakeSampler(const unsigned char* src, uint64_t width, uint64_t height, int pixelSize, NIDATA* pNi) {
  Sampler s;
  s.src = src;
  s.width = static_cast<int64_t>(width);
  s.height = static_cast<int64_t>(height);
  s.lay = SourceLayout(pNi, &pixelSize);
  s.colour = pixelSize == 3 || pixelSize == 4;
  if (pNi->OutImage.OutMode == 0) pNi->OutImage.OutMode = pNi->InImage.ScanMode;
  s.outMode = pNi->OutImage.OutMode;
  s.P = s.colour ? MCDOutPixelSize(s.outMode) : 1;
  return s;
}

}  // namespace

// The table is indexed by code - 4: code 4 gives 3 bytes, 8 gives 4, and 16 reaches entry 12, also
// 4. The cast to uint16_t turns codes below 4 into large indexes (3 becomes 65535), so one
// comparison refuses both ends with 0.
int MCDOutPixelSize(unsigned outMode) {
  static const int32_t table[13] = {3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4};
  const uint16_t idx = static_cast<uint16_t>((outMode & 0x7F) - 4);
  return idx <= 12 ? table[idx] : 0;
}

// right and bottom are exclusive, and out is packed without row padding. Nothing is checked
// against the page, so the caller must pass a rectangle that lies on it.
int MCDCropOnly(const unsigned char* src, int width, int /*height*/, int left, int top, int right, int bottom,
                int /*docCount*/, unsigned char* out, int /*index*/, unsigned pixelSize) {
  uint64_t t0 = 0;
  DebugGetTickMs(&t0);
  LogLine(2, "\n =>In %s <MCDCropOnly> \n [%s:%d]  \n", __func__, "MCDCropOnly.c", __LINE__);
  if ((pixelSize == 1 || pixelSize == 3) && src != nullptr && out != nullptr && right > left) {
    const int64_t row = (static_cast<int64_t>(right) - left) * pixelSize;
    for (int64_t r = top; r < bottom; ++r)
      std::memcpy(out + (r - top) * row, src + (r * width + left) * static_cast<int64_t>(pixelSize),
                  static_cast<size_t>(row));
  }
  LogLine(2, "\n <=Out %s <MCDCropOnly> \n [%s:%d]  \n", __func__, "MCDCropOnly.c", __LINE__);
  LogTime("MCDCropOnly.c", t0);
  return 0;
}

int MCDDeskew(const unsigned char* src, uint64_t width, uint64_t height, int left, int top, int right, int bottom,
              int /*docCount*/, double theta, unsigned char* out, int /*index*/, int pixelSize, uint8_t backR,
              uint8_t backG, uint8_t backB, uint8_t backGray, NIDATA* pNi) {
  uint64_t t0 = 0;
  DebugGetTickMs(&t0);
  LogLine(2, "\n =>In %s <MCDDeskew> \n [%s:%d]  \n", __func__, "MCDDeskew.c", __LINE__);
  if (src == nullptr || pNi == nullptr) {
    LogLine(2, "\n %s <MCDDeskew> ERR_NOTSUPPORT!(input_image == NULL)\n [%s:%d]  \n", __func__, "MCDDeskew.c",
            __LINE__);
    return -4002;
  }
  const Sampler s = MakeSampler(src, width, height, pixelSize, pNi);
  int32_t cs, sn;
  Fixed(theta, &cs, &sn);
  const bool zero = theta == 0.0;
  const int64_t outW = right > left ? static_cast<int64_t>(right) - left : 0;
  if (out != nullptr && outW > 0 && bottom > top) {
#pragma omp parallel for schedule(static)
    for (int y = top; y < bottom; ++y) {
      // k is derived from y alone, so where a row lands does not depend on the thread that runs
      // it. With outW 100 the fourth row starts at pixel 300.
      int64_t k = (static_cast<int64_t>(y) - top) * outW;
      for (int64_t xx = left; xx < right; ++xx, ++k) {
        const int32_t x = static_cast<int32_t>(xx);
        int32_t X, Y, sx, sy;
        if (zero) {
          X = Mul32(x, 2048);
          Y = Mul32(y, 2048);
        } else {
          // Maps the output pixel back into the source. With theta 0.1 (cs 2037, sn 204), x 100
          // and y 50, X is 203700 - 10200 = 193500 and Y is 20400 + 101850 = 122250, so the sample
          // lies at column 94 and row 59 plus fractions 988 and 1418.
          X = Sub32(Mul32(x, cs), Mul32(y, sn));
          Y = Add32(Mul32(x, sn), Mul32(y, cs));
        }
        if (s.Inside(X, Y, &sx, &sy))
          s.Sample(X, Y, sx, sy, out, k);
        else if (s.colour)
          s.Store(out, k, backR, backG, backB);
        else
          out[k] = backGray;
      }
    }
  }
  LogLine(2, "\n <=Out %s <MCDDeskew> \n [%s:%d]  \n", __func__, "MCDDeskew.c", __LINE__);
  LogTime("MCDDeskew.c", t0);
  return 0;
}

int MCDDeskewOnly(const unsigned char* src, uint64_t width, uint64_t height, int left, int top, int right,
                  int bottom, unsigned char* out, double theta, int pixelSize, int xoff, int yoff, NIDATA* pNi) {
  uint64_t t0 = 0;
  DebugGetTickMs(&t0);
  LogLine(2, "\n =>In %s <MCDDesOnly> \n [%s:%d]  \n", __func__, "MCDDeskewOnly.c", __LINE__);
  // A null pointer or an empty window falls through to return 0, unlike MCDDeskew, which reports a
  // null source or record with -4002.
  if (src != nullptr && out != nullptr && pNi != nullptr && right > left && bottom > top) {
    const Sampler s = MakeSampler(src, width, height, pixelSize, pNi);
    int32_t cs, sn;
    Fixed(theta, &cs, &sn);
    const int64_t outW = static_cast<int64_t>(right) - left;
    // The offsets move the place sampled, not the place written: with top 0 and yoff -99 the first
    // output row samples y = -99, and k takes yoff off again to start at 0.
    for (int64_t yy = static_cast<int64_t>(top) + yoff; yy < static_cast<int64_t>(bottom) + yoff; ++yy) {
      const int32_t y = static_cast<int32_t>(yy);
      int64_t k = (yy - top - yoff) * outW;
      for (int64_t xx = static_cast<int64_t>(left) + xoff; xx < static_cast<int64_t>(right) + xoff; ++xx, ++k) {
        const int32_t x = static_cast<int32_t>(xx);
        const int32_t X = Sub32(Mul32(x, cs), Mul32(y, sn));
        const int32_t Y = Add32(Mul32(x, sn), Mul32(y, cs));
        int32_t sx, sy;
        if (s.Inside(X, Y, &sx, &sy)) s.Sample(X, Y, sx, sy, out, k);
      }
    }
  }
  LogLine(2, "\n <=Out %s <MCDDesOnly> \n [%s:%d]  \n", __func__, "MCDDeskewOnly.c", __LINE__);
  LogTime("MCDDeskewOnly.c", t0);
  return 0;
}

// Copies source pixels to the same offset in the canvas, so both must share width, height and
// pixel size. Values are moved, not interpolated.
int MCDChangeBackground(const unsigned char* src, int width, int height, int left, int top, int right, int bottom,
                        int /*docCount*/, double theta, unsigned char* canvas, int /*index*/, int pixelSize) {
  uint64_t t0 = 0;
  DebugGetTickMs(&t0);
  LogLine(2, "\n =>In %s <MCDChangBack> \n [%s:%d]  \n", __func__, "MCDChangebackground.c", __LINE__);
  if (src != nullptr && canvas != nullptr && pixelSize > 0) {
    int32_t cs, sn;
    Fixed(theta, &cs, &sn);
    const bool zero = theta == 0.0;
    const int64_t ps = pixelSize;
    // Stopping at bottom - 2 keeps the second row of the block at bottom - 1 when the angle is 0;
    // the columns work the same way.
    for (int64_t yy = top; yy <= static_cast<int64_t>(bottom) - 2; ++yy) {
      const int32_t y = static_cast<int32_t>(yy);
      for (int64_t xx = left; xx <= static_cast<int64_t>(right) - 2; ++xx) {
        const int32_t x = static_cast<int32_t>(xx);
        int64_t sx, sy;
        if (zero) {
          sx = x;
          sy = y;
        } else {
          sx = Sub32(Mul32(x, cs), Mul32(y, sn)) >> 11;
          sy = Add32(Mul32(x, sn), Mul32(y, cs)) >> 11;
        }
        if (sx < 0 || sy < 0 || sx > static_cast<int64_t>(width) - 2 || sy > static_cast<int64_t>(height) - 2)
          continue;
        // A turned window rounded down to whole pixels can step past some source pixels. Copying a
        // 2 x 2 block covers such gaps, and overlapping blocks just rewrite the same bytes.
        for (int64_t r = 0; r < 2; ++r) {
          const int64_t off = ((sy + r) * width + sx) * ps;
          std::memcpy(canvas + off, src + off, static_cast<size_t>(2 * ps));
        }
      }
    }
  }
  LogLine(2, "\n <=Out %s <MCDChangBack> \n [%s:%d]  \n", __func__, "MCDChangebackground.c", __LINE__);
  LogTime("MCDChangebackground.c", t0);
  return 0;
}
