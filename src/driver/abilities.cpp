/*
 * abilities.cpp - the scanner's abilities, built from its device information
 *
 *   BuildScannerAbility, BuildScannerAbilityEx
 *
 * The image modes (tag 10) and image sources (tag 9) the device lists are
 * turned into bit sets of the records; sizes and resolutions are the largest
 * value of their tags, the optical resolution and pixel boundaries the first
 * value. Capability words of the full record combine fixed bits with the
 * device's capability bits and with the presence of the overscan tags.
 */
#include "driver/abilities.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/debug.h"
#include "driver/krmfp_error.h"
#include "driver/recorddump.h"

namespace {

namespace Tag = KRMFP_Device_Information_Tag;

// Goes in front of every error text raised while the short record is built, so the message tells
// which of the two builders failed.
const char kHead[] = "at CQT5820::GetInternalAbility(LPSCANNERABILITY pAbility)\n";
const char kHeadEx[] = "at CQT5820::GetInternalAbilityEx(LPSCANNERABILITYEX pAbilityEx)\n";

// Never returns, so callers need no fallback value after it. snprintf cuts the text at 255
// characters plus the terminator, whatever the length of head and name.
[[noreturn]] void RaiseMissing(const char* head, const char* name) {
  char text[256];
  snprintf(text, sizeof text,
           "%sm_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::%s,&dwTagN)!=true", head, name);
  KRMFP_RAISE(QUOX_GENERAL_FAILURE, text);
}

[[noreturn]] void RaiseSwitch(const char* head, const char* what) {
  char text[256];
  snprintf(text, sizeof text, "%sswitch(%s){==>deafault:}", head, what);
  KRMFP_RAISE(QUOX_GENERAL_FAILURE, text);
}

// Returns the position of the tag in the stream, not its value; Largest and AllValues take that
// position to read the data.
DWORD Require(KRMFP_TagStream* tags, DWORD tag, const char* head, const char* name) {
  DWORD n = 0;
  if (!tags->searchbyTagIndex(tag, &n)) RaiseMissing(head, name);
  return n;
}

/* Every value of tag n, in stream order. */
std::vector<QWORD> AllValues(KRMFP_TagStream* tags, DWORD n) {
  // The element count comes from the data size divided by the size of one element: 12 bytes of a
  // 2-byte type give 6 values.
  DWORD count = tags->getDataSize(n) / KRMFP_DataType::SizeOfDataType(tags->getDataType(n));
  std::vector<QWORD> values(count);
  // A tag without data skips the load and gives an empty list, so the loops over it set no bits.
  if (count) tags->LoadQWORDs(values.data(), n);
  return values;
}

QWORD Largest(KRMFP_TagStream* tags, DWORD n) {
  QWORD v = 0;
  tags->LoadQWORD_Max(&v, n);
  return v;
}

QWORD First(KRMFP_TagStream* tags, DWORD n) {
  QWORD v = 0;
  tags->LoadQWORD(&v, n, 0);
  return v;
}

// A device that lacks the tag counts as 600; a value that is present is passed on as it is, even
// 0.
WORD OpticalResolution(KRMFP_TagStream* tags) {
  DWORD n;
  return tags->searchbyTagIndex(Tag::OPTICAL_RESOLUTION, &n) ? static_cast<WORD>(First(tags, n)) : 600;
}

/* Largest value of an optional tag, 0 without it. */
bool OptionalNonZero(KRMFP_TagStream* tags, DWORD tag) {
  DWORD n;
  // The order of the two tests matters: n has no value until the search succeeds. An absent tag
  // and one holding only zeros give the same answer.
  return tags->searchbyTagIndex(tag, &n) && Largest(tags, n) != 0;
}

// Must run before the first lookup, because the helpers above use the tags pointer without testing
// it.
void CheckTags(KRMFP_TagStream* tags, const char* head) {
  if (!tags) KRMFP_RAISE(QUOX_GENERAL_FAILURE, head);
}

}  // namespace

// Works on a local record, since any required tag or listed value can raise halfway through. The
// out pointer is tested only at the end, so a null one still passes through all the tag checks
// first.
void BuildScannerAbility(KRMFP_TagStream* tags, SCANNERABILITY* out) {
  CheckTags(tags, kHead);
  SCANNERABILITY a;
  // The zeros are needed: the mode and source bits are ORed in, and sizes of a paper path the
  // device lacks are never assigned.
  memset(&a, 0, sizeof a);
  DWORD n;

  if (tags->searchbyTagIndex(Tag::MODEL_NAME, &n)) tags->Loadnchars(a.Model, n, sizeof a.Model);
  // The fallback copies four characters without a terminator and relies on the zeroed record for
  // the end of the string.
  if (tags->searchbyTagIndex(Tag::FIRMWARE_VERSION, &n))
    tags->Loadnchars(a.FirmwareVersion, n, sizeof a.FirmwareVersion);
  else
    memcpy(a.FirmwareVersion, "0.00", 4);
  a.OpticalRes = OpticalResolution(tags);
  a.MaxXRes = static_cast<WORD>(Largest(tags, Require(tags, Tag::XRESOLUTION, kHead, "XRESOLUTION")));
  a.MaxYRes = static_cast<WORD>(Largest(tags, Require(tags, Tag::YRESOLUTION, kHead, "YRESOLUTION")));

  // Bits are only added, so order and repeats in the list do not matter. Modes 0 and 5 together
  // give DataWidth 0x81 and ImageType 0xA0.
  for (QWORD v : AllValues(tags, Require(tags, Tag::SUPPORTED_SCAN_MODE, kHead, "SUPPORTED_SCAN_MODE"))) {
    switch (v) {
      case 0: a.DataWidth |= 0x80; a.ImageType |= 0x80; break;
      case 1: case 2: case 3: case 4: a.DataWidth |= 0x88; a.ImageType |= 0x80; break;
      case 5: a.DataWidth |= 0x01; a.ImageType |= 0x20; break;
      default: RaiseSwitch(kHead, "qwSupportedScanMode");
    }
  }
  a.HasExtendAbility = 1;

  for (QWORD v : AllValues(tags, Require(tags, Tag::SUPPORTED_SCAN_SOURCE, kHead, "SUPPORTED_SCAN_SOURCE"))) {
    switch (v) {
      case 0: a.ScanMethod |= 0x80; break;
      case 1: case 2: a.ScanMethod |= 0x40; break;
      case 3: a.ScanMethod |= 0x44; break;
      default: RaiseSwitch(kHead, "qwSupportedScanSource");
    }
    // Flatbed and feeder together add 0x20. Sources 0 and 3 give 0x80, then 0xC4, and this line
    // makes it 0xE4.
    if ((a.ScanMethod & 0xC0) == 0xC0) a.ScanMethod |= 0x20;
  }
  // Needs the finished source loop: the flatbed size tags are required only from a device that
  // listed a flatbed, otherwise both sizes stay 0.
  if (a.ScanMethod & kFlatbedType) {
    a.FlatbedMaxWidth =
        static_cast<WORD>(Largest(tags, Require(tags, Tag::SUPPORTED_FLATBED_WIDTH, kHead, "SUPPORTED_FLATBED_WIDTH")));
    a.FlatbedMaxLength = static_cast<WORD>(
        Largest(tags, Require(tags, Tag::SUPPORTED_FLATBED_LENGTH, kHead, "SUPPORTED_FLATBED_LENGTH")));
  }
  // Sources 1, 2 and 3 all set this bit, so any one of them makes the feeder size tags mandatory.
  if (a.ScanMethod & kRollerADFType) {
    a.ADFMaxWidth =
        static_cast<WORD>(Largest(tags, Require(tags, Tag::SUPPORTED_ADF_WIDTH, kHead, "SUPPORTED_ADF_WIDTH")));
    a.ADFMaxLength =
        static_cast<WORD>(Largest(tags, Require(tags, Tag::SUPPORTED_ADF_LENGTH, kHead, "SUPPORTED_ADF_LENGTH")));
  }
  if (!out) KRMFP_RAISE(QUOX_GENERAL_FAILURE, kHead);
  *out = a;
  DumpSCANNERABILITY(out);
}

void BuildScannerAbilityEx(KRMFP_TagStream* tags, KRMFP_BitStream* bits, SCANNERABILITYEX* out) {
  CheckTags(tags, kHeadEx);
  // The bit stream is checked up front because the capability words further down cannot be built
  // without it.
  if (!bits) KRMFP_RAISE(QUOX_GENERAL_FAILURE, kHeadEx);
  SCANNERABILITYEX a;
  memset(&a, 0, sizeof a);
  DWORD n;

  if (tags->searchbyTagIndex(Tag::VENDOR_NAME, &n)) tags->Loadnchars(a.VendorName, n, sizeof a.VendorName);
  if (tags->searchbyTagIndex(Tag::MODEL_NAME, &n)) tags->Loadnchars(a.ModelName, n, sizeof a.ModelName);
  if (tags->searchbyTagIndex(Tag::FIRMWARE_VERSION, &n))
    tags->Loadnchars(a.FirmwareVersion, n, sizeof a.FirmwareVersion);
  else
    memcpy(a.FirmwareVersion, "0.00", 4);
  memcpy(a.PortType, "USB", 3);
  memcpy(a.PortAddress, "None", 4);

  bool duplexSource = false;
  for (QWORD v : AllValues(tags, Require(tags, Tag::SUPPORTED_SCAN_SOURCE, kHeadEx, "SUPPORTED_SCAN_SOURCE"))) {
    switch (v) {
      case 0: a.ScanMethod |= 0x80; break;
      case 1: case 2: a.ScanMethod |= 0x40; break;
      case 3:
        a.ScanMethod |= 0x44;
        duplexSource = true;
        break;
      default: RaiseSwitch(kHeadEx, "qwSupportedScanSource");
    }
    if ((a.ScanMethod & 0xC0) == 0xC0) a.ScanMethod |= 0x20;
  }
  // The loop sets bits in the low byte only, so adding equals ORing here: 0xE4 becomes 0x12E4. The
  // flatbed and feeder tests below still work, as 0x1200 touches neither bit.
  a.ScanMethod += 0x1200;
  if (duplexSource) a.ScannerCapability2 |= 0x2000;

  a.LineartPixelBound = 8;
  if (tags->searchbyTagIndex(Tag::LINEART_PIXEL_BOUNDARY, &n)) {
    BYTE v = static_cast<BYTE>(First(tags, n));
    Debug::LogToFile("  GetInternalAbilityEx.LineartPixelBound=%d", v);
    // Never below 8: a device value of 4 is logged as 4 but stored as 8.
    a.LineartPixelBound = v < 8 ? 8 : v;
  }
  // Unlike the lineart boundary, the gray and color ones have no lower limit; 1 applies only when
  // the tag is absent.
  a.GrayPixelBound = 1;
  if (tags->searchbyTagIndex(Tag::GRAY_PIXEL_BOUNDARY, &n)) {
    a.GrayPixelBound = static_cast<BYTE>(First(tags, n));
    Debug::LogToFile("  GetInternalAbilityEx.GrayPixelBound=%d", a.GrayPixelBound);
  }
  a.ColorPixelBound = 1;
  if (tags->searchbyTagIndex(Tag::COLOR_PIXEL_BOUNDARY, &n)) {
    a.ColorPixelBound = static_cast<BYTE>(First(tags, n));
    Debug::LogToFile("  GetInternalAbilityEx.ColorPixelBound=%d", a.ColorPixelBound);
  }
  a.HalftonePixelBound = 8;
  a.ErrorDiffusionPixelBound = 8;
  a.Gray4bitsPixelBound = 2;

  if (a.ScanMethod & kFlatbedType) {
    a.FlatbedMaxWidth = static_cast<WORD>(
        Largest(tags, Require(tags, Tag::SUPPORTED_FLATBED_WIDTH, kHeadEx, "SUPPORTED_FLATBED_WIDTH")));
    a.FlatbedMaxLength = static_cast<WORD>(
        Largest(tags, Require(tags, Tag::SUPPORTED_FLATBED_LENGTH, kHeadEx, "SUPPORTED_FLATBED_LENGTH")));
  }
  if (a.ScanMethod & kRollerADFType) {
    a.ADFMaxWidth =
        static_cast<WORD>(Largest(tags, Require(tags, Tag::SUPPORTED_ADF_WIDTH, kHeadEx, "SUPPORTED_ADF_WIDTH")));
    a.ADFMaxLength =
        static_cast<WORD>(Largest(tags, Require(tags, Tag::SUPPORTED_ADF_LENGTH, kHeadEx, "SUPPORTED_ADF_LENGTH")));
  }
  a.OpticalRes = OpticalResolution(tags);
  a.MaxGrayXRes = a.MaxColorXRes =
      static_cast<WORD>(Largest(tags, Require(tags, Tag::XRESOLUTION, kHeadEx, "XRESOLUTION")));
  a.MaxGrayYRes = a.MaxColorYRes =
      static_cast<WORD>(Largest(tags, Require(tags, Tag::YRESOLUTION, kHeadEx, "YRESOLUTION")));

  // Indexed by the mode number. Only entries 1 to 4 are ever set; the capability words below
  // depend on them.
  bool mode[5] = {false, false, false, false, false};
  for (QWORD v : AllValues(tags, Require(tags, Tag::SUPPORTED_SCAN_MODE, kHeadEx, "SUPPORTED_SCAN_MODE"))) {
    switch (v) {
      case 0:
        a.ImageType |= 0x80; a.ChannelsPerPixel |= 0x80; a.BitsPerChannel |= 0x80;
        break;
      case 1: case 2: case 3: case 4:
        mode[v] = true;
        a.ImageType |= 0x80; a.ChannelsPerPixel |= 0x80; a.BitsPerChannel |= 0x88;
        break;
      case 5:
        a.ImageType |= 0x20; a.ChannelsPerPixel |= 0x40; a.BitsPerChannel |= 0x10;
        break;
      default: RaiseSwitch(kHeadEx, "qwSupportedScanMode");
    }
  }

  if (bits->CheckBit(SUPPORT_RAW_FORMAT_BIT)) a.ScannerCapability |= 0x200;
  if (bits->CheckBit(SUPPORT_CAPABILITY2_BIT)) a.ScannerCapability |= 0x20000;
  if (mode[4]) a.ScannerCapability |= 0x10;
  a.ScannerCapability |= 0x04000000 | 0x13000000;

  // The two values differ only in bit 0x08, which is set when there is a feeder.
  a.DriverFunctionSupport = (a.ScanMethod & kRollerADFType) ? 0x02712BFF : 0x02712BF7;

  if (bits->CheckBit(SUPPORT_WITHDRAW_PAPER_BIT)) a.ScannerCapability2 |= 0x8000;
  if (bits->CheckBit(SUPPORT_BATCH_SCAN_BIT)) a.ScannerCapability2 |= 0x80000;
  if (bits->CheckBit(SUPPORT_CAPABILITY5_BIT)) a.ScannerCapability2 |= 0x1000000;
  a.ScannerCapability2 |= 0x182;
  // The left tag must exist for this bit; the right one only helps when left is zero. Left 0 with
  // right 12 sets it, while right 12 without a left tag does not.
  if (tags->searchbyTagIndex(Tag::OVER_SCAN_LEFT_ATTACH, &n) &&
      (Largest(tags, n) != 0 || OptionalNonZero(tags, Tag::OVER_SCAN_RIGHT_ATTACH)))
    a.ScannerCapability2 |= 0x400000;
  // Set unless the device lists all of modes 1, 2 and 3; mode 4 plays no part.
  if (!(mode[1] && mode[2] && mode[3])) a.ScannerCapability2 |= 0x10000;

  if (bits->CheckBit(SUPPORT_CAPABILITY6_BIT)) a.DriverFunctionSupport2 |= 0x100;
  a.DriverFunctionSupport2 |= 0x4;
  // The same device bit also sets 0x10000 in ScannerCapability3 below, so the two lines belong
  // together.
  if (bits->CheckBit(SUPPORT_CAPABILITY11_BIT)) a.DriverFunctionSupport2 |= 0x8000;
  // Follows the left and right rule above, with head as the tag that must exist and tail as the
  // alternative.
  if (tags->searchbyTagIndex(Tag::OVER_SCAN_HEAD_ATTACH, &n) &&
      (Largest(tags, n) != 0 || OptionalNonZero(tags, Tag::OVER_SCAN_TAIL_ATTACH)))
    a.DriverFunctionSupport2 |= 0x80;

  if (bits->CheckBit(SUPPORT_FAX_BOARD_BIT)) a.ScannerCapability3 |= 0x100;
  if (bits->CheckBit(SUPPORT_CAPABILITY11_BIT)) a.ScannerCapability3 |= 0x10000;

  if (!out) KRMFP_RAISE(QUOX_GENERAL_FAILURE, kHeadEx);
  *out = a;
  // Logs from the caller's record, so it has to follow the copy.
  DumpSCANNERABILITYEX(out);
}
