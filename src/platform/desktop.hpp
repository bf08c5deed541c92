#pragma once
// The user's desktop session: where the program keeps the user's data, the languages the
// user prefers, and the desktop's own handlers for addresses and files. One implementation
// per OS (src/platform/<os>/).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kinlume::platform {

// The per-user data folder of the application, created with mode 0700.
Result<std::string> app_data_dir(std::string_view identifier);
// The languages the user prefers, most preferred first.
std::vector<std::string> preferred_languages();

// Opens a URL or path with the desktop's handler (never through a shell).
Result<void> open_with_desktop(const std::string& target, const std::optional<std::string>& with);
// Shows the items in the desktop's file manager (or opens the first one's folder when
// there is none). Main thread; returns at once, and `done` runs later on the main thread
// with the outcome. It never runs once the event loop has ended.
void reveal_in_file_manager(const std::vector<std::string>& paths,
                            std::function<void(Result<void>)> done);

}  // namespace kinlume::platform
