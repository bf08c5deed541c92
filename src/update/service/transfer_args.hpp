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
#include "host/result.hpp"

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
// The `timeout` value: a non-negative whole number of milliseconds. One beyond what a
// duration holds is held as the longest one, which no transfer reaches.
Result<std::chrono::milliseconds> read_milliseconds(const nlohmann::json& value);

}  // namespace kinlume::update
