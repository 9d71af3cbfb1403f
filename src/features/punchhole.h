/*
 * punchhole.h - punch-hole detection, removal and repair
 *
 *   Records         PHRParam, PHRHoleBox, PHRDoubleHoleBox, PHRPoint,
 *                   PHRPointSet, PHRCirclePattern, PHRCircleTable, PHRHoleLists
 *   Drivers         PHRPunchHoleRemoval, PHRPunchHoleDetection,
 *                   PHRPunchHoleRepair, PHRPunchHoleRemovalFloodFill,
 *                   PHRConvertHoleBox
 *   Border masks    PHRMakeBackgroundMap, PHRMakeGrayAndColorMap,
 *                   PHRBridgeBackgroundToEdges
 *   Candidates      PHRLocateHoles, PHRReleaseHoleLists, PHRBuildCircleTable,
 *                   PHRFreeCircleTable, PHRGradientMode, PHRIsBadContour,
 *                   PHRIsRectilinearContour
 *   Fill            PHRRepairHoles, PHRFillMaskedPixels, PHRBlend4Gray,
 *                   PHRBlend4Color, PHRBlend2Gray, PHRBlend3Gray,
 *                   PHRBlend2Color, PHRBlend3Color, PHRRepairLabeledHoles
 *   Classification  PHRDetectHoles, PHRRegularizeHoleRow,
 *                   PHRRegularizeHoleRowIfFive
 *   Shape tests     PHRSquareScore, PHRFindSquare, PHRCircleScore,
 *                   PHRFindCircle, PHRDoubleCircleScore, PHRFindDoubleCircle,
 *                   PHRHalfCircleScore, PHREllipseScore, PHRFindEllipse,
 *                   PHRCheck{Square,Circle,Double,Ellipse}Interior,
 *                   PHRSetBoxBits, PHRClearBoxBits, PHRDraw{Circle,Square,
 *                   Ellipse,DoubleCircle}
 *   Second remover  FPHRMain, FPHRDetectAtPixel, FPHRHoleRepair, FPHRDrawRect
 *
 * Holes are sought on a 200-dpi proxy of the page, in bands of 150 proxy
 * pixels along its four edges; hole boxes stay in proxy pixels until a
 * driver converts them to page pixels. Pages are packed rows of mode 2
 * (gray), 4 (R G B), 8 (R G B pad) or 16 (pad R G B). Drivers answer the
 * library's Msg codes: 0, -4001 memory, -4003 bad value, -4005 no data.
 */
#ifndef OV_FEATURES_PUNCHHOLE_H
#define OV_FEATURES_PUNCHHOLE_H

#include <cstdint>
#include <memory>

#include "frame/log.h"
#include "orvane.h"
#include "toolkit/contour.h"

#define PHR_PROXY_DPI 200
#define PHR_BORDER_BAND 150
#define PHR_MASK_MM 30
#define PHR_FILL_TOLERANCE 19
#define PHR_TABLE_MIN 20
#define PHR_TABLE_MAX 90
#define PHR_TABLE_ENTRIES 686059
#define FPHR_MAX_HOLES 100

/* "[file:line] function message" at the given level, timestamp bit set. */
#define PHR_LOG(level, fmt, ...)                                                                      \
  do {                                                                                                \
    if (nDebugLevel != 0)                                                                             \
      DebugLogPrintf(0x80000000u + (level), "", "", "[%s:%d] %s " fmt, __FILE_NAME__, __LINE__, \
                     __func__ __VA_OPT__(, ) __VA_ARGS__);                                            \
  } while (0)

struct PHRParam {
  uint8_t colorMode;
  uint8_t bgGray;
  uint8_t bgR, bgG, bgB;
  uint8_t* colorMap;
  uint8_t* bgMap;
  uint8_t* bridgedMap;
  int32_t notWhiteBG;
  int32_t borderTop;
  int32_t borderBottom;
  int32_t borderLeft;
  int32_t borderRight;
};

struct PHRHoleBox {
  int32_t left, top, right, bottom;
  int32_t score;
};

struct PHRDoubleHoleBox {
  int32_t left1, top1, right1, bottom1;
  int32_t left2, top2, right2, bottom2;
  int32_t score;
};

struct PHRPoint {
  int32_t x, y;
};

struct PHRPointSet {
  int32_t* offsets;
  PHRPoint* points;
  int32_t count;
};

enum {
  PHR_RING_FULL = 0,
  PHR_RING_TOP,
  PHR_RING_BOTTOM,
  PHR_RING_LEFT,
  PHR_RING_RIGHT,
  PHR_DISC_FULL,
  PHR_DISC_TOP,
  PHR_DISC_BOTTOM,
  PHR_DISC_LEFT,
  PHR_DISC_RIGHT,
  PHR_SET_COUNT
};

struct PHRCirclePattern {
  PHRPointSet set[PHR_SET_COUNT];
};

/* Entries 20..90 by diameter; offsets are laid out for rows of `width`. */
struct PHRCircleTable {
  PHRCirclePattern entry[PHR_TABLE_MAX + 1];
  int32_t* offsetStore;
  PHRPoint* pointStore;
  int32_t width;
};

/* What the candidate extraction hands the drivers. */
struct PHRHoleLists {
  PHRHoleBox* circleHoles;
  int32_t nCircleHole;
  PHRHoleBox* squareHoles;
  int32_t nSquareHole;
  PHRDoubleHoleBox* doubleHoles;
  int32_t nDoublePunchHole;
  PHRHoleBox* ellipseHoles;
  int32_t nEllipseHole;
  uint8_t bgGray;
  SCContourSet contours;
};

/* ---- drivers ---- */
int32_t PHRPunchHoleRemoval(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, uint16_t Resolution,
                            uint8_t SrcColorMode, uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB,
                            int32_t SensitiveLevel, uint8_t** pDes);
int32_t PHRPunchHoleDetection(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, uint16_t Resolution,
                              uint8_t SrcColorMode, uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB,
                              int32_t SensitiveLevel, PHRBoxBuffer* pBoxBuffer);
int32_t PHRPunchHoleRepair(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, uint16_t Resolution,
                           uint8_t SrcColorMode, uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB,
                           int32_t SensitiveLevel, PHRBoxBuffer* pBoxBuffer, uint8_t** pDes);
int32_t PHRPunchHoleRemovalFloodFill(const uint8_t* pSrc, const uint8_t* pGray, int32_t ImageWidth,
                                     int32_t ImageHeight, uint16_t Resolution, uint8_t SrcColorMode,
                                     uint8_t BGColorR, uint8_t BGColorG, uint8_t BGColorB, int32_t SensitiveLevel,
                                     uint8_t** pDes);
/* A proxy box to page pixels, in place (widened by the background's margin). */
void PHRConvertHoleBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, uint16_t Resolution,
                       uint8_t bgGray);

/* ---- border masks ---- */
int32_t PHRMakeBackgroundMap(const uint8_t* proxy, int32_t width, int32_t height, uint8_t colorMode,
                             PHRParam param);
int32_t PHRMakeGrayAndColorMap(uint8_t* rgb, int32_t width, int32_t height, uint8_t** gray, PHRParam param);
int32_t PHRBridgeBackgroundToEdges(const uint8_t* edgeMask, int32_t width, int32_t height, PHRParam param);

/* ---- candidate extraction ---- */
int32_t PHRLocateHoles(const uint8_t* src, int32_t W, int32_t H, uint16_t Resolution, uint8_t colorMode,
                       uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t SensitiveLevel, PHRHoleLists* lists);
void PHRReleaseHoleLists(PHRHoleLists* lists);
int32_t PHRBuildCircleTable(PHRCircleTable* table, int32_t width);
void PHRFreeCircleTable(PHRCircleTable* table);
/* The squared Sobel magnitudes of the interior of a gray plane (border 0)
 * and their most frequent value (lowest on a tie, 0 with no interior). */
int32_t PHRGradientMode(const uint8_t* gray, int32_t width, int32_t height, int32_t* gradient, int32_t* histogram);
/* The record of a page's proxy: its size (-4003 beyond 2^28 pixels) and
 * the bands, background colour and gray. Planes are left null. */
int32_t PHRSetupParam(int32_t W, int32_t H, uint16_t Resolution, uint8_t colorMode, uint8_t bgR, uint8_t bgG,
                      uint8_t bgB, PHRParam* param, int32_t* Wp, int32_t* Hp);
/* Edge mask of the gray proxy: gradient rule (with the bright-paper rule on
 * a dark backing), closed in the bands, bridged map on a mid-gray backing. */
int32_t PHRMakeEdgeMask(const uint8_t* gray, int32_t Wp, int32_t Hp, PHRParam param, uint8_t* edgeMask,
                        int32_t* mode);
/* Drops contours reaching into the interior and those PHRIsBadContour refuses. */
void PHRFilterContours(SCContourSet* set, const PHRParam& param);
int32_t PHRIsBadContour(const SCContour* contour);
int32_t PHRIsRectilinearContour(const SCContour* contour);

/* ---- fill ---- */
int32_t PHRRepairHoles(uint8_t* image, int32_t W, int32_t H, uint16_t Resolution, uint8_t colorMode,
                       const PHRHoleBox* circleHoles, int32_t nCircleHole, const PHRHoleBox* squareHoles,
                       int32_t nSquareHole, const PHRDoubleHoleBox* doubleHoles, int32_t nDoublePunchHole,
                       const PHRHoleBox* ellipseHoles, int32_t nEllipseHole);
void PHRFillMaskedPixels(uint8_t* image, int32_t W, uint8_t colorMode, const uint8_t* mask, int32_t a,
                         uint32_t* up, uint32_t* down, uint32_t* left, uint32_t* right, int32_t regionLeft,
                         int32_t regionTop, int32_t regionRight, int32_t regionBottom, int32_t Wr, int32_t Hr);
uint32_t PHRBlend4Gray(uint32_t dUp, uint32_t dDown, uint32_t dLeft, uint32_t dRight, uint32_t sUp, uint32_t sDown,
                       uint32_t sLeft, uint32_t sRight);
void PHRBlend4Color(uint32_t dUp, uint32_t dDown, uint32_t dLeft, uint32_t dRight, const uint8_t* sUp,
                    const uint8_t* sDown, const uint8_t* sLeft, const uint8_t* sRight, uint8_t* out);
uint32_t PHRBlend2Gray(uint32_t d1, uint32_t d2, uint32_t s1, uint32_t s2);
uint32_t PHRBlend3Gray(uint32_t d1, uint32_t d2, uint32_t d3, uint32_t s1, uint32_t s2, uint32_t s3);
void PHRBlend2Color(uint32_t d1, uint32_t d2, const uint8_t* s1, const uint8_t* s2, uint8_t* out);
void PHRBlend3Color(uint32_t d1, uint32_t d2, uint32_t d3, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3,
                    uint8_t* out);
struct PHRLabeledHole {
  int32_t left, top, right, bottom;
  int32_t label;
};
int32_t PHRRepairLabeledHoles(uint8_t* image, const int32_t* labelMap, const int32_t* grownMap, int32_t W, int32_t H,
                              uint16_t Resolution, uint8_t colorMode, const PHRLabeledHole* records, int32_t count);

/* ---- shape classification ---- */
int32_t PHRDetectHoles(const uint8_t* gray, uint8_t* edgeMask, int32_t W, int32_t H, uint8_t bgGray,
                       int32_t SensitiveLevel, int32_t borderTop, int32_t borderBottom, int32_t borderLeft,
                       int32_t borderRight, const SCContourSet* contours, const PHRCircleTable* table,
                       PHRHoleBox* circleHoles, int32_t* nCircleHole, PHRHoleBox* squareHoles, int32_t* nSquareHole,
                       PHRDoubleHoleBox* doubleHoles, int32_t* nDoublePunchHole, PHRHoleBox* ellipseHoles,
                       int32_t* nEllipseHole, PHRParam param);
/* Weights and thresholds by backing (light above 70) and sensitivity. */
struct PHRDetectParams {
  int32_t A, B;    /* square, circle, double */
  int32_t Ae, Be;  /* ellipse */
  int32_t T;       /* single shapes */
  int32_t R;       /* strong row members */
  int32_t bonus;   /* alignment */
  int32_t F;       /* final */
};
PHRDetectParams PHRChooseDetectParams(uint8_t bgGray, int32_t SensitiveLevel);
/* A row of n boxes with k strong circles and q strong squares: 0 none,
 * 1 its squares, 2 its circles. */
int32_t PHRDecideRow(int32_t n, int32_t k, int32_t q, int64_t circleSum, int64_t squareSum);
enum { PHR_SHAPE_ELLIPSE = 1, PHR_SHAPE_DOUBLE = 2, PHR_SHAPE_CIRCLE = 3 };
/* The single-shape fits to try, in order, for scores e, d, c and threshold T. */
int32_t PHRSingleShapeOrder(int32_t e, int32_t d, int32_t c, int32_t T, int order[3]);
/* Alignment bonus, overlap penalty and removal below F of the four lists. */
void PHRPruneHoles(PHRHoleBox* circleHoles, int32_t* nCircleHole, PHRHoleBox* squareHoles, int32_t* nSquareHole,
                   PHRDoubleHoleBox* doubleHoles, int32_t* nDoublePunchHole, PHRHoleBox* ellipseHoles,
                   int32_t* nEllipseHole, int32_t F, int32_t bonus, int32_t borderTop, int32_t borderBottom,
                   int32_t borderLeft, int32_t borderRight);
int32_t PHRRegularizeHoleRow(int32_t W, int32_t H, int32_t vertical, PHRHoleBox* row, int32_t* count);
int32_t PHRRegularizeHoleRowIfFive(int32_t W, int32_t H, int32_t vertical, PHRHoleBox* row, int32_t* count);

/* ---- shape tests ---- */
struct PHRBox4 {
  int32_t left, top, right, bottom;
};
int32_t PHRSquareScore(PHRBox4 box, const uint8_t* edgeMask, int32_t W, int32_t A, int32_t B);
int32_t PHRFindSquare(PHRBox4 box, const uint8_t* edgeMask, int32_t W, int32_t H, int32_t A, int32_t B,
                      PHRBox4* fitted);
int32_t PHRCircleScore(int32_t x, int32_t y, int32_t n, const PHRCircleTable* table, const uint8_t* edgeMask,
                       int32_t W, int32_t d, int32_t e, int32_t A, int32_t B);
/* The searches' patterns (the runs of the table's sets), made once for a
 * table and plane width and shared by the searches of one page; a search
 * given none, or patterns of another table or width, makes its own. */
struct PHRSearchPatterns;
struct PHRSearchPatternsDeleter {
  void operator()(PHRSearchPatterns* p) const;
};
using PHRSearchPatternsPtr = std::unique_ptr<PHRSearchPatterns, PHRSearchPatternsDeleter>;
/* Null when out of memory; the searches then make their own. */
PHRSearchPatternsPtr PHRMakeSearchPatterns(const PHRCircleTable* table, int32_t W);
int32_t PHRFindCircle(PHRBox4 box, const PHRCircleTable* table, int32_t nMin, int32_t nMax, const uint8_t* edgeMask,
                      int32_t W, int32_t H, int32_t A, int32_t B, PHRBox4* fitted,
                      PHRSearchPatterns* patterns = nullptr);
int32_t PHRDoubleCircleScore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t n, const PHRCircleTable* table,
                             uint8_t* edgeMask, int32_t W, int32_t A, int32_t B);
int32_t PHRFindDoubleCircle(PHRBox4 box, const PHRCircleTable* table, uint8_t* edgeMask, int32_t W, int32_t H,
                            int32_t A, int32_t B, PHRBox4* fitted1, PHRBox4* fitted2,
                            PHRSearchPatterns* patterns = nullptr);
int32_t PHRHalfCircleScore(int32_t x, int32_t y, int32_t n, const PHRCircleTable* table, int32_t kind,
                           const uint8_t* edgeMask, int32_t W, int32_t A, int32_t B);
int32_t PHREllipseScore(PHRBox4 box, const PHRCircleTable* table, const uint8_t* edgeMask, int32_t W, int32_t H,
                        int32_t A, int32_t B);
int32_t PHRFindEllipse(PHRBox4 box, const PHRCircleTable* table, const uint8_t* edgeMask, int32_t W, int32_t H,
                       int32_t A, int32_t B, PHRBox4* fitted, PHRSearchPatterns* patterns = nullptr);
int32_t PHRCheckSquareInterior(PHRBox4 box, const uint8_t* gray, int32_t W, const PHRParam& param);
int32_t PHRCheckCircleInterior(PHRBox4 box, const PHRCircleTable* table, const uint8_t* gray, int32_t W,
                               const PHRParam& param);
int32_t PHRCheckDoubleInterior(PHRBox4 box1, PHRBox4 box2, const PHRCircleTable* table, uint8_t* edgeMask,
                               const uint8_t* gray, int32_t W, const PHRParam& param);
int32_t PHRCheckEllipseInterior(PHRBox4 box, const PHRCircleTable* table, const uint8_t* gray, int32_t W,
                                const PHRParam& param);
void PHRSetBoxBits(PHRBox4 box, uint8_t bits, uint8_t* plane, int32_t W);
void PHRClearBoxBits(PHRBox4 box, uint8_t bits, uint8_t* plane, int32_t W);
void PHRDrawCircle(PHRBox4 box, const PHRCircleTable* table, uint8_t* image, int32_t W, int32_t R, int32_t G,
                   int32_t B);
void PHRDrawSquare(PHRBox4 box, uint8_t* image, int32_t W, int32_t R, int32_t G, int32_t B);
void PHRDrawEllipse(PHRBox4 box, const PHRCircleTable* table, uint8_t* image, int32_t W, int32_t R, int32_t G,
                    int32_t B);
void PHRDrawDoubleCircle(PHRBox4 box1, PHRBox4 box2, const PHRCircleTable* table, uint8_t* image, int32_t W,
                         int32_t R, int32_t G, int32_t B);

/* ---- second remover ---- */
struct FPHRHoleRecord {
  int32_t left, top, right, bottom;
  int32_t width, height;
  double fill;
  double rim;
};
int32_t FPHRMain(const uint8_t* pSrc, int32_t ImageWidth, int32_t ImageHeight, int32_t XRes, int32_t YRes,
                 int32_t ScanMode, int32_t BGColor, uint8_t** pDes);
int32_t FPHRDetectAtPixel(int32_t x, int32_t y, const uint8_t* dark, int32_t pw, int32_t ph, const int32_t* large,
                          const int32_t* small, FPHRHoleRecord* rects, int32_t* nRects, FPHRHoleRecord* smallCircles,
                          int32_t* nSmall, FPHRHoleRecord* largeCircles, int32_t* nLarge);
int32_t FPHRHoleRepair(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height,
                       uint8_t* image, int32_t ImageWidth, int32_t ImageHeight, int32_t bitsPerPixel);
void FPHRDrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height, uint8_t R,
                  uint8_t G, uint8_t B, uint8_t* image, int32_t rowPixels);

#endif
