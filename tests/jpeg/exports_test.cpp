/*
 * exports_test.cpp - JpegEncoder, JpegEncoderEXIF, JpegDecoder, JpegDecoderEXIF
 *
 * Runs against liborvane.so with the run-time backend switched off by the
 * settings, so the library's own codec serves every call. The Exif texts are
 * also read back with exiftool, a standard reader.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <string>

#include "orvane.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

// Describes the whole page as one tightly packed source, with 8 bits per channel, so 1, 3 or 4
// channels give 8, 24 or 32 bits per pixel. The gray and colour output settings are filled alike,
// so one record serves either kind of mode. Everything else stays zero, including the region
// offset and page number, which tests set afterwards.
NIDATA Record(const Page& p, int mode) {
  NIDATA ni;
  memset(&ni, 0, sizeof(ni));
  ni.InImage.ScanMode = static_cast<uint8_t>(mode);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(p.channels * 8);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.channels);
  ni.InImage.Pixel = p.width;
  ni.InImage.Line = p.height;
  ni.InImage.BytesPerLine = p.stride();
  ni.InImage.XRes = ni.InImage.YRes = 300;
  ni.OutImage.Gray.Compression = 2;
  ni.OutImage.Gray.JPEGQuality = 0x1B;
  ni.OutImage.Color.Compression = 2;
  ni.OutImage.Color.JPEGQuality = 0x1B;
  return ni;
}

// Returns an empty vector when the encoder reports an error, so callers check for emptiness before
// decoding. The stream is copied out first because the library's buffer is released here with
// FreeMemory.
std::vector<uint8_t> EncodeExport(const Page& p, int mode, long* msgOut = nullptr, long* statusOut = nullptr) {
  NIDATA ni = Record(p, mode);
  char* out = nullptr;
  unsigned long size = 0;
  long status = 0;
  const long msg = JpegEncoder(reinterpret_cast<const char*>(p.px.data()), &out, &ni, &size, &status);
  if (msgOut) *msgOut = msg;
  if (statusOut) *statusOut = status;
  std::vector<uint8_t> s;
  if (msg == 0 && out) s.assign(out, out + size);
  FreeMemory(out);
  return s;
}

}  // namespace

// Each refused case changes a copy of the record, so ni itself stays valid for the successful
// encode at the end.
TEST(JpegExports, EncoderChecksAndRecord) {
  Page g = MakePage(50, 30, 1);
  NIDATA ni = Record(g, 2);
  char* out = nullptr;
  unsigned long size = 0;
  long status = 0;
  EXPECT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), &out, nullptr, &size, &status), -4003);
  EXPECT_EQ(status, -1013);
  EXPECT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), &out, &ni, nullptr, &status), -4003);
  EXPECT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), nullptr, &ni, &size, &status), -4007);
  EXPECT_EQ(status, -1018);
  size = 1234;
  // The previous call left -1018 in status, so the 0 expected next shows that the reset writes
  // status itself.
  EXPECT_EQ(JpegEncoder(nullptr, nullptr, &ni, &size, &status), 0) << "both null: reset";
  EXPECT_EQ(status, 0);
  NIDATA bw = ni;
  bw.InImage.ScanMode = 1;
  bw.InImage.BitsPerPixel = 1;
  EXPECT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), &out, &bw, &size, &status), -4003);
  EXPECT_EQ(status, -1006);
  NIDATA raw = ni;
  raw.OutImage.Gray.Compression = 0;
  EXPECT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), &out, &raw, &size, &status), -4003);
  EXPECT_EQ(status, -1006);
  NIDATA b16 = ni;
  b16.InImage.BitsPerPixel = 16;
  EXPECT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), &out, &b16, &size, &status), -4002);
  EXPECT_EQ(status, -1014);
  ASSERT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), &out, &ni, &size, &status), 0);
  // The encoder writes its result back into the caller's record. The mask asks for bit 0x80
  // together with 2, the mode given to Record, and ignores other bits.
  EXPECT_EQ(+ni.OutImage.OutMode & 0x82, 0x82);
  EXPECT_EQ(+ni.OutImage.ImageWidth, 50u);
  EXPECT_EQ(+ni.OutImage.ImageHeight, 30u);
  std::vector<uint8_t> s(out, out + size);
  FreeMemory(out);
  Page d = RefDecode(s, false);
  // JPEG is lossy, so the pixels are held to a noise floor of 30 dB instead of equality.
  EXPECT_GT(Psnr(d.px.data(), g.px.data(), g.px.size()), 30.0);
}

TEST(JpegExports, EncoderRegionAndModes) {
  /* a 32-bit X,R,G,B page (mode 16) and its 24-bit R,G,B twin code alike */
  Page c = MakePage(30, 20, 3, 8);
  Page x = c;
  x.channels = 4;
  x.px.assign(static_cast<size_t>(30) * 20 * 4, 0);
  // Byte 0 of each pixel stays the zero filler and the colours follow it: pixel 2 takes source
  // bytes 6..8 into bytes 9..11.
  for (int i = 0; i < 30 * 20; ++i) memcpy(&x.px[i * 4 + 1], &c.px[i * 3], 3);
  auto a = EncodeExport(c, 4), b = EncodeExport(x, 16);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // Both inputs must decode to identical pixels; a filler byte leaking into a colour or a shifted
  // channel would show here.
  EXPECT_EQ(RefDecode(a).px, RefDecode(b).px);
  /* InImage.x / y select a region of the source */
  Page big = MakePage(64, 48, 1, 3);
  // Record is filled from the full page so that BytesPerLine stays 64. Only Pixel and Line shrink
  // to 32 x 16 below; a stride of 32 would make the encoder step to the wrong rows.
  NIDATA ni = Record(big, 2);
  ni.InImage.x = 8;
  ni.InImage.y = 16;
  ni.InImage.Pixel = 32;
  ni.InImage.Line = 16;
  char* out = nullptr;
  unsigned long size = 0;
  long status = 0;
  ASSERT_EQ(JpegEncoder(reinterpret_cast<const char*>(big.px.data()), &out, &ni, &size, &status), 0);
  Page part;
  part.width = 32;
  part.height = 16;
  part.channels = 1;
  // Builds the expected region by hand from rows 16..31 and columns 8..39; column 40 is the
  // exclusive end. The first byte is at 16 * 64 + 8 = 1032.
  for (int y = 16; y < 32; ++y) part.px.insert(part.px.end(), &big.px[y * 64 + 8], &big.px[y * 64 + 40]);
  Page d = RefDecode(std::vector<uint8_t>(out, out + size), false);
  FreeMemory(out);
  EXPECT_GT(Psnr(d.px.data(), part.px.data(), part.px.size()), 30.0);
}

TEST(JpegExports, DecoderWholeStripsAndHeader) {
  Page c = MakePage(40, 100, 3, 2);
  auto s = EncodeExport(c, 4);
  ASSERT_FALSE(s.empty());
  unsigned long size = s.size();
  NIDATA ni;
  memset(&ni, 0, sizeof(ni));
  ni.InImage.ScanMode = 0x84;
  ni.OutImage.OutMode = 4;
  char* out = nullptr;
  long status = 0;
  ASSERT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &out, &ni, &size, &status), 0);
  EXPECT_EQ(+ni.OutImage.OVJPGImageId, 0) << "a whole-image decode leaves no job";
  EXPECT_EQ(+ni.InImage.ScanMode, 0x84);
  EXPECT_EQ(+ni.InImage.SamplesPerPixel, 3);
  EXPECT_EQ(+ni.InImage.Pixel, 40u);
  EXPECT_EQ(+ni.InImage.Line, 100u);
  EXPECT_EQ(+ni.InImage.BytesPerLine, 120u);
  // 40 pixels of 3 bytes make 120 bytes a line. This copy is the reference for the strip and
  // 32-bit decodes further down.
  std::vector<uint8_t> whole(out, out + 120 * 100);
  EXPECT_GT(Psnr(whole.data(), c.px.data(), whole.size()), 30.0);
  FreeMemory(out);
  /* strips of 64 lines over 100 lines: the second call reads 36 and ends the job */
  NIDATA st;
  memset(&st, 0, sizeof(st));
  st.OutImage.OutMode = 4;
  st.OutImage.Jpeg.JPEGDecodeLines = 64;
  std::vector<uint8_t> strips(120 * 100);
  // The loop runs for y = 0 and y = 64. The same record must go into both calls, since it carries
  // the job id from the first to the second.
  for (int y = 0; y < 100; y += 64) {
    st.OutImage.Jpeg.JPEGDecodeStartLine = static_cast<uint16_t>(y);
    // A non-null pointer makes the decoder write into the caller's memory, here at byte 64 * 120 =
    // 7680 for the second strip, so nothing is freed afterwards.
    char* p = reinterpret_cast<char*>(strips.data() + y * 120);
    ASSERT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &p, &st, &size, &status), 0);
    // The id is non-zero while lines remain and returns to 0 once the last strip is read.
    EXPECT_EQ(+st.OutImage.OVJPGImageId != 0, y == 0);
  }
  // Equality is exact: cutting the decode into strips must not change a single byte, even where
  // two strips meet.
  EXPECT_EQ(strips, whole);
  /* wrong strip lines */
  NIDATA bad;
  memset(&bad, 0, sizeof(bad));
  bad.OutImage.Jpeg.JPEGDecodeLines = 24;
  EXPECT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &out, &bad, &size, &status), -4003);
  EXPECT_EQ(status, -1007);
  bad.OutImage.Jpeg.JPEGDecodeLines = 0;
  // A line count of 0 is the whole-image setting, and a start line other than 0 is refused with
  // it.
  bad.OutImage.Jpeg.JPEGDecodeStartLine = 32;
  EXPECT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &out, &bad, &size, &status), -4003);
  unsigned long zero = 0;
  memset(&bad, 0, sizeof(bad));
  EXPECT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &out, &bad, &zero, &status), -4007);
  EXPECT_EQ(status, -1018);
  /* header only */
  NIDATA hdr;
  memset(&hdr, 0, sizeof(hdr));
  // A null output pointer with a source present asks for the header alone. The encoder treats the
  // same combination as an error, -4007.
  ASSERT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), nullptr, &hdr, &size, &status), 0);
  EXPECT_EQ(+hdr.InImage.Pixel, 40u);
  EXPECT_EQ(+hdr.InImage.Line, 100u);
  EXPECT_EQ(+hdr.InImage.BitsPerPixel, 24);
  EXPECT_EQ(+hdr.InImage.XRes, 300);
  /* reset with both buffers null */
  EXPECT_EQ(JpegDecoder(nullptr, nullptr, &hdr, &size, &status), 0);
  /* 32-bit output by the output mode (8: R,G,B,X) */
  NIDATA m8;
  memset(&m8, 0, sizeof(m8));
  m8.OutImage.OutMode = 8;
  // Null asks the decoder to allocate the output; any other value would be taken as a caller's
  // buffer, as in the strip loop.
  out = nullptr;
  ASSERT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &out, &m8, &size, &status), 0);
  EXPECT_EQ(+m8.InImage.BitsPerPixel, 32);
  EXPECT_EQ(+m8.InImage.ScanMode & 0x7F, 8);
  // Compares the three colour bytes of each pixel with the 24-bit decode; the fourth byte is left
  // unchecked.
  for (int i = 0; i < 40 * 100; ++i) ASSERT_EQ(0, memcmp(out + i * 4, &whole[i * 3], 3));
  FreeMemory(out);
}

TEST(JpegExports, ExifRoundTripWithAStandardReader) {
  Page g = MakePage(32, 32, 1, 5);
  NIDATA ni = Record(g, 2);
  EXIFImageInfo info;
  memset(&info, 0, sizeof(info));
  const std::string software(300, 'x');
  memcpy(info.Software, software.data(), 256); /* 256 characters, no zero */
  strcpy(info.Artist, "Ada Lovelace");
  char* out = nullptr;
  unsigned long size = 0;
  long status = 0;
  ASSERT_EQ(JpegEncoderEXIF(reinterpret_cast<const char*>(g.px.data()), &out, &ni, &info, &size, &status), 0);
  std::vector<uint8_t> s(out, out + size);
  FreeMemory(out);
  NIDATA dn;
  memset(&dn, 0, sizeof(dn));
  EXIFImageInfo back;
  memset(&back, 0, sizeof(back));
  char* img = nullptr;
  ASSERT_EQ(JpegDecoderEXIF(reinterpret_cast<const char*>(s.data()), &img, &dn, &back, &size, &status), 0);
  FreeMemory(img);
  // The text fills all 256 characters without a terminator, so its length is bounded by strnlen; a
  // plain string compare would read past the field.
  EXPECT_EQ(std::string(back.Software, strnlen(back.Software, 256)), software.substr(0, 256));
  EXPECT_STREQ(back.Artist, "Ada Lovelace");
  /* exiftool reads the same texts */
  char path[] = "/tmp/ov_jpeg_exifXXXXXX";
  // mkstemp replaces the X's in place, which is why path is a writable array and not a string
  // literal.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  close(fd);
  // -s3 prints bare values, one per line, so the first line read is Software and the second
  // Artist. If exiftool cannot run, both strings stay empty and the comparisons fail.
  const std::string cmd = std::string("exiftool -s3 -Software -Artist ") + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[1024];
  std::string sw, artist;
  if (fgets(line, sizeof line, p)) sw = line;
  if (fgets(line, sizeof line, p)) artist = line;
  pclose(p);
  unlink(path);
  if (!sw.empty() && sw.back() == '\n') sw.pop_back();
  if (!artist.empty() && artist.back() == '\n') artist.pop_back();
  EXPECT_EQ(sw, software.substr(0, 256));
  EXPECT_EQ(artist, "Ada Lovelace");
}

TEST(JpegExports, DiagnosticDumpsNamedByPage) {
  char dir[] = "/tmp/ov_jpeg_dumpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  SetDebugMode(0x40000003, dir);
  Page g = MakePage(24, 16, 1, 2);
  NIDATA ni = Record(g, 2);
  // The page number appears in the dump names as four digits, 7 giving 0007. The decoder record
  // below needs the same number for its own two files.
  ni.InImage.CurPages = 7;
  char* out = nullptr;
  unsigned long size = 0;
  long status = 0;
  ASSERT_EQ(JpegEncoder(reinterpret_cast<const char*>(g.px.data()), &out, &ni, &size, &status), 0);
  NIDATA dn;
  memset(&dn, 0, sizeof(dn));
  dn.InImage.CurPages = 7;
  char* img = nullptr;
  ASSERT_EQ(JpegDecoder(out, &img, &dn, &size, &status), 0);
  // Dumping is switched off before the checks, so a failed check cannot leave it on for later
  // tests.
  SetDebugMode(0, nullptr);
  FreeMemory(out);
  FreeMemory(img);
  for (const char* name : {"OVJpegEN_0007_pSrc.tif", "OVJpegEN_0007_pDes.jpg", "OVJpegDE_0007_pSrc.jpg",
                           "OVJpegDE_0007_pDes.tif"}) {
    const std::string path = std::string(dir) + "/" + name;
    EXPECT_EQ(access(path.c_str(), R_OK), 0) << name;
    unlink(path.c_str());
  }
  std::string cmd = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

namespace {

/* Writes an "Orvane.ini" with the given global keys into a fresh folder and
 * points the library at it. Returns the folder. */
std::string IniFolder(const char* keys) {
  char dir[] = "/tmp/ov_jpeg_iniXXXXXX";
  // An empty string reports failure, which a caller has to check before using the folder.
  if (!mkdtemp(dir)) return "";
  // The temporary stream closes at the end of this statement, so the keys are on disk before the
  // library is given the path.
  std::ofstream(std::string(dir) + "/Orvane.ini") << "[Orvane]\n" << keys;
  SetOrvaneINIPath(dir);
  return dir;
}

}  // namespace

TEST(JpegExports, BackendByDefaultNameMatchesLibjpeg) {
  const std::string dir = IniFolder("OVLoadLibJpegWithDefaultName=1\n");
  ASSERT_FALSE(dir.empty());
  // The settings folder must be in place before this call, and the encode must come after it, or
  // the own codec would produce the stream.
  InitializeLib(nullptr);
  Page c = MakePage(57, 33, 3, 3);
  /* quality byte 0x1B: quality 77 without subsampling */
  auto s = EncodeExport(c, 4);
  // Compares whole streams byte for byte, which shows which codec ran; a pixel comparison could
  // not tell two good encoders apart.
  EXPECT_EQ(s, BackendLikeEncode(c, 77));
  /* and the decoder through the backend gives libjpeg-turbo's own decode */
  unsigned long size = s.size();
  NIDATA dn;
  memset(&dn, 0, sizeof(dn));
  dn.OutImage.OutMode = 4;
  char* img = nullptr;
  long status = 0;
  ASSERT_EQ(JpegDecoder(reinterpret_cast<const char*>(s.data()), &img, &dn, &size, &status), 0);
  EXPECT_EQ(dn.OutImage.OVJPGImageId, 0);
  Page ref = RefDecode(s, false);
  EXPECT_EQ(0, memcmp(img, ref.px.data(), ref.px.size()));
  FreeMemory(img);
  // Unloads the backend again; the next test takes its own-codec stream before any initialisation
  // and depends on this.
  TerminateLib();
  std::string cmd = "rm -rf " + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(JpegExports, DisabledBackendLeavesTheOwnCodec) {
  Page c = MakePage(57, 33, 3, 3);
  auto own = EncodeExport(c, 4); /* nothing loaded yet: the own codec */
  // Both keys are set at once to show that disabling wins over loading by the default name.
  const std::string dir = IniFolder("OVDisableLibJpeg=1\nOVLoadLibJpegWithDefaultName=1\n");
  InitializeLib(nullptr);
  EXPECT_EQ(EncodeExport(c, 4), own);
  // Shows that the two codecs really differ for this page; without that, the equality above would
  // prove nothing about which one ran.
  EXPECT_NE(own, BackendLikeEncode(c, 77));
  TerminateLib();
  std::string cmd = "rm -rf " + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}
