/*
 * punchhole.cpp - punch-hole drivers and the application's box buffer
 *
 *   PHRPunchHoleRemoval            find the holes, fill them in a copy
 *   PHRPunchHoleDetection          find the holes, hand out their boxes
 *   PHRPunchHoleRepair             fill the boxes of a box buffer, release it
 *   PHRPunchHoleRemovalFloodFill   bright regions labelled as holes (not called)
 *   PHRConvertHoleBox              proxy box -> page box with its margin
 *
 * Boxes are found on the 200-dpi proxy and widened when converted: by
 * 1.2 mm on a light backing, whose hole rims blur into the paper, and by
 * 0.5 mm on a dark one, at least 3 pixels. A box buffer the application
 * hands back may have been edited: its counts are kept within 0..384,
 * reversed boxes are skipped, and after the repair the record holds no
 * pointer, so a second repair is refused instead of freeing twice.
 */
#include <cstring>

#include "features/punchhole.h"
#include "frame/memory.h"
#include "toolkit/imgscale.h"
#include "toolkit/labels.h"

namespace {

// A result of 0 marks an unsupported mode, and CheckPage turns it into -4003, so a new mode has to
// be given its size here before a driver will accept it.
int BytesPerPixel(uint8_t mode) {
  switch (mode) {
    case 2: return 1;
    case 4: return 3;
    case 8:
    case 16: return 4;
    default: return 0;
  }
}

// The drivers call this ahead of CheckPage, so arguments that are then refused still appear in the
// log.
void LogInputs(int32_t W, int32_t H, uint16_t res, uint8_t mode, uint8_t r, uint8_t g, uint8_t b, int32_t sens) {
  PHR_LOG(3, "ImageWidth = %d\n", W);
  PHR_LOG(3, "ImageHeight = %d\n", H);
  PHR_LOG(3, "Resolution = %d\n", res);
  PHR_LOG(3, "SrcColorMode = %d\n", mode);
  PHR_LOG(3, "BGColorR = %d\n", r);
  PHR_LOG(3, "BGColorG = %d\n", g);
  PHR_LOG(3, "BGColorB = %d\n", b);
  PHR_LOG(3, "SensitiveLevel = %d\n", sens);
}

/* Mode, geometry and the page's byte count; -4003 when any is unusable. */
int32_t CheckPage(const uint8_t* src, int32_t W, int32_t H, uint16_t res, uint8_t mode, uint64_t* bytes) {
  const int bpp = BytesPerPixel(mode);
  if (bpp == 0) {
    PHR_LOG(1, "Error! Bad value of source image color mode.\n");
    return -4003;
  }
  // A zero resolution has to be refused here because the flood-fill driver later divides by it.
  if (src == nullptr || W <= 0 || H <= 0 || res == 0) {
    PHR_LOG(1, "Error! Bad value of source image.\n");
    return -4003;
  }
  *bytes = static_cast<uint64_t>(W) * static_cast<uint64_t>(H) * static_cast<uint64_t>(bpp);
  // The 64-bit product cannot wrap: two sides below 2^31 and at most 4 bytes per pixel stay under
  // 2^64. The page must fit a 32-bit byte count, so 40000 x 40000 passes in gray (1.6e9 bytes) but
  // fails with 4 bytes per pixel (6.4e9).
  if (*bytes > UINT64_C(0xFFFFFFFF)) {
    PHR_LOG(1, "Error! Image too large.\n");
    return -4003;
  }
  return 0;
}

/* The output page: the caller's, or a new one stored through pDes. */
int32_t OutputCopy(const uint8_t* src, uint64_t bytes, uint8_t** pDes) {
  // A buffer supplied by the caller must hold at least `bytes` bytes, since its size is not known
  // here. A page allocated here stays in *pDes even if a later step of the driver fails, so the
  // caller owns it on those error returns too.
  if (*pDes == nullptr) {
    *pDes = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
    if (*pDes == nullptr) {
      PHR_LOG(1, "Error! Allocate memory fail.\n");
      return -4001;
    }
  }
  // Passing the source itself as output means repair in place, and the copy is skipped. memmove
  // also allows for an output that partly overlaps the source.
  if (*pDes != src) memmove(*pDes, src, static_cast<size_t>(bytes));
  return 0;
}

// Rewrites the boxes in place from proxy to page pixels, so it must run exactly once per set of
// lists; a second call would scale and widen them again. Scores are left alone.
void ConvertLists(PHRHoleLists* l, uint16_t res) {
  // The two arrays are matched by index, so their order must stay the same.
  PHRHoleBox* lists[3] = {l->circleHoles, l->squareHoles, l->ellipseHoles};
  const int32_t counts[3] = {l->nCircleHole, l->nSquareHole, l->nEllipseHole};
  for (int k = 0; k < 3; ++k)
    for (int32_t i = 0; i < counts[k]; ++i)
      PHRConvertHoleBox(&lists[k][i].left, &lists[k][i].top, &lists[k][i].right, &lists[k][i].bottom, res, l->bgGray);
  for (int32_t i = 0; i < l->nDoublePunchHole; ++i) {
    PHRDoubleHoleBox& d = l->doubleHoles[i];
    PHRConvertHoleBox(&d.left1, &d.top1, &d.right1, &d.bottom1, res, l->bgGray);
    PHRConvertHoleBox(&d.left2, &d.top2, &d.right2, &d.bottom2, res, l->bgGray);
  }
}

// Detection allocates PHR_MAX_HOLES entries per array, so a clamped count cannot index past the
// end of such an array, whatever the application wrote into the record.
int32_t ClampCount(int32_t n) { return n < 0 ? 0 : (n > PHR_MAX_HOLES ? PHR_MAX_HOLES : n); }

// Edges count as part of the box, so one with left equal to right is a single pixel wide and is
// kept.
bool Reversed(const PHRBox& b) { return b.right < b.left || b.bottom < b.top; }

}  // namespace

// Example at 300 dpi: scale is 300 * 1024 / 200 = 1536, so proxy 100 maps to page 150. On a light
// backing the margin is 300 * 1.2 / 25.4 = 14 after truncation, so a left edge of 100 becomes 136
// and a right edge of 100 becomes 164. The result is not clipped to the page: a left edge of 2
// gives 3 - 14 = -11.
void PHRConvertHoleBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, uint16_t Resolution,
                       uint8_t bgGray) {
  const int64_t scale = (static_cast<int64_t>(Resolution) * 1024) / PHR_PROXY_DPI;
  const double f = bgGray > 70 ? 1.2 : 0.5;
  int64_t margin = static_cast<int64_t>(Resolution * f / 25.4);
  // At low resolution the millimetre margin truncates to almost nothing: 0.5 mm at 100 dpi is 1
  // pixel, which is raised to 3.
  if (margin < 3) margin = 3;
  // The product is taken in 64 bits, where the largest 16-bit resolution and any 32-bit coordinate
  // fit. The shift rounds down, so 3 at 250 dpi gives 3, not 3.75.
  auto cv = [&](int32_t v) { return static_cast<int64_t>((scale * v) >> 10); };
  // Saturates instead of wrapping, so an extreme coordinate cannot change sign when it is narrowed
  // back to 32 bits.
  auto store = [](int32_t* p, int64_t v) {
    *p = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  };
  store(left, cv(*left) - margin);
  store(top, cv(*top) - margin);
  store(right, cv(*right) + margin);
  store(bottom, cv(*bottom) + margin);
}

// Locates holes on the untouched source, then copies the page, converts the boxes and fills them
// in the copy. The output is created only after the search has succeeded, so a failed search
// leaves *pDes as it was.
int32_t PHRPunchHoleRemoval(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, uint16_t Resolution,
                            uint8_t SrcColorMode, uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB,
                            int32_t SensitiveLevel, uint8_t** pDes) {
  PHR_LOG(3, "Punch Hole Removel start.\n");
  LogInputs(ImageWidth, ImageHeight, Resolution, SrcColorMode, BGColorR, BGColorG, BGColorB, SensitiveLevel);
  uint64_t bytes = 0;
  int32_t rc = CheckPage(pSrc, ImageWidth, ImageHeight, Resolution, SrcColorMode, &bytes);
  if (rc != 0) return rc;
  if (pDes == nullptr) return -4003;
  PHRHoleLists lists;
  rc = PHRLocateHoles(pSrc, ImageWidth, ImageHeight, Resolution, SrcColorMode, BGColorR, BGColorG, BGColorB,
                      SensitiveLevel, &lists);
  if (rc != 0) return rc;
  PHR_LOG(3, "Hole repair start.\n");
  rc = OutputCopy(pSrc, bytes, pDes);
  if (rc == 0) {
    // Must come before the fill, which is given the full-size page and so needs page coordinates.
    ConvertLists(&lists, Resolution);
    /* Without its buffers the fill leaves an unrepaired copy: that is a
     * failure, not a page without holes. */
    rc = PHRRepairHoles(*pDes, ImageWidth, ImageHeight, Resolution, SrcColorMode, lists.circleHoles,
                        lists.nCircleHole, lists.squareHoles, lists.nSquareHole, lists.doubleHoles,
                        lists.nDoublePunchHole, lists.ellipseHoles, lists.nEllipseHole);
    PHR_LOG(3, "Hole repair end.\n");
  }
  // Reached whether the copy and the fill succeeded or not, so the lists are released on both
  // paths while rc keeps the first failure.
  PHRReleaseHoleLists(&lists);
  if (rc == 0) PHR_LOG(3, "Punch Hole Removal End.\n");
  return rc;
}

// Same search as the removal driver, but the page is not altered: the converted boxes are copied
// into arrays that the application then holds and can pass to PHRPunchHoleRepair.
int32_t PHRPunchHoleDetection(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, uint16_t Resolution,
                              uint8_t SrcColorMode, uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB,
                              int32_t SensitiveLevel, PHRBoxBuffer* pBoxBuffer) {
  PHR_LOG(3, "Punch Hole Detection start.\n");
  LogInputs(ImageWidth, ImageHeight, Resolution, SrcColorMode, BGColorR, BGColorG, BGColorB, SensitiveLevel);
  uint64_t bytes = 0;
  int32_t rc = CheckPage(pSrc, ImageWidth, ImageHeight, Resolution, SrcColorMode, &bytes);
  if (rc != 0) return rc;
  if (pBoxBuffer == nullptr) return -4003;
  PHRHoleLists lists;
  rc = PHRLocateHoles(pSrc, ImageWidth, ImageHeight, Resolution, SrcColorMode, BGColorR, BGColorG, BGColorB,
                      SensitiveLevel, &lists);
  if (rc != 0) return rc;
  PHR_LOG(3, "Hole repair change start.\n");
  // Old contents are overwritten without being freed, so a record that still holds arrays from an
  // earlier detection must be repaired or released before it is used again.
  memset(pBoxBuffer, 0, sizeof *pBoxBuffer);
  PHRBoxBuffer& r = *pBoxBuffer;
  // Each array gets full capacity whatever the counts. A page without holes therefore still yields
  // four non-null pointers, which the repair insists on, and the application has room to add
  // boxes.
  r.pSquare = static_cast<PHRBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRBox), 0));
  r.pCircle = static_cast<PHRBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRBox), 0));
  r.pEllipse = static_cast<PHRBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRBox), 0));
  r.pDouble = static_cast<PHRDoubleBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRDoubleBox), 0));
  if (!r.pSquare || !r.pCircle || !r.pEllipse || !r.pDouble) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    FreeMemoryBlock(r.pSquare);
    FreeMemoryBlock(r.pCircle);
    FreeMemoryBlock(r.pEllipse);
    FreeMemoryBlock(r.pDouble);
    // Clears the pointers just freed, so a repair tried with this record is answered with -4005
    // instead of reading released memory.
    memset(pBoxBuffer, 0, sizeof *pBoxBuffer);
    PHRReleaseHoleLists(&lists);
    return -4001;
  }
  // Conversion comes before the copying below, so the application receives page pixels, margin
  // included.
  ConvertLists(&lists, Resolution);
  // The score is dropped; the application's box has only the four edges.
  auto put = [](PHRBox& o, const PHRHoleBox& h) { o = PHRBox{h.left, h.top, h.right, h.bottom}; };
  for (int32_t i = 0; i < lists.nSquareHole; ++i) put(r.pSquare[i], lists.squareHoles[i]);
  for (int32_t i = 0; i < lists.nCircleHole; ++i) put(r.pCircle[i], lists.circleHoles[i]);
  for (int32_t i = 0; i < lists.nEllipseHole; ++i) put(r.pEllipse[i], lists.ellipseHoles[i]);
  for (int32_t i = 0; i < lists.nDoublePunchHole; ++i) {
    // The order of the two halves is kept, and the repair reads Box[0] and Box[1] back the same
    // way.
    const PHRDoubleHoleBox& d = lists.doubleHoles[i];
    r.pDouble[i].Box[0] = PHRBox{d.left1, d.top1, d.right1, d.bottom1};
    r.pDouble[i].Box[1] = PHRBox{d.left2, d.top2, d.right2, d.bottom2};
  }
  r.nSquare = lists.nSquareHole;
  r.nCircle = lists.nCircleHole;
  r.nEllipse = lists.nEllipseHole;
  r.nDouble = lists.nDoublePunchHole;
  PHR_LOG(3, "Hole repair change end.\n");
  PHRReleaseHoleLists(&lists);
  PHR_LOG(3, "Punch Hole Detection End.\n");
  return 0;
}

// Does no search: background colour and sensitivity are only logged. The boxes are taken as page
// pixels with their margin already added, so the page must have the size and resolution used for
// the detection.
int32_t PHRPunchHoleRepair(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, uint16_t Resolution,
                           uint8_t SrcColorMode, uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB,
                           int32_t SensitiveLevel, PHRBoxBuffer* pBoxBuffer, uint8_t** pDes) {
  LogInputs(ImageWidth, ImageHeight, Resolution, SrcColorMode, BGColorR, BGColorG, BGColorB, SensitiveLevel);
  // Checked before the page, so a record that has already been used up answers -4005 even if the
  // page arguments are bad as well.
  if (pBoxBuffer == nullptr || pBoxBuffer->pSquare == nullptr || pBoxBuffer->pCircle == nullptr ||
      pBoxBuffer->pEllipse == nullptr || pBoxBuffer->pDouble == nullptr) {
    PHR_LOG(1, "Error! Box Buffer is NULL.\n");
    return -4005;
  }
  uint64_t bytes = 0;
  int32_t rc = CheckPage(pSrc, ImageWidth, ImageHeight, Resolution, SrcColorMode, &bytes);
  if (rc != 0) return rc;
  if (pDes == nullptr) return -4003;
  rc = OutputCopy(pSrc, bytes, pDes);
  if (rc != 0) return rc;
  PHRBoxBuffer& r = *pBoxBuffer;
  // Scratch arrays at full capacity match the clamped counts, so the compaction below cannot
  // overrun them. If one is missing, the record keeps its boxes, while *pDes already holds an
  // unfilled copy.
  OvBuffer<PHRHoleBox> circle = OvAlloc<PHRHoleBox>(PHR_MAX_HOLES, false),
                       square = OvAlloc<PHRHoleBox>(PHR_MAX_HOLES, false),
                       ellipse = OvAlloc<PHRHoleBox>(PHR_MAX_HOLES, false);
  OvBuffer<PHRDoubleHoleBox> dbl = OvAlloc<PHRDoubleHoleBox>(PHR_MAX_HOLES, false);
  if (!circle || !square || !ellipse || !dbl) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return -4001;
  }
  // Packs the usable boxes to the front and returns how many there are: three boxes with the
  // middle one reversed give 2. The score is set to 0 because the record carries none.
  auto take = [](const PHRBox* in, int32_t n, PHRHoleBox* out) {
    int32_t k = 0;
    for (int32_t i = 0; i < ClampCount(n); ++i) {
      if (Reversed(in[i])) continue;
      out[k++] = PHRHoleBox{in[i].left, in[i].top, in[i].right, in[i].bottom, 0};
    }
    return k;
  };
  const int32_t nc = take(r.pCircle, r.nCircle, circle.get());
  const int32_t ns = take(r.pSquare, r.nSquare, square.get());
  const int32_t ne = take(r.pEllipse, r.nEllipse, ellipse.get());
  int32_t nd = 0;
  for (int32_t i = 0; i < ClampCount(r.nDouble); ++i) {
    const PHRBox &a = r.pDouble[i].Box[0], &b = r.pDouble[i].Box[1];
    // One reversed half discards the whole pair.
    if (Reversed(a) || Reversed(b)) continue;
    dbl.get()[nd++] = PHRDoubleHoleBox{a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom, 0};
  }
  // Circle, square and ellipse arrays share one type, so the compiler will not notice if two of
  // them are swapped in this call.
  rc = PHRRepairHoles(*pDes, ImageWidth, ImageHeight, Resolution, SrcColorMode, circle.get(), nc, square.get(), ns,
                      dbl.get(), nd, ellipse.get(), ne);
  if (rc != 0) return rc; /* the record keeps its arrays for another try */
  // The arrays must come from AllocateMemory, as the detection's do; the application may edit the
  // boxes but not put its own memory in their place.
  FreeMemoryBlock(r.pSquare);
  FreeMemoryBlock(r.pCircle);
  FreeMemoryBlock(r.pEllipse);
  FreeMemoryBlock(r.pDouble);
  r.pSquare = r.pCircle = r.pEllipse = nullptr;
  r.pDouble = nullptr;
  r.nSquare = r.nCircle = r.nEllipse = r.nDouble = 0;
  return 0;
}

// Thresholds a proxy of pGray, labels its bright regions, carries those labels back to page
// pixels, grows them and passes both maps to the fill. pGray must hold one byte per pixel at the
// page's own size. Background colour and sensitivity are only logged.
int32_t PHRPunchHoleRemovalFloodFill(const uint8_t* pSrc, const uint8_t* pGray, int32_t ImageWidth,
                                     int32_t ImageHeight, uint16_t Resolution, uint8_t SrcColorMode,
                                     uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB, int32_t SensitiveLevel,
                                     uint8_t** pDes) {
  PHR_LOG(3, "Punch Hole Removel start.\n");
  LogInputs(ImageWidth, ImageHeight, Resolution, SrcColorMode, BGColorR, BGColorG, BGColorB, SensitiveLevel);
  uint64_t bytes = 0;
  int32_t rc = CheckPage(pSrc, ImageWidth, ImageHeight, Resolution, SrcColorMode, &bytes);
  if (rc != 0) return rc;
  if (pGray == nullptr || pDes == nullptr) return -4003;
  PHR_LOG(3, "Preprocess start.\n");
  const int64_t W = ImageWidth, H = ImageHeight;
  const int64_t Wp = W * PHR_PROXY_DPI / Resolution, Hp = H * PHR_PROXY_DPI / Resolution;
  const uint64_t pageN = static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
  // Happens when a side is shorter than one proxy pixel: 2 pixels at 600 dpi give 2 * 200 / 600 =
  // 0.
  if (Wp <= 0 || Hp <= 0) {
    /* No proxy: nothing to label; the page is copied unchanged. */
    return OutputCopy(pSrc, bytes, pDes);
  }
  const uint64_t n = static_cast<uint64_t>(Wp) * static_cast<uint64_t>(Hp);
  OvBuffer<uint8_t> proxy = OvAlloc<uint8_t>(n), plane = OvAlloc<uint8_t>(n);
  // Two 32-bit maps at page size cost 8 bytes per pixel, about 67 MB for a 2550 x 3300 page.
  OvBuffer<int32_t> labels = OvAlloc<int32_t>(pageN), grown = OvAlloc<int32_t>(pageN);
  if (!proxy || !plane || !labels || !grown) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return -4001;
  }
  uint8_t* pp = proxy.get();
  if (imgScaleNearest(pGray, ImageWidth, ImageHeight, 2, static_cast<int>(Wp), static_cast<int>(Hp), 2, &pp) != 0) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return -4001;
  }
  // The comparison is strict, so gray 128 counts as dark and 129 as bright.
  for (uint64_t i = 0; i < n; ++i) plane.get()[i] = proxy.get()[i] > 128 ? 1 : 0;
  PHR_LOG(3, "Preprocess end\n");
  imgLabelMap map;
  memset(&map, 0, sizeof map);
  if (imgLabelMapInit(&map, static_cast<int>(Wp), static_cast<int>(Hp)) != 0) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return -4001;
  }
  // The label map is initialised from here on, so each return below has to free it first.
  rc = imgLabelComponents(plane.get(), static_cast<int>(Wp), static_cast<int>(Hp), 1, &map);
  if (rc != 0) {
    PHR_LOG(1, "FloodFill fail.\n");
    imgLabelMapFree(&map);
    return rc;
  }
  PHR_LOG(3, "Create buffer start.\n");
  OvBuffer<PHRLabeledHole> records = OvAlloc<PHRLabeledHole>(PHR_MAX_HOLES, false);
  PHR_LOG(3, "Create buffer end.\n");
  PHR_LOG(3, "Hole repair start.\n");
  // When the records are missing, the test stops before OutputCopy and *pDes stays untouched.
  // OutputCopy fails only with -4001, so the fixed return value loses nothing.
  if (!records || (rc = OutputCopy(pSrc, bytes, pDes)) != 0) {
    imgLabelMapFree(&map);
    if (!records) PHR_LOG(1, "Error! Allocate memory fail.\n");
    return -4001;
  }
  // Half a millimetre whatever the backing, and without the 3-pixel minimum of PHRConvertHoleBox:
  // 5 pixels at 300 dpi.
  const int64_t m = static_cast<int64_t>(Resolution * 0.5 / 25.4);
  const int64_t scale = (static_cast<int64_t>(Resolution) * 1024) / PHR_PROXY_DPI;
  int32_t nRec = 0;
  int32_t* lab = labels.get();
  // Components are read from index 1 up to and including secondCount. Regions beyond PHR_MAX_HOLES
  // records are left unrepaired.
  for (int32_t k = 1; k <= map.secondCount && nRec < PHR_MAX_HOLES; ++k) {
    const imgComponent& c = map.second[k];
    // Regions touching the proxy's outermost pixels are skipped, which rules out areas open to the
    // page edge. With Wp = 1700, an xmax of 1699 is skipped and 1698 is kept.
    if (c.xmin <= 0 || c.ymin <= 0 || c.xmax >= Wp - 1 || c.ymax >= Hp - 1) continue;
    int64_t l = ((scale * c.xmin) >> 10) - m, t = ((scale * c.ymin) >> 10) - m;
    int64_t r = ((scale * c.xmax) >> 10) + m, b = ((scale * c.ymax) >> 10) + m;
    // The box must lie inside the page because the loops below index pGray and the label map with
    // it directly.
    l = l < 0 ? 0 : l;
    t = t < 0 ? 0 : t;
    r = r > W - 1 ? W - 1 : r;
    b = b > H - 1 ? H - 1 : b;
    for (int64_t y = t; y <= b; ++y)
      for (int64_t x = l; x <= r; ++x) {
        // Pure black page pixels stay unlabelled even where the coarser proxy pixel belongs to the
        // region.
        if (pGray[y * W + x] == 0) continue;
        const int64_t py = y * PHR_PROXY_DPI / Resolution, px = x * PHR_PROXY_DPI / Resolution;
        // The proxy size is rounded down, so the last page rows can map past it: with H = 301 at
        // 300 dpi, Hp is 200 and y = 300 maps to 200. The label comparison keeps out other regions
        // that fall within the same box.
        if (py < Hp && px < Wp && map.labels[py * Wp + px] == c.label) lab[y * W + x] = c.label;
      }
    records.get()[nRec++] = PHRLabeledHole{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                                           static_cast<int32_t>(b), c.label};
  }
  // One fortieth of an inch, 7 pixels at 300 dpi; below 40 dpi it is 0 and the growth adds
  // nothing.
  const int64_t rad = Resolution / 40;
  int32_t* gr = grown.get();
  for (int32_t i = 0; i < nRec; ++i) {
    PHRLabeledHole& rec = records.get()[i];
    // The widened edges are collected in separate variables so that the loop bounds, which read
    // the record, stay fixed during the scan.
    int64_t nl = rec.left, nt = rec.top, nr = rec.right, nb = rec.bottom;
    for (int64_t y = rec.top; y <= rec.bottom; ++y)
      for (int64_t x = rec.left; x <= rec.right; ++x) {
        if (lab[y * W + x] != rec.label) continue;
        const int64_t y0 = y - rad < 0 ? 0 : y - rad, y1 = y + rad > H - 1 ? H - 1 : y + rad;
        const int64_t x0 = x - rad < 0 ? 0 : x - rad, x1 = x + rad > W - 1 ? W - 1 : x + rad;
        // Marks a square of side 2 * rad + 1 around each labelled pixel, 15 at 300 dpi. The grown
        // map is shared by the records and holds 255 instead of a label; the label map itself is
        // not changed, so growth does not feed on itself.
        for (int64_t yy = y0; yy <= y1; ++yy)
          for (int64_t xx = x0; xx <= x1; ++xx) gr[yy * W + xx] = 255;
        nl = x0 < nl ? x0 : nl;
        nt = y0 < nt ? y0 : nt;
        nr = x1 > nr ? x1 : nr;
        nb = y1 > nb ? y1 : nb;
      }
    // The margin is added once more, outside the grown area. At 300 dpi a region whose leftmost
    // labelled pixel is 100 grows to 93 and its box starts at 88.
    nl -= m;
    nt -= m;
    nr += m;
    nb += m;
    // Clamped again, since the margin can push the box back over the page edge.
    rec.left = static_cast<int32_t>(nl < 0 ? 0 : nl);
    rec.top = static_cast<int32_t>(nt < 0 ? 0 : nt);
    rec.right = static_cast<int32_t>(nr > W - 1 ? W - 1 : nr);
    rec.bottom = static_cast<int32_t>(nb > H - 1 ? H - 1 : nb);
  }
  // The records are already in page pixels, so there is no conversion step as in the other
  // drivers.
  rc = PHRRepairLabeledHoles(*pDes, lab, gr, ImageWidth, ImageHeight, Resolution, SrcColorMode, records.get(), nRec);
  PHR_LOG(3, "Hole repair end.\n");
  // Freed before rc is examined, so a failed fill releases the map too.
  imgLabelMapFree(&map);
  if (rc != 0) return rc;
  PHR_LOG(3, "Punch Hole Removal End.\n");
  return 0;
}
