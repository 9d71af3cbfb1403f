/*
 * patchcode.cpp - exported patch-code reading and patch-sheet drawing
 *
 *   Export   PatchCode
 *
 * A create type among the ten patch types draws a sheet of that type at the
 * page size of the record into *pDes; anything else reads the patch code of
 * the page region. The status is the patch type, or -1024 when the page was
 * too small to probe or carried no code.
 */
#include <algorithm>
#include <climits>
#include <cstdio>

#include "api/exportguard.h"
#include "api/clamp.h"
#include "api/sourceread.h"
#include "features/pcrpatchcode.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

// Runs one call through a single-pass block that checks the record and the source page, dumps the
// page for debugging, then either has a sheet drawn or has the page read. Every early exit breaks
// to one tail, which writes the status and logs both codes. A source pointer is needed only for
// reading and an output pointer only for drawing. The exported wrapper adds the exception barrier
// around this.
constexpr uint32_t kLog = 0x80000001u;


// Depths 1, 8 and 24 become dump modes 1, 2 and 4; any other depth gives 0.
int DumpMode(int bits) { return bits == 1 ? 1 : (bits == 8 ? 2 : (bits == 24 ? 4 : 0)); }

long INT_PatchCode(char* pSrc, char** pDes, NIDATA* pNi, long* plCreateType, long* pStatus) {
  OV_LOG(kLog, "In\n");
  long status = 0;
  long msg = ERR_SUCCESS;
  long createType = 0;
  // The loop body runs once, so that break reaches the tail below, where the status is stored and
  // the closing line logged. A plain return in here would skip both.
  do {
    if (pNi == nullptr) {
      OV_LOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p, plCreateType=%p\n", static_cast<void*>(pSrc),
             static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(plCreateType));
      OV_LOG(kLog, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
      status = SS_NORECORD;
      msg = ERR_BADVALUE;
      break;
    }
    NIINIMAGE& in = pNi->InImage;
    // Whole bytes needed for one row: 100 pixels at 1 bit give (100 + 7) / 8 = 13.
    const int64_t minRow = (int64_t(in.BitsPerPixel) * in.Pixel + 7) / 8;
    // A BytesPerLine of 0, or one below the packed row, counts as packed rows. With 13 packed
    // bytes, 16 stays 16 and 0 becomes 13.
    const int64_t L = std::max<int64_t>(in.BytesPerLine, minRow);
    // A null source is let through here because drawing a sheet does not need one; the reading
    // branch refuses it later.
    if (pSrc) {
      const int64_t rowFloor = (int64_t(in.x) + in.Pixel) * in.BitsPerPixel;
      const int64_t extent = (int64_t(in.y) + in.Line - 1) * in.BytesPerLine + (rowFloor + 7) / 8;
      // A refusal has already set msg and status, so breaking is enough. This check must stay
      // ahead of the debug dump and the reader, which both touch the page.
      if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
      msg = MemoryAllocationTest(pSrc, 1, ClampInt(extent), &status);
      if (msg < 0) break;
    }
    OV_LOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p, plCreateType=%p\n", static_cast<void*>(pSrc),
           static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(plCreateType));
    if (pSrc) {
      char name[32];
      // The page counter is cut to four digits, so page 10003 reuses the name of page 3 and the
      // name fits its 32 bytes.
      snprintf(name, sizeof name, "OVPCR_%04u_pSrc.tif", unsigned(in.CurPages % 10000));
      // The dump starts at the buffer's first byte, so the margins x and y are added to its size.
      DebugSaveImage(1, pSrc, ClampInt(int64_t(in.x) + in.Pixel), ClampInt(int64_t(in.y) + in.Line),
                     ClampInt(in.BytesPerLine), DumpMode(in.BitsPerPixel), in.XRes, in.YRes, name);
    }
    OV_LOG(kLog, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    OV_LOG(kLog, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", in.x,
           in.y, int(in.Pixel), int(in.Line));
    OV_LOG(kLog,
           "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, "
           "pNi->InImage.YRes=%d\n",
           in.BitsPerPixel, int(in.BytesPerLine), in.XRes, in.YRes);
    OV_LOG(kLog, "In: pNi->OutImage.OutMode=%d\n", pNi->OutImage.OutMode);
    // Bit 7 of ScanMode is dropped before the mode is compared: 0x84 counts as mode 4.
    const int mode = in.ScanMode & 0x7F;
    const long channelSeq = mode == 4 ? 1 : (mode == 8 ? 2 : (mode == 16 ? 5 : 0));
    // Both ends are included. The no-code status -1024 lies just outside, so passing it back as a
    // create type leads to reading.
    if (plCreateType && *plCreateType >= -1034 && *plCreateType <= -1025) {
      createType = *plCreateType;
      if (pDes == nullptr) {
        OV_LOG(kLog, "Error!!Illegal input buffer: pDes=%p\n", static_cast<void*>(pDes));
        status = SS_ILLEGALINPUTBUFFER;
        msg = ERR_ILLEGALINPUTBUFFER;
        break;
      }
      // Only an unset output mode is filled in; one chosen by the caller stays.
      if (pNi->OutImage.OutMode == 0) pNi->OutImage.OutMode = uint16_t(mode);
      long bpl = 0;
      msg = pcrPatchCodeCreator(createType, reinterpret_cast<uint8_t**>(pDes), &bpl, in.BitsPerPixel, channelSeq,
                                long(in.Pixel), long(in.Line), in.XRes, in.YRes, &status);
      if (in.BitsPerPixel == 1) pNi->OutImage.BW.BytesPerLine = uint16_t(bpl);
      pNi->OutImage.ImageWidth = in.Pixel;
      pNi->OutImage.ImageHeight = in.Line;
    } else {
      if (pSrc == nullptr) {
        OV_LOG(kLog, "Error!!Illegal input buffer: pSrc=%p\n", static_cast<void*>(pSrc));
        status = SS_ILLEGALINPUTBUFFER;
        msg = ERR_ILLEGALINPUTBUFFER;
        break;
      }
      // Skips y rows of L bytes, then x pixels in bytes: at 24 bits, an x of 10 adds 30.
      const char* page = pSrc + int64_t(in.y) * L + (int64_t(in.x) * in.BitsPerPixel + 7) / 8;
      msg = pcrPatchCodeReader(reinterpret_cast<const uint8_t*>(page), in.BitsPerPixel, channelSeq, long(in.Pixel),
                               long(in.Line), long(L), in.XRes, in.YRes, &status);
      // The status is still 0 only if the reader set none, so a patch type it found or a failure
      // it reported is kept.
      if (msg == 0 && status == 0) status = -1024;  // probed, no code
    }
    OV_LOG(kLog, "Out: CreateType=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", int(createType),
           int(pNi->OutImage.ImageWidth), int(pNi->OutImage.ImageHeight));
    if (pDes && status <= -1025 && status >= -1034) {
      OV_LOG(kLog, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
      if (msg >= 0 && *pDes) {
        char name[32];
        snprintf(name, sizeof name, "OVPCR_%04u_pDes.tif", unsigned(in.CurPages % 10000));
        // The sheet is dumped with packed rows of minRow bytes, not with the source's line
        // distance L.
        DebugSaveImage(1, *pDes, ClampInt(in.Pixel), ClampInt(in.Line), ClampInt(minRow), DumpMode(in.BitsPerPixel),
                       in.XRes, in.YRes, name);
      }
    }
  } while (false);
  if (pStatus) *pStatus = status;
  OV_LOG(kLog, "Out: Msg=%d, Status=%d\n", int(msg), int(status));
  return msg;
}

}  // namespace

// The function-level try keeps C++ exceptions from crossing the C interface; the handler can still
// use pStatus and turns the exception into a returned code.
extern "C" ORVANE_API long PatchCode(char* pSrc, char** pDes, NIDATA* pNi, long* plCreateType, long* pStatus) try {
  OvKeepCallerPin();
  return INT_PatchCode(pSrc, pDes, pNi, plCreateType, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
