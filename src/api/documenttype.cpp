/*
 * documenttype.cpp - exported document-type classification
 *
 *   Export   DocumentType
 *
 * The page region inside the record's edge margins goes to the colour
 * classifier, or to the border-histogram variant for the customer model.
 * The answer becomes the status: -1041 text, -1042 photo, -1043 mixed (a
 * card-sized page counts as mixed); no class leaves the classifier's status.
 * The variant's photo threshold ("DTMARLISLEPhotoThreshold", default 68)
 * is read on the first call of the process and kept.
 */
#include <algorithm>
#include <climits>
#include <cstdio>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "features/dtdocumenttype.h"
#include "frame/identify.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tiff.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLog = 0x80000001u;
constexpr unsigned long kDefaultPhotoThreshold = 68;

// Set by the first call that reaches the threshold, whether or not the setting could be used.
bool gThresholdRead = false;
unsigned long gPhotoThreshold = kDefaultPhotoThreshold;

// Limits a 64-bit size to what an int can hold instead of letting it wrap. A size of 3000000000
// becomes 2147483647.
int ClampInt(int64_t v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v)); }

// Used for the diagnostic image alone. Depths other than 8 and 24 bits, 32 included, give 0.
int DumpMode(int bits) { return bits == 8 ? 2 : (bits == 24 ? 4 : 0); }

void ReadPhotoThreshold(const NIDATA* pNi) {
  if (gThresholdRead) return;
  // Marked before the read, so a missing or unusable setting is not looked up again for each page.
  // The section comes from the first page's device and then holds for the process.
  gThresholdRead = true;
  char section[OV_MATCHED_DEVICE_SIZE + 1];
  SettingsSectionOf(pNi->PIDVID, section);
  int value = 0;
  int size = sizeof value;
  if (ReadScannerSettings(OV_INI_FILENAME, section, "DTMARLISLEPhotoThreshold", &value, &size, 'i') != 0)
    return;
  // The value is checked while it is still a signed int. A negative one would turn into a huge
  // threshold in the unsigned variable below; on refusal the default stays in force.
  if (value < 0 || value > 255) {
    OV_LOG(kLog, "Warning!!Wrong INI value: DTMARLISLEPhotoThreshold=%d, use the default value.\n", value);
    return;
  }
  gPhotoThreshold = static_cast<unsigned long>(value);
}

long INT_DocumentType(char* pSrc, NIDATA* pNi, long* pStatus) {
  OV_LOG(kLog, "In\n");
  long status = SS_SUCCESS;
  long msg = ERR_SUCCESS;
  do {
    if (pNi == nullptr) {
      OV_LOG(kLog, "In: pSrc=%p, pNi=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pNi));
      OV_LOG(kLog, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
      status = SS_NORECORD;
      msg = ERR_BADVALUE;
      break;
    }
    const NIINIMAGE& in = pNi->InImage;
    const int64_t minRow = (int64_t(in.BitsPerPixel) * in.Pixel + 7) / 8;
    // Rows are stepped by the longer of the recorded and the computed length, so a BytesPerLine of
    // 0 falls back to packed rows.
    const int64_t L = std::max<int64_t>(in.BytesPerLine, minRow);
    if (pSrc) {
      const int64_t rowFloor = (int64_t(in.x) + in.Pixel) * in.BitsPerPixel;
      // The last row counts up to the window's right edge and not for its full line distance,
      // since a buffer may end there. 100 lines of 2550 pixels at 24 bits, with no offset and 7650
      // bytes a line, give 99 * 7650 + 7650 = 765000 bytes.
      const int64_t extent = (int64_t(in.y) + in.Line - 1) * in.BytesPerLine + (rowFloor + 7) / 8;
      if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
      msg = MemoryAllocationTest(pSrc, 1, ClampInt(extent), &status);
      if (msg < 0) break;
    }
    OV_LOG(kLog, "In: pSrc=%p, pNi=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pNi));
    if (pSrc) {
      char name[32];
      snprintf(name, sizeof name, "OVDT_%04u_pSrc.tif", unsigned(in.CurPages % 10000));
      DebugSaveImage(1, pSrc, ClampInt(int64_t(in.x) + in.Pixel), ClampInt(int64_t(in.y) + in.Line),
                     ClampInt(in.BytesPerLine), DumpMode(in.BitsPerPixel), in.XRes, in.YRes, name);
    }
    OV_LOG(kLog, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    OV_LOG(kLog, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", in.x,
           in.y, int(in.Pixel), int(in.Line));
    OV_LOG(kLog,
           "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, "
           "pNi->InImage.YRes=%d\n",
           in.BitsPerPixel, int(in.BytesPerLine), in.XRes, in.YRes);
    OV_LOG(kLog, "In: pNi->OutImage.Edge.Left=%d, Top=%d, Right=%d, Bottom=%d\n", pNi->OutImage.Edge.Left,
           pNi->OutImage.Edge.Top, pNi->OutImage.Edge.Right, pNi->OutImage.Edge.Bottom);
    // A null source is refused only here, after the record's values have been logged, which is why
    // the size test and the image dump above are guarded by pSrc.
    if (pSrc == nullptr) {
      OV_LOG(kLog, "Error!!Illegal input buffer: pSrc=%p\n", static_cast<void*>(pSrc));
      status = SS_ILLEGALINPUTBUFFER;
      msg = ERR_ILLEGALINPUTBUFFER;
      break;
    }
    const int mode = in.ScanMode & 0x7F;
    if (mode <= 1) {
      OV_LOG(kLog, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
      status = SS_MODEUNSUPPORTED;
      msg = ERR_BADVALUE;
      break;
    }
    ReadPhotoThreshold(pNi);
    // Modes other than 4, 8 and 16 go on with order 0 and are not refused.
    const long channelSeq = mode == 4 ? 1 : (mode == 8 ? 2 : (mode == 16 ? 5 : 0));
    const NIEDGE& e = pNi->OutImage.Edge;
    // The margins are taken off in 64 bits, so margins wider than the page give a negative size
    // and not a wrapped one. 2550 pixels with 100 on both sides leave 2350.
    const int64_t width = int64_t(in.Pixel) - e.Left - e.Right;
    const int64_t height = int64_t(in.Line) - e.Bottom - e.Top;
    // Margins that leave nothing to look at count as success without a class, and the classifier
    // is not called.
    if (width <= 0 || height <= 0) {
      OV_LOG(kLog, "NIDATA.OutImage.Edge range has covered the whole image. No need to check document type.\n");
      status = SS_SUCCESS;
      msg = ERR_SUCCESS;
      break;
    }
    // The region starts inside the window by the top and left margins. The full line length L is
    // still passed on, because the region's rows are narrower than the distance between them.
    const char* page = pSrc + (int64_t(in.y) + e.Top) * L + ((int64_t(in.x) + e.Left) * in.BitsPerPixel + 7) / 8;
    const uint8_t* region = reinterpret_cast<const uint8_t*>(page);
    long type = OVDTType_None;
    long result = 0;
    if (!IsMarlisle) {
      result = dtDTDocumentType(region, in.BitsPerPixel, channelSeq, long(width), long(height), long(L), in.XRes,
                                in.YRes, &type, &status);
      // A recognised class overwrites the status the classifier left; with no class that status
      // goes to the caller as it is.
      if (type == OVDTType_Text) {
        status = SS_DOCTYPE_TEXT;
      } else if (type == OVDTType_Photo) {
        status = SS_DOCTYPE_PHOTO;
      } else if (type == OVDTType_Mixed) {
        status = SS_DOCTYPE_MIXED;
      } else if (type == OVDTType_Card) {
        OV_LOG(kLog, "OVDTType_Card type image belongs to SS_DOCTYPE_MIXED.\n");
        status = SS_DOCTYPE_MIXED;
      }
    } else {
      result = dtDTDocumentType_Marlisle(region, in.BitsPerPixel, channelSeq, long(width), long(height), long(L),
                                         in.XRes, in.YRes, gPhotoThreshold, &type, &status);
      // In this variant photo is the one class turned into a status here. For other answers the
      // status set by the variant itself stands.
      if (type == OVDTType_Photo) status = SS_DOCTYPE_PHOTO;
    }
    // Negative results alone become the return code; a positive one is dropped.
    if (result < 0) msg = result;
  } while (false);
  if (pStatus) *pStatus = status;
  OV_LOG(kLog, "Out: Msg=%d, Status=%d\n", int(msg), int(status));
  return msg;
}

}  // namespace

// The answer travels in the status, so no image is produced and the destination argument is left
// untouched.
extern "C" ORVANE_API long DocumentType(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pDes;
  (void)pReserved;
  return INT_DocumentType(pSrc, pNi, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
