/*
 * cfp.cpp - continuous form paper: side state and call protocol
 *
 *   Entry   cfpContFormPaper, cfpReset, cfpCheckImage, cfpTranslate
 *   Core    OVCFPContFormPaper, OVCFPReset, OVCFPCheckImage, cfpImageShift
 *   State   cfpSideState
 *
 * Each side keeps the rows that have arrived and not yet been cut off. Once
 * the beginning of the paper is found, and the paper length plus three
 * inches is stored (or the caller says the job is finished), the page
 * search gives a cut row, the page is copied out with its overlaps, crop
 * and colour order, and the emitted rows are dropped (a top overlap's worth
 * stays above row 0 for the next page).
 *
 * The page buffer has a known capacity in rows and no page is ever taller:
 * a cut beyond it moves up, and the rest of the sheet starts the next page.
 */
#include <cmath>
#include <cstring>

#include "features/cfp.h"
#include "features/cfplog.h"
#include "frame/memory.h"
#include "toolkit/com.h"

namespace {

// Both records start zeroed as static storage, so nImageStatus 0 means a side without a buffer. A
// nonzero status goes with an owned pBuffer of nBufferRows rows and a pOrigin lying nHeadRows rows
// inside it. Page rows are indexed from pOrigin; the nTopLines rows kept for a top overlap sit at
// negative indexes just above it.
CFPSideState g_sides[2];

// Bytes per pixel of a colour order: 0 gives 1, 1 and 3 give 3, and the rest give 4. CoreSteps
// checks that the order lies in 0..5 before asking.
int BytesOfOrder(int seq) {
  if (seq == 0) return 1;
  if (seq == 1 || seq == 3) return 3;
  return 4;
}

// The result has no meaning of its own; returning a value lets the call stand left of a comma in a
// return statement, which then yields the error code on the right.
bool Wrong() {
  CFP_LOG(1, "Error!! Wrong parameters.\n");
  return true;
}

}  // namespace

// Hands out the live record, not a copy, so the pointer sees later calls change or clear it. Any
// index but 0 or 1 gives null.
CFPSideState* cfpSideState(int nSide) { return nSide == 0 || nSide == 1 ? &g_sides[nSide] : nullptr; }

int OVCFPReset(int nSide) {
  CFP_LOG(3, "In\n");
  if (nSide < 0 || nSide > 1) {
    Wrong();
    return -2;
  }
  CFPSideState* st = &g_sides[nSide];
  // pOrigin points into the same block, so pBuffer alone is freed. The memset that follows clears
  // both pointers, which keeps a second reset from freeing the block again.
  if (st->pBuffer) FreeMemoryInternal(st->pBuffer);
  memset(st, 0, sizeof(*st));
  CFP_LOG(3, "MSGOut: %d\n", 1);
  return 1;
}

int OVCFPCheckImage(int nSide) {
  if (nSide < 0 || nSide > 1) {
    Wrong();
    return 0;
  }
  CFP_LOG(3, "OVCFPCheckImage - Side=%d, ImageStatus=%d\n", nSide, g_sides[nSide].nImageStatus);
  return g_sides[nSide].nImageStatus ? 1 : 0;
}

// Moves the stored rows against pOrigin. A positive shift drops that many rows from the page area
// but keeps up to nOverlappedT of them above row 0; a negative one brings rows back down. With
// 1000 rows, no top rows, an overlap of 50 and a shift of 300, rows 250..299 land at -50..-1 and
// 300..999 at 0..699, leaving nTopLines 50 and nLines 700.
int cfpImageShift(CFPSideState* st, CFPInfo* pInfo, int nShift) {
  if (nShift == 0) return 1;
  if (!st || !pInfo || !st->pOrigin || st->nWidth <= 0 || st->nTopLines + st->nLines <= 0 || st->nWidthStep <= 0) {
    Wrong();
    return -2;
  }
  const int64_t ws = st->nWidthStep;
  const int oT = pInfo->nOverlappedT;
  auto row = [&](int64_t i) { return st->pOrigin + i * ws; };
  // Moving up walks the rows in ascending order and moving down in descending order, so that each
  // row is read before another one is written over it.
  if (nShift > 0) {
    const int s = nShift < st->nLines ? nShift : st->nLines;
    if (s > 0)
      for (int i = -st->nTopLines; i < st->nLines; ++i)
        if (i - s >= -oT) memmove(row(i - s), row(i), static_cast<size_t>(ws));
    st->nTopLines = st->nTopLines + s < oT ? st->nTopLines + s : oT;
    st->nLines -= s;
  } else {
    const int s = nShift > -oT ? nShift : -oT;
    if (s < 0)
      for (int i = st->nLines - 1; i >= -st->nTopLines; --i)
        if (i - s < st->nMaxLines) memmove(row(i - s), row(i), static_cast<size_t>(ws));
    st->nTopLines = st->nTopLines + s > 0 ? st->nTopLines + s : 0;
    st->nLines = st->nLines - s < st->nMaxLines ? st->nLines - s : st->nMaxLines;
  }
  return 1;
}

namespace {

/* Row buffer of head + rows rows, zeroed; null when it cannot be had. */
uint8_t* RowBuffer(int64_t ws, int64_t rows) {
  // Both callers keep the row count within INT32_MAX and the step is an int, so this product
  // cannot overflow 64 bits. The limit tested next exists because the allocator takes its size as
  // an int.
  const int64_t bytes = ws * rows;
  if (ws <= 0 || rows <= 0 || bytes > INT32_MAX) {
    CFP_LOG(1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    return nullptr;
  }
  uint8_t* p = static_cast<uint8_t*>(comAllocInternal(nullptr, static_cast<int>(bytes)));
  if (!p) {
    CFP_LOG(1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    return nullptr;
  }
  memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

/* The core's steps after the pInfo check; the caller resets the side on a
 * failure and when a finished call without rows gives no page. */
int CoreSteps(CFPInfo* pInfo, const uint8_t* pSrc, int nDepth, int nChannels, int nColorSeq, int nWidth, int nHeight,
              int nWidthStep, int rx, int ry, int nColorSeqDes, int* pnDoGet, char** pDes, int* pnW, int* pnH,
              int* pnWS, int nDesMaxRows) {
  // A height of 0 is accepted, since the closing calls of a job bring no rows. The output pointers
  // are required here because they are written without further tests once a page is ready.
  if (!pDes || nHeight < 0 || !pnDoGet || !pnW || !pnH || !pnWS) return Wrong(), -2;
  if (pInfo->nSide < 0 || pInfo->nSide > 1) return Wrong(), -2;
  // Order 0 goes with one channel on both the source and the destination side, so grey is not
  // turned into colour or the reverse. For colour, the channel count must equal the bytes of the
  // source order.
  if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nColorSeq < 0 || nColorSeq > 5 ||
      nColorSeqDes < 0 || nColorSeqDes > 5 || ((nColorSeq == 0) != (nColorSeqDes == 0)) || nWidth <= 0 ||
      static_cast<int64_t>(nWidthStep) < static_cast<int64_t>(nChannels) * nWidth || rx < 50 || ry < 50 ||
      (nChannels == 1) != (nColorSeq == 0) || (nChannels != 1 && BytesOfOrder(nColorSeq) != nChannels)) {
    CFP_LOG(1, "Error!! Not support mode.\n");
    return -4;
  }
  const int y1 = cfpLen(100, ry);
  // The limits are written back into pInfo, so cfpImageShift later works with the same overlaps as
  // the steps here. An overlap is held to one inch of rows, which the buffer's two-inch head can
  // take.
  for (int32_t* ov : {&pInfo->nOverlappedT, &pInfo->nOverlappedB}) {
    if (*ov < 0) {
      *ov = 0;
    } else if (*ov >= y1) {
      *ov = y1;
      CFP_LOG(1, "Warning!! Reset the parameter.\n");
    }
  }
  const int64_t L = pInfo->nPaperLength;
  const int oT = pInfo->nOverlappedT;
  const int oB = pInfo->nOverlappedB;
  if (L > cfpLen(1400, ry) || L < y1 || L + oT + oB > cfpLen(1400, ry) + 2 * static_cast<int64_t>(y1)) {
    Wrong();
    return -2;
  }
  int holes = 1;
  // Hole detection needs at least 2.5 inches of paper and 5 to 50 holes. Outside that range the
  // job goes on, with the cut placed by paper length and paper end instead.
  if (L < cfpLen(250, ry) || pInfo->nHolesNum < 5 || pInfo->nHolesNum > 50) {
    CFP_LOG(1, "Disable hole detection, pInfo->nHolesNum=%d\n", pInfo->nHolesNum);
    holes = 0;
  }

  CFPSideState* st = &g_sides[pInfo->nSide];
  const int y2 = cfpLen(200, ry);
  const int y3 = cfpLen(300, ry);
  // The first strip fixes the side's format and sizes its buffer. At 200 dpi with 2200 rows of
  // paper and no overlaps, there is room for 600 + 2200 + 400 = 3200 rows below a head of 400,
  // unless the strip itself is taller.
  if (!st->nImageStatus) {
    OVCFPReset(pInfo->nSide);
    if (nWidth < cfpLen(100, rx)) return Wrong(), -2;
    const int64_t maxLines = nHeight > y3 + L + oT + oB + y2 ? nHeight : y3 + L + oT + oB + y2;
    const int64_t head = y2 + static_cast<int64_t>(oT);
    if (maxLines + head > INT32_MAX) return Wrong(), -2;
    st->nWidth = nWidth;
    st->nWidthStep = nWidthStep;
    st->nChannels = nChannels;
    st->nColorSeq = nColorSeq;
    st->nTopFound = 0;
    st->nTopLines = 0;
    st->nLines = 0;
    st->nMaxLines = static_cast<int>(maxLines);
    st->nHeadRows = static_cast<int>(head);
    st->pBuffer = RowBuffer(nWidthStep, head + maxLines);
    if (!st->pBuffer) return -9;
    st->nBufferRows = static_cast<int>(head + maxLines);
    st->pOrigin = st->pBuffer + head * nWidthStep;
    // Set last, so a side counts as started only when its buffer exists. The failures above leave
    // a half-filled record, which OVCFPContFormPaper clears.
    st->nImageStatus = 1;
  } else {
    // Stored rows are addressed with one step and one channel layout, so a later strip must match
    // the first. A mismatch returns -2, and the caller of this function then drops the rows
    // already kept.
    if (nWidth != st->nWidth || nWidthStep != st->nWidthStep || nChannels != st->nChannels ||
        nColorSeq != st->nColorSeq)
      return Wrong(), -2;
    /* The head must hold every top overlap: Y(2) always does (overlaps are at most Y(1)). */
    if (static_cast<int64_t>(nHeight) + st->nLines > static_cast<int64_t>(st->nMaxLines) - oT) {
      // The test above makes the new room larger than the old, so the whole old buffer fits. In
      // the 200 dpi case, 1500 stored rows plus a strip of 2000 exceed 3200, and the room becomes
      // 600 + 2000 + 1500 + 400 = 4500.
      const int64_t maxLines = static_cast<int64_t>(y3) + nHeight + st->nLines + oT + oB + y2;
      if (maxLines + st->nHeadRows > INT32_MAX) return Wrong(), -2;
      uint8_t* nb = RowBuffer(st->nWidthStep, st->nHeadRows + maxLines);
      // The old buffer still belongs to the record at this point, so the reset that follows a
      // failure can free it.
      if (!nb) return -9;
      // Copies the head as well. Since nHeadRows stays the same, every row keeps its index
      // relative to the new pOrigin.
      memcpy(nb, st->pBuffer, static_cast<size_t>(st->nBufferRows) * st->nWidthStep);
      FreeMemoryInternal(st->pBuffer);
      st->pBuffer = nb;
      st->nMaxLines = static_cast<int>(maxLines);
      st->nBufferRows = static_cast<int>(st->nHeadRows + maxLines);
      st->pOrigin = nb + static_cast<int64_t>(st->nHeadRows) * st->nWidthStep;
    }
  }
  if (st->nWidth < cfpLen(160, rx)) CFP_LOG(1, "Warning!!Too small document. Disable cropping left/right sides.\n");

  const int64_t ws = st->nWidthStep;
  // A null source or zero height adds nothing but still runs the searches below, which lets
  // finished calls fetch pages from rows already stored.
  if (pSrc && nHeight > 0) {
    for (int y = 0; y < nHeight; ++y)
      memcpy(st->pOrigin + (static_cast<int64_t>(st->nLines) + y) * ws, pSrc + static_cast<int64_t>(y) * nWidthStep,
             static_cast<size_t>(ws));
    st->nLines += nHeight;
  }
  // Less than one inch of rows is a success without a page, even for a finished job.
  if (st->nLines < y1) return 1;

  int lowerEnd = st->nLines;
  int lowerFound = 0;
  if (!st->nTopFound) {
    int found = 0, first = 0, lower = 0;
    const int rc = cfpTopSearch(st, pInfo, rx, ry, &found, &first, &lower);
    // Running out of memory in the top search ends the call only while more strips may come. On a
    // finished job the stored rows are paged from row 0 as they stand, as also happens when no top
    // is found.
    if (rc == -9) {
      if (!pInfo->nIsFinished) return -9;
    } else if (rc != 1) {
      return rc;
    } else if (found) {
      st->nTopFound = 1;
      // The shift may be clamped, so the lower end is corrected by the rows really removed. With
      // 3000 rows, a first row of 120 and a lower end of 2900, 2880 rows remain and the lower end
      // becomes 2780.
      const int before = st->nLines;
      const int src = cfpImageShift(st, pInfo, first);
      if (src != 1) return src;
      /* the lower end counted from the new first row */
      lowerEnd = lower - (before - st->nLines);
      lowerFound = 1;
    } else if (!pInfo->nIsFinished) {
      return 1;
    }
  }
  // Until the job is finished, a page waits for three inches beyond its length, so the search sees
  // what follows the cut. At 200 dpi and 2200 rows of paper that is 2800 rows.
  if (!pInfo->nIsFinished && st->nLines < y3 + L) return 1;

  int left = 0, width = 0, cut = 0;
  const int prc = cfpPageSearch(st, pInfo, rx, ry, holes, &left, &width, &cut, &lowerEnd, &lowerFound);
  if (prc != 1) return prc;
  // No usable cut or crop is a success without a page; the rows stay stored for the next call.
  if (cut <= 0 || (pInfo->nDoCrop && width <= 0)) return 1;

  /* emission */
  int cutLine = cut < st->nLines ? cut : st->nLines;
  // Fewer rows than the overlap may exist above row 0, for instance on a first page whose paper
  // began at the first stored row.
  const int t = oT < st->nTopLines ? oT : st->nTopLines;
  // Both overlaps count against the buffer, so the cut gives way. With 2400 rows of room, overlaps
  // of 20 and 20 and a cut at 2500, the cut moves to 2360 and the other 140 rows open the next
  // page.
  if (nDesMaxRows > 0 && static_cast<int64_t>(t) + cutLine + oB > nDesMaxRows) {
    const int64_t room = static_cast<int64_t>(nDesMaxRows) - t - oB;
    if (room < cutLine) cutLine = static_cast<int>(room);
    if (cutLine <= 0) return Wrong(), -2;
  }
  const int u = oB < st->nLines - cutLine ? oB : st->nLines - cutLine;
  const int pageRows = t + cutLine + u;
  const int x0 = pInfo->nDoCrop ? left : 0;
  const int pageWidth = pInfo->nDoCrop ? width : st->nWidth;
  const int bpp = BytesOfOrder(nColorSeqDes);
  const int64_t rowSize = static_cast<int64_t>(bpp) * pageWidth;
  const int64_t bytes = rowSize * pageRows;
  if (rowSize > INT32_MAX) return Wrong(), -2;
  // Remembers whether the page buffer was obtained here, so that a failure below frees that one
  // and leaves a buffer passed in by the caller alone.
  bool obtained = false;
  if (!*pDes) {
    *pDes = static_cast<char*>(comAlloc(nullptr, static_cast<uint64_t>(bytes)));
    if (!*pDes) {
      CFP_LOG(1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
      return -9;
    }
    obtained = true;
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(*pDes);
  const int ch = st->nChannels;
  if (nColorSeqDes == st->nColorSeq) {
    // Limits the copy to what the stored row holds from column x0 on; any remainder of the page
    // row is zeroed.
    const int64_t n = rowSize < static_cast<int64_t>(ch) * (st->nWidth - x0) ? rowSize
                                                                              : static_cast<int64_t>(ch) * (st->nWidth - x0);
    for (int r = 0; r < pageRows; ++r) {
      uint8_t* d = out + r * rowSize;
      memcpy(d, st->pOrigin + (static_cast<int64_t>(r) - t) * ws + static_cast<int64_t>(x0) * ch,
             static_cast<size_t>(n));
      if (n < rowSize) memset(d + n, 0, static_cast<size_t>(rowSize - n));
    }
  } else {
    int ps[4], pd[4];
    if (comGetRGBChannelSequence(ch, static_cast<unsigned>(st->nColorSeq), ps) != 1 ||
        comGetRGBChannelSequence(bpp, static_cast<unsigned>(nColorSeqDes), pd) != 1) {
      if (obtained) {
        OVCOMFreeMemory(*pDes);
        *pDes = nullptr;
      }
      return -2;
    }
    for (int r = 0; r < pageRows; ++r) {
      const uint8_t* s = st->pOrigin + (static_cast<int64_t>(r) - t) * ws + static_cast<int64_t>(x0) * ch;
      uint8_t* d = out + r * rowSize;
      for (int x = 0; x < pageWidth; ++x, s += ch, d += bpp) {
        // The fourth position is copied before the colours, so if a table gives it the same place
        // as a colour, the colour value written afterwards stands.
        d[pd[3]] = s[ps[3]];
        d[pd[0]] = s[ps[0]];
        d[pd[1]] = s[ps[1]];
        d[pd[2]] = s[ps[2]];
      }
    }
  }
  *pnDoGet = 1;
  *pnW = pageWidth;
  *pnH = pageRows;
  *pnWS = static_cast<int>(rowSize);
  ++st->nPageCount;
  // Must follow the copy, because it overwrites the emitted rows. Only cutLine rows are dropped:
  // the bottom overlap stays stored and appears again at the start of the next page. One call
  // emits at most one page, so further pages need further calls.
  const int src = cfpImageShift(st, pInfo, cutLine);
  if (src != 1) return src;
  return 1;
}

}  // namespace

// Wraps CoreSteps with the clearing of outputs and the life of the side. Any negative result
// resets a valid side, so its rows are lost and the next strip starts afresh. A finished call that
// brings no rows resets the side once it yields no page, so a caller can repeat such calls until
// the page flag stays 0.
int OVCFPContFormPaper(CFPInfo* pInfo, const uint8_t* pSrc, int nDepth, int nChannels, int nColorSeq, int nWidth,
                       int nHeight, int nWidthStep, int nResolutionX, int nResolutionY, int nColorSeqDes,
                       int* pnDoGetDesImage, char** pDes, int* pnDesWidth, int* pnDesHeight, int* pnDesWidthStep,
                       int nDesMaxRows) {
  CFP_LOG(3, "In\n");
  if (pnDoGetDesImage) *pnDoGetDesImage = 0;
  if (pnDesWidth) *pnDesWidth = 0;
  if (pnDesHeight) *pnDesHeight = 0;
  if (pnDesWidthStep) *pnDesWidthStep = 0;
  if (!pInfo) {
    Wrong();
    return -2;
  }
  const int rc = CoreSteps(pInfo, pSrc, nDepth, nChannels, nColorSeq, nWidth, nHeight, nWidthStep, nResolutionX,
                           nResolutionY, nColorSeqDes, pnDoGetDesImage, pDes, pnDesWidth, pnDesHeight,
                           pnDesWidthStep, nDesMaxRows);
  const int side = pInfo->nSide;
  // CoreSteps also returns -2 for a side outside 0..1; such a number must not reach the reset or
  // the records.
  if (side == 0 || side == 1) {
    if (rc < 0) {
      if (pnDoGetDesImage) *pnDoGetDesImage = 0;
      if (pnDesWidth) *pnDesWidth = 0;
      if (pnDesHeight) *pnDesHeight = 0;
      if (pnDesWidthStep) *pnDesWidthStep = 0;
      OVCFPReset(side);
      CFP_LOG(3, "Error!! Reset the %d side.\n", side);
    } else if (pInfo->nIsFinished && (!pSrc || nHeight <= 0) && !(pnDoGetDesImage && *pnDoGetDesImage)) {
      OVCFPReset(side);
      CFP_LOG(3, "Finished!! Reset the %d side.\n", side);
    }
  }
  CFP_LOG(3, "MSGOut: %d\n", rc);
  return rc;
}

// Splits a core result into a status, stored through pStatus when that is given, and a returned
// message code. Success gives 0 for both; -9, for example, gives status -1012 and message -4001.
// Values without a branch, 0 among them, are logged as unknown.
long cfpTranslate(int result, long* pStatus) {
  long status, msg;
  if (result == 2) {
    status = -1024;
    msg = 0;
  } else if (result > 0) {
    status = 0;
    msg = 0;
  } else if (result == -2) {
    status = -1007;
    msg = -4003;
  } else if (result == -3) {
    status = -1015;
    msg = -4004;
  } else if (result == -4) {
    status = -1014;
    msg = -4002;
  } else if (result == -9) {
    status = -1012;
    msg = -4001;
  } else if (result == -10) {
    status = -1013;
    msg = -4003;
  } else {
    CFP_LOG(1, "Error!! Unknown.\n");
    status = -1007;
    msg = -4000;
  }
  if (pStatus) *pStatus = status;
  return msg;
}

long cfpReset(long lSide, long* pStatus) {
  CFP_LOG(6, "In\n");
  // Tested before narrowing to int: where long has 64 bits, 4294967296 would otherwise turn into
  // side 0.
  if (lSide < 0 || lSide > 1) {
    Wrong();
    if (pStatus) *pStatus = -1013;
    return -4003;
  }
  return cfpTranslate(OVCFPReset(static_cast<int>(lSide)), pStatus);
}

long cfpCheckImage(long lSide) {
  // Side 2 stands in for any bad number, so the core logs the error and answers 0 without a
  // narrowed value passing as a real side.
  const int out = lSide < 0 || lSide > 1 ? OVCFPCheckImage(2) : OVCFPCheckImage(static_cast<int>(lSide));
  CFP_LOG(2, "CFPCheckImage: Side=%d, Out=%d\n", static_cast<int>(lSide), out);
  return out;
}

long cfpContFormPaper(long lSide, long lDoFinished, long lDoCrop, long lDisableCutting, const char* pSrc, char** pDst,
                      long lBitsPerPixel, long lChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                      long lBytesPerLine, long lXResolution, long lYResolution, long* plDoGetDstImage,
                      long* plDstWidth, long* plDstHeight, long* plDstBytesPerLine, float fPaperLength, long lHolesNum,
                      float fOverlappedT, float fOverlappedB, long* pStatus) {
  CFP_LOG(2, "In\n");
  if (plDoGetDstImage) *plDoGetDstImage = 0;
  if (!pStatus) return -4003;
  auto fail = [&](long status, long msg) {
    *pStatus = status;
    return msg;
  };
  // Refusals from here down to the core call return without touching the side, so rows already
  // stored survive them, unlike failures inside the core.
  if (lSide < 0 || lSide > 1 || !pDst) return Wrong(), fail(-1013, -4003);
  if ((lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) || lChannelSeq < 0 || lChannelSeq > 5 ||
      lDstChannelSeq < 0 || lDstChannelSeq > 5 || ((lChannelSeq == 0) != (lDstChannelSeq == 0)))
    return Wrong(), fail(-1014, -4002);
  if (lWidth <= 0 || lHeight < 0 || lBytesPerLine < (lBitsPerPixel * lWidth + 7) / 8 || lWidth > INT32_MAX ||
      lHeight > INT32_MAX || lBytesPerLine > INT32_MAX || lXResolution <= 0 || lXResolution > 65535 ||
      lYResolution <= 0 || lYResolution > 65535)
    return Wrong(), fail(-1007, -4003);
  // NaN makes the range comparisons below false and would slip through them to the integer
  // conversions.
  if (!std::isfinite(fOverlappedT) || !std::isfinite(fOverlappedB) || !std::isfinite(fPaperLength))
    return Wrong(), fail(-1007, -4003);
  if (fOverlappedT < 0) fOverlappedT = 0;
  if (fOverlappedT >= 1) fOverlappedT = 1;
  if (fOverlappedB < 0) fOverlappedB = 0;
  if (fOverlappedB >= 1) fOverlappedB = 1;
  if (fPaperLength <= 0 || fOverlappedT + fPaperLength + fOverlappedB > 16 || lHolesNum < 5 || lHolesNum > 49)
    return Wrong(), fail(-1007, -4003);
  /* rows x row size in 64 bits: a strip the 64-bit product cannot hold is refused */
  if (static_cast<unsigned long long>(lHeight) > UINT64_MAX / static_cast<unsigned long long>(lBytesPerLine))
    return Wrong(), fail(-1007, -4003);

  CFPInfo info{};
  info.nSide = static_cast<int32_t>(lSide);
  info.nIsFinished = lDoFinished != 0;
  info.nDoCrop = lDoCrop != 0;
  info.nDisableCutting = lDisableCutting != 0;
  info.nHolesNum = static_cast<int32_t>(lHolesNum);
  const float ry = static_cast<float>(lYResolution);
  // Inches become rows, rounded to the nearest: 11 inches at 200 dpi give 2200.
  info.nPaperLength = static_cast<int32_t>(fPaperLength * ry + 0.5f);
  info.nOverlappedT = static_cast<int32_t>(fOverlappedT * ry + 0.5f);
  info.nOverlappedB = static_cast<int32_t>(fOverlappedB * ry + 0.5f);

  // The size follows the destination order and the full source width, because the cropped width is
  // not known until the page search has run.
  const int b = lDstChannelSeq == 0 ? 8 : (lDstChannelSeq == 1 || lDstChannelSeq == 3 ? 24 : 32);
  const int64_t fullRow = (static_cast<int64_t>(b) * lWidth) >> 3;
  bool obtained = false;
  int64_t capRows;
  if (!*pDst) {
    /* the tallest page the searches can give: a hole position up to 1.2
     * paper lengths, a window of one pitch, the finished extension and
     * both overlaps */
    const int64_t L = info.nPaperLength;
    const int64_t pitch = (2 * L + lHolesNum) / (2 * lHolesNum);
    const int64_t y02 = cfpLen(20, static_cast<int>(lYResolution));
    const int64_t y1 = cfpLen(100, static_cast<int>(lYResolution));
    const int64_t oT = info.nOverlappedT < y1 ? info.nOverlappedT : y1;
    const int64_t oB = info.nOverlappedB < y1 ? info.nOverlappedB : y1;
    // For 2200 rows of paper at 200 dpi, 22 holes and no overlaps this is 2640 + 100 + 40 + 32 =
    // 2812 rows. The overlaps are limited to one inch first, just as the core will do.
    capRows = (L * 12 + 5) / 10 + pitch + y02 + oT + oB + 32;
    const int64_t bytes = fullRow * capRows;
    if (capRows > INT32_MAX || bytes > static_cast<int64_t>(UINT32_MAX)) return Wrong(), fail(-1007, -4003);
    *pDst = static_cast<char*>(comAlloc(nullptr, static_cast<uint64_t>(bytes)));
    if (!*pDst) {
      CFP_LOG(1, "Error!! - Memory retry allocated. AllocatedSize=%d\n", static_cast<int>(bytes));
      return fail(-1012, -4001);
    }
    obtained = true;
  } else {
    // Nothing passed in tells the size of a caller's buffer, so it must hold 16 inches of
    // full-width destination rows plus 32: 3232 rows at 200 dpi.
    capRows = static_cast<int64_t>(lYResolution * 16.0 + 0.5) + 32;
  }

  int doGet = 0, w = 0, h = 0, ws = 0;
  const int rc = OVCFPContFormPaper(
      &info, reinterpret_cast<const uint8_t*>(pSrc), 8, static_cast<int>(lBitsPerPixel / 8),
      static_cast<int>(lChannelSeq), static_cast<int>(lWidth), static_cast<int>(lHeight),
      static_cast<int>(lBytesPerLine), static_cast<int>(lXResolution), static_cast<int>(lYResolution),
      static_cast<int>(lDstChannelSeq), &doGet, pDst, &w, &h, &ws, static_cast<int>(capRows));
  const long msg = cfpTranslate(rc, pStatus);
  // A delivered page leaves its buffer with the caller. Otherwise a buffer obtained above is freed
  // and the pointer returns to null, while a buffer the caller brought is left in place.
  if (doGet && *pDst && w > 0 && h > 0 && ws > 0) {
    if (plDoGetDstImage) *plDoGetDstImage = 1;
    if (plDstWidth) *plDstWidth = w;
    if (plDstHeight) *plDstHeight = h;
    if (plDstBytesPerLine) *plDstBytesPerLine = ws;
  } else if (obtained) {
    OVCOMFreeMemory(*pDst);
    *pDst = nullptr;
  }
  CFP_LOG(2, "MSGOut: %ld\n", msg);
  return msg;
}
