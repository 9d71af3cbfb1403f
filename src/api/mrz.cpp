/*
 * mrz.cpp - exported machine-readable-zone reader
 *
 *   Exports    MachineReadableDetection, MachineReadableDetectionFreeMemory
 *
 * The reader's character networks are loaded at the first detection of the
 * process (and again at a later one while they are not loaded); the final
 * TerminateLib releases them. The reader reads packed rows: a page whose
 * BytesPerLine exceeds its pixel bytes is packed into a copy first, and a
 * BytesPerLine below them (0 included) means packed rows.
 */
#include <cstring>
#include <mutex>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrddriver.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdresult.h"
#include "frame/team.h"

#define MRZ_LOG(level, fmt, ...)                                                                              \
  do {                                                                                                        \
    if (nDebugLevel != 0)                                                                                     \
      DebugLogPrintf(0x80000000u | (level), "", "", "[%s:%d] %s " fmt, __FILE_NAME__, __LINE__,       \
                     "MachineReadableDetection" __VA_OPT__(, ) __VA_ARGS__);                                  \
  } while (0)

namespace {
std::mutex g_mrzLoad;
}  // namespace

extern "C" ORVANE_API long MachineReadableDetection(const char* pSrc, MRDResult* pDes, NIDATA* pNi, void* pReserved,
                                                    long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  MRZ_LOG(1, "In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", static_cast<const void*>(pSrc), static_cast<void*>(pDes),
          static_cast<void*>(pNi), static_cast<void*>(pStatus));
  if (pNi == nullptr || pStatus == nullptr) {
    if (pStatus != nullptr) *pStatus = SS_NORECORD;
    MRZ_LOG(1, "Out: Error!!Bad value: pNi=%p, pStatus=%p\n", static_cast<void*>(pNi), static_cast<void*>(pStatus));
    return ERR_BADVALUE;
  }
  const NIINIMAGE& in = pNi->InImage;
  MRZ_LOG(1, "In: BackgroundColor=%d\n", static_cast<int>(in.BackgroundColor));
  MRZ_LOG(3, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", static_cast<int>(in.ScanType),
          static_cast<int>(in.ScanMode));
  MRZ_LOG(3, "In: pNi->InImage.CurPages=%d\n", static_cast<int>(in.CurPages));
  if (pSrc == nullptr || pDes == nullptr) {
    *pStatus = SS_ILLEGALINPUTBUFFER;
    MRZ_LOG(1, "Out: Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<const void*>(pSrc),
            static_cast<void*>(pDes));
    return ERR_ILLEGALINPUTBUFFER;
  }
  if ((in.ScanMode & 0x7F) <= 1) {
    *pStatus = SS_MODEUNSUPPORTED;
    MRZ_LOG(1, "Out: Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", static_cast<int>(in.ScanMode));
    return ERR_BADVALUE;
  }
  if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24) {
    *pStatus = SS_BITSUNSUPPORTED;
    MRZ_LOG(1, "Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", static_cast<int>(in.BitsPerPixel));
    return ERR_BADVALUE;
  }
  /* The reader takes 8-bit gray (mode 2) and 24-bit colour (mode 4) rows;
   * a mode whose pixels are wider than the bits say would be read past the
   * page. */
  const uint8_t mode = in.ScanMode & 0x7F;
  if ((mode == OV_MODE_GRAY && in.BitsPerPixel != 8) || (mode == OV_MODE_COLOR && in.BitsPerPixel != 24)) {
    *pStatus = SS_BITSUNSUPPORTED;
    MRZ_LOG(1, "Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", static_cast<int>(in.BitsPerPixel));
    return ERR_BADVALUE;
  }
  long refused = ERR_SUCCESS;
  if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &refused, pStatus))
    return refused;
  MRDDataInitialize(pDes);
  {
    /* the first detections of two threads load the networks once */
    std::lock_guard<std::mutex> lock(g_mrzLoad);
    if (!MRDDatabaseLoaded) MRTDReaderInitialize();
  }

  long msg = 0;
  const uint64_t packed = static_cast<uint64_t>(in.Pixel) * (in.BitsPerPixel / 8u);
  const char* page = pSrc;
  OvBuffer<char> copy;
  if (in.Pixel > INT32_MAX / 3 || in.Line > INT32_MAX) {
    msg = ERR_BADVALUE;
  } else if (in.BytesPerLine > packed && in.Line > 0) {
    copy = OvAlloc<char>(packed * in.Line, false);
    if (!copy) {
      msg = ERR_LOWMEMORY;
    } else {
      for (uint64_t y = 0; y < in.Line; ++y) memcpy(copy.get() + y * packed, pSrc + y * in.BytesPerLine, packed);
      page = copy.get();
    }
  }
  if (msg == 0)
    msg = MachineReadableDetectionMain(page, static_cast<int>(in.Pixel), static_cast<int>(in.Line), in.XRes,
                                       in.ScanMode, pDes);
  if (msg != 0) {
    *pStatus = SS_MODULEFAILURE;
    MRZ_LOG(1, "MRD failed error is %d\n", static_cast<int>(msg));
    return msg;
  }
  if (pDes->Option == 1) msg = MRDPostProcess();
  *pStatus = SS_SUCCESS;
  MRZ_LOG(1, "MRD Success\n");
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long MachineReadableDetectionFreeMemory(MRDResult* pResult) {
  OvKeepCallerPin();
  return OvGuardValue(static_cast<long>(ERR_FAILURE), [&]() -> long { return MRDFreeMemory(pResult); });
}
