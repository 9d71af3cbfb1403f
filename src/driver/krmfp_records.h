/*
 * krmfp_records.h - wire records of the scanner command protocol
 *
 *   Blocks        KRMFP_Command (64 bytes), KRMFP_Status (32 bytes)
 *   Scan          KRMFP_ScanWindow (64), KR_TuneScanSet (8), KRMFP_MediaStatus (16)
 *   Raw data      KRMFP_RawParameter (32), KRMFP_RawFormat (38)
 *   Flash, panel  KRMFP_FlashRAMOpParam (64), KRMFP_PanelInfo (40)
 *                 (KRMFP_FlashRAMInformation and KRMFP_BackupInfo, which the
 *                 application sees too, are in scandrv.h)
 *
 * All records are packed and little-endian, as they travel over USB.
 */
#ifndef SCANDRV_KRMFP_RECORDS_H
#define SCANDRV_KRMFP_RECORDS_H

#include <cstddef>

#include "driver/krtypes.h"

/* Fixes the byte layout of what the driver and the scanner exchange. A command announces its
   payload size and carries a check code, a status block returns a status code beside the same two
   fields, and the other records are payloads of single operations. The asserts at the end pin the
   sizes and chosen offsets, so an edit that moves a checked field stops the build. */
#define KRMFP_IDCODE "#QUOX123"
#define KRMFP_STATUS_ID "QUOX"

#pragma pack(push, 1)

struct KRMFP_Command {
  /* The eight characters of KRMFP_IDCODE fill this field and leave no room for a terminating zero,
     so it has to be handled by length, not as a C string. */
  char IDCode[8];
  QWORD DataSize;
  DWORD CheckCode;
  WORD OPCode;
  WORD Class;
  WORD ReTryCount;
  BYTE Reserved[38];
};

struct KRMFP_Status {
  char ID[4];
  DWORD StatusCode;
  QWORD DataSize;
  DWORD CheckCode;
  BYTE Reserved[12];
};

struct KRMFP_ScanWindow {
  WORD XRes;
  WORD YRes;
  DWORD XStart;
  DWORD YStart;
  DWORD Width;
  DWORD Length;
  DWORD MaxPaperLength;
  WORD ImageSource;
  WORD ImageMode;
  WORD ADFCapability;
  BYTE CompressType;
  BYTE PagesPerJob;
  /* The named fields take 32 bytes; a new one must be taken out of this reserve to keep the record
     at 64. */
  BYTE Reserved[32];
};

struct KR_TuneScanSet {
  WORD HeadLength;
  WORD TailLength;
  WORD LeftLength;
  WORD RightLength;
};

struct KRMFP_MediaStatus {
  BYTE byADFStatus; /* bit 0: paper in the feeder */
  BYTE Reserved[15];
};

struct KRMFP_RawParameter {
  WORD LineNumber;
  WORD Resolution;
  WORD ScanMode;
  WORD ScanSource;
  BYTE RExposure, GExposure, BExposure, TrueGrayExposure;
  BYTE RGain, GGain, BGain, TrueGrayGain;
  BYTE Shading;
  BYTE Flag;
  /* Sits at offset 18, not a multiple of four; without the packing, two padding bytes would land
     here and the record would outgrow its 32 bytes. */
  int32_t CarriageSteps;
  BYTE Reserved[10];
};

/* Nineteen WORDs, 7 + 4 + 4 + 4, make up the 38 bytes asserted below, with no reserve to absorb a
   new field. */
struct KRMFP_RawFormat {
  WORD PixelPerLine, LineCount, BitsPerPixel, FirstEffPixel, LastEffPixel, SideEdgePixel, Ability;
  WORD RShading, GShading, BShading, TrueGrayShading;
  WORD RDarkShading, GDarkShading, BDarkShading, TrueGrayDarkShading;
  WORD RGain, GGain, BGain, TrueGrayGain;
};

struct KRMFP_FlashRAMOpParam {
  DWORD dwAddress;
  BYTE Reserved[60];
};


struct KRMFP_PanelInfo {
  DWORD Word[10];
};


#pragma pack(pop)

static_assert(sizeof(KRMFP_Command) == 64 && offsetof(KRMFP_Command, DataSize) == 8 &&
              offsetof(KRMFP_Command, CheckCode) == 16 && offsetof(KRMFP_Command, OPCode) == 20 &&
              offsetof(KRMFP_Command, Class) == 22 && offsetof(KRMFP_Command, ReTryCount) == 24);
static_assert(sizeof(KRMFP_Status) == 32 && offsetof(KRMFP_Status, StatusCode) == 4 &&
              offsetof(KRMFP_Status, DataSize) == 8 && offsetof(KRMFP_Status, CheckCode) == 16);
static_assert(sizeof(KRMFP_ScanWindow) == 64 && offsetof(KRMFP_ScanWindow, Width) == 12 &&
              offsetof(KRMFP_ScanWindow, MaxPaperLength) == 20 &&
              offsetof(KRMFP_ScanWindow, ImageSource) == 24 && offsetof(KRMFP_ScanWindow, ImageMode) == 26 &&
              offsetof(KRMFP_ScanWindow, ADFCapability) == 28 &&
              offsetof(KRMFP_ScanWindow, CompressType) == 30 && offsetof(KRMFP_ScanWindow, PagesPerJob) == 31);
static_assert(sizeof(KR_TuneScanSet) == 8 && sizeof(KRMFP_MediaStatus) == 16);
static_assert(sizeof(KRMFP_RawParameter) == 32 && offsetof(KRMFP_RawParameter, Shading) == 16 &&
              offsetof(KRMFP_RawParameter, CarriageSteps) == 18);
static_assert(sizeof(KRMFP_RawFormat) == 38);
static_assert(sizeof(KRMFP_FlashRAMOpParam) == 64);
static_assert(sizeof(KRMFP_PanelInfo) == 40);

#endif /* SCANDRV_KRMFP_RECORDS_H */
