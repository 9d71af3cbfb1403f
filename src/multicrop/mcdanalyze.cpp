/*
 * mcdanalyze.cpp - the page analysis of a multi-crop call
 *
 *   MCDAnalyzePage   gray work image (gray or colour, whole or in bands,
 *                    at 300 dpi above 600 dpi or for bands above 300 dpi),
 *                    ~100-dpi copy, test area, marking against the backing
 *                    (dark, or the white-backing rule of the geometry
 *                    option), filled-page rule, closing, boundary
 *                    following, coordinates back at input resolution
 *
 * Band line counts must be positive and add up to the page height; at
 * 300 dpi band k takes ceil(cum(k)/r) - ceil(cum(k-1)/r) lines, so the
 * bands fill the resampled page exactly. Every buffer made here belongs to
 * the call (MCDCall) and is released by the driver's release rules.
 */
#include <cmath>
#include <cstring>

#include "frame/log.h"
#include "frame/tiff.h"
#include "multicrop/mcdinternal.h"
#include "multicrop/mcdprepare.h"
#include "multicrop/mcdtrace.h"
#include "toolkit/scaling.h"

namespace {

// Writes nothing unless the image bit of nDebugLevel is set and there is a picture, so callers
// need no test of their own. bpl is the line length in bytes; mode 2 is passed for the one-byte
// gray and mark images.
void Dump(const void* img, uint64_t w, uint64_t h, int bpl, int mode, int xr, int yr, const char* name) {
  if ((nDebugLevel & OV_DEBUG_IMAGES) == 0 || img == nullptr) return;
  DebugSaveImage(0, img, static_cast<int>(w), static_cast<int>(h), bpl, mode, xr, yr, name);
}

// The product of the three factors is formed by MCDBytes on signed 64-bit values, not at the call
// sites. The callers test the result for null and keep the pointer in a field of the call, so an
// early return can leave it there.
unsigned char* Alloc(uint64_t a, uint64_t b, uint64_t c) {
  return static_cast<unsigned char*>(MCDAlloc(MCDBytes(static_cast<int64_t>(a), static_cast<int64_t>(b),
                                                      static_cast<int64_t>(c))));
}

// Ends the call with its message and hands the code back, so a failing step can leave in one
// return statement. Codes that come back from the helpers are returned without passing through
// here.
int Refuse(MCDCall* c, const char* message, int result) {
  MCDEnd(c, message);
  return result;
}

/* A refused allocation inside the scaler is this search's own low-memory
 * result (2), as for the buffers it allocates itself; other codes pass on. */
int ScalingFailure(int rc) { return rc == SS_LOWMEMORY ? 2 : rc; }

}  // namespace

// The return value and outcome answer different questions. A nonzero return is a failure, such as
// 2 for memory or 3 for bad bands, and leaves outcome at its preset MCD_NO_DOCUMENT. With 0,
// outcome tells how the analysis ended, and only MCD_TRACED means that c->bp and DocOutNumber hold
// documents to use.
int MCDAnalyzePage(MCDCall* c, int* outcome) {
  *outcome = MCD_NO_DOCUMENT;
  NIDATA* ni = c->pNi;
  const uint64_t xsize = c->xsize, ysize = c->ysize;
  const int resX = c->resolution_X, resY = c->resolution_Y;
  const bool banded = c->BandNum > 0;
  const int nb = banded ? static_cast<int>(c->BandNum) : 0;
  const bool colour = c->mode != 2;
  // Bytes per input pixel: one for gray (mode 2), three for mode 4 and four for the remaining
  // modes. The scaler calls derive line lengths and bit depths from it.
  const int inBytes = c->mode == 2 ? 1 : c->mode == 4 ? 3 : 4;

  /* resolution decision */
  const bool use300 = resX > 300 && (banded || resX > 600);
  // The X resolution alone decides on resampling, but each axis gets its own ratio. A whole page
  // at 600 dpi stays as it is, while the same page in bands is reduced with ratio 2. Without
  // resampling the ratios are 0.0, so they must not be used as divisors or factors outside the
  // use300 branches.
  const double ratioX300 = use300 ? resX / 300.0 : 0.0, ratioY300 = use300 ? resY / 300.0 : 0.0;
  // Rounded up so that a partial last pixel still gets a place: 5101 columns at ratio 2 give 2551.
  const uint64_t W300 = use300 ? static_cast<uint64_t>(std::ceil(static_cast<double>(xsize) / ratioX300)) : 0;
  const uint64_t H300 = use300 ? static_cast<uint64_t>(std::ceil(static_cast<double>(ysize) / ratioY300)) : 0;

  /* bands: positive line counts adding up to the page, each with pixels */
  uint32_t lines300[30] = {};
  if (banded) {
    if (c->bands == nullptr) return Refuse(c, "Input variable error!", 3);
    uint64_t cum = 0, prev300 = 0;
    for (int k = 0; k < nb; ++k) {
      if (c->bands[k].Lines == 0 || c->bands[k].pBand == nullptr) return Refuse(c, "Input variable error!", 3);
      cum += c->bands[k].Lines;
      if (use300) {
        // The running total is rounded, not the single band, so rounding errors don't add up. At
        // ratio 2, two bands of 101 lines end at ceil(50.5) = 51 and ceil(101) = 101 and take 51
        // and 50 rows. Rounding each band alone would give 102 rows for a work image of 101.
        const uint64_t now = static_cast<uint64_t>(std::ceil(static_cast<double>(cum) / ratioY300));
        lines300[k] = static_cast<uint32_t>(now - prev300);
        prev300 = now;
      }
    }
    // The copies below place the bands one after another in a buffer sized from ysize, so the
    // total has to match exactly. It also makes the last rounded total equal H300.
    if (cum != ysize) return Refuse(c, "Input variable error!", 3);
  }

  if (c->image != nullptr) {
    const int bits = c->mode == 2 ? 8 : c->mode == 4 ? 24 : 0;
    // Modes other than 2 and 4 have no depth here and are left out of the dump.
    if (bits != 0)
      Dump(c->image, xsize, ysize, static_cast<int>(bits * xsize / 8), c->P + 1, resX, resY, "MCD_in_raw_image.tif");
  }

  /* 1. gray work image */
  const uint64_t gw = use300 ? W300 : xsize, gh = use300 ? H300 : ysize;
  const int gresX = use300 ? 300 : resX, gresY = use300 ? 300 : resY;
  // A whole gray page at its own resolution needs no copy: the work image is the caller's input.
  // It must therefore not be written to, and grayOwned keeps the cleanup at the end from freeing
  // it.
  if (!colour && !use300 && !banded) {
    c->gray_image = const_cast<unsigned char*>(c->image);
    c->grayOwned = false;
  } else {
    c->gray_image = Alloc(gw, gh, 1);
    if (c->gray_image == nullptr) return Refuse(c, "Memory allocate fail (gray_image) !", 2);
    c->grayOwned = true;
  }
  // A copy is changed because the caller's NIDATA still describes the input and goes on to the
  // marking and the tracer. The scaled colour buffers hold three bytes per pixel even when the
  // input has four.
  NIDATA ni24 = *ni; /* the 300-dpi colour copies are 24-bit RGB */
  ni24.InImage.ScanMode = 4;
  if (!colour) {
    if (!use300 && banded) {
      uint64_t row = 0;
      for (int k = 0; k < nb; ++k) {
        // Band lines are taken as packed, xsize bytes each with no padding, and row counts the
        // lines already placed.
        std::memcpy(c->gray_image + row * xsize, c->bands[k].pBand, c->bands[k].Lines * xsize);
        row += c->bands[k].Lines;
        Dump(c->gray_image, xsize, ysize, static_cast<int>(xsize), 2, ni->InImage.XRes, ni->InImage.YRes,
             "MCD_gray_image_MB.tif");
      }
      Dump(c->gray_image, xsize, ysize, static_cast<int>(xsize), 2, ni->InImage.XRes, ni->InImage.YRes,
           "MCD_gray_image_MB.tif");
    } else if (use300 && !banded) {
      const int rc = MCDScaleImage_300dpi(c->image, xsize, ysize, c->resolution_X, c->resolution_Y, &c->gray_image,
                                          W300, H300, ratioX300, ratioY300, &c->memory_size);
      if (rc != 0) return rc;
    } else if (use300) {
      uint64_t row = 0;
      for (int k = 0; k < nb; ++k) {
        // For example at ratio 4, bands of one line end at ceil(1/4) = 1 and ceil(2/4) = 1, so the
        // second adds no row. Its lines300 entry is 0 and row stays where it is.
        if (lines300[k] == 0) continue; /* the band falls between two resampled rows */
        c->bandBuffers[k] = Alloc(W300, lines300[k], 1);
        if (c->bandBuffers[k] == nullptr) return Refuse(c, "Memory allocate fail (pBand_300dpi[k].pBand) !", 2);
        // The scaler takes the address of a char pointer, so it gets this local one and the owning
        // field keeps its type and value.
        char* dst = reinterpret_cast<char*>(c->bandBuffers[k]);
        const int rc = OVScaling(c->bands[k].pBand, static_cast<int>(xsize), static_cast<int>(c->bands[k].Lines),
                                 static_cast<int>(xsize), 2, &dst, static_cast<int>(W300),
                                 static_cast<int>(lines300[k]), static_cast<int>(W300), 2, 8, 3);
        if (rc != 0) return ScalingFailure(rc);
        std::memcpy(c->gray_image + row * W300, c->bandBuffers[k], W300 * lines300[k]);
        row += lines300[k];
      }
      Dump(c->gray_image, W300, H300, static_cast<int>(W300), 2, 300, 300, "MCD_gray_image_300dpi_Scale.tif");
      for (auto& b : c->bandBuffers) MCDFreeByteImage(&b);
    }
  } else if (!use300) {
    // Bands and page go through the same conversion; a null band list with count 0 selects the
    // whole image.
    const int rc = MCDRGBToGray(c->image, xsize, ysize, c->gray_image, ni, c->option, banded ? c->bands : nullptr,
                                banded ? c->BandNum : 0);
    if (rc != 0) return rc;
  } else if (!banded) {
    c->color_image_300dpi = Alloc(W300, H300, 3);
    if (c->color_image_300dpi == nullptr) return Refuse(c, "Memory allocate fail (color_image_300dpi) !", 2);
    char* dst = reinterpret_cast<char*>(c->color_image_300dpi);
    // Colour is scaled first and turned to gray afterwards, so the conversion runs on the smaller
    // image. The output is mode 4 with lines of 3 * W300 bytes, whatever the input depth.
    int rc = OVScaling(c->image, static_cast<int>(xsize), static_cast<int>(ysize), static_cast<int>(xsize * inBytes),
                       c->mode, &dst, static_cast<int>(W300), static_cast<int>(H300), static_cast<int>(3 * W300), 4,
                       8 * inBytes, 3);
    if (rc != 0) return ScalingFailure(rc);
    rc = MCDRGBToGray(c->color_image_300dpi, W300, H300, c->gray_image, &ni24, c->option, nullptr, 0);
    if (rc != 0) return rc;
    MCDFreeByteImage(&c->color_image_300dpi);
  } else {
    uint64_t row = 0;
    for (int k = 0; k < nb; ++k) {
      if (lines300[k] == 0) continue;
      c->bandBuffers[k] = Alloc(W300, lines300[k], 3);
      if (c->bandBuffers[k] == nullptr) return Refuse(c, "Memory allocate fail (pBand_300dpi[k].pBand) !", 2);
      char* dst = reinterpret_cast<char*>(c->bandBuffers[k]);
      int rc = OVScaling(c->bands[k].pBand, static_cast<int>(xsize), static_cast<int>(c->bands[k].Lines),
                         static_cast<int>(xsize * inBytes), c->mode, &dst, static_cast<int>(W300),
                         static_cast<int>(lines300[k]), static_cast<int>(3 * W300), 4, 8 * inBytes, 3);
      if (rc != 0) return ScalingFailure(rc);
      // Each band is converted straight to its rows of the work image, so the gray copy step of
      // the other banded branch isn't needed. The band list is null because the buffer is a
      // complete image by itself.
      rc = MCDRGBToGray(c->bandBuffers[k], W300, lines300[k], c->gray_image + row * W300, &ni24, c->option, nullptr,
                        0);
      if (rc != 0) return rc;
      row += lines300[k];
    }
    Dump(c->gray_image, W300, H300, static_cast<int>(W300), 2, 300, 300, "MCD_color_image_300dpi_Scale.tif");
    for (auto& b : c->bandBuffers) MCDFreeByteImage(&b);
  }
  MCD_LOG(1, "\n[%s:%d] \ngray_width =  %d\ngray_height =  %d\n", MCD_FILE, __LINE__, static_cast<int>(xsize),
          static_cast<int>(ysize));
  if (use300)
    Dump(c->gray_image, W300, H300, static_cast<int>(W300), 2, 300, 300, "MCD_gray_image_300dpi.tif");
  else
    Dump(c->gray_image, xsize, ysize, static_cast<int>(xsize), 2, resX, resY, "MCD_gray_image.tif");

  /* 2. about 100 dpi */
  uint64_t sw = 0, sh = 0;
  double SRX = 1, SRY = 1;
  {
    // The work image goes in with its own resolution, 300 dpi if it was resampled. SRX and SRY
    // therefore relate the small copy to the work image, not to the input; the way back to the
    // input needs the 300-dpi ratios as well.
    const int rc = MCDScaleImage(c->gray_image, gw, gh, static_cast<uint16_t>(gresX), static_cast<uint16_t>(gresY),
                                 &c->scale_image, &sw, &sh, &SRX, &SRY, &c->memory_size);
    if (rc != 0) return rc;
  }
  MCD_LOG(1, "\n[%s:%d] \nscale_Width:  %d\nscale_Height: %d\nScaleRatio_X: %f\nScaleRatio_Y: %f\n", MCD_FILE,
          __LINE__, static_cast<int>(sw), static_cast<int>(sh), SRX, SRY);

  /* 3. test area */
  uint64_t rw = 0, rh = 0;
  double mLeft = 0, mUp = 0, mRight = 0, mDown = 0;
  if (!(c->up_reduce_mm == 0 && c->down_reduce_mm == 0 && c->left_reduce_mm == 0 && c->right_reduce_mm == 0)) {
    // The margins are divided by the scale ratios because the area is cut from the small copy
    // while gresX and gresY describe the work image. With SRY at 3, a margin of 6 mm goes in as 2.
    const int rc = MCDReduceTestArea(c->scale_image, sw, sh, &c->test_area, &rw, &rh, gresX, gresY,
                                     c->up_reduce_mm / SRY, c->down_reduce_mm / SRY, c->left_reduce_mm / SRX,
                                     c->right_reduce_mm / SRX, SRX, SRY, &mLeft, &mUp, &mRight, &mDown,
                                     &c->memory_size);
    // Only the low-memory code is an error here; the other nonzero codes become an empty area.
    if (rc == 2) return 2;
    if (rc != 0) {
      /* margins that leave no area: an empty test area, not an error */
      MCDFreeByteImage(&c->test_area);
      rw = rh = 0;
      mLeft = mUp = mRight = mDown = 0;
    }
  }
  MCD_LOG(1, "\n[%s:%d] \nReduce_width: %d\nReduce_height: %d\n", MCD_FILE, __LINE__, static_cast<int>(rw),
          static_cast<int>(rh));

  /* 4. marking */
  const uint64_t FW = rw + 2, FH = rh + 2;
  if (c->Mark_background_image == nullptr) {
    c->Mark_background_image = Alloc(FW, FH, 1);
    if (c->Mark_background_image == nullptr) return Refuse(c, "Memory allocate fail (Mark_background_image) ! ", 2);
  }
  // Clears the frame too, which the white-backing loop below never writes.
  std::memset(c->Mark_background_image, 0, FW * FH);
  const bool whiteBacking = c->option20 && ni->InImage.BackgroundColor > 199;
  // Two cases lead here: margins that leave nothing, and four zero margins, for which step 3 makes
  // no area at all.
  const bool empty = c->test_area == nullptr || rw == 0 || rh == 0;
  int background = 0;
  unsigned upper = 0, lower = 0;
  if (whiteBacking) {
    // The same value as the threshold in the loop below; the tracer receives it as the background
    // level.
    background = 110;
    /* an empty test area has nothing to trace: the input is returned */
    if (empty) {
      *outcome = MCD_NOT_BLACK;
      return 0;
    }
    const int64_t rows = static_cast<int64_t>(rh);
    unsigned char* mark = c->Mark_background_image;
    const unsigned char* area = c->test_area;
#pragma omp parallel for schedule(static)
    // Each row writes only its own line of the mark image, so the threads share no output. Darker
    // than 110 counts as document: 109 becomes 255, 110 becomes 0.
    for (int64_t y = 0; y < rows; ++y) {
      const unsigned char* s = area + static_cast<uint64_t>(y) * rw;
      unsigned char* d = mark + (static_cast<uint64_t>(y) + 1) * FW + 1;
      for (uint64_t x = 0; x < rw; ++x) d[x] = s[x] < 110 ? 255 : 0;
    }
    MCD_LOG(1, "\n[%s:%d] \nMarkBackReturn_value: %d\n", MCD_FILE, __LINE__, 0);
  } else {
    // An empty area takes the value 1 without calling the marking, so both cases leave through the
    // test below. upper and lower are filled here for the tracer and stay 0 under the
    // white-backing rule.
    const int rc = empty ? 1
                         : MCDMarkBackground(c->test_area, rw, rh, c->Mark_background_image, nDebugLevel,
                                             c->idCardMarking ? 1 : 0, &background, ni, &upper, &lower, 0);
    MCD_LOG(1, "\n[%s:%d] \nMarkBackReturn_value: %d\n", MCD_FILE, __LINE__, rc);
    // A page that can't be marked is a result, not a failure: the function returns 0 and outcome
    // carries the reason.
    if (rc != 0) {
      *outcome = MCD_NOT_BLACK;
      return 0;
    }
  }

  /* 5. a page filled by one document */
  MCD_LOG(1, "\n[%s:%d] \nMarkBack_W: %d\nMarkBack_H: %d\n", MCD_FILE, __LINE__, static_cast<int>(FW),
          static_cast<int>(FH));
  {
    const unsigned char* mk = c->Mark_background_image;
    int64_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    const int64_t R = static_cast<int64_t>(rh), Wd = static_cast<int64_t>(rw);
#pragma omp parallel for schedule(static) reduction(+ : s1, s2)
    for (int64_t y = 1; y <= R; ++y) {
      // Column 1 and column rw are the outermost columns of the area itself; columns 0 and rw + 1
      // belong to the frame and would pull the mean to zero.
      s1 += mk[static_cast<uint64_t>(y) * FW + 1];
      s2 += mk[static_cast<uint64_t>(y) * FW + rw];
    }
#pragma omp parallel for schedule(static) reduction(+ : s3, s4)
    for (int64_t x = 1; x <= Wd; ++x) {
      s3 += mk[FW + static_cast<uint64_t>(x)];
      s4 += mk[rh * FW + static_cast<uint64_t>(x)];
    }
    // Integer means of the marks along the four edges. Both branches of step 4 have returned for
    // an empty area, so R and Wd are at least 1 here.
    const int sum1 = static_cast<int>(s1 / R), sum2 = static_cast<int>(s2 / R);
    const int sum3 = static_cast<int>(s3 / Wd), sum4 = static_cast<int>(s4 / Wd);
    MCD_LOG(1, "\n[%s:%d] \nsum1: %d\nsum2: %d\nsum3: %d\nsum4: %d\n", MCD_FILE, __LINE__, sum1, sum2, sum3, sum4);
    // With marks of 255 and an edge of 1000 pixels, 985 marked pixels give 251 and pass, while 984
    // give 250 and fail. All four edges must pass; the tracer is then not run and c->bp gets no
    // coordinates from this call.
    if (sum1 > 250 && sum2 > 250 && sum3 > 250 && sum4 > 250) {
      *outcome = MCD_FILLED;
      return 0;
    }
  }

  /* 6. closing; the test-area buffer becomes the label image */
  std::memset(c->test_area, 0, FW * FH);
  // Dilation before erosion fills small gaps in the marks; the other order would remove small
  // marks instead. The gray content of the test area is gone from here on. The buffer is used at
  // the framed size, so it needs room for (rw + 2) * (rh + 2) bytes: 5304 for an area of 100 x 50,
  // not 5000.
  MCDDilation(c->Mark_background_image, FW, FH, c->test_area);
  if (c->Erosion_image == nullptr) {
    c->Erosion_image = Alloc(FW, FH, 1);
    if (c->Erosion_image == nullptr) return Refuse(c, "Memory allocate fail (Erosion_image) ! ", 2);
  }
  MCDErosion(c->test_area, FW, FH, c->Erosion_image);
  // The dilated image has served its purpose once the erosion is done, and the tracer must get its
  // label image zeroed.
  std::memset(c->test_area, 0, FW * FH);
  // The buffer changes its owner field, and test_area is cleared so that only one field of the
  // call releases it.
  c->label_image = c->test_area;
  c->test_area = nullptr;

  /* 7. boundary following */
  MCDBoundary& b = c->bp;
  const MCDSpare16 spare{};
  // Both tracers must keep the same signature, since one call with one argument list serves either
  // of them.
  auto tracer = whiteBacking ? MCDBoundaryFollowingAlgorithm_ForWhiteBackground : MCDBoundaryFollowingAlgorithm;
  // Marks, labels and scale_image are at the small scale, while gray_image is the larger work
  // image with its own gw, gh and resolution. All of them must stay alive until the tracer
  // returns. The white-backing rule passes option 20 whatever c->option holds.
  const int result = tracer(
      c->Erosion_image, FW, FH, &b.max_x, &b.max_y, &b.min_x, &b.min_y, c->label_image, SRX, SRY, mLeft, mUp, mRight,
      mDown, c->between_two_doc_dist_mm, ratioX300, spare, spare, &b.point_x, &b.point_y, c->DocOutNumber, &b.str_x,
      &b.str_y, &b.end_x, &b.end_y, &b.angle, &b.slope, &b.intercept, &b.area_color, c->IsAutoCrop,
      whiteBacking ? 20 : c->option, static_cast<uint16_t>(gresX), static_cast<uint16_t>(gresY), c->gray_image,
      static_cast<long>(gw), static_cast<long>(gh), &c->memory_size, &c->max_memory_size,
      static_cast<long>(c->debugLevel), c->background_in, static_cast<uint8_t>(c->tracer), c->scale_image,
      static_cast<int>(sw), static_cast<int>(sh), c->AdjCrop_Top, c->AdjCrop_Bottom, c->AdjCrop_Left,
      c->AdjCrop_Right, c->idCardMarking ? 1 : 0, background, c->IsIDCard, ni, static_cast<int>(upper),
      static_cast<int>(lower), use300 ? 1 : 0, 0, ratioY300);
  MCDFreeByteImage(&c->scale_image);
  if (result == 2) return 2;
  // The count is used only after a successful trace. Other nonzero results count as no document
  // and still go through the cleanup below.
  const int n = result == 0 ? *c->DocOutNumber : 0;
  if (use300 && result == 0) {
    // Coordinates come back at 300 dpi and are multiplied up, then cut to whole pixels: at ratio
    // 4, 250 becomes 1000; at 400 dpi in bands, 100 becomes 133. Without resampling they are left
    // as the tracer wrote them.
    auto sx = [ratioX300](int v) { return static_cast<int>(v * ratioX300); };
    auto sy = [ratioY300](int v) { return static_cast<int>(v * ratioY300); };
    for (int i = 0; i < n; ++i) {
      b.str_x[i] = sx(b.str_x[i]), b.end_x[i] = sx(b.end_x[i]), b.min_x[i] = sx(b.min_x[i]);
      b.max_x[i] = sx(b.max_x[i]);
      b.str_y[i] = sy(b.str_y[i]), b.end_y[i] = sy(b.end_y[i]), b.min_y[i] = sy(b.min_y[i]);
      b.max_y[i] = sy(b.max_y[i]);
      // Four corner points belong to each document, so document 2 has entries 8 to 11.
      for (int k = 4 * i; k < 4 * i + 4; ++k) {
        b.point_x[k] = std::trunc(b.point_x[k] * ratioX300);
        b.point_y[k] = std::trunc(b.point_y[k] * ratioY300);
      }
    }
  }

  /* 8. report and hand-over */
  MCD_LOG(1,
          "\n[%s:%d] \nBoundary_return_value: %d\nBoundary_parameter: DocOutNumber =  %d\nlabel_width =  %d\n"
          "label_height =  %d\n",
          MCD_FILE, __LINE__, result, *c->DocOutNumber, static_cast<int>(FW), static_cast<int>(FH));
  if (nDebugLevel != 0)
    for (int i = 0; i < n; ++i) {
      MCD_LOG(1,
              "\n[%s:%d] \nBoundary_parameter: min_x[%d] =  %d\nBoundary_parameter: max_x[%d] =  %d\n"
              "Boundary_parameter: min_y[%d] =  %d\nBoundary_parameter: max_y[%d] =  %d\n",
              MCD_FILE, __LINE__, i, b.min_x[i], i, b.max_x[i], i, b.min_y[i], i, b.max_y[i]);
      MCD_LOG(1, "\n[%s:%d] \nBoundary_parameter: point_x[%d] =  %f\nBoundary_parameter: point_y[%d] =  %f\n",
              MCD_FILE, __LINE__, i, b.point_x[i], i, b.point_y[i]);
      MCD_LOG(1,
              "\n[%s:%d] \nBoundary_parameter: str_x[%d] =  %d\nBoundary_parameter: str_y[%d] =  %d\n"
              "Boundary_parameter: end_x[%d] =  %d\nBoundary_parameter: end_y[%d] =  %d\n",
              MCD_FILE, __LINE__, i, b.str_x[i], i, b.str_y[i], i, b.end_x[i], i, b.end_y[i]);
      MCD_LOG(1,
              "\n[%s:%d] \nBoundary_parameter: angle[%d] =  %f\nBoundary_parameter: slope[%d] =  %f\n"
              "Boundary_parameter: intercept[%d] =  %f\n",
              MCD_FILE, __LINE__, i, b.angle[i], i, b.slope[i], i, b.intercept[i]);
    }
  // The label image is at about 100 dpi, or at the input resolution when that is below 100. resX
  // decides for both axes, as in the resampling choice.
  const int lres = resX > 99 ? 100 : resX, lresY = resX > 99 ? 100 : resY;
  Dump(c->label_image, FW, FH, static_cast<int>(FW), 2, lres, lresY, "MCD_label_image.tif");
  MCDFreeByteImage(&c->Mark_background_image);
  MCDFreeByteImage(&c->Erosion_image);
  // A borrowed work image is the caller's input, so only the pointer is dropped. label_image isn't
  // released here and stays with the call.
  if (c->grayOwned) MCDFreeByteImage(&c->gray_image);
  c->gray_image = nullptr;
  c->grayOwned = false;
  MCDFreeByteImage(&c->color_image_300dpi);
  for (auto& buf : c->bandBuffers) MCDFreeByteImage(&buf);
  *outcome = result == 0 ? MCD_TRACED : MCD_NO_DOCUMENT;
  return 0;
}
