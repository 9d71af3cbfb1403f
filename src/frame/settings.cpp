/*
 * settings.cpp - "Orvane.ini" and the model-specific lookup
 *
 *   Lookup
 *     ReadIniFile, ReadScannerSettings, SetIniFolder
 *   The library's own folder
 *     GetModuleDirectory, ReadPipeLine
 *   Small readers
 *     ParseNumber, ReadDebugConf, ReadDebugConfFile, ReadDeviceValue, ReverseBytes
 *
 * The settings file is looked for in the application's folder (only for
 * "Orvane.ini"), then beside the library, then in the current directory.
 * It is read in line pieces of at most 259 characters, so an overlong line
 * becomes several lines (an overlong comment is skipped whole) and no line
 * ever runs past its buffer; lines are handled by length, so stray NUL or
 * other binary bytes are plain characters.
 *
 * The offsets of the first five sections found in "Orvane.ini" are cached.
 * The cache belongs to one file: it is emptied when the application's folder
 * changes and whenever the file found differs in path, device, inode, size
 * or modification time from the one the offsets were taken in, so a lookup
 * never starts in the middle of some other text.
 *
 * Files are opened without following a final symbolic link and must be
 * regular files; "/tmp/RodAza/Debug.conf" is ignored unless it belongs to
 * root or to the effective user and nobody else may write it.
 */
#include "frame/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "orvane.h"

namespace {

constexpr size_t kIniFolderSize = 260;   /* at most 259 characters */
constexpr size_t kModuleDirSize = 320;   /* at most 319 characters */
constexpr size_t kLinePiece = 259;       /* characters per line piece */
constexpr int kCacheEntries = 5;
constexpr size_t kCacheNameSize = 262;   /* up to 261 characters */

char g_iniFolder[kIniFolderSize] = "";
char g_moduleDir[kModuleDirSize] = "";

struct SectionCacheEntry {
  bool used;
  char name[kCacheNameSize];
  long offset;
};

/* The file whose offsets the cache holds. */
struct CachedFileIdentity {
  bool valid;
  char path[kIniFolderSize + kModuleDirSize + 16];
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime;
};

bool g_cacheInitialised = false;
SectionCacheEntry g_sectionCache[kCacheEntries];
CachedFileIdentity g_cacheFile;

/* Line reader state of ReadPipeLine: the end of the data in the read buffer. */
char* g_pipeBuffer = nullptr;
char* g_pipeEnd = nullptr;

void ClearSectionCache() {
  memset(g_sectionCache, 0, sizeof g_sectionCache);
  memset(&g_cacheFile, 0, sizeof g_cacheFile);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextNoCase(const char* a, size_t lenA, const char* b, size_t lenB) {
  if (lenA != lenB) return false;
  for (size_t i = 0; i < lenA; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool EndsInSeparator(const char* text) {
  size_t n = strlen(text);
  return n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
}

/* One piece of a line of the settings file. */
struct IniLine {
  char text[kLinePiece + 1];
  size_t length;       /* characters read, line feed included */
  bool complete;       /* the piece reached the line feed or the end of the file */
  const char* start;   /* trimmed text */
  size_t trimmed;
};

/* Reads one piece of at most 259 characters; false at the end of the file. */
bool ReadIniLine(FILE* f, IniLine* line) {
  size_t n = 0;
  int c = 0;
  while (n < kLinePiece && (c = getc_unlocked(f)) != EOF) {
    line->text[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return false;
  line->text[n] = 0;
  line->length = n;
  line->complete = line->text[n - 1] == '\n' || c == EOF;
  size_t end = n;
  while (end > 0 && (line->text[end - 1] == '\n' || IsBlank(line->text[end - 1]))) --end;
  size_t begin = 0;
  while (begin < end && IsBlank(line->text[begin])) ++begin;
  line->start = line->text + begin;
  line->trimmed = end - begin;
  return true;
}

/* Skips the rest of a line whose first piece was already read. */
void SkipRestOfLine(FILE* f) {
  int c;
  while ((c = getc_unlocked(f)) != EOF && c != '\n') {
  }
}

/* Reads the next line that is neither empty nor a comment. */
bool ReadContentLine(FILE* f, IniLine* line, long* offset) {
  for (;;) {
    if (offset) *offset = ftell(f);
    if (!ReadIniLine(f, line)) return false;
    if (line->trimmed == 0) continue;
    if (line->start[0] == ';') {
      if (!line->complete) SkipRestOfLine(f);
      continue;
    }
    return true;
  }
}

bool IsHeader(const IniLine& line) {
  return line.trimmed >= 2 && line.start[0] == '[' && line.start[line.trimmed - 1] == ']';
}

bool HeaderMatches(const IniLine& line, const char* section) {
  return IsHeader(line) && SameTextNoCase(line.start + 1, line.trimmed - 2, section, strlen(section));
}

/* Decimal value of an 'i'/'d' key: signs before the first digit, the last counting. */
bool ConvertDecimal(const char* v, size_t len, int32_t* out) {
  int sign = 1;
  size_t i = 0;
  for (; i < len && !(v[i] >= '0' && v[i] <= '9'); ++i) {
    if (v[i] == '-') sign = -1;
    if (v[i] == '+') sign = 1;
  }
  if (i == len) return false;
  uint32_t number = 0;
  for (; i < len && v[i] >= '0' && v[i] <= '9'; ++i) number = number * 10u + static_cast<uint32_t>(v[i] - '0');
  if (sign < 0) number = 0u - number;
  *out = static_cast<int32_t>(number);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* 64-bit value of an 'x'/'X' key: "0x" starts a hexadecimal number. */
bool ConvertNumber64(const char* v, size_t len, uint64_t* out) {
  size_t i = 0;
  while (i < len && !(v[i] >= '0' && v[i] <= '9')) ++i;
  if (i == len) return false;
  uint64_t number = 0;
  if (v[i] == '0' && i + 1 < len && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
    for (i += 2; i < len && HexDigit(v[i]) >= 0; ++i) number = (number << 4) | static_cast<uint64_t>(HexDigit(v[i]));
  } else {
    for (; i < len && v[i] >= '0' && v[i] <= '9'; ++i) number = number * 10u + static_cast<uint64_t>(v[i] - '0');
  }
  *out = number;
  return true;
}

/* Tries folder + name; the folder may be empty (name alone). */
FILE* TryOpen(const char* folder, const char* name, char* path, size_t pathSize, struct stat* st) {
  int n;
  if (folder == nullptr)
    n = snprintf(path, pathSize, "%s", name);
  else
    n = snprintf(path, pathSize, "%s%s%s", folder, EndsInSeparator(folder) ? "" : "/", name);
  FILE* f = nullptr;
  if (n >= 0 && static_cast<size_t>(n) < pathSize) f = OvOpenForRead(path, st);
  if (f)
    OV_LOG(0x80000009, "Open INI file succeed! Path=%s\n", path);
  else
    OV_LOG(0x80000001, "Open INI file failed! Try next. Path=%s\n", path);
  return f;
}

/* Forgets the cached offsets when "Orvane.ini" is not the file they were taken in. */
void CheckCacheFile(const char* path, const struct stat& st) {
  if (g_cacheFile.valid && strcmp(g_cacheFile.path, path) == 0 && g_cacheFile.dev == st.st_dev &&
      g_cacheFile.ino == st.st_ino && g_cacheFile.size == st.st_size &&
      g_cacheFile.mtime.tv_sec == st.st_mtim.tv_sec && g_cacheFile.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return;
  if (g_cacheFile.valid) OV_LOG(0x80000009, "INI file changed, section cache cleared. Path=%s\n", path);
  ClearSectionCache();
  g_cacheFile.valid = true;
  snprintf(g_cacheFile.path, sizeof g_cacheFile.path, "%s", path);
  g_cacheFile.dev = st.st_dev;
  g_cacheFile.ino = st.st_ino;
  g_cacheFile.size = st.st_size;
  g_cacheFile.mtime = st.st_mtim;
}

}  // namespace

long ReadIniFile(const char* fileName, const char* section, const char* key, void* value, int* size,
                 char cType) {
  int doGetSection = 0, doGetKey = 0;
  long out = 0;
  if (fileName == nullptr) {
    OV_LOG(0x80000001, "Error!! Wrong input filename=%s.\n", "(null)");
    out = ERR_BADVALUE;
    OV_LOG(0x80000009, "Out: lOut=%d, nDoGetSection=%d, nDoGetKey=%d\n", (int)out, doGetSection, doGetKey);
    return out;
  }
  if (fileName[0] == 0) {
    OV_LOG(0x80000001, "Warning!! No INI filename! Use default name. Original filename=%s.\n", fileName);
    fileName = OV_INI_FILENAME;
  }
  OV_LOG(0x80000009, "In: pInputFileName=%s\n", fileName);
  if (section) OV_LOG(0x80000009, "In: sectionName=%s\n", section);
  if (key) OV_LOG(0x80000009, "In: keyName=%s, cType=%c\n", key, cType);

  if ((key && (value == nullptr || size == nullptr)) || (section == nullptr && key == nullptr)) {
    out = ERR_BADVALUE;
    OV_LOG(0x80000001, "Wrong input argv, Out=%d.\n", (int)out);
    OV_LOG(0x80000009, "Out: lOut=%d, nDoGetSection=%d, nDoGetKey=%d\n", (int)out, doGetSection, doGetKey);
    return out;
  }

  if (!g_cacheInitialised) {
    ClearSectionCache();
    g_cacheInitialised = true;
  }

  const bool isDefaultFile = strcmp(fileName, OV_INI_FILENAME) == 0;
  char path[kIniFolderSize + kModuleDirSize + 16];
  struct stat st;
  FILE* f = nullptr;
  if (isDefaultFile && g_iniFolder[0]) f = TryOpen(g_iniFolder, fileName, path, sizeof path, &st);
  if (!f) {
    char moduleDir[kModuleDirSize];
    if (GetModuleDirectory(sizeof moduleDir, moduleDir) > 0) f = TryOpen(moduleDir, fileName, path, sizeof path, &st);
  }
  if (!f) f = TryOpen(nullptr, fileName, path, sizeof path, &st);
  if (!f) {
    out = ERR_NODATA;
    OV_LOG(0x80000001, "Open INI file failed and can't get current path! Out=%d.\n", (int)out);
    OV_LOG(0x80000009, "Out: lOut=%d, nDoGetSection=%d, nDoGetKey=%d\n", (int)out, doGetSection, doGetKey);
    return out;
  }

  char streamBuffer[1024];
  const int bufferMode = _IOFBF;
  if (setvbuf(f, streamBuffer, bufferMode, sizeof streamBuffer) == 0)
    OV_LOG(0x80000009, "Open INI file with buffer, Mode=%d.\n", bufferMode);
  else
    OV_LOG(0x80000009, "Open INI file with buffer failed, Mode=%d.\n", bufferMode);

  /* Section positions are cached only for the default file and full lookups. */
  SectionCacheEntry* freeEntry = nullptr;
  bool startedAtCache = false;
  if (isDefaultFile) CheckCacheFile(path, st);
  if (isDefaultFile && section && section[0] && key && key[0]) {
    const size_t sectionLength = strlen(section);
    for (auto& entry : g_sectionCache) {
      if (entry.used && SameTextNoCase(entry.name, strlen(entry.name), section, sectionLength)) {
        if (fseek(f, entry.offset, SEEK_SET) == 0) startedAtCache = true;
        break;
      }
    }
    if (!startedAtCache && sectionLength < kCacheNameSize) {
      for (auto& entry : g_sectionCache)
        if (!entry.used) {
          freeEntry = &entry;
          break;
        }
    }
  }

  IniLine line;
  if (section) {
    bool found = false;
    long offset = 0;
    /* each line's offset (a system call) only when the section's is to be cached */
    while (ReadContentLine(f, &line, freeEntry ? &offset : nullptr)) {
      if (HeaderMatches(line, section)) {
        found = true;
        break;
      }
      if (startedAtCache) {
        /* A stored offset must land on its header; otherwise scan the whole file. */
        startedAtCache = false;
        if (fseek(f, 0, SEEK_SET) != 0) break;
      }
    }
    if (!found) {
      fclose(f);
      out = SS_NOTFOUND;
      OV_LOG(0x80000009, "Out: lOut=%d, nDoGetSection=%d, nDoGetKey=%d\n", (int)out, doGetSection, doGetKey);
      return out;
    }
    doGetSection = 1;
    if (freeEntry) {
      freeEntry->used = true;
      snprintf(freeEntry->name, sizeof freeEntry->name, "%s", section);
      freeEntry->offset = offset;
    }
    OV_LOG(0x8000000F, "[Section, pStrTag]=%s, nLength=%d\n", section, (int)strlen(section));
    if (key == nullptr) {
      fclose(f);
      OV_LOG(0x80000009, "Out: lOut=%d, nDoGetSection=%d, nDoGetKey=%d\n", (int)out, doGetSection, doGetKey);
      return 0;
    }
  }

  const size_t keyLength = strlen(key);
  out = SS_NOTFOUND;
  while (ReadContentLine(f, &line, nullptr)) {
    if (section && IsHeader(line)) break;
    const char* eq = nullptr;
    for (size_t i = line.trimmed; i > 0; --i)
      if (line.start[i - 1] == '=') {
        eq = line.start + i - 1;
        break;
      }
    if (eq == nullptr || eq == line.start) continue;
    if (!SameTextNoCase(line.start, static_cast<size_t>(eq - line.start), key, keyLength)) continue;
    const char* v = eq + 1;
    size_t vlen = static_cast<size_t>(line.start + line.trimmed - v);

    bool counted = false;
    bool wrongType = false;
    switch (cType) {
      case 'i':
      case 'd': {
        int32_t number;
        if (ConvertDecimal(v, vlen, &number)) {
          memcpy(value, &number, sizeof number);
          *size = 4;
          counted = true;
        }
        break;
      }
      case 'x':
      case 'X': {
        if (*size != 8) {
          wrongType = true;
          break;
        }
        uint64_t number;
        if (ConvertNumber64(v, vlen, &number)) {
          memcpy(value, &number, sizeof number);
          counted = true;
        }
        break;
      }
      case 's': {
        while (vlen > 0 && (v[vlen - 1] == '\r' || v[vlen - 1] == '\n')) --vlen;
        if (vlen == 0) break;
        if (*size < 1) {
          wrongType = true;
          break;
        }
        size_t copy = vlen < static_cast<size_t>(*size - 1) ? vlen : static_cast<size_t>(*size - 1);
        memcpy(value, v, copy);
        static_cast<char*>(value)[copy] = 0;
        *size = static_cast<int>(copy);
        counted = true;
        break;
      }
      default:
        wrongType = true;
        break;
    }
    if (wrongType) {
      OV_LOG(0x80000001, "Using the wrong parameter.\n");
      out = ERR_BADVALUE;
      break;
    }
    if (counted) {
      doGetKey = 1;
      OV_LOG(0x8000000F, "[Key, pStrTag]=%s, nLength=%d\n", key, (int)keyLength);
      out = 0;
      break;
    }
  }
  fclose(f);
  OV_LOG(0x80000009, "Out: lOut=%d, nDoGetSection=%d, nDoGetKey=%d\n", (int)out, doGetSection, doGetKey);
  return out;
}

long ReadScannerSettings(const char* fileName, const char* pidvid, const char* key, void* value, int* size,
                         char cType) {
  OV_LOG(0x80000009, "In: strFileName=%s, strPIDVID=%s, strKeyName=%s, cType=%c\n", fileName ? fileName : "(null)",
         pidvid ? pidvid : "(null)", key ? key : "(null)", cType);
  if (value == nullptr || size == nullptr || key == nullptr) {
    OV_LOG(0x80000001, "Wrong input argv, Out=%d.\n", ERR_ILLEGALINPUTBUFFER);
    return ERR_ILLEGALINPUTBUFFER;
  }
  long out = SS_NOTFOUND;
  const int wantedSize = *size;
  if (pidvid && pidvid[0]) {
    char series[260] = "";
    int seriesSize = sizeof series;
    if (ReadIniFile(fileName, pidvid, "ModelSeries", series, &seriesSize, 's') != 0) series[0] = 0;
    out = ReadIniFile(fileName, pidvid, key, value, size, cType);
    if (out != 0 && series[0]) {
      *size = wantedSize;
      out = ReadIniFile(fileName, series, key, value, size, cType);
    }
  }
  if (out != 0) {
    *size = wantedSize;
    out = ReadIniFile(fileName, "Orvane", key, value, size, cType);
  }
  const char* shownPidvid = pidvid ? pidvid : "(null)";
  if (out == 0) {
    if (cType == 'i' || cType == 'd') {
      int32_t number;
      memcpy(&number, value, sizeof number);
      OV_LOG(0x80000003, "Out: lOut=%d, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d, nKeyValue=%d\n", (int)out,
             shownPidvid, key, cType, 1, number);
    } else if (cType == 'x' || cType == 'X') {
      uint64_t number;
      memcpy(&number, value, sizeof number);
      OV_LOG(0x80000003, "Out: lOut=%d, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d, nKeyValue=0x%X\n",
             (int)out, shownPidvid, key, cType, 1, static_cast<unsigned>(number));
    } else if (cType == 's') {
      OV_LOG(0x80000003, "Out: lOut=%d, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d, nKeyValue=%s\n", (int)out,
             shownPidvid, key, cType, 1, static_cast<const char*>(value));
    } else {
      OV_LOG(0x80000003, "Out: lOut=%d, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d\n", (int)out, shownPidvid,
             key, cType, 1);
    }
  } else {
    OV_LOG(0x80000003, "Out: lOut=%d, strPIDVID=%s, strKeyName=%s, cType=%c, nDoGetKey=%d\n", (int)out, shownPidvid,
           key, cType, 0);
  }
  return out;
}

int SetIniFolder(const char* folder) {
  char previous[kIniFolderSize];
  memcpy(previous, g_iniFolder, sizeof previous);
  int taken = 0;
  if (folder == nullptr || folder[0] == 0) {
    g_iniFolder[0] = 0;
  } else {
    size_t length = strlen(folder);
    if (length > kIniFolderSize - 1) {
      /* A cut folder would name some other place: use none. */
      OV_LOG(0x80000001, "Warning!! INI path too long, ignored. Length=%d\n", (int)length);
      g_iniFolder[0] = 0;
    } else {
      memcpy(g_iniFolder, folder, length + 1);
      if (!EndsInSeparator(g_iniFolder) && length <= kIniFolderSize - 3) {
        g_iniFolder[length] = '/';
        g_iniFolder[length + 1] = 0;
      }
      taken = static_cast<int>(length);
    }
  }
  if (strcmp(previous, g_iniFolder) != 0) ClearSectionCache();
  OV_LOG(0x80000001, "Out: INI path=%s, nLength=%d\n", g_iniFolder, taken);
  return taken;
}

long ReadPipeLine(int fd, char* line, int lineSize, char* readBuf, int readSize, char** ppPos) {
  if (line == nullptr || lineSize < 1 || readBuf == nullptr || readSize < 2 || ppPos == nullptr) return -1;
  int n = 0;
  for (;;) {
    if (*ppPos == nullptr || g_pipeBuffer != readBuf || *ppPos < readBuf || *ppPos >= g_pipeEnd) {
      ssize_t got = read(fd, readBuf, static_cast<size_t>(readSize - 1));
      if (got <= 0) {
        line[n] = 0;
        *ppPos = nullptr;
        g_pipeBuffer = nullptr;
        g_pipeEnd = nullptr;
        return n == 0 ? -1 : 0;
      }
      readBuf[got] = 0;
      g_pipeBuffer = readBuf;
      g_pipeEnd = readBuf + got;
      *ppPos = readBuf;
    }
    while (*ppPos < g_pipeEnd) {
      char c = **ppPos;
      if (c == '\n') {
        ++*ppPos;
        line[n] = 0;
        return 0;
      }
      if (n >= lineSize - 1) {
        line[n] = 0;
        return 0;
      }
      line[n++] = c;
      ++*ppPos;
    }
  }
}

unsigned GetModuleDirectory(unsigned size, char* out) {
  if (size == 0 || out == nullptr) return 0;
  out[0] = 0;
  if (g_moduleDir[0] == 0) {
    char mapsPath[64];
    snprintf(mapsPath, sizeof mapsPath, "/proc/%d/maps", static_cast<int>(getpid()));
    int fd = open(mapsPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const uintptr_t self = reinterpret_cast<uintptr_t>(&GetModuleDirectory);
    char lineText[2048], readBuf[2048];
    char* pos = nullptr;
    bool found = false;
    while (ReadPipeLine(fd, lineText, sizeof lineText, readBuf, sizeof readBuf, &pos) == 0) {
      if (found || strstr(lineText, " r-xp ") == nullptr) continue;
      const char* firstSlash = strchr(lineText, '/');
      const char* lastSlash = strrchr(lineText, '/');
      if (firstSlash == nullptr) continue;
      char* rest = nullptr;
      unsigned long long start = strtoull(lineText, &rest, 16);
      if (rest == nullptr || *rest != '-') continue;
      unsigned long long end = strtoull(rest + 1, nullptr, 16);
      if (self < start || self >= end) continue;
      size_t length = static_cast<size_t>(lastSlash - firstSlash) + 1;
      found = true;
      /* A folder that does not fit is not cut: a cut path names some other place. */
      if (length < sizeof g_moduleDir) {
        memcpy(g_moduleDir, firstSlash, length);
        g_moduleDir[length] = 0;
      }
    }
    close(fd);
    if (g_moduleDir[0] == 0) return 0;
  }
  size_t length = strlen(g_moduleDir);
  size_t copy = length < size - 1u ? length : size - 1u;
  memcpy(out, g_moduleDir, copy);
  out[copy] = 0;
  if (copy > 0 && out[copy - 1] != '/' && copy < size - 1u) {
    out[copy++] = '/';
    out[copy] = 0;
  }
  return static_cast<unsigned>(copy);
}

uint32_t ParseNumber(const char* text) {
  if (text == nullptr) return 0;
  size_t length = strlen(text);
  if (length >= 3 && length <= 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t number = 0;
    for (size_t i = 2; i < length; ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return 0;
      number = (number << 4) | static_cast<uint32_t>(d);
    }
    return number;
  }
  static const char kLargest[] = "4294967295";
  if (length == 0 || length > sizeof kLargest - 1) return 0;
  if (length == sizeof kLargest - 1 && strcmp(text, kLargest) > 0) return 0;
  uint32_t number = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    number = number * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return number;
}

long ReadDebugConfFile(const char* path, const char* key, void* out, int type, int size) {
  if (out && size > 0) memset(out, 0, static_cast<size_t>(size));
  if (path == nullptr || key == nullptr || out == nullptr) return 0;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  /* Anyone may create files in /tmp: take only a private file of root or of this user. */
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid()) ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    OV_LOG(1, "Warning!! Debug configuration ignored (not a private regular file). Path=%s\n", path);
    close(fd);
    return 0;
  }
  FILE* f = fdopen(fd, "r");
  if (!f) {
    close(fd);
    return 0;
  }
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  long result = 0;
  char text[1024];
  while (fgets(text, sizeof text, f)) {
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[--length] = 0;
    size_t i = 0;
    while (i < length && blank(text[i])) ++i;
    if (i == length) continue;
    /* The key starts the line, as written. */
    if (blank(text[0])) continue;
    size_t keyEnd = 0;
    while (keyEnd < length && !blank(text[keyEnd])) ++keyEnd;
    if (!SameTextNoCase(text, keyEnd, key, strlen(key))) continue;
    size_t valueStart = keyEnd;
    while (valueStart < length && blank(text[valueStart])) ++valueStart;
    size_t valueEnd = valueStart;
    while (valueEnd < length && !blank(text[valueEnd])) ++valueEnd;
    text[valueEnd] = 0;
    const char* v = text + valueStart;
    const size_t vlen = valueEnd - valueStart;
    if (type == 1) {
      size_t copy = 0;
      if (size > 0) {
        copy = vlen < static_cast<size_t>(size - 1) ? vlen : static_cast<size_t>(size - 1);
        memcpy(out, v, copy);
        static_cast<char*>(out)[copy] = 0;
      }
      if (vlen + 1 > static_cast<size_t>(size > 0 ? size : 0)) result = SS_MODULEFAILURE;
    } else if (type == 0 && size >= 4) {
      int sign = 1;
      size_t j = 0;
      if (j < vlen && (v[j] == '-' || v[j] == '+')) sign = v[j++] == '-' ? -1 : 1;
      uint32_t number = 0;
      for (; j < vlen && v[j] >= '0' && v[j] <= '9'; ++j) number = number * 10u + static_cast<uint32_t>(v[j] - '0');
      if (sign < 0) number = 0u - number;
      int32_t stored = static_cast<int32_t>(number);
      memcpy(out, &stored, sizeof stored);
    } else if (type == 2 && size >= 4) {
      uint32_t number = ParseNumber(v);
      memcpy(out, &number, sizeof number);
    }
    break;
  }
  fclose(f);
  return result;
}

long ReadDebugConf(const char* key, void* out, int type, int size) {
  return ReadDebugConfFile(OV_DEBUG_CONF_PATH, key, out, type, size);
}

long ReadDeviceValue(const char* key, const char* name, void* out, long unused, int length) {
  if (out && length > 0) memset(out, 0, static_cast<size_t>(length));
  return 0;
}

void ReverseBytes(uint8_t* buffer, long length) {
  if (buffer == nullptr || length < 2) return;
  for (long i = 0, j = length - 1; i < j; ++i, --j) {
    uint8_t t = buffer[i];
    buffer[i] = buffer[j];
    buffer[j] = t;
  }
}
