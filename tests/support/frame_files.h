/*
 * frame_files.h - scratch debug folders and file helpers for the frame tests
 *
 *   TempDebugFolder   a fresh folder made the debug folder; restores the
 *                     debug level and folder and removes itself afterwards
 *   ReadFile, Touch, CountOf
 */
#ifndef OV_TEST_FRAME_FILES_H
#define OV_TEST_FRAME_FILES_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace ov_test

#endif
