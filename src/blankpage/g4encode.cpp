/*
 * g4encode.cpp - CCITT T.6 (G4) coding of black-and-white pages
 *
 *   SaveBWToG4Tiff      the coder's entry: checks, coding, raw or TIFF output
 *
 * Method. Each row is first reduced to its changing elements (the positions
 * where the colour differs from the pixel before; the pixel before the row
 * counts as white), found 64 pixels at a time from the packed bytes. The
 * coding of T.6 then walks the changing elements of the row and of the row
 * above side by side, so its cost follows the number of colour changes, not
 * the number of pixels. Bits go straight into packed bytes, most significant
 * bit first, through a 64-bit accumulator; the code block grows on demand,
 * with room for the worst case of the next row checked once per row.
 *
 * Row 0 is coded against an imaginary white row with horizontal mode and V0
 * only (a run ending within three pixels of the row end still takes
 * horizontal mode); every later row follows the T.6 procedure (pass,
 * vertical, horizontal). The stream ends with the end-of-facsimile block,
 * without end-of-line codes between rows and without fill.
 *
 * No pixel map or bit-per-byte code buffer is kept; the diagnostic dumps
 * that show them are built only while image dumps are on.
 */
#include "blankpage/g4encode.h"

#include <cstring>

#include "blankpage/g4tiff.h"
#include "blankpage/t4codes.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

const char kPrefix[] = "      "; /* the coder's log prefix and its "%26s" fill */
const char kSrcName[] = "BPstatistics";

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  memcpy(p, &v, 4);
}

/* Changing elements of one row of w pixels (nbytes = ceil(w / 8) bytes):
 * ascending positions, even entries change to black, odd ones to white.
 * Three copies of w follow them, so that "missing" elements read as w.
 * Returns their count. */
uint32_t RowChanges(const uint8_t* row, uint32_t nbytes, uint32_t w, int32_t* out) {
  uint32_t n = 0;
  uint64_t prev = 0; /* colour of the pixel before the word, 1 = black */
  uint32_t base = 0;
  auto scan = [&](uint64_t black) {
    uint64_t diff = black ^ ((black >> 1) | (prev << 63));
    prev = black & 1;
    if (w - base < 64) diff &= ~(~UINT64_C(0) >> (w - base)); /* pixels past w never change */
    while (diff) {
      const int lz = __builtin_clzll(diff);
      out[n++] = static_cast<int32_t>(base + lz);
      diff ^= UINT64_C(0x8000000000000000) >> lz;
    }
    base += 64;
  };
  const uint32_t full = nbytes / 8;
  for (uint32_t i = 0; i < full; ++i) scan(~LoadBE64(row + 8 * static_cast<size_t>(i)));
  if (nbytes % 8) {
    uint64_t x = 0;
    for (uint32_t k = 0; k < nbytes % 8; ++k) x |= static_cast<uint64_t>(row[8 * static_cast<size_t>(full) + k]) << (56 - 8 * k);
    scan(~x);
  }
  out[n] = out[n + 1] = out[n + 2] = static_cast<int32_t>(w);
  return n;
}

/* Packed-bit writer; the caller guarantees room for what a row can produce. */
struct BitWriter {
  uint8_t* p;
  uint64_t acc = 0;
  uint32_t n = 0; /* pending bits in the low end of acc, always < 32 between calls */

  inline void Put(uint32_t code, uint32_t len) {
    acc = (acc << len) | code;
    n += len;
    if (n >= 32) {
      n -= 32;
      StoreBE32(p, static_cast<uint32_t>(acc >> n));
      p += 4;
    }
  }

  inline void PutRun(const T4Code* table, uint32_t run) {
    if (run >= 2624) {
      for (uint32_t k = run / 2560; k > 0; --k) Put(T4_EXTENDED_2560.code, T4_EXTENDED_2560.len);
      run %= 2560;
    }
    Put(table[run].code, table[run].len);
  }

  /* Writes the pending bits, the last byte completed with 0 bits. */
  inline void Finish() {
    if (n == 0) return;
    const uint32_t v = static_cast<uint32_t>(acc << (32 - n));
    for (uint32_t k = 0; k < (n + 7) / 8; ++k) *p++ = static_cast<uint8_t>(v >> (24 - 8 * k));
    n = 0;
  }
};

/* Vertical-mode codes by a1 - b1 + 3: VL3 VL2 VL1 V0 VR1 VR2 VR3. */
constexpr uint32_t kVCode[7] = {0x2, 0x2, 0x2, 0x1, 0x3, 0x3, 0x3};
constexpr uint32_t kVLen[7] = {7, 6, 3, 1, 3, 6, 7};
constexpr uint32_t kPassCode = 0x1, kPassLen = 4;       /* 0001 */
constexpr uint32_t kHorizCode = 0x1, kHorizLen = 3;     /* 001 */
constexpr uint32_t kEolCode = 0x1, kEolLen = 12;        /* 000000000001 */

/* Row 0 against the imaginary white row: horizontal mode for every pair of
 * runs, V0 once no black pixel is left. */
void CodeFirstRow(BitWriter& bw, const int32_t* cur, int32_t w, const T4Code* white, const T4Code* black) {
  int32_t a0 = 0;
  for (uint32_t i = 0;; i += 2) {
    const int32_t a1 = cur[i];
    if (a1 == w) {
      bw.Put(1, 1);
      return;
    }
    const int32_t a2 = cur[i + 1];
    bw.Put(kHorizCode, kHorizLen);
    bw.PutRun(white, static_cast<uint32_t>(a1 - a0));
    bw.PutRun(black, static_cast<uint32_t>(a2 - a1));
    a0 = a2;
    if (a0 >= w) return;
  }
}

/* One later row against the row above (T.6 coding procedure). a0 starts as
 * the imaginary element before pixel 0; ia indexes a1 in cur, jb the first
 * element of ref beyond a0, whose parity gives its colour. */
void CodeRow(BitWriter& bw, const int32_t* cur, const int32_t* ref, int32_t w, const T4Code* const tables[2]) {
  int32_t a0 = -1;
  uint32_t c = 0; /* colour of a0: 0 white, 1 black */
  uint32_t ia = 0, jb = 0;
  for (;;) {
    const int32_t a1 = cur[ia];
    const uint32_t j = jb + ((jb & 1) ^ c); /* b1 changes to the colour opposite c */
    const int32_t b1 = ref[j];
    const int32_t b2 = ref[j + 1];
    if (b2 < a1) {
      bw.Put(kPassCode, kPassLen);
      a0 = b2;
    } else {
      const int32_t d = a1 - b1;
      if (d >= -3 && d <= 3) {
        bw.Put(kVCode[d + 3], kVLen[d + 3]);
        a0 = a1;
        c ^= 1;
        ++ia;
      } else {
        const int32_t a2 = cur[ia + 1];
        bw.Put(kHorizCode, kHorizLen);
        bw.PutRun(tables[c], static_cast<uint32_t>(a1 - (a0 < 0 ? 0 : a0)));
        bw.PutRun(tables[c ^ 1], static_cast<uint32_t>(a2 - a1));
        a0 = a2;
        ia += 2;
      }
    }
    if (a0 >= w) return;
    while (ref[jb] <= a0) ++jb;
  }
}

/* Bytes that one row may add at most: a coding step costs at most 3 + 2 x 25
 * bits plus extended make-up codes (12 bits per 2560 pixels of the row);
 * a row takes at most ncur + nref / 2 + 1 steps (counted generously here).
 * The slack covers the end-of-facsimile block and the 32-bit stores. */
inline uint64_t RowReserve(uint32_t ncur, uint32_t nref, uint32_t w) {
  const uint64_t steps = static_cast<uint64_t>(ncur) + nref + 2;
  return (steps * 53 + 12 * (static_cast<uint64_t>(w) / 2560 + 1)) / 8 + 64;
}

enum class CodeResult { kOk, kNoMemory, kTooLarge };

/* Codes the page into a new block *code of at least ceil(g4Code / 8) bytes.
 * kTooLarge as soon as the code passes limitBytes. */
CodeResult CodePage(const uint8_t* src, uint32_t w, uint32_t h, uint64_t bpl, uint64_t limitBytes,
                    OvBuffer<uint8_t>& code, uint64_t& g4Code) {
  const uint32_t nbytes = static_cast<uint32_t>((static_cast<uint64_t>(w) + 7) / 8);
  OvBuffer<int32_t> changes = OvAlloc<int32_t>(2 * (static_cast<uint64_t>(w) + 4), false);
  if (!changes) return CodeResult::kNoMemory;
  int32_t* cur = changes.get();
  int32_t* ref = cur + (static_cast<uint64_t>(w) + 4);

  /* Text pages code to a few percent of their size; start there and grow. */
  uint64_t cap = static_cast<uint64_t>(nbytes) * h / 32 + 4096;
  if (cap > limitBytes) cap = limitBytes;
  code.reset(static_cast<uint8_t*>(AllocateMemory(nullptr, cap, 0)));
  if (!code) return CodeResult::kNoMemory;

  const T4Code* const tables[2] = {T4RunCodes(0), T4RunCodes(1)};
  BitWriter bw;
  bw.p = code.get();
  uint32_t nref = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t ncur = RowChanges(src + bpl * y, nbytes, w, cur);
    const uint64_t used = static_cast<uint64_t>(bw.p - code.get());
    if (used > limitBytes) return CodeResult::kTooLarge;
    const uint64_t reserve = RowReserve(ncur, nref, w);
    const uint64_t need = used + reserve;
    if (need > cap) {
      /* Doubling, but never far past what the largest output can use. */
      uint64_t grown = cap * 2;
      if (grown > limitBytes + reserve) grown = limitBytes + reserve;
      if (grown < need) grown = need;
      void* p = AllocateMemory(code.get(), grown, 0);
      if (!p) return CodeResult::kNoMemory;
      (void)code.release();
      code.reset(static_cast<uint8_t*>(p));
      bw.p = code.get() + used;
      cap = grown;
    }
    if (y == 0) {
      CodeFirstRow(bw, cur, static_cast<int32_t>(w), tables[0], tables[1]);
    } else if (ncur == nref && memcmp(cur, ref, sizeof(int32_t) * ncur) == 0) {
      /* A row like the one above codes as V0 for each of its changing
       * elements and once more for the row end. */
      for (uint32_t k = ncur + 1; k > 0;) {
        const uint32_t m = k < 24 ? k : 24;
        bw.Put((1u << m) - 1, m);
        k -= m;
      }
    } else {
      CodeRow(bw, cur, ref, static_cast<int32_t>(w), tables);
    }
    int32_t* t = cur;
    cur = ref;
    ref = t;
    nref = ncur;
  }
  bw.Put(kEolCode, kEolLen);
  bw.Put(kEolCode, kEolLen);
  g4Code = static_cast<uint64_t>(bw.p - code.get()) * 8 + bw.n;
  bw.Finish();
  return (g4Code + 7) / 8 > limitBytes ? CodeResult::kTooLarge : CodeResult::kOk;
}

/* The image dumps of a coded page: the page as 255/0 and as 1 (black) / 0
 * gray maps, the first w x h code bits one per byte, and the packed code
 * shown as a w x h 1-bit image. A dump whose buffer cannot be had is
 * skipped. */
void DumpCoding(const uint8_t* src, uint32_t w, uint32_t h, uint64_t bpl, const uint8_t* code, uint64_t g4Code,
                uint32_t xres, uint32_t yres) {
  const uint64_t pixels = static_cast<uint64_t>(w) * h;
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  const int ix = static_cast<int>(xres), iy = static_cast<int>(yres);
  if (OvBuffer<uint8_t> map = OvAlloc<uint8_t>(pixels, false)) {
    uint8_t* m = map.get();
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        *m++ = (src[bpl * y + x / 8] & (0x80u >> (x % 8))) ? 255 : 0;
    DebugSaveImage(0, map.get(), iw, ih, iw, OV_MODE_GRAY, ix, iy, "BP_BinaryImg.tif");
    for (uint64_t i = 0; i < pixels; ++i) map.get()[i] = map.get()[i] <= 127 ? 1 : 0;
    DebugSaveImage(0, map.get(), iw, ih, iw, OV_MODE_GRAY, ix, iy, "BP_BinaryImg2.tif");
  }
  if (OvBuffer<uint8_t> bits = OvAlloc<uint8_t>(pixels, true)) {
    const uint64_t shown = g4Code < pixels ? g4Code : pixels;
    for (uint64_t i = 0; i < shown; ++i) bits.get()[i] = (code[i / 8] >> (7 - i % 8)) & 1;
    DebugSaveImage(0, bits.get(), iw, ih, iw, OV_MODE_GRAY, ix, iy, "BP_pGrayG4.tif");
  }
  const uint64_t rowBytes = (static_cast<uint64_t>(w) + 7) / 8;
  if (OvBuffer<uint8_t> packed = OvAlloc<uint8_t>(rowBytes * h, true)) {
    const uint64_t n = (g4Code + 7) / 8;
    memcpy(packed.get(), code, n < rowBytes * h ? n : rowBytes * h);
    DebugSaveImage(0, packed.get(), iw, ih, static_cast<int>(rowBytes), OV_MODE_BW, ix, iy, "BP_pBWG4.tif");
  }
}

}  // namespace

int32_t SaveBWToG4Tiff(const char* SrcBWRawData, const uint32_t* pWidth, const uint32_t* pHeight,
                       uint32_t BytesPerLine, uint32_t Xresolution, uint32_t Yresolution,
                       NIDATA* pNi, char** pDes) {
  if (SrcBWRawData == nullptr || pWidth == nullptr || pHeight == nullptr || pNi == nullptr || pDes == nullptr)
    return ERR_BADVALUE;
  /* The width and height usually sit unaligned in the packed record. */
  uint32_t w, h;
  memcpy(&w, pWidth, sizeof w);
  memcpy(&h, pHeight, sizeof h);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(SrcBWRawData);
  const uint64_t rowBytes = (static_cast<uint64_t>(w) + 7) / 8;
  const bool sizesOk = w != 0 && h != 0 && w <= INT32_MAX && h <= INT32_MAX && BytesPerLine >= rowBytes &&
                       BytesPerLine <= INT32_MAX;
  const uint64_t pageBytes = sizesOk ? static_cast<uint64_t>(BytesPerLine) * (h - 1) + rowBytes : 0;
  const int byte128 = pageBytes > 128 ? src[128] : -1;

  if (nDebugLevel != 0) {
    DebugLogPrintf(3, "", kPrefix, "->[%s:%d] %s in\n", kSrcName, __LINE__, "SaveBWToG4Tiff");
    DebugLogPrintf(6, "", kPrefix, "[%s:%d] SrcBWRawData[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    Xresolution=%d\n%26smode=%d\n",
                   kSrcName, __LINE__, byte128, kPrefix, static_cast<long>(w), kPrefix, static_cast<long>(h), kPrefix,
                   static_cast<int>(Xresolution), kPrefix, 1);
    DebugLogPrintf(6, "", kPrefix,
                   "[%s:%d] SrcBWRawData[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    Xresolution=%d\n%26smode=%d,BytesPerLine=%d\n",
                   kSrcName, __LINE__, byte128, kPrefix, static_cast<long>(w), kPrefix, static_cast<long>(h), kPrefix,
                   static_cast<int>(Xresolution), kPrefix, 1, static_cast<int>(BytesPerLine));
  }

  const uint8_t compression = pNi->OutImage.BW.Compression;
  if (compression != 1 && compression != 2) return ERR_NOTSUPPORT;
  const bool tiff = compression == 1;
  if (!sizesOk) return ERR_BADVALUE;

  if (nDebugLevel != 0)
    DebugLogPrintf(6, "", kPrefix, "[%s:%d] SrcBWRawData[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    Xresolution=%d\n%26smode=%d\n",
                   kSrcName, __LINE__, byte128, kPrefix, static_cast<long>(w), kPrefix, static_cast<long>(h), kPrefix,
                   static_cast<int>(Xresolution), kPrefix, 1);

  const uint64_t header = tiff ? G4TIFF_HEADER_SIZE : 0;
  OvBuffer<uint8_t> code;
  uint64_t g4Code = 0;
  const CodeResult cr = CodePage(src, w, h, BytesPerLine, G4_MAX_OUTPUT_SIZE - header, code, g4Code);
  if (cr == CodeResult::kNoMemory) return ERR_LOWMEMORY;
  if (cr == CodeResult::kTooLarge) {
    if (nDebugLevel != 0)
      DebugLogPrintf(1, "", kPrefix, "[%s:%d] %s Warning!! G4 output of %ux%u page exceeds %u bytes.\n", kSrcName,
                     __LINE__, "SaveBWToG4Tiff", w, h, G4_MAX_OUTPUT_SIZE);
    return ERR_LOWMEMORY;
  }
  const uint32_t n = static_cast<uint32_t>((g4Code + 7) / 8);
  const uint32_t outSize = n + static_cast<uint32_t>(header);

  /* Everything that can fail comes before the caller's block and the record
   * are touched. */
  OvBuffer<uint8_t> out(static_cast<uint8_t*>(AllocateMemory(nullptr, outSize, OV_ALLOC_ZEROFILL)));
  if (!out) return ERR_LOWMEMORY;
  if (tiff) {
    const int32_t r = WriteG4Tiff(code.get(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                                  static_cast<int32_t>(BytesPerLine), 1, 1, static_cast<int32_t>(Xresolution),
                                  static_cast<int32_t>(Yresolution), out.get(), n);
    if (r != ERR_SUCCESS) return r;
  } else {
    memcpy(out.get(), code.get(), n);
  }
  if (nDebugLevel & OV_DEBUG_IMAGES) DumpCoding(src, w, h, BytesPerLine, code.get(), g4Code, Xresolution, Yresolution);

  pNi->OutImage.BW.G4SizeHighByte = static_cast<uint8_t>(outSize >> 16);
  pNi->OutImage.BW.G4SizeMedianByte = static_cast<uint8_t>(outSize >> 8);
  pNi->OutImage.BW.G4SizeLowByte = static_cast<uint8_t>(outSize);
  if (*pDes != nullptr) FreeMemoryInternal(*pDes);
  *pDes = reinterpret_cast<char*>(out.release());

  if (nDebugLevel != 0) {
    DebugLogPrintf(6, "", kPrefix,
                   "[%s:%d] G4Size=%d\n\tpNi->OutImage.BW.G4SizeHighByte=%d\n\tpNi->OutImage.BW.G4SizeMedianByte=%d\n"
                   "\tpNi->OutImage.BW.G4SizeLowByte=%d\n\tG4SizeWitheHeader=%d\n",
                   kSrcName, __LINE__, static_cast<int>(outSize), pNi->OutImage.BW.G4SizeHighByte,
                   pNi->OutImage.BW.G4SizeMedianByte, pNi->OutImage.BW.G4SizeLowByte,
                   static_cast<int>(n + G4TIFF_HEADER_SIZE));
    DebugLogPrintf(9, "", kPrefix, "[%s:%d] a1=%d,a2=%d,b1=%d,b2=%d,g4Code=%d\n", kSrcName, __LINE__, -1, -1, -1, -1,
                   static_cast<int>(g4Code));
  }
  return ERR_SUCCESS;
}
