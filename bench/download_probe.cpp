// The download figure, our side: fetches the package the way the updater downloads one
// (download_package: the updater's HTTPS client, Started / Progress / Finished events)
// with the events going through a real bridge channel to a stand-in main thread, which
// receives each script as the web view would be handed it. The bridge is the real one;
// only the service answering `plugin:updater|download` is a stand-in that stops after the
// download (the signature check is the verification figure's). Exits 0 only when every
// byte and every event arrived, in order.
//
//   kinlume_bench_download updater <url> <ca.pem> <expected size>
// bench/run.sh measures this whole process (wall time, peak memory) against curl. Two
// more modes show where the time goes:
//   kinlume_bench_download discard <url> <ca.pem> <expected size>
//     the updater's HTTPS client alone, dropping the bytes as curl -o /dev/null does;
//   kinlume_bench_download memory - - <size>
//     no network: the package's size written into new memory in 16 KiB pieces, as the
//     download stores it (the floor of holding the package in memory).
#include <algorithm>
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
#include "update/http/http_client.hpp"
#include "update/package/download.hpp"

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

// What the page would make of the scripts: the answer, and the channel's events checked.
class PageSide {
 public:
  explicit PageSide(std::uint64_t expected) : expected_(expected) {}

  void take(const std::string& script) {
    static const std::string prefix = "window.__HOST_BRIDGE__&&window.__HOST_BRIDGE__.__deliver(";
    if (script.rfind(prefix, 0) != 0 || !script.ends_with(");")) return fault("unexpected script");
    const std::size_t comma = script.find(',', prefix.size());
    const auto id = std::stoul(script.substr(prefix.size(), comma - prefix.size()));
    json value = json::parse(script.substr(comma + 1, script.size() - comma - 3));
    if (id == kChannelId) return event(value);
    if (id == kRejectId) return finish("the download failed: " + value.dump());
    if (id != kResolveId) return fault("answer for an unknown callback");
    if (value != json(expected_) || !finished_ || received_ != expected_) {
      return fault("incomplete download: " + std::to_string(received_) + " bytes in events");
    }
    finish({});
  }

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
// as the updater's task pool would run it; the bytes stay held until the process ends.
class DownloadOnly final : public bridge::Service {
 public:
  DownloadOnly(std::string url, std::string ca_file)
      : url_(std::move(url)), ca_file_(std::move(ca_file)) {}
  std::string_view name() const override { return "updater"; }
  bool handles(std::string_view command) const override { return command == "download"; }
  void invoke(bridge::Invocation& inv) override {
    auto channel = inv.channel("onEvent");
    auto responder = inv.responder();
    if (!channel) return responder->reject(channel.error());
    update::PendingUpdate pending;
    pending.download_url = url_;
    pending.http.extra_ca_file = ca_file_;
    worker_ = std::thread([this, pending = std::move(pending), channel = *channel, responder] {
      auto bytes = update::download_package(pending, channel);
      if (!bytes) return responder->reject(bytes.error());
      held_ = std::move(*bytes);
      responder->resolve(held_.size());
    });
  }
  ~DownloadOnly() override {
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::string url_, ca_file_;
  std::thread worker_;
  std::vector<std::uint8_t> held_;
};

int discard(const std::string& url, const std::string& ca_file, std::uint64_t expected) {
  auto client = update::HttpClient::create(
      {.timeout = std::nullopt, .proxy = std::nullopt, .extra_ca_file = ca_file});
  if (!client) return std::cerr << client.error() << "\n", 1;
  std::uint64_t received = 0;
  auto head = client->get(
      url, {{"Accept", "application/octet-stream"}}, [](const update::HttpHead&) { return true; },
      [&received](std::string_view chunk) {
        received += chunk.size();
        return true;
      });
  if (!head || head->status != 200 || received != expected)
    return std::cerr << "download failed\n", 1;
  return 0;
}

int memory(std::uint64_t size) {
  static const std::vector<std::uint8_t> piece(16 * 1024, 0x5a);
  std::vector<std::uint8_t> package;
  package.reserve(size);
  while (package.size() < size) {
    const auto n = std::min<std::uint64_t>(piece.size(), size - package.size());
    package.insert(package.end(), piece.begin(), piece.begin() + static_cast<long>(n));
  }
  // Read it back, so the writes cannot be left out.
  return package[size / 2] == 0x5a ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr
        << "usage: kinlume_bench_download updater|discard|memory <url> <ca.pem> <expected size>\n";
    return 2;
  }
  const std::string mode = argv[1];
  const std::uint64_t expected = std::stoull(argv[4]);
  if (mode == "discard") return discard(argv[2], argv[3], expected);
  if (mode == "memory") return memory(expected);
  if (mode != "updater") return 2;
  const std::string origin(config::kAppOrigin);
  PageSide page(expected);
  auto service = std::make_shared<DownloadOnly>(argv[2], argv[3]);
  std::string error;
  {
    MainThread main_thread;
    bridge::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
    bridge::Bridge bridge(
        key, origin,
        {.eval_in_page =
             [&page](std::string script) {
               try {
                 page.take(script);
               } catch (const std::exception& e) {
                 page.fail(std::string("unreadable script: ") + e.what());
               }
             },
         .post_to_main =
             [&main_thread](std::function<void()> task) { main_thread.post(std::move(task)); }});
    bridge.add_service(service);
    const json message = {{"cmd", "plugin:updater|download"},
                          {"callback", kResolveId},
                          {"error", kRejectId},
                          {"payload", {{"onEvent", "__CHANNEL__:" + std::to_string(kChannelId)}}},
                          {"options", nullptr},
                          {"key", bridge::key_text(key)}};
    main_thread.post(
        [&] { bridge.handle_message(message.dump(), origin + "/index.html", "main"); });
    error = page.wait();
  }
  if (!error.empty()) {
    std::cerr << "kinlume_bench_download: " << error << "\n";
    return 1;
  }
  return 0;
}
