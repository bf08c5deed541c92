#pragma once
// What kind of installer a downloaded package is, judged by its first bytes only.
#include <cstdint>
#include <span>

#include "host/result.hpp"

namespace kinlume::update {

enum class InstallerKind { Zip, Nsis, Msi };

// Fails with "invalid updater binary format" for anything else.
Result<InstallerKind> recognise_installer(std::span<const std::uint8_t> package);

}  // namespace kinlume::update
