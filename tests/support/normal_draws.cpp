/*
 * normal_draws.cpp - Gaussian noise for generated pages, drawn fast
 *
 *   NormalDraws::operator()   one value
 *   NormalDraws::Fill         a run of values
 *   NormalDrawsFromSeed       the start of a seed's stream, kept
 *
 * The uniform in [0, 1) is (w0 + w1 * 2^32) / 2^64 of two engine words,
 * rounded to a double and kept below 1, taken straight to 2 u - 1; a pair
 * (x, y) in the unit disc gives y * m and then x * m, m = sqrt(-2 ln r2 /
 * r2): the standard library's steps, in its order, so every double is the
 * same.
 */
#include "support/normal_draws.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

/* 2 u - 1 of the uniform u = round(w0 + w1 * 2^32) / 2^64: the sum of the
 * two exact doubles rounds once, as the 64-bit word does, and the scalings
 * by powers of two are exact; u is kept below 1. */
inline double Signed(std::mt19937& rng) {
  const uint64_t lo = rng();
  const uint64_t word = lo | uint64_t(rng()) << 32;
  double scaled = double(word);
  if (scaled >= 18446744073709551616.0) scaled = std::nextafter(1.0, 0.0) * 18446744073709551616.0;
  return scaled * (1.0 / 9223372036854775808.0) - 1.0;
}

}  // namespace

__attribute__((flatten)) double NormalDraws::Standard(std::mt19937& rng) {
  if (savedAvailable_) {
    savedAvailable_ = false;
    return saved_;
  }
  double x, y, r2;
  do {
    x = Signed(rng);
    y = Signed(rng);
    r2 = x * x + y * y;
  } while (r2 > 1.0 || r2 == 0.0);
  const double mult = std::sqrt(-2 * std::log(r2) / r2);
  saved_ = x * mult;
  savedAvailable_ = true;
  return y * mult;
}

double NormalDraws::operator()(std::mt19937& rng) { return Standard(rng) * stddev_ + mean_; }

__attribute__((flatten)) void NormalDraws::Fill(std::mt19937& rng, double* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = Standard(rng) * stddev_ + mean_;
}

const double* NormalDrawsFromSeed(uint32_t seed, double mean, double stddev, size_t count) {
  struct Stream {
    uint32_t seed;
    double mean, stddev;
    std::mt19937 rng;
    NormalDraws draws;
    std::vector<double> values;
  };
  static std::mutex lock;
  static std::vector<Stream> streams;
  const std::lock_guard<std::mutex> hold(lock);
  Stream* s = nullptr;
  for (Stream& k : streams)
    if (k.seed == seed && k.mean == mean && k.stddev == stddev) s = &k;
  if (s == nullptr) {
    streams.push_back({seed, mean, stddev, std::mt19937(seed), NormalDraws(mean, stddev), {}});
    s = &streams.back();
  }
  if (s->values.size() < count) {
    const size_t have = s->values.size();
    s->values.resize(count);
    s->draws.Fill(s->rng, s->values.data() + have, count - have);
  }
  return s->values.data();
}
