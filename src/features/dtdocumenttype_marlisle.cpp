/*
 * dtdocumenttype_marlisle.cpp - photo or not, from the border of the page
 *
 *   dtDTDocumentType_Marlisle   border-band luminance histogram
 *   dtCheckPhoto                Otsu split, background peak, peak share
 *
 * A document scanned on white paper shows a border band made of one bright
 * level; a photo shows a dark border or a spread of levels. The band is a
 * tenth of an inch deep on every side. The histogram's two Otsu classes
 * give the background candidate (the mean of the larger class), which is
 * moved to the nearest local maximum without crossing the split; the page
 * is a photo when that peak is dark or holds less than 68 percent of the
 * samples within 15 levels.
 *
 * A band of a single level has no Otsu split: that level is the peak.
 */
#include <cmath>
#include <cstring>

#include "features/dtdocumenttype.h"
#include "frame/log.h"
#include "frame/memory.h"

#define DT_LOG(level, fmt, ...) OV_LOG(0x80000000u + (level), fmt __VA_OPT__(, ) __VA_ARGS__)

long dtCheckArguments(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                      long lBytesPerLine, long* plX, long* plY, long* plDocType, long* plStatus);

namespace {

constexpr long kBins = 256;

struct Reader {
  const uint8_t* src;
  int64_t bpl;
  int n;  /* bytes per pixel */
  int r, g, b;
  uint32_t At(int64_t x, int64_t y) const {
    const uint8_t* p = src + y * bpl + x * n;
    if (n == 1) return p[0];
    return (612u * p[r] + 1202u * p[g] + 233u * p[b] + 1024u) >> 11;
  }
};

}  // namespace

int dtCheckPhoto(const uint64_t* pulHist, long lHistBins, uint64_t ulCount, unsigned long lPhotoThreshold,
                 int* pnIsPhoto, int* pnSplit) {
  if (pulHist == nullptr || pnIsPhoto == nullptr || lHistBins != kBins || ulCount == 0) {
    DT_LOG(1, "Error!! Wrong parameters.\n");
    return -2;
  }
  *pnIsPhoto = 0;
  if (pnSplit) *pnSplit = -1;
  const uint64_t* h = pulHist;
  double T = 0, total = 0;
  int occupied = 0, only = 0;
  for (int i = 0; i < kBins; ++i) {
    T += double(h[i]);
    total += double(h[i]) * i;
    if (h[i] != 0) {
      ++occupied;
      only = i;
    }
  }
  if (occupied == 0) return 0;  /* nothing entered: no photo */

  long p = 0;
  int t = -1;
  if (occupied == 1) {
    p = only;
  } else {
    double best = -1, m0best = 0, m1best = 0;
    double c = 0, s = 0;
    for (int k = 0; k < kBins; ++k) {
      c += double(h[k]);
      s += double(h[k]) * k;
      if (c == 0) continue;
      if (c == T) break;
      const double m0 = s / c;
      const double m1 = (total - s) / (T - c);
      const double v = (c / T) * ((T - c) / T) * (m1 - m0) * (m1 - m0);
      if (v > best) {
        best = v;
        t = k;
        m0best = m0;
        m1best = m1;
      }
    }
    if (pnSplit) *pnSplit = t;
    const long r0 = std::lround(m0best), r1 = std::lround(m1best);
    if (r0 > 255 || r1 > 255) {
      DT_LOG(1, "Warning!! Wrong pixel range, function returns.\n");
      return 0;
    }
    uint64_t below = 0, above = 0;
    for (int i = 0; i < kBins; ++i) (i < t ? below : above) += h[i];
    p = below <= above ? r1 : r0;
    if (p < 255 && h[p + 1] > h[p]) {
      while (p < 255 && p != t && h[p + 1] > h[p]) ++p;
    } else {
      while (p > 0 && p != t && h[p - 1] > h[p]) --p;
    }
  }
  DT_LOG(3, "Background peak=%ld, split=%d\n", p, t);
  if (p < long(lPhotoThreshold)) {
    *pnIsPhoto = 1;
    return 0;
  }
  uint64_t near = 0;
  for (long i = p - 15; i <= p + 15; ++i)
    if (i >= 0 && i < kBins) near += h[i];
  if (double(near) / double(ulCount) * 100 < 68) *pnIsPhoto = 1;
  return 0;
}

long dtDTDocumentType_Marlisle(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth,
                               long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                               unsigned long lPhotoThreshold, long* plDocType, long* plStatus) {
  DT_LOG(3, "In: pSrc=%p, lBitsPerPixel=%ld, lChannelSeq=%ld, lWidth=%ld, lHeight=%ld, lBytesPerLine=%ld, "
            "lXResolution=%ld, lYResolution=%ld, lPhotoThreshold=%lu\n",
         static_cast<const void*>(pSrc), lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, lXResolution,
         lYResolution, lPhotoThreshold);
  long X = lXResolution, Y = lYResolution;
  const long bad =
      dtCheckArguments(pSrc, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, &X, &Y, plDocType, plStatus);
  if (bad != 0) return bad;
  /* A 3-byte pixel has no fourth byte for sequence 5 to read. */
  if (lBitsPerPixel == 24 && lChannelSeq == 5) {
    DT_LOG(1, "Error!! Wrong parameters.\n");
    *plDocType = OVDTType_None;
    *plStatus = -1006;
    return -4002;
  }
  if (lWidth <= long(0.2 * X + 0.5) || lHeight <= long(0.2 * Y + 0.5)) {
    DT_LOG(1, "Warning!! Detect range is bigger than image size. No need to check document type.\n");
    *plDocType = OVDTType_None;
    *plStatus = 0;
    return 0;
  }
  if (lPhotoThreshold > 255) {
    DT_LOG(1, "Error!! Wrong parameters.\n");
    *plDocType = OVDTType_None;
    *plStatus = -1007;
    return -4003;
  }
  Reader rd{pSrc, lBytesPerLine, int(lBitsPerPixel / 8), 0, 1, 2};
  if (lChannelSeq == 3 || lChannelSeq == 4) {
    rd.r = 2;
    rd.b = 0;
  } else if (lChannelSeq == 5) {
    rd.r = 1;
    rd.g = 2;
    rd.b = 3;
  }
  long sw = long(0.1 * X + 0.5), sh = long(0.1 * Y + 0.5);
  if (lWidth < 2 * sw) sw = lWidth / 2;
  if (lHeight < 2 * sh) sh = lHeight / 2;
  DT_LOG(3, "lSampleWidth=%d, lSampleHeight=%d\n", int(sw), int(sh));

  uint64_t* hist = static_cast<uint64_t*>(AllocateMemoryInternal(nullptr, kBins * sizeof(uint64_t), 0));
  if (hist == nullptr) {
    DT_LOG(1, "Error!!Allocate buffer failed!\n");
    *plDocType = OVDTType_None;
    *plStatus = -1012;
    return -4001;
  }
  memset(hist, 0, kBins * sizeof(uint64_t));
  for (int64_t y = 0; y < lHeight; ++y) {
    if (y < sh || y >= lHeight - sh) {
      for (int64_t x = 0; x < lWidth; ++x) ++hist[rd.At(x, y)];
    } else {
      for (int64_t x = 0; x < sw; ++x) ++hist[rd.At(x, y)];
      for (int64_t x = lWidth - sw; x < lWidth; ++x) ++hist[rd.At(x, y)];
    }
  }
  const uint64_t count = 2 * uint64_t(lWidth) * sh + 2 * uint64_t(sw) * (lHeight - 2 * sh);
  int isPhoto = 0;
  dtCheckPhoto(hist, kBins, count, lPhotoThreshold, &isPhoto);
  FreeMemoryInternal(hist);
  *plDocType = isPhoto ? OVDTType_Photo : OVDTType_None;
  *plStatus = 0;
  DT_LOG(3, "Out: DocType=%ld, Status=0, Msg=0\n", *plDocType);
  return 0;
}
