/*
 * qt5820_ccdtest.cpp - raw sensor data and sensor statistics
 *
 *   Raw parameter    CQT5820::SendRawDataControl, ShadingCalibration
 *   Raw data         CQT5820::ReadFlashRAMInfo, ReadFlashRAMData, WriteFlashRAMData
 *   Sensor test      CQT5820::GetRawDataInfo
 *
 * The raw data the device delivers is unshaded, in the format it reports:
 * 8- or 16-bit gray, 24- or 48-bit colour, colour either interleaved, line
 * planar or fetched channel by channel. ReadFlashRAMData hands the caller
 * 8-bit samples, interleaved for colour; it accepts only the formats it can
 * size and never writes more than the caller's size. GetRawDataInfo reads
 * each sample only where the bytes fetched reach.
 */
#include <cstring>
#include <memory>
#include <new>

#include "driver/datatype.h"
#include "driver/debug.h"
#include "driver/qt5820.h"
#include "driver/recorddump.h"

namespace {
constexpr WORD kAbilityChannelPerChannel = 0x0001;
constexpr WORD kAbilityNoRawData = 0x0002;
constexpr WORD kAbilityEffectivePixels = 0x0008;
constexpr WORD kAbilitySideEdgePixel = 0x0010;
constexpr QWORD kRawPieceLimit = 0x100000;

/* Reads `size` bytes of class `cls` in pieces of at most `piece` bytes. */
void ReadInPieces(KRMFP_Driver* d, WORD cls, BYTE* out, QWORD size, QWORD piece) {
  // Advances by the size asked for, not by a count of bytes received. piece must be above zero, or
  // done would never move and the loop would not end. With size 2500 and piece 1000 the requests
  // are 1000, 1000 and 500.
  for (QWORD done = 0; done < size;) {
    const QWORD n = size - done < piece ? size - done : piece;
    d->ReadRawData(cls, out + done, n);
    done += n;
  }
}
}  // namespace

// Only fills m_RawParameter and sends nothing; ReadFlashRAMInfo passes the set to the device.
// Shading is not touched here, since ShadingCalibration supplies it, so both calls belong before
// ReadFlashRAMInfo.
BOOL CQT5820::SendRawDataControl(LPSetRawDataControl p) {
  if (!p) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  DumpSetRawDataControl(p);
  m_RawParameter.LineNumber = 10;
  m_RawParameter.Resolution = p->resolution;
  // The factor is scaled to hundredths and the fraction cut off: 1.0 becomes 100, the value
  // GetRawDataInfo uses for its own exposures. The product has to fit a BYTE, so factors must stay
  // below 2.56.
  m_RawParameter.RExposure = static_cast<BYTE>(p->rExposure * 100);
  m_RawParameter.GExposure = static_cast<BYTE>(p->gExposure * 100);
  m_RawParameter.BExposure = static_cast<BYTE>(p->bExposure * 100);
  m_RawParameter.TrueGrayExposure = 100;
  m_RawParameter.RGain = p->rGain;
  m_RawParameter.GGain = p->gGain;
  m_RawParameter.BGain = p->bGain;
  m_RawParameter.TrueGrayGain = 100;
  m_RawParameter.ScanSource = 0;
  m_RawParameter.Flag = 0;
  m_RawParameter.CarriageSteps = p->carriageSteps;
  // Mode 5 is the one the read methods below treat as colour, with three samples per pixel. Modes
  // 0, 2 and 4 are handled as gray, and which of 2 or 4 is chosen for RawDataMode 2 depends on the
  // ability data, which must be loaded by then.
  if (p->RawDataMode <= 1)
    m_RawParameter.ScanMode = 0;
  else if (p->RawDataMode == 2)
    m_RawParameter.ScanMode = (m_ScannerAbilityEx.ScannerCapability & 0x10) ? 4 : 2;
  else
    m_RawParameter.ScanMode = 5;
  return TRUE;
}

// Stores the value for the next ReadFlashRAMInfo and sends nothing itself. Values 0 to 3 are kept
// as they are, anything higher falls back to 2, so 7 is stored as 2.
BOOL CQT5820::ShadingCalibration(BYTE status) {
  m_RawParameter.Shading = status < 4 ? status : 2;
  return TRUE;
}

// Sends the stored parameters, then reads back the format the device chose for them.
// ReadFlashRAMData relies on the m_RawFormat kept here, so this call has to come first, and again
// after the parameters change.
BOOL CQT5820::ReadFlashRAMInfo(LPFLASHRAMINFO info) {
  if (!info) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  memset(info, 0, sizeof(*info));
  DWORD code = RunMaintenance([&] {
    DumpKRMFP_RawParameter(&m_RawParameter);
    m_pKRMFP_Driver->SendRawParameter(&m_RawParameter);
    // Read into a local first, so that a failing read raises before m_RawFormat is overwritten and
    // the earlier format stays whole.
    KRMFP_RawFormat format;
    memset(&format, 0, sizeof(format));
    m_pKRMFP_Driver->ReadRawFormat(&format);
    m_RawFormat = format;
    DumpKRMFP_RawFormat(&m_RawFormat);
    // Counts 8-bit samples, not device bytes, because ReadFlashRAMData reduces 16-bit samples
    // before handing them over. 5100 pixels by 10 lines give 51000 for gray and 153000 for colour,
    // whatever the sample width. The product is formed in 64 bits so the check below can see an
    // overflow.
    QWORD size = static_cast<QWORD>(m_RawFormat.PixelPerLine) * m_RawFormat.LineCount;
    if (m_RawParameter.ScanMode == 5) size *= 3;
    if (size > 0xFFFFFFFFull)
      KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at CQT5820::ReadFlashRAMInfo()\nraw data size does not fit in 32 bits");
    info->BytesPerUnit = 1;
    info->Ability1 = 4;
    info->x_type = 0;
    info->FlashRamSize[2] = static_cast<DWORD>(size);
    DumpFLASHRAMINFO(info);
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

// dwSize is the size of the 8-bit result, normally FlashRamSize[2] from ReadFlashRAMInfo. The
// device is asked for that many bytes, or twice as many for 16-bit samples. The type argument is
// ignored.
BOOL CQT5820::ReadFlashRAMData(LPBYTE pBuffer, DWORD dwSize, BYTE) {
  if (!pBuffer || dwSize == 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  DWORD code = RunMaintenance([&] {
    const KRMFP_RawFormat f = m_RawFormat;
    const bool colour = m_RawParameter.ScanMode == 5;
    const QWORD bpl = static_cast<QWORD>(f.PixelPerLine) * f.BitsPerPixel / 8;
    const bool wide = colour ? f.BitsPerPixel > 47 : f.BitsPerPixel > 15;
    Debug::LogToFile("  bColor <%d>, BytesPerLine <%d>, bNeedDiscard<%d>", colour ? 1 : 0, static_cast<int>(bpl),
                     wide ? 1 : 0);
    if (f.Ability & kAbilityNoRawData) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at CQT5820::ReadFlashRAMData()\n**NO RAW DATA**");
    /* Only the formats whose sample size is known can be reduced and sized. */
    const bool known = colour ? (f.BitsPerPixel == 24 || f.BitsPerPixel == 48)
                              : (f.BitsPerPixel == 8 || f.BitsPerPixel == 16);
    if (!known || bpl == 0)
      KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at CQT5820::ReadFlashRAMData()\nunknown raw format or BytesPerLine==0");
    // Rounds the piece down to whole lines, so no request but the last can end inside a line. At
    // 15300 bytes per line, 68 lines fit and a piece is 1040400 bytes. The division needs the zero
    // check above.
    const QWORD piece = (kRawPieceLimit / bpl) * bpl;
    if (colour && (f.Ability & kAbilityChannelPerChannel)) {
      const QWORD S = wide ? 2ull * dwSize : dwSize;
      Debug::LogToFile("  CHANNEL_PER_CHANNEL.dwBufferSize <%d>", static_cast<int>(S));
      // Each channel gets an equal third of the buffer, in the order 1, 2, 3. For dwSize 30000
      // with 16-bit samples, S is 60000 and each channel 20000. dwSize should be a multiple of
      // three, as a remainder is never requested.
      const QWORD third = S / 3;
      if (wide) {
        // A plain new would throw std::bad_alloc, which the handler for KRMFP_Error does not
        // cover; the null result is raised as a driver error instead. The unique_ptr frees the
        // buffer when a read raises halfway.
        std::unique_ptr<BYTE[]> work(new (std::nothrow) BYTE[S]());
        if (!work) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::ReadFlashRAMData()\nnew BYTE[dwBufferSize]==NULL");
        for (WORD c = 1; c <= 3; ++c) ReadInPieces(m_pKRMFP_Driver, c, work.get() + (c - 1) * third, third, piece);
        Debug::LogToFile("  CHANNEL_PER_CHANNEL.Discard_16bit_2_8bit");
        KRMFP_DataType::Discard_16bit_2_8bit(work.get(), pBuffer, S);
      } else {
        for (WORD c = 1; c <= 3; ++c) ReadInPieces(m_pKRMFP_Driver, c, pBuffer + (c - 1) * third, third, piece);
      }
      Debug::LogToFile("  CHANNEL_PER_CHANNEL.Pack_8bit_ChannelPerChannel_to_RGB");
      KRMFP_DataType::Pack_8bit_ChannelPerChannel_to_RGB(pBuffer, dwSize);
      // The samples are interleaved now, so the line planar step at the end must not run on them.
      return;
    }
    if (wide) {
      const QWORD S = 2ull * dwSize; /* 48/24 for colour and 16/8 for gray are both 2 */
      Debug::LogToFile("  Raw data.dwBufferSize <%d>", static_cast<int>(S));
      std::unique_ptr<BYTE[]> work(new (std::nothrow) BYTE[S]());
      if (!work) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::ReadFlashRAMData()\nnew BYTE[dwBufferSize]==NULL");
      ReadInPieces(m_pKRMFP_Driver, 0, work.get(), S, piece);
      Debug::LogToFile("  Raw data.Discard_16bit_2_8bit");
      KRMFP_DataType::Discard_16bit_2_8bit(work.get(), pBuffer, S);
    } else {
      ReadInPieces(m_pKRMFP_Driver, 0, pBuffer, dwSize, piece);
    }
    if (colour && m_pKRMFP_TagStream) {
      DWORD n;
      if (m_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::RAW_DATA_LINE_PLANAR, &n)) {
        QWORD planar = 0;
        m_pKRMFP_TagStream->LoadQWORD(&planar, n, 0);
        if (planar == 1) {
          Debug::LogToFile("  Raw data.PackBYTE");
          // Works on bytes for 48-bit data too, because the reduction has already been done.
          // Without the tag the data is left as interleaved.
          PackBYTE(pBuffer, dwSize, f.PixelPerLine);
        }
      }
    }
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

// Sends the whole buffer with one general command, without splitting it. A null buffer is accepted
// only together with size zero.
BOOL CQT5820::WriteFlashRAMData(BYTE* pBuffer, DWORD dwSize, BYTE) {
  if (!pBuffer && dwSize != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  DWORD code = RunMaintenance([&] { m_pKRMFP_Driver->SendGeneralCommand(0x0028, 0, dwSize, pBuffer); });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

// Scans a single colour line with fixed settings and records the extremes and their pixel
// positions for each channel. Parameters and format are locals, so the values kept for
// ReadFlashRAMInfo and ReadFlashRAMData stay unchanged in the object.
BOOL CQT5820::GetRawDataInfo(LPRAWDATAINFO info) {
  if (!info) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  info->Ability1 = 3;
  for (int c = 0; c < 3; ++c) {
    // Start values that real samples replace: a sample is one byte, so the first one read is
    // always below 0xFFFF. A channel with no samples keeps 0 and 0xFFFF.
    info->max[c] = 0;
    info->min[c] = 0xFFFF;
    info->ave[c] = 0;
  }
  const BYTE method = info->ScanMethod;
  DWORD code = RunMaintenance([&] {
    KRMFP_RawParameter p;
    memset(&p, 0, sizeof(p));
    p.LineNumber = 1;
    p.Resolution = 600;
    p.ScanMode = 5;
    p.ScanSource = method == 1 ? 1 : method == 4 ? 3 : method == 5 ? 2 : 0;
    p.RExposure = p.GExposure = p.BExposure = p.TrueGrayExposure = 100;
    p.RGain = p.GGain = p.BGain = p.TrueGrayGain = 100;
    p.Shading = 2;
    p.Flag = 1;
    m_pKRMFP_Driver->SendRawParameter(&p);
    KRMFP_RawFormat f;
    memset(&f, 0, sizeof(f));
    m_pKRMFP_Driver->ReadRawFormat(&f);
    DumpKRMFP_RawFormat(&f);
    if (f.Ability & kAbilityNoRawData) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::GetRawDataInfo()");
    const QWORD D = static_cast<QWORD>(f.PixelPerLine) * f.BitsPerPixel / 8 * p.LineNumber;
    if (D == 0) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at CQT5820::GetRawDataInfo()\nBytesPerLine==0");
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[D]());
    if (!data) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::GetRawDataInfo()\nnew BYTE[D]==NULL");
    /* The freshly read format decides how the line arrives. */
    QWORD fetched = 0;
    bool planar;
    if (f.Ability & kAbilityChannelPerChannel) {
      const QWORD third = D / 3;
      /* Only the contiguous run of bytes received counts. */
      for (WORD c = 1; c <= 3; ++c) {
        m_pKRMFP_Driver->ReadRawData(c, data.get() + (c - 1) * third, third);
        // A channel counts only if those before it arrived in full. With a third of 10200, a
        // second channel that stops after 4000 bytes leaves fetched at 14200; the third starts at
        // 20400 and is not added.
        if (fetched == (c - 1) * third) fetched += m_pKRMFP_Driver->GetLastDataBytes();
      }
      planar = true;
    } else {
      m_pKRMFP_Driver->ReadRawData(0, data.get(), D);
      fetched = m_pKRMFP_Driver->GetLastDataBytes();
      planar = false;
      DWORD n;
      if (m_pKRMFP_TagStream &&
          m_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::RAW_DATA_LINE_PLANAR, &n)) {
        QWORD v = 0;
        m_pKRMFP_TagStream->LoadQWORD(&v, n, 0);
        planar = v != 0;
      }
    }
    // Keeps fetched within the allocation, since the test in the loop below uses it as the only
    // bound on data.
    if (fetched > D) fetched = D;
    QWORD start = 0, end = f.PixelPerLine ? f.PixelPerLine - 1u : 0;
    if (f.Ability & kAbilitySideEdgePixel) start = f.SideEdgePixel;
    // Comes after the side edge test on purpose: when both bits are set, the effective range
    // replaces the side edge start. The last pixel is capped at the end of the line.
    if (f.Ability & kAbilityEffectivePixels) {
      start = f.FirstEffPixel;
      end = f.LastEffPixel < end ? f.LastEffPixel : end;
    }
    const QWORD bpp = f.BitsPerPixel;
    for (QWORD i = start; planar ? i < end : i <= end; ++i) {
      QWORD at[3];
      if (planar) {
        at[0] = i * bpp / 8;
        at[1] = at[0] + f.PixelPerLine;
        at[2] = at[0] + 2ull * f.PixelPerLine;
      } else {
        at[0] = (i * bpp / 8) * 3;
        at[1] = at[0] + bpp / 8;
        at[2] = at[0] + 2 * (bpp / 8);
      }
      for (int c = 0; c < 3; ++c) {
        if (at[c] >= fetched) continue; /* beyond the data the device sent */
        const WORD v = data[at[c]];
        // Strict comparisons keep the first position when a value occurs more than once.
        if (v > info->max[c]) {
          info->max[c] = v;
          info->maxIndex[c] = static_cast<WORD>(i);
        }
        if (v < info->min[c]) {
          info->min[c] = v;
          info->minIndex[c] = static_cast<WORD>(i);
        }
      }
    }
    DumpRAWDATAINFO(info);
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}
