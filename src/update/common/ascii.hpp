#pragma once
// ASCII character tests and case folding that do not depend on the C locale: version
// numbers, dates, URL schemes and header names are ASCII whatever the user's language.
#include <string>

namespace kinlume::update {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

}  // namespace kinlume::update
