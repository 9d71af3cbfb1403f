/*
 * orvane.h - public interface of the imaging library liborvane.so
 *
 *   Parameter record      NIDATA with its InImage and OutImage sub-records
 *   Caller records        DOCINFO, MCDDetectResult, PHRBoxBuffer, ...
 *   Codes                 mode codes, Msg codes (results), status codes
 *   Exported functions    life cycle, memory, settings and the image exports
 *
 * Every image export returns a 64-bit Msg code (0 or -40xx) and writes a
 * 64-bit status (0, -10xx or an information value) through its status
 * pointer when that pointer is not null. Records are packed and
 * little-endian; their layout is fixed to the byte.
 *
 * The library processes one request at a time: the caller serialises calls.
 * It serves one scan loop at a time: an application with two scanners takes
 * their page sides in turn (the detection and image calls of one side
 * together, then the other scanner's side), on one thread or under its own
 * lock; two loops whose calls interleave get each other's pages.
 */
#ifndef ORVANE_H
#define ORVANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANE_API __attribute__((visibility("default")))

/* ---- Mode codes (InImage.ScanMode, OutImage.OutMode, ColorMode) ---- */
#define OV_MODE_BW        1   /* 1 bit, packed, most significant bit first */
#define OV_MODE_GRAY      2   /* 8 bits */
#define OV_MODE_COLOR     4   /* 24 bits, 3 bytes per pixel */
#define OV_MODE_COLOR32   8   /* 32 bits, fourth byte after the colour bytes */
#define OV_MODE_COLOR32R  16  /* 32 bits, fourth byte before the colour bytes */
#define JPEGACCESS        0x80

/* ---- Msg codes: the result of every image export ---- */
#define ERR_SUCCESS             0
#define ERR_FAILURE             (-4000)
#define ERR_LOWMEMORY           (-4001)
#define ERR_NOTSUPPORT          (-4002)
#define ERR_BADVALUE            (-4003)
#define ERR_MEMORYTEST          (-4004)
#define ERR_NODATA              (-4005)
#define ERR_ILLEGALINPUTBUFFER  (-4007)
#define ERR_FILEMISSING         (-4008)

/* ---- Status codes, written through the status out-parameter ---- */
#define SS_SUCCESS              0
#define SS_NOTCOLOR             (-1001)
#define SS_COLOR                (-1002)
#define SS_BLANKPAGE            (-1003)
#define SS_COLORONLY            (-1004)
#define SS_MODEUNSUPPORTED      (-1006)
#define SS_ILLEGALDATA          (-1007)
#define SS_BITSUNSUPPORTED      (-1008)
#define SS_NOTFOUND             (-1009)
#define SS_AONODATA             (-1010)
#define SS_MEMORYTEST           (-1011)
#define SS_LOWMEMORY            (-1012)
#define SS_NORECORD             (-1013)
#define SS_MODULENOTSUPPORT     (-1014)
#define SS_MODULEFAILURE        (-1015)
#define SS_ILLEGALINPUTBUFFER   (-1018)
#define SS_AO_0                 (-1019)
#define SS_AO_270               (-1020)
#define SS_AO_180               (-1021)
#define SS_AO_90                (-1022)
#define SS_TOOMANYDOCUMENTS     (-1023)
#define SS_NOTDETECTED          (-1024)
#define SS_CROPPEDNODESKEW      (-1035) /* JPEG crop: page cropped without deskew (low memory); Msg 0 */
#define SS_MORESTRIPS           (-1036) /* JPEG crop: an output strip delivered, more follow; Msg 0 */
#define SS_TAIWANIDCARDFRONT    (-1038)
#define SS_TAIWANIDCARDREAR     (-1039)
#define SS_OMRTEMPLATEMISSING   (-1040)
#define SS_DOCTYPE_TEXT         (-1041)
#define SS_DOCTYPE_PHOTO        (-1042)
#define SS_DOCTYPE_MIXED        (-1043)

/* ---- OutImage.EdgeCleanup bits ---- */
#define EDGE_FIXMODE              0x01
#define EDGE_AUTOMODE             0x02
#define EDGE_TAIWANIDCARD         0x04
#define EDGE_TAIWANIDCARDBORDER   0x0C
#define EDGE_FILLROUNDCORNER      0x10
#define EDGE_FILLCORNER           0x20
#define EDGE_DETECTDOCUMENTCOLOR  0x40
#define EDGE_AUTOTEARMODE         0x82

#pragma pack(push, 1)

/* Input image: offsets 0x1C-0x3F of NIDATA. */
typedef struct {
  uint8_t  ScanType;          /* 0x1C 0 flatbed, 1 feeder front, 2 duplex, 3 feeder rear */
  uint8_t  ScanMode;          /* 0x1D mode code in bits 0-6, bit 7 JPEGACCESS */
  uint8_t  BitsPerPixel;      /* 0x1E 1, 8, 24 or 32 */
  uint8_t  SamplesPerPixel;   /* 0x1F */
  uint16_t x;                 /* 0x20 left edge of the region, pixels */
  uint16_t y;                 /* 0x22 top line of the region */
  uint32_t Pixel;             /* 0x24 region width */
  uint32_t Line;              /* 0x28 region height */
  uint16_t CurPages;          /* 0x2C page counter */
  uint8_t  Reserved2E[2];     /* 0x2E */
  uint16_t XRes;              /* 0x30 dpi */
  uint16_t YRes;              /* 0x32 dpi */
  uint32_t BytesPerLine;      /* 0x34 distance between source lines */
  uint8_t  Reserved38;        /* 0x38 */
  uint8_t  BackgroundColor;   /* 0x39 gray level of background or backing */
  uint8_t  Reserved3A[4];     /* 0x3A */
  uint8_t  BackgroundFlags;   /* 0x3E backing options of the crop exports */
  uint8_t  Reserved3F;        /* 0x3F */
} NIINIMAGE;

/* Black-and-white output settings: offsets 0x45-0x68. */
typedef struct {
  uint8_t  Mode;              /* 0x45 0 fixed, 1 dynamic, 10 second dynamic method */
  uint8_t  AdvDrop;           /* 0x46 */
  uint8_t  ColorFilter;       /* 0x47 */
  uint8_t  DropThreshold;     /* 0x48 */
  uint16_t BytesPerLine;      /* 0x49 written when 0 */
  uint8_t  BackgroundOut;     /* 0x4B */
  uint8_t  Threshold;         /* 0x4C fixed threshold */
  uint8_t  Contrast;          /* 0x4D 0 = product setting, written back */
  uint8_t  Reserved4E[19];    /* 0x4E */
  uint8_t  Compression;       /* 0x61 0 raw, 1 G4 TIFF, 2 bare G4 */
  uint8_t  RDropValue;        /* 0x62 */
  uint8_t  GDropValue;        /* 0x63 */
  uint8_t  BDropValue;        /* 0x64 */
  uint8_t  DropTolerance;     /* 0x65 */
  uint8_t  G4SizeHighByte;    /* 0x66 written: bits 16-23 of the G4 size */
  uint8_t  G4SizeMedianByte;  /* 0x67 written: bits 8-15 */
  uint8_t  G4SizeLowByte;     /* 0x68 written: bits 0-7 */
} NIBWOUT;

/* Gray output settings: offsets 0x69-0x7D. */
typedef struct {
  uint8_t  Mode;              /* 0x69 0 document, 1 photo */
  uint8_t  AdvDrop;           /* 0x6A */
  uint8_t  ColorFilter;       /* 0x6B */
  uint8_t  DropThreshold;     /* 0x6C */
  uint8_t  BackgroundLevel;   /* 0x6D */
  uint8_t  BackgroundOut;     /* 0x6E */
  uint8_t  Compression;       /* 0x6F 2 = JPEG */
  uint8_t  Reserved70[9];     /* 0x70 */
  uint8_t  JPEGQuality;       /* 0x79 bits 0-3 quality index, bits 4-5 sampling index */
  uint8_t  RDropValue;        /* 0x7A */
  uint8_t  GDropValue;        /* 0x7B */
  uint8_t  BDropValue;        /* 0x7C */
  uint8_t  DropTolerance;     /* 0x7D */
} NIGRAYOUT;

typedef struct {
  uint16_t Left, Top, Right, Bottom;
} NIEDGE;

typedef struct {
  int16_t Left, Top, Right, Bottom;
} NIADJCROP;

typedef struct {
  uint16_t JPEGDecodeStartLine;  /* 0xE9 first line of a strip decode */
  uint16_t JPEGDecodeLines;      /* 0xEB lines per strip, a multiple of 16 */
} NIJPEG;

/* Output request and per-function options: offsets 0x40-0xF0. The JPEG
 * crop job id (OVJPGImageId) and the strip-decode fields (Jpeg) lie inside
 * this range and are members of it. */
typedef struct {
  uint16_t  OutMode;          /* 0x40 mode code in bits 0-6, 0x80 JPEGACCESS, 0x4000 */
  uint8_t   ACThreshold;      /* 0x42 */
  uint16_t  Option;           /* 0x43 */
  NIBWOUT   BW;               /* 0x45 */
  NIGRAYOUT Gray;             /* 0x69 */
  uint8_t   Reserved7E[13];   /* 0x7E */
  uint8_t   BackgroundR;      /* 0x8B */
  uint8_t   BackgroundG;      /* 0x8C */
  uint8_t   BackgroundB;      /* 0x8D */
  uint8_t   Reserved8E[35];   /* 0x8E */
  struct {
    uint8_t Compression;      /* 0xB1 2 = JPEG */
    uint8_t JPEGQuality;      /* 0xB2 */
  } Color;
  uint8_t   ReservedB3[2];    /* 0xB3 */
  uint8_t   Merge2Side;       /* 0xB5 */
  uint8_t   ReservedB6;       /* 0xB6 */
  uint8_t   AutoCrop;         /* 0xB7 */
  uint8_t   Rotate;           /* 0xB8 */
  uint32_t  ImageWidth;       /* 0xB9 written */
  uint32_t  ImageHeight;      /* 0xBD written */
  uint32_t  RefBlankSize;     /* 0xC1 */
  uint8_t   BlankPageFlags;   /* 0xC5 bit 7 IsIRNoneCropped */
  uint8_t   BlankPageTH;      /* 0xC6 */
  uint8_t   ReservedC7;       /* 0xC7 */
  uint8_t   OVJPGImageId;     /* 0xC8 JPEG-crop job 1-8, 0 none */
  uint8_t   BGPOption;        /* 0xC9 */
  uint8_t   FilterType;       /* 0xCA 1 blur, 2 sharpen, 3 unsharp mask */
  uint8_t   FilterLevel;      /* 0xCB */
  uint8_t   EdgeCleanup;      /* 0xCC EDGE_* bits */
  NIEDGE    Edge;             /* 0xCD */
  NIADJCROP AdjCrop;          /* 0xD5 */
  uint8_t   DespeckleInvert;  /* 0xDD */
  uint8_t   DespeckleWindow;  /* 0xDE */
  uint8_t   DespeckleCount;   /* 0xDF */
  uint8_t   AOMode;           /* 0xE0 */
  NIEDGE    AOArea;           /* 0xE1 */
  NIJPEG    Jpeg;             /* 0xE9 */
  uint8_t   LineTypeBeRemoved;        /* 0xED */
  int16_t   LinePixelLengthIn300dpi;  /* 0xEE */
  uint8_t   BadPixels;        /* 0xF0 */
} NIOUTIMAGE;

typedef struct {
  uint8_t    Reserved00[4];   /* 0x00 */
  char       PIDVID[24];      /* 0x04 "PPPPVVVV" settings section, empty = identified scanner */
  NIINIMAGE  InImage;         /* 0x1C */
  NIOUTIMAGE OutImage;        /* 0x40 */
  uint8_t    ReservedF1[28];  /* 0xF1 */
} NIDATA;

#define IsIRNoneCropped 0x80

#pragma pack(pop)

#ifdef __cplusplus
#define OV_STATIC_ASSERT static_assert
#else
#define OV_STATIC_ASSERT _Static_assert
#endif
OV_STATIC_ASSERT(sizeof(NIDATA) == 269, "NIDATA is 269 bytes");
OV_STATIC_ASSERT(offsetof(NIDATA, PIDVID) == 0x04, "PIDVID");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage) == 0x1C, "InImage");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.ScanType) == 0x1C, "ScanType");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.ScanMode) == 0x1D, "ScanMode");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.BitsPerPixel) == 0x1E, "BitsPerPixel");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.SamplesPerPixel) == 0x1F, "SamplesPerPixel");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.x) == 0x20, "x");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.y) == 0x22, "y");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.Pixel) == 0x24, "Pixel");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.Line) == 0x28, "Line");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.CurPages) == 0x2C, "CurPages");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.XRes) == 0x30, "XRes");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.YRes) == 0x32, "YRes");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.BytesPerLine) == 0x34, "BytesPerLine");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.BackgroundColor) == 0x39, "BackgroundColor");
OV_STATIC_ASSERT(offsetof(NIDATA, InImage.BackgroundFlags) == 0x3E, "BackgroundFlags");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage) == 0x40, "OutImage");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.OutMode) == 0x40, "OutMode");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.ACThreshold) == 0x42, "ACThreshold");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Option) == 0x43, "Option");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.Mode) == 0x45, "BW.Mode");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.AdvDrop) == 0x46, "BW.AdvDrop");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.ColorFilter) == 0x47, "BW.ColorFilter");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.DropThreshold) == 0x48, "BW.DropThreshold");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.BytesPerLine) == 0x49, "BW.BytesPerLine");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.BackgroundOut) == 0x4B, "BW.BackgroundOut");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.Threshold) == 0x4C, "BW.Threshold");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.Contrast) == 0x4D, "BW.Contrast");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.Compression) == 0x61, "BW.Compression");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.RDropValue) == 0x62, "BW.RDropValue");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.GDropValue) == 0x63, "BW.GDropValue");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.BDropValue) == 0x64, "BW.BDropValue");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.DropTolerance) == 0x65, "BW.DropTolerance");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.G4SizeHighByte) == 0x66, "BW.G4SizeHighByte");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.G4SizeMedianByte) == 0x67, "BW.G4SizeMedianByte");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BW.G4SizeLowByte) == 0x68, "BW.G4SizeLowByte");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.Mode) == 0x69, "Gray.Mode");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.AdvDrop) == 0x6A, "Gray.AdvDrop");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.ColorFilter) == 0x6B, "Gray.ColorFilter");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.DropThreshold) == 0x6C, "Gray.DropThreshold");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.BackgroundLevel) == 0x6D, "Gray.BackgroundLevel");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.BackgroundOut) == 0x6E, "Gray.BackgroundOut");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.Compression) == 0x6F, "Gray.Compression");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.JPEGQuality) == 0x79, "Gray.JPEGQuality");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.RDropValue) == 0x7A, "Gray.RDropValue");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.GDropValue) == 0x7B, "Gray.GDropValue");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.BDropValue) == 0x7C, "Gray.BDropValue");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Gray.DropTolerance) == 0x7D, "Gray.DropTolerance");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BackgroundR) == 0x8B, "BackgroundR");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BackgroundG) == 0x8C, "BackgroundG");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BackgroundB) == 0x8D, "BackgroundB");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Color.Compression) == 0xB1, "Color.Compression");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Color.JPEGQuality) == 0xB2, "Color.JPEGQuality");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Merge2Side) == 0xB5, "Merge2Side");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AutoCrop) == 0xB7, "AutoCrop");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Rotate) == 0xB8, "Rotate");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.ImageWidth) == 0xB9, "ImageWidth");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.ImageHeight) == 0xBD, "ImageHeight");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.RefBlankSize) == 0xC1, "RefBlankSize");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BlankPageFlags) == 0xC5, "BlankPageFlags");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BlankPageTH) == 0xC6, "BlankPageTH");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.OVJPGImageId) == 0xC8, "OVJPGImageId");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BGPOption) == 0xC9, "BGPOption");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.FilterType) == 0xCA, "FilterType");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.FilterLevel) == 0xCB, "FilterLevel");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.EdgeCleanup) == 0xCC, "EdgeCleanup");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Edge.Left) == 0xCD, "Edge.Left");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Edge.Top) == 0xCF, "Edge.Top");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Edge.Right) == 0xD1, "Edge.Right");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Edge.Bottom) == 0xD3, "Edge.Bottom");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AdjCrop.Left) == 0xD5, "AdjCrop.Left");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AdjCrop.Top) == 0xD7, "AdjCrop.Top");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AdjCrop.Right) == 0xD9, "AdjCrop.Right");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AdjCrop.Bottom) == 0xDB, "AdjCrop.Bottom");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.DespeckleInvert) == 0xDD, "DespeckleInvert");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.DespeckleWindow) == 0xDE, "DespeckleWindow");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.DespeckleCount) == 0xDF, "DespeckleCount");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AOMode) == 0xE0, "AOMode");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AOArea.Left) == 0xE1, "AOArea.Left");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AOArea.Top) == 0xE3, "AOArea.Top");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AOArea.Right) == 0xE5, "AOArea.Right");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.AOArea.Bottom) == 0xE7, "AOArea.Bottom");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Jpeg.JPEGDecodeStartLine) == 0xE9, "JPEGDecodeStartLine");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.Jpeg.JPEGDecodeLines) == 0xEB, "JPEGDecodeLines");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.LineTypeBeRemoved) == 0xED, "LineTypeBeRemoved");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.LinePixelLengthIn300dpi) == 0xEE, "LinePixelLengthIn300dpi");
OV_STATIC_ASSERT(offsetof(NIDATA, OutImage.BadPixels) == 0xF0, "BadPixels");
OV_STATIC_ASSERT(offsetof(NIDATA, ReservedF1) == 0xF1, "end of OutImage");

/* ==== Caller records (DOCINFO, MCDDetectResult, PHRBoxBuffer, CustomColorStructure,
 *      EXIFImageInfo, BarcodeRequest, BarcodeResult, MRDResult, MULTIBANDIMAGE) ==== */

#pragma pack(push, 1)

/* Document information of the crop-and-deskew exports (pDocInfo, may be null). */
typedef struct {
  float    SkewedAngle;       /* 0 degrees */
  int16_t  BadPixelsCount;    /* 4 bad sensor pixels found, never negative */
  uint8_t  Reserved[2];       /* 6 not touched */
} DOCINFO;

/* One document found by the detection-only exports. */
typedef struct {
  int64_t index;              /*  0 0-based; 1 in the first record asks for identity-card mode */
  int64_t width;              /*  8 output width, pixels */
  int64_t height;             /* 16 output height, lines */
  int64_t x;                  /* 24 left position in the input */
  int64_t y;                  /* 32 top position in the input */
  int64_t angle;              /* 40 skew angle, 1/128 degree */
} MCDDetectResult;

/* Punch-hole boxes: inclusive, in pixels of the full-resolution page. */
typedef struct {
  int32_t left, top, right, bottom;
} PHRBox;

typedef struct {
  PHRBox Box[2];              /* the two holes of a pair */
} PHRDoubleBox;

#define PHR_MAX_HOLES 384

/* Filled by PunchHoleDetection (arrays from the library), consumed and released
 * by PunchHoleRepair. */
typedef struct {
  PHRBox*       pSquare;      /*  0 */
  PHRBox*       pCircle;      /*  8 */
  PHRBox*       pEllipse;     /* 16 */
  PHRDoubleBox* pDouble;      /* 24 */
  int32_t       nSquare;      /* 32 */
  int32_t       nCircle;      /* 36 */
  int32_t       nEllipse;     /* 40 */
  int32_t       nDouble;      /* 44 */
} PHRBoxBuffer;

/* One colour of a custom colour dropout, 69 bytes. */
typedef struct {
  uint8_t Drop_R;             /* 0 */
  uint8_t Drop_G;             /* 1 */
  uint8_t Drop_B;             /* 2 */
  uint8_t Tolerance;          /* 3 */
  uint8_t BackgroundLevel;    /* 4 */
  uint8_t Reserved[64];       /* 5 not read by the exports */
} DropColorEntry;

/* The band record of the _MB exports, 76 bytes; bands follow each other down
 * the page and share one line length. */
typedef struct {
  unsigned char* pBand;       /*  0 first line of the band */
  uint32_t       Lines;       /*  8 lines of the band */
  uint8_t        Reserved[64];/* 12 not read */
} MULTIBANDIMAGE;

/* Exif texts of JpegEncoderEXIF / JpegDecoderEXIF. */
typedef struct {
  char Software[256];         /*   0 tag 0x0131, zero-terminated */
  char Artist[256];           /* 256 tag 0x013B, zero-terminated */
} EXIFImageInfo;

/* Search request of BarcodeDetection. */
typedef struct {
  int32_t X;                  /*  0 left edge of the region */
  int32_t Y;                  /*  4 top edge */
  int32_t Pixel;              /*  8 width, -1 = to the right edge */
  int32_t Line;               /* 12 height, -1 = to the bottom */
  int32_t Type;               /* 16 symbology, passed to the decoder */
  int32_t Param;              /* 20 only logged */
} BarcodeRequest;

/* One decoded barcode: first corner and the distances to the corners on the
 * same row and column. pText is a separate library block (FreeMemory). */
typedef struct {
  int32_t x;                  /*  0 */
  int32_t y;                  /*  4 */
  int32_t width;              /*  8 */
  int32_t height;             /* 12 */
  int32_t format;             /* 16 */
  char*   pText;              /* 20 zero-terminated */
} BarcodeResultItem;

/* The result block of BarcodeDetection: Count records follow the count
 * (Item is declared with one element; the block holds Count of them). */
typedef struct {
  int32_t           Count;    /* 0 */
  BarcodeResultItem Item[1];  /* 4 */
} BarcodeResult;

/* Machine-readable zone: one reading of one field. */
typedef struct {
  int32_t FieldId;            /*  0 */
  int32_t Length;             /*  4 characters */
  char*   pText;              /*  8 zero-terminated, inside the text buffer */
} MRDResultItem;

/* A field of MRDResult: its readings, consecutive in the item array. */
typedef struct {
  int32_t        Count;       /* 0 number of readings */
  MRDResultItem* pItem;       /* 4 first reading, null when none */
} MRDResultSlot;

/* One part of the holder's name. */
typedef struct {
  int32_t        Count;       /* 0 number of alternative readings */
  MRDResultItem* pItem;       /* 4 first of them */
} MRDNameEntry;

typedef struct {
  int32_t       Count;        /* 0 number of name parts */
  MRDNameEntry* pEntry;       /* 4 */
} MRDNameSlot;

/* Result of MachineReadableDetection, 173 bytes; the three buffers at 149-172
 * belong to the record until MachineReadableDetectionFreeMemory. */
typedef struct {
  uint8_t        Option;              /*   0 1 = post-processing after a read */
  uint8_t        Reserved[12];        /*   1 cleared by every call */
  int32_t        FormCode;            /*  13 6001 passport, 6002/6003 visa, 6004 identity card */
  MRDNameSlot    Name;                /*  17 */
  MRDResultSlot  DocumentNumber;      /*  29 */
  MRDResultSlot  BirthDate;           /*  41 */
  MRDResultSlot  Sex;                 /*  53 */
  MRDResultSlot  ExpiryDate;          /*  65 */
  MRDResultSlot  IssuingState;        /*  77 */
  MRDResultSlot  Nationality;         /*  89 */
  MRDResultSlot  OptionalData1;       /* 101 identity card, first line */
  MRDResultSlot  PersonalNumber;      /* 113 personal number or optional data */
  MRDResultSlot  IDCardNumber;        /* 125 identity-card document number */
  MRDResultSlot  TextLines;           /* 137 the zone's text lines */
  MRDResultItem* pItemArray;          /* 149 */
  MRDNameEntry*  pNameArray;          /* 157 */
  char*          pTextBuffer;         /* 165 */
} MRDResult;

/* Fourth argument of ImageMagnification. */
typedef struct {
  uint16_t AlgorithmID;       /* 0 1 feeder tables, 2 flatbed tables */
  uint16_t CorrectionMode;    /* 2 */
  uint16_t Resolution;        /* 4 dpi */
  uint16_t ImgSide;           /* 6 */
} IMMagnificationParams;

/* Fourth argument of ImageMagnificationProofread; only three fields are read. */
typedef struct {
  uint8_t  Reserved0[8];      /*  0 */
  uint8_t  ChartType;         /*  8 1 or 2 */
  uint16_t ImageChannel;      /*  9 1-3 */
  uint8_t  Reserved11[2];     /* 11 */
  uint16_t Resolution;        /* 13 dpi */
} IMProofreadParams;

#pragma pack(pop)

/* Natural alignment: pointer, count, 7 bytes of padding. */
typedef struct {
  DropColorEntry* DropColor;  /* 0 DropNum entries */
  uint8_t         DropNum;    /* 8 1-3 */
} CustomColorStructure;

OV_STATIC_ASSERT(sizeof(DOCINFO) == 8, "DOCINFO");
OV_STATIC_ASSERT(offsetof(DOCINFO, BadPixelsCount) == 4, "DOCINFO.BadPixelsCount");
OV_STATIC_ASSERT(sizeof(MCDDetectResult) == 48, "MCDDetectResult");
OV_STATIC_ASSERT(offsetof(MCDDetectResult, width) == 8, "MCDDetectResult.width");
OV_STATIC_ASSERT(offsetof(MCDDetectResult, height) == 16, "MCDDetectResult.height");
OV_STATIC_ASSERT(offsetof(MCDDetectResult, x) == 24, "MCDDetectResult.x");
OV_STATIC_ASSERT(offsetof(MCDDetectResult, y) == 32, "MCDDetectResult.y");
OV_STATIC_ASSERT(offsetof(MCDDetectResult, angle) == 40, "MCDDetectResult.angle");
OV_STATIC_ASSERT(sizeof(PHRBox) == 16, "PHRBox");
OV_STATIC_ASSERT(sizeof(PHRDoubleBox) == 32, "PHRDoubleBox");
OV_STATIC_ASSERT(sizeof(PHRBoxBuffer) == 48, "PHRBoxBuffer");
OV_STATIC_ASSERT(offsetof(PHRBoxBuffer, pCircle) == 8, "PHRBoxBuffer.pCircle");
OV_STATIC_ASSERT(offsetof(PHRBoxBuffer, pEllipse) == 16, "PHRBoxBuffer.pEllipse");
OV_STATIC_ASSERT(offsetof(PHRBoxBuffer, pDouble) == 24, "PHRBoxBuffer.pDouble");
OV_STATIC_ASSERT(offsetof(PHRBoxBuffer, nSquare) == 32, "PHRBoxBuffer.nSquare");
OV_STATIC_ASSERT(offsetof(PHRBoxBuffer, nCircle) == 36, "PHRBoxBuffer.nCircle");
OV_STATIC_ASSERT(offsetof(PHRBoxBuffer, nEllipse) == 40, "PHRBoxBuffer.nEllipse");
OV_STATIC_ASSERT(offsetof(PHRBoxBuffer, nDouble) == 44, "PHRBoxBuffer.nDouble");
OV_STATIC_ASSERT(sizeof(DropColorEntry) == 69, "DropColorEntry");
OV_STATIC_ASSERT(offsetof(DropColorEntry, BackgroundLevel) == 4, "DropColorEntry.BackgroundLevel");
OV_STATIC_ASSERT(sizeof(CustomColorStructure) == 16, "CustomColorStructure");
OV_STATIC_ASSERT(offsetof(CustomColorStructure, DropNum) == 8, "CustomColorStructure.DropNum");
OV_STATIC_ASSERT(sizeof(MULTIBANDIMAGE) == 76, "MULTIBANDIMAGE");
OV_STATIC_ASSERT(offsetof(MULTIBANDIMAGE, Lines) == 8, "MULTIBANDIMAGE.Lines");
OV_STATIC_ASSERT(sizeof(EXIFImageInfo) == 512, "EXIFImageInfo");
OV_STATIC_ASSERT(offsetof(EXIFImageInfo, Artist) == 256, "EXIFImageInfo.Artist");
OV_STATIC_ASSERT(sizeof(BarcodeRequest) == 24, "BarcodeRequest");
OV_STATIC_ASSERT(offsetof(BarcodeRequest, Type) == 16, "BarcodeRequest.Type");
OV_STATIC_ASSERT(offsetof(BarcodeRequest, Param) == 20, "BarcodeRequest.Param");
OV_STATIC_ASSERT(sizeof(BarcodeResultItem) == 28, "BarcodeResultItem");
OV_STATIC_ASSERT(offsetof(BarcodeResultItem, format) == 16, "BarcodeResultItem.format");
OV_STATIC_ASSERT(offsetof(BarcodeResultItem, pText) == 20, "BarcodeResultItem.pText");
OV_STATIC_ASSERT(offsetof(BarcodeResult, Item) == 4, "BarcodeResult.Item");
OV_STATIC_ASSERT(sizeof(MRDResultItem) == 16, "MRDResultItem");
OV_STATIC_ASSERT(sizeof(MRDResultSlot) == 12, "MRDResultSlot");
OV_STATIC_ASSERT(sizeof(MRDNameEntry) == 12, "MRDNameEntry");
OV_STATIC_ASSERT(sizeof(MRDResult) == 173, "MRDResult");
OV_STATIC_ASSERT(offsetof(MRDResult, FormCode) == 13, "MRDResult.FormCode");
OV_STATIC_ASSERT(offsetof(MRDResult, Name) == 17, "MRDResult.Name");
OV_STATIC_ASSERT(offsetof(MRDResult, DocumentNumber) == 29, "MRDResult.DocumentNumber");
OV_STATIC_ASSERT(offsetof(MRDResult, BirthDate) == 41, "MRDResult.BirthDate");
OV_STATIC_ASSERT(offsetof(MRDResult, Sex) == 53, "MRDResult.Sex");
OV_STATIC_ASSERT(offsetof(MRDResult, ExpiryDate) == 65, "MRDResult.ExpiryDate");
OV_STATIC_ASSERT(offsetof(MRDResult, IssuingState) == 77, "MRDResult.IssuingState");
OV_STATIC_ASSERT(offsetof(MRDResult, Nationality) == 89, "MRDResult.Nationality");
OV_STATIC_ASSERT(offsetof(MRDResult, OptionalData1) == 101, "MRDResult.OptionalData1");
OV_STATIC_ASSERT(offsetof(MRDResult, PersonalNumber) == 113, "MRDResult.PersonalNumber");
OV_STATIC_ASSERT(offsetof(MRDResult, IDCardNumber) == 125, "MRDResult.IDCardNumber");
OV_STATIC_ASSERT(offsetof(MRDResult, TextLines) == 137, "MRDResult.TextLines");
OV_STATIC_ASSERT(offsetof(MRDResult, pItemArray) == 149, "MRDResult.pItemArray");
OV_STATIC_ASSERT(offsetof(MRDResult, pNameArray) == 157, "MRDResult.pNameArray");
OV_STATIC_ASSERT(offsetof(MRDResult, pTextBuffer) == 165, "MRDResult.pTextBuffer");
OV_STATIC_ASSERT(sizeof(IMMagnificationParams) == 8, "IMMagnificationParams");
OV_STATIC_ASSERT(sizeof(IMProofreadParams) == 15, "IMProofreadParams");
OV_STATIC_ASSERT(offsetof(IMProofreadParams, ChartType) == 8, "IMProofreadParams.ChartType");
OV_STATIC_ASSERT(offsetof(IMProofreadParams, ImageChannel) == 9, "IMProofreadParams.ImageChannel");
OV_STATIC_ASSERT(offsetof(IMProofreadParams, Resolution) == 13, "IMProofreadParams.Resolution");

/* ==== Exported functions: life cycle, debug, settings, memory ==== */

/* Calls nest; the first initialisation and the final termination do the work.
 * The result word, when given, ends as 0xFFFFFFFF. */
ORVANE_API long InitializeLibEx2(const char* pText, const char* pDevice, void* pReserved,
                                 long lReserved, uint32_t* pulResult);
ORVANE_API long InitializeLibEx(const char* pText, uint32_t* pulResult);
ORVANE_API long InitializeLib(const char* pText);
ORVANE_API long TerminateLib(void);
/* "1.2.202.0": the number of characters written, -4003 for a bad buffer. */
ORVANE_API long GetOrvaneVersion(long lSize, char* pVersion);
ORVANE_API long SetDebugMode(uint32_t ulDebugLevel, const char* pDebugPath);
/* Folder of "Orvane.ini" (null or empty clears it): characters taken. */
ORVANE_API int SetOrvaneINIPath(const char* pPath);
ORVANE_API long SetAndroidAssetManager(void* pAssetManager, long lValue);
ORVANE_API long IdentifyProductSetting(const char* pIdentifier, const char* pDataFile, long* pStatus);
/* Releases any block the library returned; always returns null. */
ORVANE_API void* FreeMemory(void* pBlock);
ORVANE_API void Zephra_UploadData_Interface(const char* pBody, int nBodyLength, const char* pLogType,
                                            const char* pFileName, const char* pAddress, int nPort);

/* ==== Exported functions: image exports (one block per family) ==== */
/* Common form: (pSrc, pDes = address of the output pointer, pNi, fourth
 * argument, pStatus) -> Msg code; the status is written when pStatus is not
 * null. Blocks stored through pDes are released with FreeMemory.
 *
 * The block at *pDes: each family below says what its exports do with it.
 * "Releases and replaces *pDes" means the export may grow the block given
 * (realloc) or release it with FreeMemory and store a new one: hand it only
 * null, a block from malloc, calloc or realloc (or from the functions given
 * to SetAllocFunctions) or a block the library handed out, never a buffer on
 * the stack, a static array or a block of another allocator, and read *pDes
 * again after the call. "Writes into *pDes" means the block given is written
 * and never released (null makes the export allocate one where it can).
 * "Stores a new block" means the block given is neither read nor released. */

/* The page at pSrc: InImage.y + InImage.Line lines, each the larger of
 * InImage.BytesPerLine and (InImage.Pixel x InImage.BitsPerPixel + 7) / 8
 * bytes apart, pixels of InImage.BitsPerPixel (where an export accepts a
 * BitsPerPixel of 0, unset, the pixels are of the size it reads by
 * InImage.ScanMode). An export that would read
 * more than that, because it takes its pixels at the size of
 * InImage.ScanMode (or as whole bytes) and the lines are too short for that
 * size, refuses the record before any work: Status -1008
 * (SS_BITSUNSUPPORTED), Msg -4003 (-4002 for ImageMagnification, and for
 * the whole bytes of DeskewCropOnlyDetectAngle). A larger pixel in lines that hold it is read;
 * ImageMagnification packs the lines at BitsPerPixel first, so there the
 * mode's pixel may not be larger at all. */

/* ---- Strip crop-and-deskew ---- */
/* DeskewCropCont leaves *pDes alone; GetDeskewCropContImage stores a new
 * block through it. */
ORVANE_API long DeskewCropCont(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus,
                               long* plSrcRequestLines);
ORVANE_API long GetDeskewCropContImage(char* pSrc, char** pDes, NIDATA* pNi, char* pSrcRequest,
                                       long* pStatus, long lSrcRequestLines);

/* ---- Two-side merge ---- */
/* Merge2Side releases and replaces *pDes (grows the block given). */
ORVANE_API long Merge2Side(char* pSrc, char** pDes, NIDATA* pNi, char* pSrc2, long* pStatus);

/* ---- Edge clean-up and background switch ---- */
/* Both release and replace *pDes (EdgeCleanup grows a block given other
 * than pSrc; SwitchBackground does on a flatbed page and stores a new block
 * on a feeder page). */
ORVANE_API long EdgeCleanup(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long SwitchBackground(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus);

/* ---- Whole-page crop-and-deskew ---- */
/* A flatbed page (InImage.ScanType 0) may hold several documents: the first
 * comes back through pDes with the number still pending as status, the
 * others wait in a process-wide document store for GetMultipleImage. A new
 * flatbed call replaces what is still pending. The store is unguarded: the
 * application serialises DeskewCrop, DeskewCrop_FB_NoUpperCover,
 * GetMultipleImage and MultiStream with each other and every other export.
 * DeskewCrop_FB_NoUpperCover takes a lamp-on scan and a lamp-off scan
 * (8-bit, InImage.Pixel x InImage.Line) of the same area.
 * On a flatbed page DeskewCrop and DeskewCrop_FB_NoUpperCover release and
 * replace *pDes (the block given, unless it is pSrc, is released); on a
 * feeder page DeskewCrop stores a new block, as TaiwanIDCard does for both
 * of its outputs. */
ORVANE_API long DeskewCrop(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus);
ORVANE_API long DeskewCrop_FB_NoUpperCover(char* pSrc, char* pSrcDark, char** pDes, NIDATA* pNi,
                                           DOCINFO* pDocInfo, unsigned long ulReserved, long* pStatus);
ORVANE_API long TaiwanIDCard(char* pSrc1, char* pSrc2, char** pDes1, char** pDes2, NIDATA* pNi,
                             void* pReserved, long* pStatus);

/* ---- Detection only ---- */
/* *pDes is the caller's array of *plMaxPagesBufferIn records: written,
 * never released. */
ORVANE_API long DeskewCropOnlyDetectAngle(char* pSrc, MCDDetectResult** pDes, NIDATA* pNi,
                                          long* plMaxPagesBufferIn, long* pStatus);
ORVANE_API long DeskewCropOnlyDetectAngle_MB(long lBandCount, MULTIBANDIMAGE* pBands,
                                             MCDDetectResult** pDes, NIDATA* pNi,
                                             long* plMaxPagesBufferIn, long* pStatus);

/* ---- Multiple output images ---- */
/* MultiStream keeps the gray and black-and-white images of a page in a
 * process-wide pending list (replaced by the next MultiStream call, emptied
 * by TerminateLib); GetMultipleImage hands out that list first, then the
 * flatbed documents of DeskewCrop, one per call, with the number still
 * pending as status, until -4005 (status -1009) says nothing is pending.
 * A G4-coded image is handed out at its coded size (OutImage.BW.G4Size*).
 * The application serialises these calls (see DeskewCrop).
 * GetMultipleImage releases and replaces *pDes (a flatbed document replaces
 * the block given; a MultiStream image is copied into it, grown as needed);
 * MultiStream leaves *pDes alone. */
ORVANE_API long GetMultipleImage(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus);
ORVANE_API long MultiStream(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);

/* ---- Page analysis ---- */
/* AutoOrientation, AutoResolution, DoDespeckle and FormLinesRemoval release
 * and replace *pDes (grow the block given; AutoOrientation and DoDespeckle
 * given *pDes == pSrc work over the page instead). DocumentType and the
 * blank-page detections leave *pDes alone. */
ORVANE_API long DocumentType(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long BlankPageDetection(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
/* pSrcIR: the infrared plane, one byte a pixel, InImage.Pixel x InImage.Line
 * bytes in packed lines (x, y and BytesPerLine do not apply to it). */
ORVANE_API long BlankPageDetectionIR(char* pSrc, char* pSrcIR, void* pReserved, NIDATA* pNi,
                                     long lReserved1, long lReserved2, long* pStatus);
ORVANE_API long AutoOrientation(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long AutoResolution(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long DoDespeckle(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long FormLinesRemoval(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);

/* ---- Punch holes, patch code, continuous forms ---- */
/* Write into *pDes (PunchHoleDetection leaves it alone). */
ORVANE_API long PunchHoleRemoval(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long PunchHoleDetection(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus,
                                   PHRBoxBuffer* pBoxBuffer);
ORVANE_API long PunchHoleRepair(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus,
                                PHRBoxBuffer* pBoxBuffer);
ORVANE_API long PatchCode(char* pSrc, char** pDes, NIDATA* pNi, long* plCreateType, long* pStatus);
ORVANE_API long ContFormPaper(char* pSrc, char** pDes, NIDATA* pNi, long* plDoGetImage, long* pStatus,
                              long lFinished, float fPaperLength, long lHolesNum, float fOverlappedT,
                              float fOverlappedB);

/* ---- Gray, threshold, background (write into the caller's *pDes) ---- */
/* lThreshold with G4 coding (OutImage.BW.Compression 1 or 2) releases and
 * replaces *pDes: the page is written into the block given, which is then
 * released with FreeMemory, and the code is stored in a new block. */
ORVANE_API long GrayQuality(const char* pSrc, char** pDes, NIDATA* pNi, long* plMode, long* pStatus);
ORVANE_API long AutoContrast(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long lThreshold(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
/* BackgroundProcess: *pDes null makes the library allocate the output
 * (release it with FreeMemory); pStatus may be null. Background and colour
 * calls may come from several threads: they take turns while they run the
 * dynamic threshold, whose state is process-wide (lThreshold itself is not
 * serialised with them; the caller serialises it as before). */
ORVANE_API long BackgroundProcess(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                  long* pStatus);

/* ---- Colour dropout and colour detection (write into the caller's *pDes) ---- */
/* AdvColorDrop, AdvColorDrop2, AdvColorDrop2_IR, AdvColorDrop3 and
 * AutoColorDetection release and replace *pDes: with G4 coding of a
 * black-and-white output, as lThreshold does, and the automatic dropout
 * releases *pDes and sets it to null when it fails. AdvColorKeep writes
 * into *pDes only. */
ORVANE_API long AdvColorDrop(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
/* pColors: five RGB triples; the first 255, 255, 255 ends the list. */
ORVANE_API long AdvColorDrop2(const char* pSrc, char** pDes, NIDATA* pNi, const unsigned char* pColors,
                              long* pStatus);
/* pIRImage: the infrared plane, one byte a pixel, InImage.Pixel x
 * InImage.Line bytes in packed lines. */
ORVANE_API long AdvColorDrop2_IR(const char* pSrc, const char* pIRImage, char** pDes, NIDATA* pNi,
                                 const unsigned char* pColors, void* pReserved, long* pStatus);
ORVANE_API long AdvColorDrop3(const char* pSrc, char** pDes, NIDATA* pNi,
                              CustomColorStructure* pCustomColorStructure, long* pStatus);
ORVANE_API long AdvColorKeep(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);
ORVANE_API long AutoColorDetection(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                   long* pStatus);

/* ---- JPEG ---- */
/* Write into *pDes, which must then hold the whole output (the library does
 * not know its size); null makes them allocate. */
ORVANE_API long JpegEncoder(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulJFIFSize,
                            long* pStatus);
ORVANE_API long JpegEncoderEXIF(const char* pSrc, char** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                unsigned long* pulJFIFSize, long* pStatus);
ORVANE_API long JpegDecoder(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulJpegSize,
                            long* pStatus);
ORVANE_API long JpegDecoderEXIF(const char* pSrc, char** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                unsigned long* pulJpegSize, long* pStatus);
ORVANE_API long JpegCropEx(const char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                           unsigned long* pulDesJFIFSize, long* pStatus, unsigned long ulSrcJFIFSize,
                           long* plDesStripHeight);
ORVANE_API long JpegCrop(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                         long* pStatus, unsigned long ulSrcJFIFSize, long* plDesStripHeight);
ORVANE_API long JpegCropContEx(const char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo,
                               unsigned long* pulDesJFIFSize, long* pStatus, unsigned long ulSrcJFIFSize,
                               const char* pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                               long lSrcRequestLines, long* plDesStripHeight);
ORVANE_API long JpegCropCont(const char* pSrc, char** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                             long* pStatus, unsigned long ulSrcJFIFSize, const char* pSrcRequest,
                             unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                             long* plDesStripHeight);

/* ---- Recognition and corrections ---- */
/* BarcodeDetection (*ppResult) and BookScanCorrection release and replace
 * their output (grow the block given; BookScanCorrection never pSrc).
 * OMRCorrection stores a new block; DetectChinaIDCard leaves *pDes alone;
 * the others write into the caller's block or record. */
/* 1 identity card, 0 not, negative on failure. */
ORVANE_API long DetectChinaIDCard(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                  long* pStatus);
ORVANE_API long OMRCorrection(const char* pSrc, void** pDes, NIDATA* pNi, const char* pTemplatePath,
                              long* pStatus);
/* *ppResult receives a BarcodeResult block (int32 count, then the records). */
ORVANE_API long BarcodeDetection(const char* pSrc, int** ppResult, NIDATA* pNi, BarcodeRequest* pRequest,
                                 long* pStatus);
ORVANE_API long MachineReadableDetection(const char* pSrc, MRDResult* pDes, NIDATA* pNi, void* pReserved,
                                         long* pStatus);
ORVANE_API long MachineReadableDetectionFreeMemory(MRDResult* pResult);
ORVANE_API long ColorRegistration(const char* pSrc, char** pDes, NIDATA* pNi, void* pParam, long* pStatus);
ORVANE_API long BookScanCorrection(const char* pSrc, char** pDes, NIDATA* pNi, void* pReserved,
                                   long* pStatus);
/* *pDes: the caller's block, InImage.Pixel x InImage.Line x
 * (InImage.BitsPerPixel / 8) bytes (8 or 24 bits), written in packed lines
 * of the pixel of ScanMode (1 byte for mode 2, 3 for mode 4). */
ORVANE_API long ImageMagnification(const char* pSrc, char** pDes, NIDATA* pNi,
                                   IMMagnificationParams* pParams, void* pReserved, long* pStatus);
ORVANE_API long ImageMagnificationProofread(const char* pSrc, char** pDes, NIDATA* pNi,
                                            IMProofreadParams* pParams, void* pReserved, long* pStatus);

/* ---- Filter ---- */
/* DoFilter writes into *pDes. */
ORVANE_API long DoFilter(char* pSrc, char** pDes, NIDATA* pNi, void* pReserved, long* pStatus);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_H */
