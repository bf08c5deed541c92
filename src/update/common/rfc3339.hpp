#pragma once
// RFC 3339 date-times: the manifest's `pub_date` is read with its offset, and written
// back with the same offset, the fraction of a second only when not zero.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kinlume::update {

struct DateTime {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // local time minus UTC
};

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("t" and "z" also accepted).
// A leap second (":60") is accepted only at 23:59 UTC and read as 59.999999999.
// The error is the date parser's text.
Result<DateTime> parse_rfc3339(std::string_view text);

// Date "T" time, a fraction without trailing zeros when not zero, then "Z" for a zero
// offset or the signed "HH:MM" offset. Fails with "Failed to format date" for what RFC
// 3339 can't express: a year outside 0000..9999, an offset with seconds or beyond 24 h.
Result<std::string> format_rfc3339(const DateTime& time);

inline constexpr std::string_view kFormatDateFailed = "Failed to format date";

}  // namespace kinlume::update
