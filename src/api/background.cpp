/*
 * background.cpp - exported background processing
 *
 *   Export          BackgroundProcess
 *   Orchestration   INT_BackgroundProcess
 *
 * The record's background option byte and level choose the module's
 * arguments (bgpOptionsFromRecord); the fill colour is the gray background
 * value for 8-bit pages and the colour one otherwise. The page may sit
 * inside a larger buffer at (x, y). The output is the caller's buffer, or
 * allocated by the module when *pDes is null.
 *
 * Background and colour calls serialise where they run the dynamic
 * threshold, whose state is process-wide.
 */
#include <algorithm>
#include <climits>
#include <cstdio>

#include "api/exportguard.h"
#include "api/clamp.h"
#include "api/sourceread.h"
#include "background/bgpentry.h"
#include "background/bgpoptions.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLog = 0x80000001u;
constexpr uint32_t kDocTypeLog = 0x80000003u;


// Taking the page modulo 10000 keeps the number to four digits, so both patterns used here fit the
// callers' 32-byte buffers; page 12345 gives OVBGP_2345_pSrc.tif. Dumps of pages 10000 apart
// therefore share a name.
void PageDumpName(char* name, size_t size, const char* pattern, unsigned page) {
  snprintf(name, size, pattern, page % 10000);
}

// Checks the record, the source and the scan mode in turn, then turns the record into arguments
// for bgpBackgroundProcess. The order matters: pNi must be known non-null before its fields are
// read, and the pointer check must precede the unconditional uses of *pDes further down.
long INT_BackgroundProcess(const char* pSrc, char** pDes, NIDATA* pNi, long lReserved, long* pStatus) {
  (void)lReserved;
  OV_LOG(kLog, "In\n");
  long status = 0;
  long msg = ERR_SUCCESS;
  bgpBeginBGP();
  // A single-pass loop, so that a break from any check still reaches the shared tail that stores
  // the status and calls bgpResetBGP.
  do {
    if (pNi == nullptr) {
      OV_LOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<const void*>(pSrc), static_cast<void*>(pDes),
             static_cast<void*>(pNi));
      OV_LOG(kLog, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
      status = SS_NORECORD;
      msg = ERR_BADVALUE;
      break;
    }
    const NIINIMAGE& in = pNi->InImage;
    const int64_t rowFloor = (int64_t(in.x) + in.Pixel) * in.BitsPerPixel;
    // Bytes from the start of the buffer to the last pixel of the last row, not to the end of that
    // row's stride. With x=10, y=5, 100 by 50 pixels at 24 bits and 400 bytes per line, this is 54
    // * 400 + 330 = 21930. The 64-bit casts keep the products from wrapping at 32 bits.
    const int64_t extent = (int64_t(in.y) + in.Line - 1) * in.BytesPerLine + (rowFloor + 7) / 8;
    if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
    msg = MemoryAllocationTest(pSrc, 1, ClampInt(extent), &status);
    if (msg < 0) break;
    OV_LOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<const void*>(pSrc), static_cast<void*>(pDes),
           static_cast<void*>(pNi));
    // The null check on pSrc comes later, so the dump needs its own. It covers the buffer from its
    // origin, including the margins left of and above the page.
    if (pSrc) {
      char name[32];
      PageDumpName(name, sizeof name, "OVBGP_%04u_pSrc.tif", in.CurPages);
      const int mode = in.BitsPerPixel == 8 ? 2 : (in.BitsPerPixel == 24 ? 4 : 0);
      DebugSaveImage(1, pSrc, ClampInt(int64_t(in.x) + in.Pixel), ClampInt(int64_t(in.y) + in.Line),
                     ClampInt(in.BytesPerLine), mode, in.XRes, in.YRes, name);
    }
    OV_LOG(kLog, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    OV_LOG(kLog, "In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d\n", in.CurPages,
           in.BackgroundColor);
    OV_LOG(kLog, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", in.x,
           in.y, int(in.Pixel), int(in.Line));
    OV_LOG(kLog,
           "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, "
           "pNi->InImage.YRes=%d\n",
           in.BitsPerPixel, int(in.BytesPerLine), in.XRes, in.YRes);
    OV_LOG(kLog, "In: pNi->OutImage.OutMode=%d\n", pNi->OutImage.OutMode);
    if (pSrc == nullptr || pDes == nullptr) {
      status = SS_ILLEGALINPUTBUFFER;
      OV_LOG(kLog, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<const void*>(pSrc),
             static_cast<void*>(pDes));
      if (pDes) OV_LOG(kLog, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
      msg = ERR_ILLEGALINPUTBUFFER;
      break;
    }
    // Only the low seven bits count: 0x81 is refused as 1, while 0x82 passes as 2.
    if ((in.ScanMode & 0x7F) <= 1) {
      status = SS_MODEUNSUPPORTED;
      OV_LOG(kLog, "Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", in.ScanMode);
      OV_LOG(kLog, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
      msg = ERR_BADVALUE;
      break;
    }
    const int mode = in.ScanMode & 0x7F;
    // The masked mode is compared for equality, not bit by bit, so any value other than 4, 8 or 16
    // yields 0.
    const long channelSeq = mode == 4 ? 1 : (mode == 8 ? 2 : (mode == 16 ? 5 : 0));
    const int64_t minRow = (int64_t(in.BitsPerPixel) * in.Pixel + 7) / 8;
    // The stride is never less than the bytes one row needs: 100 pixels at 24 bits need 300, so a
    // smaller BytesPerLine is raised to 300.
    const int64_t L = std::max<int64_t>(in.BytesPerLine, minRow);
    // With a stride of 400, x=10 and y=5 at 24 bits, the page starts at 5 * 400 + 30 = 2030.
    const char* page = pSrc + int64_t(in.y) * L + (int64_t(in.x) * in.BitsPerPixel + 7) / 8;

    BGPExportOptions opt;
    bgpOptionsFromRecord(pNi->OutImage.BGPOption, pNi->OutImage.FilterLevel, &opt);
    // This chain only picks the log text; docType itself is not passed to the module. autoLogged
    // takes precedence over whatever docType holds.
    if (opt.autoLogged || opt.docType == BGPDOCTYPEAUTO)
      OV_LOG(kDocTypeLog, "In: Document Type = Auto Detect Fix Threshold.\n");
    else if (opt.docType == BGPDOCTYPETEXT)
      OV_LOG(kDocTypeLog, "In: Document Type = BGPDOCTYPETEXT, Quality.\n");
    else if (opt.docType == BGPDOCTYPEPHOTO)
      OV_LOG(kDocTypeLog, "In: Document Type = BGPDOCTYPEPHOTO, Quality.\n");
    else
      OV_LOG(kDocTypeLog, "In: Document Type = BGPDOCTYPEMIXED, Quality.\n");
    unsigned char fill[3];
    if (in.BitsPerPixel == 8) {
      fill[0] = fill[1] = fill[2] = pNi->OutImage.Gray.BackgroundOut;
    } else {
      fill[0] = pNi->OutImage.BackgroundR, fill[1] = pNi->OutImage.BackgroundG, fill[2] = pNi->OutImage.BackgroundB;
    }
    msg = bgpBackgroundProcess(page, pDes, in.BitsPerPixel, channelSeq, long(in.Pixel), long(in.Line), long(L),
                               in.XRes, in.YRes, opt.lHasColorCorrection, opt.lMode, opt.lDoRemoveAll,
                               opt.lPadWithBG, opt.lDisableHatchRemoval, opt.lPerformanceMode, opt.byThreshold,
                               100, opt.byForegroundSensitivity, opt.byBackgroundSensitivity, fill[0], fill[1],
                               fill[2], &status);
    // Set even when the module returns an error, but left untouched when an earlier check breaks
    // out.
    pNi->OutImage.ImageWidth = in.Pixel;
    pNi->OutImage.ImageHeight = in.Line;
    OV_LOG(kLog, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
    // The result holds the page alone, without the x and y margins, and is dumped with minRow as
    // its stride instead of L.
    if (*pDes != nullptr && msg >= 0) {
      char name[32];
      PageDumpName(name, sizeof name, "OVBGP_%04u_pDes.tif", in.CurPages);
      const int dmode = in.BitsPerPixel == 8 ? 2 : (in.BitsPerPixel == 24 ? 4 : 0);
      DebugSaveImage(1, *pDes, ClampInt(in.Pixel), ClampInt(in.Line), ClampInt(minRow), dmode, in.XRes, in.YRes,
                     name);
    }
  } while (false);
  if (pStatus) *pStatus = status;
  bgpResetBGP();
  OV_LOG(kLog, "Out: Msg=%d, Status=%d\n", int(msg), int(status));
  return msg;
}

}  // namespace

extern "C" ORVANE_API long BackgroundProcess(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                             long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  return INT_BackgroundProcess(pSrc, pDes, pNi, 0, pStatus);
} catch (...) {
  // The handler of a function try block can still use the parameters, so pStatus is available here
  // although the worker's local status is gone. Catching everything keeps exceptions from crossing
  // the C interface.
  return OvCaughtCodes(pStatus);
}
