/*
 * ovpage.cpp - run page images through liborvane.so
 *
 *   ovpage --demo <outdir>                 generate a page and show each step, then a
 *                                          flatbed scan of three documents cut out
 *   ovpage version                         the library's version
 *   ovpage gray <in.tif> <out.tif>         colour to gray (GrayQuality)
 *   ovpage threshold <in.tif> <out.tif> [fixed-threshold | dynamic]
 *                                          gray or colour to black and white (lThreshold)
 *
 * The tool sees the library only through its public header. Image exports
 * are looked up when the tool starts, so that it runs against every build of
 * the library and says which steps that build does not offer yet.
 *
 * The demo writes "Orvane.ini" into the output folder with debugging and
 * image dumps switched on, so the library's own log and TIFF dumps land in
 * <outdir>/debug next to the pages the tool writes.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"

namespace {

/* An export of the library, or null when this build does not have it. */
template <class F>
F* FindExport(const char* name) {
  // RTLD_DEFAULT searches only objects already loaded into the process, so the library has to be
  // in before the first lookup. A name that isn't found gives null, which callers test before
  // calling. Nothing checks F against the real function, so name and type must be changed
  // together.
  return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
}

// One image in memory, rows from top to bottom. pixels holds bytesPerLine * height bytes, and the
// code here finds row y at y * bytesPerLine. The defaults describe an 8-bit gray page, so ToGray
// need not set samples or bits.
struct Page {
  uint32_t width = 0, height = 0;
  int samples = 1;            /* 1 gray, 3 colour; 1 with bits 1 for black and white */
  // Bits per pixel, not per sample: 24 for colour, where TIFF wants 8. WriteTiff converts.
  int bits = 8;
  // Row stride in bytes. A 1240 pixel row takes 3720 in colour, 1240 in gray and 155 in black and
  // white.
  uint32_t bytesPerLine = 0;
  uint16_t dpi = 150;
  std::vector<uint8_t> pixels;
};

/* A colour page of text lines in dark gray ink on off-white paper. */
Page MakeTextPage(uint32_t width, uint32_t height, uint16_t dpi) {
  Page page;
  page.width = width;
  page.height = height;
  page.samples = 3;
  page.bits = 24;
  page.bytesPerLine = width * 3;
  page.dpi = dpi;
  page.pixels.assign(static_cast<size_t>(page.bytesPerLine) * height, 0);
  // The fixed seed gives the same page on every run. Paper noise, word lengths and strokes share
  // this one sequence, so an extra draw anywhere changes everything drawn after it.
  uint32_t seed = 20261216u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps, so the lowest eight are
    // dropped before callers take remainders or test single bits.
    return seed >> 8;
  };
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &page.pixels[static_cast<size_t>(y) * page.bytesPerLine + x * 3];
      // Gives -3 to 3. One draw serves all three channels, so the noise changes brightness and not
      // hue, and 238 + 3 = 241 still fits a byte.
      int noise = static_cast<int>(next() % 7) - 3;
      p[0] = static_cast<uint8_t>(238 + noise);
      p[1] = static_cast<uint8_t>(235 + noise);
      p[2] = static_cast<uint8_t>(226 + noise);
    }
  // Whole-number sizes: at 150 dpi a line is 25 pixels high and a glyph 12 wide, and a 1240 pixel
  // page has a margin of 124. dpi must be at least 12, or glyph becomes 0 and the loop along the
  // line never advances.
  const uint32_t margin = width / 10, lineHeight = dpi / 6, glyph = dpi / 12;
  // At 150 dpi the lines start 25 * 3 / 2 = 37 pixels apart. On a 1754 pixel page the first is at
  // 175, and a line is drawn only if it ends above 1754 - 175 = 1579.
  for (uint32_t top = height / 10; top + lineHeight < height - height / 10; top += lineHeight * 3 / 2) {
    uint32_t x = margin;
    const bool heading = top == height / 10;
    while (x + glyph < width - margin) {
      // Two to nine glyphs. They advance by three quarters of their width, 9 pixels for a 12 pixel
      // glyph, so neighbours can touch as in tight print; the gap after the word is one full
      // glyph.
      uint32_t word = 2 + next() % 8;
      for (uint32_t c = 0; c < word && x + glyph < width - margin; ++c, x += glyph * 3 / 4) {
        uint32_t strokes = next();
        for (uint32_t s = 0; s < 4; ++s) {
          // The low four bits of one draw switch the four strokes on or off, which gives sixteen
          // shapes. One of them is empty and leaves a hole in the word.
          if (!(strokes & (1u << s))) continue;
          /* vertical and horizontal strokes of a glyph-like shape */
          uint32_t x0 = x + s * glyph / 6, y0 = top + (s & 1) * lineHeight / 4;
          // Strokes 0 and 1 are upright, 2 and 3 lie flat. With a 12 pixel glyph and a 25 pixel
          // line that is 2 x 12 and 6 x 2 pixels. Odd strokes start a quarter line lower, here 6
          // pixels.
          uint32_t w = (s & 2) ? glyph / 2 : glyph / 8 + 1, h = (s & 2) ? glyph / 8 + 1 : lineHeight / 2;
          for (uint32_t yy = y0; yy < y0 + h && yy < height; ++yy)
            for (uint32_t xx = x0; xx < x0 + w && xx < width; ++xx) {
              uint8_t* p = &page.pixels[static_cast<size_t>(yy) * page.bytesPerLine + xx * 3];
              // The first line of the page is a heading in dark red, so the page has real colour
              // for the gray conversion to work on; the other lines are nearly neutral.
              p[0] = heading ? 150 : 40;
              p[1] = heading ? 30 : 40;
              p[2] = heading ? 30 : 46;
            }
        }
      }
      x += glyph;
    }
  }
  return page;
}

// Replaces an existing file at path. Returns false when the file can't be opened or a row fails;
// writing stops at that row, and the handle is closed either way, which leaves a partial file
// behind.
bool WriteTiff(const std::string& path, const Page& page) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits == 1 ? 1 : 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  /* 1-bit pages of the library: a set bit is a light pixel. */
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(page.dpi));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(page.dpi));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The whole page goes into a single strip, with rows written in order from the top.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
  bool ok = true;
  for (uint32_t y = 0; y < page.height && ok; ++y)
    ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(&page.pixels[static_cast<size_t>(y) * page.bytesPerLine]), y) >= 0;
  TIFFClose(tif);
  return ok;
}

// Fills page only after the format checks have passed, so a rejected file leaves it untouched. If
// a row fails to read, the result is false but page already has its new size and part of the
// pixels.
bool ReadTiff(const std::string& path, Page* page) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG;
  float xres = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // A missing resolution, or one below 1, is taken as 200.
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) || xres < 1) xres = 200;
  // Computed in 64 bits, because width times samples can exceed 32 bits before the limits below
  // are applied.
  const uint64_t lineBytes = static_cast<uint64_t>(w) * spp;
  // These tests must come before the buffer is sized. A row has to fit the 32-bit bytesPerLine,
  // which also keeps lineBytes * h from overflowing 64 bits, and the page may take at most 4 GiB.
  // The scanline size reported by libtiff must equal our row, since TIFFReadScanline writes that
  // many bytes into it.
  if (bps != 8 || (spp != 1 && spp != 3) || planar != PLANARCONFIG_CONTIG || w == 0 || h == 0 ||
      lineBytes > 0xFFFFFFFFu || lineBytes * h > (UINT64_C(1) << 32) ||
      static_cast<uint64_t>(TIFFScanlineSize(tif)) != lineBytes) {
    fprintf(stderr, "ovpage: %s: only 8-bit gray or 24-bit colour TIFF pages are read\n", path.c_str());
    TIFFClose(tif);
    return false;
  }
  page->width = w;
  page->height = h;
  page->samples = spp;
  page->bits = 8 * spp;
  page->bytesPerLine = static_cast<uint32_t>(lineBytes);
  // Capped before the cast, because converting a float beyond the range of uint16_t is undefined.
  page->dpi = static_cast<uint16_t>(xres > 65535 ? 65535 : xres);
  page->pixels.assign(lineBytes * h, 0);
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) ok = TIFFReadScanline(tif, &page->pixels[lineBytes * y], y) >= 0;
  TIFFClose(tif);
  return ok;
}

// Fills in the input half of the request. It clears the whole structure first, so callers must set
// their output options and any overrides after this call; fields they leave alone are zero.
void Describe(const Page& page, NIDATA* ni) {
  memset(ni, 0, sizeof *ni);
  ni->InImage.ScanType = 1;
  ni->InImage.ScanMode = page.samples == 3 ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni->InImage.BitsPerPixel = static_cast<uint8_t>(page.bits);
  ni->InImage.SamplesPerPixel = static_cast<uint8_t>(page.samples);
  ni->InImage.Pixel = page.width;
  ni->InImage.Line = page.height;
  ni->InImage.XRes = page.dpi;
  ni->InImage.YRes = page.dpi;
  ni->InImage.BytesPerLine = page.bytesPerLine;
  // Stands for light paper. FlatbedDemo replaces it with 0 for its black lid.
  ni->InImage.BackgroundColor = 255;
}

// decltype takes the signature from the public header without using the function, so no link
// reference arises and the tool still starts with a library that lacks the export.
typedef decltype(GrayQuality) GrayQualityFn;
typedef decltype(lThreshold) ThresholdFn;

/* Colour to gray through the export: gray mode 2 is the plain conversion. */
long ToGray(const Page& in, Page* out, long* status) {
  GrayQualityFn* grayQuality = FindExport<GrayQualityFn>("GrayQuality");
  // 1 is this tool's answer for a missing export, and Demo and main test for it before they look
  // at the result. out and status stay as they were.
  if (!grayQuality) return 1;
  NIDATA ni;
  Describe(in, &ni);
  ni.OutImage.OutMode = OV_MODE_GRAY;
  ni.OutImage.Gray.Mode = 2;
  *out = Page();
  out->width = in.width;
  out->height = in.height;
  out->bytesPerLine = in.width;
  out->dpi = in.dpi;
  out->pixels.assign(static_cast<size_t>(in.width) * in.height, 0);
  // The export takes the address of a pointer, so it gets this local one, aimed at the buffer that
  // out owns. The buffer must have its full size before this line, as resizing it later could move
  // it.
  char* des = reinterpret_cast<char*>(out->pixels.data());
  return grayQuality(reinterpret_cast<const char*>(in.pixels.data()), &des, &ni, nullptr, status);
}

/* Gray or colour to black and white: a fixed threshold (1-255) or the dynamic one (0). */
long ToBlackAndWhite(const Page& in, int threshold, Page* out, long* status) {
  ThresholdFn* threshold_ = FindExport<ThresholdFn>("lThreshold");
  if (!threshold_) return 1;
  NIDATA ni;
  Describe(in, &ni);
  ni.OutImage.OutMode = OV_MODE_BW;
  // A positive threshold selects mode 0 with that value. Zero selects the dynamic mode 1, and the
  // threshold field then carries 128.
  ni.OutImage.BW.Mode = threshold > 0 ? 0 : 1;
  ni.OutImage.BW.Threshold = static_cast<uint8_t>(threshold > 0 ? threshold : 128);
  ni.OutImage.BW.BackgroundOut = 255;
  *out = Page();
  out->width = in.width;
  out->height = in.height;
  out->bits = 1;
  // Eight pixels to a byte, rounded up: 1240 pixels take 155 bytes, 1241 take 156.
  out->bytesPerLine = (in.width + 7) / 8;
  out->dpi = in.dpi;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(out->bytesPerLine);
  out->pixels.assign(static_cast<size_t>(out->bytesPerLine) * in.height, 0);
  char* des = reinterpret_cast<char*>(out->pixels.data());
  long msg = threshold_(reinterpret_cast<const char*>(in.pixels.data()), &des, &ni, nullptr, status);
  if (msg == 0 && ni.OutImage.BW.BytesPerLine) out->bytesPerLine = ni.OutImage.BW.BytesPerLine;
  return msg;
}

/* A flatbed scan at dpi on a black lid: three documents (a text page, a
 * photo print, an ID-1 card) turned by a few degrees, drawn by testing each
 * page pixel against the turned rectangles. Colour pages tint the paper. */
struct FlatbedDoc {
  // Centre and size in inches on the page, so the layout doesn't depend on dpi. Since y runs
  // downwards, a positive angle turns the document clockwise.
  double cxIn, cyIn, wIn, hIn, angleDeg;
  int kind; /* 0 text, 1 photo, 2 card */
};

// The turned rectangles must stay apart with lid visible between them: where two overlap, the
// later entry paints over the earlier. They fit the 8.27 x 11.69 inch page that FlatbedDemo makes
// of 1240 x 1754 pixels at 150 dpi.
const FlatbedDoc kFlatbedDocs[] = {
    {2.2, 3.0, 3.4, 4.6, 3.0, 0}, {6.1, 2.2, 3.3, 2.3, -6.0, 1}, {5.9, 7.6, 3.37, 2.13, 11.0, 2}};

Page MakeFlatbedPage(uint32_t width, uint32_t height, uint16_t dpi, bool colour) {
  Page page;
  page.width = width;
  page.height = height;
  page.samples = colour ? 3 : 1;
  page.bits = colour ? 24 : 8;
  page.bytesPerLine = width * page.samples;
  page.dpi = dpi;
  page.pixels.assign(static_cast<size_t>(page.bytesPerLine) * height, 0);
  uint32_t seed = 20261217u;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Drawn for each pixel before any document is tested, so moving a document leaves the lid
      // noise elsewhere unchanged. The lid comes out between 10 and 14.
      seed = seed * 1664525u + 1013904223u;
      int v = 12 + static_cast<int>((seed >> 8) % 5) - 2;
      int tint = 0;
      for (const FlatbedDoc& d : kFlatbedDocs) {
        const double a = d.angleDeg * 3.14159265358979 / 180.0;
        // Measured from the pixel's centre, hence the half. Turning this offset back by the angle
        // gives upright document coordinates; at the centre of the text page both offsets are 0
        // and u, w are 1.7, 2.3.
        const double dx = (x + 0.5) / dpi - d.cxIn, dy = (y + 0.5) / dpi - d.cyIn;
        /* document coordinates (inches from its top-left corner, upright) */
        const double u = dx * cos(a) + dy * sin(a) + d.wIn / 2, w = -dx * sin(a) + dy * cos(a) + d.hIn / 2;
        if (u < 0 || w < 0 || u >= d.wIn || w >= d.hIn) continue;
        v = 232;
        // Dark bars imitate text inside a 0.4 inch margin: 0.07 of each 0.17 inch down the page is
        // ink, broken every 0.45 inch by a 0.07 inch word gap.
        if (d.kind == 0 && u > 0.4 && u < d.wIn - 0.4 && w > 0.4 && w < d.hIn - 0.4 &&
            fmod(w, 0.17) < 0.07 && fmod(u, 0.45) < 0.38)
          v = 40;
        // The waves add at most 50 + 30 to 150, so the photo stays within 70 to 230 and fits a
        // byte. The strip of 0.08 inch left around it keeps the paper value 232 as a white border.
        if (d.kind == 1 && u > 0.08 && u < d.wIn - 0.08 && w > 0.08 && w < d.hIn - 0.08)
          v = static_cast<int>(150 + 50 * sin(6 * u / d.wIn + 2 * w / d.hIn) + 30 * cos(9 * w / d.hIn - 3 * u / d.wIn));
        if (d.kind == 2) {
          tint = 1;
          if (u > 0.2 && u < 1.2 && w > 0.5 && w < 1.8) v = 110;
          else if (u > 1.4 && u < d.wIn - 0.2 && w > 0.5 && w < d.hIn - 0.3 && fmod(w, 0.12) < 0.05) v = 50;
        }
      }
      uint8_t* p = &page.pixels[static_cast<size_t>(y) * page.bytesPerLine + x * page.samples];
      if (colour) {
        p[0] = static_cast<uint8_t>(v);
        // Only light pixels are tinted, so ink stays neutral. Plain paper of 232 becomes 232, 232,
        // 217 and the card 232, 207, 187.
        p[1] = static_cast<uint8_t>(tint && v > 200 ? v - 25 : v);
        p[2] = static_cast<uint8_t>(v > 200 ? v - 15 - 30 * tint : v);
      } else {
        p[0] = static_cast<uint8_t>(v);
      }
    }
  return page;
}

typedef decltype(DeskewCrop) DeskewCropFn;
typedef decltype(GetMultipleImage) GetMultipleImageFn;

/* The documents of a flatbed page: DeskewCrop hands out the first,
 * GetMultipleImage the others; each is written as <outdir>/flatbed_doc<i>.tif. */
void FlatbedDemo(const std::string& outdir) {
  DeskewCropFn* deskewCrop = FindExport<DeskewCropFn>("DeskewCrop");
  GetMultipleImageFn* getMultiple = FindExport<GetMultipleImageFn>("GetMultipleImage");
  // Both exports are required before anything is generated, because the loop below can't fetch the
  // second and third document without GetMultipleImage.
  if (!deskewCrop || !getMultiple) {
    printf("flatbed:    DeskewCrop or GetMultipleImage is not in this build of the library yet\n");
    return;
  }
  Page page = MakeFlatbedPage(1240, 1754, 150, true);
  WriteTiff(outdir + "/flatbed.tif", page);
  printf("flatbed:    generated a %ux%u colour flatbed scan (black lid, three documents at 3, -6 and 11 degrees)"
         " -> %s/flatbed.tif\n", page.width, page.height, outdir.c_str());
  NIDATA ni;
  Describe(page, &ni);
  // Overrides the value set by Describe, so it has to stay after that call.
  ni.InImage.ScanType = 0;
  ni.InImage.BackgroundColor = 0; /* the black lid */
  ni.OutImage.OutMode = OV_MODE_COLOR;
  ni.OutImage.AutoCrop = 0x81;
  ni.OutImage.Rotate = 1;
  // Starts null because the library supplies the image memory through it. That memory goes back
  // through FreeMemory, not free or delete.
  char* doc = nullptr;
  DOCINFO info;
  memset(&info, 0, sizeof info);
  long status = 0;
  long msg = deskewCrop(reinterpret_cast<char*>(page.pixels.data()), &doc, &ni, &info, &status);
  // Each round saves the document in hand and then asks for the next. status tells how many are
  // still pending, so three found documents would give 2, 1, 0. An error, a null image or a status
  // of 0 or less ends the loop.
  for (int i = 1; msg == 0 && doc; ++i) {
    Page out;
    // The size comes from the request structure, which the library updates with each document, so
    // it must be read before the next call.
    out.width = ni.OutImage.ImageWidth;
    out.height = ni.OutImage.ImageHeight;
    out.samples = 3;
    out.bits = 24;
    out.bytesPerLine = out.width * 3;
    out.dpi = page.dpi;
    // Copied into the page's own memory, since the next call is handed the same pointer variable
    // again. Rows are taken as width * 3 bytes without padding.
    out.pixels.assign(doc, doc + static_cast<size_t>(out.bytesPerLine) * out.height);
    const std::string name = outdir + "/flatbed_doc" + std::to_string(i) + ".tif";
    WriteTiff(name, out);
    printf("flatbed:    %s -> Msg %ld, status %ld (pending): %ux%u, skew %.2f degrees -> %s\n",
           i == 1 ? "DeskewCrop      " : "GetMultipleImage", msg, status, out.width, out.height,
           static_cast<double>(info.SkewedAngle), name.c_str());
    if (status <= 0) break;
    // No source image is passed: the remaining documents come from what the library kept after
    // DeskewCrop.
    msg = getMultiple(nullptr, &doc, &ni, &info, &status);
  }
  if (msg != 0) printf("flatbed:    Msg %ld, status %ld\n", msg, status);
  if (doc) FreeMemory(doc);
  // Cleared so that the last call doesn't receive a pointer to freed memory. That call is made on
  // purpose after the loop, to show the answer when no document is left.
  doc = nullptr;
  msg = getMultiple(nullptr, &doc, &ni, nullptr, &status);
  printf("flatbed:    GetMultipleImage -> Msg %ld, status %ld: nothing pending\n", msg, status);
}

// A folder that can't be opened gives an empty list, the same as one without matches. Names come
// without their folder and in directory order, which is not sorted.
std::vector<std::string> FilesEndingIn(const std::string& folder, const char* suffix) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // The name must be longer than the suffix, which also keeps the start position passed to
      // compare from going below zero.
      if (name.size() > strlen(suffix) && name.compare(name.size() - strlen(suffix), std::string::npos, suffix) == 0)
        names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// Returns the first line containing text, cut so that it starts at text: "12:00 Out: x" searched
// for "Out:" gives "Out: x". The result is empty when the file can't be opened or nothing matches.
std::string LogLineWith(const std::string& logPath, const char* text) {
  FILE* f = fopen(logPath.c_str(), "r");
  if (!f) return "";
  char line[2048];
  std::string found;
  while (fgets(line, sizeof line, f))
    if (strstr(line, text)) {
      found = line;
      break;
    }
  fclose(f);
  while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
  const size_t at = found.find(text);
  // With no match found is empty and at is npos; substr would throw on that, so the empty string
  // is returned directly.
  return at == std::string::npos ? found : found.substr(at);
}

// Returns 0 whatever the library answers; the printed lines carry the outcome of the steps, so a
// missing export doesn't stop the later ones.
int Demo(const std::string& outdir) {
  // The result is ignored because the folder may exist already. Only the last part of the path is
  // created, so its parent must be there.
  mkdir(outdir.c_str(), 0700);
  const std::string debug = outdir + "/debug";
  char version[32] = "";
  GetOrvaneVersion(sizeof version, version);

  Page page = MakeTextPage(1240, 1754, 150);
  WriteTiff(outdir + "/page.tif", page);
  printf("page:       generated a %ux%u colour text page at %u dpi -> %s/page.tif\n", page.width, page.height,
         page.dpi, outdir.c_str());

  const std::string ini = outdir + "/Orvane.ini";
  // The settings file has to be written and its folder announced before InitializeLib, because the
  // log line looked up afterwards shows whether that call read them.
  if (FILE* f = fopen(ini.c_str(), "w")) {
    fprintf(f, "; written by ovpage --demo\n[Orvane]\nDEBUGLEVEL=0x3\nDEBUGIMAGE=1\nDEBUGPATH=%s\n", debug.c_str());
    fclose(f);
  }
  SetOrvaneINIPath(outdir.c_str());
  printf("settings:   %s: DEBUGLEVEL=0x3, DEBUGIMAGE=1, DEBUGPATH=%s\n", ini.c_str(), debug.c_str());

  long msg = InitializeLib("ovpage");
  const std::string log = debug + "/DebugLog.Log";
  std::string read = LogLineWith(log, "Read Debug settings from INI file.");
  printf("initialise: InitializeLib -> %ld, liborvane %s; %s\n", msg, version,
         read.empty() ? "no debug settings were read" : read.c_str());

  Page gray;
  long status = 0;
  msg = ToGray(page, &gray, &status);
  if (msg == 1) {
    printf("gray:       GrayQuality is not in this build of the library yet\n");
  } else {
    if (msg == 0) WriteTiff(outdir + "/gray.tif", gray);
    printf("gray:       GrayQuality (plain conversion) -> Msg %ld, status %ld%s\n", msg, status,
           msg == 0 ? ("; " + outdir + "/gray.tif").c_str() : "");
  }

  Page bw;
  // msg still holds the answer of ToGray here. The gray page is used only when that succeeded,
  // otherwise the colour page, and the choice must be made before msg is overwritten below.
  const Page& bwSource = msg == 0 ? gray : page;
  status = 0;
  msg = ToBlackAndWhite(bwSource, 0, &bw, &status);
  if (msg == 1) {
    printf("bw:         lThreshold is not in this build of the library yet\n");
  } else {
    // Counts set bits, which are light pixels. Padding bits at row ends would count too, but 1240
    // pixels fill exactly 155 bytes. A missing export never gets here, so the division below has a
    // real page size.
    size_t ones = 0;
    for (uint8_t b : bw.pixels) ones += static_cast<size_t>(__builtin_popcount(b));
    if (msg == 0) WriteTiff(outdir + "/bw.tif", bw);
    printf("bw:         lThreshold (dynamic) of the %s page -> Msg %ld, status %ld, %.1f%% light pixels\n",
           bwSource.samples == 3 ? "colour" : "gray", msg, status,
           100.0 * static_cast<double>(ones) / (static_cast<double>(bw.width) * bw.height));
  }

  FlatbedDemo(outdir);

  // Listed after the image steps, so that their dumps are included.
  std::vector<std::string> dumps = FilesEndingIn(debug, ".tif");
  std::string names;
  for (const std::string& n : dumps) names += " " + n;
  printf("dumps:      %zu TIFF dump(s) by the library in %s%s\n", dumps.size(), debug.c_str(),
         dumps.empty() ? " (the exports that dump are not in this build yet)" : (":" + names).c_str());

  msg = TerminateLib();
  // The count of 0 in the searched text means that this call matched the one InitializeLib above;
  // with an unbalanced call the line would not be found.
  std::string out = LogLineWith(log, "Out: TerminateLib, nOVInitializeCount = 0");
  printf("terminate:  TerminateLib -> %ld; %s\n", msg, out.empty() ? "no log line" : out.c_str());

  size_t lines = 0;
  if (FILE* f = fopen(log.c_str(), "r")) {
    // c is an int so that EOF stays distinct from a 0xFF byte. A last line without a newline isn't
    // counted.
    for (int c; (c = fgetc(f)) != EOF;) lines += c == '\n';
    fclose(f);
  }
  printf("log:        %s, %zu lines\n", log.c_str(), lines);
  return 0;
}

int Usage() {
  fprintf(stderr,
          "usage: ovpage --demo <outdir>\n"
          "       ovpage version\n"
          "       ovpage gray <in.tif> <out.tif>\n"
          "       ovpage threshold <in.tif> <out.tif> [fixed-threshold 1-255 | dynamic]\n");
  // Exit code 2 marks a wrong command line; main returns 1 when a file or a library step fails.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--demo" && argc == 3) return Demo(argv[2]);
  if (command == "version") {
    char version[32] = "";
    GetOrvaneVersion(sizeof version, version);
    printf("liborvane %s\n", version);
    return 0;
  }
  // gray needs exactly two file names, while threshold may have one more argument. Other counts
  // fall through to the usage text at the end.
  if ((command == "gray" || command == "threshold") && (argc == 4 || (command == "threshold" && argc == 5))) {
    Page in, out;
    // Read before the library is initialised, so an unreadable input can return without
    // TerminateLib.
    if (!ReadTiff(argv[2], &in)) {
      fprintf(stderr, "ovpage: cannot read %s\n", argv[2]);
      return 1;
    }
    InitializeLib("ovpage");
    long status = 0, msg;
    if (command == "gray") {
      if (in.samples != 3) {
        fprintf(stderr, "ovpage: %s is already gray\n", argv[2]);
        TerminateLib();
        return 1;
      }
      msg = ToGray(in, &out, &status);
    } else {
      int threshold = 128;
      // "dynamic" becomes 0, the value by which ToBlackAndWhite selects the dynamic mode. Without
      // the argument the fixed threshold 128 applies.
      if (argc == 5) threshold = strcmp(argv[4], "dynamic") == 0 ? 0 : atoi(argv[4]);
      if (threshold < 0 || threshold > 255) return Usage();
      msg = ToBlackAndWhite(in, threshold, &out, &status);
    }
    // Called before msg is examined, so one call serves both success and failure. out owns its
    // pixels and can still be written afterwards.
    TerminateLib();
    if (msg == 1) {
      fprintf(stderr, "ovpage: this build of the library has no %s export yet\n",
              command == "gray" ? "GrayQuality" : "lThreshold");
      return 1;
    }
    printf("%s: Msg %ld, status %ld\n", command.c_str(), msg, status);
    // The output file is created only after Msg 0, so a failed conversion doesn't overwrite an
    // existing file.
    if (msg != 0) return 1;
    if (!WriteTiff(argv[3], out)) {
      fprintf(stderr, "ovpage: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  return Usage();
}
