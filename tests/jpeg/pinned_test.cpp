/*
 * pinned_test.cpp - encoder and decoder outputs pinned byte for byte
 *
 *   JpegPinned.Encode   streams of the own encoder over layouts, channel
 *                       sequences, samplings, qualities and strip feeds
 *   JpegPinned.Decode   pixels decoded from the own streams and from
 *                       libjpeg-turbo streams with and without restarts
 *   JpegPinned.Damaged  pixels and result codes of streams with bytes of
 *                       their entropy-coded data overwritten (runaway DC
 *                       predictors, broken codes, runs past a block)
 *
 * The digests were taken from the straightforward codec these paths
 * started as; the fast kernels must give the same bytes on 1 and on 8
 * threads. OV_PINNED_PRINT=1 prints the table instead of checking it.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg/jobs.h"
#include "support/jpeg_decode.h"
#include "support/jpeg_pages.h"

namespace {

using jpegpages::MakePage;
using jpegpages::Page;

// Folds the bytes in order, xor first and then a wrapping 64-bit multiply, so the digest depends
// on positions as well as values. Empty input returns h unchanged, an ordinary-looking number,
// which is why RunEncode and RunDecode check for empty output themselves.
uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The two vectors grow together in Add, so values[i] belongs to names[i]. That index is also the
// position in the golden table; the names serve the failure messages only.
struct Digests {
  std::vector<uint64_t> values;
  std::vector<std::string> names;
  void Add(const std::string& name, const std::vector<uint8_t>& v) {
    values.push_back(Fnv(v.data(), v.size()));
    names.push_back(name);
  }
};

// Compares digests with the table by position. The environment variable is tested for presence,
// not value, so setting it to 0 prints too. Printing returns before any comparison, with three
// digests a line as the tables below are laid out.
void Check(const char* table, const Digests& d, const std::vector<uint64_t>& golden) {
  if (std::getenv("OV_PINNED_PRINT")) {
    std::printf("%s (%zu):\n", table, d.values.size());
    for (size_t i = 0; i < d.values.size(); ++i)
      std::printf("0x%016llxull,%s", (unsigned long long)d.values[i], i % 3 == 2 ? "\n" : " ");
    std::printf("\n");
    return;
  }
  // The sizes must agree before the loop, which indexes d.values by the length of golden. The
  // assertion leaves Check at once on a mismatch.
  ASSERT_EQ(d.values.size(), golden.size()) << table;
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(d.values[i], golden[i]) << table << ": " << d.names[i];
}

/* Own stream of a page, whole or fed in strips of 16 lines. */
std::vector<uint8_t> Encode(const Page& p, int sampling, int quality, int seq, bool strips) {
  int32_t id = 0;
  uint64_t size = 0;
  const int bpp = p.channels * 8;
  int rc;
  if (!strips) {
    rc = OVJPGJpegEncoderImage(&id, p.px.data(), 0, sampling, quality, bpp, seq, p.width, p.height, p.stride(), 300,
                               300, &size);
  } else {
    // The strip feed opens the job without pixels, then hands them over in order from the top. The
    // size is taken from what the strip calls store in it, so it is read after the last one.
    rc = OVJPGJpegEncoder(&id, 0, sampling, quality, bpp, seq, p.width, p.height, 300, 300);
    for (int y = 0; rc == 1 && y < p.height; y += 16) {
      // The last strip carries what is left: a page of 250 lines gives 15 strips of 16 and a final
      // one of 10 lines at y = 240.
      const int lines = p.height - y < 16 ? p.height - y : 16;
      rc = OVJPGWriteStrip(&id, p.px.data() + static_cast<size_t>(y) * p.stride(), y, lines, p.stride(), &size);
    }
  }
  std::vector<uint8_t> out;
  // A failure on either path comes back as an empty vector, which the callers report under the
  // name of the case.
  if (rc != 1) {
    OVJPGResetJpeg(&id);
    return out;
  }
  out.resize(size);
  OVJPGReadJFIF(&id, out.data(), out.size());
  return out;
}

// Reads the header first, because the width and height it yields size the pixel buffer. A failure
// of either step returns an empty vector, so partial pixels are not seen here; DecodeKeepBytes is
// the variant that keeps them.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& s, int bpp, int seq) {
  int32_t id = 0;
  int64_t bits = 0, w = 0, h = 0;
  std::vector<uint8_t> out;
  if (OVJPGWriteJFIF(&id, s.data(), s.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr) != 1)
    return out;
  // Three extra bytes a line make the stride differ from the packed width: 333 pixels at 24 bits
  // take 999 + 3 = 1002 bytes. The padding is part of the digest and starts at zero, so a write
  // past the end of a line shows up.
  const int64_t bpl = w * (bpp / 8) + 3;
  out.assign(static_cast<size_t>(bpl * h), 0);
  if (OVJPGJpegDecoder(&id, out.data(), bpp, seq, bpl) != 1) out.clear();
  return out;
}

/* The pinned bytes of a decode that may fail part-way: the header's code,
 * then the buffer kept whatever the decoder returns and the decode's code. */
std::vector<uint8_t> DecodeKeepBytes(const std::vector<uint8_t>& s, int bpp, int seq) {
  // The 3 is the padding per line, as in Decode. No strip height is given, and the single code at
  // the front of the list is the one pinned below.
  const jpegpages::KeptDecode k = jpegpages::DecodeKeep(s, bpp, seq, 3);
  std::vector<uint8_t> out{static_cast<uint8_t>(k.header)};
  if (k.header != 1) return out;
  out.insert(out.end(), k.pixels.begin(), k.pixels.end());
  // The code goes behind the pixels, so a decoder that leaves the same pixels but returns another
  // result still changes the digest. The cast keeps its low eight bits.
  out.push_back(static_cast<uint8_t>(k.codes.front()));
  return out;
}

// One row serves both RunEncode and RunDecode. Pages are seeded by position and digests are
// matched by position, so inserting or reordering rows changes the pages after them, including the
// libjpeg pages of RunDecode, whose seeds continue from these.
struct EncodeCase {
  int w, h, ch, seq, sampling, quality;
  bool strips;
};

const EncodeCase kEncodeCases[] = {
    {333, 250, 1, 0, 0x00, 75, false},  {256, 160, 1, 0, 0x00, 10, true},   {97, 61, 1, 0, 0x00, 100, false},
    {333, 250, 3, 1, 0x20, 75, false},  {333, 250, 3, 1, 0x30, 50, true},   {333, 250, 3, 1, 0x00, 95, false},
    {333, 250, 3, 1, 0x10, 75, false},  {256, 160, 3, 0, 0x20, 75, false},  {256, 160, 3, 3, 0x20, 30, false},
    {97, 61, 3, 1, 0x30, 100, true},    {300, 200, 4, 2, 0x20, 75, false},  {300, 200, 4, 4, 0x00, 60, true},
    {300, 200, 4, 5, 0x30, 85, false},  {1, 1, 3, 1, 0x20, 75, false},      {17, 3, 1, 0, 0x00, 1, false},
    {640, 480, 3, 1, 0x20, 75, true},   {640, 480, 1, 0, 0x00, 90, false},
};

Digests RunEncode() {
  Digests d;
  uint32_t seed = 1;
  for (const EncodeCase& c : kEncodeCases) {
    // The seed advances once per case, from 1 to 17, so two rows of equal size still get different
    // seeds.
    const Page p = MakePage(c.w, c.h, c.ch, seed++);
    const std::vector<uint8_t> s = Encode(p, c.sampling, c.quality, c.seq, c.strips);
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.ch) +
                             " seq " + std::to_string(c.seq) + " sampling " + std::to_string(c.sampling) +
                             " q " + std::to_string(c.quality) + (c.strips ? " strips" : "");
    EXPECT_FALSE(s.empty()) << name;
    d.Add(name, s);
  }
  return d;
}

// Takes two digests from each of the 17 own streams and one from each of the 6 libjpeg streams, 40
// in total, in the order of kDecodeGolden.
Digests RunDecode() {
  Digests d;
  uint32_t seed = 50;
  for (const EncodeCase& c : kEncodeCases) {
    const Page p = MakePage(c.w, c.h, c.ch, seed++);
    // Encoded whole whatever c.strips says; the strip feed is pinned by RunEncode.
    const std::vector<uint8_t> s = Encode(p, c.sampling, c.quality, c.seq, false);
    const std::string name = "own " + std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.ch) +
                             " seq " + std::to_string(c.seq) + " sampling " + std::to_string(c.sampling);
    // Gray pages run through 8 bits twice, which keeps two digests per case and explains the equal
    // neighbours in the golden table. Color pages, including those of four channels, are decoded
    // to 24 and to 32 bits.
    for (int bpp : {c.ch == 1 ? 8 : 24, c.ch == 1 ? 8 : 32}) {
      const std::vector<uint8_t> px = Decode(s, bpp, c.ch == 1 ? 0 : (bpp == 24 ? 1 : 2));
      EXPECT_FALSE(px.empty()) << name;
      d.Add(name + " to " + std::to_string(bpp), px);
    }
  }
  // hs and vs are the sampling factors given to the libjpeg encoder; restartRows is the restart
  // interval in MCU rows, 0 for none.
  struct Ref {
    int w, h, ch, quality, hs, vs, restartRows;
  } refs[] = {{333, 250, 3, 75, 2, 1, 1}, {333, 250, 3, 75, 2, 2, 0}, {256, 160, 3, 95, 1, 1, 2},
              {333, 250, 1, 75, 1, 1, 1}, {97, 61, 1, 40, 1, 1, 0},   {640, 480, 3, 75, 2, 1, 1}};
  for (const Ref& r : refs) {
    const Page p = MakePage(r.w, r.h, r.ch, seed++);
    const std::vector<uint8_t> s = jpegpages::RefEncode(p, r.quality, r.hs, r.vs, r.restartRows);
    const std::vector<uint8_t> px = Decode(s, r.ch * 8, r.ch == 1 ? 0 : 1);
    const std::string name = "libjpeg " + std::to_string(r.w) + "x" + std::to_string(r.h) + "x" +
                             std::to_string(r.ch) + " " + std::to_string(r.hs) + "x" + std::to_string(r.vs) +
                             " restart " + std::to_string(r.restartRows);
    EXPECT_FALSE(px.empty()) << name;
    d.Add(name, px);
  }
  return d;
}

// Damages the scan data of five libjpeg streams in six ways each and decodes every result twice,
// giving 5 x 6 x 2 = 60 digests. Failed decodes are pinned like successful ones, so nothing here
// expects a result code of 1.
Digests RunDamaged() {
  Digests d;
  struct Ref {
    int w, h, ch, quality, hs, vs, restartRows;
  } refs[] = {{333, 250, 3, 75, 2, 1, 1}, {333, 250, 3, 90, 2, 2, 0}, {256, 160, 3, 95, 1, 1, 2},
              {333, 250, 1, 75, 1, 1, 1}, {97, 61, 1, 40, 1, 1, 0}};
  uint32_t seed = 90;
  for (const Ref& r : refs) {
    const Page p = MakePage(r.w, r.h, r.ch, seed++);
    const std::vector<uint8_t> clean = jpegpages::RefEncode(p, r.quality, r.hs, r.vs, r.restartRows);
    size_t scan = 0;
    for (size_t i = 0; i + 3 < clean.size(); ++i)
      if (clean[i] == 0xFF && clean[i + 1] == 0xDA) {
        // The two bytes after the marker are a big-endian length that counts itself but not the
        // marker. A scan header of length 12 therefore puts the coded data at i + 14.
        scan = i + 2 + ((clean[i + 2] << 8) | clean[i + 3]);
        break;
      }
    EXPECT_GT(scan, 0u);
    // EXPECT_GT does not stop the function, and ASSERT cannot be used where a value is returned.
    // Skipping the page leaves 12 digests out, so the size check in Check fails as well.
    if (scan == 0) continue;
    // Leaves out the last two bytes, the end marker, so the edits stay inside the coded data.
    const size_t span = clean.size() - 2 - scan;
    // The seed was already advanced above, so the first page starts from 91. The state then runs
    // on through all six variants: changing the edits of one moves those of the later ones.
    uint32_t state = seed * 2654435761u;
    for (int variant = 0; variant < 6; ++variant) {
      std::vector<uint8_t> s = clean;
      /* variants 0-2 flip a few bytes, 3-5 overwrite a short run */
      const int edits = variant < 3 ? 2 + variant * 3 : 1;
      for (int e = 0; e < edits; ++e) {
        state = state * 1664525u + 1013904223u;
        // The shift drops the low bits, which repeat with short periods in a generator of this
        // kind.
        const size_t at = scan + (state >> 8) % span;
        if (variant < 3) {
          // The mask lies between 1 and 128, never 0, so a single flip always changes its byte.
          s[at] ^= static_cast<uint8_t>(1 + ((state >> 3) & 0x7F));
        } else {
          // The run is cut at the end of the data when it starts less than 24 bytes before it.
          // Variant 5 counts up from 0x3C to 0x53.
          for (size_t k = 0; k < 24 && at + k < scan + span; ++k)
            s[at + k] = static_cast<uint8_t>(variant == 3 ? 0x00 : (variant == 4 ? 0x7F : 0x3C + k));
        }
      }
      const std::string name = "damaged " + std::to_string(r.w) + "x" + std::to_string(r.h) + "x" +
                               std::to_string(r.ch) + " " + std::to_string(r.hs) + "x" + std::to_string(r.vs) +
                               " variant " + std::to_string(variant);
      for (int bpp : {r.ch * 8, r.ch == 1 ? 8 : 32})
        d.Add(name + " to " + std::to_string(bpp), DecodeKeepBytes(s, bpp, r.ch == 1 ? 0 : (bpp == 24 ? 1 : 2)));
    }
  }
  return d;
}

// One digest per row of kEncodeCases, in the same order.
const std::vector<uint64_t> kEncodeGolden = {
    0xfc2a3948ad429991ull, 0x7f24ecc4bf9625e5ull, 0x6ff4891b961c0d61ull,
    0xd89ace59094e5123ull, 0x36ef0c1e6995df9cull, 0x7e507676b7a8c523ull,
    0x2c9ec9f48eb62dfbull, 0x24cf75ae779a2bbdull, 0x64277efc94b40399ull,
    0xe65596acd4aed30aull, 0xce41bb09cf6a6bd3ull, 0xd42d7377fef8040bull,
    0xd7d2eab5177f1c10ull, 0x0ab4129e7b474808ull, 0xb50ecb2a996dd75cull,
    0x92daacae3041281bull, 0xa75a274e5f268048ull,
};

// The first 34 entries are pairs for the own streams, the last 6 belong to the libjpeg streams.
const std::vector<uint64_t> kDecodeGolden = {
    0xb234d3fea0baa280ull, 0xb234d3fea0baa280ull, 0x323351671fc1f9f0ull,
    0x323351671fc1f9f0ull, 0x6c6669781672b512ull, 0x6c6669781672b512ull,
    0xd4e8683e128b3c2bull, 0xa7e68103987078a1ull, 0xc3fba552b1f38c9eull,
    0xdfeb163389d62b04ull, 0x607a38f78bfcce7cull, 0x07b84a1f2817cd76ull,
    0xe9e8e4e225efa889ull, 0x8fdd53927ef72f21ull, 0x7f1bac4bc20452a8ull,
    0x3f88d0b482e80118ull, 0xf09c237fcfc5a0aaull, 0xe8c9dcc6b129c0ecull,
    0x68a5245ba0c89e32ull, 0x045787c155034c1aull, 0xa0d7825d66aa9a9aull,
    0x3c510f0d7eed7ae6ull, 0xf4121db742aca4d6ull, 0xaf81ae7599656006ull,
    0xb98553ca3ebb7bc8ull, 0x5c2748f6e792e1c8ull, 0x9a2dcebd9630828eull,
    0x2c58da26346dd74aull, 0x024ba7af3e0b97c6ull, 0x024ba7af3e0b97c6ull,
    0xd5b11a47a5996528ull, 0x029a22526c68b94cull, 0xdff6af427658c43aull,
    0xdff6af427658c43aull, 0xa6e0cdd5e3e33e8dull, 0xcc514d4f1116267dull,
    0x064db3a4282d67beull, 0x850bc5f9d654b767ull, 0xb67b4479be82af73ull,
    0x6550024d8586dcc8ull,
};

// Twelve entries per page: six variants, two depths each. The last two pages are gray, so their 24
// entries come in equal pairs.
const std::vector<uint64_t> kDamagedGolden = {
    0x15fed18341ddca3aull, 0xfface105d826c41eull, 0x2949c6917b940120ull,
    0x28c3f15bdf67e1d8ull, 0x25fffef5280649afull, 0xfe79a878f7b31dffull,
    0x5076192c715eb57full, 0x3142a41dfc91ddf7ull, 0x2042f418dee74a06ull,
    0x8a9ad8a6454eb04eull, 0x1fb4ae56210f231dull, 0x9ea7f1bf95ab6d57ull,
    0x435f365f6eb2ce89ull, 0x341de3faa9d5593dull, 0x662739da72e47af3ull,
    0xc1557f583c0fc245ull, 0xf494f25445e95445ull, 0x4a245ae654f8fd15ull,
    0x4a24d96d9fcf67a6ull, 0xfe401e56b0d2adbeull, 0xd7500a7c642d3684ull,
    0x4faaaa5a11b7b182ull, 0x0d79d9831e01e6cfull, 0x61992c68846961e9ull,
    0xdec0ec3a1d48e5daull, 0xe84e9d699cef6990ull, 0x84baffacffde9682ull,
    0xdcc17a7bd76a8012ull, 0xef846173d19d53baull, 0x1e183b1619b72ad4ull,
    0x43194576d772b309ull, 0xe65bc328650ccdc5ull, 0x3c77cd3a8752bb22ull,
    0x275ffcbcddb02980ull, 0xbaa84860e8d301b8ull, 0xf79f1eb9df549042ull,
    0x8c942a49085487a1ull, 0x8c942a49085487a1ull, 0xf8cf462bbe1d9729ull,
    0xf8cf462bbe1d9729ull, 0x3f9da70e25cc7fafull, 0x3f9da70e25cc7fafull,
    0x5c3288f8e8d044eeull, 0x5c3288f8e8d044eeull, 0x76e69895e79de234ull,
    0x76e69895e79de234ull, 0xf4b75ec57b0b7f8bull, 0xf4b75ec57b0b7f8bull,
    0x9bb84ac4ca269c5eull, 0x9bb84ac4ca269c5eull, 0xa39015ebd2568f18ull,
    0xa39015ebd2568f18ull, 0x4379375fdeb8c98cull, 0x4379375fdeb8c98cull,
    0x87d4c46547d9422bull, 0x87d4c46547d9422bull, 0xddac3145bdb9e346ull,
    0xddac3145bdb9e346ull, 0xa9542e55341bafbaull, 0xa9542e55341bafbaull,
};

// The parameter is the thread count. Both counts are held against the same tables, which is what
// ties the parallel paths to the serial ones. TearDown sets the count back to the number of
// processors because the setting outlives the test.
class JpegPinned : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { omp_set_num_threads(GetParam()); }
  void TearDown() override { omp_set_num_threads(omp_get_num_procs()); }
};

TEST_P(JpegPinned, Encode) { Check("encode", RunEncode(), kEncodeGolden); }
TEST_P(JpegPinned, Decode) { Check("decode", RunDecode(), kDecodeGolden); }
/* An MCU at the right or bottom edge is decoded through a scratch block:
 * where the damage stops it part-way, the lines keep what they held (not
 * what the stack held), on any number of threads. */
TEST_P(JpegPinned, Damaged) { Check("damaged", RunDamaged(), kDamagedGolden); }

INSTANTIATE_TEST_SUITE_P(Threads, JpegPinned, ::testing::Values(1, 8));

/* Noise at quality 100 needs more bits than a thread's run is given at
 * first: those runs are coded again in order, and the stream is the one a
 * single thread writes. */
TEST(JpegEncodeRuns, OverflowingRunsGiveTheSingleThreadStream) {
  Page p;
  p.width = 400;
  p.height = 300;
  p.channels = 3;
  p.px.resize(static_cast<size_t>(p.width) * p.height * 3);
  uint32_t state = 7;
  for (size_t i = 0; i < p.px.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // The first 150 lines are noise over the full range, the rest stays within 128 to 131. Runs of
    // equal area thus need very different numbers of bits.
    p.px[i] = static_cast<uint8_t>(i < p.px.size() / 2 ? state >> 24 : 128 + ((state >> 24) & 3));
  }
  omp_set_num_threads(1);
  const std::vector<uint8_t> one = Encode(p, 0x20, 100, 1, false);
  omp_set_num_threads(8);
  const std::vector<uint8_t> eight = Encode(p, 0x20, 100, 1, false);
  // Restored before the assertions, since a failing ASSERT returns from the test at once.
  omp_set_num_threads(omp_get_num_procs());
  // Two failed encodes would both be empty and compare equal, so success is checked first.
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one, eight);
  EXPECT_GT(one.size(), p.px.size() / 4); /* the noisy half did overflow the first estimate */
}

}  // namespace
