/*
 * codec.h - the library's own baseline JPEG codec: records and core functions
 *
 *   Records          OVJPGJob, JPGQuantTable, JPGHuffTable, JPGSegment
 *   Encoder tables   jpgInitBaselineDCTQuantTb, jpgInitBaselineDCTHuffmanTb,
 *                    jpgBuildQuantTb, jpgBuildHuffTb, jpgSortHuffTb,
 *                    jpgInitRGBToYCbCrTables
 *   Encoder core     jpgPadMCURows, jpgFetchBlocksGray, jpgFetchBlocksColor,
 *                    jpgEncodeMCU, jpgEncodeACBlock, jpgPutBits
 *   Buffers          jpgGrowBuffer, jpgNewSegment, jpgFreeSegments, jpgClearJob
 *   Stream writers   jpgWriteJFIFInfo, jpgWriteEXIFAPP1, jpgWriteU16BE,
 *                    jpgWriteU32BE, jpgStoreU16BE
 *   Decoder core     jpgNextMarker, jpgReadJFIFInfo, jpgAppendSegment,
 *                    jpgBuildZeroPositionTable, jpgDecodingHuff,
 *                    jpgConvertYCbCrToRGB, jpgReadU16, jpgReadU32
 *
 * Internal result codes: 1 success, -2 bad argument, -4 not supported,
 * -6 nothing to work on, -8 busy, -9 out of memory, -301 damaged
 * entropy-coded data, -302 damaged stream structure.
 */
#ifndef OV_JPEG_CODEC_H
#define OV_JPEG_CODEC_H

#include <cstdint>

#include "orvane.h"

#define JPG_OK 1
#define JPG_ERR_PARAM (-2)
#define JPG_ERR_UNSUPPORTED (-4)
#define JPG_ERR_NOJOB (-6)
#define JPG_ERR_BUSY (-8)
#define JPG_ERR_MEMORY (-9)
#define JPG_ERR_DATA (-301)
#define JPG_ERR_STRUCTURE (-302)

struct JPGQuantTable {
  uint8_t step[64];   /* natural order */
  int32_t scaled[64]; /* encoder: divisor; decoder: multiplier */
  float inverse[64];  /* encoder: 1 / divisor rounded up, for the truncating division */
};

/* Bits of the decoder's Huffman lookahead window. */
#define JPG_LOOKAHEAD_BITS 11

struct JPGHuffTable {
  int32_t count;
  uint8_t bits[16];
  uint8_t values[256];
  uint16_t codes[256];
  uint8_t sizes[256];
  uint8_t position[256];
  uint8_t groupStart[17];
  int32_t shortCount;
  uint8_t fast[256];
  /* decoder: the code that begins a window of JPG_LOOKAHEAD_BITS bits,
   * (size << 8) | value, or
   * 0 where the window needs the full search */
  uint16_t look[1 << JPG_LOOKAHEAD_BITS];
  /* decoder: codes longer than the window, for up to 16 windows that begin
   * them (look[] holds 1 + the window's row here, below 256): (size << 8) |
   * value by the bits up to the 16th behind the window, or 0 where the
   * search is needed */
  uint16_t longLook[16][1 << (16 - JPG_LOOKAHEAD_BITS)];
  /* decoder: a code and its value bits both within the window,
   * (value << 16) | (run << 8) | bits taken, or 0; end of block (symbol 0)
   * has run 64, codes without value bits value 0 */
  int32_t fastAC[1 << JPG_LOOKAHEAD_BITS];
  /* encoder: (code << 8) | size of each symbol, as codes, sizes and
   * position give them */
  uint32_t encode[256];
};

struct JPGBlocks {
  int32_t coef[256]; /* up to four 8 x 8 blocks, natural order */
  int32_t count;
};

struct JPGSegment {
  uint8_t* data;
  uint32_t length;   /* capacity while open, byte count once closed */
  uint32_t position;
  int32_t bitCount;
  int32_t mcusDone;
  JPGBlocks blocks[4];
  int32_t dcPred[4];
  JPGSegment* next;
};

struct OVJPGJob {
  uint8_t* stream;
  uint32_t streamLength;
  int32_t compact;
  JPGSegment* segmentHead;
  JPGSegment* segmentTail;
  int32_t segmentCount;
  int32_t segmentsDone;
  int32_t restartInterval;
  int32_t bytesPerPixel;
  int32_t channelSeq;
  int32_t components;
  int32_t precision;
  int32_t width;
  int32_t height;
  int32_t xDensity;
  int32_t yDensity;
  int32_t adobe;
  int32_t sofMarker;
  uint8_t h[4], v[4];
  uint8_t hRepeat[4], vRepeat[4];
  int32_t mcuWidth, mcuHeight;
  uint8_t quantIndex[4];
  JPGQuantTable* quant[4];
  uint8_t dcIndex[4];
  JPGHuffTable* dcTable[4];
  uint8_t acIndex[4];
  JPGHuffTable* acTable[4];
  uint8_t* zeroPositions;
  /* decoder without restart interval: MCU at which the next segment resumes */
  int64_t resumeMcu;
};

/* Process-wide colour conversion tables of the encoder (12 fraction bits). */
extern int32_t jpgRGBToYCbCrTables[9][256];
extern int jpgRGBToYCbCrReady;

/* ---- encoder core ---- */
int jpgInitBaselineDCTQuantTb(JPGQuantTable** pPair, int quality);
int jpgInitBaselineDCTHuffmanTb(JPGHuffTable** pDc, JPGHuffTable** pAc);
int jpgBuildQuantTb(int flag, JPGQuantTable* table, int shift);
int jpgBuildHuffTb(JPGHuffTable* table);
int jpgSortHuffTb(JPGHuffTable* table);
void jpgInitRGBToYCbCrTables(int32_t tables[9][256], int fractionBits);
void jpgPadMCURows(const uint8_t* src, int64_t srcStride, uint8_t* work, int64_t workStride, int bitsPerSample,
                   int bytesPerPixel, int width, int lines, int paddedWidth, int mcuHeight);
void jpgFetchBlocksGray(const uint8_t* topLeft, int64_t stride, JPGBlocks* blocks, int bytesPerPixel,
                        const OVJPGJob* job);
void jpgFetchBlocksColor(const uint8_t* topLeft, int64_t stride, JPGBlocks* blocks, int bytesPerPixel,
                         const int* channelPos, const OVJPGJob* job);
void jpgEncodeMCU(JPGSegment* seg, const OVJPGJob* job);
/* The two halves of jpgEncodeMCU: DCT and quantisation of fetched blocks in
 * place (no state), then the Huffman coding into the segment (DC predictors). */
void jpgTransformMCU(JPGBlocks* blocks, const OVJPGJob* job);
void jpgCodeMCU(JPGSegment* seg, const JPGBlocks* blocks, const OVJPGJob* job);
/* Eight-MCU buffers: block j of MCU lane l, coefficient k in zigzag order,
 * at [j * 512 + k * 8 + l]; the coder codes one lane's quantised MCU.
 * masks[j * 8 + l]: bit z set when zigzag coefficient z (1-63) of block j
 * of lane l is nonzero; the coder visits only those. */
void jpgCodeMCULanes(JPGSegment* seg, const int16_t* group, const uint64_t* masks, int lane, const OVJPGJob* job);
void jpgEncodeACBlock(uint8_t* buffer, uint32_t* position, int32_t* bitCount, const int32_t* block,
                      const JPGHuffTable* ac);
void jpgPutBits(uint32_t code, int n, uint8_t* buffer, uint32_t* position, int32_t* bitCount);
uint8_t* jpgGrowBuffer(uint8_t* old, uint64_t used, uint32_t* capacity, uint64_t firstSize, uint64_t step);
JPGSegment* jpgNewSegment(int32_t* counter, uint64_t firstSize, uint64_t step);
void jpgFreeSegments(JPGSegment* first);
void jpgClearJob(OVJPGJob* job);
int jpgWriteJFIFInfo(OVJPGJob* job);
int jpgWriteEXIFAPP1(const EXIFImageInfo* info, uint8_t* out, uint64_t* position);
void jpgWriteU16BE(uint32_t value, uint8_t* buffer, uint64_t* position);
void jpgWriteU32BE(uint32_t value, uint8_t* buffer, uint64_t* position);
void jpgStoreU16BE(uint32_t value, uint8_t* p);

/* Worst-case coded size of one MCU (six blocks of 64 codes of 27 bits). */
#define JPG_MCU_RESERVE 4096u
/* Appends the bit strings of n closed-off segments (each position whole
 * bytes, then bitCount leading bits of the next) to an open segment in
 * order, growing it as needed; the strings are placed in parallel. */
int jpgJoinParts(JPGSegment* seg, const JPGSegment* const* parts, int n);
/* Grows an open segment so that at least JPG_MCU_RESERVE bytes are free. */
int jpgReserveSegment(JPGSegment* seg);
/* Grows an open segment so that at least bytes bytes (and two more) are
 * free behind its position; it grows by at least its capacity. */
int jpgEnsureSegment(JPGSegment* seg, uint64_t bytes);

/* ---- decoder core ---- */
/* Blocks gathered for the lane-parallel inverse DCT: coefficients of up to
 * eight blocks side by side (see jpgInverseDCTLanes), each with the place
 * its samples go to. */
struct JPGDecodeBatch {
  alignas(64) int32_t coef[64 * 8];
  alignas(64) int32_t mult[64 * 8];
  alignas(64) uint8_t out[64 * 8];
  const int32_t* laneTable[8]; /* multipliers now in mult[] for each lane */
  struct Place {
    uint8_t* dst;
    int64_t stride;
    int32_t step, hr, vr;
  } place[8];
  /* lanes whose 8 x 8 samples go straight to rows[l], lines rowStride[l]
   * apart (a row buffer), not through out[] to their place */
  uint32_t direct;
  uint8_t* rows[8];
  int64_t rowStride[8];
  int32_t count;
  /* whole MCUs of Y with one Cb and one Cr block, stored together */
  struct Whole {
    uint8_t* topLeft;
    int64_t stride;
    int32_t lane, hy, vy;
  } whole[8];
  int32_t wholeCount;
};
/* Lookahead table of a decoder Huffman table (after jpgBuildHuffTb). */
void jpgBuildLookahead(JPGHuffTable* table, const uint8_t* zeroPositions);
/* jpgDecodingHuff whose blocks wait in the batch for the inverse DCT; the
 * batch is flushed first when the MCU would not fit. The caller flushes it
 * before the samples are needed (also after an error: the blocks decoded
 * before the damage are stored, as by jpgDecodingHuff). */
int jpgDecodeMCUBatched(JPGSegment* seg, const OVJPGJob* job, uint8_t* topLeft, int64_t stride,
                        JPGDecodeBatch* batch);
void jpgInitBatch(JPGDecodeBatch* batch);
void jpgFlushBatch(JPGDecodeBatch* batch);
/* The samples of an MCU row of three components, one plane per
 * component at its own resolution; each plane holds the MCU row's blocks
 * of the component side by side (8 * h[c] * mcusPerRow samples across,
 * 8 * v[c] lines). */
struct JPGRowPlanes {
  uint8_t* plane[3];
  int64_t stride[3];
};
/* Whether the job's MCU rows can be decoded into planes and converted from
 * them: three components, the first at full resolution, the other
 * two alike at 1 or 1/2 of it across and down, at most eight blocks an MCU,
 * and pixels the plane conversion writes. */
bool jpgPlanesFit(const OVJPGJob* job);
/* Sends the blocks of one MCU, lanes firstLane .. count-1 of the batch
 * (as the MCU decoder put them there), to MCU column col of the planes. */
void jpgBatchToPlanes(JPGDecodeBatch* batch, int firstLane, const OVJPGJob* job, const JPGRowPlanes& planes,
                      int64_t col);
/* The first `blocks` blocks of MCU column col from the planes into
 * interleaved samples from topLeft (lines stride apart), as the batch
 * stores an MCU decoded in place. */
void jpgPlanesToSamples(const OVJPGJob* job, const JPGRowPlanes& planes, int64_t col, int blocks, uint8_t* topLeft,
                        int64_t stride);
/* Lines [0, lines) of the planes to pixels of job->bytesPerPixel bytes in
 * the job's channel order, width pixels each, lines dstStride apart: the
 * bytes jpgConvertYCbCrToRGB makes from the samples interleaved. */
void jpgPlanesToPixels(const OVJPGJob* job, const JPGRowPlanes& planes, int lines, uint8_t* dst, int64_t dstStride);
/* A point of a segment's data where an MCU starts: its bit position, the
 * MCU's index in the image and the DC predictors before it. */
struct JPGMcuStart {
  uint64_t bit;
  int64_t mcu;
  int32_t dcPred[4];
};
/* A piece of a split decoding: MCUs from the state `start` up to MCU `last`
 * (not included); index is its place among the pieces, in image order. */
struct JPGSplitPiece {
  JPGMcuStart start;
  int64_t last;
  int index;
};
using JPGPieceDecoder = void (*)(void* ctx, const JPGSplitPiece& piece);
/* Decodes a restart-free segment from the state `from` up to MCU mcuEnd (of
 * mcuTotal) on up to `threads` threads: each chunk of the data is decoded
 * speculatively (entropy only) from its first byte, a chunk counts only
 * where the run before it meets one of its MCU starts (Huffman codes fall
 * back into step), and the MCUs of every chunk reached so are handed to
 * `decode` in pieces (at most maxPieces) while the later chunks are still
 * run; within a chunk they end at MCUs of a multiple of align (a row's
 * MCUs: whole rows to a piece). The pieces start at exactly the states of
 * a decoding from `from`, whatever the stream holds, follow one another
 * without gaps, and the last runs up to mcuEnd (damage may stop it
 * earlier). Returns the number of
 * pieces (0: the data is not split and nothing was decoded). */
int jpgDecodeSplitSegment(const JPGSegment* seg, const OVJPGJob* job, const JPGMcuStart& from, int64_t mcuEnd,
                          int64_t mcuTotal, int64_t align, int threads, JPGPieceDecoder decode, void* ctx,
                          int maxPieces);
/* Bytes of entropy-coded data per speculative chunk (0: the default), by
 * which also long intervals are copied in pieces on all threads; small
 * values let tests put chunk and piece boundaries anywhere. */
void jpgSetSplitChunkBytes(uint64_t bytes);
int jpgNextMarker(const uint8_t* stream, uint64_t* position, int* length, uint64_t size);
int jpgReadJFIFInfo(OVJPGJob* job, const uint8_t* stream, uint64_t size, int infoOnly);
JPGSegment* jpgAppendSegment(int32_t* counter, JPGSegment* tail, uint64_t* written, int32_t* pendingBits,
                             uint64_t firstSize, uint64_t step);
int jpgBuildZeroPositionTable(int flag, uint8_t* table);
int jpgDecodingHuff(JPGSegment* seg, uint32_t* position, int32_t* bitCount, const OVJPGJob* job, uint8_t* topLeft,
                    int64_t stride, int mcuWidth, int mcuHeight, int32_t* dcPred);
int jpgConvertYCbCrToRGB(int adobe, const uint8_t* src, uint8_t* dst, int precision, int components,
                         int dstBytesPerPixel, int channelSeq, int width, int lines, int64_t srcStride,
                         int width2, int lines2, int64_t dstStride, int fractionBits);
uint32_t jpgReadU16(const uint8_t* p, uint64_t* position, int littleEndian);
uint32_t jpgReadU32(const uint8_t* p, uint64_t* position, int littleEndian);

/* Zigzag position -> natural index (T.81 Figure A.6). */
extern const uint8_t jpgZigzag[64];

/* Allocation helpers of the codec: sizes in 64 bits, refused above 4 GiB. */
void* jpgAlloc(uint64_t size, bool zero);
void jpgFree(void* p);

#endif
