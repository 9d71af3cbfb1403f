// Result codes of the merge-two-sides entry points: the Msg/status tables
// of the strip road's pass and read steps row by row, the rows that whole
// calls can reach, and allocation failures one after another (every
// internal block and every handed-out block in turn): a failed call
// answers a mapped Msg with its status, leaves no output of its own
// behind, never frees a caller's buffer, and clears the engine's flags.
//
// The internal allocator is wrapped at link time (--wrap) so that its
// n-th request can fail; the handed-out blocks fail through the
// allocator hooks.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "carriersheet/cdcsmergetwosides.h"
#include "cropdeskew/cdcengine.h"
#include "frame/memory.h"

namespace {
int g_failAt = -1;  // the request that fails (0-based), -1 none
int g_count = 0;
bool Fails() { return g_failAt >= 0 && g_count++ == g_failAt; }
}  // namespace

extern "C" void* __real__Z22AllocateMemoryInternalPvjt(void* pPrev, uint32_t size, uint16_t flags);
extern "C" void* __wrap__Z22AllocateMemoryInternalPvjt(void* pPrev, uint32_t size, uint16_t flags) {
  if (Fails()) return nullptr;
  return __real__Z22AllocateMemoryInternalPvjt(pPrev, size, flags);
}

namespace {

void* HookAlloc(size_t n) { return Fails() ? nullptr : malloc(n); }
void* HookRealloc(void* p, size_t n) { return Fails() ? nullptr : realloc(p, n); }
size_t HookUsable(void* p) { return malloc_usable_size(p); }

struct FailingFrom {
  explicit FailingFrom(int n) {
    g_failAt = n;
    g_count = 0;
    SetAllocFunctions(HookAlloc, free, HookRealloc, HookUsable);
  }
  ~FailingFrom() {
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    g_failAt = -1;
  }
};

TEST(M2SStatus, PassResultTable) {
  const struct {
    int r;
    long msg, status;
  } rows[] = {{-10, -4003, -1013}, {-9, -4001, -1012}, {-4, -4002, -1006}, {-3, -4004, -1015},
              {-2, -4003, -1007},  {-7, -4003, -1007}, {0, -4003, -1007},  {2, 0, -1024},
              {102, 0, -1024},     {1, 0, 0},          {104, 0, 0},        {3, 0, 0}};
  for (const auto& row : rows) {
    long msg = 1, status = 1;
    m2sMapPassResult(row.r, &msg, &status);
    EXPECT_EQ(msg, row.msg) << row.r;
    EXPECT_EQ(status, row.status) << row.r;
  }
}

TEST(M2SStatus, ReadResultTable) {
  const struct {
    int r, haveOut;
    long msg, status;
    int fit, clear;
  } rows[] = {
      {-10, 1, -4003, -1013, 0, 0}, {-9, 1, -4001, -1012, 0, 0}, {-4, 1, -4002, -1014, 0, 0},
      {-3, 1, -4004, -1015, 0, 0},  {-2, 1, -4003, -1007, 0, 0}, {2, 1, 0, -1024, 1, 0},
      {102, 1, 0, 0, 1, 0},         {-102, 1, 0, 0, 1, 0},       {102, 0, -4005, -1015, 0, 1},
      {-102, 0, -4005, -1015, 0, 1}, {-6, 1, -4000, -1007, 0, 1}, {-7, 0, -4000, -1007, 0, 1},
      {0, 1, 0, 0, 1, 0},           {1, 1, 0, 0, 1, 0},          {2, 0, 0, -1024, 1, 0},
  };
  for (const auto& row : rows) {
    long msg = 1, status = 1;
    int fit = -1, clear = -1;
    m2sMapReadResult(row.r, row.haveOut, &msg, &status, &fit, &clear);
    SCOPED_TRACE(::testing::Message() << "read result " << row.r << " output " << row.haveOut);
    EXPECT_EQ(msg, row.msg);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(fit, row.fit);
    EXPECT_EQ(clear, row.clear);
  }
}

std::vector<uint8_t> Face(int w, int h, int c, unsigned seed) {
  std::vector<uint8_t> px((size_t)w * h * c);
  uint32_t v = seed;
  for (auto& p : px) {
    v = v * 1664525u + 1013904223u;
    p = (uint8_t)(v >> 24);
  }
  return px;
}

struct StripOut {
  long w = -1, h = -1, req = -1, status = 5, bad = -1;
  float angle = -1;
};

M2SCarrierArgs StripArgs(int w, int h, StripOut* o) {
  M2SCarrierArgs a;
  std::memset(&a, 0, sizeof a);
  a.nIsFirstDoc = 1;
  a.nDoSetPaddedColor = 1;
  a.lSrcBitsPerPixel = 24;
  a.lSrcChannelSeq = 1;
  a.lSrcWidth = w;
  a.lSrcHeight = h;
  a.lSrcBytesPerLine = (long)w * 3;
  a.lXResolution = a.lYResolution = 100;
  a.lResolutionUnit = 300;
  a.byFillR = a.byFillG = a.byFillB = 90;
  a.plBadPixelsCount = &o->bad;
  a.pfSkewedAngle = &o->angle;
  a.plDstWidth = &o->w;
  a.plDstHeight = &o->h;
  a.plSrcRequestLines = &o->req;
  a.plStatus = &o->status;
  return a;
}

// The rows the strip road reaches with whole calls.
TEST(M2SStatus, StripRoadRows) {
  std::vector<uint8_t> px = Face(64, 48, 3, 1);
  // pass -2: merge mode on a face that is not one of a pair
  StripOut o;
  M2SCarrierArgs a = StripArgs(64, 48, &o);
  a.nIsMergeMode = 1;
  EXPECT_EQ(m2sCarrierSheet(&a, px.data()), -4003);
  EXPECT_EQ(o.status, -1007);
  EXPECT_EQ(o.w, 0);
  EXPECT_EQ(o.h, 0);
  EXPECT_EQ(o.req, 0);
  EXPECT_EQ(o.bad, 0);
  EXPECT_EQ(o.angle, 0.0f);
  // pass -4: a resolution below 50
  a = StripArgs(64, 48, &o);
  a.lXResolution = 40;
  EXPECT_EQ(m2sCarrierSheet(&a, px.data()), -4002);
  EXPECT_EQ(o.status, -1006);
  EXPECT_EQ(o.w, 0);
  EXPECT_EQ(cdcGetPageMode(), 0);
  EXPECT_EQ(cdcGetSwitchBgMode(), 0);
  // read -4 (a channel order the read step refuses): -4002 with -1014, no
  // output, and the carrier-sheet state reset
  a = StripArgs(64, 48, &o);
  a.nIsPageMode = 1;
  ASSERT_EQ(m2sCarrierSheet(&a, px.data()), 0);
  ASSERT_EQ(o.w, 64);
  unsigned char* dst = nullptr;
  long dw = 0, dh = 0, doc = 3, status = 0;
  EXPECT_EQ(m2sCSReadImage(px.data(), nullptr, &dst, 24, 6, 1, 64, 48, 0, 192, 100, 100, nullptr, nullptr, nullptr,
                           0, 0, &doc, &dw, &dh, &status),
            -4002);
  EXPECT_EQ(status, -1014);
  EXPECT_EQ(dst, nullptr);
  EXPECT_EQ(doc, 0);
  EXPECT_EQ(cdcGetPageMode(), 0);
  // a read whose step answers a negative code outside the table (-6: the
  // carrier-sheet state is in two-side mode after a whole-page merge):
  // -4000 with -1007, size 0, the saved size dropped
  ASSERT_EQ(m2sCarrierSheet(&a, px.data()), 0);
  M2SMergeArgs m;
  std::memset(&m, 0, sizeof m);
  long mw = 0, mh = 0, ms = 0;
  unsigned char* merged = nullptr;
  m.pDst = &merged;
  m.nIsFirstScan = 1;
  m.lBitsPerPixel = 24;
  m.lSrcChannelSeq = m.lDstChannelSeq = 1;
  m.lWidth = 64;
  m.lHeight = 48;
  m.lBytesPerLine = 192;
  m.lXResolution = m.lYResolution = 100;
  m.lResolutionUnit = 300;
  m.plDstWidth = &mw;
  m.plDstHeight = &mh;
  m.plStatus = &ms;
  std::vector<uint8_t> rear = Face(64, 48, 3, 2);
  ASSERT_EQ(m2sMergeTwoSides(&m, px.data(), rear.data()), 0);
  FreeMemoryBlock(merged);
  dw = dh = 9;
  EXPECT_EQ(m2sCSReadImage(px.data(), nullptr, &dst, 24, 1, 1, 64, 48, 0, 192, 100, 100, nullptr, nullptr, nullptr, 0,
                           0, &doc, &dw, &dh, &status),
            -4000);
  EXPECT_EQ(status, -1007);
  EXPECT_EQ(dst, nullptr);
  EXPECT_EQ(dw, 0);
  EXPECT_EQ(dh, 0);
  // the saved size is gone: the next read has no output image
  EXPECT_EQ(m2sCSReadMergedImage(&dst, 24, 1, nullptr, 0, &dw, &dh, &status), -4000);
  EXPECT_EQ(status, -1015);
  EXPECT_EQ(dst, nullptr);
  // a read of no rows after a pass: nothing read, Msg 0, size 0
  ASSERT_EQ(m2sCarrierSheet(&a, px.data()), 0);
  dw = dh = 9;
  EXPECT_EQ(m2sCSReadImage_2D(nullptr, nullptr, &dst, 24, 1, 1, 64, 0, 0, 192, 100, 100, nullptr, nullptr, nullptr, 0,
                              0, &doc, &dw, &dh, &status),
            0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dw, 0);
  EXPECT_EQ(dh, 0);
  EXPECT_EQ(dst, nullptr);
  // a fixed size of width 0 on the merged read: -4003 with -1007
  dw = 0, dh = 10;
  EXPECT_EQ(m2sCSReadMergedImage(&dst, 24, 1, nullptr, 1, &dw, &dh, &status), -4003);
  EXPECT_EQ(status, -1007);
  m2sResetM2S();
}

// Every allocation of a whole-page merge with IR planes fails in turn:
// a failed call answers one of the mapped pairs and leaves no output of
// its own; a caller's buffers stay the caller's.
TEST(M2SStatus, EveryAllocationFailureOfTheMerge) {
  const std::vector<uint8_t> A = Face(40, 30, 3, 3), B = Face(40, 30, 3, 4);
  const std::vector<uint8_t> irA = Face(40, 30, 1, 5), irB = Face(40, 30, 1, 6);
  for (int callers = 0; callers < 2; ++callers)
    for (int fixed = 0; fixed < 2; ++fixed) {
      int failures = 0;
      for (int n = 0;; ++n) {
        SCOPED_TRACE(::testing::Message() << "request " << n << " fails, caller's buffers " << callers
                                          << ", fixed size " << fixed);
        unsigned char* dst = callers ? (unsigned char*)malloc(8) : nullptr;
        unsigned char* ir = callers ? (unsigned char*)malloc(8) : nullptr;
        long w = fixed ? 75 : 0, h = fixed ? 20 : 0, bpl = 0, irBpl = 0, status = 5;
        M2SMergeArgs a;
        std::memset(&a, 0, sizeof a);
        a.pDst = &dst;
        a.pIRDst = &ir;
        a.nIsFirstScan = 1;
        a.nRearRotateAngle = 90;
        a.nDoFixedSizeCrop = fixed;
        a.lBitsPerPixel = 24;
        a.lSrcChannelSeq = a.lDstChannelSeq = 1;
        a.lWidth = 40;
        a.lHeight = 30;
        a.lBytesPerLine = 120;
        a.lXResolution = a.lYResolution = 100;
        a.lResolutionUnit = 300;
        std::vector<uint8_t> sa = A, sb = B, ia = irA, ib = irB;
        a.pIRSrcA = ia.data();
        a.pIRSrcB = ib.data();
        a.lIRSrcBytesPerLine = 40;
        a.plDstWidth = &w;
        a.plDstHeight = &h;
        a.plDstBytesPerLine = &bpl;
        a.plIRDstBytesPerLine = &irBpl;
        a.plStatus = &status;
        long msg;
        {
          FailingFrom f(n);
          msg = m2sMergeTwoSides(&a, sa.data(), sb.data());
        }
        EXPECT_EQ(cdcGetPageMode(), 0);
        EXPECT_EQ(cdcGetSwitchBgMode(), 0);
        if (msg == 0) {
          EXPECT_EQ(status, 0);
          EXPECT_EQ(w, fixed ? 75 : 70);
          ASSERT_NE(dst, nullptr);
          ASSERT_NE(ir, nullptr);
          free(dst);
          free(ir);
          m2sResetM2S();
          if (g_count <= n) break;  // nothing failed: every request has had its turn
          continue;
        }
        ++failures;
        EXPECT_TRUE((msg == -4001 && status == -1012) || (msg == -4003 && status == -1007) ||
                    (msg == -4005 && status == -1015))
            << msg << " " << status;
        if (callers) {  // still the caller's: freed here, not by the call
          EXPECT_NE(dst, nullptr);
          EXPECT_NE(ir, nullptr);
        } else {
          EXPECT_EQ(dst, nullptr);
          EXPECT_EQ(ir, nullptr);
        }
        free(dst);
        free(ir);
        m2sResetM2S();
      }
      EXPECT_GT(failures, 3);
    }
}

// The same for a one-face read of the strip road: the pass first, then the
// read with its fitting and IR output, each request failing in turn.
TEST(M2SStatus, EveryAllocationFailureOfARead) {
  std::vector<uint8_t> px = Face(50, 36, 3, 7), ir = Face(50, 36, 1, 8);
  int failures = 0;
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    StripOut o;
    M2SCarrierArgs a = StripArgs(50, 36, &o);
    a.nIsPageMode = 1;
    a.pIRImage = ir.data();
    a.lIRBytesPerLine = 50;
    ASSERT_EQ(m2sCarrierSheet(&a, px.data()), 0);
    unsigned char* dst = nullptr;
    unsigned char* irOut = nullptr;
    long dw = 61, dh = 40, doc = 0, status = 5, msg;
    {
      FailingFrom f(n);
      msg = m2sCSReadImage(px.data(), nullptr, &dst, 24, 1, 1, 50, 36, 0, 150, 100, 100, ir.data(), nullptr, &irOut,
                           50, 1, &doc, &dw, &dh, &status);
    }
    EXPECT_EQ(cdcGetPageMode(), 0);
    if (msg == 0) {
      ASSERT_NE(dst, nullptr);
      ASSERT_NE(irOut, nullptr);
      EXPECT_EQ(dw, 61);
      free(dst);
      free(irOut);
      m2sResetM2S();
      if (g_count <= n) break;
      continue;
    }
    ++failures;
    EXPECT_EQ(msg, -4001);
    EXPECT_EQ(status, -1012);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(irOut, nullptr);
    m2sResetM2S();
  }
  EXPECT_GT(failures, 2);
}

}  // namespace
