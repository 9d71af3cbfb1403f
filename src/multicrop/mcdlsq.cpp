/*
 * mcdlsq.cpp - side line fit of the edge measurement
 *
 *   MCDLeastSquare            line through the points that keep the most
 *                             frequent step direction
 *   MCDChooseEdgeCoordinate   innermost of three values that agree with the
 *                             outermost within a tolerance
 *   MCDCompareDoubleAsc, MCDCompareIntAsc, MCDCompareIntDesc
 *
 * The fit does not trust every sample: a dog-ear, a torn corner or a shadow
 * bends a plain least-squares line. It counts the step directions between
 * neighbouring samples, keeps the samples that continue the most frequent
 * one, and fits those. At most 28 samples come in, so the sums stay small
 * integers; they are formed in 64 bits, which gives the same values.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "frame/log.h"
#include "multicrop/mcdedge.h"

namespace {

const char* const kFile = "MCDLeastSquare.c";
const char* const kIndent = "\t\t\t\t";

#define LSQ_LOG(fmt, ...)                                                  \
  do {                                                                     \
    if (nDebugLevel != 0) DebugLogPrintf(4, "", kIndent, fmt, __VA_ARGS__); \
  } while (0)

constexpr int kMaxPoints = 30;

/* Distance of (x, y) from a line that is neither vertical nor horizontal. */
double SlantDistance(double m, double b, double x, double y) {
  return std::fabs(m) < 1 ? std::fabs(m * x + b - y) : std::fabs((y - b) / m - x);
}

}  // namespace

int MCDCompareDoubleAsc(const void* a, const void* b) {
  const double d = *static_cast<const double*>(a) - *static_cast<const double*>(b);
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

int MCDCompareIntAsc(const void* a, const void* b) {
  const int d = static_cast<int>(static_cast<unsigned>(*static_cast<const int*>(a)) -
                                 static_cast<unsigned>(*static_cast<const int*>(b)));
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

int MCDCompareIntDesc(const void* a, const void* b) {
  const int d = static_cast<int>(static_cast<unsigned>(*static_cast<const int*>(a)) -
                                 static_cast<unsigned>(*static_cast<const int*>(b)));
  return d > 0 ? -1 : d < 0 ? 1 : 0;
}

int MCDChooseEdgeCoordinate(int a, int b, int c, int tol) {
  const int v[3] = {a, b, c};
  int M = a;
  if (b > M) M = b;
  if (c > M) M = c;
  int best = M;
  for (int x : v)
    if (static_cast<int64_t>(M) - x < tol && x < best) best = x;
  return best;
}

double MCDLeastSquare(const int* vec_x, const int* vec_y, int n, double* b, double* error, int* p1_x, int* p1_y,
                      int* p2_x, int* p2_y) {
  double bSpare = 0, eSpare = 0;
  int noCorner[4] = {0, 0, 0, 0};
  if (b == nullptr) b = &bSpare;
  if (error == nullptr) error = &eSpare;
  if (p1_x == nullptr || p1_y == nullptr || p2_x == nullptr || p2_y == nullptr) {
    p1_x = &noCorner[0];
    p1_y = &noCorner[1];
    p2_x = &noCorner[2];
    p2_y = &noCorner[3];
  }
  if (vec_x == nullptr || vec_y == nullptr || n < 0) n = 0;
  if (n > kMaxPoints) n = kMaxPoints;

  uint64_t t0 = 0;
  DebugGetTickMs(&t0);
  LSQ_LOG("\n   =>In %s <MCDLS> \n   [%s:%d]  \n", "MCDLeastSquare", kFile, __LINE__);

  /* 1. step directions in sampling order; the last entry stays 0 */
  double temp_m_2[kMaxPoints] = {};
  double temp_m[kMaxPoints] = {};
  for (int k = 0; k + 1 < n; ++k) {
    const int dx = vec_x[k + 1] - vec_x[k];
    temp_m_2[k] = dx == 0 ? 10000.0 : std::atan(static_cast<double>(vec_y[k + 1] - vec_y[k]) / dx);
    LSQ_LOG("\n   [%s:%d]\n   1\n   vec_x[%d]: %d \n   vec_y[%d]: %d \n   temp_m[%d]: %f \n   temp_m_2[%d]: %f \n",
            kFile, __LINE__, k, vec_x[k], k, vec_y[k], k, temp_m_2[k], k, temp_m_2[k]);
  }
  /* 2. sorted copy */
  for (int k = 0; k < n; ++k) temp_m[k] = temp_m_2[k];
  if (n > 1) std::qsort(temp_m, static_cast<size_t>(n), sizeof(double), MCDCompareDoubleAsc);

  /* 3. the most frequent direction; ties stay with the smaller one */
  int max_c = 1, run = 1;
  double max_m = 0;
  for (int k = 1; k < n; ++k) {
    run = temp_m[k] == temp_m[k - 1] ? run + 1 : 1;
    if (run > max_c) {
      max_c = run;
      max_m = temp_m[k];
    }
    LSQ_LOG("\n   [%s:%d]\n   2\n   temp_m[%d]: %f \n", kFile, __LINE__, k, temp_m[k]);
  }
  LSQ_LOG("\n   [%s:%d]\n   3\n   max_m: %f \n   max_c: %d \n", kFile, __LINE__, max_m, max_c);

  /* 4. the kept points */
  int new_vec_x[kMaxPoints] = {};
  int new_vec_y[kMaxPoints] = {};
  int e = 0;
  for (int k = 0; k < n; ++k) {
    bool keep;
    if (max_c <= 4)
      keep = true;
    else if (max_c <= 11)
      keep = max_m - 0.01 < temp_m_2[k] && temp_m_2[k] < max_m + 0.01;
    else
      keep = temp_m_2[k] == max_m;
    if (!keep) continue;
    new_vec_x[e] = vec_x[k];
    new_vec_y[e] = vec_y[k];
    ++e;
  }
  LSQ_LOG("\n   [%s:%d]\n   4\n   max_c: %d \n", kFile, __LINE__, e);

  double m;
  if (max_m == 0) {
    /* 5. horizontal */
    m = 0;
    *b = new_vec_y[1];
  } else {
    /* 6. least squares over the kept points */
    int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int k = 0; k < e; ++k) {
      sx += new_vec_x[k];
      sy += new_vec_y[k];
      sxx += static_cast<int64_t>(new_vec_x[k]) * new_vec_x[k];
      sxy += static_cast<int64_t>(new_vec_x[k]) * new_vec_y[k];
      LSQ_LOG("\n   [%s:%d]\n   5\n   new_vec_x[%d]: %d \n   new_vec_y[%d]: %d \n", kFile, __LINE__, k,
              new_vec_x[k], k, new_vec_y[k]);
    }
    const int64_t det = e * sxx - sx * sx;
    LSQ_LOG("\n   [%s:%d]\n   6\n   det: %d \n", kFile, __LINE__, static_cast<int>(det));
    if (det == 0) {
      if (sx == static_cast<int64_t>(e) * new_vec_x[3]) {
        m = 1000;
        *b = new_vec_x[3];
      } else {
        m = 0;
        *b = new_vec_y[1];
      }
    } else {
      m = static_cast<double>(e * sxy - sx * sy) / static_cast<double>(det);
      *b = static_cast<double>(sy / e) - m * static_cast<double>(sx / e);
      if (std::fabs(m) >= 160) {
        m = 1000;
        *b = new_vec_x[3];
      } else if (std::fabs(m) < 0.001) {
        m = 0;
        *b = new_vec_y[1];
      }
    }
  }
  LSQ_LOG("\n   [%s:%d]\n   7\n   m: %f \n   *b: %f \n", kFile, __LINE__, m, *b);

  /* 7. error of the kept points, with the penalty for few of them */
  double err = 0;
  for (int k = 0; k < e; ++k) {
    const double x = new_vec_x[k], y = new_vec_y[k];
    if (m == 1000)
      err += std::fabs(x - *b);
    else if (m == 0)
      err += std::fabs(y - *b);
    else
      err += SlantDistance(m, *b, x, y);
  }
  if (e <= 9) err += 15;
  *error = err;
  LSQ_LOG("\n   [%s:%d]\n   8\n   error: %f \n", kFile, __LINE__, err);

  /* 8. corners onto the first and last sample when those lie on the line */
  if ((*p1_x != 0 || *p1_y != 0 || *p2_x != 0 || *p2_y != 0) && std::fabs(m) > 0.0016 && m != 1000 && n > 0) {
    const double d1 = SlantDistance(m, *b, *p1_x, *p1_y);
    if (d1 > 1.7 && d1 < 10 && SlantDistance(m, *b, vec_x[0], vec_y[0]) < 1.7) {
      *p1_x = vec_x[0];
      *p1_y = vec_y[0];
    }
    const double d2 = SlantDistance(m, *b, *p2_x, *p2_y);
    if (d2 > 1.7 && d2 < 10 && SlantDistance(m, *b, vec_x[n - 1], vec_y[n - 1]) < 1.7) {
      *p2_x = vec_x[n - 1];
      *p2_y = vec_y[n - 1];
    }
  }

  LSQ_LOG("\n   <=Out %s <MCDLS> \n   [%s:%d]  \n", "MCDLeastSquare", kFile, __LINE__);
  if (nDebugLevel != 0) {
    uint64_t t1 = t0;
    DebugGetTickMs(&t1);
    DebugLogPrintf(0x80000000u, "", kIndent, "\n[%s:%d] Time=%ld ms\n", kFile, __LINE__,
                   static_cast<long>(t1 - t0));
  }
  return m;
}
