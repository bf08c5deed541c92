#include "host/config/webview_runtime.hpp"

#include <filesystem>

namespace kinlume::config {

std::optional<std::string> fixed_runtime_folder(WebviewInstallMode mode,
                                                const std::optional<std::string>& executable_dir,
                                                std::string_view runtime_path) {
  if (mode != WebviewInstallMode::FixedRuntime || !executable_dir) return std::nullopt;
  return (std::filesystem::path(*executable_dir) / std::string(runtime_path)).string();
}

}  // namespace kinlume::config
