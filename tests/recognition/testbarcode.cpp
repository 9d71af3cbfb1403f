/*
 * testbarcode.cpp - a stand-in barcode decoder for the tests (libtestbarcode.so)
 *
 *   BarcodeEngineHook        keeps the bitmap and the arguments, answers the
 *                            canned block (a fresh malloc copy per call)
 *   TestBarcodeSetAnswer     the canned block (null: answer null)
 *   TestBarcodeCutAnswer     answer only the first n bytes of it, in a block
 *                            of n bytes (0: the whole block)
 *   TestBarcodeBitmap        the last bitmap and its size
 *   TestBarcodeArgs          the last rectangle, type and fixed numbers
 *   TestBarcodeCalls         how often the entry was called
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define TB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::vector<uint8_t> g_answer;
bool g_hasAnswer = false;
size_t g_cut = 0;
std::vector<uint8_t> g_bitmap;
int32_t g_args[9];
int g_calls = 0;
}  // namespace

TB_EXPORT void* BarcodeEngineHook(const void* pBitmap, uint64_t ulBitmapSize, int32_t lReserved, int32_t lLeft,
                                  int32_t lTop, int32_t lRight, int32_t lBottom, int32_t lType,
                                  uint64_t* pulBitmapSize, int32_t lNumber240, const char* pText1,
                                  const char* pText2, int32_t lNumber20) {
  ++g_calls;
  g_bitmap.assign(static_cast<const uint8_t*>(pBitmap), static_cast<const uint8_t*>(pBitmap) + ulBitmapSize);
  const int32_t args[9] = {lReserved, lLeft, lTop, lRight, lBottom, lType, lNumber240, lNumber20,
                           static_cast<int32_t>(pulBitmapSize && *pulBitmapSize == ulBitmapSize &&
                                                pText1 && !*pText1 && pText2 && !*pText2)};
  memcpy(g_args, args, sizeof args);
  if (!g_hasAnswer) return nullptr;
  const size_t size = g_cut != 0 && g_cut < g_answer.size() ? g_cut : g_answer.size();
  void* block = malloc(size ? size : 1);
  if (block && size != 0) memcpy(block, g_answer.data(), size);
  return block;
}

TB_EXPORT void TestBarcodeSetAnswer(const void* pAnswer, size_t size) {
  g_hasAnswer = pAnswer != nullptr;
  g_answer.assign(static_cast<const uint8_t*>(pAnswer), static_cast<const uint8_t*>(pAnswer) + (pAnswer ? size : 0));
}

TB_EXPORT void TestBarcodeCutAnswer(size_t n) { g_cut = n; }

TB_EXPORT const uint8_t* TestBarcodeBitmap(uint64_t* pSize) {
  *pSize = g_bitmap.size();
  return g_bitmap.data();
}

TB_EXPORT const int32_t* TestBarcodeArgs() { return g_args; }

TB_EXPORT int TestBarcodeCalls() { return g_calls; }
