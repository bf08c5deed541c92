#pragma once
// One command of the page as its service sees it: the arguments, the responder that
// answers it once, and the channels it names, all delivered through the bridge's state.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge/bridge_state.hpp"
#include "host/bridge/service.hpp"

namespace kinlume::bridge {

// A channel named by the page. Indexes are assigned under the lock, so messages sent
// from several threads still get distinct, gap-free indexes.
class PageChannel final : public Channel {
 public:
  PageChannel(std::shared_ptr<Bridge::State> state, std::uint32_t id);

  void send(json message) override;
  void close();

 private:
  std::shared_ptr<Bridge::State> state_;
  std::uint32_t id_;
  std::mutex mutex_;
  std::uint64_t sent_ = 0;
  bool closed_ = false;
};

// Answers one command once, from any thread. The channels of the command get their
// closing envelope just before the answer.
class PageResponder final : public Responder {
 public:
  PageResponder(std::shared_ptr<Bridge::State> state, std::uint32_t resolve_id,
                std::uint32_t reject_id);

  void resolve(json value) override;
  void reject(std::string message) override;
  void adopt(const std::shared_ptr<PageChannel>& channel);

 private:
  void finish(std::uint32_t id, json value);

  std::shared_ptr<Bridge::State> state_;
  std::uint32_t resolve_id_;
  std::uint32_t reject_id_;
  std::mutex mutex_;
  bool answered_ = false;
  std::vector<std::shared_ptr<PageChannel>> channels_;
};

class PageInvocation final : public Invocation {
 public:
  PageInvocation(std::shared_ptr<Bridge::State> state, std::string command, json args,
                 std::shared_ptr<PageResponder> responder);

  const std::string& command() const override { return command_; }
  const json& args() const override { return args_; }
  std::shared_ptr<Responder> responder() const override { return responder_; }
  std::shared_ptr<ResourceTable> resources() const override { return state_->resources; }
  // The channel the page named under `key` ("__CHANNEL__:<callback id>"); the same one
  // each time the command asks.
  Result<std::shared_ptr<Channel>> channel(std::string_view key) override;

 private:
  std::shared_ptr<Bridge::State> state_;
  std::string command_;
  json args_;
  std::shared_ptr<PageResponder> responder_;
  std::map<std::string, std::shared_ptr<PageChannel>, std::less<>> channels_;
};

}  // namespace kinlume::bridge
