/*
 * cdcdetectonly.h - detection of a whole page without its image
 *
 *   Entry    cdcCropDeskewInfo_2D, cdcCropDeskewInfo
 *   Run      OVCropDeskewInfo_2D, OVCropDeskewInfo
 *
 * The strip protocol run once on a complete page in page mode, measuring
 * the backing anew: skew angle, origin and output size of the document,
 * detected document type, bad sensor columns and, on request, cut corners
 * (for which an output image is drawn and dropped). The run restores the
 * engine's default backing settings and resets the current context
 * afterwards, so it leaves no state behind; it only reads the strip
 * protocol's side-processed flags to choose the side.
 */
#ifndef OV_CROPDESKEW_CDCDETECTONLY_H
#define OV_CROPDESKEW_CDCDETECTONLY_H

#include "cropdeskew/cdccontext.h"

long cdcCropDeskewInfo_2D(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                          long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                          long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                          unsigned char** pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                          long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                          unsigned char* pIRImage, long lIRBytesPerLine, long* plBadPixelsCount,
                          long* plDetectedDocType, float* pfSkewedAngle, long* plOriginX, long* plOriginY,
                          long* plDstWidth, long* plDstHeight, long* plHaveCorners, long* plStatus);

long cdcCropDeskewInfo(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                       long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                       long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                       unsigned char* pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                       unsigned char* pIRImage, long lIRBytesPerLine, long* plBadPixelsCount, long* plDetectedDocType,
                       float* pfSkewedAngle, long* plOriginX, long* plOriginY, long* plDstWidth, long* plDstHeight,
                       long* plHaveCorners, long* plStatus);

int OVCropDeskewInfo_2D(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                        long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                        long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                        unsigned char** pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                        long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                        unsigned char* pIRImage, long lIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo,
                        long* plDetectedDocType, float* pfSkewedAngle, long* plOriginX, long* plOriginY,
                        long* plDstWidth, long* plDstHeight, long* plHaveCorners);

int OVCropDeskewInfo(long lCarrierSheet, long lIsDummyImage, long lEnableBGColor, long lBGColor,
                     long lEnableBGLumDiff, long lBGLumDiff, long lUserDefinedBGColor, long lNonuniformBlackBG,
                     long lDoDetectBGOnBottomOnly, long lDoDetectCutCorners, long lDoFillBadPixels,
                     unsigned char* pSrcImage, long lDepth, long nChannels, long lChannelSeq, long lSrcWidth,
                     long lSrcHeight, long lSrcBytesPerLine, long lSrcResolutionX, long lSrcResolutionY,
                     unsigned char* pIRImage, long lIRBytesPerLine, CDCBadPixelInfo* pBadPixelInfo,
                     long* plDetectedDocType, float* pfSkewedAngle, long* plOriginX, long* plOriginY,
                     long* plDstWidth, long* plDstHeight, long* plHaveCorners);

#endif
