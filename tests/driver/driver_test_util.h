/*
 * driver_test_util.h - helpers shared by the driver's tests
 *
 *   TempDir          a private temporary folder, removed with its contents
 *   ReadWholeFile    a file's bytes as a string
 *   DebugRootGuard   points the driver's folder at a temporary one
 */
#ifndef SCANDRV_TEST_UTIL_H
#define SCANDRV_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/debug.h"

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/scandrv-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) { /* best effort */
    }
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

/* Runs the driver's log in a temporary folder for the life of the guard. */
struct DebugRootGuard {
  TempDir dir;
  explicit DebugRootGuard(const std::string& conf = "") {
    Debug::SetRootFolder((dir.path + "/").c_str());
    Debug::dwDebugLevel = 0;
    if (!conf.empty()) WriteWholeFile(dir / "Debug.conf", conf);
  }
  ~DebugRootGuard() {
    Debug::TerminateDbg();
    Debug::dwDebugLevel = 0;
    Debug::SetRootFolder(nullptr);
  }
};

#endif /* SCANDRV_TEST_UTIL_H */
