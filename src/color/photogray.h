/*
 * photogray.h - photo-mode gray enhancement
 *
 *   PhotoGray                 the driver: work image, analysis, tone table
 *   auto_level, highlight_up  tone-table builders
 *   FinalColor                the table applied to the page
 *   SetCrop, IsCrop, PGPageCount
 *                             process-wide crop flag and dump counter
 *   ReduceEnlarge, ShrinkingOri
 *                             the work image (longer side 1000 .. 1999, or
 *                             at least 2000 for small pages)
 *   Initial, CheckEdge, FindMax, ScaleSum
 *                             histogram and level analysis of the work image
 *   MarkOnIt                  hills of the light side of the histogram
 *   CheckWord                 does the picture hold text?
 *   CutCorner, CutCornerBlack pure white / black runs from the four corners
 *   Zooming, Shrinking        line-pointer resizers (no caller)
 *
 * All of it runs on the caller's thread; IsCrop and PGPageCount are plain
 * process-wide values (the library's callers serialise requests).
 */
#ifndef OV_COLOR_PHOTOGRAY_H
#define OV_COLOR_PHOTOGRAY_H

#include <cstdint>

/* Analysis state of one PhotoGray call. */
struct PGAnalysis {
  uint8_t top;
  uint8_t top_highlight;
  uint8_t LevelBeg;
  uint8_t LevelEnd;
  uint8_t OriTop;
  uint8_t OriTopHigh;
  uint64_t insert_h;
  uint64_t nr[256];
  uint8_t table[256];
};

/* Line-pointer image of Zooming and Shrinking. */
struct PGLineImage {
  uint8_t** Data2;
  uint16_t bits;
  uint64_t width;
  uint64_t height;
};

extern int PGPageCount;
extern int IsCrop;

/* 173, or 128 with the customer-model flag. */
int HighlightFloor();

/* Work-image size of a page: new_w x new_h, the factor handed to
 * ReduceEnlarge (negative: enlargement) and the displacement of the
 * tone-table tests. false when the page or its reduction has no pixels. */
bool PGWorkSize(uint64_t width, uint64_t height, uint64_t* pNewW, uint64_t* pNewH, int64_t* pFactor,
                int* pDisplacement);
/* The second-table options of cases B1 and B221b from the dark and the
 * whole sums of the histogram (B1 treats an empty dark part as option 1). */
int PGOptionB1(uint64_t tmp, uint64_t tmp2);
int PGOptionB221b(uint64_t tmp, uint64_t tmp2);
/* Replaces the first analysis of every call (tests reach the decision
 * cases through it); null restores the plain analysis. */
void PGSetAnalysisHook(void (*hook)(PGAnalysis*));

/* 0 on success; 1 when memory runs out (output holds an unchanged copy of
 * input). output and input hold width x height bytes and may be the same. */
int PhotoGray(uint8_t* output, uint8_t* input, uint64_t width, uint64_t height);
void auto_level(uint64_t new_size, uint8_t* table, uint64_t* nr, uint8_t OriTop, uint8_t OriTopHigh, uint8_t top,
                uint8_t top_highlight, int option, int displacement);
void highlight_up(uint8_t* table, uint64_t* nr, int level, uint8_t mode);
void FinalColor(uint8_t* output, const uint8_t* input, const uint8_t* work, const uint8_t* table, int64_t size,
                uint64_t new_size, int option);
void SetCrop(unsigned flag);

int ReduceEnlarge(const uint8_t* input, uint8_t* work, uint64_t width, uint64_t height, uint64_t new_w,
                  uint64_t new_h, int64_t times);
void ShrinkingOri(const uint8_t* in, uint8_t* out, int bits, uint64_t width, uint64_t height, uint64_t* pOutW,
                  uint64_t* pOutH, uint64_t rowStep, uint64_t colStep, int reserve);
void Initial(uint8_t* table, uint64_t* nr, uint8_t* work, uint64_t w, uint64_t h, uint8_t* top,
             uint8_t* top_highlight, uint8_t* LevelBeg, uint8_t* LevelEnd, uint8_t* OriTopHigh, uint8_t* OriTop,
             uint64_t* insert_h, int mode);
void CheckEdge(const uint8_t* work, uint64_t h, uint64_t w, uint64_t* ShiftPixelTop, uint64_t* ShiftPixelDown,
               uint64_t* ShiftPixelLeft, uint64_t* ShiftPixelRight, uint8_t* MainColor, uint8_t* MarkedColor);
void FindMax(const uint64_t* nr, uint8_t* top, uint8_t* top_highlight);
void ScaleSum(const uint64_t* nr, uint64_t* tmp, uint64_t* tmp2);

int MarkOnIt(const uint64_t* nr, int* MarkLow, int* MarkTop, int* WhiteMark, uint8_t top_highlight, uint8_t top);

/* 1 text, 0 none, -1 out of memory. */
int CheckWord(const uint8_t* work, uint64_t w, uint64_t h, uint64_t insert_h, uint8_t level, int option);
int CutCorner(const uint8_t* work, uint64_t Corner[4][2], uint64_t h, uint64_t w);
int CutCornerBlack(const uint8_t* work, uint64_t Corner[4][2], uint64_t h, uint64_t w);

/* 0, or -1 for a refused depth or when the output cannot be allocated. */
int Zooming(const PGLineImage* in, PGLineImage* out, uint64_t rowFactor, uint64_t colFactor, int reserve);
int Shrinking(const PGLineImage* in, PGLineImage* out, uint64_t rowStep, uint64_t colStep, int reserve);

#endif
