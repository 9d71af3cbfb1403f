/*
 * jpegcrop_test.cpp - JpegCropEx, JpegCrop, JpegCropContEx, JpegCropCont
 *
 *   roads       a page of 41.9 inches goes the full crop-and-deskew path, one
 *               of 42.0 inches the JPEG-domain crop (angle 0); memory that
 *               runs out on the full path gives the JPEG-domain crop with
 *               status -1035, and the job is released
 *   hand-through  nothing asked, JPEG in and out: the stream unchanged;
 *               raw 24-bit converted to 32 bits in the caller's buffer
 *   strips      strips collected then delivered equal the whole page (full
 *               path and JPEG-domain strip path, JpegCrop and JpegCropCont),
 *               1 and 8 threads alike
 *   continuous  request lines carried per id and side in duplex
 *   backend     the same roads through the run-time libjpeg backend
 *   drivers     fixed-size strips through the strip crop, a tall target fed
 *               back as the new input, the edge clean-up step's warnings
 *   bad input   null record, region offset, flatbed several documents,
 *               damaged strips
 *
 * Pages are generated feeder scans (a paper on a dark backing) coded by
 * libjpeg-turbo; long pages are narrow and at low resolution.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/jpegcrop.h"
#include "frame/memory.h"
#include "jpeg/backend.h"
#include "jpeg/cropids.h"
#include "jpeg/zoducrop.h"
#include "orvane.h"
#include "support/feeder_page.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

/* libjpeg-turbo stream of lines y0 .. y0 + n - 1, with its resolution. */
std::vector<uint8_t> Encode(const uint8_t* px, int w, int n, int ch, int stride, int dpi, int quality = 90) {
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

FeederPage Scan(double wIn, double hIn, double docW, double docH, int dpi, double angle, int channels = 1,
                double docCy = -1) {
  FeederPageSpec s;
  s.dpi = dpi;
  s.scanWIn = wIn, s.scanHIn = hIn;
  s.docWIn = docW, s.docHIn = docH;
  s.docCyIn = docCy;
  s.angleDeg = angle;
  s.channels = channels;
  s.seq = channels == 1 ? 0 : 1;
  s.colourBlocks = channels > 1;
  return MakeFeederPage(s);
}

std::vector<uint8_t> EncodePage(const FeederPage& p, int quality = 90) {
  return Encode(p.px.data(), p.w, p.h, p.channels, p.bpl, p.dpiY, quality);
}

/* A feeder front page, cropped and deskewed, raw output. */
NIDATA Record(int w, int h, int channels, int dpi, bool jpegIn) {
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
  ni.InImage.BackgroundColor = 128;
  ni.OutImage.OutMode = static_cast<uint16_t>(channels == 1 ? 2 : 4);
  ni.OutImage.AutoCrop = 0x11;
  ni.OutImage.Rotate = 1;
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 0x0D;
  return ni;
}

void AskJpeg(NIDATA* ni) { ni->OutImage.Gray.Compression = ni->OutImage.Color.Compression = 2; }

void AskNothing(NIDATA* ni) {
  ni->OutImage.AutoCrop = 0;
  ni->OutImage.Rotate = 0;
}

struct Out {
  long msg = 0, status = 0, strip = 0;
  unsigned long size = 0;
  uint32_t w = 0, h = 0;
  float angle = 99.0f;
  std::vector<uint8_t> bytes;
};

/* One call; the output is copied out (size bytes for JPEG output, strip
 * lines of the output's line length for raw output) and released. */
Out Call(bool cont, const void* src, unsigned long srcSize, NIDATA* ni, int outBits, const void* req = nullptr,
         unsigned long reqSize = 0, long reqLines = 0, bool wantOutput = true) {
  Out o;
  char* des = nullptr;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  doc.SkewedAngle = 99.0f;
  if (cont)
    o.msg = JpegCropContEx(static_cast<const char*>(src), wantOutput ? &des : nullptr, ni, &doc, &o.size, &o.status,
                           srcSize, static_cast<const char*>(req), reqSize, reqLines, &o.strip);
  else
    o.msg = JpegCropEx(static_cast<const char*>(src), wantOutput ? &des : nullptr, ni, &doc, &o.size, &o.status,
                       srcSize, &o.strip);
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

/* The JPEG-domain crop of a whole page, called directly. */
Out Zodu(const std::vector<uint8_t>& jpeg, int outJpeg, int quality, const int64_t pad[3]) {
  Out o;
  uint8_t* des = nullptr;
  uint64_t size = 0;
  int64_t w = 0, h = 0, bpl = 0, st = 0;
  o.msg = JPGZEZoduCrop(1, 1, 0, 1, const_cast<uint8_t*>(jpeg.data()), jpeg.size(), 0, 0, 0, 0, 0, 0, 0, outJpeg,
                        quality, &des, &size, 0, pad, &w, &h, &bpl, &st);
  o.status = st;
  o.w = static_cast<uint32_t>(w);
  o.h = static_cast<uint32_t>(h);
  o.size = size;
  if (des) o.bytes.assign(des, des + (outJpeg ? size : static_cast<uint64_t>(h) * bpl));
  FreeMemory(des);
  return o;
}

/* A long gray page drawn directly: dark backing, paper with text lines
 * over [x0, x1) x [y0, y1), mild noise. */
FeederPage LongGrayPage(int w, int h, int dpi, int x0, int x1, int y0, int y1) {
  FeederPage p;
  p.w = w, p.h = h, p.channels = 1, p.bpl = w, p.dpiX = p.dpiY = dpi;
  p.px.resize(static_cast<size_t>(w) * h);
  uint32_t r = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      r = r * 1664525u + 1013904223u;
      int v = 20;
      if (x >= x0 && x < x1 && y >= y0 && y < y1) v = ((y - y0) % 12 < 3 && (x - x0) % 20 < 14) ? 40 : 235;
      p.px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v + static_cast<int>((r >> 24) % 5) - 2);
    }
  return p;
}

/* Allocations of one size fail (the decoded page of the full path). */
size_t gFailSize = 0;
void* FailOneSize(size_t n) { return n == gFailSize ? nullptr : malloc(n); }
void* ReallocFailOneSize(void* p, size_t n) { return n == gFailSize ? nullptr : realloc(p, n); }
size_t Usable(void* p) { return malloc_usable_size(p); }

/* Strips of the given heights, each coded by itself. */
std::vector<std::vector<uint8_t>> EncodeStrips(const FeederPage& p, const std::vector<int>& heights) {
  std::vector<std::vector<uint8_t>> out;
  int y = 0;
  for (int n : heights) {
    out.push_back(Encode(p.Row(y), p.w, n, p.channels, p.bpl, p.dpiY));
    y += n;
  }
  return out;
}

/* The strips decoded by the JpegDecoder export and stacked. */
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

/* Strips collected (no output buffer), then delivered until status 0; the
 * raw output strips are stacked. */
Out CollectAndDeliver(bool cont, const std::vector<std::vector<uint8_t>>& strips, const NIDATA& base, int outBits,
                      std::vector<long>* statuses = nullptr) {
  NIDATA ni = base;
  for (const auto& s : strips) {
    Out c = Call(cont, s.data(), s.size(), &ni, outBits, nullptr, 0, 0, false);
    EXPECT_EQ(c.msg, 0);
    EXPECT_NE(ni.OutImage.OVJPGImageId, 0);
  }
  Out all;
  for (int k = 0; k < 100; ++k) {
    Out o = Call(cont, nullptr, 0, &ni, outBits);
    if (statuses) statuses->push_back(o.status);
    all.msg = o.msg, all.status = o.status, all.w = o.w, all.h = o.h, all.angle = o.angle;
    all.strip += o.strip;
    all.bytes.insert(all.bytes.end(), o.bytes.begin(), o.bytes.end());
    if (o.msg != 0 || o.status != SS_MORESTRIPS) break;
  }
  EXPECT_EQ(ni.OutImage.OVJPGImageId, 0) << "the job is released with the page";
  return all;
}

}  // namespace

/* 41.9 inches: the full path, deskewed; 42.0 inches: the JPEG-domain crop,
 * angle 0, the same rectangle as the crop called by itself. */
TEST(JpegCropRoads, FortyTwoInchesIsTheLongPageBound) {
  const int dpi = 100;
  for (double inches : {41.9, 42.0}) {
    SCOPED_TRACE(inches);
    FeederPage p = Scan(2.4, inches, 1.6, inches - 1.0, dpi, 2.0);
    ASSERT_EQ(p.h, static_cast<int>(std::lround(inches * dpi)));
    const auto jpeg = EncodePage(p);
    NIDATA ni = Record(p.w, p.h, 1, dpi, true);
    Out o = Call(false, jpeg.data(), jpeg.size(), &ni, 8);
    ASSERT_EQ(o.msg, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(ni.OutImage.OVJPGImageId, 0) << "the job is released";
    EXPECT_EQ(o.strip, static_cast<long>(o.h));
    if (inches < 42.0) {
      EXPECT_GT(std::fabs(o.angle), 1.0f) << "deskewed by the crop-and-deskew path";
    } else {
      EXPECT_EQ(o.angle, 0.0f);
      const int64_t pad[3] = {255, 255, 255};
      Out z = Zodu(jpeg, 0, 0, pad);
      ASSERT_EQ(z.msg, 0);
      EXPECT_EQ(o.w, z.w);
      EXPECT_EQ(o.h, z.h);
      EXPECT_EQ(o.bytes, z.bytes);
    }
  }
}

/* The decoded page cannot be had: the page is still cropped, without
 * deskew, status -1035 with Msg 0, and the job is released (the next page's
 * strips start a job of their own). */
TEST(JpegCropRoads, LowMemoryCropsWithoutDeskew) {
  const int dpi = 100;
  FeederPage p = Scan(3.0, 4.0, 2.0, 3.0, dpi, 2.0);
  const auto jpeg = EncodePage(p);
  for (bool jpegOut : {false, true}) {
    SCOPED_TRACE(jpegOut);
    NIDATA ni = Record(p.w, p.h, 1, dpi, true);
    if (jpegOut) AskJpeg(&ni);
    gFailSize = static_cast<size_t>(p.w) * p.h;
    ASSERT_EQ(SetAllocFunctions(FailOneSize, free, ReallocFailOneSize, Usable), 1);
    Out o = Call(false, jpeg.data(), jpeg.size(), &ni, 8);
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(o.msg, 0);
    EXPECT_EQ(o.status, SS_CROPPEDNODESKEW);
    EXPECT_EQ(o.angle, 0.0f);
    EXPECT_EQ(ni.OutImage.OVJPGImageId, 0);
    const int64_t pad[3] = {255, 255, 255};
    Out z = Zodu(jpeg, jpegOut, 0x0D, pad);
    ASSERT_EQ(z.msg, 0);
    EXPECT_EQ(o.w, z.w);
    EXPECT_EQ(o.h, z.h);
    EXPECT_EQ(o.bytes, z.bytes);
    EXPECT_EQ((ni.OutImage.OutMode & 0xFF), jpegOut ? 0x82 : 0x02);
    /* collected first, then delivered: -1035 ends the page like 0 and the
     * job is released, so the next page's strips cannot join this one */
    NIDATA col = Record(p.w, p.h, 1, dpi, true);
    if (jpegOut) AskJpeg(&col);
    ASSERT_EQ(Call(false, jpeg.data(), jpeg.size(), &col, 8, nullptr, 0, 0, false).msg, 0);
    ASSERT_NE(col.OutImage.OVJPGImageId, 0);
    ASSERT_EQ(SetAllocFunctions(FailOneSize, free, ReallocFailOneSize, Usable), 1);
    Out c = Call(false, nullptr, 0, &col, 8);
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(c.msg, 0);
    EXPECT_EQ(c.status, SS_CROPPEDNODESKEW);
    EXPECT_EQ(c.bytes, z.bytes);
    EXPECT_EQ(col.OutImage.OVJPGImageId, 0);
    /* enough memory again: the full path, deskewed */
    NIDATA again = Record(p.w, p.h, 1, dpi, true);
    Out d = Call(false, jpeg.data(), jpeg.size(), &again, 8);
    EXPECT_EQ(d.msg, 0);
    EXPECT_EQ(d.status, 0);
    EXPECT_GT(std::fabs(d.angle), 1.0f);
  }
}

/* Nothing asked, JPEG in and out: the stream is handed out unchanged, into
 * a new block or the caller's; gray and colour. */
TEST(JpegCropHandThrough, JpegStreamUnchanged) {
  for (int ch : {1, 3}) {
    SCOPED_TRACE(ch);
    FeederPage p = Scan(2.0, 2.5, 1.5, 2.0, 100, 1.0, ch);
    const auto jpeg = EncodePage(p);
    NIDATA ni = Record(p.w, p.h, ch, 100, true);
    AskNothing(&ni);
    AskJpeg(&ni);
    Out o = Call(false, jpeg.data(), jpeg.size(), &ni, ch * 8);
    ASSERT_EQ(o.msg, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.bytes, jpeg);
    EXPECT_EQ(ni.OutImage.OutMode & 0xFF, ch == 1 ? 0x82 : 0x84);
    EXPECT_EQ(o.strip, p.h);
    EXPECT_EQ(o.w, static_cast<uint32_t>(p.w));
    /* the caller's buffer */
    NIDATA n2 = Record(p.w, p.h, ch, 100, true);
    AskNothing(&n2);
    AskJpeg(&n2);
    std::vector<char> mine(jpeg.size() + 64, 0);
    char* des = mine.data();
    unsigned long size = 0;
    long status = 1, strip = 0;
    ASSERT_EQ(JpegCrop(reinterpret_cast<const char*>(jpeg.data()), &des, &n2, &size, &status, jpeg.size(), &strip), 0);
    EXPECT_EQ(des, mine.data());
    ASSERT_EQ(size, jpeg.size());
    EXPECT_EQ(0, memcmp(mine.data(), jpeg.data(), jpeg.size()));
    /* collected first, then delivered: the stored stream decodes to the same pixels */
    NIDATA n3 = Record(p.w, p.h, ch, 100, true);
    AskNothing(&n3);
    AskJpeg(&n3);
    Out c = CollectAndDeliver(false, {jpeg}, n3, ch * 8);
    ASSERT_EQ(c.msg, 0);
    EXPECT_EQ(c.status, 0);
    /* the stored stream is decoded and coded again at the asked quality */
    Page a = RefDecode(jpeg), b = RefDecode(c.bytes);
    ASSERT_EQ(a.px.size(), b.px.size());
    EXPECT_GT(Psnr(a.px.data(), b.px.data(), a.px.size()), 30.0);
  }
}

/* Raw 24-bit lines given in the caller's buffer, 32-bit output asked: the
 * pixels are widened in the same buffer without corruption. */
TEST(JpegCropHandThrough, RawWidenedInPlace) {
  FeederPage p = Scan(1.5, 1.2, 1.0, 0.8, 100, 0.0, 3);
  for (int mode : {8, 16}) {
    SCOPED_TRACE(mode);
    std::vector<char> buf(static_cast<size_t>(p.w) * p.h * 4, 0);
    memcpy(buf.data(), p.px.data(), p.px.size());
    NIDATA ni = Record(p.w, p.h, 3, 100, false);
    AskNothing(&ni);
    ni.OutImage.OutMode = static_cast<uint16_t>(mode);
    char* des = buf.data();
    unsigned long size = 0;
    long status = 1, strip = 0;
    ASSERT_EQ(JpegCrop(buf.data(), &des, &ni, &size, &status, 0, &strip), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(des, buf.data());
    EXPECT_EQ(ni.OutImage.OutMode & 0xFF, mode);
    int bad = 0;
    for (int i = 0; i < p.w * p.h; ++i) {
      const uint8_t* s = &p.px[static_cast<size_t>(i) * 3];
      const uint8_t* d = reinterpret_cast<const uint8_t*>(&buf[static_cast<size_t>(i) * 4]);
      const uint8_t* rgb = mode == 8 ? d : d + 1;
      bad += rgb[0] != s[0] || rgb[1] != s[1] || rgb[2] != s[2];
    }
    EXPECT_EQ(bad, 0);
  }
}

/* A page fed as strips and delivered afterwards equals the page given whole
 * (the strips' own decode, stacked): the full path, once from one input
 * image and once from several. */
TEST(JpegCropStrips, FullPathStripsEqualTheWholePage) {
  const int dpi = 100;
  FeederPage p = Scan(4.0, 5.5, 3.0, 4.5, dpi, 2.0);
  for (const std::vector<int>& heights : {std::vector<int>{128, 128, 128, 128, 38},
                                          std::vector<int>{128, 128, 256, 38}}) {
    for (bool cont : {false, true}) {
      SCOPED_TRACE(heights.size() * 10 + cont);
      const auto strips = EncodeStrips(p, heights);
      const auto stacked = StackDecoded(strips);
      NIDATA whole = Record(p.w, p.h, 1, dpi, false);
      Out ref = Call(cont, stacked.data(), 0, &whole, 8);
      ASSERT_EQ(ref.msg, 0);
      EXPECT_GT(std::fabs(ref.angle), 1.0f);
      Out got = CollectAndDeliver(cont, strips, Record(p.w, p.h, 1, dpi, true), 8);
      ASSERT_EQ(got.msg, 0);
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.w, ref.w);
      EXPECT_EQ(got.h, ref.h);
      EXPECT_EQ(got.angle, ref.angle);
      EXPECT_EQ(got.bytes, ref.bytes);
    }
  }
}

/* A page above 32768 lines is delivered strip by strip through the
 * JPEG-domain strip crop, one output strip per input image (-1036 until
 * the last); stacked it equals the crop of the whole page, for 1 and 8
 * threads alike. */
TEST(JpegCropStrips, LongPageStripByStrip) {
  const int dpi = 50;
  FeederPage p = LongGrayPage(96, 40000, dpi, 10, 80, 80, 39900);
  ASSERT_EQ(p.h, 40000);
  const std::vector<int> heights = {12000, 13000, 15000};
  const auto strips = EncodeStrips(p, heights);
  const auto stacked = StackDecoded(strips);
  std::vector<uint8_t> first;
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    for (bool cont : {false, true}) {
      NIDATA whole = Record(p.w, p.h, 1, dpi, false);
      Out ref = Call(cont, stacked.data(), 0, &whole, 8);
      ASSERT_EQ(ref.msg, 0);
      EXPECT_EQ(ref.angle, 0.0f);
      EXPECT_LT(ref.w, static_cast<uint32_t>(p.w));
      std::vector<long> statuses;
      Out got = CollectAndDeliver(cont, strips, Record(p.w, p.h, 1, dpi, true), 8, &statuses);
      ASSERT_EQ(got.msg, 0);
      EXPECT_EQ(statuses, (std::vector<long>{SS_MORESTRIPS, SS_MORESTRIPS, 0}));
      EXPECT_EQ(got.w, ref.w);
      EXPECT_EQ(got.h, ref.h);
      EXPECT_EQ(got.strip, static_cast<long>(ref.h));
      EXPECT_EQ(got.angle, 0.0f);
      EXPECT_EQ(got.bytes, ref.bytes);
      if (cont) continue;
      /* JPEG output, strip by strip */
      NIDATA jn = Record(p.w, p.h, 1, dpi, true);
      AskJpeg(&jn);
      statuses.clear();
      NIDATA ni = jn;
      std::vector<uint8_t> streams;
      for (const auto& st : strips) Call(cont, st.data(), st.size(), &ni, 8, nullptr, 0, 0, false);
      for (int k = 0; k < 10; ++k) {
        Out o = Call(cont, nullptr, 0, &ni, 8);
        ASSERT_EQ(o.msg, 0);
        EXPECT_EQ(ni.OutImage.OutMode & 0xFF, 0x82);
        Page d = RefDecode(o.bytes);
        EXPECT_EQ(d.height, o.strip);
        streams.insert(streams.end(), o.bytes.begin(), o.bytes.end());
        if (o.status != SS_MORESTRIPS) break;
      }
      if (threads == 1) first = streams;
      else EXPECT_EQ(streams, first);
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

/* Raw strips with nothing asked are handed through; JPEG strips of other
 * heights each close their input image and come out one per call. */
TEST(JpegCropStrips, HandThroughOnePerCall) {
  FeederPage p = Scan(1.0, 15.36, 0.8, 14.0, 100, 0.0);
  const std::vector<int> heights = {256, 512, 768};
  NIDATA ni = Record(p.w, p.h, 1, 100, true);
  AskNothing(&ni);
  const auto strips = EncodeStrips(p, heights);
  std::vector<long> statuses;
  Out got = CollectAndDeliver(false, strips, ni, 8, &statuses);
  EXPECT_EQ(statuses, (std::vector<long>{SS_MORESTRIPS, SS_MORESTRIPS, 0}));
  EXPECT_EQ(got.bytes, StackDecoded(strips));
  /* raw strips, raw output: the same, without decoding */
  NIDATA rn = Record(p.w, p.h, 1, 100, false);
  AskNothing(&rn);
  int y = 0;
  for (int n : heights) {
    rn.InImage.Line = n;
    Out c = Call(false, p.Row(y), 0, &rn, 8, nullptr, 0, 0, false);
    ASSERT_EQ(c.msg, 0);
    y += n;
  }
  std::vector<uint8_t> raw;
  statuses.clear();
  for (int k = 0; k < 10; ++k) {
    Out o = Call(false, nullptr, 0, &rn, 8);
    ASSERT_EQ(o.msg, 0);
    statuses.push_back(o.status);
    raw.insert(raw.end(), o.bytes.begin(), o.bytes.end());
    if (o.status != SS_MORESTRIPS) break;
  }
  EXPECT_EQ(statuses, (std::vector<long>{SS_MORESTRIPS, SS_MORESTRIPS, 0}));
  EXPECT_EQ(raw, p.px);
  EXPECT_EQ(rn.OutImage.OVJPGImageId, 0);
}

TEST(JpegCropBadInput, CodesAndReleases) {
  FeederPage p = Scan(2.0, 2.5, 1.5, 2.0, 100, 1.0);
  const auto jpeg = EncodePage(p);
  NIDATA ni = Record(p.w, p.h, 1, 100, true);
  /* a collected strip, then a null record: every job released */
  Out c = Call(false, jpeg.data(), jpeg.size(), &ni, 8, nullptr, 0, 0, false);
  ASSERT_EQ(c.msg, 0);
  const uint8_t id = ni.OutImage.OVJPGImageId;
  ASSERT_NE(jpgOVGetCrop(id), nullptr);
  long status = 5;
  EXPECT_EQ(JpegCropEx(nullptr, nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(jpgOVGetCrop(id), nullptr);
  /* a region offset; several documents on the flatbed */
  struct Case {
    int x, scanType, autoCrop;
  } cases[] = {{4, 1, 0x11}, {0, 0, 0x81}};
  for (const Case& k : cases) {
    NIDATA b = Record(p.w, p.h, 1, 100, true);
    b.InImage.x = static_cast<uint16_t>(k.x);
    b.InImage.ScanType = static_cast<uint8_t>(k.scanType);
    b.OutImage.AutoCrop = static_cast<uint8_t>(k.autoCrop);
    Out o = Call(false, jpeg.data(), jpeg.size(), &b, 8);
    EXPECT_EQ(o.msg, ERR_NOTSUPPORT);
    EXPECT_EQ(o.status, SS_ILLEGALDATA);
    EXPECT_EQ(b.OutImage.OVJPGImageId, 0);
  }
  /* damaged strips: a clear code, the job released, nothing read outside */
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 200);
  std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  for (const auto* s : {&cut, &half}) {
    NIDATA b = Record(p.w, p.h, 1, 100, true);
    Out first = Call(false, jpeg.data(), jpeg.size(), &b, 8, nullptr, 0, 0, false);
    ASSERT_EQ(first.msg, 0);
    std::vector<uint8_t> exact(*s);
    Out o = Call(false, exact.data(), exact.size(), &b, 8, nullptr, 0, 0, false);
    if (o.msg == 0) o = Call(false, nullptr, 0, &b, 8);
    EXPECT_LT(o.msg, 0);
    EXPECT_EQ(b.OutImage.OVJPGImageId, 0);
  }
  /* a whole damaged page in one call */
  NIDATA w = Record(p.w, p.h, 1, 100, true);
  std::vector<uint8_t> exact(cut);
  Out o = Call(false, exact.data(), exact.size(), &w, 8);
  EXPECT_LT(o.msg, 0);
  EXPECT_EQ(w.OutImage.OVJPGImageId, 0);
}

namespace {

/* One duplex side: the scan, the page strip (its first lines) and the
 * lines below it. */
struct Side {
  FeederPage scan;
  int pageLines = 0;
};

Side DuplexSide(unsigned seed, double angle) {
  FeederPageSpec s;
  s.dpi = 100;
  s.scanWIn = 3.0, s.scanHIn = 5.0;
  s.docWIn = 2.0, s.docHIn = 3.0;
  s.docCyIn = 2.0;
  s.angleDeg = angle;
  s.seed = seed;
  Side d;
  d.scan = MakeFeederPage(s);
  d.pageLines = 340;
  return d;
}

/* The crop-and-deskew engine back to its first page. */
void ResetEngine() {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  long st = 0, lines = 0;
  DeskewCropCont(nullptr, nullptr, &ni, nullptr, &st, &lines);
}

NIDATA DuplexRecord(const Side& d, int curPages) {
  NIDATA ni = Record(d.scan.w, d.pageLines, 1, 100, false);
  ni.InImage.ScanType = 2;
  ni.InImage.CurPages = static_cast<uint16_t>(curPages);
  return ni;
}

}  // namespace

/* Continuous duplex scanning: the lines a front page's deskew consumed
 * below it are skipped at the top of the next front page, rear pages keep a
 * count of their own, and a scan's first page skips nothing. The pages come
 * out as the strip exports give them on the same lines. */
TEST(JpegCropContinuous, RequestLinesCarriedPerSide) {
  const Side sides[4] = {DuplexSide(1, 3.0), DuplexSide(2, -3.0), DuplexSide(3, 2.5), DuplexSide(4, -2.5)};
  ResetEngine();
  long carried[4][2];
  std::vector<uint8_t> got[4];
  int id = 0;
  for (int k = 0; k < 4; ++k) {
    const Side& d = sides[k];
    NIDATA ni = DuplexRecord(d, k + 1);
    const long below = d.scan.h - d.pageLines;
    Out o = Call(true, d.scan.px.data(), 0, &ni, 8, d.scan.Row(d.pageLines), 0, below);
    ASSERT_EQ(o.msg, 0) << k;
    EXPECT_EQ(o.status, 0);
    got[k] = o.bytes;
    id = 1;
    carried[k][0] = jpgOVCarriedRequestLines(id, 0);
    carried[k][1] = jpgOVCarriedRequestLines(id, 1);
  }
  EXPECT_GT(carried[0][0], 0) << "the first front page consumed lines below it";
  EXPECT_EQ(carried[0][1], 0);
  EXPECT_EQ(carried[1][0], carried[0][0]) << "a rear page leaves the front count";
  EXPECT_GT(carried[1][1], 0);
  EXPECT_EQ(carried[2][1], carried[1][1]) << "a front page leaves the rear count";

  /* The same pages through the strip exports, the carried lines skipped by hand. */
  ResetEngine();
  long skip[2] = {0, 0};
  for (int k = 0; k < 4; ++k) {
    const Side& d = sides[k];
    const int rear = k % 2;
    NIDATA ni = DuplexRecord(d, k + 1);
    ni.OutImage.OVJPGImageId = 1;
    const long v = k < 2 ? 0 : skip[rear];
    ni.InImage.Line = d.pageLines - v;
    char* page = reinterpret_cast<char*>(const_cast<uint8_t*>(d.scan.Row(static_cast<int>(v))));
    char* des = nullptr;
    DOCINFO doc;
    long st = 0, want = 0;
    ASSERT_EQ(DeskewCropCont(page, &des, &ni, &doc, &st, &want), 0);
    const long given = std::min<long>(want, d.scan.h - d.pageLines);
    ASSERT_EQ(GetDeskewCropContImage(page, &des, &ni, reinterpret_cast<char*>(const_cast<uint8_t*>(
                                                          d.scan.Row(d.pageLines))),
                                     &st, given),
              0);
    skip[rear] = given;
    EXPECT_EQ(given, carried[k][rear]) << k;
    const size_t n = static_cast<size_t>(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight;
    std::vector<uint8_t> ref(reinterpret_cast<uint8_t*>(des), reinterpret_cast<uint8_t*>(des) + n);
    FreeMemory(des);
    EXPECT_EQ(got[k], ref) << k;
  }

  /* A new scan (first page): both counts cleared. */
  NIDATA first = DuplexRecord(sides[0], 1);
  first.OutImage.AutoCrop = 0;
  first.OutImage.Rotate = 0;
  Out o = Call(true, sides[0].scan.px.data(), 0, &first, 8);
  ASSERT_EQ(o.msg, 0);
  EXPECT_EQ(jpgOVCarriedRequestLines(1, 0), 0);
  EXPECT_EQ(jpgOVCarriedRequestLines(1, 1), 0);
}

/* With the run-time libjpeg backend in use, the full path decodes and
 * encodes through the JPEG exports' backend branch and the JPEG-domain
 * crop decodes and encodes its strips through the backend: the same
 * rectangles as the own codec gives, images within coding noise. */
TEST(JpegCropBackend, BothRoadsThroughLibjpeg) {
  const int dpi = 100;
  FeederPage shortPage = Scan(3.0, 4.0, 2.0, 3.0, dpi, 2.0);
  FeederPage longPage = Scan(1.6, 42.0, 1.2, 41.0, dpi, 0.0);
  const std::vector<uint8_t> jpegs[2] = {EncodePage(shortPage), EncodePage(longPage)};
  const FeederPage* pages[2] = {&shortPage, &longPage};
  Out own[2];
  for (int k = 0; k < 2; ++k) {
    NIDATA ni = Record(pages[k]->w, pages[k]->h, 1, dpi, true);
    AskJpeg(&ni);
    own[k] = Call(false, jpegs[k].data(), jpegs[k].size(), &ni, 8);
    ASSERT_EQ(own[k].msg, 0);
  }
  char dir[] = "/tmp/ov_jpegcrop_iniXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::ofstream(std::string(dir) + "/Orvane.ini") << "[Orvane]\nOVLoadLibJpegWithDefaultName=1\n";
  SetOrvaneINIPath(dir);
  InitializeLib(nullptr);
  EXPECT_NE(jpgLibJPEGIsLoaded(), 0);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    NIDATA ni = Record(pages[k]->w, pages[k]->h, 1, dpi, true);
    AskJpeg(&ni);
    Out lib = Call(false, jpegs[k].data(), jpegs[k].size(), &ni, 8);
    ASSERT_EQ(lib.msg, 0);
    EXPECT_EQ(lib.status, 0);
    EXPECT_EQ(ni.OutImage.OutMode & 0xFF, 0x82);
    if (k == 1) {
      EXPECT_EQ(lib.angle, 0.0f);
      EXPECT_EQ(lib.w, own[k].w);
      EXPECT_EQ(lib.h, own[k].h);
    } else {
      EXPECT_NEAR(lib.angle, own[k].angle, 0.3);
      EXPECT_NEAR(static_cast<double>(lib.w), own[k].w, 3.0);
      EXPECT_NEAR(static_cast<double>(lib.h), own[k].h, 3.0);
    }
    Page a = RefDecode(own[k].bytes), b = RefDecode(lib.bytes);
    ASSERT_EQ(b.width, static_cast<int>(lib.w));
    ASSERT_EQ(b.height, static_cast<int>(lib.h));
    if (a.px.size() == b.px.size()) {
      EXPECT_GT(Psnr(a.px.data(), b.px.data(), a.px.size()), 30.0);
    }
  }
  TerminateLib();
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 0);
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

/* The strip driver hands a fixed-size page it cannot treat whole (one JPEG
 * strip of 42 inches or more) to the strip-wise JPEG-domain crop with the
 * fixed size, its line length and the pad colour: the strips delivered
 * equal the JPEG-domain crop of the whole page at that size. */
TEST(JpegCropDrivers, FixedSizeLongStripGoesTheStripCrop) {
  const int dpi = 50, W = 70, H = 40 * dpi;
  FeederPage p = LongGrayPage(60, 43 * dpi, dpi, 8, 52, 40, 43 * dpi - 60);
  const auto jpeg = EncodePage(p);
  NIDATA ni = Record(p.w, p.h, 1, dpi, true);
  ni.OutImage.AutoCrop = 0x05;
  ni.OutImage.Rotate = 0;
  ni.OutImage.ImageWidth = W;
  ni.OutImage.ImageHeight = H;
  ni.OutImage.Gray.BackgroundOut = 77;
  Out got;
  std::vector<long> statuses;
  for (int k = 0; k < 40; ++k) {
    Out o = k == 0 ? Call(false, jpeg.data(), jpeg.size(), &ni, 8) : Call(false, nullptr, 0, &ni, 8);
    ASSERT_EQ(o.msg, 0);
    statuses.push_back(o.status);
    got.w = o.w, got.h = o.h, got.strip += o.strip;
    got.bytes.insert(got.bytes.end(), o.bytes.begin(), o.bytes.end());
    if (o.status != SS_MORESTRIPS) break;
  }
  EXPECT_EQ(statuses.back(), 0);
  EXPECT_EQ(ni.OutImage.OVJPGImageId, 0);
  EXPECT_EQ(got.w, static_cast<uint32_t>(W));
  EXPECT_EQ(got.h, static_cast<uint32_t>(H));
  EXPECT_EQ(got.strip, H);
  const int64_t pad[3] = {77, 77, 77};
  uint8_t* des = nullptr;
  uint64_t size = 0;
  int64_t w = W, h = H, bpl = W, st = 0;
  ASSERT_EQ(JPGZEZoduCrop(1, 1, 1, 1, const_cast<uint8_t*>(jpeg.data()), jpeg.size(), 0, 0, 0, 0, 0, 0, 0, 0, 0, &des,
                          &size, 0, pad, &w, &h, &bpl, &st),
            0);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  std::vector<uint8_t> ref(des, des + static_cast<size_t>(W) * H);
  FreeMemory(des);
  EXPECT_EQ(got.bytes, ref);
  /* the document is narrower than the target: pad columns on both sides */
  EXPECT_EQ(got.bytes[0], 77);
  EXPECT_EQ(got.bytes[W - 1], 77);
}

/* A fixed-size target of 42 inches or more: the page of several JPEG
 * strips is cropped and deskewed whole, the result becomes the id's input
 * (released, taken again, refilled with one raw strip, fixed size only)
 * and is delivered at the target size: the deskewed page centred across,
 * at the top, the pad colour around it. */
TEST(JpegCropDrivers, TallTargetFedBackAsTheNewInput) {
  const int dpi = 50;
  FeederPage p = Scan(2.4, 3.2, 1.6, 2.4, dpi, 2.0);
  const auto strips = EncodeStrips(p, {64, p.h - 64});
  NIDATA whole = Record(p.w, p.h, 1, dpi, false);
  whole.OutImage.AutoCrop = 0x01;
  Out ref = Call(false, StackDecoded(strips).data(), 0, &whole, 8);
  ASSERT_EQ(ref.msg, 0);
  ASSERT_GT(std::fabs(ref.angle), 1.0f);
  const int W = 120, H = 42 * dpi;
  ASSERT_LT(ref.w, static_cast<uint32_t>(W));
  NIDATA ni = Record(p.w, p.h, 1, dpi, true);
  ni.OutImage.AutoCrop = 0x05;
  ni.OutImage.ImageWidth = W;
  ni.OutImage.ImageHeight = H;
  ni.OutImage.Gray.BackgroundOut = 77;
  for (const auto& s : strips) ASSERT_EQ(Call(false, s.data(), s.size(), &ni, 8, nullptr, 0, 0, false).msg, 0);
  Out got;
  for (int k = 0; k < 40; ++k) {
    Out o = Call(false, nullptr, 0, &ni, 8);
    ASSERT_EQ(o.msg, 0);
    if (k == 0) {
      /* the record now describes the fed-back page: fixed size only */
      EXPECT_EQ(ni.OutImage.AutoCrop, 4);
      EXPECT_EQ(ni.OutImage.Rotate, 0);
      EXPECT_EQ(ni.InImage.Pixel, ref.w);
      EXPECT_EQ(ni.InImage.Line, ref.h);
      EXPECT_EQ(ni.InImage.BitsPerPixel, 8);
    }
    got.w = o.w, got.h = o.h, got.strip += o.strip;
    got.bytes.insert(got.bytes.end(), o.bytes.begin(), o.bytes.end());
    if (o.status != SS_MORESTRIPS) break;
  }
  EXPECT_EQ(ni.OutImage.OVJPGImageId, 0) << "the job is released with the page";
  ASSERT_EQ(got.w, static_cast<uint32_t>(W));
  ASSERT_EQ(got.h, static_cast<uint32_t>(H));
  ASSERT_EQ(got.bytes.size(), static_cast<size_t>(W) * H);
  std::vector<uint8_t> want(static_cast<size_t>(W) * H, 77);
  const int left = (W - static_cast<int>(ref.w)) / 2;
  for (uint32_t r = 0; r < ref.h; ++r)
    std::copy(ref.bytes.begin() + r * ref.w, ref.bytes.begin() + (r + 1) * ref.w,
              want.begin() + static_cast<size_t>(r) * W + left);
  EXPECT_EQ(got.bytes, want);
}

namespace {

/* The debug log of one call, in a folder of its own. */
struct LogFolder {
  char dir[40] = "/tmp/ov_jpegcrop_logXXXXXX";
  LogFolder() {
    EXPECT_NE(mkdtemp(dir), nullptr);
    SetDebugMode(4, dir);
  }
  ~LogFolder() {
    SetDebugMode(0, nullptr);
    EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
  }
  std::string Text() const {
    std::ifstream f(std::string(dir) + "/DebugLog.Log");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

}  // namespace

/* Edge clean-up of raw output: none after a fixed-size JPEG-domain crop, no
 * identity-card modes after a JPEG-domain crop, and a handed-through page
 * takes the card mode without its border. */
TEST(JpegCropDrivers, EdgeCleanupStepWarnings) {
  const char* kFixed = "Warning!!Disable EdgeCleanup. EdgeCleanup doesn't work with FIXEDSIZECROP mode.";
  const char* kLong = "Warning!! When JpegCrop works on long page: nDoLongPage=0, don't support EDGE_TAIWANIDCARD and "
                      "EDGE_TAIWANIDCARDBORDER mode.";
  const char* kBorder = "Warning!! When JpegCrop works with fixed size scanning, don't support "
                        "EDGE_TAIWANIDCARDBORDER mode. Change to EDGE_TAIWANIDCARD.";
  struct Case {
    const char* what;
    bool longPage, jpegStrips;
    uint8_t autoCrop, edge;
    const char* warning;  /* null: none of the three */
    int passed;           /* EdgeCleanup bits the clean-up gets; -1: not called */
  } cases[] = {
      {"one long strip, fixed size: the strip crop", true, false, 0x05, EDGE_FIXMODE, kFixed, -1},
      {"long JPEG strips, fixed size: the JPEG-domain crop", true, true, 0x05, EDGE_FIXMODE, kFixed, -1},
      {"long page, card border", true, false, 0x01, EDGE_FIXMODE | EDGE_TAIWANIDCARDBORDER, kLong, EDGE_FIXMODE},
      {"long page, no card", true, false, 0x01, EDGE_FIXMODE, nullptr, EDGE_FIXMODE},
      {"handed through, card border", false, false, 0x00, EDGE_TAIWANIDCARDBORDER, kBorder, EDGE_TAIWANIDCARD},
      {"handed through, card", false, false, 0x00, EDGE_TAIWANIDCARD, nullptr, EDGE_TAIWANIDCARD},
  };
  const int dpi = 50;
  FeederPage longPage = LongGrayPage(60, 42 * dpi, dpi, 8, 52, 40, 42 * dpi - 40);
  FeederPage shortPage = Scan(2.0, 2.5, 1.5, 2.0, dpi, 0.0);
  const auto longStrips = EncodeStrips(longPage, {1024, 42 * dpi - 1024});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FeederPage& p = c.longPage ? longPage : shortPage;
    NIDATA ni = Record(p.w, p.h, 1, dpi, c.jpegStrips);
    ni.OutImage.AutoCrop = c.autoCrop;
    ni.OutImage.Rotate = 0;
    ni.OutImage.ImageWidth = static_cast<uint32_t>(p.w);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(p.h - 1);
    ni.OutImage.EdgeCleanup = c.edge;
    std::string log;
    {
      LogFolder folder;
      if (c.jpegStrips) {
        for (const auto& st : longStrips) Call(false, st.data(), st.size(), &ni, 8, nullptr, 0, 0, false);
        for (int k = 0; k < 10; ++k) {
          Out o = Call(false, nullptr, 0, &ni, 8);
          EXPECT_EQ(o.msg, 0);
          if (o.status != SS_MORESTRIPS) break;
        }
      } else {
        Out o = Call(false, p.px.data(), 0, &ni, 8);
        EXPECT_EQ(o.msg, 0);
      }
      log = folder.Text();
    }
    for (const char* w : {kFixed, kLong, kBorder})
      EXPECT_EQ(log.find(w) != std::string::npos, w == c.warning) << w;
    char passed[64];
    snprintf(passed, sizeof passed, "In: pNi->OutImage.EdgeCleanup=0x%X\n", c.passed);
    EXPECT_EQ(log.find("Call EdgeCleanup().") != std::string::npos, c.passed >= 0);
    if (c.passed >= 0) {
      EXPECT_NE(log.find(passed), std::string::npos) << passed;
    }
  }
}
