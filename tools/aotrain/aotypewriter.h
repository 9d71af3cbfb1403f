/*
 * aotypewriter.h - typewritten tiles as the orientation engine maps them
 *
 *   kAOTypewriterFaces  the trainers' typewriter faces (FreeMono, Liberation
 *                       Mono, TeX Gyre Cursor)
 *   AOTypewriterMap     one tile of a typewritten page, scanned in black and
 *                       white and mapped as the engine maps it
 *   AOTypewriterTiles   every kind of such tile in four turns, in threads
 *
 * Shared by the shape-model and the contour-template trainers, so that both
 * meet the same material: what the engine's tiles make of struck letters
 * (neighbours joined by a hard strike, pieces of worn ones, a map cell of
 * s = dpi / 300 page pixels).
 */
#ifndef OV_AOTRAIN_AOTYPEWRITER_H
#define OV_AOTRAIN_AOTYPEWRITER_H

#include <cstddef>
#include <functional>
#include <vector>

#include "aopage.h"

extern const char* const kAOTypewriterFaces[3];

/* A sans-serif monospace face (the Latin of Noto Sans Mono CJK, face 5 of
 * its collection), a kind the three above lack: plain strokes without
 * serifs, whose u, n and m turned by a quarter read as other letters. */
extern const char* const kAOSansTypewriterFace;
const int kAOSansTypewriterIndex = 5;

/* Pica (12 pt, 10 characters to the inch) or elite (10 pt, 12 to the inch)
 * at six lines to the inch, unevenly struck; hard: the ink spread into the
 * counters by a pixel per 300 dpi, else typed with a worn ribbon (broken
 * strokes); blurred and noisy, thresholded at 128 and mapped as the engine
 * maps a scan at dpi (every s-th pixel, s = dpi / 300, at least 1): a tile
 * of the engine's map size in cells, 0 ink, 255 paper.
 * Empty when the page came out too small. Deterministic for a seed. */
AOGrayPage AOTypewriterMap(const char* face, bool elite, bool hard, int dpi, unsigned seed, int faceIndex = 0);

/* Every kind of tile, in this order: the three faces (and with sans the
 * sans-serif face last), pica and elite, each resolution of dpis, worn and
 * hard, `count` tiles of each, seeded from `seed` on; each turned clockwise
 * by 0..3 quarters and drawn into the engine's binary map (text 255).
 * take(job, dpi, quarter, map) is called for every map, from `threads`
 * threads, all calls of one job from one thread; job is the index in that
 * order, below AOTypewriterJobs. */
size_t AOTypewriterJobs(const std::vector<int>& dpis, int count, bool sans = false);
void AOTypewriterTiles(const std::vector<int>& dpis, int count, unsigned seed, int threads,
                       const std::function<void(size_t, int, int, const std::vector<uint8_t>&)>& take,
                       bool sans = false);

#endif
