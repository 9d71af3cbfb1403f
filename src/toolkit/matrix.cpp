/*
 * matrix.cpp - buffers, one-block matrices and subsampling converters
 *
 *   Buffers         OVAlloc*Buffer, OVAllocBytes, OVAllocLongArray
 *   Matrices        OVAlloc*Matrix
 *   Row views       OVByteRowView, OVIntRowView, OVLongRowView
 *   Release         OVFree*
 *   Converters      OVGetBit, OVSubsample*, OVRGBToGray, OV1BitTo*
 *   Thresholds      OVAutoThresholdGray/RGB, OVGrayToBinaryMatrix,
 *                   OVRGBToBinaryMatrix
 *
 * Two sampling grids are part of the converters' results. The bottom-right
 * grid (OVSubsampleGray, OVSubsampleRGB, OVSubsampleRGBToGray,
 * OVSubsampleToGrayByMode, OVSubsample1BitToBinaryMatrix) takes the source's
 * last row and column for the last output row and column and drops what
 * does not fill a whole step at the top and left; the top-left grid (the
 * other converters and the thresholds) takes row r x step, column c x step.
 *
 * The automatic threshold looks for the first sparse level (below 0.16 % of
 * the samples) at or beyond the mean level of the dominant quarter of the
 * histogram: upwards when the darkest quarter dominates, downwards
 * otherwise.
 *
 * Block sizes are computed in 64 bits; a size that does not fit below 4 GiB
 * is refused like a failed allocation.
 */
#include "toolkit/matrix.h"

#include <cstring>

#include "frame/memory.h"

namespace {

/* Zero-filled block of count elements of size bytes; null when the size
 * does not fit or memory runs out. */
void* ZeroBlock(uint64_t count, uint64_t size) {
  // The limit is divided by size rather than count multiplied by it, so the test itself cannot
  // wrap. With 8-byte elements 536870911 passes and 536870912, exactly 4 GiB, is refused. The
  // check for size 0 only guards the division.
  if (size != 0 && count > UINT64_C(0xFFFFFFFF) / size) return nullptr;
  return AllocateMemory(nullptr, count * size, OV_ALLOC_ZEROFILL);
}

// Zero-filled array of n elements. n is 64 bits wide so that both the int and the uint32_t callers
// fit without changing sign. *ppOut is written only on success, so a caller's old pointer survives
// a 0 result.
template <class T>
int AllocBuffer(int64_t n, T** ppOut) {
  if (n < 0 || ppOut == nullptr) return 0;
  void* p = ZeroBlock(static_cast<uint64_t>(n), sizeof(T));
  if (p == nullptr) return 0;
  *ppOut = static_cast<T*>(p);
  return 1;
}

// Matrix in a single block: first the table of row pointers, then the rows, packed without
// padding. One release of the table therefore frees the elements too, and table[0] can be walked
// across all rows x cols elements.
template <class T>
int AllocMatrix(int64_t rows, int64_t cols, T*** pppOut) {
  if (rows < 0 || cols < 0 || pppOut == nullptr) return 0;
  // Each row costs one table entry plus its elements. With 8-byte pointers, 3 rows of 5 bytes take
  // 3 x 13 = 39 bytes: the table fills bytes 0 to 23 and the rows start at 24, 29 and 34.
  const uint64_t perRow = sizeof(T*) + static_cast<uint64_t>(cols) * sizeof(T);
  void* block = ZeroBlock(static_cast<uint64_t>(rows), perRow);
  if (block == nullptr) return 0;
  T** table = static_cast<T**>(block);
  uint8_t* first = static_cast<uint8_t*>(block) + static_cast<uint64_t>(rows) * sizeof(T*);
  for (int64_t i = 0; i < rows; ++i)
    table[i] = reinterpret_cast<T*>(first + static_cast<uint64_t>(i) * static_cast<uint64_t>(cols) * sizeof(T));
  *pppOut = table;
  return 1;
}

// Builds a table of row pointers into an image the caller keeps; no pixels are copied. The view is
// valid only as long as that image, and writes through it change the image. The view's width is
// not stored, so the user of the table has to carry viewCols along.
template <class T>
int RowView(T* pImage, int imageRows, int stride, T*** pppOut, int viewRows, int viewCols, int firstRow,
            int firstCol) {
  if (pImage == nullptr || pppOut == nullptr || viewRows < 0) return 0;
  // Both products are taken in 64 bits, as two large int factors could overflow. stride counts
  // elements of T, not bytes, here and in the pointer arithmetic below.
  if (static_cast<int64_t>(imageRows) * stride < static_cast<int64_t>(viewRows) * viewCols) return 0;
  void* block = ZeroBlock(static_cast<uint64_t>(viewRows), sizeof(T*));
  if (block == nullptr) return 0;
  T** table = static_cast<T**>(block);
  // With stride 100, firstRow 2 and firstCol 5, row 0 of the view points at element 205 and row 1
  // at element 305.
  for (int i = 0; i < viewRows; ++i)
    table[i] = pImage + (static_cast<int64_t>(firstRow) + i) * stride + firstCol;
  *pppOut = table;
  return 1;
}

// Takes the address of the caller's pointer and frees the block it holds. A null address is
// accepted, and the answer is 1 in either case. This helper does not reset the caller's pointer,
// so treat it as dead afterwards.
template <class T>
int FreeHeld(T* pp) {
  if (pp != nullptr) FreeMemory(*pp);
  return 1;
}

// Weighted gray in 16-bit fixed point. The weights add up to 65536, so white stays exactly 255 and
// the result cannot exceed a byte; the shift truncates, so pure red gives 76 (76.24 before the
// shift).
inline uint8_t GrayOf(int r, int g, int b) { return static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b) >> 16); }

/* Output block of rows x cols bytes for a converter. */
uint8_t* OutBlock(uint64_t rows, uint64_t cols, uint64_t bytesPerPixel = 1) {
  // Bounds rows x cols before they are multiplied; ZeroBlock then bounds the product times
  // bytesPerPixel. Both steps are needed, since ZeroBlock would only see a product that had
  // already wrapped.
  if (cols != 0 && rows > UINT64_C(0xFFFFFFFF) / cols) return nullptr;
  return static_cast<uint8_t*>(ZeroBlock(rows * cols, bytesPerPixel));
}

/* Bottom-right grid: source index of output index k of count n. */
inline uint64_t FromEnd(uint64_t length, uint64_t n, uint64_t k, uint64_t step) {
  // For length 10 and step 3, n is 3 and the indices are 3, 6 and 9. With n = length / step and k
  // below n the result is never less than step - 1, so the unsigned subtraction does not wrap.
  return (length - 1) - (n - 1 - k) * step;
}

/* Bit of pixel column x of a 1-bit row: 1 when set. */
inline int BitAt(const uint8_t* row, uint64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Sample counts per level, with the total n kept as a double because it serves only as the divisor
// for shares. A default histogram has n = 0, which stands for refused or empty input.
struct Histogram {
  uint32_t h[256] = {};
  double n = 0;
};

/* The sparse-level walk over a histogram with four bands (band k covers
 * levels lo[k]..hi[k]). */
uint8_t ThresholdFromHistogram(const Histogram& hist, const int lo[4], const int hi[4]) {
  // 64-bit sums, because a level's 32-bit count times a level of up to 255 would not fit in 32
  // bits.
  uint64_t count[4] = {}, weighted[4] = {};
  for (int b = 0; b < 4; ++b)
    for (int i = lo[b]; i <= hi[b]; ++i) {
      count[b] += hist.h[i];
      weighted[b] += static_cast<uint64_t>(hist.h[i]) * i;
    }
  // Mean level of one band, truncated to an integer; an empty band gives 0 instead of a division
  // by zero.
  auto mean = [&](int b) { return count[b] ? static_cast<int>(weighted[b] / count[b]) : 0; };
  const double n = hist.n;
  // Ties go to the darkest band, so an empty histogram, with four counts of 0, also takes this
  // branch.
  if (count[0] >= count[1] && count[0] >= count[2] && count[0] >= count[3]) {
    const int m = mean(0);
    uint64_t cum = 0;
    double prev = 0;
    for (int i = 0; i < 256; ++i) {
      cum += hist.h[i];
      const double f = static_cast<double>(cum) / n;
      // f - prev is the share of level i alone, which is why prev must also be updated below the
      // mean. Say the mean is 20, levels 20 to 29 hold 50 of 10000 samples each and level 30 holds
      // 10: the share at 30 is 0.001, so 30 is returned.
      if (i >= m && f - prev < 0.0016) return static_cast<uint8_t>(i);
      prev = f;
    }
    // Reached when no level from the mean up is sparse, and also for n = 0: 0 / 0 is not a number,
    // so the comparison above never holds. Empty input therefore yields 64.
    return 64;
  }
  // Among the three brighter bands a tie goes to the darker one.
  int band = 3;
  if (count[1] >= count[2] && count[1] >= count[3]) band = 1;
  else if (count[2] >= count[3]) band = 2;
  const int m = mean(band);
  uint64_t cum = 0;
  double prev = 0;
  for (int i = 255; i >= 0; --i) {
    cum += hist.h[i];
    const double g = static_cast<double>(cum) / n;
    // The same test walking down: cum now gathers the levels from 255 to i, and the difference is
    // again the share of level i alone. The walk starts at 255 but can only stop at or below the
    // band's mean.
    if (i <= m && g - prev < 0.0016) return static_cast<uint8_t>(i);
    prev = g;
  }
  // With no sparse level found, the answer is the highest level below the dominant band, which
  // leaves that whole band above the threshold.
  return band == 1 ? 63 : band == 2 ? 127 : 191;
}

/* Top-left grid histogram; channels 1 (gray) or 3 (mean of R, G, B). */
Histogram SampleHistogram(const uint8_t* pSrc, uint64_t width, uint64_t height, int rowStep, int colStep, int ch) {
  Histogram hist;
  // Refused input gives an empty histogram, not an error, so the threshold functions answer 64 for
  // it.
  if (pSrc == nullptr || rowStep < 1 || colStep < 1) return hist;
  // The division rounds down: 10 rows at step 3 give rows 0, 3 and 6, and row 9 is not sampled. A
  // step larger than the image gives no samples at all.
  const uint64_t nr = height / static_cast<uint64_t>(rowStep), nc = width / static_cast<uint64_t>(colStep);
  for (uint64_t r = 0; r < nr; ++r) {
    // Rows are taken as packed, width x ch bytes each; an image with padded lines would be sampled
    // at shifted positions.
    const uint8_t* row = pSrc + r * rowStep * width * ch;
    for (uint64_t c = 0; c < nc; ++c) {
      const uint8_t* p = row + c * colStep * ch;
      const int v = ch == 1 ? p[0] : (p[0] + p[1] + p[2]) / 3;
      ++hist.h[v];
    }
  }
  hist.n = static_cast<double>(nr * nc);
  return hist;
}

const int kGrayLo[4] = {0, 64, 128, 192}, kGrayHi[4] = {63, 127, 191, 255};
// Level 128 belongs to the second band here but to the third in the gray tables. Each pair of
// tables must cover 0 to 255 without gaps or overlap, or samples would be lost or counted twice.
const int kRgbLo[4] = {0, 64, 129, 192}, kRgbHi[4] = {63, 128, 191, 255};

// Shared body of the gray and RGB thresholding. A threshold of 0 asks for the automatic one, so a
// fixed threshold of 0 cannot be requested. *pppOut is set only once the matrix is filled.
int ToBinaryMatrix(const uint8_t* pSrc, uint8_t*** pppOut, uint64_t width, uint64_t height, uint8_t threshold,
                   int16_t rowStep, int16_t colStep, int ch) {
  if (pSrc == nullptr || pppOut == nullptr || rowStep < 1 || colStep < 1) return 0;
  const uint64_t nr = height / static_cast<uint64_t>(rowStep), nc = width / static_cast<uint64_t>(colStep);
  // The matrix allocator takes int sizes, so larger grids are refused before the casts.
  if (nr > INT32_MAX || nc > INT32_MAX) return 0;
  // The automatic threshold uses the same steps, and for RGB the same plain channel mean, as the
  // loop below. Keep the two in agreement, or the level would be measured on other values than it
  // is applied to.
  if (threshold == 0)
    threshold = ch == 1 ? OVAutoThresholdGray(pSrc, width, height, rowStep, colStep)
                        : OVAutoThresholdRGB(pSrc, width, height, rowStep, colStep);
  uint8_t** m = nullptr;
  if (!OVAllocByteMatrix(static_cast<int>(nr), static_cast<int>(nc), &m)) return 0;
  for (uint64_t r = 0; r < nr; ++r) {
    const uint8_t* row = pSrc + r * rowStep * width * ch;
    for (uint64_t c = 0; c < nc; ++c) {
      const uint8_t* p = row + c * colStep * ch;
      const int v = ch == 1 ? p[0] : (p[0] + p[1] + p[2]) / 3;
      // The comparison is strict: a sample equal to the threshold becomes 0.
      m[r][c] = v > threshold ? 1 : 0;
    }
  }
  *pppOut = m;
  return 1;
}

}  // namespace

int OVAllocBytes(uint32_t n, uint8_t** ppOut) { return AllocBuffer<uint8_t>(n, ppOut); }
// Negative sizes are refused before the cast, as -1 would otherwise turn into a request for
// 4294967295 bytes.
int OVAllocByteBuffer(int n, uint8_t** ppOut) { return n < 0 ? 0 : OVAllocBytes(static_cast<uint32_t>(n), ppOut); }
int OVAllocShortBuffer(int n, int16_t** ppOut) { return AllocBuffer<int16_t>(n, ppOut); }
int OVAllocIntBuffer(int n, int32_t** ppOut) { return AllocBuffer<int32_t>(n, ppOut); }
int OVAllocLongBuffer(int n, int64_t** ppOut) { return AllocBuffer<int64_t>(n, ppOut); }
int OVAllocLongArray(int n, int64_t** ppOut) { return OVAllocLongBuffer(n, ppOut); }
int OVAllocLongBuffer2(int n, int64_t** ppOut) { return OVAllocLongBuffer(n, ppOut); }

int OVAllocByteMatrix(int rows, int cols, uint8_t*** pppOut) { return AllocMatrix<uint8_t>(rows, cols, pppOut); }
int OVAllocIntMatrix(int rows, int cols, int32_t*** pppOut) { return AllocMatrix<int32_t>(rows, cols, pppOut); }
int OVAllocLongMatrix(int rows, int cols, int64_t*** pppOut) { return AllocMatrix<int64_t>(rows, cols, pppOut); }
int OVAllocLongMatrix2(int rows, int cols, int64_t*** pppOut) { return OVAllocLongMatrix(rows, cols, pppOut); }
int OVAllocLongMatrixU(int rows, uint32_t cols, int64_t*** pppOut) { return AllocMatrix<int64_t>(rows, cols, pppOut); }

// The unnamed int parameter is ignored; viewRows and viewCols go into the size check, and only
// viewRows sets the table's length.
int OVByteRowView(uint8_t* pImage, int imageRows, int stride, uint8_t*** pppOut, int viewRows, int viewCols, int,
                  int firstRow, int firstCol) {
  return RowView(pImage, imageRows, stride, pppOut, viewRows, viewCols, firstRow, firstCol);
}
int OVIntRowView(int32_t* pImage, int imageRows, int stride, int32_t*** pppOut, int viewRows, int viewCols, int,
                 int firstRow, int firstCol) {
  return RowView(pImage, imageRows, stride, pppOut, viewRows, viewCols, firstRow, firstCol);
}
int OVLongRowView(int64_t* pImage, int imageRows, int stride, int64_t*** pppOut, int viewRows, int viewCols, int,
                  int firstRow, int firstCol) {
  return RowView(pImage, imageRows, stride, pppOut, viewRows, viewCols, firstRow, firstCol);
}

// One call releases a whole matrix, because AllocMatrix puts the table and the elements in the
// same block.
int OVFreeByteMatrix(uint8_t*** ppp) { return FreeHeld(ppp); }
int OVFreeLongMatrix(int64_t*** ppp) { return FreeHeld(ppp); }
int OVFreeByteBuffer(uint8_t** pp) { return FreeHeld(pp); }
int OVFreeIntBuffer(int32_t** pp) { return FreeHeld(pp); }
int OVFreeLongArray(int64_t** pp) { return FreeHeld(pp); }
int OVFreeLongBuffer(int64_t** pp) { return FreeHeld(pp); }
int OVFreeShortBuffer(int16_t** pp) { return FreeHeld(pp); }
int OVFreeLongBuffer2(int64_t** pp) { return FreeHeld(pp); }
int OVFreeIntMatrix(int32_t*** ppp) { return FreeHeld(ppp); }
int OVFreeLongMatrix2(int64_t*** ppp) { return FreeHeld(ppp); }
int OVFreeLongMatrixU(int64_t*** ppp) { return FreeHeld(ppp); }
// Frees the pointer table only; the image it points into stays with its owner.
int OVFreeRowView(void** pp) { return FreeHeld(pp); }

// Bit 0 is the lowest bit, the reverse of BitAt, where column 0 is the highest: in 0x80 the set
// bit is number 7 here but column 0 there. Only the low three bits of bitNumber count, so 8 means
// 0.
int OVGetBit(int bitNumber, uint8_t byte) { return (byte >> (bitNumber & 7)) & 1; }

namespace {

/* The bottom-right grid: (rows / step) x (cols / step) output pixels of
 * outBytes bytes each; put(out pixel, source row, source column) fills one.
 * Null when the block cannot be had. */
template <class Put>
uint8_t* SampleGrid(uint64_t rows, uint64_t cols, int step, uint64_t outBytes, uint64_t* pOutRows, uint64_t* pOutCols,
                    Put put) {
  // Callers must have checked that step is at least 1, as it is a divisor here. The output sizes
  // are written only on success.
  const uint64_t s = static_cast<uint64_t>(step);
  const uint64_t nr = rows / s, nc = cols / s;
  uint8_t* out = OutBlock(nr, nc, outBytes);
  if (out == nullptr) return nullptr;
  for (uint64_t r = 0; r < nr; ++r) {
    const uint64_t sr = FromEnd(rows, nr, r, s);
    for (uint64_t c = 0; c < nc; ++c) put(out + (r * nc + c) * outBytes, sr, FromEnd(cols, nc, c, s));
  }
  *pOutRows = nr;
  *pOutCols = nc;
  return out;
}

}  // namespace

// rowLength serves as both width and line distance, so any padding bytes in a line would be
// sampled as pixels. The results go through locals, leaving the caller's outputs untouched on
// failure.
int OVSubsampleGray(const uint8_t* pSrc, uint64_t rows, uint64_t rowLength, char** ppOut, uint64_t* pOutRows,
                    uint64_t* pOutCols, int step) {
  if (pSrc == nullptr || ppOut == nullptr || pOutRows == nullptr || pOutCols == nullptr || step < 1) return 0;
  uint64_t nr = 0, nc = 0;
  uint8_t* out = SampleGrid(rows, rowLength, step, 1, &nr, &nc, [&](uint8_t* o, uint64_t sr, uint64_t sc) {
    *o = pSrc[sr * rowLength + sc];
  });
  if (out == nullptr) return 0;
  /* The top-left pixel repeats the next one (kept: later decisions were
   * tuned on it). */
  if (nr * nc >= 2) out[0] = out[1];
  *ppOut = reinterpret_cast<char*>(out);
  *pOutRows = nr;
  *pOutCols = nc;
  return 1;
}

int OVSubsampleRGB(const uint8_t* pSrc, uint64_t rows, uint64_t width, char** ppOut, uint64_t* pOutRows,
                   uint64_t* pOutCols, int step) {
  if (pSrc == nullptr || ppOut == nullptr || pOutRows == nullptr || pOutCols == nullptr || step < 1) return 0;
  uint64_t nr = 0, nc = 0;
  uint8_t* out = SampleGrid(rows, width, step, 3, &nr, &nc, [&](uint8_t* o, uint64_t sr, uint64_t sc) {
    // Copies the three bytes as they stand, so the output keeps the source's channel order.
    memcpy(o, pSrc + sr * width * 3 + sc * 3, 3);
  });
  if (out == nullptr) return 0;
  *ppOut = reinterpret_cast<char*>(out);
  *pOutRows = nr;
  *pOutCols = nc;
  return 1;
}

int OVRGBToGray(const uint8_t* pSrc, char** ppOut, int width, int height) {
  if (pSrc == nullptr || ppOut == nullptr || width < 0 || height < 0) return 0;
  uint8_t* out = OutBlock(static_cast<uint64_t>(height), static_cast<uint64_t>(width));
  if (out == nullptr) return 0;
  // Multiplied in 64 bits, since width x height may exceed an int even where the block still fits.
  const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  for (uint64_t i = 0; i < n; ++i) out[i] = GrayOf(pSrc[3 * i], pSrc[3 * i + 1], pSrc[3 * i + 2]);
  *ppOut = reinterpret_cast<char*>(out);
  return 1;
}

namespace {

// pixelBytes is the distance between pixels and first the offset of the first colour byte within
// one. The arguments name width before height, while SampleGrid expects rows first, so the two are
// swapped on the way in and out.
int SubsampleToGray(const uint8_t* pSrc, char** ppOut, uint64_t width, uint64_t height, uint64_t* pOutWidth,
                    uint64_t* pOutHeight, int step, int pixelBytes, int first) {
  if (pSrc == nullptr || ppOut == nullptr || pOutWidth == nullptr || pOutHeight == nullptr || step < 1) return 0;
  uint64_t nr = 0, nc = 0;
  uint8_t* out = SampleGrid(height, width, step, 1, &nr, &nc, [&](uint8_t* o, uint64_t sr, uint64_t sc) {
    const uint8_t* p = pSrc + sr * width * pixelBytes + sc * pixelBytes + first;
    *o = GrayOf(p[0], p[1], p[2]);
  });
  if (out == nullptr) return 0;
  *ppOut = reinterpret_cast<char*>(out);
  *pOutWidth = nc;
  *pOutHeight = nr;
  return 1;
}

}  // namespace

int OVSubsampleRGBToGray(const uint8_t* pSrc, char** ppOut, uint64_t width, uint64_t height, uint64_t* pOutWidth,
                         uint64_t* pOutHeight, int step) {
  return SubsampleToGray(pSrc, ppOut, width, height, pOutWidth, pOutHeight, step, 3, 0);
}

// Picks the pixel layout from the scan mode: 3 bytes, 4 bytes with the last one skipped, or 4
// bytes with the first one skipped. Success is 1 and a refused or failed conversion 0, but a null
// pNi or another mode gives an ERR_ code, so test for 1.
int OVSubsampleToGrayByMode(const uint8_t* pSrc, char** ppOut, uint64_t width, uint64_t height,
                            uint64_t* pOutWidth, uint64_t* pOutHeight, int step, const NIDATA* pNi) {
  if (pNi == nullptr) return ERR_BADVALUE;
  switch (pNi->InImage.ScanMode) {
    case OV_MODE_COLOR: return SubsampleToGray(pSrc, ppOut, width, height, pOutWidth, pOutHeight, step, 3, 0);
    case OV_MODE_COLOR32: return SubsampleToGray(pSrc, ppOut, width, height, pOutWidth, pOutHeight, step, 4, 0);
    case OV_MODE_COLOR32R: return SubsampleToGray(pSrc, ppOut, width, height, pOutWidth, pOutHeight, step, 4, 1);
    default: return ERR_NOTSUPPORT;
  }
}

namespace {

// Expands each bit to a byte, set or clear. Columns past the end of a short line get beyond
// without a read: with 2 bytes per line and width 20, columns 16 to 19 do.
int Expand1Bit(const uint8_t* pSrc, uint64_t bytesPerLine, char** ppOut, int width, int height, uint8_t set,
               uint8_t clear, uint8_t beyond) {
  if (pSrc == nullptr || ppOut == nullptr || width < 0 || height < 0) return 0;
  uint8_t* out = OutBlock(static_cast<uint64_t>(height), static_cast<uint64_t>(width));
  if (out == nullptr) return 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pSrc + static_cast<uint64_t>(y) * bytesPerLine;
    uint8_t* o = out + static_cast<uint64_t>(y) * width;
    for (int x = 0; x < width; ++x)
      o[x] = static_cast<uint64_t>(x / 8) >= bytesPerLine ? beyond : (BitAt(row, x) ? set : clear);
  }
  *ppOut = reinterpret_cast<char*>(out);
  return 1;
}

}  // namespace

int OV1BitToGray(const uint8_t* pSrc, uint64_t bytesPerLine, char** ppOut, int width, int height) {
  // A set bit becomes black (0). Columns beyond the line become white, as if their bits were
  // clear.
  return Expand1Bit(pSrc, bytesPerLine, ppOut, width, height, 0, 255, 255);
}

int OV1BitToMask(const uint8_t* pSrc, uint64_t bytesPerLine, char** ppOut, int width, int height) {
  // The reverse polarity of OV1BitToGray: set bits become 255, and columns beyond the line count
  // as clear here too.
  return Expand1Bit(pSrc, bytesPerLine, ppOut, width, height, 255, 0, 0);
}

int OVSubsample1BitToGray(const uint8_t* pSrc, uint64_t bytesPerLine, char** ppOut, uint64_t width,
                          uint64_t height, uint64_t* pOutWidth, uint64_t* pOutHeight, int step) {
  if (pSrc == nullptr || ppOut == nullptr || pOutWidth == nullptr || pOutHeight == nullptr || step < 1) return 0;
  const uint64_t s = static_cast<uint64_t>(step);
  const uint64_t nr = height / s, nc = width / s;
  uint8_t* out = OutBlock(nr, nc);
  if (out == nullptr) return 0;
  for (uint64_t r = 0; r < nr; ++r) {
    const uint8_t* row = pSrc + r * s * bytesPerLine;
    for (uint64_t c = 0; c < nc; ++c) {
      const uint64_t x = c * s;
      // The line length is tested before the bit is read, so a width larger than the line holds
      // gives white, not a read into the next row.
      out[r * nc + c] = (x >> 3) >= bytesPerLine ? 255 : (BitAt(row, x) ? 0 : 255);
    }
  }
  *ppOut = reinterpret_cast<char*>(out);
  *pOutWidth = nc;
  *pOutHeight = nr;
  return 1;
}

// Unlike OVSubsample1BitToGray, this takes bytesPerLine after the height; all three are uint64_t,
// so swapped arguments would compile unnoticed.
int OVSubsample1BitToMask(const uint8_t* pSrc, char** ppOut, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                          uint64_t* pOutWidth, uint64_t* pOutHeight, int step) {
  if (pSrc == nullptr || ppOut == nullptr || pOutWidth == nullptr || pOutHeight == nullptr || step < 1) return 0;
  // The width is cut to whole bytes before the division: width 20 at step 2 gives 16 / 2 = 8
  // columns, where OVSubsample1BitToGray gives 10.
  const int64_t rounded = static_cast<int64_t>(width & ~UINT64_C(7));
  const uint64_t nc = static_cast<uint64_t>(rounded / step), nr = height / static_cast<uint64_t>(step);
  uint8_t* out = OutBlock(nr, nc);
  if (out == nullptr) return 0;
  for (uint64_t r = 0; r < nr; ++r) {
    const uint8_t* row = pSrc + r * static_cast<uint64_t>(step) * bytesPerLine;
    for (uint64_t c = 0; c < nc; ++c) {
      const uint64_t x = c * static_cast<uint64_t>(step);
      /* Bytes beyond the line length are not read. */
      out[r * nc + c] = (x >> 3) < bytesPerLine && BitAt(row, x) ? 255 : 0;
    }
  }
  *ppOut = reinterpret_cast<char*>(out);
  *pOutWidth = nc;
  *pOutHeight = nr;
  return 1;
}

int OVSubsample1BitToBinaryMatrix(const uint8_t* pSrc, int, uint8_t*** pppOut, uint64_t width, uint64_t height,
                                  int16_t rowStep, int16_t colStep) {
  // A width of 0 is refused because bpl - 1 below would wrap around. The unnamed int parameter is
  // ignored.
  if (pSrc == nullptr || pppOut == nullptr || rowStep < 1 || colStep < 1 || width == 0) return 0;
  const uint64_t nr = height / static_cast<uint64_t>(rowStep), nc = width / static_cast<uint64_t>(colStep);
  if (nr > INT32_MAX || nc > INT32_MAX) return 0;
  uint8_t** m = nullptr;
  if (!OVAllocByteMatrix(static_cast<int>(nr), static_cast<int>(nc), &m)) return 0;
  // The line length is derived from the width, so rows must be packed to whole bytes with no
  // further padding.
  const uint64_t bpl = (width + 7) / 8;
  for (uint64_t r = 0; r < nr; ++r) {
    const uint64_t sr = FromEnd(height, nr, r, static_cast<uint64_t>(rowStep));
    /* Absolute bit position from the image start; the walk runs right to
     * left and may cross into the row above, and stops on reaching the
     * image's first byte. */
    int64_t pos = static_cast<int64_t>(sr * bpl * 8 + 8 * (bpl - 1) + (width % 8));
    for (int64_t c = static_cast<int64_t>(nc) - 1; c >= 0; --c) {
      if (c != static_cast<int64_t>(nc) - 1) {
        pos -= colStep;
        // Columns not reached keep the 0 of the zero-filled matrix.
        if (pos < 8) break;
      }
      // pos counts from the image start, so BitAt is given pSrc as if the whole image were one
      // long row.
      m[r][c] = static_cast<uint8_t>(BitAt(pSrc, static_cast<uint64_t>(pos)));
    }
  }
  *pppOut = m;
  return 1;
}

uint8_t OVAutoThresholdGray(const uint8_t* pSrc, uint64_t width, uint64_t height, int16_t rowStep, int16_t colStep) {
  return ThresholdFromHistogram(SampleHistogram(pSrc, width, height, rowStep, colStep, 1), kGrayLo, kGrayHi);
}

uint8_t OVAutoThresholdRGB(const uint8_t* pSrc, uint64_t width, uint64_t height, int16_t rowStep, int16_t colStep) {
  return ThresholdFromHistogram(SampleHistogram(pSrc, width, height, rowStep, colStep, 3), kRgbLo, kRgbHi);
}

// A 1 here marks a sample brighter than the threshold, whereas in OVSubsample1BitToBinaryMatrix it
// marks a set bit, which OV1BitToGray renders as black.
int OVGrayToBinaryMatrix(const uint8_t* pSrc, uint8_t*** pppOut, uint64_t width, uint64_t height, uint8_t threshold,
                         int16_t rowStep, int16_t colStep) {
  return ToBinaryMatrix(pSrc, pppOut, width, height, threshold, rowStep, colStep, 1);
}

int OVRGBToBinaryMatrix(const uint8_t* pSrc, uint8_t*** pppOut, uint64_t width, uint64_t height, uint8_t threshold,
                        int16_t rowStep, int16_t colStep) {
  return ToBinaryMatrix(pSrc, pppOut, width, height, threshold, rowStep, colStep, 3);
}
