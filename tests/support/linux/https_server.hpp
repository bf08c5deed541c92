#pragma once
// A local HTTPS server for tests (cpp-httplib over OpenSSL) with a certificate issued by
// a TestCa, so only clients that trust that authority accept it. Routes can be added at
// any time, also while it runs; besides plain answers it can redirect, answer in chunks,
// stall before or during an answer until released, drop a connection mid-body, and send
// a body that never ends.
// Every request is recorded (method, raw target, headers) before it is answered.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/linux/test_ca.hpp"

namespace kinlume::test_support {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;

  // First header of that name (case-insensitive), or empty.
  std::string header(const std::string& name) const;
  std::size_t header_count(const std::string& name) const;
};

class HttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Serves with a certificate for localhost and 127.0.0.1 issued by `ca`.
  explicit HttpsServer(const TestCa& ca);
  HttpsServer(const ServerCertificate& certificate);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:{port}" followed by `path` (which may hold a query).
  std::string url(const std::string& path) const;

  // GET `path` (exact, as sent: without query, escapes not decoded) is answered by
  // `handler`; unknown paths get 404.
  void route(const std::string& path, Handler handler);

  // Canned answers.
  static Handler reply(int status, std::string body = {},
                       std::string content_type = "application/json",
                       std::vector<std::pair<std::string, std::string>> headers = {});
  static Handler redirect(std::string location, int status = 302);
  // Transfer-Encoding: chunked, one chunk per element.
  static Handler chunked(std::vector<std::string> chunks,
                         std::string content_type = "application/octet-stream");
  // Answers with exactly these head lines and body, without a Content-Length header
  // unless given in `headers` (the body then ends with the connection).
  static Handler raw_length(int status, std::string body, std::optional<std::string> content_length,
                            std::string content_type = "application/octet-stream");
  // Waits until release() before answering at all.
  Handler stall_then(Handler handler);
  // Sends the head (status 200, Content-Length `declared_length`) and `first_part`, then
  // waits until release() and drops the connection.
  Handler stall_body(std::string first_part, std::size_t declared_length,
                     std::string content_type = "application/json");
  // Sends the head (status 200, Content-Length of both parts) and `first_part`, waits until
  // release(), then sends `second_part`.
  Handler stall_midway(std::string first_part, std::string second_part,
                       std::string content_type = "application/octet-stream");
  // Sends the head (status 200, Content-Length `declared_length`) and `first_part`, then
  // drops the connection at once.
  static Handler drop_body(std::string first_part, std::size_t declared_length,
                           std::string content_type = "application/octet-stream");

  // Status 200 without a length and a body that never ends: `piece` bytes, then `pause`,
  // again and again, until the client goes away or release().
  Handler endless(std::size_t piece, std::chrono::milliseconds pause = {});

  // Lets every stalled answer go on (also done on destruction).
  void release();

  std::vector<RecordedRequest> requests() const;
  // Requests whose path (target without query) is `path`.
  std::size_t count(const std::string& path) const;

 private:
  void start();
  void wait_released();

  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
};

// A local port on which nothing listens: connecting to it is refused.
int unused_port();

// Accepts TCP connections on 127.0.0.1 and closes each at once, before any TLS.
class ClosingListener {
 public:
  ClosingListener();
  ~ClosingListener();
  ClosingListener(const ClosingListener&) = delete;
  ClosingListener& operator=(const ClosingListener&) = delete;
  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Accepts TCP connections on 127.0.0.1 and then says nothing (no TLS handshake) until it
// is destroyed: a server that never finishes connecting.
// As a proxy it never answers CONNECT either: a proxy that has hung.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  // "https://127.0.0.1:{port}" followed by `path`.
  std::string url(const std::string& path) const;
  // "http://127.0.0.1:{port}", for use as a proxy.
  std::string proxy_url() const;
  // Connections accepted so far.
  std::size_t accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> accepted_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> held_;
};

// An HTTP proxy on 127.0.0.1 that only tunnels (CONNECT), as clients use for https
// URLs. It records each CONNECT target ("host:port") so tests can see that a request
// went through it.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  int port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string url() const;
  std::vector<std::string> targets() const;

 private:
  void serve(int client);

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<int> open_;
  std::vector<std::thread> tunnels_;
};

}  // namespace kinlume::test_support
