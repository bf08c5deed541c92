#pragma once
// The application's identity and settings, fixed at build time. Nothing here is read
// from a file or the command line; the "updater" section is kept as JSON text because
// the update service reads (and validates) it when it is registered.
#include <array>
#include <cstdint>
#include <string_view>

namespace kinlume::config {

inline constexpr std::string_view kProductName = "Kinlume";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.marrowfen.parent";
// The name of the Debian package of this program (cmake/deb_package.cmake): an update
// handed to the system's package installer must be this package.
inline constexpr std::string_view kDebianPackageName = "kinlume";
// Reported by the app service as the host framework's version.
inline constexpr std::string_view kHostFrameworkVersion = "0.1.0";

// The names of the page's origin and of the bridge's follow-up origin; the OS layer makes
// the origins of them (platform::web_origin). Fixed forever: the web view keys local
// storage (the saved session) by origin.
inline constexpr std::string_view kAppOriginName = "kinlume";
inline constexpr std::string_view kBridgeOriginName = "kinlume-ipc";
inline constexpr std::string_view kStartPath = "/index.html";

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  int major, minor, patch;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};
inline constexpr PackageInfo kPackage{
    kProductName, kVersion, 0, 1, 0, "Kinlume", "Kinlume parent console.", "kinlume-parent"};

struct WindowConfig {
  std::string_view label;
  bool create;
  std::string_view url;
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool resizable, maximizable, minimizable, closable;
  bool decorations;
  bool visible, focus;
  bool fullscreen, maximized, transparent;
  bool drag_drop_enabled;
  bool zoom_hotkeys_enabled;
  bool incognito;
  bool javascript_enabled;
};
inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .create = true,
    .url = "index.html",
    .title = "Kinlume",
    .width = 1180,
    .height = 820,
    .min_width = 360,
    .min_height = 640,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .decorations = true,
    .visible = true,
    .focus = true,
    .fullscreen = false,
    .maximized = false,
    .transparent = false,
    .drag_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
    .incognito = false,
    .javascript_enabled = true,
};

// How the installer of this build installs the web view runtime. Not the fixed-runtime
// mode, so the host never sets WEBVIEW2_BROWSER_EXECUTABLE_FOLDER.
enum class WebviewInstallMode { DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, Skip };
inline constexpr WebviewInstallMode kWebviewInstallMode = WebviewInstallMode::EmbedBootstrapper;

// Package kind of this build: "nsis", "msi", "deb", "rpm", "appimage", "app" or "" (unknown).
std::string_view package_kind();

// The "updater" section as JSON text (endpoint template, public key, Windows settings).
std::string_view updater_section_json();

inline constexpr int kIconSize = 64;
// 64 x 64 RGBA pixels, 16,384 bytes.
const std::array<std::uint8_t, kIconSize * kIconSize * 4>& window_icon_rgba();

}  // namespace kinlume::config
