/*
 * Reads a date-time with a forward cursor and writes one back as text. Parsing goes through the
 * whole syntax first and checks the date and time ranges afterwards, so a malformed tail is
 * reported before a month of 13. The formatter tests its fields again, since a DateTime can also
 * be filled in by hand.
 */
#include "update/common/rfc3339.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

namespace kinlume::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over text it does not own. digits and literal return an empty optional on success, so a
// caller returns early when one holds an error.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Exactly `width` digits.
  std::optional<Error> digits(std::size_t width, std::string_view component, unsigned& out) {
    out = 0;
    for (std::size_t n = 0; n < width; ++n) {
      if (i_ >= s_.size() || !is_digit(s_[i_])) {
        return fail("the '" + std::string(component) + "' component could not be parsed");
      }
      out = out * 10 + static_cast<unsigned>(s_[i_++] - '0');
    }
    return std::nullopt;
  }

  std::optional<Error> literal(char expected, std::string_view after) {
    if (i_ >= s_.size() || s_[i_] != expected) {
      return fail("a character literal was expected after the '" + std::string(after) +
                  "' component");
    }
    ++i_;
    return std::nullopt;
  }

  // Consumes one character if it matches either choice and otherwise leaves the cursor in place; a
  // `b` of '\0' means there is no second choice.
  bool take(char a, char b = '\0') {
    if (i_ < s_.size() && (s_[i_] == a || (b != '\0' && s_[i_] == b))) {
      ++i_;
      return true;
    }
    return false;
  }

  bool at_digit() const { return i_ < s_.size() && is_digit(s_[i_]); }
  // Does not check the end, so call it only after at_digit() is true or done() is false.
  char next() { return s_[i_++]; }
  bool done() const { return i_ >= s_.size(); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

Error out_of_range(std::string_view component) {
  return fail("the '" + std::string(component) + "' component is out of range");
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader r(text);
  DateTime t;
  unsigned year = 0;
  if (auto e = r.digits(4, "year", year)) return *e;
  if (auto e = r.literal('-', "year")) return *e;
  if (auto e = r.digits(2, "month", t.month)) return *e;
  if (auto e = r.literal('-', "month")) return *e;
  if (auto e = r.digits(2, "day", t.day)) return *e;
  if (!r.take('T', 't')) return fail("a character literal was expected after the 'day' component");
  if (auto e = r.digits(2, "hour", t.hour)) return *e;
  if (auto e = r.literal(':', "hour")) return *e;
  if (auto e = r.digits(2, "minute", t.minute)) return *e;
  if (auto e = r.literal(':', "minute")) return *e;
  if (auto e = r.digits(2, "second", t.second)) return *e;
  t.year = static_cast<int>(year);

  if (r.take('.')) {
    if (!r.at_digit()) return fail("the 'subsecond' component could not be parsed");
    std::uint32_t nanos = 0;
    int used = 0;
    // Digits past the ninth are still consumed, or they would be taken for the offset.
    while (r.at_digit()) {
      char c = r.next();
      if (used < 9) {  // precision beyond nanoseconds is dropped
        nanos = nanos * 10 + static_cast<std::uint32_t>(c - '0');
        ++used;
      }
    }
    // Scales a short fraction up to nanoseconds: ".5" leaves 5 with one digit used, and eight more
    // factors of ten give 500000000.
    for (; used < 9; ++used) nanos *= 10;
    t.nanosecond = nanos;
  }

  if (r.take('Z', 'z')) {
    t.offset_seconds = 0;
  } else if (r.done()) {
    return fail("the 'offset hour' component could not be parsed");
  } else {
    char sign = r.next();
    if (sign != '+' && sign != '-') return fail("the 'offset hour' component could not be parsed");
    unsigned oh = 0, om = 0;
    if (auto e = r.digits(2, "offset hour", oh)) return *e;
    if (auto e = r.literal(':', "offset hour")) return *e;
    if (auto e = r.digits(2, "offset minute", om)) return *e;
    if (oh > 23) return out_of_range("offset hour");
    if (om > 59) return out_of_range("offset minute");
    // "-05:30" becomes -(18000 + 1800) = -19800.
    t.offset_seconds = static_cast<int>(oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
  }
  if (!r.done()) return fail("unexpected trailing characters; the end of input was expected");

  using namespace std::chrono;
  if (t.month < 1 || t.month > 12) return out_of_range("month");
  const year_month_day date{std::chrono::year{t.year}, std::chrono::month{t.month},
                            std::chrono::day{t.day}};
  // Covers month lengths and leap years, so February 29 fails in a common year.
  if (!date.ok()) return out_of_range("day");
  if (t.hour > 23) return out_of_range("hour");
  if (t.minute > 59) return out_of_range("minute");
  if (t.second == 60) {
    // A leap second exists only as the last second of a UTC day.
    const auto local = sys_days(date) + hours(t.hour) + minutes(t.minute);
    // Subtracting the offset gives UTC: 18:59:60-05:00 lands on 23:59 and passes, while 18:59:60Z
    // does not.
    const auto utc = local - seconds(t.offset_seconds);
    // floor rounds towards the past, so the time of day stays non-negative before 1970 too.
    const auto in_day = utc - floor<days>(utc);
    if (in_day != hours(23) + minutes(59)) return out_of_range("second");
    // Stored as the last nanosecond of second 59, replacing whatever fraction was read, so a
    // parsed second stays within 0..59.
    t.second = 59;
    t.nanosecond = 999'999'999;
  } else if (t.second > 59) {
    return out_of_range("second");
  }
  return t;
}

Result<std::string> format_rfc3339(const DateTime& t) {
  if (t.year < 0 || t.year > 9999) return fail(std::string(kFormatDateFailed));
  // The written offset has no seconds field, so a remainder would be lost silently.
  if (t.offset_seconds % 60 != 0) return fail(std::string(kFormatDateFailed));
  if (t.offset_seconds >= 24 * 3600 || t.offset_seconds <= -24 * 3600) {
    return fail(std::string(kFormatDateFailed));
  }
  // These limits also keep the fields to their printed width: two digits, or nine for the
  // nanosecond.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 60 || t.nanosecond > 999'999'999) {
    return fail(std::string(kFormatDateFailed));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string out = buf;
  if (t.nanosecond != 0) {
    // 500000000 prints as ".500000000" and is trimmed to ".5"; a nonzero value guarantees that
    // trimming stops before the dot.
    std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.nanosecond));
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (t.offset_seconds == 0) {
    out += "Z";
  } else {
    // The sign is written separately, so the divisions work on a positive number: -19800 gives 5
    // hours and 330 % 60 = 30 minutes, "-05:30".
    const int abs = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_seconds < 0 ? '-' : '+', abs / 3600,
                  (abs / 60) % 60);
    out += buf;
  }
  return out;
}

}  // namespace kinlume::update
