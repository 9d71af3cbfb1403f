/*
 * identify.cpp - which scanner is connected, for the model-specific settings
 *
 *   Matched device
 *     SetMatchedDevice, GetMatchedDevice, SetLastMatchedDevice, GetLastMatchedDevice,
 *     SettingsSectionOf
 *   Identification
 *     DeviceMatch, DeviceMatchWith, IdentifyConnectedDevice(With), DeviceMatchRetry
 *     EnumerateUsbDevices, PidVidFromDeviceText, PidVidFromIds
 *
 * A scanner is identified from the application's device text when
 * "Orvane.ini" has a section for it; otherwise the USB devices are walked
 * in bus order and the first one with a section of its own is taken. The
 * walk works on a list of identifiers, which libusb supplies in the library
 * and a test may supply without any USB.
 */
#include "frame/identify.h"

#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/log.h"
#include "frame/settings.h"

namespace {

// Holds the chosen device without a guaranteed closing zero: a text that fills the field leaves no
// room for one, so readers must bound their access by the field size.
char g_matchedDevice[OV_MATCHED_DEVICE_SIZE];
// Priority of the text now held. It rises with accepted calls and falls back to 0 only on a reset.
int g_matchedPriority = 0;
char g_lastMatchedDevice[OV_MATCHED_DEVICE_SIZE];

// Works on ASCII letters alone, so the comparison does not depend on the process locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/* Hexadecimal value of four characters; 0 when one of them is no hex digit. */
uint16_t ParseId(const char* text) {
  // The digits are shifted in from the left: "12aF" goes through 0x1, 0x12 and 0x12A to 0x12AF. A
  // valid "0000" also yields 0, so callers cannot tell it from bad text and treat both as no
  // identifier.
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return 0;
    value = (value << 4) | static_cast<unsigned>(d);
  }
  return static_cast<uint16_t>(value);
}

// With no key and no output buffer, the call serves only as a test: a result of 0 counts as the
// section being there.
bool HasSection(const char* pidvid) {
  return ReadIniFile(OV_INI_FILENAME, pidvid, nullptr, nullptr, nullptr, 0) == 0;
}

}  // namespace

// Stores the text unless one of higher priority is already held; equal priority replaces it. With
// 2 held, a call with 1 changes nothing and returns 0. Null text, a length below 1 or a negative
// priority resets both text and priority, so the next valid call is accepted whatever its
// priority.
int SetMatchedDevice(const char* text, int length, int priority) {
  if (text == nullptr || length < 1 || priority < 0) {
    memset(g_matchedDevice, 0, sizeof g_matchedDevice);
    g_matchedPriority = 0;
    OV_LOG(0x80000003, "No set matched device.\n");
    return 0;
  }
  if (priority >= g_matchedPriority) {
    // Clearing first keeps the tail of a longer earlier text from surviving behind a shorter one.
    // An empty text accepted here therefore still erases the old device and keeps the new
    // priority, though the result is 0.
    memset(g_matchedDevice, 0, sizeof g_matchedDevice);
    g_matchedPriority = priority;
    size_t count = strnlen(text, sizeof g_matchedDevice);
    if (count > static_cast<size_t>(length)) count = static_cast<size_t>(length);
    memcpy(g_matchedDevice, text, count);
    if (count > 0) {
      OV_LOG(0x80000003, "Set matched device=%.*s\n", (int)count, g_matchedDevice);
      return static_cast<int>(count);
    }
  }
  OV_LOG(0x80000003, "No set matched device.\n");
  return 0;
}

// Returns the number of characters copied. When the text fills the whole buffer there is no
// closing zero, so callers must use the count or provide a spare byte.
int GetMatchedDevice(char* out, int size) {
  if (out == nullptr || size < 1) return 0;
  memset(out, 0, static_cast<size_t>(size));
  size_t count = strnlen(g_matchedDevice, sizeof g_matchedDevice);
  if (count > static_cast<size_t>(size)) count = static_cast<size_t>(size);
  memcpy(out, g_matchedDevice, count);
  if (count > 0)
    OV_LOG(0x80000003, "Get matched device=%.*s\n", (int)count, g_matchedDevice);
  else
    OV_LOG(0x80000003, "No matched device.\n");
  return static_cast<int>(count);
}

// The caller's buffer must hold OV_MATCHED_DEVICE_SIZE + 1 bytes, and a non-null pPIDVID must have
// OV_MATCHED_DEVICE_SIZE readable bytes. A null or empty field falls back to the matched device.
void SettingsSectionOf(const char* pPIDVID, char* section) {
  memset(section, 0, OV_MATCHED_DEVICE_SIZE + 1);
  // The field need not end in a zero: it is copied, never read as a string.
  if (pPIDVID) memcpy(section, pPIDVID, OV_MATCHED_DEVICE_SIZE);
  if (section[0] == 0) GetMatchedDevice(section, OV_MATCHED_DEVICE_SIZE);
  section[OV_MATCHED_DEVICE_SIZE] = 0;
}

int SetLastMatchedDevice(const char* text) {
  memset(g_lastMatchedDevice, 0, sizeof g_lastMatchedDevice);
  size_t count = text ? strnlen(text, 8) : 0;
  // The empty literal gives memcpy a valid source for null text; a null pointer is not allowed
  // there even for zero bytes.
  memcpy(g_lastMatchedDevice, text ? text : "", count);
  if (count > 0)
    OV_LOG(0x80000009, "Set last matched device=%s\n", g_lastMatchedDevice);
  else
    OV_LOG(0x80000009, "No set last matched device.\n");
  return static_cast<int>(count);
}

int GetLastMatchedDevice(char* out) {
  if (out == nullptr) return 0;
  memset(out, 0, OV_MATCHED_DEVICE_SIZE);
  // Stopping one short of the field leaves a zero at the end of out, which the %s in the log below
  // relies on.
  size_t count = strnlen(g_lastMatchedDevice, sizeof g_lastMatchedDevice - 1);
  memcpy(out, g_lastMatchedDevice, count);
  if (count > 0)
    OV_LOG(0x8000000C, "Get last matched device=%s\n", out);
  else
    OV_LOG(0x8000000C, "No last matched device.\n");
  return static_cast<int>(count);
}

// Needs at least 17 characters and puts the product before the vendor: "VID_1234&PID_ABCD" becomes
// "ABCD1234". Only positions count; neither prefixes nor digits are checked, and letter case is
// kept. The output needs 9 bytes and is an empty string on failure.
bool PidVidFromDeviceText(const char* deviceText, char* out) {
  out[0] = 0;
  if (deviceText == nullptr || strnlen(deviceText, 17) < 17) return false;
  memcpy(out, deviceText + 13, 4);
  memcpy(out + 4, deviceText + 4, 4);
  out[8] = 0;
  return true;
}

// Same product-first order as PidVidFromDeviceText, in upper case and zero-padded: vendor 0x12AB
// with product 0x34 gives "003412AB".
void PidVidFromIds(uint16_t idVendor, uint16_t idProduct, char* out) {
  snprintf(out, 9, "%04X%04X", static_cast<unsigned>(idProduct), static_cast<unsigned>(idVendor));
}

bool EnumerateUsbDevices(std::vector<OvUsbId>* devices) {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return false;
  libusb_device** list = nullptr;
  // A negative count reports an error; the loop then does not run, and the caller gets an empty
  // list with a true result.
  ssize_t count = libusb_get_device_list(context, &list);
  bool listed = true;
  /* Out of memory leaves the scanner unidentified (the settings' defaults
   * hold), never the initialisation undone. */
  try {
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor;
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      devices->push_back(OvUsbId{descriptor.idVendor, descriptor.idProduct});
    }
  } catch (const std::bad_alloc&) {
    OV_LOG(0x80000001, "Error!!Memory allocation failed: connected devices not listed.\n");
    devices->clear();
    listed = false;
  }
  // The list goes before the context it came from; the 1 also drops the reference held on each
  // device.
  if (list) libusb_free_device_list(list, 1);
  libusb_exit(context);
  return listed;
}

// Returns 1 for a match, 0 when a vendor was searched for and not found, and 255 when no pattern
// was given, whether or not a section matched. The identified device itself is passed on through
// SetLastMatchedDevice.
int DeviceMatchWith(int classId, const char* pattern, int patternLength, const char* deviceText,
                    OvUsbEnumerator enumerate) {
  int found = 255;
  bool searchVendor = false;
  uint16_t vid = 0, pid = 0;
  char pidvid[9];

  const size_t length = (pattern && patternLength > 0) ? strnlen(pattern, static_cast<size_t>(patternLength)) : 0;
  if (length >= 1) {
    OV_LOG(0x80000001, "SN: vidpid=%.*s\n", (int)length, pattern);
    // The pattern need only be a prefix of the device text, ignoring case; a match here answers
    // without touching USB.
    bool simulated = deviceText && strlen(deviceText) >= length;
    for (size_t i = 0; simulated && i < length; ++i)
      if (LowerAscii(pattern[i]) != LowerAscii(deviceText[i])) simulated = false;
    if (simulated) {
      OV_LOG(0x80000001, "Device matched. Simulated USB.\n");
      if (PidVidFromDeviceText(deviceText, pidvid)) SetLastMatchedDevice(pidvid);
      OV_LOG(0x80000001, "SN Out: lDevicefound=%d\n", 1);
      return 1;
    }
    // ParseId reads four characters, so the vendor at 4 to 7 needs a length of 8 and the product
    // at 13 to 16 needs 17. "VID_1234" alone therefore leaves pid at 0, which accepts any product
    // of that vendor.
    if (length > 7) vid = ParseId(pattern + 4);
    if (length > 16) pid = ParseId(pattern + 13);
    if (vid != 0) {
      searchVendor = true;
      found = 0;
    } else {
      // Without a usable vendor the result is 1 in advance, and the walk below only looks for a
      // device with a settings section.
      pid = 0;
      found = 1;
    }
  } else {
    if (pattern)
      OV_LOG(0x80000001, "SN: No vidpid, find connecting devices only.\n");
    else
      OV_LOG(0x80000001, "SN: No vidpid\n");
    if (deviceText && strlen(deviceText) > 16 && PidVidFromDeviceText(deviceText, pidvid) && HasSection(pidvid)) {
      OV_LOG(0x80000001, "Device matched INI settings. VIDPID=%s\n", pidvid);
      SetLastMatchedDevice(pidvid);
      OV_LOG(0x80000001, "SN Out: lDevicefound=%d\n", 255);
      return 255;
    }
  }

  OV_LOG(0x80000001, "SN: vid=%4X, pid=%4X\n", (unsigned)vid, (unsigned)pid);
  std::vector<OvUsbId> devices;
  if (enumerate && enumerate(&devices)) {
    for (const OvUsbId& device : devices) {
      OV_LOG(0x80000007, "idVendor=%4X, idProduct=%4X\n", (unsigned)device.idVendor, (unsigned)device.idProduct);
      if (searchVendor) {
        if (device.idVendor != vid || (pid != 0 && device.idProduct != pid)) continue;
        OV_LOG(0x80000001, "Device matched. VID=%4X, PID=%4X\n", (unsigned)device.idVendor,
               (unsigned)device.idProduct);
        // A device with a zero identifier still counts as found, but is not recorded as the last
        // matched one.
        if (device.idVendor != 0 && device.idProduct != 0) {
          PidVidFromIds(device.idVendor, device.idProduct, pidvid);
          SetLastMatchedDevice(pidvid);
        }
        found = 1;
        break;
      }
      if (device.idVendor == 0 || device.idProduct == 0) continue;
      PidVidFromIds(device.idVendor, device.idProduct, pidvid);
      if (HasSection(pidvid)) {
        OV_LOG(0x80000001, "Device matched INI settings. VIDPID=%s\n", pidvid);
        SetLastMatchedDevice(pidvid);
        break;
      }
    }
  }
  OV_LOG(0x80000001, "SN Out: lDevicefound=%d\n", found);
  return found;
}

int DeviceMatch(int classId, const char* pattern, int patternLength, const char* deviceText) {
  return DeviceMatchWith(classId, pattern, patternLength, deviceText, EnumerateUsbDevices);
}

void IdentifyConnectedDeviceWith(const char* deviceText, int priority, OvUsbEnumerator enumerate) {
  /* One pass: the interface classes of other platforms make no difference here. */
  DeviceMatchWith(0, nullptr, 0, deviceText, enumerate);
  char last[OV_MATCHED_DEVICE_SIZE];
  // The result of the match is not needed: without a pattern it is 255 either way, so the outcome
  // is read back from the last matched device.
  int length = GetLastMatchedDevice(last);
  if (length > 0) SetMatchedDevice(last, length, priority);
}

void IdentifyConnectedDevice(const char* deviceText, int priority) {
  IdentifyConnectedDeviceWith(deviceText, priority, EnumerateUsbDevices);
}

// Tries the patterns in order, up to six passes with five pauses of 10 ms between them, which
// gives a device about 50 ms plus the walks to appear. Null and empty patterns are skipped.
int DeviceMatchRetry(int count, const char* const* patterns) {
  if (count < 1 || patterns == nullptr) return 0;
  for (int pass = 0; pass < 6; ++pass) {
    for (int i = 0; i < count; ++i) {
      if (patterns[i] == nullptr || patterns[i][0] == 0) continue;
      for (int classId = 0; classId < 2; ++classId) {
        int result = DeviceMatch(classId, patterns[i], static_cast<int>(strlen(patterns[i])), nullptr);
        // Any non-zero result ends the retries, including the 1 that a pattern without a readable
        // vendor gets with no device connected.
        if (result != 0) return result;
      }
    }
    if (pass < 5) {
      OV_LOG(0x80000001, "Sleep waiting for device match.\n");
      usleep(10000);
    }
  }
  return 0;
}
