/*
 * decoder.cpp - baseline JPEG decoder core
 *
 *   Parsing        jpgNextMarker, jpgReadJFIFInfo (JFIF, Exif and Adobe
 *                  headers, tables, restart segments), jpgAppendSegment
 *   Decoding       jpgBuildZeroPositionTable, jpgBuildLookahead,
 *                  jpgDecodingHuff (Huffman decoding, dequantisation, inverse
 *                  DCT of one MCU) with jpgDecodingDCFirst (the DC difference
 *                  of one block); jpgDecodeMCUBatched, jpgFlushBatch (the
 *                  same with the inverse DCT of eight blocks at a time)
 *   Conversion     jpgConvertYCbCrToRGB
 *   Readers        jpgReadU16, jpgReadU32
 *
 * The parser copies the entropy-coded data of every restart interval into a
 * segment of its own with the byte stuffing removed, so the job layer can
 * decode the segments on several threads. Every segment buffer carries 16
 * zero bytes behind its data: the bit reader loads 8 bytes at a time, up to
 * 4 bytes past the last bit it takes.
 *
 * Huffman codes of up to 11 bits are found in a lookahead table, longer
 * ones by a search. The inverse DCT runs on eight blocks side by side in
 * 32-bit lanes (kernels.cpp); a block whose values could overflow them is
 * transformed in 64 bits, with the same result.
 *
 * Streams come from outside: every field is read only after the segment
 * that holds it is known to contain it, every table an index names must
 * exist, and a run past the end of a block is damage.
 */
#include <omp.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "frame/log.h"
#include "jpeg/codec.h"
#include "jpeg/kernels.h"
#include "jpeg/service.h"
#include "jpeg/tables.h"
#include "toolkit/com.h"

namespace {

int32_t gCrR[256], gCbB[256], gCbG[256], gCrG[256];
int gYCbCrReady = 0;

void InitYCbCrToRGB(int fractionBits) {
  const double one = static_cast<double>(1 << fractionBits);
  const int32_t kCrR = static_cast<int32_t>(one * 1.402 + 0.5);
  const int32_t kCbB = static_cast<int32_t>(one * 1.772 + 0.5);
  const int32_t kCbG = static_cast<int32_t>(one * -0.34414 + 0.5);
  const int32_t kCrG = static_cast<int32_t>(one * -0.71414 + 0.5);
  for (int v = 0; v < 256; ++v) {
    gCrR[v] = (v - 128) * kCrR;
    gCbB[v] = (v - 128) * kCbB;
    gCbG[v] = (v - 128) * kCbG;
    gCrG[v] = (v - 128) * kCrG;
  }
}

inline uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

/* The entropy decoder's bit reader: the next bits of the segment, most
 * significant first, in a 64-bit buffer refilled whole bytes at a time
 * (segment buffers carry 16 zero bytes behind their data). After a refill
 * at least 56 bits are held. */
struct BitReader {
  const uint8_t* d;
  const uint8_t* p;
  uint64_t buf;
  int cnt;
  BitReader(const uint8_t* data, uint32_t position, int bitCount) : d(data), p(data + position), buf(0), cnt(0) {
    Refill();
    Skip(bitCount);
  }
  inline void Refill() {
    uint64_t w;
    memcpy(&w, p, 8);
    buf |= __builtin_bswap64(w) >> cnt;
    p += (63 - cnt) >> 3;
    cnt |= 56;
  }
  inline void Skip(int n) {
    buf <<= n;
    cnt -= n;
  }
  /* bits taken from the segment so far */
  inline uint64_t BitPos() const { return static_cast<uint64_t>(p - d) * 8 - static_cast<uint64_t>(cnt); }
};

inline int64_t M8(int64_t x, int64_t k) { return (x * k) >> 8; }

void Idct1D(int64_t i0, int64_t i1, int64_t i2, int64_t i3, int64_t i4, int64_t i5, int64_t i6, int64_t i7,
            int64_t* o) {
  const int64_t e10 = i0 + i4, e11 = i0 - i4, e13 = i2 + i6;
  const int64_t e12 = M8(i2 - i6, 362) - e13;
  const int64_t t0 = e10 + e13, t3 = e10 - e13, t1 = e11 + e12, t2 = e11 - e12;
  const int64_t z13 = i5 + i3, z10 = i5 - i3, z11 = i1 + i7, z12 = i1 - i7;
  const int64_t t7 = z11 + z13;
  const int64_t o11 = M8(z11 - z13, 362);
  const int64_t z5 = M8(z10 + z12, 473);
  const int64_t o10 = M8(z12, 277) - z5;
  /* The negative constant goes inside the truncating shift, as in the
   * fast integer IDCT that other decoders share: the result stays within
   * one level of theirs. */
  const int64_t o12 = M8(z10, -669) + z5;
  const int64_t t6 = o12 - t7, t5 = o11 - t6, t4 = o10 + t5;
  o[0] = t0 + t7;
  o[1] = t1 + t6;
  o[2] = t2 + t5;
  o[3] = t3 - t4;
  o[4] = t3 + t4;
  o[5] = t2 - t5;
  o[6] = t1 - t6;
  o[7] = t0 - t7;
}

/* Inverse DCT of one block (coefficients in natural order) to 8 x 8 samples
 * in 64 bits: for the blocks whose values the lane kernel's 32 bits cannot
 * hold (streams no encoder of 8-bit samples writes). */
void InverseDCT(const int32_t* coef, const int32_t* mult, uint8_t* out, int64_t stride) {
  int64_t ws[64];
  for (int c = 0; c < 8; ++c) {
    const int32_t* p = coef + c;
    const int32_t* m = mult + c;
    int64_t o[8];
    Idct1D(static_cast<int64_t>(p[0]) * m[0], static_cast<int64_t>(p[8]) * m[8], static_cast<int64_t>(p[16]) * m[16],
           static_cast<int64_t>(p[24]) * m[24], static_cast<int64_t>(p[32]) * m[32],
           static_cast<int64_t>(p[40]) * m[40], static_cast<int64_t>(p[48]) * m[48],
           static_cast<int64_t>(p[56]) * m[56], o);
    for (int r = 0; r < 8; ++r) ws[r * 8 + c] = o[r];
  }
  for (int r = 0; r < 8; ++r) {
    const int64_t* p = ws + r * 8;
    int64_t o[8];
    Idct1D(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], o);
    for (int k = 0; k < 8; ++k) {
      const int64_t v = (o[k] >> 5) + 128;
      out[r * stride + k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

/* Finds the code of at most 16 bits that begins the window: the fast table
 * for codes of up to 8 bits, else a search among the codes that start with
 * as many one bits as the window. */
inline int FindCode(const JPGHuffTable* t, const uint8_t* zeroPositions, uint32_t w) {
  const uint32_t top = w >> 24;
  int k = t->fast[top];
  if (k != 255) return k;
  const int count = t->count;
  int n = zeroPositions[top];
  if (n == 255) {
    n = 8;
    while (n < 16 && ((w >> (31 - n)) & 1)) ++n;
    if (n >= 16) return -1;
  }
  int from = t->groupStart[n];
  int to = n + 1 <= 16 ? t->groupStart[n + 1] : count;
  if (to < from) to = count;
  if (from < t->shortCount) from = t->shortCount;
  for (k = from; k < to && k < count; ++k) {
    const int size = t->sizes[k];
    if (size > 8 && (w >> (32 - size)) == t->codes[k]) return k;
  }
  /* Codes of a table whose group boundaries do not hold: plain search. */
  for (k = t->shortCount; k < count; ++k) {
    const int size = t->sizes[k];
    if (size > 8 && (w >> (32 - size)) == t->codes[k]) return k;
  }
  return -1;
}

/* The symbol that begins the bit buffer (refilled): the lookahead table
 * for codes of up to 11 bits, its second level for longer codes (of up to
 * 16 windows), the search otherwise. -1 for no code. */
inline int Symbol(const BitReader& br, const JPGHuffTable* t, const uint8_t* zp, int* len) {
  const uint32_t e = t->look[br.buf >> (64 - JPG_LOOKAHEAD_BITS)];
  if (e >= 256) {
    *len = static_cast<int>(e >> 8);
    return static_cast<int>(e & 255);
  }
  if (e) {
    const uint32_t x = t->longLook[e - 1][(br.buf >> 48) & ((1u << (16 - JPG_LOOKAHEAD_BITS)) - 1)];
    if (x) {
      *len = static_cast<int>(x >> 8);
      return static_cast<int>(x & 255);
    }
  }
  const int k = FindCode(t, zp, static_cast<uint32_t>(br.buf >> 32));
  if (k < 0) return -1;
  *len = t->sizes[k];
  return t->values[k];
}

/* Damage met by the DC step and by the AC run, logged under the names of
 * the two steps (out of the decoding loops). */
[[gnu::cold, gnu::noinline]] int jpgDecodingDCFirst() {
  OV_LOG(0x80000001, "Error!!Damaged Jpeg data. MSGOut: %d\n", JPG_ERR_DATA);
  return JPG_ERR_DATA;
}

[[gnu::cold, gnu::noinline]] int jpgDecodingHuff() {
  OV_LOG(0x80000001, "Error!!Damaged Jpeg data. MSGOut: %d\n", JPG_ERR_DATA);
  return JPG_ERR_DATA;
}

/* The DC term of one block: the category code, its value bits as a
 * difference, added to the component's predictor. A category above 16
 * cannot be a difference of 8-bit samples: damaged. Checked: the reader may
 * be near the segment's end (endBits), else it is known to be far from it.
 * A code and value bits within the lookahead window are taken in one step
 * (the table's fastAC entries with no run: categories 1-15 and, as end of
 * block, category 0). */
template <bool kChecked>
[[gnu::always_inline]] inline int jpgDecodingDCFirst(BitReader& br, uint64_t endBits, const JPGHuffTable* dc,
                                                     const uint8_t* zp, int32_t* dcPred) {
  if (kChecked && br.BitPos() >= endBits) return jpgDecodingDCFirst();
  br.Refill();
  const int32_t f = dc->fastAC[br.buf >> (64 - JPG_LOOKAHEAD_BITS)];
  if (__builtin_expect(f != 0 && (f & 0x3F00) == 0, 1)) {
    br.Skip(f & 255);
    *dcPred = static_cast<int32_t>(static_cast<uint32_t>(*dcPred) + static_cast<uint32_t>(f >> 16));
    return JPG_OK;
  }
  int len = 0;
  const int sdc = Symbol(br, dc, zp, &len);
  if (sdc < 0 || sdc > 16) return jpgDecodingDCFirst();
  uint32_t dcv = static_cast<uint32_t>(*dcPred);
  if (sdc > 0) {
    int32_t v = static_cast<int32_t>((br.buf << len) >> (64 - sdc));
    if (v < (1 << (sdc - 1))) v = v + 1 - (1 << sdc);
    dcv += static_cast<uint32_t>(v);
  }
  br.Skip(len + sdc);
  *dcPred = static_cast<int32_t>(dcv);
  return JPG_OK;
}

/* One block: the DC term, then the AC run into the block's lane (lane[k *
 * 8], natural order k; the lane is zero on entry). A run of the data out
 * before the block's end leaves the rest zero. The lookahead window gives
 * most codes with their value bits in one step (fastAC: end of block as a
 * run of 64, zero runs as zero values). */
template <bool kChecked, bool kStore>
[[gnu::always_inline]] inline int DecodeBlock(BitReader& br, uint64_t endBits, const JPGHuffTable* dc,
                                              const JPGHuffTable* ac, const uint8_t* zp, int32_t* dcPred,
                                              int32_t* lane) {
  if (jpgDecodingDCFirst<kChecked>(br, endBits, dc, zp, dcPred) != JPG_OK) return JPG_ERR_DATA;
  if (kStore) lane[0] = *dcPred;
  int zz = 1;
  do {
    if (kChecked && br.BitPos() >= endBits) break;
    br.Refill();
    const int32_t f = ac->fastAC[br.buf >> (64 - JPG_LOOKAHEAD_BITS)];
    if (__builtin_expect(f != 0, 1)) {
      br.Skip(f & 255);
      zz += (f >> 8) & 127;
      if (__builtin_expect(zz > 63, 0)) {
        if ((f & 0x7F00) == (64 << 8)) break;
        return jpgDecodingHuff();
      }
      if (kStore) lane[jpgZigzag[zz] * 8] = f >> 16;
      ++zz;
      continue;
    }
    int len = 0;
    const int rs = Symbol(br, ac, zp, &len);
    if (rs < 0) return jpgDecodingHuff();
    br.Skip(len);
    if (rs == 0x00) break;
    if (rs == 0xF0) {
      zz += 16;
      if (zz > 64) return jpgDecodingHuff();
      continue;
    }
    zz += rs >> 4;
    const int sz = rs & 15;
    if (zz > 63) return jpgDecodingHuff();
    int32_t v = 0;
    if (sz > 0) {
      v = static_cast<int32_t>(br.buf >> (64 - sz));
      if (!(v >> (sz - 1))) v = v - (1 << sz) + 1;
      br.Skip(sz);
    }
    if (kStore) lane[jpgZigzag[zz] * 8] = v;
    ++zz;
  } while (zz <= 63);
  return JPG_OK;
}

/* A block takes at most 32 + 63 * 31 bits (under 256 bytes), and the reader
 * loads 8 bytes ahead: this far from the segment's end a block needs no
 * check of the position. */
constexpr uint64_t kBlockMarginBits = (256 + 16) * 8;

/* Entropy decoding of one MCU into the batch, which is flushed whenever it
 * is full (kStore), or only over its codes (the position of the next MCU
 * and the DC predictors). Checked: the MCU may end near the segment's end,
 * and the blocks that lie near it check the position. The reader's state
 * is held in a copy of it, so that no store of a coefficient makes the
 * compiler reload it. */
template <bool kChecked, bool kStore = true>
int jpgDecodingHuff(BitReader& reader, uint64_t endBits, const OVJPGJob* job, uint8_t* topLeft, int64_t stride,
                    int32_t* dcPred, JPGDecodeBatch* batch) {
  BitReader br = reader;
  const uint8_t* zp = job->zeroPositions;
  const int comps = job->components;
  /* Three components whose chroma is one block each, all in this batch:
   * stored together once decoded whole. */
  const int yBlocks = job->h[0] * job->v[0];
  const int firstLane = kStore ? batch->count : 0;
  const bool whole = kStore && comps == 3 && job->h[1] * job->v[1] == 1 && job->h[2] * job->v[2] == 1 &&
                     job->hRepeat[0] == 1 && job->vRepeat[0] == 1 && firstLane + yBlocks + 2 <= 8;
  for (int c = 0; c < comps; ++c) {
    const JPGHuffTable* dc = job->dcTable[job->dcIndex[c]];
    const JPGHuffTable* ac = job->acTable[job->acIndex[c]];
    const int32_t* mult = job->quant[job->quantIndex[c]]->scaled;
    const int hc = job->h[c], vc = job->v[c];
    const int hr = job->hRepeat[c], vr = job->vRepeat[c];
    for (int by = 0; by < vc; ++by)
      for (int bx = 0; bx < hc; ++bx) {
        int l = 0;
        int32_t* lane = nullptr;
        if (kStore) {
          if (batch->count == 8) jpgFlushBatch(batch);
          l = batch->count;
          if (batch->laneTable[l] != mult) {
            for (int k = 0; k < 64; ++k) batch->mult[k * 8 + l] = mult[k];
            batch->laneTable[l] = mult;
          }
          JPGDecodeBatch::Place& pl = batch->place[l];
          pl.dst = topLeft + static_cast<int64_t>(by * 8 * vr) * stride + static_cast<int64_t>(bx * 8 * hr) * comps + c;
          pl.stride = stride;
          pl.step = comps;
          pl.hr = hr;
          pl.vr = vr;
          lane = batch->coef + l;
        }
        const int rc = kChecked && br.BitPos() + kBlockMarginBits > endBits
                           ? DecodeBlock<true, kStore>(br, endBits, dc, ac, zp, &dcPred[c], lane)
                           : DecodeBlock<false, kStore>(br, endBits, dc, ac, zp, &dcPred[c], lane);
        if (rc != JPG_OK) {
          reader = br;
          return rc;
        }
        if (kStore) batch->count = l + 1;
      }
  }
  if (whole) {
    JPGDecodeBatch::Whole& w = batch->whole[batch->wholeCount++];
    w.topLeft = topLeft;
    w.stride = stride;
    w.lane = firstLane;
    w.hy = job->h[0];
    w.vy = job->v[0];
  }
  reader = br;
  return JPG_OK;
}

/* Every block takes at most 256 bytes (kBlockMarginBits): this far from the
 * segment's end no check of the position is needed within an MCU of the
 * job's blocks. */
inline uint32_t UncheckedMargin(const OVJPGJob* job) {
  uint32_t blocks = 0;
  for (int c = 0; c < job->components; ++c) blocks += static_cast<uint32_t>(job->h[c] * job->v[c]);
  return blocks * 256 + 16;
}

int DecodeMCUAt(const uint8_t* d, uint32_t length, uint32_t* position, int32_t* bitCount, const OVJPGJob* job,
                uint8_t* topLeft, int64_t stride, int32_t* dcPred, JPGDecodeBatch* batch) {
  BitReader br(d, *position, *bitCount);
  const uint64_t endBits = static_cast<uint64_t>(length) * 8;
  const int rc = (*position < length && length - *position >= UncheckedMargin(job))
                     ? jpgDecodingHuff<false>(br, endBits, job, topLeft, stride, dcPred, batch)
                     : jpgDecodingHuff<true>(br, endBits, job, topLeft, stride, dcPred, batch);
  const uint64_t at = br.BitPos();
  *position = static_cast<uint32_t>(at >> 3);
  *bitCount = static_cast<int32_t>(at & 7);
  return rc;
}

/* Entropy decoding of one MCU from bit *bitPos without storing anything:
 * the same steps and checks as DecodeMCUAt, for the bit position of the
 * next MCU and the DC predictors. */
int SkipMCUAt(const uint8_t* d, uint32_t length, uint64_t* bitPos, const OVJPGJob* job, uint32_t margin,
              int32_t* dcPred) {
  const uint32_t position = static_cast<uint32_t>(*bitPos >> 3);
  BitReader br(d, position, static_cast<int>(*bitPos & 7));
  const uint64_t endBits = static_cast<uint64_t>(length) * 8;
  const int rc = (position < length && length - position >= margin)
                     ? jpgDecodingHuff<false, false>(br, endBits, job, nullptr, 0, dcPred, nullptr)
                     : jpgDecodingHuff<true, false>(br, endBits, job, nullptr, 0, dcPred, nullptr);
  *bitPos = br.BitPos();
  return rc;
}

/* Samples of a block (rows sStride apart) into their place: every step-th
 * byte, each sample hr times across and vr times down. */
void StoreBlock(const uint8_t* s, int64_t sStride, const JPGDecodeBatch::Place& pl) {
  const int step = pl.step, hr = pl.hr, vr = pl.vr;
  for (int y = 0; y < 8; ++y) {
    uint8_t* line = pl.dst + static_cast<int64_t>(y * vr) * pl.stride;
    const uint8_t* src = s + y * sStride;
    if (step == 1 && hr == 1) {
      memcpy(line, src, 8);
    } else if (hr == 1) {
      for (int x = 0; x < 8; ++x) line[x * step] = src[x];
    } else {
      for (int x = 0; x < 8; ++x) {
        line[(2 * x) * step] = src[x];
        line[(2 * x + 1) * step] = src[x];
      }
    }
    for (int r = 1; r < vr; ++r) {
      uint8_t* below = line + r * pl.stride;
      for (int x = 0; x < 8 * hr; ++x) below[x * step] = line[x * step];
    }
  }
}

/* One line of Y, Cb, Cr (or, for Adobe streams, R, G, B) samples into
 * pixels of bpp bytes laid out by pos. Walked from the last pixel, so a
 * line may grow within itself in place. */
void YccLineToRgb(const uint8_t* s, uint8_t* d, int width, int bpp, const int* pos, int shift, int adobe) {
  for (int x = width - 1; x >= 0; --x) {
    const uint8_t* px = s + x * 3;
    const int Y = px[0], Cb = px[1], Cr = px[2];
    uint8_t R, G, B;
    if (adobe) {
      R = static_cast<uint8_t>(Y);
      G = static_cast<uint8_t>(Cb);
      B = static_cast<uint8_t>(Cr);
    } else {
      R = Clamp255(Y + (gCrR[Cr] >> shift));
      G = Clamp255(Y + ((gCbG[Cb] + gCrG[Cr]) >> shift));
      B = Clamp255(Y + (gCbB[Cb] >> shift));
    }
    uint8_t* o = d + x * bpp;
    if (bpp == 4) o[pos[3]] = 0;
    o[pos[0]] = R;
    o[pos[1]] = G;
    o[pos[2]] = B;
  }
}

}  // namespace

uint32_t jpgReadU16(const uint8_t* p, uint64_t* position, int littleEndian) {
  const uint8_t* q = p + *position;
  *position += 2;
  return littleEndian ? (q[0] | (q[1] << 8)) : ((q[0] << 8) | q[1]);
}

uint32_t jpgReadU32(const uint8_t* p, uint64_t* position, int littleEndian) {
  const uint8_t* q = p + *position;
  *position += 4;
  return littleEndian ? (q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<uint32_t>(q[3]) << 24))
                      : ((static_cast<uint32_t>(q[0]) << 24) | (q[1] << 16) | (q[2] << 8) | q[3]);
}

int jpgNextMarker(const uint8_t* stream, uint64_t* position, int* length, uint64_t size) {
  uint64_t p = *position;
  while (p + 1 < size) {
    if (stream[p] != 0xFF) {
      const void* f = memchr(stream + p, 0xFF, size - p);
      if (!f) break;
      p = static_cast<const uint8_t*>(f) - stream;
      continue;
    }
    const uint8_t m = stream[p + 1];
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (m == 0x00) {
      p += 2;
      continue;
    }
    p += 2;
    *position = p;
    if (m != 0xD8 && m != 0xD9) {
      if (p + 2 > size || size - p < 3) {
        if (length) *length = 0;
        return -1;
      }
      if (length) *length = (stream[p] << 8) | stream[p + 1];
    } else if (length) {
      *length = 0;
    }
    return m;
  }
  *position = size;
  return -1;
}

JPGSegment* jpgAppendSegment(int32_t* counter, JPGSegment* tail, uint64_t* written, int32_t* pendingBits,
                             uint64_t firstSize, uint64_t step) {
  if (!tail) {
    JPGSegment* seg = jpgNewSegment(counter, firstSize, step);
    *written = 0;
    if (pendingBits) *pendingBits = 0;
    return seg;
  }
  const bool pending = pendingBits && *pendingBits > 0;
  if (*written == 0 && !pending) return tail;
  uint64_t len = *written + (pending ? 1 : 0);
  if (pendingBits) *pendingBits = 0;
  uint8_t* copy = static_cast<uint8_t*>(jpgAlloc(len + 16, true));
  if (!copy) return nullptr;
  memcpy(copy, tail->data, len);
  jpgFree(tail->data);
  tail->data = copy;
  tail->length = static_cast<uint32_t>(len);
  *written = 0;
  JPGSegment* seg = jpgNewSegment(counter, firstSize, step);
  if (!seg) return nullptr;
  tail->next = seg;
  return seg;
}

int jpgBuildZeroPositionTable(int flag, uint8_t* table) {
  if (!table) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_OK;
  }
  if (flag) return JPG_OK;
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    while (n < 8 && ((b >> (7 - n)) & 1)) ++n;
    table[b] = static_cast<uint8_t>(n == 8 ? 255 : n);
  }
  OV_LOG(0x80000004, "MSGOut: %d, Return: JPGMsg_Ok\n", JPG_OK);
  return JPG_OK;
}

namespace {

/* Where the entropy-coded data from `from` ends within [from, to): at the
 * first 0xFF followed by RSTn (*stop 1) or by EOI or DNL (*stop 2); `to`
 * when none lies there (*stop 0). Every 0xFF is looked at: the byte after
 * one that is not 0xFF is skipped, and it is never 0xFF. An 0xFF as the
 * stream's last byte belongs to the data. */
uint64_t DataEnd(const uint8_t* s, uint64_t from, uint64_t to, uint64_t size, int* stop) {
  *stop = 0;
  uint64_t e = from;
  while (e < to) {
    const void* f = memchr(s + e, 0xFF, to - e);
    if (!f) return to;
    e = static_cast<const uint8_t*>(f) - s;
    if (e + 1 >= size) return to;
    const uint8_t m = s[e + 1];
    if (m >= 0xD0 && m <= 0xD7) {
      *stop = 1;
      return e;
    }
    if (m == 0xD9 || m == 0xDC) {
      *stop = 2;
      return e;
    }
    e += (m == 0xFF) ? 1 : 2;
  }
  return to;
}

/* The entropy-coded bytes s[a, b) without stuffing, into out when kCopy;
 * returns their count. FF 00 gives FF, an FF before another FF is a fill
 * byte and dropped, an FF as the last byte stays, and any other pair stays
 * whole (damage, *damaged set). A range whose byte before its end is not
 * 0xFF ends between pairs: ranges cut there give, one after the other, the
 * bytes of the whole. */
template <bool kCopy>
uint64_t Unstuff(const uint8_t* s, uint64_t a, uint64_t b, uint8_t* out, bool* damaged) {
  uint64_t n = 0;
  for (uint64_t i = a; i < b;) {
    /* the bytes up to the next 0xFF as they are */
    const void* f = memchr(s + i, 0xFF, b - i);
    const uint64_t run = f ? static_cast<uint64_t>(static_cast<const uint8_t*>(f) - (s + i)) : b - i;
    if (kCopy) memcpy(out + n, s + i, run);
    n += run;
    i += run;
    if (i >= b) break;
    if (i + 1 >= b) {
      if (kCopy) out[n] = 0xFF;
      ++n;
      ++i;
      continue;
    }
    const uint8_t m = s[i + 1];
    if (m == 0x00) {
      if (kCopy) out[n] = 0xFF;
      ++n;
      i += 2;
    } else if (m == 0xFF) {
      ++i; /* fill byte */
    } else {
      *damaged = true;
      if (kCopy) {
        out[n] = 0xFF;
        out[n + 1] = m;
      }
      n += 2;
      i += 2;
    }
  }
  return n;
}

/* Bytes of entropy-coded data per speculative chunk of a split decoding;
 * the copy of the data goes by the same measure: an interval is scanned
 * for its end on one thread for 4 chunks, the rest of a longer one on all
 * threads in pieces of 16 chunks (at least one a thread). */
uint64_t gSplitChunkBytes = 16384;

/* The data of a long interval from p, on all threads: each takes a piece
 * (cut between pairs), finds the first end marker in it and counts its
 * bytes up to there; the pieces behind the first end are dropped, the
 * others copied side by side to their places. Sets *end, *stop and the
 * buffer (count + 16 bytes, zero behind the data); false when it cannot
 * be had. */
bool UnstuffParallel(const uint8_t* s, uint64_t size, uint64_t p, int threads, uint8_t** data, uint64_t* count,
                     uint64_t* end, int* stop, bool* damaged) {
  const uint64_t want = (size - p) / (16 * gSplitChunkBytes) + 1;
  const int P = want > 1024 ? 1024 : (want < static_cast<uint64_t>(threads) ? threads : static_cast<int>(want));
  std::vector<uint64_t> cut(static_cast<size_t>(P) + 1);
  cut[0] = p;
  for (int k = 1; k < P; ++k) {
    uint64_t c = p + (size - p) * static_cast<uint64_t>(k) / static_cast<uint64_t>(P);
    if (c < cut[k - 1]) c = cut[k - 1];
    while (c < size && s[c - 1] == 0xFF) ++c;
    cut[k] = c;
  }
  cut[P] = size;
  std::vector<uint64_t> pieceEnd(static_cast<size_t>(P)), pieceCount(static_cast<size_t>(P));
  std::vector<int> pieceStop(static_cast<size_t>(P));
  std::vector<char> pieceDamaged(static_cast<size_t>(P), 0);
  uint8_t* out = nullptr;
  uint64_t e = size;
  bool ok = true;
#pragma omp parallel num_threads(threads)
  {
#pragma omp for schedule(static)
    for (int k = 0; k < P; ++k) {
      pieceEnd[k] = DataEnd(s, cut[k], cut[k + 1], size, &pieceStop[k]);
      bool d = false;
      pieceCount[k] = Unstuff<false>(s, cut[k], pieceEnd[k], nullptr, &d);
      pieceDamaged[k] = d;
    }
#pragma omp single
    {
      int last = P - 1;
      for (int k = 0; k < P; ++k)
        if (pieceStop[k] != 0) {
          last = k;
          break;
        }
      e = pieceEnd[last];
      *stop = pieceStop[last];
      uint64_t n = 0;
      for (int k = 0; k <= last; ++k) {
        const uint64_t c = pieceCount[k];
        pieceCount[k] = n; /* from here on: where the piece's bytes go */
        n += c;
        if (pieceDamaged[k]) *damaged = true;
      }
      for (int k = last + 1; k < P; ++k) cut[k] = cut[k + 1] = e; /* nothing to copy */
      *count = n;
      out = static_cast<uint8_t*>(jpgAlloc(n + 16, false));
      ok = out != nullptr;
      if (ok) memset(out + n, 0, 16);
    }
#pragma omp for schedule(static)
    for (int k = 0; k < P; ++k) {
      bool d = false;
      if (ok && cut[k] < e) Unstuff<true>(s, cut[k], pieceEnd[k] < e ? pieceEnd[k] : e, out + pieceCount[k], &d);
    }
  }
  *end = e;
  *data = out;
  return ok;
}

/* Copies the entropy-coded data from p into new segments, one per restart
 * interval, until EOI, DNL or the end of the stream. Returns the position
 * at which marker parsing resumes, or a negative code. */
int64_t CopyEntropyData(OVJPGJob* job, const uint8_t* s, uint64_t size, uint64_t p) {
  const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
  for (;;) {
    /* Extent of this interval: up to RSTn, EOI, DNL or the end. */
    int stop = 0; /* 0 end of stream, 1 RSTn, 2 EOI / DNL */
    const uint64_t probe = size - p > 4 * gSplitChunkBytes && threads > 1 ? p + 4 * gSplitChunkBytes : size;
    uint64_t e = DataEnd(s, p, probe, size, &stop);
    uint8_t* data = nullptr;
    uint64_t n = 0;
    bool damaged = false;
    if (e == probe && stop == 0 && probe < size) {
      /* a long interval: on all threads */
      if (!UnstuffParallel(s, size, p, threads, &data, &n, &e, &stop, &damaged)) {
        OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate ECS\n", JPG_ERR_MEMORY);
        return JPG_ERR_MEMORY;
      }
    } else if (e > p) {
      const uint64_t raw = e - p;
      data = static_cast<uint8_t*>(jpgAlloc(raw + 16, false));
      if (!data) {
        OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate ECS\n", JPG_ERR_MEMORY);
        return JPG_ERR_MEMORY;
      }
      n = Unstuff<true>(s, p, e, data, &damaged);
      memset(data + n, 0, raw + 16 - n);
    }
    if (damaged) OV_LOG(0x80000001, "Error!!Damaged Jpeg data\n");
    if (n > 0) {
      JPGSegment* seg = static_cast<JPGSegment*>(jpgAlloc(sizeof(JPGSegment), true));
      if (!seg) {
        jpgFree(data);
        return JPG_ERR_MEMORY;
      }
      seg->data = data;
      seg->length = static_cast<uint32_t>(n);
      if (job->segmentTail)
        job->segmentTail->next = seg;
      else
        job->segmentHead = seg;
      job->segmentTail = seg;
      ++job->segmentCount;
    } else if (data) {
      jpgFree(data);
    }
    if (stop == 1) {
      p = e + 2;
      continue;
    }
    return static_cast<int64_t>(e);
  }
}

int Damaged(const char* what) {
  (void)what;
  OV_LOG(0x80000001, "Error!!Damaged Jpeg data. MSGOut: %d\n", JPG_ERR_STRUCTURE);
  return JPG_ERR_STRUCTURE;
}

int DamagedHeader() {
  OV_LOG(0x80000001, "Error!!Damaged Jpeg header data. MSGOut: %d\n", JPG_ERR_STRUCTURE);
  return JPG_ERR_STRUCTURE;
}

/* Canonical codes of a table must fit their lengths (an over-full BITS list
 * is damage). */
bool HuffmanCodesFit(const JPGHuffTable* t) {
  uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    code += t->bits[len - 1];
    if (code > (1u << len)) return false;
    code <<= 1;
  }
  return true;
}

int ReadExifDensity(OVJPGJob* job, const uint8_t* s, uint64_t segStart, uint64_t segEnd) {
  if (segEnd - segStart < 6) return DamagedHeader();
  if (memcmp(s + segStart, "Exif\0", 5) != 0 || (s[segStart + 5] != 0x00 && s[segStart + 5] != 0xFF))
    return Damaged("identifier");
  const uint64_t tiff = segStart + 6;
  if (segEnd - tiff < 8) return Damaged("tiff");
  int le;
  if (s[tiff] == 'M' && s[tiff + 1] == 'M' && s[tiff + 2] == 0x00 && s[tiff + 3] == 0x2A)
    le = 0;
  else if (s[tiff] == 'I' && s[tiff + 1] == 'I' && s[tiff + 2] == 0x2A && s[tiff + 3] == 0x00)
    le = 1;
  else
    return Damaged("byte order");
  const uint64_t span = segEnd - tiff;
  uint64_t p = tiff + 4;
  const uint64_t ifd = jpgReadU32(s, &p, le);
  if (ifd > span || span - ifd < 2) return Damaged("directory");
  p = tiff + ifd;
  const uint32_t entries = jpgReadU16(s, &p, le);
  if (static_cast<uint64_t>(entries) * 12 > segEnd - p) return Damaged("entries");
  for (uint32_t e = 0; e < entries; ++e) {
    uint64_t q = p + static_cast<uint64_t>(e) * 12;
    const uint32_t tag = jpgReadU16(s, &q, le);
    if (tag != 0x011A && tag != 0x011B) continue;
    q += 6;
    const uint64_t off = jpgReadU32(s, &q, le);
    if (off > span || span - off < 8) return Damaged("rational");
    uint64_t r = tiff + off;
    const uint32_t num = jpgReadU32(s, &r, le);
    const uint32_t den = jpgReadU32(s, &r, le);
    uint32_t dpi = den ? num / den : num;
    if (dpi > 0x7FFFFFFF) dpi = 0x7FFFFFFF;
    if (tag == 0x011A)
      job->xDensity = static_cast<int32_t>(dpi);
    else
      job->yDensity = static_cast<int32_t>(dpi);
  }
  return JPG_OK;
}

}  // namespace

int jpgReadJFIFInfo(OVJPGJob* job, const uint8_t* s, uint64_t size, int infoOnly) {
  OV_LOG(0x80000004, "In\n");
  if (!job || !s || size == 0) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  const bool relaxed = infoOnly && (jpgAltCodecAvailable() || jpgDoRunLibJPEG(0));
  uint64_t pos = 0;
  bool sawScan = false;
  while (pos < size) {
    int len = 0;
    const int m = jpgNextMarker(s, &pos, &len, size);
    if (m < 0) {
      if (pos >= size && sawScan) break;
      return Damaged("marker");
    }
    if (m == 0xD9) break;
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      if (m >= 0xD0 && m <= 0xD7 && job->segmentHead) {
        const int64_t r = CopyEntropyData(job, s, size, pos);
        if (r < 0) return static_cast<int>(r);
        pos = static_cast<uint64_t>(r);
      }
      continue;
    }
    /* Every other marker has a length: its segment must lie inside the stream. */
    if (len < 2 || static_cast<uint64_t>(len) > size - pos) return Damaged("length");
    const uint64_t body = pos + 2;
    const uint64_t end = pos + static_cast<uint64_t>(len);
    const uint64_t blen = end - body;
    switch (m) {
      case 0xC0:
      case 0xC1:
      case 0xC2:
      case 0xC3: {
        if (blen < 6) return DamagedHeader();
        if (s[body] != 8) {
          OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
          return JPG_ERR_UNSUPPORTED;
        }
        uint64_t q = body + 1;
        const int height = static_cast<int>(jpgReadU16(s, &q, 0));
        const int width = static_cast<int>(jpgReadU16(s, &q, 0));
        const int n = s[q++];
        if (n != 1 && n != 3) {
          OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
          return JPG_ERR_UNSUPPORTED;
        }
        if (blen < 6 + 3 * static_cast<uint64_t>(n)) return DamagedHeader();
        job->precision = 8;
        job->height = height;
        job->width = width;
        job->components = n;
        for (int c = 0; c < n; ++c) {
          ++q;
          const int hv = s[q++];
          const int hh = hv >> 4, vv = hv & 15;
          if (hh < 1 || hh > 2 || vv < 1 || vv > 2) {
            OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
            return JPG_ERR_UNSUPPORTED;
          }
          /* A single-component scan is not interleaved: its MCU is one block
           * whatever factors the frame names. */
          job->h[c] = static_cast<uint8_t>(n == 1 ? 1 : hh);
          job->v[c] = static_cast<uint8_t>(n == 1 ? 1 : vv);
          const int tq = s[q++];
          if (tq > 3) return DamagedHeader();
          job->quantIndex[c] = static_cast<uint8_t>(tq);
        }
        if (m == 0xC0) {
          job->sofMarker = 0xC0;
        } else {
          job->sofMarker = m;
          if (!relaxed) {
            OV_LOG(0x80000001, "Error!! Corlant JPEG only supports baseline Jpeg.\n");
            return JPG_ERR_UNSUPPORTED;
          }
        }
        break;
      }
      case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
        return JPG_ERR_UNSUPPORTED;
      case 0xC4: {
        if (relaxed) break;
        uint64_t q = body;
        while (q < end) {
          const int tc = s[q];
          const int id = tc & 15;
          if (id > 3 || (tc >> 4) > 1) return DamagedHeader();
          if (end - q < 18) return DamagedHeader();
          JPGHuffTable** slot = tc < 0x10 ? &job->dcTable[id] : &job->acTable[id];
          if (!*slot) {
            *slot = static_cast<JPGHuffTable*>(jpgAlloc(sizeof(JPGHuffTable), true));
            if (!*slot) {
              OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY,
                     static_cast<int>(sizeof(JPGHuffTable)));
              return JPG_ERR_MEMORY;
            }
          }
          JPGHuffTable* t = *slot;
          memset(t, 0, sizeof(*t));
          int count = 0;
          for (int i = 0; i < 16; ++i) {
            t->bits[i] = s[q + 1 + i];
            count += t->bits[i];
          }
          if (static_cast<uint64_t>(count) > end - q - 17 || count > 256) return DamagedHeader();
          if (!HuffmanCodesFit(t)) return DamagedHeader();
          t->count = count;
          memcpy(t->values, s + q + 17, count);
          q += 17 + count;
        }
        break;
      }
      case 0xDB: {
        if (relaxed) break;
        if (blen % 65 != 0) return DamagedHeader();
        for (uint64_t q = body; q < end; q += 65) {
          const int pq = s[q];
          if (pq > 15) {
            OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
            return JPG_ERR_UNSUPPORTED;
          }
          const int id = pq & 15;
          if (id > 3) return DamagedHeader();
          if (!job->quant[id]) {
            job->quant[id] = static_cast<JPGQuantTable*>(jpgAlloc(sizeof(JPGQuantTable), true));
            if (!job->quant[id]) {
              OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY,
                     static_cast<int>(sizeof(JPGQuantTable)));
              return JPG_ERR_MEMORY;
            }
          }
          memset(job->quant[id], 0, sizeof(JPGQuantTable));
          for (int k = 0; k < 64; ++k) job->quant[id]->step[jpgZigzag[k]] = s[q + 1 + k];
        }
        break;
      }
      case 0xDD:
        if (blen < 2) return DamagedHeader();
        job->restartInterval = (s[body] << 8) | s[body + 1];
        break;
      case 0xDC:
        if (blen < 2) return DamagedHeader();
        job->height = (s[body] << 8) | s[body + 1];
        break;
      case 0xE0: {
        job->adobe = 0;
        if (blen >= 12) {
          const int units = s[body + 7];
          uint64_t q = body + 8;
          const uint32_t x = jpgReadU16(s, &q, 0);
          const uint32_t y = jpgReadU16(s, &q, 0);
          if (units == 0 || units == 1) {
            job->xDensity = static_cast<int32_t>(x);
            job->yDensity = static_cast<int32_t>(y);
          } else if (units == 2) {
            job->xDensity = static_cast<int32_t>(x * 2.54 + 0.5);
            job->yDensity = static_cast<int32_t>(y * 2.54 + 0.5);
          }
        }
        break;
      }
      case 0xE1: {
        const int r = ReadExifDensity(job, s, body, end);
        if (r != JPG_OK) return r;
        break;
      }
      case 0xEE:
        if (blen >= 12) job->adobe = (((s[body + 10] << 8) | s[body + 11]) == 0) ? 1 : 0;
        break;
      case 0xDA: {
        if (job->sofMarker != 0xC0) {
          if (relaxed && job->sofMarker != 0) {
            /* On to the stream's last bytes for its end marker, never back:
             * a scan header among them would otherwise be met again and again. */
            const uint64_t tail = size >= 8 ? size - 8 : 0;
            pos = tail > end ? tail : end;
            sawScan = true;
            continue;
          }
          OV_LOG(0x80000001, "Error!! Corlant JPEG only supports baseline Jpeg.\n");
          return JPG_ERR_UNSUPPORTED;
        }
        if (job->segmentHead) {
          /* A second scan: several-scan streams are not decoded here. */
          OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
          return JPG_ERR_UNSUPPORTED;
        }
        if (blen < 1) return DamagedHeader();
        const int n = s[body];
        if (n != job->components) {
          OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
          return JPG_ERR_UNSUPPORTED;
        }
        if (blen < 1 + 2 * static_cast<uint64_t>(n) + 3) return DamagedHeader();
        uint64_t q = body + 1;
        for (int c = 0; c < n; ++c) {
          ++q;
          const int t = s[q++];
          if ((t >> 4) > 3 || (t & 15) > 3) return DamagedHeader();
          job->dcIndex[c] = static_cast<uint8_t>(t >> 4);
          job->acIndex[c] = static_cast<uint8_t>(t & 15);
        }
        if (s[q] != 0 || s[q + 1] != 63 || s[q + 2] != 0) {
          OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
          return JPG_ERR_UNSUPPORTED;
        }
        job->segmentCount = 0;
        job->segmentsDone = 0;
        sawScan = true;
        const int64_t r = CopyEntropyData(job, s, size, end);
        if (r < 0) return static_cast<int>(r);
        pos = static_cast<uint64_t>(r);
        continue;
      }
      default:
        break; /* other APPn, COM and the like */
    }
    pos = end;
  }

  if (job->components < 1 || job->precision < 8 || job->width < 1 || job->height < 1) return DamagedHeader();
  int maxH = 1, maxV = 1;
  for (int c = 0; c < job->components; ++c) {
    if (job->h[c] > maxH) maxH = job->h[c];
    if (job->v[c] > maxV) maxV = job->v[c];
  }
  job->mcuWidth = 8 * maxH;
  job->mcuHeight = 8 * maxV;
  if (!relaxed && (!job->segmentHead || (job->segmentCount == 1 && job->segmentHead->length == 0))) {
    OV_LOG(0x80000001, "Error!!Damaged Jpeg header data. No ECS data. MSGOut: %d\n", JPG_ERR_STRUCTURE);
    return JPG_ERR_STRUCTURE;
  }
  if (!infoOnly) {
    for (int c = 0; c < job->components; ++c) {
      job->hRepeat[c] = static_cast<uint8_t>(job->h[c] ? maxH / job->h[c] : 0);
      job->vRepeat[c] = static_cast<uint8_t>(job->v[c] ? maxV / job->v[c] : 0);
      if (job->quantIndex[c] > 3 || !job->quant[job->quantIndex[c]] || job->dcIndex[c] > 3 ||
          !job->dcTable[job->dcIndex[c]] || job->acIndex[c] > 3 || !job->acTable[job->acIndex[c]])
        return DamagedHeader();
    }
    for (int t = 0; t < 4; ++t) {
      if (job->quant[t]) jpgBuildQuantTb(0, job->quant[t], 12);
      if (job->dcTable[t]) jpgBuildHuffTb(job->dcTable[t]);
      if (job->acTable[t]) jpgBuildHuffTb(job->acTable[t]);
    }
    job->zeroPositions = static_cast<uint8_t*>(jpgAlloc(256, true));
    if (!job->zeroPositions) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY, 256);
      return JPG_ERR_MEMORY;
    }
    jpgBuildZeroPositionTable(0, job->zeroPositions);
    for (int t = 0; t < 4; ++t) {
      jpgBuildLookahead(job->dcTable[t], job->zeroPositions);
      jpgBuildLookahead(job->acTable[t], job->zeroPositions);
    }
    job->segmentTail = job->segmentHead;
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", JPG_OK);
  return JPG_OK;
}

void jpgBuildLookahead(JPGHuffTable* t, const uint8_t* zeroPositions) {
  if (!t) return;
  memset(t->look, 0, sizeof(t->look));
  if (!zeroPositions) return;
  const int count = t->count < 0 ? 0 : (t->count > 256 ? 256 : t->count);
  constexpr int kBits = JPG_LOOKAHEAD_BITS;
  constexpr uint32_t kSize = 1u << kBits;
  int16_t owner[kSize];
  for (int i = 0; i < static_cast<int>(kSize); ++i) owner[i] = -1;
  for (int k = 0; k < count; ++k) {
    const int len = t->sizes[k];
    if (len < 1 || len > kBits) continue;
    const uint32_t first = static_cast<uint32_t>(t->codes[k]) << (kBits - len);
    for (uint32_t j = 0; j < (1u << (kBits - len)) && first + j < kSize; ++j)
      if (owner[first + j] < 0) owner[first + j] = static_cast<int16_t>(k);
  }
  /* An entry is kept only where the search finds the same code whatever
   * bits follow the window (the all-ones window goes to the search). */
  for (uint32_t w = 0; w + 1 < kSize; ++w) {
    const int k = owner[w];
    if (k < 0) continue;
    if (FindCode(t, zeroPositions, w << (32 - kBits)) != k || FindCode(t, zeroPositions, (w << (32 - kBits)) | ((1u << (32 - kBits)) - 1)) != k)
      continue;
    t->look[w] = static_cast<uint16_t>((t->sizes[k] << 8) | t->values[k]);
  }
  /* Longer codes by the bits behind the window, as the search finds them. */
  constexpr int kRest = 16 - kBits;
  bool begins[kSize] = {};
  for (int k = 0; k < count; ++k)
    if (t->sizes[k] > kBits && t->sizes[k] <= 16) begins[(t->codes[k] >> (t->sizes[k] - kBits)) & (kSize - 1)] = true;
  int rows = 0;
  for (uint32_t w = 0; w < kSize && rows < 16; ++w) {
    if (t->look[w] || !begins[w]) continue;
    uint16_t* row = t->longLook[rows];
    bool any = false;
    for (uint32_t r = 0; r < (1u << kRest); ++r) {
      const uint32_t top = (w << (32 - kBits)) | (r << 16);
      const int k = FindCode(t, zeroPositions, top);
      row[r] = 0;
      if (k < 0 || t->sizes[k] <= kBits || FindCode(t, zeroPositions, top | 0xFFFFu) != k) continue;
      row[r] = static_cast<uint16_t>((t->sizes[k] << 8) | t->values[k]);
      any = true;
    }
    if (any) t->look[w] = static_cast<uint16_t>(++rows);
  }
  /* As an AC table: a code whose value bits fit the window taken in one
   * step, end of block as a run of 64 and a zero run (or any code without
   * value bits) as a zero value. As a DC table the entries without a run
   * are the categories 0-15 (0 read as end of block). */
  memset(t->fastAC, 0, sizeof(t->fastAC));
  for (uint32_t w = 0; w < kSize; ++w) {
    const uint32_t e = t->look[w];
    if (e < 256) continue;
    const int len = static_cast<int>(e >> 8), rs = static_cast<int>(e & 255), sz = rs & 15;
    if (rs == 0x00) {
      t->fastAC[w] = (64 << 8) | len;
      continue;
    }
    if (sz == 0) {
      t->fastAC[w] = ((rs >> 4) << 8) | len;
      continue;
    }
    if (len + sz > kBits) continue;
    int32_t v = static_cast<int32_t>((w >> (kBits - len - sz)) & ((1u << sz) - 1));
    if (!(v >> (sz - 1))) v = v - (1 << sz) + 1;
    t->fastAC[w] = static_cast<int32_t>(static_cast<uint32_t>(v) << 16) | ((rs >> 4) << 8) | (len + sz);
  }
}

void jpgInitBatch(JPGDecodeBatch* batch) {
  memset(batch->coef, 0, sizeof(batch->coef));
  memset(batch->mult, 0, sizeof(batch->mult));
  for (int l = 0; l < 8; ++l) batch->laneTable[l] = nullptr;
  batch->count = 0;
  batch->wholeCount = 0;
  batch->direct = 0;
}

void jpgFlushBatch(JPGDecodeBatch* batch) {
  const int n = batch->count;
  if (n == 0) return;
  /* lanes not sent to a row buffer go through out[] to their places */
  for (int l = 0; l < 8; ++l)
    if (l >= n || !(batch->direct & (1u << l))) {
      batch->rows[l] = batch->out + l * 64;
      batch->rowStride[l] = 8;
    }
  /* the coefficients of blocks the lanes cannot hold, kept for the 64-bit
   * transform (the kernel clears the batch's) */
  int32_t wideCoef[64 * 8];
  const uint32_t wide = jpgInverseDCTLanes(batch->coef, batch->mult, batch->rows, batch->rowStride, wideCoef);
  for (int l = 0; l < n; ++l)
    if (wide & (1u << l)) {
      int32_t coef[64];
      for (int k = 0; k < 64; ++k) coef[k] = wideCoef[k * 8 + l];
      InverseDCT(coef, batch->laneTable[l], batch->rows[l], batch->rowStride[l]);
    }
  uint32_t stored = batch->direct; /* the kernel left the coefficients zero */
  for (int i = 0; i < batch->wholeCount; ++i) {
    const JPGDecodeBatch::Whole& w = batch->whole[i];
    jpgStoreYCbCrMCU(batch->out + w.lane * 64, w.hy, w.vy, w.topLeft, w.stride);
    stored |= ((1u << (w.hy * w.vy + 2)) - 1) << w.lane;
  }
  for (int l = 0; l < n; ++l)
    if (!(stored & (1u << l))) StoreBlock(batch->out + l * 64, 8, batch->place[l]);
  batch->count = 0;
  batch->wholeCount = 0;
  batch->direct = 0;
}

bool jpgPlanesFit(const OVJPGJob* job) {
  if (job->components != 3 || job->adobe || job->precision != 8) return false;
  if (job->bytesPerPixel != 3 && job->bytesPerPixel != 4) return false;
  if (job->hRepeat[0] != 1 || job->vRepeat[0] != 1 || job->h[1] != job->h[2] || job->v[1] != job->v[2] ||
      job->hRepeat[1] != job->hRepeat[2] || job->vRepeat[1] != job->vRepeat[2])
    return false;
  for (int c = 1; c < 3; ++c)
    if (job->hRepeat[c] < 1 || job->hRepeat[c] > 2 || job->vRepeat[c] < 1 || job->vRepeat[c] > 2 ||
        job->h[c] * job->hRepeat[c] != job->h[0] || job->v[c] * job->vRepeat[c] != job->v[0])
      return false;
  int blocks = 0;
  for (int c = 0; c < 3; ++c) blocks += job->h[c] * job->v[c];
  if (blocks > 8) return false;
  /* the pixel layouts the vector conversion of interleaved lines takes */
  int pos[4] = {0, 1, 2, 0};
  const int bpp = job->bytesPerPixel;
  if (comGetRGBChannelSequence(bpp, static_cast<unsigned>(job->channelSeq), pos) != 1) return false;
  const unsigned named = (1u << pos[0]) | (1u << pos[1]) | (1u << pos[2]) | (bpp == 4 ? (1u << pos[3]) : 0u);
  return pos[0] < bpp && pos[1] < bpp && pos[2] < bpp && named == (1u << bpp) - 1;
}

namespace {

/* Block b of component c of MCU column col in the planes. */
inline uint8_t* PlaneBlock(const OVJPGJob* job, const JPGRowPlanes& planes, int c, int b, int64_t col) {
  const int hc = job->h[c];
  return planes.plane[c] + static_cast<int64_t>(b / hc) * 8 * planes.stride[c] + (col * hc + b % hc) * 8;
}

}  // namespace

void jpgBatchToPlanes(JPGDecodeBatch* batch, int firstLane, const OVJPGJob* job, const JPGRowPlanes& planes,
                      int64_t col) {
  int l = firstLane;
  for (int c = 0; c < job->components && c < 3; ++c)
    for (int b = 0; b < job->h[c] * job->v[c] && l < batch->count; ++b, ++l) {
      batch->rows[l] = PlaneBlock(job, planes, c, b, col);
      batch->rowStride[l] = planes.stride[c];
      batch->direct |= 1u << l;
    }
  /* the MCU is no longer stored whole */
  if (batch->wholeCount > 0 && batch->whole[batch->wholeCount - 1].lane >= firstLane) --batch->wholeCount;
}

void jpgPlanesToSamples(const OVJPGJob* job, const JPGRowPlanes& planes, int64_t col, int blocks, uint8_t* topLeft,
                        int64_t stride) {
  const int comps = job->components;
  int left = blocks;
  for (int c = 0; c < comps && c < 3 && left > 0; ++c) {
    const int hc = job->h[c], vc = job->v[c];
    for (int b = 0; b < hc * vc && left > 0; ++b, --left) {
      JPGDecodeBatch::Place pl;
      const int x0 = (b % hc) * 8 * job->hRepeat[c];
      const int y0 = (b / hc) * 8 * job->vRepeat[c];
      pl.dst = topLeft + static_cast<int64_t>(y0) * stride + static_cast<int64_t>(x0) * comps + c;
      pl.stride = stride;
      pl.step = comps;
      pl.hr = job->hRepeat[c];
      pl.vr = job->vRepeat[c];
      StoreBlock(PlaneBlock(job, planes, c, b, col), planes.stride[c], pl);
    }
  }
}

void jpgPlanesToPixels(const OVJPGJob* job, const JPGRowPlanes& planes, int lines, uint8_t* dst, int64_t dstStride) {
  int pos[4] = {0, 1, 2, 0};
  comGetRGBChannelSequence(job->bytesPerPixel, static_cast<unsigned>(job->channelSeq), pos);
  const int hr = job->hRepeat[1], vr = job->vRepeat[1];
  for (int y = 0; y < lines; ++y)
    jpgPlanesLineToRGB(planes.plane[0] + y * planes.stride[0], planes.plane[1] + (y / vr) * planes.stride[1],
                       planes.plane[2] + (y / vr) * planes.stride[2], hr, dst + y * dstStride, job->width,
                       job->bytesPerPixel, pos);
}

int jpgDecodeMCUBatched(JPGSegment* seg, const OVJPGJob* job, uint8_t* topLeft, int64_t stride,
                        JPGDecodeBatch* batch) {
  int blocks = 0;
  for (int c = 0; c < job->components; ++c) blocks += job->h[c] * job->v[c];
  if (batch->count + blocks > 8) jpgFlushBatch(batch);
  return DecodeMCUAt(seg->data, seg->length, &seg->position, &seg->bitCount, job, topLeft, stride, seg->dcPred,
                     batch);
}

int jpgDecodingHuff(JPGSegment* seg, uint32_t* position, int32_t* bitCount, const OVJPGJob* job, uint8_t* topLeft,
                    int64_t stride, int mcuWidth, int mcuHeight, int32_t* dcPred) {
  (void)mcuWidth;
  (void)mcuHeight;
  JPGDecodeBatch batch;
  jpgInitBatch(&batch);
  const int rc = DecodeMCUAt(seg->data, seg->length, position, bitCount, job, topLeft, stride, dcPred, &batch);
  jpgFlushBatch(&batch);
  return rc;
}

namespace {

/* An MCU start seen by a speculative run: its bit position and the run's
 * DC predictors there (the run's MCU index is the mark's index). */
struct SpecMark {
  uint64_t bit;
  uint32_t dc[4];
};

/* A run over one chunk of the data and, once the next chunk's run is done,
 * on into the next chunk until it meets an MCU start of that run. */
struct SpecRun {
  std::vector<SpecMark> marks;
  SpecMark tail;     /* the first MCU start at or behind the chunk's end */
  bool broken;       /* damage met, or the run was cut short */
  bool met;          /* the continuation met the next chunk's run */
  int64_t metAt;     /* ... after this many MCUs of this run */
  uint32_t metDc[4]; /* ... with these predictors (this run's) */
  size_t metMark;    /* ... at this mark of the next run */
  /* once the runs before have met it: its MCU i is MCU base + i of the
   * image with predictors dc + off, from its mark first on */
  int64_t base;
  uint32_t off[4];
  size_t first;
  size_t pieceMark; /* the mark at which its last piece starts */
};

/* MCUs of a piece handed to the decoding: at least this many. */
constexpr int64_t kMinPieceMcus = 32;

/* The state shared by the threads of a split: which chunks are run, which
 * runs have met, how far the chain of meetings reaches and the pieces
 * ready for decoding. */
class SplitPlan {
 public:
  SplitPlan(const JPGSegment* seg, const OVJPGJob* job, const JPGMcuStart& from, int64_t mcuEnd,
            std::vector<uint64_t> bound, int64_t pieceMcus, int64_t align, int maxPieces, JPGPieceDecoder decode,
            void* ctx)
      : seg_(seg),
        job_(job),
        from_(from),
        mcuEnd_(mcuEnd),
        bound_(std::move(bound)),
        P_(static_cast<int>(bound_.size()) - 1),
        pieceMcus_(pieceMcus),
        align_(align > 0 ? align : 1),
        maxPieces_(maxPieces),
        decode_(decode),
        ctx_(ctx),
        run_(static_cast<size_t>(P_)),
        runDone_(static_cast<size_t>(P_), 0),
        meetState_(static_cast<size_t>(P_), 0),
        margin_(UncheckedMargin(job)) {
    run_[0].base = from.mcu;
    for (int c = 0; c < 4; ++c) run_[0].off[c] = 0;
    run_[0].first = 0;
  }

  /* The work of one thread: meetings first, then chunks, then pieces;
   * waits while others hold the work that leads to more. */
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      int k = finished_ ? -1 : NextMeeting();
      if (k >= 0) {
        meetState_[k] = 1;
        lock.unlock();
        Meet(k);
        lock.lock();
        meetState_[k] = 2;
        Advance();
        wake_.notify_all();
        continue;
      }
      if (!finished_ && nextChunk_ < P_) {
        k = nextChunk_++;
        lock.unlock();
        RunChunk(k);
        lock.lock();
        runDone_[k] = 1;
        if (k == 0) Emit(0);
        Advance();
        wake_.notify_all();
        continue;
      }
      if (nextPiece_ < pieces_.size()) {
        const JPGSplitPiece piece = pieces_[nextPiece_++];
        lock.unlock();
        decode_(ctx_, piece);
        lock.lock();
        continue;
      }
      if (finished_) return;
      wake_.wait(lock);
    }
  }

  int Pieces() const { return static_cast<int>(pieces_.size()); }

 private:
  /* a meeting whose two runs are done */
  int NextMeeting() const {
    for (int k = chained_; k + 1 < P_; ++k)
      if (meetState_[k] == 0 && runDone_[k] && runDone_[k + 1]) return k;
    return -1;
  }

  /* Every chunk from its first byte, as if an MCU started there (the first
   * chunk from the true state). */
  void RunChunk(int k) {
    SpecRun& r = run_[k];
    r.broken = false;
    r.met = false;
    SpecMark cur;
    cur.bit = bound_[k];
    for (int c = 0; c < 4; ++c) cur.dc[c] = k == 0 ? static_cast<uint32_t>(from_.dcPred[c]) : 0u;
    r.marks.reserve(static_cast<size_t>((bound_[k + 1] - bound_[k]) / 64 + 16));
    const int64_t cap = k == 0 ? mcuEnd_ - from_.mcu : INT64_MAX;
    const int comps = job_->components;
    while (cur.bit < bound_[k + 1]) {
      if (static_cast<int64_t>(r.marks.size()) >= cap) {
        r.broken = true; /* the strip ends inside the first chunk */
        break;
      }
      r.marks.push_back(cur);
      int32_t dc[4];
      for (int c = 0; c < 4; ++c) dc[c] = static_cast<int32_t>(cur.dc[c]);
      const uint64_t at = cur.bit;
      if (SkipMCUAt(seg_->data, seg_->length, &cur.bit, job_, margin_, dc) != JPG_OK) {
        if (k == 0) {
          r.broken = true; /* damage on the true path */
          break;
        }
        /* A guess that ran into codes no stream holds: its marks lead there
         * (a run through any of them meets the same damage), so they are
         * dropped and the guessing starts afresh behind it. */
        r.marks.clear();
        if (cur.bit <= at) cur.bit = at + 1;
        for (int c = 0; c < 4; ++c) cur.dc[c] = 0;
        continue;
      }
      for (int c = 0; c < comps; ++c) cur.dc[c] = static_cast<uint32_t>(dc[c]);
    }
    r.tail = cur;
  }

  /* Run k on into the next chunk until both runs stand at the same MCU
   * start: from there on they decode the same bits in the same way. */
  void Meet(int k) {
    SpecRun& r = run_[k];
    if (r.broken) return;
    const std::vector<SpecMark>& next = run_[k + 1].marks;
    const int comps = job_->components;
    SpecMark cur = r.tail;
    int64_t at = static_cast<int64_t>(r.marks.size());
    size_t j = 0;
    for (;;) {
      while (j < next.size() && next[j].bit < cur.bit) ++j;
      if (j >= next.size()) return;
      if (next[j].bit == cur.bit) {
        r.met = true;
        r.metAt = at;
        r.metMark = j;
        for (int c = 0; c < 4; ++c) r.metDc[c] = cur.dc[c];
        return;
      }
      int32_t dc[4];
      for (int c = 0; c < 4; ++c) dc[c] = static_cast<int32_t>(cur.dc[c]);
      if (SkipMCUAt(seg_->data, seg_->length, &cur.bit, job_, margin_, dc) != JPG_OK) return;
      for (int c = 0; c < comps; ++c) cur.dc[c] = static_cast<uint32_t>(dc[c]);
      ++at;
    }
  }

  JPGMcuStart StartAt(const SpecRun& r, size_t i) const {
    JPGMcuStart st;
    const SpecMark& m = r.marks[i];
    st.bit = m.bit;
    st.mcu = r.base + static_cast<int64_t>(i);
    for (int c = 0; c < 4; ++c) st.dcPred[c] = c < job_->components ? static_cast<int32_t>(m.dc[c] + r.off[c]) : 0;
    return st;
  }

  /* The pieces of run k (met by the runs before it and done) up to its
   * last: every pieceMcus MCUs from its first true mark. */
  void Emit(int k) {
    SpecRun& r = run_[k];
    size_t i = r.first;
    while (static_cast<int>(pieces_.size()) + (P_ - k) + 1 < maxPieces_) {
      /* the next piece from the first row start pieceMcus on */
      const int64_t at = r.base + static_cast<int64_t>(i) + pieceMcus_;
      const int64_t end = (at + align_ - 1) / align_ * align_;
      const size_t next = static_cast<size_t>(end - r.base);
      if (next + static_cast<size_t>(pieceMcus_) > r.marks.size() || end + pieceMcus_ > mcuEnd_) break;
      JPGSplitPiece p;
      p.start = StartAt(r, i);
      p.last = end;
      p.index = static_cast<int>(pieces_.size());
      pieces_.push_back(p);
      i = next;
    }
    r.pieceMark = i;
  }

  /* The last piece of run `chained_`, up to `last`. */
  void EmitLast(int64_t last) {
    const SpecRun& r = run_[chained_];
    JPGSplitPiece p;
    p.start = StartAt(r, r.pieceMark);
    p.last = last;
    p.index = static_cast<int>(pieces_.size());
    pieces_.push_back(p);
  }

  /* On along the chain of meetings as far as they are known. */
  void Advance() {
    while (!finished_) {
      const int k = chained_;
      if (!runDone_[k]) return;
      if (k + 1 < P_ && !run_[k].broken && meetState_[k] != 2) return;
      const SpecRun& r = run_[k];
      bool on = k + 1 < P_ && !r.broken && r.met;
      int64_t nextMcu = 0;
      if (on) {
        SpecRun& n = run_[k + 1];
        const SpecMark& m = n.marks[r.metMark];
        n.base = r.base + r.metAt - static_cast<int64_t>(r.metMark);
        for (int c = 0; c < 4; ++c) n.off[c] = r.metDc[c] + r.off[c] - m.dc[c];
        n.first = r.metMark;
        nextMcu = n.base + static_cast<int64_t>(r.metMark);
        if (nextMcu >= mcuEnd_) on = false;
      }
      if (!on) {
        EmitLast(mcuEnd_);
        finished_ = true;
        return;
      }
      EmitLast(nextMcu);
      ++chained_;
      Emit(chained_);
    }
  }

  const JPGSegment* seg_;
  const OVJPGJob* job_;
  const JPGMcuStart from_;
  const int64_t mcuEnd_;
  const std::vector<uint64_t> bound_;
  const int P_;
  const int64_t pieceMcus_;
  const int64_t align_; /* pieces end at MCUs of a multiple of this */
  const int maxPieces_;
  JPGPieceDecoder decode_;
  void* ctx_;
  std::vector<SpecRun> run_;
  std::vector<char> runDone_;
  std::vector<char> meetState_; /* 0 waiting, 1 under way, 2 done */
  const uint32_t margin_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int nextChunk_ = 0;
  int chained_ = 0; /* the runs up to this one have met */
  bool finished_ = false;
  std::vector<JPGSplitPiece> pieces_;
  size_t nextPiece_ = 0;
};

}  // namespace

void jpgSetSplitChunkBytes(uint64_t bytes) { gSplitChunkBytes = bytes ? bytes : 16384; }

int jpgDecodeSplitSegment(const JPGSegment* seg, const OVJPGJob* job, const JPGMcuStart& from, int64_t mcuEnd,
                          int64_t mcuTotal, int64_t align, int threads, JPGPieceDecoder decode, void* ctx,
                          int maxPieces) {
  if (maxPieces < 2 || threads < 2 || from.mcu >= mcuEnd || job->components < 1 || job->components > 4) return 0;
  const uint64_t firstByte = (from.bit + 7) >> 3;
  if (firstByte >= seg->length) return 0;
  /* The bytes the strip's MCUs take, guessed from the share of the MCUs
   * left; only the balance depends on the guess. */
  const uint64_t left = seg->length - firstByte;
  const int64_t mcusLeft = mcuTotal > from.mcu ? mcuTotal - from.mcu : 1;
  const uint64_t want = mcuEnd - from.mcu;
  uint64_t span = want >= static_cast<uint64_t>(mcusLeft) ? left
                                                           : static_cast<uint64_t>(
                                                                 static_cast<double>(left) * want / mcusLeft + 1);
  if (span > left) span = left;
  int64_t parts = static_cast<int64_t>(span / gSplitChunkBytes);
  if (parts > 4 * static_cast<int64_t>(threads)) parts = 4 * static_cast<int64_t>(threads);
  if (parts < 2) return 0;
  const int P = static_cast<int>(parts);
  std::vector<uint64_t> bound(P + 1);
  bound[0] = from.bit;
  for (int k = 1; k < P; ++k) bound[k] = (firstByte + span * k / P) * 8;
  bound[P] = (firstByte + span) * 8;
  /* pieces of about a sixteenth of a thread's share */
  int64_t pieceMcus = static_cast<int64_t>(want) / (16 * static_cast<int64_t>(threads));
  const int64_t fit = static_cast<int64_t>(want) / (maxPieces > P + 2 ? maxPieces - P - 2 : 1) + 1;
  if (pieceMcus < fit) pieceMcus = fit;
  if (pieceMcus < kMinPieceMcus) pieceMcus = kMinPieceMcus;
  SplitPlan plan(seg, job, from, mcuEnd, std::move(bound), pieceMcus, align, maxPieces, decode, ctx);
  const int nthreads = threads < P ? threads : P;
#pragma omp parallel num_threads(nthreads)
  plan.Work();
  return plan.Pieces();
}

int jpgConvertYCbCrToRGB(int adobe, const uint8_t* src, uint8_t* dst, int precision, int components,
                         int dstBytesPerPixel, int channelSeq, int width, int lines, int64_t srcStride, int width2,
                         int lines2, int64_t dstStride, int fractionBits) {
  if (!src || !dst) {
    OV_LOG(0x80000001, "Error (!pSrc || !pDst)!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  const int n = lines < lines2 ? lines : lines2;
  if (width <= 0 || n <= 0 || width2 <= 0) return JPG_OK;
  const int64_t copyBytes = srcStride < dstStride ? srcStride : dstStride;
  if (components == 1) {
    if (dstBytesPerPixel != 1) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
      return JPG_ERR_UNSUPPORTED;
    }
    if (src != dst)
      for (int y = 0; y < n; ++y) memmove(dst + y * dstStride, src + y * srcStride, copyBytes);
    return JPG_OK;
  }
  if (components != 3 || (dstBytesPerPixel != 3 && dstBytesPerPixel != 4) || precision != 8) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
    return JPG_ERR_UNSUPPORTED;
  }
  int pos[4] = {0, 1, 2, 0};
  /* A sequence that puts a colour byte beyond the pixel (the fourth-byte-first
   * order on 3-byte pixels) would spill into the next pixel. */
  if (comGetRGBChannelSequence(dstBytesPerPixel, static_cast<unsigned>(channelSeq), pos) != 1 ||
      pos[0] >= dstBytesPerPixel || pos[1] >= dstBytesPerPixel || pos[2] >= dstBytesPerPixel) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", JPG_ERR_UNSUPPORTED);
    return JPG_ERR_UNSUPPORTED;
  }
  if (srcStride < static_cast<int64_t>(width) * 3 || dstStride < static_cast<int64_t>(width) * dstBytesPerPixel) {
    OV_LOG(0x80000001, "Error (line too short)!!MSGOut: %d\n", JPG_ERR_PARAM);
    return JPG_ERR_PARAM;
  }
  if (!adobe && !gYCbCrReady) {
    InitYCbCrToRGB(fractionBits);
    gYCbCrReady = 1;
  }
  if (adobe && dstBytesPerPixel == 3 && (channelSeq == 0 || channelSeq == 1)) {
    if (src != dst)
      for (int y = 0; y < n; ++y) memmove(dst + y * dstStride, src + y * srcStride, copyBytes);
    return JPG_OK;
  }
  const int bpp = dstBytesPerPixel;
  const int shift = fractionBits;
  /* Each line is read before it is written; in place with 4 bytes per pixel
   * a line grows within itself, so it is walked from its last pixel. */
  const bool sameLines = src == dst && srcStride == dstStride;
  const bool separate = src + static_cast<int64_t>(n) * srcStride <= dst ||
                        dst + static_cast<int64_t>(n) * dstStride <= src;
  /* The vector kernel writes whole pixels: the positions must name every
   * byte (an order that leaves a byte alone keeps it lane by lane below). */
  unsigned named = (1u << pos[0]) | (1u << pos[1]) | (1u << pos[2]) | (bpp == 4 ? (1u << pos[3]) : 0u);
  /* An MCU row or less (one portion of the loops below) is converted on
   * the calling thread, without a parallel region. */
  if (!adobe && shift == 12 && (sameLines || separate) && named == (1u << bpp) - 1) {
#pragma omp parallel for schedule(dynamic, 16) if (n > 16)
    for (int y = 0; y < n; ++y) jpgYCbCrLineToRGB(src + y * srcStride, dst + y * dstStride, width, bpp, pos);
    return JPG_OK;
  }
  if (!sameLines && !separate) {
    for (int y = n - 1; y >= 0; --y)
      YccLineToRgb(src + y * srcStride, dst + y * dstStride, width, bpp, pos, shift, adobe);
    return JPG_OK;
  }
#pragma omp parallel for schedule(dynamic, 16) if (n > 16)
  for (int y = 0; y < n; ++y) YccLineToRgb(src + y * srcStride, dst + y * dstStride, width, bpp, pos, shift, adobe);
  return JPG_OK;
}
