/*
 * multiimage.h - images that one call makes and later calls hand out
 *
 *   Document store     MCD_NextIndex, MCDStoreRelease (with the MCD_ arrays
 *                      of the multi-crop module, multicrop/multicrop.h)
 *   Flatbed road       DeskewCropFlatbed (the flatbed road of INT_DeskewCrop)
 *   Open cover         INT_DeskewCrop_FB_NoUpperCover
 *   Pending list       ImageList, ImageListCount, MultiStreamReleaseList
 *                      (imagelist.cpp)
 *   Orchestration      INT_GetMultipleImage, MultiStreamProcess
 *
 * The store holds the documents of the last flatbed search that have not
 * been handed out; the pending list the images of the last MultiStream
 * call. Both are process-wide and unguarded: the application serialises
 * DeskewCrop, DeskewCrop_FB_NoUpperCover, GetMultipleImage and MultiStream
 * with every other export.
 */
#ifndef OV_API_MULTIIMAGE_H
#define OV_API_MULTIIMAGE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "orvane.h"

/* ---- document store ---- */

/* Index of the next document to hand out; 0 when the store is empty. */
extern int MCD_NextIndex;
/* Releases every image still held and the arrays; count and index 0. */
void MCDStoreRelease();

/* The flatbed road of INT_DeskewCrop (pSrc, pDes and pNi checked by the
 * caller). Releases what the store held first. The page's lines lie
 * InImage.BytesPerLine apart (packed when 0), or packed whatever the record
 * says when sourcePacked is set. A block given through ppReleaseAfterSearch
 * (may be null) is released (FreeMemoryInternal, handle nulled) as soon as
 * the search has returned. */
long DeskewCropFlatbed(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus,
                       unsigned char** ppReleaseAfterSearch = nullptr, bool sourcePacked = false);
/* The flatbed roads of SwitchBackground and of DeskewCropOnlyDetectAngle
 * (pSrc null: the bands). Both search through the store and leave it empty;
 * every array the search returned is released on every path. */
long SwitchBackgroundFlatbed(char* pSrc, char** pDes, NIDATA* pNi, long* pStatus);
long DetectAngleFlatbed(char* pSrc, long lBandCount, MULTIBANDIMAGE* pBands, MCDDetectResult* pTable, long capacity,
                        NIDATA* pNi, long* pStatus, time_t callTime);
/* File names of the detection upload for a call made at callTime: the local
 * time in asctime form with blanks and colons made "_", then
 * "_OVDCODALOG.txt" (table), "_OVDCODANI.txt" (record) and "_OVDCODAIMG"
 * (image); the fixed names without the time when the text is longer than 49
 * characters or the time cannot be written. */
constexpr size_t kDetectUploadNameMax = 80;
struct DetectUploadNames {
  char table[kDetectUploadNameMax];
  char record[kDetectUploadNameMax];
  char image[kDetectUploadNameMax];
};
void DetectUploadNamesFor(time_t callTime, DetectUploadNames* pNames);
long INT_DeskewCrop_FB_NoUpperCover(char* pSrc, char* pSrcDark, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                                    unsigned long ulReserved, long* pStatus);

/* ---- pending image list ---- */

struct ImageList {
  unsigned char* buffer = nullptr; /* AllocateMemory */
  uint32_t width = 0;              /* pixels */
  uint32_t height = 0;             /* lines */
  uint32_t bytesPerLine = 0;
  uint8_t kind = 0;                /* 2 gray, 1 black and white */
  bool coded = false;              /* the buffer holds G4 code (or a G4 TIFF file) */
  uint64_t codedSize = 0;          /* its bytes */
  ImageList* next = nullptr;
  ImageList* previous = nullptr;
};

extern int32_t ImageListCount;
/* Head of the list (null when empty). */
ImageList* ImageListHead();
void ImageListAppend(ImageList* entry);
void ImageListUnlink(ImageList* entry);
/* Releases the entry's buffer and the entry (unlinked). */
void ImageListDestroy(ImageList* entry);
/* Releases every entry and its buffer; the list is empty, its count 0. */
void MultiStreamReleaseList();

long INT_GetMultipleImage(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus);
long MultiStreamProcess(char* pSrc, unsigned long ulReserved, NIDATA* pNi, long* pStatus);

#endif
