#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/pinned_thread.h"
#include "support/toolkit_pages.h"

namespace {

NIDATA Record(const Page& p, uint8_t mode, uint8_t type, uint8_t level, uint16_t res = 300) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = mode;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(p.ch * 8);
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.bpl);
  ni.InImage.XRes = ni.InImage.YRes = res;
  ni.OutImage.FilterType = type;
  ni.OutImage.FilterLevel = level;
  return ni;
}

struct Result {
  long msg = 1;
  long status = 1;
  char* out = nullptr;
  ~Result() {
    if (out) FreeMemory(out);
  }
};

void Filter(Page& p, NIDATA& ni, Result& r) { r.msg = DoFilter(p.cdata(), &r.out, &ni, nullptr, &r.status); }

uint8_t modeFor(int ch) { return ch == 1 ? OV_MODE_GRAY : ch == 3 ? OV_MODE_COLOR : OV_MODE_COLOR32; }

TEST(DoFilter, WorkedValuesOnConstantPages) {
  struct Case {
    uint8_t type, in;
    uint16_t res;
    uint8_t out;
  } cases[] = {{1, 255, 200, 253}, {1, 255, 600, 251}, {2, 100, 200, 104}, {3, 100, 200, 100}, {1, 0, 300, 0}};
  for (const Case& c : cases)
    for (int ch : {1, 3}) {
      Page p = MakeConstantPage(40, 30, ch, c.in);
      NIDATA ni = Record(p, modeFor(ch), c.type, 15, c.res);
      Result r;
      Filter(p, ni, r);
      ASSERT_EQ(r.msg, 0);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), 40u);
      EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageHeight), 30u);
      for (size_t i = 0; i < p.px.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(r.out[i]), c.out) << int(c.type);
    }
}

TEST(DoFilter, NoFilterTypeTouchesNothing) {
  for (uint8_t type : {0, 4}) {
    Page p = MakeTextPage(20, 10, 1, 2);
    NIDATA ni = Record(p, OV_MODE_GRAY, type, 9);
    ni.OutImage.RefBlankSize = 0xA5A5A5A5u;
    Result r;
    Filter(p, ni, r);
    EXPECT_EQ(r.msg, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), 20u);
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageHeight), 10u);
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.RefBlankSize), 0xA5A5A5A5u);
  }
}

TEST(DoFilter, LevelZeroCopiesAndLevelAboveFifteenIsFifteen) {
  for (uint8_t type : {1, 2, 3})
    for (int ch : {1, 3, 4}) {
      Page p = MakeTextPage(33, 21, ch, 5);
      NIDATA zero = Record(p, modeFor(ch), type, 0);
      Result r0;
      Filter(p, zero, r0);
      ASSERT_EQ(r0.msg, 0);
      EXPECT_EQ(0, memcmp(r0.out, p.data(), p.px.size())) << int(type) << " " << ch;
      NIDATA high = Record(p, modeFor(ch), type, 200), top = Record(p, modeFor(ch), type, 15);
      Result rh, rt;
      Filter(p, high, rh);
      Filter(p, top, rt);
      ASSERT_EQ(rh.msg, 0);
      EXPECT_EQ(0, memcmp(rh.out, rt.out, p.px.size()));
    }
}

TEST(DoFilter, GrayWithTheJpegBitIsFilteredAsGray) {
  Page p = MakeTextPage(30, 20, 1, 8);
  NIDATA a = Record(p, 0x82, 2, 10), b = Record(p, OV_MODE_GRAY, 2, 10);
  Result ra, rb;
  Filter(p, a, ra);
  Filter(p, b, rb);
  ASSERT_EQ(ra.msg, 0);
  EXPECT_EQ(0, memcmp(ra.out, rb.out, p.px.size()));
}

TEST(DoFilter, GrayModeWithColourBytesFiltersEachByteAlone) {
  /* mode 2 with 24 bits: each byte plane is sharpened like a gray page */
  Page rgb = MakeTextPage(26, 18, 3, 9);
  NIDATA ni = Record(rgb, OV_MODE_GRAY, 2, 12);
  Result r;
  Filter(rgb, ni, r);
  ASSERT_EQ(r.msg, 0);
  for (int c = 0; c < 3; ++c) {
    Page plane(26, 18, 1);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 26; ++x) plane.at(x, y) = rgb.at(x, y, c);
    NIDATA pn = Record(plane, OV_MODE_GRAY, 2, 12);
    Result rp;
    Filter(plane, pn, rp);
    ASSERT_EQ(rp.msg, 0);
    for (int i = 0; i < 26 * 18; ++i) ASSERT_EQ(r.out[3 * i + c], rp.out[i]) << c;
  }
  /* mode 4 filters the luminance: gray pixels stay gray */
  Page grayish(26, 18, 3);
  Page g = MakeTextPage(26, 18, 1, 4);
  for (int i = 0; i < 26 * 18; ++i) grayish.px[3 * i] = grayish.px[3 * i + 1] = grayish.px[3 * i + 2] = g.px[i];
  NIDATA cn = Record(grayish, OV_MODE_COLOR, 2, 15);
  Result rc;
  Filter(grayish, cn, rc);
  ASSERT_EQ(rc.msg, 0);
  for (int i = 0; i < 26 * 18; ++i) {
    ASSERT_EQ(rc.out[3 * i], rc.out[3 * i + 1]);
    ASSERT_EQ(rc.out[3 * i], rc.out[3 * i + 2]);
  }
}

TEST(DoFilter, FourthByte) {
  Page p = MakeTextPage(24, 16, 4, 6);
  /* mode 4 with 32 bits: RGB and a fourth byte the filter carries over */
  NIDATA keep = Record(p, OV_MODE_COLOR, 2, 8);
  std::vector<char> own(p.px.size(), static_cast<char>(0x3C));
  char* out = own.data();
  long status = 7;
  ASSERT_EQ(DoFilter(p.cdata(), &out, &keep, nullptr, &status), 0);
  ASSERT_EQ(out, own.data());
  for (int i = 0; i < 24 * 16; ++i) ASSERT_EQ(static_cast<uint8_t>(own[4 * i + 3]), p.px[4 * i + 3]);
  /* modes 8 and 16 come back through the YCbCr conversion, fourth byte 0 */
  for (uint8_t mode : {OV_MODE_COLOR32, OV_MODE_COLOR32R}) {
    NIDATA ni = Record(p, mode, 2, 8);
    Result r;
    Filter(p, ni, r);
    ASSERT_EQ(r.msg, 0);
    const int at = mode == OV_MODE_COLOR32 ? 3 : 0;
    for (int i = 0; i < 24 * 16; ++i) ASSERT_EQ(r.out[4 * i + at], 0);
  }
}

TEST(DoFilter, FourByteModesWithThreeBytePixels) {
  /* mode 8 with 24 bits is plain RGB; mode 16 cannot place its colours in
   * three bytes and is refused without touching memory past the pixels */
  Page p = MakeTextPage(21, 13, 3, 4);
  NIDATA eight = Record(p, OV_MODE_COLOR32, 2, 10), four = Record(p, OV_MODE_COLOR, 2, 10);
  Result a, b;
  Filter(p, eight, a);
  Filter(p, four, b);
  ASSERT_EQ(a.msg, 0);
  EXPECT_EQ(0, memcmp(a.out, b.out, p.px.size()));
  NIDATA sixteen = Record(p, OV_MODE_COLOR32R, 2, 10);
  Result c;
  Filter(p, sixteen, c);
  EXPECT_EQ(c.msg, -4003);
  EXPECT_EQ(c.status, -1007);
  EXPECT_EQ(c.out, nullptr);
}

TEST(DoFilter, LevelZeroReadsNoFurtherThanTheWindow) {
  /* a window ending exactly where the buffer ends, lines farther apart than
   * the window is wide */
  const int w = 10, h = 6, bpl = 32, x0 = 4;
  std::vector<char> buf((h - 1) * bpl + x0 + w);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>(i * 7);
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.x = x0;
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = bpl;
  ni.OutImage.FilterType = 1;
  Result r;
  r.msg = DoFilter(buf.data(), &r.out, &ni, nullptr, &r.status);
  ASSERT_EQ(r.msg, 0);
  for (int y = 0; y < h; ++y) EXPECT_EQ(0, memcmp(r.out + y * bpl, buf.data() + y * bpl + x0, w));
}

TEST(DoFilter, WindowWithComputedLineDistance) {
  /* x = 10, y = 5, BytesPerLine 1: lines lie Pixel bytes apart */
  const int w = 30, h = 12, x0 = 10, y0 = 5;
  Page buf = MakeTextPage(w, h + y0 + 1, 1, 12);
  NIDATA ni = Record(buf, OV_MODE_GRAY, 2, 15);
  ni.InImage.x = x0;
  ni.InImage.y = y0;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = 1;
  Result r;
  Filter(buf, ni, r);
  ASSERT_EQ(r.msg, 0);
  Page win(w, h, 1);
  for (int y = 0; y < h; ++y) memcpy(win.line(y), buf.data() + (y0 + y) * w + x0, w);
  NIDATA wn = Record(win, OV_MODE_GRAY, 2, 15);
  Result rw;
  Filter(win, wn, rw);
  ASSERT_EQ(rw.msg, 0);
  EXPECT_EQ(0, memcmp(r.out, rw.out, static_cast<size_t>(w) * h));
  EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), static_cast<uint32_t>(w));
}

TEST(DoFilter, CallerBufferWrittenInPlace) {
  Page p = MakeTextPage(16, 16, 1, 3);
  NIDATA ni = Record(p, OV_MODE_GRAY, 1, 6);
  std::vector<char> own(p.px.size());
  char* out = own.data();
  ASSERT_EQ(DoFilter(p.cdata(), &out, &ni, nullptr, nullptr), 0); /* null status accepted */
  EXPECT_EQ(out, own.data());
}

/* An application thread pinned to one processor keeps its pin through its
 * first call, also when the OpenMP runtime came up on another thread first
 * (clang's runtime moves a thread that makes its first OpenMP call to every
 * processor of the process). */
TEST(DoFilter, APinnedCallerKeepsItsPin) {
  Page p = MakeTextPage(1200, 900, 1, 5);
  NIDATA ni = Record(p, OV_MODE_GRAY, 1, 15);
  long msg = 1;
  const PinnedRun run = RunOnPinnedThread([&] {
    Result r;
    Filter(p, ni, r);
    msg = r.msg;
  });
  if (run.skipped) GTEST_SKIP() << "no second processor to pin away from";
  EXPECT_EQ(msg, 0);
  EXPECT_TRUE(run.keptPin) << "the caller runs on " << run.processorsAfter << " processors";
}

TEST(DoFilter, Refusals) {
  Page p = MakeTextPage(16, 16, 1, 3);
  char* out = nullptr;
  long status = 0;
  EXPECT_EQ(DoFilter(p.cdata(), &out, nullptr, nullptr, &status), -4003);
  EXPECT_EQ(status, -1013);
  struct Case {
    bool nullSrc, nullDes;
    uint8_t mode, bpp;
    uint32_t pixel;
    long msg, status;
    bool sizeWritten;
  } cases[] = {
      {true, false, 2, 8, 16, -4007, -1018, false}, {false, true, 2, 8, 16, -4007, -1018, false},
      {false, false, 1, 8, 16, -4003, -1006, false}, {false, false, 0x80, 8, 16, -4003, -1006, false},
      {false, false, 2, 16, 16, -4002, -1006, true},  {false, false, 2, 8, 0, -4003, -1007, true},
  };
  for (const Case& c : cases) {
    NIDATA ni = Record(p, c.mode, 1, 5);
    ni.InImage.BitsPerPixel = c.bpp;
    ni.InImage.Pixel = c.pixel;
    ni.OutImage.ImageWidth = 77;
    out = nullptr;
    status = 0;
    EXPECT_EQ(DoFilter(c.nullSrc ? nullptr : p.cdata(), c.nullDes ? nullptr : &out, &ni, nullptr, &status), c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(ni.OutImage.ImageWidth), c.sizeWritten ? c.pixel : 77u);
  }
}

TEST(DoFilter, DumpsNamedAfterThePage) {
  char tmpl[] = "/tmp/ovf-dump-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  ASSERT_NE(dir, nullptr);
  ASSERT_EQ(SetDebugMode(0x40000005u, dir), 0);
  Page p = MakeTextPage(16, 8, 1, 1);
  NIDATA ni = Record(p, OV_MODE_GRAY, 1, 3);
  ni.InImage.CurPages = 12345;
  Result r;
  Filter(p, ni, r);
  NIDATA seven = Record(p, OV_MODE_GRAY, 9, 3); /* no filter: no output, so no output dump */
  seven.InImage.CurPages = 7;
  Result none;
  Filter(p, seven, none);
  SetDebugMode(0, nullptr);
  ASSERT_EQ(r.msg, 0);
  std::set<std::string> names;
  std::vector<std::string> paths;
  /* the dumps may lie in the folder or one level below it */
  std::vector<std::string> folders = {dir};
  for (size_t i = 0; i < folders.size(); ++i) {
    DIR* d = opendir(folders[i].c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      const std::string full = folders[i] + "/" + n;
      if (e->d_type == DT_DIR) folders.push_back(full);
      else names.insert(n), paths.push_back(full);
    }
    closedir(d);
  }
  EXPECT_TRUE(names.count("OVF_2345_pSrc.tif")) << "dumps found: " << names.size();
  EXPECT_TRUE(names.count("OVF_2345_pDes.tif"));
  EXPECT_TRUE(names.count("OVF_0007_pSrc.tif"));
  EXPECT_FALSE(names.count("OVF_0007_pDes.tif"));
  for (const std::string& f : paths) unlink(f.c_str());
  for (size_t i = folders.size(); i-- > 0;) rmdir(folders[i].c_str());
}

}  // namespace
