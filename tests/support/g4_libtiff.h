/*
 * g4_libtiff.h - libtiff as the reference G4 coder, in memory
 *
 *   MemTiff                 a TIFF file image in memory, opened through
 *                           TIFFClientOpen (no files on disk)
 *   LibtiffDecodeStrip      decode strip 0 of a TIFF file image (1 = black)
 *   LibtiffEncodeG4         libtiff's own G4 code for a page (1 = black rows)
 */
#ifndef OV_TESTS_G4_LIBTIFF_H
#define OV_TESTS_G4_LIBTIFF_H

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct MemTiff {
  std::vector<uint8_t> data;
  toff_t pos = 0;

  static tsize_t Read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemTiff*>(h);
    if (m->pos >= m->data.size()) return 0;
    const tsize_t k = std::min<tsize_t>(n, static_cast<tsize_t>(m->data.size() - m->pos));
    memcpy(buf, m->data.data() + m->pos, static_cast<size_t>(k));
    m->pos += static_cast<toff_t>(k);
    return k;
  }
  static tsize_t Write(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemTiff*>(h);
    if (m->pos + n > m->data.size()) m->data.resize(static_cast<size_t>(m->pos + n));
    memcpy(m->data.data() + m->pos, buf, static_cast<size_t>(n));
    m->pos += static_cast<toff_t>(n);
    return n;
  }
  static toff_t Seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemTiff*>(h);
    if (whence == SEEK_SET) m->pos = off;
    else if (whence == SEEK_CUR) m->pos += off;
    else m->pos = m->data.size() + off;
    return m->pos;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return static_cast<MemTiff*>(h)->data.size(); }
  static int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
  static void Unmap(thandle_t, tdata_t, toff_t) {}

  TIFF* Open(const char* mode) {
    pos = 0;
    return TIFFClientOpen("mem", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
  }
};

inline void QuietLibtiff() {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
}

/* Decodes strip 0 of the file image into packed rows (1 = black for
 * photometric 0). False when libtiff refuses the file or the code. */
inline bool LibtiffDecodeStrip(const uint8_t* file, size_t size, uint32_t* w, uint32_t* h,
                               std::vector<uint8_t>* rows) {
  QuietLibtiff();
  MemTiff m;
  m.data.assign(file, file + size);
  TIFF* t = m.Open("r");
  if (!t) return false;
  uint32_t tw = 0, th = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tw);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &th);
  *w = tw;
  *h = th;
  const tmsize_t stripSize = TIFFStripSize(t);
  rows->assign(static_cast<size_t>(stripSize > 0 ? stripSize : 0), 0);
  const tmsize_t got = stripSize > 0 ? TIFFReadEncodedStrip(t, 0, rows->data(), stripSize) : -1;
  TIFFClose(t);
  return got == stripSize;
}

/* libtiff's own G4 code for the packed 1 = black rows of a w x h page. */
inline std::vector<uint8_t> LibtiffEncodeG4(const std::vector<uint8_t>& rows, uint32_t w, uint32_t h) {
  QuietLibtiff();
  MemTiff m;
  TIFF* t = m.Open("w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(rows.data()), static_cast<tmsize_t>(rows.size()));
  TIFFClose(t);
  /* read the strip back raw */
  TIFF* r = m.Open("r");
  if (!r) return {};
  toff_t* counts = nullptr;
  TIFFGetField(r, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::vector<uint8_t> code(counts ? static_cast<size_t>(counts[0]) : 0);
  if (!code.empty()) TIFFReadRawStrip(r, 0, code.data(), static_cast<tmsize_t>(code.size()));
  TIFFClose(r);
  return code;
}

#endif
