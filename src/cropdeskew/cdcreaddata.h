/*
 * cdcreaddata.h - output window, output images and backing compensation
 *
 *   Window        cdcGetOutputImageSize
 *   Output        cdcGetOutputImage, cdcGetOutputImageWithBgSwitch
 *   Backing       cdcBgCompensation
 *
 * After a side's borders and angle are known, cdcGetOutputImageSize fixes the
 * crop window in the deskewed frame, the output size and orientation and the
 * rows the output still needs below the strip. The two output calls render
 * that window at full resolution from a virtual source (the carried rows
 * above the strip, the strip, the requested rows below it) reached through
 * row tables; the switch-background variant also paints the backing around
 * the document with the pad colour. cdcBgCompensation then lets the stored
 * backing value follow the backing seen just above the page.
 *
 * Results follow the engine: 1 done, 102 no usable document, 103 no usable
 * backing, -102 no output wanted, -2 wrong parameters, -7 no output size,
 * -9 out of memory.
 */
#ifndef OV_CROPDESKEW_CDCREADDATA_H
#define OV_CROPDESKEW_CDCREADDATA_H

#include "cropdeskew/cdcinfo.h"

int cdcGetOutputImageSize(int nIsRearSide, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                          CDCOutputInfo* pOut, int lOrientationAngle, int nWidth, int nHeight,
                          int* pnOutWidth, int* pnOutHeight);

int cdcGetOutputImage(CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                      CDCOutputInfo* pOut, unsigned char** pSrc, unsigned char* pDst,
                      int lBitsPerChannel, int nSrcChannels, int lSrcChannelSeq, int nDstChannels,
                      int lDstChannelSeq, int lSrcWidth, int lSrcHeight, int lSrcBytesPerLine,
                      int lDstBytesPerLine, unsigned char* pbyDstImagePadVal, int* pnDoPadDocBGColor,
                      unsigned char* pIRSrc, unsigned char* pIRDst, int lIRSrcBytesPerLine,
                      int lIRDstBytesPerLine, unsigned char* pbyIRDstImagePadVal);

int cdcGetOutputImageWithBgSwitch(CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                                  CDCOutputInfo* pOut, unsigned char** pSrc, unsigned char* pDst,
                                  int lBitsPerChannel, int nSrcChannels, int lSrcChannelSeq,
                                  int nDstChannels, int lDstChannelSeq, int lSrcWidth, int lSrcHeight,
                                  int lSrcBytesPerLine, int lDstBytesPerLine,
                                  unsigned char* pbyDstImagePadVal, int* pnDoPadDocBGColor,
                                  unsigned char* pIRSrc, unsigned char* pIRDst, int lIRSrcBytesPerLine,
                                  int lIRDstBytesPerLine, unsigned char* pbyIRDstImagePadVal);

int cdcBgCompensation(CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, unsigned char** pSrc,
                      int lBitsPerChannel, int nSrcChannels, int lSrcChannelSeq, int lSrcWidth,
                      int lSrcHeight, int lSrcBytesPerLine, unsigned char* pIRSrc,
                      int lIRSrcBytesPerLine);

#endif
