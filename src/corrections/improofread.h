/*
 * improofread.h - measurement of a scanned magnification chart
 *
 *   Entry       Proofread_Main
 *   Steps       SetLocalSearchMask, SetInitSeat, InitPreprocess,
 *               ComputeStandardData, ComputeStandardBlockCnt, Creat_Memory,
 *               SettingStandardBlockCnt, PrintPointData, DrawGridLines,
 *               ComputeBlockVariationData (SetTotalBlockCnt,
 *               SetBlockPosition, SetBlockSize, ComputeStandardBlockSize,
 *               SetBlockVariation, GetNewTotalPixelCnt), WriteIMPData,
 *               WriteIMVData, Release_Memory
 *   State       IMProofreadState (process-wide), IMProofreadReset
 *   Test seam   IMProofreadResult, IMProofreadSetObserver
 *
 * The chart is 8-bit gray, packed rows, dark lines 24 mm apart. Results:
 * 0 measured, -4001 no memory, -4002 chart type or resolution not
 * supported, -4003 a chart too small for the searches. The measured tables
 * live for the call only: the writers write nothing.
 */
#ifndef OV_CORRECTIONS_IMPROOFREAD_H
#define OV_CORRECTIONS_IMPROOFREAD_H

#include <cstdint>
#include <vector>

int Proofread_Main(const unsigned char* chart, int width, int height, int ImageChannel, int resolution,
                   unsigned char ChartType);

/* What one measurement found, handed to the observer before the tables are
 * released. The six tables are those of the selected table set (empty when
 * ImageChannel selects none). */
struct IMProofreadResult {
  int Xo = 0, Yo = 0, searchWindow = 0, pitch = 0;
  int X = 0, Y = 0, N = 0, rightEdge = 0, bottomEdge = 0, u = 0;
  int64_t totalPixels = 0;
  std::vector<int32_t> columns, rows, cornerX, cornerY;
  std::vector<int32_t> BIX, BIY, BWX, BHY, HVD, VVD;
};
typedef void (*IMProofreadObserver)(const IMProofreadResult& result);
void IMProofreadSetObserver(IMProofreadObserver fn);

/* Forgets the values kept between calls (origin, edge lines, window and
 * the per-resolution counts). */
void IMProofreadReset();

#endif
