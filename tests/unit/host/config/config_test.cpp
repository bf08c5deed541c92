/*
 * Pins the configuration values the host gets from plain functions: the updater section as JSON
 * text, the raw pixels of the window icon, and the folder of a fixed web view runtime. Each test
 * calls its function and compares the result directly. No state is shared, so the tests may run in
 * any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "host/config/app_config.hpp"
#include "host/config/webview_runtime.hpp"

namespace kinlume::config {
namespace {

TEST(Config, UpdaterSectionIsValidJsonWithOneHttpsEndpoint) {
  auto section = nlohmann::json::parse(updater_section_json());
  ASSERT_EQ(section["endpoints"].size(), 1u);
  // A search with rfind from position 0 can match only at the very start, so the result 0 means
  // the endpoint begins with https.
  EXPECT_EQ(section["endpoints"][0].get<std::string>().rfind("https://", 0), 0u);
  EXPECT_NE(section["endpoints"][0].get<std::string>().find(
                "/api/updates/parent/{{target}}/{{arch}}/{{current_version}}"),
            std::string::npos);
  EXPECT_EQ(section["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(section["windows"], nlohmann::json({{"installMode", "passive"}}));
  EXPECT_EQ(section["dangerousInsecureTransportProtocol"], false);
}

TEST(Config, WindowIconIsOpaqueTileOfRgbaPixels) {
  const auto& icon = window_icon_rgba();
  // 64 rows of 64 pixels at four bytes each make 16384.
  EXPECT_EQ(icon.size(), 16384u);
  EXPECT_EQ(icon[3], 0) << "corners are transparent";
  // Row 32, column 4 starts at byte (32 * 64 + 4) * 4 = 8208, so its alpha is byte 8211.
  EXPECT_EQ(icon[(32 * 64 + 4) * 4 + 3], 255) << "the tile is opaque";
}

TEST(Config, FixedRuntimeFolderOnlyInFixedRuntimeMode) {
  // Joined with the system's separator ('\\' on Windows), UTF-8 in and out.
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(fixed_runtime_folder(WebviewInstallMode::FixedRuntime, "/opt/app", "runtime"),
            "/opt/app" + separator + "runtime");
  EXPECT_EQ(fixed_runtime_folder(WebviewInstallMode::FixedRuntime, "/opt/Zo\xC3\xAB \xE6\x97\xA5", "runtime"),
            "/opt/Zo\xC3\xAB \xE6\x97\xA5" + separator + "runtime");
  EXPECT_EQ(fixed_runtime_folder(WebviewInstallMode::FixedRuntime, std::nullopt, "runtime"), std::nullopt);
  EXPECT_EQ(fixed_runtime_folder(WebviewInstallMode::EmbedBootstrapper, "/opt/app", "runtime"),
            std::nullopt);
  // This build's own mode never sets the variable.
  EXPECT_EQ(fixed_runtime_folder(kWebviewInstallMode, "/opt/app", "runtime"), std::nullopt);
}

}  // namespace
}  // namespace kinlume::config
