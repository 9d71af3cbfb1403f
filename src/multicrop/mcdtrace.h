/*
 * mcdtrace.h - the documents of a marked page: tracing and reconciliation
 *
 *   MCDBoundaryFollowingAlgorithm
 *                     dark backing: outer contours traced on the closed
 *                     marking, labelled and boxed; holes, border strips and
 *                     specks dropped; the single- or multi-document rules;
 *                     every area measured; the results reconciled
 *   MCDBoundaryFollowingAlgorithm_ForWhiteBackground
 *                     light backing: a contour counts only when it widens
 *                     the region of the contours accepted before it
 *   MCDTraceDocs      the per-document arrays and the arguments the
 *                     reconciliation reads (tests fill one by hand)
 *   MCDReconcileDocuments
 *                     degenerate crops, merged pieces, contained crops,
 *                     crop adjustments, minimum size, box clamping
 *   MCDRemoveDocument one document taken out of every array
 *
 * The boundary parameters are reached through handles; a null handle is
 * allocated here. Results: 0 documents left, 1 none, 2 memory exhausted.
 */
#ifndef OV_MULTICROP_MCDTRACE_H
#define OV_MULTICROP_MCDTRACE_H

#include <cstdint>

#include "orvane.h"

/* The two 16-byte slots of the tracers' argument list; never read. */
struct MCDSpare16 {
  int64_t a = 0, b = 0;
};

int MCDBoundaryFollowingAlgorithm(
    const unsigned char* Erosion_image, unsigned long W, unsigned long H, int** max_x, int** max_y, int** min_x,
    int** min_y, unsigned char* label_image, double ScaleRatio_X, double ScaleRatio_Y, double left, double up,
    double right, double down, double between_two_doc_dist_mm, double ratioX300, MCDSpare16 spare17,
    MCDSpare16 spare18, double** point_x, double** point_y, int* area_num, int** str_x, int** str_y, int** end_x,
    int** end_y, double** angle, double** slope, double** intercept, int** area_color, int IsAutoCrop, int option,
    uint16_t resolution_X, uint16_t resolution_Y, const unsigned char* gray_image, long gray_width, long gray_height,
    uint64_t* memory_size, uint64_t* max_memory_size, long debugLevel, uint8_t background_in, uint8_t tracer,
    const unsigned char* scale_image, int scale_Width, int scale_Height, int AdjCrop_Top, int AdjCrop_Bottom,
    int AdjCrop_Left, int AdjCrop_Right, int idCardMarking, int background_level, int IsIDCard, const NIDATA* pNi,
    int Diff_gradient_upper, int Diff_gradient, int resampled, int whiteTracer, double ratioY300);

int MCDBoundaryFollowingAlgorithm_ForWhiteBackground(
    const unsigned char* Erosion_image, unsigned long W, unsigned long H, int** max_x, int** max_y, int** min_x,
    int** min_y, unsigned char* label_image, double ScaleRatio_X, double ScaleRatio_Y, double left, double up,
    double right, double down, double between_two_doc_dist_mm, double ratioX300, MCDSpare16 spare17,
    MCDSpare16 spare18, double** point_x, double** point_y, int* area_num, int** str_x, int** str_y, int** end_x,
    int** end_y, double** angle, double** slope, double** intercept, int** area_color, int IsAutoCrop, int option,
    uint16_t resolution_X, uint16_t resolution_Y, const unsigned char* gray_image, long gray_width, long gray_height,
    uint64_t* memory_size, uint64_t* max_memory_size, long debugLevel, uint8_t background_in, uint8_t tracer,
    const unsigned char* scale_image, int scale_Width, int scale_Height, int AdjCrop_Top, int AdjCrop_Bottom,
    int AdjCrop_Left, int AdjCrop_Right, int idCardMarking, int background_level, int IsIDCard, const NIDATA* pNi,
    int Diff_gradient_upper, int Diff_gradient, int resampled, int whiteTracer, double ratioY300);

/* The per-document arrays (all of at least n elements, four per document
 * for the corners and side lines) and what the reconciliation reads. */
struct MCDTraceDocs {
  int n = 0;
  int *area_color = nullptr, *min_x = nullptr, *max_x = nullptr, *min_y = nullptr, *max_y = nullptr;
  int *str_x = nullptr, *str_y = nullptr, *end_x = nullptr, *end_y = nullptr;
  double *angle = nullptr, *point_x = nullptr, *point_y = nullptr, *slope = nullptr, *intercept = nullptr;
  /* arguments */
  double between_two_doc_dist_mm = 0;
  double ratioX300 = 0, ratioY300 = 0;
  int resolution_X = 0, resolution_Y = 0;
  long gray_width = 0, gray_height = 0;
  int tracer = 0; /* 0 multi-document mode, else single-document mode */
  int AdjCrop_Top = 0, AdjCrop_Bottom = 0, AdjCrop_Left = 0, AdjCrop_Right = 0;
  int resampled = 0;
  bool timing = true; /* the Time(4) line (the white tracer writes none) */
  uint64_t lastMs = 0;
};

void MCDRemoveDocument(MCDTraceDocs* d, int k);
void MCDReconcileDocuments(MCDTraceDocs* d);

#endif
