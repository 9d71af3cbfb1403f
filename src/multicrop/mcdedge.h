/*
 * mcdedge.h - edge measurement of one document of a multi-crop scan
 *
 *   Side line fit
 *     MCDLeastSquare            outlier-aware least squares of one side
 *     MCDChooseEdgeCoordinate   one corner coordinate out of three
 *     MCDCompareDoubleAsc, MCDCompareIntAsc, MCDCompareIntDesc
 *                               qsort comparators
 *
 *   Edge measurement
 *     MCDDetectEdgePartition    extreme points, side fits, skew angle,
 *                               corners, box and crop range of one area
 *     MCDEdgeWork               the state of one measurement, handed from
 *                               stage to stage (tests run stages alone)
 *     MCDEdgeExtremePoints, MCDEdgeFitSides, MCDEdgeRawPoints,
 *     MCDEdgeSideAngles         the first stages, in this order
 *     MCDChooseSkewAngle        the angle choice, a function of the four
 *                               side fits only
 *     MCDEdgeFinalLines         rectangle at the chosen angle or the box,
 *                               border-strip tests, side placement
 *     MCDEdgeCornersAndRange    corners, box refinement, crop range,
 *                               thresholds and the two early exits
 *     MCDPairCropRange, MCDRoundCropRange, MCDEdgeThresholds, MCDEdgeGrowCard
 *                               pieces of the crop range, alone for tests
 *     MCDEdgeSearchWindow, MCDEdgeSamples, MCDEdgeScanLines, MCDEdgeRefineAngle
 *                               edge samples on the gray page and the
 *                               re-measured skew
 *     MCDAngleSearch, MCDEdgeAngleDecision
 *                               the search's decision on one candidate
 *     MCDEdgeOutlierRescue, MCDEdgeFinalBox
 *                               corrections of the sides and the final writes
 *
 * Lines use one representation throughout: slope 1000 is the vertical line
 * x = intercept, slope 0 the horizontal line y = intercept, anything else
 * y = slope·x + intercept.
 */
#ifndef OV_MULTICROP_MCDEDGE_H
#define OV_MULTICROP_MCDEDGE_H

#include <cstdint>

#include "orvane.h"

/* ---- side line fit ---- */

double MCDLeastSquare(const int* vec_x, const int* vec_y, int n, double* b, double* error, int* p1_x, int* p1_y,
                      int* p2_x, int* p2_y);
int MCDChooseEdgeCoordinate(int a, int b, int c, int tol);
int MCDCompareDoubleAsc(const void* a, const void* b);
int MCDCompareIntAsc(const void* a, const void* b);
int MCDCompareIntDesc(const void* a, const void* b);

/* ---- edge measurement ---- */

int MCDDetectEdgePartition(const unsigned char* label_image, unsigned long label_width, unsigned long label_height,
                           int* max_x, int* max_y, int* min_x, int* min_y, int serial_num, double ScaleRatio_X,
                           double ScaleRatio_Y, double left_margin, double top_margin, double right_margin,
                           double bottom_margin, const int* area_color, double* theta_final, double* point_x,
                           double* point_y, int* str_x, int* str_y, int* end_x, int* end_y, double* slope,
                           double* intercept, int option, uint16_t resolution_X, uint16_t resolution_Y,
                           const unsigned char* gray_image, int gray_width, int gray_height, long unused31,
                           uint8_t background_in, uint8_t tracer, int idCardMarking, int background_level,
                           int IsIDCard, const NIDATA* pNi, int Diff_gradient_upper, int Diff_gradient,
                           int whiteTracer);

/* Outcome of the angle choice. */
enum MCDAngleKind {
  MCD_ANGLE_BOX = 0,  /* axis-parallel box of the extreme points, angle 0 */
  MCD_ANGLE_ZERO = 1, /* angle 0 with the fitted lines as they are */
  MCD_ANGLE_RECT = 2  /* a rectangle at angle A */
};

/* Which rule decided, for the log and the tests. */
enum MCDAngleRule {
  MCD_RULE_GATE = 1,      /* errors above 45 or three zero angles */
  MCD_RULE_TWO_ZERO = 2,  /* two sides at angle 0, the other two decide */
  MCD_RULE_CORNERS_3 = 31, /* corners 0, 1, 2 perpendicular */
  MCD_RULE_THREE = 32,    /* another pattern of three */
  MCD_RULE_ADJACENT = 33, /* two adjacent perpendicular corners */
  MCD_RULE_OPPOSITE = 34, /* two opposite perpendicular corners */
  MCD_RULE_ONE = 35,      /* one perpendicular corner */
  MCD_RULE_NONE = 36,     /* no perpendicular corner */
  MCD_RULE_L1 = 41,       /* last resort after a pattern of three */
  MCD_RULE_L0 = 40        /* last resort without perpendicular corners */
};

struct MCDAngleChoice {
  int kind = MCD_ANGLE_BOX;
  int rule = 0;
  double A = 0;
  int flags[4] = {0, 0, 0, 0}; /* flag_theta_is_right */
  int AngleMaybeWrong = 0;
};

/* error[] is raised to 0.5 where it is 0.5 or less before a weighted angle. */
MCDAngleChoice MCDChooseSkewAngle(const double theta[4], const double multi[4], double error[4]);

struct MCDEdgeWork {
  /* the arguments */
  const unsigned char* label_image = nullptr;
  unsigned long label_width = 0, label_height = 0;
  int *max_x = nullptr, *max_y = nullptr, *min_x = nullptr, *min_y = nullptr;
  int serial_num = 0;
  double ScaleRatio_X = 1, ScaleRatio_Y = 1;
  double left_margin = 0, top_margin = 0, right_margin = 0, bottom_margin = 0;
  const int* area_color = nullptr;
  double* theta_final = nullptr;
  double *point_x = nullptr, *point_y = nullptr;
  int *str_x = nullptr, *str_y = nullptr, *end_x = nullptr, *end_y = nullptr;
  double *out_slope = nullptr, *out_intercept = nullptr;
  int option = 0;
  int resolution_X = 0, resolution_Y = 0;
  const unsigned char* gray_image = nullptr;
  int gray_width = 0, gray_height = 0;
  int background_in = 0;
  int tracer = 0;
  int idCardMarking = 0;
  int background_level = 0;
  int IsIDCard = 0;
  int BackgroundColor = 0; /* pNi->InImage.BackgroundColor */
  int Diff_gradient_upper = 0, Diff_gradient = 0;
  int whiteTracer = 0;

  /* the box in analysis coordinates and its mid lines */
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0, xm = 0, ym = 0;
  /* extreme points: analysis, then raw coordinates */
  int pt_x[4] = {}, pt_y[4] = {}, pt2_x[4] = {}, pt2_y[4] = {};
  int edge_width[12] = {};
  int flag_pt[4] = {};
  int samples[4] = {}; /* points handed to each side's fit */
  int sampledRows[4] = {}; /* 1 rows, 0 columns, -1 no sampling */
  double slope[4] = {}, intercept[4] = {}, error[4] = {}, theta[4] = {}, multi[4] = {};
  /* lengths in raw pixels */
  int mm_x = 0, mm_y = 0;
  int lo = 0, hi = 50; /* background band of gray_image */
  /* the angle choice and the final lines */
  MCDAngleChoice choice;
  int cornerMode = 0;
  /* handed to the later stages */
  int c0 = 5;
  uint64_t startMs = 0;

  /* edge sampling and refinement */
  int SrcStrX = 0, SrcStrY = 0, SrcEndX = 0, SrcEndY = 0;
  bool darkLineSide[4] = {}; /* left, top, right, bottom window sides set by a dark line */
  int n = 0;                 /* edge samples */
  int sx[450] = {}, sy[450] = {};
  double rho = 0;            /* the refined angle (deskew by rotating with it) */
  int OriStrX = 0, OriStrY = 0, OriEndX = 0, OriEndY = 0;
  int extIdx[4] = {-1, -1, -1, -1}; /* kept extreme samples: left, right, top, bottom */
  int extVal[4] = {};
  int Xb[450] = {}, Yb[450] = {};   /* the dark path's rotated samples of the best angle */
  int minXb = 0, maxXb = 0, minYb = 0, maxYb = 0;
  bool locked = false;
  int best = 0;
  double RotateAngleStr = 0, RotateAngleEnd = 0; /* the range searched */
};

/* The running state of the angle search: the count of the candidate
 * accepted so far, the largest accepted count, the lock. */
struct MCDAngleSearch {
  int best = 0, most = 0;
  bool lock = false;
};

/* What the search does with one candidate. */
enum MCDAngleStep {
  MCD_STEP_NONE = 0,   /* passed over */
  MCD_STEP_WIDEN = 1,  /* passed over, its extremes widen the kept ones */
  MCD_STEP_ACCEPT = 2, /* accepted */
  MCD_STEP_LOCK = 3    /* the measured angle accepted and locked */
};

/* One candidate's decision from its band count and its distance from the
 * measured angle; updates the state on acceptance. */
int MCDEdgeAngleDecision(MCDAngleSearch* s, int count, double delta, int IsIDCard);

/* Fills the work from the arguments (nothing is measured). */
void MCDEdgeInit(MCDEdgeWork* w);
/* 0, or -1 after the failure writes of a missing point. */
int MCDEdgeExtremePoints(MCDEdgeWork* w);
void MCDEdgeFitSides(MCDEdgeWork* w);
void MCDEdgeRawPoints(MCDEdgeWork* w);
void MCDEdgeSideAngles(MCDEdgeWork* w);
void MCDEdgeFinalLines(MCDEdgeWork* w);
/* 1 when the call ends here (option 20 on a bright backing, grown ID-1
 * card), 0 when the later stages go on. */
int MCDEdgeCornersAndRange(MCDEdgeWork* w);

/* The search window, the edge samples and the angle search. */
void MCDEdgeSearchWindow(MCDEdgeWork* w);
void MCDEdgeSamples(MCDEdgeWork* w);
void MCDEdgeRefineAngle(MCDEdgeWork* w);
/* Outlier rescue of the dark path. */
void MCDEdgeOutlierRescue(MCDEdgeWork* w);
/* Corrections, border extension and the final writes. */
void MCDEdgeFinalBox(MCDEdgeWork* w);
/* Scan-line positions of one direction of the window; the count. */
int MCDEdgeScanLines(int start, int end, int* lines, int cap);

/* Crop-range pairing of four deskewed values: the row of the table that
 * decided (1..10). */
int MCDPairCropRange(double A1, double A2, double B1, double B2, int t13, double* L, double* R);
void MCDRoundCropRange(double L, double R, int limit, int* str, int* end);
/* Diff_gradient_upper, Diff_gradient and c0 of the later stages. */
void MCDEdgeThresholds(MCDEdgeWork* w);
/* The ID-1 growth of a crop range (angle as stored after the negation):
 * 1 when the card qualified and was grown. */
int MCDEdgeGrowCard(MCDEdgeWork* w);

#endif
