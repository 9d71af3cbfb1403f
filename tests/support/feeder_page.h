/*
 * feeder_page.h - generated feeder scans with their ground truth
 *
 *   FeederPageSpec    scan and document sizes in inches, resolution, skew,
 *                     backing level, paper, channels and channel order,
 *                     blur, noise, content, seed
 *   FeederBlock       one painted rectangle of the content (document inches)
 *   FeederPage        the scan (packed rows of 1, 3 or 4 bytes per pixel)
 *                     and its truth: angle, the four document corners,
 *                     backing and paper levels, the content blocks
 *   MakeFeederPage    builds a scan from its FeederPageSpec
 *   LowestCorner, TrailingEdgeAtMiddle    where a strip of the scan may end
 *
 *   FeederPage::Row, RowPointers          rows of the scan, for strips
 *   FeederPage::Inside, SignedDistance    the document outline as geometry
 *   FeederPage::Crossing                  a row's span over the document's
 *                                         rectangle, grown or shrunk
 *   FeederPage::EdgeBand                  a row's columns near the outline
 *   FeederPage::Outline                   points along the outline
 *   FeederPage::Put / Get                 one pixel in R, G, B terms
 *
 * A scan is what a feeder delivers: a white page (about 240) carrying
 * text-like dark blocks (lines of word boxes) and a few coloured blocks,
 * turned by a known angle about its centre (its corners square or rounded
 * to a given radius), on a uniform backing (dark 20,
 * gray 128 or light 235 are the usual levels). The document edge is drawn
 * with the coverage its distance to the outline gives, then [1 2 1] blur
 * passes soften everything and independent noise of the given sigma is
 * added per channel, so the truth is the geometry before blur and noise.
 *
 * Coordinates: x to the right, y down, in pixels of the scan; pixel (i, j)
 * covers [i, i+1) x [j, j+1), so its centre is (i + 0.5, j + 0.5). A
 * positive angle turns the document clockwise as seen on the screen: its
 * top edge falls to the right. Document coordinates (u, v) are inches
 * from the document's top-left corner, before turning.
 *
 * Colour pixels store R, G, B (and a fourth byte of 255) at the byte
 * positions of the channel-sequence code: 0 and 1 R G B, 2 R G B X,
 * 3 B G R, 4 B G R X, 5 X R G B (codes 2, 4 and 5 need 4 channels; a
 * 3-channel page asking for one of them falls back to 0 and 3). Gray pages store
 * the luma (306 R + 601 G + 116 B + 512) >> 10 of the colour they would
 * have had, so neutral levels stay exact.
 * Everything is deterministic for given settings.
 */
#ifndef OV_TESTS_FEEDER_PAGE_H
#define OV_TESTS_FEEDER_PAGE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct FeederPageSpec {
  int dpi = 200;       /* horizontal resolution */
  int dpiY = 0;        /* vertical resolution; 0 = same as dpi */
  double scanWIn = 3.0, scanHIn = 4.0;  /* the whole scan */
  double docWIn = 2.2, docHIn = 3.0;    /* the document */
  double docCxIn = -1, docCyIn = -1;    /* document centre in the scan; <0 = centred */
  double angleDeg = 0.0;                /* clockwise on screen */
  int backing = 20;                     /* backing level */
  int paper = 240;                      /* paper level */
  int channels = 1;                     /* 1, 3 or 4 */
  int seq = 0;                          /* channel-sequence code 0..5 */
  int blurPasses = 1;                   /* [1 2 1] passes in x and y */
  double noiseSigma = 2.5;              /* per channel, levels */
  bool text = true;                     /* text-like dark blocks */
  bool colourBlocks = true;             /* a few coloured blocks (drawn on gray pages as their luma) */
  double contentMarginIn = 0.2;         /* blank paper between the edge and the content */
  double cornerRadiusIn = 0;            /* rounded corners (an ID-1 card's are 0.125 inch) */
  unsigned seed = 1;
};

struct FeederBlock {
  double u0, v0, u1, v1; /* document inches, [u0, u1) x [v0, v1) */
  uint8_t r, g, b;
};

struct FeederPage {
  /* the scan */
  int w = 0, h = 0, channels = 1, seq = 0, bpl = 0, dpiX = 0, dpiY = 0;
  std::vector<uint8_t> px;
  /* its truth */
  double angleDeg = 0;
  double corners[4][2] = {};  /* top-left, top-right, bottom-right, bottom-left; (x, y) pixels */
  double cx = 0, cy = 0;      /* document centre, pixels */
  int backing = 0, paper = 0;
  double docWIn = 0, docHIn = 0;
  double cornerRadiusIn = 0;
  std::vector<FeederBlock> blocks;

  uint8_t* Row(int y) { return px.data() + static_cast<size_t>(y) * bpl; }
  const uint8_t* Row(int y) const { return px.data() + static_cast<size_t>(y) * bpl; }
  /* rows y0 .. y0+n-1, as the line-pointer inputs take them */
  std::vector<const uint8_t*> RowPointers(int y0, int n) const;
  /* Signed distance in pixels (of the horizontal resolution's size) from the
   * point (x, y) to the document outline: positive inside. */
  double SignedDistance(double x, double y) const;
  bool Inside(double x, double y) const { return SignedDistance(x, y) > 0; }
  bool PixelInside(int i, int j) const { return Inside(i + 0.5, j + 0.5); }
  /* Where the row line y (pixels) crosses the document's rectangle grown
   * by `grow` pixels (of the horizontal resolution's size; shrunk when
   * negative; corners taken square): [*x0, *x1], or false when it misses. */
  bool Crossing(double y, double grow, double* x0, double* x1) const;
  /* Row j's columns where a pixel's distance to the outline must be taken
   * to know whether it lies 1.5 pixels or more outside the document: off
   * [*a, *b) (the rectangle grown by 2.5 pixels) every pixel does, inside
   * [*c0, *c1) (grown by 0.5, less any rounded corners) none does. */
  void EdgeBand(int j, int* a, int* b, int* c0, int* c1) const;
  /* Points along the outline, about one every `step` pixels. */
  std::vector<std::pair<double, double>> Outline(double step) const;
  /* Document coordinates (inches) of the scan point (x, y). */
  void ToDocument(double x, double y, double* u, double* v) const;
  /* byte offsets of R, G, B within a pixel (all 0 for gray) */
  void ChannelPositions(int* r, int* g, int* b) const;
  void Get(int i, int j, int* r, int* g, int* b) const;
  void Put(int i, int j, int r, int g, int b);

  /* cos and sin of angleDeg, kept by MakeFeederPage */
  double cosA = 1, sinA = 0;
};

FeederPage MakeFeederPage(const FeederPageSpec& spec);

/* The lowest corner's row (pixels, fractional). */
inline double LowestCorner(const FeederPage& p) {
  double lowest = 0;
  for (auto& c : p.corners) lowest = std::max(lowest, c[1]);
  return lowest;
}

/* Last scan line of the paper at the middle column (where a paper sensor
 * ends the page); 0 when the column holds no paper. */
inline int TrailingEdgeAtMiddle(const FeederPage& p) {
  const int x = p.w / 2;
  for (int y = p.h - 1; y >= 0; --y)
    if (p.PixelInside(x, y)) return y;
  return 0;
}

#endif
