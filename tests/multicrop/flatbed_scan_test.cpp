// Generated flatbed scans through DeskewCrop and GetMultipleImage (the
// library's own interface): every document handed out once, at its size and
// angle, upright; the whole-page and single-document requests; the open-cover
// variant on a lamp-on and a lamp-off scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>
#include <utility>

#include "orvane.h"
#include "support/flatbed_page.h"

namespace {

// Owns one block handed out by the library and returns it through FreeMemory when the scope ends,
// even when an ASSERT leaves the test early. The calls write straight into p, so a null p means
// nothing was handed out. A block needs exactly one Owned: a copy would free it a second time.
struct Owned {
  char* p = nullptr;
  ~Owned() {
    if (p) FreeMemory(p);
  }
};

// One image as the checks need it, copied out of the library's block so that it outlives the next
// call. status is the value that came with this image, the number of documents still pending after
// it.
struct Out {
  uint32_t w = 0, h = 0;
  float angle = 0;
  long status = 0;
  std::vector<uint8_t> gray; /* w x h */
};

// Expands gray to three bytes per pixel. Values above 100 get a slight tint, for example 200
// becomes 200, 194, 182, while darker ones such as the backing stay neutral. The threshold also
// keeps the subtraction from going below zero. The first channel keeps the gray value, which is
// the one Take reads back.
std::vector<uint8_t> Colour(const std::vector<uint8_t>& g) {
  std::vector<uint8_t> c(g.size() * 3);
  for (size_t i = 0; i < g.size(); ++i) {
    const int v = g[i];
    c[3 * i] = static_cast<uint8_t>(v);
    c[3 * i + 1] = static_cast<uint8_t>(v > 100 ? v - 6 : v);
    c[3 * i + 2] = static_cast<uint8_t>(v > 100 ? v - 18 : v);
  }
  return c;
}

// Builds the request for a page with packed rows. The crop mode set here is a default for several
// documents; tests overwrite AutoCrop, and BytesPerLine for padded rows, before the call. The
// calls write the output size into the record, so each request starts from a fresh one or a copy.
NIDATA Record(const FlatbedPage& p, bool colour) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 0;
  ni.InImage.ScanMode = colour ? 4 : 2;
  ni.InImage.BitsPerPixel = colour ? 24 : 8;
  ni.InImage.SamplesPerPixel = colour ? 3 : 1;
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.w * (colour ? 3 : 1));
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(p.dpi);
  ni.InImage.BackgroundColor = 0; /* a black lid */
  ni.OutImage.OutMode = ni.InImage.ScanMode;
  ni.OutImage.AutoCrop = 0x81;
  ni.OutImage.Rotate = 1;
  // An arbitrary mark: the first test expects to find it unchanged in the record after all
  // documents were fetched.
  ni.OutImage.RefBlankSize = 4242;
  return ni;
}

// Reads the output as packed rows of ImageWidth pixels, so ni must be the record as the call for
// this very image left it. For colour only the first channel is kept, which makes both modes
// comparable with the gray truth.
Out Take(const char* img, const NIDATA& ni, bool colour, const DOCINFO& info, long status) {
  Out o;
  o.w = ni.OutImage.ImageWidth;
  o.h = ni.OutImage.ImageHeight;
  o.angle = info.SkewedAngle;
  o.status = status;
  // Widened to size_t before the multiplication, so that the product is not formed in 32 bits.
  o.gray.resize(size_t{o.w} * o.h);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(img);
  for (size_t i = 0; i < o.gray.size(); ++i) o.gray[i] = colour ? s[3 * i] : s[i];
  return o;
}

/* DeskewCrop, then GetMultipleImage until nothing is pending. */
long RunPage(const uint8_t* src, NIDATA ni, bool colour, std::vector<Out>* outs, long* firstStatus,
             NIDATA* after = nullptr) {
  Owned d;
  DOCINFO info{};
  long status = 0;
  // ni is this function's own copy, so the sizes written by the library do not reach the caller's
  // record unless after is given. Any non-zero return ends the run with no output recorded.
  const long msg = DeskewCrop(const_cast<char*>(reinterpret_cast<const char*>(src)), &d.p, &ni, &info, &status);
  *firstStatus = status;
  if (msg != 0) return msg;
  outs->push_back(Take(d.p, ni, colour, info, status));
  // status counts the images still waiting, so a page of three gives 2, 1, 0 and the loop fetches
  // twice.
  while (status > 0) {
    // Cleared so that an angle left over from the previous image cannot pass for the new one.
    info = DOCINFO{};
    const long m = GetMultipleImage(nullptr, &d.p, &ni, &info, &status);
    EXPECT_EQ(m, 0);
    // Without this a failing call that leaves status above zero would keep the loop running.
    if (m != 0) break;
    outs->push_back(Take(d.p, ni, colour, info, status));
  }
  Owned kept;
  // d.p is deliberately left set for the next call, which has to overwrite it with null. Ownership
  // of the last image moves to kept first, so the block is still freed, and only once.
  kept.p = d.p; /* the caller's block stays the caller's */
  // One request too many: with nothing pending the call has to fail, report its own status and
  // hand out no block.
  const long m = GetMultipleImage(nullptr, &d.p, &ni, nullptr, &status);
  EXPECT_EQ(m, -4005);
  EXPECT_EQ(status, -1009);
  EXPECT_EQ(d.p, nullptr);
  if (after) *after = ni;
  return 0;
}

/* Normalised correlation of an output with the upright document, both
 * brought to 64 x 64. */
double Similarity(const Out& o, const FlatbedTruth& t) {
  // Both matrices only wrap the existing buffers, without a copy; the const_cast is needed by the
  // constructor and nothing is written through it. The output must not be empty, because resize
  // rejects an empty source, hence the size test in CheckDocuments.
  cv::Mat a(static_cast<int>(o.h), static_cast<int>(o.w), CV_8UC1, const_cast<uint8_t*>(o.gray.data()));
  cv::Mat b(t.hPx, t.wPx, CV_8UC1, const_cast<uint8_t*>(t.upright.data()));
  cv::Mat sa, sb;
  cv::resize(a, sa, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  cv::resize(b, sb, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  cv::Mat r;
  // Image and template have the same size, so the result is a single float in the range -1 to 1.
  // Bringing both to 64 x 64 removes the few pixels by which a measured size may differ, while an
  // image turned upside down no longer lines up with the truth.
  cv::matchTemplate(sa, sb, r, cv::TM_CCOEFF_NORMED);
  return r.at<float>(0, 0);
}

// A page layout to generate. Page sizes are in inches, and docs lists what lies on it; the checks
// take the expected pixel sizes and angles from the generated page, not from here.
struct Scan {
  const char* name;
  int dpi;
  double pageW, pageH;
  bool colour;
  std::vector<FlatbedDoc> docs;
};

// Documents: kind, width, height, centre x, centre y (inches), angle (degrees).
const Scan kScans[] = {
    {"A4 150 gray, three documents", 150, 8.27, 11.69, false,
     {{FlatbedDocKind::Text, 3.5, 5.0, 2.2, 3.2, 3.0},
      {FlatbedDocKind::Card, 3.37, 2.13, 6.2, 2.0, -5.0},
      {FlatbedDocKind::Receipt, 2.3, 5.0, 6.0, 8.0, 8.0}}},
    {"A5 150 RGB, photo and card", 150, 5.83, 8.27, true,
     {{FlatbedDocKind::Photo, 4.0, 3.0, 2.9, 2.2, -4.0}, {FlatbedDocKind::Card, 3.37, 2.13, 2.9, 6.0, 6.5}}},
    // the two cards lie about 6 mm apart
    {"Letter 150 RGB, four documents, two close", 150, 8.5, 11.0, true,
     {{FlatbedDocKind::Card, 3.37, 2.13, 2.2, 1.7, 1.5},
      {FlatbedDocKind::Card, 3.37, 2.13, 2.2 + 3.37 + 0.28, 1.7, -1.0},
      {FlatbedDocKind::Photo, 5.0, 3.5, 4.2, 5.2, 2.5},
      {FlatbedDocKind::Receipt, 2.2, 3.0, 4.2, 9.0, -7.0}}},
    {"A4 150 gray, six documents", 150, 8.27, 11.69, false,
     {{FlatbedDocKind::Card, 3.37, 2.13, 2.2, 1.6, 2.0},
      {FlatbedDocKind::Card, 3.37, 2.13, 6.1, 1.6, -3.0},
      {FlatbedDocKind::Receipt, 2.2, 3.6, 1.7, 5.0, 4.0},
      {FlatbedDocKind::Photo, 3.5, 2.5, 5.6, 4.6, -6.0},
      {FlatbedDocKind::Text, 3.2, 4.0, 2.2, 9.2, 1.0},
      {FlatbedDocKind::Receipt, 2.0, 3.2, 6.2, 9.0, -2.0}}},
    {"A5 300 gray, card and receipt", 300, 5.83, 8.27, false,
     {{FlatbedDocKind::Card, 3.37, 2.13, 2.9, 1.8, 4.5}, {FlatbedDocKind::Receipt, 2.4, 4.2, 2.9, 5.6, -3.5}}},
};

// The seed is fixed unless a caller passes another, so a layout is generated from the same input
// on each run.
FlatbedPage Make(const Scan& s, unsigned seed = 1) {
  FlatbedSpec spec;
  spec.dpi = s.dpi;
  spec.pageWIn = s.pageW;
  spec.pageHIn = s.pageH;
  spec.seed = seed;
  spec.docs = s.docs;
  return MakeFlatbedPage(spec);
}

/* The search's accuracy with several documents on the page: each side is
 * measured in one pass (its innermost extreme point within 2 mm of the
 * outermost), so sizes hold to 2.5 mm and angles to about 0.3 degree. */
constexpr double kSizeMm = 2.5;
// In degrees. The check on detection tables adds 1/128 to it, the step in which those tables store
// angles.
constexpr double kAngleDeg = 0.31;

/* Each output matched to a document of the scan, each document once. */
void CheckDocuments(const Scan& s, const FlatbedPage& page, const std::vector<Out>& outs) {
  // The tolerance in pixels: 2.5 mm is about 14.8 px at 150 dpi and 29.5 px at 300 dpi.
  const double tol = kSizeMm * s.dpi / 25.4;
  std::vector<bool> used(page.docs.size(), false);
  for (size_t k = 0; k < outs.size(); ++k) {
    const Out& o = outs[k];
    // The status has to count down to zero: with three outputs they carry 2, 1 and 0.
    EXPECT_EQ(o.status, static_cast<long>(outs.size() - 1 - k)) << s.name;
    int best = -1;
    double bestErr = 1e9;
    for (size_t i = 0; i < page.docs.size(); ++i) {
      // The distance is the size error in pixels plus 10 for each degree of angle error. The angle
      // is needed where sizes are equal: the two close cards at 1.5 and -1.0 degrees differ only
      // by 2.5 degrees, which is worth 25.
      const double e = std::abs(double(o.w) - page.docs[i].wPx) + std::abs(double(o.h) - page.docs[i].hPx) +
                       10 * std::abs(o.angle - page.docs[i].angleDeg);
      // Outputs choose in the order they arrive and a document taken once is out of the choice, so
      // a document delivered twice is compared with another one and fails there.
      if (!used[i] && e < bestErr) bestErr = e, best = static_cast<int>(i);
    }
    // best stays -1 when there are more outputs than documents. The ASSERT leaves only this
    // function; the calling test goes on.
    ASSERT_GE(best, 0) << s.name << ": output " << k << " matches no document";
    used[static_cast<size_t>(best)] = true;
    const FlatbedTruth& t = page.docs[static_cast<size_t>(best)];
    EXPECT_NEAR(double(o.w), t.wPx, tol) << s.name << " doc " << best;
    EXPECT_NEAR(double(o.h), t.hPx, tol) << s.name << " doc " << best;
    EXPECT_NEAR(o.angle, t.angleDeg, kAngleDeg) << s.name << " doc " << best;
    // With this environment variable set, the deviations are printed even when they are within
    // tolerance, which helps when judging how much room the limits leave.
    if (getenv("OV_FLATBED_VERBOSE"))
      printf("%s doc %d: w %+.0f h %+.0f px (%d dpi), angle %+.3f deg\n", s.name, best, double(o.w) - t.wPx,
             double(o.h) - t.hPx, s.dpi, o.angle - t.angleDeg);
    // The size checks above do not stop the function, so a degenerate output can get this far and
    // must not reach the resize in Similarity.
    if (o.w > 8 && o.h > 8) {
      EXPECT_GT(Similarity(o, t), 0.6) << s.name << " doc " << best << " upright";
    }
  }
}

}  // namespace

TEST(FlatbedScan, EveryDocumentOnceAtItsSizeAndAngle) {
  for (const Scan& s : kScans) {
    SCOPED_TRACE(s.name);
    const FlatbedPage page = Make(s);
    // Kept in a variable of its own because RunPage reads it through a bare pointer; for a gray
    // page it stays empty and the page's pixels are used directly.
    const std::vector<uint8_t> rgb = s.colour ? Colour(page.px) : std::vector<uint8_t>();
    std::vector<Out> outs;
    long first = 0;
    NIDATA after;
    ASSERT_EQ(RunPage(s.colour ? rgb.data() : page.px.data(), Record(page, s.colour), s.colour, &outs, &first,
                      &after),
              0);
    // The first call already hands out one document, so one fewer than the page holds is pending.
    EXPECT_EQ(first, static_cast<long>(page.docs.size()) - 1);
    ASSERT_EQ(outs.size(), page.docs.size());
    EXPECT_EQ(uint32_t{after.OutImage.RefBlankSize}, 4242u);
    CheckDocuments(s, page, outs);
  }
}

TEST(FlatbedScan, WholePageAndSingleDocumentRequests) {
  const Scan& s = kScans[0];
  const FlatbedPage page = Make(s);
  // one document with AutoCrop 0: the whole page deskewed
  Scan one = s;
  // Keeps only the first document, the text page at 3 degrees, on the same A4 backing.
  one.docs.resize(1);
  const FlatbedPage single = Make(one);
  NIDATA ni = Record(single, false);
  ni.OutImage.AutoCrop = 0;
  std::vector<Out> outs;
  long first = 0;
  ASSERT_EQ(RunPage(single.px.data(), ni, false, &outs, &first), 0);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(first, 0);
  // The page is about 1240 px wide and the document 525 px, so a result cropped to the document
  // falls far below the 95 percent limit.
  EXPECT_GE(outs[0].w, static_cast<uint32_t>(single.w) * 95 / 100) << "the page, not the document";
  EXPECT_NEAR(outs[0].angle, single.docs[0].angleDeg, 0.2) << "one document: the fine measurement";
  // a single document found crops to it, status 0
  ni.OutImage.AutoCrop = 0x81;
  outs.clear();
  ASSERT_EQ(RunPage(single.px.data(), ni, false, &outs, &first), 0);
  ASSERT_EQ(outs.size(), 1u);
  // With one document on the page the size is held to 3 px, against almost 15 px for several
  // documents at this resolution.
  EXPECT_NEAR(double(outs[0].w), single.docs[0].wPx, 3.0);
  // single-document mode on a page of three: one image, status 0
  ni = Record(page, false);
  // The page holds three documents, yet this mode must leave none pending: RunPage would otherwise
  // fetch the others and the count would be wrong.
  ni.OutImage.AutoCrop = 1;
  outs.clear();
  ASSERT_EQ(RunPage(page.px.data(), ni, false, &outs, &first), 0);
  EXPECT_EQ(outs.size(), 1u);
  EXPECT_EQ(first, 0);
}

/* An open-cover scan of a page: where no document lies, the lamp-on scan
 * sees the room; the lamp-off scan sees the room there and the documents'
 * unlit backs elsewhere. */
void OpenCoverScans(const FlatbedPage& page, std::vector<uint8_t>* litOut, std::vector<uint8_t>* darkOut) {
  // A mask with 255 where a document lies. A matrix made by zeros is continuous, so docs.data[i]
  // and page.px[i] below mean the same pixel.
  cv::Mat docs = cv::Mat::zeros(page.h, page.w, CV_8UC1);
  for (const FlatbedTruth& t : page.docs) {
    std::vector<cv::Point> poly;
    // fillConvexPoly needs the corners in order around the outline; the casts drop the fractions
    // of a pixel.
    for (const auto& c : t.corners) poly.emplace_back(static_cast<int>(c[0]), static_cast<int>(c[1]));
    cv::fillConvexPoly(docs, poly, cv::Scalar(255));
  }
  std::vector<uint8_t> lit = page.px, dark(page.px.size());
  unsigned seed = 77;
  for (size_t i = 0; i < lit.size(); ++i) {
    // A small generator of its own with a fixed start value. Unsigned overflow is well defined, so
    // the scans come out the same on each run.
    seed = seed * 1103515245u + 12345u;
    // The room is a ramp across the width from 120 to 179 plus noise of 0 to 6, so it lies between
    // 120 and 185 and is never black like the lid. The same value goes into both scans, which is
    // how they agree outside the documents.
    const int room = 120 + static_cast<int>((i % static_cast<size_t>(page.w)) * 60 / page.w) +
                     static_cast<int>((seed >> 16) % 7);
    if (docs.data[i]) {
      // The unlit back of a document: 6 to 9, far below the darkest room value of 120. This
      // contrast marks the documents in the lamp-off scan.
      dark[i] = static_cast<uint8_t>(6 + (seed >> 20) % 4);
    } else {
      // Keeps the page's own deviation from its backing level on top of the room; min stops the
      // sum from wrapping in a byte. Inside a document lit keeps the page's pixel.
      lit[i] = static_cast<uint8_t>(std::min(255, room + static_cast<int>(page.px[i]) - page.backing));
      dark[i] = static_cast<uint8_t>(room);
    }
  }
  *litOut = std::move(lit);
  *darkOut = std::move(dark);
}

// Runs the two-scan call and holds its results to the same sizes, angles, order of statuses and
// upright check as the scans with a black lid.
TEST(FlatbedScan, OpenCoverGivesTheDocumentsOfTheBlackLidScan) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    const Scan& s = kScans[colour ? 1 : 0];
    const FlatbedPage page = Make(s);
    std::vector<uint8_t> lit, dark;
    OpenCoverScans(page, &lit, &dark);
    // Only the lamp-on scan follows the colour mode; the lamp-off scan is passed with one byte per
    // pixel in both rounds.
    const std::vector<uint8_t> litColour = colour ? Colour(lit) : std::vector<uint8_t>();
    NIDATA ni = Record(page, colour);
    Owned d;
    DOCINFO info{};
    long status = 0;
    ASSERT_EQ(DeskewCrop_FB_NoUpperCover(
                  const_cast<char*>(reinterpret_cast<const char*>(colour ? litColour.data() : lit.data())),
                  reinterpret_cast<char*>(dark.data()), &d.p, &ni, &info, 0, &status),
              0);
    std::vector<Out> outs{Take(d.p, ni, colour, info, status)};
    // The remaining documents come through the same GetMultipleImage loop as after DeskewCrop. It
    // is written out here because RunPage starts with the other call.
    while (status > 0) {
      ASSERT_EQ(GetMultipleImage(nullptr, &d.p, &ni, &info, &status), 0);
      outs.push_back(Take(d.p, ni, colour, info, status));
    }
    ASSERT_EQ(outs.size(), page.docs.size());
    CheckDocuments(s, page, outs);
  }
}

TEST(FlatbedScan, DetectionTableAndBackgroundSwitch) {
  const Scan& s = kScans[0];
  const FlatbedPage page = Make(s);
  NIDATA ni = Record(page, false);
  ni.OutImage.AutoCrop = 0x80;
  char* src = const_cast<char*>(reinterpret_cast<const char*>(page.px.data()));
  MCDDetectResult table[4];
  // Filled with a known byte so that slots the call must not touch can be recognised afterwards.
  // Only the first index is then set to 0 as input.
  memset(table, 0x5A, sizeof table);
  table[0].index = 0;
  // The call takes the address of a pointer, but the checks read table itself, so the records have
  // to arrive in this array.
  MCDDetectResult* t = table;
  long cap = 4, status = 0;
  ASSERT_EQ(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status), 0);
  ASSERT_EQ(status, 3);
  const double tol = kSizeMm * s.dpi / 25.4;
  std::vector<bool> used(page.docs.size(), false);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(int64_t{table[k].index}, k);
    int best = -1;
    double err = 1e9;
    for (size_t i = 0; i < page.docs.size(); ++i) {
      // Size alone is enough to tell these documents apart: they are about 525 x 750, 505 x 320
      // and 345 x 750 px.
      const double e = std::abs(double(table[k].width) - page.docs[i].wPx) +
                       std::abs(double(table[k].height) - page.docs[i].hPx);
      if (!used[i] && e < err) err = e, best = static_cast<int>(i);
    }
    ASSERT_GE(best, 0);
    used[static_cast<size_t>(best)] = true;
    const FlatbedTruth& d = page.docs[static_cast<size_t>(best)];
    EXPECT_NEAR(double(table[k].width), d.wPx, tol) << k;
    EXPECT_NEAR(double(table[k].height), d.hPx, tol) << k;
    // Table angles are in 1/128 degree, so 3 degrees is stored as 384. The extra 1/128 allows for
    // the step of that scale.
    EXPECT_NEAR(double(table[k].angle) / 128.0, d.angleDeg, kAngleDeg + 1.0 / 128) << k;
  }
  EXPECT_EQ(int64_t{table[3].index}, 0x5A5A5A5A5A5A5A5AL) << "nothing beyond the documents";

  // a table of two: two records, status -1023, nothing pending afterwards
  memset(table, 0x5A, sizeof table);
  // The refill above also wipes the third record of the first call, so the later check on slot 2
  // shows whether this call wrote there.
  table[0].index = 0;
  cap = 2;
  ASSERT_EQ(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status), 0);
  // A table that is too small is not a failing call: the return value stays 0 and the status tells
  // that documents were left out.
  EXPECT_EQ(status, -1023);
  EXPECT_EQ(int64_t{table[1].index}, 1);
  EXPECT_EQ(int64_t{table[2].index}, 0x5A5A5A5A5A5A5A5AL);
  char* d = nullptr;
  EXPECT_EQ(GetMultipleImage(nullptr, &d, &ni, nullptr, &status), -4005);

  // the background switch: one page-size image, the backing in the background
  // colour, the documents where they were (margins and gap from the product
  // settings of an initialised library)
  ASSERT_EQ(InitializeLib("flatbed scan"), 0);
  NIDATA sw = Record(page, false);
  sw.OutImage.AutoCrop = 0x80;
  sw.OutImage.Gray.BackgroundOut = 255;
  sw.OutImage.BackgroundR = sw.OutImage.BackgroundG = sw.OutImage.BackgroundB = 255;
  Owned out;
  ASSERT_EQ(SwitchBackground(src, &out.p, &sw, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(uint32_t{sw.OutImage.ImageWidth}, static_cast<uint32_t>(page.w));
  ASSERT_EQ(uint32_t{sw.OutImage.ImageHeight}, static_cast<uint32_t>(page.h));
  const uint8_t* o = reinterpret_cast<const uint8_t*>(out.p);
  /* backing between the card and the receipt (7.8 in, 4.4 in) */
  const size_t gapAt = static_cast<size_t>(4.4 * s.dpi) * page.w + static_cast<size_t>(7.8 * s.dpi);
  // At 150 dpi this is row 660, column 1170. The message shows the source value, which tells an
  // unpainted spot from a wrongly placed one.
  EXPECT_EQ(o[gapAt], 255) << "the backing painted (was " << int(page.px[gapAt]) << ")";
  const FlatbedTruth& d0 = page.docs[0];
  // cx and cy are already in pixels. The row is cut to a whole number before it is multiplied by
  // the width; a fraction left in would shift the column by that part of a line.
  const size_t centre = static_cast<size_t>(d0.cy) * page.w + static_cast<size_t>(d0.cx);
  EXPECT_NEAR(o[centre], page.px[centre], 2) << "a document's pixel where it was";
  TerminateLib();
}

namespace {

/* An A6 page with text, a photo and an ID-1 card on a black backing, at
 * least 0.8 inch apart, at the given resolution. */
FlatbedPage DetectionPage(int dpi) {
  // Sizes and centres are in inches, so the same layout serves at 300, 200 and 100 dpi and the
  // expected pixel values scale with it.
  FlatbedSpec spec;
  spec.dpi = dpi;
  spec.pageWIn = 9.4;
  spec.pageHIn = 7.0;
  spec.docs = {{FlatbedDocKind::Text, 4.13, 5.83, 2.4, 3.6, 3.0},
               {FlatbedDocKind::Photo, 3.0, 2.0, 7.3, 1.6, -5.0},
               {FlatbedDocKind::Card, 3.37, 2.13, 7.3, 4.9, 7.0}};
  return MakeFlatbedPage(spec);
}

/* The page in n bands of about equal height. */
std::vector<MULTIBANDIMAGE> Bands(const uint8_t* src, int h, size_t bpl, int n) {
  std::vector<MULTIBANDIMAGE> bands(static_cast<size_t>(n));
  int y0 = 0;
  for (int i = 0; i < n; ++i) {
    memset(&bands[static_cast<size_t>(i)], 0, sizeof bands[0]);
    // The last band takes the rest of the division: 10 lines in 4 bands give 2, 2, 2 and 4.
    const int lines = i < n - 1 ? h / n : h - y0;
    // The bands point into the caller's page and own nothing, so the page must outlive them.
    bands[static_cast<size_t>(i)].pBand = const_cast<uint8_t*>(src) + static_cast<size_t>(y0) * bpl;
    bands[static_cast<size_t>(i)].Lines = static_cast<uint32_t>(lines);
    y0 += lines;
  }
  return bands;
}

}  // namespace

TEST(FlatbedScan, DetectionTableMeasuresEachDocument) {
  /* each page is measured; the further requests are shared out between the
   * two pages to keep the searches few */
  const struct {
    int dpi;
    bool colour;
    bool bands, capacity, whole, swap;
  } cases[] = {{300, true, true, false, false, true}, {200, false, false, true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    const FlatbedPage page = DetectionPage(c.dpi);
    // src and the bands point into this vector, so it has to stay unchanged and alive for the
    // whole round.
    const std::vector<uint8_t> pixels = c.colour ? Colour(page.px) : page.px;
    char* src = const_cast<char*>(reinterpret_cast<const char*>(pixels.data()));
    NIDATA ni = Record(page, c.colour);
    ni.OutImage.AutoCrop = 0x80;
    MCDDetectResult table[4];
    memset(table, 0x5A, sizeof table);
    table[0].index = 0;
    MCDDetectResult* t = table;
    long cap = 4, status = 0;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status), 0);
    ASSERT_EQ(status, 3);
    EXPECT_EQ(int64_t{table[3].index}, 0x5A5A5A5A5A5A5A5AL) << "nothing beyond the documents";
    /* sizes are held to the search's accuracy with several documents on the
     * page (kSizeMm); a twentieth of an inch is not reached by the heights
     * of the text page and the photo (up to 0.095 inch short) */
    const double sizeTol = kSizeMm * c.dpi / 25.4, posTol = 0.1 * c.dpi;
    std::vector<bool> used(page.docs.size(), false);
    for (int k = 0; k < 3; ++k) {
      const MCDDetectResult& r = table[k];
      EXPECT_EQ(int64_t{r.index}, k);
      int best = -1;
      double err = 1e9;
      for (size_t i = 0; i < page.docs.size(); ++i) {
        // The closest pair, photo and card, differs by 0.37 inch in width and 0.13 in height, 150
        // px in sum at 300 dpi, so size is enough for the match here too.
        const double e = std::abs(double(r.width) - page.docs[i].wPx) + std::abs(double(r.height) - page.docs[i].hPx);
        if (!used[i] && e < err) err = e, best = static_cast<int>(i);
      }
      ASSERT_GE(best, 0);
      used[static_cast<size_t>(best)] = true;
      const FlatbedTruth& d = page.docs[static_cast<size_t>(best)];
      // The distance from the record's (x, y) to the nearest true corner, taking the larger of the
      // two axis errors. It accepts any of the four corners, so this check does not fix which one
      // the record names.
      double corner = 1e9;
      for (const auto& q : d.corners)
        corner = std::min(corner, std::max(std::abs(double(r.x) - q[0]), std::abs(double(r.y) - q[1])));
      EXPECT_NEAR(double(r.width), d.wPx, sizeTol) << "doc " << best;
      EXPECT_NEAR(double(r.height), d.hPx, sizeTol) << "doc " << best;
      EXPECT_NEAR(double(r.angle), d.angleDeg * 128, 0.2 * 128) << "doc " << best;
      EXPECT_LE(corner, posTol) << "doc " << best << " at " << int64_t{r.x} << ", " << int64_t{r.y};
      if (getenv("OV_FLATBED_VERBOSE"))
        printf("%d dpi doc %d: w %+.3f h %+.3f in, angle %+.3f deg, corner %.3f in\n", c.dpi, best,
               (double(r.width) - d.wPx) / c.dpi, (double(r.height) - d.hPx) / c.dpi,
               double(r.angle) / 128 - d.angleDeg, corner / c.dpi);
    }

    // the page in four bands: the same table
    if (c.bands) {
    const size_t bpl = static_cast<size_t>(page.w) * (c.colour ? 3 : 1);
    std::vector<MULTIBANDIMAGE> bands = Bands(pixels.data(), page.h, bpl, 4);
    MCDDetectResult mb[4];
    memset(mb, 0x5A, sizeof mb);
    mb[0].index = 0;
    MCDDetectResult* pm = mb;
    NIDATA nb = Record(page, c.colour);
    nb.OutImage.AutoCrop = 0x80;
    ASSERT_EQ(DeskewCropOnlyDetectAngle_MB(4, bands.data(), &pm, &nb, &cap, &status), 0);
    EXPECT_EQ(status, 3);
    // Compares raw bytes, the unused fourth slot included. This works because both tables were
    // filled with the same byte before their calls.
    EXPECT_EQ(memcmp(mb, table, sizeof table), 0) << "bands give the plain export's table";
    }

    // a table of two: two records, the third slot untouched, nothing pending
    if (c.capacity) {
    // The third slot still holds a real record from the call above; overwriting it makes a write
    // beyond the capacity visible.
    memset(table + 2, 0x33, sizeof table[2]);
    cap = 2;
    MCDDetectResult first[2];
    // The first two records are kept so that the short table can be compared with them byte for
    // byte.
    memcpy(first, table, sizeof first);
    ASSERT_EQ(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status), 0);
    EXPECT_EQ(status, -1023);
    EXPECT_EQ(memcmp(table, first, sizeof first), 0);
    EXPECT_EQ(int64_t{table[2].index}, 0x3333333333333333L);
    char* none = nullptr;
    EXPECT_EQ(GetMultipleImage(nullptr, &none, &ni, nullptr, &status), -4005);
    EXPECT_EQ(none, nullptr);
    }

    // whole-page request: one record, the joint box of the documents
    if (c.whole) {
    ni.OutImage.AutoCrop = 0;
    cap = 4;
    memset(table, 0x5A, sizeof table);
    table[0].index = 0;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(int64_t{table[1].index}, 0x5A5A5A5A5A5A5A5AL);
    {
      /* the box turned by the record's angle about its corner (x, y): the
       * documents' corners span it from 0 to width and 0 to height */
      const MCDDetectResult& r = table[0];
      // From 1/128 degree to radians.
      const double a = double(r.angle) / 128 * M_PI / 180;
      double u0 = 1e9, v0 = 1e9, u1 = -1e9, v1 = -1e9;
      for (const FlatbedTruth& d : page.docs)
        for (const auto& q : d.corners) {
          // Moves a corner into the box's own axes: u runs along the width and v along the height.
          // At 90 degrees a point 5 px below (x, y) has dx 0 and dy 5 and gives u 5, v 0. The
          // extremes over all corners then have to be 0 and the box's size.
          const double dx = q[0] - double(r.x), dy = q[1] - double(r.y);
          const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
          u0 = std::min(u0, u), v0 = std::min(v0, v), u1 = std::max(u1, u), v1 = std::max(v1, v);
        }
      if (getenv("OV_FLATBED_VERBOSE"))
        printf("%d dpi joint box at %.3f deg: left %+.3f top %+.3f right %+.3f bottom %+.3f in\n", c.dpi,
               double(r.angle) / 128, u0 / c.dpi, v0 / c.dpi, (u1 - double(r.width)) / c.dpi,
               (v1 - double(r.height)) / c.dpi);
      const double jointTol = 0.15 * c.dpi;
      EXPECT_NEAR(u0, 0, jointTol);
      EXPECT_NEAR(v0, 0, jointTol);
      EXPECT_NEAR(u1, double(r.width), jointTol);
      EXPECT_NEAR(v1, double(r.height), jointTol);
    }
    }

    // the background switch: the page size, the backing white, each
    // document's centre where it was
    if (!c.swap) continue;
    // Initialised only for the background switch, which takes its margins from the settings; the
    // detection calls above run without it.
    ASSERT_EQ(InitializeLib("flatbed detection"), 0);
    NIDATA sw = Record(page, c.colour);
    sw.OutImage.AutoCrop = 0x80;
    sw.OutImage.Gray.BackgroundOut = 255;
    sw.OutImage.BackgroundR = sw.OutImage.BackgroundG = sw.OutImage.BackgroundB = 255;
    Owned out;
    ASSERT_EQ(SwitchBackground(src, &out.p, &sw, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(uint32_t{sw.OutImage.ImageWidth}, static_cast<uint32_t>(page.w));
    ASSERT_EQ(uint32_t{sw.OutImage.ImageHeight}, static_cast<uint32_t>(page.h));
    const uint8_t* o = reinterpret_cast<const uint8_t*>(out.p);
    const int P = c.colour ? 3 : 1;
    /* backing between the text page and the card (5.0 in, 4.9 in) and below the photo */
    for (const auto& at : {std::pair<double, double>{5.0, 4.9}, {7.3, 3.2}}) {
      // Row and column are whole pixels before the step to bytes, so i is the first channel of a
      // pixel.
      const size_t i = (static_cast<size_t>(at.second * c.dpi) * page.w + static_cast<size_t>(at.first * c.dpi)) * P;
      for (int k = 0; k < P; ++k) EXPECT_EQ(o[i + k], 255) << "backing at " << at.first << ", " << at.second;
    }
    for (const FlatbedTruth& d : page.docs) {
      const size_t i = (static_cast<size_t>(d.cy) * page.w + static_cast<size_t>(d.cx)) * P;
      // Compared with the pixels handed in, not with the gray page, because the tint differs per
      // channel. A page that had been turned or moved would put other content here.
      for (int k = 0; k < P; ++k) EXPECT_NEAR(o[i + k], pixels[i + k], 2) << "a document's pixel where it was";
    }
    TerminateLib();
  }
}

namespace {

/* The page's rows pad bytes apart beyond their pixels, the padding a bright
 * pattern that a search reading packed rows would take for document. */
std::vector<uint8_t> Padded(const std::vector<uint8_t>& packed, size_t rowBytes, int h, size_t pad) {
  // Row y starts at y * (rowBytes + pad), the distance the caller must then give as BytesPerLine.
  // packed must not be empty, since its rows are addressed directly.
  std::vector<uint8_t> out((rowBytes + pad) * static_cast<size_t>(h));
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    memcpy(&out[y * (rowBytes + pad)], &packed[y * rowBytes], rowBytes);
    for (size_t k = 0; k < pad; ++k) out[y * (rowBytes + pad) + rowBytes + k] = static_cast<uint8_t>(0xF0 + k);
  }
  return out;
}

/* What one flatbed road made of a page: statuses, sizes, angles, tables and
 * the pixels of every image handed out. */
struct RoadResults {
  // Return value and status of each call in turn, in the order of the calls; the test below finds
  // entries by position, so adding a call shifts them.
  std::vector<long> codes;
  std::vector<int64_t> numbers;
  std::vector<uint8_t> pixels;
  bool operator==(const RoadResults&) const = default;
};

RoadResults RunRoads(const FlatbedPage& page, bool colour, const std::vector<uint8_t>& pixels,
                     const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dark, uint32_t bytesPerLine) {
  RoadResults r;
  const int P = colour ? 3 : 1;
  char* src = const_cast<char*>(reinterpret_cast<const char*>(pixels.data()));
  // Records the size in any case and the pixels only if there is a block. Outputs are read as
  // packed rows, also when the input rows are padded.
  auto image = [&](const char* p, const NIDATA& ni) {
    r.numbers.push_back(ni.OutImage.ImageWidth);
    r.numbers.push_back(ni.OutImage.ImageHeight);
    const size_t n = size_t{ni.OutImage.ImageWidth} * ni.OutImage.ImageHeight * static_cast<size_t>(P);
    if (p) r.pixels.insert(r.pixels.end(), p, p + n);
  };
  // crop and deskew: every document handed out (gray pages; colour pages
  // reach the search through the same copy, checked below)
  if (!colour) {
    NIDATA ni = Record(page, colour);
    ni.InImage.BytesPerLine = bytesPerLine;
    Owned d;
    DOCINFO info{};
    long status = 0;
    r.codes.push_back(DeskewCrop(src, &d.p, &ni, &info, &status));
    r.codes.push_back(status);
    // The guard ends the loop after eight images, so a status that never comes down to zero gives
    // a differing result and not a hanging test.
    for (int guard = 0; r.codes.back() >= 0 && guard < 8; ++guard) {
      image(d.p, ni);
      // Thousandths of a degree as an integer, so angles can be compared exactly with the other
      // numbers.
      r.numbers.push_back(static_cast<int64_t>(info.SkewedAngle * 1000));
      if (status <= 0) break;
      r.codes.push_back(GetMultipleImage(nullptr, &d.p, &ni, &info, &status));
      r.codes.push_back(status);
    }
  }
  // the detection table
  {
    NIDATA ni = Record(page, colour);
    ni.InImage.BytesPerLine = bytesPerLine;
    ni.OutImage.AutoCrop = 0x80;
    MCDDetectResult table[4];
    memset(table, 0x5A, sizeof table);
    table[0].index = 0;
    MCDDetectResult* t = table;
    long cap = 4, status = 0;
    r.codes.push_back(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status));
    r.codes.push_back(status);
    const int64_t* v = reinterpret_cast<const int64_t*>(table);
    // The whole table as 64-bit words, with the filled fourth slot, so a stray write there shows
    // up as a difference too.
    r.numbers.insert(r.numbers.end(), v, v + std::size(table) * (sizeof(MCDDetectResult) / sizeof(int64_t)));
  }
  // the background switch: one packed page-size image
  {
    // A fresh record for each call, so that nothing written by an earlier one can influence the
    // next.
    NIDATA ni = Record(page, colour);
    ni.InImage.BytesPerLine = bytesPerLine;
    ni.OutImage.AutoCrop = 0x80;
    ni.OutImage.Gray.BackgroundOut = 255;
    ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
    Owned out;
    long status = 0;
    r.codes.push_back(SwitchBackground(src, &out.p, &ni, nullptr, &status));
    r.codes.push_back(status);
    image(out.p, ni);
  }
  // the open cover: the lamp-on scan at the record's line distance
  if (!lit.empty()) {
    NIDATA ni = Record(page, colour);
    ni.InImage.BytesPerLine = bytesPerLine;
    Owned d;
    DOCINFO info{};
    long status = 0;
    r.codes.push_back(DeskewCrop_FB_NoUpperCover(const_cast<char*>(reinterpret_cast<const char*>(lit.data())),
                                                 const_cast<char*>(reinterpret_cast<const char*>(dark.data())), &d.p,
                                                 &ni, &info, 0, &status));
    r.codes.push_back(status);
    // The last entry is the status, so the return value is the one before it. Only the first image
    // is recorded here.
    if (r.codes[r.codes.size() - 2] == 0) image(d.p, ni);
    char* none = nullptr;
    // Fetches and frees the other documents, so that none stays pending for the next run.
    while (status > 0 && GetMultipleImage(nullptr, &none, &ni, nullptr, &status) == 0) {
      FreeMemory(none);
      none = nullptr;
    }
  }
  return r;
}

}  // namespace

TEST(FlatbedScan, PaddedRowsGiveThePackedPageResults) {
  ASSERT_EQ(InitializeLib("flatbed padded rows"), 0);
  const FlatbedPage page = DetectionPage(100);
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    const int P = colour ? 3 : 1;
    // 7 is not a multiple of 3, so padded colour rows are not a whole number of pixels long; a
    // search that walked on from row to row as if packed would drift in position and in channel.
    const size_t row = static_cast<size_t>(page.w) * P, pad = 7;
    const std::vector<uint8_t> packed = colour ? Colour(page.px) : page.px;
    std::vector<uint8_t> lit, dark;
    if (!colour) OpenCoverScans(page, &lit, &dark);
    // The packed page sets the expectation; the padded page has to give exactly the same, without
    // tolerances.
    const RoadResults want = RunRoads(page, colour, packed, lit, dark, static_cast<uint32_t>(row));
    if (!colour) {
      ASSERT_EQ(want.codes[0], 0);
      ASSERT_EQ(want.codes[1], 2) << "three documents";
    }
    // A colour run starts with the table call, so its status is entry 1. A gray run ends with the
    // table status, two codes of the background switch and two of the open cover, which puts it
    // fifth from the end.
    ASSERT_EQ(want.codes[colour ? 1 : want.codes.size() - 5], 3) << "three documents in the table";
    const std::vector<uint8_t> padded = Padded(packed, row, page.h, pad);
    // lit is empty for colour and cannot go through Padded; an empty vector also makes RunRoads
    // skip the open cover.
    const std::vector<uint8_t> paddedLit = colour ? lit : Padded(lit, row, page.h, pad);
    // dark is passed packed in both runs: the larger line distance applies to the lamp-on scan
    // alone.
    const RoadResults got = RunRoads(page, colour, padded, paddedLit, dark, static_cast<uint32_t>(row + pad));
    EXPECT_EQ(got.codes, want.codes);
    EXPECT_EQ(got.numbers, want.numbers);
    // Compared inside EXPECT_TRUE so that a failure does not print the image bytes.
    EXPECT_TRUE(got.pixels == want.pixels) << "the images differ";
    // Padding the packed page again gives the input as it was before the calls, so a write to
    // either the pixels or the padding is noticed.
    EXPECT_EQ(padded, Padded(packed, row, page.h, pad)) << "the caller's page is left as it was";
  }
  TerminateLib();
}
