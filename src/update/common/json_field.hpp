#pragma once
// Reading fields of JSON objects with the reader texts the updater reports
// ("missing field `x`", "invalid type: integer `5`, expected a string", ...).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/result.hpp"

namespace kinlume::update {

using json = nlohmann::json;

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe_json(const json& value);

Error invalid_type(const json& value, std::string_view expected);
Error missing_field(std::string_view name);

// The value stored under any of `names` (a field and its other spellings), or nullptr.
// Two spellings present at once is an error naming the first spelling.
Result<const json*> find_field(const json& object, std::initializer_list<std::string_view> names);

// The update commands' `headers` argument: [name, value] pairs of texts, in order.
Result<std::vector<std::pair<std::string, std::string>>> read_header_pairs(const json& value);
// The update commands' `timeout` argument: a non-negative whole number of milliseconds.
Result<std::uint64_t> read_milliseconds(const json& value);

}  // namespace kinlume::update
