/*
 * aomain.cpp - entries of the orientation engine
 *
 *   DetectAngle, DetectAngleReserved, AODegreeToAngle
 *
 * DetectAngle translates its arguments (bits per pixel to the engine's pixel
 * code, AOMode to mode bits and rectangles), runs AOP_Main and turns the
 * whole degrees it answers into 1/128 degree. The engine's interface has a
 * second entry with no work of its own; it exists so that both slots are
 * filled, which is what the orientation export checks before it runs.
 */
#include "orientation/aomain.h"

#include "frame/log.h"
#include "orientation/aoengine.h"
#include "orvane.h"

namespace {

constexpr uint32_t kLogLevel = 0x80000001;

// The name and format are pasted into one string literal, so both have to be literals. The value
// is only evaluated when debug output is on, so an argument must have no side effects.
#define AO_ARG(fmt, name, value)                                                    \
  do {                                                                              \
    if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[AO_D] \t" name " = " fmt "\n", value); \
  } while (0)

}  // namespace

long AODegreeToAngle(double d, int angleType) {
  // The fine type drops the fraction before multiplying, so 93.0 gives 93 * 128 = 11904. The test
  // is d > 0, so 0.0 gives the same -1 as an undecided page.
  if (angleType != 0) return d > 0 ? static_cast<long>(d) * 128 : -1;
  // Each quarter turn owns a half-open 90-degree sector centred on it, so 44 snaps to 0 and 45 to
  // 90 * 128 = 11520. The upright sector straddles the wrap and therefore needs two tests, below
  // 45 and from 315 on.
  if (d >= 0 && d < 45) return 0;
  if (d >= 45 && d < 135) return 11520;
  if (d >= 135 && d < 225) return 23040;
  if (d >= 225 && d < 315) return 34560;
  if (d >= 315 && d < 360) return 0;
  // The engine's -1.0 for an undecided page fits none of the sectors and ends here.
  return -1;
}

long DetectAngle(char* pSrc, long* Angle, uint8_t bitsPerPixel, long iWidth, long iHeight, long bytes, long XRes,
                 long* pResultWidth, long* pResultHeight, int AOAngleType, int AOMode, int AreaLeft, int AreaTop,
                 int AreaRight, int AreaBottom) {
  AO_ARG("0x%p", "pSrc", static_cast<void*>(pSrc));
  AO_ARG("0x%p", "Angle", static_cast<void*>(Angle));
  AO_ARG("%d", "bitsPerPixel", bitsPerPixel);
  AO_ARG("%ld", "iWidth", iWidth);
  AO_ARG("%ld", "iHeight", iHeight);
  AO_ARG("%ld", "bytes", bytes);
  AO_ARG("%ld", "XRes", XRes);
  AO_ARG("0x%p", "pResultWidth", static_cast<void*>(pResultWidth));
  AO_ARG("0x%p", "pResultHeight", static_cast<void*>(pResultHeight));
  AO_ARG("%d", "AOAngleType", AOAngleType);
  AO_ARG("%d", "AOMode", AOMode);
  AO_ARG("%d", "AreaLeft", AreaLeft);
  AO_ARG("%d", "AreaTop", AreaTop);
  AO_ARG("%d", "AreaRight", AreaRight);
  AO_ARG("%d", "AreaBottom", AreaBottom);

  int code;
  // An unsupported depth returns here, before the engine runs.
  switch (bitsPerPixel) {
    case 1: code = AO_PIXEL_BW; break;
    case 8: code = AO_PIXEL_GRAY; break;
    case 24: code = AO_PIXEL_RGB; break;
    case 32: code = AO_PIXEL_RGBX; break;
    default:
      if (nDebugLevel != 0)
        DebugLogPrintf(kLogLevel, "", "", "[%s:%d] Error! Wrong input value of bitsPerPixel: %d\n", "AOMain",
                       __LINE__, bitsPerPixel);
      return ERR_BADVALUE;
  }
  const int W = static_cast<int>(iWidth), H = static_cast<int>(iHeight);
  // Without a rectangle mode the area is the whole page, its right and bottom edges inclusive, and
  // the excluded rectangle is all zero.
  int mode = 0, aL = 0, aT = 0, aR = W - 1, aB = H - 1, eL = 0, eT = 0, eR = 0, eB = 0;
  switch (AOMode) {
    case 1: mode = AO_MODE_NOSTOP; break;
    // These values already are the engine's bits: 3 is AO_MODE_AREA with AO_MODE_NOSTOP, and 5
    // below is AO_MODE_EXCLUDE with AO_MODE_NOSTOP.
    case 2:
    case 3:
      mode = AOMode;
      aL = AreaLeft;
      aT = AreaTop;
      aR = AreaRight;
      aB = AreaBottom;
      break;
    case 4:
    case 5:
      mode = AOMode;
      eL = AreaLeft;
      eT = AreaTop;
      eR = AreaRight;
      eB = AreaBottom;
      break;
    // Mode 6 has to be translated, since its own bits would read as AO_MODE_AREA plus
    // AO_MODE_EXCLUDE.
    case 6: mode = AO_MODE_SWEEP; break;
    default: break;
  }
  double degree = -1.0;
  const long result = AOP_Main(reinterpret_cast<const uint8_t*>(pSrc), W, H, static_cast<uint16_t>(XRes), code,
                               static_cast<int>(bytes), 0, mode, aL, aT, aR, aB, eL, eT, eR, eB, &degree);
  if (nDebugLevel != 0) {
    DebugLogPrintf(1, "", "", "[AO_D] \tReturn Value = %d\n", static_cast<int>(result));
    DebugLogPrintf(1, "", "", "[AO_D] \tAngle Type = %d\n", AOAngleType);
  }
  // A null Angle is noticed only after the run, which then just reports its status. On a failure
  // *Angle keeps its old value, so callers must check the result first.
  if (result != 0 || Angle == nullptr) {
    if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[AO_D] \tAODegree = %f\n", degree);
    return result;
  }
  *Angle = AODegreeToAngle(degree, AOAngleType);
  if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[AO_D] \tAODegree = %f\n", degree);
  return 0;
}

long DetectAngleReserved(void) { return 0; }
