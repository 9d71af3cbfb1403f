/*
 * resolution.cpp - exported automatic resolution
 *
 *   Export   AutoResolution
 *
 * A 300-dpi page goes to DoAutoResolution, which keeps 300 dpi for pages
 * under 157 mm and resamples taller ones to 200 dpi, as black and white,
 * gray or colour by OutImage.OutMode. The chosen resolution is the status.
 *
 * The worker reads rows packed: a BytesPerLine of 0, or one below the packed
 * line, means packed rows; padded rows are packed into a work copy first.
 * Depths and output modes the worker does not support come back as -4002,
 * reported with Status -1014.
 */
#include <cstdio>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orientation/aoresolution.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 1;

int ClampInt(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

int DumpMode(int bits) { return bits == 1 ? OV_MODE_BW : bits == 8 ? OV_MODE_GRAY : bits == 24 ? OV_MODE_COLOR : 0; }

long StatusOfFailure(long result) {
  switch (result) {
    case ERR_LOWMEMORY: return SS_LOWMEMORY;
    case ERR_NOTSUPPORT: return SS_MODULENOTSUPPORT;
    default: return SS_ILLEGALDATA;
  }
}

}  // namespace

extern "C" ORVANE_API long AutoResolution(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  long status = SS_SUCCESS;
  OvBuffer<uint8_t> packedCopy;
  auto done = [&](long s, long m) {
    if (pStatus) *pStatus = s;
    return m;
  };
  OV_LOG(kLevel, "AutoResolution in\n");
  if (pNi == nullptr) return done(SS_NORECORD, ERR_BADVALUE);
  const NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& o = pNi->OutImage;
  OV_LOG(kLevel,
         "pNi->InImage.Pixel=%d\n pNi->InImage.Line=%d \n pNi->InImage.BytesPerLine=%d \n pNi->InImage.ScanMode=%d \n "
         "pNi->InImage.XRes=%d \n pNi->InImage.YRes=%d\n pNi->OutImage.Option=%d\n pNi->OutImage.OutMode=%d\n",
         in.Pixel, in.Line, in.BytesPerLine, in.ScanMode, in.XRes, in.YRes, o.Option, o.OutMode);
  if (in.XRes != 300) return done(SS_MODULENOTSUPPORT, ERR_NOTSUPPORT);
  if (pSrc == nullptr) return done(SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);
  if (pDes == nullptr) return done(SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);
  if (in.Pixel == 0 || in.Line == 0 || in.Pixel > INT32_MAX || in.Line > INT32_MAX)
    return done(SS_ILLEGALDATA, ERR_BADVALUE);
  /* ScanMode is only logged: the page is read by the bits, from its first byte */
  long refused = ERR_SUCCESS;
  if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &refused, &status))
    return done(status, refused);

  const int bits = in.BitsPerPixel;
  const uint64_t W = in.Pixel, H = in.Line;
  const uint64_t packed = (W * static_cast<uint64_t>(bits) + 7) / 8;
  const char* image = pSrc;
  if (in.BytesPerLine > packed && (bits == 8 || bits == 24)) {
    if (packed * H > UINT32_MAX) return done(SS_ILLEGALDATA, ERR_BADVALUE);
    packedCopy = OvAlloc<uint8_t>(packed * H, false);
    if (!packedCopy) return done(SS_LOWMEMORY, ERR_LOWMEMORY);
    for (uint64_t r = 0; r < H; ++r) memcpy(packedCopy.get() + r * packed, pSrc + r * in.BytesPerLine, packed);
    image = reinterpret_cast<const char*>(packedCopy.get());
  }
  if (nDebugLevel & OV_DEBUG_IMAGES) {
    const int mode = DumpMode(bits);
    if (mode != 0)
      DebugSaveImage(0, image, ClampInt(W), ClampInt(H), ClampInt(packed), mode, in.XRes, in.YRes,
                     "AutoResolution_in.tif");
  }

  /* The record is packed: the output size goes through aligned copies. */
  uint32_t outWidth = o.ImageWidth, outHeight = o.ImageHeight;
  const int result = DoAutoResolution(image, static_cast<int>(W), static_cast<int>(H), in.XRes, bits, in.CurPages,
                                      pDes, &outWidth, &outHeight, o.OutMode, pNi, &status);
  o.ImageWidth = outWidth;
  o.ImageHeight = outHeight;
  if (result != 0) {
    OV_LOG(kLevel, "AutoResolution out(Error code: %id)\n", result);
    /* A refusal leaves the status as it was; a failure after the choice
     * keeps the chosen resolution, as the worker wrote it. */
    if (status <= 0) status = StatusOfFailure(result);
    return done(status, result);
  }
  OV_LOG(kLevel, "AutoResolution out(Success: %ld dpi)\n", status);
  if (nDebugLevel & OV_DEBUG_IMAGES) {
    const uint64_t outW = o.ImageWidth, outH = o.ImageHeight;
    const uint64_t bpl = o.OutMode == OV_MODE_BW ? (outW + 7) / 8 : o.OutMode == OV_MODE_GRAY ? outW : 3 * outW;
    DebugSaveImage(0, *pDes, ClampInt(outW), ClampInt(outH), ClampInt(bpl), o.OutMode, static_cast<int>(status),
                   static_cast<int>(status), "AutoResolution_out.tif");
  }
  return done(status, ERR_SUCCESS);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
