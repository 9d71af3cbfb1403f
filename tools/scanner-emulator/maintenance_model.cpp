/*
 * maintenance_model.cpp - the emulated scanner's service answers
 *
 *   Raw sensor data   ScannerModel::SetRawFormat, SetRawData (0x1005, 0x1006)
 *   Backup store      ScannerModel::SetBackup (0x1044)
 *   Copier settings   ScannerModel::SetMFPSettings (0x1045)
 *   Dispatch          ScannerModel::MaintenanceAnswer
 *
 * A raw capture is what the format describes: PixelPerLine x BitsPerPixel / 8
 * bytes a line, LineCount lines. Reading the format starts a new capture;
 * successive raw-data reads of one class continue where the last one stopped,
 * as the device streams its capture out.
 */
#include <algorithm>
#include <cstring>

#include "scanner_model.h"

namespace scanemu {

void ScannerModel::SetRawFormat(const std::array<uint16_t, 19>& format) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  rawFormat_ = format;
  rawPosition_ = {};
}

void ScannerModel::SetRawData(std::vector<uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  rawData_ = std::move(bytes);
  rawDataSet_ = true;
}

void ScannerModel::SetBackup(uint32_t fileType, std::vector<uint8_t> data) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  backupType_ = fileType;
  backup_ = std::move(data);
}

void ScannerModel::SetMFPSettings(std::vector<uint8_t> copySetting, uint8_t byteSetting,
                                  std::vector<uint8_t> extended) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  copySetting_ = std::move(copySetting);
  copySetting_.resize(128, 0);
  mfpByte_ = byteSetting;
  mfpExtended_ = std::move(extended);
}

bool ScannerModel::MaintenanceAnswer(uint16_t op, uint16_t cls, uint64_t asked, std::vector<uint8_t>* whole) {
  switch (op) {
    case 0x1005: {
      whole->assign(38, 0);
      for (int i = 0; i < 19; ++i) {
        (*whole)[2 * i] = static_cast<uint8_t>(rawFormat_[i]);
        (*whole)[2 * i + 1] = static_cast<uint8_t>(rawFormat_[i] >> 8);
      }
      rawPosition_ = {};
      return true;
    }
    case 0x1006: {
      const uint64_t capture = static_cast<uint64_t>(rawFormat_[0]) * rawFormat_[2] / 8 * rawFormat_[1];
      const uint64_t total = rawDataSet_ ? rawData_.size() : capture;
      const uint64_t k = cls <= 3 ? cls : 0;
      const uint64_t base = k == 0 ? 0 : (k - 1) * (total / 3);
      const uint64_t size = k == 0 ? total : total / 3;
      const uint64_t from = std::min(rawPosition_[k], size);
      const uint64_t n = std::min(asked, size - from);
      whole->resize(n);
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = base + from + i;
        (*whole)[i] = rawDataSet_ ? rawData_[at] : RawByte(0, at);
      }
      rawPosition_[k] = from + n;
      return true;
    }
    case 0x1044:
      if (cls == 0) {
        whole->assign(20, 0);
        const uint32_t size = static_cast<uint32_t>(backup_.size());
        memcpy(whole->data(), &size, 4);
        memcpy(whole->data() + 4, &backupType_, 4);
      } else {
        *whole = backup_;
      }
      return true;
    case 0x1045:
      if (cls == 0)
        *whole = copySetting_.empty() ? std::vector<uint8_t>(128, 0) : copySetting_;
      else if (cls == 1)
        whole->assign(1, mfpByte_);
      else
        *whole = mfpExtended_;
      return true;
    default:
      (void)asked;
      return false;
  }
}

}  // namespace scanemu
