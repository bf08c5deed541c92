#pragma once
// The private place where an update's installer is put: a fresh folder in the system's
// temporary folder, and the installer file inside it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "update/package/verified_package.hpp"

namespace kinlume::update {

// "{app}-{version}-updater-{6 random letters or digits}" inside `parent`, created by this
// call and by nobody else, readable only by the user. A taken name is retried.
Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view app_name,
                                                   std::string_view version);
// The same inside the user's temporary folder (platform::temp_folder).
Result<std::filesystem::path> create_update_folder(std::string_view app_name,
                                                   std::string_view version);

// "{app}-{version}-installer{extension}" in `folder`, given to the package's file: created
// new (an existing file of that name, or a link planted under it, is an error).
Result<std::filesystem::path> name_installer_file(const std::filesystem::path& folder,
                                                  std::string_view app_name,
                                                  std::string_view version,
                                                  std::string_view extension,
                                                  const PackageFile& package);

}  // namespace kinlume::update
