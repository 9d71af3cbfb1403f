/*
 * cdcsreaddata.cpp - planning and copying of the front-and-rear merge
 *
 *   cdcsGetCSSize, cdcsGetCSMergeImage, cdcsGetCSImage
 */
#include "carriersheet/cdcsreaddata.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"

namespace {

// Plans and copies one image that shows both stored faces of a pair. cdcsGetCSSize has to run
// first: it fills a CDCSMergeLayout with the output size and, per face, a band, the covered part
// of it and the steps through the stored pixels. cdcsGetCSMergeImage checks that layout against
// the faces stored at that moment and then writes the bands. Both read the channel count and
// IsCSInvert from the same CDCSState, so neither may change between the two calls. cdcsGetCSImage
// stands apart: it needs one stored face and no layout.
const char* const kUnit = "CDCSReadData";
// 65536 pixels: a 256 by 256 band reaches the limit and is split over threads, while an 800 by 80
// band, 64000 pixels, stays on one.
const int64_t kParallelPixels = 1 << 16;

struct Rect {
  // Held in 64 bits so that sums of face sizes cannot overflow before cdcsGetCSSize compares them
  // with INT_MAX.
  int64_t x, y, w, h;
};

/* A rectangle of the canvas (Wc x Hc) after the merge turn o. */
Rect TurnRect(const Rect& r, int o, int64_t Wc, int64_t Hc) {
  // The turns are clockwise. In a 100 by 60 canvas the rectangle at (10, 20) of 30 by 15 goes at
  // 90 to x = 60 - 20 - 15 = 25, y = 10, size 15 by 30.
  switch (o) {
    case 90: return {Hc - r.y - r.h, r.x, r.h, r.w};
    case 180: return {Wc - r.x - r.w, Hc - r.y - r.h, r.w, r.h};
    case 270: return {r.y, Wc - r.x - r.w, r.h, r.w};
    default: return r;
  }
}

/* A quarter turn given in degrees as 0, 90, 180 or 270; -1 for others. */
int QuarterTurn(int a) {
  // The remainder keeps the sign of a, so -90 stays -90 and is lifted to 270; 450 gives 90 and 45
  // gives -1, which cdcsGetCSSize rejects.
  int t = a % 360;
  if (t < 0) t += 360;
  return (t % 90 == 0) ? t : -1;
}

// Describes a clockwise turn t of a stored face as a walk through its bytes: the source pixel
// shown at the top left, then the bytes to add per output column and per output row. A colour
// pixel is c bytes wide; infrared has one byte per pixel and starts from the same nSrcX and nSrcY.
void SetSteps(CDCSMergeFace* f, int t, const CDCSSideImage* img, int c) {
  const int w = img->nImageWidth, h = img->nImageHeight;
  const int b = img->nBytesPerLine, r = img->nIRBytesPerLine;
  switch (t) {
    case 90:
      // At 90 the first output row is the source's left column read upwards: start at the bottom
      // left, go back one source row per output column and one pixel right per output row.
      f->nSrcX = 0, f->nSrcY = h - 1, f->nSrcColStep = -b, f->nSrcRowStep = c;
      f->nIRColStep = -r, f->nIRRowStep = 1;
      break;
    case 180:
      f->nSrcX = w - 1, f->nSrcY = h - 1, f->nSrcColStep = -c, f->nSrcRowStep = -b;
      f->nIRColStep = -1, f->nIRRowStep = -r;
      break;
    case 270:
      f->nSrcX = w - 1, f->nSrcY = 0, f->nSrcColStep = b, f->nSrcRowStep = -c;
      f->nIRColStep = r, f->nIRRowStep = -1;
      break;
    default:
      f->nSrcX = 0, f->nSrcY = 0, f->nSrcColStep = c, f->nSrcRowStep = b;
      f->nIRColStep = 1, f->nIRRowStep = r;
      break;
  }
}

/* Byte offset inside a plane of rows x pitch bytes, or -1 when the covered
 * corners of the band fall outside it. A layout made for other faces than
 * the ones now stored must not read past them. */
bool CornersInside(int64_t base, int64_t colStep, int64_t rowStep, int64_t cols, int64_t rows, int64_t pixel,
                   int64_t planeBytes) {
  // The offset is linear in column and row, so its extremes lie at the corners and four tests
  // cover the whole rectangle, whatever the signs of the steps. cols and rows must be at least 1,
  // or a corner at index -1 would be tested.
  for (int k = 0; k < 4; ++k) {
    const int64_t o = base + ((k & 1) ? (cols - 1) * colStep : 0) + ((k & 2) ? (rows - 1) * rowStep : 0);
    if (o < 0 || o + pixel > planeBytes) return false;
  }
  return true;
}

}  // namespace

// Lays the faces out in an unturned canvas first, each already turned by its own angle, stacked or
// side by side, and then turns bands and images together by nRotateAngle. This way the placement
// rules are written once and hold for the four merge turns.
int cdcsGetCSSize(CDCSState* pState, CDCSSideImage* pFirst, CDCSSideImage* pSecond, CDCSMergeLayout* pLayout,
                  int nIsVerticalMerge) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pState == nullptr || pFirst == nullptr || pSecond == nullptr || pLayout == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -7);
    return -7;
  }
  // Cleared before the checks that follow, so that the size of an earlier pair does not survive a
  // 104 or -7.
  pLayout->nWidth = 0;
  pLayout->nHeight = 0;
  int aF = pState->nFrontRotateAngle, aS = pState->nRearRotateAngle;
  // With IsCSInvert set the first face is the rear one, so the two face angles change places with
  // the faces.
  if (pState->IsCSInvert) {
    aF = pState->nRearRotateAngle;
    aS = pState->nFrontRotateAngle;
  }
  int result = 1;
  if (!pFirst->nIsReady || !pSecond->nIsReady) {
    CDC_LOG(kUnit, 1, "Warning!! Wait rear side.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 104);
    return 104;
  }
  aF = QuarterTurn(aF);
  aS = QuarterTurn(aS);
  if (pFirst->nImageWidth <= 0 || pFirst->nImageHeight <= 0 || pSecond->nImageWidth <= 0 ||
      pSecond->nImageHeight <= 0 || aF < 0 || aS < 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -7);
    return -7;
  }
  // A turn of 90 or 270 swaps a face's width and height. The further 180 that a stacked first face
  // may get below leaves these sizes as they are.
  const bool oddF = aF == 90 || aF == 270, oddS = aS == 90 || aS == 270;
  const int64_t wF = oddF ? pFirst->nImageHeight : pFirst->nImageWidth;
  const int64_t hF = oddF ? pFirst->nImageWidth : pFirst->nImageHeight;
  const int64_t wS = oddS ? pSecond->nImageHeight : pSecond->nImageWidth;
  const int64_t hS = oddS ? pSecond->nImageWidth : pSecond->nImageHeight;

  int64_t Wc, Hc;
  Rect band[2], img[2];
  // Stacked faces share the larger width and add their heights: 800 by 1000 over 700 by 1100 gives
  // a canvas of 800 by 2100 with the second band at y = 1000.
  if (nIsVerticalMerge) {
    Wc = wF > wS ? wF : wS;
    Hc = hF + hS;
    band[0] = {0, 0, Wc, hF};
    band[1] = {0, hF, Wc, hS};
  } else {
    Wc = wF + wS;
    Hc = hF > hS ? hF : hS;
    band[0] = {0, 0, wF, Hc};
    band[1] = {wF, 0, wS, Hc};
  }
  // A face sits in the top-left corner of its band, so before the merge turn the pad lies to its
  // right or below it.
  img[0] = {band[0].x, band[0].y, wF, hF};
  img[1] = {band[1].x, band[1].y, wS, hS};
  if (Wc > INT_MAX || Hc > INT_MAX) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -7);
    return -7;
  }

  const int o = pState->nRotateAngle;
  if (o != 0 && o != 90 && o != 180 && o != 270) {
    CDC_LOG(kUnit, 1, "Error!! Wrong oriented angle.\n");
    // The size is still 0 here, so the check after this block replaces the -7 with -102.
    result = -7;
  } else {
    const bool oddO = o == 90 || o == 270;
    pLayout->nWidth = (int)(oddO ? Hc : Wc);
    pLayout->nHeight = (int)(oddO ? Wc : Hc);
    const int c = pState->nChannels;
    for (int k = 0; k < 2; ++k) {
      // Both rectangles turn in the same canvas, so their difference is the covered part within
      // the band. In a canvas of 800 by 2100 at 180 degrees, a second face 700 wide starts at x =
      // 800 - 0 - 700 = 100 in a band at 0, and columns 100 to 799 are covered.
      const Rect mb = TurnRect(band[k], o, Wc, Hc);
      const Rect mi = TurnRect(img[k], o, Wc, Hc);
      CDCSMergeFace* f = &pLayout->face[k];
      f->nBandX = (int)mb.x;
      f->nBandY = (int)mb.y;
      f->nBandWidth = (int)mb.w;
      f->nBandHeight = (int)mb.h;
      f->nColBegin = (int)(mi.x - mb.x);
      f->nRowBegin = (int)(mi.y - mb.y);
      f->nColEnd = (int)(mi.x - mb.x + mi.w);
      f->nRowEnd = (int)(mi.y - mb.y + mi.h);
      int t;
      // The first face of a stack gets a further 180 unless nFrontVerticalNoFlip is set: aF 90
      // with o 270 gives 540 % 360 = 180. The test goes by position in the pair, not by which side
      // of the paper the face is.
      if (k == 0)
        t = (nIsVerticalMerge && pState->nFrontVerticalNoFlip == 0) ? (aF + o + 180) % 360 : (aF + o) % 360;
      else
        t = (aS + o) % 360;
      SetSteps(f, t, k == 0 ? pFirst : pSecond, c);
    }
  }
  if (pLayout->nWidth <= 0 || pLayout->nHeight <= 0) {
    pLayout->nWidth = 0;
    pLayout->nHeight = 0;
    CDC_LOG(kUnit, 1, "Error!! No output image.\n");
    result = -102;
  }
  CDC_LOG(kUnit, 5, "Out: ImageOut->nWidth=%d\n", pLayout->nWidth);
  CDC_LOG(kUnit, 5, "Out: ImageOut->nHeight=%d\n", pLayout->nHeight);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
  return result;
}

// Handles the faces one after the other, each with its own checks, so a failure at the second face
// leaves the first band already written.
int cdcsGetCSMergeImage(unsigned char* pDst, int nDstChannels, int lDstChannelSeq, int lDstBytesPerLine,
                        unsigned char* pIRDst, int lIRDstBytesPerLine, CDCSState* pState, CDCSSideImage* pFirst,
                        CDCSSideImage* pSecond, CDCSMergeLayout* pLayout) {
  CDC_LOG(kUnit, 4, "In\n");
  int result = 1;
  int srcOrder[4] = {0, 0, 0, 0}, dstOrder[4] = {0, 0, 0, 0};
  // Declared without initialisers because C++ does not let a goto to out jump forward over an
  // initialisation.
  bool irOn;
  int c;
  if (pDst == nullptr || pState == nullptr || pFirst == nullptr || pSecond == nullptr || pLayout == nullptr ||
      (nDstChannels != 1 && nDstChannels != 3 && nDstChannels != 4) || pLayout->nWidth < 0 ||
      pLayout->nHeight < 0 ||
      (int64_t)lDstBytesPerLine < ((int64_t)nDstChannels * 8 * pLayout->nWidth + 7) / 8) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    result = -2;
    goto out;
  }
  irOn = pIRDst != nullptr && lIRDstBytesPerLine > 0;
  if (irOn && lIRDstBytesPerLine < pLayout->nWidth) {
    /* each IR row takes nWidth bytes: a shorter pitch runs past the plane */
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    result = -2;
    goto out;
  }
  c = pState->nChannels;
  // Gray to gray needs no sequence: srcOrder stays 0 and the single byte is copied. Any other
  // pairing needs a channel index table for both sides.
  if (c == 1 && nDstChannels == 1) {
    if (lDstChannelSeq != 0) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -4;
      goto out;
    }
  } else {
    result = cdcGetRGBChannelSequence(c, pState->nChannelSeq, srcOrder);
    if (result > 0) result = cdcGetRGBChannelSequence(nDstChannels, lDstChannelSeq, dstOrder);
    if (result <= 0) goto out;
    // A one-channel source has just byte 0, so the three colour outputs are fed from it.
    if (c == 1) srcOrder[0] = srcOrder[1] = srcOrder[2] = 0;
  }

  for (int k = 0; k < 2 && result > 0; ++k) {
    const CDCSSideImage* img = k == 0 ? pFirst : pSecond;
    // A face that is not ready leaves its band as the caller handed it over, without pad, and does
    // not change the result.
    if (!img->nIsReady || img->pbyImage == nullptr) continue;
    const CDCSMergeFace f = pLayout->face[k];
    const int64_t cols = (int64_t)f.nColEnd - f.nColBegin, rows = (int64_t)f.nRowEnd - f.nRowBegin;
    // Keeps the writes within nWidth by nHeight and the covered part within its band; the loops
    // below index from these numbers without testing again.
    if (f.nBandX < 0 || f.nBandY < 0 || f.nBandWidth < 0 || f.nBandHeight < 0 ||
        (int64_t)f.nBandX + f.nBandWidth > pLayout->nWidth || (int64_t)f.nBandY + f.nBandHeight > pLayout->nHeight ||
        f.nColBegin < 0 || f.nRowBegin < 0 || f.nColEnd > f.nBandWidth || f.nRowEnd > f.nBandHeight ||
        cols < 0 || rows < 0) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    const int64_t b = img->nBytesPerLine, r = img->nIRBytesPerLine;
    const int64_t start = (int64_t)c * f.nSrcX + b * f.nSrcY;
    // The A settings belong to the front. The first face is the front unless IsCSInvert is set, so
    // k = 1 with inversion is the front again.
    const bool frontFace = (k == 0) != (pState->IsCSInvert != 0);
    if (cols > 0 && rows > 0 &&
        !CornersInside(start, f.nSrcColStep, f.nSrcRowStep, cols, rows, c, b * img->nImageHeight)) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    // Infrared that does not fit its plane is left out instead of failing the merge as colour
    // does; the infrared band then keeps its old content.
    const bool irFace = irOn && img->pbyIRImage != nullptr && r > 0 &&
                        (cols == 0 || rows == 0 ||
                         CornersInside((int64_t)f.nSrcX + r * f.nSrcY, f.nIRColStep, f.nIRRowStep, cols, rows, 1,
                                       r * img->nImageHeight));

    unsigned char pad[4] = {(unsigned char)pState->byFillR, (unsigned char)pState->byFillG,
                            (unsigned char)pState->byFillB, 0};
    const int doBg = frontFace ? pState->nDoGetBackgroundA : pState->nDoGetBackgroundB;
    // The side's background value replaces the fill colour with one gray, but not when
    // nDoSetPaddedColor is set.
    if (pState->nDoSetPaddedColor == 0 && doBg) {
      const unsigned char v = (unsigned char)(frontFace ? pState->nBackgroundValA : pState->nBackgroundValB);
      pad[0] = pad[1] = pad[2] = v;
    }
    /* source base: the byte of band pixel (0, 0), possibly outside the face;
     * only offsets of covered pixels are ever added to it */
    const int64_t srcBase = start - (int64_t)f.nColBegin * f.nSrcColStep - (int64_t)f.nRowBegin * f.nSrcRowStep;
    const unsigned char* const src = img->pbyImage;
    unsigned char* const band = pDst + (int64_t)nDstChannels * f.nBandX + (int64_t)lDstBytesPerLine * f.nBandY;
    const int dc = nDstChannels;
    // The fourth output byte is carried over from a four-channel source; from other sources, and
    // in pad, it is written as 0.
    const bool extraFromSrc = c == 4;
    /* a small band is not worth waking the threads for */
    const bool par = (int64_t)f.nBandWidth * f.nBandHeight >= kParallelPixels;

    if (irFace) {
      const int64_t irBase = (int64_t)f.nSrcX + r * f.nSrcY - (int64_t)f.nColBegin * f.nIRColStep -
                             (int64_t)f.nRowBegin * f.nIRRowStep;
      const unsigned char* const ir = img->pbyIRImage;
      unsigned char* const irBand = pIRDst + f.nBandX + (int64_t)lIRDstBytesPerLine * f.nBandY;
#pragma omp parallel for schedule(static) if (par)
      for (int i = 0; i < f.nBandHeight; ++i) {
        unsigned char* d = irBand + (int64_t)i * lIRDstBytesPerLine;
        if (i < f.nRowBegin || i >= f.nRowEnd) {
          std::memset(d, 255, (size_t)f.nBandWidth);
          continue;
        }
        const int64_t rowOff = irBase + (int64_t)i * f.nIRRowStep;
        for (int j = 0; j < f.nBandWidth; ++j)
          d[j] = (j < f.nColBegin || j >= f.nColEnd) ? 255 : ir[rowOff + (int64_t)j * f.nIRColStep];
      }
    }

#pragma omp parallel for schedule(static) if (par)
    // Each row computes its pointers from i alone, so the threads share nothing that they write.
    for (int i = 0; i < f.nBandHeight; ++i) {
      unsigned char* d = band + (int64_t)i * lDstBytesPerLine;
      const bool rowIn = i >= f.nRowBegin && i < f.nRowEnd;
      const int64_t rowOff = srcBase + (int64_t)i * f.nSrcRowStep;
      const int64_t cs = f.nSrcColStep;
      for (int j = 0; j < f.nBandWidth; ++j, d += dc) {
        if (!rowIn || j < f.nColBegin || j >= f.nColEnd) {
          if (dc == 1) {
            d[0] = pad[0];
          } else {
            if (dc == 4) d[dstOrder[3]] = 0;
            d[dstOrder[0]] = pad[0];
            d[dstOrder[1]] = pad[1];
            d[dstOrder[2]] = pad[2];
          }
          continue;
        }
        const unsigned char* s = src + rowOff + (int64_t)j * cs;
        if (dc == 1) {
          // A one-channel output takes the source channel at srcOrder[0] as it is, not a weighted
          // mean of the colours.
          d[0] = s[srcOrder[0]];
        } else {
          if (dc == 4) d[dstOrder[3]] = extraFromSrc ? s[srcOrder[3]] : 0;
          d[dstOrder[0]] = s[srcOrder[0]];
          d[dstOrder[1]] = s[srcOrder[1]];
          d[dstOrder[2]] = s[srcOrder[2]];
        }
      }
    }
  }
out:
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
  return result;
}

// Copies row by row because the two pitches may differ; bytes beyond a row's pixels are left
// alone. nChannels sets the row length, so it must be the channel count the face was stored with.
int cdcsGetCSImage(CDCSSideImage* pImage, int nChannels, unsigned char* pDst, int nDstBytesPerLine,
                   unsigned char* pIRDst, int nIRDstBytesPerLine) {
  CDC_LOG(kUnit, 4, "In\n");
  int result = 1;
  if (pImage == nullptr || pDst == nullptr || nChannels <= 0 || (pIRDst != nullptr && nIRDstBytesPerLine <= 0)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    result = -2;
  } else if (!pImage->nIsReady || pImage->pbyImage == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong calling sequence.\n");
    result = -2;
  } else if ((int64_t)nDstBytesPerLine < (int64_t)nChannels * pImage->nImageWidth ||
             (int64_t)pImage->nBytesPerLine < (int64_t)nChannels * pImage->nImageWidth ||
             (pIRDst != nullptr && pImage->pbyIRImage != nullptr && nIRDstBytesPerLine < pImage->nImageWidth)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    result = -2;
  } else {
    const size_t rowBytes = (size_t)nChannels * (size_t)pImage->nImageWidth;
    for (int i = 0; i < pImage->nImageHeight; ++i)
      std::memcpy(pDst + (int64_t)i * nDstBytesPerLine, pImage->pbyImage + (int64_t)i * pImage->nBytesPerLine,
                  rowBytes);
    // Without a stored infrared plane pIRDst stays unwritten and the result is still 1.
    if (pIRDst != nullptr && pImage->pbyIRImage != nullptr)
      for (int i = 0; i < pImage->nImageHeight; ++i)
        std::memcpy(pIRDst + (int64_t)i * nIRDstBytesPerLine,
                    pImage->pbyIRImage + (int64_t)i * pImage->nIRBytesPerLine, (size_t)pImage->nImageWidth);
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", result);
  return result;
}
