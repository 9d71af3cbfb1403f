/*
 * bgpplanes.cpp - foreground masks, reduced copies and colour planes
 *
 *   Foreground masks    bgpThreshold, bgpExtractForegroundDT
 *   Document threshold  bgpDetectDocThreshold
 *   Reduction           bgpScaleRGB, bgpScaleToRGBLCC
 *   LCC conversions     bgpRGB2LCCInt, bgpLCC2RGBInt, bgpRGB2LCC, bgpLCC2RGB
 *   Tables              bgpGetPosition, bgpGetChannelSequence
 *
 * Every output pixel is a table lookup: position tables in 12-bit fixed
 * point map output columns and lines to input ones, with 8 guard entries
 * at both ends so that a neighbour up to 8 pixels outside reads the edge.
 * The tables are built before the parallel loops and only read inside.
 *
 * The dynamic-threshold foreground runs DoScanEye into a 1-bit page whose
 * lines hold every column ((width + 7) / 8 bytes); the bits past the width
 * are paper, so no column of the page is left undecided whatever the mask
 * values are.
 *
 * The document threshold peels clusters off the smoothed histogram, the
 * brightest-first order being whatever the peak search finds largest, and
 * keeps the lowest low edge of the clusters that lie where a document or
 * backing may lie.
 */
#include "background/bgpplanes.h"

#include <algorithm>
#include <cstring>

#include "background/bgplog.h"
#include "background/bgppeak.h"
#include "frame/memory.h"
#include "orvane.h"
#include "threshold/scaneye.h"
#include "toolkit/com.h"
#include "toolkit/filter.h"
#include "toolkit/parallel.h"

namespace {

constexpr const char* kSource = "BGPInfoSettings";

// Logs the result on its way back, so a caller can write return Out(x) and leave a trace of the
// value. WrongParameters and MemoryFailed log just the cause and return the code; their callers
// wrap them in Out.
int Out(int r) {
  BGP_LOG(kSource, 4, "MSGOut: %d\n", r);
  return r;
}

int WrongParameters() {
  BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
  return BGP_ERR_PARAMETER;
}

/* Inline position table: entry i = (2048 + i x step) >> 12, step =
 * trunc(in x 4096 / out); entries at or past the input count read its last
 * pixel; 8 guards repeat the ends. pTable points at entry 0. */
void InlineTable(int* pTable, int count, int inRes, int outRes, int inCount) {
  // The table is rounded to the nearest input pixel by the 2048, half of 4096. Going from 300 to
  // 100 dpi, step is 12288, so entry 1 is (2048 + 12288) >> 12 = 3. The 64-bit type keeps i x step
  // from overflowing on long tables.
  const int64_t step = int64_t(inRes) * 4096 / outRes;
  for (int i = 0; i < count; ++i) {
    const int64_t v = (2048 + int64_t(i) * step) >> 12;
    pTable[i] = int(std::clamp<int64_t>(v, 0, inCount - 1));
  }
  // Writes 8 entries before and 8 after the counted ones, so the caller has to leave that room
  // around pTable. This is why the tables in this file are laid out 16 entries apart, with the
  // first one starting 8 entries into its buffer.
  for (int g = 1; g <= 8; ++g) {
    pTable[-g] = pTable[0];
    pTable[count - 1 + g] = pTable[count - 1];
  }
}

template <class T>
OvBuffer<T> WorkAlloc(uint64_t bytes, bool zero) {
  // The allocator takes a 32-bit size, so a larger request would wrap round and come back too
  // short. An empty buffer is returned instead, and callers treat it like any other failed
  // allocation.
  if (bytes == 0 || bytes > 0xFFFFFFFFull) return OvBuffer<T>();
  return OvBuffer<T>(static_cast<T*>(AllocateMemoryInternal(nullptr, uint32_t(bytes), zero ? OV_ALLOC_ZEROFILL : 0)));
}

int MemoryFailed(uint64_t bytes) {
  BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
  return BGP_ERR_MEMORY;
}

}  // namespace

int bgpGetChannelSequence(int channels, int channelSeq, int* pPositions) {
  // The order is passed on as unsigned, which would turn a negative value into a huge one, so it
  // is refused before the cast.
  if (channelSeq < 0) return BGP_ERR_PARAMETER;
  return comGetRGBChannelSequence(channels, unsigned(channelSeq), pPositions);
}

// The output resolution and count come before the input ones here, whereas InlineTable takes the
// input resolution first. Swapping the two builds a table that enlarges where it should reduce.
int bgpGetPosition(int* pTable, int dstRes, int srcRes, int dstCount, int srcCount, int border, int shift) {
  if (dstRes <= 0 || srcRes <= 0) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    return BGP_ERR_PARAMETER;
  }
  return comGetPosition(pTable, dstRes, srcRes, dstCount, srcCount, border, shift);
}

// Each out pointer may be null. For R, G, B = 200, 100, 50 this gives L = 350 / 3 = 116, C1 = 75 +
// 128 = 203 and C2 = (-50 >> 2) + 128 = 115, the shift rounding down to -13. With inputs of 0-255
// the three results stay within 0-255 too.
void bgpRGB2LCCInt(int32_t r, int32_t g, int32_t b, int32_t* pL, int32_t* pC1, int32_t* pC2) {
  if (pL) *pL = (r + g + b) / 3;
  if (pC1) *pC1 = ((r - b) >> 1) + 128;
  if (pC2) *pC2 = ((2 * g - r - b) >> 2) + 128;
}

// Approximate inverse of bgpRGB2LCCInt, since the divisions and shifts there drop fractions. L,
// C1, C2 = 116, 203, 115 returns 199, 99, 49 for an original 200, 100, 50. The results are not
// clamped and can leave 0-255.
void bgpLCC2RGBInt(int32_t l, int32_t c1, int32_t c2, int32_t* pR, int32_t* pG, int32_t* pB) {
  const int32_t d1 = c1 - 128, d2 = c2 - 128;
  if (pR) *pR = l + d1 - (2 * d2) / 3;
  if (pG) *pG = l + (4 * d2) / 3;
  if (pB) *pB = l - d1 - (2 * d2) / 3;
}

// Reads R, G, B from bytes 0, 1, 2 whatever channel order the page uses, so a caller with another
// order has to rearrange first. The results are computed before the first write, so both pointers
// may name the same pixel. A null pointer makes the call do nothing.
void bgpRGB2LCC(const uint8_t* pRGB, uint8_t* pLCC) {
  if (!pRGB || !pLCC) return;
  int32_t l, c1, c2;
  bgpRGB2LCCInt(pRGB[0], pRGB[1], pRGB[2], &l, &c1, &c2);
  pLCC[0] = uint8_t(l);
  pLCC[1] = uint8_t(c1);
  pLCC[2] = uint8_t(c2);
}

void bgpLCC2RGB(const uint8_t* pLCC, uint8_t* pRGB) {
  if (!pRGB || !pLCC) return;
  int32_t r, g, b;
  bgpLCC2RGBInt(pLCC[0], pLCC[1], pLCC[2], &r, &g, &b);
  // The cast wraps rather than clamps. L = 0 with C1 = 255 and C2 = 128 gives B = -127, which is
  // stored as 129.
  pRGB[0] = uint8_t(r);
  pRGB[1] = uint8_t(g);
  pRGB[2] = uint8_t(b);
}

int bgpThreshold(const uint8_t* pSrc, uint8_t* pMask, int depthCode, int channels, int channelSeq, int width,
                 int height, int bytesPerLine, int xRes, int yRes, int maskWidth, int maskHeight,
                 int maskBytesPerLine, int maskRes, uint8_t byValueA, uint8_t byValueB, uint8_t byThreshold) {
  BGP_LOG(kSource, 4, "In\n");
  if (!pSrc || !pMask) return Out(WrongParameters());
  if ((depthCode != 1 && depthCode != 8) || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 ||
      channelSeq > 5)
    return Out(WrongParameters());
  if (width <= 0 || height <= 0 || bytesPerLine <= 0 || xRes < 50 || yRes < 50) return Out(WrongParameters());
  if (maskWidth <= 0 || maskHeight <= 0 || maskBytesPerLine <= 0 || maskRes < 50) return Out(WrongParameters());
  /* Lines must hold the pixels the tables can reach. */
  const int64_t need = depthCode == 1 ? (int64_t(width) + 7) / 8 : int64_t(width) * channels;
  if (bytesPerLine < need || maskBytesPerLine < maskWidth) return Out(WrongParameters());
  int pos[4] = {0, 0, 0, 0};
  int r = bgpGetChannelSequence(depthCode == 1 ? 1 : channels, channelSeq, pos);
  if (r <= 0) return Out(r);

  // Room for one int per mask column and line, plus 8 guards at both ends of the two tables, which
  // makes the 32.
  const uint64_t tableBytes = (uint64_t(maskWidth) + maskHeight + 32) * 4;
  OvBuffer<int> tables = WorkAlloc<int>(tableBytes, true);
  if (!tables) return Out(MemoryFailed(tableBytes));
  int* X = tables.get() + 8;
  int* Y = X + maskWidth + 16;
  /* A 1-bit page at the mask's resolution is read column for column, past
   * its width up to the end of its line. */
  const bool oneToOne = depthCode == 1 && xRes == maskRes;
  if (!oneToOne) {
    r = bgpGetPosition(X, maskRes, xRes, maskWidth, width, 8, 12);
    if (r <= 0) return Out(r);
  }
  r = bgpGetPosition(Y, maskRes, yRes, maskHeight, height, 8, 12);
  if (r <= 0) return Out(r);

  // The colour sum weighs green twice, so its weights add up to 4. Scaling the threshold once
  // saves a division per pixel: at threshold 128 the limit is 512, and R, G, B = 100, 130, 140
  // sums to 500 and becomes B.
  const int thr4 = 4 * int(byThreshold);
  const int64_t bits = int64_t(bytesPerLine) * 8;
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(maskWidth) * maskHeight))
  for (int i = 0; i < maskHeight; ++i) {
    const uint8_t* s = pSrc + int64_t(Y[i]) * bytesPerLine;
    uint8_t* m = pMask + int64_t(i) * maskBytesPerLine;
    if (depthCode == 1) {
      for (int j = 0; j < maskWidth; ++j) {
        // The one-to-one path reads no X entry, which is why that table may stay unfilled. Its
        // column is capped at the last bit of the line, so a mask wider than the line repeats that
        // bit instead of running into the next line: with 10 bytes, column 85 reads bit 79.
        int64_t x = oneToOne ? std::min<int64_t>(j, bits - 1) : X[j];
        // The leftmost pixel is the highest bit of its byte: column 10 lies in byte 1 and is
        // shifted down by 7 - 2 = 5.
        m[j] = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? byValueA : byValueB;
      }
    } else if (channels == 1) {
      for (int j = 0; j < maskWidth; ++j) m[j] = s[X[j]] < byThreshold ? byValueB : byValueA;
    } else {
      for (int j = 0; j < maskWidth; ++j) {
        const uint8_t* p = s + int64_t(X[j]) * channels;
        const int sum = p[pos[0]] + 2 * p[pos[1]] + p[pos[2]];
        m[j] = sum < thr4 ? byValueB : byValueA;
      }
    }
  }
  return Out(BGP_SUCCESS);
}

// Works in two stages: DoScanEye makes a 1-bit page at the source resolution, then bgpThreshold
// samples that page onto the mask grid. Set bits are paper and become A, clear bits are ink and
// become B. The page buffer belongs to this call and is freed on return.
int bgpExtractForegroundDT(const uint8_t* pSrc, uint8_t* pMask, int depth, int channels, int channelSeq, int width,
                           int height, int bytesPerLine, int xRes, int yRes, int maskWidth, int maskHeight,
                           int maskBytesPerLine, int maskRes, uint8_t byValueA, uint8_t byValueB,
                           uint8_t byStrength, uint8_t byThreshold) {
  BGP_LOG(kSource, 4, "In\n");
  if (!pSrc || !pMask || depth != 8 || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 ||
      channelSeq > 5 || width < 1 || height < 1 || bytesPerLine < 1 || xRes < 50 || yRes < 50 || maskWidth < 1 ||
      maskHeight < 1 || maskBytesPerLine < 1 || maskRes < 50)
    return Out(WrongParameters());
  /* The record carries 16-bit resolutions and a 16-bit line length. */
  const int64_t bwBytes = (int64_t(width) + 7) / 8;
  // These values are cast to uint16_t further down and would be cut silently if larger. The line
  // limit of 65535 bytes allows widths up to 524280 pixels.
  if (xRes > 0xFFFF || yRes > 0xFFFF || bwBytes > 0xFFFF) return Out(WrongParameters());
  // A single resolution is used from here on: xRes fills both fields of the record and serves both
  // axes in the closing bgpThreshold call. That holds only because unequal values are turned away
  // here.
  if (xRes != yRes) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    return Out(BGP_ERR_NOTSUPPORT);
  }
  // The record's line length is computed as channels x width, so padded source lines would make
  // each following line start at the wrong byte.
  if (int64_t(bytesPerLine) != int64_t(channels) * width) {
    BGP_LOG(kSource, 1,
            "Error!! Wrong parameters. Dynamice Threshold must run on BytesPerLine = Width x nChannels.\n");
    return Out(BGP_ERR_NOTSUPPORT);
  }
  const uint64_t pageBytes = uint64_t(bwBytes) * uint64_t(height);
  OvBuffer<uint8_t> page = WorkAlloc<uint8_t>(pageBytes, false);
  if (!page) {
    BGP_LOG(kSource, 1, "Error!! Allocate memory failed.\n");
    return Out(BGP_ERR_MEMORY);
  }

  NIDATA ni;
  memset(&ni, 0, sizeof(ni));
  uint8_t scanMode = 2;
  if (channels != 1) {
    // Four-byte pages pass through this switch too, so they are limited to the same three orders
    // as three-byte pages. Their mode is replaced once the pixels have been packed.
    switch (channelSeq) {
      case 1: scanMode = 4; break;
      case 2: scanMode = 8; break;
      case 5: scanMode = 16; break;
      default:
        BGP_LOG(kSource, 1, "Error!! Not support image format.\n");
        return Out(BGP_ERR_NOTSUPPORT);
    }
  }
  /* The dynamic threshold takes one- and three-byte pixels only (it refuses
   * four samples): a four-byte page goes to it as the packed R, G, B of its
   * pixels, so that its foreground is the one of the same colours in three
   * bytes, not a failure. */
  const uint8_t* thresholdSrc = pSrc;
  int thresholdChannels = channels;
  OvBuffer<uint8_t> rgb;
  if (channels == 4) {
    int pos[4];
    if (bgpGetChannelSequence(4, channelSeq, pos) != 1) return Out(WrongParameters());
    rgb = WorkAlloc<uint8_t>(uint64_t(width) * 3 * uint64_t(height), false);
    if (!rgb) {
      BGP_LOG(kSource, 1, "Error!! Allocate memory failed.\n");
      return Out(BGP_ERR_MEMORY);
    }
    uint8_t* packed = rgb.get();
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(width) * height))
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = pSrc + int64_t(y) * bytesPerLine;
      uint8_t* d = packed + int64_t(y) * 3 * width;
      for (int x = 0; x < width; ++x, s += 4, d += 3) {
        d[0] = s[pos[0]];
        d[1] = s[pos[1]];
        d[2] = s[pos[2]];
      }
    }
    thresholdSrc = packed;
    thresholdChannels = 3;
    // The packed copy is in R, G, B order whatever the source order was, so the mode chosen for
    // the source no longer describes it.
    scanMode = 4;
  }
  ni.InImage.ScanMode = scanMode;
  ni.InImage.BitsPerPixel = uint8_t(8 * thresholdChannels);
  ni.InImage.SamplesPerPixel = uint8_t(thresholdChannels);
  ni.InImage.Pixel = uint32_t(width);
  ni.InImage.Line = uint32_t(height);
  ni.InImage.XRes = uint16_t(xRes);
  ni.InImage.YRes = uint16_t(xRes);
  ni.InImage.BytesPerLine = uint32_t(thresholdChannels * width);
  ni.OutImage.OutMode = 1;
  ni.OutImage.BW.Mode = 1;
  /* Every column decided: width / 8 bytes would leave the last width mod 8
   * columns to whatever the buffer held. */
  ni.OutImage.BW.BytesPerLine = uint16_t(bwBytes);
  ni.OutImage.BW.Contrast = byStrength;

  long status = 0;
  const long res = DoScanEye(page.get(), thresholdSrc, &ni, uint32_t(height), &status, 0);
  if (res < 0 || status < 0) {
    BGP_LOG(kSource, 1, "Error!! Unknown.\n");
    return Out(BGP_ERR_DYNTHRESHOLD);
  }
  // The line length is read back from the record because the call may have changed it. It is
  // compared with what was asked for before the page is read with bwBytes per line.
  const int64_t written = ni.OutImage.BW.BytesPerLine;
  if (ni.OutImage.ImageWidth != uint32_t(width) || written != bwBytes) {
    /* Lines written narrower than the page's are spread out last first;
     * what they did not cover is paper. */
    const int64_t lines = std::min<int64_t>(ni.OutImage.ImageHeight, height);
    const int64_t keep = std::min(written, bwBytes);
    for (int64_t y = lines - 1; y >= 0; --y) {
      uint8_t* dst = page.get() + y * bwBytes;
      if (written <= bwBytes) memmove(dst, page.get() + y * written, size_t(keep));
      memset(dst + keep, 0xFF, size_t(bwBytes - keep));
    }
  }
  if (width & 7) {
    // Sets the unused low bits of the last byte. For width 13, 13 & 7 = 5 and 0xFF >> 5 = 0x07, so
    // the last three bits become paper. The one-to-one path of bgpThreshold can read these bits.
    const uint8_t pad = uint8_t(0xFF >> (width & 7));
    for (int64_t y = 0; y < height; ++y) page.get()[y * bwBytes + bwBytes - 1] |= pad;
  }
  return Out(bgpThreshold(page.get(), pMask, 1, 1, 0, width, height, int(bwBytes), xRes, xRes, maskWidth,
                          maskHeight, maskBytesPerLine, maskRes, byValueA, byValueB, byThreshold));
}

// Samples the page on a grid at analysisRes, builds a brightness histogram, smooths it and removes
// one cluster per round. A cluster whose peak and low edge pass the limits offers its low edge as
// threshold. With no such cluster, pFound is 0 and pThreshold gets byStartThreshold back.
int bgpDetectDocThreshold(int darkExclusion, int darkLevel, const uint8_t* pSrc, int depth, int channels,
                          int channelSeq, int width, int height, double areaFactor, int bytesPerLine, int xRes,
                          int yRes, int analysisRes, uint8_t byStartThreshold, int posLimitHigh, int posLimitLow,
                          int edgeLimit, int edgeLimit2, int32_t* pFound, uint8_t* pThreshold) {
  BGP_LOG(kSource, 4, "In\n");
  if (!pFound || !pThreshold || !pSrc || depth != 8 || (channels != 1 && channels != 3 && channels != 4) ||
      channelSeq < 0 || channelSeq > 5 || width < 1 || height < 1 || bytesPerLine < 1 || xRes < 50 || yRes < 50 ||
      analysisRes < 50)
    return Out(WrongParameters());
  if (int64_t(bytesPerLine) < int64_t(width) * channels) return Out(WrongParameters());
  int pos[4] = {0, 0, 0, 0};
  int r = bgpGetChannelSequence(channels, channelSeq, pos);
  if (r <= 0) return Out(r);

  const double rr = analysisRes;
  // Grid size in samples, rounded down: 2480 pixels at 300 dpi analysed at 100 dpi give 826. A
  // tiny page can give 0, in which case sampling is skipped and the histogram stays empty.
  const int64_t gw = int64_t(rr * width / xRes), gh = int64_t(rr * height / yRes);
  if (gw > 0x7FFFFFF || gh > 0x7FFFFFF) return Out(WrongParameters());
  // The 672 extra entries are 32 table guards plus two histograms of 256 with 32 spare entries on
  // both sides: 32 + 2 x 320. The pointer arithmetic below relies on this sum.
  const uint64_t bytes = (uint64_t(gw) + gh + 672) * 4;
  OvBuffer<int32_t> buf = WorkAlloc<int32_t>(bytes, true);
  if (!buf) return Out(MemoryFailed(bytes));
  int* X = buf.get() + 8;
  int* Y = X + gw + 16;
  int32_t* hist = reinterpret_cast<int32_t*>(Y + gh + 8) + 32;
  int32_t* smooth = hist + 256 + 64;

  if (gw > 0 && gh > 0) {
    r = bgpGetPosition(X, analysisRes, xRes, int(gw), width, 8, 12);
    if (r > 0) r = bgpGetPosition(Y, analysisRes, yRes, int(gh), height, 8, 12);
    if (r <= 0) return Out(r);
    for (int64_t i = 0; i < gh; ++i) {
      const uint8_t* s = pSrc + int64_t(Y[i]) * bytesPerLine;
      for (int64_t j = 0; j < gw; ++j) {
        const uint8_t* p = s + int64_t(X[j]) * channels;
        // The weighted sum divided by 4 stays within 0-255 and can index the histogram directly.
        const int v = channels == 1 ? p[0] : (p[pos[0]] + 2 * p[pos[1]] + p[pos[2]]) >> 2;
        // Excluded dark samples are left out of the histogram but still count in cells, so the
        // percentages below refer to the whole grid.
        if (!darkExclusion || v > darkLevel) ++hist[v];
      }
    }
  }
  r = bgpGaussianBlur(hist, smooth, 256, 32, 8, 1, 0);
  if (r <= 0) return Out(r);

  // Areas in square inches turned into sample counts at analysisRes. At 100 dpi, 0.03 becomes 300
  // samples and 0.005 becomes 50.
  const int a = int(0.03 * rr * rr + 0.5), b = int(0.005 * rr * rr + 0.5);
  const int c = int(areaFactor * rr * rr + 0.5);
  const int64_t cells = gw * gh;
  int T = byStartThreshold, found = 0, q = 0;
  int64_t G = 0;
  for (;;) {
    int32_t f = 0, peaks = 0, joined = 0, p = 0, low = 0, high = 0;
    r = bgpGetCOIInfo(smooth, 256, a, b, c, 15, 0, 0, 0, nullptr, nullptr, &f, &peaks, &joined, &p, &low, &high,
                      nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r <= 0) return Out(r);
    if (!f) break;
    bool removed = false;
    // Clears the cluster from p - low up to but not including p + high, cut to the 256 entries, so
    // the next search finds another one. G is not reset between rounds, which makes H the share
    // removed so far and not the share of this cluster.
    for (int k = std::max(p - low, 0); k < std::min(p + high, 256); ++k) {
      G += smooth[k];
      removed |= smooth[k] != 0;
      smooth[k] = 0;
    }
    const int64_t H = cells > 0 ? G * 100 / cells : 0;
    // Earlier rounds ended below 60 percent, or the loop would have stopped. This therefore
    // catches one big cluster that jumps past 89, for example from 30 to 92, and drops it when
    // another has already qualified.
    if (H > 89 && q > 0) break;
    const int e = p - low;
    if (p >= posLimitLow && p < posLimitHigh && e >= edgeLimit && e >= edgeLimit2) {
      const int cand = std::clamp(e, 0, 255);
      // The first qualifying cluster replaces the start value even if it is higher; later ones can
      // only lower it. Starting from 128, low edges of 200, 180 and 190 end at 180.
      if (q == 0 || cand < T) {
        T = cand;
        found = 1;
      }
      ++q;
    }
    /* A cluster that took nothing from the histogram would be found again
     * and again. */
    if (!removed || H >= 60) break;
  }
  *pFound = found;
  *pThreshold = uint8_t(T);
  BGP_LOG(kSource, 5, "Do get threshold: %d\n", found);
  BGP_LOG(kSource, 5, "Threshold: %d\n", T);
  return Out(BGP_SUCCESS);
}

int bgpScaleRGB(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int channelSeq, int width, int height,
                int bytesPerLine, int xRes, int yRes, int dstChannels, int dstChannelSeq, int dstWidth,
                int dstHeight, int dstBytesPerLine, int dstRes, int nearest) {
  BGP_LOG(kSource, 4, "In\n");
  if (!pSrc || !pDst || depth != 8 || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 ||
      channelSeq > 5 || (dstChannels != 1 && dstChannels != 3) || dstChannelSeq < 0 || dstChannelSeq > 1 ||
      height < 1 || bytesPerLine < 1 || width < 1 || dstWidth < 1 || dstHeight < 1 || dstBytesPerLine < 1 ||
      dstRes < 50)
    return Out(WrongParameters());
  if (xRes < 1 || yRes < 1 || int64_t(bytesPerLine) < int64_t(width) * channels ||
      int64_t(dstBytesPerLine) < int64_t(dstWidth) * dstChannels)
    return Out(WrongParameters());
  int sp[4] = {0, 0, 0, 0}, dp[4] = {0, 0, 0, 0};
  int r = bgpGetChannelSequence(channels, channelSeq, sp);
  if (r > 0) r = bgpGetChannelSequence(dstChannels, dstChannelSeq, dp);
  if (r <= 0) return Out(r);
  // Distance from the centre to the neighbours being averaged. 600 to 100 dpi gives 6 >> 1 = 3; a
  // ratio below 4 gives 1. The upper limit of 8 must not exceed the guard entries of IX and IY.
  // The same distance is used vertically, although it comes from xRes alone.
  const int v = std::clamp((xRes / dstRes) >> 1, 1, 8);

  const uint64_t bytes = (uint64_t(width) + height + dstWidth + dstHeight + 64) * 4;
  OvBuffer<int> buf = WorkAlloc<int>(bytes, true);
  if (!buf) return Out(MemoryFailed(bytes));
  int* X = buf.get() + 8;
  int* Y = X + dstWidth + 16;
  int* IX = Y + dstHeight + 16;
  int* IY = IX + width + 16;
  InlineTable(X, dstWidth, xRes, dstRes, width);
  InlineTable(Y, dstHeight, yRes, dstRes, height);
  // Identity tables with clamped ends: they map a source column or line to itself and anything up
  // to 8 outside to the edge. The averaging loop can then read x - v and x + v without a bounds
  // test.
  for (int k = -8; k < width + 8; ++k) IX[k] = std::clamp(k, 0, width - 1);
  for (int k = -8; k < height + 8; ++k) IY[k] = std::clamp(k, 0, height - 1);

  // A four-byte source is handled as three colours; its fourth byte is not carried over.
  const int inCh = channels == 1 ? 1 : 3;
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(dstWidth) * dstHeight))
  for (int i = 0; i < dstHeight; ++i) {
    const int y = Y[i];
    const uint8_t* l0 = pSrc + int64_t(IY[y - v]) * bytesPerLine;
    const uint8_t* l1 = pSrc + int64_t(y) * bytesPerLine;
    const uint8_t* l2 = pSrc + int64_t(IY[y + v]) * bytesPerLine;
    uint8_t* d = pDst + int64_t(i) * dstBytesPerLine;
    for (int j = 0; j < dstWidth; ++j) {
      const int x = X[j];
      int val[3];
      for (int c = 0; c < inCh; ++c) {
        const int off = channels == 1 ? 0 : sp[c];
        if (nearest) {
          val[c] = l1[int64_t(x) * channels + off];
        } else {
          const int64_t c0 = int64_t(IX[x - v]) * channels + off, c1 = int64_t(x) * channels + off,
                        c2 = int64_t(IX[x + v]) * channels + off;
          const int sum = l0[c0] + l0[c1] + l0[c2] + l1[c0] + l1[c1] + l1[c2] + l2[c0] + l2[c1] + l2[c2];
          // Division by 9 in fixed point. 9 x 7282 = 65538 lies just above 65536, so exact
          // multiples do not fall one short: a sum of 2295 gives 255, and 900 gives 100.
          val[c] = (sum * 7282) >> 16;
        }
      }
      uint8_t* o = d + int64_t(j) * dstChannels;
      if (dstChannels == 1) {
        o[0] = uint8_t(inCh == 1 ? val[0] : (val[0] + val[1] + val[2]) / 3);
      } else if (inCh == 1) {
        o[dp[0]] = o[dp[1]] = o[dp[2]] = uint8_t(val[0]);
      } else {
        o[dp[0]] = uint8_t(val[0]);
        o[dp[1]] = uint8_t(val[1]);
        o[dp[2]] = uint8_t(val[2]);
      }
    }
  }
  return Out(BGP_SUCCESS);
}

// For each detection pixel, reads the mask, copies it to the ROI, picks a source pixel and writes
// its colour to the RGB and LCC planes. Blurring follows once the planes are complete. If the blur
// fails, the ROI, the count and the unblurred planes have already been written.
int bgpScaleToRGBLCC(const uint8_t* pSrc, const uint8_t* pMask, uint8_t* const* ppRGB, uint8_t* const* ppLCC,
                     uint8_t* pROI, int32_t* pCount, int depth, int channels, int channelSeq, int width, int height,
                     int bytesPerLine, int xRes, int yRes, int maskWidth, int maskHeight, int maskBytesPerLine,
                     int maskRes, int detectWidth, int detectHeight, int planeBytesPerLine, int roiBytesPerLine,
                     int detectRes, int fill, int fillRadius, int blurType, int blurSize, int blurStrength) {
  BGP_LOG(kSource, 4, "In\n");
  if (!pSrc || !pMask || !ppRGB || !ppLCC || !pROI || !pCount) return Out(WrongParameters());
  for (int k = 0; k < 3; ++k)
    if (!ppRGB[k] || !ppLCC[k]) return Out(WrongParameters());
  if (depth != 8 || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 || channelSeq > 5 ||
      width < 1 || height < 1 || bytesPerLine < 1 || maskWidth < 1 || maskHeight < 1 || maskBytesPerLine < 1 ||
      maskRes < 50 || detectWidth < 1 || detectHeight < 1 || planeBytesPerLine < 1 || roiBytesPerLine < 1 ||
      detectRes < 50)
    return Out(WrongParameters());
  if (xRes < 1 || yRes < 1 || int64_t(bytesPerLine) < int64_t(width) * channels || maskBytesPerLine < maskWidth ||
      planeBytesPerLine < detectWidth || roiBytesPerLine < detectWidth)
    return Out(WrongParameters());
  int pos[4] = {0, 0, 0, 0};
  int r = bgpGetChannelSequence(channels, channelSeq, pos);
  if (r <= 0) return Out(r);

  // Four tables, two per axis: the S ones lead to the source and the M ones to the mask. Each has
  // 16 guards, so 2 x (detectWidth + detectHeight + 32) ints of 4 bytes are needed.
  const uint64_t bytes = (uint64_t(detectWidth) + detectHeight + 32) * 8;
  OvBuffer<int> buf = WorkAlloc<int>(bytes, true);
  if (!buf) return Out(MemoryFailed(bytes));
  int* SX = buf.get() + 8;
  int* MX = SX + detectWidth + 16;
  int* SY = MX + detectWidth + 16;
  int* MY = SY + detectHeight + 16;
  InlineTable(SX, detectWidth, xRes, detectRes, width);
  InlineTable(MX, detectWidth, maskRes, detectRes, maskWidth);
  InlineTable(SY, detectHeight, yRes, detectRes, height);
  InlineTable(MY, detectHeight, maskRes, detectRes, maskHeight);
  /* Neighbours beyond the tables' guards have no entry to read. */
  const int radius = (fill && fillRadius >= 1) ? std::min(fillRadius, 8) : 0;
  const bool colour = channels != 1;

  int64_t total = 0;
#pragma omp parallel if (OvWorthThreads(int64_t(detectWidth) * detectHeight))
  {
    // Each thread counts on its own and adds its sum once at the end, which keeps the atomic out
    // of the pixel loop.
    int64_t counted = 0;
#pragma omp for schedule(static)
    for (int i = 0; i < detectHeight; ++i) {
      const uint8_t* mline = pMask + int64_t(MY[i]) * maskBytesPerLine;
      uint8_t* roi = pROI + int64_t(i) * roiBytesPerLine;
      const int64_t po = int64_t(i) * planeBytesPerLine;
      auto maskAt = [&](int ii, int jj) { return pMask[int64_t(MY[ii]) * maskBytesPerLine + MX[jj]]; };
      for (int j = 0; j < detectWidth; ++j) {
        const uint8_t m = mline[MX[j]];
        roi[j] = m;
        // Counted by the pixel's own mask byte, so a foreground pixel filled from a neighbour does
        // not raise the count, and its ROI byte keeps the mask value.
        if (m == 255) ++counted;
        // Stays on the pixel itself unless the search finds background, so a foreground pixel with
        // none in reach keeps its own colour in the planes.
        int si = i, sj = j;
        if (m != 255 && radius >= 1) {
          bool got = false;
          auto tryAt = [&](int ii, int jj) {
            if (!got && maskAt(ii, jj) == 255) {
              si = ii;
              sj = jj;
              got = true;
            }
          };
          // The search follows a cross without diagonals and the first hit wins: left and right by
          // 1, then up and down by k and sideways by k + 1. Changing this order changes which
          // colour fills a pixel.
          tryAt(i, j - 1);
          tryAt(i, j + 1);
          for (int k = 1; k <= radius && !got; ++k) {
            tryAt(i - k, j);
            tryAt(i + k, j);
            // The sideways step runs one ahead of the vertical one, so this test keeps it within
            // the radius and therefore within the 8 guards.
            if (k + 1 <= radius) {
              tryAt(i, j - (k + 1));
              tryAt(i, j + (k + 1));
            }
          }
        }
        // si and sj may lie up to 8 outside the grid; the guards of SY and SX then give the edge
        // pixel, matching the mask entry that was tested.
        const uint8_t* p = pSrc + int64_t(SY[si]) * bytesPerLine + int64_t(SX[sj]) * channels;
        if (colour) {
          const int R = p[pos[0]], G = p[pos[1]], B = p[pos[2]];
          int32_t L, C1, C2;
          bgpRGB2LCCInt(R, G, B, &L, &C1, &C2);
          ppRGB[0][po + j] = uint8_t(R);
          ppRGB[1][po + j] = uint8_t(G);
          ppRGB[2][po + j] = uint8_t(B);
          ppLCC[0][po + j] = uint8_t(L);
          ppLCC[1][po + j] = uint8_t(C1);
          ppLCC[2][po + j] = uint8_t(C2);
        } else {
          ppRGB[0][po + j] = p[0];
          ppLCC[0][po + j] = p[0];
        }
      }
    }
#pragma omp atomic
    total += counted;
  }
  *pCount = int32_t(total);

  if (blurStrength > 0) {
    // A gray page has filled just the first plane of both spaces so far, so the other planes are
    // left out here and completed after the blur.
    const int used = colour ? 3 : 1;
    for (int space = 0; space < 2; ++space)
      for (int k = 0; k < used; ++k) {
        uint8_t* pl = space == 0 ? ppRGB[k] : ppLCC[k];
        // Blurred in place. The LCC planes are smoothed on their own, not recomputed from the
        // smoothed RGB planes, so the two sets need not match exactly afterwards.
        r = OVFBlur_8u_C1(pl, pl, 0, 8, 1, detectWidth, detectHeight, planeBytesPerLine, planeBytesPerLine,
                          blurType, blurSize, blurStrength);
        if (r <= 0) return Out(r);
      }
  } else {
    r = BGP_SUCCESS;
  }
  // Has to follow the blur, because it copies the finished first plane. Chroma 128 is what
  // bgpRGB2LCCInt returns for R = G = B, so gray pages look the same to later steps as neutral
  // colour pages.
  if (!colour) {
    for (int i = 0; i < detectHeight; ++i) {
      const int64_t po = int64_t(i) * planeBytesPerLine;
      memcpy(ppRGB[1] + po, ppRGB[0] + po, size_t(detectWidth));
      memcpy(ppRGB[2] + po, ppRGB[0] + po, size_t(detectWidth));
      memset(ppLCC[1] + po, 128, size_t(detectWidth));
      memset(ppLCC[2] + po, 128, size_t(detectWidth));
    }
  }
  return Out(r);
}
