#pragma once
// What a host service sees of one bridge command. The bridge has already checked the
// key and the permission and found the service; the service reads its arguments,
// does its work (on the task pool when it is slow) and answers exactly once.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/bridge/resource_table.hpp"
#include "base/result.hpp"

namespace kinlume::bridge {

using json = nlohmann::json;

// Answers one command. Thread-safe: an answer given on a worker thread is posted to
// the main thread before it touches the web view. Only the first answer counts.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(json value) = 0;
  virtual void reject(std::string message) = 0;
};

// A page-side channel named in the arguments as "__CHANNEL__:<id>". Thread-safe;
// send never waits for the page. The bridge sends the closing envelope itself when
// the command that owns the channel answers.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(json message) = 0;
};

class Invocation {
 public:
  virtual ~Invocation() = default;
  // The command's own name (the part after "|").
  virtual const std::string& command() const = 0;
  virtual const json& args() const = 0;
  virtual std::shared_ptr<Responder> responder() const = 0;
  // The sending page's resource table.
  virtual std::shared_ptr<ResourceTable> resources() const = 0;
  // Reads a channel argument; a missing or malformed one is an argument error.
  virtual Result<std::shared_ptr<Channel>> channel(std::string_view key) = 0;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Returns false when the service does not offer the command; the bridge then
  // answers "Command {cmd} not found".
  virtual bool handles(std::string_view command) const = 0;
  virtual void invoke(Invocation& invocation) = 0;
};

// Argument reading with the bridge's error text:
// "invalid args `{key}` for command `{cmd}`: {reason}".
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The JSON reader's own text without its "[json.exception...] " prefix.
std::string json_reason(const json::exception& e);

// The value of the integer argument `key`, which must be a whole number in [min, max].
// The JSON reader converts any number (and a boolean) with a plain cast: 4294967297
// would name handle 1, and 1e300 is undefined behaviour. Only an integer in range is an
// integer argument; a fraction counts as out of range.
template <typename T>
requires(std::is_integral_v<T> &&
         !std::is_same_v<T, bool>) Result<T> read_integer(const Invocation& inv,
                                                          std::string_view key, const json& value,
                                                          T min = std::numeric_limits<T>::min(),
                                                          T max = std::numeric_limits<T>::max()) {
  if (!value.is_number()) {
    return invalid_args(key, inv.command(),
                        std::string("type must be number, but is ") + value.type_name());
  }
  auto in_bounds = [&](auto n) {
    return std::cmp_greater_equal(n, min) && std::cmp_less_equal(n, max);
  };
  if (value.is_number_unsigned() && in_bounds(value.template get<std::uint64_t>())) {
    return static_cast<T>(value.template get<std::uint64_t>());
  }
  if (value.is_number_integer() && !value.is_number_unsigned() &&
      in_bounds(value.template get<std::int64_t>())) {
    return static_cast<T>(value.template get<std::int64_t>());
  }
  return invalid_args(key, inv.command(),
                      "expected an integer from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", got " + value.dump());
}

// An absent or null key gives an empty optional.
template <typename T>
Result<std::optional<T>> read_optional_arg(const Invocation& inv, std::string_view key) {
  const json& args = inv.args();
  if (!args.is_object()) return invalid_args(key, inv.command(), "expected an object of arguments");
  auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    auto value = read_integer<T>(inv, key, *it);
    if (!value) return std::move(value).take_error();
    return std::optional<T>(*value);
  }
  try {
    return std::optional<T>(it->template get<T>());
  } catch (const json::exception& e) {
    return invalid_args(key, inv.command(), json_reason(e));
  }
}

template <typename T>
Result<T> read_arg(const Invocation& inv, std::string_view key) {
  auto value = read_optional_arg<T>(inv, key);
  if (!value) return std::move(value).take_error();
  if (!value->has_value()) {
    return invalid_args(key, inv.command(), "missing required key " + std::string(key));
  }
  return std::move(**value);
}

}  // namespace kinlume::bridge
