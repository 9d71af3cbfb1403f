/*
 * docscanner_fixture.h - test fixture: the document-scanner protocol object
 * over the scanner emulator in its SCSI-style mode
 *
 *   DocScanner      model in SCSI-style mode attached, transport and protocol made
 *   InquiryAnswer   a 138-byte inquiry answer with identity texts filled in
 */
#ifndef SCANDRV_DOCSCANNER_FIXTURE_H
#define SCANDRV_DOCSCANNER_FIXTURE_H

#include <cstring>
#include <memory>
#include <vector>

#include "driver/krmfp_docscanner.h"
#include "driver/usbiofile.h"
#include "scanner_model.h"
#include "scsi_model.h"

struct DocScanner {
  scanemu::ScannerModel model;
  scanemu::ScsiDevice device;
  std::unique_ptr<USBIOFile> io;
  std::unique_ptr<KRMFP_Driver_byDocScanner> driver;
  bool found = false;

  DocScanner() {
    model.SetScsiDevice(&device);
    scanemu::Attach(&model);
    USBIOFile::SetTransferTimeout(40);
    found = USBIOFile::FindScanner(scanemu::kEmulatorVID, scanemu::kEmulatorPID);
    io = std::make_unique<USBIOFile>(scanemu::kEmulatorVID, scanemu::kEmulatorPID);
    driver = std::make_unique<KRMFP_Driver_byDocScanner>(io.get());
  }
  ~DocScanner() {
    driver.reset();
    io.reset();
    scanemu::Attach(nullptr);
    USBIOFile::SetTransferTimeout(USBIOFile::kDefaultTimeoutMs);
  }
};

inline std::vector<uint8_t> InquiryAnswer() {
  std::vector<uint8_t> q(138, 0);
  memcpy(&q[8], "VENDORXY", 8);
  memcpy(&q[16], "PRODUCT-NAME-123", 16);
  memcpy(&q[32], "1.23", 4);
  return q;
}

#endif /* SCANDRV_DOCSCANNER_FIXTURE_H */
