// GrayQuality and AutoContrast through liborvane.so: generated faded
// documents (8-bit and 24-bit sepia) in document and auto-contrast mode,
// a generated photograph in photo mode, padded rows, the restored record,
// and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "orvane.h"

namespace {

// The two masks leave out the blurred edges, so percentiles over them measure pure text and pure
// paper. Pixels near a stroke's edge belong to neither.
struct Doc {
  int w = 0, h = 0;
  std::vector<uint8_t> gray;      // the generated gray page
  std::vector<uint8_t> textCore;  // 1 where text lies 2 px inside its strokes
  std::vector<uint8_t> paperFar;  // 1 where paper lies 3 px away from text
};

/* Text blocks at gray `text` on paper `paper`, blurred edges, noise. */
Doc FadedDocument(int w, int h, int paper, int text, double sigma, unsigned seed) {
  Doc d;
  d.w = w;
  d.h = h;
  std::vector<uint8_t> ink(static_cast<size_t>(w) * h, 0);
  std::mt19937 rng(seed);
  // Lines of "words": strokes 4 px wide, 30 px tall glyph boxes.
  for (int line = 0; line * 60 + 80 < h - 40; ++line) {
    const int y0 = 60 + line * 60;
    for (int x = 60; x < w - 60;) {
      // Glyphs are 18 to 27 pixels wide. Each consists of a left stem, a bar across the top and a
      // right stem over the upper 15 rows, all 4 pixels thick.
      const int glyph = 18 + static_cast<int>(rng() % 10);
      for (int y = y0; y < y0 + 30; ++y)
        for (int k = 0; k < glyph && x + k < w - 60; ++k) {
          const bool stroke = k < 4 || (y - y0 < 4) || (k > glyph - 5 && (y - y0) % 30 < 15);
          if (stroke) ink[static_cast<size_t>(y) * w + x + k] = 1;
        }
      // The gap after a glyph is 6 pixels, or 26 for about one in five, which separates words.
      x += glyph + 6 + (rng() % 5 == 0 ? 20 : 0);
    }
  }
  // Looks at a square of side 2r + 1 and clips it at the page edge, where missing pixels count as
  // no ink.
  auto near = [&](int x, int y, int r) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx >= 0 && yy >= 0 && xx < w && yy < h && ink[static_cast<size_t>(yy) * w + xx]) return true;
      }
    return false;
  };
  d.textCore.assign(ink.size(), 0);
  d.paperFar.assign(ink.size(), 0);
  // The outermost pixels are skipped and stay 0 in both masks, so the neighbour access below needs
  // no range check.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      bool core = ink[i];
      // A core pixel has ink on all eight neighbours. The 3x3 blur further down therefore leaves
      // it at the full text level, and only noise moves it; of a 4-pixel stem the middle two
      // columns qualify.
      for (int dy = -1; dy <= 1 && core; ++dy)
        for (int dx = -1; dx <= 1 && core; ++dx) core = ink[i + dy * w + dx];
      d.textCore[i] = core;
      d.paperFar[i] = !near(x, y, 3);
    }
  // Blurred edges: 3x3 box over the ink mask, then noise.
  std::normal_distribution<double> noise(0.0, sigma);
  d.gray.resize(ink.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int n = 0, c = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
          // Dividing by the neighbours that exist, 9 inside and 4 in a corner, keeps the page
          // border from being darkened or lightened.
          ++c;
          n += ink[static_cast<size_t>(yy) * w + xx];
        }
      // Next to a straight stroke with paper 200 and text 110, the first paper column has 3 of 9
      // ink pixels and gets 170, the first ink column has 6 of 9 and gets 140.
      const double g = paper + (text - paper) * static_cast<double>(n) / c + noise(rng);
      d.gray[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
    }
  return d;
}

/* Sepia colour page whose luminance (3R + 6G + B) / 10 is the gray page. */
std::vector<uint8_t> Sepia(const std::vector<uint8_t>& gray) {
  std::vector<uint8_t> rgb(gray.size() * 3);
  for (size_t i = 0; i < gray.size(); ++i) {
    const int g = gray[i];
    int r = std::min(255, g + 12), b = std::max(0, g - 30);
    // Solve green so that the luminance lands on g as nearly as possible.
    int gr = (10 * g - 3 * r - b + 3) / 6;
    gr = std::clamp(gr, 0, 255);
    rgb[3 * i] = static_cast<uint8_t>(r);
    rgb[3 * i + 1] = static_cast<uint8_t>(gr);
    rgb[3 * i + 2] = static_cast<uint8_t>(b);
  }
  return rgb;
}

// A bytesPerLine of 0 means packed rows. The zeroed record also leaves Gray.Mode at 0, which is
// document mode.
NIDATA Record(int w, int h, int bits, int bytesPerLine = 0) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = bits == 8 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.SamplesPerPixel = bits == 8 ? 1 : 3;
  ni.InImage.Pixel = static_cast<uint32_t>(w);
  ni.InImage.Line = static_cast<uint32_t>(h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(bytesPerLine ? bytesPerLine : w * bits / 8);
  ni.InImage.XRes = ni.InImage.YRes = 300;
  return ni;
}

// status starts at 1, so a call that never writes it fails the checks for 0.
struct Call {
  long msg = 0, status = 1;
  std::vector<uint8_t> out;
  NIDATA ni;
};

// Runs either export on a copy of the record, with an output page of one byte per pixel. plMode
// reaches GrayQuality alone; with autoContrast set it is ignored.
Call RunExport(bool autoContrast, const std::vector<uint8_t>& src, NIDATA ni, long* plMode = nullptr) {
  Call c;
  c.ni = ni;
  c.out.assign(static_cast<size_t>(ni.InImage.Pixel) * ni.InImage.Line, 0x77);
  char* des = reinterpret_cast<char*>(c.out.data());
  const char* s = reinterpret_cast<const char*>(src.data());
  c.msg = autoContrast ? AutoContrast(s, &des, &c.ni, nullptr, &c.status) : GrayQuality(s, &des, &c.ni, plMode, &c.status);
  return c;
}

/* p-th percentile of the values where mask is set. */
int Percentile(const std::vector<uint8_t>& v, const std::vector<uint8_t>& mask, double p) {
  std::vector<uint8_t> sel;
  for (size_t i = 0; i < v.size(); ++i)
    if (mask[i]) sel.push_back(v[i]);
  if (sel.empty()) return -1;
  // The index is capped at the last element, so p = 100 gives the maximum. For 200 selected values
  // p = 99 picks index 198 in sorted order. An empty mask has answered -1 before this.
  const size_t k = std::min(sel.size() - 1, static_cast<size_t>(p / 100.0 * sel.size()));
  std::nth_element(sel.begin(), sel.begin() + k, sel.end());
  return sel[k];
}

TEST(GrayQuality, DocumentModeStretchesFadedDocuments) {
  const Doc d = FadedDocument(1000, 800, 200, 110, 3.0, 1);
  for (int bits : {8, 24}) {
    const std::vector<uint8_t> src = bits == 8 ? d.gray : Sepia(d.gray);
    // The exports get a plain pointer to the page, so this copy is what shows that they did not
    // write to their source.
    const auto before = src;
    const Call c = RunExport(false, src, Record(d.w, d.h, bits));
    ASSERT_EQ(c.msg, 0) << bits;
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(src, before);
    EXPECT_EQ(uint64_t{c.ni.OutImage.ImageWidth}, 1000u);
    EXPECT_EQ(uint64_t{c.ni.OutImage.ImageHeight}, 800u);
    // The limits hold for medians, which noise hardly moves. The tails are compared with each
    // other instead: the lightest hundredth of the text has to begin below the darkest hundredth
    // of the paper.
    const int paperLow = Percentile(c.out, d.paperFar, 1), paperMid = Percentile(c.out, d.paperFar, 50);
    const int textMid = Percentile(c.out, d.textCore, 50), textHigh = Percentile(c.out, d.textCore, 99);
    EXPECT_GE(paperMid, 240) << bits;
    EXPECT_LE(textMid, 40) << bits;
    EXPECT_LT(textHigh, paperLow) << bits;  // stretched, text not clipped into paper
  }
}

TEST(GrayQuality, TwoFlatLevelsComeOutWhite) {
  // Without neighbouring levels neither level passes the spike test: no
  // highlight, a mean above 14, both points 0, everything white.
  std::vector<uint8_t> page(300 * 200, 200);
  // Every fifth pixel is 110, so the mean is (4 * 200 + 110) / 5 = 182, well above the limit for a
  // black page.
  for (size_t i = 0; i < page.size(); i += 5) page[i] = 110;
  const Call c = RunExport(false, page, Record(300, 200, 8));
  ASSERT_EQ(c.msg, 0);
  EXPECT_EQ(c.out, std::vector<uint8_t>(page.size(), 255));
}

/* The auto-contrast points of a histogram, written out from the rule. */
void AutoPoints(const std::vector<uint8_t>& gray, int* pHighlight, int* pShadow) {
  uint64_t h[256] = {0};
  for (uint8_t v : gray) ++h[v];
  // A top is strictly higher than two levels on each side, and its direct neighbours hold more
  // than a sixteenth of its count. The first condition rules out plateaus, the second lone spikes.
  auto top = [&](int c) {
    return h[c] > h[c - 2] && h[c] > h[c - 1] && h[c] > h[c + 1] && h[c] > h[c + 2] && h[c - 1] > h[c] / 16 &&
           h[c + 1] > h[c] / 16;
  };
  // 128 remains on a side where no top is found.
  int hp = 128, sp = 128;
  // The scan runs downward from 253 and stops at the first hit, so the lightest top wins even if a
  // higher one follows. The shadow scan runs upward and takes the darkest. The limits 253 and 2
  // keep c + 2 and c - 2 inside the histogram.
  for (int c = 253; c >= 129; --c)
    if (top(c)) {
      hp = c;
      break;
    }
  for (int c = 2; c <= 127; ++c)
    if (top(c)) {
      sp = c;
      break;
    }
  // Tops from 245 up all give the highlight 230. The shadow limit in the next line applies when
  // the points lie less than 72 levels apart, but it only ever lowers the shadow.
  int hi = std::min(hp - 15, 230), sh = sp + 5;
  if (sh > hi || hi - sh <= 71) sh = std::min(sh, 96);
  *pHighlight = hi;
  *pShadow = sh;
}

uint8_t Stretch(int v, int shadow, int highlight) {
  if (v < shadow) return 0;
  if (v >= highlight) return 255;
  // Reached only with shadow <= v < highlight, so the divisor is at least 1. For 110 with the
  // points 96 and 185 it gives 14 * 255 / 89 = 40.
  return static_cast<uint8_t>((v - shadow) * 255 / (highlight - shadow));
}

TEST(GrayQuality, AutoContrastUsesTheHillTops) {
  for (unsigned seed : {2u, 3u}) {
    const Doc d = FadedDocument(900, 700, 200, 110, 3.0, seed);
    int hi, sh;
    AutoPoints(d.gray, &hi, &sh);
    const Call a = RunExport(true, d.gray, Record(d.w, d.h, 8));
    // Mode 51 passed through the pointer makes GrayQuality do what AutoContrast does, and both
    // pages must be identical.
    long mode = 51;
    const Call g = RunExport(false, d.gray, Record(d.w, d.h, 8), &mode);
    ASSERT_EQ(a.msg, 0);
    EXPECT_EQ(a.out, g.out);
    // No S-curve follows the stretch here, so each output pixel can be computed directly from its
    // input level.
    for (size_t i = 0; i < d.gray.size(); ++i) ASSERT_EQ(a.out[i], Stretch(d.gray[i], sh, hi)) << i;
  }
  // Clean peaks: paper 200 and text 110 give 185 and 115, closer than 72
  // levels, so the shadow is limited to 96: paper 255, text 40.
  std::vector<uint8_t> page;
  const int shape[5] = {10, 40, 100, 40, 10};
  for (int k = 0; k < 5; ++k) {
    page.insert(page.end(), 50 * shape[k], static_cast<uint8_t>(198 + k));
    page.insert(page.end(), 10 * shape[k], static_cast<uint8_t>(108 + k));
  }
  // The two hills hold 10000 and 2000 values, which fill 60 rows of 200 exactly. With other counts
  // the resize would cut off an incomplete last row.
  const int w = 200, h = static_cast<int>(page.size()) / w;
  page.resize(static_cast<size_t>(w) * h);
  const Call c = RunExport(true, page, Record(w, h, 8));
  ASSERT_EQ(c.msg, 0);
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == 200) ASSERT_EQ(c.out[i], 255);
    if (page[i] == 110) ASSERT_EQ(c.out[i], 40);
  }
  // A null mode pointer is plain document mode, not auto contrast.
  const Call plain = RunExport(false, page, Record(w, h, 8), nullptr);
  EXPECT_NE(plain.out, c.out);
}

TEST(GrayQuality, PhotoModeGivesAMonotoneToneCurve) {
  // Gradient hills with a dark band at the bottom.
  const int w = 1200, h = 900;
  std::vector<uint8_t> photo(static_cast<size_t>(w) * h);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 4.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The waves and the vertical ramp keep the levels roughly between 30 and 200 before noise.
      // The last 60 rows are replaced by a band around 25.
      double g = 90 + 60 * std::sin(x / 150.0) * std::cos(y / 110.0) + 50.0 * y / h + noise(rng);
      if (y >= h - 60) g = 25 + noise(rng);
      // Limiting to 1..254 keeps pure black and pure white out of the photograph.
      photo[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(std::lround(g), 1L, 254L));
    }
  for (int bits : {8, 24}) {
    NIDATA ni = Record(w, h, bits);
    ni.OutImage.Gray.Mode = 1;
    const std::vector<uint8_t> src = bits == 8 ? photo : Sepia(photo);
    const auto before = src;
    const Call c = RunExport(false, src, ni);
    ASSERT_EQ(c.msg, 0) << bits;
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(src, before) << "source written, bits " << bits;
    // The four InImage fields come back as they were.
    EXPECT_EQ(c.ni.InImage.ScanMode, ni.InImage.ScanMode);
    EXPECT_EQ(c.ni.InImage.BitsPerPixel, ni.InImage.BitsPerPixel);
    EXPECT_EQ(c.ni.InImage.SamplesPerPixel, ni.InImage.SamplesPerPixel);
    EXPECT_EQ(uint64_t{c.ni.InImage.BytesPerLine}, uint64_t{ni.InImage.BytesPerLine});
    EXPECT_EQ(uint64_t{c.ni.OutImage.ImageWidth}, static_cast<uint32_t>(w));
    // Output is a non-decreasing function of the input level.
    const std::vector<uint8_t>& level = bits == 8 ? photo : photo;  // luminance of the sepia page is the photo
    // Holds the output seen for each input level, -1 for levels that do not occur.
    int map[256];
    std::fill(map, map + 256, -1);
    for (size_t i = 0; i < level.size(); ++i) {
      // For colour the level is computed from the sepia bytes themselves, because Sepia misses the
      // gray value by a few levels near black and white.
      const int in = bits == 8 ? level[i] : (3 * src[3 * i] + 6 * src[3 * i + 1] + src[3 * i + 2]) / 10;
      if (map[in] < 0) map[in] = c.out[i];
      // The first pixel of a level sets its entry and every later one must agree, which shows that
      // the output depends on the level alone and not on the position.
      ASSERT_EQ(map[in], c.out[i]) << "level " << in;
    }
    int last = -1;
    // Levels without pixels are skipped, so the order is checked across the gaps between those
    // that occur.
    for (int k = 0; k < 256; ++k)
      if (map[k] >= 0) {
        EXPECT_GE(map[k], last) << "level " << k;
        last = map[k];
      }
  }
}

TEST(GrayQuality, PaddedRowsGiveThePackedResult) {
  const Doc d = FadedDocument(301, 240, 205, 100, 3.0, 4);
  for (int mode : {0, 1, 2}) {
    for (int bits : {8, 24}) {
      const std::vector<uint8_t> packed = bits == 8 ? d.gray : Sepia(d.gray);
      // Rows of 301 or 903 bytes are stored 314 or 916 apart. The padding is 0xA5, a mid gray that
      // would enter the statistics if it were read as pixels.
      const int row = d.w * bits / 8, pad = row + 13;
      std::vector<uint8_t> padded(static_cast<size_t>(pad) * d.h, 0xA5);
      for (int y = 0; y < d.h; ++y) std::memcpy(&padded[static_cast<size_t>(y) * pad], &packed[static_cast<size_t>(y) * row], row);
      NIDATA a = Record(d.w, d.h, bits), b = Record(d.w, d.h, bits, pad);
      a.OutImage.Gray.Mode = b.OutImage.Gray.Mode = static_cast<uint8_t>(mode);
      const Call ref = RunExport(false, packed, a);
      const Call got = RunExport(false, padded, b);
      ASSERT_EQ(ref.msg, 0);
      EXPECT_EQ(got.msg, 0);
      EXPECT_EQ(got.out, ref.out) << "mode " << mode << " bits " << bits;
      // The row length must still be the padded one after the call, not the packed length of a
      // reduced gray page.
      EXPECT_EQ(uint64_t{got.ni.InImage.BytesPerLine}, static_cast<uint32_t>(pad));
    }
  }
}

TEST(GrayQuality, BadInputs) {
  std::vector<uint8_t> page(64 * 8, 128), out(64 * 8);
  char* des = reinterpret_cast<char*>(out.data());
  char* none = nullptr;
  const char* src = reinterpret_cast<const char*>(page.data());
  struct Case {
    const char* what;
    const char* src;
    char** des;
    bool record;
    // A null edit leaves the valid 64 x 8 record as it is; otherwise the function spoils a single
    // field. Lambdas without captures convert to this pointer type.
    void (*edit)(NIDATA*);
    long msg, status;
  };
  const Case cases[] = {
      {"null record", src, &des, false, nullptr, ERR_BADVALUE, SS_NORECORD},
      {"null source", nullptr, &des, true, nullptr, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
      {"null pDes", src, nullptr, true, nullptr, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
      {"null *pDes", src, &none, true, nullptr, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
      {"black and white", src, &des, true, [](NIDATA* n) { n->InImage.ScanMode = 1; }, ERR_BADVALUE,
       SS_MODEUNSUPPORTED},
      {"jpeg black and white", src, &des, true, [](NIDATA* n) { n->InImage.ScanMode = 0x81; }, ERR_BADVALUE,
       SS_MODEUNSUPPORTED},
      {"16 bits", src, &des, true, [](NIDATA* n) { n->InImage.BitsPerPixel = 16; }, ERR_BADVALUE,
       SS_BITSUNSUPPORTED},
      {"32 bits", src, &des, true, [](NIDATA* n) { n->InImage.BitsPerPixel = 32; }, ERR_BADVALUE,
       SS_BITSUNSUPPORTED},
      {"no pixels", src, &des, true, [](NIDATA* n) { n->InImage.Pixel = 0; }, ERR_BADVALUE, SS_ILLEGALDATA},
      {"no lines", src, &des, true, [](NIDATA* n) { n->InImage.Line = 0; }, ERR_BADVALUE, SS_ILLEGALDATA},
  };
  // Both exports must refuse each case with the same code and status and leave the record byte for
  // byte unchanged. status is reset to 1 in between, so the second call cannot pass on the first
  // one's value. 32 bits is refused here, although GrayDocument itself reads such pages.
  for (const Case& c : cases) {
    NIDATA ni = Record(64, 8, 8);
    if (c.edit) c.edit(&ni);
    const NIDATA before = ni;
    long status = 1;
    EXPECT_EQ(GrayQuality(c.src, c.des, c.record ? &ni : nullptr, nullptr, &status), c.msg) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(std::memcmp(&ni, &before, sizeof ni), 0) << c.what;
    status = 1;
    EXPECT_EQ(AutoContrast(c.src, c.des, c.record ? &ni : nullptr, nullptr, &status), c.msg) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
  // Photo mode with a custom colour on a colour page is the custom-colour
  // dropout's answer and page.
  std::vector<uint8_t> rgb(32 * 8 * 3);
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    // Columns 0 to 7 of each row have exactly the drop colour set below, the other 24 are neutral
    // gray 60.
    const bool red = i % 32 < 8;
    rgb[3 * i] = red ? 220 : 60;
    rgb[3 * i + 1] = red ? 30 : 60;
    rgb[3 * i + 2] = red ? 30 : 60;
  }
  NIDATA cn = Record(32, 8, 24);
  cn.OutImage.OutMode = 2;
  cn.OutImage.Gray.Mode = 1;
  cn.OutImage.Gray.AdvDrop = 1;
  cn.OutImage.Gray.ColorFilter = 4;
  cn.OutImage.Gray.RDropValue = 220;
  cn.OutImage.Gray.GDropValue = 30;
  cn.OutImage.Gray.BDropValue = 30;
  cn.OutImage.Gray.DropTolerance = 20;
  cn.OutImage.Gray.BackgroundLevel = 255;
  cn.OutImage.Gray.BackgroundOut = 255;
  // Copied before the first call, so both functions start from the same record whatever the first
  // one writes into its own.
  NIDATA dn = cn;
  // The buffers and the two status values start out different, so they can only end up equal if
  // the calls wrote them.
  std::vector<uint8_t> viaGray(32 * 8, 1), viaDrop(32 * 8, 2);
  char* g = reinterpret_cast<char*>(viaGray.data());
  char* d = reinterpret_cast<char*>(viaDrop.data());
  long s1 = 1, s2 = 2;
  const long m1 = GrayQuality(reinterpret_cast<const char*>(rgb.data()), &g, &cn, nullptr, &s1);
  const long m2 = AdvColorDrop(reinterpret_cast<const char*>(rgb.data()), &d, &dn, nullptr, &s2);
  EXPECT_EQ(m1, 0);
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(viaGray, viaDrop);
  EXPECT_EQ(viaGray[0], 255);  // the red columns dropped
  // A null status pointer is accepted.
  NIDATA ni = Record(64, 8, 8);
  EXPECT_EQ(GrayQuality(src, &des, &ni, nullptr, nullptr), 0);
}

}  // namespace
