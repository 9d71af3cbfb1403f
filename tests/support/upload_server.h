/*
 * upload_server.h - a small HTTP collector on 127.0.0.1 for upload tests
 *
 *   UploadReply    answer, close without answer, or never accept
 *   UploadServer   listens on a free port of 127.0.0.1 and serves up to a
 *                  given number of connections, one after the other, keeping
 *                  each request's bytes (head and the body its
 *                  "Content-length" announces)
 *   UploadRequest  the file name, log type and body of a kept request
 */
#ifndef OV_TESTS_UPLOAD_SERVER_H
#define OV_TESTS_UPLOAD_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

enum class UploadReply { Answer, CloseSilently, Never };

class UploadServer {
 public:
  explicit UploadServer(UploadReply reply, int maxConnections = 1) : reply_(reply), max_(maxConnections) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (reply_ != UploadReply::Never) thread_ = std::thread([this] { Serve(); });
  }
  ~UploadServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  UploadServer(const UploadServer&) = delete;
  UploadServer& operator=(const UploadServer&) = delete;

  uint16_t port() const { return port_; }
  /* Whether a connection waits in the backlog (only without a thread). */
  bool Pending() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  /* The first request's bytes, once the thread has served all it may. */
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return requests_.empty() ? std::string() : requests_[0];
  }
  /* The requests received so far (a caller that has returned from a
   * synchronous upload has had its request kept). */
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int connections() const { return connections_; }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    while (!stop_ && connections_ < max_) {
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      std::string request = ReadRequest(c);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
      }
      if (reply_ == UploadReply::Answer) {
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\x1b[2J\r\nok\x01\n";
        (void)!write(c, answer, sizeof answer - 1);
      }
      close(c);
    }
  }
  static std::string ReadRequest(int c) {
    std::string request;
    char buf[65536];
    size_t need = std::string::npos;
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 3000) <= 0) return request;
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return request;
      request.append(buf, size_t(n));
      if (need == std::string::npos) {
        const size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const size_t at = request.find("Content-length: ");
        const size_t length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
        need = end + 4 + length;
      }
      if (request.size() >= need) return request;
    }
  }
  UploadReply reply_;
  int max_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

/* The parts of one kept request. */
struct UploadRequest {
  std::string logType, fileName, body;
  explicit UploadRequest(const std::string& r) {
    const size_t lt = r.find("logtype="), fn = r.find("&filename="), sp = r.find(" HTTP/1.1");
    if (lt != std::string::npos && fn != std::string::npos && sp != std::string::npos && lt < fn && fn < sp) {
      logType = r.substr(lt + 8, fn - lt - 8);
      fileName = r.substr(fn + 10, sp - fn - 10);
    }
    const size_t end = r.find("\r\n\r\n");
    if (end != std::string::npos) body = r.substr(end + 4);
  }
};

#endif
