/*
 * cdcscanarea.h - scan-area detection of a whole page
 *
 *   cdcDetectScanAreaVertical     rows of uniform backing at the top or bottom
 *   cdcDetectScanAreaHorizontal   columns of uniform backing at the left or right
 *
 * In page mode a page may carry rows of bare backing around the scanned
 * area; the detection driver passes only the rows in between on.
 */
#ifndef OV_CROPDESKEW_CDCSCANAREA_H
#define OV_CROPDESKEW_CDCSCANAREA_H

/* Results: 1 done (found or not), 2 too small a page, -4 unsupported
 * pixel layout, -2 no output. On 2 and -4 the output holds the whole-page
 * answer (0 for a top or horizontal search, nHeight for a bottom search). */
int cdcDetectScanAreaVertical(unsigned char** ppRows, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                              int nHeight, int nBytesPerLine, int nFromTop, int nDoCheckUniform, int nMinHeight,
                              int* pnRow);

int cdcDetectScanAreaHorizontal(unsigned char** ppRows, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                                int nHeight, int nBytesPerLine, int nFromRight, int nMinWidth, int* pnWidth);

#endif
