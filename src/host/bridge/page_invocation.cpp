/*
 * Turns the channel names in a command's arguments into live channels and sends its answer back.
 * channel() hands each new channel to the responder, whose finish closes them and then delivers
 * the answer. The shared state is held by shared pointer, so a service may answer after invoke has
 * returned.
 */
#include "host/bridge/page_invocation.hpp"

#include <utility>

#include "host/bridge/prefixed_number.hpp"

namespace kinlume::bridge {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

}  // namespace

PageChannel::PageChannel(std::shared_ptr<Bridge::State> state, std::uint32_t id)
    : state_(std::move(state)), id_(id) {}

void PageChannel::send(json message) {
  std::lock_guard lock(mutex_);
  if (closed_) return;  // the owning command has answered; the page stopped listening
  json envelope = {{"index", sent_}, {"message", std::move(message)}};
  ++sent_;
  // Still under the lock, so envelopes are passed on in index order and none can follow the
  // closing one.
  state_->send_envelope(id_, envelope);
}

void PageChannel::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  // After messages 0, 1 and 2 the index here is 3, the number sent.
  state_->call(id_, json{{"end", true}, {"index", sent_}});
}

PageResponder::PageResponder(std::shared_ptr<Bridge::State> state, std::uint32_t resolve_id,
                             std::uint32_t reject_id)
    : state_(std::move(state)), resolve_id_(resolve_id), reject_id_(reject_id) {}

void PageResponder::resolve(json value) { finish(resolve_id_, std::move(value)); }

void PageResponder::reject(std::string message) { finish(reject_id_, json(std::move(message))); }

void PageResponder::adopt(const std::shared_ptr<PageChannel>& channel) {
  {
    std::lock_guard lock(mutex_);
    if (!answered_) {
      channels_.push_back(channel);
      return;
    }
  }
  // finish has already taken its list, so a channel added now would never be closed.
  channel->close();
}

void PageResponder::finish(std::uint32_t id, json value) {
  std::vector<std::shared_ptr<PageChannel>> channels;
  {
    std::lock_guard lock(mutex_);
    if (answered_) return;
    answered_ = true;
    channels.swap(channels_);
  }
  // Only the call that set answered_ gets here, and it holds no lock of its own while each channel
  // takes its lock.
  for (auto& channel : channels) channel->close();
  state_->call(id, value);
}

PageInvocation::PageInvocation(std::shared_ptr<Bridge::State> state, std::string command, json args,
                               std::shared_ptr<PageResponder> responder)
    : state_(std::move(state)),
      command_(std::move(command)),
      args_(std::move(args)),
      responder_(std::move(responder)) {}

Result<std::shared_ptr<Channel>> PageInvocation::channel(std::string_view key) {
  auto text = read_arg<std::string>(*this, key);
  if (!text) return std::move(text).take_error();
  // A second PageChannel for the same id would count from 0 again and repeat indexes.
  auto cached = channels_.find(key);
  if (cached != channels_.end()) return std::shared_ptr<Channel>(cached->second);

  // "__CHANNEL__:7" gives 7; "__CHANNEL__:", "__CHANNEL__:7x" and "__CHANNEL__:4294967296" give
  // none.
  auto id = number_after<std::uint32_t>(*text, kChannelPrefix);
  if (!id) {
    return invalid_args(key, command_, "expected a channel (\"__CHANNEL__:<callback id>\")");
  }
  auto channel = std::make_shared<PageChannel>(state_, *id);
  responder_->adopt(channel);
  channels_.emplace(std::string(key), channel);
  return std::shared_ptr<Channel>(channel);
}

}  // namespace kinlume::bridge
