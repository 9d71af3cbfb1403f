/*
 * cdcedgeclean.cpp - edge clean-up and fixed-size cropping of a cropped page
 *
 *   cdcEdgeClean, OVEdgeClean
 *   cdcLaminatorFixedSize, cdcGetLaminatorFixedSize, OVLaminatorFixedSize
 *
 * The destination layout follows its channel sequence: an 8-bit source
 * stays 8-bit (sequence 0 only); a colour source becomes 3 bytes per pixel
 * for sequences 1 and 3 and 4 bytes for 2, 4 and 5. Converting a pixel puts
 * the source's red, green, blue and extra byte at the destination's
 * positions; a 3-byte source has no extra byte and lends its first one.
 */
#include "cropdeskew/cdcedgeclean.h"

#include <algorithm>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcerode.h"
#include "cropdeskew/cdcfixedsize.h"
#include "cropdeskew/cdcidcard.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcpagecopy.h"
#include "frame/memory.h"
#include "toolkit/parallel.h"

namespace {

// Produces a cleaned or cropped copy of a page the caller holds, or reports where its crop box
// lies. The argument layers check the long parameters, choose or allocate the destination, and
// turn the workers' engine results into a message and a status. Edge clean-up copies the pixels
// into the destination layout first and then works on that copy. Fixed-size cropping searches the
// source first and copies just the lines of the box. No state survives a call, and a buffer
// allocated here is freed again when the call fails.
const char* const kUnit = "CDCEdgeClean";
constexpr uint64_t kMaxImageBytes = 0xFFFFFFFFull;

}  // namespace

// Takes the fill values as top, left, right, bottom, whereas cdcEdgeClean receives them as top,
// bottom, left, right and reorders them in its call. The image is handed on through pSrc with no
// separate output plane. Result -2 stands for a bad pointer, size or infrared pair, -4 for a pixel
// format or resolution that is not accepted.
int OVEdgeClean(int nAdaptiveMode, int nDoStrongDetect, unsigned char* pSrc, int nDepth, int nChannels,
                int nChannelSeq, int nWidth, int nHeight, double dEdgeFill_Top, double dEdgeFill_Left,
                double dEdgeFill_Right, double dEdgeFill_Bottom, int nBytesPerLine, int nResolutionX,
                int nResolutionY, unsigned char* pIRImage, int nIRBytesPerLine) {
  const char* const fn = "OVEdgeClean";
  CDC_LOG_AS(kUnit, 3, fn, "In\n");
  // Forces a fill value into 0.02 to 0.5, so 0 becomes 0.02 and 0.8 becomes 0.5. A NaN comes out
  // as 0.02, because std::max returns its first argument when the comparison is false.
  auto clampFill = [](double v) { return std::min(0.5, std::max(0.02, v)); };
  dEdgeFill_Top = clampFill(dEdgeFill_Top);
  dEdgeFill_Left = clampFill(dEdgeFill_Left);
  dEdgeFill_Right = clampFill(dEdgeFill_Right);
  dEdgeFill_Bottom = clampFill(dEdgeFill_Bottom);
  int result;
  if (!pSrc || nWidth < 1 || nHeight < 1 || nBytesPerLine < 1) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    result = -2;
  } else if ((pIRImage != nullptr) != (nIRBytesPerLine > 0)) {
    // The infrared plane and its stride must come as a pair: a plane with stride 0 is refused, and
    // so is a stride without a plane.
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters - Bad pIRImage.\n");
    result = -2;
  } else if (nDepth != 8 || nChannelSeq < 0 || nChannelSeq > 5) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    result = -4;
  } else if (nChannels != 1 && nChannels != 3 && nChannels != 4) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
    result = -4;
  } else if (nResolutionX < 50 || nResolutionY < 50) {
    // Resolutions from 1 to 49 pass the range check in cdcEdgeClean and are turned away here, when
    // the pixels have already been copied to the destination.
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
    result = -4;
  } else {
    const int sides[4] = {1, 1, 1, 1};
    const int fill[4] = {0, 0, 0, 0};
    // Flag, pointer and stride of the infrared plane are derived from the one pointer, so the
    // three agree. A negative stride without a plane passes the check above and becomes 0 here.
    result = cdcErodeDarkBorder(nAdaptiveMode, nDoStrongDetect, sides, 0, 0, fill, pSrc, 8, dEdgeFill_Top,
                                dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom, nChannels, nChannelSeq, nWidth,
                                nHeight, nBytesPerLine, nResolutionX, nResolutionY, pIRImage ? 1 : 0, pIRImage,
                                pIRImage ? nIRBytesPerLine : 0, 0, 0, 0, 0);
  }
  CDC_LOG_AS(kUnit, 3, fn, "MSGOut: %d\n", result);
  return result;
}

// The steps run inside a do/while(false) block, so a failure sets msg and status and breaks to the
// shared release and logging at the end. The return value is msg, 0 on success, and the detail
// goes to *plStatus. Format and geometry are checked before the allocation, and the allocation
// comes before the copy.
long cdcEdgeClean(long lAdaptiveMode, long lDoStrongDetect, unsigned char* pSrc, unsigned char** pDst,
                  long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                  long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                  long lResolutionY, unsigned char* pIRImage, long lIRBytesPerLine, double dEdgeFill_Top,
                  double dEdgeFill_Bottom, double dEdgeFill_Left, double dEdgeFill_Right, long* plStatus) {
  const char* const fn = "cdcEdgeClean";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  CDC_LOG_AS(kUnit, 2, fn, "In: lAdaptiveMode=%ld, lDoStrongDetect=%ld\n", lAdaptiveMode, lDoStrongDetect);
  CDC_LOG_AS(kUnit, 2, fn, "In: pSrc=%p, pDst=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDst));
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBitsPerPixel=%ld, lSrcChannelSeq=%ld, lDstChannelSeq=%ld\n", lSrcBitsPerPixel,
             lSrcChannelSeq, lDstChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lWidth=%ld, lHeight=%ld, lSrcBytesPerLine=%ld\n", lWidth, lHeight, lSrcBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lDoSetDstBytesPerLine=%ld, lSetDstBytesPerLine=%ld\n", lDoSetDstBytesPerLine,
             lSetDstBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lResolutionX=%ld, lResolutionY=%ld\n", lResolutionX, lResolutionY);
  CDC_LOG_AS(kUnit, 2, fn, "In: pIRImage=%p, lIRBytesPerLine=%ld\n", static_cast<void*>(pIRImage), lIRBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Top=%f\n", dEdgeFill_Top);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Bottom=%f\n", dEdgeFill_Bottom);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Left=%f\n", dEdgeFill_Left);
  CDC_LOG_AS(kUnit, 2, fn, "In: dEdgeFill_Right=%f\n", dEdgeFill_Right);
  // Without plStatus there is nowhere to put the detail code, so this case returns before the
  // block that ends by writing it.
  if (!plStatus) return -4003;

  long msg = 0, status = 0;
  bool allocated = false;
  do {
    if (!pSrc || !pDst) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    if ((lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) || lSrcChannelSeq < 0 ||
        lSrcChannelSeq > 5) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1006;
      break;
    }
    // Bytes of one source row, rounded up: 100 pixels of 24 bits give (2400 + 7) / 8 = 300. The
    // product is formed in 64 bits because the widest accepted row at 32 bits per pixel exceeds a
    // 32-bit long.
    const int64_t minBpl = (static_cast<int64_t>(lSrcBitsPerPixel) * lWidth + 7) / 8;
    // The upper limits keep the later int casts in range: 0x7FFFFFF pixels of 4 bytes make
    // 536870908 bytes per line, which still fits an int.
    if (lWidth < 1 || lHeight < 1 || lSrcBytesPerLine < minBpl || lResolutionX < 1 || lResolutionY < 1 ||
        lWidth > 0x7FFFFFF || lHeight > 0x7FFFFFF || lSrcBytesPerLine > 0x7FFFFFFF || lResolutionX > 0xFFFF ||
        lResolutionY > 0xFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    if ((pIRImage != nullptr) != (lIRBytesPerLine > 0) || lIRBytesPerLine > 0x7FFFFFFF) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters - Bad pIRImage.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    // The set stride is measured against a source row first, even when the destination row is
    // shorter: 100 pixels going from 4 to 3 bytes still need a stride of 400. Going from 3 to 4
    // bytes, a stride of 300 passes here and is stopped by the dstBpp check further down.
    if (lDoSetDstBytesPerLine && (lSetDstBytesPerLine < minBpl || lSetDstBytesPerLine > 0x7FFFFFFF)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    const int dstBits = cdcDstBitsForSeq(lSrcBitsPerPixel, lDstChannelSeq);
    // Zero bits means that this source depth and destination sequence have no layout to convert
    // to.
    if (dstBits == 0) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1006;
      break;
    }
    const int srcBpp = static_cast<int>(lSrcBitsPerPixel / 8), dstBpp = dstBits / 8;
    // Without a set stride the rows are packed: 100 pixels of 24 bits take exactly 300 bytes, with
    // no padding to a multiple of 4.
    const int64_t dstStride = lDoSetDstBytesPerLine ? lSetDstBytesPerLine : static_cast<int64_t>(dstBits) * lWidth / 8;
    if (dstStride < static_cast<int64_t>(dstBpp) * lWidth) {
      /* A set stride below the destination's own pixels would write past it. */
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    const uint64_t bytes = static_cast<uint64_t>(dstStride) * static_cast<uint64_t>(lHeight);
    // A null *pDst asks for an allocation. A caller's own buffer is used as it is and must hold
    // dstStride * lHeight bytes, because its size is not known here. The limit is tested first, so
    // an oversized request is refused without calling the allocator.
    if (*pDst == nullptr) {
      if (bytes > kMaxImageBytes || !(*pDst = static_cast<unsigned char*>(AllocateMemory(nullptr, bytes, 0)))) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
        msg = -4001;
        status = -1012;
        break;
      }
      // Remembers that the buffer was made in this call; a caller's buffer must not be freed on
      // failure.
      allocated = true;
    }
    if (*pDst == pSrc && (srcBpp != dstBpp || dstStride != lSrcBytesPerLine)) {
      /* In place needs one layout on both sides. */
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    // The copy is skipped when source and destination are one buffer with one channel sequence. In
    // place with different sequences it still runs, to reorder the channels inside the pixels.
    if (!(*pDst == pSrc && lSrcChannelSeq == lDstChannelSeq)) {
      const int rc = cdcCopyLinesToLayout(CDCSrcLines{nullptr, pSrc, lSrcBytesPerLine}, srcBpp,
                                          static_cast<int>(lSrcChannelSeq), *pDst, dstStride, dstBpp,
                                          static_cast<int>(lDstChannelSeq), lWidth, lHeight);
      if (rc < 1) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
        msg = -4003;
        status = -1007;
        break;
      }
    }
    // The clean-up gets the destination with the destination's channel count, sequence and stride,
    // since the pixels have been converted by now. The infrared plane is passed on unconverted.
    const int rc = OVEdgeClean(lAdaptiveMode != 0, lDoStrongDetect != 0, *pDst, 8, dstBpp,
                               static_cast<int>(lDstChannelSeq), static_cast<int>(lWidth), static_cast<int>(lHeight),
                               dEdgeFill_Top, dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom,
                               static_cast<int>(dstStride), static_cast<int>(lResolutionX),
                               static_cast<int>(lResolutionY), pIRImage, static_cast<int>(lIRBytesPerLine));
    // Translates the engine result; if this leaves msg non-zero, the block below gives back a
    // buffer allocated above.
    cdcMapPageResult(rc, &msg, &status);
  } while (false);
  // allocated becomes true only after pDst has been dereferenced, so testing it first keeps a null
  // pDst from being read. The pointer is reset to null afterwards, so the caller is not left with
  // a freed address.
  if (msg != 0 && allocated && *pDst) {
    CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-*pDst=%p\n", static_cast<void*>(*pDst));
    FreeMemoryBlock(*pDst);
    *pDst = nullptr;
  }
  if (pDst) CDC_LOG_AS(kUnit, 2, fn, "Out: *pDst=%p\n", static_cast<void*>(*pDst));
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "Out: *plStatus=%ld\n", status);
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}

// Picks the search by lType and reports its box. Result 1 is the one outcome that can carry a
// found box; with other results, positive or negative, the caller gets not found, type 0 and the
// whole image. Since the outputs are written even after an argument error, they hold defined
// values in that case too.
int OVLaminatorFixedSize(unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                         int nBytesPerLine, int nXResolution, double dDocLong, double dDocShort,
                         double dDetectBorderL, double dDetectBorderS, int nYResolution, int nUnused,
                         int* pnDoGetDoc, int* pnDocType, int* pnX, int* pnY, int* pnSizeX, int* pnSizeY,
                         int nDoClip, int lType) {
  (void)nUnused;
  const char* const fn = "OVLaminatorFixedSize";
  CDC_LOG_AS(kUnit, 3, fn, "In\n");
  int result = 1;
  // These start values are already the answer for a failure, so the argument checks can simply
  // break out.
  int found = 0, docType = 0, x = 0, y = 0, sx = nWidth, sy = nHeight;
  do {
    if (nDepth != 8 || nChannelSeq < 0 || nChannelSeq > 5) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      result = -4;
      break;
    }
    if (nChannels != 1 && nChannels != 3 && nChannels != 4) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
      result = -4;
      break;
    }
    // pnDocType is left out of the test because it is optional; the other output pointers are
    // required.
    if (!pSrc || nWidth <= 0 || nHeight <= 0 || nBytesPerLine <= 0 || !pnDoGetDoc || !pnX || !pnY || !pnSizeX ||
        !pnSizeY) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    if (nXResolution < 50 || nYResolution < 50) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Not support.\n");
      result = -4;
      break;
    }
    if (lType < 0 || lType > 3) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      result = -2;
      break;
    }
    // The fixed-size search and type 2 have their box clamped whatever nDoClip says. For the card
    // search nDoClip decides, so without it a card box may begin at a negative position or end
    // beyond the image.
    bool clamp = true;
    if (lType == 0) {
      result = cdcBoundaryRemoveFixedSize(0, pSrc, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine,
                                          nXResolution, dDocLong, dDocShort, dDetectBorderL, dDetectBorderS,
                                          nYResolution, &found, &x, &y, &sx, &sy);
    } else if (lType == 1 || lType == 3) {
      // Types 1 and 3 share the card search and differ in the one flag passed after the
      // resolutions.
      result = cdcTaiwanIDCard(pSrc, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nXResolution,
                               nYResolution, lType == 3 ? 1 : 0, &found, &docType, &x, &y, &sx, &sy);
      clamp = nDoClip != 0;
    } else {
      result = 1; /* type 2: nothing to search */
      found = 0;
    }
    // A search that failed may have left partial values in the box, so they are replaced by the
    // whole image before leaving.
    if (result <= 0) {
      found = 0;
      docType = 0;
      x = y = 0;
      sx = nWidth;
      sy = nHeight;
      break;
    }
    // Clamps the corners rather than the size, so a box that sticks out shrinks. On a 1000 pixel
    // wide image, x -10 with sx 500 gives x0 = 0 and x1 = 489, hence x 0 and sx 490. A box wholly
    // outside collapses to a strip one pixel wide at the border.
    if (clamp) {
      const int x0 = std::clamp(x, 0, nWidth - 1), y0 = std::clamp(y, 0, nHeight - 1);
      const int x1 = std::clamp(x + sx - 1, 0, nWidth - 1), y1 = std::clamp(y + sy - 1, 0, nHeight - 1);
      x = x0;
      y = y0;
      sx = x1 - x0 + 1;
      sy = y1 - y0 + 1;
    }
    // After clamping, only an empty box can fail this test. An unclamped one also fails when it is
    // larger than the image, while one that merely sticks out passes.
    if (sx <= 0 || sy <= 0 || sx > nWidth || sy > nHeight) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!!Wrong image size, msg=%d\n", 106);
      result = 106;
    }
    // Positive results other than 1, such as 106, are returned unchanged, but their box is
    // replaced by the whole image.
    if (result != 1) {
      found = 0;
      docType = 0;
      x = y = 0;
      sx = nWidth;
      sy = nHeight;
    }
  } while (false);
  CDC_LOG_AS(kUnit, 3, fn, "Out: DoGetDoc=%d\n", found);
  if (pnDocType) CDC_LOG_AS(kUnit, 3, fn, "Out: DocType=%d\n", docType);
  CDC_LOG_AS(kUnit, 3, fn, "Out: X=%d\n", x);
  CDC_LOG_AS(kUnit, 3, fn, "Out: Y=%d\n", y);
  CDC_LOG_AS(kUnit, 3, fn, "Out: SizeX=%d\n", sx);
  CDC_LOG_AS(kUnit, 3, fn, "Out: SizeY=%d\n", sy);
  // The null checks are needed because a call refused for a missing pointer also reaches these
  // writes.
  if (pnDoGetDoc) *pnDoGetDoc = found;
  if (pnDocType) *pnDocType = docType;
  if (pnX) *pnX = x;
  if (pnY) *pnY = y;
  if (pnSizeX) *pnSizeX = sx;
  if (pnSizeY) *pnSizeY = sy;
  CDC_LOG_AS(kUnit, 3, fn, "MSGOut: %d\n", result);
  return result;
}

namespace {

/* The common checks of the two fixed-size argument layers; 0 or a Msg. */
long CheckFixedSizeArgs(const char* fn, unsigned char* pSrc, long bits, long srcSeq, long w, long h, long bpl,
                        long resX, long resY, long* status) {
  // Format errors answer -4002 with status -1006, geometry errors -4003 with -1007. *status is
  // written on failure only, so the caller's initial 0 stands after a success.
  if (bits != 8 && bits != 24 && bits != 32) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *status = -1006;
    return -4002;
  }
  if (srcSeq < 0 || srcSeq > 5) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *status = -1006;
    return -4002;
  }
  const int64_t minBpl = (static_cast<int64_t>(bits) * w + 7) / 8;
  // The stride must hold a full row, for example 400 bytes for 100 pixels of 32 bits. The upper
  // limits let both callers cast these values to int for the worker.
  if (w < 1 || h < 1 || bpl < minBpl || resX < 1 || resY < 1 || w > 0x7FFFFFF || h > 0x7FFFFFF ||
      bpl > 0x7FFFFFFF || resX > 0xFFFF || resY > 0xFFFF) {
    CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
    *status = -1007;
    return -4003;
  }
  (void)pSrc;
  return 0;
}

// Keeps the low two bits and folds 2 into 0: 0 and 2 give 0, 1 and 5 give 1, 3 and 7 give 3. The
// worker's type 2 is therefore not reached through the two argument layers.
int TypeOf(long lType) {
  const long t = lType & 3;
  return t == 1 ? 1 : t == 3 ? 3 : 0;
}

}  // namespace

// Lets the worker find the box, clips it, optionally swaps it for a set size around the same
// centre, and copies those lines into the destination layout. When nothing usable is found the
// whole page is copied, and the call still succeeds with msg 0. The size written to plDstWidth and
// plDstHeight is the one the caller needs to read the result.
long cdcLaminatorFixedSize(unsigned char* pSrc, unsigned char** pDst, long lSrcBitsPerPixel, long lSrcChannelSeq,
                           long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine, long lDstChannelSeq,
                           long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long* plDstWidth,
                           long* plDstHeight, long lResolutionX, long lResolutionY, long lType, long lDoSetSize,
                           long lSetWidth, long lSetHeight, double dDocLong, double dDocShort,
                           double dDetectBorderL, double dDetectBorderS, long* plStatus) {
  const char* const fn = "cdcLaminatorFixedSize";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  CDC_LOG_AS(kUnit, 2, fn, "In: pSrc=%p, pDst=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDst));
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcBitsPerPixel=%ld, lSrcChannelSeq=%ld, lDstChannelSeq=%ld\n", lSrcBitsPerPixel,
             lSrcChannelSeq, lDstChannelSeq);
  CDC_LOG_AS(kUnit, 2, fn, "In: lSrcWidth=%ld, lSrcHeight=%ld, lSrcBytesPerLine=%ld\n", lSrcWidth, lSrcHeight,
             lSrcBytesPerLine);
  CDC_LOG_AS(kUnit, 2, fn, "In: lType=%ld, lDoSetSize=%ld, lSetWidth=%ld, lSetHeight=%ld\n", lType, lDoSetSize,
             lSetWidth, lSetHeight);
  CDC_LOG_AS(kUnit, 2, fn, "In: dDocLong=%f, dDocShort=%f, dDetectBorderL=%f, dDetectBorderS=%f\n", dDocLong,
             dDocShort, dDetectBorderL, dDetectBorderS);
  if (!plStatus) return -4003;
  long msg = 0, status = 0;
  // The box starts as the whole image, so the branches that find nothing can leave it alone.
  long bx = 0, by = 0, bw = lSrcWidth, bh = lSrcHeight;
  bool allocated = false;
  do {
    if (!pSrc || !pDst || !plDstWidth || !plDstHeight) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    msg = CheckFixedSizeArgs(fn, pSrc, lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine,
                             lResolutionX, lResolutionY, &status);
    if (msg) break;
    const int64_t minBpl = (static_cast<int64_t>(lSrcBitsPerPixel) * lSrcWidth + 7) / 8;
    // The set stride must hold a whole source row even though the crop may be narrower: a 1000
    // pixel row of 24 bits needs 3000 bytes.
    if (lDoSetDstBytesPerLine && (lSetDstBytesPerLine < minBpl || lSetDstBytesPerLine > 0x7FFFFFFF)) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      break;
    }
    const int dstBits = cdcDstBitsForSeq(lSrcBitsPerPixel, lDstChannelSeq);
    if (dstBits == 0) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4002;
      status = -1006;
      break;
    }
    bool setSize = lDoSetSize != 0;
    // An unusable target size is no error; the found size is used instead. A target equal to the
    // source size is still accepted.
    if (setSize && (lSetWidth < 1 || lSetHeight < 1 || lSetWidth > lSrcWidth || lSetHeight > lSrcHeight)) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! Wrong size. Disable the mode to set size.\n");
      setSize = false;
    }
    const int srcBpp = static_cast<int>(lSrcBitsPerPixel / 8), dstBpp = dstBits / 8;
    int found = 0, docType = 0, x = 0, y = 0, sx = 0, sy = 0;
    // nDoClip is 0 here, so a card box may stick out of the image; it is cut to the image further
    // down.
    const int rc = OVLaminatorFixedSize(pSrc, 8, srcBpp, static_cast<int>(lSrcChannelSeq),
                                        static_cast<int>(lSrcWidth), static_cast<int>(lSrcHeight),
                                        static_cast<int>(lSrcBytesPerLine), static_cast<int>(lResolutionX), dDocLong,
                                        dDocShort, dDetectBorderL, dDetectBorderS, static_cast<int>(lResolutionY), 0,
                                        &found, &docType, &x, &y, &sx, &sy, 0, TypeOf(lType));
    if (rc == 1 && sx > 0 && sy > 0) {
      bx = std::max(x, 0);
      by = std::max(y, 0);
      bw = sx;
      bh = sy;
      status = 0;
    } else if (rc == 106) {
      // The worker met a box of impossible size: the page is copied whole and the status stays 0.
      status = 0;
    } else if (rc == 2 || rc == 102 || rc == -102 || rc == 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! Unprocessed\n");
      // These results also copy the whole page with msg 0, but the status tells the caller that no
      // crop took place.
      status = -1024;
    } else {
      cdcMapPageResult(rc, &msg, &status);
      bw = bh = 0;
      break;
    }
    /* Clip to the image. */
    const long x1 = std::min(lSrcWidth, bx + bw), y1 = std::min(lSrcHeight, by + bh);
    // x1 and y1 lie one past the last column and row. A box that starts beyond the image gets a
    // size of zero or less here and falls back to the whole page below.
    bw = x1 - bx;
    bh = y1 - by;
    if (setSize) {
      // Spreads the size difference evenly on both sides: a box at 100 of width 400 with a set
      // width of 500 starts at 100 - 50 = 50. A smaller set size moves the start inward instead,
      // and a start left of the image becomes 0.
      const long xs = std::max(bx - (lSetWidth - bw) / 2, 0L), ys = std::max(by - (lSetHeight - bh) / 2, 0L);
      // A set box that would run over the right or bottom border is not shifted back; the set size
      // is dropped on both axes and the found box stays.
      if (xs + lSetWidth > lSrcWidth || ys + lSetHeight > lSrcHeight) {
        CDC_LOG_AS(kUnit, 1, fn, "Warning!! Wrong size. Disable the mode to set size.\n");
      } else {
        bx = xs;
        by = ys;
        bw = lSetWidth;
        bh = lSetHeight;
      }
    }
    if (bw < 1 || bh < 1) {
      bx = by = 0;
      bw = lSrcWidth;
      bh = lSrcHeight;
    }
    // The packed stride follows the final box width, not the source width, so it can be computed
    // only after the size is settled.
    const int64_t dstStride = lDoSetDstBytesPerLine ? lSetDstBytesPerLine : static_cast<int64_t>(dstBits) * bw / 8;
    const uint64_t bytes = static_cast<uint64_t>(dstStride) * static_cast<uint64_t>(bh);
    if (*pDst == nullptr) {
      if (bytes > kMaxImageBytes || !(*pDst = static_cast<unsigned char*>(AllocateMemory(nullptr, bytes, 0)))) {
        CDC_LOG_AS(kUnit, 1, fn, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
        msg = -4001;
        status = -1012;
        bw = bh = 0;
        break;
      }
      allocated = true;
    }
    // Unlike cdcEdgeClean, this in-place case also refuses a change of channel sequence.
    if (*pDst == pSrc && (srcBpp != dstBpp || lSrcChannelSeq != lDstChannelSeq)) {
      /* In place only moves lines of one layout. */
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      bw = bh = 0;
      break;
    }
    /* The box's lines, from its top-left pixel on. */
    const CDCSrcLines box{nullptr, pSrc + by * lSrcBytesPerLine + bx * srcBpp, lSrcBytesPerLine};
    const int rcv = cdcCopyLinesToLayout(box, srcBpp, static_cast<int>(lSrcChannelSeq), *pDst, dstStride, dstBpp,
                                         static_cast<int>(lDstChannelSeq), bw, bh);
    // A refused copy leaves no valid image, so the size goes to zero and a buffer made in this
    // call is released below.
    if (rcv < 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1007;
      bw = bh = 0;
      break;
    }
  } while (false);
  if (msg != 0 && allocated && *pDst) {
    CDC_LOG_AS(kUnit, 9, fn, "In: Free memory-*pDst=%p\n", static_cast<void*>(*pDst));
    FreeMemoryBlock(*pDst);
    *pDst = nullptr;
  }
  // Covers the checks that broke out while the box still had the size of the source, so an error
  // does not report a size.
  if (msg != 0) bw = bh = 0;
  if (plDstWidth) *plDstWidth = bw;
  if (plDstHeight) *plDstHeight = bh;
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "Out: *plDstWidth=%ld, *plDstHeight=%ld, *plStatus=%ld\n", bw, bh, status);
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}

// Reports the box of the same search without copying pixels, so it takes no destination and no
// target size. Unless lDoClip is set, the card box comes back as found and may reach outside the
// image; a caller that reads pixels with it must clip it first.
long cdcGetLaminatorFixedSize(unsigned char* pSrc, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                              long lSrcHeight, long lSrcBytesPerLine, long* plDoGetDoc, long* plDstX, long* plDstY,
                              long* plDstSizeX, long* plDstSizeY, long lResolutionX, long lResolutionY,
                              long lDoClip, long lType, double dDocLong, double dDocShort, double dDetectBorderL,
                              double dDetectBorderS, long* plStatus) {
  const char* const fn = "cdcGetLaminatorFixedSize";
  CDC_LOG_AS(kUnit, 2, fn, "In\n");
  if (!plStatus) return -4003;
  long msg = 0, status = 0;
  long found = 0, bx = 0, by = 0, bw = lSrcWidth, bh = lSrcHeight;
  do {
    if (!pSrc || !plDoGetDoc || !plDstX || !plDstY || !plDstSizeX || !plDstSizeY) {
      CDC_LOG_AS(kUnit, 1, fn, "Error!! Wrong parameters.\n");
      msg = -4003;
      status = -1013;
      break;
    }
    msg = CheckFixedSizeArgs(fn, pSrc, lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine,
                             lResolutionX, lResolutionY, &status);
    if (msg) break;
    int f = 0, t = 0, x = 0, y = 0, sx = 0, sy = 0;
    const int rc = OVLaminatorFixedSize(pSrc, 8, static_cast<int>(lSrcBitsPerPixel / 8),
                                        static_cast<int>(lSrcChannelSeq), static_cast<int>(lSrcWidth),
                                        static_cast<int>(lSrcHeight), static_cast<int>(lSrcBytesPerLine),
                                        static_cast<int>(lResolutionX), dDocLong, dDocShort, dDetectBorderL,
                                        dDetectBorderS, static_cast<int>(lResolutionY), 0, &f, &t, &x, &y, &sx, &sy,
                                        lDoClip != 0, TypeOf(lType));
    if (rc == 1 && sx > 0 && sy > 0) {
      // Type 0 and card searches can succeed without a document, so the flag is taken from the
      // worker and not inferred from rc.
      found = f;
      bx = x;
      by = y;
      bw = sx;
      bh = sy;
    } else if (rc == 106) {
      status = 0;
    } else if (rc == 2 || rc == 102 || rc == -102 || rc == 1) {
      CDC_LOG_AS(kUnit, 1, fn, "Warning!! Unprocessed\n");
      // As in cdcLaminatorFixedSize, the whole image is reported with msg 0, found stays 0 and the
      // status marks the page as unprocessed.
      status = -1024;
    } else {
      cdcMapPageResult(rc, &msg, &status);
      bw = bh = 0;
      break;
    }
    // The worker has already clamped its box when lDoClip is set; this repeats the limit on the
    // long values that are returned.
    if (lDoClip) {
      bx = std::max(bx, 0L);
      by = std::max(by, 0L);
      bw = std::min(lSrcWidth, bx + bw) - bx;
      bh = std::min(lSrcHeight, by + bh) - by;
    }
  } while (false);
  // After a refused argument the outputs hold not found and the size as passed in; after a failed
  // search the size is 0. The pointers are tested because a missing one also leads here.
  if (plDoGetDoc) *plDoGetDoc = found;
  if (plDstX) *plDstX = bx;
  if (plDstY) *plDstY = by;
  if (plDstSizeX) *plDstSizeX = bw;
  if (plDstSizeY) *plDstSizeY = bh;
  *plStatus = status;
  CDC_LOG_AS(kUnit, 2, fn, "MSGOut: %ld\n", msg);
  return msg;
}
