/*
 * jobs_test.cpp - job ids, strip rules, damaged streams, Exif and the service layer
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "frame/log.h"
#include "jpeg/codec.h"
#include "jpeg/jobs.h"
#include "jpeg/service.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

// The size reported by the encode call is used unchanged for the read, because OVJPGReadJFIF
// refuses a buffer even one byte short and drops the stream. Checks are EXPECT rather than ASSERT
// since a helper that returns a value cannot use the fatal form.
std::vector<uint8_t> Encode(const Page& p, int quality = 75, int sampling = 0, int seq = -1) {
  int32_t id = 0;
  uint64_t size = 0;
  // Default sequence: 0 for one channel, 1 otherwise. A caller that passes 0 for a colour page
  // gets a stream with an Adobe APP14 segment, which HeaderFields relies on.
  if (seq < 0) seq = p.channels == 1 ? 0 : 1;
  EXPECT_EQ(OVJPGJpegEncoderImage(&id, p.px.data(), 0, sampling, quality, p.channels * 8, seq, p.width, p.height,
                                  p.stride(), 300, 300, &size),
            1);
  std::vector<uint8_t> out(size);
  EXPECT_EQ(OVJPGReadJFIF(&id, out.data(), size), 1);
  return out;
}

/* Parses and decodes a whole stream; the result of the first failing step. */
int DecodeAll(const std::vector<uint8_t>& s, std::vector<uint8_t>* out = nullptr) {
  int32_t id = 0;
  int64_t bits = 0, w = 0, h = 0;
  int rc = OVJPGWriteJFIF(&id, s.data(), s.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
  // When parsing fails there must be no job left behind, so the id has to be 0 here and needs no
  // reset.
  if (rc != 1) {
    EXPECT_EQ(id, 0);
    return rc;
  }
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * (bits / 8));
  rc = OVJPGJpegDecoder(&id, buf.data(), bits, bits == 8 ? 0 : 1, w * (bits / 8));
  EXPECT_EQ(id, 0);
  // The pixels are handed out whatever the result code is, so a caller must look at the return
  // value before trusting them.
  if (out) *out = buf;
  return rc;
}

// Walks the header from just behind SOI. A segment's length field counts its own two bytes but not
// the marker, so the step is 2 + length: an APP0 of length 16 at offset 2 leads to offset 20. The
// walk ends at the scan header, as entropy-coded data has no lengths to follow. 0 can mean "not
// found" because offset 0 holds SOI.
size_t Segment(const std::vector<uint8_t>& s, uint8_t marker) {
  for (size_t i = 2; i + 3 < s.size();) {
    if (s[i] != 0xFF) return 0;
    if (s[i + 1] == marker) return i;
    if (s[i + 1] == 0xDA) return 0;
    i += 2 + ((s[i + 2] << 8) | s[i + 3]);
  }
  return 0;
}

// The stream must hold at least the two SOI bytes; everything behind them moves back by the size
// of the segment.
std::vector<uint8_t> InsertAfterSOI(const std::vector<uint8_t>& s, const std::vector<uint8_t>& seg) {
  std::vector<uint8_t> o(s.size() + seg.size());
  memcpy(o.data(), s.data(), 2);
  memcpy(o.data() + 2, seg.data(), seg.size());
  memcpy(o.data() + 2 + seg.size(), s.data() + 2, s.size() - 2);
  return o;
}

std::vector<uint8_t> ExifSegment(const std::vector<uint8_t>& tiff) {
  static const uint8_t head[10] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> seg(10 + tiff.size());
  memcpy(seg.data(), head, 10);
  memcpy(seg.data() + 10, tiff.data(), tiff.size());
  // The length leaves out the two marker bytes: 8 bytes of TIFF data make an 18-byte segment with
  // length 16. Offsets inside the TIFF data count from byte 10 of the segment.
  const size_t len = seg.size() - 2;
  seg[2] = static_cast<uint8_t>(len >> 8);
  seg[3] = static_cast<uint8_t>(len);
  return seg;
}

/* A gray stream of width x 8 pixels with quantisation 1, a DC table and an
 * AC table of one 1-bit code each (code 0 with the given symbol), and the
 * given entropy-coded bytes. */
std::vector<uint8_t> OneCodeStream(int width, uint8_t dcSymbol, uint8_t acSymbol, const std::vector<uint8_t>& data) {
  // SOI and the start of the quantisation segment; 0x43 is 67, which is 2 length bytes, 1 table
  // byte and the 64 entries that follow.
  std::vector<uint8_t> s = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  s.insert(s.end(), 64, 1);
  // One component with 1 x 1 sampling and a height of 8, so the stream holds one row of blocks:
  // width 8 is one block, width 64 is eight.
  const uint8_t frame[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(width), 0x01, 0x01, 0x11, 0x00};
  s.insert(s.end(), frame, frame + sizeof(frame));
  // Class 0 is the DC table and class 1 the AC table, held in the high four bits. Length 0x14 is
  // 20: 2 length bytes, the class byte, 16 counts and one symbol. The trailing 1 in the head is
  // the count of 1-bit codes, the 15 zeros the other counts.
  for (int cls = 0; cls < 2; ++cls) {
    const uint8_t head[] = {0xFF, 0xC4, 0x00, 0x14, static_cast<uint8_t>(cls << 4), 1};
    s.insert(s.end(), head, head + sizeof(head));
    s.insert(s.end(), 15, 0);
    s.push_back(cls == 0 ? dcSymbol : acSymbol);
  }
  const uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  s.insert(s.end(), scan, scan + sizeof(scan));
  s.insert(s.end(), data.begin(), data.end());
  s.push_back(0xFF);
  s.push_back(0xD9);
  return s;
}

/* The library's debug log in a folder of its own, for the length of a test. */
class DebugLogCapture {
 public:
  // The log level and path are globals of the library, so their old values are kept for the
  // destructor. The template passed to mkdtemp must be a writable array, as the call fills in its
  // last six characters.
  DebugLogCapture() : savedLevel_(nDebugLevel), savedPath_(DebugPath) {
    char dir[] = "/tmp/jpglogXXXXXX";
    dir_ = mkdtemp(dir);
    snprintf(DebugPath, sizeof DebugPath, "%s/", dir_.c_str());
    nDebugLevel = 1;
  }
  // Both globals are put back before the folder goes, so no later log line is directed into a
  // removed folder. The error_code form of remove_all reports failure without throwing out of a
  // destructor.
  ~DebugLogCapture() {
    nDebugLevel = savedLevel_;
    snprintf(DebugPath, sizeof DebugPath, "%s", savedPath_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Opens the file afresh on each call and gives an empty string when nothing was logged and the
  // file does not exist.
  std::string Text() const {
    std::ifstream f(dir_ + "/DebugLog.Log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void Clear() const { std::filesystem::remove(dir_ + "/DebugLog.Log"); }

 private:
  uint32_t savedLevel_;
  std::string savedPath_;
  std::string dir_;
};

}  // namespace

/* Damage in a block's DC difference is reported under the DC step's own
 * name; damage in the AC run that follows under the MCU decoder's. A DC
 * category of 16 is the largest a difference can have and still decodes. */
TEST(JpegJobs, DamagedDCDifferencesAreLoggedByTheDCStep) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    int expect;
    const char* logName; /* function named on the damage line, or null */
  };
  // With one code of a single 0 bit, 0x80 fails at its first bit. In the 64-pixel stream a block
  // takes two bits, so one byte serves four blocks and the fifth finds no DC code. Symbol 0xF0
  // skips 16 coefficients: the position goes 1, 17, 33, 49, 65 and leaves the 64-entry block.
  const Case cases[] = {
      {"DC code that matches no code", OneCodeStream(8, 0, 0x00, {0x80}), -301, "jpgDecodingDCFirst"},
      {"DC category 17", OneCodeStream(8, 17, 0x00, {0x00}), -301, "jpgDecodingDCFirst"},
      {"DC code behind the data", OneCodeStream(64, 0, 0x00, {0x00}), -301, "jpgDecodingDCFirst"},
      {"zero runs past the end of the block", OneCodeStream(8, 0, 0xF0, {0x00, 0x00}), -301, "jpgDecodingHuff"},
      /* code 0, value 1000 0000 0000 0000 (+32768), end of block */
      {"DC category 16", OneCodeStream(8, 16, 0x00, {0x40, 0x00, 0x00}), 1, nullptr},
  };
  DebugLogCapture log;
  for (const Case& c : cases) {
    // Without this, the damage line of an earlier case could satisfy the search in a later one.
    log.Clear();
    std::vector<uint8_t> out;
    EXPECT_EQ(DecodeAll(c.stream, &out), c.expect) << c.what;
    const std::string text = log.Text();
    const std::string damage = "Error!!Damaged Jpeg data. MSGOut: -301";
    // Both names are searched in every case, so the wrong function reporting the damage fails as
    // well as the right one keeping quiet. With a null logName neither may appear.
    for (const char* name : {"jpgDecodingDCFirst", "jpgDecodingHuff"}) {
      const bool want = c.logName && strcmp(name, c.logName) == 0;
      EXPECT_EQ(text.find(std::string("] ") + name + " " + damage) != std::string::npos, want)
          << c.what << " / " << name << "\n" << text;
    }
    if (c.expect == 1) {
      ASSERT_EQ(out.size(), 64u) << c.what;
      // A DC of 32768 with quantiser 1 adds 32768 / 8 = 4096 to every pixel, far above the range,
      // so the clamp must give 255.
      for (uint8_t v : out) EXPECT_EQ(v, 255) << c.what;
    }
  }
}

TEST(JpegJobs, IdsAreBoundedAndReleased) {
  // Id -1 releases every job, so the count of 64 below starts from an empty table even if an
  // earlier test left a job open.
  int32_t all = -1;
  OVJPGResetJpeg(&all);
  std::vector<int32_t> ids(64, 0);
  for (auto& id : ids) ASSERT_EQ(jpgAssignImageId(&id), 1);
  int32_t extra = 0;
  // The 65th request finds no free slot: it fails with -8 and leaves the id at 0.
  EXPECT_EQ(jpgAssignImageId(&extra), -8);
  EXPECT_EQ(extra, 0);
  all = -1;
  EXPECT_EQ(OVJPGResetJpeg(&all), 1);
  EXPECT_EQ(jpgAssignImageId(&extra), 1);
  // Assignment starts again from the lowest id once the slots are released.
  EXPECT_EQ(extra, 1);
  OVJPGResetJpeg(&extra);
  /* ids outside 1-64 have no slot */
  for (int32_t bad : {0, 65, 1000, -5}) {
    // The id is set again before each call because the calls take it by pointer and may clear it,
    // as a refused strip does in StripRules.
    int32_t id = bad;
    int64_t b, w, h;
    EXPECT_EQ(OVJPGGetJFIFInfo(&id, &b, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -6);
    id = bad;
    uint64_t size;
    uint8_t px = 0;
    EXPECT_EQ(OVJPGWriteStrip(&id, &px, 0, 1, 1, &size), -6);
    id = bad;
    EXPECT_EQ(OVJPGJpegDecoderStrip(&id, &px, 8, 0, 0, 1, 1), -6);
    id = bad;
    EXPECT_EQ(OVJPGReadJFIF(&id, &px, 1), -6);
  }
  EXPECT_EQ(OVJPGResetJpeg(nullptr), 1);
}

// Two kinds of refusal: -2 for a value out of range or a missing pointer, -4 for a format the
// encoder does not offer. Quality runs to 100, and a width of 65536 does not fit the 16-bit field
// of the frame header. No refusal may leave an id behind.
TEST(JpegJobs, EncoderSetUpRefusals) {
  int32_t id = 0;
  EXPECT_EQ(OVJPGJpegEncoder(&id, 0, 0x08, 75, 24, 1, 10, 10, 300, 300), -2);
  EXPECT_EQ(OVJPGJpegEncoder(&id, 0, 0, 101, 24, 1, 10, 10, 300, 300), -2);
  EXPECT_EQ(OVJPGJpegEncoder(&id, 0, 0, -1, 24, 1, 10, 10, 300, 300), -2);
  EXPECT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 16, 1, 10, 10, 300, 300), -4);
  EXPECT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 24, 6, 10, 10, 300, 300), -4);
  EXPECT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 24, 1, 65536, 10, 300, 300), -4);
  EXPECT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 24, 1, 0, 10, 300, 300), -2);
  EXPECT_EQ(OVJPGJpegEncoder(nullptr, 0, 0, 75, 24, 1, 10, 10, 300, 300), -2);
  EXPECT_EQ(id, 0);
  /* height 0: not known in advance, held as 65535 */
  ASSERT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 8, 0, 300, 300), 1);
  // 65535 is the largest height the frame header can carry.
  EXPECT_EQ(jpgJobOf(id)->height, 65535);
  OVJPGResetJpeg(&id);
}

TEST(JpegJobs, StripRules) {
  Page p = MakePage(40, 100, 1);
  int32_t id = 0;
  // Starts at 7 so that the 0 expected after the refusal proves that the call wrote it.
  uint64_t size = 7;
  ASSERT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 100, 300, 300), 1);
  EXPECT_EQ(OVJPGWriteStrip(&id, p.px.data(), 0, 24, 40, &size), -2) << "24 lines that do not reach the end";
  EXPECT_EQ(id, 0);
  EXPECT_EQ(size, 0u);
  /* strips of 32 lines and a last one of 4; out of order is refused */
  ASSERT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 100, 300, 300), 1);
  // A strip that is not the last reports size 0; the length of the stream is known once the final
  // strip is in.
  ASSERT_EQ(OVJPGWriteStrip(&id, p.px.data(), 0, 32, 40, &size), 1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(OVJPGWriteStrip(&id, p.px.data() + 64 * 40, 64, 32, 40, &size), -2) << "a gap";
  ASSERT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 100, 300, 300), 1);
  for (int y = 0; y < 96; y += 32) ASSERT_EQ(OVJPGWriteStrip(&id, p.px.data() + y * 40, y, 32, 40, &size), 1);
  ASSERT_EQ(OVJPGWriteStrip(&id, p.px.data() + 96 * 40, 96, 4, 40, &size), 1);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> strips(size);
  /* a buffer one byte too small: refused, and the stream is gone */
  EXPECT_EQ(OVJPGReadJFIF(&id, strips.data(), size - 1), -2);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(OVJPGReadJFIF(&id, strips.data(), size), -6);
  /* strip-wise coding gives the same stream as the whole image */
  ASSERT_EQ(OVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 40, 100, 300, 300), 1);
  for (int y = 0; y < 96; y += 32) ASSERT_EQ(OVJPGWriteStrip(&id, p.px.data() + y * 40, y, 32, 40, &size), 1);
  ASSERT_EQ(OVJPGWriteStrip(&id, p.px.data() + 96 * 40, 96, 4, 40, &size), 1);
  ASSERT_EQ(OVJPGReadJFIF(&id, strips.data(), size), 1);
  // Encode uses the same quality, sampling, sequence and density, so the two streams must agree
  // byte for byte.
  EXPECT_EQ(strips, Encode(p));
}

TEST(JpegJobs, HeaderQueries) {
  Page p = MakePage(20, 20, 3);
  auto s = Encode(p, 75, 0x30);
  int64_t v[10];
  // With the header-only flag set to 1 no job is made and the id pointer may be null. With the
  // flag at 0 the same null pointer is refused with -2, as checked further down.
  ASSERT_EQ(OVJPGWriteJFIF(nullptr, s.data(), s.size(), 1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                           &v[8], &v[9]),
            1);
  EXPECT_EQ(v[0], 24);
  EXPECT_EQ(v[1], 20);
  EXPECT_EQ(v[2], 20);
  EXPECT_EQ(v[3], 300);
  EXPECT_EQ(v[5], 4); /* 2 x 2 MCUs of 16 x 16 */
  // v[6] and v[7] are the number of restart segments and the MCUs in each; without a restart
  // interval the image counts as one segment and the interval is 0.
  EXPECT_EQ(v[6], 1);
  EXPECT_EQ(v[7], 0);
  EXPECT_EQ(v[8], 16);
  EXPECT_EQ(v[9], 16);
  /* 20 pixels with 16 x 16 MCUs: the edge MCUs go through the scratch block */
  std::vector<uint8_t> out;
  ASSERT_EQ(DecodeAll(s, &out), 1);
  Page ref = RefDecode(s, true);
  // Compared with the source page, not with another decoder, so the limit has to leave room for
  // the loss of coding at quality 75 with halved chroma.
  EXPECT_GT(Psnr(out.data(), p.px.data(), out.size()), 25.0);
  EXPECT_EQ(OVJPGWriteJFIF(nullptr, s.data(), s.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr),
            -2);
  int32_t id = 0;
  EXPECT_EQ(OVJPGWriteJFIF(&id, nullptr, 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
            -2);
}

TEST(JpegJobs, RestartSegmentsCutByStrips) {
  /* restart interval 4, 10 MCUs per row: segments start at columns 0, 4, 8, 2, 6 */
  Page p = MakePage(80, 64, 1, 9);
  auto s = RefEncode(p, 85, 1, 1, -4);
  std::vector<uint8_t> whole;
  ASSERT_EQ(DecodeAll(s, &whole), 1);
  Page ref = RefDecode(s, true);
  // Two decoders may round the inverse transform and colour steps differently, so small
  // differences are allowed here, while the strip-wise result below must match exactly.
  EXPECT_LE(MaxAbsDiff(whole.data(), ref.px.data(), whole.size()), 2);
  int32_t id = 0;
  int64_t bits, w, h, strips, perStrip;
  ASSERT_EQ(OVJPGWriteJFIF(&id, s.data(), s.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, &strips, &perStrip,
                           nullptr, nullptr),
            1);
  // 80 x 64 pixels are 10 x 8 = 80 MCUs, and 80 / 4 gives 20 segments.
  EXPECT_EQ(strips, 20);
  EXPECT_EQ(perStrip, 4);
  std::vector<uint8_t> byStrips(whole.size());
  // 16 lines are two MCU rows, or 20 MCUs, which is five segments. The third of them covers MCUs 8
  // to 11 and so runs across the end of a row. The last strip releases the job.
  for (int y = 0; y < 64; y += 16) ASSERT_EQ(OVJPGJpegDecoderStrip(&id, byStrips.data() + y * 80, 8, 0, y, 16, 80), 1);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(byStrips, whole);
}

TEST(JpegJobs, DamagedAndUnsupportedStreams) {
  Page g = MakePage(24, 16, 1, 4);
  const auto good = Encode(g);
  // The untouched stream has to decode first; otherwise a failing case would say nothing about its
  // own edit.
  ASSERT_EQ(DecodeAll(good), 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> s;
    int expect;
  };
  std::vector<Case> cases;
  // Each case edits its own copy of the good stream, so a case holds a single kind of damage and
  // the order of cases does not matter.
  auto with = [&](const char* what, int expect, auto edit) {
    std::vector<uint8_t> s = good;
    edit(s);
    cases.push_back({what, s, expect});
  };
  // Offsets count from the marker. In the frame segment byte 4 is the precision, 9 the component
  // count, 11 the sampling factors and 12 the quantisation slot. In a Huffman segment byte 4 is
  // class and id, and bytes 5 to 20 are the counts for code lengths 1 to 16.
  const size_t sof = Segment(good, 0xC0), dqt = Segment(good, 0xDB), dht = Segment(good, 0xC4);
  ASSERT_TRUE(sof && dqt && dht);
  with("progressive frame", -4, [&](auto& s) { s[sof + 1] = 0xC2; });
  with("arithmetic frame", -4, [&](auto& s) { s[sof + 1] = 0xC9; });
  with("12-bit frame", -4, [&](auto& s) { s[sof + 4] = 12; });
  with("two components", -4, [&](auto& s) { s[sof + 9] = 2; });
  with("sampling factor 3", -4, [&](auto& s) { s[sof + 11] = 0x31; });
  with("sampling factor 0", -4, [&](auto& s) { s[sof + 11] = 0x10; });
  with("quantisation slot 5", -302, [&](auto& s) { s[sof + 12] = 5; });
  with("16-bit quantisation table", -4, [&](auto& s) { s[dqt + 4] = 0x10; });
  // One table needs 2 + 1 + 64 = 67 bytes, so 66 cuts off its last entry.
  with("quantisation length", -302, [&](auto& s) { s[dqt + 3] = 66; });
  with("Huffman table id 4", -302, [&](auto& s) { s[dht + 4] = 0x04; });
  with("Huffman counts beyond the segment", -302, [&](auto& s) { s[dht + 5 + 15] = 200; });
  // One bit allows two codes, so a count of three cannot be built into a table.
  with("over-full Huffman code", -302, [&](auto& s) { s[dht + 5] = 3; });
  with("scan names a missing table", -302, [&](auto& s) {
    for (size_t i = 0; i + 6 < s.size(); ++i)
      if (s[i] == 0xFF && s[i + 1] == 0xDA) {
        // Byte 6 behind the scan marker holds the DC and AC table numbers of the first component;
        // 0x22 asks for table 2 of both classes.
        s[i + 6] = 0x22;
        break;
      }
  });
  with("segment beyond the stream", -302, [&](auto& s) { s.resize(dqt + 20); });
  with("no scan data", -302, [&](auto& s) {
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == 0xFF && s[i + 1] == 0xDA) {
        const size_t end = i + 2 + ((s[i + 2] << 8) | s[i + 3]);
        // Keeps everything up to the end of the scan header and puts the end marker straight
        // behind it.
        s.resize(end);
        s.push_back(0xFF);
        s.push_back(0xD9);
        break;
      }
  });
  with("XMP in APP1", -302, [&](auto& s) {
    s = InsertAfterSOI(s, {0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', 0, 0});
  });
  // The directory offset 0xFFFFFF00 lies close to the 32-bit limit, so a bounds check that adds to
  // it in 32 bits could wrap and pass.
  with("Exif directory beyond the segment", -302,
       [&](auto& s) { s = InsertAfterSOI(s, ExifSegment({'M', 'M', 0, 0x2A, 0xFF, 0xFF, 0xFF, 0x00})); });
  with("Exif entries beyond the segment", -302,
       [&](auto& s) { s = InsertAfterSOI(s, ExifSegment({'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0xFF, 0xFF})); });
  // One entry of type 5, a rational, whose 8-byte value is said to lie at offset 0x7FFFFFF0.
  with("Exif rational beyond the segment", -302, [&](auto& s) {
    s = InsertAfterSOI(s, ExifSegment({'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 1, 0x01, 0x1A, 0, 5, 0, 0, 0, 1, 0x7F, 0xFF,
                                       0xFF, 0xF0, 0, 0, 0, 0}));
  });
  // Takes away the end marker and 18 bytes of coded data, which is damage; losing just the end
  // marker, as in the next case, still decodes because the blocks are complete.
  with("truncated data", -301, [&](auto& s) { s.resize(s.size() - 20); });
  with("without end marker", 1, [&](auto& s) { s.resize(s.size() - 2); });
  for (const Case& c : cases) EXPECT_EQ(DecodeAll(c.s), c.expect) << c.what;

  /* A hand-made 8 x 8 stream whose zero runs move past the end of the block. */
  std::vector<uint8_t> run = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  run.insert(run.end(), 64, 1);
  const uint8_t rest[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
                          0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,
                          0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0,
                          0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xD9};
  run.insert(run.end(), rest, rest + sizeof(rest));
  EXPECT_EQ(DecodeAll(run), -301);
}

TEST(JpegJobs, HeaderFields) {
  Page g = MakePage(16, 16, 1);
  auto s = Encode(g);
  const size_t app0 = Segment(s, 0xE0);
  ASSERT_TRUE(app0);
  // Byte 11 is the density unit, followed by the two 16-bit densities. 118 dots per centimetre
  // times 2.54 is 299.72, which must come out rounded as 300.
  s[app0 + 11] = 2; /* dots per centimetre */
  s[app0 + 12] = 0;
  s[app0 + 13] = 118;
  s[app0 + 14] = 0;
  s[app0 + 15] = 118;
  int64_t x = 0, y = 0, b, w, h;
  ASSERT_EQ(OVJPGWriteJFIF(nullptr, s.data(), s.size(), 1, &b, &w, &h, &x, &y, nullptr, nullptr, nullptr, nullptr,
                           nullptr),
            1);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 300);
  /* Adobe transform 1 is YCbCr, transform 0 is R, G, B */
  Page c = MakePage(16, 16, 3);
  // Sequence 0 on a colour page stores the channels without a YCbCr step, which the stream marks
  // with an Adobe segment of transform 0.
  auto a = Encode(c, 75, 0, 0);
  const size_t app14 = Segment(a, 0xEE);
  ASSERT_TRUE(app14);
  OVJPGJob job{};
  jpgClearJob(&job);
  ASSERT_EQ(jpgReadJFIFInfo(&job, a.data(), a.size(), 0), 1);
  // The field is 1 for transform 0 and 0 for transform 1, so it flags untransformed colour and not
  // the mere presence of the segment.
  EXPECT_EQ(job.adobe, 1);
  jpgClearJob(&job);
  a[app14 + 15] = 1;
  ASSERT_EQ(jpgReadJFIFInfo(&job, a.data(), a.size(), 0), 1);
  EXPECT_EQ(job.adobe, 0);
  jpgClearJob(&job);
  /* a progressive header can still be read when another decoder stands behind */
  auto p = Encode(g);
  p[Segment(p, 0xC0) + 1] = 0xC2;
  const int infoRc = OVJPGWriteJFIF(nullptr, p.data(), p.size(), 1, &b, &w, &h, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
  // Both outcomes are valid; which one applies depends on whether the library can hand the stream
  // to the other decoder.
  if (jpgDoRunLibJPEG(0)) {
    EXPECT_EQ(infoRc, 1);
    EXPECT_EQ(w, 16);
  } else {
    EXPECT_EQ(infoRc, -4);
  }
}

TEST(JpegExif, RoundTripAndPlacement) {
  Page g = MakePage(16, 16, 1);
  auto s = Encode(g);
  uint8_t info[576] = {};
  std::string sw(300, 'S');
  // Fills the 256-byte first field to its end, leaving no terminating zero; the second text starts
  // at byte 256.
  memcpy(info, sw.data(), 256);
  strcpy(reinterpret_cast<char*>(info + 256), "Jo");
  std::vector<uint8_t> dst(s.size() + 600);
  uint64_t n = 0;
  ASSERT_EQ(OVJPGWriteEXIFImageInfo(info, s.data(), s.size(), dst.data(), &n), 1);
  dst.resize(n);
  /* SOI, APP0, then the new APP1 */
  const size_t app1 = Segment(dst, 0xE1);
  EXPECT_EQ(app1, 2u + 18u);
  // The 22 fixed bytes are length 2, Exif identifier 6, TIFF header 8, entry count 2 and
  // next-directory offset 4. Each text adds a 12-byte entry, its characters and a zero, which
  // gives 306 here.
  EXPECT_EQ((dst[app1 + 2] << 8) | dst[app1 + 3], 22 + 13 + 256 + 13 + 2);
  uint8_t back[576] = {};
  ASSERT_EQ(OVJPGReadEXIFImageInfo(back, dst.data(), dst.size()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), strnlen(reinterpret_cast<char*>(back), 256)), sw.substr(0, 256));
  EXPECT_STREQ(reinterpret_cast<char*>(back + 256), "Jo");
  EXPECT_EQ(DecodeAll(dst), 1);
  /* in place, replacing the segment just written */
  std::vector<uint8_t> again(dst.size() + 600);
  memcpy(again.data(), dst.data(), dst.size());
  uint8_t info2[576] = {};
  strcpy(reinterpret_cast<char*>(info2 + 256), "Artist only");
  // Source and destination are the same buffer, so it needs spare room behind the stream for a
  // segment that grows.
  ASSERT_EQ(OVJPGWriteEXIFImageInfo(info2, again.data(), dst.size(), again.data(), &n), 1);
  again.resize(n);
  // Counted from the original stream, not from dst: the old APP1 must be gone. The growth is 2
  // marker bytes, 22 fixed bytes, 13 for the entry and its zero, and 11 characters.
  EXPECT_EQ(n, s.size() + 2 + 22 + 13 + 11);
  // The 0x55 pattern makes it visible which fields the reader leaves alone.
  memset(back, 0x55, sizeof(back));
  ASSERT_EQ(OVJPGReadEXIFImageInfo(back, again.data(), again.size()), 1);
  EXPECT_EQ(back[0], 0x55) << "no Software entry: that field is left alone";
  EXPECT_STREQ(reinterpret_cast<char*>(back + 256), "Artist only");
  /* a stream without APP1 leaves the record unchanged */
  memset(back, 0x55, sizeof(back));
  ASSERT_EQ(OVJPGReadEXIFImageInfo(back, s.data(), s.size()), 1);
  EXPECT_EQ(back[0], 0x55);
  /* counts and offsets beyond the segment */
  std::vector<uint8_t> bad = InsertAfterSOI(
      s, ExifSegment({'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 1, 0x01, 0x31, 0, 2, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 26, 0, 0,
                      0, 0}));
  EXPECT_EQ(OVJPGReadEXIFImageInfo(back, bad.data(), bad.size()), -302);
  // Little-endian this time, with a count of 0x7FFF entries of 12 bytes each where 10 bytes
  // remain.
  std::vector<uint8_t> many =
      InsertAfterSOI(s, ExifSegment({'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(OVJPGReadEXIFImageInfo(back, many.data(), many.size()), -302);
  EXPECT_EQ(OVJPGReadEXIFImageInfo(back, nullptr, 5), -2);
  std::vector<uint8_t> noSoi(10, 0x11);
  EXPECT_EQ(OVJPGReadEXIFImageInfo(back, noSoi.data(), noSoi.size()), -302);
}

// The mapping returns the message code and writes the status separately. Damage in the coded data,
// -301, gives message 0 with status -1007, since an image is still delivered. Codes without an
// entry of their own, such as 5 and 0, give 0 for both.
TEST(JpegService, ResultMapping) {
  struct Case {
    int code;
    int64_t msg, status;
  } cases[] = {{1, 0, 0},          {-2, -4003, -1007}, {-3, -4004, -1015}, {-4, -4002, -1007}, {-6, -4005, -1015},
               {-9, -4001, -1012}, {-10, -4003, -1013}, {-301, 0, -1007},  {-302, -4005, -1007}, {-8, -4000, -1007},
               {5, 0, 0},          {0, 0, 0}};
  for (const Case& c : cases) {
    int64_t status = 99;
    EXPECT_EQ(jpgMapStatus(c.code, &status), c.msg) << c.code;
    EXPECT_EQ(status, c.status) << c.code;
  }
  EXPECT_EQ(jpgQualityOf(0x0F), 98);
  // Bits 4 and 5 choose the sampling: 0, 1, 2 and 3 become 32, 0, 16 and 48. 0x40 lies outside
  // them and gives 255, which jpgEncoder turns down in EncoderChecks.
  EXPECT_EQ(jpgSamplingOf(0x0F), 32);
  EXPECT_EQ(jpgSamplingOf(0x1F), 0);
  EXPECT_EQ(jpgSamplingOf(0x2F), 16);
  EXPECT_EQ(jpgSamplingOf(0x3F), 48);
  EXPECT_EQ(jpgSamplingOf(0x40), 255);
  EXPECT_EQ(jpgAltCodecAvailable(), 0);
}

TEST(JpegService, EncoderChecks) {
  Page g = MakePage(16, 16, 1);
  uint8_t* out = nullptr;
  uint64_t size = 99;
  int64_t status = 77;
  // Without a size pointer the call returns before it writes the status; with one, a refusal also
  // sets the size to 0.
  EXPECT_EQ(jpgEncoder(g.px.data(), &out, 0, 0x1F, 8, 0, 16, 16, 16, 300, 300, nullptr, &status), -4003);
  EXPECT_EQ(status, 77) << "status untouched without a size pointer";
  EXPECT_EQ(jpgEncoder(g.px.data(), &out, 0, 0x1F, 8, 6, 16, 16, 16, 300, 300, &size, &status), -4002);
  EXPECT_EQ(status, -1006);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(jpgEncoder(g.px.data(), &out, 0, 0x40, 8, 0, 16, 16, 16, 300, 300, &size, &status), -4003);
  EXPECT_EQ(status, -1007);
  // The stride of 32 is right for 16 pixels of 16 bits, so the depth is what gets refused. The
  // next call has a valid depth but a stride shorter than a row.
  EXPECT_EQ(jpgEncoder(g.px.data(), &out, 0, 0x1F, 16, 0, 16, 16, 32, 300, 300, &size, &status), -4002);
  EXPECT_EQ(jpgEncoder(g.px.data(), &out, 0, 0x1F, 8, 0, 16, 16, 8, 300, 300, &size, &status), -4003);
  EXPECT_EQ(jpgEncoder(nullptr, &out, 0, 0x1F, 8, 0, 16, 16, 16, 300, 300, &size, &status), -4003);
  EXPECT_EQ(status, -1013);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(jpgEncoder(g.px.data(), &out, 0, 0x1F, 8, 0, 16, 16, 16, 300, 300, &size, &status), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_GT(size, 100u);
  std::vector<uint8_t> s(out, out + size);
  // The output belongs to the caller and is released with FreeMemory, hence the copy made first.
  FreeMemory(out);
  EXPECT_EQ(DecodeAll(s), 1);
}

TEST(JpegService, DecoderStripsAndIds) {
  Page c = MakePage(40, 100, 3, 6);
  auto s = Encode(c);
  uint8_t id = 0;
  uint8_t* img = nullptr;
  int64_t bits, w, h, bpl, xr, yr, status;
  /* whole image: the job is released and the id is 0 */
  ASSERT_EQ(jpgDecoder(&id, s.data(), s.size(), &img, 0, 0, 0, &bits, &w, &h, &bpl, &xr, &yr, &status), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(bpl, 120);
  std::vector<uint8_t> whole(img, img + bpl * h);
  FreeMemory(img);
  img = nullptr;
  /* strips of 32 lines; a strip of 24 that does not reach the end is refused */
  ASSERT_EQ(jpgDecoder(&id, s.data(), s.size(), &img, 0, 24, 0, &bits, &w, &h, &bpl, &xr, &yr, &status), -4003);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(img, nullptr);
  std::vector<uint8_t> strips(whole.size());
  for (int y = 0; y < 100; y += 32) {
    uint8_t* p = strips.data() + y * 120;
    ASSERT_EQ(jpgDecoder(&id, s.data(), s.size(), &p, y, 32, 0, &bits, &w, &h, &bpl, &xr, &yr, &status), 0);
    if (y + 32 < 100)
      EXPECT_NE(id, 0);
    else
      EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(strips, whole);
  /* 32-bit output with sequence 5 */
  ASSERT_EQ(jpgDecoder(&id, s.data(), s.size(), &img, 0, 0, 5, &bits, &w, &h, &bpl, &xr, &yr, &status), 0);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(bpl, 160);
  // The first of the four bytes is skipped; the other three carry the colours in the same order as
  // the 24-bit output.
  for (int i = 0; i < 40 * 100; ++i) ASSERT_EQ(0, memcmp(img + i * 4 + 1, &whole[i * 3], 3));
  FreeMemory(img);
  img = nullptr;
  /* a gray stream asked for sequence 2 stays 8-bit */
  Page g = MakePage(16, 16, 1);
  auto gs = Encode(g);
  ASSERT_EQ(jpgDecoder(&id, gs.data(), gs.size(), &img, 0, 0, 2, &bits, &w, &h, &bpl, &xr, &yr, &status), 0);
  EXPECT_EQ(bits, 8);
  FreeMemory(img);
  img = nullptr;
  /* damaged data still decodes: Msg 0, Status -1007, no id left */
  auto cut = s;
  cut.resize(cut.size() / 2);
  // Only the first strip is asked for, yet the id must be 0 afterwards: damage ends the job even
  // with strips outstanding.
  ASSERT_EQ(jpgDecoder(&id, cut.data(), cut.size(), &img, 0, 32, 0, &bits, &w, &h, &bpl, &xr, &yr, &status), 0);
  EXPECT_EQ(status, -1007);
  EXPECT_EQ(id, 0);
  FreeMemory(img);
  img = nullptr;
  EXPECT_EQ(jpgDecoder(nullptr, s.data(), s.size(), &img, 0, 0, 0, &bits, &w, &h, &bpl, &xr, &yr, &status), -4003);
  EXPECT_EQ(status, -1013);
  int64_t v[10];
  ASSERT_EQ(jpgGetJFIFImageInfo(s.data(), s.size(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                                &v[9], &status),
            0);
  EXPECT_EQ(v[1], 40);
  EXPECT_EQ(jpgGetJFIFImageInfo(s.data(), 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                                &status),
            -4003);
  // The earlier call left 40 here, so the 0 shows that a failed query clears its outputs.
  EXPECT_EQ(v[1], 0);
}

TEST(JpegService, ExifTextsCutToTheirFields) {
  Page g = MakePage(16, 16, 1);
  auto s = Encode(g);
  EXIFImageInfo in;
  memset(&in, 'A', sizeof(in)); /* no terminating zero in either field */
  uint8_t* dst = nullptr;
  uint64_t n = 0;
  int64_t status;
  ASSERT_EQ(jpgWriteEXIFImageInfo(s.data(), s.size(), &dst, &n, &in, &status), 0);
  EXIFImageInfo out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(jpgReadEXIFImageInfo(dst, n, &out, &status), 0);
  // The full 256 bytes are compared, as no character may be given up for a terminating zero.
  EXPECT_EQ(0, memcmp(out.Software, in.Software, 256));
  EXPECT_EQ(0, memcmp(out.Artist, in.Artist, 256));
  FreeMemory(dst);
}
