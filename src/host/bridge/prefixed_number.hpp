#pragma once
// The decimal number that makes up the rest of a text after a fixed prefix, as the page
// writes its channel names ("__CHANNEL__:7") and the bridge its follow-up addresses.
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace kinlume::bridge {

// The number, or none when the text does not begin with `prefix` or anything but digits
// that fit in T follow it.
template <typename T>
std::optional<T> number_after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace kinlume::bridge
