/*
 * tiff.cpp - TIFF writer, reader and the diagnostic dumps
 *
 *   Writer     SaveTiff, SaveTiffByMode, SaveTiff2, SaveTiffByMode2
 *   Reader     LoadTiff, LoadTiff2
 *   Dumps      DebugSaveImage, DebugSaveImage2D, DebugSaveData, DebugSaveTiff
 *
 * The writer fills a fixed header: 8 bytes of file header, 11 directory
 * entries at 10..141, the two resolution rationals at 146 and 154 and the
 * colour bits-per-sample triple at 162; the strip follows at 168. Lines whose
 * stated length is shorter than the width needs are written with the width
 * cut to what the line holds.
 *
 * The reader trusts nothing in the file: every offset, count and size is
 * checked against the file's real length in 64-bit arithmetic before it is
 * used, and only uncompressed strips are accepted.
 */
#include "frame/tiff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"

namespace {

// Stores the low 16 bits of v in the host's own byte order. SaveTiff picks the file's order mark
// with the same test, so the mark and every number written this way agree; changing one without
// the other makes the file unreadable.
void PutU16(uint8_t* p, uint32_t v) {
  if (IsBigEndianHost()) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}

void PutU32(uint8_t* p, uint32_t v) {
  if (IsBigEndianHost()) {
    // The shifts run 24, 16, 8, 0, so the highest byte comes first.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  } else {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

/* One 12-byte directory entry; a SHORT value sits in the first two bytes. */
void PutEntry(uint8_t* p, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  PutU16(p, tag);
  PutU16(p + 2, type);
  PutU32(p + 4, count);
  // Type 3 is SHORT. The last two bytes of the entry are then not written here, so the caller's
  // buffer must already be zero there.
  if (type == 3)
    PutU16(p + 8, value);
  else
    PutU32(p + 8, value);
}

// The bits are per pixel, not per sample, so colour gives 24 and 3. For any other mode the outputs
// stay unset and must not be read.
bool ModeToLayout(int mode, int* bits, int* samples) {
  switch (mode) {
    case 1: *bits = 1; *samples = 1; return true;
    case 2: *bits = 8; *samples = 1; return true;
    case 4: *bits = 24; *samples = 3; return true;
    default: return false;
  }
}

/* ---- reader helpers ---- */

struct TiffFile {
  // Owned here: the destructor closes it on every return path of LoadTiff.
  FILE* f = nullptr;
  // The file's real length, against which ReadAt checks; it must be set before the first read, as
  // 0 refuses any read that has a length.
  uint64_t size = 0;
  // True when the file's byte order differs from the host's; it must be set before U16 or U32 is
  // used.
  bool swap = false;
  ~TiffFile() {
    if (f) fclose(f);
  }
  bool ReadAt(uint64_t offset, void* out, uint64_t length) const {
    // The offset is tested first, so the subtraction cannot wrap, and no sum is formed that could
    // overflow. With a size of 100, an offset of 96 and a length of 8, 8 is more than the 4 bytes
    // left and the read is refused.
    if (offset > size || length > size - offset) return false;
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return fread(out, 1, length, f) == length;
  }
  uint16_t U16(const uint8_t* p) const {
    // The comparison is true when the file is big-endian, whatever the host: an "MM" file on a
    // little-endian host has swap true and the host test 0, so the first byte is the high one. An
    // "II" file on a big-endian host gives true against 1, which are equal, so the first byte is
    // the low one.
    return swap != IsBigEndianHost() ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                     : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(const uint8_t* p) const {
    if (swap != IsBigEndianHost())
      return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

/* Values of a SHORT or LONG entry: inline when they fit in 4 bytes, else at
 * the entry's offset (bounded by the file). */
bool ReadValues(const TiffFile& tf, const uint8_t* entry, uint32_t maxCount, uint32_t* out, uint32_t* count) {
  const uint16_t type = tf.U16(entry + 2);
  const uint32_t n = tf.U32(entry + 4);
  if ((type != 3 && type != 4) || n == 0) return false;
  const uint32_t unit = type == 3 ? 2 : 4;
  // Only maxCount values are read, but the entry's full count is reported, so the caller can
  // refuse a count it does not expect. The callers ask for at most 8 values, 32 bytes as LONG,
  // which fits the local buffer.
  const uint32_t take = std::min(n, maxCount);
  uint8_t local[64];
  const uint8_t* src = entry + 8;
  // The full count decides where the values lie, not the number taken: two SHORTs fill the 4 bytes
  // inline, while three need 6 bytes, so the entry holds their offset even if only one is wanted.
  if (uint64_t{n} * unit > 4) {
    if (!tf.ReadAt(tf.U32(entry + 8), local, uint64_t{take} * unit)) return false;
    src = local;
  }
  for (uint32_t i = 0; i < take; ++i) out[i] = unit == 2 ? tf.U16(src + 2 * i) : tf.U32(src + 4 * i);
  *count = n;
  return true;
}

uint16_t ReadResolution(const TiffFile& tf, const uint8_t* entry, bool* ok) {
  uint8_t r[8];
  // A RATIONAL (type 5) takes 8 bytes and so never fits in the entry; the value field is always an
  // offset. The flag is only ever cleared here, so the caller must set it to true first.
  if (tf.U16(entry + 2) != 5 || !tf.ReadAt(tf.U32(entry + 8), r, 8)) {
    *ok = false;
    return 0;
  }
  const uint32_t num = tf.U32(r), den = tf.U32(r + 4);
  // A zero denominator gives a resolution of 0 and does not fail the load.
  if (den == 0) return 0;
  // The fraction is dropped and the result capped to 16 bits: 720/7 gives 102, and 600000/1 gives
  // 65535.
  return static_cast<uint16_t>(std::min<uint32_t>(num / den, 0xFFFF));
}

// Bounds the offset and length tables, whose size comes from the file: at most 65536 entries of 4
// bytes, 256 KiB each.
constexpr uint32_t kMaxStrips = 65536;

}  // namespace

int IsBigEndianHost() {
  const uint16_t probe = 1;
  uint8_t first;
  // The value 1 has its set byte first on a little-endian host, so a first byte of 0 means
  // big-endian.
  memcpy(&first, &probe, 1);
  return first == 0 ? 1 : 0;
}

// Writes one uncompressed strip. Bad arguments return an error code, but a file that cannot be
// opened or written is only logged and the result is still 0, so 0 does not prove that the file
// exists.
long SaveTiff(const void* pPixels, int width, int height, int bytesPerLine, int bitsPerPixel,
              int samplesPerPixel, int xRes, int yRes, const char* path) {
  if (pPixels == nullptr || width < 1 || height < 1 || bytesPerLine < 1) return ERR_BADVALUE;
  if ((bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24) ||
      (samplesPerPixel != 1 && samplesPerPixel != 3))
    return ERR_NOTSUPPORT;
  if (path == nullptr) return ERR_BADVALUE;

  int64_t writtenWidth = width;
  // For 24 bits and a width of 100 a line needs 300 bytes; with only 200 given, 1600 / 24 cuts the
  // width to 66 pixels, so no read goes past the stated line. The 64-bit arithmetic keeps width
  // times depth from overflowing.
  if (bytesPerLine < (int64_t{width} * bitsPerPixel + 7) / 8) writtenWidth = int64_t{bytesPerLine} * 8 / bitsPerPixel;
  // What goes into the file per line: 198 bytes for those 66 pixels. Any padding up to
  // bytesPerLine stays out.
  const uint64_t lineBytes = static_cast<uint64_t>((writtenWidth * bitsPerPixel + 7) / 8);
  const uint64_t stripBytes = lineBytes * static_cast<uint64_t>(height);
  // The strip size is a 32-bit field of the file.
  if (stripBytes > UINT32_MAX) return ERR_BADVALUE;

  const bool colour = bitsPerPixel == 24;
  uint8_t header[OV_TIFF_HEADER_SIZE] = {};
  header[0] = header[1] = IsBigEndianHost() ? 'M' : 'I';
  PutU16(header + 2, 42);
  PutU32(header + 4, 8);
  // Must equal the number of entries below: 11 entries of 12 bytes from offset 10 end at 142,
  // where the next-directory offset stands. TIFF wants the entries in ascending tag order.
  PutU16(header + 8, 11);
  PutEntry(header + 10, 254, 4, 1, 0);
  PutEntry(header + 22, 256, 4, 1, static_cast<uint32_t>(writtenWidth));
  PutEntry(header + 34, 257, 4, 1, static_cast<uint32_t>(height));
  if (colour)
    PutEntry(header + 46, 258, 3, 3, 162);
  else
    PutEntry(header + 46, 258, 3, 1, static_cast<uint32_t>(bitsPerPixel));
  PutEntry(header + 58, 259, 3, 1, 1);
  // Photometric interpretation: 2 is RGB, 1 means that zero is black, so a set bit in a 1-bit
  // image is white.
  PutEntry(header + 70, 262, 3, 1, colour ? 2 : 1);
  PutEntry(header + 82, 273, 4, 1, OV_TIFF_HEADER_SIZE);
  PutEntry(header + 94, 277, 3, 1, static_cast<uint32_t>(samplesPerPixel));
  PutEntry(header + 106, 279, 4, 1, static_cast<uint32_t>(stripBytes));
  PutEntry(header + 118, 282, 5, 1, 146);
  PutEntry(header + 130, 283, 5, 1, 154);
  // No further directory follows.
  PutU32(header + 142, 0);
  // Each resolution is a rational with denominator 1. No unit entry is written, so readers take
  // TIFF's default, the inch.
  PutU32(header + 146, static_cast<uint32_t>(xRes));
  PutU32(header + 150, 1);
  PutU32(header + 154, static_cast<uint32_t>(yRes));
  PutU32(header + 158, 1);
  if (colour) {
    PutU16(header + 162, 8);
    PutU16(header + 164, 8);
    PutU16(header + 166, 8);
  }

  FILE* f = OvOpenForWrite(path, true);
  if (f == nullptr) {
    DebugLogPrintf(1, "", "", "[%s:%d] Save tiff file \"%s\" failed.\n", "tiff", __LINE__, path);
    return 0;
  }
  // The two parts make up the 168 bytes of the header, the offset that the strip entry must name.
  bool ok = fwrite(header, 1, 8, f) == 8 && fwrite(header + 8, 1, 160, f) == 160;
  const uint8_t* pixels = static_cast<const uint8_t*>(pPixels);
  for (int line = 0; ok && line < height; ++line)
    ok = fwrite(pixels + static_cast<uint64_t>(line) * static_cast<uint64_t>(bytesPerLine), 1, lineBytes, f) ==
         lineBytes;
  // Closing flushes what is still buffered, so an error such as a full disk may show only here.
  // The file is closed even when an earlier write failed.
  if (fclose(f) != 0) ok = false;
  if (!ok) DebugLogPrintf(1, "", "", "[%s:%d] Write tiff file \"%s\" failed.\n", "tiff", __LINE__, path);
  return 0;
}

// The one resolution serves both directions. An unknown mode returns ERR_BADVALUE, not the
// ERR_NOTSUPPORT that SaveTiff gives for an unsupported depth.
long SaveTiffByMode(const void* pPixels, int width, int height, int bytesPerLine, int mode, int res,
                    const char* path) {
  int bits, samples;
  if (!ModeToLayout(mode, &bits, &samples)) return ERR_BADVALUE;
  return SaveTiff(pPixels, width, height, bytesPerLine, bits, samples, res, res, path);
}

long SaveTiff2(const void* pPixels, int width, int height, int bytesPerLine, int bitsPerPixel,
               int samplesPerPixel, int xRes, int yRes, const char* path) {
  return SaveTiff(pPixels, width, height, bytesPerLine, bitsPerPixel, samplesPerPixel, xRes, yRes, path);
}

long SaveTiffByMode2(const void* pPixels, int width, int height, int bytesPerLine, int mode, int res,
                     const char* path) {
  return SaveTiffByMode(pPixels, width, height, bytesPerLine, mode, res, path);
}

// Returns 0 or -1. The image description and the buffer pointer are set only at the very end, so
// on failure both keep what the caller had in them; on success the buffer belongs to the caller.
long LoadTiff(const char* path, NIDATA* pNi, unsigned char** ppBuffer) {
  if (path == nullptr || pNi == nullptr || ppBuffer == nullptr) return -1;
  TiffFile tf;
  // With O_NOFOLLOW the open fails when the path's last component is a symbolic link.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The checks use the open descriptor, so they concern the very file that is read. The stream is
  // made last: until it exists the descriptor must be closed by hand, afterwards the destructor of
  // tf closes it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (tf.f = fdopen(fd, "rb")) == nullptr) {
    close(fd);
    return -1;
  }
  tf.size = static_cast<uint64_t>(st.st_size);

  uint8_t head[8];
  if (!tf.ReadAt(0, head, 8)) return -1;
  if (head[0] == 'I' && head[1] == 'I')
    tf.swap = IsBigEndianHost();
  else if (head[0] == 'M' && head[1] == 'M')
    tf.swap = !IsBigEndianHost();
  else
    return -1;
  if (tf.U16(head + 2) != 42) return -1;
  // Held in 64 bits so that adding 2 below cannot wrap.
  const uint64_t dirOffset = tf.U32(head + 4);
  uint8_t countBytes[2];
  if (!tf.ReadAt(dirOffset, countBytes, 2)) return -1;
  const uint32_t entries = tf.U16(countBytes);
  // The count has 16 bits, so this is at most 786421 bytes; the extra byte keeps the array from
  // being empty when there are no entries.
  std::unique_ptr<uint8_t[]> dir(new uint8_t[uint64_t{entries} * 12 + 1]);
  if (!tf.ReadAt(dirOffset + 2, dir.get(), uint64_t{entries} * 12)) return -1;

  // TIFF's defaults for absent tags: one sample of one bit, uncompressed. Width and height have
  // none, so 0 marks them as missing and is refused below.
  uint32_t width = 0, height = 0, samples = 1, bits = 1, compression = 1;
  uint32_t stripCount = 0, byteCountCount = 0;
  const uint8_t* stripEntry = nullptr;
  const uint8_t* byteCountEntry = nullptr;
  uint16_t xres = 0, yres = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = dir.get() + uint64_t{i} * 12;
    uint32_t v[8], n = 0;
    bool ok = true;
    switch (tf.U16(e)) {
      case 256:
        ok = ReadValues(tf, e, 1, v, &n) && n == 1;
        width = v[0];
        break;
      case 257:
        ok = ReadValues(tf, e, 1, v, &n) && n == 1;
        height = v[0];
        break;
      case 258:
        // One sample: its bits; several: the sum over all samples.
        ok = ReadValues(tf, e, 8, v, &n) && n <= 8;
        // Three values of 8 give 3 samples and 24 bits per pixel. The number of samples comes from
        // this count alone; tag 277 is not read.
        if (ok) {
          samples = n;
          bits = 0;
          for (uint32_t k = 0; k < n; ++k) bits += v[k];
        }
        break;
      case 259:
        ok = ReadValues(tf, e, 1, v, &n);
        compression = v[0];
        break;
      case 273:
        // Only remembered here; the offsets are read once the image's size has been checked. The
        // pointer leads into dir, which must live until then.
        stripEntry = e;
        stripCount = tf.U32(e + 4);
        break;
      case 279:
        byteCountEntry = e;
        byteCountCount = tf.U32(e + 4);
        break;
      case 282:
        xres = ReadResolution(tf, e, &ok);
        break;
      case 283:
        yres = ReadResolution(tf, e, &ok);
        break;
      default:
        break;
    }
    if (!ok) return -1;
  }
  if (compression != 1) {
    OV_LOG(1, "Not support compression format.\n");
    return -1;
  }
  if (width == 0 || height == 0 || bits == 0 || bits > 64 || stripEntry == nullptr || stripCount == 0 ||
      stripCount > kMaxStrips)
    return -1;
  // Lines are padded to whole bytes: 1001 pixels of 1 bit take 126 bytes.
  const uint64_t bytesPerLine = (uint64_t{width} * bits + 7) / 8;
  const uint64_t total = bytesPerLine * height;
  // The line length is tested as well as the total because their product could wrap for a huge
  // line; with both factors below 2^32 it fits 64 bits. As the data is uncompressed, an image
  // larger than the file cannot be complete, which also bounds the allocation by the file's
  // length.
  if (bytesPerLine > UINT32_MAX || total > UINT32_MAX || total > tf.size) return -1;

  // Strip offsets and sizes; without sizes the strips are taken as one run.
  std::unique_ptr<uint32_t[]> offsets(new uint32_t[stripCount]);
  std::unique_ptr<uint32_t[]> lengths(new uint32_t[stripCount]);
  {
    const uint16_t type = tf.U16(stripEntry + 2);
    if (type != 3 && type != 4) return -1;
    const uint32_t unit = type == 3 ? 2 : 4;
    // The 4 spare bytes leave room for copying the whole value field, even when a single SHORT
    // fills only 2 of them.
    std::unique_ptr<uint8_t[]> raw(new uint8_t[uint64_t{stripCount} * unit + 4]);
    if (uint64_t{stripCount} * unit <= 4)
      memcpy(raw.get(), stripEntry + 8, 4);
    else if (!tf.ReadAt(tf.U32(stripEntry + 8), raw.get(), uint64_t{stripCount} * unit))
      return -1;
    for (uint32_t k = 0; k < stripCount; ++k)
      offsets[k] = unit == 2 ? tf.U16(raw.get() + 2 * k) : tf.U32(raw.get() + 4 * k);
  }
  // The sizes count only when there is one for each strip offset; otherwise the whole image is
  // read in one run from the first offset.
  if (byteCountEntry != nullptr && byteCountCount == stripCount) {
    const uint16_t type = tf.U16(byteCountEntry + 2);
    if (type != 3 && type != 4) return -1;
    const uint32_t unit = type == 3 ? 2 : 4;
    std::unique_ptr<uint8_t[]> raw(new uint8_t[uint64_t{stripCount} * unit + 4]);
    if (uint64_t{stripCount} * unit <= 4)
      memcpy(raw.get(), byteCountEntry + 8, 4);
    else if (!tf.ReadAt(tf.U32(byteCountEntry + 8), raw.get(), uint64_t{stripCount} * unit))
      return -1;
    for (uint32_t k = 0; k < stripCount; ++k)
      lengths[k] = unit == 2 ? tf.U16(raw.get() + 2 * k) : tf.U32(raw.get() + 4 * k);
  } else {
    stripCount = 1;
    // The cast loses nothing, since the total was held to 32 bits above.
    lengths[0] = static_cast<uint32_t>(total);
  }

  uint8_t* buffer = static_cast<uint8_t*>(AllocateMemory(nullptr, total, OV_ALLOC_ZEROFILL));
  if (buffer == nullptr) return -1;
  uint64_t filled = 0;
  for (uint32_t k = 0; k < stripCount && filled < total; ++k) {
    // The strips are joined in table order and the last one is cut to what is missing: for a total
    // of 1000 and two strips of 600, the second gives 400 bytes.
    const uint64_t take = std::min<uint64_t>(lengths[k], total - filled);
    if (!tf.ReadAt(offsets[k], buffer + filled, take)) {
      FreeMemoryInternal(buffer);
      return -1;
    }
    filled += take;
  }
  // Strips that together hold too little fail the load, so no partly filled image is returned.
  if (filled < total) {
    FreeMemoryInternal(buffer);
    return -1;
  }

  pNi->InImage.Pixel = width;
  pNi->InImage.Line = height;
  // At most 8 samples and 64 bits have passed the checks, so both fit a byte.
  pNi->InImage.SamplesPerPixel = static_cast<uint8_t>(samples);
  pNi->InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  // Any single-sample depth other than 1 bit counts as gray, 16 bits included.
  pNi->InImage.ScanMode = samples > 1 ? OV_MODE_COLOR : (bits == 1 ? OV_MODE_BW : OV_MODE_GRAY);
  pNi->InImage.BytesPerLine = static_cast<uint32_t>(bytesPerLine);
  pNi->InImage.XRes = xres;
  pNi->InImage.YRes = yres;
  *ppBuffer = buffer;
  return 0;
}

long LoadTiff2(const char* path, NIDATA* pNi, unsigned char** ppBuffer) { return LoadTiff(path, pNi, ppBuffer); }

// Does not look at the debug level; DebugSaveImage does that before it calls. A missing name, an
// unknown mode or a path that is too long writes nothing and returns 0.
long DebugSaveTiff(const void* pImage, int width, int height, int bytesPerLine, int mode, int xRes, int yRes,
                   const char* name) {
  if (name == nullptr || name[0] == 0) return 0;
  int bits, samples;
  if (!ModeToLayout(mode, &bits, &samples)) return 0;
  char path[600];
  const size_t folderLength = strlen(DebugPath);
  // A slash is added only when the folder is neither empty nor already ends in one; with an empty
  // folder the name is used as it stands.
  const char* slash = (folderLength > 0 && DebugPath[folderLength - 1] != '/') ? "/" : "";
  const int n = snprintf(path, sizeof path, "%s%s%s", DebugPath, slash, name);
  // snprintf returns the length it wanted, so a path that was cut short is caught here and no file
  // of a truncated name is written.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  return SaveTiff(pImage, width, height, bytesPerLine, bits, samples, xRes, yRes, path);
}

void DebugSaveImage(uint32_t level, const void* pImage, int width, int height, int bytesPerLine, int mode,
                    int xRes, int yRes, const char* name) {
  if (pImage == nullptr || width <= 0 || height <= 0 || bytesPerLine <= 0) return;
  // The images flag must be set, and the low 16 bits of the debug level must reach those of the
  // given level: at 3, images of levels 0 to 3 are saved.
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || (nDebugLevel & 0xFFFF) < (level & 0xFFFF)) return;
  DebugSaveTiff(pImage, width, height, bytesPerLine, mode, xRes, yRes, name);
}

void DebugSaveImage2D(uint32_t level, const unsigned char* const* ppLines, int width, int height,
                      int bytesPerLine, int mode, int xRes, int yRes, const char* name) {
  if (ppLines == nullptr || width <= 0 || height <= 0 || bytesPerLine <= 0) return;
  // The same test as in DebugSaveImage, made early so that no block is allocated and copied when
  // the dump is off.
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || (nDebugLevel & 0xFFFF) < (level & 0xFFFF)) return;
  const uint64_t lineBytes = static_cast<uint64_t>(bytesPerLine);
  OvBuffer<uint8_t> block(
      static_cast<uint8_t*>(AllocateMemory(nullptr, lineBytes * static_cast<uint64_t>(height), OV_ALLOC_ZEROFILL)));
  if (!block) return;
  // Gathers the separate lines into one block, as the writer needs them at a fixed distance. Each
  // line given must hold bytesPerLine bytes; a null line stays zero.
  for (int line = 0; line < height; ++line)
    if (ppLines[line] != nullptr) memcpy(block.get() + lineBytes * static_cast<uint64_t>(line), ppLines[line], lineBytes);
  DebugSaveImage(level, block.get(), width, height, bytesPerLine, mode, xRes, yRes, name);
}

void DebugSaveData(uint32_t level, const void* pBytes, uint32_t length, const char* name) {
  if (nDebugLevel == 0 || name == nullptr || name[0] == 0 || pBytes == nullptr || length == 0) return;
  // Unlike in the image dumps, the given level is not masked, and it is compared with the low 28
  // bits of the debug level.
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || (nDebugLevel & 0x0FFFFFFF) < level) return;
  char path[256];
  const int n = DebugPath[0] ? snprintf(path, sizeof path, "%s/%s", DebugPath, name)
                             : snprintf(path, sizeof path, "%s", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  FILE* f = OvOpenForWrite(path, true);
  if (f == nullptr) return;
  fwrite(pBytes, 1, length, f);
  fclose(f);
}
