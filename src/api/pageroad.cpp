/*
 * pageroad.cpp - pieces shared by the whole-page crop exports
 *
 *   PageRoadReadKey, PageRoadSourceExtent, PageRoadAutoOrientation
 */
#include "api/pageroad.h"

#include <cstring>

#include "frame/identify.h"
#include "frame/log.h"
#include "frame/settings.h"

namespace {
constexpr uint32_t kLevel = 0x80000001;
}

bool PageRoadReadKey(const NIDATA* pNi, const char* key, int32_t* pValue) {
  char section[OV_MATCHED_DEVICE_SIZE + 1];
  memset(section, 0, sizeof section);
  if (pNi) memcpy(section, pNi->PIDVID, OV_MATCHED_DEVICE_SIZE);
  if (section[0] == 0) {
    memset(section, 0, sizeof section);
    GetMatchedDevice(section, OV_MATCHED_DEVICE_SIZE);
    section[OV_MATCHED_DEVICE_SIZE] = 0;
  }
  int32_t v = 0;
  int size = sizeof v;
  if (ReadScannerSettings(OV_INI_FILENAME, section, key, &v, &size, 'i') != 0) return false;
  *pValue = v;
  return true;
}

int64_t PageRoadSourceExtent(const NIINIMAGE& in) {
  return (static_cast<int64_t>(in.Line) + in.y - 1) * static_cast<int64_t>(in.BytesPerLine) +
         ((static_cast<int64_t>(in.Pixel) + in.x) * in.BitsPerPixel + 7) / 8;
}

long PageRoadAutoOrientation(const char* fn, char** pDes, NIDATA* pNi, long msg, long* pStatus, int* pRan) {
  (void)pStatus;
  *pRan = 0;
  const NIOUTIMAGE& out = pNi->OutImage;
  const NIINIMAGE& in = pNi->InImage;
  if (!pDes || !*pDes || (out.AutoCrop & 0x04) || (out.Rotate != 2 && out.Rotate != 6) || out.AOMode == 6 ||
      in.XRes == 0 || in.YRes == 0 || out.ImageWidth > 4u * in.XRes || out.ImageHeight > 4u * in.YRes)
    return msg;
  /* The orientation export is not part of this build: the card stays as
   * cropped, and the log says why. */
  OV_LOG(kLevel, "Out: %s already finished!!AutoOrientation begins.\n", fn);
  OV_LOG(kLevel, "Warning!! AutoOrientation is not available. Skip it. Width=%u, Height=%u, Rotate=%d\n",
         static_cast<unsigned>(out.ImageWidth), static_cast<unsigned>(out.ImageHeight), out.Rotate);
  OV_LOG(kLevel, "Out: %s already finished!!AutoOrientation ends.\n", fn);
  return msg;
}
