// Carrier-sheet side store and front-and-rear merge: the merge is checked
// against a plain turn-and-paste of whole images written here, for every
// turn and channel order, and the store's and the merge's refusals.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "carriersheet/cdcscarriersheet.h"
#include "carriersheet/cdcsreaddata.h"
#include "carriersheet/cdcsstate.h"
#include "cropdeskew/cdccontext.h"

namespace {

// A plain interleaved image with its own channel count.
struct Img {
  // Rows are tight, so a pixel's offset is (y * w + x) * c. Padded pitches appear only in the
  // buffers that Store and ReadAndCompare make.
  int w = 0, h = 0, c = 1;
  std::vector<uint8_t> px;
  uint8_t* at(int x, int y) { return &px[((size_t)y * w + x) * c]; }
};

// Fills the image from a linear congruential generator, so the same seed gives the same bytes and
// a misplaced pixel is very likely to differ from its neighbours. Bits 16 to 23 are used because
// the low bits of such a generator repeat after short periods.
Img Pattern(int w, int h, int c, uint32_t seed) {
  Img m{w, h, c, std::vector<uint8_t>((size_t)w * h * c)};
  uint32_t v = seed * 2654435761u + 1;
  for (auto& b : m.px) {
    v = v * 1103515245u + 12345u;
    b = (uint8_t)(v >> 16);
  }
  return m;
}

// Clockwise quarter turns.
Img Turn(const Img& s, int t) {
  // Brings any multiple of 90, negative ones too, into 0 to 270. Reference relies on this when it
  // adds a half turn: 270 + 180 = 450 becomes 90.
  t = ((t % 360) + 360) % 360;
  const bool odd = t == 90 || t == 270;
  Img d{odd ? s.h : s.w, odd ? s.w : s.h, s.c, std::vector<uint8_t>(s.px.size())};
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      // Works backwards, finding the source pixel for each destination pixel, so none is left
      // unfilled. For a 13 by 7 image turned 90, the result is 7 by 13 and its top right pixel (6,
      // 0) comes from source (0, 0).
      int sx, sy;
      if (t == 0) sx = x, sy = y;
      else if (t == 90) sx = y, sy = s.h - 1 - x;
      else if (t == 180) sx = s.w - 1 - x, sy = s.h - 1 - y;
      else sx = s.w - 1 - y, sy = x;
      // Copies the whole pixel, so the channel order is unchanged and can be decoded after the
      // turn.
      std::memcpy(d.at(x, y), &s.px[((size_t)sy * s.w + sx) * s.c], s.c);
    }
  return d;
}

// Byte positions of R, G, B and the fourth byte for a channel-sequence code.
void Positions(int code, int p[4]) {
  // Codes 0 to 2 start with R, G, B; 3 and 4 are the reversed order; 5 puts the extra byte first.
  // The last column is also read for 4-byte sources with code 0 or 3, where the extra byte is then
  // taken from byte 0.
  static const int t[6][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}, {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
  std::memcpy(p, t[code], sizeof(t[code]));
}

// RGBX (4 bytes) canonical form of an image in its channel order.
Img ToRGBX(const Img& s, int seq) {
  // Bringing every source to one 4-byte form lets a single reference serve all destination orders.
  // Gray is repeated in R, G and B, and the extra byte is 0 unless the source has four channels.
  Img d{s.w, s.h, 4, std::vector<uint8_t>((size_t)s.w * s.h * 4)};
  int p[4];
  Positions(seq, p);
  for (size_t i = 0; i < (size_t)s.w * s.h; ++i) {
    const uint8_t* a = &s.px[i * s.c];
    uint8_t* b = &d.px[i * 4];
    if (s.c == 1) {
      b[0] = b[1] = b[2] = a[0], b[3] = 0;
    } else {
      b[0] = a[p[0]], b[1] = a[p[1]], b[2] = a[p[2]], b[3] = s.c == 4 ? a[p[3]] : 0;
    }
  }
  return d;
}

// One geometry for the merge. With invert set, the rear is the first face, on the left or on top.
// In a stack with noFlip at 0, the first face gets a further half turn on top of its own.
struct Case {
  const char* name;
  int wF, hF, wR, hR;  // stored front and rear
  int aF, aR, o;       // own turns and merge turn
  bool stacked;
  int noFlip;
  int invert;
  int W, H;  // expected merged size (0: not checked)
};

// Channel layout and padding rules shared by both faces. The three fill values differ, so a
// swapped channel in the padding is noticed.
struct Scene {
  int c = 3, seq = 2;
  int fill[3] = {200, 150, 100};
  int doSetPadded = 0, bgA = 0, bgB = 0, valA = 0, valB = 0;
};

// Stores the pair and lays it out, as the pass does.
void Store(const Case& k, const Scene& st, const Img& f, const Img& r, const Img* irF = nullptr,
           const Img* irR = nullptr) {
  // Drops the pair and settings of the previous case before the new ones are set. The turns must
  // be in the state before cdcsGetCSSize runs, because the layout is worked out from them.
  cdcsResetCDCS();
  CDCSState* s = cdcsGetState();
  s->nIsTwoSides = 1;
  s->nChannels = st.c;
  s->nChannelSeq = st.seq;
  s->nDepth = 8;
  s->nResolutionX = s->nResolutionY = 100;
  s->nFrontRotateAngle = k.aF;
  s->nRearRotateAngle = k.aR;
  s->nRotateAngle = k.o;
  s->nFrontVerticalNoFlip = k.noFlip;
  s->IsCSInvert = k.invert;
  s->nDoSetPaddedColor = st.doSetPadded;
  s->byFillR = st.fill[0], s->byFillG = st.fill[1], s->byFillB = st.fill[2];
  s->nDoGetBackgroundA = st.bgA, s->nBackgroundValA = st.valA;
  s->nDoGetBackgroundB = st.bgB, s->nBackgroundValB = st.valB;
  for (int side = 0; side < 2; ++side) {
    const Img& m = side ? r : f;
    const Img* ir = side ? irR : irF;
    // The 5 extra bytes make the pitch differ from width times channels (13 pixels of 3 bytes give
    // 44, not 39), so a reader that ignores the pitch lands on the wrong pixels.
    const int bpl = m.w * m.c + 5;  // a padded pitch
    // Both vectors are gone at the end of this pass of the loop, so the store must hold its own
    // copy of the pixels by then.
    std::vector<uint8_t> buf((size_t)bpl * m.h);
    std::vector<unsigned char*> rows(m.h);
    for (int y = 0; y < m.h; ++y) {
      std::memcpy(&buf[(size_t)y * bpl], &m.px[(size_t)y * m.w * m.c], (size_t)m.w * m.c);
      rows[y] = &buf[(size_t)y * bpl];
    }
    ASSERT_EQ(cdcsSetCSImage_2D(side ? &s->rear : &s->front, rows.data(), m.c, m.w, m.h, bpl,
                                ir ? const_cast<unsigned char*>(ir->px.data()) : nullptr, ir ? ir->w : 0),
              1);
  }
  // The size function takes the faces in merge order, not as front and rear, so the swap is made
  // here.
  CDCSSideImage* first = k.invert ? &s->rear : &s->front;
  CDCSSideImage* second = k.invert ? &s->front : &s->rear;
  ASSERT_EQ(cdcsGetCSSize(s, first, second, &s->layout, k.stacked ? 1 : 0), 1);
}

// The merged image built by turning whole faces and pasting them (RGBX).
Img Reference(const Case& k, const Scene& st, const Img& f, const Img& r) {
  // Builds the expected image the slow way: turn each face, paste both into an unturned canvas,
  // then turn the canvas. A and B are the first and second face, each keeping its own turn when
  // the order is inverted.
  const Img& A = k.invert ? r : f;
  const Img& B = k.invert ? f : r;
  const int aA = k.invert ? k.aR : k.aF, aB = k.invert ? k.aF : k.aR;
  const bool frontFirst = !k.invert;
  // The half turn goes to whichever face is first, even if that is the rear. A stacked first face
  // with its own turn of 90 is therefore turned 270.
  Img tA = ToRGBX(Turn(A, aA + (k.stacked && k.noFlip == 0 ? 180 : 0)), st.seq);
  Img tB = ToRGBX(Turn(B, aB), st.seq);
  // The sizes add up along the merge direction and the larger one counts across it: 1000 + 1000
  // wide and max(1400, 1200) = 1400 high for the first worked example.
  const int Wc = k.stacked ? std::max(tA.w, tB.w) : tA.w + tB.w;
  const int Hc = k.stacked ? tA.h + tB.h : std::max(tA.h, tB.h);
  Img cv{Wc, Hc, 4, std::vector<uint8_t>((size_t)Wc * Hc * 4)};
  // Padding belongs to a side, not to a position. A measured backing value replaces the fill
  // colour only when doSetPadded is 0, and the extra byte is 0 in both cases.
  auto padOf = [&](bool front, uint8_t p[4]) {
    p[0] = st.fill[0], p[1] = st.fill[1], p[2] = st.fill[2], p[3] = 0;
    const int bg = front ? st.bgA : st.bgB;
    if (st.doSetPadded == 0 && bg) p[0] = p[1] = p[2] = (uint8_t)(front ? st.valA : st.valB);
  };
  for (int band = 0; band < 2; ++band) {
    Img& t = band ? tB : tA;
    uint8_t pad[4];
    // Works out whether this band holds the front: band 0 does unless the order is inverted, and
    // band 1 does only then.
    padOf(band == 0 ? frontFirst : !frontFirst, pad);
    const int bx = (!k.stacked && band) ? tA.w : 0, by = (k.stacked && band) ? tA.h : 0;
    // The band spans the full canvas across the merge direction, so a smaller face leaves a strip
    // to its right or below it that takes the pad colour.
    const int bw = k.stacked ? Wc : t.w, bh = k.stacked ? t.h : Hc;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x)
        std::memcpy(cv.at(bx + x, by + y), (x < t.w && y < t.h) ? t.at(x, y) : pad, 4);
  }
  // The merge turn comes last, so it moves the padding along with the faces: a 1000 by 2800 stack
  // becomes 2800 by 1000 at 90.
  return Turn(cv, k.o);
}

// Reads the merge into a destination of the given sequence and compares it
// with the reference, byte by byte in the destination's order.
void ReadAndCompare(const Case& k, const Scene& st, const Img& f, const Img& r, int dstSeq) {
  // Expects Store to have run for the same case just before, since the read uses the pair held in
  // the shared state. The size is checked before the buffer is made, because the reference size is
  // used to allocate it.
  const Img ref = Reference(k, st, f, r);
  const CDCSState* s = cdcsGetState();
  if (k.W) {
    EXPECT_EQ(s->layout.nWidth, k.W) << k.name;
    EXPECT_EQ(s->layout.nHeight, k.H) << k.name;
  }
  ASSERT_EQ(s->layout.nWidth, ref.w) << k.name;
  ASSERT_EQ(s->layout.nHeight, ref.h) << k.name;
  // A gray source is read as gray. Otherwise sequences 1 and 3 are the 3-byte orders, and 2, 4 and
  // 5 take 4 bytes.
  const int dc = st.c == 1 ? 1 : (dstSeq == 1 || dstSeq == 3) ? 3 : 4;
  // Three spare bytes per row, together with the 0xA5 filling, reveal a copy that writes beyond
  // the pixels of its row.
  const int64_t bpl = (int64_t)ref.w * dc + 3;
  std::vector<uint8_t> dst((size_t)(bpl * ref.h), 0xA5);
  int64_t pad[3] = {-1, -1, -1}, doPad = -1, W = 0, H = 0;
  ASSERT_EQ(OVReadCDCSMergeImage(dst.data(), pad, dstSeq, bpl, nullptr, nullptr, 0, &doPad, &W, &H), 1) << k.name;
  EXPECT_EQ(W, ref.w);
  EXPECT_EQ(H, ref.h);
  // The context must be back at 0 once the read returns.
  EXPECT_EQ(cdcGetContext(), 0);
  int p[4];
  Positions(dstSeq, p);
  // Stops after about five reports, since one wrong turn would otherwise produce a failure for
  // nearly every pixel.
  int bad = 0;
  for (int y = 0; y < ref.h && bad < 5; ++y) {
    for (int x = 0; x < ref.w && bad < 5; ++x) {
      const uint8_t* e = &ref.px[((size_t)y * ref.w + x) * 4];
      const uint8_t* d = &dst[(size_t)(y * bpl) + (size_t)x * dc];
      uint8_t want[4];
      if (dc == 1) {
        want[0] = e[0];
      } else {
        // Puts the reference's R, G, B and extra byte at the positions of the destination order.
        // In the three 4-byte orders the four positions are distinct, so no write covers another.
        if (dc == 4) want[p[3]] = e[3];
        want[p[0]] = e[0], want[p[1]] = e[1], want[p[2]] = e[2];
      }
      if (std::memcmp(want, d, dc) != 0) {
        ADD_FAILURE() << k.name << " seq " << dstSeq << " pixel (" << x << ", " << y << ")";
        ++bad;
      }
    }
    for (int64_t b = (int64_t)ref.w * dc; b < bpl; ++b)
      if (dst[(size_t)(y * bpl + b)] != 0xA5) {
        ADD_FAILURE() << k.name << " wrote past the row at " << y;
        ++bad;
        break;
      }
  }
}

TEST(CarrierSheetMerge, WorkedExamples) {
  // The last two columns are sizes worked out by hand, which checks the reference as well as the
  // merge. In the case with merge turn 270, the front becomes 1400 by 1000, two such faces stack
  // to 1400 by 2000, and the final turn gives 2000 by 1400.
  const Case cases[] = {
      {"side by side, rear shorter", 1000, 1400, 1000, 1200, 0, 0, 0, false, 0, 0, 2000, 1400},
      {"stacked, front turned 180", 1000, 1400, 1000, 1400, 0, 0, 0, true, 0, 0, 1000, 2800},
      {"stacked, no flip", 1000, 1400, 1000, 1400, 0, 0, 0, true, 1, 0, 1000, 2800},
      {"stacked, merge turn 90", 1000, 1400, 1000, 1400, 0, 0, 90, true, 0, 0, 2800, 1000},
      {"stacked, merge turn 270, front 90", 1000, 1400, 1400, 1000, 90, 0, 270, true, 0, 0, 2000, 1400},
      {"rear first", 1000, 1400, 1000, 1200, 0, 0, 0, false, 0, 1, 2000, 1400},
  };
  Scene st;
  for (const Case& k : cases) {
    const Img f = Pattern(k.wF, k.hF, 3, 1), r = Pattern(k.wR, k.hR, 3, 2);
    Store(k, st, f, r);
    ReadAndCompare(k, st, f, r, 2);
  }
}

TEST(CarrierSheetMerge, LayoutOfTheStackedExample) {
  const Case k = {"stacked", 1000, 1400, 1000, 1400, 0, 0, 0, true, 0, 0, 0, 0};
  const Img f = Pattern(4, 4, 3, 1);  // sizes come from the faces below
  Scene st;
  Store(k, st, Pattern(1000, 1400, 3, 1), Pattern(1000, 1400, 3, 2));
  // A reference into the live state, so after the second Store below it shows the new layout.
  const CDCSMergeLayout& L = cdcsGetState()->layout;
  const CDCSMergeFace& a = L.face[0];
  const CDCSMergeFace& b = L.face[1];
  const int bpl = 1000 * 3 + 5;
  EXPECT_EQ(a.nBandX, 0); EXPECT_EQ(a.nBandY, 0); EXPECT_EQ(a.nBandWidth, 1000); EXPECT_EQ(a.nBandHeight, 1400);
  // The first face is turned 180, so reading starts at its last pixel (999, 1399) and steps back
  // by 3 bytes per column and by one pitch, 3005 bytes, per row.
  EXPECT_EQ(a.nSrcX, 999); EXPECT_EQ(a.nSrcY, 1399); EXPECT_EQ(a.nSrcColStep, -3); EXPECT_EQ(a.nSrcRowStep, -bpl);
  EXPECT_EQ(b.nBandY, 1400); EXPECT_EQ(b.nSrcColStep, 3); EXPECT_EQ(b.nSrcRowStep, bpl);
  // merge turn 90: first band on the right, front turned 270 and rear 90
  const Case k90 = {"stacked 90", 1000, 1400, 1000, 1400, 0, 0, 90, true, 0, 0, 0, 0};
  Store(k90, st, Pattern(1000, 1400, 3, 1), Pattern(1000, 1400, 3, 2));
  // Turning the stack clockwise moves its top band to the right, behind the 1400 columns of the
  // second face.
  EXPECT_EQ(L.face[0].nBandX, 1400);
  EXPECT_EQ(L.face[1].nBandX, 0);
  // The front's half turn plus the merge turn make 270, where one step right in the output is one
  // row down in the source. At 90 the same step goes one row up, hence the opposite sign for the
  // rear.
  EXPECT_EQ(L.face[0].nSrcColStep, bpl);   // turn 270
  EXPECT_EQ(L.face[1].nSrcColStep, -bpl);  // turn 90
  (void)f;
  cdcsResetCDCS();
}

// Runs all 512 combinations of stacking, flip, order, own turns and merge turn. The small faces
// have four different side lengths, so mixing up width and height changes the result and padding
// is needed.
TEST(CarrierSheetMerge, EveryTurnAgainstTheReference) {
  Scene st;
  // Only the front has a measured backing, so the two bands are padded in different colours and a
  // swap between them is visible.
  st.bgA = 1, st.valA = 20;
  for (int stacked = 0; stacked < 2; ++stacked)
    for (int noFlip = 0; noFlip < 2; ++noFlip)
      for (int invert = 0; invert < 2; ++invert)
        for (int aF = 0; aF < 360; aF += 90)
          for (int aR = 0; aR < 360; aR += 90)
            for (int o = 0; o < 360; o += 90) {
              const Case k = {"turns", 13, 7, 9, 11, aF, aR, o, stacked != 0, noFlip, invert, 0, 0};
              // The first seed is a multiple of 90 and the second is 7 more than one, so the two
              // faces never share a seed.
              const Img f = Pattern(13, 7, 3, aF + aR), r = Pattern(9, 11, 3, o + 7);
              Store(k, st, f, r);
              SCOPED_TRACE(::testing::Message() << "stacked " << stacked << " noflip " << noFlip << " invert "
                                                << invert << " aF " << aF << " aR " << aR << " o " << o);
              ReadAndCompare(k, st, f, r, 1);
              // Leaves at the first failing combination, so the trace above names that one alone.
              if (HasFailure()) return;
            }
}

TEST(CarrierSheetMerge, EveryChannelOrderAgainstTheReference) {
  // Ten source layouts against five destination orders, including 4-byte sources with 3-byte
  // codes, where the extra byte is read from byte 0. The turns used here make the copy reorder
  // channels while it walks the source by columns or rows.
  struct Src {
    int c, seq;
  } srcs[] = {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {4, 0}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
  for (const Src& sc : srcs)
    for (int dstSeq = 1; dstSeq <= 5; ++dstSeq) {
      Scene st;
      st.c = sc.c, st.seq = sc.seq;
      st.bgB = 1, st.valB = 33;
      const Case k = {"orders", 11, 6, 8, 9, 90, 0, 270, false, 0, 0, 0, 0};
      const Img f = Pattern(11, 6, sc.c, 3), r = Pattern(8, 9, sc.c, 4);
      Store(k, st, f, r);
      SCOPED_TRACE(::testing::Message() << "src " << sc.c << "/" << sc.seq << " dst " << dstSeq);
      ReadAndCompare(k, st, f, r, dstSeq);
    }
  // gray to gray
  Scene st;
  // Gray has no channel order, so sequence 0 is used on both sides; Refusals shows that other
  // values are turned down.
  st.c = 1, st.seq = 0;
  const Case k = {"gray", 11, 6, 8, 9, 180, 90, 90, true, 0, 1, 0, 0};
  const Img f = Pattern(11, 6, 1, 5), r = Pattern(8, 9, 1, 6);
  Store(k, st, f, r);
  ReadAndCompare(k, st, f, r, 0);
}

TEST(CarrierSheetMerge, PadColours) {
  // measured backing 20 on the front, fill colour on the rear; a 4-channel
  // destination has the extra pad byte 0
  Scene st;
  st.bgA = 1, st.valA = 20;
  // The rear is 2 rows shorter, so rows 12 and 13 of the right band are padding. The rear has no
  // measured value, so they take the fill colour 200, 150, 100.
  const Case k = {"pads", 10, 14, 10, 12, 0, 0, 0, false, 0, 0, 20, 14};
  const Img f = Pattern(10, 14, 3, 1), r = Pattern(10, 12, 3, 2);
  Store(k, st, f, r);
  ReadAndCompare(k, st, f, r, 2);
  // with the rear first the rear's band comes first, padded by its own rule
  const Case k2 = {"pads", 10, 12, 10, 14, 0, 0, 0, false, 0, 1, 20, 14};
  const Img f2 = Pattern(10, 12, 3, 1), r2 = Pattern(10, 14, 3, 2);
  Store(k2, st, f2, r2);
  std::vector<uint8_t> dst(20 * 4 * 14);
  // Leaves out every optional output, which the read must accept as null pointers.
  ASSERT_EQ(OVReadCDCSMergeImage(dst.data(), nullptr, 2, 80, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 1);
  // rear band (left) is full height; front band (right) pads rows 12-13 with 20
  const uint8_t* p = &dst[13 * 80 + 15 * 4];
  EXPECT_EQ(p[0], 20); EXPECT_EQ(p[1], 20); EXPECT_EQ(p[2], 20); EXPECT_EQ(p[3], 0);
  EXPECT_EQ(std::memcmp(&dst[13 * 80], &r2.px[13 * 10 * 3], 3), 0) << "rear on the left";
  // nDoSetPaddedColor set: the fill colour whatever was measured
  st.doSetPadded = 1;
  Store(k, st, f, r);
  ReadAndCompare(k, st, f, r, 4);
}

// The order is inverted, so the pad values handed out must be the rear's. The 100 put in the
// front's first pad value would show a read from the wrong face.
TEST(CarrierSheetMerge, OutputsFromTheFirstFace) {
  Scene st;
  const Case k = {"outs", 6, 5, 6, 5, 0, 0, 0, false, 0, 1, 12, 5};
  Store(k, st, Pattern(6, 5, 3, 1), Pattern(6, 5, 3, 2));
  CDCSState* s = cdcsGetState();
  // The 7 stands for any non-zero value: the read reports it as plain 1.
  s->rear.nDoPadDocBGColor = 7, s->rear.nPadVal[0] = 1, s->rear.nPadVal[1] = 2, s->rear.nPadVal[2] = 3;
  s->rear.byIRPadVal = 9;
  s->front.nPadVal[0] = 100;
  // The infrared buffer starts at 0, so the 255 expected later can only come from the read.
  std::vector<uint8_t> dst(12 * 3 * 5), ir(12 * 5, 0);
  int64_t pad[3] = {0, 0, 0}, doPad = 0, W = 0, H = 0;
  uint8_t irPad = 0;
  ASSERT_EQ(OVReadCDCSMergeImage(dst.data(), pad, 1, 36, ir.data(), &irPad, 12, &doPad, &W, &H), 1);
  EXPECT_EQ(doPad, 1);
  EXPECT_EQ(pad[0], 1); EXPECT_EQ(pad[1], 2); EXPECT_EQ(pad[2], 3);
  EXPECT_EQ(irPad, 9);
  for (uint8_t v : ir) ASSERT_EQ(v, 255) << "faces without IR";
}

// Checks that the infrared planes go through the same turns and layout as the colour faces, by
// running them through the gray reference.
TEST(CarrierSheetMerge, InfraredPlanes) {
  Scene st;
  const Case k = {"ir", 7, 5, 6, 9, 90, 0, 90, true, 0, 0, 0, 0};
  const Img f = Pattern(7, 5, 3, 1), r = Pattern(6, 9, 3, 2);
  const Img irF = Pattern(7, 5, 1, 3), irR = Pattern(6, 9, 1, 4);
  Store(k, st, f, r, &irF, &irR);
  EXPECT_EQ(OVCheckHasCDCSMergeIRImage(), 1);
  EXPECT_EQ(cdcGetContext(), 0);
  // reference: the IR planes as gray faces; their pad is 255
  Scene g;
  // No backing is measured in this scene, so the reference pads both bands with the 255 that the
  // infrared plane expects.
  g.c = 1, g.seq = 0, g.fill[0] = g.fill[1] = g.fill[2] = 255;
  const Img ref = Reference(k, g, irF, irR);
  // A copy, not a reference. The second Store resets the state but uses the same geometry, so
  // these sizes still fit its result.
  const CDCSMergeLayout L = cdcsGetState()->layout;
  const int irBpl = L.nWidth + 2;
  std::vector<uint8_t> dst((size_t)L.nWidth * 3 * L.nHeight), ir((size_t)irBpl * L.nHeight, 0);
  ASSERT_EQ(OVReadCDCSMergeImage(dst.data(), nullptr, 1, L.nWidth * 3, ir.data(), nullptr, irBpl, nullptr, nullptr,
                                 nullptr),
            1);
  // The reference has 4 bytes per pixel with gray repeated, so the first byte of each is the
  // infrared value.
  for (int y = 0; y < L.nHeight; ++y)
    for (int x = 0; x < L.nWidth; ++x) ASSERT_EQ(ir[(size_t)y * irBpl + x], ref.px[((size_t)y * ref.w + x) * 4]);
  // only one face with IR: no IR merge possible, destination all 255
  Store(k, st, f, r, &irF, nullptr);
  EXPECT_EQ(OVCheckHasCDCSMergeIRImage(), 0);
  // Clears the first result, so that old pixels cannot be taken for the 255 the second read must
  // write.
  std::fill(ir.begin(), ir.end(), 0);
  ASSERT_EQ(OVReadCDCSMergeImage(dst.data(), nullptr, 1, L.nWidth * 3, ir.data(), nullptr, irBpl, nullptr, nullptr,
                                 nullptr),
            1);
  for (uint8_t v : ir) ASSERT_EQ(v, 255);
}

TEST(CarrierSheetMerge, Refusals) {
  Scene st;
  const Case k = {"refusals", 6, 5, 6, 5, 0, 0, 0, false, 0, 0, 12, 5};
  const Img f = Pattern(6, 5, 3, 1), r = Pattern(6, 5, 3, 2);
  std::vector<uint8_t> dst(12 * 4 * 5), ir(12 * 5);
  int64_t W = 0, H = 0;
  Store(k, st, f, r);
  // a second read of one pair: -102, still with the size
  ASSERT_EQ(OVReadCDCSMergeImage(dst.data(), nullptr, 1, 36, nullptr, nullptr, 0, nullptr, &W, &H), 1);
  W = H = 0;
  EXPECT_EQ(OVReadCDCSMergeImage(dst.data(), nullptr, 1, 36, nullptr, nullptr, 0, nullptr, &W, &H), -102);
  EXPECT_EQ(W, 12); EXPECT_EQ(H, 5);
  EXPECT_EQ(cdcGetContext(), 0);
  // The merged image is 12 by 5, so a 3-byte row needs 36 bytes and an infrared row 12. Pitches of
  // 35 and 11 are each one byte short.
  struct Bad {
    unsigned char* dst;
    int64_t seq, bpl;
    unsigned char* ir;
    int64_t irBpl;
    int want;
  } bads[] = {
      {dst.data(), 0, 36, nullptr, 0, -4},        // colour source, sequence 0
      {dst.data(), 6, 36, nullptr, 0, -4},        // sequence above 5
      {nullptr, 1, 36, nullptr, 0, -2},           // no destination
      {dst.data(), 1, 0, nullptr, 0, -2},         // no pitch
      {dst.data(), 1, 36, ir.data(), 0, -2},      // IR buffer without pitch
      {dst.data(), 1, 36, nullptr, 12, -2},       // IR pitch without buffer
      {dst.data(), 1, 35, nullptr, 0, -2},        // rows too short for the copy
      {dst.data(), 1, 36, ir.data(), 11, -2},     // IR rows too short
  };
  for (const Bad& b : bads) {
    // Stores the pair again for each case; without it, a pair already read could be refused for
    // that reason instead of the one being tested.
    Store(k, st, f, r);
    EXPECT_EQ(OVReadCDCSMergeImage(b.dst, nullptr, b.seq, b.bpl, b.ir, nullptr, b.irBpl, nullptr, nullptr, nullptr),
              b.want)
        << b.seq << " " << b.bpl << " " << b.irBpl;
    EXPECT_EQ(cdcGetContext(), 0);
  }
  // a gray source with sequence 3
  Scene g;
  g.c = 1, g.seq = 0;
  Store(k, g, Pattern(6, 5, 1, 1), Pattern(6, 5, 1, 2));
  EXPECT_EQ(OVReadCDCSMergeImage(dst.data(), nullptr, 3, 36, nullptr, nullptr, 0, nullptr, nullptr, nullptr), -4);
  // gray to gray through the copy itself with a non-zero sequence
  Store(k, g, Pattern(6, 5, 1, 1), Pattern(6, 5, 1, 2));
  CDCSState* s = cdcsGetState();
  // Calls the copy directly, past the checks of the outer read. The second call differs in asking
  // for 2 channels, a count that is refused with another code.
  EXPECT_EQ(cdcsGetCSMergeImage(dst.data(), 1, 2, 12, nullptr, 0, s, &s->front, &s->rear, &s->layout), -4);
  EXPECT_EQ(cdcsGetCSMergeImage(dst.data(), 2, 2, 36, nullptr, 0, s, &s->front, &s->rear, &s->layout), -2);
  // two-side mode off
  Store(k, st, f, r);
  // Switched off after a complete store, so the flag alone must cause the refusal.
  cdcsGetState()->nIsTwoSides = 0;
  EXPECT_EQ(OVReadCDCSMergeImage(dst.data(), nullptr, 1, 36, nullptr, nullptr, 0, nullptr, nullptr, nullptr), -6);
  cdcsResetCDCS();
}

// Spoils one input at a time and puts it back before the next, so each code has a single cause. A
// bad merge turn gives -102, while a bad side turn or an empty face gives -7.
TEST(CarrierSheetMerge, SizeRefusals) {
  Scene st;
  const Case k = {"size", 6, 5, 6, 5, 0, 0, 0, false, 0, 0, 12, 5};
  Store(k, st, Pattern(6, 5, 3, 1), Pattern(6, 5, 3, 2));
  CDCSState* s = cdcsGetState();
  CDCSMergeLayout L;
  EXPECT_EQ(cdcsGetCSSize(s, &s->front, &s->rear, &L, 0), 1);
  s->nRotateAngle = 45;
  EXPECT_EQ(cdcsGetCSSize(s, &s->front, &s->rear, &L, 0), -102);
  // L held a valid layout from the call before, so the zero shows that a refusal clears it.
  EXPECT_EQ(L.nWidth, 0);
  s->nRotateAngle = 0;
  s->nRearRotateAngle = 30;
  EXPECT_EQ(cdcsGetCSSize(s, &s->front, &s->rear, &L, 0), -7);
  s->nRearRotateAngle = 0;
  s->rear.nImageWidth = 0;
  EXPECT_EQ(cdcsGetCSSize(s, &s->front, &s->rear, &L, 0), -7);
  s->rear.nImageWidth = 6;
  // a layout made for other faces than the stored ones is refused by the copy
  EXPECT_EQ(cdcsGetCSSize(s, &s->front, &s->rear, &L, 0), 1);
  // L was made for a rear 5 rows high. Changing the face afterwards makes the two disagree, and
  // the copy must notice before it reads any pixels.
  s->rear.nImageHeight = 3;
  std::vector<uint8_t> dst(12 * 3 * 5);
  EXPECT_EQ(cdcsGetCSMergeImage(dst.data(), 3, 1, 36, nullptr, 0, s, &s->front, &s->rear, &L), -2);
  s->rear.nImageHeight = 5;
  cdcsFreeSideImage(&s->rear);
  // A freed face has its own code, the positive 104, so a caller that tests only for negative
  // values would miss it.
  EXPECT_EQ(cdcsGetCSSize(s, &s->front, &s->rear, &L, 0), 104);
  cdcsResetCDCS();
}

// Merges the same 4-channel pair with 1 and then 8 threads and expects identical bytes. Sizes such
// as 301 and 247 do not divide evenly among the threads.
TEST(CarrierSheetMerge, ThreadsDoNotChangeTheResult) {
  Scene st;
  const Case k = {"threads", 301, 247, 260, 280, 90, 180, 270, true, 0, 0, 0, 0};
  const Img f = Pattern(301, 247, 4, 1), r = Pattern(260, 280, 4, 2);
  std::vector<uint8_t> out[2];
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(t ? 8 : 1);
    st.c = 4, st.seq = 4;
    // Stored again for each thread count, because a pair can be read only once.
    Store(k, st, f, r);
    const CDCSMergeLayout L = cdcsGetState()->layout;
    out[t].assign((size_t)L.nWidth * 4 * L.nHeight, 0);
    ASSERT_EQ(OVReadCDCSMergeImage(out[t].data(), nullptr, 2, L.nWidth * 4, nullptr, nullptr, 0, nullptr, nullptr,
                                   nullptr),
              1);
  }
  // The thread count is a setting that outlasts the test, so it is put back to the processor count
  // for the tests that follow.
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(out[0], out[1]);
}

TEST(CarrierSheetStore, SetImage) {
  CDCSSideImage face;
  // Starts zeroed, so the first store finds no stray buffer pointer in the face.
  std::memset(&face, 0, sizeof(face));
  const Img m = Pattern(9, 4, 3, 1), ir = Pattern(9, 4, 1, 2);
  std::vector<unsigned char*> rows(4);
  for (int y = 0; y < 4; ++y) rows[y] = const_cast<uint8_t*>(&m.px[(size_t)y * 27]);
  // The source rows hold 27 bytes but the stored pitch is 30, so only the 27 pixel bytes of each
  // row are compared below.
  ASSERT_EQ(cdcsSetCSImage_2D(&face, rows.data(), 3, 9, 4, 30, const_cast<uint8_t*>(ir.px.data()), 9), 1);
  EXPECT_EQ(face.nIsReady, 1);
  EXPECT_EQ(face.nBytesPerLine, 30);
  EXPECT_EQ(face.nIRBytesPerLine, 9);
  EXPECT_EQ(face.pbyImage, face.pbyBuffer);
  // One allocation holds both planes, with the infrared one right behind the 4 * 30 = 120 bytes of
  // colour. Freeing pbyBuffer therefore releases both, and neither plane pointer may be freed by
  // itself.
  EXPECT_EQ(face.pbyIRImage, face.pbyBuffer + 4 * 30);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(std::memcmp(face.pbyImage + y * 30, rows[y], 27), 0);
    EXPECT_EQ(std::memcmp(face.pbyIRImage + y * 9, &ir.px[(size_t)y * 9], 9), 0);
  }
  // Each row breaks one rule: a zero size gives -102, a missing or short pitch -2. The last two
  // supply an infrared plane with pitch 0 and 8, below its width of 9.
  struct Bad {
    int c, w, h, bpl;
    bool withIr;
    int irBpl, want;
  } bads[] = {
      {3, 0, 4, 30, false, 0, -102}, {3, 9, 0, 30, false, 0, -102}, {3, 9, 4, 0, false, 0, -2},
      {3, 9, 4, 26, false, 0, -2},  // pitch below channels x width
      {3, 9, 4, 27, true, 0, -2},   {3, 9, 4, 27, true, 8, -2},
  };
  for (const Bad& b : bads) {
    EXPECT_EQ(cdcsSetCSImage_2D(&face, rows.data(), b.c, b.w, b.h, b.bpl,
                                b.withIr ? const_cast<uint8_t*>(ir.px.data()) : nullptr, b.irBpl),
              b.want);
    // The face was ready before the first bad call, so a refused store also drops the image
    // already held instead of keeping it.
    EXPECT_EQ(face.nIsReady, 0);
    EXPECT_EQ(face.pbyBuffer, nullptr);
  }
  EXPECT_EQ(cdcsSetCSImage_2D(nullptr, rows.data(), 3, 9, 4, 27, nullptr, 0), -2);
  EXPECT_EQ(cdcsSetCSImage_2D(&face, nullptr, 3, 9, 4, 27, nullptr, 0), -2);
  // tight pitch and no IR
  ASSERT_EQ(cdcsSetCSImage_2D(&face, rows.data(), 3, 9, 4, 27, nullptr, 0), 1);
  EXPECT_EQ(face.pbyIRImage, nullptr);
  EXPECT_EQ(face.nIRBytesPerLine, 0);
  // copied out unturned
  std::vector<uint8_t> out(27 * 4);
  EXPECT_EQ(cdcsGetCSImage(&face, 3, out.data(), 27, nullptr, 0), 1);
  EXPECT_EQ(out, m.px);
  EXPECT_EQ(cdcsGetCSImage(&face, 3, nullptr, 27, nullptr, 0), -2);
  // The infrared destination comes with pitch 0, which is refused just as it is in the merge read.
  EXPECT_EQ(cdcsGetCSImage(&face, 3, out.data(), 27, out.data(), 0), -2);
  cdcsFreeSideImage(&face);
  EXPECT_EQ(cdcsGetCSImage(&face, 3, out.data(), 27, nullptr, 0), -2);
}

TEST(CarrierSheetStore, FreeAndReset) {
  cdcsFreeSideImage(nullptr);
  CDCSSideImage face;
  // Fills the face with junk to show that freeing clears every checked field. The buffer pointer
  // alone is set to null afterwards, since a junk pointer must never be released.
  std::memset(&face, 0x11, sizeof(face));
  face.pbyBuffer = nullptr;
  cdcsFreeSideImage(&face);
  EXPECT_EQ(face.nIsReady, 0);
  EXPECT_EQ(face.pbyImage, nullptr);
  EXPECT_EQ(face.nPadVal[2], 0);
  EXPECT_EQ(face.byIRPadVal, 0);

  Scene st;
  const Case k = {"reset", 6, 5, 6, 5, 0, 0, 0, false, 0, 0, 12, 5};
  Store(k, st, Pattern(6, 5, 3, 1), Pattern(6, 5, 3, 2));
  CDCSState* s = cdcsGetState();
  // Gives the state non-zero values, so the zeros checked after the reset are known to come from
  // it.
  s->IsCarrierSheet = 17;
  s->CSPtnHeight = 0.835;
  s->dEdgeFill_Bottom = 0.1;
  EXPECT_EQ(cdcsGetIsCarrierSheet(), 17);
  // only one face stored: no IR merge
  EXPECT_EQ(OVCheckHasCDCSMergeIRImage(), 0);
  // Sets an error context on purpose, to show that the reset clears it along with the state.
  cdcSetContext(1);
  EXPECT_EQ(cdcsResetCDCS(), 1);
  EXPECT_EQ(cdcGetContext(), 0);
  EXPECT_EQ(cdcsGetIsCarrierSheet(), 0);
  // The pointer taken before the reset still refers to the same state, which is cleared in place.
  EXPECT_EQ(s->nIsTwoSides, 0);
  EXPECT_EQ(s->CSPtnHeight, 0.0);
  EXPECT_EQ(s->dEdgeFill_Bottom, 0.0);
  EXPECT_EQ(s->front.nIsReady, 0);
  EXPECT_EQ(s->rear.pbyBuffer, nullptr);
  EXPECT_EQ(s->layout.nWidth, 0);
  EXPECT_EQ(s->layout.face[1].nSrcRowStep, 0);
}

}  // namespace
