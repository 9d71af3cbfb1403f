/*
 * omrtemplate.cpp - the text template of an optical-mark form
 *
 *   OMRReadTemplate, OMRWriteTemplate, OMRFreeMarkAreas, OMRFreePickPoints
 *
 * The template looks like JSON and the writer produces well-formed JSON,
 * but the reader is a substring reader, kept that way because templates in
 * the field rely on its tolerance: keys are found by plain search and each
 * value is taken from between the next two double quotes, so line breaks,
 * blanks and most punctuation play no part. Only a closing brace followed
 * at once by a comma says that a list goes on.
 *
 * Values hold at most 23 characters; a longer one makes the template
 * malformed instead of overrunning the conversion buffer. The sort array
 * has room for the "pos" entries plus 4 points; further sort entries are
 * not stored.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/log.h"
#include "frame/memory.h"
#include "recognition/omr.h"


namespace {

constexpr int kMaxValueLength = 23;
/* Larger files are not templates; refusing them bounds the text buffer. */
constexpr int64_t kMaxTemplateBytes = 64LL << 20;

enum ValueState { kValueOk, kValueMissing, kValueTooLong };

/* The value rule: from keyEnd the first double quote opens the value, the
 * next one closes it; the text between converts like strtol in base 10.
 * *next receives the character after the closing quote. */
ValueState ReadValue(const char* keyEnd, int32_t* value, const char** next) {
  const char* open = strchr(keyEnd, '"');
  if (open == nullptr) return kValueMissing;
  const char* close = strchr(open + 1, '"');
  if (close == nullptr) return kValueMissing;
  const size_t length = static_cast<size_t>(close - open - 1);
  if (length > kMaxValueLength) return kValueTooLong;
  char text[kMaxValueLength + 1];
  memcpy(text, open + 1, length);
  text[length] = 0;
  errno = 0;
  long v = strtol(text, nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *value = static_cast<int32_t>(v);
  *next = close + 1;
  return kValueOk;
}

/* End of a key found by its bare name: its own closing quote, when it
 * follows, belongs to the key, not to the value. */
const char* AfterBareKey(const char* key, size_t length) {
  const char* p = key + length;
  return *p == '"' ? p + 1 : p;
}

/* Reads the keys in order from *cur, each searched by its bare name. False
 * when a key or a quote is missing or a value too long. */
bool ReadBareKeys(const char** cur, const char* const* keys, int count, int32_t* values) {
  for (int i = 0; i < count; ++i) {
    const char* k = strstr(*cur, keys[i]);
    if (k == nullptr) return false;
    if (ReadValue(AfterBareKey(k, strlen(keys[i])), &values[i], cur) != kValueOk) return false;
  }
  return true;
}

void OrderPairs(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  if (*x0 > *x1) {
    const int32_t t = *x0;
    *x0 = *x1;
    *x1 = t;
  }
  if (*y0 > *y1) {
    const int32_t t = *y0;
    *y0 = *y1;
    *y1 = t;
  }
}

template <class T>
T* NewRecord() {
  return static_cast<T*>(AllocateMemory(nullptr, sizeof(T), OV_ALLOC_ZEROFILL));
}

/* The whole file, zero-terminated; -4008 or -4001 when it cannot be had. */
int LoadText(const char* path, char** text) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -4008;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -4008;
  }
  if (st.st_size < 0 || st.st_size > kMaxTemplateBytes) {
    close(fd);
    return -4001;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  char* buffer = static_cast<char*>(AllocateMemory(nullptr, size + 1, 0));
  if (buffer == nullptr) {
    close(fd);
    return -4001;
  }
  uint64_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  close(fd);
  buffer[got] = 0;
  *text = buffer;
  return 0;
}

}  // namespace

void OMRFreeMarkAreas(OMRNode* head) {
  while (head != nullptr) {
    OMRNode* child = head->child;
    while (child != nullptr) {
      OMRNode* next = child->next;
      FreeMemoryInternal(child);
      child = next;
    }
    OMRNode* next = head->next;
    FreeMemoryInternal(head);
    head = next;
  }
}

void OMRFreePickPoints(OMRPickPoint* head) {
  while (head != nullptr) {
    OMRPickPoint* next = head->next;
    FreeMemoryInternal(head);
    head = next;
  }
}

int OMRReadTemplate(const char* path, int* fullWidth, int* fullHeight, OMRNode** markHead, OMRNode** markTail,
                    OMRPickPoint** pickHead, OMRPickPoint** pickTail, OMRSortPoint** sort, int* sortCount,
                    int* minNumber) {
  if (path == nullptr || path[0] == 0) return -4008;
  if (fullWidth == nullptr || fullHeight == nullptr || sort == nullptr || sortCount == nullptr ||
      minNumber == nullptr)
    return -4003;
  const bool buildMarks = markHead != nullptr && markTail != nullptr;
  const bool buildPicks = pickHead != nullptr && pickTail != nullptr;
  /* The lists are appended to from empty. */
  if ((buildMarks && *markHead != nullptr) || (buildPicks && *pickHead != nullptr)) return -4003;

  char* text = nullptr;
  const int loaded = LoadText(path, &text);
  if (loaded != 0) return loaded;

  bool malformed = false;
  bool failed = false;    /* ends the reading at once */
  bool noMemory = false;

  /* Pick points: each entry's keys carry their closing quote and colon. */
  if (const char* p = strstr(text, "pick point")) {
    static const char* const kPickKeys[6] = {"x0\":", "y0\":", "x1\":", "y1\":", "x\":", "y\":"};
    const char* from = p;
    while (true) {
      const char* k = strstr(from, "x0\":");
      if (k == nullptr) {
        malformed = true;
        break;
      }
      const char* cur = k + 4;
      OMRPickPoint* point = nullptr;
      if (buildPicks) cur = k; /* x0 is read with the others */
      if (buildPicks) {
        point = NewRecord<OMRPickPoint>();
        if (point == nullptr) {
          noMemory = failed = true;
          break;
        }
        if (*pickHead == nullptr)
          *pickHead = point;
        else
          (*pickTail)->next = point;
        *pickTail = point;
        int32_t* fields[6] = {&point->x0, &point->y0, &point->x1, &point->y1, &point->x, &point->y};
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
          const char* key = strstr(cur, kPickKeys[i]);
          ok = key != nullptr && ReadValue(key + strlen(kPickKeys[i]), fields[i], &cur) == kValueOk;
        }
        if (!ok) {
          malformed = true;
          break;
        }
      }
      const char* n = strstr(cur, "number\":");
      int32_t number = 0;
      if (n == nullptr || ReadValue(n + 8, &number, &cur) != kValueOk) {
        malformed = true;
        break;
      }
      if (point != nullptr) point->number = number;
      if (number < *minNumber || *minNumber == 0) *minNumber = number;
      const char* brace = strchr(cur, '}');
      if (brace == nullptr || brace[1] != ',') break;
      from = brace;
    }
  }

  /* Full size: a missing part leaves the caller's value. */
  if (const char* f = strstr(text, "full size"); f != nullptr && !failed) {
    const char* cur = f;
    int32_t value = 0;
    if (const char* w = strstr(cur, "width\":")) {
      const ValueState s = ReadValue(w + 7, &value, &cur);
      if (s == kValueOk) *fullWidth = value;
      if (s == kValueTooLong) malformed = true;
      if (s != kValueOk) cur = w + 7;
    }
    if (const char* h = strstr(cur, "height\":")) {
      const ValueState s = ReadValue(h + 8, &value, &cur);
      if (s == kValueOk) *fullHeight = value;
      if (s == kValueTooLong) malformed = true;
    }
  }

  /* Mark areas, then the sort list (read only after a "mark" section). */
  const char* mark = failed ? nullptr : strstr(text, "mark");
  int64_t posCount = 0;
  if (mark != nullptr) {
    static const char* const kBoxKeys[6] = {"x0", "y0", "x1", "y1", "centre x", "centre y"};
    const char* from = mark;
    bool more = true;
    while (more && !failed) {
      const char* range = strstr(from, "range");
      if (range == nullptr) break;
      const char* cur = range + 5;
      OMRNode* area = nullptr;
      OMRNode* lastPos = nullptr;
      if (buildMarks) {
        area = NewRecord<OMRNode>();
        if (area == nullptr) {
          noMemory = failed = true;
          break;
        }
        if (*markHead == nullptr)
          *markHead = area;
        else
          (*markTail)->next = area;
        *markTail = area;
        int32_t v[4];
        if (!ReadBareKeys(&cur, kBoxKeys, 4, v)) {
          failed = true;
          break;
        }
        area->x0 = v[0], area->y0 = v[1], area->x1 = v[2], area->y1 = v[3];
        OrderPairs(&area->x0, &area->y0, &area->x1, &area->y1);
      }
      while (true) {
        const char* pos = strstr(cur, "pos");
        if (pos == nullptr) {
          more = false;
          break;
        }
        const char* brace = nullptr;
        if (buildMarks) {
          OMRNode* entry = NewRecord<OMRNode>();
          if (entry == nullptr) {
            noMemory = failed = true;
            break;
          }
          if (lastPos == nullptr)
            area->child = entry;
          else
            lastPos->next = entry;
          lastPos = entry;
          const char* at = pos + 3;
          int32_t v[6];
          if (!ReadBareKeys(&at, kBoxKeys, 6, v)) {
            failed = true;
            break;
          }
          entry->x0 = v[0], entry->y0 = v[1], entry->x1 = v[2], entry->y1 = v[3];
          entry->cx = v[4], entry->cy = v[5];
          OrderPairs(&entry->x0, &entry->y0, &entry->x1, &entry->y1);
          brace = strchr(at, '}');
        } else {
          brace = strchr(pos + 3, '}');
        }
        ++posCount;
        if (brace == nullptr) {
          more = false;
          break;
        }
        if (brace[1] == ',') {
          if (malformed) {
            failed = true;
            break;
          }
          cur = brace + 1;
          continue;
        }
        const char* own = strchr(brace + 1, '}');
        if (own != nullptr && own[1] == ',') {
          if (malformed) {
            failed = true;
            break;
          }
          from = own;
        } else {
          more = false;
        }
        break;
      }
    }

    const char* s = failed ? nullptr : strstr(text, "sort");
    if (s != nullptr && posCount > 0) {
      const int64_t capacity = posCount + 4;
      OMRSortPoint* points =
          capacity > INT32_MAX ? nullptr
                               : static_cast<OMRSortPoint*>(AllocateMemory(
                                     *sort, static_cast<uint64_t>(capacity) * sizeof(OMRSortPoint), OV_ALLOC_ZEROFILL));
      if (points == nullptr) {
        noMemory = failed = true;
      } else {
        *sort = points;
        *sortCount = 0;
        const char* from2 = s;
        bool dropped = false;
        while (true) {
          const char* x = strstr(from2, "\"x\"");
          int32_t px = 0, py = 0;
          const char* cur = nullptr;
          if (x == nullptr || ReadValue(x + 3, &px, &cur) != kValueOk) {
            failed = true;
            break;
          }
          const char* y = strchr(cur, 'y');
          if (y == nullptr || ReadValue(AfterBareKey(y, 1), &py, &cur) != kValueOk) {
            failed = true;
            break;
          }
          if (*sortCount < capacity) {
            points[*sortCount].x = px;
            points[*sortCount].y = py;
            ++*sortCount;
          } else if (!dropped) {
            dropped = true;
            OMR_LOG("sort entries beyond %d are not kept\n", static_cast<int>(capacity));
          }
          const char* brace = strchr(cur, '}');
          if (brace == nullptr || brace[1] != ',') break;
          if (malformed) {
            failed = true;
            break;
          }
          from2 = brace;
        }
      }
    }
  }

  FreeMemoryInternal(text);
  if (!malformed && !failed) return 0;
  if (buildMarks) {
    OMRFreeMarkAreas(*markHead);
    *markHead = nullptr;
    *markTail = nullptr;
  }
  FreeMemoryInternal(*sort);
  *sort = nullptr;
  *sortCount = 0;
  return noMemory ? -4001 : -1;
}

int OMRWriteTemplate(const char* path, int fullWidth, int fullHeight, OMRNode* marks, const OMRPickPoint* picks,
                     const OMRSortPoint* sort, int sortCount) {
  if (path == nullptr || path[0] == 0) return -4008;
  FILE* f = OvOpenForWrite(path, true);
  if (f == nullptr) return -4008;
  char line[144];
  auto put = [&](const char* fmt, auto... args) {
    snprintf(line, sizeof line, fmt, args...);
    fputs(line, f);
  };
  put("[\n{\n");
  if (picks != nullptr) {
    put("\"pick point\":\n[\n");
    for (const OMRPickPoint* p = picks; p != nullptr; p = p->next) {
      put("{\n\"x0\":\"%d\",\n\"y0\":\"%d\",\n", p->x0, p->y0);
      put("\"x1\":\"%d\",\n\"y1\":\"%d\",\n", p->x1, p->y1);
      put("\"x\":\"%d\",\n\"y\":\"%d\",\n\"number\":\"%d\"\n", p->x, p->y, p->number);
      put(p->next != nullptr ? "},\n" : "}\n");
    }
    put("],\n");
  }
  put("\"full size\":\n[\n{\n\"width\":\"%d\",\n\"height\":\"%d\"\n}\n", fullWidth, fullHeight);
  if (marks != nullptr) {
    put("],\n\"mark\":\n[\n");
    for (OMRNode* m = marks; m != nullptr; m = m->next) {
      OrderPairs(&m->x0, &m->y0, &m->x1, &m->y1);
      put("{\n\"range\":\n{\n\"x0\":\"%d\",\n\"y0\":\"%d\",\n", m->x0, m->y0);
      put("\"x1\":\"%d\",\n\"y1\":\"%d\"\n}", m->x1, m->y1);
      for (OMRNode* p = m->child; p != nullptr; p = p->next) {
        OrderPairs(&p->x0, &p->y0, &p->x1, &p->y1);
        put(",\n\"pos\":\n{\n\"x0\":\"%d\",\n\"y0\":\"%d\",\n", p->x0, p->y0);
        put("\"x1\":\"%d\",\n\"y1\":\"%d\",\n", p->x1, p->y1);
        put("\"centre x\":\"%d\",\n\"centre y\":\"%d\"\n}", p->cx, p->cy);
      }
      put(m->next != nullptr ? "},\n" : "}\n");
    }
    if (sortCount != 0) {
      put("]\n},\n{\n\"sort\":[\n");
      for (int i = 0; i < sortCount && sort != nullptr; ++i)
        put("{\"x\":\"%d\",\"y\":\"%d\"}%s\n", sort[i].x, sort[i].y, i + 1 < sortCount ? "," : "");
    }
  }
  put("]\n}\n]\n");
  fclose(f);
  return 0;
}
