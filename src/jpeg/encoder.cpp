/*
 * encoder.cpp - baseline JPEG encoder core
 *
 *   Tables         jpgInitBaselineDCTQuantTb (the library's quality curve),
 *                  jpgInitBaselineDCTHuffmanTb, jpgBuildQuantTb, jpgBuildHuffTb,
 *                  jpgSortHuffTb, jpgInitRGBToYCbCrTables
 *   MCU coding     jpgPadMCURows, jpgFetchBlocksGray, jpgFetchBlocksColor,
 *                  jpgEncodeMCU (= jpgTransformMCU + jpgCodeMCU),
 *                  jpgEncodeACBlock, jpgPutBits
 *   Buffers        jpgGrowBuffer, jpgNewSegment, jpgReserveSegment,
 *                  jpgFreeSegments, jpgClearJob, jpgAlloc, jpgFree
 *   Writers        jpgWriteJFIFInfo, jpgWriteEXIFAPP1, jpgWriteU16BE,
 *                  jpgWriteU32BE, jpgStoreU16BE
 *
 * The forward DCT is the integer AAN form with 8-bit constants; the
 * quantisation divisors fold in the DCT's output scale, so quantising is one
 * truncating division per coefficient. The coded value of a negative
 * quantised coefficient is lowered by one: this is the codec's long-standing
 * quantisation and streams written before depend on it staying the same.
 *
 * Bits are collected in a 64-bit accumulator per MCU and stored into the
 * segment byte by byte; stuffing (FF 00) is added only when the finished
 * segment is copied into the stream.
 */
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <omp.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "jpeg/codec.h"
#include "jpeg/enckernels.h"
#include "jpeg/tables.h"
#include "toolkit/com.h"

// Turns MCUs of pixels into a baseline JPEG stream: samples are fetched level-shifted, transformed
// and quantised, Huffman-coded into a JPGSegment, and the finished segment is stuffed behind the
// headers in job->stream. Quantiser and Huffman tables must be filled first and then built,
// because coding reads the derived reciprocals, codes and sizes. A segment carries position,
// bitCount and dcPred from one MCU to the next, so MCUs are coded in stream order, with room
// reserved beforehand. Bit strings coded apart can be appended with jpgJoinParts. These colour
// tables are shared by the converting fetches and need 12 fraction bits.
int32_t jpgRGBToYCbCrTables[9][256];
int jpgRGBToYCbCrReady = 0;

namespace {

const char kComment[] = "Orvane baseline JPEG encoder - library coded image stream";
// jpgWriteJFIFInfo writes the literals 57 and 59 (the text plus its two length bytes), so a text
// of another length needs both changed.
static_assert(sizeof(kComment) - 1 == 57, "the comment segment holds 57 bytes");

// The number of bits in a magnitude, which is the JPEG size category: 5 gives 3, 1 gives 1. Zero
// is handled apart because __builtin_clz is undefined for it.
inline int BitCount(int v) { return v == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(v)); }

/* Bit writer over a segment's bytes: the partly filled byte at position is
 * taken over; bits gather in a 64-bit accumulator and leave it four bytes
 * at a time (the segment keeps room for a whole MCU beyond position). */
struct BitSink {
  uint8_t* buf;
  uint32_t pos;
  uint64_t acc;
  int nbits;
  void Init(uint8_t* b, uint32_t p, int bc) {
    buf = b;
    pos = p;
    nbits = bc;
    // The open byte holds its bits at the top, so they are shifted down to the low end: with bc 3,
    // a byte of A0 becomes binary 101. With bc 0 the byte is not read at all.
    acc = bc ? (static_cast<uint64_t>(b[p]) >> (8 - bc)) : 0;
  }
  /* n from 0 to 31: the accumulator holds fewer than 32 bits between calls */
  inline void Put(uint32_t code, int n) {
    // At most 31 bits wait here and at most 31 arrive, so 62 fit the accumulator. The mask drops
    // the high bits of code, which lets callers pass negative values without trimming them; n = 0
    // adds nothing.
    acc = (acc << n) | (code & ((1u << n) - 1u));
    nbits += n;
    if (nbits >= 32) {
      nbits -= 32;
      // The oldest 32 bits leave first. With 30 bits waiting and 5 added there are 35: the upper
      // 32 are stored and 3 remain. The byte swap puts the first bit of the stream into the first
      // byte in memory.
      const uint32_t word = static_cast<uint32_t>(acc >> nbits);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      const uint32_t be = __builtin_bswap32(word);
#else
      const uint32_t be = word;
#endif
      memcpy(buf + pos, &be, 4);
      pos += 4;
      acc &= (UINT64_C(1) << nbits) - 1;
    }
  }
  // Stores the whole bytes and then the open one, left-aligned, in the form Init reads back. The
  // accumulator lives only in the sink, so a coder that skipped this would lose up to 31 bits.
  void Finish(uint32_t* position, int32_t* bitCount) {
    while (nbits >= 8) {
      nbits -= 8;
      buf[pos++] = static_cast<uint8_t>(acc >> nbits);
    }
    acc &= (UINT64_C(1) << nbits) - 1;
    // The byte at pos is written even when no bits are left over, so it has a defined value; pos
    // does not count it. This is the extra byte that jpgGrowBuffer carries along.
    buf[pos] = nbits ? static_cast<uint8_t>(acc << (8 - nbits)) : 0;
    *position = pos;
    *bitCount = nbits;
  }
};

// Codes and sizes are stored in code order, so the symbol is first turned into its index through
// position.
inline void PutSymbol(BitSink& s, const JPGHuffTable* t, int symbol) {
  const int p = t->position[symbol];
  s.Put(t->codes[p], t->sizes[p]);
}

/* The AC coefficients of a block in zigzag order: a bit map of the
 * nonzero ones gives each run directly, so the coder visits only them.
 * Runs of 16 zeros before a nonzero coefficient are ZRL symbols; EOB ends
 * a block whose last coefficient is zero. */
template <class T, int S = 1>
void EncodeACSink(BitSink& s, const T* block, const JPGHuffTable* ac, uint64_t nonzero) {
  int k = 0;
  while (nonzero != 0) {
    const int next = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    // k is the position of the previous nonzero coefficient, 0 standing for the DC. With k = 0 and
    // next = 20 the run is 19: one ZRL takes 16 zeros and the symbol below carries the remaining
    // 3.
    int run = next - k - 1;
    for (; run >= 16; run -= 16) PutSymbol(s, ac, 0xF0);
    const int v = block[jpgZigzag[next] * S];
    const int mag = v < 0 ? -v : v;
    const int bits = BitCount(mag);
    const int p = ac->position[(run << 4) | bits];
    const int size = ac->sizes[p];
    // A negative value is sent as v - 1 in its low bits, the JPEG form whose leading 0 tells the
    // sign: -3 has 2 bits, and -4 masked to them is 00, while +3 is 11.
    const uint32_t value = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << bits) - 1u);
    s.Put((static_cast<uint32_t>(ac->codes[p]) << bits) | value, size + bits);
    k = next;
  }
  // A nonzero coefficient at 63 fills the block, so the decoder expects no EOB after it. An empty
  // map skips the loop and gives EOB alone.
  if (k < 63) PutSymbol(s, ac, 0x00);
}

/* The same over coefficients already in zigzag order (eight lanes apart),
 * with each symbol's code and size from one lookup. */
inline void EncodeACZigzag(BitSink& s, const int16_t* block, const uint32_t* encode, uint64_t nonzero) {
  int k = 0;
  while (nonzero != 0) {
    const int next = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = next - k - 1;
    for (; run >= 16; run -= 16) s.Put(encode[0xF0] >> 8, static_cast<int>(encode[0xF0] & 0xFF));
    const int v = block[next * 8];
    // neg is -1 for negative v and 0 otherwise, which gives magnitude and coded value without a
    // branch. For v = -5: (v ^ neg) - neg is 5, so 3 bits, and v + neg is -6, whose low 3 bits are
    // 010.
    const int neg = v >> 31;
    const int bits = 32 - __builtin_clz(static_cast<unsigned>((v ^ neg) - neg));
    const uint32_t e = encode[(run << 4) | bits];
    const uint32_t value = static_cast<uint32_t>(v + neg) & ((1u << bits) - 1u);
    s.Put(((e >> 8) << bits) | value, static_cast<int>(e & 0xFF) + bits);
    k = next;
  }
  if (k < 63) s.Put(encode[0] >> 8, static_cast<int>(encode[0] & 0xFF));
}

/* Bit k (1-63) set when the zigzag coefficient k of the block is nonzero. */
template <class T, int S = 1>
uint64_t NonzeroMask(const T* block) {
  uint64_t nonzero = 0;
  // The block is in natural order and the map in zigzag order, hence the lookup. Bit 0 stays clear
  // because the DC coefficient is coded separately as a difference.
  for (int k = 1; k < 64; ++k) nonzero |= static_cast<uint64_t>(block[jpgZigzag[k] * S] != 0) << k;
  return nonzero;
}

template <class T, int S = 1>
void EncodeACSink(BitSink& s, const T* block, const JPGHuffTable* ac) {
  EncodeACSink<T, S>(s, block, ac, NonzeroMask<T, S>(block));
}

/* Forward DCT and quantisation of one block in place (rows, then columns
 * with quantisation), through lane 0 of the eight-block kernel. */
void ForwardDCTQuant(int32_t* d, const float* inverse) {
  alignas(64) uint8_t samples[512] = {};
  alignas(64) int16_t coef[512];
  uint64_t masks[8];
  // The fetches have already subtracted 128, but the kernel does its own level shift, so it is
  // added back here. Sample k of lane 0 sits at k * 8; the other seven lanes stay zero and their
  // results are ignored.
  for (int k = 0; k < 64; ++k) samples[k * 8] = static_cast<uint8_t>(d[k] + 128);
  jpgForwardDCTLanes(samples, inverse, coef, masks);
  // The kernel delivers zigzag order, while CodeBlock and NonzeroMask look coefficients up in
  // natural order, so the result is put back. The kernel's masks are dropped, and the coder builds
  // its own from the block.
  for (int z = 0; z < 64; ++z) d[jpgZigzag[z]] = coef[z * 8];
}

}  // namespace

void* jpgAlloc(uint64_t size, bool zero) {
  // The allocator takes a 32-bit size, so a larger request is refused here rather than cut down by
  // the cast. A size of 0 also gives null.
  if (size == 0 || size > UINT64_C(0xFFFFFFFF)) return nullptr;
  return AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), zero ? OV_ALLOC_ZEROFILL : 0);
}

void jpgFree(void* p) { FreeMemoryInternal(p); }

void jpgWriteU16BE(uint32_t value, uint8_t* buffer, uint64_t* position) {
  buffer[*position] = static_cast<uint8_t>(value >> 8);
  buffer[*position + 1] = static_cast<uint8_t>(value);
  *position += 2;
}

void jpgWriteU32BE(uint32_t value, uint8_t* buffer, uint64_t* position) {
  buffer[*position] = static_cast<uint8_t>(value >> 24);
  buffer[*position + 1] = static_cast<uint8_t>(value >> 16);
  buffer[*position + 2] = static_cast<uint8_t>(value >> 8);
  buffer[*position + 3] = static_cast<uint8_t>(value);
  *position += 4;
}

void jpgStoreU16BE(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

int jpgInitBaselineDCTQuantTb(JPGQuantTable** pPair, int quality) {
  OV_LOG(0x80000004, "In\n");
  if (!pPair) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  const int q = quality;
  // The + 1 keeps d above 0 at quality 0, where it is 0.021 squared, about 0.00044. The steps are
  // then huge before they are limited to 255.
  const int a = q + 1;
  float d;
  if (a <= 50) {
    d = (static_cast<float>(a) * 0.021f) / 50.0f * 50.0f;
    d = d * d;
  } else if (a <= 75) {
    d = fmaf(32.0f, (static_cast<float>(q - 49) * 0.045f) / 25.0f, 1.0f);
  } else if (a <= 90) {
    d = fmaf(20.0f, (static_cast<float>(q - 74) * 1.5f) / 15.0f, 1.44f);
  } else {
    d = fmaf(12.0f, (static_cast<float>(q - 89) * 6.0f) / 10.0f, 31.44f);
  }
  const float r = 1.0f / d;
  // For d above 1 the base step is raised before the division, so small steps do not all collapse
  // to 0. At quality 75, d is 3.44 and b is 2: a base step of 16 gives 18 / 3.44, truncated to 5.
  const int b = d > 1.0f ? static_cast<int>(d) - 1 : 0;
  const uint8_t* base[2] = {jpgStdQuantLuma, jpgStdQuantChroma};
  for (int t = 0; t < 2; ++t) {
    JPGQuantTable* table = pPair[t];
    if (!table) continue;
    for (int i = 0; i < 64; ++i) {
      int v = static_cast<int>(static_cast<float>(base[t][i] + b) * r);
      const int z = jpgZigzag[i];
      // fmaf rounds once. A separate multiplication and addition could round differently and
      // truncate to another step, which would change the streams.
      if (z <= 6)
        v = static_cast<int>(fmaf(static_cast<float>(v), 0.9f, 0.5f));
      else if (z <= 15)
        v = static_cast<int>(fmaf(static_cast<float>(v), 0.95f, 0.5f));
      // Steps are stored as 8-bit values, and a step of 0 would leave the quantiser without a
      // divisor, so the range is held at 1 to 255.
      if (v > 255) v = 255;
      if (v <= 0) v = 1;
      table->step[i] = static_cast<uint8_t>(v);
    }
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", JPG_OK);
  return JPG_OK;
}

// Copies a table's definition and makes position the inverse of values: symbol values[k] has index
// k. The memset also clears the codes and sizes, so jpgBuildHuffTb has to run before the table can
// code anything.
static void FillStdHuff(JPGHuffTable* t, const uint8_t* bits, const uint8_t* values) {
  memset(t, 0, sizeof(*t));
  int count = 0;
  for (int i = 0; i < 16; ++i) {
    t->bits[i] = bits[i];
    count += bits[i];
  }
  t->count = count;
  for (int k = 0; k < count; ++k) {
    t->values[k] = values[k];
    t->position[values[k]] = static_cast<uint8_t>(k);
  }
}

int jpgInitBaselineDCTHuffmanTb(JPGHuffTable** pDc, JPGHuffTable** pAc) {
  OV_LOG(0x80000004, "In\n");
  if (!pDc || !pAc) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  if (pDc[0]) FillStdHuff(pDc[0], jpgStdDcLumaBits, jpgStdDcLumaValues);
  if (pDc[1]) FillStdHuff(pDc[1], jpgStdDcChromaBits, jpgStdDcChromaValues);
  if (pAc[0]) FillStdHuff(pAc[0], jpgStdAcLumaBits, jpgStdAcLumaValues);
  if (pAc[1]) FillStdHuff(pAc[1], jpgStdAcChromaBits, jpgStdAcChromaValues);
  OV_LOG(0x80000004, "MSGOut: %d\n", JPG_OK);
  return JPG_OK;
}

// Derives the integer divisor and its reciprocal from each step, both in the natural order of
// step. shift removes the fraction bits of the scale factors, and round makes that shift round to
// nearest; with shift 0 nothing is added.
int jpgBuildQuantTb(int flag, JPGQuantTable* table, int shift) {
  (void)flag;
  if (!table) return JPG_ERR_PARAM;
  const int32_t round = shift > 0 ? (1 << (shift - 1)) : 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t v = (table->step[i] * jpgAANScale[i] + round) >> shift;
    table->scaled[i] = v;
    /* 1 / divisor rounded up: see the encoder kernels for why the product
     * truncates like the division */
    const int32_t dv = v > 0 ? v : 1;
    float inv = 1.0f / static_cast<float>(dv);
    // Rounding to nearest can leave inv just below the true reciprocal. A coefficient equal to the
    // divisor could then give slightly less than 1 and truncate to 0, so inv moves up to the next
    // float.
    if (static_cast<double>(inv) * dv < 1.0) inv = std::nextafter(inv, 2.0f);
    table->inverse[i] = inv;
  }
  /* An encoder divisor of 0 cannot arise from steps of at least 1, but a
   * decoder table may hold zero steps: its multiplier 0 is harmless. */
  return JPG_OK;
}

// Records for each number n of leading one bits the index of the first code that starts with that
// many. Codes must already be assigned and ascending. For 00, 01, 10 and 110 the starts are 0, 2
// and 3 for n = 0, 1 and 2, and the remaining groups hold the count, 4.
int jpgSortHuffTb(JPGHuffTable* t) {
  if (!t) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_OK;
  }
  t->groupStart[0] = 0;
  const int count = t->count < 0 ? 0 : (t->count > 256 ? 256 : t->count);
  for (int n = 1; n <= 16; ++n) t->groupStart[n] = static_cast<uint8_t>(count > 255 ? 255 : count);
  int prevN = 0;
  for (int k = 0; k < count; ++k) {
    const int size = t->sizes[k];
    int n = 0;
    for (int b = size - 1; b >= 0 && ((t->codes[k] >> b) & 1); --b) ++n;
    // An entry is written only where n changes, which gives the first index of a group. At k = 0 a
    // group of n = 0 needs no write, as groupStart[0] is already 0.
    if (k == 0 ? n != 0 : n != prevN) t->groupStart[n] = static_cast<uint8_t>(k);
    prevN = n;
  }
  OV_LOG(0x80000004, "MSGOut: %d, Return: JPGMsg_Ok\n", JPG_OK);
  return JPG_OK;
}

int jpgBuildHuffTb(JPGHuffTable* t) {
  if (!t) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_OK;
  }
  const int count = t->count < 0 ? 0 : (t->count > 256 ? 256 : t->count);
  if (count >= 1) {
    uint32_t code = 0;
    int k = 0;
    // Codes of one length count upwards, and moving to the next length appends a 0 bit. Two codes
    // of 2 bits are 00 and 01; the counter then goes from 2 to 4, so the 3-bit codes begin at 100.
    // No code can therefore be the prefix of another.
    for (int len = 1; len <= 16; ++len) {
      for (int i = 0; i < t->bits[len - 1] && k < count; ++i) {
        t->codes[k] = static_cast<uint16_t>(code);
        t->sizes[k] = static_cast<uint8_t>(len);
        ++k;
        ++code;
      }
      code <<= 1;
    }
  }
  // This needs the codes and sizes just assigned, so it cannot move above the loop.
  jpgSortHuffTb(t);
  memset(t->fast, 255, sizeof(t->fast));
  int shortCount = 0;
  for (int k = 0; k < count; ++k) {
    const int len = t->sizes[k];
    if (len < 1 || len > 8) continue;
    ++shortCount;
    // A short code claims each byte value that begins with it: 101 with length 3 fills A0 to BF,
    // 32 entries. Entries left at 255 match no code of up to 8 bits.
    const uint32_t first = static_cast<uint32_t>(t->codes[k]) << (8 - len);
    const uint32_t n = 1u << (8 - len);
    for (uint32_t j = 0; j < n && first + j < 256; ++j) t->fast[first + j] = static_cast<uint8_t>(k);
  }
  t->shortCount = shortCount;
  // Joins code and size by symbol, so the lane coder needs one load instead of going through
  // position. It must be rebuilt whenever the codes change.
  for (int v = 0; v < 256; ++v) {
    const int p = t->position[v];
    t->encode[v] = (static_cast<uint32_t>(t->codes[p]) << 8) | t->sizes[p];
  }
  OV_LOG(0x80000004, "MSGOut: %d, Return: JPGMsg_Ok\n", JPG_OK);
  return JPG_OK;
}

// Tables 0-2 give Y, 3-5 Cb and 6-8 Cr, each from R, G and B. With 12 fraction bits the Y factors
// become 1225, 2404 and 467, which add up to exactly 4096, so white stays 255.
void jpgInitRGBToYCbCrTables(int32_t tables[9][256], int fractionBits) {
  const double one = static_cast<double>(1 << fractionBits);
  static const double c[9] = {0.299, 0.587, 0.114, -0.16876, -0.33124, 0.5, 0.5, -0.41868, -0.08132};
  for (int t = 0; t < 9; ++t) {
    const int32_t k = static_cast<int32_t>(one * c[t] + 0.5);
    // The offset of 128 for Cb and Cr sits in one table of the three, because the three entries
    // are added and it must count once.
    const int32_t base = (t == 5 || t == 8) ? (128 << fractionBits) : 0;
    for (int v = 0; v < 256; ++v) tables[t][v] = base + v * k;
  }
}

// Completes a partial MCU row by repeating the edge: with width 13 and paddedWidth 16, pixel 12 is
// copied to columns 13 to 15. Repetition avoids an artificial step at the picture's edge, which
// would cost high-frequency coefficients. width and lines must be at least 1, since a last pixel
// and a last line are read.
void jpgPadMCURows(const uint8_t* src, int64_t srcStride, uint8_t* work, int64_t workStride, int bitsPerSample,
                   int bytesPerPixel, int width, int lines, int paddedWidth, int mcuHeight) {
  (void)bitsPerSample;
  const int64_t rowBytes = static_cast<int64_t>(width) * bytesPerPixel;
  for (int y = 0; y < lines; ++y) {
    uint8_t* dst = work + y * workStride;
    memcpy(dst, src + y * srcStride, rowBytes);
    const uint8_t* last = dst + rowBytes - bytesPerPixel;
    for (int x = width; x < paddedWidth; ++x) memcpy(dst + static_cast<int64_t>(x) * bytesPerPixel, last, bytesPerPixel);
  }
  const int64_t padded = static_cast<int64_t>(paddedWidth) * bytesPerPixel;
  // Runs after the right-hand padding so that the repeated line already has its full padded width.
  for (int y = lines; y < mcuHeight; ++y) memcpy(work + y * workStride, work + (lines - 1) * workStride, padded);
}

namespace {

/* Every fetch below writes sample k of a block at out[k * OS]: OS 1 for
 * a block on its own, 8 for one lane of the eight-MCU buffers. */
template <int OS>
void FetchGray(const uint8_t* topLeft, int64_t stride, int32_t* out, int bytesPerPixel, const OVJPGJob* job) {
  // Subsampling takes every hr-th pixel of every vr-th line without averaging. In a 16 x 16 MCU,
  // repeats of 2 give one block and repeats of 1 give four, stored left to right and then
  // downwards.
  const int hr = job->hRepeat[0], vr = job->vRepeat[0];
  for (int by = 0; by * 8 * vr < job->mcuHeight; ++by)
    for (int bx = 0; bx * 8 * hr < job->mcuWidth; ++bx, out += 64 * OS)
      for (int i = 0; i < 8; ++i) {
        const uint8_t* row = topLeft + (static_cast<int64_t>(by) * 8 * vr + i * vr) * stride +
                             static_cast<int64_t>(bx) * 8 * hr * bytesPerPixel;
        for (int j = 0; j < 8; ++j) out[(i * 8 + j) * OS] = static_cast<int32_t>(row[j * hr * bytesPerPixel]) - 128;
      }
}

/* One component's blocks of an MCU from RGB samples. The table sum
 * tR[r] + tG[g] + tB[b] is base + r kR + g kG + b kB (each table is a base
 * plus a multiple of its index), computed as such so that the eight
 * samples of a block row are converted together. */
template <int STEP, int OS, int P0 = -1, int P1 = -1, int P2 = -1>
void FetchComponent(const uint8_t* topLeft, int64_t stride, int32_t* out, int hr, int vr, int mcuWidth,
                    int mcuHeight, int bytesPerPixel, int q0, int q1, int q2, const int32_t* tR, const int32_t* tG,
                    const int32_t* tB) {
  /* 0 and -1: a step and byte positions known only at run time */
  const int step = STEP ? STEP : hr * bytesPerPixel;
  const int p0 = P0 >= 0 ? P0 : q0, p1 = P1 >= 0 ? P1 : q1, p2 = P2 >= 0 ? P2 : q2;
  // The factors are recovered from the tables as the difference of entries 1 and 0, so this works
  // only while each table stays linear in its index.
  const int32_t kR = tR[1] - tR[0], kG = tG[1] - tG[0], kB = tB[1] - tB[0];
  const int32_t base = tR[0] + tG[0] + tB[0];
  for (int by = 0; by * 8 * vr < mcuHeight; ++by)
    for (int bx = 0; bx * 8 * hr < mcuWidth; ++bx, out += 64 * OS)
      for (int i = 0; i < 8; ++i) {
        const uint8_t* row = topLeft + (static_cast<int64_t>(by) * 8 * vr + i * vr) * stride +
                             static_cast<int64_t>(bx) * 8 * hr * bytesPerPixel;
        int32_t v[8];
        for (int j = 0; j < 8; ++j) {
          const uint8_t* px = row + j * step;
          // The shift is fixed at 12, so the tables must have been built with that many fraction
          // bits. For Cb and Cr the sum then runs from 2558 to 1046528, which shifts to 0 to 255,
          // so no clamp is needed before the level shift.
          v[j] = ((base + px[p0] * kR + px[p1] * kG + px[p2] * kB) >> 12) - 128;
        }
        for (int j = 0; j < 8; ++j) out[(i * 8 + j) * OS] = v[j];
      }
}

/* Colour samples of an MCU, component c's first block at out[c]. */
template <int OS>
void FetchColor(const uint8_t* topLeft, int64_t stride, int32_t* const* out, int bytesPerPixel, const int* pos,
                const OVJPGJob* job) {
  const int p0 = pos[0], p1 = pos[1], p2 = pos[2];
  for (int c = 0; c < 3; ++c) {
    const int hr = job->hRepeat[c], vr = job->vRepeat[c];
    const int32_t* tR = jpgRGBToYCbCrTables[c * 3 + 0];
    const int32_t* tG = jpgRGBToYCbCrTables[c * 3 + 1];
    const int32_t* tB = jpgRGBToYCbCrTables[c * 3 + 2];
    const int step = hr * bytesPerPixel;
    const int w = job->mcuWidth, h = job->mcuHeight;
    int32_t* o = out[c];
    // Here each component is one pixel channel taken as it is, matching the marker that
    // jpgWriteJFIFInfo writes for such a job, with no YCbCr conversion.
    if (job->adobe) {
      const int posc = pos[c];
      for (int by = 0; by * 8 * vr < h; ++by)
        for (int bx = 0; bx * 8 * hr < w; ++bx, o += 64 * OS)
          for (int i = 0; i < 8; ++i) {
            const uint8_t* row = topLeft + (static_cast<int64_t>(by) * 8 * vr + i * vr) * stride +
                                 static_cast<int64_t>(bx) * 8 * hr * bytesPerPixel;
            for (int j = 0; j < 8; ++j) o[(i * 8 + j) * OS] = static_cast<int32_t>(row[j * step + posc]) - 128;
          }
      continue;
    }
#define OV_FETCH(S, A, B, C) \
  FetchComponent<S, OS, A, B, C>(topLeft, stride, o, hr, vr, w, h, bytesPerPixel, p0, p1, p2, tR, tG, tB)
    const int order = p0 == 0 && p1 == 1 && p2 == 2 ? 1 : p0 == 2 && p1 == 1 && p2 == 0 ? 2 : 0;
    // order is below 4, so step * 4 + order is a distinct key for each pair. Step 6 with order 2,
    // for instance, is three-byte pixels in reversed channel order at half horizontal resolution.
    // Fixed steps and positions let the compiler specialise the inner loop; the default gives the
    // same samples from run-time values.
    switch (step * 4 + order) {
      case 3 * 4 + 1: OV_FETCH(3, 0, 1, 2); break;
      case 3 * 4 + 2: OV_FETCH(3, 2, 1, 0); break;
      case 6 * 4 + 1: OV_FETCH(6, 0, 1, 2); break;
      case 6 * 4 + 2: OV_FETCH(6, 2, 1, 0); break;
      case 4 * 4 + 1: OV_FETCH(4, 0, 1, 2); break;
      case 4 * 4 + 2: OV_FETCH(4, 2, 1, 0); break;
      case 8 * 4 + 1: OV_FETCH(8, 0, 1, 2); break;
      case 8 * 4 + 2: OV_FETCH(8, 2, 1, 0); break;
      default: OV_FETCH(0, -1, -1, -1);
    }
#undef OV_FETCH
  }
}

}  // namespace

void jpgFetchBlocksGray(const uint8_t* topLeft, int64_t stride, JPGBlocks* blocks, int bytesPerPixel,
                        const OVJPGJob* job) {
  FetchGray<1>(topLeft, stride, blocks[0].coef, bytesPerPixel, job);
}

void jpgFetchBlocksColor(const uint8_t* topLeft, int64_t stride, JPGBlocks* blocks, int bytesPerPixel,
                         const int* pos, const OVJPGJob* job) {
  int32_t* out[3] = {blocks[0].coef, blocks[1].coef, blocks[2].coef};
  FetchColor<1>(topLeft, stride, out, bytesPerPixel, pos, job);
}

// Opens and closes a sink for a single code, so calls can follow one another on the same buffer. n
// may be at most 31, and the four bytes from position on must be writable, as must the open byte
// after the stored bits.
void jpgPutBits(uint32_t code, int n, uint8_t* buffer, uint32_t* position, int32_t* bitCount) {
  BitSink s;
  s.Init(buffer, *position, *bitCount);
  s.Put(code, n);
  s.Finish(position, bitCount);
}

void jpgEncodeACBlock(uint8_t* buffer, uint32_t* position, int32_t* bitCount, const int32_t* block,
                      const JPGHuffTable* ac) {
  BitSink s;
  s.Init(buffer, *position, *bitCount);
  EncodeACSink(s, block, ac);
  s.Finish(position, bitCount);
}

// Replaces the samples by quantised coefficients in the same memory, so it may run only once for
// each fetched MCU.
void jpgTransformMCU(JPGBlocks* blocks, const OVJPGJob* job) {
  for (int c = 0; c < job->components; ++c) {
    const JPGQuantTable* q = job->quant[job->quantIndex[c]];
    for (int b = 0; b < blocks[c].count; ++b) ForwardDCTQuant(blocks[c].coef + b * 64, q->inverse);
  }
}

namespace {

// The DC coefficient is coded as the difference from the component's previous block, so blocks
// must come in stream order. With a prediction of 10 and a value of 7 the difference is -3: size
// 2, then bits 00. An equal value gives size 0 and no further bits.
template <class T, int S = 1>
inline void CodeBlock(BitSink& s, const T* blk, int32_t* dcPred, const JPGHuffTable* dc, const JPGHuffTable* ac) {
  const int32_t diff = blk[0] - *dcPred;
  *dcPred = blk[0];
  const int mag = diff < 0 ? -diff : diff;
  const int bits = BitCount(mag);
  PutSymbol(s, dc, bits);
  s.Put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), bits);
  EncodeACSink<T, S>(s, blk, ac);
}

inline void CodeBlockMasked(BitSink& s, const int16_t* blk, uint64_t nonzero, int32_t* dcPred, const JPGHuffTable* dc,
                            const JPGHuffTable* ac) {
  const int32_t diff = blk[0] - *dcPred;
  *dcPred = blk[0];
  const int32_t neg = diff >> 31;
  const int bits = BitCount((diff ^ neg) - neg);
  const uint32_t e = dc->encode[bits];
  // Code and value bits go out in one call, so their lengths together must stay within the 31 bits
  // that Put accepts.
  s.Put(((e >> 8) << bits) | (static_cast<uint32_t>(diff + neg) & ((1u << bits) - 1u)),
        static_cast<int>(e & 0xFF) + bits);
  EncodeACZigzag(s, blk, ac->encode, nonzero);
}

}  // namespace

// The state is copied into a local sink and written back once at the end. Space for the whole MCU
// has to be reserved beforehand, since the sink does not look at seg->length.
void jpgCodeMCU(JPGSegment* seg, const JPGBlocks* blocks, const OVJPGJob* job) {
  BitSink s;
  s.Init(seg->data, seg->position, seg->bitCount);
  for (int c = 0; c < job->components; ++c)
    for (int b = 0; b < blocks[c].count; ++b)
      CodeBlock(s, blocks[c].coef + b * 64, &seg->dcPred[c], job->dcTable[job->dcIndex[c]],
                job->acTable[job->acIndex[c]]);
  s.Finish(&seg->position, &seg->bitCount);
}

void jpgCodeMCULanes(JPGSegment* seg, const int16_t* group, const uint64_t* masks, int lane, const OVJPGJob* job) {
  BitSink s;
  s.Init(seg->data, seg->position, seg->bitCount);
  const int16_t* blk = group + lane;
  const uint64_t* mask = masks + lane;
  for (int c = 0; c < job->components; ++c) {
    const int n = job->h[c] * job->v[c];
    // Each block position holds 64 coefficients for 8 lanes, so the same lane's next block lies
    // 512 values on and its mask 8 entries on. An MCU of 4 + 1 + 1 blocks spans 3072 coefficients
    // and 48 masks. The lanes share dcPred, so they must be coded in picture order.
    for (int b = 0; b < n; ++b, blk += 512, mask += 8)
      CodeBlockMasked(s, blk, *mask, &seg->dcPred[c], job->dcTable[job->dcIndex[c]], job->acTable[job->acIndex[c]]);
  }
  s.Finish(&seg->position, &seg->bitCount);
}

void jpgEncodeMCU(JPGSegment* seg, const OVJPGJob* job) {
  jpgTransformMCU(seg->blocks, job);
  jpgCodeMCU(seg, seg->blocks, job);
}

// Returns a zero-filled buffer with more room, or the old one if more than step bytes are still
// free. Each allocation has 4 bytes beyond the reported capacity. On failure the result is null,
// and old and capacity are unchanged, so the caller still owns the old buffer; on success a
// replaced buffer has been freed.
uint8_t* jpgGrowBuffer(uint8_t* old, uint64_t used, uint32_t* capacity, uint64_t firstSize, uint64_t step) {
  if (old && *capacity > used && *capacity - used > step) return old;
  if (!old || *capacity == 0) {
    if (firstSize + 4 > UINT64_C(0xFFFFFFFF)) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(jpgAlloc(firstSize + 4, true));
    if (!p) return nullptr;
    if (old) jpgFree(old);
    *capacity = static_cast<uint32_t>(firstSize);
    return p;
  }
  const uint64_t newCap = static_cast<uint64_t>(*capacity) + step;
  if (newCap + 4 > UINT64_C(0xFFFFFFFF) || used >= newCap) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(jpgAlloc(newCap + 4, true));
  if (!p) return nullptr;
  // One byte past used is copied too, because it may be the open byte holding bits not yet counted
  // in position.
  const uint64_t keep = used + 1 <= *capacity ? used + 1 : used;
  memcpy(p, old, keep);
  jpgFree(old);
  *capacity = static_cast<uint32_t>(newCap);
  return p;
}

// The zero fill starts the segment at bit 0 with DC predictions of 0. The counter goes up only
// once both allocations have succeeded. Linking the segment into a list is left to the caller.
JPGSegment* jpgNewSegment(int32_t* counter, uint64_t firstSize, uint64_t step) {
  (void)step;
  if (!counter || *counter < 0) return nullptr;
  JPGSegment* seg = static_cast<JPGSegment*>(jpgAlloc(sizeof(JPGSegment), true));
  if (!seg) return nullptr;
  uint32_t cap = 0;
  seg->data = jpgGrowBuffer(nullptr, 0, &cap, firstSize, step);
  if (!seg->data) {
    jpgFree(seg);
    return nullptr;
  }
  seg->length = cap;
  ++*counter;
  return seg;
}

int jpgEnsureSegment(JPGSegment* seg, uint64_t bytes) {
  const uint64_t need = static_cast<uint64_t>(seg->position) + bytes + 2;
  if (static_cast<uint64_t>(seg->length) >= need) return JPG_OK;
  if (need > UINT64_C(0xFFFFFFF0)) return JPG_ERR_MEMORY;
  /* grown at least by its capacity, so a long image is not copied over and
   * over */
  uint32_t cap = seg->length;
  const uint64_t more = need - cap;
  // With a capacity of 1 MiB and slightly more needed, the step is 1 MiB and the buffer doubles. A
  // shortfall larger than the whole capacity is added exactly.
  uint64_t step = more > cap ? more : (cap > (1u << 20) ? cap : (1u << 20));
  if (cap + step > UINT64_C(0xFFFFFFF0)) step = UINT64_C(0xFFFFFFF0) - cap;
  uint8_t* p = jpgGrowBuffer(seg->data, seg->position, &cap, cap, step);
  if (!p) return JPG_ERR_MEMORY;
  // The data may have moved, so pointers taken from seg->data before this call are no longer
  // valid.
  seg->data = p;
  seg->length = cap;
  // Near the 32-bit limit step is cut down, and jpgGrowBuffer can then return the old buffer with
  // its capacity unchanged, so the size is tested once more.
  return cap >= need ? JPG_OK : JPG_ERR_MEMORY;
}

int jpgReserveSegment(JPGSegment* seg) { return jpgEnsureSegment(seg, JPG_MCU_RESERVE); }

namespace {

/* Bit string t of a join: its bytes, and where it starts and ends in the
 * segment, counted in bits. */
struct JoinPart {
  const uint8_t* data;
  uint64_t first, end;
};

/* Byte b of the joined segment from the bits around it: the segment's own
 * bits before start, the strings' bits, zero bits after the last one. */
uint8_t JoinedByte(const uint8_t* seg, uint64_t start, const JoinPart* parts, int n, int t, uint64_t b) {
  uint32_t v = 0;
  for (uint64_t bit = 8 * b; bit < 8 * b + 8; ++bit) {
    int x = 0;
    if (bit < start) {
      x = (seg[b] >> (7 - (bit & 7))) & 1;
    } else {
      while (t < n && bit >= parts[t].end) ++t;
      if (t < n) {
        const uint64_t k = bit - parts[t].first;
        x = (parts[t].data[k >> 3] >> (7 - (k & 7))) & 1;
      }
    }
    v = (v << 1) | static_cast<uint32_t>(x);
  }
  return static_cast<uint8_t>(v);
}

}  // namespace

// Appends bit strings that each start at bit 0 of their own buffer. The running sum of lengths
// fixes each one's place first, so they can be copied in parallel. The parts are only read and
// stay the caller's, and the segment's dcPred is left as it was.
int jpgJoinParts(JPGSegment* seg, const JPGSegment* const* parts, int n) {
  if (n <= 0) return JPG_OK;
  std::vector<JoinPart> at;
  try {
    at.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return JPG_ERR_MEMORY; /* the segment as it was; the caller ends the job */
  }
  const uint64_t start = static_cast<uint64_t>(seg->position) * 8 + static_cast<uint64_t>(seg->bitCount);
  uint64_t bit = start;
  for (int t = 0; t < n; ++t) {
    at[t].data = parts[t]->data;
    at[t].first = bit;
    bit += static_cast<uint64_t>(parts[t]->position) * 8 + static_cast<uint64_t>(parts[t]->bitCount);
    at[t].end = bit;
  }
  const uint64_t end = bit;
  if (end / 8 + JPG_MCU_RESERVE > UINT64_C(0xFFFFFFF0)) return JPG_ERR_MEMORY;
  const int rc = jpgEnsureSegment(seg, end / 8 - seg->position + JPG_MCU_RESERVE);
  if (rc != JPG_OK) return rc;
  // Fetched after the growth above, which may have replaced the buffer.
  uint8_t* out = seg->data;
  /* String t writes the bytes whose first bit is its own (the first string
   * also the open byte of the segment); a byte that reaches into the next
   * string is put together bit by bit. */
  const int threads = n < omp_get_max_threads() ? n : omp_get_max_threads();
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (end - start > (1u << 16))
  for (int t = 0; t < n; ++t) {
    const JoinPart& p = at[t];
    // With start at bit 83 and a first string of 20 bits, that string covers bits 83 to 102 and
    // writes bytes 10 to 12. The next string begins at bit 103 but writes from byte 13 on. Each
    // byte thus has one writer, and threads do not touch each other's output.
    const uint64_t b0 = t == 0 ? start / 8 : (p.first + 7) / 8;
    const uint64_t b1 = (p.end + 7) / 8; /* bytes [b0, b1) */
    uint64_t b = b0;
    // True only for the first string when the segment has an open byte. JoinedByte reads the old
    // bits from that byte before it is replaced.
    if (b < b1 && 8 * b < p.first) {
      out[b] = JoinedByte(out, start, at.data(), n, t, b);
      ++b;
    }
    /* whole bytes inside the string */
    const uint64_t whole = p.end / 8 > b ? p.end / 8 : b;
    if (b < whole) {
      const uint64_t s = 8 * b - p.first;
      const uint8_t* d = p.data + (s >> 3);
      const int r = static_cast<int>(s & 7);
      uint8_t* o = out + b;
      const uint64_t count = whole - b;
      if (r == 0) {
        memcpy(o, d, count);
      } else {
        // r is the bit offset in the source, so each output byte takes the low bits of one byte
        // and the high bits of the next. Reading d[i + 1] stays within the string, because a whole
        // output byte ends no later than the string does.
        for (uint64_t i = 0; i < count; ++i) o[i] = static_cast<uint8_t>((d[i] << r) | (d[i + 1] >> (8 - r)));
      }
      b = whole;
    }
    for (; b < b1; ++b) out[b] = JoinedByte(out, start, at.data(), n, t, b);
  }
  seg->position = static_cast<uint32_t>(end / 8);
  seg->bitCount = static_cast<int32_t>(end & 7);
  // Without open bits the byte at position is cleared, as BitSink::Finish does.
  if ((end & 7) == 0) out[end / 8] = 0;
  return JPG_OK;
}

void jpgFreeSegments(JPGSegment* first) {
  while (first) {
    // The link is read before the node that holds it is freed.
    JPGSegment* next = first->next;
    jpgFree(first->data);
    jpgFree(first);
    first = next;
  }
}

// Empties the job for another run but does not free the job itself. Owned pointers are reset to
// null after freeing, so a second call does not free them twice.
void jpgClearJob(OVJPGJob* job) {
  if (!job) return;
  jpgFree(job->stream);
  job->stream = nullptr;
  job->streamLength = 0;
  job->compact = 0;
  jpgFreeSegments(job->segmentHead);
  job->segmentHead = job->segmentTail = nullptr;
  job->segmentCount = job->segmentsDone = 0;
  job->restartInterval = 0;
  job->bytesPerPixel = job->channelSeq = job->components = job->precision = 0;
  job->width = job->height = job->xDensity = job->yDensity = job->adobe = job->sofMarker = 0;
  memset(job->h, 0, 4);
  memset(job->v, 0, 4);
  memset(job->hRepeat, 0, 4);
  memset(job->vRepeat, 0, 4);
  job->mcuWidth = job->mcuHeight = 8;
  // 255 lies outside the four table slots and marks an index not yet assigned; the indices must be
  // set before an MCU is transformed or coded.
  memset(job->quantIndex, 255, 4);
  memset(job->dcIndex, 255, 4);
  memset(job->acIndex, 255, 4);
  for (int i = 0; i < 4; ++i) {
    jpgFree(job->quant[i]);
    jpgFree(job->dcTable[i]);
    jpgFree(job->acTable[i]);
    job->quant[i] = nullptr;
    job->dcTable[i] = nullptr;
    job->acTable[i] = nullptr;
  }
  jpgFree(job->zeroPositions);
  job->zeroPositions = nullptr;
  job->resumeMcu = 0;
}

namespace {

/* Whether any byte of the word is FF. */
inline bool HasFF(uint64_t w) {
  // Inverting turns FF into 00, and the next line tests for a zero byte: 00 - 01 borrows and sets
  // the top bit, while FE becomes 01 and leaves it clear. A borrow can disturb only bytes above a
  // real zero, so the yes or no is exact.
  const uint64_t x = ~w;
  return ((x - UINT64_C(0x0101010101010101)) & ~x & UINT64_C(0x8080808080808080)) != 0;
}

uint64_t CountFF(const uint8_t* d, uint64_t n) {
  uint64_t count = 0;
  for (uint64_t i = 0; i < n; ++i) count += d[i] == 0xFF;
  return count;
}

/* n bytes with a 00 after every FF; words without FF are copied whole. */
void CopyStuffed(const uint8_t* d, uint64_t n, uint8_t* out) {
  uint64_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      memcpy(&w, d + i, 8);
      if (!HasFF(w)) {
        memcpy(out, &w, 8);
        out += 8;
        i += 8;
        continue;
      }
    }
    *out++ = d[i];
    if (d[i++] == 0xFF) *out++ = 0;
  }
}

}  // namespace

// Writes the headers, then the stuffed segment and the end marker, into a buffer that the job owns
// on return. A previous stream is freed first. Only the first segment of the list is written, so
// separately coded parts must have been joined into it.
int jpgWriteJFIFInfo(OVJPGJob* job) {
  OV_LOG(0x80000004, "In\n");
  if (!job) return JPG_ERR_PARAM;
  if (job->segmentCount == 0 || !job->segmentHead) return JPG_ERR_NOJOB;
  jpgFree(job->stream);
  job->stream = nullptr;
  job->streamLength = 0;
  uint32_t cap = 0;
  uint8_t* out = jpgGrowBuffer(nullptr, 0, &cap, 2u << 20, 1u << 20);
  if (!out) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate ECS\n", JPG_ERR_MEMORY);
    return JPG_ERR_MEMORY;
  }
  uint64_t pos = 0;
  jpgWriteU16BE(0xFFD8, out, &pos);
  if (!job->adobe) {
    jpgWriteU16BE(0xFFE0, out, &pos);
    jpgWriteU16BE(16, out, &pos);
    memcpy(out + pos, "JFIF", 5);
    pos += 5;
    out[pos++] = 1;
    out[pos++] = 0;
    out[pos++] = 1;
    jpgWriteU16BE(static_cast<uint32_t>(job->xDensity) & 0xFFFF, out, &pos);
    jpgWriteU16BE(static_cast<uint32_t>(job->yDensity) & 0xFFFF, out, &pos);
    out[pos++] = 0;
    out[pos++] = 0;
  } else {
    jpgWriteU16BE(0xFFEE, out, &pos);
    jpgWriteU16BE(14, out, &pos);
    memcpy(out + pos, "Adobe", 5);
    pos += 5;
    // The seven zero bytes end with the transform flag; 0 tells the decoder that the components
    // are not YCbCr.
    memset(out + pos, 0, 7);
    pos += 7;
  }
  jpgWriteU16BE(0xFFFE, out, &pos);
  jpgWriteU16BE(59, out, &pos);
  memcpy(out + pos, kComment, 57);
  pos += 57;
  for (int t = 0; t < 4; ++t) {
    if (!job->quant[t]) continue;
    jpgWriteU16BE(0xFFDB, out, &pos);
    jpgWriteU16BE(67, out, &pos);
    out[pos++] = static_cast<uint8_t>(t);
    // step is in natural order, while the stream wants zigzag order. The length of 67 is 2 length
    // bytes, 1 identifier and 64 steps.
    for (int k = 0; k < 64; ++k) out[pos++] = job->quant[t]->step[jpgZigzag[k]];
  }
  // Without a frame marker the call fails, but the headers written so far become job->stream, so
  // the job owns the buffer and jpgClearJob frees it.
  if (job->sofMarker == 0) {
    job->stream = out;
    job->streamLength = static_cast<uint32_t>(pos);
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  const int n = job->components;
  out[pos++] = 0xFF;
  out[pos++] = static_cast<uint8_t>(job->sofMarker);
  jpgWriteU16BE(8 + 3 * n, out, &pos);
  out[pos++] = 8;
  jpgWriteU16BE(static_cast<uint32_t>(job->height) & 0xFFFF, out, &pos);
  jpgWriteU16BE(static_cast<uint32_t>(job->width) & 0xFFFF, out, &pos);
  out[pos++] = static_cast<uint8_t>(n);
  for (int k = 0; k < n; ++k) {
    // Component identifiers count from 1 and must be the same in the scan header below, which uses
    // them to refer to these entries.
    out[pos++] = static_cast<uint8_t>(k + 1);
    out[pos++] = static_cast<uint8_t>((job->h[k] << 4) | job->v[k]);
    out[pos++] = job->quantIndex[k];
  }
  for (int cls = 0; cls < 2; ++cls)
    for (int t = 0; t < 4; ++t) {
      const JPGHuffTable* h = cls == 0 ? job->dcTable[t] : job->acTable[t];
      if (!h) continue;
      jpgWriteU16BE(0xFFC4, out, &pos);
      jpgWriteU16BE(19 + h->count, out, &pos);
      out[pos++] = static_cast<uint8_t>(cls == 0 ? t : (0x10 | t));
      memcpy(out + pos, h->bits, 16);
      pos += 16;
      // The values go out in code order. Together with the 16 length counts they let the decoder
      // rebuild the same codes as jpgBuildHuffTb. The length is 2 + 1 + 16 bytes plus the values.
      memcpy(out + pos, h->values, h->count);
      pos += h->count;
    }
  jpgWriteU16BE(0xFFDA, out, &pos);
  jpgWriteU16BE(6 + 2 * n, out, &pos);
  out[pos++] = static_cast<uint8_t>(n);
  for (int k = 0; k < n; ++k) {
    out[pos++] = static_cast<uint8_t>(k + 1);
    out[pos++] = static_cast<uint8_t>((job->dcIndex[k] << 4) | job->acIndex[k]);
  }
  out[pos++] = 0;
  out[pos++] = 63;
  out[pos++] = 0;
  /* The segment is stuffed in pieces side by side: each piece's FF bytes
   * are counted first, so the buffer is grown to the exact stuffed size
   * and every piece knows where it goes. */
  const JPGSegment* seg = job->segmentHead;
  // While coding, length is the buffer's capacity. Here that many bytes are stuffed and copied, so
  // it must hold the finished byte count by the time of this call.
  const uint64_t length = seg->length;
  const int pieces = length > (1u << 18) ? omp_get_max_threads() : 1;
  std::vector<uint64_t> pieceFF;
  try {
    pieceFF.assign(static_cast<size_t>(pieces) + 1, 0);
  } catch (const std::bad_alloc&) {
    jpgFree(out);
    OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate ECS\n", JPG_ERR_MEMORY);
    return JPG_ERR_MEMORY;
  }
  // Multiplying before dividing makes neighbouring pieces meet without a gap or overlap, and piece
  // number pieces starts exactly at length.
  const auto pieceStart = [&](int k) { return length * static_cast<uint64_t>(k) / static_cast<uint64_t>(pieces); };
#pragma omp parallel for schedule(static, 1) num_threads(pieces) if (pieces > 1)
  for (int k = 0; k < pieces; ++k) pieceFF[k + 1] = CountFF(seg->data + pieceStart(k), pieceStart(k + 1) - pieceStart(k));
  // Turns the counts into running totals: 2, 0 and 3 become 0, 2, 2 and 5, so pieceFF[k] is the
  // number of bytes inserted before piece k. Additions depend on their predecessor, so this loop
  // is not parallel.
  for (int k = 0; k < pieces; ++k) pieceFF[k + 1] += pieceFF[k];
  const uint64_t need = length + pieceFF[pieces] + (64u << 10);
  if (need + pos > UINT64_C(0xFFFFFFF0)) {
    jpgFree(out);
    OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate ECS\n", JPG_ERR_MEMORY);
    return JPG_ERR_MEMORY;
  }
  // need is passed as the step, so the result has at least that much room behind the headers,
  // including slack for the end marker. The headers up to pos are copied if the buffer moves.
  uint8_t* grown = jpgGrowBuffer(out, pos, &cap, 2u << 20, need);
  if (!grown) {
    jpgFree(out);
    OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate ECS\n", JPG_ERR_MEMORY);
    return JPG_ERR_MEMORY;
  }
  out = grown;
#pragma omp parallel for schedule(static, 1) num_threads(pieces) if (pieces > 1)
  for (int k = 0; k < pieces; ++k)
    CopyStuffed(seg->data + pieceStart(k), pieceStart(k + 1) - pieceStart(k), out + pos + pieceStart(k) + pieceFF[k]);
  pos += length + pieceFF[pieces];
  jpgWriteU16BE(0xFFD9, out, &pos);
  job->stream = out;
  job->streamLength = static_cast<uint32_t>(pos);
  OV_LOG(0x80000004, "MSGOut: %d\n", JPG_OK);
  return JPG_OK;
}

// Writes one APP1 segment with up to two text entries and advances position only on success. The
// caller provides the space. An empty text gets no entry; with both empty, a directory of 0
// entries remains.
int jpgWriteEXIFAPP1(const EXIFImageInfo* info, uint8_t* out, uint64_t* position) {
  if (!info || !out || !position) return JPG_ERR_PARAM;
  const uint32_t nS = static_cast<uint32_t>(strnlen(info->Software, 256));
  const uint32_t nA = static_cast<uint32_t>(strnlen(info->Artist, 256));
  const uint32_t entries = (nS ? 1 : 0) + (nA ? 1 : 0);
  // 22 is 2 length bytes, 6 for the signature, 8 for the TIFF header, 2 for the entry count and 4
  // for the next-directory offset. Each text adds a 12-byte entry, its characters and a
  // terminating zero: texts of 7 and 5 give 22 + 20 + 18 = 60.
  const uint32_t length = 22 + (nS ? 13 + nS : 0) + (nA ? 13 + nA : 0);
  uint64_t pos = *position;
  jpgWriteU16BE(0xFFE1, out, &pos);
  jpgWriteU16BE(length, out, &pos);
  memcpy(out + pos, "Exif\0\0", 6);
  pos += 6;
  const uint64_t tiff = pos;
  // MM declares big-endian order, which the U16BE and U32BE writers produce.
  memcpy(out + pos, "MM\0\x2A", 4);
  pos += 4;
  jpgWriteU32BE(8, out, &pos);
  jpgWriteU16BE(entries, out, &pos);
  // Offsets count from the TIFF header, not from the marker. With two entries the texts start at
  // 38; a first text of 7 characters takes 8 bytes, so the second starts at 46. The texts must
  // therefore be written below in the same order as their entries.
  uint32_t textOffset = 8 + 2 + 12 * entries + 4;
  if (nS) {
    jpgWriteU16BE(0x0131, out, &pos);
    jpgWriteU16BE(2, out, &pos);
    jpgWriteU32BE(nS + 1, out, &pos);
    jpgWriteU32BE(textOffset, out, &pos);
    textOffset += nS + 1;
  }
  if (nA) {
    jpgWriteU16BE(0x013B, out, &pos);
    jpgWriteU16BE(2, out, &pos);
    jpgWriteU32BE(nA + 1, out, &pos);
    jpgWriteU32BE(textOffset, out, &pos);
  }
  jpgWriteU32BE(0, out, &pos);
  if (nS) {
    memcpy(out + pos, info->Software, nS);
    pos += nS;
    out[pos++] = 0;
  }
  if (nA) {
    memcpy(out + pos, info->Artist, nA);
    pos += nA;
    out[pos++] = 0;
  }
  (void)tiff;
  *position = pos;
  return JPG_OK;
}
