/*
 * zephra.cpp - the diagnostic upload (source unit "ZephraManager")
 *
 *   Zephra_UploadData, Zephra_SendRequest, Zephra_FilterText, Zephra_ParseIPv4,
 *   Zephra_ReadEndpoint, Zephra_ReadTokenFile
 *   Zephra_LookupWithin, Zephra_SetLookup, Zephra_FinishLookup
 *
 * A piece of diagnostic data goes out as one HTTP/1.1 POST over plain TCP;
 * the caller never learns the outcome. The endpoint and the bearer token are
 * configuration only ("Orvane.ini", section "Orvane"): with no valid token, or
 * with neither an accepted caller address nor a configured host, nothing is
 * sent. The token is read from a private file of the effective user and never
 * reaches the log; the request buffer holding it is wiped before release.
 *
 * The name lookup, connecting, sending and receiving each have a deadline,
 * so neither a resolver nor a peer that never answers can hold the caller.
 * The lookup has no deadline of its own in the system's interface: it runs
 * on a thread of the module's, which the caller waits for only until the
 * deadline. One lookup at most is in flight: while a late one still runs, an
 * upload goes to the fallback address without asking again, and the final
 * TerminateLib waits for it (Zephra_FinishLookup). A late answer is dropped.
 * The answer is logged only as its length and a short printable prefix.
 */
#include "corrections/zephra.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"

namespace {

#define ZM_LOG(fmt, ...) \
  DebugLogPrintf(0x80000001u, "", "", "[%s:%d] " fmt, "ZephraManager", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr uint16_t kDefaultPort = 18080;
constexpr int kResponseSize = 1024;
constexpr int kAttempts = 5;
constexpr size_t kResponsePrefix = 160; /* characters of the answer that are logged */
constexpr char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10.12; rv:53.0) Gecko/20100101 Firefox/53.0\r\n";

void Wipe(void* p, size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

bool HostTextOk(const char* s) {
  if (s[0] == 0) return false;
  for (const char* p = s; *p; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'))
      return false;
  }
  return true;
}

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

/* Waits for events on fd until the deadline; 1 ready, 0 timed out, -1 error. */
int WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return 0;
    struct pollfd p = {fd, events, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

/* 0, or the error number of a failed or timed-out connection. */
int ConnectWithin(int fd, const struct sockaddr_in& addr, int timeoutMs) {
  if (connect(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  const int w = WaitFor(fd, POLLOUT, NowMs() + timeoutMs);
  if (w == 0) return ETIMEDOUT;
  if (w < 0) return errno;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

/* Sends everything; the count sent, or -1 with errno set. */
long SendAll(int fd, const uint8_t* data, size_t length, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int w = WaitFor(fd, POLLOUT, deadline);
      if (w > 0) continue;
      if (w == 0) errno = ETIMEDOUT;
      return -1;
    }
    if (n == 0) errno = EPIPE;
    return -1;
  }
  return static_cast<long>(done);
}

void LogResponse(const uint8_t* data, size_t length) {
  char text[kResponsePrefix + 1];
  const size_t n = length < kResponsePrefix ? length : kResponsePrefix;
  for (size_t i = 0; i < n; ++i) text[i] = (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '.';
  text[n] = 0;
  ZM_LOG("bytes received: %d\n", static_cast<int>(length));
  ZM_LOG("response: %s\n\n", text);
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool SystemLookup(const char* host, struct in_addr* out) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  bool ok = false;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr &&
      found->ai_addrlen >= sizeof(struct sockaddr_in)) {
    *out = reinterpret_cast<const struct sockaddr_in*>(found->ai_addr)->sin_addr;
    ok = true;
  }
  if (found) freeaddrinfo(found);
  return ok;
}

/* The lookup in use and its deadline (replaced by tests only). */
std::atomic<ZephraLookupFn> g_lookup{nullptr};
std::atomic<int> g_lookupDeadlineMs{0};

/* The module's process-wide state: the name lookup in flight. There is at
 * most one, on a thread the module owns: a resolver that hangs holds that
 * one thread, however many uploads ask meanwhile (they find it busy and go
 * without), and the final TerminateLib, or the library's unloading, waits
 * for it, so no code of the library runs once the application has let it
 * go. */
struct LookupSlot {
  std::mutex mutex;
  std::condition_variable done;
  std::thread worker;
  bool running = false; /* the worker has not finished its lookup */
  bool ok = false;
  struct in_addr address {};
  char host[kZephraHostMax + 1] = "";
  ~LookupSlot() { Finish(); }
  /* Waits for the worker's lookup and the worker itself. */
  void Finish() {
    std::thread ending;
    {
      std::unique_lock<std::mutex> lock(mutex);
      done.wait(lock, [&] { return !running; });
      ending = std::move(worker);
    }
    if (ending.joinable()) ending.join();
  }
};

LookupSlot& Slot() {
  static LookupSlot slot;
  return slot;
}

void RunLookup(LookupSlot* slot, ZephraLookupFn lookup) {
  /* host is written only while no worker runs */
  struct in_addr address {};
  const bool ok = lookup(slot->host, &address);
  std::lock_guard<std::mutex> lock(slot->mutex);
  slot->ok = ok;
  slot->address = address;
  slot->running = false;
  slot->done.notify_all();
}

}  // namespace

bool Zephra_LookupWithin(const char* host, struct in_addr* out) {
  if (host == nullptr || out == nullptr || strlen(host) > kZephraHostMax) return false;
  const ZephraLookupFn lookup = g_lookup.load() ? g_lookup.load() : SystemLookup;
  const int deadlineMs = g_lookupDeadlineMs.load() > 0 ? g_lookupDeadlineMs.load() : kZephraTimeoutMs;
  LookupSlot& slot = Slot();
  std::unique_lock<std::mutex> lock(slot.mutex);
  if (slot.running) {
    ZM_LOG("name lookup still in flight: no second one\n");
    return false;
  }
  /* a worker whose answer came late has finished: it only needs joining */
  if (slot.worker.joinable()) slot.worker.join();
  memcpy(slot.host, host, strlen(host) + 1);
  slot.ok = false;
  slot.running = true;
  try {
    slot.worker = std::thread(RunLookup, &slot, lookup);
  } catch (...) {
    /* no thread: no lookup */
    slot.running = false;
    return false;
  }
  if (!slot.done.wait_for(lock, std::chrono::milliseconds(deadlineMs), [&] { return !slot.running; })) {
    ZM_LOG("name lookup timed out after %d ms\n", deadlineMs);
    return false;
  }
  slot.worker.join();
  if (slot.ok) *out = slot.address;
  return slot.ok;
}

void Zephra_FinishLookup() { Slot().Finish(); }

void Zephra_SetLookup(ZephraLookupFn lookup, int deadlineMs) {
  g_lookup.store(lookup);
  g_lookupDeadlineMs.store(deadlineMs);
}

bool Zephra_ReadTokenFile(const char* path, char out[65]) {
  if (path == nullptr || out == nullptr || path[0] == 0) return false;
  out[0] = 0;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  char buf[80];
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
      st.st_size <= static_cast<off_t>(sizeof buf))
    n = read(fd, buf, sizeof buf);
  close(fd);
  bool ok = n >= 64;
  if (ok) {
    for (int i = 0; i < 64; ++i) ok = ok && IsLowerHex(buf[i]);
    const char* rest = buf + 64;
    const ssize_t restLen = n - 64;
    ok = ok && (restLen == 0 || (restLen == 1 && rest[0] == '\n') ||
                (restLen == 2 && rest[0] == '\r' && rest[1] == '\n'));
  }
  if (ok) {
    memcpy(out, buf, 64);
    out[64] = 0;
  }
  Wipe(buf, sizeof buf);
  return ok;
}

bool Zephra_ReadEndpoint(ZephraEndpoint* pEnd) {
  if (pEnd == nullptr) return false;
  memset(pEnd, 0, sizeof *pEnd);
  pEnd->port = kDefaultPort;
  char text[260];
  int size = sizeof text;
  if (ReadIniFile(OV_INI_FILENAME, "Orvane", "UploadHost", text, &size, 's') == 0 &&
      strlen(text) <= kZephraHostMax && HostTextOk(text)) {
    memcpy(pEnd->host, text, strlen(text) + 1);
    pEnd->hasHost = true;
  }
  int port = 0;
  size = sizeof port;
  if (ReadIniFile(OV_INI_FILENAME, "Orvane", "UploadPort", &port, &size, 'i') == 0 && port > 0 && port <= 65535)
    pEnd->port = static_cast<uint16_t>(port);
  size = sizeof text;
  if (ReadIniFile(OV_INI_FILENAME, "Orvane", "UploadFallbackAddress", text, &size, 's') == 0 &&
      Zephra_ParseIPv4(text, pEnd->fallback) == 4)
    pEnd->hasFallback = true;
  size = sizeof text;
  if (ReadIniFile(OV_INI_FILENAME, "Orvane", "UploadTokenFile", text, &size, 's') == 0)
    pEnd->hasToken = Zephra_ReadTokenFile(text, pEnd->token);
  return true;
}

int Zephra_FilterText(const char* text, char* out) {
  if (text == nullptr) {
    if (out) out[0] = 0;
    return 0;
  }
  const size_t length = strlen(text);
  if (out != nullptr) {
    char* o = out;
    for (const char* p = text; *p; ++p) {
      const char c = *p;
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
          c == '_')
        *o++ = c;
    }
    *o = 0;
  }
  return length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
}

int Zephra_ParseIPv4(const char* text, uint8_t out[4]) {
  if (text == nullptr || out == nullptr || text[0] == 0 || strlen(text) > 16) return 0;
  uint8_t parts[4] = {0, 0, 0, 0};
  int dots = 0;
  unsigned value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (value > 255) return 0;
    } else if (*p == '.') {
      /* a fourth dot would store a fifth part */
      if (dots == 3) return 0;
      parts[dots++] = static_cast<uint8_t>(value);
      value = 0;
    } else {
      return 0;
    }
  }
  if (dots != 3) return 0;
  parts[3] = static_cast<uint8_t>(value);
  memcpy(out, parts, 4);
  return 4;
}

void Zephra_SendRequest(const uint8_t* request, int requestLen, uint8_t* response, int responseSize,
                        const uint8_t* address, int addrLen, uint16_t port, const ZephraEndpoint* pEnd,
                        int timeoutMs) {
  if (request == nullptr || requestLen < 0 || response == nullptr || responseSize <= 0) return;
  if (timeoutMs <= 0) timeoutMs = kZephraTimeoutMs;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    ZM_LOG("socket failed: %d\n", errno);
    return;
  }
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  if (addrLen > 0 && address != nullptr) {
    memcpy(&sa.sin_addr.s_addr, address, 4);
    sa.sin_port = htons(port);
  } else {
    if (pEnd == nullptr || !pEnd->hasHost) {
      ZM_LOG("upload not configured\n");
      close(fd);
      return;
    }
    if (!Zephra_LookupWithin(pEnd->host, &sa.sin_addr)) {
      ZM_LOG("gethostbyname failed, use default ip\n");
      if (!pEnd->hasFallback) {
        ZM_LOG("upload not configured\n");
        close(fd);
        return;
      }
      memcpy(&sa.sin_addr.s_addr, pEnd->fallback, 4);
    }
    sa.sin_port = htons(pEnd->port);
  }
  const int err = ConnectWithin(fd, sa, timeoutMs);
  if (err != 0) {
    ZM_LOG("connect failed: %d\n", err);
    close(fd);
    return;
  }
  const long sent = SendAll(fd, request, static_cast<size_t>(requestLen), timeoutMs);
  if (sent < 0) {
    ZM_LOG("send failed: %d\n", errno);
    close(fd);
    return;
  }
  ZM_LOG("bytes sent: %d\n", static_cast<int>(sent));
  const int64_t deadline = NowMs() + timeoutMs;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int w = WaitFor(fd, POLLIN, deadline);
    if (w == 0) {
      /* the answer's time is up: no further attempt could succeed */
      ZM_LOG("recv failed: %d (%d)\n", ETIMEDOUT, attempt);
      break;
    }
    const ssize_t n = w < 0 ? -1 : recv(fd, response, static_cast<size_t>(responseSize), 0);
    if (n > 0) {
      LogResponse(response, static_cast<size_t>(n));
      break;
    }
    ZM_LOG("recv failed: %d (%d)\n", n == 0 ? 0 : errno, attempt);
    if (n == 0) break;
  }
  close(fd);
}

void Zephra_UploadData(const void* pBody, int BodyLen, const char* szLog, const char* szFile, const char* szIP,
                       uint16_t port, int timeoutMs) {
  ZM_LOG("%s In\n", "Zephra_UploadData");
  if (pBody == nullptr || szLog == nullptr || szFile == nullptr || BodyLen < 0 ||
      static_cast<size_t>(BodyLen) > kZephraMaxBody) {
    ZM_LOG("input check failed\n");
    return;
  }
  uint8_t address[4] = {0, 0, 0, 0};
  const int addrLen = Zephra_ParseIPv4(szIP, address);
  ZM_LOG("pBody = %p, BodyLen = %d, szLog = %p, szFile = %p, szIP = %s\n", pBody, BodyLen,
         static_cast<const void*>(szLog), static_cast<const void*>(szFile), addrLen == 4 ? szIP : "DEFAULT");

  ZephraEndpoint end;
  Zephra_ReadEndpoint(&end);
  if (!end.hasToken || (addrLen == 0 && !end.hasHost)) {
    ZM_LOG("upload not configured\n");
    Wipe(&end, sizeof end);
    return;
  }

  const size_t logLen = strlen(szLog), fileLen = strlen(szFile);
  const size_t body = static_cast<size_t>(BodyLen);
  /* Every text is far below SIZE_MAX / 8 in practice; the checks keep a
   * wrapped size from ever reaching the allocator. */
  size_t nMax = 0, bufSize = 0;
  bool fits = logLen < SIZE_MAX / 8 && fileLen < SIZE_MAX / 8;
  if (fits) {
    nMax = logLen + fileLen + 1 + body + 513;
    bufSize = nMax + kResponseSize + (logLen + 1) + (fileLen + 1);
    fits = nMax > body && bufSize > nMax && bufSize <= UINT32_MAX && nMax <= INT32_MAX;
  }
  uint8_t* buffer = fits ? static_cast<uint8_t*>(AllocateMemory(nullptr, bufSize, OV_ALLOC_ZEROFILL)) : nullptr;
  if (buffer == nullptr) {
    ZM_LOG("allocation failed\n");
    Wipe(&end, sizeof end);
    return;
  }
  ZM_LOG("pBuffer = %p, BufSize = %d\n", static_cast<void*>(buffer), static_cast<int>(bufSize));
  uint8_t* pSend = buffer;
  uint8_t* pRecv = buffer + nMax;
  char* strLog = reinterpret_cast<char*>(pRecv + kResponseSize);
  char* strFile = strLog + logLen + 1;
  const int nLog = Zephra_FilterText(szLog, strLog) + 1;
  const int nFile = Zephra_FilterText(szFile, strFile) + 1;

  const char* hostText = addrLen == 4 ? szIP : end.host;
  const unsigned hostPort = addrLen == 4 ? port : end.port;
  char* w = reinterpret_cast<char*>(pSend);
  size_t left = nMax;
  bool ok = true;
  auto put = [&](const char* text, size_t n) {
    if (!ok || n > left) {
      ok = false;
      return;
    }
    memcpy(w, text, n);
    w += n;
    left -= n;
  };
  auto putText = [&](const char* text) { put(text, strlen(text)); };
  char number[32];
  putText("POST /debug/uploadlog?");
  putText("logtype=");
  putText(strLog);
  putText("&filename=");
  putText(strFile);
  putText(" HTTP/1.1\r\n");
  putText("Host: ");
  putText(hostText);
  snprintf(number, sizeof number, ":%u\r\n", hostPort);
  putText(number);
  putText("Authorization: Bearer ");
  putText(end.token);
  putText("\r\n");
  putText(kUserAgent);
  putText("Content-Type: text/plain\r\n");
  snprintf(number, sizeof number, "Content-length: %d\r\n", BodyLen);
  putText(number);
  putText("\r\n");
  put(static_cast<const char*>(pBody), body);
  const size_t nSend = nMax - left;

  if (ok) {
    ZM_LOG("pSend = %p, nSend = %d, nMax = %d, pRecv = %p, nRecv = %d\n", static_cast<void*>(pSend),
           static_cast<int>(nSend), static_cast<int>(nMax), static_cast<void*>(pRecv), kResponseSize);
    ZM_LOG("before: szLog = %s, szFile = %s\n", szLog, szFile);
    ZM_LOG("pLog = %p, strLog = %s, nLog = %d, pFile = %p, strFile = %s, nFile = %d\n", static_cast<void*>(strLog),
           strLog, nLog, static_cast<void*>(strFile), strFile, nFile);
    Zephra_SendRequest(pSend, static_cast<int>(nSend), pRecv, kResponseSize, addrLen == 4 ? address : nullptr,
                       addrLen, port, &end, timeoutMs);
  } else {
    ZM_LOG("input check failed\n");
  }
  Wipe(buffer, nMax);
  Wipe(&end, sizeof end);
  FreeMemoryBlock(buffer);
  if (ok) ZM_LOG("%s Out\n", "Zephra_UploadData");
}
