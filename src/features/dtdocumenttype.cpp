/*
 * dtdocumenttype.cpp - document type from the dominant colours of a page
 *
 *   dtDTDocumentType        card test, detection resolution, colour
 *                           detection, tallies and decision
 *   dtDecideDocumentType    the decision over the colour records
 *   dtReadPaperPage         text or pictures on a page of paper
 *   dtDetectionResolution   the size class of the page
 *   dtCheckArguments        the checks both classifiers share
 *   dtSetColorDetection     test seam for the colour detection
 *
 * A card-sized page is settled by its size alone. Otherwise the colour
 * detection is told a resolution that makes the page look neither tiny nor
 * huge (small pages are stepped down by 3/4, large ones up by 5/4): its
 * region sizes are in square inches, so the steps only move its notion of
 * the page size; the image itself is not scaled. The answer is read from
 * how much of the page is bright, dark, black and chromatic.
 *
 * The colour detection sees the page on a 50 dpi grid smoothed 3 x 3 at
 * 80 %: a stroke of text is one sample mixed with the paper around it and
 * comes out light or mid gray, over a few percent of the page, so the
 * decision's text class (dark colours over 59 % of the page) is never
 * reached by text on paper, and text beside a picture is taken for a photo
 * or for nothing. The records themselves are right (a black area comes
 * through black, with its share). So a page that is mostly paper is read
 * by what lies on the paper (dtReadPaperPage): gray or dark content alone
 * is text; chromatic content, more content than text covers, or much of
 * the page in no listed colour (a picture's shading) is text with
 * pictures. A page without paper that the decision left without a class
 * is a photo when content or unplaced pixels make up half of it.
 */
#include "features/dtdocumenttype.h"

#include <algorithm>
#include <algorithm>
#include <cstdlib>

#include "frame/log.h"

#define DT_LOG(level, fmt, ...) OV_LOG(0x80000000u + (level), fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

DTColorDetectionFn gColorDetection = nullptr;

constexpr long kMaxColors = 16;

}  // namespace

void dtSetColorDetection(DTColorDetectionFn fn) { gColorDetection = fn; }

/* 0 when the arguments may be used (resolutions below 1 replaced by 200),
 * otherwise the Msg, with type and status written. */
long dtCheckArguments(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                      long lBytesPerLine, long* plX, long* plY, long* plDocType, long* plStatus) {
  if (plStatus == nullptr) {
    if (plDocType) *plDocType = OVDTType_None;
    return -4003;
  }
  if (plDocType == nullptr) {
    *plStatus = -1013;
    return -4003;
  }
  long status = 0, msg = 0;
  if (pSrc == nullptr) {
    status = -1013;
    msg = -4003;
  } else if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
    status = -1006;
    msg = -4002;
  } else if (lChannelSeq < 0 || lChannelSeq > 5) {
    status = -1006;
    msg = -4002;
  } else if (lWidth <= 0 || lHeight <= 0 || lBytesPerLine < (int64_t(lBitsPerPixel) * lWidth + 7) / 8) {
    status = -1007;
    msg = -4003;
  }
  if (msg != 0) {
    DT_LOG(1, "Error!! Wrong parameters.\n");
    *plDocType = OVDTType_None;
    *plStatus = status;
    return msg;
  }
  if (*plX < 1) {
    DT_LOG(1, "Warning!! Wrong resolution, use the default value 200.\n");
    *plX = 200;
  }
  if (*plY < 1) {
    DT_LOG(1, "Warning!! Wrong resolution, use the default value 200.\n");
    *plY = 200;
  }
  return 0;
}

bool dtDetectionResolution(long lWidth, long lHeight, long* plX, long* plY) {
  long X = *plX, Y = *plY;
  double w = double(lWidth) / X, h = double(lHeight) / Y;
  auto small = [&]() { return w < 6 || h < 6 || w * h < 40; };
  bool isSmall = false;
  if (small()) {
    isSmall = true;
    while (small()) {
      const long x2 = long(int(0.75 * X + 0.5));
      if (x2 <= 49) break;
      const long y2 = long(int(0.75 * Y + 0.5));
      if (y2 <= 49) break;
      X = x2;
      Y = y2;
      w = double(lWidth) / X;
      h = double(lHeight) / Y;
    }
  } else if (w >= 8.6 && h >= 8.6) {
    /* Each step grows a resolution by at least one: at 1 dpi the quarter
     * rounds back to 1 and the page would never shrink below 8.6 inches. */
    do {
      X = std::max(long(int(1.25 * X + 0.5)), X + 1);
      Y = std::max(long(int(1.25 * Y + 0.5)), Y + 1);
      w = double(lWidth) / X;
      h = double(lHeight) / Y;
    } while (w >= 8.6 && h >= 8.6);
  }
  *plX = X;
  *plY = Y;
  return isSmall;
}

long dtDecideDocumentType(const BGPColorInfo* pColor, long lCount, bool bSmall, DTTallies* pTallies) {
  DTTallies t{};
  for (long i = 0; pColor && i < lCount; ++i) {
    const BGPColorInfo& c = pColor[i];
    const long Y = (306 * long(c.RGB[0]) + 601 * long(c.RGB[1]) + 117 * long(c.RGB[2])) >> 10;
    const long s = long(c.lRegionSizeRatio);
    const long ratio = long(c.lC1C2Ratio);
    if (Y > 191) {
      ++t.Nb;
      t.Sb += s;
    }
    if (Y <= 95) {
      ++t.Nd;
      t.Sd += s;
      if (Y <= 63 && ratio >= 89 && ratio <= 111) {
        ++t.Nk;
        t.Sk += s;
      }
    }
    if (std::labs(ratio - 100) > 11) {
      ++t.Nc;
      t.Sc += s;
    }
  }
  if (pTallies) *pTallies = t;
  if (t.Nd > 3 && t.Sd > 59) {
    if (t.Sk > 29) return OVDTType_Text;
  } else if (t.Sk > 59) {
    return OVDTType_Mixed;
  }
  if (bSmall) {
    if (t.Nc >= 3 && t.Sc > 14) return OVDTType_Photo;
    if (t.Nc >= 2 && t.Sd + t.Sc >= 25) return OVDTType_Mixed;
  } else {
    if (t.Nc >= 6 && t.Sc > 24) return OVDTType_Photo;
    if (t.Nc >= 4 && t.Sd + t.Sc >= 60) return OVDTType_Mixed;
  }
  if (lCount - t.Nb - t.Nk > 4 && 100 - t.Sb - t.Sk > 34) return OVDTType_Photo;
  return OVDTType_None;
}

namespace {

constexpr long kPaperShare = 40;      /* bright colours over 40 % of the page */
constexpr long kPictureChroma = 5;    /* chromatic content from 5 % */
constexpr long kPictureContent = 20;  /* text covers less than 20 % */
constexpr long kPictureUnplaced = 20; /* text leaves less than 20 % unplaced */
constexpr long kPhotoContent = 50;    /* a page without paper, mostly content */

}  // namespace

long dtReadPaperPage(const BGPColorInfo* pColor, long lCount, long lType, long* pContent, long* pChromatic,
                     long* pUnplaced) {
  long bright = 0, content = 0, chromatic = 0, contentColours = 0, placed = 0;
  for (long i = 0; pColor && i < lCount; ++i) {
    const BGPColorInfo& c = pColor[i];
    const long Y = (306 * long(c.RGB[0]) + 601 * long(c.RGB[1]) + 117 * long(c.RGB[2])) >> 10;
    const long s = std::clamp(long(c.lRegionSizeRatio), 0L, 100L);
    placed += s;
    if (Y > 191) {
      bright += s;
      continue;
    }
    content += s;
    ++contentColours;
    if (std::labs(long(c.lC1C2Ratio) - 100) > 11) chromatic += s;
  }
  /* What no listed colour holds: pixels of no flat colour (a picture's
   * shading) and the small colours the detection dropped. */
  const long unplaced = std::max(100 - placed, 0L);
  if (pContent) *pContent = content;
  if (pChromatic) *pChromatic = chromatic;
  if (pUnplaced) *pUnplaced = unplaced;
  if (bright >= kPaperShare) {
    /* The decision's text and mixed classes stand; its photo on paper is a
     * picture on a document. */
    const bool picture =
        chromatic >= kPictureChroma || content >= kPictureContent || unplaced >= kPictureUnplaced;
    if (lType == OVDTType_Text || lType == OVDTType_Mixed) return lType;
    if (picture) return OVDTType_Mixed;
    return content > 0 ? static_cast<long>(OVDTType_Text) : lType;
  }
  if (lType == OVDTType_None &&
      ((content >= kPhotoContent && contentColours >= 2) || unplaced >= kPhotoContent))
    return OVDTType_Photo;
  return lType;
}

long dtDTDocumentType(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                      long lBytesPerLine, long lXResolution, long lYResolution, long* plDocType, long* plStatus) {
  DT_LOG(3, "In: pSrc=%p, lBitsPerPixel=%ld, lChannelSeq=%ld, lWidth=%ld, lHeight=%ld, lBytesPerLine=%ld, "
            "lXResolution=%ld, lYResolution=%ld\n",
         static_cast<const void*>(pSrc), lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, lXResolution,
         lYResolution);
  long X = lXResolution, Y = lYResolution;
  const long bad =
      dtCheckArguments(pSrc, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, &X, &Y, plDocType, plStatus);
  if (bad != 0) return bad;

  const double w = double(lWidth) / X, h = double(lHeight) / Y;
  if (w < 4 && h < 4 && w * h < 12) {
    DT_LOG(1, "Warning!!Don't process card size docs, finish. nIsCardDoc=%d\n", 1);
    *plDocType = OVDTType_Card;
    *plStatus = 0;
    return 0;
  }
  const bool isSmall = dtDetectionResolution(lWidth, lHeight, &X, &Y);
  DT_LOG(3, "Run bgpColorDetection with lBGPResX=%d, lBGPResY=%d.\n", int(X), int(Y));

  BGPColorInfo colors[kMaxColors] = {};
  long count = 0;
  long status = 0;
  const DTColorDetectionFn detect = gColorDetection ? gColorDetection : bgpColorDetection;
  const long out = detect(&count, kMaxColors, colors, reinterpret_cast<const char*>(pSrc), lBitsPerPixel,
                          lChannelSeq, lWidth, lHeight, lBytesPerLine, X, Y, 0, 50, 0, 0, 2, 0, 0, 0, 0, nullptr, 0,
                          &status);
  long type = OVDTType_None;
  if (out < 0) {
    DT_LOG(1, "Error!! bgpColorDetection failed!! Using the fixed threshold, lOut=%d, lStatus=%d.\n", int(out),
           int(status));
  } else if (count <= 0) {
    DT_LOG(1, "Warning! Can't detect any color. It high probably is belong to photo type.\n");
    type = OVDTType_Photo;
  } else {
    /* A detection never reports more records than it was given room for. */
    DTTallies t;
    const long n = count > kMaxColors ? kMaxColors : count;
    type = dtDecideDocumentType(colors, n, isSmall, &t);
    DT_LOG(3, "Tallies: count=%ld, bright=%ld/%ld, dark=%ld/%ld, black=%ld/%ld, chromatic=%ld/%ld\n", count, t.Nb,
           t.Sb, t.Nd, t.Sd, t.Nk, t.Sk, t.Nc, t.Sc);
    long content = 0, chromatic = 0, unplaced = 0;
    const long table = type;
    type = dtReadPaperPage(colors, n, table, &content, &chromatic, &unplaced);
    DT_LOG(3, "Paper page: bright=%ld, content=%ld, chromatic content=%ld, unplaced=%ld, type %ld -> %ld\n", t.Sb,
           content, chromatic, unplaced, table, type);
    const int isPhoto = type == OVDTType_Photo;
    const int isMixed = type == OVDTType_Text || type == OVDTType_Mixed || isPhoto;
    DT_LOG(3, "Check what doc type is it. nIsPhoto=%d, nIsMixedDoc=%d.\n", isPhoto, isMixed);
  }
  *plDocType = type;
  *plStatus = status;
  DT_LOG(3, "Out: DocType=%ld, Status=%ld, Msg=%ld\n", type, status, out);
  return out;
}
