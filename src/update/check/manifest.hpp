#pragma once
// The release manifest an update endpoint answers, and the choice of the download for
// this platform.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "update/check/build_identity.hpp"
#include "update/common/rfc3339.hpp"
#include "update/common/semver.hpp"

namespace kinlume::update {

struct PlatformEntry {
  std::string url;  // absolute URL, serialised
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;  // without leading "v"
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Static form: present when `platforms` is present and not null.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  // Dynamic form: both set when `platforms` is absent or null.
  std::optional<PlatformEntry> download;
};

// Reads the manifest; unknown fields are ignored. Errors are the reader's texts
// ("missing field `version`", "invalid type: ...", the version parser's, the URL
// parser's), "invalid value for `pub_date`: {date parser's text}", and for the dynamic
// form "the `url` field was not set on the updater response" and "the `signature` field
// was not set on the updater response".
Result<ReleaseManifest> read_manifest(const nlohmann::json& value);

// The download of the dynamic form; in the static form the entry under `target` alone
// when given, otherwise under the first default platform key that has one.
Result<PlatformEntry> choose_download(const ReleaseManifest& manifest,
                                      const std::optional<std::string>& target,
                                      const BuildIdentity& identity);

// ["key-1", "key-2"]: how the fallback error lists the keys it tried.
std::string format_key_list(const std::vector<std::string>& keys);

}  // namespace kinlume::update
