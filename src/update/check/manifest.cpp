/*
 * Reads an update endpoint's JSON into a ReleaseManifest and picks the one download that fits a
 * build. Reading stops at the first error, so the order of the steps decides which error is
 * reported when a manifest has several. A manifest that was read successfully holds either
 * platforms or download, not both, and choose_download relies on that.
 */
#include "update/check/manifest.hpp"

#include "update/common/json_field.hpp"
#include "update/common/url.hpp"

namespace kinlume::update {

namespace {

constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
constexpr std::string_view kSignatureNotSet =
    "the `signature` field was not set on the updater response";

// A present, non-null field must be a text.
Result<std::optional<std::string>> optional_string(const json& object, std::string_view name) {
  auto it = object.find(std::string(name));
  // Absent and null give the same empty result; whether that is an error is left to the caller.
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return invalid_type(*it, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::optional<std::string>> optional_url(const json& object) {
  auto text = optional_string(object, "url");
  if (!text) return std::move(text).take_error();
  if (!text->has_value()) return std::optional<std::string>{};
  auto url = parse_url(**text);
  if (!url) return std::move(url).take_error();
  // Returns the parser's serialised form, not the text as the manifest wrote it.
  return std::optional<std::string>(std::move(url->href));
}

Result<PlatformEntry> read_entry(const json& value) {
  if (!value.is_object()) return invalid_type(value, "struct ReleaseManifestPlatform");
  auto url = optional_url(value);
  if (!url) return std::move(url).take_error();
  // The signature's type is checked before a missing url is reported: an entry with no url and the
  // number 5 as signature fails with the type error, not with the missing field.
  auto signature = optional_string(value, "signature");
  if (!signature) return std::move(signature).take_error();
  if (!url->has_value()) return missing_field("url");
  if (!signature->has_value()) return missing_field("signature");
  return PlatformEntry{std::move(**url), std::move(**signature)};
}

}  // namespace

Result<ReleaseManifest> read_manifest(const json& value) {
  if (!value.is_object()) return invalid_type(value, "struct RemoteRelease");
  ReleaseManifest manifest;

  auto version = find_field(value, {"version", "name"});
  if (!version) return std::move(version).take_error();
  if (!*version) return missing_field("version");
  if (!(*version)->is_string()) return invalid_type(**version, "a string");
  auto parsed = parse_release_version((*version)->get_ref<const std::string&>());
  if (!parsed) return std::move(parsed).take_error();
  manifest.version = std::move(*parsed);

  auto notes = optional_string(value, "notes");
  if (!notes) return std::move(notes).take_error();
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(value, "pub_date");
  // Only the type has been checked so far. The date itself is parsed further down, so an error in
  // platforms, url or signature is reported ahead of a malformed date.
  if (!pub_date) return std::move(pub_date).take_error();

  auto platforms = value.find("platforms");
  // An empty object still counts as the static form: reading succeeds without a top-level url, and
  // choose_download then finds no entry.
  if (platforms != value.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return invalid_type(*platforms, "a map");
    std::map<std::string, PlatformEntry> entries;
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      auto entry = read_entry(it.value());
      // One bad entry rejects the whole manifest, even when it belongs to a platform this build
      // would not ask for.
      if (!entry) return std::move(entry).take_error();
      entries.emplace(it.key(), std::move(*entry));
    }
    manifest.platforms = std::move(entries);
  }

  // Read in both forms (a malformed one is an error either way), used only by the
  // dynamic form.
  auto url = optional_url(value);
  if (!url) return std::move(url).take_error();
  auto signature = optional_string(value, "signature");
  if (!signature) return std::move(signature).take_error();

  if (pub_date->has_value()) {
    auto date = parse_rfc3339(**pub_date);
    if (!date) return fail("invalid value for `pub_date`: " + date.error());
    manifest.pub_date = *date;
  }

  if (!manifest.platforms) {
    if (!url->has_value()) return fail(std::string(kUrlNotSet));
    if (!signature->has_value()) return fail(std::string(kSignatureNotSet));
    manifest.download = PlatformEntry{std::move(**url), std::move(**signature)};
  }
  return manifest;
}

std::string format_key_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

Result<PlatformEntry> choose_download(const ReleaseManifest& manifest,
                                      const std::optional<std::string>& target,
                                      const BuildIdentity& identity) {
  // The dereference is valid because read_manifest fills download whenever it leaves platforms
  // unset. A manifest built by hand must keep to that too.
  if (!manifest.platforms) return *manifest.download;
  const auto& platforms = *manifest.platforms;
  if (target) {
    // The whole key must match: a target of "linux" does not find an entry named "linux-x86_64",
    // and the default keys are not tried after a miss.
    auto it = platforms.find(*target);
    if (it == platforms.end()) {
      return fail("the platform `" + *target +
                  "` was not found in the response `platforms` object");
    }
    return it->second;
  }
  const auto keys = platform_keys(identity);
  // Keys run from specific to general, so a Deb build takes "linux-x86_64-deb" even if
  // "linux-x86_64" is listed as well.
  for (const auto& key : keys) {
    if (auto it = platforms.find(key); it != platforms.end()) return it->second;
  }
  return fail("None of the fallback platforms `" + format_key_list(keys) +
              "` were found in the response `platforms` object");
}

}  // namespace kinlume::update
