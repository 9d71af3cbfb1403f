/*
 * pageroad.cpp - pieces shared by the whole-page crop exports
 *
 *   PageRoadReadKey, PageRoadSourceExtent, PageRoadDescribeOutput, PageRoadAutoOrientation
 */
#include "api/pageroad.h"

#include <cstring>

#include "api/cropparams.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/identify.h"
#include "frame/log.h"
#include "frame/settings.h"

long INT_AutoOrientation(const char* pSrc, char** pDes, NIDATA* pNi, long lReserved, long* pStatus);

namespace {
constexpr uint32_t kLevel = 0x80000001;
}

bool PageRoadReadKey(const NIDATA* pNi, const char* key, int32_t* pValue) {
  char section[OV_MATCHED_DEVICE_SIZE + 1];
  SettingsSectionOf(pNi ? pNi->PIDVID : nullptr, section);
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

void PageRoadDescribeOutput(const NIDATA* pNi, NIDATA* pCopy) {
  memcpy(pCopy, pNi, sizeof *pCopy);
  const NIINIMAGE& in = pNi->InImage;
  const NIOUTIMAGE& out = pNi->OutImage;
  // The strip road delivers its own format, not necessarily the one OutMode
  // names: an 8-bit page stays 8-bit, a colour page asked for gray or black
  // and white stays colour. Nor need its pixels be BitsPerPixel's: the road
  // draws pixels of its output sequence, so 24- or 32-bit pixels under the
  // gray mode come out as 8 bits and 32-bit ones under mode 4 as 24 unless
  // OutMode asks for 32. The orientation must read the block as it is.
  long bits = 0, seq = 0;
  cdcxOutputFormat(in.BitsPerPixel, cdcxChannelSeq(in.ScanMode & 0x7F), out.OutMode, &bits, &seq);
  bits = cdcOutputBitsOfSeq(seq);
  pCopy->InImage.ScanMode = static_cast<uint8_t>(cdcxOutputMode(bits, seq));
  pCopy->InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  pCopy->InImage.SamplesPerPixel = static_cast<uint8_t>(bits == 24 ? 3 : bits == 32 ? 4 : 1);
  pCopy->InImage.Pixel = out.ImageWidth;
  pCopy->InImage.Line = out.ImageHeight;
  pCopy->InImage.x = 0;
  pCopy->InImage.y = 0;
  pCopy->InImage.BytesPerLine = static_cast<uint32_t>((static_cast<uint64_t>(out.ImageWidth) * bits + 7) / 8);
  pCopy->OutImage.Rotate = 2;
  pCopy->OutImage.AOMode = 6;
  pCopy->OutImage.OVJPGImageId = 0;
  pCopy->OutImage.AutoCrop = 0;
  pCopy->OutImage.Merge2Side = 0;
  pCopy->OutImage.EdgeCleanup = 0;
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
  PageRoadDescribeOutput(pNi, &copy);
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
