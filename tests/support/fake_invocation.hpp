#pragma once
// One bridge command as a service receives it, without a bridge: its arguments, a
// resource table, a recording responder and one recording channel. A channel argument
// must be written as the page writes it ("__CHANNEL__:<id>"), else it is the bridge's
// argument error.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/resource_table.hpp"
#include "host/bridge/service.hpp"
#include "support/recording_channel.hpp"
#include "support/recording_responder.hpp"

namespace kinlume::test_support {

class FakeInvocation : public bridge::Invocation {
 public:
  FakeInvocation(std::string command, nlohmann::json args,
                 std::shared_ptr<bridge::ResourceTable> table)
      : command_(std::move(command)), args_(std::move(args)), table_(std::move(table)) {}

  const std::string& command() const override { return command_; }
  const nlohmann::json& args() const override { return args_; }
  std::shared_ptr<bridge::Responder> responder() const override { return responder_; }
  std::shared_ptr<bridge::ResourceTable> resources() const override { return table_; }
  Result<std::shared_ptr<bridge::Channel>> channel(std::string_view key) override {
    auto it = args_.find(std::string(key));
    if (it == args_.end() || !it->is_string() ||
        !it->get<std::string>().starts_with("__CHANNEL__:")) {
      return bridge::invalid_args(key, command_, "expected a channel");
    }
    return std::shared_ptr<bridge::Channel>(channel_);
  }

  const RecordingResponder& answer() const { return *responder_; }
  std::string outcome() const { return responder_->outcome(); }
  std::vector<nlohmann::json> messages() const { return channel_->messages(); }
  std::vector<std::string> events() const { return channel_->events(); }

 private:
  std::string command_;
  nlohmann::json args_;
  std::shared_ptr<bridge::ResourceTable> table_;
  std::shared_ptr<RecordingResponder> responder_ = std::make_shared<RecordingResponder>();
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
};

}  // namespace kinlume::test_support
