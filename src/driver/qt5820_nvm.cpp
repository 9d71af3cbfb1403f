/*
 * qt5820_nvm.cpp - the scanner's non-volatile memory
 *
 *   Frame            CQT5820::RunMaintenance, ReadNVMStream, SendNVMStream
 *   Record           CQT5820::ReadNVMData, WriteNVMData, ReadNVRAM, SetNVRAMValue
 *   Service          CQT5820::InitializeNVM, TestNVM
 *   Adjustments      CQT5820::SendEdgeData, SetMemberOfStructure (pre-gamma lists)
 *   Log              CQT5820::DumpNVMDATA, DumpPRE_GAMMA_INDEX
 *
 * The device hands its NVM out as one tag stream and takes it back whole, so
 * every change is a read-modify-write of the stream under the device lock:
 * tags the driver does not know travel back unchanged. The announced stream
 * size is checked before anything is allocated.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "driver/debug.h"
#include "driver/qt5820.h"
#include "driver/recorddump.h"

namespace {
// The numeric order matters: InitializeNVM tests ranges of these values to decide which tags
// survive, so a tag placed inside a range is kept and one outside is cleared.
enum : DWORD {
  TAG_SN = 0x10001,
  TAG_MODEL_TEXT = 0x10002,
  TAG_EXTRA_TEXT = 0x10003,
  TAG_FLATBED_COUNT = 0x10004,
  TAG_ADF_SINGLE_COUNT = 0x10005,
  TAG_ADF_DUPLEX_COUNT = 0x10006,
  TAG_PAD_COUNT = 0x10007,
  TAG_ROLLER_COUNT = 0x10008,
  TAG_MULTIFEED_COUNT = 0x10009,
  TAG_JAM_COUNT = 0x1000A,
  TAG_LEADING_FLATBED = 0x1000B,
  TAG_SIDE_FLATBED = 0x1000C,
  TAG_LEADING_ADF_FRONT = 0x1000D,
  TAG_SIDE_ADF_FRONT = 0x1000E,
  TAG_LEADING_ADF_REAR = 0x1000F,
  TAG_SIDE_ADF_REAR = 0x10010,
  TAG_POWER_SAVING = 0x10011,
  TAG_BORN_YEAR = 0x10012,
  TAG_BORN_MONTH = 0x10013,
  TAG_BORN_DAY = 0x10014,
  TAG_FIRST_YEAR = 0x10015,
  TAG_FIRST_MONTH = 0x10016,
  TAG_FIRST_DAY = 0x10017,
  TAG_VENDOR_TEXT = 0x10024,
  TAG_ID_BYTES = 0x10025,
  TAG_MODEL_ID_TEXT = 0x10026,
  TAG_VERTICAL_MAG = 0x1005D,
};

// First tag of each of five sensor blocks, indexed by SelectedCCD - 1. A block spans 12 tags: four
// sample counts, four first lists and four second lists, each at offset c for the channel. The
// second block thus runs from 0x1002D to 0x10038, right up to the third.
const DWORD kPreGammaFirstTag[5] = {0x10018, 0x1002D, 0x10039, 0x10045, 0x10051};

/* Room of the record from VerticalMagnification (byte 40) to its end. */
constexpr DWORD kNVRAMValueRoom = sizeof(NVMDATA) - offsetof(NVMDATA, VerticalMagnification);

/* Numeric fields of NVMDATA and their tags. */
struct NumericField {
  DWORD tag;
  size_t offset;
  // Size of the field in bytes, 2 or 4 in the table below. It must match the member in NVMDATA,
  // because GetField and PutField work on raw bytes.
  size_t width;
};
// ReadNVMData and WriteNVMData both walk this table, so a plain number added here is handled in
// both directions. PowerSavingTime is left out because it is converted between units, and the
// texts because they are not numbers.
const NumericField kNumericFields[] = {
    {TAG_PAD_COUNT, offsetof(NVMDATA, PadScanCount), 4},
    {TAG_ADF_SINGLE_COUNT, offsetof(NVMDATA, ADFSingleModeScanCount), 4},
    {TAG_ADF_DUPLEX_COUNT, offsetof(NVMDATA, ADFDuplexModeScanCount), 4},
    {TAG_FLATBED_COUNT, offsetof(NVMDATA, FletbedScanCount), 4},
    {TAG_LEADING_FLATBED, offsetof(NVMDATA, LeadingEdgeFletbed), 2},
    {TAG_SIDE_FLATBED, offsetof(NVMDATA, SideEdgeFletbed), 2},
    {TAG_LEADING_ADF_FRONT, offsetof(NVMDATA, LeadingEdgeADFFrontPage), 2},
    {TAG_SIDE_ADF_FRONT, offsetof(NVMDATA, SideEdgeADFFrontPage), 2},
    {TAG_LEADING_ADF_REAR, offsetof(NVMDATA, LeadingEdgeADFRearPage), 2},
    {TAG_SIDE_ADF_REAR, offsetof(NVMDATA, SideEdgeADFRearPage), 2},
    {TAG_BORN_MONTH, offsetof(NVMDATA, BornMonth), 2},
    {TAG_BORN_DAY, offsetof(NVMDATA, BornDay), 2},
    {TAG_BORN_YEAR, offsetof(NVMDATA, BornYear), 2},
    {TAG_FIRST_MONTH, offsetof(NVMDATA, FirstScanMonth), 2},
    {TAG_FIRST_DAY, offsetof(NVMDATA, FirstScanDay), 2},
    {TAG_FIRST_YEAR, offsetof(NVMDATA, FirstScanYear), 2},
    {TAG_VERTICAL_MAG, offsetof(NVMDATA, VerticalMagnification), 2},
    {TAG_ROLLER_COUNT, offsetof(NVMDATA, RollerCount), 4},
    {TAG_MULTIFEED_COUNT, offsetof(NVMDATA, MultifeedCount), 4},
    {TAG_JAM_COUNT, offsetof(NVMDATA, JamCount), 4},
};

// Assembles the field from its lowest byte upwards, so 0x34 0x12 gives 0x1234. The result has no
// sign extension, even for a field meant as signed.
QWORD GetField(const NVMDATA* r, const NumericField& f) {
  const BYTE* p = reinterpret_cast<const BYTE*>(r) + f.offset;
  QWORD v = 0;
  for (size_t i = 0; i < f.width; ++i) v |= static_cast<QWORD>(p[i]) << (8 * i);
  return v;
}

// Counterpart of GetField. Bytes above the field's width are dropped: 0x12345 put into a two-byte
// field leaves 0x2345.
void PutField(NVMDATA* r, const NumericField& f, QWORD v) {
  BYTE* p = reinterpret_cast<BYTE*>(r) + f.offset;
  for (size_t i = 0; i < f.width; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

/* Position of tag `tag`, or false when the stream lacks it. */
bool Find(KRMFP_TagStream* s, DWORD tag, DWORD* n) { return s->searchbyTagIndex(tag, n); }

// A tag missing from the stream is skipped silently; nothing is added, so the stream keeps the set
// of tags the device sent.
void SaveValue(KRMFP_TagStream* s, DWORD tag, QWORD v) {
  DWORD n;
  if (Find(s, tag, &n)) s->SaveQWORD(&v, n, 0);
}

void ZeroTag(KRMFP_TagStream* s, DWORD tag) {
  DWORD n;
  if (Find(s, tag, &n)) s->ZeroData(n);
}
}  // namespace

// Common frame for device requests: takes the lock, runs the body, and turns a raised KRMFP_Error
// into a return code. The body must report failure through KRMFP_Error, the one type caught here,
// so that Unlock is reached. Callers pass the returned code to SetCodes themselves.
DWORD CQT5820::RunMaintenance(const std::function<void()>& body) {
  // When the lock cannot be had, the body never runs, and neither Unlock nor ClearWarning is
  // called.
  if (!Lock()) return QUOX_DRIVER_BUSY;
  DWORD code = QUOX_SUCCESS;
  try {
    if (!m_pKRMFP_Driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820\nm_pKRMFP_Driver==NULL");
    body();
  } catch (const KRMFP_Error& e) {
    code = e.getErrorStatusCode();
    // An error that carries the success code is still an error, so it is replaced; otherwise the
    // caller would take an aborted body for a completed one.
    if (code == QUOX_SUCCESS) code = QUOX_GENERAL_FAILURE;
  }
  Unlock();
  ClearWarning();
  return code;
}

// Must run inside a RunMaintenance body, which holds the lock, has checked the driver pointer and
// catches the errors raised here. The caller owns the returned stream; the callers here put it
// straight into a unique_ptr.
KRMFP_TagStream* CQT5820::ReadNVMStream() {
  QWORD size = 0;
  // The second argument selects what is read: 1 gives the 8-byte stream size, 0 the stream itself.
  m_pKRMFP_Driver->ReadNVRAM(reinterpret_cast<BYTE*>(&size), 1, 8);
  if (size == 0 || size > KRMFP_MAX_STREAM_SIZE)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE,
                "at CQT5820::ReadNVMStream()\nqwStreamSize==0 || qwStreamSize>KRMFP_MAX_STREAM_SIZE");
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]());
  if (!buffer) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::ReadNVMStream()\nnew BYTE[qwStreamSize]==NULL");
  m_pKRMFP_Driver->ReadNVRAM(buffer.get(), 0, size);
  // A transfer shorter than announced is refused, since parsing it would treat the zeroed rest of
  // the buffer as device data, and a later send would write that back.
  if (m_pKRMFP_Driver->GetLastDataBytes() != size)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at CQT5820::ReadNVMStream()\nqwRealSize!=qwStreamSize");
  KRMFP_TagStream* stream = new (std::nothrow) KRMFP_TagStream(buffer.get(), size);
  if (!stream) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::ReadNVMStream()\nnew KRMFP_TagStream==NULL");
  return stream;
}

void CQT5820::SendNVMStream(KRMFP_TagStream* stream) {
  const QWORD size = stream->getTagStreamSize();
  // Allocates at least one byte, so an empty stream still gets a valid pointer.
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size ? size : 1]());
  if (!copy) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::SendNVMStream()\nnew BYTE[size]==NULL");
  stream->getTagStream(copy.get());
  m_pKRMFP_Driver->SendNVMData(copy.get(), size);
}

// The leading :: selects the free function; without it the method would call itself.
void CQT5820::DumpNVMDATA(NVMDATA* p) { ::DumpNVMDATA(p); }
void CQT5820::DumpPRE_GAMMA_INDEX(PRE_GAMMA_INDEX* p) { ::DumpPRE_GAMMA_INDEX(p); }

BOOL CQT5820::ReadNVMData(LPNVMDATA pNvmData) {
  if (!pNvmData) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  // The record is built locally and copied out only once every tag has been read, so a failure
  // leaves the caller's structure as it was.
  NVMDATA record;
  memset(&record, 0, sizeof(record));
  DWORD code = RunMaintenance([&] {
    std::unique_ptr<KRMFP_TagStream> s(ReadNVMStream());
    DWORD n;
    for (const NumericField& f : kNumericFields) {
      // A tag the device lacks is no error: its field stays zero.
      if (!Find(s.get(), f.tag, &n)) continue;
      QWORD v = 0;
      s->LoadQWORD(&v, n, 0);
      PutField(&record, f, v);
    }
    if (Find(s.get(), TAG_POWER_SAVING, &n)) {
      QWORD v = 0;
      s->LoadQWORD(&v, n, 0);
      // The device value is divided by 60 and the remainder dropped, so 900 becomes 15 and 959
      // also becomes 15.
      record.PowerSavingTime = static_cast<WORD>(v / 60);
    }
    if (Find(s.get(), TAG_SN, &n)) s->Loadnchars(record.SN, n, sizeof(record.SN));
    if (Find(s.get(), TAG_EXTRA_TEXT, &n)) s->Loadnchars(record.ExtraText, n, sizeof(record.ExtraText));
    if (Find(s.get(), TAG_MODEL_TEXT, &n)) s->Loadnchars(record.ModelText, n, sizeof(record.ModelText));
    memcpy(pNvmData, &record, sizeof(record));
    DumpNVMDATA(pNvmData);
  });
  SetCodes(code);
  return m_dwErrorCode == 0 ? TRUE : FALSE;
}

// Reads the current stream, overlays the record and sends it back only if PadScanCount,
// VerticalMagnification, RollerCount or PowerSavingTime differs from what the device holds.
// Changes to other fields, such as dates or texts, are stored in the stream but travel only
// together with one of these four.
BOOL CQT5820::WriteNVMData(LPNVMDATA pNvmData) {
  if (!pNvmData) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  NVMDATA in;
  memcpy(&in, pNvmData, sizeof(in));
  DumpNVMDATA(&in);
  DWORD code = RunMaintenance([&] {
    std::unique_ptr<KRMFP_TagStream> s(ReadNVMStream());
    bool changed = false;
    DWORD n;
    for (const NumericField& f : kNumericFields) {
      if (!Find(s.get(), f.tag, &n)) continue;
      QWORD v = GetField(&in, f);
      const char* watched = nullptr;
      if (f.tag == TAG_PAD_COUNT) watched = "PadScanCount";
      if (f.tag == TAG_VERTICAL_MAG) watched = "VerticalMagnification";
      if (f.tag == TAG_ROLLER_COUNT) watched = "RollerCount";
      if (watched) {
        QWORD temp = 0;
        s->LoadQWORD(&temp, n, 0);
        Debug::LogToFile("  temp(%d), pNvmData->%s(%d)", static_cast<int>(temp), watched, static_cast<int>(v));
        // The stored value is cut to the field's width before comparing, because GetField returns
        // no higher bits. A stored 0x1FFFF therefore equals 0xFFFF in a two-byte field.
        const QWORD mask = f.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        if ((temp & mask) != v) changed = true;
      }
      s->SaveQWORD(&v, n, 0);
    }
    if (Find(s.get(), TAG_POWER_SAVING, &n)) {
      QWORD temp = 0;
      s->LoadQWORD(&temp, n, 0);
      Debug::LogToFile("  temp(%d), pNvmData->PowerSavingTime(%d)", static_cast<int>(temp), in.PowerSavingTime);
      // Compared after division, as ReadNVMData delivers it: a stored 930 reads as 15, so writing
      // 15 back does not count as a change. If the stream is sent for another reason, the value
      // becomes 900.
      if (temp / 60 != in.PowerSavingTime) changed = true;
      QWORD seconds = static_cast<QWORD>(in.PowerSavingTime) * 60;
      s->SaveQWORD(&seconds, n, 0);
    }
    if (Find(s.get(), TAG_SN, &n)) s->Savenchars(in.SN, n, sizeof(in.SN));
    if (Find(s.get(), TAG_MODEL_TEXT, &n)) s->Savenchars(in.ModelText, n, sizeof(in.ModelText));
    if (Find(s.get(), TAG_EXTRA_TEXT, &n)) s->Savenchars(in.ExtraText, n, sizeof(in.ExtraText));
    if (changed) SendNVMStream(s.get());
  });
  SetCodes(code);
  return m_dwErrorCode == 0 ? TRUE : FALSE;
}

BOOL CQT5820::ReadNVRAM(BYTE* lpbuf, DWORD size) {
  if (!lpbuf && size != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  if (size) memset(lpbuf, 0, size);
  NVMDATA record;
  memset(&record, 0, sizeof(record));
  BOOL ret = ReadNVMData(&record);
  if (ret) {
    // Copies the smaller of the two sizes; a longer buffer keeps zeros after the record.
    memcpy(lpbuf, &record, size < sizeof(record) ? size : sizeof(record));
    Debug::LogToFile("  ret<%s>", "true");
  } else {
    Debug::LogToFile("  ret<%s>", "false");
  }
  return ret;
}

BOOL CQT5820::SetNVRAMValue(void* pBuffer, DWORD dwBufferSize, WORD wTag) {
  // Only tag 18 is acted on. Lower tags fail without setting an error code, and higher ones report
  // success without touching the device.
  if (wTag < 18) {
    Debug::LogToFile("  MFP Not Support this tags!!");
    return FALSE;
  }
  if (wTag > 18) return TRUE;
  /* The record has room for 88 bytes from VerticalMagnification on; a longer
   * buffer is refused before anything is read or written. */
  if (dwBufferSize > kNVRAMValueRoom || (!pBuffer && dwBufferSize != 0)) {
    Debug::LogToFile("  dwBufferSize(%u) > %u or pBuffer==NULL", dwBufferSize, kNVRAMValueRoom);
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  NVMDATA record;
  memset(&record, 0, sizeof(record));
  // The current record is read first, so the bytes beyond dwBufferSize go back with the values the
  // device already has.
  if (!ReadNVMData(&record)) return FALSE;
  if (dwBufferSize)
    memcpy(reinterpret_cast<BYTE*>(&record) + offsetof(NVMDATA, VerticalMagnification), pBuffer, dwBufferSize);
  return WriteNVMData(&record);
}

BOOL CQT5820::TestNVM() {
  NVMDATA saved;
  memset(&saved, 0, sizeof(saved));
  if (!ReadNVMData(&saved)) return FALSE;
  NVMDATA test = saved;
  // The six date values are all different, so two fields swapped on the way to the device or back
  // would be noticed.
  test.BornMonth = 2;
  test.BornDay = 1;
  test.BornYear = 3;
  test.FirstScanMonth = 5;
  test.FirstScanDay = 4;
  test.FirstScanYear = 6;
  // Dates alone do not make WriteNVMData send anything; a changed PowerSavingTime does, and it
  // carries the dates along.
  test.PowerSavingTime = 99;
  if (!WriteNVMData(&test)) return FALSE;
  NVMDATA back;
  memset(&back, 0, sizeof(back));
  if (!ReadNVMData(&back)) {
    // Tries to put the saved record back even though the check has already failed. Its result is
    // not needed, as FALSE is returned either way.
    WriteNVMData(&saved);
    return FALSE;
  }
  const bool passed = back.BornMonth == 2 && back.BornDay == 1 && back.BornYear == 3 && back.FirstScanMonth == 5 &&
                      back.FirstScanDay == 4 && back.FirstScanYear == 6;
  // The original record is restored before the verdict is given, and a failed restore fails the
  // test even if the values matched.
  if (!WriteNVMData(&saved)) return FALSE;
  return passed ? TRUE : FALSE;
}

BOOL CQT5820::InitializeNVM(LPInitNVMData pNvmData) {
  if (!pNvmData) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  // The input is read by byte offset: 24 bytes of serial number from 4 and six identification
  // bytes from 48.
  const BYTE* in = reinterpret_cast<const BYTE*>(pNvmData);
  DWORD code = RunMaintenance([&] {
    /* Nothing fills the model text yet: it stays empty. */
    char model[32];
    memset(model, 0, sizeof(model));
    std::unique_ptr<KRMFP_TagStream> s(ReadNVMStream());
    for (DWORD n = 0; n < s->getTagNumber(); ++n) {
      const DWORD tag = s->getTagIndex(n);
      // Three ranges survive the reset: the edge adjustments, the first pre-gamma block, and the
      // other four blocks together with the vertical magnification. The rest is zeroed, including
      // the counters and the first-scan date, before some tags are filled again below.
      const bool keep = (tag >= TAG_LEADING_FLATBED && tag <= TAG_SIDE_ADF_REAR) || (tag >= 0x10018 && tag <= 0x10023) ||
                        (tag >= 0x1002D && tag <= TAG_VERTICAL_MAG);
      if (!keep) s->ZeroData(n);
    }
    DWORD n;
    if (Find(s.get(), TAG_SN, &n)) s->Savenchars(reinterpret_cast<const char*>(in + 4), n, 24);
    // 900 is what ReadNVMData reports as 15.
    SaveValue(s.get(), TAG_POWER_SAVING, 900);
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof(local));
    localtime_r(&now, &local);
    // The tm structure counts years from 1900 and months from 0, so tm_year 100 is stored as 2000
    // and tm_mon 0 as 1.
    SaveValue(s.get(), TAG_BORN_YEAR, static_cast<QWORD>(local.tm_year + 1900));
    SaveValue(s.get(), TAG_BORN_MONTH, static_cast<QWORD>(local.tm_mon + 1));
    SaveValue(s.get(), TAG_BORN_DAY, static_cast<QWORD>(local.tm_mday));
    const DWORD modelLength = static_cast<DWORD>(strlen(model));
    if (Find(s.get(), TAG_MODEL_TEXT, &n)) s->Savenchars(model, n, modelLength);
    if (Find(s.get(), TAG_VENDOR_TEXT, &n)) {
      if (strcasecmp(model, "RK210") == 0 || strcasecmp(model, "RK210A") == 0 || strcasecmp(model, "PV118C") == 0) {
        s->Savenchars("TALMERE", n, 7);
      } else if (m_pKRMFP_TagStream) {
        DWORD v;
        if (m_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::VENDOR_NAME, &v)) {
          const DWORD size = m_pKRMFP_TagStream->getDataSize(v);
          std::unique_ptr<char[]> vendor(new (std::nothrow) char[size ? size : 1]());
          if (!vendor) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::InitializeNVM()\nnew char[size]==NULL");
          m_pKRMFP_TagStream->Loadchars(vendor.get(), v, size);
          s->Savenchars(vendor.get(), n, size);
        }
      }
    }
    if (Find(s.get(), TAG_ID_BYTES, &n)) s->Savenchars(reinterpret_cast<const char*>(in + 48), n, 6);
    if (Find(s.get(), TAG_MODEL_ID_TEXT, &n)) {
      char text[32];
      // Appends the last three identification bytes as two hex digits each, so 0x0A 0x1B 0xC0 adds
      // "0a1bc0". The padding keeps the suffix at six characters.
      snprintf(text, sizeof(text), "%s%02x%02x%02x", model, in[51], in[52], in[53]);
      s->Savenchars(text, n, static_cast<DWORD>(strlen(text)));
    }
    // Sent unconditionally, unlike in WriteNVMData. An error raised earlier skips this line, so
    // the device never receives a half-prepared stream.
    SendNVMStream(s.get());
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

BOOL CQT5820::SendEdgeData(LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod) {
  if (!pEdgeData) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  const int16_t* w = reinterpret_cast<const int16_t*>(pEdgeData);
  // All six words are copied, whichever ScanMethod is given, so the caller must supply 12 readable
  // bytes.
  int16_t words[6];
  memcpy(words, w, sizeof(words));
  DWORD code = RunMaintenance([&] {
    std::unique_ptr<KRMFP_TagStream> s(ReadNVMStream());
    DWORD first, second;
    int16_t a, b;
    // The two flatbed words come first, then the leading edges of front and rear, then their side
    // edges. That is why the front takes words 2 and 4 and the rear words 3 and 5.
    switch (ScanMethod) {
      case 0:
        first = TAG_LEADING_FLATBED, second = TAG_SIDE_FLATBED, a = words[0], b = words[1];
        break;
      case 1:
        first = TAG_LEADING_ADF_FRONT, second = TAG_SIDE_ADF_FRONT, a = words[2], b = words[4];
        break;
      case 5:
        first = TAG_LEADING_ADF_REAR, second = TAG_SIDE_ADF_REAR, a = words[3], b = words[5];
        break;
      default:
        KRMFP_RAISE(QUOX_INVALID_ARGUMENT,
                    "at CQT5820::SendEdgeData(LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod)\nScanMethod!=(0,1,5)");
    }
    /* Sign-extended: the type's own encoding keeps the low bytes. */
    SaveValue(s.get(), first, static_cast<QWORD>(static_cast<int64_t>(a)));
    // For example, -5 becomes a QWORD whose low two bytes are 0xFFFB, the same as the 16-bit
    // value.
    SaveValue(s.get(), second, static_cast<QWORD>(static_cast<int64_t>(b)));
    SendNVMStream(s.get());
  });
  SetCodes(code);
  return m_dwErrorCode == 0 ? TRUE : FALSE;
}

// The block starts with a PRE_GAMMA_INDEX that names sensor, mode, channel and sample count; the
// samples follow from byte 4 as 16-bit words. A count above zero stores two lists for one channel,
// and a count of zero clears the lists of the selected mode.
BOOL CQT5820::SetMemberOfStructure(KRDS_TAG enuStructureTag, KRDSM_TAG enuMemberTag, void* pData, DWORD, DWORD&) {
  if (!pData) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  const BYTE* block = static_cast<const BYTE*>(pData);
  PRE_GAMMA_INDEX index;
  memcpy(&index, block, sizeof(index));
  DumpPRE_GAMMA_INDEX(&index);
  DWORD code;
  if (enuStructureTag != TAG_PRE_GAMMA || enuMemberTag != TAG_PRE_GAMMA_SAMPLE_LIST) {
    // The error object is built but not thrown, because no handler surrounds this code. It only
    // supplies the code, and the device is not touched.
    KRMFP_Error e(__FILE_NAME__, __LINE__, QUOX_INVALID_ARGUMENT,
                  "at CQT5820::SetMemberOfStructure()\nenuStructureTag!=TAG_PRE_GAMMA || "
                  "enuMemberTag!=TAG_PRE_GAMMA_SAMPLE_LIST");
    code = e.getErrorStatusCode();
  } else {
    code = RunMaintenance([&] {
      std::unique_ptr<KRMFP_TagStream> s(ReadNVMStream());
      const DWORD sensor = index.SelectedCCD;
      const DWORD n = index.SamplesPerGroup;
      if (n != 0) {
        DWORD c;
        // Mode 1 takes numbered channels, so channel 1 becomes offset 0 within each group of four.
        // Any other mode takes channel 0 alone and uses offset 3.
        if (index.SelectedMode == 1) {
          if (index.SelectedChannel == 0)
            KRMFP_RAISE(QUOX_INVALID_ARGUMENT,
                        "at CQT5820::SetMemberOfStructure()\nswitch(pGammaIndex->SelectedChannel){==>deafault:}");
          c = index.SelectedChannel - 1u;
        } else {
          if (index.SelectedChannel != 0)
            KRMFP_RAISE(QUOX_INVALID_ARGUMENT,
                        "at CQT5820::SetMemberOfStructure()\nswitch(pGammaIndex->SelectedChannel){==>deafault:}");
          c = 3;
        }
        // Must precede the table lookup, which has five entries and is indexed by sensor - 1.
        if (sensor < 1 || sensor > 5)
          KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at CQT5820::SetMemberOfStructure()\nunknown pGammaIndex->SelectedCCD");
        const DWORD B = kPreGammaFirstTag[sensor - 1];
        QWORD list1[15], list2[15];
        for (DWORD i = 0; i < n; ++i) {
          // The second list follows directly after the first. With n = 4, the first fills bytes 4
          // to 11 and the second bytes 12 to 19, low byte first.
          list1[i] = static_cast<QWORD>(block[4 + 2 * i] | (block[5 + 2 * i] << 8));
          list2[i] = static_cast<QWORD>(block[4 + 2 * (n + i)] | (block[5 + 2 * (n + i)] << 8));
        }
        DWORD pos;
        // The count, first list and second list lie four tags apart. Sensor 2 in mode 1 with
        // channel 3 gives B = 0x1002D and c = 2, so they go to 0x1002F, 0x10033 and 0x10037.
        SaveValue(s.get(), B + c, n);
        if (Find(s.get(), B + 4 + c, &pos)) s->SavenQWORDs(list1, pos, n);
        if (Find(s.get(), B + 8 + c, &pos)) s->SavenQWORDs(list2, pos, n);
      } else {
        if (sensor < 1 || sensor > 5)
          KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at CQT5820::SetMemberOfStructure()\n unknown SelectedCCD");
        const DWORD B = kPreGammaFirstTag[sensor - 1];
        DWORD cleared = 0;
        // Mode 0 clears the three tags at offset 3, and any other mode the nine tags at offsets 0
        // to 2; SelectedChannel plays no part. The logged number counts the tags addressed,
        // including ones the stream lacks.
        if (index.SelectedMode == 0) {
          for (DWORD t : {B + 3, B + 7, B + 11}) ZeroTag(s.get(), t), ++cleared;
        } else {
          for (DWORD k = 0; k < 3; ++k) {
            ZeroTag(s.get(), B + k);
            ZeroTag(s.get(), B + 4 + k);
            ZeroTag(s.get(), B + 8 + k);
            cleared += 3;
          }
        }
        Debug::LogToFile("  dwdwPreGammaTagIndexsForZeroFieldNum=%u", cleared);
      }
      // Shared by storing and clearing. Invalid selections raise an error before this point, so
      // they change nothing on the device.
      SendNVMStream(s.get());
    });
  }
  SetCodes(code);
  return m_dwErrorCode == 0 ? TRUE : FALSE;
}
