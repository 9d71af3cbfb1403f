/*
 * cameracropband.cpp - camera-photo crop and deskew, band method
 *
 *   CropDeskewForCameraFindArea2   document window, window threshold, angle
 *                                  search by the darkest band of rows, crop
 *   CDFCFillEdge                   crop to the region of the centre colour
 *
 * The proxy is about twice as large as the projection method's (the shorter
 * side / 600). A fixed threshold finds the bright document in it; the
 * window around the document is thresholded again at the foot of its own
 * paper peak, so text is dark and paper white. The angle is searched in
 * 0.2-degree steps, 0, +0.2, -0.2, ... +-4.8, around the orientation
 * engine's angle: at each offset the darkest middle row of the rotated
 * window and the band of rows around it that are at least half as dark are
 * measured, and the offset whose band has the fewest rows that fall short
 * of its darkest row by 80 pixels or more (the sharpest band) wins. The
 * crop comes from the white counts of the window turned by the winning
 * angle; the full photo is turned and cropped once, keeping its depth, and
 * CDFCFillEdge cuts what is left of the table.
 *
 * The rotated window and its projection are sized for the largest box of
 * the 49 offsets. Middle rows or columns without a white pixel leave the
 * window search at the middle (a neighbour outside the image counts as
 * empty). A failure of CDFCFillEdge is the method's result. The output's
 * bytes per pixel follow InImage.BitsPerPixel, which describes the source
 * buffer, so a ScanMode naming another layout never reads past it.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "corrections/cameracrop.h"
#include "corrections/cameracropint.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "toolkit/histogram.h"
#include "toolkit/scaling.h"

using cdfc::kRadian;
using cdfc::Normalise;
using cdfc::Tick;

namespace {

constexpr const char* kMethod = "CropDeskewForCameraFindArea2";
constexpr const char* kFillEdge = "CDFCFillEdge";
constexpr int kOffsets = 49;

/* Rotated corners of the window (v, R)-(w, S): absolute (xa, ya) and
 * window-relative (xr, yr), each set with its smallest value first; the
 * box holds the relative set. */
struct Corners {
  int32_t xa[4], ya[4], xr[4], yr[4];
  int width, height;
};

Corners WindowCorners(int v, int w, int R, int S, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  auto X = [&](double x, double y) { return static_cast<int32_t>(x * c + y * s); };
  auto Y = [&](double x, double y) { return static_cast<int32_t>(-x * s + y * c); };
  const double ww = w - v, hh = S - R;
  Corners k{{X(v, R), X(w, R), X(v, S), X(w, S)},
            {Y(v, R), Y(w, R), Y(v, S), Y(w, S)},
            {X(0, 0), X(ww, 0), X(0, hh), X(ww, hh)},
            {Y(0, 0), Y(ww, 0), Y(0, hh), Y(ww, hh)},
            0,
            0};
  CDFCMinFirst(k.xa);
  CDFCMinFirst(k.ya);
  CDFCMinFirst(k.xr);
  CDFCMinFirst(k.yr);
  k.width = std::max({k.xr[1], k.xr[2], k.xr[3]}) - k.xr[0] + 1;
  k.height = std::max({k.yr[1], k.yr[2], k.yr[3]}) - k.yr[0] + 1;
  return k;
}

/* One axis of the document window from the white counts of the fixed-
 * threshold mask: from the brightest middle line outwards to the first five
 * quiet lines (9 white pixels or fewer) on each side. farGap is 8 for rows
 * and 7 for columns. A line outside the image counts as quiet. */
void WindowAxis(const int32_t* count, int n, int farGap, int* low, int* high) {
  auto at = [&](int k) { return k < 0 || k >= n ? 0 : count[k]; };
  int best = 0, U = 0;
  for (int r = (n >> 2) + 1; r < 3 * (n >> 2); ++r)
    if (count[r] > best) best = count[r], U = r;
  if (at(U - 1) <= 9 && at(U + 1) <= 9) U = n / 2;
  int far = -1;
  for (int k = U; k < n - 4; ++k) {
    if (k == 0) continue;
    bool quiet = true;
    for (int i = 0; i < 5 && quiet; ++i) quiet = count[k + i] <= 9;
    if (quiet) {
      far = k;
      break;
    }
  }
  *high = far < 0 ? n - 1 : far < n - farGap ? far + 6 : n - 1;
  int near = -1;
  for (int k = U; k > 3; --k) {
    bool quiet = true;
    for (int i = 0; i < 5 && quiet; ++i) quiet = count[k - i] <= 9;
    if (quiet) {
      near = k;
      break;
    }
  }
  *low = near < 0 ? 0 : near >= 7 ? near - 6 : 0;
}

/* Crop bounds of one axis of the turned window: the first line past the
 * middle third with count above T followed by nine lines below T. */
void BandBounds(const int32_t* count, int n, int T, int* first, int* last) {
  int top = 0;
  for (int k = 3 * (n >> 3); k >= 0; --k) {
    if (k <= 9 || count[k] <= T) continue;
    bool quiet = true;
    for (int i = 1; i <= 9 && quiet; ++i) quiet = count[k - i] < T;
    if (quiet) {
      top = k;
      break;
    }
  }
  int bottom = n - 1;
  for (int k = 5 * (n >> 3); k <= n - 1; ++k) {
    if (k >= n - 11 || count[k] <= T) continue;
    bool quiet = true;
    for (int i = 1; i <= 9 && quiet; ++i) quiet = count[k + i] < T;
    if (quiet) {
      bottom = k;
      break;
    }
  }
  if (top == n - 1) top = 0;
  if (bottom == 0) bottom = n - 1;
  if (top >= bottom) top = 0, bottom = n - 1;
  *first = top;
  *last = bottom;
}

/* The offsets in search order: 0, +0.2, -0.2, ... +4.8, -4.8. */
void SearchOffsets(double* d) {
  d[0] = 0;
  double magnitude = 0;
  for (int k = 1; k <= 24; ++k) {
    magnitude += 0.2;
    d[2 * k - 1] = magnitude;
    d[2 * k] = -magnitude;
  }
  for (int k = 0; k < kOffsets; ++k)
    if (std::fabs(d[k]) < 1e-10) d[k] = 0;
}

/* Empty-line scan of CDFCFillEdge: six empty lines in a row make the last
 * of them the result; with the edge rule, the first non-empty line after a
 * run that began at the scan's first line becomes the result too. */
struct EmptyScan {
  int run = 0;
  bool flag = false, fromEdge = false;
  void Step(bool empty, int line, bool firstLine, bool edgeRule, int* result) {
    if (empty) {
      if (!flag) {
        flag = true;
        fromEdge = firstLine;
        ++run;
      } else if (++run > 5) {
        *result = line;
      }
      return;
    }
    if (edgeRule && flag && fromEdge) *result = line;
    run = 0;
    flag = false;
    fromEdge = false;
  }
};

/* Running mode among the values 1 to 254, counted in scan order. */
struct ModeCounter {
  int32_t hist[256] = {0};
  int value = 0, count = 0;
  void Add(int v) {
    ++hist[v];
    if (v >= 1 && v <= 254 && hist[v] > count) count = hist[v], value = v;
  }
};

}  // namespace

int CDFCFillEdge(const uint8_t* src, int width, int height, uint16_t usR, uint8_t* des, uint32_t* desW,
                 uint32_t* desH, NIDATA* pNi) {
  CDFCF_LOG("in: \n");
  /* The destination is the caller's: without one there is nowhere to put
   * the crop. */
  if (src == nullptr || des == nullptr || desW == nullptr || desH == nullptr || pNi == nullptr || width <= 0 ||
      height <= 0) {
    CDFCF_LOG("out(W or H value Error!): \n");
    return -4003;
  }
  const int depth = pNi->InImage.BitsPerPixel;
  if (depth != 8 && depth != 24) {
    CDFCF_OUT(kFillEdge, "Input mode is not support!");
    return -4002;
  }
  const int bpp = depth == 24 ? 3 : 1;
  if (static_cast<int64_t>(width) * bpp > INT_MAX) {
    CDFCF_LOG("out(W or H value Error!): \n");
    return -4003;
  }
  DebugSaveImage(0, src, width, height, width * bpp, depth == 24 ? 4 : 2, usR, usR,
                 "CropDeskewForCamera_CDFCFillEdge_in.tif");
  const int ScaleRatio = CDFCScaleRatio(width, height);
  const int w = width / ScaleRatio, h = height / ScaleRatio;
  CDFCF_LOG("ScaleRatio=%d, i50dpiW=%d, i50dpiH=%d\n", ScaleRatio, w, h);
  const uint64_t proxySize = static_cast<uint64_t>(w) * h;

  OvBuffer<uint8_t> gray, colour;
  const int grc = cdfc::GrayProxy(src, width, height, depth, w, h, usR, pNi, kFillEdge,
                                  "CropDeskewCamera_50dpi_Scaling_Raw_2.tif",
                                  depth == 8 ? "CropDeskewCamera_50dpi_Raw_2.tif" : "CropDeskewCamera_50dpi_Raw2.tif",
                                  &gray, &colour);
  if (grc != 0) return grc;
  OvBuffer<uint8_t> mask = OvAlloc<uint8_t>(proxySize);
  if (!mask) {
    CDFCF_OUT(kFillEdge, "Low memory!-Allocate(ucp50dpiGrayImg) fail!");
    return -4001;
  }

  /* Mask of the colour found at the centre. */
  const int x0 = 3 * (w >> 3), x1 = 5 * (w >> 3), y0 = 3 * (h >> 3), y1 = 5 * (h >> 3);
  uint8_t* m = mask.get();
  if (depth == 8) {
    ModeCounter mc;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mc.Add(gray.get()[static_cast<int64_t>(y) * w + x]);
    int32_t* hist = mc.hist;
    OVSmoothHistogram(hist);
    int P = mc.value;
    for (int p = 250; p >= 5; --p)
      if (hist[p] >= hist[p + 1] && hist[p] > hist[p + 2] && hist[p] >= hist[p - 1] && hist[p] > hist[p - 2] &&
          hist[p] > (mc.count >> 1)) {
        P = p;
        break;
      }
    CDFCF_LOG("P=%d\n", P);
    for (uint64_t i = 0; i < proxySize; ++i) m[i] = std::abs(gray.get()[i] - P) <= 60 ? 255 : 0;
  } else {
    ModeCounter mc[3];
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* q = colour.get() + (static_cast<int64_t>(y) * w + x) * 3;
        for (int k = 0; k < 3; ++k) mc[k].Add(q[k]);
      }
    int ref[3];
    for (int k = 0; k < 3; ++k) {
      int32_t* hist = mc[k].hist;
      OVSmoothHistogram(hist);
      int value = mc[k].value, height = mc[k].count;
      for (int p = 250; p >= 5; --p)
        if (hist[p] >= hist[p - 2] && hist[p] >= hist[p - 1] && hist[p] >= hist[p + 1] && hist[p] >= hist[p + 2] &&
            hist[p] > mc[k].count / 5) {
          value = p, height = hist[p];
          break;
        }
      ref[k] = height >= hist[255] ? value : 255;
    }
    CDFCF_LOG("reference R=%d, G=%d, B=%d\n", ref[0], ref[1], ref[2]);
    for (uint64_t i = 0; i < proxySize; ++i) {
      const uint8_t* q = colour.get() + i * 3;
      m[i] = std::abs(q[0] - ref[0]) <= 60 && std::abs(q[1] - ref[1]) <= 60 && std::abs(q[2] - ref[2]) <= 60 ? 255 : 0;
    }
    colour.reset();
  }
  gray.reset();
  DebugSaveImage(0, m, w, h, w, 2, usR, usR, "CropDeskewCamera_ucp50dpiGrayImg_Filter.tif");

  /* Opening: small specks of the colour go, the document stays. */
  OvBuffer<uint8_t> erosion = OvAlloc<uint8_t>(proxySize);
  if (!erosion) {
    CDFCF_OUT(kFillEdge, "Low memory!-Allocate(ucpErosionImage) fail!");
    return -4001;
  }
  OVErode3x3(m, w, h, erosion.get(), w, h, 255);
  OVDilate3x3(erosion.get(), w, h, m, w, h, 255);
  erosion.reset();
  DebugSaveImage(0, m, w, h, w, 2, usR, usR, "CropDeskewForCamera_ucp50dpiGrayImg_Filter_2.tif");

  auto columnEmpty = [&](int x, int rowFirst, int rowLast) {
    for (int y = rowFirst; y <= rowLast; ++y)
      if (m[static_cast<int64_t>(y) * w + x] != 0) return false;
    return true;
  };
  auto rowEmpty = [&](int y, int colFirst, int colLast) {
    const uint8_t* row = m + static_cast<int64_t>(y) * w;
    for (int x = colFirst; x <= colLast; ++x)
      if (row[x] != 0) return false;
    return true;
  };
  const int leftEnd = 3 * (w >> 3), rightEnd = 5 * (w >> 3), topEnd = 3 * (h >> 3), bottomEnd = 5 * (h >> 3);

  /* First pass over whole lines. */
  int aa = 0, O = w - 1, ab = 0, E0 = h - 1;
  {
    EmptyScan s;
    for (int x = 0; x <= leftEnd; ++x) s.Step(columnEmpty(x, 0, h - 1), x, false, false, &aa);
    for (int x = w - 1; x >= rightEnd; --x) s.Step(columnEmpty(x, 0, h - 1), x, false, false, &O);
  }
  {
    EmptyScan s;
    for (int y = 0; y <= topEnd; ++y) s.Step(rowEmpty(y, 0, w - 1), y, false, false, &ab);
    for (int y = h - 1; y >= bottomEnd; --y) s.Step(rowEmpty(y, 0, w - 1), y, false, false, &E0);
  }
  /* Second pass over the lines' parts inside the first bounds. */
  int N = 0, M = O, L = 0, E = E0;
  {
    EmptyScan s;
    for (int x = 0; x <= leftEnd; ++x) s.Step(columnEmpty(x, ab, E0), x, x == 0, true, &N);
  }
  {
    EmptyScan s;
    for (int x = w - 1; x >= rightEnd; --x) s.Step(columnEmpty(x, ab, E0), x, x == w - 1, true, &M);
  }
  {
    EmptyScan s;
    for (int y = 0; y <= topEnd; ++y) s.Step(rowEmpty(y, aa, O), y, y == 0, true, &L);
  }
  {
    EmptyScan s;
    for (int y = h - 1; y >= bottomEnd; --y) s.Step(rowEmpty(y, aa, O), y, y == h - 1, true, &E);
  }
  CDFCF_LOG("first pass L=%d R=%d T=%d B=%d, second pass L=%d R=%d T=%d B=%d\n", aa, O, ab, E0, N, M, L, E);
  mask.reset();

  int left = 0, top = 0, right = width - 1, bottom = height - 1;
  if (!(N == leftEnd && M == rightEnd && L == topEnd && E == bottomEnd)) {
    left = N * ScaleRatio;
    top = L * ScaleRatio;
    right = M == w - 1 ? width - 1 : M * ScaleRatio;
    bottom = E == h - 1 ? height - 1 : E * ScaleRatio;
  }
  const int cw = right - left + 1, ch = bottom - top + 1;
  *desW = static_cast<uint32_t>(cw);
  *desH = static_cast<uint32_t>(ch);
  const size_t rowBytes = static_cast<size_t>(cw) * bpp;
  for (int y = 0; y < ch; ++y)
    memmove(des + static_cast<size_t>(y) * rowBytes,
            src + (static_cast<size_t>(top + y) * width + left) * bpp, rowBytes);
  DebugSaveImage(0, des, cw, ch, static_cast<int>(rowBytes), depth == 24 ? 4 : 2, usR, usR,
                 "CropDeskewForCamera_ucppDesImg_Crop.tif");
  CDFCF_LOG("out(Success): \n");
  return 0;
}

int CropDeskewForCameraFindArea2(const uint8_t* pSrc, int iW, int iH, uint16_t usR, uint8_t** ucppDesImg,
                                 uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNi, int64_t unused) {
  (void)unused;
  CDFCF_LOG("in: \n");
  const uint64_t tTotal = Tick();
  if (iW <= 0 || iH <= 0 || pSrc == nullptr || ucppDesImg == nullptr || dwpDesW == nullptr || dwpDesH == nullptr ||
      pNi == nullptr) {
    CDFCF_LOG("out(W or H value Error!): \n");
    return -4003;
  }
  CDFCF_LOG("iH=%d, iW=%d, usR=%d\n", iH, iW, usR);
  const int depth = pNi->InImage.BitsPerPixel;
  /* The depth says how the source buffer is laid out; it decides what the
   * engine, the rotation and the output read and write. */
  if (depth != 8 && depth != 24) {
    CDFCF_OUT(kMethod, "Input mode is not support!");
    return -4002;
  }
  const int bpp = depth == 24 ? 3 : 1;
  if (static_cast<int64_t>(iW) * bpp > INT_MAX) {
    CDFCF_LOG("out(W or H value Error!): \n");
    return -4003;
  }
  cdfc::ScanModeGuard scanMode(pNi);

  /* Orientation of the whole photo; undecided means upright. */
  uint64_t t0 = Tick();
  double AODegree = 0;
  const long aop = CDFCOrientation(pSrc, iW, iH, usR, depth == 24 ? 4 : 2, iW / 8, 0, 1, 0, 0, iW - 1, iH - 1, 0, 0,
                                   0, 0, &AODegree);
  CDFCF_LOG("AODegree=%f\n", AODegree);
  CDFCF_TIME("AOP_Main", Tick() - t0);
  if (aop != 0) {
    CDFCF_LOG("out(AOP_Main fail! Error:%d): \n", static_cast<int>(aop));
    return static_cast<int>(aop);
  }
  if (!(AODegree >= 0 && AODegree < 360)) AODegree = 0;

  /* Proxy: the shorter side / 600. */
  t0 = Tick();
  int ScaleRatio = std::min(iW, iH) / 600;
  if (ScaleRatio < 1) ScaleRatio = 1;
  if (ScaleRatio > 20) ScaleRatio = 10;
  const int w50 = iW / ScaleRatio, h50 = iH / ScaleRatio;
  CDFCF_LOG("ScaleRatio=%d, i50dpiW=%d, i50dpiH=%d\n", ScaleRatio, w50, h50);
  OvBuffer<uint8_t> gray;
  const int grc = cdfc::GrayProxy(pSrc, iW, iH, depth, w50, h50, usR, pNi, kMethod,
                                  "CropDeskewCamera_50dpi_Scaling_Raw.tif", "CropDeskewCamera_50dpi_Raw.tif", &gray);
  if (grc != 0) return grc;
  const uint8_t* g = gray.get();
  const uint64_t proxySize = static_cast<uint64_t>(w50) * h50;

  /* Fallback peak of the whole proxy. */
  int32_t hist[256] = {0};
  for (uint64_t i = 0; i < proxySize; ++i) ++hist[g[i]];
  OVSmoothHistogram(hist);
  OVSmoothHistogram(hist);
  int F = -20, FH = 0;
  for (int p = 250; p >= 5; --p) {
    const int32_t v = hist[p];
    if (v > 200 && v > hist[p - 3] && v > hist[p - 2] && v > hist[p - 1] && v > hist[p + 1] && v > hist[p + 2] &&
        v > hist[p + 3]) {
      F = p - 20, FH = v;
      break;
    }
  }

  /* Document window from a fixed threshold. */
  OvBuffer<uint8_t> full = OvAlloc<uint8_t>(proxySize);
  OvBuffer<int32_t> rowWhite = OvAlloc<int32_t>(static_cast<uint64_t>(h50));
  OvBuffer<int32_t> colWhite = OvAlloc<int32_t>(static_cast<uint64_t>(w50));
  if (!full || !rowWhite || !colWhite) {
    CDFCF_OUT(kMethod, "Low memory!-Allocate(ucp50dpiGrayImg) fail!");
    return -4001;
  }
  for (uint64_t i = 0; i < proxySize; ++i) full.get()[i] = g[i] >= 90 ? 255 : 0;
  DebugSaveImage(0, full.get(), w50, h50, w50, 2, usR, usR, "CropDeskewCamera_ucp50dpiBWFULLImg.tif");
  for (int y = 0; y < h50; ++y)
    for (int x = 0; x < w50; ++x)
      if (full.get()[static_cast<int64_t>(y) * w50 + x] == 255) ++rowWhite.get()[y], ++colWhite.get()[x];
  int v = 0, w = w50 - 1, R = 0, S = h50 - 1;
  WindowAxis(rowWhite.get(), h50, 8, &R, &S);
  WindowAxis(colWhite.get(), w50, 7, &v, &w);
  if (v > w || w - v < 100) v = 0, w = w50 - 1;
  if (R > S || S - R < 100) R = 0, S = h50 - 1;
  const bool wholeProxy = v == 0 && w == w50 - 1 && R == 0 && S == h50 - 1;
  const int Ww = w - v + 1, Wh = S - R + 1;
  CDFCF_LOG("window left=%d, right=%d, top=%d, bottom=%d\n", v, w, R, S);
  for (int y = 0; y < h50; ++y)
    for (int x = 0; x < w50; ++x)
      if (x < v || x > w || y < R || y > S) full.get()[static_cast<int64_t>(y) * w50 + x] = 0;
  DebugSaveImage(0, full.get(), w50, h50, w50, 2, usR, usR, "CropDeskewCamera_ucp50dpiBWFULLImg_Filled.tif");
  full.reset();
  rowWhite.reset();
  colWhite.reset();

  /* Window threshold at the dark foot of the window's paper peak. */
  int TH2;
  {
    int xs = v + 3 * (Ww >> 3), xe = v + 5 * (Ww >> 3) - 1, ys = R + 3 * (Wh >> 3), ye = R + 5 * (Wh >> 3) - 1;
    if (wholeProxy) xs = 10, xe = w50 - 12, ys = 10, ye = h50 - 12;
    int32_t wh[256] = {0};
    for (int y = ys; y <= ye; ++y)
      for (int x = xs; x <= xe; ++x) ++wh[g[static_cast<int64_t>(y) * w50 + x]];
    const int32_t u = *std::max_element(wh, wh + 256) >> 2;
    OVSmoothHistogram(wh);
    OVSmoothHistogram(wh);
    int p = -1, height = 0;
    for (int k = 255; k >= 5; --k) {
      const int32_t c = wh[k];
      if (c > u && c >= wh[k - 1] && c >= wh[k - 2] && c >= wh[k - 3] &&
          (k > 250 || (c >= wh[k + 1] && c >= wh[k + 2] && c >= wh[k + 3]))) {
        p = k, height = c;
        break;
      }
    }
    if (p < 0) p = F, height = FH;
    if (p <= 4) {
      TH2 = 60;
    } else {
      const int q = height >> 2;
      int t = 0;
      for (int j = p; j - 1 > 4; --j)
        if (wh[j] < q && wh[j - 1] <= q && wh[j - 2] <= q) {
          t = j;
          break;
        }
      TH2 = p > 128 ? p - 60 : p >= 61 ? t - 30 : 60;
    }
    CDFCF_LOG("peak=%d, height=%d, fallback=%d, TH2=%d\n", p, height, F, TH2);
  }

  const uint64_t windowSize = static_cast<uint64_t>(Ww) * Wh;
  OvBuffer<uint8_t> bw = OvAlloc<uint8_t>(windowSize), temp = OvAlloc<uint8_t>(windowSize);
  if (!bw || !temp) {
    CDFCF_OUT(kMethod, "Low memory!");
    return -4001;
  }
  for (int y = 0; y < Wh; ++y)
    for (int x = 0; x < Ww; ++x)
      bw.get()[static_cast<int64_t>(y) * Ww + x] = g[static_cast<int64_t>(R + y) * w50 + v + x] > TH2 ? 255 : 0;
  memcpy(temp.get(), bw.get(), windowSize);
  gray.reset();
  DebugSaveImage(0, bw.get(), Ww, Wh, Ww, 2, usR, usR, "CropDeskewForCamera_ucp50dpiBWImg.tif");
  DebugSaveImage(0, temp.get(), Ww, Wh, Ww, 2, usR, usR, "CropDeskewForCamera_ucpTempImage.tif");
  DebugSaveImage(0, bw.get(), Ww, Wh, Ww, 2, usR, usR, "CropDeskewForCamera_ucp50dpiBWImg_Erosion_Dilation.tif");
  CDFCF_TIME("Preprocess", Tick() - t0);

  /* Angle search; the buffers hold the largest box of the 49 offsets. */
  t0 = Tick();
  double offsets[kOffsets];
  SearchOffsets(offsets);
  int maxW = 1, maxH = 1;
  for (double d : offsets) {
    const Corners k = WindowCorners(v, w, R, S, Normalise(AODegree + d) * kRadian);
    maxW = std::max(maxW, k.width);
    maxH = std::max(maxH, k.height);
  }
  const uint64_t rotSize = static_cast<uint64_t>(maxW) * maxH;
  OvBuffer<uint8_t> rot = OvAlloc<uint8_t>(rotSize);
  OvBuffer<int32_t> ad = OvAlloc<int32_t>(static_cast<uint64_t>(maxH));
  if (!rot || !ad) {
    CDFCF_OUT(kMethod, "Low memory!");
    return -4001;
  }
  int32_t band_width[6] = {0, 0, 0, 0, 0, 0};
  int darkRow = 0, bestScore = 1000000, bestW = 0, bestH = 0;
  double bestD = 0;
  scanMode.Set(2);
  for (double d : offsets) {
    const double angle = Normalise(AODegree + d) * kRadian;
    const Corners k = WindowCorners(v, w, R, S, angle);
    const int Wp = k.width, Hp = k.height;
    CDFCF_LOG("d=%f, W=%d, H=%d, minX=%d, minY=%d\n", d, Wp, Hp, k.xr[0], k.yr[0]);
    memset(rot.get(), 0, rotSize);
    CDFCDeskewOnly(bw.get(), static_cast<uint64_t>(Ww), static_cast<uint64_t>(Wh), 0, 0, Wp, Hp, rot.get(), angle, 1,
                   k.xr[0], k.yr[0], pNi);
    DebugSaveImage(0, rot.get(), Wp, Hp, Wp, 2, usR, usR, "CropDeskewForCamera_ucp50dpiBWImg_Deskew.tif");
    int32_t* a = ad.get();
    for (int y = 0; y < Hp; ++y) {
      const uint8_t* row = rot.get() + static_cast<int64_t>(y) * Wp;
      int dark = 0;
      for (int x = 0; x < Wp; ++x) dark += row[x] <= 128;
      a[y] = dark;
    }
    const int h8 = Hp >> 3;
    int o = 0;
    for (int y = 3 * h8 + 1; y < 5 * h8; ++y)
      if (a[y] > o) o = a[y], darkRow = y;
    darkRow = std::min(darkRow, Hp - 1);
    int runs[5] = {0, 0, 0, 0, 0};
    const int q8 = o >> 3;
    for (int l = 3 * h8; l <= Hp - 3 * h8 - 1; ++l) {
      memset(rot.get() + static_cast<int64_t>(l) * Wp, 128, static_cast<size_t>(a[l]));
      for (int j = 0; j < 5; ++j) {
        if (a[l] > o - (j + 1) * q8) {
          ++runs[j];
          continue;
        }
        if (l <= 5 * h8 && runs[j] > band_width[j]) band_width[j] = runs[j];
        runs[j] = 0;
      }
    }
    for (int j = 1; j <= 4; ++j)
      if (band_width[j] > 10 && band_width[j] < 9 * h8 && std::abs(band_width[j] - band_width[j - 1]) <= 9) {
        band_width[5] = band_width[j];
        break;
      }
    int score;
    if (o > 7 * (o >> 3) && band_width[0] <= 9 && band_width[1] <= 9 && band_width[2] <= 9 &&
        band_width[0] == band_width[1] && band_width[1] == band_width[2] && band_width[2] == band_width[3] &&
        band_width[3] <= 9) {
      score = 0;
      bestScore = 0;
    } else {
      const int ar = a[darkRow] >> 1;
      int n5 = 0, n6 = 0, n7 = 0;
      auto walked = [&](int y) {
        ++n5;
        n6 += a[y] >= ar + 40;
        n7 += a[y] >= ar + 80;
      };
      if (darkRow > 0)
        for (int y = darkRow; y >= 0 && a[y] >= ar; --y) walked(y);
      for (int y = darkRow + 1; y < Hp && a[y] >= ar; ++y) walked(y);
      score = std::abs(n5 - n6) + std::abs(n6 - n7) + std::abs(n5 - n7);
    }
    CDFCF_LOG("d=%f, limit=%d, band_width=%d %d %d %d %d %d, max=%d\n", d, score, band_width[0], band_width[1],
              band_width[2], band_width[3], band_width[4], band_width[5], o);
    DebugSaveImage(0, rot.get(), Wp, Hp, Wp, 2, usR, usR, "CropDeskewForCamera_ucp50dpiBWImg_Deskew_VHist.tif");
    if (score < bestScore || (score == bestScore && std::fabs(d) < std::fabs(bestD))) {
      bestScore = score;
      bestD = d;
      bestW = Wp;
      bestH = Hp;
    }
  }
  CDFCF_LOG("tempMax=%d, temp_d=%f, W=%d, H=%d\n", bestScore, bestD, bestW, bestH);
  rot.reset();
  ad.reset();
  bw.reset();
  CDFCF_TIME("Project", Tick() - t0);

  /* The window turned by the final angle gives the crop. */
  t0 = Tick();
  const double finalAngle = Normalise(AODegree + bestD) * kRadian;
  const Corners fk = WindowCorners(v, w, R, S, finalAngle);
  const int W2 = fk.width, H2 = fk.height;
  OvBuffer<uint8_t> turned = OvAlloc<uint8_t>(static_cast<uint64_t>(W2) * H2);
  OvBuffer<int32_t> rowCount = OvAlloc<int32_t>(static_cast<uint64_t>(H2));
  OvBuffer<int32_t> colCount = OvAlloc<int32_t>(static_cast<uint64_t>(W2));
  if (!turned || !rowCount || !colCount) {
    CDFCF_OUT(kMethod, "Low memory!");
    return -4001;
  }
  CDFCDeskewOnly(temp.get(), static_cast<uint64_t>(Ww), static_cast<uint64_t>(Wh), 0, 0, W2, H2, turned.get(),
                 finalAngle, 1, fk.xr[0], fk.yr[0], pNi);
  DebugSaveImage(0, turned.get(), W2, H2, W2, 2, usR, usR, "CropDeskewForCamera_ucpTempImage_Deskew.tif");
  for (int y = 0; y < H2; ++y)
    for (int x = 0; x < W2; ++x)
      if (turned.get()[static_cast<int64_t>(y) * W2 + x] == 255) ++rowCount.get()[y], ++colCount.get()[x];
  int aI = 0, aH = 0;
  for (int y = (H2 >> 2) + 1; y < 3 * (H2 >> 2); ++y) aI = std::max(aI, rowCount.get()[y]);
  for (int x = (W2 >> 2) + 1; x < 3 * (W2 >> 2); ++x) aH = std::max(aH, colCount.get()[x]);
  int top = 0, bottom = H2 - 1, left = 0, right = W2 - 1;
  if (pNi->OutImage.AutoCrop != 0 || pNi->OutImage.Rotate == 0) {
    BandBounds(rowCount.get(), H2, static_cast<int>(0.06 * aI), &top, &bottom);
    BandBounds(colCount.get(), W2, static_cast<int>(0.06 * aH), &left, &right);
  }
  turned.reset();
  rowCount.reset();
  colCount.reset();
  temp.reset();

  uint32_t desW = static_cast<uint32_t>((right - left + 1) * ScaleRatio);
  uint32_t desH = static_cast<uint32_t>((bottom - top + 1) * ScaleRatio);
  if (std::fabs(bestD) < 0.1 && std::abs(static_cast<int64_t>(desW) - iW) <= 9 &&
      std::abs(static_cast<int64_t>(desH) - iH) <= 9)
    desW = static_cast<uint32_t>(iW), desH = static_cast<uint32_t>(iH);
  const int shift_x = (fk.xa[0] + left) * ScaleRatio, shift_y = (fk.ya[0] + top) * ScaleRatio;
  CDFCF_LOG("Bound U=%d D=%d L=%d R=%d, W=%u, H=%u, shift_x=%d, shift_y=%d\n", top, bottom, left, right, desW, desH,
            shift_x, shift_y);

  /* Full-size rotation into a black temporary image, then the edge fill
   * into the white output. */
  const uint64_t outSize = static_cast<uint64_t>(desW) * desH * bpp;
  OvBuffer<uint8_t> crop = OvAlloc<uint8_t>(outSize);
  if (*ucppDesImg != nullptr) {
    FreeMemoryBlock(*ucppDesImg);
    *ucppDesImg = nullptr;
  }
  if (!crop) {
    CDFCF_OUT(kMethod, "Low memory!");
    return -4001;
  }
  OvBuffer<uint8_t> out = OvAlloc<uint8_t>(outSize, false);
  if (!out) {
    CDFCF_OUT(kMethod, "Low memory!");
    return -4001;
  }
  memset(out.get(), 255, outSize);
  scanMode.Set(bpp == 3 ? 4 : 2);
  pNi->OutImage.OutMode = static_cast<uint16_t>(bpp == 3 ? 4 : 2);
  CDFCDeskewOnly(pSrc, static_cast<uint64_t>(iW), static_cast<uint64_t>(iH), 0, 0, static_cast<int>(desW),
                 static_cast<int>(desH), crop.get(), finalAngle, bpp, shift_x, shift_y, pNi);
  pNi->OutImage.OutMode = scanMode.saved;
  pNi->OutImage.ImageWidth = desW;
  pNi->OutImage.ImageHeight = desH;
  DebugSaveImage(0, crop.get(), static_cast<int>(desW), static_cast<int>(desH), static_cast<int>(desW) * bpp,
                 bpp == 3 ? 4 : 2, usR, usR, "CropDeskewForCamera_ucppDesImg_Crop.tif");
  pNi->InImage.Line = desH;
  pNi->InImage.Pixel = desW;
  pNi->InImage.BytesPerLine = desW * static_cast<uint32_t>(bpp);
  *dwpDesW = desW;
  *dwpDesH = desH;
  const int fe = CDFCFillEdge(crop.get(), static_cast<int>(desW), static_cast<int>(desH), usR, out.get(), dwpDesW,
                              dwpDesH, pNi);
  if (fe != 0) {
    /* No half-done image is handed out as a success. */
    CDFCF_LOG("out(CDFCFillEdge fail! Error:%d): \n", fe);
    *dwpDesW = 0;
    *dwpDesH = 0;
    return fe;
  }
  pNi->OutImage.ImageWidth = *dwpDesW;
  pNi->OutImage.ImageHeight = *dwpDesH;
  pNi->OutImage.OutMode = scanMode.saved;
  *ucppDesImg = out.release();
  DebugSaveImage(0, *ucppDesImg, static_cast<int>(*dwpDesW), static_cast<int>(*dwpDesH),
                 static_cast<int>(*dwpDesW) * bpp, bpp == 3 ? 4 : 2, usR, usR, "CropDeskewForCamera_ucppDesImg.tif");
  CDFCF_TIME("Rotate", Tick() - t0);
  CDFCF_TIME("Total", Tick() - tTotal);
  CDFCF_LOG("out(Success): \n");
  return 0;
}
