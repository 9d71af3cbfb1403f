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

long INT_AutoOrientation(const char* pSrc, char** pDes, NIDATA* pNi, long lReserved, long* pStatus);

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
  *pRan = 0;
  const NIOUTIMAGE& out = pNi->OutImage;
  const NIINIMAGE& in = pNi->InImage;
  if (!pDes || !*pDes || (out.AutoCrop & 0x04) || (out.Rotate != 2 && out.Rotate != 6) || out.AOMode == 6 ||
      in.XRes == 0 || in.YRes == 0 || out.ImageWidth > 4u * in.XRes || out.ImageHeight > 4u * in.YRes)
    return msg;
  OV_LOG(kLevel, "Out: %s already finished!!AutoOrientation begins.\n", fn);
  NIDATA copy;
  memcpy(&copy, pNi, sizeof copy);
  const int mode = out.OutMode & 0x7F;
  copy.InImage.ScanMode = static_cast<uint8_t>(mode);
  // A black-and-white output is described as 1 bit: read as 8-bit rows it
  // would run past the end of each packed line.
  const int bits = mode == OV_MODE_COLOR ? 24 : (mode == OV_MODE_COLOR32 || mode == OV_MODE_COLOR32R) ? 32
                   : mode == OV_MODE_BW ? 1 : 8;
  copy.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  copy.InImage.SamplesPerPixel = static_cast<uint8_t>(bits == 24 ? 3 : bits == 32 ? 4 : 1);
  copy.InImage.Pixel = out.ImageWidth;
  copy.InImage.Line = out.ImageHeight;
  copy.InImage.x = 0;
  copy.InImage.y = 0;
  copy.InImage.BytesPerLine = static_cast<uint32_t>((static_cast<uint64_t>(out.ImageWidth) * bits + 7) / 8);
  copy.OutImage.Rotate = 2;
  copy.OutImage.AOMode = 6;
  copy.OutImage.OVJPGImageId = 0;
  copy.OutImage.AutoCrop = 0;
  copy.OutImage.Merge2Side = 0;
  copy.OutImage.EdgeCleanup = 0;
  long status = pStatus ? *pStatus : 0;
  const long result = INT_AutoOrientation(*pDes, pDes, &copy, 0, &status);
  *pRan = 1;
  if (pStatus) *pStatus = status;
  if (result >= 0) {
    pNi->OutImage.ImageWidth = copy.OutImage.ImageWidth;
    pNi->OutImage.ImageHeight = copy.OutImage.ImageHeight;
  }
  OV_LOG(kLevel, "Out: %s already finished!!AutoOrientation ends.\n", fn);
  return result;
}
