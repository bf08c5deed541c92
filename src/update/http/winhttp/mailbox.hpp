#pragma once
// What WinHTTP's callbacks tell the thread that drives a request: they only queue what
// happened, on WinHTTP's threads; the request's own thread takes it from the queue.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kinlume::update::transport::winhttp {

inline constexpr DWORD kBufferSize = 64 * 1024;

enum class Event { Connected, SendDone, HeadersReady, ReadDone, Error, SecureFailure, Closing };

struct Happening {
  Event event;
  DWORD value = 0;  // bytes read, error code or certificate fault flags
};

// What the callbacks share with the calling thread, and the buffer WinHTTP reads into.
struct Mailbox {
  std::vector<char> buffer = std::vector<char>(kBufferSize);
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Happening> queue;

  void post(Happening h) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(h);
    }
    changed.notify_one();
  }

  std::optional<Happening> take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, wait, [&] { return !queue.empty(); })) return std::nullopt;
    Happening h = queue.front();
    queue.pop_front();
    return h;
  }
};

// The status callback of a request whose context value is its Mailbox.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length);

}  // namespace kinlume::update::transport::winhttp
