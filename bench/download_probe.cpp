// The download figure, our side: fetches the package the way the updater downloads one
// (receive_package: the updater's HTTPS client, Started / Progress / Finished events, the
// body streamed into an unnamed file in a fresh update folder under $TMPDIR while the
// signature's BLAKE2b-512 state is fed) with the events going through a real bridge
// channel to a stand-in main thread, which receives each batch of deliveries as the page's
// bridge would be handed it. The bridge is the real one; only the service answering
// `plugin:updater|download` is a stand-in that answers once the package verified. Exits 0
// only when every byte and every event arrived, in order, and the signature verified.
//
//   TMPDIR=<folder> kinlume_bench_download updater <url> <ca.pem> <size> <key.pub> <file.minisig>
// bench/run.sh measures this whole process (wall time, peak memory) against curl writing
// into the same folder. One more mode shows where the time goes:
//   kinlume_bench_download discard <url> <ca.pem> <size>
//     the updater's HTTPS client alone, dropping the bytes as curl -o /dev/null does.
#include <sodium.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.hpp"
#include "host/config/app_config.hpp"
#include "platform/window.hpp"
#include "update/http/http_client.hpp"
#include "minisign_text.hpp"
#include "update/service/download_commands.hpp"

namespace {

using namespace kinlume;
using nlohmann::json;

constexpr std::uint32_t kResolveId = 1, kRejectId = 2, kChannelId = 3;

// The GTK main thread of the host, reduced to a queue of tasks run in order.
class MainThread {
 public:
  MainThread() : thread_([this] { run(); }) {}
  ~MainThread() {
    post({});
    thread_.join();
  }
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      if (!task) return;
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::thread thread_;
};

// What the page would make of the batches: the answer, and the channel's events checked.
class PageSide {
 public:
  explicit PageSide(std::uint64_t expected) : expected_(expected) {}

  void take(std::string_view batch) {
    for (const json& item : json::parse(batch)) {
      if (!item.contains("value")) return fault("unexpected delivery " + item.dump());
      deliver(item.at("id").get<std::uint32_t>(), item.at("value"));
    }
  }

 private:
  void deliver(std::uint32_t id, const json& value) {
    if (id == kChannelId) return event(value);
    if (id == kRejectId) return finish("the download failed: " + value.dump());
    if (id != kResolveId) return fault("answer for an unknown callback");
    if (value != json(expected_) || !finished_ || received_ != expected_) {
      return fault("incomplete download: " + std::to_string(received_) + " bytes in events");
    }
    finish({});
  }

 public:
  // Empty when everything arrived.
  std::string wait() {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [this] { return done_; });
    return error_;
  }

 private:
  void event(const json& envelope) {
    if (envelope.contains("end")) return;
    if (envelope.at("index") != json(next_index_++)) return fault("events out of order");
    const json& message = envelope.at("message");
    const std::string kind = message.at("event");
    if (kind == "Started") {
      if (next_index_ != 1 || message.at("data").at("contentLength") != json(expected_))
        return fault("bad Started");
    } else if (kind == "Progress") {
      received_ += message.at("data").at("chunkLength").get<std::uint64_t>();
    } else if (kind == "Finished") {
      finished_ = true;
    }
  }
  void fault(const std::string& why) { finish(why); }

 public:
  void fail(const std::string& why) { finish(why); }

 private:
  void finish(std::string error) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    error_ = std::move(error);
    done_cv_.notify_all();
  }

  std::uint64_t expected_;
  std::uint64_t next_index_ = 0;
  std::uint64_t received_ = 0;
  bool finished_ = false;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::string error_;
};

// Answers `plugin:updater|download` with the updater's download alone, on a worker thread
// as the updater's task pool would run it; the verified package (an open file) stays held
// until the process ends, as a handle in the resource table would hold it.
class DownloadOnly final : public bridge::Service {
 public:
  explicit DownloadOnly(update::PendingUpdate pending) : pending_(std::move(pending)) {
    context_.app_name = "Kinlume";
  }
  std::string_view name() const override { return "updater"; }
  bool handles(std::string_view command) const override { return command == "download"; }
  void invoke(bridge::Invocation& inv) override {
    auto channel = inv.channel("onEvent");
    auto responder = inv.responder();
    if (!channel) return responder->reject(channel.error());
    worker_ = std::thread([this, channel = *channel, responder] {
      auto verified = update::receive_package(pending_, channel, context_);
      if (!verified) return responder->reject(verified.error());
      held_ = *verified;
      responder->resolve(held_->size());
    });
  }
  ~DownloadOnly() override {
    if (worker_.joinable()) worker_.join();
  }

 private:
  update::PendingUpdate pending_;
  update::UpdaterContext context_;
  std::thread worker_;
  std::shared_ptr<update::VerifiedPackage> held_;
};

int discard(const std::string& url, const std::string& ca_file, std::uint64_t expected) {
  update::HttpOptions options;
  options.extra_ca_file = ca_file;
  auto client = update::HttpClient::create(std::move(options));
  if (!client) return std::cerr << client.error() << "\n", 1;
  std::uint64_t received = 0;
  auto exchange = client->get(
      url, {{"Accept", "application/octet-stream"}}, [](const update::HttpHead&) { return true; },
      [&received](std::string_view chunk) {
        received += chunk.size();
        return true;
      });
  if (exchange.failure || !exchange.head || exchange.head->status != 200 || received != expected)
    return std::cerr << "download failed\n", 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "discard" && argc == 5) || (mode == "updater" && argc == 7))) {
    std::cerr << "usage: kinlume_bench_download discard <url> <ca.pem> <expected size>\n"
                 "       kinlume_bench_download updater <url> <ca.pem> <expected size> <key.pub> "
                 "<file.minisig>\n";
    return 2;
  }
  const std::uint64_t expected = std::stoull(argv[4]);
  if (mode == "discard") return discard(argv[2], argv[3], expected);
  if (sodium_init() < 0) return 1;
  const std::string origin = platform::web_origin(config::kAppOriginName);
  PageSide page(expected);
  update::PendingUpdate pending;
  pending.version = "0.2.0";
  pending.download_url = argv[2];
  pending.http.extra_ca_file = argv[3];
  pending.pubkey = bench::minisign_text_of(argv[5]);
  pending.signature = bench::minisign_text_of(argv[6]);
  auto service = std::make_shared<DownloadOnly>(std::move(pending));
  std::string error;
  {
    MainThread main_thread;
    bridge::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
    bridge::Bridge bridge(key, origin, {.post_to_main = [&main_thread](std::function<void()> task) {
                            main_thread.post(std::move(task));
                          }});
    bridge.add_service(service);
    const std::string page_url = origin + "/index.html";
    // The page's bridge: each reply's batch is read, and a pull is always waiting.
    struct Reply final : platform::MessageReply {
      Reply(PageSide& side, std::function<void()> again)
          : page(side), pull_again(std::move(again)) {}
      void send(std::string_view batch) override {
        try {
          page.take(batch);
        } catch (const std::exception& e) {
          page.fail(std::string("unreadable batch: ") + e.what());
        }
        if (pull_again) pull_again();
      }
      PageSide& page;
      std::function<void()> pull_again;
    };
    const std::string pull_text = json{{"pull", true}, {"key", bridge::key_text(key)}}.dump();
    std::function<void()> pull = [&] {
      bridge.handle_message({pull_text, page_url, "main"}, std::make_unique<Reply>(page, pull));
    };
    const json message = {{"cmd", "plugin:updater|download"},
                          {"callback", kResolveId},
                          {"error", kRejectId},
                          {"payload", {{"onEvent", "__CHANNEL__:" + std::to_string(kChannelId)}}},
                          {"options", nullptr},
                          {"key", bridge::key_text(key)}};
    main_thread.post([&] {
      pull();
      bridge.handle_message({message.dump(), page_url, "main"},
                            std::make_unique<Reply>(page, nullptr));
    });
    error = page.wait();
  }
  if (!error.empty()) {
    std::cerr << "kinlume_bench_download: " << error << "\n";
    return 1;
  }
  return 0;
}
