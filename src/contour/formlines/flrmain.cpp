/*
 * flrmain.cpp - the entry of form-lines removal (FLR)
 *
 *   Entry          FLRmain
 *
 * The page is expanded into an 8-bit work image (0 black, 128 white), every
 * black component is analysed and its line pixels labelled, and the work
 * image is packed back: labels 0 .. 32 are black, removed lines (64) and
 * white (128) white. All working memory lives in pool 1 under this
 * routine's tag and goes with its release.
 *
 * The result dump ("0000__Result.tif", removed lines shown as 255) is
 * written only when image dumps are on.
 */
#include "contour/formlines/flrmain.h"

#include "contour/formlines/flranalyse.h"
#include "contour/formlines/flrextract.h"
#include "contour/formlines/flrrecords.h"
#include "contour/zrdebug.h"
#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace {

const char kUnit[] = "FLRmain";

#define FLR_TRACE(...) DebugLogPrintf(1, "", "", __VA_ARGS__)

int Out(int code) {
  FLR_TRACE("\n[%s:%d]\n FLRmain <== Out\n", kUnit, __LINE__);
  return code;
}

}  // namespace

int FLRmain(const uint8_t* pSrc, int32_t width, int32_t height, int32_t bpl, uint16_t res, uint8_t** ppDst,
            int16_t* pOutBpl, uint8_t lineType, int16_t minLength300) {
  ZR_ROUTINE_TAG(lTag);
  FLR_TRACE("\n[%s:%d]\n FLRmain ==> In\n", kUnit, __LINE__);
  ZRMathInit();
  FLRRequest req;
  FLRParams prm;
  FLRRequestInit(&req, lineType, minLength300, res);
  FLRParamsInit(&prm, res);
  if (pOutBpl) *pOutBpl = static_cast<int16_t>(bpl);
  /* The packed rows must hold the width, and the line length must fit the
   * 16-bit field it is reported in. */
  if (!pSrc || !ppDst || !pOutBpl || width <= 0 || height <= 0 || bpl <= 0 ||
      int64_t{bpl} < (int64_t{width} + 7) / 8 || bpl > INT16_MAX || width > UINT16_MAX) {
    FLR_TRACE("\n[%s:%d]\n Return ERROR (ZR_PARAERROR)!\n", kUnit, __LINE__);
    return Out(ZR_PARAERROR);
  }
  const uint64_t outBytes = uint64_t(bpl) * uint64_t(height);
  const uint64_t workBytes = uint64_t(width) * uint64_t(height);
  if (workBytes > UINT32_MAX / 2) {
    FLR_TRACE("\n[%s:%d]\n Return ERROR (ZR_LOWMEMORY)!\n", kUnit, __LINE__);
    return Out(ZR_LOWMEMORY);
  }
  uint8_t* dst = static_cast<uint8_t*>(AllocateMemory(*ppDst, outBytes, OV_ALLOC_ZEROFILL));
  if (!dst) {
    FLR_TRACE("\n[%s:%d]\n Return ERROR (ZR_LOWMEMORY)!\n", kUnit, __LINE__);
    return Out(ZR_LOWMEMORY);
  }
  *ppDst = dst;

  ZRImage src{};
  src.cpData = const_cast<uint8_t*>(pSrc);
  src.iWidth = width;
  src.iHeight = height;
  src.wXResolution = src.wYResolution = res;
  src.byBitsPerPixel = 1;
  src.iBytesPerLine = bpl;
  ZRImage work{};
  work.lOwner = lTag;
  work.iAllocType = ZR_ALLOC_TRACKED;
  FLRObjectList list;
  FLRObjectListInit(&list, lTag, ZR_ALLOC_TRACKED);
  FLRListHead areas, groups;
  FLRListHeadInit(&areas, lTag, ZR_ALLOC_TRACKED);
  FLRListHeadInit(&groups, lTag, ZR_ALLOC_TRACKED);

  int code = ZRBWTo2ValueGray(ZR_POOL_FORMLINES, &src, &work, width, 1); /* keep: the source is never written */
  if (code == ZR_SUCCESS) code = FLRAnalyseObjects(&work, &prm, &req, &list);
  if (code == ZR_SUCCESS) code = FLRCollectBarcodeAreas(&work, &areas, &groups);
  if (code == ZR_SUCCESS) code = FLRFindBarcodeBars(&work, &groups);
  if (code == ZR_SUCCESS) code = FLRRestoreBarcodeBars(&work, &groups);
  if (code != ZR_SUCCESS) {
    FLR_TRACE("\n[%s:%d]\n Return ERROR = %d\n", kUnit, __LINE__, code);
    return Out(ZRGroupRelease(ZR_POOL_FORMLINES, code, lTag));
  }
  if ((nDebugLevel & OV_DEBUG_IMAGES) != 0) {
    char name[256];
    ZRFormatEscapePercent(name, sizeof name, "%s_Result.tif", "");
    uint8_t* copy = nullptr;
    ZRDumpScaledGray(1, ZR_POOL_FORMLINES, work.cpData, &copy, width, height, res, FLR_LABEL_REMOVED, 255, 500, 1,
                     name, lTag);
  }
  code = ZRGrayToBW_V2(ZR_POOL_FORMLINES, work.cpData, width, height, static_cast<uint16_t>(width),
                       static_cast<uint16_t>(bpl), 0, FLR_LABEL_UNASKED, dst,
                       static_cast<int32_t>(outBytes > INT32_MAX ? INT32_MAX : outBytes), 2, lTag);
  if (code != ZR_SUCCESS) FLR_TRACE("\n[%s:%d]\n Return ERROR = %d\n", kUnit, __LINE__, code);
  return Out(ZRGroupRelease(ZR_POOL_FORMLINES, code, lTag));
}
