/*
 * jpegcrop.h - drivers of the JPEG crop exports
 *
 *   jpgOVJpegCrop        one whole page (JPEG stream or raw pixels): handed
 *                        through, cropped and deskewed by the crop-and-deskew
 *                        exports, or cropped without rotation in the JPEG
 *                        domain
 *   jpgOVJpegCropStrip   the page collected under a JpegCrop id: whole when
 *                        it can be, else one output strip per call
 *   jpgOVCarriedRequestLines   the request lines carried per id and side
 *
 * The drivers call exports and the INT_ layer back, so they live in the
 * export layer. Both leave OVJPGImageId as they found it, except when a
 * result is fed back as the id's new input.
 */
#ifndef OV_API_JPEGCROP_H
#define OV_API_JPEGCROP_H

#include "orvane.h"

long jpgOVJpegCrop(unsigned long lDoSetLongPage, unsigned long lIsContScan, unsigned long lDoDirectJpegOutput,
                   const char* pSrc, unsigned long ulSrcJFIFSize, const char* pSrcRequest,
                   unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines, char** pDes,
                   unsigned long* pulDesJFIFSize, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus);

long jpgOVJpegCropStrip(unsigned long lDoSetLongPage, unsigned long lIsContScan, const char* pSrcRequest,
                        unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines, char** pDes,
                        unsigned long* pulDesJFIFSize, long* plDesStripHeight, NIDATA* pNi, DOCINFO* pDocInfo,
                        long* pStatus);

/* The carried count of an id (0-8) and side (0 front, 1 rear); 0 otherwise. */
long jpgOVCarriedRequestLines(int nId, int nRear);

#endif
