#pragma once
// Reading JSON that the page wrote, with a bound on its nesting. Copying, comparing and
// writing a JSON value recurse once per level on the main thread's stack, so a message
// nested a few hundred thousand levels deep would end the host; the bound is enforced
// while the text is read, without recursion, before any such value exists.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kinlume::bridge {

// No command of ours needs more than 4 levels; 64 leaves room for any page's arguments.
inline constexpr std::size_t kMaxMessageDepth = 64;

// What made a text unreadable.
enum class JsonRefusal { Malformed, TooDeep };

struct BoundedJson {
  std::optional<nlohmann::json> value;  // empty when refused
  JsonRefusal refusal = JsonRefusal::Malformed;
  // For a Malformed refusal, the reader's own words as json_reason gives them, so that a
  // caller can report them without reading the text a second time.
  std::string reason;
};

// The JSON value of `text`, or a refusal when it is not JSON or nests objects and arrays
// more than `max_depth` levels deep (a scalar at the top is level 0, `[]` level 1).
BoundedJson parse_bounded(std::string_view text, std::size_t max_depth = kMaxMessageDepth);

}  // namespace kinlume::bridge
