#pragma once
// The configuration section "updater", read once when the update service is registered.
// Every key is accepted in camelCase and in kebab-case; other keys are ignored.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "update/common/url.hpp"

namespace kinlume::update {

inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kInsecureDownloadText =
    "The update's download URL must use a secure protocol like `https`.";

// How the Windows installer is run.
enum class InstallMode { BasicUi, Quiet, Passive };

struct WindowsConfig {
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
};

struct UpdaterConfig {
  std::vector<Url> endpoints;  // tried in this order
  std::string pubkey;          // base64 of a minisign public-key file
  std::optional<WindowsConfig> windows;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;

  // The Windows settings, or their defaults when the section has none.
  WindowsConfig windows_or_default() const { return windows.value_or(WindowsConfig{}); }
};

// Reads the section from its JSON text. Errors are the reader's texts, the URL parser's
// text for an endpoint that is not an absolute URL, and kInsecureEndpointText for an
// endpoint that is not https while dangerousInsecureTransportProtocol is false.
Result<UpdaterConfig> read_updater_config(std::string_view json_text);

}  // namespace kinlume::update
