/*
 * cdcoutput.cpp - the output call of the strip protocol
 *
 *   cdcReadImage_2D, cdcReadImage          checks, buffers, result map,
 *                                          fixed-size composition
 *   OVReadCDCImage_2D, OVReadCDCImage      the output driver
 *
 * The driver always draws the size the detection call found; the entry then
 * places that drawing into the output the caller asked for (the same size,
 * or a fixed size centred on it with padded margins). Trims and placements
 * move lines inside one buffer, so overlapping moves go through memmove or a
 * scratch line.
 *
 * A drawing that produced nothing (-102) is a failure for the caller, never
 * a success with an undrawn buffer.
 *
 * When the detection found the document running off its strip's end and
 * asked for lines for that, the entry first has the detection look again
 * over the strip and the lines given (the size it draws is then that
 * pass's), draws the lines it used as part of the strip and keeps all the
 * given lines for the next call of the side, as the driver keeps requested
 * lines.
 */
#include "cropdeskew/cdcoutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdccorner.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcedgeclean.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcerode.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcpagecopy.h"
#include "cropdeskew/cdcpreprocess.h"
#include "cropdeskew/cdcreaddata.h"
#include "frame/memory.h"

namespace {

// Unit name passed to every log call in this file, so that messages from the driver, the entry and
// the flat wrappers appear under the same unit.
const char* const kUnit = "CDCReadImage";
constexpr uint64_t kMaxImageBytes = 0xFFFFFFFFull; /* 4 GiB: the allocator's limit */

// Rounds halves up by adding 0.5 and cutting off the fraction, so 37.5 becomes 38. This holds for
// values from zero up; the cast cuts towards zero, so -1.6 would become -1.
inline int Rnd(double x) { return static_cast<int>(x + 0.5); }

/* Moves the box (x, y, bw, bh) of an image to the buffer's origin. */
void MoveBoxInPlace(uint8_t* p, int stride, int bpp, int x, int y, int bw, int bh) {
  // Rows go from top to bottom because, with x and y not negative, the source row lies at or after
  // the row being written, so no row is overwritten before it is read. When y is 0 both are the
  // same row, which is why memmove is used. The stride is kept, so the box ends up at the origin
  // of a buffer whose lines are still as far apart as before.
  for (int i = 0; i < bh; ++i)
    std::memmove(p + static_cast<int64_t>(i) * stride,
                 p + static_cast<int64_t>(i + y) * stride + static_cast<int64_t>(x) * bpp,
                 static_cast<size_t>(bw) * bpp);
}

/* A drawing buffer the call made: the drawing writes it whole (the
 * composition the rest of a larger fixed size), unless the detection was
 * for no output at all, which draws nothing. */
void PrefaultDrawing(void* p, uint64_t size) {
  if (!cdcGetCDCInfo()->IsNoOutput) MemoryPrefault(p, size);
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Output driver                                                       */
/* ------------------------------------------------------------------ */

int OVReadCDCImage_2D(unsigned char** pSrc, unsigned char** pSrcReq, unsigned char* pDst,
                      int64_t* plDstImagePadVal, int nDepth, int nChannels, int nSrcChannelSeq, int nDstChannelSeq,
                      int nWidth, int nHeight, int nHeightReq, int nSrcBytesPerLine, int nDstBytesPerLine,
                      unsigned char* pIRSrc, unsigned char* pIRSrcReq, unsigned char* pIRDst,
                      unsigned char* pbyIRDstImagePadVal, int nIRSrcBytesPerLine, int nIRDstBytesPerLine,
                      long* plDoPadDocBGColor, long* plDetectedDocType, long* plDstWidth, long* plDstHeight,
                      long* plHaveCutCorners) {
  const char* const fn = "OVReadCDCImage_2D";
  CDCBgInfo* pBg = cdcGetBgInfo();
  CDCInputInfo* pIn = cdcGetInputInfo();
  CDCInfo* pInfo = cdcGetCDCInfo();
  CDCDocInfo* pDoc = cdcGetDocInfo();
  CDCOutputInfo* pOut = cdcGetOutputInfo();
  CDC_LOG_AS(kUnit, 3, fn, "In\n");

  // These starting values are what the caller receives when the call fails before the padding
  // colour is read: black for the image and 255 for IR.
  uint8_t pad[3] = {0, 0, 0};
  uint8_t irPad = 255;
  long docType = 0;
  int padFlag = 0;
  int cutCorners = 0;
  // Starts as the size the detection stored and shrinks with each trim or card crop below. The
  // final values go to plDstWidth and plDstHeight, which is how the entry learns the real size of
  // the drawing.
  int outW = pOut->OutWidth, outH = pOut->OutHeight;
  const int side = pIn->nIsRearSide != 0 ? 1 : 0;
  // A result of 1 is a normal drawing, 2 or more is a drawing whose borders were not found, and a
  // value below 1 is a failure. The later steps and the entry's mapping of codes depend on this
  // split.
  int result = 1;
  bool sideFailMarks = false; /* failures from the channel checks on mark the side */
  bool dropRequested = false;  /* page mode: the rows given below are not carried on */

  // The loop body runs once; each break leads to the common end, where the per-page records are
  // released and the outputs are written. A return from inside would skip both.
  do {
    if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nSrcChannelSeq < 0 ||
        nSrcChannelSeq > 5 || nDstChannelSeq < 0 || nDstChannelSeq > 5) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      result = -4;
      break;
    }
    // A destination is required only when something will be drawn. A detection made for no output
    // may pass null here, and the later steps that touch pDst are then not reached.
    if (!pInfo->IsNoOutput && (!pDst || nDstBytesPerLine <= 0)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    // A missing strip is not an error. The pointer is cleared when any part of its description is
    // unusable, so the later test on pSrc alone is enough to decide whether background
    // compensation can run.
    const bool haveSrc = pSrc && nWidth > 0 && nHeight > 0 && nSrcBytesPerLine > 0;
    if (!haveSrc) pSrc = nullptr;
    if (!(pSrcReq && nHeightReq > 0)) {
      pSrcReq = nullptr;
      nHeightReq = 0;
    }
    // The IR strip and the IR rows below it are dropped together. This has to come before the
    // comparison with nHasIR further down, which looks at irAvail.
    const bool irAvail = pIRSrc && nIRSrcBytesPerLine > 0;
    if (!irAvail) {
      pIRSrc = nullptr;
      pIRSrcReq = nullptr;
    }
    if (pIRDst && nIRDstBytesPerLine <= 0) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! Wrong parameters. Disable ouput IR image.\n");
      pIRDst = nullptr;
    }
    // Too many rows are cut to the limit rather than refused, before they are stored, so the
    // drawing never sees the excess.
    if (nHeightReq > cdcMaxLinesBelowStrip(nWidth)) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!!Set the maximum srcBottomHeight to 0.5*srcWidth.\n");
      nHeightReq = static_cast<int>(cdcMaxLinesBelowStrip(nWidth));
    }
    pad[0] = pBg->PaddedColorR;
    pad[1] = pBg->PaddedColorG;
    pad[2] = pBg->PaddedColorB;
    // A grey image gets one padding level, weighted from the three colours: (200, 100, 50) gives
    // 59.8 + 58.7 + 5.7 = 124.2, so 124. All three entries take it, since the caller receives
    // three values and the entry pads a one-byte image from the first.
    if (nChannels == 1) {
      const int g = std::clamp(Rnd(0.299 * pad[0] + 0.587 * pad[1] + 0.114 * pad[2]), 0, 255);
      pad[0] = pad[1] = pad[2] = static_cast<uint8_t>(g);
    }
    sideFailMarks = true;
    // IR must be present or absent just as it was when this side was detected. A mismatch fails
    // the call, and from here on a failure also marks the side as having no edge.
    if ((irAvail ? 1 : 0) != (CDC_SIDE(pIn, nHasIR, side) ? 1 : 0)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    int dstBpp;
    if (nChannels == 1) {
      if (nDstChannelSeq != 0) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
        result = -4;
        break;
      }
      dstBpp = 1;
    } else {
      // A colour source cannot be drawn as grey: sequence 0 is refused. Sequences 1 and 3 take
      // three bytes per pixel, and 2, 4 and 5 take four.
      if (nDstChannelSeq < 1) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
        result = -4;
        break;
      }
      dstBpp = (nDstChannelSeq == 1 || nDstChannelSeq == 3) ? 3 : 4;
    }
    // A mask left from an earlier drawing is released first. Later steps test this pointer to
    // learn whether a mask exists, so a stale one would be taken for the mask of this page.
    if (pOut->pbyOutMaskROI) {
      CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pCDCOut->pbyOutMaskROI=%p\n",
                 static_cast<void*>(pOut->pbyOutMaskROI));
      FreeMemoryInternal(pOut->pbyOutMaskROI);
      pOut->pbyOutMaskROI = nullptr;
    }
    if (outW < 1 || outH < 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! No output image.\n");
      result = -102;
      break;
    }
    /* Rows given below the strip are drawn in page mode too: a page whose
     * resolution switched page mode on may still end, at a paper sensor,
     * above its lowest corner, and the detection asked for those rows. A
     * page-mode call carries nothing to the next one: they go after the
     * drawing. */
    CDC_LOG_AS(kUnit, 4, fn, "cdcSetTopImageNext\n");
    // Decided before the rows are stored, so that the clearing after the loop also happens when
    // the storing or the drawing fails.
    dropRequested = pIn->IsPageMode != 0 && pSrcReq != nullptr;
    // The drawing functions receive no pointer to the rows below the strip, so those rows must be
    // attached to the input record before either of them is called.
    const int rt = cdcSetTopImageNext(pIn, pSrcReq, nHeightReq, nSrcBytesPerLine, nWidth * nChannels, pIRSrcReq,
                                      irAvail ? nIRSrcBytesPerLine : 0, 1);
    if (rt < 1) {
      result = rt;
      break;
    }
    // Without output the result stays 1. Trims, card search and rim cleaning are skipped, but
    // background compensation of the source still runs.
    if (pInfo->IsNoOutput) {
      CDC_LOG_AS(kUnit, 1, fn, "Set with no output image buffer.\n");
    } else {
      // IR is drawn only when there is both an IR source and an IR destination. Otherwise the
      // source, destination and both strides are all passed as null or zero, so the drawing gets a
      // consistent picture.
      uint8_t* irDst = (irAvail && pIRDst) ? pIRDst : nullptr;
      int padDoc = 0;
      if (!pInfo->DoSwitchBackground) {
        CDC_LOG_AS(kUnit, 4, fn, "cdcGetOutputImage\n");
        result = cdcGetOutputImage(pBg, pIn, pInfo, pDoc, pOut, pSrc, pDst, 8, nChannels, nSrcChannelSeq, dstBpp,
                                   nDstChannelSeq, nWidth, nHeight, nSrcBytesPerLine, nDstBytesPerLine, pad, &padDoc,
                                   irDst ? pIRSrc : nullptr, irDst, irDst ? nIRSrcBytesPerLine : 0,
                                   irDst ? nIRDstBytesPerLine : 0, &irPad);
      } else {
        CDC_LOG_AS(kUnit, 4, fn, "cdcGetOutputImageWithBgSwitch\n");
        result = cdcGetOutputImageWithBgSwitch(pBg, pIn, pInfo, pDoc, pOut, pSrc, pDst, 8, nChannels,
                                               nSrcChannelSeq, dstBpp, nDstChannelSeq, nWidth, nHeight,
                                               nSrcBytesPerLine, nDstBytesPerLine, pad, &padDoc,
                                               irDst ? pIRSrc : nullptr, irDst, irDst ? nIRSrcBytesPerLine : 0,
                                               irDst ? nIRDstBytesPerLine : 0, &irPad);
      }
      padFlag = padDoc;
      // A reference to the stored margin of this side, not a copy. Setting it to zero below marks
      // the margin as used up, so it is not trimmed a second time.
      double& inset = CDC_SIDE(pInfo, dIDCardMargin, side);
      const bool frontRef = pInfo->DoCropReferFront != 0;
      /* Resolutions along the output's width and height: a turn by 90 or
       * 270 lays the frame's Y axis across the output. */
      const bool upright = pOut->nOrientation == 0 || pOut->nOrientation == 180;
      // With X at 300 and Y at 200, an output turned by 90 degrees has resW 200 and resH 300, so a
      // margin keeps its physical size on each axis.
      const int resW = upright ? pIn->XResolution : pIn->YResolution;
      const int resH = upright ? pIn->YResolution : pIn->XResolution;
      // Cuts the same physical margin from all four sides. With width 1000, resolution 300 and
      // amount 0.1, t is 30 and the new width 940. The cap at (outW - 1) / 2 keeps at least one
      // pixel: a width of 5 allows t up to 2 and leaves 1.
      auto trimInset = [&](double amount) {
        int t = std::min(Rnd(resW * amount), outW - 1);
        int u = std::min(Rnd(resH * amount), outH - 1);
        t = std::max(0, std::min(t, (outW - 1) / 2));
        u = std::max(0, std::min(u, (outH - 1) / 2));
        int nw = outW - 2 * t, nh = outH - 2 * u;
        int x = t, y = u;
        /* A rear side with a stored front size takes it, centred, when it fits. */
        if (frontRef && side == 1 && pOut->nHasFrontTrimSize && pOut->nFrontTrimWidth >= 1 &&
            pOut->nFrontTrimHeight >= 1 && pOut->nFrontTrimWidth <= outW && pOut->nFrontTrimHeight <= outH) {
          // The front size replaces the margin cut entirely, centred in the untrimmed output: a
          // front width of 900 in 1000 starts at 50. The rear side then has the same size as the
          // front.
          x = (outW - pOut->nFrontTrimWidth) / 2;
          y = (outH - pOut->nFrontTrimHeight) / 2;
          nw = pOut->nFrontTrimWidth;
          nh = pOut->nFrontTrimHeight;
        }
        // Image and IR are moved by the same box so that they stay aligned. The size is updated
        // afterwards, and later steps work on the smaller box at the buffer's origin with the old
        // stride.
        if (pDst) MoveBoxInPlace(pDst, nDstBytesPerLine, dstBpp, x, y, nw, nh);
        if (irDst) MoveBoxInPlace(irDst, nIRDstBytesPerLine, 1, x, y, nw, nh);
        outW = nw;
        outH = nh;
      };
      // The margin is still trimmed here and then cleared. The break passes over card search, rim
      // cleaning and cut corners as well as compensation.
      if (result >= 2) {
        if (inset > 0 && pDst) trimInset(inset);
        inset = 0.0;
        break; /* no compensation for a page whose borders were not found */
      }
      if (result == 1) {
        /* Fixed-size document or identity card. */
        if (pInfo->DetectDocType != 0 || (pInfo->DetectDocLong > 0 && pInfo->DetectDocShort > 0)) {
          // The search window leaves out all but 0.04 of the margin. With a margin of 0.10 at 300
          // dots, 300 * 0.06 = 18 pixels are skipped on each side. Nothing is moved yet; the
          // search merely starts further inside the drawing.
          int tp = 0, up = 0;
          if (inset > 0.04) {
            tp = Rnd(resW * (inset - 0.04));
            up = Rnd(resH * (inset - 0.04));
            tp = std::min(tp, (outW - 1) / 2);
            up = std::min(up, (outH - 1) / 2);
          }
          int found = 0, dtype = 0, bx = 0, by = 0, bw = 0, bh = 0;
          // Set when this side has a known backing that is not a line pair and whose level is 64
          // or lower.
          const bool darkHint = CDC_SIDE(pBg, DoGetBackground, side) && !CDC_SIDE(pBg, IsLinePair, side) &&
                                CDC_SIDE(pBg, BackgroundVal, side) <= 64;
          const int rl = OVLaminatorFixedSize(
              pDst + static_cast<int64_t>(up) * nDstBytesPerLine + static_cast<int64_t>(tp) * dstBpp, 8, dstBpp,
              nDstChannelSeq, outW - 2 * tp, outH - 2 * up, nDstBytesPerLine, pIn->XResolution,
              pInfo->DetectDocLong, pInfo->DetectDocShort, pInfo->DetectDocBorderL, pInfo->DetectDocBorderS,
              pIn->YResolution, darkHint ? 1 : 0, &found, &dtype, &bx, &by, &bw, &bh, 0, pInfo->DetectDocType);
          if (rl < 1) {
            result = rl;
            break;
          }
          if (found) {
            // The box is relative to the search window, so the skipped pixels are added back: an x
            // of 10 with tp 18 becomes 28 in the drawing.
            bx += tp;
            by += up;
            // The clamps keep the box inside the drawing, because the move that follows reads the
            // pixels without a check of its own.
            bx = std::clamp(bx, 0, outW - 1);
            by = std::clamp(by, 0, outH - 1);
            bw = std::min(bw, outW - bx);
            bh = std::min(bh, outH - by);
            // The rear card takes the size of the front, placed around the middle of the box
            // found. A box at 100 with width 400 and a front width of 420 starts at 100 + 200 -
            // 210 = 90.
            if (frontRef && side == 1 && pOut->nHasFrontTrimSize && pOut->nFrontTrimWidth >= 1 &&
                pOut->nFrontTrimHeight >= 1) {
              const int cx = bx + bw / 2 - pOut->nFrontTrimWidth / 2;
              const int cy = by + bh / 2 - pOut->nFrontTrimHeight / 2;
              if (cx >= 0 && cy >= 0 && cx + pOut->nFrontTrimWidth <= outW &&
                  cy + pOut->nFrontTrimHeight <= outH) {
                // Taken only if the whole front-sized box lies inside the output; otherwise the
                // box that was found is kept.
                bx = cx;
                by = cy;
                bw = pOut->nFrontTrimWidth;
                bh = pOut->nFrontTrimHeight;
              }
            }
            if (bw >= 1 && bh >= 1) {
              MoveBoxInPlace(pDst, nDstBytesPerLine, dstBpp, bx, by, bw, bh);
              if (irDst) MoveBoxInPlace(irDst, nIRDstBytesPerLine, 1, bx, by, bw, bh);
              outW = bw;
              outH = bh;
            }
            // The crop to the found card already removes the surroundings, so the margin is
            // cleared and the trim below does not cut into the card.
            inset = 0.0;
            docType = dtype;
          }
          // On a rear side this drops the stored front size before the margin trim below. If the
          // search found nothing, that trim is then the plain one.
          pOut->nHasFrontTrimSize = (frontRef && side == 0) ? 1 : 0;
        }
        if (inset > 0) {
          trimInset(inset);
          inset = 0.0;
        }
        // Stored after all cropping, so the rear side copies the final front size. The front must
        // therefore be drawn first. Any other call clears the size, so it serves one rear side and
        // does not reach the next sheet.
        if (frontRef && side == 0) {
          pOut->nFrontTrimWidth = outW;
          pOut->nFrontTrimHeight = outH;
          pOut->nHasFrontTrimSize = 1;
        } else {
          pOut->nHasFrontTrimSize = 0;
          pOut->nFrontTrimWidth = 0;
          pOut->nFrontTrimHeight = 0;
        }

        /* Dark rim. */
        const int erode = pInfo->DoErodeDarkBorder;
        // Modes 1, 2 and 5 clean the rim. Mode 2 limits the work to chosen sides, and mode 5 is
        // passed on as a separate switch.
        if (erode == 1 || erode == 2 || erode == 5) {
          int hasThreshold = 0, threshold = 0;
          if (pBg->nHasDocBGColor) {
            // The weights add up to 1024, so the shift by 10 brings the sum back to 0 to 255. A
            // document grey of 120 lies in the accepted range and gives the threshold 0.65 * 120 =
            // 78. Across the range from 97 to 160 the threshold runs from 63 to 104; outside it
            // none is passed.
            const int lum = (306 * pBg->DocBGColorR + 601 * pBg->DocBGColorG + 117 * pBg->DocBGColorB) >> 10;
            if (lum >= 97 && lum <= 160) {
              hasThreshold = 1;
              threshold = Rnd(0.65 * lum);
              CDC_LOG_AS(kUnit, 5, fn, "Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n",
                         threshold);
            }
          }
          // The order is top, left, right, bottom, and it matches the order of the four EdgeFill
          // values passed below. Mode 2 replaces the entries with the per-side settings.
          int sides[4] = {1, 1, 1, 1};
          if (erode == 2) {
            sides[0] = pInfo->nNoShadowT;
            sides[1] = pInfo->nNoShadowL;
            sides[2] = pInfo->nNoShadowR;
            sides[3] = pInfo->nNoShadowB;
          }
          const int fillColor[4] = {pBg->PaddedColorR, pBg->PaddedColorG, pBg->PaddedColorB, 0};
          /* The output mask, or without one the IR output (bright outside). */
          const uint8_t* mask = pOut->pbyOutMaskROI;
          int maskStride = mask ? pOut->nOutMaskROIWidth : 0;
          int maskIsIR = 0;
          // With neither a mask nor an IR output, mask stays null and its stride 0, and the rim
          // cleaning is still called.
          if (!mask && irDst) {
            mask = irDst;
            maskStride = nIRDstBytesPerLine;
            maskIsIR = 1;
          }
          if (pOut->pbyOutMaskROI)
            CDC_LOG_AS(kUnit, 4, fn, "cdcErodeDarkBorder\n");
          else
            CDC_LOG_AS(kUnit, 4, fn, "cdcErodeDarkBorder wo pbyOutMaskROI\n");
          const int re = cdcErodeDarkBorder(
              pInfo->AdaptiveMode, erode == 5 ? 1 : 0, sides, pBg->DoPadColor == 2 ? 1 : 0, 0, fillColor, pDst, 8,
              pInfo->EdgeFillT, pInfo->EdgeFillL, pInfo->EdgeFillR, pInfo->EdgeFillB, dstBpp, nDstChannelSeq, outW,
              outH, nDstBytesPerLine, pIn->XResolution, pIn->YResolution, maskIsIR, mask, maskStride,
              CDC_SIDE(pBg, DoGetBackground, side), static_cast<uint8_t>(CDC_SIDE(pBg, BackgroundVal, side)),
              hasThreshold, static_cast<uint8_t>(threshold));
          if (re < 1) {
            result = re;
            break;
          }
        }

        /* Cut corners. */
        if (pInfo->doDetectDocCutCorners && pOut->pbyOutMaskROI && outW >= 1 && outH >= 1) {
          // The corner size passed is 0.57 of the resolution, so 300 gives 171 pixels. Without a
          // mask this step is skipped and cutCorners stays 0.
          cdcDetectOutOfDocumentCorners(&cutCorners, pOut->pbyOutMaskROI, outW, outH, pOut->nOutMaskROIWidth,
                                        Rnd(0.57 * pIn->XResolution), Rnd(0.57 * pIn->YResolution), 0.8);
        }
      }
    }
    // Runs last and works on the source strip, not on the drawing. A failed page or one without
    // found borders does not reach it.
    if (result == 1 && pSrc) {
      CDC_LOG_AS(kUnit, 4, fn, "cdcBgCompensation\n");
      cdcBgCompensation(pBg, pIn, pInfo, pSrc, 8, nChannels, nSrcChannelSeq, nWidth, nHeight, nSrcBytesPerLine,
                        irAvail ? pIRSrc : nullptr, irAvail ? nIRSrcBytesPerLine : 0);
    }
  } while (false);

  // Page mode carries nothing over, so the rows attached above are detached here on both the good
  // and the failed path.
  if (dropRequested) cdcSetTopImageNext(pIn, nullptr, 0, 0, 0, nullptr, 0);
  cdcDeleteInputInfo(pIn);
  cdcDeleteCDCInfo(pInfo);
  cdcDeleteDocInfo(pDoc);
  cdcDeleteOutputInfo(pOut);
  // Written after the release calls, so nothing they do to the record can replace the mark. It
  // relies on the record itself remaining usable after its delete call. Argument errors found
  // before the channel checks leave the side unmarked.
  if (result < 1 && sideFailMarks) CDC_SIDE(pInfo, nNoEdge, side) = 1;

  // Each output is optional and is written after a failure too, so a caller must check the result
  // before it trusts the size or the flags.
  if (plDoPadDocBGColor) {
    *plDoPadDocBGColor = padFlag;
    CDC_LOG_AS(kUnit, 3, fn, "Out: Do OutImage Pad document background color plDoPadDocBGColor[0]=%d\n", padFlag);
  } else {
    CDC_LOG_AS(kUnit, 3, fn, "Out: Do OutImage Pad document background color plDoPadDocBGColor: Invalid pointer\n");
  }
  if (plDstImagePadVal) {
    for (int k = 0; k < 3; ++k) plDstImagePadVal[k] = pad[k];
    CDC_LOG_AS(kUnit, 3, fn, "Out: OutImage Pad color plDstImagePadVal-[0]=%d, [1]=%d, [2]=%d\n", pad[0], pad[1],
               pad[2]);
  } else {
    CDC_LOG_AS(kUnit, 3, fn, "Out: OutImage Pad color plDstImagePadVal: Invalid pointer\n");
  }
  if (pbyIRDstImagePadVal) {
    *pbyIRDstImagePadVal = irPad;
    CDC_LOG_AS(kUnit, 3, fn, "Out: OutImage Pad IR color pbyIRDstImagePadVal-%d\n", irPad);
  } else {
    CDC_LOG_AS(kUnit, 3, fn, "Out: OutImage Pad IR color pbyIRDstImagePadVal: Invalid pointer\n");
  }
  if (plDetectedDocType) {
    *plDetectedDocType = docType;
    CDC_LOG_AS(kUnit, 3, fn, "Out: DetectedDocType=%ld\n", docType);
  } else {
    CDC_LOG_AS(kUnit, 3, fn, "Out: DetectedDocType: Invalid pointer\n");
  }
  if (plDstWidth) {
    *plDstWidth = outW;
    CDC_LOG_AS(kUnit, 3, fn, "Out: DstWidth=%d\n", outW);
  } else {
    CDC_LOG_AS(kUnit, 3, fn, "Out: DstWidth: Invalid pointer\n");
  }
  if (plDstHeight) {
    *plDstHeight = outH;
    CDC_LOG_AS(kUnit, 3, fn, "Out: nDstHeight=%d\n", outH);
  } else {
    CDC_LOG_AS(kUnit, 3, fn, "Out: nDstHeight: Invalid pointer\n");
  }
  if (plHaveCutCorners) {
    *plHaveCutCorners = cutCorners;
    CDC_LOG_AS(kUnit, 3, fn, "Out: nHaveCutCorners=%d\n", cutCorners);
  } else {
    CDC_LOG_AS(kUnit, 3, fn, "Out: nHaveCutCorners: Invalid pointer\n");
  }
  CDC_LOG_AS(kUnit, 3, fn, "MSGOut: %d\n", result);
  return result;
}

// Flat-buffer form of the driver: it builds a table of line pointers over the two buffers and
// hands it on. Unlike the driver it demands a strip, because the table is built from it.
int OVReadCDCImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char* pDst, int64_t* plDstImagePadVal,
                   int nDepth, int nChannels, int nSrcChannelSeq, int nDstChannelSeq, int nWidth, int nHeight,
                   int nHeightReq, int nSrcBytesPerLine, int nDstBytesPerLine, unsigned char* pIRSrc,
                   unsigned char* pIRSrcReq, unsigned char* pIRDst, unsigned char* pbyIRDstImagePadVal,
                   int nIRSrcBytesPerLine, int nIRDstBytesPerLine, long* plDoPadDocBGColor, long* plDetectedDocType,
                   long* plDstWidth, long* plDstHeight, long* plHaveCutCorners) {
  if (!pSrc || nHeight <= 0 || nSrcBytesPerLine <= 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  const int req = (pSrcReq && nHeightReq > 0) ? nHeightReq : 0;
  // Used for the log message alone; the table is sized by cdcMakeLinePointers.
  const uint64_t size = (static_cast<uint64_t>(nHeight) + req) * sizeof(unsigned char*);
  unsigned char** rows = cdcMakeLinePointers(pSrc, nHeight, pSrcReq, req, nSrcBytesPerLine);
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
    return -9;
  }
  // The table holds the strip's lines first and the rows below after them. With 100 strip lines
  // and 20 below, the second part starts at entry 100. Without rows below, null is passed.
  const int rc = OVReadCDCImage_2D(rows, req ? rows + nHeight : nullptr, pDst, plDstImagePadVal, nDepth, nChannels,
                                   nSrcChannelSeq, nDstChannelSeq, nWidth, nHeight, req, nSrcBytesPerLine,
                                   nDstBytesPerLine, pIRSrc, pIRSrcReq, pIRDst, pbyIRDstImagePadVal,
                                   nIRSrcBytesPerLine, nIRDstBytesPerLine, plDoPadDocBGColor, plDetectedDocType,
                                   plDstWidth, plDstHeight, plHaveCutCorners);
  FreeMemoryInternal(rows);
  return rc;
}

/* ------------------------------------------------------------------ */
/* Entry of the output call                                            */
/* ------------------------------------------------------------------ */

long cdcReadImage_2D(unsigned char** pSrc, unsigned char** pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                     long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                     long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                     unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine,
                     int nDoFixedSizeCrop, long* plDetectedDocType, long* plDstWidth, long* plDstHeight,
                     long* plStatus) {
  const char* const fn = "cdcReadImage_2D";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  CDC_LOG_AS(kUnit, 2, fn, "In: pSrc=%p\n", static_cast<void*>(pSrc));
  CDC_LOG_AS(kUnit, 2, fn, "In: pSrcReq=%p\n", static_cast<void*>(pSrcReq));
  CDC_LOG_AS(kUnit, 2, fn, "In: pDst=%p\n", static_cast<void*>(pDst));
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBitsPerPixel=%ld, lSrcChannelSeq=%ld, lDstChannelSeq=%ld\n", lSrcBitsPerPixel,
             lSrcChannelSeq, lDstChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcWidth=%ld, lSrcHeight=%ld, lSrcHeightReq=%ld, lSrcBytesPerLine=%ld\n",
             lSrcWidth, lSrcHeight, lSrcHeightReq, lSrcBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lXResolution=%ld, lYResolution=%ld\n", lXResolution, lYResolution);
  CDC_LOG_AS(kUnit, 2, fn, "In: pIRSrc=%p, lIRSrcBytesPerLine=%ld\n", static_cast<void*>(pIRSrc),
             lIRSrcBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: nDoFixedSizeCrop=%d\n", nDoFixedSizeCrop);

  int64_t pad[3] = {0, 0, 0};
  uint8_t irPad = 0;
  long padFlag = 0, docType = 0, cutCorners = 0;
  // The status has nowhere to go, so the call ends here and skips the shared end: no reset, no
  // change to the stored size, and page mode stays as it was.
  if (!plStatus) return -4003;

  long msg = 0, status = 0;
  // Holds the driver's own code and decides about the reset at the end. It starts at 1, so a
  // failure that leaves it alone keeps the detection state.
  int internal = 1;
  long W = 0, H = 0;
  int64_t Wd = 0, Hd = 0;
  // The size comes from the detection call, which therefore has to come first. Without one the
  // next check refuses the call.
  cdcGetOutputSizePair(&Wd, &Hd);
  // Remember which output buffers were created here. On failure those are released, while buffers
  // brought by the caller are left to the caller.
  bool allocatedDst = false, allocatedIR = false;
  uint8_t* drawBuf = nullptr;
  uint8_t* drawIR = nullptr;
  unsigned char** joinedRows = nullptr; /* the strip and the rows below, after a second look */
  unsigned char** belowRows = nullptr;
  long belowCount = 0;
  void* tempDraw = nullptr;
  void* tempIR = nullptr;
  void* padMem = nullptr;
  int* noise = nullptr;

  do {
    if (Wd < 1 || Hd < 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      internal = -7;
      break;
    }
    if (!pSrc || !pDst || !plDstWidth || !plDstHeight) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      internal = -2;
      break;
    }
    if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1006;
      internal = -4;
      break;
    }
    // Smallest line length for the pixel format: 24 bits at width 100 need 300 bytes. The product
    // is taken in 64 bits before any limit on the width has been checked.
    const int64_t minBpl = (static_cast<int64_t>(lSrcBitsPerPixel) * lSrcWidth + 7) / 8;
    // The upper limits make the later casts to int hold. A width of 0x7FFFFFF with four bytes per
    // pixel is 536870908 and still fits.
    if (lSrcWidth <= 0 || lSrcHeight <= 0 || lSrcBytesPerLine < minBpl || lXResolution <= 0 || lYResolution <= 0 ||
        lSrcWidth > 0x7FFFFFF || lSrcHeight > 0x7FFFFFF || lSrcBytesPerLine > 0x7FFFFFFF ||
        lXResolution > 0xFFFF || lYResolution > 0xFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      internal = -4;
      break;
    }
    // The IR pointer and its line length must agree: a null pointer goes with a length below the
    // width, such as 0, and a given pointer needs at least one byte per pixel.
    if ((pIRSrc == nullptr) != (lIRSrcBytesPerLine < lSrcWidth) || lIRSrcBytesPerLine > 0x7FFFFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters - Bad pIRSrc.\n");
      msg = -4003;
      status = -1007;
      internal = -2;
      break;
    }
    long reqLines = (pSrcReq && lSrcHeightReq > 0) ? lSrcHeightReq : 0;
    if (!reqLines) pIRSrcReq = nullptr;
    if (reqLines > 0x7FFFFFF) reqLines = 0x7FFFFFF;

    /* A document that ran off the strip's end: the detection asked for
     * lines below it to find its bottom. Given some, it looks again over
     * the strip and them, down to the backing under the document, as one
     * strip, and the drawing reads those as part of it. */
    if (cdcRunOffPassPending()) {
      const int nChannels = static_cast<int>(lSrcBitsPerPixel / 8);
      auto look = [&](unsigned char** rows, int nStrip, int nGiven, int* pnUsed, long* plW, long* plH) {
        return cdcDetectAgainBelowStrip(rows, nStrip, nGiven, static_cast<int>(lSrcWidth),
                                        static_cast<int>(lSrcBytesPerLine), nChannels,
                                        static_cast<int>(lSrcChannelSeq), static_cast<int>(lXResolution),
                                        static_cast<int>(lYResolution), pnUsed, plW, plH);
      };
      CDCJoinedRows joined;
      long aw = 0, ah = 0;
      // A negative return is a failure, and 1 means that a joined table and a new size were
      // produced. Any other value leaves the strip, the rows and the size as they were.
      const int ra = cdcLookAgainOverLinesBelow(pSrc, lSrcHeight, pSrcReq, reqLines, lSrcWidth, pIRSrc != nullptr,
                                                look, &joined, &aw, &ah);
      if (ra < 0) {
        internal = ra;
        msg = ra == -9 ? -4001 : -4005;
        status = ra == -9 ? -1012 : -1015;
        break;
      }
      if (ra == 1) {
        joinedRows = joined.ppRows;
        Wd = aw;
        Hd = ah;
        belowRows = pSrcReq;
        belowCount = joined.nGiven;
        pSrc = joinedRows;
        // The strip grows by the lines that were used, while belowCount keeps all the lines given.
        // With 1000 strip lines, 200 given and 150 used, 1150 lines are drawn as strip and 200 are
        // kept for the next call. The request is then emptied so that the driver does not receive
        // the same lines twice.
        lSrcHeight += joined.nUsed;
        pSrcReq = nullptr;
        reqLines = 0;
      }
    }

    // From here on W and H are the size the caller will get, and Wd and Hd the size being drawn.
    // They differ only when a fixed size is asked for.
    W = Wd;
    H = Hd;
    if (nDoFixedSizeCrop) {
      // In fixed-size mode the two size pointers are inputs as well as outputs, so they are read
      // before anything overwrites them.
      if (*plDstWidth < 1 || *plDstHeight < 1 || *plDstWidth > 0x7FFFFFF || *plDstHeight > 0x7FFFFFF) {
        CDC_LOG_AS(kUnit, 1, fn,
                   "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%ld, plDstHeight[0]=%ld\n",
                   nDoFixedSizeCrop, *plDstWidth, *plDstHeight);
        msg = -4003;
        status = -1007;
        internal = -2;
        break;
      }
      W = *plDstWidth;
      H = *plDstHeight;
      CDC_LOG_AS(kUnit, 2, fn, "In: FixedSizeCrop: nDoFixedSizeCrop=%d, plDstWidth[0]=%ld, plDstHeight[0]=%ld\n",
                 nDoFixedSizeCrop, W, H);
    }
    const int dstBits = cdcOutputBitsOfSeq(lDstChannelSeq);
    if (dstBits == 0 || (lSrcBitsPerPixel == 8 && lDstChannelSeq != 0)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1006;
      break;
    }
    const int bpp = dstBits / 8;

    /* Buffers: the driver always draws the detected size Wd x Hd. */
    const int64_t drawW = std::max<int64_t>(W, Wd), drawH = std::max<int64_t>(H, Hd);
    // The larger of the two sizes on each axis is used, because one buffer has to hold first the
    // drawing and then the composed result. A fixed size of 2000 x 1000 with a drawing of 1800 x
    // 1200 gives 2000 x 1200.
    const uint64_t drawBytes = static_cast<uint64_t>(drawW) * bpp * static_cast<uint64_t>(drawH);
    const uint64_t tempBytes = static_cast<uint64_t>(Wd) * bpp * static_cast<uint64_t>(Hd);
    if (drawBytes > kMaxImageBytes || tempBytes > kMaxImageBytes) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", 0u);
      msg = -4001;
      status = -1012;
      break;
    }
    int drawStride;
    // Case one: the caller brought no buffer. The one made here is large enough to draw in and to
    // compose in place, and it passes to the caller on success.
    if (*pDst == nullptr) {
      *pDst = static_cast<unsigned char*>(AllocateMemory(nullptr, drawBytes, 0));
      if (!*pDst) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(drawBytes));
        msg = -4001;
        status = -1012;
        break;
      }
      allocatedDst = true;
      PrefaultDrawing(*pDst, drawBytes);
      drawBuf = *pDst;
      drawStride = static_cast<int>(drawW * bpp);
    } else if (W < Wd || H < Hd) {
      // Case two: the caller's buffer is taken to hold W x H, which is too small for the drawing
      // on at least one axis. The drawing goes to a temporary buffer and is composed from there.
      tempDraw = cdcAllocInternal(nullptr, tempBytes);
      if (!tempDraw) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(tempBytes));
        msg = -4001;
        status = -1012;
        break;
      }
      PrefaultDrawing(tempDraw, tempBytes);
      drawBuf = static_cast<uint8_t*>(tempDraw);
      drawStride = static_cast<int>(Wd * bpp);
    } else {
      // Case three: the drawing fits and goes straight into the caller's buffer, which must hold W
      // * bpp * H bytes without gaps between lines.
      drawBuf = *pDst;
      drawStride = static_cast<int>(W * bpp);
    }
    int drawIRStride = 0;
    const bool wantIR = pIRSrc && pIRDst;
    if (wantIR) {
      // The same three cases as for the image, at one byte per pixel. The choice is made
      // separately, so the image may be drawn in place while IR uses a new buffer.
      const uint64_t irDraw = static_cast<uint64_t>(drawW) * static_cast<uint64_t>(drawH);
      if (*pIRDst == nullptr) {
        *pIRDst = static_cast<unsigned char*>(AllocateMemory(nullptr, irDraw, 0));
        if (!*pIRDst) {
          CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(irDraw));
          msg = -4001;
          status = -1012;
          break;
        }
        allocatedIR = true;
        PrefaultDrawing(*pIRDst, irDraw);
        drawIR = *pIRDst;
        drawIRStride = static_cast<int>(drawW);
      } else if (W < Wd || H < Hd) {
        tempIR = cdcAllocInternal(nullptr, static_cast<uint64_t>(Wd) * static_cast<uint64_t>(Hd));
        if (!tempIR) {
          CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n",
                     static_cast<unsigned>(Wd * Hd));
          msg = -4001;
          status = -1012;
          break;
        }
        PrefaultDrawing(tempIR, static_cast<uint64_t>(Wd) * static_cast<uint64_t>(Hd));
        drawIR = static_cast<uint8_t*>(tempIR);
        drawIRStride = static_cast<int>(Wd);
      } else {
        drawIR = *pIRDst;
        drawIRStride = static_cast<int>(W);
      }
    }

    /* Draw. */
    long dw = static_cast<long>(Wd), dh = static_cast<long>(Hd);
    // dw and dh go in as the detected size and come back as what is left after trims and card
    // crops. The stride passed is that of the chosen buffer and does not shrink with them.
    internal = OVReadCDCImage_2D(pSrc, reqLines ? pSrcReq : nullptr, drawBuf, pad, 8,
                                 static_cast<int>(lSrcBitsPerPixel / 8), static_cast<int>(lSrcChannelSeq),
                                 static_cast<int>(lDstChannelSeq), static_cast<int>(lSrcWidth),
                                 static_cast<int>(lSrcHeight), static_cast<int>(reqLines),
                                 static_cast<int>(lSrcBytesPerLine), drawStride, pIRSrc, pIRSrcReq, drawIR, &irPad,
                                 static_cast<int>(lIRSrcBytesPerLine), drawIRStride, &padFlag, &docType, &dw, &dh,
                                 &cutCorners);
    /* The rows below were drawn as part of the strip; the next call of the
     * side still finds them above its own first row (none in page mode). */
    if (belowRows && internal >= 1)
      cdcSetTopImageNext(cdcGetInputInfo(), belowRows, static_cast<int>(belowCount),
                         static_cast<int>(lSrcBytesPerLine), static_cast<int>(lSrcWidth * (lSrcBitsPerPixel / 8)),
                         nullptr, 0);
    bool compose = true;
    // Turns the driver's code into the message and status pair for the caller. Codes that clear
    // compose leave no usable image, so the output size becomes zero.
    switch (internal) {
      // Borders were not found, but an image exists: the message is success and the status tells
      // the caller about it.
      case 2: msg = 0; status = -1024; break;
      case 102:
        // Code 102 counts as success only when the drawing has a real size; otherwise it is
        // reported like an empty drawing.
        if (dw >= 1 && dh >= 1) {
          msg = 0;
          status = 0;
        } else {
          msg = -4005;
          status = -1015;
          compose = false;
        }
        break;
      case -102: /* nothing was drawn */
        msg = -4005;
        status = -1015;
        compose = false;
        break;
      case -2: msg = -4003; status = -1007; compose = false; break;
      case -3: msg = -4004; status = -1015; compose = false; break;
      case -4: msg = -4002; status = -1014; compose = false; break;
      case -9: msg = -4001; status = -1012; compose = false; break;
      case -10: msg = -4003; status = -1013; compose = false; break;
      default:
        if (internal < 0) {
          msg = -4000;
          status = -1007;
          compose = false;
        } else {
          msg = 0;
          status = 0;
        }
        break;
    }
    if (!compose) {
      W = H = 0;
      break;
    }
    /* The drawing is dw x dh now (trims and card searches may have cut it). */
    if (!nDoFixedSizeCrop) {
      W = dw;
      H = dh;
    }
    Wd = dw;
    Hd = dh;
    if (W < 1 || H < 1) break;

    const int outStride = static_cast<int>(W * bpp);
    // Nothing needs composing when the drawing already lies in the output buffer, has the final
    // size and has no gaps between lines. A trim breaks the last point: at three bytes per pixel,
    // a width cut from 1000 to 980 needs lines of 2940 bytes, while the drawing still has 3000.
    if (!(drawBuf == *pDst && drawStride == outStride && W == Wd && H == Hd)) {
      /* Pad line in the destination's channel order. */
      padMem = cdcAllocInternal(nullptr, static_cast<uint64_t>(W) * bpp * 2 + static_cast<uint64_t>(Wd) * bpp);
      noise = static_cast<int*>(cdcAllocInternal(nullptr, 288 * sizeof(int)));
      if (!padMem || !noise) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n",
                   static_cast<unsigned>(W * bpp * 2 + Wd * bpp));
        msg = -4001;
        status = -1012;
        W = H = 0;
        break;
      }
      uint8_t* const padLine = static_cast<uint8_t*>(padMem);
      // The second part of the block, after the ready-made padding line. It has room for W + Wd
      // pixels, enough for one copied piece, which is never wider than the drawing.
      uint8_t* const scratch = padLine + static_cast<int64_t>(W) * bpp;
      int pos[4] = {0, 0, 0, 0};
      if (bpp == 1) {
        std::memset(padLine, static_cast<int>(pad[0]), static_cast<size_t>(W));
      } else {
        // pos tells at which byte of a pixel each colour lies, so the padding line and the noise
        // follow the output's channel order. The fourth byte, where there is one, is set to 0.
        if (cdcGetRGBChannelSequence(bpp, static_cast<int>(lDstChannelSeq), pos) < 1) {
          msg = -4005;
          status = -1015;
          internal = -2;
          W = H = 0;
          break;
        }
        for (long x = 0; x < W; ++x) {
          uint8_t* px = padLine + x * bpp;
          if (bpp == 4) px[pos[3]] = 0;
          px[pos[0]] = static_cast<uint8_t>(pad[0]);
          px[pos[1]] = static_cast<uint8_t>(pad[1]);
          px[pos[2]] = static_cast<uint8_t>(pad[2]);
        }
      }
      // A clamping table for the noise: entry v + 16 holds v limited to 0 to 255. The offsets run
      // from -6 to 6, so indexes lie between 10 and 277 of the 288 entries. A level of 3 with
      // offset -5 reads entry 14 and gives 0.
      for (int i = 0; i < 16; ++i) noise[i] = 0;
      for (int i = 0; i < 256; ++i) noise[16 + i] = i;
      for (int i = 0; i < 16; ++i) noise[272 + i] = 255;
      // Copies count pixels of flat padding and, if the driver reported padding in the document's
      // background colour, shifts each value by a random amount from -6 to 6. Without that flag
      // the padding stays flat.
      auto noisyPad = [&](uint8_t* dst, long count) {
        std::memcpy(dst, padLine, static_cast<size_t>(count) * bpp);
        if (!padFlag) return;
        for (long x = 0; x < count; ++x) {
          uint8_t* px = dst + x * bpp;
          if (bpp == 1) {
            px[0] = static_cast<uint8_t>(noise[px[0] + 16 + rand() % 13 - 6]);
          } else {
            // Each colour gets its own random offset, and the fourth byte is left alone.
            for (int k = 0; k < 3; ++k) px[pos[k]] = static_cast<uint8_t>(noise[px[pos[k]] + 16 + rand() % 13 - 6]);
          }
        }
      };
      // Centres the drawing across the width: a wider drawing loses pixels on both sides, a
      // narrower one gets padding. With W 1000 and Wd 801, leftPad is 99 and rightPad 100, the odd
      // pixel going to the right.
      long srcX = 0, leftPad = 0, part = Wd;
      if (W < Wd) {
        srcX = (Wd - W) >> 1;
        part = W;
      } else {
        leftPad = (W - Wd) >> 1;
      }
      const long rightPad = W - leftPad - part;
      // Down the page nothing is centred. The drawing starts at the first line; surplus lines at
      // its bottom are dropped and missing ones are padded.
      const long copyLines = std::min(H, static_cast<long>(Hd));
      uint8_t* const out = *pDst;
      for (long i = 0; i < copyLines; ++i) {
        // The line goes through scratch because source and output may share a buffer, and the left
        // padding would otherwise overwrite pixels not yet copied. Going from the top down is
        // right for a shared buffer, since its output lines are no longer than the drawn ones and
        // so never reach a later line.
        std::memcpy(scratch, drawBuf + i * static_cast<int64_t>(drawStride) + srcX * bpp,
                    static_cast<size_t>(part) * bpp);
        uint8_t* line = out + i * static_cast<int64_t>(outStride);
        if (leftPad) noisyPad(line, leftPad);
        std::memcpy(line + leftPad * bpp, scratch, static_cast<size_t>(part) * bpp);
        if (rightPad > 0) noisyPad(line + (leftPad + part) * bpp, rightPad);
      }
      // Filled after the copying: in a shared buffer with shorter output lines, these lines can
      // lie over drawn lines that had still to be moved.
      for (long i = copyLines; i < H; ++i) noisyPad(out + i * static_cast<int64_t>(outStride), W);
      if (wantIR && drawIR) {
        uint8_t* const irOut = *pIRDst;
        for (long i = 0; i < copyLines; ++i) {
          // IR repeats the same placement with one byte per pixel, so it stays aligned with the
          // image. Its padding is flat, without noise.
          std::memcpy(scratch, drawIR + i * static_cast<int64_t>(drawIRStride) + srcX, static_cast<size_t>(part));
          uint8_t* line = irOut + i * W;
          if (leftPad) std::memset(line, irPad, static_cast<size_t>(leftPad));
          std::memcpy(line + leftPad, scratch, static_cast<size_t>(part));
          if (rightPad > 0) std::memset(line + leftPad + part, irPad, static_cast<size_t>(rightPad));
        }
        for (long i = copyLines; i < H; ++i) std::memset(irOut + i * W, irPad, static_cast<size_t>(W));
      }
    } else if (wantIR && drawIR && (drawIR != *pIRDst || drawIRStride != W)) {
      // The image was already in place, but its IR lies in another buffer or has longer lines. The
      // sizes are equal here, so the lines are just packed to W bytes each; memmove allows for a
      // shared buffer.
      for (long i = 0; i < H; ++i)
        std::memmove(*pIRDst + i * W, drawIR + i * static_cast<int64_t>(drawIRStride), static_cast<size_t>(W));
    }
  } while (false);

  // Released only now, because pSrc points to this table while the driver runs.
  if (joinedRows) FreeMemoryInternal(joinedRows);
  if (padMem) {
    CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pPadMem=%p\n", padMem);
    FreeMemoryInternal(padMem);
  }
  if (noise) {
    CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pnRGBMem=%p\n", static_cast<void*>(noise));
    FreeMemoryInternal(noise);
  }
  if (tempDraw) {
    CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pCDCDst=%p\n", tempDraw);
    FreeMemoryInternal(tempDraw);
  }
  if (tempIR) {
    CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-pCDCIRDst=%p\n", tempIR);
    FreeMemoryInternal(tempIR);
  }
  // Every failure reports a zero size and gives back the buffers created here, setting the
  // caller's pointers to null again so that they are not used or released later.
  if (msg != 0) {
    W = H = 0;
    if (allocatedDst && pDst && *pDst) {
      CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-*pDst=%p\n", static_cast<void*>(*pDst));
      // Output buffers come from AllocateMemory and go back through FreeMemoryBlock. The temporary
      // ones come from cdcAllocInternal and use FreeMemoryInternal; the pairs must not be mixed.
      FreeMemoryBlock(*pDst);
      *pDst = nullptr;
    }
    if (allocatedIR && pIRDst && *pIRDst) {
      CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-*pIRDst=%p\n", static_cast<void*>(*pIRDst));
      FreeMemoryBlock(*pIRDst);
      *pIRDst = nullptr;
    }
  }
  if (pDst) CDC_LOG_AS(kUnit, 2, fn, "Out: *pDst=%p\n", static_cast<void*>(*pDst));
  if (pIRDst && *pIRDst) CDC_LOG_AS(kUnit, 2, fn, "Out: *pIRDst=%p\n", static_cast<void*>(*pIRDst));
  // Resets when the driver or an argument check left a code of 0 or less. A failed buffer
  // allocation in this function leaves the code positive, so the detection state is kept then.
  if (internal <= 0) {
    CDC_LOG_AS(kUnit, 2, fn, "Reset CDC function.\n");
    OVResetCDC();
  }
  // Comes after the reset, so the reset cannot replace it. A failed call stores zeros, and a
  // repeat without a new detection then stops at the size check at the top.
  cdcSetOutputSizePair(W, H);
  if (plDetectedDocType) {
    *plDetectedDocType = docType;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plDetectedDocType=%ld\n", docType);
  }
  if (plDstWidth) {
    *plDstWidth = W;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plDstWidth=%ld\n", W);
  }
  if (plDstHeight) {
    *plDstHeight = H;
    CDC_LOG_AS(kUnit, 2, fn, "Out: *plDstHeight=%ld\n", H);
  }
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "Out: *plStatus=%ld\n", status);
  // Page mode and background switching are cleared after each call that gets this far, good or
  // failed, so they have to be set again for the next page.
  cdcSetPageMode(0);
  cdcSetSwitchBgMode(0);
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}

// Flat-buffer form of the entry. Errors found here return before the entry runs, so they neither
// reset the detection nor clear page mode.
long cdcReadImage(unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst, long lSrcBitsPerPixel,
                  long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                  long lSrcBytesPerLine, long lXResolution, long lYResolution, unsigned char* pIRSrc,
                  unsigned char* pIRSrcReq, unsigned char** pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                  long* plDetectedDocType, long* plDstWidth, long* plDstHeight, long* plStatus) {
  if (lSrcHeight <= 0 || lSrcBytesPerLine <= 0 || !pSrc || lSrcHeight > 0x7FFFFFF) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (plStatus) *plStatus = -1013;
    return -4003;
  }
  long req = 0;
  // A pointer without a height, or a height without a pointer, is treated as no rows below. The
  // call continues with a warning.
  if ((pSrcReq != nullptr) != (lSrcHeightReq > 0)) {
    CDC_LOG(kUnit, 1, "Warning!! Wrong bottom image, set null image.\n");
  } else if (pSrcReq) {
    // Capped so that the later narrowing to int holds.
    req = std::min(lSrcHeightReq, 0x7FFFFFFL);
  }
  const uint64_t size = (static_cast<uint64_t>(lSrcHeight) + static_cast<uint64_t>(req)) * sizeof(unsigned char*);
  unsigned char** rows = cdcMakeLinePointers(pSrc, lSrcHeight, pSrcReq, req, lSrcBytesPerLine);
  if (!rows) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(size));
    if (plStatus) *plStatus = -1012;
    return -4001;
  }
  long status = 0;
  // The IR rows below are passed only along with image rows below. The status goes to a local
  // variable, so a null plStatus is accepted here, although the entry itself refuses one.
  const long msg = cdcReadImage_2D(rows, req ? rows + lSrcHeight : nullptr, pDst, lSrcBitsPerPixel, lSrcChannelSeq,
                                   lDstChannelSeq, lSrcWidth, lSrcHeight, req, lSrcBytesPerLine, lXResolution,
                                   lYResolution, pIRSrc, req ? pIRSrcReq : nullptr, pIRDst, lIRSrcBytesPerLine,
                                   nDoFixedSizeCrop, plDetectedDocType, plDstWidth, plDstHeight, &status);
  FreeMemoryInternal(rows);
  if (plStatus) *plStatus = status;
  return msg;
}
