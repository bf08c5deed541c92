#pragma once
// ASCII character tests and case folding that do not depend on the C locale: version
// numbers, dates, URL schemes and header names are ASCII whatever the user's language.
#include <string>

namespace kinlume::update {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }

constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

}  // namespace kinlume::update
