/*
 * upload_test.cpp - the diagnostic upload against a local HTTP server
 *
 * A small server thread listens on 127.0.0.1 at a free port; the library is
 * configured with it and a private token file through "Orvane.ini". What the
 * library did is read back from the server's bytes and the debug log.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corrections/zephra.h"
#include "frame/log.h"
#include "frame/settings.h"
#include "support/settings_files.h"
#include "support/upload_server.h"

namespace {

// Runs real uploads through Zephra_UploadData and compares what a loopback server received with a
// request built by Expected. In the Upload tests the fixture first writes the token file, then
// Configure writes the ini text and selects its folder, and only then is the upload made. Outcomes
// that never reach the wire, such as refusals, time-outs and fallbacks, are read from the debug
// log. The resolver tests swap the lookup function and share g_stuck with the lookup's thread. The
// last two tests call the address parser and the name filter directly, without server or settings.
const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kAgent[] =
    "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10.12; rv:53.0) Gecko/20100101 Firefox/53.0\r\n";

using Reply = UploadReply;
using Server = UploadServer;

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    tokenPath_ = dir_.file("token");
    // The file ends in a newline but Expected puts the bare 64 digits into the request, so the
    // library has to drop that newline.
    WriteToken(std::string(kToken) + "\n", 0600);
    SetDebugSettings(1, logs_.path().c_str());
  }
  void TearDown() override {
    /* no lookup of this test is left in flight for the next */
    Zephra_FinishLookup();
    SetDebugSettings(0, "");
    SetIniFolder("");
  }
  void WriteToken(const std::string& text, mode_t mode) {
    unlink(tokenPath_.c_str());
    WriteTextFile(tokenPath_, text);
    // chmod sets exactly this mode; the mode a new file gets at creation also depends on the
    // umask, which would blur the 0640 and 0644 cases.
    chmod(tokenPath_.c_str(), mode);
  }
  void Configure(const std::string& lines) {
    WriteTextFile(dir_.file("Orvane.ini"), "[Orvane]\n" + lines);
    // A test may call Configure several times with the same folder. Setting another value in
    // between means the second call is not a repeat of the path already set, and the ini file is
    // complete before its folder is named.
    SetIniFolder("");
    SetIniFolder(dir_.path().c_str());
  }
  void ConfigureFor(uint16_t port, const std::string& host = "127.0.0.1") {
    Configure("UploadHost=" + host + "\nUploadPort=" + std::to_string(port) + "\nUploadTokenFile=" + tokenPath_ +
              "\n");
  }
  std::string Log() { return ReadTextFile(logs_.file("DebugLog.Log")); }
  // The result is compared byte for byte, so header order, the spelling "Content-length" and the
  // blank line all count. host is the full "name:port" text, and body may hold zero bytes because
  // it is a std::string with its own size.
  static std::string Expected(const std::string& log, const std::string& file, const std::string& host,
                              const std::string& body) {
    return "POST /debug/uploadlog?logtype=" + log + "&filename=" + file + " HTTP/1.1\r\n" + "Host: " + host +
           "\r\n" + "Authorization: Bearer " + kToken + "\r\n" + kAgent + "Content-Type: text/plain\r\n" +
           "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  ScratchDir dir_;
  ScratchDir logs_;
  std::string tokenPath_;
};

TEST_F(Upload, RequestArrivesByteForByte) {
  std::string big(2 * 1024 * 1024, 0);
  // 7 is odd, so 256 neighbouring bytes take all 256 values, zero included. The shift adds 1 every
  // 512 bytes: byte 0 is 0, byte 512 is (3584 + 1) & 0xFF = 1. A 512-byte block lost or sent twice
  // therefore changes the data that follows.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7 + (i >> 9)) & 0xFF);
  const struct {
    const char* name;
    std::string body;
  } bodies[] = {{"empty", ""}, {"2 MB image", big}};
  for (const auto& b : bodies) {
    Server server(Reply::Answer);
    ConfigureFor(server.port());
    // Both names hold characters that would break the request line. The blank, '#', '/' and '&'
    // are dropped, not escaped, which gives the two names passed to Expected below.
    Zephra_UploadData(b.body.data(), int(b.body.size()), "Orvane Deskew#1/x&y", "Tue_Dec 17/ page&1#.txt", nullptr,
                      0);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two 2 MB strings.
    EXPECT_TRUE(server.Request() == Expected("OrvaneDeskew1xy", "Tue_Dec17page1.txt", host, b.body)) << b.name;
    const std::string log = Log();
    // The logged count covers headers and body together, since it must equal the size of the whole
    // request.
    EXPECT_NE(log.find("bytes sent: " + std::to_string(server.Request().size())), std::string::npos) << b.name;
    EXPECT_NE(log.find("szIP = DEFAULT"), std::string::npos);
    // The response text in the next check is 46 characters long, one for each byte received: 17
    // for the status line with its line end, 17 for the length header and 12 for the rest. Line
    // ends appear as dots, so an answer cannot start log lines of its own.
    EXPECT_NE(log.find("bytes received: 46\n"), std::string::npos) << log;
    EXPECT_NE(log.find("response: HTTP/1.1 200 OK..Content-Length: 4...[2J..ok..\n\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Zephra_UploadData Out"), std::string::npos);
    EXPECT_EQ(log.find(kToken), std::string::npos) << "the token never reaches the log";
  }
}

TEST_F(Upload, AcceptedAddressGoesWithTheCallersPort) {
  Server server(Reply::Answer);
  /* no host: an accepted caller address is enough */
  Configure("UploadTokenFile=" + tokenPath_ + "\n");
  Zephra_UploadData("abc", 3, "t", "f", "127.0.0.1", server.port());
  // With no UploadHost set, the Host header is formed from the caller's address and port.
  EXPECT_EQ(server.Request(), Expected("t", "f", "127.0.0.1:" + std::to_string(server.port()), "abc"));
  EXPECT_NE(Log().find("szIP = 127.0.0.1\n"), std::string::npos);
}

TEST_F(Upload, HostNameIsLookedUp) {
  Server server(Reply::Answer);
  ConfigureFor(server.port(), "localhost");
  // "1.2.3" has two dots and is refused as an address, so the configured host and port are used.
  // Port 9 belongs to the refused address and must not appear in the Host header.
  Zephra_UploadData("abc", 3, "t", "f", "1.2.3", 9);
  EXPECT_EQ(server.Request(), Expected("t", "f", "localhost:" + std::to_string(server.port()), "abc"));
}

TEST_F(Upload, ServerClosingWithoutAnswerGivesOneRecvFailedLine) {
  Server server(Reply::CloseSilently);
  ConfigureFor(server.port());
  Zephra_UploadData("abc", 3, "t", "f", nullptr, 0);
  server.Request();
  const std::string log = Log();
  EXPECT_EQ(CountOccurrences(log, "recv failed"), 1) << log;
  // An orderly close makes recv return 0, which is not a socket error, so the logged error number
  // is 0. A time-out logs ETIMEDOUT in the same place.
  EXPECT_NE(log.find("recv failed: 0 (0)"), std::string::npos);
}

/* The server takes the connection and never answers: the answer's time-out
 * ends the wait. The shipped call waits kZephraTimeoutMs; the test hands the
 * same path a short time-out so it waits a fraction of a second. */
TEST_F(Upload, SilentServerCannotHoldTheCaller) {
  constexpr int kTimeoutMs = 300;
  Server server(Reply::Never);
  ConfigureFor(server.port());
  const auto t0 = std::chrono::steady_clock::now();
  Zephra_UploadData("abc", 3, "t", "f", nullptr, 0, kTimeoutMs);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // With 300 ms the call must take at least 0.27 s and less than 3.3 s. The lower bound shows that
  // it really waited for an answer, the upper one that the wait ended.
  EXPECT_LT(s, kTimeoutMs / 1000.0 + 3.0);
  EXPECT_GE(s, kTimeoutMs / 1000.0 * 0.9) << "the caller gave up before the answer's time-out";
  const std::string log = Log();
  EXPECT_EQ(CountOccurrences(log, "recv failed"), 1) << log;
  EXPECT_NE(log.find("recv failed: " + std::to_string(ETIMEDOUT) + " (0)\n"), std::string::npos) << log;
}

/* A resolver that answers only once the test releases it (or, should the
 * caller wait for it, after a few seconds, so a fault fails instead of
 * hanging). */
struct StuckResolver {
  // Guards the three values below, which the test and the lookup's thread both use.
  std::mutex mutex;
  // Signals both ways: the test announces released, the lookup announces returned. Each waiter
  // therefore checks its own flag on waking.
  std::condition_variable changed;
  bool released = false;
  bool returned = false;
  int calls = 0;
};
// A lookup function receives just a host and a result pointer, so its state has to be global. That
// also keeps the state alive for a lookup thread that outlasts the upload call.
StuckResolver g_stuck;

bool StuckLookup(const char*, struct in_addr*) {
  std::unique_lock<std::mutex> lock(g_stuck.mutex);
  ++g_stuck.calls;
  // wait_for gives up the mutex while it sleeps, so the test can read the flags and set released.
  // The predicate ignores wake-ups that come before the release.
  g_stuck.changed.wait_for(lock, std::chrono::seconds(3), [] { return g_stuck.released; });
  // Set after the 3 s limit as well as after a release. If the upload had waited for the resolver,
  // the test would find returned already true and fail.
  g_stuck.returned = true;
  g_stuck.changed.notify_all();
  return false;
}

bool LoopbackLookup(const char* host, struct in_addr* out) {
  if (strcmp(host, "upload.test") != 0) return false;
  // s_addr is in network byte order, hence htonl.
  out->s_addr = htonl(INADDR_LOOPBACK);
  return true;
}

TEST_F(Upload, ResolverThatNeverAnswersCannotHoldTheCaller) {
  Server server(Reply::Answer);
  const std::string port = std::to_string(server.port());
  Configure("UploadHost=stuck.invalid\nUploadPort=" + port + "\nUploadFallbackAddress=127.0.0.1\nUploadTokenFile=" +
            tokenPath_ + "\n");
  Zephra_SetLookup(StuckLookup, 20);
  Zephra_UploadData("abc", 3, "t", "f", nullptr, 0);
  bool stillAsking;
  {
    std::unique_lock<std::mutex> lock(g_stuck.mutex);
    // Read before released is set, otherwise the resolver could answer first and the check would
    // prove nothing. calls == 1 also shows that the lookup was really started.
    stillAsking = g_stuck.calls == 1 && !g_stuck.returned;
    g_stuck.released = true;
    g_stuck.changed.notify_all();
    // Waiting here releases the mutex that StuckLookup needs to finish, and holds the test until
    // the resolver has set returned.
    g_stuck.changed.wait(lock, [] { return g_stuck.returned; });
  }
  Zephra_SetLookup(nullptr, 0);
  EXPECT_TRUE(stillAsking) << "the upload returned only once the resolver had answered";
  /* past the deadline the built-in fallback address takes the request */
  EXPECT_EQ(server.Request(), Expected("t", "f", "stuck.invalid:" + port, "abc"));
  const std::string log = Log();
  EXPECT_NE(log.find("name lookup timed out after 20 ms\n"), std::string::npos) << log;
  EXPECT_NE(log.find("gethostbyname failed, use default ip\n"), std::string::npos);
}

/* While a lookup that outran its deadline still runs, a second upload does
 * not ask again (one thread, not one per upload, hangs on the resolver): it
 * goes to the fallback address at once. Once the resolver has answered and
 * the lookup's thread ended, the next lookup runs. */
TEST_F(Upload, OneLookupInFlightWhileTheResolverHangs) {
  {
    std::lock_guard<std::mutex> lock(g_stuck.mutex);
    // The previous test leaves both flags true. Without this reset StuckLookup would return at
    // once and nothing would hang.
    g_stuck.released = g_stuck.returned = false;
    g_stuck.calls = 0;
  }
  Server server(Reply::Answer, 2);
  const std::string port = std::to_string(server.port());
  Configure("UploadHost=stuck.invalid\nUploadPort=" + port + "\nUploadFallbackAddress=127.0.0.1\nUploadTokenFile=" +
            tokenPath_ + "\n");
  Zephra_SetLookup(StuckLookup, 20);
  Zephra_UploadData("abc", 3, "t", "f", nullptr, 0);
  Zephra_UploadData("def", 3, "t", "g", nullptr, 0);
  int calls;
  bool stillAsking;
  {
    std::unique_lock<std::mutex> lock(g_stuck.mutex);
    // Copied under the lock before the release, so both values describe the time when the two
    // uploads had already returned.
    calls = g_stuck.calls;
    stillAsking = !g_stuck.returned;
    g_stuck.released = true;
    g_stuck.changed.notify_all();
  }
  // Called with the mutex free: StuckLookup must take it again to leave its wait, so holding it
  // here would keep the lookup from ending.
  Zephra_FinishLookup();
  {
    std::lock_guard<std::mutex> lock(g_stuck.mutex);
    EXPECT_TRUE(g_stuck.returned);
  }
  EXPECT_EQ(calls, 1) << "a second lookup was started while the first still hung";
  EXPECT_TRUE(stillAsking);
  const std::string log = Log();
  EXPECT_EQ(CountOccurrences(log, "name lookup timed out after 20 ms\n"), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "name lookup still in flight: no second one\n"), 1) << log;
  // Both uploads fall back, for different reasons: the first after its 20 ms deadline, the second
  // because a lookup was still running.
  EXPECT_EQ(CountOccurrences(log, "gethostbyname failed, use default ip\n"), 2) << log;
  EXPECT_EQ(server.Request(), Expected("t", "f", "stuck.invalid:" + port, "abc"));
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], Expected("t", "g", "stuck.invalid:" + port, "def"));
  Zephra_SetLookup(LoopbackLookup, 0);
  struct in_addr address {};
  // Succeeds only if the finished lookup no longer counts as in flight.
  EXPECT_TRUE(Zephra_LookupWithin("upload.test", &address));
  EXPECT_EQ(address.s_addr, htonl(INADDR_LOOPBACK));
  Zephra_SetLookup(nullptr, 0);
}

TEST_F(Upload, LookupAnswerInTimeIsUsed) {
  Server server(Reply::Answer);
  const std::string port = std::to_string(server.port());
  Zephra_SetLookup(LoopbackLookup, 0);
  ConfigureFor(server.port(), "upload.test");
  Zephra_UploadData("abc", 3, "t", "f", nullptr, 0);
  Zephra_SetLookup(nullptr, 0);
  // The name can be resolved just by LoopbackLookup, and it, not the address found, goes into the
  // Host header.
  EXPECT_EQ(server.Request(), Expected("t", "f", "upload.test:" + port, "abc"));
  EXPECT_EQ(Log().find("gethostbyname failed"), std::string::npos);
}

TEST_F(Upload, NothingIsSentWithoutAValidConfiguration) {
  Server server(Reply::Never);
  const std::string port = std::to_string(server.port());
  const std::string host = "UploadHost=127.0.0.1\nUploadPort=" + port + "\n";
  // The link names a path, so it still leads to the token after WriteToken replaces the file. In
  // its case the target has valid content and mode 0600, which leaves the link itself as the
  // ground for refusal.
  symlink(tokenPath_.c_str(), dir_.file("link").c_str());
  // The token must have exactly 64 lower-case digits: substr(1) leaves 63, one more "0" makes 65,
  // and the upper-case row keeps the length at 6 + 58 = 64 so that only the letter case differs.
  const struct {
    const char* name;
    std::string ini;
    std::string token;
    mode_t mode;
    const char* address;
  } cases[] = {
      {"no configuration", "", std::string(kToken), 0600, nullptr},
      {"no token file", host, std::string(kToken), 0600, nullptr},
      {"token file 0644", host + "UploadTokenFile=" + tokenPath_ + "\n", std::string(kToken), 0644, nullptr},
      {"token file 0640", host + "UploadTokenFile=" + tokenPath_ + "\n", std::string(kToken), 0640, nullptr},
      {"token through a symlink", host + "UploadTokenFile=" + dir_.file("link") + "\n", std::string(kToken), 0600,
       nullptr},
      {"63 digits", host + "UploadTokenFile=" + tokenPath_ + "\n", std::string(kToken).substr(1), 0600, nullptr},
      {"upper-case digits", host + "UploadTokenFile=" + tokenPath_ + "\n", "ABCDEF" + std::string(kToken).substr(6),
       0600, nullptr},
      {"65 digits", host + "UploadTokenFile=" + tokenPath_ + "\n", std::string(kToken) + "0", 0600, nullptr},
      {"token is a folder", host + "UploadTokenFile=" + dir_.path() + "\n", std::string(kToken), 0600, nullptr},
      {"refused address, no host", "UploadTokenFile=" + tokenPath_ + "\n", std::string(kToken), 0600, "127.0.0.1."},
      {"no address, no host", "UploadTokenFile=" + tokenPath_ + "\n", std::string(kToken), 0600, nullptr},
  };
  for (const auto& c : cases) {
    WriteToken(c.token, c.mode);
    Configure(c.ini);
    const int before = CountOccurrences(Log(), "upload not configured");
    // The port passed is that of the listening server, so if "127.0.0.1." were accepted despite
    // its fourth dot, the request would arrive there.
    Zephra_UploadData("abc", 3, "t", "f", c.address, server.port());
    EXPECT_FALSE(server.Pending()) << c.name;
    // The log grows over all cases, so each one is measured against its own count from before the
    // call.
    EXPECT_EQ(CountOccurrences(Log(), "upload not configured"), before + 1) << c.name;
  }
  EXPECT_EQ(Log().find(kToken), std::string::npos);
}

TEST_F(Upload, InputCheck) {
  Server server(Reply::Never);
  ConfigureFor(server.port());
  const char body[4] = "abc";
  // A null body is refused even with length 0, whereas an empty body with a valid pointer is sent,
  // as the first test shows. The oversized row claims far more than the 4 bytes behind body, so
  // the length has to be refused before the data is read.
  const struct {
    const void* body;
    int length;
    const char *log, *file;
  } cases[] = {{nullptr, 0, "t", "f"},
               {body, -1, "t", "f"},
               {body, 3, nullptr, "f"},
               {body, 3, "t", nullptr},
               {body, int(kZephraMaxBody) + 1, "t", "f"}};
  int n = 0;
  for (const auto& c : cases) {
    Zephra_UploadData(c.body, c.length, c.log, c.file, nullptr, 0);
    EXPECT_EQ(CountOccurrences(Log(), "input check failed"), ++n);
    EXPECT_FALSE(server.Pending());
  }
  // A refused call returns before the closing log line that a completed upload writes.
  EXPECT_EQ(CountOccurrences(Log(), "Zephra_UploadData Out"), 0);
}

// Result 4 means accepted and 0 refused. The length limit applies to the whole text:
// "0001.0002.003.004" has parts within range but 17 characters, one too many.
TEST(ZephraParseIPv4, Table) {
  const struct {
    const char* text;
    int result;
    uint8_t a, b, c, d;
  } cases[] = {
      {"192.168.1.20", 4, 192, 168, 1, 20},
      {"0.0.0.0", 4, 0, 0, 0, 0},
      {"255.255.255.255", 4, 255, 255, 255, 255},
      {"1..2.3", 4, 1, 0, 2, 3},    /* an empty part counts as 0 */
      {"...", 4, 0, 0, 0, 0},
      {"001.002.003.0004", 4, 1, 2, 3, 4}, /* 16 characters */
      {"1.2.3", 0, 0, 0, 0, 0},     /* two dots */
      {"1.2.3.4.", 0, 0, 0, 0, 0},  /* four dots */
      {"1.2.3.4.5", 0, 0, 0, 0, 0},
      {"1.2.256.4", 0, 0, 0, 0, 0},
      {"1.2.3.256", 0, 0, 0, 0, 0},
      {"1.2.3.99999999999999", 0, 0, 0, 0, 0},
      {"1.2. 3.4", 0, 0, 0, 0, 0},  /* a blank */
      {"1.2.3.4 ", 0, 0, 0, 0, 0},
      {"0001.0002.003.004", 0, 0, 0, 0, 0}, /* 17 characters */
      {"", 0, 0, 0, 0, 0},
      {nullptr, 0, 0, 0, 0, 0},
      {"a.b.c.d", 0, 0, 0, 0, 0},
      {"-1.2.3.4", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The fifth byte is a guard and is checked after refusals too. The first four are compared
    // only on success, so a caller should not use them after a 0.
    uint8_t out[5] = {9, 9, 9, 9, 0xEE};
    EXPECT_EQ(Zephra_ParseIPv4(c.text, out), c.result) << (c.text ? c.text : "(null)");
    if (c.result == 4) {
      EXPECT_EQ(out[0], c.a);
      EXPECT_EQ(out[1], c.b);
      EXPECT_EQ(out[2], c.c);
      EXPECT_EQ(out[3], c.d);
    }
    EXPECT_EQ(out[4], 0xEE) << "never a fifth byte";
  }
}

TEST(ZephraFilterText, Table) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"Orvane_Log-1.txt", "Orvane_Log-1.txt"},
      {"a b#c/d&e", "abcde"},
      {"Thu Dec 17 04:00:00 2026", "ThuDec170400002026"},
      {" #/&", ""},
      {"", ""},
      {"x?y%z\r\n\xc3\xa9", "xyz"},
  };
  for (const auto& c : cases) {
    char out[64];
    // The filling makes a missing terminator visible: the comparison would run on into the Q
    // characters.
    memset(out, 'Q', sizeof out);
    // The return value counts the characters read, not those kept: "a b#c/d&e" returns 9 and
    // leaves 5, and " #/&" returns 4 with an empty result.
    EXPECT_EQ(Zephra_FilterText(c.text, out), int(strlen(c.text)));
    EXPECT_STREQ(out, c.kept) << c.text;
  }
}

}  // namespace
