/*
 * cameracropfind.cpp - camera-photo crop and deskew, projection method
 *
 *   CropDeskewForCameraFindArea   orientation, angle refinement, edges and
 *                                 the final rotation and crop
 *   CDFCOrientation               the orientation engine it asks (AOP_Main)
 *
 * Detection runs on a reduced copy of the photo (the proxy, "50dpi" in the
 * log although its scale follows the photo's size). The orientation engine
 * gives the text angle; the angle is refined over 21 rotations of a
 * black-and-white proxy, one degree apart, by how the row darkness
 * histogram spreads; the document's edges come from the white counts of
 * the best rotation's rows and columns. Only the last rotation touches the
 * full photo.
 *
 * The rotated proxy and its projections are sized for the largest box over
 * all angles (an elongated photo needs more at some angle than at the
 * first). An undecided orientation counts as 0 degrees. An 8-bit photo
 * comes out gray (OutMode 2), a colour one as 3-byte RGB (OutMode 4) or as
 * 4-byte pixels when OutMode 8 or 16 is asked for; the output block holds
 * the bytes per pixel of what is written.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "corrections/cameracrop.h"
#include "corrections/cameracropint.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orientation/aoengine.h"
#include "toolkit/scaling.h"

CDFCOrientationFn CDFCOrientation = AOP_Main;

using cdfc::kRadian;
using cdfc::Normalise;
using cdfc::Tick;

namespace {

/* Rotated box of a w x h image at angle a (radians). */
struct Box {
  int width, height, minX, minY;
};

Box RotatedBox(int w, int h, double a) {
  const double c = std::cos(a), s = std::sin(a);
  int32_t xs[4] = {0, static_cast<int>(c * (w - 1)), static_cast<int>(s * (h - 1)),
                   static_cast<int>(c * (w - 1) + s * (h - 1))};
  int32_t ys[4] = {0, static_cast<int>(-(w - 1) * s), static_cast<int>((h - 1) * c),
                   static_cast<int>(-(w - 1) * s + (h - 1) * c)};
  CDFCMinFirst(xs);
  CDFCMinFirst(ys);
  Box b;
  b.width = std::max({xs[1], xs[2], xs[3]}) - xs[0];
  b.height = std::max({ys[1], ys[2], ys[3]}) - ys[0];
  b.minX = xs[0];
  b.minY = ys[0];
  return b;
}

/* What the edge search needs of one rotation. */
struct Record {
  int negMinX = 0, negMinY = 0, dW = 0, dH = 0, O = 0, R = 0, p1 = 0, p2 = 0;
  OvBuffer<int32_t> rowWhite, colWhite;
};

/* Top (left) edge and bottom (right) edge of one axis of n counts. */
void EdgeSearch(const int32_t* count, int n, int T, int* first, int* last) {
  if (n <= 1) {
    *first = 0;
    *last = std::max(n - 1, 0);
    return;
  }
  int top = n - 1;
  for (int k = 3 * (n >> 3); k >= 0; --k) {
    if (count[k] <= T) continue;
    top = k;
    if (k > 9) {
      bool quiet = true;
      for (int i = 1; i <= 9; ++i) quiet = quiet && count[k - i] < T;
      if (quiet) break;
    }
  }
  int bottom = 0;
  for (int k = 5 * (n >> 3); k <= n - 1; ++k) {
    if (count[k] <= T) continue;
    bottom = k;
    if (k < n - 11) {
      bool quiet = true;
      for (int i = 1; i <= 9; ++i) quiet = quiet && count[k + i] < T;
      if (quiet) break;
    }
  }
  if (top == n - 1) top = 0;
  if (bottom == 0) bottom = n - 1;
  if (top >= bottom) top = 0, bottom = n - 1;
  *first = top;
  *last = bottom;
}

}  // namespace

int CDFCScaleRatio(int width, int height) {
  int r = std::min(width, height) / 300;
  if (r < 1) r = 1;
  if (r > 20) r = 10; /* not 20: the proxy of a huge photo stays small */
  return r;
}

int CropDeskewForCameraFindArea(const uint8_t* pSrc, int iW, int iH, uint16_t usR, uint8_t** ucppDesImg,
                                uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNi) {
  CDFCF_LOG("in: \n");
  const uint64_t tTotal = Tick();
  if (iW <= 0 || iH <= 0 || pSrc == nullptr || ucppDesImg == nullptr || dwpDesW == nullptr || dwpDesH == nullptr ||
      pNi == nullptr) {
    CDFCF_LOG("out(W or H value Error!): \n");
    return -4003;
  }
  CDFCF_LOG("iH=%d, iW=%d, usR=%d\n", iH, iW, usR);
  const int depth = pNi->InImage.BitsPerPixel;
  /* The depth decides how many bytes the orientation engine reads, so it is
   * checked before the engine runs. */
  if (depth != 8 && depth != 24) {
    CDFCF_OUT("CropDeskewForCameraFindArea", "Input mode is not support!");
    return -4002;
  }
  const int bpp = depth == 24 ? 3 : 1;
  if (static_cast<int64_t>(iW) * bpp > INT_MAX) {
    CDFCF_LOG("out(W or H value Error!): \n");
    return -4003;
  }
  cdfc::ScanModeGuard scanMode(pNi);
  const uint16_t entryOutMode = pNi->OutImage.OutMode;

  /* Orientation of the whole photo. */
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
  /* Undecided (-1) means no turn, not a turn of -1 degree. */
  if (!(AODegree >= 0 && AODegree < 360)) AODegree = 0;

  /* Proxy. */
  t0 = Tick();
  const int ScaleRatio = CDFCScaleRatio(iW, iH);
  const int pw = iW / ScaleRatio, ph = iH / ScaleRatio;
  CDFCF_LOG("ScaleRatio=%d, i50dpiW=%d, i50dpiH=%d\n", ScaleRatio, pw, ph);
  const uint64_t proxySize = static_cast<uint64_t>(pw) * ph;
  OvBuffer<uint8_t> gray;
  const int grc = cdfc::GrayProxy(pSrc, iW, iH, depth, pw, ph, usR, pNi, "CropDeskewForCameraFindArea",
                                  "CropDeskewCamera_50dpi_Scaling_Raw.tif", "CropDeskewCamera_50dpi_Raw.tif", &gray);
  if (grc != 0) return grc;

  /* Threshold from the mode of the centre block. */
  int t = 0, TH = 128;
  if (pw >= 8 && ph >= 8) {
    int hist[256] = {0}, best = 0;
    for (int y = 3 * (ph >> 3); y < 5 * (ph >> 3); ++y)
      for (int x = 3 * (pw >> 3); x < 5 * (pw >> 3); ++x) {
        const int v = gray.get()[static_cast<int64_t>(y) * pw + x];
        if (++hist[v] > best) best = hist[v], t = v;
      }
    const int I = t <= 127 ? t + 20 : t - 20;
    TH = I > 128 ? (I + 128) >> 1 : 128;
  }
  CDFCF_LOG("TH=%d\n", TH);
  OvBuffer<uint8_t> bw = OvAlloc<uint8_t>(proxySize);
  if (!bw) {
    CDFCF_OUT("CropDeskewForCameraFindArea", "Low memory!");
    return -4001;
  }
  for (uint64_t i = 0; i < proxySize; ++i) {
    const int g = gray.get()[i];
    bw.get()[i] = (t > 128 ? g > TH : g <= TH) ? 255 : 0;
  }
  gray.reset();
  DebugSaveImage(0, bw.get(), pw, ph, pw, 2, usR, usR, "CropDeskewCamera_50dpi_BW.tif");
  CDFCF_TIME("Preprocess", Tick() - t0);

  /* Angle search. Every buffer is sized for the largest box of the 21. */
  t0 = Tick();
  Box boxes[21];
  int maxW = 1, maxH = 1;
  for (int m = -10; m <= 10; ++m) {
    boxes[m + 10] = RotatedBox(pw, ph, Normalise(m + AODegree) * kRadian);
    maxW = std::max(maxW, boxes[m + 10].width);
    maxH = std::max(maxH, boxes[m + 10].height);
  }
  const uint64_t rotSize = static_cast<uint64_t>(maxW) * maxH;
  OvBuffer<uint8_t> rot = OvAlloc<uint8_t>(rotSize);
  OvBuffer<int32_t> rowDark = OvAlloc<int32_t>(maxH), rowWhite = OvAlloc<int32_t>(maxH);
  OvBuffer<int32_t> colDark = OvAlloc<int32_t>(maxW), colWhite = OvAlloc<int32_t>(maxW);
  Record bestRec, zeroRec;
  bestRec.rowWhite = OvAlloc<int32_t>(maxH), bestRec.colWhite = OvAlloc<int32_t>(maxW);
  zeroRec.rowWhite = OvAlloc<int32_t>(maxH), zeroRec.colWhite = OvAlloc<int32_t>(maxW);
  if (!rot || !rowDark || !rowWhite || !colDark || !colWhite || !bestRec.rowWhite || !bestRec.colWhite ||
      !zeroRec.rowWhite || !zeroRec.colWhite) {
    CDFCF_OUT("CropDeskewForCameraFindArea", "Low memory!");
    return -4001;
  }
  int tempMax = 0, temp_m = 0;
  scanMode.Set(2);
  for (int m = -10; m <= 10; ++m) {
    const double angle = Normalise(m + AODegree) * kRadian;
    const Box& b = boxes[m + 10];
    const int dW = b.width, dH = b.height;
    CDFCF_LOG("m=%d, dW=%d, dH=%d, minX=%d, minY=%d\n", m, dW, dH, b.minX, b.minY);
    memset(rot.get(), 0, rotSize);
    CDFCDeskewOnly(bw.get(), pw, ph, 0, 0, dW, dH, rot.get(), angle, 1, b.minX, b.minY, pNi);
    DebugSaveImage(0, rot.get(), dW, dH, dW, 2, usR, usR, "CropDeskewForCamera_ucp50dpiBWImg_Deskew.tif");
    int Q = 0, R = 0, O = 0;
    for (int y = 0; y < dH; ++y) {
      const uint8_t* row = rot.get() + static_cast<int64_t>(y) * dW;
      int dark = 0, white = 0;
      for (int x = 0; x < dW; ++x) dark += row[x] <= 128, white += row[x] == 255;
      rowDark.get()[y] = dark;
      rowWhite.get()[y] = white;
      if (y > (dH >> 2) && y < 3 * (dH >> 2)) Q = std::max(Q, dark), R = std::max(R, white);
    }
    for (int x = 0; x < dW; ++x) {
      int dark = 0, white = 0;
      for (int y = 0; y < dH; ++y) {
        const int v = rot.get()[static_cast<int64_t>(y) * dW + x];
        dark += v <= 128, white += v == 255;
      }
      colDark.get()[x] = dark;
      colWhite.get()[x] = white;
      if (x > (dW >> 2) && x < 3 * (dW >> 2)) O = std::max(O, white);
    }
    int classes[5] = {0, 0, 0, 0, 0};
    for (int y = 0; y < dH; ++y) {
      const int J = rowDark.get()[y];
      int k;
      if (J >= 3 * (Q >> 2))
        k = 0;
      else if (J >= (Q >> 1))
        k = 1;
      else if (J >= (Q >> 2))
        k = 2;
      else if (J > 0)
        k = 3;
      else
        k = 4;
      ++classes[k];
      if (J > (Q >> 1)) memset(rot.get() + static_cast<int64_t>(y) * dW, 128, static_cast<size_t>(J));
    }
    int pct[5];
    for (int k = 0; k < 5; ++k) pct[k] = dH > 0 ? classes[k] * 100 / dH : 0;
    DebugSaveImage(0, rot.get(), dW, dH, dW, 2, usR, usR, "CropDeskewForCamera_ucp50dpiBWImg_Deskew_VHist.tif");
    CDFCF_LOG("m=%d, percentage=%d %d %d %d %d, ProjectToVer_Hist_max_Black=%d\n", m, pct[0], pct[1], pct[2], pct[3],
              pct[4], Q);
    auto keep = [&](Record& r) {
      r.negMinX = -b.minX, r.negMinY = -b.minY, r.dW = dW, r.dH = dH, r.O = O, r.R = R;
      r.p1 = pct[1], r.p2 = pct[2];
      memcpy(r.rowWhite.get(), rowWhite.get(), sizeof(int32_t) * static_cast<size_t>(dH));
      memcpy(r.colWhite.get(), colWhite.get(), sizeof(int32_t) * static_cast<size_t>(dW));
    };
    if (m == 0) keep(zeroRec);
    const int score = pct[2] + pct[3];
    bool take = false;
    if (score > 0 && score > tempMax)
      take = true;
    else if (score > 0 && score == tempMax)
      take = std::abs(pct[1] - pct[2]) < std::abs(bestRec.p1 - bestRec.p2) && pct[3] != 0;
    if (take) {
      tempMax = score;
      temp_m = m;
      keep(bestRec);
    }
  }
  const Record& rec = tempMax != 0 ? bestRec : zeroRec;
  CDFCF_LOG("tempMax=%d, temp_m=%d, best dW=%d dH=%d, offset-0 dW=%d dH=%d\n", tempMax, temp_m, bestRec.dW,
            bestRec.dH, zeroRec.dW, zeroRec.dH);
  bw.reset();
  rot.reset();
  rowDark.reset(), rowWhite.reset(), colDark.reset(), colWhite.reset();
  CDFCF_TIME("Project", Tick() - t0);

  /* Final angle and crop bounds in the chosen rotation's box. */
  t0 = Tick();
  const double finalAngle = Normalise((tempMax != 0 ? temp_m : 0) + AODegree) * kRadian;
  int UpperBound = 0, LowerBound = std::max(rec.dH - 1, 0), LeftBound = 0, RightBound = std::max(rec.dW - 1, 0);
  if (pNi->OutImage.AutoCrop != 0 || pNi->OutImage.Rotate == 0) {
    EdgeSearch(rec.rowWhite.get(), rec.dH, static_cast<int>(0.1 * rec.R), &UpperBound, &LowerBound);
    EdgeSearch(rec.colWhite.get(), rec.dW, static_cast<int>(0.1 * rec.O), &LeftBound, &RightBound);
  }
  const uint32_t desW = static_cast<uint32_t>((RightBound - LeftBound) * ScaleRatio);
  const uint32_t desH = static_cast<uint32_t>((LowerBound - UpperBound) * ScaleRatio);
  const int shift_x = (LeftBound - rec.negMinX) * ScaleRatio, shift_y = (UpperBound - rec.negMinY) * ScaleRatio;
  CDFCF_LOG("Bound U=%d D=%d L=%d R=%d, W=%u, H=%u, shift_x=%d, shift_y=%d\n", UpperBound, LowerBound, LeftBound,
            RightBound, desW, desH, shift_x, shift_y);
  *dwpDesW = desW;
  *dwpDesH = desH;

  /* Output: gray for an 8-bit photo; for a colour one the bytes per pixel
   * of the mode the rotation writes. */
  int outMode, outBpp, type;
  if (depth == 8) {
    outMode = 2, outBpp = 1, type = 1;
    scanMode.Set(2);
  } else {
    const int asked = entryOutMode & 0x7F;
    outMode = asked == 8 || asked == 16 ? asked : 4;
    outBpp = outMode == 4 ? 3 : 4;
    type = 3;
    scanMode.Set(4); /* the source is 3-byte RGB whatever ScanMode says */
  }
  pNi->OutImage.OutMode = static_cast<uint16_t>(outMode);
  if (*ucppDesImg != nullptr) {
    FreeMemoryBlock(*ucppDesImg);
    *ucppDesImg = nullptr;
  }
  const uint64_t outSize = static_cast<uint64_t>(desW) * desH * outBpp;
  *ucppDesImg = static_cast<uint8_t*>(AllocateMemory(nullptr, std::max<uint64_t>(outSize, 1), 0));
  if (*ucppDesImg == nullptr) {
    CDFCF_OUT("CropDeskewForCameraFindArea", "Low memory!");
    return -4001;
  }
  memset(*ucppDesImg, 255, outSize);
  CDFCDeskewOnly(pSrc, static_cast<uint64_t>(iW), static_cast<uint64_t>(iH), 0, 0, static_cast<int>(desW),
                 static_cast<int>(desH), *ucppDesImg, finalAngle, type, shift_x, shift_y, pNi);
  pNi->OutImage.ImageWidth = desW;
  pNi->OutImage.ImageHeight = desH;
  pNi->OutImage.OutMode = static_cast<uint16_t>(outMode);
  DebugSaveImage(0, *ucppDesImg, static_cast<int>(desW), static_cast<int>(desH), static_cast<int>(desW) * outBpp,
                 outMode, usR, usR, "CropDeskewForCamera_ucppDesImg.tif");
  CDFCF_TIME("Rotate", Tick() - t0);
  CDFCF_TIME("Total", Tick() - tTotal);
  CDFCF_LOG("out(Success): \n");
  return 0;
}

int cdfc::GrayProxy(const uint8_t* pSrc, int iW, int iH, int depth, int pw, int ph, uint16_t usR, NIDATA* pNi,
                    const char* who, const char* colourDump, const char* grayDump, OvBuffer<uint8_t>* gray,
                    OvBuffer<uint8_t>* colourOut) {
  const uint64_t proxySize = static_cast<uint64_t>(pw) * ph;
  *gray = OvAlloc<uint8_t>(proxySize);
  if (!*gray) {
    CDFCF_OUT(who, "Low memory!-Allocate(ucp50dpiGrayImg) fail!");
    return -4001;
  }
  if (depth == 8) {
    char* dst = reinterpret_cast<char*>(gray->get());
    const int rc = OVScaling(pSrc, iW, iH, iW, 2, &dst, pw, ph, pw, 2, 8, 3);
    if (rc != 0) {
      if (nDebugLevel != 0)
        DebugLogPrintf(1, "", "", "[%s:%d] %s out(OVScaling fail! Error:%d): \n", "CropDeskewForCamera", __LINE__, who,
                       rc);
      gray->reset();
      return rc;
    }
  } else {
    OvBuffer<uint8_t> colour = OvAlloc<uint8_t>(proxySize * 3);
    if (!colour) {
      CDFCF_OUT(who, "Low memory!-Allocate(ucp50dpiColorImg) fail!");
      gray->reset();
      return -4001;
    }
    char* dst = reinterpret_cast<char*>(colour.get());
    const int rc = OVScaling(pSrc, iW, iH, iW * 3, 4, &dst, pw, ph, pw * 3, 4, 24, 3);
    if (rc != 0) {
      if (nDebugLevel != 0)
        DebugLogPrintf(1, "", "", "[%s:%d] %s out(OVScaling fail! Error:%d): \n", "CropDeskewForCamera", __LINE__, who,
                       rc);
      gray->reset();
      return rc;
    }
    DebugSaveImage(0, colour.get(), pw, ph, pw * 3, 4, usR, usR, colourDump);
    pNi->InImage.Pixel = static_cast<uint32_t>(pw);
    pNi->InImage.Line = static_cast<uint32_t>(ph);
    const int gc = CDFCColor2Gray(gray->get(), colour.get(), 1, 0, 0, pNi);
    pNi->InImage.Pixel = static_cast<uint32_t>(iW);
    pNi->InImage.Line = static_cast<uint32_t>(iH);
    if (gc != 0) {
      if (nDebugLevel != 0)
        DebugLogPrintf(1, "", "", "[%s:%d] %s out(CDFCColor2Gray fail! Error:%d): \n", "CropDeskewForCamera", __LINE__,
                       who, gc);
      gray->reset();
      return gc;
    }
    if (colourOut != nullptr) *colourOut = std::move(colour);
  }
  DebugSaveImage(0, gray->get(), pw, ph, pw, 2, usR, usR, grayDump);
  return 0;
}
