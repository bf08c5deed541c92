#pragma once
// Follow-up requests: a channel envelope too large to travel inside a batch is held in the
// host, and the page fetches it on the bridge scheme (GET <origin>/channel/<data id>), once.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.hpp"

namespace kinlume::bridge {

// The held envelopes, by data id. Thread-safe.
class HeldMessages {
 public:
  // Holds `text` and gives the id the page fetches it by.
  std::uint64_t hold(std::string text);
  // The text, taken out: a second fetch finds nothing.
  std::optional<std::string> take(std::uint64_t data_id);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::string> held_;
};

// Answers one follow-up request: a held envelope under `follow_up_origin`/channel/<id>,
// only to a request whose Origin header is `app_origin` (403 otherwise).
platform::HttpResponse serve_follow_up(HeldMessages& held, const platform::SchemeRequest& request,
                                       std::string_view app_origin,
                                       std::string_view follow_up_origin);

}  // namespace kinlume::bridge
