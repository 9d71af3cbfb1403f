/*
 * cameracropint.h - what the two photo methods of the camera crop share:
 *                   their log lines, the clock, angle normalisation, the
 *                   scan-mode guard and the gray proxy
 */
#ifndef OV_CORRECTIONS_CAMERACROPINT_H
#define OV_CORRECTIONS_CAMERACROPINT_H

#include <cstdint>

#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"

/* "[CropDeskewForCamera:line] function ..." at level 1. */
#define CDFCF_LOG(fmt, ...)                                                                                 \
  do {                                                                                                      \
    if (nDebugLevel != 0)                                                                                   \
      DebugLogPrintf(1, "", "", "[%s:%d] %s " fmt, "CropDeskewForCamera", __LINE__, __func__ __VA_OPT__(, ) \
                     __VA_ARGS__);                                                                          \
  } while (0)

/* Timing lines, with the timestamp bit. */
#define CDFCF_TIME(name, ms)                                                                                  \
  do {                                                                                                        \
    if (nDebugLevel != 0)                                                                                     \
      DebugLogPrintf(0x80000001u, "", "", "[%s:%d] %s Time[%s] = %llu ms\n", "CropDeskewForCamera", __LINE__, \
                     __func__, name, static_cast<unsigned long long>(ms));                                    \
  } while (0)

/* "<=Out" failure lines; who names the operation that gives up. */
#define CDFCF_OUT(who, what)                                                                                       \
  do {                                                                                                             \
    if (nDebugLevel != 0)                                                                                          \
      DebugLogPrintf(1, "", "", "\n<=Out %s <CropDeskewForCamera>(" what ")\n[%s:%d]  \n", who, "CropDeskewForCamera", \
                     __LINE__);                                                                                    \
  } while (0)

namespace cdfc {

constexpr double kRadian = 0.017453292519943295;

inline double Normalise(double degree) {
  if (degree >= 360) degree -= 360;
  if (degree < 0) degree += 360;
  return degree;
}

inline uint64_t Tick() {
  uint64_t ms = 0;
  DebugGetTickMs(&ms);
  return ms;
}

/* The caller's InImage.ScanMode names the layout the rotation reads; it is
 * held to what this module hands the rotation and given back on return. */
struct ScanModeGuard {
  NIDATA* ni;
  uint8_t saved;
  explicit ScanModeGuard(NIDATA* p) : ni(p), saved(p->InImage.ScanMode) {}
  void Set(int mode) { ni->InImage.ScanMode = static_cast<uint8_t>((saved & 0x80) | mode); }
  ~ScanModeGuard() { ni->InImage.ScanMode = saved; }
};

/* Gray proxy pw x ph of an 8- or 24-bit photo iW x iH (depth 8 or 24): a
 * bilinear reduction, and for colour the first (red) byte through
 * CDFCColor2Gray with InImage.Pixel / Line set to the proxy around it and
 * restored to iW / iH after it. The colour proxy goes to *colour when it is
 * given, else it is freed. who names the operation in failure lines.
 * 0, -4001, or the code of OVScaling or of the gray conversion. */
int GrayProxy(const uint8_t* pSrc, int iW, int iH, int depth, int pw, int ph, uint16_t usR, NIDATA* pNi,
              const char* who, const char* colourDump, const char* grayDump, OvBuffer<uint8_t>* gray,
              OvBuffer<uint8_t>* colour = nullptr);

}  // namespace cdfc

#endif
