/*
 * barcode.cpp - hand-off of a page to an outside barcode decoder
 *
 *   The bitmap        BarcodeBuildBitmap
 *   The answer        BarcodeParseAnswer
 *   The hand-off      BarcodeRecognize
 *   The decoder       BarcodeLoadDecoder, BarcodeOpenDecoder,
 *                     BarcodeSetHooks, BarcodeResetHooks
 *
 * The page travels as a device-independent bitmap: a 40-byte info header,
 * a gray ramp (8 bits) or black/white (1 bit) palette, then the rows
 * bottom-up, each padded with zeros to 4 bytes, 24-bit pixels as B, G, R.
 * Rows hold the page's packed pixel bytes, so a reader that derives the
 * row size from the width and depth reads the page back unchanged.
 *
 * The decoder's answer is outside data: it is read completely and checked
 * against fixed bounds and against the block's usable size before anything
 * is written, and an answer outside them gives no records. It was allocated by the
 * decoder with malloc and goes back with free, never through the library's
 * allocation hooks.
 */
#include "recognition/barcode.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tiff.h"

namespace {

/* The process-wide hook slots and whether "BarcodeDecoder" was read. */
struct BarcodeHookSlots {
  OrvaneBarcodeEngineFn BarcodeEngineHook = nullptr;
  OrvaneBarcodeRecognizeFn BarcodeRecognizeHook = nullptr;
  bool loaded = false;
};
BarcodeHookSlots g_barcodeHooks;

void PutU16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

int32_t GetI32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

uint8_t* BarcodeBuildBitmap(const char* pSrc, const NIDATA* pNi, uint64_t* pSize) {
  if (pSrc == nullptr || pNi == nullptr || pSize == nullptr) return nullptr;
  const NIINIMAGE& in = pNi->InImage;
  const uint64_t width = in.Pixel, lines = in.Line, bits = in.BitsPerPixel;
  if (width == 0 || lines == 0 || width > INT32_MAX || lines > INT32_MAX || bits == 0) return nullptr;
  const uint64_t packed = (width * bits + 7) / 8;
  /* A BytesPerLine below the pixel bytes (0 included) means packed rows. */
  const uint64_t stride = in.BytesPerLine >= packed ? in.BytesPerLine : packed;
  const uint64_t rowSize = (packed + 3) & ~UINT64_C(3);
  const uint64_t palette = bits == 8 ? 256 * 4 : bits == 1 ? 2 * 4 : 0;
  const uint64_t image = rowSize * lines;
  const uint64_t size = 40 + palette + image;
  if (image > UINT32_MAX || size > UINT32_MAX) return nullptr;
  uint8_t* bmp = static_cast<uint8_t*>(AllocateMemory(nullptr, size, OV_ALLOC_ZEROFILL));
  if (bmp == nullptr) return nullptr;
  PutU32(bmp + 0, 40);
  PutU32(bmp + 4, static_cast<uint32_t>(width));
  PutU32(bmp + 8, static_cast<uint32_t>(lines));
  PutU16(bmp + 12, 1);
  PutU16(bmp + 14, static_cast<uint16_t>(bits));
  PutU32(bmp + 16, 0);
  PutU32(bmp + 20, static_cast<uint32_t>(image));
  PutU32(bmp + 24, static_cast<uint32_t>(static_cast<int>(in.XRes * 39.37 + 0.5)));
  PutU32(bmp + 28, static_cast<uint32_t>(static_cast<int>(in.YRes * 39.37 + 0.5)));
  PutU32(bmp + 32, bits == 8 ? 256 : bits == 1 ? 2 : 0);
  PutU32(bmp + 36, bits == 1 ? 2 : 0);
  uint8_t* pal = bmp + 40;
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = static_cast<uint8_t>(i);
      pal[4 * i + 3] = 0;
    }
  } else if (bits == 1) {
    pal[4] = pal[5] = pal[6] = 255;
  }
  uint8_t* pixels = bmp + 40 + palette;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc);
  if (bits == 1 || bits == 8 || bits == 24) {
    for (uint64_t y = 0; y < lines; ++y) {
      const uint8_t* s = src + y * stride;
      uint8_t* d = pixels + (lines - 1 - y) * rowSize;
      if (bits == 24) {
        for (uint64_t x = 0; x < width; ++x) {
          d[3 * x] = s[3 * x + 2];
          d[3 * x + 1] = s[3 * x + 1];
          d[3 * x + 2] = s[3 * x];
        }
      } else {
        memcpy(d, s, packed);
      }
    }
  }
  *pSize = size;
  return bmp;
}

bool BarcodeParseAnswer(const void* pAnswer, size_t size, std::vector<BarcodeAnswerItem>* pItems) {
  if (pItems == nullptr) return false;
  pItems->clear();
  if (pAnswer == nullptr) return true;
  const uint8_t* const begin = static_cast<const uint8_t*>(pAnswer);
  size_t at = 0;
  /* Every field is read only once the bytes it takes are known to lie in
   * the block: the counts come from outside and may announce more. */
  auto has = [&](uint64_t n) { return n <= size - at; };
  if (size < 4) return false;
  const int32_t count = GetI32(begin);
  at = 4;
  if (count < 0 || count > ORVANE_BARCODE_MAX_RESULTS) return false;
  std::vector<BarcodeAnswerItem> items(static_cast<size_t>(count));
  for (BarcodeAnswerItem& item : items) {
    if (!has(8)) return false;
    item.format = GetI32(begin + at);
    const int32_t n = GetI32(begin + at + 4);
    at += 8;
    if (n < 0 || n > ORVANE_BARCODE_MAX_TEXT || !has(static_cast<uint64_t>(n) + 4)) return false;
    item.text.assign(reinterpret_cast<const char*>(begin + at), static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    const int32_t k = GetI32(begin + at);
    at += 4;
    if (k < 1 || k > ORVANE_BARCODE_MAX_POINTS || !has(8 * static_cast<uint64_t>(k))) return false;
    item.points.resize(2 * static_cast<size_t>(k));
    memcpy(item.points.data(), begin + at, 8 * static_cast<size_t>(k));
    at += 8 * static_cast<size_t>(k);
  }
  pItems->swap(items);
  return true;
}

namespace {

/* A float coordinate truncated to an int; values no int holds become 0. */
int32_t TruncCoordinate(float v) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<int32_t>(v);
}

/* Writes the records of the answer into *ppResult; -4001 when memory runs out. */
long StoreResults(const std::vector<BarcodeAnswerItem>& items, int** ppResult) {
  const uint64_t size = 4 + static_cast<uint64_t>(items.size()) * sizeof(BarcodeResultItem);
  void* block = AllocateMemory(*ppResult, size, OV_ALLOC_ZEROFILL);
  if (block == nullptr) return ERR_LOWMEMORY;
  *ppResult = static_cast<int*>(block);
  BarcodeResult* result = static_cast<BarcodeResult*>(block);
  result->Count = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const BarcodeAnswerItem& a = items[i];
    BarcodeResultItem rec;
    memset(&rec, 0, sizeof rec);
    rec.format = a.format;
    const size_t n = a.text.size();
    char* text = static_cast<char*>(AllocateMemory(nullptr, static_cast<uint64_t>(n) + 1, OV_ALLOC_ZEROFILL));
    if (text == nullptr) return ERR_LOWMEMORY; /* the records stored so far stay counted */
    memcpy(text, a.text.data(), n);
    text[n] = 0;
    rec.pText = text;
    rec.x = TruncCoordinate(a.points[0]);
    rec.y = TruncCoordinate(a.points[1]);
    for (size_t j = 2; j + 1 < a.points.size(); j += 2) {
      const int32_t px = TruncCoordinate(a.points[j]), py = TruncCoordinate(a.points[j + 1]);
      if (px == rec.x) rec.height = static_cast<int32_t>(static_cast<int64_t>(py) - rec.y);
      if (py == rec.y) rec.width = static_cast<int32_t>(static_cast<int64_t>(px) - rec.x);
    }
    memcpy(reinterpret_cast<uint8_t*>(block) + 4 + i * sizeof(BarcodeResultItem), &rec, sizeof rec);
    result->Count = static_cast<int32_t>(i + 1);
    OV_LOG(1, "Barcode result: %d : %s, (%d, %d), width:%d, high:%d\n", rec.format, text, rec.x, rec.y,
           rec.width, rec.height);
  }
  return ERR_SUCCESS;
}

}  // namespace

long BarcodeRecognize(const char* pSrc, int** ppResult, NIDATA* pNi, BarcodeRequest* pRequest, long* pStatus) {
  if (pSrc == nullptr || ppResult == nullptr || pNi == nullptr || pRequest == nullptr) {
    if (pStatus) *pStatus = SS_NORECORD;
    return ERR_BADVALUE;
  }
  const NIINIMAGE& in = pNi->InImage;
  OV_LOG(1, "In\n");
  OV_LOG(1, "Recognize Barcode : Type=%d, X=%d, Y=%d, Pixel=%d, Line=%d, Param=%d\n", pRequest->Type,
         pRequest->X, pRequest->Y, pRequest->Pixel, pRequest->Line, pRequest->Param);
  const int64_t left = pRequest->X, top = pRequest->Y;
  const int64_t right = pRequest->Pixel == -1 ? static_cast<int64_t>(in.Pixel) : left + pRequest->Pixel;
  const int64_t bottom = pRequest->Line == -1 ? static_cast<int64_t>(in.Line) : top + pRequest->Line;
  if (left < 0 || top < 0 || pRequest->Pixel < -1 || pRequest->Line < -1 || right > INT32_MAX ||
      bottom > INT32_MAX) {
    if (pStatus) *pStatus = SS_ILLEGALDATA;
    OV_LOG(1, "out(bad region)\n");
    return ERR_BADVALUE;
  }
  DebugSaveImage(1, pSrc, static_cast<int>(in.Pixel), static_cast<int>(in.Line), static_cast<int>(in.BytesPerLine),
                 in.ScanMode & 0x7F, in.XRes, in.YRes, "barcode_in.tif");
  uint64_t size = 0;
  OvBuffer<uint8_t> bitmap(BarcodeBuildBitmap(pSrc, pNi, &size));
  if (!bitmap) {
    if (in.Pixel == 0 || in.Line == 0 || in.Pixel > INT32_MAX || in.Line > INT32_MAX || in.BitsPerPixel == 0) {
      if (pStatus) *pStatus = SS_ILLEGALDATA;
      return ERR_BADVALUE;
    }
    if (pStatus) *pStatus = SS_LOWMEMORY;
    return ERR_LOWMEMORY;
  }
  BarcodeLoadDecoder();
  const OrvaneBarcodeEngineFn engine = g_barcodeHooks.BarcodeEngineHook;
  const OrvaneBarcodeRecognizeFn recognize = g_barcodeHooks.BarcodeRecognizeHook;
  long msg = ERR_SUCCESS;
  if (engine != nullptr) {
    uint64_t bitmapSize = size;
    void* answer = engine(bitmap.get(), size, 0, static_cast<int32_t>(left), static_cast<int32_t>(top),
                          static_cast<int32_t>(right), static_cast<int32_t>(bottom), pRequest->Type, &bitmapSize,
                          240, "", "", 20);
    if (answer != nullptr) {
      std::vector<BarcodeAnswerItem> items;
      /* The decoder allocated the answer with malloc: its usable size bounds
       * every read, whatever the counts inside announce. */
      bool valid = false;
      try {
        valid = BarcodeParseAnswer(answer, malloc_usable_size(answer), &items);
      } catch (const std::bad_alloc&) {
        /* the decoder's answer goes back to it whatever happens */
        free(answer);
        if (pStatus) *pStatus = SS_LOWMEMORY;
        OV_LOG(1, "out(low memory)\n");
        return ERR_LOWMEMORY;
      }
      free(answer);
      if (!valid) {
        OV_LOG(1, "Barcode answer out of bounds: no results\n");
      } else {
        msg = StoreResults(items, ppResult);
        if (msg != ERR_SUCCESS && pStatus) *pStatus = SS_LOWMEMORY;
      }
    }
  } else if (recognize != nullptr) {
    msg = recognize(bitmap.get(), ppResult, pNi, pRequest, pStatus);
  }
  bitmap.reset();
  OV_LOG(1, "out \n\n");
  return msg;
}

long BarcodeOpenDecoder(const char* path) {
  if (path == nullptr || path[0] == 0) return ERR_FILEMISSING;
  char full[1024];
  if (path[0] == '/') {
    if (strlen(path) >= sizeof full) return ERR_FILEMISSING;
    snprintf(full, sizeof full, "%s", path);
  } else {
    /* A bare file name lives beside the library; a relative path with
     * folders would depend on the current directory and is refused. */
    if (strchr(path, '/') != nullptr) return ERR_FILEMISSING;
    char folder[512];
    if (GetModuleDirectory(sizeof folder, folder) == 0 || folder[0] != '/') return ERR_FILEMISSING;
    const int n = snprintf(full, sizeof full, "%s%s", folder, path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof full) return ERR_FILEMISSING;
  }
  void* handle = dlopen(full, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    OV_LOG(1, "Barcode decoder cannot be opened: %s\n", dlerror());
    return ERR_FILEMISSING;
  }
  /* The decoder stays loaded for the rest of the process. */
  const auto engine = reinterpret_cast<OrvaneBarcodeEngineFn>(dlsym(handle, "BarcodeEngineHook"));
  const auto recognize = reinterpret_cast<OrvaneBarcodeRecognizeFn>(dlsym(handle, "BarcodeRecognizeHook"));
  if (engine == nullptr && recognize == nullptr) {
    OV_LOG(1, "Barcode decoder %s exports no entry\n", full);
    return ERR_FILEMISSING;
  }
  g_barcodeHooks.BarcodeEngineHook = engine;
  g_barcodeHooks.BarcodeRecognizeHook = recognize;
  return ERR_SUCCESS;
}

void BarcodeLoadDecoder() {
  if (g_barcodeHooks.loaded) return;
  g_barcodeHooks.loaded = true;
  char path[1024] = "";
  int size = sizeof path;
  if (ReadIniFile(OV_INI_FILENAME, "Orvane", "BarcodeDecoder", path, &size, 's') != 0 || path[0] == 0) {
    OV_LOG(1, "No barcode decoder configured\n");
    return;
  }
  if (BarcodeOpenDecoder(path) != ERR_SUCCESS) OV_LOG(1, "No barcode decoder: %s\n", path);
}

void BarcodeSetHooks(OrvaneBarcodeEngineFn engine, OrvaneBarcodeRecognizeFn recognize) {
  g_barcodeHooks.BarcodeEngineHook = engine;
  g_barcodeHooks.BarcodeRecognizeHook = recognize;
  g_barcodeHooks.loaded = true;
}

void BarcodeResetHooks() { g_barcodeHooks = BarcodeHookSlots(); }
