// Semantic versions: up to three versions, one per line. Whatever parses must print back
// as typed and read again as the same version; the order over the parsed versions must
// be a strict total order (reflexive equality, antisymmetric, transitive) in which
// "equal" means "the same version", and must rank pre-releases and build metadata as the
// version decision expects.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "update/common/semver.hpp"

namespace {

using kinlume::update::compare;
using kinlume::update::SemVer;

// Compares the fields directly instead of calling compare(), which gives the harness its own idea
// of "the same version" to hold compare() against. Build metadata counts: 1.0.0+a and 1.0.0+b are
// different.
bool same_fields(const SemVer& a, const SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre &&
         a.build == b.build;
}

std::strong_ordering reversed(std::strong_ordering o) {
  return o < 0   ? std::strong_ordering::greater
         : o > 0 ? std::strong_ordering::less
                 : std::strong_ordering::equal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<SemVer> versions;
  for (int line = 0; line < 3; ++line) {
    const std::size_t end = input.find('\n');
    const std::string_view text = input.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the last line would be read again. With
    // it, "1.2.3" alone gives one version line and then two empty ones.
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

    auto strict = kinlume::update::parse_semver(text);
    auto release = kinlume::update::parse_release_version(text);
    // Strips every leading v, so "vv1.2.3" becomes "1.2.3"; the release parser must accept a line
    // exactly when the strict parser accepts this remainder.
    std::string_view stripped = text;
    while (!stripped.empty() && stripped.front() == 'v') stripped.remove_prefix(1);
    auto strict_stripped = kinlume::update::parse_semver(stripped);
    FUZZ_CHECK(release.ok() == strict_stripped.ok(), "leading v's are all that is removed");
    if (release) {
      FUZZ_CHECK(same_fields(*release, *strict_stripped), "same reading without the v's");
      FUZZ_CHECK(release->to_string() == stripped, "prints back as typed");
    }
    if (strict) {
      FUZZ_CHECK(release.ok(), "a strict version is a release version");
      FUZZ_CHECK(strict->to_string() == text, "prints back as typed");
      auto again = kinlume::update::parse_semver(strict->to_string());
      FUZZ_CHECK(again.ok() && same_fields(*again, *strict), "reads back the same");
    }
    if (!strict.ok()) FUZZ_CHECK(!strict.error().empty(), "an error has a text");
    // Lines that do not parse are skipped, so the list holds zero to three versions and the loops
    // below may have nothing to do.
    if (release) versions.push_back(*release);
  }

  for (const SemVer& a : versions) {
    FUZZ_CHECK(compare(a, a) == 0, "reflexive");
    // The build metadata is cleared along with the pre-release, so 1.0.0-rc.1+5 is held against
    // plain 1.0.0: having metadata must not lift a pre-release above its release.
    if (!a.pre.empty()) {
      SemVer plain = a;
      plain.pre.clear();
      plain.build.clear();
      FUZZ_CHECK(compare(a, plain) < 0, "a pre-release is below its release");
    }
    // Here the pre-release stays, so 1.0.0-rc.1 must rank below 1.0.0-rc.1+5. Semantic Versioning
    // itself ignores build metadata for precedence; this order does not.
    if (!a.build.empty()) {
      SemVer bare = a;
      bare.build.clear();
      FUZZ_CHECK(compare(bare, a) < 0, "no build metadata is lowest");
    }
    for (const SemVer& b : versions) {
      const auto ab = compare(a, b);
      FUZZ_CHECK(ab == reversed(compare(b, a)), "antisymmetric");
      FUZZ_CHECK((ab == 0) == same_fields(a, b), "equal exactly when the same version");
      FUZZ_CHECK((ab == 0) == (a.to_string() == b.to_string()), "equal exactly when printed alike");
      for (const SemVer& c : versions) {
        const auto bc = compare(b, c);
        const auto ac = compare(a, c);
        // Together the three checks also cover equality: when ab and bc are both equal, the first
        // and the last force ac to be equal too.
        if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0, "transitive (<=)");
        if (ab < 0 && bc <= 0) FUZZ_CHECK(ac < 0, "transitive (<)");
        if (ab >= 0 && bc >= 0) FUZZ_CHECK(ac >= 0, "transitive (>=)");
      }
    }
  }
  return 0;
}
