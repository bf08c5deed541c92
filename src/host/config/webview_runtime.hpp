#pragma once
// The fixed-runtime rule of the Windows web view: only in that installation mode does the
// host point WEBVIEW2_BROWSER_EXECUTABLE_FOLDER at the runtime shipped beside it.
#include <optional>
#include <string>
#include <string_view>

#include "host/config/app_config.hpp"

namespace kinlume::config {

// The value to set, or none: the variable is then left exactly as the user has it.
std::optional<std::string> fixed_runtime_folder(WebviewInstallMode mode,
                                                const std::optional<std::string>& executable_dir,
                                                std::string_view runtime_path);

}  // namespace kinlume::config
