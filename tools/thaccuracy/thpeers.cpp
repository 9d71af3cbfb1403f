/*
 * thpeers.cpp - one gray page through the dynamic threshold and Leptonica's
 * Sauvola binarisation, for thaccuracy.py (by hand).
 *
 *   usage: thpeers <in.pgm> <dpi> <ours.pgm> <sauvola.pgm> [contrast [mode]]
 *
 * The page is a binary PGM (P5, 8 bits). Ours: lThreshold with the dynamic
 * mode and the record's defaults, as an application calls it. Sauvola:
 * pixSauvolaBinarizeTiled with a window half-size of dpi / 20 and factor
 * 0.34. A contrast (1-127) goes into OutImage.BW.Contrast, the edge level
 * (0, the default, takes the product's); a mode goes into OutImage.BW.Mode (1,
 * the default, the edge-guided method; 10 the second method). Both outputs
 * are written as PGM, 0 black and 255 white.
 */
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane.h"

namespace {

bool ReadPgm(const char* path, int* w, int* h, std::vector<unsigned char>* px) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  int maxv = 0;
  const bool ok = fscanf(f, "P5 %d %d %d", w, h, &maxv) == 3 && maxv == 255 && fgetc(f) != EOF && *w > 0 && *h > 0;
  if (ok) {
    px->resize(static_cast<size_t>(*w) * *h);
    const bool all = fread(px->data(), 1, px->size(), f) == px->size();
    fclose(f);
    return all;
  }
  fclose(f);
  return false;
}

bool WritePgm(const char* path, int w, int h, const std::vector<unsigned char>& px) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  fprintf(f, "P5\n%d %d\n255\n", w, h);
  const bool ok = fwrite(px.data(), 1, px.size(), f) == px.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    fprintf(stderr, "usage: thpeers <in.pgm> <dpi> <ours.pgm> <sauvola.pgm> [contrast [mode]]\n");
    return 2;
  }
  int w = 0, h = 0;
  std::vector<unsigned char> page;
  if (!ReadPgm(argv[1], &w, &h, &page)) {
    fprintf(stderr, "thpeers: cannot read %s\n", argv[1]);
    return 1;
  }
  const int dpi = atoi(argv[2]);

  InitializeLib("thpeers");
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.SamplesPerPixel = 1;
  ni.InImage.Pixel = static_cast<uint32_t>(w);
  ni.InImage.Line = static_cast<uint32_t>(h);
  ni.InImage.XRes = static_cast<uint16_t>(dpi);
  ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(w);
  ni.InImage.BackgroundColor = 255;
  ni.OutImage.OutMode = OV_MODE_BW;
  ni.OutImage.BW.Mode = static_cast<uint8_t>(argc == 7 ? atoi(argv[6]) : 1);
  ni.OutImage.BW.BackgroundOut = 255;
  ni.OutImage.BW.Contrast = static_cast<uint8_t>(argc >= 6 ? atoi(argv[5]) : 0);
  const int bpl = (w + 7) / 8;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(bpl);
  std::vector<unsigned char> bits(static_cast<size_t>(bpl) * h, 0);
  char* des = reinterpret_cast<char*>(bits.data());
  long status = 0;
  const long msg = lThreshold(reinterpret_cast<const char*>(page.data()), &des, &ni, nullptr, &status);
  TerminateLib();
  if (msg != 0) {
    fprintf(stderr, "thpeers: lThreshold Msg %ld, status %ld\n", msg, status);
    return 1;
  }
  std::vector<unsigned char> ours(page.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ours[static_cast<size_t>(y) * w + x] = (bits[static_cast<size_t>(y) * bpl + x / 8] & (0x80 >> (x & 7))) ? 255 : 0;
  if (!WritePgm(argv[3], w, h, ours)) return 1;

  PIX* pix = pixCreate(w, h, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixSetPixel(pix, x, y, page[static_cast<size_t>(y) * w + x]);
  PIX* bin = nullptr;
  const int whsize = dpi / 20 > 7 ? dpi / 20 : 7;
  const int nx = w / 1000 + 1, ny = h / 1000 + 1;
  if (pixSauvolaBinarizeTiled(pix, whsize, 0.34f, nx, ny, nullptr, &bin) != 0 || !bin) {
    fprintf(stderr, "thpeers: Sauvola failed\n");
    return 1;
  }
  std::vector<unsigned char> sau(page.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(bin, x, y, &v);
      sau[static_cast<size_t>(y) * w + x] = v ? 0 : 255; /* 1 bpp: 1 is black */
    }
  pixDestroy(&bin);
  pixDestroy(&pix);
  return WritePgm(argv[4], w, h, sau) ? 0 : 1;
}
