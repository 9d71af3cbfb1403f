/*
 * punchholefill.cpp - repainting punch holes from the paper around them
 *
 *   PHRRepairHoles          every hole of the four lists, in place
 *   PHRRepairLabeledHoles   every labelled region (flood-fill remover)
 *   PHRFillMaskedPixels     one masked region
 *   PHRBlend4Gray/Color     four-sample inverse-distance blend
 *   PHRBlend2/3Gray/Color   two- and three-sample blends (not called)
 *
 * A hole pixel looks up, down, left and right for the nearest paper pixel
 * of its region and blends those samples, nearer ones weighing more. Pairs
 * of samples that agree (within 19 levels) are trusted over those that do
 * not, so a text line running past a hole does not smear across it. A
 * region larger than a x a, a = 30 mm at the page's resolution, is skipped;
 * the mask and distance maps, obtained once per call, hold a region of up to
 * a x a pixels, or of the page's longer side when the page is smaller.
 */
#include <algorithm>
#include <cstring>

#include "features/punchhole.h"
#include "frame/memory.h"

namespace {

// Describes where the colour bytes of a pixel lie. Bytes outside first .. first + channels - 1 are
// neither compared nor repainted.
struct Layout {
  int bpp;
  int first;    /* byte of the first channel */
  int channels;
};

// Two of the modes have four bytes per pixel: mode 8 uses bytes 0 to 2, mode 16 bytes 1 to 3. For
// other values it returns false, and callers leave the image alone.
bool LayoutOf(uint8_t mode, Layout* l) {
  switch (mode) {
    case 2: *l = {1, 0, 1}; return true;
    case 4: *l = {3, 0, 3}; return true;
    case 8: *l = {4, 0, 3}; return true;
    case 16: *l = {4, 1, 3}; return true;
    default: return false;
  }
}

// Converts 30 mm to pixels, rounded down: at 300 dpi, 9000 / 25.4 gives 354.
int32_t MaskSide(uint16_t Resolution) { return static_cast<int32_t>(Resolution * 30 / 25.4); }

inline int64_t Sq(int64_t v) { return v * v; }

/* The mask side a decides which regions are filled; the maps themselves need
 * only hold a region, which never outgrows the page: their side (the row
 * stride) is a or the page's longer side, whichever is less, so a page of a
 * few pixels described at a very high resolution does not take gigabytes. */
struct FillBuffers {
  OvBuffer<uint8_t> mask;
  OvBuffer<uint32_t> dist;
  int32_t a = 0;
  int32_t stride = 0;
};

// Returns 0 without allocating when the resolution is 0. Success therefore does not imply usable
// buffers, and callers must make sure nothing is filled when a is 0.
int32_t GetBuffers(uint16_t Resolution, int32_t W, int32_t H, FillBuffers* b) {
  b->a = MaskSide(Resolution);
  if (b->a <= 0) return 0;
  // At 300 dpi a page of 2480 by 3508 gives 354, a page of 200 by 100 gives 200. A region no
  // larger than a and clipped to the page fits either way.
  b->stride = std::min(b->a, std::max(W, H));
  const uint64_t aa = static_cast<uint64_t>(b->stride) * static_cast<uint64_t>(b->stride);
  b->mask = OvAlloc<uint8_t>(aa, false);
  // Four distance maps lie one after another, aa entries each: up, down, left, right.
  b->dist = OvAlloc<uint32_t>(4 * aa, false);
  if (!b->mask || !b->dist) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return -4001;
  }
  return 0;
}

/* The channel bytes of a sample agree within the fill tolerance. */
bool Consistent(const uint8_t* p, const uint8_t* q, const Layout& l) {
  for (int c = 0; c < l.channels; ++c) {
    const int d = static_cast<int>(p[l.first + c]) - static_cast<int>(q[l.first + c]);
    // Every channel must agree; one channel beyond the tolerance separates the samples.
    if (d > PHR_FILL_TOLERANCE || d < -PHR_FILL_TOLERANCE) return false;
  }
  return true;
}

}  // namespace

// Each sample is weighted by the other's distance, so the nearer one counts more: distances 1 and
// 3 with values 200 and 100 give (600 + 100) / 4 = 175. PHRFillMaskedPixels uses it when two
// samples are taken. Two zero distances return s1 instead of dividing by zero.
uint32_t PHRBlend2Gray(uint32_t d1, uint32_t d2, uint32_t s1, uint32_t s2) {
  const uint32_t sum = d1 + d2;
  return sum == 0 ? s1 : (d2 * s1 + d1 * s2) / sum;
}

// A sample's weight is the product of the other two distances, which is proportional to the
// inverse of its own. Distances 1, 2, 2 give weights 4, 2, 2, so values 200, 100, 100 blend to
// 150. The filler uses it for three samples.
uint32_t PHRBlend3Gray(uint32_t d1, uint32_t d2, uint32_t d3, uint32_t s1, uint32_t s2, uint32_t s3) {
  const uint32_t w1 = d2 * d3, w2 = d1 * d3, w3 = d1 * d2;
  const uint32_t sum = w1 + w2 + w3;
  return sum == 0 ? s1 : (w1 * s1 + w2 * s2 + w3 * s3) / sum;
}

void PHRBlend2Color(uint32_t d1, uint32_t d2, const uint8_t* s1, const uint8_t* s2, uint8_t* out) {
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(PHRBlend2Gray(d1, d2, s1[c], s2[c]));
}

void PHRBlend3Color(uint32_t d1, uint32_t d2, uint32_t d3, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3,
                    uint8_t* out) {
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(PHRBlend3Gray(d1, d2, d3, s1[c], s2[c], s3[c]));
}

namespace {

// Each weight is the product of the other three distances, in the order up, down, left, right.
void Weights4(uint32_t dU, uint32_t dD, uint32_t dL, uint32_t dR, uint32_t w[4]) {
  w[0] = dD * dL * dR;
  w[1] = dU * dL * dR;
  w[2] = dU * dD * dR;
  w[3] = dU * dD * dL;
  // All four are halved together, which roughly keeps their ratios, until they fit 16 bits; four
  // weights times 255 then fit 32 bits. Distances 100, 100, 100, 50 give 500000 three times and
  // 1000000, and four halvings make them 31250 and 62500. Rounding up keeps a nonzero weight from
  // becoming zero.
  while (w[0] > 65535 || w[1] > 65535 || w[2] > 65535 || w[3] > 65535)
    for (int i = 0; i < 4; ++i) w[i] = (w[i] + 1) >> 1;
}

}  // namespace

uint32_t PHRBlend4Gray(uint32_t dUp, uint32_t dDown, uint32_t dLeft, uint32_t dRight, uint32_t sUp, uint32_t sDown,
                       uint32_t sLeft, uint32_t sRight) {
  uint32_t w[4];
  Weights4(dUp, dDown, dLeft, dRight, w);
  uint32_t sum = w[0] + w[1] + w[2] + w[3];
  // The sum is zero when two or more distances are zero. The divisor 1 then avoids a division by
  // zero and the result is 0. PHRFillMaskedPixels calls this with four nonzero distances.
  if (sum == 0) sum = 1;
  return (w[0] * sUp + w[1] * sDown + w[2] * sLeft + w[3] * sRight) / sum;
}

// The weights depend on distances alone, so they are computed once and shared by the three
// channels.
void PHRBlend4Color(uint32_t dUp, uint32_t dDown, uint32_t dLeft, uint32_t dRight, const uint8_t* sUp,
                    const uint8_t* sDown, const uint8_t* sLeft, const uint8_t* sRight, uint8_t* out) {
  uint32_t w[4];
  Weights4(dUp, dDown, dLeft, dRight, w);
  uint32_t sum = w[0] + w[1] + w[2] + w[3];
  if (sum == 0) sum = 1;
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<uint8_t>((w[0] * sUp[c] + w[1] * sDown[c] + w[2] * sLeft[c] + w[3] * sRight[c]) / sum);
}

// In the mask nonzero means paper and 0 means a pixel to repaint. a is the row stride of the mask
// and of the four maps, not the region's width. Mask coordinates start at the region's corner, and
// the region must lie inside the image, which is not checked here.
void PHRFillMaskedPixels(uint8_t* image, int32_t W, uint8_t colorMode, const uint8_t* mask, int32_t a,
                         uint32_t* up, uint32_t* down, uint32_t* left, uint32_t* right, int32_t regionLeft,
                         int32_t regionTop, int32_t regionRight, int32_t regionBottom, int32_t Wr, int32_t Hr) {
  Layout l;
  if (!LayoutOf(colorMode, &l) || image == nullptr || mask == nullptr || up == nullptr || down == nullptr ||
      left == nullptr || right == nullptr)
    return;
  (void)regionRight;
  (void)regionBottom;
  // A region wider than the stride would run into the next mask row.
  if (Wr <= 0 || Hr <= 0 || Wr > a || Hr > a) return;
  // The maps are reused from hole to hole. 0 stands for no paper in that direction, so old
  // distances must be cleared first.
  for (int32_t y = 0; y < Hr; ++y) {
    const int64_t r = static_cast<int64_t>(y) * a;
    memset(up + r, 0, Wr * sizeof(uint32_t));
    memset(down + r, 0, Wr * sizeof(uint32_t));
    memset(left + r, 0, Wr * sizeof(uint32_t));
    memset(right + r, 0, Wr * sizeof(uint32_t));
  }
  for (int32_t y = 0; y < Hr; ++y) {
    const int64_t r = static_cast<int64_t>(y) * a;
    uint32_t run = 0;
    bool known = false;
    // One sweep each way gives the distance to the nearest paper in the row. For the mask row 1 0
    // 0 1 the left distances of the middle pixels are 1 and 2, the right ones 2 and 1. Until paper
    // has been met the entry stays 0.
    for (int32_t x = 0; x < Wr; ++x) {
      if (mask[r + x]) {
        known = true;
        run = 0;
      } else if (known) {
        left[r + x] = ++run;
      }
    }
    run = 0;
    known = false;
    for (int32_t x = Wr - 1; x >= 0; --x) {
      if (mask[r + x]) {
        known = true;
        run = 0;
      } else if (known) {
        right[r + x] = ++run;
      }
    }
  }
  // The same two sweeps along each column fill the up and down maps.
  for (int32_t x = 0; x < Wr; ++x) {
    uint32_t run = 0;
    bool known = false;
    for (int32_t y = 0; y < Hr; ++y) {
      const int64_t p = static_cast<int64_t>(y) * a + x;
      if (mask[p]) {
        known = true;
        run = 0;
      } else if (known) {
        up[p] = ++run;
      }
    }
    run = 0;
    known = false;
    for (int32_t y = Hr - 1; y >= 0; --y) {
      const int64_t p = static_cast<int64_t>(y) * a + x;
      if (mask[p]) {
        known = true;
        run = 0;
      } else if (known) {
        down[p] = ++run;
      }
    }
  }
  const int64_t stride = static_cast<int64_t>(W) * l.bpp;
  for (int32_t y = 0; y < Hr; ++y) {
    for (int32_t x = 0; x < Wr; ++x) {
      const int64_t m = static_cast<int64_t>(y) * a + x;
      // Paper pixels are never written, and samples are taken from paper only. Repainting in place
      // therefore cannot feed a new value into a later pixel of the same region.
      if (mask[m]) continue;
      uint8_t* px = image + (static_cast<int64_t>(regionTop) + y) * stride + (static_cast<int64_t>(regionLeft) + x) * l.bpp;
      const uint32_t d[4] = {up[m], down[m], left[m], right[m]};
      // A zero distance makes the pointer refer to the pixel itself, so d must be tested before a
      // sample is used.
      const uint8_t* s[4] = {px - static_cast<int64_t>(d[0]) * stride, px + static_cast<int64_t>(d[1]) * stride,
                             px - static_cast<int64_t>(d[2]) * l.bpp, px + static_cast<int64_t>(d[3]) * l.bpp};
      bool take[4] = {false, false, false, false};
      bool anyPair = false;
      // All six pairs are compared, and a sample is kept if it agrees with at least one other.
      // Gray samples 200, 205, 60 and 210 keep three and drop the 60.
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
          if (d[i] != 0 && d[j] != 0 && Consistent(s[i], s[j], l)) {
            take[i] = take[j] = true;
            anyPair = true;
          }
      // When no two samples agree there is no ground for preferring one, so every existing sample
      // is used.
      if (!anyPair)
        for (int i = 0; i < 4; ++i) take[i] = d[i] != 0;
      int idx[4], k = 0;
      for (int i = 0; i < 4; ++i)
        if (take[i]) idx[k++] = i;
      if (k == 0) continue; /* no paper in any direction: the pixel keeps its value */
      // The choice of samples was made over all channels together, so the channels of a pixel
      // blend the same directions.
      for (int c = 0; c < l.channels; ++c) {
        const int b = l.first + c;
        uint32_t v;
        // A single sample can occur only in the fallback above, since an agreeing pair supplies at
        // least two.
        if (k == 1)
          v = s[idx[0]][b];
        else if (k == 2)
          v = PHRBlend2Gray(d[idx[0]], d[idx[1]], s[idx[0]][b], s[idx[1]][b]);
        else if (k == 3)
          v = PHRBlend3Gray(d[idx[0]], d[idx[1]], d[idx[2]], s[idx[0]][b], s[idx[1]][b], s[idx[2]][b]);
        else
          v = PHRBlend4Gray(d[0], d[1], d[2], d[3], s[0][b], s[1][b], s[2][b], s[3][b]);
        px[b] = static_cast<uint8_t>(v);
      }
    }
  }
}

namespace {

enum Shape { kCircle, kSquare, kDouble, kEllipse };

/* Region, mask and fill of one hole; b2 only for a double hole. */
void FillOne(uint8_t* image, int32_t W, int32_t H, uint8_t mode, FillBuffers& fb, Shape shape, const int32_t* b1,
             const int32_t* b2) {
  // b1 and b2 point to four consecutive integers: left, top, right, bottom. The hole structures
  // must keep these fields adjacent and in that order.
  int64_t x0 = b1[0], y0 = b1[1], x1 = b1[2], y1 = b1[3];
  // The near side comes from the circle that starts first and the far side from the other one; for
  // circles of equal size this is their common bounding box. Boxes spanning x 100..140 and
  // 120..160 give 100..160. Each axis is decided separately, so diagonal pairs work too.
  if (shape == kDouble) {
    if (b1[0] < b2[0]) {
      x0 = b1[0];
      x1 = b2[2];
    } else {
      x0 = b2[0];
      x1 = b1[2];
    }
    if (b1[1] < b2[1]) {
      y0 = b1[1];
      y1 = b2[3];
    } else {
      y0 = b2[1];
      y1 = b1[3];
    }
  }
  // Inverted boxes are skipped; a width below zero would still give a positive square in the
  // circle test.
  if (b1[2] < b1[0] || b1[3] < b1[1] || (shape == kDouble && (b2[2] < b2[0] || b2[3] < b2[1]))) return;
  // Two pixels around the hole are included to supply paper samples. At the page edge the margin
  // is cut, and a side without paper simply offers no sample.
  const int64_t left = x0 - 2 > 0 ? x0 - 2 : 0, top = y0 - 2 > 0 ? y0 - 2 : 0;
  const int64_t right = x1 + 2 < W ? x1 + 2 : W - 1, bottom = y1 + 2 < H ? y1 + 2 : H - 1;
  const int64_t Wr = right - left + 1, Hr = bottom - top + 1;
  if (Wr <= 0 || Hr <= 0) return; /* wholly outside the page */
  if (Wr > fb.a || Hr > fb.a) {
    PHR_LOG(2, "Warning! Hole region %lldx%lld exceeds the mask %d, skipped.\n", static_cast<long long>(Wr),
            static_cast<long long>(Hr), fb.a);
    return;
  }
  const int32_t a = fb.stride;
  uint8_t* mask = fb.mask.get();
  // The region starts as all paper; the shape is then cut out as zeros. Only the part of the
  // buffer used by this region is reset.
  for (int64_t y = 0; y < Hr; ++y) memset(mask + y * a, 1, static_cast<size_t>(Wr));
  const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
  for (int64_t y = top; y <= bottom; ++y) {
    for (int64_t x = left; x <= right; ++x) {
      bool in = false;
      switch (shape) {
        // Coordinates are doubled so that a centre between two pixels stays an integer. For a box
        // spanning 10 to 13 on both axes the doubled centre is 23 and the limit 16: pixel (10, 11)
        // gives 9 + 1 and is inside, the corner (10, 10) gives 9 + 9 and is not. The diameter is
        // the box's width.
        case kCircle: in = Sq(2 * y - y0 - y1) + Sq(2 * x - x0 - x1) <= Sq(x1 - x0 + 1); break;
        case kSquare: in = x0 <= x && x <= x1 && y0 <= y && y <= y1; break;
        case kDouble: {
          // The first circle's width serves as the diameter of both.
          const int64_t d = static_cast<int64_t>(b1[2]) - b1[0] + 1;
          in = Sq(2 * y - b1[1] - b1[3]) + Sq(2 * x - b1[0] - b1[2]) <= Sq(d) ||
               Sq(2 * y - b2[1] - b2[3]) + Sq(2 * x - b2[0] - b2[2]) <= Sq(d);
          break;
        }
        case kEllipse:
          // An upright slot is two round caps of diameter w joined by a rectangle. For a width of
          // 30 and rows 0 to 59, the doubled cap centres are 29 and 89 and the rectangle covers
          // rows 15 to 44.
          if (w < h) {
            const int64_t B = (w + 1) >> 1;
            in = Sq(2 * x - (x0 + x1)) + Sq(2 * y - (2 * y0 + w - 1)) <= Sq(w) ||
                 Sq(2 * x - (x0 + x1)) + Sq(2 * y - (2 * y1 - w + 1)) <= Sq(w) ||
                 (x0 <= x && x <= x1 && y0 + B <= y && y <= y1 - B);
          } else {
            // The lying slot swaps the roles of the axes. With w equal to h both caps coincide and
            // the shape is a circle.
            const int64_t B = (h + 1) >> 1;
            in = Sq(2 * x - (2 * x0 + h - 1)) + Sq(2 * y - (y0 + y1)) <= Sq(h) ||
                 Sq(2 * x - (2 * x1 - h + 1)) + Sq(2 * y - (y0 + y1)) <= Sq(h) ||
                 (x0 + B <= x && x <= x1 - B && y0 <= y && y <= y1);
          }
          break;
      }
      // x and y are page coordinates here, whereas the mask starts at the region's corner.
      if (in) mask[(y - top) * a + (x - left)] = 0;
    }
  }
  const uint64_t aa = static_cast<uint64_t>(a) * a;
  uint32_t* dist = fb.dist.get();
  PHRFillMaskedPixels(image, W, mode, mask, a, dist, dist + aa, dist + 2 * aa, dist + 3 * aa,
                      static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                      static_cast<int32_t>(bottom), static_cast<int32_t>(Wr), static_cast<int32_t>(Hr));
}

}  // namespace

// Returns -4003 for a missing image or an empty page and -4001 when memory runs out. An
// unsupported colour mode or a resolution of 0 returns 0 with the image untouched.
int32_t PHRRepairHoles(uint8_t* image, int32_t W, int32_t H, uint16_t Resolution, uint8_t colorMode,
                       const PHRHoleBox* circleHoles, int32_t nCircleHole, const PHRHoleBox* squareHoles,
                       int32_t nSquareHole, const PHRDoubleHoleBox* doubleHoles, int32_t nDoublePunchHole,
                       const PHRHoleBox* ellipseHoles, int32_t nEllipseHole) {
  if (image == nullptr || W <= 0 || H <= 0) return -4003;
  Layout l;
  if (!LayoutOf(colorMode, &l)) return 0;
  FillBuffers fb;
  const int32_t rc = GetBuffers(Resolution, W, H, &fb);
  if (rc != 0) return rc;
  if (fb.a <= 0) return 0;
  // Counts are limited to the list capacity, and negative ones are treated as empty.
  auto clampCount = [](int32_t c) { return c < 0 ? 0 : (c > PHR_MAX_HOLES ? PHR_MAX_HOLES : c); };
  // Holes are repainted one after another in the same image, so a later region that reaches into
  // an earlier one samples its new colours.
  if (circleHoles)
    for (int32_t i = 0; i < clampCount(nCircleHole); ++i) FillOne(image, W, H, colorMode, fb, kCircle, &circleHoles[i].left, nullptr);
  if (squareHoles)
    for (int32_t i = 0; i < clampCount(nSquareHole); ++i) FillOne(image, W, H, colorMode, fb, kSquare, &squareHoles[i].left, nullptr);
  if (doubleHoles)
    for (int32_t i = 0; i < clampCount(nDoublePunchHole); ++i)
      FillOne(image, W, H, colorMode, fb, kDouble, &doubleHoles[i].left1, &doubleHoles[i].left2);
  if (ellipseHoles)
    for (int32_t i = 0; i < clampCount(nEllipseHole); ++i) FillOne(image, W, H, colorMode, fb, kEllipse, &ellipseHoles[i].left, nullptr);
  return 0;
}

// Both maps hold one entry per page pixel in rows of W. Record boxes are inclusive and may extend
// past the page.
int32_t PHRRepairLabeledHoles(uint8_t* image, const int32_t* labelMap, const int32_t* grownMap, int32_t W, int32_t H,
                              uint16_t Resolution, uint8_t colorMode, const PHRLabeledHole* records, int32_t count) {
  if (image == nullptr || labelMap == nullptr || grownMap == nullptr || W <= 0 || H <= 0) return -4003;
  if (records == nullptr || count <= 0) return 0;
  Layout l;
  if (!LayoutOf(colorMode, &l)) return 0;
  FillBuffers fb;
  const int32_t rc = GetBuffers(Resolution, W, H, &fb);
  if (rc != 0) return rc;
  const int32_t a = fb.a, stride = fb.stride;
  const uint64_t aa = static_cast<uint64_t>(stride) * stride;
  for (int32_t i = 0; i < count; ++i) {
    const PHRLabeledHole& r = records[i];
    // The box is only clipped, not widened as in FillOne, so the paper samples must come from
    // pixels within the record's own box.
    const int64_t left = r.left < 0 ? 0 : r.left, top = r.top < 0 ? 0 : r.top;
    const int64_t right = r.right > W - 1 ? W - 1 : r.right, bottom = r.bottom > H - 1 ? H - 1 : r.bottom;
    const int64_t Wr = right - left + 1, Hr = bottom - top + 1;
    if (Wr <= 0 || Hr <= 0) continue;
    // With a resolution of 0 no buffers exist and a is 0; every region is then skipped here before
    // the buffers are touched.
    if (Wr > a || Hr > a) {
      PHR_LOG(2, "Warning! Hole region %lldx%lld exceeds the mask %d, skipped.\n", static_cast<long long>(Wr),
              static_cast<long long>(Hr), a);
      continue;
    }
    uint8_t* mask = fb.mask.get();
    for (int64_t y = 0; y < Hr; ++y)
      for (int64_t x = 0; x < Wr; ++x) {
        const int64_t p = (top + y) * W + left + x;
        // A pixel is repainted if it has this record's label or is marked 255 in the grown map.
        // That mark is not tied to a label, so marked pixels of a neighbouring region inside the
        // box are repainted too and never serve as paper.
        mask[y * stride + x] = (labelMap[p] == r.label || grownMap[p] == 255) ? 0 : 1;
      }
    uint32_t* dist = fb.dist.get();
    PHRFillMaskedPixels(image, W, colorMode, mask, stride, dist, dist + aa, dist + 2 * aa, dist + 3 * aa,
                        static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                        static_cast<int32_t>(bottom), static_cast<int32_t>(Wr), static_cast<int32_t>(Hr));
  }
  return 0;
}
