/*
 * Runs an HTTPS server and a few raw TCP listeners on loopback, each on a port the kernel picks
 * and each with its own background thread. A request to HttpsServer is first recorded, then looked
 * up by raw path in a map that tests can change while it runs, and the handler found there fills
 * in the response. The factory methods build such handlers; the stalling ones block on a condition
 * variable that shares one mutex with the routes and the records. Release is one-way: once it has
 * happened, later stalls pass straight through. The listeners share one accept loop, and their
 * destructors stop that loop before touching the client sockets it collected.
 */
#include "support/linux/https_server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace kinlume::test_support {

namespace {

// The size check comes first because std::equal is given only the start of `b` and would read past
// its end if `b` were shorter. The casts matter because std::tolower is undefined for negative
// char values.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Without a '?', find gives npos and substr returns the whole target. For example, "/feed?x=1"
// becomes "/feed", and "/feed" stays as it is.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// Returns a bound socket that is not yet listening; the caller owns it and must close it. Failures
// to create or bind throw.
int bound_socket(int& port_out) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port. The number is known only after bind, so getsockname
  // reads it back into the same struct.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_out = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// An absent header and one with an empty value both give an empty string; header_count tells them
// apart.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return {};
}

std::size_t RecordedRequest::header_count(const std::string& name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

// The issued certificate is a temporary that dies when the delegated constructor returns. The
// server can go on using it because OpenSSL's context takes its own references to the certificate
// and key.
HttpsServer::HttpsServer(const TestCa& ca) : HttpsServer(ca.issue()) {}

HttpsServer::HttpsServer(const ServerCertificate& certificate)
    : server_(certificate.certificate.get(), certificate.key.get()) {
  if (!server_.is_valid()) throw std::runtime_error("HTTPS server could not use its certificate");
  start();
}

// The order matters. Stalled handlers occupy worker threads, and the listening thread waits for
// its workers before it ends, so without the release the join could wait forever.
HttpsServer::~HttpsServer() {
  release();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsServer::start() {
  // Stalled answers each hold a worker until released; enough of them that a test with
  // many stalls never finds the server itself too busy to accept.
  server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // This hook runs before routing, so requests that end in a 404 are recorded too. Returning
  // Unhandled passes the request on to the normal routing.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    RecordedRequest record{req.method, req.target, {}};
    for (const auto& [n, v] : req.headers) record.headers.emplace_back(n, v);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(record));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // One catch-all route is registered before listening starts, and the real lookup is done in
  // routes_ under the mutex. That is what lets route() add or replace paths while workers are
  // serving.
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // The handler is copied out and called after the lock is gone. A stalling handler locks mutex_
    // itself, and the mutex is not recursive, so calling it under the lock would deadlock.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = routes_.find(path_of(req.target));
      if (it != routes_.end()) handler = it->second;
    }
    if (handler) {
      handler(req, res);
    } else {
      res.status = 404;
      res.set_content("not found", "text/plain");
    }
  });
  // Binding happens on the constructing thread, so port_ is set and url() is usable before the
  // listening thread exists. The constructor then waits until the server reports that it is
  // running, so a stop() right afterwards finds a running server.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("HTTPS server could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Setting a path again replaces its handler; a request that already copied the old one finishes
  // with it.
  routes_[path] = std::move(handler);
}

HttpsServer::Handler HttpsServer::reply(int status, std::string body, std::string content_type,
                                        std::vector<std::pair<std::string, std::string>> headers) {
  // The arguments are captured by value, so the handler does not depend on the caller's strings
  // and can answer repeatedly.
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    for (const auto& [n, v] : headers) res.set_header(n.c_str(), v);
    if (!body.empty()) res.set_content(body, content_type.c_str());
  };
}

HttpsServer::Handler HttpsServer::redirect(std::string location, int status) {
  return
      [=](const httplib::Request&, httplib::Response& res) { res.set_redirect(location, status); };
}

HttpsServer::Handler HttpsServer::chunked(std::vector<std::string> chunks,
                                          std::string content_type) {
  return [=](const httplib::Request&, httplib::Response& res) {
    // The provider is called again and again, and sends one element per call. `next` lives in the
    // provider, which is created anew for each response, so a second request starts at the first
    // chunk again. After the last element, done() ends the body.
    res.set_chunked_content_provider(
        content_type,
        [chunks, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          if (next < chunks.size()) {
            const auto& c = chunks[next++];
            return sink.write(c.data(), c.size());
          }
          sink.done();
          return true;
        });
  };
}

HttpsServer::Handler HttpsServer::raw_length(int status, std::string body,
                                             std::optional<std::string> content_length,
                                             std::string content_type) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    // A content provider without length: the body ends when the connection closes.
    if (content_length) res.set_header("Content-Length", *content_length);
    // Without a length the client can find the end of the body only by the connection closing, so
    // keep-alive must be off.
    res.set_header("Connection", "close");
    res.set_content_provider(content_type, [body](std::size_t, httplib::DataSink& sink) {
      if (!body.empty()) sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  };
}

HttpsServer::Handler HttpsServer::stall_then(Handler handler) {
  return [this, handler](const httplib::Request& req, httplib::Response& res) {
    wait_released();
    handler(req, res);
  };
}

HttpsServer::Handler HttpsServer::stall_body(std::string first_part, std::size_t declared_length,
                                             std::string content_type) {
  return [this, first_part, declared_length, content_type](const httplib::Request&,
                                                           httplib::Response& res) {
    // `offset` is the number of body bytes sent so far. With a 10-byte first_part and a declared
    // length of 100, the first call sends 10 bytes and the second, at offset 10, waits. The
    // declared length must exceed first_part, otherwise the body is complete and there is no
    // second call to stall in.
    res.set_content_provider(
        declared_length, content_type,
        [this, first_part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0 && !first_part.empty()) {
            return sink.write(first_part.data(), first_part.size());
          }
          wait_released();
          return false;  // drop the connection
        });
  };
}

HttpsServer::Handler HttpsServer::stall_midway(std::string first_part, std::string second_part,
                                               std::string content_type) {
  return [this, first_part, second_part, content_type](const httplib::Request&,
                                                       httplib::Response& res) {
    res.set_content_provider(
        first_part.size() + second_part.size(), content_type,
        [this, first_part, second_part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < first_part.size()) {
            return sink.write(first_part.data() + offset, first_part.size() - offset);
          }
          wait_released();
          // Position inside second_part. With parts of 4 and 6 bytes, offset 4 gives 0; if only
          // part of it had gone out and offset were 7, sending would resume at 3.
          const std::size_t at = offset - first_part.size();
          return sink.write(second_part.data() + at, second_part.size() - at);
        });
  };
}

HttpsServer::Handler HttpsServer::drop_body(std::string first_part, std::size_t declared_length,
                                            std::string content_type) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        declared_length, content_type,
        [first_part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0 && !first_part.empty()) {
            return sink.write(first_part.data(), first_part.size());
          }
          // Returning false with declared bytes still owed makes the server give up on the
          // response and close the connection, so the client sees a truncated body.
          return false;
        });
  };
}

HttpsServer::Handler HttpsServer::endless(std::size_t piece, std::chrono::milliseconds pause) {
  return [this, piece, pause](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, block = std::string(piece, 'e'), pause](std::size_t, httplib::DataSink& sink) {
          {
            std::unique_lock lock(mutex_);
            // The wait doubles as the pause: it returns false when the time runs out, and true as
            // soon as release() is called, which ends the body. The mutex is free while waiting,
            // and the scope ends before the write so that a slow client does not hold up other
            // requests.
            if (released_cv_.wait_for(lock, pause, [this] { return released_; })) return false;
          }
          return sink.write(block.data(), block.size());
        });
  };
}

void HttpsServer::release() {
  {
    // The flag changes under the mutex so that a waiter cannot check it, miss the notification and
    // then sleep for good.
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

void HttpsServer::wait_released() {
  std::unique_lock lock(mutex_);
  released_cv_.wait(lock, [this] { return released_; });
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Queries are ignored but nothing else is: count("/a") includes "/a?x=1" and not "/a/b".
std::size_t HttpsServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const auto& r) { return path_of(r.target) == path; }));
}

// The socket is bound only to learn a free port and closed without ever listening.
int unused_port() {
  int port = 0;
  int fd = bound_socket(port);
  ::close(fd);
  return port;
}

namespace {

// Listens on 127.0.0.1 (fd and port set here) and hands each accepted connection to
// `on_client` on the returned thread, until stop_listening.
std::thread accept_each(int& fd, int& port, std::function<void(int client)> on_client) {
  fd = bound_socket(port);
  if (::listen(fd, 16) != 0) throw std::runtime_error("listen");
  // The thread keeps its own copy of the descriptor. `on_client` runs on this thread and takes
  // ownership of the client socket, so it must return quickly or later connections stay in the
  // backlog.
  return std::thread([fd, on_client = std::move(on_client)] {
    for (;;) {
      int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) return;  // the listening socket was shut down
      on_client(client);
    }
  });
}

// The shutdown is what wakes a thread blocked in accept; on Linux, closing the descriptor alone
// does not. After the join, `on_client` will not run again.
void stop_listening(int fd, std::thread& thread) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  if (thread.joinable()) thread.join();
}

}  // namespace

ClosingListener::ClosingListener() {
  thread_ = accept_each(fd_, port_, [](int client) { ::close(client); });
}

ClosingListener::~ClosingListener() { stop_listening(fd_, thread_); }

std::string ClosingListener::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

SilentListener::SilentListener() {
  thread_ = accept_each(fd_, port_, [this](int client) {
    std::lock_guard lock(mutex_);
    // The socket is kept open because closing it would tell the client that the connection ended,
    // instead of leaving it to wait.
    held_.push_back(client);
    ++accepted_;
  });
}

// Once the accept thread is joined nothing else changes held_, so it is read without the mutex.
SilentListener::~SilentListener() {
  stop_listening(fd_, thread_);
  for (int fd : held_) ::close(fd);
}

std::string SilentListener::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SilentListener::proxy_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

ConnectProxy::ConnectProxy() {
  // Each client gets a thread of its own, so a long-lived tunnel does not block accepting. The
  // descriptor is listed in open_ first, which lets the destructor reach it.
  thread_ = accept_each(fd_, port_, [this](int client) {
    std::lock_guard lock(mutex_);
    open_.push_back(client);
    tunnels_.emplace_back([this, client] { serve(client); });
  });
}

// Accepting stops first, so no new tunnels appear. Shutting down the clients wakes threads blocked
// in recv or poll. The joins happen outside the lock because serve() takes the mutex to record its
// target, and descriptors are closed last so that their numbers cannot be reused while a tunnel
// still uses them.
ConnectProxy::~ConnectProxy() {
  stop_listening(fd_, thread_);
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : tunnels_) t.join();
  for (int fd : open_) ::close(fd);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

// Reads one CONNECT request, connects to its target and relays bytes both ways until either side
// ends. It closes the upstream socket itself but never `client`, which belongs to open_ and is
// closed by the destructor.
void ConnectProxy::serve(int client) {
  std::string head;
  char buf[4096];
  // TCP may deliver the head in pieces, so reading goes on until the blank line that ends it.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // "CONNECT host:port HTTP/1.1"
  auto first_space = head.find(' ');
  auto second_space = head.find(' ', first_space + 1);
  if (head.rfind("CONNECT ", 0) != 0 || second_space == std::string::npos) {
    // `sizeof - 1` leaves out the terminating NUL. MSG_NOSIGNAL turns a write to a closed peer
    // into an error instead of a SIGPIPE that would end the test process.
    const char refusal[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    ::send(client, refusal, sizeof refusal - 1, MSG_NOSIGNAL);
    return;
  }
  const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
  {
    std::lock_guard lock(mutex_);
    // Recorded before connecting, so targets that end in a 502 are listed as well.
    targets_.push_back(target);
  }
  const auto colon = target.rfind(':');
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (colon == std::string::npos ||
      ::getaddrinfo(target.substr(0, colon).c_str(), target.substr(colon + 1).c_str(), &hints,
                    &found) != 0) {
    const char bad[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    ::send(client, bad, sizeof bad - 1, MSG_NOSIGNAL);
    return;
  }
  int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  // Only the first address found is tried.
  const bool connected = ::connect(upstream, found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  if (!connected) {
    ::close(upstream);
    const char bad[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    ::send(client, bad, sizeof bad - 1, MSG_NOSIGNAL);
    return;
  }
  const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  ::send(client, ok, sizeof ok - 1, MSG_NOSIGNAL);
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) break;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      // Hang-ups and errors are handled like data: recv then returns 0 or -1, which ends the
      // tunnel.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      // `1 - i` is the opposite end, so bytes from the client (0) go upstream (1) and back. A
      // short send also ends the tunnel, since the rest would be lost.
      if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
        done = true;
    }
    if (done) break;
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(upstream);
}

}  // namespace kinlume::test_support
