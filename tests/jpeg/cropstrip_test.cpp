/*
 * cropstrip_test.cpp - the strip-wise JPEG-domain crop over a JpegCrop id
 *
 *   one output strip per call (-1036 until the last, then 0, then 0 without
 *   output); the strips stacked equal the whole-page crop of the same page;
 *   a failed call repeated gives the same strip; a document that starts in
 *   a later input strip; fixed height with pad-only strips at the end;
 *   input images of uneven heights counted on the page's 128-line grid.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "jpeg/cropids.h"
#include "jpeg/zoducrop.h"
#include "support/jpeg_decode.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

/* A gray page: dark backing, a paper rectangle with lines of text. */
Page DocPage(int w, int h, int x0, int y0, int x1, int y1) {
  Page p;
  p.width = w, p.height = h, p.channels = 1;
  p.px.resize(static_cast<size_t>(w) * h);
  srand(12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 20;
      if (x >= x0 && x < x1 && y >= y0 && y < y1) v = ((y - y0) % 24 < 4 && (x - x0) % 40 < 30) ? 40 : 235;
      p.px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v + rand() % 5 - 2);
    }
  return p;
}

/* A paper of level 55 on the backing of 20 (closer than 40 to it) with
 * text lines of 110 from 40 lines below its top. */
Page FaintDocPage(int w, int h, int x0, int y0, int x1, int y1) {
  Page p;
  p.width = w, p.height = h, p.channels = 1;
  p.px.resize(static_cast<size_t>(w) * h);
  srand(13);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 20;
      if (x >= x0 && x < x1 && y >= y0 && y < y1)
        v = (y >= y0 + 40 && (y - y0) % 24 < 4 && (x - x0) % 40 < 30) ? 110 : 55;
      p.px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v + rand() % 5 - 2);
    }
  return p;
}

/* libjpeg-turbo stream of lines y0 .. y0 + n - 1 at 200 dpi. */
std::vector<uint8_t> Encode(const Page& p, int y0, int n) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&ci);
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = p.width;
  ci.image_height = n;
  ci.input_components = 1;
  ci.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, 90, TRUE);
  ci.density_unit = 1;
  ci.X_density = ci.Y_density = 200;
  jpeg_start_compress(&ci, TRUE);
  for (int y = y0; y < y0 + n; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(&p.px[static_cast<size_t>(y) * p.width]);
    jpeg_write_scanlines(&ci, &row, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

struct Strip {
  int64_t msg = 0, status = 0, lines = 0, w = 0, h = 0, bpl = 0;
  uint64_t size = 0;
  std::vector<uint8_t> out;
};

Strip Call(JpgCropRecord* r, bool crop, bool jpegIn, bool jpegOut, int64_t maxStrip, uint8_t* given = nullptr,
           const int64_t* pad = nullptr, int64_t fw = 0, int64_t fh = 0) {
  Strip s;
  uint8_t* des = given;
  s.w = fw, s.h = fh, s.bpl = fw;
  s.msg = JPGZEZoduCropStrip(1, crop, pad != nullptr, jpegIn, r, jpegOut, maxStrip, 0x0D, &des, &s.size, 0, pad,
                             &s.lines, &s.w, &s.h, &s.bpl, &s.status);
  if (des && des != given) {
    const size_t n = jpegOut ? s.size : static_cast<size_t>(s.bpl) * s.lines;
    s.out.assign(des, des + n);
    FreeMemoryInternal(des);
  }
  return s;
}

JpgCropRecord* Collect(uint8_t* id, const Page& p, int stripLines) {
  int64_t status = 0;
  for (int y = 0; y < p.height; y += stripLines)
    if (jpgOVSetInput(id, 0, 0, 0, 0, 0, 0, &p.px[static_cast<size_t>(y) * p.width], 0, 8, 0, p.width,
                      std::min(stripLines, p.height - y), p.width, 200, 200, &status) != 0)
      return nullptr;
  return jpgOVGetCrop(*id);
}

}  // namespace

TEST(JpegCropStrip, ThreeStripsOfFiveHundredTwelve) {
  jpgOVReset(nullptr, 1);
  Page p = DocPage(64, 1536, 0, 0, 64, 1536);
  uint8_t id = 0;
  JpgCropRecord* r = Collect(&id, p, 512);
  ASSERT_NE(r, nullptr);
  const int64_t want[] = {-1036, -1036, 0};
  std::vector<uint8_t> stacked;
  for (int64_t st : want) {
    Strip s = Call(r, false, false, false, 512);
    ASSERT_EQ(s.msg, 0);
    EXPECT_EQ(s.status, st);
    EXPECT_EQ(s.lines, 512);
    EXPECT_EQ(s.h, 1536);
    stacked.insert(stacked.end(), s.out.begin(), s.out.end());
  }
  EXPECT_EQ(stacked, p.px) << "nothing asked: the page itself";
  Strip after = Call(r, false, false, false, 512);
  EXPECT_EQ(after.msg, 0);
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.lines, 0);
  EXPECT_TRUE(after.out.empty());
  jpgOVReset(&id, 0);
}

TEST(JpegCropStrip, StackedStripsEqualTheWholePageCrop) {
  jpgOVReset(nullptr, 1);
  // The document starts in the second input strip.
  Page p = DocPage(600, 1536, 80, 600, 520, 1400);
  uint8_t* whole = nullptr;
  uint64_t size = 0;
  int64_t W = 0, H = 0, B = 0, status = 0;
  ASSERT_EQ(JPGZEZoduCrop(1, 1, 0, 0, p.px.data(), 0, 8, 0, 600, 1536, 600, 200, 200, 0, 0, &whole, &size, 0, nullptr,
                          &W, &H, &B, &status),
            0);
  std::vector<uint8_t> ref(whole, whole + B * H);
  FreeMemoryInternal(whole);
  for (bool jpegIn : {false, true}) {
    jpgOVReset(nullptr, 1);
    uint8_t id = 0;
    JpgCropRecord* r = nullptr;
    std::vector<uint8_t> joined;
    if (jpegIn) {
      // JPEG strips joined into one stream; the whole-page crop of that
      // stream is the reference then.
      for (int y = 0; y < 1536; y += 512) {
        std::vector<uint8_t> s = Encode(p, y, 512);
        ASSERT_EQ(jpgOVSetInput(&id, 0, 1, 0, 0, 0, 0, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0, &status), 0) << status;
      }
      r = jpgOVGetCrop(id);
      ASSERT_NE(r, nullptr);
      joined.assign(r->pFirst->pMemory, r->pFirst->pMemory + r->pFirst->nImageSize);
      uint8_t* des = nullptr;
      ASSERT_EQ(JPGZEZoduCrop(1, 1, 0, 1, joined.data(), joined.size(), 0, 0, 600, 1536, 0, 0, 0, 0, 0, &des, &size, 0,
                              nullptr, &W, &H, &B, &status),
                0);
      ref.assign(des, des + B * H);
      FreeMemoryInternal(des);
    } else {
      r = Collect(&id, p, 512);
      ASSERT_NE(r, nullptr);
    }
    std::vector<uint8_t> stacked;
    int calls = 0;
    for (;;) {
      Strip s = Call(r, true, jpegIn, false, 300);
      ASSERT_EQ(s.msg, 0) << s.status;
      if (calls == 0) {
        EXPECT_GT(s.lines, 0) << "the first strip starts with the document's top line";
      }
      stacked.insert(stacked.end(), s.out.begin(), s.out.end());
      ++calls;
      if (s.status == 0) break;
      ASSERT_EQ(s.status, -1036);
      ASSERT_LT(calls, 20);
    }
    EXPECT_EQ(W, r->nDesWidth);
    EXPECT_EQ(H, r->nDesHeight);
    EXPECT_TRUE(stacked == ref) << (jpegIn ? "JPEG" : "raw") << " strips stacked differ from the whole-page crop";
  }
  jpgOVReset(nullptr, 1);
}

TEST(JpegCropStrip, FailedCallRepeatedGivesTheSameStrip) {
  jpgOVReset(nullptr, 1);
  Page p = DocPage(256, 1024, 20, 100, 230, 900);
  auto collect = [&](uint8_t* id) {
    int64_t status = 0;
    for (int y = 0; y < 1024; y += 512) {
      std::vector<uint8_t> s = Encode(p, y, 512);
      if (jpgOVSetInput(id, 0, 1, 0, 0, 0, 0, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0, &status) != 0) return (JpgCropRecord*)nullptr;
    }
    return jpgOVGetCrop(*id);
  };
  std::vector<std::vector<uint8_t>> plain;
  {
    uint8_t id = 0;
    JpgCropRecord* r = collect(&id);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 2; ++i) plain.push_back(Call(r, true, true, true, 300).out);
    jpgOVReset(&id, 0);
  }
  uint8_t id = 0;
  JpgCropRecord* r = collect(&id);
  ASSERT_NE(r, nullptr);
  Strip first = Call(r, true, true, true, 300);
  ASSERT_EQ(first.msg, 0);
  EXPECT_EQ(first.status, -1036);
  EXPECT_EQ(first.out, plain[0]);
  const int32_t pos = r->nNowPosOfImage;
  // A stream the decoder refuses (12-bit samples) fails the call half-way.
  uint8_t* m = r->pFirst->pMemory;
  size_t sof = 2;
  while (!(m[sof] == 0xFF && m[sof + 1] == 0xC0)) sof += 2 + ((m[sof + 2] << 8) | m[sof + 3]);
  m[sof + 4] = 12;
  Strip failed = Call(r, true, true, true, 300);
  EXPECT_LT(failed.msg, 0);
  EXPECT_TRUE(failed.out.empty());
  EXPECT_EQ(r->nNowPosOfImage, pos) << "the read position is rolled back";
  m[sof + 4] = 8;
  Strip again = Call(r, true, true, true, 300);
  ASSERT_EQ(again.msg, 0);
  EXPECT_EQ(again.out, plain[1]);
  jpgOVReset(&id, 0);
}

TEST(JpegCropStrip, FixedHeightEndsWithPadStrips) {
  jpgOVReset(nullptr, 1);
  Page p = DocPage(128, 1024, 0, 0, 128, 1024);
  uint8_t id = 0;
  JpgCropRecord* r = Collect(&id, p, 512);
  ASSERT_NE(r, nullptr);
  const int64_t pad[3] = {255, 0, 0};
  int64_t total = 0;
  std::vector<uint8_t> out;
  for (int calls = 0; calls < 10; ++calls) {
    Strip s = Call(r, false, false, false, 512, nullptr, pad, 130, 1600);
    ASSERT_EQ(s.msg, 0) << s.status;
    total += s.lines;
    out.insert(out.end(), s.out.begin(), s.out.end());
    if (s.status == 0) break;
  }
  EXPECT_EQ(total, 1600);
  ASSERT_EQ(out.size(), 130u * 1600u);
  EXPECT_EQ(out[0], 76) << "one pad column left";
  EXPECT_EQ(out[1], p.px[0]);
  EXPECT_EQ(out[129], 76) << "and one right";
  for (size_t i = 130u * 1024; i < out.size(); ++i) ASSERT_EQ(out[i], 76) << "pad lines after the document";
  jpgOVReset(&id, 0);
}

/* JPEG strips of uneven heights stay input images of their own; the
 * changed-pixel count still runs over the page's own 128-line strips, so
 * the crop equals the whole-page crop of the same decoded lines, wherever
 * the images meet. */
TEST(JpegCropStrip, UnevenImagesCountedOnThePageGrid) {
  struct Case {
    int w, h, x0, y0, x1, y1;
    std::vector<int> heights;
    bool faint;
  } cases[] = {
      {400, 600, 60, 0, 340, 600, {150, 170, 280}, false},
      {400, 600, 60, 140, 340, 470, {150, 170, 280}, false},
      // strips that end inside an MCU row (100 lines) are not joined
      {400, 600, 100, 40, 300, 560, {100, 60, 300, 140}, false},
      // a faint paper whose top edge shows only against the lines k below,
      // at the meeting of the first two images
      {400, 600, 60, 150, 340, 450, {150, 170, 280}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y0);
    jpgOVReset(nullptr, 1);
    Page p = c.faint ? FaintDocPage(c.w, c.h, c.x0, c.y0, c.x1, c.y1) : DocPage(c.w, c.h, c.x0, c.y0, c.x1, c.y1);
    uint8_t id = 0;
    int64_t status = 0;
    std::vector<uint8_t> decoded;
    int y = 0;
    for (int n : c.heights) {
      std::vector<uint8_t> s = Encode(p, y, n);
      ASSERT_EQ(jpgOVSetInput(&id, 0, 1, 0, 0, 0, 0, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0, &status), 0) << status;
      KeptDecode d = DecodeKeep(s, 8, 0, 0, 128);
      ASSERT_EQ(d.header, 1);
      decoded.insert(decoded.end(), d.pixels.begin(), d.pixels.end());
      y += n;
    }
    JpgCropRecord* r = jpgOVGetCrop(id);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->pFirst->pNext, nullptr) << "uneven strips are images of their own";
    uint8_t* whole = nullptr;
    uint64_t size = 0;
    int64_t W = 0, H = 0, B = 0;
    ASSERT_EQ(JPGZEZoduCrop(1, 1, 0, 0, decoded.data(), 0, 8, 0, c.w, c.h, c.w, 200, 200, 0, 0, &whole, &size, 0,
                            nullptr, &W, &H, &B, &status),
              0);
    std::vector<uint8_t> ref(whole, whole + B * H);
    FreeMemoryInternal(whole);
    std::vector<uint8_t> stacked;
    for (int calls = 0;; ++calls) {
      ASSERT_LT(calls, 20);
      Strip s = Call(r, true, true, false, 0);
      ASSERT_EQ(s.msg, 0) << s.status;
      stacked.insert(stacked.end(), s.out.begin(), s.out.end());
      if (s.status == 0) break;
      ASSERT_EQ(s.status, -1036);
    }
    EXPECT_EQ(r->nDesWidth, W);
    EXPECT_EQ(r->nDesHeight, H);
    EXPECT_TRUE(stacked == ref);
    jpgOVReset(&id, 0);
  }
}
