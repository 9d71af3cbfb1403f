/*
 * multicrop.h - multi-document crop and deskew of one flatbed scan
 *
 *   MultiCropDeskew           the entry: checks, analysis, per-option output
 *   MCDFree*Array, MCDFreeBuffer, MCDFreeByteImage, MCDFreeImageArray
 *                             free-and-null helpers of the result arrays
 *   MCDGetSkewedAngle, MCDGetOutputImage
 *                             one document of the last call, read from the
 *                             handles the export layer keeps
 *   MCDCropOnly, MCDDeskew, MCDDeskewOnly, MCDChangeBackground, MCDTurnImage
 *                             the pixel routines of the output stage
 *   MCDBoundary, MCDCall      boundary parameters and the state of one call
 *   MCDSetAnalysis            replaces the page analysis (tests inject
 *                             boundary parameters through it)
 *
 * Nothing here is exported from the shared library.
 */
#ifndef OV_MULTICROP_MULTICROP_H
#define OV_MULTICROP_MULTICROP_H

#include <cstdint>

#include "orvane.h"

/* ---- result arrays ---- */

/* Handles kept by the export layer for the last call (count in MCD_OutNumber). */
extern unsigned char** MCD_pOutImage;
extern uint64_t* MCD_pOutWidth;
extern uint64_t* MCD_pOutHeight;
extern float* MCD_pAngle;
extern int MCD_OutNumber;

int MCDFreeBuffer(void** handle);
int MCDFreeIntArray(int** handle);
int MCDFreeSizeArray(uint64_t** handle);
int MCDFreePositionArray(int64_t** handle);
int MCDFreeAngleArray(float** handle);
int MCDFreeByteImage(unsigned char** handle);
int MCDFreeDoubleArray(double** handle);
int MCDFreeImageArray(unsigned char*** handle, int n);
/* Read nothing for a null array or an index outside 0..MCD_OutNumber-1. */
int MCDGetSkewedAngle(DOCINFO* pInfo, int i);
int MCDGetOutputImage(unsigned char** pImage, uint64_t* pWidth, uint64_t* pHeight, int i);

/* ---- pixel routines ---- */

int MCDCropOnly(const unsigned char* src, int width, int height, int left, int top, int right, int bottom,
                int docCount, unsigned char* out, int index, unsigned pixelSize);
int MCDDeskew(const unsigned char* src, uint64_t width, uint64_t height, int left, int top, int right, int bottom,
              int docCount, double theta, unsigned char* out, int index, int pixelSize, uint8_t backR,
              uint8_t backG, uint8_t backB, uint8_t backGray, NIDATA* pNi);
int MCDDeskewOnly(const unsigned char* src, uint64_t width, uint64_t height, int left, int top, int right,
                  int bottom, unsigned char* out, double theta, int pixelSize, int xoff, int yoff, NIDATA* pNi);
int MCDChangeBackground(const unsigned char* src, int width, int height, int left, int top, int right, int bottom,
                        int docCount, double theta, unsigned char* canvas, int index, int pixelSize);

/* A W x H image of P-byte pixels turned: 0 a quarter counter-clockwise, 1 a
 * quarter clockwise (both H wide, W high), 2 a half turn. */
void MCDTurnImage(const unsigned char* in, uint64_t W, uint64_t H, int P, int turn, unsigned char* out);

/* Output bytes per pixel of an OutMode code: 3 for 4, 4 for 8 and 16, else 0. */
int MCDOutPixelSize(unsigned outMode);

/* ---- the driver ---- */

int MultiCropDeskew(uint64_t xsize, uint64_t ysize, unsigned char* image, int mode, uint16_t resolution_X,
                    uint16_t resolution_Y, int option, uint8_t back_R, double up_reduce_mm, double down_reduce_mm,
                    double left_reduce_mm, double right_reduce_mm, double between_two_doc_dist_mm, uint8_t back_G,
                    uint8_t back_B, uint8_t back_gray_out, unsigned char*** pOutImage, uint64_t** pOutWidth,
                    uint64_t** pOutHeight, int IsAutoCrop, uint8_t background_in, int64_t debugLevel,
                    unsigned char*** Temp_pOutImage, uint64_t** Temp_pOutWidth, uint64_t** Temp_pOutHeight,
                    int* DocOutNumber, void* spare27, float** angle, int AdjCrop_Top, int AdjCrop_Bottom,
                    int AdjCrop_Left, int AdjCrop_Right, NIDATA* pNi, int64_t** pInXpoint, int64_t** pInYpoint,
                    int IsIDCard, MULTIBANDIMAGE* bands, int64_t BandNum, int64_t spare39);

/* Per-document boundary parameters, all from the frame's allocator. */
struct MCDBoundary {
  int* area_color = nullptr;
  int* min_x = nullptr;
  int* max_x = nullptr;
  int* min_y = nullptr;
  int* max_y = nullptr;
  int* str_x = nullptr;
  int* str_y = nullptr;
  int* end_x = nullptr;
  int* end_y = nullptr;
  double* angle = nullptr;  /* radians */
  double* point_x = nullptr; /* four corners per document */
  double* point_y = nullptr;
  double* slope = nullptr;
  double* intercept = nullptr;
};

/* What the page analysis ended in. */
enum MCDOutcome {
  MCD_TRACED = 0,      /* documents traced, count in *DocOutNumber */
  MCD_NO_DOCUMENT = 1, /* tracing found nothing */
  MCD_TRACE_NOMEM = 2, /* tracing ran out of memory */
  MCD_NOT_BLACK = 3,   /* no dark backing: the input is returned */
  MCD_FILLED = 4       /* a document fills the page: the input is returned */
};

/* State of one MultiCropDeskew call. */
struct MCDCall {
  /* arguments */
  uint64_t xsize = 0, ysize = 0;
  const unsigned char* image = nullptr;
  int mode = 0;
  uint16_t resolution_X = 0, resolution_Y = 0;
  int option = 0;
  uint8_t back_R = 0, back_G = 0, back_B = 0, back_gray_out = 0;
  double up_reduce_mm = 0, down_reduce_mm = 0, left_reduce_mm = 0, right_reduce_mm = 0;
  double between_two_doc_dist_mm = 0;
  int IsAutoCrop = 0;
  uint8_t background_in = 0;
  int64_t debugLevel = 0;
  int AdjCrop_Top = 0, AdjCrop_Bottom = 0, AdjCrop_Left = 0, AdjCrop_Right = 0;
  NIDATA* pNi = nullptr;
  int IsIDCard = 0;
  const MULTIBANDIMAGE* bands = nullptr;
  int64_t BandNum = 0;
  /* outputs */
  unsigned char*** pOutImage = nullptr;
  uint64_t** pOutWidth = nullptr;
  uint64_t** pOutHeight = nullptr;
  unsigned char*** Temp_pOutImage = nullptr;
  uint64_t** Temp_pOutWidth = nullptr;
  uint64_t** Temp_pOutHeight = nullptr;
  int* DocOutNumber = nullptr;
  float** angle = nullptr;
  int64_t** pInXpoint = nullptr;
  int64_t** pInYpoint = nullptr;
  /* derived */
  bool option20 = false, idCardMarking = false, fixedSize = false;
  int tracer = 1;
  int P = 0; /* analysis bytes per pixel */
  int Q = 0; /* output bytes per pixel */
  /* work buffers */
  unsigned char* gray_image = nullptr;
  bool grayOwned = false;
  unsigned char* color_image_300dpi = nullptr;
  unsigned char* bandBuffers[30] = {};
  unsigned char* scale_image = nullptr;
  unsigned char* test_area = nullptr;
  unsigned char* Mark_background_image = nullptr;
  unsigned char* Erosion_image = nullptr;
  unsigned char* label_image = nullptr;
  MCDBoundary bp;
  /* images at the front of the Temp_ image array that this call made */
  int imagesMade = 0;
  /* staging arrays of the turning options */
  unsigned char** stageImages = nullptr;
  int stageImagesMade = 0;
  uint64_t* stageWidths = nullptr;
  uint64_t* stageHeights = nullptr;
  int64_t* stageOrient = nullptr;
  int64_t* stagePositions = nullptr;
  /* arrays of the fixed-size step */
  unsigned char** fixImages = nullptr;
  int fixImagesMade = 0;
  uint64_t* fixWidths = nullptr;
  uint64_t* fixHeights = nullptr;
  /* memory report */
  uint64_t memory_size = 0, max_memory_size = 0;
  uint64_t startMs = 0;
};

/* The page analysis: fills the work buffers and the boundary parameters and
 * tells the outcome through *outcome; a non-zero result ends the call with it. */
typedef int (*MCDAnalysisFn)(MCDCall* call, int* outcome);
int MCDAnalyzePage(MCDCall* call, int* outcome);
/* Null restores MCDAnalyzePage. */
void MCDSetAnalysis(MCDAnalysisFn fn);

/* The per-option output after a traced (or failed) analysis. */
int MCDOutputDocuments(MCDCall* call, int outcome);

#endif
