#pragma once
// Unpacking a ZIP update package into its private folder, and finding the installer
// that the archive carries at its top level.
#include <cstdint>
#include <filesystem>
#include <span>

#include "host/result.hpp"
#include "update/install/installer_kind.hpp"

namespace kinlume::update {

// Unpacks every entry below `folder`. Entries that could land outside it or be anything
// but a plain file or folder (absolute names, "..", links, devices) are refused before
// anything is written. Errors are the ZIP reader's texts or our own for unsafe entries.
Result<void> unpack_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

struct FoundInstaller {
  std::filesystem::path path;
  InstallerKind kind;  // Nsis for ".exe", Msi for ".msi"
};

// The first regular file directly in `folder`, in directory-listing order, whose extension
// is exactly "exe" or "msi"; otherwise "binary for the current target not found in the
// archive".
Result<FoundInstaller> find_unpacked_installer(const std::filesystem::path& folder);

}  // namespace kinlume::update
