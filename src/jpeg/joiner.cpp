/*
 * joiner.cpp - JPEG strip joiner
 *
 *   jpgJFIFWrite, jpgJFIFGetDRI, jpgJFIFFree
 *
 * The first 1024 bytes of the buffer are kept free: the final call writes the
 * new header (SOI, APP0 or APP14, COM, and a DRI when needed, or the whole
 * header for bare strips) backwards into that reserve, directly in front of
 * the data, so the data itself never moves when the joiner owns the buffer.
 * Every strip stays bounded by its given length: markers and segment
 * lengths are read only inside it.
 */
#include "jpeg/joiner.h"

#include <cstring>

#include "frame/log.h"
#include "jpeg/codec.h"
#include "jpeg/tables.h"

namespace {

// Offset where the stream data begins. The largest header built here fits in front of it: 609
// bytes for a colour header with DRI, plus 60 for COM, 18 for APP0 and 2 for SOI make 689. A
// longer comment or further tables must keep the sum within 1024.
constexpr int32_t kReserve = 1024;
const char kJoinComment[] = "Orvane JFIF writer: strips joined with restart markers..";
// PutCommonHeader writes the segment length as the fixed bytes 00 3A, that is 58 = 2 length bytes
// + 56 text bytes, so the text cannot change its length alone.
static_assert(sizeof(kJoinComment) - 1 == 56, "the joiner's comment holds 56 bytes");

int WrongParameters() {
  OV_LOG(0x80000001, "Error!!Wrong parameters.\n");
  return JPG_ERR_PARAM;
}

int WrongSequence() {
  OV_LOG(0x80000001, "Error!!Wrong calling sequence.\n");
  return JPG_ERR_NOJOB;
}

inline uint32_t BE16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

/* Start of the last FF D9 within the last 258 bytes, searching backwards; -1 if none. */
int64_t FindEOIBackward(const uint8_t* s, int64_t n) {
  // An end marker may be followed by a few stray bytes, so the search covers a short tail and not
  // just the last two bytes. Input under two bytes never enters the loop and gives -1.
  const int64_t from = n - 258 > 0 ? n - 258 : 0;
  for (int64_t i = n - 2; i >= from; --i)
    if (s[i] == 0xFF && s[i + 1] == 0xD9) return i;
  return -1;
}

/* Start of the first FF D9 within the last 258 bytes, searching forwards; -1 if none. */
int64_t FindEOIForward(const uint8_t* s, int64_t n) {
  const int64_t from = n - 258 > 0 ? n - 258 : 0;
  for (int64_t i = from; i + 1 < n; ++i)
    if (s[i] == 0xFF && s[i + 1] == 0xD9) return i;
  return -1;
}

/* Appends data to the stream, turning a previous end marker into RSTn. */
void AppendData(JFIFJoinRecord* r, const uint8_t* d, int64_t n) {
  uint8_t* b = r->pJFIF;
  // The stream under construction keeps an FF D9 at its end between calls, and this is where it is
  // taken back. With restart intervals it becomes RST0 to RST7 in turn: the second strip finds
  // nStripCount 1 and gives D0, the ninth finds 8 and gives D7, the tenth starts again at D0.
  // Without an interval the marker is dropped and the data run on directly.
  if (r->nJFIFSize > 2 && b[r->nJFIFSize - 2] == 0xFF && b[r->nJFIFSize - 1] == 0xD9) {
    if (r->nStripCount > 0 && r->nRestartInterval != 0)
      b[r->nJFIFSize - 1] = static_cast<uint8_t>(0xD0 + ((r->nStripCount - 1) % 8));
    else
      r->nJFIFSize -= 2;
  }
  OV_LOG(0x80000004, "Copy Jpeg data into output JFIF buffer...\n");
  memcpy(b + r->nJFIFSize, d, static_cast<size_t>(n));
  r->nJFIFSize += static_cast<int32_t>(n);
  // Restores the rule that the stream ends in FF D9. The two bytes are not part of n; the capacity
  // checks in jpgJFIFWrite leave room for them.
  if (!(n >= 2 && d[n - 2] == 0xFF && d[n - 1] == 0xD9)) {
    b[r->nJFIFSize++] = 0xFF;
    b[r->nJFIFSize++] = 0xD9;
  }
  // Counts strips only in restart mode, as the count serves just the RSTn numbering and the
  // decision whether a kept header needs a DRI.
  if (r->nRestartInterval != 0) ++r->nStripCount;
}

/* First complete stream: copies its header less APPn/COM and its data behind
 * the reserve, recording the frame height and DRI positions. */
void TakeFirstStream(JFIFJoinRecord* r, const uint8_t* s, int64_t n) {
  r->nHasHeader = 1;
  const int64_t eoi = FindEOIForward(s, n);
  // Bytes behind the end marker are cut off. Without a marker everything up to n counts as data
  // and the marker is added below.
  const int64_t end = eoi >= 2 ? eoi + 2 : n;
  const uint8_t* d = s + 2;
  const int64_t dn = end - 2;
  uint8_t* out = r->pJFIF + r->nJFIFSize;
  int64_t o = 0;
  int64_t p = 0;
  // Only segments starting in the first 1020 bytes after SOI are examined; whatever follows is
  // copied as it stands.
  const int64_t scanLimit = dn < 1020 ? dn : 1020;
  while (p < scanLimit) {
    // Bytes that start no marker, including an FF used as fill before one, are copied singly so
    // that the walk falls back into step at the next marker.
    if (d[p] != 0xFF || p + 1 >= dn || d[p + 1] == 0x00 || d[p + 1] == 0xFF) {
      out[o++] = d[p++];
      continue;
    }
    const uint8_t m = d[p + 1];
    // At the scan header, or at a segment that is cut short, the walk ends and the rest is copied
    // unchanged from p.
    if (m == 0xDA || p + 4 > dn) break;
    const int64_t len = BE16(d + p + 2);
    const int64_t segEnd = p + 2 + len;
    if (len < 2 || segEnd > dn) break;
    // These segments are left out because PutCommonHeader writes new ones. An APP14 is remembered
    // in nAdobe, so that the new header gets an APP14 in place of the APP0.
    if (m == 0xE0 || m == 0xE1 || m == 0xEE || m == 0xFE) {
      if (m == 0xEE) r->nAdobe = 1;
      p = segEnd;
      continue;
    }
    // Baseline frame header: f[0] is the precision, f[1..2] the height, f[3..4] the width, f[5]
    // the component count and f[7] the first component's sampling factors. Three components of 8
    // bits give 24 bits per pixel, and factors 0x22 give sampling 48, the codes jpgJFIFGetDRI
    // expects.
    if (m == 0xC0 && len >= 8) {
      const uint8_t* f = d + p + 4;
      const int comps = f[5];
      r->nBitsPerPixel = f[0] * comps;
      if (r->nBitsPerPixel == 8) {
        r->nSampling = 0;
      } else if (r->nBitsPerPixel == 24 && len >= 11) {
        switch (f[7]) {
          case 0x11: r->nSampling = 0; break;
          case 0x21: r->nSampling = 16; break;
          case 0x12: r->nSampling = 32; break;
          case 0x22: r->nSampling = 48; break;
          default: break;
        }
      }
      r->nWidth = static_cast<int32_t>(BE16(f + 3));
      r->nStripHeight = static_cast<int32_t>(BE16(f + 1));
      // The frame height read here is that of one strip. In restart mode nHeight stays as the
      // caller set it, since it stands for the joined image and is patched in at the end.
      if (r->nRestartInterval == 0) r->nHeight = r->nStripHeight;
      // Offset from the start of the buffer: marker, length and precision take 5 bytes before the
      // height. It stays valid when the buffer grows, but not after MoveToStart.
      r->nSOFHeightPos = r->nJFIFSize + static_cast<int32_t>(o) + 5;
    }
    if (m == 0xDD && len >= 4) r->nDRIPos = r->nJFIFSize + static_cast<int32_t>(o) + 4;
    memcpy(out + o, d + p, static_cast<size_t>(segEnd - p));
    o += segEnd - p;
    p = segEnd;
  }
  /* The kept header is in place; the scan header and the data follow it. */
  const int64_t restLen = dn - p;
  memcpy(out + o, d + p, static_cast<size_t>(restLen));
  const int64_t total = o + restLen;
  r->nJFIFSize += static_cast<int32_t>(total);
  if (!(total >= 2 && out[total - 2] == 0xFF && out[total - 1] == 0xD9)) {
    r->pJFIF[r->nJFIFSize++] = 0xFF;
    r->pJFIF[r->nJFIFSize++] = 0xD9;
  }
  if (r->nRestartInterval != 0) ++r->nStripCount;
}

// Computes nRestartInterval from the strip height, replacing the caller's value on success. If
// that fails, a negative interval has nothing to fall back on and the error is returned at once.
// Otherwise the caller's interval stays, the header is still completed, and the error goes through
// failure to become the final result.
int WriteDRI(JFIFJoinRecord* r, int* failure) {
  *failure = JPG_OK;
  if (r->nStripHeight >= 1) {
    int32_t iv = 0;
    const int rc = jpgJFIFGetDRI(r->nSampling, r->nBitsPerPixel, r->nWidth, r->nStripHeight, &iv);
    if (rc == JPG_OK && iv > 0) {
      r->nRestartInterval = iv;
    } else if (rc != JPG_OK) {
      if (r->nRestartInterval < 0) return rc;
      *failure = rc;
    }
  }
  return JPG_OK;
}

/* Writes the bytes of the APP segment, COM and SOI into hdr backwards from
 * pos; returns the new start. */
int32_t PutCommonHeader(JFIFJoinRecord* r, uint8_t* buf, int32_t pos) {
  // Each part is placed by first lowering pos by its size, so the code runs in the reverse of the
  // file order: COM, then APP0 or APP14, then SOI.
  pos -= 60;
  buf[pos] = 0xFF;
  buf[pos + 1] = 0xFE;
  buf[pos + 2] = 0x00;
  buf[pos + 3] = 0x3A;
  memcpy(buf + pos + 4, kJoinComment, 56);
  if (r->nAdobe == 1) {
    pos -= 16;
    static const uint8_t app14[16] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 0, 0, 0, 0, 0, 0};
    memcpy(buf + pos, app14, 16);
  } else {
    pos -= 18;
    uint8_t* a = buf + pos;
    static const uint8_t app0[11] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x00};
    memcpy(a, app0, 11);
    // Density unit 1 means dots per inch. The densities go only into the APP0; the APP14 form has
    // no place for them.
    a[11] = 0x01;
    jpgStoreU16BE(static_cast<uint32_t>(r->nXDensity), a + 12);
    jpgStoreU16BE(static_cast<uint32_t>(r->nYDensity), a + 14);
    a[16] = 0;
    a[17] = 0;
  }
  pos -= 2;
  buf[pos] = 0xFF;
  buf[pos + 1] = 0xD8;
  return pos;
}

// Makes the record describe just the finished stream, start being the offset of its SOI. In the
// joiner's own buffer only pJFIF moves, so pOwnBuffer remains the pointer to free. A caller's
// buffer must hold the stream from its first byte, so there the data are shifted down; the ranges
// overlap, hence memmove.
void MoveToStart(JFIFJoinRecord* r, int32_t start) {
  r->nJFIFSize -= start;
  if (r->pOwnBuffer)
    r->pJFIF = r->pOwnBuffer + start;
  else
    memmove(r->pJFIF, r->pJFIF + start, static_cast<size_t>(r->nJFIFSize));
}

int FinishKeptHeader(JFIFJoinRecord* r) {
  OV_LOG(0x80000004, "Write JFIF header...\n");
  // A stream under construction is at least as long as the reserve; a smaller size means there is
  // none to finish.
  if (r->nJFIFSize < kReserve) return WrongSequence();
  uint8_t* b = r->pJFIF;
  if (r->nHeight > 0 && r->nSOFHeightPos > 0) jpgStoreU16BE(static_cast<uint32_t>(r->nHeight), b + r->nSOFHeightPos);
  int32_t pos = kReserve;
  int failure = JPG_OK;
  // A single strip contains no RSTn and needs no interval. From two strips on, a DRI is either put
  // in front of the kept header or, if the first strip brought one, overwritten in place, which
  // avoids a second segment.
  if (r->nRestartInterval != 0 && r->nStripCount >= 2) {
    if (r->nDRIPos == 0) {
      const int rc = WriteDRI(r, &failure);
      if (rc != JPG_OK) return rc;
      pos -= 6;
      b[pos] = 0xFF;
      b[pos + 1] = 0xDD;
      b[pos + 2] = 0x00;
      b[pos + 3] = 0x04;
      jpgStoreU16BE(static_cast<uint32_t>(r->nRestartInterval), b + pos + 4);
    } else {
      if (BE16(b + r->nDRIPos) == 0) {
        const int rc = WriteDRI(r, &failure);
        if (rc != JPG_OK) return rc;
      }
      jpgStoreU16BE(static_cast<uint32_t>(r->nRestartInterval), b + r->nDRIPos);
    }
  }
  pos = PutCommonHeader(r, b, pos);
  MoveToStart(r, pos);
  return failure;
}

int FinishOwnHeader(JFIFJoinRecord* r) {
  OV_LOG(0x80000004, "Write JFIF header...\n");
  if (r->nJFIFSize < kReserve) return WrongSequence();
  if (r->nBitsPerPixel != 8 && r->nBitsPerPixel != 24) return WrongParameters();
  // Bare strips carry no tables, so the caller must supply the quantisation table they were coded
  // with; the Huffman tables written below are the standard ones, and the strips must have been
  // coded with those too.
  if (!r->pQuantLuma) return WrongParameters();
  const bool colour = r->nBitsPerPixel == 24;
  uint8_t s = 0x11;
  if (colour) {
    switch (r->nSampling) {
      case 0: s = 0x11; break;
      case 16: s = 0x21; break;
      case 32: s = 0x12; break;
      case 48: s = 0x22; break;
      default: return WrongParameters();
    }
  }
  int failure = JPG_OK;
  if (r->nRestartInterval != 0) {
    const int rc = WriteDRI(r, &failure);
    if (rc != JPG_OK) return rc;
  }
  /* Built forwards into a scratch header, then placed in front of the data. */
  uint8_t h[800];
  // A colour header takes at most 2 * 69 for DQT, 19 for SOF, 432 for four DHT, 6 for DRI and 14
  // for SOS, 609 of the 800 bytes.
  int32_t n = 0;
  auto quant = [&](int id, const uint8_t* t) {
    const uint8_t head[5] = {0xFF, 0xDB, 0x00, 0x43, static_cast<uint8_t>(id)};
    memcpy(h + n, head, 5);
    n += 5;
    // DQT stores its values in zigzag order. A non-zero nQuantOrder means the table already has
    // that order; otherwise it is reordered here.
    for (int k = 0; k < 64; ++k) h[n++] = r->nQuantOrder ? t[k] : t[jpgZigzag[k]];
  };
  if (colour && r->pQuantChroma) quant(1, r->pQuantChroma);
  quant(0, r->pQuantLuma);
  if (colour) {
    const uint8_t sof[19] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0, 0, 0, 0, 0x03, 0x01, s, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    memcpy(h + n, sof, 19);
  } else {
    const uint8_t sof[13] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0, 0, 0, 0, 0x01, 0x01, 0x11, 0x00};
    memcpy(h + n, sof, 13);
  }
  jpgStoreU16BE(static_cast<uint32_t>(r->nHeight), h + n + 5);
  jpgStoreU16BE(static_cast<uint32_t>(r->nWidth), h + n + 7);
  n += colour ? 19 : 13;
  struct Dht {
    uint8_t cls;
    const uint8_t* bits;
    const uint8_t* values;
    int count;
  } dht[4] = {{0x00, jpgStdDcLumaBits, jpgStdDcLumaValues, 12},
              {0x10, jpgStdAcLumaBits, jpgStdAcLumaValues, 162},
              {0x01, jpgStdDcChromaBits, jpgStdDcChromaValues, 12},
              {0x11, jpgStdAcChromaBits, jpgStdAcChromaValues, 162}};
  // The first two entries are the luma tables, all that a grey image needs. The length field
  // counts itself, the class byte and the 16 code counts: 19 + 12 = 31 for DC, 19 + 162 = 181 for
  // AC.
  for (int t = 0; t < (colour ? 4 : 2); ++t) {
    h[n++] = 0xFF;
    h[n++] = 0xC4;
    jpgStoreU16BE(static_cast<uint32_t>(19 + dht[t].count), h + n);
    n += 2;
    h[n++] = dht[t].cls;
    memcpy(h + n, dht[t].bits, 16);
    n += 16;
    memcpy(h + n, dht[t].values, dht[t].count);
    n += dht[t].count;
  }
  if (r->nRestartInterval != 0) {
    const uint8_t dri[4] = {0xFF, 0xDD, 0x00, 0x04};
    memcpy(h + n, dri, 4);
    jpgStoreU16BE(static_cast<uint32_t>(r->nRestartInterval), h + n + 4);
    n += 6;
  }
  if (colour) {
    const uint8_t sos[14] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    memcpy(h + n, sos, 14);
    n += 14;
  } else {
    const uint8_t sos[10] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    memcpy(h + n, sos, 10);
    n += 10;
  }
  int32_t pos = kReserve - n;
  memcpy(r->pJFIF + pos, h, static_cast<size_t>(n));
  pos = PutCommonHeader(r, r->pJFIF, pos);
  MoveToStart(r, pos);
  return failure;
}

}  // namespace

// Multiplies the MCUs across by the MCUs down, both rounded up. For 24 bits, sampling 48, width
// 1000 and 64 lines this is 63 * 4 = 252. Strip heights must be multiples of 16, so that a strip
// ends on an MCU row for every sampling.
int jpgJFIFGetDRI(int32_t sampling, int32_t bitsPerPixel, int32_t width, int32_t stripLines, int32_t* interval) {
  OV_LOG(0x80000004, "In\n");
  if (bitsPerPixel == 1) {
    OV_LOG(0x80000001, "Error!!Wrong parameters.\n");
    if (interval) *interval = 0;
    return JPG_ERR_UNSUPPORTED;
  }
  if ((bitsPerPixel != 8 && bitsPerPixel != 24) || width < 1 || stripLines < 1 || (stripLines % 16) != 0 ||
      !interval) {
    OV_LOG(0x80000001, "Error!!Wrong parameters.\n");
    if (interval) *interval = 0;
    return JPG_ERR_PARAM;
  }
  const int64_t w = width, h = stripLines;
  int64_t count;
  if (bitsPerPixel == 8 || sampling == 0)
    count = ((w + 7) / 8) * ((h + 7) / 8);
  else if (sampling == 32)
    count = ((w + 7) / 8) * ((h + 15) / 16);
  else if (sampling == 48)
    count = ((w + 15) / 16) * ((h + 15) / 16);
  else if (sampling == 16)
    count = ((w + 15) / 16) * ((h + 7) / 8);
  else {
    *interval = 0;
    return JPG_ERR_PARAM;
  }
  *interval = static_cast<int32_t>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
  // The DRI field has 16 bits. The count has been stored in *interval even though the call fails.
  if (count > 65535) {
    OV_LOG(0x80000001, "Error!!Wrong parameters.\n");
    return JPG_ERR_PARAM;
  }
  OV_LOG(0x80000004, "Out: Msg=%d\n", JPG_OK);
  return JPG_OK;
}

// Call once per strip, the last time with finish set; that call may also come with a null strip
// and length 0. The first call lays out the buffer and decides through nHasHeader which finishing
// path applies. The finishing result can be an interval error although the stream has been
// completed.
int jpgJFIFWrite(JFIFJoinRecord* r, const uint8_t* strip, int32_t length, int32_t finish) {
  OV_LOG(0x80000004, "In\n");
  if (!r || finish < 0 || r->nWidth < 1 || r->nWidth > 65535 || r->nHeight > 65535 || r->nRestartInterval < -1 ||
      r->nRestartInterval > 65535 || length < 0 || (length > 0 && !strip))
    return WrongParameters();
  const int64_t n = strip ? length : 0;
  // A caller's buffer is recognised by pJFIF being set while pOwnBuffer is null; its nBufferSize
  // then has to be the caller's too.
  if (!r->pJFIF && !r->pOwnBuffer) {
    int64_t cap;
    if (n < 1) {
      cap = n + (6 << 20);
    } else {
      const int64_t bx = (static_cast<int64_t>(r->nWidth) + 7) / 8;
      const int64_t by = (r->nHeight >= 32 && r->nHeight <= 65535) ? (static_cast<int64_t>(r->nHeight) + 7) / 8 : 256;
      // First guess for the whole image from one strip. At 2480 x 3508 there are 310 * 439 =
      // 136090 blocks, so the factor is 1 and the size twice the strip plus 2 MiB, but at least 4
      // MiB. A low guess only costs a later enlargement.
      cap = n + n * ((bx * by) / 135000) + (2 << 20);
      if (cap < (4 << 20)) cap = 4 << 20;
    }
    if (cap > 0x7FFFFFF0) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY, 0x7FFFFFFF);
      return JPG_ERR_MEMORY;
    }
    uint8_t* b = static_cast<uint8_t*>(jpgAlloc(static_cast<uint64_t>(cap), false));
    if (!b) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY, static_cast<int>(cap));
      return JPG_ERR_MEMORY;
    }
    r->pJFIF = r->pOwnBuffer = b;
    r->nBufferSize = static_cast<int32_t>(cap);
    r->nJFIFSize = 0;
  }
  const int64_t current = r->nJFIFSize == 0 ? kReserve : r->nJFIFSize;
  if (!r->pOwnBuffer) {
    // A caller's buffer cannot be enlarged, so a strip that does not fit along with its end marker
    // is refused before anything is written.
    if (current + n + 2 >= r->nBufferSize) return WrongSequence();
  } else if (current + n + 1 >= r->nBufferSize) {
    const int64_t cap = static_cast<int64_t>(r->nBufferSize) + n + (2 << 20);
    if (cap > 0x7FFFFFF0) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY, 0x7FFFFFFF);
      return JPG_ERR_MEMORY;
    }
    uint8_t* b = static_cast<uint8_t*>(jpgAlloc(static_cast<uint64_t>(cap), false));
    if (!b) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", JPG_ERR_MEMORY, static_cast<int>(cap));
      return JPG_ERR_MEMORY;
    }
    // Copies the reserve along with the data, so recorded offsets still hold. Until the new block
    // exists the record is untouched, and a failed allocation leaves the old stream usable.
    memcpy(b, r->pOwnBuffer, static_cast<size_t>(r->nJFIFSize));
    jpgFree(r->pOwnBuffer);
    r->pJFIF = r->pOwnBuffer = b;
    r->nBufferSize = static_cast<int32_t>(cap);
  }
  if (r->nJFIFSize == 0) {
    r->nJFIFSize = kReserve;
    OV_LOG(0x80000004, "Reset pJFIF->pJFIF buffer...\n");
    // AppendData looks at the two bytes before the write position; cleared, they cannot pass for
    // an end marker when the first strip is bare.
    memset(r->pJFIF, 0, kReserve);
    if (n >= 4 && strip[0] == 0xFF && strip[1] == 0xD8 && strip[2] == 0xFF) {
      TakeFirstStream(r, strip, n);
      if (!finish) return JPG_OK;
    } else if (n >= 1) {
      AppendData(r, strip, n);
    }
  } else if (n >= 1) {
    const uint8_t* d = strip;
    int64_t dn = n;
    // A later strip that is a complete stream loses everything through its scan header, and its
    // end marker. Its tables are dropped with it, so it must have been coded with those of the
    // first strip. A strip without SOI is appended whole.
    if (n >= 4 && strip[0] == 0xFF && strip[1] == 0xD8 && strip[2] == 0xFF) {
      const int64_t eoi = FindEOIBackward(strip, n);
      if (eoi >= 0) dn = eoi;
      int64_t p = 2;
      while (p + 4 <= dn && strip[p] == 0xFF) {
        const uint8_t m = strip[p + 1];
        if (m == 0xFF) {
          ++p;
          continue;
        }
        const int64_t segEnd = p + 2 + BE16(strip + p + 2);
        if (segEnd > dn) break;
        p = segEnd;
        if (m == 0xDA) break;
      }
      d = strip + p;
      dn -= p;
    }
    if (dn >= 1) AppendData(r, d, dn);
  }
  if (!finish) return JPG_OK;
  return r->nHasHeader ? FinishKeptHeader(r) : FinishOwnHeader(r);
}

void jpgJFIFFree(JFIFJoinRecord* r) {
  OV_LOG(0x80000004, "In\n");
  if (r) {
    // Frees by pOwnBuffer, because after finishing pJFIF points inside the block. The finished
    // stream goes with it unless it lies in a caller's buffer, which stays with the caller.
    jpgFree(r->pOwnBuffer);
    memset(r, 0, sizeof(*r));
  }
  OV_LOG(0x80000004, "Out\n");
}
