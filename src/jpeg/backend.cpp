/*
 * backend.cpp - libjpeg opened at run time, its per-id slots, and JPEG byte ids
 *
 *   Byte ids       jpgReset, jpgAssign
 *   Loading        jpgLibJPEGLoadLibrary, jpgLibJPEGIsLoaded,
 *                  jpgLibJPEGDefaultName, jpgLibJPEGFreeLibrary, jpgSelectBackend
 *   Encoding       jpgLibJPEGEncoderInitialize, jpgLibJPEGEncoderWriteStrip,
 *                  jpgLibJPEGEncoderFinish
 *   Decoding       jpgLibJPEGDecoderInitialize, jpgLibJPEGDecoderReadStrip,
 *                  jpgLibJPEGDecoderFinish, jpgLibJPEGDecoderGetImageInfo
 *
 * The library is not linked against libjpeg: it is opened with dlopen by an
 * absolute path in the library's own folder or by its soname through the
 * system loader, and 18 functions are looked up by name. jpeglib.h supplies
 * only the structure layouts of the libjpeg 6.2 interface.
 *
 * libjpeg's error exit must never return into libjpeg. Each slot holds a
 * jump buffer that is armed (setjmp) right before every libjpeg call; the
 * exit records the library's (Msg, Status) pair for the message code and
 * jumps back, so the operation ends as a failure and releases its slot.
 */
#include "jpeg/backend.h"

#include <dlfcn.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "frame/log.h"
#include "frame/memory.h"
#include "jpeg/jobs.h"
#include "jpeg/service.h"
#include "orvane.h"
#include "toolkit/com.h"

namespace {

// Slot numbers are the ids themselves, 1 to 64, and a reset of everything walks that whole range.
// libjpeg objects are created only for ids 1 to kBackendIds; the entry points below give a larger
// id back through jpgReset and report a failure.
constexpr int kSlots = 64;
constexpr int kBackendIds = 8;

// Entry points looked up in libjpeg, copied into gLib in one step by jpgLibJPEGLoadLibrary. A
// non-null handle means that every pointer here is set, which is why the code tests the handle
// alone before it calls through the table. A function added here must also be looked up there, or
// that rule no longer holds.
struct LibJpegTable {
  void* handle;
  void (*destroy_compress)(j_compress_ptr);
  void (*destroy_decompress)(j_decompress_ptr);
  struct jpeg_error_mgr* (*std_error)(struct jpeg_error_mgr*);
  void (*CreateCompress)(j_compress_ptr, int, size_t);
  void* stdio_dest;
  void (*set_defaults)(j_compress_ptr);
  void (*set_quality)(j_compress_ptr, int, boolean);
  void (*start_compress)(j_compress_ptr, boolean);
  JDIMENSION (*write_scanlines)(j_compress_ptr, JSAMPARRAY, JDIMENSION);
  void (*finish_compress)(j_compress_ptr);
  void (*CreateDecompress)(j_decompress_ptr, int, size_t);
  void* stdio_src;
  int (*read_header)(j_decompress_ptr, boolean);
  boolean (*start_decompress)(j_decompress_ptr);
  JDIMENSION (*read_scanlines)(j_decompress_ptr, JSAMPARRAY, JDIMENSION);
  boolean (*finish_decompress)(j_decompress_ptr);
  void (*mem_dest)(j_compress_ptr, unsigned char**, unsigned long*);
  void (*mem_src)(j_decompress_ptr, const unsigned char*, unsigned long);
};

LibJpegTable gLib;

// State of one compression or decompression, from its initialise call to its finish or reset.
// libjpeg keeps addresses inside the slot, and the error exit finds the slot by comparing the
// addresses of cinfo and dinfo, so a slot must not be copied or moved while it is open.
struct LjSlot {
  struct jpeg_compress_struct cinfo;
  struct jpeg_error_mgr cerr;
  struct jpeg_decompress_struct dinfo;
  struct jpeg_error_mgr derr;
  // format_message may write JMSG_LENGTH_MAX bytes, which libjpeg defines as 200, so the array
  // must not become smaller.
  char message[200];
  // Result pair recorded by the error exit and collected by CheckSlot, which sets it back to 0 and
  // 0, meaning that nothing went wrong.
  int64_t msg;
  int64_t status;
  int kind; /* 0 none, 1 compression, 2 decompression */
  unsigned char* outBuffer; /* memory destination's buffer (libjpeg may replace it) */
  unsigned long outSize;
  unsigned char* ownBuffer; /* the first buffer, allocated here */
  uint64_t streamSize;
  // Byte order of the caller's pixels, 0 to 5. Values from 2 up need a conversion line, because
  // libjpeg itself is only given or asked for packed RGB or gray.
  int64_t channelSeq;
  // Lines handed to or taken from libjpeg so far. It carries the position from one strip call to
  // the next and is compared with the image height to stop.
  int64_t posY;
  jmp_buf jump;
};

// One entry more than kSlots, so that an id is used directly as the index; entry 0 stays idle
// because id 0 means no image.
LjSlot gSlots[kSlots + 1];
// Set to 1 by the first jpgReset that does any work. Before that, ReleaseSlot only zeroes a slot
// and neither destroys libjpeg objects nor frees buffers.
int gSlotsCleared = 0;

// Common exit of the encoding and decoding functions: logs the pair, stores the status if the
// caller asked for it and passes msg through, so that a function can end with "return
// Finish(...)".
int64_t Finish(int64_t msg, int64_t status, int64_t* pStatus) {
  OV_LOG(0x80000003, "Out: lOut=%d, lStatus=%d\n", static_cast<int>(msg), static_cast<int>(status));
  if (pStatus) *pStatus = status;
  return msg;
}

// Two allocators are involved. If the stream outgrows the first buffer, libjpeg gets a larger one
// with malloc and stores it in outBuffer, but leaves the first one alone. So outBuffer goes to
// free only when it differs from ownBuffer, and ownBuffer goes back to the allocator it came from.
// Clearing both pointers makes a second call harmless.
void FreeSlotBuffers(LjSlot& s) {
  if (s.outBuffer && s.outBuffer != s.ownBuffer) free(s.outBuffer); /* replaced by libjpeg's allocator */
  if (s.ownBuffer) FreeMemoryInternal(s.ownBuffer);
  s.outBuffer = nullptr;
  s.ownBuffer = nullptr;
  s.outSize = 0;
}

// Brings a slot back to its idle state from any stage. The order matters: libjpeg's destroy
// functions need the intact structures to find their memory pools, so they run before the memsets,
// and kind, which tells which of the two to call, is cleared last.
void ReleaseSlot(int i) {
  LjSlot& s = gSlots[i];
  memset(s.message, 0, sizeof(s.message));
  s.msg = s.status = 0;
  if (gSlotsCleared && gLib.handle) {
    /* Destroying never raises an error; the jump is armed all the same. */
    if (setjmp(s.jump) == 0) {
      if (s.kind == 1) gLib.destroy_compress(&s.cinfo);
      if (s.kind == 2) gLib.destroy_decompress(&s.dinfo);
    }
  }
  if (gSlotsCleared) FreeSlotBuffers(s);
  memset(&s.cinfo, 0, sizeof(s.cinfo));
  memset(&s.dinfo, 0, sizeof(s.dinfo));
  memset(&s.cerr, 0, sizeof(s.cerr));
  memset(&s.derr, 0, sizeof(s.derr));
  s.channelSeq = 0;
  s.posY = 0;
  s.outBuffer = nullptr;
  s.ownBuffer = nullptr;
  s.outSize = 0;
  s.streamSize = 0;
  s.kind = 0;
}

// Translates libjpeg's message code into the library's pair. The group with 67 sets the status
// alone and an unlisted code sets nothing; the error exit then supplies the missing values.
void RecordByCode(LjSlot& s, int code) {
  switch (code) {
    case 1: case 12: case 15: case 25: case 27:
      s.msg = ERR_NOTSUPPORT; s.status = SS_MODULENOTSUPPORT; break;
    case 2: case 3: case 20: case 22: case 54:
      s.msg = ERR_NODATA; s.status = SS_MODULEFAILURE; break;
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 13: case 14: case 16: case 17: case 18:
    case 19: case 23: case 26: case 124: case 125:
      s.msg = ERR_BADVALUE; s.status = SS_MODULEFAILURE; break;
    case 21:
      s.msg = ERR_MEMORYTEST; s.status = SS_MODULEFAILURE; break;
    case 67: case 116: case 118: case 123: case 126: case 127:
      s.status = SS_ILLEGALDATA; break;
    default:
      break;
  }
}

// Replaces libjpeg's default error exit, which would end the process. libjpeg passes only the
// structure pointer, so the slot is found by comparing it with the cinfo and dinfo of each slot.
// The message is formatted before the jump, while the error data are at hand.
extern "C" void jpgLibJPEGError_Exit(j_common_ptr cinfo) {
  for (int i = 1; i <= kSlots; ++i) {
    LjSlot& s = gSlots[i];
    if (cinfo != reinterpret_cast<j_common_ptr>(&s.cinfo) && cinfo != reinterpret_cast<j_common_ptr>(&s.dinfo))
      continue;
    if (cinfo->err && cinfo->err->format_message) cinfo->err->format_message(cinfo, s.message);
    const int code = cinfo->err ? cinfo->err->msg_code : -1;
    OV_LOG(0x80000001, "Warning/Error!!libjpeg Code=%d, Msg=%s\n", code, s.message);
    RecordByCode(s, code);
    /* The call was left through the exit: it is a failure in any case. */
    if (s.msg >= 0) {
      // Reached when RecordByCode set no msg, as for code 67 or an unlisted one. A negative status
      // that it did choose is kept, so the caller still learns the more exact reason.
      s.msg = ERR_FAILURE;
      if (s.status >= 0) s.status = SS_MODULEFAILURE;
    }
    // Makes the setjmp in LJ_CALL return 1, so the flag that was set to true beforehand stays true
    // and CheckSlot reports the failure.
    longjmp(s.jump, 1);
  }
  /* Every object the backend creates lives in a slot; nothing else reaches here. */
}

// The default handler prints warnings to stderr; a library should not write to the console of its
// host process. It has C linkage because libjpeg calls it through a C function pointer.
extern "C" void jpgLibJPEGSilentOutput(j_common_ptr) {}

/* After a libjpeg call: false when the call failed (the pair is the result). */
bool CheckSlot(int id, bool jumped, int64_t* msg, int64_t* status) {
  LjSlot& s = gSlots[id];
  // On failure the recorded values win and the general pair fills in what is missing. On a plain
  // success msg and status are not touched, so a warning the caller stored earlier survives. The
  // slot's pair is cleared so that the next libjpeg call starts from nothing.
  if (jumped || s.msg < 0) {
    *msg = s.msg < 0 ? s.msg : ERR_FAILURE;
    *status = s.status < 0 ? s.status : SS_MODULEFAILURE;
    s.msg = s.status = 0;
    OV_LOG(0x80000001, "Error!!Illegal image Id: byId=%d\n", id);
    return false;
  }
  if (s.status < 0) {
    *status = s.status;
    *msg = 0;
    s.msg = s.status = 0;
    OV_LOG(0x80000001, "Warning!!Illegal image Id: byId=%d\n", id);
  }
  return true;
}

// jumpedVar is written after setjmp and read after a longjmp: callers declare
// it volatile so its value survives the jump.
#define LJ_CALL(id, jumpedVar, expr) \
  do {                               \
    jumpedVar = true;                \
    if (setjmp(gSlots[id].jump) == 0) { \
      expr;                          \
      jumpedVar = false;             \
    }                                \
  } while (0)

// std_error fills in the whole handler table, including the two entries replaced here, so it has
// to run first.
void SetupErrorManager(struct jpeg_error_mgr* err) {
  gLib.std_error(err);
  err->error_exit = jpgLibJPEGError_Exit;
  err->output_message = jpgLibJPEGSilentOutput;
}

/* R, G, B positions of the caller's pixel for sequences 2-5 (and 3). */
void ChannelPositions(int64_t seq, int* r, int* g, int* b) {
  // Sequence 2 takes the default order with a filler at byte 3, 3 is reversed without filler, 4 is
  // reversed with a filler at byte 3, and 5 has the filler at byte 0. For example, a pixel 10 20
  // 30 40 under sequence 5 is R=20, G=30, B=40, and under sequence 4 it is R=30, G=20, B=10.
  switch (seq) {
    case 3: case 4: *r = 2; *g = 1; *b = 0; break;
    case 5: *r = 1; *g = 2; *b = 3; break;
    default: *r = 0; *g = 1; *b = 2; break;
  }
}

}  // namespace

// Releases the slot and the shared job of one id, or of all ids when nAll is set, which takes
// precedence over *pbyId. The caller's byte is set to 0, so an id cannot be used again after a
// reset; the failure paths below depend on this. An id of 0 matches no slot, but the call still
// reaches OVJPGResetJpeg.
void jpgReset(uint8_t* pbyId, int nAll) {
  OV_LOG(0x80000006, "In\n");
  if (!pbyId && !nAll) return;
  if (pbyId) OV_LOG(0x80000006, "In: pbyImageId[0]=%d\n", *pbyId);
  int32_t target = nAll ? -1 : *pbyId;
  if (nAll) OV_LOG(0x80000006, "LIBJPEG_VERSION=%d\n", 62);
  for (int i = 1; i <= kSlots; ++i)
    if (target == -1 || target == i) ReleaseSlot(i);
  OVJPGResetJpeg(&target);
  if (pbyId) *pbyId = 0;
  gSlotsCleared = 1;
  OV_LOG(0x80000006, "Out: pbyImageId[0]=%d\n", 0);
}

// Trades whatever id the caller still holds for a new one from the shared table. The old id is
// released first, so the byte must hold 0 or an id that was really handed out, not an
// uninitialised value. The new id is stored only when the mapped result is 0; otherwise the byte
// ends as 0.
int64_t jpgAssign(uint8_t* pbyId, int64_t* pStatus) {
  if (!pbyId) {
    OV_LOG(0x80000001, "Error!!MSGOut: %d\n", -2);
    if (pStatus) *pStatus = 0;
    return 0;
  }
  jpgReset(pbyId, 0);
  int32_t id = 0;
  int64_t status = 0;
  const int64_t msg = jpgMapStatus(jpgAssignImageId(&id), &status);
  *pbyId = msg == 0 ? static_cast<uint8_t>(id) : 0;
  OV_LOG(0x80000002, "Out: pbyImageId[0]=%d\n", *pbyId);
  if (pStatus) *pStatus = status;
  return msg;
}

int jpgLibJPEGIsLoaded() { return gLib.handle != nullptr; }

// Lets other code tell whether an id belongs to a decompression running here. Ids above
// kBackendIds give 0, since they have no libjpeg object.
int jpgLibJPEGIsDecoding(uint8_t id) {
  return gLib.handle && id >= 1 && id <= kBackendIds && gSlots[id].kind == 2 ? 1 : 0;
}

// Returns 1 only if the complete name was stored. "libjpeg.so.62" has 13 characters and its
// terminating zero makes 14, hence the limit; a smaller buffer receives an empty string.
int jpgLibJPEGDefaultName(char* buffer, int64_t size) {
  if (!buffer || size <= 0) return 0;
  if (size < 14) {
    buffer[0] = 0;
    return 0;
  }
  memcpy(buffer, "libjpeg.so.62", 14);
  return 1;
}

// Clears the table after closing, so that no pointer into the unloaded code remains. The slots are
// not touched, and without the table ReleaseSlot cannot destroy their libjpeg objects, so open ids
// should be reset before this call.
void jpgLibJPEGFreeLibrary() {
  OV_LOG(0x80000003, "\n");
  if (gLib.handle) dlclose(gLib.handle);
  memset(&gLib, 0, sizeof(gLib));
}

// Loads the library at path unless one is already loaded. The result is 0 whether or not that
// worked, so callers have to ask jpgLibJPEGIsLoaded; this is what lets jpgSelectBackend try one
// candidate after another.
int64_t jpgLibJPEGLoadLibrary(const char* path, int64_t* pStatus) {
  if (!gLib.handle && path) {
    jpgLibJPEGFreeLibrary();
    // RTLD_LOCAL keeps the symbols out of the global scope, so a different libjpeg used elsewhere
    // in the process is not mixed up with this one.
    void* h = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!h) {
      OV_LOG(0x80000001, "Warning!!Load libjpeg library failed! %s\n", path);
    } else {
      // The table is built in a local copy and reaches gLib only when it is complete. A library
      // that lacks a single name, for example one without jpeg_mem_dest, is closed again and gLib
      // stays empty.
      LibJpegTable t;
      memset(&t, 0, sizeof(t));
      t.handle = h;
      bool ok = true;
      // Records a missing name in ok instead of stopping, so one test after the last lookup covers
      // them all.
      auto look = [&](const char* name) -> void* {
        void* f = dlsym(h, name);
        if (!f) ok = false;
        return f;
      };
      t.std_error = reinterpret_cast<decltype(t.std_error)>(look("jpeg_std_error"));
      t.CreateCompress = reinterpret_cast<decltype(t.CreateCompress)>(look("jpeg_CreateCompress"));
      t.stdio_dest = look("jpeg_stdio_dest");
      t.set_defaults = reinterpret_cast<decltype(t.set_defaults)>(look("jpeg_set_defaults"));
      t.set_quality = reinterpret_cast<decltype(t.set_quality)>(look("jpeg_set_quality"));
      t.start_compress = reinterpret_cast<decltype(t.start_compress)>(look("jpeg_start_compress"));
      t.write_scanlines = reinterpret_cast<decltype(t.write_scanlines)>(look("jpeg_write_scanlines"));
      t.finish_compress = reinterpret_cast<decltype(t.finish_compress)>(look("jpeg_finish_compress"));
      t.destroy_compress = reinterpret_cast<decltype(t.destroy_compress)>(look("jpeg_destroy_compress"));
      t.CreateDecompress = reinterpret_cast<decltype(t.CreateDecompress)>(look("jpeg_CreateDecompress"));
      t.stdio_src = look("jpeg_stdio_src");
      t.read_header = reinterpret_cast<decltype(t.read_header)>(look("jpeg_read_header"));
      t.start_decompress = reinterpret_cast<decltype(t.start_decompress)>(look("jpeg_start_decompress"));
      t.read_scanlines = reinterpret_cast<decltype(t.read_scanlines)>(look("jpeg_read_scanlines"));
      t.finish_decompress = reinterpret_cast<decltype(t.finish_decompress)>(look("jpeg_finish_decompress"));
      t.destroy_decompress = reinterpret_cast<decltype(t.destroy_decompress)>(look("jpeg_destroy_decompress"));
      t.mem_dest = reinterpret_cast<decltype(t.mem_dest)>(look("jpeg_mem_dest"));
      t.mem_src = reinterpret_cast<decltype(t.mem_src)>(look("jpeg_mem_src"));
      if (!ok) {
        OV_LOG(0x80000001, "Warning!!Load libjpeg functions failed! %s\n", path);
        dlclose(h);
      } else {
        gLib = t;
        OV_LOG(0x80000001, "Load libjpeg library success. %s\n", path);
      }
    }
  }
  OV_LOG(0x80000003, "Out: msg=%d, lStatus=%d\n", 0, 0);
  if (pStatus) *pStatus = 0;
  return 0;
}

// Tries up to three candidates and stops at the first that loads: libjpeg-turbo.so in moduleDir,
// then, if loadWithDefaultName is set, the default soname in moduleDir, then the bare soname. When
// libjpeg is disabled by the user or no candidate loads, jpgDoRunLibJPEG(1) is called.
void jpgSelectBackend(const char* moduleDir, int disableLibJpeg, int loadWithDefaultName) {
  if (disableLibJpeg) {
    OV_LOG(0x80000001, "User sets to disable LibJpeg. Throw an exception to disable libjpeg...\n");
    jpgDoRunLibJPEG(1);
    return;
  }
  if (!jpgLibJPEGIsLoaded()) {
    OV_LOG(0x80000001, "Load libjpeg.\n");
    char path[1024];
    /* Only an absolute folder is searched: never the current folder. */
    const bool absDir = moduleDir && moduleDir[0] == '/';
    // moduleDir must end with a slash, because the name is appended directly: "/opt/app/" gives
    // "/opt/app/libjpeg-turbo.so". snprintf returns the length it needed, so a path that would be
    // cut off at 1024 bytes is skipped rather than opened under a shortened name.
    if (absDir && snprintf(path, sizeof(path), "%slibjpeg-turbo.so", moduleDir) < static_cast<int>(sizeof(path)))
      jpgLibJPEGLoadLibrary(path, nullptr);
    if (!jpgLibJPEGIsLoaded() && loadWithDefaultName) {
      char name[260];
      if (jpgLibJPEGDefaultName(name, sizeof(name))) {
        if (absDir && snprintf(path, sizeof(path), "%s%s", moduleDir, name) < static_cast<int>(sizeof(path)))
          jpgLibJPEGLoadLibrary(path, nullptr);
        // A name without a slash makes dlopen search the system's library paths.
        if (!jpgLibJPEGIsLoaded()) jpgLibJPEGLoadLibrary(name, nullptr);
      }
    }
  }
  if (!jpgLibJPEGIsLoaded()) {
    OV_LOG(0x80000001, "Load libjpeg failed! Throw an exception to disable libjpeg...\n");
    jpgDoRunLibJPEG(1);
  }
}

// Opens a compression: checks the arguments, takes an id, then creates the libjpeg object,
// connects the memory destination, sets the parameters and starts. Each step runs only if the one
// before succeeded, and a failure at any of them releases everything and leaves *pbyId at 0. After
// success the caller goes on with jpgLibJPEGEncoderWriteStrip and ends with
// jpgLibJPEGEncoderFinish.
int64_t jpgLibJPEGEncoderInitialize(uint8_t* pbyId, int64_t lQuality, int64_t lChannelSeq, int64_t lBitsPerPixel,
                                    int64_t lWidth, int64_t lHeight, int64_t lResolutionX, int64_t lResolutionY,
                                    int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  // One argument carries two settings; a sampling of 255 is refused below as a bad value.
  const int64_t sampling = jpgSamplingOf(lQuality);
  const int64_t quality = jpgQualityOf(lQuality);
  int64_t msg = 0, status = 0;
  if (!gLib.handle) {
    OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    msg = ERR_NODATA, status = SS_MODULEFAILURE;
  } else if (static_cast<uint64_t>(lChannelSeq) > 5) {
    OV_LOG(0x80000001, "Error!!Bad value: lChannelSeq=%d\n", static_cast<int>(lChannelSeq));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  } else if ((lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) ||
             (lBitsPerPixel == 8 && lChannelSeq != 0)) {
    OV_LOG(0x80000001, "Error!!Unsupported image: lBitsPerPixel=%d\n", static_cast<int>(lBitsPerPixel));
    msg = ERR_NOTSUPPORT, status = SS_MODEUNSUPPORTED;
  } else if (lWidth < 1 || lHeight < 1 || lWidth > 65500 || lHeight > 65500) {
    OV_LOG(0x80000001, "Error!!Bad value: lWidth=%d, lHeight=%d\n", static_cast<int>(lWidth),
           static_cast<int>(lHeight));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  } else if (sampling == 255) {
    OV_LOG(0x80000001, "Error!!Bad value: lOVJpgSampling=%d, lOVQuality=%d\n", 255, static_cast<int>(quality));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  } else if (!pbyId) {
    OV_LOG(0x80000001, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  } else if (*pbyId > kBackendIds) {
    OV_LOG(0x80000001, "Error!!Illegal image Id: byId=%d\n", *pbyId);
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  }
  if (msg != 0) {
    /* A held id is released with its slot and job: nothing is left behind. */
    if (pbyId) jpgReset(pbyId, 0);
    return Finish(msg, status, pStatus);
  }
  jpgReset(pbyId, 0);
  msg = jpgAssign(pbyId, &status);
  if (msg != 0) {
    jpgReset(pbyId, 0);
    return Finish(msg, status, pStatus);
  }
  const int id = *pbyId;
  OV_LOG(0x80000006, "nDoGetID=%d, byId=%d\n", 1, id);
  if (id > kBackendIds) {
    /* The shared table handed out an id without a backend slot. */
    OV_LOG(0x80000001, "Error!!Illegal image Id: byId=%d\n", id);
    jpgReset(pbyId, 0);
    return Finish(ERR_FAILURE, SS_MODULEFAILURE, pStatus);
  }
  OV_LOG(0x80000006, "Set variables: Id=%d\n", id);
  LjSlot& s = gSlots[id];
  FreeSlotBuffers(s);
  memset(s.message, 0, sizeof(s.message));
  s.posY = 0;
  s.streamSize = 0;
  // Set before the object exists, so that a failure during creation is cleaned up too. The
  // structure is zeroed at that moment, and libjpeg's destroy functions skip an object whose
  // memory manager is null.
  s.kind = 1;
  s.msg = s.status = 0;
  // 32-bit input also counts as three components, because the filler byte is removed before
  // libjpeg sees the line. How many bytes a pixel takes in WriteStrip follows from the channel
  // sequence, not from lBitsPerPixel.
  const int comps = lBitsPerPixel == 8 ? 1 : 3;
  volatile bool jumped = false;
  bool ok = true;
  SetupErrorManager(&s.cerr);
  // The error manager must be in place before creation: creating the object can already raise an
  // error, and libjpeg keeps this pointer when it zeroes the rest of the structure.
  s.cinfo.err = &s.cerr;
  // LJ_CALL is a macro because setjmp has to run in a function that is still active when the error
  // exit jumps. The 62 and the structure size are compared by libjpeg with its own, so a library
  // with another layout fails here instead of misreading the structure.
  LJ_CALL(id, jumped, gLib.CreateCompress(&s.cinfo, 62, sizeof(struct jpeg_compress_struct)));
  ok = CheckSlot(id, jumped, &msg, &status);
  if (ok) {
    // First guess for the stream size: 35% of the raw image, but at least 4,000,000 bytes. A
    // 24-bit image of 1000 x 1000 is 3,000,000 bytes raw, 35% is 1,050,000, so the minimum
    // applies; 5000 x 7000 is 105,000,000 raw and gets about 36,750,000. A guess that does not fit
    // in 32 bits ends as low memory.
    const double raw = static_cast<double>((lBitsPerPixel * lWidth * lHeight + 7) / 8);
    uint64_t size = static_cast<uint64_t>(0.35 * raw);
    if (size < 4000000) size = 4000000;
    s.ownBuffer = size <= 0xFFFFFFFFu ? static_cast<unsigned char*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), 0))
                                      : nullptr;
    if (!s.ownBuffer) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %u\n", static_cast<int>(ERR_LOWMEMORY),
             static_cast<unsigned>(size));
      msg = ERR_LOWMEMORY, status = SS_LOWMEMORY;
      ok = false;
    } else {
      s.outBuffer = s.ownBuffer;
      s.outSize = static_cast<unsigned long>(size);
      // libjpeg keeps the addresses of outBuffer and outSize and writes the final values through
      // them at the end of the compression. That is why they live in the slot and not in local
      // variables.
      LJ_CALL(id, jumped, gLib.mem_dest(&s.cinfo, &s.outBuffer, &s.outSize));
      ok = CheckSlot(id, jumped, &msg, &status);
    }
  }
  if (ok) {
    // The size, component count and input colour space have to be known before set_defaults, which
    // derives the JPEG colour space from them.
    s.cinfo.image_width = static_cast<JDIMENSION>(lWidth);
    s.cinfo.image_height = static_cast<JDIMENSION>(lHeight);
    s.cinfo.input_components = comps;
    if (lChannelSeq >= 1 && lChannelSeq <= 5) {
      s.channelSeq = lChannelSeq;
      s.cinfo.in_color_space = JCS_RGB;
    } else {
      s.channelSeq = 0;
      s.cinfo.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
    }
    LJ_CALL(id, jumped, gLib.set_defaults(&s.cinfo));
    ok = CheckSlot(id, jumped, &msg, &status);
  }
  if (ok) {
    // Density and sampling come after set_defaults, which would overwrite them. Unit 1 means dots
    // per inch, and the fields hold 16 bits.
    s.cinfo.density_unit = 1;
    s.cinfo.X_density = static_cast<UINT16>(lResolutionX);
    s.cinfo.Y_density = static_cast<UINT16>(lResolutionY);
    // The factors of the first component are relative to the 1 x 1 of the others. With 48 it
    // becomes 2 x 2, one colour sample for each block of 2 x 2 pixels; 32 halves the colour
    // horizontally, 16 vertically, and other values keep full colour resolution. A gray image has
    // one component, so the loop does nothing.
    int h = 1, v = 1;
    if (sampling == 32) h = 2, v = 1;
    if (sampling == 48) h = 2, v = 2;
    if (sampling == 16) h = 1, v = 2;
    s.cinfo.comp_info[0].h_samp_factor = h;
    s.cinfo.comp_info[0].v_samp_factor = v;
    for (int c = 1; c < s.cinfo.num_components; ++c) {
      s.cinfo.comp_info[c].h_samp_factor = 1;
      s.cinfo.comp_info[c].v_samp_factor = 1;
    }
    // TRUE limits the quantisation values to 255, which keeps the stream baseline even at low
    // quality.
    LJ_CALL(id, jumped, gLib.set_quality(&s.cinfo, static_cast<int>(quality), TRUE));
    ok = CheckSlot(id, jumped, &msg, &status);
  }
  if (ok) {
    OV_LOG(0x80000006, "LibJPEG_jpeg_start_compress: Id=%d\n", id);
    // TRUE writes all tables into the stream, so the result can be decoded on its own.
    LJ_CALL(id, jumped, gLib.start_compress(&s.cinfo, TRUE));
    ok = CheckSlot(id, jumped, &msg, &status);
  }
  if (!ok) jpgReset(pbyId, 0);
  OV_LOG(0x80000002, "Out: pbyId[0]=%d\n", *pbyId);
  return Finish(msg, status, pStatus);
}

// Feeds lines to the compression that *pbyId stands for, one at a time, converting them to RGB
// first where the channel sequence asks for it. An error ends the whole compression: the slot and
// id are released and *pbyId becomes 0, so a strip cannot be retried.
int64_t jpgLibJPEGEncoderWriteStrip(uint8_t* pbyId, const uint8_t* pbyBuffer, int64_t lLinesNum,
                                    int64_t lBytesPerLine, int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  int64_t msg = 0, status = 0;
  if (!gLib.handle) {
    OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    msg = ERR_NODATA, status = SS_MODULEFAILURE;
  } else if (!pbyBuffer || lBytesPerLine < 1) {
    OV_LOG(0x80000001, "Error!!Bad value: pbyBuffer=%p, lLinesNum=%d, lBytesPerLine=%d\n",
           static_cast<const void*>(pbyBuffer), static_cast<int>(lLinesNum), static_cast<int>(lBytesPerLine));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  } else if (!pbyId) {
    OV_LOG(0x80000001, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  } else if (*pbyId < 1 || *pbyId > kBackendIds || gSlots[*pbyId].kind != 1) {
    OV_LOG(0x80000001, "Error!!Wrong calling sequence. byId=%d\n", *pbyId);
    msg = ERR_NODATA, status = SS_MODULEFAILURE;
  }
  if (msg != 0) {
    if (pbyId) jpgReset(pbyId, 0);
    return Finish(msg, status, pStatus);
  }
  // An empty strip counts as success and leaves the compression open.
  if (lLinesNum < 1) return Finish(0, 0, pStatus);
  const int id = *pbyId;
  LjSlot& s = gSlots[id];
  OV_LOG(0x80000006, "Set variables: Id=%d\n", id);
  const int64_t width = s.cinfo.image_width;
  const int comps = s.cinfo.input_components;
  // Shortest line that holds a full row. For a width of 100, sequences 2, 4 and 5 need 400 bytes,
  // sequence 3 and packed RGB need 300, and gray needs 100.
  if (lBytesPerLine < width * (s.channelSeq >= 2 && s.channelSeq != 3 ? 4 : comps)) {
    OV_LOG(0x80000001, "Error!!Bad value: pbyBuffer=%p, lLinesNum=%d, lBytesPerLine=%d\n",
           static_cast<const void*>(pbyBuffer), static_cast<int>(lLinesNum), static_cast<int>(lBytesPerLine));
    jpgReset(pbyId, 0);
    return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
  }
  uint8_t* conv = nullptr;
  if (s.channelSeq >= 2) {
    // Rounds to a multiple of 16 that is 1 to 16 bytes larger than the three bytes per pixel. For
    // a width of 100, 300 + 16 = 316 is cut to 304.
    const uint64_t size = (static_cast<uint64_t>(3 * width) + 16) & ~static_cast<uint64_t>(15);
    conv = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), 0));
    if (!conv) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", static_cast<int>(ERR_LOWMEMORY),
             static_cast<int>(size));
      jpgReset(pbyId, 0);
      return Finish(ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
    }
  }
  OV_LOG(0x80000006, "EncoderWriteStrip: Id=%d\n", id);
  int r = 0, g = 1, b = 2;
  ChannelPositions(s.channelSeq, &r, &g, &b);
  const int bpp = (s.channelSeq == 2 || s.channelSeq == 4 || s.channelSeq == 5) ? 4 : 3;
  bool ok = true;
  for (int64_t k = 0; k < lLinesNum && ok; ++k) {
    // Lines beyond the height announced at the start are dropped, and the call still succeeds.
    if (s.posY >= static_cast<int64_t>(s.cinfo.image_height)) break;
    // libjpeg's row type is not const, but compression only reads the line, so the caller's buffer
    // is not changed.
    JSAMPROW row = const_cast<JSAMPROW>(pbyBuffer + k * lBytesPerLine);
    if (conv) {
      for (int64_t x = 0; x < width; ++x) {
        conv[3 * x] = row[x * bpp + r];
        conv[3 * x + 1] = row[x * bpp + g];
        conv[3 * x + 2] = row[x * bpp + b];
      }
      row = conv;
    }
    volatile bool jumped;
    LJ_CALL(id, jumped, gLib.write_scanlines(&s.cinfo, &row, 1));
    ++s.posY;
    ok = CheckSlot(id, jumped, &msg, &status);
  }
  // Reached on failure as well, since the error exit jumps back into the loop above and not out of
  // this function.
  if (conv) FreeMemoryInternal(conv);
  if (!ok) jpgReset(pbyId, 0);
  return Finish(msg, status, pStatus);
}

// Completes the stream, copies it to the caller and releases the id on every path where pbyId is
// given. If *pbyJFIF is null, a block is allocated with comAlloc and then belongs to the caller.
// An id of 0 returns success without writing any output.
int64_t jpgLibJPEGEncoderFinish(uint8_t* pbyId, uint8_t** pbyJFIF, uint64_t* pulJFIFBufferSize, int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  int64_t msg = 0, status = 0;
  if (!pbyJFIF) {
    if (!gLib.handle) {
      OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    } else {
      OV_LOG(0x80000001, "Error!!Bad value: pbyJFIF=%p, pulJFIFBufferSize=%p\n", static_cast<void*>(pbyJFIF),
             static_cast<void*>(pulJFIFBufferSize));
    }
    msg = ERR_BADVALUE, status = SS_NORECORD;
  } else if (!gLib.handle) {
    OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    msg = ERR_NODATA, status = SS_MODULEFAILURE;
  } else if (!pulJFIFBufferSize) {
    OV_LOG(0x80000001, "Error!!Bad value: pbyJFIF=%p, pulJFIFBufferSize=%p\n", static_cast<void*>(pbyJFIF),
           static_cast<void*>(pulJFIFBufferSize));
    msg = ERR_BADVALUE, status = SS_NORECORD;
  } else if (!pbyId) {
    OV_LOG(0x80000001, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  } else if (*pbyId > kBackendIds) {
    OV_LOG(0x80000001, "Error!!Illegal image Id: byId=%d\n", *pbyId);
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  }
  if (msg != 0 || !pbyId || *pbyId == 0) {
    if (pbyId) jpgReset(pbyId, 0);
    return Finish(msg, status, pStatus);
  }
  const int id = *pbyId;
  LjSlot& s = gSlots[id];
  OV_LOG(0x80000006, "Finish compression: Id=%d\n", id);
  // A compression that has received no line cannot be completed, so it is dropped here before
  // libjpeg is asked.
  if (s.kind != 1 || s.posY < 1 || s.cinfo.image_height == 0) {
    OV_LOG(0x80000001, "Error!!Bad value: ljJCS[byId].image_height=%d\n", static_cast<int>(s.cinfo.image_height));
    jpgReset(pbyId, 0);
    return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
  }
  if (s.posY < static_cast<int64_t>(s.cinfo.image_height)) {
    /* libjpeg accepts the end of the image only after its last line: the
     * image is shortened to the lines written (the frame header already
     * written keeps the announced height). */
    s.cinfo.image_height = static_cast<JDIMENSION>(s.posY);
    OV_LOG(0x80000001, "Warning!!Wrong jpeg length. byId=%d, lljImagePosY[byId]=%d, ljJCS[byId].image_height=%d\n", id,
           static_cast<int>(s.posY), static_cast<int>(s.cinfo.image_height));
    // Only a warning: msg stays 0, and since CheckSlot leaves status alone after a clean call,
    // this value reaches the caller together with the shortened image.
    status = SS_ILLEGALDATA;
  }
  volatile bool jumped;
  // Must come before outBuffer and outSize are read: only the end of the compression flushes the
  // remaining data and stores the final pointer and length.
  LJ_CALL(id, jumped, gLib.finish_compress(&s.cinfo));
  bool ok = CheckSlot(id, jumped, &msg, &status);
  if (ok) {
    LJ_CALL(id, jumped, gLib.destroy_compress(&s.cinfo));
    ok = CheckSlot(id, jumped, &msg, &status);
  }
  if (ok) {
    s.kind = 0; /* destroyed: the slot release must not destroy it again */
    memset(&s.cinfo, 0, sizeof(s.cinfo));
    memset(&s.cerr, 0, sizeof(s.cerr));
    OV_LOG(0x80000006, "Output image buffer: Id=%d\n", id);
    // The stream is still there although the object is destroyed, because the memory destination's
    // buffers are not part of libjpeg's own pools.
    if (s.outBuffer && s.outSize) {
      if (!*pbyJFIF) {
        *pbyJFIF = static_cast<uint8_t*>(comAlloc(nullptr, static_cast<uint64_t>(s.outSize) + 4194304));
        if (!*pbyJFIF) {
          OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %u\n", static_cast<int>(ERR_LOWMEMORY),
                 static_cast<unsigned>(s.outSize + 4194304));
          msg = ERR_LOWMEMORY, status = SS_LOWMEMORY;
        }
      }
      if (*pbyJFIF) {
        memcpy(*pbyJFIF, s.outBuffer, s.outSize);
        *pulJFIFBufferSize = s.outSize;
      }
      FreeSlotBuffers(s);
      s.posY = 0;
    }
  }
  s.kind = ok ? 0 : s.kind;
  // After a failure kind is still 1, so this reset is what destroys the libjpeg object.
  jpgReset(pbyId, 0);
  return Finish(msg, status, pStatus);
}

// Opens a decompression and starts it, so the reported size and depth are those of the lines to
// come. libjpeg reads straight from pbyJFIF without a copy, so the caller must keep the stream
// unchanged until the decoder is finished or reset. On failure *pbyId becomes 0 if pbyId is given.
int64_t jpgLibJPEGDecoderInitialize(uint8_t* pbyId, const uint8_t* pbyJFIF, uint64_t ulJFIFSize, int64_t lChannelSeq,
                                    int64_t* plBitsPerPixel, int64_t* plWidth, int64_t* plHeight,
                                    int64_t* plResolutionX, int64_t* plResolutionY, int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  int64_t msg = 0, status = 0;
  if (!gLib.handle) {
    OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    msg = ERR_NODATA, status = SS_MODULEFAILURE;
  } else if (!pbyJFIF || ulJFIFSize == 0 || ulJFIFSize > 0xFFFFFFFFu) {
    OV_LOG(0x80000001, "Error!!Bad value: pbyJFIF=%p, ulJFIFSize=%u\n", static_cast<const void*>(pbyJFIF),
           static_cast<unsigned>(ulJFIFSize));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  } else if (static_cast<uint64_t>(lChannelSeq) > 5) {
    OV_LOG(0x80000001, "Error!!Bad value: lChannelSeq=%d\n", static_cast<int>(lChannelSeq));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  } else if (!pbyId) {
    OV_LOG(0x80000001, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  } else if (*pbyId > kBackendIds) {
    OV_LOG(0x80000001, "Error!!Illegal image Id: byId=%d\n", *pbyId);
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  }
  if (msg != 0) {
    if (pbyId) jpgReset(pbyId, 0);
    return Finish(msg, status, pStatus);
  }
  msg = jpgAssign(pbyId, &status);
  if (msg != 0) return Finish(msg, status, pStatus);
  const int id = *pbyId;
  if (id > kBackendIds) {
    OV_LOG(0x80000001, "Error!!Illegal image Id: byId=%d\n", id);
    jpgReset(pbyId, 0);
    return Finish(ERR_FAILURE, SS_MODULEFAILURE, pStatus);
  }
  OV_LOG(0x80000006, "Set variables: Id=%d\n", id);
  LjSlot& s = gSlots[id];
  FreeSlotBuffers(s);
  memset(s.message, 0, sizeof(s.message));
  s.kind = 2;
  s.posY = 0;
  s.streamSize = 0;
  s.channelSeq = 0;
  s.msg = s.status = 0;
  volatile bool jumped;
  SetupErrorManager(&s.derr);
  s.dinfo.err = &s.derr;
  LJ_CALL(id, jumped, gLib.CreateDecompress(&s.dinfo, 62, sizeof(struct jpeg_decompress_struct)));
  bool ok = CheckSlot(id, jumped, &msg, &status);
  if (ok) {
    s.streamSize = ulJFIFSize;
    LJ_CALL(id, jumped, gLib.mem_src(&s.dinfo, pbyJFIF, static_cast<unsigned long>(ulJFIFSize)));
    ok = CheckSlot(id, jumped, &msg, &status);
  }
  if (ok) {
    volatile int r = 0;
    // TRUE demands an image: a stream holding only tables is raised as an error. r is volatile
    // because it is assigned between setjmp and a possible jump.
    LJ_CALL(id, jumped, r = gLib.read_header(&s.dinfo, TRUE));
    ok = CheckSlot(id, jumped, &msg, &status);
    if (ok && r != JPEG_HEADER_OK) {
      OV_LOG(0x80000001, "Error!!Wrong jpeg format.\n");
      msg = ERR_NODATA, status = SS_ILLEGALDATA;
      ok = false;
    }
  }
  if (ok) {
    OV_LOG(0x80000006, "Check image info: Id=%d\n", id);
    // read_header has chosen a default output format; it is overridden here, before
    // start_decompress fixes it. One component stays gray, three or four ask for RGB.
    if (s.dinfo.num_components == 1) {
      s.dinfo.out_color_space = JCS_GRAYSCALE;
      s.dinfo.out_color_components = 1;
    } else if (s.dinfo.num_components == 3 || s.dinfo.num_components == 4) {
      s.dinfo.out_color_space = JCS_RGB;
      s.dinfo.out_color_components = 3;
    } else {
      OV_LOG(0x80000001, "Error!!Unsupported jpeg format.\n");
      msg = ERR_NOTSUPPORT, status = SS_MODEUNSUPPORTED;
      ok = false;
    }
  }
  if (ok) {
    OV_LOG(0x80000006, "LibJPEG_jpeg_start_decompress: Id=%d\n", id);
    volatile boolean r = FALSE;
    LJ_CALL(id, jumped, r = gLib.start_decompress(&s.dinfo));
    ok = CheckSlot(id, jumped, &msg, &status);
    if (ok && !r) {
      OV_LOG(0x80000001, "Error!!Wrong jpeg format.\n");
      msg = ERR_NODATA, status = SS_ILLEGALDATA;
      ok = false;
    }
  }
  if (ok && s.dinfo.data_precision != 8) {
    OV_LOG(0x80000001, "Error!!Unsupported jpeg format.\n");
    msg = ERR_NOTSUPPORT, status = SS_MODEUNSUPPORTED;
    ok = false;
  }
  if (ok && (s.dinfo.output_width == 0 || s.dinfo.output_height == 0)) {
    OV_LOG(0x80000001, "Error!!Wrong jpeg image size.\n");
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
    ok = false;
  }
  if (ok) {
    OV_LOG(0x80000006, "Output information: Id=%d\n", id);
    int64_t bits;
    // The stream has the last word on gray: a one-component image is delivered with 8 bits and
    // sequence 0 whatever the caller asked for. For colour, 0 becomes 1; sequences 1 and 3 give 24
    // bits, and 2, 4 and 5 give 32. The caller has to size its lines by the reported depth.
    if (s.dinfo.output_components == 1) {
      s.channelSeq = 0;
      bits = 8;
    } else {
      s.channelSeq = lChannelSeq == 0 ? 1 : lChannelSeq;
      bits = (s.channelSeq == 1 || s.channelSeq == 3) ? 24 : 32;
    }
    if (plBitsPerPixel) *plBitsPerPixel = bits;
    if (plWidth) *plWidth = s.dinfo.output_width;
    if (plHeight) *plHeight = s.dinfo.output_height;
    // Both pointers are needed, or neither value is stored. Unit 1 is already dots per inch; unit
    // 2 is dots per centimetre, so 118 becomes 118 * 2.54 + 0.5 = 300.22 and is stored as 300.
    // With any other unit the caller's values stay as they were.
    if (plResolutionX && plResolutionY) {
      if (s.dinfo.density_unit == 1) {
        *plResolutionX = s.dinfo.X_density;
        *plResolutionY = s.dinfo.Y_density;
      } else if (s.dinfo.density_unit == 2) {
        *plResolutionX = static_cast<int64_t>(s.dinfo.X_density * 2.54 + 0.5);
        *plResolutionY = static_cast<int64_t>(s.dinfo.Y_density * 2.54 + 0.5);
      }
    }
  }
  if (!ok) jpgReset(pbyId, 0);
  return Finish(msg, status, pStatus);
}

// Delivers the next lines of an open decompression, starting at the top of *pbyBuffer on each
// call. If *pbyBuffer is null, a block for this call's lines is allocated with comAlloc; it
// belongs to the caller, even when a later line fails. An error releases the id.
int64_t jpgLibJPEGDecoderReadStrip(uint8_t* pbyId, uint8_t** pbyBuffer, int64_t lLinesNum, int64_t lBytesPerLine,
                                   int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  int64_t msg = 0, status = 0;
  if (!gLib.handle) {
    OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    msg = ERR_NODATA, status = SS_MODULEFAILURE;
  } else if (!pbyBuffer || lBytesPerLine < 1) {
    OV_LOG(0x80000001, "Error!!Bad value: pbyBuffer=%p, lLinesNum=%d, lBytesPerLine=%d\n",
           static_cast<void*>(pbyBuffer), static_cast<int>(lLinesNum), static_cast<int>(lBytesPerLine));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  } else if (!pbyId) {
    OV_LOG(0x80000001, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
    msg = ERR_FAILURE, status = SS_MODULEFAILURE;
  } else if (*pbyId < 1 || *pbyId > kBackendIds || gSlots[*pbyId].kind != 2) {
    OV_LOG(0x80000001, "Error!!Wrong calling sequence. byId=%d\n", *pbyId);
    msg = ERR_NODATA, status = SS_MODULEFAILURE;
  }
  if (msg != 0) {
    if (pbyId) jpgReset(pbyId, 0);
    return Finish(msg, status, pStatus);
  }
  const int id = *pbyId;
  LjSlot& s = gSlots[id];
  OV_LOG(0x80000006, "Set variables: Id=%d\n", id);
  const int64_t height = s.dinfo.output_height;
  int64_t lines = lLinesNum;
  // Before the first line, a count of 0 or less asks for the whole image; later it yields no
  // lines. The count is then cut to what is left: with a height of 1000 and 900 lines read, a
  // request for 200 gives 100.
  if (s.posY == 0 && lLinesNum <= 0) lines = height;
  if (lines > height - s.posY) lines = height - s.posY;
  if (lines < 0) lines = 0;
  const int oc = s.dinfo.output_components;
  const int64_t width = s.dinfo.output_width;
  // Bytes per pixel in the caller's buffer, which can be 4 although libjpeg delivers 3.
  const int outBpp = (s.channelSeq == 2 || s.channelSeq == 4 || s.channelSeq == 5) ? 4 : (oc == 1 ? 1 : 3);
  if (s.channelSeq > 5) {
    OV_LOG(0x80000001, "Error!!Unsupported image: lljChannelSeq[byId]=%d\n", static_cast<int>(s.channelSeq));
    msg = ERR_NOTSUPPORT, status = SS_MODEUNSUPPORTED;
  } else if (oc * s.dinfo.data_precision == 8 && s.channelSeq != 0) {
    OV_LOG(0x80000001, "Error!!Unsupported image: lBitsPerPixel=%d\n", 8);
    msg = ERR_NOTSUPPORT, status = SS_MODEUNSUPPORTED;
  } else if (outBpp * width > lBytesPerLine) {
    OV_LOG(0x80000001, "Error!!Bad value: lBytesPerLine=%d\n", static_cast<int>(lBytesPerLine));
    msg = ERR_BADVALUE, status = SS_ILLEGALDATA;
  }
  if (msg != 0) {
    jpgReset(pbyId, 0);
    return Finish(msg, status, pStatus);
  }
  if (!*pbyBuffer) {
    const uint64_t size = static_cast<uint64_t>(lines > 0 ? lines : 1) * static_cast<uint64_t>(lBytesPerLine);
    *pbyBuffer = static_cast<uint8_t*>(comAlloc(nullptr, size));
    if (!*pbyBuffer) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %u\n", static_cast<int>(ERR_LOWMEMORY),
             static_cast<unsigned>(size));
      jpgReset(pbyId, 0);
      return Finish(ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
    }
  }
  uint8_t* conv = nullptr;
  // From sequence 2 up, libjpeg's packed RGB goes into this line first and is spread out from
  // there; otherwise it decodes directly into the caller's buffer.
  if (s.channelSeq >= 2) {
    conv = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(oc * width), 0));
    if (!conv) {
      OV_LOG(0x80000001, "Error!!MSGOut: %d, Allocate size: %d\n", static_cast<int>(ERR_LOWMEMORY),
             static_cast<int>(oc * width));
      jpgReset(pbyId, 0);
      return Finish(ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
    }
  }
  OV_LOG(0x80000006, "DecoderReadStrip: Id=%d\n", id);
  int r = 0, g = 1, b = 2;
  ChannelPositions(s.channelSeq, &r, &g, &b);
  bool ok = true;
  uint8_t* out = *pbyBuffer;
  for (int64_t k = 0; k < lines && s.posY < height && ok; ++k) {
    JSAMPROW row = conv ? conv : out + k * lBytesPerLine;
    volatile JDIMENSION got = 0;
    volatile bool jumped;
    LJ_CALL(id, jumped, got = gLib.read_scanlines(&s.dinfo, &row, 1));
    ok = CheckSlot(id, jumped, &msg, &status);
    if (!ok) break;
    // No line came although no error was raised. The lines read so far remain valid, so this is
    // only a warning: msg is 0 and the id stays open for jpgLibJPEGDecoderFinish.
    if (got != 1) {
      OV_LOG(0x80000001, "Warning!!Wrong jpeg length.\n");
      status = SS_ILLEGALDATA;
      msg = 0;
      break;
    }
    if (conv) {
      uint8_t* line = out + k * lBytesPerLine;
      if (s.channelSeq == 3) {
        for (int64_t x = 0; x < width; ++x) {
          line[3 * x + r] = conv[3 * x];
          line[3 * x + g] = conv[3 * x + 1];
          line[3 * x + b] = conv[3 * x + 2];
        }
      } else {
        // The filler is the byte that ChannelPositions leaves free: byte 0 for sequence 5, byte 3
        // for 2 and 4. It is set to 0 so that the caller's buffer holds no leftover data there.
        const int xpos = s.channelSeq == 5 ? 0 : 3;
        for (int64_t x = 0; x < width; ++x) {
          line[4 * x + r] = conv[3 * x];
          line[4 * x + g] = conv[3 * x + 1];
          line[4 * x + b] = conv[3 * x + 2];
          line[4 * x + xpos] = 0;
        }
      }
    }
    ++s.posY;
  }
  if (conv) FreeMemoryInternal(conv);
  if (!ok) jpgReset(pbyId, 0);
  return Finish(msg, status, pStatus);
}

// Ends a decompression and gives the id back. An id of 0 is a plain success, and a slot that is
// not decompressing is just released.
int64_t jpgLibJPEGDecoderFinish(uint8_t* pbyId, int64_t* pStatus) {
  OV_LOG(0x80000002, "In\n");
  int64_t msg = 0, status = 0;
  if (!pbyId) {
    if (gLib.handle) {
      OV_LOG(0x80000001, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
      return Finish(ERR_FAILURE, SS_MODULEFAILURE, pStatus);
    }
    OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    return Finish(ERR_NODATA, SS_MODULEFAILURE, pStatus);
  }
  if (!gLib.handle) {
    OV_LOG(0x80000001, "Error!!LibJPEG isn't loaded.\n");
    jpgReset(pbyId, 0);
    return Finish(ERR_NODATA, SS_MODULEFAILURE, pStatus);
  }
  const int id = *pbyId;
  if (id == 0) return Finish(0, 0, pStatus);
  if (id > kBackendIds) {
    OV_LOG(0x80000001, "Error!!Illegal image Id: byId=%d\n", id);
    jpgReset(pbyId, 0);
    return Finish(ERR_FAILURE, SS_MODULEFAILURE, pStatus);
  }
  LjSlot& s = gSlots[id];
  if (s.kind == 2) {
    OV_LOG(0x80000006, "Finish decompression: Id=%d\n", id);
    volatile bool jumped;
    volatile boolean r = FALSE;
    // libjpeg raises an error here if lines are still unread, so this is meant for fully read
    // images. To stop early, jpgReset is the way, as jpgLibJPEGDecoderGetImageInfo does. After an
    // error kind stays 2 and the reset below destroys the object.
    LJ_CALL(id, jumped, r = gLib.finish_decompress(&s.dinfo));
    bool ok = CheckSlot(id, jumped, &msg, &status);
    if (ok && !r) {
      OV_LOG(0x80000001, "Error!!Illegal image Id address: pbyId=%p\n", static_cast<void*>(pbyId));
      msg = ERR_FAILURE, status = SS_MODULEFAILURE;
      ok = false;
    }
    if (ok) {
      LJ_CALL(id, jumped, gLib.destroy_decompress(&s.dinfo));
      ok = CheckSlot(id, jumped, &msg, &status);
      if (ok) {
        s.kind = 0;
        memset(&s.dinfo, 0, sizeof(s.dinfo));
        memset(&s.derr, 0, sizeof(s.derr));
        FreeSlotBuffers(s);
        s.posY = 0;
        s.streamSize = 0;
      }
    }
  }
  OV_LOG(0x80000002, "Out: pbyId[0]=%d\n", *pbyId);
  jpgReset(pbyId, 0);
  return Finish(msg, status, pStatus);
}

// Works in two ways. With *pbyId at 0 it opens the given stream under a temporary id and closes it
// again; with an open decompression it reports from the slot and ignores pbyJFIF.
int64_t jpgLibJPEGDecoderGetImageInfo(uint8_t* pbyId, const uint8_t* pbyJFIF, uint64_t ulJFIFSize,
                                      int64_t* plBitsPerPixel, int64_t* plWidth, int64_t* plHeight,
                                      int64_t* plResolutionX, int64_t* plResolutionY, int64_t* pStatus) {
  // Each of these three conditions is an error in jpgLibJPEGDecoderFinish, which picks the
  // matching pair and also releases an id that is held.
  if (!gLib.handle || !pbyId || *pbyId > kBackendIds) return jpgLibJPEGDecoderFinish(pbyId, pStatus);
  if (*pbyId == 0) {
    if (!pbyJFIF || ulJFIFSize == 0) {
      OV_LOG(0x80000001, "Error!!Bad value: pbyJFIF=%p, ulJFIFSize=%u\n", static_cast<const void*>(pbyJFIF),
             static_cast<unsigned>(ulJFIFSize));
      return Finish(ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    uint8_t tmp = 0;
    int64_t status = 0;
    // Needs a free id for the duration of the call. Sequence 0 makes a colour image report 24 bits
    // and a gray one 8. The caller's own id byte remains 0.
    const int64_t msg = jpgLibJPEGDecoderInitialize(&tmp, pbyJFIF, ulJFIFSize, 0, plBitsPerPixel, plWidth, plHeight,
                                                    plResolutionX, plResolutionY, &status);
    if (tmp) {
      /* Only the header was wanted: drop the decompression unfinished. */
      jpgReset(&tmp, 0);
    }
    return Finish(msg, status, pStatus);
  }
  const int id = *pbyId;
  LjSlot& s = gSlots[id];
  // Unlike the strip functions, this leaves the id alone, so asking about a running compression
  // does not end it.
  if (s.kind != 2) return Finish(ERR_NODATA, SS_MODULEFAILURE, pStatus);
  OV_LOG(0x80000006, "Output information: Id=%d\n", id);
  const int64_t p = s.dinfo.data_precision;
  // Gives the same depths as the initialise call, which accepted only a precision of 8: 8 for
  // gray, 24 for sequences 1 and 3, and 32 for the rest.
  if (plBitsPerPixel)
    *plBitsPerPixel = s.channelSeq == 0 ? p : ((s.channelSeq == 1 || s.channelSeq == 3) ? 3 * p : 4 * p);
  if (plWidth) *plWidth = s.dinfo.output_width;
  if (plHeight) *plHeight = s.dinfo.output_height;
  if (plResolutionX && plResolutionY) {
    if (s.dinfo.density_unit == 1) {
      *plResolutionX = s.dinfo.X_density;
      *plResolutionY = s.dinfo.Y_density;
    } else if (s.dinfo.density_unit == 2) {
      *plResolutionX = static_cast<int64_t>(s.dinfo.X_density * 2.54 + 0.5);
      *plResolutionY = static_cast<int64_t>(s.dinfo.Y_density * 2.54 + 0.5);
    }
  }
  return Finish(0, 0, pStatus);
}
