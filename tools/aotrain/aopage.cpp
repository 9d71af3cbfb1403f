/*
 * aopage.cpp - generated text pages for orientation measurements
 *
 *   AOTextPage, AOPhotoPage, AOTurnPage, AOPageBits
 *
 * Text is set word by word along lines with the face's advances (no
 * kerning), coverage blended as darkness onto white, 1.4 lines apart, with
 * one-inch side margins reduced on small pages.
 */
#include "aopage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace {

const char* const kText =
    "The quick brown fox jumps over the lazy dog while seven wizards quietly hex a jumbo "
    "flask of mixed vinegar. Every morning the market opens at eight, and the farmers bring "
    "apples, pears, cabbages and freshly baked bread from the villages along the river. "
    "Invoices must be paid within thirty days; late payments are charged a fee of two per cent "
    "per month. Keep this letter for your records and write to us if anything is unclear. "
    "Grumpy wizards make toxic brew for the evil queen and jack. Amazingly few discotheques "
    "provide jukeboxes. The committee will meet again on Tuesday to review the annual report, "
    "the budget for next year and the proposal for a new library near the town hall. ";

const char* const kNumbers =
    "2024 3175 4682 5937 7240 1358 9462 8073 6215 4327 2758 3590 7413 5062 8347 9125 6738 "
    "1249 3867 5703 2491 7356 4028 6592 8134 3675 9207 1546 2873 5419 7068 4832 6951 3204 ";

}  // namespace

AOGrayPage AOTextPage(const std::string& fontPath, double points, int dpi, double widthInches, double heightInches,
                      bool numbers) {
  AOGrayPage page;
  page.width = static_cast<int>(widthInches * dpi);
  page.height = static_cast<int>(heightInches * dpi);
  page.pixels.assign(static_cast<size_t>(page.width) * page.height, 255);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return page;
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return page;
  }
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(points * 64)), static_cast<FT_UInt>(dpi),
                   static_cast<FT_UInt>(dpi));
  const double pixelsPerPoint = dpi / 72.0;
  const int lineStep = static_cast<int>(points * 1.4 * pixelsPerPoint);
  const int margin = std::min(dpi, page.width / 8);
  const std::string text = numbers ? kNumbers : kText;
  size_t at = 0;
  for (int baseline = margin + lineStep; baseline + lineStep / 2 < page.height - margin / 2; baseline += lineStep) {
    long penX = margin * 64;
    while (true) {
      /* The next word, and whether it fits the line. */
      size_t end = text.find(' ', at % text.size());
      const size_t start = at % text.size();
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(start, end - start);
      long advance = 0;
      for (char ch : word) {
        if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_NO_HINTING) == 0)
          advance += face->glyph->advance.x;
      }
      if (penX + advance > static_cast<long>(page.width - margin) * 64) break;
      for (char ch : word) {
        if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const int x0 = static_cast<int>(penX >> 6) + g->bitmap_left, y0 = baseline - g->bitmap_top;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
          for (unsigned c = 0; c < g->bitmap.width; ++c) {
            const int x = x0 + static_cast<int>(c), y = y0 + static_cast<int>(r);
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            const int cov = g->bitmap.buffer[static_cast<long>(r) * g->bitmap.pitch + c];
            uint8_t& px = page.pixels[static_cast<size_t>(y) * page.width + x];
            px = static_cast<uint8_t>(std::min<int>(px, 255 - cov * 235 / 255));
          }
        penX += g->advance.x;
      }
      FT_Load_Char(face, ' ', FT_LOAD_NO_HINTING);
      penX += face->glyph->advance.x;
      at = end + 1;
      if (at >= text.size()) at = 0;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return page;
}

AOGrayPage AOPhotoPage(int width, int height, unsigned seed) {
  AOGrayPage page;
  page.width = width;
  page.height = height;
  page.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const double v = 128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.009) + 40 * std::sin((x + 2 * y) * 0.004);
      const int n = static_cast<int>((seed >> 16) % 21) - 10;
      page.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp<int>(static_cast<int>(v) + n, 0, 255));
    }
  return page;
}

AOGrayPage AOTurnPage(const AOGrayPage& page, int quarterTurns) {
  const int q = ((quarterTurns % 4) + 4) % 4;
  AOGrayPage out;
  out.width = q % 2 ? page.height : page.width;
  out.height = q % 2 ? page.width : page.height;
  out.pixels.resize(page.pixels.size());
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      int nx = x, ny = y;
      if (q == 1) { nx = page.height - 1 - y; ny = x; }
      if (q == 2) { nx = page.width - 1 - x; ny = page.height - 1 - y; }
      if (q == 3) { nx = y; ny = page.width - 1 - x; }
      out.pixels[static_cast<size_t>(ny) * out.width + nx] = page.pixels[static_cast<size_t>(y) * page.width + x];
    }
  return out;
}

AOPageImage AOPageBits(const AOGrayPage& page, int bits) {
  AOPageImage img;
  img.width = page.width;
  img.height = page.height;
  img.bits = bits;
  img.bytesPerLine = static_cast<uint32_t>((static_cast<uint64_t>(page.width) * bits + 7) / 8);
  img.pixels.assign(static_cast<size_t>(img.bytesPerLine) * page.height, bits == 1 ? 0 : 255);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const uint8_t g = page.pixels[static_cast<size_t>(y) * page.width + x];
      uint8_t* row = img.pixels.data() + static_cast<size_t>(y) * img.bytesPerLine;
      if (bits == 8) {
        row[x] = g;
      } else if (bits == 24) {
        /* Dark blue-black ink on warm paper. */
        row[3 * x] = static_cast<uint8_t>(g * 250 / 255);
        row[3 * x + 1] = static_cast<uint8_t>(g * 240 / 255);
        row[3 * x + 2] = static_cast<uint8_t>(std::min(255, g * 220 / 255 + 20));
      } else if (g >= 128) {
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  return img;
}
