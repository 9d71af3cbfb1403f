/*
 * main.cpp - mrz-train, the maker of the zone reader's network file
 *
 *   mrz-train [--threads N] [--verbose] FILE     trains the fifteen networks
 *                                                and writes the file
 *   mrz-train --slot S FILE                      trains one slot, writes its record
 *   mrz-train --check FILE [--count N]           held-out accuracy of a file
 *   mrz-train --measure FILE [--count N] [--seed S] [--told F] [--verbose]
 *             [--jobs J] [--only K] [--dump PATH]
 *                                                the reader with that file on
 *                                                N held-out degraded documents,
 *                                                in J processes side by side
 *
 * The file the library loads is data/MRDAllDatabase, made by the first form;
 * the same system makes the same bytes again.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/log.h"
#include "mrzmeasure.h"
#include "mrztrain.h"
#include "recognition/mrdnetwork.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: mrz-train [--threads N] [--verbose] [--font PATH] FILE\n"
          "       mrz-train --slot S [--font PATH] FILE\n"
          "       mrz-train --check FILE [--count N] [--font PATH]\n"
          "       mrz-train --measure FILE [--count N] [--seed S] [--told F] [--verbose] [--jobs J]\n"
          "                 [--only K] [--dump PATH]\n");
  return 2;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string font = MRZ_FONT_PATH, file, check, measure;
  MRZMeasureOptions measureOptions;
  bool countGiven = false;
  int threads = 4, slot = -1, count = 5000;
  MRZTrainOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = atoi(argv[++i]);
    else if (a == "--slot" && i + 1 < argc) slot = atoi(argv[++i]);
    else if (a == "--count" && i + 1 < argc) count = atoi(argv[++i]), countGiven = true;
    else if (a == "--measure" && i + 1 < argc) measure = argv[++i];
    else if (a == "--seed" && i + 1 < argc) measureOptions.seed = strtoull(argv[++i], nullptr, 0);
    else if (a == "--told" && i + 1 < argc) measureOptions.toldFactor = atof(argv[++i]);
    else if (a == "--jobs" && i + 1 < argc) measureOptions.jobs = atoi(argv[++i]);
    else if (a == "--only" && i + 1 < argc) measureOptions.only = atoi(argv[++i]);
    else if (a == "--dump" && i + 1 < argc) measureOptions.dumpPath = argv[++i];
    else if (a == "--log" && i + 1 < argc) {
      snprintf(DebugPath, sizeof DebugPath, "%s", argv[++i]);
      nDebugLevel = 1;
    }
    else if (a == "--font" && i + 1 < argc) font = argv[++i];
    else if (a == "--check" && i + 1 < argc) check = argv[++i];
    else if (a == "--verbose") options.verbose = true;
    else if (!a.empty() && a[0] != '-' && file.empty()) file = a;
    else return Usage();
  }
  const auto start = std::chrono::steady_clock::now();
  if (!measure.empty()) {
    MRZFont f(font);
    if (!f.ok() || MRDInitialize(measure.c_str()) != 0) {
      fprintf(stderr, "mrz-train: cannot open the font or the network file\n");
      return 1;
    }
    measureOptions.count = countGiven ? count : 200;
    measureOptions.verbose = options.verbose;
    const MRZMeasureResult r = MRZMeasure(f, measureOptions);
    printf("%s\n", MRZMeasureSummary(r).c_str());
    MRDTerminal();
    return 0;
  }
  if (!check.empty()) {
    MRZFont f(font);
    if (!f.ok()) {
      fprintf(stderr, "mrz-train: cannot open the font %s\n", font.c_str());
      return 1;
    }
    if (MRDInitialize(check.c_str()) != 0) {
      fprintf(stderr, "mrz-train: %s is no network file\n", check.c_str());
      return 1;
    }
    bool pass = true;
    for (int g = 0; g < 3; ++g) {
      const MRZCheckResult r = MRZCheck(f, g, count, count / 2);
      printf("group %d: vote %.4f on %d glyph boxes; networks", g, r.voteRight, r.glyphs);
      for (int k = 0; k < 5; ++k) printf(" %.4f", r.singleRight[k]);
      printf("; no character on %.4f of %d fragment boxes; degraded %.4f of %d\n", r.fragmentsZero, r.fragments,
             r.degradedRight, r.degraded);
      pass = pass && r.voteRight >= 0.998 && r.fragmentsZero >= 0.95;
      for (int k = 0; k < 5; ++k) pass = pass && r.singleRight[k] >= 0.99;
    }
    MRDTerminal();
    return pass ? 0 : 1;
  }
  if (file.empty()) return Usage();
  std::vector<uint8_t> bytes;
  if (slot >= 0) {
    MRZFont f(font);
    if (!f.ok() || slot >= MRD_NETWORK_COUNT) return Usage();
    bytes = MRZWriteRecord(MRZTrainNetwork(f, slot, options));
  } else {
    bytes = MRZTrainDatabase(font, threads, options);
  }
  if (bytes.empty() || !WriteFile(file, bytes)) {
    fprintf(stderr, "mrz-train: could not make %s\n", file.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%s: %zu bytes in %.1f s\n", file.c_str(), bytes.size(), seconds);
  return 0;
}
