/*
 * Adds two benchmark aids to a host, provided an environment variable is set and not empty. One is
 * a bridge service that sends a requested number of generated messages, either over a channel or
 * to a callback. The other wraps the web view's message handler, answers one fixed text itself and
 * passes everything else to the handler that was there before.
 */
#include "support/app/bench_hooks.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "host/bridge/service.hpp"

namespace kinlume::app::testing {
namespace {

using bridge::json;

// Bounds that keep a mistyped request from exhausting the host.
constexpr std::uint64_t kMaxCount = 1'000'000;
constexpr std::uint64_t kMaxLargeBytes = 4u << 20;
constexpr std::size_t kSmallBytes = 8;

class BenchService final : public bridge::Service {
 public:
  explicit BenchService(bridge::Bridge& bridge) : bridge_(bridge) {}

  std::string_view name() const override { return "image"; }
  bool handles(std::string_view command) const override {
    return command == "from_bytes" || command == "rgba";
  }

  // Every argument is checked before the first message goes out, so a rejected call has sent
  // nothing. The call resolves only after the last send.
  void invoke(bridge::Invocation& inv) override {
    auto responder = inv.responder();
    auto count = bounded(inv, "count", kMaxCount);
    if (!count) return responder->reject(count.error());
    auto every = bounded(inv, "largeEvery", kMaxCount);
    if (!every) return responder->reject(every.error());
    auto large = bounded(inv, "largeBytes", kMaxLargeBytes);
    if (!large) return responder->reject(large.error());

    // Message i: {"i": i, "data": "xx..."}; every `every`-th one carries `large` bytes.
    auto message = [&](std::uint64_t i) {
      // With largeEvery 3, messages 2, 5 and 8 are large; with 1, all are. Testing for 0 first
      // avoids a modulo by zero.
      const bool big = *every != 0 && i % *every == *every - 1;
      return json{{"i", i}, {"data", std::string(big ? *large : kSmallBytes, 'x')}};
    };
    if (inv.command() == "from_bytes") {
      auto channel = inv.channel("onEvent");
      if (!channel) return responder->reject(channel.error());
      for (std::uint64_t i = 0; i < *count; ++i) (*channel)->send(message(i));
    } else {
      // The UINT32_MAX bound is what keeps the narrowing cast below from changing the id.
      auto id = bounded(inv, "callback", UINT32_MAX);
      if (!id) return responder->reject(id.error());
      for (std::uint64_t i = 0; i < *count; ++i) {
        bridge_.call_callback(static_cast<std::uint32_t>(*id),
                              json{{"index", i}, {"message", message(i)}});
      }
    }
    responder->resolve(nullptr);
  }

 private:
  // Reads one unsigned argument and accepts values up to and including max. A read error is passed
  // on as it is, while a larger value becomes an invalid-arguments error naming the key.
  static Result<std::uint64_t> bounded(bridge::Invocation& inv, std::string_view key,
                                       std::uint64_t max) {
    auto value = bridge::read_arg<std::uint64_t>(inv, key);
    if (!value) return std::move(value).take_error();
    if (*value > max) return bridge::invalid_args(key, inv.command(), "out of range");
    return *value;
  }

  // Held by reference, so the bridge must outlive this service.
  bridge::Bridge& bridge_;
};

}  // namespace

void add_bench_hooks(bridge::Bridge& bridge, platform::WebViewSetup& setup) {
  const char* enabled = std::getenv("KINLUME_TEST_BENCH");
  if (enabled == nullptr || *enabled == '\0') return;

  bridge.add_service(std::make_shared<BenchService>(bridge));

  // The existing handler is moved into the new closure, so it must already be set when this runs;
  // a handler assigned later would replace the ping answer as well.
  auto forward = std::move(setup.on_message);
  setup.on_message = [forward = std::move(forward)](const platform::PageMessage& message,
                                                    std::unique_ptr<platform::MessageReply> reply) {
    if (message.text == kBenchPing) return reply->send(kBenchPong);
    forward(message, std::move(reply));
  };
}

}  // namespace kinlume::app::testing
