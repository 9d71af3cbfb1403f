/*
 * aotypewriter.h - typewritten tiles as the orientation engine maps them
 *
 *   kAOTypewriterFaces  the trainers' typewriter faces (FreeMono, Liberation
 *                       Mono, TeX Gyre Cursor)
 *   AOTypewriterMap     one tile of a typewritten page, scanned in black and
 *                       white and mapped as the engine maps it
 *
 * Shared by the shape-model and the contour-template trainers, so that both
 * meet the same material: what the engine's tiles make of struck letters
 * (neighbours joined by a hard strike, pieces of worn ones, a map cell of
 * s = dpi / 300 page pixels).
 */
#ifndef OV_AOTRAIN_AOTYPEWRITER_H
#define OV_AOTRAIN_AOTYPEWRITER_H

#include "aopage.h"

extern const char* const kAOTypewriterFaces[3];

/* Pica (12 pt, 10 characters to the inch) or elite (10 pt, 12 to the inch)
 * at six lines to the inch, unevenly struck; hard: the ink spread into the
 * counters by a pixel per 300 dpi, else typed with a worn ribbon (broken
 * strokes); blurred and noisy, thresholded at 128 and mapped as the engine
 * maps a scan at dpi (every s-th pixel, s = dpi / 300, at least 1): a tile
 * of the engine's map size in cells, 0 ink, 255 paper.
 * Empty when the page came out too small. Deterministic for a seed. */
AOGrayPage AOTypewriterMap(const char* face, bool elite, bool hard, int dpi, unsigned seed);

#endif
