/*
 * orientation.cpp - exported automatic orientation
 *
 *   Export          AutoOrientation
 *   Orchestration   INT_AutoOrientation
 *
 * The page goes to the orientation engine through its slot (angle type 0:
 * quarter turns), the answer becomes the status (-1019 upright, -1022 90,
 * -1021 180, -1020 270, -1024 undecided), and unless Rotate is 6 (detect
 * only) the page is turned by that angle into *pDes (an undecided page is
 * copied as it is).
 *
 * The engine and the turn read gray and colour rows packed, so padded rows
 * are first copied into a packed work buffer; a BytesPerLine of 0, or one
 * below the packed line, means packed rows. A 32-bit page cannot be turned:
 * it is refused when a turn was detected, and copied when it is upright or
 * undecided. A page without pixels is refused before the engine sees it.
 */
#include <cstdio>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

long INT_AutoOrientation(const char* pSrc, char** pDes, NIDATA* pNi, long lReserved, long* pStatus);

namespace {

constexpr uint32_t kLevel = 1;

int ClampInt(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

int DumpMode(int bits) { return bits == 1 ? OV_MODE_BW : bits == 8 ? OV_MODE_GRAY : bits == 24 ? OV_MODE_COLOR : 0; }

/* Removes the numbered dumps of earlier runs, from 1 until one is missing. */
void RemoveDumps(const char* suffix) {
  char path[1024];
  for (int n = 1; n < 100000; ++n) {
    snprintf(path, sizeof path, "%sAutoOri%.4d%s", DebugPath, n, suffix);
    if (remove(path) != 0) break;
  }
}

long StatusOf(long angle) {
  switch (angle) {
    case 0: return SS_AO_0;
    case OV_ANGLE_90: return SS_AO_90;
    case OV_ANGLE_180: return SS_AO_180;
    case OV_ANGLE_270: return SS_AO_270;
    default: return SS_NOTDETECTED;
  }
}

}  // namespace

long INT_AutoOrientation(const char* pSrc, char** pDes, NIDATA* pNi, long lReserved, long* pStatus) {
  (void)lReserved;
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  uint8_t* packedCopy = nullptr;
  auto out = [&]() {
    FreeMemoryInternal(packedCopy);
    if (pStatus) *pStatus = status;
    return msg;
  };
  auto fail = [&](long s, long m) {
    status = s;
    msg = m;
    return out();
  };
  OV_LOG(kLevel, "AutoOrientation() start.\n");
  if (pSrc == nullptr) return fail(SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);
  if (pDetectAngleSlot == nullptr || pDetectAngleReservedSlot == nullptr)
    return fail(SS_MODULENOTSUPPORT, ERR_NOTSUPPORT);
  if (pNi == nullptr) return fail(SS_NORECORD, ERR_BADVALUE);
  const NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& o = pNi->OutImage;
  const int bits = in.BitsPerPixel;
  if (in.Pixel == 0 || in.Line == 0) return fail(SS_ILLEGALDATA, ERR_BADVALUE);
  /* ScanMode is only logged: the page is read by the bits, from its first byte */
  if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &msg, &status))
    return out();
  const bool detectOnly = o.Rotate == 6;
  if (!detectOnly && pDes == nullptr) return fail(SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);

  // Rows as the engine and the turn read them: packed.
  const uint64_t W = in.Pixel, H = in.Line;
  const uint64_t packed = (W * static_cast<uint64_t>(bits) + 7) / 8;
  const char* image = pSrc;
  if (bits == 1 || bits == 8 || bits == 24 || bits == 32) {
    if (packed > INT32_MAX || H > INT32_MAX) return fail(SS_ILLEGALDATA, ERR_BADVALUE);
    if (in.BytesPerLine > packed) {
      const uint64_t n = packed * H;
      if (n > UINT32_MAX) return fail(SS_LOWMEMORY, ERR_LOWMEMORY);
      packedCopy = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(n), 0));
      if (packedCopy == nullptr) return fail(SS_LOWMEMORY, ERR_LOWMEMORY);
      for (uint64_t r = 0; r < H; ++r) memcpy(packedCopy + r * packed, pSrc + r * in.BytesPerLine, packed);
      image = reinterpret_cast<const char*>(packedCopy);
    }
  }

  if (nDebugLevel & OV_DEBUG_IMAGES) {
    if (in.CurPages == 1) {
      RemoveDumps(".tif");
      RemoveDumps("_Out.tif");
    }
    const int mode = DumpMode(bits);
    if (mode != 0) {
      char name[64];
      snprintf(name, sizeof name, "AutoOri%.4d.tif", in.CurPages);
      DebugSaveImage(0, image, ClampInt(W), ClampInt(H), ClampInt(packed), mode, in.XRes, in.YRes, name);
    }
  }

  long angle = -1;
  const long result =
      pDetectAngleSlot(const_cast<char*>(image), &angle, in.BitsPerPixel, static_cast<long>(W), static_cast<long>(H),
                       static_cast<long>(packed), in.XRes, nullptr, nullptr, 0, o.AOMode, o.AOArea.Left,
                       o.AOArea.Top, o.AOArea.Right, o.AOArea.Bottom);
  if (result != 0) {
    msg = result;
    if (result == ERR_BADVALUE) status = SS_BITSUNSUPPORTED;
    return out();
  }
  status = StatusOf(angle);
  if (detectOnly) {
    OV_LOG(kLevel, "AutoOrientation() end.\n");
    return out();
  }
  const bool turn = angle == OV_ANGLE_90 || angle == OV_ANGLE_180 || angle == OV_ANGLE_270;
  uint64_t outW = W, outH = H, outBpl = packed;
  if (bits == 32) {
    // The turn knows no 32-bit pages; an upright or undecided one is copied.
    if (turn) return fail(SS_BITSUNSUPPORTED, ERR_BADVALUE);
    const uint64_t n = packed * H;
    uint8_t* dst = reinterpret_cast<uint8_t*>(*pDes);
    if (dst != reinterpret_cast<const uint8_t*>(image)) {
      dst = static_cast<uint8_t*>(AllocateMemory(*pDes, n, 0));
      if (dst == nullptr) return fail(SS_LOWMEMORY, ERR_LOWMEMORY);
      memmove(dst, image, n);
      *pDes = reinterpret_cast<char*>(dst);
    }
  } else {
    OV_LOG(kLevel, "Auto Orientation Rotate Image Start.\n");
    int64_t obpl = 0, ow = 0, oh = 0;
    const long r = RotateImage90(reinterpret_cast<const unsigned char*>(image), reinterpret_cast<unsigned char**>(pDes),
                                 bits, static_cast<long>(W), static_cast<long>(H), static_cast<long>(packed), &obpl,
                                 &ow, &oh, turn ? static_cast<int>(angle) : 0);
    if (r == SS_LOWMEMORY) return fail(SS_LOWMEMORY, ERR_LOWMEMORY);
    if (r != 0) return fail(SS_ILLEGALDATA, ERR_BADVALUE);
    OV_LOG(kLevel, "Auto Orientation Rotate Image End.\n");
    outW = static_cast<uint64_t>(ow);
    outH = static_cast<uint64_t>(oh);
    outBpl = static_cast<uint64_t>(obpl);
  }
  o.ImageWidth = static_cast<uint32_t>(outW);
  o.ImageHeight = static_cast<uint32_t>(outH);
  if (bits == 1) o.BW.BytesPerLine = static_cast<uint16_t>(outBpl);
  if (nDebugLevel & OV_DEBUG_IMAGES) {
    const int mode = DumpMode(bits);
    if (mode != 0) {
      char name[64];
      snprintf(name, sizeof name, "AutoOri%.4d_Out.tif", in.CurPages);
      DebugSaveImage(0, *pDes, ClampInt(outW), ClampInt(outH), ClampInt(outBpl), mode, in.XRes, in.YRes, name);
    }
  }
  OV_LOG(kLevel, "AutoOrientation() end.\n");
  return out();
}

extern "C" ORVANE_API long AutoOrientation(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  return INT_AutoOrientation(pSrc, pDes, pNi, 0, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
