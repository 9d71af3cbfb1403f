// Infrared planes through the two-side merge and the strip road: each
// face's IR plane is turned and placed like its colour pixels, the rest of
// the merged plane and a fixed size's pad carry the IR pad value, the
// output's IR stride is reported; a caller's IR buffer that is too small
// is grown (and stays the caller's), one that is large enough is reused.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "carriersheet/cdcsmergetwosides.h"
#include "carriersheet/layout_faces.h"
#include "frame/memory.h"

namespace {

using layout_test::Img;
using layout_test::Paste;
using layout_test::Turn;

Img Random(int w, int h, int c, unsigned seed) {
  Img m;
  m.w = w, m.h = h, m.c = c;
  m.px.resize((size_t)w * h * c);
  uint32_t v = seed;
  for (auto& p : m.px) {
    v = v * 1664525u + 1013904223u;
    p = (uint8_t)(v >> 24);
  }
  return m;
}

// An IR plane with rows of `pitch` bytes (the bytes past the width are
// junk that must never show up).
std::vector<uint8_t> Pitched(const Img& ir, int pitch) {
  std::vector<uint8_t> out((size_t)pitch * ir.h, 0xA5);
  for (int y = 0; y < ir.h; ++y) std::memcpy(&out[(size_t)y * pitch], &ir.px[(size_t)y * ir.w], (size_t)ir.w);
  return out;
}

struct Outputs {
  long w = 0, h = 0, bpl = 0, irBpl = -1, status = 7;
  unsigned char* dst = nullptr;
  unsigned char* ir = nullptr;
};

M2SMergeArgs Args(const Img& f, Outputs* o) {
  M2SMergeArgs a;
  std::memset(&a, 0, sizeof(a));
  a.pDst = &o->dst;
  a.pIRDst = &o->ir;
  a.nIsFirstScan = 1;
  a.nDoSetPaddedColor = 1;
  a.nIsPageMode = 1;
  a.lBitsPerPixel = 24;
  a.lSrcChannelSeq = a.lDstChannelSeq = 1;
  a.lWidth = f.w;
  a.lHeight = f.h;
  a.lBytesPerLine = (long)f.w * 3;
  a.lXResolution = a.lYResolution = 100;
  a.lResolutionUnit = 300;
  a.byFillR = a.byFillG = a.byFillB = 60;
  a.plDstWidth = &o->w;
  a.plDstHeight = &o->h;
  a.plDstBytesPerLine = &o->bpl;
  a.plIRDstBytesPerLine = &o->irBpl;
  a.plStatus = &o->status;
  return a;
}

TEST(MergeIR, PlanesTurnedPlacedAndPadded) {
  const Img A = Random(90, 60, 3, 1), B = Random(90, 60, 3, 2);
  const Img irA = Random(90, 60, 1, 3), irB = Random(90, 60, 1, 4);
  const int pitch = 95;
  std::vector<uint8_t> pa = Pitched(irA, pitch), pb = Pitched(irB, pitch);
  const uint8_t irFill[3] = {255, 255, 255}, fill[3] = {60, 60, 60};
  struct Case {
    int rear, front, stacked, dw, dh;
  } cases[] = {{0, 0, 0, 0, 0},  {90, 0, 0, 0, 0},  {270, 90, 0, 0, 0}, {0, 0, 1, 0, 0},
               {180, 0, 1, 0, 0}, {90, 0, 0, 11, 5}, {0, 0, 0, -11, 0}, {0, 0, 1, 7, 9}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "rear " << k.rear << " front " << k.front << " stacked " << k.stacked
                                      << " fixed " << k.dw << " x " << k.dh);
    const Img merged = Paste(Turn(A, k.front + (k.stacked ? 180 : 0)), Turn(B, k.rear), k.stacked != 0, fill);
    const Img mergedIR =
        Paste(Turn(irA, k.front + (k.stacked ? 180 : 0)), Turn(irB, k.rear), k.stacked != 0, irFill);
    Outputs o;
    M2SMergeArgs a = Args(A, &o);
    a.nRearRotateAngle = k.rear;
    a.nFrontRotateAngle = k.front;
    a.nDoVerticalMerge = k.stacked;
    a.pIRSrcA = pa.data();
    a.pIRSrcB = pb.data();
    a.lIRSrcBytesPerLine = pitch;
    const int outW = merged.w + k.dw, outH = merged.h + k.dh;
    if (k.dw != 0 || k.dh != 0) {
      a.nDoFixedSizeCrop = 1;
      o.w = outW;
      o.h = outH;
    }
    std::vector<uint8_t> sa = A.px, sb = B.px;
    ASSERT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), 0);
    EXPECT_EQ(o.status, 0);
    ASSERT_EQ(o.w, outW);
    ASSERT_EQ(o.h, outH);
    EXPECT_EQ(o.bpl, outW * 3L);
    ASSERT_EQ(o.irBpl, (long)outW);
    ASSERT_NE(o.ir, nullptr);
    const int left = k.dw > 0 ? k.dw / 2 : 0, x0 = k.dw < 0 ? -k.dw / 2 : 0;
    int badIR = 0, badColour = 0;
    for (int y = 0; y < outH; ++y)
      for (int x = 0; x < outW; ++x) {
        const int mx = x - left + x0;
        const bool in = y < merged.h && mx >= 0 && mx < merged.w;
        const uint8_t ir = o.ir[(size_t)y * outW + x];
        if (ir != (in ? mergedIR.at(mx, y, 0) : 255)) ++badIR;  // no noise on the IR plane
        if (in)
          for (int c = 0; c < 3; ++c)
            if (o.dst[((size_t)y * outW + x) * 3 + c] != merged.at(mx, y, c)) ++badColour;
      }
    EXPECT_EQ(badIR, 0);
    EXPECT_EQ(badColour, 0);
    FreeMemoryBlock(o.dst);
    FreeMemoryBlock(o.ir);
  }
}

// Caller's buffers: an IR buffer too small is grown to the merged plane and
// handed back (not freed); buffers large enough are used as they are.
TEST(MergeIR, CallersBuffersGrownOrReused) {
  const Img A = Random(70, 50, 3, 5), B = Random(70, 50, 3, 6);
  const Img irA = Random(70, 50, 1, 7), irB = Random(70, 50, 1, 8);
  const uint8_t irFill[3] = {255, 255, 255};
  const Img mergedIR = Paste(irA, Turn(irB, 90), false, irFill);
  for (uint64_t given : {16u, 1u << 16}) {
    SCOPED_TRACE(given);
    Outputs o;
    o.ir = (unsigned char*)AllocateMemory(nullptr, given, 0);
    o.dst = (unsigned char*)AllocateMemory(nullptr, given * 3, 0);
    unsigned char* const callerIR = o.ir;
    unsigned char* const callerDst = o.dst;
    M2SMergeArgs a = Args(A, &o);
    a.nRearRotateAngle = 90;
    std::vector<uint8_t> ia = irA.px, ib = irB.px;
    a.pIRSrcA = ia.data();
    a.pIRSrcB = ib.data();
    a.lIRSrcBytesPerLine = 70;
    std::vector<uint8_t> sa = A.px, sb = B.px;
    ASSERT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), 0);
    ASSERT_EQ(o.w, mergedIR.w);
    ASSERT_EQ(o.h, mergedIR.h);
    ASSERT_NE(o.ir, nullptr);
    ASSERT_NE(o.dst, nullptr);
    if (given > 16) {
      EXPECT_EQ(o.ir, callerIR);
      EXPECT_EQ(o.dst, callerDst);
    }
    EXPECT_GE(malloc_usable_size(o.ir), (size_t)mergedIR.w * mergedIR.h);
    EXPECT_EQ(0, std::memcmp(o.ir, mergedIR.px.data(), mergedIR.px.size()));
    FreeMemoryBlock(o.dst);
    FreeMemoryBlock(o.ir);
  }
  // IR output asked for, faces without IR: no IR output, the pointer left alone
  Outputs o;
  M2SMergeArgs a = Args(A, &o);
  std::vector<uint8_t> sa = A.px, sb = B.px;
  ASSERT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), 0);
  EXPECT_EQ(o.ir, nullptr);
  EXPECT_EQ(o.irBpl, 0);
  FreeMemoryBlock(o.dst);
}

// The strip road: one face with its IR plane, read back whole (crop off),
// and read again into a fixed size (IR pad columns and rows at 255).
TEST(MergeIR, StripRoadReadsTheIRPlane) {
  const Img A = Random(64, 40, 3, 9), irA = Random(64, 40, 1, 10);
  std::vector<uint8_t> sa = A.px, ia = Pitched(irA, 66);
  for (int fixed : {0, 1}) {
    SCOPED_TRACE(fixed);
    M2SCarrierArgs c;
    std::memset(&c, 0, sizeof c);
    long w = 0, h = 0, req = 0, status = 5;
    c.nIsFirstDoc = 1;
    c.nDoSetPaddedColor = 1;
    c.lSrcBitsPerPixel = 24;
    c.lSrcChannelSeq = 1;
    c.lSrcWidth = 64;
    c.lSrcHeight = 40;
    c.lSrcBytesPerLine = 192;
    c.lXResolution = c.lYResolution = 100;
    c.pIRImage = ia.data();
    c.lIRBytesPerLine = 66;
    c.lResolutionUnit = 300;
    c.byFillR = c.byFillG = c.byFillB = 90;
    c.plDstWidth = &w;
    c.plDstHeight = &h;
    c.plSrcRequestLines = &req;
    c.plStatus = &status;
    ASSERT_EQ(m2sCarrierSheet(&c, sa.data()), 0);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 40);
    unsigned char* dst = nullptr;
    unsigned char* ir = nullptr;
    long dw = fixed ? 75 : 0, dh = fixed ? 45 : 0, doc = 0;
    ASSERT_EQ(m2sCSReadImage(sa.data(), nullptr, &dst, 24, 1, 1, 64, 40, 0, 192, 100, 100, ia.data(), nullptr, &ir,
                             66, fixed, &doc, &dw, &dh, &status),
              0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(dw, fixed ? 75 : 64);
    ASSERT_EQ(dh, fixed ? 45 : 40);
    ASSERT_NE(ir, nullptr);
    const int left = fixed ? 5 : 0;
    int bad = 0;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const bool in = y < 40 && x >= left && x < left + 64;
        if (ir[(size_t)y * dw + x] != (in ? irA.at(x - left, y, 0) : 255)) ++bad;
      }
    EXPECT_EQ(bad, 0);
    FreeMemoryBlock(dst);
    FreeMemoryBlock(ir);
    m2sResetM2S();
  }
}

}  // namespace
