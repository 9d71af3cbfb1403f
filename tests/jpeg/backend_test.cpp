/*
 * backend_test.cpp - the run-time libjpeg backend and the JPEG byte ids
 *
 * Each case runs in its own process (ctest), so the process-wide use-libjpeg
 * switch and the loaded library start afresh in every case.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "jpeg/backend.h"
#include "jpeg/jobs.h"
#include "jpeg/service.h"
#include "support/jpeg_pages.h"
#include "support/run_paths.h"

using namespace jpegpages;

namespace {

std::vector<uint8_t> BackendEncode(const Page& p, int qualityByte, int seq, const std::vector<uint8_t>* px = nullptr,
                                   int bpp = 0) {
  if (!bpp) bpp = p.channels * 8;
  const std::vector<uint8_t>& pixels = px ? *px : p.px;
  uint8_t id = 0;
  int64_t st = 0;
  EXPECT_EQ(jpgLibJPEGEncoderInitialize(&id, qualityByte, seq, bpp, p.width, p.height, 300, 300, &st), 0);
  EXPECT_NE(id, 0);
  EXPECT_EQ(jpgLibJPEGEncoderWriteStrip(&id, pixels.data(), p.height, p.width * bpp / 8, &st), 0);
  uint8_t* out = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &size, &st), 0);
  EXPECT_EQ(id, 0);
  std::vector<uint8_t> s;
  if (out) s.assign(out, out + size);
  FreeMemory(out);
  return s;
}

}  // namespace

TEST(JpegBackend, RefusesALibraryMissingOneName) {
  jpgLibJPEGLoadLibrary((std::string(OvRunPath("OV_STUB_MISSING_DIR")) + "libjpeg-turbo.so").c_str(), nullptr);
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 0);
  jpgSelectBackend(OvRunPath("OV_STUB_MISSING_DIR"), 0, 0);
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 0);
  EXPECT_EQ(jpgDoRunLibJPEG(0), 0) << "the own codec serves every call";
  /* and the exports' path falls back: an encoder initialise reports not loaded */
  uint8_t id = 0;
  int64_t st = 0;
  EXPECT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x1B, 0, 8, 8, 8, 300, 300, &st), -4005);
  EXPECT_EQ(st, -1015);
}

TEST(JpegBackend, CompleteLibraryInTheOwnFolderOnly) {
  /* the complete stand-in loads by its absolute path */
  jpgSelectBackend(OvRunPath("OV_STUB_COMPLETE_DIR"), 0, 0);
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 1);
  jpgLibJPEGFreeLibrary();
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 0);
  /* a folder relative to the current one is never searched */
  char* before = getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(chdir(OvRunPath("OV_STUB_COMPLETE_DIR")), 0);
  jpgSelectBackend("./", 0, 0);
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 0);
  jpgSelectBackend("", 0, 0);
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 0);
  /* the cases after this one run in the folder they started in */
  EXPECT_EQ(chdir(before), 0);
  free(before);
}

TEST(JpegBackend, DisabledBySettings) {
  jpgSelectBackend("/nonexistent/", 1, 1);
  EXPECT_EQ(jpgLibJPEGIsLoaded(), 0);
  EXPECT_EQ(jpgDoRunLibJPEG(0), 0);
  jpgDoRunLibJPEG(1);
  EXPECT_EQ(jpgDoRunLibJPEG(0), 0) << "never switched on again";
}

TEST(JpegBackend, DefaultNameByItsSonameGivesLibjpegOutput) {
  char name[20];
  EXPECT_EQ(jpgLibJPEGDefaultName(name, 5), 0);
  EXPECT_EQ(name[0], 0);
  ASSERT_EQ(jpgLibJPEGDefaultName(name, sizeof(name)), 1);
  EXPECT_STREQ(name, "libjpeg.so.62");
  jpgSelectBackend("/nonexistent/", 0, 1);
  ASSERT_EQ(jpgLibJPEGIsLoaded(), 1);
  EXPECT_EQ(jpgDoRunLibJPEG(0), 1);
  /* quality byte 0x1B: index 11 (quality 77), sampling index 1 (no subsampling) */
  Page c = MakePage(61, 37, 3, 4);
  EXPECT_EQ(BackendEncode(c, 0x1B, 1), BackendLikeEncode(c, 77, 1, 1));
  /* 0x0F: quality 98 with 2x1 luminance; gray pages too */
  EXPECT_EQ(BackendEncode(c, 0x0F, 1), BackendLikeEncode(c, 98, 2, 1));
  Page g = MakePage(40, 20, 1, 2);
  EXPECT_EQ(BackendEncode(g, 0x15, 0), BackendLikeEncode(g, 46, 1, 1));
  /* X,R,G,B input (sequence 5) codes as its R,G,B bytes */
  std::vector<uint8_t> xrgb(static_cast<size_t>(61) * 37 * 4, 0x99);
  for (int i = 0; i < 61 * 37; ++i) memcpy(&xrgb[i * 4 + 1], &c.px[i * 3], 3);
  EXPECT_EQ(BackendEncode(c, 0x1B, 5, &xrgb, 32), BackendLikeEncode(c, 77, 1, 1));

  /* decoding: whole image and strips, sequence 5 writes 0 into byte 0 */
  auto s = BackendLikeEncode(c, 90, 2, 2);
  Page ref = RefDecode(s, false);
  uint8_t id = 0;
  int64_t bits, w, h, xr, yr, st;
  ASSERT_EQ(jpgLibJPEGDecoderInitialize(&id, s.data(), s.size(), 5, &bits, &w, &h, &xr, &yr, &st), 0);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(w, 61);
  EXPECT_EQ(xr, 300);
  std::vector<uint8_t> out(static_cast<size_t>(61) * 37 * 4, 0x77);
  for (int y = 0; y < 37; y += 16) {
    uint8_t* p = out.data() + y * 61 * 4;
    ASSERT_EQ(jpgLibJPEGDecoderReadStrip(&id, &p, 16, 61 * 4, &st), 0);
  }
  ASSERT_EQ(jpgLibJPEGDecoderFinish(&id, &st), 0);
  EXPECT_EQ(id, 0);
  for (int i = 0; i < 61 * 37; ++i) {
    ASSERT_EQ(out[i * 4], 0);
    ASSERT_EQ(0, memcmp(&out[i * 4 + 1], &ref.px[i * 3], 3));
  }
  /* header query: without an id a temporary one is opened and given back */
  uint8_t none = 0;
  int64_t qb = 0, qw = 0, qh = 0, qx = 0, qy = 0;
  ASSERT_EQ(jpgLibJPEGDecoderGetImageInfo(&none, s.data(), s.size(), &qb, &qw, &qh, &qx, &qy, &st), 0);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(qb, 24);
  EXPECT_EQ(qw, 61);
  EXPECT_EQ(qh, 37);
  EXPECT_EQ(jpgLibJPEGDecoderGetImageInfo(&none, nullptr, 0, &qb, &qw, &qh, &qx, &qy, &st), -4003);
  ASSERT_EQ(jpgLibJPEGDecoderInitialize(&id, s.data(), s.size(), 4, &bits, &w, &h, &xr, &yr, &st), 0);
  ASSERT_EQ(jpgLibJPEGDecoderGetImageInfo(&id, nullptr, 0, &qb, &qw, &qh, &qx, &qy, &st), 0);
  EXPECT_EQ(qb, 32) << "an open decompression with sequence 4 reports 4 bytes per pixel";
  jpgLibJPEGDecoderFinish(&id, &st);
  /* a gray stream asked for sequence 2 comes out as 8-bit gray */
  auto gs = BackendLikeEncode(g, 80, 1, 1);
  ASSERT_EQ(jpgLibJPEGDecoderInitialize(&id, gs.data(), gs.size(), 2, &bits, &w, &h, &xr, &yr, &st), 0);
  EXPECT_EQ(bits, 8);
  jpgReset(&id, 0);
  EXPECT_EQ(id, 0);
}

TEST(JpegBackend, LibjpegErrorsEndTheOperation) {
  jpgSelectBackend("/nonexistent/", 0, 1);
  ASSERT_EQ(jpgLibJPEGIsLoaded(), 1);
  Page c = MakePage(480, 320, 3, 1);
  auto s = BackendLikeEncode(c, 80, 1, 1);
  uint8_t id = 0;
  int64_t bits, w, h, xr, yr, st = 0;
  /* not a JPEG stream: libjpeg's error exit ends the call, no slot stays open */
  std::vector<uint8_t> junk(100, 0x42);
  EXPECT_LT(jpgLibJPEGDecoderInitialize(&id, junk.data(), junk.size(), 1, &bits, &w, &h, &xr, &yr, &st), 0);
  EXPECT_EQ(id, 0);
  EXPECT_LT(st, 0);
  /* a progressive frame whose header is cut */
  std::vector<uint8_t> cut(s.begin(), s.begin() + 30);
  EXPECT_LT(jpgLibJPEGDecoderInitialize(&id, cut.data(), cut.size(), 1, &bits, &w, &h, &xr, &yr, &st), 0);
  EXPECT_EQ(id, 0);
  /* data cut in the middle: strips report a warning or an error, never crash */
  std::vector<uint8_t> half(s.begin(), s.begin() + s.size() / 2);
  ASSERT_EQ(jpgLibJPEGDecoderInitialize(&id, half.data(), half.size(), 1, &bits, &w, &h, &xr, &yr, &st), 0);
  std::vector<uint8_t> out(480 * 320 * 3);
  uint8_t* p = out.data();
  EXPECT_EQ(jpgLibJPEGDecoderReadStrip(&id, &p, 320, 480 * 3, &st), 0);
  jpgLibJPEGDecoderFinish(&id, &st);
  EXPECT_EQ(id, 0);
  /* strip operations refuse ids without a backend slot */
  uint8_t nine = 9;
  EXPECT_EQ(jpgLibJPEGEncoderWriteStrip(&nine, c.px.data(), 1, 144, &st), -4005);
  EXPECT_EQ(nine, 0);
  uint8_t none = 3;
  EXPECT_EQ(jpgLibJPEGDecoderReadStrip(&none, &p, 1, 144, &st), -4005) << "id 3 has no decompression";
}

TEST(JpegBackend, IdAboveEightIsRefusedAndReleased) {
  jpgSelectBackend("/nonexistent/", 0, 1);
  ASSERT_EQ(jpgLibJPEGIsLoaded(), 1);
  /* the first eight ids are taken by codec jobs */
  std::vector<int32_t> held(8, 0);
  for (auto& h : held) ASSERT_EQ(jpgAssignImageId(&h), 1);
  uint8_t id = 0;
  int64_t st = 0;
  EXPECT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x1B, 1, 24, 16, 16, 300, 300, &st), -4000);
  EXPECT_EQ(st, -1015);
  EXPECT_EQ(id, 0);
  int32_t next = 0;
  ASSERT_EQ(jpgAssignImageId(&next), 1);
  EXPECT_EQ(next, 9) << "the refused id was given back";
  OVJPGResetJpeg(&next);
  for (auto& h : held) OVJPGResetJpeg(&h);
  /* an encoder write of 0 lines keeps the id; finishing after fewer lines warns */
  Page c = MakePage(16, 32, 3, 1);
  ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x1B, 1, 24, 16, 32, 300, 300, &st), 0);
  EXPECT_EQ(jpgLibJPEGEncoderWriteStrip(&id, c.px.data(), 0, 48, &st), 0);
  EXPECT_NE(id, 0);
  EXPECT_EQ(jpgLibJPEGEncoderWriteStrip(&id, c.px.data(), 16, 48, &st), 0);
  uint8_t* out = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &size, &st), 0);
  EXPECT_EQ(st, -1007);
  EXPECT_EQ(id, 0);
  FreeMemory(out);
  /* all ids released at once */
  ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x1B, 1, 24, 16, 32, 300, 300, &st), 0);
  jpgReset(nullptr, 1);
  EXPECT_EQ(jpgAssign(&id, &st), 0);
  EXPECT_EQ(id, 1);
  jpgReset(&id, 0);
  jpgLibJPEGFreeLibrary();
}
