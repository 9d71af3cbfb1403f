/*
 * debug_test.cpp - the driver's log, raw dumps, named locks and error object
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver/debug.h"
#include "driver/event.h"
#include "driver/krmfp_error.h"
#include "driver_test_util.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(DebugConf, SettingsAndLogPath) {
  struct Case {
    const char* conf;
    DWORD level;
    const char* folder; /* relative to the test root, "" for the root */
  } cases[] = {
      {"DebugLevel 2\nSavePath @/logs\n", 2, "logs/"},
      {"SavePath @/x\nDebugLevel 1\nDebugLevel 3\n", 3, "x/"},    /* later line wins, slash added */
      {"Other 7\n  DebugLevel   1  \nSavePath @/y/\n", 1, "y/"}, /* whitespace, unknown key */
      {"DebugLevel\n", 0, ""},                                    /* a key without value is skipped */
  };
  for (const Case& c : cases) {
    DebugRootGuard guard;
    std::string conf = c.conf;
    for (size_t at; (at = conf.find('@')) != std::string::npos;) conf.replace(at, 1, guard.dir.path);
    WriteWholeFile(guard.dir / "Debug.conf", conf);
    chmod((guard.dir / "Debug.conf").c_str(), 0600);
    Debug::InitializeDbg("QT94000Log");
    SCOPED_TRACE(c.conf);
    EXPECT_EQ(Debug::dwDebugLevel, c.level);
    std::string expected = guard.dir.path + "/" + c.folder + "QT94000Log.txt";
    EXPECT_EQ(std::string(szSavePath), expected);
    EXPECT_STREQ(Debug::m_pszDebugLogFileName, "QT94000Log.txt");
    if (c.level > 0) {
      EXPECT_EQ(ModeOf(guard.dir.path + "/" + c.folder), 0700u);
      std::string log = ReadWholeFile(expected);
      EXPECT_NE(log.find("************  Start debug  **************\n\r\n"), std::string::npos);
      EXPECT_EQ(ModeOf(expected), 0600u);
    } else {
      EXPECT_FALSE(Exists(expected));
    }
  }
}

TEST(DebugConf, UntrustedFileIsIgnored) {
  for (int variant = 0; variant < 3; ++variant) {
    DebugRootGuard guard;
    std::string real = guard.dir / "real.conf";
    WriteWholeFile(real, "DebugLevel 2\n");
    chmod(real.c_str(), 0600);
    std::string conf = guard.dir / "Debug.conf";
    if (variant == 0) {
      ASSERT_EQ(symlink(real.c_str(), conf.c_str()), 0); /* a symlink */
    } else {
      WriteWholeFile(conf, "DebugLevel 2\n");
      chmod(conf.c_str(), variant == 1 ? 0620 : 0602); /* group- or world-writable */
    }
    Debug::InitializeDbg("QT94000Log");
    EXPECT_EQ(Debug::dwDebugLevel, 0u) << variant;
    EXPECT_FALSE(Exists(guard.dir / "QT94000Log.txt"));
  }
}

TEST(DebugConf, NoFileWritesNothing) {
  DebugRootGuard guard;
  Debug::InitializeDbg("QT94000Log");
  EXPECT_EQ(Debug::dwDebugLevel, 0u);
  Debug::LogToFile("hello %d\n", 1);
  const char data[4] = {1, 2, 3, 4};
  Debug::SaveRawDataFile(data, 4, "Raw10x10", 0);
  EXPECT_FALSE(Exists(guard.dir / "QT94000Log.txt"));
  EXPECT_FALSE(Exists(guard.dir / "Raw10x10_00.raw"));
}

TEST(DebugLog, LineFormat) {
  char prefix[64];
  Debug::FormatTimePrefix(prefix, sizeof(prefix), 0, 45000);
  EXPECT_TRUE(std::regex_match(std::string(prefix), std::regex(R"(\d\d-\d\d \d\d:\d\d:\d\d\.45\t)"))) << prefix;
  Debug::FormatTimePrefix(prefix, sizeof(prefix), 0, 999999);
  EXPECT_NE(std::string(prefix).find(".999\t"), std::string::npos);
  Debug::FormatTimePrefix(prefix, sizeof(prefix), 0, 7);
  EXPECT_NE(std::string(prefix).find(".0\t"), std::string::npos);

  DebugRootGuard guard("DebugLevel 1\n");
  chmod((guard.dir / "Debug.conf").c_str(), 0600);
  Debug::InitializeDbg("QT94000Log");
  Debug::LogToFile("=> BOOL WINAPI StartScan(void)");
  Debug::LogToFile("value=%d\n", 42);
  std::string log = ReadWholeFile(guard.dir / "QT94000Log.txt");
  std::regex line(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{1,3}\t=> BOOL WINAPI StartScan\(void\)\r\n)");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_NE(log.find("\tvalue=42\n\r\n"), std::string::npos);
  EXPECT_EQ(log.find("*************************************************************************\n\r\n"),
            log.find('\t') + 1);
}

TEST(DebugLog, PrivateFolderAndNoFollow) {
  DebugRootGuard guard;
  std::string logs = guard.dir / "logs";
  WriteWholeFile(guard.dir / "Debug.conf", "DebugLevel 1\nSavePath " + logs + "\n");
  chmod((guard.dir / "Debug.conf").c_str(), 0600);

  /* A log file that is a symlink is not followed. */
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  std::string victim = guard.dir / "victim";
  WriteWholeFile(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), (logs + "/QT94000Log.txt").c_str()), 0);
  Debug::InitializeDbg("QT94000Log");
  Debug::LogToFile("line");
  EXPECT_EQ(ReadWholeFile(victim), "keep");

  /* A folder others may write to is not used at all. */
  ASSERT_EQ(unlink((logs + "/QT94000Log.txt").c_str()), 0);
  chmod(logs.c_str(), 0777);
  Debug::InitializeDbg("QT94000Log");
  Debug::LogToFile("line");
  EXPECT_FALSE(Exists(logs + "/QT94000Log.txt"));

  chmod(logs.c_str(), 0700);
  Debug::InitializeDbg("QT94000Log");
  Debug::LogToFile("line");
  EXPECT_TRUE(Exists(logs + "/QT94000Log.txt"));
}

TEST(DebugDump, OnlyFromLevelTwoAndAccumulates) {
  DebugRootGuard guard("DebugLevel 1\n");
  chmod((guard.dir / "Debug.conf").c_str(), 0600);
  Debug::InitializeDbg("QT94000Log");
  const char a[3] = {'a', 'b', 'c'};
  Debug::SaveRawDataFile(a, 3, "AP5x7", 3);
  EXPECT_FALSE(Exists(guard.dir / "AP5x7_03.raw"));

  Debug::dwDebugLevel = 2;
  /* A file left by an earlier run, and a symlink: neither is appended to. */
  WriteWholeFile(guard.dir / "AP5x7_03.raw", "old");
  std::string victim = guard.dir / "victim";
  WriteWholeFile(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), (guard.dir / "Raw1x1_00.raw").c_str()), 0);

  Debug::SaveRawDataFile(a, 3, "AP5x7", 3);
  Debug::SaveRawDataFile(a, 2, "AP5x7", 3);
  EXPECT_EQ(ReadWholeFile(guard.dir / "AP5x7_03.raw"), "abcab");
  EXPECT_EQ(ModeOf(guard.dir / "AP5x7_03.raw"), 0600u);
  Debug::SaveRawDataFile(a, 1, "Raw1x1", 0);
  EXPECT_EQ(ReadWholeFile(victim), "keep");
  EXPECT_EQ(ReadWholeFile(guard.dir / "Raw1x1_00.raw"), "a");
  /* Names cannot leave the folder. */
  Debug::SaveRawDataFile(a, 1, "../escape", 0);
  EXPECT_FALSE(Exists(guard.dir.path + "/../escape_00.raw"));
}

TEST(DebugHelpers, BinaryStringAndError) {
  EXPECT_STREQ(Debug::ToBinaryString(5, 4), "0101");
  EXPECT_STREQ(Debug::ToBinaryString(5, 0), "");
  EXPECT_EQ(strlen(Debug::ToBinaryString(0xFFFFFFFFu, 40)), 32u);
  EXPECT_STREQ(Debug::ToBinaryString(0x80000001u, 32), "10000000000000000000000000000001");

  std::string longText(300, 'x');
  KRMFP_Error e(__FILE__, __LINE__, 2023, longText.c_str());
  EXPECT_EQ(e.getErrorStatusCode(), 2023u);
  char out[256];
  memset(out, 1, sizeof(out));
  e.getErrorDescription(out);
  EXPECT_EQ(std::string(out), std::string(255, 'x'));
  KRMFP_Error n(7, nullptr);
  EXPECT_STREQ(n.description(), "");
}

/* A name that no other test run uses. */
std::string UniqueLockName(const char* what) {
  return std::string("Global\\Test") + what + std::to_string(getpid());
}

void UnlinkLock(const Event& e) {
  sem_unlink(e.GetName());
  char marker[160];
  if (Event::BuildMarkerPath(e.GetName(), marker, sizeof(marker))) unlink(marker);
}

/* A child process that takes the lock and holds it until Release(). */
class ChildHolder {
 public:
  explicit ChildHolder(const std::string& base) {
    if (pipe(took_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    close(done_[1]);
    Event mine(base.c_str(), 2000);
    char ok = mine.SeizeControl() ? 'y' : 'n';
    if (write(took_[1], &ok, 1) != 1) _exit(3);
    char done = 0;
    if (read(done_[0], &done, 1) < 0) _exit(4);
    mine.ReleaseControl();
    _exit(0);
  }
  /* True when the child holds the lock. */
  bool Took() {
    if (pid_ <= 0) return false;
    close(done_[0]);
    char got = 0;
    return read(took_[0], &got, 1) == 1 && got == 'y';
  }
  /* Lets the child give the lock back and end; true when it ended well. */
  bool Release() {
    close(done_[1]);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(took_[0]);
    close(took_[1]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int took_[2] = {-1, -1}, done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(NamedLock, NameModeAndNoUnlink) {
  std::string base = UniqueLockName("Mode");
  char full[128];
  ASSERT_TRUE(Event::BuildName(base.c_str(), full, sizeof(full)));
  EXPECT_NE(std::string(full).find("." + std::to_string(geteuid())), std::string::npos);
  EXPECT_FALSE(Event::BuildName("a/b", full, sizeof(full)));
  {
    Event e(base.c_str());
    ASSERT_TRUE(e.HasSemaphore());
    std::string shm = std::string("/dev/shm/sem.") + (e.GetName() + 1);
    EXPECT_EQ(ModeOf(shm) & 0777, 0600u);
  }
  /* Destroying the object leaves the name in place for other holders. */
  Event again(base.c_str(), 50);
  std::string shm = std::string("/dev/shm/sem.") + (again.GetName() + 1);
  EXPECT_TRUE(Exists(shm));
  UnlinkLock(again);
}

TEST(NamedLock, TwoProcessesAndBoundedWait) {
  std::string base = UniqueLockName("Fork");
  Event lock(base.c_str(), 100);
  ASSERT_TRUE(lock.HasSemaphore());
  ASSERT_TRUE(lock.SeizeControl());

  /* While the parent holds it, the child times out (exit 1). */
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Event mine(base.c_str(), 100);
    _exit(mine.SeizeControl() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  /* Once it is released, the child gets it and the parent waits in vain.
   * The child holds it until the parent's wait has ended (or it exits). */
  lock.ReleaseControl();
  ChildHolder holder(base);
  ASSERT_TRUE(holder.Took());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.SeizeControl()); /* 100 ms while the child holds it */
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90)) << "the wait was not bounded by 100 ms";
  EXPECT_TRUE(holder.Release());
  EXPECT_TRUE(lock.SeizeControl());
  lock.ReleaseControl();
  UnlinkLock(lock);
}

/* An application that crashes or is killed while it holds the lock (during a
 * scan) must not leave the scanner busy for every later process of the user:
 * the next one takes the lock over once its wait has passed, and the lock
 * then counts one again, so it still keeps two holders apart. */
TEST(NamedLock, AHolderThatDiedLeavesNoLockBehind) {
  std::string base = UniqueLockName("Dead");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Event mine(base.c_str(), 100);
    _exit(mine.SeizeControl() ? 0 : 1); /* ends holding it */
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Event lock(base.c_str(), 150);
  ASSERT_TRUE(lock.HasSemaphore());
  int count = -1;
  ASSERT_EQ(sem_getvalue(sem_open(lock.GetName(), O_RDWR), &count), 0);
  EXPECT_EQ(count, 0) << "the dead holder's count was not left taken";
  ASSERT_TRUE(lock.SeizeControl()) << "a lock whose holder died stays busy";
  char marker[160];
  ASSERT_TRUE(Event::BuildMarkerPath(lock.GetName(), marker, sizeof(marker)));
  EXPECT_EQ(ModeOf(marker), 0600u);
  lock.ReleaseControl();

  /* Taken over and given back, it is a lock of one count again: a live
   * holder in another process keeps this one out, and a thread of this
   * process keeps another thread out of the same object. */
  ChildHolder holder(base);
  ASSERT_TRUE(holder.Took());
  EXPECT_FALSE(lock.SeizeControl()) << "two holders at once";
  EXPECT_TRUE(holder.Release());
  ASSERT_TRUE(lock.SeizeControl());
  bool other = true;
  std::thread([&] { other = lock.SeizeControl(); }).join();
  EXPECT_FALSE(other) << "another thread took the lock this thread holds";
  lock.ReleaseControl();
  std::thread([&] {
    other = lock.SeizeControl();
    if (other) lock.ReleaseControl();
  }).join();
  EXPECT_TRUE(other);
  sem_t* raw = sem_open(lock.GetName(), O_RDWR);
  ASSERT_EQ(sem_getvalue(raw, &count), 0);
  EXPECT_EQ(count, 1);

  /* A holder that could not open the marker holds the bare semaphore; once
   * the wait has passed this one takes the lock over, and when both give it
   * back it still counts one. */
  ASSERT_EQ(sem_wait(raw), 0);
  ASSERT_TRUE(lock.SeizeControl());
  ASSERT_EQ(sem_post(raw), 0);
  lock.ReleaseControl();
  ASSERT_EQ(sem_getvalue(raw, &count), 0);
  EXPECT_EQ(count, 1) << "a lock taken over counts two";
  sem_close(raw);
  UnlinkLock(lock);
}

/* A child forked while the lock is held (and living on) shares the marker's
 * file description: once the parent gives the lock back, another process
 * still gets it. */
TEST(NamedLock, AForkedChildDoesNotKeepTheLock) {
  std::string base = UniqueLockName("Kept");
  Event lock(base.c_str(), 100);
  ASSERT_TRUE(lock.SeizeControl());
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(done[1]);
    char c = 0;
    _exit(read(done[0], &c, 1) < 0 ? 1 : 0); /* lives until the parent is done */
  }
  close(done[0]);
  lock.ReleaseControl();
  ChildHolder other(base);
  EXPECT_TRUE(other.Took()) << "the forked child kept the lock";
  EXPECT_TRUE(other.Release());
  close(done[1]);
  int status = 0;
  waitpid(child, &status, 0);
  UnlinkLock(lock);
}

/* A marker that is not the user's own regular file (a link planted under its
 * name) is neither followed nor used: the lock is the plain semaphore. */
TEST(NamedLock, APlantedMarkerIsNotFollowed) {
  std::string base = UniqueLockName("Link");
  Event lock(base.c_str(), 50);
  ASSERT_TRUE(lock.HasSemaphore());
  char marker[160];
  ASSERT_TRUE(Event::BuildMarkerPath(lock.GetName(), marker, sizeof(marker)));
  const std::string target = std::string(marker) + ".target";
  unlink(marker);
  ASSERT_EQ(symlink(target.c_str(), marker), 0);
  ASSERT_TRUE(lock.SeizeControl());
  EXPECT_FALSE(Exists(target)) << "the marker's link was followed";
  bool other = true;
  std::thread([&] { other = lock.SeizeControl(); }).join();
  EXPECT_FALSE(other);
  lock.ReleaseControl();
  unlink(marker);
  UnlinkLock(lock);
}

TEST(NamedLock, LogLinesStayWholeAcrossProcesses) {
  DebugRootGuard guard("DebugLevel 1\n");
  chmod((guard.dir / "Debug.conf").c_str(), 0600);
  std::string base = "LockTest" + std::to_string(getpid());
  Debug::InitializeDbg(base.c_str());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  const std::string payload(300, child == 0 ? 'c' : 'p');
  for (int i = 0; i < 200; ++i) Debug::LogToFile("%s", payload.c_str());
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  std::string log = ReadWholeFile(guard.dir / (base + ".txt"));
  std::regex line(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{1,3}\t(c{300}|p{300})\r\n)");
  int count = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) ++count;
  EXPECT_EQ(count, 400);
  UnlinkLock(*Debug::m_pDebugLogEvent);
}

}  // namespace
