#include "update/check/updater_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/app_config.hpp"
#include "update/common/url.hpp"
#include "update/common/url_template.hpp"
#include "update/service/updater_service.hpp"

namespace kinlume::update {
namespace {

TEST(UpdaterConfig, ReadsTheBuiltInSection) {
  auto config = read_updater_config(config::updater_section_json());
  ASSERT_TRUE(config.ok()) << config.error();
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_EQ(config->endpoints[0].scheme, "https");
  // Braces in a parsed path are held percent-encoded.
  EXPECT_NE(config->endpoints[0].href.find(
                "/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D"),
            std::string::npos)
      << config->endpoints[0].href;
  EXPECT_FALSE(config->pubkey.empty());
  ASSERT_TRUE(config->windows.has_value());
  EXPECT_EQ(config->windows->install_mode, InstallMode::Passive);
  EXPECT_FALSE(config->dangerous_insecure_transport_protocol);
}

TEST(UpdaterConfig, AcceptsCamelAndKebabKeysAndIgnoresOthers) {
  auto config = read_updater_config(R"({
    "endpoints": ["http://updates.test/a", "HTTPS://Updates.Test:443/b?v={{current_version}}"],
    "pubkey": "key",
    "windows": {"install-mode": "quiet", "installer-args": ["/D=x"], "other": 1},
    "dangerous-insecure-transport-protocol": true,
    "dangerousAcceptInvalidCerts": false,
    "dangerous-accept-invalid-hostnames": false,
    "somethingElse": {"x": 1}
  })");
  ASSERT_TRUE(config.ok()) << config.error();
  ASSERT_EQ(config->endpoints.size(), 2u);
  EXPECT_EQ(config->endpoints[0].href, "http://updates.test/a");
  EXPECT_EQ(config->endpoints[1].href, "https://updates.test/b?v={{current_version}}");
  EXPECT_TRUE(config->dangerous_insecure_transport_protocol);
  EXPECT_EQ(config->windows_or_default().install_mode, InstallMode::Quiet);
  EXPECT_EQ(config->windows_or_default().installer_args, std::vector<std::string>{"/D=x"});

  auto defaults = read_updater_config(R"({"pubkey": "key"})");
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_TRUE(defaults->endpoints.empty());
  EXPECT_FALSE(defaults->windows.has_value());
  EXPECT_EQ(defaults->windows_or_default().install_mode, InstallMode::Passive);
}

TEST(UpdaterConfig, RefusesSectionsItCannotUse) {
  const std::string insecure = std::string(kInsecureEndpointText);
  struct Case {
    const char* name;
    std::string section;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"http endpoint", R"({"endpoints":["http://updates.test/x"],"pubkey":"k"})", insecure},
      {"one of two not https", R"({"endpoints":["https://a.test/","ftp://b.test/"],"pubkey":"k"})",
       insecure},
      {"explicitly false",
       R"({"endpoints":["http://a.test/"],"pubkey":"k","dangerousInsecureTransportProtocol":false})",
       insecure},
      {"unknown scheme", R"({"endpoints":["foo://a.test/"],"pubkey":"k"})", insecure},
      {"not a URL", R"({"endpoints":["not a url"],"pubkey":"k"})", parse_url("not a url").error()},
      {"endpoints not a list", R"({"endpoints":"https://a.test/","pubkey":"k"})",
       "invalid type: string \"https://a.test/\", expected a sequence"},
      {"endpoint not a text", R"({"endpoints":[1],"pubkey":"k"})",
       "invalid type: integer `1`, expected a string"},
      {"no pubkey", R"({"endpoints":[]})", "missing field `pubkey`"},
      {"flag not a boolean", R"({"pubkey":"k","dangerousInsecureTransportProtocol":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"both spellings",
       R"({"pubkey":"k","dangerousAcceptInvalidCerts":true,"dangerous-accept-invalid-certs":true})",
       "duplicate field `dangerousAcceptInvalidCerts`"},
      {"unknown install mode", R"({"pubkey":"k","windows":{"installMode":"loud"}})",
       "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
      {"not an object", R"([])", "invalid type: sequence, expected struct Config"},
  };
  for (const auto& c : cases) {
    auto config = read_updater_config(c.section);
    ASSERT_FALSE(config.ok()) << c.name;
    EXPECT_EQ(config.error(), c.error) << c.name;
  }
  EXPECT_FALSE(read_updater_config("{").ok());
}

TEST(UpdaterConfig, RegistrationWrapsTheReason) {
  auto service =
      UpdaterService::create(R"({"endpoints":["http://updates.test/x"],"pubkey":"k"})", {});
  ASSERT_FALSE(service.ok());
  EXPECT_EQ(
      service.error(),
      "failed to initialize plugin `updater`: The configured updater endpoint must use a secure "
      "protocol like `https`.");
  auto built_in = UpdaterService::create(config::updater_section_json(), {});
  ASSERT_TRUE(built_in.ok()) << built_in.error();
  EXPECT_EQ((*built_in)->name(), "updater");
  for (const char* command : {"check", "download", "download_and_install", "install"}) {
    EXPECT_TRUE((*built_in)->handles(command)) << command;
  }
  EXPECT_FALSE((*built_in)->handles("open_url"));
}

TEST(UrlTemplate, FillsEncodedAndTypedPlaceholders) {
  struct Case {
    std::string endpoint;
    TemplateValues values;
    std::string url;
  };
  const TemplateValues windows{"0.1.0", "windows", "x86_64", "nsis"};
  const std::vector<Case> cases = {
      {"https://u.test/api/updates/parent/{{target}}/{{arch}}/{{current_version}}", windows,
       "https://u.test/api/updates/parent/windows/x86_64/0.1.0"},
      {"https://u.test/{{bundle_type}}?v={{current_version}}&t={{target}}", windows,
       "https://u.test/nsis?v=0.1.0&t=windows"},
      {"https://u.test/{{current_version}}",
       {"0.1.0+5", "windows", "x86_64", "nsis"},
       "https://u.test/0.1.0%2B5"},
      {"https://u.test/q?v={{current_version}}",
       {"1.0.0-rc.1+build.7", "linux", "x86_64", "unknown"},
       "https://u.test/q?v=1.0.0-rc.1%2Bbuild.7"},
      {"https://u.test/{{target}}",
       {"0.1.0", "custom target", "x86_64", "nsis"},
       "https://u.test/custom%20target"},
  };
  for (const auto& c : cases) {
    auto endpoint = parse_url(c.endpoint);
    ASSERT_TRUE(endpoint.ok()) << c.endpoint << ": " << endpoint.error();
    auto url = endpoint_url(*endpoint, c.values);
    ASSERT_TRUE(url.ok()) << c.endpoint << ": " << url.error();
    EXPECT_EQ(url->href, c.url) << c.endpoint;
  }
  EXPECT_EQ(encode_version(std::string("1+\x01\x7f\xc3\xa9 ", 7)), "1%2B%01%7F%C3%A9 ");
}

}  // namespace
}  // namespace kinlume::update
