/*
 * lifecycle.cpp - exported life cycle, version and debug mode
 *
 *   Life cycle       InitializeLibEx2, InitializeLibEx, InitializeLib, TerminateLib
 *   Version, debug   GetOrvaneVersion, SetDebugMode
 *   Upload           Zephra_UploadData_Interface
 *
 * Initialisations nest. Every one identifies the connected scanner; only the
 * first sets the debug state from "Orvane.ini", installs the orientation
 * engine, resets the product settings, chooses the JPEG backend and resets
 * the stateful modules. Every termination frees the caches that grow with
 * work; the final one resets the modules again and reports memory use.
 *
 * Modules with state add their reset to ResetModules below, at their marked
 * place: the order is that of the pipeline (background, crop-and-deskew,
 * two-side merge, side marks, busy flag, JPEG crop, JPEG codec, continuous
 * form), at the first initialisation and the final termination alike.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "api/exportguard.h"
#include "api/multiimage.h"
#include "background/bgpentry.h"
#include "carriersheet/cdcsmergetwosides.h"
#include "contour/zrlifecycle.h"
#include "corrections/zephra.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcengine.h"
#include "features/cfp.h"
#include "frame/identify.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/team.h"
#include "jpeg/backend.h"
#include "jpeg/cropids.h"
#include "orientation/aocontourpos.h"
#include "orientation/aomain.h"
#include "orientation/aostrokecode.h"
#include "orvane.h"
#include "recognition/mrdnetwork.h"

namespace {

/* Set once the debug defaults were applied or the application chose its own. */
bool g_debugDefaultsApplied = false;

void AppendSeparator(char* folder, size_t size) {
  size_t n = strlen(folder);
  if (n > 0 && folder[n - 1] != '/' && folder[n - 1] != '\\' && n + 1 < size) {
    folder[n] = '/';
    folder[n + 1] = 0;
  }
}

uint32_t RaiseLowNibble(uint32_t level) {
  uint32_t nibble = level & 15u;
  return (nibble == 1 || nibble == 2) ? ((level & ~15u) | 3u) : level;
}

void LogVersion(const char* format) {
  char version[32];
  FormatVersionString(sizeof version - 1, version);
  DebugLogPrintf(1, "", "", format, version, 1);
}

/* Resets of the stateful modules, in pipeline order. A module that is not
 * built yet holds its place with a comment; its call arrives with it. */
void ResetModules() {
  bgpResetBGP(); /* background processing */
  cdcResetCDC(); /* crop-and-deskew engine */
  m2sResetM2S(); /* carrier sheet and two-side merge */
  cdcClearSideResult(0); /* the crop-and-deskew engine's side-processed marks */
  cdcClearSideResult(1);
  cdcStop(); /* the crop-and-deskew engine's busy flag */
  jpgOVReset(nullptr, 1); /* JpegCrop ids and the pages collected under them */
  jpgReset(nullptr, 1); /* JPEG codec jobs and backend slots */
  cfpReset(0, nullptr); /* continuous form paper, front */
  cfpReset(1, nullptr); /* continuous form paper, rear */
  cdcReleaseWorkBlocks(); /* the crop-and-deskew engine's kept work blocks, after every reset that gives them back */
}

/* Caches that grow with work, freed at every termination. A module that is
 * not built yet holds its place with a comment; its call arrives with it. */
void FreeWorkCaches() {
  GetContourTemplateTable(1); /* orientation templates */
  ZRGroupFreeAll();           /* pools of the contour toolkit */
  AOStrokeCodeReset();        /* the stroke path's sketch images */
  MultiStreamReleaseList();   /* pending multi-stream images */
  MemoryReleaseKept();        /* the last large block released */
}

void ChooseJpegBackend() {
  char device[OV_MATCHED_DEVICE_SIZE];
  GetMatchedDevice(device, sizeof device - 1);
  int value = 0, size = sizeof value;
  ReadScannerSettings(OV_INI_FILENAME, device, "OVDisableIntelJPGLib", &value, &size, 'i');
  int disable = 0, loadDefault = 0;
  size = sizeof disable;
  if (ReadScannerSettings(OV_INI_FILENAME, device, "OVDisableLibJpeg", &disable, &size, 'i') != 0) disable = 0;
  size = sizeof loadDefault;
  if (ReadScannerSettings(OV_INI_FILENAME, device, "OVLoadLibJpegWithDefaultName", &loadDefault, &size, 'i') != 0)
    loadDefault = 0;
  char moduleDir[512];
  if (GetModuleDirectory(sizeof moduleDir, moduleDir) == 0) moduleDir[0] = 0;
  jpgSelectBackend(moduleDir, disable, loadDefault);
}

void UnloadJpegBackend() {
  jpgLibJPEGFreeLibrary();
}

}  // namespace

/* Initialisation always answers 0 with its result word set: a step that
 * runs out of memory is logged, and the rest of that initialisation left
 * out. */
extern "C" ORVANE_API long InitializeLibEx2(const char* pText, const char* pDevice, void* pReserved,
                                            long lReserved, uint32_t* pulResult) try {
  OvKeepCallerPin();
  if (pulResult) *pulResult = 0;
  OV_LOG(0x80000001, "In\n");

  if (nOVInitializeCount < 0)
    nOVInitializeCount = 1;
  else
    ++nOVInitializeCount;
  const bool first = nOVInitializeCount == 1;

  if (first) {
    if (!g_debugDefaultsApplied) {
      SetDebugSettings(0, "/tmp/");
      g_debugDefaultsApplied = true;
      OV_LOG(0x80000001, "In...Set debug info.\n");
      char home[260];
      GetHomeDirectory(home);
      SetDebugPath(home);
    }
    uint64_t level = 0;
    int size = sizeof level;
    const bool hasLevel = ReadIniFile(OV_INI_FILENAME, "Orvane", "DEBUGLEVEL", &level, &size, 'x') == 0;
    if (hasLevel) {
      nDebugLevel = RaiseLowNibble(static_cast<uint32_t>(level));
      if (nDebugLevel != 0) {
        int32_t image = 0;
        size = sizeof image;
        if (ReadIniFile(OV_INI_FILENAME, "Orvane", "DEBUGIMAGE", &image, &size, 'i') == 0 && image == 1)
          nDebugLevel |= OV_DEBUG_IMAGES;
      }
    }
    char folder[260] = "";
    size = sizeof folder;
    if (ReadIniFile(OV_INI_FILENAME, "Orvane", "DEBUGPATH", folder, &size, 's') == 0) {
      AppendSeparator(folder, sizeof folder);
      snprintf(DebugPath, sizeof DebugPath, "%s", folder);
    }
    if (nDebugLevel != 0) {
      SetDebugSettings(static_cast<int>(nDebugLevel), DebugPath);
      char moduleDir[320];
      GetModuleDirectory(sizeof moduleDir, moduleDir);
      DebugLogPrintf(1, "", "", "***** Location of Orvane : %s\n", moduleDir);
    }
    LogVersion("***** Orvane version: %s, OpenMP=%d\n");
    if (hasLevel)
      OV_LOG(0x80000001,
             "Read Debug settings from INI file. HasReadFromINI=%d, nDebugLevel=0x%08X, DebugPath=%s\n", 1,
             nDebugLevel, DebugPath);
    ReadCustomerModel();
  }

  IdentifyConnectedDevice(pDevice, OV_IDENTIFY_PRIORITY);

  if (first) {
    pDetectAngleSlot = DetectAngle;
    pDetectAngleReservedSlot = DetectAngleReserved;
    OV_LOG(0x80000001, "Set to use Corlant AO.\n");
    IdentifyProductSetting(nullptr, nullptr, nullptr);
    OV_LOG(0x80000001, "Reset the algorithms (BGP, CDC, M2S, JPG, PCR, CFP) state. nOVInitializeCount = %d\n",
           nOVInitializeCount);
    MemoryKeepLarge(true); /* the last large block released, kept again from page to page */
    ChooseJpegBackend();
    ResetModules();
    /* The library's worker threads, up before the first page comes (the
     * last termination ends them). */
    OvStartTeam(OvWholeTeam());
  }

  if (pulResult) *pulResult = 0xFFFFFFFFu;
  OV_LOG(0x80000001, "Out: Success, OVInitializeCount = %d, DebugLevel = 0x%X\n", nOVInitializeCount, nDebugLevel);
  return 0;
} catch (...) {
  (void)OvCaughtCodes(nullptr);
  if (pulResult) *pulResult = 0xFFFFFFFFu;
  return 0;
}

extern "C" ORVANE_API long InitializeLibEx(const char* pText, uint32_t* pulResult) {
  OvKeepCallerPin();
  return InitializeLibEx2(pText, nullptr, nullptr, 0, pulResult);
}

extern "C" ORVANE_API long InitializeLib(const char* pText) {
  OvKeepCallerPin();
  return InitializeLibEx2(pText, nullptr, nullptr, 0, nullptr);
}

/* Each stage of a termination (the caches, the module resets, the workers,
 * the JPEG backend, the zone reader, the upload) runs whatever an earlier
 * stage met, so that no later one is left holding memory or threads. */
extern "C" ORVANE_API long TerminateLib(void) try {
  OvKeepCallerPin();
  OV_LOG(0x80000001, "In: TerminateLib\n");
  if (nOVInitializeCount > 0) --nOVInitializeCount;
  OvGuardVoid(FreeWorkCaches);
  if (nOVInitializeCount > 0) {
    OV_LOG(0x80000001, "Out: TerminateLib, nOVInitializeCount = %d\n", nOVInitializeCount);
    return 0;
  }
  OV_LOG(0x80000001, "Reset the algorithms (BGP, CDC, M2S, JPG, PCR, CFP) state. nOVInitializeCount = %d\n",
         nOVInitializeCount);
  {
    char version[32];
    FormatVersionString(sizeof version - 1, version);
    OV_LOG(0x80000001, "Orvane version: %s, OpenMP=%d\n", version, 1);
  }
  IsMarlisle = 0;
  OvGuardVoid(ResetModules);
  OvGuardVoid(OvReleaseTeam); /* the library's worker threads (a nested termination keeps them) */
  OvGuardVoid(UnloadJpegBackend);
  /* The zone reader's networks, loaded at its first detection. */
  if (MRDDatabaseLoaded) OvGuardVoid([] { MRTDReaderTerminal(); });
  /* The upload's name lookup that outran its deadline: its thread ends
   * before the application may unload the library. */
  OvGuardVoid(Zephra_FinishLookup);
  /* Last: the resets above release the engine's work blocks, and the slot
   * would keep one of them; nothing is kept from here to the next
   * initialisation. */
  MemoryKeepLarge(false);
  if (nDebugLevel & OV_DEBUG_MEMORY) {
    OV_LOG(0x80000001, "Out: Current memory usage: %u\n", MemoryUsage_GetCurrent());
    OV_LOG(0x80000001, "Out: Maximum memory usage: %u\n", MemoryUsage_GetMaximum());
  }
  MemoryUsage_Clear();
  OV_LOG(0x80000001, "Out: TerminateLib, nOVInitializeCount = %d\n", nOVInitializeCount);
  DebugLogPrintf(1, "", "", "\n\n\n");
  return 0;
} catch (...) {
  (void)OvCaughtCodes(nullptr);
  return 0;
}

extern "C" ORVANE_API long GetOrvaneVersion(long lSize, char* pVersion) try {
  OvKeepCallerPin();
  if (lSize < 1 || pVersion == nullptr) return ERR_BADVALUE;
  return FormatVersionString(lSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(lSize), pVersion);
} catch (...) {
  return OvCaughtCodes(nullptr);
}

extern "C" ORVANE_API long SetDebugMode(uint32_t ulDebugLevel, const char* pDebugPath) try {
  OvKeepCallerPin();
  const uint32_t previous = nDebugLevel;
  OV_LOG(0x80000001, "In\n");
  nDebugLevel = RaiseLowNibble(ulDebugLevel);
  if (pDebugPath != nullptr && pDebugPath != DebugPath) {
    snprintf(DebugPath, sizeof DebugPath, "%s", pDebugPath);
    if (DebugPath[0]) {
      size_t n = strlen(DebugPath);
      if (DebugPath[n - 1] != '/' && n + 1 < sizeof DebugPath) {
        DebugPath[n] = '/';
        DebugPath[n + 1] = 0;
      }
      /* Logs and dumps are private: the folder is the user's alone. */
      if (nDebugLevel != 0) mkdir(DebugPath, 0700);
    } else {
      GetModuleDirectory(sizeof DebugPath, DebugPath);
    }
  }
  g_debugDefaultsApplied = true;
  if (previous == 0) {
    char moduleDir[320];
    GetModuleDirectory(sizeof moduleDir, moduleDir);
    DebugLogPrintf(1, "", "", "***** Current Path : %s\n", moduleDir);
    LogVersion("***** Orvane version: %s, OpenMP=%d\n");
  }
  OV_LOG(0x80000001, "Out\n");
  return 0;
} catch (...) {
  (void)OvCaughtCodes(nullptr);
  return 0;
}

extern "C" ORVANE_API void Zephra_UploadData_Interface(const char* pBody, int nBodyLength, const char* pLogType,
                                                       const char* pFileName, const char* pAddress, int nPort) try {
  OvKeepCallerPin();
  DebugLogPrintf(1, "", "", "[%s:%d] %s Zephra_UploadData_Interface In\n", __FILE_NAME__, __LINE__,
                 __func__);
  /* The library has no endpoint of its own: without a configured one nothing is sent. */
  Zephra_UploadData(pBody, nBodyLength, pLogType, pFileName, pAddress, static_cast<uint16_t>(nPort));
  DebugLogPrintf(1, "", "", "[%s:%d] %s Zephra_UploadData_Interface out\n", __FILE_NAME__, __LINE__,
                 __func__);
} catch (...) {
  (void)OvCaughtCodes(nullptr);
}
