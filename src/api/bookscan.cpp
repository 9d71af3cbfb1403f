/*
 * bookscan.cpp - exported book-scan correction
 *
 *   Exports   BookScanCorrection
 *
 * Removes the binding shadow of a gray or RGB book scan (the worker's
 * shadow removal; its dewarping is not asked for here). The output has the
 * page's size and colour mode and comes from AllocateMemory at *pDes (a
 * block the caller holds there is kept or grown). The worker reads packed
 * rows: a page whose BytesPerLine exceeds its pixel bytes is packed into a
 * copy first, a smaller BytesPerLine (0 included) means packed rows. Any
 * worker failure becomes status -1015 with the worker's code.
 */
#include <climits>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "corrections/bookscan.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {
constexpr uint32_t kLog = 0x80000001u;
}

// Runs in three stages: checks that leave *pDes and the record as they were, an optional packing
// copy, and the worker call, after which the output pointer and, on success, the new size go back
// to the caller.
extern "C" ORVANE_API long BookScanCorrection(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                              long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  // Must stay the first test: the refusals below write *pStatus without checking the pointer
  // again.
  if (pStatus == nullptr) {
    OV_LOG(kLog, "Out: Error!!Bad value: pStatus=%p\n", static_cast<void*>(pStatus));
    return ERR_BADVALUE;
  }
  OV_LOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", static_cast<const void*>(pSrc), static_cast<void*>(pDes),
         static_cast<void*>(pNi), static_cast<void*>(pStatus));
  if (pNi == nullptr) {
    *pStatus = SS_NORECORD;
    OV_LOG(kLog, "Out: Error!!Bad value: pNi=%p, pStatus=%p\n", static_cast<void*>(pNi), static_cast<void*>(pStatus));
    return ERR_BADVALUE;
  }
  NIINIMAGE& in = pNi->InImage;
  OV_LOG(kLog, "In: *pDes=%p, ImageWidth=%d, ImageHeight=%d, ColorMode=%d, BitsPerPixel=%d\n",
         pDes ? static_cast<void*>(*pDes) : nullptr, static_cast<int>(in.Pixel), static_cast<int>(in.Line),
         static_cast<int>(in.ScanMode), static_cast<int>(in.BitsPerPixel));
  if (pSrc == nullptr || pDes == nullptr) {
    *pStatus = SS_ILLEGALINPUTBUFFER;
    OV_LOG(kLog, "Out: Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<const void*>(pSrc),
           static_cast<void*>(pDes));
    return ERR_ILLEGALINPUTBUFFER;
  }
  // The top bit of ScanMode is masked off before the comparison, so 0x81 is refused just like 1.
  if ((in.ScanMode & 0x7F) <= 1) {
    *pStatus = SS_MODEUNSUPPORTED;
    OV_LOG(kLog, "Out: Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", static_cast<int>(in.ScanMode));
    return ERR_BADVALUE;
  }
  // A depth other than 24 counts as one byte per pixel; depths for which that is untrue are
  // refused below, before packed sizes the copy.
  const uint64_t bytesPerPixel = in.BitsPerPixel == 24 ? 3 : 1;
  const uint64_t packed = static_cast<uint64_t>(in.Pixel) * bytesPerPixel;
  DebugSaveImage(1, pSrc, static_cast<int>(in.Pixel), static_cast<int>(in.Line),
                 static_cast<int>(in.BytesPerLine > packed ? in.BytesPerLine : packed), in.ScanMode & 0x7F, in.XRes,
                 in.YRes, "OVBookScanCorrection_pSrc.tif");
  if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24) {
    *pStatus = SS_BITSUNSUPPORTED;
    OV_LOG(kLog, "Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", static_cast<int>(in.BitsPerPixel));
    return ERR_BADVALUE;
  }
  // The depth has to agree with the mode: low bits 2 go with 8 bits and 4 with 24, so a mode 4
  // page recorded as 8 bits ends here.
  const int m = in.ScanMode & 7;
  if ((m == 2 && in.BitsPerPixel != 8) || (m == 4 && in.BitsPerPixel != 24)) {
    *pStatus = SS_BITSUNSUPPORTED;
    OV_LOG(kLog, "Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", static_cast<int>(in.BitsPerPixel));
    return ERR_BADVALUE;
  }
  long refused = ERR_SUCCESS;
  if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &refused, pStatus))
    return refused;
  // Both sides must fit an int because the worker takes them as int. Testing them first also keeps
  // packed * Line inside 64 bits before it is compared with the limit of 2^40 bytes.
  if (in.Pixel == 0 || in.Line == 0 || in.Pixel > INT_MAX || in.Line > INT_MAX ||
      packed * in.Line > (static_cast<uint64_t>(1) << 40)) {
    *pStatus = SS_ILLEGALDATA;
    OV_LOG(kLog, "Out: Error!!Bad value: Pixel=%u, Line=%u\n", in.Pixel, in.Line);
    return ERR_BADVALUE;
  }
  const uint8_t* page = reinterpret_cast<const uint8_t*>(pSrc);
  // Declared outside the block because page may point into it until the worker returns; the owner
  // then frees it on whichever way out is taken.
  OvBuffer<uint8_t> copy;
  if (in.BytesPerLine > packed) {
    copy = OvAlloc<uint8_t>(packed * in.Line, false);
    if (!copy) {
      *pStatus = SS_LOWMEMORY;
      return ERR_LOWMEMORY;
    }
    // Closes the gaps between rows. With 1000 RGB pixels packed is 3000; if BytesPerLine is 3004,
    // row 2 is read from byte 6008 and written at byte 6000.
    for (uint64_t y = 0; y < in.Line; ++y) memcpy(copy.get() + y * packed, pSrc + y * in.BytesPerLine, packed);
    page = copy.get();
  }
  int width = 0, height = 0;
  // The worker receives the address of this local copy and may change it, so the value is stored
  // back in *pDes before the result is tested; the caller's pointer is then current after a
  // failure too.
  uint8_t* out = reinterpret_cast<uint8_t*>(*pDes);
  const int r = BSCBookScanCorrectionMain(page, static_cast<int>(in.Pixel), static_cast<int>(in.Line), m, m, in.XRes, 1,
                                          &out, &width, &height);
  *pDes = reinterpret_cast<char*>(out);
  // On failure the record's output size keeps its old values, and the worker's own code is
  // returned as the message.
  if (r != 0) {
    *pStatus = SS_MODULEFAILURE;
    OV_LOG(kLog, "Out: Msg=%d, Status=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", r,
           static_cast<int>(*pStatus), static_cast<int>(pNi->OutImage.ImageWidth),
           static_cast<int>(pNi->OutImage.ImageHeight));
    return r;
  }
  pNi->OutImage.ImageWidth = static_cast<uint32_t>(width);
  pNi->OutImage.ImageHeight = static_cast<uint32_t>(height);
  *pStatus = SS_SUCCESS;
  OV_LOG(kLog, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", width, height);
  OV_LOG(kLog, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
  // The row length is rounded up to whole bytes and computed in 64 bits, since width times 24 can
  // exceed an int. A width of 1001 at 24 bits gives 3003.
  DebugSaveImage(1, *pDes, width, height, static_cast<int>((static_cast<int64_t>(width) * in.BitsPerPixel + 7) / 8),
                 m, in.XRes, in.YRes, "OVBookScanCorrection_pDes.tif");
  return ERR_SUCCESS;
} catch (...) {
  // The handler turns an exception into codes, so that none crosses the C interface. The locals,
  // the packed copy among them, are already destroyed by then.
  return OvCaughtCodes(pStatus);
}
