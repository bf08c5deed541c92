// Where the web view keeps its data.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <glib.h>

#include "platform/desktop.hpp"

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

}  // namespace kinlume::platform
