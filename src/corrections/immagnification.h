/*
 * immagnification.h - magnification correction from per-block tables
 *
 *   Page        IM_ImageMagnification      checks, resolution class, paper
 *                                          limits, count file, table probe,
 *                                          planes, feeder height trim
 *   Plane       IM_Revision_OriImage       destination grid, two-band
 *                                          layout, grid dump, block remap
 *               IM_ReadIMPandVData         the six tables and their border
 *                                          adjustments
 *               IM_PrintSCPointData        destination origins marked 0
 *               IM_RemapBlock              one block with its drops and
 *                                          insertions
 *   Files       IM_FileExists, IM_TableFolder
 *   Test seam   IM_SetTableFolder          a folder taken for the library's
 *
 * Results: 0 done (or passed through), -4001 no memory or no output,
 * -4002 scan mode, -4005 no library folder. IM_Revision_OriImage and
 * IM_ReadIMPandVData answer IM_TABLES_UNUSABLE for count or table files
 * that cannot be used safely; the page worker then passes the page through.
 */
#ifndef OV_CORRECTIONS_IMMAGNIFICATION_H
#define OV_CORRECTIONS_IMMAGNIFICATION_H

#include <cstdint>
#include <string>

#define IM_TABLES_UNUSABLE 1
#define IM_MAX_ENTRIES 10000

int IM_ImageMagnification(const uint8_t* pSrc, int InputWidth, int InputHeight, int ScanMode, int Resolution,
                          int AlgorithmID, int CorrectionMode, int ImgSide, uint8_t* pDes, int* pOutWidth,
                          int* pOutHeight);

int IM_Revision_OriImage(const uint8_t* pSrc, uint8_t* pDes, int Resolution, int X, int Y, int SBCW, int SBCH,
                         int N, int width, int height, int tableSet, int CorrectionMode, const std::string& folder,
                         int ImgSide, int resClass);

int IM_ReadIMPandVData(int N, int32_t* BIX, int32_t* BIY, int32_t* BWX, int32_t* BHY, int32_t* HVD, int32_t* VVD,
                       int resClass, int tableSet, int X, int Y, int width, int height, const std::string& folder);

void IM_PrintSCPointData(uint8_t* pDes, int width, int height, const int32_t* destX, const int32_t* destY, int N);

/* One block: source corner (sx, sy), destination corner (dx, dy), walk
 * sizes Wb x Hb, the block's table width and height bwx, bhy, reference
 * sizes Pw x Ph, variations h (columns) and v (rows). */
struct IMBlock {
  int64_t sx, sy, dx, dy;
  int64_t Wb, Hb, bwx, bhy, Pw, Ph;
  int64_t h, v;
};
void IM_RemapBlock(const uint8_t* src, uint8_t* dst, int width, int height, const IMBlock& b);

/* Two-band layout: rows of the lower band (110 mm, or 120 mm for ImgSide
 * not 0) and a band's variation in rows from parts per 100,000. */
int64_t IM_LowerBandRows(int Resolution, int ImgSide);
int32_t IM_BandVariation(int32_t vvd, int64_t rows);

int IM_FileExists(const char* path);

/* The folder the table files are read from, ending in '/'; empty when the
 * library's folder cannot be found. */
std::string IM_TableFolder();
/* Tests only: read the table files from this folder (null: the library's). */
void IM_SetTableFolder(const char* folder);

#endif
