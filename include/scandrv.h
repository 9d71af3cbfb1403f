/*
 * scandrv.h - public interface of the scanner driver libscandrv.so
 *
 *   Windows-style types   BOOL, BYTE, WORD, DWORD
 *   Records               SCANPARAMETER, SCANNERABILITY, SCANNERABILITYEX, IO_STATUS, NVMDATA, ...
 *   Exported functions    InitializeDriver ... TerminateDriver, scan jobs, maintenance
 *
 * Every exported function returns TRUE or FALSE; after FALSE, GetLastStatusCode
 * tells why. Records are packed and little-endian.
 */
#ifndef SCANDRV_H
#define SCANDRV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the symbol visible in the shared library even when it is built with hidden visibility as
   the default. Code inside the library that lacks this mark can then stay private. */
#define SCANDRV_API __attribute__((visibility("default")))
#ifndef WINAPI
#define WINAPI
#endif

/* An int, so it takes 4 bytes rather than the one byte of a C++ bool. Callers should test it for
   zero or non-zero. */
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
/* Fixed at 32 bits on purpose of the layout: unsigned long has 8 bytes on 64-bit Linux and would
   shift the fields of the packed records below. */
typedef uint32_t DWORD;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef void* LPVOID;
#ifndef TRUE
/* Defined only if no earlier header has done so, which avoids a redefinition when another library
   brings its own TRUE. */
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#pragma pack(push, 1)

/* ==== Records ==== */

/* What the scanner can do, short form (44 bytes). */
typedef struct SCANNERABILITY {
  char Model[8];               /* not terminated when 8 characters long */
  /* Four characters fill the field completely, and OpticalRes follows at offset 12. Read it with a
     limit of 4, because a string function looking for a terminator could run on into the
     resolution bytes. */
  char FirmwareVersion[4];
  WORD OpticalRes;
  WORD MaxXRes;
  WORD MaxYRes;
  BYTE DataWidth;
  BYTE HasExtendAbility;
  BYTE ImageType;
  /* These are bit values, unlike the small codes in SCANPARAMETER.ScanMethod. A flatbed is 0x80
     here but is requested there as 0, so the one cannot be copied into the other. */
  BYTE ScanMethod;             /* 0x80 flatbed, 0x40 sheet feeder, 0x20 both, 0x04 duplex */
  WORD FlatbedMaxWidth;
  WORD FlatbedMaxLength;
  WORD ADFMaxWidth;
  WORD ADFMaxLength;
  /* Holds offset 30, which puts HalftoneNum at 31. Removing it would move each later field down by
     one byte. */
  BYTE Reserved1;
  BYTE HalftoneNum;
  BYTE HighShadow;
  BYTE Invert;
  WORD TransparencyMaxWidth;
  WORD TransparencyMaxLength;
  BYTE ButtonNumber;
  /* Fills bytes 39 to 43 and so brings the record to its 44 bytes. A new field has to be taken out
     of this space, not added after it. */
  BYTE Reserved2[5];
} SCANNERABILITY, *LPSCANNERABILITY;

/* What the scanner can do, full form (142 bytes). */
typedef struct SCANNERABILITYEX {
  /* The five text fields have fixed lengths of 12, 20, 8, 12 and 8 bytes and lie back to back.
     Copy each with its own limit, since a text that fills its field leaves no room for a
     terminator. */
  char VendorName[12];
  char ModelName[20];
  char FirmwareVersion[8];
  char PortType[12];
  char PortAddress[8];
  BYTE HalftoneIndex[8];
  DWORD ScannerCapability;
  DWORD DriverFunctionSupport;
  /* Covers bytes 76 to 79, between the two capability words and the page sizes that start at
     offset 80. */
  BYTE Reserved1[4];
  WORD FlatbedMaxWidth;
  WORD FlatbedMaxLength;
  WORD ADFMaxWidth;
  WORD ADFMaxLength;
  WORD OpticalRes;
  WORD MaxGrayXRes;
  WORD MaxGrayYRes;
  WORD MaxColorXRes;
  WORD MaxColorYRes;
  /* A WORD here but a BYTE in SCANNERABILITY, and the same holds for ScanMethod below. Going from
     this record to the short one drops the upper 8 bits. */
  WORD ImageType;
  WORD ScanMethod;
  BYTE Reserved2[2];
  BYTE ChannelsPerPixel;
  BYTE BitsPerChannel;
  BYTE HalftoneNum;
  BYTE ErrorDiffusionNum;
  BYTE LineartPixelBound;
  BYTE GrayPixelBound;
  BYTE ColorPixelBound;
  BYTE HalftonePixelBound;
  BYTE ErrorDiffusionPixelBound;
  BYTE Gray4bitsPixelBound;
  /* Lies at offset 114, which is not a multiple of 4. Access through the record is fine because
     the compiler knows the packing, but a plain DWORD pointer to this field would be misaligned. */
  DWORD ScannerCapability2;
  DWORD DriverFunctionSupport2;
  WORD TransparencyMaxWidth;
  WORD TransparencyMaxLength;
  WORD MaxShadingTarget;
  BYTE ButtonNumber;
  /* Starts at the odd offset 129, directly after the single byte ButtonNumber. Natural alignment
     would insert a byte here and move the rest of the record. */
  WORD ExtIndex;
  BYTE YCbCrCapability;
  BYTE UltraSonicSensorCount;
  DWORD ScannerCapability3;
  /* Bytes 137 to 141, the room left for growth within the 142 bytes. */
  BYTE Reserved[5];
} SCANNERABILITYEX, *LPSCANNERABILITYEX;

/* The scan the application asks for (69 bytes). */
typedef struct SCANPARAMETER {
  /* One inch is 300 whatever XRes says, so an offset of half an inch is 150. The 16 bits reach to
     65535, about 218 inches. */
  WORD Left;                   /* 1/300 inch */
  WORD Top;                    /* 1/300 inch */
  WORD Width;
  WORD Length;
  /* Counted in pixels, not bytes. With BitsPerPixel 24, a line of 2550 pixels carries 7650 bytes
     of pixel data; with 8 it carries 2550, and with 1 it needs 319 bytes, as 2550 / 8 is rounded
     up. */
  WORD PixelNum;               /* pixels per line of the delivered image */
  WORD LineNum;                /* lines of the delivered image */
  /* The codes are not consecutive: 3 has no meaning listed and colour is 4. Do not use the value
     as an index into a table of four entries. */
  BYTE ScanMode;               /* 0 line art, 1 halftone, 2 gray, 4 colour */
  BYTE ScanMethod;             /* 0 flatbed, 1 feeder front, 4 feeder duplex, 5 feeder rear */
  BYTE BitsPerPixel;           /* 1, 8 or 24 */
  BYTE ScanSpeed;
  /* Declared signed explicitly because the sign of plain char depends on the platform; on ARM
     Linux it is unsigned, and -10 would then read back as 246. */
  signed char Contrast;
  signed char Brightness;
  /* Since patterns count from 1, an index into a zero-based table is this value minus 1. */
  BYTE HTPatternNo;            /* halftone pattern, counted from 1 */
  BYTE Highlight;
  BYTE Shadow;
  BYTE ColorFilter;            /* 0 none, 1 red, 2 green, 3 blue */
  BYTE Invert;
  BYTE ReadStatus;
  WORD ExtScanParam;
  WORD RExposure;
  WORD GExposure;
  WORD BExposure;
  WORD XRes;
  WORD YRes;
  WORD RGain;
  WORD GGain;
  WORD BGain;
  /* The one signed WORD-sized field of the record, so a position may lie on either side of zero. */
  int16_t lensPosition;
  BYTE byBackgroundLines;
  BYTE byTotalpages;           /* pages per job */
  /* Bytes 46 to 61. They keep EnableBatchScan at offset 62, which the assertions below check. */
  BYTE Reserved[16];
  BYTE EnableBatchScan;
  /* The unit is four times finer than that of Left and Top: 11 inches is 13200 here but 3300
     there. The largest length is 65535, about 54.6 inches; a longer one does not fit, and 0 means
     no limit rather than an empty page. */
  WORD wPaperLength;           /* 1/1200 inch, 0 for no limit */
  WORD ExtIndex;
  WORD ExtSize;
} SCANPARAMETER, *LPSCANPARAMETER;

/* One read request of ReadScanEx (36 bytes). */
typedef struct IO_STATUS {
  /* A real pointer inside a packed record, so its width decides the layout. The size of 36 bytes
     is 8 for the pointer, 12 for the three counts and 16 reserved, which holds only where pointers
     have 64 bits. */
  BYTE* pBuffer;
  /* The request, kept apart from the two effective counts, which a short read can leave smaller.
     Process the effective number of bytes, not this one. */
  DWORD dwRequestedBytes;
  DWORD dwEffectiveLines;
  DWORD dwEffectiveBytes;
  BYTE Reserved[16];
} IO_STATUS;

/* Counters and settings kept in the scanner's non-volatile memory (128 bytes). */
typedef struct NVMDATA {
  DWORD PadScanCount;
  DWORD ADFSingleModeScanCount;
  DWORD ADFDuplexModeScanCount;
  DWORD FletbedScanCount;
  /* The six edge values are unsigned here and signed in LeadingSizeEdgeData, so -5 appears as
     65531. The order differs too: this record puts leading and side edge of the front page
     together, while the other puts both leading edges first. Convert field by field; a block copy
     would mix up side and rear values. */
  WORD LeadingEdgeFletbed;
  WORD SideEdgeFletbed;
  WORD LeadingEdgeADFFrontPage;
  WORD SideEdgeADFFrontPage;
  WORD LeadingEdgeADFRearPage;
  WORD SideEdgeADFRearPage;
  /* Dates are stored as month, day, year, each a WORD, both here and for the first scan. */
  WORD BornMonth;
  WORD BornDay;
  WORD BornYear;
  WORD FirstScanMonth;
  WORD FirstScanDay;
  WORD FirstScanYear;
  WORD VerticalMagnification;
  WORD HorizontalMagnification;
  BYTE CCDType;
  BYTE ScanSpeed;
  /* All 24 characters may be in use, with PowerSavingTime following at offset 70. InitNVMData has
     a field of the same length, but at offset 4 instead of 46. */
  char SN[24];
  WORD PowerSavingTime;        /* minutes */
  BYTE AutoFeed;
  /* At the odd offset 73, because the single byte AutoFeed comes before it. The two counters after
     it, at 77 and 81, are unaligned as well. */
  DWORD RollerCount;
  DWORD MultifeedCount;
  DWORD JamCount;
  BYTE Reserved1;
  char ExtraText[16];
  char ModelText[16];
  BYTE Reserved2[10];
} NVMDATA, *LPNVMDATA;

/* Input of the factory initialisation of the NVM; only the serial number and
 * the six identification bytes are read. */
typedef struct InitNVMData {
  /* These 4 bytes and the 20 of Reserved2 hold the serial number at offset 4 and the
     identification bytes at 48. They are not read, but dropping them would move the fields that
     are. */
  BYTE Reserved1[4];
  char SN[24];
  BYTE Reserved2[20];
  BYTE ID[6];
} InitNVMData, *LPInitNVMData;

/* Edge adjustments of SendEdgeData (12 bytes). */
typedef struct LeadingSizeEdgeData {
  /* Signed, so an edge can be shifted in both directions. The order is both flatbed edges, both
     feeder leading edges, then both feeder side edges. */
  int16_t LeadingEdgeFletbed;
  int16_t SideEdgeFletbed;
  int16_t LeadingEdgeADFFrontPage;
  int16_t LeadingEdgeADFRearPage;
  int16_t SideEdgeADFFrontPage;
  int16_t SideEdgeADFRearPage;
} LeadingSizeEdgeData, *LPLeadingSizeEdgeData;

/* Selector of a pre-gamma sample list (3 bytes, bit fields from the least
 * significant bit). */
typedef struct PRE_GAMMA_INDEX {
  /* The first four fields fill one byte: sensor in bits 0 to 2, channel in bits 3 and 4, mode in
     bit 5, sample code in bits 6 and 7. Sensor 3, channel 2, colour mode and sample code 1 give 3
     + 16 + 32 + 64 = 115, or 0x73. */
  BYTE SelectedCCD : 3;        /* sensor 1 to 5 */
  BYTE SelectedChannel : 2;    /* 0 gray, 1 to 3 colour channels */
  BYTE SelectedMode : 1;       /* 0 gray, 1 colour */
  /* Two bits hold 0 to 3, so a literal depth cannot be stored: assigning 8 would leave 0. */
  BYTE BitsPerSample : 2;
  /* Takes the low half of the second byte, with ResDenominator in the high half. Values of 4 and 2
     make 0x24. Either field stops at 15. */
  BYTE SamplesPerGroup : 4;
  BYTE ResDenominator : 4;
  BYTE SelectedSeg : 4;
  BYTE Reserved : 4;
} PRE_GAMMA_INDEX, *LPPRE_GAMMA_INDEX;

/* The outer and the inner tag of SetMemberOfStructure share the value 2. C++ rejects the two
   arguments in the wrong order because the enum types differ, while C converts them silently. */
typedef enum KRDS_TAG { TAG_PRE_GAMMA = 2 } KRDS_TAG;
typedef enum KRDSM_TAG { TAG_PRE_GAMMA_SAMPLE_LIST = 2 } KRDSM_TAG;

/* Raw sensor capture settings of SendRawDataControl (17 bytes). */
typedef struct SetRawDataControl {
  WORD resolution;
  /* Exposures and gains are single bytes here but WORDs in SCANPARAMETER. A value such as 300
     taken over from there would be cut to 44. */
  BYTE rExposure;
  BYTE gExposure;
  BYTE bExposure;
  BYTE rGain;
  BYTE gGain;
  BYTE bGain;
  /* Steps are signed 32-bit numbers, here and in lenseSteps. The eight bytes before this field
     place it at offset 8. */
  int32_t carriageSteps;
  int32_t lenseSteps;
  BYTE RawDataMode;
} SetRawDataControl, *LPSetRawDataControl;

/* Sizes of the raw data on offer (35 bytes). */
typedef struct FLASHRAMINFO {
  BYTE BytesPerUnit;
  BYTE Ability1;
  /* Eight sizes of 4 bytes from offset 2 to 33, so the array is unaligned. Index it through the
     record instead of passing it on as a DWORD pointer. */
  DWORD FlashRamSize[8];
  BYTE x_type;
} FLASHRAMINFO, *LPFLASHRAMINFO;

/* Sensor statistics of one raw colour line (35 bytes); index 0 red, 1 green, 2 blue. */
typedef struct RAWDATAINFO {
  DWORD Ability1;
  /* This array and the four after it use the same channel order, so one index picks the matching
     maximum, minimum, average and positions of a colour. */
  WORD max[3];
  WORD min[3];
  WORD ave[3];
  WORD maxIndex[3];
  WORD minIndex[3];
  /* Set this before calling GetRawDataInfo; the rest of the record is the answer. The codes are
     those of SCANPARAMETER.ScanMethod. */
  BYTE ScanMethod;             /* input: 0 flatbed, 1 feeder front, 4 duplex, 5 feeder rear */
} RAWDATAINFO, *LPRAWDATAINFO;

/* Backup data on offer in a multifunction device (20 bytes). */
typedef struct KRMFP_BackupInfo {
  /* Has the same DWORD type as the size parameter of ReadBackupData, so it can be passed on
     without narrowing. */
  DWORD BDfileSize;
  DWORD BDfileType;            /* 0 copy data, 1 print data */
  BYTE Reserved[12];
} KRMFP_BackupInfo;

/* One flash memory area (32 bytes). */
typedef struct KRMFP_FlashRAMInformation {
  DWORD Type;
  DWORD Address;
  /* Both sizes are unsigned. Compare them before computing TotalSize - UsedSize, since the
     difference wraps to a huge number if UsedSize is the larger one. */
  DWORD TotalSize;
  DWORD UsedSize;
  BYTE Version[8];
  BYTE Flag;
  BYTE Reserved[7];
} KRMFP_FlashRAMInformation;

/* Control panel information (8 bytes). */
typedef struct pannel_info {
  /* Despite the names, only Word2 and Word3 have 16 bits; the other four fields are single bytes.
     That gives 1 + 1 + 2 + 2 + 1 + 1 = 8 bytes. */
  BYTE Word0;
  BYTE Word1;
  WORD Word2;
  WORD Word3;
  BYTE Word4;
  BYTE Word5;
} pannel_info, *LPpannel_info;

#pragma pack(pop)

#ifdef __cplusplus
/* C++ and C11 spell the compile-time check differently, and this name lets the list below serve
   both. It needs at least C++11 or C11. */
#define SCANDRV_STATIC_ASSERT static_assert
#else
#define SCANDRV_STATIC_ASSERT _Static_assert
#endif
/* These checks stop the build when a record's size or a tested offset changes, for example because
   the packing was lost. They do not see two neighbours of equal size trading places, such as
   MaxXRes and MaxYRes, so keep the field order by hand. */
SCANDRV_STATIC_ASSERT(sizeof(SCANNERABILITY) == 44, "SCANNERABILITY is 44 bytes");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, OpticalRes) == 12, "SCANNERABILITY.OpticalRes");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, DataWidth) == 18, "SCANNERABILITY.DataWidth");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, ScanMethod) == 21, "SCANNERABILITY.ScanMethod");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, FlatbedMaxWidth) == 22, "SCANNERABILITY.FlatbedMaxWidth");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, ADFMaxLength) == 28, "SCANNERABILITY.ADFMaxLength");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, HalftoneNum) == 31, "SCANNERABILITY.HalftoneNum");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, TransparencyMaxWidth) == 34, "SCANNERABILITY.TransparencyMaxWidth");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITY, ButtonNumber) == 38, "SCANNERABILITY.ButtonNumber");
SCANDRV_STATIC_ASSERT(sizeof(SCANNERABILITYEX) == 142, "SCANNERABILITYEX is 142 bytes");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ModelName) == 12, "SCANNERABILITYEX.ModelName");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, FirmwareVersion) == 32, "SCANNERABILITYEX.FirmwareVersion");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, PortType) == 40, "SCANNERABILITYEX.PortType");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, PortAddress) == 52, "SCANNERABILITYEX.PortAddress");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, HalftoneIndex) == 60, "SCANNERABILITYEX.HalftoneIndex");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ScannerCapability) == 68, "SCANNERABILITYEX.ScannerCapability");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, DriverFunctionSupport) == 72, "SCANNERABILITYEX.DriverFunctionSupport");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, FlatbedMaxWidth) == 80, "SCANNERABILITYEX.FlatbedMaxWidth");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, OpticalRes) == 88, "SCANNERABILITYEX.OpticalRes");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ImageType) == 98, "SCANNERABILITYEX.ImageType");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ScanMethod) == 100, "SCANNERABILITYEX.ScanMethod");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ChannelsPerPixel) == 104, "SCANNERABILITYEX.ChannelsPerPixel");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, LineartPixelBound) == 108, "SCANNERABILITYEX.LineartPixelBound");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, Gray4bitsPixelBound) == 113, "SCANNERABILITYEX.Gray4bitsPixelBound");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ScannerCapability2) == 114, "SCANNERABILITYEX.ScannerCapability2");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, DriverFunctionSupport2) == 118, "SCANNERABILITYEX.DriverFunctionSupport2");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, TransparencyMaxWidth) == 122, "SCANNERABILITYEX.TransparencyMaxWidth");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ButtonNumber) == 128, "SCANNERABILITYEX.ButtonNumber");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ExtIndex) == 129, "SCANNERABILITYEX.ExtIndex");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, YCbCrCapability) == 131, "SCANNERABILITYEX.YCbCrCapability");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, ScannerCapability3) == 133, "SCANNERABILITYEX.ScannerCapability3");
SCANDRV_STATIC_ASSERT(offsetof(SCANNERABILITYEX, Reserved) == 137, "SCANNERABILITYEX.Reserved");
/* The odd total shows that packing matters: with natural alignment wPaperLength would move from 63
   to 64 and the record would grow to 70 bytes. */
SCANDRV_STATIC_ASSERT(sizeof(SCANPARAMETER) == 69, "SCANPARAMETER is 69 bytes");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, PixelNum) == 8, "SCANPARAMETER.PixelNum");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, ScanMode) == 12, "SCANPARAMETER.ScanMode");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, Contrast) == 16, "SCANPARAMETER.Contrast");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, HTPatternNo) == 18, "SCANPARAMETER.HTPatternNo");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, ColorFilter) == 21, "SCANPARAMETER.ColorFilter");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, ExtScanParam) == 24, "SCANPARAMETER.ExtScanParam");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, XRes) == 32, "SCANPARAMETER.XRes");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, lensPosition) == 42, "SCANPARAMETER.lensPosition");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, byTotalpages) == 45, "SCANPARAMETER.byTotalpages");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, EnableBatchScan) == 62, "SCANPARAMETER.EnableBatchScan");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, wPaperLength) == 63, "SCANPARAMETER.wPaperLength");
SCANDRV_STATIC_ASSERT(offsetof(SCANPARAMETER, ExtSize) == 67, "SCANPARAMETER.ExtSize");
/* Fails on a target with 32-bit pointers, where the record would have 32 bytes. The header
   therefore compiles for 64-bit targets only. */
SCANDRV_STATIC_ASSERT(sizeof(IO_STATUS) == 36, "IO_STATUS is 36 bytes");
SCANDRV_STATIC_ASSERT(offsetof(IO_STATUS, dwRequestedBytes) == 8, "IO_STATUS.dwRequestedBytes");
SCANDRV_STATIC_ASSERT(offsetof(IO_STATUS, dwEffectiveBytes) == 16, "IO_STATUS.dwEffectiveBytes");
SCANDRV_STATIC_ASSERT(sizeof(NVMDATA) == 128, "NVMDATA is 128 bytes");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, LeadingEdgeFletbed) == 16, "NVMDATA.LeadingEdgeFletbed");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, BornMonth) == 28, "NVMDATA.BornMonth");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, VerticalMagnification) == 40, "NVMDATA.VerticalMagnification");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, CCDType) == 44, "NVMDATA.CCDType");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, SN) == 46, "NVMDATA.SN");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, PowerSavingTime) == 70, "NVMDATA.PowerSavingTime");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, RollerCount) == 73, "NVMDATA.RollerCount");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, JamCount) == 81, "NVMDATA.JamCount");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, ExtraText) == 86, "NVMDATA.ExtraText");
SCANDRV_STATIC_ASSERT(offsetof(NVMDATA, ModelText) == 102, "NVMDATA.ModelText");
SCANDRV_STATIC_ASSERT(sizeof(InitNVMData) == 54, "InitNVMData holds bytes 0 to 53");
SCANDRV_STATIC_ASSERT(offsetof(InitNVMData, SN) == 4, "InitNVMData.SN");
SCANDRV_STATIC_ASSERT(offsetof(InitNVMData, ID) == 48, "InitNVMData.ID");
SCANDRV_STATIC_ASSERT(sizeof(LeadingSizeEdgeData) == 12, "LeadingSizeEdgeData is 12 bytes");
/* The eight bit fields add up to 24 bits and none crosses a byte boundary, which is why they fit
   exactly 3 bytes. */
SCANDRV_STATIC_ASSERT(sizeof(PRE_GAMMA_INDEX) == 3, "PRE_GAMMA_INDEX is 3 bytes");
SCANDRV_STATIC_ASSERT(sizeof(SetRawDataControl) == 17, "SetRawDataControl is 17 bytes");
SCANDRV_STATIC_ASSERT(offsetof(SetRawDataControl, carriageSteps) == 8, "SetRawDataControl.carriageSteps");
SCANDRV_STATIC_ASSERT(offsetof(SetRawDataControl, RawDataMode) == 16, "SetRawDataControl.RawDataMode");
SCANDRV_STATIC_ASSERT(sizeof(FLASHRAMINFO) == 35, "FLASHRAMINFO is 35 bytes");
SCANDRV_STATIC_ASSERT(offsetof(FLASHRAMINFO, FlashRamSize) == 2, "FLASHRAMINFO.FlashRamSize");
SCANDRV_STATIC_ASSERT(offsetof(FLASHRAMINFO, x_type) == 34, "FLASHRAMINFO.x_type");
SCANDRV_STATIC_ASSERT(sizeof(RAWDATAINFO) == 35, "RAWDATAINFO is 35 bytes");
/* Ability1 takes 4 bytes and the three arrays before this one take 6 each: 4 + 18 = 22. */
SCANDRV_STATIC_ASSERT(offsetof(RAWDATAINFO, maxIndex) == 22, "RAWDATAINFO.maxIndex");
SCANDRV_STATIC_ASSERT(offsetof(RAWDATAINFO, ScanMethod) == 34, "RAWDATAINFO.ScanMethod");
SCANDRV_STATIC_ASSERT(sizeof(KRMFP_BackupInfo) == 20, "KRMFP_BackupInfo is 20 bytes");
SCANDRV_STATIC_ASSERT(sizeof(KRMFP_FlashRAMInformation) == 32, "KRMFP_FlashRAMInformation is 32 bytes");
SCANDRV_STATIC_ASSERT(offsetof(KRMFP_FlashRAMInformation, Version) == 16, "KRMFP_FlashRAMInformation.Version");
SCANDRV_STATIC_ASSERT(offsetof(KRMFP_FlashRAMInformation, Flag) == 24, "KRMFP_FlashRAMInformation.Flag");
SCANDRV_STATIC_ASSERT(sizeof(pannel_info) == 8, "pannel_info is 8 bytes");
SCANDRV_STATIC_ASSERT(offsetof(pannel_info, Word3) == 4, "pannel_info.Word3");

/* ==== Exported functions ==== */

/* Records only the application and the TRUE stubs see; their layouts are the
 * application's. */
typedef struct READBUTTONINDEX READBUTTONINDEX, *LPREADBUTTONINDEX;
/* Like its neighbours, an incomplete type: pointers to it can be passed around, but sizeof, member
   access and variables need a full definition from the application under the same struct tag. */
typedef struct BUTTONINFO BUTTONINFO, *LPBUTTONINFO;
typedef struct COLORMATRIX COLORMATRIX, *LPCOLORMATRIX;
typedef struct HousekeepingData HousekeepingData, *PHousekeepingData;
typedef struct CALI_FORMAT CALI_FORMAT;
typedef struct FirmwareStatus FirmwareStatus;
typedef struct RegisterInfo RegisterInfo, *LPRegisterInfo;
typedef struct PrintableArea PrintableArea, *LPPrintableArea;
typedef struct SimulatePushButton SimulatePushButton, *LPSimulatePushButton;
typedef struct ControlRawData ControlRawData, *LPControlRawData;
typedef struct KR_RawDataFormat KR_RawDataFormat;

/* Life cycle and status. */
SCANDRV_API BOOL WINAPI InitializeDriver(void);
SCANDRV_API BOOL WINAPI TerminateDriver(void);
SCANDRV_API BOOL WINAPI GetScannerStatus(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, LPBYTE ErrorCode);
/* Writes through a pointer to long, which has 8 bytes on 64-bit Linux, where GetScannerStatus uses
   a single byte. Pass the address of a real long, not of a DWORD. */
SCANDRV_API BOOL WINAPI GetScannerStatusEx(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, long* ErrorCode);
/* Stores the last status (and clears it); the first parameter is not used. */
SCANDRV_API BOOL WINAPI GetLastStatusCode(void* pUnused, long* pStatus);
SCANDRV_API BOOL WINAPI StartScanJob(void);
/* The one function in this list without a result, so there is no TRUE or FALSE to test after it. */
SCANDRV_API void WINAPI DoCancel(void);
/* `used` is not used and may be null. */
SCANDRV_API BOOL WINAPI SetMemberOfStructure(KRDS_TAG enuStructureTag, KRDSM_TAG enuMemberTag, void* pData,
                                             DWORD size, DWORD* used);

/* Operations of the device object. */
SCANDRV_API BOOL WINAPI ResetScanner(LPSCANPARAMETER pParam);
SCANDRV_API BOOL WINAPI GetScannerAbility(LPSCANNERABILITY pAbility);
SCANDRV_API BOOL WINAPI GetScannerAbilityEx(LPSCANNERABILITYEX pAbilityEx);
SCANDRV_API BOOL WINAPI SetScanParameter(LPSCANPARAMETER pParameter);
SCANDRV_API BOOL WINAPI GetADFStatus(BYTE* pStatus);
/* Size is a WORD and ends at 65535; a count of 65536 would arrive as 0. SetGamma16BitTable has the
   same limit. */
SCANDRV_API BOOL WINAPI SetGammaTable(BYTE* GammaTable, BYTE Color, WORD Size);
SCANDRV_API BOOL WINAPI StartScan(void);
SCANDRV_API BOOL WINAPI ReadScan(BYTE* pStatus, BYTE* pBuffer, DWORD Count);
/* Buffer, requested size and effective counts travel in one record, whereas ReadScan takes them as
   separate arguments and has only a status byte to report back. */
SCANDRV_API BOOL WINAPI ReadScanEx(IO_STATUS* IO_Status);
SCANDRV_API BOOL WINAPI EndScanJob(void);
SCANDRV_API BOOL WINAPI StopScan(void);
SCANDRV_API BOOL WINAPI CheckPushButton(WORD* model);
SCANDRV_API BOOL WINAPI ReadPushButton(LPREADBUTTONINDEX pBtnIndex);
SCANDRV_API BOOL WINAPI FlatbedTransLightSwitch(BYTE Mode);
SCANDRV_API BOOL WINAPI LampOn(void);
SCANDRV_API BOOL WINAPI LampOff(void);
SCANDRV_API BOOL WINAPI SetPowerSaveTime(WORD Delay);
SCANDRV_API BOOL WINAPI DetectOtherAccessories(BYTE* result, WORD size);
/* The length is passed separately in a BYTE, so 255 is the longest text. GetLCD_String takes a
   pointer for it instead. */
SCANDRV_API BOOL WINAPI SetLCD_String(BYTE* String, BYTE Length);
SCANDRV_API BOOL WINAPI GetLCD_String(BYTE* String, BYTE* Length);
SCANDRV_API BOOL WINAPI SetColorMatrix(LPCOLORMATRIX pMatrix);
SCANDRV_API BOOL WINAPI GetColorMatrix(LPCOLORMATRIX pMatrix);
SCANDRV_API BOOL WINAPI WriteNVMData(LPNVMDATA pNvmData);
SCANDRV_API BOOL WINAPI ReadNVMData(LPNVMDATA pNvmData);
SCANDRV_API BOOL WINAPI ReadFlashRAMInfo(LPFLASHRAMINFO pFlashRAMInfo);
SCANDRV_API BOOL WINAPI ReadFlashRAMData(LPBYTE pBuffer, DWORD dwSize, BYTE bFRType);
SCANDRV_API BOOL WINAPI WriteFlashRAMData(BYTE* pBuffer, DWORD dwSize, BYTE bFRType);
SCANDRV_API BOOL WINAPI DoCalibration(BYTE Type, BYTE Mode, BYTE Bits);
SCANDRV_API BOOL WINAPI SendAsicRegister(WORD Address, BYTE data);
SCANDRV_API BOOL WINAPI SetSpeedMode(BYTE Mode);
SCANDRV_API BOOL WINAPI SendFinishCmd(void);
SCANDRV_API BOOL WINAPI SetPrintPortMode(BYTE Mode);
/* Takes the 54-byte InitNVMData, as do CheckNVMData and SetRepairValueToNVRam. The 128-byte
   NVMDATA belongs to ReadNVMData and WriteNVMData; a cast between them would find the serial
   number at the wrong offset. */
SCANDRV_API BOOL WINAPI InitializeNVM(LPInitNVMData pNvmData);
SCANDRV_API BOOL WINAPI CheckNVMData(LPInitNVMData pNvmData);
SCANDRV_API BOOL WINAPI MotorSpeedTest(DWORD startSpeed, DWORD targetSpeed, WORD accSteps, DWORD travelSteps, BYTE stepType, WORD runs, float gammaCurve);
SCANDRV_API BOOL WINAPI SetRepairValueToNVRam(LPInitNVMData pNvmData);
SCANDRV_API BOOL WINAPI TestNVM(void);
SCANDRV_API BOOL WINAPI GetLightStatus(BYTE* pstatus);
SCANDRV_API BOOL WINAPI TruncateScanLength(WORD scanLines);
SCANDRV_API BOOL WINAPI SlowDownScanSpeed(void);
SCANDRV_API BOOL WINAPI SpeedUpScanSpeed(void);
SCANDRV_API BOOL WINAPI SetGamma16BitTable(LPWORD GammaTable, BYTE Color, WORD Size);
SCANDRV_API BOOL WINAPI DoHousekeeping(PHousekeepingData pHouseData);
SCANDRV_API BOOL WINAPI SendEdgeData(LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod);
SCANDRV_API BOOL WINAPI ReadEdgeData(LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod);
SCANDRV_API BOOL WINAPI ReadLcdInformation(LPpannel_info pPannelInfo);
SCANDRV_API BOOL WINAPI ReadAppList(LPDWORD checksum);
SCANDRV_API BOOL WINAPI SendAppList(DWORD checksum);
/* The size is a WORD, so a list of 70000 bytes would be announced as 4464. Check the length before
   the call. */
SCANDRV_API BOOL WINAPI SendApplistAndCheckSum(WORD totalsizes, LPVOID pApplistData);
SCANDRV_API BOOL WINAPI SendApplistKey(void);
/* The name is passed as a pointer to unsigned bytes, so a C++ caller needs a cast from char*. */
SCANDRV_API BOOL WINAPI DownLoadFirmware(LPBYTE filename);
SCANDRV_API BOOL WINAPI GetRawDataInfo(LPRAWDATAINFO pRawInfo);
SCANDRV_API BOOL WINAPI SendRawDataControl(LPSetRawDataControl lpRawDataControl);
SCANDRV_API BOOL WINAPI ShadingCalibration(BYTE status);
SCANDRV_API BOOL WINAPI DetectFirmwareStatus(FirmwareStatus* firmwareStatus);
SCANDRV_API BOOL WINAPI SetControlPanelParm(BYTE Index, BYTE Value);
SCANDRV_API BOOL WINAPI GetControlPanelParm(BYTE Index, BYTE* Value);
SCANDRV_API BOOL WINAPI InitialButton(LPBUTTONINFO pBtnInfo);
SCANDRV_API BOOL WINAPI WriteAsicRegister(WORD Address, BYTE data);
SCANDRV_API BOOL WINAPI ReadAsicRegister(WORD Address, BYTE* data);
SCANDRV_API BOOL WINAPI GetEOPStatus(void);
SCANDRV_API BOOL WINAPI GetEOPStatusEx(LPBYTE pStatusEx);
SCANDRV_API BOOL WINAPI DoPaperFeed(void);
/* The coefficients are unsigned bytes; a caller passing -1 hands over 255. */
SCANDRV_API BOOL WINAPI SetConvolution(BYTE a, BYTE b, BYTE c, BYTE d, BYTE e, BYTE Scale);
SCANDRV_API BOOL WINAPI ReadCaliFormat(CALI_FORMAT* caliFormat);
SCANDRV_API BOOL WINAPI ReadPRNURaw(BYTE* prnuRaw, DWORD* dataSize);
SCANDRV_API BOOL WINAPI SaveFirmDebug(void);
SCANDRV_API BOOL WINAPI GetBackgroundRaster(BYTE* pBuffer, DWORD dwLength);
SCANDRV_API BOOL WINAPI SendRegisterInfoStatus(LPRegisterInfo pRegInfo);
SCANDRV_API BOOL WINAPI SendPrintableArea(LPPrintableArea pPrintableArea);
SCANDRV_API BOOL WINAPI ReadPrintableArea(LPPrintableArea pPrintableArea);
SCANDRV_API BOOL WINAPI SetSimulatePushButton(LPSimulatePushButton pPushButton);
SCANDRV_API BOOL WINAPI SendButtonID(WORD ButtonID);
SCANDRV_API BOOL WINAPI GetLCDText(char* szBuf);
SCANDRV_API BOOL WINAPI SetImageVerticalMag(float fVerticalMag);
SCANDRV_API BOOL WINAPI GetImageVerticalMag(float* pVerticalMag);
SCANDRV_API BOOL WINAPI SetImgSkewDegree(float pVertical, float pHorizontal);
SCANDRV_API BOOL WINAPI GetImgSkewDegree(float* pVertical, float* pHorizontal);
SCANDRV_API BOOL WINAPI SetAdjEdgeData(short LeadingEdge, short SideEdge);
SCANDRV_API BOOL WINAPI GetAdjEdgeData(short* LeadingEdge, short* SideEdge);
SCANDRV_API BOOL WINAPI ReadNVRAMData(WORD addr, WORD len, BYTE* buf);
SCANDRV_API BOOL WINAPI ReadNVRAM(BYTE* lpbuf, DWORD size);
SCANDRV_API BOOL WINAPI ReadMFPSetting(BYTE* lpbuf, DWORD size, BYTE type);
SCANDRV_API BOOL WINAPI MFPReadFlashRAMInfo(KRMFP_FlashRAMInformation* pInfo);
/* Address and size are full DWORDs and so match the fields of KRMFP_FlashRAMInformation.
   ReadNVRAMData, by contrast, takes both as WORDs and cannot address beyond 65535. */
SCANDRV_API BOOL WINAPI MFPReadFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize);
SCANDRV_API BOOL WINAPI MFPWriteFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize);
SCANDRV_API BOOL WINAPI ReadBackupData(BYTE* pBuffer, DWORD dwSize);
SCANDRV_API BOOL WINAPI ReadBackupInfo(KRMFP_BackupInfo* pInfo);
SCANDRV_API BOOL WINAPI SendBackupDataFinishedEvent(DWORD dwData);
SCANDRV_API BOOL WINAPI SendControlRawData(LPControlRawData pControlRawData, KR_RawDataFormat* pRawDataFormat);
SCANDRV_API BOOL WINAPI SendFaxBoardData(WORD Type, DWORD Length, void* pData);
SCANDRV_API BOOL WINAPI InitializeScanner(void);
SCANDRV_API BOOL WINAPI ResetPushButton(void);
SCANDRV_API BOOL WINAPI TuneScanLength(WORD wDirection, WORD wLines, BYTE byPortion);
SCANDRV_API BOOL WINAPI SwitchStrip(WORD wStripColor);
SCANDRV_API BOOL WINAPI SendLockStatus(BYTE bLockStatus);
SCANDRV_API BOOL WINAPI SendCopyControl(BYTE bCopyControl);
SCANDRV_API BOOL WINAPI CopyModeChange(BYTE bCopyMode);
SCANDRV_API BOOL WINAPI SendMFPBinding(BYTE bBindingCommand);
SCANDRV_API BOOL WINAPI SetNVRAMValue(void* pBuffer, DWORD dwBufferSize, WORD wTag);
/* The size here is a WORD, while SetNVRAMValue takes a DWORD and puts the tag last. Take care with
   the argument order when changing from one to the other, as the integer types convert silently. */
SCANDRV_API BOOL WINAPI GeneralOperation(BYTE type, WORD Tag, DWORD dataType, WORD size, void* pData);
SCANDRV_API BOOL WINAPI SendMFPPowerOFF(BYTE Type);

#ifdef __cplusplus
}
#endif

#endif /* SCANDRV_H */
