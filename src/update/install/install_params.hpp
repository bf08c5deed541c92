#pragma once
// The command line handed to a Windows installer: NSIS switches or msiexec options per
// install mode, the relaunch arguments escaped for each installer, and the program that
// runs an MSI package. Pure functions, so the Windows rules are tested on any system.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/check/updater_config.hpp"

namespace kinlume::update {

std::vector<std::string> nsis_switches(InstallMode mode);
std::string msiexec_switch(InstallMode mode);

// One relaunch argument, written so that the installer hands it on unchanged.
std::string escape_nsis_argument(std::string_view arg);
std::string escape_msi_argument(std::string_view arg);

// `relaunch_args` are the program's arguments without its own path.
std::string nsis_parameters(InstallMode mode, std::span<const std::string> relaunch_args,
                            std::span<const std::string> installer_args);
std::string msi_parameters(InstallMode mode, std::string_view msi_path,
                           std::span<const std::string> relaunch_args,
                           std::span<const std::string> installer_args);

// msiexec under SYSTEMROOT when it is a fully qualified path; otherwise in the system
// folder (`system_folder`, GetSystemDirectoryW on Windows); plain "msiexec.exe", found
// through the search path, only when neither is known (a build for another system).
std::string msiexec_program(const std::optional<std::string>& systemroot,
                            const std::optional<std::string>& system_folder);

}  // namespace kinlume::update
