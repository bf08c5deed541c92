#pragma once
// A server that accepts TCP connections on 127.0.0.1 and never answers: every connection
// stays open, silent, until the listener goes. A client's TLS handshake (or a proxy's
// CONNECT) then waits for ever, as with a server that has hung.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kinlume::test_support {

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
  std::mutex mutex_;
  std::vector<int> open_;
  std::thread thread_;
};

}  // namespace kinlume::test_support
