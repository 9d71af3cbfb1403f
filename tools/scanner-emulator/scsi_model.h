/*
 * scsi_model.h - device side of the SCSI-style command set of document
 *                scanners, for tests
 *
 *   Endpoints     ScsiDevice::BulkOut, ScsiDevice::BulkIn
 *   Set-up        inquiry answer, NVRAM block, shading parameter block and
 *                 reference data, lamp and media status, page length
 *   Faults        FailNext: the next matching command ends with status 2 and
 *                 a given sense block; FailRequestSense
 *   Inspection    every command block, every send with its data type and
 *                 qualifier, the last window list
 *   Page content  ScsiDevice::PageByte, the byte at any offset of a page
 *
 * Attached to a ScannerModel (SetScsiDevice), which then hands it every bulk
 * transfer after its own transport faults (unplugged, silent, stalled). One
 * command: a 10-byte block, the data phase (IN: one transfer, followed by a
 * zero-length packet when shorter than asked; OUT: the bytes the block
 * announces), then a one-byte status, 2 when a sense block is waiting. A page
 * ends inside the read that reaches its last byte: that read delivers what is
 * left and fails with condition 0x8004 and the residual count.
 */
#ifndef SCANEMU_SCSI_MODEL_H
#define SCANEMU_SCSI_MODEL_H

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "scanner_model.h"

namespace scanemu {

class SCANEMU_API ScsiDevice : public BulkDevice {
 public:
  struct Sent {
    uint8_t type;
    uint16_t qualifier;
    std::vector<uint8_t> bytes;
  };
  using Sense = std::array<uint8_t, 24>;

  ScsiDevice();

  Xfer BulkOut(const uint8_t* data, size_t length, size_t* accepted) override;
  Xfer BulkIn(uint8_t* data, size_t length, size_t* got) override;

  /* Set-up. The inquiry answer is given whole; its byte 4 is set to the
   * length beyond the first five bytes. */
  void SetInquiry(std::vector<uint8_t> answer);
  void SetNVRAM(const std::array<uint8_t, 128>& block);
  void SetShadingBlock(const std::array<uint8_t, 34>& block);
  /* Reference data of type 0x61, 0x62 or 0x66 (shorter answers pad with 0). */
  void SetReference(uint8_t type, std::vector<uint8_t> bytes);
  void SetLampStatus(uint8_t v);
  void SetMediaStatus(uint8_t v);
  /* Bytes of the next pages (0: as the window asks). */
  void SetPageBytes(uint64_t bytes);

  /* The next command with block code `opcode` (0xFF: any) keeps its data
   * phase but ends with status 2 and `sense`. */
  void FailNext(uint8_t opcode, const Sense& sense);
  /* Request sense itself answers status 2. */
  void FailRequestSense(bool on);
  static Sense MakeSense(uint8_t format, uint8_t key, uint16_t condition, uint32_t residual = 0);

  /* Inspection. */
  std::vector<std::array<uint8_t, 10>> Commands();
  std::vector<uint8_t> CommandCodes();
  std::vector<Sent> Sends();
  std::vector<uint8_t> WindowList();
  int Scans();
  uint8_t LampControl();
  void ClearLog();

  /* Byte `offset` of the `page`-th page scanned (from 0). */
  static uint8_t PageByte(uint32_t page, uint64_t offset) {
    return static_cast<uint8_t>(offset * 7u + (offset >> 8) * 3u + (offset >> 16) * 5u + page * 31u);
  }

 private:
  void HandleCommand(const uint8_t* cdb);
  void QueueData(const uint8_t* bytes, size_t count, size_t asked);
  void QueueStatus();
  void FinishWrite();

  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> inQueue_;
  std::vector<uint8_t> partial_;
  bool partialActive_ = false;

  uint64_t pendingWrite_ = 0;
  std::vector<uint8_t> writeBuffer_;
  std::array<uint8_t, 10> writeCdb_{};

  bool failArmed_ = false;
  uint8_t failOpcode_ = 0xFF;
  Sense failSense_{};
  bool failRequestSense_ = false;
  bool commandFails_ = false; /* the command in progress ends with status 2 */
  Sense sense_{};

  std::vector<uint8_t> inquiry_;
  std::array<uint8_t, 128> nvram_{};
  std::array<uint8_t, 34> shading_{};
  std::map<uint8_t, std::vector<uint8_t>> references_;
  uint8_t lampStatus_ = 1;
  uint8_t mediaStatus_ = 0;
  uint8_t lampControl_ = 0;
  uint64_t pageBytesOverride_ = 0;

  std::vector<uint8_t> window_;
  bool pageActive_ = false;
  uint32_t page_ = 0;
  uint64_t pageSize_ = 0, pagePosition_ = 0;
  int scans_ = 0;

  std::vector<std::array<uint8_t, 10>> commands_;
  std::vector<Sent> sends_;
};

}  // namespace scanemu

#endif /* SCANEMU_SCSI_MODEL_H */
