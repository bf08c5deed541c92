#pragma once
// The `headers` and `timeout` arguments that the check and both download commands take,
// read with the bridge's argument errors ("invalid args `timeout` for command `check`: ...").
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/service.hpp"
#include "base/result.hpp"

namespace kinlume::update {

struct TransferArgs {
  // [name, value] pairs of texts, in order; absent or null gives none.
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;
  std::optional<std::chrono::milliseconds> timeout;
};

Result<TransferArgs> read_transfer_args(const bridge::Invocation& invocation);

// The `headers` value: [name, value] pairs of texts, in order.
Result<std::vector<std::pair<std::string, std::string>>> read_header_pairs(
    const nlohmann::json& value);
// The longest time limit a transfer is given: a hundred years, which no transfer reaches.
// A longer one (up to the largest 64-bit number of milliseconds) is held as this, so the
// limit can still be added to and compared with the clock's durations in nanoseconds
// without overflowing.
inline constexpr std::chrono::milliseconds kLongestTimeout{3'155'760'000'000};

// The `timeout` value: a non-negative whole number of milliseconds, at most
// kLongestTimeout.
Result<std::chrono::milliseconds> read_milliseconds(const nlohmann::json& value);

}  // namespace kinlume::update
