/*
 * codec_test.cpp - the own codec against libjpeg-turbo, and its core rules
 *
 *   Encoder: quality curve values, Huffman code construction, stream layout,
 *            streams decoded by libjpeg-turbo above a measured PSNR bound,
 *            runs joined at every bit offset, quantisation by reciprocals
 *            against division, stuffing in pieces.
 *   Decoder: streams from libjpeg-turbo (all samplings, with and without
 *            restart markers) within +-2 of its fast integer decoder, whole
 *            and in 16-line strips, identical for 1 and 8 threads.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/codec.h"
#include "jpeg/jobs.h"
#include "jpeg/service.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

/* Encodes with the own codec through the job layer. */
std::vector<uint8_t> OwnEncode(const Page& p, int quality, int sampling, int bpp = 0, int seq = -1,
                               const std::vector<uint8_t>* pixels = nullptr) {
  if (bpp == 0) bpp = p.channels * 8;
  if (seq < 0) seq = p.channels == 1 ? 0 : 1;
  const std::vector<uint8_t>& px = pixels ? *pixels : p.px;
  int32_t id = 0;
  uint64_t size = 0;
  const int rc = OVJPGJpegEncoderImage(&id, px.data(), 0, sampling, quality, bpp, seq, p.width, p.height,
                                       p.width * (bpp / 8), 300, 300, &size);
  if (rc != 1) return {};
  std::vector<uint8_t> out(size);
  if (OVJPGReadJFIF(&id, out.data(), size) != 1) return {};
  return out;
}

/* Decodes with the own codec; channel sequence 1 (R,G,B) for colour. */
Page OwnDecode(const std::vector<uint8_t>& jpg, int stripLines = 0, int* rcOut = nullptr) {
  Page p;
  int32_t id = 0;
  int64_t bits = 0, w = 0, h = 0;
  int rc = OVJPGWriteJFIF(&id, jpg.data(), jpg.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
  if (rcOut) *rcOut = rc;
  if (rc != 1) return p;
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  p.channels = bits == 8 ? 1 : 3;
  p.px.assign(static_cast<size_t>(p.width) * p.height * p.channels, 0);
  const int64_t lines = stripLines ? stripLines : h;
  for (int64_t y = 0; y < h; y += lines) {
    rc = OVJPGJpegDecoderStrip(&id, p.px.data() + y * p.stride(), p.channels * 8, p.channels == 1 ? 0 : 1, y, lines,
                               p.stride());
    if (rcOut) *rcOut = rc;
    if (rc != 1) break;
  }
  EXPECT_EQ(id, 0) << "the id is released after the last line";
  return p;
}

}  // namespace

TEST(JpegQuality, CurveMatchesWorkedValues) {
  struct Case {
    int q;
    uint8_t row[8];
  } cases[] = {{20, {74, 50, 48, 82, 117, 185, 236, 255}},
               {50, {14, 9, 9, 15, 21, 33, 43, 54}},
               {75, {5, 3, 3, 5, 7, 11, 14, 17}},
               {90, {1, 1, 1, 1, 1, 1, 2, 2}},
               {100, {1, 1, 1, 1, 1, 1, 1, 1}}};
  for (const Case& c : cases) {
    JPGQuantTable luma{}, chroma{};
    JPGQuantTable* pair[2] = {&luma, &chroma};
    ASSERT_EQ(jpgInitBaselineDCTQuantTb(pair, c.q), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(luma.step[i], c.row[i]) << "q=" << c.q << " i=" << i;
  }
  JPGQuantTable t{};
  JPGQuantTable* pair[2] = {&t, nullptr};
  jpgInitBaselineDCTQuantTb(pair, 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(t.step[i], 255);
  /* Quality 100: the offset 109 leaves only the two largest luminance steps
   * (113, 121 and 120) at 2. */
  jpgInitBaselineDCTQuantTb(pair, 100);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(t.step[i], (i == 46 || i == 53 || i == 54) ? 2 : 1) << i;
  EXPECT_EQ(jpgInitBaselineDCTQuantTb(nullptr, 50), -2);
}

TEST(JpegHuffman, CanonicalCodesAndLookups) {
  JPGHuffTable t{};
  t.bits[0] = 1; /* one code of length 1 */
  t.bits[2] = 2; /* none of length 2, two of length 3 */
  t.count = 3;
  t.values[0] = 5;
  t.values[1] = 6;
  t.values[2] = 7;
  jpgBuildHuffTb(&t);
  EXPECT_EQ(t.codes[0], 0);
  EXPECT_EQ(t.sizes[0], 1);
  EXPECT_EQ(t.codes[1], 4); /* 100 */
  EXPECT_EQ(t.codes[2], 5); /* 101 */
  EXPECT_EQ(t.shortCount, 3);
  EXPECT_EQ(t.fast[0x00], 0);
  EXPECT_EQ(t.fast[0x7F], 0);
  EXPECT_EQ(t.fast[0x80], 1);
  EXPECT_EQ(t.fast[0xA0], 2);
  EXPECT_EQ(t.fast[0xC0], 255);
}

TEST(JpegEncoder, GraySinglePixelStreamLayout) {
  const uint8_t px = 77;
  int32_t id = 0;
  uint64_t size = 0;
  ASSERT_EQ(OVJPGJpegEncoderImage(&id, &px, 0, 0, 50, 8, 0, 1, 1, 1, 200, 200, &size), 1);
  std::vector<uint8_t> s(size);
  ASSERT_EQ(OVJPGReadJFIF(&id, s.data(), size), 1);
  EXPECT_EQ(id, 0);
  int dqt = 0, dht = 0, sofComps = -1;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != 0xFF) continue;
    if (s[i + 1] == 0xDB) ++dqt;
    if (s[i + 1] == 0xC4) ++dht;
    if (s[i + 1] == 0xC0) sofComps = s[i + 9];
    if (s[i + 1] == 0xDA) break;
  }
  EXPECT_EQ(dqt, 1);
  EXPECT_EQ(dht, 2);
  EXPECT_EQ(sofComps, 1);
  Page ref = RefDecode(s, false);
  ASSERT_EQ(ref.width, 1);
  EXPECT_NEAR(ref.px[0], 77, 2);
}

TEST(JpegEncoder, HeadersByChannelSequence) {
  Page p = MakePage(40, 24, 3);
  std::vector<uint8_t> rgbx(static_cast<size_t>(p.width) * p.height * 4);
  for (size_t i = 0; i < static_cast<size_t>(p.width) * p.height; ++i) {
    memcpy(&rgbx[i * 4], &p.px[i * 3], 3);
    rgbx[i * 4 + 3] = 0xEE;
  }
  auto adobe = OwnEncode(p, 75, 0, 24, 0);
  auto jfif = OwnEncode(p, 75, 0, 24, 1);
  auto jfif32 = OwnEncode(p, 75, 0, 32, 2, &rgbx);
  ASSERT_FALSE(adobe.empty());
  EXPECT_EQ(adobe[2], 0xFF);
  EXPECT_EQ(adobe[3], 0xEE);
  EXPECT_EQ(jfif[3], 0xE0);
  EXPECT_EQ(jfif32[3], 0xE0);
  /* no DRI, no restart markers: one entropy-coded segment */
  for (auto* s : {&adobe, &jfif}) {
    bool sos = false;
    for (size_t i = 0; i + 1 < s->size(); ++i) {
      if ((*s)[i] != 0xFF) continue;
      const uint8_t m = (*s)[i + 1];
      if (m == 0xDA) sos = true;
      EXPECT_NE(m, 0xDD);
      if (sos) {
        EXPECT_FALSE(m >= 0xD0 && m <= 0xD7);
      }
    }
  }
  /* The Adobe stream holds R, G, B and libjpeg-turbo reads it as RGB. */
  Page a = RefDecode(adobe, false), b = RefDecode(jfif, false), c = RefDecode(jfif32, false);
  EXPECT_GT(Psnr(a.px.data(), p.px.data(), p.px.size()), 28.0);
  EXPECT_GT(Psnr(b.px.data(), p.px.data(), p.px.size()), 28.0);
  EXPECT_EQ(b.px, c.px) << "32-bit R,G,B,X codes the same as 24-bit R,G,B";
}

/* PSNR of our streams decoded by libjpeg-turbo's accurate decoder on the
 * generated page. Measured: gray q50 31.2, q75 36.0, q90 43.3 dB; colour 4:4:4
 * q50 28.9, q75 32.8, q90 40.8; q75 with 16x8 MCUs 32.3, 16x16 30.8, 8x16
 * 30.9. The bounds sit about half a dB below. Our decoder's subsampled
 * output replicates chroma instead of smoothing it, hence its own bound. */
TEST(JpegEncoder, LibjpegDecodesOurStreams) {
  struct Case {
    int channels, width, height, quality, sampling;
    double bound;
  } cases[] = {
      {1, 203, 131, 50, 0, 30.5},    {1, 203, 131, 75, 0, 35.5},    {1, 203, 131, 90, 0, 42.5},
      {3, 203, 131, 50, 0, 28.3},    {3, 203, 131, 75, 0, 32.2},    {3, 203, 131, 90, 0, 40.0},
      {3, 203, 131, 75, 0x20, 31.7}, {3, 203, 131, 75, 0x30, 30.3}, {3, 203, 131, 75, 0x10, 30.4},
      {3, 17, 9, 75, 0x20, 30.4},    {1, 1, 1, 75, 0, 40.0},
  };
  for (const Case& c : cases) {
    Page p = MakePage(c.width, c.height, c.channels, c.quality);
    auto s = OwnEncode(p, c.quality, c.sampling);
    ASSERT_FALSE(s.empty());
    Page d = RefDecode(s, false);
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, c.height);
    const double psnr = Psnr(d.px.data(), p.px.data(), p.px.size());
    EXPECT_GT(psnr, c.bound) << "channels " << c.channels << " q " << c.quality << " sampling " << c.sampling;
    /* and our own decoder reads it back close to libjpeg-turbo's fast path */
    Page own = OwnDecode(s);
    Page fast = RefDecode(s, true);
    if (c.sampling == 0 || c.channels == 1)
      EXPECT_LE(MaxAbsDiff(own.px.data(), fast.px.data(), own.px.size()), 2);
    else
      EXPECT_GT(Psnr(own.px.data(), p.px.data(), p.px.size()), c.bound - 1.5);
  }
}

TEST(JpegDecoder, AgreesWithLibjpegOnItsStreams) {
  struct Case {
    int channels, h, v, restartRows;
  } cases[] = {{1, 1, 1, 0}, {1, 1, 1, 1}, {3, 1, 1, 0}, {3, 2, 1, 0}, {3, 1, 2, 0},
               {3, 2, 2, 0}, {3, 2, 2, 1}, {3, 2, 1, 2}, {3, 1, 1, 3}, {1, 2, 2, 0}};
  for (const Case& c : cases) {
    Page p = MakePage(150, 97, c.channels, 7);
    auto s = RefEncode(p, 80, c.h, c.v, c.restartRows);
    ASSERT_FALSE(s.empty());
    Page ref = RefDecode(s, true);
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      Page whole = OwnDecode(s);
      ASSERT_EQ(whole.px.size(), ref.px.size());
      EXPECT_LE(MaxAbsDiff(whole.px.data(), ref.px.data(), ref.px.size()), 2)
          << "channels " << c.channels << " " << c.h << "x" << c.v << " restart " << c.restartRows;
      Page strips = OwnDecode(s, 16);
      EXPECT_EQ(strips.px, whole.px) << "16-line strips decode like the whole image";
      static std::vector<uint8_t> first;
      if (threads == 1)
        first = whole.px;
      else
        EXPECT_EQ(first, whole.px) << "1 and 8 threads";
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(JpegDecoder, ConversionsToCallerOrder) {
  Page p = MakePage(33, 20, 3, 3);
  auto s = RefEncode(p, 90, 1, 1, 0);
  Page ref = OwnDecode(s);
  for (int seq : {2, 3, 4, 5}) {
    const int bpp = (seq == 3) ? 3 : 4;
    int32_t id = 0;
    int64_t bits, w, h;
    ASSERT_EQ(OVJPGWriteJFIF(&id, s.data(), s.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              1);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp, 0xAA);
    ASSERT_EQ(OVJPGJpegDecoder(&id, out.data(), bpp * 8, seq, w * bpp), 1);
    const int r = seq == 2 ? 0 : (seq == 5 ? 1 : 2), g = seq == 5 ? 2 : 1, b = seq == 2 ? 2 : (seq == 5 ? 3 : 0);
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(out[i * bpp + r], ref.px[i * 3]) << "seq " << seq;
      ASSERT_EQ(out[i * bpp + g], ref.px[i * 3 + 1]);
      ASSERT_EQ(out[i * bpp + b], ref.px[i * 3 + 2]);
    }
  }
  /* gray stream asked for colour: not supported by the conversion */
  Page g = MakePage(16, 16, 1);
  auto gs = OwnEncode(g, 75, 0);
  int32_t id = 0;
  int64_t bits, w, h;
  ASSERT_EQ(OVJPGWriteJFIF(&id, gs.data(), gs.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            1);
  std::vector<uint8_t> out(16 * 16 * 3);
  EXPECT_EQ(OVJPGJpegDecoder(&id, out.data(), 24, 1, 48), -4);
  EXPECT_EQ(id, 0);
}

/* The fourth-byte-first order has no place in a 3-byte pixel, and a line must
 * hold its pixels: both are refused before a byte is written. */
TEST(JpegDecoder, RefusesOrdersAndLinesThatDoNotFit) {
  Page p = MakePage(16, 16, 3, 3);
  auto s = RefEncode(p, 90, 1, 1, 0);
  int32_t id = 0;
  int64_t bits, w, h;
  ASSERT_EQ(OVJPGWriteJFIF(&id, s.data(), s.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            1);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 + 1, 0xAA);
  EXPECT_EQ(OVJPGJpegDecoder(&id, out.data(), 24, 5, w * 3), -2);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(out.back(), 0xAA);

  std::vector<uint8_t> ycc(16 * 3, 128), rgb(16 * 4, 0xAA);
  EXPECT_EQ(jpgConvertYCbCrToRGB(0, ycc.data(), rgb.data(), 8, 3, 3, 5, 16, 1, 48, 16, 1, 48, 12), -4);
  EXPECT_EQ(jpgConvertYCbCrToRGB(0, ycc.data(), rgb.data(), 8, 3, 4, 2, 16, 1, 48, 16, 1, 48, 12), -2);
  EXPECT_EQ(rgb[0], 0xAA);
  EXPECT_EQ(jpgConvertYCbCrToRGB(0, ycc.data(), rgb.data(), 8, 3, 4, 2, 16, 1, 48, 16, 1, 64, 12), 1);
}

TEST(JpegEncoder, SameStreamForAnyThreadCount) {
  Page p = MakePage(333, 150, 3, 12);
  std::vector<uint8_t> first;
  for (int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    for (int sampling : {0, 0x20, 0x30}) {
      auto s = OwnEncode(p, 80, sampling);
      ASSERT_FALSE(s.empty());
      if (threads == 1 && sampling == 0x30) first = s;
      if (threads != 1 && sampling == 0x30) {
        EXPECT_EQ(s, first) << threads << " threads";
      }
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

namespace {

struct ACTable {
  JPGHuffTable dc{}, ac{};
  ACTable() {
    JPGHuffTable* d[2] = {&dc, nullptr};
    JPGHuffTable* a[2] = {&ac, nullptr};
    jpgInitBaselineDCTHuffmanTb(d, a);
    jpgBuildHuffTb(&dc);
    jpgBuildHuffTb(&ac);
  }
  int Size(int symbol) const { return ac.sizes[ac.position[symbol]]; }
  uint32_t Code(int symbol) const { return ac.codes[ac.position[symbol]]; }
};

/* Bits written for one block's AC part. */
std::string ACBits(const int32_t* block, const ACTable& t) {
  uint8_t buf[512] = {};
  uint32_t pos = 0;
  int32_t bc = 0;
  jpgEncodeACBlock(buf, &pos, &bc, block, &t.ac);
  std::string bits;
  for (uint32_t i = 0; i < pos * 8 + bc; ++i) bits += ((buf[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return bits;
}

std::string CodeBits(uint32_t code, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += ((code >> i) & 1) ? '1' : '0';
  return s;
}

}  // namespace

TEST(JpegEncoder, ACRunsZeroRunsAndEndOfBlock) {
  const ACTable t;
  int32_t block[64] = {};
  EXPECT_EQ(ACBits(block, t), CodeBits(t.Code(0x00), t.Size(0x00))) << "all zero: EOB alone";
  block[jpgZigzag[63]] = 1;
  const std::string zrl = CodeBits(t.Code(0xF0), t.Size(0xF0));
  EXPECT_EQ(ACBits(block, t), zrl + zrl + zrl + CodeBits(t.Code(0xE1), t.Size(0xE1)) + "1")
      << "a coefficient at position 63 ends the block without EOB";
  memset(block, 0, sizeof block);
  block[jpgZigzag[17]] = 5;
  const std::string eob = CodeBits(t.Code(0x00), t.Size(0x00));
  EXPECT_EQ(ACBits(block, t), zrl + CodeBits(t.Code(0x03), t.Size(0x03)) + "101" + eob) << "16 zeros: one ZRL";
  memset(block, 0, sizeof block);
  block[jpgZigzag[33]] = 1;
  EXPECT_EQ(ACBits(block, t), zrl + zrl + CodeBits(t.Code(0x01), t.Size(0x01)) + "1" + eob) << "32 zeros: two";
  memset(block, 0, sizeof block);
  block[jpgZigzag[1]] = -2; /* a quantised -1 after the lowering */
  EXPECT_EQ(ACBits(block, t), CodeBits(t.Code(0x02), t.Size(0x02)) + "01" + eob);
}

TEST(JpegEncoder, NegativeQuantisedValuesAreLoweredByOne) {
  /* A flat block at quality 50 (DC step 14): level -6 gives 8 x -6 / 14 =
   * -3.4, truncated to -3, stored and predicted as -4. */
  OVJPGJob job{};
  jpgClearJob(&job);
  JPGQuantTable q{};
  JPGQuantTable* pair[2] = {&q, nullptr};
  jpgInitBaselineDCTQuantTb(pair, 50);
  ASSERT_EQ(q.step[0], 14);
  jpgBuildQuantTb(0, &q, 11);
  JPGHuffTable dc{}, ac{};
  JPGHuffTable* d[2] = {&dc, nullptr};
  JPGHuffTable* a[2] = {&ac, nullptr};
  jpgInitBaselineDCTHuffmanTb(d, a);
  jpgBuildHuffTb(&dc);
  jpgBuildHuffTb(&ac);
  job.components = 1;
  job.h[0] = job.v[0] = job.hRepeat[0] = job.vRepeat[0] = 1;
  job.mcuWidth = job.mcuHeight = 8;
  job.quantIndex[0] = job.dcIndex[0] = job.acIndex[0] = 0;
  job.quant[0] = &q;
  job.dcTable[0] = &dc;
  job.acTable[0] = &ac;
  JPGBlocks blocks[4] = {};
  blocks[0].count = 1;
  uint8_t px[64];
  memset(px, 128 - 6, sizeof px);
  jpgFetchBlocksGray(px, 8, blocks, 1, &job);
  jpgTransformMCU(blocks, &job);
  EXPECT_EQ(blocks[0].coef[0], -4);
  for (int k = 1; k < 64; ++k) EXPECT_EQ(blocks[0].coef[k], 0);
  JPGSegment seg{};
  uint8_t buf[64] = {};
  seg.data = buf;
  seg.length = 60;
  jpgCodeMCU(&seg, blocks, &job);
  EXPECT_EQ(seg.dcPred[0], -4);
  /* a DC difference of 0 is the category-0 code alone */
  const uint32_t before = seg.position * 8 + seg.bitCount;
  jpgCodeMCU(&seg, blocks, &job);
  const int eob = ac.sizes[ac.position[0]];
  EXPECT_EQ(seg.position * 8 + seg.bitCount - before, static_cast<uint32_t>(dc.sizes[dc.position[0]] + eob));
  job.quant[0] = nullptr;
  job.dcTable[0] = job.acTable[0] = nullptr;
}

namespace {

/* A bit string of n bits as a closed-off segment: whole bytes, then the
 * leading bits of the next one. */
struct BitString {
  std::vector<uint8_t> bytes;
  JPGSegment seg{};
  BitString(const std::string& bits) : bytes(bits.size() / 8 + 2, 0) {
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    seg.data = bytes.data();
    seg.position = static_cast<uint32_t>(bits.size() / 8);
    seg.bitCount = static_cast<int32_t>(bits.size() % 8);
  }
};

std::string RandomBits(size_t n, uint32_t& state, int ones) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    s += ones || (state >> 16) % 3 ? '1' : '0'; /* mostly ones: many FF bytes */
  }
  return s;
}

std::string SegmentBits(const JPGSegment& seg) {
  std::string s;
  for (uint32_t i = 0; i < seg.position * 8 + seg.bitCount; ++i) s += ((seg.data[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

}  // namespace

TEST(JpegEncoder, JoinedRunsHoldTheirBitsInOrder) {
  /* runs of every length class (empty, inside one byte, across bytes, long
   * enough to be joined side by side) after segments open at every bit */
  const std::vector<std::vector<size_t>> cases = {
      {0},          {5},           {8, 8, 8},      {3, 0, 9, 1, 15},     {1, 1, 1, 1, 1, 1, 1, 1, 1},
      {70000, 13},  {7, 90001, 1}, {40000, 40000, 40000, 8, 0, 33333}, {64, 65, 66, 67, 68, 69, 70},
  };
  uint32_t state = 7;
  for (size_t ci = 0; ci < cases.size(); ++ci)
    for (int open = 0; open < 8; ++open) {
      int32_t counter = 0;
      JPGSegment* seg = jpgNewSegment(&counter, 64, 64);
      ASSERT_NE(seg, nullptr);
      std::string expect = RandomBits(static_cast<size_t>(24 + open), state, 0);
      BitString head(expect);
      memcpy(seg->data, head.bytes.data(), head.bytes.size());
      seg->position = head.seg.position;
      seg->bitCount = head.seg.bitCount;
      std::vector<BitString> strings;
      strings.reserve(cases[ci].size());
      for (size_t k = 0; k < cases[ci].size(); ++k) {
        const std::string bits = RandomBits(cases[ci][k], state, k % 2); /* odd runs all ones: end on FF */
        expect += bits;
        strings.emplace_back(bits);
      }
      std::vector<const JPGSegment*> parts;
      for (const BitString& b : strings) parts.push_back(&b.seg);
      ASSERT_EQ(jpgJoinParts(seg, parts.data(), static_cast<int>(parts.size())), 1);
      EXPECT_EQ(SegmentBits(*seg), expect) << "case " << ci << ", open bits " << open;
      const uint8_t tail = seg->bitCount ? static_cast<uint8_t>(seg->data[seg->position] << seg->bitCount) : 0;
      EXPECT_EQ(seg->bitCount ? tail : seg->data[seg->position], 0) << "the open byte ends in zero bits";
      jpgFreeSegments(seg);
    }
}

TEST(JpegEncoder, QuantisationByReciprocalEqualsDivision) {
  /* Every divisor of every step: the reciprocal's product truncates like the
   * division at both ends of every quotient's range of the transform's
   * outputs (below 2^15), and so everywhere between. */
  std::vector<bool> seen(1 << 16, false);
  JPGQuantTable q{};
  for (int step = 1; step <= 255; ++step) {
    memset(q.step, step, sizeof q.step);
    jpgBuildQuantTb(0, &q, 11);
    for (int i = 0; i < 64; ++i) {
      const int32_t d = q.scaled[i];
      if (seen[d]) continue;
      seen[d] = true;
      ASSERT_GE(d, 1);
      const float inv = q.inverse[i];
      int bad = 0;
      for (int32_t n = 0; n * d < 32768 + d; ++n)
        for (int32_t x : {n * d, n * d - 1, -n * d, -(n * d - 1)}) {
          const int32_t got = static_cast<int32_t>(static_cast<float>(x) * inv);
          bad += got != x / d;
        }
      EXPECT_EQ(bad, 0) << "divisor " << d;
    }
  }
}

TEST(JpegEncoder, StuffingInPiecesMatchesByteByByte) {
  /* a segment long enough to be stuffed in pieces, with FF bytes on the
   * pieces' edges, runs of FF and an FF as its last byte */
  OVJPGJob job{};
  jpgClearJob(&job);
  job.sofMarker = 0xC0;
  job.components = 1;
  job.width = job.height = 8;
  int32_t counter = 0;
  const uint32_t length = 600001;
  JPGSegment* seg = jpgNewSegment(&counter, length + 8, 64);
  ASSERT_NE(seg, nullptr);
  uint32_t state = 3;
  for (uint32_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    seg->data[i] = (state >> 24) < 16 ? 0xFF : static_cast<uint8_t>(state >> 16);
  }
  for (int k = 0; k <= 64; ++k)
    for (int d = -2; d <= 1; ++d) {
      const int64_t at = static_cast<int64_t>(length) * k / 64 + d;
      if (at >= 0 && at < length) seg->data[at] = 0xFF;
    }
  memset(seg->data + 1000, 0xFF, 3000);
  seg->data[length - 1] = 0xFF;
  seg->length = length;
  job.segmentHead = job.segmentTail = seg;
  job.segmentCount = counter;
  std::vector<uint8_t> stuffed;
  for (uint32_t i = 0; i < length; ++i) {
    stuffed.push_back(seg->data[i]);
    if (seg->data[i] == 0xFF) stuffed.push_back(0);
  }
  for (int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    ASSERT_EQ(jpgWriteJFIFInfo(&job), 1);
    ASSERT_GT(job.streamLength, stuffed.size() + 2);
    const uint8_t* end = job.stream + job.streamLength;
    EXPECT_EQ(end[-2], 0xFF);
    EXPECT_EQ(end[-1], 0xD9);
    EXPECT_EQ(memcmp(end - 2 - stuffed.size(), stuffed.data(), stuffed.size()), 0) << threads << " threads";
  }
  omp_set_num_threads(omp_get_num_procs());
  jpgClearJob(&job);
}
