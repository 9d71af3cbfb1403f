/*
 * zoducrop_test.cpp - cropping without rotation in the JPEG domain
 *
 *   the resolution classes and the range search as tables; generated pages
 *   (a document on a dark backing at a known rectangle) cropped from raw
 *   pixels and from libjpeg-turbo streams, checked against the rectangle,
 *   against libjpeg-turbo's fast decoder and against libjpeg-turbo
 *   re-encoding the region; strips, restart markers, fixed size, in place,
 *   quality byte, caller buffers and bad input.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "jpeg/zoducrop.h"
#include "orvane.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

// The bounds are half-open, so x1 - x0 is the width without a + 1, and the crop's position plus
// its size can be compared with x1 and y1 directly. The pixels are packed with no padding: a row
// is w * channels bytes, which the tests rely on when they index px.
struct Doc {
  int w = 0, h = 0, channels = 1, dpi = 300;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0; /* the document, [x0, x1) x [y0, y1) */
  std::vector<uint8_t> px;
};

/* A page: backing about 20, a paper rectangle with text lines and a photo
 * block, noise of a few levels. */
Doc MakeDoc(int w, int h, int channels, int dpi, int x0, int y0, int x1, int y1, unsigned seed = 3) {
  Doc d;
  d.w = w, d.h = h, d.channels = channels, d.dpi = dpi, d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
  d.px.resize(static_cast<size_t>(w) * h * channels);
  // A fixed seed makes the page repeatable, and the loop draws one random number per pixel
  // whatever the channel count, so a gray and a colour page of one size carry the same noise.
  srand(seed);
  // Sizes follow the resolution so that the print looks alike at each dpi: at 300 dpi a line is 12
  // rows high and repeats every 37 rows. The lower limits keep the pitch above the line height and
  // the modulus below nonzero at small resolutions.
  const int lineH = std::max(2, dpi / 25), pitch = std::max(6, dpi / 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r = 20, g = 20, b = 20;
      if (x >= x0 && x < x1 && y >= y0 && y < y1) {
        r = g = b = 235;
        const int u = x - x0, v = y - y0, dw = x1 - x0, dh = y1 - y0;
        // Text starts a tenth of the paper in from the edges, so the border the crop has to find
        // is plain paper against backing. Each line is cut into cells of dpi / 5 columns with one
        // in five left blank: at 300 dpi, 240 inked columns and then a gap of 60. A dpi below 5
        // would divide by zero.
        if (u > dw / 10 && u < dw * 9 / 10 && v > dh / 10 && v < dh / 2 && (v % pitch) < lineH && (u / (dpi / 5)) % 5 != 4)
          r = g = b = 40;
        // The photo starts at 6/10 of the height while the text ends at half, so the two do not
        // overlap. Red climbs from left to right and green falls from top to bottom, which gives
        // the codec smooth gradients besides the hard edges of the text.
        if (u > dw / 5 && u < dw * 3 / 5 && v > dh * 6 / 10 && v < dh * 9 / 10) {
          r = 60 + (u * 150) / dw;
          g = 200 - (v * 120) / dh;
          b = 120;
        }
      }
      // The noise lies in -3..3, so backing stays at 17..23 and paper at 232..238, and the two
      // remain far apart. It also makes shifted copies of the page differ, which Locate needs to
      // find one exact position.
      const int n = rand() % 7 - 3;
      uint8_t* p = &d.px[(static_cast<size_t>(y) * w + x) * channels];
      if (channels == 1) {
        // The weights add up to 1000, so neutral values pass through unchanged (235 stays 235).
        // Noise is added after the weighting and keeps its full range in gray pages.
        p[0] = static_cast<uint8_t>(std::clamp((299 * r + 587 * g + 114 * b) / 1000 + n, 0, 255));
      } else {
        p[0] = static_cast<uint8_t>(std::clamp(r + n, 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(g + n, 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp(b + n, 0, 255));
      }
    }
  return d;
}

/* libjpeg-turbo stream of the page with its resolution. */
std::vector<uint8_t> LibEncode(const uint8_t* px, int w, int h, int channels, int stride, int dpi, int quality,
                               int hs = 1, int vs = 1) {
  jpeg_compress_struct ci;
  ErrJump err;
  ci.err = jpeg_std_error(&err.mgr);
  // The library's default handler ends the process; this one is replaced so that an encoding error
  // comes back through the jump below and fails one test instead of the whole run.
  err.mgr.error_exit = ErrExit;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // An encoding error arrives here and yields an empty vector, which callers check with
  // ASSERT_FALSE(s.empty()) before they use the stream.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&ci);
    free(buf);
    return {};
  }
  jpeg_create_compress(&ci);
  // With a null buffer and size 0 the library allocates the output itself and stores the final
  // pointer and length here when compression finishes. The memory belongs to this function and is
  // released with free.
  jpeg_mem_dest(&ci, &buf, &size);
  ci.image_width = w;
  ci.image_height = h;
  ci.input_components = channels;
  ci.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, quality, TRUE);
  // This has to follow jpeg_set_defaults, which sets the sampling of the first component itself.
  // The default of 1 x 1 keeps full chroma resolution for RGB; 2 x 2 halves the chroma both ways.
  ci.comp_info[0].h_samp_factor = hs;
  ci.comp_info[0].v_samp_factor = vs;
  // Unit 1 means dots per inch. JpegInAgainstLibjpeg passes 0 as the resolution to the crop, so
  // the density written here is how the page's dpi reaches it.
  ci.density_unit = 1;
  ci.X_density = ci.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&ci, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(px + static_cast<size_t>(y) * stride);
    jpeg_write_scanlines(&ci, &row, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

// msg is the call's return value and status the detail code it writes separately; the tests check
// both. w, h and bpl are what the call left in its in/out arguments, so after a refused call they
// may still hold the values passed in.
struct Result {
  int64_t msg = 0, status = 0, w = 0, h = 0, bpl = 0;
  uint64_t jpegSize = 0;
  std::vector<uint8_t> out;
};

// Makes one call in which the library allocates the output, then copies and releases it. A pad
// colour switches fixed-size mode on, and dpiY 0 means the same resolution on both axes. Callers
// with JPEG input pass 0 for bits, which also sends 1 as the colour argument for a gray stream.
Result Crop(const uint8_t* src, uint64_t len, bool inJpeg, int bits, int w, int h, int bpl, int dpi, bool outJpeg,
            int quality = 0x0B, bool crop = true, int outSeq = 1, const int64_t* pad = nullptr, int64_t fixedW = 0,
            int64_t fixedH = 0, int dpiY = 0) {
  Result r;
  uint8_t* des = nullptr;
  // These three carry the wanted canvas into the call and the real size out of it. The line length
  // passed in assumes three bytes per pixel even for gray output, and the tests read the true one
  // from the result.
  int64_t W = fixedW, H = fixedH, B = fixedW > 0 ? fixedW * 3 : 0;
  r.msg = JPGZEZoduCrop(1, crop, pad != nullptr, inJpeg, const_cast<uint8_t*>(src), len, bits, bits == 8 ? 0 : 1, w,
                        h, bpl, dpi, dpiY ? dpiY : dpi, outJpeg, quality, &des, &r.jpegSize, outSeq, pad, &W, &H, &B,
                        &r.status);
  r.w = W, r.h = H, r.bpl = B;
  if (des) {
    // JPEG output reports 0 bytes per line, so its length has to come from jpegSize; raw output is
    // lines times bytes per line.
    const size_t n = outJpeg ? r.jpegSize : static_cast<size_t>(B) * H;
    r.out.assign(des, des + n);
    FreeMemoryInternal(des);
  }
  return r;
}

/* The markers of a stream: SOF size, DRI, and the RSTn in order. */
struct Markers {
  int sofW = 0, sofH = 0, dri = 0, comps = 0, hv = 0x11;
  std::vector<int> rst;
};
// Steps through the header segment by segment up to the start of scan, then searches the
// compressed data for restart markers. Stepping by length keeps bytes inside tables from being
// taken for markers.
Markers Scan(const std::vector<uint8_t>& s) {
  Markers m;
  // Skips the two-byte start-of-image marker, which has no length field.
  size_t i = 2;
  while (i + 4 <= s.size()) {
    if (s[i] != 0xFF) break;
    const int mk = s[i + 1];
    const int len = (s[i + 2] << 8) | s[i + 3];
    // Only the baseline frame header is recognised; for another kind the sizes stay 0. Counted
    // from the marker, the fields are: length at 2, precision at 4, height at 5, width at 7,
    // component count at 9, then the first component's id at 10 and its sampling at 11.
    if (mk == 0xC0) {
      m.sofH = (s[i + 5] << 8) | s[i + 6];
      m.sofW = (s[i + 7] << 8) | s[i + 8];
      m.comps = s[i + 9];
      m.hv = s[i + 11];
    }
    if (mk == 0xDD) m.dri = (s[i + 4] << 8) | s[i + 5];
    // The length counts its own two bytes but not the marker, hence the extra 2. Advancing before
    // the break leaves i on the first byte of compressed data after the scan header.
    i += 2 + len;
    if (mk == 0xDA) break;
  }
  // In compressed data a literal 0xFF is followed by a stuffed 0, so 0xFF with 0xD0..0xD7 can only
  // be a real restart marker.
  for (; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] >= 0xD0 && s[i + 1] <= 0xD7) m.rst.push_back(s[i + 1] - 0xD0);
  return m;
}

/* Where in the source the raw output lies: the offset (dx, dy) around the
 * guess at which the output equals the source exactly; -1000 if none. */
void Locate(const Doc& d, const Result& r, int gx, int gy, int span, int* ox, int* oy) {
  *ox = *oy = -1000;
  const int c = d.channels;
  for (int y = gy - span; y <= gy + span; ++y)
    for (int x = gx - span; x <= gx + span; ++x) {
      if (x < 0 || y < 0 || x + r.w > d.w || y + r.h > d.h) continue;
      bool same = true;
      // Comparing one row in seven keeps the search short; the noise makes a wrong offset fail at
      // the first rows compared.
      for (int j = 0; j < r.h && same; j += 7)
        same = memcmp(&r.out[static_cast<size_t>(j) * r.bpl], &d.px[(static_cast<size_t>(y + j) * d.w + x) * c],
                      static_cast<size_t>(r.w * c)) == 0;
      if (same) {
        *ox = x;
        *oy = y;
        return;
      }
    }
}

}  // namespace

TEST(JpegCropRange, ResolutionClasses) {
  struct {
    int dpi, k;
    double v;
  } cases[] = {{100, 1, 0.8}, {150, 1, 0.8}, {151, 3, 2.4}, {300, 3, 2.4}, {400, 3, 2.4}, {401, 5, 4.0}, {600, 5, 4.0}};
  // The limits belong to the lower class: 150 still gives k = 1 and 151 gives 3, and likewise 400
  // gives 3 and 401 gives 5.
  for (auto& c : cases) {
    int k = 0;
    double v = 0;
    jpgCropClass(c.dpi, &k, &v);
    EXPECT_EQ(k, c.k) << c.dpi;
    EXPECT_EQ(v, c.v) << c.dpi;
  }
  // 300 x 100 dpi: the class of the Y resolution, thresholds by axis.
  int k = 0;
  double v = 0;
  jpgCropClass(100, &k, &v);
  EXPECT_EQ(2 * k + 1, 3);
  // One class supplies the factor for both axes, but each threshold scales with its own axis: 0.8
  // * 300 = 240 for X and 0.8 * 100 = 80 for Y.
  EXPECT_EQ(static_cast<int>(v * 300 + 0.5), 240);
  EXPECT_EQ(static_cast<int>(v * 100 + 0.5), 80);
}

TEST(JpegCropRange, GetPositionTable) {
  std::vector<int32_t> hist(100, 0);
  int p1 = -1, p2 = -1;
  // Nothing reaches the threshold: the whole axis.
  EXPECT_EQ(jpgGetPosition(hist.data(), 100, 1, 5, 10, &p1, &p2), 1);
  // The fallback to the whole axis also returns 1, so the return value alone does not tell whether
  // a range was found.
  EXPECT_EQ(p1, 0);
  EXPECT_EQ(p2, 100);
  // A range of 30 with windows of 3: 4 is reached from 20 (19..21 holds 4)
  // to 49, 6 only where all three are inside.
  for (int i = 20; i < 50; ++i) hist[i] = 2;
  EXPECT_EQ(jpgGetPosition(hist.data(), 100, 1, 4, 10, &p1, &p2), 1);
  EXPECT_EQ(p1, 20);
  EXPECT_EQ(p2, 50);
  // One count of 2 inside the window is enough here, so the range grows by one on each side: index
  // 19 sees 20 and index 50 sees 49. p2 is one past the last hit, hence 51.
  EXPECT_EQ(jpgGetPosition(hist.data(), 100, 1, 2, 10, &p1, &p2), 1);
  EXPECT_EQ(p1, 19);
  EXPECT_EQ(p2, 51);
  // All three entries must be 2, which holds for 21 to 48, a length of 28. That is why a minimum
  // length of 31 rejects the same threshold below.
  EXPECT_EQ(jpgGetPosition(hist.data(), 100, 1, 6, 10, &p1, &p2), 1);
  EXPECT_EQ(p1, 21);
  EXPECT_EQ(p2, 49);
  // Shorter than the minimum length: the whole axis.
  EXPECT_EQ(jpgGetPosition(hist.data(), 100, 1, 6, 31, &p1, &p2), 1);
  EXPECT_EQ(p1, 0);
  EXPECT_EQ(p2, 100);
  // Window sums at the ends count the missing neighbours as 0.
  std::vector<int32_t> edge(10, 0);
  edge[0] = 3;
  // With a half width of 2 the entry at index 0 is seen from indices 0, 1 and 2, so the range is
  // [0, 3).
  EXPECT_EQ(jpgGetPosition(edge.data(), 10, 2, 3, 1, &p1, &p2), 1);
  EXPECT_EQ(p1, 0);
  EXPECT_EQ(p2, 3);
  // Bad arguments.
  p1 = 9;
  // p1 was set to 9 beforehand to show that a refused call resets the output to 0 rather than
  // leaving the old value.
  EXPECT_EQ(jpgGetPosition(nullptr, 10, 1, 1, 1, &p1, &p2), -2);
  EXPECT_EQ(p1, 0);
  EXPECT_EQ(jpgGetPosition(hist.data(), 0, 1, 1, 1, &p1, &p2), -2);
  EXPECT_EQ(jpgGetPosition(hist.data(), 10, -1, 1, 1, &p1, &p2), -2);
  EXPECT_EQ(jpgGetPosition(hist.data(), 10, 1, -1, 1, &p1, &p2), -2);
  EXPECT_EQ(jpgGetPosition(hist.data(), 10, 1, 1, 0, &p1, &p2), -2);
  EXPECT_EQ(jpgGetPosition(hist.data(), 10, 1, 1, 1, &p1, nullptr), -2);
}

struct PageCase {
  int dpi, channels;
};
class JpegCropPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(JpegCropPages, RawInRawOutIsTheDocumentRectangle) {
  const PageCase c = GetParam();
  const int dpi = c.dpi;
  // The odd offsets of 3 and 5 pixels keep the document's corner away from round positions.
  Doc d = MakeDoc(static_cast<int>(4.0 * dpi), static_cast<int>(5.0 * dpi), c.channels, dpi, dpi / 2 + 3, dpi * 3 / 4 + 5,
                  static_cast<int>(3.3 * dpi), static_cast<int>(4.4 * dpi));
  Result r = Crop(d.px.data(), 0, false, 8 * c.channels, d.w, d.h, d.w * c.channels, dpi, false);
  ASSERT_EQ(r.msg, 0) << r.status;
  int k = 0;
  double v = 0;
  jpgCropClass(dpi, &k, &v);
  int ox = 0, oy = 0;
  // The search reaches one pixel beyond the widest tolerance checked below, 2k + 1, so a crop that
  // is slightly off is still located and reported by its distance. At 300 dpi k is 3 and the span
  // is 8.
  Locate(d, r, d.x0, d.y0, 2 * k + 2, &ox, &oy);
  ASSERT_GT(ox, -1000) << "the output is a rectangle of the source";
  EXPECT_LE(std::abs(ox - d.x0), k + 1);
  EXPECT_LE(std::abs(ox + r.w - d.x1), k + 1);
  // The top edge is allowed 2k + 1 pixels where the other three sides get k + 1: at 300 dpi, 7
  // against 4.
  EXPECT_LE(std::abs(oy - d.y0), 2 * k + 1);
  EXPECT_LE(std::abs(oy + r.h - d.y1), k + 1);
  EXPECT_EQ(r.bpl, r.w * c.channels);
}

TEST_P(JpegCropPages, JpegInAgainstLibjpeg) {
  const PageCase c = GetParam();
  const int dpi = c.dpi;
  // The document's corner lies off the 8 x 8 grid, so that libjpeg-turbo's
  // re-encoding below does not profit from the source's own blocks.
  Doc d = MakeDoc(static_cast<int>(3.5 * dpi), static_cast<int>(4.5 * dpi), c.channels, dpi, dpi / 3 + 4, dpi / 2 + 44,
                  static_cast<int>(3.0 * dpi) + 1, static_cast<int>(4.0 * dpi) + 3);
  std::vector<uint8_t> s = LibEncode(d.px.data(), d.w, d.h, c.channels, d.w * c.channels, dpi, 90);
  ASSERT_FALSE(s.empty());
  Page ref = RefDecode(s, true);
  // Bits, line length and resolution are 0 because the stream itself describes them; width and
  // height are still passed.
  Result raw = Crop(s.data(), s.size(), true, 0, d.w, d.h, 0, 0, false);
  ASSERT_EQ(raw.msg, 0) << raw.status;
  int k = 0;
  double v = 0;
  jpgCropClass(dpi, &k, &v);
  // Locate the output in libjpeg's decode within the codec's +-2.
  int best = 1 << 30, bx = 0, by = 0;
  for (int y = d.y0 - 2 * k - 2; y <= d.y0 + 2 * k + 2; ++y)
    for (int x = d.x0 - k - 2; x <= d.x0 + k + 2; ++x) {
      if (x < 0 || y < 0 || x + raw.w > d.w || y + raw.h > d.h) continue;
      int worst = 0;
      // A candidate is dropped once a sampled row differs by more than 2, so best is a true
      // maximum only when it is 2 or less; above that it merely says that no position fitted.
      for (int j = 0; j < raw.h && worst <= 2; j += 3)
        worst = std::max(worst, MaxAbsDiff(&raw.out[static_cast<size_t>(j) * raw.bpl],
                                           &ref.px[(static_cast<size_t>(y + j) * d.w + x) * c.channels],
                                           static_cast<size_t>(raw.w * c.channels)));
      if (worst < best) best = worst, bx = x, by = y;
    }
  EXPECT_LE(best, 2) << "raw output within +-2 of libjpeg-turbo's fast decode";
  EXPECT_LE(std::abs(bx - d.x0), k + 1);
  EXPECT_LE(std::abs(bx + raw.w - d.x1), k + 1);
  EXPECT_LE(std::abs(by - d.y0), 2 * k + 1);
  EXPECT_LE(std::abs(by + raw.h - d.y1), k + 1);

  // JPEG output: one stream, 128-line restart intervals, decodable.
  const int q = 13;  // own quality 5q + 25 = 90
  Result jo = Crop(s.data(), s.size(), true, 0, d.w, d.h, 0, 0, true, q);
  ASSERT_EQ(jo.msg, 0) << jo.status;
  EXPECT_EQ(jo.w, raw.w);
  EXPECT_EQ(jo.h, raw.h);
  EXPECT_EQ(jo.bpl, 0);
  Markers m = Scan(jo.out);
  EXPECT_EQ(m.sofW, raw.w);
  EXPECT_EQ(m.sofH, raw.h);
  // The restart interval is one 128-line strip of MCUs of the frame's sampling.
  const int mcuW = m.comps == 1 ? 8 : 8 * (m.hv >> 4), mcuH = m.comps == 1 ? 8 : 8 * (m.hv & 15);
  const int strips = (raw.h + 127) / 128;
  // Markers stand between intervals and not after the last: 800 lines make 7 strips and 6 markers.
  ASSERT_EQ(static_cast<int>(m.rst.size()), strips - 1);
  for (size_t i = 0; i < m.rst.size(); ++i) EXPECT_EQ(m.rst[i], static_cast<int>(i % 8));
  if (strips > 1) {
    // Example: 600 columns with 16 x 16 MCUs give 38 per row, the last one partly filled, times 8
    // rows per strip, so 304.
    EXPECT_EQ(m.dri, ((raw.w + mcuW - 1) / mcuW) * (128 / mcuH));
  }
  Page got = RefDecode(jo.out, false);
  ASSERT_EQ(got.width, raw.w);
  ASSERT_EQ(got.height, raw.h);

  // Against libjpeg-turbo re-encoding the same region at the same quality,
  // each encoder measured against the pixels it was given.
  std::vector<uint8_t> region(static_cast<size_t>(raw.w) * raw.h * c.channels);
  for (int j = 0; j < raw.h; ++j)
    memcpy(&region[static_cast<size_t>(j) * raw.w * c.channels], &ref.px[(static_cast<size_t>(by + j) * d.w + bx) * c.channels],
           static_cast<size_t>(raw.w * c.channels));
  // 5 * 13 + 25 = 90, the same quality as the cropped stream, with chroma halved both ways.
  std::vector<uint8_t> lib = LibEncode(region.data(), raw.w, raw.h, c.channels, raw.w * c.channels, dpi, 5 * q + 25, 2, 2);
  Page libDec = RefDecode(lib, false);
  const double ours = Psnr(got.px.data(), raw.out.data(), raw.out.size());
  const double theirs = Psnr(libDec.px.data(), region.data(), region.size());
  // The margin of 3 dB leaves room for the differences between two encoders while still catching a
  // real loss of quality.
  EXPECT_GE(ours, theirs - 3.0) << "ours " << ours << " dB, libjpeg-turbo " << theirs << " dB";
}

INSTANTIATE_TEST_SUITE_P(Pages, JpegCropPages,
                         ::testing::Values(PageCase{100, 1}, PageCase{200, 3}, PageCase{300, 1}, PageCase{300, 3},
                                           PageCase{600, 1}));

TEST(JpegCrop, StripsOf128AndShortPages) {
  // The heights are less than a strip, exactly one, one line more, and two strips with a
  // remainder.
  for (int h : {100, 128, 129, 300}) {
    Doc d = MakeDoc(64, h, 1, 200, 0, 0, 64, h);
    Result raw = Crop(d.px.data(), 0, false, 8, 64, h, 64, 200, false, 0, false);
    ASSERT_EQ(raw.msg, 0);
    EXPECT_EQ(raw.w, 64);
    EXPECT_EQ(raw.h, h);
    EXPECT_EQ(raw.out, d.px) << "nothing asked: the page itself, height " << h;
    Result jo = Crop(d.px.data(), 0, false, 8, 64, h, 64, 200, true, 0x0A, false);
    ASSERT_EQ(jo.msg, 0) << h;
    // Up to 128 lines there is one strip, so neither restart markers nor an interval are expected.
    // 129 lines give one marker and 300 give two.
    Markers m = Scan(jo.out);
    EXPECT_EQ(m.sofH, h);
    EXPECT_EQ(static_cast<int>(m.rst.size()), (h + 127) / 128 - 1) << h;
    // Sampling index 0 of a gray page: 8 x 8 blocks, 8 per row, 16 rows of them per strip.
    EXPECT_EQ(m.dri, h > 128 ? 8 * 16 : 0);
    Page back = RefDecode(jo.out, false);
    EXPECT_EQ(back.height, h);
    EXPECT_GT(Psnr(back.px.data(), d.px.data(), d.px.size()), 30.0);
  }
}

TEST(JpegCrop, QualityByte) {
  Doc d = MakeDoc(64, 64, 1, 200, 0, 0, 64, 64);
  Result jo = Crop(d.px.data(), 0, false, 8, 64, 64, 64, 200, true, 0x40, false);
  EXPECT_EQ(jo.msg, -4003);
  EXPECT_EQ(jo.status, -1007);
  EXPECT_TRUE(jo.out.empty());
  Result raw = Crop(d.px.data(), 0, false, 8, 64, 64, 64, 200, false, 0x40, false);
  EXPECT_EQ(raw.msg, 0) << "without JPEG output the quality byte is ignored";
}

TEST(JpegCrop, FixedSize) {
  // A document of 101 x 40 on a canvas of 120 x 60: 9 pad columns left, 10 right.
  Doc d = MakeDoc(101, 40, 1, 200, 0, 0, 101, 40);
  // Red weighs 0.299 in gray, and 0.299 * 255 = 76.2, which is the 76 expected around the gray
  // document.
  const int64_t red[3] = {255, 0, 0};
  Result r = Crop(d.px.data(), 0, false, 8, 101, 40, 101, 200, false, 0, false, 0, red, 120, 60);
  ASSERT_EQ(r.msg, 0);
  EXPECT_EQ(r.w, 120);
  EXPECT_EQ(r.h, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint8_t got = r.out[static_cast<size_t>(y) * 120 + x];
      if (y < 40 && x >= 9 && x < 110)
        ASSERT_EQ(got, d.px[static_cast<size_t>(y) * 101 + x - 9]) << x << "," << y;
      else
        ASSERT_EQ(got, 76) << "gray pad of (255, 0, 0) at " << x << "," << y;
    }
  // Smaller canvas: the middle columns and the top lines.
  Result s = Crop(d.px.data(), 0, false, 8, 101, 40, 101, 200, false, 0, false, 0, red, 51, 20);
  ASSERT_EQ(s.msg, 0);
  for (int y = 0; y < 20; ++y)
    ASSERT_EQ(0, memcmp(&s.out[static_cast<size_t>(y) * 51], &d.px[static_cast<size_t>(y) * 101 + 25], 51));
  // Colour output in B, G, R order keeps the pad colour's meaning; JPEG
  // output pads its strips and the lines after the document.
  Doc cd = MakeDoc(50, 30, 3, 200, 0, 0, 50, 30);
  Result bgr = Crop(cd.px.data(), 0, false, 24, 50, 30, 150, 200, false, 0, false, 3, red, 60, 40);
  ASSERT_EQ(bgr.msg, 0);
  EXPECT_EQ(bgr.out[0], 0);
  EXPECT_EQ(bgr.out[2], 255);
  EXPECT_EQ(bgr.out[(static_cast<size_t>(35) * 60 + 30) * 3 + 2], 255);
  Result jf = Crop(cd.px.data(), 0, false, 24, 50, 30, 150, 200, true, 0x0F, false, 1, red, 60, 300);
  ASSERT_EQ(jf.msg, 0);
  Markers m = Scan(jf.out);
  EXPECT_EQ(m.sofW, 60);
  EXPECT_EQ(m.sofH, 300);
  EXPECT_EQ(m.rst.size(), 2u);
  Page back = RefDecode(jf.out, false);
  ASSERT_EQ(back.height, 300);
  const uint8_t* p = &back.px[(static_cast<size_t>(200) * 60 + 30) * 3];
  EXPECT_NEAR(p[0], 255, 6);
  EXPECT_NEAR(p[1], 0, 6);
  EXPECT_NEAR(p[2], 0, 6);
}

TEST(JpegCrop, InPlaceBelowAndAt32Inches) {
  for (int lines : {3190, 3200}) {  // 31.9 and 32.0 inches at 100 dpi
    Doc d = MakeDoc(48, lines, 1, 100, 0, 0, 48, lines);
    std::vector<uint8_t> page = d.px;
    uint8_t* des = page.data();
    uint64_t size = 0;
    int64_t W = 0, H = 0, B = 0, status = 0;
    // des already points at the source page, so the call writes its result over its own input. The
    // pristine copy in d is what the result is compared with.
    ASSERT_EQ(JPGZEZoduCrop(1, 0, 0, 0, page.data(), 0, 8, 0, 48, lines, 48, 100, 100, 0, 0, &des, &size, 0, nullptr,
                            &W, &H, &B, &status),
              0);
    EXPECT_EQ(des, page.data());
    EXPECT_EQ(H, lines);
    if (lines == 3190) {
      EXPECT_EQ(page, d.px) << "copied: the page comes back as it was";
    } else {
      EXPECT_NE(page, d.px) << "converted to JPEG first";
      EXPECT_GT(Psnr(page.data(), d.px.data(), page.size()), 30.0);
    }
  }
}

TEST(JpegCrop, CallerBufferTooSmallForTheStream) {
  // Noise does not compress: the stream needs more than width x height bytes.
  Page p = MakePage(64, 64, 1, 9);
  for (auto& v : p.px) v = static_cast<uint8_t>(rand());
  // The call gets no buffer size, and the stream has to stay within width * height = 4096 bytes.
  // The 4096 bytes after that are filled with a pattern that shows any write beyond the limit.
  std::vector<uint8_t> buf(64 * 64 + 4096, 0xA5);
  uint8_t* des = buf.data();
  uint64_t size = 7;
  int64_t W = 0, H = 0, B = 0, status = 0;
  EXPECT_EQ(JPGZEZoduCrop(1, 0, 0, 0, p.px.data(), 0, 8, 0, 64, 64, 64, 200, 200, 1, 0x0F, &des, &size, 0, nullptr, &W,
                          &H, &B, &status),
            -4005);
  EXPECT_EQ(status, -1015);
  EXPECT_EQ(des, buf.data()) << "a caller's buffer stays";
  for (size_t i = 64 * 64; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << "nothing written past it";
}

TEST(JpegCrop, SameOutputForAnyThreadCount) {
  Doc d = MakeDoc(600, 800, 3, 200, 60, 90, 540, 700);
  std::vector<uint8_t> first;
  for (int t : {1, 8}) {
    omp_set_num_threads(t);
    Result r = Crop(d.px.data(), 0, false, 24, 600, 800, 1800, 200, true, 0x2B);
    ASSERT_EQ(r.msg, 0);
    // The first round supplies the reference; the next one has to match it byte for byte.
    if (first.empty()) {
      first = r.out;
    } else {
      EXPECT_EQ(r.out, first);
    }
  }
  // The setting outlasts this test, so it is put back to the processor count for those that
  // follow.
  omp_set_num_threads(omp_get_num_procs());
}

TEST(JpegCrop, BadInput) {
  Doc d = MakeDoc(64, 64, 1, 200, 0, 0, 64, 64);
  std::vector<uint8_t> s = LibEncode(d.px.data(), 64, 64, 1, 64, 200, 80);
  uint8_t* des = nullptr;
  uint64_t size = 0;
  int64_t W = 0, H = 0, B = 0, status = 0;
  const int64_t pad[3] = {0, 0, 0};
  // The flags say which arguments are given properly; false for src, des, size or dims passes a
  // null pointer instead. Each row departs from a good call in one respect, and msg and status are
  // the codes expected for it.
  struct Case {
    int64_t threads;
    bool src, des, size, dims, padGiven, fixed, jpegIn;
    int64_t bits, w, h, bpl, fixedW;
    uint64_t len;
    int64_t msg, status;
  } cases[] = {
      {0, true, true, true, true, true, false, false, 8, 64, 64, 64, 0, 0, -4003, -1007},
      {1, false, true, true, true, true, false, false, 8, 64, 64, 64, 0, 0, -4003, -1013},
      {1, true, false, true, true, true, false, false, 8, 64, 64, 64, 0, 0, -4003, -1013},
      {1, true, true, false, true, true, false, false, 8, 64, 64, 64, 0, 0, -4003, -1013},
      {1, true, true, true, false, true, false, false, 8, 64, 64, 64, 0, 0, -4003, -1013},
      {1, true, true, true, true, false, true, false, 8, 64, 64, 64, 10, 0, -4003, -1013},
      {1, true, true, true, true, true, false, false, 16, 64, 64, 128, 0, 0, -4002, -1008},
      {1, true, true, true, true, true, false, false, 8, 0, 64, 64, 0, 0, -4003, -1007},
      {1, true, true, true, true, true, false, false, 8, 64, 64, 63, 0, 0, -4003, -1007},
      {1, true, true, true, true, true, false, true, 0, 70000, 64, 0, 0, 100, -4003, -1007},
      {1, true, true, true, true, true, false, true, 0, 64, 64, 0, 0, UINT64_MAX, -4003, -1007},
  };
  for (const Case& k : cases) {
    des = nullptr;
    status = 0;
    // Set anew for each case, because the arguments are in/out and an earlier call may have
    // changed them.
    W = k.fixedW, H = 10, B = 30;
    // In the table, len UINT64_MAX stands for a length of 0, while 0 stands for the natural one:
    // the whole stream for JPEG input and 0 for raw pixels. Other values are passed as they are.
    const int64_t msg = JPGZEZoduCrop(k.threads, 1, k.fixed, k.jpegIn, k.src ? (k.jpegIn ? s.data() : d.px.data()) : nullptr,
                                      k.len == UINT64_MAX ? 0 : k.len ? k.len : s.size() * k.jpegIn, k.bits, 0, k.w, k.h, k.bpl, 200, 200, 0, 0,
                                      k.des ? &des : nullptr, k.size ? &size : nullptr, 0, k.padGiven ? pad : nullptr,
                                      k.dims ? &W : nullptr, k.dims ? &H : nullptr, k.dims ? &B : nullptr, &status);
    EXPECT_EQ(msg, k.msg) << "case " << (&k - cases);
    EXPECT_EQ(status, k.status) << "case " << (&k - cases);
    EXPECT_EQ(des, nullptr) << "case " << (&k - cases);
  }
  // JPEG output of a fixed size beyond the format.
  W = 70000, H = 100, B = 300;
  EXPECT_EQ(JPGZEZoduCrop(1, 1, 1, 0, d.px.data(), 0, 8, 0, 64, 64, 64, 200, 200, 1, 0, &des, &size, 0, pad, &W, &H, &B,
                          &status),
            -4002);
  EXPECT_EQ(status, -1008);
  // Streams cut short, or with a frame marker inside an APP1 payload: a
  // clear code and no read outside (the sanitizer build watches).
  std::vector<std::vector<uint8_t>> broken;
  broken.emplace_back(s.begin(), s.begin() + s.size() / 2);
  broken.emplace_back(s.begin(), s.begin() + 200);
  // A reader that searches for 0xFF 0xC0 instead of stepping over segments would take the payload
  // for a frame header with 65535 lines.
  std::vector<uint8_t> app1 = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x0C, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0xFF, 0xFF, 0x01};
  // The stream is appended without its first two bytes because app1 already begins with a
  // start-of-image marker.
  app1.insert(app1.end(), s.begin() + 2, s.end());
  for (auto& b : broken) {
    des = nullptr;
    const int64_t msg = JPGZEZoduCrop(1, 1, 0, 1, b.data(), b.size(), 0, 0, 64, 64, 0, 0, 0, 0, 0, &des, &size, 0,
                                      nullptr, &W, &H, &B, &status);
    EXPECT_LT(msg, 0);
    EXPECT_EQ(des, nullptr);
  }
  des = nullptr;
  const int64_t msg = JPGZEZoduCrop(1, 1, 0, 1, app1.data(), app1.size(), 0, 0, 64, 64, 0, 0, 0, 0, 0, &des, &size, 0,
                                    nullptr, &W, &H, &B, &status);
  // Both refusal and success are accepted here, but a success must report the real 64 x 64 frame
  // and not the size in the payload.
  if (msg == 0) {
    EXPECT_EQ(W, 64);
    EXPECT_EQ(H, 64);
  }
  if (des) FreeMemoryInternal(des);
}

TEST(JpegCrop, LongPageFromLibjpegTurbo) {
  // 44 inches at 200 dpi: the document at a known rectangle on dark backing.
  const int dpi = 200, w = 4 * dpi, h = 44 * dpi;
  Doc d = MakeDoc(w, h, 1, dpi, 61, 203, w - 77, h - 151);
  std::vector<uint8_t> s = LibEncode(d.px.data(), w, h, 1, w, dpi, 90);
  ASSERT_FALSE(s.empty());
  Result raw = Crop(s.data(), s.size(), true, 0, w, h, 0, 0, false);
  ASSERT_EQ(raw.msg, 0) << raw.status;
  Page ref = RefDecode(s, true);
  int k = 0;
  double v = 0;
  jpgCropClass(dpi, &k, &v);
  int best = 1 << 30, bx = 0, by = 0;
  for (int y = d.y0 - 2 * k - 2; y <= d.y0 + 2 * k + 2; ++y)
    for (int x = d.x0 - k - 2; x <= d.x0 + k + 2; ++x) {
      if (x < 0 || y < 0 || x + raw.w > w || y + raw.h > h) continue;
      int worst = 0;
      // 97 shares no factor with the text pitch of 25 lines at this resolution, so the sampled
      // rows meet the print at differing heights.
      for (int j = 0; j < raw.h && worst <= 2; j += 97)
        worst = std::max(worst, MaxAbsDiff(&raw.out[static_cast<size_t>(j) * raw.bpl],
                                           &ref.px[static_cast<size_t>(y + j) * w + x], static_cast<size_t>(raw.w)));
      if (worst < best) best = worst, bx = x, by = y;
    }
  EXPECT_LE(best, 2);
  EXPECT_LE(std::abs(bx - d.x0), k + 1);
  EXPECT_LE(std::abs(bx + raw.w - d.x1), k + 1);
  EXPECT_LE(std::abs(by - d.y0), 2 * k + 1);
  EXPECT_LE(std::abs(by + raw.h - d.y1), k + 1);
  // The same page as JPEG: strips of 128 lines joined with cycling restarts.
  Result jo = Crop(s.data(), s.size(), true, 0, w, h, 0, 0, true, 0x0D);
  ASSERT_EQ(jo.msg, 0);
  Markers m = Scan(jo.out);
  EXPECT_EQ(m.sofH, raw.h);
  ASSERT_EQ(static_cast<int>(m.rst.size()), (raw.h + 127) / 128 - 1);
  // About 8450 lines make 66 or so strips, so the numbers pass from 7 back to 0 several times.
  for (size_t i = 0; i < m.rst.size(); ++i) ASSERT_EQ(m.rst[i], static_cast<int>(i % 8));
  Page back = RefDecode(jo.out, false);
  ASSERT_EQ(back.height, raw.h);
  EXPECT_GT(Psnr(back.px.data(), raw.out.data(), raw.out.size()), 35.0);
}
