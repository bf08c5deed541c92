/*
 * Binds a loopback socket and lets one thread accept connections, storing each descriptor without
 * reading or writing. The constructor fails before the thread starts if the socket cannot listen.
 * Teardown wakes the thread first, then closes what it gathered.
 */
#include "support/silent_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kinlume::test_support {

SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 lets the kernel pick a free port, which getsockname writes back into addr.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(fd_, 64) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;  // the listening socket was shut down
      std::lock_guard lock(mutex_);
      open_.push_back(client);
      ++accepted_;
    }
  });
}

SilentListener::~SilentListener() {
  ::shutdown(fd_, SHUT_RDWR);
  // Joining first means nothing else touches open_ during the loop below.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  for (int fd : open_) ::close(fd);
}

std::string SilentListener::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SilentListener::proxy_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace kinlume::test_support
