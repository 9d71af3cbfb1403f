/*
 * emulated_scanner.h - test fixture: the driver's transport and protocol over
 * a fresh scanner emulator
 *
 *   EmulatedScanner          model attached, scanner found, transport and protocol made
 *   ExpectedCommand          the exact 64 bytes of a command block
 *   CheckCodes               the check codes a seeded protocol object will use
 */
#ifndef SCANDRV_EMULATED_SCANNER_H
#define SCANDRV_EMULATED_SCANNER_H

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "driver/krmfp_driver.h"
#include "driver/usbiofile.h"
#include "scanner_model.h"

struct EmulatedScanner {
  static constexpr uint32_t kSeed = 20261216;
  scanemu::ScannerModel model;
  std::unique_ptr<USBIOFile> io;
  std::unique_ptr<KRMFP_Driver> driver;

  EmulatedScanner() {
    scanemu::Attach(&model);
    scanemu::ClearHangDetected();
    USBIOFile::SetTransferTimeout(40);
    found = USBIOFile::FindScanner(scanemu::kEmulatorVID, scanemu::kEmulatorPID);
    io = std::make_unique<USBIOFile>(scanemu::kEmulatorVID, scanemu::kEmulatorPID);
    driver = std::make_unique<KRMFP_Driver>(io.get());
    driver->SeedCheckCodes(kSeed);
  }
  ~EmulatedScanner() {
    driver.reset();
    io.reset();
    scanemu::Attach(nullptr);
    USBIOFile::SetTransferTimeout(USBIOFile::kDefaultTimeoutMs);
  }
  bool found = false;
};

/* The check codes of a protocol object seeded with `seed`, in order. */
inline std::vector<uint32_t> CheckCodes(uint32_t seed, int count) {
  std::mt19937 g(seed);
  std::vector<uint32_t> codes;
  uint32_t last = 0;
  while (static_cast<int>(codes.size()) < count) {
    uint32_t c = static_cast<uint32_t>(g());
    if (c == last) continue;
    codes.push_back(c);
    last = c;
  }
  return codes;
}

inline std::array<uint8_t, 64> ExpectedCommand(uint16_t op, uint16_t cls, uint64_t size, uint32_t check,
                                               uint16_t retry = 0) {
  std::array<uint8_t, 64> b{};
  memcpy(b.data(), "#QUOX123", 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<uint8_t>(check >> (8 * i));
  b[20] = static_cast<uint8_t>(op);
  b[21] = static_cast<uint8_t>(op >> 8);
  b[22] = static_cast<uint8_t>(cls);
  b[23] = static_cast<uint8_t>(cls >> 8);
  b[24] = static_cast<uint8_t>(retry);
  b[25] = static_cast<uint8_t>(retry >> 8);
  return b;
}

#endif /* SCANDRV_EMULATED_SCANNER_H */
