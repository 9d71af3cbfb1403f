/*
 * cropids.cpp - JpegCrop ids and the collection of a page's input strips
 *
 *   jpgOVReset, jpgOVAssignedImageId, jpgOVGetCrop
 *   jpgOVCreateImage, jpgOVDoJpegResize
 *   jpgOVSetInput, jpgOVFinishInput
 *
 * A JPEG strip from outside is read by its segment lengths: marker bytes
 * inside an APPn payload are data, not header. Its entropy data runs from
 * the end of the scan header to its last end marker (searched backwards);
 * restart markers near its end belong to the data. A strip that brings
 * restart intervals of its own keeps them in an input image of its own.
 */
#include "jpeg/cropids.h"

#include <algorithm>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "jpeg/service.h"
#include "orvane.h"

namespace {

constexpr uint32_t kLvArgs = 0x80000003;
constexpr uint32_t kLvStep = 0x80000004;
constexpr uint32_t kLvBook = 0x80000006;
constexpr uint32_t kLvError = 0x80000001;

// One record per page being collected, indexed by image id. Entry 0 is not handed out, because an
// id of 0 means that no record has been assigned yet. A zeroed record is an empty page: with
// pFirst null, the next stored strip sets depth, width and resolution afresh.
JpgCropRecord gCrop[JPGCROP_MAX_ID + 1];
// Nonzero while the id of the same number is taken. SetInputImpl and jpgOVAssignedImageId set it,
// ClearRecord clears it, and jpgOVGetCrop refuses an id without it.
int32_t gBusy[JPGCROP_MAX_ID + 1];

// Frees a whole chain, the data block of each image before its node. The successor is read first
// because the node is gone after the second free.
void FreeImages(JpgImage* p) {
  while (p) {
    JpgImage* next = p->pNext;
    if (p->pMemory) FreeMemoryInternal(p->pMemory);
    FreeMemoryInternal(p);
    p = next;
  }
}

// Gives up everything the record owns, the image chain and the waiting tail, and then zeroes it so
// that no pointer to freed memory stays behind. This also makes the id free, so a caller that
// wants to keep the id must mark it busy again afterwards.
void ClearRecord(int id) {
  gBusy[id] = 0;
  JpgCropRecord& r = gCrop[id];
  FreeImages(r.pFirst);
  if (r.pTail) FreeMemoryInternal(r.pTail);
  memset(&r, 0, sizeof r);
}

inline uint32_t BE16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }
inline void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

/* What the header walk of a strip from outside found. */
struct StripHeader {
  // Positions count from the start of the strip, and -1 means that the marker was not met; 0 could
  // not say that, being a valid offset.
  int64_t sof = -1;     /* position of FF C0 */
  int64_t dri = -1;     /* position of FF DD */
  int64_t sos = -1;     /* position of FF DA */
  int64_t headerEnd = 0; /* first byte of entropy data */
  int64_t dataEnd = 0;   /* the last FF D9 */
  uint32_t driValue = 0;
};

/* Walks the header by segment lengths; false when it does not reach a scan
 * header or the stream has no end marker behind it. */
bool WalkHeader(const uint8_t* s, uint64_t n, StripHeader* h) {
  // A strip must open with the start-of-image marker FF D8. From there the walk hops from marker
  // to marker, so the loop needs four readable bytes each time: the marker and its length.
  if (n < 4 || s[0] != 0xFF || s[1] != 0xD8) return false;
  uint64_t p = 2;
  while (p + 4 <= n) {
    if (s[p] != 0xFF) return false;
    const uint8_t m = s[p + 1];
    // A marker may be preceded by extra FF bytes. Stepping one byte, not two, lets the second FF
    // serve as the start of the real marker.
    if (m == 0xFF) { /* fill byte */
      ++p;
      continue;
    }
    // TEM, the restart markers and SOI stand alone without a length field, so reading a length
    // here would throw the walk off.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      p += 2;
      continue;
    }
    const uint64_t len = BE16(s + p + 2);
    // The length counts its own two bytes, so less than 2 is malformed, and the segment must end
    // within the strip. This check also covers the payload reads below.
    if (len < 2 || p + 2 + len > n) return false;
    // Only baseline frames (C0) are recorded; a strip with another frame type keeps sof at -1 and
    // is refused after the loop. A length of 7 guarantees the height and width fields, and the
    // height is patched later when strips are joined.
    if (m == 0xC0 && len >= 7) h->sof = static_cast<int64_t>(p);
    if (m == 0xDD && len >= 4) {
      h->dri = static_cast<int64_t>(p);
      h->driValue = BE16(s + p + 4);
    }
    if (m == 0xDA) {
      h->sos = static_cast<int64_t>(p);
      h->headerEnd = static_cast<int64_t>(p + 2 + len);
      break;
    }
    p += 2 + len;
  }
  if (h->sos < 0 || h->sof < 0) return false;
  // Searching from the end skips bytes that trail the image and finds the last end marker. The
  // search stops at headerEnd, so an FF D9 inside the header does not count; empty entropy data
  // gives dataEnd equal to headerEnd.
  for (int64_t i = static_cast<int64_t>(n) - 2; i >= h->headerEnd; --i)
    if (s[i] == 0xFF && s[i + 1] == 0xD9) {
      h->dataEnd = i;
      return true;
    }
  return false;
}

struct Failure {
  int64_t msg, status;
};

int64_t SetInputImpl(uint8_t* pbyId, int64_t lIsRearSide, int64_t lIsJpeg, int64_t lDoDirectJpegOut,
                     int64_t lIsCompactMode, int64_t lIsJpegOut, uint8_t byJpegQuality, const uint8_t* pSrc,
                     uint64_t ulSrcJFIFSize, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                     int64_t lHeight, int64_t lWidthStep, int64_t lResolutionX, int64_t lResolutionY,
                     int64_t* pStatus, bool nested);

/* Encodes `lines` raw lines (pitch apart, the tail layout) and stores the
 * stream through the nested input call. */
int64_t EncodeChunk(uint8_t id, const uint8_t* lines, int64_t count, int64_t bits, int64_t seq, int64_t width,
                    int64_t pitch, int64_t xres, int64_t yres, int64_t lIsRearSide, int64_t lIsCompactMode,
                    int64_t lIsJpegOut, uint8_t byJpegQuality, int64_t* status) {
  // The caller's quality counts only when JPEG output is wanted; otherwise the chunk is stored at
  // quality 30.
  const uint8_t quality = lIsJpegOut ? byJpegQuality : 0x1E;
  uint8_t* stream = nullptr;
  uint64_t size = 0;
  int64_t st = 0;
  int64_t msg = jpgEncoder(lines, &stream, 0, quality, bits, bits == 8 ? 0 : seq, width, count, pitch, xres, yres,
                           &size, &st);
  // A negative result is a failure, while zero or a positive one is accepted if a stream came with
  // it. Success without a stream is turned into a module failure, so the caller cannot take the
  // chunk as stored.
  if (msg < 0 || !stream || size == 0) {
    if (msg >= 0) msg = ERR_FAILURE, st = SS_MODULEFAILURE;
    OV_LOG(kLvError, "Error!!Jpeg encoder failed: Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(st));
    if (stream) FreeMemoryInternal(stream);
    *status = st;
    return msg;
  }
  uint8_t byId = id;
  // The finished stream takes the same way as a JPEG strip from outside, except that nested is
  // true. That skips the check on the page's strip kind, which would refuse a JPEG chunk on a raw
  // page, and leaves the reset after a failure to the outermost call, since callers up the stack
  // still use the record and its tail.
  msg = SetInputImpl(&byId, lIsRearSide, 1, lIsJpegOut != 0, lIsCompactMode, lIsJpegOut, quality, stream, size,
                     bits == 8 ? 8 : 24, bits == 8 ? 0 : 1, width, count, 0, xres, yres, &st, true);
  // StoreJpeg has copied the bytes it needs into an input image, so the stream is released whether
  // or not the storing succeeded.
  FreeMemoryInternal(stream);
  if (msg != 0) {
    OV_LOG(kLvError, "Error!!Jpeg encoder failed: Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(st));
    *status = st;
  }
  return msg;
}

/* Lines of a raw strip into the waiting buffer, encoding each full chunk. */
int64_t ConvertRaw(uint8_t id, const uint8_t* src, int64_t height, int64_t bits, int64_t seq, int64_t width,
                   int64_t pitch, int64_t xres, int64_t yres, int64_t lIsRearSide, int64_t lIsCompactMode,
                   int64_t lIsJpegOut, uint8_t byJpegQuality, int64_t* status) {
  JpgCropRecord& r = gCrop[id];
  // Bytes of one line without padding, rounded up. The tail is packed to this width whatever pitch
  // the source has.
  const int64_t rowBytes = (bits * width + 7) / 8;
  if (!r.pTail) {
    // With nothing stored yet, the page's width and resolution must be noted here:
    // jpgOVFinishInput reads them from the record when the whole page fits in the tail and no
    // chunk was encoded before.
    if (!r.pFirst) {
      r.nChannelSeq = bits == 8 ? 0 : 1;
      r.nResolutionX = static_cast<int32_t>(xres);
      r.nResolutionY = static_cast<int32_t>(yres);
      r.nImageWidth = static_cast<int32_t>(width);
      r.nImageWidthStep = static_cast<int32_t>(pitch);
      r.nChannels = bits == 8 ? 1 : 3;
      r.nDepth = 8;
    }
    r.nTailHeight = 0;
    // A chunk is to become one restart interval, whose MCU count has 16 bits. Counting in 8 x 8
    // blocks, the smallest MCU, a width of 2480 gives 310 blocks a row, 65535 / 310 = 211 rows and
    // so 1688 lines, or 65410 blocks.
    r.nTailMaxHeight = static_cast<int32_t>(8 * (65535 / ((width + 7) / 8)));
    r.nTailBits = static_cast<int32_t>(bits);
    r.nTailChannelSeq = static_cast<int32_t>(bits == 8 ? 0 : seq);
    r.nTailWidthStep = static_cast<int32_t>(rowBytes);
    // Sixteen lines more than a full chunk are allocated. The product is formed in 64 bits and
    // checked before the cast, because the allocator takes a 32-bit size.
    const uint64_t size = static_cast<uint64_t>(r.nTailMaxHeight + 16) * static_cast<uint64_t>(rowBytes);
    r.pTail = size <= 0xFFFFFFFFu ? static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), 0))
                                  : nullptr;
    if (!r.pTail) {
      OV_LOG(kLvError, "Low memory. Size = %d.\n", static_cast<int>(size));
      *status = SS_LOWMEMORY;
      return ERR_LOWMEMORY;
    }
    OV_LOG(kLvStep, "AllocateMemory. pPtr=%p, Size=%u.\n", static_cast<void*>(r.pTail), static_cast<unsigned>(size));
  }
  for (int64_t y = 0; y < height; ++y) {
    JpgCropRecord& rr = gCrop[id];
    memcpy(rr.pTail + static_cast<int64_t>(rr.nTailHeight) * rr.nTailWidthStep, src + y * pitch,
           static_cast<size_t>(rowBytes));
    // A full tail is encoded at once, and its count goes back to 0 so that the next line starts
    // the buffer again. Lines that do not fill a chunk stay in the tail until a later strip or
    // jpgOVFinishInput completes it.
    if (++rr.nTailHeight >= rr.nTailMaxHeight) {
      rr.nTailHeight = 0;
      const int64_t msg = EncodeChunk(id, rr.pTail, rr.nTailMaxHeight, rr.nTailBits, rr.nTailChannelSeq, width,
                                      rr.nTailWidthStep, xres, yres, lIsRearSide, lIsCompactMode, lIsJpegOut,
                                      byJpegQuality, status);
      if (msg != 0) return msg;
      OV_LOG(kLvStep, "Do convert to Jpeg. Now strip: byId=%d, jpgCrop[byId].nTailHeight=%d\n", id,
             gCrop[id].nTailHeight);
    }
  }
  return 0;
}

// Adds one JPEG strip to the page, either as a new input image or joined to the last one. Joining
// keeps the first strip's header and appends only entropy data, each strip forming one restart
// interval. The decoder resets its DC predictors at a restart marker, so data coded on its own can
// follow directly. This works while the strips have the same MCU count, the last one excepted, and
// the nClosed flag marks images that may not take another strip.
int64_t StoreJpeg(uint8_t id, const uint8_t* s, uint64_t n, const StripHeader& h, int64_t bits, int64_t width,
                  int64_t height, int64_t xres, int64_t yres, int64_t mcuCount, int64_t mcuHeight, int64_t segments,
                  int64_t lDoDirectJpegOut, int64_t lIsCompactMode, int64_t* status) {
  JpgCropRecord& r = gCrop[id];
  // A strip with restart intervals of its own cannot be one interval of a joined stream, as its
  // markers and interval value would clash with those set here.
  const bool ownRestarts = (h.dri >= 0 && h.driValue != 0) || segments > 1;
  // The strip's MCU count is used as restart interval, and that field holds 1 to 65535; 0 would
  // switch restarts off.
  const bool mcuOk = mcuCount >= 1 && mcuCount <= 65535;
  JpgImage* last = nullptr;
  bool needNew = false;
  if (!r.pFirst) {
    r.nIsJpeg = 1;
    r.nDoDirectJpegOut = lDoDirectJpegOut ? 1 : (lIsCompactMode ? 1 : 0);
    r.nChannels = static_cast<int32_t>(bits / 8);
    r.nDepth = 8;
    r.nChannelSeq = bits == 8 ? 0 : 1;
    r.nResolutionX = static_cast<int32_t>(xres);
    r.nResolutionY = static_cast<int32_t>(yres);
    r.nImageWidth = static_cast<int32_t>(width);
    r.nImageWidthStep = static_cast<int32_t>(bits * width / 8);
    r.nImageHeight = r.nImageStripNum = 0;
    r.nCropTop = r.nCropLeft = r.nCropRight = r.nCropBottom = 0;
    r.nDesWidth = r.nDesHeight = r.nDesBytesPerLine = 0;
    r.nNowPosOfImage = 0;
    needNew = true;
  } else {
    for (last = r.pFirst; last->pNext; last = last->pNext) {
    }
    if (last->nClosed || mcuCount > 65535 || ownRestarts) {
      needNew = true;
    } else if (last->nStrips > 0 && last->nLines / last->nStrips < height) {
      last->nClosed = 1;
      needNew = true;
    } else if (static_cast<int64_t>(last->nLines) + height > 65408) {
      last->nClosed = 1;
      needNew = true;
    }
    if (ownRestarts && last) last->nClosed = 1;
  }
  const int64_t dataLen = h.dataEnd - h.headerEnd;
  // The strip's size plus 64 covers the inserted 6-byte restart interval segment and the rewritten
  // end marker. The limit keeps the sum within the 32-bit sizes of the image records.
  const int64_t want = static_cast<int64_t>(n) + 64;
  if (want > 0x7FFFF000) {
    OV_LOG(kLvError, "Low memory. Size = %d.\n", static_cast<int>(want));
    *status = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
  }
  JpgImage* img = nullptr;
  if (needNew) {
    img = jpgOVCreateImage(id, static_cast<int32_t>(want), nullptr);
  } else if (jpgOVDoJpegResize(last, static_cast<int32_t>(want))) {
    img = last;
  }
  if (!img) {
    OV_LOG(kLvError, "Low memory. Size = %d.\n", static_cast<int>(want));
    *status = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
  }
  // A shorter strip may be joined, but only as the last one: its interval ends early, and anything
  // behind it would break the equal MCU count. The test comes before nLines and nStrips take in
  // the new strip.
  if (!needNew && img->nStrips > 0 && img->nLines / img->nStrips != height) img->nClosed = 1;
  // Read only now, because the resize above may have moved the buffer.
  uint8_t* m = img->pMemory;
  if (needNew) {
    int64_t o = 0;
    // Without a restart interval segment in the header, one is inserted directly before the scan
    // header. For 1240 MCUs it reads FF DD 00 04 04 D8. Everything before the scan header keeps
    // its offset, so h.sof still holds in the copy.
    if (h.dri < 0) {
      memcpy(m, s, static_cast<size_t>(h.sos));
      o = h.sos;
      if (mcuOk) {
        const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(mcuCount >> 8),
                                static_cast<uint8_t>(mcuCount)};
        memcpy(m + o, dri, 6);
        o += 6;
      }
      memcpy(m + o, s + h.sos, static_cast<size_t>(h.headerEnd - h.sos));
      o += h.headerEnd - h.sos;
    } else {
      memcpy(m, s, static_cast<size_t>(h.headerEnd));
      o = h.headerEnd;
      // The header has the segment but its value is 0, so the strip's MCU count is written over it
      // in place.
      if (mcuOk && !ownRestarts) PutBE16(m + h.dri + 4, static_cast<uint32_t>(mcuCount));
    }
    // The height field lies 5 bytes behind the start of the frame header: marker 2, length 2,
    // precision 1. It is remembered because it changes with each joined strip.
    img->nHeightOffset = static_cast<int32_t>(h.sof + 5);
    img->nImageSize = static_cast<int32_t>(o);
    img->nStripLines = static_cast<int32_t>(height);
    r.nImageStripNum += 1;
  } else {
    // The image ends in FF D9; replacing the second byte turns the end marker into a restart
    // marker. Their numbers run in a cycle of eight: the second strip brings D0, the ninth D7 and
    // the tenth D0 again.
    m[img->nImageSize - 1] = static_cast<uint8_t>(0xD0 + ((img->nStrips - 1) % 8));
  }
  // Copies the entropy data up to, but without, the strip's end marker and then writes a new one.
  // With the height patched below, the buffer is a complete JPEG stream after each strip.
  memcpy(m + img->nImageSize, s + h.headerEnd, static_cast<size_t>(dataLen));
  img->nImageSize += static_cast<int32_t>(dataLen);
  m[img->nImageSize++] = 0xFF;
  m[img->nImageSize++] = 0xD9;
  img->nLines += static_cast<int32_t>(height);
  PutBE16(m + img->nHeightOffset, static_cast<uint32_t>(img->nLines));
  img->nStrips += 1;
  if (!mcuOk || ownRestarts) img->nClosed = 1;
  /* A strip that ends inside an MCU row leaves padding rows in the joined
   * frame: a strip joined after it would be decoded that many rows lower,
   * so nothing is joined after it. */
  if (mcuHeight > 0 && height % mcuHeight != 0) img->nClosed = 1;
  r.nImageHeight += static_cast<int32_t>(height);
  return 0;
}

// Adds a raw strip to the page's uncompressed images. The first strip's pitch becomes the line
// step of the record, and later strips are laid out to it whatever pitch they bring.
int64_t StoreRaw(uint8_t id, const uint8_t* src, int64_t bits, int64_t seq, int64_t width, int64_t height,
                 int64_t pitch, int64_t xres, int64_t yres, int64_t lDoDirectJpegOut, int64_t* status) {
  JpgCropRecord& r = gCrop[id];
  JpgImage* last = nullptr;
  bool needNew = false;
  if (!r.pFirst) {
    r.nIsJpeg = 0;
    r.nDoDirectJpegOut = lDoDirectJpegOut ? 1 : 0;
    r.nChannels = static_cast<int32_t>(bits / 8);
    r.nDepth = 8;
    r.nChannelSeq = static_cast<int32_t>(seq);
    r.nResolutionX = static_cast<int32_t>(xres);
    r.nResolutionY = static_cast<int32_t>(yres);
    r.nImageWidth = static_cast<int32_t>(width);
    r.nImageWidthStep = static_cast<int32_t>(pitch);
    r.nImageHeight = r.nImageStripNum = 0;
    r.nCropTop = r.nCropLeft = r.nCropRight = r.nCropBottom = 0;
    r.nDesWidth = r.nDesHeight = r.nDesBytesPerLine = 0;
    r.nNowPosOfImage = 0;
    needNew = true;
  } else {
    for (last = r.pFirst; last->pNext; last = last->pNext) {
    }
    // The same joining rules as for JPEG strips: a strip taller than those before it, or one that
    // would take the image past 65408 lines, closes the image and starts the next.
    if (last->nClosed || (last->nStrips > 0 && last->nLines / last->nStrips < height) ||
        static_cast<int64_t>(last->nLines) + height > 65408) {
      last->nClosed = 1;
      needNew = true;
    }
  }
  const int64_t want = height * r.nImageWidthStep;
  if (want > 0x7FFFF000) {
    OV_LOG(kLvError, "Low memory. Size = %d.\n", static_cast<int>(want));
    *status = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
  }
  JpgImage* img = needNew ? jpgOVCreateImage(id, static_cast<int32_t>(want), nullptr)
                          : (jpgOVDoJpegResize(last, static_cast<int32_t>(want)) ? last : nullptr);
  if (!img) {
    OV_LOG(kLvError, "Low memory. Size = %d.\n", static_cast<int>(want));
    *status = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
  }
  if (!needNew && img->nStrips > 0 && img->nLines / img->nStrips != height) img->nClosed = 1;
  /* Row by row: each strip brings its own pitch. */
  const int64_t rowBytes = (bits * width + 7) / 8;
  uint8_t* dst = img->pMemory + static_cast<int64_t>(img->nLines) * r.nImageWidthStep;
  for (int64_t y = 0; y < height; ++y) memcpy(dst + y * r.nImageWidthStep, src + y * pitch, static_cast<size_t>(rowBytes));
  // Whole line steps are counted, padding included, so nImageSize stays nLines times
  // nImageWidthStep.
  img->nImageSize += static_cast<int32_t>(want);
  if (needNew) {
    img->nStripLines = static_cast<int32_t>(height);
    r.nImageStripNum += 1;
  }
  img->nLines += static_cast<int32_t>(height);
  img->nStrips += 1;
  r.nImageHeight += static_cast<int32_t>(height);
  return 0;
}

/* The stored raw images go to JPEG: full chunks are encoded from the images,
 * the last short chunk waits in the tail. */
int64_t ConvertStored(uint8_t id, int64_t width, int64_t xres, int64_t yres, int64_t lIsRearSide,
                      int64_t lIsCompactMode, int64_t lIsJpegOut, uint8_t byJpegQuality, int64_t* status) {
  JpgCropRecord& r = gCrop[id];
  JpgImage* list = r.pFirst;
  // The layout is copied out of the record first, because storing the first chunk overwrites these
  // fields with those of the JPEG stream while raw lines are still being read.
  const int64_t bits = static_cast<int64_t>(r.nChannels) * 8, seq = r.nChannelSeq, pitch = r.nImageWidthStep;
  const int64_t oldW = r.nImageWidth;
  /* The record starts afresh; its first stored chunk makes it a JPEG record. */
  r.pFirst = nullptr;
  r.nImageHeight = r.nImageStripNum = 0;
  int64_t msg = 0;
  for (JpgImage* img = list; img && msg == 0; img = img->pNext) {
    if (!img->pMemory || img->nLines < 1) {
      OV_LOG(kLvError, "Error!!Illegal input parameters.\n");
      *status = SS_NOTFOUND;
      msg = ERR_NODATA;
      break;
    }
    if (r.nTailMaxHeight == 0) r.nTailMaxHeight = static_cast<int32_t>(8 * (65535 / ((width + 7) / 8)));
    r.nTailHeight = 0;
    const int64_t maxH = r.nTailMaxHeight;
    for (int64_t y = 0; y < img->nLines && msg == 0; y += maxH) {
      // With chunks of 1688 lines, a last image of 4000 lines gives two encoded chunks and 624
      // lines for the tail, where the lines of the current strip then follow. A short rest of an
      // earlier image is encoded as a chunk of its own.
      const int64_t n = std::min<int64_t>(maxH, img->nLines - y);
      const uint8_t* lines = img->pMemory + y * pitch;
      if (n < maxH && !img->pNext) {
        msg = ConvertRaw(id, lines, n, bits, seq, oldW, pitch, xres, yres, lIsRearSide, lIsCompactMode, lIsJpegOut,
                         byJpegQuality, status);
      } else {
        OV_LOG(kLvStep, "Do convert to Jpeg. Previous strips: byId=%d, nHeightStripNow=%d\n", id, static_cast<int>(n));
        msg = EncodeChunk(id, lines, n, bits, seq, oldW, pitch, xres, yres, lIsRearSide, lIsCompactMode, lIsJpegOut,
                          byJpegQuality, status);
      }
    }
  }
  // The old chain was taken off the record above, so it is freed here on success and failure
  // alike; a reset of the record would not reach it.
  FreeImages(list);
  return msg;
}

// Checks a strip and sends it one of three ways: JPEG strips to StoreJpeg, raw strips to StoreRaw
// while the page may stay uncompressed, and otherwise raw lines through ConvertRaw, which comes
// back here with nested set for each encoded chunk. The do block runs once; a break leads to the
// common end, which resets the record on failure and hands back the id.
int64_t SetInputImpl(uint8_t* pbyId, int64_t lIsRearSide, int64_t lIsJpeg, int64_t lDoDirectJpegOut,
                     int64_t lIsCompactMode, int64_t lIsJpegOut, uint8_t byJpegQuality, const uint8_t* pSrc,
                     uint64_t ulSrcJFIFSize, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                     int64_t lHeight, int64_t lWidthStep, int64_t lResolutionX, int64_t lResolutionY,
                     int64_t* pStatus, bool nested) {
  OV_LOG(kLvArgs, "In: pbyId=%p, lIsRearSide=%d, lIsJpeg=%d\n", static_cast<void*>(pbyId), static_cast<int>(lIsRearSide),
         static_cast<int>(lIsJpeg));
  OV_LOG(kLvArgs, "In: pSrc=%p, ulSrcJFIFSize=%u\n", static_cast<const void*>(pSrc), static_cast<unsigned>(ulSrcJFIFSize));
  int64_t status = 0, msg = 0;
  if (!pbyId) {
    OV_LOG(kLvError, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
    if (pStatus) *pStatus = SS_MODULEFAILURE;
    return ERR_FAILURE;
  }
  if (*pbyId > JPGCROP_MAX_ID) {
    OV_LOG(kLvError, "Error!!Illegal image Id: byId=%d\n", *pbyId);
    if (pStatus) *pStatus = SS_MODULEFAILURE;
    return ERR_FAILURE;
  }
  uint8_t id = *pbyId;
  do {
    if (!pSrc) {
      OV_LOG(kLvError, "Error!!Illegal input buffer: pSrc=%p, ulSrcJFIFSize=%u\n", static_cast<const void*>(pSrc),
             static_cast<unsigned>(ulSrcJFIFSize));
      msg = ERR_ILLEGALINPUTBUFFER, status = SS_ILLEGALINPUTBUFFER;
      break;
    }
    if (id == 0) {
      msg = jpgOVAssignedImageId(&id, &status);
      if (msg != 0) break;
    }
    // An id chosen by the caller, not assigned here, has to be marked as well, or it could be
    // handed out to another page.
    gBusy[id] = 1;
    JpgCropRecord& r = gCrop[id];
    StripHeader h;
    int64_t bits = lBitsPerPixel, width = lWidth, height = lHeight, xres = lResolutionX, yres = lResolutionY;
    int64_t mcu = 0, segments = 0, mcuHeight = 0;
    if (!lIsJpeg) {
      if (bits != 8 && bits != 24 && bits != 32) {
        OV_LOG(kLvError, "Error!!Bad value: BitsPerPixel=0x%d\n", static_cast<int>(bits));
        msg = ERR_NOTSUPPORT, status = SS_MODULENOTSUPPORT;
        break;
      }
      // The step must hold a full line of pixels, and the upper bounds let the values go into
      // 32-bit fields. The resolution must be at least 1 because it divides the page height
      // further down.
      if (width < 1 || height < 1 || xres < 1 || yres < 1 || lWidthStep < bits * width / 8 || width > 65535 ||
          height > 0x7FFFFF || lWidthStep > 0x7FFFFFF) {
        OV_LOG(kLvError, "Error!!Illegal input parameters.\n");
        msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
        break;
      }
    } else {
      if (ulSrcJFIFSize < 256 || ulSrcJFIFSize > 0x7FFFF000) {
        OV_LOG(kLvError, "Error!!Illegal input buffer: pSrc=%p, ulSrcJFIFSize=%u\n", static_cast<const void*>(pSrc),
               static_cast<unsigned>(ulSrcJFIFSize));
        msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
        break;
      }
      int64_t stripMcus = 0, mw = 0;
      // For a JPEG strip the geometry and resolution come from the stream, along with the MCU
      // count and segment count that decide how it can be joined.
      msg = jpgGetJFIFImageInfo(pSrc, ulSrcJFIFSize, &bits, &width, &height, &xres, &yres, &mcu, &segments, &stripMcus,
                                &mw, &mcuHeight, &status);
      if (msg != 0) {
        OV_LOG(kLvError, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
        break;
      }
      if (bits != 8 && bits != 24 && bits != 32) {
        OV_LOG(kLvError, "Error!!Bad value: BitsPerPixel=%d\n", static_cast<int>(bits));
        msg = ERR_NOTSUPPORT, status = SS_MODULENOTSUPPORT;
        break;
      }
      if (width < 1 || height < 1 || xres < 1 || yres < 1) {
        OV_LOG(kLvError, "Error!!Illegal input parameters.\n");
        msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
        break;
      }
      OV_LOG(kLvArgs, "Detect tag of JFIF\n");
      if (!WalkHeader(pSrc, ulSrcJFIFSize, &h)) {
        OV_LOG(kLvError, "Error!!Unsupport Jpeg image format.\n");
        msg = ERR_NOTSUPPORT, status = SS_ILLEGALDATA;
        break;
      }
    }
    /* The page's strips from outside are of one kind, depth and width. */
    if (!nested) {
      const int32_t kind = lIsJpeg ? 2 : 1;
      if (r.nFirstKind == 0) {
        r.nFirstKind = kind;
        r.nFirstBits = static_cast<int32_t>(bits);
        r.nFirstWidth = static_cast<int32_t>(width);
      } else if (r.nFirstKind != kind || r.nFirstBits != bits || r.nFirstWidth != width) {
        OV_LOG(kLvError, "Error!!Illegal input parameters.\n");
        msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
        break;
      }
    }
    if (lIsJpeg) {
      msg = StoreJpeg(id, pSrc, ulSrcJFIFSize, h, bits, width, height, xres, yres, mcu, mcuHeight, segments,
                      lDoDirectJpegOut, lIsCompactMode, &status);
      break;
    }
    // True when the page including this strip reaches 32 times its vertical resolution, for
    // example 9600 lines at 300. From then on raw lines are compressed instead of kept.
    const bool reach32 = static_cast<double>(r.nImageHeight + height) / yres >= 32.0;
    // Once a page has gone over to JPEG it stays there. The tail has to be tested too: while the
    // first chunk is filling, no image exists yet to show it.
    if ((r.pFirst && r.nIsJpeg) || r.pTail) {
      OV_LOG(kLvStep, "Do convert to Jpeg. Now strip.\n");
    } else if (lIsCompactMode || reach32) {
      OV_LOG(kLvStep, "Compact Mode! nIsFirst=%d\n", r.pFirst ? 0 : 1);
      if (r.pFirst) {
        OV_LOG(kLvStep, "Do convert to Jpeg. Previous strips.\n");
        // The lines already stored must go first, so that the current strip follows them in the
        // tail and the order of the page is kept.
        msg = ConvertStored(id, width, xres, yres, lIsRearSide, lIsCompactMode, lIsJpegOut, byJpegQuality, &status);
        if (msg != 0) break;
      }
      OV_LOG(kLvStep, "Do convert to Jpeg. Now strip.\n");
    } else {
      msg = StoreRaw(id, pSrc, bits, lChannelSeq, width, height, lWidthStep, xres, yres, lDoDirectJpegOut, &status);
      break;
    }
    msg = ConvertRaw(id, pSrc, height, bits, lChannelSeq, width, lWidthStep, xres, yres, lIsRearSide, lIsCompactMode,
                     lIsJpegOut, byJpegQuality, &status);
  } while (false);
  if (msg != 0 && !nested) {
    OV_LOG(kLvError, "Reset JpegCrop: IsRearSide=%d, msg=%d, lStatus=%d\n", static_cast<int>(lIsRearSide),
           static_cast<int>(msg), static_cast<int>(status));
    // A failed strip drops the whole page, not just the strip. The reset also sets id to 0, which
    // the caller receives as its new id.
    jpgOVReset(&id, 0);
  }
  *pbyId = id;
  OV_LOG(kLvArgs, "Out: msg=%d, lStatus=%d\n", static_cast<int>(msg), static_cast<int>(status));
  if (pStatus) *pStatus = status;
  return msg;
}

}  // namespace

void jpgOVReset(uint8_t* pbyJPGImageId, int nAll) {
  OV_LOG(0x80000007, "In: pbyJPGImageId, Address=%p, Value=%d\n", static_cast<void*>(pbyJPGImageId),
         pbyJPGImageId ? *pbyJPGImageId : -1);
  if (nAll) {
    // Entry 0 is included, so the tables are back to their initial state.
    for (int i = 0; i <= JPGCROP_MAX_ID; ++i) ClearRecord(i);
    if (pbyJPGImageId) *pbyJPGImageId = 0;
    return;
  }
  if (!pbyJPGImageId || *pbyJPGImageId > JPGCROP_MAX_ID) return;
  ClearRecord(*pbyJPGImageId);
  *pbyJPGImageId = 0;
  OV_LOG(0x80000007, "Out: pbyJPGImageId, Address=%p, Value=%d\n", static_cast<void*>(pbyJPGImageId), 0);
}

int64_t jpgOVAssignedImageId(uint8_t* pbyJPGImageId, int64_t* pStatus) {
  if (!pbyJPGImageId) {
    OV_LOG(kLvError, "Error!!Illegal pointer=%p\n", static_cast<void*>(pbyJPGImageId));
    if (pStatus) *pStatus = SS_NORECORD;
    return ERR_ILLEGALINPUTBUFFER;
  }
  // The record named by the incoming value is cleared first. The caller's variable must therefore
  // hold 0 or an id of its own; a leftover number would wipe the page that uses it.
  jpgOVReset(pbyJPGImageId, 0);
  *pbyJPGImageId = 0;
  for (int pass = 0; pass < 1000 && *pbyJPGImageId == 0; ++pass)
    for (int i = 1; i <= JPGCROP_MAX_ID; ++i)
      if (!gBusy[i]) {
        ClearRecord(i);
        // Marked after the clearing, since ClearRecord sets the flag back to 0.
        gBusy[i] = 1;
        *pbyJPGImageId = static_cast<uint8_t>(i);
        break;
      }
  int64_t msg = 0, status = 0;
  if (*pbyJPGImageId == 0) {
    OV_LOG(kLvError, "Error!!Busy...\n");
    msg = ERR_FAILURE;
    status = SS_MODULEFAILURE;
  }
  OV_LOG(kLvArgs, "Out: pbyJPGImageId[0]=%d\n", *pbyJPGImageId);
  OV_LOG(kLvArgs, "Out: msg=%d, lStatus=%d\n", static_cast<int>(msg), static_cast<int>(status));
  if (pStatus) *pStatus = status;
  return msg;
}

// Returns a pointer into the table, or null for 0, an id out of range or one not taken. The record
// stays at that address, but a reset empties it and frees the images it points to.
JpgCropRecord* jpgOVGetCrop(uint8_t byJPGImageId) {
  if (byJPGImageId < 1 || byJPGImageId > JPGCROP_MAX_ID || !gBusy[byJPGImageId]) return nullptr;
  return &gCrop[byJPGImageId];
}

// Makes an empty image with room for nImageSize bytes and links it into the record's chain before
// pImage, or at the end when pImage is null. Returns null when the size is out of range or memory
// is short, with the chain unchanged.
JpgImage* jpgOVCreateImage(uint8_t byJPGImageId, int32_t nImageSize, JpgImage* pImage) {
  OV_LOG(kLvBook, "In: byJPGImageId=%d, nImageSize=%d, pImage=%p\n", byJPGImageId, nImageSize, static_cast<void*>(pImage));
  if (byJPGImageId > JPGCROP_MAX_ID || nImageSize < 1 || nImageSize > 0x7FFFF000) return nullptr;
  auto* img = static_cast<JpgImage*>(AllocateMemoryInternal(nullptr, sizeof(JpgImage), 0));
  if (!img) {
    OV_LOG(kLvError, "Jpeg low memory. Size = %d.\n", static_cast<int>(sizeof(JpgImage)));
    return nullptr;
  }
  memset(img, 0, sizeof *img);
  // The 1024 extra bytes are not entered in nMemorySize, so the space calculation in
  // jpgOVDoJpegResize does not count on them.
  img->pMemory = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(nImageSize) + 1024, 0));
  if (!img->pMemory) {
    FreeMemoryInternal(img);
    OV_LOG(kLvError, "Low memory. Size = %d.\n", nImageSize + 1024);
    return nullptr;
  }
  img->nMemorySize = nImageSize;
  img->pNext = pImage;
  JpgCropRecord& r = gCrop[byJPGImageId];
  if (!r.pFirst || r.pFirst == pImage) {
    r.pFirst = img;
  } else {
    JpgImage* p = r.pFirst;
    while (p->pNext && p->pNext != pImage) p = p->pNext;
    p->pNext = img;
  }
  OV_LOG(kLvBook, "Out pPtr=%p.\n", static_cast<void*>(img));
  return img;
}

// Makes room for nAddSize more bytes behind the used part and returns 1, or 0 with the old buffer
// still in place. The data may move, so pointers into pMemory must be fetched again after a call.
int jpgOVDoJpegResize(JpgImage* pImage, int32_t nAddSize) {
  if (!pImage || nAddSize < 0) {
    OV_LOG(kLvError, "Wrong parameters or input.\n");
    return 0;
  }
  if (pImage->nMemorySize < pImage->nImageSize) {
    OV_LOG(kLvError, "Wrong size. nImageSize=%d, nMemorySize=%d\n", pImage->nImageSize, pImage->nMemorySize);
    return 0;
  }
  // With 5000 of 8000 bytes used, adding 2000 fits as it is; adding 4000 allocates 10024 and
  // records 9000. An nAddSize of 0 always reallocates, which trims the buffer to its used size.
  if (pImage->nMemorySize - pImage->nImageSize >= nAddSize && nAddSize > 0) return 1;
  const int64_t size = static_cast<int64_t>(pImage->nImageSize) + nAddSize + 1024;
  uint8_t* grown = size <= 0x7FFFFFFF ? static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), 0))
                                      : nullptr;
  if (!grown) {
    OV_LOG(kLvError, "Memory allocated failed, use the original buffer.\n");
    return 0;
  }
  memcpy(grown, pImage->pMemory, static_cast<size_t>(pImage->nImageSize));
  FreeMemoryInternal(pImage->pMemory);
  pImage->pMemory = grown;
  pImage->nMemorySize = pImage->nImageSize + nAddSize;
  OV_LOG(kLvBook, "Allocate Memory. pImage->pMemory=%p, Size=%u.\n", static_cast<void*>(grown), static_cast<unsigned>(size));
  return 1;
}

// Entry for strips from outside. With nested false the strip must match the page's first one in
// kind, depth and width, and a failure clears the record and returns an id of 0.
int64_t jpgOVSetInput(uint8_t* pbyId, int64_t lIsRearSide, int64_t lIsJpeg, int64_t lDoDirectJpegOut,
                      int64_t lIsCompactMode, int64_t lIsJpegOut, uint8_t byJpegQuality, const uint8_t* pSrc,
                      uint64_t ulSrcJFIFSize, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                      int64_t lHeight, int64_t lWidthStep, int64_t lResolutionX, int64_t lResolutionY,
                      int64_t* pStatus) {
  return SetInputImpl(pbyId, lIsRearSide, lIsJpeg, lDoDirectJpegOut, lIsCompactMode, lIsJpegOut, byJpegQuality, pSrc,
                      ulSrcJFIFSize, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lWidthStep, lResolutionX,
                      lResolutionY, pStatus, false);
}

// To be called after the last strip: it encodes the lines still waiting in the tail, which are in
// no input image before that, and releases the tail. With id 0, or nothing waiting, it succeeds
// without encoding.
int64_t jpgOVFinishInput(uint8_t* pbyId, int64_t lIsRearSide, int64_t lIsJpegOut, uint8_t byJpegQuality,
                         int64_t* pStatus) {
  OV_LOG(kLvArgs, "In: pbyId=%p, lIsRearSide=%d\n", static_cast<void*>(pbyId), static_cast<int>(lIsRearSide));
  if (!pbyId || *pbyId > JPGCROP_MAX_ID) {
    OV_LOG(kLvError, "Error!!Illegal image Id: pbyId=%p\n", static_cast<void*>(pbyId));
    OV_LOG(kLvError, "Reset JpegCrop: IsRearSide=%d, msg=%d, lStatus=%d\n", static_cast<int>(lIsRearSide),
           static_cast<int>(ERR_FAILURE), static_cast<int>(SS_MODULEFAILURE));
    if (pStatus) *pStatus = SS_MODULEFAILURE;
    return ERR_FAILURE;
  }
  uint8_t id = *pbyId;
  int64_t msg = 0, status = 0;
  JpgCropRecord* r = id ? &gCrop[id] : nullptr;
  if (r && r->pTail && r->nTailHeight >= 1) {
    const int64_t lines = r->nTailHeight;
    r->nTailHeight = 0;
    // Compact mode is passed as 1, so if this is the page's first stored chunk the record is
    // marked for direct JPEG output. The width and resolution are the ones noted in the record.
    msg = EncodeChunk(id, r->pTail, lines, r->nTailBits, r->nTailChannelSeq, r->nImageWidth, r->nTailWidthStep,
                      r->nResolutionX, r->nResolutionY, lIsRearSide, 1, lIsJpegOut, byJpegQuality, &status);
    if (msg != 0) OV_LOG(kLvError, "Error!!Input failed: Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
  }
  if (r) {
    // Freed after the encoder has read it, and set to null so that a later reset does not free it
    // twice.
    if (r->pTail) FreeMemoryInternal(r->pTail);
    r->pTail = nullptr;
    r->nTailHeight = r->nTailMaxHeight = 0;
  }
  if (msg != 0) {
    OV_LOG(kLvError, "Reset JpegCrop: IsRearSide=%d, msg=%d, lStatus=%d\n", static_cast<int>(lIsRearSide),
           static_cast<int>(msg), static_cast<int>(status));
    jpgOVReset(&id, 0);
  }
  *pbyId = id;
  OV_LOG(kLvArgs, "Out: msg=%d, lStatus=%d\n", static_cast<int>(msg), static_cast<int>(status));
  if (pStatus) *pStatus = status;
  return msg;
}
