#pragma once
// A stand-in for the main thread and the page: posted tasks queue up until run, and
// the batches the bridge answers with are read back into the deliveries they make.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.hpp"
#include "platform/window.hpp"

namespace kinlume::bridge::testing {

inline constexpr Key kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
inline constexpr std::string_view kKeyText = "00112233445566778899aabbccddeeff";
inline constexpr std::string_view kAppOrigin = "kinlume://localhost";
inline constexpr std::string_view kPageUrl = "kinlume://localhost/index.html";
inline constexpr std::string_view kFollowUpOrigin = "kinlume-ipc://localhost";

// The options of the host's bridge, with the follow-up origin it is given.
inline BridgeOptions page_options() {
  BridgeOptions options;
  options.follow_up_origin = std::string(kFollowUpOrigin);
  return options;
}

// One delivery the host made to the page.
struct PageCall {
  std::string function;  // "deliver" (call the callback) or "fetch" (fetch, then call)
  std::uint32_t id = 0;
  nlohmann::json value;       // deliver: the value
  std::uint64_t data_id = 0;  // fetch: the held message
};

// The page's side of the transport: posts messages with a reply, keeps a pull waiting as
// the page's bridge does, and reads the batches back, in the order they were sent.
class FakePage {
 public:
  BridgeHooks hooks() {
    return {[this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(task));
    }};
  }

  // Posts one message as the page would, from the window `label`, on the main thread.
  // The first post also leaves the page's pull waiting.
  void post(Bridge& bridge, std::string_view text, std::string_view sender = kPageUrl,
            std::string_view label = "main") {
    if (!pulling_) start_pull(bridge);
    bridge.handle_message({text, sender, label}, std::make_unique<Reply>(this));
  }

  // Runs what was posted to the main thread, in order.
  void run_main() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  // Runs the posted tasks and returns the deliveries of every batch since the last take.
  std::vector<PageCall> take_calls() {
    run_main();
    std::vector<PageCall> calls;
    for (const std::string& batch : batches_) {
      for (const auto& item : nlohmann::json::parse(batch)) calls.push_back(parse(item));
    }
    batches_.clear();
    return calls;
  }

  // Replies that were let go without a batch: dropped messages.
  int unanswered() const { return unanswered_; }

  static PageCall parse(const nlohmann::json& item) {
    PageCall call;
    call.id = item.at("id").get<std::uint32_t>();
    if (item.contains("fetch")) {
      call.function = "fetch";
      call.data_id = item.at("fetch").get<std::uint64_t>();
    } else {
      call.function = "deliver";
      call.value = item.at("value");
    }
    EXPECT_EQ(item.size(), 2u) << item.dump();
    return call;
  }

 private:
  struct Reply : platform::MessageReply {
    explicit Reply(FakePage* owner, Bridge* pull_from = nullptr) : page(owner), bridge(pull_from) {}
    ~Reply() override {
      if (!sent) ++page->unanswered_;
    }
    void send(std::string_view text) override {
      EXPECT_FALSE(sent) << "answered twice";
      sent = true;
      // An empty batch is an acknowledgement only.
      if (text != "[]") page->batches_.emplace_back(text);
      if (bridge != nullptr) page->start_pull(*bridge);  // the page pulls again at once
    }
    FakePage* page;
    Bridge* bridge;
    bool sent = false;
  };

  void start_pull(Bridge& bridge) {
    pulling_ = true;
    const std::string text = nlohmann::json{{"pull", true}, {"key", kKeyText}}.dump();
    bridge.handle_message({text, kPageUrl, "main"}, std::make_unique<Reply>(this, &bridge));
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::string> batches_;
  bool pulling_ = false;
  int unanswered_ = 0;
};

// The message text the page's invoke posts.
inline std::string message(std::string_view cmd, nlohmann::json payload = nlohmann::json::object(),
                           std::string_view key = kKeyText, std::uint32_t callback = 1,
                           std::uint32_t error = 2) {
  return nlohmann::json{{"cmd", cmd},         {"callback", callback}, {"error", error},
                        {"payload", payload}, {"options", nullptr},   {"key", key}}
      .dump();
}

}  // namespace kinlume::bridge::testing
