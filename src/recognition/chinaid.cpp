/*
 * chinaid.cpp - is a scan a Chinese resident identity card
 *
 *   The detector     DetectChinaIDCardMain, ChinaIDProxySize
 *   Gray             VNColor2Gray
 *
 * The page is reduced to a proxy of about 500 pixels on its longer side,
 * thresholded per quadrant into a mask of dark print, cleaned of isolated
 * points and thickened by four 3x3 passes. Fixed rectangles laid out like
 * the printed fields of either side of the card are then measured: fields
 * that carry print must be well covered, areas that stay empty nearly
 * empty. Each side is tried upright and turned by 180 degrees (the regions
 * mirrored through the proxy's centre).
 *
 * The regions address a proxy of at least 479 x 295 pixels: a smaller one
 * (a small image is not reduced) cannot show a card and answers 0.
 */
#include "recognition/chinaid.h"

#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "toolkit/histogram.h"
#include "toolkit/scaling.h"

namespace {

// Corners are inclusive proxy pixels. The limit is compared strictly, so a coverage exactly equal
// to it fails whichever way the region is tested.
struct IdRegion {
  int x0, y0, x1, y1;
  bool above;  /* coverage must be above the limit, else below */
  double limit;
};

// The first seven regions must hold print and the last two must stay nearly empty. The count 9 is
// repeated as a literal in the detector, both for its coverage array and for its calls, so a
// change here has to be made there too.
const IdRegion kFront[9] = {
    {40, 42, 165, 66, true, 0.5},    {40, 79, 222, 105, true, 0.4},  {40, 118, 264, 143, true, 0.5},
    {40, 159, 306, 186, true, 0.5},  {40, 259, 156, 283, true, 0.7}, {177, 261, 446, 285, true, 0.7},
    {320, 44, 472, 238, true, 0.3},  {246, 18, 319, 103, false, 0.3}, {47, 223, 283, 244, false, 0.3}};

// Eleven printed regions, then three that must stay nearly empty. The detector repeats the count
// 14 as a literal.
const IdRegion kRear[14] = {
    {39, 39, 103, 106, true, 0.8},    {162, 28, 431, 61, true, 0.7},   {151, 87, 188, 127, true, 0.8},
    {216, 87, 250, 127, true, 0.8},   {282, 87, 313, 127, true, 0.7},  {348, 87, 377, 127, true, 0.8},
    {413, 87, 447, 127, true, 0.8},   {123, 231, 189, 247, true, 0.7}, {210, 231, 328, 248, true, 0.8},
    {123, 272, 191, 290, true, 0.7},  {210, 272, 408, 290, true, 0.8}, {24, 152, 106, 294, false, 0.3},
    {129, 153, 285, 203, false, 0.4}, {423, 147, 478, 292, false, 0.3}};

// One more than the largest corner in the tables, x 478 and y 294 in kRear. The measuring loops do
// not clip, so a region reaching further needs these raised with it. At width 479 the mirrored x
// of 478 is exactly 0.
const int kMinProxyWidth = 479, kMinProxyHeight = 295;

/* Share of 255 pixels inside the inclusive rectangle. */
double Coverage(const uint8_t* mask, int width, int x0, int y0, int x1, int y1) {
  // The +1 counts both edges: the first front region, 40..165 by 42..66, is 126 x 25 = 3150
  // pixels.
  const int64_t area = static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1);
  int64_t count = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) count += mask[static_cast<int64_t>(y) * width + x] == 255;
  return static_cast<double>(count) / static_cast<double>(area);
}

/* Coverages of a side's regions, upright or mirrored through the centre;
 * true when every region passes. */
bool SidePasses(const uint8_t* mask, int width, int height, const IdRegion* regions, int n, bool turned,
                double* coverage) {
  // There is no early exit on a failed region, because the debug trace prints the coverage of each
  // one.
  bool all = true;
  for (int i = 0; i < n; ++i) {
    IdRegion r = regions[i];
    // Mirroring reverses the order of the corners, so the old x1 gives the new x0 and the
    // rectangle stays ordered. In a 500 x 315 proxy, 40..165 by 42..66 becomes 334..459 by
    // 248..272.
    if (turned) r = {width - 1 - r.x1, height - 1 - r.y1, width - 1 - r.x0, height - 1 - r.y0, r.above, r.limit};
    coverage[i] = Coverage(mask, width, r.x0, r.y0, r.x1, r.y1);
    const bool pass = r.above ? coverage[i] > r.limit : coverage[i] < r.limit;
    all = all && pass;
  }
  return all;
}

/* Threshold of one quadrant from its histogram (see the unit's notes). */
int QuadrantThreshold(const int64_t* hist, int mean) {
  // Levels outside 0..255 count as empty, since a mean below 30 makes t0 negative. Such a
  // threshold marks no pixel at all.
  auto at = [hist](int i) -> int64_t { return i >= 0 && i <= 255 ? hist[i] : 0; };
  const int t0 = mean - 30;
  int threshold = t0, k = t0;
  // When more than 80 pixels sit at 30 levels below the mean, that level is still well populated,
  // so the threshold walks darker to the first level with at most 79. If none is found down to
  // level 1, t0 stands. These are absolute pixel counts, not shares of the quadrant.
  if (at(t0) > 80) {
    for (int i = t0 - 1; i >= 1; --i)
      if (at(i) <= 79) {
        threshold = i;
        k = i;
        break;
      }
  }
  // For a dark result the walk is redone with a more tolerant count, which can only leave the
  // threshold equal or higher. With mean 110, t0 is 80; if level 80 holds 100 pixels and the first
  // walk stopped at 70, the threshold returns to 80. If level 80 holds 300, it becomes the nearest
  // darker level with at most 119.
  if (k <= 89 && t0 > 0) {
    if (at(t0) < 120) {
      threshold = t0;
    } else {
      for (int i = t0 - 1; i >= 1; --i)
        if (at(i) <= 119) {
          threshold = i;
          break;
        }
    }
  }
  return threshold;
}

// Each quadrant gets its own threshold, so uneven lighting across the scan affects the print mask
// less than one global value would.
void PrintMask(const uint8_t* gray, uint8_t* mask, int width, int height) {
  const int hx = width / 2, hy = height / 2;
  // The middle column and row belong to the left and upper quadrants: width 500 splits into 0..250
  // and 251..499. The four parts cover every pixel once.
  const int xs[2][2] = {{0, hx}, {hx + 1, width - 1}};
  const int ys[2][2] = {{0, hy}, {hy + 1, height - 1}};
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      const int x0 = xs[qx][0], x1 = xs[qx][1], y0 = ys[qy][0], y1 = ys[qy][1];
      // A one-pixel side leaves an empty quadrant, which would make the mean divide by zero.
      if (x1 < x0 || y1 < y0) continue;
      int64_t hist[256] = {0};
      int64_t sum = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const uint8_t v = gray[static_cast<int64_t>(y) * width + x];
          ++hist[v];
          sum += v;
        }
      const int64_t count = static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1);
      const int threshold = QuadrantThreshold(hist, static_cast<int>(sum / count));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const int64_t i = static_cast<int64_t>(y) * width + x;
          mask[i] = gray[i] < threshold ? 255 : 0;
        }
    }
}

// Only the four direct neighbours count, so a point touching others diagonally is still removed.
// Working in place is order-independent: a cleared point had no set neighbour whose own test could
// change. The outermost rows and columns are left alone because their neighbours lie outside the
// mask.
void RemoveIsolatedPoints(uint8_t* mask, int width, int height) {
  for (int y = 1; y <= height - 2; ++y)
    for (int x = 1; x <= width - 2; ++x) {
      uint8_t* p = mask + static_cast<int64_t>(y) * width + x;
      if (*p == 255 && p[-1] == 0 && p[1] == 0 && p[-width] == 0 && p[width] == 0) *p = 0;
    }
}

// Paints the upright regions in distinct grays for a debug image. The callers' values stay within
// a byte: 50 + 25 * 8 = 250 for the front and 32 + 16 * 13 = 240 for the rear.
void DumpRegionMap(uint8_t* map, int width, int height, const IdRegion* regions, int n, int first, int step,
                   uint16_t xres, const char* name) {
  memset(map, 0, static_cast<size_t>(width) * height);
  for (int i = 0; i < n; ++i) {
    const IdRegion& r = regions[i];
    for (int y = r.y0; y <= r.y1; ++y) memset(map + static_cast<int64_t>(y) * width + r.x0, first + step * i, r.x1 - r.x0 + 1);
  }
  DebugSaveImage(1, map, width, height, width, OV_MODE_GRAY, xres, xres, name);
}

void TraceSide(const char* fmt, const double* coverage, int n) {
  for (int i = 0; i < n; ++i) DebugLogPrintf(1, "", "", fmt, i + 1, coverage[i]);
}

// Both strings are passed as the format itself, so they must not contain a percent sign.
const char kSeparator[] = "Str\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\n";
const char kEnd[] = "\\\\End\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\n";

}  // namespace

// Both sides are divided by the same factor, which keeps the aspect ratio: 1000 x 630 gives p = 2
// and a 500 x 315 proxy. Either output pointer may be null.
void ChinaIDProxySize(int pixel, int line, int* pWidth, int* pHeight) {
  const int longer = pixel > line ? pixel : line;
  double p = 1.0;
  if (longer > 500) p = longer / 500.0;
  if (p > 20) p = 10;
  if (pWidth) *pWidth = static_cast<int>(pixel / p);
  if (pHeight) *pHeight = static_cast<int>(line / p);
}

// Weights and filter go by byte position in the pixel. Every path returns 0, even with a null
// source or destination, so the result does not tell whether pDst was written. Any depth other
// than 8 is read as three packed bytes per pixel.
int VNColor2Gray(uint8_t* pDst, const uint8_t* pSrc, int wR, int wG, int wB, int bitsPerPixel, int filter,
                 int pixels, int lines) {
  OV_LOG(1, "In: filter=%d, lines=%d, pixels=%d\n", filter, lines, pixels);
  if (pSrc == nullptr || pixels <= 0 || lines <= 0) {
    OV_LOG(1, "Out: Success\n");
    return 0;
  }
  const int64_t n = static_cast<int64_t>(pixels) * lines;
  if (bitsPerPixel == 8) {
    if (pDst) memcpy(pDst, pSrc, static_cast<size_t>(n));
    OV_LOG(1, "Out: Success - 8 bit input so bypass\n");
    return 0;
  }
  if (pDst == nullptr) {
    OV_LOG(1, "Out: Success\n");
    return 0;
  }
  const int wsum = wR + wG + wB;
  // A nonzero filter overrides the weights: 2 takes the second byte, 3 the third, any other value
  // the first. The special weight sets give the same value as the general formula; bytes 100, 150,
  // 200 with weights 3, 6, 1 give 1400 / 10 = 140.
  for (int64_t i = 0; i < n; ++i) {
    const int b0 = pSrc[3 * i], b1 = pSrc[3 * i + 1], b2 = pSrc[3 * i + 2];
    int v;
    if (filter != 0)
      v = filter == 2 ? b1 : filter == 3 ? b2 : b0;
    else if (wR == 3 && wG == 6 && wB == 1)
      v = (3 * b0 + 6 * b1 + b2) / 10;
    else if (wR == 1 && wG == 0 && wB == 0)
      v = b0;
    else if (wR == 0 && wG == 1 && wB == 0)
      v = b1;
    else if (wR == 0 && wG == 0 && wB == 1)
      v = b2;
    else
      v = wsum == 0 ? 0 : (wR * b0 + wG * b1 + wB * b2) / wsum;
    pDst[i] = static_cast<uint8_t>(v);
  }
  OV_LOG(1, "Out: Success\n");
  return 0;
}

int DetectChinaIDCardMain(const char* pSrc, int pixel, int line, uint16_t xres, long* pStatus, NIDATA* pNi) {
  (void)pStatus;
  if (pSrc == nullptr || pNi == nullptr || pixel < 0 || line < 0) return ERR_BADVALUE;
  const int mode = pNi->InImage.ScanMode;
  if (mode != OV_MODE_GRAY && mode != OV_MODE_COLOR) return ERR_NOTSUPPORT;
  const int bytesPerLine = mode == OV_MODE_COLOR ? 3 * pixel : pixel;
  if (mode == OV_MODE_COLOR && pixel > INT32_MAX / 3) return ERR_BADVALUE;
  DebugSaveImage(1, pSrc, pixel, line, bytesPerLine, mode, xres, xres, "DetectChinaIDCardMain_in.tif");

  int width = 0, height = 0;
  ChinaIDProxySize(pixel, line, &width, &height);
  // This check is what keeps the unclipped region reads inside the mask. It also turns away
  // portrait scans: 630 x 1000 becomes 315 x 500, too narrow.
  if (width < kMinProxyWidth || height < kMinProxyHeight) {
    DebugLogPrintf(1, "", "", "It's not China ID Card!\n");
    return 0;
  }
  const uint64_t area = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  OvBuffer<uint8_t> gray = OvAlloc<uint8_t>(area);
  OvBuffer<uint8_t> mask = gray ? OvAlloc<uint8_t>(area) : OvBuffer<uint8_t>();
  if (!gray || !mask) {
    DebugLogPrintf(1, "", "", "\n<=Out %s <DetectChinaIDCard>(Low memory!-Allocate(ucp50dpiGrayImg) fail!)\n[%s:%d]  \n",
                   __func__, __FILE_NAME__, __LINE__);
    return ERR_LOWMEMORY;
  }
  const unsigned char* src = reinterpret_cast<const unsigned char*>(pSrc);
  // Colour is reduced first and grayed afterwards, so the conversion runs only over the proxy's
  // pixels.
  if (mode == OV_MODE_COLOR) {
    OvBuffer<uint8_t> colour = OvAlloc<uint8_t>(area * 3);
    if (!colour) {
      DebugLogPrintf(1, "", "",
                     "\n<=Out %s <DetectChinaIDCard>(Low memory!-Allocate(ucp50dpiColorImg) fail!)\n[%s:%d]  \n",
                     __func__, __FILE_NAME__, __LINE__);
      return ERR_LOWMEMORY;
    }
    char* dst = reinterpret_cast<char*>(colour.get());
    const int r = OVScaling(src, pixel, line, bytesPerLine, OV_MODE_COLOR, &dst, width, height, 3 * width,
                            OV_MODE_COLOR, 24, 3);
    if (r != 0) {
      OV_LOG(1, "out(OVScaling fail! Error:%d): \n", r);
      return r == SS_LOWMEMORY ? ERR_LOWMEMORY : ERR_BADVALUE;
    }
    DebugSaveImage(1, colour.get(), width, height, 3 * width, OV_MODE_COLOR, xres, xres,
                   "DetectChinaIDCard_50dpi_Scaling_Raw_2.tif");
    VNColor2Gray(gray.get(), colour.get(), 3, 6, 1, 24, 0, width, height);
  } else {
    char* dst = reinterpret_cast<char*>(gray.get());
    const int r = OVScaling(src, pixel, line, bytesPerLine, OV_MODE_GRAY, &dst, width, height, width, OV_MODE_GRAY,
                            8, 3);
    if (r != 0) return r == SS_LOWMEMORY ? ERR_LOWMEMORY : ERR_BADVALUE;
  }
  DebugSaveImage(1, gray.get(), width, height, width, OV_MODE_GRAY, xres, xres, "DetectChinaIDCard_ucp50dpiGrayImg.tif");

  PrintMask(gray.get(), mask.get(), width, height);
  DebugSaveImage(1, mask.get(), width, height, width, OV_MODE_GRAY, xres, xres,
                 "DetectChinaIDCard_ucp50dpiGrayImg_Filter_1.tif");
  // Points must go before the thickening: four 3x3 passes could spread a single speck over as much
  // as 9 x 9 pixels and spoil the regions that have to stay empty.
  RemoveIsolatedPoints(mask.get(), width, height);
  DebugSaveImage(1, mask.get(), width, height, width, OV_MODE_GRAY, xres, xres,
                 "DetectChinaIDCard_ucp50dpiGrayImg_Filter.tif");

  /* Thickening alternates between the mask and a second buffer. */
  OvBuffer<uint8_t> work = OvAlloc<uint8_t>(area);
  if (!work) {
    DebugLogPrintf(1, "", "", "\n<=Out %s <DetectChinaIDCard>(Low memory!-Allocate(ucp50dpiGrayImg) fail!)\n[%s:%d]  \n",
                   __func__, __FILE_NAME__, __LINE__);
    return ERR_LOWMEMORY;
  }
  uint8_t* a = mask.get();
  uint8_t* b = work.get();
  static const char* const kPassNames[4] = {
      "DetectChinaIDCard_Dilation_aftersobel_1.tif", "DetectChinaIDCard_Dilation_aftersobel_2.tif",
      "DetectChinaIDCard_Dilation_aftersobel_3.tif", "DetectChinaIDCard_Dilation_aftersobel_4.tif"};
  // The buffers swap roles after each pass, so a always holds the latest result. The name table
  // has one entry per pass.
  for (int pass = 0; pass < 4; ++pass) {
    OVErode3x3(a, width, height, b, 0, 0, 0);
    DebugSaveImage(1, b, width, height, width, OV_MODE_GRAY, xres, xres, kPassNames[pass]);
    uint8_t* t = a;
    a = b;
    b = t;
  }
  // From here b is only scratch space for the region maps; a must stay untouched until both sides
  // are measured.
  const uint8_t* measured = a;

  const bool dumping = (nDebugLevel & OV_DEBUG_IMAGES) != 0;
  double front[9], rear[14];
  bool isFront = false, isRear = false;
  if (dumping) DumpRegionMap(b, width, height, kFront, 9, 50, 25, xres,
                             "DetectChinaIDCard_ucp50dpiGrayImg_ROI_ChinaIDCard_frontside.tif");
  // The turned attempt runs only if the upright one fails, and it overwrites the same coverages.
  // The trace therefore shows the attempt that passed, or the turned one when neither did.
  isFront = SidePasses(measured, width, height, kFront, 9, false, front) ||
            SidePasses(measured, width, height, kFront, 9, true, front);
  // The rear is measured only when the front fails, so rear stays uninitialised for a front side.
  // The trace below must keep to that order and print rear only when isFront is false.
  if (!isFront) {
    if (dumping) DumpRegionMap(b, width, height, kRear, 14, 32, 16, xres,
                               "DetectChinaIDCard_ucp50dpiGrayImg_ROI_ChinaIDCard_rearside.tif");
    isRear = SidePasses(measured, width, height, kRear, 14, false, rear) ||
             SidePasses(measured, width, height, kRear, 14, true, rear);
  }
  if (nDebugLevel != 0) {
    DebugLogPrintf(1, "", "", kSeparator);
    if (isFront) {
      TraceSide("ID_Front_Avg[%d] = %f\n", front, 9);
    } else if (isRear) {
      DebugLogPrintf(1, "", "", "\n");
      TraceSide("ID_Rear_Avg[%d] = %f\n", rear, 14);
    } else {
      TraceSide("ID_Front_Avg[%d] = %f\n", front, 9);
      TraceSide("ID_Rear_Avg[%d] = %f\n", rear, 14);
    }
    DebugLogPrintf(1, "", "", "IsChinaIDCardFrontSide = %d\n", isFront ? 1 : 0);
    DebugLogPrintf(1, "", "", "IsChinaIDCardRearSide = %d\n", isRear ? 1 : 0);
    DebugLogPrintf(1, "", "", kEnd);
  }
  // The pointers a, b and measured refer to these buffers and must not be used beyond this point.
  gray.reset();
  mask.reset();
  work.reset();
  const bool card = isFront || isRear;
  if (nDebugLevel != 0) {
    if (card) {
      DebugLogPrintf(1, "", "", "IsChinaIDCardFrontSide = %d\n", isFront ? 1 : 0);
      DebugLogPrintf(1, "", "", "IsChinaIDCardRearSide = %d\n", isRear ? 1 : 0);
    }
    DebugLogPrintf(1, "", "", card ? "It's China ID Card!\n" : "It's not China ID Card!\n");
  }
  // Front and rear both answer 1; which side matched appears only in the debug log.
  return card ? 1 : 0;
}
