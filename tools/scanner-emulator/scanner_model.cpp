/*
 * scanner_model.cpp - device side of the scanner command protocol, for tests
 *
 *   Endpoints     ScannerModel::BulkOut, ScannerModel::BulkIn
 *   Commands      HandleCommand, FinishWrite, ReadAnswer, StartPage, FillPage
 *   Set-up        SetDeviceInformation ... SetStatusForOp
 *   Inspection    Commands, OpCodes, LastWrite, Window, SheetsScanned, ...
 *   Maintenance   SetNVM, NVM, SetFlash, FlashMemory, SetPanel
 *   Attachment    Attach, Attached, HangDetected
 *   Tag streams   AppendTag, AppendTagU16s, AppendTagText, DefaultDeviceInformation
 *
 * Each answer to a command is a queue of IN transfers: the command status, the
 * data (one transfer, or a short piece followed by a zero-length packet when
 * a fault cuts it), the data status. A new command block discards whatever
 * the host did not read of the previous answer, as the firmware resets its
 * pipe on a new command. A command that repeats the previous check code
 * continues the previous read where it stopped (a split read); one with a
 * retry count above 0 asks for the same bytes again.
 */
#include "scanner_model.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace scanemu {

namespace {
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is made unsigned before the shift, because a byte of 0x80 or more moved up by 24
// bits would overflow a signed int.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Joins operation code and class into one map key, the code in the high half: 0x0026 with class 1
// gives 0x00260001.
uint32_t Key(uint16_t op, uint16_t cls) { return (static_cast<uint32_t>(op) << 16) | cls; }

/* Commands whose value travels in Class, with DataSize 1 and no data phase. */
bool ByteValued(uint16_t op) {
  return op == 0x0026 || op == 0x004B || op == 0x004C || op == 0x004D || op == 0x004E || op == 0x0053;
}

// Borrowed, not owned: Attach just stores the pointer, so whoever attached a model must detach it
// before freeing it.
ScannerModel* g_pAttached = nullptr;
std::atomic<bool> g_bHang{false};
}  // namespace

ScannerModel::ScannerModel(uint16_t vid, uint16_t pid) : vid_(vid), pid_(pid) {
  deviceInfo_ = DefaultDeviceInformation();
  capability_ = {0x00, 0x00};
}

// Takes the pixel width at offset 12 and the mode at offset 26 of the window. The result is cut to
// whole bytes: 1654 pixels give 4962 bytes in mode 5 and 206 in mode 0, where the last 6 pixels
// fall away.
uint64_t ScannerModel::WindowBytesPerLine(const std::array<uint8_t, 64>& w) {
  uint32_t width = Get32(&w[12]);
  uint16_t mode = Get16(&w[26]);
  uint64_t bits = mode == 0 ? 1 : mode == 5 ? 24 : 8;
  return bits * width / 8;
}

// Builds a 32-byte block: id at 0, status at 4, size of the coming data phase at 8, check code at
// 16, the rest zero. The check code is how the host can match the block to its command.
void ScannerModel::QueueStatus(const char* id, uint32_t status, uint64_t size, uint32_t check) {
  std::vector<uint8_t> b(32, 0);
  memcpy(b.data(), id, 4);
  Put32(&b[4], status);
  Put64(&b[8], size);
  Put32(&b[16], check);
  inQueue_.push_back(std::move(b));
}

void ScannerModel::StartPage(uint16_t cls) {
  page_ = Page();
  page_.active = true;
  // Numbered before the increment, so the first sheet is 0. DocumentByte and PatternByte receive
  // this number, which makes consecutive sheets distinguishable.
  page_.sheet = static_cast<uint32_t>(sheetsScanned_++);
  page_.bytesPerLine = WindowBytesPerLine(window_);
  uint32_t length = Get32(&window_[16]);
  uint16_t source = Get16(&window_[24]);
  page_.duplex = source == 3;
  // A configured line count of 0 means no limit. Otherwise the page may be shorter than the window
  // but not longer: 1000 lines set against a window of 2339 give 1000, while 3000 give 2339.
  page_.linesFront = pageLinesFront_ ? std::min(pageLinesFront_, length) : length;
  page_.linesRear = pageLinesRear_ ? std::min(pageLinesRear_, length) : length;
  if (page_.duplex) {
    /* Interlaced: front and rear lines alternate while both sides last. */
    uint32_t lines = std::min(page_.linesFront, page_.linesRear);
    // The shorter side decides the length: 1000 front and 800 rear lines of 4962 bytes make 2 x
    // 800 x 4962 = 7939200 bytes.
    page_.streamSize = 2ull * lines * page_.bytesPerLine;
  } else {
    uint32_t lines = source == 2 ? page_.linesRear : page_.linesFront;
    page_.streamSize = static_cast<uint64_t>(lines) * page_.bytesPerLine;
  }
  (void)cls;
}

void ScannerModel::FillPage(uint8_t* out, uint64_t from, uint64_t count) const {
  const uint64_t bpl = page_.bytesPerLine;
  // A window too narrow for one byte a line would otherwise divide by zero below.
  if (bpl == 0) return;
  const int simplexSide = Get16(&window_[24]) == 2 ? 1 : 0;
  uint64_t pos = from;
  while (count > 0) {
    uint64_t unit = pos / bpl;
    uint64_t b = pos % bpl;
    uint32_t line;
    int side;
    if (page_.duplex) {
      line = static_cast<uint32_t>(unit / 2);
      side = static_cast<int>(unit % 2);
    } else {
      line = static_cast<uint32_t>(unit);
      side = simplexSide;
    }
    // Stops at the end of the line, because line and side have to be worked out afresh for the
    // next one.
    uint64_t n = std::min(count, bpl - b);
    if (content_ == Content::Document) {
      const uint32_t width = Get32(&window_[12]), length = Get32(&window_[16]);
      const uint16_t mode = Get16(&window_[26]);
      for (uint64_t i = 0; i < n; ++i)
        out[i] = DocumentByte(page_.sheet, side, line, static_cast<uint32_t>(b + i), width, length, mode);
    } else {
      for (uint64_t i = 0; i < n; ++i)
        out[i] = PatternByte(page_.sheet, side, line, static_cast<uint32_t>(b + i));
    }
    out += n;
    pos += n;
    count -= n;
  }
}

// Builds the complete answer to a read command in `whole`, then copies out the piece this exchange
// delivers. Codes with a case of their own ignore what SetReadAnswer stored; that is looked up in
// the default branch. A return of 0 makes HandleCommand send a status with no data phase.
uint64_t ScannerModel::ReadAnswer(uint16_t op, uint16_t cls, uint64_t asked, std::vector<uint8_t>* bytes,
                                  uint32_t* dataStatus) {
  *dataStatus = 0;
  std::vector<uint8_t> whole;
  switch (op) {
    case 0x1001:
    case 0x1002: {
      const std::vector<uint8_t>& s = op == 0x1001 ? deviceInfo_ : capability_;
      // Class 1 asks for the length as an 8-byte number, so a host can size its buffer before it
      // reads the stream itself with another class.
      if (cls == 1) {
        whole.assign(8, 0);
        Put64(whole.data(), s.size());
      } else {
        whole = s;
      }
      break;
    }
    case 0x1003: {
      uint8_t v = 0;
      if (lampOn_) {
        // Each lamp query uses up one warm-up step. With two steps set and the lamp on, the
        // answers are 2, 2, then 1; a lamp that is off answers 0.
        if (lampWarmupLeft_ > 0) {
          --lampWarmupLeft_;
          v = 2;
        } else {
          v = 1;
        }
      }
      whole.assign(1, v);
      break;
    }
    case 0x1004:
      whole.assign(16, 0);
      whole[0] = paper_ > 0 ? 1 : 0;
      break;
    case 0x1050:
      if (cls == 1) {
        whole.assign(8, 0);
        Put64(whole.data(), nvm_.size());
      } else {
        whole = nvm_;
      }
      break;
    case 0x1007:
      if (cls == 0) {
        whole.assign(4, 0);
        Put32(whole.data(), static_cast<uint32_t>(flashAreas_.size()));
      } else {
        for (auto& a : flashAreas_) whole.insert(whole.end(), a.begin(), a.end());
      }
      break;
    case 0x1051: {
      // An address beyond the memory is pulled back to its end, so the subtraction below cannot
      // wrap and the answer is simply empty.
      uint64_t from = std::min<uint64_t>(flashAddress_, flash_.size());
      uint64_t n = std::min<uint64_t>(asked, flash_.size() - from);
      whole.assign(flash_.begin() + static_cast<long>(from), flash_.begin() + static_cast<long>(from + n));
      break;
    }
    case 0x1040:
      whole.assign(40, 0);
      for (int i = 0; i < 10; ++i) Put32(&whole[4 * i], panel_[i]);
      break;
    default: {
      auto it = readAnswers_.find(Key(op, cls));
      // A stored answer comes first, and MaintenanceAnswer is not even called then: it moves the
      // raw data position as it answers, so calling it for nothing would skip part of a capture.
      if (it == readAnswers_.end() && MaintenanceAnswer(op, cls, asked, &whole)) break;
      // A read that nothing answers gets zeros, as many as asked for but at most 1048576, which
      // keeps a huge DataSize from forcing a huge allocation.
      if (it != readAnswers_.end())
        whole = it->second;
      else
        whole.assign(static_cast<size_t>(std::min<uint64_t>(asked, 1u << 20)), 0);
      break;
    }
  }
  /* A split read continues where the previous exchange of the same command
   * stopped. */
  uint64_t offset = std::min<uint64_t>(readOffset_, whole.size());
  // The offset was limited to the answer's size, so this cannot wrap. A stored answer of 300 bytes
  // with splitReadMax 128 goes out as 128, 128 and 44 when the host asks for enough and repeats
  // its check code.
  uint64_t n = std::min<uint64_t>(asked, whole.size() - offset);
  if (faults_.splitReadMax && n > faults_.splitReadMax) n = faults_.splitReadMax;
  bytes->assign(whole.begin() + static_cast<long>(offset), whole.begin() + static_cast<long>(offset + n));
  return n;
}

// Decodes one 64-byte command block and queues the complete answer for BulkIn to hand out; a
// command with a data phase to the device also sets pendingWrite_, which sends the next BulkOut
// data to the write buffer. BulkOut calls this with the mutex held.
void ScannerModel::HandleCommand(const uint8_t* block) {
  std::array<uint8_t, 64> raw;
  memcpy(raw.data(), block, 64);
  // Logged before any fault is considered, so Commands() also shows commands that got no answer.
  commands_.push_back(raw);

  const uint64_t dataSize = Get64(block + 8);
  const uint32_t check = Get32(block + 16);
  const uint16_t op = Get16(block + 20);
  const uint16_t cls = Get16(block + 22);
  const uint16_t retry = Get16(block + 24);

  inQueue_.clear();
  partial_.clear();
  partialActive_ = false;
  pendingWrite_ = 0;

  // Check code, operation code and class must all match. A host that uses the same check code for
  // a different command therefore starts afresh.
  const bool continuation = check == lastCheck_ && op == lastOp_ && cls == lastClass_;
  if (!continuation) {
    readOffset_ = 0;
    // Kept on a continuation, so that the next phase of a split write is appended to the earlier
    // ones.
    writeBuffer_.clear();
  } else if (retry == 0) {
    readOffset_ += lastServed_;
  }
  // Set again only when data has been queued in full. An exchange that a fault ends early leaves
  // it 0, so the repeated command starts from the same offset.
  lastServed_ = 0;
  const uint32_t previousCheck = lastCheck_;
  lastCheck_ = check;
  lastOp_ = op;
  lastClass_ = cls;

  // The log and the continuation state are already updated here; the host just finds nothing to
  // read.
  if (faults_.silentIn) return;
  const bool applies = CommandFaultApplies(op);
  if (applies && faults_.zeroLengthPackets > 0) {
    // Each empty vector becomes one zero-length packet ahead of the real status.
    for (int i = 0; i < faults_.zeroLengthPackets; ++i) inQueue_.emplace_back();
    faults_.zeroLengthPackets = 0;
  }
  if (applies && faults_.staleBlocks > 0) {
    // A stale block must carry a check code other than the current one. If the previous command
    // had the same code, flipping some of its bits guarantees a difference.
    uint32_t stale = previousCheck != check ? previousCheck : check ^ 0x5A5A5A5Au;
    for (int i = 0; i < faults_.staleBlocks; ++i) QueueStatus("QUOX", 0, 0, stale);
    faults_.staleBlocks = 0;
  }
  const char* id = "QUOX";
  // Spoils the id of this command's status block. The data status at the end of a read is still
  // sent with the normal id.
  if (applies && faults_.wrongId > 0) {
    --faults_.wrongId;
    id = "QUOY";
  }
  // An injected status ends the exchange: no data phase or data status follows, and the fault is
  // used up.
  if (applies && faults_.typeBStatus) {
    QueueStatus(id, faults_.typeBStatus, 0, check);
    faults_.typeBStatus = 0;
    return;
  }
  if (applies && faults_.multiFeedCommand) {
    QueueStatus(id, 2, 0, check);
    faults_.multiFeedCommand = false;
    return;
  }
  // Statuses set with SetStatusForOp stay until they are removed. From 2000 up they end the
  // exchange here; a lower one, such as 1999, becomes the command status of an otherwise normal
  // answer.
  auto fixed = opStatus_.find(op);
  if (fixed != opStatus_.end() && fixed->second >= 2000) {
    QueueStatus(id, fixed->second, 0, check);
    return;
  }
  uint32_t commandStatus = fixed != opStatus_.end() ? fixed->second : 0;

  // Bit 0x1000 of the operation code marks a transfer to the host: 0x1050 reads what 0x0050
  // writes.
  if (op & 0x1000) {
    std::vector<uint8_t> bytes;
    uint32_t dataStatus = 0;
    uint64_t n = 0;
    bool imageRead = op == 0x1000;
    if (imageRead) {
      // Counts image reads still to be answered, with -1 for off. A value of 2 lets two reads
      // through and the third is met with silence, which then lasts until silentIn is cleared.
      if (faults_.silentAfterReads == 0) {
        faults_.silentIn = true;
        faults_.silentAfterReads = -1;
        return;
      }
      if (faults_.silentAfterReads > 0) --faults_.silentAfterReads;
      // Counts in the same way, but ends with BulkOut and BulkIn reporting NoDevice.
      if (faults_.unplugAfterReads == 0) {
        faults_.unplugged = true;
        faults_.unplugAfterReads = -1;
        return;
      }
      if (faults_.unplugAfterReads > 0) --faults_.unplugAfterReads;
      if (page_.active) {
        uint64_t remaining = page_.streamSize - page_.position;
        // The last read of a page is cut to what remains. A 1000-byte stream read 400 at a time
        // yields 400, 400 and 200, the third with data status 3; a fourth read gets command status
        // 3 and no data.
        n = std::min(dataSize, remaining);
        if (faults_.splitReadMax && n > faults_.splitReadMax) n = faults_.splitReadMax;
        bytes.resize(static_cast<size_t>(n));
        FillPage(bytes.data(), page_.position, n);
        page_.position += n;
        if (page_.position == page_.streamSize) dataStatus = 3;
      }
      // Also reached when no page is active, that is before a page is started or after 0x0017.
      if (n == 0) {
        QueueStatus(id, 3, 0, check); /* nothing left of the page */
        return;
      }
    } else {
      n = ReadAnswer(op, cls, dataSize, &bytes, &dataStatus);
      if (n == 0) {
        QueueStatus(id, commandStatus, 0, check);
        return;
      }
    }
    uint64_t announce = n;
    // Announces more than the data phase will hold: 512 bytes with an extra 16 are announced as
    // 528, yet 512 are sent.
    if (applies && faults_.announceExtra) {
      announce += faults_.announceExtra;
      commandStatus = faults_.announceExtraStatus;
      faults_.announceExtra = 0;
    }
    QueueStatus(id, commandStatus, announce, check);
    if (applies && faults_.shortPhases > 0) {
      --faults_.shortPhases;
      // Limited to the data at hand, so a large shortPhaseBytes cannot read past the end of
      // `bytes`.
      uint64_t cut = std::min<uint64_t>(faults_.shortPhaseBytes, n);
      inQueue_.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      inQueue_.emplace_back(); /* the short piece ends with a zero-length packet */
      // The position goes back by the full n, not by the part cut off, since the host is expected
      // to repeat the read as a whole. Other reads need no such step: lastServed_ stays 0 for
      // them.
      if (imageRead) page_.position -= n; /* the same bytes are asked again */
    } else {
      inQueue_.push_back(std::move(bytes));
      // Image reads keep their place in page_.position, so readOffset_ serves the other reads
      // alone.
      if (!imageRead) lastServed_ = n;
    }
    // One fault per data status, and it replaces an end-of-page 3. If both are set, the multi-feed
    // waits for a later command.
    if (applies && faults_.typeBInData) {
      dataStatus = faults_.typeBInData;
      faults_.typeBInData = 0;
    } else if (applies && faults_.multiFeedData) {
      dataStatus = 2;
      faults_.multiFeedData = false;
    }
    QueueStatus("QUOX", dataStatus, 0, check);
    return;
  }

  /* Host to device. */
  if (dataSize == 0 || ByteValued(op)) {
    switch (op) {
      case 0x0026:
        lampOn_ = cls == 1;
        // Every switch-on restarts the warm-up, even if the lamp was already lit.
        if (lampOn_) lampWarmupLeft_ = lampWarmup_;
        break;
      case 0x001B: {
        uint16_t source = Get16(&window_[24]);
        // Source 0 needs no paper. For the others an empty feeder is refused before anything
        // changes, so the previous page and the sheet count stay as they were.
        if (source != 0) {
          if (paper_ <= 0) {
            QueueStatus(id, feederEmptyStatus_, 0, check);
            return;
          }
          --paper_;
        }
        StartPage(cls);
        break;
      }
      case 0x0017:
        page_.active = false;
        break;
      case 0x001A:
        paper_ = 0;
        break;
      default:
        break;
    }
    // The value is part of the key as well as the content: after 0x0026 with class 1,
    // LastWrite(0x0026, 1) returns one byte, 1, and LastWrite(0x0026, 0) is a separate entry.
    if (ByteValued(op)) writes_[Key(op, cls)] = std::vector<uint8_t>{static_cast<uint8_t>(cls)};
    QueueStatus(id, commandStatus, 0, check);
    return;
  }
  uint64_t take = dataSize;
  // The normal status goes out with a size of 0, and pendingWrite_ stays 0, so data sent
  // regardless is not stored.
  if (applies && faults_.writeRefused) {
    faults_.writeRefused = false;
    QueueStatus(id, commandStatus, 0, check);
    return;
  }
  // The device may ask for less than the host offered: 100 bytes with writePhaseMax 64 are
  // announced as 64, and the host sends the rest after repeating the command.
  if (faults_.writePhaseMax && take > faults_.writePhaseMax) take = faults_.writePhaseMax;
  pendingWrite_ = take;
  pendingTotal_ = dataSize;
  writeOp_ = op;
  writeClass_ = cls;
  writeCheck_ = check;
  QueueStatus(id, commandStatus, take, check);
}

// Runs at the end of each write phase, not just the last. For a split write the buffer holds
// everything since the first phase, so each run stores a longer piece and applies it again from
// the start.
void ScannerModel::FinishWrite() {
  std::vector<uint8_t>& stored = writes_[Key(writeOp_, writeClass_)];
  stored = writeBuffer_;
  // StartPage and FillPage read their geometry from this window, so it has to be written before a
  // page is started. A shorter write leaves the old window in force.
  if (writeOp_ == 0x0024 && writeBuffer_.size() >= 64) memcpy(window_.data(), writeBuffer_.data(), 64);
  if (writeOp_ == 0x0050) nvm_ = writeBuffer_;
  // Sets the address for both flash reads (0x1051) and flash writes (0x0051), so it must come
  // before them.
  if (writeOp_ == 0x0029 && writeBuffer_.size() >= 4) flashAddress_ = Get32(writeBuffer_.data());
  if (writeOp_ == 0x0051) {
    // Bytes beyond the end of the memory are dropped. The address itself does not move, as the
    // next phase of a split write starts again from the first byte of the buffer.
    for (size_t i = 0; i < writeBuffer_.size() && flashAddress_ + i < flash_.size(); ++i)
      flash_[flashAddress_ + i] = writeBuffer_[i];
  }
  uint32_t dataStatus = 0;
  if (CommandFaultApplies(writeOp_) && faults_.typeBInData) {
    dataStatus = faults_.typeBInData;
    faults_.typeBInData = 0;
  } else if (CommandFaultApplies(writeOp_) && faults_.multiFeedData) {
    dataStatus = 2;
    faults_.multiFeedData = false;
  }
  QueueStatus("QUOX", dataStatus, 0, writeCheck_);
}

// Takes one OUT transfer. The unplugged and silent faults are tested before the SCSI device, so
// they act on it too; everything after that belongs to this model's own protocol.
Xfer ScannerModel::BulkOut(const uint8_t* data, size_t length, size_t* accepted) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  *accepted = 0;
  if (faults_.unplugged) return Xfer::NoDevice;
  if (faults_.silentOut) return Xfer::Timeout;
  if (scsi_) return scsi_->BulkOut(data, length, accepted);
  // Off at -1, so 0 is a real setting: the device accepts nothing, once.
  if (faults_.shortWriteAccept >= 0) {
    *accepted = std::min<size_t>(length, static_cast<size_t>(faults_.shortWriteAccept));
    faults_.shortWriteAccept = -1;
    return Xfer::Ok; /* the device took only part and ignores it */
  }
  // Tested before the command signature, so write data that happens to look like a command block
  // is still taken as data.
  if (pendingWrite_ > 0) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(length, pendingWrite_));
    writeBuffer_.insert(writeBuffer_.end(), data, data + take);
    pendingWrite_ -= take;
    *accepted = take;
    if (pendingWrite_ == 0) FinishWrite();
    return Xfer::Ok;
  }
  if (length == 64 && memcmp(data, "#QUOX123", 8) == 0) {
    HandleCommand(data);
    *accepted = 64;
    return Xfer::Ok;
  }
  *accepted = length; /* not a command: the firmware drops it */
  return Xfer::Ok;
}

// Hands out at most one queued transfer per call, keeping what does not fit for the next: 512
// bytes read 200 at a time arrive as 200, 200 and 112. A zero-length packet is Ok with 0 bytes,
// whereas an empty queue is a Timeout.
Xfer ScannerModel::BulkIn(uint8_t* data, size_t length, size_t* got) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  *got = 0;
  if (faults_.unplugged) return Xfer::NoDevice;
  if (faults_.stallIn) return Xfer::Stall;
  if (faults_.silentIn) return Xfer::Timeout;
  if (scsi_) return scsi_->BulkIn(data, length, got);
  if (partialActive_) {
    size_t n = std::min(length, partial_.size());
    memcpy(data, partial_.data(), n);
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(n));
    if (partial_.empty()) partialActive_ = false;
    *got = n;
    return Xfer::Ok;
  }
  if (inQueue_.empty()) return Xfer::Timeout;
  std::vector<uint8_t> chunk = std::move(inQueue_.front());
  inQueue_.pop_front();
  size_t n = std::min(length, chunk.size());
  if (n) memcpy(data, chunk.data(), n);
  if (chunk.size() > n) {
    partial_.assign(chunk.begin() + static_cast<long>(n), chunk.end());
    partialActive_ = true;
  }
  *got = n;
  return Xfer::Ok;
}

// The pointer is borrowed and must outlive its use here; null returns the endpoints to this
// model's own protocol.
void ScannerModel::SetScsiDevice(BulkDevice* device) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  scsi_ = device;
}

void ScannerModel::SetDeviceInformation(std::vector<uint8_t> s) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  deviceInfo_ = std::move(s);
}
void ScannerModel::SetCapability(std::vector<uint8_t> b) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  capability_ = std::move(b);
}
void ScannerModel::SetPaper(int sheets) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  paper_ = sheets;
}
void ScannerModel::SetPageLines(uint32_t front, uint32_t rear) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  pageLinesFront_ = front;
  pageLinesRear_ = rear;
}
void ScannerModel::SetLampWarmupReads(int reads) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  lampWarmup_ = reads;
  // The running count is set as well, so the warm-up also takes effect on a lamp that is already
  // on.
  lampWarmupLeft_ = reads;
}
void ScannerModel::SetLampOn(bool on) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  lampOn_ = on;
}
void ScannerModel::SetReadAnswer(uint16_t op, uint16_t cls, std::vector<uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  readAnswers_[Key(op, cls)] = std::move(bytes);
}
void ScannerModel::SetStatusForOp(uint16_t op, uint32_t status) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (status == 0)
    opStatus_.erase(op);
  else
    opStatus_[op] = status;
}

namespace {
/* RGB of pixel (x, y) of the synthetic document. The page covers the middle
 * of the window with margins of a tenth and a twelfth, turned about the
 * window's centre by the sheet's angle (ScannerModel::DocumentAngle), and
 * carries bars of dark "text" six lines high every 24 lines, broken into
 * words, that turn with it. The rear side carries half as many lines.
 * Outside the page the backing is a dark gray. */
void DocumentRGB(uint32_t sheet, int side, uint32_t x, uint32_t y, uint32_t width, uint32_t length, uint8_t* rgb) {
  /* The turn of the last sheet asked for, kept: a page asks for one sheet
   * millions of times. */
  thread_local uint32_t turnSheet = UINT32_MAX;
  // Each thread has its own copy, so no lock is needed. The initial UINT32_MAX matches no sheet in
  // practice, and the cosine and sine are worked out on first use.
  thread_local double turnCos = 1.0, turnSin = 0.0;
  if (turnSheet != sheet) {
    const double a = ScannerModel::DocumentAngle(sheet) * (M_PI / 180.0);
    turnCos = std::cos(a);
    turnSin = std::sin(a);
    turnSheet = sheet;
  }
  const int64_t left = width / 10, right = width - width / 10;
  const int64_t top = length / 12, bottom = length - length / 12;
  /* The pixel's centre turned back onto the upright page: a positive angle
   * turns the page clockwise on the image (lines run down). */
  const double cx = width / 2.0, cy = length / 2.0;
  // Measured from the middle of the pixel, hence the half.
  const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
  const double pu = turnCos * dx + turnSin * dy + cx, pv = -turnSin * dx + turnCos * dy + cy;
  // Rounds down rather than toward zero: -0.4 must become -1, not 0, or the cells beside the axis
  // would be twice as wide.
  const int64_t xs = static_cast<int64_t>(std::floor(pu)), ys = static_cast<int64_t>(std::floor(pv));
  if (xs < left || xs >= right || ys < top || ys >= bottom) {
    rgb[0] = 60;
    rgb[1] = 62;
    rgb[2] = 64;
    return;
  }
  const int64_t u = xs - left, v = ys - top;
  const int64_t docWidth = right - left, docLength = bottom - top;
  const int64_t period = side ? 48 : 24;
  const bool textBand = v > docLength / 10 && v < docLength - docLength / 10 && (v % period) < 6;
  const bool inColumn = u > docWidth / 10 && u < docWidth - docWidth / 10;
  const bool inWord = ((u + 7 * (v / period) + 13 * sheet) % 50) < 38;
  if (textBand && inColumn && inWord) {
    rgb[0] = 20;
    rgb[1] = 22;
    rgb[2] = 30;
  } else {
    rgb[0] = 240;
    rgb[1] = 238;
    rgb[2] = 232;
  }
}
}  // namespace

// Returns one byte of a line in the given mode, worked out from the coordinates alone. Mode 0
// packs eight pixels with the leftmost in the top bit, mode 5 interleaves three channels, and the
// others use one byte per pixel.
uint8_t ScannerModel::DocumentByte(uint32_t sheet, int side, uint32_t line, uint32_t byteInLine, uint32_t width,
                                   uint32_t length, uint16_t mode) {
  uint8_t rgb[3];
  if (mode == 0) {
    uint8_t bits = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      uint32_t x = byteInLine * 8 + k;
      DocumentRGB(sheet, side, x, line, width, length, rgb);
      // The weights add up to 1024, so the shift by 10 completes the average. Paper comes to 237,
      // text to 22 and backing to 61, so text and backing fall below 128 and set their bits.
      uint32_t gray = (rgb[0] * 306u + rgb[1] * 601u + rgb[2] * 117u) >> 10;
      if (x < width && gray < 128) bits |= static_cast<uint8_t>(0x80 >> k);
    }
    return bits;
  }
  if (mode == 5) {
    // Byte 7 belongs to pixel 2 (7 / 3) and is its green value (7 % 3 = 1).
    DocumentRGB(sheet, side, byteInLine / 3, line, width, length, rgb);
    return rgb[byteInLine % 3];
  }
  DocumentRGB(sheet, side, byteInLine, line, width, length, rgb);
  // Modes 1 to 3 pick out red, green or blue; any other mode left here gives gray.
  if (mode >= 1 && mode <= 3) return rgb[mode - 1];
  return static_cast<uint8_t>((rgb[0] * 306u + rgb[1] * 601u + rgb[2] * 117u) >> 10);
}

double ScannerModel::DocumentAngle(uint32_t sheet) {
  /* A few tenths to several degrees, both ways, as sheets go into a feeder. */
  static const double kAngles[] = {0.6, -2.4, 4.5, -0.3, 1.7, -6.0, 3.2, -1.1};
  // The angles repeat after eight sheets: sheet 9 is turned like sheet 1, by -2.4 degrees.
  return kAngles[sheet % (sizeof kAngles / sizeof kAngles[0])];
}

void ScannerModel::SetContent(Content content) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  content_ = content;
}

void ScannerModel::SetNVM(std::vector<uint8_t> stream) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  nvm_ = std::move(stream);
}
std::vector<uint8_t> ScannerModel::NVM() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // Returned as a copy made under the lock, so the caller can examine it while another thread
  // drives the endpoints.
  return nvm_;
}
void ScannerModel::SetFlash(std::vector<std::array<uint8_t, 32>> areas, size_t memoryBytes) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  flashAreas_ = std::move(areas);
  // Filled with 0xFF, the erased state of flash memory; earlier contents are lost.
  flash_.assign(memoryBytes, 0xFF);
}
std::vector<uint8_t> ScannerModel::FlashMemory() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return flash_;
}
void ScannerModel::SetPanel(const std::array<uint32_t, 10>& words) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  panel_ = words;
}

std::vector<std::array<uint8_t, 64>> ScannerModel::Commands() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return commands_;
}
std::vector<uint16_t> ScannerModel::OpCodes() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<uint16_t> ops;
  for (auto& c : commands_) ops.push_back(Get16(&c[20]));
  return ops;
}
std::vector<uint8_t> ScannerModel::LastWrite(uint16_t op, uint16_t cls) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = writes_.find(Key(op, cls));
  // An empty result means that this code and class have not been written since the last ClearLog,
  // as stored writes hold at least one byte.
  return it == writes_.end() ? std::vector<uint8_t>() : it->second;
}
std::array<uint8_t, 64> ScannerModel::Window() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return window_;
}
int ScannerModel::SheetsScanned() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return sheetsScanned_;
}
int ScannerModel::PaperLeft() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return paper_;
}
bool ScannerModel::LampOn() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return lampOn_;
}
// Clears the records alone. The window, NVM, flash memory, paper and sheet count keep their
// values.
void ScannerModel::ClearLog() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  commands_.clear();
  writes_.clear();
}

void Attach(ScannerModel* model) { g_pAttached = model; }
ScannerModel* Attached() { return g_pAttached; }
bool HangDetected() { return g_bHang; }
void ClearHangDetected() { g_bHang = false; }
void NoteHang() { g_bHang = true; }

// Appends a 12-byte header of tag, size and type, then the data. On the wire the size comes before
// the type, unlike the parameters, and it does not count the header.
void AppendTag(std::vector<uint8_t>* s, uint32_t tag, uint32_t type, const void* data, uint32_t size) {
  uint8_t h[12];
  Put32(h, tag);
  Put32(h + 4, size);
  Put32(h + 8, type);
  s->insert(s->end(), h, h + 12);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // With a size of 0 the data pointer is not touched, so it may be null.
  if (size) s->insert(s->end(), p, p + size);
}

// Stores the values low byte first as type 3: {150, 300, 600} becomes 6 data bytes, 18 with the
// header, and 300 is stored as 0x2C 0x01.
void AppendTagU16s(std::vector<uint8_t>* s, uint32_t tag, const std::vector<uint16_t>& values) {
  std::vector<uint8_t> b;
  for (uint16_t v : values) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  AppendTag(s, tag, 3, b.data(), static_cast<uint32_t>(b.size()));
}

// Fills a field of fixed size: shorter text is padded with zeros, longer text is cut. Text that
// fills the field completely has no terminating zero.
void AppendTagText(std::vector<uint8_t>* s, uint32_t tag, const char* text, uint32_t size) {
  std::vector<uint8_t> b(size, 0);
  memcpy(b.data(), text, std::min<size_t>(size, strlen(text)));
  AppendTag(s, tag, 1, b.data(), size);
}

std::vector<uint8_t> DefaultDeviceInformation() {
  std::vector<uint8_t> s;
  AppendTagText(&s, 1, "EMULATED", 12);
  AppendTagText(&s, 2, "EMU-5820", 20);
  AppendTagText(&s, 5, "1.02", 8);
  AppendTagU16s(&s, 7, {150, 300, 600});
  AppendTagU16s(&s, 8, {150, 300, 600});
  AppendTagU16s(&s, 9, {0, 1, 2, 3});
  AppendTagU16s(&s, 10, {0, 1, 2, 3, 4, 5});
  AppendTagU16s(&s, 11, {1});
  AppendTagU16s(&s, 12, {1});
  AppendTagU16s(&s, 13, {8});
  AppendTagU16s(&s, 16, {2550});
  AppendTagU16s(&s, 17, {3508});
  AppendTagU16s(&s, 18, {2550});
  AppendTagU16s(&s, 19, {4200});
  AppendTagU16s(&s, 22, {600});
  return s;
}

}  // namespace scanemu
