/*
 * jpeg.cpp - JPEG encoder and decoder exports of the imaging library
 *
 *   JpegEncoder, JpegEncoderEXIF     raw page -> JPEG stream (optional Exif texts)
 *   JpegDecoder, JpegDecoderEXIF     JPEG stream -> lines, whole or in strips,
 *                                    or the header alone
 *
 * While the run-time libjpeg backend is in use the exports try it first and
 * fall back to the library's own codec when it fails; a failure that shows
 * the backend itself is unusable (Msg -4004) switches it off for the rest of
 * the process. A strip-wise decode keeps its job in OVJPGImageId of the
 * parameter record between calls.
 */
#include <cstdio>
#include <cstring>

#include "api/exportguard.h"
#include "api/sourceread.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "jpeg/backend.h"
#include "jpeg/service.h"
#include "orvane.h"
#include "frame/team.h"

namespace {

/* Page number used in the decoder's dump names. */
int gDecoderDumpCounter = 1;

// The number is taken modulo 10000 so that the field stays four digits wide: prefix OVJpegEN, page
// 12345 and suffix pSrc.tif give OVJpegEN_2345_pSrc.tif. snprintf cuts a longer name to the buffer
// and still ends it with a null.
void DumpName(char* out, size_t size, const char* prefix, unsigned number, const char* suffix) {
  snprintf(out, size, "%s_%04u_%s", prefix, number % 10000u, suffix);
}

// Gives the channel order code both codecs take: 0 for gray, 2 for mode 8, 5 for mode 16 and 1 for
// any other colour mode. JpegEncoder later tells gray from colour by the 0, and four-byte pixels
// by the 2 and 5.
int64_t ChannelOrderForMode(int mode, int bitsPerPixel) {
  if (bitsPerPixel == 8) return 0;
  if (mode == 8) return 2;
  if (mode == 16) return 5;
  return 1;
}

// Lets a return statement set the status, log the pair and hand back msg in one step. pStatus may
// be null; the status then appears in the log alone.
long ExportExit(long msg, long status, long* pStatus) {
  if (pStatus) *pStatus = status;
  OV_LOG(0x80000001, "Out: Msg=%ld, Status=%ld\n", msg, status);
  return msg;
}

}  // namespace

// The checks run in a fixed order: record, readable source, size pointer, reset request, buffers,
// mode, compression, source geometry. Then the libjpeg backend encodes the page as one strip, and
// if it gives no complete stream the library's own codec encodes the same page again. The caller's
// *pDes may be replaced by a block the codec returns.
extern "C" ORVANE_API long JpegEncoder(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulJFIFSize,
                                       long* pStatus) try {
  OvKeepCallerPin();
  OV_LOG(0x80000001, "In\n");
  long status = 0;
  if (!pNi) {
    OV_LOG(0x80000001, "Error!!Bad value: pNi=%p, pulJFIFSize=%p\n", static_cast<void*>(pNi),
           static_cast<void*>(pulJFIFSize));
    return ExportExit(ERR_BADVALUE, SS_NORECORD, pStatus);
  }
  NIINIMAGE& in = pNi->InImage;
  {
    const int64_t extent = (static_cast<int64_t>(in.Line) + in.y - 1) * in.BytesPerLine +
                           ((static_cast<int64_t>(in.Pixel) + in.x) * in.BitsPerPixel + 7) / 8;
    const long m = MemoryAllocationTest(pSrc, 1, extent > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(extent), &status);
    if (m != 0) return ExportExit(m, status, pStatus);
  }
  // Comes before the reset branch, so a reset call with both buffers null needs a valid
  // pulJFIFSize too.
  if (!pulJFIFSize) {
    OV_LOG(0x80000001, "Error!!Bad value: pNi=%p, pulJFIFSize=%p\n", static_cast<void*>(pNi),
           static_cast<void*>(pulJFIFSize));
    return ExportExit(ERR_BADVALUE, SS_NORECORD, pStatus);
  }
  if (pSrc && nDebugLevel) {
    char name[64];
    DumpName(name, sizeof name, "OVJpegEN", in.CurPages, "pSrc.tif");
    DebugSaveImage(1, pSrc, static_cast<int>(in.Pixel + in.x), static_cast<int>(in.Line + in.y),
                   static_cast<int>(in.BytesPerLine), in.ScanMode & 0x7F, in.XRes, in.YRes, name);
  }
  OV_LOG(0x80000001, "In: ScanMode=%d, BitsPerPixel=%d, Pixel=%u, Line=%u, BytesPerLine=%u\n", in.ScanMode,
         in.BitsPerPixel, in.Pixel, in.Line, in.BytesPerLine);
  // Both buffers null is the request to end the encoder job named in the record. It is answered
  // before mode and compression are looked at, so those fields need not be valid.
  if (!pSrc && !pDes) {
    OV_LOG(0x80000002, "Reset Jpeg Encoder.\n");
    jpgReset(&pNi->OutImage.OVJPGImageId, 0);
    return ExportExit(0, 0, pStatus);
  }
  if (!pSrc || !pDes) {
    OV_LOG(0x80000001, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<const void*>(pSrc),
           static_cast<void*>(pDes));
    return ExportExit(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, pStatus);
  }
  // The top bit of ScanMode is masked off first, so 0x81 is refused just as 1 is.
  if ((in.ScanMode & 0x7F) <= 1) {
    OV_LOG(0x80000001, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
    return ExportExit(ERR_BADVALUE, SS_MODEUNSUPPORTED, pStatus);
  }
  *pulJFIFSize = 0;
  // The depth decides which half of the output record counts: Gray for 8 bits, Color for 24 and
  // 32. That half must ask for compression 2, and its JPEGQuality is the one used.
  int64_t quality, channels;
  if (in.BitsPerPixel == 8) {
    if (pNi->OutImage.Gray.Compression != 2) {
      OV_LOG(0x80000001, "Error!!Bad value: pNi->OutImage.Gray.Compression=%d\n", pNi->OutImage.Gray.Compression);
      return ExportExit(ERR_BADVALUE, SS_MODEUNSUPPORTED, pStatus);
    }
    quality = pNi->OutImage.Gray.JPEGQuality;
    channels = 0;
  } else if (in.BitsPerPixel == 24 || in.BitsPerPixel == 32) {
    if (pNi->OutImage.Color.Compression != 2) {
      OV_LOG(0x80000001, "Error!!Bad value: pNi->OutImage.Gray.Compression=%d\n", pNi->OutImage.Gray.Compression);
      return ExportExit(ERR_BADVALUE, SS_MODEUNSUPPORTED, pStatus);
    }
    quality = pNi->OutImage.Color.JPEGQuality;
    channels = ChannelOrderForMode(in.ScanMode & 0x7F, in.BitsPerPixel);
  } else {
    OV_LOG(0x80000001, "Error!!Not supported: pNi->InImage.BitsPerPixel=%d\n", in.BitsPerPixel);
    return ExportExit(ERR_NOTSUPPORT, SS_MODULENOTSUPPORT, pStatus);
  }
  {
    /* A colour page is read by the byte layout of its mode (4 bytes a pixel
     * for modes 8 and 16, whatever BitsPerPixel says), its lines and its
     * window's first byte by BitsPerPixel: refused only where that leaves
     * the page, and only once the page is one the encoder takes. */
    SourceRead how;
    // channels is 0 only for 8-bit pages, which keep the default SourceRead. Orders 2 and 5 come
    // from modes 8 and 16 and are checked at 32 bits a pixel, the other colour modes at 24.
    if (channels != 0) {
      how.by = PixelBy::kMode;
      how.modeBits = channels == 2 || channels == 5 ? 32 : 24;
      how.linesByBits = true;
    }
    long refused = 0;
    if (OV_SOURCE_READ_REFUSED(in, how, ERR_BADVALUE, &refused, &status)) return ExportExit(refused, status, pStatus);
  }
  // The row pitch is never less than a packed row. For 24 bits and 101 pixels a row needs 303
  // bytes: BytesPerLine 304 is used as it is, while 0 gives 303.
  const int64_t minRow = (static_cast<int64_t>(in.BitsPerPixel) * in.Pixel + 7) / 8;
  const int64_t L = in.BytesPerLine > minRow ? in.BytesPerLine : minRow;
  const uint8_t* page =
      reinterpret_cast<const uint8_t*>(pSrc) + static_cast<int64_t>(in.y) * L + (static_cast<int64_t>(in.BitsPerPixel) * in.x + 7) / 8;
  long msg = 0;
  uint64_t size = 0;
  bool encoded = false;
  // Argument 0 asks whether the backend may run, argument 1 switches it off. The job id is a local
  // variable, so an encode through libjpeg leaves OVJPGImageId of the record alone.
  if (jpgDoRunLibJPEG(0) && jpgLibJPEGIsLoaded()) {
    uint8_t id = 0;
    int64_t st = 0;
    int64_t m = jpgLibJPEGEncoderInitialize(&id, quality, channels, in.BitsPerPixel, in.Pixel, in.Line, in.XRes,
                                            in.YRes, &st);
    if (m == 0) m = jpgLibJPEGEncoderWriteStrip(&id, page, in.Line, L, &st);
    if (m == 0) {
      uint8_t* out = reinterpret_cast<uint8_t*>(*pDes);
      uint64_t outSize = 0;
      int64_t st2 = 0;
      // out starts as the caller's buffer and may come back as another block. *pDes is changed
      // only after a finish that succeeded with a non-empty stream, so the own codec still finds
      // the caller's buffer there otherwise.
      const int64_t mf = jpgLibJPEGEncoderFinish(&id, &out, &outSize, &st2);
      jpgReset(&id, 0);
      if (mf == 0 && outSize > 0) {
        *pDes = reinterpret_cast<char*>(out);
        size = outSize;
        status = st2;
        encoded = true;
      } else {
        /* A stream from a failed finish may be cut short: it is not handed
         * out; the page goes to the own codec instead. */
        OV_LOG(0x80000001, "Warning!! LibJpeg Finish stage throws exception. Ignore!! Msg=%ld, Status=%ld\n",
               static_cast<long>(mf), static_cast<long>(st2));
        // Only a block the backend allocated is released here; the caller's own buffer must
        // survive for the second attempt below.
        if (out && out != reinterpret_cast<uint8_t*>(*pDes)) FreeMemory(out);
        if (mf == ERR_MEMORYTEST) jpgDoRunLibJPEG(1);
      }
    } else {
      jpgReset(&id, 0);
      // ERR_MEMORYTEST is the one failure that switches the backend off for later calls. After any
      // other one only this page goes to the own codec, because encoded is still false.
      if (m == ERR_MEMORYTEST) {
        OV_LOG(0x80000001, "LibJpeg throws exception. Turn to use ZEZodu. Msg=%ld, Status=%ld\n",
               static_cast<long>(m), static_cast<long>(st));
        jpgDoRunLibJPEG(1);
      }
    }
  }
  // Bit 0x2000 of OutMode reaches only this codec, as a 0 or 1 flag; the libjpeg calls above do
  // not receive it. msg and status now come from this attempt alone.
  if (!encoded) {
    int64_t st = 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(*pDes);
    msg = static_cast<long>(jpgEncoder(page, &out, (pNi->OutImage.OutMode & 0x2000) ? 1 : 0, quality,
                                       in.BitsPerPixel, channels, in.Pixel, in.Line, L, in.XRes, in.YRes, &size, &st));
    *pDes = reinterpret_cast<char*>(out);
    status = st;
  }
  *pulJFIFSize = size;
  pNi->OutImage.ImageWidth = in.Pixel;
  pNi->OutImage.ImageHeight = in.Line;
  // The mode and bit 0x80 are added with OR, so bits already set in OutMode stay: 0x2004 with
  // ScanMode 4 becomes 0x2084. A caller that needs one exact mode must clear the low byte
  // beforehand, as jpgOVJpegCrop does in its copy of the record.
  pNi->OutImage.OutMode |= static_cast<uint16_t>(in.ScanMode | 0x80);
  // A codec that reports success with an empty stream is turned into a failure, so msg 0 implies a
  // size above zero.
  if (msg == 0 && size == 0) {
    status = SS_MODULEFAILURE;
    OV_LOG(0x80000001, "Error!!Wrong Jpeg size: pulJFIFSize[0]=0x%lu\n", static_cast<unsigned long>(size));
    msg = ERR_FAILURE;
  }
  OV_LOG(0x80000001, "Out: OutImage.ImageWidth=%u, OutImage.ImageHeight=%u, ulJFIFSize=%ld\n",
         pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight, static_cast<long>(size));
  OV_LOG(0x80000001, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
  if (nDebugLevel && *pDes && msg >= 0 && size > 0 && size <= 0xFFFFFFFFu) {
    char name[64];
    DumpName(name, sizeof name, "OVJpegEN", in.CurPages, "pDes.jpg");
    DebugSaveData(1, *pDes, static_cast<uint32_t>(size), name);
  }
  return ExportExit(msg, status, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Encodes through JpegEncoder, then rewrites the finished stream with the Exif texts. Without
// pInfo the plain stream is the result. A null pNi skips the memory test here and is reported by
// JpegEncoder.
extern "C" ORVANE_API long JpegEncoderEXIF(const char* pSrc, char** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                           unsigned long* pulJFIFSize, long* pStatus) try {
  OvKeepCallerPin();
  OV_LOG(0x80000001, "In\n");
  long status = 0;
  if (pNi) {
    const NIINIMAGE& in = pNi->InImage;
    const int64_t extent = (static_cast<int64_t>(in.Line) + in.y - 1) * in.BytesPerLine +
                           ((static_cast<int64_t>(in.Pixel) + in.x) * in.BitsPerPixel + 7) / 8;
    const long m = MemoryAllocationTest(pSrc, 1, extent > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(extent), &status);
    if (m != 0) return ExportExit(m, status, pStatus);
  }
  long msg = JpegEncoder(pSrc, pDes, pNi, pulJFIFSize, &status);
  if (msg == 0 && pDes && *pDes && pulJFIFSize && pInfo) {
    int64_t st = 0;
    uint8_t* dst = reinterpret_cast<uint8_t*>(*pDes);
    uint64_t size = 0;
    msg = static_cast<long>(
        jpgWriteEXIFImageInfo(reinterpret_cast<const uint8_t*>(*pDes), *pulJFIFSize, &dst, &size, pInfo, &st));
    // Buffer and size are published together and only on success, so after a failed rewrite *pDes
    // and *pulJFIFSize still hold the values JpegEncoder left. msg and status then tell of the
    // Exif step.
    if (msg == 0) {
      *pDes = reinterpret_cast<char*>(dst);
      *pulJFIFSize = size;
    }
    status = st;
  }
  return ExportExit(msg, status, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// A null pDes asks for the header alone, JPEGDecodeLines 0 for the whole page, and other values
// for a strip from JPEGDecodeStartLine. All three fill the record in the common block near the
// end. For strips the caller must keep the record unchanged between calls, apart from the start
// line and strip size.
extern "C" ORVANE_API long JpegDecoder(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulJpegSize,
                                       long* pStatus) try {
  OvKeepCallerPin();
  OV_LOG(0x80000001, "In\n");
  long status = 0;
  if (!pNi) {
    OV_LOG(0x80000001, "Error!!Bad value: pNi=%p, pulJpegSize=%p\n", static_cast<void*>(pNi),
           static_cast<void*>(pulJpegSize));
    return ExportExit(ERR_BADVALUE, SS_NORECORD, pStatus);
  }
  const uint64_t size = pulJpegSize ? *pulJpegSize : 0;
  {
    const uint32_t low = static_cast<uint32_t>(size);
    const long m = MemoryAllocationTest(pSrc, 1, low > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(low), &status);
    if (m != 0) return ExportExit(m, status, pStatus);
  }
  NIINIMAGE& in = pNi->InImage;
  NIOUTIMAGE& out = pNi->OutImage;
  const bool haveSource = pSrc && size != 0;
  // The stream is dumped with the first strip only, since each later strip call brings the same
  // kind of source again with a start line above 0.
  if (haveSource && out.Jpeg.JPEGDecodeStartLine == 0 && nDebugLevel && size <= 0xFFFFFFFFu) {
    // Above level 4 the image flag is set for this one call and the saved level is put back at
    // once.
    if ((nDebugLevel & 0x0FFFFFFF) > 4) {
      const uint32_t saved = nDebugLevel;
      nDebugLevel |= OV_DEBUG_IMAGES;
      DebugSaveData(0, pSrc, static_cast<uint32_t>(size), "OVJpegDE_Current_pSrc.jpg");
      nDebugLevel = saved;
    }
    // A page number in the record restarts the counter; without one it runs on. After a page with
    // CurPages 7, a page with CurPages 0 is dumped as 0008.
    if (in.CurPages != 0) gDecoderDumpCounter = in.CurPages;
    char name[64];
    DumpName(name, sizeof name, "OVJpegDE", static_cast<unsigned>(gDecoderDumpCounter), "pSrc.jpg");
    DebugSaveData(1, pSrc, static_cast<uint32_t>(size), name);
    ++gDecoderDumpCounter;
  }
  if (!pSrc && !pDes) {
    OV_LOG(0x80000002, "Reset Jpeg Decoder.\n");
    jpgReset(&out.OVJPGImageId, 0);
    return ExportExit(0, 0, pStatus);
  }
  const int64_t startLine = out.Jpeg.JPEGDecodeStartLine;
  const int64_t stripLines = out.Jpeg.JPEGDecodeLines;
  // A strip must be a multiple of 16 lines, and a start line above 0 needs a strip size. 96 and
  // 112 pass, 100 is refused because 100 % 16 is 4.
  if ((startLine != 0 && stripLines == 0) || (stripLines % 16) != 0) {
    OV_LOG(0x80000001, "Error!!Wrong Jpeg decoding lines: Jpeg.JPEGDecodeLines=0x%d\n", static_cast<int>(stripLines));
    return ExportExit(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
  }
  if (!haveSource) {
    OV_LOG(0x80000001, "Error!!Parameters: pSrc=%p, pulJpegSize=%p\n", static_cast<const void*>(pSrc),
           static_cast<void*>(pulJpegSize));
    return ExportExit(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, pStatus);
  }
  const int mode = out.OutMode & 0x7F;
  // The order is chosen from the requested mode alone, since the stream's depth is not known yet
  // at this point.
  const int64_t channelOrder = mode == 8 ? 2 : (mode == 16 ? 5 : 1);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc);
  int64_t bits = 0, width = 0, height = 0, bpl = 0, xres = 0, yres = 0;
  long msg = 0;
  bool done = false;
  // The header alone: no decoding job is opened and OVJPGImageId is not used. Rows are reckoned
  // packed, so 1001 pixels at 24 bits give 3003 bytes.
  if (!pDes) {
    int64_t st = 0;
    msg = static_cast<long>(jpgGetJFIFImageInfo(src, size, &bits, &width, &height, &xres, &yres, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, &st));
    status = st;
    bpl = (bits * width + 7) / 8;
    done = true;
  } else if (jpgDoRunLibJPEG(0) && jpgLibJPEGIsLoaded() &&
             (out.OVJPGImageId == 0 || startLine == 0 || jpgLibJPEGIsDecoding(out.OVJPGImageId))) {
    /* A later strip stays with the codec that decoded the first one. */
    int64_t st = 0;
    int64_t m = 0;
    const bool newJob = out.OVJPGImageId == 0 || startLine == 0;
    if (newJob) {
      m = jpgLibJPEGDecoderInitialize(&out.OVJPGImageId, src, size, channelOrder, &bits, &width, &height, &xres, &yres,
                                      &st);
      if (m == 0) {
        // The record is filled before any line is read, because the strip step below takes Line
        // and BytesPerLine from it, and so do the calls for later strips.
        in.Pixel = out.ImageWidth = static_cast<uint32_t>(width);
        in.BitsPerPixel = static_cast<uint8_t>(bits);
        in.Line = out.ImageHeight = static_cast<uint32_t>(height);
        in.BytesPerLine = static_cast<uint32_t>((bits * width + 7) / 8);
        if (xres > 0) in.XRes = static_cast<uint16_t>(xres);
        if (yres > 0) in.YRes = static_cast<uint16_t>(yres);
      }
    } else {
      // A later strip has no header step, so the page's geometry comes from the record the first
      // strip filled. xres and yres stay 0, which leaves the stored resolution as it is.
      bits = in.BitsPerPixel;
      width = in.Pixel;
      height = in.Line;
    }
    if (m == 0) {
      int64_t lines = stripLines == 0 ? in.Line : stripLines;
      if (stripLines != 0 && startLine + lines > in.Line) lines = in.Line - startLine;
      uint8_t* buf = reinterpret_cast<uint8_t*>(*pDes);
      m = jpgLibJPEGDecoderReadStrip(&out.OVJPGImageId, &buf, lines, in.BytesPerLine, &st);
      *pDes = reinterpret_cast<char*>(buf);
      if (m == 0) {
        if (stripLines == 0 || startLine + stripLines >= in.Line) {
          int64_t st2 = 0;
          // The job ends with the page's last line. A failure in this step is only logged, as the
          // lines are already delivered, and the cleared id makes the next call open a new job.
          const int64_t mf = jpgLibJPEGDecoderFinish(&out.OVJPGImageId, &st2);
          if (mf == ERR_MEMORYTEST)
            OV_LOG(0x80000001, "Warning!! LibJpeg Finish stage throws exception. Ignore!! Msg=%ld, Status=%ld\n",
                   static_cast<long>(mf), static_cast<long>(st2));
          out.OVJPGImageId = 0;
        }
        bpl = in.BytesPerLine;
        msg = 0;
        status = st;
        done = true;
      }
    }
    if (!done) {
      int64_t st2 = 0;
      jpgLibJPEGDecoderFinish(&out.OVJPGImageId, &st2);
      out.OVJPGImageId = 0;
      // A failed job is closed first in either case. On a later strip the memory test failure goes
      // straight back to the caller; on a new job it switches the backend off and the own codec
      // below takes over.
      if (m == ERR_MEMORYTEST && !newJob) return ExportExit(m, st, pStatus);
      if (m == ERR_MEMORYTEST) {
        OV_LOG(0x80000001, "LibJpeg throws exception. Turn to use ZEZodu. Msg=%ld, Status=%ld\n",
               static_cast<long>(m), static_cast<long>(st));
        jpgDoRunLibJPEG(1);
      }
    }
  }
  if (!done) {
    int64_t st = 0;
    uint8_t* buf = reinterpret_cast<uint8_t*>(*pDes);
    msg = static_cast<long>(jpgDecoder(&out.OVJPGImageId, src, size, &buf, startLine, stripLines, channelOrder, &bits,
                                       &width, &height, &bpl, &xres, &yres, &st));
    *pDes = reinterpret_cast<char*>(buf);
    status = st;
  }
  // Success leaves both halves of the record describing the decoded page. After a libjpeg strip
  // Line is the height of the whole page, not of the strip.
  if (msg == 0) {
    in.Pixel = out.ImageWidth = static_cast<uint32_t>(width);
    in.BytesPerLine = static_cast<uint32_t>(bpl);
    in.BitsPerPixel = static_cast<uint8_t>(bits);
    in.Line = out.ImageHeight = static_cast<uint32_t>(height);
    if (xres > 0) in.XRes = static_cast<uint16_t>(xres);
    if (yres > 0) in.YRes = static_cast<uint16_t>(yres);
    if (bits == 8) {
      // Bit 0x80 is kept and only the mode is replaced: 0x84 with an 8-bit stream becomes 0x82. A
      // 32-bit result takes its mode from OutMode, since the depth alone does not tell modes 8 and
      // 16 apart.
      in.ScanMode = static_cast<uint8_t>((in.ScanMode & 0x80) | 2);
      in.SamplesPerPixel = 1;
    } else if (bits == 24) {
      in.ScanMode = static_cast<uint8_t>((in.ScanMode & 0x80) | 4);
      in.SamplesPerPixel = 3;
    } else if (bits == 32) {
      in.ScanMode = static_cast<uint8_t>((in.ScanMode & 0x80) | (out.OutMode & 0x7F));
      in.SamplesPerPixel = 4;
    }
  }
  OV_LOG(0x80000001, "Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n",
         in.BitsPerPixel, in.Pixel, in.Line);
  if (pDes) OV_LOG(0x80000001, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
  if (nDebugLevel && pDes && *pDes && stripLines == 0 && msg >= 0 && size > 0) {
    char name[64];
    DumpName(name, sizeof name, "OVJpegDE", in.CurPages, "pDes.tif");
    DebugSaveImage(1, *pDes, static_cast<int>(in.Pixel), static_cast<int>(in.Line), static_cast<int>(in.BytesPerLine),
                   in.ScanMode & 0x7F, in.XRes, in.YRes, name);
  }
  return ExportExit(msg, status, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

// Decodes through JpegDecoder, then reads the Exif texts from the same stream. It works with a
// null pDes as well, which gives header and texts without lines. A strip-wise decode reads the
// texts again on each successful call.
extern "C" ORVANE_API long JpegDecoderEXIF(const char* pSrc, char** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                           unsigned long* pulJpegSize, long* pStatus) try {
  OvKeepCallerPin();
  OV_LOG(0x80000001, "In\n");
  long status = 0;
  if (pNi && pulJpegSize) {
    const uint32_t low = static_cast<uint32_t>(*pulJpegSize);
    const long m = MemoryAllocationTest(pSrc, 1, low > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(low), &status);
    if (m != 0) return ExportExit(m, status, pStatus);
  }
  long msg = JpegDecoder(pSrc, pDes, pNi, pulJpegSize, &status);
  if (msg == 0 && pSrc && pulJpegSize && pInfo) {
    int64_t st = 0;
    msg = static_cast<long>(jpgReadEXIFImageInfo(reinterpret_cast<const uint8_t*>(pSrc), *pulJpegSize, pInfo, &st));
    // The status of the Exif step replaces the decoder's.
    status = st;
  }
  return ExportExit(msg, status, pStatus);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
