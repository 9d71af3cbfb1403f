/*
 * bgpsnap.cpp - remove-all and colour snap
 *
 *   Remove-all    bgpRemoveAllRegion
 *   Colour snap   bgpColorSnap
 *
 * Remove-all paints every pixel's colour bytes with the fill colour, then
 * puts the foreground back from the source. A four-byte pixel keeps its
 * own fourth byte: copying one painted line over the whole page would hand
 * every pixel the fourth bytes of the first line.
 *
 * Colour snap decides once per pixel of the reduced copy. Output columns
 * that map onto the column already decided follow the first column of their
 * run, and an output line that maps onto the reduced line of the line above
 * repeats that line's decisions. A decision compares the pixel's L, C1, C2
 * and chroma ratio with the colour records; the pixel's ROI label, when it
 * has one, is the first candidate and tightens the limits. Records are
 * found by their number (lIndex), never by their slot.
 *
 * Threads take whole groups of lines (a decided line and the lines that
 * repeat it), so the run pass can go through the columns in order and
 * the result does not depend on the number of threads.
 */
#include "background/bgpsnap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <omp.h>

#include "background/bgplog.h"
#include "background/bgppeak.h"
#include "background/bgpplanes.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "toolkit/parallel.h"

namespace {

constexpr const char* kSource = "BGPColorSnap";

int Out(int r) {
  BGP_LOG(kSource, 4, "MSGOut: %d\n", r);
  return r;
}

int WrongParameters() {
  BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
  return Out(BGP_ERR_PARAMETER);
}

int MemoryFailed(uint64_t bytes) {
  BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
  return Out(BGP_ERR_MEMORY);
}

/* Every colour byte inside the pixel (order 5 names a fourth byte). */
bool PositionsFit(int channels, const int* pos) {
  if (channels == 1) return true;
  return pos[0] < channels && pos[1] < channels && pos[2] < channels;
}

OvBuffer<uint8_t> WorkAlloc(uint64_t bytes) {
  if (bytes == 0 || bytes > 0xFFFFFFFFull) return OvBuffer<uint8_t>();
  return OvBuffer<uint8_t>(static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, uint32_t(bytes), OV_ALLOC_ZEROFILL)));
}

bool ImageOk(const uint8_t* p, int w, int h, int bpl, int channels) {
  return p && w > 0 && h > 0 && bpl > 0 && int64_t(bpl) >= int64_t(w) * channels;
}

void Dump(const uint8_t* pDst, int height, int dstBpl, int channels, int xRes, int yRes, const char* name) {
  DebugSaveImage(6, pDst, dstBpl / channels, height, dstBpl, channels == 1 ? 2 : 4, xRes, yRes, name);
}

}  // namespace

int bgpRemoveAllRegion(const int32_t* pFill, int depth, int channels, int channelSeq, const uint8_t* pSrc,
                       uint8_t* pDst, int width, int height, int srcBytesPerLine, int dstBytesPerLine, int xRes,
                       int yRes, const uint8_t* pMask, int maskWidth, int maskHeight, int maskBytesPerLine,
                       int maskRes) {
  BGP_LOG(kSource, 4, "In\n");
  if (depth != 8 || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 || channelSeq > 5 ||
      !pFill || !ImageOk(pSrc, width, height, srcBytesPerLine, channels) ||
      !ImageOk(pDst, width, height, dstBytesPerLine, channels) || !ImageOk(pMask, maskWidth, maskHeight,
      maskBytesPerLine, 1) || maskRes <= 0 || xRes <= 0 || yRes <= 0)
    return WrongParameters();
  int pos[4] = {0, 0, 0, 0};
  int r = bgpGetChannelSequence(channels, channelSeq, pos);
  if (r <= 0) return Out(r);
  if (!PositionsFit(channels, pos)) return WrongParameters();
  const uint64_t bytes = (uint64_t(width) + uint64_t(height) + 32) * 8;
  OvBuffer<uint8_t> buf = WorkAlloc(bytes);
  if (!buf) return MemoryFailed(bytes);
  int* X = reinterpret_cast<int*>(buf.get()) + 8;
  int* Y = X + width + 16;
  /* Output pixel i at the page's resolution onto the mask's grid. */
  r = bgpGetPosition(X, xRes, maskRes, width, maskWidth, 8, 12);
  if (r <= 0) return Out(r);
  r = bgpGetPosition(Y, yRes, maskRes, height, maskHeight, 8, 12);
  if (r <= 0) return Out(r);
  const uint8_t fill[3] = {uint8_t(pFill[0]), uint8_t(pFill[1]), uint8_t(pFill[2])};
  const size_t lineBytes = size_t(width) * channels;
  const bool worth = OvWorthThreads(int64_t(width) * height);
  if (channels == 1) {
    memset(pDst, fill[0], lineBytes);
  } else {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pDst + int64_t(x) * channels;
      p[pos[0]] = fill[0], p[pos[1]] = fill[1], p[pos[2]] = fill[2];
    }
  }
#pragma omp parallel for schedule(static) if (worth)
  for (int y = 1; y < height; ++y) {
    uint8_t* o = pDst + int64_t(y) * dstBytesPerLine;
    if (channels != 4) {
      memcpy(o, pDst, lineBytes);
    } else {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = o + int64_t(x) * 4;
        p[pos[0]] = fill[0], p[pos[1]] = fill[1], p[pos[2]] = fill[2];
      }
    }
  }
  Dump(pDst, height, dstBytesPerLine, channels, xRes, yRes, "OVBGP_E_ResetImage.tif");
#pragma omp parallel for schedule(static) if (worth)
  for (int y = 0; y < height; ++y) {
    const uint8_t* m = pMask + int64_t(Y[y]) * maskBytesPerLine;
    const uint8_t* s = pSrc + int64_t(y) * srcBytesPerLine;
    uint8_t* o = pDst + int64_t(y) * dstBytesPerLine;
    for (int x = 0; x < width; ++x) {
      if (m[X[x]] != 0) continue;
      const int64_t k = int64_t(x) * channels;
      if (channels == 1) {
        o[k] = s[k];
      } else {
        o[k + pos[0]] = s[k + pos[0]], o[k + pos[1]] = s[k + pos[1]], o[k + pos[2]] = s[k + pos[2]];
      }
    }
  }
  Dump(pDst, height, dstBytesPerLine, channels, xRes, yRes, "OVBGP_E_RestoreImage.tif");
  return Out(BGP_SUCCESS);
}

namespace {

struct SnapSettings {
  int channels;
  int pos[4];
  int count;
  const BGPCOIInfo* coi;
  int I;           /* ratio tolerance */
  int e;           /* near-neutral limit */
  int classWide, classTight;
  int interior[3], edge[3];
  int distanceLimit;
};

/* Colour index of the record numbered label, or -1. */
int SlotOf(const SnapSettings& s, int label) {
  if (label < 1) return -1;
  const int k = bgpFindCOIByIndex(s.coi, s.count, label);
  return k >= 1 ? k : -1;
}

bool InRange(int v, int lo, int hi, int t) { return v >= lo - t && v <= hi + t; }

/* Gray decision: the candidate's slot, or 0 when the pixel stays. */
int DecideGray(const SnapSettings& s, int v, int label, const int* tol) {
  int cand = SlotOf(s, label);
  int limit = s.distanceLimit;
  if (cand > 0) limit = int(int64_t(s.distanceLimit) * 52429 / 65536);
  else cand = 0;
  for (int j = 1; j <= s.count; ++j) {
    const int d = std::abs(v - s.coi[j].lLCC[0]);
    if (d < limit) cand = j, limit = d;
  }
  if (cand == 0) return 0;
  const BGPCOIInfo& c = s.coi[cand];
  return InRange(v, c.lLCCRangeL[0], c.lLCCRangeH[0], tol[0]) ? cand : 0;
}

/* Colour decision for one reduced-copy pixel. */
int DecideColour(const SnapSettings& s, int R, int G, int B, int label, const int* tol) {
  int32_t L, C1, C2;
  bgpRGB2LCCInt(R, G, B, &L, &C1, &C2);
  int Q, D;
  if (C2 == 0) {
    Q = 9999, D = 9899;
  } else {
    Q = C1 * 100 / C2;
    D = std::abs(100 - Q);
  }
  auto neutrality = [](int c) { return c * 100 > 12799 ? ((c * 100) >> 7) - 100 : 100 - c * 100 / 128; };
  const int E = neutrality(C1), F = neutrality(C2);
  int cls = 1;
  if (((E < s.e && F < s.e) || D < s.e) && !(E >= s.classWide && F >= s.classWide))
    cls = (E <= s.classTight && D <= s.classTight && F <= s.classTight) ? 2 : 0;

  const int wideLimit = s.distanceLimit + s.edge[1] + s.edge[2];
  int cand = SlotOf(s, label);
  int u, t;
  bool bound;
  if (cand > 0) {
    u = int(int64_t(wideLimit) * 52429 / 65536);
    t = int(int64_t(s.I + s.interior[1]) * 52429 / 65536);
    bound = true;
  } else {
    cand = 0;
    u = wideLimit;
    t = s.I + s.interior[1];
    bound = false;
  }
  const int zero[3] = {0, 0, 0};
  const int* chosen = tol;
  bool classMatch = false;
  for (int j = 1; j <= s.count; ++j) {
    const BGPCOIInfo& c = s.coi[j];
    const int K = c.lFeatureType;
    const int dist = std::abs(L - c.lLCC[0]) + std::abs(C1 - c.lLCC[1]) + std::abs(C2 - c.lLCC[2]);
    const int M = std::abs(Q - c.lC1C2Ratio);
    auto take = [&](const int* triple, int newT) {
      cand = j;
      u = std::min(u, dist);
      t = newT;
      chosen = triple;
    };
    if (K == 1 && cls == 1 && M <= s.I && C1 >= c.lLCCRangeL[1] && C1 <= c.lLCCRangeH[1] &&
        C2 >= c.lLCCRangeL[2] && C2 <= c.lLCCRangeH[2] && dist < u + s.interior[1]) {
      take(tol, std::min(t, M));
      classMatch = true;
    } else if (K == 2 && cls == 2 && dist < u + tol[0] && L >= c.lLCCRangeL[0] - tol[0] &&
               L <= c.lLCCRangeH[0] + tol[0]) {
      take(s.edge, std::min(t, M));
      classMatch = true;
    } else if (classMatch) {
      continue;
    } else if (K == 0 && cls == 0 && M <= s.I && dist < u) {
      take(tol, std::min(t, M));
    } else if (dist < u + s.interior[0] && !(bound && cls != 0 && K != 0)) {
      if (M <= s.classTight && cls + K == 2) take(zero, std::min(t, M));
      else if ((cls == K || cls == 1) && M <= t) take(cls == K ? tol : zero, M);
    }
  }
  if (cand == 0) return 0;
  const BGPCOIInfo& c = s.coi[cand];
  if (InRange(L, c.lLCCRangeL[0], c.lLCCRangeH[0], chosen[0]) &&
      InRange(C1, c.lLCCRangeL[1], c.lLCCRangeH[1], chosen[1]) &&
      InRange(C2, c.lLCCRangeL[2], c.lLCCRangeH[2], chosen[2]) && std::abs(Q - c.lC1C2Ratio) <= s.I)
    return cand;
  return 0;
}

inline void CopyColour(uint8_t* d, const uint8_t* s, const SnapSettings& st) {
  if (st.channels == 1) {
    d[0] = s[0];
  } else {
    d[st.pos[0]] = s[st.pos[0]], d[st.pos[1]] = s[st.pos[1]], d[st.pos[2]] = s[st.pos[2]];
  }
}

inline void PaintRecord(uint8_t* d, const BGPCOIInfo& c, const SnapSettings& st) {
  auto b = [](int32_t v) { return uint8_t(std::clamp<int32_t>(v, 0, 255)); };
  if (st.channels == 1) {
    d[0] = b(c.lRGB[0]);
  } else {
    d[st.pos[0]] = b(c.lRGB[0]), d[st.pos[1]] = b(c.lRGB[1]), d[st.pos[2]] = b(c.lRGB[2]);
  }
}

}  // namespace

int bgpColorSnap(int colorCount, const BGPCOIInfo* pCOI, int depth, int channels, int channelSeq,
                 const uint8_t* pSrc, uint8_t* pDst, int width, int height, int srcBytesPerLine,
                 int dstBytesPerLine, int xRes, int yRes, const uint8_t* pReduced, int reducedPlanes, int colorFlag,
                 int reducedWidth, int reducedHeight, int reducedBytesPerLine, int reducedRes, const uint8_t* pMask,
                 int maskWidth, int maskHeight, int maskBytesPerLine, int maskRes, const uint8_t* pROI,
                 int roiWidth, int roiHeight, int roiBytesPerLine, int roiRes, int classWide, int classTight,
                 int snapStrength, const int32_t* pInterior, const int32_t* pEdge, int distanceLimit,
                 int ratioBase, float edgeBandInch) {
  BGP_LOG(kSource, 4, "In\n");
  if (colorCount <= 0) return Out(BGP_SUCCESS);
  if (depth != 8 || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 || channelSeq > 5)
    return WrongParameters();
  if ((reducedPlanes != 1 && reducedPlanes != 3) || colorFlag < 0 || colorFlag > 1) return WrongParameters();
  if (!pCOI || !pInterior || !pEdge) return WrongParameters();
  if (!ImageOk(pSrc, width, height, srcBytesPerLine, channels) ||
      !ImageOk(pDst, width, height, dstBytesPerLine, channels) || xRes <= 0 || yRes <= 0)
    return WrongParameters();
  if (!ImageOk(pReduced, reducedWidth, reducedHeight, reducedBytesPerLine, reducedPlanes) || reducedRes <= 0)
    return WrongParameters();
  if (!ImageOk(pROI, roiWidth, roiHeight, roiBytesPerLine, 1) || roiRes <= 0) return WrongParameters();
  if (!ImageOk(pMask, maskWidth, maskHeight, maskBytesPerLine, 1) || maskRes <= 0) return WrongParameters();
  /* A gray reduced copy cannot stand for a colour page, nor the reverse. */
  if ((channels == 1) != (reducedPlanes == 1)) return WrongParameters();

  SnapSettings s{};
  s.channels = channels;
  int r = bgpGetChannelSequence(channels, channelSeq, s.pos);
  if (r <= 0) return Out(r);
  if (!PositionsFit(channels, s.pos)) return WrongParameters();
  s.count = std::min(colorCount, BGP_MAX_COLORS);
  s.coi = pCOI;
  s.I = std::max(0, (17 - snapStrength) / 3 + ratioBase);
  s.e = (classTight + classWide) / 2;
  s.classWide = classWide;
  s.classTight = classTight;
  for (int k = 0; k < 3; ++k) s.interior[k] = pInterior[k], s.edge[k] = pEdge[k];
  s.distanceLimit = distanceLimit;

  /* Six index tables; the snap flags are per thread (below). */
  const uint64_t bytes = (uint64_t(width) + uint64_t(height) + 32) * 12;
  OvBuffer<uint8_t> buf = WorkAlloc(bytes);
  if (!buf) return MemoryFailed(bytes);
  int* base = reinterpret_cast<int*>(buf.get());
  int* XR = base + 8;
  int* XM = XR + width + 16;
  int* XO = XM + width + 16;
  int* YR = XO + width + 16;
  int* YM = YR + height + 16;
  int* YO = YM + height + 16;
  if ((r = bgpGetPosition(XR, xRes, reducedRes, width, reducedWidth, 8, 12)) <= 0 ||
      (r = bgpGetPosition(YR, yRes, reducedRes, height, reducedHeight, 8, 12)) <= 0 ||
      (r = bgpGetPosition(XM, xRes, maskRes, width, maskWidth, 8, 12)) <= 0 ||
      (r = bgpGetPosition(YM, yRes, maskRes, height, maskHeight, 8, 12)) <= 0 ||
      (r = bgpGetPosition(XO, xRes, roiRes, width, roiWidth, 8, 12)) <= 0 ||
      (r = bgpGetPosition(YO, yRes, roiRes, height, roiHeight, 8, 12)) <= 0)
    return Out(r);

  const int eX = int(double(float(xRes) * edgeBandInch) + 0.5);
  const int eY = int(double(float(yRes) * edgeBandInch) + 0.5);
  /* Lines that map onto one reduced line form a group: the first is decided,
   * the others repeat it. Groups share nothing, so they are the parallel
   * unit, each thread with its own line of snap flags. */
  OvBuffer<uint8_t> groupBuf = WorkAlloc((uint64_t(height) + 1) * sizeof(int));
  if (!groupBuf) return MemoryFailed((uint64_t(height) + 1) * sizeof(int));
  int* groups = reinterpret_cast<int*>(groupBuf.get());
  int nGroups = 0;
  for (int y = 0; y < height; ++y)
    if (y == 0 || YR[y] != YR[y - 1]) groups[nGroups++] = y;
  groups[nGroups] = height;
  const bool worth = OvWorthThreads(int64_t(width) * height);
  const int maxThreads = worth ? std::max(1, omp_get_max_threads()) : 1;
  OvBuffer<uint8_t> flagLines = WorkAlloc(uint64_t(width) * uint64_t(maxThreads));
  if (!flagLines) return MemoryFailed(uint64_t(width) * uint64_t(maxThreads));

#pragma omp parallel for schedule(static) num_threads(maxThreads) if (worth)
  for (int g = 0; g < nGroups; ++g) {
    uint8_t* fl = flagLines.get() + size_t(width) * size_t(omp_get_thread_num());
    const int y0 = groups[g];
    {
      const int y = y0;
      const uint8_t* m = pMask + int64_t(YM[y]) * maskBytesPerLine;
      const uint8_t* src = pSrc + int64_t(y) * srcBytesPerLine;
      uint8_t* out = pDst + int64_t(y) * dstBytesPerLine;
      const uint8_t* red = pReduced + int64_t(YR[y]) * reducedBytesPerLine;
      const uint8_t* roi = pROI + int64_t(YO[y]) * roiBytesPerLine;
      const bool edgeLine = y < eY || y >= height - eY;
      memset(fl, 0, size_t(width));
      /* Decision pass: the first column of every run. */
      for (int x = 0; x < width; ++x) {
        const int64_t k = int64_t(x) * channels;
        if (m[XM[x]] == 0) {
          CopyColour(out + k, src + k, s);
          continue;
        }
        if (x > 0 && XR[x] == XR[x - 1]) continue;
        const int* tol = (edgeLine || x < eX || x >= width - eX) ? s.edge : s.interior;
        const int label = int(int8_t(roi[XO[x]]));
        int cand;
        if (reducedPlanes == 1) {
          cand = DecideGray(s, red[XR[x]], label, tol);
        } else {
          const uint8_t* p = red + int64_t(XR[x]) * 3;
          cand = DecideColour(s, p[0], p[1], p[2], label, tol);
        }
        if (cand > 0) {
          fl[x] = 255;
          PaintRecord(out + k, s.coi[cand], s);
        }
      }
      /* Run pass, in column order: a background column follows its left
       * neighbour in the same run when that one was snapped. */
      for (int x = 1; x < width; ++x) {
        if (XR[x] != XR[x - 1] || m[XM[x]] == 0 || fl[x - 1] != 255) continue;
        fl[x] = 255;
        CopyColour(out + int64_t(x) * channels, out + int64_t(x - 1) * channels, s);
      }
    }
    for (int y = y0 + 1; y < groups[g + 1]; ++y) {
      const uint8_t* m = pMask + int64_t(YM[y]) * maskBytesPerLine;
      const uint8_t* src = pSrc + int64_t(y) * srcBytesPerLine;
      uint8_t* out = pDst + int64_t(y) * dstBytesPerLine;
      const uint8_t* above = out - dstBytesPerLine;
      for (int x = 0; x < width; ++x) {
        const int64_t k = int64_t(x) * channels;
        if (m[XM[x]] == 0) CopyColour(out + k, src + k, s);
        else if (fl[x] == 255) CopyColour(out + k, above + k, s);
      }
    }
  }
  Dump(pDst, height, dstBytesPerLine, channels, xRes, yRes, "OVBGP_E_SnapImage.tif");
  return Out(BGP_SUCCESS);
}
