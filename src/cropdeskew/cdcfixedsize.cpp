/*
 * cdcfixedsize.cpp - documents of known size inside a larger outline
 *
 *   cdcGetLFSDocSize             size and borders of a fixed-size type
 *   cdcBoundaryRemoveFixedSize   find the document in a cropped image
 *   cdcFindFixedSizeEdges        one axis of that search
 *   cdcSetLFSDocPattern          profile pattern of a document's borders
 *   cdcDetectHistPosition        match a profile against such a pattern
 *
 * The search works at 100 dpi: a luminance and chroma sample image, its
 * edge map, and the number of strong-edge cells per column and per row.
 * A document edge across an axis shows as a column (or row) whose count
 * reaches 0.7 of the edge's length; the first such column within the
 * border band from the left and the last within it from the right give the
 * document's extent, which must match the known size within 10 %.
 *
 * Sound behaviour kept where a literal reading would fault:
 *  - A column count is compared with 0.7 of the document's height and a
 *    row count with 0.7 of its width: those are the lengths of the edges
 *    they count. Comparing each with its own axis's length would find no
 *    document more than 1.43 times longer than wide (a card, a photo).
 *  - Band searches stay inside the profile; the matcher reads only cells
 *    0 .. nLen - 1 of its profiles.
 */
#include "cropdeskew/cdcfixedsize.h"

#include <algorithm>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcresize.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

// Finds a document of known physical size in a cropped image and reports its rectangle in source
// pixels. The search resolves the size and borders, resizes the image into padded luminance and
// chroma planes, turns away a sample of unsuitable size, then reduces an edge map to column and
// row counts and searches each axis in turn. The pattern setter and the profile matcher form a
// separate route that the search does not call. No state passes between the functions except
// through arguments, and results come back through pointers next to a logged result code.
const char kUnit[] = "CDCDocProcess";

// Logs the result and hands it back, so that a return statement can log its exit in one
// expression.
inline int Out(const char* fn, int r) {
  CDC_LOG_AS(kUnit, 4, fn, "MSGOut: %d\n", r);
  return r;
}

}  // namespace

// Types 1 and 3 ignore the caller's four measures; types 0 and 2 use them. Sizes are in inches,
// and outputs are written only on success.
int cdcGetLFSDocSize(int lType, int* pnPatternNum, double* pdDocLong, double* pdDocShort, double* pdBorderL,
                     double* pdBorderS, double dLong, double dShort, double dBorderL, double dBorderS) {
  static const char fn[] = "cdcGetLFSDocSize";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  if (!pdDocLong || !pdDocShort || !pdBorderL || !pdBorderS) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }
  if (lType < 0 || lType > 3) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return Out(fn, -2);
  }
  if (lType == 1 || lType == 3) {
    *pdDocLong = 3.14;
    *pdDocShort = 1.89;
    *pdBorderL = 0.32;
    *pdBorderS = 0.32;
  } else {
    // The negated comparison also rejects NaN, which a plain "less than 1" test would let through.
    if (!(dLong >= 1) || !(dShort >= 1)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      return Out(fn, -4);
    }
    *pdDocLong = dLong;
    *pdDocShort = dShort;
    *pdBorderL = dBorderL >= 0.04 ? dBorderL : 0;
    *pdBorderS = dBorderS >= 0.04 ? dBorderS : 0;
  }
  if (pnPatternNum) *pnPatternNum = 1;
  return Out(fn, 1);
}

// Cuts one profile down to a start and an extent. Both outputs stay untouched on a 0 result, and a
// band below 1 always gives 0, so an axis without a border is never matched.
int cdcFindFixedSizeEdges(const int* pnProfile, int nLen, int nThreshold, int nBand, int nDocSize, int* pnStart,
                          int* pnExtent) {
  if (!pnProfile || !pnStart || !pnExtent || nLen < 1 || nBand < 1) return 0;
  int L = -1, R = -1;
  // The outermost cell is tested first and wins outright; cells further in are tried only when it
  // is weak. With nBand 32 the left edge can lie in cells 0 to 31.
  if (pnProfile[0] >= nThreshold) {
    L = 0;
  } else {
    for (int x = 1; x < nBand && x < nLen; ++x)
      if (pnProfile[x] >= nThreshold) {
        L = x;
        break;
      }
  }
  if (L < 0) return 0;
  // Mirror of the left search: with nLen 378 and nBand 32 the right edge can lie in cells 377 down
  // to 346.
  if (pnProfile[nLen - 1] >= nThreshold) {
    R = nLen - 1;
  } else {
    for (int x = nLen - 2; x >= nLen - nBand && x >= 0; --x)
      if (pnProfile[x] >= nThreshold) {
        R = x;
        break;
      }
  }
  if (R < 0) return 0;
  // Both edge cells belong to the document, hence the + 1. For nDocSize 314 the limits round to
  // 283 and 345, so 283 to 344 pass: L = 30 and R = 346 give 317, which is accepted, while 0 and
  // 377 give 378, which is not.
  const int extent = R - L + 1;
  if (extent < static_cast<int>(nDocSize * 0.9 + 0.5) || extent >= static_cast<int>(nDocSize * 1.1 + 0.5)) return 0;
  *pnStart = L;
  *pnExtent = extent;
  return 1;
}

// Only the two end cells of each pattern become non-zero, one per document border, and they hold
// the least count a profile cell must reach there. lType is checked but does not alter the
// pattern.
int cdcSetLFSDocPattern(int lType, int nIndex, int* pnPatternX, int nLenX, int* pnPatternY, int nLenY,
                        int nMinCount, double dRatio) {
  (void)nIndex;
  static const char fn[] = "cdcSetLFSDocPattern";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  if (!pnPatternX || !pnPatternY || nLenX <= 0 || nLenY <= 0 || nMinCount < 50 || !(dRatio >= 0)) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    return Out(fn, -2);
  }
  if (lType < 0 || lType > 3) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return Out(fn, -2);
  }
  memset(pnPatternX, 0, sizeof(int) * size_t(nLenX));
  memset(pnPatternY, 0, sizeof(int) * size_t(nLenY));
  // The X pattern is scaled by the Y length and the reverse, because a column counts cells along
  // the height. With 314 x 189 cells, ratio 0.7 and nMinCount 50, the X ends become 132 and the Y
  // ends 220. The cap keeps the conversion to int in range for a huge ratio.
  const double cx = std::min(dRatio * nLenY + 0.5, 2147483647.0), cy = std::min(dRatio * nLenX + 0.5, 2147483647.0);
  pnPatternX[0] = pnPatternX[nLenX - 1] = std::max(static_cast<int>(cx), nMinCount);
  pnPatternY[0] = pnPatternY[nLenY - 1] = std::max(static_cast<int>(cy), nMinCount);
  return Out(fn, 1);
}

// Slides the two border thresholds of the pattern along the profile and keeps the shift with the
// highest score. nSeq 1 tries the profile as given, -1 only reversed, and 0 tries it reversed when
// the first direction finds nothing. A result of 1 means the match ran; *pnDoFind tells whether it
// succeeded.
int cdcDetectHistPosition(const int* pnHist, const int* pnHist2, int nLen, int nSeq, const int* pnPattern,
                          int nSize, int nMaxShift, int nMargin, int nRes, int* pnDoFind, int* pnSeq, int* pnPos,
                          int* pnSize) {
  static const char fn[] = "cdcDetectHistPosition";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  // nSize may exceed nLen by up to nMargin, so a border can fall outside the profile; the inside()
  // tests below cover that.
  if (!pnHist || !pnPattern || int64_t(nLen) < int64_t(nSize) - nMargin || nSeq < -1 || nSeq > 1 || nSize < 1 ||
      nMaxShift < 0 || nMargin < 0 || nRes < 50 || !pnDoFind || !pnSeq || !pnPos || !pnSize || nLen < 1) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong arg.\n");
    if (pnDoFind) *pnDoFind = 0;
    return Out(fn, -2);
  }
  // Half-width of the summing window: 1 cell at 100 dpi, 3 cells at 300 dpi.
  const int w = static_cast<int>(nRes * 0.01 + 0.5);
  // Computed in 64 bits so that large lengths and margins cannot overflow. The limit is exclusive:
  // nMaxShift 1 tries shift 0 alone, and nMaxShift 0 leaves only this bound.
  const int64_t bound = static_cast<int64_t>(nRes + 0.5) + (int64_t(nLen) - nSize) + 2 * int64_t(nMargin);
  const int64_t smax = nMaxShift >= 1 ? std::min<int64_t>(nMaxShift, bound) : bound;
  OvBuffer<int> work(static_cast<int*>(cdcAllocInternal(nullptr, uint64_t(nLen) * sizeof(int))));
  if (!work) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(uint64_t(nLen) * 4));
    *pnDoFind = 0;
    return Out(fn, -9);
  }
  int* h = work.get();
  // Refills h for one direction, adding the optional second profile. Scores read h, so this must
  // run before any of them.
  auto build = [&](bool reversed) {
    for (int k = 0; k < nLen; ++k) {
      const int src = reversed ? nLen - 1 - k : k;
      h[k] = pnHist[src] + (pnHist2 ? pnHist2[src] : 0);
    }
  };
  /* Sum of cells c - w .. c + w - 1 that lie inside the profile. */
  auto window = [&](int64_t c) {
    int64_t s = 0;
    for (int64_t x = std::max<int64_t>(c - w, 0); x < c + w && x < nLen; ++x) s += h[x];
    return s;
  };
  auto inside = [&](int64_t k) { return k >= 0 && k < nLen; };
  auto match = [&](bool reversed, int64_t* best, int64_t* pos) {
    build(reversed);
    // Each border counts only if its own cell reaches the pattern's threshold, and then adds the
    // sum of its window. One border alone is enough for a positive score.
    auto score = [&](int64_t s) {
      int64_t v = 0;
      if (s >= 0 && inside(s) && h[s] >= pnPattern[0]) v += window(s);
      const int64_t k = nSize - 1 + s;
      if (inside(k) && h[k] >= pnPattern[nSize - 1]) v += window(k);
      return v;
    };
    *best = score(0);
    *pos = 0;
    // The strict comparisons keep the first of equal scores, so the smaller shift wins, and a
    // positive shift wins over the negative one of the same size.
    for (int64_t s = 1; s < smax; ++s) {
      int64_t v = score(s);
      if (v > *best) *best = v, *pos = s;
      /* A negative shift scores its far border only. */
      const int64_t k = nSize - 1 - s;
      v = (inside(k) && h[k] >= pnPattern[nSize - 1]) ? window(k) : 0;
      if (v > *best) *best = v, *pos = -s;
    }
  };
  const bool reversed = nSeq == -1;
  int64_t best = 0, pos = 0;
  match(reversed, &best, &pos);
  int seq = reversed ? -1 : 1;
  // The second run overwrites best and pos. A position found reversed counts from the far end:
  // with nLen 400, pos 5 is cell 394 of the caller's profile.
  if (best <= 0 && nSeq == 0) {
    match(true, &best, &pos);
    seq = -1;
  }
  if (best > 0) {
    *pnDoFind = 1;
    *pnSeq = seq;
    *pnPos = static_cast<int>(pos);
  } else {
    *pnDoFind = 0;
    *pnSeq = 0;
    *pnPos = 0;
  }
  *pnSize = nSize;
  CDC_LOG_AS(kUnit, 5, fn, "DoFind: %d\n", *pnDoFind);
  CDC_LOG_AS(kUnit, 5, fn, "Seq: %d\n", *pnSeq);
  CDC_LOG_AS(kUnit, 5, fn, "Pos: %d\n", *pnPos);
  CDC_LOG_AS(kUnit, 5, fn, "Size: %d\n", *pnSize);
  return Out(fn, 1);
}

// Returns 1 when the search ran to its end, found or not; *pnDoGetDoc tells which. Otherwise the
// reported rectangle is the whole image.
int cdcBoundaryRemoveFixedSize(int lType, const uint8_t* pSrc, int nChannels, int lChannelSeq, int nWidth,
                               int nHeight, int nBytesPerLine, int nXRes, double DetectDocLong,
                               double DetectDocShort, double DetectDocBorderL, double DetectDocBorderS, int nYRes,
                               int* pnDoGetDoc, int* pnX, int* pnY, int* pnSizeX, int* pnSizeY) {
  static const char fn[] = "cdcBoundaryRemoveFixedSize";
  CDC_LOG_AS(kUnit, 4, fn, "In\n");
  int doGet = 0, X = 0, Y = 0, SX = nWidth, SY = nHeight;
  // Every exit passes through here so that the outputs are set on failure too. The pointers are
  // tested because the first checks can fail before the null check has run.
  auto finish = [&](int r) {
    if (pnDoGetDoc) *pnDoGetDoc = doGet;
    if (pnX) *pnX = X;
    if (pnY) *pnY = Y;
    if (pnSizeX) *pnSizeX = SX;
    if (pnSizeY) *pnSizeY = SY;
    CDC_LOG_AS(kUnit, 5, fn, "Out: DoGetDoc=%d\n", doGet);
    CDC_LOG_AS(kUnit, 5, fn, "Out: X=%d\n", X);
    CDC_LOG_AS(kUnit, 5, fn, "Out: Y=%d\n", Y);
    CDC_LOG_AS(kUnit, 5, fn, "Out: SizeX=%d\n", SX);
    CDC_LOG_AS(kUnit, 5, fn, "Out: SizeY=%d\n", SY);
    return Out(fn, r);
  };
  if (lChannelSeq < 0 || lChannelSeq > 5 || lType < 0 || lType > 3) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return finish(-4);
  }
  if (nChannels != 1 && nChannels != 3 && nChannels != 4) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
    return finish(-4);
  }
  if (!pSrc || nWidth < 1 || nHeight < 1 || nBytesPerLine < 1 || !pnDoGetDoc || !pnX || !pnY || !pnSizeX ||
      !pnSizeY || int64_t(nBytesPerLine) < int64_t(nWidth) * nChannels) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    return finish(-2);
  }
  if (nXRes < 50 || nYRes < 50) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
    return finish(-4);
  }
  double dl = 0, ds = 0, bl = 0, bs = 0;
  int r = cdcGetLFSDocSize(lType, nullptr, &dl, &ds, &bl, &bs, DetectDocLong, DetectDocShort, DetectDocBorderL,
                           DetectDocBorderS);
  if (r < 1) return finish(r);
  // The document's long side is assumed to lie along the image's longer side; a square image
  // counts as long in X.
  const bool longX = nWidth >= nHeight;
  const double xExt = longX ? dl : ds, yExt = longX ? ds : dl, xB = longX ? bl : bs, yB = longX ? bs : bl;
  // Size and borders in 100 dpi cells: 3.14 x 1.89 inch with 0.32 borders gives 314 x 189 and 32.
  const int Dx = static_cast<int>(xExt * 100 + 0.5), Dy = static_cast<int>(yExt * 100 + 0.5);
  const int Bx = static_cast<int>(xB * 100 + 0.5), By = static_cast<int>(yB * 100 + 0.5);
  // Source pixels per sample cell, 3 at 300 dpi; used for the reduction and again to scale the
  // result back.
  const float fx = static_cast<float>(nXRes) / 100, fy = static_cast<float>(nYRes) / 100;
  int sw = 0, sh = 0, sh2 = 0, carried = 0;
  r = cdcGetResizeInfo(nWidth, nHeight, 0, 0, &sw, &sh, &sh2, &carried, fx, fy);
  if (r < 1) return finish(r);
  // Width of the zero frame around each plane, always more than both borders together: borders of
  // 0.32 give 64, then 72 after rounding, then 76.
  const int P = ((static_cast<int>((xB + yB) * 100 + 0.5) + 15) & ~7) + 4;
  const int64_t stride = int64_t(sw) + 2 * P, rows = int64_t(sh) + 2 * P;
  const uint64_t planeBytes = uint64_t(stride * rows);
  OvBuffer<uint8_t> planes(static_cast<uint8_t*>(cdcAllocInternal(nullptr, 2 * planeBytes)));
  if (!planes) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(2 * planeBytes));
    return finish(-9);
  }
  memset(planes.get(), 0, size_t(2 * planeBytes));
  // Points at cell (0, 0) inside the frame; chr is the same cell of the second plane in the one
  // allocation.
  uint8_t* lum = planes.get() + P * stride + P;
  uint8_t* chr = lum + planeBytes;
  CDC_LOG_AS(kUnit, 5, fn, "pScaledImageLum=%p\n", (void*)lum);
  CDC_LOG_AS(kUnit, 5, fn, "pScaledImageChr=%p\n", (void*)chr);
  int cbOff = 0, crOff = 0;
  cdcGetFixedSizeResult(&cbOff, &crOff);
  r = cdcResizeFromTwoInputs(1, nullptr, pSrc, nullptr, lum, lum, chr, nullptr, fx, fy, 0, nullptr, nullptr, nullptr,
                             nullptr, cbOff, crOff, 8, nChannels, lChannelSeq, nWidth, 0, nHeight, nBytesPerLine, sw,
                             sh, static_cast<int>(stride), 100);
  if (r < 1) return finish(r);
  DebugSaveImage(7, lum, sw, sh, static_cast<int>(stride), 2, 100, 100, "OVCDC_LFS_ScaledImageLum.tif");
  DebugSaveImage(7, chr, sw, sh, static_cast<int>(stride), 2, 100, 100, "OVCDC_LFS_ScaledImageChr.tif");
  // Turns away samples that cannot hold the document plus its borders before edge work starts. For
  // 314 cells with borders of 32, widths 310 to 385 pass. An axis with no border has no upper
  // limit.
  if (sw < Dx - 4 || (Bx >= 1 && sw >= Dx + 2 * Bx + 8) || sh < Dy - 4 || (By >= 1 && sh >= Dy + 2 * By + 8)) {
    CDC_LOG_AS(kUnit, 1, fn, "Warning!! The image does not fit the document size.\n");
    return finish(106);
  }
  OvBuffer<uint8_t> edgeMem(static_cast<uint8_t*>(cdcAllocInternal(nullptr, planeBytes)));
  if (!edgeMem) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(planeBytes));
    return finish(-9);
  }
  memset(edgeMem.get(), 0, size_t(planeBytes));
  // The edge map has the same stride and frame as the planes, so one offset addresses the same
  // cell in all three.
  uint8_t* edge = edgeMem.get() + P * stride + P;
  CDC_LOG_AS(kUnit, 5, fn, "pEdgeImage=%p\n", (void*)edge);
  const int S = static_cast<int>(stride);
  r = cdcGetDocEdges(0, 1, 0, 0, lum, sw, sh, S, edge, sw, sh, S, 0, 0, 56, 56, 0, 0, 0, nullptr, nullptr);
  if (r != 1) return finish(r);
  // A one-channel image carries no colour, so its chroma plane is left out.
  if (nChannels != 1) {
    r = cdcGetDocEdgesChrominance(chr, sw, sh, S, edge, sw, sh, S, 12);
    if (r != 1) return finish(r);
  }
  DebugSaveImage(7, edge, sw, sh, S, 2, 100, 100, "OVCDC_LFS_edge.tif");
  OvBuffer<int> prof(static_cast<int*>(cdcAllocInternal(nullptr, (uint64_t(sw) + sh) * sizeof(int))));
  if (!prof) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned((uint64_t(sw) + sh) * 4));
    return finish(-9);
  }
  int* Pc = prof.get();
  // Both profiles share one buffer: sw column counts, then sh row counts.
  int* Pr = Pc + sw;
  memset(Pc, 0, (size_t(sw) + sh) * sizeof(int));
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      if (edge[int64_t(y) * S + x] & 0x40) ++Pc[x], ++Pr[y];
  /* A column counts the cells of a vertical edge, as long as the height. */
  int L = 0, Wd = 0, T = 0, Hd = 0;
  // For a 314 x 189 document a column needs 132 strong cells and a row 220. Rows are searched only
  // once the columns have matched, and both axes must succeed.
  const bool okX = cdcFindFixedSizeEdges(Pc, sw, static_cast<int>(Dy * 0.7 + 0.5), Bx, Dx, &L, &Wd) == 1;
  const bool okY = okX && cdcFindFixedSizeEdges(Pr, sh, static_cast<int>(Dx * 0.7 + 0.5), By, Dy, &T, &Hd) == 1;
  if (okX && okY) {
    doGet = 1;
    // Back to source pixels: at 300 dpi L = 30 and Wd = 317 give X = 90 and SX = 951.
    X = static_cast<int>(static_cast<double>(static_cast<float>(L) * fx) + 0.5);
    SX = static_cast<int>(static_cast<double>(static_cast<float>(Wd) * fx) + 0.5);
    Y = static_cast<int>(static_cast<double>(static_cast<float>(T) * fy) + 0.5);
    SY = static_cast<int>(static_cast<double>(static_cast<float>(Hd) * fy) + 0.5);
    if (X < 0) SX += X, X = 0;
    // Start and extent are rounded separately, so their sum can pass the image edge. At 150 dpi L
    // = 1 and Wd = 315 become 2 and 473, which on a 474-pixel width is cut to 472.
    if (X + SX > nWidth) SX = nWidth - X;
    if (Y < 0) SY += Y, Y = 0;
    if (Y + SY > nHeight) SY = nHeight - Y;
  }
  CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pScaledImageLum=%p\n", (void*)planes.get());
  return finish(1);
}
