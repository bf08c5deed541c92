#pragma once
// The private place where an update's installer is put: a fresh folder in the system's
// temporary folder, and the installer file inside it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "host/result.hpp"

namespace kinlume::update {

// "{app}-{version}-updater-{6 random letters or digits}" inside `parent`, created by this
// call and by nobody else, readable only by the user. A taken name is retried.
Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view app_name,
                                                   std::string_view version);
// The same inside std::filesystem::temp_directory_path().
Result<std::filesystem::path> create_update_folder(std::string_view app_name,
                                                   std::string_view version);

// "{app}-{version}-installer{extension}" in `folder`, created new (an existing file of
// that name is an error), written whole and closed.
Result<std::filesystem::path> write_installer_file(const std::filesystem::path& folder,
                                                   std::string_view app_name,
                                                   std::string_view version,
                                                   std::string_view extension,
                                                   std::span<const std::uint8_t> bytes);

// Writes `bytes` into a file that must not exist yet (no following of links).
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The operating system's text for an errno value.
std::string os_error_text(int error);

}  // namespace kinlume::update
