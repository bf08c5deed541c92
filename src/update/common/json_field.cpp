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

Result<const json*> find_field(const json& object, std::initializer_list<std::string_view> names) {
  const json* found = nullptr;
  for (std::string_view name : names) {
    auto it = object.find(std::string(name));
    if (it == object.end()) continue;
    if (found) return fail("duplicate field `" + std::string(*names.begin()) + "`");
    found = &*it;
  }
  return found;
}

}  // namespace kinlume::update
