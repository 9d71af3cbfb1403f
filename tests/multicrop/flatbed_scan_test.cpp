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
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/flatbed_page.h"

namespace {

struct Owned {
  char* p = nullptr;
  ~Owned() {
    if (p) FreeMemory(p);
  }
};

struct Out {
  uint32_t w = 0, h = 0;
  float angle = 0;
  long status = 0;
  std::vector<uint8_t> gray; /* w x h */
};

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
  ni.OutImage.RefBlankSize = 4242;
  return ni;
}

Out Take(const char* img, const NIDATA& ni, bool colour, const DOCINFO& info, long status) {
  Out o;
  o.w = ni.OutImage.ImageWidth;
  o.h = ni.OutImage.ImageHeight;
  o.angle = info.SkewedAngle;
  o.status = status;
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
  const long msg = DeskewCrop(const_cast<char*>(reinterpret_cast<const char*>(src)), &d.p, &ni, &info, &status);
  *firstStatus = status;
  if (msg != 0) return msg;
  outs->push_back(Take(d.p, ni, colour, info, status));
  while (status > 0) {
    info = DOCINFO{};
    const long m = GetMultipleImage(nullptr, &d.p, &ni, &info, &status);
    EXPECT_EQ(m, 0);
    if (m != 0) break;
    outs->push_back(Take(d.p, ni, colour, info, status));
  }
  Owned kept;
  kept.p = d.p; /* the caller's block stays the caller's */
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
  cv::Mat a(static_cast<int>(o.h), static_cast<int>(o.w), CV_8UC1, const_cast<uint8_t*>(o.gray.data()));
  cv::Mat b(t.hPx, t.wPx, CV_8UC1, const_cast<uint8_t*>(t.upright.data()));
  cv::Mat sa, sb;
  cv::resize(a, sa, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  cv::resize(b, sb, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  cv::Mat r;
  cv::matchTemplate(sa, sb, r, cv::TM_CCOEFF_NORMED);
  return r.at<float>(0, 0);
}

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
constexpr double kAngleDeg = 0.31;

/* Each output matched to a document of the scan, each document once. */
void CheckDocuments(const Scan& s, const FlatbedPage& page, const std::vector<Out>& outs) {
  const double tol = kSizeMm * s.dpi / 25.4;
  std::vector<bool> used(page.docs.size(), false);
  for (size_t k = 0; k < outs.size(); ++k) {
    const Out& o = outs[k];
    EXPECT_EQ(o.status, static_cast<long>(outs.size() - 1 - k)) << s.name;
    int best = -1;
    double bestErr = 1e9;
    for (size_t i = 0; i < page.docs.size(); ++i) {
      const double e = std::abs(double(o.w) - page.docs[i].wPx) + std::abs(double(o.h) - page.docs[i].hPx) +
                       10 * std::abs(o.angle - page.docs[i].angleDeg);
      if (!used[i] && e < bestErr) bestErr = e, best = static_cast<int>(i);
    }
    ASSERT_GE(best, 0) << s.name << ": output " << k << " matches no document";
    used[static_cast<size_t>(best)] = true;
    const FlatbedTruth& t = page.docs[static_cast<size_t>(best)];
    EXPECT_NEAR(double(o.w), t.wPx, tol) << s.name << " doc " << best;
    EXPECT_NEAR(double(o.h), t.hPx, tol) << s.name << " doc " << best;
    EXPECT_NEAR(o.angle, t.angleDeg, kAngleDeg) << s.name << " doc " << best;
    if (getenv("OV_FLATBED_VERBOSE"))
      printf("%s doc %d: w %+.0f h %+.0f px (%d dpi), angle %+.3f deg\n", s.name, best, double(o.w) - t.wPx,
             double(o.h) - t.hPx, s.dpi, o.angle - t.angleDeg);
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
    const std::vector<uint8_t> rgb = s.colour ? Colour(page.px) : std::vector<uint8_t>();
    std::vector<Out> outs;
    long first = 0;
    NIDATA after;
    ASSERT_EQ(RunPage(s.colour ? rgb.data() : page.px.data(), Record(page, s.colour), s.colour, &outs, &first,
                      &after),
              0);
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
  one.docs.resize(1);
  const FlatbedPage single = Make(one);
  NIDATA ni = Record(single, false);
  ni.OutImage.AutoCrop = 0;
  std::vector<Out> outs;
  long first = 0;
  ASSERT_EQ(RunPage(single.px.data(), ni, false, &outs, &first), 0);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(first, 0);
  EXPECT_GE(outs[0].w, static_cast<uint32_t>(single.w) * 95 / 100) << "the page, not the document";
  EXPECT_NEAR(outs[0].angle, single.docs[0].angleDeg, 0.2) << "one document: the fine measurement";
  // a single document found crops to it, status 0
  ni.OutImage.AutoCrop = 0x81;
  outs.clear();
  ASSERT_EQ(RunPage(single.px.data(), ni, false, &outs, &first), 0);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_NEAR(double(outs[0].w), single.docs[0].wPx, 3.0);
  // single-document mode on a page of three: one image, status 0
  ni = Record(page, false);
  ni.OutImage.AutoCrop = 1;
  outs.clear();
  ASSERT_EQ(RunPage(page.px.data(), ni, false, &outs, &first), 0);
  EXPECT_EQ(outs.size(), 1u);
  EXPECT_EQ(first, 0);
}

TEST(FlatbedScan, OpenCoverGivesTheDocumentsOfTheBlackLidScan) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    const Scan& s = kScans[colour ? 1 : 0];
    const FlatbedPage page = Make(s);
    // where no document lies, the lamp-on scan sees the room; the lamp-off
    // scan sees the room there and the documents' unlit backs elsewhere
    cv::Mat docs = cv::Mat::zeros(page.h, page.w, CV_8UC1);
    for (const FlatbedTruth& t : page.docs) {
      std::vector<cv::Point> poly;
      for (const auto& c : t.corners) poly.emplace_back(static_cast<int>(c[0]), static_cast<int>(c[1]));
      cv::fillConvexPoly(docs, poly, cv::Scalar(255));
    }
    std::vector<uint8_t> lit = page.px, dark(page.px.size());
    unsigned seed = 77;
    for (size_t i = 0; i < lit.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      const int room = 120 + static_cast<int>((i % static_cast<size_t>(page.w)) * 60 / page.w) +
                       static_cast<int>((seed >> 16) % 7);
      if (docs.data[i]) {
        dark[i] = static_cast<uint8_t>(6 + (seed >> 20) % 4);
      } else {
        lit[i] = static_cast<uint8_t>(std::min(255, room + static_cast<int>(page.px[i]) - page.backing));
        dark[i] = static_cast<uint8_t>(room);
      }
    }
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
  memset(table, 0x5A, sizeof table);
  table[0].index = 0;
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
      const double e = std::abs(double(table[k].width) - page.docs[i].wPx) +
                       std::abs(double(table[k].height) - page.docs[i].hPx);
      if (!used[i] && e < err) err = e, best = static_cast<int>(i);
    }
    ASSERT_GE(best, 0);
    used[static_cast<size_t>(best)] = true;
    const FlatbedTruth& d = page.docs[static_cast<size_t>(best)];
    EXPECT_NEAR(double(table[k].width), d.wPx, tol) << k;
    EXPECT_NEAR(double(table[k].height), d.hPx, tol) << k;
    EXPECT_NEAR(double(table[k].angle) / 128.0, d.angleDeg, kAngleDeg + 1.0 / 128) << k;
  }
  EXPECT_EQ(int64_t{table[3].index}, 0x5A5A5A5A5A5A5A5AL) << "nothing beyond the documents";

  // a table of two: two records, status -1023, nothing pending afterwards
  memset(table, 0x5A, sizeof table);
  table[0].index = 0;
  cap = 2;
  ASSERT_EQ(DeskewCropOnlyDetectAngle(src, &t, &ni, &cap, &status), 0);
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
  EXPECT_EQ(o[gapAt], 255) << "the backing painted (was " << int(page.px[gapAt]) << ")";
  const FlatbedTruth& d0 = page.docs[0];
  const size_t centre = static_cast<size_t>(d0.cy) * page.w + static_cast<size_t>(d0.cx);
  EXPECT_NEAR(o[centre], page.px[centre], 2) << "a document's pixel where it was";
  TerminateLib();
}
