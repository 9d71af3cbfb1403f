/*
 * scaneye2.cpp - second dynamic threshold method (mode 10)
 *
 *   DoScanEye2, GraySubArea2BW, ScanEye2TierOf, PlanScanEye2,
 *   ScanEye2EdgeMaps, ScanEye2EdgeCut, ScanEye2EdgeClasses
 *
 * The method: the paper rectangle and the modes of the page (paper-edge
 * search); the padded page and thumbnail with the foreground statistics;
 * a 3 x 3 and a 5 x 5 gradient over the paper area, each cut at a level
 * read from its own smoothed histogram (the first level past the peak where
 * the histogram has fallen low and stopped falling); then either one global
 * threshold for a plainly two-tone page, or the region method.
 *
 * Gradient shares go to the darker side of a step, so strength gathers on
 * ink rather than on the paper beside it. An edge cell with at most one
 * other edge cell in its 5 x 5 window is dropped as noise.
 *
 * The caller's record carries the padded size during the call; every
 * return puts Pixel, Line and BackgroundColor back as they came.
 */
#include "threshold/scaneye2.h"

#include <algorithm>
#include <cstring>

#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/product.h"
#include "frame/tiff.h"
#include "threshold/paperedge.h"
#include "threshold/regions2.h"
#include "threshold/state.h"
#include "threshold/stats2.h"
#include "threshold/thlog.h"

ScanEye2Tier ScanEye2TierOf(unsigned xRes) {
  if (xRes < 200) return {4, 1, 8};
  if (xRes < 250) return {6, 2, 12};
  if (xRes < 350) return {8, 3, 16};
  if (xRes < 450) return {9, 3, 18};
  if (xRes < 750) return {10, 4, 20};
  return {10, 6, 20};
}

ScanEye2Plan PlanScanEye2(uint64_t W, uint64_t H, int p, int n) {
  ScanEye2Plan s{};
  s.W = W;
  s.H = H;
  s.p = uint64_t(p);
  s.n = uint64_t(n);
  s.Wp = W + 2 * s.p;
  s.Hp = H + 2 * s.p;
  s.tw = W / s.n;
  s.th = H / s.n;
  s.TW = s.tw + 2 * s.p;
  s.TH = s.th + 2 * s.p;
  s.Q = (s.TW + 1) * (s.TH + 1);
  s.I = W * H;
  s.hw = s.tw / 2;
  s.hh = s.th / 2 + 1;
  s.Nh = s.hw * s.hh;
  s.K = s.Nh / 128;
  s.S0 = std::max(s.I, 4 * s.Q) + 2 * s.Q + s.Wp * s.Hp + s.I;
  s.size = s.S0 + 4 * s.Wp * s.Hp;
  if (s.size > kScanEye2Budget) {
    s.size = s.S0 + std::max(2 * s.Nh, 4 * s.Wp * (2 * s.p + 21));
    s.banded = true;
  }
  const uint64_t T = 8 * (s.hw + 2) + 256 * s.K + 44 * (s.Nh / 8) + 8 * s.Nh;
  if (s.size < s.S0 + T) {
    s.K = 0;
    s.size += 84 * s.Wp;
  }
  return s;
}

long GraySubArea2BW(uint8_t* pDes, const uint8_t* pPlane, long lines, long length, long outbytes, int threshold,
                    int BackgroundColor, long unused, long border) {
  (void)unused;
  TH_LOG("%s in: length=%d, inbytes=%d, outbytes=%d, threshold=%d, BackgroundColor=%d\n", "GraySubArea2BW",
         int(length), int(lines), int(outbytes), threshold, BackgroundColor);
  if (pDes && pPlane && lines > 0 && length > 0 && outbytes > 0) {
    const long stride = length + 2 * border;
    const long c = std::min(length / 8, outbytes);
    for (long r = 0; r < lines; ++r) {
      const uint8_t* src = pPlane + (r + border) * stride + border;
      uint8_t* dst = pDes + r * outbytes;
      for (long j = 0; j < c; ++j) {
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i) b = static_cast<uint8_t>((b << 1) | (src[8 * j + i] >= threshold ? 1 : 0));
        dst[j] = b;
      }
    }
  }
  TH_LOG("%s Out: Success\n", "GraySubArea2BW");
  return 0;
}

uint32_t ScanEye2EdgeMaps(const uint8_t* pThumb, uint8_t* pEdge33, uint8_t* pEdge55, long TW, long TH, long xs,
                          long ys, long xe, long ye, uint32_t* pHist33, uint32_t* pHist55, int* pMean33,
                          int* pMean55) {
  memset(pHist33, 0, 256 * sizeof(uint32_t));
  memset(pHist55, 0, 256 * sizeof(uint32_t));
  const long yEnd = std::min(ye, TH - 1);
  if (ys > ye || ys >= TH || xs >= xe) {
    memset(pEdge33, 0, size_t(TW) * size_t(TH));
    memset(pEdge55, 0, size_t(TW) * size_t(TH));
    *pMean33 = *pMean55 = 1;
    return 0;
  }
  uint16_t* E33 = reinterpret_cast<uint16_t*>(pEdge33);
  uint16_t* E55 = reinterpret_cast<uint16_t*>(pEdge55);
  uint32_t M33 = 255, M55 = 255;
  auto t = [&](long x, long y) -> int { return pThumb[y * TW + x]; };
  for (long y = ys; y <= yEnd; ++y)
    for (long x = xs; x < xe; ++x) {
      const long i = y * TW + x;
      /* 3 x 3 */
      const int Lc = t(x - 1, y - 1) + 2 * t(x - 1, y) + t(x - 1, y + 1);
      const int Cc = t(x, y - 1) + 2 * t(x, y) + t(x, y + 1);
      const int Rc = t(x + 1, y - 1) + 2 * t(x + 1, y) + t(x + 1, y + 1);
      const int Tr = t(x - 1, y - 1) + 2 * t(x, y - 1) + t(x + 1, y - 1);
      const int Mr = t(x - 1, y) + 2 * t(x, y) + t(x + 1, y);
      const int Br = t(x - 1, y + 1) + 2 * t(x, y + 1) + t(x + 1, y + 1);
      const int gx = Rc - Lc, gy = Br - Tr;
      const long iv = gy < 0 ? i + TW : i - TW;
      E33[iv] = static_cast<uint16_t>(E33[iv] + std::abs(gy));
      E33[i] = static_cast<uint16_t>(std::abs(gx) + std::abs(gy));
      const long ih = gx < 0 ? i + 1 : i - 1;
      E33[ih] = static_cast<uint16_t>(E33[ih] + std::abs(gx));
      E33[i] = static_cast<uint16_t>(E33[i] + std::abs(Cc - Lc) + std::abs(Mr - Tr));
      M33 = std::max({M33, uint32_t(E33[iv]), uint32_t(E33[i]), uint32_t(E33[ih])});
      /* 5 x 5 */
      const int gx5 = (t(x + 2, y - 2) + 2 * t(x + 2, y) + t(x + 2, y + 2)) -
                      (t(x - 2, y - 2) + 2 * t(x - 2, y) + t(x - 2, y + 2));
      const int gy5 = (t(x - 2, y + 2) + 2 * t(x, y + 2) + t(x + 2, y + 2)) -
                      (t(x - 2, y - 2) + 2 * t(x, y - 2) + t(x + 2, y - 2));
      const long sx = gx5 < 0 ? 2 : -2, sy = gy5 < 0 ? 2 : -2;
      const long ik = i + sy * TW + sx, ivv = i + sy * TW, ihh = i + sx;
      const int tc = t(x, y), tk = t(x + sx, y + sy), tv = t(x, y + sy), th = t(x + sx, y);
      long cand = tk <= tv ? ik : ivv;
      int cv = tk <= tv ? tk : tv;
      if (tc < cv) cand = i;
      E55[cand] = static_cast<uint16_t>(E55[cand] + std::abs(gy5));
      cand = th < tk ? ihh : ik;
      cv = th < tk ? th : tk;
      if (tc < cv) cand = i;
      E55[cand] = static_cast<uint16_t>(E55[cand] + std::abs(gx5));
      M55 = std::max({M55, uint32_t(E55[i]), uint32_t(E55[ik]), uint32_t(E55[ivv]), uint32_t(E55[ihh])});
    }
  /* Normalise into the byte planes, in place: byte i overwrites half of
   * entry i / 2, which row order has already read. */
  uint64_t S33 = 1, S55 = 1;
  for (long y = ys; y <= yEnd; ++y)
    for (long x = xs; x < xe; ++x) {
      const long i = y * TW + x;
      const uint32_t v33 = E33[i], v55 = E55[i];
      const uint8_t b33 = static_cast<uint8_t>(v33 * 255u / M33), b55 = static_cast<uint8_t>(v55 * 255u / M55);
      pEdge33[i] = b33;
      pEdge55[i] = b55;
      pHist33[b33]++;
      pHist55[b55]++;
      S33 += b33;
      S55 += b55;
    }
  /* Cells outside the range hold 0 in both byte planes. */
  for (long y = 0; y < TH; ++y) {
    uint8_t* r33 = pEdge33 + y * TW;
    uint8_t* r55 = pEdge55 + y * TW;
    if (y < ys || y > yEnd) {
      memset(r33, 0, size_t(TW));
      memset(r55, 0, size_t(TW));
      continue;
    }
    memset(r33, 0, size_t(xs));
    memset(r55, 0, size_t(xs));
    memset(r33 + xe, 0, size_t(TW - xe));
    memset(r55 + xe, 0, size_t(TW - xe));
  }
  const uint64_t N = uint64_t(std::min(ye + 1, TH)) * uint64_t(xe);
  *pMean33 = int(((N ? S33 / N : 0) + 1) & 255);
  *pMean55 = int(((N ? S55 / N : 0) + 1) & 255);
  return uint32_t(N);
}

int ScanEye2EdgeCut(uint32_t* Hx, uint32_t N, bool b55, int mean) {
  const uint64_t t = uint64_t(0.007 * double(N));
  int passes = 1;
  int k0 = -1;
  for (int k = 1; k <= 127; ++k)
    if (Hx[k] > t && Hx[k + 1] > t) {
      k0 = k;
      break;
    }
  if (k0 >= 0) {
    int e = 0;
    for (int k = k0; k <= 127; ++k) {
      if (Hx[k] < t && Hx[k + 1] < t) break;
      if ((Hx[k] < Hx[k - 1] && Hx[k] < Hx[k + 1]) || (Hx[k] > Hx[k - 1] && Hx[k] > Hx[k + 1])) ++e;
    }
    passes = e > 8 ? 9 : (e >= 1 ? e : 1);
  }
  for (int pass = 0; pass < passes; ++pass)
    for (int k = 3; k <= 124; ++k)
      Hx[k] = uint32_t((uint64_t(Hx[k - 2]) + Hx[k - 1] + Hx[k] + Hx[k + 1] + Hx[k + 2]) / 5);
  int peak = 3;
  for (int k = 4; k <= 127; ++k)
    if (Hx[k] > Hx[peak]) peak = k;
  const uint64_t P = Hx[peak];
  uint64_t a, b;
  if (b55) {
    a = uint64_t(0.1 * double(P));
    b = uint64_t(0.005 * double(P));
  } else {
    a = uint64_t(0.006 * double(N));
    b = uint64_t(0.0003 * double(N));
  }
  int cut = 254;
  for (int j = peak + 1; j <= 253; ++j)
    if (Hx[j] < a && Hx[j] < b + Hx[j + 1]) {
      cut = j;
      break;
    }
  if (cut <= mean) cut = (mean + cut) / 2;
  return cut;
}

void ScanEye2EdgeClasses(uint8_t* pClass, const uint8_t* pEdge55, const uint8_t* pThumb, long TW, long xs,
                         long ys, long xe, long ye, int T33, int T55) {
  auto grade = [](unsigned v) { return v == 0 ? 0 : ((v & (v - 1)) == 0 ? 1 : 3); };
  auto keepIndex = [](int i) {
    return i < 64 || i == 64 || i == 65 || i == 66 || i == 68 || i == 72 || i == 80 || i == 96;
  };
  for (long y = ys; y < ye; ++y)
    for (long x = xs; x < xe; ++x) {
      const long i = y * TW + x;
      const int e3 = pClass[i], e5 = pEdge55[i], g = pThumb[i];
      uint8_t c;
      if (e3 < T33)
        c = e5 < T55 ? 0xFE : 0x81;
      else
        c = (g >= 128 && e3 <= T33 + 4) ? 0xFE : 0x4D;
      pClass[i] = c;
      /* the cell two up and two left, on its 5 x 5 window */
      uint8_t* tc = pClass + (y - 2) * TW + (x - 2);
      auto bit = [&](int dx, int dy) { return unsigned(tc[dy * TW + dx] & 1); };
      unsigned top = 0, mid = 0, bot = 0;
      for (int dx = -2; dx <= 2; ++dx) top = (top << 1) | bit(dx, -2);
      top = (top << 1) | bit(-2, -1);
      top = (top << 1) | bit(-1, -1);
      top = (top << 1) | bit(0, -1);
      const int midCells[8][2] = {{1, -1}, {2, -1}, {-2, 0}, {-1, 0}, {1, 0}, {2, 0}, {-2, 1}, {-1, 1}};
      for (auto& m : midCells) mid = (mid << 1) | bit(m[0], m[1]);
      bot = (bot << 1) | bit(0, 1);
      bot = (bot << 1) | bit(1, 1);
      bot = (bot << 1) | bit(2, 1);
      for (int dx = -2; dx <= 2; ++dx) bot = (bot << 1) | bit(dx, 2);
      const int idx = 64 * int(*tc & 1) + 16 * grade(top) + 4 * grade(mid) + grade(bot);
      if (keepIndex(idx)) *tc = 0xFE;
    }
}

long DoScanEye2(uint8_t* pDes, const uint8_t* pSrc, NIDATA* pNi, unsigned long lLines, long* pStatus,
                unsigned long lFlag) {
  (void)lLines;
  auto refuse = [&](long msg, long st) {
    if (pStatus) *pStatus = st;
    return msg;
  };
  if (!pNi) return refuse(ERR_BADVALUE, SS_NORECORD);
  NIINIMAGE& in = pNi->InImage;
  TH_LOG("DoScanEye2 In\n");
  TH_LOG("ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%d, ImageWidth=%d, ImageHeight=%d, Background=%d, XRes=%d\n",
         in.ScanMode, in.BitsPerPixel, int(in.BytesPerLine), int(in.Pixel), int(in.Line), in.BackgroundColor,
         in.XRes);
  const uint64_t W = in.Pixel, H = in.Line;
  const int mode = in.ScanMode & 0x7F;
  if (pSrc && W > 0 && H > 0 && W <= 0x7FFFFFFF && H <= 0x7FFFFFFF) {
    uint64_t dumpBpl = 0;
    if (mode == 1) dumpBpl = (W + 7) / 8;
    if (mode == 2) dumpBpl = W;
    if (mode == 4) dumpBpl = 3 * W;
    if (dumpBpl && dumpBpl <= in.BytesPerLine)
      DebugSaveImage(0, pSrc, int(W), int(H), int(dumpBpl), mode, in.XRes, in.YRes, "dynamic_in.tif");
  }
  bkmax = 0;

  const ScanEye2Tier tier = ScanEye2TierOf(in.XRes);
  const int p = tier.pad, n = tier.reduce;
  if (W < uint64_t(tier.minSize) || H < uint64_t(tier.minSize)) {
    TH_LOG("####################################### image too small\n");
    return refuse(ERR_NODATA, SS_ILLEGALDATA);
  }
  /* The page must be what the record says before anything is read. */
  const int bpp = in.BitsPerPixel;
  if (bpp != 8 && bpp != 24 && bpp != 32) return refuse(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
  if (!pSrc || !pDes) return refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
  if (W > 0x7FFFFFFF - 64 || H > 0x7FFFFFFF - 64) return refuse(ERR_BADVALUE, SS_ILLEGALDATA);
  if (uint64_t(in.BytesPerLine) < W * uint64_t(bpp / 8)) return refuse(ERR_BADVALUE, SS_ILLEGALDATA);
  const uint64_t bwBytes = pNi->OutImage.BW.BytesPerLine ? pNi->OutImage.BW.BytesPerLine : W / 8;
  if (bwBytes < W / 8 || bwBytes > 0xFFFF) return refuse(ERR_BADVALUE, SS_ILLEGALDATA);

  /* From here on the record carries the padded size; Restore puts it back. */
  const uint32_t entryPixel = in.Pixel, entryLine = in.Line;
  const uint8_t entryBackground = in.BackgroundColor;
  auto restore = [&] {
    in.Pixel = entryPixel;
    in.Line = entryLine;
    in.BackgroundColor = entryBackground;
  };
  in.Pixel = uint32_t(W + 2 * p);
  in.Line = uint32_t(H + 2 * p);
  int L = pNi->OutImage.BW.Contrast;
  if (L == 0) {
    uint64_t contrast = 20;
    ProductSetting_Get(0, "", 40, &contrast);
    L = static_cast<int32_t>(contrast);
  }
  nEdgeLevel = L;
  nEdgeHalfLevel = L / 2;
  if (pNi->OutImage.BW.BytesPerLine == 0) pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(W / 8);
  const long bwBpl = pNi->OutImage.BW.BytesPerLine;

  /* Work block. */
  const ScanEye2Plan plan = PlanScanEye2(W, H, p, n);
  TH_LOG("$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$ free memory : %u Bytes\n", unsigned(kScanEye2Budget));
  TH_LOG("$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$ memory allocated : %u Bytes\n", unsigned(plan.size));
  TH_LOG("Histogram pBlood number: %d\n", int(plan.K));
  OvBuffer<uint8_t> block(static_cast<uint8_t*>(AllocateMemory(nullptr, plan.size, OV_ALLOC_ZEROFILL)));
  if (!block) {
    TH_LOG("####################################### failure to allocate memory\n");
    restore();
    return refuse(ERR_LOWMEMORY, SS_LOWMEMORY);
  }
  ScanEye2Work w{};
  w.plan = plan;
  w.block = block.get();
  w.end = w.block + plan.size;
  auto align16 = [&](uint64_t off) { return (off + 15) & ~uint64_t(15); };
  uint64_t off = 0;
  w.pBuffer = w.block;
  off += plan.Wp * plan.Hp;
  w.pRegion = w.block + off;
  off += plan.Q;
  w.pThumbnail = w.block + off;
  off = align16(off + plan.Q);
  w.pEdge33 = w.block + off;
  off = align16(off + 2 * plan.Q);
  w.pGrayOut = w.block + off;
  off = align16(off + std::max(plan.Wp * plan.Hp, 2 * plan.Q));
  const uint64_t flatBytes = 2 * plan.Nh + plan.hw;
  if (off > plan.size || plan.size - off < flatBytes) {
    TH_LOG("####################################### pointer over write!!\n");
    restore();
    return refuse(ERR_MEMORYTEST, SS_MEMORYTEST);
  }
  w.pLong = w.block + off;
  w.pFlat = w.end - flatBytes;
  w.K = plan.K;
  if (w.K >= 1) {
    w.tableCap = plan.Nh / 8;
    const uint64_t lineBytes = 4 * (plan.hw + 2);
    const uint64_t need = 8 * plan.Nh + 32 * w.tableCap + 12 * w.tableCap + 2 * lineBytes;
    if (uint64_t(w.pFlat - w.pLong) < need) {
      TH_LOG("####################################### memory calculate incorrect\n");
      w.K = 0;
    } else {
      w.pBlood = reinterpret_cast<int32_t*>(w.pLong);
      w.pText = w.pLong + 8 * plan.Nh;
      w.pBlank = w.pText + 32 * w.tableCap;
      w.pLine = reinterpret_cast<int32_t*>(w.pBlank + 12 * w.tableCap);
      w.pBlankLine = w.pLine + (plan.hw + 2);
      w.pHist = reinterpret_cast<uint8_t*>(w.pBlankLine + (plan.hw + 2));
      w.histSlots = uint64_t(w.pFlat - w.pHist) / 1024;
    }
  }

  /* Paper rectangle. Its fallback (when the search finds no room) is the
   * whole page in page pixels, W x H, not the thumbnail's size. */
  int64_t rect[4] = {0, 0, 0, 0};
  int nPeakLevel[10] = {}, nPeakEnd[10] = {};
  const long pe = DetectPaperEdge(pSrc, w.pFlat, pNi, long(W), long(H), n, rect, p, nPeakLevel, nPeakEnd);
  if (pe == -1003) {
    in.Pixel = entryPixel;
    in.Line = entryLine;
    pNi->OutImage.ImageHeight = uint32_t(H);
    /* A blank page is converted at 128 by the gray rule of its depth; no
     * page is left unwritten behind a success. */
    if (mode == 4 && bpp == 24) {
      Color2BW(pDes, pSrc, uint32_t(H), in.BytesPerLine, uint32_t(bwBpl), 128, 0, 0);
    } else if (bpp == 8) {
      Gray2BW(pDes, pSrc, uint32_t(H), in.BytesPerLine, uint32_t(bwBpl), 128, in.BackgroundColor);
    } else {
      const int bytes = bpp / 8;
      const int lead = (bytes == 4 && (in.ScanMode & 16)) ? 1 : 0;
      for (uint64_t y = 0; y < H; ++y) {
        const uint8_t* row = pSrc + y * in.BytesPerLine;
        uint8_t* g = w.pBuffer + y * W;
        for (uint64_t x = 0; x < W; ++x) g[x] = OvFilterValue(row + x * bytes + lead, 0);
      }
      Gray2BW(pDes, w.pBuffer, uint32_t(H), uint32_t(W), uint32_t(bwBpl), 128, 0);
    }
    pNi->OutImage.ImageWidth = uint32_t(8 * bwBpl);
    DebugSaveImage(0, pDes, int(8 * bwBpl), int(H), int(bwBpl), 1, in.XRes, in.YRes, "dynamic_bw.tif");
    TH_LOG("DoScanEye2 out - blank paper\n\n");
    restore();
    return 0;
  }
  if (pe != 0) {
    TH_LOG("DoScanEye2 out: %d\n\n", int(pe));
    restore();
    if (pStatus) *pStatus = pe == ERR_NOTSUPPORT ? SS_BITSUNSUPPORTED : SS_ILLEGALDATA;
    return pe;
  }
  for (int k = 0; k < 4; ++k) rect[k] = std::clamp<int64_t>(rect[k], 0, (k & 1) ? int64_t(H) : int64_t(W));
  /* The peeled sample image becomes the grid's gray plane (see scaneye2.h). */
  {
    const uint64_t SR = plan.hw * (plan.hh - 1);
    uint8_t* plane = w.pFlat + plan.Nh;
    memmove(plane, w.pFlat + SR, SR);
    if (SR) memcpy(plane + SR, plane + SR - plan.hw, plan.hw);
  }

  /* Statistics and thumbnails. */
  uint8_t foreMean = 0, absBlack = 0;
  uint32_t foreCount = 0;
  uint32_t processmethod = ScanEye2Statistics(w.pBuffer, pSrc, w.pThumbnail, pNi, nPeakLevel, nPeakEnd, 9,
                                              &foreMean, p, rect, n, &foreCount, &absBlack);
  absBlack = static_cast<uint8_t>(std::min<int>(absBlack, nPeakEnd[9]));

  /* Pad rows. */
  const uint64_t Wp = plan.Wp, Hp = plan.Hp, TW = plan.TW, TH = plan.TH;
  for (int r = 0; r < p; ++r) {
    memcpy(w.pBuffer + r * Wp, w.pBuffer + p * Wp, Wp);
    memcpy(w.pBuffer + (Hp - 1 - r) * Wp, w.pBuffer + (Hp - p - 1) * Wp, Wp);
    memcpy(w.pThumbnail + r * TW, w.pThumbnail + p * TW, TW);
    memcpy(w.pThumbnail + (TH - 1 - r) * TW, w.pThumbnail + (TH - p - 1) * TW, TW);
  }

  /* Thumbnail rectangle and levels. */
  const long xs = long(rect[0] / n + p), ys = long(rect[1] / n + p);
  const long xe = long(rect[2] / n + p), ye = long(rect[3] / n + p);
  nEdgeHalfLevel = nEdgeLevel / 2;
  nEdgeDoubleLevel = 2 * nEdgeLevel;
  memset(w.pEdge33, 0, 2 * TW * TH);
  memset(w.pGrayOut, 0, 2 * TW * TH);

  /* Edge maps, thresholds and the method. */
  uint32_t H33[256], H55[256];
  int m33 = 0, m55 = 0;
  const uint32_t N = ScanEye2EdgeMaps(w.pThumbnail, w.pEdge33, w.pGrayOut, long(TW), long(TH), xs, ys, xe, ye, H33,
                                      H55, &m33, &m55);
  foreCount = N;
  const int c33 = ScanEye2EdgeCut(H33, N, false, m33);
  const int c55 = ScanEye2EdgeCut(H55, N, true, m55);
  const int T33 = c33 + L >= 20 ? (c33 + L - 20) & 255 : 0;
  const int T55 = c55 + L >= 20 ? (c55 + L - 20) & 255 : 0;
  /* The direct method is for a plainly two-tone page: a dark mode low in
   * the foreground histogram, the paper well above it. A histogram without
   * any mode (its first climb ran off the top: level and end 256) is no such
   * page, although its cut level reads 63 or less: that cut comes from the
   * low byte of the end marker 256 (or from half the black level, against a
   * cleared second slot), and packing at it turns a page with ink white.
   * Such a page takes the region method. */
  const bool modeless = nPeakLevel[0] > 255;
  if (!modeless && nPeakEnd[9] <= 63 && c33 > 39 && nPeakEnd[1] > 127) {
    if (nDebugLevel != 0)
      DebugLogPrintf(1, "", "",
                     "####################################### processmethod = 0x0x80000001 "
                     "#######################################\n");
    processmethod = 0x80000001u;
  }
  const bool direct = (processmethod & 0x800000FFu) != 0x80000000u && T33 > 20;
  ScanEye2EdgeClasses(w.pEdge33, w.pGrayOut, w.pThumbnail, long(TW), xs, ys, xe, ye, T33, T55);

  long result = 0;
  if (direct) {
    in.Pixel = entryPixel;
    in.Line = entryLine;
    pNi->OutImage.ImageHeight = uint32_t(H);
    if (absBlack + nEdgeLevel < nPeakLevel[1]) absBlack = static_cast<uint8_t>(absBlack + 5);
    TH_LOG("GraySubArea2BW,  absBlack=%d, BackgroundColor=%d\n", absBlack, in.BackgroundColor);
    GraySubArea2BW(pDes, w.pBuffer, long(H), long(W), bwBpl, absBlack, in.BackgroundColor, 0, p);
    pNi->OutImage.ImageWidth = uint32_t(8 * bwBpl);
  } else {
    result = ScanEye2RegionMethod(w, pDes, pNi, long(int32_t(lFlag)), nPeakLevel, nPeakEnd, absBlack, foreMean,
                                  rect);
  }
  restore();
  block.reset();
  if (result != 0) {
    TH_LOG("DoScanEye2 out: %d\n\n", int(result));
    return refuse(result, result == ERR_LOWMEMORY ? SS_LOWMEMORY : SS_MEMORYTEST);
  }
  const uint32_t ow = pNi->OutImage.ImageWidth, oh = pNi->OutImage.ImageHeight;
  if (pNi->OutImage.OutMode & 1 || direct)
    DebugSaveImage(0, pDes, int(ow), int(oh), int((ow + 7) / 8), 1, in.XRes, in.YRes, "dynamic_bw.tif");
  TH_LOG("DoScanEye2 out: Success\n");
  return 0;
}
