/*
 * dropcolor.cpp - listed-colour dropout
 *
 *   DoDropColor          up to six listed ink colours dropped against the
 *                        paper: gray or 1-bit page of what is left
 *   DDCLineNormals       fixed-point normals and offsets of the drop lines
 *   DDCLineDistance, DDCDistances   pixel distances and their histogram
 *   DDCLevels, DDCGrayValue         the stretch of distances to gray
 *
 * Each listed colour C and the paper P span a line in RGB space: the
 * paper, the ink and their mixtures lie on it. A pixel's distance from
 * the nearest line, measured along the part of (keep - P) perpendicular to
 * the line, is its darkness: dropped inks and paper come out near 0, the
 * kept ink and black text far away. The normals are unit vectors times
 * 1024, so the per-pixel work is integer dot products and a shift.
 *
 * The 1-bit page has (width + 7) / 8 bytes per line and its pad bits are
 * white, so that the last width mod 8 columns of a line are kept.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/autodrop.h"
#include "color/colorlog.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/tiff.h"
#include "threshold/scaneye.h"

namespace {

/* Bytes per pixel and offset of the R byte by scan mode. */
void PixelLayout(int scanMode, int* bpp, int* o) {
  switch (scanMode & 0x7F) {
    case 4: *bpp = 3; *o = 0; return;
    case 8: *bpp = 4; *o = 0; return;
    case 16: *bpp = 4; *o = 1; return;
    default: *bpp = 0; *o = 0; return;
  }
}

bool IsBlack(const int c[3]) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

}  // namespace

int DDCLineCount(const int slots[6][3]) {
  int k = 0;
  for (int i = 5; i >= 1; --i)
    if (!IsBlack(slots[i])) {
      k = i;
      break;
    }
  for (int i = 1; i <= k; ++i)
    if (IsBlack(slots[i])) return 6;
  return k + 1;
}

void DDCLineNormals(const int slots[6][3], int n, const int P[3], const int keep[3], int N[6][3], int off[6]) {
  const int K[3] = {keep[0] - P[0], keep[1] - P[1], keep[2] - P[2]};
  for (int i = 0; i < n; ++i) {
    const int D[3] = {slots[i][0] - P[0], slots[i][1] - P[1], slots[i][2] - P[2]};
    const int kd = K[0] * D[0] + K[1] * D[1] + K[2] * D[2];
    const int dd = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
    N[i][0] = N[i][1] = N[i][2] = 0;
    if (dd != 0) {
      const double ratio = static_cast<double>(kd) / static_cast<double>(dd);
      const double nv[3] = {K[0] - ratio * D[0], K[1] - ratio * D[1], K[2] - ratio * D[2]};
      const double len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
      if (len != 0.0)
        for (int c = 0; c < 3; ++c) N[i][c] = static_cast<int>(nv[c] / len * 1024.0);
    }
    off[i] = N[i][0] * P[0] + N[i][1] * P[1] + N[i][2] * P[2];
  }
}

int DDCLineDistance(const int N[3], int off, int r, int g, int b) {
  const int x = N[0] * r + N[1] * g + N[2] * b - off;
  return std::abs(x >> 10);
}

void DDCDistances(const uint8_t* pSrc, uint64_t count, int bpp, int o, const int N[6][3], const int off[6], int n,
                  int cap, int32_t* pDist, int32_t* pHist) {
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* px = pSrc + i * bpp + o;
    int d = cap;
    for (int l = 0; l < n; ++l) {
      const int dl = DDCLineDistance(N[l], off[l], px[0], px[1], px[2]);
      if (dl < d) d = dl;
    }
    pDist[i] = d;
    ++pHist[d];
  }
}

void DDCLevels(const int32_t* pHist, uint64_t count, int cap, int* pHigh, int* pLow, int* pRawHigh) {
  const int64_t T = static_cast<int64_t>(0.001 * static_cast<double>(count));
  const int64_t S = static_cast<int64_t>(0.6 * static_cast<double>(count));
  const int top = cap <= 255 ? 255 : cap - 1;
  int high = 0;
  int64_t above = 0;
  for (int t = top; t >= 0; --t) {
    above += pHist[t];
    if (above > T) {
      high = t;
      break;
    }
  }
  const int raw = high;
  if (high == cap) high -= 4;
  int lowPoint = -1;
  int64_t below = pHist[0] + pHist[1] + pHist[2];
  for (int j = 3; j <= top - 4; ++j) {
    below += pHist[j];
    const int32_t* h = pHist;
    if (!(h[j - 3] > h[j - 2] && h[j - 2] > h[j - 1] && h[j - 1] > h[j])) continue;
    const bool a = h[j] > h[j + 1] && h[j + 1] > h[j + 2] && h[j + 2] > h[j + 3] && h[j] - h[j + 1] <= 999 &&
                   h[j + 1] - h[j + 2] <= 999 && h[j + 2] - h[j + 3] <= 999;
    const bool b = h[j + 1] >= h[j] && below > S;
    if (a || b) {
      lowPoint = j;
      break;
    }
  }
  int low = lowPoint;
  if (lowPoint < 0 || lowPoint > 3 * (raw / 4)) low = 11;
  *pHigh = high;
  *pLow = low;
  if (pRawHigh) *pRawHigh = raw;
}

int DDCGrayValue(int d, int high, int low, int scale) {
  if (d >= high) return 0;
  if (d <= low) return 255;
  return 255 - static_cast<int>((static_cast<int64_t>(d - low) * scale) / 1024);
}

int DDCAdvDropValue(int d, int high, int low) {
  const int v = high + low - d;
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

int DDCDarken(int v, int k) { return (v != 255 && v > k) ? v - k : v; }

int DoDropColor(const uint8_t* pSrc, int lWidth, int lHeight, uint16_t usR, int colorFilter, const uint8_t* pColorMap,
                int maskLabel, DropColorEntry* pList, int colorCount, int BackGround_R, int BackGround_G,
                int BackGround_B, int Keep_R, int Keep_G, int Keep_B, int dropLevel, uint8_t** pDes,
                uint32_t* plWidth, uint32_t* plHeight, NIDATA* pNi, long* pStatus) {
  (void)plWidth;
  (void)plHeight;
  PG_LOG(1, "[%s:%d] %s in: \n", "DoDropColor");
  PG_LOG(1, "[%s:%d] %s in: Keep_R=%d , Keep_G=%d, Keep_B=%d \n", "DoDropColor", Keep_R, Keep_G, Keep_B);
  PG_LOG(1, "[%s:%d] %s in: BackGround_R=%d , BackGround_G=%d, BackGround_B=%d \n", "DoDropColor", BackGround_R,
         BackGround_G, BackGround_B);
  if (colorCount <= 0 || colorCount > 6) return ERR_NOTSUPPORT;
  if (pSrc == nullptr || pDes == nullptr || *pDes == nullptr || pList == nullptr) return ERR_ILLEGALINPUTBUFFER;
  if (pNi == nullptr || lWidth <= 0 || lHeight <= 0 || (colorFilter == 5 && pColorMap == nullptr))
    return ERR_BADVALUE;
  int bpp = 0, o = 0;
  PixelLayout(pNi->InImage.ScanMode, &bpp, &o);
  const uint64_t count = uint64_t(lWidth) * uint64_t(lHeight);
  OvBuffer<int32_t> dist = OvAlloc<int32_t>(count);
  if (!dist) return ERR_LOWMEMORY;

  // Colours that are the paper itself have no line.
  for (int i = 0; i < colorCount;) {
    const DropColorEntry& e = pList[i];
    if (e.Drop_R == BackGround_R && e.Drop_G == BackGround_G && e.Drop_B == BackGround_B) {
      memmove(pList + i, pList + i + 1, sizeof(DropColorEntry) * size_t(colorCount - i - 1));
      --colorCount;
    } else {
      ++i;
    }
  }
  if (colorCount == 0) return 1;

  int slots[6][3] = {};
  for (int i = 0; i < colorCount; ++i) {
    slots[i][0] = pList[i].Drop_R;
    slots[i][1] = pList[i].Drop_G;
    slots[i][2] = pList[i].Drop_B;
  }
  // An absent slot below a present one makes every empty slot a line to black.
  const int n = DDCLineCount(slots);

  const int P[3] = {BackGround_R, BackGround_G, BackGround_B};
  const int keep[3] = {Keep_R, Keep_G, Keep_B};
  int N[6][3], off[6];
  DDCLineNormals(slots, n, P, keep, N, off);
  int cap = 499;
  for (int i = 0; i < n; ++i) {
    const int bd = std::abs(off[i] >> 10);
    if (bd < cap) cap = bd;
  }
  int32_t hist[500] = {};
  DDCDistances(pSrc, count, bpp, o, N, off, n, cap, dist.get(), hist);

  int high = 0, low = 0;
  DDCLevels(hist, count, cap, &high, &low, nullptr);
  if (colorFilter == 5) PG_LOG(1, "[%s:%d] %s in: Max=%d , min=%d\n", "DoDropColor", high, low);
  // Only a real range has a slope; otherwise the gray value has two results.
  const int scale = high > low ? static_cast<int>(255.0 / (high - low) * 1024.0) : 0;

  pNi->OutImage.Gray.Mode = 2;
  const int32_t* d = dist.get();
  const int darken = 2 * dropLevel + 1;
  auto maskPixel = [&](uint64_t i) { return pColorMap != nullptr && pColorMap[i] == maskLabel; };
  auto gByte = [&](uint64_t i) { return pSrc[i * bpp + o + 1]; };
  if (pNi->OutImage.OutMode == 2) {
    uint8_t* out = *pDes;
    if (pNi->OutImage.Gray.AdvDrop & 0x20) {
      for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(DDCAdvDropValue(d[i], high, low));
    } else {
      PG_LOG(1, "[%s:%d] %s 1. gray by distance\n", "DoDropColor");
      for (uint64_t i = 0; i < count; ++i)
        out[i] = maskPixel(i) ? gByte(i) : static_cast<uint8_t>(DDCGrayValue(d[i], high, low, scale));
      if (pNi->OutImage.Gray.DropThreshold != 10) {
        PG_LOG(1, "[%s:%d] %s 2. darkening by %d\n", "DoDropColor", darken);
        for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(DDCDarken(out[i], darken));
      }
    }
  } else {
    OvBuffer<uint8_t> work = OvAlloc<uint8_t>(count);
    if (!work) return ERR_LOWMEMORY;
    uint8_t* w = work.get();
    if (colorFilter == 5) {
      for (uint64_t i = 0; i < count; ++i) {
        if (maskPixel(i) || d[i] >= high) {
          w[i] = 0;
        } else if (d[i] <= low) {
          w[i] = 255;
        } else {
          const int s = static_cast<int>((static_cast<int64_t>(d[i] - low) * scale) / 1024);
          w[i] = s > 55 ? 0 : (pColorMap[i] == 0 || s == 0) ? 255 : 0;
        }
      }
    } else {
      PG_LOG(1, "[%s:%d] %s 3. gray for the threshold\n", "DoDropColor");
      for (uint64_t i = 0; i < count; ++i)
        w[i] = maskPixel(i) ? gByte(i) : static_cast<uint8_t>(DDCGrayValue(d[i], high, low, scale));
      if ((nDebugLevel & OV_DEBUG_IMAGES) && lWidth <= INT32_MAX)
        DebugSaveImage(0, w, lWidth, lHeight, lWidth, 2, usR, usR, "ACD_test.tif");
    }
    // The dynamic threshold reads the work image as the record describes it.
    const uint32_t bwBytes = (uint32_t(lWidth) + 7) >> 3;
    pNi->InImage.Pixel = uint32_t(lWidth);
    pNi->InImage.Line = uint32_t(lHeight);
    pNi->InImage.BytesPerLine = uint32_t(lWidth);
    pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(bwBytes);
    pNi->InImage.BitsPerPixel = 8;
    pNi->InImage.SamplesPerPixel = 1;
    pNi->InImage.ScanMode = 2;
    pNi->OutImage.BW.Mode = 1;
    if (bwBytes > 0xFFFF || DoScanEye(*pDes, w, pNi, pNi->InImage.Line, pStatus, 0) != 0)
      Gray2BW(*pDes, w, uint32_t(lHeight), uint32_t(lWidth), bwBytes, 128, 255);
    ACDWhitePadBits(*pDes, uint32_t(lWidth), uint32_t(lHeight), bwBytes);
  }
  PG_LOG(1, "[%s:%d] %s <== Out: \n", "DoDropColor");
  return 0;
}
