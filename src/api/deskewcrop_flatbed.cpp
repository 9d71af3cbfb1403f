/*
 * deskewcrop_flatbed.cpp - whole-page crop-and-deskew of flatbed pages
 *
 *   Document store    MCD_NextIndex, MCDStoreRelease
 *   Flatbed road      DeskewCropFlatbed (INT_DeskewCrop with ScanType 0)
 *   Open cover        DeskewCrop_FB_NoUpperCover, INT_DeskewCrop_FB_NoUpperCover
 *   Other searches    SwitchBackgroundFlatbed (one page-size image),
 *                     DetectAngleFlatbed (the geometry table only, sent to
 *                     the diagnostic upload when debug bit 28 asks),
 *                     DetectUploadNamesFor
 *
 * A flatbed page may hold several documents. The multi-document search cuts
 * every one out into the document store; each passes edge clean-up when the
 * record asks for it; the first is handed out at once and GetMultipleImage
 * hands out the others.
 *
 * A new search first releases what the store still holds, so the search
 * never writes into arrays sized for an earlier page. Edge clean-up reads a
 * document and writes a new block; the document is replaced only when the
 * clean-up succeeds, and kept as it was otherwise.
 *
 * With the cover open the page is scanned twice, lamp on and lamp off; the
 * lamp-off scan holds the room light alone, and the flatbed road runs on
 * their difference, in which the backing is dark.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/exportguard.h"
#include "api/multiimage.h"
#include "api/pageroad.h"
#include "api/sourceread.h"
#include "corrections/zephra.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/product.h"
#include "frame/tiff.h"
#include "multicrop/multicrop.h"
#include "frame/team.h"

int MCD_NextIndex = 0;

void MCDStoreRelease() {
  MCDFreeImageArray(&MCD_pOutImage, MCD_OutNumber);
  MCDFreeSizeArray(&MCD_pOutWidth);
  MCDFreeSizeArray(&MCD_pOutHeight);
  MCDFreeAngleArray(&MCD_pAngle);
  MCD_OutNumber = 0;
  MCD_NextIndex = 0;
}

namespace {

constexpr uint32_t kLevel = 0x80000001;

/* The search option for OutImage.Rotate and whether the caller asked to crop. */
int SearchOption(unsigned rotate, bool crop) {
  switch (rotate) {
    case 0: return crop ? 2 : 0;
    case 1: return crop ? 0 : 3;
    case 2: return crop ? 4 : 6;
    case 3: return crop ? 9 : 11;
    case 4: return crop ? 13 : 15;
    case 5: return crop ? 17 : 19;
    default: return 0;
  }
}

void LogMemoryOnExit() {
  if ((nDebugLevel & OV_DEBUG_MEMORY) && nOVInitializeCount < 1) {
    OV_LOG(kLevel, "Out: Current memory usage: %u\n", MemoryUsage_GetCurrent());
    OV_LOG(kLevel, "Out: Maximum memory usage: %u\n", MemoryUsage_GetMaximum());
  }
}

/* Bits, mode and rows of a flatbed page: 8-bit gray or 24-bit colour, rows
 * at least as long as the packed pixels (longer lines reach the search,
 * which reads packed rows, as a packed copy). */
bool FlatbedBitsOk(const NIINIMAGE& in) { return in.BitsPerPixel == 8 || in.BitsPerPixel == 24; }
bool FlatbedLayoutOk(const NIINIMAGE& in) {
  const int mode = in.ScanMode & 0x7F;
  if ((in.BitsPerPixel == 8) != (mode == 2)) return false;
  if (in.BitsPerPixel == 24 && mode != 4) return false;
  const uint64_t packed = uint64_t{in.Pixel} * (in.BitsPerPixel / 8);
  return in.BytesPerLine == 0 || in.BytesPerLine >= packed;
}

/* Bytes from one line of a flatbed page to the next: BytesPerLine, or the
 * packed length when BytesPerLine is 0 (FlatbedLayoutOk holds). */
uint64_t FlatbedLineBytes(const NIINIMAGE& in) {
  const uint64_t packed = uint64_t{in.Pixel} * (in.BitsPerPixel / 8);
  return in.BytesPerLine > packed ? in.BytesPerLine : packed;
}

/* The multi-document search reads packed rows of the page, which is the
 * window InImage.x, InImage.y of the source lines, as for every export. A
 * window whose lines are longer than its pixels is handed to it as a packed
 * copy, owned by *owner; a packed one is handed over where it lies. Null when
 * the copy cannot be made (its size does not fit or memory is short). */
unsigned char* PackedFlatbedPage(char* pSrc, const NIINIMAGE& in, OvBuffer<uint8_t>* owner) {
  const uint64_t P = in.BitsPerPixel / 8;
  const uint64_t packed = uint64_t{in.Pixel} * P;
  const uint64_t line = FlatbedLineBytes(in);
  unsigned char* window = reinterpret_cast<unsigned char*>(pSrc) + uint64_t{in.y} * line + uint64_t{in.x} * P;
  if (line == packed) return window;
  if (in.Line != 0 && packed > UINT64_MAX / in.Line) return nullptr;
  *owner = OvAlloc<uint8_t>(packed * in.Line, false);
  if (!*owner) return nullptr;
  const uint8_t* s = window;
  uint8_t* d = owner->get();
  for (uint64_t y = 0; y < in.Line; ++y) memcpy(d + y * packed, s + y * line, packed);
  return owner->get();
}

/* Edge clean-up of document i of the store (step 5 of the flatbed road). */
void CleanDocument(int i, const NIDATA* pNi) {
  unsigned char* image = MCD_pOutImage[i];
  const uint64_t w = MCD_pOutWidth[i], h = MCD_pOutHeight[i];
  NIDATA work;
  memset(&work, 0, sizeof work);
  memcpy(work.PIDVID, pNi->PIDVID, sizeof work.PIDVID);
  work.InImage.ScanType = pNi->InImage.ScanType;
  memcpy(work.InImage.Reserved2E, pNi->InImage.Reserved2E, sizeof work.InImage.Reserved2E);
  work.InImage.CurPages = pNi->InImage.CurPages;
  work.InImage.XRes = pNi->InImage.XRes;
  work.InImage.YRes = pNi->InImage.YRes;
  work.InImage.BackgroundColor = pNi->InImage.BackgroundColor;
  work.OutImage.BW.BackgroundOut = pNi->OutImage.BW.BackgroundOut;
  work.OutImage.Gray.BackgroundOut = pNi->OutImage.Gray.BackgroundOut;
  work.OutImage.BackgroundR = pNi->OutImage.BackgroundR;
  work.OutImage.BackgroundG = pNi->OutImage.BackgroundG;
  work.OutImage.BackgroundB = pNi->OutImage.BackgroundB;
  work.OutImage.Edge = pNi->OutImage.Edge;
  const int outMode = pNi->OutImage.OutMode & 0x7F;
  const int mode = outMode != 0 ? outMode : (pNi->InImage.ScanMode & 0x7F);
  work.OutImage.OutMode = static_cast<uint16_t>(outMode);
  work.InImage.ScanMode = static_cast<uint8_t>(mode);
  int bits, samples;
  switch (mode) {
    case 1: bits = 1, samples = 1; break;
    case 2: bits = 8, samples = 1; break;
    case 4: bits = 24, samples = 3; break;
    case 8:
    case 16: bits = 32, samples = 4; break;
    default: bits = pNi->InImage.BitsPerPixel, samples = pNi->InImage.SamplesPerPixel; break;
  }
  work.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  work.InImage.SamplesPerPixel = static_cast<uint8_t>(samples);
  work.InImage.Pixel = static_cast<uint32_t>(w);
  work.InImage.Line = static_cast<uint32_t>(h);
  work.OutImage.ImageWidth = static_cast<uint32_t>(w);
  work.OutImage.ImageHeight = static_cast<uint32_t>(h);
  work.InImage.BytesPerLine = static_cast<uint32_t>((w * static_cast<uint64_t>(bits) + 7) / 8);
  uint8_t edge = pNi->OutImage.EdgeCleanup;
  if ((edge & EDGE_TAIWANIDCARDBORDER) == EDGE_TAIWANIDCARDBORDER) {
    OV_LOG(kLevel, "Warning!! MCD don't support EDGE_TAIWANIDCARDBORDER mode. Change to EDGE_TAIWANIDCARD.\n");
    edge = static_cast<uint8_t>((edge & ~EDGE_TAIWANIDCARDBORDER) | EDGE_TAIWANIDCARD);
  }
  work.OutImage.EdgeCleanup = edge;

  OV_LOG(2, "Call EdgeCleanup().\n");
  char* cleaned = nullptr;
  long status2 = 0;
  const long out = INT_EdgeCleanup(reinterpret_cast<char*>(image), &cleaned, &work, nullptr, &status2);
  if (out != 0) {
    OV_LOG(kLevel, "DeskewCrop out - EdgeCleanup failed! Out=%d, Status=%d\n", static_cast<int>(out),
           static_cast<int>(status2));
    if (cleaned && cleaned != reinterpret_cast<char*>(image)) FreeMemoryBlock(cleaned);
    return;
  }
  if (cleaned && cleaned != reinterpret_cast<char*>(image)) {
    FreeMemoryInternal(image);
    MCD_pOutImage[i] = reinterpret_cast<unsigned char*>(cleaned);
  }
  MCD_pOutWidth[i] = work.OutImage.ImageWidth;
  MCD_pOutHeight[i] = work.OutImage.ImageHeight;
}

}  // namespace

long DeskewCropFlatbed(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus,
                       unsigned char** ppReleaseAfterSearch, bool sourcePacked) {
  MCDStoreRelease();
  long status = SS_SUCCESS;
  auto done = [&](long m) {
    if (pStatus) *pStatus = status;
    LogMemoryOnExit();
    return m;
  };
  const NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  if (!FlatbedBitsOk(in) || !FlatbedLayoutOk(in)) {
    OV_LOG(kLevel, "DeskewCrop out(BITSUNSUPPORTED)\n");
    status = SS_BITSUNSUPPORTED;
    return done(ERR_BADVALUE);
  }
  const int option = SearchOption(out.Rotate, out.AutoCrop != 0);
  OvBuffer<uint8_t> packedCopy;
  unsigned char* page =
      sourcePacked ? reinterpret_cast<unsigned char*>(pSrc) : PackedFlatbedPage(pSrc, in, &packedCopy);
  if (page == nullptr) {
    if (ppReleaseAfterSearch != nullptr && *ppReleaseAfterSearch != nullptr) {
      FreeMemoryInternal(*ppReleaseAfterSearch);
      *ppReleaseAfterSearch = nullptr;
    }
    OV_LOG(kLevel, "DeskewCrop out(Fail-Low Memory)\n");
    status = SS_LOWMEMORY;
    return done(ERR_LOWMEMORY);
  }
  int64_t* xs = nullptr;
  int64_t* ys = nullptr;
  const int rc = MultiCropDeskew(
      in.Pixel, in.Line, page, in.ScanMode, in.XRes, in.YRes, option,
      out.BackgroundR, 2.0, 2.0, 2.0, 2.0, 12.7, out.BackgroundG, out.BackgroundB, out.Gray.BackgroundOut,
      &MCD_pOutImage, &MCD_pOutWidth, &MCD_pOutHeight, out.AutoCrop, in.BackgroundColor, nDebugLevel,
      &MCD_pOutImage, &MCD_pOutWidth, &MCD_pOutHeight, &MCD_OutNumber, &MCD_NextIndex, &MCD_pAngle, out.AdjCrop.Top,
      out.AdjCrop.Bottom, out.AdjCrop.Left, out.AdjCrop.Right, pNi, &xs, &ys, 0, nullptr, 0, 0);
  MCDFreePositionArray(&xs);
  MCDFreePositionArray(&ys);
  packedCopy.reset();
  if (ppReleaseAfterSearch != nullptr && *ppReleaseAfterSearch != nullptr) {
    FreeMemoryInternal(*ppReleaseAfterSearch);
    *ppReleaseAfterSearch = nullptr;
  }
  if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[Interface]\tline: %d: MCDResult=%d\n", __LINE__, rc);
  if (rc == 2) {
    MCDStoreRelease();
    OV_LOG(kLevel, "DeskewCrop out(Fail-Low Memory)\n");
    status = SS_LOWMEMORY;
    return done(ERR_LOWMEMORY);
  }
  if (rc == 3) {
    MCDStoreRelease();
    OV_LOG(kLevel, "DeskewCrop out(not support)\n");
    status = SS_MODEUNSUPPORTED;
    return done(ERR_NOTSUPPORT);
  }
  /* a search that reports success owes at least one document */
  if (rc != 0 || MCD_OutNumber < 1 || MCD_pOutImage == nullptr || MCD_pOutWidth == nullptr ||
      MCD_pOutHeight == nullptr || MCD_pOutImage[0] == nullptr) {
    MCDStoreRelease();
    OV_LOG(kLevel, "DeskewCrop out(unknow fail)\n");
    status = SS_MODULEFAILURE;
    return done(ERR_FAILURE);
  }
  MCD_NextIndex = 0;

  for (int i = 0; i < MCD_OutNumber; ++i) {
    if (MCD_pOutImage[i] == nullptr || MCD_pOutWidth[i] == 0 || MCD_pOutHeight[i] == 0) {
      OV_LOG(2, "EdgeCleanup() by pass because of the wrong arguments.\n");
      continue;
    }
    if (out.EdgeCleanup & (EDGE_AUTOMODE | EDGE_TAIWANIDCARD)) CleanDocument(i, pNi);
  }

  if (*pDes != nullptr && *pDes != pSrc) FreeMemoryBlock(*pDes);
  const int i = MCD_NextIndex;
  out.ImageWidth = static_cast<uint32_t>(MCD_pOutWidth[i]);
  out.ImageHeight = static_cast<uint32_t>(MCD_pOutHeight[i]);
  *pDes = reinterpret_cast<char*>(MCD_pOutImage[i]);
  MCD_pOutImage[i] = nullptr;
  if (pDocInfo && MCD_pAngle) MCDGetSkewedAngle(pDocInfo, i);
  ++MCD_NextIndex;
  status = MCD_OutNumber - MCD_NextIndex;

  OV_LOG(kLevel, "DeskewCrop out(Success)\n");
  if (nDebugLevel & OV_DEBUG_IMAGES) {
    const uint64_t w = out.ImageWidth, h = out.ImageHeight;
    const uint64_t bpl = (w * in.BitsPerPixel + 7) / 8;
    if (w <= INT32_MAX && h <= INT32_MAX && bpl <= INT32_MAX)
      DebugSaveImage(1, *pDes, static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpl), in.ScanMode & 0x7F,
                     in.XRes, in.YRes, "DeskewCrop_FB_out1.tif");
  }
  if (status == 0) MCDStoreRelease();
  return done(ERR_SUCCESS);
}

/* ---- background switch and detection of a flatbed page ---- */

namespace {

/* Releases the store and the two position arrays of one search. */
void ReleaseSearch(int64_t** xs, int64_t** ys) {
  MCDFreePositionArray(xs);
  MCDFreePositionArray(ys);
  MCDStoreRelease();
}

/* The detection upload of a flatbed page: the whole work table, the
 * parameter record and, from a contiguous source, the page. The band export
 * has no contiguous page; its empty image body is refused by the uploader.
 * The uploader sends nothing unless the upload is configured. */
void UploadDetection(const MCDDetectResult* table, int n, const NIDATA* pNi, const char* pSrc, time_t callTime) {
  DetectUploadNames names;
  DetectUploadNamesFor(callTime, &names);
  static const char kLogType[] = "OrvaneDeskewCropOnlyDetectAngle";
  const NIINIMAGE& in = pNi->InImage;
  if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[Interface]\tline:%d: %s \n", __LINE__, names.table);
  const uint64_t tableBytes = uint64_t(n > 0 ? n : 0) * sizeof(MCDDetectResult);
  if (tableBytes <= INT32_MAX)
    Zephra_UploadData(table, static_cast<int>(tableBytes), kLogType, names.table, nullptr, 0);
  if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[Interface]\tline:%d: %s \n", __LINE__, names.record);
  Zephra_UploadData(pNi, static_cast<int>(sizeof(NIDATA)), kLogType, names.record, nullptr, 0);
  if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[Interface]\tline:%d: %s \n", __LINE__, names.image);
  /* The page as it is stored: every line at its line distance, the last one
   * up to its last pixel (the caller's buffer need hold no more). A receiver
   * reads it with the record sent before it (pixels, lines, bytes per line);
   * the packed pixel count alone would cut padded rows into a garbled prefix. */
  const uint64_t packed = uint64_t{in.Pixel} * (in.BitsPerPixel / 8);
  const uint64_t lineBytes = FlatbedLineBytes(in);
  const uint64_t rows = in.Line == 0 ? 0 : uint64_t{in.Line} - 1;
  /* rows x lineBytes + packed <= INT32_MAX, checked before the product is taken */
  const bool fits = packed <= INT32_MAX && (rows == 0 || lineBytes <= (INT32_MAX - packed) / rows);
  const uint64_t bytes = fits && in.Line != 0 ? rows * lineBytes + packed : 0;
  if (!fits) {
    OV_LOG(kLevel, "Warning!! The image is too large to upload.\n");
    return;
  }
  Zephra_UploadData(pSrc, static_cast<int>(bytes), kLogType, names.image, nullptr, 0);
}

double ProductMillimetres(unsigned index, double fallback) {
  double v = fallback;
  if (ProductSetting_Get(0, "", index, &v) != 0 || !(v >= 0) || v > 1000) v = fallback;
  return v;
}

}  // namespace

void DetectUploadNamesFor(time_t callTime, DetectUploadNames* pNames) {
  char text[64] = "";
  struct tm local;
  char stamp[64]; /* asctime_r needs 26 */
  bool ok = localtime_r(&callTime, &local) != nullptr && asctime_r(&local, stamp) != nullptr;
  if (ok) {
    size_t n = strnlen(stamp, sizeof stamp - 1);
    if (n > 0 && stamp[n - 1] == '\n') --n;
    ok = n <= 49;
    if (ok) {
      for (size_t i = 0; i < n; ++i) text[i] = (stamp[i] == ' ' || stamp[i] == ':') ? '_' : stamp[i];
      text[n] = 0;
    }
  }
  const char* join = ok ? "_" : "";
  if (!ok) text[0] = 0;
  snprintf(pNames->table, sizeof pNames->table, "%s%sOVDCODALOG.txt", text, join);
  snprintf(pNames->record, sizeof pNames->record, "%s%sOVDCODANI.txt", text, join);
  snprintf(pNames->image, sizeof pNames->image, "%s%sOVDCODAIMG", text, join);
}

long SwitchBackgroundFlatbed(char* pSrc, char** pDes, NIDATA* pNi, long* pStatus) {
  MCDStoreRelease();
  const NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  auto done = [&](long st, long m) {
    if (pStatus) *pStatus = st;
    return m;
  };
  if (!FlatbedBitsOk(in) || !FlatbedLayoutOk(in)) return done(SS_BITSUNSUPPORTED, ERR_BADVALUE);
  if (in.BackgroundColor >= 128) {
    OV_LOG(kLevel, "not support\n");
    return done(SS_ILLEGALDATA, ERR_NOTSUPPORT);
  }
  const double top = ProductMillimetres(35, 2.0), bottom = ProductMillimetres(36, 2.0);
  const double left = ProductMillimetres(37, 2.0), right = ProductMillimetres(38, 2.0);
  const double gap = ProductMillimetres(39, 12.7);
  OvBuffer<uint8_t> packedCopy;
  unsigned char* page = PackedFlatbedPage(pSrc, in, &packedCopy);
  if (page == nullptr) {
    OV_LOG(kLevel, "SwitchBackground out(Fail-Low Memory)\n");
    return done(SS_LOWMEMORY, ERR_LOWMEMORY);
  }
  int spare = 0;
  int64_t* xs = nullptr;
  int64_t* ys = nullptr;
  const int rc = MultiCropDeskew(
      in.Pixel, in.Line, page, in.ScanMode, in.XRes, in.YRes, 1, out.BackgroundR,
      top, bottom, left, right, gap, out.BackgroundG, out.BackgroundB, out.Gray.BackgroundOut, &MCD_pOutImage,
      &MCD_pOutWidth, &MCD_pOutHeight, out.AutoCrop, in.BackgroundColor, nDebugLevel, &MCD_pOutImage,
      &MCD_pOutWidth, &MCD_pOutHeight, &MCD_OutNumber, &spare, &MCD_pAngle, out.AdjCrop.Top, out.AdjCrop.Bottom,
      out.AdjCrop.Left, out.AdjCrop.Right, pNi, &xs, &ys, 0, nullptr, 0, 0);
  const bool first = MCD_OutNumber >= 1 && MCD_pOutImage && MCD_pOutWidth && MCD_pOutHeight && MCD_pOutImage[0];
  if (rc == 0 && first) {
    const uint64_t w = MCD_pOutWidth[0], h = MCD_pOutHeight[0];
    out.ImageWidth = static_cast<uint32_t>(w);
    out.ImageHeight = static_cast<uint32_t>(h);
    const uint64_t P = (in.ScanMode & 0x7F) == 2 ? 1 : 3;
    void* block = AllocateMemory(*pDes, w * h * P, OV_ALLOC_ZEROFILL);
    if (block == nullptr) {
      OV_LOG(kLevel, "SwitchBackground out(Fail-Low Memory)\n");
      status = SS_LOWMEMORY;
      msg = ERR_LOWMEMORY;
    } else {
      memcpy(block, MCD_pOutImage[0], w * h * P);
      *pDes = static_cast<char*>(block);
      status = MCD_OutNumber - 1 - spare;
      OV_LOG(1, "SwitchBackground out(Success)\n");
      if ((nDebugLevel & OV_DEBUG_IMAGES) && w <= INT32_MAX / 3 && h <= INT32_MAX)
        DebugSaveImage(1, block, static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * P),
                       in.ScanMode & 0x7F, in.XRes, in.YRes, "SwitchBackground_FB_out.tif");
    }
  } else if (rc == 2) {
    OV_LOG(kLevel, "SwitchBackground out(Fail-Low Memory)\n");
    status = SS_LOWMEMORY;
    msg = ERR_LOWMEMORY;
  } else if (rc == 3) {
    OV_LOG(kLevel, "SwitchBackground out(not support)\n");
    status = SS_MODEUNSUPPORTED;
    msg = ERR_NOTSUPPORT;
  } else {
    /* the first image's size only when the search left one */
    out.ImageWidth = first ? static_cast<uint32_t>(MCD_pOutWidth[0]) : 0;
    out.ImageHeight = first ? static_cast<uint32_t>(MCD_pOutHeight[0]) : 0;
    OV_LOG(kLevel, "SwitchBackground out(unknow fail)\n");
    status = SS_MODULEFAILURE;
    msg = ERR_FAILURE;
  }
  ReleaseSearch(&xs, &ys);
  return done(status, msg);
}

long DetectAngleFlatbed(char* pSrc, long lBandCount, MULTIBANDIMAGE* pBands, MCDDetectResult* pTable, long capacity,
                        NIDATA* pNi, long* pStatus, time_t callTime) {
  MCDStoreRelease();
  const NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  const bool band = pSrc == nullptr;
  auto done = [&](long st, long m) {
    if (pStatus) *pStatus = st;
    return m;
  };
  if (!FlatbedBitsOk(in) || (!band && !FlatbedLayoutOk(in))) {
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle out(BITSUNSUPPORTED)\n");
    return done(SS_BITSUNSUPPORTED, ERR_BADVALUE);
  }
  if (nDebugLevel != 0)
    DebugLogPrintf(1, "", "", "[Interface]\tline:%d: *(*pDes+0)=%d \n", __LINE__, static_cast<int>(pTable[0].index));
  int idCard = 0;
  if (pTable[0].index == 1) {
    pTable[0].index = 0;
    if (nDebugLevel != 0) DebugLogPrintf(1, "", "", "[Interface]\tline:%d: It is IDCard! \n", __LINE__);
    idCard = 1;
  }
  OvBuffer<uint8_t> packedCopy;
  unsigned char* page = band ? nullptr : PackedFlatbedPage(pSrc, in, &packedCopy);
  if (!band && page == nullptr) {
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle out(Fail-Low Memory)\n");
    return done(SS_LOWMEMORY, ERR_LOWMEMORY);
  }
  int64_t* xs = nullptr;
  int64_t* ys = nullptr;
  const int rc = MultiCropDeskew(
      in.Pixel, in.Line, page, in.ScanMode, in.XRes, in.YRes, 20, out.BackgroundR,
      2.0, 2.0, 2.0, 2.0, 12.7, out.BackgroundG, out.BackgroundB, out.Gray.BackgroundOut, &MCD_pOutImage,
      &MCD_pOutWidth, &MCD_pOutHeight, out.AutoCrop, in.BackgroundColor, nDebugLevel, &MCD_pOutImage,
      &MCD_pOutWidth, &MCD_pOutHeight, &MCD_OutNumber, &MCD_NextIndex, &MCD_pAngle, out.AdjCrop.Top,
      out.AdjCrop.Bottom, out.AdjCrop.Left, out.AdjCrop.Right, pNi, &xs, &ys, idCard, band ? pBands : nullptr,
      band ? lBandCount : 0, 0);
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  const int n = MCD_OutNumber;
  if (rc == 0 && (n < 1 || !MCD_pOutWidth || !MCD_pOutHeight || !xs || !ys)) {
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle out(unknow fail)\n");
    status = SS_MODULEFAILURE;
    msg = ERR_FAILURE;
  } else if (rc == 2) {
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle out(Fail-Low Memory)\n");
    status = SS_LOWMEMORY;
    msg = ERR_LOWMEMORY;
  } else if (rc == 3) {
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle out(not support)\n");
    status = SS_MODEUNSUPPORTED;
    msg = ERR_NOTSUPPORT;
  } else if (rc != 0) {
    OV_LOG(kLevel, "DeskewCropOnlyDetectAngle out(unknow fail)\n");
    status = SS_MODULEFAILURE;
    msg = ERR_FAILURE;
  } else {
    if (nDebugLevel != 0) {
      DebugLogPrintf(1, "", "", "[Interface]\tline:%d: MCD_OutNumber=%d \n", __LINE__, n);
      DebugLogPrintf(1, "", "", "[Interface]\tline:%d: *plMaxPagesBufferIn=%d \n", __LINE__,
                     static_cast<int>(capacity));
    }
    OvBuffer<MCDDetectResult> work = OvAlloc<MCDDetectResult>(static_cast<uint64_t>(n));
    if (!work) {
      status = SS_LOWMEMORY;
      msg = ERR_LOWMEMORY;
    } else {
      MCDDetectResult* t = work.get();
      for (int i = 0; i < n; ++i) {
        t[i].index = i;
        t[i].width = static_cast<int64_t>(MCD_pOutWidth[i]);
        t[i].height = static_cast<int64_t>(MCD_pOutHeight[i]);
        t[i].x = xs[i];
        t[i].y = ys[i];
        t[i].angle = MCD_pAngle ? static_cast<int64_t>(MCD_pAngle[i] * 128.0f) : 0;
        if (nDebugLevel != 0) {
          DebugLogPrintf(1, "", "", "[Interface]\tline:%d: MCD_pOutWidth[i]=%d \n", __LINE__, int(t[i].width));
          DebugLogPrintf(1, "", "", "[Interface]\tline:%d: MCD_pOutHeight[i]=%d \n", __LINE__, int(t[i].height));
          DebugLogPrintf(1, "", "", "[Interface]\tline:%d: pInXpoint[i]=%d \n", __LINE__, int(t[i].x));
          DebugLogPrintf(1, "", "", "[Interface]\tline:%d: pInYpoint[i]=%d \n", __LINE__, int(t[i].y));
          DebugLogPrintf(1, "", "", "[Interface]\tline:%d: MCD_pAngle[i]=%d \n", __LINE__, int(t[i].angle));
          DebugLogPrintf(1, "", "", "[Interface]\tline:%d:IDcard_max_perimeter=%d \n", __LINE__,
                         static_cast<int>(in.XRes * 12.598425196850394));
        }
      }
      if (n > capacity) {
        memcpy(pTable, t, static_cast<size_t>(capacity) * sizeof(MCDDetectResult));
        status = SS_TOOMANYDOCUMENTS;
      } else {
        memcpy(pTable, t, static_cast<size_t>(n) * sizeof(MCDDetectResult));
        status = n;
        OV_LOG(kLevel, "DeskewCropOnlyDetectAngle out(Success)\n");
      }
      /* page images leave the machine only on request (bit 28) and only to a
       * configured collector (the uploader has no host of its own) */
      if (nDebugLevel & OV_DEBUG_UPLOAD) UploadDetection(t, n, pNi, pSrc, callTime);
    }
  }
  ReleaseSearch(&xs, &ys);
  return done(status, msg);
}

long INT_DeskewCrop_FB_NoUpperCover(char* pSrc, char* pSrcDark, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                                    unsigned long ulReserved, long* pStatus) {
  (void)ulReserved;
  OV_LOG(kLevel, "INT_DeskewCrop_FB_NoUpperCover In\n");
  long status = SS_SUCCESS;
  auto refuse = [&](long st, long m) {
    status = st;
    if (pStatus) *pStatus = status;
    return m;
  };
  if (pNi == nullptr) return refuse(SS_NORECORD, ERR_BADVALUE);
  if (pSrc == nullptr || pSrcDark == nullptr || pDes == nullptr) return refuse(SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);
  NIINIMAGE& in = pNi->InImage;
  const int mode = in.ScanMode & 0x7F;
  if (mode <= 1) return refuse(SS_MODEUNSUPPORTED, ERR_BADVALUE);
  /* the lamp-on scan is read at its line distance, the lamp-off scan as
   * packed rows of one byte per pixel */
  if (!FlatbedBitsOk(in) || !FlatbedLayoutOk(in)) {
    OV_LOG(kLevel, "DeskewCrop out(BITSUNSUPPORTED)\n");
    return refuse(SS_BITSUNSUPPORTED, ERR_BADVALUE);
  }
  long refused = ERR_SUCCESS;
  if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &refused, &status))
    return refuse(status, refused);

  const uint64_t pixels = uint64_t{in.Pixel} * in.Line;
  const bool colour = in.ScanMode == 4;
  OvBuffer<uint8_t> diff = OvAlloc<uint8_t>(pixels * (colour ? 3 : 1));
  if (!diff || pixels == 0) return refuse(SS_LOWMEMORY, ERR_LOWMEMORY);
  {
    const uint8_t* lit = reinterpret_cast<const uint8_t*>(pSrc);
    const uint8_t* dark = reinterpret_cast<const uint8_t*>(pSrcDark);
    uint8_t* d = diff.get();
    const uint64_t w = in.Pixel, litLine = FlatbedLineBytes(in);
    const int64_t rows = static_cast<int64_t>(in.Line);
    if (colour) {
#pragma omp parallel for schedule(static)
      for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* l = lit + uint64_t(y) * litLine;
        const uint8_t* k = dark + uint64_t(y) * w;
        uint8_t* o = d + uint64_t(y) * w * 3;
        for (uint64_t x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            const int v = l[3 * x + c] - k[x];
            o[3 * x + c] = static_cast<uint8_t>(v < 0 ? 0 : v);
          }
      }
    } else {
#pragma omp parallel for schedule(static)
      for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* l = lit + uint64_t(y) * litLine;
        const uint8_t* k = dark + uint64_t(y) * w;
        uint8_t* o = d + uint64_t(y) * w;
        for (uint64_t x = 0; x < w; ++x) {
          const int v = l[x] - k[x];
          o[x] = static_cast<uint8_t>(v < 0 ? 0 : v);
        }
      }
    }
  }
  if ((nDebugLevel & OV_DEBUG_IMAGES) && in.Pixel <= INT32_MAX / 3 && in.Line <= INT32_MAX)
    DebugSaveImage(1, diff.get(), static_cast<int>(in.Pixel), static_cast<int>(in.Line),
                   static_cast<int>(in.Pixel * (colour ? 3 : 1)), colour ? 4 : 2, in.XRes, in.YRes,
                   "FB_NoUpperCover_Minus_in.tif");
  long msg;
  if (in.ScanType != 0 || in.BackgroundColor >= 128) {
    if (in.ScanType != 0)
      OV_LOG(kLevel, "not support(ADF not support!)\n");
    else
      OV_LOG(kLevel, "not support\n");
    diff.reset();
    LogMemoryOnExit();
    return refuse(SS_ILLEGALDATA, ERR_NOTSUPPORT);
  }
  /* the road releases the difference as soon as the search is done */
  unsigned char* difference = diff.release();
  msg = DeskewCropFlatbed(reinterpret_cast<char*>(difference), pDes, pNi, pDocInfo, &status, &difference, true);
  if (difference != nullptr) FreeMemoryInternal(difference);
  if (pStatus) *pStatus = status;
  return msg;
}

ORVANE_API long DeskewCrop_FB_NoUpperCover(char* pSrc, char* pSrcDark, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                                           unsigned long ulReserved, long* pStatus) try {
  OvKeepCallerPin();
  if (pNi != nullptr && (nDebugLevel & OV_DEBUG_IMAGES) && pNi->InImage.Pixel <= INT32_MAX / 3 &&
      pNi->InImage.Line <= INT32_MAX) {
    const NIINIMAGE& in = pNi->InImage;
    const int w = static_cast<int>(in.Pixel), h = static_cast<int>(in.Line);
    if (pSrcDark) DebugSaveImage(1, pSrcDark, w, h, w, 2, in.XRes, in.YRes, "FB_NoUpperCover_TurnOffTheLight_in.tif");
    const uint64_t line = std::max<uint64_t>(in.BytesPerLine, uint64_t(w) * (in.BitsPerPixel / 8));
    if (pSrc && (in.BitsPerPixel == 8 || in.BitsPerPixel == 24) && line <= INT32_MAX)
      DebugSaveImage(1, pSrc, w, h, static_cast<int>(line), in.ScanMode & 0x7F, in.XRes, in.YRes,
                     "FB_NoUpperCover_Original_in.tif");
  }
  return INT_DeskewCrop_FB_NoUpperCover(pSrc, pSrcDark, pDes, pNi, pDocInfo, ulReserved, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
