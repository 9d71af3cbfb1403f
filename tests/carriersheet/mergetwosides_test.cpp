// The merge-two-sides entry points: the type store, angle snapping, the
// whole-page merge of two faces stored whole (checked pixel for pixel
// against turns and pastes written here), the fitting to a fixed size, the
// refusals and their Msg/status pairs, and the strip road's refusals and
// one-face pass.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "carriersheet/cdcscarriersheet.h"
#include "carriersheet/cdcsmergetwosides.h"
#include "carriersheet/cdcspass.h"
#include "cropdeskew/cdcengine.h"
#include "frame/memory.h"

namespace {

struct Img {
  int w, h, c;
  std::vector<uint8_t> px;
  uint8_t at(int x, int y, int k) const { return px[((size_t)y * w + x) * c + k]; }
};

Img Face(int w, int h, int c, unsigned seed) {
  Img m{w, h, c, std::vector<uint8_t>((size_t)w * h * c)};
  uint32_t v = seed;
  for (auto& p : m.px) {
    v = v * 1664525u + 1013904223u;
    p = (uint8_t)(v >> 24);
  }
  return m;
}

// Clockwise quarter turns.
Img Turn(const Img& s, int deg) {
  if (deg == 0) return s;
  Img d{deg == 180 ? s.w : s.h, deg == 180 ? s.h : s.w, s.c, std::vector<uint8_t>(s.px.size())};
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      int sx, sy;
      if (deg == 90) sx = y, sy = s.h - 1 - x;
      else if (deg == 180) sx = s.w - 1 - x, sy = s.h - 1 - y;
      else sx = s.w - 1 - y, sy = x;
      for (int k = 0; k < s.c; ++k) d.px[((size_t)y * d.w + x) * s.c + k] = s.at(sx, sy, k);
    }
  return d;
}

// Both faces pasted at the top-left of their bands, the rest the fill.
Img Paste(const Img& a, const Img& b, bool stacked, uint8_t fill) {
  Img d{stacked ? std::max(a.w, b.w) : a.w + b.w, stacked ? a.h + b.h : std::max(a.h, b.h), a.c, {}};
  d.px.assign((size_t)d.w * d.h * d.c, fill);
  auto put = [&](const Img& s, int ox, int oy) {
    for (int y = 0; y < s.h; ++y)
      std::memcpy(&d.px[((size_t)(y + oy) * d.w + ox) * d.c], &s.px[(size_t)y * s.w * s.c], (size_t)s.w * s.c);
  };
  put(a, 0, 0);
  put(b, stacked ? 0 : a.w, stacked ? a.h : 0);
  return d;
}

M2SMergeArgs Args(const Img& f, long* w, long* h, long* bpl, long* status, unsigned char** dst) {
  M2SMergeArgs a;
  std::memset(&a, 0, sizeof(a));
  a.pDst = dst;
  a.nIsFirstScan = 1;
  a.nDoSetPaddedColor = 1;
  a.nIsPageMode = 1;
  a.lBitsPerPixel = 8 * f.c;
  a.lSrcChannelSeq = f.c == 1 ? 0 : 1;
  a.lDstChannelSeq = f.c == 1 ? 0 : 1;
  a.lWidth = f.w;
  a.lHeight = f.h;
  a.lBytesPerLine = (long)f.w * f.c;
  a.lXResolution = a.lYResolution = 100;
  a.lResolutionUnit = 300;
  a.byFillR = a.byFillG = a.byFillB = 77;
  a.nDoErodeDarkBorder = 0;
  a.plDstWidth = w;
  a.plDstHeight = h;
  a.plDstBytesPerLine = bpl;
  a.plStatus = status;
  return a;
}

TEST(M2S, CarrierSheetTypeStore) {
  struct Case {
    int doSet;
    unsigned type;
    int want;
  } cases[] = {{1, 63, 63}, {0, 5, 63}, {1, 64, 0}, {1, 7, 7}, {1, (unsigned)-1, 0}, {-1, 9, 0}, {1, 32, 32}};
  for (const Case& c : cases) EXPECT_EQ(m2sSetCarrierSheetType(c.doSet, c.type), c.want) << c.type;
  m2sResetM2S();
  EXPECT_EQ(m2sSetCarrierSheetType(0, 0), 32);  // a reset leaves it alone
  m2sSetCarrierSheetType(1, 0);
}

TEST(M2S, AngleSnapping) {
  const int64_t in[] = {0, 44, 45, -45, 135, 225, 315, 405, -90, 720, 89, -1};
  const int want[] = {0, 0, 90, 0, 180, 270, 0, 90, 270, 0, 90, 0};
  for (size_t i = 0; i < sizeof(in) / sizeof(in[0]); ++i) EXPECT_EQ(cdcsSnapAngle(in[i]), want[i]) << in[i];
}

// Crop, deskew and background switch off: each face is stored whole and
// the merge is a pure turn-and-paste.
TEST(M2S, WholeFacesTurnedAndPasted) {
  struct Case {
    int c, rearTurn, frontTurn, mergeTurn, stacked, noFlip;
  } cases[] = {
      {3, 0, 0, 0, 0, 0}, {3, 90, 0, 0, 0, 0}, {3, 270, 0, 0, 0, 0}, {3, 180, 0, 0, 0, 0}, {3, 0, 0, 0, 1, 0},
      {3, 0, 0, 0, 1, 1}, {1, 90, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0},  {3, 0, 90, 0, 0, 0},
  };
  for (const Case& k : cases)
    for (int threads : {1, 8}) {
      SCOPED_TRACE(::testing::Message() << "channels " << k.c << " rear " << k.rearTurn << " front " << k.frontTurn
                                        << " stacked " << k.stacked << " noflip " << k.noFlip << " threads "
                                        << threads);
      omp_set_num_threads(threads);
      const Img A = Face(120, 90, k.c, 1), B = Face(120, 90, k.c, 2);
      long w = 0, h = 0, bpl = 0, status = 5;
      unsigned char* dst = nullptr;
      M2SMergeArgs a = Args(A, &w, &h, &bpl, &status, &dst);
      a.nRearRotateAngle = k.rearTurn;
      a.nFrontRotateAngle = k.frontTurn;
      a.nDoVerticalMerge = k.stacked;
      a.nFrontVerticalNoFlip = k.noFlip;
      if (k.c == 4) a.lSrcChannelSeq = a.lDstChannelSeq = 2;
      std::vector<uint8_t> sa = A.px, sb = B.px;
      ASSERT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), 0);
      EXPECT_EQ(status, 0);
      const Img tf = Turn(A, (k.frontTurn + (k.stacked && !k.noFlip ? 180 : 0)) % 360);
      const Img want = Paste(tf, Turn(B, k.rearTurn), k.stacked != 0, 77);
      ASSERT_EQ(w, want.w);
      ASSERT_EQ(h, want.h);
      EXPECT_EQ(bpl, (long)want.w * k.c);
      ASSERT_NE(dst, nullptr);
      if (k.c == 4) {  // the fourth byte of a pad pixel is 0
        Img wz = want;
        for (int y = 0; y < want.h; ++y)
          for (int x = 0; x < want.w; ++x) {
            const bool inA = x < tf.w && y < tf.h;
            const bool inB = x >= tf.w && x - tf.w < B.w && y < B.h;
            if (!inA && !inB) wz.px[((size_t)y * want.w + x) * 4 + 3] = 0;
          }
        EXPECT_EQ(0, std::memcmp(dst, wz.px.data(), wz.px.size()));
      } else {
        EXPECT_EQ(0, std::memcmp(dst, want.px.data(), want.px.size()));
      }
      EXPECT_EQ(cdcGetPageMode(), 0);
      EXPECT_EQ(cdcGetSwitchBgMode(), 0);
      FreeMemoryBlock(dst);
    }
  omp_set_num_threads(omp_get_num_procs());
}

// A fixed size 11 pixels wider and 5 higher: 5 pad columns left, 6 right,
// 5 pad rows; 11 narrower: merged columns 5 on.
TEST(M2S, FixedSize) {
  const Img A = Face(60, 40, 3, 3), B = Face(60, 40, 3, 4);
  const Img merged = Paste(A, B, false, 77);
  for (int dw : {11, -11}) {
    long w = merged.w + dw, h = merged.h + (dw > 0 ? 5 : 0), bpl = 0, status = 5;
    unsigned char* dst = nullptr;
    M2SMergeArgs a = Args(A, &w, &h, &bpl, &status, &dst);
    a.nDoFixedSizeCrop = 1;
    std::vector<uint8_t> sa = A.px, sb = B.px;
    ASSERT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), 0);
    ASSERT_EQ(w, merged.w + dw);
    ASSERT_EQ(bpl, w * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          const uint8_t got = dst[(size_t)y * bpl + x * 3 + k];
          const int mx = dw > 0 ? x - 5 : x + 5;
          if (y < merged.h && mx >= 0 && mx < merged.w)
            ASSERT_EQ(got, merged.at(mx, y, k)) << x << "," << y;
          else
            ASSERT_EQ(got, 77) << x << "," << y;  // no noise: the faces carry no document background
        }
    FreeMemoryBlock(dst);
  }
}

// The noise of the pad only where the merge reports a padded document
// background: within 6 levels of the fill, never in the image.
TEST(M2S, FitPadNoise) {
  const int W = 8, H = 3, outW = 19, outH = 5;
  std::vector<uint8_t> img((size_t)W * H * 4, 200), out((size_t)outW * outH * 4, 1);
  const int64_t pad[3] = {250, 3, 128};
  ASSERT_EQ(m2sFitImage(img.data(), W * 4, W, H, out.data(), outW * 4, outW, outH, 4, 2, pad, 1, nullptr, 0, nullptr,
                        0, 255),
            1);
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      const uint8_t* p = &out[((size_t)y * outW + x) * 4];
      if (y < H && x >= 5 && x < 13) {
        EXPECT_EQ(p[0], 200);
        EXPECT_EQ(p[3], 200);
      } else {
        EXPECT_NEAR(p[0], 250, 6);
        EXPECT_LE(p[0], 255);
        EXPECT_NEAR(p[1], 3, 6);
        EXPECT_NEAR(p[2], 128, 6);
        EXPECT_EQ(p[3], 0);  // the fourth byte is never roughened
      }
    }
}

TEST(M2S, Refusals) {
  const Img A = Face(40, 30, 3, 5);
  std::vector<uint8_t> sa = A.px, sb = A.px;
  struct Case {
    const char* what;
    void (*edit)(M2SMergeArgs&);
    long msg, status;
  } cases[] = {
      {"8-bit to colour", [](M2SMergeArgs& a) { a.lBitsPerPixel = 8; a.lBytesPerLine = 40; a.lDstChannelSeq = 1; }, -4003, -1007},
      {"16 bits", [](M2SMergeArgs& a) { a.lBitsPerPixel = 16; }, -4002, -1006},
      {"short rows", [](M2SMergeArgs& a) { a.lBytesPerLine = 100; }, -4003, -1007},
      {"IR without its pitch", [](M2SMergeArgs& a) { static uint8_t ir[4]; a.pIRSrcA = ir; }, -4003, -1007},
      {"fixed size 0", [](M2SMergeArgs& a) { a.nDoFixedSizeCrop = 1; *a.plDstWidth = 0; }, -4003, -1007},
      {"no width output", [](M2SMergeArgs& a) { a.plDstWidth = nullptr; }, -4003, -1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long w = 50, h = 50, bpl = 9, status = 0;
    unsigned char* dst = nullptr;
    M2SMergeArgs a = Args(A, &w, &h, &bpl, &status, &dst);
    c.edit(a);
    EXPECT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dst, nullptr);
    if (a.plDstWidth != nullptr) {
      EXPECT_EQ(w, 0);
    }
    EXPECT_EQ(cdcGetPageMode(), 0);
    m2sResetM2S();
  }
  long w = 0, h = 0, bpl = 0, status = 0;
  unsigned char* dst = nullptr;
  M2SMergeArgs a = Args(A, &w, &h, &bpl, &status, &dst);
  a.lHeight = 0;
  EXPECT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), -4003);
  EXPECT_EQ(status, -1013);
}

// A caller's output buffer is grown to what the output needs and stays
// the caller's.
TEST(M2S, CallersBufferGrown) {
  const Img A = Face(50, 30, 3, 6), B = Face(50, 30, 3, 7);
  long w = 0, h = 0, bpl = 0, status = 0;
  unsigned char* dst = (unsigned char*)AllocateMemory(nullptr, 16, 0);
  M2SMergeArgs a = Args(A, &w, &h, &bpl, &status, &dst);
  std::vector<uint8_t> sa = A.px, sb = B.px;
  ASSERT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), 0);
  const Img want = Paste(A, B, false, 77);
  ASSERT_EQ(w, want.w);
  EXPECT_EQ(0, std::memcmp(dst, want.px.data(), want.px.size()));
  FreeMemoryBlock(dst);
}

M2SCarrierArgs StripArgs(const Img& f, long* w, long* h, long* req, long* status) {
  M2SCarrierArgs a;
  std::memset(&a, 0, sizeof(a));
  a.nIsFirstDoc = 1;
  a.nDoSetPaddedColor = 1;
  a.lSrcBitsPerPixel = 8 * f.c;
  a.lSrcChannelSeq = f.c == 1 ? 0 : 1;
  a.lSrcWidth = f.w;
  a.lSrcHeight = f.h;
  a.lSrcBytesPerLine = (long)f.w * f.c;
  a.lXResolution = a.lYResolution = 100;
  a.lResolutionUnit = 300;
  a.byFillR = a.byFillG = a.byFillB = 90;
  a.plDstWidth = w;
  a.plDstHeight = h;
  a.plSrcRequestLines = req;
  a.plStatus = status;
  return a;
}

TEST(M2S, StripRoad) {
  const Img A = Face(64, 48, 3, 8);
  std::vector<uint8_t> sa = A.px;
  long w = 0, h = 0, req = 0, status = 0;
  M2SCarrierArgs a = StripArgs(A, &w, &h, &req, &status);
  a.lSrcChannelSeq = 6;
  EXPECT_EQ(m2sCarrierSheet(&a, sa.data()), -4002);
  EXPECT_EQ(status, -1006);
  a.lSrcChannelSeq = 1;
  a.lSrcBitsPerPixel = 16;
  EXPECT_EQ(m2sCarrierSheet(&a, sa.data()), -4002);
  EXPECT_EQ(status, -1006);
  a.lSrcBitsPerPixel = 24;
  // crop and deskew off: the face is passed on whole
  ASSERT_EQ(m2sCarrierSheet(&a, sa.data()), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  // a read of no rows reads nothing and keeps the state
  unsigned char* dst = nullptr;
  long dw = 0, dh = 0, doc = 7;
  EXPECT_EQ(m2sCSReadImage(sa.data(), nullptr, &dst, 24, 1, 1, 64, 0, 0, 192, 100, 100, nullptr, nullptr, nullptr,
                           0, 0, &doc, &dw, &dh, &status),
            -4003);  // a plain buffer of no rows is refused
  EXPECT_EQ(m2sCSReadImage(sa.data(), nullptr, &dst, 24, 1, 3, 64, 48, 0, 192, 100, 100, nullptr, nullptr, nullptr, 0,
                           0, &doc, &dw, &dh, &status),
            0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(dw, 64);
  ASSERT_EQ(dh, 48);
  for (int y = 0; y < 48; ++y)  // the page handed on, RGB to BGR
    for (int x = 0; x < 64; ++x)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(dst[((size_t)y * 64 + x) * 3 + k], A.at(x, y, 2 - k));
  EXPECT_EQ(doc, 0);
  FreeMemoryBlock(dst);
  dst = nullptr;
  // without plStatus: refused and the carrier state reset
  EXPECT_EQ(m2sCSReadImage_2D(nullptr, nullptr, &dst, 24, 1, 1, 64, 48, 0, 192, 100, 100, nullptr, nullptr, nullptr,
                              0, 0, nullptr, &dw, &dh, nullptr),
            -4003);
  // the merged read of a one-face pass: the merge refuses, the output this
  // call made is released again
  EXPECT_EQ(m2sCSReadMergedImage(&dst, 24, 1, nullptr, 0, &dw, &dh, &status), -4000);
  EXPECT_EQ(status, -1007);
  EXPECT_EQ(dst, nullptr);
  EXPECT_EQ(dw, 0);
  EXPECT_EQ(cdcGetPageMode(), 0);
}

TEST(M2S, PassRefusals) {
  CDCSCarrierParams c{1, 0, 0, 0, 0};
  CDCParams p;
  std::memset(&p, 0, sizeof(p));
  p.lResolutionUnit = 300;
  CDCSideParams s;
  std::memset(&s, 0, sizeof(s));
  std::vector<uint8_t> px(30 * 20 * 3, 100);
  std::vector<unsigned char*> rows(20);
  for (int i = 0; i < 20; ++i) rows[i] = px.data() + i * 90;
  int64_t w = 9, h = 9, ready = 9;
  struct Case {
    int64_t mode, duplex;
    int want;
  } cases[] = {{0x400, 0, -2}, {0x480, 1, -4}};
  for (const Case& k : cases) {
    p.nModeFlags = k.mode;
    c.nIsDuplex = k.duplex;
    EXPECT_EQ(OVCarrierSheet_2D(&c, &p, &s, rows.data(), 30, 20, 90, 8, 3, 1, 100, 100, nullptr, 0, &ready, nullptr,
                                nullptr, nullptr, nullptr, nullptr, &w, &h),
              k.want);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(ready, 0);
  }
  EXPECT_EQ(OVCarrierSheet_2D(&c, &p, &s, rows.data(), 30, 20, 90, 8, 3, 1, 40, 100, nullptr, 0, &ready, nullptr,
                              nullptr, nullptr, nullptr, nullptr, &w, &h),
            -4);
  EXPECT_EQ(OVCarrierSheet_2D(&c, &p, nullptr, rows.data(), 30, 20, 90, 8, 3, 1, 100, 100, nullptr, 0, &ready,
                              nullptr, nullptr, nullptr, nullptr, nullptr, &w, &h),
            -2);
  // the front of a two-side pair: 104, no size, nothing ready
  p.nModeFlags = 0x400;
  c.nIsDuplex = 1;
  EXPECT_EQ(OVCarrierSheet_2D(&c, &p, &s, rows.data(), 30, 20, 90, 8, 3, 1, 100, 100, nullptr, 0, &ready, nullptr,
                              nullptr, nullptr, nullptr, nullptr, &w, &h),
            104);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(ready, 0);
  m2sResetM2S();
}

// Evening out a pair: a face widens only into the margin trimmed from it;
// a face stored whole (nothing trimmed) keeps its size.
TEST(M2S, EvenOutOnlyIntoTheTrimmedMargin) {
  CDCSState st;
  std::memset(&st, 0, sizeof st);
  st.nChannels = 3;
  std::vector<uint8_t> block(1000);
  struct Case {
    int stacked, wA, hA, trimA, wB, hB, trimB;
    int wantWA, wantHA, wantWB, wantHB, shiftA;
  } cases[] = {
      {1, 100, 50, 10, 125, 50, 0, 110, 50, 125, 50, -30},  // first narrower: 10 to the left
      {1, 100, 50, 0, 125, 50, 40, 100, 50, 125, 50, 0},    // stored whole: never widened
      {1, 125, 50, 0, 100, 50, 40, 125, 50, 125, 50, 0},    // second narrower: to the right
      {0, 100, 50, 0, 100, 70, 0, 100, 50, 100, 70, 0},     // side by side, lower stored whole
      {0, 100, 50, 5, 100, 70, 0, 100, 55, 100, 70, 0},     // side by side, lower grows by its trim
  };
  for (const Case& c : cases) {
    CDCSSideImage a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    a.nIsReady = b.nIsReady = 1;
    a.pbyImage = block.data() + 500;
    a.nImageWidth = c.wA, a.nImageHeight = c.hA, a.nTrimX = a.nTrimY = c.trimA;
    b.nImageWidth = c.wB, b.nImageHeight = c.hB, b.nTrimX = b.nTrimY = c.trimB;
    cdcsEvenOutPair(&st, &a, &b, c.stacked);
    EXPECT_EQ(a.nImageWidth, c.wantWA);
    EXPECT_EQ(a.nImageHeight, c.wantHA);
    EXPECT_EQ(b.nImageWidth, c.wantWB);
    EXPECT_EQ(b.nImageHeight, c.wantHB);
    EXPECT_EQ(a.pbyImage - (block.data() + 500), c.shiftA);
  }
}

}  // namespace
