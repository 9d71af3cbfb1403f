/*
 * frame_files.h - scratch debug folders and file helpers for the frame tests
 *
 *   TempDebugFolder   a fresh folder made the debug folder; restores the
 *                     debug level and folder and removes itself afterwards
 *   ReadFile, Touch, CountOf
 *   FifoTrap          a FIFO under a name that a call must refuse without
 *                     waiting for a writer
 */
#ifndef OV_TEST_FRAME_FILES_H
#define OV_TEST_FRAME_FILES_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "frame/log.h"

namespace ov_test {

struct TempDebugFolder {
  std::string path;
  uint32_t savedLevel;
  std::string savedPath;
  TempDebugFolder() : savedLevel(nDebugLevel), savedPath(DebugPath) {
    char pattern[] = "/tmp/ovframeXXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
    snprintf(DebugPath, sizeof DebugPath, "%s", path.c_str());
  }
  ~TempDebugFolder() {
    nDebugLevel = savedLevel;
    snprintf(DebugPath, sizeof DebugPath, "%s", savedPath.c_str());
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string Touch(const std::string& path, const std::string& content = "") {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

/* A FIFO planted under a file's name. A call that opens it without
 * O_NONBLOCK waits for the other side; after a grace of five seconds the
 * trap opens both sides, lets such a call go on and records that it had to
 * (`Released`). A call that refuses the FIFO at once returns within the
 * grace and leaves it unreleased. */
class FifoTrap {
 public:
  explicit FifoTrap(const std::string& path) : path_(path) {
    made_ = mkfifo(path.c_str(), 0600) == 0;
    if (made_) watcher_ = std::thread([this] { Watch(); });
  }
  ~FifoTrap() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (made_) unlink(path_.c_str());
  }
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;
  bool Made() const { return made_; }
  bool Released() const { return released_; }

 private:
  void Watch() {
    for (int i = 0; i < 500 && !stop_; ++i) usleep(10000);
    if (stop_) return;
    released_ = true;
    // Read and write at once: wakes a waiting reader as well as a writer.
    // What a released writer sends is drained so that it never waits on a
    // full pipe.
    const int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    char sink[4096];
    while (!stop_) {
      if (fd < 0 || read(fd, sink, sizeof sink) <= 0) usleep(10000);
    }
    if (fd >= 0) close(fd);
  }
  std::string path_;
  bool made_ = false;
  std::atomic<bool> stop_{false}, released_{false};
  std::thread watcher_;
};

}  // namespace ov_test

#endif
