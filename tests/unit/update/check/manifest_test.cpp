/*
 * Tests the reading of a release manifest and the choice of a download from it, on JSON values
 * held in memory. read_manifest checks the whole document and returns typed fields or an error
 * text; choose_download then takes that result with an optional target and a build identity and
 * picks one URL and signature. The identity tests cover the platform keys which that choice tries
 * in order. Expected error texts are compared in full, so a change of wording shows up here.
 */
#include "update/check/manifest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "update/check/build_identity.hpp"
#include "update/common/url.hpp"

namespace kinlume::update {
namespace {

using nlohmann::json;

const json kEntry = {{"url", "https://dl.example/a.exe"}, {"signature", "sig-a"}};

// Reading knows nothing of the running platform, so each platform entry must be valid: a bad URL
// under the key "x" or a missing signature under linux-x86_64 fails the whole manifest.
TEST(Manifest, RefusesInvalidManifestsWithTheReadersText) {
  struct Case {
    const char* name;
    json manifest;
    std::string error;
  };
  // "name" is another spelling of "version", so giving both is a duplicate. A lower-case v prefix
  // is dropped elsewhere, but "V1.0.0" is refused. A null platforms counts as absent and makes the
  // top-level url and signature required; with both missing, url is reported first. The URL rows
  // take their text from parse_url, so they don't repeat its wording.
  const std::vector<Case> cases = {
      {"not an object", json::array(), "invalid type: sequence, expected struct RemoteRelease"},
      {"no version", {{"url", "https://x/"}, {"signature", "s"}}, "missing field `version`"},
      {"version not a text",
       {{"version", 2}, {"url", "https://x/"}, {"signature", "s"}},
       "invalid type: integer `2`, expected a string"},
      {"version and name",
       {{"version", "1.0.0"}, {"name", "1.0.0"}, {"url", "https://x/"}, {"signature", "s"}},
       "duplicate field `version`"},
      {"version not semver",
       {{"version", "1.0"}, {"url", "https://x/"}, {"signature", "s"}},
       "unexpected end of input while parsing patch version number"},
      {"version with upper-case V",
       {{"version", "V1.0.0"}, {"url", "https://x/"}, {"signature", "s"}},
       "unexpected character 'V' while parsing major version number"},
      {"notes not a text",
       {{"version", "1.0.0"}, {"notes", true}, {"url", "https://x/"}, {"signature", "s"}},
       "invalid type: boolean `true`, expected a string"},
      {"pub_date not a text",
       {{"version", "1.0.0"}, {"pub_date", 5.5}, {"url", "https://x/"}, {"signature", "s"}},
       "invalid type: floating point `5.5`, expected a string"},
      {"pub_date not RFC 3339",
       {{"version", "1.0.0"},
        {"pub_date", "2024-05-01"},
        {"url", "https://x/"},
        {"signature", "s"}},
       "invalid value for `pub_date`: a character literal was expected after the 'day' component"},
      {"dynamic without url",
       {{"version", "1.0.0"}, {"signature", "s"}},
       "the `url` field was not set on the updater response"},
      {"dynamic without signature",
       {{"version", "1.0.0"}, {"url", "https://x/"}},
       "the `signature` field was not set on the updater response"},
      {"dynamic without either",
       {{"version", "1.0.0"}, {"platforms", nullptr}},
       "the `url` field was not set on the updater response"},
      {"url not absolute",
       {{"version", "1.0.0"}, {"url", "/relative"}, {"signature", "s"}},
       parse_url("/relative").error()},
      {"entry url not absolute",
       {{"version", "1.0.0"}, {"platforms", {{"x", {{"url", "dl.example"}, {"signature", "s"}}}}}},
       parse_url("dl.example").error()},
      {"url not a text",
       {{"version", "1.0.0"}, {"url", 1}, {"signature", "s"}},
       "invalid type: integer `1`, expected a string"},
      {"signature not a text",
       {{"version", "1.0.0"}, {"url", "https://x/"}, {"signature", json::array()}},
       "invalid type: sequence, expected a string"},
      {"platforms not a map",
       {{"version", "1.0.0"}, {"platforms", json::array()}},
       "invalid type: sequence, expected a map"},
      {"platform entry not an object",
       {{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", "x"}}}},
       "invalid type: string \"x\", expected struct ReleaseManifestPlatform"},
      {"platform entry without url",
       {{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", {{"signature", "s"}}}}}},
       "missing field `url`"},
      {"platform entry without signature",
       {{"version", "1.0.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://x/"}}}}}},
       "missing field `signature`"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.manifest);
    // Stops here on an unexpected success, because there would be no error text to compare.
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_EQ(m.error(), c.error) << c.name;
  }
}

// A platforms map decides the choice whenever it is present, even if empty; the top-level url
// serves only when the map is absent or null.
TEST(Manifest, ChoosesTheDownloadByForm) {
  // Its package kind is nsis, so without a target the keys tried are windows-x86_64-nsis and then
  // windows-x86_64.
  const BuildIdentity windows = windows_identity();
  struct Case {
    const char* name;
    json manifest;
    // A given target is the single key looked up, with no fallback: "custom" fails even though
    // windows-x86_64 is present. In the top-level form it plays no part in the choice.
    std::optional<std::string> target;
    std::string url_or_error;  // a URL for success, otherwise the error text
  };
  // The two entries differ in URL, so the result shows which key was used.
  const json nsis = {{"url", "https://dl.example/nsis.exe"}, {"signature", "sig-nsis"}};
  const json plain = {{"url", "https://dl.example/plain.exe"}, {"signature", "sig-plain"}};
  // Lists the keys in the order they were tried. An empty map and a key in another case both end
  // here, since keys have to match exactly.
  const std::string fallback_error =
      "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
      "in the response `platforms` object";
  const std::vector<Case> cases = {
      {"only windows-x86_64",
       {{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", plain}}}},
       std::nullopt,
       "https://dl.example/plain.exe"},
      {"both keys",
       {{"version", "1.0.0"},
        {"platforms", {{"windows-x86_64", plain}, {"windows-x86_64-nsis", nsis}}}},
       std::nullopt,
       "https://dl.example/nsis.exe"},
      {"key with other case",
       {{"version", "1.0.0"}, {"platforms", {{"Windows-x86_64", plain}}}},
       std::nullopt,
       fallback_error},
      {"empty platforms",
       {{"version", "1.0.0"}, {"platforms", json::object()}},
       std::nullopt,
       fallback_error},
      {"platforms and top-level url",
       {{"version", "1.0.0"},
        {"url", "https://dl.example/top.exe"},
        {"signature", "top"},
        {"platforms", {{"windows-x86_64", plain}}}},
       std::nullopt,
       "https://dl.example/plain.exe"},
      {"platforms null: dynamic",
       {{"version", "1.0.0"},
        {"url", "https://dl.example/top.exe"},
        {"signature", "top"},
        {"platforms", nullptr}},
       std::nullopt,
       "https://dl.example/top.exe"},
      {"dynamic serves any target",
       {{"version", "1.0.0"}, {"url", "https://dl.example/top.exe"}, {"signature", "top"}},
       std::string("anything"),
       "https://dl.example/top.exe"},
      {"target is the only key",
       {{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", plain}, {"custom", nsis}}}},
       std::string("custom"),
       "https://dl.example/nsis.exe"},
      {"target missing",
       {{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", plain}}}},
       std::string("custom"),
       "the platform `custom` was not found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.manifest);
    ASSERT_TRUE(m.ok()) << c.name << ": " << m.error();
    auto d = choose_download(*m, c.target, windows);
    // The expected text itself says which branch applies: success rows hold an https URL, and none
    // of the error texts starts that way.
    if (c.url_or_error.starts_with("https://")) {
      ASSERT_TRUE(d.ok()) << c.name << ": " << d.error();
      EXPECT_EQ(d->url, c.url_or_error) << c.name;
    } else {
      ASSERT_FALSE(d.ok()) << c.name;
      EXPECT_EQ(d.error(), c.url_or_error) << c.name;
    }
  }
}

// Uses the less common forms on purpose: "name" in place of "version", a doubled v prefix, text
// outside ASCII, an offset other than Z, and an unknown field that must be ignored rather than
// refused.
TEST(Manifest, ReadsFieldsAndKeepsTheirForms) {
  auto m = read_manifest({{"name", "vv0.2.0"},
                          {"notes", "Исправления"},
                          {"pub_date", "2024-05-01T10:00:00+02:00"},
                          {"url", "https://dl.example/a.exe"},
                          {"signature", "sig"},
                          {"unknown", {1, 2}}});
  ASSERT_TRUE(m.ok()) << m.error();
  // Both leading v's are gone: "vv0.2.0" is read as 0.2.0.
  EXPECT_EQ(m->version.to_string(), "0.2.0");
  EXPECT_EQ(m->notes, "Исправления");
  ASSERT_TRUE(m->pub_date.has_value());
  // The offset is kept and not converted to UTC: +02:00 is 2 * 3600 = 7200 seconds.
  EXPECT_EQ(m->pub_date->offset_seconds, 7200);
  // Filled from the top-level url and signature, as this manifest has no platforms map.
  ASSERT_TRUE(m->download.has_value());
  EXPECT_EQ(m->download->signature, "sig");

  // An explicit null in an optional field reads the same as leaving it out, whereas a value of the
  // wrong type is an error.
  auto nulls = read_manifest({{"version", "1.0.0"},
                              {"notes", nullptr},
                              {"pub_date", nullptr},
                              {"url", "https://dl.example/a.exe"},
                              {"signature", "s"}});
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_FALSE(nulls->notes.has_value());
  EXPECT_FALSE(nulls->pub_date.has_value());
}

// Follows a package kind from its name to the text used in URLs and to the platform keys.
TEST(BuildIdentity, NamesPackageKindsAndPlatformKeys) {
  struct Case {
    std::string kind_name;
    std::string url_name;
    // The package-specific key comes first and the general one last, which is the order of the
    // lookup.
    std::vector<std::string> keys;
  };
  // Names are matched exactly, so "NSIS" is as unknown as an empty name. An unknown kind gives
  // "unknown" in URLs but adds no key of its own: the list holds windows-x86_64 alone, not
  // windows-x86_64-unknown.
  const std::vector<Case> cases = {
      {"nsis", "nsis", {"windows-x86_64-nsis", "windows-x86_64"}},
      {"msi", "msi", {"windows-x86_64-msi", "windows-x86_64"}},
      {"deb", "deb", {"windows-x86_64-deb", "windows-x86_64"}},
      {"rpm", "rpm", {"windows-x86_64-rpm", "windows-x86_64"}},
      {"appimage", "appimage", {"windows-x86_64-appimage", "windows-x86_64"}},
      {"app", "app", {"windows-x86_64-app", "windows-x86_64"}},
      {"", "unknown", {"windows-x86_64"}},
      {"NSIS", "unknown", {"windows-x86_64"}},
      {"unknown", "unknown", {"windows-x86_64"}},
  };
  for (const auto& c : cases) {
    BuildIdentity id = windows_identity();
    // Only the kind changes and the system stays Windows, which is why even deb and rpm give keys
    // that start with windows-x86_64.
    id.package_kind = package_kind_from_name(c.kind_name);
    EXPECT_EQ(package_kind_url_name(id.package_kind), c.url_name) << c.kind_name;
    EXPECT_EQ(platform_keys(id), c.keys) << c.kind_name;
  }
  // This is the form quoted in the fallback error, so a change here changes that message as well.
  EXPECT_EQ(format_key_list(platform_keys(windows_identity())),
            "[\"windows-x86_64-nsis\", \"windows-x86_64\"]");
  const BuildIdentity linux_id = linux_identity();
  EXPECT_EQ(linux_id.os, "linux");
  EXPECT_EQ(linux_id.arch, "x86_64");
  // Called without a version, the identity reports 0.1.0.
  EXPECT_EQ(linux_id.version, "0.1.0");
}

}  // namespace
}  // namespace kinlume::update
