/*
 * magnification_tables.h - count and table files for the magnification tests
 *
 *   IMTables         the six per-block tables of one resolution
 *   WriteIMCounts    a count file ("PellamIMPD.ini" / "PellamIMPDFB.ini")
 *   WriteIMTables    a table file, optionally without one key
 *   IMStretch        a block grid whose interior block columns and rows are
 *                    stretched by known pixel counts; the scan's forward
 *                    map and the tables that undo it
 */
#ifndef OV_TESTS_CORRECTIONS_MAGNIFICATION_TABLES_H
#define OV_TESTS_CORRECTIONS_MAGNIFICATION_TABLES_H

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct IMTables {
  std::vector<int32_t> BIX, BIY, HVD, VVD, BWX, BHY;
  void Resize(size_t n) {
    for (auto* t : {&BIX, &BIY, &HVD, &VVD, &BWX, &BHY}) t->assign(n, 0);
  }
};

inline void WriteIMCounts(const std::string& path, int res, int X, int Y, int SBCW, int SBCH, int N) {
  std::ofstream f(path, std::ios::app);
  const std::string r = std::to_string(res);
  f << "[IMP" << r << "]\n"
    << "XpositionCnt" << r << "=" << X << "\n"
    << "YpositionCnt" << r << "=" << Y << "\n"
    << "StdBlockChartWidth" << r << "=" << SBCW << "\n"
    << "StdBlockChartHeight" << r << "=" << SBCH << "\n"
    << "VariationDataCnt" << r << "=" << N << "\n";
}

/* skipKey: one entry of BWX left out (-1: none). */
inline void WriteIMTables(const std::string& path, int res, const IMTables& t, int skipKey = -1) {
  std::ofstream f(path, std::ios::trunc);
  const std::string r = std::to_string(res);
  const std::pair<const char*, const std::vector<int32_t>*> all[] = {{"BIX", &t.BIX}, {"BIY", &t.BIY},
                                                                     {"HVD", &t.HVD}, {"VVD", &t.VVD},
                                                                     {"BWX", &t.BWX}, {"BHY", &t.BHY}};
  for (const auto& [name, v] : all) {
    f << "[" << name << r << "G]\n";
    for (size_t n = 0; n < v->size(); ++n)
      if (!(int(n) == skipKey && std::string(name) == "BWX")) f << n << "=" << (*v)[n] << "\n";
  }
}

/* One axis of a stretched block grid: nominal blocks of B pixels (the last
 * one what remains of the page), interior blocks scanned e[c] pixels wider
 * (narrower when negative). */
struct IMAxis {
  int B = 0, count = 0, length = 0;
  std::vector<int> e, start;  // scanned start of every block
  void Build(int len, int b, const std::vector<int>& stretch) {
    length = len;
    B = b;
    count = (len + b - 1) / b;
    e.assign(size_t(count), 0);
    for (int c = 1; c + 1 < count; ++c) e[size_t(c)] = stretch[size_t(c) % stretch.size()];
    start.assign(size_t(count), 0);
    for (int c = 1; c < count; ++c) start[size_t(c)] = start[size_t(c - 1)] + B + e[size_t(c - 1)];
  }
  /* Nominal coordinate of scanned coordinate x. */
  double Nominal(double x) const {
    int c = 0;
    while (c + 1 < count && x >= start[size_t(c + 1)]) ++c;
    if (c + 1 == count) return x - (start[size_t(c)] - c * B);
    return c * B + (x - start[size_t(c)]) * B / double(B + e[size_t(c)]);
  }
  /* Scanned coordinate of nominal coordinate n. */
  double Scanned(double n) const {
    int c = std::min(count - 1, int(n / B));
    if (c < 0) c = 0;
    if (c + 1 == count) return n + (start[size_t(c)] - c * B);
    return start[size_t(c)] + (n - c * B) * (B + e[size_t(c)]) / double(B);
  }
};

inline IMTables StretchTables(const IMAxis& ax, const IMAxis& ay) {
  IMTables t;
  t.Resize(size_t(ax.count) * ay.count);
  for (int r = 0; r < ay.count; ++r)
    for (int c = 0; c < ax.count; ++c) {
      const size_t n = size_t(r) * ax.count + c;
      t.BIX[n] = ax.start[size_t(c)];
      t.BIY[n] = ay.start[size_t(r)];
      t.BWX[n] = ax.B + ax.e[size_t(c)];
      t.BHY[n] = ay.B + ay.e[size_t(r)];
      t.HVD[n] = ax.e[size_t(c)];
      t.VVD[n] = ay.e[size_t(r)];
    }
  return t;
}

#endif
