/*
 * rows_test.cpp - MCU rows that threads and restart intervals cut apart
 *
 *   JpegRows.CutRows    restart intervals that end inside MCU rows give
 *                       the pixels of the same page coded without them
 *   JpegRows.Damaged    such streams damaged, whole and in strips: pixels
 *                       and result codes pinned by digests taken from the
 *                       decoder that stored every MCU in place (whole
 *                       and in strips of 16 lines)
 *
 * On 1 and 4 threads. OV_PINNED_PRINT=1 prints the digests instead.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/jpeg_decode.h"
#include "support/jpeg_pages.h"

namespace {

// With 10 MCUs a row, an interval of 7 ends after MCU 7 of the first row and after MCU 4 of the
// second. The last case restarts once per row, so there the intervals end on row boundaries.
struct Case {
  int w, h, hs, vs, restart; /* restart: MCUs (negative) or MCU rows */
};

/* 2x1: 10 MCUs a row; 2x2: 10; 1x1: 19 */
const Case kCases[] = {{150, 70, 2, 1, -7}, {150, 70, 2, 2, -3}, {150, 70, 1, 1, -4}, {150, 70, 2, 1, 1}};

// The same fold as in pinned_test.cpp, over a whole vector. Byte order matters, so the way Damaged
// appends its codes is part of the digest.
uint64_t Fnv(const std::vector<uint8_t> &v, uint64_t h = 1469598103934665603ull) {
  for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Sets the thread count for one test and puts the processor count back afterwards. Both thread
// counts must meet the same expectations.
class JpegRows : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { omp_set_num_threads(GetParam()); }
  void TearDown() override { omp_set_num_threads(omp_get_num_procs()); }
};

// Needs no pinned digests: both streams hold the same page at the same quality and sampling, and
// restart intervals change how the data is coded but not the coefficients. The pixels must
// therefore be equal, not just close.
TEST_P(JpegRows, CutRows) {
  uint32_t seed = 300;
  for (const Case &c : kCases) {
    const jpegpages::Page p = jpegpages::MakePage(c.w, c.h, 3, seed++);
    const std::vector<uint8_t> plain = jpegpages::RefEncode(p, 85, c.hs, c.vs, 0);
    const std::vector<uint8_t> cut = jpegpages::RefEncode(p, 85, c.hs, c.vs, c.restart);
    // Each depth is decoded whole (strip 0) and in strips of 16 lines. The 70 lines do not divide
    // evenly, so the last strip has 6. A strip spans one MCU row at 2x2 and two at the other
    // samplings.
    for (int bpp : {24, 32})
      for (int strip : {0, 16}) {
        const int seq = bpp == 24 ? 1 : 2;
        const jpegpages::KeptDecode a = jpegpages::DecodeKeep(plain, bpp, seq, 3, strip);
        const jpegpages::KeptDecode b = jpegpages::DecodeKeep(cut, bpp, seq, 3, strip);
        EXPECT_EQ(a.header, 1);
        for (int code : b.codes) EXPECT_EQ(code, 1);
        EXPECT_TRUE(a.pixels == b.pixels) << c.w << "x" << c.h << " " << c.hs << "x" << c.vs << " restart " << c.restart
                                          << " to " << bpp << " strip " << strip;
      }
  }
}

// Each of the four pages gets four kinds of damage and three forms of decoding, 48 digests in the
// order case, variant, form.
TEST_P(JpegRows, Damaged) {
  std::vector<uint64_t> got;
  uint32_t seed = 400;
  for (const Case &c : kCases) {
    const jpegpages::Page p = jpegpages::MakePage(c.w, c.h, 3, seed++);
    const std::vector<uint8_t> clean = jpegpages::RefEncode(p, 85, c.hs, c.vs, c.restart);
    size_t scan = 0;
    for (size_t i = 0; i + 3 < clean.size(); ++i)
      if (clean[i] == 0xFF && clean[i + 1] == 0xDA) {
        scan = i + 2 + ((clean[i + 2] << 8) | clean[i + 3]);
        break;
      }
    ASSERT_GT(scan, 0u);
    // The end marker is kept out of the range, so it survives the edits.
    const size_t span = clean.size() - 2 - scan;
    uint32_t state = seed * 2654435761u;
    for (int variant = 0; variant < 4; ++variant) {
      std::vector<uint8_t> s = clean;
      // Variant v makes v + 1 edits. Even variants flip single bytes with a mask that is never 0;
      // odd ones overwrite up to 16 bytes, rising in steps of 5 from 0x3C to 0x87 and cut at the
      // end of the data.
      for (int e = 0; e < 1 + variant; ++e) {
        state = state * 1664525u + 1013904223u;
        const size_t at = scan + (state >> 8) % span;
        if (variant % 2 == 0)
          s[at] ^= static_cast<uint8_t>(1 + ((state >> 3) & 0x7F));
        else
          for (size_t k = 0; k < 16 && at + k < scan + span; ++k) s[at + k] = static_cast<uint8_t>(0x3C + 5 * k);
      }
      // Form 0 is 24 bits whole, form 1 is 24 bits in strips, form 2 is 32 bits whole.
      for (int form = 0; form < 3; ++form) {
        const int bpp = form == 2 ? 32 : 24, strip = form == 1 ? 16 : 0;
        const jpegpages::KeptDecode k = jpegpages::DecodeKeep(s, bpp, bpp == 24 ? 1 : 2, 3, strip);
        // Pixels first, then the header code, then the decode codes: the digest covers what was
        // written and also where a strip decode reported trouble.
        std::vector<uint8_t> bytes = k.pixels;
        bytes.push_back(static_cast<uint8_t>(k.header));
        for (int code : k.codes) bytes.push_back(static_cast<uint8_t>(code));
        got.push_back(Fnv(bytes));
      }
    }
  }
  static const std::vector<uint64_t> kGolden = {
      0x9a4c0b4e7767616bull, 0x2193d39258ef223full, 0x1cd7cf29987e9e19ull,
      0x90e0237a41431bd9ull, 0x95a2032b9812828dull, 0x06c410654e848d27ull,
      0xb3027292d96e4ac4ull, 0x7a6369f5ca44e860ull, 0x3ead08a43cd7f380ull,
      0x5f60fcd94269279cull, 0x1c5f6ea1617486a5ull, 0xfb9934a3d3272792ull,
      0x5bcfa83f6e7eb19eull, 0x65599bf0cb3941daull, 0xe9b8eb08545c4792ull,
      0x1a36ad62316db1b2ull, 0x540c159dfb470e2eull, 0xa2d0c3edfe0aad74ull,
      0xb6c20047b5f8a7a0ull, 0xeb3e9a1fabb76576ull, 0xa04b00298946882aull,
      0x4fe46582e433e846ull, 0xe06079948314cf52ull, 0x6038172700aecc3eull,
      0x3d266d39cbff156bull, 0xab1b8260a6405ea4ull, 0x672a0ded71aeefafull,
      0x582602d7787d15ecull, 0x4328b6ce618ff248ull, 0x8a9638495abfc678ull,
      0x66d9c78dd10a0aa7ull, 0x2f4faebb04d446ceull, 0x87e41932311346f7ull,
      0xa2acf7438a50f8f0ull, 0x867e1ac149addf4cull, 0x0ec2a27665bad4baull,
      0x8d2b0eb1ac0fe13full, 0xdbca89e299233953ull, 0x1e532027208d9359ull,
      0x9f0ab496462ebab1ull, 0x0fc90a8bdce61ae5ull, 0x77732ac943b645a5ull,
      0xefcce071407f3e0dull, 0x61037b12df041201ull, 0x28456b6fd0b5ec05ull,
      0xd0821b0a02651e68ull, 0x785a98944035cf2full, 0x5b819c966c646a5aull,
  };
  // Printing comes after the decodes and returns before the comparison, so such a run does not
  // check the digests.
  if (std::getenv("OV_PINNED_PRINT")) {
    for (size_t i = 0; i < got.size(); ++i)
      std::printf("0x%016llxull,%s", static_cast<unsigned long long>(got[i]), i % 3 == 2 ? "\n" : " ");
    std::printf("\n");
    return;
  }
  ASSERT_EQ(got.size(), kGolden.size());
  // The index is taken apart for the message: 29 = 2 x 12 + 1 x 3 + 2 is case 2, variant 1, form
  // 2. The divisors must follow the loop counts above.
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], kGolden[i]) << "case " << i / 12 << " variant " << (i / 3) % 4 << " form " << i % 3;
}

INSTANTIATE_TEST_SUITE_P(Threads, JpegRows, ::testing::Values(1, 4));

}  // namespace
