/*
 * Maps command names to handlers and turns their results into replies on the invocation's
 * responder. A service registers its commands through on or answer_with; invoke then looks up the
 * name and runs the handler. The integer readers serve those handlers and pass failures back as
 * errors instead of replying themselves.
 */
#include "host/services/command_table.hpp"

#include <utility>

namespace kinlume::services {

bool CommandTable::handles(std::string_view command) const {
  return handlers_.find(command) != handlers_.end();
}

void CommandTable::invoke(bridge::Invocation& invocation) {
  auto it = handlers_.find(invocation.command());
  if (it == handlers_.end()) {
    // The bridge asks handles() first; this only guards a direct call.
    invocation.responder()->reject("Command " + invocation.command() + " not found");
    return;
  }
  it->second(invocation);
}

// Registering a name again replaces its earlier handler.
void CommandTable::on(std::string command, Handler handler) {
  handlers_.insert_or_assign(std::move(command), std::move(handler));
}

// Wraps the handler so that its returned result is delivered as soon as it returns; a handler that
// replies later has to be registered with on instead.
void CommandTable::answer_with(std::string command, Answering handler) {
  on(std::move(command), [handler = std::move(handler)](bridge::Invocation& invocation) {
    answer(invocation, handler(invocation));
  });
}

void answer(bridge::Invocation& invocation, Result<json> result) {
  if (result) {
    invocation.responder()->resolve(std::move(result).value());
  } else {
    invocation.responder()->reject(std::move(result).take_error().message);
  }
}

// Has three outcomes: an error for a bad value, an empty optional for a missing key, or the
// number. Callers must test the result before the optional inside it.
Result<std::optional<long long>> read_optional_integer_arg(const bridge::Invocation& invocation,
                                                           std::string_view key, long long min,
                                                           long long max) {
  auto value = bridge::read_optional_arg<json>(invocation, key);
  if (!value) return std::move(value).take_error();
  if (!value->has_value()) return std::optional<long long>{};
  auto number = bridge::read_integer<long long>(invocation, key, **value, min, max);
  if (!number) return std::move(number).take_error();
  return std::optional<long long>(*number);
}

// Builds on the optional reader and turns its empty case into an error, so the range rules are the
// same for both.
Result<long long> read_integer_arg(const bridge::Invocation& invocation, std::string_view key,
                                   long long min, long long max) {
  auto value = read_optional_integer_arg(invocation, key, min, max);
  if (!value) return std::move(value).take_error();
  if (!value->has_value()) {
    return bridge::invalid_args(key, invocation.command(),
                                "missing required key " + std::string(key));
  }
  return **value;
}

}  // namespace kinlume::services
