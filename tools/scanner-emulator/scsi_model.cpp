/*
 * scsi_model.cpp - device side of the SCSI-style command set of document
 *                  scanners, for tests
 *
 *   Endpoints     ScsiDevice::BulkOut, BulkIn
 *   Commands      HandleCommand, FinishWrite, QueueData, QueueStatus
 *   Set-up        SetInquiry ... SetPageBytes, FailNext, FailRequestSense
 *   Inspection    Commands, CommandCodes, Sends, WindowList, Scans, LampControl
 *
 * Like the 64-byte model, each answer is a queue of IN transfers and a new
 * command block drops what the host left unread. A failing command still
 * runs its data phase, so the host always finds the status byte where it
 * expects it; the sense block waits for the next request sense.
 */
#include "scsi_model.h"

#include <algorithm>
#include <cstring>

namespace scanemu {

namespace {
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
}  // namespace

ScsiDevice::ScsiDevice() {
  // The default answer follows the rule SetInquiry applies: byte 4 holds the count of bytes after
  // the first five, here 138 - 5 = 133.
  inquiry_.assign(138, 0);
  inquiry_[4] = 133;
}

// Bytes not set here stay zero. Residual and condition are stored high byte first, so condition
// 0x2C02 puts 0x2C in byte 13 and 0x02 in byte 14.
ScsiDevice::Sense ScsiDevice::MakeSense(uint8_t format, uint8_t key, uint16_t condition, uint32_t residual) {
  Sense s{};
  s[0] = format;
  s[2] = key;
  s[4] = static_cast<uint8_t>(residual >> 24);
  s[5] = static_cast<uint8_t>(residual >> 16);
  s[6] = static_cast<uint8_t>(residual >> 8);
  s[7] = static_cast<uint8_t>(residual);
  s[13] = static_cast<uint8_t>(condition >> 8);
  s[14] = static_cast<uint8_t>(condition);
  return s;
}

// `asked` only decides whether the zero-length packet follows. An inquiry for 255 bytes with 138
// to give queues 138 bytes, an empty transfer and then the status; one for exactly 138 queues no
// empty transfer.
void ScsiDevice::QueueData(const uint8_t* bytes, size_t count, size_t asked) {
  if (count == 0) return; /* nothing to send: the status follows */
  inQueue_.emplace_back(bytes, bytes + count);
  /* A short answer ends with a zero-length packet, as a short bulk read. */
  if (count < asked) inQueue_.emplace_back();
}

// Reads commandFails_ at the moment of the call, so a command has to settle its outcome before
// queueing the status.
void ScsiDevice::QueueStatus() { inQueue_.push_back({static_cast<uint8_t>(commandFails_ ? 2 : 0)}); }

// Runs with mutex_ already held by BulkOut. The mutex is not recursive, so neither this nor
// FinishWrite may call the public methods that lock it. Page state survives from one command to
// the next, which lets a page be read in several parts.
void ScsiDevice::HandleCommand(const uint8_t* cdb) {
  std::array<uint8_t, 10> block;
  memcpy(block.data(), cdb, 10);
  commands_.push_back(block);
  inQueue_.clear();
  partial_.clear();
  partialActive_ = false;

  const uint8_t op = cdb[0];
  commandFails_ = false;
  // Handled ahead of the armed failure, so fetching the sense does not use that failure up, even
  // one armed for 0xFF. sense_ is left unchanged and can be fetched again.
  if (op == 0x03) {
    commandFails_ = failRequestSense_;
    QueueData(sense_.data(), sense_.size(), std::min<size_t>(cdb[4], sense_.size()));
    QueueStatus();
    return;
  }
  // Fires once. The command still goes through the switch below, so a failed scan starts its page
  // all the same.
  if (failArmed_ && (failOpcode_ == 0xFF || failOpcode_ == op)) {
    failArmed_ = false;
    commandFails_ = true;
    sense_ = failSense_;
  }

  switch (op) {
    case 0x12: { /* inquiry */
      const size_t asked = cdb[4];
      QueueData(inquiry_.data(), std::min(asked, inquiry_.size()), asked);
      QueueStatus();
      return;
    }
    case 0x08: /* media status */
      QueueData(&mediaStatus_, 1, 1);
      QueueStatus();
      return;
    case 0x1B: { /* scan */
      ++scans_;
      uint64_t bytesPerLine = 0, lines = 0;
      // The fields start after 8 header bytes; the furthest byte read is 8 + 65 = 73. With a
      // shorter window the page has size 0, and its first read ends it at once.
      if (window_.size() >= 84) {
        const uint8_t* d = window_.data() + 8;
        // Bits 16-23 sit apart from the low 16: low bytes 0x09 0xF0 with d[64] = 1 give 65536 +
        // 2544 = 68080.
        bytesPerLine = BE16(d + 50) | (static_cast<uint64_t>(d[64]) << 16);
        lines = BE16(d + 52) | (static_cast<uint64_t>(d[65]) << 16);
      }
      pageActive_ = true;
      pageSize_ = bytesPerLine * lines;
      // The override can only shorten the page; 0 leaves the size computed from the window.
      if (pageBytesOverride_) pageSize_ = std::min(pageSize_, pageBytesOverride_);
      pagePosition_ = 0;
      QueueStatus();
      return;
    }
    case 0x24: /* set window */
    case 0x2A: { /* send */
      writeCdb_ = block;
      // Send has a 24-bit length with byte 7 left out: byte 6 = 1 and bytes 8-9 = 0x0200 give
      // 66048. No status is queued until that many bytes have arrived.
      pendingWrite_ = op == 0x24 ? BE16(cdb + 8) : (static_cast<uint64_t>(cdb[6]) << 16) | BE16(cdb + 8);
      writeBuffer_.clear();
      // Without a data phase BulkOut would never reach FinishWrite, so the status has to be queued
      // from here.
      if (pendingWrite_ == 0) FinishWrite();
      return;
    }
    case 0x28: { /* read */
      const uint8_t type = cdb[2];
      const size_t asked = (static_cast<size_t>(cdb[6]) << 16) | BE16(cdb + 8);
      std::vector<uint8_t> answer;
      switch (type) {
        case 0x00: {
          if (!pageActive_) {
            /* No page under way: nothing to send, and the command fails. */
            commandFails_ = true;
            sense_ = MakeSense(0x70, 5, 0x2C02);
            QueueStatus();
            return;
          }
          const uint64_t n = std::min<uint64_t>(asked, pageSize_ - pagePosition_);
          answer.resize(n);
          for (uint64_t i = 0; i < n; ++i) answer[i] = PageByte(page_, pagePosition_ + i);
          pagePosition_ += n;
          // The read that reaches the end closes the page, even when it asked for exactly what was
          // left. For a 1000-byte page read 600 at a time, the first read succeeds; the second
          // sends 400 bytes, an empty transfer and status 2, with residual 200.
          if (pagePosition_ >= pageSize_) {
            pageActive_ = false;
            ++page_;
            // An armed failure keeps its own sense instead of the end-of-page one.
            if (!commandFails_) {
              commandFails_ = true;
              sense_ = MakeSense(0x70, 0, 0x8004, static_cast<uint32_t>(asked - n));
            }
          }
          break;
        }
        case 0x60:
          answer.assign(shading_.begin(), shading_.end());
          break;
        case 0x61:
        case 0x62:
        case 0x66:
          answer = references_[type];
          // Padded with zeros or cut to the size asked, so a reference read never comes up short,
          // even when none was set.
          answer.resize(asked, 0);
          break;
        case 0x69:
          answer.assign(nvram_.begin(), nvram_.end());
          break;
        case 0xA0:
          answer.assign(1, lampStatus_);
          break;
        default:
          break;
      }
      if (answer.size() > asked) answer.resize(asked);
      QueueData(answer.data(), answer.size(), asked);
      QueueStatus();
      return;
    }
    case 0x00: /* test unit ready */
    case 0x16: /* reserve unit */
    case 0x17: /* release unit */
      QueueStatus();
      return;
    default:
      if (!commandFails_) {
        commandFails_ = true;
        sense_ = MakeSense(0x70, 5, 0x2000);
      }
      QueueStatus();
      return;
  }
}

// Called once the last expected byte is in. commandFails_ still belongs to the command that opened
// the write, and the data is stored even if that command fails.
void ScsiDevice::FinishWrite() {
  if (writeCdb_[0] == 0x24) {
    window_ = writeBuffer_;
  } else {
    Sent s;
    s.type = writeCdb_[2];
    s.qualifier = BE16(&writeCdb_[4]);
    s.bytes = writeBuffer_;
    if (s.type == 0xA0 && !s.bytes.empty()) lampControl_ = s.bytes[0];
    sends_.push_back(std::move(s));
  }
  QueueStatus();
}

Xfer ScsiDevice::BulkOut(const uint8_t* data, size_t length, size_t* accepted) {
  std::lock_guard<std::mutex> hold(mutex_);
  *accepted = 0;
  // While a write is open, every transfer counts as data, even one of 10 bytes. With 100 bytes
  // pending, a 128-byte transfer is accepted for 100 and the rest is not kept.
  if (pendingWrite_ > 0) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(length, pendingWrite_));
    writeBuffer_.insert(writeBuffer_.end(), data, data + take);
    pendingWrite_ -= take;
    *accepted = take;
    if (pendingWrite_ == 0) FinishWrite();
    return Xfer::Ok;
  }
  // Outside a write phase only a 10-byte transfer is a command; other lengths are accepted and
  // queue no answer.
  if (length == 10) HandleCommand(data);
  *accepted = length;
  return Xfer::Ok;
}

Xfer ScsiDevice::BulkIn(uint8_t* data, size_t length, size_t* got) {
  std::lock_guard<std::mutex> hold(mutex_);
  *got = 0;
  // The rest of a split transfer goes before the queue: a 138-byte answer read 64 at a time
  // arrives as 64, 64 and 10.
  if (partialActive_) {
    size_t n = std::min(length, partial_.size());
    memcpy(data, partial_.data(), n);
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(n));
    if (partial_.empty()) partialActive_ = false;
    *got = n;
    return Xfer::Ok;
  }
  // Timeout means nothing is queued; a queued empty transfer returns Ok with 0 bytes instead.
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

void ScsiDevice::SetInquiry(std::vector<uint8_t> answer) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (answer.size() < 5) answer.resize(5, 0);
  // Overwrites the caller's byte 4. The count is capped at what one byte holds, so a 300-byte
  // answer says 255.
  answer[4] = static_cast<uint8_t>(std::min<size_t>(answer.size() - 5, 255));
  inquiry_ = std::move(answer);
}
void ScsiDevice::SetNVRAM(const std::array<uint8_t, 128>& block) {
  std::lock_guard<std::mutex> hold(mutex_);
  nvram_ = block;
}
void ScsiDevice::SetShadingBlock(const std::array<uint8_t, 34>& block) {
  std::lock_guard<std::mutex> hold(mutex_);
  shading_ = block;
}
void ScsiDevice::SetReference(uint8_t type, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  references_[type] = std::move(bytes);
}
void ScsiDevice::SetLampStatus(uint8_t v) {
  std::lock_guard<std::mutex> hold(mutex_);
  lampStatus_ = v;
}
void ScsiDevice::SetMediaStatus(uint8_t v) {
  std::lock_guard<std::mutex> hold(mutex_);
  mediaStatus_ = v;
}
// Takes effect at the next scan command; a page under way keeps its size.
void ScsiDevice::SetPageBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  pageBytesOverride_ = bytes;
}
// Holds one failure at a time: a second call before the first has fired replaces it.
void ScsiDevice::FailNext(uint8_t opcode, const Sense& sense) {
  std::lock_guard<std::mutex> hold(mutex_);
  failArmed_ = true;
  failOpcode_ = opcode;
  failSense_ = sense;
}
void ScsiDevice::FailRequestSense(bool on) {
  std::lock_guard<std::mutex> hold(mutex_);
  failRequestSense_ = on;
}

std::vector<std::array<uint8_t, 10>> ScsiDevice::Commands() {
  std::lock_guard<std::mutex> hold(mutex_);
  return commands_;
}
std::vector<uint8_t> ScsiDevice::CommandCodes() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<uint8_t> codes;
  for (const auto& c : commands_) codes.push_back(c[0]);
  return codes;
}
std::vector<ScsiDevice::Sent> ScsiDevice::Sends() {
  std::lock_guard<std::mutex> hold(mutex_);
  return sends_;
}
std::vector<uint8_t> ScsiDevice::WindowList() {
  std::lock_guard<std::mutex> hold(mutex_);
  return window_;
}
int ScsiDevice::Scans() {
  std::lock_guard<std::mutex> hold(mutex_);
  return scans_;
}
uint8_t ScsiDevice::LampControl() {
  std::lock_guard<std::mutex> hold(mutex_);
  return lampControl_;
}
// Clears only the two logs; the scan count, window and last lamp control byte stay.
void ScsiDevice::ClearLog() {
  std::lock_guard<std::mutex> hold(mutex_);
  commands_.clear();
  sends_.clear();
}

}  // namespace scanemu
