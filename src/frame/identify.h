/*
 * identify.h - which scanner is connected, for the model-specific settings
 *
 *   Matched device
 *     SetMatchedDevice, GetMatchedDevice        the scanner the exports use
 *     SetLastMatchedDevice, GetLastMatchedDevice the latest match result
 *     SettingsSectionOf                         a record's settings section
 *   Identification
 *     DeviceMatch, DeviceMatchWith              device text or USB enumeration
 *     IdentifyConnectedDevice                   run at every initialisation
 *     DeviceMatchRetry                          repeated matching (not called)
 *     PidVidFromDeviceText, PidVidFromIds       the section name of a scanner
 *
 * A device text reads "vid_VVVV&pid_PPPP...": the vendor digits stand at
 * positions 4-7, the product digits at 13-16. A scanner's section in
 * "Orvane.ini" is named PPPPVVVV.
 */
#ifndef OV_FRAME_IDENTIFY_H
#define OV_FRAME_IDENTIFY_H

#include <cstdint>
#include <vector>

#define OV_MATCHED_DEVICE_SIZE 24
#define OV_IDENTIFY_PRIORITY 64

/* The settings section of a record's 24-byte device field (NIDATA.PIDVID):
 * its text up to the first zero or the field's end, or the identified
 * scanner's section when the field is empty. section holds
 * OV_MATCHED_DEVICE_SIZE + 1 bytes and always ends in a zero. */
void SettingsSectionOf(const char* pPIDVID, char* section);

int SetMatchedDevice(const char* text, int length, int priority);
int GetMatchedDevice(char* out, int size);
int SetLastMatchedDevice(const char* text);
int GetLastMatchedDevice(char* out);

/* Vendor and product identifier of one enumerated USB device. */
struct OvUsbId {
  uint16_t idVendor;
  uint16_t idProduct;
};
/* Fills the list with the connected devices in bus order; false when USB is unavailable. */
typedef bool (*OvUsbEnumerator)(std::vector<OvUsbId>* devices);
bool EnumerateUsbDevices(std::vector<OvUsbId>* devices);

int DeviceMatch(int classId, const char* pattern, int patternLength, const char* deviceText);
int DeviceMatchWith(int classId, const char* pattern, int patternLength, const char* deviceText,
                    OvUsbEnumerator enumerate);
void IdentifyConnectedDevice(const char* deviceText, int priority);
void IdentifyConnectedDeviceWith(const char* deviceText, int priority, OvUsbEnumerator enumerate);
int DeviceMatchRetry(int count, const char* const* patterns);

/* 8 characters and a terminating zero into out[9]; false when the text is too short. */
bool PidVidFromDeviceText(const char* deviceText, char* out);
void PidVidFromIds(uint16_t idVendor, uint16_t idProduct, char* out);

#endif
