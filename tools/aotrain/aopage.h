/*
 * aopage.h - generated text pages for orientation measurements
 *
 *   AOTextPage      lines of running text (or of numbers) set in one face
 *                   at a point size and resolution, 8-bit gray
 *   AOScriptPage    the same for one of the sample texts (Latin, numbers,
 *                   Simplified and Traditional Chinese, Japanese, Korean)
 *                   in a face of a collection
 *   AOPhotoPage     a smooth photo-like page with noise, no text
 *   AOTurnPage      the page turned clockwise by quarter turns
 *   AOPageBits      the page as 8-bit, 24-bit (tinted) or 1-bit rows
 *
 * Deterministic: fixed text, fixed seeds, no hinting.
 */
#ifndef OV_TOOLS_AOPAGE_H
#define OV_TOOLS_AOPAGE_H

#include <cstdint>
#include <string>
#include <vector>

struct AOGrayPage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels; /* packed 8-bit rows */
};

/* Pages of widthInches x heightInches; numbers: lines of figures only. */
AOGrayPage AOTextPage(const std::string& fontPath, double points, int dpi, double widthInches, double heightInches,
                      bool numbers);
enum AOScript { AO_LATIN, AO_NUMBERS, AO_SIMPLIFIED, AO_TRADITIONAL, AO_JAPANESE, AO_KOREAN, AO_SCRIPTS };
/* "Latin", "numbers", "Simplified", "Traditional", "Japanese", "Korean". */
const char* AOScriptName(AOScript script);
/* faceIndex picks the face of a collection (.ttc). Han and kana stand one
 * to a break unit; Latin and Hangul break at spaces. */
AOGrayPage AOScriptPage(const std::string& fontPath, int faceIndex, AOScript script, double points, int dpi,
                        double widthInches, double heightInches);
AOGrayPage AOPhotoPage(int width, int height, unsigned seed);
AOGrayPage AOTurnPage(const AOGrayPage& page, int quarterTurnsClockwise);

struct AOPageImage {
  int width = 0, height = 0, bits = 8;
  uint32_t bytesPerLine = 0;
  std::vector<uint8_t> pixels;
};
/* bits 8: as it is; 24: gray tinted into colour; 1: threshold 128, 1 white. */
AOPageImage AOPageBits(const AOGrayPage& page, int bits);

#endif
