/*
 * split_test.cpp - restart-free streams decoded by several threads
 *
 * The entropy-coded data of a stream without restart intervals is cut into
 * chunks that threads decode speculatively; the decoded pixels, result
 * codes and strip-by-strip states must be those of one thread, for every
 * stream, clean or damaged. Tiny chunk sizes put the chunk boundaries on
 * every kind of byte: stuffed 0xFF bytes, markers inside the data, the
 * middle of codes.
 *
 *   JpegSplit.CleanStreams      samplings, gray, own and libjpeg streams,
 *                               whole and in strips, against libjpeg-turbo
 *   JpegSplit.StuffedAndMarkers noise at quality 100 (many 0xFF bytes), fill
 *                               bytes and foreign markers inside the data
 *   JpegSplit.Damaged           overwritten data: runs that never fall into
 *                               step, damage inside and between chunks
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "jpeg/codec.h"
#include "jpeg/jobs.h"
#include "support/jpeg_decode.h"
#include "support/jpeg_pages.h"

namespace {

using jpegpages::DecodeKeep;
using jpegpages::KeptDecode;
using jpegpages::MakePage;
using jpegpages::Page;

/* Chunk sizes from one byte (a boundary at every few bytes) to larger
 * than some of the streams. */
const uint64_t kChunkBytes[] = {1, 29, 1024};

/* The stream decoded on 8 threads with each chunk size gives the bytes of
 * one thread. */
void ExpectSameAsOneThread(const std::vector<uint8_t>& s, int bpp, int seq, int strip, const std::string& name) {
  omp_set_num_threads(1);
  const KeptDecode one = DecodeKeep(s, bpp, seq, 5, strip);
  omp_set_num_threads(8);
  for (uint64_t cb : kChunkBytes) {
    jpgSetSplitChunkBytes(cb);
    const KeptDecode many = DecodeKeep(s, bpp, seq, 5, strip);
    EXPECT_TRUE(many == one) << name << ", chunks of " << cb << " bytes, strips of " << strip;
  }
  jpgSetSplitChunkBytes(0);
  omp_set_num_threads(omp_get_num_procs());
}

/* The position of the entropy-coded data behind the scan header. */
size_t ScanData(const std::vector<uint8_t>& s) {
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == 0xDA) return i + 2 + ((s[i + 2] << 8) | s[i + 3]);
  return 0;
}

TEST(JpegSplit, CleanStreams) {
  struct Case {
    int w, h, ch, quality, hs, vs;
  } cases[] = {{400, 300, 3, 75, 2, 1}, {333, 250, 3, 90, 2, 2}, {257, 161, 3, 95, 1, 1}, {300, 200, 1, 75, 1, 1}};
  uint32_t seed = 300;
  for (const Case& c : cases) {
    const Page p = MakePage(c.w, c.h, c.ch, seed++);
    const std::vector<uint8_t> s = jpegpages::RefEncode(p, c.quality, c.hs, c.vs, 0);
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.ch) + " " +
                             std::to_string(c.hs) + "x" + std::to_string(c.vs);
    ExpectSameAsOneThread(s, c.ch * 8, c.ch == 1 ? 0 : 1, 0, name);
    ExpectSameAsOneThread(s, c.ch == 1 ? 8 : 32, c.ch == 1 ? 0 : 2, 64, name);
    /* and against libjpeg-turbo's decoder, decoded in 8 threads */
    omp_set_num_threads(8);
    jpgSetSplitChunkBytes(29);
    const KeptDecode px = DecodeKeep(s, c.ch * 8, c.ch == 1 ? 0 : 1, 5);
    jpgSetSplitChunkBytes(0);
    omp_set_num_threads(omp_get_num_procs());
    const Page ref = jpegpages::RefDecode(s, true);
    ASSERT_EQ(px.pixels.size(), static_cast<size_t>(c.w * c.ch + 5) * c.h) << name;
    EXPECT_EQ(px.codes, std::vector<int>{1}) << name;
    int worst = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w * c.ch; ++x) {
        const int d = px.pixels[static_cast<size_t>(y) * (c.w * c.ch + 5) + x] - ref.px[static_cast<size_t>(y) * c.w * c.ch + x];
        if (d > worst || -d > worst) worst = d < 0 ? -d : d;
      }
    EXPECT_LE(worst, 2) << name;
  }
  /* a stream of the own encoder */
  const Page p = MakePage(480, 320, 3, 9);
  int32_t id = 0;
  uint64_t size = 0;
  ASSERT_EQ(OVJPGJpegEncoderImage(&id, p.px.data(), 0, 0x20, 80, 24, 1, p.width, p.height, p.stride(), 300, 300,
                                  &size),
            1);
  std::vector<uint8_t> own(size);
  ASSERT_EQ(OVJPGReadJFIF(&id, own.data(), own.size()), 1);
  ExpectSameAsOneThread(own, 24, 1, 0, "own 480x320");
  ExpectSameAsOneThread(own, 24, 1, 16, "own 480x320");
}

TEST(JpegSplit, StuffedAndMarkers) {
  /* noise: the coded data is full of 0xFF bytes followed by stuffing */
  Page p;
  p.width = 200;
  p.height = 120;
  p.channels = 3;
  p.px.resize(static_cast<size_t>(p.width) * p.height * 3);
  uint32_t state = 11;
  for (uint8_t& v : p.px) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(state >> 24);
  }
  const std::vector<uint8_t> s = jpegpages::RefEncode(p, 100, 2, 1, 0);
  const size_t scan = ScanData(s);
  ASSERT_GT(scan, 0u);
  size_t stuffed = 0;
  for (size_t i = scan; i + 1 < s.size(); ++i) stuffed += s[i] == 0xFF && s[i + 1] == 0x00;
  EXPECT_GT(stuffed, 100u);
  ExpectSameAsOneThread(s, 24, 1, 0, "noise");
  {
    /* fill bytes before the stuffed pairs: the copy of the data drops them
     * wherever its pieces are cut */
    std::vector<uint8_t> f(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(scan));
    for (size_t i = scan; i < s.size(); ++i) {
      if (i + 1 < s.size() && s[i] == 0xFF && s[i + 1] == 0x00) f.insert(f.end(), {0xFF, 0xFF});
      f.push_back(s[i]);
    }
    omp_set_num_threads(1);
    const KeptDecode plain = DecodeKeep(s, 24, 1, 5, 0);
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_TRUE(DecodeKeep(f, 24, 1, 5, 0) == plain);
    ExpectSameAsOneThread(f, 24, 1, 0, "noise with fill bytes");
  }
  /* foreign markers inside the data (kept as data bytes), one replacing a
   * stuffed pair, one between two bytes, and a restart marker without a
   * restart interval, which starts a new segment */
  struct Edit {
    size_t at;
    uint8_t a, b;
    bool insert;
  } edits[] = {{0, 0xFF, 0xFE, false}, {0, 0xFF, 0xC8, true}, {0, 0xFF, 0xD3, true}};
  for (int e = 0; e < 3; ++e) {
    std::vector<uint8_t> d = s;
    size_t at = scan + (s.size() - scan) * (e + 1) / 5;
    if (!edits[e].insert) {
      while (at + 1 < d.size() && !(d[at] == 0xFF && d[at + 1] == 0x00)) ++at;
      d[at] = edits[e].a;
      d[at + 1] = edits[e].b;
    } else {
      while (at + 1 < d.size() && (d[at] == 0xFF || d[at - 1] == 0xFF)) ++at;
      d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), {edits[e].a, edits[e].b});
    }
    ExpectSameAsOneThread(d, 24, 1, 0, "noise with marker " + std::to_string(e));
    ExpectSameAsOneThread(d, 32, 2, 32, "noise with marker " + std::to_string(e));
  }
}

TEST(JpegSplit, Damaged) {
  const Page p = MakePage(360, 240, 3, 77);
  const std::vector<uint8_t> clean = jpegpages::RefEncode(p, 85, 2, 1, 0);
  const size_t scan = ScanData(clean);
  ASSERT_GT(scan, 0u);
  const size_t span = clean.size() - 2 - scan;
  uint32_t state = 4242;
  for (int variant = 0; variant < 6; ++variant) {
    std::vector<uint8_t> s = clean;
    state = state * 1664525u + 1013904223u;
    const size_t at = scan + (state >> 8) % span;
    switch (variant % 4) {
      case 0: /* a flipped byte */
        s[at] ^= 0x5A;
        break;
      case 1: /* a long run of ones: no code fits, no run falls into step there */
        for (size_t k = 0; k < 600 && at + k < scan + span; ++k) s[at + k] = k % 2 ? 0xFF : 0x7F;
        break;
      case 2: /* zeros: codes that run a block past its end */
        for (size_t k = 0; k < 300 && at + k < scan + span; ++k) s[at + k] = 0x00;
        break;
      default: /* the data cut short */
        s.resize(at);
        break;
    }
    const std::string name = "damaged variant " + std::to_string(variant);
    ExpectSameAsOneThread(s, 24, 1, variant < 3 ? 0 : 48, name);
  }
}

}  // namespace
