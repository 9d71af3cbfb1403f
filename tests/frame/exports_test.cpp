/*
 * exports_test.cpp - liborvane.so exports exactly the listed functions
 *
 * The dynamic symbol table (nm -D --defined-only) is compared with
 * tests/frame/exports.txt: nothing internal may leak, nothing listed may be
 * missing. Names starting with "_" (the linker's own) are ignored.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/run_paths.h"

namespace {

std::set<std::string> Listed() {
  std::set<std::string> names;
  std::ifstream in(OvRunPath("OV_EXPORTS_LIST"));
  std::string line;
  while (std::getline(in, line)) {
    const size_t end = line.find_last_not_of(" \t\r");
    if (end == std::string::npos || line[0] == '#') continue;
    names.insert(line.substr(0, end + 1));
  }
  return names;
}

std::set<std::string> Exported(int* status) {
  std::set<std::string> names;
  const std::string cmd = std::string("nm -D --defined-only '") + OvRunPath("OV_LIBRARY_FILE") + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char buf[1024];
  while (fgets(buf, sizeof buf, p)) {
    std::istringstream fields(buf);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    const size_t at = name.find('@');  // versioned symbols
    if (at != std::string::npos) name.resize(at);
    if (name.empty() || name[0] == '_') continue;
    names.insert(name);
  }
  *status = pclose(p);
  return names;
}

TEST(Exports, ExactlyTheListedFunctions) {
  const std::set<std::string> listed = Listed();
  ASSERT_FALSE(listed.empty()) << OvRunPath("OV_EXPORTS_LIST");
  int status = -1;
  const std::set<std::string> exported = Exported(&status);
  ASSERT_EQ(status, 0) << "nm failed on " << OvRunPath("OV_LIBRARY_FILE");
  for (const std::string& name : listed) EXPECT_TRUE(exported.count(name)) << "missing export: " << name;
  for (const std::string& name : exported) EXPECT_TRUE(listed.count(name)) << "unlisted export: " << name;
}

}  // namespace
