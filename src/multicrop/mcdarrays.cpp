/*
 * mcdarrays.cpp - result arrays of the multi-crop call
 *
 *   MCDFreeBuffer .. MCDFreeDoubleArray   free-and-null, one per element type
 *   MCDFreeImageArray                     the images, then the array
 *   MCDGetSkewedAngle, MCDGetOutputImage  one document of the last call
 *
 * Every release leaves a null handle behind, so releasing twice is harmless.
 * The readers trust nothing: a null array or an index outside the count the
 * export layer keeps reads and writes nothing.
 */
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "multicrop/multicrop.h"

unsigned char** MCD_pOutImage = nullptr;
uint64_t* MCD_pOutWidth = nullptr;
uint64_t* MCD_pOutHeight = nullptr;
float* MCD_pAngle = nullptr;
int MCD_OutNumber = 0;

namespace {
template <class T>
int FreeAndNull(T** handle) {
  if (handle == nullptr) return 0;
  if (*handle != nullptr) FreeMemoryInternal(static_cast<void*>(*handle));
  *handle = nullptr;
  return 0;
}
}  // namespace

int MCDFreeBuffer(void** handle) { return FreeAndNull(handle); }
int MCDFreeIntArray(int** handle) { return FreeAndNull(handle); }
int MCDFreeSizeArray(uint64_t** handle) { return FreeAndNull(handle); }
int MCDFreePositionArray(int64_t** handle) { return FreeAndNull(handle); }
int MCDFreeAngleArray(float** handle) { return FreeAndNull(handle); }
int MCDFreeByteImage(unsigned char** handle) { return FreeAndNull(handle); }
int MCDFreeDoubleArray(double** handle) { return FreeAndNull(handle); }

int MCDFreeImageArray(unsigned char*** handle, int n) {
  if (handle == nullptr || *handle == nullptr) return 0;
  for (int i = 0; i < n; ++i) FreeAndNull(&(*handle)[i]);
  return FreeAndNull(handle);
}

int MCDGetSkewedAngle(DOCINFO* pInfo, int i) {
  if (pInfo == nullptr || MCD_pAngle == nullptr || i < 0 || i >= MCD_OutNumber) return 0;
  std::memcpy(&pInfo->SkewedAngle, &MCD_pAngle[i], sizeof(float));
  return 0;
}

int MCDGetOutputImage(unsigned char** pImage, uint64_t* pWidth, uint64_t* pHeight, int i) {
  if (nDebugLevel != 0)
    DebugLogPrintf(1, "", "", "\n=>In %s <MCDGetOutputImage> \n[%s:%d]  \n", __func__, "MCDGetOutputImage.c",
                   __LINE__);
  if (i >= 0 && i < MCD_OutNumber) {
    if (pImage != nullptr && MCD_pOutImage != nullptr) *pImage = MCD_pOutImage[i];
    if (pWidth != nullptr && MCD_pOutWidth != nullptr) *pWidth = MCD_pOutWidth[i];
    if (pHeight != nullptr && MCD_pOutHeight != nullptr) *pHeight = MCD_pOutHeight[i];
  }
  if (nDebugLevel != 0)
    DebugLogPrintf(1, "", "", "\n<=Out %s <MCDGetOutputImage> \n[%s:%d]  \n", __func__, "MCDGetOutputImage.c",
                   __LINE__);
  return 0;
}
