/*
 * Serves a line-based JSON protocol on a Unix socket, through which a test process can run scripts
 * in the window or save a screenshot. One detached thread takes connections one after another,
 * posts each valid request to the platform's loop and waits on a promise for the result. The
 * platform and window pointers are shared between threads under a mutex. stop() clears them, so it
 * has to be called before either object goes away.
 */
#include "support/app/test_driver.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/window_testing.hpp"

namespace kinlume::app::testing {
namespace {

using nlohmann::json;

// Loops because write() may take only part of the text; false means the connection can no longer
// be used.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class SocketDriver final : public Driver {
 public:
  SocketDriver(int listener, platform::Platform& platform, platform::Window& window)
      : listener_(listener), platform_(&platform), window_(&window) {}

  // Taking the mutex means no request is between its null check and its post() while the pointers
  // are cleared.
  void stop() override {
    std::lock_guard lock(mutex_);
    platform_ = nullptr;
    window_ = nullptr;
    // Wakes the accept() of the serving thread; the socket itself stays open for it.
    ::shutdown(listener_, SHUT_RDWR);
  }

  // Ends when accept4() fails, which the shutdown in stop() brings about. A client still connected
  // at that point keeps getting replies, saying that the program is ending, until it disconnects.
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string buffer;
      char chunk[4096];
      for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        bool open = true;
        // One read may bring several requests or part of one. Each complete line is answered in
        // order, and the bytes after the last newline wait in the buffer for the next read.
        while (open && (nl = buffer.find('\n')) != std::string::npos) {
          // With exceptions turned off, malformed text yields a discarded value, which is not an
          // object and so gets the "bad request" reply instead of ending the thread.
          json request = json::parse(buffer.substr(0, nl), nullptr, false);
          buffer.erase(0, nl + 1);
          json reply =
              request.is_object() ? answer(request) : json{{"ok", false}, {"error", "bad request"}};
          // dump() escapes newlines inside strings, so a reply is always exactly one line.
          open = write_all(fd, reply.dump() + "\n");
        }
        if (!open) break;
      }
      ::close(fd);
    }
  }

 private:
  json answer(const json& request) {
    // Shared with the posted task, because answer() may give up and return while that task or its
    // script callback is still pending.
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    {
      // Held for the check and the post but released before the wait; otherwise stop() would block
      // until the reply came.
      std::lock_guard lock(mutex_);
      if (platform_ == nullptr) return ended();
      platform::Window* window = window_;
      // Posted tasks run only while the loop does, when the window still exists.
      if (request.contains("eval")) {
        std::string body = request["eval"].get<std::string>();
        platform_->post([window, body, promise] {
          platform::ScriptableWindow* scripted = platform::scriptable(*window);
          if (scripted == nullptr) return promise->set_value(not_scriptable());
          scripted->call_function(body, [promise](Result<std::string> r) {
            if (!r) return promise->set_value({{"ok", false}, {"error", r.error()}});
            json value = json::parse(*r, nullptr, false);
            // A script result that is not JSON is returned as a plain string: 42 arrives as a
            // number, abc as "abc".
            promise->set_value({{"ok", true}, {"value", value.is_discarded() ? json(*r) : value}});
          });
        });
      } else if (request.contains("screenshot")) {
        std::string path = request["screenshot"].get<std::string>();
        platform_->post([window, path, promise] {
          platform::ScriptableWindow* scripted = platform::scriptable(*window);
          if (scripted == nullptr) return promise->set_value(not_scriptable());
          scripted->snapshot([promise, path](Result<std::string> png) {
            if (!png) return promise->set_value({{"ok", false}, {"error", png.error()}});
            // The temporary stream closes at the end of this statement, so the image is written
            // out before the client gets its reply with the byte count.
            std::ofstream(path, std::ios::binary) << *png;
            promise->set_value({{"ok", true}, {"value", png->size()}});
          });
        });
      } else {
        return {{"ok", false}, {"error", "unknown request"}};
      }
    }
    // A task posted just before the loop ended never runs: look again now and then.
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      std::lock_guard lock(mutex_);
      if (platform_ == nullptr) return ended();
    }
    return future.get();
  }

  static json ended() { return {{"ok", false}, {"error", "the program is ending"}}; }
  static json not_scriptable() {
    return {{"ok", false}, {"error", "the window runs no scripts for tests"}};
  }

  int listener_;
  std::mutex mutex_;
  platform::Platform* platform_;
  platform::Window* window_;
};

}  // namespace

std::shared_ptr<Driver> start_driver(platform::Platform& platform, platform::Window& window) {
  const char* path = std::getenv("KINLUME_TEST_DRIVER");
  if (path == nullptr || *path == '\0') return nullptr;
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  ::unlink(path);
  // bind() refuses a path that already exists, which is why a socket file left by an earlier run
  // is unlinked first.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    ::close(listener);
    return nullptr;
  }
  auto driver = std::make_shared<SocketDriver>(listener, platform, window);
  // The thread shares the driver, so it never outlives what it uses.
  std::thread([driver] { driver->serve(); }).detach();
  return driver;
}

}  // namespace kinlume::app::testing
