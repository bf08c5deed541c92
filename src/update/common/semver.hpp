#pragma once
// Semantic versions (SemVer 2.0.0), with a total order that also ranks build metadata,
// so that 1.0.0+2 is newer than 1.0.0+1.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kinlume::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers; empty: none
  std::vector<std::string> build;  // build-metadata identifiers; empty: none

  std::string to_string() const;
};

// Strict SemVer 2.0.0; the error is the version parser's text.
Result<SemVer> parse_semver(std::string_view text);

// Removes every leading "v" (so "vv1.2.3" reads as "1.2.3"), then parses.
Result<SemVer> parse_release_version(std::string_view text);

// Major, minor and patch numerically; a pre-release is lower than its release;
// identifiers one by one (numeric by value, numeric below alphanumeric, alphanumeric by
// bytes, a longer list higher); then build metadata the same way, numeric identifiers by
// value with more digits higher at equal value, and no metadata lowest.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }
inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return compare(a, b); }

}  // namespace kinlume::update
