/*
 * mcdoutput.cpp - per-document output and the option table
 *
 *   MCDOutputDocuments   outcome of tracing, degree angles, the IsAutoCrop
 *                        rule and the dispatch: 0 crop and deskew, 3 its
 *                        one-document partner, 1 background switch, 2 crop
 *                        only, 20 geometry; 9/11, 13/15, 17/19 the boxes
 *                        turned, 8/10, 12/14, 16/18 the deskewed crops
 *                        turned; no-document and default paths
 *                        4/6 and 5/7 the crops or boxes turned upright by
 *                        the orientation engine (through its slot)
 *   MCDTurnImage         a quarter turn either way or a half turn
 *
 * Results are written through the Temp_ triple; the paths that hand their
 * result over store it through the plain triple as well. Every failure
 * releases everything and leaves the caller's handles null.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/lifecycle.h"
#include "frame/memory.h"
#include "multicrop/mcdinternal.h"

namespace {

/* Arrays of n entries where the handles are null. */
int AllocTriple(MCDCall* c, int n, const char* mImage, const char* mWidth, const char* mHeight) {
  // Eight bytes per entry serve the pointer array and both uint64_t arrays. A handle that is
  // already set is kept, so its array must have room for n entries; paths that need new arrays
  // null the handles first. A nonzero result means MCDFail has already run, and the caller has
  // just to return it.
  const uint64_t bytes = MCDBytes(n, 8, 1);
  if (*c->Temp_pOutImage == nullptr) {
    *c->Temp_pOutImage = static_cast<unsigned char**>(MCDAlloc(bytes));
    if (*c->Temp_pOutImage == nullptr) return MCDFail(c, mImage, 2);
  }
  if (*c->Temp_pOutWidth == nullptr) {
    *c->Temp_pOutWidth = static_cast<uint64_t*>(MCDAlloc(bytes));
    if (*c->Temp_pOutWidth == nullptr) return MCDFail(c, mWidth, 2);
  }
  if (*c->Temp_pOutHeight == nullptr) {
    *c->Temp_pOutHeight = static_cast<uint64_t*>(MCDAlloc(bytes));
    if (*c->Temp_pOutHeight == nullptr) return MCDFail(c, mHeight, 2);
  }
  return 0;
}

void LogSize(int i, uint64_t w, uint64_t h) {
  char label[32];
  MCDLabel(i, label, sizeof label);
  MCD_LOG(1, "\n[%s:%d] \n%s width: %d \n%s height: %d \n", MCD_FILE, __LINE__, label, static_cast<int>(w), label,
          static_cast<int>(h));
}

/* Image 0 is a copy of the input; widths and heights the page size. */
int OneCopy(MCDCall* c, const char* mImage, const char* mWidth, const char* mHeight, const char* mCopy) {
  *c->DocOutNumber = 1;
  // The count is set to 1 first, so it agrees with the one-entry arrays made here.
  int rc = AllocTriple(c, 1, mImage, mWidth, mHeight);
  if (rc != 0) return rc;
  (*c->Temp_pOutImage)[0] = nullptr;
  (*c->Temp_pOutWidth)[0] = c->xsize;
  (*c->Temp_pOutHeight)[0] = c->ysize;
  return MCDCopyInput(c, mCopy);
}

/* Ends of the paths that return without the common tail. */
int EndWithoutTail(MCDCall* c, const char* message, bool releasePositions) {
  // The fixed-size step comes before the releases, while the working data still exists. If it
  // fails, its code is returned at once and the releases below are not run here.
  if (c->fixedSize) {
    const int rc = MCDFixedSizeStep(c, false);
    if (rc != 0) return rc;
  }
  MCDReleaseWork(c);
  MCDEnd(c, message);
  if (releasePositions) MCDReleasePositions(c);
  MCDReleaseStaging(c);
  MCDReleaseFixed(c);
  return 0;
}

// Reached for an option code outside the table and for the one-document partners when the count is
// 0 or less. The caller gets the unchanged page and a result of 0, so this is not reported as a
// failure.
int DefaultPath(MCDCall* c) {
  const int rc = OneCopy(c, "Memory allocate fail (*pOutImage) ! ", "Memory allocate fail (pOutWidth) ! ",
                         "Memory allocate fail (pOutHeight) ! ", "Memory allocate fail (*(*pOutImage)) ! ");
  if (rc != 0) return rc;
  MCDDumpDocument(c, 0, (*c->Temp_pOutImage)[0], c->xsize, c->ysize);
  return EndWithoutTail(c, "Return original image(option value error)! ", true);
}

int NoDocument(MCDCall* c) {
  *c->DocOutNumber = 1;
  int rc = AllocTriple(c, 1, "Memory allocate fail (*pOutImage) ! ", "Memory allocate fail (pOutWidth) ! ",
                       "Memory allocate fail (pOutHeight) ! ");
  if (rc != 0) return rc;
  (*c->Temp_pOutImage)[0] = nullptr;
  (*c->Temp_pOutWidth)[0] = c->xsize;
  (*c->Temp_pOutHeight)[0] = c->ysize;
  // Option 20 returns geometry, so no page is copied: image slot 0 stays null, and the point and
  // angle arrays get one entry each where the caller has none. The other options receive the whole
  // input as their one image.
  if (c->option20) {
    if (*c->pInXpoint == nullptr) {
      *c->pInXpoint = static_cast<int64_t*>(MCDAlloc(8));
      if (*c->pInXpoint == nullptr) return MCDFail(c, "Memory allocate fail (pInXpoint) !", 2);
    }
    if (*c->pInYpoint == nullptr) {
      *c->pInYpoint = static_cast<int64_t*>(MCDAlloc(8));
      if (*c->pInYpoint == nullptr) return MCDFail(c, "Memory allocate fail (pInYpoint) !", 2);
    }
    if (*c->angle == nullptr) {
      *c->angle = static_cast<float*>(MCDAlloc(4));
      if (*c->angle == nullptr) return MCDFail(c, nullptr, 2);
      (*c->angle)[0] = 0.0f;
    }
  } else {
    rc = MCDCopyInput(c, "Memory allocate fail (*(*pOutImage)) ! ");
    if (rc != 0) return rc;
    *c->pOutImage = *c->Temp_pOutImage;
  }
  *c->pOutWidth = *c->Temp_pOutWidth;
  *c->pOutHeight = *c->Temp_pOutHeight;
  MCDDumpDocument(c, 0, (*c->Temp_pOutImage)[0], c->xsize, c->ysize);
  return EndWithoutTail(c, "Didn't find out any document !", false);
}

// Cuts and deskews in one pass: the window str..end lies in the deskewed frame, and MCDDeskew
// looks up the source position of each pixel in it. Nothing is published until the last document
// is done.
int Option0(MCDCall* c) {
  const int n = *c->DocOutNumber;
  int rc = AllocTriple(c, n, "Memory allocate fail (*pOutImage) !", "Memory allocate fail (pOutWidth) !",
                       "Memory allocate fail (pOutHeight) !");
  if (rc != 0) return rc;
  const MCDBoundary& b = c->bp;
  for (int i = 0; i < n; ++i) {
    unsigned char** images = *c->Temp_pOutImage;
    images[i] = nullptr;
    // end is exclusive here, so str_x 100 and end_x 900 give 800 columns. The subtraction is
    // unsigned to keep overflow defined. A negative size becomes UINT64_MAX in MCDBytes instead of
    // a small wrapped count.
    const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(b.end_x[i]) - static_cast<uint32_t>(b.str_x[i]));
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(b.end_y[i]) - static_cast<uint32_t>(b.str_y[i]));
    (*c->Temp_pOutWidth)[i] = static_cast<uint64_t>(static_cast<int64_t>(w));
    (*c->Temp_pOutHeight)[i] = static_cast<uint64_t>(static_cast<int64_t>(h));
    images[i] = static_cast<unsigned char*>(MCDAlloc(MCDBytes(c->P, w, h)));
    if (images[i] == nullptr) return MCDFail(c, "Memory allocate fail (*(*pOutImage+i)) !", 2);
    // The count is raised as soon as the image is in its slot, so the cleanup after a later
    // failure knows how many slots hold an image.
    c->imagesMade = i + 1;
    rc = MCDDeskew(c->image, c->xsize, c->ysize, b.str_x[i], b.str_y[i], b.end_x[i], b.end_y[i], n, b.angle[i],
                   images[i], i, c->P, c->back_R, c->back_G, c->back_B, c->back_gray_out, c->pNi);
    // MCDDeskew gives -4002 for a null source or record; the code is handed on as the result,
    // without a message of its own.
    if (rc != 0) return MCDFail(c, nullptr, rc);
    LogSize(i, static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    MCDDumpDocument(c, i, images[i], static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  }
  MCDPublish(c);
  return MCDSuccessTail(c, false);
}

// Copies the upright bounding box with no deskew, so a skewed document keeps its angle and shows
// some of its surroundings.
int Option2(MCDCall* c) {
  const int n = *c->DocOutNumber;
  int rc = AllocTriple(c, n, "Memory allocate fail (pOutImage) !", "Memory allocate fail (pOutWidth) !",
                       "Memory allocate fail (pOutHeight) !");
  if (rc != 0) return rc;
  const MCDBoundary& b = c->bp;
  for (int i = 0; i < n; ++i) {
    unsigned char** images = *c->Temp_pOutImage;
    images[i] = nullptr;
    /* the box must lie on the page: a box partly off it is cut to the page */
    const int64_t l = std::max<int64_t>(b.min_x[i], 0), t = std::max<int64_t>(b.min_y[i], 0);
    // max_x and max_y are inclusive, unlike end_x and end_y, hence the + 1: min_x 10 and max_x 109
    // give r = 110 and w = 100.
    const int64_t r = std::min<int64_t>(static_cast<int64_t>(b.max_x[i]) + 1, static_cast<int64_t>(c->xsize));
    const int64_t bt = std::min<int64_t>(static_cast<int64_t>(b.max_y[i]) + 1, static_cast<int64_t>(c->ysize));
    const int64_t w = static_cast<int64_t>(b.max_x[i]) + 1 - b.min_x[i];
    const int64_t h = static_cast<int64_t>(b.max_y[i]) + 1 - b.min_y[i];
    (*c->Temp_pOutWidth)[i] = static_cast<uint64_t>(w);
    (*c->Temp_pOutHeight)[i] = static_cast<uint64_t>(h);
    images[i] = static_cast<unsigned char*>(MCDAlloc(MCDBytes(c->P, w, h)));
    if (images[i] == nullptr) return MCDFail(c, "Memory allocate fail (*(*pOutImage+i)) !", 2);
    c->imagesMade = i + 1;
    // The copy runs when clamping has changed none of the four sides, because MCDCropOnly does not
    // check its rectangle. With min_x -3, l becomes 0, the test fails, and the image keeps the
    // zero fill of MCDAlloc at the full box size.
    if (l == b.min_x[i] && t == b.min_y[i] && r - 1 == b.max_x[i] && bt - 1 == b.max_y[i] && r > l && bt > t)
      MCDCropOnly(c->image, static_cast<int>(c->xsize), static_cast<int>(c->ysize), static_cast<int>(l),
                  static_cast<int>(t), static_cast<int>(r), static_cast<int>(bt), n, images[i], i,
                  static_cast<unsigned>(c->P));
    LogSize(i, static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    MCDDumpDocument(c, i, images[i], static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  }
  MCDPublish(c);
  return MCDSuccessTail(c, false);
}

// Writes the background colour in the byte order that Store uses for the same OutMode, so filled
// and sampled pixels match; code 16 gives 0, R, G, B. Another code leaves the buffer as it was.
void FillPattern(MCDCall* c, unsigned char* buf, uint64_t bytes) {
  const unsigned mode = c->pNi->OutImage.OutMode;
  const uint8_t R = c->back_R, G = c->back_G, B = c->back_B;
  const uint64_t q = static_cast<uint64_t>(c->Q);
  // With a step of 0 the loop below would not advance.
  if (q == 0) return;
  for (uint64_t k = 0; k + q <= bytes; k += q) {
    unsigned char* o = buf + k;
    if (mode == 4) { o[0] = R; o[1] = G; o[2] = B; }
    else if (mode == 8) { o[0] = R; o[1] = G; o[2] = B; o[3] = 0; }
    else if (mode == 16) { o[0] = 0; o[1] = R; o[2] = G; o[3] = B; }
  }
}

// Builds one page for all documents: the canvas is filled with background first, then each
// document's pixels are copied over it at their original place. Where two windows overlap, both
// copy the same source bytes, so their order does not matter.
int Option1(MCDCall* c) {
  // The number of documents is saved here because *DocOutNumber becomes 1, the number of images,
  // before the result is published.
  const int n = *c->DocOutNumber;
  int rc = AllocTriple(c, 1, "Memory allocate fail (*pOutImage) !", "Memory allocate fail (pOutWidth) !",
                       "Memory allocate fail (pOutHeight) !");
  if (rc != 0) return rc;
  (*c->Temp_pOutImage)[0] = nullptr;
  (*c->Temp_pOutWidth)[0] = c->xsize;
  (*c->Temp_pOutHeight)[0] = c->ysize;
  const uint64_t bytes = MCDBytes(c->Q, static_cast<int64_t>(c->xsize), static_cast<int64_t>(c->ysize));
  unsigned char* page = static_cast<unsigned char*>(MCDAlloc(bytes));
  if (page == nullptr) return MCDFail(c, "Memory allocate fail (*(*pOutImage)) !", 2);
  (*c->Temp_pOutImage)[0] = page;
  c->imagesMade = 1;
  // When one byte value fills the page, memset does it; differing colour channels need the pixel
  // pattern.
  if (c->P == 1) std::memset(page, c->back_gray_out, bytes);
  else if (c->back_R == c->back_G && c->back_G == c->back_B) std::memset(page, c->back_R, bytes);
  else FillPattern(c, page, bytes);
  const MCDBoundary& b = c->bp;
  for (int i = 0; i < n; ++i)
    MCDChangeBackground(c->image, static_cast<int>(c->xsize), static_cast<int>(c->ysize), b.str_x[i], b.str_y[i],
                        b.end_x[i], b.end_y[i], n, b.angle[i], page, i, c->P);
  LogSize(0, c->xsize, c->ysize);
  MCDDumpDocument(c, 0, page, c->xsize, c->ysize);
  *c->DocOutNumber = 1;
  MCDPublish(c);
  return MCDSuccessTail(c, false);
}

/* The whole page deskewed by a into image 0 of the Temp_ triple, at its
 * turned bounding box; fresh: new result arrays and the short messages. */
int DeskewPage(MCDCall* c, double a, bool fresh, bool dump) {
  if (fresh) {
    /* the result arrays are this path's own */
    *c->Temp_pOutImage = nullptr;
    *c->Temp_pOutWidth = nullptr;
    *c->Temp_pOutHeight = nullptr;
    *c->pOutImage = nullptr;
    *c->pOutWidth = nullptr;
    *c->pOutHeight = nullptr;
  }
  // AllocTriple makes an array just where the handle is null, so the resets above are what forces
  // new ones.
  const char* m = fresh ? "Memory allocate fail" : nullptr;
  int rc = AllocTriple(c, 1, m ? m : "Memory allocate fail (pOutImage) !", m ? m : "Memory allocate fail (pOutWidth) !",
                       m ? m : "Memory allocate fail (pOutHeight) !");
  if (rc != 0) return rc;
  (*c->Temp_pOutImage)[0] = nullptr;
  const double s = std::sin(a), co = std::cos(a);
  const double w = static_cast<double>(c->xsize), h = static_cast<double>(c->ysize);
  // The four page corners taken into the deskewed frame, the inverse of the mapping in
  // MCDDeskewOnly: x = cos * u + sin * v and y = cos * v - sin * u. The order is (0, 0), bottom
  // left, top right, bottom right; sorting then puts the extremes at index 0 and 3.
  double xs[4] = {0, s * (h - 1), co * (w - 1), s * (h - 1) + co * (w - 1)};
  double ys[4] = {0, co * (h - 1), -s * (w - 1), co * (h - 1) - s * (w - 1)};
  std::sort(xs, xs + 4);
  std::sort(ys, ys + 4);
  int xoff = 0, yoff = 0;
  if (xs[0] < 0) {
    xoff = static_cast<int>(xs[0]);
    const double m = xs[0];
    for (double& v : xs) v -= m;
  }
  // For a 1000 x 800 page and a = 0.1 the ys run from -99.73 to 795.01, so yoff is -99 and H is
  // 894. The xs start at 0 and end at 1073.78, so xoff stays 0 and W is 1073.
  if (ys[0] < 0) {
    yoff = static_cast<int>(ys[0]);
    const double m = ys[0];
    for (double& v : ys) v -= m;
  }
  const int64_t W = static_cast<int64_t>(xs[3] - xs[0]), H = static_cast<int64_t>(ys[3] - ys[0]);
  (*c->Temp_pOutWidth)[0] = static_cast<uint64_t>(W);
  (*c->Temp_pOutHeight)[0] = static_cast<uint64_t>(H);
  const uint64_t bytes = MCDBytes(c->Q, W, H);
  unsigned char* page = static_cast<unsigned char*>(MCDAlloc(bytes));
  if (page == nullptr) return MCDFail(c, m ? m : "Memory allocate fail (*(*pOutImage)) !", 2);
  (*c->Temp_pOutImage)[0] = page;
  c->imagesMade = 1;
  // The fill has to come before MCDDeskewOnly, which leaves pixels outside the source untouched;
  // the corners of the turned page show this background.
  if (c->back_R == c->back_G && c->back_G == c->back_B) std::memset(page, c->back_R, bytes);
  else if (c->Q == 1) std::memset(page, c->back_gray_out, bytes);
  else FillPattern(c, page, bytes);
  MCDDeskewOnly(c->image, c->xsize, c->ysize, 0, 0, static_cast<int>(W), static_cast<int>(H), page, a, c->P, xoff,
                yoff, c->pNi);
  LogSize(0, static_cast<uint64_t>(W), static_cast<uint64_t>(H));
  if (dump) MCDDumpDocument(c, 0, page, static_cast<uint64_t>(W), static_cast<uint64_t>(H));
  return 0;
}

// One document means the page itself is deskewed, not cropped. With several, one page angle cannot
// suit them all, so each is cut out by Option0.
int Option3(MCDCall* c) {
  const int n = *c->DocOutNumber;
  if (n > 1) return Option0(c);
  if (n <= 0) return DefaultPath(c);
  const double a = c->bp.angle[0];
  // At exactly 0 the page is copied. DeskewPage measures between the first and last pixel, so at
  // angle 0 it would return a page one pixel narrower and shorter.
  if (a == 0.0) {
    const int rc = OneCopy(c, "Memory allocate fail (*pOutImage) !", "Memory allocate fail (pOutWidth) !",
                           "Memory allocate fail (pOutHeight) !", "Memory allocate fail (*(*pOutImage)) ! ");
    if (rc != 0) return rc;
    MCDDumpDocument(c, 0, (*c->Temp_pOutImage)[0], c->xsize, c->ysize);
    return EndWithoutTail(c, "Success (Single doc. deskew only & angle=0) ! ", true);
  }
  const int rc = DeskewPage(c, a, false, true);
  if (rc != 0) return rc;
  MCDPublish(c);
  return MCDSuccessTail(c, false);
}

// Produces sizes and start points but no pixels. Buffers not needed for that are released first,
// before the result arrays are allocated. bp.angle is among them, which works because
// MCDOutputDocuments has already made the array of degrees from it.
int Option20(MCDCall* c) {
  const int n = *c->DocOutNumber;
  MCDBoundary& b = c->bp;
  MCD_LOG(0x80000000u, "\n[%s:%d] option=20 in\n", MCD_FILE, __LINE__);
  /* whether each buffer was set, not where it lay */
#define MCD_FREE20(fn, handle, name)                                                                  \
  do {                                                                                                \
    MCD_LOG(0x80000000u, "\n[%s:%d] Free " name "=%d\n", MCD_FILE, __LINE__, (handle) != nullptr ? 1 : 0); \
    fn(&(handle));                                                                                    \
  } while (0)
  MCD_FREE20(MCDFreeIntArray, b.area_color, "area_color");
  MCD_FREE20(MCDFreeByteImage, c->label_image, "label_image");
  MCD_FREE20(MCDFreeByteImage, c->scale_image, "scale_image");
  MCD_FREE20(MCDFreeDoubleArray, b.angle, "angle");
  MCD_FREE20(MCDFreeDoubleArray, b.intercept, "intercept");
  MCD_FREE20(MCDFreeDoubleArray, b.slope, "slope");
  MCD_FREE20(MCDFreeIntArray, b.max_x, "max_x");
  MCD_FREE20(MCDFreeIntArray, b.max_y, "max_y");
  MCD_FREE20(MCDFreeIntArray, b.min_x, "min_x");
  MCD_FREE20(MCDFreeIntArray, b.min_y, "min_y");
  if (c->P != 1) {
    // gray_image is released under grayOwned alone; without the flag this call does not own the
    // buffer.
    if (c->grayOwned) MCD_FREE20(MCDFreeByteImage, c->gray_image, "gray_image");
    MCDFreeByteImage(&c->color_image_300dpi);
  }
  MCD_FREE20(MCDFreeByteImage, c->Mark_background_image, "Mark_background_image");
  MCD_FREE20(MCDFreeByteImage, c->Erosion_image, "Erosion_image");
#undef MCD_FREE20
  const uint64_t bytes = MCDBytes(n, 8, 1);
  if (*c->Temp_pOutWidth == nullptr) {
    *c->Temp_pOutWidth = static_cast<uint64_t*>(MCDAlloc(bytes));
    if (*c->Temp_pOutWidth == nullptr) return MCDFail(c, "Memory allocate fail (pOutWidth) !", 2);
  }
  MCD_LOG(0x80000000u, "\n[%s:%d] Allocate pOutWidth memory end!\n", MCD_FILE, __LINE__);
  if (*c->Temp_pOutHeight == nullptr) {
    *c->Temp_pOutHeight = static_cast<uint64_t*>(MCDAlloc(bytes));
    if (*c->Temp_pOutHeight == nullptr) return MCDFail(c, "Memory allocate fail (pOutHeight) !", 2);
  }
  MCD_LOG(0x80000000u, "\n[%s:%d] Allocate pOutHeight memory end!\n", MCD_FILE, __LINE__);
  if (*c->pInXpoint == nullptr) {
    *c->pInXpoint = static_cast<int64_t*>(MCDAlloc(bytes));
    if (*c->pInXpoint == nullptr) return MCDFail(c, "Memory allocate fail (pInXpoint) !", 2);
  }
  MCD_LOG(0x80000000u, "\n[%s:%d] Allocate pInXpoint memory end!\n", MCD_FILE, __LINE__);
  if (*c->pInYpoint == nullptr) {
    *c->pInYpoint = static_cast<int64_t*>(MCDAlloc(bytes));
    if (*c->pInYpoint == nullptr) return MCDFail(c, "Memory allocate fail (pInYpoint) !", 2);
  }
  MCD_LOG(0x80000000u, "\n[%s:%d] Allocate pInYpoint memory end!\n", MCD_FILE, __LINE__);
  MCD_LOG(0x80000000u, "\n[%s:%d] Allocate memory end!\n", MCD_FILE, __LINE__);
  MCD_LOG(0x80000000u, "\n[%s:%d] (*DocOutNumber)=%d\n", MCD_FILE, __LINE__, n);
  // The corner arrays hold four entries per document, and the first of them is reported: document
  // 2 reads index 8. The cast to int64_t drops the fraction, so 12.9 becomes 12.
  for (int i = 0; i < n; ++i) {
    const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(b.end_x[i]) - static_cast<uint32_t>(b.str_x[i]));
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(b.end_y[i]) - static_cast<uint32_t>(b.str_y[i]));
    (*c->Temp_pOutWidth)[i] = static_cast<uint64_t>(static_cast<int64_t>(w));
    (*c->Temp_pOutHeight)[i] = static_cast<uint64_t>(static_cast<int64_t>(h));
    (*c->pInXpoint)[i] = static_cast<int64_t>(b.point_x[4 * i]);
    (*c->pInYpoint)[i] = static_cast<int64_t>(b.point_y[4 * i]);
    MCD_LOG(0x80000000u, "\n[%s:%d] *(*pOutWidth+%d)=%d\n", MCD_FILE, __LINE__, i, w);
    MCD_LOG(0x80000000u, "\n[%s:%d] *(*pOutHeight+%d)=%d\n", MCD_FILE, __LINE__, i, h);
    MCD_LOG(0x80000000u, "\n[%s:%d] *(*pInXpoint+%d)=%d\n", MCD_FILE, __LINE__, i,
            static_cast<int>((*c->pInXpoint)[i]));
    MCD_LOG(0x80000000u, "\n[%s:%d] *(*pInYpoint+%d)=%d\n", MCD_FILE, __LINE__, i,
            static_cast<int>((*c->pInYpoint)[i]));
  }
  MCD_LOG(0x80000000u, "\n[%s:%d] *pOutWidth=%d, Temp_pOutWidth=%d\n", MCD_FILE, __LINE__,
          *c->pOutWidth != nullptr, *c->Temp_pOutWidth != nullptr);
  MCD_LOG(0x80000000u, "\n[%s:%d] *pOutHeight=%d, Temp_pOutHeight=%d\n", MCD_FILE, __LINE__,
          *c->pOutHeight != nullptr, *c->Temp_pOutHeight != nullptr);
  MCD_LOG(0x80000000u, "\n[%s:%d] *pInXpoint=%d, Temp_pInXpoint=%d\n", MCD_FILE, __LINE__, *c->pInXpoint != nullptr,
          *c->pInXpoint != nullptr);
  MCD_LOG(0x80000000u, "\n[%s:%d] *pInYpoint=%d, Temp_pInYpoint=%d\n", MCD_FILE, __LINE__, *c->pInYpoint != nullptr,
          *c->pInYpoint != nullptr);
  // The corners and window limits are released this late because the loop above reads them.
  MCDFreeDoubleArray(&b.point_x);
  MCDFreeDoubleArray(&b.point_y);
  MCDFreeIntArray(&b.str_x);
  MCDFreeIntArray(&b.str_y);
  MCDFreeIntArray(&b.end_x);
  MCDFreeIntArray(&b.end_y);
  MCD_LOG(0x80000000u, "\n[%s:%d] Free memory end!\n", MCD_FILE, __LINE__);
  MCD_LOG(0x80000000u, "\n[%s]\n", "MultiCropDeskew inter out");
  MCD_LOG(0x80000000u, "\n[%s:%d] print!\n", MCD_FILE, __LINE__);
  MCDPublish(c);
  return MCDSuccessTail(c, false);
}

/* ---- quarter-turned outputs ---- */

/* Which turn an option asks for: 0 a quarter counter-clockwise, 1 a quarter
 * clockwise, 2 a half turn. */
int TurnOf(int option) { return option <= 11 ? 0 : option <= 15 ? 1 : 2; }

// A quarter turn swaps the sides, so 800 x 600 becomes 600 x 800. A turn of -1 would be swapped as
// well, which is why TurnOrCopy deals with it before calling here.
void TurnedSize(int turn, uint64_t w, uint64_t h, uint64_t* tw, uint64_t* th) {
  *tw = turn == 2 ? w : h;
  *th = turn == 2 ? h : w;
}

/* A turn (0, 1, 2) or, for -1, a plain copy, with the size it gives. */
void TurnOrCopy(const unsigned char* in, uint64_t w, uint64_t h, int P, int turn, unsigned char* out, uint64_t* tw,
                uint64_t* th) {
  if (turn < 0) {
    *tw = w, *th = h;
    if (in != nullptr && out != nullptr) std::memcpy(out, in, static_cast<size_t>(MCDBytes(P, static_cast<int64_t>(w), static_cast<int64_t>(h))));
    return;
  }
  TurnedSize(turn, w, h, tw, th);
  MCDTurnImage(in, w, h, P, turn, out);
}

/* One detection through the orientation slot, read afresh; the entry is 0
 * when there is no engine or the engine fails. */
void Detect(MCDCall* c, const unsigned char* img, uint64_t w, uint64_t h, int angleType, int aoMode, int64_t* entry) {
  *entry = 0;
  // The slot is copied once, so the pointer tested is the pointer called even if the slot changes
  // in between.
  const OvDetectAngleFn detect = pDetectAngleSlot;
  if (detect == nullptr) {
    MCD_LOG(1, "\n => Warning! Not found DetectAngle(). Not support AutoOrientation.\n%s", "");
    return;
  }
  const int bits = c->mode == 2 ? 8 : 24;
  // The rows are packed, so the line length is just pixel size times width: 3 bytes and 1000
  // pixels give 3000.
  const long bpl = static_cast<long>(c->P) * static_cast<long>(w);
  MCD_LOG(1, "\n => start Detect Angle\n  bitsPerPixel=%d\n  iWidth=%d  iHeight=%d\n  BytesPerLine=%d\n  XRes=%d\n", bits,
          static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpl), static_cast<int>(c->resolution_X));
  const NIDATA* ni = c->pNi;
  const int left = ni->OutImage.AOArea.Left, top = ni->OutImage.AOArea.Top;
  const int right = ni->OutImage.AOArea.Right, bottom = ni->OutImage.AOArea.Bottom;
  // Starting at 0 makes an engine that writes no angle read as upright. Its return value is not
  // examined.
  long angle = 0;
  detect(reinterpret_cast<char*>(const_cast<unsigned char*>(img)), &angle, static_cast<uint8_t>(bits),
         static_cast<long>(w), static_cast<long>(h), bpl, static_cast<long>(c->resolution_X), nullptr, nullptr,
         angleType, aoMode, left, top, right, bottom);
  *entry = angle;
  MCD_LOG(1, "\n => stop Detect Angle(success)  Ouput Angle=%f\n", static_cast<double>(*entry) / 128.0);
}

/* The turn of a quadrant code: 90 counter-clockwise, 270 clockwise, 180 half. */
int QuadrantTurn(int64_t e) {
  // Codes count 1/128 degree, so 11520 is 90 degrees and gives turn 0. The division drops the
  // fraction, so 11600 also counts as 90. A quadrant other than 90, 180 or 270 gives -1, which
  // TurnOrCopy treats as a plain copy.
  const int64_t q = e / 128;
  return q == 90 ? 0 : q == 270 ? 1 : q == 180 ? 2 : -1;
}

/* The turn of a fine detection less the document's skew; o is stored back. */
int FineTurn(int64_t* e, double skew) {
  // The skew is in radians and is converted before it is taken off. A code of 12032 is 94 degrees;
  // less a skew of 0.07 (4.01 degrees) it is 89.99, cut to 89, which is within 45 of 90 and gives
  // turn 0. The entry then holds whole degrees, no longer 1/128 degree.
  const int64_t o = static_cast<int64_t>(static_cast<double>(*e / 128) - skew * 180 / 3.14159265);
  *e = o;
  // The limits are exclusive: 46 to 134 is a quarter counter-clockwise, 136 to 224 a half turn and
  // 226 to 314 a quarter clockwise. A tie such as 135 falls through to -1.
  if (std::llabs(o - 90) < 45) return 0;
  if (std::llabs(o - 270) < 45) return 1;
  if (std::llabs(o - 180) < 45) return 2;
  return -1;
}

/* AOMode 6 for a document under 4 x 3 inches either way, else the record's. */
int DocumentMode(const MCDCall* c, int i) {
  // Sizes come from the deskewed window, and the horizontal resolution serves both directions. At
  // 300 dpi a document of 1000 x 800 or 800 x 1000 pixels gets mode 6; at 1300 x 800 it exceeds
  // the 1200 limit and gets the record's mode.
  const double R = c->resolution_X;
  const int64_t L4 = static_cast<int64_t>(R * 4.0), L3 = static_cast<int64_t>(R * (76.2 / 25.4));
  const int64_t dx = std::llabs(static_cast<int64_t>(c->bp.end_x[i]) - c->bp.str_x[i]);
  const int64_t dy = std::llabs(static_cast<int64_t>(c->bp.end_y[i]) - c->bp.str_y[i]);
  if ((dx < L4 && dy < L3) || (dx < L3 && dy < L4)) return 6;
  return c->pNi->OutImage.AOMode;
}

/* The whole-page detection of the one-document orientation paths. */
int OrientPage(MCDCall* c, const unsigned char* page, uint64_t w, uint64_t h) {
  // Needs staging allocated with orient set, since the code is kept in stageOrient[0].
  Detect(c, page, w, h, 0, c->pNi->OutImage.AOMode, &c->stageOrient[0]);
  return QuadrantTurn(c->stageOrient[0]);
}

// stageOrient is allocated on request, and TurnPageStaged takes its presence as the sign that a
// detection is wanted.
int AllocStaging(MCDCall* c, int n, bool orient = false) {
  const uint64_t bytes = MCDBytes(n, 8, 1);
  c->stageImages = static_cast<unsigned char**>(MCDAlloc(bytes));
  c->stageWidths = static_cast<uint64_t*>(MCDAlloc(bytes));
  c->stageHeights = static_cast<uint64_t*>(MCDAlloc(bytes));
  if (orient) c->stageOrient = static_cast<int64_t*>(MCDAlloc(bytes));
  // Reset before the failure test, so the cleanup in MCDFail does not see the count of an earlier
  // staging.
  c->stageImagesMade = 0;
  if (c->stageImages == nullptr || c->stageWidths == nullptr || c->stageHeights == nullptr ||
      (orient && c->stageOrient == nullptr))
    return MCDFail(c, "Memory allocate fail", 2);
  return 0;
}

/* Fresh result arrays of n entries in the Temp_ triple. */
int FreshTriple(MCDCall* c, int n) {
  *c->Temp_pOutImage = nullptr;
  *c->Temp_pOutWidth = nullptr;
  *c->Temp_pOutHeight = nullptr;
  *c->pOutImage = nullptr;
  *c->pOutWidth = nullptr;
  *c->pOutHeight = nullptr;
  // The count must drop with the handles, or a failure in AllocTriple would leave it describing
  // images that the new arrays do not hold.
  c->imagesMade = 0;
  return AllocTriple(c, n, "Memory allocate fail", "Memory allocate fail", "Memory allocate fail");
}

/* Options 9, 13, 17 (and 11, 15, 19 with several documents): each box cut
 * out, then turned into the results. */
int TurnedBoxes(MCDCall* c) {
  const int n = *c->DocOutNumber;
  const int turn = TurnOf(c->option);
  // Here staging holds the upright boxes and the results hold the turned ones, the reverse of
  // TurnedCrops. That is why staging is released before the tail, which is told that nothing is
  // staged.
  int rc = AllocStaging(c, n);
  if (rc != 0) return rc;
  rc = FreshTriple(c, n);
  if (rc != 0) return rc;
  const MCDBoundary& b = c->bp;
  for (int i = 0; i < n; ++i) {
    // The box limits are inclusive, hence + 1 here and again in the exclusive right and bottom
    // passed to MCDCropOnly.
    const int64_t w = static_cast<int64_t>(b.max_x[i]) - b.min_x[i] + 1;
    const int64_t h = static_cast<int64_t>(b.max_y[i]) - b.min_y[i] + 1;
    const uint64_t bytes = MCDBytes(c->P, w, h);
    c->stageImages[i] = static_cast<unsigned char*>(MCDAlloc(bytes));
    if (c->stageImages[i] == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    c->stageImagesMade = i + 1;
    c->stageWidths[i] = static_cast<uint64_t>(w);
    c->stageHeights[i] = static_cast<uint64_t>(h);
    /* a box partly off the page is not read */
    if (b.min_x[i] >= 0 && b.min_y[i] >= 0 && static_cast<uint64_t>(b.max_x[i]) < c->xsize &&
        static_cast<uint64_t>(b.max_y[i]) < c->ysize && w > 0 && h > 0)
      MCDCropOnly(c->image, static_cast<int>(c->xsize), static_cast<int>(c->ysize), b.min_x[i], b.min_y[i],
                  b.max_x[i] + 1, b.max_y[i] + 1, n, c->stageImages[i], i, static_cast<unsigned>(c->P));
    LogSize(i, static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    // A turn keeps the number of pixels, so the byte count of the box fits the turned image too.
    unsigned char* out = static_cast<unsigned char*>(MCDAlloc(bytes));
    if (out == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    (*c->Temp_pOutImage)[i] = out;
    c->imagesMade = i + 1;
    TurnedSize(turn, static_cast<uint64_t>(w), static_cast<uint64_t>(h), &(*c->Temp_pOutWidth)[i],
               &(*c->Temp_pOutHeight)[i]);
    MCDTurnImage(c->stageImages[i], static_cast<uint64_t>(w), static_cast<uint64_t>(h), c->P, turn, out);
  }
  MCDPublish(c);
  MCDReleaseStaging(c);
  return MCDSuccessTail(c, false);
}

/* The staged turn of image 0 of the results (a page or a deskewed page);
 * turn -1 copies. */
int TurnPageStaged(MCDCall* c, int turn) {
  // Works on whatever the caller left in image 0, a plain copy or a deskewed page, and takes its
  // size from the result arrays. Both must therefore be filled before the call.
  const uint64_t w = (*c->Temp_pOutWidth)[0], h = (*c->Temp_pOutHeight)[0];
  int rc = AllocStaging(c, 1, c->option >= 4 && c->option <= 7);
  if (rc != 0) return rc;
  c->stageImages[0] = static_cast<unsigned char*>(MCDAlloc(MCDBytes(c->P, static_cast<int64_t>(w), static_cast<int64_t>(h))));
  if (c->stageImages[0] == nullptr) return MCDFail(c, "Memory allocate fail", 2);
  c->stageImagesMade = 1;
  // A detection replaces the turn passed in, so for options 4 to 7 the caller's value has no
  // effect.
  if (c->stageOrient != nullptr) turn = OrientPage(c, (*c->Temp_pOutImage)[0], w, h);
  TurnOrCopy((*c->Temp_pOutImage)[0], w, h, c->P, turn, c->stageImages[0], &c->stageWidths[0], &c->stageHeights[0]);
  // true tells the tail that the turned page is in the staging arrays.
  return MCDSuccessTail(c, true);
}

/* Options 11, 15, 19 with one document: the whole page turned. */
int TurnedPage(MCDCall* c) {
  int rc = FreshTriple(c, 1);
  if (rc != 0) return rc;
  (*c->Temp_pOutWidth)[0] = c->xsize;
  (*c->Temp_pOutHeight)[0] = c->ysize;
  rc = MCDCopyInput(c, "Memory allocate fail");
  if (rc != 0) return rc;
  return TurnPageStaged(c, TurnOf(c->option));
}

/* Options 8, 12, 16 (and 10, 14, 18 with several documents): each deskewed
 * crop turned into the staging arrays, which become the results. */
int TurnedCrops(MCDCall* c) {
  // Holds two images per document for a while: the deskewed crop in the results and its turned
  // copy in staging. Two steps are needed because MCDTurnImage cannot work in place.
  const int n = *c->DocOutNumber;
  const int turn = TurnOf(c->option);
  int rc = AllocStaging(c, n);
  if (rc != 0) return rc;
  rc = FreshTriple(c, n);
  if (rc != 0) return rc;
  const MCDBoundary& b = c->bp;
  for (int i = 0; i < n; ++i) {
    const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(b.end_x[i]) - static_cast<uint32_t>(b.str_x[i]));
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(b.end_y[i]) - static_cast<uint32_t>(b.str_y[i]));
    (*c->Temp_pOutWidth)[i] = static_cast<uint64_t>(static_cast<int64_t>(w));
    (*c->Temp_pOutHeight)[i] = static_cast<uint64_t>(static_cast<int64_t>(h));
    const uint64_t bytes = MCDBytes(c->P, w, h);
    unsigned char* img = static_cast<unsigned char*>(MCDAlloc(bytes));
    if (img == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    (*c->Temp_pOutImage)[i] = img;
    c->imagesMade = i + 1;
    MCDDeskew(c->image, c->xsize, c->ysize, b.str_x[i], b.str_y[i], b.end_x[i], b.end_y[i], n, b.angle[i], img, i,
              c->P, c->back_R, c->back_G, c->back_B, c->back_gray_out, c->pNi);
    LogSize(i, static_cast<uint64_t>(static_cast<int64_t>(w)), static_cast<uint64_t>(static_cast<int64_t>(h)));
    c->stageImages[i] = static_cast<unsigned char*>(MCDAlloc(bytes));
    if (c->stageImages[i] == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    c->stageImagesMade = i + 1;
    // The staged sizes are the turned ones; the result sizes keep the crop's own shape, which the
    // turn below still needs as its input size.
    TurnedSize(turn, (*c->Temp_pOutWidth)[i], (*c->Temp_pOutHeight)[i], &c->stageWidths[i], &c->stageHeights[i]);
    MCDTurnImage(img, (*c->Temp_pOutWidth)[i], (*c->Temp_pOutHeight)[i], c->P, turn, c->stageImages[i]);
  }
  return MCDSuccessTail(c, true);
}

/* Options 10, 14, 18 with one document: the deskewed page turned; at angle
 * exactly 0 the page copy is turned as well (an upright document lying
 * sideways still wants its turn). */
int TurnedDeskewedPage(MCDCall* c) {
  const double a = c->bp.angle[0];
  int rc;
  if (a == 0.0) {
    rc = OneCopy(c, "Memory allocate fail (*pOutImage) !", "Memory allocate fail (pOutWidth) !",
                 "Memory allocate fail (pOutHeight) !", "Memory allocate fail (*(*pOutImage)) ! ");
  } else {
    // The arguments ask for new result arrays and no dump, as this page is just the input of the
    // turn that follows.
    rc = DeskewPage(c, a, true, false);
  }
  if (rc != 0) return rc;
  return TurnPageStaged(c, TurnOf(c->option));
}

// Even options deskew and odd ones keep the upright box. Options 10, 11, 14, 15, 18 and 19 differ
// from their neighbours when there is one document, turning the whole page. Option 14 with one
// document turns the deskewed page clockwise; with three it turns three crops.
int TurnOptions(MCDCall* c) {
  const int n = *c->DocOutNumber;
  const bool partner = c->option == 10 || c->option == 11 || c->option == 14 || c->option == 15 ||
                       c->option == 18 || c->option == 19;
  const bool deskew = c->option == 8 || c->option == 10 || c->option == 12 || c->option == 14 || c->option == 16 ||
                      c->option == 18;
  if (!partner) return deskew ? TurnedCrops(c) : TurnedBoxes(c);
  if (n > 1) return deskew ? TurnedCrops(c) : TurnedBoxes(c);
  if (n <= 0) return DefaultPath(c);
  return deskew ? TurnedDeskewedPage(c) : TurnedPage(c);
}

/* ---- auto-oriented outputs ---- */

/* Each document's box cut out and detected (fine angles for option 4 and 6,
 * quadrant codes for 5 and 7). */
int DetectBoxes(MCDCall* c, bool fine) {
  // Expects staging allocated with orient set, and leaves the box images, their sizes and one
  // detected code per document there for the caller.
  const int n = *c->DocOutNumber;
  const MCDBoundary& b = c->bp;
  for (int i = 0; i < n; ++i) {
    const int64_t w = static_cast<int64_t>(b.max_x[i]) - b.min_x[i] + 1;
    const int64_t h = static_cast<int64_t>(b.max_y[i]) - b.min_y[i] + 1;
    c->stageImages[i] = static_cast<unsigned char*>(MCDAlloc(MCDBytes(c->P, w, h)));
    if (c->stageImages[i] == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    c->stageImagesMade = i + 1;
    c->stageWidths[i] = static_cast<uint64_t>(w);
    c->stageHeights[i] = static_cast<uint64_t>(h);
    // Same guard as in TurnedBoxes: MCDCropOnly would read beyond the page otherwise. A box that
    // fails it stays zero-filled but is still passed to detection.
    if (b.min_x[i] >= 0 && b.min_y[i] >= 0 && static_cast<uint64_t>(b.max_x[i]) < c->xsize &&
        static_cast<uint64_t>(b.max_y[i]) < c->ysize && w > 0 && h > 0)
      MCDCropOnly(c->image, static_cast<int>(c->xsize), static_cast<int>(c->ysize), b.min_x[i], b.min_y[i],
                  b.max_x[i] + 1, b.max_y[i] + 1, n, c->stageImages[i], i, static_cast<unsigned>(c->P));
    LogSize(i, static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    c->stageOrient[i] = 0;
    // Detect makes this test too; making it here skips the debug image when there is no engine.
    if (pDetectAngleSlot == nullptr) {
      MCD_LOG(1, "\n => Warning! Not found DetectAngle(). Not support AutoOrientation.\n%s", "");
      continue;
    }
    if (fine) {
      const int bits = c->mode == 2 ? 8 : 24;
      DebugSaveImage(0, c->stageImages[i], static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits * w / 8),
                     c->P + 1, c->resolution_X, c->resolution_Y, "CropOnly.tif");
    }
    // Fine detection asks for angle type 1 and lets the document's size choose the mode; quadrant
    // detection uses type 0 and the record's mode.
    Detect(c, c->stageImages[i], static_cast<uint64_t>(w), static_cast<uint64_t>(h), fine ? 1 : 0,
           fine ? DocumentMode(c, i) : c->pNi->OutImage.AOMode, &c->stageOrient[i]);
  }
  return 0;
}

/* Option 4 (and 6 with several documents): detection on the boxes, then
 * each deskewed crop turned upright. */
int OrientedCrops(MCDCall* c) {
  const int n = *c->DocOutNumber;
  int rc = AllocStaging(c, n, true);
  if (rc != 0) return rc;
  rc = DetectBoxes(c, true);
  if (rc != 0) return rc;
  // The boxes were needed for detection alone, so they go before the crops are made, which keeps
  // memory use down. The widths, heights and codes stay, and the image array is allocated again
  // below for the turned crops.
  MCDFreeImageArray(&c->stageImages, c->stageImagesMade);
  c->stageImagesMade = 0;
  rc = FreshTriple(c, n);
  if (rc != 0) return rc;
  c->stageImages = static_cast<unsigned char**>(MCDAlloc(MCDBytes(n, 8, 1)));
  if (c->stageImages == nullptr) return MCDFail(c, "Memory allocate fail", 2);
  const MCDBoundary& b = c->bp;
  for (int i = 0; i < n; ++i) {
    const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(b.end_x[i]) - static_cast<uint32_t>(b.str_x[i]));
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(b.end_y[i]) - static_cast<uint32_t>(b.str_y[i]));
    (*c->Temp_pOutWidth)[i] = static_cast<uint64_t>(static_cast<int64_t>(w));
    (*c->Temp_pOutHeight)[i] = static_cast<uint64_t>(static_cast<int64_t>(h));
    const uint64_t bytes = MCDBytes(c->P, w, h);
    unsigned char* img = static_cast<unsigned char*>(MCDAlloc(bytes));
    if (img == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    (*c->Temp_pOutImage)[i] = img;
    c->imagesMade = i + 1;
    MCDDeskew(c->image, c->xsize, c->ysize, b.str_x[i], b.str_y[i], b.end_x[i], b.end_y[i], n, b.angle[i], img, i,
              c->P, c->back_R, c->back_G, c->back_B, c->back_gray_out, c->pNi);
    LogSize(i, (*c->Temp_pOutWidth)[i], (*c->Temp_pOutHeight)[i]);
    c->stageImages[i] = static_cast<unsigned char*>(MCDAlloc(bytes));
    if (c->stageImages[i] == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    c->stageImagesMade = i + 1;
    // Detection saw the box before deskewing, while img is already deskewed, so the skew has to
    // come off the detected angle before a turn is chosen.
    const int turn = FineTurn(&c->stageOrient[i], b.angle[i]);
    TurnOrCopy(img, (*c->Temp_pOutWidth)[i], (*c->Temp_pOutHeight)[i], c->P, turn, c->stageImages[i],
               &c->stageWidths[i], &c->stageHeights[i]);
  }
  return MCDSuccessTail(c, true);
}

/* Option 5 (and 7 with several documents): each box turned upright. */
int OrientedBoxes(MCDCall* c) {
  // No deskew takes place, so the staged boxes that were used for detection are also the input of
  // the turns. They are released once the results are complete.
  const int n = *c->DocOutNumber;
  int rc = AllocStaging(c, n, true);
  if (rc != 0) return rc;
  rc = DetectBoxes(c, false);
  if (rc != 0) return rc;
  rc = FreshTriple(c, n);
  if (rc != 0) return rc;
  for (int i = 0; i < n; ++i) {
    const uint64_t w = c->stageWidths[i], h = c->stageHeights[i];
    unsigned char* out = static_cast<unsigned char*>(MCDAlloc(MCDBytes(c->P, static_cast<int64_t>(w), static_cast<int64_t>(h))));
    if (out == nullptr) return MCDFail(c, "Memory allocate fail", 2);
    (*c->Temp_pOutImage)[i] = out;
    c->imagesMade = i + 1;
    // Also sets the result size: swapped for a quarter turn, as staged for a half turn or a copy.
    TurnOrCopy(c->stageImages[i], w, h, c->P, QuadrantTurn(c->stageOrient[i]), out, &(*c->Temp_pOutWidth)[i],
               &(*c->Temp_pOutHeight)[i]);
  }
  MCDPublish(c);
  MCDReleaseStaging(c);
  return MCDSuccessTail(c, false);
}

int OrientOptions(MCDCall* c) {
  const int n = *c->DocOutNumber;
  const bool crops = c->option == 4 || c->option == 6;
  if (n <= 0) return DefaultPath(c);
  // Options 4 and 5 work per document whatever the count. Options 6 and 7 do so with several
  // documents; with one they orient the whole page, deskewed first for 6 and as it is for 7.
  if (c->option == 4 || c->option == 5 || n > 1) return crops ? OrientedCrops(c) : OrientedBoxes(c);
  int rc;
  if (c->option == 6) {
    const double a = c->bp.angle[0];
    if (a == 0.0) {
      /* the copied page is oriented as well: an upright document laid
       * sideways still wants its turn */
      rc = OneCopy(c, "Memory allocate fail (*pOutImage) !", "Memory allocate fail (pOutWidth) !",
                   "Memory allocate fail (pOutHeight) !", "Memory allocate fail (*(*pOutImage)) ! ");
      if (rc == 0) MCDDumpDocument(c, 0, (*c->Temp_pOutImage)[0], c->xsize, c->ysize);
    } else {
      rc = DeskewPage(c, a, true, false);
    }
  } else {
    rc = FreshTriple(c, 1);
    if (rc == 0) {
      (*c->Temp_pOutWidth)[0] = c->xsize;
      (*c->Temp_pOutHeight)[0] = c->ysize;
      rc = MCDCopyInput(c, "Memory allocate fail");
    }
  }
  if (rc != 0) return rc;
  // The -1 is a placeholder: TurnPageStaged detects the orientation for these options and uses
  // that turn instead.
  return TurnPageStaged(c, -1);
}

}  // namespace

int MCDOutputDocuments(MCDCall* c, int outcome) {
  if (outcome == MCD_TRACE_NOMEM) return MCDFail(c, nullptr, 2);
  if (outcome != MCD_TRACED) return NoDocument(c);
  const int n = *c->DocOutNumber;
  // The degrees are made before the dispatch because Option20 releases bp.angle, and before the
  // count may be cut to 1, so they cover the documents traced. An angle of 0.1 is stored as 5.73.
  // An array the caller already has is left alone.
  if (n >= 1 && *c->angle == nullptr) {
    float* deg = static_cast<float*>(MCDAlloc(MCDBytes(n, 4, 1)));
    if (deg == nullptr) return MCDFail(c, nullptr, 2);
    for (int i = 0; i < n; ++i) deg[i] = static_cast<float>(c->bp.angle[i] * 180.0 / 3.141592653589793);
    *c->angle = deg;
  }
  // Bit 0x20 is ignored, so values 1 and 0x21 both limit the output to the first document. This
  // also sends the options with a one-document form, such as 3 or 10, down that path.
  if ((c->IsAutoCrop & ~0x20) == 1) *c->DocOutNumber = 1;
  switch (c->option) {
    case 0: return Option0(c);
    case 3: return Option3(c);
    case 1: return Option1(c);
    case 2: return Option2(c);
    case 20: return Option20(c);
    case 4: case 5: case 6: case 7: return OrientOptions(c);
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
      return TurnOptions(c);
    default: return DefaultPath(c);
  }
}

// in and out must not overlap, because pixels are written while others are still to be read. out
// needs room for W * H * P bytes in each of the turns.
void MCDTurnImage(const unsigned char* in, uint64_t W, uint64_t H, int P, int turn, unsigned char* out) {
  if (in == nullptr || out == nullptr || P <= 0 || W == 0 || H == 0) return;
  const size_t ps = static_cast<size_t>(P);
  if (turn == 2) {
    // Reversing the order of the pixels is a half turn: in a 3 x 2 image, output pixel 0 is input
    // pixel 5, the bottom right one.
    const uint64_t total = W * H;
    for (uint64_t k = 0; k < total; ++k) std::memcpy(out + k * ps, in + (total - 1 - k) * ps, ps);
    return;
  }
  /* the output is H wide and W high; 64 x 64 tiles keep both sides in cache */
  const uint64_t T = 64;
  for (uint64_t y0 = 0; y0 < W; y0 += T)
    for (uint64_t x0 = 0; x0 < H; x0 += T) {
      // Trims the last tile in each direction: with W 100 the tiles cover rows 0 to 63 and 64 to
      // 99.
      const uint64_t y1 = std::min(W, y0 + T), x1 = std::min(H, x0 + T);
      for (uint64_t y = y0; y < y1; ++y) {
        unsigned char* row = out + y * H * ps;
        // An output row is an input column. Turn 0 takes columns from the right and reads them
        // downwards, turn 1 takes them from the left and reads them upwards. For W 3 and H 2 the
        // first output pixel is input 2 (top right) for turn 0 and input 3 (bottom left) for turn
        // 1.
        const uint64_t sx = turn == 0 ? W - 1 - y : y;
        // One-byte pixels are assigned directly, which spares a memcpy call per pixel.
        if (ps == 1) {
          for (uint64_t x = x0; x < x1; ++x) row[x] = in[(turn == 0 ? x : H - 1 - x) * W + sx];
        } else {
          for (uint64_t x = x0; x < x1; ++x)
            std::memcpy(row + x * ps, in + ((turn == 0 ? x : H - 1 - x) * W + sx) * ps, ps);
        }
      }
    }
}
