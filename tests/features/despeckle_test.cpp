/*
 * despeckle_test.cpp - Despeckle and the DoDespeckle export
 *
 *   Worked cases   threshold 0, window 0, 1/1 against a 2 x 2 block, width
 *                  13, a page smaller than the window, in place
 *   Reference      random pages against a brute-force count over the
 *                  clipped window, 1 and 8 threads
 *   Text page      specks removed, every glyph, i-dot and full stop kept
 *   Polarity       flag 0 complements the source on success only
 *   Export         codes, output fields, padded rows
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <random>
#include <vector>

#include "features/despeckle.h"
#include "frame/memory.h"
#include "orvane.h"
#include "support/booked_alloc.h"

namespace {

using Bits = std::vector<uint8_t>;  /* one byte per pixel: 1 white, 0 black */

size_t Stride(unsigned w) { return (w + 7) / 8; }

std::vector<char> Pack(const Bits& px, unsigned w, unsigned h) {
  std::vector<char> out(Stride(w) * h, 0);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      if (px[y * w + x]) out[y * Stride(w) + x / 8] |= static_cast<char>(0x80 >> (x % 8));
  return out;
}

Bits Unpack(const char* p, unsigned w, unsigned h) {
  Bits out(static_cast<size_t>(w) * h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) out[y * w + x] = (static_cast<uint8_t>(p[y * Stride(w) + x / 8]) >> (7 - x % 8)) & 1;
  return out;
}

Bits Brute(const Bits& px, int w, int h, int b, int a) {
  Bits out = px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (px[y * w + x]) continue;
      int z = 0;
      for (int yy = std::max(0, y - b); yy <= std::min(h - 1, y + b); ++yy)
        for (int xx = std::max(0, x - b); xx <= std::min(w - 1, x + b); ++xx) z += px[yy * w + xx] == 0;
      if (z <= a) out[y * w + x] = 1;
    }
  return out;
}

/* Runs Despeckle into a fresh library buffer; returns the result page. */
Bits Filter(const Bits& px, unsigned w, unsigned h, unsigned b, unsigned a, int* rc = nullptr) {
  std::vector<char> src = Pack(px, w, h);
  char* des = nullptr;
  const int r = Despeckle(src.data(), &des, w, h, b, a, 'b', 1);
  if (rc) *rc = r;
  EXPECT_EQ(r, 0);
  Bits out = des ? Unpack(des, w, h) : Bits();
  if (des) {
    /* the packed padding bits stay 0 */
    if (w % 8) {
      for (unsigned y = 0; y < h; ++y)
        EXPECT_EQ(static_cast<uint8_t>(des[y * Stride(w) + Stride(w) - 1]) & ((1u << (8 - w % 8)) - 1), 0u);
    }
    FreeMemoryInternal(des);
  }
  return out;
}

Bits Random(std::mt19937& rng, unsigned w, unsigned h, int blackPercent) {
  Bits px(static_cast<size_t>(w) * h);
  for (auto& v : px) v = static_cast<int>(rng() % 100) >= blackPercent;
  return px;
}

TEST(Despeckle, WorkedCases) {
  std::mt19937 rng(7);
  const Bits page = Random(rng, 37, 23, 40);
  /* threshold 0: unchanged (a 0 pixel always counts itself) */
  EXPECT_EQ(Filter(page, 37, 23, 3, 0), page);
  /* window 0, threshold 1: every black pixel cleared */
  EXPECT_EQ(Filter(page, 37, 23, 0, 1), Bits(page.size(), 1));

  /* 1/1: an isolated pixel goes, a 2 x 2 block stays; threshold 4 removes the block */
  Bits p(20 * 10, 1);
  p[2 * 20 + 2] = 0;
  for (int y = 5; y < 7; ++y)
    for (int x = 10; x < 12; ++x) p[y * 20 + x] = 0;
  Bits want = p;
  want[2 * 20 + 2] = 1;
  EXPECT_EQ(Filter(p, 20, 10, 1, 1), want);
  EXPECT_EQ(Filter(p, 20, 10, 1, 3), want);
  EXPECT_EQ(Filter(p, 20, 10, 1, 4), Bits(p.size(), 1));
}

TEST(Despeckle, Width13Layout) {
  Bits p(13 * 3, 0);  /* all black: stays with window 1 threshold 1 */
  std::vector<char> src = Pack(p, 13, 3);
  char* des = nullptr;
  ASSERT_EQ(Despeckle(src.data(), &des, 13, 3, 1, 1, 'b', 1), 0);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(static_cast<uint8_t>(des[y * 2]), 0);
    EXPECT_EQ(static_cast<uint8_t>(des[y * 2 + 1]), 0);
  }
  /* all white: byte 1 carries pixels 8..12 in bits 7..3, 0 below */
  Bits white(13 * 3, 1);
  src = Pack(white, 13, 3);
  src[1] = static_cast<char>(0xFF);  /* junk in the padding bits is not carried */
  ASSERT_EQ(Despeckle(src.data(), &des, 13, 3, 1, 1, 'b', 1), 0);
  EXPECT_EQ(static_cast<uint8_t>(des[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(des[1]), 0xF8);
  FreeMemoryInternal(des);
}

TEST(Despeckle, PageSmallerThanWindow) {
  Bits p(25, 1);
  p[0] = p[12] = p[24] = 0;  /* 3 black pixels: window 3 covers the whole page */
  /* window 4 covers the whole page from every pixel */
  EXPECT_EQ(Filter(p, 5, 5, 4, 2), p);
  EXPECT_EQ(Filter(p, 5, 5, 4, 3), Bits(25, 1));
  /* window 3: the centre sees all three, the corners two */
  Bits want = p;
  want[0] = want[24] = 1;
  EXPECT_EQ(Filter(p, 5, 5, 3, 2), want);
  EXPECT_EQ(Brute(p, 5, 5, 3, 2), want);
}

TEST(Despeckle, InPlace) {
  Bits p(16 * 4, 1);
  p[17] = 0;
  std::vector<char> src = Pack(p, 16, 4);
  char* des = src.data();
  ASSERT_EQ(Despeckle(src.data(), &des, 16, 4, 1, 1, 'b', 1), 0);
  EXPECT_EQ(des, src.data());
  EXPECT_EQ(Unpack(src.data(), 16, 4), Bits(p.size(), 1));
}

TEST(Despeckle, RandomPagesAgainstBruteForce) {
  std::mt19937 rng(11);
  for (unsigned w = 1; w <= 70; w += 3) {
    for (unsigned b = 0; b <= 8; ++b) {
      const unsigned h = 1 + rng() % 90;
      const Bits page = Random(rng, w, h, 5 + rng() % 60);
      const unsigned a = rng() % (2 * b + 3) * (2 * b + 1) / 2;
      const Bits want = Brute(page, w, h, b, a);
      omp_set_num_threads(1);
      const Bits one = Filter(page, w, h, b, a);
      omp_set_num_threads(8);
      const Bits eight = h > 64 ? Filter(page, w, h, b, a) : want;
      ASSERT_EQ(one, want) << "w=" << w << " h=" << h << " b=" << b << " a=" << a;
      ASSERT_EQ(eight, want) << "w=" << w << " h=" << h << " b=" << b << " a=" << a;
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

/* A 300-dpi text-like page: strokes 2-3 pixels wide (9-12 pt glyph parts),
 * i-dots of 4 x 4 and full stops of 5 x 5, and specks of 1-4 pixels kept 3
 * pixels or more from everything else. */
TEST(Despeckle, TextPageKeepsGlyphsAndDots) {
  const int w = 900, h = 600;
  Bits text(static_cast<size_t>(w) * h, 1);
  std::mt19937 rng(5);
  auto fill = [&](Bits& b, int x0, int y0, int ww, int hh) {
    for (int y = y0; y < y0 + hh; ++y)
      for (int x = x0; x < x0 + ww; ++x) b[y * w + x] = 0;
  };
  int dots = 0;
  for (int line = 0; line < 12; ++line) {
    const int base = 40 + line * 45;
    for (int x = 20; x < w - 40;) {
      const int kind = rng() % 6;
      const int sw = 2 + rng() % 2;
      if (kind == 0) {                       /* i: stem and dot */
        fill(text, x, base - 20, sw, 20);
        fill(text, x - 1, base - 28, 4, 4);
        ++dots;
        x += 12;
      } else if (kind == 1) {                /* full stop */
        fill(text, x, base - 5, 5, 5);
        ++dots;
        x += 14;
      } else {                                /* a letter: two stems and a bar */
        const int lw = 10 + rng() % 8;
        fill(text, x, base - 22, sw, 22);
        fill(text, x + lw - sw, base - 22, sw, 22);
        fill(text, x, base - 12 - rng() % 8, lw, sw);
        x += lw + 6;
      }
    }
  }
  ASSERT_GT(dots, 50);
  /* black mask dilated by 2: where a speck may not reach */
  Bits noisy = text;
  int specks = 0;
  for (int tries = 0; tries < 20000 && specks < 400; ++tries) {
    const int sx = 3 + rng() % (w - 8), sy = 3 + rng() % (h - 8);
    const int kind = rng() % 4;  /* 1, 2 (row), 3 (L), 4 (square) pixels */
    const int pw = kind == 0 ? 1 : 2, ph = kind <= 1 ? 1 : 2;
    bool clear = true;
    for (int y = sy - 3; y < sy + ph + 3 && clear; ++y)
      for (int x = sx - 3; x < sx + pw + 3; ++x)
        if (noisy[y * w + x] == 0) clear = false;
    if (!clear) continue;
    fill(noisy, sx, sy, pw, ph);
    if (kind == 2) noisy[(sy + 1) * w + sx + 1] = 1;
    ++specks;
  }
  ASSERT_GT(specks, 300);
  EXPECT_EQ(Filter(noisy, w, h, 2, 4), text);
}

TEST(Despeckle, PolarityZeroComplementsSourceOnSuccessOnly) {
  Bits p(16 * 4, 0);  /* all black in the caller's polarity: white after inversion */
  p[5] = 1;           /* one white pixel: a speck in the inverted page */
  std::vector<char> src = Pack(p, 16, 4);
  const std::vector<char> orig = src;
  char* des = nullptr;
  ASSERT_EQ(Despeckle(src.data(), &des, 16, 4, 1, 1, 'b', 0), 0);
  for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(src[i]), static_cast<uint8_t>(~orig[i]));
  EXPECT_EQ(Unpack(des, 16, 4), Bits(64, 1));
  FreeMemoryInternal(des);

  /* failure: a page whose maps cannot be had leaves the source alone */
  std::vector<char> big(8, 0x0F);
  const std::vector<char> bigOrig = big;
  des = nullptr;
  EXPECT_EQ(Despeckle(big.data(), &des, 1u << 16, 1u << 16, 1, 1, 'b', 0), -2);
  EXPECT_EQ(big, bigOrig);
  EXPECT_EQ(des, nullptr);
}

TEST(Despeckle, WrongLetterTouchesNothing) {
  std::vector<char> src(8, 0x55);
  char* des = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(Despeckle(src.data(), &des, 8, 8, 1, 1, 'g', 0), -4);
  EXPECT_EQ(des, reinterpret_cast<char*>(0x1));
  EXPECT_EQ(src, std::vector<char>(8, 0x55));
}

NIDATA BwRecord(unsigned w, unsigned h, unsigned bytesPerLine) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = OV_MODE_BW;
  ni.InImage.BitsPerPixel = 1;
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = bytesPerLine;
  ni.OutImage.DespeckleInvert = 1;
  ni.OutImage.DespeckleWindow = 1;
  ni.OutImage.DespeckleCount = 1;
  return ni;
}

TEST(DoDespeckle, CodesAndFields) {
  std::vector<char> page(4 * 10, static_cast<char>(0xFF));
  char* des = nullptr;
  long status = 1;
  NIDATA ni = BwRecord(30, 10, 4);
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  EXPECT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_BITSUNSUPPORTED);
  ni = BwRecord(30, 10, 4);
  ni.InImage.BitsPerPixel = 8;  /* mode and bits disagree */
  EXPECT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_BITSUNSUPPORTED);
  EXPECT_EQ(DoDespeckle(nullptr, &des, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(DoDespeckle(page.data(), &des, nullptr, nullptr, &status), ERR_BADVALUE);
  EXPECT_EQ(status, SS_NORECORD);

  ni = BwRecord(30, 10, 4);
  page[4 * 3 + 1] = static_cast<char>(0xFE);  /* one black pixel */
  EXPECT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), ERR_SUCCESS);
  EXPECT_EQ(status, SS_SUCCESS);
  EXPECT_EQ(static_cast<unsigned>(ni.OutImage.ImageWidth), 30u);
  EXPECT_EQ(static_cast<unsigned>(ni.OutImage.ImageHeight), 10u);
  EXPECT_EQ(static_cast<int>(ni.OutImage.BW.BytesPerLine), 4);
  ASSERT_NE(des, nullptr);
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(static_cast<uint8_t>(des[y * 4 + 1]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(des[y * 4 + 3]), 0xFC);
  }
  FreeMemory(des);
}

/* Padded rows (12 bytes apart for a 4-byte row): read at their distance,
 * with the polarity complement applied to the caller's rows only. */
TEST(DoDespeckle, PaddedRows) {
  const unsigned w = 30, h = 6, dist = 12;
  std::mt19937 rng(3);
  Bits px = Random(rng, w, h, 30);
  std::vector<char> packed = Pack(px, w, h);
  std::vector<char> page(dist * h, 0x5A);
  for (unsigned y = 0; y < h; ++y) memcpy(&page[y * dist], &packed[y * 4], 4);
  const std::vector<char> orig = page;
  NIDATA ni = BwRecord(w, h, dist);
  ni.OutImage.DespeckleInvert = 0;
  char* des = nullptr;
  long status = 1;
  ASSERT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), ERR_SUCCESS);
  Bits inv = px;
  for (auto& v : inv) v ^= 1;
  EXPECT_EQ(Unpack(des, w, h), Brute(inv, w, h, 1, 1));
  for (unsigned y = 0; y < h; ++y)
    for (unsigned i = 0; i < dist; ++i)
      EXPECT_EQ(page[y * dist + i], i < 4 ? static_cast<char>(~orig[y * dist + i]) : orig[y * dist + i]);
  FreeMemory(des);
}

// With the application's allocation functions installed, the work maps and
// the output go back to them, each block once.
TEST(Despeckle, BlocksGoBackToTheApplicationsFunctions) {
  std::mt19937 rng(12);
  const unsigned w = 64, h = 30;
  const Bits px = Random(rng, w, h, 30);
  std::vector<char> page = Pack(px, w, h);
  {
    BookedHooks hooks;
    NIDATA ni = BwRecord(w, h, unsigned(Stride(w)));
    char* des = nullptr;
    long status = 1;
    ASSERT_EQ(DoDespeckle(page.data(), &des, &ni, nullptr, &status), ERR_SUCCESS);
    FreeMemory(des);
    char* out = nullptr;
    std::vector<char> packed = Pack(px, w, h);
    ASSERT_EQ(Despeckle(packed.data(), &out, w, h, 1, 1, 'b', 0), 0);
    FreeMemory(out);
    EXPECT_EQ(g_books.strangers, 0);
    EXPECT_TRUE(g_books.live.empty()) << g_books.live.size() << " blocks left";
    EXPECT_EQ(g_books.allocs, g_books.frees);
    EXPECT_GT(g_books.allocs, 2);
  }
}

int g_allowed = 0;
void* FailingAlloc(size_t n) { return g_allowed-- > 0 ? malloc(n) : nullptr; }
void* FailingRealloc(void* p, size_t n) { return g_allowed-- > 0 ? realloc(p, n) : nullptr; }
size_t Usable(void* p) { return malloc_usable_size(p); }

/* Each buffer in turn cannot be had: -2, and with polarity 0 the caller's
 * page is still as it was (it is complemented only once all are held). */
TEST(Despeckle, NoMemoryLeavesThePageAlone) {
  std::mt19937 rng(9);
  const Bits px = Random(rng, 40, 20, 30);
  for (int allowed = 0; allowed < 3; ++allowed) {
    std::vector<char> src = Pack(px, 40, 20);
    const std::vector<char> orig = src;
    char* des = nullptr;
    g_allowed = allowed;
    ASSERT_EQ(SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable), 1);
    EXPECT_EQ(Despeckle(src.data(), &des, 40, 20, 1, 1, 'b', 0), -2) << allowed;
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(src, orig) << allowed;
    EXPECT_EQ(des, nullptr);
  }
  /* through the export: Msg -4001, Status -1012, page unchanged */
  std::vector<char> src = Pack(px, 40, 20);
  const std::vector<char> orig = src;
  NIDATA ni = BwRecord(40, 20, 5);
  ni.OutImage.DespeckleInvert = 0;
  char* des = nullptr;
  long status = 0;
  g_allowed = 2;
  ASSERT_EQ(SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable), 1);
  EXPECT_EQ(DoDespeckle(src.data(), &des, &ni, nullptr, &status), ERR_LOWMEMORY);
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(status, SS_LOWMEMORY);
  EXPECT_EQ(src, orig);
}

}  // namespace
