/*
 * Joins the runtime path to the executable's folder and returns it as UTF-8 text, but only in
 * fixed-runtime mode; another mode or an unknown folder yields nullopt.
 */
#include "host/config/webview_runtime.hpp"

#include <filesystem>

#include "base/utf8_path.hpp"

namespace kinlume::config {

std::optional<std::string> fixed_runtime_folder(WebviewInstallMode mode,
                                                const std::optional<std::string>& executable_dir,
                                                std::string_view runtime_path) {
  if (mode != WebviewInstallMode::FixedRuntime || !executable_dir) return std::nullopt;
  return utf8_of(path_from_utf8(*executable_dir) / path_from_utf8(runtime_path));
}

}  // namespace kinlume::config
