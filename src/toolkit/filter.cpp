/*
 * filter.cpp - blur, sharpen and unsharp-mask filters
 *
 *   Entries          fBlur, fSharpen, fUnsharpMask
 *   Plane filters    OVFBlur_8u_C1/_C3, OVFSharpen_8u_C1/_C3,
 *                    OVFUnsharpMask_8u_C1/_C3, OVFUnblurMask_8u_C1/_C3
 *   Dispatchers      OVFBlur, OVFSharpen, OVFUnsharpMask, OVFUnblurMask
 *   Kernel, colour   fGetFixedFilter, fConvolveAtCenter_8u,
 *                    fConvertRGBToYCbCr_8u_C3, fConvertYCbCrToRGB_8u_C3
 *
 * Every filter is one smoothing convolution S of the source P followed by a
 * per-pixel blend of P and S in 12-bit fixed point (a = strength x 4096 /
 * 100):
 *   blur       (S a + P (4096 - a) + 2048) >> 12
 *   sharpen    P + (((P - S) a + 2048) >> 12)
 *   unsharp    as sharpen where |P - S| reaches the threshold, else P
 *   unblur     as blur where |P - S| is below the threshold, else P
 *
 * Colour images are filtered on the luminance of a JFIF YCbCr copy so that
 * sharpening does not shift hues; channel sequence 0 filters the three
 * colour bytes one by one instead.
 *
 * The smooth kernels of radius 3-7 are grown from the fixed 5 x 5 kernel by
 * repeated 1 2 1 passes on a 17 x 17 grid, halving while they exceed 1024,
 * and normalised by integer division. Their weights sum slightly below 4096,
 * so a constant plane does not stay exactly constant (255 blurs to 253 at
 * radius 3): other modules' thresholds were tuned on these results.
 *
 * The convolution keeps, per thread, a ring of the padded lines under the
 * kernel, so the inner loops need no border test and no padded copy of
 * the image is made. Kernels symmetric about both axes (the fixed ones)
 * go to the SIMD line kernels of filterkernels.cpp, which add two kernel
 * rows' products per multiply and take each tap's rounding rest from the
 * two low bits of its weight and pixel: exactly the tap-by-tap sum. The
 * filters blend each smoothed line as soon as it is made, and colour
 * images go back from YCbCr on the same line.
 */
#include "toolkit/filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <omp.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "toolkit/filterkernels.h"
#include "toolkit/parallel.h"
#include "orvane.h"

namespace {

enum class Combine { kBlur, kSharpen, kUnsharp, kUnblur };

constexpr int kKernel3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int kKernel5[25] = {2, 7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                              52, 12, 7, 31, 52, 31, 7,  2,  7,  12, 7,  2};

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline const uint8_t* Line(const uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }
inline uint8_t* Line(uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }

/* Work block from AllocateMemoryInternal, refused above 4 GiB. */
struct WorkBlock {
  uint8_t* p = nullptr;
  explicit WorkBlock(uint64_t size) {
    if (size == 0 || size > 0xFFFFFFFFull) return;
    p = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), 0));
  }
  ~WorkBlock() {
    if (p) FreeMemoryInternal(p);
  }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
};

void CopyLines(const uint8_t* pSrc, uint8_t* pDst, int lineBytes, int height, int srcBpl, int dstBpl) {
  if (pSrc == pDst && srcBpl == dstBpl) return;
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(lineBytes) * height))
  for (int y = 0; y < height; ++y) memmove(Line(pDst, y, dstBpl), Line(pSrc, y, srcBpl), static_cast<size_t>(lineBytes));
}

/* One output line of the convolution: the sum of the pre-scaled products of
 * every tap over the whole line; the road for the kernels the line kernels
 * of filterkernels.cpp do not take (no mirror symmetry, weights beyond 16
 * bits, shifts above 12). On x86-64 the line kernels are also built for AVX2 and AVX-512
 * and chosen when the processor has them; the integer result is the same
 * on every path. */
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OV_CONVOLVE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define OV_CONVOLVE_CLONES
#endif
OV_CONVOLVE_CLONES void ConvolveLine(const uint8_t* const* rows, const int* weights, int n, int width,
                                     bool prescale, int rounding, int finalShift, int32_t* acc, uint8_t* out) {
  for (int x = 0; x < width; ++x) acc[x] = 0;
  for (int ky = 0; ky < n; ++ky) {
    const uint8_t* row = rows[ky];
    for (int kx = 0; kx < n; ++kx) {
      const int w = weights[ky * n + kx];
      if (w == 0) continue;
      const uint8_t* p = row + kx;
      if (prescale) {
        for (int x = 0; x < width; ++x) acc[x] += (p[x] * w + 2) >> 2;
      } else {
        for (int x = 0; x < width; ++x) acc[x] += p[x] * w;
      }
    }
  }
  for (int x = 0; x < width; ++x) {
    const int v = (acc[x] + rounding) >> finalShift;
    out[x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

/* One channel of a line, packed. */
template <int CH>
OV_CONVOLVE_CLONES void GatherChannelOf(const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) d[x] = s[x * CH];
}

void GatherChannel(const uint8_t* s, uint8_t* d, int width, int channels) {
  switch (channels) {
    case 1: memcpy(d, s, static_cast<size_t>(width)); break;
    case 3: GatherChannelOf<3>(s, d, width); break;
    case 4: GatherChannelOf<4>(s, d, width); break;
    default:
      for (int x = 0; x < width; ++x) d[x] = s[static_cast<int64_t>(x) * channels];
  }
}

struct RgbToYcc;
/* The luminance of a colour line, packed. */
void LumaRow(const RgbToYcc& f, const uint8_t* s, uint8_t* py, int width);

/* The convolution of one channel, line by line: the threads take blocks
 * of output lines in turn and keep the padded lines under the kernel (and,
 * for a pre-scaled mirrored kernel, their rest lines) in a ring, so no padded copy of the image
 * is made and each source line is read once per block. Every finished
 * line goes to sink(y, line, centre) on the thread that made it, centre
 * being the packed source line y itself. A colour source may be read
 * through its luminance (luma set), made afresh for each padded line. The
 * source must
 * not be written while this runs. */
struct Convolution {
  const uint8_t* src;
  int channels, width, height, srcBpl;
  /* colour bytes convolved together, src + k for k < planes; each line's
   * smoothed planes reach the sink PlaneStride bytes apart */
  int planes = 1;
  const RgbToYcc* luma = nullptr;
  const int* kernel;
  int n;
  bool prescale;
  int rounding, finalShift;
  bool mirrored;
  OvfMirrorPlan plan;
  int trimmed[OVF_MAX_KERNEL];
};

bool SetUpConvolution(Convolution* c, const uint8_t* src, int channels, int width, int height, int srcBpl,
                      const int* kernel, int n, int shift) {
  c->src = src;
  c->channels = channels;
  c->width = width;
  c->height = height;
  c->srcBpl = srcBpl;
  /* Rings of zero weights around the kernel (the smooth kernels of
   * radius 5 to 7 have them) add nothing to any pixel: the kernel is cut
   * down to its non-zero core. */
  int trim = 0;
  for (;;) {
    const int m = n - 2 * trim;
    if (m < 3) break;
    bool zero = true;
    for (int i = 0; i < m && zero; ++i)
      zero = kernel[trim * n + trim + i] == 0 && kernel[(n - 1 - trim) * n + trim + i] == 0 &&
             kernel[(trim + i) * n + trim] == 0 && kernel[(trim + i) * n + n - 1 - trim] == 0;
    if (!zero) break;
    ++trim;
  }
  if (trim > 0) {
    const int m = n - 2 * trim;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) c->trimmed[i * m + j] = kernel[(trim + i) * n + trim + j];
    kernel = c->trimmed;
    n = m;
  }
  c->kernel = kernel;
  c->n = n;
  c->prescale = shift > 8;
  c->finalShift = c->prescale ? shift - 2 : shift;
  c->rounding = c->finalShift > 0 ? (1 << (c->finalShift - 1)) : 0;
  c->mirrored = ovfPlanMirror(kernel, n, shift, &c->plan);
  return true;
}

/* Bytes of one padded line, smoothed line or rest line. */
int64_t PlaneStride(const Convolution& c) {
  const int h = c.n / 2;
  return c.mirrored ? ovfMirrorLineBytes(c.width, h) : (static_cast<int64_t>(c.width) + 2 * h + 63) / 64 * 64 + 64;
}

template <class Sink>
int ConvolveLines(const Convolution& c, Sink& sink) {
  const int n = c.n, h = n / 2, width = c.width, height = c.height, planes = c.planes;
  const bool mirrored = c.mirrored, rests = mirrored && c.plan.rests;
  const int64_t lineBytes = PlaneStride(c);
  /* per plane a ring of padded lines, their rest lines and the rest kinds
   * of one line; the line kernel's work, one output line per plane,
   * accumulators */
  const int64_t ringBytes = static_cast<int64_t>(n) * lineBytes;
  const int64_t restBytes = rests ? static_cast<int64_t>(n) * (h + 1) * lineBytes + 3 * lineBytes : 0;
  const int64_t planeBytes = ringBytes + restBytes;
  const int64_t workBytes = mirrored ? ovfMirrorWorkBytes() : 0;
  const int64_t accBytes = mirrored ? 0 : 4 * lineBytes;
  const int64_t perThread = (planes * (planeBytes + lineBytes) + workBytes + accBytes + 63) / 64 * 64;
  const bool parallel = OvWorthThreads(static_cast<int64_t>(width) * height);
  const int threads = parallel ? std::max(1, omp_get_max_threads()) : 1;
  /* Blocks of lines handed out one at a time: a thread held up (on a busy
   * machine) leaves its share to the others. A block starts with the 2 h
   * padded lines above it unless its thread has just made the block before;
   * about six blocks per thread keep that start-up small. */
  const int block = threads == 1 ? height : std::max(32, (height + 6 * threads - 1) / (6 * threads));
  const int blocks = (height + block - 1) / block;
  WorkBlock scratch(static_cast<uint64_t>(threads) * static_cast<uint64_t>(perThread) + 64);
  if (scratch.p == nullptr) return OVF_ERR_MEMORY;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    const int64_t t = omp_get_thread_num();
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scratch.p) + 63) / 64 * 64) + t * perThread;
    /* the kernels read whole vectors past the pixels: those bytes are set */
    std::memset(base, 0, static_cast<size_t>(perThread));
    uint8_t* work = base + planes * planeBytes;
    uint8_t* line = work + workBytes;
    int32_t* acc = reinterpret_cast<int32_t*>(line + planes * lineBytes);
    /* padded line j of plane p (source line j clamped into the image) and
     * its rests */
    auto padLine = [&](int p, int j) { return base + p * planeBytes + ((j + h) % n) * lineBytes; };
    auto restSet = [&](int p, int j) {
      return base + p * planeBytes + ringBytes + ((j + h) % n) * (h + 1) * lineBytes;
    };
    auto fill = [&](int j) {
      const uint8_t* s = Line(c.src, std::clamp(j, 0, height - 1), c.srcBpl);
      for (int p = 0; p < planes; ++p) {
        uint8_t* d = padLine(p, j);
        if (c.luma)
          LumaRow(*c.luma, s, d + h, width);
        else
          GatherChannel(s + p, d + h, width, c.channels);
        const uint8_t first = d[h], last = d[h + width - 1];
        for (int i = 0; i < h; ++i) d[i] = first;
        for (int i = 0; i < h; ++i) d[h + width + i] = last;
        if (rests)
          ovfMirrorRests(c.plan, d, width, restSet(p, j), lineBytes,
                         base + p * planeBytes + ringBytes + static_cast<int64_t>(n) * (h + 1) * lineBytes);
      }
    };
    const uint8_t* rows[15];
    const uint8_t* restRows[15] = {};
    int next = -1; /* the line after this thread's last block */
#pragma omp for schedule(dynamic, 1) nowait
    for (int b = 0; b < blocks; ++b) {
      const int y0 = b * block, y1 = std::min(height, y0 + block);
      if (y0 != next)
        for (int j = y0 - h; j < y0 + h; ++j) fill(j);
      next = y1;
      for (int y = y0; y < y1; ++y) {
        fill(y + h);
        for (int p = 0; p < planes; ++p) {
          for (int k = 0; k < n; ++k) {
            rows[k] = padLine(p, y - h + k);
            if (rests) restRows[k] = restSet(p, y - h + k) + (k < h ? h - k : k - h) * lineBytes;
          }
          uint8_t* out = line + p * lineBytes;
          if (mirrored)
            ovfMirrorLine(c.plan, rows, restRows, width, out, work);
          else
            ConvolveLine(rows, c.kernel, n, width, c.prescale, c.rounding, c.finalShift, acc, out);
        }
        sink(y, static_cast<const uint8_t*>(line), static_cast<const uint8_t*>(padLine(0, y) + h));
      }
    }
  }
  return OVF_SUCCESS;
}

/* Lines to a channel of an image, pixels step bytes apart. */
struct StoreSink {
  uint8_t* dst;
  int bpl, step, width;
  void operator()(int y, const uint8_t* line, const uint8_t*) const {
    uint8_t* d = Line(dst, y, bpl);
    if (step == 1) {
      memcpy(d, line, static_cast<size_t>(width));
    } else {
      for (int x = 0; x < width; ++x) d[static_cast<int64_t>(x) * step] = line[x];
    }
  }
};

bool Overlap(const uint8_t* a, int64_t aBytes, const uint8_t* b, int64_t bBytes) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + static_cast<uint64_t>(bBytes) && pb < pa + static_cast<uint64_t>(aBytes);
}

struct ColourPositions {
  int r, g, b, fourth;
};

ColourPositions PositionsOf(int channelSeq) {
  static constexpr ColourPositions kTable[6] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                                                {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
  return (channelSeq >= 1 && channelSeq <= 5) ? kTable[channelSeq] : kTable[0];
}

int Coefficient(double c, int shift) { return static_cast<int>(std::ldexp(c, shift)); }

int ColourCheck(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                int srcBpl, int dstBpl, int shift) {
  if (pSrc == nullptr || pDst == nullptr) return OVF_ERR_NULL;
  /* Sequence 5 puts blue in a fourth byte, which 3-byte pixels lack. */
  if (depth != 8 || (channels != 1 && channels != 3 && channels != 4) || shift < 0 || shift > 16 ||
      (channels == 3 && channelSeq == 5) ||
      (width > 0 && (static_cast<int64_t>(channels) * width > srcBpl || static_cast<int64_t>(channels) * width > dstBpl)))
    return OVF_ERR_PARAMETER;
  return 0;
}

/* The colour conversions compute each table product i x c as the product
 * itself, the same integers without a lookup, so that the lines vectorise;
 * the byte positions are compile-time constants of each layout. */

/* JFIF Y, Cb and Cr of one pixel from the nine fixed-point coefficients
 * (Y, Cb, Cr rows of R, G, B): the one formula of the interleaved and the
 * planar lines. */
struct YccFixed {
  int cYR, cYG, cYB, cBR, cBG, cBB, cRR, cRG, cRB, rounding, offset, shift;
  YccFixed(const int* c, int fractionBits)
      : cYR(c[0]), cYG(c[1]), cYB(c[2]), cBR(c[3]), cBG(c[4]), cBB(c[5]), cRR(c[6]), cRG(c[7]), cRB(c[8]),
        rounding(fractionBits > 0 ? (1 << (fractionBits - 1)) : 0), offset(128 << fractionBits),
        shift(fractionBits) {}
  uint8_t Y(int r, int g, int b) const { return Clamp255((r * cYR + g * cYG + b * cYB + rounding) >> shift); }
  uint8_t Cb(int r, int g, int b) const {
    return Clamp255((r * cBR + g * cBG + b * cBB + offset + rounding) >> shift);
  }
  uint8_t Cr(int r, int g, int b) const {
    return Clamp255((r * cRR + g * cRG + b * cRB + offset + rounding) >> shift);
  }
};

template <int CH, int PR, int PG, int PB>
OV_CONVOLVE_CLONES void RgbToYccLine(const uint8_t* s, uint8_t* d, int width, const int* c, int shift) {
  const YccFixed f(c, shift);
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = s + x * CH;
    const int r = p[PR], g = p[PG], b = p[PB];
    uint8_t* o = d + x * CH;
    o[0] = f.Y(r, g, b);
    o[1] = f.Cb(r, g, b);
    o[2] = f.Cr(r, g, b);
  }
}

/* JFIF YCbCr from the colour order of a sequence, one line at a time (in
 * place allowed: each pixel is read whole before it is written). */
struct RgbToYcc {
  ColourPositions pos;
  int channels, shift;
  int c[9];
  void Init(int channelSeq, int pixelBytes, int fractionBits) {
    pos = PositionsOf(channelSeq);
    channels = pixelBytes;
    shift = fractionBits;
    const double k[9] = {0.299, 0.587, 0.114, -0.168736, -0.331264, 0.5, 0.5, -0.418688, -0.081312};
    for (int i = 0; i < 9; ++i) c[i] = Coefficient(k[i], shift);
  }
  void Row(const uint8_t* s, uint8_t* d, int width) const {
    const int order = pos.r == 0 ? 0 : pos.r == 2 ? 1 : 2;
    if (channels == 3) {
      if (order == 0) RgbToYccLine<3, 0, 1, 2>(s, d, width, c, shift);
      else RgbToYccLine<3, 2, 1, 0>(s, d, width, c, shift);
    } else {
      if (order == 0) RgbToYccLine<4, 0, 1, 2>(s, d, width, c, shift);
      else if (order == 1) RgbToYccLine<4, 2, 1, 0>(s, d, width, c, shift);
      else RgbToYccLine<4, 1, 2, 3>(s, d, width, c, shift);
    }
  }
};

template <int CH, int PR, int PG, int PB, int PF>
OV_CONVOLVE_CLONES void YccToRgbLine(const uint8_t* s, uint8_t* d, int width, const int* c, int shift) {
  const int rounding = shift > 0 ? (1 << (shift - 1)) : 0;
  const int one = 1 << shift;
  const int cRV = c[0], cGU = c[1], cGV = c[2], cBU = c[3];
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = s + x * CH;
    const int yv = p[0] * one, cb = p[1] - 128, cr = p[2] - 128;
    uint8_t* o = d + x * CH;
    if (CH == 4) o[PF] = 0; /* 3-byte pixels have no fourth byte */
    o[PR] = Clamp255((yv + cr * cRV + rounding) >> shift);
    o[PG] = Clamp255((yv + cb * cGU + cr * cGV + rounding) >> shift);
    o[PB] = Clamp255((yv + cb * cBU + rounding) >> shift);
  }
}

/* JFIF YCbCr back to the colour order of a sequence, one line at a time
 * (in place allowed: each pixel is read whole before it is written). */
struct YccToRgb {
  ColourPositions pos;
  int channels, shift;
  int c[4];
  void Init(int channelSeq, int pixelBytes, int fractionBits) {
    pos = PositionsOf(channelSeq);
    channels = pixelBytes;
    shift = fractionBits;
    c[0] = Coefficient(1.402, shift);
    c[1] = Coefficient(-0.344136, shift);
    c[2] = Coefficient(-0.714136, shift);
    c[3] = Coefficient(1.772, shift);
  }
  void Row(const uint8_t* s, uint8_t* d, int width) const {
    if (channels == 3) {
      if (pos.r == 0) YccToRgbLine<3, 0, 1, 2, 0>(s, d, width, c, shift);
      else YccToRgbLine<3, 2, 1, 0, 0>(s, d, width, c, shift);
    } else if (pos.r == 0) {
      if (pos.fourth == 0) YccToRgbLine<4, 0, 1, 2, 0>(s, d, width, c, shift);
      else YccToRgbLine<4, 0, 1, 2, 3>(s, d, width, c, shift);
    } else if (pos.r == 2) {
      if (pos.fourth == 0) YccToRgbLine<4, 2, 1, 0, 0>(s, d, width, c, shift);
      else YccToRgbLine<4, 2, 1, 0, 3>(s, d, width, c, shift);
    } else {
      YccToRgbLine<4, 1, 2, 3, 0>(s, d, width, c, shift);
    }
  }
};

/* The luminance filters' own planar copy: Y, Cb and Cr of a line in three
 * packed planes, with the very integers of the interleaved conversion, so
 * that every later loop runs over packed bytes. */
template <int CH, int PR, int PG, int PB, bool kLuma, bool kChroma>
OV_CONVOLVE_CLONES void RgbToYccPlanarLine(const uint8_t* s, uint8_t* py, uint8_t* pcb, uint8_t* pcr, int width,
                                           const int* c, int shift) {
  const YccFixed f(c, shift);
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = s + x * CH;
    const int r = p[PR], g = p[PG], b = p[PB];
    if (kLuma) py[x] = f.Y(r, g, b);
    if (kChroma) {
      pcb[x] = f.Cb(r, g, b);
      pcr[x] = f.Cr(r, g, b);
    }
  }
}

/* Y, Cb and Cr of a line (Y only with null chroma planes, chroma only
 * with a null luminance plane). */
void RgbToYccPlanarRow(const RgbToYcc& f, const uint8_t* s, uint8_t* py, uint8_t* pcb, uint8_t* pcr, int width) {
  const int order = f.pos.r == 0 ? 0 : f.pos.r == 2 ? 1 : 2;
  const int parts = (py ? 1 : 0) | (pcb ? 2 : 0);
  if (parts == 1) {
    if (f.channels == 3) {
      if (order == 0) RgbToYccPlanarLine<3, 0, 1, 2, true, false>(s, py, pcb, pcr, width, f.c, f.shift);
      else RgbToYccPlanarLine<3, 2, 1, 0, true, false>(s, py, pcb, pcr, width, f.c, f.shift);
    } else {
      if (order == 0) RgbToYccPlanarLine<4, 0, 1, 2, true, false>(s, py, pcb, pcr, width, f.c, f.shift);
      else if (order == 1) RgbToYccPlanarLine<4, 2, 1, 0, true, false>(s, py, pcb, pcr, width, f.c, f.shift);
      else RgbToYccPlanarLine<4, 1, 2, 3, true, false>(s, py, pcb, pcr, width, f.c, f.shift);
    }
  } else if (parts == 2) {
    if (f.channels == 3) {
      if (order == 0) RgbToYccPlanarLine<3, 0, 1, 2, false, true>(s, py, pcb, pcr, width, f.c, f.shift);
      else RgbToYccPlanarLine<3, 2, 1, 0, false, true>(s, py, pcb, pcr, width, f.c, f.shift);
    } else {
      if (order == 0) RgbToYccPlanarLine<4, 0, 1, 2, false, true>(s, py, pcb, pcr, width, f.c, f.shift);
      else if (order == 1) RgbToYccPlanarLine<4, 2, 1, 0, false, true>(s, py, pcb, pcr, width, f.c, f.shift);
      else RgbToYccPlanarLine<4, 1, 2, 3, false, true>(s, py, pcb, pcr, width, f.c, f.shift);
    }
  } else {
    if (f.channels == 3) {
      if (order == 0) RgbToYccPlanarLine<3, 0, 1, 2, true, true>(s, py, pcb, pcr, width, f.c, f.shift);
      else RgbToYccPlanarLine<3, 2, 1, 0, true, true>(s, py, pcb, pcr, width, f.c, f.shift);
    } else {
      if (order == 0) RgbToYccPlanarLine<4, 0, 1, 2, true, true>(s, py, pcb, pcr, width, f.c, f.shift);
      else if (order == 1) RgbToYccPlanarLine<4, 2, 1, 0, true, true>(s, py, pcb, pcr, width, f.c, f.shift);
      else RgbToYccPlanarLine<4, 1, 2, 3, true, true>(s, py, pcb, pcr, width, f.c, f.shift);
    }
  }
}

void LumaRow(const RgbToYcc& f, const uint8_t* s, uint8_t* py, int width) {
  RgbToYccPlanarRow(f, s, py, nullptr, nullptr, width);
}

/* Planar Y (already filtered), Cb, Cr back to the colour order of a
 * sequence. A four-byte pixel's byte that holds no colour is the source's
 * fourth byte when keepFourth (src may be d itself), else 0. */
template <int CH, int PR, int PG, int PB>
OV_CONVOLVE_CLONES void YccPlanarToRgbLine(const uint8_t* py, const uint8_t* pcb, const uint8_t* pcr,
                                           const uint8_t* src, uint8_t* d, int width, bool keepFourth, const int* c,
                                           int shift) {
  const int rounding = shift > 0 ? (1 << (shift - 1)) : 0;
  const int one = 1 << shift;
  const int cRV = c[0], cGU = c[1], cGV = c[2], cBU = c[3];
  constexpr int kFree = 6 - PR - PG - PB; /* the byte no colour takes */
  for (int x = 0; x < width; ++x) {
    const int yv = py[x] * one, cb = pcb[x] - 128, cr = pcr[x] - 128;
    uint8_t* o = d + x * CH;
    if (CH == 4) o[kFree] = keepFourth ? src[x * CH + 3] : 0;
    o[PR] = Clamp255((yv + cr * cRV + rounding) >> shift);
    o[PG] = Clamp255((yv + cb * cGU + cr * cGV + rounding) >> shift);
    o[PB] = Clamp255((yv + cb * cBU + rounding) >> shift);
  }
}

void YccPlanarToRgbRow(const YccToRgb& f, const uint8_t* py, const uint8_t* pcb, const uint8_t* pcr,
                       const uint8_t* src, uint8_t* d, int width, bool keepFourth) {
  if (f.channels == 3) {
    if (f.pos.r == 0) YccPlanarToRgbLine<3, 0, 1, 2>(py, pcb, pcr, src, d, width, false, f.c, f.shift);
    else YccPlanarToRgbLine<3, 2, 1, 0>(py, pcb, pcr, src, d, width, false, f.c, f.shift);
  } else if (f.pos.r == 0) {
    YccPlanarToRgbLine<4, 0, 1, 2>(py, pcb, pcr, src, d, width, keepFourth, f.c, f.shift);
  } else if (f.pos.r == 2) {
    YccPlanarToRgbLine<4, 2, 1, 0>(py, pcb, pcr, src, d, width, keepFourth, f.c, f.shift);
  } else {
    YccPlanarToRgbLine<4, 1, 2, 3>(py, pcb, pcr, src, d, width, keepFourth, f.c, f.shift);
  }
}

/* One pixel value of a filter, P the source, Q the smoothed value. */
template <Combine K>
inline int BlendValue(int p, int q, int a) {
  if constexpr (K == Combine::kBlur || K == Combine::kUnblur) {
    return ((p << 12) + (q - p) * a + 2048) >> 12; /* q a + p (4096 - a), one multiply */
  } else {
    return p + (((p - q) * a + 2048) >> 12);
  }
}

/* Whether the pixel is changed at all (unsharp: far enough from its
 * smoothed value; unblur: close enough). */
template <Combine K>
inline bool Applies(int absDiff, int threshold) {
  if constexpr (K == Combine::kUnsharp) return absDiff >= threshold;
  if constexpr (K == Combine::kUnblur) return absDiff < threshold;
  return true;
}

constexpr int StrengthBound(Combine k) { return k == Combine::kBlur ? 100 : 400; }

const char* WrongParamsText(Combine k) {
  return k == Combine::kBlur ? "Error!! Wrong parameters!!\n" : "Error!!\n";
}

/* One gray line: source s, smoothed q, out d. */
template <Combine K>
OV_CONVOLVE_CLONES void BlendLineC1(const uint8_t* s, const uint8_t* q, uint8_t* d, int width, int a, int threshold) {
  if (K == Combine::kBlur && a == 4096) {
    /* (q 4096 + 2048) >> 12 is q itself */
    memmove(d, q, static_cast<size_t>(width));
    return;
  }
  for (int x = 0; x < width; ++x) {
    const int p = s[x];
    const int diff = p - q[x];
    d[x] = Applies<K>(std::abs(diff), threshold) ? Clamp255(BlendValue<K>(p, q[x], a)) : static_cast<uint8_t>(p);
  }
}

/* One colour line on the luminance: s the YCbCr line, q its smoothed
 * luminance (packed), src the caller's line for a kept fourth byte. */
template <Combine K, int CH>
void BlendLineLumaOf(const uint8_t* s, const uint8_t* src, const uint8_t* q, uint8_t* d, int width, bool keepFourth,
                     int a, int threshold) {
  for (int x = 0; x < width; ++x) {
    const int o = x * CH;
    const uint8_t fourth = CH == 4 && keepFourth ? src[o + 3] : 0;
    const int p = s[o];
    const int diff = p - q[x];
    d[o] = Applies<K>(std::abs(diff), threshold) ? Clamp255(BlendValue<K>(p, q[x], a)) : static_cast<uint8_t>(p);
    d[o + 1] = s[o + 1];
    d[o + 2] = s[o + 2];
    if (CH == 4 && keepFourth) d[o + 3] = fourth;
  }
}

template <Combine K>
void BlendLineLuma(const uint8_t* s, const uint8_t* src, const uint8_t* q, uint8_t* d, int width, int channels,
                   bool keepFourth, int a, int threshold) {
  if (channels == 3)
    BlendLineLumaOf<K, 3>(s, src, q, d, width, keepFourth, a, threshold);
  else
    BlendLineLumaOf<K, 4>(s, src, q, d, width, keepFourth, a, threshold);
}

/* One colour line on the three bytes, one decision per pixel; qc the
 * smoothed bytes c of the line, packed. */
template <Combine K>
OV_CONVOLVE_CLONES void BlendLineRgb(const uint8_t* s, const uint8_t* qa, const uint8_t* qb, const uint8_t* qc,
                                     uint8_t* d, int width, int channels, bool keepFourth, int a, int sumThreshold) {
  for (int x = 0; x < width; ++x) {
    const int o = x * channels;
    const uint8_t fourth = keepFourth ? s[o + 3] : 0;
    const int p0 = s[o], p1 = s[o + 1], p2 = s[o + 2];
    const int q0 = qa[x], q1 = qb[x], q2 = qc[x];
    const int sum = std::abs(p0 - q0) + std::abs(p1 - q1) + std::abs(p2 - q2);
    if (Applies<K>(sum, sumThreshold)) {
      d[o] = Clamp255(BlendValue<K>(p0, q0, a));
      d[o + 1] = Clamp255(BlendValue<K>(p1, q1, a));
      d[o + 2] = Clamp255(BlendValue<K>(p2, q2, a));
    } else {
      d[o] = static_cast<uint8_t>(p0);
      d[o + 1] = static_cast<uint8_t>(p1);
      d[o + 2] = static_cast<uint8_t>(p2);
    }
    if (keepFourth) d[o + 3] = fourth;
  }
}

int64_t ImageSpan(int bpl, int height, int lineBytes) {
  return static_cast<int64_t>(bpl) * (height - 1) + lineBytes;
}

template <Combine K>
int PlaneFilterC1(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int width, int height,
                  int srcBpl, int dstBpl, int kind, int radius, int strength, int threshold) {
  OV_LOG(0x80000003, "In\n");
  auto fail = [&](int code, const char* text) {
    OV_LOG(0x80000001, "%s", text);
    OV_LOG(0x80000003, "MSGOut: %d\n", code);
    return code;
  };
  if (pSrc == nullptr || pDst == nullptr) return fail(OVF_ERR_NULL, WrongParamsText(K));
  const bool masked = K == Combine::kUnsharp || K == Combine::kUnblur;
  if (depth != 8 || channels != 1 || width < 1 || height < 1 || srcBpl < 1 || dstBpl < 1 || width > srcBpl ||
      width > dstBpl || (kind != OVF_KERNEL_BOX && kind != OVF_KERNEL_SMOOTH) || radius < 1 || radius > 7 ||
      strength < 0 || strength > StrengthBound(K) || (masked && (threshold < 0 || threshold > 256)))
    return fail(OVF_ERR_PARAMETER, WrongParamsText(K));
  if (strength == 0) {
    CopyLines(pSrc, pDst, width, height, srcBpl, dstBpl);
    OV_LOG(0x80000003, "MSGOut: %d\n", OVF_SUCCESS);
    return OVF_SUCCESS;
  }
  int kernel[OVF_MAX_KERNEL];
  int kw = 0, kh = 0, kc = 0;
  int r = fGetFixedFilter(kernel, &kw, &kh, &kc, kind, radius, 12);
  if (r <= 0 || kw <= 0 || kh <= 0 || kc <= 0) return fail(r <= 0 ? r : OVF_ERR_PARAMETER, WrongParamsText(K));
  const int a = strength * 4096 / 100;
  Convolution conv;
  SetUpConvolution(&conv, pSrc, 1, width, height, srcBpl, kernel, kw, 12);
  if (!Overlap(pSrc, ImageSpan(srcBpl, height, width), pDst, ImageSpan(dstBpl, height, width))) {
    /* Each smoothed line is blended as soon as it is made. */
    auto sink = [&](int y, const uint8_t* q, const uint8_t*) {
      BlendLineC1<K>(Line(pSrc, y, srcBpl), q, Line(pDst, y, dstBpl), width, a, threshold);
    };
    r = ConvolveLines(conv, sink);
  } else {
    /* In place: the source lines are all smoothed before any is written. */
    WorkBlock smooth(static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
    if (smooth.p == nullptr) return fail(OVF_ERR_MEMORY, "Error!!\n");
    StoreSink store{smooth.p, width, 1, width};
    r = ConvolveLines(conv, store);
    if (r == OVF_SUCCESS) {
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
      for (int y = 0; y < height; ++y)
        BlendLineC1<K>(Line(pSrc, y, srcBpl), Line(smooth.p, y, width), Line(pDst, y, dstBpl), width, a, threshold);
    }
  }
  if (r != OVF_SUCCESS) {
    OV_LOG(0x80000001, "Error!!\n");
    return fail(r, WrongParamsText(K));
  }
  OV_LOG(0x80000003, "MSGOut: %d\n", r);
  return r;
}

template <Combine K>
int PlaneFilterC3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                  int height, int srcBpl, int dstBpl, int kind, int radius, int strength, int threshold) {
  OV_LOG(0x80000003, "In\n");
  auto fail = [&](int code, const char* text) {
    OV_LOG(0x80000001, "%s", text);
    OV_LOG(0x80000003, "MSGOut: %d\n", code);
    return code;
  };
  if (pSrc == nullptr || pDst == nullptr) return fail(OVF_ERR_NULL, WrongParamsText(K));
  const bool masked = K == Combine::kUnsharp || K == Combine::kUnblur;
  const char* paramText = K == Combine::kUnblur ? "Error!! Wrong parameters!!\n" : WrongParamsText(K);
  if (depth != 8 || (channels != 3 && channels != 4) || width < 1 || height < 1 ||
      static_cast<int64_t>(channels) * width > srcBpl || static_cast<int64_t>(channels) * width > dstBpl ||
      channelSeq < 0 || channelSeq > 5 || (kind != OVF_KERNEL_BOX && kind != OVF_KERNEL_SMOOTH) ||
      radius < 1 || radius > 7 || strength < 0 || strength > StrengthBound(K) ||
      (masked && (threshold < 0 || threshold > 256)))
    return fail(OVF_ERR_PARAMETER, paramText);
  if (strength == 0) {
    CopyLines(pSrc, pDst, channels * width, height, srcBpl, dstBpl);
    OV_LOG(0x80000003, "MSGOut: %d\n", OVF_SUCCESS);
    return OVF_SUCCESS;
  }
  int kernel[OVF_MAX_KERNEL];
  int kw = 0, kh = 0, kc = 0;
  int r = fGetFixedFilter(kernel, &kw, &kh, &kc, kind, radius, 12);
  if (r <= 0 || kw <= 0 || kh <= 0 || kc <= 0) return fail(r <= 0 ? r : OVF_ERR_PARAMETER, paramText);
  const char* memText = K == Combine::kBlur ? "Error!! Allocate memory failed!!\n" : "Error!!\n";
  const int a = strength * 4096 / 100;
  /* A fourth byte that no sequence names is carried over from the source,
   * so no output byte is left unwritten. */
  const bool keepFourth = channels == 4 && (channelSeq == 0 || channelSeq == 1 || channelSeq == 3);
  if (channelSeq != 0) {
    /* The luminance of YCbCr is smoothed; each line is blended and turned
     * back to colour as soon as it is made. Apart from the output, the
     * padded luminance lines are made from the source as the convolution
     * reaches them and each line's chroma when it is blended; written in
     * place, a planar copy of the whole image is made first. */
    OV_LOG(0x80000004, "In\n");
    if (int e = ColourCheck(pSrc, pDst, channelSeq, 8, channels, width, srcBpl, srcBpl, 16)) {
      OV_LOG(0x80000001, "Error!! Wrong parameters!!\n");
      OV_LOG(0x80000004, "MSGOut: %d\n", e);
      return fail(e, paramText);
    }
    RgbToYcc to;
    to.Init(channelSeq, channels, 16);
    YccToRgb back;
    back.Init(channelSeq, channels, 16);
    const bool inPlace = Overlap(pSrc, ImageSpan(srcBpl, height, channels * width), pDst,
                                 ImageSpan(dstBpl, height, channels * width));
    const bool parallel = OvWorthThreads(static_cast<int64_t>(width) * height);
    const uint64_t plane = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    WorkBlock copy(inPlace ? 3 * plane : 1);
    if (copy.p == nullptr) return fail(OVF_ERR_MEMORY, memText);
    uint8_t* yPlane = copy.p;
    uint8_t* cbPlane = copy.p + plane;
    uint8_t* crPlane = copy.p + 2 * plane;
    if (inPlace) {
#pragma omp parallel for schedule(static) if (parallel)
      for (int y = 0; y < height; ++y)
        RgbToYccPlanarRow(to, Line(pSrc, y, srcBpl), Line(yPlane, y, width), Line(cbPlane, y, width),
                          Line(crPlane, y, width), width);
    }
    OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
    Convolution conv;
    if (inPlace) {
      SetUpConvolution(&conv, yPlane, 1, width, height, width, kernel, kw, 12);
    } else {
      SetUpConvolution(&conv, pSrc, channels, width, height, srcBpl, kernel, kw, 12);
      conv.luma = &to;
    }
    /* per thread: the blended luminance and, streamed, the line's chroma */
    const int threads = parallel ? omp_get_max_threads() : 1;
    WorkBlock lines(static_cast<uint64_t>(threads) * 3 * static_cast<uint64_t>(width));
    if (lines.p == nullptr) return fail(OVF_ERR_MEMORY, memText);
    auto sink = [&](int y, const uint8_t* q, const uint8_t* centre) {
      uint8_t* l = lines.p + static_cast<int64_t>(omp_get_thread_num()) * 3 * width;
      uint8_t* cb = l + width;
      uint8_t* cr = l + 2 * static_cast<int64_t>(width);
      if (inPlace) {
        cb = Line(cbPlane, y, width);
        cr = Line(crPlane, y, width);
      } else {
        RgbToYccPlanarRow(to, Line(pSrc, y, srcBpl), nullptr, cb, cr, width);
      }
      BlendLineC1<K>(centre, q, l, width, a, threshold);
      YccPlanarToRgbRow(back, l, cb, cr, Line(pSrc, y, srcBpl), Line(pDst, y, dstBpl), width, keepFourth);
    };
    r = ConvolveLines(conv, sink);
    if (r != OVF_SUCCESS) {
      OV_LOG(0x80000001, "Error!!\n");
      return fail(r, paramText);
    }
    OV_LOG(0x80000003, "MSGOut: %d\n", r);
    return r;
  }
  /* The three colour bytes are smoothed together, line by line, and each
   * line blended as soon as it is made; written in place, from a copy of
   * the source. */
  const int64_t pixelBytes = static_cast<int64_t>(channels) * width;
  const bool inPlace = Overlap(pSrc, ImageSpan(srcBpl, height, static_cast<int>(pixelBytes)), pDst,
                               ImageSpan(dstBpl, height, static_cast<int>(pixelBytes)));
  WorkBlock copy(inPlace ? static_cast<uint64_t>(pixelBytes) * static_cast<uint64_t>(height) : 1);
  if (copy.p == nullptr) return fail(OVF_ERR_MEMORY, memText);
  const uint8_t* src = pSrc;
  int bpl = srcBpl;
  if (inPlace) {
    CopyLines(pSrc, copy.p, static_cast<int>(pixelBytes), height, srcBpl, static_cast<int>(pixelBytes));
    src = copy.p;
    bpl = static_cast<int>(pixelBytes);
  }
  Convolution conv;
  SetUpConvolution(&conv, src, channels, width, height, bpl, kernel, kw, 12);
  conv.planes = 3;
  const int64_t stride = PlaneStride(conv);
  const int sumThreshold = threshold * channels;
  auto sink = [&](int y, const uint8_t* q, const uint8_t*) {
    BlendLineRgb<K>(Line(src, y, bpl), q, q + stride, q + 2 * stride, Line(pDst, y, dstBpl), width, channels,
                    keepFourth, a, sumThreshold);
  };
  r = ConvolveLines(conv, sink);
  if (r != OVF_SUCCESS) {
    OV_LOG(0x80000001, "Error!!\n");
    return fail(r, paramText);
  }
  OV_LOG(0x80000003, "MSGOut: %d\n", r);
  return r;
}

/* Result of a plane filter as (Msg, status). */
void MapResult(int r, long* pMsg, long* pStatus) {
  if (r >= 0) {
    *pMsg = ERR_SUCCESS;
    *pStatus = SS_SUCCESS;
  } else if (r == OVF_ERR_NULL) {
    *pMsg = ERR_BADVALUE;
    *pStatus = SS_NORECORD;
  } else if (r == OVF_ERR_MEMORY) {
    *pMsg = ERR_LOWMEMORY;
    *pStatus = SS_LOWMEMORY;
  } else if (r == OVF_ERR_UNSUPPORTED) {
    *pMsg = ERR_NOTSUPPORT;
    *pStatus = SS_MODEUNSUPPORTED;
  } else if (r == -3) {
    *pMsg = ERR_MEMORYTEST;
    *pStatus = SS_MODULEFAILURE;
  } else if (r == OVF_ERR_PARAMETER) {
    *pMsg = ERR_BADVALUE;
    *pStatus = SS_ILLEGALDATA;
  } else {
    *pMsg = ERR_FAILURE;
    *pStatus = SS_ILLEGALDATA;
  }
}

enum class Entry { kBlur, kSharpen, kUnsharp };

long RunEntry(Entry entry, char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
              unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
              unsigned char byFilter, unsigned long* pStatus) {
  OV_LOG(0x80000002, "In\n");
  OV_LOG(0x80000002, "In: pSrc=%p\n", static_cast<void*>(pSrc));
  OV_LOG(0x80000002, "In: pDst=%p\n", static_cast<void*>(pDst));
  OV_LOG(0x80000002, "In: lBitsPerPixel=%d\n", static_cast<int>(lBitsPerPixel));
  OV_LOG(0x80000002, "In: lChannelSeq=%d\n", static_cast<int>(lChannelSeq));
  OV_LOG(0x80000002, "In: lWidth=%d\n", static_cast<int>(lWidth));
  OV_LOG(0x80000002, "In: lHeight=%d\n", static_cast<int>(lHeight));
  OV_LOG(0x80000002, "In: lBytesPerLine=%d\n", static_cast<int>(lBytesPerLine));
  OV_LOG(0x80000002, "In: lXResolution=%d\n", static_cast<int>(lXResolution));
  OV_LOG(0x80000002, "In: lYResolution=%d\n", static_cast<int>(lYResolution));
  OV_LOG(0x80000002, "In: byFilter=%d\n", byFilter);
  OV_LOG(0x80000002, "In: pStatus=%p\n", static_cast<void*>(pStatus));
  if (pStatus == nullptr) {
    OV_LOG(0x80000001, "Error!!\n");
    OV_LOG(0x80000002, "MSGOut: %d\n", ERR_BADVALUE);
    return ERR_BADVALUE;
  }
  long msg = ERR_SUCCESS;
  long status = SS_SUCCESS;
  auto finish = [&]() {
    *pStatus = static_cast<unsigned long>(status);
    OV_LOG(0x80000002, "Out: *pDst=%p\n", pDst ? static_cast<void*>(*pDst) : nullptr);
    OV_LOG(0x80000002, "Out: *pStatus=%d\n", static_cast<int>(status));
    OV_LOG(0x80000002, "MSGOut: %d\n", static_cast<int>(msg));
    return msg;
  };
  auto refuse = [&](long m, long s) {
    OV_LOG(0x80000001, "Error!!\n");
    msg = m;
    status = s;
    return finish();
  };
  if (pSrc == nullptr || pDst == nullptr) return refuse(ERR_BADVALUE, SS_NORECORD);
  if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
  /* The plane filters count in int: sizes beyond it are refused here. */
  const int64_t minLine = (static_cast<int64_t>(lBitsPerPixel) * lWidth + 7) / 8;
  if (lWidth < 1 || lHeight < 1 || lBytesPerLine < minLine || lWidth > 0x7FFFFFFF || lHeight > 0x7FFFFFFF ||
      lBytesPerLine > 0x7FFFFFFF)
    return refuse(ERR_BADVALUE, SS_ILLEGALDATA);
  if (byFilter > 15) return refuse(ERR_BADVALUE, SS_ILLEGALDATA);
  if (lChannelSeq > 5) return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);

  const int64_t xr = std::clamp<long>(lXResolution, -1000000, 1000000);
  const int64_t yr = std::clamp<long>(lYResolution, -1000000, 1000000);
  int64_t res = ((xr + yr) / 2 + 199) / 200 * 200;
  if (res <= 0) res = 200;
  const int radius = static_cast<int>(std::min<int64_t>(res / 200 + 2, 7));
  const int channels = static_cast<int>(lBitsPerPixel / 8);
  const int width = static_cast<int>(lWidth);
  const int height = static_cast<int>(lHeight);
  const int bpl = static_cast<int>(lBytesPerLine);
  const uint64_t outBytes = static_cast<uint64_t>(lHeight) * static_cast<uint64_t>(lBytesPerLine);

  bool allocated = false;
  if (*pDst == nullptr) {
    *pDst = static_cast<char*>(AllocateMemory(nullptr, outBytes, 0));
    if (*pDst == nullptr) {
      OV_LOG(0x80000001, "Error!!\n");
      msg = ERR_LOWMEMORY;
      status = SS_LOWMEMORY;
      return finish();
    }
    allocated = true;
    /* The filters write only the pixels of each line: the bytes after them
     * start at zero rather than as whatever the heap held. They are cleared
     * line by line on the threads, which also share the first touch of the
     * new block's pages, rather than by one pass over the whole block. */
    if (lBytesPerLine > minLine) {
      char* out = *pDst;
      const size_t tail = static_cast<size_t>(lBytesPerLine - minLine);
      const int64_t lines = static_cast<int64_t>(lHeight);
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(outBytes)))
      for (int64_t y = 0; y < lines; ++y) memset(out + y * lBytesPerLine + minLine, 0, tail);
    }
  }
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc);
  uint8_t* dst = reinterpret_cast<uint8_t*>(*pDst);
  const int seq = static_cast<int>(lChannelSeq);
  int r = OVF_SUCCESS;
  if (byFilter == 0 && entry != Entry::kUnsharp) {
    /* The lines with what lies between them, but not past the last line's
     * pixels: a window's last line may end where the caller's image ends. */
    const uint64_t copyBytes = outBytes - static_cast<uint64_t>(lBytesPerLine) + static_cast<uint64_t>(minLine);
    if (src != dst) memmove(dst, src, copyBytes);
  } else if (entry == Entry::kBlur) {
    const int strength = 6 * byFilter + 10;
    r = channels == 1 ? OVFBlur_8u_C1(src, dst, seq, 8, 1, width, height, bpl, bpl, 2, radius, strength)
                      : OVFBlur_8u_C3(src, dst, seq, 8, channels, width, height, bpl, bpl, 2, radius, strength);
  } else if (entry == Entry::kSharpen) {
    const int strength = 25 * byFilter;
    r = channels == 1 ? OVFSharpen_8u_C1(src, dst, seq, 8, 1, width, height, bpl, bpl, 2, radius, strength)
                      : OVFSharpen_8u_C3(src, dst, seq, 8, channels, width, height, bpl, bpl, 2, radius, strength);
  } else {
    const int threshold = 28 - (5 * byFilter) / 3;
    const int amount = byFilter == 0 ? 0 : 80;
    r = channels == 1
            ? OVFUnsharpMask_8u_C1(src, dst, seq, 8, 1, width, height, bpl, bpl, 2, radius, threshold, amount)
            : OVFUnsharpMask_8u_C3(src, dst, seq, 8, channels, width, height, bpl, bpl, 2, radius, threshold,
                                   amount);
  }
  MapResult(r, &msg, &status);
  if (msg < 0) {
    OV_LOG(0x80000001, "Error!!\n");
    if (allocated) {
      FreeMemoryBlock(*pDst);
      *pDst = nullptr;
    }
  }
  return finish();
}

}  // namespace

long fBlur(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
           unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
           unsigned char byFilter, unsigned long* pStatus) {
  return RunEntry(Entry::kBlur, pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine,
                  lXResolution, lYResolution, byFilter, pStatus);
}

long fSharpen(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
              unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
              unsigned char byFilter, unsigned long* pStatus) {
  return RunEntry(Entry::kSharpen, pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine,
                  lXResolution, lYResolution, byFilter, pStatus);
}

long fUnsharpMask(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
                  unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                  unsigned char byFilter, unsigned long* pStatus) {
  return RunEntry(Entry::kUnsharp, pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine,
                  lXResolution, lYResolution, byFilter, pStatus);
}

int OVFBlur_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width, int height,
                  int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC1<Combine::kBlur>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                       dstBytesPerLine, kind, radius, strength, 0);
}
int OVFBlur_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                  int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC3<Combine::kBlur>(pSrc, pDst, channelSeq, depth, channels, width, height, srcBytesPerLine,
                                       dstBytesPerLine, kind, radius, strength, 0);
}
int OVFSharpen_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width, int height,
                     int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC1<Combine::kSharpen>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                          dstBytesPerLine, kind, radius, strength, 0);
}
int OVFSharpen_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                     int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC3<Combine::kSharpen>(pSrc, pDst, channelSeq, depth, channels, width, height,
                                          srcBytesPerLine, dstBytesPerLine, kind, radius, strength, 0);
}
int OVFUnsharpMask_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width,
                         int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius,
                         int threshold, int amount) {
  return PlaneFilterC1<Combine::kUnsharp>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                          dstBytesPerLine, kind, radius, amount, threshold);
}
int OVFUnsharpMask_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                         int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius,
                         int threshold, int amount) {
  return PlaneFilterC3<Combine::kUnsharp>(pSrc, pDst, channelSeq, depth, channels, width, height,
                                          srcBytesPerLine, dstBytesPerLine, kind, radius, amount, threshold);
}
int OVFUnblurMask_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width,
                        int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int threshold,
                        int amount) {
  return PlaneFilterC1<Combine::kUnblur>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                         dstBytesPerLine, kind, radius, amount, threshold);
}
int OVFUnblurMask_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                        int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int threshold,
                        int amount) {
  return PlaneFilterC3<Combine::kUnblur>(pSrc, pDst, channelSeq, depth, channels, width, height,
                                         srcBytesPerLine, dstBytesPerLine, kind, radius, amount, threshold);
}

namespace {

/* The dispatchers' common refusals; 0 when the call may go on. */
int DispatchCheck(int depth, int width, const void* pRegion, int regionStartColumn) {
  OV_LOG(0x80000003, "In\n");
  if (depth != 8 || (pRegion != nullptr && regionStartColumn >= width)) {
    OV_LOG(0x80000001, "Error!!\n");
    OV_LOG(0x80000003, "MSGOut: %d\n", OVF_ERR_UNSUPPORTED);
    return OVF_ERR_UNSUPPORTED;
  }
  return 0;
}

int DispatchDone(int r) {
  if (r == OVF_ERR_UNSUPPORTED) OV_LOG(0x80000001, "Error!!\n");
  OV_LOG(0x80000003, "MSGOut: %d\n", r);
  return r;
}

/* One channel to the gray filter, three or four to the colour filter; any
 * other count is unsupported. */
template <class Gray, class Colour, class... Args>
int DispatchByChannels(int channels, Gray gray, Colour colour, Args... args) {
  int r = OVF_ERR_UNSUPPORTED;
  if (channels == 1)
    r = gray(args...);
  else if (channels == 3 || channels == 4)
    r = colour(args...);
  return DispatchDone(r);
}

}  // namespace

int OVFBlur(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
            int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
            int radius, int strength) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFBlur_8u_C1, OVFBlur_8u_C3, pSrc, pDst, channelSeq, depth, channels, width,
                            height, srcBytesPerLine, dstBytesPerLine, kind, radius, strength);
}

int OVFSharpen(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
               int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
               int radius, int strength) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFSharpen_8u_C1, OVFSharpen_8u_C3, pSrc, pDst, channelSeq, depth, channels,
                            width, height, srcBytesPerLine, dstBytesPerLine, kind, radius, strength);
}

int OVFUnsharpMask(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
                   int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
                   int radius, int threshold, int amount) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFUnsharpMask_8u_C1, OVFUnsharpMask_8u_C3, pSrc, pDst, channelSeq, depth,
                            channels, width, height, srcBytesPerLine, dstBytesPerLine, kind, radius, threshold, amount);
}

int OVFUnblurMask(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
                  int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
                  int radius, int threshold, int amount) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFUnblurMask_8u_C1, OVFUnblurMask_8u_C3, pSrc, pDst, channelSeq, depth, channels,
                            width, height, srcBytesPerLine, dstBytesPerLine, kind, radius, threshold, amount);
}

int fGetFixedFilter(int* pKernel, int* pWidth, int* pHeight, int* pCount, int kind, int radius, int shift) {
  OV_LOG(0x80000004, "In\n");
  auto fail = [&](int code) {
    OV_LOG(0x80000001, "Error!! Wrong parameters!!\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", code);
    return code;
  };
  if (pKernel == nullptr || pWidth == nullptr) {
    if (pWidth) *pWidth = 0;
    return fail(OVF_ERR_NULL);
  }
  if (pHeight == nullptr || pCount == nullptr) return fail(OVF_ERR_NULL);
  if (radius < 1 || radius > 7 || shift < 0 || shift > 12) {
    *pWidth = *pHeight = *pCount = 0;
    return fail(OVF_ERR_PARAMETER);
  }
  const int n = 2 * radius + 1;
  if (kind != OVF_KERNEL_BOX && kind != OVF_KERNEL_SMOOTH) {
    *pWidth = *pHeight = n;
    *pCount = n * n;
    return fail(OVF_ERR_PARAMETER);
  }
  if (kind == OVF_KERNEL_BOX) {
    for (int i = 0; i < n * n; ++i) pKernel[i] = 1;
  } else if (radius == 1) {
    std::copy(kKernel3, kKernel3 + 9, pKernel);
  } else if (radius == 2) {
    std::copy(kKernel5, kKernel5 + 25, pKernel);
  } else {
    int grid[17][17] = {};
    int next[17][17];
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) grid[radius - 1 + i][radius - 1 + j] = kKernel5[i * 5 + j];
    for (int pass = 0; pass < radius - 2; ++pass) {
      std::memset(next, 0, sizeof(next));
      int largest = 0;
      for (int i = 1; i <= 15; ++i)
        for (int j = 1; j <= 15; ++j) {
          const int v = grid[i - 1][j - 1] + 2 * grid[i - 1][j] + grid[i - 1][j + 1] + 2 * grid[i][j - 1] +
                        4 * grid[i][j] + 2 * grid[i][j + 1] + grid[i + 1][j - 1] + 2 * grid[i + 1][j] +
                        grid[i + 1][j + 1];
          next[i][j] = v;
          largest = std::max(largest, v);
        }
      std::memcpy(grid, next, sizeof(grid));
      while (largest > 1024) {
        largest = 0;
        for (int i = 1; i <= 15; ++i)
          for (int j = 1; j <= 15; ++j) {
            grid[i][j] = (grid[i][j] + 1) >> 1;
            largest = std::max(largest, grid[i][j]);
          }
      }
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) pKernel[i * n + j] = grid[1 + i][1 + j];
  }
  int64_t sum = 0;
  for (int i = 0; i < n * n; ++i) sum += pKernel[i];
  for (int i = 0; i < n * n; ++i) pKernel[i] = static_cast<int>((static_cast<int64_t>(pKernel[i]) << shift) / sum);
  *pWidth = *pHeight = n;
  *pCount = n * n;
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}


int fConvolveAtCenter_8u(const uint8_t* pSrc, uint8_t* pDst, const int* pKernel, int kernelWidth,
                         int kernelHeight, int count, int depth, int channels, int width, int height,
                         int srcBytesPerLine, int dstBytesPerLine, int shift) {
  OV_LOG(0x80000004, "In\n");
  auto fail = [&](int code, const char* text) {
    OV_LOG(0x80000001, "%s", text);
    OV_LOG(0x80000004, "MSGOut: %d\n", code);
    return code;
  };
  if (pSrc == nullptr || pDst == nullptr || pKernel == nullptr) return fail(OVF_ERR_NULL, "Error!! Wrong parameters!!\n");
  /* Only square kernels of at most 15 x 15 with one weight per cell. */
  if (kernelWidth < 1 || kernelHeight < 1 || count < 1 || kernelWidth != kernelHeight || kernelWidth > 15 ||
      count != kernelWidth * kernelHeight || depth != 8 || channels < 1 || shift < 0 || shift > 12 ||
      (width > 0 && (static_cast<int64_t>(channels) * width > srcBytesPerLine ||
                     static_cast<int64_t>(channels) * width > dstBytesPerLine)))
    return fail(OVF_ERR_PARAMETER, "Error!! Wrong parameters!!\n");
  if (width < 1 || height < 1) {
    OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
    return OVF_SUCCESS;
  }
  /* Written in place, the lines still to be read are first set aside. */
  const uint8_t* src = pSrc;
  int srcStep = channels, srcBpl = srcBytesPerLine;
  const int64_t srcSpan = static_cast<int64_t>(srcBytesPerLine) * (height - 1) + static_cast<int64_t>(channels) * width;
  const int64_t dstSpan = static_cast<int64_t>(dstBytesPerLine) * (height - 1) + static_cast<int64_t>(channels) * width;
  WorkBlock copy(Overlap(pSrc, srcSpan, pDst, dstSpan) ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0);
  if (Overlap(pSrc, srcSpan, pDst, dstSpan)) {
    if (copy.p == nullptr) return fail(OVF_ERR_MEMORY, "Error!!\n");
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = Line(pSrc, y, srcBytesPerLine);
      uint8_t* d = copy.p + static_cast<int64_t>(y) * width;
      for (int x = 0; x < width; ++x) d[x] = s[static_cast<int64_t>(x) * channels];
    }
    src = copy.p;
    srcStep = 1;
    srcBpl = width;
  }
  Convolution conv;
  SetUpConvolution(&conv, src, srcStep, width, height, srcBpl, pKernel, kernelWidth, shift);
  StoreSink sink{pDst, dstBytesPerLine, channels, width};
  if (ConvolveLines(conv, sink) != OVF_SUCCESS) return fail(OVF_ERR_MEMORY, "Error!!\n");
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}


int fConvertRGBToYCbCr_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                             int width, int height, int srcBytesPerLine, int dstBytesPerLine, int shift) {
  OV_LOG(0x80000004, "In\n");
  if (int e = ColourCheck(pSrc, pDst, channelSeq, depth, channels, width, srcBytesPerLine, dstBytesPerLine, shift)) {
    OV_LOG(0x80000001, "Error!! Wrong parameters!!\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", e);
    return e;
  }
  if (width < 1 || height < 1) return OVF_SUCCESS;
  if (channels == 1) {
    CopyLines(pSrc, pDst, width, height, srcBytesPerLine, dstBytesPerLine);
    return OVF_SUCCESS;
  }
  RgbToYcc conv;
  conv.Init(channelSeq, channels, shift);
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) conv.Row(Line(pSrc, y, srcBytesPerLine), Line(pDst, y, dstBytesPerLine), width);
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}

int fConvertYCbCrToRGB_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                             int width, int height, int srcBytesPerLine, int dstBytesPerLine, int shift) {
  OV_LOG(0x80000004, "In\n");
  if (int e = ColourCheck(pSrc, pDst, channelSeq, depth, channels, width, srcBytesPerLine, dstBytesPerLine, shift)) {
    OV_LOG(0x80000001, "Error!! Wrong parameters!!\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", e);
    return e;
  }
  if (width < 1 || height < 1) return OVF_SUCCESS;
  if (channels == 1) {
    CopyLines(pSrc, pDst, width, height, srcBytesPerLine, dstBytesPerLine);
    return OVF_SUCCESS;
  }
  YccToRgb conv;
  conv.Init(channelSeq, channels, shift);
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) conv.Row(Line(pSrc, y, srcBytesPerLine), Line(pDst, y, dstBytesPerLine), width);
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}
