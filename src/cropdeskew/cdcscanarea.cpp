/*
 * cdcscanarea.cpp - scan-area detection of a whole page
 *
 *   Vertical     cdcDetectScanAreaVertical
 *   Horizontal   cdcDetectScanAreaHorizontal
 *
 * A band of backing is a run of rows (or columns) that all match one
 * reference pixel within a tolerance that grows with the reference level.
 * The vertical search follows one column inward to bound the band, then
 * bisects with whole-row tests, so a page costs about log2(H) row tests.
 * The horizontal search counts matching pixels from the edge in every row
 * and takes the smallest count; its two halves of the rows run as two
 * sections, and the minimum does not depend on which thread saw what.
 */
#include "cropdeskew/cdcscanarea.h"

#include <algorithm>
#include <cstdlib>

#include "cropdeskew/cdclog.h"

namespace {

constexpr const char* kUnit = "CDCInfoSettings";

int Tolerance(int v) { return v < 96 ? 3 : (v <= 159 ? 5 : 6); }

/* Byte positions of the channels judged; false for a layout that is not
 * supported (a fourth-byte order on three-byte pixels included, whose blue
 * byte would lie past the pixel). */
bool ChannelBytes(int nDepth, int nChannels, int nChannelSeq, int pos[3], int* pnCount) {
  if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq < 0 || nChannelSeq > 5)
    return false;
  if (nChannels == 1) {
    pos[0] = 0;
    *pnCount = 1;
    return true;
  }
  if (nChannelSeq == 5 && nChannels == 3) return false;
  static const int kPos[6][3] = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}, {1, 2, 3}};
  for (int c = 0; c < 3; ++c) pos[c] = kPos[nChannelSeq][c];
  *pnCount = 3;
  return true;
}

struct Reference {
  int val[3];
  int tol[3];
  int n;
  int pos[3];
  int step;
  bool Match(const unsigned char* px) const {
    for (int c = 0; c < n; ++c)
      if (std::abs(static_cast<int>(px[pos[c]]) - val[c]) >= tol[c]) return false;
    return true;
  }
};

bool RowMatches(const Reference& ref, const unsigned char* row, int nWidth) {
  for (int x = 0; x < nWidth; ++x)
    if (!ref.Match(row + static_cast<int64_t>(x) * ref.step)) return false;
  return true;
}

}  // namespace

int cdcDetectScanAreaVertical(unsigned char** ppRows, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                              int nHeight, int /*nBytesPerLine*/, int nFromTop, int nDoCheckUniform, int nMinHeight,
                              int* pnRow) {
  const int whole = nFromTop ? 0 : nHeight;
  if (ppRows == nullptr || nWidth <= 0 || nHeight <= 0) {
    CDC_LOG(kUnit, 1, "Too small document.\n");
    if (pnRow) *pnRow = nFromTop ? 0 : std::max(nHeight, 0);
    return 2;
  }
  Reference ref{};
  if (!ChannelBytes(nDepth, nChannels, nChannelSeq, ref.pos, &ref.n)) {
    CDC_LOG(kUnit, 1, "Error!! Not support.\n");
    if (pnRow) *pnRow = whole;
    return -4;
  }
  if (pnRow == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  ref.step = nChannels;
  const int H = nHeight, W = nWidth;
  auto rowAt = [&](int p) -> const unsigned char* { return ppRows[nFromTop ? H - 1 - p : p]; };
  for (int p = 0; p < H; ++p)
    if (ppRows[p] == nullptr) {
      CDC_LOG(kUnit, 1, "Too small document.\n");
      *pnRow = whole;
      return 2;
    }

  int m = -1;
  if (nDoCheckUniform) {
    /* A far-end row that is itself uniform means the page is all backing
     * or carries no band to find. */
    const unsigned char* row = rowAt(0);
    bool uniform = true;
    for (int c = 0; c < ref.n && uniform; ++c) {
      int64_t sum = 0;
      for (int x = 0; x < W; ++x) sum += row[static_cast<int64_t>(x) * ref.step + ref.pos[c]];
      const int mean = static_cast<int>((sum + W / 2) / W);
      int dev = 0;
      for (int x = 0; x < W; ++x)
        dev = std::max(dev, std::abs(static_cast<int>(row[static_cast<int64_t>(x) * ref.step + ref.pos[c]]) - mean));
      if (dev >= Tolerance(mean)) uniform = false;
    }
    if (uniform) m = H;
  }
  if (m < 0) {
    const int64_t mid = static_cast<int64_t>(W / 2) * ref.step;
    const unsigned char* refRow = rowAt(H - 1);
    for (int c = 0; c < ref.n; ++c) {
      ref.val[c] = refRow[mid + ref.pos[c]];
      ref.tol[c] = Tolerance(ref.val[c]);
    }
    int lo = 0;
    for (int p = H - 1; p >= 0; --p)
      if (!ref.Match(rowAt(p) + mid)) {
        lo = p;
        break;
      }
    int hi;
    if (!RowMatches(ref, refRow, W)) {
      hi = H;
    } else {
      hi = H - 1;
      while (lo + 1 < hi) {
        const int midPos = (lo + hi) / 2;
        if (RowMatches(ref, rowAt(midPos), W))
          hi = midPos;
        else
          lo = midPos;
      }
    }
    m = (hi > 0 && hi < H) ? hi - 1 : hi;
    if (!(m > 0 && m <= H && m > nMinHeight)) m = H;
  }
  CDC_LOG(kUnit, 5, "Out: ScanHeight=%d\n", m);
  *pnRow = nFromTop ? H - m : m;
  return 1;
}

int cdcDetectScanAreaHorizontal(unsigned char** ppRows, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                                int nHeight, int /*nBytesPerLine*/, int nFromRight, int nMinWidth, int* pnWidth) {
  if (ppRows == nullptr || nWidth <= 0 || nHeight <= 0) {
    CDC_LOG(kUnit, 1, "Too small document.\n");
    if (pnWidth) *pnWidth = 0;
    return 2;
  }
  Reference ref{};
  if (!ChannelBytes(nDepth, nChannels, nChannelSeq, ref.pos, &ref.n)) {
    CDC_LOG(kUnit, 1, "Error!! Not support.\n");
    if (pnWidth) *pnWidth = 0;
    return -4;
  }
  if (pnWidth == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  for (int y = 0; y < nHeight; ++y)
    if (ppRows[y] == nullptr) {
      CDC_LOG(kUnit, 1, "Too small document.\n");
      *pnWidth = 0;
      return 2;
    }
  ref.step = nChannels;
  const int W = nWidth, H = nHeight;
  const int edge = nFromRight ? W - 1 : 0;
  const int dir = nFromRight ? -1 : 1;
  for (int c = 0; c < ref.n; ++c) {
    int64_t sum = 0;
    for (int y = 0; y < H; ++y) sum += ppRows[y][static_cast<int64_t>(edge) * ref.step + ref.pos[c]];
    ref.val[c] = static_cast<int>(std::min<int64_t>((sum + H / 2) / H, 255));
    ref.tol[c] = Tolerance(ref.val[c]);
  }
  /* Each half lowers its own limit; a row's count stops at the limit, which
   * leaves the smallest count exact. */
  auto half = [&](int y0, int y1) {
    int limit = W;
    for (int y = y0; y < y1 && limit > 0; ++y) {
      const unsigned char* row = ppRows[y];
      int n = 0;
      while (n < limit && ref.Match(row + static_cast<int64_t>(edge + dir * n) * ref.step)) ++n;
      limit = std::min(limit, n);
    }
    return limit;
  };
  const int midRow = H / 2;
  int n0 = W, n1 = W;
#pragma omp parallel sections if (static_cast<int64_t>(W) * H >= (int64_t{1} << 20))
  {
#pragma omp section
    n0 = half(0, midRow);
#pragma omp section
    n1 = half(midRow, H);
  }
  const int N = std::min(n0, n1);
  const int D = (N > 0 && N < W) ? N + 1 : N;
  const int out = (N >= 0 && N < W && D < W && nMinWidth < W - D) ? D : 0;
  CDC_LOG(kUnit, 5, "Out: ScanWidth=%d\n", out);
  *pnWidth = out;
  return 1;
}
