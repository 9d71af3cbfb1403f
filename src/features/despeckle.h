/*
 * despeckle.h - removal of isolated specks from black-and-white pages
 *
 *   Despeckle     clear 0 pixels with few 0 pixels around them
 *
 * Pages are packed 1-bit rows of ceil(Width / 8) bytes without gaps, most
 * significant bit first, 0 = black. Results: 0 done, -2 wrong parameters or
 * no memory, -4 format letter other than 'b'.
 */
#ifndef OV_FEATURES_DESPECKLE_H
#define OV_FEATURES_DESPECKLE_H

int Despeckle(char* pSrc, char** pDes, unsigned Width, unsigned Height, unsigned windowSize, unsigned countThreshold,
              char format, int polarity);

#endif
