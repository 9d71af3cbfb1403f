/*
 * qt5820_scanparam.cpp - scan parameters and the scan window
 *
 *   CQT5820::SetScanParameter
 *   CQT5820::FindRes, FindXResYRes, FindClosedRes, FindClosedXResYRes
 *
 * The application's request is checked against the device information; when
 * the device cannot scan exactly what was asked (another resolution, line art
 * or halftone it cannot make) the window asks for gray or colour and the scan
 * job converts in software with the rates set here (8.8 fixed point, scanned
 * units per application unit). The horizontal rate is always the horizontal
 * ratio, so a 600 x 300 window of a 600 x 600 request is not stretched.
 */
#include <cstring>
#include <vector>

#include "driver/bitstream.h"
#include "driver/abilities.h"
#include "driver/datatype.h"
#include "driver/debug.h"
#include "driver/qt5820.h"
#include "driver/recorddump.h"
#include "driver/swconvert.h"

namespace {
const char kHead[] = "at CQT5820::SetScanParameter(LPSCANPARAMETER pParameter)\n";

// Raises with the function's heading put before the reason. A text too long for the 256 bytes is
// cut by snprintf, not overrun.
[[noreturn]] void Fail(DWORD code, const char* reason) {
  char text[256];
  snprintf(text, sizeof(text), "%s%s", kHead, reason);
  KRMFP_RAISE(code, text);
}

/* Every value of a numeric tag, or false when the tag is missing. */
bool LoadAll(KRMFP_TagStream* tags, DWORD tag, std::vector<QWORD>* values) {
  DWORD n = 0;
  if (!tags || !tags->searchbyTagIndex(tag, &n)) return false;
  // The number of values is the data size divided by the element size: 6 bytes of a 2 byte type
  // are 3 values. An unknown type of size 0 gives an empty list instead of a division by zero, and
  // the tag still counts as present.
  DWORD size = KRMFP_DataType::SizeOfDataType(tags->getDataType(n));
  values->assign(size ? tags->getDataSize(n) / size : 0, 0);
  if (!values->empty()) tags->LoadQWORDs(values->data(), n);
  return true;
}

/* First value of a tag (low byte), or `fallback` without the tag. */
BYTE FirstByte(KRMFP_TagStream* tags, DWORD tag, BYTE fallback) {
  DWORD n = 0;
  if (!tags || !tags->searchbyTagIndex(tag, &n)) return fallback;
  QWORD v = 0;
  tags->LoadQWORD(&v, n, 0);
  return static_cast<BYTE>(v & 0xFF);
}
}  // namespace

// Compares only the low 16 bits of each entry. A null or empty list finds nothing.
bool CQT5820::FindRes(WORD res, QWORD* list, int n) {
  for (int i = 0; list && i < n; ++i)
    if (static_cast<WORD>(list[i] & 0xFFFF) == res) return true;
  return false;
}

// A device that cannot scan with different rates takes only equal ones, and then only the
// horizontal list is consulted. Otherwise each axis is looked up on its own.
bool CQT5820::FindXResYRes(WORD x, WORD y, QWORD* xList, int xn, QWORD* yList, int yn, bool xyDiffer) {
  if (xyDiffer) return FindRes(x, xList, xn) && FindRes(y, yList, yn);
  return x == y && FindRes(x, xList, xn);
}

// Returns the smallest listed value not below res, or the largest one if all are below. From 200,
// 300 and 600, a request for 250 gives 300 and one for 1200 gives 600. An empty list gives 0,
// which SetScanParameter refuses.
WORD CQT5820::FindClosedRes(WORD res, QWORD* list, int n) {
  if (!list || n <= 0) return 0;
  WORD best = 0xFFFF; /* none found yet */
  WORD largest = 0;
  for (int i = 0; i < n; ++i) {
    WORD v = static_cast<WORD>(list[i] & 0xFFFF);
    if (v >= res && v < best) best = v;
    if (v > largest) largest = v;
  }
  return best != 0xFFFF ? best : largest;
}

// If both axes must be equal, the larger request decides for both, so neither axis is scanned more
// coarsely than the list requires. A request of 300 x 600 becomes 600 x 600 when 600 is listed.
void CQT5820::FindClosedXResYRes(WORD* x, WORD* y, WORD xReq, WORD yReq, QWORD* xList, int xn, QWORD* yList, int yn,
                                 bool xyDiffer) {
  if (xyDiffer) {
    *x = FindClosedRes(xReq, xList, xn);
    *y = FindClosedRes(yReq, yList, yn);
  } else if (xReq > yReq) {
    *x = *y = FindClosedRes(xReq, xList, xn);
  } else {
    *x = *y = FindClosedRes(yReq, yList, yn);
  }
}

// Builds the window in a local variable and stores it, with the parameters, only after every check
// has passed, so a refused request leaves the stored window and parameters as they were. During a
// job it returns TRUE and changes nothing, because the job's buffers were sized from the stored
// values.
BOOL CQT5820::SetScanParameter(LPSCANPARAMETER pParameter) {
  if (m_bJobStarted) {
    Debug::LogToFile("  ret<true> -- In m_bJobStarted state");
    return TRUE;
  }
  if (!pParameter) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  if (!Lock()) return FALSE;
  DumpSCANPARAMETER(pParameter);
  m_bSoftwareConvert = false;
  DWORD code = QUOX_SUCCESS;
  try {
    if (!m_pKRMFP_Driver) Fail(QUOX_GENERAL_FAILURE, "m_pKRMFP_Driver==NULL");
    /* Values the window arithmetic divides by. */
    if (pParameter->XRes == 0 || pParameter->YRes == 0 || pParameter->PixelNum == 0 || pParameter->LineNum == 0)
      Fail(QUOX_INVALID_ARGUMENT, "XRes==0 || YRes==0 || PixelNum==0 || LineNum==0");

    BYTE light = 0;
    m_pKRMFP_Driver->ReadLightStatus(&light);
    // A lamp that is off is switched on, but the request still fails; the application has to call
    // again once the lamp is ready.
    if (light == 0) {
      m_pKRMFP_Driver->SendLightControl(1);
      Fail(QUOX_LAMP_NOT_READY, "LightStatus==0");
    }
    if (light == 2) Fail(QUOX_LAMP_NOT_READY, "LightStatus==2");

    KRMFP_ScanWindow w;
    memset(&w, 0, sizeof(w));
    // Set for the modes that scan a single channel, where the colour filter chooses which one.
    bool channelRule = false;
    switch (pParameter->ScanMode) {
      case 4:
        if (pParameter->BitsPerPixel != 24) Fail(QUOX_INVALID_ARGUMENT, "pParameter->ScanMode=4 but pParameter->BitsPerPixel!=24");
        w.ImageMode = 5;
        break;
      case 2:
        if (pParameter->BitsPerPixel != 8) Fail(QUOX_INVALID_ARGUMENT, "pParameter->ScanMode=2 but pParameter->BitsPerPixel!=8");
        channelRule = true;
        break;
      case 0:
      case 1: {
        if (pParameter->BitsPerPixel != 1) Fail(QUOX_LINEART_DEPTH, "pParameter->ScanMode=0 but pParameter->BitsPerPixel!=1");
        if (pParameter->ScanMode == 0) {
          std::vector<QWORD> modes;
          bool deviceLineArt = false;
          if (LoadAll(m_pKRMFP_TagStream, KRMFP_Device_Information_Tag::SUPPORTED_SCAN_MODE, &modes))
            for (QWORD m : modes) deviceLineArt |= m == 0;
          // Line art is left to the device if mode 0 is among its scan modes. Otherwise one gray
          // channel is scanned and converted in software.
          if (deviceLineArt) {
            w.ImageMode = 0;
          } else {
            m_bSoftwareConvert = true;
            channelRule = true;
          }
        } else {
          DWORD index = 0;
          // The caller's structure is changed here: pattern 0 becomes 1, with index 0. Other
          // numbers are reduced to 0 to 15, so 16 gives 15 and 17 wraps round to 0.
          if (pParameter->HTPatternNo == 0)
            pParameter->HTPatternNo = 1;
          else
            index = (pParameter->HTPatternNo - 1u) & 15u;
          gHalftoneIndex = index;
          m_bSoftwareConvert = true;
          channelRule = true;
        }
        break;
      }
      default:
        Fail(QUOX_INVALID_ARGUMENT, "switch(pParameter->ScanMode){default:}");
    }
    if (channelRule) {
      switch (pParameter->ColorFilter) {
        case 0:
          // Without a filter, capability bit 0x10 selects mode 4; a device lacking it scans mode
          // 2, the same as filter 2.
          w.ImageMode = (m_ScannerAbilityEx.ScannerCapability & 0x10) ? 4 : 2;
          break;
        case 1:
        case 2:
        case 3:
          w.ImageMode = pParameter->ColorFilter;
          break;
        default:
          Fail(QUOX_INVALID_ARGUMENT, "switch(pParameter->ColorFilter){default:}");
      }
    }

    /* Resolution. */
    std::vector<QWORD> xs, ys;
    if (!LoadAll(m_pKRMFP_TagStream, KRMFP_Device_Information_Tag::XRESOLUTION, &xs))
      Fail(QUOX_GENERAL_FAILURE,
           "m_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::XRESOLUTION,&dwTagN)!=true");
    if (!LoadAll(m_pKRMFP_TagStream, KRMFP_Device_Information_Tag::YRESOLUTION, &ys))
      Fail(QUOX_GENERAL_FAILURE,
           "m_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::YRESOLUTION,&dwTagN)!=true");
    const bool xyDiffer = m_pKRMFP_BitStream && m_pKRMFP_BitStream->CheckBit(SUPPORT_XY_DIFFERENCE_BIT);
    const int xn = static_cast<int>(xs.size()), yn = static_cast<int>(ys.size());
    // For this flag a 600 x 600 request is scanned at 600 x 300 and the missing lines are made in
    // software. A device that cannot use different rates per axis fails the lookup below, since
    // 600 and 300 are not equal.
    const bool half = (pParameter->ExtScanParam & 0x20) && pParameter->XRes == 600 && pParameter->YRes == 600;
    if (half) {
      Debug::LogToFile("pParameter->ExtScanParam & 0x20");
      if (!FindXResYRes(600, 300, xs.data(), xn, ys.data(), yn, xyDiffer))
        Fail(QUOX_INVALID_ARGUMENT,
             "if(FindXResYRes(600,300,pqwAllXRes,dwAllXResN,pqwAllYRes,dwAllYResN,m_pKRMFP_BitStream->CheckBit("
             "SUPPORT_XY_DIFFERENCE_BIT)))=>else");
      w.XRes = 600;
      w.YRes = 300;
      m_bSoftwareConvert = true;
    } else {
      Debug::LogToFile("dwAllYResN=%d", yn);
      if (FindXResYRes(pParameter->XRes, pParameter->YRes, xs.data(), xn, ys.data(), yn, xyDiffer)) {
        w.XRes = pParameter->XRes;
        w.YRes = pParameter->YRes;
      } else {
        Debug::LogToFile("FindClosedXResYRes");
        FindClosedXResYRes(&w.XRes, &w.YRes, pParameter->XRes, pParameter->YRes, xs.data(), xn, ys.data(), yn,
                           xyDiffer);
        m_bSoftwareConvert = true;
      }
      // Low resolutions with ScanMethod 1 are scanned at 300 x 300 and reduced in software. This
      // replaces the choice made above, even an exact match.
      if (pParameter->XRes <= 299 && pParameter->YRes <= 299 && pParameter->ScanMethod == 1) {
        w.XRes = w.YRes = 300;
        m_bSoftwareConvert = true;
      }
    }
    if (w.XRes == 0 || w.YRes == 0) Fail(QUOX_GENERAL_FAILURE, "ScanWindow.XRes==0 || ScanWindow.YRes==0");
    Debug::LogToFile("  pParameter->ExtScanParam & 0x20=%d", pParameter->ExtScanParam & 0x20);
    for (int i = 0; i < 2; ++i) {
      Debug::LogToFile("  pParameter->XRes=%u", pParameter->XRes);
      Debug::LogToFile("  pParameter->YRes=%u", pParameter->YRes);
      Debug::LogToFile("  ScanWindow.XRes=%u", w.XRes);
      Debug::LogToFile("  ScanWindow.YRes=%u", w.YRes);
    }

    /* Geometry. */
    w.XStart = static_cast<DWORD>(static_cast<QWORD>(pParameter->Left) * w.XRes / 300);
    w.YStart = static_cast<DWORD>(static_cast<QWORD>(pParameter->Top) * w.YRes / 300);
    // Scales the requested size to the scan resolution: 1275 pixels at 150 scanned at 300 make
    // 2550. Multiplying first, in 64 bits, keeps the precision.
    QWORD width = static_cast<QWORD>(pParameter->PixelNum) * w.XRes / pParameter->XRes;
    QWORD length = static_cast<QWORD>(pParameter->LineNum) * w.YRes / pParameter->YRes;
    Debug::LogToFile("  ScanWindow.Width(%d)  = pParameter->PixelNum(%d) * ScanWindow.XRes(%d) / pParameter->XRes(%d)",
                     static_cast<int>(width), pParameter->PixelNum, w.XRes, pParameter->XRes);
    // The device wants widths in multiples of this value. Without a tag, line art uses 8, so that
    // a line fills whole bytes, and the other modes use 1.
    BYTE boundary;
    switch (w.ImageMode) {
      case 0:
        boundary = FirstByte(m_pKRMFP_TagStream, KRMFP_Device_Information_Tag::LINEART_PIXEL_BOUNDARY, 8);
        break;
      case 5:
        boundary = FirstByte(m_pKRMFP_TagStream, KRMFP_Device_Information_Tag::COLOR_PIXEL_BOUNDARY, 1);
        break;
      default:
        boundary = FirstByte(m_pKRMFP_TagStream, KRMFP_Device_Information_Tag::GRAY_PIXEL_BOUNDARY, 1);
        break;
    }
    if (boundary == 0) boundary = 1; /* a boundary of 0 means none */
    // Only an unconverted page needs trimming, as the converter is given both widths. Testing
    // PixelNum is enough, because without conversion both resolutions are equal and so the width
    // is still PixelNum here.
    m_bDiscardPixel = !m_bSoftwareConvert && (pParameter->PixelNum % boundary) != 0;
    // Rounds up to the next multiple: 1275 with a boundary of 8 becomes 1280.
    width = (width + boundary - 1) / boundary * boundary;
    // Scaling down can reach zero: one line asked at 600 and scanned at 300 gives a length of 0.
    if (width == 0 || length == 0 || width > 0xFFFFFFFFull || length > 0xFFFFFFFFull)
      Fail(QUOX_INVALID_ARGUMENT, "ScanWindow.Width or ScanWindow.Length out of range");
    w.Width = static_cast<DWORD>(width);
    w.Length = static_cast<DWORD>(length);
    Debug::LogToFile("  ScanWindow.Width(%d), byPixelBoundaryValue(%d) ", static_cast<int>(w.Width), boundary);
    // The paper length counts in 1/1200 inch, so 13200 at 300 lines per inch is 3300 lines. 0 is
    // passed on as 0.
    w.MaxPaperLength =
        pParameter->wPaperLength == 0 ? 0 : static_cast<DWORD>(pParameter->wPaperLength / 1200.0 * w.YRes);

    m_bInterlaceDuplex = false;
    // The numbers do not run in parallel: method 5 is source 2 and method 4 is source 3. Only
    // method 4 delivers interlaced front and rear lines.
    switch (pParameter->ScanMethod) {
      case 0:
        w.ImageSource = 0;
        break;
      case 1:
        w.ImageSource = 1;
        break;
      case 5:
        w.ImageSource = 2;
        break;
      case 4:
        w.ImageSource = 3;
        m_bInterlaceDuplex = true;
        break;
      default:
        Fail(QUOX_INVALID_ARGUMENT, "switch(pParameter->ScanMethod){default:}");
    }
    // These bits are set only for a scanner with a roller feeder. Bits 0x2 and 0x4 also need
    // 0x8000 in ExtScanParam; 0x400 then suppresses 0x2, and 0x4 needs both the capability and
    // 0x1000.
    if (m_ScannerAbility.ScanMethod & kRollerADFType) {
      if ((m_ScannerAbilityEx.ScannerCapability2 & 0x80000) && pParameter->EnableBatchScan == 1) {
        w.ADFCapability |= 0x1;
        Debug::LogToFile("  ScanWindow.ADFCapability=%d", w.ADFCapability);
      }
      if (pParameter->ExtScanParam & 0x8000) {
        if (!(pParameter->ExtScanParam & 0x400)) w.ADFCapability |= 0x2;
        if ((m_ScannerAbilityEx.ScannerCapability2 & 0x1000000) && (pParameter->ExtScanParam & 0x1000))
          w.ADFCapability |= 0x4;
      }
    }
    w.CompressType = 0;
    w.PagesPerJob = pParameter->byTotalpages;

    if (m_bSoftwareConvert) {
      // Taken from the final, rounded window. A width of 2552 for 1275 pixels gives 2.0016 * 256,
      // cut to 512, and 300 lines scanned for 600 requested give 128.
      double rx = static_cast<double>(w.Width) / pParameter->PixelNum;
      double ry = static_cast<double>(w.Length) / pParameter->LineNum;
      m_lYRate = static_cast<int64_t>(ry * 256);
      m_lXRate = static_cast<int64_t>(rx * 256);
    }
    m_KRMFP_ScanWindow = w;
    m_ScanParameter = *pParameter;
    DumpKRMFP_ScanWindow(&m_KRMFP_ScanWindow);
  } catch (const KRMFP_Error& e) {
    code = e.getErrorStatusCode();
  }
  // Placed after the catch block, so the lock is given back on success and on failure alike.
  Unlock();
  ClearWarning();
  SetCodes(code);
  Debug::LogToFile("ret<%s>", code == QUOX_SUCCESS ? "true" : "false");
  return code == QUOX_SUCCESS ? TRUE : FALSE;
}
