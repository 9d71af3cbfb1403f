/*
 * longpage_test.cpp - long pages through JpegCrop and JpegCropCont
 *
 *   whole       a page of 44 inches at 200 dpi and one of 60 inches at
 *               300 dpi, gray and colour, coded by libjpeg-turbo: an
 *               unrotated text-and-photo document on a dark backing at a
 *               known rectangle. Raw output: the rectangle within k + 1
 *               pixels (top 2k + 1) and the pixels within +-2 of
 *               libjpeg-turbo's fast decode (djpeg -dct fast -nosmooth).
 *               JPEG output: frame size, one restart interval per 128
 *               lines with RST0-7 in turn, decodable by libjpeg-turbo, and
 *               no more than 3 dB below libjpeg-turbo coding the same
 *               region at the same quality and sampling.
 *   strips      the same page as 512-line JPEG strips, collected then
 *               delivered until status 0, byte-identical to JpegCrop on
 *               the page stacked from JpegDecoder's decode of the strips;
 *               an A4 page (the full crop-and-deskew path) likewise.
 *
 * The pages are narrow (2.5 inches): the long-page road depends on the
 * length only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/feeder_page.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

/* libjpeg-turbo stream of n lines; h, v: luminance sampling of colour. */
std::vector<uint8_t> Encode(const uint8_t* px, int w, int n, int ch, int stride, int dpi, int quality, int h = 2,
                            int v = 2) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&ci);
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = w;
  ci.image_height = n;
  ci.input_components = ch;
  ci.in_color_space = ch == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, quality, TRUE);
  ci.comp_info[0].h_samp_factor = h;
  ci.comp_info[0].v_samp_factor = v;
  ci.density_unit = 1;
  ci.X_density = ci.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&ci, TRUE);
  for (int y = 0; y < n; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(px + static_cast<size_t>(y) * stride);
    jpeg_write_scanlines(&ci, &row, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

/* The document: [x0, x1) x [y0, y1) pixels, on a page of w x h. */
struct LongDoc {
  FeederPage page;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/* An unrotated document 1.2 inches wide on a scan of 1.6 inches, its corner
 * 0.2 x 0.55 inches (and a few pixels, off the 8 x 8 grid) into the scan,
 * ending about an inch above the scan's end; text lines of the generator
 * and, every 8 inches, a photo block (gradients with noise). */
LongDoc MakeLongDoc(double inches, int dpi, int channels) {
  FeederPageSpec s;
  s.dpi = dpi;
  s.scanWIn = 1.6, s.scanHIn = inches;
  s.docWIn = 1.2, s.docHIn = inches - 1.5;
  s.docCxIn = 0.2 + 5.0 / dpi + s.docWIn / 2, s.docCyIn = 0.55 + 3.0 / dpi + s.docHIn / 2;
  s.angleDeg = 0.0;
  s.channels = channels;
  s.seq = channels == 1 ? 0 : 1;
  s.colourBlocks = channels > 1;
  s.seed = static_cast<unsigned>(dpi + channels);
  LongDoc d;
  d.page = MakeFeederPage(s);
  d.x0 = static_cast<int>(std::lround(d.page.corners[0][0]));
  d.y0 = static_cast<int>(std::lround(d.page.corners[0][1]));
  d.x1 = static_cast<int>(std::lround(d.page.corners[2][0]));
  d.y1 = static_cast<int>(std::lround(d.page.corners[2][1]));
  uint32_t r = 11;
  for (double top = 3.0; top + 2.0 < s.docHIn; top += 8.0) {
    const int px0 = d.x0 + static_cast<int>(0.2 * dpi), px1 = d.x0 + static_cast<int>(1.0 * dpi);
    const int py0 = d.y0 + static_cast<int>(top * dpi), py1 = py0 + 2 * dpi;
    for (int y = py0; y < py1; ++y)
      for (int x = px0; x < px1; ++x) {
        r = r * 1664525u + 1013904223u;
        const int n = static_cast<int>((r >> 24) % 9) - 4;
        const int u = (x - px0) * 255 / (px1 - px0), v = (y - py0) * 255 / (py1 - py0);
        d.page.Put(x, y, std::clamp(40 + u * 3 / 4 + n, 0, 255), std::clamp(200 - v * 2 / 3 + n, 0, 255),
                   std::clamp(90 + (u + v) / 4 + n, 0, 255));
      }
  }
  return d;
}

/* A feeder front page of the record's size, crop asked, raw output. */
NIDATA Record(int w, int h, int channels, int dpi, bool jpegIn, int autoCrop = 0x01, int rotate = 0) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = static_cast<uint8_t>((jpegIn ? 0x80 : 0) | (channels == 1 ? 2 : 4));
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(channels * 8);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(channels);
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = w * channels;
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.InImage.CurPages = 1;
  ni.OutImage.OutMode = static_cast<uint16_t>(channels == 1 ? 2 : 4);
  ni.OutImage.AutoCrop = static_cast<uint8_t>(autoCrop);
  ni.OutImage.Rotate = static_cast<uint8_t>(rotate);
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 0x0D;
  return ni;
}

struct Out {
  long msg = 0, status = 0, strip = 0;
  unsigned long size = 0;
  uint32_t w = 0, h = 0;
  float angle = 99.0f;
  std::vector<uint8_t> bytes;
};

/* One call of JpegCropEx or JpegCropContEx (no request lines); a null
 * output pointer only collects. */
Out Call(bool cont, const void* src, unsigned long srcSize, NIDATA* ni, int outBits, bool wantOutput = true) {
  Out o;
  char* des = nullptr;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  doc.SkewedAngle = 99.0f;
  char** pDes = wantOutput ? &des : nullptr;
  if (cont)
    o.msg = JpegCropContEx(static_cast<const char*>(src), pDes, ni, &doc, &o.size, &o.status, srcSize, nullptr, 0, 0,
                           &o.strip);
  else
    o.msg = JpegCropEx(static_cast<const char*>(src), pDes, ni, &doc, &o.size, &o.status, srcSize, &o.strip);
  o.w = ni->OutImage.ImageWidth;
  o.h = ni->OutImage.ImageHeight;
  o.angle = doc.SkewedAngle;
  if (des && o.msg == 0) {
    const bool jpeg = (ni->OutImage.OutMode & JPEGACCESS) != 0;
    const size_t n = jpeg ? o.size : static_cast<size_t>(o.strip) * ((static_cast<size_t>(o.w) * outBits + 7) / 8);
    o.bytes.assign(reinterpret_cast<uint8_t*>(des), reinterpret_cast<uint8_t*>(des) + n);
  }
  FreeMemory(des);
  return o;
}

std::vector<std::vector<uint8_t>> EncodeStrips(const FeederPage& p, int lines) {
  std::vector<std::vector<uint8_t>> out;
  for (int y = 0; y < p.h; y += lines)
    out.push_back(Encode(p.Row(y), p.w, std::min(lines, p.h - y), p.channels, p.bpl, p.dpiY, 90));
  return out;
}

/* The strips decoded by JpegDecoder and stacked. */
std::vector<uint8_t> StackDecoded(const std::vector<std::vector<uint8_t>>& strips) {
  std::vector<uint8_t> page;
  for (const auto& s : strips) {
    NIDATA d;
    memset(&d, 0, sizeof d);
    d.OutImage.OutMode = 4;
    char* lines = nullptr;
    unsigned long len = s.size();
    long st = 0;
    EXPECT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &lines, &d, &len, &st), 0);
    page.insert(page.end(), lines, lines + static_cast<size_t>(d.InImage.Line) * d.InImage.BytesPerLine);
    FreeMemory(lines);
  }
  return page;
}

/* Strips collected, then delivered until status 0; output strips stacked. */
Out CollectAndDeliver(bool cont, const std::vector<std::vector<uint8_t>>& strips, NIDATA ni, int outBits,
                      int* calls) {
  for (const auto& s : strips) {
    Out c = Call(cont, s.data(), s.size(), &ni, outBits, false);
    EXPECT_EQ(c.msg, 0);
  }
  Out all;
  *calls = 0;
  for (int k = 0; k < 200; ++k) {
    Out o = Call(cont, nullptr, 0, &ni, outBits);
    ++*calls;
    all.msg = o.msg, all.status = o.status, all.w = o.w, all.h = o.h, all.angle = o.angle;
    all.strip += o.strip;
    all.bytes.insert(all.bytes.end(), o.bytes.begin(), o.bytes.end());
    if (o.msg != 0 || o.status != SS_MORESTRIPS) break;
  }
  EXPECT_EQ(ni.OutImage.OVJPGImageId, 0) << "the job is released with the page";
  return all;
}

/* The frame size and sampling, the restart interval and the RSTn in order. */
struct Markers {
  int sofW = 0, sofH = 0, dri = 0, comps = 0, hv = 0x11;
  std::vector<int> rst;
};
Markers Scan(const std::vector<uint8_t>& s) {
  Markers m;
  size_t i = 2;
  while (i + 4 <= s.size() && s[i] == 0xFF) {
    const int mk = s[i + 1];
    const size_t len = (static_cast<size_t>(s[i + 2]) << 8) | s[i + 3];
    if (mk == 0xC0 && i + 12 <= s.size()) {
      m.sofH = (s[i + 5] << 8) | s[i + 6];
      m.sofW = (s[i + 7] << 8) | s[i + 8];
      m.comps = s[i + 9];
      m.hv = s[i + 11];
    }
    if (mk == 0xDD && i + 6 <= s.size()) m.dri = (s[i + 4] << 8) | s[i + 5];
    i += 2 + len;
    if (mk == 0xDA) break;
  }
  for (; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] >= 0xD0 && s[i + 1] <= 0xD7) m.rst.push_back(s[i + 1] - 0xD0);
  return m;
}

struct LongCase {
  double inches;
  int dpi, channels;
};

class LongPage : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongPage, WholeAndStrips) {
  const LongCase c = GetParam();
  const int dpi = c.dpi, ch = c.channels, k = 3; /* 151 to 400 dpi: window half-width 3 */
  LongDoc d = MakeLongDoc(c.inches, dpi, ch);
  const FeederPage& p = d.page;
  ASSERT_EQ(p.h, static_cast<int>(std::lround(c.inches * dpi)));
  ASSERT_EQ(p.bpl, p.w * ch);
  const auto whole = Encode(p.px.data(), p.w, p.h, ch, p.bpl, dpi, 90);
  ASSERT_FALSE(whole.empty());

  /* raw output: the rectangle, and libjpeg-turbo's fast decode there */
  NIDATA ni = Record(p.w, p.h, ch, dpi, true);
  Out raw = Call(false, whole.data(), whole.size(), &ni, ch * 8);
  ASSERT_EQ(raw.msg, 0);
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.angle, 0.0f) << "cropped without rotation";
  EXPECT_EQ(ni.OutImage.OVJPGImageId, 0);
  ASSERT_EQ(raw.strip, static_cast<long>(raw.h));
  const int ow = static_cast<int>(raw.w), oh = static_cast<int>(raw.h), obpl = ow * ch;
  ASSERT_EQ(raw.bytes.size(), static_cast<size_t>(obpl) * oh);
  Page ref = RefDecode(whole, true);
  ASSERT_EQ(ref.height, p.h);
  int best = 1 << 30, bx = 0, by = 0;
  for (int y = d.y0 - 2 * k - 2; y <= d.y0 + 2 * k + 2; ++y)
    for (int x = d.x0 - k - 2; x <= d.x0 + k + 2; ++x) {
      if (x < 0 || y < 0 || x + ow > p.w || y + oh > p.h) continue;
      int worst = 0;
      for (int j = 0; j < oh && worst < best; j += 41)
        worst = std::max(worst, MaxAbsDiff(&raw.bytes[static_cast<size_t>(j) * obpl],
                                           &ref.px[(static_cast<size_t>(y + j) * p.w + x) * ch], static_cast<size_t>(obpl)));
      if (worst < best) best = worst, bx = x, by = y;
    }
  int worstAll = 0;
  for (int j = 0; j < oh; ++j)
    worstAll = std::max(worstAll, MaxAbsDiff(&raw.bytes[static_cast<size_t>(j) * obpl],
                                             &ref.px[(static_cast<size_t>(by + j) * p.w + bx) * ch], static_cast<size_t>(obpl)));
  EXPECT_LE(worstAll, 2) << "every line within the codec's +-2 of libjpeg-turbo's fast decode";
  EXPECT_LE(std::abs(bx - d.x0), k + 1) << bx << " " << d.x0;
  EXPECT_LE(std::abs(bx + ow - d.x1), k + 1) << bx + ow << " " << d.x1;
  EXPECT_LE(std::abs(by - d.y0), 2 * k + 1) << by << " " << d.y0;
  EXPECT_LE(std::abs(by + oh - d.y1), k + 1) << by + oh << " " << d.y1;

  /* JPEG output: one stream of 128-line restart intervals */
  const int q = 13; /* own quality 5q + 25 = 90 */
  NIDATA nj = Record(p.w, p.h, ch, dpi, true);
  nj.OutImage.Gray.Compression = nj.OutImage.Color.Compression = 2;
  nj.OutImage.Gray.JPEGQuality = nj.OutImage.Color.JPEGQuality = q;
  Out jo = Call(false, whole.data(), whole.size(), &nj, ch * 8);
  ASSERT_EQ(jo.msg, 0);
  EXPECT_EQ(jo.status, 0);
  EXPECT_EQ(nj.OutImage.OutMode & 0xFF, ch == 1 ? 0x82 : 0x84);
  EXPECT_EQ(jo.w, raw.w);
  EXPECT_EQ(jo.h, raw.h);
  Markers m = Scan(jo.bytes);
  EXPECT_EQ(m.sofW, ow);
  EXPECT_EQ(m.sofH, oh);
  EXPECT_EQ(m.comps, ch);
  const int mcuW = ch == 1 ? 8 : 8 * (m.hv >> 4), mcuH = ch == 1 ? 8 : 8 * (m.hv & 15);
  EXPECT_EQ(m.dri, ((ow + mcuW - 1) / mcuW) * (128 / mcuH)) << "one restart interval per 128 lines";
  ASSERT_EQ(static_cast<int>(m.rst.size()), (oh + 127) / 128 - 1);
  for (size_t i = 0; i < m.rst.size(); ++i) ASSERT_EQ(m.rst[i], static_cast<int>(i % 8)) << i;
  Page got = RefDecode(jo.bytes, false);
  ASSERT_EQ(got.width, ow);
  ASSERT_EQ(got.height, oh);
  /* libjpeg-turbo coding the same pixels at the same quality and sampling */
  const auto lib = Encode(raw.bytes.data(), ow, oh, ch, obpl, dpi, 5 * q + 25, m.hv >> 4, m.hv & 15);
  Page libDec = RefDecode(lib, false);
  ASSERT_EQ(libDec.px.size(), raw.bytes.size());
  const double ours = Psnr(got.px.data(), raw.bytes.data(), raw.bytes.size());
  const double theirs = Psnr(libDec.px.data(), raw.bytes.data(), raw.bytes.size());
  EXPECT_GE(ours, theirs - 3.0) << "ours " << ours << " dB, libjpeg-turbo " << theirs << " dB";
  printf("[ figures ] %.1f in %d dpi %d ch: crop error L %+d R %+d T %+d B %+d (k %d); fast-decode max diff %d; "
         "PSNR own %.2f dB, libjpeg-turbo %.2f dB\n",
         c.inches, dpi, ch, bx - d.x0, bx + ow - d.x1, by - d.y0, by + oh - d.y1, k, worstAll, ours, theirs);

  /* 512-line JPEG strips, collected then delivered: the same bytes as the
   * page stacked from the strips' own decode, given whole */
  const auto strips = EncodeStrips(p, 512);
  const auto stacked = StackDecoded(strips);
  ASSERT_EQ(stacked.size(), p.px.size());
  NIDATA wr = Record(p.w, p.h, ch, dpi, false);
  Out ref2 = Call(false, stacked.data(), 0, &wr, ch * 8);
  ASSERT_EQ(ref2.msg, 0);
  EXPECT_EQ(ref2.status, 0);
  EXPECT_EQ(ref2.angle, 0.0f);
  for (bool cont : {false, true}) {
    SCOPED_TRACE(cont ? "JpegCropCont" : "JpegCrop");
    int calls = 0;
    Out got2 = CollectAndDeliver(cont, strips, Record(p.w, p.h, ch, dpi, true), ch * 8, &calls);
    ASSERT_EQ(got2.msg, 0);
    EXPECT_EQ(got2.status, 0);
    EXPECT_EQ(got2.w, ref2.w);
    EXPECT_EQ(got2.h, ref2.h);
    EXPECT_EQ(got2.strip, static_cast<long>(ref2.h));
    EXPECT_EQ(got2.angle, 0.0f);
    EXPECT_TRUE(got2.bytes == ref2.bytes) << "strip-fed output differs from the stacked page's";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, LongPage,
                         ::testing::Values(LongCase{44.0, 200, 1}, LongCase{44.0, 200, 3}, LongCase{60.0, 300, 1},
                                           LongCase{60.0, 300, 3}),
                         [](const ::testing::TestParamInfo<LongCase>& i) {
                           return std::to_string(static_cast<int>(i.param.inches)) + "in" +
                                  std::to_string(i.param.dpi) + "dpi" + (i.param.channels == 1 ? "Gray" : "Colour");
                         });

/* An A4 page, turned, crop and deskew asked: the full path. Fed as 512-line
 * JPEG strips it gives the bytes of the stacked page given whole. */
TEST(A4Page, StripsEqualTheWholePage) {
  const int dpi = 100;
  FeederPageSpec s;
  s.dpi = dpi;
  s.scanWIn = 8.27 + 0.6, s.scanHIn = 11.69 + 0.8;
  s.docWIn = 8.27, s.docHIn = 11.69;
  s.angleDeg = 1.5;
  FeederPage p = MakeFeederPage(s);
  const auto strips = EncodeStrips(p, 512);
  ASSERT_GT(strips.size(), 2u);
  const auto stacked = StackDecoded(strips);
  for (bool cont : {false, true}) {
    SCOPED_TRACE(cont ? "JpegCropCont" : "JpegCrop");
    NIDATA wr = Record(p.w, p.h, 1, dpi, false, 0x11, 1);
    Out ref = Call(cont, stacked.data(), 0, &wr, 8);
    ASSERT_EQ(ref.msg, 0);
    EXPECT_EQ(ref.status, 0);
    EXPECT_GT(std::fabs(ref.angle), 1.0f) << "deskewed";
    int calls = 0;
    Out got = CollectAndDeliver(cont, strips, Record(p.w, p.h, 1, dpi, true, 0x11, 1), 8, &calls);
    ASSERT_EQ(got.msg, 0);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(calls, 1) << "one delivery of the whole page";
    EXPECT_EQ(got.w, ref.w);
    EXPECT_EQ(got.h, ref.h);
    EXPECT_EQ(got.angle, ref.angle);
    EXPECT_TRUE(got.bytes == ref.bytes);
  }
}

}  // namespace
