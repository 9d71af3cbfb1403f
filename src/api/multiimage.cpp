/*
 * multiimage.cpp - multiple output images of one page
 *
 *   Exports         GetMultipleImage, MultiStream
 *   Orchestration   INT_GetMultipleImage, MultiStreamProcess
 *
 * MultiStream makes a gray and a black-and-white image of a colour page (or
 * the black-and-white image of a gray page) and keeps them in the pending
 * list; GetMultipleImage hands them out one per call, and when the list is
 * empty the documents a flatbed DeskewCrop left in the document store.
 *
 * A G4-coded entry holds exactly its code: it remembers the coded size and
 * is handed out at that size. The coder sees the black-and-white image at
 * its own size (line length x 8 by the page's lines). A failed step leaves
 * nothing pending.
 */
#include <cstdio>
#include <cstring>
#include <new>

#include "api/exportguard.h"
#include "api/multiimage.h"
#include "api/sourceread.h"
#include "blankpage/g4encode.h"
#include "color/graydoc.h"
#include "color/photogray.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"
#include "frame/tiff.h"
#include "multicrop/multicrop.h"
#include "threshold/scaneye.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

/* A new entry with a zero-filled buffer of bytes, or null. */
ImageList* NewEntry(uint64_t bytes) {
  ImageList* entry = new (std::nothrow) ImageList();
  if (entry == nullptr) return nullptr;
  entry->buffer = static_cast<unsigned char*>(AllocateMemory(nullptr, bytes ? bytes : 1, OV_ALLOC_ZEROFILL));
  if (entry->buffer == nullptr) {
    delete entry;
    return nullptr;
  }
  return entry;
}

/* Gray2BW of a gray page whose rows lie srcBytesPerLine apart (padded rows
 * at or above the pixels): Gray2BW reads packed rows, so padded ones go
 * through a packed copy first. */
long GrayRowsToBW(unsigned char* pDes, const unsigned char* pSrc, uint32_t lines, uint32_t pixels,
                  uint32_t srcBytesPerLine, uint32_t outBytes, uint32_t threshold, uint32_t background) {
  if (srcBytesPerLine <= pixels || lines < 2)
    return Gray2BW(pDes, pSrc, lines, pixels, outBytes, threshold, background);
  const uint64_t n = uint64_t{pixels} * lines;
  if (n > UINT32_MAX) return ERR_LOWMEMORY;
  unsigned char* packed = static_cast<unsigned char*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(n), 0));
  if (packed == nullptr) return ERR_LOWMEMORY;
  for (uint32_t y = 0; y < lines; ++y)
    memcpy(packed + uint64_t{y} * pixels, pSrc + uint64_t{y} * srcBytesPerLine, pixels);
  const long r = Gray2BW(pDes, packed, lines, pixels, outBytes, threshold, background);
  FreeMemoryInternal(packed);
  return r;
}

uint64_t EntryBytes(const ImageList* e) {
  return e->coded ? e->codedSize : uint64_t{e->height} * e->bytesPerLine;
}

}  // namespace

long INT_GetMultipleImage(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus) {
  (void)pSrc;
  OV_LOG(1, "GetMultipleImage in \n");
  long status = SS_SUCCESS;
  auto done = [&](long msg) {
    if (pStatus) *pStatus = status;
    return msg;
  };
  if (pNi == nullptr) {
    status = SS_NORECORD;
    return done(ERR_BADVALUE);
  }
  if (pDes == nullptr) {
    status = SS_ILLEGALINPUTBUFFER;
    return done(ERR_ILLEGALINPUTBUFFER);
  }

  if (ImageListHead() != nullptr) {
    ImageList* entry = ImageListHead();
    if (pNi->OutImage.OutMode != 0) {
      while (entry && (entry->kind & pNi->OutImage.OutMode) == 0) entry = entry->next;
      if (entry == nullptr) {
        status = SS_NOTFOUND;
        return done(ERR_BADVALUE);
      }
    }
    const uint64_t bytes = EntryBytes(entry);
    void* block = AllocateMemory(*pDes, bytes ? bytes : 1, OV_ALLOC_ZEROFILL);
    if (block == nullptr) {
      status = SS_LOWMEMORY;
      return done(ERR_LOWMEMORY);
    }
    memcpy(block, entry->buffer, bytes);
    *pDes = static_cast<char*>(block);
    if (pNi->OutImage.OutMode == 0) pNi->OutImage.OutMode = entry->kind;
    pNi->OutImage.ImageWidth = entry->width;
    pNi->OutImage.ImageHeight = entry->height;
    ImageListUnlink(entry);
    ImageListDestroy(entry);
    --ImageListCount;
    if (ImageListCount < 0) ImageListCount = 0;
    status = ImageListCount;
    return done(ERR_SUCCESS);
  }

  const bool pending = MCD_OutNumber >= 2 && MCD_pOutImage != nullptr && MCD_pOutWidth != nullptr &&
                       MCD_pOutHeight != nullptr && MCD_NextIndex > 0 && MCD_NextIndex < MCD_OutNumber;
  if (!pending) {
    MCDStoreRelease();
    *pDes = nullptr;
    OV_LOG(kLevel, "Fail\n");
    status = SS_NOTFOUND;
    return done(ERR_NODATA);
  }
  const int i = MCD_NextIndex;
  if (*pDes) FreeMemoryBlock(*pDes);
  pNi->OutImage.ImageWidth = static_cast<uint32_t>(MCD_pOutWidth[i]);
  pNi->OutImage.ImageHeight = static_cast<uint32_t>(MCD_pOutHeight[i]);
  *pDes = reinterpret_cast<char*>(MCD_pOutImage[i]);
  MCD_pOutImage[i] = nullptr;
  if (pDocInfo && MCD_pAngle) MCDGetSkewedAngle(pDocInfo, i);
  ++MCD_NextIndex;
  status = MCD_OutNumber - MCD_NextIndex;
  OV_LOG(kLevel, "GetMultipleImage out(Success)\n");
  if (nDebugLevel & OV_DEBUG_IMAGES) {
    char name[40];
    snprintf(name, sizeof name, "DeskewCrop_FB_out%ld.tif", status + 2);
    const NIINIMAGE& in = pNi->InImage;
    const uint64_t w = pNi->OutImage.ImageWidth, h = pNi->OutImage.ImageHeight;
    const uint64_t bpl = (w * in.BitsPerPixel + 7) / 8;
    if (w <= INT32_MAX && h <= INT32_MAX && bpl <= INT32_MAX)
      DebugSaveImage(1, *pDes, static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpl), in.ScanMode & 0x7F,
                     in.XRes, in.YRes, name);
  }
  if (status == 0) MCDStoreRelease();
  return done(ERR_SUCCESS);
}

ORVANE_API long GetMultipleImage(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus) try {
  OvKeepCallerPin();
  return INT_GetMultipleImage(pSrc, pDes, pNi, pDocInfo, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

long MultiStreamProcess(char* pSrc, unsigned long ulReserved, NIDATA* pNi, long* pStatus) {
  (void)ulReserved;
  MultiStreamReleaseList();
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(pSrc);
  const uint32_t width = in.Pixel, lines = in.Line;
  uint32_t lineLen = out.BW.BytesPerLine;
  if (lineLen == 0) {
    lineLen = width / 8;
    out.BW.BytesPerLine = static_cast<uint16_t>(lineLen);
  }
  const bool colour = in.BitsPerPixel == 24;
  const bool wantGray = colour && (out.OutMode & 2) != 0;
  const bool wantBW = !colour || (out.OutMode & 1) != 0;
  const bool filtersEqual = out.BW.ColorFilter == out.Gray.ColorFilter;
  ImageList* gray = nullptr;
  ImageList* bw = nullptr;
  int made = 0;

  do {
    if (wantBW && lineLen == 0) { /* a page narrower than one byte of black and white */
      status = SS_ILLEGALDATA;
      msg = ERR_BADVALUE;
      break;
    }
    if (wantGray) {
      gray = NewEntry(uint64_t{width} * lines);
      if (gray == nullptr) {
        status = SS_LOWMEMORY;
        msg = ERR_LOWMEMORY;
        break;
      }
      gray->kind = 2;
      gray->width = width;
      gray->height = lines;
      gray->bytesPerLine = width;
      long r;
      if (out.Gray.Mode == 0) {
        r = GrayDocument(src, gray->buffer, pNi, 0, 100, 100, 100, 0);
      } else {
        r = Color2Gray(gray->buffer, src, pNi);
        if (r == 0 && out.Gray.Mode == 1) PhotoGray(gray->buffer, gray->buffer, width, lines);
      }
      if (r != 0) {
        status = SS_MEMORYTEST;
        msg = r;
        break;
      }
      ImageListAppend(gray);
      ++made;
      if (!wantBW) break;
    }
    if (!wantBW) break; /* a colour page asked for neither image */

    bw = NewEntry(uint64_t{lines} * lineLen);
    if (bw == nullptr) {
      status = SS_LOWMEMORY;
      msg = ERR_LOWMEMORY;
      break;
    }
    bw->kind = 1;
    bw->width = lineLen * 8;
    bw->height = lines;
    bw->bytesPerLine = lineLen;
    long r = 0, st = 0;
    const bool fromGray = gray != nullptr && filtersEqual;
    if (out.BW.Mode == 0) {
      if (!colour)
        r = GrayRowsToBW(bw->buffer, src, lines, width, in.BytesPerLine, lineLen, out.BW.Threshold,
                         out.BW.BackgroundOut);
      else if (fromGray)
        r = Gray2BW(bw->buffer, gray->buffer, lines, width, lineLen, out.BW.Threshold, out.BW.BackgroundOut);
      else
        r = Color2BW(bw->buffer, src, lines, in.BytesPerLine, lineLen, out.BW.Threshold, out.BW.BackgroundOut,
                     out.BW.ColorFilter);
    } else {
      /* The threshold writes its image only when the record asks for black
       * and white; a gray image is read at its own line length. */
      const NIINIMAGE saved = in;
      const uint16_t savedOutMode = out.OutMode;
      out.OutMode = static_cast<uint16_t>(out.OutMode | 1);
      if (fromGray) {
        in.BitsPerPixel = 8;
        in.SamplesPerPixel = 1;
        in.BytesPerLine = width;
        r = DoScanEye(bw->buffer, gray->buffer, pNi, lines, &st, 0);
      } else {
        r = DoScanEye(bw->buffer, src, pNi, lines, &st, 0);
      }
      in = saved;
      out.OutMode = savedOutMode;
    }
    if (r != 0) {
      status = SS_MEMORYTEST;
      msg = r;
      break;
    }
    if (colour && (out.BW.Compression == 1 || out.BW.Compression == 2)) {
      const uint32_t w = lineLen * 8, h = lines;
      char* block = reinterpret_cast<char*>(bw->buffer);
      r = SaveBWToG4Tiff(block, &w, &h, lineLen, in.XRes, in.YRes, pNi, &block);
      if (r != 0) {
        status = SS_MEMORYTEST;
        msg = r;
        break;
      }
      bw->buffer = reinterpret_cast<unsigned char*>(block);
      bw->coded = true;
      bw->codedSize = (uint64_t{out.BW.G4SizeHighByte} << 16) | (uint64_t{out.BW.G4SizeMedianByte} << 8) |
                      out.BW.G4SizeLowByte;
    }
    ImageListAppend(bw);
    bw = nullptr;
    ++made;
  } while (false);

  if (msg != ERR_SUCCESS) {
    /* nothing of a failed page stays pending */
    if (bw) ImageListDestroy(bw);
    if (gray && made == 0) ImageListDestroy(gray);
    MultiStreamReleaseList();
    made = 0;
  } else {
    status = made;
  }
  ImageListCount = made;
  if (pStatus) *pStatus = status;
  return msg;
}

ORVANE_API long MultiStream(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  (void)pDes;
  (void)pReserved;
  OV_LOG(kLevel, "In\n");
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  do {
    if (pNi == nullptr) {
      status = SS_NORECORD;
      msg = ERR_BADVALUE;
      break;
    }
    if (pSrc == nullptr) {
      status = SS_ILLEGALINPUTBUFFER;
      msg = ERR_ILLEGALINPUTBUFFER;
      break;
    }
    const NIINIMAGE& in = pNi->InImage;
    if ((in.ScanMode & 0x7F) <= 1) {
      status = SS_NOTFOUND;
      msg = ERR_BADVALUE;
      break;
    }
    if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24) {
      status = SS_BITSUNSUPPORTED;
      msg = ERR_BADVALUE;
      break;
    }
    /* The page's rows must hold its pixels: every step reads whole rows. */
    const uint64_t packed = uint64_t{in.Pixel} * (in.BitsPerPixel / 8);
    if (in.Pixel == 0 || in.Line == 0 || in.BytesPerLine < packed) {
      status = SS_ILLEGALDATA;
      msg = ERR_BADVALUE;
      break;
    }
    if (OV_SOURCE_READ_REFUSED(in, (SourceRead{PixelBy::kBits, false, false, 0}), ERR_BADVALUE, &msg, &status)) break;
    if (pStatus) *pStatus = SS_SUCCESS;
    msg = MultiStreamProcess(pSrc, 0, pNi, &status);
    OV_LOG(kLevel, "Out=%d\n", static_cast<int>(msg));
  } while (false);
  if (pStatus) *pStatus = status;
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
