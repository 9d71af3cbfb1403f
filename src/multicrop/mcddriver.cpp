/*
 * mcddriver.cpp - the multi-crop driver
 *
 *   MultiCropDeskew   ordered checks, the page analysis, the per-option
 *                     output; input-return outputs, the fixed-size step, the
 *                     common success tail and the release rules
 *   MCDSetAnalysis    replaces the page analysis (mcdanalyze.cpp) for tests
 *
 * Every byte count is formed in 64 bits; rows and pages that do not fit the
 * int arguments of the pixel routines are refused at the checks. The output
 * stage is in mcdoutput.cpp; this file owns the call's beginning and end.
 */
#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "multicrop/mcdinternal.h"

namespace {
// Null selects MCDAnalyzePage. The value is shared by the whole process, so a replacement stays in
// force for later calls until it is set again.
MCDAnalysisFn g_analysis = nullptr;
}

void MCDSetAnalysis(MCDAnalysisFn fn) { g_analysis = fn; }

uint64_t MCDBytes(int64_t a, int64_t b, int64_t c) {
  // A negative factor gives the largest value, just as an overflow does below. MCDAlloc refuses
  // that size, so callers can pass the result straight on and test only for a null pointer.
  if (a < 0 || b < 0 || c < 0) return UINT64_MAX;
  // The product is formed in 128 bits so that one beyond 64 bits is seen and capped; a wrapped
  // product could pass as a small valid size.
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * static_cast<uint64_t>(b) * static_cast<uint64_t>(c);
  return p > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(p);
}

void* MCDAlloc(uint64_t bytes) {
  if (bytes == 0) bytes = 1; /* an empty array is still an array */
  // The allocator takes a 32-bit size, and the cast below would cut a larger one: 4294967297 bytes
  // would turn into a request for 1. A page of 100000 by 100000 at 3 bytes needs 30000000000 and
  // is refused here.
  if (bytes > UINT32_MAX) return nullptr;
  return AllocateMemoryInternal(nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL);
}

void MCDLogMessage(const MCDCall* call, const char* message) {
  (void)call;
  MCD_LOG(1, "\n[%s:%d]\n%s\n", MCD_FILE, __LINE__, message);
}

void MCDLogExit(const MCDCall* call, bool timeLine) {
  MCD_LOG(1, "\n<=Out %s <MultiCropDeskew>\n[%s:%d]  \n", "MultiCropDeskew", MCD_FILE, __LINE__);
  if (timeLine && nDebugLevel != 0) {
    // t1 starts at the call's own start time, so the logged duration is 0 if the clock call leaves
    // it unchanged.
    uint64_t t1 = call->startMs;
    DebugGetTickMs(&t1);
    DebugLogPrintf(0x80000000u, "", "", "\n[%s:%d] Time=%ld ms\n", MCD_FILE, __LINE__,
                   static_cast<long>(t1 - call->startMs));
  }
}

void MCDEnd(const MCDCall* call, const char* message) {
  MCDLogMessage(call, message);
  MCDLogExit(call, true);
}

// Labels count from 1 while the dump files count from 0: document 0 is out1.raw in the log and
// MCD_out_0.tif on disk.
void MCDLabel(int i, char* label, size_t size) { std::snprintf(label, size, "out%d.raw", i + 1); }

void MCDDumpDocument(const MCDCall* call, int i, const unsigned char* img, uint64_t w, uint64_t h) {
  if ((nDebugLevel & OV_DEBUG_IMAGES) == 0 || img == nullptr) return;
  // Modes other than 2 and 4 give 0 bits and no dump. The bits also give the row length: 100
  // pixels at 24 bits make 300 bytes.
  const int bits = call->mode == 2 ? 8 : call->mode == 4 ? 24 : 0;
  if (bits == 0) return;
  char name[64];
  std::snprintf(name, sizeof name, "MCD_out_%d.tif", i);
  DebugSaveImage(0, img, static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits * w / 8), call->P + 1,
                 call->resolution_X, call->resolution_Y, name);
}

// Releases what the analysis worked with and leaves the results alone, so success and failure can
// share it. MCDFixedSizeStep still reads the boxes in bp, so this has to run after that step. Each
// release nulls its handle, and buffers freed earlier are passed over.
void MCDReleaseWork(MCDCall* call) {
  MCDBoundary& b = call->bp;
  MCDFreeIntArray(&b.area_color);
  MCDFreeByteImage(&call->label_image);
  MCDFreeByteImage(&call->scale_image);
  MCDFreeDoubleArray(&b.angle);
  MCDFreeDoubleArray(&b.intercept);
  MCDFreeDoubleArray(&b.slope);
  MCDFreeDoubleArray(&b.point_x);
  MCDFreeDoubleArray(&b.point_y);
  MCDFreeIntArray(&b.str_x);
  MCDFreeIntArray(&b.str_y);
  MCDFreeIntArray(&b.end_x);
  MCDFreeIntArray(&b.end_y);
  MCDFreeIntArray(&b.max_x);
  MCDFreeIntArray(&b.max_y);
  MCDFreeIntArray(&b.min_x);
  MCDFreeIntArray(&b.min_y);
  // The gray page is freed only if this call owns it. Otherwise only the pointer is dropped and
  // the buffer stays with its owner.
  if (call->grayOwned) MCDFreeByteImage(&call->gray_image);
  call->gray_image = nullptr;
  call->grayOwned = false;
  MCDFreeByteImage(&call->color_image_300dpi);
  // The loop variable is a reference, so the handles in call itself become null; a copy would
  // leave them pointing at freed memory.
  for (auto& band : call->bandBuffers) MCDFreeByteImage(&band);
  MCDFreeByteImage(&call->Mark_background_image);
  MCDFreeByteImage(&call->Erosion_image);
  MCDFreeByteImage(&call->test_area);
}

void MCDReleaseStaging(MCDCall* call) {
  // The count must be passed before it is reset, since it tells how many entries hold an image.
  // Once MCDSuccessTail has handed the staged arrays over, the handles are null and nothing is
  // freed here.
  MCDFreeImageArray(&call->stageImages, call->stageImagesMade);
  call->stageImagesMade = 0;
  MCDFreeSizeArray(&call->stageWidths);
  MCDFreeSizeArray(&call->stageHeights);
  MCDFreePositionArray(&call->stageOrient);
  MCDFreePositionArray(&call->stagePositions);
}

void MCDReleaseFixed(MCDCall* call) {
  // Frees canvases that have not been handed over. After a completed fixed-size step the handles
  // are null, so the results are not touched.
  MCDFreeImageArray(&call->fixImages, call->fixImagesMade);
  call->fixImagesMade = 0;
  MCDFreeSizeArray(&call->fixWidths);
  MCDFreeSizeArray(&call->fixHeights);
}

void MCDReleasePositions(MCDCall* call) {
  MCDFreePositionArray(call->pInXpoint);
  MCDFreePositionArray(call->pInYpoint);
}

// Failure path: results, positions, angle and working buffers all go, and the caller is left with
// null handles. The images are freed through the Temp_ handles alone, because the plain ones share
// the same arrays and a second release would free them twice.
void MCDReleaseEverything(MCDCall* call) {
  MCDReleaseWork(call);
  MCDFreeImageArray(call->Temp_pOutImage, call->imagesMade);
  call->imagesMade = 0;
  MCDFreeSizeArray(call->Temp_pOutWidth);
  MCDFreeSizeArray(call->Temp_pOutHeight);
  /* the plain triple points at the same locations in every caller; a caller
   * that passes others must not keep pointers to what was just released */
  *call->pOutImage = nullptr;
  *call->pOutWidth = nullptr;
  *call->pOutHeight = nullptr;
  MCDReleasePositions(call);
  MCDReleaseStaging(call);
  MCDFreeAngleArray(call->angle);
  MCDReleaseFixed(call);
}

// Returns result, so a caller can write return MCDFail(...). A null message releases without a log
// entry. Afterwards the arrays held in call are gone, so callers return at once, and a caller that
// gets a non-zero code back has nothing left to release.
int MCDFail(MCDCall* call, const char* message, int result) {
  if (message != nullptr) MCDEnd(call, message);
  MCDReleaseEverything(call);
  return result;
}

// Copies the three pointers, not the data, so both sets of handles name the same arrays. It must
// be called again whenever the Temp_ handles receive new arrays, or the plain ones would point at
// released memory.
void MCDPublish(MCDCall* call) {
  *call->pOutImage = *call->Temp_pOutImage;
  *call->pOutWidth = *call->Temp_pOutWidth;
  *call->pOutHeight = *call->Temp_pOutHeight;
}

// Puts every result on a canvas of the requested output size and swaps the canvases in for the
// results. tail is true from the success tail and false from the input return; it enables the box
// cut of option 1 and one more debug image. Returns 0, or 2 after MCDFail has released everything.
int MCDFixedSizeStep(MCDCall* call, bool tail) {
  const NIDATA* ni = call->pNi;
  const uint64_t W = ni->OutImage.ImageWidth, H = ni->OutImage.ImageHeight;
  const int n = *call->DocOutNumber;
  uint64_t* widths = *call->Temp_pOutWidth;
  uint64_t* heights = *call->Temp_pOutHeight;
  unsigned char** images = *call->Temp_pOutImage;
  if (n <= 0 || widths == nullptr || heights == nullptr) return 0;
  int match = 0;
  for (int i = 0; i < n; ++i)
    if (widths[i] == W && heights[i] == H) ++match;
  // When all documents already have the requested size the arrays stay as they are. A single
  // different one sends all of them through the copy.
  if (match == n) return 0;

  const uint64_t P = static_cast<uint64_t>(call->P);
  // The three arrays are made only when call does not hold them yet. One that fails leaves the
  // earlier ones in call, where MCDFail finds them.
  if (call->fixImages == nullptr) {
    call->fixImages = static_cast<unsigned char**>(MCDAlloc(MCDBytes(n, 8, 1)));
    if (call->fixImages == nullptr) return MCDFail(call, "Memory allocate fail (*pOutImage) !", 2);
  }
  if (call->fixWidths == nullptr) {
    call->fixWidths = static_cast<uint64_t*>(MCDAlloc(MCDBytes(n, 8, 1)));
    if (call->fixWidths == nullptr) return MCDFail(call, "Memory allocate fail (pOutWidth) !", 2);
  }
  if (call->fixHeights == nullptr) {
    call->fixHeights = static_cast<uint64_t*>(MCDAlloc(MCDBytes(n, 8, 1)));
    if (call->fixHeights == nullptr) return MCDFail(call, "Memory allocate fail (pOutHeight) !", 2);
  }
  for (int i = 0; i < n; ++i) {
    call->fixWidths[i] = W;
    call->fixHeights[i] = H;
    unsigned char* canvas = static_cast<unsigned char*>(MCDAlloc(MCDBytes(W, H, P)));
    if (canvas == nullptr) return MCDFail(call, "Memory allocate fail (*(*pOutImage+i)) !", 2);
    call->fixImages[i] = canvas;
    // The count rises as soon as the canvas is stored, so a failure on document i frees exactly
    // the canvases 0 to i-1.
    call->fixImagesMade = i + 1;
    const uint64_t total = W * H * P;
    if (ni->InImage.ScanMode == 2) {
      std::memset(canvas, ni->OutImage.Gray.BackgroundOut, total);
    } else {
      const uint8_t r = ni->OutImage.BackgroundR, g = ni->OutImage.BackgroundG, b = ni->OutImage.BackgroundB;
      // Equal components let one fill cover the whole canvas; otherwise the three bytes are
      // written pixel by pixel.
      if (r == g && g == b) {
        std::memset(canvas, r, total);
      } else {
        for (uint64_t k = 0; k + P <= total; k += P) {
          canvas[k] = r;
          if (P > 1) canvas[k + 1] = g;
          if (P > 2) canvas[k + 2] = b;
        }
      }
    }
    if (tail && (nDebugLevel & OV_DEBUG_IMAGES) != 0)
      DebugSaveImage(0, canvas, static_cast<int>(W), static_cast<int>(H), static_cast<int>(W * P), call->P + 1,
                     call->resolution_X, call->resolution_Y, "MCD_out_t2.tiff");

    /* what is copied: the document, or for option 1 the first box of the page */
    const unsigned char* from = images != nullptr ? images[i] : nullptr;
    // rowLen is the byte distance between source rows. It is separate from w because the box cut
    // below narrows w while the rows stay as long as the page.
    uint64_t w = widths[i], h = heights[i], rowLen = w * P;
    if (tail && call->option == 1 && call->bp.min_x != nullptr && from != nullptr) {
      const int64_t mnx = call->bp.min_x[0], mxx = call->bp.max_x[0];
      const int64_t mny = call->bp.min_y[0], mxy = call->bp.max_y[0];
      const int64_t startCol = mnx < 0 ? 0 : mnx;
      // The cut starts one row above the box, or at row 0 if the box touches the top: a top of 40
      // starts at row 39. The column start has no such shift.
      const int64_t startRow = mny <= 0 ? 0 : mny - 1;
      int64_t bw = mxx > mnx ? mxx - mnx : mnx - mxx;
      int64_t bh = mxy > mny ? mxy - mny : mny - mxy;
      /* the box is read from the page: keep it on the page */
      const int64_t pw = static_cast<int64_t>(widths[0]), ph = static_cast<int64_t>(heights[0]);
      // Limits the box to the page. With a page 1000 wide, a start of 900 and a width of 200, only
      // 100 columns remain; a start at or beyond the edge leaves 0, and nothing is copied.
      if (startCol >= pw) bw = 0;
      else if (startCol + bw > pw) bw = pw - startCol;
      if (startRow >= ph) bh = 0;
      else if (startRow + bh > ph) bh = ph - startRow;
      // The stride stays that of the full page. Using the narrower box width would slant the
      // copied picture.
      rowLen = static_cast<uint64_t>(pw) * P;
      from += static_cast<uint64_t>(startRow) * rowLen + static_cast<uint64_t>(startCol) * P;
      w = static_cast<uint64_t>(bw);
      h = static_cast<uint64_t>(bh);
    }
    // With no source image or an empty box the canvas keeps just its background.
    if (from != nullptr && w > 0 && h > 0) {
      uint64_t dstCol = 0, srcCol = 0, cols;
      // Centres the document across the canvas, or cuts its middle part when it is wider. For a
      // canvas of 1000, a width of 600 starts at column 200, and a width of 1200 loses 100 columns
      // on each side.
      if (w <= W) {
        dstCol = (W - w) / 2;
        cols = w;
      } else {
        srcCol = (w - W) / 2;
        cols = W;
      }
      // Vertically there is no centring: the document starts at row 0, a short one leaves
      // background below it, and rows beyond the canvas are dropped.
      const uint64_t rows = h < H ? h : H;
      for (uint64_t r = 0; r < rows; ++r)
        std::memcpy(canvas + (r * W + dstCol) * P, from + r * rowLen + srcCol * P, cols * P);
    }
    char label[32];
    MCDLabel(i, label, sizeof label);
    MCD_LOG(1, "\n[%s:%d] \n%s width_FixSize: %d \n%s height_FixSize: %d \n", MCD_FILE, __LINE__, label,
            static_cast<int>(W), label, static_cast<int>(H));
    MCDDumpDocument(call, i, canvas, W, H);
  }
  // The old images are released only after the loop, which still reads them, and with their own
  // count, before imagesMade takes over that of the canvases.
  MCDFreeImageArray(call->Temp_pOutImage, call->imagesMade);
  MCDFreeSizeArray(call->Temp_pOutWidth);
  MCDFreeSizeArray(call->Temp_pOutHeight);
  *call->Temp_pOutImage = call->fixImages;
  *call->Temp_pOutWidth = call->fixWidths;
  *call->Temp_pOutHeight = call->fixHeights;
  MCDPublish(call);
  call->imagesMade = call->fixImagesMade;
  // The canvases now belong to the result handles. If these stayed set, MCDReleaseFixed would free
  // images the caller has received.
  call->fixImages = nullptr;
  call->fixWidths = nullptr;
  call->fixHeights = nullptr;
  call->fixImagesMade = 0;
  return 0;
}

// Common end of a successful call. With staged set, the finished arrays in the stage fields first
// replace the results, and the fixed-size step then works on those. A failure in that step has
// already released everything, so its code is passed on unchanged.
int MCDSuccessTail(MCDCall* call, bool staged) {
  if (staged) {
    // The old results go first and with the old count; the handles are refilled below and
    // imagesMade then takes the staged count.
    MCDFreeImageArray(call->Temp_pOutImage, call->imagesMade);
    MCDFreeSizeArray(call->Temp_pOutWidth);
    MCDFreeSizeArray(call->Temp_pOutHeight);
    MCDFreePositionArray(&call->stagePositions);
    *call->Temp_pOutImage = call->stageImages;
    *call->Temp_pOutWidth = call->stageWidths;
    *call->Temp_pOutHeight = call->stageHeights;
    MCDPublish(call);
    call->imagesMade = call->stageImagesMade;
    // Ownership has moved to the result handles, so these are cleared before MCDReleaseStaging
    // runs below.
    call->stageImages = nullptr;
    call->stageImagesMade = 0;
    call->stageWidths = nullptr;
    call->stageHeights = nullptr;
  }
  MCD_LOG(1, "\n[%s:%d] \nmax_memory_size: %d bytes\n", MCD_FILE, __LINE__,
          static_cast<int>(call->max_memory_size));
  if (call->fixedSize) {
    const int rc = MCDFixedSizeStep(call, true);
    if (rc != 0) return rc;
  }
  // Comes after the fixed-size step because option 1 reads its box from bp there.
  MCDReleaseWork(call);
  MCDReleaseStaging(call);
  MCDEnd(call, "Success!");
  return 0;
}

/* The input returned as the one result: no dark backing, or a page filled by
 * a document. */
static int MCDReturnInput(MCDCall* call, bool filled) {
  // The message is picked once here and logged when the outputs are ready. The two cases also
  // differ in the text of the first allocation failure; the outputs are formed the same way.
  const char* message = filled ? "Return original image(document may be filled all image)! "
                               : "Return original image(may be not black background)!";
  *call->DocOutNumber = 1;
  // The result arrays are made only if the handles are still null, and they have room for one
  // entry because one result is reported.
  if (*call->Temp_pOutImage == nullptr) {
    *call->Temp_pOutImage = static_cast<unsigned char**>(MCDAlloc(8));
    if (*call->Temp_pOutImage == nullptr)
      return MCDFail(call, filled ? "Memory allocate fail (pOutImage) !" : "Memory allocate fail (pOutImage) ! ",
                     2);
  }
  if (*call->Temp_pOutWidth == nullptr) {
    *call->Temp_pOutWidth = static_cast<uint64_t*>(MCDAlloc(8));
    if (*call->Temp_pOutWidth == nullptr) return MCDFail(call, "Memory allocate fail (pOutWidth) !", 2);
  }
  if (*call->Temp_pOutHeight == nullptr) {
    *call->Temp_pOutHeight = static_cast<uint64_t*>(MCDAlloc(8));
    if (*call->Temp_pOutHeight == nullptr) return MCDFail(call, "Memory allocate fail (pOutHeight) !", 2);
  }
  (*call->Temp_pOutImage)[0] = nullptr;
  (*call->Temp_pOutWidth)[0] = call->xsize;
  (*call->Temp_pOutHeight)[0] = call->ysize;
  // The geometry option returns no pixels: image entry 0 stays null, and the size, positions and
  // angle are handed back instead. New arrays come from MCDAlloc, which asks for zeroed memory.
  if (call->option20) {
    if (*call->pInXpoint == nullptr) {
      *call->pInXpoint = static_cast<int64_t*>(MCDAlloc(8));
      if (*call->pInXpoint == nullptr) return MCDFail(call, "Memory allocate fail (pInXpoint) !", 2);
    }
    if (*call->pInYpoint == nullptr) {
      *call->pInYpoint = static_cast<int64_t*>(MCDAlloc(8));
      if (*call->pInYpoint == nullptr) return MCDFail(call, "Memory allocate fail (pInYpoint) !", 2);
    }
    if (*call->angle == nullptr) {
      *call->angle = static_cast<float*>(MCDAlloc(4));
      if (*call->angle == nullptr) return MCDFail(call, nullptr, 2);
      (*call->angle)[0] = 0.0f;
    }
  } else {
    // The other options return their own copy of the input, so the caller can free the result
    // without touching the image it passed in.
    const int rc = MCDCopyInput(call, "Memory allocate fail (*(*pOutImage)) !");
    if (rc != 0) return rc;
  }
  MCDPublish(call);
  MCDDumpDocument(call, 0, (*call->Temp_pOutImage)[0], call->xsize, call->ysize);
  // These page-sized buffers go before the fixed-size step allocates its canvas. Their handles are
  // null afterwards, so MCDReleaseWork below skips them.
  MCDFreeByteImage(&call->scale_image);
  if (call->P != 1) {
    if (call->grayOwned) MCDFreeByteImage(&call->gray_image);
    MCDFreeByteImage(&call->color_image_300dpi);
  }
  MCDFreeByteImage(&call->Mark_background_image);
  MCDEnd(call, message);
  if (call->fixedSize) {
    // With tail false the option 1 box is not applied, and the whole input page is placed on the
    // canvas.
    const int rc = MCDFixedSizeStep(call, false);
    if (rc != 0) return rc;
  }
  MCDReleaseWork(call);
  MCDReleaseStaging(call);
  MCDReleaseFixed(call);
  // Positions and angle are results for the geometry option alone; for the others they are
  // released and the caller's handles are null on return.
  if (!call->option20) {
    MCDReleasePositions(call);
    MCDFreeAngleArray(call->angle);
  }
  return 0;
}

// Copies the page into result entry 0, so the pointer array must exist before the call. The size
// uses Q, the bytes per pixel of the output mode. On failure everything has been released and 2 is
// returned.
int MCDCopyInput(MCDCall* call, const char* failMessage) {
  const uint64_t bytes = MCDBytes(static_cast<int64_t>(call->xsize), static_cast<int64_t>(call->ysize), call->Q);
  unsigned char* copy = static_cast<unsigned char*>(MCDAlloc(bytes));
  if (copy == nullptr) return MCDFail(call, failMessage, 2);
  std::memcpy(copy, call->image, bytes);
  (*call->Temp_pOutImage)[0] = copy;
  // Without this count the cleanup would free the array but not the copy in it.
  call->imagesMade = 1;
  return 0;
}

// Returns 0 on success, 3 for input refused by the checks, 2 when memory for the outputs made here
// runs out, and otherwise the code of the analysis or output stage. The checks run before anything
// is allocated, so they can return without a release; from the analysis on, a failure goes through
// MCDFail.
int MultiCropDeskew(uint64_t xsize, uint64_t ysize, unsigned char* image, int mode, uint16_t resolution_X,
                    uint16_t resolution_Y, int option, uint8_t back_R, double up_reduce_mm, double down_reduce_mm,
                    double left_reduce_mm, double right_reduce_mm, double between_two_doc_dist_mm, uint8_t back_G,
                    uint8_t back_B, uint8_t back_gray_out, unsigned char*** pOutImage, uint64_t** pOutWidth,
                    uint64_t** pOutHeight, int IsAutoCrop, uint8_t background_in, int64_t debugLevel,
                    unsigned char*** Temp_pOutImage, uint64_t** Temp_pOutWidth, uint64_t** Temp_pOutHeight,
                    int* DocOutNumber, void* /*spare27*/, float** angle, int AdjCrop_Top, int AdjCrop_Bottom,
                    int AdjCrop_Left, int AdjCrop_Right, NIDATA* pNi, int64_t** pInXpoint, int64_t** pInYpoint,
                    int IsIDCard, MULTIBANDIMAGE* bands, int64_t BandNum, int64_t /*spare39*/) {
  // All state of the call lives in this one object on the stack, and the helpers share it by
  // pointer. The arrays it points to outlive it only through the caller's handles.
  MCDCall c;
  MCDCall* call = &c;
  DebugGetTickMs(&c.startMs);
  MCD_LOG(1, "\n=>In %s <MultiCropDeskew>\n[%s:%d]  \n", "MultiCropDeskew", MCD_FILE, __LINE__);
  MCD_LOG(1, "\nnDebugLevel= %d\n", static_cast<int>(nDebugLevel));
  MCD_LOG(1,
          "\n[%s:%d] \n%s\nxsize: %d\nysize: %d\nmode: %d\nresolution_X: %d\nresolution_Y: %d\noption: %d\n"
          "back_R: %d\nback_G: %d\nback_B: %d\nback_gray_out: %d\nIsAutoCrop: %d\nbackground_in: %d\n"
          "up_reduce_mm: %f\ndown_reduce_mm: %f\nleft_reduce_mm: %f\nright_reduce_mm: %f\n"
          "between_two_doc_dist_mm: %f\n AdjCrop_Top=%d \n AdjCrop_Bottom=%d \n AdjCrop_Left=%d \n"
          " AdjCrop_Right=%d \n%s\n",
          MCD_FILE, __LINE__, "<Iuput variable (start)>", static_cast<int>(xsize), static_cast<int>(ysize), mode,
          resolution_X, resolution_Y, option, back_R, back_G, back_B, back_gray_out, IsAutoCrop, background_in,
          up_reduce_mm, down_reduce_mm, left_reduce_mm, right_reduce_mm, between_two_doc_dist_mm, AdjCrop_Top,
          AdjCrop_Bottom, AdjCrop_Left, AdjCrop_Right, "<Iuput variable (end)>");
  MCD_LOG(1, "\n IsIDCard= %d\n", IsIDCard);
  MCD_LOG(1, "\nBandNum= %d\n", static_cast<int>(BandNum));

  /* handles the call writes through: without them nothing can be returned */
  if (pNi == nullptr || pOutImage == nullptr || pOutWidth == nullptr || pOutHeight == nullptr ||
      Temp_pOutImage == nullptr || Temp_pOutWidth == nullptr || Temp_pOutHeight == nullptr ||
      DocOutNumber == nullptr || angle == nullptr || pInXpoint == nullptr || pInYpoint == nullptr)
    return 3;

  c.xsize = xsize;
  c.ysize = ysize;
  c.image = image;
  c.mode = mode;
  c.resolution_X = resolution_X;
  c.resolution_Y = resolution_Y;
  c.option = option;
  c.back_R = back_R;
  c.back_G = back_G;
  c.back_B = back_B;
  c.back_gray_out = back_gray_out;
  c.up_reduce_mm = up_reduce_mm;
  c.down_reduce_mm = down_reduce_mm;
  c.left_reduce_mm = left_reduce_mm;
  c.right_reduce_mm = right_reduce_mm;
  c.between_two_doc_dist_mm = between_two_doc_dist_mm;
  c.IsAutoCrop = IsAutoCrop;
  c.background_in = background_in;
  c.debugLevel = debugLevel;
  c.AdjCrop_Top = AdjCrop_Top;
  c.AdjCrop_Bottom = AdjCrop_Bottom;
  c.AdjCrop_Left = AdjCrop_Left;
  c.AdjCrop_Right = AdjCrop_Right;
  c.pNi = pNi;
  c.IsIDCard = IsIDCard;
  c.bands = bands;
  c.BandNum = BandNum;
  c.pOutImage = pOutImage;
  c.pOutWidth = pOutWidth;
  c.pOutHeight = pOutHeight;
  c.Temp_pOutImage = Temp_pOutImage;
  c.Temp_pOutWidth = Temp_pOutWidth;
  c.Temp_pOutHeight = Temp_pOutHeight;
  c.DocOutNumber = DocOutNumber;
  c.angle = angle;
  c.pInXpoint = pInXpoint;
  c.pInYpoint = pInYpoint;

  c.option20 = option == 20;
  // Bit 0x80 of IsAutoCrop or IsIDCard equal to 1 switches this on, and only for the geometry
  // option.
  c.idCardMarking = c.option20 && ((IsAutoCrop & 0x80) != 0 || IsIDCard == 1);
  // Bit 0x20 counts only when bit 0x80 is set; without 0x80 the value is 1. So 0xA0 gives 1, 0x80
  // gives 0 and 0x20 gives 1.
  c.tracer = (IsAutoCrop & 0x80) != 0 ? (IsAutoCrop & 0x20) != 0 : 1;
  c.fixedSize = !c.option20 && (pNi->OutImage.AutoCrop & 0x04) != 0;
  // Writes into the caller's structure: an output mode of 0 takes the scan mode and keeps it after
  // the call. It has to come before the comparison below, which would refuse a 0.
  if (pNi->OutImage.OutMode == 0) pNi->OutImage.OutMode = pNi->InImage.ScanMode;

  if (pNi->InImage.XRes == 0 || pNi->InImage.YRes == 0) return 3;
  if (pNi->OutImage.OutMode != pNi->InImage.ScanMode) return 3;
  if (BandNum > 30) {
    MCDLogMessage(call, "(Not support) error!(BandNum>30)");
    MCDLogExit(call, false);
    return 3;
  }
  // A null image passes only with more than one band and a band array, and a later check then
  // limits it to the geometry option. A refusal here or above leaves DocOutNumber as the caller
  // had it; the ones below return with it at 0.
  if (xsize == 0 || ysize == 0 || (image == nullptr && BandNum <= 1) || (BandNum > 1 && bands == nullptr)) {
    MCDEnd(call, "Input variable error!");
    return 3;
  }
  *DocOutNumber = 0;
  if (mode != 2 && mode != 4 && mode != 8 && mode != 16) {
    MCDEnd(call, "This mode not support!");
    return 3;
  }
  if (!c.option20 && background_in > 150) {
    MCDEnd(call, "Not black background not support!");
    return 3;
  }
  c.P = mode == 2 ? 1 : 3;
  // The top bit of the output mode is masked off before the pixel size is looked up, so 0x82 is
  // treated as 2 and gives one byte per pixel.
  const unsigned outMode = pNi->OutImage.OutMode & 0x7F;
  c.Q = outMode == 2 ? 1 : MCDOutPixelSize(outMode);
  /* four-byte pixels would be sized at three bytes and written at four;
   * only the geometry option, which writes no pixels, takes them */
  if ((mode == 8 || mode == 16) && !c.option20) {
    MCDEnd(call, "This mode not support!");
    return 3;
  }
  /* every option but the geometry one returns pixels of a whole image */
  if (image == nullptr && !c.option20) {
    MCDEnd(call, "Input variable error!");
    return 3;
  }
  /* the pixel routines take int sizes */
  const uint64_t bpp = mode == 2 ? 1 : mode == 4 ? 3 : 4;
  // The order matters: xsize is limited first, so the product cannot wrap. At 3 bytes per pixel a
  // width of 800000000 makes rows of 2400000000 bytes, above the int limit of 2147483647, and is
  // refused.
  if (xsize > INT_MAX || ysize > INT_MAX || xsize * bpp > INT_MAX) {
    MCDEnd(call, "Input variable error!");
    return 3;
  }

  // Starts as no document, so an analysis that returns 0 without setting an outcome is handled as
  // a page with nothing on it.
  int outcome = MCD_NO_DOCUMENT;
  const int rc = (g_analysis != nullptr ? g_analysis : MCDAnalyzePage)(call, &outcome);
  // The analysis may have stopped with buffers half made; all of them are released and its code
  // goes to the caller without a message from here.
  if (rc != 0) return MCDFail(call, nullptr, rc);
  // These two outcomes return the input page as the single result. Every other outcome goes to the
  // output stage.
  if (outcome == MCD_NOT_BLACK || outcome == MCD_FILLED) return MCDReturnInput(call, outcome == MCD_FILLED);
  return MCDOutputDocuments(call, outcome);
}
