/*
 * scanner_model.h - device side of the scanner command protocol, for tests
 *
 *   Bulk endpoints   ScannerModel::BulkOut, ScannerModel::BulkIn
 *   Set-up           device information and capability streams, paper stack,
 *                    lamp warm-up, NVM stream, flash areas and memory, panel,
 *                    canned answers of other read commands
 *   Faults           FaultPlan: wrong ID, stale check codes, type-B statuses,
 *                    multi-feed, short data phases, zero-length packets,
 *                    short writes, silent or unplugged device (also after
 *                    some image reads), oversized announcements,
 *                    early end of page, split reads
 *   Inspection       every command block received, every payload written
 *   Page content     ScannerModel::PatternByte (coordinate pattern) or DocumentByte
 *                    (a page turned by DocumentAngle, with lines of "text",
 *                    on a dark backing), the byte at any position
 *
 * The model knows nothing of the transport: a test feeds it bulk transfers in
 * process (the emulator port of the driver) or through an emulated USB device
 * node. It answers as the scanner does: a command block is followed by a
 * command status, an optional data phase and a data status, each IN transfer
 * ending with a short packet. Pages are generated from the scan window: a
 * coordinate pattern whose every byte a test can recompute.
 */
#ifndef SCANEMU_SCANNER_MODEL_H
#define SCANEMU_SCANNER_MODEL_H

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#define SCANEMU_API __attribute__((visibility("default")))

namespace scanemu {

/* The identifiers the emulated scanner answers to: the placeholder pair of the
 * driver's device list. */
constexpr uint16_t kEmulatorVID = 0x1A2B;
constexpr uint16_t kEmulatorPID = 0x3C4D;

enum class Xfer { Ok, Timeout, Stall, NoDevice };

/* Faults armed by a test. Counters are used up as the faults fire. Command
 * faults apply to the next commands whose operation code matches `opcode`
 * (0xFFFF: any). */
struct FaultPlan {
  uint16_t opcode = 0xFFFF;
  int wrongId = 0;                    /* CommandStatus ID is not "QUOX" */
  int staleBlocks = 0;                /* stale status blocks before the next CommandStatus */
  uint32_t typeBStatus = 0;           /* next command answered with this error status */
  uint32_t typeBInData = 0;           /* next data phase closed with this error status */
  bool multiFeedCommand = false;      /* status 2 in the next CommandStatus */
  bool multiFeedData = false;         /* status 2 in the next DataStatus */
  int shortPhases = 0;                /* read phases cut to shortPhaseBytes, then a ZLP */
  uint64_t shortPhaseBytes = 0;
  int zeroLengthPackets = 0;          /* ZLPs before the next CommandStatus */
  int64_t shortWriteAccept = -1;      /* next bulk OUT takes only this many bytes */
  bool silentIn = false;              /* IN transfers time out */
  bool silentOut = false;             /* OUT transfers time out */
  int silentAfterReads = -1;          /* IN goes silent after this many more image reads */
  int unplugAfterReads = -1;          /* the device is gone after this many more image reads */
  uint64_t announceExtra = 0;         /* next read phase announces this many bytes more */
  uint32_t announceExtraStatus = 0;   /* ... with this CommandStatus status (3: end of page) */
  uint64_t splitReadMax = 0;          /* image reads served in parts of at most this */
  uint64_t writePhaseMax = 0;         /* write phases accepted in parts of at most this */
  bool writeRefused = false;          /* next write phase announced as 0 bytes */
  bool stallIn = false;               /* IN endpoint halted */
  bool unplugged = false;             /* the device is gone */
};

/* A device that answers the bulk transfers in place of the 64-byte protocol
 * (the SCSI-style command set of scsi_model.h). */
class BulkDevice {
 public:
  virtual ~BulkDevice() = default;
  virtual Xfer BulkOut(const uint8_t* data, size_t length, size_t* accepted) = 0;
  virtual Xfer BulkIn(uint8_t* data, size_t length, size_t* got) = 0;
};

struct Sheet {
  uint32_t linesFront = 0; /* 0: the window's Length */
  uint32_t linesRear = 0;
};

class SCANEMU_API ScannerModel {
 public:
  ScannerModel(uint16_t vid = kEmulatorVID, uint16_t pid = kEmulatorPID);

  uint16_t vid() const { return vid_; }
  uint16_t pid() const { return pid_; }

  /* Host to device. `*accepted` receives the bytes the device took. */
  Xfer BulkOut(const uint8_t* data, size_t length, size_t* accepted);
  /* Device to host: at most `length` bytes of the next pending transfer. */
  Xfer BulkIn(uint8_t* data, size_t length, size_t* got);

  FaultPlan& faults() { return faults_; }
  /* Answers with the SCSI-style command set of `device` (nullptr: the 64-byte
   * protocol again); the transport faults above still apply. */
  void SetScsiDevice(BulkDevice* device);
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

  /* Set-up. */
  void SetDeviceInformation(std::vector<uint8_t> stream);
  void SetCapability(std::vector<uint8_t> bits);
  void SetPaper(int sheets);                 /* sheets in the feeder */
  void SetPageLines(uint32_t front, uint32_t rear); /* end of page after these lines (0: window) */
  void SetLampWarmupReads(int reads);        /* light status 2 this many times after lamp on */
  void SetLampOn(bool on);
  void SetReadAnswer(uint16_t op, uint16_t cls, std::vector<uint8_t> bytes);
  void SetStatusForOp(uint16_t op, uint32_t status); /* CommandStatus of every such command */
  void SetFeederEmptyStatus(uint32_t status) { feederEmptyStatus_ = status; }
  /* Non-volatile memory: the tag stream read by 0x1050 and replaced by 0x0050. */
  void SetNVM(std::vector<uint8_t> stream);
  std::vector<uint8_t> NVM();
  /* Flash areas (32-byte records, read by 0x1007) over one flash memory that
   * 0x0029 addresses, 0x1051 reads and 0x0051 writes. */
  void SetFlash(std::vector<std::array<uint8_t, 32>> areas, size_t memoryBytes);
  std::vector<uint8_t> FlashMemory();
  void SetPanel(const std::array<uint32_t, 10>& words);
  /* Raw sensor data (maintenance_model.cpp): the 38-byte raw format read by
   * 0x1005 and the samples read by 0x1006, class 0 the whole capture, classes
   * 1-3 one colour plane each (a third of it). Sample bytes are RawByte. */
  void SetRawFormat(const std::array<uint16_t, 19>& format);
  static uint8_t RawByte(uint16_t cls, uint64_t offset) {
    return static_cast<uint8_t>(offset * 5u + cls * 61u + (offset >> 8) * 11u + 3u);
  }
  /* Overrides of RawByte: the capture's bytes as given (class 0; classes 1-3
   * read consecutive thirds of it). */
  void SetRawData(std::vector<uint8_t> bytes);
  /* Backup store (0x1044: class 0 the 20-byte information, class 1 the data)
   * and the copier settings (0x1045: class 0 128 bytes, class 1 one byte,
   * class 2 the extended block). */
  void SetBackup(uint32_t fileType, std::vector<uint8_t> data);
  void SetMFPSettings(std::vector<uint8_t> copySetting, uint8_t byteSetting, std::vector<uint8_t> extended);

  /* Inspection. */
  std::vector<std::array<uint8_t, 64>> Commands();
  std::vector<uint16_t> OpCodes();
  std::vector<uint8_t> LastWrite(uint16_t op, uint16_t cls);
  std::array<uint8_t, 64> Window();
  int SheetsScanned();
  int PaperLeft();
  bool LampOn();
  void ClearLog();

  /* Byte `byteInLine` of line `line` of side `side` (0 front, 1 rear) of the
   * `sheet`-th sheet scanned (from 0). */
  static uint8_t PatternByte(uint32_t sheet, int side, uint32_t line, uint32_t byteInLine) {
    return static_cast<uint8_t>(byteInLine * 7u + line * 13u + sheet * 31u + static_cast<uint32_t>(side) * 101u +
                                (byteInLine >> 8) * 3u + (line >> 8) * 5u);
  }
  /* A synthetic document on the scanner's backing: the byte at `byteInLine`
   * of `line` for a window of `width` x `length` pixels in image mode `mode`
   * (0 line art, set bit black; 1-3 one channel; 4 gray; 5 RGB). */
  static uint8_t DocumentByte(uint32_t sheet, int side, uint32_t line, uint32_t byteInLine, uint32_t width,
                              uint32_t length, uint16_t mode);
  /* The angle in degrees by which the `sheet`-th sheet's document is turned
   * on the scan (positive: clockwise on the image, lines running down); it
   * changes from sheet to sheet, the same for every run. */
  static double DocumentAngle(uint32_t sheet);
  enum class Content { Pattern, Document };
  void SetContent(Content content);

  /* Bytes per scanned line of a window (ImageMode 0: 1 bit, 5: 24 bits, else 8). */
  static uint64_t WindowBytesPerLine(const std::array<uint8_t, 64>& window);

 private:
  struct Page {
    bool active = false;
    uint32_t sheet = 0;
    bool duplex = false;
    uint64_t bytesPerLine = 0;
    uint32_t linesFront = 0, linesRear = 0;
    uint64_t streamSize = 0; /* bytes the device sends for this sheet */
    uint64_t position = 0;
  };

  void HandleCommand(const uint8_t* block);
  void QueueStatus(const char* id, uint32_t status, uint64_t size, uint32_t check);
  void FinishWrite();
  bool CommandFaultApplies(uint16_t op) const { return faults_.opcode == 0xFFFF || faults_.opcode == op; }
  void StartPage(uint16_t cls);
  void FillPage(uint8_t* out, uint64_t from, uint64_t count) const;
  uint64_t ReadAnswer(uint16_t op, uint16_t cls, uint64_t asked, std::vector<uint8_t>* bytes, uint32_t* dataStatus);
  /* Answers of the maintenance reads; false when `op` is not one of them. */
  bool MaintenanceAnswer(uint16_t op, uint16_t cls, uint64_t asked, std::vector<uint8_t>* whole);

  uint16_t vid_, pid_;
  std::recursive_mutex mutex_;
  FaultPlan faults_;
  std::deque<std::vector<uint8_t>> inQueue_;
  std::vector<uint8_t> partial_; /* rest of a transfer the host read in part */
  bool partialActive_ = false;

  /* Write phase in progress. */
  uint64_t pendingWrite_ = 0;
  uint64_t pendingTotal_ = 0;
  std::vector<uint8_t> writeBuffer_;
  uint16_t writeOp_ = 0, writeClass_ = 0;
  uint32_t writeCheck_ = 0;

  uint32_t lastCheck_ = 0;
  uint16_t lastOp_ = 0xFFFF, lastClass_ = 0;
  uint64_t readOffset_ = 0, lastServed_ = 0;
  std::vector<std::array<uint8_t, 64>> commands_;
  std::map<uint32_t, std::vector<uint8_t>> writes_;
  std::map<uint32_t, std::vector<uint8_t>> readAnswers_;
  std::map<uint16_t, uint32_t> opStatus_;

  std::vector<uint8_t> nvm_;
  std::vector<std::array<uint8_t, 32>> flashAreas_;
  std::vector<uint8_t> flash_;
  uint32_t flashAddress_ = 0;
  std::array<uint32_t, 10> panel_{};
  std::array<uint16_t, 19> rawFormat_{};
  bool rawDataSet_ = false;
  std::array<uint64_t, 4> rawPosition_{}; /* per class: bytes of the capture already sent */
  std::vector<uint8_t> rawData_;
  std::vector<uint8_t> backup_;
  uint32_t backupType_ = 0;
  std::vector<uint8_t> copySetting_, mfpExtended_;
  uint8_t mfpByte_ = 0;
  std::vector<uint8_t> deviceInfo_;
  std::vector<uint8_t> capability_;
  std::array<uint8_t, 64> window_{};
  int paper_ = 0;
  uint32_t pageLinesFront_ = 0, pageLinesRear_ = 0;
  int lampWarmup_ = 0, lampWarmupLeft_ = 0;
  bool lampOn_ = true;
  int sheetsScanned_ = 0;
  uint32_t feederEmptyStatus_ = 2012;
  Page page_;
  Content content_ = Content::Pattern;
  BulkDevice* scsi_ = nullptr;
};

/* The model that the emulator port of the driver talks to (one per process). */
SCANEMU_API void Attach(ScannerModel* model);
SCANEMU_API ScannerModel* Attached();
/* Set when the driver asked for a transfer without a time-out while the
 * device had nothing to say: on real hardware that call would hang. */
SCANEMU_API bool HangDetected();
SCANEMU_API void ClearHangDetected();
SCANEMU_API void NoteHang();

/* Tag-stream builder: {TagIndex, DataSize, DataType, data}. */
SCANEMU_API void AppendTag(std::vector<uint8_t>* stream, uint32_t tag, uint32_t type, const void* data,
                           uint32_t size);
SCANEMU_API void AppendTagU16s(std::vector<uint8_t>* stream, uint32_t tag, const std::vector<uint16_t>& values);
SCANEMU_API void AppendTagText(std::vector<uint8_t>* stream, uint32_t tag, const char* text, uint32_t size);
/* A flatbed-and-feeder duplex scanner: resolutions 150/300/600, modes 0-5,
 * boundaries colour 1, gray 1, line art 8, A4-sized bed and feeder. */
SCANEMU_API std::vector<uint8_t> DefaultDeviceInformation();

}  // namespace scanemu

#endif /* SCANEMU_SCANNER_MODEL_H */
