/*
 * zbaradapter.cpp - a real decoder behind the barcode hand-off (tests only)
 *
 *   BarcodeEngineHook    device-independent bitmap -> gray -> zbar over the
 *                        requested rectangle -> answer block (malloc)
 *
 * One result per symbol: zbar's symbol type as the format, its text, its
 * location points in page coordinates.
 */
#include <zbar.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns the requested rectangle of an in-memory bitmap into 8-bit gray, scans it with zbar and
// packs the symbols into one malloc block. The block holds a symbol count, then per symbol the
// type, text length, text, point count and float x/y pairs. Text is not padded, so fields after it
// may be unaligned. Bad headers, an empty rectangle and a scan without symbols all give null.
#define ZA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

}  // namespace

ZA_EXPORT void* BarcodeEngineHook(const void* pBitmap, uint64_t ulBitmapSize, int32_t, int32_t lLeft, int32_t lTop,
                                  int32_t lRight, int32_t lBottom, int32_t, uint64_t*, int32_t, const char*,
                                  const char*, int32_t) {
  const uint8_t* bmp = static_cast<const uint8_t*>(pBitmap);
  if (bmp == nullptr || ulBitmapSize < 40 || U32(bmp) != 40) return nullptr;
  const int64_t width = static_cast<int32_t>(U32(bmp + 4)), height = static_cast<int32_t>(U32(bmp + 8));
  uint16_t bits;
  memcpy(&bits, bmp + 14, 2);
  const uint64_t colours = U32(bmp + 32);
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 8 && bits != 24)) return nullptr;
  // Rows are padded to a multiple of 4 bytes: 10 pixels at 24 bits take 30 bytes, so row is 32.
  const uint64_t row = ((width * bits + 7) / 8 + 3) & ~UINT64_C(3);
  const uint64_t offset = 40 + 4 * colours;
  if (offset + row * height > ulBitmapSize) return nullptr;
  const uint8_t* pal = bmp + 40;
  // The rectangle is clamped to the page, which keeps every pixel read below inside the rows
  // checked above.
  const int64_t x0 = lLeft < 0 ? 0 : lLeft, y0 = lTop < 0 ? 0 : lTop;
  const int64_t x1 = lRight > width ? width : lRight, y1 = lBottom > height ? height : lBottom;
  if (x1 <= x0 || y1 <= y0) return nullptr;
  const int64_t w = x1 - x0, h = y1 - y0;
  uint8_t* gray = static_cast<uint8_t*>(malloc(static_cast<size_t>(w * h)));
  if (!gray) return nullptr;
  for (int64_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up: with height 100, page row 0 is stored row 99.
    const uint8_t* r = bmp + offset + (height - 1 - (y0 + y)) * row;
    for (int64_t x = 0; x < w; ++x) {
      const int64_t px = x0 + x;
      int v;
      if (bits == 24) {
        // Bytes run blue, green, red; the weights add up to 1000, so v stays within 0 to 255.
        const uint8_t* p = r + 3 * px;
        v = (p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000;
      } else {
        const int index = bits == 8 ? r[px] : (r[px / 8] >> (7 - px % 8)) & 1;
        // The palette's green byte serves as gray. An index beyond the palette stands for itself,
        // with 1-bit values stretched to 0 or 255.
        v = static_cast<uint64_t>(index) < colours ? pal[4 * index + 1] : index * (bits == 1 ? 255 : 1);
      }
      gray[y * w + x] = static_cast<uint8_t>(v);
    }
  }
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_t* image = zbar::zbar_image_create();
  zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
  // The cleanup handler hands gray to the image, so zbar_image_destroy frees it and it must not be
  // freed here.
  zbar::zbar_image_set_data(image, gray, static_cast<unsigned long>(w * h), zbar::zbar_image_free_data);
  zbar::zbar_scan_image(scanner, image);
  // The first four bytes are reserved for the count, known only after the loop.
  std::vector<uint8_t> out(4, 0);
  int32_t count = 0;
  for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image); s; s = zbar::zbar_symbol_next(s)) {
    const int32_t format = zbar::zbar_symbol_get_type(s);
    const char* text = zbar::zbar_symbol_get_data(s);
    const int32_t n = static_cast<int32_t>(zbar::zbar_symbol_get_data_length(s));
    int32_t k = static_cast<int32_t>(zbar::zbar_symbol_get_loc_size(s));
    // Skipped before anything is written, so count matches the records.
    if (k < 1) continue;
    if (k > 64) k = 64;
    Put(out, &format, 4);
    Put(out, &n, 4);
    Put(out, text, static_cast<size_t>(n));
    Put(out, &k, 4);
    for (int32_t i = 0; i < k; ++i) {
      // zbar's points are relative to the cropped image; adding x0 and y0 restores page
      // coordinates.
      const float pt[2] = {static_cast<float>(zbar::zbar_symbol_get_loc_x(s, i) + x0),
                           static_cast<float>(zbar::zbar_symbol_get_loc_y(s, i) + y0)};
      Put(out, pt, 8);
    }
    ++count;
  }
  zbar::zbar_image_destroy(image);
  zbar::zbar_image_scanner_destroy(scanner);
  if (count == 0) return nullptr;
  memcpy(out.data(), &count, 4);
  void* block = malloc(out.size());
  if (block) memcpy(block, out.data(), out.size());
  return block;
}
