// Where the web view keeps its data, and which languages the user prefers.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <glib.h>

#include "platform/platform.hpp"

namespace kinlume::platform {

Result<std::string> app_data_dir(std::string_view identifier) {
  std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / std::string(identifier);
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(dir.string() + ": " + std::strerror(errno));
  }
  // The folder holds the saved session: keep it private even if it was made by hand.
  ::chmod(dir.c_str(), 0700);
  return dir.string();
}

std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string lang = *name;
    if (lang == "C" || lang == "POSIX" || lang.find_first_of(".@") != std::string::npos) continue;
    std::replace(lang.begin(), lang.end(), '_', '-');
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(out.begin(), out.end(), lang) == out.end()) out.push_back(lang);
  }
  return out;
}

}  // namespace kinlume::platform
