/*
 * zoducrop.cpp - cropping a page without rotation in the JPEG domain
 *
 *   JPGZEZoduCrop
 *   jpgPositionHistogram, jpgGetPosition, jpgCropClass
 *   jpgParallelRowCopy
 *
 * The document rectangle comes from two projection histograms of changed
 * pixels: a pixel counts when it differs from a reference row (the mean of
 * the page's first twentieth of an inch, columns that stray from the common
 * backing level left out) or from the pixel k lines further down. A column
 * or row belongs to the document when, with its k neighbours on each side,
 * it holds v x resolution changed pixels; a range shorter than an inch
 * gives the whole axis.
 *
 * A JPEG page is decoded twice, once for the histograms and once for the
 * output, so at most two strip buffers are held whatever the page length.
 * JPEG output is encoded strip by strip (128 lines each) and joined with
 * restart markers, so no whole-page encoder state is needed either.
 */
#include "jpeg/zoducrop.h"

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "jpeg/backend.h"
#include "jpeg/codec.h"
#include "jpeg/cropids.h"
#include "jpeg/jobs.h"
#include "jpeg/joiner.h"
#include "jpeg/service.h"
#include "orvane.h"
#include "toolkit/com.h"

namespace {

constexpr uint32_t kLvArgs = 0x80000003;
constexpr uint32_t kLvError = 0x80000001;
constexpr int64_t kMiB = 1048576;

/* An internal work block, released on every path. */
struct Work {
  // Null whenever nothing is held, also after a failed Get.
  uint8_t* p = nullptr;
  ~Work() { Release(); }
  void Release() {
    if (p) FreeMemoryInternal(p);
    p = nullptr;
  }
  // Drops the block held before, so its contents do not survive a second Get. Sizes of 0 and above
  // 32 bits are refused, because the allocator takes a 32-bit size and a larger one would be cut
  // short by the cast.
  bool Get(uint64_t size, bool zero = false) {
    Release();
    if (size == 0 || size > UINT64_C(0xFFFFFFFF)) return false;
    p = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), zero ? OV_ALLOC_ZEROFILL : 0));
    return p != nullptr;
  }
};

/* The backend serves while the use-libjpeg switch is on and it is loaded. */
inline bool UseBackend() { return jpgDoRunLibJPEG(0) != 0 && jpgLibJPEGIsLoaded() != 0; }

// For n of 0 or more: 1 gives 16, 16 stays 16 and 104 gives 112.
inline int64_t RoundUp16(int64_t n) { return (n + 15) & ~int64_t{15}; }

// Brightness 0..255 in whole numbers, green counted twice: R 100, G 150, B 200 give (100 + 300 +
// 200) / 4 = 150. pos holds the byte offsets of R, G and B within the pixel.
inline int Luma(const uint8_t* px, int channels, const int* pos) {
  if (channels == 1) return px[0];
  return (px[pos[0]] + 2 * px[pos[1]] + px[pos[2]]) / 4;
}

/* The decoder of the JPEG input: the backend while the use-libjpeg switch
 * is on, else a job of the own codec. */
struct Decoder {
  // Id of the backend's job; jobId is the own codec's. Open fills the one that belongs to the
  // chosen decoder, and 0 means no job.
  uint8_t byId = 0;
  int32_t jobId = 0;
  bool backend = false;
  // True from a successful Open until Close or a failed Read. Close asks the backend to finish
  // only while it is set.
  bool open = false;
  // Set by the owner before Open, along with length and channelSeq. The bytes are not copied here,
  // so they must stay in place until Close.
  const uint8_t* stream = nullptr;
  uint64_t length = 0;
  int64_t channelSeq = 0;

  // Starts the stream from its first line. A job still open is closed first, so calling it again
  // is the way to read the page a second time.
  int64_t Open(int64_t* bits, int64_t* w, int64_t* h, int64_t* xr, int64_t* yr, int64_t* status) {
    Close();
    // Chosen once per Open. Read and Close go by this field, so a change of the switch halfway
    // through a page does not send a job to the wrong decoder.
    backend = UseBackend();
    int64_t msg = 0;
    if (backend) {
      msg = jpgLibJPEGDecoderInitialize(&byId, stream, length, channelSeq, bits, w, h, xr, yr, status);
    } else {
      int64_t mcu = 0, strips = 0, stripMcus = 0, mw = 0, mh = 0;
      const int rc = OVJPGWriteJFIF(&jobId, stream, length, 0, bits, w, h, xr, yr, &mcu, &strips, &stripMcus, &mw, &mh);
      msg = jpgMapStatus(rc, status);
      // Codes 0 and -301 come with Msg 0, yet there is no image to read.
      if (rc < 1 && msg == 0) msg = ERR_NODATA;
    }
    if (msg != 0) {
      OV_LOG(kLvError, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d\n", backend ? byId : jobId,
             static_cast<int>(msg), static_cast<int>(*status));
      Close();
      return msg;
    }
    open = true;
    return 0;
  }

  /* Lines posY .. posY + lines - 1 into buf (lines a multiple of 16 unless
   * they reach the end). */
  int64_t Read(uint8_t* buf, int64_t bits, int64_t posY, int64_t lines, int64_t bpl, int64_t* status) {
    int64_t msg = 0;
    if (backend) {
      uint8_t* p = buf;
      msg = jpgLibJPEGDecoderReadStrip(&byId, &p, lines, bpl, status);
    } else {
      // Colour is read in channel sequence 1 and gray in 0, which is what srcSeq is set to for
      // JPEG input further down.
      const int rc = OVJPGJpegDecoderStrip(&jobId, buf, bits, bits == 8 ? 0 : 1, posY, lines, bpl);
      msg = jpgMapStatus(rc, status);
      if (rc < 1 && msg == 0) msg = ERR_NODATA;
    }
    if (msg != 0) {
      OV_LOG(kLvError, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d\n", backend ? byId : jobId,
             static_cast<int>(msg), static_cast<int>(*status));
      // Cleared before Close so that a job that failed is reset without being finished.
      open = false;
      Close();
    }
    return msg;
  }

  // May be called again at any time: the ids are zeroed, so a second call does nothing. A failed
  // reset is only logged, since the page itself is not affected.
  void Close() {
    if (backend && byId != 0) {
      int64_t st = 0;
      if (open) jpgLibJPEGDecoderFinish(&byId, &st);
      jpgReset(&byId, 0);
    }
    if (jobId != 0 && OVJPGResetJpeg(&jobId) < 1)
      OV_LOG(kLvError, "Warning!!Jpeg Decoder reset failed, still continue: Msg=%d\n", 0);
    byId = 0;
    jobId = 0;
    open = false;
  }
  ~Decoder() { Close(); }
};

}  // namespace

// Sets how many neighbours a row or column is judged with and how much change they must show
// together, as a fraction of an inch of pixels. The fraction is 0.8 times k. At 300 lines per inch
// k is 3 and v is 2.4, so seven neighbouring lines need 720 changed pixels between them.
void jpgCropClass(int nYResolution, int* pk, double* pv) {
  if (nYResolution <= 150) {
    *pk = 1;
    *pv = 0.8;
  } else if (nYResolution <= 400) {
    *pk = 3;
    *pv = 2.4;
  } else {
    *pk = 5;
    *pv = 4.0;
  }
}

// Both images share the pitch, and the blocks must not overlap. Only lRowBytes of each row are
// copied; bytes between the end of a row and the next one are left alone in the target.
void jpgParallelRowCopy(uint8_t* pDst, const uint8_t* pSrc, int64_t lRows, int64_t lRowBytes, int64_t lPitch) {
  if (!pDst || !pSrc || lRows < 1 || lRowBytes < 1) return;
#pragma omp parallel
  {
    const int64_t nt = omp_get_num_threads(), t = omp_get_thread_num();
    // The first `extra` threads take one row more, so the ranges meet without gap or overlap. Ten
    // rows on four threads give 3, 3, 2 and 2 rows, starting at 0, 3, 6 and 8. Each thread writes
    // its own rows, so no locking is needed.
    const int64_t base = lRows / nt, extra = lRows % nt;
    const int64_t first = t * base + std::min(t, extra);
    const int64_t count = base + (t < extra ? 1 : 0);
    for (int64_t y = first; y < first + count; ++y)
      memcpy(pDst + y * lPitch, pSrc + y * lPitch, static_cast<size_t>(lRowBytes));
  }
}

int jpgPositionHistogram(const uint8_t* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nHeight,
                         int64_t lBytesPerLine, int nXResolution, int nYResolution, int nFirstLine, int nLines, int k,
                         int32_t* pColHist, int32_t* pRowHist, int32_t* pRefRow) {
  if (nFirstLine >= nHeight - k) return 1;
  if (!pSrc || nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nWidth < 1 || nHeight < 1 ||
      static_cast<int64_t>(nChannels) * nWidth > lBytesPerLine || nXResolution < 1 || nYResolution < 1 ||
      nFirstLine < 0 || k <= 0 || k >= nLines || !pColHist || !pRowHist) {
    OV_LOG(kLvError, "Error!!Wrong parameters.\n");
    return -2;
  }
  int pos[4] = {0, 0, 0, 0};
  const int rc = comGetRGBChannelSequence(nChannels, static_cast<unsigned>(nChannelSeq), pos);
  if (rc < 1) return rc;

  // Callers round the last strip up to 16 lines; rows past the end of the page are cut off here
  // and not read.
  const int n = std::min(nLines, nHeight - nFirstLine);
  // Rows in a twentieth of an inch: 15 at 300 lines per inch. Below 10 lines per inch it is 0 and
  // the reference row is not used.
  const int nRef = static_cast<int>(0.05 * nYResolution + 0.5);
  const bool useRef = pRefRow != nullptr && nRef >= 1;
  if (useRef && nFirstLine == 0) {
    const int N = std::min(n, nRef);
    for (int x = 0; x < nWidth; ++x) {
      int64_t sum = 0;
      for (int i = 0; i < N; ++i) sum += Luma(pSrc + i * lBytesPerLine + static_cast<int64_t>(x) * nChannels, nChannels, pos);
      // Mean brightness of the column over the reference rows, rounded to nearest.
      pRefRow[x] = static_cast<int32_t>((sum + N / 2) / N);
    }
    // Widths of 0.8 and 0.6 inch in pixels, 240 and 180 at 300 per inch. They keep the two sample
    // zones clear of the page edges and of the middle.
    const int m8 = static_cast<int>(0.8 * nXResolution + 0.5), m6 = static_cast<int>(0.6 * nXResolution + 0.5);
    // Guarantees that each zone is about 0.8 inch wide or more and so not empty. At 300 per inch
    // the page must be wider than 1320 pixels; a narrower one keeps its reference row as measured.
    if (nWidth > 2 * m6 + 4 * m8) {
      // Rounded mean and variance of the reference row over columns [a, b).
      auto zone = [&](int a, int b, int* mean, int* var) {
        const int64_t cnt = b - a;
        int64_t s = 0;
        for (int x = a; x < b; ++x) s += pRefRow[x];
        *mean = static_cast<int>((s + cnt / 2) / cnt);
        int64_t q = 0;
        for (int x = a; x < b; ++x) q += static_cast<int64_t>(pRefRow[x] - *mean) * (pRefRow[x] - *mean);
        *var = static_cast<int>((q + cnt / 2) / cnt);
      };
      int meanA = 0, varA = 0, meanB = 0, varB = 0;
      // For a page 2550 wide at 300 per inch the zones are columns 240..1094 and 1455..2309.
      zone(m8, nWidth / 2 - m6, &meanA, &varA);
      zone(nWidth / 2 + m6, nWidth - m8, &meanB, &varB);
      // A zone is trusted as backing when its variance is at most 139. If both are, their average
      // is taken when the means lie within 23, otherwise the left one wins: 200 and 210 give 205,
      // 200 and 240 give 200. If neither is, the level stays -1 and no column is left out.
      int level = -1;
      if (varA <= 139 && varB <= 139)
        level = std::abs(meanA - meanB) <= 23 ? (meanA + meanB) / 2 : meanA;
      else if (varA <= 139)
        level = meanA;
      else if (varB <= 139)
        level = meanB;
      // Columns more than 23 away from the level are marked -1 and are then judged only against
      // the pixel k lines below. At level 205 a column of 170 is dropped, one of 190 stays.
      if (level >= 0)
        for (int x = 0; x < nWidth; ++x)
          if (std::abs(pRefRow[x] - level) > 23) pRefRow[x] = -1;
    }
  }

  for (int i = 0; i < n; ++i) {
    // Lines are compared within the strip only, as the next one is not in memory. The last k rows
    // of a strip therefore have just the reference row to go by, and are skipped if that is not in
    // use.
    const bool below = i + k < n;
    if (!below && !useRef) continue;
    const uint8_t* row = pSrc + i * lBytesPerLine;
    const uint8_t* rowK = below ? pSrc + (i + k) * lBytesPerLine : nullptr;
    int32_t count = 0;
    for (int x = 0; x < nWidth; ++x) {
      const int lum = Luma(row + static_cast<int64_t>(x) * nChannels, nChannels, pos);
      // The reference needs a difference of 40, the line below only 20. The second test runs only
      // when the first has failed, so a pixel counts at most once.
      bool changed = useRef && pRefRow[x] >= 0 && std::abs(pRefRow[x] - lum) >= 40;
      if (!changed && below) changed = std::abs(Luma(rowK + static_cast<int64_t>(x) * nChannels, nChannels, pos) - lum) >= 20;
      if (changed) {
        ++pColHist[x];
        ++count;
      }
    }
    pRowHist[nFirstLine + i] += count;
  }
  OV_LOG(0x80000009, "MSGOut: %d\n", 1);
  return 1;
}

// Finds the range [*pnPos1, *pnPos2) of an axis by sliding a window of k entries on each side over
// the histogram. For {0, 0, 5, 5, 0, 0}, k = 1 and threshold 5 the sums are 0, 5, 10, 10, 5, 0,
// which gives [1, 5) if nMinLength is at most 4. The window thus widens the range by up to k
// entries on each side.
int jpgGetPosition(const int32_t* pHist, int n, int k, int nThreshold, int nMinLength, int* pnPos1, int* pnPos2) {
  if (!pHist || n < 1 || k < 0 || nThreshold < 0 || nMinLength < 1 || !pnPos1) {
    if (pnPos1) *pnPos1 = 0;
    OV_LOG(kLvError, "Error!!Wrong parameters.\n");
    return -2;
  }
  if (!pnPos2) return -2;
  int first = -1, last = -1;
  int64_t sum = 0;
  // Holds entries 0..k-1 before the loop; each step adds the entry entering on the right and drops
  // the one leaving on the left. At the ends of the axis the window is simply shorter.
  for (int j = 0; j <= std::min(k - 1, n - 1); ++j) sum += pHist[j];
  for (int i = 0; i < n; ++i) {
    if (i + k < n) sum += pHist[i + k];
    if (i - k - 1 >= 0) sum -= pHist[i - k - 1];
    // The range runs from the first window that qualifies to the last. Gaps in between stay inside
    // it, so blank bands within a document do not split it.
    if (sum >= nThreshold) {
      if (first < 0) first = i;
      last = i;
    }
  }
  // The whole axis is the answer when nothing qualifies or the range is too short. With 300 as the
  // minimum, a range of 100 columns gives 0..n.
  int p1 = 0, p2 = n;
  if (first >= 0 && last + 1 - first >= nMinLength) {
    p1 = first;
    p2 = last + 1;
  }
  *pnPos1 = p1;
  *pnPos2 = p2;
  OV_LOG(kLvArgs, "nPos1=%d, nPos2=%d\n", p1, p2);
  OV_LOG(kLvArgs, "MSGOut: %d\n", 1);
  return 1;
}

namespace {

/* Everything one call of JPGZEZoduCrop holds; the destructor releases it. */
struct CropCall {
  /* inputs */
  bool inJpeg = false, outJpeg = false, fixed = false;
  const uint8_t* src = nullptr;  /* raw pixels, or the stream */
  uint64_t srcLen = 0;
  // The source as it is read: b bytes per pixel, W x H pixels and rows bpl bytes apart. In the
  // strip call H is the height of the page, not of a single input image.
  int64_t b = 1, bits = 8, srcSeq = 0, W = 0, H = 0, bpl = 0, xres = 0, yres = 0;
  // The output: c bytes per pixel. quality and sampling drive the own codec, while qualityByte
  // goes whole to the backend; reserve only adds rows to the work buffers.
  int64_t c = 1, outSeq = 0, quality = 1, sampling = 255, reserve = 1, q = 0, qualityByte = 0;
  // Byte offsets of the channels within a source and an output pixel, R, G, B first.
  int srcPos[4] = {0, 0, 0, 0}, outPos[4] = {0, 0, 0, 0};
  // True when source and output pixels are the same byte for byte, so rows can be copied, or
  // encoded in place, without touching single pixels.
  bool sameLayout = false;
  // One pixel of the padding colour, already in the output's channel order.
  uint8_t pad[4] = {0, 0, 0, 0};
  /* rectangle and placement */
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  // The output is outW x totalH. Document pixels fill copyCols columns from padLeft on, starting
  // at the top; the rest is padding.
  int64_t outW = 0, totalH = 0, docLines = 0, padLeft = 0, copyCols = 0;
  /* buffers */
  Work inCopy, stripBuf, hist, work, streamBuf, padStrip;
  // Size of streamBuf, which receives the stream of a single strip from the own codec.
  uint64_t streamCap = 0;
  uint8_t* convStream = nullptr; /* raw page converted to JPEG (AllocateMemory) */
  // Declared after the work blocks, hence destroyed before inCopy, which may hold the stream it
  // reads.
  Decoder dec;
  /* output */
  uint8_t** pDes = nullptr;
  // Set when this call allocated *pDes. Only then may the buffer be replaced by a larger one or
  // freed after an error.
  bool ownOut = false;
  // outAlloc is the real size of the output buffer. outCap is a lower mark that makes
  // EncodeAndJoin grow it while there is still room left.
  uint64_t outCap = 0, outAlloc = 0;
  JFIFJoinRecord rec;
  // Set once the record has been filled in. Clean-up resets it after freeing the record, so the
  // destructor does not free it again.
  bool recUsed = false;
  // Output lines written so far, padding included: the row at which the next raw strip goes, and
  // the measure of how much padding is still due.
  int64_t outLinesDone = 0;

  CropCall() { memset(&rec, 0, sizeof rec); }
  ~CropCall() {
    if (recUsed) jpgJFIFFree(&rec);
    if (convStream) FreeMemoryInternal(convStream);
  }
};

// Sets the Status, logs when a text is given, and returns the Msg so that a step can store it and
// leave in two lines.
int64_t Fail(int64_t* status, int64_t msg, int64_t st, const char* text) {
  *status = st;
  if (text) OV_LOG(kLvError, "%s Out=%d, Status=%d\n", text, static_cast<int>(msg), static_cast<int>(st));
  return msg;
}

int64_t MemFail(int64_t* status, uint64_t size) {
  OV_LOG(kLvError, "Error!!Memory allocated failed, size=%u\n", static_cast<unsigned>(size));
  *status = SS_LOWMEMORY;
  return ERR_LOWMEMORY;
}

/* Encodes L lines (pitch apart) as one stream and appends it to the joined
 * output, growing an output buffer allocated by this call. */
int64_t EncodeAndJoin(CropCall& k, const uint8_t* lines, int64_t L, int64_t pitch, int64_t* status) {
  // Both encoders end with the strip's stream at `strip` and its length in `len`. Each strip is a
  // complete JPEG of L lines, so no encoder job outlives this function.
  uint64_t len = 0;
  int64_t msg = 0;
  uint8_t* strip = k.streamBuf.p;
  uint8_t* owned = nullptr; /* the backend hands its stream in a block of its own */
  // Asked anew for each strip: once the switch is turned off, the remaining strips of the page go
  // to the own codec.
  if (UseBackend()) {
    uint8_t id = 0;
    msg = jpgLibJPEGEncoderInitialize(&id, k.qualityByte, k.outSeq, k.c * 8, k.outW, L, k.xres, k.yres, status);
    if (msg == 0) msg = jpgLibJPEGEncoderWriteStrip(&id, lines, L, pitch, status);
    if (msg == 0) msg = jpgLibJPEGEncoderFinish(&id, &owned, &len, status);
    // Resets the job whether the steps above succeeded or not.
    jpgReset(&id, 0);
    if (msg == 0 && owned) strip = owned;
    // A finished job without a stream counts as a failure; the comma sets Msg and Status together.
    if (msg == 0 && !owned) msg = ERR_NODATA, *status = SS_MODULEFAILURE;
  } else {
    int32_t id = 0;
    int rc = OVJPGJpegEncoder(&id, 0, k.sampling, k.quality, k.c * 8, k.outSeq, k.outW, L, k.xres, k.yres);
    if (rc >= 1) {
      rc = OVJPGWriteStrip(&id, lines, 0, L, pitch, &len);
      // A strip of zero length cannot be joined, so it is turned into an error before the copy.
      if (rc >= 1 && len == 0) rc = JPG_ERR_DATA;
    }
    if (rc >= 1) rc = OVJPGReadJFIF(&id, strip, k.streamCap);
    if (rc < 1) {
      msg = jpgMapStatus(rc, status);
      // Covers the codes that map to Msg 0 although nothing usable was produced.
      if (msg == 0) msg = ERR_NODATA;
    }
    if (id != 0 && OVJPGResetJpeg(&id) < 1)
      OV_LOG(kLvError, "Warning!!Jpeg Encoder reset failed, still continue: Msg=%d\n", 0);
  }
  if (msg != 0) {
    if (owned) FreeMemoryInternal(owned);
    OV_LOG(kLvError, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d\n", 0, static_cast<int>(msg),
           static_cast<int>(*status));
    return msg;
  }
  /* Room for the strip: an output of this call grows, a caller's does not. */
  if (k.ownOut) {
    // Before the first strip no size is known yet, and 1024 bytes are assumed.
    const uint64_t used = static_cast<uint64_t>(k.rec.nJFIFSize > 0 ? k.rec.nJFIFSize : 1024);
    // Keeps 4 MiB in hand beyond the joined bytes, and at least room for this strip and 2048 bytes
    // more.
    if (k.outCap < used + 4 * kMiB || k.outAlloc < used + len + 2048) {
      // With outCap at 4 MiB the first strip already grows the buffer, as 4 MiB is less than 1024
      // + 4 MiB. A strip of 200000 bytes then gives a cap of 8 MiB and an allocation of 12 MiB +
      // 1024.
      const uint64_t cap = std::max<uint64_t>(k.outCap + 4 * kMiB, used + len + 4 * kMiB);
      const uint64_t size = cap + 4 * kMiB + 1024;
      // The join record keeps the buffer size in 32 signed bits, so a larger buffer could not be
      // described to the joiner.
      if (size > 0x7FFFFFFF) {
        if (owned) FreeMemoryInternal(owned);
        return MemFail(status, size);
      }
      uint8_t* grown = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
      if (!grown) {
        OV_LOG(kLvError, "Error!!MSGOut: %d, Allocate size: %u\n", ERR_LOWMEMORY, static_cast<unsigned>(size));
        if (owned) FreeMemoryInternal(owned);
        *status = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
      }
      // The joined bytes are saved before the old block goes. Afterwards *pDes and the record must
      // both point to the new block, or the next join would write to freed memory.
      if (k.rec.nJFIFSize > 0) memcpy(grown, k.rec.pJFIF, static_cast<size_t>(k.rec.nJFIFSize));
      FreeMemoryInternal(*k.pDes);
      *k.pDes = grown;
      k.rec.pJFIF = grown;
      k.rec.nBufferSize = static_cast<int32_t>(size);
      k.outCap = cap;
      k.outAlloc = size;
    }
  }
  // The length is checked before the cast to 32 bits. The last argument 0 appends a strip; the
  // callers end the join with a null strip and 1.
  const int rc = len > 0x7FFFFFFF ? JPG_ERR_PARAM : jpgJFIFWrite(&k.rec, strip, static_cast<int32_t>(len), 0);
  if (owned) FreeMemoryInternal(owned);
  if (rc < 1) {
    OV_LOG(kLvError, "Error!!Failed: nMsg=%d\n", rc);
    *status = SS_MODULEFAILURE;
    return ERR_NODATA;
  }
  return 0;
}

/* Output line i of a composed strip: pad (fixed size) and the copied
 * columns of the source line, channel by channel. */
void ComposeLine(const CropCall& k, const uint8_t* srcLine, uint8_t* out) {
  // The whole row is padded first and the document pixels are laid over it, so both margins are
  // right wherever padLeft lies.
  if (k.fixed) {
    for (int64_t x = 0; x < k.outW; ++x) memcpy(out + x * k.c, k.pad, static_cast<size_t>(k.c));
  }
  // left counts source pixels and padLeft output pixels, so each is scaled by its own pixel size.
  const uint8_t* s = srcLine + k.left * k.b;
  uint8_t* d = out + k.padLeft * k.c;
  if (k.sameLayout) {
    memcpy(d, s, static_cast<size_t>(k.copyCols * k.c));
    return;
  }
  for (int64_t x = 0; x < k.copyCols; ++x) {
    const uint8_t* sp = s + x * k.b;
    uint8_t* dp = d + x * k.c;
    if (k.c == 1) {
      dp[0] = k.b == 1 ? sp[0] : sp[k.srcPos[1]];
    } else if (k.b == 1) {
      dp[k.outPos[0]] = dp[k.outPos[1]] = dp[k.outPos[2]] = sp[0];
    } else {
      // Moves each colour from its place in the source pixel to its place in the output pixel.
      // With source offsets 0, 1, 2 and output offsets 2, 1, 0 this swaps R and B.
      dp[k.outPos[0]] = sp[k.srcPos[0]];
      dp[k.outPos[1]] = sp[k.srcPos[1]];
      dp[k.outPos[2]] = sp[k.srcPos[2]];
    }
  }
}

/* One output strip of `doc` document lines (line 0 at `lines`, pitch apart)
 * followed by `padLines` pad lines. */
int64_t EmitStrip(CropCall& k, const uint8_t* lines, int64_t doc, int64_t padLines, int64_t pitch, int64_t* status) {
  if (!k.outJpeg) {
    // Raw rows are packed and go straight to their final place, which follows from the lines
    // already written.
    uint8_t* base = *k.pDes + k.outLinesDone * k.c * k.outW;
    OV_LOG(0x80000004, "Save output image with RAW. Send output image...\n");
    for (int64_t i = 0; i < doc; ++i) ComposeLine(k, lines + i * pitch, base + i * k.c * k.outW);
    // Pad rows need no writing here: the callers fill a fixed-size raw output with the pad colour
    // before the first strip.
    k.outLinesDone += doc + padLines;
    return 0;
  }
  const int64_t L = doc + padLines;
  const int64_t outBpl = k.c * k.outW;
  int64_t msg = 0;
  // Without fixed size there are no pad rows, and with equal layouts the encoder can read the
  // document columns straight out of the source rows, stepping by the source pitch.
  if (!k.fixed && k.sameLayout) {
    msg = EncodeAndJoin(k, lines + k.left * k.b, L, pitch, status);
  } else {
    // Otherwise the strip is put together in the work block, document rows first and pad rows
    // after them, and encoded from there with packed rows.
    for (int64_t i = 0; i < doc; ++i) ComposeLine(k, lines + i * pitch, k.work.p + i * outBpl);
    for (int64_t i = doc; i < L; ++i) memcpy(k.work.p + i * outBpl, k.padStrip.p, static_cast<size_t>(outBpl));
    msg = EncodeAndJoin(k, k.work.p, L, outBpl, status);
  }
  if (msg == 0) k.outLinesDone += L;
  return msg;
}

/* The output pass over a source of H lines (the decoder's stream, or raw
 * lines at k.src): document lines [top, bottom) go out in strips of up to
 * 128 lines. Source lines [hs, he) are held; nextDoc is the next document
 * line to go out. */
int64_t WalkAndEmit(CropCall& k, int64_t H, int64_t top, int64_t bottom, int64_t* status) {
  int64_t hs = 0, he = 0, nextDoc = top, msg = 0;
  const int64_t pitch = k.bpl;
  // Lines above top are still read for JPEG input, because the decoder can only move forward.
  // Reading stops once bottom is reached.
  for (int64_t y = 0; y < H && y < bottom; y += 128) {
    int64_t n = std::min<int64_t>(128, H - y);
    // The last read is cut to what the document needs, rounded up to the 16 lines the decoder asks
    // for. With bottom 1000 the read at 896 takes 112 lines if the source has them.
    if (y + n > bottom) n = std::min<int64_t>(RoundUp16(bottom - y), H - y);
    OV_LOG(0x80000009, "Read input strip image, nPosY=%d, nStripLines=%d\n", static_cast<int>(y), static_cast<int>(n));
    if (k.inJpeg) {
      /* Lines above the next document line go; the strip is decoded behind the rest. */
      const int64_t from = std::max(hs, nextDoc);
      // Lines held but not yet sent out. Fewer than 128 can remain after the loop below, so with
      // the next 128 the strip buffer holds at most 255 rows.
      const int64_t keep = std::max<int64_t>(0, he - from);
      if (keep > 0 && from > hs) memmove(k.stripBuf.p, k.stripBuf.p + (from - hs) * pitch, static_cast<size_t>(keep * pitch));
      // With nothing kept, row 0 of the buffer becomes line y. hs must match row 0 at all times,
      // since the address of a strip is worked out from it.
      hs = keep > 0 ? from : y;
      msg = k.dec.Read(k.stripBuf.p + keep * pitch, k.bits, y, n, pitch, status);
      if (msg != 0) return msg;
    }
    he = y + n;
    int64_t avail = std::max<int64_t>(0, std::min(he, bottom) - nextDoc);
    // Waits for a full strip unless the end of the document is already held; every joined strip
    // but the last must have 128 lines.
    if (avail < 128 && he < bottom) continue;
    // Sends out full strips, and a shorter one only if it completes the document.
    while (avail > 0 && (avail >= 128 || bottom - nextDoc <= avail)) {
      const int64_t L = std::min<int64_t>(std::min<int64_t>(128, avail), bottom - nextDoc);
      const uint8_t* lines = k.inJpeg ? k.stripBuf.p + (nextDoc - hs) * pitch : k.src + nextDoc * pitch;
      int64_t padLines = 0;
      if (k.fixed && k.outJpeg && nextDoc + L >= bottom) padLines = std::min<int64_t>(128 - L, k.totalH - (k.outLinesDone + L));
      if (padLines < 0) padLines = 0;
      msg = EmitStrip(k, lines, L, padLines, pitch, status);
      if (msg != 0) return msg;
      nextDoc += L;
      avail -= L;
    }
  }
  return 0;
}

/* Pad pieces of fixed-size JPEG output until the strip is complete. */
int64_t PadToEnd(CropCall& k, int64_t* status) {
  while (k.outJpeg && k.fixed && k.outLinesDone < k.totalH) {
    const int64_t L = std::min<int64_t>(128, k.totalH - k.outLinesDone);
    const int64_t msg = EncodeAndJoin(k, k.padStrip.p, L, k.c * k.outW, status);
    if (msg != 0) return msg;
    k.outLinesDone += L;
  }
  return 0;
}

}  // namespace

// Crops a whole page in one call. The numbered steps sit in a do-while(false), so a break from any
// of them lands in the common clean-up. plDesWidth, plDesHeight and plDesBytesPerLine are inputs
// in fixed-size mode and outputs at the end, written after a failure too. A null pDes[0] is
// replaced by a buffer that belongs to the caller on success and is freed on failure.
int64_t JPGZEZoduCrop(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                      uint8_t* pSrc, uint64_t ulJpegSizeSrc, int64_t lBitsPerPixel, int64_t lChannelSeq,
                      int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                      int64_t lYResolution, int64_t lDoOutputJpeg, int64_t lQuality, uint8_t** pDes,
                      uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq, const int64_t* plDesImagePadVal,
                      int64_t* plDesWidth, int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus) {
  OV_LOG(kLvArgs, "In\n");
  OV_LOG(kLvArgs, "In: lNumThreads=%d, lDoCrop=%d, lDoFixedSizeCrop=%d, lDoInputJpeg=%d\n",
         static_cast<int>(lNumThreads), static_cast<int>(lDoCrop), static_cast<int>(lDoFixedSizeCrop),
         static_cast<int>(lDoInputJpeg));
  OV_LOG(kLvArgs, "In: pSrc=%p, ulJpegSizeSrc=%u, lBitsPerPixel=%d, lChannelSeq=%d\n", static_cast<void*>(pSrc),
         static_cast<unsigned>(ulJpegSizeSrc), static_cast<int>(lBitsPerPixel), static_cast<int>(lChannelSeq));
  OV_LOG(kLvArgs, "In: lSrcWidth=%d, lSrcHeight=%d, lSrcBytesPerLine=%d, lXResolution=%d, lYResolution=%d\n",
         static_cast<int>(lSrcWidth), static_cast<int>(lSrcHeight), static_cast<int>(lSrcBytesPerLine),
         static_cast<int>(lXResolution), static_cast<int>(lYResolution));
  OV_LOG(kLvArgs, "In: lDoOutputJpeg=%d, lQuality=%d, pDes=%p, lDesRGBChannelSeq=%d\n",
         static_cast<int>(lDoOutputJpeg), static_cast<int>(lQuality), static_cast<void*>(pDes),
         static_cast<int>(lDesRGBChannelSeq));
  int64_t status = 0;
  int64_t msg = 0;
  CropCall k;
  k.pDes = pDes;
  // The pad colour is needed only in fixed-size mode. The clean-up tests pointers again, as it
  // also runs when this check has failed.
  const bool pointersOk = pSrc && pDes && pulJpegSizeDes && plDesWidth && plDesHeight && plDesBytesPerLine &&
                          (!lDoFixedSizeCrop || plDesImagePadVal);
  do {
    /* 1. Arguments */
    if (lNumThreads < 1) {
      msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
      break;
    }
    if (!pointersOk) {
      msg = Fail(&status, ERR_BADVALUE, SS_NORECORD, "Error!!Corlant Jpeg failed:");
      break;
    }
    k.inJpeg = lDoInputJpeg != 0;
    k.outJpeg = lDoOutputJpeg != 0;
    k.fixed = lDoFixedSizeCrop != 0;
    if (k.inJpeg) {
      // For JPEG input the width and height given are only held against these limits; the size
      // that is used comes from the stream itself.
      if (lSrcWidth > 65535 || lSrcHeight > 65520 || ulJpegSizeSrc == 0) {
        msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
        break;
      }
    } else {
      if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        msg = Fail(&status, ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Error!!Corlant Jpeg unsupported:");
        break;
      }
      if (lSrcWidth < 1 || lSrcHeight < 1 || lSrcWidth > 0x7FFFFFF || lSrcHeight > 0x7FFFFFF ||
          lSrcBytesPerLine < lBitsPerPixel * lSrcWidth / 8) {
        msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
        break;
      }
    }
    if (k.outJpeg && k.fixed && (plDesWidth[0] > 65535 || plDesHeight[0] > 65520)) {
      msg = Fail(&status, ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Error!!Corlant Jpeg unsupported:");
      break;
    }
    const int64_t s = (lQuality >> 4) & 7;
    if (k.outJpeg) {
      static const int64_t kSampling[4] = {32, 0, 16, 48};
      static const int64_t kReserve[4] = {8, 8, 8, 16};
      k.q = lQuality & 15;
      k.qualityByte = lQuality & 0xFF;
      // A scale of its own, 25 to 100: index 12 gives 85, whereas jpgQualityOf gives 82. It is
      // used by the own codec; the backend gets the whole byte.
      k.quality = 5 * k.q + 25;
      k.sampling = s < 4 ? kSampling[s] : 255;
      k.reserve = s < 4 ? kReserve[s] : 8;
    }

    /* 2. Input in place */
    k.src = pSrc;
    k.srcLen = ulJpegSizeSrc;
    // Output written over the input would destroy lines that are still to be read, so the source
    // is moved away first.
    if (pDes[0] == pSrc) {
      if (k.inJpeg) {
        const uint64_t size = ulJpegSizeSrc + 4 * kMiB;
        if (!k.inCopy.Get(size)) {
          msg = MemFail(&status, size);
          break;
        }
        memcpy(k.inCopy.p, pSrc, static_cast<size_t>(ulJpegSizeSrc));
        k.src = k.inCopy.p;
      } else {
        // Pages of 32 inches or more, 9600 lines at 300 per inch, are held as JPEG and not as a
        // raw copy, which saves memory. A missing resolution is treated the same way, which also
        // avoids a division by zero.
        bool convert = lYResolution < 1 || static_cast<double>(lSrcHeight) / lYResolution >= 32.0;
        if (!convert) {
          const uint64_t size = static_cast<uint64_t>(lSrcHeight) * static_cast<uint64_t>(lSrcBytesPerLine);
          if (k.inCopy.Get(size)) {
            jpgParallelRowCopy(k.inCopy.p, pSrc, lSrcHeight, (lBitsPerPixel * lSrcWidth + 7) / 8, lSrcBytesPerLine);
            k.src = k.inCopy.p;
          } else {
            // Lack of memory for the raw copy is not an error yet: the smaller JPEG form is tried
            // before giving up.
            OV_LOG(kLvError, "Warning!!Memory allocated failed, convert to Jpeg.\n");
            convert = true;
          }
        }
        if (convert) {
          OV_LOG(kLvArgs, "Convert RAW image into Jpeg format.\n");
          uint64_t len = 0;
          int64_t st = 0;
          const int64_t seq = lBitsPerPixel == 8 ? 0 : lChannelSeq;
          // 0x2C is quality index 12 and sampling index 2, so the page is held at quality 82 with
          // sampling code 16.
          int64_t m = jpgEncoder(pSrc, &k.convStream, 1, 0x2C, lBitsPerPixel, seq, lSrcWidth, lSrcHeight,
                                 lSrcBytesPerLine, lXResolution, lYResolution, &len, &st);
          if (m == 0 && len == 0) m = ERR_NODATA, st = SS_MODULEFAILURE;
          if (m != 0) {
            msg = Fail(&status, m, st, "Error!!Corlant Jpeg failed:");
            break;
          }
          // From here on the page is treated as if it had come in as JPEG: step 5 opens this
          // stream and takes size and depth from it. The raw pixels at pSrc are no longer read.
          k.inJpeg = true;
          k.src = k.convStream;
          k.srcLen = len;
          lChannelSeq = lBitsPerPixel == 8 ? 0 : 1;
        }
      }
    }

    /* 3. Sampling */
    if (k.outJpeg && s >= 4) {
      msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
      break;
    }
    /* 4. Fixed size */
    if (k.fixed && (plDesWidth[0] < 1 || plDesHeight[0] < 1 || plDesBytesPerLine[0] < 1)) {
      OV_LOG(kLvError,
             "Warning!!Wrong arugments. Disable FixedSizeCrop mode. plDesWidth[0]=%d, plDesHeight[0]=%d, "
             "plDesBytesPerLine[0]=%d\n",
             static_cast<int>(plDesWidth[0]), static_cast<int>(plDesHeight[0]), static_cast<int>(plDesBytesPerLine[0]));
      k.fixed = false;
    }
    const int64_t fixedW = k.fixed ? plDesWidth[0] : 0, fixedH = k.fixed ? plDesHeight[0] : 0;

    /* 5. Open the input */
    if (k.inJpeg) {
      k.dec.stream = k.src;
      k.dec.length = k.srcLen;
      k.dec.channelSeq = lChannelSeq;
      int64_t bpp = 0, w = 0, h = 0, xr = 0, yr = 0;
      msg = k.dec.Open(&bpp, &w, &h, &xr, &yr, &status);
      if (msg != 0) break;
      if ((bpp != 8 && bpp != 24 && bpp != 32) || w < 1 || w > 65535 || h < 1 || h > 65535) {
        OV_LOG(kLvError, "Error!!Not supported mode: nBitsPerPixel=%d\n", static_cast<int>(bpp));
        msg = ERR_NOTSUPPORT;
        status = SS_MODULENOTSUPPORT;
        break;
      }
      k.bits = bpp;
      k.b = bpp / 8;
      k.W = w;
      k.H = h;
      k.xres = xr;
      k.yres = yr;
      // Decoded rows are packed, whatever pitch the caller described.
      k.bpl = k.b * w;
      k.srcSeq = k.b == 1 ? 0 : 1;
      // With a reserve of 8 this is (8 + 129) * 2 + 16 = 290 rows, enough for the 255 that
      // WalkAndEmit may hold at once.
      const uint64_t size = static_cast<uint64_t>((k.reserve + 129) * 2 + 16) * static_cast<uint64_t>(k.bpl);
      if (!k.stripBuf.Get(size)) {
        msg = MemFail(&status, size);
        break;
      }
    } else {
      k.bits = lBitsPerPixel;
      k.b = lBitsPerPixel / 8;
      k.W = lSrcWidth;
      k.H = lSrcHeight;
      k.bpl = lSrcBytesPerLine;
      k.xres = lXResolution;
      k.yres = lYResolution;
      k.srcSeq = k.b == 1 ? 0 : lChannelSeq;
    }

    /* 6. Layouts */
    k.outSeq = k.b == 1 ? 0 : lDesRGBChannelSeq;
    if (k.srcSeq < 0 || k.srcSeq > 5 || k.outSeq < 0 || k.outSeq > 5) {
      msg = ERR_NOTSUPPORT;
      status = SS_MODEUNSUPPORTED;
      break;
    }
    // Sequence 0 keeps the pixel size of the source, 1 and 3 give three bytes, and 2, 4 and 5 give
    // four.
    k.c = k.outSeq == 0 ? k.b : (k.outSeq == 1 || k.outSeq == 3 ? 3 : 4);
    if (comGetRGBChannelSequence(static_cast<int>(k.b), static_cast<unsigned>(k.srcSeq), k.srcPos) < 1 ||
        comGetRGBChannelSequence(static_cast<int>(k.c), static_cast<unsigned>(k.outSeq), k.outPos) < 1) {
      msg = jpgMapStatus(JPG_ERR_PARAM, &status);
      OV_LOG(kLvError, "Error!!Jpeg failed: Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
      break;
    }
    // Compares the byte positions and not the sequence numbers; a fourth byte must lie in the same
    // place too.
    k.sameLayout = k.b == k.c && (k.b == 1 || (k.srcPos[0] == k.outPos[0] && k.srcPos[1] == k.outPos[1] &&
                                                k.srcPos[2] == k.outPos[2] && (k.b == 3 || k.srcPos[3] == k.outPos[3])));

    /* 7. Document rectangle */
    k.left = 0;
    k.right = k.W;
    k.top = 0;
    k.bottom = k.H;
    // First pass over the page: both histograms are filled strip by strip, then the rectangle is
    // read from them.
    if (lDoCrop) {
      int kk = 1;
      double v = 0.8;
      jpgCropClass(static_cast<int>(k.yres), &kk, &v);
      // Number of 32-bit entries: 16 spare, W columns, 32 spare, H lines, 32 spare, W for the
      // reference row and 16 spare. The block must come zeroed, since the counts are added up.
      const uint64_t n = static_cast<uint64_t>(k.H + 2 * k.W + 96);
      if (!k.hist.Get(n * 4, true)) {
        msg = MemFail(&status, n * 4);
        break;
      }
      int32_t* blk = reinterpret_cast<int32_t*>(k.hist.p);
      int32_t* colHist = blk + 16;
      int32_t* rowHist = colHist + k.W + 32;
      int32_t* refRow = rowHist + k.H + 32;
      for (int64_t y = 0; y < k.H && msg == 0; y += 128) {
        // The last strip is rounded up to 16 lines for the decoder and may reach past the page;
        // jpgPositionHistogram cuts it back. Raw lines beyond the page are therefore not touched.
        const int64_t lines = std::min<int64_t>(128, RoundUp16(k.H - y));
        const uint8_t* strip = nullptr;
        if (k.inJpeg) {
          msg = k.dec.Read(k.stripBuf.p, k.bits, y, lines, k.bpl, &status);
          if (msg != 0) break;
          strip = k.stripBuf.p;
        } else {
          strip = k.src + y * k.bpl;
        }
        const int rc = jpgPositionHistogram(strip, 8, static_cast<int>(k.b), static_cast<int>(k.srcSeq),
                                            static_cast<int>(k.W), static_cast<int>(k.H), k.bpl,
                                            static_cast<int>(k.xres), static_cast<int>(k.yres), static_cast<int>(y),
                                            static_cast<int>(lines), kk, colHist, rowHist, refRow);
        if (rc < 1) {
          OV_LOG(kLvError, "Error!!Failed: Msg=%d\n", rc);
          msg = ERR_NODATA;
          status = SS_MODULEFAILURE;
        }
      }
      if (msg != 0) break;
      const int rx = static_cast<int>(k.xres + 0.5), ry = static_cast<int>(k.yres + 0.5);
      // Changed pixels a window must hold: 2.4 * 300 = 720 at 300 per inch. One inch, rx or ry, is
      // the shortest range accepted as a document.
      const int tx = static_cast<int>(v * rx + 0.5), ty = static_cast<int>(v * ry + 0.5);
      int p1 = 0, p2 = 0;
      // The vertical resolution sets k and v for both axes, while each axis takes its threshold
      // and minimum length from its own resolution.
      int rc = jpgGetPosition(colHist, static_cast<int>(k.W), kk, tx, rx, &p1, &p2);
      if (rc >= 1) {
        k.left = p1;
        k.right = p2;
        rc = jpgGetPosition(rowHist, static_cast<int>(k.H), kk, ty, ry, &p1, &p2);
      }
      if (rc < 1) {
        OV_LOG(kLvError, "Error!!Failed: nMsg=%d\n", rc);
        msg = ERR_NODATA;
        status = SS_MODULEFAILURE;
        break;
      }
      k.top = p1;
      k.bottom = p2;
      // Given back before the output buffers are allocated, to keep the peak low.
      k.hist.Release();
      // The first pass has used up the decoder, so the stream is opened again from the top for the
      // output pass.
      if (k.inJpeg) {
        int64_t bpp = 0, w = 0, h = 0, xr = 0, yr = 0;
        msg = k.dec.Open(&bpp, &w, &h, &xr, &yr, &status);
        if (msg != 0) break;
      }
    }
    k.outW = k.right - k.left;
    k.docLines = k.bottom - k.top;
    k.totalH = k.docLines;
    k.padLeft = 0;
    k.copyCols = k.outW;

    /* 8. Fixed-size placement */
    if (k.fixed) {
      // A document wider than the page loses the same amount on both sides: 2000 columns on 1600
      // drop 200 at the left and 200 at the right. A narrower one is centred: 1500 on 1600 starts
      // at column 50.
      if (k.outW > fixedW) {
        k.left += (k.outW - fixedW) / 2;
        k.right = k.left + fixedW;
        k.padLeft = 0;
        k.copyCols = fixedW;
      } else {
        k.padLeft = (fixedW - k.outW) / 2;
        k.copyCols = k.outW;
      }
      k.outW = fixedW;
      k.totalH = fixedH;
      // Vertically nothing is centred: the document starts at the first output line, surplus lines
      // are cut at the bottom, and missing ones are padded below.
      if (k.docLines > fixedH) {
        k.docLines = fixedH;
        k.bottom = k.top + fixedH;
      }
      const int64_t R = plDesImagePadVal[0] & 0xFF, G = plDesImagePadVal[1] & 0xFF, B = plDesImagePadVal[2] & 0xFF;
      if (k.c == 1) {
        // Usual luma weights, rounded. White comes to 255.5 before the cast, and min brings it
        // back to 255.
        k.pad[0] = static_cast<uint8_t>(std::min(255.0, 0.299 * R + 0.587 * G + 0.114 * B + 0.5));
      } else {
        k.pad[k.outPos[0]] = static_cast<uint8_t>(R);
        k.pad[k.outPos[1]] = static_cast<uint8_t>(G);
        k.pad[k.outPos[2]] = static_cast<uint8_t>(B);
      }
    }
    OV_LOG(kLvArgs, "Get the output image range, T=%d, L=%d, R=%d, B=%d\n", static_cast<int>(k.top),
           static_cast<int>(k.left), static_cast<int>(k.right), static_cast<int>(k.bottom));

    /* 9. Output set-up */
    const uint64_t rawSize = static_cast<uint64_t>(k.c) * static_cast<uint64_t>(k.outW) * static_cast<uint64_t>(k.totalH);
    if (k.outJpeg) {
      if (k.outW > 65535 || k.totalH > 65520 || k.outW < 1 || k.totalH < 1) {
        msg = ERR_NOTSUPPORT;
        status = SS_ILLEGALDATA;
        OV_LOG(kLvError, "Error!!Output image is too large. Corlant Jpeg unsupported: Out=%d, Status=%d\n",
               static_cast<int>(msg), static_cast<int>(status));
        break;
      }
      // The wider of the two row sizes, so that a composed row fits also when output pixels or the
      // padded page are wider than the source.
      const int64_t P = std::max<int64_t>(k.bpl, k.c * k.outW);
      const uint64_t workSize = static_cast<uint64_t>((k.reserve + 129) * 2) * static_cast<uint64_t>(P);
      if (!k.work.Get(workSize)) {
        msg = MemFail(&status, workSize);
        break;
      }
      if (pDes[0]) {
        /* A caller's buffer holds the raw size of the output; a stream that
         * does not fit fails rather than running past it. */
        k.outCap = rawSize;
        k.outAlloc = rawSize;
      } else {
        // A guess at the stream size: the raw size times (quality / 30 + 6) / 8, plus 1 MiB. The
        // factor is 6/8 at quality 25, 1 at 85 and 9/8 at 100. The result is held between 4 and 8
        // MiB, as EncodeAndJoin enlarges the buffer when needed.
        const uint64_t E = static_cast<uint64_t>(k.totalH) *
                               ((static_cast<uint64_t>(k.c * k.outW) * static_cast<uint64_t>(k.quality / 30 + 6)) / 8) +
                           kMiB;
        k.outCap = E >= 4 * kMiB ? std::min<uint64_t>(E, 8 * kMiB) : 4 * kMiB;
        k.outAlloc = k.outCap + 4 * kMiB + 1024;
        pDes[0] = static_cast<uint8_t*>(AllocateMemory(nullptr, k.outAlloc, 0));
        if (!pDes[0]) {
          msg = MemFail(&status, k.outAlloc);
          break;
        }
        k.ownOut = true;
      }
      // Room for one strip at its raw size with 32 bytes per line to spare, and never less than 1
      // MiB + 1024, since small or noisy strips can take more bytes than their pixels.
      k.streamCap = std::max<uint64_t>(static_cast<uint64_t>(k.c * k.outW + 32) * 128 + 1024, kMiB + 1024);
      if (!k.streamBuf.Get(k.streamCap)) {
        msg = MemFail(&status, k.streamCap);
        break;
      }
      if (k.fixed) {
        const uint64_t size = static_cast<uint64_t>(128) * static_cast<uint64_t>(k.c * k.outW);
        if (!k.padStrip.Get(size)) {
          msg = MemFail(&status, size);
          break;
        }
        // The first row is built pixel by pixel and then copied to the other 127. Any shorter pad
        // strip is encoded from the top of this block.
        for (int64_t x = 0; x < k.outW; ++x) memcpy(k.padStrip.p + x * k.c, k.pad, static_cast<size_t>(k.c));
        for (int64_t y = 1; y < 128; ++y)
          memcpy(k.padStrip.p + y * k.c * k.outW, k.padStrip.p, static_cast<size_t>(k.c * k.outW));
      }
      OV_LOG(kLvArgs, "Send output image...\n");
      k.rec.pJFIF = pDes[0];
      k.rec.nBufferSize = static_cast<int32_t>(std::min<uint64_t>(k.outAlloc, 0x7FFFFFFF));
      // Four-byte output pixels are described as 24 bits as well, so the record knows only gray
      // and colour.
      k.rec.nBitsPerPixel = k.c == 1 ? 8 : 24;
      k.rec.nWidth = static_cast<int32_t>(k.outW);
      k.rec.nHeight = static_cast<int32_t>(k.totalH);
      // All strips but the last have this height, which is what WalkAndEmit and PadToEnd keep to.
      k.rec.nStripHeight = static_cast<int32_t>(k.totalH <= 128 ? k.totalH : 128);
      k.rec.nXDensity = static_cast<int32_t>(k.xres);
      k.rec.nYDensity = static_cast<int32_t>(k.yres);
      k.rec.nSampling = static_cast<int32_t>(k.sampling);
      // Several strips are joined with restart markers, asked for by -1; a single strip needs
      // none.
      k.rec.nRestartInterval = k.totalH > 128 ? -1 : 0;
      // From here on the clean-up must release the record.
      k.recUsed = true;
    } else {
      if (k.outW < 1 || k.totalH < 1) {
        msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
        break;
      }
      if (!pDes[0]) {
        pDes[0] = static_cast<uint8_t*>(AllocateMemory(nullptr, rawSize, 0));
        if (!pDes[0]) {
          msg = MemFail(&status, rawSize);
          break;
        }
        k.ownOut = true;
      }
      // The whole output gets the pad colour first. The strips then write only document rows, and
      // whatever they leave out is already padded.
      if (k.fixed) {
        uint8_t* o = pDes[0];
        for (int64_t x = 0; x < k.outW; ++x) memcpy(o + x * k.c, k.pad, static_cast<size_t>(k.c));
        for (int64_t y = 1; y < k.totalH; ++y) memcpy(o + y * k.c * k.outW, o, static_cast<size_t>(k.c * k.outW));
      }
      OV_LOG(kLvArgs, "Send output image...\n");
    }

    /* 10. Output pass */
    msg = WalkAndEmit(k, k.H, k.top, k.bottom, &status);
    if (msg != 0) break;

    /* 12. End */
    if (k.outJpeg) {
      // The padding must be complete before the join is closed, because the record was told the
      // full height.
      msg = PadToEnd(k, &status);
      if (msg != 0) break;
      OV_LOG(0x80000004, "Save output with Jpeg image. Send output image...\n");
      // Ends the joined stream. The final length is read from the record during clean-up.
      const int rc = jpgJFIFWrite(&k.rec, nullptr, 0, 1);
      if (rc < 1) {
        OV_LOG(kLvError, "Error!!Failed: nMsg=%d\n", rc);
        msg = ERR_NODATA;
        status = SS_MODULEFAILURE;
        break;
      }
    }
  } while (false);

  /* Clean-up and outputs */
  k.dec.Close();
  uint64_t joined = 0;
  if (k.recUsed) {
    if (msg == 0) {
      joined = static_cast<uint64_t>(k.rec.nJFIFSize);
      /* A joiner that owns its buffer moved the stream: bring it home. */
      if (k.rec.pJFIF != pDes[0] && pDes && pDes[0]) memmove(pDes[0], k.rec.pJFIF, static_cast<size_t>(joined));
    }
    k.rec.pJFIF = nullptr; /* the buffer belongs to the output, not the record */
    jpgJFIFFree(&k.rec);
    k.recUsed = false;
  }
  // A caller's buffer is left in place after an error, though it may hold part of the output.
  if (msg != 0 && k.ownOut && pDes && pDes[0]) {
    FreeMemoryInternal(pDes[0]);
    pDes[0] = nullptr;
  }
  if (plDesWidth) plDesWidth[0] = k.outW;
  if (plDesHeight) plDesHeight[0] = k.totalH;
  if (pulJpegSizeDes) pulJpegSizeDes[0] = k.outJpeg ? joined : 0;
  // A JPEG stream has no row size, so 0 is reported for it, as after any error.
  if (plDesBytesPerLine) plDesBytesPerLine[0] = (k.outJpeg || msg != 0) ? 0 : k.c * k.outW;
  OV_LOG(kLvArgs, "Out: plDesWidth[0]=%d\n", plDesWidth ? static_cast<int>(plDesWidth[0]) : 0);
  OV_LOG(kLvArgs, "Out: plDesHeight[0]=%d\n", plDesHeight ? static_cast<int>(plDesHeight[0]) : 0);
  if (pStatus) *pStatus = status;
  OV_LOG(kLvArgs, "Out: *pStatus=%d\n", static_cast<int>(status));
  OV_LOG(kLvArgs, "MSGOut: %d\n", static_cast<int>(msg));
  return msg;
}

// Delivers a page in several calls, each giving one raw strip or one complete JPEG. The record
// carries the state: the first call, with nNowPosOfPage below 1, finds the rectangle and stores
// it, and later calls only read it. nNowPosOfImage is the next source line and nNowPosOfPage the
// number of output lines delivered. Status -1036 asks for another call, 0 means the page is done.
// A new page needs nNowPosOfPage back at 0.
int64_t JPGZEZoduCropStrip(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                           JpgCropRecord* pJPGCrop, int64_t lDoOutputJpeg, int64_t lMaxDesStripHeight,
                           int64_t lQuality, uint8_t** pDes, uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq,
                           const int64_t* plDesImagePadVal, int64_t* plDesStripHeight, int64_t* plDesWidth,
                           int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus) {
  OV_LOG(kLvArgs, "In\n");
  OV_LOG(kLvArgs, "In: lNumThreads=%d, lDoCrop=%d, lDoFixedSizeCrop=%d, lDoInputJpeg=%d, lDoOutputJpeg=%d\n",
         static_cast<int>(lNumThreads), static_cast<int>(lDoCrop), static_cast<int>(lDoFixedSizeCrop),
         static_cast<int>(lDoInputJpeg), static_cast<int>(lDoOutputJpeg));
  // Unlike in the other functions the Status is mandatory, because it tells the caller whether
  // strips remain.
  if (!pStatus) return ERR_BADVALUE;
  JpgCropRecord* r = pJPGCrop;
  if (r) {
    OV_LOG(kLvArgs, "In: pJPGCrop->pFirst=%p\n", static_cast<void*>(r->pFirst));
    OV_LOG(kLvArgs, "In: pJPGCrop->nImageStripNum=%d\n", r->nImageStripNum);
    OV_LOG(kLvArgs, "In: pJPGCrop->nNowPosOfImage=%d\n", r->nNowPosOfImage);
    OV_LOG(kLvArgs, "In: pJPGCrop->nNowPosOfPage=%d\n", r->nNowPosOfPage);
  }
  // Put back if the call fails, so that a failed call does not move the source position.
  const int32_t entryPos = r ? r->nNowPosOfImage : 0;
  int64_t status = 0, msg = 0, stripLines = 0;
  CropCall k;
  k.pDes = pDes;
  do {
    /* 1-2. Arguments */
    if (lNumThreads < 1) {
      msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
      break;
    }
    k.fixed = lDoFixedSizeCrop != 0;
    if (!r || !r->pFirst || !pDes || !plDesStripHeight || !plDesWidth || !plDesHeight ||
        (k.fixed && !plDesImagePadVal) || !r->pFirst->pMemory) {
      msg = Fail(&status, ERR_BADVALUE, SS_NORECORD, "Error!!Corlant Jpeg failed:");
      break;
    }
    k.inJpeg = lDoInputJpeg != 0;
    k.outJpeg = lDoOutputJpeg != 0;
    k.b = r->nChannels;
    // A depth of 0 in the record counts as 8 bits per channel.
    k.bits = static_cast<int64_t>(r->nChannels) * (r->nDepth ? r->nDepth : 8);
    k.W = r->nImageWidth;
    k.H = r->nImageHeight;
    k.bpl = r->nImageWidthStep;
    k.xres = r->nResolutionX;
    k.yres = r->nResolutionY;
    if (k.bits != 8 && k.bits != 24 && k.bits != 32) {
      msg = Fail(&status, ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Error!!Corlant Jpeg unsupported:");
      break;
    }
    if (k.W < 1 || k.H < 1 || k.bpl < k.W * k.b) {
      msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
      break;
    }
    const int64_t s = (lQuality >> 4) & 7;
    if (k.outJpeg) {
      if (!pulJpegSizeDes) {
        msg = Fail(&status, ERR_BADVALUE, SS_NORECORD, "Error!!Corlant Jpeg failed:");
        break;
      }
      if (s >= 4) {
        msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
        break;
      }
      static const int64_t kSampling[4] = {32, 0, 16, 48};
      static const int64_t kReserve[4] = {8, 8, 8, 16};
      k.q = lQuality & 15;
      k.qualityByte = lQuality & 0xFF;
      k.quality = 5 * k.q + 25;
      k.sampling = kSampling[s];
      k.reserve = kReserve[s];
    } else if (!plDesBytesPerLine) {
      msg = Fail(&status, ERR_BADVALUE, SS_NORECORD, "Error!!Corlant Jpeg failed:");
      break;
    }
    int64_t maxStrip = lMaxDesStripHeight;
    // JPEG output has a default limit of 65520 lines per strip. For raw output 0 means no limit,
    // and then each call runs to the end of its input image.
    if (k.outJpeg)
      maxStrip = (maxStrip >= 1 && maxStrip <= 65520) ? maxStrip : 65520;
    else
      maxStrip = maxStrip < 0 ? 0 : std::min<int64_t>(maxStrip, 65520);
    if (k.fixed && (plDesWidth[0] < 1 || plDesHeight[0] < 1 || (plDesBytesPerLine && plDesBytesPerLine[0] < 1))) {
      OV_LOG(kLvError,
             "Warning!!Wrong arugments. Disable FixedSizeCrop mode. plDesWidth[0]=%d, plDesHeight[0]=%d, "
             "plDesBytesPerLine[0]=%d\n",
             static_cast<int>(plDesWidth[0]), static_cast<int>(plDesHeight[0]),
             plDesBytesPerLine ? static_cast<int>(plDesBytesPerLine[0]) : 0);
      k.fixed = false;
    }
    k.srcSeq = k.b == 1 ? 0 : (k.inJpeg ? 1 : r->nChannelSeq);
    k.outSeq = k.b == 1 ? 0 : lDesRGBChannelSeq;
    if (k.srcSeq < 0 || k.srcSeq > 5 || k.outSeq < 0 || k.outSeq > 5) {
      msg = ERR_NOTSUPPORT;
      status = SS_MODEUNSUPPORTED;
      break;
    }
    k.c = k.outSeq == 0 ? k.b : (k.outSeq == 1 || k.outSeq == 3 ? 3 : 4);
    if (comGetRGBChannelSequence(static_cast<int>(k.b), static_cast<unsigned>(k.srcSeq), k.srcPos) < 1 ||
        comGetRGBChannelSequence(static_cast<int>(k.c), static_cast<unsigned>(k.outSeq), k.outPos) < 1) {
      msg = jpgMapStatus(JPG_ERR_PARAM, &status);
      break;
    }
    k.sameLayout = k.b == k.c && (k.b == 1 || (k.srcPos[0] == k.outPos[0] && k.srcPos[1] == k.outPos[1] &&
                                                k.srcPos[2] == k.outPos[2] && (k.b == 3 || k.srcPos[3] == k.outPos[3])));
    if (k.inJpeg) {
      const uint64_t size = static_cast<uint64_t>((k.reserve + 129) * 2 + 16) * static_cast<uint64_t>(k.bpl);
      if (!k.stripBuf.Get(size)) {
        msg = MemFail(&status, size);
        break;
      }
    }

    /* First call: the whole page, then the rectangle and the placement. */
    if (r->nNowPosOfPage < 1) {
      r->nNowPosOfImage = 0;
      // The whole page is the default rectangle and placement; it stands when no cropping is asked
      // for.
      r->nCropTop = 0, r->nCropLeft = 0, r->nCropRight = static_cast<int32_t>(k.W), r->nCropBottom = static_cast<int32_t>(k.H);
      r->nDesTop = 0, r->nDesLeft = 0, r->nDesRight = static_cast<int32_t>(k.W);
      r->nCropHeight = r->nDesHeight = static_cast<int32_t>(k.H);
      r->nDesWidth = static_cast<int32_t>(k.W);
      r->nDesBytesPerLine = static_cast<int32_t>(k.c * k.W);
      if (lDoCrop) {
        OV_LOG(kLvArgs, "Do cropping...\n");
        int kk = 1;
        double v = 0.8;
        jpgCropClass(static_cast<int>(k.yres), &kk, &v);
        // The block is laid out as in JPGZEZoduCrop, with the columns first, then the lines, then
        // the reference row.
        const uint64_t n = static_cast<uint64_t>(k.H + 2 * k.W + 96);
        if (!k.hist.Get(n * 4, true)) {
          msg = MemFail(&status, n * 4);
          break;
        }
        int32_t* colHist = reinterpret_cast<int32_t*>(k.hist.p) + 16;
        int32_t* rowHist = colHist + k.W + 32;
        int32_t* refRow = rowHist + k.H + 32;
        /* The histogram strips lie on the page's own 128-line grid, as for
         * a whole page: the input images' lines are gathered into an
         * assembly buffer (the strip buffer for JPEG input, which holds
         * more than 255 lines) and each page strip is counted once it is
         * complete, whatever input images its lines came from. */
        Work rawAssembly;
        uint8_t* assembly = k.stripBuf.p;
        if (!k.inJpeg) {
          // At most 127 rows wait for their strip to fill up when 128 more arrive, so 256 are
          // enough.
          const uint64_t size = static_cast<uint64_t>(256) * static_cast<uint64_t>(k.bpl);
          if (!rawAssembly.Get(size)) {
            msg = MemFail(&status, size);
            break;
          }
          assembly = rawAssembly.p;
        }
        // S counts the lines of the input images already finished, Y is the page line in row 0 of
        // the assembly buffer, and held is the number of rows in it.
        int64_t S = 0, Y = 0, held = 0;
        // Counts every page strip that is complete and moves the rest to the front. For images of
        // 200 and 100 lines, the first leaves 72 rows after one strip; the second brings them to
        // 172, which gives the strip at 128 and then the last 44 lines.
        auto countHeld = [&]() {
          while (msg == 0 && Y < k.H) {
            const int64_t lines = std::min<int64_t>(128, RoundUp16(k.H - Y));
            // `lines` is the rounded height the histogram is told, `need` the rows that really
            // exist. Waiting for the rounded number would never count the end of the page.
            const int64_t need = std::min<int64_t>(lines, k.H - Y);
            if (held < need) return;
            const int rc = jpgPositionHistogram(assembly, 8, static_cast<int>(k.b), static_cast<int>(k.srcSeq),
                                                static_cast<int>(k.W), static_cast<int>(k.H), k.bpl,
                                                static_cast<int>(k.xres), static_cast<int>(k.yres),
                                                static_cast<int>(Y), static_cast<int>(lines), kk, colHist, rowHist,
                                                refRow);
            if (rc < 1) {
              OV_LOG(kLvError, "Error!!Failed: Msg=%d\n", rc);
              msg = ERR_NODATA;
              status = SS_MODULEFAILURE;
              return;
            }
            held -= need;
            Y += need;
            if (held > 0) memmove(assembly, assembly + need * k.bpl, static_cast<size_t>(held * k.bpl));
          }
        };
        for (JpgImage* img = r->pFirst; img && msg == 0; img = img->pNext) {
          if (img->nLines < 1 || !img->pMemory) break;
          if (k.inJpeg) {
            k.dec.stream = img->pMemory;
            k.dec.length = static_cast<uint64_t>(img->nImageSize);
            k.dec.channelSeq = k.srcSeq;
            int64_t bpp = 0, w = 0, h = 0, xr = 0, yr = 0;
            msg = k.dec.Open(&bpp, &w, &h, &xr, &yr, &status);
            if (msg != 0) break;
            // Each input image must match the record in depth, width and line count, because the
            // rows of all images share one buffer and one pitch.
            if (bpp != k.bits || w != k.W || h != img->nLines) {
              msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
              break;
            }
          }
          for (int64_t y = 0; y < img->nLines && msg == 0; y += 128) {
            // Lines beyond the page height of the record are not gathered, so the histograms
            // cannot be overrun.
            const int64_t lines = std::min<int64_t>({128, img->nLines - y, k.H - S - y});
            if (lines < 1) break;
            uint8_t* dst = assembly + held * k.bpl;
            if (k.inJpeg) {
              msg = k.dec.Read(dst, k.bits, y, lines, k.bpl, &status);
              if (msg != 0) break;
            } else {
              memcpy(dst, img->pMemory + y * k.bpl, static_cast<size_t>(lines * k.bpl));
            }
            held += lines;
            countHeld();
          }
          k.dec.Close();
          S += img->nLines;
        }
        if (msg != 0) break;
        // Input images that do not cover the page would give a rectangle based on part of it, so
        // the call fails.
        if (S < k.H) {
          msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
          break;
        }
        const int rx = static_cast<int>(k.xres + 0.5), ry = static_cast<int>(k.yres + 0.5);
        const int tx = static_cast<int>(v * rx + 0.5), ty = static_cast<int>(v * ry + 0.5);
        int l = 0, rt = 0, t = 0, bt = 0;
        int rc = jpgGetPosition(colHist, static_cast<int>(k.W), kk, tx, rx, &l, &rt);
        if (rc >= 1) rc = jpgGetPosition(rowHist, static_cast<int>(k.H), kk, ty, ry, &t, &bt);
        if (rc < 1) {
          OV_LOG(kLvError, "Error!!Failed: nMsg=%d\n", rc);
          msg = ERR_NODATA;
          status = SS_MODULEFAILURE;
          break;
        }
        k.hist.Release();
        // Stored in page coordinates for this call and the later ones, which do not look at the
        // histograms again.
        r->nCropTop = t, r->nCropLeft = l, r->nCropRight = rt, r->nCropBottom = bt;
        r->nDesLeft = 0;
        r->nDesRight = r->nDesWidth = rt - l;
        r->nCropHeight = r->nDesHeight = bt - t;
        r->nDesBytesPerLine = static_cast<int32_t>(k.c * (rt - l));
      }
      if (k.fixed) {
        const int64_t fw = plDesWidth[0], fh = plDesHeight[0];
        const int64_t width = r->nCropRight - r->nCropLeft;
        // Same placement as in the one-call version, cut on both sides or centred, but kept in the
        // record so that every strip of the page lines up.
        if (width > fw) {
          r->nCropLeft += static_cast<int32_t>((width - fw) / 2);
          r->nCropRight = static_cast<int32_t>(r->nCropLeft + fw);
          r->nDesLeft = 0;
          r->nDesRight = static_cast<int32_t>(fw);
        } else {
          r->nDesLeft = static_cast<int32_t>((fw - width) / 2);
          r->nDesRight = static_cast<int32_t>(r->nDesLeft + width);
        }
        r->nDesWidth = static_cast<int32_t>(fw);
        r->nDesBytesPerLine = static_cast<int32_t>(k.c * fw);
        r->nDesHeight = static_cast<int32_t>(fh);
        if (r->nCropHeight > fh) {
          r->nCropHeight = static_cast<int32_t>(fh);
          r->nCropBottom = static_cast<int32_t>(r->nCropTop + fh);
        }
      }
    }
    OV_LOG(kLvArgs, "Get the output image range, T=%d, L=%d, R=%d, B=%d\n", r->nCropTop, r->nCropLeft, r->nCropRight,
           r->nCropBottom);
    // Every call starts with an empty CropCall, so geometry and pad colour are set up again from
    // the record and the arguments.
    k.left = r->nCropLeft;
    k.right = r->nCropRight;
    k.padLeft = r->nDesLeft;
    k.copyCols = r->nDesRight - r->nDesLeft;
    k.outW = r->nDesWidth;
    if (k.fixed) {
      const int64_t R = plDesImagePadVal[0] & 0xFF, G = plDesImagePadVal[1] & 0xFF, B = plDesImagePadVal[2] & 0xFF;
      if (k.c == 1) {
        k.pad[0] = static_cast<uint8_t>(std::min(255.0, 0.299 * R + 0.587 * G + 0.114 * B + 0.5));
      } else {
        k.pad[k.outPos[0]] = static_cast<uint8_t>(R);
        k.pad[k.outPos[1]] = static_cast<uint8_t>(G);
        k.pad[k.outPos[2]] = static_cast<uint8_t>(B);
      }
    }

    /* 5. Nothing left */
    auto endPage = [&]() {
      // Puts both positions at the end and reports zero lines with Status 0, so a caller that asks
      // once too often gets a clean end and no error.
      r->nNowPosOfPage = r->nDesHeight;
      r->nNowPosOfImage = r->nImageHeight;
      status = 0;
      stripLines = 0;
    };
    // Without fixed size the page ends with the document. In fixed-size mode padding may still be
    // due, so that case goes on.
    if (!k.fixed && r->nNowPosOfImage >= r->nCropBottom) {
      endPage();
      break;
    }

    /* 6. The input strip of this call */
    OV_LOG(kLvArgs, "[Output Range]Calculate the image range.\n");
    // The first strip skips straight to the top of the document.
    const int64_t pos = std::max(r->nCropTop, r->nNowPosOfImage);
    JpgImage* img = r->pFirst;
    int64_t S = 0;
    // Finds the input image that holds line pos and leaves the page line of its first row in S.
    // For images of 200 lines, pos 450 gives the third image and S = 400.
    while (img && S + img->nLines <= pos) {
      OV_LOG(0x80000009, "[Output Range]Jump to pJpgImage=%p\n", static_cast<void*>(img));
      S += img->nLines;
      img = img->pNext;
    }
    // True once as many lines have gone out as the document has. What is left is padding and needs
    // no input image.
    const bool covered = r->nNowPosOfPage - r->nDesTop >= r->nCropBottom - r->nCropTop;
    const bool padding = covered || (k.fixed && !img && pos >= r->nImageHeight);
    if (!img && !padding) {
      msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
      break;
    }
    OV_LOG(kLvArgs, "[Output Range]Final nPosY=%d\n", static_cast<int>(S));

    /* 7. Range of this call */
    int64_t O = 0, docLines = 0;
    if (!padding) {
      O = pos - S;
      // A call stays within one input image, so a strip ends at the image's last line, at maxStrip
      // or at the bottom of the document, whichever comes first.
      int64_t sh = img->nLines - O;
      if (maxStrip > 0) sh = std::min(sh, maxStrip);
      docLines = std::max<int64_t>(0, std::min<int64_t>(sh, r->nCropBottom - S - O));
      if (r->nNowPosOfPage + docLines < r->nCropHeight) {
        stripLines = docLines;
      } else {
        // The strip that completes the document also takes all the padding below it, so it can be
        // longer than maxStrip. With 800 of 1000 document lines out and a page of 1200, it has 200
        // document lines and 400 in all.
        stripLines = r->nDesHeight - r->nNowPosOfPage;
        docLines = r->nCropHeight - r->nNowPosOfPage;
      }
    } else {
      stripLines = r->nDesHeight - r->nNowPosOfPage;
    }
    OV_LOG(kLvArgs, "Processing range Y, nPosYNow=%d, nDesStripHeight=%d\n", static_cast<int>(S),
           static_cast<int>(stripLines));
    if (stripLines < 1) {
      endPage();
      break;
    }
    // 65408 is 511 strips of 128 lines; one strip more would be 65536 and break the limit of
    // 65520. The positions advance by the shortened height, so a later call goes on from there.
    if (k.outJpeg && stripLines > 65408) {
      OV_LOG(kLvError,
             "Warning!! Change output image size. Because the size is over the limit of JPEG!! nDesStripHeight "
             "Org=%d, Final=%d\n",
             static_cast<int>(stripLines), 65408);
      docLines = std::max<int64_t>(0, docLines - (stripLines - 65408));
      stripLines = 65408;
    }

    /* 9. Output set-up */
    k.totalH = stripLines;
    k.outLinesDone = 0;
    const int64_t outBpl = k.c * k.outW;
    if (k.outJpeg) {
      OV_LOG(kLvArgs, "[Output Image]Initialize Jpeg encoder.\n");
      const int64_t P = std::max<int64_t>(k.bpl, outBpl);
      const uint64_t workSize = static_cast<uint64_t>((k.reserve + 129) * 2) * static_cast<uint64_t>(P);
      if (!k.work.Get(workSize)) {
        msg = MemFail(&status, workSize);
        break;
      }
      if (pDes[0]) {
        // As in JPGZEZoduCrop, a caller's buffer is taken to hold the raw size, here that of this
        // strip, and is not enlarged.
        k.outCap = k.outAlloc = static_cast<uint64_t>(outBpl) * static_cast<uint64_t>(stripLines);
      } else {
        const uint64_t E = static_cast<uint64_t>(stripLines) *
                               ((static_cast<uint64_t>(outBpl) * static_cast<uint64_t>(k.quality / 30 + 6)) / 8) +
                           kMiB;
        k.outCap = E >= 4 * kMiB ? std::min<uint64_t>(E, 8 * kMiB) : 4 * kMiB;
        k.outAlloc = k.outCap + 4 * kMiB + 1024;
        pDes[0] = static_cast<uint8_t*>(AllocateMemory(nullptr, k.outAlloc, 0));
        if (!pDes[0]) {
          msg = MemFail(&status, k.outAlloc);
          break;
        }
        k.ownOut = true;
      }
      k.streamCap = std::max<uint64_t>(static_cast<uint64_t>(outBpl + 32) * 128 + 1024, kMiB + 1024);
      if (!k.streamBuf.Get(k.streamCap)) {
        msg = MemFail(&status, k.streamCap);
        break;
      }
      if (k.fixed) {
        const uint64_t size = static_cast<uint64_t>(128) * static_cast<uint64_t>(outBpl);
        if (!k.padStrip.Get(size)) {
          msg = MemFail(&status, size);
          break;
        }
        for (int64_t x = 0; x < k.outW; ++x) memcpy(k.padStrip.p + x * k.c, k.pad, static_cast<size_t>(k.c));
        for (int64_t y = 1; y < 128; ++y) memcpy(k.padStrip.p + y * outBpl, k.padStrip.p, static_cast<size_t>(outBpl));
      }
      k.rec.pJFIF = pDes[0];
      k.rec.nBufferSize = static_cast<int32_t>(std::min<uint64_t>(k.outAlloc, 0x7FFFFFFF));
      k.rec.nBitsPerPixel = k.c == 1 ? 8 : 24;
      k.rec.nWidth = static_cast<int32_t>(k.outW);
      // Each call produces a JPEG of its own, whose height is that of the strip and not of the
      // page.
      k.rec.nHeight = static_cast<int32_t>(stripLines);
      k.rec.nStripHeight = static_cast<int32_t>(stripLines <= 128 ? stripLines : 128);
      k.rec.nXDensity = static_cast<int32_t>(k.xres);
      k.rec.nYDensity = static_cast<int32_t>(k.yres);
      k.rec.nSampling = static_cast<int32_t>(k.sampling);
      k.rec.nRestartInterval = stripLines > 128 ? -1 : 0;
      k.recUsed = true;
    } else {
      OV_LOG(kLvArgs, "[Output Image]Initialize output buffer.\n");
      if (!pDes[0]) {
        const int64_t org = stripLines;
        // Tries blocks of up to 32 MiB and shortens the strip by 512 lines, rounded down to 16,
        // until one is granted. At 7500 bytes per row, 6000 lines go to 5488, 4976, 4464 and then
        // 3952, the first that fits with its 16 spare rows. When the next step would leave 2048
        // lines or fewer, the current size is requested whatever it is.
        for (;;) {
          const uint64_t size = static_cast<uint64_t>(outBpl) * static_cast<uint64_t>(stripLines + 16);
          if (size <= 32 * kMiB) pDes[0] = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
          if (pDes[0]) break;
          const int64_t shrunk = ((stripLines - 512) / 16) * 16;
          if (shrunk <= r->nDesTop + 2048) {
            pDes[0] = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
            break;
          }
          docLines = std::max<int64_t>(0, docLines - (stripLines - shrunk));
          stripLines = shrunk;
        }
        if (!pDes[0]) {
          msg = MemFail(&status, static_cast<uint64_t>(outBpl) * static_cast<uint64_t>(stripLines + 16));
          break;
        }
        k.ownOut = true;
        if (stripLines != org)
          OV_LOG(kLvError,
                 "Warning!! Change output image size. Because of memory allocated failed!! nDesStripHeight Org=%d, "
                 "Final=%d\n",
                 static_cast<int>(org), static_cast<int>(stripLines));
        // The height may have shrunk in the loop, and totalH must follow it.
        k.totalH = stripLines;
      }
      if (k.fixed) {
        uint8_t* o = pDes[0];
        for (int64_t x = 0; x < k.outW; ++x) memcpy(o + x * k.c, k.pad, static_cast<size_t>(k.c));
        for (int64_t y = 1; y < stripLines; ++y) memcpy(o + y * outBpl, o, static_cast<size_t>(outBpl));
      }
    }
    OV_LOG(kLvArgs, "Send output image...\n");

    /* 8, 10. The input strip's document lines */
    if (!padding && docLines > 0) {
      if (k.inJpeg) {
        OV_LOG(kLvArgs, "[Input Image]Initialize Jpeg decoder.\n");
        k.dec.stream = img->pMemory;
        k.dec.length = static_cast<uint64_t>(img->nImageSize);
        k.dec.channelSeq = k.srcSeq;
        int64_t bpp = 0, w = 0, h = 0, xr = 0, yr = 0;
        msg = k.dec.Open(&bpp, &w, &h, &xr, &yr, &status);
        if (msg != 0) break;
        // The images are opened afresh in each call, so the match with the record is checked
        // again.
        if (bpp != k.bits || w != k.W || h != img->nLines) {
          msg = Fail(&status, ERR_BADVALUE, SS_ILLEGALDATA, "Error!!Corlant Jpeg failed:");
          break;
        }
      } else {
        k.src = img->pMemory;
      }
      // Lines are counted from the start of this input image. For JPEG input the lines above O are
      // decoded again and dropped, since each call opens the image at its first line.
      msg = WalkAndEmit(k, img->nLines, O, O + docLines, &status);
      if (msg != 0) break;
    }
    // Adds the padding of JPEG output that did not fit into the last document strip. Raw output
    // was filled beforehand.
    msg = PadToEnd(k, &status);
    if (msg != 0) break;
    if (k.outJpeg) {
      OV_LOG(0x80000004, "Save output with Jpeg image. Send output image...\n");
      const int rc = jpgJFIFWrite(&k.rec, nullptr, 0, 1);
      if (rc < 1) {
        OV_LOG(kLvError, "Error!!Failed: nMsg=%d\n", rc);
        msg = ERR_NODATA;
        status = SS_MODULEFAILURE;
        break;
      }
    }

    /* 12. Positions */
    if (!padding) r->nNowPosOfImage = static_cast<int32_t>(pos + docLines);
    // Moved only after the strip is complete, so a failed call leaves the count of delivered lines
    // unchanged.
    r->nNowPosOfPage += static_cast<int32_t>(stripLines);
    if (r->nNowPosOfPage < r->nDesHeight) {
      // Not an error, since the Msg stays 0: it tells the caller that the page has more strips.
      status = -1036;
    } else {
      r->nNowPosOfImage = r->nImageHeight;
      r->nNowPosOfPage = r->nDesHeight;
      status = 0;
    }
    OV_LOG(0x80000004, "Send output image finished...\n");
  } while (false);

  k.dec.Close();
  uint64_t joined = 0;
  if (k.recUsed) {
    if (msg == 0) joined = static_cast<uint64_t>(k.rec.nJFIFSize);
    // The stream lies in pDes[0], which goes to the caller, so it is detached before the record is
    // freed.
    k.rec.pJFIF = nullptr;
    jpgJFIFFree(&k.rec);
    k.recUsed = false;
  }
  // After an error no lines are reported, the source position is as it was on entry, and a buffer
  // of this call is gone.
  if (msg != 0) {
    if (r) r->nNowPosOfImage = entryPos;
    if (k.ownOut && pDes && pDes[0]) {
      FreeMemoryInternal(pDes[0]);
      pDes[0] = nullptr;
    }
    stripLines = 0;
  }
  if (plDesStripHeight) plDesStripHeight[0] = stripLines;
  // Width and height describe the whole page in every call; plDesStripHeight alone tells how many
  // lines this call delivered.
  if (r && plDesWidth) plDesWidth[0] = r->nDesWidth;
  if (r && plDesHeight) plDesHeight[0] = r->nDesHeight;
  if (pulJpegSizeDes) pulJpegSizeDes[0] = k.outJpeg ? joined : 0;
  if (plDesBytesPerLine) plDesBytesPerLine[0] = (k.outJpeg || !r) ? 0 : r->nDesBytesPerLine;
  OV_LOG(kLvArgs, "Out: plDesStripHeight[0]=%d\n", static_cast<int>(stripLines));
  *pStatus = status;
  OV_LOG(kLvArgs, "MSGOut: %d\n", static_cast<int>(msg));
  return msg;
}
