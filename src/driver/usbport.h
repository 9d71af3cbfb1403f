/*
 * usbport.h - the bulk-transfer port under the USB transport
 *
 *   UsbPort_FindScanner       find, open and claim the scanner by its IDs
 *   UsbPort_Close             release the interface, close, end the session
 *   UsbPort_BulkTransfer      one bulk transfer with a time-out
 *   UsbPort_DefaultReadPace   pause before each bulk read, in microseconds
 *   PickScannerInterface      which interface of a configuration to claim
 *
 * Two ports implement these functions: libusb-1.0 in the shipped library and
 * the scanner emulator in the test builds. The choice is made when the driver
 * is linked; the protocol and everything above it are the same code in both.
 */
#ifndef SCANDRV_USBPORT_H
#define SCANDRV_USBPORT_H

#include <cstdint>

/* Results of a bulk transfer, numbered as libusb numbers them. */
enum : int {
  USBPORT_OK = 0,
  USBPORT_ERROR_IO = -1,
  USBPORT_ERROR_NO_DEVICE = -4,
  USBPORT_ERROR_TIMEOUT = -7,
  USBPORT_ERROR_OVERFLOW = -8,
  USBPORT_ERROR_PIPE = -9,
  USBPORT_ERROR_OTHER = -99,
};

constexpr uint8_t kScannerEndpointIn = 0x82;
constexpr uint8_t kScannerEndpointOut = 0x02;
constexpr uint8_t kPrinterInterfaceClass = 7;

bool UsbPort_FindScanner(uint16_t wVID, uint16_t wPID);
void UsbPort_Close();
/* Moves up to `length` bytes; `*transferred` receives the count moved, also
 * when the result is an error (a time-out may follow a partial transfer).
 * `timeoutMs` 0 would wait for ever; the transport never passes 0. */
int UsbPort_BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                         unsigned timeoutMs);
unsigned UsbPort_DefaultReadPace();

/* Index of the first interface whose class is not the printer class, or -1
 * when every interface is a printer interface (or there is none). A
 * multifunction device shows its printer first and its scanner after it. */
int PickScannerInterface(const uint8_t* classes, int count);

#endif /* SCANDRV_USBPORT_H */
