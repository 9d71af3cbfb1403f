/*
 * exports_dlopen.c - an application in C: loads the driver built over the
 * scanner emulator with dlopen and drives it through its exported functions
 * only: status before initialisation, no scanner, a three-page feeder job
 * with every byte checked, and the status codes after injected faults.
 *
 * Usage: exports_dlopen <path of the driver library>
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "emulator_c.h"
#include "scandrv.h"

/* Runs four scenarios one after another against a single loaded copy of the library, through
   function pointers that main fills before the first scenario starts. The scenarios share the
   library's state, so the order in main matters: the first needs a library in which no device
   object has been made, and the later ones end with TerminateDriver to leave none behind. The
   emulator is controlled by direct scanemu_c_ calls, which attach paper, plant faults and supply
   the expected bytes. A failed check only raises g_failures, and main turns that total into the
   exit code. */
static int g_failures = 0;

/* The do/while wrapper makes the macro a single statement, so it also works as the body of an
   unbraced if. It never returns early, so later statements still run after a failure. */
#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++g_failures;                                                    \
    }                                                                  \
  } while (0)

typedef BOOL (*PFN_VOID)(void);
typedef BOOL (*PFN_STATUS)(LPBYTE, LPBYTE, LPBYTE, LPBYTE);
typedef BOOL (*PFN_STATUSEX)(LPBYTE, LPBYTE, LPBYTE, long*);
typedef BOOL (*PFN_LAST)(void*, long*);
typedef BOOL (*PFN_ABILITY)(LPSCANNERABILITY);
typedef BOOL (*PFN_ABILITYEX)(LPSCANNERABILITYEX);
typedef BOOL (*PFN_PARAM)(LPSCANPARAMETER);
typedef BOOL (*PFN_READSCAN)(BYTE*, BYTE*, DWORD);

static void* g_lib;
static PFN_VOID pInitializeDriver, pInitializeScanner, pTerminateDriver, pStartScanJob, pStartScan, pStopScan,
    pEndScanJob;
static PFN_STATUS pGetScannerStatus;
static PFN_STATUSEX pGetScannerStatusEx;
static PFN_LAST pGetLastStatusCode;
static PFN_ABILITY pGetScannerAbility;
static PFN_ABILITYEX pGetScannerAbilityEx;
static PFN_PARAM pSetScanParameter;
static PFN_READSCAN pReadScan;

/* Ends the process with code 2 when a name is missing, so the scenarios can call the pointers
   without a null test. g_lib must be open first. */
static void* Load(const char* name) {
  void* p = dlsym(g_lib, name);
  if (!p) {
    fprintf(stderr, "missing export %s\n", name);
    exit(2);
  }
  return p;
}

/* Reading consumes the status: after one fault the first call gives its code and the next gives 0.
   Without a device object the answer stays 250. Starting from -1 exposes a call that returns TRUE
   but writes nothing. */
static long LastStatus(void) {
  long status = -1;
  CHECK(pGetLastStatusCode((void*)0x1234, &status) == TRUE);
  return status;
}

/* With 8 bits per pixel a page takes pixels * lines bytes, which the callers' buffers rely on: 120
   x 90 gives 10800. */
static SCANPARAMETER FeederGray(WORD pixels, WORD lines) {
  SCANPARAMETER p;
  memset(&p, 0, sizeof(p));
  p.PixelNum = pixels;
  p.LineNum = lines;
  p.ScanMode = 2;
  p.BitsPerPixel = 8;
  p.ScanMethod = 1;
  p.XRes = p.YRes = 300;
  return p;
}

/* An emulator must be attached beforehand, otherwise both calls return FALSE, as NoScanner shows. */
static void Initialise(void) {
  CHECK(pInitializeDriver() == TRUE);
  CHECK(pInitializeScanner() == TRUE);
}

/* A missing device object is reported as status 250 by a call that still returns TRUE; only the
   action calls return FALSE. */
static void StatusWithoutDevice(void) {
  BYTE code = 0;
  long codeEx = 0;
  CHECK(pGetScannerStatus(NULL, NULL, NULL, &code) == TRUE);
  CHECK(code == 250);
  CHECK(pGetScannerStatusEx(NULL, NULL, NULL, &codeEx) == TRUE);
  CHECK(codeEx == 250);
  CHECK(LastStatus() == 250);
  CHECK(pStartScan() == FALSE);
  CHECK(pTerminateDriver() == FALSE);
}

/* The failed InitializeDriver still leaves a device object holding status 2019, which is why
   TerminateDriver succeeds once here and fails the second time. */
static void NoScanner(void) {
  scanemu_c_detach();
  CHECK(pInitializeDriver() == FALSE);
  CHECK(LastStatus() == 2019);
  CHECK(LastStatus() == 0); /* reported once */
  CHECK(pInitializeScanner() == FALSE);
  CHECK(pTerminateDriver() == TRUE);
  CHECK(pTerminateDriver() == FALSE);
  CHECK(LastStatus() == 250);
}

static void FeederJob(void) {
  enum { W = 120, H = 90 };
  static BYTE page[W * H];
  SCANNERABILITY ability;
  SCANNERABILITYEX abilityEx;
  SCANPARAMETER p = FeederGray(W, H);
  scanemu_c_attach(3);
  Initialise();
  /* Cleared so that the 600 checked below can only come from the driver. */
  memset(&ability, 0, sizeof(ability));
  memset(&abilityEx, 0, sizeof(abilityEx));
  CHECK(pGetScannerAbility(&ability) == TRUE);
  CHECK(pGetScannerAbilityEx(&abilityEx) == TRUE);
  CHECK(ability.OpticalRes == 600);
  CHECK(abilityEx.OpticalRes == 600);
  CHECK(pSetScanParameter(&p) == TRUE);
  CHECK(pStartScanJob() == TRUE);
  CHECK(scanemu_c_sheets_scanned() == 0); /* StartScanJob alone leaves the device untouched */
  for (uint32_t sheet = 0; sheet < 3; ++sheet) {
    uint32_t x, y, wrong = 0;
    /* The filler makes bytes the driver did not write show up as mismatches, except where the
       pattern itself is 0xEE. */
    memset(page, 0xEE, sizeof(page));
    CHECK(pStartScan() == TRUE);
    CHECK(pReadScan(NULL, page, sizeof(page)) == TRUE);
    /* Mismatches are counted rather than checked singly, so a bad sheet gives one failed check
       instead of up to 10800. */
    for (y = 0; y < H; ++y)
      for (x = 0; x < W; ++x)
        if (page[y * W + x] != scanemu_c_pattern_byte(sheet, 0, y, x)) ++wrong;
    if (wrong) fprintf(stderr, "sheet %u: %u wrong bytes\n", sheet, wrong);
    CHECK(wrong == 0);
    CHECK(pStopScan() == TRUE);
  }
  CHECK(scanemu_c_sheets_scanned() == 3);
  CHECK(LastStatus() == 0);
  CHECK(pTerminateDriver() == TRUE);
  scanemu_c_detach();
}

static void FaultsReachTheStatus(void) {
  static BYTE page[64 * 40];
  SCANPARAMETER p = FeederGray(64, 40);
  BYTE code = 0;
  scanemu_c_attach(3);
  Initialise();
  CHECK(pSetScanParameter(&p) == TRUE);

  /* A paper jam while the page is read. */
  CHECK(pStartScan() == TRUE);
  /* Planted after StartScan has succeeded, so the fault meets the read and not the start of the
     scan. */
  scanemu_c_inject_status(0x1000, 3003, 0);
  CHECK(pReadScan(NULL, page, sizeof(page)) == FALSE);
  CHECK(LastStatus() == 3003);
  CHECK(LastStatus() == 0);
  pStopScan();

  /* The byte form of the same status. */
  CHECK(pStartScan() == TRUE);
  scanemu_c_inject_status(0x1000, 3003, 0);
  CHECK(pReadScan(NULL, page, sizeof(page)) == FALSE);
  CHECK(pGetScannerStatus(NULL, NULL, NULL, &code) == TRUE);
  /* 3003 does not fit in a byte, and the expected value is a mapped code, not a truncation: the
     low byte of 3003 would be 187. */
  CHECK(code == 191);
  pStopScan();

  /* A multi-feed reported by the device for the next read. */
  CHECK(pStartScan() == TRUE);
  scanemu_c_inject_multifeed();
  CHECK(pReadScan(NULL, page, sizeof(page)) == FALSE);
  CHECK(LastStatus() == 3101);
  pStopScan();
  pEndScanJob();
  CHECK(pTerminateDriver() == TRUE);
  scanemu_c_detach();
  CHECK(LastStatus() == 250);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <driver library>\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW makes unresolved functions fail here instead of at a first call. RTLD_LOCAL keeps the
     library's symbols out of the global scope, so the exports are reached through dlsym. */
  g_lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!g_lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  /* dlsym returns an untyped pointer, so the compiler cannot check these casts; each typedef has
     to match the export's real signature. */
  pInitializeDriver = (PFN_VOID)Load("InitializeDriver");
  pInitializeScanner = (PFN_VOID)Load("InitializeScanner");
  pTerminateDriver = (PFN_VOID)Load("TerminateDriver");
  pStartScanJob = (PFN_VOID)Load("StartScanJob");
  pStartScan = (PFN_VOID)Load("StartScan");
  pStopScan = (PFN_VOID)Load("StopScan");
  pEndScanJob = (PFN_VOID)Load("EndScanJob");
  pGetScannerStatus = (PFN_STATUS)Load("GetScannerStatus");
  pGetScannerStatusEx = (PFN_STATUSEX)Load("GetScannerStatusEx");
  pGetLastStatusCode = (PFN_LAST)Load("GetLastStatusCode");
  pGetScannerAbility = (PFN_ABILITY)Load("GetScannerAbility");
  pGetScannerAbilityEx = (PFN_ABILITYEX)Load("GetScannerAbilityEx");
  pSetScanParameter = (PFN_PARAM)Load("SetScanParameter");
  pReadScan = (PFN_READSCAN)Load("ReadScan");

  StatusWithoutDevice();
  NoScanner();
  FeederJob();
  FaultsReachTheStatus();

  dlclose(g_lib);
  /* Exit code 1 means failed checks, while 2 is kept for a usage error, a library that does not
     load or a missing export. */
  if (g_failures) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
