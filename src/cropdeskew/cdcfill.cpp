/*
 * cdcfill.cpp - cut-corner and bad-column filling of a finished page
 *
 *   cdcFillCorner, OVFillCorner, cdcChooseCornersToFill
 *   cdcFillBadPixel_2D, cdcFillBadPixel, OVFillBadPixel_2D, OVFillBadPixel
 *
 * Corner filling works at one resolution R taken from the page: a card of
 * 3.37 x 2.13 inch at its own resolution, or, when the resolutions are
 * missing or the size does not fit, a page of the card's aspect ratio whose
 * R is its pixel perimeter over the card's. Every length of the corner kit
 * (ranges, halo, filter legs, smoothing) is a fraction of R.
 *
 * A side whose band along the edge is dark nearly all along is scanner
 * backing, not a corner: both of its corners are left alone. A rounded or
 * straight-cut run paints only corners whose profile fits the shape, and
 * never an isolated diagonal pair (two corners checked on one diagonal,
 * which a skewed rectangle also shows).
 *
 * Bad-column filling asks the sensor-streak detector for a column mask and
 * a replacement map once, then copies only the marked columns, line by line.
 *
 * Sound behaviour kept where a literal reading would fault: the workers
 * refuse strides shorter than the pixels they hold, widths the 16-bit
 * column map cannot address, and in-place work whose layouts differ.
 */
#include "cropdeskew/cdcfill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdccorner.h"
#include "cropdeskew/cdcbadpixel.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcpagecopy.h"
#include "frame/memory.h"

namespace {

// The long-typed entry points log and check their arguments, let PrepareDestination put a
// converted copy of the page in *pDst, and run an int-typed engine on that copy, so the source
// stays untouched unless the caller passes it as the destination. Corner filling passes per-corner
// range, enabled, detected and checked flags plus an edge profile from step to step, each step
// narrowing what the next one paints. Column filling gets a mask and a map from one detector call
// and applies them to every line. Engine codes become a message and a status through
// cdcMapPageResult, and a nonzero message frees a destination allocated during the call.
const char* const kUnit = "CDCDocProcess";
// This caps only the buffers PrepareDestination allocates itself. A destination supplied by the
// caller is not measured against it.
constexpr uint64_t kMaxImageBytes = 0xFFFFFFFFull;

inline int SatInt(long v) {
  // Clamping matters where long has 64 bits. A plain cast would turn a type of 4294967296 into 0,
  // which is a valid type, while the clamped 2147483647 fails the engine's range test.
  return static_cast<int>(std::clamp<long>(v, -2147483647L - 1, 2147483647L));
}

/* trunc(v), NaN and values below 0 as 0, saturating above. */
inline int TruncPos(double v) {
  // The negated test also catches NaN, since every comparison with NaN is false. Callers round by
  // adding 0.5 first: 0.04 * 300 + 0.5 = 12.5 gives 12.
  if (!(v > 0)) return 0;
  // Converting a double beyond the int range is undefined in C++, so the cap has to come before
  // the cast.
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<int>(v);
}

/* Shared front of the argument layers: checks, destination stride and
 * allocation, the copy into it. Returns false with msg/status set. */
struct DstPlan {
  int srcBpp = 0, dstBpp = 0;
  int64_t dstStride = 0;
  // Records who owns *pDst. The entry points free the buffer on failure only when this is set, so
  // a buffer brought by the caller is never released here.
  bool allocated = false;
};

// A false return can still leave a fresh buffer in *pDst, because the copy comes after the
// allocation. Callers must therefore go through their cleanup, which looks at plan->allocated, and
// not return at once. Format errors give -4002, geometry errors -4003 and memory errors -4001.
bool PrepareDestination(const char* fn, const CDCSrcLines& lines, unsigned char* firstLine, unsigned char** pDst,
                        long bits, long srcSeq, long dstSeq, long w, long h, long srcBpl, long doSetBpl,
                        long setBpl, bool packedMin, DstPlan* plan, long* msg, long* status) {
  if ((bits != 8 && bits != 24 && bits != 32) || srcSeq < 0 || srcSeq > 5) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *msg = -4002;
    *status = -1006;
    return false;
  }
  const int64_t minBpl = packedMin ? (static_cast<int64_t>(bits) * w + 7) / 8 : static_cast<int64_t>(bits) * w / 8;
  if (w < 1 || h < 1 || srcBpl < minBpl || w > 0x7FFFFFF || h > 0x7FFFFFF || srcBpl > 0x7FFFFFFF) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *msg = -4003;
    *status = -1007;
    return false;
  }
  // A set stride is measured against the source's line size here and against the destination's own
  // pixels further down. Both tests count when the two layouts differ in bytes per pixel.
  if (doSetBpl && (setBpl < minBpl || setBpl > 0x7FFFFFFF)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *msg = -4003;
    *status = -1007;
    return false;
  }
  // The destination depth follows from the source depth and the requested channel order. A result
  // of 0 means the pair cannot be served and is reported as a format error.
  const int dstBits = cdcDstBitsForSeq(bits, dstSeq);
  if (dstBits == 0) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *msg = -4002;
    *status = -1006;
    return false;
  }
  plan->srcBpp = static_cast<int>(bits / 8);
  plan->dstBpp = dstBits / 8;
  // Without a set stride the lines are packed with no padding: 24 bits at a width of 101 give 303
  // bytes, not a multiple of 4.
  plan->dstStride = doSetBpl ? setBpl : static_cast<int64_t>(dstBits) * w / 8;
  if (plan->dstStride < static_cast<int64_t>(plan->dstBpp) * w) {
    /* A set stride below the destination's own pixels would write past it. */
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *msg = -4003;
    *status = -1007;
    return false;
  }
  const uint64_t bytes = static_cast<uint64_t>(plan->dstStride) * static_cast<uint64_t>(h);
  // A non-null *pDst is taken as a buffer the caller has made large enough for stride times
  // height. Its real size cannot be checked here.
  if (*pDst == nullptr) {
    if (bytes > kMaxImageBytes || !(*pDst = static_cast<unsigned char*>(AllocateMemory(nullptr, bytes, 0)))) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
      *msg = -4001;
      *status = -1012;
      return false;
    }
    plan->allocated = true;
  }
  // With two layouts over the same memory, the copy could overwrite source pixels it has not read
  // yet. For a line table only the first pointer is compared, so in-place callers need lines that
  // lie exactly srcBpl apart.
  if (*pDst == firstLine && (plan->srcBpp != plan->dstBpp || plan->dstStride != srcBpl)) {
    /* In place needs one layout on both sides. */
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *msg = -4003;
    *status = -1007;
    return false;
  }
  // The copy is skipped only when the page is in place and the channel order stays the same. In
  // place with a new order it still runs, to rearrange the channels within each pixel.
  if (!(*pDst == firstLine && srcSeq == dstSeq)) {
    const int rc = cdcCopyLinesToLayout(lines, plan->srcBpp, static_cast<int>(srcSeq), *pDst, plan->dstStride,
                                   plan->dstBpp, static_cast<int>(dstSeq), w, h);
    if (rc < 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      *msg = -4003;
      *status = -1007;
      return false;
    }
  }
  return true;
}

/* Line pointers of a contiguous image, from the frame's allocator. */
OvBuffer<unsigned char*> LinePointers(unsigned char* base, int64_t stride, int64_t h) {
  // The table holds addresses only, so the image must outlive it. On allocation failure the result
  // is empty and the caller has to test it before use.
  const uint64_t bytes = static_cast<uint64_t>(h) * sizeof(unsigned char*);
  OvBuffer<unsigned char*> p(static_cast<unsigned char**>(cdcAllocInternal(nullptr, bytes)));
  if (p)
    for (int64_t i = 0; i < h; ++i) p.get()[i] = base + i * stride;
  return p;
}

}  // namespace

// Corners are ordered top left, top right, bottom left, bottom right, so 0 and 3 form one diagonal
// and 1 and 2 the other. Type 0 takes every detected corner and ignores the checks. For other
// types, fewer than two confirmed corners fill nothing. The return value is the number of corners
// both detected and checked, not the number chosen.
int cdcChooseCornersToFill(int nType, const int* pnDetected, const int* pnChecked, int* pnToFill) {
  int count = 0;
  for (int k = 0; k < 4; ++k) {
    pnToFill[k] = 0;
    if (pnDetected[k] && pnChecked[k]) ++count;
  }
  if (nType == 0) {
    for (int k = 0; k < 4; ++k) pnToFill[k] = pnDetected[k] != 0;
    return count;
  }
  // Three confirmed corners vouch for the fourth: it is filled when it was detected, even if its
  // own check failed.
  if (count >= 3) {
    CDC_LOG(kUnit, 1, "Warning!!Fill all corners. nHasCheckedCornerCount=%d\n", count);
    for (int k = 0; k < 4; ++k) pnToFill[k] = pnDetected[k] != 0;
  } else if (count == 2) {
    // Flags of 1,0,0,1 satisfy both equalities, so nothing is filled. Flags of 1,1,0,0 fail the
    // first one, and the two top corners are filled. The ints are compared directly, so the flags
    // must use one common value for "checked".
    const bool diagonal = pnChecked[0] == pnChecked[3] && pnChecked[1] == pnChecked[2];
    if (!diagonal)
      for (int k = 0; k < 4; ++k) pnToFill[k] = pnDetected[k] && pnChecked[k];
  }
  return count;
}

// Paints the corners in place on an 8-bit-per-channel page. The order is fixed: find R, turn
// ranges into pixels, switch off corners on dark sides, detect the rest, check their shape for
// types 1 and 2, choose, then paint from the profiles that detection stored. Returns 1 when done,
// 2 when the page is unsuitable, -2 or -4 for arguments, -9 for memory, or the code of a step that
// failed.
int OVFillCorner(int nType, int nDoFillFixedShape, unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq,
                 int nWidth, int nHeight, double dRangeTopLeft, double dRangeTopRight, double dRangeBottomLeft,
                 double dRangeBottomRight, int nBytesPerLine, int nResolutionX, int nResolutionY,
                 const int64_t* plFillColor) {
  const char* const fn = "OVFillCorner";
  CDC_LOG_AS(kUnit, 3, fn, "In\n");
  auto out = [&](int r) {
    CDC_LOG_AS(kUnit, 3, fn, "MSGOut: %d\n", r);
    return r;
  };
  if (nType < 0 || nType > 2 || !pSrc || nWidth < 1 || nHeight < 1 || nBytesPerLine < 1 || !plFillColor) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return out(-2);
  }
  if (nDepth != 8 || nChannelSeq < 0 || nChannelSeq > 5 || (nChannels != 1 && nChannels != 3 && nChannels != 4)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return out(-4);
  }
  if (static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nWidth) * nChannels) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return out(-2);
  }

  /* Card size and working resolution. */
  const double W = nWidth, H = nHeight;
  int result = 1;
  int R = 0;
  bool aspectTest = true;
  if (nResolutionX >= 50 && nResolutionY >= 50) {
    const double wIn = W / nResolutionX, hIn = H / nResolutionY;
    // Sorting the sides makes the test independent of orientation. At 300 dpi, 1011 x 639 and 639
    // x 1011 pixels both give 3.37 x 2.13.
    const double lo = std::max(wIn, hIn), sh = std::min(wIn, hIn);
    if (std::fabs(lo - 3.37) < 0.48 && std::fabs(sh - 2.13) < 0.48) {
      aspectTest = false;
      if (nResolutionX == nResolutionY) {
        R = nResolutionX;
      } else {
        const double big = std::max(nResolutionX, nResolutionY), small = std::min(nResolutionX, nResolutionY);
        // Resolutions less than 10 percent apart are averaged: 300 and 320 give (300 + 320 + 1) /
        // 2 = 310. A card-size page with 300 and 600 is refused with -4 and does not fall back to
        // the aspect test.
        if (std::fabs(big / small - 1.0) < 0.1) {
          R = static_cast<int>((static_cast<int64_t>(nResolutionX) + nResolutionY + 1) / 2);
        } else {
          CDC_LOG_AS(kUnit, 1, fn, "Error!! Unsupport document. ResolutionX != ResolutionY.\n");
          return out(-4);
        }
      }
    } else {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! Unsupported document size.\n");
      // This is provisional, since the aspect test may still accept the page. Later steps
      // overwrite it, and it is returned as it stands only when all four ranges are 0.
      result = 2;
    }
  }
  if (aspectTest) {
    const double lo = std::max(W, H), sh = std::min(W, H);
    // The constant is 3.37 / 2.13, so side ratios from about 1.39 to 1.77 pass.
    const double a = 1.0 - (lo / sh) / 1.5821596244131457;
    if (std::fabs(a) < 0.12) {
      // 5.5 is 3.37 + 2.13, half the card's perimeter. A page of 1011 x 639 gives 1650 / 5.5 + 0.5
      // = 300.5, hence R = 300.
      R = TruncPos((W + H) / 5.5 + 0.5);
    } else {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! Unsupported document size.\n");
      return out(2);
    }
  }
  if (R < 50) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Unsupported document size.\n");
    return out(2);
  }
  // Corner ranges are capped at R further down, so a page of at least 1.6 R in both directions
  // keeps each range inside the page.
  if (W / R < 1.6 || H / R < 1.6) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Unsupport document.\n");
    return out(2);
  }

  /* Fill colour in pixel order. */
  uint8_t color[4] = {0, 0, 0, 0};
  int pos[4] = {0, 0, 0, 0};
  auto byteOf = [](int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); };
  if (nChannels == 1) {
    // A one-channel page gets the luminance of the fill colour. The weights add up to 1, so a fill
    // that is already gray, such as 200,200,200, comes out unchanged.
    const double g = 0.299 * static_cast<double>(plFillColor[0]) + 0.587 * static_cast<double>(plFillColor[1]) +
                     0.114 * static_cast<double>(plFillColor[2]) + 0.5;
    color[0] = static_cast<uint8_t>(std::clamp(TruncPos(g), 0, 255));
  } else {
    const int rc = cdcGetRGBChannelSequence(nChannels, nChannelSeq, pos);
    if (rc < 1) return out(rc);
    // The fourth channel is written first. If its position coincided with that of a colour
    // channel, the colour value would win.
    if (nChannels == 4) color[pos[3]] = byteOf(plFillColor[3]);
    color[pos[0]] = byteOf(plFillColor[0]);
    color[pos[1]] = byteOf(plFillColor[1]);
    color[pos[2]] = byteOf(plFillColor[2]);
  }

  /* Corner ranges in pixels. */
  const double ranges[4] = {dRangeTopLeft, dRangeTopRight, dRangeBottomLeft, dRangeBottomRight};
  int range[4], enabled[4] = {0, 0, 0, 0}, detected[4] = {0, 0, 0, 0}, checked[4] = {0, 0, 0, 0};
  // At R = 300 the ranges lie between 24 and 300 pixels.
  const int rMin = TruncPos(0.08 * R + 0.5), rMax = TruncPos(R + 0.5);
  for (int k = 0; k < 4; ++k) {
    const double v = ranges[k] * R + 0.5;
    // Less than half a pixel, a negative value or NaN switches the corner off. At R = 300, a range
    // of 0.1 gives 30 pixels, while 0.05 gives 15 and is raised to the minimum of 24.
    if (!(v >= 1.0)) {
      range[k] = 0;
      // A corner without a range counts as checked but is never detected, so it does not raise the
      // count in cdcChooseCornersToFill. Its flag still takes part in the diagonal comparison
      // there.
      checked[k] = 1;
      continue;
    }
    enabled[k] = 1;
    range[k] = std::clamp(TruncPos(v), rMin, rMax);
  }
  const int halo = std::max(8, TruncPos(0.4 * R + 0.5));
  const int maxRange = *std::max_element(range, range + 4);
  // One block holds five slices of equal size: four corner profiles and one filter shared by all
  // corners. At R = 300 the halo is 120, so a largest range of 300 makes slices of 540 entries and
  // a block of 10800 bytes.
  const int64_t slice = static_cast<int64_t>(maxRange) + 2 * static_cast<int64_t>(halo);
  const uint64_t bytes = static_cast<uint64_t>(slice) * 5 * sizeof(int32_t);
  OvBuffer<int32_t> block(static_cast<int32_t*>(cdcAllocInternal(nullptr, bytes)));
  if (!block) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    return out(-9);
  }
  std::memset(block.get(), 0, bytes);
  int* prof[4];
  // Each pointer is moved past its halo, so indexes from -halo up to maxRange + halo - 1 stay
  // inside the slice. The block was zeroed, so guard entries read as 0 until a step writes them.
  for (int k = 0; k < 4; ++k) prof[k] = block.get() + k * slice + halo;
  int* filter = block.get() + 4 * slice + halo;

  const int64_t bpp = nChannels, bpl = nBytesPerLine;
  uint8_t* const first = pSrc;
  uint8_t* const lastLine = pSrc + (static_cast<int64_t>(nHeight) - 1) * bpl;
  uint8_t* const lastOfFirst = pSrc + (static_cast<int64_t>(nWidth) - 1) * bpp;

  /* Side test: top, bottom, left, right. */
  struct Side {
    // a and b are the corners at the two ends of the side. along steps to the next pixel of the
    // edge and inward steps into the page, negative for the bottom and right sides. extent is the
    // page size along inward, length the size along the edge.
    int a, b;
    uint8_t* px;
    int64_t along, inward;
    int extent, length;
  };
  const Side sides[4] = {{0, 1, first, bpp, bpl, nHeight, nWidth},
                         {2, 3, lastLine, bpp, -bpl, nHeight, nWidth},
                         {0, 2, first, bpl, bpp, nWidth, nHeight},
                         {1, 3, lastOfFirst, bpl, -bpp, nWidth, nHeight}};
  for (const Side& s : sides) {
    // The band is as deep as the larger range of the side's two corners. A side is tested as long
    // as one of its corners is still enabled.
    const int depth = std::max(range[s.a], range[s.b]);
    if (depth >= s.extent || (!enabled[s.a] && !enabled[s.b])) continue;
    // The enabled flags go in by address so that the check can switch off both corners of a side.
    // Each corner belongs to two sides, so one cleared by the top or bottom test stays off when
    // left and right are tested. The last two arguments are limits in pixels: a depth of 100 and a
    // length of 1000 give 90 and 850.
    const int rc = cdcCheckBorderColor(&enabled[s.a], &enabled[s.b], s.px, nChannels, pos, depth, s.length, s.inward,
                                       0.8, s.along, R, R, TruncPos(0.9 * depth + 0.5),
                                       TruncPos(0.85 * s.length + 0.5));
    if (rc < 0) return out(rc);
    result = rc;
  }
  // Reached with all ranges 0 or with the side tests having cleared what was left. The page has
  // not been changed, and the code of the last step is returned.
  if (!enabled[0] && !enabled[1] && !enabled[2] && !enabled[3]) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! Detect corner range is set to 0.\n");
    return out(result);
  }

  /* Detection. */
  struct Corner {
    // The signed steps lead from the corner into the page. Detection and filling can thus treat
    // each corner as if it were the top left one.
    uint8_t* px;
    int64_t along, inward;
  };
  const Corner corners[4] = {{first, bpp, bpl},
                             {lastOfFirst, -bpp, bpl},
                             {lastLine, bpp, -bpl},
                             {lastLine + (static_cast<int64_t>(nWidth) - 1) * bpp, -bpp, -bpl}};
  for (int k = 0; k < 4; ++k) {
    if (!enabled[k]) continue;
    // Fills prof[k], which the shape check and the painting read later. The profile must not be
    // reused for another corner in between.
    const int rc = cdcDetectCornerOfImage(&detected[k], nType, prof[k], corners[k].px, nChannels, pos, nWidth,
                                          nHeight, corners[k].along, corners[k].inward, R, R, range[k], halo,
                                          range[k], halo);
    if (rc < 0) return out(rc);
    result = rc;
  }

  /* Choice. */
  if (nType == 1 || nType == 2) {
    // At R = 300, f is 12, g is 3 and m is 18 pixels. m is limited to the halo, the guard space
    // available beside each profile.
    const int f = TruncPos(0.04 * R + 0.5), g = TruncPos(0.01 * R + 0.5);
    const int m = std::min(halo, TruncPos(0.06 * R + 0.5));
    for (int k = 0; k < 4; ++k) {
      if (!detected[k]) continue;
      // The filter depends on this corner's profile and range and shares one slice with the other
      // corners, so it has to be rebuilt right before each check.
      int rc = cdcCreateCornerFilter(nType, filter, prof[k], range[k], halo, range[k], f, f);
      if (rc < 0) return out(rc);
      rc = cdcCheckCorner(&checked[k], nType, prof[k], range[k], range[k], filter, g, g, 1.0, m, m, std::max(g, 0),
                          std::max(g, 0), 70, 80);
      if (rc < 0) return out(rc);
      result = rc;
    }
  }
  int toFill[4];
  cdcChooseCornersToFill(nType, detected, checked, toFill);

  /* Filling. */
  const int s = std::min(halo, TruncPos(0.005 * R + 0.5));
  for (int k = 0; k < 4; ++k) {
    if (!toFill[k]) continue;
    if (nDoFillFixedShape) {
      // The request is logged and the corner left unpainted. It does not count as an error, so
      // result keeps the code of the step before.
      CDC_LOG_AS(kUnit, 1, fn, "Warning!!Not support mode. lDoFillFixedShape=%d\n", nDoFillFixedShape);
      continue;
    }
    result = cdcFillCornerOfImage(prof[k], corners[k].px, nChannels, nWidth, nHeight, corners[k].along,
                                  corners[k].inward, range[k], color, s);
    // Corners painted before a failure stay painted. Only the entry point can discard the page, by
    // freeing a buffer it allocated.
    if (result < 1) break;
  }
  return out(result);
}

// Fills the corners of a copy of the page in *pDst, or of the page itself when *pDst is pSrc.
// plStatus is mandatory: without it the call returns -4003 before anything is prepared.
long cdcFillCorner(long lType, long lFillFixedShape, unsigned char* pSrc, unsigned char** pDst,
                   long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                   long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                   long lResolutionY, double dEdgeFill_Top, double dEdgeFill_Bottom, double dEdgeFill_Left,
                   double dEdgeFill_Right, unsigned char byFillR, unsigned char byFillG, unsigned char byFillB,
                   long* plStatus) {
  const char* const fn = "cdcFillCorner";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  CDC_LOG_AS(kUnit, 2, fn, "In: lType=%ld\n", lType);
  CDC_LOG_AS(kUnit, 2, fn, "In: lFillFixedShape=%ld\n", lFillFixedShape);
  CDC_LOG_AS(kUnit, 2, fn, "In: pSrc=%p\n", static_cast<void*>(pSrc));
  CDC_LOG_AS(kUnit, 2, fn, "In: pDst=%p\n", static_cast<void*>(pDst));
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBitsPerPixel=%ld\n", lSrcBitsPerPixel);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcChannelSeq=%ld\n", lSrcChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lDstChannelSeq=%ld\n", lDstChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lWidth=%ld\n", lWidth);
  CDC_LOG_AS(kUnit, 2, fn, "In: lHeight=%ld\n", lHeight);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBytesPerLine=%ld\n", lSrcBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lDoSetDstBytesPerLine=%ld\n", lDoSetDstBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSetDstBytesPerLine=%ld\n", lSetDstBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lResolutionX=%ld\n", lResolutionX);
  CDC_LOG_AS(kUnit, 2, fn, "In: lResolutionY=%ld\n", lResolutionY);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Top=%f\n", dEdgeFill_Top);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Bottom=%f\n", dEdgeFill_Bottom);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Left=%f\n", dEdgeFill_Left);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Right=%f\n", dEdgeFill_Right);
  CDC_LOG_AS(kUnit, 2, fn, "In: byFillR=%d\n", byFillR);
  CDC_LOG_AS(kUnit, 2, fn, "In: byFillG=%d\n", byFillG);
  CDC_LOG_AS(kUnit, 2, fn, "In: byFillB=%d\n", byFillB);
  if (!plStatus) return -4003;

  auto positive = [](double v) { return v > 0 ? v : 0.0; };
  // A corner takes the larger edge fill of the two sides that meet there. With 0.1 at the top and
  // 0.3 on the left, the top left range is 0.3. Negative values and NaN count as 0.
  const double rTL = positive(std::max(dEdgeFill_Top, dEdgeFill_Left));
  const double rTR = positive(std::max(dEdgeFill_Top, dEdgeFill_Right));
  const double rBL = positive(std::max(dEdgeFill_Bottom, dEdgeFill_Left));
  const double rBR = positive(std::max(dEdgeFill_Bottom, dEdgeFill_Right));

  long msg = 0, status = 0;
  DstPlan plan;
  // The loop body runs once. It exists so that every failure can break to the shared cleanup and
  // logging below.
  do {
    if (!pSrc || !pDst) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    if (!PrepareDestination(fn, CDCSrcLines{nullptr, pSrc, lSrcBytesPerLine}, pSrc, pDst, lSrcBitsPerPixel,
                            lSrcChannelSeq, lDstChannelSeq, lWidth, lHeight, lSrcBytesPerLine, lDoSetDstBytesPerLine,
                            lSetDstBytesPerLine, false, &plan, &msg, &status))
      break;
    int64_t fill[4] = {byFillR, byFillG, byFillB, 0};
    // The gray value is set by the source depth, so an 8-bit page is filled with gray even when
    // its destination has several channels.
    if (lSrcBitsPerPixel == 8) {
      const int gray = std::clamp(TruncPos(0.299 * byFillR + 0.587 * byFillG + 0.114 * byFillB + 0.5), 0, 255);
      fill[0] = fill[1] = fill[2] = gray;
    }
    // This is not an error: the message stays 0 and the caller receives the copied page without
    // filled corners.
    if (rTL <= 0 && rTR <= 0 && rBL <= 0 && rBR <= 0) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! Detect corner range is set to 0. \n");
      break;
    }
    const int rc = OVFillCorner(SatInt(lType), lFillFixedShape ? 1 : 0, *pDst, 8, plan.dstBpp,
                                static_cast<int>(lDstChannelSeq), static_cast<int>(lWidth),
                                static_cast<int>(lHeight), rTL, rTR, rBL, rBR, static_cast<int>(plan.dstStride),
                                SatInt(lResolutionX), SatInt(lResolutionY), fill);
    cdcMapPageResult(rc, &msg, &status);
  } while (false);
  // plan.allocated is tested before *pDst because pDst itself may be null here. It can only be set
  // once pDst has been found valid.
  if (msg != 0 && plan.allocated && *pDst) {
    CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-*pDst=%p\n", static_cast<void*>(*pDst));
    FreeMemoryBlock(*pDst);
    *pDst = nullptr;
  }
  if (pDst) CDC_LOG_AS(kUnit, 2, fn, "Out: *pDst=%p\n", static_cast<void*>(*pDst));
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "Out: *plStatus=%ld\n", status);
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}

// Expects ppSrc to hold nHeight line pointers. pDst may be the same memory as the source lines,
// and each line is then repaired in place. The count is zeroed first, so every error return leaves
// it at 0.
int OVFillBadPixel_2D(int nAdaptiveMode, unsigned char byBadPixelsThreshold, unsigned char** ppSrc,
                      unsigned char* pDst, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                      int nSrcBytesPerLine, int nDstBytesPerLine, int nResolutionX, int nResolutionY,
                      int* pnBadPixelsCount) {
  const char* const fn = "OVFillBadPixel_2D";
  CDC_LOG_AS(kUnit, 3, fn, "In\n");
  if (pnBadPixelsCount) *pnBadPixelsCount = 0;
  auto out = [&](int r) {
    CDC_LOG_AS(kUnit, 3, fn, "MSGOut: %d\n", r);
    return r;
  };
  if (!ppSrc || !pDst || nWidth < 1 || nHeight < 1 || nSrcBytesPerLine < 1 || nDstBytesPerLine < 1) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return out(-2);
  }
  if (nDepth != 8 || nChannelSeq < 0 || nChannelSeq > 5 || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
      nResolutionX < 50 || nResolutionY < 50) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return out(-4);
  }
  const int64_t rowBytes = static_cast<int64_t>(nWidth) * nChannels;
  if (nSrcBytesPerLine < rowBytes || nDstBytesPerLine < rowBytes || nWidth > 0xFFFF) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return out(-2);
  }
  for (int i = 0; i < nHeight; ++i)
    if (!ppSrc[i]) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      return out(-2);
    }

  // The guard columns on both sides give the detector room beyond the page. At a width of 2551 and
  // 300 dpi, n is 3151, the mask is padded to 3152 bytes, and the map behind it starts at an even
  // offset.
  const int64_t halo = std::max(8, nResolutionX);
  const int64_t n = nWidth + 2 * halo;
  const int64_t maskBytes = n + (n & 1); /* keeps the 16-bit map aligned */
  const uint64_t bytes = static_cast<uint64_t>(maskBytes + 2 * n);
  OvBuffer<uint8_t> block(static_cast<uint8_t*>(cdcAllocInternal(nullptr, bytes)));
  if (!block) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    return out(-9);
  }
  uint8_t* mask = block.get();
  uint16_t* map = reinterpret_cast<uint16_t*>(block.get() + maskBytes);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t x = i - halo;
    // A mask byte of 0xFF means keep the column, 0 means replace it. The map starts with each
    // column pointing at itself and the guards at the nearest page column. A detector that marks
    // nothing therefore leaves the page as it is.
    mask[i] = (x >= 0 && x < nWidth) ? 0xFF : 0;
    map[i] = static_cast<uint16_t>(x < 0 ? 0 : (x >= nWidth ? nWidth - 1 : x));
  }
  uint8_t* colMask = mask + halo;
  uint16_t* colMap = map + halo;

  int count = 0;
  CDC_LOG_AS(kUnit, 5, fn, "cdcGetBadPixels_8u\n");
  // Runs before any pixel is copied or replaced, so it judges the unrepaired lines. The map is
  // passed as signed 16-bit, but its bits are read back unsigned: column 39999 stored as -25537 is
  // 39999 again.
  cdcGetBadPixels_8u(nAdaptiveMode ? 1 : 0, byBadPixelsThreshold, &count, 1, 1, 0, ppSrc, colMask,
                     reinterpret_cast<int16_t*>(colMap), 8, nChannels, nChannelSeq, nWidth, 0, 0, nHeight,
                     nSrcBytesPerLine, nResolutionX, nResolutionY, 12, nResolutionX);

  // cdcFillBadPixel_2D passes lines that already lie in pDst, so this copy runs only for callers
  // with a separate source.
  if (pDst != ppSrc[0]) {
    const int64_t len = std::min<int64_t>({rowBytes, nSrcBytesPerLine, nDstBytesPerLine});
    for (int i = 0; i < nHeight; ++i) {
      uint8_t* d = pDst + static_cast<int64_t>(i) * nDstBytesPerLine;
      if (d != ppSrc[i]) std::memmove(d, ppSrc[i], static_cast<size_t>(len));
    }
  }

  CDC_LOG_AS(kUnit, 5, fn, "Fill bad pixels\n");
  const int ch = nChannels, W = nWidth, Hh = nHeight;
  const int64_t dstBpl = nDstBytesPerLine;
#pragma omp parallel for schedule(static)
  // Each pass writes one destination line and only reads the shared mask and map, so the lines can
  // be handled in parallel.
  for (int i = 0; i < Hh; ++i) {
    const uint8_t* s = ppSrc[i];
    uint8_t* d = pDst + static_cast<int64_t>(i) * dstBpl;
    for (int x = 0; x < W; ++x) {
      if (colMask[x] != 0) continue;
      // The limit keeps the read inside the line whatever the map holds. With three channels, a
      // marked column 500 mapped to 498 copies bytes 1494-1496 to 1500-1502. In place, a source
      // column further left that was itself marked has already been replaced by then.
      const int from = std::min<int>(colMap[x], W - 1);
      std::memcpy(d + static_cast<int64_t>(x) * ch, s + static_cast<int64_t>(from) * ch, static_cast<size_t>(ch));
    }
  }
  if (pnBadPixelsCount) {
    *pnBadPixelsCount = count;
    CDC_LOG_AS(kUnit, 5, fn, "Out: plBadPixelsCount[0]=%d\n", count);
  }
  // The result is 1 even when no column was marked. Callers learn that from the count.
  return out(1);
}

// Takes a contiguous page and gives the 2D engine a table of its lines. Only what the table needs
// is checked here; the engine checks the rest, including pDst.
int OVFillBadPixel(int nAdaptiveMode, unsigned char byBadPixelsThreshold, unsigned char* pSrc, unsigned char* pDst,
                   int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight, int nSrcBytesPerLine,
                   int nDstBytesPerLine, int nResolutionX, int nResolutionY, int* pnBadPixelsCount) {
  const char* const fn = "OVFillBadPixel";
  if (pnBadPixelsCount) *pnBadPixelsCount = 0;
  if (nHeight < 1 || nSrcBytesPerLine < 1 || !pSrc) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return -2;
  }
  OvBuffer<unsigned char*> lines = LinePointers(pSrc, nSrcBytesPerLine, nHeight);
  if (!lines) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n",
               static_cast<unsigned>(static_cast<uint64_t>(nHeight) * sizeof(unsigned char*)));
    return -9;
  }
  return OVFillBadPixel_2D(nAdaptiveMode, byBadPixelsThreshold, lines.get(), pDst, nDepth, nChannels, nChannelSeq,
                           nWidth, nHeight, nSrcBytesPerLine, nDstBytesPerLine, nResolutionX, nResolutionY,
                           pnBadPixelsCount);
}

// Works on the copy in *pDst, as cdcFillCorner does, but takes the source as a table of lines.
// plStatus is mandatory, while plBadPixelsCount may be null.
long cdcFillBadPixel_2D(long lAdaptiveMode, long lBadPixelsThreshold, unsigned char** pSrc2D, unsigned char** pDst,
                        long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                        long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                        long lResolutionX, long lResolutionY, long* plBadPixelsCount, long* plStatus) {
  const char* const fn = "cdcFillBadPixel_2D";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  CDC_LOG_AS(kUnit, 2, fn, "In: lAdaptiveMode=%ld\n", lAdaptiveMode);
  CDC_LOG_AS(kUnit, 2, fn, "In: pSrc2D=%p\n", static_cast<void*>(pSrc2D));
  CDC_LOG_AS(kUnit, 2, fn, "In: pDst=%p\n", static_cast<void*>(pDst));
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBitsPerPixel=%ld\n", lSrcBitsPerPixel);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcChannelSeq=%ld\n", lSrcChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lDstChannelSeq=%ld\n", lDstChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lWidth=%ld\n", lWidth);
  CDC_LOG_AS(kUnit, 2, fn, "In: lHeight=%ld\n", lHeight);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBytesPerLine=%ld\n", lSrcBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lDoSetDstBytesPerLine=%ld\n", lDoSetDstBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSetDstBytesPerLine=%ld\n", lSetDstBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lResolutionX=%ld\n", lResolutionX);
  CDC_LOG_AS(kUnit, 2, fn, "In: lResolutionY=%ld\n", lResolutionY);
  CDC_LOG_AS(kUnit, 2, fn, "In: plBadPixelsCount=%p\n", static_cast<void*>(plBadPixelsCount));
  if (!plStatus) return -4003;

  long msg = 0, status = 0;
  int count = 0;
  DstPlan plan;
  do {
    if (!pSrc2D || !pDst) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    // PrepareDestination repeats this test. Having it here as well makes a wrong depth report
    // -4002 before the line pointers are looked at.
    if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1006;
      break;
    }
    bool nullLine = false;
    // Heights out of range skip the scan, so the table is not read past a believable size.
    // PrepareDestination then refuses them as a geometry error.
    for (long i = 0; i < lHeight && lHeight <= 0x7FFFFFF && !nullLine; ++i) nullLine = pSrc2D[i] == nullptr;
    if (nullLine) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    // The first line is looked up only when the height is at least 1, since an empty table has no
    // entry 0.
    if (!PrepareDestination(fn, CDCSrcLines{pSrc2D, nullptr, 0}, lHeight >= 1 ? pSrc2D[0] : nullptr, pDst, lSrcBitsPerPixel, lSrcChannelSeq,
                            lDstChannelSeq, lWidth, lHeight, lSrcBytesPerLine, lDoSetDstBytesPerLine,
                            lSetDstBytesPerLine, true, &plan, &msg, &status))
      break;
    // The table covers the destination, not the source. The engine reads and repairs the converted
    // copy, so source and destination strides are the same in the call below.
    OvBuffer<unsigned char*> lines = LinePointers(*pDst, plan.dstStride, lHeight);
    if (!lines) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n",
                 static_cast<unsigned>(lHeight * sizeof(unsigned char*)));
      msg = -4001;
      status = -1012;
      break;
    }
    // Only the low byte of the threshold is passed on, so callers have to keep it within 0-255.
    const int rc = OVFillBadPixel_2D(lAdaptiveMode ? 1 : 0, static_cast<unsigned char>(lBadPixelsThreshold & 0xFF),
                                     lines.get(), *pDst, 8, plan.dstBpp, static_cast<int>(lDstChannelSeq),
                                     static_cast<int>(lWidth), static_cast<int>(lHeight),
                                     static_cast<int>(plan.dstStride), static_cast<int>(plan.dstStride),
                                     SatInt(lResolutionX), SatInt(lResolutionY), &count);
    cdcMapPageResult(rc, &msg, &status);
  } while (false);
  if (msg != 0) {
    // A count found before a failure would describe a page the caller does not get.
    count = 0;
    if (plan.allocated && *pDst) {
      CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-*pDst=%p\n", static_cast<void*>(*pDst));
      FreeMemoryBlock(*pDst);
      *pDst = nullptr;
    }
  }
  if (plBadPixelsCount) {
    *plBadPixelsCount = count;
    CDC_LOG_AS(kUnit, 2, fn, "Out: plBadPixelsCount[0]=%d\n", count);
  }
  if (pDst) CDC_LOG_AS(kUnit, 2, fn, "Out: *pDst=%p\n", static_cast<void*>(*pDst));
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "Out: *plStatus=%ld\n", status);
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}

// Contiguous form of cdcFillBadPixel_2D. Unlike that function it accepts a null plStatus, because
// it passes a local status down and hands it on only when asked.
long cdcFillBadPixel(long lAdaptiveMode, long lBadPixelsThreshold, unsigned char* pSrc, unsigned char** pDst,
                     long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                     long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                     long lResolutionY, long* plBadPixelsCount, long* plStatus) {
  const char* const fn = "cdcFillBadPixel";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  // These limits match those of PrepareDestination, but they must hold before the line table is
  // built. A height of 0 therefore reports status -1013 here, where the 2D form gives -1007.
  if (lHeight < 1 || lSrcBytesPerLine < 1 || !pSrc || lHeight > 0x7FFFFFF || lSrcBytesPerLine > 0x7FFFFFFF) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    if (plBadPixelsCount) *plBadPixelsCount = 0;
    if (plStatus) *plStatus = -1013;
    return -4003;
  }
  OvBuffer<unsigned char*> lines = LinePointers(pSrc, lSrcBytesPerLine, lHeight);
  if (!lines) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n",
               static_cast<unsigned>(lHeight * sizeof(unsigned char*)));
    if (plBadPixelsCount) *plBadPixelsCount = 0;
    if (plStatus) *plStatus = -1012;
    return -4001;
  }
  long status = 0;
  const long msg = cdcFillBadPixel_2D(lAdaptiveMode, lBadPixelsThreshold, lines.get(), pDst, lSrcBitsPerPixel,
                                      lSrcChannelSeq, lDstChannelSeq, lWidth, lHeight, lSrcBytesPerLine,
                                      lDoSetDstBytesPerLine, lSetDstBytesPerLine, lResolutionX, lResolutionY,
                                      plBadPixelsCount, &status);
  if (plStatus) {
    *plStatus = status;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plStatus=%ld\n", status);
  }
  return msg;
}
