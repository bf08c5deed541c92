#pragma once
// Unpacking a ZIP update package into its private folder, and finding the installer
// that the archive carries at its top level.
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.hpp"
#include "update/install/installer_kind.hpp"

namespace kinlume::update {

// What a signed archive may unpack to, checked against the archive's directory before
// anything is written (and the sizes again while writing, in case they lie): a package
// that verifies can still be a ZIP bomb that fills the disk.
struct ZipLimits {
  std::uint64_t total_bytes = std::uint64_t{2} << 30;  // all entries, uncompressed
  std::uint64_t entries = 10'000;
  // Uncompressed size over compressed size of one entry. Installers compress far less;
  // only a crafted entry reaches hundreds. Entries below `ratio_floor` bytes are not
  // judged, since a small run of zeros compresses that well too.
  std::uint64_t ratio = 100;
  std::uint64_t ratio_floor = std::uint64_t{1} << 20;
};

// Unpacks every entry below `folder`. Entries that could land outside it or be anything
// but a plain file or folder (absolute names, "..", links, devices) are refused before
// anything is written, and so is an archive beyond `limits`. Errors are the ZIP reader's
// texts or our own for unsafe entries.
Result<void> unpack_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                        const ZipLimits& limits = {});

struct FoundInstaller {
  std::filesystem::path path;
  InstallerKind kind;  // Nsis for ".exe", Msi for ".msi"
};

// The first regular file directly in `folder`, in directory-listing order, whose extension
// is exactly "exe" or "msi"; otherwise "binary for the current target not found in the
// archive". The file found is made startable (platform::make_startable), so it can be
// started like a directly downloaded installer.
Result<FoundInstaller> find_unpacked_installer(const std::filesystem::path& folder);

}  // namespace kinlume::update
