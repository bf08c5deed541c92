// RFC 3339 date-times. The first line of the input is read as a `pub_date`: what reads
// must be a real calendar instant, must always be writable, and the written text must
// read again as the same instant with the same offset (and write the same text again).
// The rest of the input is a raw date-time for the writer: what it writes for a real
// date must read back as that date-time.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_check.hpp"
#include "update/common/rfc3339.hpp"

namespace {

using kinlume::update::DateTime;

bool same(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.nanosecond == b.nanosecond &&
         a.offset_seconds == b.offset_seconds;
}

bool real_date(const DateTime& t) {
  using namespace std::chrono;
  return year_month_day{year{t.year}, month{t.month}, day{t.day}}.ok();
}

// Seconds since the epoch in UTC, and the nanoseconds within that second.
std::pair<std::int64_t, std::uint32_t> instant(const DateTime& t) {
  using namespace std::chrono;
  const auto days_since =
      sys_days(year_month_day{year{t.year}, month{t.month}, day{t.day}}).time_since_epoch().count();
  const std::int64_t seconds = static_cast<std::int64_t>(days_since) * 86400 + t.hour * 3600 +
                               t.minute * 60 + t.second - t.offset_seconds;
  return {seconds, t.nanosecond};
}

void check_read(std::string_view text) {
  auto parsed = kinlume::update::parse_rfc3339(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty(), "an error has a text");
    return;
  }
  const DateTime& t = *parsed;
  FUZZ_CHECK(t.year >= 0 && t.year <= 9999, "four-digit year");
  FUZZ_CHECK(real_date(t), "a real calendar date");
  FUZZ_CHECK(t.hour < 24 && t.minute < 60 && t.second < 60, "a real time of day");
  FUZZ_CHECK(t.nanosecond < 1'000'000'000, "fraction below one second");
  FUZZ_CHECK(t.offset_seconds % 60 == 0 && t.offset_seconds > -86400 && t.offset_seconds < 86400,
             "offset in whole minutes below a day");

  auto written = kinlume::update::format_rfc3339(t);
  FUZZ_CHECK(written.ok(), "whatever reads can be written");
  auto again = kinlume::update::parse_rfc3339(*written);
  FUZZ_CHECK(again.ok(), "what is written reads again");
  FUZZ_CHECK(same(*again, t), "the same date-time and offset");
  FUZZ_CHECK(instant(*again) == instant(t), "the same instant");
  auto rewritten = kinlume::update::format_rfc3339(*again);
  FUZZ_CHECK(rewritten.ok() && *rewritten == *written, "writing is stable");
}

void check_write(FuzzedDataProvider& in) {
  DateTime t;
  t.year = in.ConsumeIntegralInRange<int>(-2, 10001);
  t.month = in.ConsumeIntegralInRange<unsigned>(0, 13);
  t.day = in.ConsumeIntegralInRange<unsigned>(0, 32);
  t.hour = in.ConsumeIntegralInRange<unsigned>(0, 25);
  t.minute = in.ConsumeIntegralInRange<unsigned>(0, 61);
  t.second = in.ConsumeIntegralInRange<unsigned>(0, 61);
  t.nanosecond = in.ConsumeIntegral<std::uint32_t>();
  t.offset_seconds = in.ConsumeIntegralInRange<int>(-90000, 90000);
  if (in.ConsumeBool()) t.offset_seconds -= t.offset_seconds % 60;

  auto written = kinlume::update::format_rfc3339(t);
  const bool expressible = t.year >= 0 && t.year <= 9999 && t.offset_seconds % 60 == 0 &&
                           t.offset_seconds > -86400 && t.offset_seconds < 86400;
  if (!expressible) {
    FUZZ_CHECK(!written.ok(), "what RFC 3339 can't express is refused");
    FUZZ_CHECK(written.error() == kinlume::update::kFormatDateFailed, "with its text");
    return;
  }
  if (!written) return;  // other out-of-range fields may be refused as well
  for (char c : *written) FUZZ_CHECK(c > 0x20 && c < 0x7F, "printable ASCII");
  if (real_date(t) && t.hour < 24 && t.minute < 60 && t.second < 60 &&
      t.nanosecond < 1'000'000'000) {
    auto read = kinlume::update::parse_rfc3339(*written);
    FUZZ_CHECK(read.ok() && same(*read, t), "a real date-time reads back as written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  check_read(input.substr(0, newline));
  if (newline != std::string_view::npos) {
    FuzzedDataProvider rest(data + newline + 1, size - newline - 1);
    check_write(rest);
  }
  return 0;
}
