#pragma once
// Reading fields of JSON objects with the reader texts the updater reports
// ("missing field `x`", "invalid type: integer `5`, expected a string", ...).
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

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

}  // namespace kinlume::update
