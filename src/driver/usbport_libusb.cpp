/*
 * usbport_libusb.cpp - the bulk-transfer port over libusb-1.0 (shipped library)
 *
 *   UsbPort_FindScanner, UsbPort_Close, UsbPort_BulkTransfer,
 *   UsbPort_DefaultReadPace
 *
 * One libusb context and one device handle per process. The search frees its
 * device list and configuration descriptor on every path, and ends the
 * context when it finds nothing, so a failed search leaves nothing behind.
 */
#include <libusb.h>

#include <vector>

#include "driver/debug.h"
#include "driver/usbport.h"

namespace {
libusb_context* pContext = nullptr;
libusb_device_handle* dev_handle = nullptr;
int g_iClaimedInterface = -1;

void EndSession() {
  if (dev_handle) {
    if (g_iClaimedInterface >= 0) libusb_release_interface(dev_handle, g_iClaimedInterface);
    libusb_close(dev_handle);
    dev_handle = nullptr;
  }
  g_iClaimedInterface = -1;
  if (pContext) {
    libusb_exit(pContext);
    pContext = nullptr;
  }
}

/* Opens and claims `device`; true when it is ready for transfers. */
bool OpenAndClaim(libusb_device* device) {
  int r = libusb_open(device, &dev_handle);
  if (r != 0) {
    Debug::LogToFile("libusb_open failed, %d\n", r);
    dev_handle = nullptr;
    return false;
  }
  libusb_config_descriptor* config = nullptr;
  r = libusb_get_active_config_descriptor(device, &config);
  if (r != 0 || !config) {
    Debug::LogToFile("libusb_get_active_config_descriptor failed, %d\n", r);
    return false;
  }
  Debug::LogToFile("=>LibUsb-1.0: num of interfaces: %d", config->bNumInterfaces);
  std::vector<uint8_t> classes;
  std::vector<int> numbers;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& itf = config->interface[i];
    uint8_t cls = 0;
    int number = i;
    if (itf.num_altsetting > 0 && itf.altsetting) {
      cls = itf.altsetting[0].bInterfaceClass;
      number = itf.altsetting[0].bInterfaceNumber;
    }
    Debug::LogToFile("=>LibUsb-1.0: checking interface[%d] class:0x%x", i, cls);
    if (cls == kPrinterInterfaceClass)
      Debug::LogToFile("=>LibUsb-1.0: printer interface class founded.(MFP)");
    classes.push_back(cls);
    numbers.push_back(number);
  }
  libusb_free_config_descriptor(config);
  int pick = PickScannerInterface(classes.data(), static_cast<int>(classes.size()));
  if (pick < 0) return false;
  r = libusb_claim_interface(dev_handle, numbers[pick]);
  if (r != 0) {
    Debug::LogToFile("libusb_claim_interface Failed, %d\n", r);
    return false;
  }
  g_iClaimedInterface = numbers[pick];
  return true;
}
}  // namespace

bool UsbPort_FindScanner(uint16_t wVID, uint16_t wPID) {
  EndSession(); /* one scanner per process: a new search replaces the old one */
  if (libusb_init(&pContext) != 0) {
    pContext = nullptr;
    return false;
  }
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(pContext, &list);
  if (count < 0) {
    Debug::LogToFile("libusb_get_device_list=%d\n", static_cast<int>(count));
    EndSession();
    return false;
  }
  Debug::LogToFile(" list device count=%d", static_cast<int>(count));
  bool ready = false;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(list[i], &desc) != 0) break;
    if (desc.idVendor != wVID || desc.idProduct != wPID) continue;
    Debug::LogToFile("bFound(desc->idVendor<0x%hx>, desc->idProduct<0x%hx>);\n", desc.idVendor,
                     desc.idProduct);
    ready = OpenAndClaim(list[i]);
    break; /* only the first match is tried */
  }
  libusb_free_device_list(list, 1);
  if (!ready) EndSession();
  return ready;
}

void UsbPort_Close() { EndSession(); }

int UsbPort_BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                         unsigned timeoutMs) {
  if (transferred) *transferred = 0;
  if (!dev_handle) return USBPORT_ERROR_NO_DEVICE;
  if (length > 0x7FFFFFFFu) return USBPORT_ERROR_OVERFLOW;
  int moved = 0;
  int r = libusb_bulk_transfer(dev_handle, endpoint, data, static_cast<int>(length), &moved,
                               timeoutMs == 0 ? 1 : timeoutMs);
  if (transferred) *transferred = moved > 0 ? static_cast<uint32_t>(moved) : 0;
  return r;
}

unsigned UsbPort_DefaultReadPace() { return 15000; }
