/*
 * flatbed_page.h - generated flatbed scans of several documents, with truth
 *
 *   FlatbedDocKind    text page, photo, ID-1 card, receipt
 *   FlatbedDoc        one document: kind, size and centre in inches, angle
 *   FlatbedSpec       page size, resolution, backing level, blur, noise, seed
 *   FlatbedTruth      one document's angle, corners and unturned image
 *   FlatbedPage       the 8-bit gray scan and the truth of each document
 *   MakeFlatbedPage   builds a scan from its FlatbedSpec
 *
 * Each document is drawn upright (paper about 235 with its content), then
 * cv::warpAffine turns it by its angle about its centre onto the backing,
 * with a turned mask blending the edge; a Gaussian blur and independent
 * noise follow. A positive angle turns a document clockwise on the screen
 * (its top edge falls to the right). Corners are pixel positions in the
 * scan, in the order top-left, top-right, bottom-right, bottom-left of the
 * upright document, pixel (i, j) covering [i, i+1) x [j, j+1).
 * Everything is deterministic for given settings.
 */
#ifndef OV_TESTS_FLATBED_PAGE_H
#define OV_TESTS_FLATBED_PAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum class FlatbedDocKind { Text, Photo, Card, Receipt };

struct FlatbedDoc {
  FlatbedDocKind kind = FlatbedDocKind::Text;
  double wIn = 5.83, hIn = 8.27;  /* A5 */
  double cxIn = -1, cyIn = -1;    /* centre in the scan; <0 = page centre */
  double angleDeg = 0;
  int paper = 235;
};

struct FlatbedSpec {
  int dpi = 300;
  double pageWIn = 8.27, pageHIn = 11.69; /* A4 */
  int backing = 10;                      /* black backing ~10, gray 100 */
  double blurSigmaPx = 0.8;              /* Gaussian blur in scan pixels; 0 = none */
  double noiseSigma = 2.0;               /* levels */
  unsigned seed = 1;
  std::vector<FlatbedDoc> docs;
};

struct FlatbedTruth {
  double angleDeg = 0;
  double corners[4][2] = {}; /* TL, TR, BR, BL of the upright document */
  double cx = 0, cy = 0;
  int wPx = 0, hPx = 0;           /* the upright document in pixels */
  std::vector<uint8_t> upright;   /* wPx x hPx gray, before turning */
};

struct FlatbedPage {
  int w = 0, h = 0, dpi = 0, backing = 0;
  std::vector<uint8_t> px; /* w x h gray, rows packed */
  std::vector<FlatbedTruth> docs;
  uint8_t* Row(int y) { return px.data() + static_cast<size_t>(y) * w; }
  const uint8_t* Row(int y) const { return px.data() + static_cast<size_t>(y) * w; }
};

FlatbedPage MakeFlatbedPage(const FlatbedSpec& spec);

#endif
