/*
 * toolkit_pages.h - small 8-, 24- and 32-bit test pages for the toolkit
 *
 *   Page                       bytes of h lines, bpl apart, with a channel count
 *   MakeConstantPage           every pixel byte the same value
 *   MakeTextPage               light paper, dark strokes and blocks, mild noise
 *   MakeNoisePage              uniform random bytes
 *   Page::Tail                 fills the bytes after each line's pixels with noise
 *   RunPython                  runs /usr/bin/python3 on a script with arguments
 *   PyBatch                    many reference jobs in one interpreter start
 */
#ifndef OV_TESTS_TOOLKIT_PAGES_H
#define OV_TESTS_TOOLKIT_PAGES_H

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

struct Page {
  int w = 0, h = 0, ch = 1, bpl = 0;
  std::vector<uint8_t> px;
  Page() = default;
  Page(int width, int height, int channels, int bytesPerLine = 0, uint8_t fill = 0)
      : w(width), h(height), ch(channels), bpl(bytesPerLine ? bytesPerLine : width * channels),
        px(static_cast<size_t>(bpl) * height, fill) {}
  uint8_t* line(int y) { return px.data() + static_cast<size_t>(y) * bpl; }
  const uint8_t* line(int y) const { return px.data() + static_cast<size_t>(y) * bpl; }
  uint8_t& at(int x, int y, int c = 0) { return line(y)[x * ch + c]; }
  uint8_t at(int x, int y, int c = 0) const { return line(y)[x * ch + c]; }
  uint8_t* data() { return px.data(); }
  char* cdata() { return reinterpret_cast<char*>(px.data()); }
  void Tail(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
      for (int i = w * ch; i < bpl; ++i) line(y)[i] = static_cast<uint8_t>(rng());
  }
};

inline Page MakeConstantPage(int w, int h, int ch, uint8_t v, int bpl = 0) {
  Page p(w, h, ch, bpl, 0);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * ch; ++i) p.line(y)[i] = v;
  return p;
}

inline Page MakeNoisePage(int w, int h, int ch, uint32_t seed, int bpl = 0) {
  Page p(w, h, ch, bpl, 0);
  std::mt19937 rng(seed);
  for (auto& b : p.px) b = static_cast<uint8_t>(rng());
  return p;
}

/* Paper near 235, strokes near 30, coloured blocks when ch >= 3. */
inline Page MakeTextPage(int w, int h, int ch, uint32_t seed, int bpl = 0) {
  Page p(w, h, ch, bpl, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) p.at(x, y, c) = static_cast<uint8_t>(228 + rng() % 12);
  const int strokes = (w * h) / 400 + 4;
  for (int s = 0; s < strokes; ++s) {
    const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
    const bool horiz = rng() & 1;
    const int len = 3 + static_cast<int>(rng() % 20), thick = 1 + static_cast<int>(rng() % 3);
    const uint8_t v = static_cast<uint8_t>(20 + rng() % 40);
    for (int i = 0; i < len; ++i)
      for (int t = 0; t < thick; ++t) {
        const int x = horiz ? x0 + i : x0 + t, y = horiz ? y0 + t : y0 + i;
        if (x < w && y < h)
          for (int c = 0; c < ch; ++c) p.at(x, y, c) = v;
      }
  }
  if (ch >= 3) {
    for (int b = 0; b < 3; ++b) {
      const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
      const uint8_t col[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                              static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      for (int y = y0; y < std::min(h, y0 + h / 4); ++y)
        for (int x = x0; x < std::min(w, x0 + w / 4); ++x)
          for (int c = 0; c < ch; ++c) p.at(x, y, c) = col[c];
    }
  }
  return p;
}

/* Exit status of /usr/bin/python3 <script> <args>; 77 when the interpreter
 * or its modules are missing (the test then skips). */
inline int RunPython(const std::string& script, const std::string& args) {
  if (access("/usr/bin/python3", X_OK) != 0) return 77;
  const std::string cmd = "/usr/bin/python3 '" + script + "' " + args;
  const int rc = std::system(cmd.c_str());
  return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}

/* Jobs "op in out args..." for a reference script's batch mode; one python
 * start serves them all (importing numpy and OpenCV takes a while). */
class PyBatch {
 public:
  PyBatch() {
    char tmpl[] = "/tmp/ovtk-XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir_ = d ? d : "";
  }
  ~PyBatch() {
    for (int i = 0; i < count_; ++i) {
      std::remove(Name("in", i).c_str());
      std::remove(Name("out", i).c_str());
    }
    std::remove((dir_ + "/jobs.txt").c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  PyBatch(const PyBatch&) = delete;
  PyBatch& operator=(const PyBatch&) = delete;
  /* Returns the job's index. */
  int Add(const std::string& op, const std::vector<uint8_t>& input, const std::string& args) {
    const int i = count_++;
    FILE* f = std::fopen(Name("in", i).c_str(), "wb");
    if (f) {
      std::fwrite(input.data(), 1, input.size(), f);
      std::fclose(f);
    }
    jobs_ += op + " " + Name("in", i) + " " + Name("out", i) + " " + args + "\n";
    return i;
  }
  /* 0 on success, 77 when python3 or its modules are missing. */
  int Run(const std::string& script) {
    if (dir_.empty()) return -1;
    FILE* f = std::fopen((dir_ + "/jobs.txt").c_str(), "w");
    if (!f) return -1;
    std::fputs(jobs_.c_str(), f);
    std::fclose(f);
    return RunPython(script, "batch " + dir_ + "/jobs.txt");
  }
  std::vector<uint8_t> Output(int i) const {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(Name("out", i).c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
  }

 private:
  std::string Name(const char* kind, int i) const { return dir_ + "/" + kind + std::to_string(i) + ".raw"; }
  std::string dir_;
  std::string jobs_;
  int count_ = 0;
};

#endif
