// The release manifest an update endpoint answers, and the decision made from it, for
// the running version 0.1.0 of the Windows NSIS build. What reads must be one of the two
// forms; the decision must follow the version order ("newer", or "different" when
// downgrades are allowed); the download must be the one the platform keys name; and the
// publication time must always be writable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "update/check/build_identity.hpp"
#include "update/check/manifest.hpp"
#include "update/common/rfc3339.hpp"
#include "update/common/semver.hpp"
#include "update/common/url.hpp"

namespace {

using namespace kinlume::update;

bool same_entry(const PlatformEntry& a, const PlatformEntry& b) {
  return a.url == b.url && a.signature == b.signature;
}

void check_url(const std::string& href) {
  auto again = parse_url(href);
  FUZZ_CHECK(again.ok(), "a stored download URL reads again");
  FUZZ_CHECK(again->href == href, "and reads as itself");
}

void check_choice(const ReleaseManifest& manifest, const BuildIdentity& identity) {
  auto chosen = choose_download(manifest, std::nullopt, identity);
  if (manifest.download) {
    FUZZ_CHECK(chosen.ok() && same_entry(*chosen, *manifest.download), "the dynamic download");
    return;
  }
  const auto& platforms = *manifest.platforms;
  std::optional<PlatformEntry> expected;
  for (const auto& key : platform_keys(identity)) {
    if (auto it = platforms.find(key); it != platforms.end()) {
      expected = it->second;
      break;
    }
  }
  if (expected) {
    FUZZ_CHECK(chosen.ok() && same_entry(*chosen, *expected), "the first platform key present");
  } else {
    FUZZ_CHECK(!chosen.ok(), "no key, no download");
    FUZZ_CHECK(chosen.error() == "None of the fallback platforms `" +
                                     format_key_list(platform_keys(identity)) +
                                     "` were found in the response `platforms` object",
               "the fallback text");
  }
  // A given target is the only key.
  for (const auto& [key, entry] : platforms) {
    auto exact = choose_download(manifest, key, identity);
    FUZZ_CHECK(exact.ok() && same_entry(*exact, entry), "the target's own entry");
    auto missing = choose_download(manifest, key + "-x", identity);
    if (!platforms.contains(key + "-x")) FUZZ_CHECK(!missing.ok(), "an absent target fails");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const SemVer current = *parse_semver("0.1.0");
  const nlohmann::json document =
      nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;  // the check stops at the body already

  auto manifest = read_manifest(document);
  if (!manifest) {
    FUZZ_CHECK(!manifest.error().empty(), "an error has a text");
    return 0;
  }
  FUZZ_CHECK(manifest->platforms.has_value() != manifest->download.has_value(), "one form");
  if (manifest->download) check_url(manifest->download->url);
  if (manifest->platforms) {
    for (const auto& [key, entry] : *manifest->platforms) check_url(entry.url);
  }

  // The version as reported to the page reads back as the same version.
  const std::string version = manifest->version.to_string();
  auto reread = parse_semver(version);
  FUZZ_CHECK(reread.ok() && compare(*reread, manifest->version) == 0, "normalised version");
  FUZZ_CHECK(!version.starts_with("v"), "without leading v");

  const auto order = compare(manifest->version, current);
  const bool newer = order > 0;
  const bool different = order != 0;
  FUZZ_CHECK(!newer || different, "newer is different");
  FUZZ_CHECK(different == (version != "0.1.0"), "different exactly when not 0.1.0");
  if (different) {
    check_choice(*manifest, windows_identity());
    BuildIdentity unknown_kind = windows_identity();
    unknown_kind.package_kind = PackageKind::Unknown;
    check_choice(*manifest, unknown_kind);
  }
  if (manifest->pub_date) {
    auto written = format_rfc3339(*manifest->pub_date);
    FUZZ_CHECK(written.ok(), "a publication time that reads can be written");
  }
  return 0;
}
