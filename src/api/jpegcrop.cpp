/*
 * jpegcrop.cpp - JPEG crop exports and their drivers
 *
 *   Exports         JpegCropEx, JpegCrop, JpegCropContEx, JpegCropCont
 *   Drivers         jpgOVJpegCrop, jpgOVJpegCropStrip
 *   Carried lines   jpgOVCarriedRequestLines
 *
 * A page reaches the exports whole or strip by strip, as JPEG streams or raw
 * lines. Strips are collected under a JpegCrop id; a call that brings an
 * output buffer delivers. The whole-page driver chooses between handing the
 * page through unchanged, the full path (decode, crop and deskew through the
 * crop-and-deskew exports, re-encode) and the JPEG-domain crop without
 * rotation, which serves pages of 42 inches or more and any page whose full
 * path runs out of memory (status -1035). The strip driver treats a page
 * whole when it can, else delivers one output strip per call (status -1036
 * until the last).
 *
 * In continuous scanning the crop-and-deskew strip protocol consumes lines
 * below a page; their count is carried per id and side and skipped at the
 * top of the side's next page.
 */
#include "api/exportguard.h"
#include "api/jpegcrop.h"
#include "api/sourceread.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api/clamp.h"
#include "api/deskewcrop.h"
#include "api/pageroad.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "jpeg/cropids.h"
#include "jpeg/service.h"
#include "jpeg/zoducrop.h"
#include "toolkit/com.h"
#include "frame/team.h"

// Declared outside the unnamed namespace on purpose of linkage: inside it the same line would
// declare a separate function private to this file.
long INT_DeskewCrop(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus);

namespace {

constexpr uint32_t kLvError = 0x80000001;
constexpr uint32_t kLvArgs = 0x80000003;
constexpr uint32_t kLvStep = 0x80000004;
constexpr uint32_t kLvAlloc = 0x80000007;
constexpr uint32_t kLvCheck = 0x80000009;
constexpr uint64_t kMiB = 1048576;

/* Request lines carried per JpegCrop id: [0] rear sides, [1] front sides. */
long lCarriedLines[2][JPGCROP_MAX_ID + 1];

/* Export state: calls that brought input since the job opened, per id, and
 * the source dump counters per side (front, rear). */
int nCallCount[JPGCROP_MAX_ID + 1];
// Indexed by the rear flag itself, 0 front and 1 rear, which is the reverse of lCarriedLines.
int nDumpCount[2];

// The thread count handed to the JPEG-domain crops: one per processor, and at least 1.
int NumThreads() {
  const int n = omp_get_num_procs();
  return n < 1 ? 1 : n;
}

/* Rear pages: ScanType 3, or 2 with an even page number. */
int IsRearPage(const NIINIMAGE& in) { return in.ScanType == 3 || (in.ScanType == 2 && (in.CurPages % 2) == 0); }

// Turns the rear flag into the reversed first index and returns a reference, so callers read and
// assign through it. id is not checked here and must lie in 0 to JPGCROP_MAX_ID.
long& Carried(int id, int rear) { return lCarriedLines[rear ? 0 : 1][id]; }

/* The output a record asks for. */
struct OutFormat {
  int jpeg = 0;      /* JPEG stream */
  int bits = 8;      /* raw output bits (JPEG: 8 or 24) */
  // 0 for gray, 2 for mode 8 and 5 for mode 16, both with four bytes a pixel, and 1 for plain
  // 24-bit colour.
  int seq = 0;       /* channel sequence of the output pixels */
  int mode = 2;      /* OutMode's low seven bits while working */
  int quality = 0;   /* quality byte of JPEG output */
};

// A colour JPEG is always 1, because the driver decodes it with OutMode 4. For raw pages the mode
// decides, with the JPEG bit masked off.
int SourceSeq(int bits, int scanMode, int jpegIn) {
  if (bits == 8) return 0;
  if (jpegIn) return 1;
  const int mode = scanMode & 0x7F;
  return mode == 8 ? 2 : (mode == 16 ? 5 : 1);
}

/* What the crop reads of a raw page: a colour page by the byte layout of
 * its channel sequence (4 bytes a pixel for modes 8 and 16), whatever
 * BitsPerPixel says; a JPEG stream is bounded by its own size. */
SourceRead RawPageRead(int bits, int scanMode, int jpegIn) {
  SourceRead how;
  if (jpegIn || bits == 8) return how;
  const int seq = SourceSeq(bits, scanMode, jpegIn);
  how.by = PixelBy::kMode;
  how.modeBits = seq == 2 || seq == 5 ? 32 : 24;
  return how;
}

// A gray page stays gray whatever OutMode says, and colour JPEG output is always 24 bits in
// sequence 1. Only raw colour output follows OutMode. Both drivers compare the result with the
// source to decide whether pixels must be converted.
OutFormat ChooseOutput(const NIDATA* pNi, int inBits, int srcSeq) {
  OutFormat f;
  const NIOUTIMAGE& out = pNi->OutImage;
  if (inBits == 8) {
    f.bits = 8, f.seq = 0, f.mode = 2;
    if (out.Gray.Compression == 2) f.jpeg = 1, f.quality = out.Gray.JPEGQuality;
    return f;
  }
  if (out.Color.Compression == 2) {
    f.jpeg = 1, f.bits = 24, f.seq = 1, f.mode = 4, f.quality = out.Color.JPEGQuality;
    return f;
  }
  const int mode = out.OutMode & 0x7F;
  // Mode 8 turns a 24-bit page into 32 bits in sequence 2. A mode outside 4, 8 and 16 keeps the
  // source's depth and sequence, so the lines can be copied as they are, and the record then says
  // mode 4.
  if (mode == 8) f.bits = 32, f.seq = 2, f.mode = 8;
  else if (mode == 16) f.bits = 32, f.seq = 5, f.mode = 16;
  else if (mode == 4) f.bits = 24, f.seq = 1, f.mode = 4;
  else f.bits = inBits, f.seq = srcSeq, f.mode = 4;
  return f;
}

/* OutMode while the page is worked on (and for raw output, on return):
 * the output's mode without JPEGACCESS. */
void SetWorkingOutMode(NIDATA* pNi, const OutFormat& f, const char* fn) {
  uint16_t& om = pNi->OutImage.OutMode;
  if (!f.jpeg && (om & JPEGACCESS)) {
    OV_LOG(kLvError,
           "Warning!! nDoOutputJpeg=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove JPEGACCESS "
           "setting.\n",
           f.jpeg, om);
  }
  (void)fn;
  // Only the low byte is replaced, flags above it such as 0x2000 stay: 0x2084 becomes 0x2004 for
  // raw 24-bit output.
  om = static_cast<uint16_t>((om & ~0xFF) | f.mode);
}

// Puts JPEGACCESS back once a stream is really in the caller's buffer. Until then OutMode holds
// the working mode, so a call that fails earlier does not claim a JPEG stream.
void SetJpegDelivered(NIDATA* pNi, const OutFormat& f) {
  uint16_t& om = pNi->OutImage.OutMode;
  om = static_cast<uint16_t>((om & ~0xFF) | JPEGACCESS | f.mode);
}

/* Rows split evenly over the threads, the first rows-mod-threads threads
 * taking one more. */
template <class Body>
void ParallelRows(int64_t rows, Body body) {
  if (rows < 1) return;
#pragma omp parallel
  {
    const int64_t nt = omp_get_num_threads(), t = omp_get_thread_num();
    const int64_t base = rows / nt, extra = rows % nt;
    // With 10 rows on 4 threads base is 2 and extra 2, so the threads take rows 0-2, 3-5, 6-7 and
    // 8-9. Rows run at the same time, so a body may write only to its own row and must not depend
    // on another one being done.
    const int64_t first = t * base + std::min(t, extra);
    const int64_t count = base + (t < extra ? 1 : 0);
    for (int64_t y = first; y < first + count; ++y) body(y);
  }
}

// Copies rowBytes of each row and leaves any padding in the target as it was. Source and target
// must not overlap, since rows are copied in parallel with memcpy.
void RowCopy(uint8_t* dst, const uint8_t* src, int64_t rows, int64_t rowBytes, int64_t srcPitch, int64_t dstPitch) {
  ParallelRows(rows, [&](int64_t y) {
    memcpy(dst + y * dstPitch, src + y * srcPitch, static_cast<size_t>(rowBytes));
  });
}

/* A pixel layout: bytes per pixel and the byte positions of R, G, B. */
struct Layout {
  int b = 1;
  int pos[4] = {0, 0, 0, 0};
  // One-byte layouts are always the same. The fourth byte of a pixel needs no comparison: when R,
  // G and B agree it is the position left over.
  bool Same(const Layout& o) const {
    if (b != o.b) return false;
    if (b == 1) return true;
    return pos[0] == o.pos[0] && pos[1] == o.pos[1] && pos[2] == o.pos[2];
  }
};

// False means comGetRGBChannelSequence knows no byte positions for this depth and sequence; the
// drivers answer that with ERR_NOTSUPPORT. A gray layout keeps its zero positions and needs no
// lookup.
bool MakeLayout(int bits, int seq, Layout* l) {
  l->b = bits / 8;
  if (l->b == 1) return true;
  return comGetRGBChannelSequence(l->b, static_cast<unsigned>(seq), l->pos) >= 1;
}

inline void MovePixel(uint8_t* d, const uint8_t* s, const Layout& from, const Layout& to) {
  // All three values are read before anything is written, so source and target may be the same or
  // overlapping pixels. ConvertInPlace depends on this. The fourth byte of a wider target is set
  // to 0.
  const uint8_t r = s[from.pos[0]], g = s[from.pos[1]], b = s[from.pos[2]];
  if (to.b == 4) d[to.pos[3]] = 0;
  d[to.pos[0]] = r, d[to.pos[1]] = g, d[to.pos[2]] = b;
}

// Writes width * to.b bytes of each target row, in parallel, so the two buffers must be separate.
// A conversion within one buffer goes through ConvertInPlace.
void Remap(uint8_t* dst, const uint8_t* src, int64_t rows, int64_t width, int64_t srcPitch, int64_t dstPitch,
           const Layout& from, const Layout& to) {
  ParallelRows(rows, [&](int64_t y) {
    const uint8_t* s = src + y * srcPitch;
    uint8_t* d = dst + y * dstPitch;
    for (int64_t x = 0; x < width; ++x) MovePixel(d + x * to.b, s + x * from.b, from, to);
  });
}

/* Lines (bits, pitch) into another layout, the same rows: row copies when
 * the layouts agree, a remap otherwise. */
void CopyOrRemap(uint8_t* dst, const uint8_t* src, int64_t rows, int64_t width, int64_t srcPitch, int64_t dstPitch,
                 const Layout& from, const Layout& to) {
  // The copied length is held to the shorter of both pitches, so a row copy never runs into the
  // next row of either buffer.
  if (from.Same(to))
    RowCopy(dst, src, rows, std::min(width * from.b, std::min(srcPitch, dstPitch)), srcPitch, dstPitch);
  else
    Remap(dst, src, rows, width, srcPitch, dstPitch, from, to);
}

/* The same buffer converted to another layout and pitch. Wider output runs
 * from the last line and pixel backwards, narrower output forwards, so no
 * pixel is overwritten before it is read; a mix of the two (wider pixels in
 * shorter lines) goes through a copy of the input. Returns false when that
 * copy cannot be had. */
bool ConvertInPlace(uint8_t* buf, int64_t rows, int64_t width, int64_t srcPitch, int64_t dstPitch,
                    const Layout& from, const Layout& to) {
  if (from.Same(to) && srcPitch == dstPitch) return true;
  // From 300-byte rows of 100 pixels to 32 bits, rows grow to 400 bytes, and each target lies at
  // or behind its source. Working from the end therefore overwrites only pixels already moved.
  // Equal sizes with another channel order also take this branch and are swapped in place.
  const bool grows = to.b >= from.b && dstPitch >= srcPitch;
  const bool shrinks = to.b <= from.b && dstPitch <= srcPitch;
  if (grows) {
    for (int64_t y = rows - 1; y >= 0; --y)
      for (int64_t x = width - 1; x >= 0; --x)
        MovePixel(buf + y * dstPitch + x * to.b, buf + y * srcPitch + x * from.b, from, to);
    return true;
  }
  // Here each target lies at or before its source, so the forward order is the right one. Dropping
  // row padding, such as 304 bytes to 300 with the same pixels, comes this way too.
  if (shrinks) {
    for (int64_t y = 0; y < rows; ++y)
      for (int64_t x = 0; x < width; ++x)
        MovePixel(buf + y * dstPitch + x * to.b, buf + y * srcPitch + x * from.b, from, to);
    return true;
  }
  // The mixed case: 100 pixels of 24 bits in 512-byte rows going to 32 bits in 400-byte rows.
  // Neither direction works for all rows, so the input is copied whole. The size must fit the
  // allocator's 32-bit argument.
  const uint64_t size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(srcPitch);
  if (size > UINT64_C(0xFFFFFFFF)) return false;
  OvBuffer<> copy(static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), 0)));
  if (!copy) return false;
  memcpy(copy.get(), buf, static_cast<size_t>(size));
  Remap(buf, copy.get(), rows, width, srcPitch, dstPitch, from, to);
  return true;
}

/* A block for the caller: AllocateMemory of a 64-bit size, null beyond 4 GiB. */
uint8_t* CallerBlock(uint64_t size) {
  // Size 0 also gives null, so the callers, which report null as low memory or fall back on it,
  // treat an empty block the same way.
  if (size == 0 || size > UINT64_C(0xFFFFFFFF)) return nullptr;
  return static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
}

/* The pad colour of the JPEG-domain crops: the gray output level three
 * times for gray pages, else the record's R, G, B. */
void PadColour(const NIDATA* pNi, int inBits, int64_t pad[3]) {
  if (inBits == 8) {
    pad[0] = pad[1] = pad[2] = pNi->OutImage.Gray.BackgroundOut;
  } else {
    pad[0] = pNi->OutImage.BackgroundR;
    pad[1] = pNi->OutImage.BackgroundG;
    pad[2] = pNi->OutImage.BackgroundB;
  }
}

/* Edge clean-up of raw output in *pDes, described by a record of its own.
 * afterZodu: the page was cropped in the JPEG domain (no identity-card
 * modes there). */
long EdgeCleanupOutput(char** pDes, NIDATA* pNi, const OutFormat& f, bool afterZodu, bool fixedSize,
                       int longPageFlag, bool multiStrip, long* pStatus) {
  *pStatus = SS_SUCCESS;
  // No request, or no output to work on, counts as success, so callers need not test for it first.
  if (pNi->OutImage.EdgeCleanup == 0 || !pDes || !*pDes) return ERR_SUCCESS;
  if (fixedSize && afterZodu) {
    OV_LOG(kLvError, "Warning!!Disable EdgeCleanup. EdgeCleanup doesn't work with FIXEDSIZECROP mode.\n");
    return ERR_SUCCESS;
  }
  // The record starts zeroed, so only the settings copied below reach INT_EdgeCleanup. Rotate and
  // both compressions, for example, stay off whatever the caller asked for.
  NIDATA e;
  memset(&e, 0, sizeof e);
  memcpy(e.PIDVID, pNi->PIDVID, sizeof e.PIDVID);
  e.InImage = pNi->InImage;
  // The finished output is the input of this step, so its mode is read from OutMode.
  // SetWorkingOutMode must have run before.
  e.InImage.ScanMode = static_cast<uint8_t>(pNi->OutImage.OutMode & 0x7F);
  int bits = f.bits;
  // A raw page that keeps its source layout can carry 24 in f.bits together with a four-byte
  // sequence. The bytes in memory are what counts here, so the depth is raised to 32.
  if (bits != 8 && (f.seq == 2 || f.seq == 4 || f.seq == 5)) bits = 32;
  e.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  e.InImage.SamplesPerPixel = static_cast<uint8_t>(bits / 8);
  e.InImage.x = e.InImage.y = 0;
  e.InImage.Pixel = pNi->OutImage.ImageWidth;
  e.InImage.Line = pNi->OutImage.ImageHeight;
  // Output rows are taken as packed, without padding, which is how the drivers lay out raw output.
  e.InImage.BytesPerLine = ClampSize(static_cast<long>((static_cast<int64_t>(e.InImage.Pixel) * bits + 7) / 8));
  e.OutImage.OutMode = static_cast<uint16_t>(pNi->OutImage.OutMode & 0x7F);
  e.OutImage.Gray.BackgroundOut = pNi->OutImage.Gray.BackgroundOut;
  e.OutImage.BW.BackgroundOut = pNi->OutImage.BW.BackgroundOut;
  e.OutImage.BackgroundR = pNi->OutImage.BackgroundR;
  e.OutImage.BackgroundG = pNi->OutImage.BackgroundG;
  e.OutImage.BackgroundB = pNi->OutImage.BackgroundB;
  e.OutImage.Edge = pNi->OutImage.Edge;
  e.OutImage.AutoCrop = pNi->OutImage.AutoCrop;
  e.OutImage.EdgeCleanup = pNi->OutImage.EdgeCleanup;
  if (afterZodu && (e.OutImage.EdgeCleanup & EDGE_TAIWANIDCARD)) {
    if (multiStrip)
      OV_LOG(kLvError,
             "Warning!! When JpegCrop works on long page: nDoLongPageOnMultiStrip=%d, don't support "
             "EDGE_TAIWANIDCARD and EDGE_TAIWANIDCARDBORDER mode.\n",
             longPageFlag);
    else
      OV_LOG(kLvError,
             "Warning!! When JpegCrop works on long page: nDoLongPage=%d, don't support EDGE_TAIWANIDCARD and "
             "EDGE_TAIWANIDCARDBORDER mode.\n",
             longPageFlag);
    // After a JPEG-domain crop both identity-card bits go: 0x0F becomes 0x03. On the other branch
    // only the pair 0x0C is reduced, so 0x0F becomes 0x07 and a single card bit stays.
    e.OutImage.EdgeCleanup &= static_cast<uint8_t>(~0x0C);
  } else if (!afterZodu && (e.OutImage.EdgeCleanup & 0x0C) == 0x0C) {
    OV_LOG(kLvError,
           "Warning!! When JpegCrop works with fixed size scanning, don't support EDGE_TAIWANIDCARDBORDER mode. "
           "Change to EDGE_TAIWANIDCARD.\n");
    e.OutImage.EdgeCleanup &= static_cast<uint8_t>(~0x08);
  }
  OV_LOG(kLvStep, "Call EdgeCleanup().\n");
  // Source and target are the same buffer, so the page is cleaned in place.
  const long msg = INT_EdgeCleanup(*pDes, pDes, &e, nullptr, pStatus);
  // The size is copied back only when both values are set; otherwise the record keeps the size of
  // the crop.
  if (msg >= 0 && e.OutImage.ImageWidth != 0 && e.OutImage.ImageHeight != 0) {
    pNi->OutImage.ImageWidth = e.OutImage.ImageWidth;
    pNi->OutImage.ImageHeight = e.OutImage.ImageHeight;
  }
  return msg;
}

/* Decodes lines 0 .. roundup16(lines) of a stream (the request lines of
 * continuous scanning) and ends the decoding. *pLines gets the lines
 * decoded (0 when none). */
long DecodeRequest(const char* pJpeg, unsigned long size, long lines, uint32_t width, int bits, char** pOut,
                   long* pLines) {
  *pLines = 0;
  NIDATA d;
  memset(&d, 0, sizeof d);
  // JpegDecoder refuses strips that are not a multiple of 16, so 100 wanted lines become 112.
  // 65520 is the largest such multiple that fits the 16-bit field.
  const long want = std::min<long>((lines + 15) & ~15L, 65520);
  d.OutImage.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(want);
  unsigned long len = size;
  long st = 0;
  long msg = JpegDecoder(pJpeg, pOut, &d, &len, &st);
  // The reset runs on a copy, which carries the job id, so that d keeps the geometry needed by the
  // checks below. Both buffers null is JpegDecoder's reset request.
  NIDATA r = d;
  long st2 = 0;
  JpegDecoder(nullptr, nullptr, &r, nullptr, &st2); /* ends the decoding job */
  if (msg != 0) return msg;
  // Lines of another width or depth are not an error: the call succeeds with *pLines 0 and the
  // page is finished without them. The decoded block stays in *pOut, and the caller must free it
  // in this case too.
  if (d.InImage.Pixel != width || d.InImage.BitsPerPixel != bits) return ERR_SUCCESS; /* not this page's lines */
  *pLines = std::min<long>(want, static_cast<long>(d.InImage.Line));
  return ERR_SUCCESS;
}

// Common way out of both drivers: logs the pair, stores the status when pStatus is given and
// returns msg.
long DriverExit(const char* fn, long msg, long status, long* pStatus) {
  (void)fn;
  OV_LOG(kLvArgs, "Out: msg=%d, lStatus=%d\n", static_cast<int>(msg), static_cast<int>(status));
  if (pStatus) *pStatus = status;
  return msg;
}

}  // namespace

// Request lines the last page of this side took from below its end. nRear is nonzero for rear
// sides, and an id out of range gives 0 instead of reading past the table.
long jpgOVCarriedRequestLines(int nId, int nRear) {
  if (nId < 0 || nId > JPGCROP_MAX_ID) return 0;
  return Carried(nId, nRear);
}

// Stages: take the geometry from stream or record, choose the output format, then hand the page
// through, convert it, run the full path or run the JPEG-domain crop. Running out of memory in the
// full path is no error but leads on to the JPEG-domain crop. A null pDes[0] asks for a new block,
// which becomes the caller's; otherwise the given buffer is filled.
long jpgOVJpegCrop(unsigned long lDoSetLongPage, unsigned long lIsContScan, unsigned long lDoDirectJpegOutput,
                   const char* pSrc, unsigned long ulSrcJFIFSize, const char* pSrcRequest,
                   unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines, char** pDes,
                   unsigned long* pulDesJFIFSize, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus) {
  OV_LOG(kLvArgs, "In: lDoSetLongPage=%d, lIsContScan=%d, lDoDirectJpegOutput=%d\n", static_cast<int>(lDoSetLongPage),
         static_cast<int>(lIsContScan), static_cast<int>(lDoDirectJpegOutput));
  OV_LOG(kLvArgs, "In: pSrc=%p, ulSrcJFIFSize=%u\n", static_cast<const void*>(pSrc),
         static_cast<unsigned>(ulSrcJFIFSize));
  OV_LOG(kLvArgs, "In: pSrcRequest=%p, ulSrcRequestJFIFSize=%u, lSrcRequestLines=%d\n",
         static_cast<const void*>(pSrcRequest), static_cast<unsigned>(ulSrcRequestJFIFSize),
         static_cast<int>(lSrcRequestLines));
  OV_LOG(kLvArgs, "In: pDes=%p, pNi=%p, pulDesJFIFSize=%p\n", static_cast<void*>(pDes), static_cast<void*>(pNi),
         static_cast<void*>(pulDesJFIFSize));
  if (pDes) OV_LOG(kLvArgs, "In: pDes[0]=%p\n", static_cast<void*>(pDes[0]));
  OV_LOG(kLvArgs, "In: pStatus=%p\n", static_cast<void*>(pStatus));
  if (!pNi) {
    OV_LOG(kLvError, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
    return DriverExit(__func__, ERR_BADVALUE, SS_NORECORD, pStatus);
  }
  NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  // Kept because the steps below work on the same record and may change the field. It is put back
  // after the crop and again at the exit.
  const uint8_t entryId = out.OVJPGImageId;
  OV_LOG(kLvArgs, "In: byId=%d\n", entryId);
  OV_LOG(kLvArgs, "In: AutoCrop=0x%X, Rotate=%d, EdgeCleanup=0x%X\n", out.AutoCrop, out.Rotate, out.EdgeCleanup);
  const bool fixedSize = (out.AutoCrop & 0x04) != 0;
  if (fixedSize)
    OV_LOG(kLvArgs, "In: FixedSizeCrop mode: ImageWidth=%d, ImageHeight=%d\n", static_cast<int>(out.ImageWidth),
           static_cast<int>(out.ImageHeight));
  // The id indexes the table of carried lines, so it is checked before its first use.
  if (entryId > JPGCROP_MAX_ID) {
    OV_LOG(kLvError, "Error!!Illegal image Id: byId=%d\n", entryId);
    return DriverExit(__func__, ERR_FAILURE, SS_MODULEFAILURE, pStatus);
  }
  if (!pSrc || !pDes) {
    OV_LOG(kLvError, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<const void*>(pSrc),
           static_cast<void*>(pDes));
    return DriverExit(__func__, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, pStatus);
  }

  long msg = ERR_SUCCESS, status = SS_SUCCESS;
  // Compared at the exit to tell a block this call allocated from the caller's own buffer.
  char* const entryDes = pDes[0];
  char* ownOut = nullptr;       /* the full path's raw result before encoding */
  char* page = nullptr;         /* the decoded page (JPEG input) */
  char* request = nullptr;      /* decoded request lines */
  bool lowMemory = false;       /* the JPEG-domain crop as the full path's fallback */
  // zodu alone means the JPEG-domain crop was chosen for a long page. Together with lowMemory it
  // is the fallback, and only then does the status say that the page was not deskewed.
  bool zodu = false;
  const int rear = IsRearPage(in);
  const int id = entryId;
  const int jpegIn = (in.ScanMode & 0x80) != 0;
  OutFormat f;

  // The loop body runs once. A break from any stage goes to the common exit, which frees the work
  // blocks, so an error sets msg and status and must not return directly.
  do {
    /* 2. Input */
    if (in.CurPages < 2) Carried(id, 0) = Carried(id, 1) = 0;
    if (jpegIn) {
      // The length of the request stream matters only in continuous scanning and when a request
      // buffer is given.
      if (ulSrcJFIFSize == 0 || (lIsContScan && pSrcRequest && ulSrcRequestJFIFSize == 0)) {
        OV_LOG(kLvError, "Error!!Bad value: ulSrcJFIFSize=%u\n", static_cast<unsigned>(ulSrcJFIFSize));
        msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
        break;
      }
      int64_t bits = 0, w = 0, h = 0, xr = 0, yr = 0, st = 0;
      msg = jpgGetJFIFImageInfo(reinterpret_cast<const uint8_t*>(pSrc), ulSrcJFIFSize, &bits, &w, &h, &xr, &yr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, &st);
      status = st;
      if (msg != 0) {
        OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
        break;
      }
      if (bits != 8 && bits != 24 && bits != 32) {
        OV_LOG(kLvError, "Error!!Unsupport: ScanMode=%d\n", in.ScanMode);
        msg = ERR_NOTSUPPORT, status = SS_MODULENOTSUPPORT;
        break;
      }
      // The stream's header overrides what the caller wrote: size, depth, mode and row length are
      // all taken from it and the window is the whole page. Only the resolution keeps the caller's
      // value when the header has none.
      in.BitsPerPixel = static_cast<uint8_t>(bits);
      in.ScanMode = static_cast<uint8_t>(0x80 | (bits == 8 ? 2 : 4));
      in.x = in.y = 0;
      in.Pixel = static_cast<uint32_t>(w);
      in.Line = static_cast<uint32_t>(h);
      if (xr > 0) in.XRes = static_cast<uint16_t>(xr);
      if (yr > 0) in.YRes = static_cast<uint16_t>(yr);
      in.SamplesPerPixel = static_cast<uint8_t>(bits == 8 ? 1 : bits / 8);
      in.BytesPerLine = static_cast<uint32_t>((bits * w + 7) / 8);
    } else {
      const int b = in.BitsPerPixel;
      if ((in.ScanMode & 0x07) == 1 || (b != 8 && b != 24 && b != 32)) {
        OV_LOG(kLvError, "Error!!Unsupport: ScanMode=%d\n", in.ScanMode);
        msg = ERR_NOTSUPPORT, status = SS_MODULENOTSUPPORT;
        break;
      }
      // Raw pages must start at the buffer's first byte and have rows of at least the packed
      // length, since the steps below step through pSrc by BytesPerLine. 1001 pixels at 24 bits
      // need 3003 bytes or more.
      if (in.Pixel < 1 || in.Line < 1 || in.x != 0 || in.y != 0 ||
          in.BytesPerLine < (static_cast<uint64_t>(b) * in.Pixel + 7) / 8) {
        OV_LOG(kLvError, "Error!!Bad value: Pixel=%u, Line=%u, BytesPerLine=%u\n", in.Pixel, in.Line,
               in.BytesPerLine);
        msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
        break;
      }
    }
    const int inBits = in.BitsPerPixel;
    // Runs after the header was read, so that the check sees the final geometry, and before
    // OutMode is changed.
    if (OV_SOURCE_READ_REFUSED(in, RawPageRead(inBits, in.ScanMode, jpegIn), ERR_BADVALUE, &msg, &status)) break;
    const int srcSeq = SourceSeq(inBits, in.ScanMode, jpegIn);

    /* 3. Output format */
    f = ChooseOutput(pNi, inBits, srcSeq);
    // Checked once here because the JPEG branches below write the stream size without testing the
    // pointer.
    if (f.jpeg && !pulDesJFIFSize) {
      OV_LOG(kLvError, "Error!!Bad pointer: pulDesJFIFSize=%p\n", static_cast<void*>(pulDesJFIFSize));
      msg = ERR_BADVALUE, status = SS_NORECORD;
      break;
    }
    // Must come before the crop and the edge clean-up, which work with this record and its
    // OutMode.
    SetWorkingOutMode(pNi, f, __func__);
    Layout from, to;
    if (!MakeLayout(inBits, srcSeq, &from) || !MakeLayout(f.bits, f.seq, &to)) {
      msg = ERR_NOTSUPPORT, status = SS_MODEUNSUPPORTED;
      break;
    }
    const int64_t outBpl = (static_cast<int64_t>(in.Pixel) * f.bits + 7) / 8;

    /* 4. Path */
    const bool cropAsked = (out.AutoCrop & 0x85) != 0 || out.Rotate != 0;
    // A change between JPEG and raw counts as work. A mere change of raw depth or channel order
    // does not; the raw-to-raw branch converts that itself.
    const bool needsWork = cropAsked || jpegIn != f.jpeg;
    /* JPEG in and out without the direct flag is decoded and encoded again */
    const bool process = needsWork || (jpegIn && !lDoDirectJpegOutput);
    // The resolution is the divisor in the next step. Pages that are only handed through or copied
    // need none.
    if (process && in.YRes < 1) {
      OV_LOG(kLvError, "Error!!Bad value: YRes=%d\n", in.YRes);
      msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
      break;
    }
    // At 300 lines an inch 12600 lines are exactly 42 inches and make a long page, 12599 do not.
    const bool longPage = process && static_cast<double>(in.Line) / in.YRes >= 42.0;

    /* 5. Hand-through */
    if (!needsWork && jpegIn && lDoDirectJpegOutput) {
      if (!pDes[0]) {
        // The block is 4 MiB larger than the stream it receives. A buffer the caller brings must
        // hold at least the stream itself.
        pDes[0] = reinterpret_cast<char*>(CallerBlock(ulSrcJFIFSize + 4 * kMiB));
        OV_LOG(kLvAlloc, "AllocateMemory. pDes[0]=%p, Size=%u.\n", static_cast<void*>(pDes[0]),
               static_cast<unsigned>(ulSrcJFIFSize + 4 * kMiB));
        if (!pDes[0]) {
          OV_LOG(kLvError, "Low memory. Size=%u\n", static_cast<unsigned>(ulSrcJFIFSize + 4 * kMiB));
          msg = ERR_LOWMEMORY, status = SS_LOWMEMORY;
          break;
        }
        if ((nDebugLevel & 0x0FFFFFFF) > 8) {
          OV_LOG(kLvCheck, "Check if pDes buffer was valid.\n");
          memset(pDes[0], 0, ulSrcJFIFSize + 4 * kMiB);
        }
      }
      // The stream is passed on byte for byte. memmove allows source and target to overlap, and
      // the same buffer needs no copy at all.
      if (pDes[0] != pSrc) memmove(pDes[0], pSrc, ulSrcJFIFSize);
      SetJpegDelivered(pNi, f);
      *pulDesJFIFSize = ulSrcJFIFSize;
      out.ImageWidth = in.Pixel;
      out.ImageHeight = in.Line;
      break;
    }
    if (!needsWork && !jpegIn) {
      /* raw to raw */
      const uint64_t size = static_cast<uint64_t>(in.Line) * static_cast<uint64_t>(outBpl);
      if (!pDes[0]) {
        pDes[0] = reinterpret_cast<char*>(CallerBlock(size));
        OV_LOG(kLvAlloc, "AllocateMemory. pDes[0]=%p, Size=%u.\n", static_cast<void*>(pDes[0]),
               static_cast<unsigned>(size));
        if (!pDes[0]) {
          OV_LOG(kLvError, "Low memory. Size=%u\n", static_cast<unsigned>(size));
          msg = ERR_LOWMEMORY, status = SS_LOWMEMORY;
          break;
        }
      }
      uint8_t* d = reinterpret_cast<uint8_t*>(pDes[0]);
      const uint8_t* s = reinterpret_cast<const uint8_t*>(pSrc);
      // A caller may pass one buffer as source and target. The parallel copy would overwrite
      // pixels still to be read, so this case goes through ConvertInPlace, which picks a suitable
      // order.
      if (d == s) {
        if (!ConvertInPlace(d, in.Line, in.Pixel, in.BytesPerLine, outBpl, from, to)) {
          OV_LOG(kLvError, "Low memory. Size=%u\n", static_cast<unsigned>(size));
          msg = ERR_LOWMEMORY, status = SS_LOWMEMORY;
          break;
        }
      } else {
        CopyOrRemap(d, s, in.Line, in.Pixel, in.BytesPerLine, outBpl, from, to);
      }
      out.ImageWidth = in.Pixel;
      out.ImageHeight = in.Line;
      // fixedSize is false on this branch, because its bit 0x04 would have counted as a requested
      // crop and led away from here.
      msg = EdgeCleanupOutput(pDes, pNi, f, false, fixedSize, static_cast<int>(lDoSetLongPage), false, &status);
      if (msg < 0) OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
      break;
    }

    /* 4. Decode or go the JPEG-domain crop */
    const char* work = pSrc;
    // The JPEG-domain crop takes the source itself, stream or lines, so a long page is not decoded
    // here at all.
    if (longPage || lDoSetLongPage) {
      zodu = true;
    } else if (jpegIn) {
      const uint64_t size = static_cast<uint64_t>(in.Line) * in.BytesPerLine;
      // The work buffer is sized from the header values taken over above. Failing to get it is not
      // reported as an error; it selects the fallback.
      page = reinterpret_cast<char*>(CallerBlock(size));
      OV_LOG(kLvAlloc, "AllocateMemory. pSrcMem=%p, Size=%u.\n", static_cast<void*>(page),
             static_cast<unsigned>(size));
      if (!page) {
        OV_LOG(kLvError, "Low memory. Size=%u\n", static_cast<unsigned>(size));
        zodu = lowMemory = true;
      } else {
        // Decoding works on a copy of the record, because JpegDecoder rewrites the geometry. Id,
        // start line and strip lines are zeroed to get one whole page from a new job, and OutMode
        // 4 gives the channel order that SourceSeq assumes for JPEG input.
        NIDATA d = *pNi;
        d.OutImage.OutMode = static_cast<uint16_t>(inBits == 8 ? 2 : 4);
        d.OutImage.OVJPGImageId = 0;
        d.OutImage.Jpeg.JPEGDecodeStartLine = 0;
        d.OutImage.Jpeg.JPEGDecodeLines = 0;
        unsigned long len = ulSrcJFIFSize;
        long st = 0;
        const uint32_t w = in.Pixel, h = in.Line;
        msg = JpegDecoder(pSrc, &page, &d, &len, &st);
        status = st;
        if (msg == ERR_LOWMEMORY) {
          OV_LOG(kLvError, "Low memory.\n");
          zodu = lowMemory = true;
          msg = ERR_SUCCESS, status = SS_SUCCESS;
        } else if (msg != 0) {
          OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
          // The decoded page must match the header the buffer was sized from. Any difference ends
          // the call before the lines are used.
          break;
        } else if (d.InImage.Pixel != w || d.InImage.Line != h || d.InImage.BitsPerPixel != inBits) {
          OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", ERR_FAILURE, SS_ILLEGALDATA);
          msg = ERR_FAILURE, status = SS_ILLEGALDATA;
          break;
        } else {
          in.BitsPerPixel = d.InImage.BitsPerPixel;
          in.SamplesPerPixel = d.InImage.SamplesPerPixel;
          in.Pixel = d.InImage.Pixel;
          in.Line = d.InImage.Line;
          in.BytesPerLine = d.InImage.BytesPerLine;
          in.XRes = d.InImage.XRes;
          in.YRes = d.InImage.YRes;
          // In fixed-size mode ImageWidth and ImageHeight are the caller's requested size and must
          // reach the crop unchanged.
          if (!fixedSize) {
            out.ImageWidth = in.Pixel;
            out.ImageHeight = in.Line;
          }
          work = page;
        }
      }
    }

    /* 6. Full path */
    if (!zodu) {
      // JPEG output needs a raw result first, which goes to ownOut and is encoded below. Raw
      // output is written straight to the caller's pDes.
      char** target = f.jpeg ? &ownOut : pDes;
      char* const targetEntry = *target;
      if (cropAsked) {
        long st = 0;
        if (lIsContScan) {
          long skip = Carried(id, rear);
          if (skip >= static_cast<long>(in.Line)) skip = static_cast<long>(in.Line) - 1;
          if (skip < 0) skip = 0;
          const uint32_t lines = in.Line;
          in.Line = lines - static_cast<uint32_t>(skip);
          char* shifted = const_cast<char*>(work) + static_cast<int64_t>(skip) * in.BytesPerLine;
          if (in.ScanType != 0) {
            long want = 0;
            // First half of the continuous protocol: it reports in want how many lines below the
            // page it needs. INT_GetDeskewCropContImage is the second half and receives them.
            msg = INT_DeskewCropCont(shifted, target, pNi, pDocInfo, &st, &want);
            if (msg >= 0) {
              long given = 0;
              if (jpegIn) {
                if (want > 0 && pSrcRequest) {
                  const long m = DecodeRequest(pSrcRequest, ulSrcRequestJFIFSize, want, in.Pixel, inBits, &request,
                                               &given);
                  // Only low memory is passed on. Any other decoding failure leaves given at 0,
                  // and the page is finished without request lines.
                  if (m == ERR_LOWMEMORY) msg = m;
                  // Decoding rounds up to 16 lines, so 100 wanted lines can arrive as 112; only
                  // the wanted 100 are used and counted.
                  given = std::min(given, want);
                }
              } else if (pSrcRequest && lSrcRequestLines >= 1) {
                // Raw request lines are used in place, up to what the caller says the buffer
                // holds.
                given = std::min(want, lSrcRequestLines);
              }
              if (msg >= 0) {
                char* req = given > 0 ? (jpegIn ? request : const_cast<char*>(pSrcRequest)) : nullptr;
                msg = INT_GetDeskewCropContImage(shifted, target, pNi, req, &st, given);
                // The count is stored only after the page succeeded, so a failed page leaves the
                // old value. The next page of the same id and side skips this many lines.
                if (msg >= 0) Carried(id, rear) = given;
              }
            }
          } else {
            msg = INT_DeskewCrop(shifted, target, pNi, pDocInfo, &st);
            // ScanType 0 takes no request lines, so nothing is carried to the next page.
            if (msg >= 0) Carried(id, rear) = 0;
          }
          // Line was shortened for the crop and gets its full value back, which the JPEG-domain
          // fallback needs because it reads the whole source again.
          in.Line = lines;
          if (request) request = static_cast<char*>(FreeMemoryBlock(request));
        } else {
          msg = INT_DeskewCrop(const_cast<char*>(work), target, pNi, pDocInfo, &st);
        }
        out.OVJPGImageId = entryId;
        status = st;
        // Undoes the attempt before the fallback: a block the crop allocated is freed, the target
        // pointer returns to its entry value and the codes are cleared.
        if (msg == ERR_LOWMEMORY) {
          if (*target != targetEntry && *target) FreeMemoryBlock(*target);
          *target = targetEntry;
          OV_LOG(kLvError, "Low memory.\n");
          zodu = lowMemory = true;
          msg = ERR_SUCCESS, status = SS_SUCCESS;
        } else if (msg < 0) {
          OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
          break;
        }
      } else {
        /* conversion only */
        out.ImageWidth = in.Pixel;
        // No crop, so the output has the size of the input, and only the format changes. This
        // branch also serves JPEG to JPEG without the direct flag.
        out.ImageHeight = in.Line;
        const uint64_t size = static_cast<uint64_t>(in.Line) * static_cast<uint64_t>(outBpl);
        if (!*target) {
          *target = reinterpret_cast<char*>(CallerBlock(size));
          OV_LOG(kLvAlloc, "AllocateMemory. pDesPtr[0]=%p, Size=%u.\n", static_cast<void*>(*target),
                 static_cast<unsigned>(size));
          if (!*target) {
            OV_LOG(kLvError, "Low memory. Size=%u\n", static_cast<unsigned>(size));
            // As with the decode buffer, a missing block leads to the JPEG-domain crop, which then
            // does the conversion.
            zodu = lowMemory = true;
          } else if ((nDebugLevel & 0x0FFFFFFF) > 8) {
            memset(*target, 0, size);
          }
        }
        if (!zodu)
          CopyOrRemap(reinterpret_cast<uint8_t*>(*target), reinterpret_cast<const uint8_t*>(work), in.Line, in.Pixel,
                      in.BytesPerLine, outBpl, from, to);
      }
      if (!zodu && f.jpeg) {
        // pDes is left alone here and the size is 0, so the caller must look at the size and
        // status, not at msg, to recognise a page without output.
        if (!ownOut || out.ImageWidth == 0 || out.ImageHeight == 0) {
          /* nothing to encode (a blank page): the status tells why */
          *pulDesJFIFSize = 0;
          break;
        }
        // The encoder gets a copy that describes the raw result as its input. This keeps the
        // caller's InImage, which still describes the source, out of its reach.
        NIDATA e = *pNi;
        e.InImage.ScanMode = static_cast<uint8_t>(f.bits == 8 ? 2 : 4);
        e.InImage.BitsPerPixel = static_cast<uint8_t>(f.bits);
        e.InImage.SamplesPerPixel = static_cast<uint8_t>(f.bits / 8);
        e.InImage.x = e.InImage.y = 0;
        e.InImage.Pixel = out.ImageWidth;
        e.InImage.Line = out.ImageHeight;
        // The raw result has packed rows in the output depth, so the source's row length does not
        // apply.
        e.InImage.BytesPerLine = ClampSize(static_cast<long>((static_cast<int64_t>(out.ImageWidth) * f.bits + 7) / 8));
        e.OutImage.OutMode = static_cast<uint16_t>((out.OutMode & ~0xFF) | f.mode);
        e.OutImage.OVJPGImageId = 0;
        const long keep = status;
        long st = 0;
        msg = JpegEncoder(ownOut, pDes, &e, pulDesJFIFSize, &st);
        if (msg < 0) {
          status = st;
          OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
          break;
        }
        // A status from the encoder wins; otherwise the one the crop reported is kept for the
        // caller.
        status = st != 0 ? st : keep;
        out.OutMode = e.OutImage.OutMode;
        SetJpegDelivered(pNi, f);
      }
      if (!zodu) break;
    }

    /* 7. JPEG-domain crop */
    {
      int64_t pad[3];
      PadColour(pNi, inBits, pad);
      int64_t w = 0, h = 0, bpl = 0;
      // Only fixed-size mode passes in a size. In the other case zeros go in and the crop returns
      // the size it found in w, h and bpl.
      if (fixedSize) {
        w = out.ImageWidth;
        h = out.ImageHeight;
        bpl = (w * f.bits + 7) / 8;
      }
      uint64_t len = 0;
      int64_t st = 0;
      uint8_t* des = reinterpret_cast<uint8_t*>(pDes[0]);
      // Works from pSrc, not from the decoded page, so it can start afresh after any low-memory
      // exit above. The carried lines play no part on this path.
      const int64_t m = JPGZEZoduCrop(
          NumThreads(), out.AutoCrop & 0x01, fixedSize ? 1 : 0, jpegIn, reinterpret_cast<uint8_t*>(const_cast<char*>(pSrc)),
          ulSrcJFIFSize, inBits, jpegIn ? (inBits == 8 ? 0 : 1) : srcSeq, in.Pixel, in.Line, in.BytesPerLine,
          in.XRes, in.YRes, f.jpeg, f.quality, &des, &len, f.seq, pad, &w, &h, &bpl, &st);
      // Taken over even when the crop failed, so that the exit can see a new block and free it.
      pDes[0] = reinterpret_cast<char*>(des);
      msg = m, status = st;
      if (msg < 0) {
        OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
        break;
      }
      if (f.jpeg) {
        SetJpegDelivered(pNi, f);
        *pulDesJFIFSize = len;
      }
      out.ImageWidth = ClampSize(static_cast<long>(w));
      out.ImageHeight = ClampSize(static_cast<long>(h));
      // This crop does not rotate, so no skew is reported.
      if (pDocInfo) pDocInfo->SkewedAngle = 0;
      if (!f.jpeg) {
        long est = 0;
        msg = EdgeCleanupOutput(pDes, pNi, f, true, fixedSize, static_cast<int>(lDoSetLongPage), false, &est);
        if (msg < 0) {
          status = est;
          OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
          break;
        }
      }
      // Marks a page that should have taken the full path but was cropped without deskew for lack
      // of memory. A page sent here for its length keeps the crop's own status.
      if (lowMemory && msg == 0) status = SS_CROPPEDNODESKEW;
    }
  } while (false);

  /* 9. Exit */
  if (ownOut) FreeMemoryBlock(ownOut);
  if (page) FreeMemoryBlock(page);
  if (request) FreeMemoryBlock(request);
  // After a failure the caller finds its own pointer again, so it never has to free anything from
  // a failed call. A buffer it brought itself is not freed.
  if (msg < 0 && pDes[0] != entryDes && pDes[0]) {
    /* a block this call handed out on a failed call is taken back */
    FreeMemoryBlock(pDes[0]);
    pDes[0] = entryDes;
  }
  OV_LOG(kLvArgs, "Out: *pDes=%p\n", static_cast<void*>(pDes[0]));
  OV_LOG(kLvArgs, "Out: *pulDesJFIFSize=%u\n", pulDesJFIFSize ? static_cast<unsigned>(*pulDesJFIFSize) : 0u);
  out.OVJPGImageId = entryId;
  return DriverExit(__func__, msg, status, pStatus);
}

namespace {

/* Mode code of a record's pixels: gray 2; colour by channel sequence. */
int RecordMode(const JpgCropRecord* r) {
  if (r->nChannels == 1) return 2;
  if (r->nIsJpeg) return 4;
  return r->nChannelSeq == 2 ? 8 : (r->nChannelSeq == 5 ? 16 : 4);
}

/* A copy of the caller's record describing the collected page. */
NIDATA DescribeRecordPage(const NIDATA* pNi, const JpgCropRecord* r, bool jpeg) {
  NIDATA c = *pNi;
  // A depth of 0 in the record counts as 8 bits a channel, so three channels give 24.
  const int bits = r->nChannels * (r->nDepth ? r->nDepth : 8);
  c.InImage.ScanMode = static_cast<uint8_t>((jpeg ? 0x80 : 0) | RecordMode(r));
  c.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  c.InImage.SamplesPerPixel = static_cast<uint8_t>(r->nChannels);
  c.InImage.x = c.InImage.y = 0;
  c.InImage.Pixel = static_cast<uint32_t>(r->nImageWidth);
  c.InImage.Line = static_cast<uint32_t>(r->nImageHeight);
  c.InImage.BytesPerLine = static_cast<uint32_t>(r->nImageWidthStep);
  c.InImage.XRes = static_cast<uint16_t>(r->nResolutionX);
  c.InImage.YRes = static_cast<uint16_t>(r->nResolutionY);
  return c;
}

/* A tall fixed-size target: the whole-page result is wanted raw and without
 * the fixed size, to be fed back as the id's new input. */
void AskRawWithoutFixedSize(NIDATA* c, int bits) {
  c->OutImage.AutoCrop &= static_cast<uint8_t>(~0x04);
  // Compression 0 in both halves makes ChooseOutput pick raw output, which is why the drivers can
  // pass a null size pointer with this record.
  c->OutImage.Gray.Compression = 0;
  c->OutImage.Color.Compression = 0;
  c->OutImage.OutMode = static_cast<uint16_t>((c->OutImage.OutMode & ~0xFF) | (bits == 8 ? 2 : 4));
}

/* Every input image of a JPEG record decoded in order into one page
 * buffer (AllocateMemory). Null when a strip fails or the list is short. */
char* DecodeRecordPage(const JpgCropRecord* r) {
  const uint64_t size = static_cast<uint64_t>(r->nImageHeight) * static_cast<uint64_t>(r->nImageWidthStep);
  char* page = reinterpret_cast<char*>(CallerBlock(size));
  OV_LOG(kLvAlloc, "AllocateMemory. pSrcImageMem=%p, Size=%u.\n", static_cast<void*>(page),
         static_cast<unsigned>(size));
  if (!page) return nullptr;
  const int bits = r->nChannels * 8;
  int64_t y = 0;
  int n = 0;
  bool ok = true;
  for (const JpgImage* img = r->pFirst; img && ok; img = img->pNext, ++n) {
    // Each strip is a JPEG stream of its own, so each gets a zeroed record and is decoded whole,
    // into a block JpegDecoder provides.
    NIDATA d;
    memset(&d, 0, sizeof d);
    d.OutImage.OutMode = static_cast<uint16_t>(bits == 8 ? 2 : 4);
    char* lines = nullptr;
    // An image without memory gets length 0, which JpegDecoder refuses, so a gap in the list fails
    // the whole page.
    unsigned long len = img->pMemory ? static_cast<unsigned long>(img->nImageSize) : 0;
    long st = 0;
    const long m = JpegDecoder(reinterpret_cast<const char*>(img->pMemory), &lines, &d, &len, &st);
    if (m != 0) {
      OV_LOG(kLvError, "Jpeg failed! Don't support single cropping and deskewing.\n");
      ok = false;
    } else if (static_cast<int>(d.InImage.Pixel) != r->nImageWidth || d.InImage.BitsPerPixel != bits ||
               static_cast<int64_t>(d.InImage.BytesPerLine) != r->nImageWidthStep ||
               y + static_cast<int64_t>(d.InImage.Line) > r->nImageHeight) {
      ok = false;
    } else {
      // Reached only after width, depth, row length and remaining height were checked, so the
      // strip fits at line y.
      memcpy(page + y * r->nImageWidthStep, lines, static_cast<size_t>(d.InImage.Line) * r->nImageWidthStep);
      y += d.InImage.Line;
    }
    if (lines) FreeMemoryBlock(lines);
  }
  // Both counts must agree: all strips seen and exactly nImageHeight lines filled. On null the
  // strip driver goes on with its strip path.
  if (!ok || n < r->nImageStripNum || y != r->nImageHeight) {
    OV_LOG(kLvError, "Don't support single cropping and deskewing.\n");
    FreeMemoryBlock(page);
    return nullptr;
  }
  return page;
}

}  // namespace

// Works on the lines collected under the record's id. It first tries the page as a whole through
// jpgOVJpegCrop, and if that is not possible or fails, it delivers one strip per call from the
// collected record. A tall fixed-size page takes both: its whole-page result is stored as new
// input and then delivered in strips.
long jpgOVJpegCropStrip(unsigned long lDoSetLongPage, unsigned long lIsContScan, const char* pSrcRequest,
                        unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines, char** pDes,
                        unsigned long* pulDesJFIFSize, long* plDesStripHeight, NIDATA* pNi, DOCINFO* pDocInfo,
                        long* pStatus) {
  OV_LOG(kLvArgs, "In: lDoSetLongPage=%d, lIsContScan=%d\n", static_cast<int>(lDoSetLongPage),
         static_cast<int>(lIsContScan));
  OV_LOG(kLvArgs, "In: pSrcRequest=%p, ulSrcRequestJFIFSize=%u, lSrcRequestLines=%d\n",
         static_cast<const void*>(pSrcRequest), static_cast<unsigned>(ulSrcRequestJFIFSize),
         static_cast<int>(lSrcRequestLines));
  OV_LOG(kLvArgs, "In: pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p\n", static_cast<void*>(pDes),
         static_cast<void*>(pNi), static_cast<void*>(pulDesJFIFSize), static_cast<void*>(plDesStripHeight));
  if (pDes) OV_LOG(kLvArgs, "In: pDes[0]=%p\n", static_cast<void*>(pDes[0]));
  OV_LOG(kLvArgs, "In: pStatus=%p\n", static_cast<void*>(pStatus));
  if (!pNi) {
    OV_LOG(kLvError, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
    return DriverExit(__func__, ERR_BADVALUE, SS_NORECORD, pStatus);
  }
  NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  const uint8_t entryId = out.OVJPGImageId;
  OV_LOG(kLvArgs, "byId=%d\n", entryId);
  OV_LOG(kLvArgs, "In: AutoCrop=%d, Rotate=%d, EdgeCleanup=%d\n", out.AutoCrop, out.Rotate, out.EdgeCleanup);
  const bool fixedSize = (out.AutoCrop & 0x04) != 0;
  if (fixedSize)
    OV_LOG(kLvArgs, "In: FixedSizeCrop mode: ImageWidth=%d, ImageHeight=%d\n", static_cast<int>(out.ImageWidth),
           static_cast<int>(out.ImageHeight));
  if (entryId > JPGCROP_MAX_ID) {
    OV_LOG(kLvError, "Error!!Illegal image Id: byId=%d\n", entryId);
    return DriverExit(__func__, ERR_FAILURE, SS_MODULEFAILURE, pStatus);
  }
  // Bit 0x80 of AutoCrop is accepted only with ScanType 1, 2 or 3.
  if (in.ScanType != 1 && in.ScanType != 2 && in.ScanType != 3 && (out.AutoCrop & 0x80)) {
    OV_LOG(kLvError, "Error!!Wrong parameters. Not support multiple FB cropping.\n");
    return DriverExit(__func__, ERR_NOTSUPPORT, SS_ILLEGALDATA, pStatus);
  }
  JpgCropRecord* r = jpgOVGetCrop(entryId);
  if (!pDes || !plDesStripHeight) {
    OV_LOG(kLvError, "Error!!Illegal input buffer: nImageStripNum=%d, pDes=%p\n", r ? r->nImageStripNum : 0,
           static_cast<void*>(pDes));
    return DriverExit(__func__, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, pStatus);
  }
  // The record must hold at least one image and a positive vertical resolution, which is the
  // divisor for the length in inches below.
  if (!r || !r->pFirst || r->nImageWidth < 1 || r->nImageHeight < 1 || r->nResolutionY < 1) {
    OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", ERR_BADVALUE, SS_ILLEGALDATA);
    return DriverExit(__func__, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
  }

  long msg = ERR_SUCCESS, status = SS_SUCCESS;
  const int rear = IsRearPage(in);
  // Judged by the height asked for, not by the page's own: 8400 lines at 200 an inch are 42 inches
  // and count as tall.
  const bool tall = fixedSize && static_cast<double>(out.ImageHeight) / r->nResolutionY >= 42.0;
  const bool cropAsked = (out.AutoCrop & 0x85) != 0 || out.Rotate != 0;
  // Set when the page was stored again under a new id. The exit must then keep that id in the
  // record, or the next call would not find the strips.
  bool fedBack = false;
  char* own = nullptr;

  do {
    /* 2-3. The page whole */
    NIDATA c;
    // The driver fills a local DOCINFO, so the caller's is written only when the whole-page
    // attempt succeeded.
    DOCINFO doc;
    memset(&doc, 0, sizeof doc);
    bool whole = false;
    // Only JPEG strips are joined, only when a crop or rotation is wanted, and only up to 32768
    // lines. Without a crop the strips can be served one by one.
    if (cropAsked && r->nImageStripNum > 1 && r->nIsJpeg && r->nImageHeight <= 32768) {
      char* page = DecodeRecordPage(r);
      if (page) {
        c = DescribeRecordPage(pNi, r, false);
        long st = 0;
        long m;
        if (tall) {
          // First pass of a tall page: crop and deskew at natural size into own, raw. The
          // requested size is applied later by the strip path.
          AskRawWithoutFixedSize(&c, c.InImage.BitsPerPixel);
          m = jpgOVJpegCrop(lDoSetLongPage, lIsContScan, 0, page, 0, pSrcRequest, ulSrcRequestJFIFSize,
                            lSrcRequestLines, &own, nullptr, &c, &doc, &st);
        } else {
          m = jpgOVJpegCrop(lDoSetLongPage, lIsContScan, r->nDoDirectJpegOut, page, 0, pSrcRequest,
                            ulSrcRequestJFIFSize, lSrcRequestLines, pDes, pulDesJFIFSize, &c, &doc, &st);
        }
        FreeMemoryBlock(page);
        // A failed attempt is logged but not returned: msg is still 0, and the strip path below
        // takes the page.
        if (m < 0) {
          OV_LOG(kLvError, "Don't support single cropping and deskewing.\n");
          if (own) own = static_cast<char*>(FreeMemoryBlock(own));
        } else {
          whole = true;
          status = st;
        }
      }
    } else if (r->nImageStripNum == 1 && r->nNowPosOfImage == 0 &&
               static_cast<double>(r->nImageHeight) / r->nResolutionY < 42.0) {
      const JpgImage* img = r->pFirst;
      c = DescribeRecordPage(pNi, r, r->nIsJpeg != 0);
      const unsigned long len = r->nIsJpeg ? static_cast<unsigned long>(img->nImageSize) : 0;
      long st = 0;
      long m;
      if (tall) {
        // A single strip may have 32 bits; the raw result is then asked for in mode 4, as 24-bit
        // lines.
        AskRawWithoutFixedSize(&c, c.InImage.BitsPerPixel == 8 ? 8 : 24);
        m = jpgOVJpegCrop(lDoSetLongPage, lIsContScan, 0, reinterpret_cast<const char*>(img->pMemory), len,
                          pSrcRequest, ulSrcRequestJFIFSize, lSrcRequestLines, &own, nullptr, &c, &doc, &st);
      } else {
        m = jpgOVJpegCrop(lDoSetLongPage, lIsContScan, r->nDoDirectJpegOut,
                          reinterpret_cast<const char*>(img->pMemory), len, pSrcRequest, ulSrcRequestJFIFSize,
                          lSrcRequestLines, pDes, pulDesJFIFSize, &c, &doc, &st);
      }
      if (m < 0) {
        OV_LOG(kLvError, "Don't support long page cropping on single strip.\n");
        if (own) own = static_cast<char*>(FreeMemoryBlock(own));
      } else {
        whole = true;
        status = st;
        in.ScanMode = c.InImage.ScanMode;
        in.BitsPerPixel = c.InImage.BitsPerPixel;
        in.SamplesPerPixel = c.InImage.SamplesPerPixel;
        in.x = in.y = 0;
        in.Pixel = static_cast<uint32_t>(r->nImageWidth);
        in.Line = static_cast<uint32_t>(r->nImageHeight);
        in.BytesPerLine = static_cast<uint32_t>(r->nImageWidthStep);
        in.XRes = static_cast<uint16_t>(r->nResolutionX);
        in.YRes = static_cast<uint16_t>(r->nResolutionY);
      }
    }
    if (whole) {
      if (pDocInfo) *pDocInfo = doc;
      // The driver has already written pDes and, for JPEG, the size. The whole page counts as one
      // strip, so the strip height is the page height.
      if (!tall) {
        out.OutMode = c.OutImage.OutMode;
        out.ImageWidth = c.OutImage.ImageWidth;
        out.ImageHeight = c.OutImage.ImageHeight;
        *plDesStripHeight = c.OutImage.ImageHeight;
        break;
      }
      /* 4. The result, cropped and deskewed, becomes the id's new input */
      const int bits = c.InImage.BitsPerPixel == 8 ? 8 : 24;
      // Size of the first pass's result, which from here on is the source. The output format is
      // chosen again for this source, from the caller's original compression settings.
      const uint32_t w = c.OutImage.ImageWidth, h = c.OutImage.ImageHeight;
      const int64_t bpl = (static_cast<int64_t>(w) * bits + 7) / 8;
      const int srcSeq = bits == 8 ? 0 : 1;
      const OutFormat fo = ChooseOutput(pNi, bits, srcSeq);
      in.ScanMode = static_cast<uint8_t>(bits == 8 ? 2 : 4);
      in.SamplesPerPixel = static_cast<uint8_t>(bits / 8);
      in.x = in.y = 0;
      in.Pixel = w;
      in.Line = h;
      in.XRes = c.InImage.XRes;
      in.YRes = c.InImage.YRes;
      in.BytesPerLine = static_cast<uint32_t>(bpl);
      in.BitsPerPixel = static_cast<uint8_t>(bits);
      // The first pass ran with these settings, so they are cleared to keep the strip path from
      // applying them a second time. AutoCrop 4 leaves the fixed size alone.
      out.Rotate = 0;
      out.Merge2Side = 0;
      out.EdgeCleanup = 0;
      out.AutoCrop = 4;
      uint8_t id = entryId;
      // The old job ends first and a new id is assigned, which may be a different number. The
      // steps after it run only while m is 0, and own is freed whatever their outcome.
      jpgOVReset(&id, 0);
      int64_t st = 0;
      int64_t m = own && w > 0 && h > 0 ? jpgOVAssignedImageId(&id, &st) : ERR_FAILURE;
      if (m == 0)
        m = jpgOVSetInput(&id, rear, 0, 0, 0, fo.jpeg, static_cast<uint8_t>(fo.quality),
                          reinterpret_cast<const uint8_t*>(own), 0, bits, srcSeq, w, h, bpl, in.XRes, in.YRes, &st);
      if (m == 0) m = jpgOVFinishInput(&id, rear, fo.jpeg, static_cast<uint8_t>(fo.quality), &st);
      own = static_cast<char*>(FreeMemoryBlock(own));
      out.OVJPGImageId = id;
      fedBack = true;
      if (m != 0) {
        OV_LOG(kLvError, "Error!!\n");
        msg = ERR_FAILURE, status = SS_MODULEFAILURE;
        break;
      }
      // r pointed to the job that was just reset, so it must be looked up again under the new id
      // before the strip path uses it.
      if (id > JPGCROP_MAX_ID || !(r = jpgOVGetCrop(id)) || !r->pFirst) {
        OV_LOG(kLvError, "Error!!Illegal image Id: byId=%d\n", id);
        msg = ERR_FAILURE, status = SS_MODULEFAILURE;
        break;
      }
      status = SS_SUCCESS;
    }

    /* 5. Strip path */
    const int bits = r->nChannels * (r->nDepth ? r->nDepth : 8);
    // The collected record, not the caller's fields, describes the page from here on, because a
    // call that only fetches the next strip need not bring a valid geometry.
    in.BitsPerPixel = static_cast<uint8_t>(bits);
    in.SamplesPerPixel = static_cast<uint8_t>(r->nChannels);
    in.x = in.y = 0;
    in.Pixel = static_cast<uint32_t>(r->nImageWidth);
    in.Line = static_cast<uint32_t>(r->nImageHeight);
    in.BytesPerLine = static_cast<uint32_t>(r->nImageWidthStep);
    in.XRes = static_cast<uint16_t>(r->nResolutionX);
    in.YRes = static_cast<uint16_t>(r->nResolutionY);
    const int jpegIn = r->nIsJpeg != 0;
    const int srcSeq = bits == 8 ? 0 : (jpegIn ? 1 : r->nChannelSeq);
    const OutFormat f = ChooseOutput(pNi, bits, srcSeq);
    if (f.jpeg && !pulDesJFIFSize) {
      OV_LOG(kLvError, "Error!!Bad value: pulDesJFIFSize=%p\n", static_cast<void*>(pulDesJFIFSize));
      msg = ERR_BADVALUE, status = SS_NORECORD;
      break;
    }
    SetWorkingOutMode(pNi, f, __func__);
    int64_t stripLines = 0, outW = 0, outH = 0;
    uint64_t outLen = 0;
    // Any change to the pixels or the format goes through the JPEG-domain strip crop. What remains
    // is raw to raw without a crop, or JPEG to JPEG with the direct flag, where input strips are
    // passed on.
    if ((out.AutoCrop & 0x01) || fixedSize || jpegIn != f.jpeg || (jpegIn && !r->nDoDirectJpegOut)) {
      int64_t pad[3];
      PadColour(pNi, bits, pad);
      int64_t w = 0, h = 0, bpl = 0, st = 0;
      if (fixedSize) {
        w = out.ImageWidth;
        h = out.ImageHeight;
        bpl = (w * f.bits + 7) / 8;
      }
      uint8_t* des = reinterpret_cast<uint8_t*>(pDes[0]);
      // Each call produces one output strip. The progress is kept in r, so the job must stay open
      // until the status is no longer SS_MORESTRIPS.
      msg = JPGZEZoduCropStrip(NumThreads(), out.AutoCrop & 0x01, fixedSize ? 1 : 0, jpegIn, r, f.jpeg,
                               f.jpeg ? 65408 : 0, f.quality, &des, &outLen, f.seq, pad, &stripLines, &w, &h, &bpl,
                               &st);
      pDes[0] = reinterpret_cast<char*>(des);
      status = st;
      if (msg < 0) {
        OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
        break;
      }
      outW = w, outH = h;
    } else {
      /* hand-through of the input strip at the read position */
      Layout from, to;
      if (!MakeLayout(bits, srcSeq, &from) || !MakeLayout(f.bits, f.seq, &to)) {
        msg = ERR_NOTSUPPORT, status = SS_MODEUNSUPPORTED;
        break;
      }
      const int64_t outBpl = f.jpeg ? r->nImageWidthStep : (static_cast<int64_t>(r->nImageWidth) * f.bits + 7) / 8;
      // On the first strip the crop area and target size are set to the whole page, as later calls
      // read the target height to find the end.
      if (r->nNowPosOfImage < 1) {
        r->nCropTop = 0, r->nCropLeft = 0, r->nCropRight = r->nImageWidth, r->nCropBottom = r->nImageHeight;
        r->nDesWidth = r->nImageWidth;
        r->nDesHeight = r->nImageHeight;
        r->nDesBytesPerLine = static_cast<int32_t>(outBpl);
      }
      const JpgImage* img = r->pFirst;
      int64_t first = 0;
      // Finds the input strip that holds the read position. With strips of 100, 100 and 50 lines,
      // position 200 skips two strips and stops at the third.
      while (img && r->nNowPosOfImage >= first + img->nLines) {
        first += img->nLines;
        img = img->pNext;
      }
      // Covers a position past the last strip as well as a strip without lines or memory.
      if (!img || !img->pMemory || img->nLines < 1) {
        msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
        OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
        break;
      }
      const uint64_t size =
          jpegIn ? static_cast<uint64_t>(img->nImageSize) + 4 * kMiB + 1024
                 : (static_cast<uint64_t>(img->nLines) + 1) * static_cast<uint64_t>(outBpl);
      // The block is sized for this strip, with some room to spare. A buffer the caller brings is
      // filled as it is, so it must hold the strip.
      if (!pDes[0]) {
        pDes[0] = reinterpret_cast<char*>(CallerBlock(size));
        OV_LOG(kLvAlloc, "AllocateMemory. pDes[0]=%p, Size=%u.\n", static_cast<void*>(pDes[0]),
               static_cast<unsigned>(size));
        if (!pDes[0]) {
          OV_LOG(kLvError, "Low memory!! Size=%u\n", static_cast<unsigned>(size));
          msg = ERR_LOWMEMORY, status = SS_LOWMEMORY;
          break;
        }
      }
      if (jpegIn) {
        // A JPEG strip is handed on undecoded, so it keeps the height it was stored with.
        memmove(pDes[0], img->pMemory, static_cast<size_t>(img->nImageSize));
        outLen = static_cast<uint64_t>(img->nImageSize);
      } else {
        CopyOrRemap(reinterpret_cast<uint8_t*>(pDes[0]), img->pMemory, img->nLines, r->nImageWidth,
                    r->nImageWidthStep, outBpl, from, to);
      }
      stripLines = img->nLines;
      r->nNowPosOfImage += img->nLines;
      r->nNowPosOfPage += img->nLines;
      // For 250 lines the positions 100 and 200 report more strips and 250 ends the page. At the
      // end both positions are set to exactly the target height.
      if (r->nNowPosOfImage < r->nDesHeight) {
        status = SS_MORESTRIPS;
      } else {
        r->nNowPosOfImage = r->nDesHeight;
        r->nNowPosOfPage = r->nDesHeight;
        status = SS_SUCCESS;
      }
      outW = r->nDesWidth, outH = r->nDesHeight;
    }

    /* 6. Delivery */
    if (f.jpeg) {
      SetJpegDelivered(pNi, f);
      *pulDesJFIFSize = outLen;
    }
    *plDesStripHeight = stripLines;
    // ImageWidth and ImageHeight describe the whole output page on every strip; the lines in this
    // call's buffer are given by *plDesStripHeight.
    out.ImageWidth = ClampSize(static_cast<long>(outW));
    out.ImageHeight = ClampSize(static_cast<long>(outH));
    if (pDocInfo) pDocInfo->SkewedAngle = 0;
    if (!f.jpeg && out.EdgeCleanup) {
      if (fixedSize) {
        OV_LOG(kLvError, "Warning!!Disable EdgeCleanup. EdgeCleanup doesn't work with FIXEDSIZECROP mode.\n");
      } else if (stripLines > 0 && stripLines == outH) {
        long est = 0;
        const long m = EdgeCleanupOutput(pDes, pNi, f, true, false, 1, true, &est);
        if (m < 0) {
          msg = m, status = est;
          OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
          break;
        }
        *plDesStripHeight = out.ImageHeight;
      }
    }
  } while (false);

  if (own) FreeMemoryBlock(own);
  OV_LOG(kLvArgs, "Out: *pDes=%p\n", static_cast<void*>(pDes[0]));
  OV_LOG(kLvArgs, "Out: *pulDesJFIFSize=%u\n", pulDesJFIFSize ? static_cast<unsigned>(*pulDesJFIFSize) : 0u);
  OV_LOG(kLvArgs, "Out: *plDesStripHeight=%d\n", static_cast<int>(*plDesStripHeight));
  // After a feedback the record already holds the new id, so the entry value is put back only in
  // the other cases.
  if (!fedBack) out.OVJPGImageId = entryId;
  return DriverExit(__func__, msg, status, pStatus);
}

/* ---- Exports ---- */

namespace {

void DumpSource(int cont, int rear, const char* pSrc, unsigned long ulSrcJFIFSize, const NIDATA* pNi, int jpegIn) {
  // Dumps need the image flag and all four low bits of the debug level set, and a source to save.
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || (nDebugLevel & 0x0F) != 0x0F || !pSrc) return;
  OV_LOG(kLvError, "In: Saving pSrc images...\n");
  const int n = ++nDumpCount[rear];
  char name[64];
  // The name carries the side, 1 for front and 2 for rear, and a running number per side modulo
  // 10000.
  snprintf(name, sizeof name, "%s_%04d(%04d)_pSrc.jpg", cont ? "OVJpegCropCont" : "OVJpegCrop", rear ? 2 : 1,
           n % 10000);
  if (jpegIn) {
    if (ulSrcJFIFSize <= 0xFFFFFFFFu) DebugSaveData(1, pSrc, static_cast<uint32_t>(ulSrcJFIFSize), name);
  } else {
    // A raw page is encoded for the dump through a copy of the record, since JpegEncoder writes to
    // OutImage. Compression is set to 2 in both halves because the encoder refuses other values.
    NIDATA w = *pNi;
    w.OutImage.OutMode = static_cast<uint16_t>(pNi->InImage.BitsPerPixel == 8 ? 2 : 4);
    w.OutImage.Gray.Compression = w.OutImage.Color.Compression = 2;
    w.OutImage.Gray.JPEGQuality = w.OutImage.Color.JPEGQuality = 12;
    w.OutImage.OVJPGImageId = 0;
    char* s = nullptr;
    unsigned long len = 0;
    long st = 0;
    if (JpegEncoder(pSrc, &s, &w, &len, &st) == 0 && s && len <= 0xFFFFFFFFu)
      DebugSaveData(1, s, static_cast<uint32_t>(len), name);
    if (s) FreeMemoryBlock(s);
  }
  OV_LOG(kLvError, "Out: Saved pSrc images...\n");
}

// Serves all four exports. A null pNi resets everything, both buffers null reset one job, a source
// without output is stored as a strip, and an output buffer pointer asks for delivery. The caller
// keeps OVJPGImageId in its record between calls, as it ties the strips together. Errors drop the
// job along with its stored strips.
long JpegCropExport(int cont, const char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                    unsigned long* pulDesJFIFSize, long* pStatus, unsigned long ulSrcJFIFSize,
                    const char* pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                    long* plDesStripHeight) {
  OV_LOG(kLvError, "In\n");
  long msg = ERR_SUCCESS, status = SS_SUCCESS;
  if (!pNi) {
    OV_LOG(kLvError, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<const void*>(pSrc), static_cast<void*>(pDes),
           static_cast<void*>(pNi));
    OV_LOG(kLvError, "Reset all.\n");
    // The carried line counts are not cleared here; jpgOVJpegCrop does that for an id when a page
    // with CurPages below 2 arrives.
    nDumpCount[0] = nDumpCount[1] = 0;
    memset(nCallCount, 0, sizeof nCallCount);
    jpgOVReset(nullptr, 1);
    if (pStatus) *pStatus = SS_SUCCESS;
    OV_LOG(kLvError, "Out: Msg=%d, Status=%d\n", 0, 0);
    return ERR_SUCCESS;
  }
  NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  const int jpegIn = (in.ScanMode & 0x80) != 0;
  const int rear = IsRearPage(in);
  bool release = false;
  auto reset = [&]() {
    OV_LOG(kLvError, "Function resets. OVJPGImageId=%d\n", out.OVJPGImageId);
    // The call count is cleared first, while the record still holds the id; jpgOVReset receives
    // the field's address and may change it.
    if (out.OVJPGImageId <= JPGCROP_MAX_ID) nCallCount[out.OVJPGImageId] = 0;
    nDumpCount[rear] = 0;
    jpgOVReset(&out.OVJPGImageId, 0);
  };
  auto extent = [&](long lines) -> int {
    // A JPEG source is measured by its stream size, so the line reckoning applies to raw pages
    // alone. 10 lines of 300 used bytes at a pitch of 304 give 9 * 304 + 300 = 3036, and 0 lines
    // give 0.
    if (jpegIn) return 0;
    const int64_t e = static_cast<int64_t>(in.BytesPerLine) * (lines - 1) +
                      (static_cast<int64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    return ClampInt(e < 0 ? 0 : e);
  };

  do {
    /* 2. Memory test */
    msg = MemoryAllocationTest(pSrc, 1, jpegIn ? ClampInt(static_cast<int64_t>(ulSrcJFIFSize & 0x7FFFFFFF)) :
                                                 extent(static_cast<long>(in.Line)), &status);
    if (msg == 0 && cont)
      msg = MemoryAllocationTest(pSrcRequest, 1,
                                 jpegIn ? ClampInt(static_cast<int64_t>(ulSrcRequestJFIFSize & 0x7FFFFFFF))
                                        : extent(lSrcRequestLines),
                                 &status);
    // An unreadable buffer ends the job, so strips stored earlier under this id are lost and the
    // page must be sent again from the start.
    if (msg != 0) {
      release = true;
      break;
    }
    /* 3. Arguments */
    if (cont)
      OV_LOG(kLvError, "In: pSrc=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p, pSrcRequest=%p\n",
             static_cast<const void*>(pSrc), static_cast<void*>(pDes), static_cast<void*>(pNi),
             static_cast<void*>(pulDesJFIFSize), static_cast<void*>(plDesStripHeight),
             static_cast<const void*>(pSrcRequest));
    else
      OV_LOG(kLvError, "In: pSrc=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p\n",
             static_cast<const void*>(pSrc), static_cast<void*>(pDes), static_cast<void*>(pNi),
             static_cast<void*>(pulDesJFIFSize), static_cast<void*>(plDesStripHeight));
    OV_LOG(kLvError, "In: ScanType=%d, ScanMode=%d, BitsPerPixel=%d, Pixel=%u, Line=%u, BytesPerLine=%u\n",
           in.ScanType, in.ScanMode, in.BitsPerPixel, in.Pixel, in.Line, in.BytesPerLine);
    OV_LOG(kLvError, "In: pNi->OutImage.AutoCrop=0x%X, pNi->OutImage.Rotate=%d\n", out.AutoCrop, out.Rotate);
    OV_LOG(kLvError, "In: pNi->OutImage.Merge2Side=0x%X, pNi->OutImage.EdgeCleanup=0x%X\n", out.Merge2Side,
           out.EdgeCleanup);
    /* 4-5. Region and side */
    if (in.x != 0 || in.y != 0 ||
        (in.ScanType != 1 && in.ScanType != 2 && in.ScanType != 3 && (out.AutoCrop & 0x80))) {
      // The crop has no window within the source, so an offset is refused here rather than
      // ignored.
      msg = ERR_NOTSUPPORT, status = SS_ILLEGALDATA;
      OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
      release = true;
      break;
    }
    /* A raw page is read by its mode's layout: checked before the record is touched */
    if (OV_SOURCE_READ_REFUSED(in, RawPageRead(in.BitsPerPixel, in.ScanMode, jpegIn), ERR_BADVALUE, &msg, &status)) {
      release = true;
      break;
    }
    /* 6. Bits and output */
    if (jpegIn && in.BitsPerPixel == 0 && pSrc && ulSrcJFIFSize > 0) {
      int64_t bits = 0, w = 0, h = 0, xr = 0, yr = 0, st = 0;
      if (jpgGetJFIFImageInfo(reinterpret_cast<const uint8_t*>(pSrc), ulSrcJFIFSize, &bits, &w, &h, &xr, &yr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, &st) == 0)
        in.BitsPerPixel = static_cast<uint8_t>(bits);
    }
    const int bits = in.BitsPerPixel;
    int jpegOut = 0, quality = 0;
    // The same rule as in ChooseOutput. It is needed earlier here, because storing a strip already
    // takes the output format and quality.
    if (bits == 8 && out.Gray.Compression == 2) jpegOut = 1, quality = out.Gray.JPEGQuality;
    if ((bits == 24 || bits == 32) && out.Color.Compression == 2) jpegOut = 1, quality = out.Color.JPEGQuality;
    if (!jpegOut && (out.OutMode & JPEGACCESS)) {
      OV_LOG(kLvError,
             "Warning!! lIsJpegOutput=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove JPEGACCESS "
             "setting.\n",
             jpegOut, out.OutMode);
      out.OutMode &= static_cast<uint16_t>(~JPEGACCESS);
    }
    /* 7-8. */
    if (pulDesJFIFSize) *pulDesJFIFSize = 0;
    if (plDesStripHeight) *plDesStripHeight = 0;
    DumpSource(cont, rear, pSrc, ulSrcJFIFSize, pNi, jpegIn);
    /* 9. Both null: reset */
    if (!pSrc && !pDes) {
      release = true;
      break;
    }
    /* 10. The job */
    if (out.OVJPGImageId < 1 || out.OVJPGImageId > JPGCROP_MAX_ID || !jpgOVGetCrop(out.OVJPGImageId)) {
      long st = 0;
      int64_t st64 = 0;
      msg = jpgOVAssignedImageId(&out.OVJPGImageId, &st64);
      st = st64;
      if (msg != 0) {
        status = st;
        release = true;
        break;
      }
    }
    OV_LOG(kLvError, "OVJPGImageId, ptr=%p, Id=%d\n", static_cast<void*>(&out.OVJPGImageId), out.OVJPGImageId);
    const int compact = (out.OutMode & 0x2000) ? 1 : 0;
    const bool fixedSize = (out.AutoCrop & 0x04) != 0;
    const int channelOrder = bits == 8 ? 0 : (jpegIn ? 1 : SourceSeq(bits, in.ScanMode, 0));
    bool firstWhole = false;
    /* 11. Input */
    if (pSrc) {
      const uint8_t before = out.OVJPGImageId;
      const int count = ++nCallCount[before];
      // The first call of a job that brings both source and output has the whole page at hand, so
      // it is cropped directly from the caller's buffer and not stored. Fixed-size pages are
      // excluded and go through the strip driver.
      firstWhole = count == 1 && pDes && !fixedSize;
      if (!firstWhole) {
        int64_t st = 0;
        msg = jpgOVSetInput(&out.OVJPGImageId, rear, jpegIn, 0, compact, jpegOut, static_cast<uint8_t>(quality),
                            reinterpret_cast<const uint8_t*>(pSrc), ulSrcJFIFSize, bits, channelOrder, in.Pixel,
                            in.Line, in.BytesPerLine, in.XRes, in.YRes, &st);
        status = st;
        if (out.OVJPGImageId != before && out.OVJPGImageId <= JPGCROP_MAX_ID) {
          /* the id changed while stored lines were converted: its count goes along */
          nCallCount[out.OVJPGImageId] = nCallCount[before];
          nCallCount[before] = 0;
        }
        if (msg != 0) {
          release = true;
          break;
        }
      }
      // No output wanted yet: the strip is stored, the job stays open and the call ends with the
      // status of the store.
      if (!pDes) break;
    }
    /* 12. Delivery */
    {
      int64_t st = 0;
      // Closes the input side before anything is delivered. It runs on each delivering call,
      // including those that only fetch a further strip.
      msg = jpgOVFinishInput(&out.OVJPGImageId, rear, jpegOut, static_cast<uint8_t>(quality), &st);
      status = st;
      if (msg != 0) {
        release = true;
        break;
      }
    }
    if (firstWhole) {
      // The direct flag lets an unchanged stream pass without a new encode; it needs JPEG output
      // and either JPEG input or bit 0x2000. Request lines are passed on only in continuous mode.
      msg = jpgOVJpegCrop(0, cont, (jpegIn || compact) && jpegOut, pSrc, ulSrcJFIFSize, cont ? pSrcRequest : nullptr,
                          cont ? ulSrcRequestJFIFSize : 0, cont ? lSrcRequestLines : 0, pDes, pulDesJFIFSize, pNi,
                          pDocInfo, &status);
      if (plDesStripHeight) *plDesStripHeight = out.ImageHeight;
      // A page delivered whole needs no further call, so its job ends here whatever the result.
      release = true;
    } else {
      msg = jpgOVJpegCropStrip(0, cont, cont ? pSrcRequest : nullptr, cont ? ulSrcRequestJFIFSize : 0,
                               cont ? lSrcRequestLines : 0, pDes, pulDesJFIFSize, plDesStripHeight, pNi, pDocInfo,
                               &status);
      /* 13. Only "more strips follow" keeps the job: any other answer ends
       * the page, or the next page's strips would join this one. */
      if (msg < 0 || status != SS_MORESTRIPS) release = true;
    }
  } while (false);

  // Codes are written to pStatus after the reset, from local variables, so the reset does not
  // disturb the answer.
  if (release || msg < 0) reset();
  if (pStatus) *pStatus = status;
  OV_LOG(kLvError, "Out: Msg=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
  return msg;
}

}  // namespace

// Entry for single pages: no request lines, and pDocInfo receives the skew angle when given. An
// exception from below is turned into return codes, so none crosses the C interface.
extern "C" ORVANE_API long JpegCropEx(const char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                                      unsigned long* pulDesJFIFSize, long* pStatus, unsigned long ulSrcJFIFSize,
                                      long* plDesStripHeight) try {
  OvKeepCallerPin();
  return JpegCropExport(0, pSrc, pDes, pNi, pDocInfo, pulDesJFIFSize, pStatus, ulSrcJFIFSize, nullptr, 0, 0,
                        plDesStripHeight);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// The same as JpegCropEx without a DOCINFO, so the skew angle is not reported.
extern "C" ORVANE_API long JpegCrop(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                                    long* pStatus, unsigned long ulSrcJFIFSize, long* plDesStripHeight) try {
  OvKeepCallerPin();
  return JpegCropEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, pStatus, ulSrcJFIFSize, plDesStripHeight);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Entry for continuous scanning. The request buffer holds the lines that follow the page, in the
// same form as the source, JPEG stream or raw lines. For raw lines lSrcRequestLines gives their
// number, for a stream ulSrcRequestJFIFSize its length.
extern "C" ORVANE_API long JpegCropContEx(const char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                                          unsigned long* pulDesJFIFSize, long* pStatus, unsigned long ulSrcJFIFSize,
                                          const char* pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                                          long lSrcRequestLines, long* plDesStripHeight) try {
  OvKeepCallerPin();
  return JpegCropExport(1, pSrc, pDes, pNi, pDocInfo, pulDesJFIFSize, pStatus, ulSrcJFIFSize, pSrcRequest,
                        ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// The same as JpegCropContEx without a DOCINFO, so pages are deskewed but the angle is not
// returned.
extern "C" ORVANE_API long JpegCropCont(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                                        long* pStatus, unsigned long ulSrcJFIFSize, const char* pSrcRequest,
                                        unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                        long* plDesStripHeight) try {
  OvKeepCallerPin();
  return JpegCropContEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, pStatus, ulSrcJFIFSize, pSrcRequest,
                        ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
