// Layouts of the two-side merge on generated A4 faces (page-filling text
// and a colour photo with sensor noise; gray, 24 and 32 bits):
// - through m2sMergeTwoSides with crop, deskew and background switch off
//   (each face stored whole), pixel for pixel against turns and pastes
//   written here, at 150 and 300 dpi, for 1 and 8 threads;
// - through the export Merge2Side (AutoCrop 0x10, Rotate 0: the background
//   is switched), each page (A6, to keep the engine's runs short) lying on
//   a dark backing: sizes, band placement,
//   turns, the fill, and the pixels inside each face's document;
// - fixed sizes around the merged image (pad columns, pad rows, the cut),
//   32-bit input padded white, input rows padded beyond their pixels.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "carriersheet/cdcsmergetwosides.h"
#include "carriersheet/layout_faces.h"
#include "cropdeskew/cdcengine.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

using layout_test::A4Face;
using layout_test::Img;
using layout_test::Paste;
using layout_test::Turn;

M2SMergeArgs PlainArgs(const Img& f, long* w, long* h, long* bpl, long* status, unsigned char** dst) {
  M2SMergeArgs a;
  std::memset(&a, 0, sizeof(a));
  a.pDst = dst;
  a.nIsFirstScan = 1;
  a.nDoSetPaddedColor = 1;
  a.nIsPageMode = 1;
  a.lBitsPerPixel = 8 * f.c;
  a.lSrcChannelSeq = a.lDstChannelSeq = f.c == 1 ? 0 : f.c == 3 ? 1 : 2;
  a.lWidth = f.w;
  a.lHeight = f.h;
  a.lBytesPerLine = (long)f.w * f.c;
  a.lXResolution = a.lYResolution = 150;
  a.lResolutionUnit = 300;
  a.byFillR = 201, a.byFillG = 77, a.byFillB = 9;
  a.plDstWidth = w;
  a.plDstHeight = h;
  a.plDstBytesPerLine = bpl;
  a.plStatus = status;
  return a;
}

// Crop, deskew and switch background off: a pure turn-and-paste, the same
// for 1 and 8 threads.
TEST(MergeLayouts, A4FacesStoredWholePixelForPixel) {
  struct Case {
    int dpi, c, rear, front, stacked, noFlip;
  } cases[] = {
      {150, 3, 0, 0, 0, 0},  {150, 3, 90, 0, 0, 0}, {150, 1, 270, 0, 0, 0}, {150, 4, 180, 0, 0, 0},
      {150, 3, 0, 0, 1, 0},  {150, 1, 0, 0, 1, 1},  {150, 4, 90, 0, 1, 1},  {150, 3, 0, 270, 0, 0},
      {300, 3, 90, 0, 1, 0},
  };
  std::map<int, std::pair<Img, Img>> faces;  // by dpi and channels
  for (const Case& k : cases) {
    auto it = faces.find(k.dpi * 10 + k.c);
    if (it == faces.end())
      it = faces.emplace(k.dpi * 10 + k.c, std::make_pair(A4Face(k.dpi, k.c, 1), A4Face(k.dpi, k.c, 2))).first;
    const Img &A = it->second.first, &B = it->second.second;
    const uint8_t fill[3] = {201, 77, 9};
    const uint8_t grayFill[3] = {201, 201, 201};
    // a stacked merge flips the front by itself, and the call below adds
    // 180 to both turns as the export does: the front ends unturned
    const Img want = Paste(Turn(A, k.front), Turn(B, k.rear + (k.stacked && !k.noFlip ? 180 : 0)), k.stacked != 0,
                           k.c == 1 ? grayFill : fill);
    for (int threads : {1, 8}) {
      if (threads == 8 && !(k.dpi == 150 && k.c != 1 && k.rear == 90)) continue;
      SCOPED_TRACE(::testing::Message() << k.dpi << " dpi, " << k.c << " channels, rear " << k.rear << ", front "
                                        << k.front << ", stacked " << k.stacked << ", no flip " << k.noFlip << ", "
                                        << threads << " threads");
      omp_set_num_threads(threads);
      long w = 0, h = 0, bpl = 0, status = 5;
      unsigned char* dst = nullptr;
      M2SMergeArgs a = PlainArgs(A, &w, &h, &bpl, &status, &dst);
      a.lXResolution = a.lYResolution = k.dpi;
      if (k.c == 1) a.byFillG = a.byFillB = 201;
      a.nRearRotateAngle = k.rear;
      a.nFrontRotateAngle = k.front;
      a.nDoVerticalMerge = k.stacked;
      a.nFrontVerticalNoFlip = k.noFlip;
      if (k.stacked && !k.noFlip) {  // as the export asks for a stacked merge
        a.nFrontRotateAngle += 180;
        a.nRearRotateAngle += 180;
      }
      std::vector<uint8_t> sa = A.px, sb = B.px;
      ASSERT_EQ(m2sMergeTwoSides(&a, sa.data(), sb.data()), 0);
      EXPECT_EQ(status, 0);
      ASSERT_EQ(w, want.w);
      ASSERT_EQ(h, want.h);
      EXPECT_EQ(bpl, (long)want.w * k.c);
      ASSERT_NE(dst, nullptr);
      EXPECT_EQ(0, std::memcmp(dst, want.px.data(), want.px.size()));
      EXPECT_EQ(sa, A.px);  // the sources are read only
      EXPECT_EQ(cdcGetPageMode(), 0);
      EXPECT_EQ(cdcGetSwitchBgMode(), 0);
      FreeMemoryBlock(dst);
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

// The export's pages: A6 at 150 dpi with 0.3 inch of dark backing around.
const double kBorder = 0.3;
Img Page(int c, unsigned seed) { return A4Face(150, c, seed, kBorder, 20, 4.13, 5.83); }

NIDATA Record(int bits, const Img& f) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 2;
  ni.InImage.ScanMode = bits == 8 ? OV_MODE_GRAY : bits == 32 ? OV_MODE_COLOR32 : OV_MODE_COLOR;
  ni.InImage.BitsPerPixel = (uint8_t)bits;
  ni.InImage.Pixel = (uint32_t)f.w;
  ni.InImage.Line = (uint32_t)f.h;
  ni.InImage.BytesPerLine = (uint32_t)(f.w * bits / 8);
  ni.InImage.XRes = ni.InImage.YRes = 150;
  ni.InImage.CurPages = 1;
  ni.OutImage.Merge2Side = 0x01;
  ni.OutImage.AutoCrop = 0x10;  // no crop, no carrier sheet: the background is switched
  ni.OutImage.Rotate = 0;
  ni.OutImage.Gray.BackgroundOut = 11;
  ni.OutImage.BackgroundR = 21;
  ni.OutImage.BackgroundG = 22;
  ni.OutImage.BackgroundB = 23;
  return ni;
}

// Where each face lands in the merged image, and how it is turned.
struct Placed {
  int ox, oy, turn;
};

// Checks a merged image of the faces A and B (scans with the page kBorder
// inside) against its layout: inside each page (3 pixels in) the face's
// pixels, turned; on the backing (3 pixels out) and in the rest of each
// band the fill. Pixels of c bytes; only the first three are compared
// (the fourth of a pad pixel is checked by the caller).
void CheckLayout(const uint8_t* o, int W, int H, int c, const Img& A, const Img& B, Placed pa, Placed pb,
                 const uint8_t fill[3], int* badInside, int* badFill) {
  *badInside = *badFill = 0;
  const int bx = (int)(kBorder * 150), pw = A.w - 2 * bx, ph = A.h - 2 * bx;
  std::vector<int> role((size_t)W * H, 0);  // 0 fill, 1 face pixel, 2 edge band (not checked)
  const Img* faces[2] = {&A, &B};
  const Placed pl[2] = {pa, pb};
  for (int f = 0; f < 2; ++f) {
    const Img t = Turn(*faces[f], pl[f].turn);
    const int tb = bx;  // the border is the same on every side, so turns keep it
    const int tw = (pl[f].turn % 180) ? ph : pw, th = (pl[f].turn % 180) ? pw : ph;
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x) {
        const int dx = x < tb ? tb - x : x >= tb + tw ? x - (tb + tw) + 1 : 0;
        const int dy = y < tb ? tb - y : y >= tb + th ? y - (tb + th) + 1 : 0;
        const bool inside = x >= tb + 3 && x < tb + tw - 3 && y >= tb + 3 && y < tb + th - 3;
        const bool outside = dx > 3 || dy > 3;
        const size_t oi = (size_t)(y + pl[f].oy) * W + x + pl[f].ox;
        if (inside) {
          role[oi] = 1;
          const uint8_t* p = o + oi * c;
          for (int k = 0; k < std::min(c, 3); ++k)
            if (p[k] != t.at(x, y, k)) ++*badInside;
        } else if (!outside) {
          role[oi] = 2;
        }
      }
  }
  for (size_t i = 0; i < role.size(); ++i) {
    if (role[i] != 0) continue;
    const uint8_t* p = o + i * c;
    for (int k = 0; k < std::min(c, 3); ++k)
      if (p[k] != fill[k]) ++*badFill;
  }
}

// The export's layouts with the background switched: the whole scans are
// merged (no crop), the rear turned by the record's bits, the backing and
// the rest of each band in the fill colour.
TEST(Merge2SideExport, LayoutsPixelForPixel) {
  struct Case {
    int bits;
    uint8_t merge;
  } cases[] = {{24, 0x01}, {24, 0x03}, {24, 0x05}, {24, 0x07}, {24, 0x81}, {24, 0xC1}, {8, 0x05}, {32, 0xC1}};
  const Img A3 = Page(3, 1), B3 = Page(3, 2), A1 = Page(1, 1), B1 = Page(1, 2), A4 = Page(4, 1), B4 = Page(4, 2);
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.bits << " bits, Merge2Side 0x" << std::hex << (int)k.merge);
    const Img& A = k.bits == 8 ? A1 : k.bits == 24 ? A3 : A4;
    const Img& B = k.bits == 8 ? B1 : k.bits == 24 ? B3 : B4;
    NIDATA ni = Record(k.bits, A);
    ni.OutImage.Merge2Side = k.merge;
    std::vector<uint8_t> a = A.px, b = B.px;
    char* des = nullptr;
    long status = 7;
    ASSERT_EQ(Merge2Side(reinterpret_cast<char*>(a.data()), &des, &ni, reinterpret_cast<char*>(b.data()), &status),
              0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(des, nullptr);
    const int rear = (k.merge & 0x06) == 0x02 ? 90 : (k.merge & 0x06) == 0x04 ? 270 : (k.merge & 0x06) == 0x06 ? 180 : 0;
    const bool stacked = (k.merge & 0x80) != 0, flip = stacked && !(k.merge & 0x40);
    const int frontTurn = 0, rearTurn = (rear + (flip ? 180 : 0)) % 360;
    const int rw = rearTurn % 180 ? B.h : B.w, rh = rearTurn % 180 ? B.w : B.h;
    const int W = stacked ? std::max(A.w, rw) : A.w + rw, H = stacked ? A.h + rh : std::max(A.h, rh);
    ASSERT_EQ((int)ni.OutImage.ImageWidth, W);
    ASSERT_EQ((int)ni.OutImage.ImageHeight, H);
    const uint8_t fill8[3] = {11, 11, 11}, fill24[3] = {21, 22, 23}, fill32[3] = {255, 255, 255};
    const uint8_t* fill = k.bits == 8 ? fill8 : k.bits == 24 ? fill24 : fill32;
    const Placed pa{0, 0, frontTurn}, pb{stacked ? 0 : A.w, stacked ? A.h : 0, rearTurn};
    int badInside = 0, badFill = 0;
    const uint8_t* o = reinterpret_cast<const uint8_t*>(des);
    CheckLayout(o, W, H, A.c, A, B, pa, pb, fill, &badInside, &badFill);
    EXPECT_EQ(badInside, 0);
    EXPECT_EQ(badFill, 0);
    EXPECT_EQ(cdcGetPageMode(), 0);
    EXPECT_EQ(cdcGetSwitchBgMode(), 0);
    FreeMemory(des);
  }
}

// A fixed size around the merged image: 11 pixels wider and 5 higher gives
// 5 pad columns on the left, 6 on the right and 5 pad rows, the pad within
// 6 levels of the fill (its fourth byte 0) and the merged image untouched;
// 11 narrower cuts the merged image from its column 5 on. 32-bit input is
// padded white; input rows padded beyond their pixels read the same.
TEST(Merge2SideExport, FixedSizeAndPadding) {
  struct Case {
    int bits, dw, dh, padRows;
  } cases[] = {{24, 11, 5, 0}, {24, -11, 0, 4}, {32, 11, 5, 4}, {8, 11, 5, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.bits << " bits, " << k.dw << " x " << k.dh << ", row padding "
                                      << k.padRows);
    const int c = k.bits / 8;
    const Img A = Page(c, 3), B = Page(c, 4);
    // the merged image without a fixed size, from tightly packed rows
    NIDATA ni = Record(k.bits, A);
    std::vector<uint8_t> a = A.px, b = B.px;
    char* plain = nullptr;
    long status = 7;
    ASSERT_EQ(Merge2Side(reinterpret_cast<char*>(a.data()), &plain, &ni, reinterpret_cast<char*>(b.data()), &status),
              0);
    const int W = (int)ni.OutImage.ImageWidth, H = (int)ni.OutImage.ImageHeight;
    ASSERT_EQ(W, 2 * A.w);
    ASSERT_EQ(H, A.h);
    // the same faces with rows padded, and the fixed size asked for
    const int bpl = A.w * c + k.padRows;
    std::vector<uint8_t> pa((size_t)bpl * A.h, 0xEE), pb = pa;
    for (int y = 0; y < A.h; ++y) {
      std::memcpy(&pa[(size_t)y * bpl], &A.px[(size_t)y * A.w * c], (size_t)A.w * c);
      std::memcpy(&pb[(size_t)y * bpl], &B.px[(size_t)y * B.w * c], (size_t)B.w * c);
    }
    ni = Record(k.bits, A);
    ni.InImage.BytesPerLine = (uint32_t)bpl;
    const int outW = W + k.dw, outH = H + k.dh;
    if (k.dw != 0 || k.dh != 0) {
      ni.OutImage.AutoCrop = 0x14;
      ni.OutImage.ImageWidth = (uint32_t)outW;
      ni.OutImage.ImageHeight = (uint32_t)outH;
    }
    char* des = nullptr;
    ASSERT_EQ(Merge2Side(reinterpret_cast<char*>(pa.data()), &des, &ni, reinterpret_cast<char*>(pb.data()), &status),
              0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ((int)ni.OutImage.ImageWidth, outW);
    ASSERT_EQ((int)ni.OutImage.ImageHeight, outH);
    const uint8_t* o = reinterpret_cast<const uint8_t*>(des);
    const uint8_t* m = reinterpret_cast<const uint8_t*>(plain);
    const int fill[3] = {k.bits == 8 ? 11 : k.bits == 24 ? 21 : 255, k.bits == 8 ? 11 : k.bits == 24 ? 22 : 255,
                         k.bits == 8 ? 11 : k.bits == 24 ? 23 : 255};
    const int left = k.dw > 0 ? k.dw / 2 : 0, x0 = k.dw < 0 ? -k.dw / 2 : 0;
    int badImage = 0, badPad = 0, badFourth = 0;
    for (int y = 0; y < outH; ++y)
      for (int x = 0; x < outW; ++x) {
        const uint8_t* p = o + ((size_t)y * outW + x) * c;
        const int mx = x - left + x0;
        if (y < H && mx >= 0 && mx < W && (k.dw >= 0 ? x >= left && x < left + W : true)) {
          if (std::memcmp(p, m + ((size_t)y * W + mx) * c, (size_t)c) != 0) ++badImage;
        } else {
          for (int i = 0; i < std::min(c, 3); ++i)
            if (std::abs(p[i] - fill[i]) > 6) ++badPad;
          if (c == 4 && p[3] != 0) ++badFourth;
        }
      }
    EXPECT_EQ(badImage, 0);
    EXPECT_EQ(badPad, 0);
    EXPECT_EQ(badFourth, 0);
    if (k.dw > 0) {  // 5 pad columns on the left, 6 on the right, 5 pad rows
      EXPECT_EQ(left, 5);
      EXPECT_EQ(outW - left - W, 6);
      EXPECT_EQ(outH - H, 5);
    }
    FreeMemory(des);
    FreeMemory(plain);
  }
}

}  // namespace
