// MCDDetectEdgePartition on an A5 document and an ID-1 card turned 7° on
// black-backed A4 pages at 300 and 600 dpi (the inputs built once: page
// reduced to 100 dpi, marked, the outer contour labelled), one thread and
// all cores; OpenCV threshold + findContours + minAreaRect on the same page.
// The measurement's marker lines go to /dev/null, the report to the
// terminal.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "multicrop/mcdedge.h"
#include "support/flatbed_page.h"

namespace {

// Prepares what the edge measurement expects, a labelled outer contour on a reduced page with its
// bounding box, and times MCDDetectEdgePartition on it. Get() builds these inputs once per
// resolution and document and caches them. The OpenCV benchmark uses only the full-size page from
// the same inputs and does thresholding and contour search inside its loop, so its time covers
// steps that Edge has already behind it. Both report the angle found in the last iteration, as a
// check on the result.
struct Inputs {
  FlatbedPage page;
  int W = 0, H = 0;
  std::vector<uint8_t> label;
  int box[4] = {}; /* min_x, max_x, min_y, max_y */
  double ratio = 1;
};

const Inputs& Get(int dpi, bool card) {
  static std::map<int, Inputs> cache;
  const int key = dpi * 2 + (card ? 1 : 0);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // Creates the entry inside the map and fills it in place. Map references stay valid when other
  // entries are added, so callers may keep theirs.
  Inputs& in = cache[key];
  FlatbedSpec s;
  s.dpi = dpi;
  FlatbedDoc d;
  d.kind = card ? FlatbedDocKind::Card : FlatbedDocKind::Text;
  d.wIn = card ? 3.370 : 5.83, d.hIn = card ? 2.125 : 8.27;
  d.angleDeg = 7;
  s.docs.push_back(d);
  in.page = MakeFlatbedPage(s);
  in.ratio = dpi / 100.0;
  const int sw = static_cast<int>(std::ceil(in.page.w / in.ratio)), sh = static_cast<int>(std::ceil(in.page.h / in.ratio));
  cv::Mat full(in.page.h, in.page.w, CV_8UC1, in.page.px.data()), scaled;
  cv::resize(full, scaled, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
  // A view into the reduced page without its outer 8 pixels, not a copy.
  cv::Mat area = scaled(cv::Rect(8, 8, sw - 16, sh - 16));
  // The extra pixel of zeros on each side keeps a document that reaches the trimmed border closed
  // off, so its contour can run all around.
  cv::Mat marked(area.rows + 2, area.cols + 2, CV_8UC1, cv::Scalar(0));
  // The view has exactly the size and type of area, so threshold writes through it into marked;
  // with any mismatch OpenCV would allocate a new image and marked would stay black.
  cv::Mat inner = marked(cv::Rect(1, 1, area.cols, area.rows));
  cv::threshold(area, inner, in.page.backing + 15, 255, cv::THRESH_BINARY);
  std::vector<std::vector<cv::Point>> contours;
  // CHAIN_APPROX_NONE keeps each contour pixel. The label map is drawn from these points alone, so
  // a shortened chain would leave gaps in the outline.
  cv::findContours(marked.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  // Picks the contour with the largest area, so specks do not win. At least one contour must
  // exist, because index 0 is read even if the loop never runs.
  size_t best = 0;
  for (size_t i = 1; i < contours.size(); ++i)
    if (cv::contourArea(contours[i]) > cv::contourArea(contours[best])) best = i;
  in.W = marked.cols, in.H = marked.rows;
  // 255 marks everything that is not contour; the chosen contour gets label 1.
  in.label.assign(static_cast<size_t>(in.W) * in.H, 255);
  for (const cv::Point& p : contours[best]) in.label[static_cast<size_t>(p.y) * in.W + p.x] = 1;
  const cv::Rect r = cv::boundingRect(contours[best]);
  // The maxima are inclusive: a box at x = 10 with width 5 ends at 14.
  in.box[0] = r.x, in.box[1] = r.x + r.width - 1, in.box[2] = r.y, in.box[3] = r.y + r.height - 1;
  return in;
}

void Edge(benchmark::State& state, bool card) {
  const int dpi = static_cast<int>(state.range(0));
  const int threads = state.range(1) ? omp_get_num_procs() : 1;
  omp_set_num_threads(threads);
  const Inputs& in = Get(dpi, card);
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  int areaColor = 1, sx, sy, ex, ey;
  double theta, px[4], py[4], slope[4], icpt[4];
  for (auto _ : state) {
    // The call takes the box by address, so each iteration passes new copies and the cached box
    // stays as built.
    int minx = in.box[0], maxx = in.box[1], miny = in.box[2], maxy = in.box[3];
    theta = 0;
    const int rc = MCDDetectEdgePartition(
        in.label.data(), in.W, in.H, &maxx, &maxy, &minx, &miny, 0, in.ratio, in.ratio, 8, 8, 8, 8, &areaColor, &theta,
        px, py, &sx, &sy, &ex, &ey, slope, icpt, 0, static_cast<uint16_t>(dpi), static_cast<uint16_t>(dpi),
        in.page.px.data(), in.page.w, in.page.h, 0, 0, 2, 0, in.page.backing + 15, 0, &ni, 0, 0, 0);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(theta);
  }
  state.counters["angle_deg"] = theta * 180 / 3.141592653589793;
  state.counters["threads"] = threads;
}

void OpenCv(benchmark::State& state, bool card) {
  const int dpi = static_cast<int>(state.range(0));
  cv::setNumThreads(state.range(1) ? omp_get_num_procs() : 1);
  const Inputs& in = Get(dpi, card);
  cv::Mat g(in.page.h, in.page.w, CV_8UC1, const_cast<uint8_t*>(in.page.px.data()));
  cv::RotatedRect r;
  for (auto _ : state) {
    cv::Mat bin;
    cv::threshold(g, bin, in.page.backing + 15, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bin, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // Here the contour with the most points wins, not the one with the largest area as in Get().
    size_t best = 0;
    for (size_t i = 1; i < contours.size(); ++i)
      if (contours[i].size() > contours[best].size()) best = i;
    r = cv::minAreaRect(contours[best]);
    benchmark::DoNotOptimize(r);
  }
  // Already in degrees, and in the convention of minAreaRect, so it need not equal the number Edge
  // reports for the same page.
  state.counters["angle_deg"] = r.angle;
  cv::setNumThreads(-1);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int all : {0, 1}) b->Args({dpi, all});
  b->ArgNames({"dpi", "all_cores"})->Unit(benchmark::kMillisecond);
}

// The last argument is the card flag: false gives the A5 text page, true the ID-1 card.
BENCHMARK_CAPTURE(Edge, a5, false)->Apply(Args);
BENCHMARK_CAPTURE(Edge, id1, true)->Apply(Args);
BENCHMARK_CAPTURE(OpenCv, a5, false)->Apply(Args);
BENCHMARK_CAPTURE(OpenCv, id1, true)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
  /* the report keeps the terminal; the measurement's marker lines do not */
  const int terminal = dup(STDOUT_FILENO);
  // Text still buffered must go out while stdout is the terminal; the duplicate descriptor must
  // likewise be taken before freopen closes the original.
  std::fflush(stdout);
  std::freopen("/dev/null", "w", stdout);
  // Opening the duplicate through /dev/fd gives the reporter a stream to the old output, while
  // printf output from the measurement goes to /dev/null.
  std::ofstream out("/dev/fd/" + std::to_string(terminal));
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
