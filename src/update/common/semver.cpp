/*
 * Parses version text in one pass from left to right, writes it back, and ranks two versions. The
 * three numbers come first, then the optional pre-release and build lists, and leftover text is an
 * error. Ranking takes the parts in the same order and stops at the first difference. Identifiers
 * stay text throughout, so digit strings of great length can be compared without overflow.
 */
#include "update/common/semver.hpp"

#include <algorithm>
#include <optional>

namespace kinlume::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Serves one run() call, since the cursor is not reset. The helpers return an empty optional on
// success and leave the cursor just behind what they read.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<SemVer> run() {
    if (s_.empty()) return fail("empty string, expected a semver version");
    SemVer v;
    if (auto e = number("major", v.major)) return *e;
    if (auto e = dot("major")) return *e;
    if (auto e = number("minor", v.minor)) return *e;
    if (auto e = dot("minor")) return *e;
    if (auto e = number("patch", v.patch)) return *e;
    // The pre-release must be tried before the build metadata. In "1.0.0+a-b" the dash comes after
    // the plus and belongs to the build identifier "a-b".
    if (peek() == '-') {
      ++i_;
      if (auto e = identifiers("pre-release", v.pre, true)) return *e;
    }
    if (peek() == '+') {
      ++i_;
      if (auto e = identifiers("build metadata", v.build, false)) return *e;
    }
    if (i_ < s_.size()) {
      return fail("unexpected character " + quoted(s_[i_]) + " after " + last_part(v));
    }
    return v;
  }

 private:
  // Yields '\0' at the end, which matches none of the separators it is compared with.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  static std::string quoted(char c) { return std::string("'") + c + "'"; }

  static std::string last_part(const SemVer& v) {
    if (!v.build.empty()) return "build metadata";
    if (!v.pre.empty()) return "pre-release identifier";
    return "patch version number";
  }

  // Stores into `out` only on success. A lone "0" is a valid number, while "01" is not.
  std::optional<Error> number(std::string_view what, std::uint64_t& out) {
    const std::string name = std::string(what) + " version number";
    std::size_t start = i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    if (i_ == start) {
      if (i_ >= s_.size()) return fail("unexpected end of input while parsing " + name);
      return fail("unexpected character " + quoted(s_[i_]) + " while parsing " + name);
    }
    std::string_view digits = s_.substr(start, i_ - start);
    if (digits.size() > 1 && digits.front() == '0') return fail("invalid leading zero in " + name);
    std::uint64_t value = 0;
    for (char c : digits) {
      auto d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so the product cannot wrap: 18446744073709551615 passes, and the
      // same number ending in 6 fails.
      if (value > (UINT64_MAX - d) / 10) return fail("value out of range for " + name);
      value = value * 10 + d;
    }
    out = value;
    return std::nullopt;
  }

  std::optional<Error> dot(std::string_view after) {
    if (i_ >= s_.size()) {
      // At the end of the text the error names the number that should have followed: "1" reports
      // the minor version number.
      return fail("unexpected end of input while parsing " + next_of(after) + " version number");
    }
    if (s_[i_] != '.') {
      return fail("unexpected character " + quoted(s_[i_]) + " after " + std::string(after) +
                  " version number");
    }
    ++i_;
    return std::nullopt;
  }

  static std::string next_of(std::string_view after) {
    return after == "major" ? "minor" : "patch";
  }

  // Starts behind the '-' or '+' and reads identifiers until one is not followed by a dot. A dot
  // demands another identifier, so "1.0.0-a." fails.
  std::optional<Error> identifiers(std::string_view what, std::vector<std::string>& out,
                                   bool numeric_without_leading_zero) {
    const std::string name(what);
    for (;;) {
      std::size_t start = i_;
      while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
      std::string_view id = s_.substr(start, i_ - start);
      if (id.empty()) {
        // Tells a foreign character from an empty segment: "1.0.0-_" reports '_', whereas
        // "1.0.0-+b" and "1.0.0-" report an empty segment.
        if (i_ < s_.size() && s_[i_] != '.' && s_[i_] != '+') {
          return fail("unexpected character " + quoted(s_[i_]) + " while parsing " + name);
        }
        return fail("empty identifier segment in " + name);
      }
      // Refuses "1.0.0-01" but accepts "1.0.0-0a", which is not a number, and "1.0.0+01", where
      // the flag is off.
      if (numeric_without_leading_zero && id.size() > 1 && id.front() == '0' && all_digits(id)) {
        return fail("invalid leading zero in " + name + " identifier");
      }
      out.emplace_back(id);
      if (peek() != '.') return std::nullopt;
      ++i_;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Needs input without leading zeros: then the shorter string is the smaller number, so 9 ranks
// below 10.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  // Equal-length digit strings compare as numbers when compared as bytes.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) return compare_digits(a, b);  // no leading zeros in pre-release numbers
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    auto strip = [](std::string_view s) {
      // Stops before the last character, so "000" becomes "0" and not an empty string.
      std::size_t z = 0;
      while (z + 1 < s.size() && s[z] == '0') ++z;
      return s.substr(z);
    };
    if (auto c = compare_digits(strip(a), strip(b)); c != 0) return c;
    // Keeps "1" and "01" apart, so versions that differ in this text do not compare equal.
    return a.size() <=> b.size();  // more leading zeros ranks higher
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first differing pair decides; if there is none the longer list wins, so alpha ranks below
// alpha.1.
template <typename Cmp>
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b, Cmp cmp) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = cmp(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // An empty list writes nothing, not even its lead character.
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out.push_back(i == 0 ? lead : '.');
      out += ids[i];
    }
  };
  join('-', pre);
  join('+', build);
  return out;
}

Result<SemVer> parse_semver(std::string_view text) { return Parser(text).run(); }

Result<SemVer> parse_release_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return parse_semver(text);
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release ranks above every pre-release of it.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre, b.pre, compare_pre_identifier); c != 0) return c;
  // Build metadata needs no special case for absence, because an empty list is the shorter one and
  // ranks lowest.
  return compare_lists(a.build, b.build, compare_build_identifier);
}

}  // namespace kinlume::update
