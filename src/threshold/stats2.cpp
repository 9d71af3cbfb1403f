/*
 * stats2.cpp - padded page, padded thumbnail and foreground statistics of
 *              the second threshold method
 *
 *   ScanEye2ChooseChannel, PaddedThumbnail1/2/3/4/6, ScanEye2Statistics
 *
 * Channel: a colour page whose one channel stands 20 levels apart from the
 * two others (which agree within 15 in their first two modes) is read
 * through that channel alone; a channel with more than two modes means a
 * mixed page and keeps the weighted gray value.
 *
 * Foreground: each row of the paper rectangle loses, from both ends, the
 * pixels inside the backing range; the rest is counted, and the histogram
 * goes to GetHistogramLevels.
 */
#include "threshold/stats2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "threshold/histmode.h"
#include "threshold/state.h"

namespace {

// The pixel layout is settled once per page by ReaderOf, so value() only has to pick or weigh
// bytes. One-byte pages ignore the channel.
struct PixelReader {
  int bytes; /* 1, 3 or 4 */
  int lead;
  int channel;
  int value(const uint8_t* row, long x) const {
    if (bytes == 1) return row[x];
    const uint8_t* px = row + x * bytes + lead;
    switch (channel) {
      // The weights add up to 10, so white stays 255, and the division truncates: (100, 50, 20)
      // gives 620 / 10 = 62.
      case 0: return (3 * px[0] + 6 * px[1] + px[2]) / 10;
      case 1: return px[0];
      case 2: return px[1];
      default: return px[2];
    }
  }
};

// Depths below 24 are read as one byte per pixel and depths above 24 as four. Only four-byte
// pixels can carry a leading byte before the colour bytes, which bit 16 of ScanMode signals.
PixelReader ReaderOf(const NIDATA* pNi, int channel) {
  PixelReader r{1, 0, channel};
  if (pNi->InImage.BitsPerPixel >= 24) {
    r.bytes = pNi->InImage.BitsPerPixel == 24 ? 3 : 4;
    r.lead = (r.bytes == 4 && (pNi->InImage.ScanMode & 16)) ? 1 : 0;
  }
  return r;
}

/* One page row: lPad copies of the first value, the values, lPad of the last. */
void PadRow(uint8_t* out, const uint8_t* src, const PixelReader& rd, long W, int p) {
  // The values go in before the pads, because the pads copy out[0] and out[W - 1]. W must be at
  // least 1, and out needs p writable bytes on either side of the W values.
  for (long x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(rd.value(src, x));
  memset(out - p, out[0], size_t(p));
  memset(out + W, out[W - 1], size_t(p));
}

// Block mean, truncated. The largest sum, 36 * 255 = 9180 for N = 6, is far inside 32 bits.
template <int N>
uint8_t CellOf(uint32_t sum) {
  if constexpr (N == 2) return static_cast<uint8_t>(sum >> 2);
  if constexpr (N == 4) return static_cast<uint8_t>(sum >> 4);
  return static_cast<uint8_t>(sum / (N * N));
}

// Works in bands of N rows: the band is first converted and padded into the page, then averaged
// from the page, so each source pixel is converted once and both outputs show the same channel.
template <int N>
void PaddedThumbnailN(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, long lThumbStride, long lRows,
                      long lWidth, int lPad, const NIDATA* pNi, int lChannel, long lRest) {
  (void)lRest;
  // Bad arguments return silently with both buffers untouched.
  if (!pPage || !pSrc || !pThumb || !pNi || lWidth <= 0 || lRows <= 0) return;
  if (pNi->InImage.BitsPerPixel >= 24 && (lChannel < 0 || lChannel > 3)) return;
  const PixelReader rd = ReaderOf(pNi, lChannel);
  const long Wp = lWidth + 2L * lPad, bpl = pNi->InImage.BytesPerLine;
  // Only whole blocks become cells: a width of 1001 with N = 4 gives 250 cells, and the last
  // column appears in the page alone.
  const long tw = lWidth / N;
  long y = 0;
  for (long ty = 0; y + N <= lRows; ++ty, y += N) {
    for (int j = 0; j < N; ++j) PadRow(pPage + (y + j) * Wp + lPad, pSrc + (y + j) * bpl, rd, lWidth, lPad);
    uint8_t* t = pThumb + ty * lThumbStride + lPad;
    for (long k = 0; k < tw; ++k) {
      uint32_t sum = 0;
      for (int j = 0; j < N; ++j) {
        const uint8_t* r = pPage + (y + j) * Wp + lPad + k * N;
        for (int i = 0; i < N; ++i) sum += r[i];
      }
      t[k] = CellOf<N>(sum);
    }
    // A page narrower than N has no cell to copy from, so its thumbnail pads become 0.
    const uint8_t first = tw > 0 ? t[0] : 0, last = tw > 0 ? t[tw - 1] : first;
    memset(t - lPad, first, size_t(lPad));
    memset(t + tw, last, size_t(lPad));
  }
  // Rows left over after the last whole band still belong in the page, though they give no
  // thumbnail row.
  for (; y < lRows; ++y) PadRow(pPage + y * Wp + lPad, pSrc + y * bpl, rd, lWidth, lPad);
}

/* The mode list of one channel histogram (the paper-edge list with unit h):
 * returns the number of accepted modes, levels into X, ends into E. */
int ChannelModes(const uint32_t* H, uint32_t h, int lModes, int* X, int* E) {
  // X[i] and E[i] are written before a candidate is accepted, so the entry after the last accepted
  // mode can hold a rejected peak or the mark 256. The return value tells how many modes count.
  for (int k = 0; k < 10; ++k) X[k] = 0;
  E[0] = 0;
  int pe = -2, v = 0, i = 0, accepted = 0;
  while (i < 10 && accepted < lModes) {
    // With pe starting at -2 the first search begins at level 0; later ones begin two levels past
    // the end of the previous search.
    int s = pe + 2;
    if (s < v) s = v + 1;
    if (s > 255) {
      X[i] = E[i] = 256;
      break;
    }
    int P = 0, end = 256, valley = v;
    // E[i] holds the end of the previous search, whether that mode was accepted or rejected, so
    // H[E[i]] is the count at that end.
    FindMode(H, &P, &end, &valley, s, H[E[i]], h);
    X[i] = P;
    E[i] = end;
    if (P >= 255) break;
    // After the first mode, a peak must rise at least h above the count at the previous mode's
    // end: with 50 there and h = 200 it needs 250. The 64-bit sum cannot wrap.
    if (i == 0 || uint64_t(H[P]) >= uint64_t(H[E[i - 1]]) + h) {
      if (i + 1 < 10) E[i + 1] = end;
      v = end;
      pe = end;
      ++i;
      ++accepted;
    } else {
      // A rejected bump is absorbed: if its end lies lower than the previous mode's end, that end
      // moves there, which lowers the bar for the next peak.
      if (end <= 256 && H[end] < H[E[i - 1]]) E[i - 1] = end;
      v = E[i - 1];
      pe = end;
    }
  }
  return accepted;
}

}  // namespace

// The block size is a template argument, so the run-time choice in ScanEye2Statistics needs one
// plain function per size.
void PaddedThumbnail2(uint8_t* a, const uint8_t* b, uint8_t* c, long d, long e, long f, int g, const NIDATA* h,
                      int i, long j) {
  PaddedThumbnailN<2>(a, b, c, d, e, f, g, h, i, j);
}
void PaddedThumbnail3(uint8_t* a, const uint8_t* b, uint8_t* c, long d, long e, long f, int g, const NIDATA* h,
                      int i, long j) {
  PaddedThumbnailN<3>(a, b, c, d, e, f, g, h, i, j);
}
void PaddedThumbnail4(uint8_t* a, const uint8_t* b, uint8_t* c, long d, long e, long f, int g, const NIDATA* h,
                      int i, long j) {
  PaddedThumbnailN<4>(a, b, c, d, e, f, g, h, i, j);
}
void PaddedThumbnail6(uint8_t* a, const uint8_t* b, uint8_t* c, long d, long e, long f, int g, const NIDATA* h,
                      int i, long j) {
  PaddedThumbnailN<6>(a, b, c, d, e, f, g, h, i, j);
}

/* 1:1: the padded page row is the thumbnail row. */
void PaddedThumbnail1(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, long lThumbStride, long lRows,
                      long lWidth, int lPad, const NIDATA* pNi, int lChannel, long lRest) {
  (void)lRest;
  if (!pPage || !pSrc || !pThumb || !pNi || lWidth <= 0 || lRows <= 0) return;
  if (pNi->InImage.BitsPerPixel >= 24 && (lChannel < 0 || lChannel > 3)) return;
  const PixelReader rd = ReaderOf(pNi, lChannel);
  const long Wp = lWidth + 2L * lPad, bpl = pNi->InImage.BytesPerLine;
  for (long y = 0; y < lRows; ++y) {
    uint8_t* row = pPage + y * Wp;
    PadRow(row + lPad, pSrc + y * bpl, rd, lWidth, lPad);
    // Copies the row with its pads. The smaller of the two strides bounds the copy, so a narrow
    // thumbnail row is cut, not overrun.
    memcpy(pThumb + y * lThumbStride, row, size_t(std::min(Wp, lThumbStride)));
  }
}

int ScanEye2ChooseChannel(const uint8_t* pSrc, const NIDATA* pNi, const int64_t* pRect, int lModes,
                          int* nPeakEnd) {
  int g = std::min<int>(pNi->OutImage.BW.ColorFilter, 3);
  const int bpp = pNi->InImage.BitsPerPixel;
  if (!(bpp == 24 || bpp == 32) || g != 0) return g;
  /* The pixel size follows the depth, so a row is never read past its end. */
  const int bytes = bpp == 24 ? 3 : 4;
  const int lead = (bytes == 4 && (pNi->InImage.ScanMode & 16)) ? 1 : 0;
  const long bpl = pNi->InImage.BytesPerLine;
  // Bytes fill entries 0 to 255; entry 256 stays zero because ChannelModes may use 256 as an end.
  uint32_t hist[3][257] = {};
  const long left = long(pRect[0]), top = long(pRect[1]), right = long(pRect[2]), bottom = long(pRect[3]);
  // Samples every fourth row and every second column. pRect is in source coordinates, without
  // pads, and its right and bottom are exclusive.
  for (long y = top; y < bottom; y += 4) {
    const uint8_t* row = pSrc + y * bpl;
    for (long x = left; x < right; x += 2) {
      const uint8_t* px = row + x * bytes + lead;
      hist[0][px[0]]++;
      hist[1][px[1]]++;
      hist[2][px[2]]++;
    }
  }
  // About one sampled row of pixels: a rectangle 2000 wide gives h = 1000.
  const uint32_t h = right > left ? uint32_t((right - left) / 2) : 0u;
  int X[3][10] = {}, rep[3] = {};
  for (int c = 0; c < 3; ++c) {
    const int modes = ChannelModes(hist[c], h, lModes, X[c], nPeakEnd);
    if (modes > 2) return 0;
    // The second mode represents the channel only if it lies at least 16 levels before its own
    // end. Peaks 60 and 230 with end 250 give 230; with end 240 they give 60.
    rep[c] = (modes == 2 && X[c][1] >= X[c][0] && nPeakEnd[1] - X[c][1] >= 16) ? X[c][1] : X[c][0];
  }
  auto near = [](int a, int b) { return std::abs(a - b) <= 15; };
  const int rR = rep[0], rG = rep[1], rB = rep[2];
  // The channel must be brighter than at least one other by more than 20, while the other two
  // agree in both modes. R is tried first, then G, then B, and the first match wins.
  if ((rR > rG + 20 || rR > rB + 20) && near(X[1][0], X[2][0]) && near(X[1][1], X[2][1]))
    g = 1;
  else if ((rG > rR + 20 || rG > rB + 20) && near(X[0][0], X[2][0]) && near(X[0][1], X[2][1]))
    g = 2;
  else if ((rB > rR + 20 || rB > rG + 20) && near(X[0][0], X[1][0]) && near(X[0][1], X[1][1]))
    g = 3;
  // This adds to shared state, so a second successful search in the same run would raise the level
  // by 10 in total.
  if (g != 0) nEdgeLevel += 5;
  return g;
}

uint32_t ScanEye2Statistics(uint8_t* pPage, const uint8_t* pSrc, uint8_t* pThumb, const NIDATA* pNi,
                            int* nPeakLevel, int* nPeakEnd, int lModes, uint8_t* pForeMean, int lPad,
                            const int64_t* pRect, int lReduce, uint32_t* pForeCount, uint8_t* pAbsBlack) {
  const int p = lPad, n = lReduce;
  const long Wp = long(pNi->InImage.Pixel), W = Wp - 2L * p, H = long(pNi->InImage.Line) - 2L * p;
  // The builders compute the same W / n cells, so TW is exactly one padded thumbnail row. lReduce
  // must be 1, 2, 3, 4 or 6, since the default below builds blocks of 6.
  const long tw = W / n, TW = tw + 2L * p, rest = W - n * tw;

  /* 1. Channel. */
  const int g = ScanEye2ChooseChannel(pSrc, pNi, pRect, lModes, nPeakEnd);

  /* 2. Build. */
  uint8_t* page = pPage + long(p) * Wp;
  uint8_t* thumb = pThumb + long(p) * TW;
  switch (n) {
    case 1: PaddedThumbnail1(page, pSrc, thumb, TW, H, W, p, pNi, g, rest); break;
    case 2: PaddedThumbnail2(page, pSrc, thumb, TW, H, W, p, pNi, g, rest); break;
    case 3: PaddedThumbnail3(page, pSrc, thumb, TW, H, W, p, pNi, g, rest); break;
    case 4: PaddedThumbnail4(page, pSrc, thumb, TW, H, W, p, pNi, g, rest); break;
    default: PaddedThumbnail6(page, pSrc, thumb, TW, H, W, p, pNi, g, rest); break;
  }

  /* 3. Backing range. */
  int lo, hi;
  // A bkmax of 0 stands for no measured range, and the nominal background colour is used instead.
  // Either way the range grows by 10 levels per side, clamped to 0..255: 20..40 becomes 10..50.
  if (bkmax != 0) {
    lo = bkmin < 10 ? 0 : bkmin - 10;
    hi = bkmax > 245 ? 255 : bkmax + 10;
  } else {
    const int b = pNi->InImage.BackgroundColor;
    lo = b < 10 ? 0 : b - 10;
    hi = b > 245 ? 255 : b + 10;
  }

  /* 4. Foreground, inside the rectangle (bottom and right exclusive, so no
   * pad row or pad column is counted). */
  uint32_t hist[257] = {};
  // 64 bits, since about 17 million white pixels would already overflow 32.
  uint64_t sum = 0;
  uint32_t count = 0;
  auto inRange = [&](int v) { return lo <= v && v <= hi; };
  // The rectangle comes in unpadded coordinates, so p shifts it onto the padded page; the rows
  // below shift likewise.
  const long a = long(pRect[0]) + p, z = long(pRect[2]) + p;
  for (long r = long(pRect[1]) + p; r < long(pRect[3]) + p; ++r) {
    if (a >= z) break;
    const uint8_t* row = pPage + r * Wp;
    // The right scan stops at a without testing it, and the left scan then decides that pixel. In
    // a row of pure backing f passes e, and the row is skipped.
    long e = z - 1;
    while (e > a && inRange(row[e])) --e;
    long f = a;
    while (f <= e && inRange(row[f])) ++f;
    if (f > e) continue;
    // Only the ends are trimmed. With a range of 0..20, the row 5 8 200 10 210 6 counts 200, 10
    // and 210, the inner 10 included.
    for (long x = f; x <= e; ++x) {
      hist[row[x]]++;
      sum += row[x];
      ++count;
    }
  }
  *pForeMean = count ? static_cast<uint8_t>(double(sum) / double(count)) : 0;
  *pForeCount = count;

  /* 5. Levels. */
  return static_cast<uint32_t>(GetHistogramLevels(hist, count, nPeakLevel, nPeakEnd, lModes, pForeMean, pRect,
                                                  pNi->InImage.BackgroundColor, pAbsBlack));
}
