/*
 * Reads the two optional transfer arguments from loose JSON into typed values. The value readers
 * report only what is wrong with the value; read_transfer_args wraps that reason with the names of
 * the argument and the command, so the readers can serve other callers too.
 */
#include "update/service/transfer_args.hpp"

#include <algorithm>
#include <cstdint>

#include "update/common/json_field.hpp"

namespace kinlume::update {

Result<std::vector<std::pair<std::string, std::string>>> read_header_pairs(const json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::pair<std::string, std::string>> out;
  for (const json& pair : value) {
    if (!pair.is_array()) return invalid_type(pair, "a tuple of size 2");
    if (pair.size() != 2) {
      return fail("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
    }
    // Both types are checked first because get<std::string> throws on any other JSON type, while a
    // bad argument has to come back as an error.
    if (!pair[0].is_string()) return invalid_type(pair[0], "a string");
    if (!pair[1].is_string()) return invalid_type(pair[1], "a string");
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

Result<std::chrono::milliseconds> read_milliseconds(const json& value) {
  std::uint64_t ms = 0;
  if (value.is_number_unsigned()) {
    ms = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    // Parsed JSON keeps non-negative numbers unsigned; a value built in code may not.
    ms = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else if (value.is_number_integer()) {
    // Only negative whole numbers get here: -5 has the right type but a bad value, while 1.5 or
    // "5" falls through to the type error below.
    return fail("invalid value: " + describe_json(value) + ", expected u64");
  } else {
    return invalid_type(value, "u64");
  }
  // The cap is applied while the number is still unsigned, so one beyond the signed range can't
  // turn negative in the cast: 18446744073709551615 becomes 3155760000000, and 5000 stays 5000.
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      std::min<std::uint64_t>(ms, static_cast<std::uint64_t>(kLongestTimeout.count()))));
}

Result<TransferArgs> read_transfer_args(const bridge::Invocation& invocation) {
  TransferArgs out;
  auto headers = bridge::read_optional_arg<json>(invocation, "headers");
  if (!headers) return std::move(headers).take_error();
  if (headers->has_value()) {
    auto pairs = read_header_pairs(**headers);
    if (!pairs) return bridge::invalid_args("headers", invocation.command(), pairs.error());
    out.headers = std::move(*pairs);
  }
  auto timeout = bridge::read_optional_arg<json>(invocation, "timeout");
  if (!timeout) return std::move(timeout).take_error();
  if (timeout->has_value()) {
    auto ms = read_milliseconds(**timeout);
    if (!ms) return bridge::invalid_args("timeout", invocation.command(), ms.error());
    out.timeout = *ms;
  }
  return out;
}

}  // namespace kinlume::update
