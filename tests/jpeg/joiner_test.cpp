/*
 * joiner_test.cpp - strips coded one by one and joined into one stream
 */
#include <gtest/gtest.h>

#include <cstring>

#include "jpeg/jobs.h"
#include "jpeg/joiner.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

// Codes the given rows as a complete stream of their own, with its own header and a height equal
// to lines.
std::vector<uint8_t> EncodeRows(const Page& p, int y0, int lines, int sampling) {
  int32_t id = 0;
  uint64_t size = 0;
  const int bpp = p.channels * 8;
  EXPECT_EQ(OVJPGJpegEncoderImage(&id, p.px.data() + static_cast<size_t>(y0) * p.stride(), 0, sampling, 75, bpp,
                                  p.channels == 1 ? 0 : 1, p.width, lines, p.stride(), 300, 300, &size),
            1);
  std::vector<uint8_t> out(size);
  EXPECT_EQ(OVJPGReadJFIF(&id, out.data(), size), 1);
  return out;
}

// A failed parse or decode yields a Page without pixels, so callers that compare results should
// first check that px is not empty.
Page OwnDecode(const uint8_t* s, size_t n) {
  Page p;
  int32_t id = 0;
  int64_t bits = 0, w = 0, h = 0;
  if (OVJPGWriteJFIF(&id, s, n, 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1)
    return p;
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  p.channels = bits == 8 ? 1 : 3;
  p.px.resize(static_cast<size_t>(w) * h * p.channels);
  if (OVJPGJpegDecoder(&id, p.px.data(), bits, p.channels == 1 ? 0 : 1, w * p.channels) != 1) return Page();
  return p;
}

// Gives the markers as numbers 0 to 7 in stream order. A plain byte scan works in coded data
// because an 0xFF data byte is followed by a stuffed 0x00.
std::vector<int> RestartMarkers(const uint8_t* s, size_t n) {
  std::vector<int> m;
  for (size_t i = 0; i + 1 < n; ++i)
    if (s[i] == 0xFF && s[i + 1] >= 0xD0 && s[i + 1] <= 0xD7) m.push_back(s[i + 1] - 0xD0);
  return m;
}

int FindSegment(const uint8_t* s, size_t n, uint8_t marker) {
  for (size_t i = 2; i + 3 < n;) {
    if (s[i] != 0xFF) return -1;
    if (s[i + 1] == marker) return static_cast<int>(i);
    if (s[i + 1] == 0xDA) return -1;
    i += 2 + ((s[i + 2] << 8) | s[i + 3]);
  }
  // Here -1 means absent, so callers test for a value above 0.
  return -1;
}

struct Joined {
  int rc = 0;
  std::vector<uint8_t> stream;
};

Joined Join(const std::vector<std::vector<uint8_t>>& strips, int width, int height, int stripHeight) {
  JFIFJoinRecord r;
  // The zeroed record has no buffer, which leaves the allocation to the joiner; it must be
  // released with jpgJFIFFree after the result is copied.
  memset(&r, 0, sizeof(r));
  r.nBitsPerPixel = 24;
  r.nWidth = width;
  r.nHeight = height;
  r.nStripHeight = stripHeight;
  r.nXDensity = r.nYDensity = 300;
  // -1 asks the joiner to work out the interval from the strip height; a single strip needs no
  // restarts and passes 0.
  r.nRestartInterval = strips.size() > 1 ? -1 : 0;
  Joined j;
  for (const auto& s : strips) {
    j.rc = jpgJFIFWrite(&r, s.data(), static_cast<int32_t>(s.size()), 0);
    if (j.rc != 1) break;
  }
  // The closing call brings no data and just finishes the stream. It is skipped after a failure,
  // so stream stays empty unless rc is 1.
  if (j.rc == 1) j.rc = jpgJFIFWrite(&r, nullptr, 0, 1);
  if (j.rc == 1) j.stream.assign(r.pJFIF, r.pJFIF + r.nJFIFSize);
  jpgJFIFFree(&r);
  return j;
}

}  // namespace

TEST(JpegJoiner, ThreeStripsBecomeRestartIntervals) {
  Page p = MakePage(1000, 296, 3, 5);
  std::vector<std::vector<uint8_t>> strips = {EncodeRows(p, 0, 128, 0x20), EncodeRows(p, 128, 128, 0x20),
                                              EncodeRows(p, 256, 40, 0x20)};
  Joined j = Join(strips, 1000, 296, 128);
  ASSERT_EQ(j.rc, 1);
  const uint8_t* s = j.stream.data();
  const size_t n = j.stream.size();
  ASSERT_GT(n, 4u);
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0xD8);
  EXPECT_EQ(s[n - 2], 0xFF);
  EXPECT_EQ(s[n - 1], 0xD9);
  const int dri = FindSegment(s, n, 0xDD);
  ASSERT_GT(dri, 0);
  // Factors 0x21 mean MCUs of 16 x 8 pixels: 1000 / 16 rounds up to 63 per row, 128 / 8 gives 16
  // rows, and 63 x 16 = 1008.
  EXPECT_EQ((s[dri + 4] << 8) | s[dri + 5], 1008);
  const int sof = FindSegment(s, n, 0xC0);
  ASSERT_GT(sof, 0);
  EXPECT_EQ((s[sof + 5] << 8) | s[sof + 6], 296);
  EXPECT_EQ(s[sof + 11], 0x21);
  EXPECT_EQ(RestartMarkers(s, n), (std::vector<int>{0, 1}));
  /* The joined image decodes to the stacked strips. */
  Page whole = OwnDecode(s, n);
  ASSERT_EQ(whole.height, 296);
  size_t off = 0;
  for (const auto& st : strips) {
    Page part = OwnDecode(st.data(), st.size());
    ASSERT_FALSE(part.px.empty());
    // An exact match is possible because DC prediction starts from zero after a restart marker,
    // just as at the start of a separate stream.
    EXPECT_EQ(0, memcmp(whole.px.data() + off, part.px.data(), part.px.size()));
    off += part.px.size();
  }
  Page ref = RefDecode(j.stream, false);
  ASSERT_EQ(ref.height, 296);
  EXPECT_GT(Psnr(ref.px.data(), p.px.data(), p.px.size()), 30.0);
}

TEST(JpegJoiner, TenStripsCycleTheRestartMarkers) {
  Page p = MakePage(64, 16 * 10, 3, 2);
  std::vector<std::vector<uint8_t>> strips;
  for (int i = 0; i < 10; ++i) strips.push_back(EncodeRows(p, i * 16, 16, 0));
  Joined j = Join(strips, 64, 160, 16);
  ASSERT_EQ(j.rc, 1);
  // Ten strips have nine joints, and marker numbers count modulo 8, so the ninth is 0 again.
  EXPECT_EQ(RestartMarkers(j.stream.data(), j.stream.size()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
  Page ref = RefDecode(j.stream, false);
  EXPECT_EQ(ref.height, 160);
}

TEST(JpegJoiner, OneStripKeepsItsHeaderWithoutRestarts) {
  Page p = MakePage(80, 128, 3, 4);
  auto strip = EncodeRows(p, 0, 128, 0);
  Joined j = Join({strip}, 80, 128, 128);
  ASSERT_EQ(j.rc, 1);
  EXPECT_LT(FindSegment(j.stream.data(), j.stream.size(), 0xDD), 0);
  EXPECT_TRUE(RestartMarkers(j.stream.data(), j.stream.size()).empty());
  EXPECT_EQ(j.stream[3], 0xE0);
  EXPECT_GT(FindSegment(j.stream.data(), j.stream.size(), 0xFE), 0);
  Page a = OwnDecode(j.stream.data(), j.stream.size()), b = OwnDecode(strip.data(), strip.size());
  EXPECT_EQ(a.px, b.px);
}

TEST(JpegJoiner, Refusals) {
  /* strip height not a multiple of 16 with the interval to compute */
  Page p = MakePage(64, 240, 3, 2);
  // 120 lines are not a whole number of 16-line rows, so no interval can be computed.
  Joined j = Join({EncodeRows(p, 0, 120, 0), EncodeRows(p, 120, 120, 0)}, 64, 240, 120);
  EXPECT_EQ(j.rc, -2);
  /* a caller's buffer that cannot take the next strip */
  auto s1 = EncodeRows(p, 0, 16, 0);
  // Room for a header and one strip, but not for a second strip.
  std::vector<uint8_t> buf(1024 + s1.size() + 64);
  JFIFJoinRecord r;
  memset(&r, 0, sizeof(r));
  r.pJFIF = buf.data();
  r.nBufferSize = static_cast<int32_t>(buf.size());
  r.nBitsPerPixel = 24;
  r.nWidth = 64;
  r.nHeight = 32;
  r.nStripHeight = 16;
  r.nRestartInterval = -1;
  ASSERT_EQ(jpgJFIFWrite(&r, s1.data(), static_cast<int32_t>(s1.size()), 0), 1);
  const int32_t before = r.nJFIFSize;
  // The refused call must leave both the size and the bytes as they were, so the caller still
  // holds the first strip intact.
  std::vector<uint8_t> copy(buf);
  EXPECT_EQ(jpgJFIFWrite(&r, s1.data(), static_cast<int32_t>(s1.size()), 0), -6);
  EXPECT_EQ(r.nJFIFSize, before);
  EXPECT_EQ(copy, buf);
  jpgJFIFFree(&r);
  /* bad record values */
  JFIFJoinRecord bad;
  memset(&bad, 0, sizeof(bad));
  EXPECT_EQ(jpgJFIFWrite(&bad, nullptr, 0, 1), -2); /* width 0 */
  EXPECT_EQ(jpgJFIFWrite(nullptr, nullptr, 0, 1), -2);
}

TEST(JpegJoiner, RestartIntervalPerSampling) {
  int32_t iv = -1;
  EXPECT_EQ(jpgJFIFGetDRI(16, 24, 100, 16, &iv), 1);
  // Sampling 16 means MCUs of 16 x 8: 7 across and 2 down. 32 means 8 x 16, giving 13 x 1, and 48
  // means 16 x 16, giving 7 x 1. These codes differ from the encoder's argument, where 0x20
  // produced the 16 x 8 layout in the three-strip test.
  EXPECT_EQ(iv, 14);
  EXPECT_EQ(jpgJFIFGetDRI(32, 24, 100, 16, &iv), 1);
  EXPECT_EQ(iv, 13);
  EXPECT_EQ(jpgJFIFGetDRI(48, 24, 100, 16, &iv), 1);
  EXPECT_EQ(iv, 7);
  EXPECT_EQ(jpgJFIFGetDRI(48, 8, 100, 16, &iv), 1);
  // Gray data has 8 x 8 MCUs whatever the sampling says: 13 x 2 = 26.
  EXPECT_EQ(iv, 26);
  EXPECT_EQ(jpgJFIFGetDRI(0, 1, 100, 16, &iv), -4);
  EXPECT_EQ(jpgJFIFGetDRI(0, 24, 100, 120, &iv), -2);
  EXPECT_EQ(jpgJFIFGetDRI(7, 24, 100, 16, &iv), -2);
  // 8192 MCUs across times 32 down is 262144, which the 16-bit restart interval cannot hold.
  EXPECT_EQ(jpgJFIFGetDRI(0, 8, 65535, 256, &iv), -2); /* more than 65535 MCUs */
}

TEST(JpegJoiner, BareDataGetsTheWholeHeader) {
  /* Entropy-coded data of a gray stream, header written by the joiner. */
  Page p = MakePage(32, 16, 1, 8);
  int32_t id = 0;
  uint64_t size = 0;
  ASSERT_EQ(OVJPGJpegEncoderImage(&id, p.px.data(), 0, 0, 75, 8, 0, 32, 16, 32, 300, 300, &size), 1);
  std::vector<uint8_t> s(size);
  ASSERT_EQ(OVJPGReadJFIF(&id, s.data(), size), 1);
  /* the quantisation table and the data after the scan header */
  const int dqt = FindSegment(s.data(), s.size(), 0xDB);
  ASSERT_GT(dqt, 0);
  uint8_t quant[64];
  // The table values start 5 bytes in, after the marker, the length and the table byte, and are
  // passed on in the order the stream stores them.
  memcpy(quant, &s[dqt + 5], 64);
  size_t sos = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == 0xDA) {
      // The coded data starts right behind the scan header; the piece handed over below runs to
      // the end of the stream and so includes the end marker.
      sos = i + 2 + ((s[i + 2] << 8) | s[i + 3]);
      break;
    }
  JFIFJoinRecord r;
  memset(&r, 0, sizeof(r));
  r.nBitsPerPixel = 8;
  r.nWidth = 32;
  r.nHeight = 16;
  r.nXDensity = r.nYDensity = 300;
  r.nQuantOrder = 1;
  r.pQuantLuma = quant;
  // Data and the closing flag go in one call. The data carries no header, so size, density and
  // quantisation come from the record, and equal pixels show that the written tables fit the data.
  ASSERT_EQ(jpgJFIFWrite(&r, s.data() + sos, static_cast<int32_t>(s.size() - sos), 1), 1);
  std::vector<uint8_t> joined(r.pJFIF, r.pJFIF + r.nJFIFSize);
  jpgJFIFFree(&r);
  Page a = OwnDecode(joined.data(), joined.size()), b = OwnDecode(s.data(), s.size());
  ASSERT_FALSE(a.px.empty());
  EXPECT_EQ(a.px, b.px);
}
