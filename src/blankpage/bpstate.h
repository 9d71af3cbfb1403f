/*
 * bpstate.h - blank-page module state, content box and background level
 *
 *   Module state     background_value, DefThreshold, G4Size, ground_level,
 *                    istr, iend, jstr, jend, legacy_page_count
 *   Setters          BackgroundColor, DoG4Processing, ChangeThreshold
 *   Content box      crop, crop2D
 *   Background       find_ground
 *   Rounding         BPRoundHalfUp
 *
 * The state serves the customer-model (legacy) method and its transition
 * criteria. It lives for the whole process: nothing but the writes named
 * here change it, not even the library's initialisation or termination.
 */
#ifndef OV_BLANKPAGE_BPSTATE_H
#define OV_BLANKPAGE_BPSTATE_H

#include <cstdint>

extern int32_t background_value;   /* 255 */
extern double DefThreshold;        /* 0.01 */
extern uint64_t G4Size;            /* 0, kept and never used */
extern int32_t ground_level;       /* 0; -1 when no level was found */
extern int64_t istr, iend, jstr, jend;
extern int32_t legacy_page_count;

void BackgroundColor(uint32_t value);
void DoG4Processing(uint64_t g4Size);
void ChangeThreshold(double value);

/* Content box of an 8-bit (mode 8) or 24-bit (mode 24) packed image from
 * step1 sampled rows and columns: 1, or 2 when memory runs out. */
int crop(const uint8_t* image, uint64_t w, uint64_t h, int resolution, int mode, int step1);
/* The same for an 8-bit image given by row pointers. */
int crop2D(const uint8_t* const* rows, uint64_t w, uint64_t h, int resolution, int step1);

/* Background level 0..255 of a packed 8-bit or 24-bit image, or -1. */
int find_ground(const uint8_t* image, uint64_t width, uint64_t high, int mode, uint64_t* trimmedHigh,
                uint8_t* ground_width);

int BPRoundHalfUp(double x);

#endif
