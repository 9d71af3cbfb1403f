/*
 * service.cpp - JPEG service layer, result mapping, quality byte, backend switch
 *
 *   jpgMapStatus, jpgQualityOf, jpgSamplingOf
 *   jpgDoRunLibJPEG, jpgAltCodecAvailable
 *   jpgEncoder, jpgDecoder, jpgGetJFIFImageInfo
 *   jpgWriteEXIFImageInfo, jpgReadEXIFImageInfo
 *
 * A strip-wise decode keeps its codec job in the caller's id byte from the
 * first strip to the strip that reaches the last line; whenever the job
 * layer has released the job (the last line was decoded, or it failed) the
 * byte is set to 0, so no caller holds an id that is gone.
 */
#include "jpeg/service.h"

#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "jpeg/backend.h"
#include "jpeg/jobs.h"
#include "toolkit/com.h"

namespace {
// Shared by the whole process. It starts on, and the shown code only ever turns it off, in
// jpgDoRunLibJPEG.
int gUseLibJpeg = 1;
// Headroom added to a stream's length when a buffer is allocated here for an encoded or rewritten
// JPEG.
constexpr uint64_t k4MiB = 4194304;
}  // namespace

// Turns a job-layer code into the Msg returned and the Status written. Codes of 0 and above give 0
// and 0, and a negative code without a case of its own becomes ERR_FAILURE with SS_ILLEGALDATA.
// pStatus may be null.
int64_t jpgMapStatus(int32_t code, int64_t* pStatus) {
  int64_t msg = 0, status = 0;
  switch (code) {
    case -2: msg = ERR_BADVALUE; status = SS_ILLEGALDATA; break;
    case -3: msg = ERR_MEMORYTEST; status = SS_MODULEFAILURE; break;
    case -4: msg = ERR_NOTSUPPORT; status = SS_ILLEGALDATA; break;
    case -6: msg = ERR_NODATA; status = SS_MODULEFAILURE; break;
    case -9: msg = ERR_LOWMEMORY; status = SS_LOWMEMORY; break;
    case -10: msg = ERR_BADVALUE; status = SS_NORECORD; break;
    // The one negative code that yields Msg 0. A caller that looks at the Msg alone takes it for
    // success, which is why the functions below also test the raw code.
    case -301: msg = 0; status = SS_ILLEGALDATA; break;
    case -302: msg = ERR_NODATA; status = SS_ILLEGALDATA; break;
    default:
      if (code < 0) {
        msg = ERR_FAILURE;
        status = SS_ILLEGALDATA;
      }
      break;
  }
  if (pStatus) *pStatus = status;
  return msg;
}

// The low four bits give q = 0..15 and a result of 20..98. Multiplying before dividing keeps the
// fraction until the end: q = 12 gives 936 / 15 = 62 and so 82.
int64_t jpgQualityOf(int64_t lQuality) { return 20 + 78 * (lQuality & 15) / 15; }

// Every bit from bit 4 up takes part in the index, so 0x2C gives index 2 and code 16, while 0x40
// gives index 4 and 255. The mask clears the sign bits the shift brings in, so the index cannot be
// negative: -1 becomes a huge value and also ends as 255.
int64_t jpgSamplingOf(int64_t lQuality) {
  static const int64_t codes[4] = {32, 0, 16, 48};
  const int64_t s = (lQuality >> 4) & 0x0FFFFFFFFFFFFFF;
  return s < 4 ? codes[s] : 255;
}

// With 0 it only reports the switch. Any other argument turns the switch off for the rest of the
// process and returns 0; the warning is logged the first time only.
int jpgDoRunLibJPEG(int nStop) {
  if (nStop == 0) return gUseLibJpeg;
  if (gUseLibJpeg) {
    gUseLibJpeg = 0;
    OV_LOG(0x80000001, "Warning!!LibJPEG throws exception.\n");
  }
  return 0;
}

int jpgAltCodecAvailable() { return 0; }

// Checks the arguments in one chain, then runs a job in three steps: start it, encode the whole
// image to learn the stream's size, and copy the stream out. A null *pJFIF is replaced by a buffer
// allocated here, which the caller then owns. A buffer the caller supplies is used as it is, with
// no capacity passed in, so it must be large enough for the stream.
int64_t jpgEncoder(const uint8_t* pImage, uint8_t** pJFIF, int64_t lCompactMode, int64_t lQuality,
                   int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth, int64_t lHeight, int64_t lBytesPerLine,
                   int64_t lXResolution, int64_t lYResolution, uint64_t* pulJFIFSize, int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  OV_LOG(0x80000002, "In: lQuality=%d, lBitsPerPixel=%d, lChannelSeq=%d, lWidth=%d, lHeight=%d, lBytesPerLine=%d\n",
         static_cast<int>(lQuality), static_cast<int>(lBitsPerPixel), static_cast<int>(lChannelSeq),
         static_cast<int>(lWidth), static_cast<int>(lHeight), static_cast<int>(lBytesPerLine));
  const int64_t quality = jpgQualityOf(lQuality);
  const int64_t sampling = jpgSamplingOf(lQuality);
  int64_t msg = 0, status = 0;
  uint64_t size = 0;
  int32_t id = 0;
  // The unsigned cast turns a negative sequence into a huge one, so a single comparison rejects
  // both ends.
  if (static_cast<uint64_t>(lChannelSeq) > 5) {
    msg = ERR_NOTSUPPORT;
    status = SS_MODEUNSUPPORTED;
  } else if (!pulJFIFSize) {
    // Returns at once, without writing *pStatus. No job has been started yet, so there is nothing
    // to reset.
    OV_LOG(0x80000001, "Error!!Bad value\n");
    return ERR_BADVALUE;
  } else if (!pImage || !pJFIF) {
    OV_LOG(0x80000001, "Error!!Bad value: pImage=%p, pJFIF=%p\n", static_cast<const void*>(pImage),
           static_cast<void*>(pJFIF));
    msg = ERR_BADVALUE;
    status = SS_NORECORD;
  } else if (lWidth < 1 || lHeight < 1 || lBytesPerLine < (lBitsPerPixel * lWidth) / 8) {
    OV_LOG(0x80000001, "Error!!Bad value: lWidth=%d, lHeight=%d, lBytesPerLine=%d\n", static_cast<int>(lWidth),
           static_cast<int>(lHeight), static_cast<int>(lBytesPerLine));
    msg = ERR_BADVALUE;
    status = SS_ILLEGALDATA;
  } else if (sampling == 255) {
    OV_LOG(0x80000001, "Error!!Bad value: lOVJpgSampling=%d, lOVQuality=%d\n", 255, static_cast<int>(quality));
    msg = ERR_BADVALUE;
    status = SS_ILLEGALDATA;
  } else if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
    OV_LOG(0x80000001, "Error!!Bad value: lBitsPerPixel=%d\n", static_cast<int>(lBitsPerPixel));
    msg = ERR_NOTSUPPORT;
    status = SS_MODEUNSUPPORTED;
  } else {
    OV_LOG(0x80000002, "In: pJFIF[0]=%p\n", static_cast<void*>(*pJFIF));
    int rc = OVJPGJpegEncoder(&id, lCompactMode ? 1 : 0, sampling, quality, lBitsPerPixel, lChannelSeq, lWidth,
                              lHeight, lXResolution, lYResolution);
    msg = jpgMapStatus(rc, &status);
    // Both tests are needed: code -301 maps to Msg 0 but must not lead on to the next step.
    if (msg >= 0 && rc == 1) {
      rc = OVJPGWriteImage(&id, pImage, lBytesPerLine, &size);
      msg = jpgMapStatus(rc, &status);
    }
    if (msg >= 0 && rc == 1) {
      // A job that reports success with an empty stream counts as failed, so no zero-length JPEG
      // is returned as good.
      if (size == 0) {
        msg = ERR_FAILURE;
        status = SS_ILLEGALDATA;
      } else if (*pJFIF) {
        msg = jpgMapStatus(OVJPGReadJFIF(&id, *pJFIF, size), &status);
      } else {
        uint8_t* buf = static_cast<uint8_t*>(comAlloc(nullptr, size + k4MiB));
        if (!buf) {
          OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", static_cast<int>(ERR_LOWMEMORY),
                 static_cast<int>(size + k4MiB));
          msg = ERR_LOWMEMORY;
          status = SS_LOWMEMORY;
        } else {
          *pJFIF = buf;
          const int rr = OVJPGReadJFIF(&id, buf, size);
          msg = jpgMapStatus(rr, &status);
          // Tests the raw code and not the Msg, so that a copy ending in -301, whose Msg is 0,
          // also gives the buffer back and leaves *pJFIF null.
          if (rr != 1) {
            FreeMemory(buf);
            *pJFIF = nullptr;
          }
        }
      }
    }
  }
  if (pJFIF) OV_LOG(0x80000002, "Out: *pJFIF=%p\n", static_cast<void*>(*pJFIF));
  // Written on failure too. Once the encoding has reported a length it stays here even if the
  // allocation or the copy then failed, so success must be read from the Msg.
  if (pulJFIFSize) *pulJFIFSize = size;
  OV_LOG(0x80000002, "Out: *pulJFIFSize=%ld\n", static_cast<long>(size));
  // Reached by every path but the early return above; id is still 0 when the arguments were
  // refused.
  OVJPGResetJpeg(&id);
  if (pStatus) *pStatus = status;
  OV_LOG(0x80000002, "MSGOut: %d\n", static_cast<int>(msg));
  return msg;
}

// Decodes a whole image in one call, or one strip per call with the job kept between calls through
// *pbyImageId. A call with lPosY 0 hands over the stream and opens the job; later calls find the
// job by its id, yet pJFIF and ulJFIFSize must still pass the checks. Size, depth and resolution
// are written on every call, strip or not.
int64_t jpgDecoder(uint8_t* pbyImageId, const uint8_t* pJFIF, uint64_t ulJFIFSize, uint8_t** pImage, int64_t lPosY,
                   int64_t lStripLines, int64_t lRGBChannelSeq, int64_t* plBitsPerPixel, int64_t* plWidth,
                   int64_t* plHeight, int64_t* plBytesPerLine, int64_t* plXResolution, int64_t* plYResolution,
                   int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  int64_t bits = 0, width = 0, height = 0, bpl = 0, xres = 0, yres = 0;
  int64_t msg = 0, status = 0;
  // Without the id byte no job can be followed, so the other outputs are left untouched.
  if (!pbyImageId) {
    if (pStatus) *pStatus = SS_NORECORD;
    return ERR_BADVALUE;
  }
  int32_t id = *pbyImageId;
  OV_LOG(0x80000002, "In: pbyImageId[0]=%d\n", id);
  bool allocated = false;
  bool released = false;
  if (!pJFIF || !pImage || !plBitsPerPixel || !plWidth || !plHeight || !plBytesPerLine) {
    OV_LOG(0x80000001, "Error!!ID=%d, Bad value: pJFIF=%p, pImage=%p\n", id, static_cast<const void*>(pJFIF),
           static_cast<void*>(pImage));
    msg = ERR_BADVALUE;
    status = SS_NORECORD;
  } else if (lStripLines < 0 || lPosY < 0 || ulJFIFSize == 0) {
    OV_LOG(0x80000001, "Error!!ID=%d, Bad value: ulJFIFSize=%d, lPosY=%d\n", id, static_cast<int>(ulJFIFSize),
           static_cast<int>(lPosY));
    msg = ERR_BADVALUE;
    status = SS_ILLEGALDATA;
  } else {
    OV_LOG(0x80000002, "In: ID=%d, pImage[0]=%p\n", id, static_cast<void*>(*pImage));
    int rc;
    if (lPosY == 0)
      rc = OVJPGWriteJFIF(&id, pJFIF, ulJFIFSize, 0, &bits, &width, &height, &xres, &yres, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
    else
      rc = OVJPGGetJFIFInfo(&id, &bits, &width, &height, &xres, &yres, nullptr, nullptr, nullptr, nullptr, nullptr);
    msg = jpgMapStatus(rc, &status);
    // A code other than 1 may still carry Msg 0; it is turned into ERR_NODATA here so that the
    // caller does not take the missing image for a decoded one.
    if (rc != 1) {
      msg = msg < 0 ? msg : ERR_NODATA;
    } else {
      int64_t outBits, outSeq;
      // Colour output follows the requested sequence: 2, 4 and 5 give 32 bits, 3 gives 24, and any
      // other value, out of range included, falls back to sequence 1 with 24 bits. Other depths
      // keep their own and ignore the request.
      if (bits == 24 || bits == 32) {
        if (lRGBChannelSeq == 2 || lRGBChannelSeq == 4 || lRGBChannelSeq == 5) {
          outBits = 32;
          outSeq = lRGBChannelSeq;
        } else if (lRGBChannelSeq == 3) {
          outBits = 24;
          outSeq = 3;
        } else {
          outBits = 24;
          outSeq = 1;
        }
      } else {
        outBits = bits;
        outSeq = 0;
      }
      bits = outBits;
      // Rows are packed with no padding: 101 pixels of 24 bits give (2424 + 7) / 8 = 303 bytes.
      bpl = (outBits * width + 7) / 8;
      if ((bits != 8 && bits != 24 && bits != 32) || width < 1 || width > 65535 || height < 1 || height > 65535) {
        OV_LOG(0x80000001, "Error!!ID=%d, Wrong Jpeg calling sequence.\n", id);
        msg = ERR_NODATA;
        status = SS_MODULEFAILURE;
      } else if (lPosY < height) {
        int64_t lines = 0;
        if (lStripLines != 0 && lStripLines < height) {
          if (lPosY + lStripLines < height && (lStripLines % 16) != 0) {
            OV_LOG(0x80000001, "Error!!ID=%d, Wrong Jpeg decoding lines: lPosY=%d, lStripLines=%d\n", id,
                   static_cast<int>(lPosY), static_cast<int>(lStripLines));
            msg = ERR_BADVALUE;
            status = SS_ILLEGALDATA;
          }
          lines = lStripLines;
        } else {
          if (lPosY != 0) {
            OV_LOG(0x80000001, "Error!!ID=%d, Wrong Jpeg decoding lines: lPosY=%d, lStripLines=%d\n", id,
                   static_cast<int>(lPosY), static_cast<int>(lStripLines));
            msg = ERR_BADVALUE;
            status = SS_ILLEGALDATA;
          }
          lines = height;
        }
        if (msg >= 0) {
          /* Lines beyond the image are not decoded: the buffer needs only
           * the lines that exist. */
          const int64_t avail = height - lPosY < lines ? height - lPosY : lines;
          if (!*pImage) {
            // For height 100, lPosY 96 and 16 lines per strip this is four rows, not sixteen.
            const uint64_t need = static_cast<uint64_t>(avail) * static_cast<uint64_t>(bpl);
            *pImage = static_cast<uint8_t*>(comAlloc(nullptr, need));
            if (!*pImage) {
              OV_LOG(0x80000001, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", id, static_cast<int>(ERR_LOWMEMORY),
                     static_cast<int>(need));
              msg = ERR_LOWMEMORY;
              status = SS_LOWMEMORY;
            } else {
              allocated = true;
            }
          }
          if (msg >= 0) {
            rc = OVJPGJpegDecoderStrip(&id, *pImage, outBits, outSeq, lPosY, lines, bpl);
            msg = jpgMapStatus(rc, &status);
            /* The job layer releases the job after the last line and on
             * every failure, -301 included. */
            if (rc <= 0 || lPosY + lines >= height) released = true;
          }
        }
      }
    }
  }
  // Frees only what this call allocated. After -301 the Msg is 0, so the buffer stays with the
  // caller although the job is gone.
  if (msg < 0) {
    if (allocated) {
      FreeMemory(*pImage);
      *pImage = nullptr;
    }
  }
  if (plBitsPerPixel) *plBitsPerPixel = bits;
  if (plWidth) *plWidth = width;
  if (plHeight) *plHeight = height;
  if (plBytesPerLine) *plBytesPerLine = bpl;
  if (plXResolution) *plXResolution = xres;
  if (plYResolution) *plYResolution = yres;
  if (msg < 0 || released) {
    OVJPGResetJpeg(&id);
    id = 0;
  }
  *pbyImageId = static_cast<uint8_t>(id < 0 ? 0 : id);
  OV_LOG(0x80000002, "Out: pbyImageId[0]=%d\n", *pbyImageId);
  if (pStatus) *pStatus = status;
  OV_LOG(0x80000002, "MSGOut: %d\n", static_cast<int>(msg));
  return msg;
}

// Reads the properties of a stream without leaving a job behind: the null id and the flag 1 mean
// that there is nothing to reset afterwards. Each output pointer may be null.
int64_t jpgGetJFIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, int64_t* plBitsPerPixel, int64_t* plWidth,
                            int64_t* plHeight, int64_t* plXResolution, int64_t* plYResolution, int64_t* plMCUCount,
                            int64_t* plStripCount, int64_t* plStripMCUCount, int64_t* plMCUWidth,
                            int64_t* plMCUHeight, int64_t* pStatus) {
  int64_t v[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int64_t msg, status;
  if (!pJFIF) {
    OV_LOG(0x80000001, "Error!!ID=0, Bad value: pJFIF=%p\n", static_cast<const void*>(pJFIF));
    msg = ERR_BADVALUE;
    status = SS_NORECORD;
  } else if (ulJFIFSize == 0) {
    OV_LOG(0x80000001, "Error!!ID=0, Bad value: ulJFIFSize=%d\n", 0);
    msg = ERR_BADVALUE;
    status = SS_ILLEGALDATA;
  } else {
    const int rc = OVJPGWriteJFIF(nullptr, pJFIF, ulJFIFSize, 1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                  &v[7], &v[8], &v[9]);
    msg = jpgMapStatus(rc, &status);
    // A failed call may have filled some of the values; all are cleared so that the caller sees
    // zeros and not half a description.
    if (rc != 1)
      for (int64_t& x : v) x = 0;
  }
  // Must keep the order in which v was passed to OVJPGWriteJFIF, since values and pointers are
  // paired by index.
  int64_t* outs[10] = {plBitsPerPixel, plWidth, plHeight, plXResolution, plYResolution,
                       plMCUCount,     plStripCount, plStripMCUCount, plMCUWidth, plMCUHeight};
  for (int i = 0; i < 10; ++i)
    if (outs[i]) *outs[i] = v[i];
  if (pStatus) *pStatus = status;
  return msg;
}

// Copies the stream with the Software and Artist texts of pInfo put into its Exif data. A null
// *pJFIFDst gets a buffer of the source size plus 4 MiB; a caller's own buffer must have room for
// the rewritten stream, as its size is not known here.
int64_t jpgWriteEXIFImageInfo(const uint8_t* pJFIFSrc, uint64_t ulJFIFSizeSrc, uint8_t** pJFIFDst,
                              uint64_t* pulJFIFSizeDst, const EXIFImageInfo* pInfo, int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  int64_t msg = 0, status = 0;
  uint64_t outSize = 0;
  if (!pJFIFDst || !pJFIFSrc || !pulJFIFSizeDst || !pInfo) {
    OV_LOG(0x80000001, "Error!!Bad value: pJFIFSrc=%p, pJFIFDst=%p, pulJFIFSizeDst=%p\n",
           static_cast<const void*>(pJFIFSrc), static_cast<void*>(pJFIFDst), static_cast<void*>(pulJFIFSizeDst));
    msg = ERR_BADVALUE;
    status = SS_NORECORD;
  } else if (ulJFIFSizeSrc == 0) {
    OV_LOG(0x80000001, "Error!!Bad value.\n");
    msg = ERR_BADVALUE;
    status = SS_ILLEGALDATA;
  } else {
    bool allocated = false;
    if (!*pJFIFDst) {
      *pJFIFDst = static_cast<uint8_t*>(comAlloc(nullptr, ulJFIFSizeSrc + k4MiB));
      if (!*pJFIFDst) {
        OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", static_cast<int>(ERR_LOWMEMORY),
               static_cast<int>(ulJFIFSizeSrc + k4MiB));
        msg = ERR_LOWMEMORY;
        status = SS_LOWMEMORY;
      } else {
        allocated = true;
      }
    }
    if (msg == 0) {
      uint8_t work[576];
      memset(work, 0, sizeof(work));
      // The block holds Software at 0 and Artist at 256, with the remaining 64 bytes left zero.
      // strnlen stops at 256, so a text that fills its field is copied whole without a terminator
      // and cannot run into the next one.
      memcpy(work, pInfo->Software, strnlen(pInfo->Software, 256));
      memcpy(work + 256, pInfo->Artist, strnlen(pInfo->Artist, 256));
      const int rc = OVJPGWriteEXIFImageInfo(work, pJFIFSrc, ulJFIFSizeSrc, *pJFIFDst, &outSize);
      msg = jpgMapStatus(rc, &status);
      // Covers -301 too, whose Msg is 0: the reported size is then 0 and a buffer of this call is
      // freed.
      if (rc != 1) {
        outSize = 0;
        if (allocated) {
          FreeMemory(*pJFIFDst);
          *pJFIFDst = nullptr;
        }
      }
    }
  }
  if (pulJFIFSizeDst) *pulJFIFSizeDst = outSize;
  OV_LOG(0x80000002, "Out: *pulJFIFSizeDst=%ld\n", static_cast<long>(outSize));
  if (pStatus) *pStatus = status;
  return msg;
}

// The texts are read into a local block first, so *pInfo stays as it was when the call returns an
// error Msg.
int64_t jpgReadEXIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, EXIFImageInfo* pInfo, int64_t* pStatus) {
  int64_t msg = 0, status = 0;
  if (!pJFIF || !pInfo) {
    OV_LOG(0x80000001, "Error!!Bad pointer.\n");
    msg = ERR_BADVALUE;
    status = SS_NORECORD;
  } else if (ulJFIFSize == 0) {
    OV_LOG(0x80000001, "Error!!Bad value.\n");
    msg = ERR_BADVALUE;
    status = SS_ILLEGALDATA;
  } else {
    uint8_t work[576];
    memset(work, 0, sizeof(work));
    msg = jpgMapStatus(OVJPGReadEXIFImageInfo(work, pJFIF, ulJFIFSize), &status);
    if (msg == 0) {
      // Clearing both fields first pads shorter texts with zeros. A text of the full 256
      // characters fills its field and has no terminator, so readers must bound their length.
      memset(pInfo->Software, 0, 256);
      memset(pInfo->Artist, 0, 256);
      memcpy(pInfo->Software, work, strnlen(reinterpret_cast<const char*>(work), 256));
      memcpy(pInfo->Artist, work + 256, strnlen(reinterpret_cast<const char*>(work + 256), 256));
    }
  }
  if (pStatus) *pStatus = status;
  return msg;
}
