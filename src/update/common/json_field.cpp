/*
 * Looks up fields and converts JSON values to typed results, turning a mismatch into an error that
 * describes the value found. find_field hands back a pointer into the caller's object, and
 * describe_json words the errors of the read functions.
 */
#include "update/common/json_field.hpp"

namespace kinlume::update {

std::string describe_json(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

Error invalid_type(const json& value, std::string_view expected) {
  return fail("invalid type: " + describe_json(value) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view name) {
  return fail("missing field `" + std::string(name) + "`");
}

// The pointer is borrowed and lasts only while `object` lives unchanged. A value that is not an
// object yields nullptr, as its find() returns end().
Result<const json*> find_field(const json& object, std::initializer_list<std::string_view> names) {
  const json* found = nullptr;
  for (std::string_view name : names) {
    auto it = object.find(std::string(name));
    if (it == object.end()) continue;
    if (found) return fail("duplicate field `" + std::string(*names.begin()) + "`");
    found = &*it;
  }
  // Finding nothing is a success holding nullptr; the caller decides whether that is an error.
  return found;
}

Result<std::vector<std::pair<std::string, std::string>>> read_header_pairs(const json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::pair<std::string, std::string>> out;
  for (const json& pair : value) {
    if (!pair.is_array()) return invalid_type(pair, "a tuple of size 2");
    // The size is tested before pair[0] and pair[1], because const indexing does not check bounds.
    if (pair.size() != 2) {
      return fail("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
    }
    if (!pair[0].is_string()) return invalid_type(pair[0], "a string");
    if (!pair[1].is_string()) return invalid_type(pair[1], "a string");
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

Result<std::uint64_t> read_milliseconds(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Parsed JSON keeps non-negative numbers unsigned; a value built in code may not.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  // A negative integer has the right type but the wrong range, so -5 reports "invalid value" where
  // 1.5 reports "invalid type".
  if (value.is_number_integer()) {
    return fail("invalid value: " + describe_json(value) + ", expected u64");
  }
  return invalid_type(value, "u64");
}

}  // namespace kinlume::update
