/*
 * aotypewriter.cpp - typewritten tiles as the orientation engine maps them
 *
 *   kAOTypewriterFaces, AOTypewriterMap, AOTypewriterJobs, AOTypewriterTiles
 *
 * The wear grows with the resolution as on a page: the type bars' jitter,
 * the spread of a hard strike and the ribbon's specks are scaled by the
 * resolution over 300 dpi, the blur is doubled from 600 dpi on.
 */
#include "aotypewriter.h"

#include <atomic>
#include <thread>

#include "aoglyph.h"
#include "orientation/aoengine.h"

// Renders small Latin typewriter pages, wears them, and reduces them to black-and-white tiles that
// are handed to a callback in the turns the orientation engine accepts. AOTypewriterTiles lists
// every combination of face, pitch, resolution and strike up front, then worker threads draw jobs
// from that list and call AOTypewriterMap for each. Job numbers run up to the total given by
// AOTypewriterJobs, so its product and the nested loops must change together.
const char* const kAOTypewriterFaces[3] = {
    "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf"};
const char* const kAOSansTypewriterFace = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

AOGrayPage AOTypewriterMap(const char* face, bool elite, bool hard, int dpi, unsigned seed, int faceIndex) {
  const int scale = dpi / 300 > 1 ? dpi / 300 : 1;
  // Rounds to the nearest multiple of 300 where scale rounds down: 450 dpi gives x = 2 but scale =
  // 1.
  const int x = (dpi + 150) / 300;
  AOPageStyle style;
  style.inkLow = hard ? 185 : 160;
  style.inkHigh = 235;
  style.jitter = x;
  style.seed = seed;
  // Size and pitch go together: a face 0.6 em wide advances 6 pt at 10 pt, 12 to the inch, and 7.2
  // pt at 12 pt, 10 to the inch.
  style.pitch = elite ? 12 : 10;
  style.lineInches = 1.0 / 6;
  AODegrade wear;
  wear.ink = hard ? 245 : 215;
  wear.paper = 250;
  wear.spread = hard ? x : 0;
  wear.breaks = hard ? 0 : 40;
  wear.speckScale = x;
  wear.blur = dpi >= 600 ? 2 : 1;
  wear.noise = hard ? 10 : 16;
  wear.seed = seed + 100;
  // The side grows with scale so that about AO_MAP_SIZE pixels remain after the reduction; at 600
  // dpi twice as many are drawn and every second one is kept.
  const double inches = static_cast<double>(AO_MAP_SIZE) * scale / dpi;
  const AOGrayPage scan =
      AODegradePage(AOScriptPage(face, faceIndex, AO_LATIN, elite ? 10.0 : 12.0, dpi, inches, inches, style), wear);
  AOGrayPage page;
  // A scan too small for 3 by 3 pixels yields an empty page, which AOTypewriterTiles skips.
  if (scan.width < 3 * scale || scan.height < 3 * scale) return page;
  page.width = scan.width / scale;
  page.height = scan.height / scale;
  page.pixels.resize(static_cast<size_t>(page.width) * page.height);
  for (int y = 0; y < page.height; ++y)
    for (int px = 0; px < page.width; ++px)
      page.pixels[static_cast<size_t>(y) * page.width + px] =
          scan.pixels[static_cast<size_t>(y) * scale * scan.width + static_cast<size_t>(px) * scale] >= 128 ? 255 : 0;
  return page;
}

size_t AOTypewriterJobs(const std::vector<int>& dpis, int count, bool sans) {
  // Two resolutions with count 5 and no sans give 3 * 2 * 2 * 2 * 5 = 120 jobs.
  return (sans ? 4 : 3) * 2 * dpis.size() * 2 * static_cast<size_t>(count > 0 ? count : 0);
}

void AOTypewriterTiles(const std::vector<int>& dpis, int count, unsigned seed, int threads,
                       const std::function<void(size_t, int, int, const std::vector<uint8_t>&)>& take, bool sans) {
  struct Job {
    const char* face;
    int index;
    bool elite, hard;
    int dpi;
    unsigned seed;
  };
  std::vector<std::pair<const char*, int>> faces;
  for (const char* face : kAOTypewriterFaces) faces.emplace_back(face, 0);
  // Appended last, so the other faces keep their job numbers and seeds.
  if (sans) faces.emplace_back(kAOSansTypewriterFace, kAOSansTypewriterIndex);
  std::vector<Job> jobs;
  for (const auto& [face, index] : faces)
    for (const bool elite : {false, true})
      for (const int dpi : dpis)
        for (const bool hard : {false, true})
          for (int tile = 0; tile < count; ++tile) jobs.push_back({face, index, elite, hard, dpi, seed++});
  // Seeds are fixed before the threads start, so only the order of the calls depends on the thread
  // count.
  std::atomic<size_t> next{0};
  auto work = [&]() {
    // Reused for every turn and job of a thread, so take must copy what it keeps; it is also
    // called from several threads at once without a lock.
    std::vector<uint8_t> map;
    for (size_t i = next++; i < jobs.size(); i = next++) {
      const Job& j = jobs[i];
      const AOGrayPage page = AOTypewriterMap(j.face, j.elite, j.hard, j.dpi, j.seed, j.index);
      if (page.pixels.empty()) continue;
      for (int q = 0; q < 4; ++q)
        if (AOTurnedPageMap(page, q, &map)) take(i, j.dpi, q, map);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < (threads > 0 ? threads : 1); ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
}
