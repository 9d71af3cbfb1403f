// OvRunPath: the paths a program was configured with, read from the file the
// build writes beside it (<program>.paths, one "NAME<tab>path" a line).
#include "support/run_paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using PathTable = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "OvRunPath: %s\n", what.c_str());
  std::abort();
}

PathTable LoadPaths() {
  std::string exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  // readlink cuts a long target short without an error, so a result filling all 4096 bytes is
  // refused as possibly incomplete.
  if (n <= 0 || static_cast<size_t>(n) >= exe.size()) Fail("cannot tell where the program lies");
  exe.resize(static_cast<size_t>(n));
  const std::string file = exe + ".paths";
  std::ifstream in(file);
  if (!in) Fail("cannot read " + file);
  PathTable table;
  std::string line;
  while (std::getline(in, line)) {
    // The first tab splits the line, so a path may itself hold tabs; a line without one is
    // skipped.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    table.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return table;
}

}  // namespace

const char* OvRunPath(const char* name) {
  // Loaded once, on the first call, and never changed afterwards, so returned pointers stay valid
  // until statics are destroyed at exit.
  static const PathTable table = LoadPaths();
  for (const auto& [key, path] : table) {
    // If a name is listed twice, the earlier line wins.
    if (key == name) return path.c_str();
  }
  Fail(std::string("no path named ") + name);
}
