#pragma once
// The value of one hexadecimal digit, whatever the C locale: percent-escapes in request
// paths and in URLs read the same way.

namespace kinlume {

// 0 to 15, or -1 for anything that is not a hex digit.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace kinlume
