/*
 * normal_draws.h - Gaussian noise for generated pages, drawn fast
 *
 *   NormalDraws         the draws of std::normal_distribution<double> over a
 *                       std::mt19937, value for value: one at a time or a
 *                       run of them into a buffer
 *   NormalDrawsFromSeed the first values of a fresh engine of a seed, kept
 *                       for the program and lengthened as asked (pages that
 *                       each take the start of the same stream draw it once)
 *
 * The pages' noise is most of what a noisy-page test spends: the standard
 * distribution reaches the engine through three calls a value, which the
 * test programs (built at -O1, and under the sanitizers) do not inline.
 * Here the same method (the polar method, the second value of a pair kept
 * for the next draw; a uniform made of two 32-bit words) runs in one
 * function compiled optimised and without instrumentation, so a page gets
 * the very same bytes for the same seed.
 */
#ifndef OV_TESTS_SUPPORT_NORMAL_DRAWS_H
#define OV_TESTS_SUPPORT_NORMAL_DRAWS_H

#include <cstddef>
#include <cstdint>
#include <random>

class NormalDraws {
 public:
  NormalDraws(double mean, double stddev) : mean_(mean), stddev_(stddev) {}
  /* The next value, as std::normal_distribution<double>(mean, stddev)(rng). */
  double operator()(std::mt19937& rng);
  /* The next n values into out. */
  void Fill(std::mt19937& rng, double* out, size_t n);

 private:
  double Standard(std::mt19937& rng);
  double mean_, stddev_;
  double saved_ = 0;
  bool savedAvailable_ = false;
};

/* The first count values of NormalDraws(mean, stddev) over
 * std::mt19937(seed); the pointer holds until the next call. */
const double* NormalDrawsFromSeed(uint32_t seed, double mean, double stddev, size_t count);

#endif
