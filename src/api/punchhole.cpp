/*
 * punchhole.cpp - exported punch-hole removal, detection and repair
 *
 *   Exports   PunchHoleRemoval, PunchHoleDetection, PunchHoleRepair
 *
 * The three check the record, pick the backing's colour (the record's
 * gray, or at 255 the colour of "Orvane.ini", each export reading its own
 * copy once per process) and hand the page to the punch-hole drivers with
 * the sensitivity 50. Rows are read at the larger of InImage.BytesPerLine
 * and the packed row length and copied to packed rows when they differ;
 * the output page has packed rows.
 */
#include <algorithm>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "features/punchhole.h"
#include "frame/identify.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

// Three exported calls share one routine, told apart by a kind that selects the colour cache, the
// driver and the dump names. The routine validates the record, settles the backing colour, packs
// the rows if needed, calls the driver and reports its result. The checks run in a fixed order
// because the later size arithmetic and casts rely on the earlier limits. The only state kept
// between calls is the colour cache, one entry for each kind.
constexpr uint32_t kLevel = 0x80000001;
constexpr int32_t kSensitivity = 50;

// Takes the export's name from a variable called name in the calling scope, so it works only where
// one exists. The arguments are not evaluated while nDebugLevel is 0.
#define PH_LOG(level, fmt, ...)                                                                              \
  do {                                                                                                       \
    if (nDebugLevel != 0)                                                                                    \
      DebugLogPrintf((level), "", "", "[%s:%d] %s " fmt, __FILE_NAME__, __LINE__, name __VA_OPT__(, ) \
                         __VA_ARGS__);                                                                       \
  } while (0)

// The values index g_colour, so they must stay 0 to 2 and match its three entries.
enum Kind { kRemoval, kDetection, kRepair };

struct SettingsColour {
  bool read;
  uint8_t r, g, b;
};
// White stands until the settings are read, and remains for a channel whose setting cannot be
// used.
SettingsColour g_colour[3] = {{false, 255, 255, 255}, {false, 255, 255, 255}, {false, 255, 255, 255}};

// Gives 255 both when the setting cannot be read and when it lies outside 0 to 255. A setting of
// 300 is therefore logged and replaced, not cut to its low byte, which would be 44.
uint8_t ReadChannel(const char* name, const char* pidvid, const char* key) {
  int value = 255;
  int size = sizeof value;
  if (ReadScannerSettings(OV_INI_FILENAME, pidvid, key, &value, &size, 'i') != 0) return 255;
  if (value < 0 || value > 255) {
    PH_LOG(kLevel, "Warning!!%s=%d out of range, 255 used.\n", key, value);
    return 255;
  }
  return static_cast<uint8_t>(value);
}

long Run(Kind kind, const char* name, char* pSrc, char** pDes, NIDATA* pNi, long* pStatus, PHRBoxBuffer* pBox) {
  PH_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDes),
         static_cast<void*>(pNi), static_cast<void*>(pStatus));
  // Everything after this point writes through pStatus unchecked, so a null one has to end here.
  // The box buffer is required for detection and repair only; removal passes null.
  if (pNi == nullptr || pStatus == nullptr || (kind != kRemoval && pBox == nullptr)) {
    PH_LOG(kLevel, "Out: Error!!Bad value: pNi=%p, pStatus=%p\n", static_cast<void*>(pNi),
           static_cast<void*>(pStatus));
    if (pStatus) *pStatus = SS_NORECORD;
    return ERR_BADVALUE;
  }
  NIINIMAGE& in = pNi->InImage;
  PH_LOG(kLevel, "In: BackgroundColor=%d\n", in.BackgroundColor);
  if (kind == kRemoval) {
    PH_LOG(0x80000003, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    PH_LOG(0x80000003, "In: pNi->InImage.CurPages=%d\n", static_cast<int>(in.CurPages));
  }
  long msg = ERR_SUCCESS;
  // Stores the status and hands back the message, so a refusal is one return statement. It relies
  // on pStatus having been checked above.
  auto fail = [&](long status, long m) {
    *pStatus = status;
    return m;
  };
  // Detection must also be given a non-null pDes, although its driver does not receive it.
  if (pSrc == nullptr || pDes == nullptr) {
    PH_LOG(kLevel, "Out: Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<void*>(pSrc),
           static_cast<void*>(pDes));
    return fail(SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);
  }
  // Bit 7 is masked off first, so 0x81 becomes mode 1 and is refused along with mode 0.
  const int mode = in.ScanMode & 0x7F;
  if (mode <= 1) {
    PH_LOG(kLevel, "Out: Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", in.ScanMode);
    return fail(SS_MODEUNSUPPORTED, ERR_BADVALUE);
  }
  // With only 8 and 24 left, dividing by 8 below gives exactly 1 or 3 bytes a pixel, and the dump
  // mode needs only two cases.
  if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24) {
    PH_LOG(kLevel, "Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", in.BitsPerPixel);
    return fail(SS_BITSUNSUPPORTED, ERR_BADVALUE);
  }
  /* The module takes its pixels by the mode from the rows packed here at
   * BitsPerPixel: a mode whose pixel is larger would read past them, and one
   * whose pixel is smaller would take the page for another, so the two must
   * name one pixel (the exports' own rule, not a question of extent). */
  if (ModePixelBits(static_cast<uint8_t>(mode)) != 0 && ModePixelBits(static_cast<uint8_t>(mode)) != in.BitsPerPixel) {
    PH_LOG(kLevel, "Out: Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
    return fail(SS_BITSUNSUPPORTED, ERR_BADVALUE);
  }
  // The drivers take signed 32-bit sizes, so larger ones stop here, before the casts. The limit
  // also keeps the 64-bit product below from wrapping: at most 3 * (2^31 - 1)^2, which is under
  // 2^64.
  if (in.XRes < 1 || in.Pixel > INT32_MAX || in.Line > INT32_MAX) {
    PH_LOG(kLevel, "Out: Error!!Bad value: pNi->InImage.XRes=%d\n", in.XRes);
    return fail(SS_ILLEGALDATA, ERR_BADVALUE);
  }
  // For 2550 colour pixels the packed row is 7650 bytes; with a BytesPerLine of 7680 the line
  // distance is 7680, and with 0 it is 7650.
  const uint64_t packed = static_cast<uint64_t>(in.Pixel) * (in.BitsPerPixel / 8);
  const uint64_t dist = std::max<uint64_t>(in.BytesPerLine, packed);
  // Limits the whole packed page to what 32 bits can count, which also bounds the copy made below.
  if (packed * in.Line > UINT64_C(0xFFFFFFFF)) {
    PH_LOG(kLevel, "Out: Error!!Bad value: pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n", in.Pixel, in.Line);
    return fail(SS_ILLEGALDATA, ERR_BADVALUE);
  }
  const int dumpMode = in.BitsPerPixel == 8 ? 2 : 4;
  DebugSaveImage(1, pSrc, static_cast<int>(in.Pixel), static_cast<int>(in.Line), static_cast<int>(dist), dumpMode,
                 in.XRes, in.YRes, kind == kRepair ? "PunchHoleRepair_in.tif" : "PunchHole_in.tif");

  // A gray other than 255 is used for all three channels, and the settings are not consulted.
  uint8_t r = in.BackgroundColor, g = in.BackgroundColor, b = in.BackgroundColor;
  if (in.BackgroundColor == 255) {
    // Each kind fills its own entry on first need and reuses it, so a changed settings file has no
    // effect on that kind until the process restarts.
    SettingsColour& c = g_colour[kind];
    if (!c.read) {
      c.read = true;
      char section[OV_MATCHED_DEVICE_SIZE + 1];
      SettingsSectionOf(pNi->PIDVID, section);
      c.r = ReadChannel(name, section, "PHRBackgroundColorR");
      c.g = ReadChannel(name, section, "PHRBackgroundColorG");
      c.b = ReadChannel(name, section, "PHRBackgroundColorB");
    }
    r = c.r;
    g = c.g;
    b = c.b;
  }

  const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc);
  // Declared outside the branch because src may point into it until the driver has returned.
  OvBuffer<uint8_t> copy;
  // A single row has no gap after its pixels that matters, so it is used in place even when the
  // distances differ.
  if (dist != packed && in.Line > 1) {
    copy = OvAlloc<uint8_t>(packed * in.Line, false);
    if (!copy) return fail(SS_LOWMEMORY, ERR_LOWMEMORY);
    // Drops the padding: with 7650 packed bytes and a distance of 7680, row 2 moves from offset
    // 15360 to 15300.
    for (uint32_t y = 0; y < in.Line; ++y) memcpy(copy.get() + y * packed, pSrc + y * dist, packed);
    src = copy.get();
  }
  const int32_t W = static_cast<int32_t>(in.Pixel), H = static_cast<int32_t>(in.Line);
  const uint8_t m = static_cast<uint8_t>(mode);
  int32_t rc;
  uint8_t** out = reinterpret_cast<uint8_t**>(pDes);
  // Removal gets the output pointer, detection the box buffer, and repair both.
  switch (kind) {
    case kRemoval: rc = PHRPunchHoleRemoval(src, W, H, in.XRes, m, r, g, b, kSensitivity, out); break;
    case kDetection: rc = PHRPunchHoleDetection(src, W, H, in.XRes, m, r, g, b, kSensitivity, pBox); break;
    default: rc = PHRPunchHoleRepair(src, W, H, in.XRes, m, r, g, b, kSensitivity, pBox, out); break;
  }
  // The driver's own code is returned as the message, while the status says only that the module
  // failed. The output size in the record is left as it was.
  if (rc != 0) {
    *pStatus = SS_MODULEFAILURE;
    msg = rc;
    PH_LOG(kLevel, "Out: Msg=%d, Status=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", static_cast<int>(msg),
           static_cast<int>(*pStatus), static_cast<int>(pNi->OutImage.ImageWidth),
           static_cast<int>(pNi->OutImage.ImageHeight));
    return msg;
  }
  *pStatus = SS_SUCCESS;
  // Detection yields no page, so the output size and *pDes are used only for the other two. The
  // new page has the size of the source.
  if (kind != kDetection) {
    pNi->OutImage.ImageWidth = in.Pixel;
    pNi->OutImage.ImageHeight = in.Line;
    PH_LOG(kLevel, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n",
           static_cast<int>(pNi->OutImage.ImageWidth), static_cast<int>(pNi->OutImage.ImageHeight));
    PH_LOG(kLevel, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
    PH_LOG(kLevel, "Out: Msg=%d, Status=%d\n", 0, 0);
    // The output's rows are packed, so the dump uses the packed length even if the source had
    // padding.
    DebugSaveImage(1, *pDes, W, H, static_cast<int>(packed), dumpMode, in.XRes, in.YRes,
                   kind == kRepair ? "PunchHoleRepair_out.tif" : "PunchHole_out.tif");
  } else {
    PH_LOG(kLevel, "Out: Msg=%d, Status=%d\n", 0, 0);
  }
  return ERR_SUCCESS;
}

}  // namespace

// Passes no box buffer, which the shared routine accepts for this kind alone. __func__ supplies
// the name shown in the log lines.
extern "C" ORVANE_API long PunchHoleRemoval(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pReserved;
  return Run(kRemoval, __func__, pSrc, pDes, pNi, pStatus, nullptr);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// The result goes to pBoxBuffer; a null one is answered with SS_NORECORD and ERR_BADVALUE before
// the page is looked at.
extern "C" ORVANE_API long PunchHoleDetection(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus,
                                              PHRBoxBuffer* pBoxBuffer) try {
  OvKeepCallerPin();
  (void)pReserved;
  return Run(kDetection, __func__, pSrc, pDes, pNi, pStatus, pBoxBuffer);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Needs both the box buffer and the output pointer, since its driver is given the two together.
extern "C" ORVANE_API long PunchHoleRepair(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus,
                                           PHRBoxBuffer* pBoxBuffer) try {
  OvKeepCallerPin();
  (void)pReserved;
  return Run(kRepair, __func__, pSrc, pDes, pNi, pStatus, pBoxBuffer);
} catch (...) {
  // An exception from the shared routine ends here as a returned code, so none reaches a C caller.
  return OvCaughtCodes(pStatus);
}
