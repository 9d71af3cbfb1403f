/*
 * settings_files.h - scratch folders and small text files for settings tests
 *
 *   ScratchDir        a fresh private folder under /tmp, removed with its files
 *   WriteTextFile     writes a file whole
 *   ReadTextFile      reads a file whole ("" when missing)
 *   CountOccurrences  how often a text appears in another
 */
#ifndef OV_TESTS_SETTINGS_FILES_H
#define OV_TESTS_SETTINGS_FILES_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    char templ[] = "/tmp/ovtest.XXXXXX";
    const char* made = mkdtemp(templ);
    path_ = made ? made : "";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int CountOccurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

#endif
