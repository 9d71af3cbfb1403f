/*
 * edgecleanup.cpp - edge clean-up and background switch exports
 *
 *   Exports         EdgeCleanup, SwitchBackground
 *   Orchestration   INT_EdgeCleanup
 *
 * The edge clean-up runs up to three steps on a cropped page, each on the
 * image the step before left: an identity card cut out of the page; then
 * one of dark-rim removal, rounded-corner fill or corner fill; then fixed
 * margins in the fill colour. The fill colour may be the document's own,
 * found by the background colour detection on the page less its margins.
 *
 * Every step draws into a block of its own, released as soon as the next
 * step has read it; the last one is handed to the caller. A caller that
 * passes its source as destination gets the result written back into the
 * source when it fits there (else a new block), so in-place calls neither
 * overlap reads and writes nor leak.
 *
 * The background switch crops a feeder page through the strip exports in
 * one go, with the engine's page and switch-background modes on; a flatbed
 * page goes to the multi-document search (deskewcrop_flatbed.cpp).
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api/exportguard.h"
#include "api/clamp.h"
#include "api/deskewcrop.h"
#include "api/multiimage.h"
#include "api/pageroad.h"
#include "api/sourceread.h"
#include "background/bgpentry.h"
#include "cropdeskew/cdccorner.h"
#include "cropdeskew/cdcedgeclean.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcfill.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

/* Once-per-process settings and the card size shared by a duplex pair. */
int g_settingsRead = 0;
int g_adaptiveMode = 1;
int g_autoTear = 0;
// Carries the card size from a front page to the back page that follows. Fronts must therefore
// come directly before their backs, since the size is cleared after one use.
int g_cardRemembered = 0;
long g_cardWidth = 0, g_cardHeight = 0;


/* The image a step reads: the caller's window or a block of an earlier step. */
struct Image {
  unsigned char* p = nullptr;
  // False for the caller's window, which Release must leave alone.
  bool owned = false;
  bool internal = false; /* from AllocateMemoryInternal, else AllocateMemory */
  // The line distance may be wider than the pixels need while the image is the caller's window.
  // After Advance it is the packed length.
  long bits = 0, seq = 0, w = 0, h = 0, stride = 0;
};

// Frees the block with the routine that matches its allocator and clears the pointer, so a second
// call does nothing. The width and height are kept on purpose: INT_EdgeCleanup reads them after
// the release to report the final size.
void Release(Image* img) {
  if (img->owned && img->p) {
    if (img->internal)
      FreeMemoryInternal(img->p);
    else
      FreeMemoryBlock(img->p);
  }
  img->p = nullptr;
  img->owned = false;
  img->internal = false;
}

/* A step's output becomes the current image. */
void Advance(Image* cur, unsigned char* out, long bits, long seq, long w, long h, bool internal = false) {
  // The old block goes first, so the step must have finished reading it and its output must be a
  // different block.
  Release(cur);
  cur->p = out;
  cur->owned = true;
  cur->internal = internal;
  cur->bits = bits;
  cur->seq = seq;
  cur->w = w;
  cur->h = h;
  // Assumes that the step wrote packed rows. 1000 pixels at 24 bits take 3000 bytes, and 1001
  // pixels at 1 bit take 126.
  cur->stride = (bits * w + 7) / 8;
}

/* The document colour of the page less its margins. 0, or the detection's Msg. */
long DocumentColour(const NIDATA* pNi, const unsigned char* src, long bits, long seq, long lineLen, int bitOffset,
                    long xres, long yres, uint8_t fill[3], long* pStatus) {
  const NIINIMAGE& in = pNi->InImage;
  const NIEDGE& e = pNi->OutImage.Edge;
  int64_t top = e.Top, bottom = static_cast<int64_t>(in.Line) - e.Bottom;
  int64_t left = e.Left, right = static_cast<int64_t>(in.Pixel) - e.Right;
  // Margins that meet or cross leave no region to measure, so the whole page is used instead of
  // failing.
  if (top >= bottom || left >= right) {
    OV_LOG(kLevel,
           "Warning!!The range of NIDATA.OutImage.Edge is larger than image size. Calculate background within "
           "the whole image.\n");
    top = 0;
    bottom = in.Line;
    left = 0;
    right = in.Pixel;
  }
  const int64_t w = right - left, h = bottom - top, n = w * h;
  if (bits == 1) {
    OV_LOG(kLevel, "Auto detect document color doesn't support BW image. Fill image with the mean color.\n");
    int64_t count = 0;
    for (int64_t y = top; y < bottom; ++y) {
      const unsigned char* row = src + y * lineLen;
      for (int64_t x = left; x < right; ++x) {
        // The source pointer stands on a whole byte, and bitOffset is the window's start inside
        // it. Bits count from the high end: with an offset of 3, the first pixel is bit 3 of byte
        // 0, reached by a shift of 4.
        const int64_t b = bitOffset + x;
        count += (row[b >> 3] >> (7 - (b & 7))) & 1;
      }
    }
    // The majority decides, and a tie goes to 255. Of 10 pixels, 4 set bits give 0 and 5 give 255.
    const uint8_t v = count < (n >> 1) ? 0 : 255;
    fill[0] = fill[1] = fill[2] = v;
    return 0;
  }
  const int bpp = static_cast<int>(bits / 8);
  const unsigned char* region = src + top * lineLen + left * bpp;
  long count = 0;
  BGPColorInfo colour[1];
  memset(colour, 0, sizeof colour);
  const long msg = bgpColorDetection(&count, 1, colour, reinterpret_cast<const char*>(region), bits, seq, w, h,
                                     lineLen, xres, yres, 1, 50, 0, 0, 2, 0, 0, 0, 0, nullptr, 0, pStatus);
  // An error from the detection leaves the fill colour as the caller had it. A run that succeeds
  // without finding a colour goes on to the mean below.
  if (msg != 0) return msg;
  if (count < 1) {
    OV_LOG(kLevel, "Warning!! Detect document color failed! Fill image with the mean color.\n");
    int64_t sum[3] = {0, 0, 0};
    // With channel order 5 the colour bytes begin one byte into the pixel, so the first byte is
    // left out of the mean.
    const int off = seq == 5 ? 1 : 0;
    for (int64_t y = 0; y < h; ++y) {
      const unsigned char* row = region + y * lineLen;
      for (int64_t x = 0; x < w; ++x) {
        if (bpp == 1) {
          sum[0] += row[x];
        } else {
          for (int c = 0; c < 3; ++c) sum[c] += row[x * bpp + off + c];
        }
      }
    }
    for (int c = 0; c < 3; ++c) {
      const int64_t s = bpp == 1 ? sum[0] : sum[c];
      // Adding half the pixel count rounds the mean to the nearest level: a sum of 1003 over 4
      // pixels gives 1005 / 4 = 251. A gray page uses its one sum for all three channels.
      fill[c] = static_cast<uint8_t>(std::min<int64_t>(255, (s + n / 2) / n));
    }
  } else {
    fill[0] = colour[0].RGB[0];
    fill[1] = colour[0].RGB[1];
    fill[2] = colour[0].RGB[2];
  }
  return 0;
}

/* Hands the final image to the caller: into *pDes when it is the source and
 * the image fits there, else a block of the caller's own (grown as needed)
 * or the step's block itself. */
long HandOver(char* pSrc, char** pDes, int64_t srcExtent, Image* cur, long* pStatus) {
  const uint64_t bytes = static_cast<uint64_t>(cur->stride) * static_cast<uint64_t>(cur->h);
  if (*pDes == pSrc) {
    // The result is written from the start of pSrc, although srcExtent counts from the window's
    // first byte on. The image no longer has the window's offset after this; its first pixel is
    // the first byte of the buffer.
    if (static_cast<int64_t>(bytes) <= srcExtent) {
      memcpy(pSrc, cur->p, bytes);
      Release(cur);
      return 0;
    }
    *pDes = reinterpret_cast<char*>(cur->p);
    // The block now belongs to the caller. Without clearing the flag, the final Release in
    // INT_EdgeCleanup would free the image just handed out. In this branch *pDes no longer equals
    // pSrc, so the caller still has its source buffer to look after as well.
    cur->owned = false;
    return 0;
  }
  if (*pDes == nullptr) {
    *pDes = reinterpret_cast<char*>(cur->p);
    cur->owned = false;
    return 0;
  }
  // On failure the current image is kept as it is, and INT_EdgeCleanup releases it after the
  // return.
  void* block = AllocateMemory(*pDes, bytes, 0);
  if (!block) {
    OV_LOG(kLevel, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    if (pStatus) *pStatus = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
  }
  memcpy(block, cur->p, bytes);
  *pDes = static_cast<char*>(block);
  Release(cur);
  return 0;
}

}  // namespace

long INT_EdgeCleanup(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) {
  (void)pReserved;
  OV_LOG(kLevel, "In\n");
  if (pNi == nullptr) return ERR_BADVALUE;
  NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  long msg = ERR_SUCCESS;
  if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, pStatus)) return msg;
  const int64_t extent = PageRoadSourceExtent(in);
  msg = MemoryAllocationTest(pSrc, 1, ClampInt(extent < 0 ? 0 : extent), pStatus);
  if (msg != 0) return msg;
  if (pStatus == nullptr) return ERR_BADVALUE;
  // Sets the source size as the answer first, so a request without any step still reports a valid
  // size. The steps overwrite it later.
  out.ImageWidth = in.Pixel;
  out.ImageHeight = in.Line;
  if (pSrc == nullptr || pDes == nullptr) {
    *pStatus = SS_ILLEGALINPUTBUFFER;
    return ERR_ILLEGALINPUTBUFFER;
  }
  {
    char name[32];
    snprintf(name, sizeof name, "OVEC_%04d_pSrc.tif", in.CurPages % 10000);
    if ((nDebugLevel & OV_DEBUG_IMAGES) && in.BitsPerPixel != 0)
      DebugSaveImage(1, pSrc, static_cast<int>(in.Pixel + in.x), static_cast<int>(in.Line + in.y),
                     static_cast<int>(in.BytesPerLine), in.ScanMode & 0x7F, in.XRes, in.YRes, name);
  }
  OV_LOG(kLevel, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
  OV_LOG(kLevel, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", in.x,
         in.y, static_cast<int>(in.Pixel), static_cast<int>(in.Line));
  OV_LOG(kLevel, "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, pNi->InImage.YRes=%d\n",
         in.BitsPerPixel, static_cast<int>(in.BytesPerLine), in.XRes, in.YRes);
  OV_LOG(kLevel, "In: pNi->OutImage.OutMode=%d\n", out.OutMode);
  OV_LOG(kLevel, "In: pNi->OutImage.EdgeCleanup=0x%X\n", out.EdgeCleanup);
  *pStatus = SS_SUCCESS;

  const uint8_t req = out.EdgeCleanup;
  // The high bit in either the scan mode or the output mode is refused here, before any memory is
  // taken.
  if ((in.ScanMode & 0x80) || (out.OutMode & 0x80)) {
    OV_LOG(kLevel, "Not support mode!!pNi->InImage.ScanMode=%d, pNi->OutImage.OutMode=%d\n", in.ScanMode,
           out.OutMode);
    *pStatus = SS_MODULENOTSUPPORT;
    return ERR_BADVALUE;
  }
  const bool bw = (in.ScanMode & 0x7F) == 1 || in.BitsPerPixel == 1;
  // For 1-bit pages the mask lets bits 0x01 and 0x40 through and refuses the rest. It is the same
  // pair that the fixed-margin step keeps when it fills its own record.
  if (bw && (req & 0xBE)) {
    OV_LOG(kLevel, "Not support mode!!pNi->InImage.BitsPerPixel=%d\n", in.BitsPerPixel);
    *pStatus = SS_MODEUNSUPPORTED;
    return ERR_BADVALUE;
  }
  const bool cardStep = (req & EDGE_TAIWANIDCARD) != 0;
  const bool autoStep = (req & EDGE_AUTOMODE) != 0, fixStep = (req & EDGE_FIXMODE) != 0;
  const bool roundStep = (req & EDGE_FILLROUNDCORNER) != 0, cornerStep = (req & EDGE_FILLCORNER) != 0;
  // With no step requested the call succeeds and leaves *pDes as it was.
  if (!cardStep && !autoStep && !fixStep && !roundStep && !cornerStep) {
    OV_LOG(kLevel, "Out=%d\n", 0);
    return ERR_SUCCESS;
  }

  /* Formats. */
  const int scanMode = in.ScanMode & 0x7F;
  const long srcSeq = scanMode == 4 ? 1 : (scanMode == 8 ? 2 : (scanMode == 16 ? 5 : 0));
  // An output mode of 0 means the same as the input. The value is written back into the caller's
  // record, and the fixed-margin step reads it from there.
  if (out.OutMode == 0) out.OutMode = in.ScanMode;
  const int outMode = out.OutMode & 0x7F;
  const long bits = in.BitsPerPixel;
  // The output format of the steps follows the source unless the source is colour. 1-bit and 8-bit
  // pages ignore the output mode; a 24-bit page with output mode 8 becomes 32 bits with order 2.
  long outBits = bits, outSeq = srcSeq;
  uint8_t fill[3];
  if (bits == 1) {
    fill[0] = fill[1] = fill[2] = (out.BW.BackgroundOut & 0x80) ? 255 : 0;
  } else if (bits == 8) {
    fill[0] = fill[1] = fill[2] = out.Gray.BackgroundOut;
  } else {
    if (outMode == 8) outBits = 32, outSeq = 2;
    else if (outMode == 16) outBits = 32, outSeq = 5;
    else if (outMode == 4) outBits = 24, outSeq = 1;
    fill[0] = out.BackgroundR;
    fill[1] = out.BackgroundG;
    fill[2] = out.BackgroundB;
  }
  const int64_t packed = (static_cast<int64_t>(in.Pixel) * bits + 7) / 8;
  const long lineLen = static_cast<long>(std::max<int64_t>(in.BytesPerLine, packed));
  // The offset is rounded down to a whole byte, and the remaining bits are passed to
  // DocumentColour as in.x & 7. At 1 bit, x 11 starts at byte 1 with bit 3 left over.
  unsigned char* src = reinterpret_cast<unsigned char*>(pSrc) + static_cast<int64_t>(in.y) * lineLen +
                       (static_cast<int64_t>(in.x) * bits) / 8;
  // A missing resolution counts as 300. The margins are divided by these values below, so they
  // must not be 0.
  const long xres = in.XRes ? in.XRes : 300, yres = in.YRes ? in.YRes : 300;
  /* The caller's buffer from the window's first byte on, for writing back. */
  const int64_t srcExtent = extent - (src - reinterpret_cast<unsigned char*>(pSrc));

  // The detection runs for the steps that use the fill colour; dark-rim removal alone does not
  // take it. It measures the original page, before a card is cut out of it. No block has been
  // allocated yet, so an error can return directly.
  if ((req & EDGE_DETECTDOCUMENTCOLOR) && (fixStep || roundStep || cornerStep)) {
    msg = DocumentColour(pNi, src, bits, srcSeq, lineLen, in.x & 7, xres, yres, fill, pStatus);
    if (msg != 0) return msg;
    OV_LOG(kLevel, "EDGE_DETECTDOCUMENTCOLOR mode. byFillR=%d, byFillG=%d, byFillB=%d\n", fill[0], fill[1], fill[2]);
  }

  if (!g_settingsRead) {
    g_adaptiveMode = 1;
    int32_t v;
    // v has no starting value and is read only after PageRoadReadKey reports that it found the
    // key. Otherwise the earlier setting stays.
    if (PageRoadReadKey(pNi, "DocumentAnalysisAdaptiveMode", &v)) g_adaptiveMode = v != 0;
    if (PageRoadReadKey(pNi, "EdgeCleanup_EnableAutoTear", &v)) g_autoTear = v != 0;
    g_settingsRead = 1;
  }

  // Starts as the caller's window, not owned, so releasing it on an error path leaves the source
  // alone.
  Image cur;
  cur.p = src;
  cur.bits = bits;
  cur.seq = srcSeq;
  cur.w = in.Pixel;
  cur.h = in.Line;
  cur.stride = lineLen;

  if (cardStep) {
    OV_LOG(kLevel, "EDGE_TAIWANIDCARD or EDGE_TAIWANIDCARDBORDER mode:\n");
    if ((req & EDGE_TAIWANIDCARDBORDER) == EDGE_TAIWANIDCARDBORDER)
      OV_LOG(kLevel, "Warning!! Don't support EDGE_TAIWANIDCARDBORDER mode. Change to EDGE_TAIWANIDCARD.\n");
    const bool duplex = in.ScanType == 2;
    const bool front = duplex && (in.CurPages & 1);
    const bool sharing = duplex && !(out.AutoCrop & 0x40);
    // The remembered size survives for one case: the back page of a duplex pair with sharing on. A
    // front page, a single-sided page or AutoCrop bit 0x40 starts with no size.
    if (!(duplex && !front && sharing)) {
      g_cardRemembered = 0;
      g_cardWidth = g_cardHeight = 0;
    }
    unsigned char* card = nullptr;
    long w = in.Pixel, h = in.Line;
    msg = cdcLaminatorFixedSize(cur.p, &card, bits, srcSeq, in.Pixel, in.Line, lineLen, outSeq, 0, lineLen, &w, &h,
                                xres, yres, 1, g_cardRemembered, g_cardWidth, g_cardHeight, 0, 0, 0, 0, pStatus);
    // The current image is still the caller's window here, so the card block is the one thing to
    // free.
    if (msg != 0) {
      if (card) FreeMemoryBlock(card);
      return msg;
    }
    out.ImageWidth = static_cast<uint32_t>(w);
    out.ImageHeight = static_cast<uint32_t>(h);
    // Page 1 of a duplex scan stores its size, page 2 passes it to the cut and then clears it, and
    // page 3 starts anew as a front.
    if (front && sharing) {
      g_cardRemembered = 1;
      g_cardWidth = w;
      g_cardHeight = h;
    } else {
      g_cardRemembered = 0;
      g_cardWidth = g_cardHeight = 0;
    }
    Advance(&cur, card, outBits, outSeq, w, h);
  }

  // When dark-rim removal and fixed margins are both requested, this whole step is skipped,
  // including a corner fill asked for in the same request.
  if (autoStep && fixStep) {
    OV_LOG(kLevel,
           "Warning!! Don't support EDGE_AUTOMODE + EDGE_FIXMODE mode at the same time. Disable EDGE_AUTOMODE.\n");
  } else if (autoStep || roundStep || cornerStep) {
    unsigned char* next = nullptr;
    if (autoStep) {
      OV_LOG(kLevel, "EDGE_AUTOMODE or EDGE_AUTOTEARMODE mode:\n");
      // All the bits of the mode must be set, not just some of them. The process-wide key can turn
      // the stronger cleaning on but cannot turn it off.
      int strong = (req & EDGE_AUTOTEARMODE) == EDGE_AUTOTEARMODE;
      if (!strong && g_autoTear) {
        OV_LOG(kLevel, "Enable EDGE_AUTOTEARMODE by INI settings.\n");
        strong = 1;
      }
      // The margins go in as inches, so 60 pixels at 300 dpi are passed as 0.2. Their divisors are
      // the resolutions with the 300 fallback.
      msg = cdcEdgeClean(g_adaptiveMode, strong, cur.p, &next, cur.bits, cur.seq, outSeq, cur.w, cur.h, cur.stride,
                         0, cur.stride, xres, yres, nullptr, 0, static_cast<double>(out.Edge.Top) / yres,
                         static_cast<double>(out.Edge.Bottom) / yres, static_cast<double>(out.Edge.Left) / xres,
                         static_cast<double>(out.Edge.Right) / xres, pStatus);
    } else {
      // The rounded fill wins when both corner modes are requested.
      const long type = roundStep ? 1 : 0;
      if (roundStep)
        OV_LOG(kLevel, "EDGE_FILLROUNDCORNER mode:\n");
      else
        OV_LOG(kLevel, "EDGE_FILLCORNER mode:\n");
      msg = cdcFillCorner(type, 0, cur.p, &next, cur.bits, cur.seq, outSeq, cur.w, cur.h, cur.stride, 0, cur.stride,
                          xres, yres, 0.16, 0.16, 0.16, 0.16, fill[0], fill[1], fill[2], pStatus);
    }
    // A step may fail after allocating its output, so that block is freed along with the image it
    // was reading.
    if (msg != 0) {
      if (next) FreeMemoryBlock(next);
      Release(&cur);
      OV_LOG(kLevel, "Out=%ld\n", msg);
      return msg;
    }
    // The size is passed by value, so it stays valid while Advance releases the old block. The
    // depth and channel order change to the output format here.
    Advance(&cur, next, outBits, outSeq, cur.w, cur.h);
  }

  if (fixStep) {
    // A 32-bit image cannot take fixed margins. That covers a 32-bit source and also a 24-bit page
    // that an earlier step has just turned into 32 bits for output mode 8 or 16.
    if (cur.bits != 1 && cur.bits != 8 && cur.bits != 24) {
      Release(&cur);
      *pStatus = SS_BITSUNSUPPORTED;
      return ERR_BADVALUE;
    }
    OV_LOG(kLevel, "EDGE_FIXMODE mode:\n");
    const long packedLen = (cur.bits * cur.w + 7) / 8;
    // Applies to the caller's window alone, since an earlier step's output is already packed. The
    // copy below drops the padding at the end of each row.
    if (cur.stride != packedLen) {
      OV_LOG(kLevel, "Warning!! EDGE_FIXMODE mode doesn't support buffer size != image size. Reallocate image.\n");
      const uint64_t bytes = static_cast<uint64_t>(packedLen) * static_cast<uint64_t>(cur.h);
      // The internal allocator takes a 32-bit size. A larger page is treated as out of memory,
      // because the cast would ask for too small a block.
      unsigned char* tmp = bytes > UINT32_MAX ? nullptr
                                              : static_cast<unsigned char*>(
                                                    AllocateMemoryInternal(nullptr, static_cast<uint32_t>(bytes), 0));
      if (!tmp) {
        Release(&cur);
        *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
      }
      for (long y = 0; y < cur.h; ++y) memcpy(tmp + y * packedLen, cur.p + y * cur.stride, packedLen);
      // The last argument records the internal allocator, so that Release later picks the matching
      // free routine.
      Advance(&cur, tmp, cur.bits, cur.seq, cur.w, cur.h, true);
    }
    // The margins are drawn from a copy of the record that describes the current image, which
    // leaves the caller's input fields unchanged. The offset is 0 because cur.p already points at
    // the first pixel.
    NIDATA copy = *pNi;
    copy.InImage.x = copy.InImage.y = 0;
    copy.InImage.Pixel = static_cast<uint32_t>(cur.w);
    copy.InImage.Line = static_cast<uint32_t>(cur.h);
    copy.InImage.ScanMode = static_cast<uint8_t>(out.OutMode & 0x7F);
    copy.InImage.BitsPerPixel = static_cast<uint8_t>(cur.bits);
    copy.InImage.SamplesPerPixel = static_cast<uint8_t>((cur.bits + 7) / 8);
    copy.InImage.BytesPerLine = static_cast<uint32_t>(packedLen);
    copy.OutImage.EdgeCleanup = req & 0x41;
    // The detected colour reaches this step through the record's background fields, not as
    // arguments as in the corner fill. Without detection the caller's own fields stay in the copy.
    if (req & EDGE_DETECTDOCUMENTCOLOR) {
      PageRoadFillLevels(fill, &copy.OutImage.Gray.BackgroundOut, &copy.OutImage.BW.BackgroundOut);
      copy.OutImage.BackgroundR = fill[0];
      copy.OutImage.BackgroundG = fill[1];
      copy.OutImage.BackgroundB = fill[2];
    }
    const uint64_t bytes = static_cast<uint64_t>(packedLen) * static_cast<uint64_t>(cur.h);
    unsigned char* dst = static_cast<unsigned char*>(AllocateMemory(nullptr, bytes, 0));
    if (!dst) {
      Release(&cur);
      *pStatus = SS_LOWMEMORY;
      return ERR_LOWMEMORY;
    }
    msg = DoEdgeCleanup(cur.p, dst, &copy, pStatus);
    if (cur.owned) OV_LOG(kLevel, "Free memory-pTmpMem=%p\n", static_cast<void*>(cur.p));
    // Both the new block and the image it was drawn from are given up here. *pDes has not been
    // changed yet, so the caller sees no half-finished image.
    if (msg != 0) {
      OV_LOG(kLevel, "Free memory-pDes[0]=%p\n", static_cast<void*>(dst));
      FreeMemoryBlock(dst);
      Release(&cur);
      OV_LOG(kLevel, "Out=%ld\n", msg);
      return msg;
    }
    Advance(&cur, dst, cur.bits, cur.seq, cur.w, cur.h);
  }

  if (cur.owned) msg = HandOver(pSrc, pDes, srcExtent, &cur, pStatus);
  // After a successful hand-over the pointer is null or no longer owned, so this frees nothing.
  // After a failed one it releases the last image.
  Release(&cur);
  if (msg == 0) {
    out.ImageWidth = static_cast<uint32_t>(cur.w);
    out.ImageHeight = static_cast<uint32_t>(cur.h);
  }
  OV_LOG(kLevel, "Out=%ld\n", msg);
  return msg;
}

ORVANE_API long EdgeCleanup(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus) try {
  OvKeepCallerPin();
  return INT_EdgeCleanup(pSrc, pDes, pNi, pReserved, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Crops with the background switch on and fits the optional orientation step behind it. The checks
// and the work share a loop that runs once, so a break still writes the status and logs the
// result.
ORVANE_API long SwitchBackground(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus) try {
  OvKeepCallerPin();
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
    if (pDes == nullptr) {
      status = SS_ILLEGALINPUTBUFFER;
      msg = ERR_ILLEGALINPUTBUFFER;
      break;
    }
    NIINIMAGE& in = pNi->InImage;
    if ((nDebugLevel & OV_DEBUG_IMAGES) && in.BitsPerPixel != 0)
      DebugSaveImage(1, pSrc, static_cast<int>(in.Pixel + in.x), static_cast<int>(in.Line + in.y),
                     static_cast<int>(in.BytesPerLine), in.ScanMode & 0x7F, in.XRes, in.YRes,
                     "SwitchBackground_in.tif");
    if ((in.ScanMode & 0x7F) <= 1) {
      status = SS_MODEUNSUPPORTED;
      msg = ERR_BADVALUE;
      break;
    }
    // Leaves before the page and switch-background modes are set, so the flatbed search does not
    // go through those two calls.
    if (in.ScanType == 0) {
      msg = SwitchBackgroundFlatbed(pSrc, pDes, pNi, &status);
      break;
    }
    /* As in DeskewCrop: the crop reads by BitsPerPixel. */
    if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
    const int64_t extent = PageRoadSourceExtent(in);
    msg = MemoryAllocationTest(pSrc, 1, ClampInt(extent < 0 ? 0 : extent), &status);
    if (msg != 0) break;
    long lines = 0;
    cdcSetPageMode(1);
    cdcSetSwitchBgMode(1);
    // The strip road is used as a pair: this call does the crop, and the one after it fetches the
    // image. A negative code here ends the work before the fetch.
    msg = INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, &status, &lines);
    if (msg < 0) break;
    // Both modes are set again before the second call, so that the fetch does not depend on what
    // the first call left of them.
    cdcSetPageMode(1);
    cdcSetSwitchBgMode(1);
    msg = INT_GetDeskewCropContImage(pSrc, pDes, pNi, nullptr, &status, 0);
    // The orientation step gets the finished image and the current code, and its own result
    // replaces that code. Failed and blank pages skip it.
    if (msg >= 0 && status != SS_BLANKPAGE) {
      int ran = 0;
      msg = PageRoadAutoOrientation("SwitchBackground", pDes, pNi, msg, &status, &ran);
    }
  } while (false);
  if (pStatus) *pStatus = status;
  OV_LOG(kLevel, "Out: Msg=%ld, Status=%ld\n", msg, status);
  return msg;
} catch (...) {
  return OvCaughtCodes(pStatus);
}
