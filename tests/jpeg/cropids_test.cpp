/*
 * cropids_test.cpp - JpegCrop ids and the collection of input strips
 *
 *   ids (busy after 8, resets), input images and their resizing; JPEG strips
 *   of libjpeg-turbo joined into one stream that libjpeg-turbo decodes as
 *   the strips stacked; raw strips stored, then converted when the page
 *   reaches 32 inches or compact storage is asked (chunks of nTailMaxHeight
 *   lines, the rest encoded by the finish); strips read by their segment
 *   lengths, cut short, with restart intervals of their own, of another
 *   kind, depth or width; bad ids and buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "jpeg/cropids.h"
#include "orvane.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

// Encodes `lines` rows of the page, starting at y0, as a complete JPEG with libjpeg-turbo at
// quality 85. The rows are taken straight from p.px, so y0 + lines must not pass the page's
// height. An empty vector reports a libjpeg error.
std::vector<uint8_t> LibStrip(const Page& p, int y0, int lines, int dpi = 200, int restartRows = 0) {
  jpeg_compress_struct ci;
  ErrJump err;
  ci.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrExit;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // libjpeg requires that error_exit does not return to it, so a failure comes back here through
  // err.jump.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&ci);
    free(buf);
    return {};
  }
  jpeg_create_compress(&ci);
  // With a null buffer and size 0 the library allocates the output itself and updates buf and
  // size. jpeg_destroy_compress does not release that memory, hence the copy into `out` and the
  // free() after it.
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = p.width;
  ci.image_height = lines;
  ci.input_components = p.channels;
  ci.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that has to be set first. They also reset quality,
  // density and restart settings, so those have to follow. For RGB input they choose YCbCr with
  // 2x2 chroma subsampling, which makes MCU rows 16 lines high; gray has 8.
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, 85, TRUE);
  // Unit 1 means dots per inch.
  ci.density_unit = 1;
  ci.X_density = ci.Y_density = static_cast<UINT16>(dpi);
  // Counted in MCU rows; libjpeg turns it into an interval in MCUs when compression starts. 0
  // leaves the stream without restart markers.
  ci.restart_in_rows = restartRows;
  jpeg_start_compress(&ci, TRUE);
  for (int y = y0; y < y0 + lines; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(&p.px[static_cast<size_t>(y) * p.stride()]);
    jpeg_write_scanlines(&ci, &row, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

// Copies the nImageSize bytes in use; the allocation, nMemorySize, can be larger.
std::vector<uint8_t> Bytes(const JpgImage* img) { return std::vector<uint8_t>(img->pMemory, img->pMemory + img->nImageSize); }

// Depth, size, pitch and resolution are passed as zeros, because a JPEG strip carries its own in
// its headers. An id of 0 starts a new record and receives its number; later strips pass the same
// variable.
int64_t AddJpeg(uint8_t* id, const std::vector<uint8_t>& s, int64_t* status) {
  return jpgOVSetInput(id, 0, 1, 0, 0, 0, 0x0B, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0, status);
}

// The byte length goes in as 0, since height and pitch describe raw input. The one dpi value
// serves both directions.
int64_t AddRaw(uint8_t* id, const uint8_t* px, int bits, int seq, int w, int h, int pitch, int dpi, bool compact,
               int64_t* status, bool jpegOut = false) {
  return jpgOVSetInput(id, 0, 0, 0, compact, jpegOut, 0x0D, px, 0, bits, seq, w, h, pitch, dpi, dpi, status);
}

/* The restart markers of a stream, in order. */
std::vector<int> Restarts(const std::vector<uint8_t>& s) {
  std::vector<int> r;
  // Starts behind the two SOI bytes and hops from segment to segment up to SOS. The length field
  // counts itself but not the marker, hence the 2: a length of 0x0011 moves on by 19 bytes.
  size_t i = 2;
  while (i + 4 <= s.size() && s[i] == 0xFF && s[i + 1] != 0xDA) i += 2 + ((s[i + 2] << 8) | s[i + 3]);
  // Inside entropy-coded data a plain FF byte is followed by a stuffed 00, so FF D0 to FF D7 can
  // only be a restart marker here.
  for (; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] >= 0xD0 && s[i + 1] <= 0xD7) r.push_back(s[i + 1] - 0xD0);
  return r;
}

// Ids outlive a single test, so all are released on entry and again on exit. The destructor also
// runs when an ASSERT leaves the test early.
struct Fresh {
  Fresh() { jpgOVReset(nullptr, 1); }
  ~Fresh() { jpgOVReset(nullptr, 1); }
};

}  // namespace

TEST(JpegCropIds, BusyAfterEightAndResets) {
  Fresh f;
  uint8_t ids[9] = {};
  int64_t status = 0;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(jpgOVAssignedImageId(&ids[i], &status), 0);
    EXPECT_EQ(ids[i], i + 1);
  }
  // The ninth request fails and leaves the caller's byte at 0.
  EXPECT_EQ(jpgOVAssignedImageId(&ids[8], &status), -4000);
  EXPECT_EQ(status, -1015);
  EXPECT_EQ(ids[8], 0);
  uint8_t nine = 9;
  jpgOVReset(&nine, 0);
  EXPECT_EQ(nine, 9) << "a byte above 8 is left alone";
  // With flag 0 one id is released and the caller's byte cleared. That opens a gap at 3, which the
  // next assignment fills.
  jpgOVReset(&ids[2], 0);
  EXPECT_EQ(ids[2], 0);
  ASSERT_EQ(jpgOVAssignedImageId(&ids[8], &status), 0);
  EXPECT_EQ(ids[8], 3) << "the lowest free id";
  EXPECT_EQ(jpgOVAssignedImageId(nullptr, &status), -4007);
  EXPECT_EQ(status, -1013);
  jpgOVReset(nullptr, 1);
  uint8_t again = 0;
  ASSERT_EQ(jpgOVAssignedImageId(&again, &status), 0);
  EXPECT_EQ(again, 1);
}

TEST(JpegCropIds, ImagesAndResize) {
  Fresh f;
  uint8_t id = 0;
  int64_t status = 0;
  ASSERT_EQ(jpgOVAssignedImageId(&id, &status), 0);
  JpgImage* a = jpgOVCreateImage(id, 1000, nullptr);
  JpgImage* b = jpgOVCreateImage(id, 10, nullptr);
  // The third argument is the image to insert in front of; null appends. The list becomes a, c, b.
  JpgImage* c = jpgOVCreateImage(id, 10, b);  // before b
  ASSERT_TRUE(a && b && c);
  JpgCropRecord* r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pFirst, a);
  EXPECT_EQ(a->pNext, c);
  EXPECT_EQ(c->pNext, b);
  // An id above 8 and a size of 0 both yield no image.
  EXPECT_EQ(jpgOVCreateImage(9, 10, nullptr), nullptr);
  EXPECT_EQ(jpgOVCreateImage(id, 0, nullptr), nullptr);
  memset(a->pMemory, 7, 100);
  a->nImageSize = 100;
  // The second argument is the room wanted beyond the bytes in use: 100 + 50 fits in 1000, so
  // nothing changes. After the trim to 100, asking for 4000 gives 100 + 4000 = 4100.
  EXPECT_EQ(jpgOVDoJpegResize(a, 50), 1);
  EXPECT_EQ(a->nMemorySize, 1000) << "room enough: unchanged";
  EXPECT_EQ(jpgOVDoJpegResize(a, 0), 1);
  EXPECT_EQ(a->nMemorySize, 100) << "0 trims to the bytes used";
  EXPECT_EQ(a->pMemory[99], 7);
  EXPECT_EQ(jpgOVDoJpegResize(a, 4000), 1);
  EXPECT_EQ(a->nMemorySize, 4100);
  EXPECT_EQ(jpgOVDoJpegResize(nullptr, 1), 0);
  EXPECT_EQ(jpgOVDoJpegResize(a, -1), 0);
}

TEST(JpegCropInput, EqualStripsJoinIntoOneStream) {
  Fresh f;
  Page p = MakePage(200, 576, 3, 4);
  // Strips are joined with one restart interval per strip, and only the last interval of a JPEG
  // scan may be short. The 64-line strip can therefore still join the first three but nothing can
  // follow it, so the fifth strip opens a second image: 448 + 128 = 576 lines.
  const int heights[] = {128, 128, 128, 64, 128};
  uint8_t id = 0;
  int64_t status = 0;
  int y = 0;
  std::vector<std::vector<uint8_t>> strips;
  for (int h : heights) {
    strips.push_back(LibStrip(p, y, h));
    ASSERT_EQ(AddJpeg(&id, strips.back(), &status), 0) << status;
    y += h;
  }
  JpgCropRecord* r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nIsJpeg, 1);
  EXPECT_EQ(r->nImageStripNum, 2) << "the 64-line strip closed the first image";
  EXPECT_EQ(r->nImageHeight, 576);
  EXPECT_EQ(r->nImageWidth, 200);
  EXPECT_EQ(r->nChannels, 3);
  EXPECT_EQ(r->nChannelSeq, 1);
  const JpgImage* first = r->pFirst;
  EXPECT_EQ(first->nStrips, 4);
  EXPECT_EQ(first->nLines, 448);
  EXPECT_EQ(first->nClosed, 1);
  std::vector<uint8_t> joined = Bytes(first);
  // Four strips have three seams, each with one marker, numbered from 0.
  EXPECT_EQ(Restarts(joined), (std::vector<int>{0, 1, 2}));
  Page whole = RefDecode(joined, true);
  ASSERT_EQ(whole.height, 448);
  std::vector<uint8_t> stacked;
  for (int i = 0; i < 4; ++i) {
    Page s = RefDecode(strips[i], true);
    stacked.insert(stacked.end(), s.px.begin(), s.px.end());
  }
  EXPECT_EQ(whole.px, stacked) << "the joined stream decodes as the strips stacked";
  EXPECT_EQ(first->pNext->nLines, 128);
}

TEST(JpegCropInput, StripsReadByTheirSegments) {
  Fresh f;
  Page p = MakePage(96, 64, 1, 5);
  std::vector<uint8_t> s = LibStrip(p, 0, 64);
  // An Exif APP1 segment whose payload holds FF C0 and FF DA: data, not header.
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0x00, 0x20, 'E',  'x',  'i',  'f',  0x00, 0x00, 'M',  'M',
                               0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B,
                               0x08, 0x7F, 0x7F, 0x00, 0x10, 0x01, 0xFF, 0xDA, 0x00, 0x08};
  // The segment goes directly behind SOI, ahead of the real frame header. Its decoy FF C0
  // announces a height of 0x7F7F, so a search for the marker bytes alone would pick up a wrong
  // size.
  std::vector<uint8_t> s2(s.begin(), s.begin() + 2);
  s2.insert(s2.end(), app1.begin(), app1.end());
  s2.insert(s2.end(), s.begin() + 2, s.end());
  uint8_t id = 0;
  int64_t status = 0;
  ASSERT_EQ(AddJpeg(&id, s2, &status), 0) << status;
  // The same strip twice: both halves of the joined picture must equal a single decode.
  ASSERT_EQ(AddJpeg(&id, s2, &status), 0) << status;
  JpgCropRecord* r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nImageHeight, 128);
  EXPECT_EQ(r->nImageStripNum, 1);
  Page back = RefDecode(Bytes(r->pFirst), true);
  Page ref = RefDecode(s, true);
  ASSERT_EQ(back.height, 128) << "the frame's own height field grew";
  EXPECT_TRUE(std::equal(ref.px.begin(), ref.px.end(), back.px.begin()));
  EXPECT_TRUE(std::equal(ref.px.begin(), ref.px.end(), back.px.begin() + ref.px.size()));

  // Cut short (no end marker): refused, the id and what it held released.
  std::vector<uint8_t> cut(s.begin(), s.end() - 40);
  // A failing strip costs the whole record, including the two strips joined before.
  EXPECT_EQ(AddJpeg(&id, cut, &status), -4002);
  EXPECT_EQ(status, -1007);
  EXPECT_EQ(id, 0);
  // Shorter than 256 bytes.
  std::vector<uint8_t> tiny(s.begin(), s.begin() + 200);
  EXPECT_EQ(AddJpeg(&id, tiny, &status), -4003);
  EXPECT_EQ(status, -1007);
}

TEST(JpegCropInput, StripWithRestartsOfItsOwn) {
  Fresh f;
  Page p = MakePage(128, 384, 1, 6);
  std::vector<uint8_t> a = LibStrip(p, 0, 128);
  std::vector<uint8_t> b = LibStrip(p, 128, 128, 200, 1);  // restart every MCU row
  std::vector<uint8_t> c = LibStrip(p, 256, 128);
  uint8_t id = 0;
  int64_t status = 0;
  ASSERT_EQ(AddJpeg(&id, a, &status), 0);
  ASSERT_EQ(AddJpeg(&id, b, &status), 0);
  ASSERT_EQ(AddJpeg(&id, c, &status), 0);
  JpgCropRecord* r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  // A gray strip of 128 x 128 has 256 MCUs, while the middle strip restarts every 16. One scan has
  // a single restart interval, so the middle strip gets an image of its own and the third cannot
  // continue the first.
  EXPECT_EQ(r->nImageStripNum, 3) << "the strip with its own restarts stands alone";
  const JpgImage* own = r->pFirst->pNext;
  EXPECT_EQ(own->nClosed, 1);
  EXPECT_EQ(own->nLines, 128);
  Page got = RefDecode(Bytes(own), true);
  Page ref = RefDecode(b, true);
  EXPECT_EQ(got.px, ref.px) << "nothing cut at its last restart marker";
}

TEST(JpegCropInput, StripsOfAnotherKindDepthOrWidth) {
  Fresh f;
  Page g = MakePage(96, 64, 1, 7);
  Page c = MakePage(96, 64, 3, 7);
  Page narrow = MakePage(80, 64, 1, 7);
  // Each pair differs in one respect: JPEG against raw in both orders, then channel count and
  // width, once for JPEG strips and once for raw ones.
  struct Case {
    bool firstJpeg, secondJpeg;
    const Page *first, *second;
  } cases[] = {{true, false, &g, &g}, {false, true, &g, &g}, {true, true, &g, &c}, {true, true, &g, &narrow},
               {false, false, &g, &c}, {false, false, &g, &narrow}};
  for (const Case& k : cases) {
    // Starting from no ids makes the record under test number 1, which the last check of the loop
    // looks up after `id` has been cleared.
    jpgOVReset(nullptr, 1);
    uint8_t id = 0;
    int64_t status = 0;
    auto add = [&](bool jpeg, const Page* p) {
      if (jpeg) return AddJpeg(&id, LibStrip(*p, 0, 64), &status);
      return AddRaw(&id, p->px.data(), 8 * p->channels, p->channels == 1 ? 0 : 1, p->width, 64, p->stride(), 200,
                    false, &status);
    };
    ASSERT_EQ(add(k.firstJpeg, k.first), 0) << (&k - cases);
    EXPECT_EQ(add(k.secondJpeg, k.second), -4003) << (&k - cases);
    EXPECT_EQ(status, -1007);
    EXPECT_EQ(id, 0) << "the id is released";
    EXPECT_EQ(jpgOVGetCrop(1), nullptr);
  }
}

TEST(JpegCropInput, RawStripsConvertAt32Inches) {
  Fresh f;
  // 4000 pixels wide: chunks of 8 x floor(65535 / 500) = 1048 lines.
  Page p = MakePage(4000, 3300, 1, 8);
  uint8_t id = 0;
  int64_t status = 0;
  // 3000 lines at 100 dpi are 30 inches, below the limit, so the strips stay raw.
  for (int y = 0; y < 3000; y += 1000) ASSERT_EQ(AddRaw(&id, &p.px[static_cast<size_t>(y) * 4000], 8, 0, 4000, 1000, 4000, 100, false, &status), 0);
  JpgCropRecord* r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nIsJpeg, 0);
  EXPECT_EQ(r->nImageHeight, 3000);
  // 300 more lines reach 33 inches at 100 dpi.
  ASSERT_EQ(AddRaw(&id, &p.px[static_cast<size_t>(3000) * 4000], 8, 0, 4000, 300, 4000, 100, false, &status), 0);
  r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nIsJpeg, 1);
  // A line of blocks has 4000 / 8 = 500 MCUs and the restart interval is a 16-bit field, so a
  // chunk can hold 131 block rows, or 1048 lines.
  EXPECT_EQ(r->nTailMaxHeight, 1048);
  // After conversion nImageHeight counts encoded lines only: three chunks make 3144, and the other
  // 156 wait in the tail until the finish encodes them.
  EXPECT_EQ(r->nImageHeight, 3 * 1048);
  EXPECT_EQ(r->nTailHeight, 3300 - 3 * 1048);
  ASSERT_EQ(jpgOVFinishInput(&id, 0, 0, 0x0B, &status), 0);
  r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nImageHeight, 3300);
  EXPECT_EQ(r->pTail, nullptr);
  std::vector<uint8_t> back;
  int images = 0;
  // Decodes the images in list order and stacks their lines, to compare the whole page with the
  // source.
  for (const JpgImage* img = r->pFirst; img; img = img->pNext, ++images) {
    Page d = RefDecode(Bytes(img), true);
    ASSERT_EQ(d.width, 4000);
    back.insert(back.end(), d.px.begin(), d.px.end());
  }
  EXPECT_EQ(images, 1) << "three equal chunks and the short last one joined";
  ASSERT_EQ(back.size(), p.px.size());
  EXPECT_GT(Psnr(back.data(), p.px.data(), p.px.size()), 30.0);
}

TEST(JpegCropInput, CompactRawKeepsItsOwnLayout) {
  Fresh f;
  // 32-bit R, G, B, X lines with a padded pitch, in two strips.
  const int w = 100, h = 50, pitch = 420;
  Page rgb = MakePage(w, 2 * h, 3, 9);
  // A line has 400 bytes of pixels and 20 of padding. The padding (EE) and the fourth byte (11)
  // hold values foreign to the picture, so reading them as colour would lower the PSNR.
  std::vector<uint8_t> px(static_cast<size_t>(pitch) * 2 * h, 0xEE);
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &px[static_cast<size_t>(y) * pitch + x * 4];
      memcpy(q, &rgb.px[(static_cast<size_t>(y) * w + x) * 3], 3);
      q[3] = 0x11;
    }
  uint8_t id = 0;
  int64_t status = 0;
  ASSERT_EQ(AddRaw(&id, px.data(), 32, 2, w, h, pitch, 200, true, &status), 0);
  ASSERT_EQ(AddRaw(&id, px.data() + static_cast<size_t>(h) * pitch, 32, 2, w, h, pitch, 200, true, &status), 0);
  JpgCropRecord* r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pFirst, nullptr) << "lines wait for a chunk";
  EXPECT_EQ(r->nTailHeight, 2 * h);
  // 100 lines do not fill a chunk, so this call is what encodes them.
  ASSERT_EQ(jpgOVFinishInput(&id, 0, 1, 0x0F, &status), 0);
  r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->pFirst, nullptr);
  EXPECT_EQ(r->nIsJpeg, 1);
  EXPECT_EQ(r->nChannels, 3);
  Page d = RefDecode(Bytes(r->pFirst), true);
  ASSERT_EQ(d.height, 2 * h);
  EXPECT_GT(Psnr(d.px.data(), rgb.px.data(), rgb.px.size()), 30.0) << "converted from their own layout";
}

TEST(JpegCropInput, TailChunkForWideLines) {
  Fresh f;
  Page p = MakePage(2480, 16, 1, 10);
  uint8_t id = 0;
  int64_t status = 0;
  ASSERT_EQ(AddRaw(&id, p.px.data(), 8, 0, 2480, 16, 2480, 300, true, &status), 0);
  JpgCropRecord* r = jpgOVGetCrop(id);
  ASSERT_NE(r, nullptr);
  // 2480 / 8 = 310 MCUs per block row, floor(65535 / 310) = 211 rows, 211 x 8 = 1688 lines.
  EXPECT_EQ(r->nTailMaxHeight, 1688);
}

TEST(JpegCropInput, BadIdsAndBuffers) {
  Fresh f;
  Page p = MakePage(64, 64, 1, 11);
  int64_t status = 0;
  EXPECT_EQ(AddRaw(nullptr, p.px.data(), 8, 0, 64, 64, 64, 200, false, &status), -4000);
  EXPECT_EQ(status, -1015);
  uint8_t id = 9;
  // An id out of range is refused without being cleared, unlike a valid id whose input fails.
  EXPECT_EQ(AddRaw(&id, p.px.data(), 8, 0, 64, 64, 64, 200, false, &status), -4000);
  EXPECT_EQ(id, 9);
  id = 0;
  ASSERT_EQ(AddRaw(&id, p.px.data(), 8, 0, 64, 32, 64, 200, false, &status), 0);
  // Keeps the number, since the failing call clears `id` and the record must be looked up
  // afterwards.
  const uint8_t held = id;
  EXPECT_EQ(AddRaw(&id, nullptr, 8, 0, 64, 32, 64, 200, false, &status), -4007);
  EXPECT_EQ(status, -1018);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(jpgOVGetCrop(held), nullptr);
  // One fault per row: depth 16, width 0, height 0, a pitch of 63 for 64 one-byte pixels, dpi 0.
  // The first row's pitch of 128 would suffice for 16-bit pixels, so the depth alone causes its
  // separate codes.
  struct {
    int bits, w, h, pitch, dpi;
    int64_t msg, status;
  } raw[] = {{16, 64, 8, 128, 200, -4002, -1014}, {8, 0, 8, 64, 200, -4003, -1007}, {8, 64, 0, 64, 200, -4003, -1007},
             {8, 64, 8, 63, 200, -4003, -1007},   {8, 64, 8, 64, 0, -4003, -1007}};
  for (auto& k : raw) {
    id = 0;
    EXPECT_EQ(AddRaw(&id, p.px.data(), k.bits, 0, k.w, k.h, k.pitch, k.dpi, false, &status), k.msg);
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(jpgOVFinishInput(nullptr, 0, 0, 0, &status), -4000);
  id = 9;
  EXPECT_EQ(jpgOVFinishInput(&id, 0, 0, 0, &status), -4000);
  id = 0;
  // An id of 0 counts as success, unlike the null pointer and the 9 above.
  EXPECT_EQ(jpgOVFinishInput(&id, 0, 0, 0, &status), 0) << "nothing waiting";
}
